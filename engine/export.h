#pragma once
// Symbol export of the engine. Everything else in the library stays hidden.
#define KVPANE_API __attribute__((visibility("default")))
#define KVPANE_EXTERN_C extern "C" KVPANE_API

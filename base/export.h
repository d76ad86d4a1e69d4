#pragma once
// Symbol export of kvshared. Everything else in the library stays hidden.
#define KVSHARED_API __attribute__((visibility("default")))
#define KVSHARED_EXTERN_C extern "C" KVSHARED_API

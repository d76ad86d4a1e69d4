#pragma once
// Symbol export of kvodb120. Everything else in the library stays hidden.
#define KVODB_API __attribute__((visibility("default")))
#define KVODB_EXTERN_C extern "C" KVODB_API

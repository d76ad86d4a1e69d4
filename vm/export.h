#pragma once
// Symbol export of the virtual machine. Everything else in the library stays hidden.
#define KVVM_API __attribute__((visibility("default")))
#define KVVM_EXTERN_C extern "C" KVVM_API

#pragma once
// The exports that a contract header declares: the library that defines the
// function exports it, and every other library binds it by name.
#define KV_CONTRACT_API __attribute__((visibility("default")))

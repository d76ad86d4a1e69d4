#pragma once
// Symbol export of the platform layer.
#define KVP_API __attribute__((visibility("default")))

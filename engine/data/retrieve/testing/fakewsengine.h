#pragma once
// The tests' web-service runtime library: what its engine answers, and the
// log of the calls it received.
#include <string>
#include <vector>

#include "engine/data/retrieve/rpwebservice.h"

#define FAKEWS_API __attribute__((visibility("default")))

struct FakeWSScript {
  std::u16string resultType;  // the result parameter's type text
  kvp::Variant value{};       // a single result
  std::vector<kvp::Variant> values;             // an array result or a structure's fields
  std::vector<std::vector<kvp::Variant>> rows;  // an array of structures
  std::vector<kvp::Variant> outputs;            // parameter i's value after the call, else value
  std::int32_t failSlot = -1;                   // the slot that fails, with failText
  std::u16string failText;
  std::u16string error;  // the last error text
  bool throwOnInvoke = false;
};

extern "C" {
FAKEWS_API FakeWSScript* FakeWS_Script();
FAKEWS_API std::string* FakeWS_Log();
FAKEWS_API KVWSEngine* GetWSEngine();
}

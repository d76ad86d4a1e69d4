#pragma once
// The tests' web-service runtime library: what its engine answers, and the
// log of the calls it received.
#include <string>
#include <vector>

#include "engine/data/retrieve/rpwebservice.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"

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

// Variants for the script, and the script emptied with its variants cleared.
namespace fakews {
inline kvp::Variant Text(const char16_t* text) {
  kvp::Variant v{};
  v.vt = kvp::VT_BSTR;
  v.bstrVal = kvp::ole::sys_alloc_string(text);
  return v;
}
inline kvp::Variant Long(std::int32_t n) {
  kvp::Variant v{};
  v.vt = kvp::VT_I4;
  v.lVal = n;
  return v;
}
inline kvp::Variant Number(double n) {
  kvp::Variant v{};
  v.vt = kvp::VT_R8;
  v.dblVal = n;
  return v;
}
inline kvp::Variant Bool(bool b) {
  kvp::Variant v{};
  v.vt = kvp::VT_BOOL;
  v.boolVal = b ? static_cast<std::int16_t>(-1) : 0;
  return v;
}
inline void Reset() {
  FakeWSScript& s = *FakeWS_Script();
  kvp::com::variant_clear(&s.value);
  for (kvp::Variant& v : s.values) kvp::com::variant_clear(&v);
  for (kvp::Variant& v : s.outputs) kvp::com::variant_clear(&v);
  for (auto& row : s.rows)
    for (kvp::Variant& v : row) kvp::com::variant_clear(&v);
  s = FakeWSScript{};
  FakeWS_Log()->clear();
}
}  // namespace fakews

// Object references from their texts (IIOP locations and stringified
// references from a server or a connection's properties), written back and
// read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/orb/orb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t ex = 0;
  kvp::orb::ObjectRef* ref = kvp::orb::string_to_object(&ex, nullptr, text.c_str());
  if (ref == nullptr) return 0;
  char* back = kvp::orb::object_to_string(&ex, nullptr, ref);
  kvp::orb::ObjectRef* again = kvp::orb::string_to_object(&ex, nullptr, back);
  // What was written reads back as the same reference.
  if (again == nullptr || kvp::orb::object_ref_key(again) != kvp::orb::object_ref_key(ref)) std::abort();
  kvp::orb::delete_object_ref(again);
  kvp::orb::memory_free(back, 1);
  kvp::orb::delete_object_ref(ref);
  return 0;
}

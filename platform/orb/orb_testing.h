#pragma once
// For the tests of the ORB's users: texts read from and written to a stream.
#include <string>
#include <string_view>

#include "platform/orb/orb.h"

namespace kvp::orb::testing {

// The next string of the stream, or "?" when there is none.
inline std::string read_text(Stream* s) {
  char* t = nullptr;
  std::uint32_t n = 0;
  if (s->readString(&t, &n) != 0) return "?";
  std::string r(t, n);
  memory_free(t, 1);
  return r;
}

inline void write_text(Stream* s, std::string_view t) {
  s->writeString(t.data(), static_cast<std::uint32_t>(t.size()));
}

}  // namespace kvp::orb::testing

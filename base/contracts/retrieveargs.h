#pragma once
// The retrieval-argument block that a Retrieve hands the engine, built by
// the virtual machine's packers (the Rowpane's Retrieve, the data
// pipeline's Start) and read by the engine's statement builder.
//
// One entry per argument: its value type (0 none, 1 text, 2 number, 3
// datetime, 4 date, 5 time, 10 decimal), the element count (RP_SINGLE_VALUE
// for one value) and the value: for one value a pointer to it (a
// zero-terminated UTF-16 text, a double, an SHTime or an SHDEC), for a list
// the array of element pointers; a null value or element is a null pointer.
// A list never has more than RP_MAX_ELEMENTS elements: more could not be told
// from the single-value mark.
#include <cstdint>

inline constexpr std::uint16_t RP_SINGLE_VALUE = 65535;
inline constexpr std::uint32_t RP_MAX_ELEMENTS = 32767;

struct RPRetrieveArg {
  std::uint8_t type;
  std::uint16_t count;
  void* value;
};

struct RPRetrieveArgs {
  std::uint16_t count;
  RPRetrieveArg* entries;
};

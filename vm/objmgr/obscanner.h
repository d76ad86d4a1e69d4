#pragma once
// The records the compiler's source scanner leaves behind: after a
// successful scan the scanner object begins with the block list and its
// count. Shared by the object manager and the compiler library, so it holds
// plain types only.
#include <cstdint>

// One block of a scanned source text, 16 bytes, the kind first. Lines count
// from 1; the object manager fills the character offset of the block's text.
struct OB_SCAN_BLOCK {
  std::uint32_t kind;
  std::uint32_t firstLine;
  std::uint32_t lastLine;
  std::uint32_t offset;
};

struct OB_SCANNER {
  OB_SCAN_BLOCK* blocks;
  std::uint32_t count;
};

// Block kinds.
enum : std::uint32_t {
  OB_SRC_FORWARD = 0,
  OB_SRC_VARIABLES = 1,
  OB_SRC_CONTINUATION = 2,
  OB_SRC_TYPE = 3,
  OB_SRC_EVENT = 4,
  OB_SRC_FUNCTION = 5,
  OB_SRC_PROTOTYPES = 7,
  OB_SRC_INSTVARS = 8,
  OB_SRC_FORWARD_PROTOS = 9,
  OB_SRC_NAMESPACE = 10,
};

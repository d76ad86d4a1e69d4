#pragma once
// Host values into statement texts.
#include <cstdint>

#include "vm/sql/rtdb.h"

extern "C" {

// The text with each input put in place of its reference (positions: two
// 16-bit character positions per input, where the reference starts and
// where the text resumes; with skipFirst the first pair is left out). With
// marker style 0 the values go in as literals; otherwise as markers (1
// ":n", 2 "?", others "@Parmn") with a parameter record each in the entry's
// input list. A new text in the session's storage context, null without
// memory.
KVVM_API char16_t* rtdb_substitute_host_args(ob_this* s, KvDbRequest* block, const char16_t* sql,
                                             const std::uint16_t* positions, const OT_DATA_NODE* inputs,
                                             std::uint32_t count, std::int32_t skipFirst, std::int32_t markerStyle,
                                             RTDB_TRANS_ENTRY* entry);

}  // extern "C"

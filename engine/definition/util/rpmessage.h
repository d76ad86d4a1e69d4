#pragma once
// The engine's own texts, loaded by message id from its string table with
// their arguments substituted.
#include <cstdarg>
#include <cstdint>

#include "base/memory/kvstg.h"

enum : std::int32_t {
  RP_MSG_BLOB_WRITE = 32,          // "Write of blob failed. Ensure row is inserted before blob is written."
  RP_MSG_RETRIEVE_ARGUMENTS = 85,  // "Expecting %d retrieval arguments but got %d."
  RP_MSG_SYNTAX = 93,              // "Line %d  Column %d: incorrect syntax."
  RP_MSG_RELEASE = 104,            // "Rowpane syntax has incorrect release number."
  RP_MSG_ERROR_TITLE = 130,        // "Rowpane Error"
  RP_MSG_PREPARING_PAGE = 147,     // "Preparing page %ld of %ld."
};

// A new text in the pool (the caller frees it), none for message 1 or when
// the pool refuses. The arguments follow in the order of the placeholders:
// "%d" an int shown as a signed 16-bit number, "%ld" an int shown as a
// signed 32-bit number, "%s" a const char16_t* (none shows nothing). An id
// that the table lacks gives "Message <id> not in resource file.".
char16_t* rpLoadMessage(kvstg_context* storage, kvstg_pool* pool, std::int32_t id, ...);
char16_t* rpLoadMessageV(kvstg_context* storage, kvstg_pool* pool, std::int32_t id, va_list arguments);

#pragma once
// A SELECT's retrieval-argument references (a colon and the argument's
// name) replaced by literals of the arguments' types, so that the statement
// can be prepared and described without real values.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/export.h"

struct KvDbRequest;
struct RPSyntaxArgList;

// A new text in the storage context, or none when a reference names no
// argument (or there is no list to name one from). Status: -2 when the
// text cannot be converted, -1 when every argument is referenced, else the
// 0-based index of the first argument the text never references.
KVPANE_EXTERN_C char16_t* rpDefaultArgs(kvstg_context* storage, const char16_t* text, KvDbRequest* transaction,
                                        const RPSyntaxArgList* args, std::int16_t* status);
KVPANE_EXTERN_C void rpDefaultArgsFree(kvstg_context* storage, char16_t* text);

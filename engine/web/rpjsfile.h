#pragma once
// The client library file: chosen groups of the client-script template's
// library sections written one after another into a narrow text file.
#include <cstdint>

#include "engine/export.h"

// options: seven words: groups common, date, number and string (each
// written when exactly 1), then the client-events, client-scriptable and
// HTML 4.0 script switches of the expansion. Written through the file
// layer. 0 when written whole; 0x80004005 for a missing or empty name
// (nothing created), a missing template (the file is left empty) or a write
// that failed (the part written is removed); 0x80000000 when the file
// cannot be opened.
KVPANE_EXTERN_C std::int32_t rpGenJSFile(const char16_t* file, const std::int32_t* options);

// The file group of a client library section (0 common, 1 date, 2 number,
// 3 string; names compared exactly), -1 for a name of no group.
std::int32_t rpClientLibraryGroup(const char16_t* section);

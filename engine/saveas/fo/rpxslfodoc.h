#pragma once
// The XSL-FO document of a report: every band of the report placed on
// paginated pages, from the XML declaration to the end of its root, as text
// or written to a file. The save-as dispatcher and the PDF output call
// these.
#include <cstdint>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rprecords.h"

// Appends the report's whole XSL-FO document to the caller's buffer: 0, or
// -1 when none could be made (no instance or data table, a presentation
// style without bands, no named object); the buffer then holds what it held
// before.
std::int32_t rpGenerateXSLFO(RPInstance* instance, sh_stringbuffer* output);

// Writes the document to a file as UTF-16 little-endian with a byte-order
// mark, the encoding its declaration names: the primary buffer's row count,
// or -1 when no document was made or the file could not be written whole
// (a file left half-written is removed).
std::int32_t rpSaveAsXSLFOFile(RPInstance* instance, const char16_t* file);

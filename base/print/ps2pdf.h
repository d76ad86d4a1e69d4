#pragma once
// PostScript to PDF through the Ghostscript console program, run as a child
// process.
#include <cstdint>

#include "base/export.h"

// Converts the PostScript file to PDF (null: the PostScript file's name with
// "pdf" after its last "."). Flag 0x1 shows the wait cursor meanwhile; flag
// 0x2 deletes the PostScript file after a successful conversion. 1 when
// Ghostscript ended with 0 and the PDF file exists, else -1.
KVSHARED_EXTERN_C std::int32_t KV_ConvertPS2PDF(const char16_t* postScript, const char16_t* pdf, std::uint32_t flags);

#pragma once
// Parsing dates and times through the date and time pictures of a locale
// (its default short date, long date and time, and every alternative format
// it lists), as the platform's control panel shows them.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/export.h"

extern "C" {

// kind: SHDT_KIND_DATETIME, SHDT_KIND_DATE or SHDT_KIND_TIME; strict 0 or 1;
// lcid 0 is the user's default locale. When the locale's pictures do not
// match and it is not the system's default locale, the system's is tried.
// 0 on success, SHDT_BAD_FORMAT otherwise; *out is written only on success
// (its microseconds are kept). A parsed date carries the time 00:00:00, a
// parsed time the date 1900-01-01.
KVSHARED_API int shdtParseStringExWithLcid(SHTime* out, const char16_t* text, int kind, int strict,
                                           std::uint32_t lcid);
// The same with the user's default locale.
KVSHARED_API int shdtParseStringEx(SHTime* out, const char16_t* text, int kind, int strict);

}  // extern "C"

#pragma once
// The two steps under shdtParseStringEx: matching a text against one picture,
// and the driver that tries a locale's pictures for a kind of value.
//
// Picture letters: y/Y year (yy two digits, yyy and more four), M month
// (M, MM number, MMM abbreviated name, MMMM name), d/D day (d, dd number,
// ddd, dddd day names), h 12-hour and H 24-hour clock, m minute, s/S second,
// t AM/PM designator; blanks and tabs are white space; - . / : ; T \ are
// separators; '...' is literal text. Any other character makes the picture
// unusable.
#include <cstddef>
#include <string_view>

#include "base/datetime/shtime.h"
#include "base/locale/calendar_cache.h"
#include "platform/clock/clock.h"

namespace kvshared::picture {

struct PictureMatch {
  // The matched fields laid over the starting date and time.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Input position (in code units) where matching stopped.
  std::size_t stop = 0;
};

// Matches text against one picture, starting from the date and time `now`.
// True when a full date or a full time matched (and, when strict, nothing
// but blanks and tabs follows).
bool match_picture(std::u16string_view text, std::u16string_view picture,
                   const kvshared::locale::LocaleCalendarCache& cache, bool strict, const kvp::SYSTEMTIME& now,
                   PictureMatch* out);

// Tries the cache's pictures for the kind and, on success, stores the
// validated date and time into *out (microseconds kept).
bool parse_with_pictures(SHTime* out, std::u16string_view text, int kind,
                         const kvshared::locale::LocaleCalendarCache& cache, bool strict,
                         const kvp::SYSTEMTIME& now);

}  // namespace kvshared::picture

#pragma once
// kvshared's string-table texts of the locale module: the month words of the
// date parser (700-709, 720-733) and the display names of months and days
// (734-771).
#include <cstdint>
#include <span>

#include "platform/res/resources.h"

namespace kvshared::locale {

inline constexpr std::uint32_t kStrMonthWordsFirst = 700;   // 700-709, then 720-733
inline constexpr std::uint32_t kStrMonthWordsSecond = 720;
inline constexpr std::uint32_t kStrMonthAbbrevFirst = 734;  // "Jan" to "Dec"
inline constexpr std::uint32_t kStrMonthNameFirst = 746;    // "January" to "December"
inline constexpr std::uint32_t kStrDayAbbrevFirst = 758;    // "Sun" to "Sat"
inline constexpr std::uint32_t kStrDayNameFirst = 765;      // "Sunday" to "Saturday"

// The entries as compiled into the module.
std::span<const kvp::res::StringEntry> string_table();
// The module whose string table holds them.
kvp::HMODULE string_table_module();

}  // namespace kvshared::locale

#pragma once
// What the workbook writers share: date serial numbers, the start of the
// virtual machine's OLE layer, record output and the writers themselves.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime/shtime.h"
#include "base/saveas/saveas_internal.h"
#include "platform/storage/storage.h"

namespace kvshared::saveas {

// The spreadsheet's serial day number of a date-and-time, date or time value
// (kinds OS_SAVE_DATETIME, OS_SAVE_DATE, OS_SAVE_TIME): days since 31
// December 1899 as the spreadsheet counts them (with its 29 February 1900),
// plus the time of day as a fraction. nullopt for a date before 1 January
// 1900, which has no serial; the writers store such values as text.
std::optional<double> excel_serial(std::uint8_t kind, const SHTime& value);

// Calls KVROI_Init of the virtual machine's library when that library is
// already loaded in the process; never loads it.
void start_ole_layer();

// A decimal as a double, read from its plain text form whatever the locale's
// decimal point.
double decimal_value(const SHDEC& value);

// The bytes of a hexadecimal text such as "09 08 10 00".
std::string hex_bytes(std::string_view hex);

inline void put_double(std::string* out, double v) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
}

// All bytes to a stream; false when any is refused.
bool stream_write(kvp::IStream* stream, std::string_view bytes);

// Cell addresses of the binary formats are 16-bit; a cell beyond them is
// refused rather than written over another one.
inline bool addressable16(std::int32_t row, std::int32_t column) {
  return row >= 0 && row <= 0xFFFF && column >= 0 && column <= 0xFFFF;
}

OS_FILETYPE* new_excel2_writer();
OS_FILETYPE* new_excel5_writer();
OS_FILETYPE* new_excel8_writer();
OS_FILETYPE* new_excel2007_writer(std::int32_t mode);

}  // namespace kvshared::saveas

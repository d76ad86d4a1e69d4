#pragma once
// A result set: a table of typed values seen through IKV_ResultSet. The
// engine hands one out over a buffer of a report and builds reports from
// any; the virtual machine's result-set objects and the application
// server's client implement it.
#include <cstdint>

#include "base/valobj/valobj.h"
#include "base/values/values.h"
#include "platform/com/com.h"

inline constexpr kvp::IID IID_IKV_ResultSet = {0xD8B27656, 0x393B, 0x11D2,
                                               {0x92, 0xD4, 0x08, 0x00, 0x09, 0xDC, 0x1C, 0x95}};

// Rows and columns from 1. Script simple types of GetColumnInfo: 2 long,
// 3 real, 4 double, 5 decimal, 6 string, 7 boolean, 10 unsignedlong, 11 blob,
// 12 date, 13 time, 14 datetime, 0 other.
class IKV_ResultSet : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetRowCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetColumnCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetColumnInfo(std::int32_t column, ISH_String** name, std::int32_t* reserved1,
                                     std::uint16_t* type, std::int32_t* width, std::int32_t* reserved2) = 0;
  virtual kvp::HRESULT GetString(std::int32_t row, std::int32_t column, ISH_String** out) = 0;
  virtual kvp::HRESULT GetDateTime(std::int32_t row, std::int32_t column, ISH_DateTime** out) = 0;
  virtual kvp::HRESULT GetDate(std::int32_t row, std::int32_t column, ISH_Date** out) = 0;
  virtual kvp::HRESULT GetTime(std::int32_t row, std::int32_t column, ISH_Time** out) = 0;
  virtual kvp::HRESULT GetDouble(std::int32_t row, std::int32_t column, double* out, std::int32_t* isNull) = 0;
  virtual kvp::HRESULT GetDecimal(std::int32_t row, std::int32_t column, ISH_Decimal** out) = 0;
  virtual kvp::HRESULT Reserved12(void* argument) = 0;  // E_NOTIMPL
  virtual kvp::HRESULT Reserved13(std::int32_t* out) = 0;  // 1

 protected:
  ~IKV_ResultSet() = default;
};

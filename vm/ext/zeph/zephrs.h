#pragma once
// Result sets between the runtime and the application server: the server's
// tabular results (a row count and typed columns, each with its values and
// null flags, all in blocks of the ORB library's allocator) seen as an
// IKV_ResultSet, read from and written to the server's request stream.
#include <cstdint>

#include "base/contracts/resultset.h"
#include "vm/export.h"
#include "vm/ext/zeph/zephstream.h"

namespace kvvm::zeph {

// SQL type codes of the columns.
enum : std::int32_t {
  kSqlBit = -7,
  kSqlTinyInt = -6,
  kSqlBigInt = -5,
  kSqlLongVarBinary = -4,
  kSqlVarBinary = -3,
  kSqlBinary = -2,
  kSqlLongVarChar = -1,
  kSqlChar = 1,
  kSqlNumeric = 2,
  kSqlDecimal = 3,
  kSqlInteger = 4,
  kSqlSmallInt = 5,
  kSqlFloat = 6,
  kSqlReal = 7,
  kSqlDouble = 8,
  kSqlVarChar = 12,
  kSqlDate = 91,
  kSqlTime = 92,
  kSqlTimestamp = 93,
};

// Column flag: the integer values are unsigned.
constexpr std::int32_t kUnsignedFlag = 0x80;

template <class T>
struct ZephSequence {
  T* buffer = nullptr;
  std::uint32_t length = 0;
  std::uint32_t maximum = 0;
  std::uint32_t release = 0;  // the sequence owns its buffer
};
using ZephOctets = ZephSequence<std::uint8_t>;  // BCD::Binary and BCD::Decimal
struct ZephMJDTimestamp {
  double day;
  double fraction;
};

// One column; the SQL type selects the sequence that holds its values.
struct ZephColumn {
  std::int32_t flags;
  std::int32_t width;
  std::int32_t scale;
  char* name;
  char* label;
  std::int32_t sqlType;
  ZephSequence<std::int8_t> bits;
  ZephSequence<std::uint8_t> tinyints;
  ZephSequence<std::int16_t> smallints;
  ZephSequence<std::int32_t> integers;
  ZephSequence<float> reals;
  ZephSequence<double> doubles;
  ZephSequence<char*> strings;
  ZephSequence<ZephOctets> binaries;
  ZephSequence<ZephOctets> decimals;
  ZephSequence<double> dates;
  ZephSequence<double> times;
  ZephSequence<ZephMJDTimestamp> timestamps;
  ZephSequence<std::uint8_t> nulls;
};

struct ZephResultSet {
  std::uint32_t rowCount;
  ZephSequence<ZephColumn> columns;
};

inline constexpr kvp::IID CLSID_CKV_ZephResultSet = {0xC4B7EF3A, 0x3D0C, 0x11D2,
                                                     {0xBF, 0x5D, 0x00, 0xC0, 0x4F, 0x79, 0x47, 0xC2}};

// What a result-set writer object of the ORB library is handed.
class ZephResultSetWriter : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT write(const ZephResultSet* set) = 0;

 protected:
  ~ZephResultSetWriter() = default;
};

// Frees a result set and everything it owns with the library's allocator.
void free_result_set(ZephResultSet* set);

}  // namespace kvvm::zeph

extern "C" {
// A new result set read from the stream, with one reference: 0, else a failure.
KVVM_API kvp::HRESULT ZephResultSet_read(IKV_ResultSet** out, ZephStream* stream);
// Writes the result set to the stream, or hands it to the writer when one is given.
KVVM_API kvp::HRESULT ZephResultSet_write(IKV_ResultSet* set, ZephStream* stream,
                                          kvvm::zeph::ZephResultSetWriter* writer);
}

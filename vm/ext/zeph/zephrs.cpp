// The server's tabular results as an IKV_ResultSet: read from the request
// stream, built from any other result set, written back to the stream.
#include "vm/ext/zeph/zephrs.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "base/utf8/kvutf8.h"
#include "base/valobj/valobj.h"
#include "base/values/values.h"

namespace kvvm::zeph {
namespace {

// Script value types of the columns.
enum : std::uint16_t {
  // These numbers pass through GetColumnInfo in both directions: reading_type produces them, and
  // describe and copy_value switch on them, so they have to agree with what other result sets
  // report.
  kInteger = 1,
  kLong = 2,
  kReal = 3,
  kDouble = 4,
  kDecimal = 5,
  kString = 6,
  kBoolean = 7,
  kUnsignedInteger = 9,
  kUnsignedLong = 10,
  kBlob = 11,
  kDate = 12,
  kTime = 13,
  kDateTime = 14,
};

constexpr kvp::HRESULT kFail = kvp::E_FAIL;
constexpr kvp::HRESULT kBadArg = kvp::E_INVALIDARG;
// The longest packed decimal a value may have.
constexpr std::uint32_t kMaxDecimalBytes = 32;

// Returns zeroed memory, on which the rest of the code relies: fresh columns have null pointers
// and empty sequences. A request for 0 bytes becomes 1, so an empty sequence still gets a block
// and null can mean failure.
void* zalloc(std::size_t bytes) {
  const OrbCalls& orb = orb_calls();
  if (!orb.alloc) return nullptr;
  void* block = orb.alloc("TabularResults", bytes ? bytes : 1);
  if (block) std::memset(block, 0, bytes ? bytes : 1);
  return block;
}
// Takes back only blocks made by zalloc; null is accepted.
void zfree(void* block) {
  if (block && orb_calls().free) orb_calls().free(block);
}

// Gives the sequence a new block of n elements. Growing from 3 to 5 copies three and leaves two
// zeroed. When memory runs out, the sequence is left as it was.
template <class T>
bool resize(ZephSequence<T>& s, std::uint32_t n) {
  auto* fresh = static_cast<T*>(zalloc(sizeof(T) * n));
  if (!fresh) return false;
  if (s.buffer) {
    // The copy is byte by byte, so pointers inside the elements move to the new block with their
    // ownership. That is why only the old outer block is freed.
    std::memcpy(static_cast<void*>(fresh), s.buffer, sizeof(T) * std::min(n, s.length));
    if (s.release) zfree(s.buffer);
  }
  s.buffer = fresh;
  s.length = s.maximum = n;
  s.release = 1;
  return true;
}

// The block includes the terminator and comes from zalloc, so that free_column can return it with
// zfree.
char* zdup(const std::string& text) {
  auto* block = static_cast<char*>(zalloc(text.size() + 1));
  if (block) std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

// The first call counts and the second one fills. For "abc" the count is 3, the buffer gets 4
// bytes to leave room for the terminator, and the string is cut back to 3. Null gives an empty
// string.
std::string utf8_of(const char16_t* text) {
  if (!text) return {};
  const std::int32_t n = kvstg_UCS2toUTF8(nullptr, text, 0);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  kvstg_UCS2toUTF8(out.data(), text, 0);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Works in two passes like utf8_of, in the other direction.
std::u16string utf16_of(const char* text) {
  if (!text) return {};
  const std::int32_t n = kvstg_UTF8toUCS2(nullptr, text, 0);
  std::u16string out(static_cast<std::size_t>(n) + 1, u'\0');
  kvstg_UTF8toUCS2(out.data(), text, 0);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// kSqlBigInt belongs here, so such a column is stored as packed decimals and read with GetDecimal;
// GetDouble refuses it.
bool is_decimal(std::int32_t t) { return t == kSqlNumeric || t == kSqlDecimal || t == kSqlBigInt; }
bool is_text(std::int32_t t) { return t == kSqlChar || t == kSqlVarChar || t == kSqlLongVarChar; }
bool is_binary(std::int32_t t) { return t == kSqlBinary || t == kSqlVarBinary || t == kSqlLongVarBinary; }
// Has to cover the same types as reading_type and size_data, since locate uses it to tell an
// unknown column type from a wrong getter.
bool is_known(std::int32_t t) {
  switch (t) {
    case kSqlBit: case kSqlTinyInt: case kSqlSmallInt: case kSqlInteger: case kSqlReal: case kSqlFloat:
    case kSqlDouble: case kSqlDate: case kSqlTime: case kSqlTimestamp:
      return true;
    default:
      return is_decimal(t) || is_text(t) || is_binary(t);
  }
}

// Maps the column's SQL type to the script type. The unsigned flag matters for the integer types
// only; an unknown type gives 0.
std::uint16_t reading_type(const ZephColumn& c) {
  const bool u = (c.flags & kUnsignedFlag) != 0;
  switch (c.sqlType) {
    case kSqlBit: return kBoolean;
    case kSqlTinyInt:
    case kSqlSmallInt: return u ? kUnsignedInteger : kInteger;
    case kSqlInteger: return u ? kUnsignedLong : kLong;
    case kSqlReal: return kReal;
    case kSqlFloat:
    case kSqlDouble: return kDouble;
    case kSqlDate: return kDate;
    case kSqlTime: return kTime;
    case kSqlTimestamp: return kDateTime;
    default:
      if (is_text(c.sqlType)) return kString;
      if (is_binary(c.sqlType)) return kBlob;
      if (is_decimal(c.sqlType)) return kDecimal;
      return 0;
  }
}

// Frees the inner buffers only, so it has to run before the sequence itself is freed. Buffers
// whose release flag is not set belong to someone else and are left alone.
void free_octets(ZephSequence<ZephOctets>& s) {
  for (std::uint32_t i = 0; s.buffer && i < s.length; ++i) {
    if (s.buffer[i].release) zfree(s.buffer[i].buffer);
  }
}

// Resets the sequence afterwards, so freeing it again has no effect.
template <class T>
void free_sequence(ZephSequence<T>& s) {
  if (s.release) zfree(s.buffer);
  s = ZephSequence<T>{};
}

// Works without looking at sqlType: the sequences a column does not use are still empty from
// zeroing. Names, strings and octet buffers go before the sequences that hold their pointers.
void free_column(ZephColumn& c) {
  zfree(c.name);
  zfree(c.label);
  for (std::uint32_t i = 0; c.strings.buffer && i < c.strings.length; ++i) zfree(c.strings.buffer[i]);
  free_octets(c.binaries);
  free_octets(c.decimals);
  free_sequence(c.bits);
  free_sequence(c.tinyints);
  free_sequence(c.smallints);
  free_sequence(c.integers);
  free_sequence(c.reals);
  free_sequence(c.doubles);
  free_sequence(c.strings);
  free_sequence(c.binaries);
  free_sequence(c.decimals);
  free_sequence(c.dates);
  free_sequence(c.times);
  free_sequence(c.timestamps);
  free_sequence(c.nulls);
}

// The data sequence of a column gets the row count as its length.
bool size_data(ZephColumn& c, std::uint32_t n) {
  // Sizes the one sequence that belongs to the type, with zeroed elements. An unknown type
  // succeeds with nothing sized.
  switch (c.sqlType) {
    case kSqlBit: return resize(c.bits, n);
    case kSqlTinyInt: return resize(c.tinyints, n);
    case kSqlSmallInt: return resize(c.smallints, n);
    case kSqlInteger: return resize(c.integers, n);
    case kSqlReal: return resize(c.reals, n);
    case kSqlFloat:
    case kSqlDouble: return resize(c.doubles, n);
    case kSqlDate: return resize(c.dates, n);
    case kSqlTime: return resize(c.times, n);
    case kSqlTimestamp: return resize(c.timestamps, n);
    default:
      if (is_text(c.sqlType)) return resize(c.strings, n);
      if (is_binary(c.sqlType)) return resize(c.binaries, n);
      if (is_decimal(c.sqlType)) return resize(c.decimals, n);
      return true;
  }
}

// ---- The stream form ----

bool good(ZephStream* s) { return s->errorCode() == 0; }

// Reads up to count items with read(i), growing the sequence as they come.
template <class T, class F>
bool read_items(ZephStream* s, ZephSequence<T>& seq, F read) {
  // The count comes from the stream, so no memory is set aside for it beforehand. If it says a
  // million and the stream ends after two items, only those two were stored.
  std::uint32_t count = 0;
  if (s->readULong(&count) != 0 || !good(s)) return false;
  std::vector<T> items;
  for (std::uint32_t i = 0; i < count; ++i) {
    T item{};
    if (!read(item) || !good(s)) {
      // Items read so far go into the sequence, so that the column frees them.
      if (!items.empty() && resize(seq, static_cast<std::uint32_t>(items.size()))) {
        // A plain byte copy hands strings and octet buffers to the sequence; the vector's elements
        // have no destructor that would free them as well.
        std::memcpy(static_cast<void*>(seq.buffer), items.data(), sizeof(T) * items.size());
      }
      return false;
    }
    items.push_back(item);
  }
  // Also runs for a count of 0, where it gives the sequence a block of its own and the length 0.
  if (!resize(seq, count)) return false;
  if (count) std::memcpy(static_cast<void*>(seq.buffer), items.data(), sizeof(T) * count);
  return true;
}

bool read_octets(ZephStream* s, ZephOctets& out) {
  std::uint8_t* data = nullptr;
  std::uint32_t n = 0;
  if (s->readOctets(&data, &n) != 0) return false;
  // The bytes are copied into a zalloc block because free_octets returns memory with zfree. The
  // stream's own block goes back through memory_free whether or not the copy succeeded.
  const bool ok = resize(out, n);
  if (ok && n) std::memcpy(out.buffer, data, n);
  kvp::orb::memory_free(data, 1);
  return ok;
}

// A string of the stream as a block of the library (with its terminator).
bool read_text(ZephStream* s, char** out) {
  char* text = nullptr;
  std::uint32_t n = 0;
  if (s->readString(&text, &n) != 0) return false;
  *out = zdup(std::string(text ? text : "", n));
  // Each block returns to its own allocator: the stream's text here, the copy made by zdup later
  // in free_column.
  kvp::orb::memory_free(text, 1);
  return *out != nullptr;
}

// Reads the fields in the order write_column writes them: flags, width, scale, name, label, type,
// data, nulls. After a failure the column may be partly filled, and the caller still has to keep
// or free it.
bool read_column(ZephStream* s, ZephColumn& c) {
  if (s->readLong(&c.flags) != 0 || s->readLong(&c.width) != 0 || s->readLong(&c.scale) != 0) return false;
  if (!read_text(s, &c.name) || !read_text(s, &c.label) || s->readLong(&c.sqlType) != 0) return false;
  bool ok = true;
  switch (c.sqlType) {
    case kSqlBit:
      ok = read_items(s, c.bits, [&](std::int8_t& v) {
        // The stream delivers an unsigned octet, while the sequence holds signed bytes;
        // write_column casts back the other way.
        std::uint8_t o = 0;
        const bool r = s->readOctet(&o) == 0;
        v = static_cast<std::int8_t>(o);
        return r;
      });
      break;
    case kSqlTinyInt:
      ok = read_items(s, c.tinyints, [&](std::uint8_t& v) { return s->readOctet(&v) == 0; });
      break;
    case kSqlSmallInt:
      ok = read_items(s, c.smallints, [&](std::int16_t& v) { return s->readShort(&v) == 0; });
      break;
    case kSqlInteger:
      ok = read_items(s, c.integers, [&](std::int32_t& v) { return s->readLong(&v) == 0; });
      break;
    case kSqlReal:
      ok = read_items(s, c.reals, [&](float& v) { return s->readFloat(&v) == 0; });
      break;
    case kSqlFloat:
    case kSqlDouble:
      ok = read_items(s, c.doubles, [&](double& v) { return s->readDouble(&v) == 0; });
      break;
    case kSqlDate:
      ok = read_items(s, c.dates, [&](double& v) { return s->readDouble(&v) == 0; });
      break;
    case kSqlTime:
      ok = read_items(s, c.times, [&](double& v) { return s->readDouble(&v) == 0; });
      break;
    case kSqlTimestamp:
      ok = read_items(s, c.timestamps, [&](ZephMJDTimestamp& v) {
        return s->readDouble(&v.day) == 0 && s->readDouble(&v.fraction) == 0;
      });
      break;
    default:
      // For an unknown type no data is read and ok stays true, so the null flags are expected
      // directly after the type.
      if (is_text(c.sqlType)) {
        ok = read_items(s, c.strings, [&](char*& v) { return read_text(s, &v); });
      } else if (is_binary(c.sqlType)) {
        ok = read_items(s, c.binaries, [&](ZephOctets& v) { return read_octets(s, v); });
      } else if (is_decimal(c.sqlType)) {
        ok = read_items(s, c.decimals, [&](ZephOctets& v) { return read_octets(s, v); });
      }
      break;
  }
  if (!ok) return false;
  return read_items(s, c.nulls, [&](std::uint8_t& v) {
    std::int32_t b = 0;
    const bool r = s->readBoolean(&b) == 0;
    // Whatever non-zero value arrives is stored as 1.
    v = b ? 1 : 0;
    return r;
  });
}

// A null text goes out as an empty string, and the length does not count the terminator.
void write_string(ZephStream* s, const char* text) {
  const char* t = text ? text : "";
  s->writeString(t, static_cast<std::uint32_t>(std::strlen(t)));
}

// The count goes first, as read_items expects it.
template <class T, class F>
void write_items(ZephStream* s, const ZephSequence<T>& seq, F write) {
  s->writeULong(seq.length);
  for (std::uint32_t i = 0; i < seq.length; ++i) write(seq.buffer[i]);
}

// Mirrors read_column field by field; a change to the order or to an item's type has to be made in
// both.
void write_column(ZephStream* s, const ZephColumn& c) {
  s->writeLong(c.flags);
  s->writeLong(c.width);
  s->writeLong(c.scale);
  write_string(s, c.name);
  write_string(s, c.label);
  s->writeLong(c.sqlType);
  // Shared by binary and decimal columns, which are both stored as octet sequences.
  auto octets = [&](const ZephOctets& o) { s->writeOctets(o.buffer, o.length); };
  switch (c.sqlType) {
    case kSqlBit: write_items(s, c.bits, [&](std::int8_t v) { s->writeOctet(static_cast<std::uint8_t>(v)); }); break;
    case kSqlTinyInt: write_items(s, c.tinyints, [&](std::uint8_t v) { s->writeOctet(v); }); break;
    case kSqlSmallInt: write_items(s, c.smallints, [&](std::int16_t v) { s->writeShort(v); }); break;
    case kSqlInteger: write_items(s, c.integers, [&](std::int32_t v) { s->writeLong(v); }); break;
    case kSqlReal: write_items(s, c.reals, [&](float v) { s->writeFloat(v); }); break;
    case kSqlFloat:
    case kSqlDouble: write_items(s, c.doubles, [&](double v) { s->writeDouble(v); }); break;
    case kSqlDate: write_items(s, c.dates, [&](double v) { s->writeDouble(v); }); break;
    case kSqlTime: write_items(s, c.times, [&](double v) { s->writeDouble(v); }); break;
    case kSqlTimestamp:
      write_items(s, c.timestamps, [&](const ZephMJDTimestamp& v) {
        s->writeDouble(v.day);
        s->writeDouble(v.fraction);
      });
      break;
    default:
      if (is_text(c.sqlType)) write_items(s, c.strings, [&](const char* v) { write_string(s, v); });
      if (is_binary(c.sqlType)) write_items(s, c.binaries, octets);
      if (is_decimal(c.sqlType)) write_items(s, c.decimals, octets);
      break;
  }
  // The flags follow the data for each type, even when no data was written for an unknown one.
  write_items(s, c.nulls, [&](std::uint8_t v) { s->writeBoolean(v); });
}

// ---- The adapter ----

class CKV_ZephResultSet final : public IKV_ResultSet {
 public:
  CKV_ZephResultSet() = default;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    // Answering to the class identifier lets ZephResultSet_write recognise an adapter of this
    // class and use its content without copying it.
    if (iid == kvp::IID_IUnknown || iid == IID_IKV_ResultSet || iid == CLSID_CKV_ZephResultSet) {
      *out = static_cast<IKV_ResultSet*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Before any content is loaded, the counts are 0 and the call still succeeds.
  kvp::HRESULT GetRowCount(std::int32_t* out) override {
    if (!out) return kBadArg;
    *out = set_ ? static_cast<std::int32_t>(set_->rowCount) : 0;
    return kvp::S_OK;
  }
  kvp::HRESULT GetColumnCount(std::int32_t* out) override {
    if (!out) return kBadArg;
    *out = set_ ? static_cast<std::int32_t>(set_->columns.length) : 0;
    return kvp::S_OK;
  }
  kvp::HRESULT GetColumnInfo(std::int32_t column, ISH_String** name, std::int32_t* reserved1, std::uint16_t* type,
                             std::int32_t* width, std::int32_t* reserved2) override {
    // Columns are numbered from 1. Each output may be null and is then left out.
    const ZephColumn* c = column_of(column);
    if (!c) return kBadArg;
    if (type) *type = reading_type(*c);
    // For a decimal column the width reported is its scale. describe does the reverse, so a
    // decimal's scale survives take_over.
    if (width) *width = is_decimal(c->sqlType) ? c->scale : c->width;
    if (reserved1) *reserved1 = 0;
    if (reserved2) *reserved2 = 0;
    if (name) return CreateString(utf16_of(c->name).c_str(), name);
    return kvp::S_OK;
  }
  kvp::HRESULT GetString(std::int32_t row, std::int32_t column, ISH_String** out) override {
    // Cleared before any check, so a null value shows itself as success with a null object.
    if (out) *out = nullptr;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) { return is_text(t); });
    // locate's 1 means that there is a value to read. Its 0 is returned as S_OK for a null, and
    // negative codes pass through.
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    // Data, null flags and the row count arrive in the stream with separate counts, so a valid row
    // may still lie beyond the end of the data.
    if (i >= c->strings.length) return kFail;
    return CreateString(utf16_of(c->strings.buffer[i]).c_str(), out);
  }
  kvp::HRESULT GetDateTime(std::int32_t row, std::int32_t column, ISH_DateTime** out) override {
    if (out) *out = nullptr;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) { return t == kSqlTimestamp; });
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    if (i >= c->timestamps.length) return kFail;
    SHTime t{};
    // A timestamp is kept as a day number and a fraction of a day; both are needed to build the
    // time.
    shMJDTimestampTodt(&t, c->timestamps.buffer[i].day, c->timestamps.buffer[i].fraction);
    return CreateDateTimeFromPSH_TIME(&t, out);
  }
  kvp::HRESULT GetDate(std::int32_t row, std::int32_t column, ISH_Date** out) override {
    if (out) *out = nullptr;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) { return t == kSqlDate; });
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    if (i >= c->dates.length) return kFail;
    SHTime t{};
    shMJDDateTodt(&t, c->dates.buffer[i]);
    return CreateDateFromPSH_TIME(&t, out);
  }
  kvp::HRESULT GetTime(std::int32_t row, std::int32_t column, ISH_Time** out) override {
    if (out) *out = nullptr;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) { return t == kSqlTime; });
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    if (i >= c->times.length) return kFail;
    SHTime t{};
    shMJDTimeTodt(&t, c->times.buffer[i]);
    return CreateTimeFromPSH_TIME(&t, out);
  }
  kvp::HRESULT GetDouble(std::int32_t row, std::int32_t column, double* out, std::int32_t* isNull) override {
    if (out) *out = 0.0;
    // Cleared first, so a failed call does not look like a null value.
    if (isNull) *isNull = 0;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) {
      return t == kSqlInteger || t == kSqlSmallInt || t == kSqlTinyInt || t == kSqlBit || t == kSqlReal ||
             t == kSqlFloat || t == kSqlDouble;
    });
    // locate sets c only for a column of an accepted type, so hr 0 with c set means a genuine
    // null.
    if (hr == 0 && isNull && c) *isNull = 1;
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    // Unsigned columns use signed storage. With the flag set, a stored -1 reads as 4294967295 from
    // an integer column and as 65535 from a small one.
    const bool u = (c->flags & kUnsignedFlag) != 0;
    // Applies the same length check to whichever sequence the type selects, and then converts the
    // element.
    auto at = [&](const auto& seq, auto convert) -> kvp::HRESULT {
      if (i >= seq.length) return kFail;
      *out = convert(seq.buffer[i]);
      return kvp::S_OK;
    };
    switch (c->sqlType) {
      case kSqlInteger:
        return at(c->integers, [&](std::int32_t v) {
          return u ? static_cast<double>(static_cast<std::uint32_t>(v)) : static_cast<double>(v);
        });
      case kSqlSmallInt:
        return at(c->smallints, [&](std::int16_t v) {
          return u ? static_cast<double>(static_cast<std::uint16_t>(v)) : static_cast<double>(v);
        });
      case kSqlTinyInt: return at(c->tinyints, [](std::uint8_t v) { return static_cast<double>(v); });
      case kSqlBit: return at(c->bits, [](std::int8_t v) { return static_cast<double>(v); });
      case kSqlReal: return at(c->reals, [](float v) { return static_cast<double>(v); });
      // Only kSqlFloat and kSqlDouble are left here, because the test given to locate let no other
      // type through.
      default: return at(c->doubles, [](double v) { return v; });
    }
  }
  kvp::HRESULT GetDecimal(std::int32_t row, std::int32_t column, ISH_Decimal** out) override {
    if (out) *out = nullptr;
    const ZephColumn* c = nullptr;
    std::uint32_t i = 0;
    kvp::HRESULT hr = locate(row, column, &c, &i, [](std::int32_t t) { return is_decimal(t); });
    if (hr != 1) return hr;
    if (!out) return kBadArg;
    if (i >= c->decimals.length) return kFail;
    const ZephOctets& packed = c->decimals.buffer[i];
    // Checked before unpacking, as the length was taken from the stream.
    if (packed.length > kMaxDecimalBytes) return kBadArg;
    SHDEC value{};
    // More digits than a decimal holds: refused, not read as zero.
    if (!shBCDToDec(packed.buffer, static_cast<std::int32_t>(packed.length), &value) || (value.flags & SHDEC_FAILED))
      return kBadArg;
    return CreateDecimalFromPSH_DEC(&value, out);
  }
  // Takes over the whole content of another result set.
  kvp::HRESULT Reserved12(void* argument) override { return take_over(static_cast<IKV_ResultSet*>(argument)); }
  kvp::HRESULT Reserved13(std::int32_t* out) override {
    if (out) *out = 1;
    return kvp::S_OK;
  }

  kvp::HRESULT read(ZephStream* s) {
    // The old content goes first, so a failed read never leaves values of an earlier result set
    // behind.
    replace(nullptr);
    auto* set = static_cast<ZephResultSet*>(zalloc(sizeof(ZephResultSet)));
    if (!set) return kvp::E_OUTOFMEMORY;
    // Attached before anything is read: if a later step fails, the destructor or the next replace
    // frees what has arrived.
    set_ = set;
    std::uint32_t count = 0;
    if (s->readULong(&set->rowCount) != 0 || s->readULong(&count) != 0 || !good(s)) return kFail;
    for (std::uint32_t i = 0; i < count; ++i) {
      ZephColumn c{};
      // The outcome is looked at only after the column has been stored, so that a half-read column
      // belongs to the set and is freed with it.
      const bool ok = read_column(s, c);
      if (!resize(set->columns, i + 1)) {
        // Without a place in the set the column is still owned by this function, so it is freed
        // here.
        free_column(c);
        return kvp::E_OUTOFMEMORY;
      }
      // The plain copy passes ownership on; c has no destructor that would free the same blocks.
      set->columns.buffer[i] = c;
      if (!ok) return kFail;
    }
    return kvp::S_OK;
  }

  // Copies another result set value by value through its public interface. The source has to be a
  // different object, since this one's content is replaced before the source is read. After a
  // failure the partly filled set stays until it is replaced or the object ends.
  kvp::HRESULT take_over(IKV_ResultSet* source) {
    if (!source) return kBadArg;
    auto* set = static_cast<ZephResultSet*>(zalloc(sizeof(ZephResultSet)));
    if (!set) return kvp::E_OUTOFMEMORY;
    replace(set);
    std::int32_t rows = 0, columns = 0;
    kvp::HRESULT hr = source->GetRowCount(&rows);
    if (hr >= 0) hr = source->GetColumnCount(&columns);
    if (hr < 0) return hr;
    // A negative row count is taken as 0, and the value loops below then do not run.
    set->rowCount = static_cast<std::uint32_t>(std::max(rows, 0));
    if (columns > 0 && !resize(set->columns, static_cast<std::uint32_t>(columns))) return kvp::E_OUTOFMEMORY;
    // The source's script types are kept because copy_value switches on them; the column itself
    // records only the SQL type.
    std::vector<std::uint16_t> types(static_cast<std::size_t>(std::max(columns, 0)));
    for (std::int32_t c = 1; c <= columns && hr >= 0; ++c) {
      ISH_String* name = nullptr;
      std::uint16_t type = 0;
      std::int32_t width = 0, reserved = 0, extra = 0;
      hr = source->GetColumnInfo(c, &name, &reserved, &type, &width, &extra);
      if (hr < 0) break;
      types[static_cast<std::size_t>(c - 1)] = type;
      // The reference stays valid because the column sequence is not resized again.
      ZephColumn& col = set->columns.buffer[c - 1];
      describe(col, type, width);
      const char16_t* text = nullptr;
      if (name) name->GetText(&text);
      // A column without a name gets one from its number: the third becomes "col3". The text is
      // copied before the name object is released.
      const std::string n = text && text[0] ? utf8_of(text) : "col" + std::to_string(c);
      if (name) name->Release();
      col.name = zdup(n);
      col.label = zdup("");
      // Each sequence gets its full length here, because copy_value writes by index without
      // checking the bounds.
      if (!col.name || !col.label || !resize(col.nulls, set->rowCount) || !size_data(col, set->rowCount)) {
        return kvp::E_OUTOFMEMORY;
      }
    }
    // Rows and columns count from 1, as the getters expect. The first failing value stops both
    // loops, and its code is returned.
    for (std::int32_t r = 1; r <= rows && hr >= 0; ++r) {
      for (std::int32_t c = 1; c <= columns && hr >= 0; ++c) {
        hr = copy_value(source, r, c, types[static_cast<std::size_t>(c - 1)], set->columns.buffer[c - 1]);
      }
    }
    return hr < 0 ? hr : kvp::S_OK;
  }

  const ZephResultSet* set() const { return set_; }

 private:
  ~CKV_ZephResultSet() { replace(nullptr); }

  // Frees the old set and takes ownership of the new one; null leaves the object empty.
  void replace(ZephResultSet* set) {
    if (set_) free_result_set(set_);
    set_ = set;
  }

  const ZephColumn* column_of(std::int32_t column) const {
    // The unsigned cast lets one comparison reject column 0 as well, since 0 - 1 becomes
    // 4294967295.
    if (!set_ || static_cast<std::uint32_t>(column - 1) >= set_->columns.length) return nullptr;
    return &set_->columns.buffer[column - 1];
  }

  // 1 when a value is to be read at *index; 0 for a null (ok); else the failure.
  template <class Accepts>
  kvp::HRESULT locate(std::int32_t row, std::int32_t column, const ZephColumn** c, std::uint32_t* index,
                      Accepts accepts) const {
    // Checks the row, then the column, then the type. The outputs *c and *index are written only
    // when all three have passed.
    if (!set_ || static_cast<std::uint32_t>(row - 1) >= set_->rowCount) return kBadArg;
    const ZephColumn* col = column_of(column);
    if (!col) return kBadArg;
    // An unknown column type gives E_FAIL, while a known type read with the wrong getter gives
    // E_INVALIDARG.
    if (!is_known(col->sqlType)) return kFail;
    if (!accepts(col->sqlType)) return kBadArg;
    *c = col;
    *index = static_cast<std::uint32_t>(row - 1);
    // A row beyond the end of the null flags counts as not null.
    if (*index < col->nulls.length && col->nulls.buffer[*index]) return 0;
    return 1;
  }

  // Turns a script type into the SQL type the column will be stored as. For a type not listed
  // sqlType stays 0, and copy_value then refuses its first value.
  static void describe(ZephColumn& col, std::uint16_t type, std::int32_t width) {
    std::int32_t sql = 0, flags = 0;
    switch (type) {
      case kInteger: sql = kSqlSmallInt; break;
      case kLong: sql = kSqlInteger; break;
      case kReal: sql = kSqlReal; break;
      case kDouble: sql = kSqlDouble; break;
      case kDecimal: sql = kSqlDecimal; break;
      // A width of 255 still gives kSqlVarChar; 256 gives kSqlLongVarChar.
      case kString: sql = width <= 255 ? kSqlVarChar : kSqlLongVarChar; break;
      case kBoolean: sql = kSqlBit; break;
      // There is no separate unsigned SQL type: the signed type is used together with the flag,
      // which reading_type and GetDouble evaluate.
      case kUnsignedInteger: sql = kSqlSmallInt; flags = kUnsignedFlag; break;
      case kUnsignedLong: sql = kSqlInteger; flags = kUnsignedFlag; break;
      case kBlob: sql = kSqlLongVarBinary; break;
      case kDate: sql = kSqlDate; break;
      case kTime: sql = kSqlTime; break;
      case kDateTime: sql = kSqlTimestamp; break;
      default: break;
    }
    col.sqlType = sql;
    col.flags = flags;
    col.width = width;
    // For a decimal, width is the scale, as GetColumnInfo reports it.
    col.scale = type == kDecimal ? width : 0;
  }

  // Stores one value at row r - 1 of a column that describe and size_data have prepared. A null
  // sets the flag, and the numeric, decimal and date cases leave the zeroed data element as it is.
  static kvp::HRESULT copy_value(IKV_ResultSet* source, std::int32_t r, std::int32_t c, std::uint16_t type,
                                 ZephColumn& col) {
    const std::uint32_t i = static_cast<std::uint32_t>(r - 1);
    switch (type) {
      case kInteger: case kLong: case kReal: case kDouble: case kBoolean: case kUnsignedInteger:
      case kUnsignedLong: {
        double v = 0;
        std::int32_t isNull = 0;
        // The interface reads numbers and booleans alike as a double, which holds each 32-bit
        // integer exactly.
        const kvp::HRESULT hr = source->GetDouble(r, c, &v, &isNull);
        if (hr < 0) return hr;
        col.nulls.buffer[i] = isNull ? 1 : 0;
        if (isNull) return hr;
        // Cuts towards zero for the integer types: 2.9 becomes 2 and -2.9 becomes -2. Reals and
        // doubles use v itself.
        const double t = std::trunc(v);
        switch (type) {
          case kInteger: col.smallints.buffer[i] = static_cast<std::int16_t>(t); break;
          case kUnsignedInteger:
            // Goes through the unsigned type first to keep the bit pattern: 65535 is stored as -1,
            // and GetDouble restores it by the flag.
            col.smallints.buffer[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(t));
            break;
          case kLong: col.integers.buffer[i] = static_cast<std::int32_t>(t); break;
          case kUnsignedLong:
            // Same route at 32 bits: 4294967295 is stored as -1.
            col.integers.buffer[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
            break;
          case kReal: col.reals.buffer[i] = static_cast<float>(v); break;
          case kDouble: col.doubles.buffer[i] = v; break;
          // Only kBoolean is left here among the types of the outer case.
          default: col.bits.buffer[i] = static_cast<std::int8_t>(t); break;
        }
        return hr;
      }
      case kDecimal: {
        ISH_Decimal* d = nullptr;
        const kvp::HRESULT hr = source->GetDecimal(r, c, &d);
        if (hr < 0) return hr;
        // GetDecimal has no null output, so success without an object is what marks a null.
        if (!d) {
          col.nulls.buffer[i] = 1;
          return hr;
        }
        SHDEC value{};
        CopyDecimalToPSH_DEC(d, &value);
        d->Release();
        std::uint8_t bytes[SHDEC_BCD_SIZE];
        std::int32_t count = 0;
        shDecToBCD(bytes, &count, &value);
        // Sized to the bytes the conversion produced, not to the size of the local buffer. The
        // block belongs to the element and is freed by free_octets.
        if (!resize(col.decimals.buffer[i], static_cast<std::uint32_t>(count))) return kvp::E_OUTOFMEMORY;
        std::memcpy(col.decimals.buffer[i].buffer, bytes, static_cast<std::size_t>(count));
        return hr;
      }
      case kString: {
        ISH_String* s = nullptr;
        const kvp::HRESULT hr = source->GetString(r, c, &s);
        if (hr < 0) return hr;
        const char16_t* text = nullptr;
        if (s) s->GetText(&text);
        col.nulls.buffer[i] = s ? 0 : 1;
        // A null string is stored as an empty text besides its flag, so a null pointer here can
        // only mean that memory ran out. The source string is released after this line, since text
        // was obtained from it.
        col.strings.buffer[i] = zdup(utf8_of(text));
        if (s) s->Release();
        return col.strings.buffer[i] ? hr : kvp::E_OUTOFMEMORY;
      }
      case kDate: case kTime: case kDateTime: {
        SHTime t{};
        // Tells a value from a null for the three types alike, because each returns its own kind
        // of object.
        bool present = false;
        kvp::HRESULT hr = 0;
        if (type == kDate) {
          ISH_Date* d = nullptr;
          hr = source->GetDate(r, c, &d);
          if (d) {
            present = true;
            CopyDateToPSH_TIME(d, &t);
            d->Release();
          }
        } else if (type == kTime) {
          ISH_Time* d = nullptr;
          hr = source->GetTime(r, c, &d);
          if (d) {
            present = true;
            CopyTimeToPSH_TIME(d, &t);
            d->Release();
          }
        } else {
          ISH_DateTime* d = nullptr;
          hr = source->GetDateTime(r, c, &d);
          if (d) {
            present = true;
            CopyDateTimeToPSH_TIME(d, &t);
            d->Release();
          }
        }
        // Tested after the branches have released their object, so one returned along with a
        // failure code is not lost.
        if (hr < 0) return hr;
        col.nulls.buffer[i] = present ? 0 : 1;
        if (!present) return hr;  // zeros for a null
        // Exactly one of the three conversions applies, into the sequence that size_data prepared
        // for the type.
        if (type == kDate) shdtToMJDDate(&t, &col.dates.buffer[i]);
        if (type == kTime) shdtToMJDTime(&t, &col.times.buffer[i]);
        if (type == kDateTime) shdtToMJDTimestamp(&t, &col.timestamps.buffer[i].day, &col.timestamps.buffer[i].fraction);
        return hr;
      }
      case kBlob:
        // IKV_ResultSet has no read of blob values: they cannot be carried,
        // and go as nulls rather than as empty blobs the server would take
        // for values.
        col.nulls.buffer[i] = 1;
        // Reported as success, so a blob column does not stop the other columns from being copied.
        return kvp::S_OK;
      default:
        return kFail;
    }
  }

  // Starts at 0, unlike the keyword provider's count: whoever creates the object has to call
  // AddRef before Release can be used.
  std::atomic<std::uint32_t> refs_{0};
  // Owned by the object and exchanged through replace alone, apart from the first assignment in
  // read.
  ZephResultSet* set_ = nullptr;
};

}  // namespace

// Frees from the inside out: the contents of each column, then the column sequence, then the set.
// Null is accepted.
void free_result_set(ZephResultSet* set) {
  if (!set) return;
  for (std::uint32_t i = 0; set->columns.buffer && i < set->columns.length; ++i) free_column(set->columns.buffer[i]);
  free_sequence(set->columns);
  zfree(set);
}

}  // namespace kvvm::zeph

using kvvm::zeph::CKV_ZephResultSet;

extern "C" {

// On success the caller receives the one reference taken here. After a failure *out is null.
kvp::HRESULT ZephResultSet_read(IKV_ResultSet** out, ZephStream* stream) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!stream) return kvp::E_INVALIDARG;
  auto* made = new (std::nothrow) CKV_ZephResultSet();
  if (!made) return kvp::E_OUTOFMEMORY;
  made->AddRef();
  const kvp::HRESULT hr = made->read(stream);
  if (hr < 0) {
    // The last reference: the adapter is deleted, and the columns read so far go with it.
    made->Release();
    return hr;
  }
  *out = made;
  return 0;
}

// Needs a set and at least one destination. When both are given, the writer is used and the stream
// stays untouched.
kvp::HRESULT ZephResultSet_write(IKV_ResultSet* set, ZephStream* stream, kvvm::zeph::ZephResultSetWriter* writer) {
  using namespace kvvm::zeph;
  if (!set || (!stream && !writer)) return kvp::E_INVALIDARG;
  IKV_ResultSet* own = nullptr;
  CKV_ZephResultSet* adapter = nullptr;
  // Either branch leaves exactly one reference to the adapter: QueryInterface adds it here, AddRef
  // does so for a new one. The single Release at the end fits both.
  if (set->QueryInterface(CLSID_CKV_ZephResultSet, reinterpret_cast<void**>(&own)) >= 0 && own) {
    // The downcast rests on the convention that no other class answers to this identifier.
    adapter = static_cast<CKV_ZephResultSet*>(own);
  } else {
    adapter = new (std::nothrow) CKV_ZephResultSet();
    if (!adapter) return kvp::E_OUTOFMEMORY;
    adapter->AddRef();
    const kvp::HRESULT hr = adapter->take_over(set);
    if (hr < 0) {
      adapter->Release();
      return hr;
    }
  }
  const ZephResultSet* rs = adapter->set();
  // An adapter that was never filled has no set to write and gives E_FAIL.
  kvp::HRESULT hr = rs ? kvp::S_OK : kvp::E_FAIL;
  if (rs && writer) {
    hr = writer->write(rs);
  } else if (rs) {
    // Row count, column count and then the columns: the order in which the adapter's read takes
    // them.
    stream->writeULong(rs->rowCount);
    stream->writeULong(rs->columns.length);
    for (std::uint32_t i = 0; i < rs->columns.length; ++i) write_column(stream, rs->columns.buffer[i]);
    // The single writes are not checked one by one; the stream's error state is consulted once,
    // after the last column.
    if (stream->errorCode() != 0) hr = kvp::E_FAIL;
  }
  // Comes last because rs points into the adapter's content.
  adapter->Release();
  return hr;
}

}  // extern "C"

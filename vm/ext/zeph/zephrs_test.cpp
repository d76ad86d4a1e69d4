// Result sets between the runtime and the application server: a foreign
// result set written to the server's stream and read back, the column
// types it travels as, and the reading rules of the server's columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "base/valobj/valobj.h"
#include "base/values/values.h"
#include "vm/ext/kvresultset.h"
#include "vm/ext/zeph/testing/zeph_rows_testing.h"
#include "vm/ext/zeph/testing/zeph_stream_testing.h"
#include "vm/ext/zeph/zephrs.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "vm/dkv/smi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "platform/file/file.h"

namespace {

using namespace kvvm::zeph;

using zephtest::MemoryStream;

// A foreign result set: columns of a value type and width, rows of doubles
// or texts (nullopt for null).
struct Cell {
  // GetDouble and GetDecimal read this member, GetString only the other one. A cell of {} has
  // neither and is null to all three.
  std::optional<double> number;
  std::optional<std::u16string> text;
};
// The fixture holds the set by value, so AddRef and Release keep no count and Release destroys
// nothing. Rows and columns are numbered from 1.
class TableSet final : public IKV_ResultSet {
 public:
  struct Column {
    const char16_t* name;
    std::uint16_t type;
    // What it measures depends on the type: for the text columns 255 and 256 are lengths, while
    // the 2 of the price column comes back as a decimal's scale.
    std::int32_t width;
  };
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;

  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT GetRowCount(std::int32_t* out) override {
    *out = static_cast<std::int32_t>(rows.size());
    return 0;
  }
  kvp::HRESULT GetColumnCount(std::int32_t* out) override {
    *out = static_cast<std::int32_t>(columns.size());
    return 0;
  }
  // The two unnamed out parameters are left untouched, so a caller must not rely on them. A column
  // without a name succeeds with a null string, which leaves it to the writer to make one up.
  kvp::HRESULT GetColumnInfo(std::int32_t c, ISH_String** name, std::int32_t*, std::uint16_t* type,
                             std::int32_t* width, std::int32_t*) override {
    const Column& col = columns[static_cast<std::size_t>(c - 1)];
    *type = col.type;
    *width = col.width;
    *name = nullptr;
    return col.name ? CreateString(col.name, name) : 0;
  }
  // Turns the 1-based row and column into vector indexes without a range check: r must lie in 1 to
  // rows.size() and c in 1 to the row's cell count.
  const Cell& cell(std::int32_t r, std::int32_t c) { return rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]; }
  // A missing text is success with a null string, so a null value can be told from a failed call.
  kvp::HRESULT GetString(std::int32_t r, std::int32_t c, ISH_String** out) override {
    *out = nullptr;
    return cell(r, c).text ? CreateString(cell(r, c).text->c_str(), out) : 0;
  }
  // Dates and times are null whatever the cell holds, so the born column is written as nulls in
  // both rows.
  kvp::HRESULT GetDateTime(std::int32_t, std::int32_t, ISH_DateTime** out) override {
    *out = nullptr;
    return 0;
  }
  kvp::HRESULT GetDate(std::int32_t, std::int32_t, ISH_Date** out) override {
    *out = nullptr;
    return 0;
  }
  kvp::HRESULT GetTime(std::int32_t, std::int32_t, ISH_Time** out) override {
    *out = nullptr;
    return 0;
  }
  // A null cell gives 0 with isNull set to 1, never a leftover value in out.
  kvp::HRESULT GetDouble(std::int32_t r, std::int32_t c, double* out, std::int32_t* isNull) override {
    *isNull = cell(r, c).number ? 0 : 1;
    *out = cell(r, c).number.value_or(0);
    return 0;
  }
  kvp::HRESULT GetDecimal(std::int32_t r, std::int32_t c, ISH_Decimal** out) override {
    *out = nullptr;
    return cell(r, c).number ? CreateDecimalFromDouble(*cell(r, c).number, out) : 0;
  }
  kvp::HRESULT Reserved12(void*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT Reserved13(std::int32_t* out) override {
    *out = 1;
    return 0;
  }
};

// Hands the test the server's result set a writer is given.
class Capture final : public ZephResultSetWriter {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  // Copies what the tests check into vectors and strings, so the checks made after
  // ZephResultSet_write returns do not touch the server's set.
  kvp::HRESULT write(const ZephResultSet* set) override {
    types.clear();
    names.clear();
    nulls.clear();
    blobBytes.clear();
    for (std::uint32_t i = 0; i < set->columns.length; ++i) {
      const ZephColumn& c = set->columns.buffer[i];
      // One vector per column, one flag per row, where 1 marks a null. A column with an empty flag
      // sequence gives an empty vector.
      nulls.emplace_back(c.nulls.buffer, c.nulls.buffer + c.nulls.length);
      std::uint32_t bytes = 0;
      // Adds up the byte lengths of the column's items: two blobs of three bytes would give 6, and
      // items sent as null without data give 0.
      for (std::uint32_t r = 0; r < c.binaries.length; ++r) bytes += c.binaries.buffer[r].length;
      blobBytes.push_back(bytes);
      types.push_back(set->columns.buffer[i].sqlType);
      flags.push_back(set->columns.buffer[i].flags);
      names.push_back(set->columns.buffer[i].name);
      // Latches to true once a date column has its first row both flagged null and stored as 0.0.
      // Row 0 is read without a length check, so a date column needs at least one row here.
      nullDate = set->columns.buffer[i].sqlType == kSqlDate && set->columns.buffer[i].nulls.buffer[0] == 1 &&
                         set->columns.buffer[i].dates.buffer[0] == 0.0
                     ? true
                     : nullDate;
    }
    return 0;
  }
  std::vector<std::int32_t> types, flags;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> nulls;  // per column
  std::vector<std::uint32_t> blobBytes;           // per column
  bool nullDate = false;
};

// Puts a test allocator in place of the installed one for the length of each test and supplies the
// table the tests write. The calls structure is a member because its address is installed and has
// to stay valid until TearDown.
class ServerResultSets : public ::testing::Test {
 protected:
  void SetUp() override {
    // calloc hands out zero-filled blocks; the first argument is ignored.
    calls_.alloc = [](const char*, std::size_t bytes) { return std::calloc(1, bytes); };
    calls_.free = [](void* block) { std::free(block); };
    calls_.forward = nullptr;
    previous_ = install_orb_calls(&calls_);
    // Each entry is name, value type, width. Types 10, 6, 11, 12 and 5 travel as integer, text,
    // blob, date and decimal, and the two text widths sit on either side of the limit between
    // kSqlVarChar (255) and kSqlLongVarChar (256).
    table_.columns = {{u"id", 10, 4},      {u"city", 6, 255}, {nullptr, 6, 256},
                      {u"photo", 11, 0},   {u"born", 12, 0},  {u"price", 5, 2}};
    // 4294967295 is the largest unsigned 32-bit value and does not fit a signed one, so it
    // survives only if the column carries kUnsignedFlag. The second row is null everywhere but in
    // the third column.
    table_.rows = {{{4294967295.0, {}}, {{}, u"Zürich"}, {{}, u"x"}, {}, {}, {12.5, {}}},
                   {{{}, {}}, {{}, {}}, {{}, u"y"}, {}, {}, {{}, {}}}};
  }
  void TearDown() override { install_orb_calls(previous_); }

  OrbCalls calls_{};
  const OrbCalls* previous_ = nullptr;
  TableSet table_;
};

TEST_F(ServerResultSets, AForeignSetTravelsAsTheServersColumnTypes) {
  Capture capture;
  // With a writer given, the set goes to it and the stream may be null.
  ASSERT_EQ(ZephResultSet_write(&table_, nullptr, &capture), 0);
  EXPECT_EQ(capture.types, (std::vector<std::int32_t>{kSqlInteger, kSqlVarChar, kSqlLongVarChar, kSqlLongVarBinary,
                                                      kSqlDate, kSqlDecimal}));
  EXPECT_EQ(capture.flags[0], kUnsignedFlag);
  // The made-up name uses the column's 1-based position.
  EXPECT_EQ(capture.names[2], "col3") << "a column without a name";
  EXPECT_TRUE(capture.nullDate) << "a null date is all zeros with its null flag";
}

// An extension's rows through the runtime's result-set adapter: a long
// column and a blob column whose items hold bytes.
zephtest::NativeRows native_rows() {
  using zephtest::NativeRows;
  NativeRows rows;
  rows.columns = {{u"id", 2, 4}, {u"photo", 11, 0}};
  // The rows are (10, bytes) and (20, bytes). Both blobs hold three bytes, so nulls on the other
  // side come from the transfer and not from empty input.
  for (std::int32_t r = 1; r <= 2; ++r) rows.rows.push_back({NativeRows::number(r * 10), NativeRows::bytes({1, 2, 3})});
  return rows;
}

// The adapter is built on the address of native, so it is released while that local is still in
// scope.
TEST_F(ServerResultSets, AnotherAdaptersBlobColumnGoesAsNulls) {
  zephtest::NativeRows native = native_rows();
  IKV_ResultSet* rows = kvvm::ext::new_result_set_adapter(&native);
  ASSERT_NE(rows, nullptr);
  Capture capture;
  ASSERT_EQ(ZephResultSet_write(rows, nullptr, &capture), 0);
  ASSERT_EQ(capture.types, (std::vector<std::int32_t>{kSqlInteger, kSqlLongVarBinary}));
  EXPECT_EQ(capture.nulls[0], (std::vector<std::uint8_t>{0, 0}));
  // The rows' blob values cannot be read through IKV_ResultSet: every item
  // is null, none an empty value the server would take for data.
  EXPECT_EQ(capture.nulls[1], (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(capture.blobBytes[1], 0u);
  rows->Release();
}

TEST_F(ServerResultSets, AWrittenSetReadsBackWithItsValuesAndNulls) {
  MemoryStream stream;
  // The same stream is written and then read: reading starts at the first byte and leaves the
  // bytes in place for the comparison at the end.
  ASSERT_EQ(ZephResultSet_write(&table_, &stream, nullptr), 0);
  IKV_ResultSet* read = nullptr;
  ASSERT_EQ(ZephResultSet_read(&read, &stream), 0);
  ASSERT_NE(read, nullptr);
  std::int32_t rows = 0, columns = 0;
  read->GetRowCount(&rows);
  read->GetColumnCount(&columns);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 6);

  double v = 0;
  std::int32_t isNull = -1;
  EXPECT_EQ(read->GetDouble(1, 1, &v, &isNull), 0);
  EXPECT_EQ(v, 4294967295.0) << "an unsigned integer column";
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(read->GetDouble(2, 1, &v, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(v, 0.0);

  ISH_String* s = nullptr;
  ASSERT_EQ(read->GetString(1, 2, &s), 0);
  const char16_t* text = nullptr;
  s->GetText(&text);
  EXPECT_EQ(std::u16string(text), u"Zürich");
  s->Release();
  // The call succeeds although there is no string; only a wrong position or column type is an
  // error.
  EXPECT_EQ(read->GetString(2, 2, &s), 0);
  EXPECT_EQ(s, nullptr) << "a null string";

  ISH_Decimal* d = nullptr;
  ASSERT_EQ(read->GetDecimal(1, 6, &d), 0);
  ASSERT_NE(d, nullptr);
  double dv = 0;
  d->ToDouble(&dv);
  EXPECT_EQ(dv, 12.5);
  d->Release();

  ISH_String* name = nullptr;
  std::uint16_t type = 0;
  std::int32_t width = 0;
  // Null is passed for the two answers the test does not need.
  ASSERT_EQ(read->GetColumnInfo(6, &name, nullptr, &type, &width, nullptr), 0);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(width, 2) << "a decimal column answers its scale";
  name->Release();

  // Out of range, a type the operation does not read.
  const std::vector<std::pair<std::int32_t, std::int32_t>> outside = {{0, 1}, {3, 1}, {1, 0}, {1, 7}};
  // The set has rows 1 to 2 and columns 1 to 6, so these pairs step just past each end of both
  // ranges.
  for (auto [r, c] : outside) EXPECT_EQ(read->GetString(r, c, &s), kvp::E_INVALIDARG) << r << "," << c;
  // Values are not converted between types: the text column refuses GetDouble and the integer
  // column refuses GetString.
  EXPECT_EQ(read->GetDouble(1, 2, &v, &isNull), kvp::E_INVALIDARG);
  EXPECT_EQ(read->GetString(1, 1, &s), kvp::E_INVALIDARG);

  // Written again, a set read from the server goes back unchanged.
  MemoryStream again;
  ASSERT_EQ(ZephResultSet_write(read, &again, nullptr), 0);
  // Equal bytes cover what the getters above do not look at, such as flags, the made-up column
  // name and the blob and date columns.
  EXPECT_EQ(again.bytes, stream.bytes);
  read->Release();
}

TEST_F(ServerResultSets, ACutStreamIsAFailureWithNothingLeftBehind) {
  MemoryStream stream;
  ASSERT_EQ(ZephResultSet_write(&table_, &stream, nullptr), 0);
  // Cuts near the start, halfway and one byte before the end make the read fail with different
  // amounts already built.
  for (std::size_t cut : {std::size_t{3}, stream.bytes.size() / 2, stream.bytes.size() - 1}) {
    MemoryStream partial;
    partial.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    // Starts as a bogus non-null pointer, so finding null afterwards proves that a failed read
    // sets the out parameter itself.
    IKV_ResultSet* read = reinterpret_cast<IKV_ResultSet*>(1);
    EXPECT_LT(ZephResultSet_read(&read, &partial), 0) << cut;
    EXPECT_EQ(read, nullptr);
  }
  // Without the library's allocator nothing can be made.
  const OrbCalls none{nullptr, nullptr, nullptr};
  // A table with null entries is installed here, which differs from installing a null table: that
  // one selects the ORB client library's allocator.
  install_orb_calls(&none);
  IKV_ResultSet* read = nullptr;
  MemoryStream copy;
  // The complete bytes are used, so the missing allocator is the one cause left for a failure.
  copy.bytes = stream.bytes;
  EXPECT_LT(ZephResultSet_read(&read, &copy), 0);
  // Put back before none, a local whose address is installed, goes out of scope.
  install_orb_calls(&calls_);
}

TEST_F(ServerResultSets, ADecimalOfMoreDigitsThanADecimalHoldsIsRefused) {
  // One decimal column of two rows: 30 digits, then 31.
  MemoryStream stream;
  // The stream is built by hand in the order of the structures: row count, column count, flags,
  // width, scale, name, label, SQL type, then the one value sequence that type selects, and last
  // the null flags.
  stream.writeULong(2);
  stream.writeULong(1);
  for (std::int32_t word : {0, 31, 0}) stream.writeLong(word);
  stream.writeString("n", 1);
  stream.writeString("", 0);
  stream.writeLong(kSqlDecimal);
  stream.writeULong(2);
  // Two digits to a byte, so 15 bytes make 30 digits.
  const std::uint8_t thirty[] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90};
  // 16 bytes have 32 half-bytes; the leading 0xC is not a digit, which leaves 31.
  const std::uint8_t thirtyOne[] = {0xC1, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45,
                                    0x67, 0x89, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01};
  stream.writeOctets(thirty, sizeof thirty);
  stream.writeOctets(thirtyOne, sizeof thirtyOne);
  // A null-flag sequence of length zero is accepted, and the values then count as present.
  stream.writeULong(0);
  IKV_ResultSet* read = nullptr;
  // The long decimal does not fail the read. The limit applies when the value is fetched, so the
  // first row stays usable.
  ASSERT_EQ(ZephResultSet_read(&read, &stream), 0);
  ISH_Decimal* d = nullptr;
  ASSERT_EQ(read->GetDecimal(1, 1, &d), 0);
  ASSERT_NE(d, nullptr);
  d->Release();
  d = nullptr;
  EXPECT_EQ(read->GetDecimal(2, 1, &d), kvp::E_INVALIDARG);
  EXPECT_EQ(d, nullptr);
  read->Release();
}

// Without calls of its own the host takes the ORB client library's allocator.
TEST_F(ServerResultSets, TheShippedHostAllocatesFromTheOrbClientLibrary) {
  install_orb_calls(nullptr);
  MemoryStream stream;
  ASSERT_EQ(ZephResultSet_write(&table_, &stream, nullptr), 0);
  IKV_ResultSet* read = nullptr;
  ASSERT_EQ(ZephResultSet_read(&read, &stream), 0);
  std::int32_t rows = 0;
  read->GetRowCount(&rows);
  EXPECT_EQ(rows, 2);
  // Released before the test's calls return, so blocks from the ORB client library's allocator do
  // not end up in the test's free.
  read->Release();
  install_orb_calls(&calls_);
}

// The call's trace names the blob columns whose values were not carried.
using TracedResultSets = tdtest::SystemGroupTest;

// Starts from an empty set of no rows and no columns, because reading one through the codec is a
// short way to get a proper result-set object whose pointer can then be swapped.
TEST_F(TracedResultSets, TheTraceNamesTheBlobColumnsThatWereNotCarried) {
  // A result-set object: one read from the server, its rows replaced by an
  // extension's.
  MemoryStream in;
  in.writeULong(0);
  in.writeULong(0);
  kvvm::dkv::ZephValueCodec reader(s_, &in, nullptr);
  OT_DATA_NODE set{0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSET};
  ASSERT_EQ(reader.readValue(&set), 0);
  auto* object = ot_ptr<OB_OBJECT>(&set);
  // Field 1 holds the object's IKV_ResultSet pointer. The old set is released first, since
  // overwriting the field would lose its last known pointer.
  static_cast<IKV_ResultSet*>(ob_get_ptr_field(s_, object, 1))->Release();
  zephtest::NativeRows native = native_rows();
  ob_set_ptr_field(s_, object, 1, kvvm::ext::new_result_set_adapter(&native));

  char folder[] = "/tmp/kvzephrsXXXXXX";
  // mkdtemp replaces the X characters in place, which is why folder is a writable array.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string host = std::string(folder) + "/trace.log";
  kvvm::smi::Trace* trace = kvvm::smi::Trace::Create();
  ASSERT_NE(trace, nullptr);
  trace->AddRef();
  ASSERT_EQ(trace->SetOptions((u"DumpArgs=1,Log='" + kvp::file::from_host_path(host).value_or(u"") + u"'").c_str()),
            0);
  MemoryStream out;
  kvvm::dkv::ZephValueCodec writer(s_, &out, trace);
  EXPECT_EQ(writer.writeValue(&set), 0);
  // The options are cleared and the trace released before the log is read back.
  trace->SetOptions(u"");
  trace->Release();
  std::ifstream file(host, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text;  // the UTF-16 log's low bytes
  // Keeps every second byte, starting with the first. That is enough to search for ASCII text.
  for (std::size_t i = 0; i < bytes.size(); i += 2) text += bytes[i];
  EXPECT_NE(text.find("Write ResultSet: column(2) photo: blob values not carried, sent as NULL"), std::string::npos)
      << text;
  // The id column was carried, so the trace must not mention it.
  EXPECT_EQ(text.find("column(1)"), std::string::npos) << text;
  std::remove(host.c_str());
  // rmdir removes only an empty directory, so the log has to be deleted first.
  rmdir(folder);
  // Destroyed while native is still alive, because the object holds the adapter built on it.
  object->destroy(1, 1);
}

}  // namespace

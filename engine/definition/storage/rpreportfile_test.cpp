/*
 * Checks how report rows, definitions, nested data and OLE bytes are written to storages and read
 * back. Helpers build byte images by hand and move them through in-memory storages, so that the
 * written layout is compared byte for byte and damaged images can be offered to the readers. A
 * recording services object, installed for one scope, stands in for the instance layer and
 * supplies the children, drop-downs, nested reports and OLE objects that a save walks through.
 * Later tests compile whole definitions and pass them through the binary form, the source text and
 * the storage record. Storages, streams and readers are handed out as raw pointers, so a test
 * releases what it opened, and a services or binary form override has to be put back before the
 * next test runs.
 */
#include "engine/definition/storage/rpreportfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/decimal/shdec.h"
#include "engine/binary/rpbin.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/util/rphelpers.h"
#include "platform/file/scratch_drive.h"

namespace {

using namespace kvp;
using kvp::testing::ScratchDrive;
using Bytes = std::vector<std::uint8_t>;

// The instance layer as these tests need it: a full-state mark that is kept,
// and a record of the calls.
class RecordingServices final : public RPReportStoreServices {
 public:
  bool FullStateMark(const RPInstance*) override { return mark; }
  // Returning true tells the caller that the mark was kept. A full-state save depends on that:
  // with the shipped services, which cannot keep the mark, the same save returns -8. The counter
  // lets a test see that a writer both sets and clears the mark.
  bool SetFullStateMark(RPInstance*, bool on) override {
    mark = on;
    ++markChanges;
    return true;
  }
  // Finds a child by the pair of master instance and column. The key is the instance pointer, so a
  // test that loads into a second report has to register an entry for that report too, or its
  // drop-down column counts as having no child.
  bool DropDownChild(RPInstance* r, std::int32_t column, DropDown* out) override {
    for (const auto& d : dropDowns) {
      if (d.master != r || d.column != column) continue;
      *out = d.child;
      return true;
    }
    return false;
  }
  struct DropDownEntry {
    RPInstance* master;
    std::int32_t column;
    DropDown child;
  };
  std::vector<DropDownEntry> dropDowns;
  // Copies at most max entries into the caller's array and returns how many were copied, not how
  // many exist. Entries of other instances are passed over.
  std::int32_t OleObjects(RPInstance* r, OleObject* out, std::int32_t max) override {
    std::int32_t n = 0;
    for (const auto& o : ole)
      if (o.first == r && n < max) out[n++] = o.second;
    return n;
  }
  // Copies the bytes, so the record stays valid after the caller's buffer is gone. Objects that
  // the loader turns down never get here, which makes the length of oleRead the number of objects
  // accepted.
  bool SetOleData(RPInstance*, std::int32_t id, const void* bytes, std::uint32_t n) override {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    oleRead.push_back({id, Bytes(b, b + n)});
    return false;
  }
  std::vector<std::pair<RPInstance*, OleObject>> ole;
  std::vector<std::pair<std::int32_t, Bytes>> oleRead;
  // Notes the full-state flag of each refresh; 0 reports success. The vector therefore shows both
  // how many refreshes ran and which kind each one was.
  std::int16_t RefreshAfterLoad(RPInstance*, bool fullState) override {
    refreshed.push_back(fullState);
    return 0;
  }
  // The walk stops as soon as the visitor returns false. One parent may list the same name twice,
  // and cycles between parents are possible; ending such a walk is the job of the code that
  // visits.
  void ForEachChildReport(RPInstance* r, ChildVisit visit, void* arg) override {
    for (const auto& c : children)
      if (c.parent == r && !visit(arg, c.name, c.child)) return;
  }
  struct Child {
    RPInstance* parent;
    const char16_t* name;
    RPInstance* child;
  };
  std::vector<Child> children;
  // A holder belongs to one row of one buffer, so the same report can be asked about for many rows
  // and answer for a single one. As in OleObjects, the result is the number of holders copied and
  // max bounds the array.
  std::int32_t NestedReports(RPInstance* r, std::int32_t buffer, std::int32_t row, Nested* out,
                             std::int32_t max) override {
    std::int32_t n = 0;
    for (const auto& e : nested)
      if (e.master == r && e.buffer == buffer && e.row == row && n < max) out[n++] = e.holder;
    return n;
  }
  struct NestedEntry {
    RPInstance* master;
    std::int32_t buffer;
    std::int32_t row;
    Nested holder;
  };
  std::vector<NestedEntry> nested;
  // When true, the rows being read count as crosstab source rows that are loaded for a save, and
  // CrosstabRowsRead must not be called for them.
  bool CrosstabSourceMark(const RPInstance*) override { return crosstabSource; }
  void CrosstabRowsRead(RPInstance*) override { ++crosstabsBuilt; }
  bool mark = false;
  int markChanges = 0;
  std::vector<bool> refreshed;
  bool crosstabSource = false;
  int crosstabsBuilt = 0;
};

class ServicesScope {
 public:
  // The setter returns the services that were installed before, and the destructor puts them back.
  // A test that ends early through an ASSERT still restores them, because the scope object is
  // destroyed on return.
  ServicesScope() { old_ = rpSetReportStoreServices(&services); }
  ~ServicesScope() { rpSetReportStoreServices(old_); }
  RecordingServices services;

 private:
  RPReportStoreServices* old_;
};

// Wraps a new in-memory compound storage in the report storage interface. The caller owns the
// result and releases it. EXPECT is used because GoogleTest's ASSERT macros only work in functions
// that return void.
RPStorage* memory_storage() {
  IStorage* s = nullptr;
  EXPECT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &s), S_OK);
  RPStorage* w = nullptr;
  EXPECT_EQ(RPWinStorage::Create(s, 1, &w), S_OK);
  return w;
}

// Creates the stream or replaces one of the same name: some tests write a good image and later a
// damaged one under one name. An empty image still leaves a stream, just one without bytes. A
// failed ASSERT leaves only this helper, not the test that called it.
void put_stream(RPStorage* s, const char16_t* name, const Bytes& b) {
  RPStream* st = nullptr;
  ASSERT_EQ(s->CreateStream(name, RP_STG_CREATE, 0, 0, &st), S_OK);
  std::uint32_t done = 0;
  if (!b.empty()) {
    ASSERT_EQ(st->Write(b.data(), static_cast<std::uint32_t>(b.size()), &done), S_OK);
  }
  st->Release();
}

// A stream that cannot be opened gives the single byte 0xEE, which keeps a missing stream apart
// from an empty one, whose result has no bytes. Tests compare with Bytes{0xEE} to show that
// nothing was written under a name. Reading goes on in 4096-byte pieces until a read delivers
// nothing.
Bytes get_stream(RPStorage* s, const char16_t* name) {
  RPStream* st = nullptr;
  if (FAILED(s->OpenStream(name, nullptr, RP_STG_READ, 0, &st))) return {0xEE};
  Bytes out;
  std::uint8_t buf[4096];
  std::uint32_t got = 0;
  do {
    if (FAILED(st->Read(buf, sizeof buf, &got))) break;
    out.insert(out.end(), buf, buf + got);
  } while (got);
  st->Release();
  return out;
}

// Low byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// High byte first, for images that announce the other byte order: 0x01020304 becomes 01 02 03 04.
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_raw(Bytes& b, const void* p, std::size_t n) {
  b.insert(b.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
}
// One column record is 530 bytes: 262 name units (524 bytes), a 4-byte length, the type and the
// decimals. The type byte thus sits at offset 528, which later tests use to damage it. A name
// fills at most 261 units, so the last one stays 0 even for a longer name.
void put_record(Bytes& b, const std::u16string& name, std::uint32_t length, std::uint8_t type, std::uint8_t dec) {
  for (std::size_t i = 0; i < 262; ++i) put16(b, i < name.size() && i < 261 ? name[i] : 0);
  put32(b, length);
  b.push_back(type);
  b.push_back(dec);
}
// Gives the 12 bytes before the column records: DAT, three version digits, the byte order, a zero
// and the column count. header("110", 6) ends in 06 00 00 00; with a nonzero order the count is
// written as 00 00 00 06. The count includes column 0, so a table of five columns passes 6.
Bytes header(const char* version, std::uint32_t columns, std::uint8_t order = 0) {
  Bytes b = {'D', 'A', 'T'};
  b.insert(b.end(), version, version + 3);
  b.push_back(order);
  b.push_back(0);
  if (order) put32be(b, columns);
  else put32(b, columns);
  return b;
}

// One stored stream and the reader it should lead to. ansi is 1 for the 8-bit reader, 0 for the
// Unicode reader, and -1 where no reader may come back.
struct Choice {
  const char* what;
  const char16_t* stream;
  Bytes content;
  const char16_t* asked;  // null: by storage info
  HRESULT hr;
  std::int32_t ansi;
};

// The version found in a stream decides between the 8-bit and the Unicode reader. Without an asked
// name the choice rests on FSInfo or object; with one it rests on the header of that data stream.
// A cut object header gives the 8-bit reader, while a data header of 11 bytes, one short of the
// full 12, gives the Unicode reader even though its digits say 080.
TEST(ReportFile, TheReaderIsChosenByTheStoredVersions) {
  Bytes fs99(132, 0), fs120(132, 0);
  fs99[0] = 132;
  fs99[2] = 99;
  fs120[0] = 132;
  fs120[2] = 120;
  const Bytes krp1200 = {'K', 'R', 'P', '1', '2', '0', '0', 0, 1, 0, 0, 0};
  const Bytes krp0999 = {'K', 'R', 'P', '0', '9', '9', '9', 0, 1, 0, 0, 0};
  Choice cases[] = {
      {"FSInfo 99 beside a current binary form", u"FSInfo", fs99, nullptr, S_OK, 1},
      {"FSInfo 120", u"FSInfo", fs120, nullptr, S_OK, 0},
      {"object header 0999", u"object", krp0999, nullptr, S_OK, 1},
      {"object header 1200", u"object", krp1200, nullptr, S_OK, 0},
      {"object header cut", u"object", {'K', 'R', 'P', '1'}, nullptr, S_OK, 1},
      {"neither stream", u"other", krp1200, nullptr, E_FAIL, -1},
      {"data 110", u"data", header("110", 1), u"data", S_OK, 0},
      {"data 080", u"data", {'D', 'A', 'T', '0', '8', '0', 0, 0, 1, 0, 0, 0}, u"data", S_OK, 1},
      {"data header of 11 bytes", u"data", {'D', 'A', 'T', '0', '8', '0', 0, 0, 1, 0, 0}, u"data", S_OK, 0},
      {"data stream missing", u"other", header("080", 1), u"data", E_FAIL, -1},
  };
  for (const Choice& c : cases) {
    RPStorage* s = memory_storage();
    put_stream(s, c.stream, c.content);
    // The old FSInfo case also gets an object stream of version 1200, which alone would select the
    // Unicode reader. The expected answer is still the 8-bit one, so FSInfo takes precedence over
    // object.
    if (c.ansi == 1 && c.stream == std::u16string(u"FSInfo")) put_stream(s, u"object", krp1200);
    // The pointer starts as a value that is neither null nor usable. On failure the call has to
    // overwrite it with null; a function that merely left it alone would fail the check below.
    RPZQRFile* file = reinterpret_cast<RPZQRFile*>(0x10);
    const HRESULT hr = c.asked ? rpReadDataStreamInfo(s, c.asked, &file) : rpReadStorageInfo(s, &file);
    EXPECT_EQ(hr, c.hr) << c.what;
    if (c.ansi < 0) {
      EXPECT_EQ(file, nullptr) << c.what;
    } else {
      ASSERT_NE(file, nullptr) << c.what;
      EXPECT_EQ(file->IsAnsi(), c.ansi) << c.what;
      // A result of 0 shows that the caller held the only reference to the new reader.
      EXPECT_EQ(file->Release(), 0);
    }
    s->Release();
  }
  RPZQRFile* none = nullptr;
  EXPECT_EQ(rpReadStorageInfo(nullptr, &none), E_FAIL);
}

// A grid of char, number, decimal, date-time and long columns.
struct Orders : TestTable {
  // Column 0 belongs to the table itself, so the five columns given here are numbered 1 to 5 and
  // the names go into cols[i + 1]. Item positions in the tests, such as GetItem(0, 1) for the
  // name, count the same way.
  Orders()
      : TestTable({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_DECIMAL, false, 2}, {RP_TYPE_DATETIME}, {RP_TYPE_LONG}}) {
    static const char16_t* names[] = {u"name", u"price", u"amount", u"placed", u"qty"};
    for (int i = 0; i < 5; ++i) cols[i + 1].name = Text(names[i]);
  }
  // A full-state load keeps the rows' nested storage.
  ~Orders() { rpReleaseReportStorage(r()); }
  // The value starts out zeroed, so all 16 bytes are defined before the conversion; the tests
  // compare and write decimals as raw bytes.
  SHDEC Dec(const char16_t* text) {
    SHDEC d{};
    shAsciiToDec(&d, text);
    return d;
  }
};

// Builds the expected stream by hand from the header, six column records, the row count and one
// row, then compares it with the written one. In a row each value follows its own 4-byte length,
// and 0xFFFFFFFF in place of a length means null.
TEST(ReportFile, ADataStreamIsWrittenFieldByField) {
  Orders t;
  ASSERT_TRUE(t.made);
  std::u16string longName(300, u'x');
  // Index 260 is the last of the 261 characters that a record can hold, so the E must survive the
  // cut, and everything after it must not.
  longName[260] = u'E';
  t.cols[1].name = t.Text(longName);
  const SHDEC dec = t.Dec(u"-12.50");
  const SHTime when = TestTime(2024, 2, 29, 13, 45, 7, 123456);
  const double price = 1.5;
  ASSERT_EQ(t.AddRow({t.Text(u"ab"), t.Value(price), t.Value(dec), t.Value(when), nullptr}), 0);

  RPStorage* s = memory_storage();
  RPStream* st = nullptr;
  ASSERT_EQ(s->CreateStream(u"data", RP_STG_CREATE, 0, 0, &st), S_OK);
  RPDataBuffer* b = t.primary();
  ASSERT_EQ(rpWriteDataStream(st, nullptr, t.r(), b->rows, b->rowCount, RP_BUFFER_PRIMARY), 0);
  st->Release();

  Bytes want = header("110", 6);
  // Column 0 gets a record like the others, with an empty name, which is why the header announces
  // six columns for a table of five.
  put_record(want, u"", 26, 17, 0);
  put_record(want, longName.substr(0, 261), 21, RP_TYPE_CHAR, 0);
  put_record(want, u"price", 8, RP_TYPE_NUMBER, 0);
  put_record(want, u"amount", 8, RP_TYPE_DECIMAL, 2);
  put_record(want, u"placed", 8, RP_TYPE_DATETIME, 0);
  put_record(want, u"qty", 8, RP_TYPE_LONG, 0);
  put32(want, 1);           // one row
  put32(want, 0xFFFFFFFF);  // row header without the full-state mark
  // Text lengths count bytes and include the closing zero: "ab" takes 3 units of 2 bytes, 6 in
  // all.
  put32(want, 6);
  put16(want, 'a');
  put16(want, 'b');
  put16(want, 0);
  put32(want, 8);
  put_raw(want, &price, 8);
  put32(want, 16);
  put_raw(want, &dec, 16);
  put32(want, 12);
  put_raw(want, &when, 12);
  put32(want, 0xFFFFFFFF);  // null long
  const Bytes got = get_stream(s, u"data");
  EXPECT_EQ(got, want);
  // The name is cut to 261 characters, the 262nd unit always 0.
  ASSERT_GT(got.size(), 12u + 530 + 524);
  // The second record starts at 12 + 530. Name unit 260 lies at byte 520 of it and unit 261 at
  // byte 522.
  EXPECT_EQ(got[12 + 530 + 520], 'E');
  EXPECT_EQ(got[12 + 530 + 522], 0);
  s->Release();
}

// A stream that counts the writes it receives.
class CountingStream final : public IStream {
 public:
  std::vector<std::uint32_t> writes;
  std::uint64_t size = 0;
  // No other interface is offered, and the out pointer is cleared as COM asks of a failed query.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so references are not counted and Release destroys
  // nothing. It has to outlive the stream wrapped around it.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  HRESULT Read(void*, std::uint32_t, std::uint32_t* done) override {
    *done = 0;
    return S_FALSE;
  }
  // Keeps the size of each write and drops the bytes. Reporting all of them as done means that the
  // sizes seen are the ones the writer chose, not the result of repeated partial writes.
  HRESULT Write(const void*, std::uint32_t n, std::uint32_t* done) override {
    writes.push_back(n);
    size += n;
    *done = n;
    return S_OK;
  }
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

// Small fields must be gathered into full 64000-byte writes, with only the last one allowed to be
// shorter. The final piece comes out by the time the stream is released, so the counts are looked
// at after that.
TEST(ReportFile, StreamsGoOutIn64000ByteWrites) {
  Orders t;
  // A row takes 70 bytes: 4 for its header, 4 + 38 for the text, 4 + 8 for the number and 3 * 4
  // for the nulls. 3000 rows make 210000 bytes, and with the 3192 bytes of header and records and
  // the row count that is 213196, enough for three full writes and a remainder.
  for (int i = 0; i < 3000; ++i) ASSERT_GE(t.AddRow({t.Text(u"some text of a row"), t.Value(1.0 * i)}), 0);
  CountingStream counting;
  RPStream* st = nullptr;
  ASSERT_EQ(RPWinStream::Create(&counting, 0, &st), S_OK);
  RPDataBuffer* b = t.primary();
  ASSERT_EQ(rpWriteDataStream(st, nullptr, t.r(), b->rows, b->rowCount, RP_BUFFER_PRIMARY), 0);
  st->Release();
  ASSERT_GE(counting.writes.size(), 3u);
  for (std::size_t i = 0; i + 1 < counting.writes.size(); ++i) EXPECT_EQ(counting.writes[i], 64000u) << i;
  EXPECT_LE(counting.writes.back(), 64000u);
}

// Compares values by their bytes, after checking that both sides agree on which items are null. A
// failed ASSERT here returns to the caller, which then goes on with its own checks.
void check_rows_equal(Orders& a, Orders& b) {
  ASSERT_EQ(a.primary()->rowCount, b.primary()->rowCount);
  for (std::int32_t i = 0; i < a.primary()->rowCount; ++i) {
    void* const* x = rpRowItems(a.primary()->Row(i));
    void* const* y = rpRowItems(b.primary()->Row(i));
    for (int c = 1; c <= 5; ++c) {
      ASSERT_EQ(x[c] == nullptr, y[c] == nullptr) << i << ' ' << c;
      if (!x[c]) continue;
      // The byte count follows the column: text takes its units plus the closing zero, times 2;
      // the number has 8 bytes, the decimal 16, the date-time 12 and the long 4. A new column type
      // in Orders needs its size here.
      const std::size_t n = c == 1 ? 2 * (std::char_traits<char16_t>::length(static_cast<const char16_t*>(x[c])) + 1)
                            : c == 4 ? 12 : c == 5 ? 4 : c == 3 ? 16 : 8;
      EXPECT_EQ(std::memcmp(x[c], y[c], n), 0) << i << ' ' << c;
    }
  }
}

// Saves a full state with nulls, an empty text, original values and a deleted row, then loads it
// into a second table. The empty text in row 1 and the null text in row 0 must stay different.
// Both file kinds go through the same save and load calls and differ only in how the root is
// created.
TEST(ReportFile, RowsAndOriginalsComeBackFromOwnAndCompoundFiles) {
  ScratchDrive drive;
  ServicesScope scope;
  Orders t;
  const SHDEC neg = t.Dec(u"-1234567.89");
  ASSERT_GE(t.AddRow({nullptr, t.Value(2.0), t.Value(neg), t.Value(TestTime(2023, 12, 31, 23, 59, 59, 999999)),
                      t.Value(std::int32_t{-7})}), 0);
  ASSERT_GE(t.AddRow({t.Text(u""), nullptr, nullptr, nullptr, t.Value(std::int32_t{3})}), 0);
  ASSERT_GE(t.AddRow({t.Text(u"\u00e9t\u00e9"), t.Value(-0.25), t.Value(t.Dec(u"0.01")), nullptr, nullptr}), 0);
  // Row 1 keeps an original price (null) and an original name.
  ASSERT_EQ(t.primary()->ReplaceItem(1, 2, t.Value(9.0)), 1);
  // The name replaced here was an empty text, not null. Its original must therefore come back as
  // an empty string, whereas the price's original must come back as present and null.
  ASSERT_EQ(t.primary()->ReplaceItem(1, 1, t.Text(u"new")), 1);
  // One deleted row.
  ASSERT_EQ(t.table.deleteBuffer->CreateRowArray(), 0);
  ASSERT_TRUE(rpBufferSetItem(t.r(), RP_BUFFER_DELETE, 0, 1, t.Text(u"gone")));

  // The source table is reused for both passes, so the second pass also shows that the first save
  // left its rows, originals and deleted row in place.
  for (bool compound : {false, true}) {
    SCOPED_TRACE(compound ? "compound file" : "own format");
    const char16_t* path = compound ? u"C:\\r.stg" : u"C:\\r.zqr";
    RPStorage* root = nullptr;
    if (compound) {
      ASSERT_EQ(rpStgCreateFile(path, RP_STG_CREATE, 0, &root), S_OK);
    } else {
      IStorage* s = nullptr;
      ASSERT_EQ(KVStgCreateDocfile(path, RP_STG_CREATE, 0, &s), S_OK);
      ASSERT_EQ(RPWinStorage::Create(s, 1, &root), S_OK);
    }
    // Reset in each pass because the services object outlives the loop; otherwise the second pass
    // would count 8.
    scope.services.markChanges = 0;
    ASSERT_EQ(rpSaveDataStreams(root, t.r(), true), 0);
    EXPECT_EQ(scope.services.markChanges, 4);  // set and cleared around each of the two writers
    EXPECT_EQ(get_stream(root, u"data_filtered"), Bytes{0xEE});  // no filtered rows, no stream
    // The root is committed before it is released, and only then does the file get opened again by
    // its path for reading.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();

    Orders back;
    // The delete buffer gets its row array before rows are put into it, as was done for the source
    // table above.
    ASSERT_EQ(back.table.deleteBuffer->CreateRowArray(), 0);
    RPZQRFile* file = nullptr;
    ASSERT_EQ(rpReadDataInfo(path, u"data", &file), S_OK);
    EXPECT_EQ(file->IsAnsi(), 0);
    ASSERT_EQ(rpStgOpenFile(path, nullptr, RP_STG_FILE_READ, nullptr, 0, &root), S_OK);
    // Cleared so that exactly one refresh, with the full-state flag set, is seen for this pass.
    scope.services.refreshed.clear();
    EXPECT_EQ(rpLoadDataStreams(file, root, back.r(), true), 0);
    EXPECT_EQ(scope.services.refreshed, std::vector<bool>{true});
    root->Release();
    file->Release();

    check_rows_equal(t, back);
    RPDataBuffer* p = back.primary();
    // Row ids and row statuses travel only with a full state; a save without it writes 0xFFFFFFFF
    // in place of the row header.
    EXPECT_EQ(p->RowId(2), t.primary()->RowId(2));
    EXPECT_EQ(p->Header(1)->status, t.primary()->Header(1)->status);
    EXPECT_TRUE(p->HasOriginal(1, 2));
    EXPECT_EQ(p->Original(1, 2), nullptr);  // the original price was null
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p->Original(1, 1))), u"");
    EXPECT_FALSE(p->HasOriginal(0, 1));
    ASSERT_EQ(back.table.deleteBuffer->rowCount, 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(back.table.deleteBuffer->GetItem(0, 1))), u"gone");
  }
}

// One good image is written once and then damaged in many ways. A reader answers 0 or -8, and a
// refused column layout must leave the target without rows. After that come hand-built images of
// the other byte order and of older versions.
TEST(ReportFile, ReadersRefuseStreamsThatDoNotFit) {
  Orders t;
  ASSERT_GE(t.AddRow({t.Text(u"ab"), t.Value(1.0)}), 0);
  RPStorage* s = memory_storage();
  RPStream* st = nullptr;
  ASSERT_EQ(s->CreateStream(u"data", RP_STG_CREATE, 0, 0, &st), S_OK);
  ASSERT_EQ(rpWriteDataStream(st, nullptr, t.r(), t.primary()->rows, 1, RP_BUFFER_PRIMARY), 0);
  st->Release();
  const Bytes good = get_stream(s, u"data");

  // Puts an image into a storage of its own and reads it with the chosen reader, so one damaged
  // case cannot affect the next. The caller supplies a fresh table for the same reason.
  auto read = [&](const Bytes& image, TestTable& into, bool ansi = false) {
    RPStorage* m = memory_storage();
    put_stream(m, u"data", image);
    RPStream* in = nullptr;
    EXPECT_EQ(m->OpenStream(u"data", nullptr, RP_STG_READ, 0, &in), S_OK);
    RPZQRFile* file = nullptr;
    if (ansi) RPAnsiZQRFile::Create(&file);
    else RPUnicodeZQRFile::Create(&file);
    const std::int16_t r = file->ReadDataStream(in, into.r(), nullptr, m, RP_BUFFER_PRIMARY);
    file->Release();
    in->Release();
    m->Release();
    return r;
  };
  {
    Orders ok;
    EXPECT_EQ(read(good, ok), 0);
    EXPECT_EQ(ok.primary()->rowCount, 1);
  }
  {
    // One column more than the report: refused before any row.
    TestTable wider({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_DECIMAL, false, 2}, {RP_TYPE_DATETIME},
                     {RP_TYPE_LONG}, {RP_TYPE_LONG}});
    EXPECT_EQ(read(good, wider), -8);
    EXPECT_EQ(wider.primary()->rowCount, 0);
  }
  // Each case changes a single byte. The good image has 3234 bytes and ends with the text (4 + 6),
  // the number (4 + 8) and three nulls of 4. Counting back 12 + 8 + 4 from the end finds the low
  // byte of the number's length, and another 6 + 4 finds that of the text. The row count begins at
  // 12 + 6 * 530 = 3192, so 0xFF there claims 255 rows.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"a column of another type", 12 + 2 * 530 + 528, RP_TYPE_LONG},
      {"a text of odd length", good.size() - 3 * 4 - 8 - 4 - 6 - 4, 5},
      {"a number of 9 bytes", good.size() - 3 * 4 - 8 - 4, 9},
      {"a row count beyond the stream", 12 + 6 * 530, 0xFF},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    Orders into;
    EXPECT_EQ(read(bad, into), -8) << c.what;
  }
  // Every cut and every byte changed: read or refused, never outside the stream.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    // The loop stops before the full length, so each image offered lacks at least one byte and has
    // to be refused, an empty stream included.
    Orders into;
    EXPECT_EQ(read(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), into), -8) << cut;
  }
  // Steps of 37 bytes keep the walk through header and column records short; from the row count at
  // 3192 on, each byte is tried. A changed name or value byte may still give a readable stream, so
  // 0 is accepted as well as -8.
  for (std::size_t at = 0; at < good.size(); at += (at < 12 + 6 * 530 ? 37 : 1)) {
    for (std::uint8_t v : {0x00, 0x7F, 0xFF}) {
      Bytes bad = good;
      bad[at] = v;
      Orders into;
      // Odd offsets go to the 8-bit reader and even ones to the Unicode reader. The step of 37 is
      // odd, so both readers also meet damage in the header and the records.
      const std::int16_t r = read(bad, into, at % 2 == 1);
      EXPECT_TRUE(r == 0 || r == -8) << at;
    }
  }

  // The other byte order: the column count, the counts and the values are reversed.
  TestTable longs({{RP_TYPE_LONG}});
  // The order byte is 1, so header writes the column count high byte first. put_record still
  // writes its length low byte first, and the read is expected to succeed with that; the row
  // count, the row header, the value length and the value are reversed.
  Bytes swapped = header("110", 2, 1);
  put_record(swapped, u"", 26, 17, 0);
  put_record(swapped, u"", 8, RP_TYPE_LONG, 0);
  put32be(swapped, 1);
  put32be(swapped, 0xFFFFFFFF);
  put32be(swapped, 4);
  put32be(swapped, 0x01020304);
  EXPECT_EQ(read(swapped, longs), 0);
  ASSERT_EQ(longs.primary()->rowCount, 1);
  EXPECT_EQ(*static_cast<std::int32_t*>(longs.primary()->GetItem(0, 1)), 0x01020304);

  // Older layouts: short Unicode records (80); 8-bit records of version 61 with
  // 8-bit text; an old decimal below version 105.
  TestTable mixed({{RP_TYPE_CHAR}, {RP_TYPE_DECIMAL}});
  // The item lengths are set to the ones that the hand-written records carry, 21 for the text and
  // 8 for the decimal.
  mixed.cols[1].itemLength = 21;
  mixed.cols[2].itemLength = 8;
  // A record of this version has 41 name units, so it takes 82 + 4 + 2 = 88 bytes instead of 530.
  // The reader must pick the record size from the version, or it would look for the row count in
  // the wrong place.
  Bytes v80 = header("080", 3);
  for (int c = 0; c < 3; ++c) {
    for (int u = 0; u < 41; ++u) put16(v80, 0);
    put32(v80, c == 0 ? 26 : c == 1 ? 21 : 8);
    v80.push_back(c == 0 ? 17 : c == 1 ? RP_TYPE_CHAR : RP_TYPE_DECIMAL);
    v80.push_back(0);
  }
  put32(v80, 1);
  put32(v80, 0xFFFFFFFF);
  put32(v80, 4);
  put16(v80, 'z');
  put16(v80, 0);
  // The magnitude is stored low byte first: 39 30 is 0x3039, or 12345. Below version 105 these 16
  // bytes have to be converted on reading and cannot be copied as they are.
  std::uint8_t old[16] = {1, 0, 2, 0, 0x39, 0x30};  // -123.45: sign, scale 2, magnitude 12345
  put32(v80, 16);
  put_raw(v80, old, 16);
  EXPECT_EQ(read(v80, mixed), 0);
  ASSERT_EQ(mixed.primary()->rowCount, 1);
  char16_t text[64];
  shDecToAscii(text, static_cast<SHDEC*>(mixed.primary()->GetItem(0, 2)));
  EXPECT_EQ(std::u16string(text), u"-123.45");

  TestTable ansi({{RP_TYPE_CHAR}});
  ansi.cols[1].itemLength = 21;
  // Names here are 262 single bytes, which makes a record of 268 bytes. The text value takes 4
  // bytes for three characters and the closing zero, and each byte must be widened to a character,
  // so 0xE9 arrives as U+00E9.
  Bytes v61 = header("061", 2);
  for (int c = 0; c < 2; ++c) {
    v61.insert(v61.end(), 262, 0);
    put32(v61, c == 0 ? 26 : 21);
    v61.push_back(c == 0 ? 17 : RP_TYPE_CHAR);
    v61.push_back(0);
  }
  put32(v61, 1);
  put32(v61, 0xFFFFFFFF);
  put32(v61, 4);
  v61.insert(v61.end(), {'c', 'a', 0xE9, 0});
  EXPECT_EQ(read(v61, ansi, true), 0);
  ASSERT_EQ(ansi.primary()->rowCount, 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ansi.primary()->GetItem(0, 1))), u"ca\u00e9");
  s->Release();
}

// Fills a buffer exactly to its capacity and then adds one more row. Setting an item in the row
// just past the end appends that row; setting one further out is refused.
TEST(ReportFile, BuffersGrowAsRowsArriveAtTheirEnd) {
  // In these cases the primary buffer grows by 100 rows, from 100 to 200 and from 1000 to 1100,
  // and the delete buffer by 20, from 10 to 30.
  struct Case {
    std::int32_t buffer;
    std::int32_t rows;
    std::int32_t capacity;
  } cases[] = {{RP_BUFFER_PRIMARY, 100, 200}, {RP_BUFFER_PRIMARY, 1000, 1100}, {RP_BUFFER_DELETE, 10, 30}};
  for (const Case& c : cases) {
    TestTable t({{RP_TYPE_LONG}});
    RPDataBuffer* b = t.table.BufferById(c.buffer);
    ASSERT_EQ(b->CreateRowArray(), 0);
    for (std::int32_t i = 0; i < c.rows; ++i) ASSERT_TRUE(rpBufferSetItem(t.r(), c.buffer, i, 1, nullptr));
    // Taken before the extra row, to show that the buffer was full and that this one row caused
    // the growth.
    const std::int32_t before = b->capacity;
    ASSERT_TRUE(rpBufferSetItem(t.r(), c.buffer, c.rows, 1, t.Value(std::int32_t{5})));
    EXPECT_EQ(before, c.rows) << c.rows;
    EXPECT_EQ(b->capacity, c.capacity) << c.rows;
    EXPECT_EQ(b->rowCount, c.rows + 1);
    EXPECT_FALSE(rpBufferSetItem(t.r(), c.buffer, c.rows + 5, 1, nullptr));  // no gaps
  }
}

// Covers single data entries in an existing file, the name table of child reports, and copies of
// whole data sets from one storage to another. The reader opened for the entries also serves the
// lookup reads and is released after them.
TEST(ReportFile, EntriesLookupsAndCopies) {
  ScratchDrive drive;
  ServicesScope scope;
  Orders t;
  ASSERT_GE(t.AddRow({t.Text(u"x"), t.Value(4.0)}), 0);
  RPStorage* root = nullptr;
  // The file is created and committed empty first, because saving an entry opens a file that
  // exists. The refused name has 42 characters, while a compound file entry holds at most 31.
  ASSERT_EQ(rpStgCreateFile(u"C:\\e.stg", RP_STG_CREATE, 0, &root), S_OK);
  ASSERT_EQ(root->Commit(0), S_OK);
  root->Release();

  // Entries: longer names than a compound file holds are refused; a name
  // written without underscores is found on the second try.
  EXPECT_EQ(rpSaveDataEntry(u"C:\\e.stg", t.r(), u"datanest_1_2_an_entry_name_too_long_for_it"), -8);
  EXPECT_EQ(rpSaveDataEntry(nullptr, t.r(), u"x"), -5);
  ASSERT_EQ(rpSaveDataEntry(u"C:\\e.stg", t.r(), u"datanest12"), 0);
  Orders back;
  RPZQRFile* file = nullptr;
  ASSERT_EQ(rpReadDataInfo(u"C:\\e.stg", u"datanest12", &file), S_OK);
  // The name asked for is datanest_1_2, but the file holds datanest12. The load succeeds only
  // through its second try without the underscores.
  EXPECT_EQ(rpLoadDataEntry(file, back.r(), u"C:\\e.stg", u"datanest_1_2"), 0);
  EXPECT_EQ(back.primary()->rowCount, 1);
  EXPECT_EQ(rpLoadDataEntry(file, back.r(), u"C:\\e.stg", u"missing"), -8);

  // Lookup tables: written and read back; a count beyond the stream builds nothing.
  kvstg_context* ctx = kvstg_begin(0);
  shhash* table = nullptr;
  RPStorage* m = memory_storage();
  // The image is a 4-byte count followed by entries of 86 bytes: 42 name units and one number
  // unit. Two entries give 4 + 2 * 86 = 176 bytes.
  Bytes lookup;
  put32(lookup, 2);
  for (const char* name : {"child_a", "child_b"}) {
    // The names have 7 characters and the rest of the 42 units is zero. The number comes from the
    // last letter, so child_a gets 1 and child_b gets 2.
    for (int u = 0; u < 42; ++u) put16(lookup, static_cast<std::uint16_t>(u < 7 ? name[u] : 0));
    put16(lookup, static_cast<std::uint16_t>(name[6] - 'a' + 1));
  }
  put_stream(m, u"rplookup", lookup);
  RPStream* in = nullptr;
  ASSERT_EQ(m->OpenStream(u"rplookup", nullptr, RP_STG_READ, 0, &in), S_OK);
  ASSERT_EQ(file->ReadLookup(in, ctx, &table), 1);
  in->Release();
  auto* b = static_cast<char16_t*>(shhash_search(table, u"child_b"));
  ASSERT_NE(b, nullptr);
  // A table entry keeps the layout of the stream: the name from unit 0 and its number right behind
  // the 42 name units.
  EXPECT_EQ(b[42], 2);
  RPStream* out = nullptr;
  ASSERT_EQ(m->CreateStream(u"copy", RP_STG_CREATE, 0, 0, &out), S_OK);
  ASSERT_EQ(rpWriteLookupStream(out, table), 0);
  out->Release();
  Bytes copy = get_stream(m, u"copy");
  // Only the size is compared, so the check does not depend on the order in which the table hands
  // out its entries.
  EXPECT_EQ(copy.size(), lookup.size());
  shhash_delete(table);
  // Together with the untouched middle bytes this makes the count 0x7F0000FF, far more entries
  // than the 172 bytes behind it can hold. The read has to refuse before it builds anything and
  // must set the table pointer to null.
  lookup[0] = 0xFF;
  lookup[3] = 0x7F;
  put_stream(m, u"rplookup", lookup);
  ASSERT_EQ(m->OpenStream(u"rplookup", nullptr, RP_STG_READ, 0, &in), S_OK);
  EXPECT_EQ(file->ReadLookup(in, ctx, &table), 0);
  EXPECT_EQ(table, nullptr);
  in->Release();
  file->Release();

  // Copies read the source first: a source without rows leaves a good
  // destination alone, and a new destination gets an empty data set.
  RPStorage* good = memory_storage();
  // The destination comes first in the copy calls and the source second. The bytes kept here serve
  // twice: to show that a failed copy did not touch them, and to compare with a copy that worked.
  ASSERT_EQ(rpSaveDataStreams(good, t.r(), false), 0);
  const Bytes rows = get_stream(good, u"data");
  RPStorage* empty = memory_storage();
  EXPECT_EQ(rpSaveDataCopyStg(good, empty, ctx, nullptr), -8);
  EXPECT_EQ(get_stream(good, u"data"), rows);
  RPStorage* dest = memory_storage();
  ASSERT_EQ(rpSaveDataCopyStg(dest, good, ctx, nullptr), 0);
  EXPECT_EQ(get_stream(dest, u"data"), rows);
  RPStorage* nested = nullptr;
  EXPECT_EQ(dest->OpenStorage(u"neststg", nullptr, RP_STG_READ, nullptr, 0, &nested), S_OK);
  if (nested) nested->Release();
  // The absent source makes the call fail with -8, yet the new destination file exists afterwards
  // and holds a data stream of four zero bytes, a row count of 0.
  EXPECT_EQ(rpSaveDataCopyFile(u"C:\\new.stg", u"C:\\absent.stg", ctx, nullptr), -8);
  ASSERT_EQ(rpStgOpenFile(u"C:\\new.stg", nullptr, RP_STG_FILE_READ, nullptr, 0, &root), S_OK);
  EXPECT_EQ(get_stream(root, u"data"), (Bytes{0, 0, 0, 0}));
  root->Release();
  dest->Release();
  empty->Release();
  good->Release();
  m->Release();
  kvstg_end(ctx);
}

// A nested report's rows go into a stream of the neststg storage whose name is made from the
// master row, the holder's number and its path. Loading builds the same name again, so writer and
// reader have to agree on each part.
TEST(ReportFile, NestedReportsKeepTheirRowsPerMasterRow) {
  ScratchDrive drive;
  ServicesScope scope;
  Orders master;
  ASSERT_GE(master.AddRow({master.Text(u"first")}), 0);
  ASSERT_GE(master.AddRow({master.Text(u"second")}), 0);
  TestTable items({{RP_TYPE_LONG}});
  ASSERT_GE(items.AddRow({items.Value(std::int32_t{11})}), 0);
  ASSERT_GE(items.AddRow({items.Value(std::int32_t{12})}), 0);
  scope.services.nested = {{master.r(), RP_BUFFER_PRIMARY, 1, {3, items.r(), u"emp", nullptr, false, nullptr, 0}}};
  RPStorage* s = memory_storage();
  ASSERT_EQ(rpSaveDataStreams(s, master.r(), false), 0);
  RPStorage* nest = nullptr;
  ASSERT_EQ(s->OpenStorage(u"neststg", nullptr, RP_STG_READ, nullptr, 0, &nest), S_OK);
  // The holder sits on row 1 with number 3 and path emp. The row is counted from 1 in the name,
  // which gives datanest_2_3_emp.
  const Bytes written = get_stream(nest, u"datanest_2_3_emp");
  EXPECT_GT(written.size(), 12u);

  TestTable back({{RP_TYPE_LONG}});
  RPZQRFile* reader = nullptr;
  RPUnicodeZQRFile::Create(&reader);
  // The last two arguments are the holder's number and the master row counted from 0, so 3 and 1
  // lead to the stream written above.
  EXPECT_EQ(rpLoadNestedData(reader, nest, back.r(), u"emp", nullptr, 3, 1), 0);
  ASSERT_EQ(back.primary()->rowCount, 2);
  EXPECT_EQ(*static_cast<std::int32_t*>(back.primary()->GetItem(1, 1)), 12);
  EXPECT_EQ(scope.services.refreshed.size(), 1u);
  // A stream that an older writer named without underscores.
  put_stream(nest, u"datanest14emp", written);
  // Number 4 and row 0 give datanest_1_4_emp, which does not exist, and then datanest14emp, which
  // does. The row count stays 2 afterwards, so a load replaces the child's rows and does not add
  // to them.
  EXPECT_EQ(rpLoadNestedData(reader, nest, back.r(), u"emp", nullptr, 4, 0), 0);
  EXPECT_EQ(back.primary()->rowCount, 2);
  EXPECT_EQ(rpLoadNestedData(reader, nest, back.r(), u"emp", nullptr, 9, 0), -8);
  nest->Release();
  reader->Release();

  // Drop-down children keep their rows under their own names.
  TestTable codes({{RP_TYPE_CHAR}});
  ASSERT_GE(codes.AddRow({codes.Text(u"Y")}), 0);
  // The three numbers after the report become the name dataddrp_0_2_0. The 2 in front of the child
  // is the master's column, which is what the lookup in the services compares.
  scope.services.dropDowns = {{master.r(), 2, {codes.r(), 0, 2, 0, nullptr}}};
  RPStorage* withChild = memory_storage();
  ASSERT_EQ(rpSaveDataStreams(withChild, master.r(), false), 0);
  ASSERT_EQ(withChild->OpenStorage(u"neststg", nullptr, RP_STG_READ, nullptr, 0, &nest), S_OK);
  EXPECT_GT(get_stream(nest, u"dataddrp_0_2_0").size(), 12u);
  nest->Release();
  Orders master2;
  TestTable codes2({{RP_TYPE_CHAR}});
  // The stream is found through the new master's own entry, which points to an empty child table.
  // The single row seen there afterwards can only have come from the storage.
  scope.services.dropDowns = {{master2.r(), 2, {codes2.r(), 0, 2, 0, nullptr}}};
  RPZQRFile* unicode = nullptr;
  RPUnicodeZQRFile::Create(&unicode);
  EXPECT_EQ(rpLoadDataStreams(unicode, withChild, master2.r(), false), 0);
  ASSERT_EQ(codes2.primary()->rowCount, 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(codes2.primary()->GetItem(0, 1))), u"Y");
  // A child whose stream is missing fails the master's read.
  scope.services.dropDowns[0].child.dataColumn = 7;
  Orders master3;
  // With dataColumn at 7 the name built for the child no longer matches the stored stream. The
  // entry is moved to the new master so that the lookup still finds a child to load.
  scope.services.dropDowns[0].master = master3.r();
  EXPECT_EQ(rpLoadDataStreams(unicode, withChild, master3.r(), false), -8);
  unicode->Release();
  withChild->Release();
  scope.services.dropDowns.clear();

  // A name longer than a compound file allows is refused, not cut.
  scope.services.nested[0].holder.qualifiedPath = u"a_path_long_enough_to_pass_the_limit";
  RPStorage* again = memory_storage();
  // The path alone has 36 characters, over the limit of 31 before the row and number are put in
  // front. Cutting it could make two nested reports share one stream.
  EXPECT_EQ(rpSaveDataStreams(again, master.r(), false), -8);
  again->Release();
  s->Release();

  // Whole data files: empty without a report, the rows with one.
  RPStorage* root = nullptr;
  ASSERT_EQ(rpStgCreateFile(u"C:\\d.stg", RP_STG_CREATE, 0, &root), S_OK);
  root->Release();
  // The nested entry would otherwise still carry the overlong path and make the file save below
  // fail.
  scope.services.nested.clear();
  EXPECT_EQ(rpSaveDataFile(u"C:\\d.stg", nullptr), 0);
  ASSERT_EQ(rpStgOpenFile(u"C:\\d.stg", nullptr, RP_STG_FILE_READ, nullptr, 0, &root), S_OK);
  EXPECT_EQ(get_stream(root, u"data"), (Bytes{0, 0, 0, 0}));
  root->Release();
  EXPECT_EQ(rpSaveDataFile(u"C:\\d.stg", master.r()), 0);
  Orders loaded;
  EXPECT_EQ(rpLoadDataFile(loaded.r(), u"C:\\d.stg"), 0);
  EXPECT_EQ(loaded.primary()->rowCount, 2);
  // A file that does not exist counts as nothing to load and gives 0, while a null name is a bad
  // argument and gives -5.
  EXPECT_EQ(rpLoadDataFile(loaded.r(), u"C:\\absent.stg"), 0);
  EXPECT_EQ(rpLoadDataFile(loaded.r(), nullptr), -5);
}

// OLE data is saved into the olestg storage, which must exist beforehand. A stream holds a 4-byte
// count and the bytes, and its name carries the object's id, with an optional row number behind
// it.
TEST(ReportFile, OleObjectsKeepTheirDataInTheOleStorage) {
  ScratchDrive drive;
  ServicesScope scope;
  Orders t;
  const char data[] = "ole object bytes";
  // Three objects: one with data, one whose id is 0 and one without bytes. Only id 7 is expected
  // to come back from the load.
  scope.services.ole = {{t.r(), {7, data, 16}}, {t.r(), {0, data, 16}}, {t.r(), {9, nullptr, 0}}};
  RPStorage* s = memory_storage();
  EXPECT_EQ(rpSaveOleStg(s, t.r()), -8);  // no "olestg"
  ASSERT_EQ(rpSaveEmptyDataSet(s, true), 0);
  ASSERT_EQ(rpSaveOleStg(s, t.r()), 0);
  // The extra argument is appended to the name, so this save writes ole_7_2 beside ole_7 and does
  // not replace it.
  ASSERT_EQ(rpSaveOleStg(s, t.r(), 2), 0);
  RPStorage* ole = nullptr;
  ASSERT_EQ(s->OpenStorage(u"olestg", nullptr, RP_STG_READ, nullptr, 0, &ole), S_OK);
  Bytes want;
  put32(want, 16);
  put_raw(want, data, 16);
  EXPECT_EQ(get_stream(ole, u"ole_7"), want);
  EXPECT_EQ(get_stream(ole, u"ole_7_2"), want);
  EXPECT_EQ(get_stream(ole, u"ole_9"), Bytes{0xEE});  // nothing to save
  // A count beyond the stream is not read.
  Bytes bad = want;
  // Sets the top byte of the count, which then reads 0x7F000010 over a stream with only 16 bytes
  // of content.
  bad[3] = 0x7F;
  put_stream(ole, u"ole_9", bad);
  ole->Release();
  rpLoadOleStg(s, t.r());
  ASSERT_EQ(scope.services.oleRead.size(), 1u);
  EXPECT_EQ(scope.services.oleRead[0].first, 7);
  EXPECT_EQ(scope.services.oleRead[0].second, Bytes(data, data + 16));
  s->Release();
}

// Returns the content of a file as text. The block read holds a 4-byte length and then the bytes,
// and is freed from the report's own storage. A null name and a failed read both give an empty
// string, so the tests compare with content that is not empty.
std::string file_text(RPInstance* r, const char16_t* name) {
  void* block = name ? rpReadWholeFile(r, name) : nullptr;
  if (!block) return "";
  std::uint32_t n = 0;
  std::memcpy(&n, block, 4);
  std::string out(static_cast<const char*>(block) + 4, n);
  kvstg_fee(r->storage, block);
  return out;
}

// Builds a block in the same layout, length first and then bytes, in the table's own context:
// "INK" becomes 03 00 00 00 and three letters, 7 bytes in all.
void* block_of(TestTable& t, const std::string& bytes) {
  auto* b = static_cast<std::uint8_t*>(kvstg_alc(t.context, static_cast<std::uint32_t>(bytes.size() + 4), nullptr));
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(b, &n, 4);
  std::memcpy(b + 4, bytes.data(), bytes.size());
  return b;
}

// The cells of table blobs and ink pictures travel as the content of their
// files and blocks, and come back as items of their own with new files.
TEST(ReportFile, TableBlobsAndInkPicturesTravelWithTheirFiles) {
  ScratchDrive drive;
  // Loading creates new files for blobs and pictures, so the temporary path points into the
  // scratch drive for this test and is reset at its end.
  kvp::file::set_temp_path(drive.root());
  // Columns only point to these objects, so they are declared before the tables and outlive them.
  // The kind of the object, not the column type, decides how a blob cell is stored: all three
  // columns have the same type.
  RPObjectDef blobObject{}, inkObject{}, plainObject{};
  blobObject.kind = RP_GOB_TABLEBLOB;
  inkObject.kind = RP_GOB_INKPIC;
  plainObject.kind = RP_GOB_COLUMN;
  auto shown = [&](TestTable& t) {
    t.cols[1].object = &blobObject;
    t.cols[2].object = &inkObject;
    t.cols[3].object = &plainObject;
  };
  TestTable t({{RP_TYPE_BLOB}, {RP_TYPE_BLOB}, {RP_TYPE_BLOB}});
  shown(t);
  ASSERT_EQ(rpWriteWholeFile(t.r(), u"C:\\ole.bin", "OLE-DATA", 8), 1);
  ASSERT_EQ(rpWriteWholeFile(t.r(), u"C:\\pic.png", "PIC", 3), 1);
  ASSERT_EQ(rpWriteWholeFile(t.r(), u"C:\\ink.isf", "INKFILE", 7), 1);
  auto blob = [&](const char16_t* file) {
    auto* item = t.Value(RPTableBlobItem{});
    item->head.dataFile = file ? t.Text(file) : nullptr;
    return item;
  };
  // Ink is held either as a block in memory or as a file, and the flag tells which of the two it
  // is. The picture is a separate file and may be missing in both cases.
  auto ink = [&](void* block, const char16_t* file, const char16_t* picture) {
    auto* item = t.Value(RPInkItem{});
    item->ink = block;
    item->flags = file ? RP_INKITEM_IN_FILE : 0;
    item->head.dataFile = file ? t.Text(file) : nullptr;
    item->pictureFile = picture ? t.Text(picture) : nullptr;
    return item;
  };
  // The three rows cover the possible sources: row 0 has a blob file, ink in memory and a picture
  // file; row 1 has a file that does not exist and ink in a file; row 2 has only nulls.
  ASSERT_GE(t.AddRow({blob(u"C:\\ole.bin"), ink(block_of(t, "INK"), nullptr, u"C:\\pic.png"), block_of(t, "raw")}), 0);
  ASSERT_GE(t.AddRow({blob(u"C:\\missing.bin"), ink(nullptr, u"C:\\ink.isf", nullptr), nullptr}), 0);
  ASSERT_GE(t.AddRow({nullptr, nullptr, nullptr}), 0);
  RPStorage* s = memory_storage();
  RPStream* st = nullptr;
  ASSERT_EQ(s->CreateStream(u"data", RP_STG_CREATE, 0, 0, &st), S_OK);
  ASSERT_EQ(rpWriteDataStream(st, nullptr, t.r(), t.primary()->rows, 3, RP_BUFFER_PRIMARY), 0);
  st->Release();
  // Row 0 by hand: the row header, the blob's file as L = 12 and a block,
  // the ink (block) and picture (file), and the plain blob column as null.
  Bytes row0;
  put32(row0, 0xFFFFFFFF);
  // Two counts stand before the bytes: the length of the value, 4 + 8 = 12, and then the block's
  // own length, 8. An ink cell writes two such values, first the ink and then the picture.
  put32(row0, 12), put32(row0, 8), put_raw(row0, "OLE-DATA", 8);
  put32(row0, 7), put32(row0, 3), put_raw(row0, "INK", 3);
  put32(row0, 7), put32(row0, 3), put_raw(row0, "PIC", 3);
  put32(row0, 0xFFFFFFFF);
  const Bytes data = get_stream(s, u"data");
  // The rows begin after the 12-byte header, four column records (column 0 and the three blobs)
  // and the 4-byte row count.
  const std::size_t rows = 12 + 4 * RP_COLUMN_RECORD + 4;
  ASSERT_GT(data.size(), rows + row0.size());
  EXPECT_EQ(Bytes(data.begin() + rows, data.begin() + rows + row0.size()), row0);

  TestTable back({{RP_TYPE_BLOB}, {RP_TYPE_BLOB}, {RP_TYPE_BLOB}});
  shown(back);
  RPZQRFile* file = nullptr;
  RPUnicodeZQRFile::Create(&file);
  ASSERT_EQ(s->OpenStream(u"data", nullptr, RP_STG_READ, 0, &st), S_OK);
  EXPECT_EQ(file->ReadDataStream(st, back.r(), nullptr, s, RP_BUFFER_PRIMARY), 0);
  st->Release();
  RPDataBuffer* p = back.primary();
  ASSERT_EQ(p->rowCount, 3);
  const auto* b0 = static_cast<const RPTableBlobItem*>(p->GetItem(0, 1));
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(b0->flags & RP_BLOBITEM_LOADED, RP_BLOBITEM_LOADED);
  // The item belongs to the report it was loaded into, and its file is a new one, read back here
  // through that report.
  EXPECT_EQ(b0->head.owner[0], back.r());
  EXPECT_EQ(file_text(back.r(), b0->head.dataFile), "OLE-DATA");
  const auto* i0 = static_cast<const RPInkItem*>(p->GetItem(0, 2));
  ASSERT_NE(i0, nullptr);
  ASSERT_NE(i0->ink, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(i0->ink) + 4, 3), "INK");
  EXPECT_EQ(file_text(back.r(), i0->pictureFile), "PIC");
  EXPECT_EQ(p->GetItem(0, 3), nullptr);
  EXPECT_EQ(p->GetItem(1, 1), nullptr);  // its file was gone
  const auto* i1 = static_cast<const RPInkItem*>(p->GetItem(1, 2));
  ASSERT_NE(i1, nullptr);
  // The ink was saved from a file but comes back as a block in memory.
  EXPECT_EQ(std::string(static_cast<const char*>(i1->ink) + 4, 7), "INKFILE");
  EXPECT_EQ(i1->pictureFile, nullptr);
  const auto* i2 = static_cast<const RPInkItem*>(p->GetItem(2, 2));
  ASSERT_NE(i2, nullptr);  // an ink cell always has its item
  EXPECT_EQ(i2->ink, nullptr);

  // A delete-buffer stream that ends right after an ink value: no picture.
  // A block whose count runs past its value does not fit.
  for (std::uint32_t count : {3u, 4u}) {
    TestTable one({{RP_TYPE_BLOB}});
    one.cols[1].object = &inkObject;
    ASSERT_EQ(one.table.deleteBuffer->CreateRowArray(), 0);
    // The rows follow the header directly here: a delete-buffer stream has no column records, only
    // the column count.
    Bytes b = header("110", 2);
    put32(b, 1);
    put32(b, 0xFFFFFFFF);
    // The value is 7 bytes long: 4 for the inner count and 3 for the letters. An inner count of 3
    // fits exactly, while 4 would reach one byte past the value and has to be refused.
    put32(b, 7), put32(b, count), put_raw(b, "INK", 3);
    put_stream(s, u"data_deleted", b);
    ASSERT_EQ(s->OpenStream(u"data_deleted", nullptr, RP_STG_READ, 0, &st), S_OK);
    EXPECT_EQ(file->ReadDataStream(st, one.r(), nullptr, s, RP_BUFFER_DELETE), count == 3 ? 0 : -8) << count;
    st->Release();
    if (count == 3) {
      ASSERT_EQ(one.table.deleteBuffer->rowCount, 1);
      const auto* item = static_cast<const RPInkItem*>(one.table.deleteBuffer->GetItem(0, 1));
      ASSERT_NE(item, nullptr);
      EXPECT_NE(item->ink, nullptr);
      EXPECT_EQ(item->pictureFile, nullptr);
    }
  }
  file->Release();
  s->Release();
  kvp::file::set_temp_path(std::nullopt);
}

// Returns the data stream as bytes, or nothing when the writer fails. A stream that was written
// has at least its header, so an empty result means a failure. A null buffer is passed on as no
// rows.
Bytes written(RPInstance* r, RPDataBuffer* b, std::int32_t bufferId = RP_BUFFER_PRIMARY) {
  RPStorage* s = memory_storage();
  RPStream* st = nullptr;
  EXPECT_EQ(s->CreateStream(u"data", RP_STG_CREATE, 0, 0, &st), S_OK);
  const std::int16_t result = rpWriteDataStream(st, nullptr, r, b ? b->rows : nullptr, b ? b->rowCount : 0, bufferId);
  st->Release();
  Bytes out = result == 0 ? get_stream(s, u"data") : Bytes{};
  s->Release();
  return out;
}

// Reads with the Unicode reader from a storage of its own and returns the reader's result; rows
// read before a failure stay in the report.
std::int16_t read_into(RPInstance* r, const Bytes& data, std::int32_t bufferId) {
  RPStorage* s = memory_storage();
  put_stream(s, u"data", data);
  RPStream* st = nullptr;
  EXPECT_EQ(s->OpenStream(u"data", nullptr, RP_STG_READ, 0, &st), S_OK);
  RPZQRFile* file = nullptr;
  RPUnicodeZQRFile::Create(&file);
  const std::int16_t result = file->ReadDataStream(st, r, nullptr, s, bufferId);
  file->Release();
  st->Release();
  s->Release();
  return result;
}

// A crosstab keeps the rows of its source: they are written with the
// source's columns, and reading them gives the crosstab those columns.
TEST(ReportFile, CrosstabsKeepTheRowsAndColumnsOfTheirSource) {
  ServicesScope scope;
  Orders source;
  ASSERT_GE(source.AddRow({source.Text(u"tea"), source.Value(2.5), source.Value(source.Dec(u"-3.25")),
                           source.Value(TestTime(2024, 1, 2, 3, 4, 5, 6)), source.Value(std::int32_t{9})}), 0);
  ASSERT_GE(source.AddRow({nullptr, source.Value(1.0), nullptr, nullptr, source.Value(std::int32_t{-1})}), 0);
  // The source written on its own serves as the reference. The crosstab's stream has to match it
  // byte for byte, although the crosstab itself has a single long column.
  const Bytes plain = written(source.r(), source.primary());
  ASSERT_FALSE(plain.empty());

  TestTable crosstab({{RP_TYPE_LONG}});
  crosstab.instance.processing = RP_STYLE_CROSSTAB;
  EXPECT_TRUE(written(crosstab.r(), crosstab.primary()).empty());  // no source: -8
  Orders empty;
  crosstab.instance.crosstabSource = empty.r();
  EXPECT_TRUE(written(crosstab.r(), crosstab.primary()).empty());  // no source rows in memory
  crosstab.instance.crosstabSource = source.r();
  // The crosstab is passed with its own buffer, but the rows and columns come from its source. The
  // writer works on the source's table for that time, and the next check shows that the crosstab
  // has its own table back.
  EXPECT_EQ(written(crosstab.r(), crosstab.primary()), plain);
  EXPECT_EQ(crosstab.r()->dataTable, &crosstab.table);  // switched back

  // Read back: the stream's six columns replace the crosstab's two.
  TestTable back({{RP_TYPE_LONG}});
  back.instance.processing = RP_STYLE_CROSSTAB;
  ASSERT_GE(back.AddRow({back.Value(std::int32_t{1})}), 0);  // rows of the old columns go
  EXPECT_EQ(read_into(back.r(), plain, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(scope.services.crosstabsBuilt, 1);
  RPDataTable& t = back.table;
  // Column 0 and the five columns of the source. The update flag is not taken over, and the row
  // added above is gone, since its single long value would not fit the new columns.
  ASSERT_EQ(t.columnCount, 6);
  EXPECT_EQ(std::u16string(t.columns[1].name), u"name");
  EXPECT_EQ(std::u16string(t.columns[5].name), u"qty");
  for (int c = 1; c < 6; ++c) {
    EXPECT_EQ(t.columns[c].type, source.table.columns[c].type) << c;
    EXPECT_EQ(t.columns[c].itemLength, source.table.columns[c].itemLength) << c;
    EXPECT_EQ(t.columns[c].decimals, source.table.columns[c].decimals) << c;
    EXPECT_EQ(t.columns[c].flags2 & RP_COLUMN_UPDATE, 0) << c;
  }
  ASSERT_EQ(back.primary()->rowCount, 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(back.primary()->GetItem(0, 1))), u"tea");
  EXPECT_EQ(*static_cast<const std::int32_t*>(back.primary()->GetItem(1, 5)), -1);
  // A delete-buffer stream must bring the columns the primary rows brought.
  ASSERT_EQ(back.table.deleteBuffer->CreateRowArray(), 0);
  // Announces 3 columns where the table now has 6. A delete-buffer stream cannot change the
  // columns, so the mismatch is refused even with a row count of 0.
  Bytes deleted = header("110", 3);
  put32(deleted, 0);
  EXPECT_EQ(read_into(back.r(), deleted, RP_BUFFER_DELETE), -8);
  // Source rows loaded for a save do not build the crosstab again.
  scope.services.crosstabSource = true;
  TestTable quiet({{RP_TYPE_LONG}});
  quiet.instance.processing = RP_STYLE_CROSSTAB;
  EXPECT_EQ(read_into(quiet.r(), plain, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(quiet.table.columnCount, 6);
  EXPECT_EQ(scope.services.crosstabsBuilt, 1);
}

TEST(ReportFile, WithoutTheInstanceLayerLoadsAndFullStatesAreRefused) {
  // The shipped services: no full-state mark can be kept and no refresh
  // can be run, so both are reported instead of skipped.
  Orders t;
  ASSERT_GE(t.AddRow({t.Text(u"x")}), 0);
  RPStorage* s = memory_storage();
  EXPECT_EQ(rpSaveDataStreams(s, t.r(), true), -8);
  ASSERT_EQ(rpSaveDataStreams(s, t.r(), false), 0);
  Orders back;
  RPZQRFile* file = nullptr;
  RPUnicodeZQRFile::Create(&file);
  // The rows arrive before the refresh fails, so -8 does not mean that the buffer is unchanged.
  EXPECT_EQ(rpLoadDataStreams(file, s, back.r(), false), -8);
  EXPECT_EQ(back.primary()->rowCount, 1);  // the rows themselves were read
  file->Release();
  s->Release();
}

// The shipped binary form with a record of its calls; failSave makes a
// save write nothing (a form that could not be written).
class RecordingBinaryForm final : public RPBinaryFormService {
 public:
  // Notes the instance before anything else, so a failed save is recorded too. 0 is the failure
  // value, and nothing reaches the stream in that case.
  std::int32_t Save(RPInstance* r, RPStream* s) override {
    saved.push_back(r);
    return failSave ? 0 : real->Save(r, s);
  }
  // Counts attempts and successes apart. An attempt that gives no instance raises only loads,
  // which is how a test can tell a report built from the binary form from one built from the
  // source.
  RPInstance* Load(RPStream* s, ob_this* host) override {
    ++loads;
    RPInstance* made = real->Load(s, host);
    if (made) ++binaryLoads;
    return made;
  }
  RPBinaryFormService* real = nullptr;
  std::vector<RPInstance*> saved;
  int loads = 0;
  int binaryLoads = 0;
  bool failSave = false;
};

class SavedReports : public CompileTest {
 protected:
  // The base fixture is set up first and torn down last, so the override is active only while the
  // compile environment exists. The former service is kept in order to be put back.
  void SetUp() override {
    CompileTest::SetUp();
    binary.real = &rpBinaryFormService();
    previous = rpSetBinaryFormService(&binary);
  }
  void TearDown() override {
    rpSetBinaryFormService(previous);
    CompileTest::TearDown();
  }
  RecordingBinaryForm binary;
  RPBinaryFormService* previous = nullptr;
  // The table statement is written back as the source gave it.
  roundtrip::TableWriterOverride tableWriter;
};

// For readable comparisons and messages: characters from 128 up become a question mark, and a null
// pointer gives an empty string.
std::string Text8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}

// Every item of every primary row, as text.
std::string Items(RPInstance* r) {
  // Each value is written as the hex of its bytes in memory and closed with a bar, and each row
  // ends with a line break. The text "x" gives 78000000| with its closing zero unit. Null is
  // spelled out, so it cannot be mixed up with an empty text, which gives 0000|.
  std::string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    for (std::int32_t c = 1; c < r->dataTable->columnCount; ++c) {
      const std::uint8_t type = r->dataTable->columns[c].type;
      const void* v = b->GetItem(i, c);
      if (!v) {
        out += "null|";
        continue;
      }
      const auto* text = static_cast<const char16_t*>(v);
      // The number of bytes depends on the column type. Columns are walked from 1, so column 0
      // does not take part in the comparison.
      const std::size_t n = type == RP_TYPE_CHAR ? 2 * (std::char_traits<char16_t>::length(text) + 1)
                            : type == RP_TYPE_DECIMAL ? 16 : (type >= 3 && type <= 5) ? 12 : type == 2 ? 8 : 4;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t byte = static_cast<const std::uint8_t*>(v)[k];
        out += "0123456789abcdef"[byte >> 4];
        out += "0123456789abcdef"[byte & 15];
      }
      out += "|";
    }
    out += "\n";
  }
  return out;
}

// A compiled report goes into a storage and comes back in two steps, the definition first and its
// rows after that. Syntax and items are recorded before the save and compared with those of the
// loaded report.
TEST_F(SavedReports, AReportAndItsRowsComeBackFromAStorage) {
  ServicesScope scope;
  for (const char* name : {"orders_grid", "nested_master"}) {
    SCOPED_TRACE(name);
    Compiled first(roundtrip::PreparedDefinition(name));
    ASSERT_TRUE(first) << Text8(first.error.c_str());
    RPDataBuffer* rows = first->dataTable->primaryBuffer;
    if (rows->rowCount == 0) {
      // A definition without data rows gets three, so that there is something to store. Setting a
      // null item at the end is enough to append a row.
      for (std::int32_t i = 0; i < 3; ++i) ASSERT_TRUE(rpBufferSetItem(first.r, RP_BUFFER_PRIMARY, i, 1, nullptr));
    }
    // A date-time value with microseconds in the first date column.
    for (std::int32_t c = 1; c < first->dataTable->columnCount; ++c) {
      const std::uint8_t type = first->dataTable->columns[c].type;
      if (type < RP_TYPE_DATETIME || type > RP_TYPE_TIME) continue;
      auto* t = static_cast<SHTime*>(kvstg_alc(first->storage, sizeof(SHTime), nullptr));
      *t = TestTime(2024, 5, 6, 7, 8, 9, 654321);
      ASSERT_EQ(rows->StoreItem(0, c, t), 1);
      break;
    }
    const std::string syntax = Text8(rpDescribeRequest(first->report, u"rowpane.syntax"));
    const std::string items = Items(first.r);

    RPStorage* s = memory_storage();
    // On success the save returns the number of primary rows, which may be 0; failures are
    // negative.
    ASSERT_EQ(rpSaveFullState(s, first.r, false), rows->rowCount);
    ASSERT_EQ(binary.saved.size(), 1u);
    EXPECT_NE(binary.saved[0], first.r);  // a compiled copy is written
    binary.saved.clear();
    RPZQRFile* file = nullptr;
    ASSERT_EQ(rpReadStorageInfo(s, &file), S_OK);
    EXPECT_EQ(file->IsAnsi(), 0);
    RPInstance* back = rpLoadObjectStream(file, s, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(binary.binaryLoads, 1);  // from the binary form, not from the source
    binary.loads = binary.binaryLoads = 0;
    // The definition's own data rows make way for the stored ones.
    back->dataTable->primaryBuffer->FreeAllRows();
    // The count is reset by hand after the rows are freed. Without both steps the rows that came
    // with the definition could stand beside the stored ones.
    back->dataTable->primaryBuffer->rowCount = 0;
    EXPECT_EQ(rpLoadDataStreams(file, s, back, false), 0);
    EXPECT_EQ(Text8(rpDescribeRequest(back->report, u"rowpane.syntax")), syntax);
    EXPECT_EQ(Items(back), items);
    rpFreeLoadedReport(back);
    file->Release();
    s->Release();
  }
}

TEST_F(SavedReports, FullStatesReportWhatTheyCouldNotWrite) {
  Compiled report(roundtrip::PreparedDefinition("orders_grid"));
  ASSERT_TRUE(report);
  // With no rows, success is 0. The checks below can thus tell a successful save of nothing from a
  // failed one.
  report->dataTable->primaryBuffer->FreeAllRows();
  report->dataTable->primaryBuffer->rowCount = 0;
  RPStorage* s = memory_storage();
  // No instance layer to keep the full-state mark: the rows are not written,
  // which is a failure even when there are none.
  EXPECT_EQ(rpSaveFullState(s, report.r, true), -1);
  // No binary form: nothing but the definition's first streams is written.
  binary.failSave = true;
  ServicesScope scope;
  // A failed binary form ends the save before the rows, so there is no data stream. Once the form
  // can be written again, the same storage accepts the whole state.
  EXPECT_EQ(rpSaveFullState(s, report.r, false), -1);
  EXPECT_EQ(get_stream(s, u"data"), Bytes{0xEE});
  binary.failSave = false;
  EXPECT_EQ(rpSaveFullState(s, report.r, false), 0);
  EXPECT_EQ(rpSaveFullState(nullptr, report.r, false), -5);
  s->Release();
}

TEST_F(SavedReports, AnOldBinaryFormFallsBackToTheEightBitSource) {
  RPStorage* s = memory_storage();
  // Version 0999 selects the 8-bit reader, and there are no objects behind the 12-byte header. The
  // definition has to come from the source stream, whose byte 0xE9 becomes one character of the
  // column name.
  put_stream(s, u"object", {'K', 'R', 'P', '0', '9', '9', '9', 0, 0, 0, 0, 0});
  const std::string source = "release 12;\r\ntable(column=(type=char(10) name=caf\xE9 dbname=\"t.c\"))\r\n";
  put_stream(s, u"source", Bytes(source.begin(), source.end()));
  RPZQRFile* file = nullptr;
  ASSERT_EQ(rpReadStorageInfo(s, &file), S_OK);
  EXPECT_EQ(file->IsAnsi(), 1);
  RPInstance* back = rpLoadObjectStream(file, s, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back->dataTable->columns[1].name), u"caf\u00e9");
  rpFreeLoadedReport(back);
  file->Release();
  s->Release();
}

// A Unicode reader that counts its lookup reads.
class CountingReader final : public RPZQRFile {
 public:
  // Forwards its calls to a real Unicode reader that it creates and releases itself. Objects of
  // this class are made with new, since the loaded report takes over the reader and frees it.
  CountingReader() { RPUnicodeZQRFile::Create(&inner); }
  ~CountingReader() override { inner->Release(); }
  std::int16_t ReadDataStream(RPStream* s, RPInstance* r, RPStorage* n, RPStorage* st, std::int32_t b) override {
    return inner->ReadDataStream(s, r, n, st, b);
  }
  std::int16_t ReadOriginalValues(RPStream* s, RPInstance* r, RPDataBuffer* b, RPStorage* st) override {
    return inner->ReadOriginalValues(s, r, b, st);
  }
  std::int16_t ReadDdrpData(RPInstance* r, RPStorage* s) override { return inner->ReadDdrpData(r, s); }
  std::int32_t ReadLookup(RPStream* s, kvstg_context* c, shhash** t) override {
    ++lookups;
    return inner->ReadLookup(s, c, t);
  }
  RPInstance* LoadSource(RPStorage* s, ob_this* h, kvstg_context* c, kvstg_pool* p, std::uint16_t n) override {
    return inner->LoadSource(s, h, c, p, n);
  }
  std::int32_t IsAnsi() const override { return 0; }
  RPZQRFile* inner = nullptr;
  int lookups = 0;
};

// Children are stored under numbers, and the rplookup stream maps their names to them. Without an
// olestg storage the call succeeds but writes nothing. Each name is written once, however often it
// is shown, and that also ends a walk through reports that name each other.
TEST_F(SavedReports, ChildReportsAreSavedOncePerNameAndLoadedByName) {
  ServicesScope scope;
  Compiled master(roundtrip::PreparedDefinition("orders_grid"));
  Compiled child(roundtrip::PreparedDefinition("nested_child"));
  Compiled grandchild(u"release 12;\r\ntable(column=(type=long name=n dbname=\"g.n\"))\r\n");
  ASSERT_TRUE(master);
  ASSERT_TRUE(child);
  ASSERT_TRUE(grandchild);
  // Two objects show the same child; the child has a child of its own, and
  // names its master as a child again (the walk still ends).
  scope.services.children = {{master.r, u"d_customers", child.r},
                              {master.r, u"d_customers", child.r},
                              {child.r, u"d_codes", grandchild.r},
                              {grandchild.r, u"d_customers", child.r}};
  RPStorage* s = memory_storage();
  EXPECT_EQ(rpSaveChildReportsStg(s, master.r), 0);
  RPStorage* rpstg = nullptr;
  EXPECT_EQ(s->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg), STG_E_FILENOTFOUND);  // no olestg
  RPStorage* ole = nullptr;
  ASSERT_EQ(s->CreateStorage(u"olestg", RP_STG_CREATE, 0, 0, &ole), S_OK);
  ole->Release();
  // The first call wrote no children, and clearing here leaves only the saves of the second one.
  binary.saved.clear();
  EXPECT_EQ(rpSaveChildReportsStg(s, master.r), 0);
  EXPECT_EQ(binary.saved.size(), 2u);  // one binary form per name
  ASSERT_EQ(s->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg), S_OK);
  // Two names, d_customers and d_codes, at 86 bytes each behind the 4-byte count: 176 bytes. They
  // get the numbers 1 and 2 in the order in which the walk meets them.
  EXPECT_EQ(get_stream(rpstg, u"rplookup").size(), 4u + 2 * 86);
  const Bytes object = get_stream(rpstg, u"object_2");
  EXPECT_EQ(std::string(object.begin(), object.begin() + std::min<std::size_t>(7, object.size())), "KRP1200");
  const Bytes source = get_stream(rpstg, u"source_1");
  const std::u16string childSyntax = roundtrip::Write(child.r);
  // The source is stored as UTF-16, two bytes for each unit and no closing zero.
  EXPECT_EQ(source.size(), 2 * childSyntax.size());
  rpstg->Release();

  // The master loaded from the storage keeps a storage record: the name
  // table is read with the definition, and the rows' storage is the root
  // that its children come from.
  const std::u16string masterSyntax = roundtrip::Write(master.r);
  ASSERT_EQ(rpSaveStorageStg(s, masterSyntax.c_str(), master.r), 1);
  ASSERT_EQ(rpSaveDataStreams(s, master.r, false), 0);
  auto* reader = new CountingReader();
  RPInstance* loaded = rpLoadReportFileBlob(reader, nullptr, s);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->storageRecord, nullptr);
  EXPECT_EQ(loaded->storageRecord->file, reader);  // the report owns its reader now
  EXPECT_EQ(loaded->storageRecord->fileName, nullptr);  // a storage in memory has no file
  EXPECT_EQ(reader->lookups, 1);
  // The record has neither a root storage nor a file name at this point, so there is no place to
  // look for children. Loading the rows below sets the root.
  EXPECT_EQ(rpLoadFromStorage(loaded, u"d_customers"), nullptr);  // nothing to load from yet
  loaded->dataTable->primaryBuffer->FreeAllRows();
  loaded->dataTable->primaryBuffer->rowCount = 0;
  EXPECT_EQ(rpLoadDataStreams(reader, s, loaded, false), 0);
  EXPECT_NE(loaded->storageRecord->root, nullptr);
  // Loaded twice to show that each call makes a report of its own, which the caller frees, and
  // that the name table is not read again for the second one.
  for (int i = 0; i < 2; ++i) {
    RPInstance* child = rpLoadFromStorage(loaded, u"d_customers");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(roundtrip::Write(child), childSyntax);
    rpFreeLoadedReport(child);
  }
  RPInstance* other = rpLoadFromStorage(loaded, u"d_codes");
  ASSERT_NE(other, nullptr);
  rpFreeLoadedReport(other);
  EXPECT_EQ(rpLoadFromStorage(loaded, u"d_unknown"), nullptr);
  EXPECT_EQ(rpLoadFromStorage(master.r, u"d_customers"), nullptr);  // no record
  EXPECT_EQ(reader->lookups, 1);  // the name table is kept
  rpFreeLoadedReport(loaded);  // and the reader with it (ASan: no leak, no double free)

  // A full state in a report file: the children come from the file by its
  // name, and the definition keeps the name of the entry it came from.
  {
    ScratchDrive drive;
    // Compiled last, so that the kept table statement is its own.
    Compiled family(roundtrip::PreparedDefinition("orders_grid"));
    ASSERT_TRUE(family);
    scope.services.children.push_back({family.r, u"d_codes", grandchild.r});
    static const char16_t kEntry[] = u"family_entry";
    family->definitionName = const_cast<char16_t*>(kEntry);
    RPStorage* file = nullptr;
    ASSERT_EQ(rpStgCreateFile(u"C:\\family.zqr", RP_STG_CREATE, 0, &file), S_OK);
    EXPECT_EQ(rpSaveFullState(file, family.r, true), family->dataTable->primaryBuffer->rowCount);
    // The name points to a static array and not to memory of the report, so it is taken back as
    // soon as the save is done.
    family->definitionName = nullptr;
    ASSERT_EQ(file->Commit(STGC_DEFAULT), S_OK);
    file->Release();
    RPInstance* fromFile = rpLoadFile(u"C:\\family.zqr", nullptr);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromFile->storageRecord, nullptr);
    ASSERT_NE(fromFile->storageRecord->fileName, nullptr);
    // Unlike the report loaded from memory, this one keeps no storage open. Its children are found
    // by opening the file again through the stored name.
    EXPECT_EQ(fromFile->storageRecord->root, nullptr);
    EXPECT_EQ(std::u16string(fromFile->definitionName ? fromFile->definitionName : u""), kEntry);
    RPInstance* codes = rpLoadFromStorage(fromFile, u"d_codes");
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(roundtrip::Write(codes), roundtrip::Write(grandchild.r));
    rpFreeLoadedReport(codes);
    rpFreeLoadedReport(fromFile);
  }

  // A report without children gets an empty lookup stream.
  scope.services.children.clear();
  RPStorage* empty = memory_storage();
  ASSERT_EQ(empty->CreateStorage(u"olestg", RP_STG_CREATE, 0, 0, &ole), S_OK);
  ole->Release();
  EXPECT_EQ(rpSaveChildReportsStg(empty, master.r), 0);
  ASSERT_EQ(empty->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg), S_OK);
  // The stream exists and has no bytes, not even a count. A missing stream would have given 0xEE.
  EXPECT_EQ(get_stream(rpstg, u"rplookup"), Bytes{});
  rpstg->Release();
  empty->Release();
  s->Release();
}

// The binary form through streams: written in 64000-byte pieces with each
// record let go once out, and read back only when the stream holds what its
// header announces.
TEST_F(SavedReports, TheBinaryFormGoesThroughStreamsWholeOrNotAtAll) {
  // 600 text objects make the image larger than two transfer pieces, so the write below has to go
  // out in at least three parts.
  std::u16string text = u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n";
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    const std::string line = "text(band=detail text=\"Line " + n + "\" x=\"1\" y=\"" + n +
                             "\" height=\"3\" width=\"4\" name=t" + n + ")\n";
    text += std::u16string(line.begin(), line.end());
  }
  Compiled c(text);
  ASSERT_TRUE(c) << Text8(c.error.c_str());
  RPBinWriteContext w(c.r);
  ASSERT_NE(rpBinSaveInstance(&w, c.r), 0u);
  // The whole image is taken before the stream write, because that write empties the context's
  // blocks as it goes.
  const Bytes image = w.Image();
  ASSERT_GT(image.size(), 2u * RP_STG_TRANSFER);
  CountingStream counting;
  RPStream* st = nullptr;
  ASSERT_EQ(RPWinStream::Create(&counting, 0, &st), S_OK);
  EXPECT_EQ(rpBinWriteStream(&w, st), 1);
  st->Release();
  EXPECT_EQ(counting.size, image.size());
  for (std::size_t i = 0; i + 1 < counting.writes.size(); ++i) EXPECT_EQ(counting.writes[i], RP_STG_TRANSFER) << i;
  for (const auto& b : w.blocks) EXPECT_TRUE(b.empty());

  // Returns a copy of the good image with some bytes replaced from a given offset on. The header
  // has the magic at 0, the version at 3, the byte order at 7 and the object count at 8, and the
  // first object's length follows at 12.
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = image;
    for (std::uint8_t v : bytes) b[at++] = v;
    return b;
  };
  Bytes trailing = image;
  trailing.push_back(0);
  // The same bytes go to both readers, which differ in one case: a byte left over after the last
  // object is accepted from a stream and refused in memory, where the image must end with its last
  // object. The other damaged images are refused by both.
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t stream;  // rpBinReadStream
    std::int32_t memory;  // rpBinReadImage
  } cases[] = {
      {"as written", image, 1, 1},
      {"a byte after the objects", trailing, 1, 0},
      {"wrong magic", with(0, {'K', 'R', 'Q'}), 0, 0},
      {"version 1199", with(3, {'1', '1', '9', '9'}), 0, 0},
      {"byte order 2", with(7, {2}), 0, 0},
      {"count beyond the stream", with(8, {0xFF, 0xFF, 0xFF, 0x0F}), 0, 0},
      {"first length beyond the stream", with(12, {0xF0, 0xFF, 0xFF, 0x7F}), 0, 0},
      {"cut in the last object", Bytes(image.begin(), image.end() - 1), 0, 0},
      {"header only", Bytes(image.begin(), image.begin() + 12), 0, 0},
      {"short header", Bytes(image.begin(), image.begin() + 11), 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RPStorage* s = memory_storage();
    put_stream(s, u"object", k.bytes);
    RPStream* object = nullptr;
    ASSERT_EQ(s->OpenStream(u"object", nullptr, RP_STG_READ, 0, &object), S_OK);
    RPBinReadContext fromStream;
    EXPECT_EQ(rpBinReadStream(&fromStream, object), k.stream);
    object->Release();
    RPBinReadContext fromMemory;
    EXPECT_EQ(rpBinReadImage(&fromMemory, k.bytes.data(), k.bytes.size()), k.memory);
    // Only an accepted stream is turned into an instance, which has to write the same source as
    // the report it came from. The instance is freed with the binary form's own function.
    if (k.stream) {
      RPInstance* back = rpBinLoadInstance(&fromStream, 1);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(roundtrip::Write(back), roundtrip::Write(c.r));
      rpBinFreeInstance(back);
    }
    s->Release();
  }
}

// Returns what the command prints to its standard output. If it cannot be started the result is
// empty, and the comparison that follows fails.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Saves a report to a file, adds its rows through a second open, and lets outside tools list the
// content. Stream sizes are taken through the storage interface first and must agree with what the
// Python reader reports.
TEST_F(SavedReports, AReportFileIsACompoundFileThatOtherReadersList) {
  ScratchDrive drive;
  ServicesScope scope;
  Compiled report(roundtrip::PreparedDefinition("orders_grid"));
  ASSERT_TRUE(report);
  const std::u16string syntax = roundtrip::Write(report.r);
  EXPECT_EQ(rpSaveReportFile(nullptr, syntax.c_str(), report.r), -5);
  EXPECT_EQ(rpSaveReportFile(u"C:\\missing\\r.zqr", syntax.c_str(), report.r), -1);
  ASSERT_EQ(rpSaveReportFile(u"C:\\orders.zqr", syntax.c_str(), report.r), 1);
  RPStorage* root = nullptr;
  // Opened for writing because the report file so far holds only the definition. The data streams
  // are added to the same root and need a commit of their own.
  ASSERT_EQ(rpStgOpenFile(u"C:\\orders.zqr", nullptr, RP_STG_WRITE, nullptr, 0, &root), S_OK);
  ASSERT_EQ(rpSaveDataStreams(root, report.r, false), 0);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  const std::size_t data = get_stream(root, u"data").size();
  const std::size_t originals = get_stream(root, u"original_data").size();
  const std::size_t object = get_stream(root, u"object").size();
  root->Release();

  const std::string host = drive.host() + "/orders.zqr";
  const std::string listed = run(
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join(sorted('/'.join(p)+' '+str(o.get_size('/'.join(p))) for p in o.listdir())))\" " + host);
  // The listing is sorted and has one line of name and size for each stream. olefile lists only
  // streams by default, so the storages olestg and neststg do not appear here and are looked for
  // in the gsf listing instead.
  const std::string want = "data " + std::to_string(data) + "\nobject " + std::to_string(object) + "\noriginal_data " + std::to_string(originals) +
                           "\nsource " + std::to_string(2 * syntax.size()) + "\n";
  EXPECT_EQ(listed, want);
  const std::string gsf = run("gsf list " + host);
  for (const char* name : {"data", "object", "source", "olestg", "neststg", "original_data"})
    EXPECT_NE(gsf.find(name), std::string::npos) << name << "\n" << gsf;

  // The exported loaders: the report with its rows, and rows into a caller's storage.
  RPInstance* loaded = rpLoadFile(u"C:\\orders.zqr", nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Items(loaded), Items(report.r));
  EXPECT_EQ(rpLoadFile(u"C:\\absent.zqr", nullptr), nullptr);
  IStorage* face = nullptr;
  ASSERT_EQ(KVStgOpenStorage(u"C:\\orders.zqr", nullptr, RP_STG_FILE_READ, nullptr, 0, &face), S_OK);
  // The report came with its rows, so they are removed first; the comparison after the load then
  // proves that the rows came through the caller's storage.
  loaded->dataTable->primaryBuffer->FreeAllRows();
  loaded->dataTable->primaryBuffer->rowCount = 0;
  EXPECT_EQ(rpLoadDataStorage(face, loaded, 0), 0);
  EXPECT_EQ(Items(loaded), Items(report.r));
  EXPECT_EQ(rpLoadDataStorage(nullptr, loaded, 0), -5);
  // The storage was opened here and stays the test's own: the load does not take it over, and it
  // is released before the report is freed.
  face->Release();
  rpFreeLoadedReport(loaded);
}

}  // namespace

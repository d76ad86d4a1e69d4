/*
 * Checks the syntax text, the server date conversion, reading through the interface, rebuilding a
 * report and the transfer to the server. The syntax test uses a stub set that has columns but no
 * rows; the tests on ResultSets compile real reports and fill them row by row. The transfer test
 * compares the call logs of fake dispatcher and conversion libraries, so a change in the order or
 * arguments of those calls shows up as a text difference.
 */
#include "engine/api/rpresultset.h"
#include "engine/api/window_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "platform/dl/dl.h"

namespace {

using kvp::HRESULT;

// Cuts each unit to one char, which is enough for the ASCII texts compared here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A result set that only describes its columns.
class Described final : public IKV_ResultSet {
 public:
  struct Column {
    const char16_t* name;
    std::uint16_t type;
    std::int32_t width;
  };
  explicit Described(std::vector<Column> columns) : columns_(std::move(columns)) {}
  HRESULT QueryInterface(kvp::REFIID, void**) override { return kvp::E_NOINTERFACE; }
  // The count is inert because the object lives on the test's stack; Release must not free it.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  HRESULT GetRowCount(std::int32_t* out) override { return *out = 0, kvp::S_OK; }
  HRESULT GetColumnCount(std::int32_t* out) override {
    *out = static_cast<std::int32_t>(columns_.size());
    return kvp::S_OK;
  }
  HRESULT GetColumnInfo(std::int32_t c, ISH_String** name, std::int32_t*, std::uint16_t* type, std::int32_t* width,
                        std::int32_t*) override {
    // Columns count from 1 and are not range-checked, so the code under test has to stay within
    // GetColumnCount.
    const Column& col = columns_[static_cast<std::size_t>(c - 1)];
    if (name) {
      *name = nullptr;
      if (col.name) CreateString(col.name, name);
    }
    if (type) *type = col.type;
    if (width) *width = col.width;
    return kvp::S_OK;
  }
  // The value getters fail, so syntax generation passes only if it works from the column
  // descriptions alone.
  HRESULT GetString(std::int32_t, std::int32_t, ISH_String**) override { return kvp::E_FAIL; }
  HRESULT GetDateTime(std::int32_t, std::int32_t, ISH_DateTime**) override { return kvp::E_FAIL; }
  HRESULT GetDate(std::int32_t, std::int32_t, ISH_Date**) override { return kvp::E_FAIL; }
  HRESULT GetTime(std::int32_t, std::int32_t, ISH_Time**) override { return kvp::E_FAIL; }
  HRESULT GetDouble(std::int32_t, std::int32_t, double*, std::int32_t*) override { return kvp::E_FAIL; }
  HRESULT GetDecimal(std::int32_t, std::int32_t, ISH_Decimal**) override { return kvp::E_FAIL; }
  HRESULT Reserved12(void*) override { return kvp::E_NOTIMPL; }
  HRESULT Reserved13(std::int32_t*) override { return kvp::S_OK; }

 private:
  std::vector<Column> columns_;
};

TEST(ResultSetSyntax, ColumnsAreDeclaredByTypeWithSafeNames) {
  // One column per rule: a prefix before a dot, a char width, a leading digit, a missing name, the
  // reserved word together with a boolean, and a character that names cannot hold. The width 8 of
  // the number column must not appear in the text.
  Described set({{u"t.qty", 4, 8},
                 {u"name", 6, 20},
                 {u"1price", 5, 2},
                 {nullptr, 2, 4},
                 {u"Column", 7, 4},
                 {u"due-date", 14, 12}});
  char16_t* text = rpSyntaxFromResultSet(&set);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Narrow(text),
            "release 12;\nrowpane()\nheader()\nsummary()\nfooter()\ndetail()\ntable(\n"
            "column=(type=number updatewhereclause=yes name=qty dbname='t.qty')\n"
            "column=(type=char(20) updatewhereclause=yes name=name dbname='name')\n"
            "column=(type=decimal(2) updatewhereclause=yes name=cprice dbname='1price')\n"
            "column=(type=long updatewhereclause=yes name=col4 dbname='')\n"
            "column=(type=number updatewhereclause=yes name=Column_c dbname='Column')\n"
            "column=(type=datetime updatewhereclause=yes name=due_date dbname='due-date')\n"
            ")\n");
  KvHeap_free(text);
}

// The words are checked against Python's datetime (testdata/gen_server_datetime.py).
TEST(ResultSetTransfer, DateTimesBecomeServerDaysAndTicks) {
  std::ifstream oracle(std::string(KV_API_SOURCE) + "/testdata/server_datetime.txt");
  ASSERT_TRUE(oracle.good());
  int year, month, day, hour, minute, second, micro;
  std::int64_t days, ticks;
  int cases = 0;
  while (oracle >> year >> month >> day >> hour >> minute >> second >> micro >> days >> ticks) {
    SHTime t{};
    shdtBuildTime(&t, year, month, day, hour, minute, second, micro);
    // Starts at 7 so that a result of 0 has to be written to pass.
    std::int32_t gotDays = 7;
    std::uint32_t gotTicks = 7;
    rpServerDateTime(t, &gotDays, &gotTicks);
    EXPECT_EQ(gotDays, days) << year << "-" << month << "-" << day;
    EXPECT_EQ(gotTicks, ticks) << hour << ":" << minute << ":" << second << "." << micro;
    ++cases;
  }
  // An empty or unreadable table would end the loop at once and pass without comparing anything.
  EXPECT_GE(cases, 2);
  // No date and no time part: both words 0.
  SHTime none{};
  // Both marks are needed: the zeroed value alone would stand for a date in 1900 at midnight.
  none.year = SHTIME_NO_DATE;
  none.second = 255;
  std::int32_t noDays = 7;
  std::uint32_t noTicks = 7;
  rpServerDateTime(none, &noDays, &noTicks);
  EXPECT_EQ(noDays, 0);
  EXPECT_EQ(noTicks, 0u);
}

class ResultSets : public ReportWindowTest {
 protected:
  // A report window of rows (note, qty), a null qty in row 2.
  RPInstance* Window(kvp::HWND* window) {
    // Builds the rows n1 with 1.5, n2 with null and n3 with 4.5, the values the tests below
    // expect.
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(
        Def(u"table(column=(type=char(20) name=note dbname=\"t.note\") column=(type=number name=qty dbname=\"qty\") "
            u"retrieve=\"select note, qty from t\")\n")
            .c_str(),
        error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Narrow(error);
    if (!r) return nullptr;
    made_.push_back(r);
    *window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1, nullptr, r));
    for (int i = 1; i <= 3; ++i) {
      // Inserting at row 0 appends and returns the new row's number.
      EXPECT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i);
      const std::u16string note = u"n" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      // This call counts rows from 0, tblSetItemValue below from 1, hence i - 1 here and i there.
      tblSetItemString(r, i - 1, 1, note.c_str());
      const double qty = i * 1.5;
      // Row 2 is skipped, so its qty stays null as inserted.
      if (i != 2) tblSetItemValue(r, 0, 2, i, 2, &qty);
    }
    return r;
  }
  RecordingDataExprEngine data;
};

TEST_F(ResultSets, ABufferIsReadThroughTheInterfaceUntilItsReportIsGone) {
  kvp::HWND window = nullptr;
  RPInstance* r = Window(&window);
  ASSERT_TRUE(r && window);
  IKV_ResultSet* set = nullptr;
  ASSERT_EQ(rpGenerateResultSetObject(r->report, 0, &set), 0);
  ASSERT_NE(set, nullptr);
  std::int32_t n = 0;
  EXPECT_EQ(set->GetRowCount(&n), kvp::S_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(set->GetColumnCount(&n), kvp::S_OK);
  EXPECT_EQ(n, 2);
  ISH_String* name = nullptr;
  std::uint16_t type = 0;
  std::int32_t width = 0;
  ASSERT_EQ(set->GetColumnInfo(1, &name, nullptr, &type, &width, nullptr), kvp::S_OK);
  const char16_t* text = nullptr;
  name->GetText(&text);
  EXPECT_EQ(Narrow(text), "note");
  name->Release();
  EXPECT_EQ(type, 6);
  EXPECT_EQ(width, 20);
  // Two columns exist, so 3 is the first number out of range.
  EXPECT_EQ(set->GetColumnInfo(3, nullptr, nullptr, &type, nullptr, nullptr), kvp::E_INVALIDARG);

  ISH_String* s = nullptr;
  ASSERT_EQ(set->GetString(3, 1, &s), kvp::S_OK);
  s->GetText(&text);
  EXPECT_EQ(Narrow(text), "n3");
  s->Release();
  EXPECT_EQ(set->GetString(1, 2, &s), kvp::E_INVALIDARG);  // not a char column
  // The 7s show which outputs a call touches: for a char column isNull is cleared and d is left
  // alone.
  double d = 7;
  std::int32_t isNull = 7;
  EXPECT_EQ(set->GetDouble(1, 1, &d, &isNull), kvp::S_OK);  // a char column: left alone
  EXPECT_EQ(d, 7);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(set->GetDouble(2, 2, &d, &isNull), kvp::S_OK);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(d, 0.0);
  ISH_Decimal* dec = nullptr;
  // qty is a number column; GetDecimal reads the numeric types, not just decimals.
  ASSERT_EQ(set->GetDecimal(3, 2, &dec), kvp::S_OK);
  ASSERT_NE(dec, nullptr);
  dec->ToDouble(&d);
  EXPECT_EQ(d, 4.5);
  dec->Release();
  void* other = nullptr;
  // Success adds a reference, so the Release that follows returns 1 and the object lives on for
  // the checks below.
  EXPECT_EQ(set->QueryInterface(kvp::IID_IUnknown, &other), kvp::S_OK);
  EXPECT_EQ(set->Release(), 1u);

  // Once the window is gone, every data operation fails.
  kvp::usr::destroy_window(window);
  // The set still holds its old pointers, but the window no longer gives the same instance. The
  // two counts answer E_FAIL, the other data calls E_INVALIDARG.
  EXPECT_EQ(set->GetRowCount(&n), kvp::E_FAIL);
  EXPECT_EQ(set->GetColumnCount(&n), kvp::E_FAIL);
  EXPECT_EQ(set->GetColumnInfo(1, nullptr, nullptr, &type, nullptr, nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(set->GetDouble(1, 2, &d, &isNull), kvp::E_INVALIDARG);
  EXPECT_EQ(set->GetDecimal(1, 2, &dec), kvp::E_INVALIDARG);
  EXPECT_EQ(set->GetString(1, 1, &s), kvp::E_INVALIDARG);
  // The reserved calls do not look at the report, so they answer as before.
  EXPECT_EQ(set->Reserved12(nullptr), kvp::E_NOTIMPL);
  EXPECT_EQ(set->Reserved13(&n), kvp::S_OK);
  EXPECT_EQ(n, 1);
  // The last reference can be dropped after the report is gone, because this touches just the
  // object's own memory.
  EXPECT_EQ(set->Release(), 0u);
}

TEST_F(ResultSets, AReportIsBuiltFromAResultSetWithItsRows) {
  kvp::HWND window = nullptr;
  RPInstance* r = Window(&window);
  ASSERT_TRUE(r && window);
  IKV_ResultSet* set = nullptr;
  ASSERT_EQ(rpGenerateResultSetObject(r->report, 0, &set), 0);
  RPInstance* made = nullptr;
  // With neither a window nor an old instance the new report is set up as a datastore.
  EXPECT_EQ(rpCreateFromResultSet(nullptr, nullptr, set, &made), 0);
  ASSERT_NE(made, nullptr);
  // Recorded before made is reused, because the failing call below sets it to null.
  made_.push_back(made);
  EXPECT_EQ(made->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 3);
  char16_t buffer[32] = {};
  // Here the caller supplies the buffer and its size of 32, so there is no text to free
  // afterwards.
  char16_t* out = buffer;
  std::int32_t length = 0;
  EXPECT_EQ(tblGetItemString(made, 0, 2, 1, &out, 0, 32, &length, nullptr, 0), 0);
  EXPECT_EQ(Narrow(buffer), "n2");
  std::int32_t isNull = 0;
  // The null of row 2 must arrive as a null and not as 0.
  EXPECT_EQ(tblIsItemNull(made, 0, 2, 2, 0, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  double d = 0;
  EXPECT_EQ(tblGetItemDouble(made, 0, 3, 2, &d, 0), 0);
  EXPECT_EQ(d, 4.5);
  // A window that is gone takes nothing.
  kvp::HWND gone = Parent();
  kvp::usr::destroy_window(gone);
  // A dead window is refused before anything is compiled, and the output is cleared even so.
  EXPECT_EQ(rpCreateFromResultSet(gone, nullptr, set, &made), -5);
  EXPECT_EQ(made, nullptr);
  set->Release();
}

// The fake dispatcher's log of a transfer: every call, and at each row
// sent the bound columns' contents.
TEST_F(ResultSets, ABufferIsSentToTheServerThroughItsDispatcher) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(
      Def(u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=number name=qty dbname=\"qty\") "
          u"column=(type=datetime name=due dbname=\"due\") column=(type=decimal(2) name=amount dbname=\"amount\") "
          u"column=(type=long name=code dbname=\"code\") retrieve=\"select note, qty, due, amount, code from t\")\n")
          .c_str(),
      error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Narrow(error);
  // This report has no window, so Init is called directly.
  ASSERT_EQ(r->report->Init(), 1);
  made_.push_back(r);
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i);
    // The codes are 7 and 8. Row 2 gets no other value apart from an empty note, so the rest of it
    // goes out as null.
    const std::int32_t code = 6 + i;
    tblSetItemValue(r, 0, 12, i, 5, &code);
  }
  tblSetItemString(r, 0, 1, u"a");
  tblSetItemString(r, 1, 1, u"");
  const double qty = 1.5;
  tblSetItemValue(r, 0, 2, 1, 2, &qty);
  SHTime due{};
  // Noon on the second day after the base date's midnight count begins: day 1 and 12960000 units.
  shdtBuildTime(&due, 1900, 1, 2, 12, 0, 0, 0);
  tblSetItemValue(r, 0, 3, 1, 3, &due);
  SHDEC amount{};
  const double value = 12.34;
  shDoubleToDec(&amount, &value);
  tblSetItemValue(r, 0, 10, 1, 4, &amount);

  // The test holds the fakes loaded, so that their logs outlive the engine's use.
  kvp::HMODULE dispatch = kvp::dl::load_library(u"libzdispatch.dll");
  kvp::HMODULE cs = kvp::dl::load_library(u"libzcs.dll");
  ASSERT_TRUE(dispatch && cs);
  auto log = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(dispatch, "zfake_log"));
  auto reset = reinterpret_cast<void (*)(std::int32_t)>(kvp::dl::get_proc_address(dispatch, "zfake_reset"));
  auto csLog = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(cs, "zfake_cs_log"));
  ASSERT_TRUE(log && reset && csLog);

  // Taken from the compiled column, since the definition gives the decimals but not the precision.
  const std::string precision = std::to_string(r->dataTable->columns[4].itemLength);
  // char(20) is described with length 20 but bound with 21 bytes, which include the terminator.
  const std::string described =
      "in 1\nbegin 5\n"
      "describe 1 0 note 0 20 0 0 1\nbind 1 0 0 21\n"
      "describe 2 0 qty 10 8 0 0 1\nbind 2 0 10 8\n"
      "describe 3 0 due 12 8 0 0 1\nbind 3 0 12 8\n"
      "describe 4 0 amount 17 35 " + precision + " 2 1\nbind 4 0 17 35\n"
      "describe 5 0 code 8 4 0 0 1\nbind 5 0 8 4\n";
  reset(1);
  EXPECT_EQ(rpGenerateResultSet(r->report, 0), 0);
  // An empty text goes as null.
  EXPECT_EQ(log(), described + "send 'a' 1.5 1,12960000 dec'12.34' 7\nsend null null null null 8\nend 2\n");
  // A single conversion for two rows: the amount of row 2 is null, and a null item does not reach
  // the conversion library.
  EXPECT_EQ(std::string(csLog()), "ctx 1100\nconvert 12.34 0/80 -> 17/18 s2 p" + precision + "\n");

  // Without the conversion library no row is sent.
  kvp::dl::set_library_double(u"libzcs.dll", std::string("/nonexistent/libzcs.so"));
  reset(1);
  // The amount of row 1 is the first to need the library, so the transfer stops before the first
  // send; the columns are already described and the stream is closed with 0.
  EXPECT_EQ(rpGenerateResultSet(r->report, 0), -10);
  EXPECT_EQ(log(), described + "end 0\n");
  kvp::dl::set_library_double(u"libzcs.dll", std::nullopt);
  // A bad buffer code sends nothing; outside the server nothing is begun.
  reset(1);
  // The log still shows the descriptions because the buffer code is looked at after the columns
  // are bound.
  EXPECT_EQ(rpGenerateResultSet(r->report, 7), -5);
  EXPECT_EQ(log(), described + "end 0\n");
  // Makes the fake answer 0 to the first question, so the log ends there, without begin or end.
  reset(0);
  EXPECT_EQ(rpGenerateResultSet(r->report, 0), -10);
  EXPECT_EQ(std::string(log()), "in 0\n");
  kvp::dl::free_library(cs);
  kvp::dl::free_library(dispatch);
}

}  // namespace

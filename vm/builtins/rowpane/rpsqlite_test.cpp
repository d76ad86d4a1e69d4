// End to end over the shipped libraries: the virtual machine makes a data
// store through its window layer (which binds the report engine by name),
// and the Rowpane built-ins bind it to a transaction over the ODBC
// interface and the SQLite driver, retrieve with a string, a date and a
// list argument, change an item and write the change back; the sqlite3
// shell then reads the table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_fields.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sql/rtdb.h"
#include "vm/values/otdll.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"

namespace {

using rptest::SystemObject;

constexpr char16_t kDefinition[] =
    u"release 12;\n"
    u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
    u"column=(type=date update=yes name=hired dbname=\"emp.hired\") "
    u"column=(type=long update=yes name=dept dbname=\"emp.dept\") "
    u"retrieve=\"select id, name, hired, dept from emp "
    u"where name >= :first and hired >= :since and dept in (:depts) order by id\" "
    u"update=\"emp\" updatewhere=0 "
    u"arguments=((\"first\", string), (\"since\", date), (\"depts\", numberlist)))\n";

class OnSqlite : public ::testing::Test {
 protected:
  // The drivers' folder and the database's, made fresh: a folder named after
  // the process id can be one that a killed run left behind, its database
  // included, for an id used again. The driver manager reads ODBCSYSINI
  // once a process, so every test of the program keeps the first folder's
  // name (made again after an earlier repeat removed it).
  static void SetUpTestSuite() {
    std::filesystem::path& dir = Folder();
    if (dir.empty()) {
      std::string made = (std::filesystem::temp_directory_path() / "kvrpsqlite.XXXXXX").string();
      if (::mkdtemp(made.data())) dir = made;
    } else {
      std::filesystem::create_directory(dir);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!Folder().empty()) std::filesystem::remove_all(Folder(), ec);
  }
  static std::filesystem::path& Folder() {
    static std::filesystem::path dir;
    return dir;
  }

  void SetUp() override {
    dir_ = Folder();
    ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    std::ofstream(dir_ / "odbcinst.ini") << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(dir_ / "odbc.ini").close();
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    file_ = (dir_ / "staff.sqlite").string();
    RemoveDatabase();
    int status = -1;
    const std::string made = Shell(
        "create table emp(id integer primary key, name varchar(30), hired date, dept integer);"
        "insert into emp values(1, 'Ann', '2019-03-01', 10);"
        "insert into emp values(2, 'Bo', '2021-06-15', 20);"
        "insert into emp values(3, 'Cy', '2022-01-10', 30);"
        "insert into emp values(4, 'Di', '2018-11-30', 20);"
        "insert into emp values(5, 'Al', '2023-05-05', 10);",
        &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_EQ(made, "");

    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(s_, nullptr);
    s_->returnRecord = &result_;
    kvp::dl::set_library_double(u"kvpane.dll", std::string(KVPANE_PATH));
  }
  void TearDown() override {
    if (record_) {
      // The store's window takes the engine's instance with it.
      if (record_->hwnd) kvp::usr::destroy_window(record_->hwnd);
      FN_CtlFree(s_, record_);
    }
    if (windowLayer_) FN_Uninit(s_);
    if (request_) {
      rtdb_set_transaction(s_, &transaction_, nullptr, 1);
      DBI_Disconnect(request_);
    }
    for (OB_NARRAY* a : arrays_) ob_narray_free(s_, a);
    if (s_) ob_mgr_terminate(s_);
    if (storage_) kvstg_end(storage_);
    RemoveDatabase();
  }
  // Each test starts from the rows SetUp writes.
  void RemoveDatabase() const {
    if (file_.empty()) return;
    std::error_code ec;
    for (const char* end : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(file_ + end, ec);
  }

  // What the sqlite3 shell prints for the statements (its errors included)
  // and its exit status, which is not 0 once a statement failed.
  std::string Shell(const std::string& sql, int* status = nullptr) const {
    int ignored = 0;
    return Run("sqlite3 '" + file_ + "' \"" + sql + "\"", status ? status : &ignored);
  }

  // A data store made by the window layer from the definition's syntax.
  bool MakeStore(const char16_t* definition = kDefinition) {
    block_ = FN_RP_CREATE{nullptr, 0, nullptr, definition};
    record_ = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *record_ = CTLDATA{};
    record_->classId = FN_CLASS_DATASTORE;
    record_->object = &store_;
    record_->font.lfHeight = -1;
    record_->createData = &block_;
    const bool made = FN_CtlCreate(s_, record_, nullptr) == 1;
    record_->createData = nullptr;  // the block is the test's
    return made;
  }

  // The store's transaction: the SQLite file through the ODBC interface.
  void Connect() {
    const std::u16string parm = u"ConnectString='DRIVER={KvSQLite3};Database=" +
                                std::u16string(file_.begin(), file_.end()) + u"'";
    DBI_LogIn(storage_, u"ODBC", u"", u"", u"", parm.c_str(), 0, &request_);
    ASSERT_NE(request_, nullptr);
    ASSERT_EQ(request_->status, 0) << std::string(
        request_->message, request_->message + std::char_traits<char16_t>::length(request_->message));
    ASSERT_EQ(rtdb_set_transaction(s_, &transaction_, request_, 1), 1);
    EXPECT_EQ(Long(&fnSetTransObject, {{ot_word(&transaction_), OT_STORE_POINTER, 0x4084}}), 1);
  }

  // What a program prints (its errors included) and its exit status.
  static std::string Run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
      *status = -1;
      return out;
    }
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) out += chunk.data();
    *status = pclose(pipe);
    return out;
  }

  // Calls the built-in on the store; its result record.
  const OT_DATA_NODE& Call(std::int32_t (*handler)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    groups_.assign(args_.size() + 1, 0);
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), groups_.data());
    s_->currentInstance = &store_;
    result_ = OT_EXPR_SLOT{};
    EXPECT_EQ(handler(s_, static_cast<std::uint32_t>(args_.size())), 1);
    return result_.node;
  }
  std::int32_t Long(std::int32_t (*handler)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args = {}) {
    const OT_DATA_NODE& r = Call(handler, std::move(args));
    EXPECT_FALSE(ot_is_null(&r));
    return r.type == OT_INTEGER ? static_cast<std::int16_t>(r.value) : static_cast<std::int32_t>(r.value);
  }
  std::u16string Text(std::int32_t (*handler)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    const OT_DATA_NODE& r = Call(handler, std::move(args));
    const auto* t = ot_ptr<const char16_t>(&r);
    return ot_is_null(&r) || !t ? u"<null>" : std::u16string(t);
  }

  static OT_DATA_NODE Str(const char16_t* t) { return {ot_word(t), OT_STORE_POINTER, OT_STRING}; }
  static OT_DATA_NODE Lng(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; }
  static OT_DATA_NODE Int(std::int16_t v) { return {static_cast<std::uint16_t>(v), 0x0500, OT_INTEGER}; }
  static OT_DATA_NODE Bool(bool v) { return {v ? 1u : 0u, 0x0500, OT_BOOLEAN}; }
  // A value of the saveastype enumeration (csv 2, xml 15).
  static OT_DATA_NODE SaveAsType(std::uint16_t v) { return {v, 0x0502, 0x4059}; }
  OT_DATA_NODE List(std::initializer_list<std::int32_t> items) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_LONG, sizeof(OT_DATA_NODE), 0, 0, 1,
                                            nullptr);
    std::uint32_t i = 0;
    for (std::int32_t v : items) *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) = Lng(v);
    arrays_.push_back(a);
    return {ot_word(a), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), OT_LONG};
  }

  std::filesystem::path dir_;
  std::string file_;
  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  OT_EXPR_SLOT result_{};
  std::vector<OT_DATA_NODE> args_;
  std::vector<std::uint16_t> groups_;
  std::vector<OB_NARRAY*> arrays_;
  SystemObject store_{0x408B};
  bool windowLayer_ = false;  // the window layer runs for the session
  SystemObject transaction_{0x4084, 16};
  FN_RP_CREATE block_{};
  CTLDATA* record_ = nullptr;
  KvDbRequest* request_ = nullptr;
};

TEST_F(OnSqlite, RetrieveWithAStringADateAndAListThenUpdateWritesTheTable) {
  ASSERT_TRUE(MakeStore()) << "the window layer made no data store over the shipped engine";
  ASSERT_NE(ob_get_underlying_object(s_, &store_), nullptr) << "the engine's instance stands behind the store";

  ASSERT_NO_FATAL_FAILURE(Connect());

  // name >= 'B', hired on or after 2020-01-01, dept in (20, 30, 40): ids 2 and 3.
  SHTime since{0, 120, 0, 1, SHTIME_NO_TIME, 0, 0};
  EXPECT_EQ(Long(&fnRetrieve, {Str(u"B"), {ot_word(&since), OT_STORE_POINTER, OT_DATE}, List({20, 30, 40})}), 2);
  EXPECT_EQ(Long(&fnRowCount), 2);
  EXPECT_EQ(Long(&fnrpFind, {Str(u"id = 2"), Lng(1), Lng(2)}), 1);
  EXPECT_EQ(Long(&fnrpFind, {Str(u"id = 3"), Lng(1), Lng(2)}), 2);
  EXPECT_EQ(Long(&fnrpFind, {Str(u"id = 4"), Lng(1), Lng(2)}), 0) << "hired before the date";

  EXPECT_EQ(Text(&fnrpDescribe, {Str(u"rowpane.table.updatetable")}), u"emp") << "the definition, read back";
  // The shipped library's culture format is the built-in, not its stand-in.
  EXPECT_EQ(Long(&fnrpSetCultureFormat, {Str(u"en-US")}), 1);

  // The second row's name changes in the engine's item storage.
  EXPECT_EQ(Long(&fnrpSetItem, {Lng(2), Str(u"name"), Str(u"Cyd")}), 1);
  EXPECT_EQ(Text(&fnGetItemString, {Lng(2), Str(u"name")}), u"Cyd");
  EXPECT_EQ(Long(&fnModifiedCount), 1);

  // The store's first row goes; Update deletes it and writes the changed name.
  EXPECT_EQ(Long(&fnDeleteRow, {Lng(1)}), 1);
  EXPECT_EQ(Long(&fnDeletedCount), 1);
  EXPECT_EQ(Long(&fnUpdate), 1);
  EXPECT_EQ(Long(&fnDeletedCount), 0) << "the delete buffer is empty once written";
  ASSERT_EQ(DBI_Commit(request_), 0);
  EXPECT_EQ(Shell("select id, name from emp order by id;"), "1|Ann\n3|Cyd\n4|Di\n5|Al\n");
  EXPECT_EQ(Long(&fnModifiedCount), 0) << "the row's flags are reset once written";
}

using Handler = std::int32_t (*)(ob_this*, std::uint32_t);

TEST_F(OnSqlite, TheEditorTextFunctionsAreBoundByNameAndAnswerWithoutAnEditor) {
  ASSERT_TRUE(MakeStore());
  // The virtual machine binds the engine's handlers by their export names.
  const auto bound = [&](const char16_t* name) {
    return reinterpret_cast<Handler>(ot_get_dll_funcptr_by_name(s_, u"kvpane.dll", name));
  };
  const Handler position = bound(u"RP_Position"), select = bound(u"RP_SelectText"), text = bound(u"RP_SelectedText"),
                canUndo = bound(u"RP_CanUndo"), replace = bound(u"RP_ReplaceText");
  ASSERT_TRUE(position && select && text && canUndo && replace);
  // The store has no current cell, so no editor: the failed values.
  EXPECT_EQ(Long(position), -1);
  EXPECT_EQ(Long(select, {Int(1), Int(0)}), -1);
  EXPECT_EQ(Long(replace, {Str(u"x")}), -1);
  EXPECT_EQ(Text(text, {}), u"");
  const OT_DATA_NODE& undo = Call(canUndo, {});
  EXPECT_EQ(undo.type, OT_BOOLEAN);
  EXPECT_FALSE(ot_is_null(&undo));
  EXPECT_EQ(undo.value, 0u);
  // A null argument gives a null result and does nothing.
  OT_DATA_NODE none = Int(1);
  none.style |= OT_STYLE_NULL;
  const OT_DATA_NODE& nulled = Call(select, {none, Int(2)});
  EXPECT_TRUE(ot_is_null(&nulled));
}

// The same functions on the store's current cell: its editor takes the
// text, the selection and the replacement the script asks for.
TEST_F(OnSqlite, TheEditorTextFunctionsWorkOnTheCurrentCellsEditor) {
  ASSERT_NE(FN_Init(s_, storage_, nullptr, 1), nullptr);
  windowLayer_ = true;
  ASSERT_TRUE(MakeStore(u"release 12;\n"
                        u"table(column=(type=long name=id dbname=\"emp.id\") "
                        u"column=(type=char(30) name=name dbname=\"emp.name\") "
                        u"retrieve=\"select id, name from emp\")\n"
                        u"rowpane(units=1)\ndetail(height=20)\n"
                        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=id)\n"
                        u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"16\" width=\"120\" tabsequence=20 "
                        u"name=name edit.limit=0)\n"));
  // Attached as the window layer attaches a store the script made.
  ASSERT_NE(FN_CtlAttach(s_, record_, nullptr), nullptr);
  const auto bound = [&](const char16_t* name) {
    return reinterpret_cast<Handler>(ot_get_dll_funcptr_by_name(s_, u"kvpane.dll", name));
  };
  const Handler select = bound(u"RP_SelectText"), text = bound(u"RP_SelectedText"), replace = bound(u"RP_ReplaceText"),
                position = bound(u"RP_Position"), length = bound(u"RP_SelectedLength");
  ASSERT_TRUE(select && text && replace && position && length);
  ASSERT_EQ(Long(&fnInsertRow, {Lng(0)}), 1);
  ASSERT_EQ(Long(&fnrpSetItem, {Lng(1), Str(u"name"), Str(u"Annabel")}), 1);
  ASSERT_EQ(Long(&fnSetRow, {Lng(1)}), 1);
  ASSERT_EQ(Long(&fnSetColumn, {Str(u"name")}), 1);
  EXPECT_EQ(Long(select, {Int(2), Int(3)}), 3);
  EXPECT_EQ(Text(text, {}), u"nna");
  EXPECT_EQ(Long(length), 3);
  EXPECT_EQ(Long(replace, {Str(u"x")}), 1);
  EXPECT_EQ(Long(select, {Int(1), Int(0)}), 0);
  EXPECT_EQ(Long(select, {Int(1), Int(20)}), 5);
  EXPECT_EQ(Text(text, {}), u"Axbel");
  EXPECT_EQ(Long(position), 1);
}

// The rows retrieved from SQLite saved by the shipped engine's renderer as
// CSV and XML, read back by Python's csv module and xmllint; a string import
// adds a row to the same store.
TEST_F(OnSqlite, SavedCsvAndXmlFilesAreReadByOtherToolsAndImportedTextAddsRows) {
  ASSERT_TRUE(MakeStore());
  ASSERT_NO_FATAL_FAILURE(Connect());
  kvp::testing::ScratchDrive drive(u'K');
  SHTime since{0, 120, 0, 1, SHTIME_NO_TIME, 0, 0};
  ASSERT_EQ(Long(&fnRetrieve, {Str(u"B"), {ot_word(&since), OT_STORE_POINTER, OT_DATE}, List({20, 30, 40})}), 2);

  EXPECT_EQ(Long(&fnSaveAs, {Str(u"K:\\staff.csv"), SaveAsType(2), Bool(true)}), 1);
  const std::string csv = drive.host() + "/staff.csv";
  int status = 0;
  const std::string rows = Run("python3 -c \"import csv,sys; print(list(csv.reader(open(sys.argv[1], "
                               "encoding='latin-1', newline=''))))\" " + csv, &status);
  EXPECT_EQ(status, 0) << rows;
  EXPECT_EQ(rows, "[['id', 'name', 'hired', 'dept'], ['2', 'Bo', '6/15/21', '20'], ['3', 'Cy', '1/10/22', '30']]\n");

  EXPECT_EQ(Long(&fnSaveAs, {Str(u"K:\\staff.xml"), SaveAsType(15), Bool(false)}), 1);
  const std::string xml = drive.host() + "/staff.xml";
  const std::string lint = Run("xmllint --noout " + xml, &status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(lint, "");
  const std::string texts = Run("python3 -c \"import sys,xml.etree.ElementTree as E; "
                                "print(sorted(e.text for e in E.parse(sys.argv[1]).iter() if e.text and e.text.strip() "
                                "in ('Bo','Cy')))\" " + xml, &status);
  EXPECT_EQ(texts, "['Bo', 'Cy']\n") << "both names are in the document";

  // Tab-separated text into the same store: one more row, typed.
  EXPECT_EQ(Long(&fnImportString, {Str(u"6\tEd\t2020-02-02\t10\r\n")}), 1);
  EXPECT_EQ(Long(&fnRowCount), 3);
  EXPECT_EQ(Text(&fnGetItemString, {Lng(3), Str(u"name")}), u"Ed");
}

}  // namespace

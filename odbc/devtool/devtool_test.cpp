// The development tool's objects: the driver folder on a recording tree
// window, the driver information of SQLite and PostgreSQL, and the user and
// group property objects with their lists.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/treeview/treeview.h"
#include "base/dbi/dbcontrol.h"
#include "base/dbi/dbi.h"
#include "base/install/install.h"
#include "base/dbi/testing/odbc_setup.h"
#include "odbc/devtool/devtool.h"
#include "odbc/devtool/profile.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "platform/user/menu/menu.h"
#include "platform/user/testing/testing.h"

namespace {

namespace fs = std::filesystem;
namespace usr = kvp::usr;
using kvodb::OdbBrowserItem;
using kvodb::OdbPropertyObject;

// The interface takes and gives UTF-16, while the tests keep file contents, SQL and expected names
// in UTF-8. These two convert at the border.
std::u16string u16(const std::string& s) { return kvp::text::from_utf8(s); }
std::string u8(std::u16string_view s) { return kvp::text::to_utf8(s); }

// The parameter of the DevTool suite. A test that fits one database skips itself on the other.
enum class Db { Sqlite, Postgres };

// Prepares what the tests share: one scratch folder with the driver manager's files and the
// registry folder, and the PostgreSQL server's address and account.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Made once, its name kept for every repeat: the driver manager reads
    // ODBCSYSINI once a process.
    if (dir.empty()) dir = kvp::testing::make_scratch_folder("kvodbdev.");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "registry");
    kvp::reg::set_registry_folder(u16((dir / "registry").string()));
    // This one data source is what the connect page later finds: its list is expected to hold
    // exactly one entry, KvLiteDsn.
    kvodb::testing::write_odbc_setup(dir, "[KvLiteDsn]\nDriver=KvSQLite3\nDatabase=" + (dir / "dsn.sqlite").string() + "\n");
    // Appended after write_odbc_setup, which creates odbcinst.ini anew and would wipe an earlier
    // entry.
    std::ofstream(dir / "odbcinst.ini", std::ios::app) << "\n[KvRecorder]\nDriver=" << KV_REC_DRIVER << "\n";
    pg = kvodb::testing::read_pg_state();
  }
  void TearDown() override {
    // The error_code form keeps a folder that cannot be removed from throwing. The path itself
    // stays set, so a repeated run creates the same folder again.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::map<std::string, std::string> pg;
};
// The test framework takes ownership of the object and deletes it. The pointer is set during
// static initialisation, but dir and pg are filled later by SetUp, so use them inside tests and
// not in other initialisers.
Environment* gEnv = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

std::string shipped_ini() {
  std::ifstream in(KV_SHIPPED_INI);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptor's value of a key.
std::u16string field(const std::u16string& descriptor, const std::u16string& key) {
  // The key is matched together with its "=" and the tab before it, so a key that merely ends in
  // the same letters is not found.
  const std::u16string k = key + u"=";
  std::size_t at = descriptor.rfind(u"\t" + k);
  // A key at the very start has no tab before it and is checked first. Otherwise the +1 steps over
  // the tab. In "DataType=Number\tGroup=Driver\tReadOnly=true" the key Group is found at 15, so at
  // becomes 16.
  at = descriptor.compare(0, k.size(), k) == 0 ? 0 : (at == std::u16string::npos ? at : at + 1);
  if (at == std::u16string::npos) return u"<none>";
  const std::size_t end = descriptor.find(u'\t', at);
  // Continuing the example, the value starts at 16 + 6 = 22 and the next tab is at 28, which
  // leaves 28 - 16 - 6 = 6 characters, "Driver". The last field has no tab behind it and runs to
  // the end.
  return descriptor.substr(at + k.size(), end == std::u16string::npos ? end : end - at - k.size());
}

// Uses up the reference it is given, so a caller must not release the string again. The text is
// copied first, and a null string gives an empty text.
std::u16string take(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  std::u16string out = t ? t : u"";
  if (s) s->Release();
  return out;
}

// What a test compares for one control, copied out so that nothing depends on the control after
// its release.
struct Shown {
  std::u16string name, descriptor, text;
  std::int32_t kind = 0;
  std::uint32_t count = 0;
  std::u16string choices, chosen;
};

// The controls of an enumerator, read and released.
std::vector<Shown> drain(ISH_EnumUnknown* e) {
  std::vector<Shown> out;
  kvp::IUnknown* u = nullptr;
  // Each Next hands over a reference, and QueryInterface adds another for the control. The first
  // is dropped right after the query and the second at the end of the round, so the pass leaves no
  // reference behind.
  while (e && e->Next(1, &u, nullptr) == kvp::S_OK) {
    IDBI_Control* c = nullptr;
    EXPECT_EQ(u->QueryInterface(IID_IDBI_Control, reinterpret_cast<void**>(&c)), kvp::S_OK);
    u->Release();
    Shown s;
    ISH_String* t = nullptr;
    c->GetName(&t);
    s.name = take(t);
    c->GetDescriptor(&t);
    s.descriptor = take(t);
    c->GetString(&t);
    s.text = take(t);
    c->GetKind(&s.kind);
    ISH_String* a = nullptr;
    ISH_String* b = nullptr;
    // The count is read apart from the two strings: choices holds the selectable names and chosen
    // the picked ones, both joined with "|".
    c->GetChoice(&s.count, &a, &b);
    s.choices = take(a);
    s.chosen = take(b);
    c->Release();
    out.push_back(s);
  }
  if (e) e->Release();
  return out;
}

// Runs the real interface against a live database. connect() writes the test's own ini file and
// logs in, object() sends request 298, and controls() turns an object's enumerator into plain
// records. TearDown closes each connection that connect() recorded.
class DevTool : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    usr::clear_message_box_log();
    ctx = kvstg_begin(0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test's name contains a slash, as in
    // "UsersAndMembersChangeOnTheServer/Sqlite", which would otherwise name a folder within a
    // folder. The suffix stays in the name, so the two databases do not share an ini file.
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    iniDir = gEnv->dir / ("ini_" + name);
    fs::create_directories(iniDir);
  }
  void TearDown() override {
    // Connections close before kvstg_end, because the request blocks were made in that storage
    // context and must still be valid here.
    for (KvDbRequest* b : blocks) DBI_Disconnect(b);
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
    kvstg_end(ctx);
    // The responder is shared by the whole process, so it is reset for the next test.
    usr::set_message_box_responder({});
  }
  KvDbRequest* connect(const std::string& ini) {
    // The ini file and the InitPath entry must be in place before the login, so that the
    // connection finds this test's statements and not another test's.
    std::ofstream(iniDir / "kvodb120.ini") << ini;
    FDCC_Create_Registry_Entry(u"InitPath", kvp::file::from_host_path(iniDir.string())->c_str());
    std::string parm, pass, user;
    if (GetParam() == Db::Sqlite) {
      parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (iniDir / "db.sqlite").string() + "'";
    } else {
      // The port, user and password come from the server's state file. SQLite needs neither user
      // nor password and leaves both empty.
      parm = "ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] +
             ";Database=postgres'";
      pass = gEnv->pg["password"];
      user = gEnv->pg["user"];
    }
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u16(user).c_str(), u16(pass).c_str(), u16(parm).c_str(), 0, &b);
    EXPECT_NE(b, nullptr);
    DBI_Connect(b, u"", u"", u"", u"");
    EXPECT_EQ(b->status, 0) << u8(b->message);
    // Recorded even when the connect reported an error, so that TearDown still disconnects the
    // block.
    blocks.push_back(b);
    return b;
  }
  // Gives the caller the creation reference, or null when the kind is unknown. It overwrites
  // opCode and input1 of the block, so set those again before another request.
  OdbPropertyObject* object(KvDbRequest* b, std::intptr_t kind) {
    b->opCode = 298;
    b->input1 = kind;
    return reinterpret_cast<OdbPropertyObject*>(DBI_AttrInfo(b));
  }
  // The item's data selects what is shown: -1 for all the driver information, a type number for
  // one entry. Image 0 is a filler here.
  std::vector<Shown> controls(OdbPropertyObject* o, std::intptr_t data, std::int32_t readOnly = 0) {
    OdbBrowserItem item{data, 0};
    ISH_EnumUnknown* e = nullptr;
    EXPECT_EQ(o->GetControls(readOnly, &item, &e), kvp::S_OK);
    return drain(e);
  }
  std::vector<std::string> column(KvDbRequest* b, const std::string& sql) {
    return kvodb::testing::query_column(b, sql);
  }
  kvstg_context* ctx = nullptr;
  fs::path iniDir;
  std::vector<KvDbRequest*> blocks;
};

// ---- driver information ----

TEST_P(DevTool, DriverInformationInItsGroupsAndSingleItems) {
  KvDbRequest* b = connect(shipped_ini());
  EXPECT_EQ(object(b, 2), nullptr);  // not a kind
  // The shipped library exports the profile description by name.
  using Info = std::int32_t (*)(std::int32_t, OdbProfileHost*);
  // Looked up by its plain name in the module that the login loaded, so this fails if the export
  // is missing or its name is decorated. Request 6 must answer without a host record.
  auto info = reinterpret_cast<Info>(kvp::dl::get_proc_address(b->module, "ProfileControlInfo"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info(6, nullptr), 7038);
  OdbPropertyObject* o = object(b, kvodb::kPropDriverInfo);
  ASSERT_NE(o, nullptr);
  ISH_String* caption = nullptr;
  o->GetCaption(&caption);
  EXPECT_EQ(take(caption), u"Driver Information (%s)");
  const auto all = controls(o, -1);
  ASSERT_EQ(all.size(), 168u);
  EXPECT_EQ(all[0].descriptor,
            u"DataType=Number\tGroup=Driver\tReadOnly=true\tOrder=0\tStyle=Number\tLabel=SQL_ACTIVE_CONNECTIONS:");
  std::vector<std::u16string> groups;
  // A group is noted whenever it differs from the one before. The comparison below therefore
  // checks the order and also that each group is one unbroken run, since a group that came back
  // later would be listed twice.
  for (const Shown& s : all)
    if (groups.empty() || groups.back() != field(s.descriptor, u"Group")) groups.push_back(field(s.descriptor, u"Group"));
  EXPECT_EQ(groups, (std::vector<std::u16string>{u"Driver", u"DBMS", u"Data Source", u"Supported SQL", u"SQL Limits",
                                                 u"Scalar Functions", u"Conversion", u"Standards"}));
  std::map<std::u16string, Shown> byName;
  for (const Shown& s : all) byName[s.name] = s;
  EXPECT_EQ(byName[u"SQL_DBMS_NAME"].text, GetParam() == Db::Sqlite ? u"SQLite" : u"PostgreSQL");
  EXPECT_EQ(byName[u"SQL_DBMS_NAME"].descriptor,
            u"DataType=String\tGroup=DBMS\tOrder=0\tStyle=EditText\tReadOnly=true\tLabel=SQL_DBMS_NAME:");
  // Handles in 16 hexadecimal digits, not zero on a live connection.
  const std::u16string hdbc = byName[u"SQL_DRIVER_HDBC"].text;
  // Two characters for "0x" and sixteen digits make 18.
  EXPECT_EQ(hdbc.size(), 18u);
  EXPECT_NE(hdbc, u"0x0000000000000000");
  // A yes/no item and a mask item as the driver answers them.
  SQLHDBC dbc = kvodb::connection_of(b)->dbc;
  char yn[8] = {};
  SQLGetInfo(dbc, SQL_ACCESSIBLE_TABLES, yn, sizeof yn, nullptr);
  // An answer that does not start with N counts as Yes.
  EXPECT_EQ(byName[u"SQL_ACCESSIBLE_TABLES"].text, yn[0] == 'N' ? u"No" : u"Yes");
  SQLUINTEGER numeric = 0;
  SQLGetInfo(dbc, SQL_NUMERIC_FUNCTIONS, &numeric, sizeof numeric, nullptr);
  const Shown& n = byName[u"SQL_NUMERIC_FUNCTIONS"];
  EXPECT_EQ(n.kind, KVDB_CONTROL_CHOICE);
  // The count is the number of names the mask can have, not the number of bits set. The chosen
  // list is empty exactly when the driver reports no bit.
  EXPECT_EQ(n.count, 24u);
  EXPECT_EQ(n.choices.substr(0, 29), u"SQL_FN_NUM_ABS|SQL_FN_NUM_ACO");
  EXPECT_EQ(n.chosen.empty(), numeric == 0);
  EXPECT_EQ(field(n.descriptor, u"Style"), u"MultiChoice");
  // One information type: the two items that share type 1, under "Properties".
  const auto one = controls(o, 1);
  // Two items carry information type 1, so one tree entry leads to two controls. For a single type
  // the group heading is replaced by "Properties".
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].name, u"SQL_ACTIVE_STATEMENTS");
  EXPECT_EQ(one[1].name, u"SQL_MAX_CONCURRENT_ACTIVITIES");
  EXPECT_EQ(field(one[0].descriptor, u"Group"), u"Properties");
  // The folder lists this type although no item describes it, so asking for its controls gives an
  // empty list and no error.
  EXPECT_TRUE(controls(o, SQL_GETDATA_EXTENSIONS).empty());  // only in the folder
  o->SetModified(0);
  std::int32_t modified = 0;
  o->GetModified(&modified);
  // SetModified ignores its argument, so passing 0 still marks the object.
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(o->GetControls(0, nullptr, nullptr), kvp::E_INVALIDARG);
  // A count of 0 shows that no enumerator or control read above still holds the object.
  EXPECT_EQ(o->Release(), 0u);
}

// Numbers are shown unsigned over all 32 bits: a driver's 0xFFFFFFF0 is
// 4294967280, not -16.
TEST(DriverInfo, NumbersAreShownUnsigned) {
  kvstg_context* ctx = kvstg_begin(0);
  const fs::path script = gEnv->dir / "info.script";
  // The scripted driver returns chosen numbers that a real one would hardly report. 70000 lies
  // above 65535, so a value cut to 16 bits would show as 4464 and fail.
  std::ofstream(script) << "dbms=RECORDER\ninfo=" << SQL_MAX_ROW_SIZE << "=4294967280\ninfo="
                        << SQL_MAX_STATEMENT_LEN << "=70000\n";
  const std::string parm = "ConnectString='DRIVER={KvRecorder};Script=" + script.string() + ";Log=" +
                           (gEnv->dir / "info.log").string() + "'";
  KvDbRequest* b = nullptr;
  // This test makes its own block outside the fixture, so it also disconnects and ends the storage
  // itself, in that order.
  DBI_LogIn(ctx, u"ODBC", u"", u"dba", u"", u16(parm).c_str(), 0, &b);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  b->opCode = 298;
  b->input1 = kvodb::kPropDriverInfo;
  auto* o = reinterpret_cast<OdbPropertyObject*>(DBI_AttrInfo(b));
  ASSERT_NE(o, nullptr);
  OdbBrowserItem all{-1, 0};
  ISH_EnumUnknown* e = nullptr;
  ASSERT_EQ(o->GetControls(1, &all, &e), kvp::S_OK);
  std::map<std::u16string, std::u16string> shown;
  for (const Shown& c : drain(e)) shown[c.name] = c.text;
  EXPECT_EQ(shown[u"SQL_MAX_ROW_SIZE"], u"4294967280");
  EXPECT_EQ(shown[u"SQL_MAX_STATEMENT_LEN"], u"70000");
  o->Release();
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

TEST(DriverInfo, MaskNamesHexTextsAndAMissingConnection) {
  const auto& items = kvodb::odb_info_items();
  // Dereferences the search result without a check, so a name used in the cases must exist in the
  // item table.
  auto item = [&](std::u16string_view name) {
    return *std::find_if(items.begin(), items.end(), [&](const kvodb::OdbInfoItem& i) { return name == i.name; });
  };
  struct Case {
    const char16_t* item;
    std::uint32_t value;
    std::vector<std::u16string> chosen;
  } cases[] = {
      {u"SQL_NUMERIC_FUNCTIONS", 0x00800001, {u"SQL_FN_NUM_ABS", u"SQL_FN_NUM_TRUNCATE"}},
      {u"SQL_INDEX_KEYWORDS", 1, {u"SQL_IK_ASC", u"SQL_IK_ALL"}},  // NONE is 0: never chosen
      {u"SQL_INDEX_KEYWORDS", 0, {}},
      {u"SQL_CREATE_COLLATION", 1, {u"SQL_CCOL_CREATE_COLLATION"}},
  };
  // A name is chosen when it shares at least one bit with the value; it need not match completely.
  // SQL_IK_ALL is 3, so value 1 picks it along with SQL_IK_ASC, because 1 & 3 is 1. In 0x00800001
  // bits 0 and 23 are set, which are ABS and TRUNCATE.
  for (const Case& c : cases) EXPECT_EQ(kvodb::odb_chosen_bits(item(c.item), c.value), c.chosen) << u8(c.item);
  // Digits are lower case and padded with zeros, to 8 for a number and 16 for a handle. The third
  // value fills all 16 digits, which shows that the upper half is not lost.
  EXPECT_EQ(kvodb::odb_hex_text(0x12AB), u"0x000012ab");
  EXPECT_EQ(kvodb::odb_handle_text(0x12AB), u"0x00000000000012ab");
  EXPECT_EQ(kvodb::odb_handle_text(0xFEDCBA9876543210ull), u"0xfedcba9876543210");
  // Every item once in the folder but the two it leaves out, with 81 added.
  const auto names = kvodb::odb_folder_names();
  // 168 items less the two left out, plus the one added, make 167. The folder test counts the same
  // number of insertions and deletions.
  EXPECT_EQ(names.size(), 167u);
  auto listed = [&](std::u16string_view n) {
    return std::count_if(names.begin(), names.end(), [&](const auto& p) { return p.first == n; });
  };
  EXPECT_EQ(listed(u"SQL_GETDATA_EXTENSIONS"), 1);
  // This name shares type 1 with SQL_MAX_CONCURRENT_ACTIVITIES, so its control is still reachable
  // through that type.
  EXPECT_EQ(listed(u"SQL_ACTIVE_STATEMENTS"), 0);
  EXPECT_EQ(listed(u"SQL_SCROLL_OPTIONS"), 0);
  EXPECT_EQ(listed(u"SQL_MAX_COLUMN_NAME_LEN"), 1);
  // Without a connection every item shows its default.
  kvstg_context* ctx = kvstg_begin(0);
  // The block has a storage context and nothing else, so the object finds no connection to ask and
  // has to fall back to its defaults.
  KvDbRequest bare{};
  bare.storage = ctx;
  OdbPropertyObject* o = kvodb::odb_new_driver_info(&bare);
  OdbBrowserItem all{-1, 0};
  ISH_EnumUnknown* e = nullptr;
  ASSERT_EQ(o->GetControls(0, &all, &e), kvp::S_OK);
  for (const Shown& s : drain(e)) {
    const std::u16string style = field(s.descriptor, u"Style");
    // The defaults follow the kind of item: 0 for a number, nothing chosen for a mask, No for a
    // yes/no item, zeros of full width for hexadecimal values and handles, and an empty string for
    // text.
    if (style == u"Number") {
      EXPECT_EQ(s.text, u"0") << u8(s.name);
    }
    if (style == u"MultiChoice") {
      EXPECT_EQ(s.chosen, u"") << u8(s.name);
    }
    if (s.name == u"SQL_ROW_UPDATES") {
      EXPECT_EQ(s.text, u"No");
    }
    if (s.name == u"SQL_DROP_COLLATION") {
      EXPECT_EQ(s.text, u"0x00000000");
    }
    if (s.name == u"SQL_DRIVER_HENV") {
      EXPECT_EQ(s.text, u"0x0000000000000000");
    }
    if (s.name == u"SQL_DBMS_NAME") {
      EXPECT_EQ(s.text, u"");
    }
  }
  o->Release();
  kvstg_end(ctx);
}

// ---- the folder ----

struct Inserted {
  // Copies of what one insertion message carried, because the message's own structure and text are
  // gone once it has been answered.
  std::u16string text;
  kvp::LPARAM data;
  std::int32_t image, selected;
  HTREEITEM parent, after;
};

// A tree window that records insertions and answers child walks and deletions.
struct RecordingTree {
  // The handler captures this, so the object must stay where it was built: do not copy or move it
  // while its window lives.
  RecordingTree() {
    kvp::testing::register_test_class(u"RecordingTree", kvp::testing::handler_proc);
    window = usr::create_window(0, u"RecordingTree", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(window, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM w,
                                                    kvp::LPARAM l) -> std::optional<kvp::LRESULT> {
      if (m == TVM_INSERTITEMW) {
        const auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(l);
        inserted.push_back({ins->item.pszText, ins->item.lParam, ins->item.iImage, ins->item.iSelectedImage,
                            ins->hParent, ins->hInsertAfter});
        // The running number of insertions serves as the item handle. It starts at 1, so it is not
        // mistaken for "no item", and it does not repeat, because the inserted list is not
        // shortened by deletions.
        children.push_back(static_cast<kvp::LRESULT>(inserted.size()));
        return children.back();
      }
      // The parent in l is not looked at: the tests use a single parent, so the first remaining
      // child answers for it.
      if (m == TVM_GETNEXTITEM && w == TVGN_CHILD) return children.empty() ? 0 : children.front();
      if (m == TVM_DELETEITEM) {
        ++deleted;
        children.erase(std::remove(children.begin(), children.end(), l), children.end());
        return 1;
      }
      // Other messages are left to the window's default handling.
      return std::nullopt;
    });
  }
  ~RecordingTree() { usr::destroy_window(window); }
  kvp::HWND window;
  std::vector<Inserted> inserted;
  std::vector<kvp::LRESULT> children;
  int deleted = 0;
};

// Stands in for the host's folder container. It lives on the stack, so its count is merely tracked
// and reaching zero deletes nothing.
class Host final : public kvodb::OdbFolderHost {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (iid != kvodb::IID_OdbFolderHost) return *out = nullptr, kvp::E_NOINTERFACE;
    ++refs;
    return *out = static_cast<kvodb::OdbFolderHost*>(this), kvp::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT AddFolder(ISH_String* n, kvp::IUnknown* f) override {
    // The name is borrowed for the call, while take() releases what it reads. The extra reference
    // balances that.
    n->AddRef();
    name = take(n);
    // Keeps the folder beyond the request, which gives up its own reference afterwards. The test's
    // last Release returns this one.
    f->AddRef();
    folder = static_cast<kvodb::OdbDriverFolder*>(f);
    return kvp::S_OK;
  }
  std::uint32_t refs = 1;
  std::u16string name;
  kvodb::OdbDriverFolder* folder = nullptr;
};

TEST_P(DevTool, TheFolderFillsAndEmptiesTheTreeAndClassifiesItsImage) {
  KvDbRequest* b = connect(shipped_ini());
  Host host;
  EXPECT_EQ(DBI_GetDriverObjects(b, 0, &host), kvp::S_OK);
  ASSERT_NE(host.folder, nullptr);
  EXPECT_EQ(host.name, u"Driver Information");
  EXPECT_EQ(host.refs, 1u);  // the reference of the query went back
  kvodb::OdbDriverFolder* f = host.folder;
  void* other = nullptr;
  EXPECT_EQ(f->QueryInterface(IID_IDBI_Control, &other), kvp::E_NOINTERFACE);
  EXPECT_EQ(f->QueryInterface(kvodb::IID_OdbBrowserItem, &other), kvp::S_OK);
  EXPECT_EQ(other, f);
  // Returns the reference that the successful QueryInterface added.
  f->Release();
  // The folder's image goes into the host's image list.
  HKVIMAGELIST images = KVImageList_Create(16, 16, 0x1 | 0x18, 2, 2);
  kvp::HBITMAP first = kvp::gdi::create_bitmap(16, 16, 1, 32, nullptr);
  // One picture is put in first, so the folder's own lands at index 1. An index that was left at 0
  // by mistake would then show.
  KVImageList_AddMasked(images, first, 0);
  kvp::gdi::delete_object(first);
  ASSERT_EQ(f->SetImageList(images), kvp::S_OK);
  EXPECT_EQ(KVImageList_GetImageCount(images), 2);
  EXPECT_EQ(f->image(), 1);
  // The folder stores the index and not the list, so the list may go before the tree is filled.
  KVImageList_Destroy(images);
  RecordingTree tree;
  // An invented handle. The folder passes it through to the messages without looking into it.
  auto parent = reinterpret_cast<KVTreeItemTag*>(static_cast<std::uintptr_t>(77));
  EXPECT_EQ(f->Expand(0, 0, nullptr, parent), kvp::E_INVALIDARG);
  ASSERT_EQ(f->Expand(0, 0, tree.window, parent), kvp::S_OK);
  ASSERT_EQ(tree.inserted.size(), 167u);
  for (const Inserted& i : tree.inserted) {
    EXPECT_EQ(i.parent, parent);
    EXPECT_EQ(i.after, TVI_SORT);
    EXPECT_EQ(i.image, 1);
    EXPECT_EQ(i.selected, 1);
  }
  // The recorder ignores the sort request, so the first record shows the order in which the folder
  // sends its names.
  EXPECT_EQ(tree.inserted[0].text, u"SQL_ACTIVE_CONNECTIONS");
  EXPECT_EQ(tree.inserted[0].data, SQL_ACTIVE_CONNECTIONS);
  EXPECT_EQ(f->Collapse(tree.window, nullptr), kvp::E_INVALIDARG);
  ASSERT_EQ(f->Collapse(tree.window, parent), kvp::S_OK);
  EXPECT_TRUE(tree.children.empty());
  EXPECT_EQ(tree.deleted, 167);
  // Classify: the folder's own image and -1 are the folder.
  std::int32_t kind = -5, flag = 0;
  EXPECT_EQ(f->Classify(-1, &kind, &flag), kvp::S_OK);
  EXPECT_EQ(kind, 12);
  EXPECT_EQ(flag, 1);
  kind = -5, flag = 0;
  f->Classify(1, &kind, &flag);
  EXPECT_EQ(kind, 12);
  // A value the method does not write itself, so finding 9 afterwards proves that the flag was
  // left alone.
  flag = 9;
  f->Classify(0, &kind, &flag);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(f->Classify(0, nullptr, &flag), kvp::E_INVALIDARG);
  // Menus: the folder's with Properties greyed, an item's only for the folder's image.
  kvp::HMENU menu = nullptr;
  ASSERT_EQ(f->GetFolderMenu(&menu), kvp::S_OK);
  ASSERT_NE(menu, nullptr);
  // The loaded menu is a bar, and its entries stand in the popup at position 0.
  kvp::HMENU popup = usr::get_sub_menu(menu, 0);
  EXPECT_EQ(usr::get_menu_item_count(popup), 3);
  EXPECT_EQ(usr::get_menu_item_id(popup, 0), kvodb::kCmdRefresh);
  EXPECT_NE(usr::get_menu_state(popup, kvodb::kCmdProperties, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, 0u);
  usr::destroy_menu(menu);
  OdbBrowserItem mine{SQL_DBMS_NAME, 1}, theirs{SQL_DBMS_NAME, 5};
  // Starts from a non-null handle, so the null read below must have been written by the call.
  menu = reinterpret_cast<kvp::HMENU>(1);
  EXPECT_EQ(f->GetItemMenu(&theirs, &menu), kvp::S_OK);
  EXPECT_EQ(menu, nullptr);
  ASSERT_EQ(f->GetItemMenu(&mine, &menu), kvp::S_OK);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(usr::get_menu_item_id(usr::get_sub_menu(menu, 0), 0), kvodb::kCmdProperties);
  usr::destroy_menu(menu);
  ISH_String* name = nullptr;
  EXPECT_EQ(f->GetName(nullptr), kvp::E_INVALIDARG);
  f->GetName(&name);
  EXPECT_EQ(take(name), u"Driver Information");
  // The last reference is the one Host::AddFolder took. A count of 0 shows that neither the
  // request nor the tree calls kept another.
  EXPECT_EQ(f->Release(), 0u);
}

// ---- users and groups ----

// The controls of an object, kept (released by the caller).
std::vector<IDBI_Control*> live(OdbPropertyObject* o, const char16_t* name, std::int32_t readOnly = 0) {
  // For users and groups the item's data is a pointer to the name, which must stay valid during
  // GetControls. A null name asks for a new user or group.
  OdbBrowserItem item{reinterpret_cast<std::intptr_t>(name), 0};
  ISH_EnumUnknown* e = nullptr;
  EXPECT_EQ(o->GetControls(readOnly, &item, &e), kvp::S_OK);
  // Unlike drain(), the controls stay referenced, so a test can change them and let Apply read the
  // changes. The test hands them to release() when done.
  std::vector<IDBI_Control*> out;
  kvp::IUnknown* u = nullptr;
  while (e && e->Next(1, &u, nullptr) == kvp::S_OK) {
    IDBI_Control* c = nullptr;
    u->QueryInterface(IID_IDBI_Control, reinterpret_cast<void**>(&c));
    u->Release();
    out.push_back(c);
  }
  if (e) e->Release();
  return out;
}
void release(std::vector<IDBI_Control*>& controls) {
  for (IDBI_Control* c : controls) c->Release();
  controls.clear();
}
void set(IDBI_Control* c, const char16_t* text) {
  ISH_String* s = nullptr;
  CreateString(text, &s);
  c->SetString(s);
  // The control keeps the value without this reference, as the later reads and Apply show.
  s->Release();
}
std::u16string descriptor(IDBI_Control* c) {
  ISH_String* s = nullptr;
  c->GetDescriptor(&s);
  return take(s);
}
// Collects the names and checks each record on the way: a size field of 12, and both pointers
// leading to the same text, compared as addresses. A null list gives an empty result.
std::vector<std::string> names(shlist* list) {
  std::vector<std::string> out;
  for (void* e = list ? shlist_get_first(list) : nullptr; e; e = shlist_get_next(list)) {
    auto* r = static_cast<kvodb::OdbNameRecord*>(e);
    EXPECT_EQ(r->size, 12);
    EXPECT_EQ(r->name, r->same);
    out.push_back(u8(r->name));
  }
  return out;
}

// The statements return fixed rows, so the results are known without any real users. The user rows
// include a null and PUBLIC, which must not reach the list. The member statement finds ann when
// the group's name is put in for &sqlsub, and the group statement yields no row.
const char kScriptedUsers[] =
    "[SQLite]\nKVSyntax=SQLite\n"
    "SelectUsers=select 'staff' union all select 'ann' union all select null union all select 'PUBLIC' "
    "union all select 'bob'\n"
    "SelectMembers=select 'ann' where '&sqlsub' = 'staff'\n"
    "SelectGroups=select 'staff' where 1 = 0\n"
    "DBASupportSyntax=select 1\n";

TEST_P(DevTool, ScriptedListsAndTheGroupsMembersDescriptor) {
  if (GetParam() != Db::Sqlite) GTEST_SKIP() << "the scripted queries are SQLite's";
  KvDbRequest* b = connect(kScriptedUsers);
  b->opCode = 300;
  auto* users = reinterpret_cast<shlist*>(DBI_AttrInfo(b));
  // Five rows come back and three remain: the null and PUBLIC are dropped, and the order of the
  // query is kept.
  EXPECT_EQ(names(users), (std::vector<std::string>{"staff", "ann", "bob"}));
  b->opCode = 302;
  b->input1 = reinterpret_cast<std::intptr_t>(users);
  DBI_AttrInfo(b);  // freed (the sanitizer build sees any leak)
  b->opCode = 304;
  // The answer for no rows is a null pointer, so there is nothing to free with request 306.
  EXPECT_EQ(DBI_AttrInfo(b), 0);  // no rows: none, not an empty list
  // The group staff: every collected name counts, its own is no choice.
  OdbPropertyObject* g = object(b, kvodb::kPropGroup);
  ASSERT_NE(g, nullptr);
  auto controls = live(g, u"staff");
  ASSERT_EQ(controls.size(), 2u);
  // Count is 3 for staff, ann and bob, while Items leaves out staff, since the group is not
  // offered as its own member.
  EXPECT_EQ(descriptor(controls[1]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=MultiChoice\tLabel=Members:\tCount=3\tItems=ann|bob");
  EXPECT_EQ(kvodb::odb_control_text(controls[0]), u"staff");
  // The members control starts with the names that the member query returned, which is ann alone;
  // bob is a choice but not a member.
  EXPECT_EQ(kvodb::odb_control_text(controls[1]), u"ann");
  ISH_String* caption = nullptr;
  g->GetCaption(&caption);
  // The %s is not filled in; the name is appended to the caption text.
  EXPECT_EQ(take(caption), u"Group (%s) - staff");
  // A group without a name is refused before anything is written.
  set(controls[0], u"");
  EXPECT_EQ(g->Apply(nullptr), kvp::E_FAIL);
  release(controls);
  g->Release();
  // A user shown read-only; the refusals of Apply.
  OdbPropertyObject* u = object(b, kvodb::kPropUser);
  // Read-only applies to the name. The two password controls have no ReadOnly field and can still
  // be edited.
  controls = live(u, u"dba", 1);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(descriptor(controls[0]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=EditText\tReadOnly=true\tLabel=User:");
  EXPECT_EQ(descriptor(controls[1]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=EditText\tPassword=true\tLabel=New Password:");
  EXPECT_EQ(field(descriptor(controls[2]), u"Label"), u"Confirm New Password:");
  EXPECT_EQ(kvodb::odb_control_text(controls[0]), u"dba");
  // One row for each check in Apply: no name, a password without its confirmation, a confirmation
  // without a password, and two that differ. The last pair differs only in the case of one letter,
  // so the comparison must respect case.
  struct Refusal {
    const char16_t *user, *password, *confirmation;
    std::u16string text;
  } refusals[] = {
      {u"", u"a", u"a", u"A name for the user is required."},
      {u"dba", u"a", u"", u"Invalid password specified"},
      {u"dba", u"", u"a", u"Invalid password specified"},
      {u"dba", u"secret", u"Secret", u"Your passwords do not match. Please try again."},
  };
  for (const Refusal& r : refusals) {
    usr::clear_message_box_log();
    set(controls[0], r.user);
    set(controls[1], r.password);
    set(controls[2], r.confirmation);
    EXPECT_EQ(u->Apply(nullptr), kvp::E_FAIL);
    const auto log = usr::message_box_log();
    // Exactly one box means Apply stops at the first check that fails.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, r.text);
    EXPECT_EQ(log[0].caption, u"User");
    // The mask 0xF0 picks the icon out of the box's flags and leaves its buttons aside.
    EXPECT_EQ(log[0].flags & 0xF0u, kvp::MB_ICONEXCLAMATION);
  }
  // No statement is left on the block, which fits that each refusal came before anything was sent.
  EXPECT_EQ(b->statementList, nullptr);
  release(controls);
  u->Release();
}

TEST_P(DevTool, UsersAndMembersChangeOnTheServer) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "roles are PostgreSQL's";
  KvDbRequest* b = connect(shipped_ini());
  // Roles belong to the whole server, not to a database, so the process number keeps parallel or
  // repeated runs from meeting each other's names.
  const std::string tag = std::to_string(getpid());
  const std::string user = "kvdu_" + tag, group = "kvdg_" + tag;
  const std::string ann = "kvann_" + tag, bob = "kvbob_" + tag, carl = "kvcarl_" + tag;
  for (const std::string& n : {ann, bob, carl}) DBI_Execute(b, 0, u16("create user " + n).c_str());
  // A new user through the user object.
  OdbPropertyObject* u = object(b, kvodb::kPropUser);
  auto controls = live(u, nullptr);
  set(controls[0], u16(user).c_str());
  set(controls[1], u"it's");
  set(controls[2], u"it's");
  char16_t* written = nullptr;
  // The password holds a single quote, so the call succeeds only if the quote is escaped in the
  // statement. The name written lies in the block's pool and is not freed here.
  ASSERT_EQ(u->Apply(&written), kvp::S_OK) << u8(b->message);
  EXPECT_EQ(u8(written), user);
  EXPECT_EQ(column(b, "select rolname from pg_roles where rolname = '" + user + "'"), std::vector<std::string>{user});
  // Made again: the server's refusal in a box, then gone from the block.
  usr::clear_message_box_log();
  // The object was opened without a name, so a second Apply tries to create the same user again
  // and the server refuses.
  EXPECT_EQ(u->Apply(&written), kvp::E_FAIL);
  auto log = usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(u"already exists"), std::u16string::npos) << u8(log[0].text);
  EXPECT_EQ(log[0].flags & 0xF0u, kvp::MB_ICONSTOP);
  // The error has been shown in the box and is then cleared from the block, so the next request
  // does not start with an old failure.
  EXPECT_EQ(b->status, 0);
  EXPECT_EQ(b->message[0], 0);
  release(controls);
  // An existing user: a new password.
  const std::string before = column(b, "select rolpassword from pg_authid where rolname = '" + user + "'")[0];
  controls = live(u, u16(user).c_str());
  set(controls[1], u"changed");
  set(controls[2], u"changed");
  EXPECT_EQ(u->Apply(nullptr), kvp::S_OK) << u8(b->message);
  EXPECT_NE(column(b, "select rolpassword from pg_authid where rolname = '" + user + "'")[0], before);
  release(controls);
  u->Release();
  // The user list holds the new user.
  b->opCode = 300;
  auto* list = reinterpret_cast<shlist*>(DBI_AttrInfo(b));
  const auto listed = names(list);
  // Counted and not compared as a whole, because the server may hold other roles, among them the
  // three made above.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), user), 1);
  b->opCode = 302;
  b->input1 = reinterpret_cast<std::intptr_t>(list);
  DBI_AttrInfo(b);
  // A new group with ann and bob, then bob and carl.
  OdbPropertyObject* g = object(b, kvodb::kPropGroup);
  controls = live(g, nullptr);
  set(controls[0], u16(group).c_str());
  set(controls[1], u16(ann + "|" + bob).c_str());
  // A new group is created and given its members in one Apply. The member names arrive in the
  // control's text joined with "|".
  ASSERT_EQ(g->Apply(nullptr), kvp::S_OK) << u8(b->message);
  // The same group again: the server's refusal in a box captioned "Group".
  usr::clear_message_box_log();
  EXPECT_EQ(g->Apply(nullptr), kvp::E_FAIL);
  log = usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, u"Group");
  EXPECT_EQ(b->status, 0);
  release(controls);
  // Reads the membership from the server's own tables, sorted by name, so the result does not
  // depend on the order in which members were added.
  auto members = [&] {
    return column(b, "select u.rolname from pg_auth_members m join pg_roles u on u.oid = m.member join pg_roles g "
                     "on g.oid = m.roleid where g.rolname = '" + group + "' order by 1");
  };
  EXPECT_EQ(members(), (std::vector<std::string>{ann, bob}));
  controls = live(g, u16(group).c_str());
  EXPECT_EQ(kvodb::odb_control_text(controls[1]), u16(ann + "|" + bob));
  set(controls[1], u16(bob + "|" + carl).c_str());
  ASSERT_EQ(g->Apply(nullptr), kvp::S_OK) << u8(b->message);
  // From ann and bob to bob and carl: ann has to be removed, carl added and bob kept, all within
  // one Apply.
  EXPECT_EQ(members(), (std::vector<std::string>{bob, carl}));
  release(controls);
  g->Release();
  for (const std::string& n : {group, user, ann, bob, carl}) DBI_Execute(b, 0, u16("drop role " + n).c_str());
}


// ---- the profile pages ----

class ProfilePages : public kvp::testing::WindowTest {
 protected:
  // The profile pages need no database: a storage context for the values, an owner name for the
  // catalog page and a frame window to hold the page are enough.
  void SetUp() override {
    WindowTest::SetUp();
    storage = kvstg_begin(0);
    context = {storage, nullptr, u"catalog_owner"};
    kvp::testing::register_test_class(u"ProfileFrame", kvp::testing::handler_proc);
    frame = usr::create_window(0, u"ProfileFrame", u"", kvp::WS_OVERLAPPED, 0, 0, 600, 400, nullptr, nullptr,
                               nullptr, nullptr);
  }
  void TearDown() override {
    // The values lie in the storage context, so they are freed before it ends. The page is
    // destroyed before the frame that is its parent.
    for (auto& e : entries) drop(e);
    if (page) usr::destroy_window(page);
    usr::destroy_window(frame);
    kvstg_end(storage);
    kvp::dlg::set_file_dialog_responder({});
    WindowTest::TearDown();
  }
  // Answering 1 to WM_INITDIALOG leaves the initial focus to the dialog. Everything else counts as
  // not handled.
  static std::intptr_t page_proc(kvp::HWND, std::uint32_t m, kvp::WPARAM, kvp::LPARAM) {
    return m == kvp::WM_INITDIALOG ? 1 : 0;
  }
  // The page of index p made as the host makes it, with its own copy of the entries.
  void open(std::int32_t p) {
    OdbProfileHost h{};
    h.index = p;
    ASSERT_EQ(ProfileControlInfo(3, &h), p);
    // The handlers write value pointers into the entries, so the test works on its own copy and
    // the table stays as it was. host.entries points into this vector, so it must not grow or
    // shrink while the page is open.
    entries.assign(h.entries, h.entries + h.count);
    // The dialog template is a resource of the module that holds ProfileControlInfo, not of the
    // test program, and answer1 is the number under which it is stored there.
    page = usr::create_dialog_param(kvp::kernel::module_of(reinterpret_cast<const void*>(&ProfileControlInfo)),
                                    static_cast<std::uint32_t>(h.answer1), frame, page_proc, 0);
    ASSERT_NE(page, nullptr);
    host = {};
    host.dialog = page;
    host.context = &context;
    host.firstId = h.firstId;
    host.count = h.count;
    host.entries = entries.data();
  }
  // Turns a control number into its index in the entries. An unknown number fails the test but
  // returns 0, so the calling line can still finish.
  std::int32_t at(std::int32_t id) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].id == id) return static_cast<std::int32_t>(i);
    ADD_FAILURE() << "no control " << id;
    return 0;
  }
  // Sends one request for one control. The tests use 0 to set a control up, 1 to show the stored
  // value in it and 2 to store what it shows.
  std::int32_t call(std::int32_t request, std::int32_t id) {
    host.index = at(id);
    return ProfileControlInfo(request, &host);
  }
  void set_value(std::int32_t id, const std::u16string& v) {
    OdbProfileControl& e = entries[at(id)];
    drop(e);
    // Allocated from the same storage context that drop() frees into, with room for the closing
    // zero: "rr" takes (2 + 1) * 2 = 6 bytes.
    e.value = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((v.size() + 1) * 2), nullptr));
    std::copy(v.c_str(), v.c_str() + v.size() + 1, e.value);
  }
  std::u16string value(std::int32_t id) {
    const OdbProfileControl& e = entries[at(id)];
    return e.value ? std::u16string(e.value) : u"<none>";
  }
  void drop(OdbProfileControl& e) {
    if (e.value) kvstg_fee(storage, e.value);
    e.value = nullptr;
  }
  std::u16string text(std::int32_t id) { return usr::get_dlg_item_text(page, id); }
  void set_text(std::int32_t id, const std::u16string& t) { usr::set_dlg_item_text(page, id, t.c_str()); }
  bool box(std::int32_t id) { return usr::is_dlg_button_checked(page, id) == kvp::BST_CHECKED; }
  void tick(std::int32_t id, bool on) { usr::check_dlg_button(page, id, on ? kvp::BST_CHECKED : 0); }
  bool enabled(std::int32_t id) { return usr::is_window_enabled(usr::get_dlg_item(page, id)); }
  std::u16string selected(std::int32_t id) {
    const auto sel = usr::send_dlg_item_message(page, id, kvp::CB_GETCURSEL, 0, 0);
    // Without a selection the index is negative and the zeroed buffer gives an empty text. The
    // buffer has room for 127 characters and the closing zero.
    char16_t buffer[128] = {};
    if (sel >= 0)
      usr::send_dlg_item_message(page, id, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(sel),
                                 reinterpret_cast<kvp::LPARAM>(buffer));
    return buffer;
  }
  void choose(std::int32_t id, const std::u16string& t) {
    // Starting at -1 searches the list from its first entry, and the whole text has to match.
    const auto at = usr::send_dlg_item_message(page, id, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                               reinterpret_cast<kvp::LPARAM>(t.c_str()));
    ASSERT_GE(at, 0) << u8(t);
    // Setting the selection by message sends no change notice to the page, so the tests follow it
    // with a request of their own.
    usr::send_dlg_item_message(page, id, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
  }
  kvstg_context* storage = nullptr;
  OdbProfileHostContext context{};
  kvp::HWND frame = nullptr, page = nullptr;
  std::vector<OdbProfileControl> entries;
  OdbProfileHost host{};
};

TEST_F(ProfilePages, PagesEntriesAndTheRequestsWithoutAControl) {
  struct PageCase {
    std::int32_t dialog, count, firstId;
  } pages[] = {{7030, 12, 8000}, {7031, 9, 8050}, {7032, 12, 8100}, {7033, 12, 8150},
               {7034, 2, 8200},  {7035, 7, 8250}, {7039, 7, 8300}};
  std::int32_t total = 0;
  for (std::int32_t p = 0; p < 7; ++p) {
    OdbProfileHost h{};
    h.index = p;
    EXPECT_EQ(ProfileControlInfo(3, &h), p);
    EXPECT_EQ(h.answer1, pages[p].dialog);
    EXPECT_EQ(h.answer2, 547);
    EXPECT_EQ(h.count, pages[p].count);
    EXPECT_EQ(h.firstId, pages[p].firstId);
    EXPECT_EQ(h.entries[0].id, pages[p].firstId);
    total += h.count;
    // Every control of the table is on its page.
    open(p);
    for (const OdbProfileControl& e : entries) {
      EXPECT_EQ(e.page, pages[p].dialog);
      EXPECT_NE(usr::get_dlg_item(page, e.id), nullptr) << e.id;
      EXPECT_EQ(e.value, nullptr);
    }
    usr::destroy_window(page);
    // Cleared after the window is destroyed, so TearDown does not destroy it again.
    page = nullptr;
  }
  // 12 + 9 + 12 + 12 + 2 + 7 + 7 = 61 controls on the seven pages.
  EXPECT_EQ(total, 61);
  OdbProfileHost h{};
  // The pages are numbered 0 to 6, so 7 is the first index past the end, and request 3 answers -1.
  h.index = 7;
  EXPECT_EQ(ProfileControlInfo(3, &h), -1);
  EXPECT_EQ(ProfileControlInfo(4, &h), 7029);
  EXPECT_EQ(h.answer1, 7029);
  EXPECT_EQ(ProfileControlInfo(6, &h), 7038);
  EXPECT_EQ(ProfileControlInfo(9, &h), -1);
  // Request 5 completes an entry from the first control of its keyword.
  OdbProfileControl wanted{};
  // Written in lower case to show that the keyword is compared without regard to case.
  std::u16string k = u"connectstring";
  std::copy(k.begin(), k.end(), wanted.keyword);
  h.entries = &wanted;
  EXPECT_EQ(ProfileControlInfo(5, &h), -1);
  EXPECT_EQ(wanted.id, 8001);
  EXPECT_EQ(wanted.page, 7030);
  EXPECT_EQ(wanted.kind, 11);
  EXPECT_NE(wanted.handler, nullptr);
  k = u"NoSuchParm";
  // The old keyword has 13 characters and the new one 10. Without clearing, the letters "ing"
  // would stay behind the new word.
  std::fill(std::begin(wanted.keyword), std::end(wanted.keyword), 0);
  std::copy(k.begin(), k.end(), wanted.keyword);
  EXPECT_EQ(ProfileControlInfo(5, &h), 7);
  EXPECT_EQ(wanted.id, -1);
  // A keyword that is not found also clears the handler, so the one from the search before does
  // not survive.
  EXPECT_EQ(wanted.handler, nullptr);
  // A plain control has no handler.
  open(0);
  EXPECT_EQ(call(0, 8000), -1);
  EXPECT_EQ(text(8000), u"");
}

TEST_F(ProfilePages, TheConnectStringIsTakenApartAndBuiltWithBracedValues) {
  open(0);
  EXPECT_EQ(call(0, 8001), 1);
  // Setting the control up already gives it a value: user and password are present but empty, so
  // both boxes start ticked.
  EXPECT_EQ(value(8001), u"UID=;PWD=;");
  EXPECT_TRUE(box(8002));
  EXPECT_TRUE(box(8004));
  EXPECT_EQ(usr::send_dlg_item_message(page, 8001, kvp::CB_GETCOUNT, 0, 0), 1);  // the data source of the set-up
  // "UID=;PWD=;": both boxes, both edits empty; written back it reads the same.
  EXPECT_EQ(call(1, 8001), 0);
  EXPECT_TRUE(box(8002) && box(8004) && enabled(8003) && enabled(8005));
  EXPECT_EQ(text(8003), u"");
  EXPECT_EQ(call(2, 8001), 1);
  // The parts are joined with semicolons between them, so the one at the end of the first text is
  // gone. An empty user or password is written without braces.
  EXPECT_EQ(value(8001), u"UID=;PWD=");
  EXPECT_EQ(call(1, 8001), 0);
  EXPECT_TRUE(box(8002) && box(8004));
  // A listed data source, a user, no password, driver parameters.
  set_value(8001, u"DSN=KvLiteDsn;;UID=ann;Database=x.db;Timeout=5");
  // The doubled semicolon leaves an empty part, which is skipped. There is no PWD part, so its box
  // is cleared and its edit disabled; the parts the page does not know go together into the edit
  // 8006.
  call(1, 8001);
  EXPECT_EQ(selected(8001), u"KvLiteDsn");
  EXPECT_EQ(text(8003), u"ann");
  EXPECT_FALSE(box(8004));
  EXPECT_FALSE(enabled(8005));
  EXPECT_EQ(text(8006), u"Database=x.db;Timeout=5");
  EXPECT_EQ(call(2, 8001), 1);
  // Data source and user are written in braces, while the driver parameters are copied as they
  // stand.
  EXPECT_EQ(value(8001), u"DSN={KvLiteDsn};UID={ann};Database=x.db;Timeout=5");
  // Values that hold separators stay one value each.
  set_text(8003, u"a;PWD=x}");
  tick(8004, true);
  set_text(8005, u"p}w");
  set_text(8006, u"");
  call(2, 8001);
  // Inside braces a closing brace is doubled and a semicolon is plain text. The user a;PWD=x}
  // becomes {a;PWD=x}}}, where the first two braces are the character and the third ends the
  // value.
  EXPECT_EQ(value(8001), u"DSN={KvLiteDsn};UID={a;PWD=x}}};PWD={p}}w}");
  // The edits are emptied first, so the texts read below must come from taking the stored value
  // apart again.
  set_text(8003, u"");
  set_text(8005, u"");
  call(1, 8001);
  EXPECT_EQ(text(8003), u"a;PWD=x}");
  EXPECT_EQ(text(8005), u"p}w");
  EXPECT_EQ(text(8006), u"");
  // A data source that is not listed is written into the list's edit.
  set_value(8001, u"DSN=Elsewhere");
  call(1, 8001);
  // The list has no such entry to select, so the name appears as typed text and is not lost.
  EXPECT_EQ(text(8001), u"Elsewhere");
  EXPECT_FALSE(box(8002));
  EXPECT_FALSE(enabled(8003));
  // Nothing at all: no value.
  set_text(8001, u"");
  // The list's typed text and its selection are separate, so both are cleared before the page
  // counts as empty.
  usr::send_dlg_item_message(page, 8001, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(-1), 0);
  tick(8002, false);
  tick(8004, false);
  EXPECT_EQ(call(2, 8001), 0);
  EXPECT_EQ(value(8001), u"<none>");
}

TEST_F(ProfilePages, ListsStoreTheirValuesAndDropTheDefault) {
  open(0);
  EXPECT_EQ(call(0, 8007), 1);
  EXPECT_EQ(selected(8007), u"(Default Driver Behavior)");
  EXPECT_EQ(usr::send_dlg_item_message(page, 8007, kvp::CB_GETCOUNT, 0, 0), 6);
  // The stored short value is matched without regard to case and shown as its long text.
  set_value(8007, u"rr");
  EXPECT_EQ(call(1, 8007), 1);
  EXPECT_EQ(selected(8007), u"Repeatable Read");
  choose(8007, u"Serializable Transactions");
  EXPECT_EQ(call(2, 8007), 1);
  EXPECT_EQ(value(8007), u"TS");
  choose(8007, u"(Default Driver Behavior)");
  EXPECT_EQ(call(2, 8007), 0);
  // The default entry stands for "no value": the old TS is freed, and the request answers 0 where
  // a stored value answers 1.
  EXPECT_EQ(value(8007), u"<none>");
  usr::destroy_window(page);
  // The cursor library's default is the last entry; the outer-join list's the first.
  open(2);
  EXPECT_EQ(call(0, 8102), 1);
  EXPECT_EQ(selected(8102), u"Native Cursor Support");
  choose(8102, u"Cursor Library");
  call(2, 8102);
  EXPECT_EQ(value(8102), u"ODBC_Cur_Lib");
  usr::destroy_window(page);
  open(3);
  EXPECT_EQ(call(0, 8161), 1);
  EXPECT_EQ(selected(8161), u"ANSI_Escape");
  // Quoted and escaped text values.
  set_text(8156, u"#,##0");
  EXPECT_EQ(call(2, 8156), 1);
  // The format is stored between doubled single quotes, and request 1 strips them again for
  // display. The date format below gets backslashes and outer blanks as well.
  EXPECT_EQ(value(8156), u"''#,##0''");
  set_text(8156, u"");
  EXPECT_EQ(call(1, 8156), 0);
  EXPECT_EQ(text(8156), u"#,##0");
  set_text(8152, u"yyyy-mm-dd");
  EXPECT_EQ(call(2, 8152), 1);
  EXPECT_EQ(value(8152), u" \\''yyyy-mm-dd\\'' ");
  set_text(8152, u"");
  call(1, 8152);
  EXPECT_EQ(text(8152), u"yyyy-mm-dd");
  set_text(8152, u"");
  EXPECT_EQ(call(2, 8152), 0);
  // An empty edit stores no value at all, not a pair of quotes around nothing.
  EXPECT_EQ(value(8152), u"<none>");
}

TEST_F(ProfilePages, TableCriteriaAndTheCatalogOwner) {
  open(1);
  call(0, 8052);
  // Without stored criteria all five table types are ticked.
  for (std::int32_t id = 8054; id <= 8058; ++id) EXPECT_TRUE(box(id)) << id;
  call(0, 8051);
  // With no stored value the edit shows the owner from the host's context. A stored value, set
  // near the end of this test, takes its place.
  EXPECT_EQ(text(8051), u"catalog_owner");
  // A value is name, owner and then table types, separated by commas. The first case has a stray
  // opening quote, which is dropped, and no types, which ticks all boxes. The other two have an
  // empty owner, and their types tick just the matching boxes.
  struct Case {
    std::u16string value, name, owner;
    bool boxes[5];
  } cases[] = {
      {u"'emp%',dbo", u"emp%", u"dbo", {true, true, true, true, true}},
      {u",,''TABLE'',''VIEW''", u"", u"", {true, true, false, false, false}},
      {u"x,,''SYSTEM TABLE''", u"x", u"", {false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    set_value(8052, c.value);
    call(1, 8052);
    EXPECT_EQ(text(8052), c.name) << u8(c.value);
    EXPECT_EQ(text(8053), c.owner) << u8(c.value);
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(box(8054 + i), c.boxes[i]) << u8(c.value) << " box " << i;
  }
  // Written: the types of the checked boxes, none when all or none are.
  set_text(8052, u"");
  set_text(8053, u"");
  // Ticks the first two boxes, TABLE and VIEW, and clears the other three.
  for (std::int32_t i = 0; i < 5; ++i) tick(8054 + i, i < 2);
  EXPECT_EQ(call(2, 8052), 1);
  // The name and the owner are both empty, but their two commas stay, so the types keep their
  // place as the third part.
  EXPECT_EQ(value(8052), u",,''TABLE'',''VIEW''");
  for (std::int32_t i = 0; i < 5; ++i) tick(8054 + i, true);
  set_text(8052, u"emp%");
  call(2, 8052);
  // All five types ticked restrict nothing and are left out. The comma after the name remains
  // although the owner is empty.
  EXPECT_EQ(value(8052), u"emp%,");
  set_text(8052, u"");
  EXPECT_EQ(call(2, 8052), 0);
  EXPECT_EQ(value(8052), u"<none>");
  set_value(8051, u"kvcat");
  call(1, 8051);
  EXPECT_EQ(text(8051), u"kvcat");
  set_text(8051, u"");
  EXPECT_EQ(call(2, 8051), 0);
  EXPECT_EQ(value(8051), u"<none>");
}

TEST_F(ProfilePages, ConnectOptionsTheTraceFileBrowseAndTheCache) {
  open(5);
  EXPECT_EQ(call(0, 8250), 1);
  EXPECT_EQ(selected(8250), u"SQL_DRIVER_COMPLETE");
  EXPECT_EQ(selected(8254), u"SQL_UP_ON");
  // The file edit is enabled by the trace box, which is clear at first.
  EXPECT_FALSE(enabled(8252));
  // Nothing chosen: no value, unless the trace file has a text.
  EXPECT_EQ(call(2, 8250), 0);
  EXPECT_EQ(value(8250), u"<none>");
  set_text(8252, u"t.log");
  EXPECT_EQ(call(2, 8250), 1);
  // The file name is stored although the trace box is clear, and the lists left at their defaults
  // add nothing.
  EXPECT_EQ(value(8250), u"SQL_OPT_TRACEFILE,t.log");
  const std::u16string full =
      u"SQL_DRIVER_CONNECT,SQL_DRIVER_NOPROMPT;SQL_OPT_TRACE,SQL_OPT_TRACE_ON;SQL_OPT_TRACEFILE,my.log;"
      u"SQL_PRESERVE_CURSORS,SQL_PC_ON;SQL_USE_PROCEDURE_FOR_PREPARE,SQL_UP_OFF";
  set_value(8250, full);
  set_text(8252, u"");
  call(1, 8250);
  EXPECT_EQ(selected(8250), u"SQL_DRIVER_NOPROMPT");
  EXPECT_TRUE(box(8251));
  EXPECT_TRUE(enabled(8252));
  EXPECT_EQ(text(8252), u"my.log");
  EXPECT_TRUE(box(8256));
  EXPECT_FALSE(box(8255));
  EXPECT_EQ(selected(8254), u"SQL_UP_OFF");
  EXPECT_EQ(call(2, 8250), 1);
  // Storing gives back the same text, so neither the order nor the content of the options changes
  // on the way through the page.
  EXPECT_EQ(value(8250), full);
  // Browse: the save dialog starts at the edit's file; the choice rewrites every connect-option entry.
  std::vector<kvp::dlg::FileDialogRecord> seen;
  // Answers the save dialog without showing it and keeps what it was asked, so that the title, the
  // first file and the filters can be checked.
  kvp::dlg::set_file_dialog_responder([&](const kvp::dlg::FileDialogRecord& r) {
    seen.push_back(r);
    kvp::dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {u"/tmp/odbc.log"};
    return a;
  });
  EXPECT_EQ(call(2, 8253), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, kvp::dlg::FileDialogKind::save);
  EXPECT_EQ(seen[0].title, u"Select ODBC Trace File");
  EXPECT_EQ(seen[0].initial_file, u"my.log");
  EXPECT_EQ(seen[0].filter, (std::vector<std::u16string>{u"Trace Files(*.log)", u"*.log", u"All Files(*.*)", u"*.*"}));
  // Only the file name is looked for, since the folder may be written differently once the host
  // path has been converted.
  EXPECT_NE(text(8252).find(u"odbc.log"), std::u16string::npos) << u8(text(8252));
  // The chosen file is written into the entry of another control, the trace box, too. The browse
  // button's own entry stays without a value.
  EXPECT_NE(value(8251).find(u"SQL_OPT_TRACEFILE," + text(8252)), std::u16string::npos);
  EXPECT_EQ(value(8253), u"<none>");
  usr::destroy_window(page);
  // The connection cache.
  open(6);
  call(0, 8304);
  EXPECT_EQ(selected(8304), u"ZEPH_CM_FORCE");
  EXPECT_EQ(selected(8305), u"ZEPH_CM_UNUSED");
  EXPECT_FALSE(enabled(8301));
  set_value(8305, u"ZEPH_CM_BOGUS");
  choose(8305, u"ZEPH_CM_DROP");
  // Another entry is selected first, so that the fall-back to ZEPH_CM_UNUSED for an unknown value
  // is seen to happen.
  call(1, 8305);
  EXPECT_EQ(selected(8305), u"ZEPH_CM_UNUSED");
  choose(8304, u"ZEPH_CM_WAIT");
  EXPECT_EQ(call(2, 8304), 1);
  EXPECT_EQ(value(8304), u"ZEPH_CM_WAIT");
  set_value(8301, u"pool1");
  call(1, 8301);
  // A stored pool name ticks the box and enables the edit in the same step.
  EXPECT_TRUE(box(8302));
  EXPECT_TRUE(enabled(8301));
  EXPECT_EQ(text(8301), u"pool1");
  set_text(8301, u"pool2  ");
  EXPECT_EQ(call(2, 8301), 1);
  // Blanks at the end are cut before the name is stored.
  EXPECT_EQ(value(8301), u"pool2");
  tick(8302, false);
  EXPECT_EQ(call(2, 8301), 0);
  EXPECT_EQ(value(8301), u"<none>");
  // With the box cleared, storing drops the name although the edit still holds a text, and
  // disables the edit.
  EXPECT_FALSE(enabled(8301));
}

// Each DevTool test runs once per database, and the suffix makes the two runs tell apart by name.
// The same suffix ends up in the ini folder's name.
INSTANTIATE_TEST_SUITE_P(Databases, DevTool, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const auto& info) { return info.param == Db::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace

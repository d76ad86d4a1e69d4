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
#include "odbc/conn/testing/odbc_setup.h"
#include "odbc/devtool/devtool.h"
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

std::u16string u16(const std::string& s) { return kvp::text::from_utf8(s); }
std::string u8(std::u16string_view s) { return kvp::text::to_utf8(s); }

enum class Db { Sqlite, Postgres };

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kvodbdev." + std::to_string(getpid()));
    fs::create_directories(dir / "registry");
    kvp::reg::set_registry_folder(u16((dir / "registry").string()));
    kvodb::testing::write_odbc_setup(dir, "");
    pg = kvodb::testing::read_pg_state();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::map<std::string, std::string> pg;
};
Environment* gEnv = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

std::string shipped_ini() {
  std::ifstream in(KV_SHIPPED_INI);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptor's value of a key.
std::u16string field(const std::u16string& descriptor, const std::u16string& key) {
  const std::u16string k = key + u"=";
  std::size_t at = descriptor.rfind(u"\t" + k);
  at = descriptor.compare(0, k.size(), k) == 0 ? 0 : (at == std::u16string::npos ? at : at + 1);
  if (at == std::u16string::npos) return u"<none>";
  const std::size_t end = descriptor.find(u'\t', at);
  return descriptor.substr(at + k.size(), end == std::u16string::npos ? end : end - at - k.size());
}

std::u16string take(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  std::u16string out = t ? t : u"";
  if (s) s->Release();
  return out;
}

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
    c->GetChoice(&s.count, &a, &b);
    s.choices = take(a);
    s.chosen = take(b);
    c->Release();
    out.push_back(s);
  }
  if (e) e->Release();
  return out;
}

class DevTool : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    usr::clear_message_box_log();
    ctx = kvstg_begin(0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    iniDir = gEnv->dir / ("ini_" + name);
    fs::create_directories(iniDir);
  }
  void TearDown() override {
    for (KvDbRequest* b : blocks) DBI_Disconnect(b);
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
    kvstg_end(ctx);
    usr::set_message_box_responder({});
  }
  KvDbRequest* connect(const std::string& ini) {
    std::ofstream(iniDir / "kvodb120.ini") << ini;
    FDCC_Create_Registry_Entry(u"InitPath", kvp::file::from_host_path(iniDir.string())->c_str());
    std::string parm, pass, user;
    if (GetParam() == Db::Sqlite) {
      parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (iniDir / "db.sqlite").string() + "'";
    } else {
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
    blocks.push_back(b);
    return b;
  }
  OdbPropertyObject* object(KvDbRequest* b, std::intptr_t kind) {
    b->opCode = 298;
    b->input1 = kind;
    return reinterpret_cast<OdbPropertyObject*>(DBI_AttrInfo(b));
  }
  std::vector<Shown> controls(OdbPropertyObject* o, std::intptr_t data, std::int32_t readOnly = 0) {
    OdbBrowserItem item{data, 0};
    ISH_EnumUnknown* e = nullptr;
    EXPECT_EQ(o->GetControls(readOnly, &item, &e), kvp::S_OK);
    return drain(e);
  }
  std::vector<std::string> column(KvDbRequest* b, const std::string& sql) {
    void* handle = nullptr;
    DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle);
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(handle), &st);
    std::vector<std::string> out;
    std::string text = sql;
    if (SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
      while (SQL_SUCCEEDED(SQLFetch(st))) {
        char v[512] = {};
        SQLLEN ind = 0;
        SQLGetData(st, 1, SQL_C_CHAR, v, sizeof v, &ind);
        out.push_back(ind == SQL_NULL_DATA ? "<null>" : v);
      }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }
  kvstg_context* ctx = nullptr;
  fs::path iniDir;
  std::vector<KvDbRequest*> blocks;
};

// ---- driver information ----

TEST_P(DevTool, DriverInformationInItsGroupsAndSingleItems) {
  KvDbRequest* b = connect(shipped_ini());
  EXPECT_EQ(object(b, 2), nullptr);  // not a kind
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
  EXPECT_EQ(hdbc.size(), 18u);
  EXPECT_NE(hdbc, u"0x0000000000000000");
  // A yes/no item and a mask item as the driver answers them.
  SQLHDBC dbc = kvodb::connection_of(b)->dbc;
  char yn[8] = {};
  SQLGetInfo(dbc, SQL_ACCESSIBLE_TABLES, yn, sizeof yn, nullptr);
  EXPECT_EQ(byName[u"SQL_ACCESSIBLE_TABLES"].text, yn[0] == 'N' ? u"No" : u"Yes");
  SQLUINTEGER numeric = 0;
  SQLGetInfo(dbc, SQL_NUMERIC_FUNCTIONS, &numeric, sizeof numeric, nullptr);
  const Shown& n = byName[u"SQL_NUMERIC_FUNCTIONS"];
  EXPECT_EQ(n.kind, KVDB_CONTROL_CHOICE);
  EXPECT_EQ(n.count, 24u);
  EXPECT_EQ(n.choices.substr(0, 29), u"SQL_FN_NUM_ABS|SQL_FN_NUM_ACO");
  EXPECT_EQ(n.chosen.empty(), numeric == 0);
  EXPECT_EQ(field(n.descriptor, u"Style"), u"MultiChoice");
  // One information type: the two items that share type 1, under "Properties".
  const auto one = controls(o, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].name, u"SQL_ACTIVE_STATEMENTS");
  EXPECT_EQ(one[1].name, u"SQL_MAX_CONCURRENT_ACTIVITIES");
  EXPECT_EQ(field(one[0].descriptor, u"Group"), u"Properties");
  EXPECT_TRUE(controls(o, SQL_GETDATA_EXTENSIONS).empty());  // only in the folder
  o->SetModified(0);
  std::int32_t modified = 0;
  o->GetModified(&modified);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(o->GetControls(0, nullptr, nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(o->Release(), 0u);
}

TEST(DriverInfo, MaskNamesHexTextsAndAMissingConnection) {
  const auto& items = kvodb::odb_info_items();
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
  for (const Case& c : cases) EXPECT_EQ(kvodb::odb_chosen_bits(item(c.item), c.value), c.chosen) << u8(c.item);
  EXPECT_EQ(kvodb::odb_hex_text(0x12AB), u"0x000012ab");
  EXPECT_EQ(kvodb::odb_handle_text(0x12AB), u"0x00000000000012ab");
  EXPECT_EQ(kvodb::odb_handle_text(0xFEDCBA9876543210ull), u"0xfedcba9876543210");
  // Every item once in the folder but the two it leaves out, with 81 added.
  const auto names = kvodb::odb_folder_names();
  EXPECT_EQ(names.size(), 167u);
  auto listed = [&](std::u16string_view n) {
    return std::count_if(names.begin(), names.end(), [&](const auto& p) { return p.first == n; });
  };
  EXPECT_EQ(listed(u"SQL_GETDATA_EXTENSIONS"), 1);
  EXPECT_EQ(listed(u"SQL_ACTIVE_STATEMENTS"), 0);
  EXPECT_EQ(listed(u"SQL_SCROLL_OPTIONS"), 0);
  EXPECT_EQ(listed(u"SQL_MAX_COLUMN_NAME_LEN"), 1);
  // Without a connection every item shows its default.
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest bare{};
  bare.storage = ctx;
  OdbPropertyObject* o = kvodb::odb_new_driver_info(&bare);
  OdbBrowserItem all{-1, 0};
  ISH_EnumUnknown* e = nullptr;
  ASSERT_EQ(o->GetControls(0, &all, &e), kvp::S_OK);
  for (const Shown& s : drain(e)) {
    const std::u16string style = field(s.descriptor, u"Style");
    if (style == u"Number") EXPECT_EQ(s.text, u"0") << u8(s.name);
    if (style == u"MultiChoice") EXPECT_EQ(s.chosen, u"") << u8(s.name);
    if (s.name == u"SQL_ROW_UPDATES") EXPECT_EQ(s.text, u"No");
    if (s.name == u"SQL_DROP_COLLATION") EXPECT_EQ(s.text, u"0x00000000");
    if (s.name == u"SQL_DRIVER_HENV") EXPECT_EQ(s.text, u"0x0000000000000000");
    if (s.name == u"SQL_DBMS_NAME") EXPECT_EQ(s.text, u"");
  }
  o->Release();
  kvstg_end(ctx);
}

// ---- the folder ----

struct Inserted {
  std::u16string text;
  kvp::LPARAM data;
  std::int32_t image, selected;
  HTREEITEM parent, after;
};

// A tree window that records insertions and answers child walks and deletions.
struct RecordingTree {
  RecordingTree() {
    kvp::testing::register_test_class(u"RecordingTree", kvp::testing::handler_proc);
    window = usr::create_window(0, u"RecordingTree", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(window, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM w,
                                                    kvp::LPARAM l) -> std::optional<kvp::LRESULT> {
      if (m == TVM_INSERTITEMW) {
        const auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(l);
        inserted.push_back({ins->item.pszText, ins->item.lParam, ins->item.iImage, ins->item.iSelectedImage,
                            ins->hParent, ins->hInsertAfter});
        children.push_back(static_cast<kvp::LRESULT>(inserted.size()));
        return children.back();
      }
      if (m == TVM_GETNEXTITEM && w == TVGN_CHILD) return children.empty() ? 0 : children.front();
      if (m == TVM_DELETEITEM) {
        ++deleted;
        children.erase(std::remove(children.begin(), children.end(), l), children.end());
        return 1;
      }
      return std::nullopt;
    });
  }
  ~RecordingTree() { usr::destroy_window(window); }
  kvp::HWND window;
  std::vector<Inserted> inserted;
  std::vector<kvp::LRESULT> children;
  int deleted = 0;
};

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
    n->AddRef();
    name = take(n);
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
  f->Release();
  // The folder's image goes into the host's image list.
  HKVIMAGELIST images = KVImageList_Create(16, 16, 0x1 | 0x18, 2, 2);
  kvp::HBITMAP first = kvp::gdi::create_bitmap(16, 16, 1, 32, nullptr);
  KVImageList_AddMasked(images, first, 0);
  kvp::gdi::delete_object(first);
  ASSERT_EQ(f->SetImageList(images), kvp::S_OK);
  EXPECT_EQ(KVImageList_GetImageCount(images), 2);
  EXPECT_EQ(f->image(), 1);
  KVImageList_Destroy(images);
  RecordingTree tree;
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
  flag = 9;
  f->Classify(0, &kind, &flag);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(f->Classify(0, nullptr, &flag), kvp::E_INVALIDARG);
  // Menus: the folder's with Properties greyed, an item's only for the folder's image.
  kvp::HMENU menu = nullptr;
  ASSERT_EQ(f->GetFolderMenu(&menu), kvp::S_OK);
  ASSERT_NE(menu, nullptr);
  kvp::HMENU popup = usr::get_sub_menu(menu, 0);
  EXPECT_EQ(usr::get_menu_item_count(popup), 3);
  EXPECT_EQ(usr::get_menu_item_id(popup, 0), kvodb::kCmdRefresh);
  EXPECT_NE(usr::get_menu_state(popup, kvodb::kCmdProperties, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, 0u);
  usr::destroy_menu(menu);
  OdbBrowserItem mine{SQL_DBMS_NAME, 1}, theirs{SQL_DBMS_NAME, 5};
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
  EXPECT_EQ(f->Release(), 0u);
}

// ---- users and groups ----

// The controls of an object, kept (released by the caller).
std::vector<IDBI_Control*> live(OdbPropertyObject* o, const char16_t* name, std::int32_t readOnly = 0) {
  OdbBrowserItem item{reinterpret_cast<std::intptr_t>(name), 0};
  ISH_EnumUnknown* e = nullptr;
  EXPECT_EQ(o->GetControls(readOnly, &item, &e), kvp::S_OK);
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
  s->Release();
}
std::u16string descriptor(IDBI_Control* c) {
  ISH_String* s = nullptr;
  c->GetDescriptor(&s);
  return take(s);
}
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
  EXPECT_EQ(names(users), (std::vector<std::string>{"staff", "ann", "bob"}));
  b->opCode = 302;
  b->input1 = reinterpret_cast<std::intptr_t>(users);
  DBI_AttrInfo(b);  // freed (the sanitizer build sees any leak)
  b->opCode = 304;
  EXPECT_EQ(DBI_AttrInfo(b), 0);  // no rows: none, not an empty list
  // The group staff: every collected name counts, its own is no choice.
  OdbPropertyObject* g = object(b, kvodb::kPropGroup);
  ASSERT_NE(g, nullptr);
  auto controls = live(g, u"staff");
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(descriptor(controls[1]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=MultiChoice\tLabel=Members:\tCount=3\tItems=ann|bob");
  EXPECT_EQ(kvodb::odb_control_text(controls[0]), u"staff");
  EXPECT_EQ(kvodb::odb_control_text(controls[1]), u"ann");
  ISH_String* caption = nullptr;
  g->GetCaption(&caption);
  EXPECT_EQ(take(caption), u"Group (%s) - staff");
  // A group without a name is refused before anything is written.
  set(controls[0], u"");
  EXPECT_EQ(g->Apply(nullptr), kvp::E_FAIL);
  release(controls);
  g->Release();
  // A user shown read-only; the refusals of Apply.
  OdbPropertyObject* u = object(b, kvodb::kPropUser);
  controls = live(u, u"dba", 1);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(descriptor(controls[0]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=EditText\tReadOnly=true\tLabel=User:");
  EXPECT_EQ(descriptor(controls[1]),
            u"DataType=String\tGroup=Properties\tOrder=0\tStyle=EditText\tPassword=true\tLabel=New Password:");
  EXPECT_EQ(field(descriptor(controls[2]), u"Label"), u"Confirm New Password:");
  EXPECT_EQ(kvodb::odb_control_text(controls[0]), u"dba");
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
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, r.text);
    EXPECT_EQ(log[0].caption, u"User");
    EXPECT_EQ(log[0].flags & 0xF0u, kvp::MB_ICONEXCLAMATION);
  }
  EXPECT_EQ(b->statementList, nullptr);
  release(controls);
  u->Release();
}

TEST_P(DevTool, UsersAndMembersChangeOnTheServer) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "roles are PostgreSQL's";
  KvDbRequest* b = connect(shipped_ini());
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
  ASSERT_EQ(u->Apply(&written), kvp::S_OK) << u8(b->message);
  EXPECT_EQ(u8(written), user);
  EXPECT_EQ(column(b, "select rolname from pg_roles where rolname = '" + user + "'"), std::vector<std::string>{user});
  // Made again: the server's refusal in a box, then gone from the block.
  usr::clear_message_box_log();
  EXPECT_EQ(u->Apply(&written), kvp::E_FAIL);
  auto log = usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(u"already exists"), std::u16string::npos) << u8(log[0].text);
  EXPECT_EQ(log[0].flags & 0xF0u, kvp::MB_ICONSTOP);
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
  EXPECT_EQ(std::count(listed.begin(), listed.end(), user), 1);
  b->opCode = 302;
  b->input1 = reinterpret_cast<std::intptr_t>(list);
  DBI_AttrInfo(b);
  // A new group with ann and bob, then bob and carl.
  OdbPropertyObject* g = object(b, kvodb::kPropGroup);
  controls = live(g, nullptr);
  set(controls[0], u16(group).c_str());
  set(controls[1], u16(ann + "|" + bob).c_str());
  ASSERT_EQ(g->Apply(nullptr), kvp::S_OK) << u8(b->message);
  release(controls);
  auto members = [&] {
    return column(b, "select u.rolname from pg_auth_members m join pg_roles u on u.oid = m.member join pg_roles g "
                     "on g.oid = m.roleid where g.rolname = '" + group + "' order by 1");
  };
  EXPECT_EQ(members(), (std::vector<std::string>{ann, bob}));
  controls = live(g, u16(group).c_str());
  EXPECT_EQ(kvodb::odb_control_text(controls[1]), u16(ann + "|" + bob));
  set(controls[1], u16(bob + "|" + carl).c_str());
  ASSERT_EQ(g->Apply(nullptr), kvp::S_OK) << u8(b->message);
  EXPECT_EQ(members(), (std::vector<std::string>{bob, carl}));
  release(controls);
  g->Release();
  for (const std::string& n : {group, user, ann, bob, carl}) DBI_Execute(b, 0, u16("drop role " + n).c_str());
}

INSTANTIATE_TEST_SUITE_P(Databases, DevTool, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const auto& info) { return info.param == Db::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace

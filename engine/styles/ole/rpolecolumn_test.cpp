// The OLE objects of blob columns on SQLite: a report retrieves rows whose
// blob column is shown by a table blob; each blob goes into a control of a
// recording OLE container and into its cell's file; changed objects are
// written back with their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/rpinkpic.h"
#include "engine/control/rppaint.h"
#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rpoleitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/ole/rpcontrolsites.h"
#include "engine/styles/ole/rpolecolumn.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvolecol")));

const DbMode kSqlite{"sqlite_markers", u"", false};

// The OLE container: controls numbered from 1, the objects they were given.
struct Container : RPOleLayer {
  std::map<std::uintptr_t, std::string> objects;
  std::vector<std::string> calls;
  std::uintptr_t next = 1;
  bool refuse = false;
  std::uint32_t Create(const KVROI_ControlCreateInfo* info, void** control) override {
    calls.push_back("create " + Ascii(info->displayName) + " " + Ascii(info->containerAppName));
    if (refuse) {
      *control = nullptr;
      return RP_OLE_NO_LAYER;
    }
    *control = reinterpret_cast<void*>(next);
    objects[next++] = "";
    return 0;
  }
  std::uint32_t Destroy(void* c) override {
    calls.push_back("destroy " + std::to_string(reinterpret_cast<std::uintptr_t>(c)));
    objects.erase(reinterpret_cast<std::uintptr_t>(c));
    if (IROIClientSite* s = sites[reinterpret_cast<std::uintptr_t>(c)]) s->Release();
    sites.erase(reinterpret_cast<std::uintptr_t>(c));
    return 0;
  }
  std::uint32_t SetIsDropTarget(void*, std::int32_t v) override { return Option("drop", v); }
  std::uint32_t SetDisplayType(void*, std::int32_t v) override { return Option("display", v); }
  std::uint32_t SetContentsAllowed(void*, std::int32_t v) override { return Option("contents", v); }
  std::uint32_t SetLinkUpdateOptions(void*, std::int32_t v) override { return Option("link", v); }
  std::int32_t SetBinary(void* c, const void* block) override {
    std::uint32_t n = 0;
    std::memcpy(&n, block, 4);
    objects[reinterpret_cast<std::uintptr_t>(c)] = std::string(static_cast<const char*>(block) + 4, n);
    return 0;
  }
  std::uint32_t Option(const char* name, std::int32_t v) {
    calls.push_back(std::string(name) + " " + std::to_string(v));
    return 0;
  }
  // The layer holds a reference to each control's site until the control goes.
  std::uint32_t SetClientSite(void* c, IROIClientSite* s) override {
    if (s) s->AddRef();
    sites[reinterpret_cast<std::uintptr_t>(c)] = s;
    return 0;
  }
  std::uint32_t InsertClass(void* c, const KVROI_InsertClassInfo* q) override {
    calls.push_back("insert " + Ascii(q->className));
    if (refuseInsert) return RP_OLE_NO_LAYER;
    objects[reinterpret_cast<std::uintptr_t>(c)] = "new " + Ascii(q->className);
    return 0;
  }
  std::uint32_t Open(void* c, const KVROI_OpenInfo* q) override {
    calls.push_back("open " + Ascii(q->name));
    objects[reinterpret_cast<std::uintptr_t>(c)] = "from " + Ascii(q->name);
    return 0;
  }
  std::uint32_t Activate(void* c, KVROI_ActivateInfo* q) override {
    calls.push_back("activate " + std::to_string(reinterpret_cast<std::uintptr_t>(c)) + " kind " +
                    std::to_string(q->kind) + " verb " + std::to_string(q->verb));
    return 0;
  }
  std::int32_t GetBinary(void* c, KVROI_BinaryInfo* out) override {
    const std::string& o = objects[reinterpret_cast<std::uintptr_t>(c)];
    out->data = const_cast<char*>(o.data());
    out->count = static_cast<std::uint32_t>(o.size());
    return 0;
  }
  std::int32_t FreeBinary(void*, KVROI_BinaryInfo* record) override {
    *record = KVROI_BinaryInfo{};
    return 0;
  }
  std::uint32_t Show(void* c, const KVROI_DrawInfo* q) override {
    calls.push_back("show " + std::to_string(reinterpret_cast<std::uintptr_t>(c)) + " " + objects[reinterpret_cast<std::uintptr_t>(c)] +
                    " at " + std::to_string(q->rect.left) + " " + std::to_string(q->rect.top) + " " +
                    std::to_string(q->rect.right) + " " + std::to_string(q->rect.bottom));
    if (IROIClientSite* s = Site(c)) s->Invalidate(nullptr);  // the object asks for a repaint while it draws
    return 0;
  }
  IROIClientSite* Site(void* c) { return sites[reinterpret_cast<std::uintptr_t>(c)]; }
  std::map<std::uintptr_t, IROIClientSite*> sites;
  bool refuseInsert = false;
};

const std::u16string kReport = Def(
    u"table(column=(type=long key=yes name=id dbname=\"docs.id\") "
    u"column=(type=char(20) update=yes name=title dbname=\"docs.title\") "
    u"column=(type=blob name=pic dbname=\"docs.pic\") "
    u"retrieve=\"select id, title from docs order by id\" update=\"docs\" updatewhere=0)\n"
    u"tableblob(band=detail id=3 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"docs\" "
    u"keyclause=\"id = :id and title <> 'a:title'\" oleclass=\"\" clientname=\"\" name=t)");

// The host path of a file name of the platform.
std::filesystem::path Host(const char16_t* name) { return kvp::file::host_path(name).value_or(""); }

std::string FileText(const char16_t* name) {
  std::ifstream in(Host(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a command prints, without its last line break.
std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> chunk{};
  while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The bytes of a row's blob in the database, "NULL" for none.
std::string DbBlob(const std::string& file, int id, const std::string& column = "pic", const std::string& table = "docs") {
  return Output("sqlite3 '" + file + "' \"select coalesce(cast(" + column + " as text), 'NULL') from " + table +
                " where id = " + std::to_string(id) + "\"");
}

// A SQLite database of the test's own and a report retrieved over it.
class BlobDatabase : public CompileTest {
 protected:
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  void Open(std::initializer_list<const char16_t*> statements) {
    CompileTest::SetUp();
    db_.ctx = kvstg_begin(0);
    db_.Connect(*gDrivers, kSqlite, file_, u"", 0);
    if (HasFatalFailure()) return;
    for (const char16_t* sql : statements) db_.Sql(sql);
  }
  void TearDown() override {
    if (r_ && rpLiveContains(r_)) r_->report->Destroy();
    db_.Disconnect();
    if (db_.ctx) kvstg_end(db_.ctx);
    CompileTest::TearDown();
  }
  // The report over the database, retrieved: its row count.
  std::int32_t Retrieve(const std::u16string& report) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r_ = rpCompile(report.c_str(), error, nullptr, 0);
    EXPECT_NE(r_, nullptr) << Ascii(error);
    if (!r_) return -1;
    EXPECT_EQ(r_->report->Init(), 1);
    r_->dataTable->transaction = db_.block;
    return r_->report->Retrieve(nullptr, 0);
  }
  std::string Path() const { return (gDrivers->dir / file_).string(); }

  DbSession db_;
  RPInstance* r_ = nullptr;
  std::string file_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".sqlite";
};

class OleColumns : public BlobDatabase {
 protected:
  void SetUp() override {
    previous_ = rpSetOleLayer(&container_);
    Open({u"create table docs(id integer primary key, title varchar(20), pic blob)",
          u"insert into docs values(1, 'one', cast('first object' as blob))",
          u"insert into docs values(2, 'two', NULL)",
          u"insert into docs values(3, 'a:title', cast('hidden' as blob))"});
  }
  void TearDown() override {
    BlobDatabase::TearDown();
    rpSetOleLayer(previous_);
  }
  std::int32_t Retrieve() { return BlobDatabase::Retrieve(kReport); }
  RPTableBlobItem* Item(std::int32_t row) {
    return static_cast<RPTableBlobItem*>(rpRowItems(r_->dataTable->primaryBuffer->rows[row])[3]);
  }

  Container container_;
  RPOleLayer* previous_ = nullptr;
};

TEST_F(OleColumns, EachFetchedBlobBecomesTheObjectOfItsCellsControl) {
  ASSERT_EQ(Retrieve(), 3);
  // Rows 1 and 3 hold blobs; row 2's NULL makes no item. The key clause's
  // reference took each row's id, its quoted colon stayed text (row 3's
  // title equals it, so its blob is not selected).
  ASSERT_NE(Item(0), nullptr);
  EXPECT_EQ(Item(1), nullptr);
  EXPECT_EQ(Item(2), nullptr);
  RPTableBlobItem* first = Item(0);
  EXPECT_EQ(container_.objects[reinterpret_cast<std::uintptr_t>(first->head.owner[1])], "first object");
  EXPECT_EQ(FileText(first->head.dataFile), "first object");
  EXPECT_TRUE(first->flags & RP_BLOBITEM_LOADED);
  EXPECT_EQ(first->head.rowIndex, 0);
  EXPECT_EQ(first->column, 3);
  EXPECT_EQ(container_.calls,
            (std::vector<std::string>{"create No Name Rowpane", "drop 0", "display 1", "contents 2", "link 0"}));

  // Freeing the rows closes the control and deletes the file.
  const std::filesystem::path file = Host(first->head.dataFile);
  ASSERT_EQ(r_->report->Reset(), 1);
  EXPECT_TRUE(container_.objects.empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OleColumns, ABlobThatNoControlTakesLeavesTheCellEmpty) {
  container_.refuse = true;
  ASSERT_EQ(Retrieve(), 3);
  for (std::int32_t row = 0; row < 3; ++row) EXPECT_EQ(Item(row), nullptr) << row;
}

TEST_F(OleColumns, ChangedObjectsAreWrittenBackWithTheirRows) {
  ASSERT_EQ(Retrieve(), 3);
  RPTableBlobItem* first = Item(0);
  ASSERT_NE(first, nullptr);
  // The object changed: its file holds the new data, the row is modified.
  std::ofstream(Host(first->head.dataFile), std::ios::binary) << "changed object";
  first->flags |= RP_BLOBITEM_MODIFIED;
  ASSERT_EQ(tblSetItemValue(r_, 0, RP_TYPE_CHAR, 1, 2, u"uno"), 0);
  ASSERT_EQ(r_->report->Update(0, 0), 0) << Ascii(db_.block->message);
  EXPECT_EQ(DbBlob(Path(), 1), "changed object");
  EXPECT_EQ(DbBlob(Path(), 2), "NULL");

  // A changed object whose file is gone writes an empty blob.
  first = Item(0);
  std::filesystem::remove(Host(first->head.dataFile));
  first->flags |= RP_BLOBITEM_MODIFIED;
  ASSERT_EQ(tblSetItemValue(r_, 0, RP_TYPE_CHAR, 1, 2, u"eins"), 0);
  ASSERT_EQ(r_->report->Update(0, 0), 0) << Ascii(db_.block->message);
  EXPECT_EQ(DbBlob(Path(), 1), "");
}

TEST_F(OleColumns, ABlobForARowThatIsNotInTheTableFailsTheUpdate) {
  ASSERT_EQ(Retrieve(), 3);
  RPTableBlobItem* first = Item(0);
  ASSERT_NE(first, nullptr);
  // The row's key changes underneath: the blob's WHERE finds no row.
  db_.Sql(u"update docs set id = 9 where id = 1");
  first->flags |= RP_BLOBITEM_MODIFIED;
  std::u16string statement;
  EXPECT_EQ(RPOleColumnHelper::WriteBlobs(r_, db_.block, r_->dataTable->primaryBuffer, 0, 0, &statement), 0);
  EXPECT_EQ(db_.block->status, -4);
  EXPECT_EQ(Ascii(db_.block->message), "Write of blob failed. Ensure row is inserted before blob is written.");
  EXPECT_EQ(Ascii(statement), "UPDATEBLOB  FROM docs WHERE id = 1 and title <> 'a:title'");
  EXPECT_EQ(DbBlob(Path(), 9), "first object");
}

// ---------------------------------------------------------------- inserting and activating

// The table-blob object of the report.
RPGob* ObjectOfKind(RPInstance* r, std::int32_t kind) {
  return r->report->ForEachObjectOfKind(nullptr, [](RPGob*, void*) -> std::int32_t { return 1; }, kind);
}

// The blob report whose key takes every row's blob, with the object's
// further attributes.
std::u16string KeyedReport(const std::u16string& attributes) {
  const std::u16string table = kReport.substr(0, kReport.find(u"tableblob("));
  return table + u"tableblob(band=detail id=3 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"docs\" "
                 u"keyclause=\"id = :id\" oleclass=\"Sketch\" clientname=\"\" " +
         attributes + u" name=t)";
}

// A cell holding an object is drawn by its control over the cell's
// rectangle, which the cell's site then answers; an empty cell draws
// nothing.
TEST_F(OleColumns, ACellsObjectIsShownByItsControlOverTheCell) {
  ASSERT_EQ(Retrieve(), 3);
  RPGob* object = ObjectOfKind(r_, RP_GOB_TABLEBLOB);
  ASSERT_NE(object, nullptr);
  RPTableBlobItem* first = Item(0);
  ASSERT_NE(first, nullptr);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  RPPaintContext context{};
  context.dc = dc;
  container_.calls.clear();
  kvp::gdi::Rect cell{};
  rpGetItemRect(r_, &cell, 0, object->definition, 0);
  ASSERT_LT(cell.left, cell.right);
  EXPECT_EQ(r_->report->PaintTableBlob(&context, 0, object), 1);
  EXPECT_EQ(container_.calls, (std::vector<std::string>{"show 1 first object at " + std::to_string(cell.left) + " " +
                                                        std::to_string(cell.top) + " " + std::to_string(cell.right) +
                                                        " " + std::to_string(cell.bottom)}));
  EXPECT_FALSE(first->flags & RP_BLOBITEM_PAINTING);
  kvp::gdi::Rect answered{};
  std::int32_t err = -1;
  EXPECT_EQ(container_.Site(first->head.owner[1])->Rectangle(&answered, &err), kvp::S_OK);
  EXPECT_EQ(std::vector<std::int32_t>({answered.left, answered.top, answered.right, answered.bottom}),
            std::vector<std::int32_t>({cell.left, cell.top, cell.right, cell.bottom}));
  container_.calls.clear();
  EXPECT_EQ(r_->report->PaintTableBlob(&context, 1, object), 0) << "row 2 has no object";
  EXPECT_EQ(r_->report->PaintTableBlob(&context, 7, object), 0);
  EXPECT_TRUE(container_.calls.empty());
  kvp::gdi::delete_dc(dc);
}

// Dropping a reference that names no column would leave a clause that
// still selects rows, other rows than the key meant: the key is refused.
TEST_F(OleColumns, AKeyThatNamesNoColumnNeitherReadsNorWrites) {
  ASSERT_EQ(Retrieve(), 3);
  RPTableBlobItem* first = Item(0);
  ASSERT_NE(first, nullptr);
  auto* d = static_cast<RPTableBlobDef*>(ObjectOfKind(r_, RP_GOB_TABLEBLOB)->definition);
  char16_t* own = d->keyClause;
  const std::string before = SqliteShell(Path(), "\"select id, hex(pic) from docs order by id\"");
  std::ofstream(Host(first->head.dataFile), std::ios::binary) << "changed object";
  for (const char16_t* key : {u"id > :nosuch - 1", u"id > :#0 - 1"}) {
    d->keyClause = const_cast<char16_t*>(key);
    first->flags |= RP_BLOBITEM_MODIFIED;
    std::u16string statement;
    EXPECT_EQ(RPOleColumnHelper::WriteBlobs(r_, db_.block, r_->dataTable->primaryBuffer, 0, 0, &statement), 0);
    EXPECT_EQ(db_.block->status, -4);
    EXPECT_EQ(Ascii(db_.block->message), "Blob key clause names no column of the report: " + Ascii(key));
    EXPECT_EQ(Ascii(statement), "UPDATEBLOB  FROM docs WHERE " + Ascii(key));
    EXPECT_EQ(Item(0), first) << "the item is kept";
    EXPECT_TRUE(first->flags & RP_BLOBITEM_MODIFIED);
    EXPECT_EQ(RPOleColumnHelper::ReadBlobs(r_, db_.block, 1, 0), 0);
    EXPECT_EQ(db_.block->status, KVDB_ERROR);
    EXPECT_EQ(Ascii(db_.block->message), "Blob key clause names no column of the report: " + Ascii(key));
    EXPECT_EQ(Item(1), nullptr) << "no other row's blob was read";
    EXPECT_EQ(SqliteShell(Path(), "\"select id, hex(pic) from docs order by id\""), before) << Ascii(key);
  }
  // The row's own key writes the same object to its row alone.
  d->keyClause = const_cast<char16_t*>(u"id = :id");
  EXPECT_EQ(RPOleColumnHelper::WriteBlobs(r_, db_.block, r_->dataTable->primaryBuffer, 0, 0, nullptr), 1)
      << Ascii(db_.block->message);
  d->keyClause = own;
  EXPECT_EQ(DbBlob(Path(), 1), "changed object");
  EXPECT_EQ(DbBlob(Path(), 2), "NULL");
  EXPECT_EQ(DbBlob(Path(), 3), "hidden");
}

TEST_F(OleColumns, AnEmptyCellGetsANewObjectWhenActivatedAndItsSaveIsWrittenWithTheRow) {
  ASSERT_EQ(BlobDatabase::Retrieve(KeyedReport(u"")), 3);
  ASSERT_EQ(Item(1), nullptr);
  container_.calls.clear();
  // Row 2 (from 1) holds no object: one of the object's class is made.
  EXPECT_EQ(r_->report->OleActivate(2, 3, 0), 1);
  RPTableBlobItem* item = Item(1);
  ASSERT_NE(item, nullptr);
  void* control = item->head.owner[1];
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(container_.calls, (std::vector<std::string>{"create No Name Rowpane", "drop 0", "display 1", "contents 2",
                                                        "link 0", "insert Sketch", "activate 3 kind 6 verb 0"}));
  // The site answers for the cell.
  IROIClientSite* site = container_.Site(control);
  ASSERT_NE(site, nullptr);
  std::int32_t err = -1, value = -1;
  kvp::gdi::Rect rect{};
  EXPECT_EQ(site->Rectangle(&rect, &err), kvp::S_OK);
  EXPECT_EQ(rect.left, item->rect[0]);
  EXPECT_EQ(rect.bottom, item->rect[3]);
  EXPECT_EQ(site->PreferSiteWindow(&value, &err), kvp::S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(site->IsDesignMode(&value, &err), kvp::S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(site->OnClose(0, &err), kvp::S_OK);
  EXPECT_EQ(site->OnNotify(0, &err), kvp::E_NOTIMPL);
  EXPECT_EQ(site->OnUIActivate(&err), kvp::E_NOTIMPL);
  void* asked = nullptr;
  EXPECT_EQ(site->QueryInterface(kvvm::ole::IID_IROIClientSite, &asked), kvp::S_OK);
  EXPECT_EQ(asked, site);
  site->Release();
  EXPECT_EQ(static_cast<KVROIControlSite_RPB*>(site)->References(), 1);

  // The object saved itself: the site tells the report window, which has
  // its data go into the cell's file and to the database with the row. A
  // pointer that is no cell of the report is ignored.
  ASSERT_NE(kvp::testing::register_test_class(u"BlobReportWindow", kvp::testing::handler_proc), 0);
  kvp::HWND window = kvp::usr::create_window(0, u"BlobReportWindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr,
                                             nullptr, nullptr);
  kvp::LPARAM told = 0;
  kvp::testing::set_window_handler(window, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM, kvp::LPARAM lp)
                                               -> std::optional<kvp::LRESULT> {
    if (m == RP_MSG_OLE_SITE) told = lp;
    return std::nullopt;
  });
  r_->window = window;
  EXPECT_EQ(site->OnSave(0, &err), kvp::S_OK);
  r_->window = nullptr;
  kvp::usr::destroy_window(window);
  EXPECT_EQ(told, reinterpret_cast<kvp::LPARAM>(item));
  const RPBlobCellOps* ops = rpBlobCellOps(RP_GOB_TABLEBLOB);
  ASSERT_TRUE(ops && ops->saved);
  RPTableBlobItem stranger{};
  ops->saved(r_, &stranger);
  EXPECT_FALSE(r_->dataTable->primaryBuffer->IsModified(1));
  ops->saved(r_, item);
  EXPECT_TRUE(item->flags & RP_BLOBITEM_MODIFIED);
  EXPECT_EQ(FileText(item->head.dataFile), "new Sketch");
  ASSERT_EQ(r_->report->Update(0, 0), 0) << Ascii(db_.block->message);
  EXPECT_EQ(DbBlob(Path(), 2), "new Sketch");

  // A cell with an object activates it as it is.
  container_.calls.clear();
  EXPECT_EQ(r_->report->OleActivate(1, 3, 2), 1);
  EXPECT_EQ(container_.calls, (std::vector<std::string>{"activate 1 kind 6 verb 2"}));
}

TEST_F(OleColumns, InsertionFromATemplateAndARefusedInsertion) {
  ASSERT_EQ(BlobDatabase::Retrieve(KeyedReport(u"template=\"form.doc\"")), 3);
  auto* d = static_cast<RPTableBlobDef*>(ObjectOfKind(r_, RP_GOB_TABLEBLOB)->definition);
  ASSERT_EQ(Item(1), nullptr);
  // Without a template the class is inserted; refused, the empty cell stays
  // without item and nothing is activated.
  RPAttrValue* kept = d->templateFile;
  d->templateFile = nullptr;
  container_.refuseInsert = true;
  container_.calls.clear();
  EXPECT_EQ(r_->report->OleActivate(2, 3, 0), -1);
  EXPECT_EQ(Item(1), nullptr);
  ASSERT_GE(container_.calls.size(), 2u);
  EXPECT_EQ(container_.calls[container_.calls.size() - 2], "insert Sketch");
  EXPECT_EQ(container_.calls.back().substr(0, 8), "destroy ");
  // With one, the object is made from the file.
  d->templateFile = kept;
  container_.refuseInsert = false;
  container_.calls.clear();
  EXPECT_EQ(RPOleColumnHelper::InsertObject(r_, d, 1, 3), 1);
  ASSERT_NE(Item(1), nullptr);
  EXPECT_EQ(container_.calls.back(), "open form.doc");
  EXPECT_EQ(container_.objects[reinterpret_cast<std::uintptr_t>(Item(1)->head.owner[1])], "from form.doc");
}

// ---------------------------------------------------------------- ink pictures

// The OLE layer's ink pictures: controls numbered from 1.
struct InkContainer : RPInkPictureLayer {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> shown;
  KVROIControlSite_RPI* site = nullptr;
  std::intptr_t made = 0;
  void* ControlCreate(const RPInkCreateRecord&) override {
    calls.push_back("create");
    return reinterpret_cast<void*>(++made);
  }
  std::int32_t InsertInkPicture(void*) override { return 1; }
  void SetClientSite(void*, KVROIControlSite_RPI* s) override { site = s; }
  std::int32_t Activate(void* control, std::int32_t, std::int32_t, std::int32_t mode, void*, const kvp::gdi::Rect&,
                        const std::u16string&, const std::vector<std::uint8_t>& ink) override {
    if (mode == RP_INK_DEACTIVATE) {
      calls.push_back("back " + std::to_string(reinterpret_cast<std::intptr_t>(control)));
      return 0;
    }
    shown = ink;
    return 0;
  }
  void SaveData(void* control) override { calls.push_back("save " + std::to_string(reinterpret_cast<std::intptr_t>(control))); }
  std::int32_t Show(void*, RPInkShowRecord& record) override {
    calls.push_back("show row " + std::to_string(record.row) + " column " + std::to_string(record.column) + " state " +
                    std::to_string(record.state[0]));
    shown = *record.ink;
    picture = *record.pictureFile;
    rect = record.rect;
    for (std::int32_t& v : record.state) v += 10;
    return 0;
  }
  std::u16string picture;
  kvp::gdi::Rect rect{};
  std::int32_t Update(void*, std::int32_t property, std::int32_t value) override {
    calls.push_back("update " + std::to_string(property) + " " + std::to_string(value));
    return 0;
  }
  void Destroy(void* control) override {
    calls.push_back("destroy " + std::to_string(reinterpret_cast<std::intptr_t>(control)));
  }
};

const std::u16string kInkReport = Def(
    u"table(column=(type=long key=yes name=id dbname=\"notes.id\") "
    u"column=(type=char(20) update=yes name=title dbname=\"notes.title\") "
    u"column=(type=blob name=strokes dbname=\"notes.strokes\") "
    u"retrieve=\"select id, title from notes order by id\" update=\"notes\" updatewhere=0)\n"
    u"inkpic(band=detail id=3 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"notes\" keyclause=\"id = :id\" "
    u"backimage=\"paper\" inkpic.eraserwidth=100 inkpic.inkenabled=no name=p)");

// The picture column's name is an expression; the tests' expression engine
// gives its text as it stands.
class InkColumns : public BlobDatabase {
 protected:
  void SetUp() override {
    previous_ = rpSetInkPictureLayer(&layer_);
    RPInkPictures::ProcessState() = 0;
    Open({u"create table notes(id integer primary key, title varchar(20), strokes blob, paper blob)",
          u"insert into notes values(1, 'a', cast(printf('%.*c', 10240, 'x') as blob), cast('P1' as blob))",
          u"insert into notes values(2, 'b', cast(printf('%.*c', 10241, 'y') as blob), NULL)",
          u"insert into notes values(3, 'c', NULL, NULL)"});
  }
  void TearDown() override {
    if (r_) rpInkPictures().DestroyAll(r_);
    BlobDatabase::TearDown();
    rpSetInkPictureLayer(previous_);
    RPInkPictures::ProcessState() = 0;
  }
  InkContainer layer_;
  RPInkPictureLayer* previous_ = nullptr;
};

TEST_F(InkColumns, RowsReadTheirInkAndPictureAndShareTheFirstRowsControl) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPInkPictures& pictures = rpInkPictures();
  RPInkPictureItem* first = pictures.Find(r_, 0, 3);
  RPInkPictureItem* second = pictures.Find(r_, 1, 3);
  RPInkPictureItem* third = pictures.Find(r_, 2, 3);
  ASSERT_TRUE(first && second && third);
  // One control, made for row 0 with the settings that differ from its
  // defaults (the eraser width, ink and anti-aliasing off); the other rows
  // share it.
  EXPECT_EQ(layer_.calls, (std::vector<std::string>{"create", "update 29 100", "update 31 0", "update 36 0"}));
  EXPECT_EQ(second->control, first->control);
  EXPECT_EQ(third->control, first->control);
  // 10240 bytes stay in memory, 10241 go to a file and come back when shown.
  EXPECT_FALSE(first->pendingFile);
  EXPECT_EQ(first->ink.size(), 10240u);
  EXPECT_TRUE(second->pendingFile);
  EXPECT_TRUE(second->ink.empty());
  EXPECT_EQ(pictures.Activate(second, {1, 2, 41, 32}, 1, 0), 0);
  EXPECT_EQ(layer_.shown, std::vector<std::uint8_t>(10241, 'y'));
  EXPECT_TRUE(third->ink.empty());
  // The background picture of the named column: none where it is NULL.
  EXPECT_EQ(FileText(first->pictureFile.c_str()), "P1");
  EXPECT_TRUE(second->pictureFile.empty());

  // The report's end takes the control and the cells' files with it.
  const std::filesystem::path inkFile = Host(second->inkFile.c_str());
  const std::filesystem::path pictureFile = Host(first->pictureFile.c_str());
  ASSERT_TRUE(std::filesystem::exists(inkFile));
  r_->report->Destroy();
  r_ = nullptr;
  EXPECT_EQ(layer_.calls.back(), "destroy 1");
  EXPECT_FALSE(std::filesystem::exists(inkFile));
  EXPECT_FALSE(std::filesystem::exists(pictureFile));
}

TEST_F(InkColumns, InkHandedBackByTheControlIsWrittenWithItsRow) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPInkPictureItem* first = rpInkPictures().Find(r_, 0, 3);
  ASSERT_NE(first, nullptr);
  const std::string picture = FileText(first->pictureFile.c_str());
  ASSERT_NE(layer_.site, nullptr);
  std::int32_t out = -1;
  EXPECT_EQ(layer_.site->DataChanged({'n', 'e', 'w'}, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(first->modified);
  EXPECT_TRUE(r_->dataTable->primaryBuffer->IsModified(0));
  // The background picture stays.
  EXPECT_EQ(FileText(first->pictureFile.c_str()), picture);
  ASSERT_EQ(r_->report->Update(0, 0), 0) << Ascii(db_.block->message);
  EXPECT_EQ(DbBlob(Path(), 1, "strokes", "notes"), "new");
  EXPECT_EQ(DbBlob(Path(), 2, "strokes", "notes").size(), 10241u);
  EXPECT_FALSE(first->modified);
}

TEST_F(InkColumns, CellsInThePaintedRegionAreDrawnAndKeepTheControlsStateValues) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPGob* object = ObjectOfKind(r_, RP_GOB_INKPIC);
  ASSERT_NE(object, nullptr);
  RPInkPictureItem* second = rpInkPictures().Find(r_, 1, 3);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->pendingFile);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  RPPaintContext context{};
  context.dc = dc;
  layer_.calls.clear();
  // Without an update region every cell is drawn; the ink kept in a file is
  // drawn from memory from then on, and the control's state values come
  // back into the cell for the next drawing.
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 1, object), 1);
  EXPECT_EQ(layer_.shown, std::vector<std::uint8_t>(10241, 'y'));
  EXPECT_FALSE(second->pendingFile);
  EXPECT_EQ(second->state[0], 10);
  EXPECT_EQ(second->rect.left, layer_.rect.left);
  EXPECT_LT(layer_.rect.top, layer_.rect.bottom) << "the cell's rectangle";
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 0, object), 1);
  EXPECT_EQ(FileText(layer_.picture.c_str()), "P1");
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 1, object), 1);
  EXPECT_EQ(layer_.calls, (std::vector<std::string>{"show row 1 column 3 state 0", "show row 0 column 3 state 0",
                                                    "show row 1 column 3 state 10"}));
  // A region the cell does not meet draws nothing; a row beyond the rows
  // neither.
  context.paintClip = kvp::gdi::create_rect_rgn(-100, -100, -50, -50);
  layer_.calls.clear();
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 1, object), 0);
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 3, object), 0);
  EXPECT_TRUE(layer_.calls.empty());
  kvp::gdi::delete_object(context.paintClip);
  context.paintClip = kvp::gdi::create_rect_rgn(second->rect.left, second->rect.top, second->rect.left + 1,
                                                second->rect.top + 1);
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 1, object), 1);
  kvp::gdi::delete_object(context.paintClip);
  kvp::gdi::delete_dc(dc);
}

TEST_F(InkColumns, AfterANewSizeOrColourEveryCellIsDrawnAfresh) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPGob* object = ObjectOfKind(r_, RP_GOB_INKPIC);
  ASSERT_NE(object, nullptr);
  RPControlSites* previous = rpSetControlSites(&rpPresentationControlSites());
  ASSERT_EQ(rpControlSites().InkControlCount(r_), 1);
  EXPECT_EQ(rpControlSites().InkControl(r_, 0)->column, 3);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  RPPaintContext context{};
  context.dc = dc;
  auto paint = [&] {
    layer_.calls.clear();
    for (std::int32_t row = 0; row < 2; ++row) r_->report->PaintInkPicture(&context, row, object);
    return layer_.calls;
  };
  paint();
  // The control measures each cell again after a new width (its cached
  // size -1), draws it again after a new colour (0), and afterwards each
  // cell keeps what the control gave back.
  for (const auto& [modify, state] : {std::pair{u"p.width='50'", "-1"}, std::pair{u"p.inkpic.backcolor=255", "0"}}) {
    char16_t* error = rpModifyApply(r_->report, modify);
    EXPECT_EQ(error, nullptr) << Ascii(modify);
    if (error) kvstg_fee(r_->storage, error);
    EXPECT_EQ(paint(), (std::vector<std::string>{std::string("show row 0 column 3 state ") + state,
                                                 std::string("show row 1 column 3 state ") + state}))
        << Ascii(modify);
    EXPECT_EQ(paint(), (std::vector<std::string>{std::string("show row 0 column 3 state ") + std::to_string(std::stoi(state) + 10),
                                                 std::string("show row 1 column 3 state ") + std::to_string(std::stoi(state) + 10)}))
        << Ascii(modify);
  }
  rpSetControlSites(previous);
  kvp::gdi::delete_dc(dc);
}

TEST_F(InkColumns, ClosingACellSavesItsInkAndHandsTheControlBack) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPInkPictures& pictures = rpInkPictures();
  RPInkPictureItem* first = pictures.Find(r_, 0, 3);
  RPInkPictureItem* second = pictures.Find(r_, 1, 3);
  ASSERT_TRUE(first && second);
  const std::filesystem::path picture = Host(first->pictureFile.c_str());
  const std::filesystem::path ink = Host(second->inkFile.c_str());
  layer_.calls.clear();
  pictures.CloseItem(r_, first);
  pictures.CloseItem(r_, second);
  EXPECT_EQ(layer_.calls, (std::vector<std::string>{"save 1", "back 1", "save 1", "back 1"}));
  EXPECT_FALSE(std::filesystem::exists(picture));
  EXPECT_FALSE(std::filesystem::exists(ink));
  EXPECT_TRUE(first->pictureFile.empty());
  EXPECT_TRUE(second->inkFile.empty());
  EXPECT_FALSE(second->pendingFile);
  // Every control of the report goes back (one, shared by the rows), none
  // once ink pictures are off.
  layer_.calls.clear();
  pictures.ActivateAll(r_);
  EXPECT_EQ(layer_.calls, (std::vector<std::string>{"back 1"}));
  RPInkPictures::ProcessState() = 2;
  layer_.calls.clear();
  pictures.ActivateAll(r_);
  pictures.ActivateOne(r_, first->control);
  EXPECT_TRUE(layer_.calls.empty());
}

}  // namespace

// ---------------------------------------------------------------- ink pictures over the virtual machine

#include "base/controls/ink/testing/fake_ink.h"
#include "engine/definition/rpobject.h"
#include "platform/com/classobj.h"
#include "platform/gdi/test_support.h"
#include "platform/ole/ink.h"
#include "platform/ole/testing/testdrawing.h"
#include "vm/ole/kvroiapp.h"

namespace {

// The stand-in ink picture, which also notes the verbs its site runs with
// the Enabled it has at that moment.
class VerbInkPicture : public kvink::testing::FakeInkPicture {
 public:
  VerbInkPicture() { Enabled = -1; }
  kvp::HRESULT DoVerb(std::int32_t verb, const kvp::usr::Message*, kvp::IOleClientSite*, std::int32_t, kvp::HWND,
                      const kvp::gdi::Rect*) override {
    calls.push_back("verb " + std::to_string(verb) + " with Enabled=" + std::to_string(Enabled));
    return kvp::S_OK;
  }
};

// The ink cells of a report on SQLite with no test layer installed: the
// engine's binding of kvvm's OLE container, which this program loads,
// over the stand-in ink classes (served unless a test says otherwise),
// and the control sites the shipped library installs.
class InkOnTheVirtualMachine : public BlobDatabase {
 protected:
  void SetUp() override {
    ASSERT_EQ(rpSetInkPictureLayer(nullptr), nullptr) << "the default layer";
    sites_ = rpSetControlSites(&rpPresentationControlSites());
    RPInkPictures::ProcessState() = 0;
    ASSERT_EQ(KVROI_Init(), 0u);
    // The report's services as the shipped library makes them.
    hook_ = rpObjectHooks().createService;
    rpInstallPaintService();
    Open({u"create table notes(id integer primary key, title varchar(20), strokes blob, paper blob)",
          u"insert into notes values(1, 'a', cast('INK-1' as blob), NULL)",
          u"insert into notes values(2, 'b', cast(printf('%.*c', 10241, 'y') as blob), NULL)",
          u"insert into notes values(3, 'c', cast('INK-3' as blob), NULL)"});
  }
  void Serve() {
    ASSERT_EQ(kvp::com::co_register_class_object(kvp::CLSID_InkPicture, &pictures_, kvp::CLSCTX_INPROC_SERVER, 0,
                                                 &cookies_[0]),
              kvp::S_OK);
    ASSERT_EQ(kvp::com::co_register_class_object(kvp::CLSID_InkDisp, &inks_, kvp::CLSCTX_INPROC_SERVER, 0,
                                                 &cookies_[1]),
              kvp::S_OK);
  }
  void TearDown() override {
    if (r_) rpInkPictures().DestroyAll(r_);
    BlobDatabase::TearDown();
    for (std::uint32_t c : cookies_)
      if (c) kvp::com::co_revoke_class_object(c);
    rpObjectHooks().createService = hook_;
    KVROI_Term();
    RPInkPictures::ProcessState() = 0;
    rpSetControlSites(sites_);
  }
  RPGob* Picture() { return ObjectOfKind(r_, RP_GOB_INKPIC); }
  // A Modify of the report: its error text, empty when it succeeded.
  std::string Modify(const std::u16string& request) {
    char16_t* error = rpModifyApply(r_->report, request.c_str());
    const std::string out = error ? Ascii(error) : "";
    if (error) kvstg_fee(r_->storage, error);
    return out;
  }
  std::string Describe(const std::u16string& request) {
    char16_t* answer = rpDescribeRequest(r_->report, request.c_str());
    const std::string out = answer ? Ascii(answer) : "<none>";
    if (answer) kvstg_fee(r_->storage, answer);
    return out;
  }

  kvink::testing::FakeFactory<VerbInkPicture> pictures_;
  RPControlSites* sites_ = nullptr;
  kvink::testing::InkFactory inks_;
  std::uint32_t cookies_[2] = {};
  decltype(rpObjectHooks().createService) hook_ = nullptr;
};

TEST_F(InkOnTheVirtualMachine, OneControlDrawsTheCellsAndTheReportReadsAndClearsTheirInk) {
  Serve();
  ASSERT_EQ(Retrieve(kInkReport), 3);
  RPInkPictures& pictures = rpInkPictures();
  RPInkPictureItem* cells[3] = {pictures.Find(r_, 0, 3), pictures.Find(r_, 1, 3), pictures.Find(r_, 2, 3)};
  ASSERT_TRUE(cells[0] && cells[1] && cells[2]);
  // One site made at the first row (its two ink-picture instances); the
  // later rows share it.
  ASSERT_NE(cells[0]->control, nullptr);
  EXPECT_EQ(cells[1]->control, cells[0]->control);
  EXPECT_EQ(cells[2]->control, cells[0]->control);
  EXPECT_EQ(pictures_.made.size(), 2u);
  EXPECT_EQ(RPInkPictures::ProcessState(), 0);

  // A paint shows every visible cell through the control, which caches
  // the picture of each cell it drew; a row outside the report's view has
  // no rectangle and is not drawn.
  kvp::gdi::test_support::Canvas canvas(200, 200);
  RPPaintContext context{};
  context.dc = canvas.dc();
  std::int32_t drawn = 0;
  for (std::int32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(r_->report->PaintInkPicture(&context, row, Picture()), 1) << row;
    const kvp::gdi::Rect& at = cells[row]->rect;
    const bool visible = at.right > at.left && at.bottom > at.top;
    EXPECT_EQ(cells[row]->bitmap != nullptr, visible) << row;
    drawn += visible;
  }
  EXPECT_GE(drawn, 2);
  const kvp::HBITMAP cached = cells[0]->bitmap;
  EXPECT_EQ(r_->report->PaintInkPicture(&context, 0, Picture()), 1);
  EXPECT_EQ(cells[0]->bitmap, cached) << "drawn again from its cached picture";

  // Row 1's ink saved to a file through the control, in its stored form;
  // a row without a cell saves nothing.
  const std::string inkFile = Path() + ".ink";
  EXPECT_EQ(r_->report->SaveInk(Picture(), 0, Wide(inkFile).c_str(), 0), 1);
  EXPECT_EQ(FileText(Wide(inkFile).c_str()), "INK-1");
  EXPECT_EQ(r_->report->SaveInk(Picture(), 5, Wide(inkFile).c_str(), 0), -1);
  std::filesystem::remove(inkFile);

  // The report's ink operations: row 2's ink (kept in a file) as a block,
  // and row 1's ink cleared and marked for the next update.
  void* block = nullptr;
  ASSERT_EQ(r_->report->SaveInkBlob(Picture(), 1, &block), 1);
  ASSERT_NE(block, nullptr);
  std::uint32_t count = 0;
  std::memcpy(&count, block, 4);
  EXPECT_EQ(std::string(static_cast<const char*>(block) + 4, count), std::string(10241, 'y'));
  kvstg_fee(r_->storage, block);
  EXPECT_EQ(r_->report->ResetInk(Picture(), 1), 1);
  EXPECT_TRUE(cells[0]->ink.empty());
  EXPECT_TRUE(cells[0]->modified);
  EXPECT_EQ(Ascii(std::u16string(u"INK-3")), std::string(cells[2]->ink.begin(), cells[2]->ink.end()));
  EXPECT_EQ(r_->report->ResetInk(Picture(), 1), -1) << "nothing left to clear";
  EXPECT_EQ(r_->report->SaveInkBlob(Picture(), 0, &block), -1);
  EXPECT_EQ(block, nullptr);
  ASSERT_EQ(r_->report->Update(0, 0), 0) << Ascii(db_.block->message);
  EXPECT_EQ(DbBlob(Path(), 1, "strokes", "notes"), "");
  EXPECT_EQ(DbBlob(Path(), 3, "strokes", "notes"), "INK-3");
  // Every row's ink at once.
  EXPECT_EQ(r_->report->ResetInk(Picture(), 0), 1);
  EXPECT_TRUE(cells[1]->ink.empty() && !cells[1]->pendingFile && cells[2]->ink.empty());
}

TEST_F(InkOnTheVirtualMachine, ARowsPictureIsSavedAsAnImageOfThatRowsInk) {
  Serve();
  ASSERT_EQ(Retrieve(kInkReport), 3);
  // The control's two instances (the edited one and the one that draws
  // and saves the cells) snapshot their window.
  ASSERT_EQ(pictures_.made.size(), 2u);
  ASSERT_NE(kvp::testing::register_test_class(u"InkSnapshotWindow", kvp::testing::handler_proc), 0);
  kvp::HWND window = kvp::usr::create_window(0, u"InkSnapshotWindow", u"", 0, 0, 0, 200, 100, nullptr, nullptr,
                                             nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  for (auto& made : pictures_.made) {
    made->window = window;
    made->BackColor = 0xFFFFFF;
  }
  auto inkOf = [](kvink::testing::FakeInkPicture& p) {
    const auto* ink = static_cast<kvink::testing::FakeInk*>(p.ink);
    return ink ? std::string(ink->bytes.begin(), ink->bytes.end()) : std::string("none");
  };
  // Each row's picture comes from the control holding that row's ink, the
  // ink drawn (red, at the top left) over the background.
  const std::string file = Path() + ".png";
  for (const auto& [row, ink] : {std::pair{3, "INK-3"}, std::pair{1, "INK-1"}}) {
    std::filesystem::remove(file);
    ASSERT_EQ(r_->report->SaveInkPicture(Picture(), row - 1, Wide(file).c_str(), 4), 1) << row;
    EXPECT_EQ(inkOf(*pictures_.made[1]), ink) << row;
    EXPECT_NE(Output("file -b '" + file + "'").find("PNG image data, 200 x 100"), std::string::npos) << row;
    EXPECT_EQ(Output("/usr/bin/python3 -c \"from PIL import Image; import sys\n"
                     "i = Image.open(sys.argv[1]).convert('RGB'); print(i.size, i.getpixel((2, 2)), "
                     "i.getpixel((150, 80)))\" '" +
                     file + "'"),
              "(200, 100) (255, 0, 0) (255, 255, 255)")
        << row;
  }
  // A row the report does not have saves nothing.
  std::filesystem::remove(file);
  EXPECT_EQ(r_->report->SaveInkPicture(Picture(), 3, Wide(file).c_str(), 4), -1);
  EXPECT_EQ(r_->report->SaveInkPicture(Picture(), -1, Wide(file).c_str(), 4), -1);
  EXPECT_FALSE(std::filesystem::exists(file));
  for (auto& made : pictures_.made) made->window = nullptr;
  kvp::usr::destroy_window(window);
}

TEST_F(InkOnTheVirtualMachine, AModifiedSettingReachesTheLiveControl) {
  Serve();
  ASSERT_EQ(Retrieve(kInkReport), 3);
  ASSERT_EQ(pictures_.made.size(), 2u);
  VerbInkPicture& live = *pictures_.made[0];
  // The report's window takes the controls back from in-place editing.
  ASSERT_NE(kvp::testing::register_test_class(u"InkModifyWindow", kvp::testing::handler_proc), 0);
  kvp::HWND window = kvp::usr::create_window(0, u"InkModifyWindow", u"", 0, 0, 0, 200, 100, nullptr, nullptr,
                                             nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  r_->window = window;
  // The definition's settings as the control got them.
  EXPECT_EQ(live.EraserWidth, 100);
  EXPECT_EQ(live.InkEnabled, 0);
  constexpr std::int32_t kHide = -3;
  const std::string handOver = "verb " + std::to_string(kHide) + " with Enabled=-1";
  struct Case {
    const char16_t* modify;
    const char16_t* describe;
    std::string answer;
    std::function<std::int64_t()> value;
    std::int64_t expected;
    bool handsOver;
  } cases[] = {
      {u"p.inkpic.eraserwidth=250", u"p.inkpic.eraserwidth", "250", [&] { return live.EraserWidth; }, 250, false},
      {u"p.inkpic.inkenabled=yes", u"p.inkpic.inkenabled", "yes", [&] { return live.InkEnabled; }, -1, false},
      {u"p.ink.color=255", u"p.ink.color", "255", [&] { return live.attributes.Color; }, 255, false},
      {u"p.inkpic.erasermode=1", u"p.inkpic.erasermode", "1", [&] { return live.EraserMode; }, 1, false},
      {u"p.pointer='IBeam!'", u"p.pointer", "\"IBeam!\"", [&] { return live.MousePointer; }, 3, false},
      {u"p.enabled=no", u"p.enabled", "no", [&] { return live.Enabled; }, 0, true},
  };
  for (const Case& c : cases) {
    live.calls.clear();
    EXPECT_EQ(Modify(c.modify), "") << Ascii(c.modify);
    EXPECT_EQ(c.value(), c.expected) << Ascii(c.modify);
    EXPECT_EQ(Describe(c.describe), c.answer) << Ascii(c.modify);
    // Disabling hands the control over first, while it is still enabled.
    const auto verb = std::find(live.calls.begin(), live.calls.end(), handOver);
    EXPECT_EQ(verb != live.calls.end(), c.handsOver) << Ascii(c.modify);
    if (c.handsOver) {
      EXPECT_LT(verb - live.calls.begin(),
                std::find(live.calls.begin(), live.calls.end(), "put_Enabled=0") - live.calls.begin());
    }
  }
  // A new width or height hands over every control of the column; it is
  // enabled again first, so that it takes the activation.
  ASSERT_EQ(Modify(u"p.enabled=yes"), "");
  for (const char16_t* size : {u"p.width='50'", u"p.height='20'"}) {
    live.calls.clear();
    EXPECT_EQ(Modify(size), "") << Ascii(size);
    EXPECT_EQ(std::count_if(live.calls.begin(), live.calls.end(),
                            [&](const std::string& call) { return call.rfind("verb " + std::to_string(kHide), 0) == 0; }),
              1)
        << Ascii(size);
  }
  EXPECT_EQ(Describe(u"p.width"), "50");
  r_->window = nullptr;
  kvp::usr::destroy_window(window);
}

// The OLE site calls of the shipped control sites over kvvm's container:
// an object's data taken from one site loads another, which draws it.
TEST_F(InkOnTheVirtualMachine, TheControlSitesCallTheSitesOfTheOleContainer) {
  kvp::testing::register_test_drawing();
  RPControlSites& sites = rpControlSites();
  KVROI_ControlCreateInfo info{};
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(rpOleLayer().Create(&info, &first), 0u);
  ASSERT_EQ(rpOleLayer().Create(&info, &second), 0u);
  std::int32_t has = -1;
  EXPECT_EQ(sites.HasBinary(first, &has), 0);
  EXPECT_EQ(has, 0);
  KVROIBinary data{};
  EXPECT_NE(sites.GetBinary(first, &data), 0) << "no object yet";
  EXPECT_EQ(data.data, nullptr);
  KVROI_InsertClassInfo request{};
  std::char_traits<char16_t>::copy(request.className, kvp::testing::kTestDrawingProgId,
                                   std::char_traits<char16_t>::length(kvp::testing::kTestDrawingProgId));
  ASSERT_EQ(rpOleLayer().InsertClass(first, &request), 0u);
  EXPECT_EQ(sites.HasBinary(first, &has), 0);
  EXPECT_EQ(has, 1);
  ASSERT_EQ(sites.GetBinary(first, &data), 0);
  ASSERT_NE(data.data, nullptr);
  std::vector<std::uint8_t> block(4 + data.count);
  std::memcpy(block.data(), &data.count, 4);
  std::memcpy(block.data() + 4, data.data, data.count);
  sites.FreeBinary(first, &data);
  EXPECT_EQ(data.data, nullptr);
  EXPECT_EQ(sites.SetBinary(second, block.data()), 0);
  EXPECT_EQ(sites.HasBinary(second, &has), 0);
  EXPECT_EQ(has, 1);
  sites.SetDisplayName(second, u"copy");
  kvp::gdi::test_support::Canvas canvas(60, 40);
  const KVROIDraw draw{{0, 0, 60, 40}, canvas.dc(), nullptr};
  sites.DrawMode(second, 1);
  sites.Show(second, &draw);
  sites.DrawMode(second, 0);
  sites.Clear(second);
  EXPECT_EQ(kvp::gdi::get_pixel(canvas.dc(), 30, 20), kvp::testing::kTestDrawingColour);
  // A missing site answers as the base does.
  EXPECT_EQ(sites.GetBinary(nullptr, &data), KVROI_NO_SITE);
  EXPECT_EQ(sites.SetBinary(nullptr, block.data()), KVROI_NO_SITE);
  EXPECT_EQ(sites.Activate(nullptr, nullptr), 0);
  EXPECT_GT(kvp::testing::test_drawing_log().alive, 0);
  sites.Destroy(first);
  sites.Destroy(second);
  EXPECT_EQ(kvp::testing::test_drawing_log().alive, 0) << "the sites let their objects go";
  kvp::testing::revoke_test_drawing();
}

TEST_F(InkOnTheVirtualMachine, WithoutTheInkClassTheFirstControlFailsOnceAndTheRowsStillRead) {
  ASSERT_EQ(Retrieve(kInkReport), 3);
  EXPECT_EQ(RPInkPictures::ProcessState(), 2);
  RPInkPictureItem* first = rpInkPictures().Find(r_, 0, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->control, nullptr);
  EXPECT_EQ(std::string(first->ink.begin(), first->ink.end()), "INK-1") << "the ink is read all the same";
  // Later retrievals make no control.
  EXPECT_EQ(r_->report->Retrieve(nullptr, 0), 3);
  EXPECT_EQ(rpInkPictures().Find(r_, 0, 3)->control, nullptr);
  // With no live control a Modify changes the definition alone.
  EXPECT_EQ(rpControlSites().InkControlCount(r_), 0);
  EXPECT_EQ(Modify(u"p.inkpic.eraserwidth=250 p.enabled=no"), "");
  EXPECT_EQ(Describe(u"p.inkpic.eraserwidth"), "250");
  EXPECT_EQ(Describe(u"p.enabled"), "no");
}

}  // namespace

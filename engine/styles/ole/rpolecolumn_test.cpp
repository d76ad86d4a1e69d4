// The OLE objects of blob columns on SQLite: a report retrieves rows whose
// blob column is shown by a table blob; each blob goes into a control of a
// recording OLE container and into its cell's file; changed objects are
// written back with their rows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/rpinkpic.h"
#include "engine/data/db_fixture.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rplive.h"
#include "engine/styles/ole/rpolecolumn.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/file/file.h"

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

// The bytes of a row's blob in the database, "NULL" for none.
std::string DbBlob(const std::string& file, int id, const std::string& column = "pic", const std::string& table = "docs") {
  const std::string command = "sqlite3 '" + file + "' \"select coalesce(cast(" + column + " as text), 'NULL') from " +
                              table + " where id = " + std::to_string(id) + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> chunk{};
  while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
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
  std::int32_t Activate(void*, std::int32_t, std::int32_t, std::int32_t, void*, const kvp::gdi::Rect&,
                        const std::u16string&, const std::vector<std::uint8_t>& ink) override {
    shown = ink;
    return 0;
  }
  void Update(void*, std::int32_t property, std::int32_t value) override {
    calls.push_back("update " + std::to_string(property) + " " + std::to_string(value));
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

}  // namespace

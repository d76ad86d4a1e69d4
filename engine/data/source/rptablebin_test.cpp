#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/binary/rpbin.h"
#include "engine/binary/rpbinform.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpsynwrite.h"

namespace {

// A report record to load into.
struct Target {
  Target() {
    r.storage = kvstg_begin(0);
    env = rpExprCreateTableContext(&r, nullptr, nullptr);
    r.exprContext = env;
  }
  ~Target() {
    rpDestroyTableBuffers(&r);
    kvstg_end(r.storage);
  }
  RPInstance r{};
  RPExprCompileContext* env = nullptr;
};

// The definition layer's binary form: its writer, and a reader over the
// container that the writer's blocks (damaged or not) make.
struct Form {
  explicit Form(bool big) : writer(nullptr, big) {}
  RPBinWriteContext writer;
  RPBinReadContext reader;
  RPBinReader* Reader(Target& target) {
    const std::vector<std::uint8_t> image = writer.Image();
    reader = RPBinReadContext();
    if (!reader.Open(image.data(), image.size())) return nullptr;
    reader.instance = &target.r;
    reader.storage = target.r.storage;
    reader.early = target.env;
    return &reader;
  }
};

std::u16string WriteOf(RPInstance* r, RPDataTable* t) {
  RPTable object(r, t);
  RPRequestContext req{};
  req.storage = r->storage;
  req.instance = r;
  req.receiving = r;
  object.WriteSyntax(&req);
  std::u16string out = req.answer ? std::u16string(req.answer) : std::u16string();
  if (req.answer) kvstg_fee(r->storage, req.answer);
  return out;
}

class TableBinary : public CompileTest {};

constexpr char16_t kSource[] =
    u"table(column=(type=long key=yes name=id dbname=\"e.id\") "
    u"column=(type=char(20) update=yes name=name dbname=\"e.name\" validation=\"len(name) > 0\" initial=\"x\") "
    u"column=(type=decimal(2) name=pay dbname=\"e.pay\") column=(type=datetime name=hired dbname=\"e.hired\") "
    u"column=(type=blob name=photo dbname=\"e.photo\") column=(type=number name=n dbname=\"e.n\") "
    u"retrieve=\"select id, name from e where id > :low\" arguments=((\"low\", number)) "
    u"insert.type=SP insert.method=\"ins\" insert.arguments=((\"a\", COLUMN=(\"e.id\", NEW, IN))) "
    u"delete.type=WS delete.webservice=(method=\"Del\" resultsetparm=-7) "
    u"sort=\"name A, n D\" filter=\"pay > 1\" crosstabdata(2)=\"c\" data.storage=memory)";

TEST_F(TableBinary, RoundTripInBothByteOrders) {
  Compiled c(Def(kSource));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string expected = WriteOf(c.r, c->dataTable);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "other byte order" : "machine order");
    Target target;
    Form form(big);
    const std::uint32_t ref = RPTable::SaveBinary(&form.writer, c->dataTable, false);
    ASSERT_NE(ref, 0u);
    RPBinReader* reader = form.Reader(target);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(form.writer.Image()[7], big ? 1 : 0);
    RPDataTable* t = RPTable::LoadBinary(reader, ref, &target.r);
    ASSERT_NE(t, nullptr);
    rpBinCompilePending(&form.reader, target.env);
    std::u16string written = WriteOf(&target.r, t);
    const std::u16string standIn = u" update=\"Stored Procedure\" updatewhere=0 updatekeyinplace=no\r\n ";
    const std::size_t at = written.find(standIn);
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(written.erase(at, standIn.size()), expected);
    // Methods without an update table carry its stand-in name.
    EXPECT_EQ(std::u16string(t->updateTable), u"Stored Procedure");
    EXPECT_EQ(t->methods->method[RP_METHOD_DELETE]->webService->resultSetParm, -7);
    EXPECT_EQ(t->columns[1].itemLength, 4);
    EXPECT_EQ(t->columns[2].itemLength, 21);
    EXPECT_EQ(t->keyColumns->count, 1);
    EXPECT_EQ(t->keyColumns->columns[0], 1);
    ASSERT_NE(t->crosstabData, nullptr);
    EXPECT_EQ(t->crosstabData->count, 3);
    EXPECT_NE(t->filterBuffer, nullptr);
    EXPECT_NE(t->filterBuffer->filter, nullptr);
    EXPECT_EQ(t->primaryBuffer->rowCount, 0);
    // No stored rows: a count of 0 and no row array.
    EXPECT_TRUE(RPTable::LoadStoredRows(reader, t, ref));
    EXPECT_EQ(t->primaryBuffer->rowCount, 0);
    EXPECT_EQ(t->primaryBuffer->rows, nullptr);
  }
  EXPECT_EQ(RPTable::LoadBinary(nullptr, 1, nullptr), nullptr);
}

TEST_F(TableBinary, StoredRowsWithNullBlobs) {
  Compiled c(Def(kSource));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataBuffer* b = c->dataTable->primaryBuffer;
  auto value = [&](auto v) {
    auto* block = static_cast<decltype(v)*>(kvstg_alc(c->storage, sizeof v, nullptr));
    std::memcpy(static_cast<void*>(block), &v, sizeof v);
    return block;
  };
  SHDEC pay{};
  shAsciiToDec(&pay, u"12.50");
  SHTime hired{123456, 120, 4, 9, 8, 30, 15};
  ASSERT_EQ(b->PutItem(0, 1, value(std::int32_t{7})), 1);
  ASSERT_EQ(b->PutItem(0, 2, kvstg_strdup(c->storage, u"O'Hara", nullptr)), 1);
  ASSERT_EQ(b->PutItem(0, 3, value(pay)), 1);
  ASSERT_EQ(b->PutItem(0, 4, value(hired)), 1);
  auto* blob = static_cast<RPBlobRecord*>(kvstg_alc(c->storage, sizeof(RPBlobRecord), nullptr));
  std::memset(blob, 0, sizeof *blob);
  ASSERT_EQ(b->PutItem(0, 5, blob), 1);
  ASSERT_EQ(b->PutItem(0, 6, value(2.5)), 1);
  ASSERT_EQ(b->PutItem(1, 2, nullptr), 1);  // a second row, all null

  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "other byte order" : "machine order");
    Target target;
    Form form(big);
    const std::uint32_t ref = RPTable::SaveBinary(&form.writer, c->dataTable, true);
    RPBinReader* reader = form.Reader(target);
    ASSERT_NE(reader, nullptr);
    RPDataTable* t = RPTable::LoadBinary(reader, ref, &target.r);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(RPTable::LoadStoredRows(reader, t, ref));
    RPDataBuffer* p = t->primaryBuffer;
    ASSERT_EQ(p->rowCount, 2);
    EXPECT_EQ(*static_cast<std::int32_t*>(p->GetItem(0, 1)), 7);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(p->GetItem(0, 2))), u"O'Hara");
    EXPECT_EQ(shCompareDec(static_cast<SHDEC*>(p->GetItem(0, 3)), &pay), 0);
    const auto* h = static_cast<SHTime*>(p->GetItem(0, 4));
    EXPECT_EQ(h->microseconds, 123456);
    EXPECT_EQ(h->year, 120);
    EXPECT_EQ(h->second, 15);
    EXPECT_EQ(p->GetItem(0, 5), nullptr);  // blobs are not stored
    EXPECT_EQ(*static_cast<double*>(p->GetItem(0, 6)), 2.5);
    for (int col = 1; col <= 6; ++col) EXPECT_EQ(p->GetItem(1, col), nullptr);
  }
}

// Damaged records are refused, never read past their blocks.
TEST_F(TableBinary, CorruptRecordsAreRefused) {
  Compiled c(Def(kSource));
  ASSERT_TRUE(c) << Ascii(c.error);
  Form pristine(false);
  const std::uint32_t ref = RPTable::SaveBinary(&pristine.writer, c->dataTable, true);
  ASSERT_NE(ref, 0u);

  // Targeted damage: the column count, a list count, a text's terminator.
  struct Damage {
    const char* what;
    std::size_t object;  // index in the table
    std::size_t offset;  // byte to set
    std::uint8_t value;
  } damages[] = {
      {"column count", ref - 1, 234, 0x40},
      {"column count zero", ref - 1, 234, 0},
      {"update where", ref - 1, 246, 9},
      {"source kind", ref - 1, 292, 9},
      {"sort key reference", ref - 1, 4, 0xEE},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Target target;
    Form form = pristine;
    form.writer.blocks[d.object][d.offset] = d.value;
    EXPECT_EQ(RPTable::LoadBinary(form.Reader(target), ref, &target.r), nullptr);
    EXPECT_EQ(target.r.dataTable, nullptr);
  }

  // Random damage and truncation of any object: a load either works or is
  // refused.
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    Target target;
    Form form = pristine;
    auto& victim = form.writer.blocks[random() % form.writer.blocks.size()];
    if (victim.empty()) continue;
    if (random() % 3 == 0) {
      victim.resize(random() % victim.size());
    } else {
      for (int k = 0; k < 3; ++k) victim[random() % victim.size()] = static_cast<std::uint8_t>(random());
    }
    RPBinReader* reader = form.Reader(target);
    RPDataTable* t = RPTable::LoadBinary(reader, ref, &target.r);
    if (t) RPTable::LoadStoredRows(reader, t, ref);
  }
}

// A damaged image whose column validation tree names the filter's node as
// its child, and that fails later in the same column: the refused load gives
// back what it made without freeing the shared node twice.
TEST_F(TableBinary, ANodeNamedByTwoRecordsOfARefusedLoad) {
  Compiled c(Def(kSource));
  ASSERT_TRUE(c) << Ascii(c.error);
  Form form(false);
  const std::uint32_t ref = RPTable::SaveBinary(&form.writer, c->dataTable, false);
  ASSERT_NE(ref, 0u);
  auto& blocks = form.writer.blocks;
  auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24);
  };
  std::vector<std::uint8_t>& header = blocks[ref - 1];
  const std::uint32_t filterRecord = u32(header, 256);
  ASSERT_NE(filterRecord, 0u);
  const std::uint32_t filter = u32(blocks[filterRecord - 1], 30);
  const std::size_t column = 304 + 68 * 2;  // column 2 (name), which has a validation rule
  const std::uint32_t validation = u32(header, column + 40);
  ASSERT_NE(filter, 0u);
  ASSERT_NE(validation, 0u);
  std::vector<std::uint8_t>& rule = blocks[validation - 1];
  for (int k = 0; k < 4; ++k) rule[8 + k] = static_cast<std::uint8_t>(filter >> (8 * k));  // its child
  header[column + 63] = 31;  // decimals beyond 30: the column is refused
  Target target;
  EXPECT_EQ(RPTable::LoadBinary(form.Reader(target), ref, &target.r), nullptr);
  EXPECT_EQ(target.r.dataTable, nullptr);
}

}  // namespace

#include "engine/data/source/rplivetable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/rpexprnode.h"
#include "engine/expr/rpexpr.h"

namespace {

// A request whose tokens read the text.
struct ColumnRequest {
  ColumnRequest(RPInstance* r, const std::u16string& text) : r(r), source(text) {
    pool = kvstg_new_pool(r->storage);
    req.storage = r->storage;
    req.pool = pool;
    req.instance = r;
    req.receiving = r;
    req.exprContext = r->exprContext;
    tokens = shtokenInit(r->storage, pool, source.c_str());
    req.tokenizer = tokens;
    rpInitCompileContext(&req.compile, r->storage, pool, tokens, r, r->exprContext);
  }
  ~ColumnRequest() {
    rpEndCompileContext(&req.compile);
    if (req.answer) kvstg_fee(r->storage, req.answer);
    shtokenEnd(tokens);
    kvstg_free_pool(r->storage, pool);
  }
  std::u16string Answer() const { return req.answer ? std::u16string(req.answer) : std::u16string(); }
  RPInstance* r;
  std::u16string source;
  kvstg_pool* pool = nullptr;
  sh_tokenizer* tokens = nullptr;
  RPRequestContext req{};
};

class LiveTable : public CompileTest {
 protected:
  std::u16string Write(RPInstance* r) {
    ColumnRequest q(r, u"");
    r->report->table->WriteSyntax(&q.req);
    return q.Answer();
  }
  std::u16string Describe(RPInstance* r, const char16_t* property) {
    ColumnRequest q(r, u"");
    r->report->table->Describe(&q.req, property);
    return q.Answer();
  }
  std::int16_t Add(RPInstance* r, const std::u16string& group) {
    ColumnRequest q(r, group);
    return rpAddTableColumn(&q.req);
  }
};

TEST_F(LiveTable, AnAddedColumnIsSeenByDescribeTheWriterAndEveryRow) {
  Compiled c(Def(u"table(column=(type=long name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\"))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  for (std::int32_t i = 0; i < 3; ++i) {
    auto* v = static_cast<std::int32_t*>(kvstg_alc(c->storage, 4, nullptr));
    *v = i;
    ASSERT_EQ(t->primaryBuffer->PutItem(i, 1, v), 1);
  }
  t->primaryBuffer->CreateOriginals(t->primaryBuffer->rows[1]);
  for (std::int32_t i = 0; i < 3; ++i) rpOwnRowSlot(t, t->primaryBuffer->rows[i])->top = 100 + i;
  ASSERT_EQ(Add(c.r, u"(type=number name=extra dbname=\"extra\")"), 0);
  // Every row keeps its slot through the move to a larger block.
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(rpOwnRowSlot(t, t->primaryBuffer->rows[i])->top, 100 + i);
  EXPECT_EQ(t->columnCount, 4);
  EXPECT_EQ(t->columns[3].type, RP_TYPE_NUMBER);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rpRowItems(t->primaryBuffer->rows[i])[3], nullptr);
    EXPECT_EQ(*static_cast<const std::int32_t*>(rpRowItems(t->primaryBuffer->rows[i])[1]), i);
    EXPECT_EQ(rpRowHeader(t->primaryBuffer->rows[i])->rowId, i + 1);
  }
  EXPECT_FALSE(t->primaryBuffer->HasOriginal(1, 3));
  EXPECT_NE(Write(c.r).find(u"name=extra"), std::u16string::npos);
  EXPECT_EQ(Describe(c.r, u"columns"), u"a\tb\textra");
  // The compile context knows the new column.
  EXPECT_NE(rpExprColumnRef(c->exprContext, 3), nullptr);

  // A name clash and a group that does not parse change nothing.
  EXPECT_EQ(Add(c.r, u"(type=long name=a dbname=\"a2\")"), 1);
  EXPECT_EQ(Add(c.r, u"(type=nothing name=z)"), 1);
  EXPECT_EQ(t->columnCount, 4);

  // A destroyed slot is reused, and its old items are gone.
  t->columns[2].flags2 |= RP_COLUMN_FREE;
  t->freeCount = 1;
  auto* text = static_cast<char16_t*>(kvstg_alc(c->storage, 4, nullptr));
  text[0] = u'x';
  text[1] = 0;
  t->primaryBuffer->PutItem(0, 2, text);
  ASSERT_EQ(Add(c.r, u"(type=char(5) name=reused dbname=\"reused\")"), 0);
  EXPECT_EQ(t->columnCount, 4);
  EXPECT_EQ(t->freeCount, 0);
  EXPECT_EQ(rpRowItems(t->primaryBuffer->rows[0])[2], nullptr);
  EXPECT_EQ(Describe(c.r, u"columns"), u"a\treused\textra");
}

std::vector<std::u16string> ColumnObjects(RPInstance* r) {
  std::vector<std::u16string> out;
  for (RPObjectDef* o = r->detail->firstObject; o; o = o->next) {
    if (o->kind != RP_GOB_COLUMN) continue;
    const auto* d = static_cast<const RPColumnDef*>(o);
    out.push_back(std::u16string(o->name ? o->name : u"?") + u"=" + static_cast<char16_t>(u'0' + d->column));
  }
  return out;
}

TEST_F(LiveTable, AReplacedTableKeepsTheObjectsOfColumnsThatSurvive) {
  Compiled c(Def(u"table(column=(type=long name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
                 u"column=(type=number name=c dbname=\"c\"))\n"
                 u"group(level=1 header.height=0 trailer.height=0 by=(\"b\"))\n"
                 u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"10\" name=a)\n"
                 u"column(band=detail id=2 x=\"20\" y=\"0\" height=\"10\" width=\"10\" name=b)\n"
                 u"column(band=detail id=3 x=\"40\" y=\"0\" height=\"10\" width=\"10\" name=c)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(ColumnObjects(c.r), (std::vector<std::u16string>{u"a=1", u"b=2", u"c=3"}));
  auto* v = static_cast<std::int32_t*>(kvstg_alc(c->storage, 4, nullptr));
  *v = 7;
  ASSERT_EQ(c->dataTable->primaryBuffer->PutItem(0, 1, v), 1);

  // A text that does not parse leaves the report alone.
  RPDataTable* before = c->dataTable;
  {
    ColumnRequest q(c.r, u"(column=(type=nothing name=z))");
    EXPECT_EQ(rpReplaceTable(&q.req), 1);
  }
  EXPECT_EQ(c->dataTable, before);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 1);

  {
    ColumnRequest q(c.r, u"(column=(type=char(10) name=b dbname=\"b\") column=(type=long name=a dbname=\"a\") "
                         u"column=(type=number name=d dbname=\"d\"))");
    ASSERT_EQ(rpReplaceTable(&q.req), 0);
  }
  RPDataTable* t = c->dataTable;
  ASSERT_NE(t, before);
  EXPECT_EQ(t->primaryBuffer->rowCount, 0);
  EXPECT_EQ(t->tableObject, c->report->table);
  EXPECT_EQ(c->report->table->table, t);
  EXPECT_EQ(Describe(c.r, u"columns"), u"b\ta\td");
  // a and b moved with their columns; c went with its column.
  EXPECT_EQ(ColumnObjects(c.r), (std::vector<std::u16string>{u"a=2", u"b=1"}));
  EXPECT_NE(t->columns[1].object, nullptr);
  EXPECT_EQ(t->columns[3].object, nullptr);
  // The group key reads the new column b.
  ASSERT_NE(c->groups, nullptr);
  ASSERT_NE(c->groups->by[0]->expr, nullptr);
  EXPECT_EQ(static_cast<const RPExprColumnNode*>(c->groups->by[0]->expr)->column, 1);
  EXPECT_NE(Write(c.r).find(u"name=d"), std::u16string::npos);
}

}  // namespace

// The data source on the real expression engine: the definitions of the
// fixtures written back with the table writer reach a fixed point, sort
// texts and filters compile and apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "platform/ui/msgbox.h"

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Report {
  RPInstance* r = nullptr;
  std::u16string error;
  explicit Report(const std::u16string& text) {
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), buffer, nullptr, 0);
    if (!r) error = buffer;
  }
  ~Report() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
};

TEST(DataSourceOnTheEngine, FixturesWriteTheirTableToAFixedPoint) {
  kvp::usr::clear_message_box_log();
  for (const char* name : {"orders_grid", "freeform_groups", "nested_master", "nested_child", "crosstab", "label",
                           "richtext"}) {
    SCOPED_TRACE(name);
    const std::u16string source = roundtrip::LoadDefinition(name);
    ASSERT_FALSE(source.empty());
    const std::u16string built = roundtrip::DropStatements(source, roundtrip::DefaultSkipList());
    Report first(built);
    ASSERT_TRUE(first.r) << Ascii(first.error);
    const std::u16string w1 = roundtrip::Write(first.r);
    EXPECT_NE(w1.find(u"table("), std::u16string::npos);
    Report second(w1);
    ASSERT_TRUE(second.r) << Ascii(second.error) << "\n" << Ascii(w1);
    EXPECT_EQ(Ascii(w1), Ascii(roundtrip::Write(second.r)));
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

// Rows with a number and a text, sorted and filtered by compiled texts.
TEST(DataSourceOnTheEngine, SortAndFilterCompileAndApply) {
  Report c(u"release 12;\ntable(column=(type=number name=salary dbname=\"salary\") "
           u"column=(type=char(10) name=name dbname=\"name\") sort=\"salary D\")");
  ASSERT_TRUE(c.r) << Ascii(c.error);
  RPInstance* r = c.r;
  RPDataTable* t = r->dataTable;
  ASSERT_NE(t->sortKeys, nullptr);
  ASSERT_EQ(t->sortKeys->count, 1);
  struct Row {
    double salary;
    const char16_t* name;
  } rows[] = {{6000, u"Ann"}, {7000, u"Bob"}, {4000, u"Al"}, {9000, u"Amy"}};
  for (int i = 0; i < 4; ++i) {
    auto* n = static_cast<double*>(kvstg_alc(r->storage, sizeof(double), nullptr));
    *n = rows[i].salary;
    t->primaryBuffer->PutItem(i, 1, n);
    t->primaryBuffer->PutItem(i, 2, kvstg_strdup(r->storage, rows[i].name, nullptr));
  }
  auto names = [&](std::int32_t buffer) {
    std::u16string out;
    RPDataBuffer* b = t->BufferById(buffer);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) out += std::u16string(static_cast<char16_t*>(b->GetItem(i, 2))) + u" ";
    return out;
  };
  ASSERT_EQ(tblSort(r, 0), 1);
  EXPECT_EQ(names(0), u"Amy Bob Ann Al ");
  ASSERT_EQ(tblSetFilter(r, u"salary > 5000 and name like 'A%'"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 2);
  EXPECT_EQ(names(0), u"Amy Ann ");
  // Expression keys in the general form.
  ASSERT_EQ(tblParseSortSpec(r, r->exprContext, u"len(name) A, salary A", &t->sortKeys, RP_SORT_RUNTIME), 1);
  ASSERT_EQ(tblSetFilter(r, u""), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(names(0), u"Al Ann Bob Amy ");  // by length, then salary
}

// A group's sort text reads as the table's does: its keys, each with its
// order word, where an order word other than a letter made the whole item
// a text constant that sorted nothing.
TEST(DataSourceOnTheEngine, GroupSortTextsReadAsTheTablesDo) {
  struct Key {
    const char* text;
    std::uint32_t descending;
    std::int16_t kind;
  };
  struct Case {
    const char16_t* sort;
    std::vector<Key> keys;
  } cases[] = {
      {u"sum(salary for group 1) D, name A", {{"sum(salary for group 1)", 1, RP_KIND_NUMBER}, {"name", 0, RP_KIND_TEXT}}},
      {u"sum(salary for group 1) desc", {{"sum(salary for group 1)", 1, RP_KIND_NUMBER}}},
      {u"name asc, salary descending", {{"name", 0, RP_KIND_TEXT}, {"salary", 1, RP_KIND_NUMBER}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.sort));
    Report c(u"release 12;\ntable(column=(type=number name=salary dbname=\"salary\") "
             u"column=(type=char(10) name=name dbname=\"name\"))\n"
             u"group(level=1 header.height=5 trailer.height=5 by=(\"name\") sort=\"" + std::u16string(k.sort) + u"\")");
    ASSERT_TRUE(c.r) << Ascii(c.error);
    const RPGroupSortList* sort = c.r->groups ? c.r->groups->sort : nullptr;
    ASSERT_NE(sort, nullptr);
    ASSERT_EQ(sort->count, k.keys.size());
    for (std::size_t i = 0; i < k.keys.size(); ++i) {
      const RPAttrValue* e = sort->entries[i].expression;
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(Ascii(e->text ? e->text : u""), k.keys[i].text) << i;
      EXPECT_EQ(sort->entries[i].descending & 0xFF, k.keys[i].descending) << i;
      EXPECT_EQ(e->kind, k.keys[i].kind) << i;
    }
    // Written with its order letters, it reads back as the same keys.
    const std::u16string written = roundtrip::Write(c.r);
    Report again(written);
    ASSERT_TRUE(again.r) << Ascii(again.error);
    ASSERT_NE(again.r->groups, nullptr);
    ASSERT_NE(again.r->groups->sort, nullptr);
    EXPECT_EQ(again.r->groups->sort->count, k.keys.size());
    EXPECT_EQ(Ascii(roundtrip::Write(again.r)), Ascii(written));
  }
}

}  // namespace

// The data source on the real expression engine: the definitions of the
// fixtures written back with the table writer reach a fixed point, sort
// texts and filters compile and apply.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace

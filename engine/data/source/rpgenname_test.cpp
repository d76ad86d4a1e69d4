#include "engine/data/source/rpgenname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Names : public ::testing::Test {
 protected:
  void SetUp() override { storage = kvstg_begin(0); }
  void TearDown() override { kvstg_end(storage); }
  std::u16string Take(char16_t* s) {
    std::u16string out = s ? std::u16string(s) : u"<none>";
    if (s) kvstg_fee(storage, s);
    return out;
  }
  KvDbColumnDesc Column(const char16_t* name, const char16_t* table = u"", bool expression = false,
                        bool alias = false) {
    KvDbColumnDesc d{};
    d.name = const_cast<char16_t*>(name);
    d.isExpression = expression;
    d.isAlias = alias;
    std::u16string t(table);
    std::memcpy(d.table, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    return d;
  }
  kvstg_context* storage = nullptr;
};

TEST_F(Names, ResultColumnNames) {
  struct Case {
    KvDbColumnDesc column;
    std::int32_t tables, tFlag, index, count, number;
    const char16_t* name;
  } cases[] = {
      {Column(u"emp.salary", u"emp"), 1, 0, 0, 1, 1, u"salary"},
      {Column(u"emp.salary", u"emp"), 2, 0, 0, 1, 1, u"emp_salary"},
      {Column(u"salary", u""), 2, 0, 0, 1, 1, u"salary"},
      {Column(u"a+b", u"", true), 1, 0, 0, 1, 3, u"compute_0003"},
      {Column(u"total", u"", true, true), 1, 0, 0, 1, 3, u"total"},
      {Column(u""), 1, 0, 0, 1, 12, u"column_0012"},
      {Column(u"column"), 1, 0, 0, 1, 1, u"column_c"},
      {Column(u"1st value"), 1, 0, 0, 1, 1, u"cst_value"},
      {Column(u"Total$"), 1, 0, 0, 1, 1, u"total$"},
      {Column(u"name"), 1, 1, 0, 2, 1, u"name_t_1"},
      {Column(u"name"), 1, 0, -1, 2, 1, u"name"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.column.name ? "named" : "unnamed") + " " + std::to_string(c.number));
    EXPECT_EQ(Take(rpGenTableName(storage, nullptr, c.tFlag, c.index, c.count, &c.column, c.tables, 0, c.number)),
              c.name);
  }
  EXPECT_EQ(Take(rpGenXTableName(storage, nullptr, 0, 1, 3, nullptr, 0, 7)), u"column_0007_2");
  EXPECT_EQ(Take(rpGenXTableName(storage, nullptr, 1, 0, 1, u"Sum Of", 0, 7)), u"sum_of_t");
}

TEST_F(Names, SanitizeCutsAt390) {
  std::u16string long_(400, u'x');
  EXPECT_EQ(Take(rpSanitizeName(storage, nullptr, long_.c_str())).size(), 390u);
  EXPECT_EQ(Take(rpSanitizeName(storage, nullptr, u"")), u"<none>");
  EXPECT_EQ(Take(rpSanitizeName(storage, nullptr, u"Größe")), u"größe");
}

std::u16string* Key(void* element) { return static_cast<std::u16string*>(element); }

TEST_F(Names, UniqueNameSkipsTakenNames) {
  shhash* names = shhash_new(17, [](void* e) -> void* { return const_cast<char16_t*>(Key(e)->c_str()); }, 1, 0,
                             storage, nullptr);
  std::u16string taken = u"name_1", takenT = u"name_1_t";
  shhash_insert(names, &taken);
  EXPECT_EQ(Take(rpUniqueName(storage, names, nullptr, u"Name", 0)), u"name_2");
  EXPECT_EQ(Take(rpUniqueName(storage, names, nullptr, u"name", 1)), u"name_1_t");
  shhash_insert(names, &takenT);
  EXPECT_EQ(Take(rpUniqueName(storage, names, nullptr, u"name", 1)), u"name_2_t");
  // A base too long for its suffix is shortened.
  std::u16string base(390, u'b');
  EXPECT_EQ(Take(rpUniqueName(storage, names, nullptr, base.c_str(), 0)), std::u16string(388, u'b') + u"_1");
  EXPECT_EQ(Take(rpUniqueName(storage, names, nullptr, u"x", 0)), u"x_1");
}

}  // namespace

#include "engine/data/retrieve/rpstatement.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/compile_fixture.h"

namespace {

// A recording stand-in for an interface library: the block's router.
std::vector<std::int32_t> gCodes;
std::intptr_t gBindRule = 0;

void Router(KvDbRequest* b) {
  gCodes.push_back(b->opCode);
  b->status = 0;
  b->answer = 0;
  static const char16_t kDate[] = u"{d '2024-03-05'}";
  if (b->opCode == 392) b->answer = gBindRule;
  if (b->opCode == KVDB_REQ_DATE_STRING) b->answer = reinterpret_cast<std::intptr_t>(kDate);
}

class Statement : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    gCodes.clear();
    gBindRule = 0;
    block.storage = kvstg_begin(0);
    block.router = Router;
  }
  void TearDown() override {
    kvstg_end(block.storage);
    CompileTest::TearDown();
  }

  // A one-argument-list of the given values.
  struct Args {
    std::vector<RPRetrieveArg> entries;
    RPRetrieveArgs list{};
    RPRetrieveArgs* get() {
      list.count = static_cast<std::uint16_t>(entries.size());
      list.entries = entries.data();
      return &list;
    }
  };

  std::u16string Build(RPInstance* r, RPRetrieveArgs* a, std::int32_t mode, std::int32_t* bound = nullptr) {
    char16_t* text = nullptr;
    shlist* parms = nullptr;
    EXPECT_EQ(tblPrepareRetrieveText(r->dataTable, &text, a, &block, mode, &parms), RP_STATEMENT_OK);
    std::u16string out = text ? std::u16string(text) : u"<none>";
    if (text) kvstg_fee(r->storage, text);
    if (bound) *bound = parms ? parms->count : 0;
    if (parms) DBI_ReleaseInputParms(&block, parms);
    return out;
  }

  KvDbRequest block{};
};

std::u16string Table(const std::u16string& retrieve, const std::u16string& args) {
  return Def(u"table(column=(type=number name=id dbname=\"id\") retrieve=\"" + retrieve + u"\" arguments=(" + args +
             u"))");
}

TEST_F(Statement, LiteralsNullsAndLists) {
  double ids[] = {1, 2.5, 30};
  void* idList[] = {&ids[0], &ids[1], &ids[2]};
  char16_t name[] = u"O'Hara";
  struct Case {
    const char16_t* retrieve;
    const char16_t* args;
    std::vector<RPRetrieveArg> values;
    const char16_t* statement;
  } cases[] = {
      {u"select id from emp where name = :n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, name}},
       u"select id from emp where name = 'O''Hara'"},
      {u"select id from emp where note = :n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, nullptr}},
       u"select id from emp where note IS NULL"},
      {u"select id from emp where note=:n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, nullptr}},
       u"select id from emp where note IS NULL"},
      {u"select id from emp where note <> :n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, nullptr}},
       u"select id from emp where note IS NOT NULL"},
      {u"select id from emp where note!=:n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, nullptr}},
       u"select id from emp where note IS NOT NULL"},
      {u"select :n, id from emp where a >= :n", u"(\"n\", string)", {{1, RP_SINGLE_VALUE, nullptr}},
       u"select NULL, id from emp where a >= NULL"},
      {u"select id from emp where id in (:ids)", u"(\"ids\", numberlist)", {{2, 3, idList}},
       u"select id from emp where id in (1,2.5,30)"},
      // An empty list (count 0, no elements) is read as such; the database answers the statement.
      {u"select id from emp where id in (:ids)", u"(\"ids\", numberlist)", {{2, 0, nullptr}},
       u"select id from emp where id in ()"},
      {u"select id from emp where salary > :s", u"(\"s\", number)", {{2, RP_SINGLE_VALUE, &ids[1]}},
       u"select id from emp where salary > 2.5"},
      {u"select id from emp -- cut :s\nwhere salary > :s", u"(\"s\", number)", {{2, RP_SINGLE_VALUE, &ids[2]}},
       u"select id from emp where salary > 30"},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(Ascii(k.retrieve));
    Compiled c(Table(k.retrieve, k.args));
    ASSERT_TRUE(c) << Ascii(c.error);
    Args a{k.values};
    EXPECT_EQ(Build(c.r, a.get(), RP_BIND_LITERALS), k.statement);
  }
  // Beyond the 32-bit range a number is written with its exponent.
  Compiled c(Table(u"select id from emp where id < :s", u"(\"s\", number)"));
  double big = 1e12;
  Args a{{{2, RP_SINGLE_VALUE, &big}}};
  EXPECT_EQ(Build(c.r, a.get(), RP_BIND_LITERALS), u"select id from emp where id < 1e+12");
}

TEST_F(Statement, MarkersByBindMode) {
  Compiled c(Table(u"select id from emp where a = :x and b = :y and c in (:z)",
                   u"(\"x\", number), (\"y\", string), (\"z\", numberlist)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  double x = 4, z1 = 7;
  char16_t y[] = u"q";
  void* zs[] = {&z1};
  Args a{{{2, RP_SINGLE_VALUE, &x}, {1, RP_SINGLE_VALUE, y}, {2, 1, zs}}};
  std::int32_t bound = 0;
  EXPECT_EQ(Build(c.r, a.get(), 3, &bound), u"select id from emp where a = @Parm1 and b = @Parm2 and c in (7)");
  EXPECT_EQ(bound, 2);
  EXPECT_EQ(Build(c.r, a.get(), 2, &bound), u"select id from emp where a = ? and b = ? and c in (7)");
  EXPECT_EQ(Build(c.r, a.get(), 1, &bound), u"select id from emp where a = :x and b = :y and c in (7)");
  // Under bind rule 1 a list makes the whole statement literal.
  gBindRule = 1;
  EXPECT_EQ(Build(c.r, a.get(), 2, &bound), u"select id from emp where a = 4 and b = 'q' and c in (7)");
  EXPECT_EQ(bound, 0);
  // A NULL is not bound: it becomes the IS NULL test.
  gBindRule = 0;
  a.entries[0].value = nullptr;
  EXPECT_EQ(Build(c.r, a.get(), 2, &bound), u"select id from emp where a IS NULL and b = ? and c in (7)");
  EXPECT_EQ(bound, 1);
}

TEST_F(Statement, ArgumentsAgainstTheDefinition) {
  Compiled c(Table(u"select id from emp where a = :x and b = :y", u"(\"x\", number), (\"y\", string)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPInstance* r = c.r;
  SHDEC d{};
  shAsciiToDec(&d, u"12.25");
  char16_t y[] = u"w";
  char16_t extra[] = u"dropped";

  kvp::usr::clear_message_box_log();
  Args few{{{10, RP_SINGLE_VALUE, &d}}};
  EXPECT_EQ(tblSetRetrieveArgs(r, few.get()), 0);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"Expecting 2 retrieval arguments but got 1.");

  Args wrong{{{1, RP_SINGLE_VALUE, y}, {1, RP_SINGLE_VALUE, y}}};
  EXPECT_EQ(tblSetRetrieveArgs(r, wrong.get()), 0);
  EXPECT_EQ(kvp::usr::message_box_log().back().text, u"Retrieve argument 1 does not match expected type.");
  EXPECT_EQ(r->dataTable->lastArguments, nullptr);

  // A decimal for a number is kept as a number; a third argument is cut.
  Args good{{{10, RP_SINGLE_VALUE, &d}, {1, RP_SINGLE_VALUE, y}, {1, RP_SINGLE_VALUE, extra}}};
  EXPECT_EQ(tblSetRetrieveArgs(r, good.get()), 1);
  EXPECT_EQ(good.list.count, 2);
  auto* kept = static_cast<RPRetrieveArgs*>(r->dataTable->lastArguments);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->entries[0].type, RP_ARGTYPE_NUMBER);
  EXPECT_EQ(*static_cast<double*>(kept->entries[0].value), 12.25);
  EXPECT_EQ(Build(r, kept, RP_BIND_LITERALS), u"select id from emp where a = 12.25 and b = 'w'");
  tblFreeArgBlock(r, kept);
  r->dataTable->lastArguments = nullptr;
}

// Blocks handed out to a report window go back to its storage.
TEST_F(Statement, FreeBlobOfAReportWindow) {
  struct Services : RPEngineServices {
    RPInstance* instance = nullptr;
    RPInstance* WindowInstance(void* window) override { return window == this ? instance : nullptr; }
  };
  ServicesOverride<Services> services;
  Compiled c(Table(u"select 1", u""));
  ASSERT_TRUE(c);
  services.instance = c.r;
  void* block = kvstg_alc(c->storage, 16, nullptr);
  EXPECT_EQ(rpFreeBlob(static_cast<RPEngineServices*>(&services), block), 0);
  EXPECT_EQ(rpFreeBlob(nullptr, nullptr), -5);
  int other = 0;
  EXPECT_EQ(rpFreeBlob(&other, nullptr), -5);
}

// The bands-exceed-page message of a report window.
TEST_F(Statement, ExceedPageMessageOfAReportWindow) {
  struct Services : RPEngineServices {
    RPInstance* instance = nullptr;
    RPInstance* WindowInstance(void* window) override { return window == this ? instance : nullptr; }
  };
  struct Pages : RPDataServices {
    bool exceeds = false;
    bool BandsExceedPage(RPInstance*) override { return exceeds; }
  } pages;
  ServicesOverride<Services> services;
  RPDataServices* before = rpSetDataServices(&pages);
  Compiled c(Table(u"select 1", u""));
  ASSERT_TRUE(c);
  services.instance = c.r;
  void* window = static_cast<RPEngineServices*>(&services);
  EXPECT_EQ(rpGetExceedPageMessage(window, c->storage, nullptr), nullptr);
  pages.exceeds = true;
  char16_t* text = rpGetExceedPageMessage(window, c->storage, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Height of bands exceeds page. Increase paper size.");
  kvstg_fee(c->storage, text);
  int other = 0;
  EXPECT_EQ(rpGetExceedPageMessage(&other, c->storage, nullptr), nullptr);
  rpSetDataServices(before);
}

// Query-mode criteria and sort rewrite the statement while the report
// holds them.
TEST_F(Statement, QueryModeCriteriaRewriteTheStatement) {
  struct Query : RPDataServices {
    bool QueryTexts(RPInstance*, std::u16string* criteria, std::u16string* sort) override {
      *criteria = u"b = 1 or b = 2";
      *sort = u"b desc";
      return true;
    }
  } query;
  RPDataServices* before = rpSetDataServices(&query);
  Compiled c(Table(u"select id from emp where a = 1 order by id", u""));
  ASSERT_TRUE(c);
  char16_t* text = nullptr;
  shlist* parms = nullptr;
  EXPECT_EQ(tblBuildRetrieveStatement(c.r, c->dataTable->retrieveText, nullptr, &block, 0, &parms, &text),
            RP_STATEMENT_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"select id from emp where (a = 1) and (b = 1 or b = 2) order by b desc");
  kvstg_fee(c->storage, text);
  rpSetDataServices(before);
}

}  // namespace

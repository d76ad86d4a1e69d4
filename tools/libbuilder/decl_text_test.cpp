#include "tools/libbuilder/decl_text.h"

#include <gtest/gtest.h>

#include "tools/libbuilder/test_support.h"

namespace kvbuild {
namespace {

TEST(DeclarationText, FillsTheSameModel) {
  const char* text = R"(# the group of the one_class fixture, and the enumeration one
group u1 userobject
class u1 from userobject
field count integer = 5
function f returns integer ()
code .line 1
code SM_PUSH_CONST_INT 7
code SM_STORE_RETURN_VAL 1
code SM_RETURN

group e1 function
enum color red green blue
)";
  std::string error;
  auto groups = parse_declarations(text, "decl", &error);
  ASSERT_TRUE(groups) << error;
  ASSERT_EQ(groups->size(), 2u);
  auto built = build_group((*groups)[0], testing::fixture_options(), &error);
  ASSERT_TRUE(built) << error;
  EXPECT_EQ(built->compiled, testing::fixture("one_class.hex"));
  built = build_group((*groups)[1], {}, &error);
  ASSERT_TRUE(built) << error;
  EXPECT_EQ(built->compiled, testing::fixture("one_enum.hex"));
}

TEST(DeclarationText, RoutinesVariablesAndOptions) {
  const char* text = R"(
group w window time 100 stamp 7
shared counter integer
global gs string
class w from window
source global type w from window
source end type
field title string = "hi, there"
event open id 5 ()
script event open
script end event
code SM_RETURN
function calc returns long (integer a, ref long b) global
local tmp long
code SM_PUSH_LOCAL_VAR local:tmp
code SM_STORE_RETURN_VAL 1
code SM_RETURN
function ext (readonly string s) noroutine
enum mode a b = -1 c
)";
  std::string error;
  auto groups = parse_declarations(text, "decl", &error);
  ASSERT_TRUE(groups) << error;
  const Group& g = groups->front();
  EXPECT_EQ(g.change_time, 100u);
  EXPECT_EQ(g.second_stamp, 7u);
  ASSERT_EQ(g.variables.size(), 2u);
  EXPECT_TRUE(g.variables[1].global);
  const Class& c = g.classes.front();
  EXPECT_EQ(c.source, u"global type w from window\r\nend type");
  EXPECT_EQ(c.fields[0].text, u"hi, there");
  ASSERT_EQ(c.routines.size(), 3u);
  EXPECT_TRUE(c.routines[0].event);
  EXPECT_EQ(c.routines[0].event_id, 5);
  EXPECT_EQ(c.routines[0].script, u"event open\r\nend event");
  EXPECT_EQ(c.routines[1].args[1].mode, 1);
  EXPECT_TRUE(c.routines[1].global_function);
  EXPECT_EQ(c.routines[1].locals[0].name, u"tmp");
  EXPECT_FALSE(c.routines[2].has_routine);
  EXPECT_EQ(c.routines[2].args[0].mode, 3);
  ASSERT_EQ(g.enums.front().items.size(), 3u);
  EXPECT_EQ(g.enums.front().items[1].value, -1);
  auto built = build_group(g, {}, &error);
  ASSERT_TRUE(built) << error;
  EXPECT_EQ(built->classes[0].routine_ids, (std::vector<std::uint16_t>{0x8000, 0x0001, 0xFFFF}));
  EXPECT_EQ(built->symbol_names, (std::vector<std::u16string>{u"window", u"w", u"gs", u"calc"}));
}

TEST(DeclarationText, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"class x", "decl:1: no group declared yet"},
      {"group g function\nfield a integer", "decl:2: no class declared yet"},
      {"group g function\nclass c\ncode SM_RETURN", "decl:3: no routine declared yet"},
      {"group g nosuch", "decl:1: unknown object type"},
      {"group g function\nclass c\nfunction f (integer a", "decl:3: \")\" is missing"},
      {"group g function\nclass c\nfunction f (integer", "decl:3: an argument takes a type and a name"},
      {"group g function\nwhat", "decl:2: unknown declaration"},
      {"group g function\nclass c\nfield a string = \"x", "decl:3: unterminated string"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_declarations(c.text, "decl", &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kvbuild

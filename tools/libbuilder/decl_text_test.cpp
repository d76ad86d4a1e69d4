/*
 * Checks the text form of group models by parsing short declarations with parse_declarations and
 * comparing the Group that comes back, field by field. Where the model alone proves too little,
 * the same Group goes on to build_group, and the test compares the compiled bytes with a stored
 * fixture, reads records out of the constant pool, or checks the ids and symbol names in the
 * result. Errors split the same way: what the text alone shows to be wrong fails in the parser
 * with its line, while what needs the ancestor's fields parses and fails in the build.
 */
#include "tools/libbuilder/decl_text.h"

#include <gtest/gtest.h>

#include "tools/libbuilder/test_support.h"

namespace kvbuild {
namespace {

// One text holds two groups, so this also covers that a second group line closes the first: the
// class, its field and its routine must stay with u1 and the enumeration must go to e1. The byte
// comparisons below hold for the whole compiled entry, so a change in the order in which the
// compiler adds pool texts or symbols shows up here too.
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
function len16 returns long (string s) external kvexttest.dll
function lena returns long (string s) external "kvexttest.dll" alias "ext_ansi_len;ansi" global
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
  // Consecutive source lines are joined by CR LF, with none after the last one. The script lines
  // of a routine are joined in the same way.
  EXPECT_EQ(c.source, u"global type w from window\r\nend type");
  EXPECT_EQ(c.fields[0].text, u"hi, there");
  ASSERT_EQ(c.routines.size(), 5u);
  EXPECT_TRUE(c.routines[0].event);
  EXPECT_EQ(c.routines[0].event_id, 5);
  EXPECT_EQ(c.routines[0].script, u"event open\r\nend event");
  // The mode of an argument comes from the word before its type: ref gives 1 here and readonly
  // gives 3 below, the values that the prototype writer in group.cpp packs into the argument
  // record.
  EXPECT_EQ(c.routines[1].args[1].mode, 1);
  EXPECT_TRUE(c.routines[1].global_function);
  EXPECT_EQ(c.routines[1].locals[0].name, u"tmp");
  EXPECT_FALSE(c.routines[2].has_routine);
  EXPECT_EQ(c.routines[2].args[0].mode, 3);
  // External functions: no routine, the library and the alias as written.
  for (const Routine& r : {c.routines[3], c.routines[4]}) {
    EXPECT_EQ(r.kind, 2);
    EXPECT_FALSE(r.has_routine);
    EXPECT_EQ(r.library, u"kvexttest.dll");
  }
  EXPECT_EQ(c.routines[3].alias, u"");
  EXPECT_EQ(c.routines[4].alias, u"ext_ansi_len;ansi");
  EXPECT_TRUE(c.routines[4].global_function);
  ASSERT_EQ(g.enums.front().items.size(), 3u);
  EXPECT_EQ(g.enums.front().items[1].value, -1);
  auto built = build_group(g, {}, &error);
  ASSERT_TRUE(built) << error;
  // A routine id counts the routines that have code and carries 0x8000 for an event. The event
  // open is the first with code, so it gets 0x8000 with 0; calc is the second and gets 1. The
  // noroutine function and the two external ones have no code, take no number and show 0xFFFF.
  EXPECT_EQ(built->classes[0].routine_ids, (std::vector<std::uint16_t>{0x8000, 0x0001, 0xFFFF, 0xFFFF, 0xFFFF}));
  // The order of the symbols is the order in which the compiler meets the names. The ancestor is
  // resolved before the class itself is entered, so window comes before w. The global variable gs
  // follows, then the global functions calc and lena. The shared variable counter and the plain
  // functions ext and len16 have no symbol.
  EXPECT_EQ(built->symbol_names, (std::vector<std::u16string>{u"window", u"w", u"gs", u"calc", u"lena"}));
}

TEST(DeclarationText, SqlStatementsAndCursorsByName) {
  const std::string source =
      "group q function\n"
      "sql ins \"insert into t values (:a, ':b')\"\n"
      "sql sel \"select count(*), max(a) from t where b = :b\" into 2\n"
      "sql fet \"\" into 1\n"
      "sql nul \"select a, b, c from t\" into 3 indicator 3 1\n"
      "sql fetnul \"\" into 2 indicator 2\n"
      "sql cur \"select a from t order by a\" cursor c_a\n"
      "sql dyn \"\" cursor c_d dynamic\n"
      "sql proc \"execute twice(:x)\" procedure p_twice\n"
      "class q from function\n"
      "function f ()\n"
      "code SM_PUSH_CONST_INT 1\n"
      "code SM_PUSH_SHARED_VAR shared:c_a\n"
      "code SM_DBINSERT sql:ins, 1\n"
      "code SM_RETURN\n"
      "group r function\n"
      "sql cur \"select a from t\" cursor c_a\n";
  std::string error;
  auto groups = parse_declarations(source, "decl", &error);
  ASSERT_TRUE(groups) << error;
  const Group& g = groups->front();
  const SqlStatement& sel = g.statements.at(u"sel");
  EXPECT_TRUE(sel.inner);
  EXPECT_EQ(sel.into, (std::vector<std::uint16_t>{2, 2}));  // packets the statement releases
  // The column count of a select is the N after into. It is not worked out from the text, whose
  // count(*) and max(a) contain brackets that a naive split at commas would have to cope with.
  EXPECT_EQ(sel.columns, 2);
  const SqlStatement& fet = g.statements.at(u"fet");
  EXPECT_FALSE(fet.inner);
  EXPECT_EQ(fet.into, (std::vector<std::uint16_t>{2}));
  // Targets followed by their indicator variables: bit 0 of their flag word.
  EXPECT_EQ(g.statements.at(u"nul").into, (std::vector<std::uint16_t>{3, 2, 3}));
  // Three targets were declared, and indicators 3 and 1 add two packets that the statement reads,
  // yet the columns stay 3. The order in which the indicators are written does not matter: targets
  // 1 and 3 are the ones marked above.
  EXPECT_EQ(g.statements.at(u"nul").columns, 3);
  EXPECT_TRUE(g.statements.at(u"nul").inner);
  EXPECT_EQ(g.statements.at(u"fetnul").into, (std::vector<std::uint16_t>{2, 3}));
  const SqlStatement& cur = g.statements.at(u"cur");
  EXPECT_EQ(cur.name, u"c_a");
  // The identity is what tells two declarations of a cursor apart when their names are equal. It
  // has to be nonzero, has to differ between the groups q and r, and has to reach the built record
  // unchanged, as the last check of this test shows.
  EXPECT_NE(cur.identity, 0u);
  // The same cursor name declared in another group is another cursor.
  EXPECT_NE(groups->back().statements.at(u"cur").identity, cur.identity);
  // A dynamic cursor runs its staging area's text; a procedure is a
  // variable of its own type.
  EXPECT_TRUE(g.statements.at(u"dyn").dynamic);
  EXPECT_FALSE(cur.dynamic);
  EXPECT_EQ(g.statements.at(u"proc").name, u"p_twice");
  // The text has no shared line, so the three variables come from the cursor and procedure options
  // of the sql lines, in the order of those lines. The build relies on them: the code above pushes
  // shared:c_a.
  ASSERT_EQ(g.variables.size(), 3u);
  const std::vector<std::pair<std::u16string, std::u16string>> variables = {
      {u"c_a", u"cursor"}, {u"c_d", u"cursor"}, {u"p_twice", u"dbproc"}};
  for (std::size_t i = 0; i < variables.size(); ++i) {
    EXPECT_EQ(g.variables[i].name, variables[i].first);
    EXPECT_EQ(g.variables[i].type, variables[i].second);
  }

  // Built: the cursor variable holds its declaration's record in the
  // group's pool.
  auto built = build_group(g, {}, &error);
  ASSERT_TRUE(built) << error;
  const testing::EntryHead h = testing::EntryHead::read(built->compiled);
  ASSERT_EQ(h.shared.entries.size(), 3u);
  EXPECT_EQ(h.shared.entries[2].type, 16);  // dbproc
  // The value of such a variable is a pool reference, whose top bit marks the group's pool. The
  // bit must be masked off before the rest can be used as a byte offset into the pool data.
  const std::uint32_t dynamic = h.shared.entries[1].value & 0x7FFFFFFF;
  EXPECT_EQ(get_u32(h.pool.data, dynamic + 28), 0xFFFFu);
  EXPECT_EQ(get_u32(h.pool.data, dynamic + 24), 0u);  // no text of its own
  const testing::Cursor::Entry& var = h.shared.entries[0];
  EXPECT_EQ(var.style & 0x1C00, 0x1000);  // a constant-pool reference
  EXPECT_EQ(var.type, 15);                // cursor
  ASSERT_NE(var.value & 0x80000000u, 0u);
  const std::uint32_t record = var.value & 0x7FFFFFFF;
  EXPECT_EQ(h.pool.text(get_u32(h.pool.data, record + 24)), u"select a from t order by a");
  EXPECT_EQ(h.pool.text(get_u32(h.pool.data, record + 12)), u"c_a");
  EXPECT_EQ(get_u32(h.pool.data, record + 48), cur.identity);
}

TEST(DeclarationText, ArrayTypes) {
  const char* text = R"(
group a application
shared arr long[1 to 3]
shared grow long[]
global grid integer[2, 0 to 4]
class a from application
field items long[4]
field tags string[]
event open (string commandline)
local m long[-1 to 1]
code SM_RETURN
)";
  std::string error;
  auto groups = parse_declarations(text, "decl", &error);
  ASSERT_TRUE(groups) << error;
  const Group& g = groups->front();
  using Dims = std::vector<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    // These are references into the parsed groups, not copies, so the table of cases is valid only
    // as long as groups is neither changed nor destroyed.
    const std::optional<ArrayBounds>& array;
    const std::u16string& type;
    bool bounded;
    Dims dims;
  };
  const Class& c = g.classes.front();
  // A single bound counts from 1, so long[4] reads as 1 to 4 and integer[2, 0 to 4] as the pairs 1
  // to 2 and 0 to 4. Empty brackets give an array that is not bounded and has no dimensions.
  const Case cases[] = {
      {g.variables[0].array, g.variables[0].type, true, {{1, 3}}},
      {g.variables[1].array, g.variables[1].type, false, {}},
      {g.variables[2].array, g.variables[2].type, true, {{1, 2}, {0, 4}}},
      {c.fields[0].array, c.fields[0].type, true, {{1, 4}}},
      {c.fields[1].array, c.fields[1].type, false, {}},
      {c.routines[0].locals[0].array, c.routines[0].locals[0].type, true, {{-1, 1}}},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(k.array);
    // The bounds must have been taken off the type name. If "long[4]" were left whole, the build
    // would look for a type of that name.
    EXPECT_FALSE(k.type.empty() || k.type.find(u'[') != std::u16string::npos);
    EXPECT_EQ(k.array->bounded, k.bounded);
    EXPECT_EQ(k.array->dims, k.dims);
  }
  EXPECT_TRUE(build_group(g, {}, &error)) << error;
}

TEST(DeclarationText, RedeclaredFields) {
  // A window's title and position, fields of its system class, take the
  // class's own values; a field of no ancestor cannot be redeclared.
  const char* text = R"(
group w window
class w from window
field title string = "Sales" redeclare
field x integer = 120 redeclare
field redeclare string = "a field of that name"
)";
  std::string error;
  auto groups = parse_declarations(text, "decl", &error);
  ASSERT_TRUE(groups) << error;
  const std::vector<Field>& fields = groups->front().classes.front().fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].flags, 0x0008);
  EXPECT_EQ(fields[0].text, u"Sales");
  EXPECT_EQ(fields[1].flags, 0x0008);
  EXPECT_EQ(fields[1].value, 120u);
  // The word redeclare is an option only after the type. As the name of the third field it must
  // leave the flags at 0, so that the build adds a new field instead of looking for an ancestor's.
  EXPECT_EQ(fields[2].flags, 0);
  EXPECT_EQ(fields[2].name, u"redeclare");
  EXPECT_TRUE(build_group(groups->front(), {}, &error)) << error;
  // The parser accepts this text because it does not know the fields of window. The refusal comes
  // from build_group, which searches the fields inherited from the system class, finds no nosuch
  // and gives up.
  groups = parse_declarations("group w window\nclass w from window\nfield nosuch integer = 1 redeclare", "decl", &error);
  ASSERT_TRUE(groups) << error;
  EXPECT_FALSE(build_group(groups->front(), {}, &error));
  EXPECT_NE(error.find("redeclares no field of the ancestors"), std::string::npos) << error;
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
      {"group g function\nsql s x", "decl:2: sql takes a name and a quoted text"},
      {"group g function\nsql s \"a\"\nsql s \"b\"", "decl:3: statement \"s\" is declared twice"},
      {"group g function\nsql s \"a\" into 0", "decl:2: bad target count"},
      {"group g function\nsql s \"a\" into 2 indicator 3", "decl:2: no target 3 for an indicator"},
      {"group g function\nsql s \"a\" into 2 indicator 0", "decl:2: no target 0 for an indicator"},
      {"group g function\nsql s \"a\" into 2 indicator 1 1", "decl:2: target 1 has two indicators"},
      {"group g function\nsql s \"a\" indicator 1 into 1", "decl:2: \"indicator\" follows \"into N\""},
      {"group g function\nsql s \"a\" into 1 indicator dynamic", "decl:2: \"indicator\" needs a target number"},
      {"group g function\nclass c\nfunction f () external", "decl:3: \"external\" takes a library name"},
      {"group g function\nclass c\nfunction f () alias \"x\"", "decl:3: unknown routine option \"alias\""},
      {"group g function\nclass c\nfunction f () external x.dll alias", "decl:3: \"alias\" takes a text"},
      {"group g function\nsql s \"select a from t\" into 1 cursor c", "decl:2: a cursor takes a text and no into"},
      {"group g function\nsql s \"a\" where 1", "decl:2: unknown sql option"},
      {"group g function\nsql s \"a\" cursor c procedure p", "decl:2: a statement declares one cursor or procedure"},
      {"group g function\nsql s \"a\" into 1 dynamic", "decl:2: \"dynamic\" declares a cursor or a procedure"},
      {"group g function\nsql s \"select a\" cursor c dynamic", "decl:2: a dynamic cursor takes no text and no into"},
      {"group g function\nsql s \"\" procedure p", "decl:2: a dbproc takes a text and no into"},
      {"group g function\nshared a long[3 to 1]", "decl:2: a dimension of \"long[3 to 1]\" ends before it starts"},
      {"group g function\nshared a long[1 to]", "decl:2: bad dimension"},
      {"group g function\nshared a long[2,]", "decl:2: an empty dimension"},
      {"group g function\nshared a long[x]", "decl:2: bad array bound"},
      {"group g function\nshared a long 3", "decl:2: bad type"},
      {"group g function\nclass c\nfield a long[] = 1", "decl:3: an array field takes no initial value"},
  };
  // Each case is a complete text of its own, so the line in the expected message counts from the
  // start of that text. The error string is created anew in each round, which keeps the message of
  // an earlier case from satisfying a later one.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_declarations(c.text, "decl", &error)) << c.text;
    // rfind with position 0 tests for a prefix, so a message may say more than the table does, but
    // its name, line and opening words have to match.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kvbuild

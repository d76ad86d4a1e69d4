#include "tools/libbuilder/group.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/libbuilder/assembler.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/test_support.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/typedef/tdcatalog.h"

namespace kvbuild {
namespace {

using testing::EntryHead;
using testing::fixture;
using testing::hex;

BuiltGroup must_build(const Group& g, const BuildOptions& options = {}) {
  std::string error;
  auto built = build_group(g, options, &error);
  EXPECT_TRUE(built) << error;
  return built ? *built : BuiltGroup{};
}

Group one_class_group() {
  Group g;
  g.name = u"u1";
  g.object_type = kObjUserObject;
  Class& c = g.add_class(u"u1", u"userobject");
  Field count;
  count.name = u"count";
  count.type = u"integer";
  count.value = 5;
  c.fields.push_back(count);
  Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = ".line 1\nSM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  c.routines.push_back(f);
  return g;
}

TEST(GroupEntry, HandComputedFixtures) {
  Group empty;
  empty.name = u"f";
  empty.object_type = kObjFunction;

  Group with_enum;
  with_enum.name = u"e1";
  with_enum.object_type = kObjFunction;
  with_enum.add_enum(u"color", {{u"red"}, {u"green"}, {u"blue"}});

  struct Case {
    const char* file;
    Group group;
    const char16_t* entry;
  } cases[] = {
      {"empty_function.hex", empty, u"f.fun"},
      {"one_class.hex", one_class_group(), u"u1.udo"},
      {"one_enum.hex", with_enum, u"e1.fun"},
  };
  for (const Case& c : cases) {
    BuiltGroup b = must_build(c.group, testing::fixture_options());
    EXPECT_EQ(b.entry_name, c.entry);
    Bytes expected = fixture(c.file);
    EXPECT_EQ(b.compiled, expected) << c.file << "\nbuilt:\n" << hex(b.compiled) << "\nexpected:\n" << hex(expected);
    EXPECT_TRUE(b.source.empty());
    EXPECT_TRUE(b.properties.empty());
  }
  ExeEntry exe;
  exe.application = u"app.apl";
  EXPECT_EQ(build_exe_entry(exe), fixture("exe_entry.hex"));
}

TEST(GroupEntry, ExeEntryWithLibrariesAndGroups) {
  ExeEntry exe;
  exe.trace_allowed = false;
  exe.application = u"a.apl";
  exe.libraries = {u"x.kvd"};
  exe.groups = {u"_typedef.grp", u"a.apl"};
  ByteWriter w;
  w.u16(0);
  w.text(u"a.apl");
  w.u16(1);
  w.text(u"x.kvd");
  w.u16(2);
  w.text(u"_typedef.grp");
  w.text(u"a.apl");
  EXPECT_EQ(build_exe_entry(exe), w.data());
}

// A window with a nested control, a descendant window overriding a
// function, a structure, an enumeration, an inherited secondary class and
// group variables.
Group window_group() {
  Group g;
  g.name = u"w_main";
  g.object_type = kObjWindow;
  Class& w = g.add_class(u"W_Main", u"window");
  w.source = u"global type w_main from window\r\nend type";
  Field title;
  title.name = u"title";
  title.type = u"string";
  title.text = u"hello";
  w.fields.push_back(title);
  Routine open;
  open.name = u"open";
  open.event = true;
  open.event_id = 5;
  open.script = u"event open;end event";
  open.assembly = "SM_RETURN";
  w.routines.push_back(open);
  Routine calc;
  calc.name = u"calc";
  calc.return_type = u"long";
  calc.args = {{u"a", u"integer", 0, std::nullopt}, {u"b", u"long", 1, std::nullopt}};
  calc.script = u"public function long calc (integer a, ref long b) throws e1, e2;return 1\r\nend function";
  calc.assembly = "SM_PUSH_LOCAL_VAR local:b\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  w.routines.push_back(calc);

  Class& s = g.add_class(u"s_point", u"structure");
  s.source = u"global type s_point from structure\r\nend type";
  g.add_class(u"cb_ok", u"kyvobject", u"w_main");

  Class& child = g.add_class(u"w_child", u"w_main");
  child.source = u"global type w_child from w_main\r\nend type";
  Routine calc2 = calc;
  calc2.script.clear();
  calc2.assembly = "SM_PUSH_CONST_LONG 2L\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  child.routines.push_back(calc2);
  Routine close;
  close.name = u"close";
  close.event = true;
  close.event_id = 6;
  close.script = u"event close;end event";
  child.routines.push_back(close);
  Field extra;
  extra.name = u"extra";
  extra.type = u"w_child";
  child.fields.push_back(extra);

  g.add_enum(u"mode", {{u"a"}, {u"b", -1}});
  g.add_inherited(u"w_base", u"cb_x", 0x8003);
  g.variables.push_back({u"counter", u"integer", false, std::nullopt, 0, 0, std::nullopt});
  g.variables.push_back({u"gs", u"string", true, std::nullopt, 0, 0, std::nullopt});
  return g;
}

TEST(GroupEntry, ClassWordsSymbolsAndClassDefinitions) {
  BuiltGroup b = must_build(window_group());
  EXPECT_EQ(b.class_words, (std::map<std::u16string, std::uint16_t>{{u"window", 0x8000},
                                                                     {u"w_main", 0x8001},
                                                                     {u"structure", 0x8002},
                                                                     {u"s_point", 0x8003},
                                                                     {u"kyvobject", 0x8004},
                                                                     {u"cb_ok", 0x8005},
                                                                     {u"w_child", 0x8006},
                                                                     {u"mode", 0x8007},
                                                                     {u"w_base", 0x8008},
                                                                     {u"w_base`cb_x", 0x8009}}));
  // References to classes of other groups come before the classes that
  // need them; a nested class is not a global declaration.
  EXPECT_EQ(b.symbol_names, (std::vector<std::u16string>{u"window", u"w_main", u"structure", u"s_point",
                                                          u"kyvobject", u"w_child", u"w_base", u"gs"}));

  EntryHead h = EntryHead::read(b.compiled);
  ASSERT_EQ(h.symbols.size(), 8u);
  EXPECT_EQ(h.symbols[0][5], 0x0001);  // class reference, level 0
  EXPECT_EQ(h.symbols[0][4], 0x4085);
  EXPECT_EQ(h.symbols[1][5], 0x0009);  // class declaration
  EXPECT_EQ(h.symbols[1][3], 0x4085);  // nearest system ancestor
  EXPECT_EQ(h.symbols[1][4], 0x8001);
  EXPECT_EQ(h.symbols[5][3], 0x4085);  // w_child's nearest system ancestor, through w_main
  EXPECT_EQ(h.symbols[6][5], 0x0101);  // the primary of the inherited class: reference, level 2
  EXPECT_EQ(h.symbols[7][5], 0x0008);  // variable declaration
  EXPECT_EQ(h.symbols[7][3], kTypeString);
  EXPECT_EQ(h.symbols[7][4], 1);  // its index in the variable block

  // Class table entries: reference kinds by style.
  ASSERT_EQ(h.classes.entries.size(), 10u);
  EXPECT_EQ(h.classes.entries[0].style, 0x1540);
  EXPECT_EQ(h.classes.entries[0].value, 0u);  // global symbol 0
  EXPECT_EQ(h.classes.entries[1].style, 0x1500);
  EXPECT_EQ(h.classes.entries[1].value, 0u);  // slot 0
  EXPECT_EQ(h.classes.entries[9].style, 0x1580);
  EXPECT_EQ(h.classes.entries[9].value, 5u);  // slot 5
  EXPECT_EQ(h.classes.pool.text(h.classes.entries[9].name), u"w_base`cb_x");

  ASSERT_EQ(h.slots.size(), 6u);
  EXPECT_EQ(h.slots[0], (std::array<std::uint16_t, 4>{0x00C1, 0x8001, 0, 0}));  // source, forward prototypes
  EXPECT_EQ(h.slots[1], (std::array<std::uint16_t, 4>{0x0081, 0x8003, 0, 0}));
  EXPECT_EQ(h.slots[2], (std::array<std::uint16_t, 4>{0x0001, 0x8005, 0, 0}));
  EXPECT_EQ(h.slots[3], (std::array<std::uint16_t, 4>{0x0081, 0x8006, 0, 0}));
  EXPECT_EQ(h.slots[4], (std::array<std::uint16_t, 4>{0x0003, 0x8007, 2, 0}));
  EXPECT_EQ(h.slots[5], (std::array<std::uint16_t, 4>{0x000B, 0x8009, 0x8003, 0x8008}));

  ASSERT_EQ(h.defs.size(), 4u);
  using Def = std::array<std::uint16_t, 16>;
  // w_main: 2 prototypes (an event, then a function), 79 functions (the
  // root's ClassName, GetParent and TypeOf, the graphic object's Hide and
  // Show, the window's 49 from 51 to 99 and its 24 DDE methods from 100 to
  // 123, and calc), 1 event, 1 local event, last declared prototype 1, 126
  // routine numbers (its own after the window's highest, 123), 1
  // event-table record, 2 own vtable records, 50 fields of which the first
  // 49 are the graphic object's and the window's.
  EXPECT_EQ(h.defs[0], (Def{0x8000, 0xC000, 2, 79, 1, 1, 0, 1, 126, 0, 0, 1, 2, 0, 50, 49}));
  // The structures inherit the root's ClassName, GetParent and TypeOf
  // (routines 2 to 4).
  EXPECT_EQ(h.defs[1], (Def{0x8002, 0xC000, 0, 3, 0, 0, 0, 0xFFFF, 5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.defs[2], (Def{0x8004, 0x8001, 0, 3, 0, 0, 0, 0xFFFF, 5, 0, 0, 0, 0, 0, 0, 0}));
  // w_child overrides calc (routine number 125) and adds the event close
  // (number 126): 79 functions, 2 events, 127 routines; it inherits the
  // event table record of open; its image is w_main's and its own field;
  // the last declared prototype is an event.
  EXPECT_EQ(h.defs[3], (Def{0x8001, 0xC000, 2, 79, 2, 1, 0, 0xFFFF, 127, 0, 0, 2, 2, 0, 51, 49}));

  ASSERT_EQ(b.classes.size(), 4u);
  const ClassLayout& wm = b.classes[0];
  EXPECT_EQ(wm.module_ids, (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(wm.vtable_ids, (std::vector<std::uint16_t>{124, 125}));
  EXPECT_EQ(wm.routine_ids, (std::vector<std::uint16_t>{0x8000, 0x0001}));  // bit 15 for the event
  EXPECT_EQ(wm.max_stacks, (std::vector<std::uint16_t>{0, 1}));
  const ClassLayout& wc = b.classes[3];
  EXPECT_EQ(wc.vtable_ids, (std::vector<std::uint16_t>{125, 126}));
  EXPECT_EQ(wc.routine_ids, (std::vector<std::uint16_t>{0x0000, 0x8001}));

  // Signatures: "Q" of the event without result, "LIRL" of calc (returns
  // long; integer; by reference, long), shared by the override; the
  // argument list is a mapped item of 12-byte records before it.
  EXPECT_EQ(h.signatures.text(16), u"Q");
  EXPECT_EQ(h.signatures.text(44), u"LIRL");
  ASSERT_FALSE(h.signatures.mapping.empty());
  EXPECT_EQ(h.signatures.mapping[0], (std::array<std::uint32_t, 3>{20, kConstProtoArgs, 2}));
  // The field's initial text is a constant of the group pool (bit 31).
  const auto& fields_of_w_main = h.pool;  // the group pool holds "hello"
  bool found = false;
  for (std::uint32_t off = 16; off < fields_of_w_main.data.size(); off += 2) {
    if (fields_of_w_main.text(off) == u"hello") found = true;
  }
  EXPECT_TRUE(found);
}

TEST(GroupEntry, SourceEntryBlocksInTheirPasses) {
  BuiltGroup b = must_build(window_group());
  EXPECT_EQ(b.source_name, u"w_main.srw");
  std::u16string expected =
      u"global type s_point from structure\r\nend type\r\n"  // structures first
      u"global type w_main from window\r\nend type\r\n"
      u"forward prototypes\r\npublic function long calc (integer a, ref long b) throws e1, e2\r\n"
      u"end prototypes\r\n\r\n"
      u"event open;end event\r\n"
      u"public function long calc (integer a, ref long b) throws e1, e2;return 1\r\nend function\r\n"
      u"global type w_child from w_main\r\nend type\r\n"
      u"event close;end event\r\n";
  ByteWriter w;
  w.text(expected, false);
  EXPECT_EQ(b.source, w.data()) << utf8_of(std::u16string(reinterpret_cast<const char16_t*>(b.source.data()),
                                                          b.source.size() / 2));
}

TEST(GroupEntry, RoutineWithoutCodeIsWrittenWithoutLines) {
  auto group_with = [](bool lines) {
    Group g = one_class_group();
    Routine& r = g.classes[0].routines[0];
    r.assembly.clear();
    if (lines) r.lines = {{1, 0}, {2, 4}};
    return g;
  };
  BuiltGroup plain = must_build(group_with(false));
  BuiltGroup with_lines = must_build(group_with(true));
  EXPECT_EQ(with_lines.compiled, plain.compiled);  // code size 0, line count 0
  BuildOptions hook;
  hook.keep_lines_without_code = true;
  BuiltGroup damaged = must_build(group_with(true), hook);
  EXPECT_EQ(damaged.compiled.size(), plain.compiled.size() + 8);
  EntryHead h = EntryHead::read(damaged.compiled);
  // Body: routine count, one record, then the p-code header.
  EXPECT_EQ(get_u16(damaged.compiled, h.bodies_at + 6), 0);  // code size
  EXPECT_EQ(get_u16(damaged.compiled, h.bodies_at + 8), 2);  // line count
}

TEST(GroupEntry, Refusals) {
  struct Case {
    const char* reason;
    void (*change)(Group&);
  } cases[] = {
      {"declared twice", [](Group& g) { g.add_class(u"U1"); }},
      {"unknown type", [](Group& g) { g.classes[0].fields[0].type = u"nosuch"; }},
      {"unknown enclosing class", [](Group& g) { g.add_class(u"x", {}, u"nosuch"); }},
      {"field count is declared twice", [](Group& g) { g.classes[0].fields.push_back(g.classes[0].fields[0]); }},
      {"depth 1 at SM_RETURN", [](Group& g) { g.classes[0].routines[0].assembly = "SM_PUSH_CONST_INT 1\nSM_RETURN"; }},
      {"unknown local", [](Group& g) { g.classes[0].routines[0].assembly = "SM_PUSH_LOCAL_VAR local:q\nSM_POP"; }},
      {"redeclares no field", [](Group& g) {
         Field f;
         f.name = u"nothing";
         f.type = u"integer";
         f.flags = 0x0008;
         g.classes[0].fields.push_back(f);
       }},
  };
  for (const Case& c : cases) {
    Group g = one_class_group();
    c.change(g);
    std::string error;
    EXPECT_FALSE(build_group(g, {}, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// An object call of a system class's method that has no name (an
// rpobject's property read, method 22) names the method by its number.
TEST(GroupEntry, AnUnnamedSystemMethodIsCalledByItsNumber) {
  const auto with_call = [](const std::string& target) {
    Group g = one_class_group();
    Routine& f = g.classes[0].routines[0];
    f.locals.push_back({u"o", u"rpobject", std::nullopt, 0, std::nullopt});
    f.assembly = "SM_PUSH_LOCAL_VAR local:o\nSM_PUSH_CONST_STRING str:\"name\"\nSM_PUSH_CONST_BOOL 1\n"
                 "SM_DOTFUNCCALL_ANY gcall:\"" + target + "\" 2 0\nSM_POP_N_TIMES 3\nSM_POP\n"
                 "SM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    return g;
  };
  std::string error;
  EXPECT_TRUE(build_group(with_call("rpobject.#22"), {}, &error)) << error;
  // Not a method of the class, not a number, an overload list, no such
  // class: each refusal names what is unknown.
  const std::pair<const char*, const char*> refused[] = {
      {"rpobject.#27", "no function #27 in rpobject"}, {"rpobject.#2x", "no function #2x in rpobject"},
      {"rpobject.#", "no function # in rpobject"},     {"rpobject.#22(string)", "no function #22(string) in rpobject"},
      {"nosuch.#22", "unknown class nosuch"}};
  for (const auto& [target, why] : refused) {
    error.clear();
    EXPECT_FALSE(build_group(with_call(target), {}, &error)) << target;
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
}

// The place of a catalogue class among the group's class definitions.
std::size_t def_index(std::uint16_t word) {
  std::size_t i = 0;
  for (const auto& row : kvvm::td::catalogue()) {
    if (row.kind == kvvm::td::Kind::Enumeration) continue;
    if (row.word == word) return i;
    ++i;
  }
  return i;
}

TEST(SystemTypeGroup, ClassesAtTheirSystemNumbers) {
  BuiltGroup b = must_build(system_type_group());
  EXPECT_EQ(b.entry_name, u"_typedef.grp");
  EntryHead h = EntryHead::read(b.compiled);
  std::vector<std::uint16_t> words, classes;  // enumerations have no global symbol
  for (const auto& row : kvvm::td::catalogue()) {
    words.push_back(row.word);
    if (row.kind != kvvm::td::Kind::Enumeration) classes.push_back(row.word);
  }
  ASSERT_EQ(h.classes.entries.size(), (words.back() & 0x3FFFu) + 1);
  ASSERT_EQ(h.slots.size(), words.size());
  ASSERT_EQ(h.symbols.size(), classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(h.symbols[i][4], classes[i]);  // declared at its class word
    EXPECT_EQ(h.symbols[i][2], 0);           // in group 0
  }
  std::size_t in_use = 0;
  for (const auto& e : h.classes.entries) in_use += (e.style & 0x0100) != 0;
  EXPECT_EQ(in_use, words.size());  // every other entry is out of use
  std::uint16_t unused = 0x4000;
  while (std::find(words.begin(), words.end(), unused) != words.end()) ++unused;
  EXPECT_EQ(h.classes.entries[unused & 0x3FFF].style, 0) << std::hex << unused;
  for (std::size_t slot = 0; slot < words.size(); ++slot) {
    std::uint16_t w = words[slot];
    const auto& e = h.classes.entries[w & 0x3FFF];
    EXPECT_EQ(e.value, slot) << std::hex << w;
    EXPECT_EQ(h.slots[slot][1], w);
    EXPECT_EQ(b.class_words.at(h.classes.pool.text(e.name)), w);
  }
  EXPECT_EQ(h.defs[def_index(0x4077)][0], kNoClass);  // kyvobject is the root
  EXPECT_EQ(h.defs[def_index(0x4085)][0], 0x407B);    // window descends from the graphic object, by its system word
  EXPECT_EQ(h.defs[def_index(0x407D)][0], 0x407C);    // the dragged object from the window object
  EXPECT_EQ(h.defs[def_index(0x40D0)][0], kNoClass);  // systemfunctions
  EXPECT_EQ(h.defs[def_index(0x4119)][0], 0x4079);    // the error structure
}

TEST(GroupEntry, OlderFormsForTheDeclarationsReader) {
  Group g = one_class_group();  // two global symbols
  BuiltGroup current = must_build(g);
  EntryHead h = EntryHead::read(current.compiled);
  const std::size_t data = h.pool.data.size();
  struct Case {
    std::uint32_t version;
    std::size_t record, symbol, pool_head;
  } cases[] = {
      {0x00010000, 12, 10, 4},
      {0x00030001, 12, 10, 8},
      {0x00030003, 14, 12, 8},
      {0x00030011, 16, 12, 8},
  };
  for (const Case& c : cases) {
    std::string error;
    auto bytes = build_declarations_only(g, c.version, &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(get_u32(*bytes, 0), c.version);
    EXPECT_EQ(bytes->size(), 8 + c.record + 2 + 2 * c.symbol + c.pool_head + data) << std::hex << c.version;
    EXPECT_EQ(get_u16(*bytes, 8 + c.record), 2);  // the symbol count
    if (c.symbol == 10) {
      EXPECT_EQ(get_u16(*bytes, 8), 16);  // the group name as a 16-bit offset
      EXPECT_EQ(get_u16(*bytes, 8 + c.record + 2), 22);  // the first symbol's name, 16 bits
      EXPECT_EQ(get_u16(*bytes, 8 + c.record + 2 + 8), 0x0001);  // its flags
    }
  }
  // A mapped item in the old entry order: type, offset, count.
  Class& c = g.classes[0];
  c.routines[0].assembly = "SM_PUSH_CONST_DOUBLE gdbl:2.5\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  std::string error;
  auto old = build_declarations_only(g, 0x00030001, &error);
  ASSERT_TRUE(old) << error;
  std::size_t mapping = old->size() - 8;
  EXPECT_EQ(get_u16(*old, mapping), kConstDouble);
  EXPECT_EQ(get_u32(*old, mapping + 2), 48u);  // after "userobject" (ends at 44), 8-aligned
  EXPECT_EQ(get_u16(*old, mapping + 6), 1);
}

TEST(GroupEntry, PropertyEntry) {
  Group g = one_class_group();
  ClassProperties p;
  p.class_name = u"u1";
  p.set.pairs = {{u"k", u"v"}, {u"v", u"k"}};  // a name that is also a value is stored once
  RoutineProperties r{0, {{{u"k", u"x"}}}, {{1, {{{u"arg", u"v"}}}}}};
  p.routines.push_back(r);
  p.fields.push_back({0, {}});
  g.properties.push_back(p);
  BuiltGroup b = must_build(g);
  ByteWriter w;
  w.u32(16 + 4 + 4 + 4 + 8);  // blank, "k", "v", "x", "arg"
  w.u32(0);
  w.text(u"       ");
  w.text(u"k");   // 16
  w.text(u"v");   // 20
  w.text(u"x");   // 24
  w.text(u"arg"); // 28
  w.u32(1);       // one class
  w.u16(0x8001);
  w.u32(2);
  w.u32(16), w.u32(20), w.u32(20), w.u32(16);
  w.u32(1);  // one routine
  w.u16(0);
  w.u32(1);
  w.u32(16), w.u32(24);
  w.u32(1);  // one argument
  w.u32(1);
  w.u32(1);
  w.u32(28), w.u32(20);
  w.u32(1);  // one field with an empty set
  w.u32(0);
  w.u32(0);
  EXPECT_EQ(b.properties, w.data()) << hex(b.properties);
}

// The code words of routine `index` of the first class of an entry.
std::vector<std::uint16_t> routine_code(const Bytes& entry, std::size_t index) {
  EntryHead h = EntryHead::read(entry);
  testing::Cursor c(entry);
  c.at = h.bodies_at;
  std::uint16_t count = c.u16();
  c.skip(4u * count);
  for (std::size_t r = 0;; ++r) {
    std::uint16_t size = c.u16();
    std::uint16_t lines = c.u16();
    c.skip(2);
    std::vector<std::uint16_t> code;
    for (std::uint16_t i = 0; i < size / 2; ++i) code.push_back(c.u16());
    if (r == index) return code;
    c.skip(size ? 4u * lines : 0);
    c.looksym();
    c.pool();
  }
}

TEST(GroupEntry, ArraysAndConstants) {
  Group g = one_class_group();
  Class& c = g.classes[0];
  Field arr;
  arr.name = u"arr";
  arr.type = u"long";
  arr.array = ArrayBounds{true, {{1, 10}, {0, 4}}};
  c.fields.push_back(arr);
  Routine r;
  r.name = u"g";
  r.args = {{u"a", u"integer", 0, ArrayBounds{true, {{1, 10}}}},
            {u"b", u"string", 1, ArrayBounds{true, {{0, 9}}}},
            {u"c", u"u1", 0, ArrayBounds{false, {}}},
            {u"d", u"any", 2, std::nullopt}};
  r.assembly =
      "SM_PUSH_CONST_STRING str:\"hi\"\nSM_POP\nSM_PUSH_CONST_STRING gstr:\"hi\"\nSM_POP\n"
      "SM_PUSH_CONST_DOUBLE dbl:0.5\nSM_POP\nSM_PUSH_CONST_LONGLONG gi64:-2\nSM_POP\n"
      "SM_PUSH_FUNC_CLASS vt:g class:u1\nSM_POP\nSM_RETURN";
  c.routines.push_back(r);
  BuiltGroup b = must_build(g);
  EntryHead h = EntryHead::read(b.compiled);
  // Signature: no result; integer[10]; by reference string[0TO9]; the class u1 unbounded; a variable list.
  bool found = false;
  for (std::uint32_t off = 16; off < h.signatures.data.size(); off += 2) {
    found |= h.signatures.text(off) == u"QI[10]RS[0TO9]Cu1.[]V";
  }
  EXPECT_TRUE(found);
  // Local pool: "hi" at 16, the double 8-aligned at 24; group pool: "hi" after "userobject", the
  // 64-bit integer 8-aligned after it; the class word of u1 and the vtable id of g (67: f is 66,
  // after the user object's highest declared method, 65).
  EXPECT_EQ(routine_code(b.compiled, 1),
            (std::vector<std::uint16_t>{59, 16, 0, 293, 59, 44, 0x8000, 293, 56, 24, 0, 293, 511, 56, 0x8000, 293,
                                        444, 67, 0x8001, 293, 0}));
  EXPECT_EQ(b.classes[0].max_stacks, (std::vector<std::uint16_t>{1, 1}));
}

TEST(GroupEntry, SystemCatalogDecidesInheritedNumbers) {
  SystemCatalog catalog = SystemCatalog::standard();
  for (SystemClass& sc : catalog.classes) {
    // Nothing above the window declares anything here.
    if (sc.word == 0x4077 || sc.word == 0x407B) {
      sc.fields.clear();
      sc.prototypes.clear();
    }
    if (sc.word == 0x4085) {
      sc.fields = {{u"visible", kTypeBoolean}};
      sc.prototypes = {{u"open", true, 5, {}, 0}, {u"hide", false, 0, {}, kTypeInteger}};
    }
  }
  BuildOptions options;
  options.catalog = &catalog;
  Group g;
  g.name = u"w";
  g.object_type = kObjWindow;
  Class& w = g.add_class(u"w", u"window");
  Routine open;
  open.name = u"open";
  open.event = true;
  open.assembly = "SM_RETURN";
  Routine other;
  other.name = u"other";
  w.routines = {open, other};
  BuiltGroup b = must_build(g, options);
  EXPECT_EQ(b.classes[0].vtable_ids, (std::vector<std::uint16_t>{0, 2}));  // open overrides, other is new
  EntryHead h = EntryHead::read(b.compiled);
  // 1 inherited function, 1 inherited event overridden, 1 new function; the
  // event table takes the ancestor's event id; the image holds the
  // inherited field, which is also the first user field.
  EXPECT_EQ(h.defs[0][3], 2);
  EXPECT_EQ(h.defs[0][4], 1);
  EXPECT_EQ(h.defs[0][8], 3);
  EXPECT_EQ(h.defs[0][11], 1);
  EXPECT_EQ(h.defs[0][14], 1);
  EXPECT_EQ(h.defs[0][15], 1);
  // The system type group built from the same catalog numbers them alike.
  BuiltGroup sys = must_build(system_type_group(catalog), options);
  EntryHead sh = EntryHead::read(sys.compiled);
  EXPECT_EQ(sh.defs[def_index(0x4085)][8], 2);   // window: 2 vtable routines
  EXPECT_EQ(sh.defs[def_index(0x4085)][14], 1);  // and one field
  EXPECT_EQ(sh.defs[def_index(0x4085)][15], 1);
}

// A field reference to an attribute of a system class, inherited or named
// by the system class, notifies the window layer when assigned through;
// the class's own field keeps the plain reference, and kinds 0 and 2 as
// written stay.
TEST(GroupEntry, AssignmentsToSystemAttributesNotify) {
  Group g;
  g.name = u"w";
  g.object_type = kObjWindow;
  Class& w = g.add_class(u"w", u"window");
  Field count;
  count.name = u"count";
  count.type = u"integer";
  w.fields.push_back(count);
  Routine r;
  r.name = u"f";
  r.assembly =
      "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"w.visible\"\nSM_DOT_LV 1\nSM_PUSH_CONST_BOOL 0\nSM_ASSIGN_INT 2\n"
      "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"window.visible\"\nSM_DOT_LV 1\nSM_PUSH_CONST_BOOL 1\nSM_ASSIGN_INT 2\n"
      "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"w.count\"\nSM_DOT_LV 1\nSM_PUSH_CONST_INT 3\nSM_ASSIGN_INT 2\n"
      "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"count\"\nSM_DOT_LV 2\nSM_PUSH_CONST_INT 4\nSM_ASSIGN_INT 2\n"
      "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"visible\"\nSM_DOT_LV 0\nSM_RETURN";
  w.routines = {r};
  BuiltGroup b = must_build(g);
  std::string error;
  auto list = disassemble(routine_code(b.compiled, 0), &error);
  ASSERT_TRUE(list) << error;
  std::vector<std::uint16_t> kinds;
  for (const Instruction& i : *list) {
    if (i.opcode == 290) kinds.push_back(i.operands.at(0));
  }
  EXPECT_EQ(kinds, (std::vector<std::uint16_t>{2, 2, 1, 2, 0}));
}

TEST(GroupEntry, SqlStatementsAreWrittenOnceIntoTheGroupsPool) {
  Group g = one_class_group();
  g.statements[u"ins"] = SqlStatement{.text = u"insert into t values (:a, ':b', :c)"};
  g.statements[u"sel"] = SqlStatement{.text = u"select a from t where b = :b", .into = {1}, .inner = true};
  g.statements[u"cur"] = SqlStatement{.text = u"select a from t", .name = u"c1", .identity = 7};
  Routine r;
  r.name = u"q";
  r.assembly =
      "SM_PUSH_CONST_INT 1\nSM_PUSH_CONST_INT 2\nSM_PUSH_CONST_INT 3\nSM_DBINSERT sql:ins, 2\n"
      "SM_PUSH_CONST_INT 1\nSM_PUSH_CONST_INT 2\nSM_PUSH_CONST_INT 3\nSM_PUSH_CONST_INT 4\nSM_DBSELECT sql:sel, 1, 2\n"
      "SM_PUSH_CONST_INT 1\nSM_PUSH_CONST_INT 2\nSM_DBINSERT sql:ins, 1\nSM_RETURN";
  g.classes[0].routines.push_back(r);
  std::string error;
  EXPECT_FALSE(build_group([&] {
                 Group bad = g;
                 bad.classes[0].routines.back().assembly = "SM_DBINSERT sql:none, 0\nSM_RETURN";
                 return bad;
               }(),
                           {}, &error));
  BuiltGroup b = must_build(g);
  EntryHead h = EntryHead::read(b.compiled);
  const std::vector<std::uint16_t> code = routine_code(b.compiled, 1);
  ASSERT_GE(code.size(), 30u);
  const std::uint32_t ins = code[7] | (static_cast<std::uint32_t>(code[8]) << 16);
  const std::uint32_t sel = code[19] | (static_cast<std::uint32_t>(code[20]) << 16);
  EXPECT_EQ(code[6], 15);
  EXPECT_EQ(ins & 0x80000000u, 0x80000000u);
  EXPECT_EQ(code[28] | (static_cast<std::uint32_t>(code[29]) << 16), ins);  // written once
  const Bytes& pool = h.pool.data;
  auto u32 = [&](std::uint32_t record, std::uint32_t at) { return get_u32(pool, (record & 0x7FFFFFFF) + at); };
  auto words = [&](std::uint32_t at, std::size_t n) {
    std::vector<std::uint16_t> w;
    for (std::size_t i = 0; i < n; ++i) w.push_back(get_u16(pool, at + 2 * i));
    return w;
  };
  // INSERT: its text and the positions of :a and :c (the quoted ':b' is text).
  EXPECT_EQ(h.pool.text(u32(ins, 24)), u"insert into t values (:a, ':b', :c)");
  EXPECT_EQ(words(u32(ins, 16), 4), (std::vector<std::uint16_t>{22, 24, 32, 34}));
  EXPECT_EQ(get_u16(pool, (ins & 0x7FFFFFFF) + 40), 2);
  // SELECT: the INTO flags in the outer record, the text in the inner one.
  EXPECT_EQ(words(u32(sel, 4), 1), (std::vector<std::uint16_t>{1}));
  const std::uint32_t inner = u32(sel, 8);
  EXPECT_EQ(h.pool.text(u32(inner, 24)), u"select a from t where b = :b");
  EXPECT_EQ(words(u32(inner, 16), 2), (std::vector<std::uint16_t>{26, 28}));
  // A cursor declaration names itself and its identity.
  ConstPool p;
  const std::uint32_t cur = add_sql_statement(p, g.statements[u"cur"]);
  EXPECT_EQ(p.text_at(get_u32(p.data(), cur + 12)), u"c1");
  EXPECT_EQ(get_u32(p.data(), cur + 48), 7u);
  EXPECT_EQ(get_u32(p.data(), cur + 16), 0u);  // no host variables: no table
}

}  // namespace
}  // namespace kvbuild

// The debug dumps as golden traces: constant pools item by item and byte
// by byte, routine bodies opcode by opcode, and groups with their classes,
// with each part in its trace class.
#include "vm/objmgr/obdump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "vm/interp/rtengine.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obgroupsave.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class Dumps : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    sh_dbg_header(trace_, 0);
  }
  // The lines of the trace since the last call.
  std::vector<std::string> take() {
    const std::string all = trace_text();
    const std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return lines_of(fresh);
  }
  std::size_t seen_ = 0;
};

// Items by their mapping type, then the bytes in lines of eight: two hex
// digits and a blank each, a tab at 23, then each byte as a character and
// a blank; the last line holds the rest.
TEST_F(Dumps, ConstantPoolItemsAndBytes) {
  std::uint8_t data[9] = {'A', 0, 0x2A, 0, 0, 0, 0x07, 0, 10};
  OB_CONPOOL_MAP map[2] = {{2, 2, 1}, {6, 1, 1}};
  OB_CONPOOL pool{};
  pool.data = data;
  pool.dataUsed = 9;
  pool.mapping = map;
  pool.mappingUsed = 16;
  trace({43});
  ob_dump_conpool(c_, &pool, u"test pool", 43);
  const std::vector<std::string> expected = {
      "****** test pool ******",
      "-- long, 1 items --",
      "offset: 2 value: 42",
      "-- short, 1 items --",
      "offset: 6 value: 7",
      "41 00 2a 00 00 00 07 00\tA . * . . . \x07 . ",
      "0a" + std::string(21, ' ') + "\t. ",
  };
  EXPECT_EQ(lines_of(trace_text()), expected);
  EXPECT_EQ(expected[5].size(), 40u);
}

// Offsets with at least three digits, operands per the opcode table, and an
// opcode beyond the table ending the listing.
TEST_F(Dumps, RoutineBodies) {
  std::uint16_t plain = 0xFFFF, oneArg = 0xFFFF;
  for (std::uint16_t op = 1; op < 583 && (plain == 0xFFFF || oneArg == 0xFFFF); ++op) {
    if (rt_semfun_args_index(op) == 0 && plain == 0xFFFF) plain = op;
    if (rt_semfun_args_index(op) == 1 && oneArg == 0xFFFF) oneArg = op;
  }
  ASSERT_NE(plain, 0xFFFF);
  ASSERT_NE(oneArg, 0xFFFF);
  std::vector<std::uint16_t> code(620, plain);
  code[2] = oneArg;
  code[3] = 77;
  code[619] = 583;
  OB_PCODE_LINE lines[1] = {{12, 4}};
  OB_PCODE_BLOCK block{};
  block.code = code.data();
  block.codeUsed = static_cast<std::uint32_t>(code.size() * 2);
  block.lines = lines;
  block.linesUsed = 1;
  block.maxStack = 3;
  OB_ROUTINE_ENTRY routine{};
  routine.pcode = &block;
  trace({45});
  ob_dump_routine_body(c_, &routine, 45);
  const std::vector<std::string> got = lines_of(trace_text());
  const std::string name = [&] {
    std::string s;
    for (const char16_t* p = rt_pcode_name_index(plain); p && *p; ++p) s += static_cast<char>(*p);
    return s;
  }();
  const std::string one = [&] {
    std::string s;
    for (const char16_t* p = rt_pcode_name_index(oneArg); p && *p; ++p) s += static_cast<char>(*p);
    return s;
  }();
  auto has = [&](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
  EXPECT_TRUE(has("Line Table: (1)"));
  EXPECT_TRUE(has("  Line 12 @004"));
  EXPECT_TRUE(has("Max Stack 3."));
  EXPECT_TRUE(has("@000 (" + name + "), opcode: " + std::to_string(plain)));
  EXPECT_TRUE(has("@004 (" + one + " 77), opcode: " + std::to_string(oneArg)));
  EXPECT_TRUE(has("@1234 (" + name + "), opcode: " + std::to_string(plain)));
  EXPECT_EQ(got.back(), "(dumpRoutine) bad opcode: 583 at offset: 1238.");
}

kvbuild::Group dump_group() {
  kvbuild::Group g = obtest::user_group(u"u_dump");
  kvbuild::Routine r;
  r.name = std::u16string(300, u'x');
  r.return_type = u"long";
  r.assembly = "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  g.classes[0].routines = {r};
  g.add_class(u"u_empty", u"userobject");
  return g;
}

// Only the group line while the details are off; with them, the class
// details, "<none>" for a class without prototypes or routines, "Empty"
// for a routine without source, and prototype lines cut at 255 characters.
TEST_F(Dumps, Groups) {
  start({dump_group()});
  OB_GROUP_DATA* g = load(u"u_dump.udo");
  ASSERT_NE(g, nullptr);
  s_->trace = trace_;
  trace({43});
  ob_dump_group(s_, g);
  std::vector<std::string> got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "Group u_dump.udo(Q:\\app.kvd): " + std::to_string(g->groupId));

  trace({43, 44, 45});
  ob_dump_group(s_, g);
  got = take();
  auto index = [&](const std::string& line, std::size_t from = 0) {
    for (std::size_t i = from; i < got.size(); ++i) {
      if (got[i] == line) return i;
    }
    return std::string::npos;
  };
  ASSERT_NE(index("  ****** Global Symbols ******"), std::string::npos);
  const std::size_t empty = index("  Class u_empty  Super(8000) Nested(c000) ");
  ASSERT_NE(empty, std::string::npos);
  const std::size_t protos = index("    ****** Prototypes ******", empty);
  ASSERT_NE(protos, std::string::npos);
  EXPECT_EQ(got[protos + 1], "      <none>");
  const std::size_t routs = index("    ****** Routines ******", empty);
  ASSERT_NE(routs, std::string::npos);
  EXPECT_EQ(got[routs + 1], "      <none>");
  bool longLine = false;
  for (const std::string& line : got) {
    if (line.rfind("      x", 0) != 0 || line.find("routId") != std::string::npos) continue;
    longLine = true;
    EXPECT_EQ(line.size(), 6u + 255u) << "the prototype line is cut at 255 characters";
  }
  EXPECT_TRUE(longLine);
  EXPECT_NE(index("          Empty"), std::string::npos) << "a routine without source";
  s_->trace = nullptr;
}

// With class 46 on, every group loaded is dumped; with 47, every group saved.
TEST_F(Dumps, AfterLoadAndAfterSave) {
  start({dump_group(), obtest::user_group(u"u_other")});
  s_->trace = trace_;
  take();
  OB_GROUP_DATA* g = load(u"u_dump.udo");
  ASSERT_NE(g, nullptr);
  const std::string line = "Group u_dump.udo(Q:\\app.kvd): " + std::to_string(g->groupId);
  std::vector<std::string> got = take();
  EXPECT_EQ(std::find(got.begin(), got.end(), line), got.end()) << "class 46 is off";

  trace({43, 46});
  OB_GROUP_DATA* other = load(u"u_other.udo");
  ASSERT_NE(other, nullptr);
  got = take();
  EXPECT_NE(std::find(got.begin(), got.end(), "Group u_other.udo(Q:\\app.kvd): " + std::to_string(other->groupId)),
            got.end());

  ASSERT_EQ(ob_save_group_entries(s_, kLib, g->groupId, 0, u""), 0u);
  got = take();
  EXPECT_EQ(std::find(got.begin(), got.end(), line), got.end()) << "class 47 is off";
  trace({47});
  ASSERT_EQ(ob_save_group_entries(s_, kLib, g->groupId, 0, u""), 0u);
  got = take();
  EXPECT_NE(std::find(got.begin(), got.end(), line), got.end());
  s_->trace = nullptr;
}

}  // namespace

// The system event table and the message and notification maps: the
// numbers and names, the search, the shapes and declarations, and the maps'
// answers, including those for keys and numbers outside every table.
#include "vm/window/fnevents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vm/window/fnmsgmap.h"

namespace {

// Wraps the returned pointer in a string, so that the expectations compare text and not addresses.
std::u16string name(std::uint32_t number) { return FN_SysEvtName(number); }

// A stand-in catalogue that numbers the system types of event arguments.
std::uint16_t fake_types(const char16_t* n) {
  // Each name gets a code of its own, so a test can tell which name the table asked for.
  static const std::map<std::u16string, std::uint16_t> types = {
      {u"dragobject", 0x4100}, {u"rpobject", 0x4101},        {u"keycode", 0x4102},        {u"rpbuffer", 0x4103},
      {u"sqlpreviewfunction", 0x4104}, {u"sqlpreviewtype", 0x4105}, {u"dbnotification", 0x4106}, {u"sqlfunction", 0x4107}};
  const auto it = types.find(n);
  // 0 is the answer for an unknown name, and FN_LookupEventDecl then refuses the argument.
  return it == types.end() ? 0 : it->second;
}

// Installs fake_types for one test and puts the earlier lookup back afterwards. The lookup is
// shared by the whole process, so without TearDown the test that expects no catalogue would depend
// on the order of the tests.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { old_ = kvvm::fn::install_system_type_lookup(fake_types); }
  void TearDown() override { kvvm::fn::install_system_type_lookup(old_); }
  kvvm::fn::SystemTypeLookup old_ = nullptr;
};

TEST(SystemEvents, NumbersNamesAndSearch) {
  // Counts rows, including the one for number 669, which names no event.
  EXPECT_EQ(FN_SysEvtCount(), 692);
  EXPECT_EQ(name(0), u"kvm_activate");
  EXPECT_EQ(name(454), u"kvm_other");
  EXPECT_EQ(name(691), u"kvm_sqlpreview");
  EXPECT_EQ(FN_SysEvtSrch(u"KVM_ACTIVATE"), 0);
  EXPECT_EQ(FN_SysEvtSrch(u"kvm_Component_CanBePooled"), 674);
  EXPECT_EQ(FN_SysEvtSrch(u"kvm_nosuch"), -1);
  // The common prefix alone must not match: the search compares whole names.
  EXPECT_EQ(FN_SysEvtSrch(u"kvm_"), -1);
  EXPECT_EQ(FN_SysEvtSrch(nullptr), -1);
  // 669 is a row without a name, 692 the first number past the table, 0xFFFF is FN_SYSEVT_NONE,
  // and 0xFFFFFFFF is what a failed search's -1 becomes as unsigned.
  for (std::uint32_t bad : {669u, 692u, 0xFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(name(bad), u"") << bad;
    EXPECT_EQ(FN_SysEvtShape(bad), 0u) << bad;
    // Preset to 7 to show that a refused lookup leaves the caller's output alone.
    std::uint32_t count = 7;
    EXPECT_EQ(FN_LookupEventDecl(bad, &count, nullptr, nullptr, nullptr, -1), 0) << bad;
    EXPECT_EQ(count, 7u);
  }
  EXPECT_EQ(std::u16string(FN_SysEvtNameSorted(691)), u"") << "691 named events: positions 0 to 690";
}

// The sorted index holds every named event once, in the search's order, and
// the search finds each name in any case.
TEST(SystemEvents, SortedIndexAgreesWithTheTable) {
  // Starts empty, which sorts before every name, so the first comparison in the loop holds.
  std::u16string previous;
  std::uint32_t named = 0;
  for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) named += !name(i).empty();
  // Fatal on mismatch, because the loop below uses this count as its bound.
  ASSERT_EQ(named, 691u);
  for (std::uint32_t pos = 0; pos < named; ++pos) {
    const std::u16string n = FN_SysEvtNameSorted(pos);
    const std::int32_t number = FN_SysEvtSrch(n.c_str());
    ASSERT_GE(number, 0) << pos;
    EXPECT_EQ(name(static_cast<std::uint32_t>(number)), n);
    std::u16string upper = n;
    // Raises ASCII letters only: 'a' is 0x61, less 32 gives 0x41, 'A'. Underscores and digits stay
    // as they are.
    for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    EXPECT_EQ(FN_SysEvtSrch(upper.c_str()), number);
    // Strictly less, so a repeated name fails just as a misplaced one does.
    EXPECT_LT(previous, n) << "sorted, no name twice";
    previous = n;
  }
}

TEST(SystemEvents, ShapeCountsAndArgumentRecords) {
  std::map<std::uint32_t, std::uint32_t> shapes;
  std::uint32_t records = 0;
  for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) {
    // The unnamed row has no declaration, so the fatal check below would stop the test on it.
    if (name(i).empty()) continue;
    ++shapes[FN_SysEvtShape(i)];
    std::uint32_t count = 0;
    std::uint16_t type = 0;
    ASSERT_EQ(FN_LookupEventDecl(i, &count, &type, nullptr, nullptr, -1), 1);
    EXPECT_EQ(type, 2) << "every event returns long";
    records += count;
  }
  // The sum over all events equals the number of argument records in the table, as each record
  // belongs to exactly one event.
  EXPECT_EQ(records, 723u);
  // A sample of seven shapes with the number of events that have each; the other shapes are not
  // counted here.
  const std::map<std::uint32_t, std::uint32_t> expected = {{7, 91}, {2, 26}, {27, 23}, {37, 56},
                                                           {39, 39}, {41, 16}, {45, 18}};
  for (const auto& [shape, n] : expected) EXPECT_EQ(shapes[shape], n) << "shape " << shape;
  EXPECT_EQ(FN_SysEvtShape(FN_EVT_lbuttondown), 27u);
  // Shape 0 is also a real shape, that of events without arguments, so a 0 from FN_SysEvtShape
  // does not by itself mean that there is no event.
  EXPECT_EQ(FN_SysEvtShape(FN_EVT_activate), 0u);
}

// What the dispatcher builds from a message by the shape must match what the
// script declared: the shapes of a fixed arity against every declaration.
TEST(SystemEvents, DeclarationsHaveTheirShapesArity) {
  // Maps shape to argument count. Shapes 37, 39, 41, 42, 44, 45, 47 and 49 are left out, and their
  // events are skipped below.
  const std::map<std::uint32_t, std::uint32_t> arity = {
      {0, 0},  {1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 2},  {7, 2},  {8, 2},  {9, 2},  {10, 2},
      {11, 2}, {12, 2}, {13, 2}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 2}, {19, 2}, {20, 1}, {21, 2},
      {22, 2}, {23, 2}, {24, 1}, {25, 1}, {26, 2}, {27, 3}, {28, 2}, {29, 4}, {30, 4}, {31, 5}, {32, 3},
      {33, 3}, {34, 2}, {35, 2}, {36, 6}, {38, 1}, {40, 1}, {43, 1}, {46, 3}, {48, 3}};
  for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) {
    if (name(i).empty()) continue;
    const auto it = arity.find(FN_SysEvtShape(i));
    if (it == arity.end()) continue;
    // No shape in the map has 99 arguments, so a lookup that fails and stores nothing shows up as
    // a mismatch.
    std::uint32_t count = 99;
    FN_LookupEventDecl(i, &count, nullptr, nullptr, nullptr, -1);
    EXPECT_EQ(count, it->second) << std::string(name(i).begin(), name(i).end());
  }
}

TEST_F(Catalogue, DeclarationsByIndex) {
  struct Case {
    std::uint16_t event;
    std::int32_t index;
    std::uint16_t type;
    std::uint32_t passing;
    const char16_t* name;
  };
  // The system types show the whole path: argument 1 of rpnitemchange is stored as 0x8001,
  // clearing bit 15 leaves index 1, "rpobject", and fake_types turns that into 0x4101. Plain codes
  // such as 6 or 10 come back unchanged.
  const Case cases[] = {
      {FN_EVT_rpnitemchange, 1, 0x4101, 0, u"rpo"},   {FN_EVT_rpnitemchange, 2, 6, 0, u"data"},
      {FN_EVT_lbuttondown, 0, 10, 0, u"flags"},       {FN_EVT_keydown, 0, 0x4102, 0, u"key"},
      {FN_EVT_gettext, 0, 6, 1, u"buffer"},           {FN_EVT_precreatewindow, 1, 10, 1, u"styleEx"},
      {FN_EVT_dtpuserstring, 2, 14, 1, u"dtm"},       {FN_EVT_command, 2, 9, 0, u"notificationcode"},
      {FN_EVT_rpnsql, 0, 0x4104, 0, u"request"},      {FN_EVT_dragdrop, 0, 0x4100, 0, u"source"},
  };
  for (const Case& c : cases) {
    std::uint16_t type = 0;
    // 9 is neither by value (0) nor by reference (1), so an output that was not written is
    // noticed.
    std::uint32_t passing = 9;
    const char16_t* n = nullptr;
    // Fatal, because after a failed lookup n would still be null when the string is built from it.
    ASSERT_EQ(FN_LookupEventDecl(c.event, nullptr, &type, &passing, &n, c.index), 1) << c.event;
    EXPECT_EQ(type, c.type) << c.event;
    EXPECT_EQ(passing, c.passing) << c.event;
    EXPECT_EQ(std::u16string(n), c.name) << c.event;
  }
  std::uint32_t count = 0;
  std::uint16_t type = 0;
  ASSERT_EQ(FN_LookupEventDecl(192, &count, &type, nullptr, nullptr, -1), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(type, 2);
  // With three arguments the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(FN_LookupEventDecl(192, nullptr, &type, nullptr, nullptr, 3), 0) << "past the last argument";
  // activate takes no arguments, so even index 0 lies past the end.
  EXPECT_EQ(FN_LookupEventDecl(FN_EVT_activate, nullptr, &type, nullptr, nullptr, 0), 0);
}

// Runs without the fixture, on the default lookup. The first argument of keydown is a keycode, a
// system type, and is refused; the second is a plain unsigned long, code 10, and needs no
// catalogue.
TEST(SystemEvents, SystemTypesWithoutACatalogueAreNotGivenOut) {
  std::uint16_t type = 0;
  EXPECT_EQ(FN_LookupEventDecl(FN_EVT_keydown, nullptr, &type, nullptr, nullptr, 0), 0);
  EXPECT_EQ(FN_LookupEventDecl(FN_EVT_keydown, nullptr, &type, nullptr, nullptr, 1), 1);
  EXPECT_EQ(type, 10);
}

TEST(MessageMaps, WindowMessages) {
  std::uint32_t mapped = 0;
  for (std::uint32_t m = 0; m < 1024; ++m) mapped += FN_SysEvtFromMsg(m) != FN_SYSEVT_NONE;
  EXPECT_EQ(mapped, 165u);
  // Event 0 is a real answer, which is why the maps say "no event" with 0xFFFF and not with 0.
  EXPECT_EQ(FN_SysEvtFromMsg(0x006), 0);
  EXPECT_EQ(FN_SysEvtFromMsg(0), FN_SYSEVT_NONE);
  EXPECT_EQ(FN_SysEvtFromMsg(0x201), FN_EVT_lbuttondown);
  EXPECT_EQ(FN_SysEvtFromMsg(0x3e8), FN_EVT_ddeexecute);
  for (std::uint32_t bad : {1024u, 0x400u, 0xFFFFFFFFu}) EXPECT_EQ(FN_SysEvtFromMsg(bad), FN_SYSEVT_NONE) << bad;
  EXPECT_EQ(FN_SysEvtFromCustom(0x400), FN_EVT_custom01);
  // The offset counts from 0 and the names from 01, so offset 74 is custom75, the last one; offset
  // 75 has no event.
  EXPECT_EQ(FN_SysEvtFromCustom(0x400 + 74), FN_EVT_custom75);
  EXPECT_EQ(FN_SysEvtFromCustom(0x400 + 75), FN_SYSEVT_NONE);
  EXPECT_EQ(FN_SysEvtFromCustom(0x3FF), FN_SYSEVT_NONE);
  // The low bits match the first custom message, so this fails if the number is narrowed before it
  // is compared.
  EXPECT_EQ(FN_SysEvtFromCustom(0x80000400u), FN_SYSEVT_NONE);
}

TEST(MessageMaps, SentMessagesAndNotificationsByKind) {
  struct Case {
    char how;  // S sent message, C WM_COMMAND, N WM_NOTIFY
    std::int32_t kind;
    // Signed, since many notification codes are negative; it is converted to unsigned for sent
    // messages only.
    std::int32_t key;
    std::uint16_t event;
  };
  // The same key has to give different answers by kind and by route: 0x404 is an event for kind 1
  // but not for kind 5, and -551 on kind 10 counts as a WM_NOTIFY but not as a WM_COMMAND. Kinds
  // such as -1, 20 and 99 check that an unknown kind yields no event.
  const Case cases[] = {
      {'S', 5, 0x401, FN_EVT_lbaddstring},      {'S', 5, 0x404, FN_SYSEVT_NONE},
      {'S', 1, 0x404, FN_EVT_bmsetstyle},       {'S', 3, 0x418, FN_EVT_cbfindstringexact},
      {'S', 4, 0x407, FN_SYSEVT_NONE},          {'S', 2, 0x542, FN_EVT_rpclosedropdown},
      {'S', 0, 0x401, FN_SYSEVT_NONE},          {'S', 6, 0x401, FN_SYSEVT_NONE},
      {'C', 2, 256, FN_EVT_rpnitemchange},      {'C', 2, 770, FN_EVT_rpnretrieverow},
      {'C', 2, 771, FN_SYSEVT_NONE},            {'C', 3, -1, FN_EVT_cbnerrspace},
      {'C', 3, 0, FN_SYSEVT_NONE},              {'C', 5, -2, FN_EVT_lbnerrspace},
      {'C', 1, 0, FN_EVT_bnclicked},            {'C', 9, 0, FN_EVT_bnclicked},
      {'C', 9, 41, FN_EVT_omnsaveobject},       {'C', 17, 5, FN_EVT_bndoubleclicked},
      {'C', 17, -759, FN_EVT_dtpvaluechanged},  {'C', 16, 0, FN_SYSEVT_NONE},
      {'C', 16, -746, FN_EVT_mcdatesel},        {'C', 15, 680, FN_EVT_animatestart},
      {'C', 18, 1548, FN_EVT_inkemodified},     {'C', 8, 0, FN_SYSEVT_NONE},
      {'C', 7, 28, FN_EVT_uondragwithin},       {'C', 20, 0, FN_SYSEVT_NONE},
      {'C', -1, 0, FN_SYSEVT_NONE},             {'N', 12, -101, FN_EVT_lvnitemchanged},
      {'N', 13, -451, FN_EVT_tvnselchanged},    {'N', 10, 90, FN_EVT_tcndragdrop},
      {'N', 10, -551, FN_EVT_tcnselchanged},    {'N', 10, -552, FN_EVT_tcnselchanging},
      {'N', 10, -2, FN_EVT_tcnclicked},         {'N', 10, -550, FN_EVT_tcnkeydown},
      {'N', 10, -101, FN_SYSEVT_NONE},          {'C', 10, -551, FN_SYSEVT_NONE},
      {'N', 17, -745, FN_EVT_dtpuserstring},    {'N', 19, 0, FN_EVT_bnclicked},
      {'N', 14, 90, FN_SYSEVT_NONE},            {'N', 11, 1, FN_SYSEVT_NONE},
      {'N', 2, 256, FN_SYSEVT_NONE},            {'N', 99, -101, FN_SYSEVT_NONE},
  };
  for (const Case& c : cases) {
    const std::uint16_t got = c.how == 'S'   ? FN_SysEvtFromSent(c.kind, static_cast<std::uint32_t>(c.key))
                              : c.how == 'C' ? FN_SysEvtFromCommand(c.kind, c.key)
                                             : FN_SysEvtFromNotify(c.kind, c.key);
    // Prints route, kind and key, because all cases share one test and the event number alone
    // would not tell which one failed.
    EXPECT_EQ(got, c.event) << c.how << " kind " << c.kind << " key " << c.key;
  }
}

}  // namespace

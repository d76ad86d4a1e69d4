// The registered classes by group, over a registry of the test's own: the
// group keys, the automation switch of a local server, servers that must
// exist, exclusions and the iterator, and classes registered by a
// programmatic id with an OLE 1 server.
#include "vm/ole/ctl/kvoleclsenum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/com/classobj.h"
#include "platform/file/scratch_drive.h"
#include "vm/ole/ctl/ctl_testing.h"

namespace {

using namespace kvp;

// Checks both enumerations and the iterator against a registry and files kept on a scratch drive.
// The fixture writes class keys with cls or value, runs a pass with collect as the consumer, and
// compares the display names that collect gathered in g_listed. What collect answers comes from
// g_answer, so a test can steer when a pass stops. Both globals outlive a test, so SetUp resets
// them.
std::vector<std::u16string> g_listed;
std::int32_t g_answer = 1;
// Copies the display name, since the record's pointers do not outlive the call.
std::int32_t collect(HWND, KVOLE_ClassRecord* r) {
  g_listed.emplace_back(std::u16string(r->displayName));
  return g_answer;
}

class RegisteredClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.use_for_registry();
    // The enumeration by class id drops a class whose server file does not exist, so the two
    // servers the tests count on are created here.
    drive_.put("server.exe", "x");
    drive_.put("control.dll", "x");
    server_ = u"C:\\server.exe";
    g_listed.clear();
    g_answer = 1;
  }
  void TearDown() override { reg::set_registry_folder(u""); }
  void value(const std::u16string& path, const std::u16string& text) { kvvm::ole::testing::set_class_value(path, text); }
  // An empty server text writes no key at all. A class with only an in-process server thus has no
  // LocalServer32, and the enumeration turns to InProcServer32.
  void cls(const char16_t* id, const char16_t* display, std::initializer_list<const char16_t*> groups,
           const std::u16string& local, const std::u16string& inproc = u"") {
    const std::u16string key = std::u16string(u"CLSID\\") + id;
    value(key, display);
    for (const char16_t* g : groups) value(key + u"\\" + g, u"");
    if (!local.empty()) value(key + u"\\LocalServer32", local);
    if (!inproc.empty()) value(key + u"\\InProcServer32", inproc);
  }
  std::vector<std::u16string> group(std::int32_t g, std::int32_t count = 0, const CLSID* ex = nullptr,
                                    KVOLECLSIDITERATOR* it = nullptr) {
    g_listed.clear();
    // The list window stays null, so no reset message is sent.
    KVOLE_EnumContext context{};
    context.consumer = collect;
    last_ = KVOLE_EnumClassesByClsid(&context, count, ex, it, g);
    return g_listed;
  }
  kvp::testing::ScratchDrive drive_;
  std::u16string server_;
  std::int32_t last_ = 0;
};

using Names = std::vector<std::u16string>;

TEST_F(RegisteredClasses, ClassesAreListedByTheirGroupKeysAndExistingServers) {
  cls(u"{00000000-0000-0000-0000-000000000001}", u"Both", {u"Control", u"Insertable"}, server_);
  cls(u"{00000000-0000-0000-0000-000000000002}", u"Automated", {}, server_ + u" /Automation");
  // The switch is found, but cutting at the blank leaves the path in its quotes, which names no
  // existing file, so the class is expected in no group.
  cls(u"{00000000-0000-0000-0000-000000000003}", u"Quoted", {}, u"\"" + server_ + u"\" /Automation");
  cls(u"{00000000-0000-0000-0000-000000000004}", u"Missing", {u"Control"}, u"C:\\nowhere.exe");
  cls(u"{00000000-0000-0000-0000-000000000005}", u"InProc", {u"Control", u"Programmable"}, u"", u"C:\\control.dll");
  // The Insertable key keeps this class out of the programmable group despite its switch.
  cls(u"{00000000-0000-0000-0000-000000000006}", u"Inserted", {u"Insertable"}, server_ + u" /automation");
  EXPECT_EQ(group(KVOLE_GROUP_CONTROLS), (Names{u"Both", u"InProc"}));
  EXPECT_EQ(group(KVOLE_GROUP_INSERTABLE), (Names{u"Both", u"Inserted"}));
  EXPECT_EQ(group(KVOLE_GROUP_PROGRAMMABLE), (Names{u"Automated", u"InProc"}));
  EXPECT_EQ(last_, 1);
  // Group 4 is outside 1 to 3, so the consumer is never called and the result is -1.
  EXPECT_EQ(group(4), Names{});
  EXPECT_EQ(last_, -1);

  // Exclusions leave a class out; the iterator collects what was listed.
  CLSID both{};
  ASSERT_EQ(com::clsid_from_string(u"{00000000-0000-0000-0000-000000000001}", &both), S_OK);
  KVOLECLSIDITERATOR seen;
  // The excluded class reaches neither the consumer nor the iterator, which leaves one id.
  EXPECT_EQ(group(KVOLE_GROUP_CONTROLS, 1, &both, &seen), (Names{u"InProc"}));
  ASSERT_EQ(seen.Count(), 1);
  // A negative answer that is not above the best so far ends the pass.
  g_answer = -5;
  EXPECT_EQ(group(KVOLE_GROUP_CONTROLS), (Names{u"Both"}));
  EXPECT_EQ(last_, -5);
}

TEST_F(RegisteredClasses, OleOneServersAreListedByProgrammaticIdOnce) {
  value(u"Old.Sheet\\CLSID", u"{00000000-0000-0000-0000-000000000007}");
  value(u"Old.Sheet", u"Old sheet");
  // This file is never created: the pass by programmatic id takes the server entry without looking
  // for the file.
  value(u"Old.Sheet\\protocol\\StdFileEditing\\server", u"C:\\sheet.exe");
  value(u"CLSID\\{00000000-0000-0000-0000-000000000007}\\ProgID", u"Old.Sheet");
  value(u"Hidden.Sheet\\CLSID", u"{00000000-0000-0000-0000-000000000008}");
  value(u"Hidden.Sheet", u"Hidden");
  value(u"Hidden.Sheet\\protocol\\StdFileEditing\\server", u"C:\\sheet.exe");
  // Hidden.Sheet is otherwise set up like Old.Sheet, so this key alone accounts for its absence.
  value(u"Hidden.Sheet\\NotInsertable", u"");
  value(u"CLSID\\{00000000-0000-0000-0000-000000000008}\\ProgID", u"Hidden.Sheet");
  KVOLE_EnumContext context{};
  context.consumer = collect;
  KVOLECLSIDITERATOR ids;
  EXPECT_EQ(KVOLE_EnumClassesByProgId(&context, 0, nullptr, &ids), 1);
  EXPECT_EQ(g_listed, (Names{u"Old sheet"}));
  ASSERT_EQ(ids.Count(), 1);
  // Given as exclusions, the classes already listed are not listed again.
  g_listed.clear();
  // With no class accepted the consumer is not called, and the result keeps its starting value 0.
  EXPECT_EQ(KVOLE_EnumClassesByProgId(&context, ids.Count(), ids.CLSIDs(), nullptr), 0);
  EXPECT_TRUE(g_listed.empty());
}

TEST(ClassIdIterator, GrowsInStepsAndKeepsItsIds) {
  KVOLECLSIDITERATOR it;
  CLSID id{};
  // 45 ids need two growths, 20 to 40 to 60, so the first and last ids show that the copies kept
  // their places.
  for (std::uint32_t i = 0; i < 45; ++i) {
    id.Data1 = i;
    ASSERT_EQ(it.Add(id), 0);
  }
  ASSERT_EQ(it.Count(), 45);
  EXPECT_EQ(it.CLSIDs()[44].Data1, 44u);
  EXPECT_EQ(it.CLSIDs()[0].Data1, 0u);
  it.Free();
  EXPECT_EQ(it.Count(), 0);
  // After Free the array can be allocated anew; a size of 0 falls back to 20.
  EXPECT_EQ(it.AllocCLSIDs(0), 0);
}

}  // namespace

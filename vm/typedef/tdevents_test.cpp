// The event lists of the system classes: the TrigEvent table made from them
// and the trigevent enumeration, and the window layer's TriggerEvent by
// value through the generated table.
#include <map>
#include <string>

#include "vm/objmgr/obobjloc.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fntrig.h"

namespace {

using namespace kvvm::td;

const ItemRow* item(const std::u16string& name) {
  for (const ItemRow& i : find_class(kTrigEventType)->items)
    if (i.name == name) return &i;
  return nullptr;
}

// The record of a class and a TrigEvent value in a table, or null.
const TrigEventRow* find(const std::vector<TrigEventRow>& table, std::uint16_t word, const char16_t* name) {
  const ItemRow* i = item(name);
  if (!i) return nullptr;
  for (const TrigEventRow& r : table)
    if (r.word == word && r.value == static_cast<std::uint16_t>(i->value)) return &r;
  return nullptr;
}

TEST(TrigEventTable, MadeFromTheEventListsAndTheEnumerationByName) {
  const std::vector<TrigEventRow> table = trig_event_rows(catalogue());
  EXPECT_EQ(table.size(), 699u);  // corbaunion inherits the constructor and destructor events
  // The generated table of this build is the same.
  std::uint32_t count = 0;
  const TdTrigEvent* generated = td_trig_events(&count);
  ASSERT_EQ(count, table.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(generated[i].classWord, table[i].word);
    EXPECT_EQ(generated[i].value, table[i].value);
    EXPECT_EQ(generated[i].token, table[i].token);
    EXPECT_EQ(std::u16string(generated[i].name), table[i].name);
    EXPECT_EQ(find_class(kTrigEventType)->items[table[i].value].name, table[i].name);
  }
  // Values per class, and the system events of some.
  std::map<std::uint16_t, int> perClass;
  for (const TrigEventRow& r : table) ++perClass[r.word];
  const struct {
    std::uint16_t word;
    int values;
  } counts[] = {{0x4081, 4},  {0x4085, 29}, {0x409F, 11}, {0x409C, 12}, {0x40A3, 13}, {0x40AB, 12},
                {0x40C4, 11}, {0x40C3, 15}, {0x4080, 8},  {0x4124, 2},  {0x4095, 5},  {0x40B0, 2},
                {0x408B, 14}, {0x408A, 36}, {0x40BE, 16}, {0x40AD, 25}, {0x40C0, 27}, {0x40BA, 22},
                {0x4136, 13}, {0x4138, 14}, {0x4139, 15}, {0x40B6, 17}, {0x40B7, 13}, {0x40D0, 0}};
  for (const auto& c : counts) EXPECT_EQ(perClass[c.word], c.values) << std::hex << c.word;
  const struct {
    std::uint16_t word;
    const char16_t* name;
    std::uint16_t token;
  } rows[] = {
      {0x4081, u"close", FN_EVT_close},         {0x4081, u"idle", FN_SYSEVT_NONE},
      {0x408B, u"dberror", FN_EVT_rpndberror},  {0x409F, u"clicked", FN_EVT_bnclicked},
      {0x40AD, u"key", FN_EVT_lvnkeydown},      {0x40AF, u"selected", FN_SYSEVT_NONE},
      {0x40C4, u"modified", FN_EVT_enmodified},  // the edit mask's from its ancestor's list
      {0x40C3, u"lineup", FN_EVT_sbnlineup},    {0x4085, u"resize", FN_EVT_size},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name)));
    const TrigEventRow* t = find(table, r.word, r.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->token, r.token);
  }
  // A value a class does not accept has no record.
  EXPECT_EQ(find(table, 0x4095, u"clicked"), nullptr);
  EXPECT_EQ(find(table, 0x40AA, u"modified"), nullptr);
  // Rows that name an event twice or a system event the table lacks.
  std::vector<ClassRow> bad(1);
  bad[0] = {0x4100, u"a", kRoot};
  bad[0].eventList = {{u"c", 12, {}, 0}, {u"c", 13, {}, 0}, {u"e", kUnknownSystemEvent, {}, 0}};
  const auto problems = check_rows(bad);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("event c declared twice"), std::string::npos);
  EXPECT_NE(problems[1].find("event e names no system event"), std::string::npos);
}

// The window layer's default finds a value through the generated table by
// the target's system class, then the event of that name in the target's
// class.
std::vector<std::u16string> g_asked;

class TriggerByValue : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    g_asked.clear();
    seams_ = kvvm::fn::default_dispatch_seams();
    seams_.event_by_name = [](ob_this*, OB_OBJECT*, const char16_t* name, std::uint16_t* token) -> std::uint16_t {
      g_asked.emplace_back(name);
      *token = FN_TOKEN_NONE;  // an event the class maps to no system event of its own
      return std::u16string(name) == u"close" ? 40 : FN_TOKEN_NONE;
    };
    kvvm::fn::install_dispatch_seams(&seams_);
  }
  void TearDown() override {
    kvvm::fn::install_dispatch_seams(nullptr);
    SystemGroupTest::TearDown();
  }
  kvvm::fn::DispatchSeams seams_{};
};

TEST_F(TriggerByValue, TheWindowLayerResolvesAValueThroughTheGeneratedTable) {
  OB_OBJECT_LOCAL* window = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), 0x4085, nullptr, &window);
  ASSERT_NE(window, nullptr);
  void* holder = nullptr;
  ob_insert_instance_ref(s_, window, &holder);
  holder = static_cast<OB_OBJECT*>(window);
  const struct {
    const char16_t* name;
    bool asked, found;
    std::uint16_t token;
  } cases[] = {{u"close", true, true, FN_EVT_close},
               {u"resize", true, false, FN_EVT_size},
               {u"pipestart", false, false, FN_SYSEVT_NONE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    g_asked.clear();
    const OT_DATA_NODE value{static_cast<std::uint32_t>(item(c.name)->value), OT_STORE_SHORT, OT_INTEGER};
    FnEventRecord* r = FN_EventRecordMake(s_, window, &value, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FN_EventRecordResolve(r), c.found);
    EXPECT_EQ(g_asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(g_asked[0], c.name);
      EXPECT_EQ(r->token, c.token);
    }
    if (c.found) {
      EXPECT_EQ(r->classEvent, 40);
    }
    FN_EventRecordFree(r);
  }
  ob_clear_instance_ref(s_, &holder);
}

}  // namespace

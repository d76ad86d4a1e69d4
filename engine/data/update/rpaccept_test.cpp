#include "engine/data/update/rpaccept.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/text/testing/test_comma_locale.h"
#include "base/locale/test_settings.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/util/rputil.h"
#include "platform/profile/profile.h"
#include "engine/data/table_fixture.h"
#include "engine/expr/rpeval.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/definition/rplive.h"
#include "platform/ui/msgbox.h"

namespace {

// Records the notifications of an edit and answers them from a table.
class Owner : public RPReportOwner {
 public:
  Owner() : previous_(rpSetReportOwner(this)) {}
  ~Owner() override { rpSetReportOwner(previous_); }
  bool Handles(RPInstance*, std::int32_t code) override { return answers.count(code) != 0; }
  std::int16_t Notify(RPInstance*, std::int32_t code, RPNotifyArgs* args) override {
    calls.push_back(code);
    texts.push_back(args->message);
    objects.push_back(args->word[2]);
    return answers[code];
  }
  std::map<std::int32_t, std::int16_t> answers;
  std::vector<std::int32_t> calls;
  std::vector<std::u16string> texts;
  std::vector<std::intptr_t> objects;  // word 2 of each notification

 private:
  RPReportOwner* previous_;
};

// A report whose current cell is in one of its columns: 1 long, 2 real,
// 3 char(5), 4 number, 5 date.
class AcceptReport {
 protected:
  AcceptReport() : t({{RP_TYPE_LONG}, {RP_TYPE_REAL}, {RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_DATE}}), table(t.r(), &t.table) {
    t.cols[3].itemLength = 6;
    t.r()->optionFlags |= 0x80u;  // no message boxes
    std::int32_t old = 7;
    t.AddRow({t.Value(old), t.Value(1.5f), t.Text(u"abc"), t.Value(2.0), nullptr});
    order[0] = &gob;
    t.table.tabOrder = order;
    t.table.tabObjectCount = 1;
    t.table.currentColumn = 0;
    t.table.currentRow = 0;
    Column(1);
  }
  void Column(std::int16_t c) { services.columns[&gob].number = c; }
  const void* Item(std::int32_t c) { return rpRowItems(t.primary()->rows[0])[c]; }

  FakeInstanceServices services;
  Owner owner;
  TestTable t;
  RPTable table;
  TestGob gob;
  RPGob* order[1] = {};
};

class Accept : public ::testing::Test, protected AcceptReport {};

TEST_F(Accept, TextsByColumnType) {
  struct Case {
    std::int16_t column;
    const char16_t* text;
    std::int32_t result;
    bool stored;
  };
  const std::vector<Case> cases = {
      {1, u"12.7", 1, true},          {1, u"99999999999", 0, false}, {1, u"-2147483648", 1, true},
      {1, u"2147483647", 1, true},    {1, u"x", 0, false},           {2, u"3e38", 1, true},
      {2, u"3.41e38", 0, false},      {2, u"-3.41e38", 0, false},       {3, u"hello", 1, true},
      {3, u"toolong", 0, false},      {4, u"1e5", 1, true},          {5, u"no date", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    Column(c.column);
    const void* before = Item(c.column);
    EXPECT_EQ(table.AcceptText(c.text, 0), c.result);
    EXPECT_EQ(Item(c.column) != before, c.stored);
  }
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 2147483647);
  Column(1);
  ASSERT_EQ(table.AcceptText(u"12.7", 0), 1);
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 12);
  EXPECT_EQ(*static_cast<const float*>(Item(2)), 3e38f);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(3))), u"hello");
  // The first change of a retrieved row keeps the original.
  EXPECT_TRUE(t.primary()->HasOriginal(0, 1));
  EXPECT_TRUE(t.primary()->IsModified(0));
}

// A text set into a column of a number or date type stores the value it
// reads as, in the neutral form; a text that is no such value is refused and
// the item kept.
TEST_F(Accept, ASetTextIsStoredAsTheColumnsTypeReadsIt) {
  EXPECT_EQ(tblSetItemString(t.r(), 0, 1, u"1"), 0);
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 1) << "not the character code 49";
  EXPECT_EQ(tblSetItemString(t.r(), 0, 2, u"1.5"), 0);
  EXPECT_EQ(*static_cast<const float*>(Item(2)), 1.5f);
  EXPECT_EQ(tblSetItemString(t.r(), 0, 4, u"-2.25"), 0);
  EXPECT_EQ(*static_cast<const double*>(Item(4)), -2.25);
  EXPECT_EQ(tblSetItemString(t.r(), 0, 5, u"2024-01-31"), 0);
  const auto* day = static_cast<const SHTime*>(Item(5));
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->year, 2024 - 1900);
  EXPECT_EQ(day->month, 0);  // January
  EXPECT_EQ(day->day, 31);
  EXPECT_EQ(tblSetItemString(t.r(), 0, 3, u"12"), 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(3))), u"12");
  for (const auto& [column, text] : std::vector<std::pair<std::int32_t, const char16_t*>>{
           {1, u"x"}, {1, u""}, {2, u"3.41e38"}, {4, u"1 apple"}, {5, u"no date"}}) {
    SCOPED_TRACE(column);
    const void* before = Item(column);
    EXPECT_EQ(tblSetItemString(t.r(), 0, column, text), -5);
    EXPECT_EQ(Item(column), before);
  }
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 1);
  EXPECT_EQ(tblSetItemString(t.r(), 0, 4, nullptr), 0);
  EXPECT_EQ(Item(4), nullptr);
}

// Texts set into number columns read with a period whatever the process's
// numeric locale is.
class AcceptUnderACommaLocale : public kvshared::locale::testing::CommaLocale, protected AcceptReport {};

TEST_F(AcceptUnderACommaLocale, NumbersReadWithAPeriod) {
  Column(4);
  ASSERT_EQ(table.AcceptText(u"3.14", 0), 1);
  EXPECT_EQ(*static_cast<const double*>(Item(4)), 3.14);
  Column(2);
  ASSERT_EQ(table.AcceptText(u"-0.5", 0), 1);
  EXPECT_EQ(*static_cast<const float*>(Item(2)), -0.5f);
  EXPECT_EQ(tblSetItemString(t.r(), 0, 4, u"1e3"), 0);
  EXPECT_EQ(*static_cast<const double*>(Item(4)), 1000.0);
  // A whole number at the end of the range with a fraction is none.
  Column(1);
  EXPECT_EQ(table.AcceptText(u"2147483647.5", 0), 0);
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 7);
}

TEST_F(Accept, NullInAnyCaseStoresNull) {
  for (const char16_t* text : {u"null!", u"NULL!", u"Null!"}) {
    Column(4);
    t.primary()->PutItem(0, 4, t.Value(2.0));
    EXPECT_EQ(table.AcceptText(text, 0), 1);
    EXPECT_EQ(Item(4), nullptr);
  }
  // An empty text is the empty string, unless the style takes it as null.
  Column(3);
  EXPECT_EQ(table.AcceptText(u"", 0), 1);
  ASSERT_NE(Item(3), nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(3))), u"");
  t.primary()->PutItem(0, 3, t.Text(u"abc"));
  services.columns[&gob].editFlags = RP_EDIT_EDIT | (1u << 20);
  EXPECT_EQ(table.AcceptText(u"", 0), 1);
  EXPECT_EQ(Item(3), nullptr);
}

TEST_F(Accept, TheSameTextTwiceStoresNothingAndTellsNoOne) {
  owner.answers[RP_NOTIFY_ITEM_CHANGED] = 0;
  Column(4);
  EXPECT_EQ(table.AcceptText(u"8", 0), 1);
  EXPECT_EQ(owner.calls, (std::vector<std::int32_t>{RP_NOTIFY_ITEM_CHANGED}));
  EXPECT_EQ(owner.texts.back(), u"8");
  const void* stored = Item(4);
  const std::int32_t changes = t.primary()->Header(0)->changeCount;
  EXPECT_EQ(table.AcceptText(u"8", 0), 1);
  EXPECT_EQ(owner.calls.size(), 1u);
  EXPECT_EQ(Item(4), stored);
  EXPECT_EQ(t.primary()->Header(0)->changeCount, changes);
}

TEST_F(Accept, TheOwnersAnswersDecide) {
  struct Case {
    std::int16_t changed;  // item-changed answer
    std::int16_t error;    // item-error answer
    std::int32_t result;
    double value;          // the number column afterwards
    std::vector<std::int32_t> calls;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, 9, {RP_NOTIFY_ITEM_CHANGED}},
      {2, 0, 1, 2, {RP_NOTIFY_ITEM_CHANGED}},
      {1, 1, 0, 2, {RP_NOTIFY_ITEM_CHANGED, RP_NOTIFY_ITEM_ERROR}},
      {1, 3, 1, 2, {RP_NOTIFY_ITEM_CHANGED, RP_NOTIFY_ITEM_ERROR}},
      {1, 0, 0, 2, {RP_NOTIFY_ITEM_CHANGED}},  // unhandled error: the (suppressed) box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("item changed " + std::to_string(c.changed) + ", item error " + std::to_string(c.error));
    Column(4);
    t.primary()->PutItem(0, 4, t.Value(2.0));
    owner.calls.clear();
    owner.texts.clear();
    owner.answers.clear();
    owner.answers[RP_NOTIFY_ITEM_CHANGED] = c.changed;
    if (c.error) owner.answers[RP_NOTIFY_ITEM_ERROR] = c.error;
    EXPECT_EQ(table.AcceptText(u"9", 0), c.result);
    EXPECT_EQ(*static_cast<const double*>(Item(4)), c.value);
    EXPECT_EQ(owner.calls, c.calls);
  }
  // The item error shows the refused value as text.
  EXPECT_EQ(owner.calls.size(), 1u);
}

// The maker of script objects that the interface layer installs: one
// object per call, named by the column it stands for.
struct Made {
  RPObjectDef* object;
  std::int16_t column;
};
std::vector<Made> g_made;
void* make_object(RPInstance*, RPObjectDef* object, std::int16_t column) {
  g_made.push_back({object, column});
  return &g_made.back();
}

TEST_F(Accept, TheItemChangedNotificationCarriesTheColumnsScriptObject) {
  // Word 2 is the script object of the item's column, in edit mode and in
  // query mode; without a maker it stays 0.
  RPObjectDef display{};
  t.cols[4].object = &display;
  owner.answers[RP_NOTIFY_ITEM_CHANGED] = 0;
  Column(4);
  g_made.clear();
  g_made.reserve(4);
  RPScriptObjectMaker previous = rpSetScriptObjectMaker(make_object);
  EXPECT_EQ(table.AcceptText(u"9", 0), 1);
  services.queryMode = true;
  services.validCriteria = {u"> 5"};
  EXPECT_EQ(table.AcceptText(u"> 5", 0), 1);
  services.queryMode = false;
  // An owner that does not listen gets none made.
  owner.answers.erase(RP_NOTIFY_ITEM_CHANGED);
  EXPECT_EQ(table.AcceptText(u"4", 0), 1);
  owner.answers[RP_NOTIFY_ITEM_CHANGED] = 0;
  rpSetScriptObjectMaker(previous);
  EXPECT_EQ(table.AcceptText(u"3", 0), 1);
  ASSERT_EQ(g_made.size(), 2u);
  for (const Made& m : g_made) {
    EXPECT_EQ(m.object, &display);
    EXPECT_EQ(m.column, 4);
  }
  EXPECT_EQ(owner.objects, (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(&g_made[0]),
                                                       reinterpret_cast<std::intptr_t>(&g_made[1]), 0}));
}

TEST_F(Accept, ARefusedTextShowsTheValidationMessageAndCarriesTheColumnObject) {
  // Option bit 0x80 stays set, as completion leaves it on every instance:
  // the box still shows for the answer 0 (or no ItemError handler), never
  // for 1 (refused silently) or 2 (accepted). Word 2 is the column's object.
  RPAttrValue message{};
  message.constant.text = const_cast<char16_t*>(u"a quantity above 0");
  t.cols[4].validationMsg = &message;
  RPObjectDef display{};
  t.cols[4].object = &display;
  Column(4);
  g_made.clear();
  g_made.reserve(4);
  RPScriptObjectMaker previous = rpSetScriptObjectMaker(make_object);
  std::vector<std::u16string> boxes;
  auto responder = kvp::usr::set_message_box_responder([&boxes](const kvp::usr::MessageBoxRecord& box) {
    boxes.push_back(box.text);
    return kvp::IDOK;
  });
  struct Case {
    int answer;  // -1: no handler
    std::int32_t result;
    std::vector<std::u16string> boxes;
  };
  const std::vector<Case> cases = {{-1, 0, {u"a quantity above 0"}}, {0, 0, {u"a quantity above 0"}},
                                   {RP_ITEMERROR_SILENT, 0, {}}, {RP_ITEMERROR_ACCEPT, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    boxes.clear();
    owner.objects.clear();
    owner.answers.erase(RP_NOTIFY_ITEM_ERROR);
    if (c.answer >= 0) owner.answers[RP_NOTIFY_ITEM_ERROR] = static_cast<std::int16_t>(c.answer);
    EXPECT_EQ(table.AcceptText(u"abc", 0), c.result);
    EXPECT_EQ(boxes, c.boxes);
    if (c.answer >= 0) {
      ASSERT_EQ(owner.objects.size(), 1u);
      EXPECT_EQ(owner.objects[0], reinterpret_cast<std::intptr_t>(&g_made.back()));
      EXPECT_EQ(g_made.back().object, &display);
    }
  }
  kvp::usr::set_message_box_responder(responder);
  rpSetScriptObjectMaker(previous);
  t.cols[4].validationMsg = nullptr;
}

TEST_F(Accept, AnInvalidTextTheOwnerAcceptsLeavesTheItemAlone) {
  owner.answers[RP_NOTIFY_ITEM_ERROR] = RP_ITEMERROR_ACCEPT;
  Column(1);
  rpRandomSeed(5);
  const std::int32_t first = rpRandomNext();
  rpRandomSeed(5);
  EXPECT_EQ(table.AcceptText(u"not a number", 0), 1);
  EXPECT_EQ(*static_cast<const std::int32_t*>(Item(1)), 7);
  EXPECT_EQ(rpRandomNext(), first);
  EXPECT_EQ(owner.texts.back(), u"not a number");
}

TEST_F(Accept, ValidationRulesAndRequiredCells) {
  owner.answers[RP_NOTIFY_ITEM_ERROR] = RP_ITEMERROR_SILENT;
  // A required column refuses to be left empty even without a change.
  Column(5);
  services.columns[&gob].editFlags = RP_EDIT_EDIT | (1u << 19);
  EXPECT_EQ(table.AcceptText(nullptr, 0), 0);
  EXPECT_EQ(table.AcceptText(u"null!", 0), 0);
  owner.answers[RP_NOTIFY_ITEM_ERROR] = RP_ITEMERROR_MOVE;
  EXPECT_EQ(table.AcceptText(nullptr, 0), 1);
  services.columns[&gob].editFlags = 0;
  // Without an editor and a change nothing happens.
  Column(4);
  owner.calls.clear();
  EXPECT_EQ(table.AcceptText(nullptr, 0), 1);
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Accept, QueryModeCriteriaGoToTheQueryModeObject) {
  services.queryMode = true;
  Column(4);
  services.validCriteria = {u"'and'", u"> 5", u"1.5"};
  services.validCriteria.insert(u"'AND'");
  EXPECT_EQ(table.AcceptText(u"AND", 0), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(4))), u"'AND'");
  EXPECT_EQ(table.AcceptText(u"> 5", 0), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(4))), u"> 5");
  // Refused: the item error decides.
  owner.answers[RP_NOTIFY_ITEM_ERROR] = RP_ITEMERROR_SILENT;
  EXPECT_EQ(table.AcceptText(u"<<", 0), 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(4))), u"> 5");
  // Under a comma locale a number criterion is tried once more with periods.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  rpReadEngineSeparators();
  services.criteria.clear();
  EXPECT_EQ(table.AcceptText(u"1,5", 0), 1);
  EXPECT_EQ(services.criteria, (std::vector<std::u16string>{u"1,5", u"1.5"}));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Item(4))), u"1,5");
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  rpReadEngineSeparators();
  services.queryMode = false;
}

}  // namespace

// The tree-style and rich-text-style built-ins: the engine's codes as they
// stand, nulls, no engine, and the by-reference getters.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"

namespace {

using namespace rptest;
using fntest::narrow;

class Styles : public RpTest {};

TEST_F(Styles, TreeCodesNullsAndNoEngine) {
  Receiver& ds = datastore();
  Receiver& gone = rowpane(nullptr);
  engine_.answers = {{"Expand", -4}, {"ExpandAll", 3}, {"ExpandLevel", 1}, {"SelectTreeNode", 2}};
  struct Case {
    const char* what;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {"Expand: a negative code unchanged", &fnrpExpand, {lng(2), lng(1)}, -4},
      {"Collapse", &fnrpCollapse, {lng(2), lng(1)}, 0},
      {"ExpandAll", &fnrpExpandAll, {}, 3},
      {"CollapseAll", &fnrpCollapseAll, {}, 0},
      {"ExpandAllChildren", &fnrpExpandAllChildren, {lng(2), lng(1)}, 0},
      {"CollapseAllChildren", &fnrpCollapseAllChildren, {lng(2), lng(1)}, 0},
      {"ExpandLevel", &fnrpExpandLevel, {lng(2)}, 1},
      {"CollapseLevel", &fnrpCollapseLevel, {lng(2)}, 0},
      {"SelectTreeNode", &fnrpSelectTreeNode, {lng(2), lng(1), boolean(true)}, 2},
  };
  for (const Case& c : cases) {
    call_on(ds, c.h, c.args);
    EXPECT_EQ(type(), OT_LONG) << c.what;
    EXPECT_EQ(long_value(), c.result) << c.what;
    call_on(gone, c.h, c.args);
    EXPECT_EQ(long_value(), -1) << c.what << " without an engine";
  }
  EXPECT_EQ(engine_.last("SelectTreeNode")->args, (std::vector<std::string>{"2", "1", "1"}));
  engine_.calls.clear();
  call_on(ds, &fnrpExpand, {lng(2), null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());

  call_on(ds, &fnrpIsExpanded, {lng(2), lng(1)});
  EXPECT_EQ(type(), OT_BOOLEAN);
  EXPECT_EQ(int_value(), 1);
  call_on(gone, &fnrpIsExpanded, {lng(2), lng(1)});
  EXPECT_FALSE(is_null()) << "false, not null, without an engine";
  EXPECT_EQ(int_value(), 0);
}

TEST_F(Styles, SettingAStyleClearsSubscriptAndSuperscript) {
  Receiver& rp = rowpane();
  call_on(rp, &fnrpSetRichTextStyle, {boolean(false), boolean(false), boolean(false), boolean(false)});
  EXPECT_EQ(long_value(), 0);
  // bold, underline, subscript, superscript, italic, strikeout
  EXPECT_EQ(engine_.last("SetRichTextStyle")->args, (std::vector<std::string>{"0", "0", "0", "0", "0", "0"}));
  call_on(rp, &fnrpSetRichTextStyle, {boolean(true), boolean(false), boolean(true), boolean(false)});
  EXPECT_EQ(engine_.last("SetRichTextStyle")->args, (std::vector<std::string>{"1", "0", "0", "0", "1", "0"}));
  engine_.calls.clear();
  call_on(rp, &fnrpSetRichTextColor, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty()) << "a null colour changes nothing";
}

TEST_F(Styles, GettersStoreOnlyWhatTheEngineProduced) {
  Receiver& rp = rowpane();
  engine_.answers = {{"GetRichTextColor.value", 0xFF00}, {"GetRichTextSize.value", 12},
                     {"GetRichTextAlign.value", 2}, {"GetRichTextStyle.value", 1}};
  call_on(rp, &fnrpGetRichTextColor, {lng(5)});
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), 0xFF00);
  call_on(rp, &fnrpGetRichTextSize, {i16(9)});
  EXPECT_EQ(static_cast<std::int16_t>(args_[0].value), 12);
  call_on(rp, &fnrpGetRichTextAlign, {OT_DATA_NODE{0, 0x0502, 0x4001}});
  EXPECT_EQ(static_cast<std::int16_t>(args_[0].value), 2);
  call_on(rp, &fnrpGetRichTextStyle, {i16(5), boolean(false)});
  EXPECT_EQ(static_cast<std::int16_t>(args_[1].value), 1);
  EXPECT_EQ(engine_.last("GetRichTextStyle")->args[0], "5") << "underlined, unchanged";
  call_on(rp, &fnrpGetRichTextFaceName, {str(u"Times")});
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[0])), "Arial");

  // No field being edited, or no valid face name: the variables keep their values.
  engine_.answers["GetRichTextSize"] = -1;
  call_on(rp, &fnrpGetRichTextSize, {i16(9)});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(static_cast<std::int16_t>(args_[0].value), 9);
  engine_.answers["GetRichTextFaceName"] = -2;
  call_on(rp, &fnrpGetRichTextFaceName, {str(u"Times")});
  EXPECT_EQ(long_value(), -2);
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[0])), "Times");
  Receiver& gone = rowpane(nullptr);
  call_on(gone, &fnrpGetRichTextColor, {lng(5)});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), 5) << "not called: left alone";
  engine_.calls.clear();
  call_on(rp, &fnrpGetRichTextColor, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Styles, TheClassesBindThePartsIds) {
  for (auto [word, first] : {std::pair<std::uint16_t, std::uint16_t>{0x408A, 461}, {0x408B, 277}, {0x409B, 232}}) {
    EXPECT_EQ(dispatch(word, first), &fnrpExpand) << word;
    EXPECT_EQ(dispatch(word, static_cast<std::uint16_t>(first + 8)), &fnrpIsExpanded) << word;
    EXPECT_EQ(dispatch(word, static_cast<std::uint16_t>(first + 9)), &fnrpSelectTreeNode) << word;
  }
  EXPECT_EQ(dispatch(0x408A, 471), &fnrpGetRichTextStyle);
  EXPECT_EQ(dispatch(0x408A, 480), &fnrpSetRichTextFaceName);
  EXPECT_NE(dispatch(0x408B, 287), &fnrpGetRichTextStyle) << "rich text is the Rowpane control's alone";
}

}  // namespace

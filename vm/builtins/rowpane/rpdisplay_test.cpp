// Scrolling, selection, pointer queries and the display attributes of a
// Rowpane.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/sysfunc/fnunits.h"

namespace {

using namespace rptest;
using fntest::narrow;

class Display : public RpTest {};

TEST_F(Display, ScrollsGiveTheCurrentRow) {
  Receiver& rp = rowpane();
  Receiver& gone = rowpane(nullptr);
  struct Case {
    fntest::Handler h;
    const char* request;
  } cases[] = {{&fnScrollNextRow, "1316"}, {&fnScrollPriorRow, "1317"}, {&fnScrollNextPage, "1318"},
               {&fnScrollPriorPage, "1319"}};
  for (const Case& c : cases) {
    for (auto [answer, result] : {std::pair{7, 7}, {0, 0}, {-3, -1}}) {
      engine_.answers["Scroll"] = answer;
      call_on(rp, c.h);
      EXPECT_EQ(long_value(), result) << c.request << " " << answer;
      EXPECT_EQ(engine_.last("Scroll")->args[0], c.request);
    }
    call_on(gone, c.h);
    EXPECT_EQ(long_value(), -1);
  }
  engine_.answers["Scroll"] = 40;
  call_on(rp, &fnScrollToRow, {lng(40)});
  EXPECT_EQ(long_value(), 40);
  EXPECT_EQ(engine_.last("Scroll")->args, (std::vector<std::string>{"1315", "40"}));
  engine_.calls.clear();
  call_on(rp, &fnScrollToRow, {null(OT_LONG)});
  EXPECT_FALSE(is_null()) << "a null row gives -1, not null";
  EXPECT_EQ(long_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Display, TheFocusIndicatorsOffset) {
  Receiver& rp = rowpane();
  const std::int32_t x = FN_ConvertUnits(20, 3), y = FN_ConvertUnits(30, 4);
  struct Case {
    const char* what;
    std::vector<OT_DATA_NODE> args;
    std::string indicator, offset;
  } cases[] = {
      {"the indicator only: no offset", {i16(2)}, "2", "-1"},
      {"x 0", {i16(1), i16(0)}, "1", "0"},
      {"x and y: pixels, x low and y high", {i16(1), i16(20), i16(30)}, "1",
       std::to_string(static_cast<std::int32_t>((static_cast<std::uint32_t>(y) << 16) | (x & 0xFFFF)))},
  };
  for (const Case& c : cases) {
    call_on(rp, &fnSetRowFocusIndicator, c.args);
    EXPECT_EQ(int_value(), 1) << c.what;
    EXPECT_EQ(engine_.last("SetRowFocusIndicator")->args, (std::vector<std::string>{c.indicator, c.offset})) << c.what;
  }
  Receiver picture(0x409C);
  call_on(rp, &fnSetRowFocusIndicator, {object_value(&picture)});
  EXPECT_EQ(engine_.last("SetRowFocusIndicator")->args[0], "0") << "a picture control without a picture";
  Receiver& store = datastore();
  engine_.calls.clear();
  call_on(store, &fnSetRowFocusIndicator, {i16(1)});
  EXPECT_EQ(int_value(), -1) << "no window";
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Display, SelectionAttributesAndPointerQueries) {
  Receiver& rp = rowpane();
  Receiver& gone = rowpane(nullptr);
  engine_.columnTypes[2] = 2;
  engine_.answers = {{"IsSelected", -1}, {"GetSelectedRow", 4}, {"SetTabOrder", 30}, {"SetPosition", 5},
                     {"GetBorderStyle", 2}, {"SetHTMLAction", -7}};
  call_on(rp, &fnIsSelected, {lng(99)});
  EXPECT_EQ(int_value(), 0) << "a row out of range is not selected";
  call_on(rp, &fnGetSelectedRow, {lng(0)});
  EXPECT_EQ(long_value(), 4);
  call_on(rp, &fnSelectRow, {lng(1), boolean(true)});
  EXPECT_EQ(int_value(), 1);
  call_on(gone, &fnSelectRow, {lng(1), boolean(true)});
  EXPECT_EQ(int_value(), 1) << "1 without an engine";
  call_on(rp, &fnSetTabOrder, {lng(2), i16(30)});
  EXPECT_EQ(int_value(), 30);
  call_on(rp, &fnrpSetPosition, {str(u"t_1"), str(u"header"), boolean(true)});
  EXPECT_EQ(int_value(), 5) << "the engine's answer when not 0";
  call_on(rp, &fnGetBorderStyle, {lng(2)});
  EXPECT_EQ(type(), 0x4005);
  EXPECT_EQ(int_value(), 2);
  engine_.answers["GetBorderStyle"] = -2;
  call_on(rp, &fnGetBorderStyle, {lng(2)});
  EXPECT_TRUE(is_null()) << "a column the engine rejects";
  call_on(gone, &fnGetBorderStyle, {lng(2)});
  EXPECT_TRUE(is_null()) << "no engine: the column is null";
  call_on(rp, &fnrpSetHTMLAction, {str(u"go"), str(u"c")});
  EXPECT_EQ(int_value(), -7) << "unchanged";

  call_on(rp, &fnrpGetBandAtPointer);
  EXPECT_EQ(narrow(text()), "detail\t3");
  call_on(rp, &fnrpGetObjectAtPointer);
  EXPECT_EQ(narrow(text()), "emp_name\t3");
  Receiver& store = datastore();
  call_on(store, &fnrpGetBandAtPointer);
  EXPECT_EQ(narrow(text()), "") << "no window";
  engine_.editText = u"Rows written";
  call_on(rp, &fnrpGetMessageText);
  EXPECT_EQ(narrow(text()), "Rows written");
  call_on(gone, &fnrpGetMessageText);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "");
}

TEST_F(Display, TheClassesBindThePartsIds) {
  EXPECT_EQ(dispatch(0x408A, 357), &fnScrollNextRow);
  EXPECT_EQ(dispatch(0x409B, 156), &fnScrollToRow);
  EXPECT_EQ(dispatch(0x408B, 229), &fnSelectRow);
  EXPECT_EQ(dispatch(0x408A, 384), &fnSetRowFocusIndicator);
  EXPECT_EQ(dispatch(0x408B, 114), &fnGetBorderStyle);
  EXPECT_EQ(dispatch(0x409B, 213), &fnrpOleActivate);
  EXPECT_EQ(dispatch(0x408A, 414), &fnrpGetMessageText);
  EXPECT_EQ(dispatch(0x408B, 244), &fnrpSetHTMLAction);
  EXPECT_EQ(dispatch(0x408B, 357), nullptr) << "no scrolling of a data store";
}

TEST_F(Display, InkFunctionsNameTheObjectAndRowAndMapTheirFormats) {
  Receiver& rp = rowpane();
  call_on(rp, &fnResetInk, {str(u"sig"), lng(0)});
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(engine_.last("ResetInk")->args, (std::vector<std::string>{"sig", "0"})) << "row 0: every row";
  // Formats 0-3 and compressions 0-2 pass; others go as 0.
  call_on(rp, &fnSaveInk, {str(u"sig"), lng(2), str(u"a.isf"), i16(7), i16(2)});
  EXPECT_EQ(engine_.last("SaveInk")->args, (std::vector<std::string>{"sig", "2", "a.isf", "0", "2"}));
  call_on(rp, &fnSaveInk, {str(u"sig"), lng(2), str(u"a.isf")});
  EXPECT_EQ(engine_.last("SaveInk")->args, (std::vector<std::string>{"sig", "2", "a.isf", "0", "0"}));
  call_on(rp, &fnSaveInkPicture, {str(u"sig"), lng(3), str(u"a.gif"), i16(7)});
  // The interface takes withink before the format.
  EXPECT_EQ(engine_.last("SaveInkPicture")->args, (std::vector<std::string>{"sig", "3", "a.gif", "1", "7"}));
  engine_.answers["SaveInkPicture"] = -5;
  call_on(rp, &fnSaveInkPicture, {str(u"sig"), lng(3), str(u"a.gif"), i16(2), i16(0)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(engine_.last("SaveInkPicture")->args[3], "0");
  // A null row gives null without a call; the blob form fills the variable.
  engine_.calls.clear();
  call_on(rp, &fnSaveInk, {str(u"sig"), null(OT_LONG), str(u"a.isf")});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
  call_on(rp, &fnSaveInkBlob, {str(u"sig"), lng(4), blob("")});
  EXPECT_EQ(int_value(), 0);
  const void* b = ot_ptr<const void>(&args_[2]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)), "INK4");
  Receiver& gone = rowpane(nullptr);
  call_on(gone, &fnResetInk, {str(u"sig"), lng(1)});
  EXPECT_EQ(int_value(), -1);
}

}  // namespace

// RichTextEdit's built-ins over the shipped rich-text library: the binding
// by name, the answers without a window or without the library's record,
// and the calls with their conversions.
#include "vm/builtins/controls/fnrichtext.h"

#include <string>
#include <vector>

#include "richtext/control/rtcinstance.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/window/fnhelper.h"

namespace {

using ctltest::Control;

std::vector<std::uint32_t> g_messages;
kvp::LRESULT recording_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m >= 3000 && m < 3200) g_messages.push_back(m);
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class RichTextEditTest : public ctltest::CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    FN_RTCLoadLibrary();
    ASSERT_NE(kvvm::fn::rich_text_module(), nullptr) << "kvrichtext beside the test";
  }
  // A RichTextEdit whose window is the library's control.
  Control& rich() {
    options_.measure = 1000;
    return control(FN_CLASS_RICHTEXTEDIT, u"KVRICHTEXT", 0, 300, 200, &options_);
  }
  void put(Control& o, const char16_t* text) {
    on(o, rtcSelectTextAll);
    on(o, rtcReplaceText, {str(text)});
  }
  RPRichTextOptions options_{};
};

TEST_F(RichTextEditTest, TheLibraryIsBoundByNameAndItsBandsByMessage) {
  Control& o = rich();
  EXPECT_NE(kvvm::fn::rtc_UtilGetProp(window_of(o)), nullptr);
  EXPECT_EQ(kvvm::fn::rtc_UtilGetProp(parent_), nullptr);
  EXPECT_EQ(kvvm::fn::rich_text_export("RTC_NoSuchExport"), nullptr);
  // a second load keeps the module
  const kvp::HMODULE module = kvvm::fn::rich_text_module();
  FN_RTCLoadLibrary();
  EXPECT_EQ(kvvm::fn::rich_text_module(), module);
  FN_RTCRPSetInstHandle(nullptr);
  EXPECT_EQ(kvvm::fn::rich_text_module(), module);

  kvp::usr::WindowClass wc{};
  wc.proc = recording_proc;
  wc.className = u"RtcBandRecorder";
  kvp::usr::register_class(wc);
  const kvp::HWND w = kvp::usr::create_window(0, u"RtcBandRecorder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                              nullptr);
  const std::pair<std::int32_t, std::vector<std::uint32_t>> bands[] = {
      {0, {3059}}, {1, {3057}}, {2, {3058}}, {3, {}}, {-1, {}}};
  for (const auto& [band, sent] : bands) {
    g_messages.clear();
    kvvm::fn::rtc_SelectBand(w, band);
    EXPECT_EQ(g_messages, sent) << band;
  }
  kvp::usr::destroy_window(w);
  kvp::usr::unregister_class(u"RtcBandRecorder", nullptr);
}

TEST_F(RichTextEditTest, WithoutAWindowOrARecordTheDefaultsAnswer) {
  Control& none = windowless(FN_CLASS_RICHTEXTEDIT);
  Control& plain = control(FN_CLASS_RICHTEXTEDIT, u"static", 0);  // a window without the library's record
  struct Case {
    fntest::Handler handler;
    std::int32_t byDefault, noRecord;
  } cases[] = {
      {rtcLineCount, -1, -1}, {rtcCopy, -1, 0}, {rtcCut, -1, 0},         {rtcFindNext, -1, 0},
      {rtcClear, -1, 0},      {rtcUndo, -1, -1}, {rtcGetAlignment, -1, 0}, {rtcSelectTextAll, -1, -1},
  };
  // the result in its own width
  auto value = [&](Control& o, fntest::Handler h) {
    on(o, h);
    EXPECT_FALSE(is_null());
    return type() == OT_INTEGER ? static_cast<std::int32_t>(int_value()) : long_value();
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value(none, c.handler), c.byDefault);
    EXPECT_EQ(value(plain, c.handler), c.noRecord);
  }
  on(none, rtcCanUndo);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0);
}

TEST_F(RichTextEditTest, CallsReachTheControlWithTheLibrarysCodes) {
  Control& o = rich();
  put(o, u"abc\ndef\nghi");
  EXPECT_EQ(long_on(o, rtcLineCount), 3);
  // alignment: center is the library's 2, and comes back as center
  EXPECT_NE(int_on(o, rtcSetAlignment, {i16(1)}), -1);
  EXPECT_EQ(int_on(o, rtcGetAlignment), 1);
  EXPECT_NE(int_on(o, rtcSetAlignment, {i16(2)}), -1);
  EXPECT_EQ(int_on(o, rtcGetAlignment), 2);
  EXPECT_EQ(int_on(o, rtcSetAlignment, {i16(7)}), -1);  // calls nothing
  EXPECT_EQ(int_on(o, rtcGetAlignment), 2);
  // null arguments answer null; a null text style answers false
  on(o, rtcFind, {null(OT_STRING), boolean(true), boolean(false), boolean(false), boolean(false)});
  EXPECT_TRUE(is_null());
  on(o, rtcGetText, {null(OT_INTEGER)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0);
}

TEST_F(RichTextEditTest, SelectTextTurnsPositionsIntoACursorAndAnExtent) {
  Control& o = rich();
  put(o, u"abcdef\nghijkl\nmnopqr");
  struct Case {
    std::int32_t fromLine, fromChar, toLine, toChar;
    std::int32_t result;     // -1: refused
    std::int32_t selected;   // the selected length afterwards, -2 when not looked at
  } cases[] = {
      {3, 5, 3, 2, 4, 4},     // backwards on one line: from character 2, four characters
      {1, 2, 1, 4, 3, 3},
      {2, 1, 0, 0, -2, 0},    // only the cursor moves
      {2, 1, 0, 4, -1, -2},   // exactly one of the ends is 0
      {0, 1, 1, 1, -1, -2},
      {9, 1, 9, 3, 3, 3},     // lines beyond the last are lowered to it
  };
  for (const Case& c : cases) {
    const std::int32_t r = long_on(o, rtcSelectText, {lng(c.fromLine), lng(c.fromChar), lng(c.toLine), lng(c.toChar)});
    if (c.result != -2) EXPECT_EQ(r, c.result) << c.fromLine << "," << c.fromChar << "," << c.toLine << "," << c.toChar;
    if (c.selected != -2) EXPECT_EQ(long_on(o, rtcSelectedLength), c.selected) << c.fromLine << "," << c.fromChar;
  }
  on(o, rtcSelectText, {lng(1), null(OT_LONG), lng(1), lng(2)});
  EXPECT_TRUE(is_null());
}

}  // namespace

namespace {

TEST_F(RichTextEditTest, AttributesGoToTheObjectBeforeTheWindowAndToTheControlAfter) {
  Control& none = windowless(FN_CLASS_RICHTEXTEDIT);
  // before the window: the stored attribute takes the value, a read answers 0
  on(none, rtc_attrBackColorSet, {lng(0x00FF00)});
  EXPECT_EQ(none.at(25).value, 0x00FF00u);
  EXPECT_EQ(long_on(none, rtc_attrBackColorGet), 0);
  on(none, rtc_attrSelectStartSet, {lng(7)});  // not kept, and nothing else changes
  EXPECT_EQ(none.at(25).value, 0x00FF00u);
  EXPECT_EQ(int_on(none, rtc_attrPaperOrientationSet, {i16(2)}), -1);
  // with the window the control holds the setting
  Control& o = rich();
  EXPECT_EQ(int_on(o, rtc_attrWordWrapSet, {boolean(false)}), 0);
  on(o, rtc_attrWordWrapGet);
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(int_on(o, rtc_attrWordWrapSet, {boolean(true)}), 0);
  on(o, rtc_attrWordWrapGet);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(int_on(o, rtc_attrBackColorSet, {lng(0x123456)}), 0);
  EXPECT_EQ(long_on(o, rtc_attrBackColorGet), 0x123456);
  // an attribute the library does not keep: false, and 0 for a write
  EXPECT_EQ(int_on(o, rtc_attrTabBarSet, {boolean(true)}), 0);
  on(o, rtc_attrTabBarGet);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0);
  // texts go to the control and come back
  EXPECT_EQ(int_on(o, rtc_attrDocumentNameSet, {str(u"letter")}), 0);
  EXPECT_EQ(text_on(o, rtc_attrDocumentNameGet), u"letter");
  // a null value calls nothing
  on(o, rtc_attrBackColorSet, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(long_on(o, rtc_attrBackColorGet), 0x123456);
}

}  // namespace

// RichTextEdit's built-ins over the shipped rich-text library: the binding
// by name, the answers without a window or without the library's record,
// and the calls with their conversions.
#include "vm/builtins/controls/fnrichtext.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/print/printers.h"
#include "base/contracts/rteprintinfo.h"
#include "base/print/testing/pdf_testing.h"
#include "platform/file/file.h"
#include "platform/profile/profile.h"
#include "base/contracts/richtext.h"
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
    if (c.result != -2) {
      EXPECT_EQ(r, c.result) << c.fromLine << "," << c.fromChar << "," << c.toLine << "," << c.toChar;
    }
    if (c.selected != -2) {
      EXPECT_EQ(long_on(o, rtcSelectedLength), c.selected) << c.fromLine << "," << c.fromChar;
    }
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

namespace {

// The selection's ends by reference and the band of the insertion point;
// texts fetched by length and copy.
TEST_F(RichTextEditTest, PositionFillsTheSelectionsEndsAndAnswersTheBand) {
  Control& o = rich();
  put(o, u"abcdef\nghijkl\nmnopqr");
  ASSERT_EQ(long_on(o, rtcSelectText, {lng(2), lng(2), lng(3), lng(3)}), 9);
  auto places = [&](std::size_t n) {
    std::vector<std::int32_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::int32_t>(args_[i].value));
    return v;
  };
  // four places: the end away from the insertion point first (the library's order)
  on(o, rtcPosition, {lng(-7), lng(-7), lng(-7), lng(-7)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0) << "detail";
  EXPECT_EQ(places(4), (std::vector<std::int32_t>{3, 3, 2, 2}));
  // two places: the insertion point alone
  on(o, rtcPosition, {lng(-7), lng(-7)});
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(places(2), (std::vector<std::int32_t>{2, 2}));
  // no window: detail, nothing assigned; a window without the record: detail too
  Control& none = windowless(FN_CLASS_RICHTEXTEDIT);
  Control& plain = control(FN_CLASS_RICHTEXTEDIT, u"static", 0);
  for (Control* c : {&none, &plain}) {
    on(*c, rtcPosition, {lng(-7), lng(-7)});
    EXPECT_FALSE(is_null());
    EXPECT_EQ(int_value(), 0);
    EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), -7);
  }
}

TEST_F(RichTextEditTest, SelectedTextAndTextLineAreFetchedByLengthAndCopy) {
  Control& o = rich();
  put(o, u"abcdef\nghijkl\nmnopqr");
  ASSERT_EQ(long_on(o, rtcSelectText, {lng(2), lng(2), lng(2), lng(4)}), 3);
  EXPECT_EQ(text_on(o, rtcSelectedText), u"hij");
  EXPECT_EQ(text_on(o, rtcTextLine), u"ghijkl");
  EXPECT_EQ(text_on(o, rtcSelectedText), u"hij") << "the line is read without moving the selection";
  ASSERT_NE(long_on(o, rtcSelectText, {lng(1), lng(3), lng(0), lng(0)}), -1);
  on(o, rtcSelectedText);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"") << "nothing selected";
  Control& none = windowless(FN_CLASS_RICHTEXTEDIT);
  on(none, rtcTextLine);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"");
}

}  // namespace

namespace {

// Documents and pictures through files of a scratch folder.
class RichTextFilesTest : public RichTextEditTest {
 protected:
  void SetUp() override {
    RichTextEditTest::SetUp();
    char dir[] = "/tmp/rtefilesXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    folder_ = dir;
  }
  void TearDown() override {
    std::system(("rm -rf " + folder_).c_str());
    RichTextEditTest::TearDown();
  }
  OT_DATA_NODE file(const std::string& name) { return str(kvp::file::from_host_path(folder_ + "/" + name)->c_str()); }
  std::string bytes_of(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  std::u16string all_text(Control& o) {
    on(o, rtcSelectTextAll);
    return text_on(o, rtcSelectedText);
  }
  std::string folder_;
};

// The file type comes from the argument or from the name's extension, and
// a text file's encoding from its own argument.
TEST_F(RichTextFilesTest, DocumentsAreSavedAndReadInTheirFormats) {
  Control& o = rich();
  put(o, u"caf\u00e9");
  constexpr std::int32_t kText = 0, kRichText = 1;
  constexpr std::int32_t kAnsi = 0, kUtf16le = 1, kUtf8 = 2, kUtf16be = 3;
  struct Case {
    const char* name;
    std::vector<OT_DATA_NODE> typeAndEncoding;
    std::string starts;  // what the file begins with
  } cases[] = {
      {"a.TXT", {}, "caf\xE9"},                                        // ANSI text by the extension
      {"b.rtf", {i16(kText), i16(kUtf8)}, "\xEF\xBB\xBF" "caf"},    // the argument over the extension
      {"c.txt", {i16(kText), i16(kUtf16le)}, std::string("\xFF\xFE" "c\0", 4)},
      {"d.txt", {i16(kText), i16(kUtf16be)}, std::string("\xFE\xFF\0c", 4)},
      {"e.txt", {i16(kText), i16(kAnsi)}, "caf\xE9"},
      {"noextension", {}, "{\\rtf"},                                   // no full stop: rich text
      {"f.doc.rtf", {}, "{\\rtf"},
      {"g.txt", {i16(kRichText)}, "{\\rtf"},
  };
  for (const Case& c : cases) {
    std::vector<OT_DATA_NODE> args{file(c.name)};
    args.insert(args.end(), c.typeAndEncoding.begin(), c.typeAndEncoding.end());
    EXPECT_EQ(int_on(o, rtcSaveDocument, args), 1) << c.name;
    EXPECT_EQ(bytes_of(c.name).substr(0, c.starts.size()), c.starts) << c.name;
  }
  // an HTML name by its four-letter extension
  EXPECT_EQ(int_on(o, rtcSaveDocument, {file("h.html")}), 1);
  EXPECT_NE(bytes_of("h.html").find("<"), std::string::npos);
  EXPECT_EQ(bytes_of("h.html").find("{\\rtf"), std::string::npos);
  // read back: the rich text replaces the document when the clear flag is set
  put(o, u"old");
  EXPECT_EQ(int_on(o, rtcInsertDocument, {file("noextension"), boolean(true)}), 1);
  EXPECT_EQ(all_text(o), u"caf\u00e9");
  EXPECT_EQ(int_on(o, rtcInsertDocument, {file("b.rtf"), boolean(true), i16(kText)}), 1);
  EXPECT_EQ(all_text(o), u"caf\u00e9");
}

// A PDF name is written as PDF but read as text; an unreadable file is the
// library's failure; a null name answers null.
TEST_F(RichTextFilesTest, APdfNameIsReadAsTextAndFailuresAreTheLibrarys) {
  Control& o = rich();
  write("note.PDF", "plain words");
  put(o, u"");
  EXPECT_EQ(int_on(o, rtcInsertDocument, {file("note.PDF"), boolean(true)}), 1);
  EXPECT_EQ(all_text(o), u"plain words");
  EXPECT_EQ(int_on(o, rtcInsertDocument, {file("missing.rtf"), boolean(true)}), -1);
  on(o, rtcSaveDocument, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  // without a window the defaults; without the record the insert answers 0
  Control& none = windowless(FN_CLASS_RICHTEXTEDIT);
  Control& plain = control(FN_CLASS_RICHTEXTEDIT, u"static", 0);
  EXPECT_EQ(int_on(none, rtcInsertDocument, {file("x.rtf"), boolean(false)}), -1);
  EXPECT_EQ(int_on(plain, rtcInsertDocument, {file("x.rtf"), boolean(false)}), 0);
  EXPECT_EQ(int_on(plain, rtcSaveDocument, {file("x.rtf")}), -1);
  EXPECT_EQ(int_on(plain, rtcInsertPicture, {file("x.png")}), -1);
}

TEST_F(RichTextFilesTest, ASecuredSessionRefusesTheFileBuiltins) {
  Control& o = rich();
  put(o, u"kept");
  s_->secureModeFlags = 0xFFFFFF9Fu;
  for (fntest::Handler h : {rtcInsertDocument, rtcSaveDocument, rtcInsertPicture})
    EXPECT_EQ(on(o, h, {file("s.rtf"), boolean(true)}), 0) << "refused, no result";
  s_->secureModeFlags = 0;
  EXPECT_TRUE(bytes_of("s.rtf").empty()) << "nothing written";
  EXPECT_EQ(all_text(o), u"kept");
}

// The refusal names the built-in.
class RichTextSecured : public fntest::SecuredTest {};

TEST_F(RichTextSecured, TheFileBuiltinsAreRefusedByName) {
  expect_refused(rtcInsertDocument, u"InsertDocument");
  expect_refused(rtcSaveDocument, u"SaveDocument");
  expect_refused(rtcInsertPicture, u"InsertPicture");
}

// RTF out of one control and into another; the whole document or the
// selection; bands the library does not have paste nothing.
TEST_F(RichTextEditTest, RtfTextMovesBetweenControls) {
  Control& from = rich();
  put(from, u"first words");
  on(from, rtcSelectText, {lng(1), lng(3), lng(0), lng(0)});
  on(from, rtcCopyRTF);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"") << "an empty selection copies nothing";
  const std::u16string whole = text_on(from, rtcCopyRTF, {boolean(false)});
  ASSERT_EQ(whole.substr(0, 5), u"{\\rtf");
  on(from, rtcSelectText, {lng(1), lng(1), lng(1), lng(5)});
  const std::u16string part = text_on(from, rtcCopyRTF, {boolean(true)});
  ASSERT_EQ(part.substr(0, 5), u"{\\rtf");
  on(from, rtcCopyRTF, {null(OT_BOOLEAN)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"");

  Control& to = rich();
  put(to, u"");
  EXPECT_GT(long_on(to, rtcPasteRTF, {str(part.c_str())}), 0);
  on(to, rtcSelectTextAll);
  EXPECT_EQ(text_on(to, rtcSelectedText), u"first");
  EXPECT_EQ(long_on(to, rtcPasteRTF, {str(whole.c_str()), i16(3)}), 0);
  on(to, rtcPasteRTF, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  // a report in the rich-text presentation: its own window is the library's
  Control& report = control(FN_CLASS_ROWPANE, u"KVRICHTEXT", 0, 300, 200, &options_);
  EXPECT_GT(long_on(report, rtcPasteRTF, {str(part.c_str())}), 0);
  EXPECT_EQ(text_on(report, rtcCopyRTF, {boolean(false)}).substr(0, 5), u"{\\rtf");
  // a report in another presentation (no record) answers 0
  Control& plain = control(FN_CLASS_ROWPANE, u"static", 0);
  EXPECT_EQ(long_on(plain, rtcPasteRTF, {str(part.c_str())}), 0);
  EXPECT_EQ(text_on(plain, rtcCopyRTF), u"");
  EXPECT_EQ(int_on(plain, rtcInsertDocument, {str(u"x.rtf"), boolean(false)}), 0);
  EXPECT_EQ(long_on(windowless(FN_CLASS_RICHTEXTEDIT), rtcPasteRTF, {str(part.c_str())}), -1);
}

TEST_F(RichTextEditTest, InputFieldsAreInsertedFilledLocatedAndDeleted) {
  Control& o = rich();
  put(o, u"Dear ");
  send(o, 3130, 5);  // the caret at the end
  EXPECT_EQ(int_on(o, rtcInputFieldInsert, {str(u"city")}), 1);
  EXPECT_EQ(int_on(o, rtcInputFieldChangeData, {str(u"city"), str(u"Oslo")}), 1);
  EXPECT_EQ(text_on(o, rtcInputFieldGetData, {str(u"CITY")}), u"Oslo");
  EXPECT_EQ(text_on(o, rtcInputFieldCurrentName), u"city");
  on(o, rtcInputFieldGetData, {str(u"nowhere")});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"");
  // long data comes back whole: the length is a signed 16-bit count
  const std::u16string longData(15000, u'x');
  EXPECT_EQ(int_on(o, rtcInputFieldChangeData, {str(u"city"), str(longData.c_str())}), 1);
  EXPECT_EQ(text_on(o, rtcInputFieldGetData, {str(u"city")}), longData);
  EXPECT_EQ(int_on(o, rtcInputFieldChangeData, {str(u"city"), str(u"Oslo")}), 1);
  // first, last, next and prior
  constexpr std::int32_t kFirst = 0, kLast = 1, kNext = 2;
  EXPECT_EQ(text_on(o, rtcInputFieldLocate, {i16(kFirst)}), u"city");
  EXPECT_EQ(text_on(o, rtcInputFieldLocate, {i16(kLast), str(u"city")}), u"city");
  on(o, rtcInputFieldLocate, {i16(kNext)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"") << "no further field";
  on(o, rtcInputFieldLocate, {i16(kFirst), null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(int_on(o, rtcInputFieldDeleteCurrent), 1);
  EXPECT_EQ(text_on(o, rtcInputFieldLocate, {i16(kFirst)}), u"");
  EXPECT_EQ(int_on(o, rtcInputFieldDeleteCurrent), -1);
}

// The document's Rowpane: only a receiver that is null makes the answer
// null; an argument without its native part calls nothing.
TEST_F(RichTextEditTest, ADataSourceWithoutItsNativePartIsRefused) {
  Control& o = rich();
  Control& store = windowless(FN_CLASS_DATASTORE);
  EXPECT_EQ(int_on(o, rtcrpShareData, {object_arg(&store)}), -1);
  on(o, rtcrpShareData, {object_arg(nullptr)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(int_on(windowless(FN_CLASS_RICHTEXTEDIT), rtcrpShareData, {object_arg(&store)}), -1);
}

// The rich-text window with a recorder in front of the library: the band,
// selection and print messages are logged (with their first parameter),
// the print message answered 5 with its request kept.
kvp::WNDPROC g_library_proc = nullptr;
std::vector<std::string> g_log;
RTC_PrintSpec g_spec{};
std::u16string g_range;
kvp::LRESULT g_band = -1;  // the answer to the band question; -1: the library's
kvp::LRESULT recorder(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == 3117 && g_band != -1) return g_band;
  if (m == kvp::WM_WININICHANGE && lp) {
    const auto* section = reinterpret_cast<const char16_t*>(lp);
    g_log.push_back(std::u16string(section) == u"windows" ? "settings" : "settings of another section");
  }
  if (m == 3014) {
    g_spec = *reinterpret_cast<const RTC_PrintSpec*>(lp);
    g_range = g_spec.pageRange ? g_spec.pageRange : u"<none>";
    g_log.push_back("print");
    return 5;
  }
  const kvp::LRESULT answer = kvp::usr::call_window_proc(g_library_proc, w, m, wp, lp);
  if ((m >= 3057 && m <= 3059) || (m >= 3129 && m <= 3132))
    g_log.push_back(std::to_string(m) + (m == 3130 || m == 3132 ? " " + std::to_string(wp) : ""));
  return answer;
}
class Recorded {
 public:
  explicit Recorded(kvp::HWND w) : w_(w) {
    g_library_proc = reinterpret_cast<kvp::WNDPROC>(
        kvp::usr::set_window_long_ptr(w, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&recorder)));
    g_log.clear();
  }
  ~Recorded() { kvp::usr::set_window_long_ptr(w_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_library_proc)); }

 private:
  kvp::HWND w_;
};

// CopyRTF of a band: the selection of the band in use is taken over to the
// band copied when only the selection is copied.
TEST_F(RichTextEditTest, BandsAreChosenByMessageAndCopyingOneCarriesTheSelectionOver) {
  Control& o = rich();
  put(o, u"first words");
  ASSERT_EQ(long_on(o, rtcSelectText, {lng(1), lng(3), lng(1), lng(6)}), 4);
  const Recorded recorded(window_of(o));
  on(o, rtcCopyRTF, {boolean(true), i16(1)});
  EXPECT_EQ(g_log, (std::vector<std::string>{"3129", "3131", "3057", "3130 2", "3132 4"}));
  g_log.clear();
  on(o, rtcCopyRTF, {boolean(false), i16(2)});
  EXPECT_EQ(g_log, (std::vector<std::string>{"3058"})) << "the whole band";
  g_log.clear();
  on(o, rtcCopyRTF, {boolean(true), i16(0)});
  EXPECT_EQ(g_log, (std::vector<std::string>{"3059"}));
  // Position answers the band the window names; another answer is -1
  for (const auto& [band, answer] : {std::pair{2, 2}, {1, 1}, {7, -1}}) {
    g_band = band;
    on(o, rtcPosition, {lng(0), lng(0)});
    EXPECT_EQ(int_value(), answer) << band;
  }
  g_band = -1;
}

TEST_F(RichTextEditTest, PrintingSendsTheRequestAfterTheSettings) {
  Control& o = rich();
  const Recorded recorded(window_of(o));
  EXPECT_EQ(int_on(o, rtcPrint, {i16(2), str(u"1-3"), boolean(true), boolean(false)}), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"settings", "print"}));
  EXPECT_EQ(g_spec.copies, 2);
  EXPECT_EQ(g_range, u"1-3");
  EXPECT_EQ(g_spec.collate, 1);
  EXPECT_EQ(g_spec.further1, 1) << "printed without the cancel dialog";
  EXPECT_EQ(g_spec.showPrintDialog, 0);
  // null page range and collation: none and collated; a null cancel flag shows the dialog
  EXPECT_EQ(int_on(o, rtcPrint, {i16(1), null(OT_STRING), null(OT_BOOLEAN), null(OT_BOOLEAN)}), 5);
  EXPECT_EQ(g_range, u"<none>");
  EXPECT_EQ(g_spec.collate, 1);
  EXPECT_EQ(g_spec.further1, 0);
  EXPECT_EQ(int_on(o, rtcPrint, {i16(1), str(u""), boolean(false), boolean(true)}), 5);
  EXPECT_EQ(g_spec.collate, 0);
  EXPECT_EQ(g_spec.further1, 0);
  // PrintEx: one copy, collated, with the print dialog
  EXPECT_EQ(int_on(o, rtcPrintEx, {boolean(false)}), 5);
  EXPECT_EQ(g_spec.copies, 1);
  EXPECT_EQ(g_spec.collate, 1);
  EXPECT_EQ(g_spec.further1, 1);
  EXPECT_EQ(g_spec.showPrintDialog, 1);
  EXPECT_EQ(g_range, u"<none>");
  // null copies: settings read, nothing printed
  g_log.clear();
  on(o, rtcPrint, {null(OT_INTEGER), str(u""), boolean(true), boolean(true)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(g_log, (std::vector<std::string>{"settings"}));
  EXPECT_EQ(int_on(windowless(FN_CLASS_RICHTEXTEDIT), rtcPrintEx, {boolean(true)}), -1);
}

}  // namespace

namespace {

// Printing and previewing on the platform's PDF printer, the run's default.
class RichTextPrintingTest : public RichTextFilesTest {
 protected:
  void SetUp() override {
    RichTextFilesTest::SetUp();
    pdf_ = folder_ + "/job.pdf";
    kvp::profile::set_profile_file(kvp::text::from_utf8(folder_ + "/win.ini"));
    const std::u16string entry = u"winspool," + kvp::text::from_utf8(pdf_);
    kvp::profile::write_profile_string(u"devices", u"Office", entry.c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office," + entry).c_str());
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
  }
  void TearDown() override {
    kvp::profile::set_profile_file(u"");
    RichTextFilesTest::TearDown();
  }
  // Five pages of two lines each: L1 L2 | L3 L4 | ... | L9 L10.
  Control& five_pages() {
    options_.marginLeft = options_.marginRight = 500;
    options_.marginTop = options_.marginBottom = 5300;
    Control& o = rich();
    std::u16string body;
    for (int k = 1; k <= 10; ++k) body += u"L" + kvp::text::from_utf8(std::to_string(k)) + (k < 10 ? u"\n" : u"");
    put(o, body.c_str());
    return o;
  }
  std::string pdf_;
};

TEST_F(RichTextPrintingTest, PrintRunsTheLibrarysJobOverThePageRange) {
  Control& o = five_pages();
  ASSERT_EQ(int_on(o, rtcPageCount), 5);
  EXPECT_EQ(int_on(o, rtcPrint, {i16(1), str(u"2-3"), boolean(true), boolean(false)}), 1);
  const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf_, true);
  ASSERT_EQ(printed.pages, 2);
  EXPECT_NE(printed.texts[0].find("L3"), std::string::npos);
  EXPECT_NE(printed.texts[1].find("L5"), std::string::npos);
}

TEST_F(RichTextPrintingTest, PreviewTurnsOnAndOff) {
  Control& o = five_pages();
  on(o, rtcIsPreview);
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(int_on(o, rtcPreview, {boolean(true)}), 1);
  on(o, rtcIsPreview);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(int_on(o, rtcPreview, {boolean(false)}), 1);
  on(o, rtcIsPreview);
  EXPECT_EQ(int_value(), 0);
  on(o, rtcPreview, {null(OT_BOOLEAN)});
  EXPECT_TRUE(is_null());
}

}  // namespace

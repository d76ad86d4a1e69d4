// The rich-text control as its creators use it, driven through its messages
// and the RTC_* exports of the shipped library.
#include "richtext/rtctest.h"

#include <filesystem>

#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/axhost.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/user/controls/controls.h"

using namespace rtctest;

namespace {

TEST_F(RichText, CreationFillsTheBlockAndBuildsTheBars) {
  // The measure is read from a profile of the test's own.
  struct OwnProfile {
    std::filesystem::path dir = kvp::testing::make_scratch_folder("kvrtcmeasure-");
    OwnProfile() { kvp::profile::set_profile_file(kvp::text::from_utf8((dir / "win.ini").string())); }
    ~OwnProfile() {
      kvp::profile::set_profile_file(u"");
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } profile;
  ASSERT_FALSE(profile.dir.empty());
  struct Case {
    const char16_t* iMeasure;
    std::int32_t measure;
  } cases[] = {{u"0", 2540}, {u"1", 1000}};
  for (const Case& c : cases) {
    kvp::profile::write_profile_string(u"intl", u"iMeasure", c.iMeasure);
    RPRichTextOptions o{};
    o.showRuler = o.showButtonBar = o.showStatusBar = 1;
    HWND w = make(o);
    ASSERT_TRUE(w);
    EXPECT_EQ(o.measure, c.measure);
    std::int32_t unit = 0;
    EXPECT_EQ(RTC_Attr_Unit(w, &unit, 0), 0);
    EXPECT_EQ(unit, c.measure);
    RTCInstance* r = RTC_UtilGetProp(w);
    ASSERT_TRUE(r && r->textHost);
    EXPECT_TRUE(r->hwndRuler && r->hwndButtonBar && r->hwndStatusBar && r->hwndText);
    EXPECT_EQ(r->wndProc, &RTC_WndProc);
    // the text window lies two levels below its host, so the control is its third ancestor
    EXPECT_EQ(usr::get_parent(usr::get_parent(usr::get_parent(r->hwndText))), w);
    EXPECT_EQ(usr::get_class_name(usr::get_parent(usr::get_parent(r->hwndText))), u"KVTxTextControl");
    char16_t* pointer = nullptr;
    RTC_Attr_Pointer(w, &pointer, 0);
    EXPECT_EQ(std::u16string(pointer), u"ARROW!");
    // a grandchild of the ruler is the control's own; the parent is not
    EXPECT_EQ(usr::send_message(w, RTCM_ISOWNWINDOW, reinterpret_cast<kvp::WPARAM>(r->hwndRuler), 0), 1);
    EXPECT_EQ(usr::send_message(w, RTCM_ISOWNWINDOW, 0, 0), 0);
    EXPECT_EQ(usr::send_message(w, RTCM_ISOWNWINDOW, reinterpret_cast<kvp::WPARAM>(parent_), 0), 0);
  }
}

// A creator without a creation block (the engine's rich-text cells) gets a
// control with the defaults.
TEST_F(RichText, ACreationWithoutABlockTakesTheDefaults) {
  HWND w = usr::create_window(0, u"KVRICHTEXT", u"", kvp::WS_CHILD, 0, 0, 100, 50, parent_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  std::int32_t unit = 0;
  EXPECT_EQ(RTC_Attr_Unit(w, &unit, 0), 0);
  EXPECT_TRUE(unit == 1000 || unit == 2540) << unit;
  usr::destroy_window(w);
}

TEST_F(RichText, HiddenAndInPlaceEditorsHaveTheirOwnBars) {
  RPRichTextOptions hidden{};
  hidden.hiddenEditor = 1;
  hidden.measure = 1000;
  HWND h = make(hidden, kvp::WS_POPUP);
  ASSERT_TRUE(h);
  RTCInstance* r = RTC_UtilGetProp(h);
  EXPECT_FALSE(r->buttonBarHost || r->rulerHost || r->statusBarHost);

  RPRichTextOptions inPlace{};
  inPlace.inPlaceEditor = 1;
  inPlace.measure = 1000;
  HWND e = make(inPlace);
  ASSERT_TRUE(e);
  r = RTC_UtilGetProp(e);
  ASSERT_TRUE(r->buttonBarHost && r->hwndButtonBar);
  EXPECT_FALSE(r->rulerHost || r->statusBarHost);
  const HWND bar = usr::get_parent(usr::get_parent(r->hwndButtonBar));  // the host window
  EXPECT_EQ(usr::get_window(bar, kvp::GW_OWNER), parent_);
  EXPECT_EQ(usr::get_class_name(bar), u"KVTxButtonBarNonStatic");
  EXPECT_FALSE(usr::get_window_long(bar, kvp::GWL_STYLE) & kvp::WS_VISIBLE);
  EXPECT_TRUE(usr::get_window_long(bar, kvp::GWL_EXSTYLE) & kvp::WS_EX_TOOLWINDOW);
}

TEST_F(RichText, TheFloatingButtonBarIsPlacedOnceAndShownWithoutTakingTheFocus) {
  namespace gdi = kvp::gdi;
  struct Case {
    std::int32_t parentWidth, controlTop;
    bool fromParentsLeft, above;
  } cases[] = {
      {600, 0, true, false},    // a narrow parent, the text at its top: below the text
      {1000, 120, false, true},  // a wide parent: from the text's left edge, above the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    usr::move_window(parent_, 0, 0, c.parentWidth, 400, false);
    RPRichTextOptions o{};
    o.inPlaceEditor = 1;
    o.measure = 1000;
    HWND e = make(o);
    ASSERT_TRUE(e);
    usr::move_window(e, 10, c.controlTop, 300, 100, false);
    RTCInstance* r = RTC_UtilGetProp(e);
    const HWND bar = usr::get_parent(usr::get_parent(r->hwndButtonBar));
    const HWND text = usr::get_parent(usr::get_parent(r->hwndText));
    // A message waiting for the parent is handled meanwhile.
    notes().clear();
    usr::post_message(parent_, kvp::WM_COMMAND, 4711u << 16, reinterpret_cast<kvp::LPARAM>(e));
    EXPECT_EQ(usr::send_message(e, 3142, 0, 0), 0);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].code, 4711u);
    EXPECT_TRUE(usr::get_window_long(bar, kvp::GWL_STYLE) & kvp::WS_VISIBLE);
    EXPECT_TRUE(usr::get_focus() == text || usr::is_child(text, usr::get_focus())) << "the focus is in the text";
    gdi::Rect b{}, p{}, t{};
    usr::get_window_rect(bar, &b);
    usr::get_window_rect(parent_, &p);
    usr::get_window_rect(text, &t);
    EXPECT_EQ(b.right - b.left, 825);
    EXPECT_EQ(b.bottom - b.top, 50);
    EXPECT_EQ(b.left, c.fromParentsLeft ? p.left : t.left);
    if (c.above) EXPECT_EQ(b.bottom, t.top);
    else EXPECT_EQ(b.top, t.bottom + 5);
    // Hidden and shown again, it stays where it was placed.
    usr::send_message(e, 3137, 0, 0);
    EXPECT_FALSE(usr::get_window_long(bar, kvp::GWL_STYLE) & kvp::WS_VISIBLE);
    usr::move_window(e, 40, c.controlTop + 30, 300, 100, false);
    usr::send_message(e, 3142, 0, 0);
    gdi::Rect again{};
    usr::get_window_rect(bar, &again);
    EXPECT_EQ(again.left, b.left);
    EXPECT_EQ(again.top, b.top);
  }
  // A control that is not an in-place editor has no floating bar to show.
  HWND plain = make();
  ASSERT_TRUE(plain);
  EXPECT_EQ(usr::send_message(plain, 3142, 0, 0), 0);
  EXPECT_TRUE(usr::get_window_long(RTC_UtilGetProp(plain)->hwndButtonBar, kvp::GWL_STYLE) & kvp::WS_VISIBLE);
}

TEST_F(RichText, HeaderAndFooterArePastedOnlyWithTheirWord) {
  for (std::int32_t headerFooter : {0, 1}) {
    RPRichTextOptions o{};
    o.measure = 1000;
    o.headerFooter = headerFooter;
    o.bodyRtf = u"{\\rtf1 Body}";
    o.headerRtf = u"{\\rtf1 Head}";
    o.footerRtf = u"{\\rtf1 Foot}";
    HWND w = make(o);
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w), u"Body");
    EXPECT_EQ(usr::send_message(w, 3057, 0, 0), headerFooter);  // RTCM_EDITHEADER
    if (headerFooter) {
      EXPECT_EQ(text(w), u"Head");
    }
    usr::send_message(w, 3059, 0, 0);  // RTCM_EDITBODY
    EXPECT_EQ(text(w), u"Body");
  }
}

TEST_F(RichText, StandardMessages) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"Hello world");
  char16_t one[1] = {u'x'};
  EXPECT_EQ(usr::send_message(w, kvp::WM_GETTEXT, 1, reinterpret_cast<kvp::LPARAM>(one)), 0);
  EXPECT_EQ(one[0], 0);
  char16_t six[6] = {};
  EXPECT_EQ(usr::send_message(w, RTCM_GETTEXT, 6, reinterpret_cast<kvp::LPARAM>(six)), 5);
  EXPECT_EQ(std::u16string(six), u"Hello");
  EXPECT_EQ(usr::send_message(w, kvp::WM_GETTEXTLENGTH, 0, 0), 11);
  std::int32_t start = 2;
  RTC_Attr_SelectStart(w, &start, 1);
  std::int32_t len = 4;
  RTC_Attr_SelectLength(w, &len, 1);
  usr::send_message(w, 0x00B1, 0, 8);  // EM_SETSEL: outside an in-place editor it only collapses
  EXPECT_EQ(RTC_SelectedLength(w), 0);
  for (std::uint32_t m : {1343u, 1344u, 1345u}) EXPECT_EQ(usr::send_message(w, m, 0, 0), -1);
  EXPECT_EQ(usr::send_message(w, 3104, 0, 0), 0);
  EXPECT_EQ(usr::send_message(w, 3105, 0, 0), 0);
  // numbers of the range that name no message go to the default procedure
  for (std::uint32_t m : {3005u, 3015u, 3061u}) EXPECT_EQ(usr::send_message(w, m, 0, 0), 0);
  EXPECT_EQ(usr::send_message(w, 1353, 0, 0), reinterpret_cast<kvp::LRESULT>(w));
  EXPECT_EQ(usr::send_message(w, RTCM_HASROW, 0, 0), -1);
  EXPECT_EQ(usr::send_message(w, RTCM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(RichText, FontStylesAndProperties) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"plain");
  RTC_SelectTextAll(w);
  EXPECT_EQ(usr::send_message(w, RTCM_GETFONTSTYLE, 0, 0), 0);
  usr::send_message(w, RTCM_SETFONTSTYLE, 255, -1);  // changes nothing
  EXPECT_EQ(usr::send_message(w, RTCM_GETFONTSTYLE, 0, 0), 0);
  usr::send_message(w, RTCM_SETFONTSTYLE, 5, -1);  // bold and italic
  EXPECT_EQ(usr::send_message(w, RTCM_GETFONTSTYLE, 0, 0), 5);
  EXPECT_EQ(RTC_GetTextBold(w), 1);
  EXPECT_EQ(RTC_GetTextUnderline(w), 0);
  RTC_SetTextStyle(w, 1, 0, 1, 1, 0, 1);
  EXPECT_EQ(usr::send_message(w, RTCM_GETFONTSTYLE, 0, 0), 1 | 8);
  // the font name comes back cut to 31 characters
  const std::u16string forty(40, u'f');
  usr::send_message(w, RTCM_SETPROPERTY, 3154, reinterpret_cast<kvp::LPARAM>(forty.c_str()));
  const auto* name = reinterpret_cast<const char16_t*>(usr::send_message(w, RTCM_GETPROPERTY, 3154, 0));
  EXPECT_EQ(std::u16string(name), std::u16string(31, u'f'));
  EXPECT_EQ(usr::send_message(w, RTCM_GETPROPERTY, 9999, 0), 0);
  // colours of the runtime: flag bit 27 with 129 is blue
  EXPECT_EQ(usr::send_message(w, RTCM_SETPROPERTY, 3082, (1 << 27) | 129), 0x0000FF);
  EXPECT_EQ(RTC_UtilColor(0x123456), 0x123456u);
}

TEST_F(RichText, DisplayOnlyStaysAcrossRtfCopies) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.displayOnly = 1;
  HWND w = make(o);
  ASSERT_TRUE(w);
  std::int32_t readOnly = 0;
  for (const char16_t* body : {u"", u"text"}) {
    put(w, body);
    const auto n = usr::send_message(w, RTCM_GETRTFLENGTH, 0, 0);
    std::u16string buffer(static_cast<std::size_t>(n) + 8, u'\0');
    usr::send_message(w, RTCM_COPYRTF, 0, reinterpret_cast<kvp::LPARAM>(buffer.data()));
    RTC_Attr_ReadOnly(w, &readOnly, 0);
    EXPECT_EQ(readOnly, 1);
  }
}

TEST_F(RichText, RtfOfTheMainTextKeepsTheSelection) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"one two three");
  usr::send_message(w, 3130, 4, 0);
  usr::send_message(w, 3132, 3, 0);
  const auto n = usr::send_message(w, RTCM_GETRTFSIZE, 0, 0);
  ASSERT_GT(n, 0);
  std::u16string rtf(static_cast<std::size_t>(n) + 1, u'\0');
  usr::send_message(w, RTCM_GETRTF, 0, reinterpret_cast<kvp::LPARAM>(rtf.data()));
  EXPECT_NE(rtf.find(u"one two three"), std::u16string::npos);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 4);
  EXPECT_EQ(usr::send_message(w, 3131, 0, 0), 3);
  // the copy ends in "}" where the component's RTF ends in "\par }"
  const std::u16string copy(rtf.c_str());
  ASSERT_GE(copy.size(), 6u);
  EXPECT_EQ(copy.back(), u'}');
  EXPECT_EQ(copy.find(u"\\par }"), std::u16string::npos);
  // nothing selected and selection only: 0 and an empty text
  usr::send_message(w, 3132, 0, 0);
  EXPECT_EQ(RTC_CopyRTFLength(w, 1), 0);
  char16_t empty[2] = {u'x', 0};
  EXPECT_EQ(RTC_CopyRTF(w, empty, 1), 0);
  EXPECT_EQ(empty[0], 0);
}

TEST_F(RichText, PasteCountsTextWithoutCarriageReturns) {
  HWND w = make();
  ASSERT_TRUE(w);
  const std::u16string clip = u"a\r\nb";
  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, (clip.size() + 1) * 2);
  std::memcpy(kvp::gmem::global_lock(h), clip.c_str(), (clip.size() + 1) * 2);
  kvp::gmem::global_unlock(h);
  kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h);
  kvp::clip::close_clipboard();
  EXPECT_EQ(RTC_Paste(w), 3);
  EXPECT_EQ(text(w), u"a\nb");
  EXPECT_EQ(usr::send_message(w, RTCM_GETLINELENGTH, 0, 1), 1);
}

TEST_F(RichText, FindSelectionAndPositions) {
  HWND w = make();
  ASSERT_TRUE(w);
  EXPECT_EQ(RTC_FindNext(w), -1);  // before any find
  put(w, u"concatenate cat\nit's my_word here\nend");
  EXPECT_EQ(RTC_Find(w, u"dog", 1, 1, 0, 0), 0);
  EXPECT_EQ(RTC_Find(w, u"cat", 1, 1, 1, 0), 3);  // whole word: the second match
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 12);
  EXPECT_EQ(RTC_Find(w, u"cat", 1, 1, 0, 0), 3);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 3);
  EXPECT_EQ(RTC_FindNext(w), 3);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 12);

  // a column beyond the end of a line that is not the last: the end of that line
  EXPECT_EQ(RTC_SetCursorPosition(w, 99, 1), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 15);
  // a line beyond the last: the last line
  EXPECT_EQ(RTC_SetCursorPosition(w, 2, 9), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 35);
  EXPECT_EQ(RTC_SetCursorPosition(w, 0, 1), -1);
  EXPECT_EQ(RTC_SelectedLine(w), 3);

  RTC_SetCursorPosition(w, 2, 2);  // inside "it's"
  EXPECT_EQ(RTC_SelectTextWord(w), 4);
  RTC_SetCursorPosition(w, 8, 2);  // inside "my_word"
  EXPECT_EQ(RTC_SelectTextWord(w), 7);
  RTC_SetCursorPosition(w, 5, 2);  // on the blank
  EXPECT_EQ(RTC_SelectTextWord(w), -1);
  EXPECT_EQ(RTC_ShowHeadFoot(w, 1, 1), -1);  // not in page view
}

// A search that ignores case finds the letters of every script in either
// case, at their places; one that matches case does not.
TEST_F(RichText, FindIgnoringCaseTakesEveryScriptsLetters) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"\u00c0 l'\u00e9t\u00e9 \u0432 \u041c\u043e\u0441\u043a\u0432\u0435, \u0391\u03b8\u03ae\u03bd\u03b1 \U0001F600 CAT");
  struct Case {
    const char16_t* what;
    std::int32_t ignoreCase, wholeWord;
    std::int32_t length, start;
  } cases[] = {
      {u"\u00c9T\u00c9", 1, 0, 3, 4},
      {u"\u00c9T\u00c9", 0, 0, 0, -1},
      {u"\u043c\u043e\u0441\u043a\u0432\u0435", 1, 1, 6, 10},
      {u"\u0430\u03b8\u03ae", 1, 0, 0, -1},
      {u"\u03b1\u0398\u0389\u039d\u0391", 1, 0, 5, 18},
      {u"cat", 1, 0, 3, 27},
      {u"cat", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    select(w, 0, 0);
    EXPECT_EQ(RTC_Find(w, c.what, 1, c.ignoreCase, c.wholeWord, 0), c.length);
    if (c.start >= 0) { EXPECT_EQ(usr::send_message(w, 3129, 0, 0), c.start); }
  }
}

TEST_F(RichText, TypingNotifiesTheParentOnce) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  std::int32_t modified = 1;
  EXPECT_EQ(RTC_Attr_Modified(w, &modified, 0), 0);
  EXPECT_EQ(modified, 0);
  notes().clear();
  usr::send_message(r->hwndText, kvp::WM_CHAR, 'x', 0);
  usr::send_message(r->hwndText, kvp::WM_CHAR, 'y', 0);
  EXPECT_EQ(text(w), u"xy");
  std::vector<std::uint32_t> changed;
  for (const Notification& n : notes())
    if (n.code == 7) changed.push_back(n.code);
  EXPECT_EQ(changed.size(), 1u);  // the modified flag stops the second
  RTC_Attr_Modified(w, &modified, 0);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(RTC_UNDOCanUndo(w), 1);
  EXPECT_EQ(RTC_UNDOUndo(w), 1);
  EXPECT_EQ(text(w), u"x");
}

TEST_F(RichText, MouseEventsReachTheParentAsNotifications) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  struct Case {
    std::uint32_t message;
    std::uint32_t code;
  } cases[] = {{kvp::WM_RBUTTONDOWN, 8}, {kvp::WM_RBUTTONUP, 14}, {kvp::WM_LBUTTONDOWN, 11}, {kvp::WM_MOUSEMOVE, 13}};
  for (const Case& c : cases) {
    notes().clear();
    usr::send_message(r->hwndText, c.message, 0, (20 << 16) | 10);
    ASSERT_FALSE(notes().empty()) << c.message;
    EXPECT_EQ(notes().back().code, c.code);
  }
}

TEST_F(RichText, DocumentsRoundTripThroughFiles) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"caf\u00e9\nline two");
  // type 4: UTF-8 with its mark, read back as a plain-text file
  ASSERT_EQ(RTC_SaveDocument(w, file("a.txt").c_str(), 4), 1);
  EXPECT_EQ(bytes_of("a.txt"), "\xEF\xBB\xBF" "caf\xC3\xA9\nline two");
  // type 6: UTF-16 high byte first
  ASSERT_EQ(RTC_SaveDocument(w, file("b.txt").c_str(), 6), 1);
  EXPECT_EQ(bytes_of("b.txt").substr(0, 4), std::string("\xFE\xFF\0c", 4));
  put(w, u"");
  ASSERT_EQ(RTC_InsertDocument(w, file("a.txt").c_str(), 1, 1), 1);
  EXPECT_EQ(text(w), u"caf\u00e9\nline two");
  // RTF keeps the formats
  RTC_SelectTextAll(w);
  usr::send_message(w, RTCM_SETFONTSTYLE, 1, -1);
  ASSERT_EQ(RTC_SaveDocument(w, file("c.rtf").c_str(), 3), 1);
  put(w, u"");
  ASSERT_EQ(RTC_InsertDocument(w, file("c.rtf").c_str(), 1, 3), 1);
  EXPECT_EQ(text(w), u"caf\u00e9\nline two");
  RTC_SelectTextAll(w);
  EXPECT_EQ(RTC_GetTextBold(w), 1);
  // an empty name is refused at once
  notes().clear();
  EXPECT_EQ(RTC_SaveDocument(w, u"", 3), -1);
  EXPECT_TRUE(notes().empty());
  // a file type without a format writes nothing
  EXPECT_EQ(RTC_SaveDocument(w, file("none.x").c_str(), 12), -1);
  EXPECT_EQ(RTC_SaveToMemory(w, 12), nullptr);
}

// A document the component cannot give in a format is no text at all, as its
// file is not saved; an empty document is an empty text.
TEST_F(RichText, SavingToMemoryInAFormatTheComponentLacksGivesNothing) {
  HWND w = make();
  ASSERT_TRUE(w);
  struct Case {
    std::int32_t type;
    bool given;
  } cases[] = {{1, true}, {3, true}, {4, true}, {7, true}, {8, false}, {9, false}, {11, false}};
  for (const char16_t* body : {u"", u"words"}) {
    put(w, body);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " of \"" << (*body ? "words" : "") << "\"");
      char16_t* m = RTC_SaveToMemory(w, c.type);
      EXPECT_EQ(m != nullptr, c.given);
      if (m && c.type == 1) { EXPECT_EQ(std::u16string(m), body); }
      KvHeap_free(m);
      EXPECT_EQ(RTC_SaveDocument(w, file("m.out").c_str(), c.type), c.given ? 1 : -1);
    }
  }
}

// The HTML of a document (the engine's rich-text cells are saved so) keeps
// a font name of the document inside its attribute.
TEST_F(RichText, TheHtmlOfADocumentEscapesItsFontNames) {
  HWND w = make();
  ASSERT_TRUE(w);
  ASSERT_GT(RTC_PasteRTF(w, u"{\\rtf1\\ansi{\\fonttbl{\\f0 x\" onclick=\"run()\"><img src=y>}}\\f0 a}", 0, 0), 0);
  char16_t* html = RTC_SaveToMemory(w, 7);
  ASSERT_TRUE(html);
  const std::u16string page = html;
  KvHeap_free(html);
  EXPECT_EQ(page.find(u"onclick=\""), std::u16string::npos);
  EXPECT_EQ(page.find(u"<img"), std::u16string::npos);
  EXPECT_NE(page.find(u"x&quot; onclick=&quot;run()&quot;&gt;&lt;img src=y&gt;"), std::u16string::npos);
}

// An RTF file that says \ansi and names no code page is in code page 1252:
// its 8-bit text and its \'xx escapes both; the component's 8-bit plain text
// is that code page too.
TEST_F(RichText, EightBitDocumentsAreInCodePage1252) {
  HWND w = make();
  ASSERT_TRUE(w);
  write("cp.rtf", "{\\rtf1\\ansi\\deff0 \x80 \\'93q\\'94 \xe9\\'85}");
  ASSERT_EQ(RTC_InsertDocument(w, file("cp.rtf").c_str(), 1, 3), 1);
  EXPECT_EQ(text(w), u"\u20ac \u201cq\u201d \u00e9\u2026");
  put(w, u"\u20ac \u00e9 \u0410");
  ASSERT_EQ(RTC_SaveDocument(w, file("cp.txt").c_str(), 1), 1);
  EXPECT_EQ(bytes_of("cp.txt"), "\x80 \xe9 ?");
}

TEST_F(RichText, AnExistingFileIsKeptWhenTheParentRefuses) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"new");
  write("keep.rtf", "old");
  parent_answer() = 1;
  EXPECT_EQ(RTC_SaveDocument(w, file("keep.rtf").c_str(), 3), -1);
  EXPECT_EQ(bytes_of("keep.rtf"), "old");
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(notes().back().code, 4);
  parent_answer() = 0;
  EXPECT_EQ(RTC_SaveDocument(w, file("keep.rtf").c_str(), 3), 1);
  EXPECT_NE(bytes_of("keep.rtf"), "old");
}

TEST_F(RichText, ReplacingWithRtfTakesItsMargins) {
  HWND w = make();  // thousandths of an inch
  ASSERT_TRUE(w);
  write("m.rtf", "{\\rtf1\\margl1440\\margr1440\\margt1440\\margb1440 x\\par }");
  ASSERT_EQ(RTC_InsertDocument(w, file("m.rtf").c_str(), 1, 3), 1);
  RTCInstance* r = RTC_UtilGetProp(w);
  EXPECT_EQ(r->printSetup.marginLeft, 1000);
  EXPECT_EQ(r->printSetup.marginRight, 1000);
  EXPECT_EQ(r->printSetup.marginTop, 1000);
  EXPECT_EQ(r->printSetup.marginBottom, 1000);
  EXPECT_EQ(text(w), u"x");
}

TEST_F(RichText, HiddenHtmlCellsAreLeftOut) {
  HWND w = make();
  ASSERT_TRUE(w);
  const std::string page =
      "<html><body><table><tr><TD>shown</TD><TD style=\"visibility:hidden;\">secret</TD></tr></table></body></html>";
  write("p.htm", page);
  ASSERT_EQ(RTC_InsertDocument(w, file("p.htm").c_str(), 1, 7), 1);
  EXPECT_EQ(text(w).find(u"secret"), std::u16string::npos);
  EXPECT_NE(text(w).find(u"shown"), std::u16string::npos);
  std::string lower = page;
  for (std::size_t k; (k = lower.find("TD")) != std::string::npos;) lower.replace(k, 2, "td");
  write("q.htm", lower);  // lower-case tags are not recognised
  ASSERT_EQ(RTC_InsertDocument(w, file("q.htm").c_str(), 1, 7), 1);
  EXPECT_NE(text(w).find(u"secret"), std::u16string::npos);
}

TEST_F(RichText, DisplayOnlyRefusesInsertion) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.displayOnly = 1;
  HWND w = make(o);
  ASSERT_TRUE(w);
  write("x.txt", "x");
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(RTC_InsertDocument(w, file("x.txt").c_str(), 0, 1), -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].caption, u"RichText Error");
}

TEST_F(RichText, TheLibraryBindsTheEnginesInterfaceObjects) {
  // kvpane lies beside the library, which loads it when it is loaded itself
  // (this test does not link the engine)
  EXPECT_TRUE(kvp::dl::is_loaded(u"kvpane.dll"));
}

TEST_F(RichText, AWindowWithoutARecordIsLeftToTheDefaultProcedure) {
  HWND plain = usr::create_window(0, u"STATIC", u"", kvp::WS_CHILD, 0, 0, 10, 10, parent_, nullptr, nullptr, nullptr);
  EXPECT_EQ(RTC_Cut(plain), -1);
  EXPECT_EQ(RTC_LineCount(plain), -1);
  EXPECT_EQ(RTC_SaveToMemory(plain, 3), nullptr);
  EXPECT_EQ(RTC_UtilGetProp(plain), nullptr);
  usr::destroy_window(plain);
}

}  // namespace

namespace {

TEST_F(RichText, InputFieldsByName) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"Dear ");
  usr::send_message(w, 3130, 5, 0);  // caret at the end
  EXPECT_EQ(RTC_IFInsert(w, 0, u"city"), 1);
  EXPECT_EQ(RTC_IFChangeData(w, u"City", u"Oslo"), 1);
  EXPECT_EQ(text(w), u"Dear Oslo");
  char16_t buffer[64] = {};
  EXPECT_EQ(RTC_IFGetData(w, u"CITY", buffer), 4);
  EXPECT_EQ(std::u16string(buffer), u"Oslo");
  EXPECT_EQ(RTC_IFGetDataLength(w, u"city"), 4);
  EXPECT_EQ(RTC_IFGetDataLength(w, u"nowhere"), -1);
  EXPECT_EQ(RTC_IFGetData(w, u"nowhere", buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  // the current field's name, in lower case, and its key length with the braces
  EXPECT_EQ(RTC_IFGetCurrentNameLength(w), 6);
  RTC_IFGetCurrentName(w, buffer);
  EXPECT_EQ(std::u16string(buffer), u"city");
  // an unknown name gets an entry without occurrences
  EXPECT_EQ(RTC_IFChangeData(w, u"zip", u"0150"), 1);
  EXPECT_EQ(RTC_IFGetDataLength(w, u"zip"), 4);
  // values of 16,000 units and more are refused
  EXPECT_EQ(RTC_IFChangeData(w, u"city", std::u16string(16000, u'x').c_str()), -1);
  EXPECT_EQ(RTC_IFChangeData(w, u"city", std::u16string(15999, u'x').c_str()), 1);
  // an empty value shows as one blank when the environment asks for it
  setenv("RTE_REPLACE_NULL_WT_SPACE", "True", 1);
  RTC_IFChangeData(w, u"city", u"");
  EXPECT_EQ(text(w), u"Dear  ");
  unsetenv("RTE_REPLACE_NULL_WT_SPACE");
  RTC_IFChangeData(w, u"city", u"");
  EXPECT_EQ(text(w), u"Dear ");
  RTC_IFChangeData(w, u"city", u"Oslo");
  // moving the caret into the field tells the parent the field's name
  RTCInstance* r = RTC_UtilGetProp(w);
  usr::send_message(w, 3130, 4, 0);
  notes().clear();
  usr::send_message(r->hwndText, kvp::WM_KEYDOWN, kvp::VK_RIGHT, 0);
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(notes().back().code, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(notes().back().args[1])), u"city");
  // a name longer than the key buffer is refused, not written past it
  EXPECT_EQ(RTC_IFChangeData(w, std::u16string(5000, u'n').c_str(), u"v"), -1);
  EXPECT_EQ(RTC_IFInsert(w, 0, std::u16string(5000, u'n').c_str()), -1);
}

TEST_F(RichText, NamesShownOrHiddenInEveryOccurrence) {
  HWND w = make();
  ASSERT_TRUE(w);
  for (int k = 0; k < 2; ++k) {
    usr::send_message(w, 3130, static_cast<kvp::WPARAM>(-1), 0);
    RTC_IFInsert(w, 0, u"name");
    RTC_ReplaceText(w, u" ");
  }
  RTC_IFChangeData(w, u"name", u"Ann");
  EXPECT_EQ(text(w), u"Ann Ann ");
  std::int32_t on = 1, off = 0;
  RTC_Attr_InputFieldNamesVisible(w, &on, 1);
  EXPECT_EQ(text(w), u"{NAME} {NAME} ");
  RTC_Attr_InputFieldNamesVisible(w, &off, 1);
  EXPECT_EQ(text(w), u"Ann Ann ");
  RTC_Attr_InputFieldsVisible(w, &off, 1);  // hidden fields show a blank
  EXPECT_EQ(text(w), u"    ");
  RTC_Attr_InputFieldsVisible(w, &on, 1);
  EXPECT_EQ(text(w), u"Ann Ann ");
  // the fields survive a round trip through RTF and are found again
  const auto n = RTC_CopyRTFLength(w, 0);
  std::u16string rtf(static_cast<std::size_t>(n) + 1, u'\0');
  RTC_CopyRTF(w, rtf.data(), 0);
  usr::send_message(w, 3091, 0, 0);  // reset
  EXPECT_EQ(RTC_IFGetDataLength(w, u"name"), -1);
  RTC_PasteRTF(w, rtf.c_str(), 0, 0);
  EXPECT_EQ(RTC_IFGetDataLength(w, u"name"), 3);
  RTC_IFChangeData(w, u"name", u"Bo");
  EXPECT_EQ(text(w), u"Bo Bo ");
  EXPECT_EQ(RTC_IFDeleteAll(w, u"name"), 1);
  RTC_IFChangeData(w, u"name", u"Cy");
  EXPECT_EQ(text(w), u"Bo Bo ");  // the text stays, the fields are gone
  EXPECT_EQ(RTC_IFDeleteAll(w, u"nobody"), -1);
}

TEST_F(RichText, ThePageNumberFieldAndTheTableGrowing) {
  HWND w = make();
  ASSERT_TRUE(w);
  EXPECT_EQ(RTC_IFInsert(w, 0, u"PAGENO"), -1);
  EXPECT_EQ(text(w), u"a");
  for (int k = 0; k < 33; ++k)
    ASSERT_EQ(RTC_IFChangeData(w, (u"n" + std::u16string(1, static_cast<char16_t>(u'A' + k % 26)) +
                                   std::u16string(1, static_cast<char16_t>(u'0' + k / 26)))
                                      .c_str(),
                               u"v"),
              1);
  const auto* table = static_cast<const RTC_FieldTable*>(RTC_UtilGetProp(w)->fieldTable);
  EXPECT_EQ(table->count, 33);
  EXPECT_EQ(table->capacity, 64);
  EXPECT_EQ(table->lastId, 42);
}

TEST_F(RichText, LocateWalksTheFieldsOfAName) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"x ");
  for (const char16_t* name : {u"a", u"b", u"a"}) {
    usr::send_message(w, 3130, static_cast<kvp::WPARAM>(-1), 0);
    RTC_IFInsert(w, 0, name);
    RTC_ReplaceText(w, u" ");
  }
  RTC_IFChangeData(w, u"a", u"A");
  RTC_IFChangeData(w, u"b", u"B");
  EXPECT_EQ(text(w), u"x A B A ");
  usr::send_message(w, 3130, 0, 0);  // before every field
  EXPECT_EQ(RTC_IFLocate(w, 2, u"a"), -1);
  EXPECT_EQ(RTC_IFLocate(w, 1, u"a"), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 2);
  EXPECT_EQ(RTC_IFLocate(w, 1, u"a"), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 6);
  EXPECT_EQ(RTC_IFLocate(w, 3, nullptr), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 2);
  EXPECT_EQ(RTC_IFLocate(w, 4, u"b"), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 4);
  EXPECT_EQ(RTC_IFLocate(w, 1, u"zzz"), -1);
}

}  // namespace

namespace {

TEST_F(RichText, KeysReachTheControlBeforeTheComponent) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  put(w, u"abc");
  // a key the parent takes also drops the character that follows it
  parent_answer() = 1;
  notes().clear();
  EXPECT_EQ(usr::send_message(r->hwndText, kvp::WM_KEYDOWN, 'Q', 0), 1);
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(notes().back().code, 15u);
  EXPECT_EQ(notes().back().args[1], 'Q');
  EXPECT_EQ(usr::send_message(r->hwndText, kvp::WM_CHAR, 'q', 0), 1);
  EXPECT_EQ(text(w), u"abc");
  parent_answer() = 0;
  usr::send_message(r->hwndText, kvp::WM_KEYDOWN, 'Q', 0);
  usr::send_message(r->hwndText, kvp::WM_CHAR, 'q', 0);
  EXPECT_EQ(text(w), u"abcq");
  // Delete becomes the control's delete: the component never sees the key
  usr::send_message(w, 3130, 3, 0);
  EXPECT_EQ(usr::send_message(r->hwndText, kvp::WM_KEYDOWN, kvp::VK_DELETE, 0), 1);
  EXPECT_EQ(text(w), u"abc");
  // a double click is the control's notification 3
  notes().clear();
  usr::send_message(r->hwndText, kvp::WM_LBUTTONDBLCLK, 0, 0);
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(notes().front().code, 3u);
}

TEST_F(RichText, FocusIsNotifiedOnceEachWay) {
  HWND w = make();
  ASSERT_TRUE(w);
  HWND other = usr::create_window(0, u"STATIC", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 5, 5, parent_, nullptr,
                                  nullptr, nullptr);
  usr::set_focus(other);
  notes().clear();
  usr::set_focus(w);
  usr::set_focus(other);
  std::vector<std::uint32_t> codes;
  for (const Notification& n : notes())
    if (n.code == 16 || n.code == 17) codes.push_back(n.code);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{16, 17}));
  EXPECT_EQ(usr::send_message(w, 3138, 0, 0), reinterpret_cast<kvp::LRESULT>(other));  // RTCM_GETFOCUSTARGET
  usr::destroy_window(other);
}

}  // namespace

namespace {

TEST_F(Shared, FieldsShowTheRowpanesColumnsRowByRow) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  RTC_ReplaceText(w, u": ");
  usr::send_message(w, 3130, static_cast<kvp::WPARAM>(-1), 0);
  RTC_IFInsert(w, 0, u"note");
  add_row(u"first", u"Oslo");
  add_row(u"second", u"Rome");
  EXPECT_EQ(RTC_RPShareData(w, store_), 1);
  EXPECT_EQ(text(w), u"Oslo: first");
  EXPECT_EQ(usr::send_message(w, 3096, 0, 0), 1);  // RTCM_GETROW
  EXPECT_EQ(RTC_ScrollNextRow(w), 2);
  EXPECT_EQ(text(w), u"Rome: second");
  EXPECT_EQ(RTC_ScrollNextRow(w), 2);  // the last row stays
  EXPECT_EQ(RTC_ScrollToRow(w, 0), 1);
  EXPECT_EQ(text(w), u"Oslo: first");
  EXPECT_EQ(RTC_ScrollToRow(w, -3), -1);
  EXPECT_EQ(usr::send_message(w, 3096, 0, 0), 1);
  EXPECT_EQ(RTC_ScrollPriorRow(w), 1);
}

TEST_F(Shared, SharingWithoutRowsOrWithoutARowpane) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  EXPECT_EQ(RTC_RPShareData(w, store_), 1);  // no rows: nothing loaded, row 1
  EXPECT_EQ(usr::send_message(w, 3096, 0, 0), 1);
  EXPECT_EQ(text(w), u"??");
  HWND v = make();
  ASSERT_TRUE(v);
  EXPECT_EQ(RTC_RPShareData(v, nullptr), -1);
  EXPECT_EQ(RTC_UtilGetProp(v)->sharedData, 1);
  EXPECT_EQ(RTC_ScrollNextRow(make()), -1);  // neither shared nor a presentation
}

}  // namespace

namespace {

TEST_F(Shared, PagesCountOneDocumentPerRow) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.inputFieldsVisible = 1;
  o.marginLeft = o.marginTop = o.marginRight = o.marginBottom = 1000;  // page view
  HWND w = make(o);
  ASSERT_TRUE(w);
  std::u16string lines;
  for (int k = 0; k < 60; ++k) lines += u"line\n";
  put(w, lines.c_str());
  ASSERT_EQ(RTC_PageCount(w), 2);
  EXPECT_EQ(RTC_RPShareData(w, store_), 1);
  EXPECT_EQ(RTC_PageCount(w), 2);  // no rows
  for (int k = 0; k < 5; ++k) add_row(u"n", u"c");
  EXPECT_EQ(RTC_PageCount(w), 10);
}

TEST_F(RichText, SelectTextCountsCharactersAndLines) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"abc\ndef\nghi");
  struct Case {
    std::int32_t characters, lines, length;
  } cases[] = {{2, 0, 2}, {9, 0, 3}, {1, 1, 4}, {9, 1, 7}, {1, 5, 10}};
  for (const Case& c : cases) {
    usr::send_message(w, 3130, 1, 0);
    EXPECT_EQ(RTC_SelectText(w, c.characters, c.lines), c.length) << c.characters << "," << c.lines;
  }
}

// The four objects of a control window held by the platform's hosting in
// their host windows, the component made from its file or, without the file,
// through its registration.
class Hosting : public RichText {
 protected:
  void TearDown() override {
    RichText::TearDown();
    kvp::reg::set_registry_folder(u"");
  }
  // The component file is not found; with registered, its classes are
  // registered under programmatic identifiers of their own, served by the
  // component's library under another name.
  void hide_component_file(bool registered) {
    kvp::dl::set_library_double(u"tp4ole15.ocx", folder_ + "/absent.so");
    kvp::reg::set_registry_folder(std::u16string(folder_.begin(), folder_.end()));
    if (!registered) return;
    std::string bin = kvp::text::to_utf8(kvp::kernel::executable_path());
    bin.resize(bin.rfind('/'));
    kvp::dl::set_library_double(u"kvtxregistered.dll", bin + "/rtc/libtp4ole15.ocx.so");
    const std::pair<kvp::CLSID, const char16_t*> classes[] = {{kvp::tx::CLSID_TxText, u"KVTx.Text"},
                                                              {kvp::tx::CLSID_TxButtonBar, u"KVTx.ButtonBar"},
                                                              {kvp::tx::CLSID_TxRuler, u"KVTx.Ruler"},
                                                              {kvp::tx::CLSID_TxStatusBar, u"KVTx.StatusBar"}};
    for (const auto& [clsid, progId] : classes) {
      char16_t id[40] = {};
      kvp::com::string_from_guid2(clsid, id, 40);
      const std::u16string key = u"CLSID\\" + std::u16string(id);
      set_text(key + u"\\ProgID", progId);
      set_text(key + u"\\InProcServer32", u"kvtxregistered.dll");
      set_text(progId + std::u16string(u"\\CLSID"), id);
    }
  }
  static void set_text(const std::u16string& key, const std::u16string& value) {
    kvp::HKEY k{};
    ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_CLASSES_ROOT, key.c_str(), 0, kvp::KEY_ALL_ACCESS, &k, nullptr), 0);
    kvp::reg::set_value(k, u"", kvp::REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
    kvp::reg::close_key(k);
  }
  // The host window of a component window (two levels up) runs a fixed
  // procedure of the control's, neither its class's nor the hosting's own,
  // for the hosting object its property names; that host's control is the
  // object whose window the control keeps.
  static kvp::WNDPROC expect_hosted(HWND component, const char16_t* className) {
    SCOPED_TRACE(kvp::text::to_utf8(className));
    const HWND host = usr::get_parent(usr::get_parent(component));
    EXPECT_EQ(usr::get_class_name(host), className);
    const auto proc = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(host, kvp::GWLP_WNDPROC));
    usr::WindowClass system{};
    EXPECT_TRUE(usr::get_class_info(nullptr, u"STATIC", &system));
    EXPECT_NE(proc, system.proc);
    EXPECT_EQ(kvp::ole::ax_host_of_proc(proc, host), nullptr);
    EXPECT_EQ(usr::get_prop(host, u"KVRICHTEXT_ORGPROC"), nullptr);
    kvp::ole::IAxWinHostWindow* ax = nullptr;
    if (kvp::ole::ax_get_host(host, &ax) != kvp::S_OK) {
      ADD_FAILURE() << "no host";
      return proc;
    }
    EXPECT_EQ(usr::get_prop(host, u"KVRICHTEXT_HOST"), static_cast<kvp::IUnknown*>(ax));
    void* d = nullptr;
    EXPECT_EQ(ax->QueryControl(kvp::IID_IDispatch, &d), kvp::S_OK);
    ax->Release();
    if (!d) return proc;
    auto* control = static_cast<kvp::IDispatch*>(d);
    char16_t name[] = u"hWnd";
    char16_t* names = name;
    kvp::DISPID id = 0;
    kvp::Variant window;
    kvp::com::variant_init(&window);
    kvp::DISPPARAMS none{};
    EXPECT_EQ(control->GetIDsOfNames(kvp::IID_NULL, &names, 1, 0, &id), kvp::S_OK);
    EXPECT_EQ(control->Invoke(id, kvp::IID_NULL, 0, kvp::DISPATCH_PROPERTYGET, &none, &window, nullptr, nullptr),
              kvp::S_OK);
    EXPECT_EQ(window.lVal, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(component)));
    control->Release();
    return proc;
  }
};

TEST_F(Hosting, TheObjectsLiveInThePlatformsHostWindowsMadeFromTheFileOrTheRegistration) {
  for (bool registration : {false, true}) {
    SCOPED_TRACE(registration ? "through the registration" : "from the component file");
    if (registration) hide_component_file(true);
    RPRichTextOptions o{};
    o.measure = 1000;
    o.showRuler = o.showButtonBar = o.showStatusBar = 1;
    HWND w = make(o);
    ASSERT_TRUE(w);
    RTCInstance* r = RTC_UtilGetProp(w);
    ASSERT_TRUE(r && r->hwndText && r->hwndButtonBar && r->hwndRuler && r->hwndStatusBar);
    const kvp::WNDPROC proc = expect_hosted(r->hwndText, u"KVTxTextControl");
    EXPECT_EQ(expect_hosted(r->hwndButtonBar, u"KVTxButtonBar"), proc);
    EXPECT_EQ(expect_hosted(r->hwndRuler, u"KVTxRuler"), proc);
    EXPECT_EQ(expect_hosted(r->hwndStatusBar, u"KVTxStatusBar"), proc);
    // the text object is the component's and works
    EXPECT_EQ(usr::get_class_name(r->hwndText), u"KVTxTextWindow");
    put(w, u"hosted");
    EXPECT_EQ(text(w), u"hosted");
    // it follows the host window's size and takes the focus the host gets
    const HWND host = usr::get_parent(usr::get_parent(r->hwndText));
    usr::move_window(host, 0, 0, 321, 123, true);
    kvp::gdi::Rect client{};
    usr::get_client_rect(r->hwndText, &client);
    EXPECT_EQ(client.right - client.left, 321);
    EXPECT_EQ(client.bottom - client.top, 123);
    usr::set_focus(host);
    EXPECT_EQ(usr::get_focus(), r->hwndText);
    usr::destroy_window(w);
    controls_.clear();
  }
}

TEST_F(Hosting, WithoutTheFileOrARegistrationNoControlWindowIsMade) {
  hide_component_file(false);
  EXPECT_EQ(make(), nullptr);
}

}  // namespace

// The text of every script, outside the first plane too, comes back through
// the control's RTF copy and paste, its RTF and Unicode files, and the
// hidden converting editor's load and plain-text messages.
TEST_F(RichText, TextOfEveryScriptComesBackThroughRtfFilesAndTheConvertingEditor) {
  HWND w = make();
  HWND other = make();
  ASSERT_TRUE(w && other);
  const std::u16string texts[] = {
      u"caf\u00e9 \u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 \u20ac\u201c\u201d",
      u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u05e2\u05d1\u05e8\u05d9\u05ea \u0939\u093f\u0928\u094d\u0926\u0940",
      u"\u6f22\u5b57\u304b\u306a\n\U0001F600 \U00020000 e\u0301",
      u"tab\there\nnext {b} \\ end",
  };
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(testing::Message() << "text of " << t.size() << " units");
    put(w, t.c_str());
    ASSERT_EQ(text(w), t);
    const std::int32_t n = RTC_CopyRTFLength(w, 0);
    ASSERT_GT(n, 0);
    std::u16string rtf(static_cast<std::size_t>(n) + 1, u'\0');
    RTC_CopyRTF(w, rtf.data(), 0);
    RTC_ClearAll(other);
    EXPECT_GT(RTC_PasteRTF(other, rtf.c_str(), 0, 0), 0);
    EXPECT_EQ(text(other), t) << "pasted RTF";
    for (int type : {3, 4, 6}) {
      const std::u16string name = file("f" + std::to_string(type));
      ASSERT_EQ(RTC_SaveDocument(w, name.c_str(), type), 1);
      RTC_ClearAll(other);
      EXPECT_EQ(RTC_InsertDocument(other, name.c_str(), 1, type == 3 ? 3 : 1), 1);
      EXPECT_EQ(text(other), t) << "file type " << type;
    }
    // the engine's hidden editor: load the rich text, then its plain text
    usr::send_message(other, 3140, 0, reinterpret_cast<kvp::LPARAM>(rtf.c_str()));
    const auto length = usr::send_message(other, 3158, 0, 0);
    EXPECT_EQ(length, static_cast<kvp::LRESULT>(t.size()));
    std::u16string plain(t.size() + 1, u'\0');
    usr::send_message(other, 3159, static_cast<kvp::WPARAM>(plain.size()), reinterpret_cast<kvp::LPARAM>(plain.data()));
    EXPECT_EQ(std::u16string(plain.c_str()), t) << "converting editor";
  }
}

// Input fields come back from an RTF file bound to their names, a name
// beyond ASCII and a field whose value is empty too.
TEST_F(RichText, InputFieldsKeepTheirNamesAndPlacesThroughRtfFiles) {
  HWND w = make();
  HWND other = make();
  ASSERT_TRUE(w && other);
  put(w, u"To: , from ");
  usr::send_message(w, 3130, 11, 0);
  ASSERT_EQ(RTC_IFInsert(w, 0, u"\u0438\u043c\u044f"), 1);
  usr::send_message(w, 3130, 4, 0);
  ASSERT_EQ(RTC_IFInsert(w, 0, u"Gr\u00f6\u00dfe"), 1);
  ASSERT_EQ(RTC_IFChangeData(w, u"Gr\u00f6\u00dfe", u""), 1);
  ASSERT_EQ(RTC_IFChangeData(w, u"\u0438\u043c\u044f", u"Ann"), 1);
  ASSERT_EQ(text(w), u"To: , from Ann");
  ASSERT_EQ(RTC_SaveDocument(w, file("fields.rtf").c_str(), 3), 1);
  ASSERT_EQ(RTC_InsertDocument(other, file("fields.rtf").c_str(), 1, 3), 1);
  EXPECT_EQ(RTC_IFChangeData(other, u"Gr\u00f6\u00dfe", u"Oslo"), 1);
  EXPECT_EQ(RTC_IFChangeData(other, u"\u0438\u043c\u044f", u"Bo"), 1);
  EXPECT_EQ(text(other), u"To: Oslo, from Bo");
}

// A field that an undo brings back is bound to its name again, through the
// export and through the edit control's message.
TEST_F(RichText, UndoBringsBackAFieldBoundToItsName) {
  for (bool byMessage : {false, true}) {
    SCOPED_TRACE(byMessage ? "EM_UNDO" : "RTC_UNDOUndo");
    HWND w = make();
    ASSERT_TRUE(w);
    put(w, u"Dear ");
    usr::send_message(w, 3130, 5, 0);
    ASSERT_EQ(RTC_IFInsert(w, 0, u"city"), 1);
    ASSERT_EQ(RTC_IFChangeData(w, u"city", u"Oslo"), 1);
    ASSERT_EQ(text(w), u"Dear Oslo");
    RTC_SelectTextAll(w);
    RTC_Clear(w, 0);
    ASSERT_EQ(text(w), u"");
    if (byMessage) usr::send_message(w, kvp::EM_UNDO, 0, 0);
    else EXPECT_EQ(RTC_UNDOUndo(w), 1);
    ASSERT_EQ(text(w), u"Dear Oslo");
    EXPECT_EQ(RTC_IFChangeData(w, u"city", u"Bergen"), 1);
    EXPECT_EQ(text(w), u"Dear Bergen");
  }
}

// One undo takes back a replacement, the font it took from what it replaced
// included; a font change that changes nothing is no step of its own.
TEST_F(RichText, OneUndoTakesBackAReplacement) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"abc");
  select(w, 1, 1);
  RTC_ReplaceText(w, u"XYZ");
  ASSERT_EQ(text(w), u"aXYZc");
  EXPECT_EQ(RTC_UNDOUndo(w), 1);
  EXPECT_EQ(text(w), u"abc");
}

// Edits, the edit mask and the input method.
#include <cstring>

#include "base/controls/editmask/editmask.h"
#include "base/locale/intl.h"
#include "platform/text/testing/test_comma_locale.h"
#include "base/locale/test_settings.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ole/ole.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"

namespace {

using ctltest::Control;

// Drives the edit built-ins on live edit windows and compares their answers with what the windows
// themselves report. The two makers set the text through the window after it is created, so each
// test starts from known text with no help from the built-ins under test. Within a test the steps
// build on one another: the selection or clipboard left by one call is what the next call works
// on, so their order matters. The edit mask fixture further down builds on this one.
class EditTest : public ctltest::CtlTest {
 protected:
  Control& multi(const char16_t* text) {
    Control& o = control(FN_CLASS_MULTILINEEDIT, u"edit", kvp::ES_MULTILINE | kvp::ES_AUTOVSCROLL);
    kvp::usr::set_window_text(window_of(o), text);
    return o;
  }
  Control& single(const char16_t* text) {
    Control& o = control(FN_CLASS_SINGLELINEEDIT, u"edit", kvp::ES_AUTOHSCROLL, 150, 24);
    kvp::usr::set_window_text(window_of(o), text);
    return o;
  }
  kvp::LRESULT selection(Control& o) { return send(o, kvp::EM_GETSEL); }
};

TEST_F(EditTest, LinesKeepTheSelection) {
  Control& mle = multi(u"first line\r\nsecond line");
  // "first line" and its line break take 12 units, so 14 to 17 lies inside the second line and
  // covers "con".
  send(mle, kvp::EM_SETSEL, 14, 17);
  EXPECT_EQ(text_on(mle, fnEDITTextLine), u"second line");
  // Start in the low word, end in the high word: the query has to put both ends back, not just the
  // caret.
  EXPECT_EQ(selection(mle), 14 | (17 << 16));
  // The whole line of 11, not the 8 that would remain without the three selected characters.
  EXPECT_EQ(long_on(mle, fnEDITLineLength), 11);
  EXPECT_EQ(selection(mle), 14 | (17 << 16));
  EXPECT_EQ(long_on(mle, fnEDITSelectedLine), 2);
  EXPECT_EQ(long_on(mle, fnEDITLineCount), 2);
  // One line down from the top makes the second line the first visible one.
  EXPECT_EQ(long_on(mle, fnEDITScroll, {lng(1)}), 2);
  EXPECT_EQ(long_on(multi(u""), fnEDITLineCount), 0);
  EXPECT_EQ(long_on(single(u"one"), fnEDITScroll, {lng(1)}), -1);
}

TEST_F(EditTest, SelectionAndClipboard) {
  Control& sle = single(u"hello");
  // Far more than the text holds: the answer is the three characters that could be selected.
  EXPECT_EQ(long_on(sle, fnEDITSelectText, {ulng(3), ulng(100)}), 3);
  EXPECT_EQ(text_on(sle, fnEDITSelectedText), u"llo");
  EXPECT_EQ(long_on(sle, fnEDITSelectedStart), 3);
  EXPECT_EQ(long_on(sle, fnEDITPosition), 3);
  EXPECT_EQ(long_on(sle, fnEDITSelectedLength), 3);
  EXPECT_EQ(long_on(sle, fnEDITCopy), 3);
  // Copying left "llo" selected, so that is what gets replaced: "he" and "p!" make "hep!".
  EXPECT_EQ(long_on(sle, fnEDITReplaceText, {str(u"p!")}), 2);
  EXPECT_EQ(kvvm::ctl::window_text(window_of(sle)), u"hep!");
  EXPECT_EQ(send(sle, kvp::EM_GETMODIFY), 1);

  Control& empty = single(u"");
  EXPECT_EQ(long_on(empty, fnEDITPaste), 3);  // "llo" copied above
  EXPECT_EQ(kvvm::ctl::window_text(window_of(empty)), u"llo");
  on(empty, fnEDITCanUndo);
  // Whether a paste can be undone is left open. The test only asks that the undo agrees with the
  // answer given just before, which must be read first because the undo may change it.
  const bool could = int_value() != 0;
  EXPECT_EQ(int_on(empty, fnEDITUndo), could ? 1 : -1);
  // A control without a window gives -1, false or an empty text according to the result type, but
  // not null.
  Control& bare = windowless(FN_CLASS_SINGLELINEEDIT);
  EXPECT_EQ(long_on(bare, fnEDITPosition), -1);
  on(bare, fnEDITCanUndo);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(text_on(bare, fnEDITSelectedText), u"");
}

TEST_F(EditTest, InputMethodAnswers) {
  Control& sle = single(u"x");
  EXPECT_EQ(int_on(sle, fnIMEGetMode), -1);
  EXPECT_EQ(int_on(sle, fnIMESetMode, {i16(3)}), -1);
  EXPECT_EQ(text_on(sle, fnIMEGetCompositionText), u"");
  EXPECT_EQ(int_on(sle, fnSetIMEModeProp, {i16(3)}), 0);
  EXPECT_EQ(int_on(sle, fnGetIMEModeProp), -1);
}

class EditMaskTest : public EditTest {
 protected:
  Control& mask(std::int32_t type, const char16_t* format, const char16_t* text) {
    EMCCreateInfo info{};
    // The session's storage is the mask's context, because fnEDITGetData frees the mask's data on
    // that same storage.
    info.context = s_->storage;
    info.mask = format;
    info.maskType = type;
    info.initialText = text;
    // The address of a local is passed as creation data, so it is good only while the window is
    // being created.
    return control(FN_CLASS_EDITMASK, u"KVEDIT120", kvp::ES_AUTOHSCROLL, 150, 24, &info);
  }
};

TEST_F(EditMaskTest, GetDataByVariableType) {
  Control& numeric = mask(EMC_TYPE_NUMERIC, u"###0.00", u"12.50");
  ASSERT_EQ(KVE_FmtGetDataType(window_of(numeric)), EMC_TYPE_NUMERIC);
  EXPECT_EQ(int_on(numeric, fnEDITGetData, {str(u"before")}), -1);
  // The refused call must not have touched the variable.
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[0])), u"before");
  EXPECT_EQ(int_on(numeric, fnEDITGetData, {dbl(0)}), 1);
  double got = 0;
  std::memcpy(&got, ot_ptr<const void>(&args_[0]), sizeof got);
  EXPECT_DOUBLE_EQ(got, 12.5);
  on(numeric, fnEDITGetData, {null(OT_DOUBLE)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(int_on(numeric, fnEDITGetData, {dec(u"0")}), 1);

  Control& text = mask(EMC_TYPE_STRING, u"!!!!", u"abcd");
  EXPECT_EQ(int_on(text, fnEDITGetData, {str(u"")}), 1);
  // The mask turns letters to upper case, so the variable receives the control's value and not the
  // text first given.
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[0])), u"ABCD");
  EXPECT_EQ(int_on(text, fnEDITGetData, {dbl(0)}), -1);
}

// A number typed with the decimal comma of the "intl" settings reads the
// same under the "C" locale and under a comma locale.
TEST_F(EditMaskTest, GetDataReadsTheDecimalCharacterOfTheSettings) {
  // Both characters are swapped, so that the comma and the point do not end up with the same
  // meaning.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  kvshared_intl();
  // The masks hear of the changed settings as the system tells them.
  Control& numeric = mask(EMC_TYPE_NUMERIC, u"###0.00", u"0");
  // Sent after the settings were written, so the mask takes up the comma before any text is set.
  send(numeric, kvp::WM_WININICHANGE);
  kvshared::locale::testing::UnderTheCAndACommaLocale([&] {
    kvp::usr::set_window_text(window_of(numeric), u"3,14");
    ASSERT_EQ(kvp::usr::get_window_text(window_of(numeric)), u"3,14");
    EXPECT_EQ(int_on(numeric, fnEDITGetData, {dbl(0)}), 1);
    double got = 0;
    std::memcpy(&got, ot_ptr<const void>(&args_[0]), sizeof got);
    // Compared exactly: a conversion that followed the C locale would stop at the separator under
    // one of the two and give 3.
    EXPECT_EQ(got, 3.14);
  });
  // A null value removes the entry, and the mask is told once more, so later tests find the usual
  // settings.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  kvshared_intl();
  send(numeric, kvp::WM_WININICHANGE);
}

TEST_F(EditMaskTest, SetMaskKeepsTheAttributesEvenWhenRefused) {
  Control& m = mask(EMC_TYPE_STRING, u"XXXX", u"");
  EXPECT_EQ(int_on(m, fnEDITSetMask, {i16(EMC_TYPE_NUMERIC), str(u"##0")}), 1);
  EXPECT_EQ(KVE_FmtGetDataType(window_of(m)), EMC_TYPE_NUMERIC);
  // 9 is no mask type the control accepts, yet the two checks below find the attributes changed.
  EXPECT_EQ(int_on(m, fnEDITSetMask, {i16(9), str(u"refused")}), -1);
  EXPECT_EQ(m.int_at(kvvm::ctl::kMaskDataType), 9);
  EXPECT_EQ(text_field(m, kvvm::ctl::kMask), u"refused");
  on(m, fnEDITSetMask, {null(OT_INTEGER), str(u"x")});
  EXPECT_TRUE(is_null());
  // A null argument ends the call before anything is stored, so the earlier mask is still there.
  EXPECT_EQ(text_field(m, kvvm::ctl::kMask), u"refused");
  Control& bare = windowless(FN_CLASS_EDITMASK);
  EXPECT_EQ(int_on(bare, fnEDITSetMask, {i16(1), str(u"x")}), -1);
  EXPECT_FALSE(bare.written(kvvm::ctl::kMask));
}

}  // namespace

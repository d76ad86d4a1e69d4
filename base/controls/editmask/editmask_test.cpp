/*
 * Checks the edit-mask control along two routes. The windowless tests create a Context, put text
 * into its buffer, call the mask object's key handlers directly and then compare text, caret and
 * beep count. The window tests create "KVEDIT120" children under a parent that records
 * notification codes, and drive them with messages, virtual input and the exports. Two further
 * tests compare formatted values with lines printed by a Python script. Beeps are counted by one
 * running counter, so tests compare it with a reading taken just before the key. Tests that change
 * a profile setting write the usual value back at the end.
 */
#include "base/controls/editmask/editmask.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "base/controls/editmask/masks.h"
#include "base/controls/editmask/spin.h"
#include "base/controls/kvcontrols.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/install/install.h"
#include "base/install/test_ini.h"
#include "base/locale/test_settings.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/ole/ole.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"

namespace {

namespace em = kvshared::editmask;
namespace usr = kvp::usr;

// A windowless context of a mask, with its own storage context.
class Context {
 public:
  // info_ is zeroed by its member initializer, so whatever is not assigned here (spin range,
  // initial text, calendar colours) reaches KVE_CreateEMC_NoWinHandle as null or 0. The storage
  // context has to exist first, because the record carries it. A type outside 1 to 6 still gives a
  // context, but one whose mask is null.
  Context(std::int32_t type, const char16_t* mask, std::uint32_t flags = 0, const char16_t* codes = nullptr) {
    stg_ = kvstg_begin(4096);
    info_.context = stg_;
    info_.mask = mask;
    info_.maskType = type;
    info_.flags = flags;
    info_.codeTable = codes;
    c_ = KVE_CreateEMC_NoWinHandle(&info_);
  }
  // The EMC was created on stg_, so it is destroyed while that storage still exists; the opposite
  // order would leave KVE_DestroyEMC working on ended storage.
  ~Context() {
    KVE_DestroyEMC(c_);
    kvstg_end(stg_);
  }
  EMC* get() const { return c_; }
  EMC* operator->() const { return c_; }
  // Reads the windowless buffer up to its terminating zero, so the result is the display text with
  // literals and separators, not the bare value.
  std::u16string text() const { return c_->windowless; }
  // The caret counts positions in the formatted text, not in the argument. With "#,##0.00",
  // show(u"1234.5", 2) gives "1,234.50" with the caret just after the comma. Both ends of the
  // selection are set, so any earlier selection collapses.
  void show(const char16_t* text, std::int32_t caret) {
    KVE_FmtSetDataString_NoWinHandle(c_, text);
    c_->selStart = c_->selEnd = caret;
  }
  // Calls the mask object directly, with no window procedure in between, so display-only handling
  // and control keys of the window are not covered by it. The mask must not be null, which rules
  // out a context made with a type outside 1 to 6.
  void type(char16_t ch) { c_->mask->OnChar(c_, ch, 0); }
  std::int32_t caret() const { return c_->selStart; }
  // A null result or null text becomes the marker "<null>", so such a case shows up as a failed
  // comparison and does not stop the run with a null read.
  std::u16string format(const void* value) {
    KVEFormatResult* r = KVE_FormatData_NoWinHandle(c_, value);
    return r && r->text ? std::u16string(r->text) : u"<null>";
  }

 private:
  kvstg_context* stg_;
  EMCCreateInfo info_{};
  EMC* c_;
};

// UTF-8 text can be streamed into failure messages and compared with the char lines that come back
// from Python.
std::string narrow(const std::u16string& s) { return kvp::text::to_utf8(s); }

// The shipped library's attach registered the class with the window manager,
// first of the custom controls, as a global superclass of "edit".
// Runs a Python script that prints the expected results, one line each, with
// `command` (the interpreter and its environment) in front of the script's file.
void run_oracle(const char* script, const char* command, std::vector<std::string>& lines) {
  // mkstemps replaces the six X's in place, so this must be a writable array and not a pointer to
  // a literal; the 3 passed below is the length of the ".py" suffix it has to leave alone. The
  // ASSERT macros return without a value, which is why this helper is void and hands the lines
  // back through its parameter. They leave only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  char path[] = "/tmp/kv_oracle_XXXXXX.py";
  const int fd = mkstemps(path, 3);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script, std::strlen(script)), static_cast<ssize_t>(std::strlen(script)));
  close(fd);
  // The path is appended directly, so `command` has to end with a space. popen goes through the
  // shell, which is what lets a caller put an environment setting such as "LC_ALL=C " before the
  // interpreter.
  FILE* pipe = popen((std::string(command) + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // fgets stores at most 255 characters and the newline, so a longer output line would arrive as
  // two entries. The newline stays in the stored line and callers strip it.
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), pipe)) lines.emplace_back(buf.data());
  pclose(pipe);
  std::remove(path);
}

TEST(EditMaskRegistration, AttachRegistersTheEditMaskClass) {
  usr::WindowClass wc{}, edit{};
  ASSERT_TRUE(usr::get_class_info(nullptr, u"KVEDIT120", &wc));
  ASSERT_TRUE(usr::get_class_info(nullptr, u"edit", &edit));
  // The superclass keeps the style of "edit" and adds one bit, and it must have a procedure of its
  // own; equal procedures would mean that the mask handling is not in the message path.
  EXPECT_EQ(wc.style, edit.style | 0x4000u);
  EXPECT_NE(wc.proc, edit.proc);
  const auto classes = kvshared::controls::registered_classes();
  ASSERT_FALSE(classes.empty());
  // Only the two ends of the list are pinned, so classes registered between them can change
  // without touching this test.
  EXPECT_EQ(classes.front(), u"KVEDIT120");
  EXPECT_EQ(classes.back(), u"KVTabCtrl120");
  usr::WindowClass spin{};
  ASSERT_TRUE(usr::get_class_info(nullptr, u"spin", &spin));  // the spin window's own procedure
  EXPECT_EQ(spin.windowExtra, 4);
}

TEST(EditMaskContext, MaskChangesAndTypes) {
  // The answers for a null argument differ by export: 0 for the type, 1 for setting a mask and -1
  // for the culture text. For KVE_FmtSetMask_NoWinHandle the 1 is the same value as success, so it
  // does not prove that a mask was stored.
  EXPECT_EQ(KVE_FmtGetDataType(nullptr), 0);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(nullptr, u"###", 2), 1);
  EXPECT_EQ(KVE_Set_DataFmt(nullptr, nullptr), -1);

  Context n(EMC_TYPE_NUMERIC, u"#,##0");
  // Type 7 is outside the range, so the call answers 0 and the mask set at creation must still be
  // in force.
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(n.get(), u"###", 7), 0);
  EXPECT_EQ(n->mask->mask(), u"#,##0");
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(n.get(), u"XX", 1), 1);  // no spin: the type may change
  EXPECT_EQ(n->maskType, EMC_TYPE_STRING);

  // With a spin's code table the type stays; a change within the type keeps the table.
  Context s(EMC_TYPE_NUMERIC, u"#,##0", EMC_FLAG_SPIN, u"/One\t1/Two\t2");
  // The address is kept because the test further down compares identity: a change of mask within
  // the numeric type must carry this very table along, and a rebuilt one with equal entries
  // elsewhere would fail.
  em::CodeTable* table = s->mask->codeTable;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(s.get(), u"XX", 1), 0);
  EXPECT_EQ(s->maskType, EMC_TYPE_NUMERIC);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(s.get(), u"#,##0.00", 2), 1);
  EXPECT_EQ(s->mask->codeTable, table);
  EXPECT_EQ(s->mask->mask(), u"#,##0.00");

  Context d(EMC_TYPE_DATE, u"mm/dd/yyyy");
  // The keyword in brackets is matched without regard to case. Type 5 takes two keywords with a
  // space between them.
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(d.get(), u"[DaTe]", 3), 1);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(d.get(), u"[date] [time]", 5), 1);

  // No mask object for a type outside 1 to 6: every value export answers null.
  Context bad(9, u"###");
  EXPECT_EQ(bad->mask, nullptr);
  EXPECT_EQ(KVE_FmtGetData_NoWinHandle(bad.get()), nullptr);
  EXPECT_EQ(KVE_FormatData_NoWinHandle(bad.get(), nullptr), nullptr);
  // There is nothing to compare here; the call only has to return when the context has no mask
  // object.
  KVE_FmtSetDataString_NoWinHandle(bad.get(), u"1");
}

TEST(EditMaskContext, CodeTables) {
  // `entries` counts what the text splits into, while `listed` holds indexes of the entries that
  // can be offered. In "/x/y<TAB>Y" both x and y are entries, but x has no data part, so only y is
  // listed. A doubled slash stands for one slash in the text: "//a<TAB>A" is the single entry
  // "/a".
  struct Case {
    const char16_t* text;
    std::size_t entries;
    std::vector<std::u16string> listedDisplay, listedData;
  } cases[] = {
      {u"//a\tA", 1, {u"/a"}, {u"A"}},
      {u"/x/y\tY", 2, {u"y"}, {u"Y"}},
      {u"/Red\tR/Green\tG", 2, {u"Red", u"Green"}, {u"R", u"G"}},
  };
  for (const Case& c : cases) {
    em::CodeTable* t = em::build_code_table(c.text);
    EXPECT_EQ(t->entries.size(), c.entries) << narrow(c.text);
    ASSERT_EQ(t->listed.size(), c.listedDisplay.size());
    for (std::size_t i = 0; i < t->listed.size(); ++i) {
      EXPECT_EQ(t->entries[t->listed[i]].display, c.listedDisplay[i]);
      EXPECT_EQ(t->entries[t->listed[i]].data, c.listedData[i]);
    }
    // build_code_table hands the table to its caller; a table built by a context, as in the test
    // before, is not deleted by the test.
    delete t;
  }
}

TEST(EditMaskContext, DataFormatFromACultureText) {
  Context n(EMC_TYPE_NUMERIC, u"#,##0.00");
  // The culture text is a list of key=value pairs separated by tabs, and keys it leaves out keep
  // their setting, so the thousands separator stays a comma although the decimal sign becomes one
  // too. With iCurrency=3 the symbol is stored with a leading space: "EUR" becomes " EUR", which
  // makes the length 4 and not 3.
  EXPECT_EQ(KVE_Set_DataFmt(u"sDecimal=,\tiCurrency=3\tsCurrency=EUR", n.get()), 0);
  EXPECT_EQ(n->format.thousands, u',');
  EXPECT_EQ(n->format.decimal, u',');
  EXPECT_EQ(std::u16string(n->format.currency), u" EUR");
  EXPECT_EQ(n->format.currencyLength, 4);
  // Fourteen letters are cut to nine. The result has no leading space, so the iCurrency=3 of the
  // call before does not carry over to this one.
  EXPECT_EQ(KVE_Set_DataFmt(u"sCurrency=ABCDEFGHIJKLMN", n.get()), 0);
  EXPECT_EQ(std::u16string(n->format.currency), u"ABCDEFGHI");  // cut at 9
}

TEST(NumericMask, TypingTable) {
  // The caret is a position in the shown text. "1234.5" appears as "1,234.50", and caret 2 stands
  // before the 2; the four integer places of the mask are full, so 9 replaces the 2 and the caret
  // moves to 3. "12" leaves two places free, so 5 is inserted. With "999" the inserted 9 also
  // brings in a comma, so the caret goes from 3 to 5.
  struct Case {
    const char16_t* mask;
    const char16_t* value;
    std::int32_t caret;
    char16_t typed;
    const char16_t* after;
    std::int32_t caretAfter;
  } cases[] = {
      {u"#,##0.00", u"1234.5", 2, u'9', u"1,934.50", 3},     // integer part full: overwrite, grouping kept
      {u"#,##0.00", u"123", 2, u'.', u"12.00", 3},             // the separator drops the 3
      {u"#,##0.00", u"12", 1, u'5', u"152.00", 2},             // room in the integer part: insert
      {u"#,##0.00", u"12", 3, u'7', u"12.70", 4},              // decimals overwrite
      {u"#,##0.00", u"999", 3, u'9', u"9,999.00", 5},          // the grouping grows: the caret follows
      {u"###", u"123", 0, u'-', u"-123", 1},                   // a sign at the home position
  };
  for (const Case& c : cases) {
    Context n(EMC_TYPE_NUMERIC, c.mask);
    n.show(c.value, c.caret);
    // The home position is where a sign may be typed. Setting it to 0 makes caret 0 of the last
    // row qualify.
    n->home = 0;
    n.type(c.typed);
    EXPECT_EQ(n.text(), c.after) << narrow(c.mask) << " " << narrow(c.value);
    EXPECT_EQ(n.caret(), c.caretAfter) << narrow(c.after);
  }
  // A sign in the middle beeps and changes nothing.
  Context n(EMC_TYPE_NUMERIC, u"###");
  n.show(u"123", 2);
  const std::uint32_t beeps = usr::beep_count();
  // The caret stands at 2, inside the number, so the minus is refused. The letter that follows is
  // refused as well, which brings the count to two above the first reading.
  n.type(u'-');
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(n.text(), u"123");
  n.type(u'x');
  EXPECT_EQ(usr::beep_count(), beeps + 2);
}

// Keys of the editing tables: a character, or Delete and Backspace.
constexpr char16_t kDelete = 0x7F, kBackspace = 0x08;

// Delete and Backspace have handlers of their own and must not reach OnChar, where 0x7F and 0x08
// would be taken as typed characters. The constants only let the tables hold every kind of key in
// one field.
void press_key(EMC* c, char16_t key) {
  if (key == kDelete) {
    c->mask->OnDelete(c, 0, 0);
  } else if (key == kBackspace) {
    c->mask->OnBackspace(c, 0, 0);
  } else {
    c->mask->OnChar(c, key, 0);
  }
}

// Numeric masks with literals keep their digits in the mask's places; the
// masks with fixed digits clear a selection to zeros in place.
TEST(NumericMask, EditingTable) {
  // Start and end are positions in the shown text, equal when there is only a caret. "123456789"
  // shows as "123-45-6789". Delete at 5 turns the 5 into 0 and then steps over the hyphen at 6 to
  // land on 7. Backspace at 5 turns the 4 into 0 and steps back over the hyphen, so the caret ends
  // at 3. Grouped masks close up instead: taking 2 to 4 out of "1,234.50" leaves "14.50", and the
  // caret drops to 1 because the comma is gone.
  struct Case {
    const char16_t* mask;
    const char16_t* value;
    std::int32_t start, end;
    char16_t key;
    const char16_t* after;
    std::int32_t caret;
    bool beeps;
  } cases[] = {
      {u"###-##-####", u"123456789", 3, 3, u'9', u"123-95-6789", 5, false},        // on a literal: the next place
      {u"(###) ###-####", u"5551234567", 0, 0, u'4', u"(455) 123-4567", 2, false},
      {u"###-##-####", u"123456789", 10, 10, u'0', u"123-45-6780", 11, false},     // the last place
      {u"###-##-####", u"123456789", 11, 11, u'1', u"123-45-6789", 11, true},      // past the mask
      {u"###-##-####", u"123456789", 0, 11, u'5', u"500-00-0000", 1, false},       // zeros, then overwritten
      {u"###-##-####", u"123456789", 4, 6, kDelete, u"123-00-6789", 4, false},
      {u"###-##-####", u"123456789", 4, 6, u'a', u"123-45-6789", 4, true},         // a letter clears nothing
      {u"###-##-####", u"123456789", 5, 5, kDelete, u"123-40-6789", 7, false},     // over the literal after it
      {u"###-##-####", u"123456789", 3, 3, kDelete, u"123-45-6789", 4, false},     // a literal is stepped over
      {u"###-##-####", u"123456789", 5, 5, kBackspace, u"123-05-6789", 3, false},  // and back over it
      {u"###-##-####", u"123456789", 7, 7, kBackspace, u"123-45-6789", 6, false},
      {u"###-##-####", u"123456789", 0, 0, u'-', u"123-45-6789", 0, true},         // no sign in a literal mask
      {u"###-##-####", u"123456789", 0, 11, u'-', u"123-45-6789", 0, true},        // not even over a selection
      {u"000.00", u"123.45", 1, 5, kDelete, u"100.05", 1, false},
      {u"000.00", u"123.45", 1, 5, u'7', u"170.05", 2, false},
      {u"#,##0.00", u"12", 5, 5, u'9', u"12.00", 5, true},                        // after the last decimal place
      {u"#,##0.00", u"12", 0, 5, u'5', u"5.00", 1, false},                        // a new number before the point
      {u"#,##0.00", u"12", 0, 5, u'.', u"0.00", 2, false},                        // or after it
      {u"#,##0.00", u"1234.5", 2, 4, kDelete, u"14.50", 1, false},               // a part of the integer digits
      {u"#,##0.00", u"1234.5", 2, 2, kDelete, u"134.50", 1, false},
      {u"#,##0.00", u"1234.5", 2, 2, kBackspace, u"234.50", 0, false},           // the digit before the separator
      {u"##0%", u"25%", 3, 3, u'1', u"25%", 3, true},
  };
  for (const Case& c : cases) {
    Context n(EMC_TYPE_NUMERIC, c.mask);
    n.show(c.value, 0);
    // show() collapses the selection, so the two ends are set after it.
    n->selStart = c.start;
    n->selEnd = c.end;
    const std::uint32_t beeps = usr::beep_count();
    press_key(n.get(), c.key);
    const std::string what = narrow(c.mask) + " " + narrow(c.value) + " " + std::to_string(c.start) + "-" +
                             std::to_string(c.end) + " key " + std::to_string(c.key);
    EXPECT_EQ(narrow(n.text()), narrow(c.after)) << what;
    EXPECT_EQ(n.caret(), c.caret) << what;
    // The count has to match exactly, so a row without a beep also proves that the key was
    // accepted silently, and a refused key may beep only once.
    EXPECT_EQ(usr::beep_count() - beeps, c.beeps ? 1u : 0u) << what;
  }
}

// Left and Right never stop on a literal.
TEST(NumericMask, CaretStepsOverLiterals) {
  // Left and right are distances from the caret, not target positions. In "(555) 123-4567" Right
  // from 3 answers 3, which passes the closing bracket and the space and stops at 6, before the 1.
  // In "1,234.00" Left from 2 answers 2, over the comma, but Left from 6 answers 1: the decimal
  // point is a place to stop.
  struct Case {
    const char16_t* mask;
    const char16_t* value;
    std::int32_t caret;
    std::int32_t left, right;
  } cases[] = {
      {u"###-##-####", u"123456789", 4, 2, 1},
      {u"###-##-####", u"123456789", 2, 1, 2},
      {u"(###) ###-####", u"5551234567", 3, 1, 3},
      {u"#,##0.00", u"1234", 2, 2, 1},  // after a thousands separator, before the decimal point
      {u"#,##0.00", u"1234", 6, 1, 1},
  };
  for (const Case& c : cases) {
    Context n(EMC_TYPE_NUMERIC, c.mask);
    n.show(c.value, c.caret);
    EXPECT_EQ(n->mask->StepsLeft(n.get(), 0), c.left) << narrow(c.mask) << " at " << c.caret;
    EXPECT_EQ(n->mask->StepsRight(n.get()), c.right) << narrow(c.mask) << " at " << c.caret;
  }
}

TEST(NumericMask, MasksAndValues) {
  {
    // A percent mask scales by 100 in both directions: 0.25 is shown as 25%, and reading "25%"
    // gives 0.25 again.
    Context p(EMC_TYPE_NUMERIC, u"##0%");
    const double quarter = 0.25;
    EXPECT_EQ(p.format(&quarter), u"25%");
    KVE_FmtSetDataString_NoWinHandle(p.get(), u"25%");
    auto* v = static_cast<double*>(KVE_FmtGetData_NoWinHandle(p.get()));
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(*v, 0.25);
  }
  {
    // The mask named in brackets is expanded with the currency format, and the home position moves
    // to 1 so that typing starts after the dollar sign.
    Context cur(EMC_TYPE_NUMERIC, u"[currency(9)]");
    const double v = 1234.5;
    EXPECT_EQ(cur.format(&v), u"$1,234.50");
    EXPECT_EQ(cur->home, 1);
  }
  {
    // A refused mask at creation still leaves a usable object, with "#,###.00" in place of the
    // given text. Later the same mask is reported with 0. That 0 does not prove that nothing
    // changed: "###;x" also answers 0, yet the part before the semicolon has been stored.
    Context bad(EMC_TYPE_NUMERIC, u"0~0");
    EXPECT_EQ(bad->mask->mask(), u"#,###.00");
    EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(bad.get(), u"0~0", 2), 0);
    EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(bad.get(), u"###;x", 2), 0);  // the stored mask is "###"
    EXPECT_EQ(bad->mask->mask(), u"###");
  }
  {
    // Windowless values: an 8-byte double for type 2, a 16-byte SHDEC for type 6.
    Context n(EMC_TYPE_NUMERIC, u"#,##0.00");
    KVE_FmtSetDataString_NoWinHandle(n.get(), u"1,234.56");
    EXPECT_EQ(n.text(), u"1,234.56");
    auto* v = static_cast<double*>(KVE_FmtGetData_NoWinHandle(n.get()));
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(*v, 1234.56);
    Context d(EMC_TYPE_DECIMAL, u"#,##0.00");
    KVE_FmtSetDataString_NoWinHandle(d.get(), u"-98.7");
    // The type alone tells what the returned pointer points to, so the cast has to follow the mask
    // type given at creation. "-98.7" comes back as -98.70, since the value is read from text that
    // the mask has already filled to two decimals.
    auto* dec = static_cast<SHDEC*>(KVE_FmtGetData_NoWinHandle(d.get()));
    ASSERT_NE(dec, nullptr);
    char16_t text[64];
    shDecToAscii(text, dec);
    EXPECT_EQ(std::u16string(text), u"-98.70");
  }
  {
    // A comma-decimal culture: the value is read locale-independently.
    Context n(EMC_TYPE_NUMERIC, u"#,##0.00");
    // The culture has to be set before the text, because the same separators are used to read it:
    // only then is the comma in "1234,56" the decimal sign and the point a grouping sign in
    // "1.234,56".
    KVE_Set_DataFmt(u"sDecimal=,\tsThousand=.", n.get());
    KVE_FmtSetDataString_NoWinHandle(n.get(), u"1234,56");
    EXPECT_EQ(n.text(), u"1.234,56");
    auto* v = static_cast<double*>(KVE_FmtGetData_NoWinHandle(n.get()));
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(*v, 1234.56);
  }
}

// The same numbers through Python's decimal module, in the same run.
TEST(NumericMask, MatchesPythonDecimalOracle) {
  // Each printed line holds the value and four expected texts, separated by bars. For 1234.567
  // they are 1,234.57, then $1,234.57, then 123457% and 1.234,57. The underscore is only a
  // temporary stand for the comma, so that commas and points can be swapped in three replacements.
  // Halves are rounded away from zero.
  const char* script =
      "from decimal import Decimal, ROUND_HALF_UP\n"
      "vals=['0','1','12.3','1234.567','98765.4','0.456','1000000','7.891']\n"
      "for v in vals:\n"
      "  d=Decimal(v)\n"
      "  a=f\"{d.quantize(Decimal('0.01'),ROUND_HALF_UP):,}\"\n"
      "  p=f\"{(d*100).quantize(Decimal('1'),ROUND_HALF_UP)}%\"\n"
      "  c=a.replace(',','_').replace('.',',').replace('_','.')\n"
      "  print(v+'|'+a+'|$'+a+'|'+p+'|'+c)\n";
  std::vector<std::string> lines;
  ASSERT_NO_FATAL_FAILURE(run_oracle(script, "python3 ", lines));
  // The exit status of the script is not looked at, so this count is what notices an interpreter
  // that did not run; with no lines the loop below would pass without comparing anything.
  ASSERT_EQ(lines.size(), 8u);
  Context plain(EMC_TYPE_NUMERIC, u"#,##0.00");
  Context dollars(EMC_TYPE_NUMERIC, u"$#,##0.00");
  Context percent(EMC_TYPE_NUMERIC, u"##0%");
  Context comma(EMC_TYPE_NUMERIC, u"#,##0.00");
  KVE_Set_DataFmt(u"sDecimal=,\tsThousand=.", comma.get());
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> f;
    std::size_t at = 0;
    // Collects the pieces before each bar; the piece after the last bar is added once the loop
    // ends, so four bars give five fields.
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) f.push_back(line.substr(at, bar - at));
    f.push_back(line.substr(at));
    ASSERT_EQ(f.size(), 5u);
    const double v = std::stod(f[0]);
    EXPECT_EQ(narrow(plain.format(&v)), f[1]) << f[0];
    EXPECT_EQ(narrow(dollars.format(&v)), f[2]) << f[0];
    EXPECT_EQ(narrow(percent.format(&v)), f[3]) << f[0];
    EXPECT_EQ(narrow(comma.format(&v)), f[4]) << f[0];
  }
}

TEST(StringMask, ShowAndRead) {
  // Literals belong to the display and are left out of the data that is read back. A character
  // that does not fit its place becomes a blank and keeps the place, so "12a4" reads back as "12
  // 4". Under "!" letters are raised to upper case. A tilde makes the next mask character a
  // literal, so the A of "~A###" is shown but not returned. Empty data fills the six places with
  // blanks, and six blanks come back, not an empty text.
  struct Case {
    const char16_t* mask;
    const char16_t* data;
    const char16_t* shown;
    const char16_t* back;
  } cases[] = {
      {u"(##) ###-#", u"123456", u"(12) 345-6", u"123456"},
      {u"####", u"12a4", u"12 4", u"12 4"},
      {u"!!!-###", u"abc123", u"ABC-123", u"ABC123"},
      {u"~A###", u"123", u"A123", u"123"},
      {u"(##) ###-#", u"", u"(  )    - ", u"      "},
  };
  for (const Case& c : cases) {
    Context s(EMC_TYPE_STRING, c.mask);
    KVE_FmtSetDataString_NoWinHandle(s.get(), c.data);
    EXPECT_EQ(s.text(), c.shown) << narrow(c.mask);
    auto* back = static_cast<char16_t*>(KVE_FmtGetData_NoWinHandle(s.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), c.back) << narrow(c.mask);
  }
  // A tilde at the end has no character to apply to. The whole mask is then replaced by 255 places
  // of X.
  Context tilde(EMC_TYPE_STRING, u"##~");
  EXPECT_EQ(tilde->mask->mask(), std::u16string(255, u'X'));
}

TEST(StringMask, Typing) {
  Context s(EMC_TYPE_STRING, u"!!!-###");
  KVE_FmtSetDataString_NoWinHandle(s.get(), u"");
  // "ab" and "c" fill places 0 to 2. The caret would then be at 3, on the hyphen, and moves on to
  // 4.
  s->selStart = s->selEnd = 0;
  for (char16_t ch : std::u16string(u"ab")) s.type(ch);
  s.type(u'c');
  EXPECT_EQ(s.text().substr(0, 4), u"ABC-");
  EXPECT_EQ(s.caret(), 4);  // the hyphen is skipped
  const std::uint32_t beeps = usr::beep_count();
  // The refused letter leaves the caret at 4, which is why the 7 typed next lands directly after
  // the hyphen.
  s.type(u'x');  // a letter under '#'
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  s.type(u'7');
  EXPECT_EQ(s.text(), u"ABC-7  ");
}

// After a key over a literal mask the caret stands on the next placeholder,
// or where a replaced selection ended.
TEST(StringMask, CaretAfterTyping) {
  // The text starts as "(123) 456". Typing over the selection 1 to 4 puts the 7 in the first
  // place, blanks the other two and leaves the caret at 4, where the selection ended, not at 2
  // after the digit. With only a caret at 3 the 9 replaces the 3, and the caret passes the bracket
  // and the space to reach 6.
  struct Case {
    const char16_t* mask;
    std::int32_t start, end;
    char16_t key;
    const char16_t* after;
    std::int32_t caret;
  } cases[] = {
      {u"(###) ###", 1, 4, u'7', u"(7  ) 456", 4},
      {u"(###) ###", 3, 3, u'9', u"(129) 456", 6},
      {u"(###) ###", 8, 8, u'9', u"(123) 459", 9},
  };
  for (const Case& c : cases) {
    Context s(EMC_TYPE_STRING, c.mask);
    KVE_FmtSetDataString_NoWinHandle(s.get(), u"123456");
    s->selStart = c.start;
    s->selEnd = c.end;
    s.type(c.key);
    EXPECT_EQ(s.text(), c.after) << c.start << "-" << c.end;
    EXPECT_EQ(s.caret(), c.caret) << c.start << "-" << c.end;
  }
}

// ---- Windows -----------------------------------------------------------------------------

class EditMaskWindow : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    // The class is normally registered already when the library attaches; it is registered here
    // only if the lookup finds nothing, as a second registration is not wanted.
    if (!usr::get_class_info(nullptr, u"KVEDIT120", &wc)) {
      ASSERT_TRUE(em::register_edit_class(nullptr));
    }
    kvp::testing::register_test_class(u"EmParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"EmParent", u"", kvp::WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                 nullptr);
    // Stores the notification code from the high word of each WM_COMMAND sent to the parent.
    // Returning nullopt leaves the message to its usual handling, so recording does not alter what
    // the edit gets back.
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                     kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m == kvp::WM_COMMAND) codes_.push_back(static_cast<std::uint16_t>(wp >> 16));
      return std::nullopt;
    });
    stg_ = kvstg_begin(4096);
  }
  // Destroying the parent takes its child edits with it. That has to come before kvstg_end, since
  // the edits were created on that storage, and the base class is torn down last because SetUp
  // began with it.
  void TearDown() override {
    if (parent_) usr::destroy_window(parent_);
    kvstg_end(stg_);
    WindowTest::TearDown();
  }
  // The record is reset first, so nothing from an earlier edit leaks into this one. It is a member
  // and the next call overwrites it, so read a window's state from the window and not from info_.
  // Every edit gets the child identifier 7, and codes_ holds codes only, so notifications of two
  // edits cannot be told apart there.
  kvp::HWND make(std::int32_t type, const char16_t* mask, const char16_t* initial, std::uint32_t flags = 0) {
    info_ = EMCCreateInfo{};
    info_.context = stg_;
    info_.mask = mask;
    info_.maskType = type;
    info_.initialText = initial;
    info_.flags = flags;
    return usr::create_window(0, u"KVEDIT120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 24, parent_,
                              reinterpret_cast<kvp::HMENU>(7), nullptr, &info_);
  }
  // The block needs room for the terminating zero as well, two bytes per character. It is unlocked
  // before it is handed over and is not freed here, because set_clipboard_data passes it to the
  // clipboard.
  void put_clipboard(const std::u16string& text) {
    kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, (text.size() + 1) * 2);
    auto* p = static_cast<char16_t*>(kvp::gmem::global_lock(h));
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    kvp::gmem::global_unlock(h);
    ASSERT_TRUE(kvp::clip::open_clipboard(parent_));
    kvp::clip::empty_clipboard();
    kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h);
    kvp::clip::close_clipboard();
  }
  kvp::HWND parent_ = nullptr;
  kvstg_context* stg_ = nullptr;
  EMCCreateInfo info_{};
  std::vector<std::uint16_t> codes_;
};

TEST_F(EditMaskWindow, ValuesThroughTheWindow) {
  // An ordinary edit is not a mask control, and its data type is reported as 0 and not as an
  // error.
  kvp::HWND plain = usr::create_window(0, u"Edit", u"", kvp::WS_CHILD, 0, 0, 50, 20, parent_, nullptr, nullptr, nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(plain), 0);
  kvp::HWND n = make(EMC_TYPE_NUMERIC, u"#,##0.00", u"1234.5");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(n), EMC_TYPE_NUMERIC);
  EXPECT_EQ(usr::get_window_text(n), u"1,234.50");
  // The same export family differs here: on a window a numeric value comes back as text without
  // grouping, "1234.50", while the windowless call returns a pointer to a double. A wrong cast
  // would compile without a warning.
  auto* text = static_cast<char16_t*>(KVE_FmtGetData(n));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"1234.50");  // type 2 gives text on a window
  kvp::HWND s = make(EMC_TYPE_STRING, u"(##) ###-#", u"123456");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(KVE_FmtGetData(s))), u"123456");
  kvp::HWND d = make(EMC_TYPE_DATE, u"mm/dd/yyyy", u"05/06/2004");
  auto* t = static_cast<SHTime*>(KVE_FmtGetData(d));
  ASSERT_NE(t, nullptr);
  // SHTime counts years from 1900 and months from 0, so May 6, 2004 is year 104, month 4, day 6;
  // the day alone is stored as it is written.
  EXPECT_EQ(t->year, 104);
  EXPECT_EQ(t->month, 4);
  EXPECT_EQ(t->day, 6);
}

TEST_F(EditMaskWindow, NoMaskObjectAndLongTexts) {
  // A type outside 1 to 6 makes no mask object: keys beep, values are null.
  kvp::HWND bad = make(9, u"###", u"1");
  ASSERT_NE(bad, nullptr);
  const std::uint32_t beeps = usr::beep_count();
  usr::send_message(bad, kvp::WM_CHAR, u'1', 0);
  usr::send_message(bad, kvp::WM_KEYDOWN, kvp::VK_DELETE, 0);
  // One beep for the character and one for the Delete key: without a mask object neither may be
  // handed on to the plain edit, or it would change the text.
  EXPECT_EQ(usr::beep_count(), beeps + 2);
  EXPECT_EQ(KVE_FmtGetData(bad), nullptr);
  EXPECT_EQ(KVE_FmtFormatData(bad, nullptr), nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(bad), 9);
  // A text longer than 254 characters set by the owner is read whole.
  kvp::HWND s = make(EMC_TYPE_STRING, u"XXXX", u"");
  const std::u16string text(300, u'q');
  // The text goes in through the window call and not through the mask, so the four places of
  // "XXXX" do not shorten it, and reading must cope with all 300 characters.
  usr::set_window_text(s, text.c_str());
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(KVE_FmtGetData(s))), text);
}

TEST_F(EditMaskWindow, PasteNotificationsAndAutoskip) {
  kvp::HWND n = make(EMC_TYPE_NUMERIC, u"#,##0.00", u"1", EMC_FLAG_AUTOSKIP);
  put_clipboard(u"42");
  usr::send_message(n, kvp::EM_SETSEL, 1, 1);  // no selection: the whole text is replaced
  // Character 22 is Ctrl+V. The caret stands inside "1.00", yet the result is "42.00": with
  // nothing selected the paste replaces the number and does not insert into it.
  usr::send_message(n, kvp::WM_CHAR, 22, 0);
  EXPECT_EQ(usr::get_window_text(n), u"42.00");

  codes_.clear();
  usr::send_message(n, kvp::EM_SETSEL, 0, 0);
  usr::send_message(n, kvp::WM_CHAR, u'7', 0);
  const auto update = std::find(codes_.begin(), codes_.end(), kvp::EN_UPDATE);
  const auto change = std::find(codes_.begin(), codes_.end(), kvp::EN_CHANGE);
  // The change must be found before positions are compared, since a missing code would give end()
  // and make the order meaningless. EN_UPDATE has to arrive ahead of EN_CHANGE.
  ASSERT_NE(change, codes_.end());
  ASSERT_NE(update, codes_.end());
  EXPECT_LT(update - codes_.begin(), change - codes_.begin());
  // Filling the last decimal place skips to the next control: to the parent.
  codes_.clear();
  // The position is taken from the text and not written as a number, because the 7 typed above has
  // lengthened the integer part. In "742.00" the point is at 3, so p + 2 is 5, just before the
  // last decimal place.
  const std::int32_t p = static_cast<std::int32_t>(usr::get_window_text(n).find(u'.'));
  usr::send_message(n, kvp::EM_SETSEL, p + 2, p + 2);
  usr::send_message(n, kvp::WM_CHAR, u'5', 0);
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), EMN_AUTOSKIPNEXT), codes_.end());
}

TEST_F(EditMaskWindow, StringPasteAgainstTheMaskSize) {
  kvp::HWND s = make(EMC_TYPE_STRING, u"XXXXXXXXXX", u"");
  put_clipboard(std::u16string(30, u'z'));
  const std::uint32_t beeps = usr::beep_count();
  // Thirty characters do not fit ten places, so the paste is refused as a whole: it answers 0 and
  // beeps once, and nothing is cut to fit.
  EXPECT_EQ(usr::send_message(s, kvp::WM_PASTE, 0, 0), 0);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  ASSERT_NE(OS_UtilPutProfStr(u"Edit Mask Behaviors", u"AllowExceedMaskSize", u"YES"), 0);
  // WM_WININICHANGE announces the new profile value to the control. After it the same paste
  // answers 30, the number of characters, with no further beep.
  usr::send_message(s, kvp::WM_WININICHANGE, 0, 0);
  EXPECT_EQ(usr::send_message(s, kvp::WM_PASTE, 0, 0), 30);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(usr::get_window_text(s).substr(0, 10), std::u16string(10, u'z'));
  // The setting is kept in the profile and outlives this window, so it is put back and announced
  // again; otherwise later pastes in other tests would follow the wide rule.
  OS_UtilPutProfStr(u"Edit Mask Behaviors", u"AllowExceedMaskSize", u"NO");
  usr::send_message(s, kvp::WM_WININICHANGE, 0, 0);
}

TEST_F(EditMaskWindow, DisplayOnlyRefusesEveryChangeButCopies) {
  kvp::HWND n = make(EMC_TYPE_NUMERIC, u"#,##0.00", u"12", EMC_FLAG_DISPLAYONLY);
  put_clipboard(u"99");
  const std::u16string before = usr::get_window_text(n);
  const std::uint32_t beeps = usr::beep_count();
  usr::send_message(n, kvp::WM_CHAR, u'5', 0);
  usr::send_message(n, kvp::WM_CHAR, 22, 0);
  usr::send_message(n, kvp::WM_KEYDOWN, kvp::VK_DELETE, 0);
  usr::send_message(n, kvp::WM_KEYDOWN, kvp::VK_BACK, 0);
  usr::send_message(n, kvp::WM_PASTE, 0, 0);
  usr::send_message(n, kvp::WM_CLEAR, 0, 0);
  usr::send_message(n, kvp::WM_CUT, 0, 0);
  // Seven messages, seven beeps: the typed digit, Ctrl+V, Delete, Backspace, paste, clear and cut.
  // The initial text was still accepted, so the flag does not stop the control from filling itself
  // at creation.
  EXPECT_EQ(usr::beep_count(), beeps + 7);
  EXPECT_EQ(usr::get_window_text(n), before);
  // Copying changes nothing in the edit and so is allowed without a beep. The test sets no
  // selection beforehand and expects the whole text on the clipboard.
  usr::send_message(n, kvp::WM_CHAR, 3, 0);  // Ctrl+C copies
  ASSERT_TRUE(kvp::clip::open_clipboard(parent_));
  auto h = static_cast<kvp::HGLOBAL>(kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(kvp::gmem::global_lock(h))), before);
  kvp::gmem::global_unlock(h);
  kvp::clip::close_clipboard();
  EXPECT_EQ(usr::beep_count(), beeps + 7);
}

// The pointers receive both ends as full 32-bit values, which avoids the 16-bit halves of the
// message result. Two equal numbers mean a caret with no selection.
std::pair<std::uint32_t, std::uint32_t> selection_of(kvp::HWND w) {
  std::uint32_t a = 0, b = 0;
  usr::send_message(w, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&a), reinterpret_cast<kvp::LPARAM>(&b));
  return {a, b};
}

// A clipboard that cannot be opened and one without text give two different markers, so a failed
// comparison shows which of them happened. The handle belongs to the clipboard, so it is unlocked
// but not freed.
std::u16string clipboard_text(kvp::HWND owner) {
  if (!kvp::clip::open_clipboard(owner)) return u"<closed>";
  auto h = static_cast<kvp::HGLOBAL>(kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT));
  std::u16string text = h ? std::u16string(static_cast<const char16_t*>(kvp::gmem::global_lock(h))) : u"<none>";
  if (h) kvp::gmem::global_unlock(h);
  kvp::clip::close_clipboard();
  return text;
}

// Ctrl+X and WM_CUT cut alike in numeric and decimal masks: the selection goes
// to the clipboard and leaves the text, and the edit is marked modified. A
// display-only edit refuses both with a beep and keeps the clipboard.
TEST_F(EditMaskWindow, CutKeyAndCutMessageRemoveTheSelection) {
  // Positions 1 to 4 of "1,234.50" hold ",23", which goes to the clipboard as it is shown, comma
  // included; the digits left are 1 and 4, hence "14.50". In the literal mask the cut digits
  // become zeros so that the other digits keep their places, and the caret stays at 4.
  struct Case {
    std::int32_t type;
    const char16_t* mask;
    std::uint32_t flags;
    std::uint32_t from, to;
    const char16_t* after;  // null: the text stays as it was
    const char16_t* clipboard;
    std::int32_t caret;  // -1: not checked
  } cases[] = {
      {EMC_TYPE_NUMERIC, u"#,##0.00", 0, 0, 8, u"0.00", u"1,234.50", -1},
      {EMC_TYPE_NUMERIC, u"#,##0.00", 0, 1, 4, u"14.50", u",23", -1},
      {EMC_TYPE_DECIMAL, u"#,##0.00", 0, 0, 8, u"0.00", u"1,234.50", -1},
      {EMC_TYPE_NUMERIC, u"###-##-####", 0, 4, 6, u"123-00-6789", u"45", 4},
      {EMC_TYPE_NUMERIC, u"#,##0.00", EMC_FLAG_DISPLAYONLY, 0, 8, nullptr, u"kept", -1},
  };
  const struct {
    const char* name;
    std::uint32_t message;
    kvp::WPARAM key;
  } keys[] = {{"Ctrl+X", kvp::WM_CHAR, 24}, {"WM_CUT", kvp::WM_CUT, 0}};
  for (const Case& c : cases) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(k.name) + " " + narrow(c.mask) + " " + std::to_string(c.from) + "-" +
                   std::to_string(c.to));
      // The second mask character tells the two kinds apart: a comma means a grouped mask, which
      // starts from "1234.5"; the other mask gets nine digits with hyphens.
      kvp::HWND n = make(c.type, c.mask, c.mask[1] == u',' ? u"1234.5" : u"123-45-6789", c.flags);
      ASSERT_NE(n, nullptr);
      const std::u16string before = usr::get_window_text(n);
      ASSERT_EQ(before, c.mask[1] == u',' ? u"1,234.50" : u"123-45-6789");
      put_clipboard(u"kept");
      // The flag is cleared after creation, so that a set flag further down can only come from the
      // cut. The recorded codes are cleared after the selection is made for the same reason.
      usr::send_message(n, kvp::EM_SETMODIFY, 0, 0);
      usr::send_message(n, kvp::EM_SETSEL, c.from, c.to);
      codes_.clear();
      const std::uint32_t beeps = usr::beep_count();
      usr::send_message(n, k.message, k.key, 0);
      EXPECT_EQ(usr::get_window_text(n), c.after ? c.after : before.c_str());
      EXPECT_EQ(clipboard_text(parent_), c.clipboard);
      // A cut that works must be silent and a refused one beeps once; the modified flag follows
      // the same split, set for a change and clear for a refusal.
      EXPECT_EQ(usr::beep_count(), beeps + (c.after ? 0 : 1));
      EXPECT_EQ(usr::send_message(n, kvp::EM_GETMODIFY, 0, 0) != 0, c.after != nullptr);
      if (c.caret >= 0) {
        const auto at = static_cast<std::uint32_t>(c.caret);
        EXPECT_EQ(selection_of(n), std::make_pair(at, at));
      }
      if (c.from == 0 && c.after) {
        EXPECT_NE(std::find(codes_.begin(), codes_.end(), kvp::EN_CHANGE), codes_.end());
      }
      usr::destroy_window(n);
    }
  }
}

TEST_F(EditMaskWindow, NumericLiteralMasksTakeDigitsAtLiterals) {
  struct Case {
    const char16_t* mask;
    const char16_t* initial;
    std::uint32_t caret;
    char16_t typed;
    const char16_t* after;
    std::uint32_t caretAfter;
  } cases[] = {
      {u"###-##-####", u"123-45-6789", 3, u'9', u"123-95-6789", 5},
      {u"(###) ###-####", u"(555) 123-4567", 0, u'4', u"(455) 123-4567", 2},
  };
  for (const Case& c : cases) {
    // The initial text already contains the literals and must come through unchanged; the next
    // line checks that before positions in it are used. The expected results match the windowless
    // editing table, so both routes are held to one behaviour.
    kvp::HWND n = make(EMC_TYPE_NUMERIC, c.mask, c.initial);
    ASSERT_EQ(usr::get_window_text(n), c.initial);
    usr::send_message(n, kvp::EM_SETSEL, c.caret, c.caret);
    const std::uint32_t beeps = usr::beep_count();
    usr::send_message(n, kvp::WM_CHAR, c.typed, 0);
    EXPECT_EQ(usr::get_window_text(n), c.after);
    EXPECT_EQ(selection_of(n), std::make_pair(c.caretAfter, c.caretAfter));
    EXPECT_EQ(usr::beep_count(), beeps);
  }
}

// A key that changes a string mask's text leaves the edit modified, as its
// owner learns of a change by the modification flag (the mask sets the text,
// which clears the flag); a refused key leaves it clear.
TEST_F(EditMaskWindow, KeysThatChangeAStringMaskMarkItModified) {
  // With a literal in the mask, Delete and Backspace blank the character and keep its place:
  // "123-4567" becomes "1 3-4567" from caret 1 with Delete and from caret 2 with Backspace.
  // Without literals the text closes up, so Delete at 1 turns "1234" into "134".
  struct Case {
    const char16_t* mask;
    std::uint32_t caret;
    std::uint32_t message;
    kvp::WPARAM key;
    const char16_t* after;
    bool modified;
  } cases[] = {
      {u"###-####", 0, kvp::WM_CHAR, u'5', u"523-4567", true},
      {u"###-####", 0, kvp::WM_CHAR, u'a', u"123-4567", false},
      {u"###-####", 1, kvp::WM_KEYDOWN, kvp::VK_DELETE, u"1 3-4567", true},
      {u"###-####", 2, kvp::WM_KEYDOWN, kvp::VK_BACK, u"1 3-4567", true},
      {u"####", 1, kvp::WM_KEYDOWN, kvp::VK_DELETE, u"134", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.after));
    kvp::HWND m = make(EMC_TYPE_STRING, c.mask, c.mask[0] == u'#' && c.mask[3] == u'-' ? u"1234567" : u"1234");
    // Cleared after creation so that the flag read at the end reflects the key alone. The letter
    // row then shows that a refused key does not set it.
    usr::send_message(m, kvp::EM_SETMODIFY, 0, 0);
    usr::send_message(m, kvp::EM_SETSEL, c.caret, c.caret);
    usr::send_message(m, c.message, c.key, 0);
    EXPECT_EQ(usr::get_window_text(m), c.after);
    EXPECT_EQ(usr::send_message(m, kvp::EM_GETMODIFY, 0, 0) != 0, c.modified);
    usr::destroy_window(m);
  }
}

// Filling the last placeholder of a string mask skips on; a control that still
// has the focus afterwards puts the caret back on its first placeholder.
TEST_F(EditMaskWindow, StringAutoskipCaretByWhereTheFocusWent) {
  usr::show_window(parent_, kvp::SW_SHOW);
  kvp::HWND s = make(EMC_TYPE_STRING, u"(###) ###", u"123456", EMC_FLAG_AUTOSKIP);
  kvp::HWND next = make(EMC_TYPE_STRING, u"XX", u"");
  // Both passes use the same edit. The second starts with "(123) 459" already in place and types
  // the same 9 again, so the text check holds for both and only focus and caret differ.
  for (const bool moves : {false, true}) {
    kvp::testing::set_window_handler(parent_, [&, moves](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                         kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_COMMAND) return std::nullopt;
      codes_.push_back(static_cast<std::uint16_t>(wp >> 16));
      // The focus moves while the edit is still inside its handling of the typed character. When
      // control returns there, the edit has to look at who owns the focus now, not at who owned it
      // before the notification.
      if (moves && (wp >> 16) == EMN_AUTOSKIPNEXT) usr::set_focus(next);
      return 0;
    });
    usr::set_focus(s);
    codes_.clear();
    usr::send_message(s, kvp::EM_SETSEL, 8, 8);
    usr::send_message(s, kvp::WM_CHAR, u'9', 0);
    EXPECT_EQ(usr::get_window_text(s), u"(123) 459");
    EXPECT_NE(std::find(codes_.begin(), codes_.end(), EMN_AUTOSKIPNEXT), codes_.end());
    // If the focus went to the other edit, the caret stays at 9 behind the last digit. If it
    // stayed, the caret returns to 1, the first place after the opening bracket.
    const std::uint32_t caret = moves ? 9 : 1;
    EXPECT_EQ(selection_of(s), std::make_pair(caret, caret)) << (moves ? "focus moved" : "focus kept");
    EXPECT_EQ(usr::get_focus(), moves ? next : s);
  }
}

TEST_F(EditMaskWindow, ManagedHostSendsAutoskipToTheEditItself) {
  kvp::HWND s = make(EMC_TYPE_STRING, u"XX", u"", EMC_FLAG_AUTOSKIP);
  std::vector<std::uint16_t> own;
  // A window procedure is a plain function pointer, so the lambda below may capture nothing; the
  // list and the original procedure reach it through these two statics. They are assigned on every
  // run, because static initializers run only once.
  static std::vector<std::uint16_t>* sink = nullptr;
  static kvp::WNDPROC original = nullptr;
  sink = &own;
  original = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(s, kvp::GWLP_WNDPROC));
  // Puts a recorder in front of the control's own procedure and passes every message on with
  // call_window_proc, so the edit keeps working as before. The unary plus turns the lambda into a
  // function pointer that can be cast.
  usr::set_window_long_ptr(s, kvp::GWLP_WNDPROC,
                           reinterpret_cast<std::intptr_t>(+[](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp,
                                                                kvp::LPARAM lp) -> kvp::LRESULT {
                             if (m == kvp::WM_COMMAND) sink->push_back(static_cast<std::uint16_t>(wp >> 16));
                             return usr::call_window_proc(original, w, m, wp, lp);
                           }));
  // From here on the autoskip code is expected at the edit itself and no longer at the parent. The
  // call names no window, so the mode is not tied to this one edit.
  KVE_SetInKVNET();
  usr::send_message(s, kvp::EM_SETSEL, 0, 0);
  usr::send_message(s, kvp::WM_CHAR, u'a', 0);
  usr::send_message(s, kvp::WM_CHAR, u'b', 0);
  EXPECT_NE(std::find(own.begin(), own.end(), EMN_AUTOSKIPNEXT), own.end());
  EXPECT_EQ(std::find(codes_.begin(), codes_.end(), EMN_AUTOSKIPNEXT), codes_.end());
}

}  // namespace

// ---- Date, time and date-time masks ------------------------------------------------------------

SHTime at_time(int year, int month, int day, int hour, int minute, int second = 0) {
  // Takes calendar numbers and stores them as SHTime wants them: 2004, 2, 29 becomes year 104,
  // month 1, day 29. A negative year marks a value without a date and a negative hour one without
  // a time; the month and day arguments are stored even then.
  SHTime t{};
  t.year = year < 0 ? SHTIME_NO_DATE : static_cast<std::int16_t>(year - 1900);
  t.month = static_cast<std::uint8_t>(month - 1);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = hour < 0 ? SHTIME_NO_TIME : static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return t;
}
// The cast is not checked, so only contexts created with one of the date or time types may be
// passed in.
const em::DateTimeMask& date_mask(const Context& c) { return *static_cast<const em::DateTimeMask*>(c->mask); }

TEST(DateMask, MasksFieldsAndRegionalFormats) {
  Context iso(EMC_TYPE_DATE, u"YYYY-MM-DD");
  EXPECT_EQ(iso->mask->mask(), u"YYYY-MM-DD");
  // The layout gives the offset of each field in the mask, counted from 0: in "YYYY-MM-DD" the
  // month starts at 5 and the day at 8.
  EXPECT_EQ(date_mask(iso).layout().year, 0);
  EXPECT_EQ(date_mask(iso).layout().month, 5);
  EXPECT_EQ(date_mask(iso).layout().day, 8);
  // `kept` is the mask in force after creation. A mask that does not suit its type gives way to
  // the default of that type, so the same text can be kept or replaced: "MM/DD/YYYY HH:MM" is
  // refused as a date, where MM occurs twice, and accepted as date and time.
  struct Case {
    std::int32_t type;
    const char16_t* mask;
    const char16_t* kept;
  } cases[] = {
      {EMC_TYPE_DATE, u"DD", u"MM/DD/YYYY"},                           // neither year nor month
      {EMC_TYPE_DATE, u"MM/DD/YYYY HH:MM", u"MM/DD/YYYY"},             // the month twice
      {EMC_TYPE_DATETIME, u"MM/DD/YYYY HH:MM", u"MM/DD/YYYY HH:MM"},   // the second run is minutes
      {EMC_TYPE_TIME, u"FF:HH", u"HH:MM:SS:FFF"},                      // a fraction first
      {EMC_TYPE_TIME, u"HH:MM AM/PM", u"HH:MM AM/PM"},
      {EMC_TYPE_DATE, u"YYY-MM", u"MM/DD/YYYY"},                       // a wrong run
  };
  for (const Case& c : cases) {
    Context ctx(c.type, c.mask);
    EXPECT_EQ(narrow(ctx->mask->mask()), narrow(c.kept)) << narrow(c.mask);
  }
  Context datetime(EMC_TYPE_DATETIME, u"MM/DD/YYYY HH:MM");
  EXPECT_EQ(date_mask(datetime).layout().minute, 14);

  // Regional masks from the control's own format.
  Context r(EMC_TYPE_DATE, u"MM/DD/YYYY");
  // Single letters are widened to two places, so "d/M/yyyy" gives "dd/mm/yyyy". The named mask is
  // built when the mask is set, so each new culture text has to be followed by another
  // KVE_FmtSetMask_NoWinHandle.
  KVE_Set_DataFmt(u"sShortDate=d/M/yyyy", r.get());
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(r.get(), u"[date]", EMC_TYPE_DATE), 1);
  EXPECT_EQ(r->mask->mask(), u"dd/mm/yyyy");
  KVE_Set_DataFmt(u"sShortDate=dddd, MMMM dd, yyyy", r.get());
  KVE_FmtSetMask_NoWinHandle(r.get(), u"[date]", EMC_TYPE_DATE);
  EXPECT_EQ(r->mask->mask(), u"MM/DD/YYYY");  // "dd, mm dd, yyyy" has the day twice
  std::u16string built;
  // iTime=0 decides for the 12-hour form, although the pattern has a capital H: the mask becomes
  // "hh:mm" with the AM/PM places added. The builder answers 0 when it succeeds and another number
  // when it does not, as with the run of five y's below.
  KVE_Set_DataFmt(u"sTimeFormat=H:mm\tiTime=0", r.get());
  EXPECT_EQ(em::dtmBuildRegionalMask(r.get(), EMC_TYPE_TIME, &built), 0);
  EXPECT_EQ(built, u"hh:mm AM/PM");
  KVE_Set_DataFmt(u"sShortDate=yyyyy", r.get());
  EXPECT_EQ(em::dtmBuildRegionalMask(r.get(), EMC_TYPE_DATE, &built), 7);
}

TEST(DateMask, FormattingAndReading) {
  // Hour 0 is shown as 12 AM and hour 13 as 01 PM. JJJ is the day of the year: March 1, 2004 is 31
  // + 29 + 1 = 61, shown as 061. Month names come out in capitals.
  struct Show {
    std::int32_t type;
    const char16_t* mask;
    SHTime value;
    const char16_t* text;
  } shows[] = {
      {EMC_TYPE_TIME, u"HH:MM AM/PM", at_time(-1, 1, 1, 0, 30), u"12:30 AM"},
      {EMC_TYPE_TIME, u"HH:MM AM/PM", at_time(-1, 1, 1, 13, 5), u"01:05 PM"},
      {EMC_TYPE_DATE, u"DD-MMM-YY", at_time(2004, 2, 29, -1, 0), u"29-FEB-04"},
      {EMC_TYPE_DATE, u"YYYY/JJJ", at_time(2004, 3, 1, -1, 0), u"2004/061"},
      {EMC_TYPE_DATETIME, u"MM/DD/YYYY HH:MM:SS.FF", at_time(1999, 12, 31, 23, 59, 58), u"12/31/1999 23:59:58.00"},
  };
  for (const Show& s : shows) {
    Context c(s.type, s.mask);
    EXPECT_EQ(narrow(c.format(&s.value)), narrow(s.text)) << narrow(s.mask);
  }
  // A null value still fills the mask, with zeros in each place, so the control shows its layout
  // when it is empty.
  Context none(EMC_TYPE_DATETIME, u"MM/DD/YYYY HH:MM:SS:FFF");
  EXPECT_EQ(none.format(nullptr), u"00/00/0000 00:00:00:000");

  // Two-digit years split at 50: 49 is read as 2049 and 50 as 1950. Month names are read in either
  // case. Day 366 of a leap year is December 31.
  struct Read {
    const char16_t* mask;
    const char16_t* text;
    int year, month, day;  // 0: null
  } reads[] = {
      {u"MM/DD/YY", u"01/02/49", 2049, 1, 2},
      {u"MM/DD/YY", u"01/02/50", 1950, 1, 2},
      {u"DD-MMM-YYYY", u"07-jul-2001", 2001, 7, 7},
      {u"YYYY/JJJ", u"2004/366", 2004, 12, 31},
      {u"MM/DD/YYYY", u"00/00/0000", 0, 0, 0},  // all zero: no value
      {u"MM/DD/YYYY", u"98/45/2004", 0, 0, 0},  // out of range and not a date for the general parser either
  };
  for (const Read& r : reads) {
    Context c(EMC_TYPE_DATE, r.mask);
    // Setting the text may reformat or refuse it, so the raw text is then copied over the buffer,
    // terminator included. That way the reader sees exactly the text of the table, even
    // "98/45/2004".
    KVE_FmtSetDataString_NoWinHandle(c.get(), r.text);
    c->windowless[0] = 0;
    std::copy(r.text, r.text + std::char_traits<char16_t>::length(r.text) + 1, c->windowless);
    auto* v = static_cast<SHTime*>(KVE_FmtGetData_NoWinHandle(c.get()));
    if (r.year == 0) {
      EXPECT_EQ(v, nullptr) << narrow(r.text);
      continue;
    }
    ASSERT_NE(v, nullptr) << narrow(r.text);
    EXPECT_EQ(v->year + 1900, r.year) << narrow(r.text);
    EXPECT_EQ(v->month + 1, r.month) << narrow(r.text);
    EXPECT_EQ(v->day, r.day) << narrow(r.text);
  }
  // A time mask reads the designator; hour 12 AM is midnight.
  Context t(EMC_TYPE_TIME, u"HH:MM AM/PM");
  std::u16string noon = u"12:15 AM";
  std::copy(noon.begin(), noon.end() + 1, t->windowless);
  auto* v = static_cast<SHTime*>(KVE_FmtGetData_NoWinHandle(t.get()));
  ASSERT_NE(v, nullptr);
  // The designator turns 12 into 0 in the morning half, so "12:15 AM" is hour 0, minute 15.
  EXPECT_EQ(v->hour, 0);
  EXPECT_EQ(v->minute, 15);
}

TEST(DateMask, AutoCompleteOffKeepsTheYearZero) {
  kvshared::install::testing::OwnIniFile ini;
  ASSERT_EQ(OS_UtilPutProfStr(u"Edit Mask Behaviors", u"AutoCompleteDates", u"NO"), 1);
  // The setting is part of the format loaded for the process, so writing the profile is not
  // enough; it has to be loaded again before the context is created.
  em::load_process_format();
  {
    Context c(EMC_TYPE_DATE, u"MM/DD/YYYY");
    std::u16string zero = u"00/00/0000";
    std::copy(zero.begin(), zero.end() + 1, c->windowless);
    auto* v = static_cast<SHTime*>(KVE_FmtGetData_NoWinHandle(c.get()));
    ASSERT_NE(v, nullptr);
    // With completion off the zeros are taken literally and give a value, where the usual setting
    // gives null for the same text. Year 0 minus 1900 is -1900, and month 0 minus 1 wraps to 255
    // in its unsigned byte.
    EXPECT_EQ(v->year, -1900);
    EXPECT_EQ(v->month, 255);
  }
  // The loaded format outlives this test, so the usual value is written and loaded again while the
  // test's own profile is still in place.
  OS_UtilPutProfStr(u"Edit Mask Behaviors", u"AutoCompleteDates", u"YES");
  em::load_process_format();
}

TEST(DateMask, TypingAndDeleting) {
  // A digit is judged by the whole date or time it would make. In "20:00" a 5 at caret 1 would
  // give hour 25. In "02/29/2004" a 5 at the end would give 2005, which has no February 29, while
  // an 8 gives 2008, which has. A 3 in the tens of the day of "01/05/2001" would make 35, so the
  // last digit drops to 0 and the day becomes 30. In the month name a u after the J turns JAN into
  // JUN.
  struct Case {
    std::int32_t type;
    const char16_t* mask;
    const char16_t* before;
    std::int32_t caret;
    char16_t typed;
    const char16_t* after;  // null: refused
    std::int32_t caretAfter;
  } cases[] = {
      {EMC_TYPE_TIME, u"HH:MM", u"00:00", 0, u'7', u"07:00", 1},
      {EMC_TYPE_TIME, u"HH:MM", u"20:00", 1, u'5', nullptr, 1},
      {EMC_TYPE_TIME, u"HH:MM AM/PM", u"05:00 AM", 0, u'1', nullptr, 0},
      {EMC_TYPE_TIME, u"HH:MM AM/PM", u"05:00 AM", 0, u'0', u"05:00 AM", 1},
      {EMC_TYPE_TIME, u"HH:MM AM/PM", u"05:00 AM", 6, u'p', u"05:00 PM", 7},
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"01/01/2000", 0, u'5', u"05/01/2000", 3},
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"02/29/2004", 9, u'5', nullptr, 9},
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"02/29/2004", 9, u'8', u"02/29/2008", 10},
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"01/31/2000", 1, u'4', nullptr, 1},  // April has 30 days
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"02/05/2001", 3, u'3', u"02/05/2001", 3},  // 35, then 30: past February
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"01/05/2001", 3, u'3', u"01/30/2001", 4},
      {EMC_TYPE_DATE, u"DD-MMM-YYYY", u"31-JAN-2001", 3, u'f', nullptr, 3},  // no February 31
      {EMC_TYPE_DATE, u"DD-MMM-YYYY", u"15-JAN-2001", 4, u'u', u"15-JUN-2001", 5},
      {EMC_TYPE_DATE, u"MM/DD/YYYY", u"01/01/2000", 2, u'1', nullptr, 2},  // a literal
  };
  for (const Case& k : cases) {
    Context c(k.type, k.mask);
    std::copy(k.before, k.before + std::char_traits<char16_t>::length(k.before) + 1, c->windowless);
    c->selStart = c->selEnd = k.caret;
    const std::uint32_t beeps = usr::beep_count();
    c.type(k.typed);
    const std::string label = narrow(k.before) + " '" + static_cast<char>(k.typed) + "'";
    // A refused key must beep exactly once and leave the text alone. For accepted keys the beeps
    // are not checked.
    if (!k.after) {
      EXPECT_EQ(usr::beep_count(), beeps + 1) << label;
      EXPECT_EQ(narrow(c.text()), narrow(k.before)) << label;
    } else {
      EXPECT_EQ(narrow(c.text()), narrow(k.after)) << label;
      EXPECT_EQ(c.caret(), k.caretAfter) << label;
    }
  }
  // Backspace at the first input position does nothing; Delete on a literal steps over it.
  Context d(EMC_TYPE_DATE, u"MM/DD/YYYY");
  // The steps below continue from one another, so their order matters. Delete at 2 only passes the
  // slash; at 3 it sets the 2 of 25 to 0, giving day 05. Backspace from 6 passes the slash, and
  // the next one clears the 5. This leaves day 00: deleting, unlike typing, may leave a field that
  // is not a date yet.
  d.show(u"12/25/2000", 0);
  d->mask->OnBackspace(d.get(), 0, 0);
  EXPECT_EQ(d.text(), u"12/25/2000");
  EXPECT_EQ(d.caret(), 0);
  d->selStart = d->selEnd = 2;
  d->mask->OnDelete(d.get(), 0, 0);
  EXPECT_EQ(d.text(), u"12/25/2000");
  EXPECT_EQ(d.caret(), 3);
  d->mask->OnDelete(d.get(), 0, 0);
  EXPECT_EQ(d.text(), u"12/05/2000");
  EXPECT_EQ(d.caret(), 4);
  d->selStart = d->selEnd = 6;
  d->mask->OnBackspace(d.get(), 0, 0);  // the "/" before: one to the left
  EXPECT_EQ(d.caret(), 5);
  d->mask->OnBackspace(d.get(), 0, 0);
  EXPECT_EQ(d.text(), u"12/00/2000");
  EXPECT_EQ(d.caret(), 4);
}

// Steps of the field under the caret, with the spin's range or without.
TEST(DateMask, Stepping) {
  // A range text, even an empty one, runs the row through a spin; null runs it through the arrow
  // keys of a calendar control. Months and days wrap inside the date: January 31 steps up to
  // January 1. A day that does not exist after the step is lowered, so March 31 steps down to
  // February 28. Passing the maximum brings the entire minimum, not just the field: year 2000 up
  // from 12/15/2000 gives 01/01/2000.
  struct Case {
    const char16_t* mask;
    const char16_t* range;  // null: the Up and Down keys of a calendar control
    const char16_t* before;
    std::int32_t caret;
    bool up;
    const char16_t* after;
  } cases[] = {
      {u"MM/DD/YYYY", u"01/01/2000~12/31/2000", u"12/15/2000", 0, true, u"01/15/2000"},
      {u"MM/DD/YYYY", u"01/01/2000~12/31/2000", u"12/15/2000", 7, true, u"01/01/2000"},  // the year wraps to the minimum
      {u"MM/DD/YYYY", u"", u"01/31/2001", 3, true, u"01/01/2001"},
      {u"MM/DD/YYYY", u"", u"03/31/2001", 0, false, u"02/28/2001"},
      {u"MM/DD/YYYY", u"", u"05/05/1800", 8, false, u"05/05/1800"},  // stops at 1800
      {u"MM/DD/YYYY", nullptr, u"05/05/2999", 8, true, u"05/05/2999"},
      {u"MM/DD/YYYY", nullptr, u"05/05/2004", 8, false, u"05/05/2003"},
      {u"HH:MM AM/PM", u"", u"11:59 AM", 6, true, u"11:59 PM"},  // the designator toggles
      {u"HH:MM:SS", u"08:00:00~17:00:00", u"17:00:00", 0, true, u"08:00:00"},
  };
  for (const Case& k : cases) {
    const std::int32_t type = k.mask[0] == u'H' ? EMC_TYPE_TIME : EMC_TYPE_DATE;
    Context c(type, k.mask, k.range ? EMC_FLAG_SPIN : EMC_FLAG_DROPDOWN);
    std::copy(k.before, k.before + std::char_traits<char16_t>::length(k.before) + 1, c->windowless);
    c->selStart = c->selEnd = k.caret;
    auto& dm = *static_cast<em::DateTimeMask*>(c->mask);
    if (k.range) {
      ASSERT_NE(c->mask->spin, nullptr);
      // The range has to be set before the step. Step reads the direction from the up and down
      // flags, which a pressed button would set; both are cleared afterwards as on release.
      c->mask->spin->SetSpin(c.get(), 1, k.range, nullptr);
      (k.up ? c->mask->spin->up : c->mask->spin->down) = 1;
      c->mask->spin->Step(c.get());
      c->mask->spin->up = c->mask->spin->down = 0;
    } else {
      dm.arrow_step(c.get(), k.up);
    }
    EXPECT_EQ(narrow(c.text()), narrow(k.after)) << narrow(k.before) << " at " << k.caret;
  }
  // Comparing bounds: a date lies after another by year, month and day.
  Context c(EMC_TYPE_DATE, u"MM/DD/YYYY", EMC_FLAG_SPIN);
  SHTime a = at_time(2000, 5, 2, -1, 0), b = at_time(2000, 5, 1, -1, 0);
  // The answer is 1 only if the first date is the later one. It is a plain yes or no, so the
  // swapped call gives 0 and not -1.
  EXPECT_EQ(c->mask->spin->RangeCompare(c.get(), &a, &b), 1);
  EXPECT_EQ(c->mask->spin->RangeCompare(c.get(), &b, &a), 0);
}

// The same dates through Python's datetime module under four masks.
TEST(DateMask, MatchesPythonDatetimeOracle) {
  // The fixed seed makes the script repeat its 400 moments. They start at 1900 and span 200 times
  // 365 days, which ends in November 2099. `h=d.hour%12 or 12` gives 12 for midnight and noon. The
  // year is printed with two digits under DD-MMM-YY, which is harmless here because the text is
  // only compared and not read back.
  const char* script =
      "import datetime, random\n"
      "r=random.Random(81)\n"
      "for i in range(400):\n"
      "  d=datetime.datetime(1900,1,1)+datetime.timedelta(seconds=r.randrange(0, 200*365*86400))\n"
      "  j=d.timetuple().tm_yday\n"
      "  h=d.hour%12 or 12\n"
      "  print('%d %d %d %d %d %d|%s|%s|%s|%s' % (d.year,d.month,d.day,d.hour,d.minute,d.second,"
      "d.strftime('%m/%d/%Y'), d.strftime('%d-')+d.strftime('%b').upper()+d.strftime('-%y'),"
      "d.strftime('%Y.')+'%03d'%j, '%02d:%s %s' % (h, d.strftime('%M:%S'), 'AM' if d.hour<12 else 'PM')))\n";
  std::vector<std::string> lines;
  // LC_ALL=C keeps the month names of strftime English, as the mask prints them; under another
  // locale the second column would differ.
  ASSERT_NO_FATAL_FAILURE(run_oracle(script, "LC_ALL=C python3 ", lines));
  ASSERT_EQ(lines.size(), 400u);
  Context us(EMC_TYPE_DATE, u"MM/DD/YYYY");
  Context named(EMC_TYPE_DATE, u"DD-MMM-YY");
  Context julian(EMC_TYPE_DATE, u"YYYY.JJJ");
  Context clock(EMC_TYPE_TIME, u"HH:MM:SS AM/PM");
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) f.push_back(line.substr(at, bar - at));
    f.push_back(line.substr(at));
    ASSERT_EQ(f.size(), 5u);
    int y, mo, d, h, mi, s;
    // The first field carries the plain numbers, so the value is built from them and not from any
    // of the texts being compared.
    ASSERT_EQ(std::sscanf(f[0].c_str(), "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s), 6);
    const SHTime t = at_time(y, mo, d, h, mi, s);
    EXPECT_EQ(narrow(us.format(&t)), f[1]);
    EXPECT_EQ(narrow(named.format(&t)), f[2]);
    EXPECT_EQ(narrow(julian.format(&t)), f[3]);
    EXPECT_EQ(narrow(clock.format(&t)), f[4]);
  }
}

// ---- Spin and drop-down buttons ----------------------------------------------------------------

class EditMaskButtons : public EditMaskWindow {
 protected:
  kvp::HWND with_spin(std::int32_t type, const char16_t* mask, const char16_t* initial, const char16_t* range,
                      std::int32_t increment) {
    // Builds the record anew in the shared member, like make(), but with a spin range and an
    // increment; the flags hold EMC_FLAG_SPIN alone.
    info_ = EMCCreateInfo{};
    info_.context = stg_;
    info_.mask = mask;
    info_.maskType = type;
    info_.initialText = initial;
    info_.spinRange = range;
    info_.spinIncrement = increment;
    info_.flags = EMC_FLAG_SPIN;
    return usr::create_window(0, u"KVEDIT120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 24, parent_,
                              reinterpret_cast<kvp::HMENU>(7), nullptr, &info_);
  }
  // The "MAIN" property holds a global memory handle, and its block holds the pointer to the EMC,
  // so there are two steps to it. The block may be unlocked once the pointer is copied, as the EMC
  // is a separate object. Only for "KVEDIT120" windows: a window without the property is not
  // handled here.
  EMC* context(kvp::HWND edit) {
    auto block = static_cast<kvp::HGLOBAL>(usr::get_prop(edit, u"MAIN"));
    auto* p = static_cast<EMC**>(kvp::gmem::global_lock(block));
    EMC* c = *p;
    kvp::gmem::global_unlock(block);
    return c;
  }
};

TEST_F(EditMaskButtons, NumericSpinSteps) {
  // A step that would pass the maximum is not made: 9 + 2 is 11, so 9 stays. A value already
  // beyond a bound wraps to the other one: 12 up gives 1 and 0.5 down gives 10. A range without a
  // tilde is a minimum only, so 3 + 1 is raised to 5. For a percent mask the increment counts
  // percent points, so 5 gives 5%, while the range "0~1" is in plain values.
  struct Case {
    const char16_t* mask;
    const char16_t* range;
    std::int32_t increment;
    const char16_t* value;
    std::int32_t key;
    const char16_t* after;
  } cases[] = {
      {u"#0.00", u"1~10", 2, u"9", kvp::VK_UP, u"9.00"},      // 11 would pass the maximum
      {u"#0.00", u"1~10", 2, u"10", kvp::VK_UP, u"10.00"},
      {u"#0.00", u"1~10", 2, u"12", kvp::VK_UP, u"1.00"},     // wraps to the minimum
      {u"#0.00", u"1~10", 2, u"1", kvp::VK_DOWN, u"1.00"},
      {u"#0.00", u"1~10", 2, u"0.5", kvp::VK_DOWN, u"10.00"}, // wraps to the maximum
      {u"#0.00", u"5", 1, u"3", kvp::VK_UP, u"5.00"},         // raised to the minimum
      {u"#0.00", u"5", 1, u"3", kvp::VK_DOWN, u"3.00"},
      {u"##0%", u"0~1", 5, u"0", kvp::VK_UP, u"5%"},
      {u"#0.00", u"-10~0", 1, u"0", kvp::VK_UP, u"0.00"},     // a maximum of 0 is a maximum
      {u"#0.00", u"-10~", 1, u"0", kvp::VK_UP, u"1.00"},      // an empty upper part is none
  };
  for (const Case& k : cases) {
    kvp::HWND w = with_spin(EMC_TYPE_NUMERIC, k.mask, k.value, k.range, k.increment);
    ASSERT_NE(w, nullptr);
    codes_.clear();
    usr::send_message(w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(k.key), 0);
    EXPECT_EQ(narrow(usr::get_window_text(w)), narrow(k.after)) << narrow(k.range) << " at " << narrow(k.value);
    // The notification is expected in every row, also where the text stays the same, so an owner
    // cannot take EN_CHANGE as proof of a new value.
    EXPECT_NE(std::find(codes_.begin(), codes_.end(), kvp::EN_CHANGE), codes_.end());
    usr::destroy_window(w);
  }
  kvp::HWND w = with_spin(EMC_TYPE_NUMERIC, u"#0", u"1", u"10~5", 1);
  const double a = 10, b = 5, zero = 0;
  EXPECT_EQ(KVE_SpinRangeCompare(w, &a, &b), 0);
  EXPECT_EQ(KVE_SpinRangeCompare(w, &a, &zero), 1);
  // This edit has a spin and no drop-down button, so the button width is 0 and opening the
  // calendar reports 0.
  EXPECT_EQ(KVE_GetBuddyWidth(w), 0);
  EXPECT_EQ(KVE_Dropdown(w), 0);
  // The spin window sits at the right of the client area; the text leaves room for it.
  EMC* c = context(w);
  ASSERT_NE(c->mask->spin->window, nullptr);
  KVE_UtilSetFormatRect(w);
  kvp::gdi::Rect r{};
  usr::send_message(w, kvp::EM_GETRECT, 0, reinterpret_cast<kvp::LPARAM>(&r));
  kvp::gdi::Rect cr{};
  usr::get_client_rect(w, &cr);
  // The text area ends two pixels to the left of the spin, which itself takes KVE_GetSpinWidth()
  // pixels at the right edge of the client area.
  EXPECT_EQ(r.right, cr.right - KVE_GetSpinWidth() - 2);
  KVE_DestroySpin(w);
  // Destroying the spin resets the pointer in the mask object while the edit and its context live
  // on, so c can still be read here.
  EXPECT_EQ(c->mask->spin, nullptr);
}

TEST(SpinPainting, FourPixelsHighDrawsTheArrowsOnly) {
  kvp::HDC screen = kvp::gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(screen);
  const std::int32_t W = KVE_GetSpinWidth();
  kvp::HBITMAP bmp = kvp::gdi::create_compatible_bitmap(screen, W, 4);
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, bmp);
  const kvp::gdi::Rect r{0, 0, W, 4};
  EXPECT_EQ(KVE_PaintSpinOnce(&r, dc), W);
  kvp::gdi::Pixels got;
  ASSERT_TRUE(kvp::gdi::read_pixels(dc, &got));
  // The expected picture: the button face with two two-pixel arrow tips.
  const kvp::COLORREF f = kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE);
  // Copying the result only provides the right dimensions; every pixel is overwritten with the
  // face colour before the arrow tips are set.
  kvp::gdi::Pixels want = got;
  // A COLORREF keeps red in its low byte, while these pixels keep it in the high one of three, so
  // the channels are put together again in that order.
  const std::uint32_t faceRgb = (kvp::get_r(f) << 16) | (kvp::get_g(f) << 8) | kvp::get_b(f);
  std::fill(want.px.begin(), want.px.end(), faceRgb);
  // Centres a tip two pixels wide. One tip lies in the top row and one in the fourth, whose pixels
  // begin at index 3 * W.
  const std::int32_t dx = (W - 2) / 2;
  for (std::int32_t x : {dx, dx + 1}) {
    want.px[static_cast<std::size_t>(x)] = 0;
    want.px[static_cast<std::size_t>(3 * W + x)] = 0;
  }
  // Only the three colour bytes count; the top byte is cleared because the expected pixels have 0
  // there.
  for (auto& p : got.px) p &= 0xFFFFFF;
  const auto result = kvp::gdi::compare_pixels(got, want, 0, 0, "spin_4px");
  EXPECT_TRUE(result.match) << result.message;
  // The drop-down button at full height gets its frame; a null rectangle paints nothing.
  EXPECT_EQ(KVE_PaintBuddyOnce(nullptr, dc), 0);
  // The old bitmap goes back into the device context first, since a bitmap should not be deleted
  // while it is selected.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::delete_object(bmp);
  kvp::gdi::delete_dc(dc);
  kvp::gdi::delete_dc(screen);
}

TEST_F(EditMaskButtons, HoldingTheSpinRepeatsUntilThePointerLeaves) {
  kvp::testing::VirtualClock clock;
  kvp::HWND w = with_spin(EMC_TYPE_NUMERIC, u"#0", u"0", u"0~100", 1);
  usr::show_window(parent_, kvp::SW_SHOW);
  kvp::HWND spin = context(w)->mask->spin->window;
  ASSERT_NE(spin, nullptr);
  codes_.clear();
  // The point lies near the top of the spin, on the upper arrow, so the value goes up.
  kvp::testing::move_to(spin, 4, 2);
  kvp::testing::press();
  // Time is virtual, so the count is exact: one step at the press and one each at 150, 300, 450,
  // 600, 750 and 900 ms make 7.
  kvp::testing::advance_and_pump(1000);
  EXPECT_EQ(usr::get_window_text(w), u"7");  // one at the press, one every 150 ms
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), 0x904), codes_.end());
  // The button stays down while the pointer is below the spin, which only suspends the steps. Back
  // over the arrow, 160 ms are enough for one more, from 7 to 8; after the release 600 ms add
  // nothing.
  kvp::testing::move_to(spin, 4, 60);  // outside: no more steps
  kvp::testing::advance_and_pump(600);
  EXPECT_EQ(usr::get_window_text(w), u"7");
  kvp::testing::move_to(spin, 4, 2);
  kvp::testing::advance_and_pump(160);
  EXPECT_EQ(usr::get_window_text(w), u"8");
  kvp::testing::release();
  kvp::testing::advance_and_pump(600);
  EXPECT_EQ(usr::get_window_text(w), u"8");
}

TEST_F(EditMaskButtons, TheCalendarPicksDatesAndKeepsTheTime) {
  usr::show_window(parent_, kvp::SW_SHOW);
  // Pumps after each key, so the calendar has dealt with one before the next arrives.
  const auto tap = [](std::int32_t key) {
    kvp::testing::key_press(key);
    kvp::testing::pump();
  };
  auto calendar = [&](const char16_t* mask, const char16_t* initial) {
    info_ = EMCCreateInfo{};
    info_.context = stg_;
    info_.mask = mask;
    info_.maskType = EMC_TYPE_DATETIME;
    info_.initialText = initial;
    info_.flags = EMC_FLAG_DROPDOWN;
    return usr::create_window(0, u"KVEDIT120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 24, parent_,
                              reinterpret_cast<kvp::HMENU>(7), nullptr, &info_);
  };
  // A picked date keeps the time of the value.
  kvp::HWND w = calendar(u"YYYY-MM-DD HH:MM", u"2004-05-06 13:45");
  EXPECT_EQ(KVE_GetBuddyWidth(w), KVE_GetSpinWidth());
  codes_.clear();
  ASSERT_EQ(KVE_Dropdown(w), 1);
  EXPECT_EQ(KVE_BuddyIsDown(w), 1);
  // Three steps to the right lead from the 6th to the 9th, and Return takes that day. The time
  // 13:45 is not part of the calendar and must survive in the value.
  for (int i = 0; i < 3; ++i) tap(kvp::VK_RIGHT);
  tap(kvp::VK_RETURN);
  EXPECT_EQ(usr::get_window_text(w), u"2004-05-09 13:45");
  EXPECT_EQ(KVE_BuddyIsDown(w), 0);
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), 0x905), codes_.end());
  EXPECT_EQ(usr::get_focus(), w);

  // Escape puts the value back.
  codes_.clear();
  ASSERT_EQ(KVE_Dropdown(w), 1);
  tap(kvp::VK_RIGHT);
  // Escape closes the calendar without taking the day moved to, so the text stays at the 9th and
  // no 0x905 is sent: that code reports a changed date, not every close.
  kvp::testing::key_down(kvp::VK_ESCAPE);
  kvp::testing::pump();
  kvp::testing::key_up(kvp::VK_ESCAPE);
  kvp::testing::pump();
  EXPECT_EQ(usr::get_window_text(w), u"2004-05-09 13:45");
  EXPECT_EQ(std::find(codes_.begin(), codes_.end(), 0x905), codes_.end());

  // An empty control gets the picked date at midnight; F4 opens the calendar too.
  kvp::HWND e = calendar(u"MM/DD/YYYY HH:MM", u"");
  usr::set_focus(e);
  usr::send_message(e, kvp::WM_KEYDOWN, kvp::VK_F4, 0);
  ASSERT_EQ(KVE_BuddyIsDown(e), 1);
  // The day an empty control opens on is not fixed by the test, so only the presence of a date and
  // the time of midnight are checked. The date part of the mask is ten characters long, so
  // substr(10) below leaves the space and the time.
  tap(kvp::VK_RIGHT);
  tap(kvp::VK_RETURN);
  const auto* v = static_cast<SHTime*>(KVE_FmtGetData(e));
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->year, SHTIME_NO_DATE);
  EXPECT_EQ(v->hour, 0);
  EXPECT_EQ(v->minute, 0);
  EXPECT_EQ(usr::get_window_text(e).substr(10), u" 00:00");
  KVE_DestroyBuddy(e);
  EXPECT_EQ(KVE_GetBuddyWidth(e), 0);
}

#include "base/controls/editmask/editmask.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "base/controls/editmask/masks.h"
#include "base/controls/kvcontrols.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/install/install.h"
#include "base/locale/test_settings.h"
#include "platform/clipboard/clipboard.h"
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
  Context(std::int32_t type, const char16_t* mask, std::uint32_t flags = 0, const char16_t* codes = nullptr) {
    stg_ = kvstg_begin(4096);
    info_.context = stg_;
    info_.mask = mask;
    info_.maskType = type;
    info_.flags = flags;
    info_.codeTable = codes;
    c_ = KVE_CreateEMC_NoWinHandle(&info_);
  }
  ~Context() {
    KVE_DestroyEMC(c_);
    kvstg_end(stg_);
  }
  EMC* get() const { return c_; }
  EMC* operator->() const { return c_; }
  std::u16string text() const { return c_->windowless; }
  void show(const char16_t* text, std::int32_t caret) {
    KVE_FmtSetDataString_NoWinHandle(c_, text);
    c_->selStart = c_->selEnd = caret;
  }
  void type(char16_t ch) { c_->mask->OnChar(c_, ch, 0); }
  std::int32_t caret() const { return c_->selStart; }
  std::u16string format(const void* value) {
    KVEFormatResult* r = KVE_FormatData_NoWinHandle(c_, value);
    return r && r->text ? std::u16string(r->text) : u"<null>";
  }

 private:
  kvstg_context* stg_;
  EMCCreateInfo info_{};
  EMC* c_;
};

std::string narrow(const std::u16string& s) { return kvp::text::to_utf8(s); }

// The shipped library's attach registered the class with the window manager,
// first of the custom controls, as a global superclass of "edit".
TEST(EditMaskRegistration, AttachRegistersTheEditMaskClass) {
  usr::WindowClass wc{}, edit{};
  ASSERT_TRUE(usr::get_class_info(nullptr, u"KVEDIT120", &wc));
  ASSERT_TRUE(usr::get_class_info(nullptr, u"edit", &edit));
  EXPECT_EQ(wc.style, edit.style | 0x4000u);
  EXPECT_NE(wc.proc, edit.proc);
  const auto classes = kvshared::controls::registered_classes();
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ(classes.front(), u"KVEDIT120");
  EXPECT_EQ(classes.back(), u"KVTabCtrl120");
}

TEST(EditMaskContext, MaskChangesAndTypes) {
  EXPECT_EQ(KVE_FmtGetDataType(nullptr), 0);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(nullptr, u"###", 2), 1);
  EXPECT_EQ(KVE_Set_DataFmt(nullptr, nullptr), -1);

  Context n(EMC_TYPE_NUMERIC, u"#,##0");
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(n.get(), u"###", 7), 0);
  EXPECT_EQ(n->mask->mask(), u"#,##0");
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(n.get(), u"XX", 1), 1);  // no spin: the type may change
  EXPECT_EQ(n->maskType, EMC_TYPE_STRING);

  // With a spin's code table the type stays; a change within the type keeps the table.
  Context s(EMC_TYPE_NUMERIC, u"#,##0", EMC_FLAG_SPIN, u"/One\t1/Two\t2");
  em::CodeTable* table = s->mask->codeTable;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(s.get(), u"XX", 1), 0);
  EXPECT_EQ(s->maskType, EMC_TYPE_NUMERIC);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(s.get(), u"#,##0.00", 2), 1);
  EXPECT_EQ(s->mask->codeTable, table);
  EXPECT_EQ(s->mask->mask(), u"#,##0.00");

  Context d(EMC_TYPE_DATE, u"mm/dd/yyyy");
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(d.get(), u"[DaTe]", 3), 1);
  EXPECT_EQ(KVE_FmtSetMask_NoWinHandle(d.get(), u"[date] [time]", 5), 1);

  // No mask object for a type outside 1 to 6: every value export answers null.
  Context bad(9, u"###");
  EXPECT_EQ(bad->mask, nullptr);
  EXPECT_EQ(KVE_FmtGetData_NoWinHandle(bad.get()), nullptr);
  EXPECT_EQ(KVE_FormatData_NoWinHandle(bad.get(), nullptr), nullptr);
  KVE_FmtSetDataString_NoWinHandle(bad.get(), u"1");
}

TEST(EditMaskContext, CodeTables) {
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
    delete t;
  }
}

TEST(EditMaskContext, DataFormatFromACultureText) {
  Context n(EMC_TYPE_NUMERIC, u"#,##0.00");
  EXPECT_EQ(KVE_Set_DataFmt(u"sDecimal=,\tiCurrency=3\tsCurrency=EUR", n.get()), 0);
  EXPECT_EQ(n->format.thousands, u',');
  EXPECT_EQ(n->format.decimal, u',');
  EXPECT_EQ(std::u16string(n->format.currency), u" EUR");
  EXPECT_EQ(n->format.currencyLength, 4);
  EXPECT_EQ(KVE_Set_DataFmt(u"sCurrency=ABCDEFGHIJKLMN", n.get()), 0);
  EXPECT_EQ(std::u16string(n->format.currency), u"ABCDEFGHI");  // cut at 9
}

TEST(NumericMask, TypingTable) {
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
    n->home = 0;
    n.type(c.typed);
    EXPECT_EQ(n.text(), c.after) << narrow(c.mask) << " " << narrow(c.value);
    EXPECT_EQ(n.caret(), c.caretAfter) << narrow(c.after);
  }
  // A sign in the middle beeps and changes nothing.
  Context n(EMC_TYPE_NUMERIC, u"###");
  n.show(u"123", 2);
  const std::uint32_t beeps = usr::beep_count();
  n.type(u'-');
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(n.text(), u"123");
  n.type(u'x');
  EXPECT_EQ(usr::beep_count(), beeps + 2);
}

TEST(NumericMask, MasksAndValues) {
  {
    Context p(EMC_TYPE_NUMERIC, u"##0%");
    const double quarter = 0.25;
    EXPECT_EQ(p.format(&quarter), u"25%");
    KVE_FmtSetDataString_NoWinHandle(p.get(), u"25%");
    auto* v = static_cast<double*>(KVE_FmtGetData_NoWinHandle(p.get()));
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(*v, 0.25);
  }
  {
    Context cur(EMC_TYPE_NUMERIC, u"[currency(9)]");
    const double v = 1234.5;
    EXPECT_EQ(cur.format(&v), u"$1,234.50");
    EXPECT_EQ(cur->home, 1);
  }
  {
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
    auto* dec = static_cast<SHDEC*>(KVE_FmtGetData_NoWinHandle(d.get()));
    ASSERT_NE(dec, nullptr);
    char16_t text[64];
    shDecToAscii(text, dec);
    EXPECT_EQ(std::u16string(text), u"-98.70");
  }
  {
    // A comma-decimal culture: the value is read locale-independently.
    Context n(EMC_TYPE_NUMERIC, u"#,##0.00");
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
  const char* script =
      "from decimal import Decimal, ROUND_HALF_UP\n"
      "vals=['0','1','12.3','1234.567','98765.4','0.456','1000000','7.891']\n"
      "for v in vals:\n"
      "  d=Decimal(v)\n"
      "  a=f\"{d.quantize(Decimal('0.01'),ROUND_HALF_UP):,}\"\n"
      "  p=f\"{(d*100).quantize(Decimal('1'),ROUND_HALF_UP)}%\"\n"
      "  c=a.replace(',','_').replace('.',',').replace('_','.')\n"
      "  print(v+'|'+a+'|$'+a+'|'+p+'|'+c)\n";
  char path[] = "/tmp/kv_emoracle_XXXXXX.py";
  const int fd = mkstemps(path, 3);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script, std::strlen(script)), static_cast<ssize_t>(std::strlen(script)));
  close(fd);
  FILE* pipe = popen((std::string("python3 ") + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), pipe)) lines.emplace_back(buf.data());
  pclose(pipe);
  std::remove(path);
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
  Context tilde(EMC_TYPE_STRING, u"##~");
  EXPECT_EQ(tilde->mask->mask(), std::u16string(255, u'X'));
}

TEST(StringMask, Typing) {
  Context s(EMC_TYPE_STRING, u"!!!-###");
  KVE_FmtSetDataString_NoWinHandle(s.get(), u"");
  s->selStart = s->selEnd = 0;
  for (char16_t ch : std::u16string(u"ab")) s.type(ch);
  s.type(u'c');
  EXPECT_EQ(s.text().substr(0, 4), u"ABC-");
  EXPECT_EQ(s.caret(), 4);  // the hyphen is skipped
  const std::uint32_t beeps = usr::beep_count();
  s.type(u'x');  // a letter under '#'
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  s.type(u'7');
  EXPECT_EQ(s.text(), u"ABC-7  ");
}

// ---- Windows -----------------------------------------------------------------------------

class EditMaskWindow : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVEDIT120", &wc)) {
      ASSERT_TRUE(em::register_edit_class(nullptr));
    }
    kvp::testing::register_test_class(u"EmParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"EmParent", u"", kvp::WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                 nullptr);
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                     kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m == kvp::WM_COMMAND) codes_.push_back(static_cast<std::uint16_t>(wp >> 16));
      return std::nullopt;
    });
    stg_ = kvstg_begin(4096);
  }
  void TearDown() override {
    if (parent_) usr::destroy_window(parent_);
    kvstg_end(stg_);
    WindowTest::TearDown();
  }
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
  kvp::HWND plain = usr::create_window(0, u"Edit", u"", kvp::WS_CHILD, 0, 0, 50, 20, parent_, nullptr, nullptr, nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(plain), 0);
  kvp::HWND n = make(EMC_TYPE_NUMERIC, u"#,##0.00", u"1234.5");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(n), EMC_TYPE_NUMERIC);
  EXPECT_EQ(usr::get_window_text(n), u"1,234.50");
  auto* text = static_cast<char16_t*>(KVE_FmtGetData(n));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"1234.50");  // type 2 gives text on a window
  kvp::HWND s = make(EMC_TYPE_STRING, u"(##) ###-#", u"123456");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(KVE_FmtGetData(s))), u"123456");
  kvp::HWND d = make(EMC_TYPE_DATE, u"mm/dd/yyyy", u"05/06/2004");
  auto* t = static_cast<SHTime*>(KVE_FmtGetData(d));
  ASSERT_NE(t, nullptr);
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
  EXPECT_EQ(usr::beep_count(), beeps + 2);
  EXPECT_EQ(KVE_FmtGetData(bad), nullptr);
  EXPECT_EQ(KVE_FmtFormatData(bad, nullptr), nullptr);
  EXPECT_EQ(KVE_FmtGetDataType(bad), 9);
  // A text longer than 254 characters set by the owner is read whole.
  kvp::HWND s = make(EMC_TYPE_STRING, u"XXXX", u"");
  const std::u16string text(300, u'q');
  usr::set_window_text(s, text.c_str());
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(KVE_FmtGetData(s))), text);
}

TEST_F(EditMaskWindow, PasteNotificationsAndAutoskip) {
  kvp::HWND n = make(EMC_TYPE_NUMERIC, u"#,##0.00", u"1", EMC_FLAG_AUTOSKIP);
  put_clipboard(u"42");
  usr::send_message(n, kvp::EM_SETSEL, 1, 1);  // no selection: the whole text is replaced
  usr::send_message(n, kvp::WM_CHAR, 22, 0);
  EXPECT_EQ(usr::get_window_text(n), u"42.00");

  codes_.clear();
  usr::send_message(n, kvp::EM_SETSEL, 0, 0);
  usr::send_message(n, kvp::WM_CHAR, u'7', 0);
  const auto update = std::find(codes_.begin(), codes_.end(), kvp::EN_UPDATE);
  const auto change = std::find(codes_.begin(), codes_.end(), kvp::EN_CHANGE);
  ASSERT_NE(change, codes_.end());
  ASSERT_NE(update, codes_.end());
  EXPECT_LT(update - codes_.begin(), change - codes_.begin());
  // Filling the last decimal place skips to the next control: to the parent.
  codes_.clear();
  const std::int32_t p = static_cast<std::int32_t>(usr::get_window_text(n).find(u'.'));
  usr::send_message(n, kvp::EM_SETSEL, p + 2, p + 2);
  usr::send_message(n, kvp::WM_CHAR, u'5', 0);
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), EMN_AUTOSKIPNEXT), codes_.end());
}

TEST_F(EditMaskWindow, StringPasteAgainstTheMaskSize) {
  kvp::HWND s = make(EMC_TYPE_STRING, u"XXXXXXXXXX", u"");
  put_clipboard(std::u16string(30, u'z'));
  const std::uint32_t beeps = usr::beep_count();
  EXPECT_EQ(usr::send_message(s, kvp::WM_PASTE, 0, 0), 0);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  ASSERT_NE(OS_UtilPutProfStr(u"Edit Mask Behaviors", u"AllowExceedMaskSize", u"YES"), 0);
  usr::send_message(s, kvp::WM_WININICHANGE, 0, 0);
  EXPECT_EQ(usr::send_message(s, kvp::WM_PASTE, 0, 0), 30);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(usr::get_window_text(s).substr(0, 10), std::u16string(10, u'z'));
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
  EXPECT_EQ(usr::beep_count(), beeps + 7);
  EXPECT_EQ(usr::get_window_text(n), before);
  usr::send_message(n, kvp::WM_CHAR, 3, 0);  // Ctrl+C copies
  ASSERT_TRUE(kvp::clip::open_clipboard(parent_));
  auto h = static_cast<kvp::HGLOBAL>(kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(kvp::gmem::global_lock(h))), before);
  kvp::gmem::global_unlock(h);
  kvp::clip::close_clipboard();
  EXPECT_EQ(usr::beep_count(), beeps + 7);
}

TEST_F(EditMaskWindow, ManagedHostSendsAutoskipToTheEditItself) {
  kvp::HWND s = make(EMC_TYPE_STRING, u"XX", u"", EMC_FLAG_AUTOSKIP);
  std::vector<std::uint16_t> own;
  static std::vector<std::uint16_t>* sink = nullptr;
  static kvp::WNDPROC original = nullptr;
  sink = &own;
  original = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(s, kvp::GWLP_WNDPROC));
  usr::set_window_long_ptr(s, kvp::GWLP_WNDPROC,
                           reinterpret_cast<std::intptr_t>(+[](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp,
                                                                kvp::LPARAM lp) -> kvp::LRESULT {
                             if (m == kvp::WM_COMMAND) sink->push_back(static_cast<std::uint16_t>(wp >> 16));
                             return usr::call_window_proc(original, w, m, wp, lp);
                           }));
  KVE_SetInKVNET();
  usr::send_message(s, kvp::EM_SETSEL, 0, 0);
  usr::send_message(s, kvp::WM_CHAR, u'a', 0);
  usr::send_message(s, kvp::WM_CHAR, u'b', 0);
  EXPECT_NE(std::find(own.begin(), own.end(), EMN_AUTOSKIPNEXT), own.end());
  EXPECT_EQ(std::find(codes_.begin(), codes_.end(), EMN_AUTOSKIPNEXT), codes_.end());
}

}  // namespace

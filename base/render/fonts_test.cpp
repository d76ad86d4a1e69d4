/*
 * Checks font creation, face lookup, the face list and item drawing against the installed fonts
 * and a temporary settings file. A FontSettings object redirects the shared settings path for its
 * own scope, so the substitution checks run while one is alive. The list tests build an shFontList
 * on a kvstg context, fill combo and list boxes from it or by hand, then destroy window, list and
 * context in that order. Drawn items are compared pixel by pixel with glyph bitmaps loaded
 * directly from the module.
 */
#include "base/render/fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/locale/test_settings.h"
#include "base/os/os.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/user/controls/controls.h"
#include "platform/text/text.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using kvshared::render::set_font_settings_file;
using kvshared::render::substitute_face;

// A "kvfnt110.ini" of the test's own.
class FontSettings {
 public:
  explicit FontSettings(const std::string& text) {
    char tmpl[] = "/tmp/kv_fonts_XXXXXX.ini";
    // The 4 is the length of the ".ini" suffix, which mkstemps leaves alone while it replaces the
    // six X's before it.
    const int fd = mkstemps(tmpl, 4);
    close(fd);
    path_ = tmpl;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before its path is handed over.
    std::ofstream(path_) << text;
    set_font_settings_file(kvp::text::from_utf8(path_));
  }
  ~FontSettings() {
    // The path is reset before the file is removed, so the settings never name a deleted file.
    set_font_settings_file(u"");
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
};

// The font file fontconfig picks for a family.
std::string fc_file(const std::string& family) {
  const std::string cmd = "fc-match -f '%{file}' '" + family + "'";
  std::string out;
  // If the command cannot be started the result stays empty, so two failed lookups would compare
  // equal; a caller comparing files must also check for a non-empty name.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    pclose(p);
  }
  return out;
}

// Creates a font through shCreateFontIndirect and reads back the face stored in it, which is the
// name after lowering and substitution, not the font file finally chosen. At most 31 units are
// copied into the zeroed record, so the name stays terminated.
std::u16string created_face(const char16_t* face, std::uint8_t charSet = 0, std::uint8_t* gotCharSet = nullptr) {
  gdi::LogFont lf{};
  lf.lfHeight = -12;
  lf.lfCharSet = charSet;
  std::u16string f(face);
  std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(f.size(), 31)), lf.lfFaceName);
  kvp::HFONT font = shCreateFontIndirect(&lf);
  gdi::LogFont out{};
  gdi::get_object(font, sizeof out, &out);
  gdi::delete_object(font);
  if (gotCharSet) *gotCharSet = out.lfCharSet;
  return out.lfFaceName;
}

TEST(Fonts, SubstitutesFromTheSettingsFile) {
  FontSettings ini(
      "[FontSubstitutes]\nNoSuchFace=Courier New\nArial=Times New Roman\nGhost=Also Missing\n"
      "[Options]\nForceSubstitution=no\n");
  // An uninstalled face takes its substitute, in lower case, and resolves to the substitute's file.
  EXPECT_EQ(created_face(u"NOSUCHFACE"), u"courier new");
  gdi::LogFont lf{};
  std::u16string sub = u"courier new";
  std::copy(sub.begin(), sub.end(), lf.lfFaceName);
  EXPECT_EQ(fc_file(kvp::text::to_utf8(gdi::resolved_face(lf))), fc_file("Courier New"));
  EXPECT_NE(fc_file("Courier New"), "");
  // An installed face is kept; a substitute that is not installed is ignored.
  EXPECT_EQ(created_face(u"Arial"), u"arial");
  EXPECT_EQ(created_face(u"Ghost"), u"ghost");
  // ANSI becomes the default character set; shCreateFont keeps what it is given.
  std::uint8_t cs = 9;
  // cs starts at 9, which is neither of the two character sets involved, so a value that was never
  // written cannot pass.
  created_face(u"Arial", kvp::ANSI_CHARSET, &cs);
  EXPECT_EQ(cs, kvp::DEFAULT_CHARSET);
  kvp::HFONT f = shCreateFont(-12, 0, 0, 0, 400, 0, 0, 0, kvp::ANSI_CHARSET, 0, 0, 0, 0, u"NoSuchFace");
  gdi::LogFont out{};
  gdi::get_object(f, sizeof out, &out);
  gdi::delete_object(f);
  EXPECT_EQ(out.lfCharSet, kvp::ANSI_CHARSET);
  EXPECT_EQ(std::u16string(out.lfFaceName), u"courier new");
  // Freed, the table stays empty.
  shFreeFontSubstituteList();
  // This check has to come last in the scope: once freed, the table gives no more substitutes
  // until the settings path is set again.
  EXPECT_EQ(substitute_face(u"NoSuchFace"), u"nosuchface");
}

TEST(Fonts, ForcedSubstitutionAndLongNames) {
  for (const char* yes : {"TRUE", "yes", "1"}) {
    // One settings object per pass: its destructor resets the path before the next value is tried,
    // and setting a path forgets the old table.
    FontSettings ini(std::string("[FontSubstitutes]\nArial=Times New Roman\n[Options]\nForceSubstitution=") + yes + "\n");
    EXPECT_EQ(created_face(u"ARIAL"), u"times new roman") << yes;
  }
  // Without an [Options] section substitution is not forced, so the installed Arial stays although
  // the table has an entry for it.
  FontSettings ini("[FontSubstitutes]\nArial=Times New Roman\n");
  EXPECT_EQ(created_face(u"Arial"), u"arial");
  // Names over 31 units are cut there.
  EXPECT_EQ(substitute_face(u"A Face Name Much Longer Than Thirty-One Units"), u"a face name much longer than th");
}

TEST(Fonts, FaceInformationAndCharacterSets) {
  shFontFace f{};
  ASSERT_EQ(shGetFontInfoByFaceName(u"arial", 1, &f), 1);
  EXPECT_EQ(f.kind, u't');
  EXPECT_EQ(f.scalable, 1);
  // The record carries the installed spelling, not the lower-case name that was asked for.
  EXPECT_EQ(std::u16string(f.faceName), u"Arial");
  EXPECT_EQ(shGetFontInfoByFaceName(u"No Such Face", 1, &f), 0);
  EXPECT_EQ(shGetFontInfoByFaceName(u"", 1, &f), 0);
  // Without a printer the printer search falls back to the screen.
  EXPECT_EQ(shGetFontInfoByFaceName(u"Arial", 2, &f), 1);

  shFontCharsets cs{};
  EXPECT_EQ(shFontLoadCharsets(u"No Such Face", &cs), 1);
  EXPECT_EQ(std::u16string(cs.names[0]), u"defaultcharset!");
  // The record is reused without clearing, so the load must start again at names[0] and replace
  // the earlier keyword.
  EXPECT_EQ(shFontLoadCharsets(u"Wingdings", &cs), 1);
  EXPECT_EQ(std::u16string(cs.names[0]), u"symbol!");
  shFontCharsetNew(&cs);
  EXPECT_EQ(cs.count, 19);
  EXPECT_EQ(std::u16string(cs.names[18]), u"vietnamesecharset!");
}

class FontList : public kvp::testing::WindowTest {};

TEST_F(FontList, FacesAndSizes) {
  kvstg_context* ctx = kvstg_begin(4096);
  shFontList* list = shFontNew(ctx, nullptr, 0, 16, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count, 3);
  EXPECT_EQ(std::u16string(list->current->faceName), u"Tahoma");
  EXPECT_EQ(std::u16string(shFontSetCurrent(list, u"ARIAL")->faceName), u"Arial");
  // An unknown face leaves the selection alone and returns the current record, not null.
  EXPECT_EQ(std::u16string(shFontSetCurrent(list, u"none")->faceName), u"Arial");

  kvp::HWND parent = usr::create_window(0, u"Static", u"", kvp::WS_OVERLAPPED, 0, 0, 300, 300, nullptr, nullptr,
                                        nullptr, nullptr);
  kvp::HWND combo = usr::create_window(0, u"ComboBox", u"", kvp::WS_CHILD | kvp::CBS_DROPDOWN, 0, 0, 100, 200, parent,
                                       nullptr, nullptr, nullptr);
  shFontLoadFaces(list, combo);
  EXPECT_EQ(usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0), list->count);
  // The edit text is set before the sizes are loaded because the load has to carry it over.
  usr::set_window_text(combo, u"13");
  shFontLoadPoints(list, u"Times New Roman", combo);
  // Exactly 16 entries also shows that the faces loaded earlier were replaced, not added to.
  EXPECT_EQ(usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0), 16);
  char16_t text[8] = {};
  usr::send_message(combo, kvp::CB_GETLBTEXT, 15, reinterpret_cast<kvp::LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"72");
  EXPECT_EQ(usr::get_window_text(combo), u"13");  // not in the list: kept as the edit text
  // Loading the sizes of a face also makes it the list's current face.
  EXPECT_EQ(std::u16string(list->current->faceName), u"Times New Roman");
  usr::destroy_window(parent);
  // The list keeps a pointer to the context, so it is deleted before the context ends.
  shFontDelete(list);
  kvstg_end(ctx);
}

// The 12 x 12 pixels of kvshared's bitmap `id` as a face item shows them:
// the dark green background in the item's colour.
std::vector<kvp::COLORREF> glyph_on(std::uintptr_t id, kvp::COLORREF background) {
  auto glyph = static_cast<kvp::HBITMAP>(gdi::load_bitmap(kvshared::os::module_handle(), gdi::make_int_resource(id)));
  EXPECT_NE(glyph, nullptr) << id;
  gdi::test_support::Canvas canvas(12, 12);
  kvp::HDC mem = gdi::create_compatible_dc(nullptr);
  kvp::HGDIOBJ old = gdi::select_object(mem, glyph);
  gdi::bit_blt(canvas.dc(), 0, 0, 12, 12, mem, 0, 0, kvp::SRCCOPY);
  // The bitmap is selected out first, since GDI does not delete a bitmap that is still selected
  // into a DC.
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  gdi::delete_object(glyph);
  std::vector<kvp::COLORREF> out;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const kvp::COLORREF c = canvas.at(x, y);
      out.push_back(c == kvp::rgb(0, 128, 0) ? background : c);
    }
  }
  return out;
}

// Reads a 12 x 12 block row by row, the same order as glyph_on, so the two vectors can be compared
// directly.
std::vector<kvp::COLORREF> pixels_at(const gdi::test_support::Canvas& canvas, int left, int top) {
  std::vector<kvp::COLORREF> out;
  for (int y = top; y < top + 12; ++y) {
    for (int x = left; x < left + 12; ++x) out.push_back(canvas.at(x, y));
  }
  return out;
}

// A face item shows the TrueType glyph (bitmap 6) or the printer glyph
// (bitmap 7) before its name, on the item's background; other faces none.
TEST_F(FontList, FaceItemsShowTheirKindsGlyph) {
  kvstg_context* ctx = kvstg_begin(4096);
  shFontList* list = shFontNew(ctx, nullptr, 0, 16, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(shFontSetCurrent(list, u"Arial")->kind, u't');
  // The platform's printers have no device fonts of their own, nor the
  // screen raster fonts: two faces of the list stand for them.
  shFontFace* printer = shFontSetCurrent(list, u"Courier New");
  shFontFace* raster = shFontSetCurrent(list, u"Times New Roman");
  // Two missing faces would both return the current record, and the kinds set below would
  // overwrite each other.
  ASSERT_NE(printer, raster);
  // These are the list's own records, not copies, so the new kinds take effect when the items are
  // drawn.
  printer->kind = u'p';
  raster->kind = 0;

  kvp::HWND box = usr::create_window(0, u"ListBox", u"", kvp::WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                                     nullptr, nullptr);
  // The box has no sorting style, so the faces keep this order and get the item numbers 0, 1 and 2
  // used in the cases.
  for (const char16_t* face : {u"Arial", u"Courier New", u"Times New Roman"}) {
    usr::send_message(box, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(face));
  }
  const std::vector<kvp::COLORREF> tt = glyph_on(6, gdi::get_sys_color(kvp::COLOR_WINDOW));
  const std::vector<kvp::COLORREF> pr = glyph_on(7, gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
  // 144 is 12 x 12: a glyph made up wholly of background could not be told from the raster case,
  // which expects no glyph.
  EXPECT_NE(std::count(tt.begin(), tt.end(), gdi::get_sys_color(kvp::COLOR_WINDOW)), 144);
  struct Case {
    std::uint32_t item;
    std::uint32_t state;
    std::vector<kvp::COLORREF> glyph;
  } cases[] = {
      {0, 0, tt},
      {1, kvp::ODS_SELECTED, pr},
      {2, 0, std::vector<kvp::COLORREF>(144, gdi::get_sys_color(kvp::COLOR_WINDOW))},
  };
  for (const Case& c : cases) {
    gdi::test_support::Canvas canvas(200, 24);
    kvp::DrawItemStruct item{};
    item.itemID = c.item;
    item.itemState = c.state;
    item.hwndItem = box;
    item.hDC = canvas.dc();
    item.rcItem = {4, 6, 180, 22};
    EXPECT_EQ(shFontDrawItem(list, &item), 0);
    // The glyph is expected one pixel in from the item's left edge and level with its top: rcItem
    // starts at (4, 6), so the block starts at (5, 6).
    EXPECT_EQ(pixels_at(canvas, 5, 6), c.glyph) << c.item;
  }
  usr::destroy_window(box);
  shFontDelete(list);
  kvstg_end(ctx);
}

}  // namespace

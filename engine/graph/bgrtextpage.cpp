// The text page, "Text": the display attributes of the working copy's nine
// text parts (font, style, height or automatic size, underline, alignment,
// rotation, colours, display expression and format), one current at a
// time, with a sample of the current part's value as it will be drawn.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "base/render/lists/colorlists.h"
#include "engine/export.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrchoices.h"
#include "engine/graph/bgrdisplay.h"
#include "engine/graph/bgrnames.h"
#include "engine/graph/bgrobject.h"
#include "engine/graph/bgrpages.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrstyle.h"
#include "engine/graph/bgrvalue.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

namespace {

// Runs the property page that edits how the nine text parts look. KVBGraphTextDlgProc builds the
// page through init, then hands control messages to command and sheet notifications to
// BGRPageNotify with kSteps. One part is current at a time: BGRTextPageLoad moves it from the
// working copy into the page state's attr and the controls, and BGRTextPageStore moves it back, so
// a store has to come before the part number changes. Edits reach the host graph only through
// copy_back. The sample child window is subclassed and draws from the controls, so it also shows
// choices that are not yet stored.
enum : std::int32_t {
  kParts = 1921,
  kFace = 1923,
  kStyle = 1924,
  kHeightLabel = 1928,
  kHeight = 1925,
  kUnderline = 1929,
  kAutosize = 1914,
  kAlignment = 1912,
  kRotation = 1913,
  kTextColor = 1910,
  kBackColor = 1911,
  kExpression = 1919,
  kFormat = 1915,
  kMore = 1920,
  kFormats = 1902,
  kSample = 1916,
  kRefreshSample = 1917,
};
constexpr std::int32_t kHelpId = 312;
constexpr std::uint32_t kAutoText = 1005, kExprTitle = 1013, kLibraryError = 1014, kLibraryTitle = 1015,
                        kBadExpression = 1207;

// The display-format library and its two entries.
constexpr char16_t kFormatLibrary[] = u"kvrpp120.dll";
using FormatLoadFn = void (*)(kvp::HWND page, std::intptr_t host, kvstg_context* storage, kvstg_pool* pool,
                              const char16_t* owner, kvp::HWND combo, std::int32_t kind);
using FormatDlgFn = char16_t* (*)(kvp::HWND owner, std::intptr_t host, kvstg_context* storage, kvstg_pool* pool,
                                  const char16_t* ownerName, const char16_t* current, std::int32_t kind);

kvp::HWND item(kvp::HWND page, std::int32_t id) { return usr::get_dlg_item(page, id); }
void enable(kvp::HWND page, std::int32_t id, bool on) { bgrEnableItem(page, id, on); }
bool checked(kvp::HWND page, std::int32_t id) { return bgrIsChecked(page, id); }

// Gives an empty string when the resource cannot be loaded, so callers can join the result to
// other text without a check.
std::u16string load(std::uint32_t id) {
  char16_t buffer[256] = {};
  const int n = kvp::res::load_string(bgrModule(), id, buffer, 256);
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

// The chosen face (when one is chosen) and the style's weight and italic
// into a font.
void take_face_and_style(kvp::HWND page, kvp::gdi::LogFont* font) {
  // With no face selected the font keeps the face it came with. A selected face is cut to 31
  // units, and the cleared array supplies the terminating zero.
  const char16_t* face = bgrSelectedText(page, kFace);
  if (*face) {
    std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
    std::char_traits<char16_t>::copy(font->lfFaceName, face,
                                     std::min<std::size_t>(std::char_traits<char16_t>::length(face), 31));
  }
  // The list position carries the meaning: 1 and 3 are italic, 2 and 3 are bold. A style text that
  // is not in the list gives -1 and so weight 400 without italic. BGRTextPageLoad builds the same
  // index from a record, so the order of the list must not change.
  const auto style = usr::send_message(item(page, kStyle), kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                       reinterpret_cast<kvp::LPARAM>(bgrControlText(page, kStyle)));
  font->lfWeight = style == 2 || style == 3 ? 700 : 400;
  font->lfItalic = style == 1 || style == 3 ? 1 : 0;
}

// The display-format kind the library is asked for, by column type.
std::int32_t format_kind(std::int32_t columnType) {
  switch (columnType) {
    case 2: return 81;
    case 3: return 84;
    case 4: return 82;
    case 5: return 83;
    default: return 80;
  }
}

// The vertical resolution of the page's device.
std::int32_t resolution(kvp::HWND page) {
  kvp::HDC dc = gdi::get_dc(page);
  // Without a device context the result is 0, which show_points tests before it divides.
  const std::int32_t r = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 0;
  if (dc) gdi::release_dc(page, dc);
  return r;
}

// The average character width and the height of the page's font.
void page_font_metrics(kvp::HWND page, std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  kvp::HDC dc = gdi::get_dc(page);
  if (!dc) return;
  // A page without a font of its own is measured with the font already selected in the device
  // context.
  auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(page, kvp::WM_GETFONT, 0, 0));
  kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  gdi::TextMetric tm{};
  if (gdi::get_text_metrics(dc, &tm)) {
    *width = tm.tmAveCharWidth;
    *height = tm.tmHeight;
  }
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(page, dc);
}

// A copy of a text in the working copy's storage; none for none.
char16_t* own_copy(BGRGraph* g, const char16_t* text) {
  if (!text) return nullptr;
  const std::size_t n = std::char_traits<char16_t>::length(text);
  // One unit more than the length, so the terminating zero is copied too. The result is null when
  // the allocation fails, and the caller owns it otherwise.
  auto* copy = static_cast<char16_t*>(bgrAlloc((n + 1) * sizeof(char16_t), g->Owner()));
  if (copy) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// The format and expression in attr must be copies made by own_copy, since they are given back to
// the working copy's storage here. Setting them to null makes a second call harmless.
void free_copies(BGRPageState* s) {
  for (const char16_t** text : {&s->attr.format, &s->attr.expression}) {
    if (*text) kvstg_fee(s->copy->storage, const_cast<char16_t*>(*text));
    *text = nullptr;
  }
}

void replace_copy(BGRPageState* s, const char16_t** field, const char16_t* text) {
  // The copy is made before the old text is released, so text may point into the field being
  // replaced. A null text leaves the field null.
  char16_t* copy = own_copy(s->copy, text);
  if (*field) kvstg_fee(s->copy->storage, const_cast<char16_t*>(*field));
  *field = copy;
}

void drop_sample(BGRPageState* s) {
  bgrDelete(s->sample);
  s->sample = nullptr;
}

// Posted rather than sent: the refresh reaches command after the current handler has returned,
// when the controls already hold the texts the sample is drawn from.
void post_refresh(kvp::HWND page) { usr::post_message(page, kvp::WM_COMMAND, kRefreshSample, 0); }

bool is_pie(const BGRPageState* s) { return s->copy->baseKind == BGR_KIND_PIE; }

// The data type whose formats suit the part's column (String when unknown).
std::int32_t value_type(const BGRPageState* s) {
  // The -1 that init and BGRTextPageLoad put in valueKind falls outside the range and so counts as
  // String.
  const std::int32_t kind = s->valueKind;
  return kind >= BGR_STRING && kind <= BGR_TIME ? kind : static_cast<std::int32_t>(BGR_STRING);
}

// Turns a font height in device units into points, whatever its sign: at 96 units per inch a
// height of -16 gives 16 * 72 / 96 = 12. With no resolution the height itself is shown.
void show_points(kvp::HWND page, std::int32_t combo, std::int32_t height) {
  const std::int32_t r = resolution(page);
  const std::int32_t points =
      r ? static_cast<std::int32_t>(std::lround(std::fabs(height * 72.0 / r))) : std::abs(height);
  const std::u16string text = [&] {
    std::string n = std::to_string(points);
    return std::u16string(n.begin(), n.end());
  }();
  kvp::HWND c = item(page, combo);
  // The selection is cleared first and the text is written last, so a size that is not in the list
  // still appears in the edit field.
  usr::send_message(c, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(-1), 0);
  bgrSelectName(page, combo, text.c_str());
  usr::set_window_text(c, text.c_str());
}

}  // namespace

// The point sizes of the record's face, the autosize box and the height.
void BGRTextPageHeights(kvp::HWND page, std::int32_t combo, std::int32_t label) {
  BGRPageState* s = BGRGetPageState(page);
  if (!s) return;
  // The sizes offered depend on the face in the record, so a new face must be in attr before this
  // is called.
  if (s->fonts) shFontLoadPoints(s->fonts, s->attr.font.lfFaceName, item(page, combo));
  usr::check_dlg_button(page, kAutosize, s->attr.autosize ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
  enable(page, combo, !s->attr.autosize);
  enable(page, label, !s->attr.autosize);
  // An automatic height is computed from the working copy and overwrites the one in the record, so
  // the greyed field shows the size in effect.
  if (s->attr.autosize) s->attr.font.lfHeight = BGR_GetFontHeight(s->copy, s->part);
  show_points(page, combo, s->attr.font.lfHeight);
}

// The format list for the current part's column type: 1 when the type is
// the one loaded, 0 after loading, -1 without a working copy, -2 without an
// expression anchor.
std::int32_t BGRTextPageFormats(kvp::HWND page, BGRPageState* s) {
  BGRGraph* g = s ? s->copy : nullptr;
  if (!g) return -1;
  if (!g->anchor) return -2;
  // Parts count from 1 and computeColumns from 0.
  const std::int32_t type = kvgraph::items().rpGetColumnType(g->anchor, g->computeColumns[s->part - 1]);
  // Dropped before the type is compared, so the old sample value goes even when the list can stay
  // as it is.
  drop_sample(s);
  if (type == s->valueKind) return 1;
  s->valueKind = static_cast<std::int16_t>(type);
  // Taken before the list is emptied, so that the user's format can be selected again in the new
  // list.
  const std::u16string kept(bgrControlText(page, kFormat));
  kvp::HWND combo = item(page, kFormat);
  usr::send_message(combo, kvp::CB_RESETCONTENT, 0, 0);
  // When the library or its entry is missing the list stays empty and the steps below still run,
  // leaving a default format in the field.
  if (kvp::HMODULE library = kvp::dl::load_library(kFormatLibrary)) {
    if (auto fill = reinterpret_cast<FormatLoadFn>(kvp::dl::get_proc_address(library, "shFormatLoad")))
      fill(page, s->host->hostContext, g->storage, g->pool, u"Graph", combo, format_kind(type));
    kvp::dl::free_library(library);
  }
  // A format that the new list does not hold gives way to the default for the column type. The
  // text that ends up in the control is then set on the working copy.
  if (!bgrSelectName(page, kFormat, kept.c_str()) || kept.empty())
    usr::set_window_text(combo, type == 5 ? u"[TIME]" : u"[General]");
  g->SetDisplayFormat(s->part, bgrControlText(page, kFormat));
  post_refresh(page);
  return 0;
}

// The current part into the controls.
void BGRTextPageLoad(BGRPageState* s, kvp::HWND page) {
  BGRGraph* g = s->copy;
  // The list leaves out parts for a pie, so the current part may be missing from it. Part 1 is
  // then taken instead.
  BGRFillTextPartList(page, kParts, 0, is_pie(s) ? 1 : 0);
  if (!bgrSelectName(page, kParts, bgrTextPartName(s->part), true)) {
    s->part = 1;  // a pie has no axis parts
    bgrSelectName(page, kParts, bgrTextPartName(1), true);
  }
  // Must come before the attributes are read, which overwrites both pointers and would lose the
  // copies of the previous part.
  free_copies(s);
  BGR_GetDisplayAttributes(g, s->part, &s->attr);
  // The pointers just read are replaced by copies the page owns. free_copies and replace_copy rely
  // on this when they release them.
  s->attr.format = own_copy(g, s->attr.format);
  s->attr.expression = own_copy(g, s->attr.expression);
  if (s->fonts) shFontSetCurrent(s->fonts, s->attr.font.lfFaceName);
  bgrSelectName(page, kFace, s->attr.font.lfFaceName);
  usr::set_dlg_item_text(page, kFace, s->attr.font.lfFaceName);
  // Any weight other than 400 counts as bold: 700 with italic gives 2 + 1 = 3, the index
  // take_face_and_style reads back as bold italic.
  const std::int32_t style = (s->attr.font.lfWeight == 400 ? 0 : 2) + (s->attr.font.lfItalic ? 1 : 0);
  usr::send_dlg_item_message(page, kStyle, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(style), 0);
  usr::check_dlg_button(page, kUnderline, s->attr.font.lfUnderline ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
  shSelectColorCombo(page, item(page, kTextColor), s->attr.color);
  shSelectColorCombo(page, item(page, kBackColor), s->attr.bkColor);
  BGRTextPageHeights(page, kHeight, kHeightLabel);
  // Only parts 1 to 4 have a choice of alignment. The others show a single automatic entry in a
  // disabled list, and BGRTextPageStore uses the disabled state to leave their alignment alone.
  if (s->part <= 4) {
    bgrFillAlignmentCombo(page, kAlignment);
    bgrSelectName(page, kAlignment, bgrAlignmentName(s->attr.alignment));
    enable(page, kAlignment, true);
  } else {
    usr::send_dlg_item_message(page, kAlignment, kvp::CB_RESETCONTENT, 0, 0);
    const std::u16string automatic = load(kAutoText);
    usr::send_dlg_item_message(page, kAlignment, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(automatic.c_str()));
    usr::send_dlg_item_message(page, kAlignment, kvp::CB_SETCURSEL, 0, 0);
    enable(page, kAlignment, false);
  }
  bgrFillRotationCombo(page, kRotation);
  bgrSelectName(page, kRotation, bgrRotationName(s->attr.font.lfEscapement));
  // Parts 1 and 8 cannot be rotated here. Their list is still filled and shows the current
  // rotation, but being disabled it is not stored.
  enable(page, kRotation, s->part != 1 && s->part != 8);
  // Forgets the column type of the previous part, so that BGRTextPageFormats fills the list again
  // even when both parts have the same type.
  s->valueKind = -1;
  usr::set_dlg_item_text(page, kExpression, s->attr.expression ? s->attr.expression : u"");
  // The anchor evaluates the part as the record has it, over the graph's data.
  g->SetDisplayExpression(s->part, s->attr.expression);
  g->SetDisplayFormat(s->part, s->attr.format);
  // An existing anchor is used again, and otherwise one is created, with 0 meaning success. It is
  // then placed on the first series and category, so the sample has a definite value to show. If
  // creation fails, BGRTextPageFormats returns -2 and the format list is left as it was.
  if (g->anchor || g->CreateAnchor(0) == 0) {
    g->AnchorSetGraphValues();
    g->AnchorSetSeries(1);
    g->AnchorSetCategory(1);
    g->AnchorSetItem(1, 1);
  }
  BGRTextPageFormats(page, s);
  // After BGRTextPageFormats, which may have put a default in the field: the format of the record
  // has the last word on what is shown.
  if (s->attr.format) usr::set_dlg_item_text(page, kFormat, s->attr.format);
  usr::invalidate_rect(item(page, kSample), nullptr, false);
}

// The controls into the current part of the working copy: the id of the
// invalid control, or 0.
std::int32_t BGRTextPageStore(BGRPageState* s, kvp::HWND page) {
  BGRGraph* g = s->copy;
  kvp::gdi::LogFont& font = s->attr.font;
  // Face, style, height, underline and format go into attr before the expression is checked. An
  // invalid expression therefore returns with attr partly updated, but before
  // BGR_SetDisplayAttributes has run.
  take_face_and_style(page, &font);
  if (!checked(page, kAutosize)) {
    bool ok = false;
    const auto points = static_cast<std::int32_t>(usr::get_dlg_item_int(page, kHeight, &ok, true));
    // Points become a negative height, which asks for a character height rather than a cell
    // height: 12 points at 96 units per inch give -16. An entry that is no number, or is zero,
    // keeps the old height.
    if (ok && points != 0) font.lfHeight = -static_cast<std::int32_t>(std::lround(points * resolution(page) / 72.0));
  }
  font.lfUnderline = checked(page, kUnderline) ? 1 : 0;
  const std::u16string format(bgrControlText(page, kFormat));
  if (format != (s->attr.format ? s->attr.format : u"")) {
    // Only a format that CheckFormat accepts with 1 for the column's type replaces the record's.
    // Otherwise the old one stays and no message is shown.
    if (BGRDisplayAttr::CheckFormat(format.c_str(), value_type(s)) == 1) replace_copy(s, &s->attr.format, format.c_str());
  }
  std::u16string expression(bgrControlText(page, kExpression));
  if (expression != (s->attr.expression ? s->attr.expression : u"")) {
    // The result has three cases: negative is an invalid expression, which stops the store and
    // names the control to go back to, 1 is plain text, which is kept as a text constant, and
    // other values keep the expression as typed.
    const std::int32_t r = g->SetDisplayExpression(s->part, expression.c_str());
    if (r < 0) {
      usr::message_box(page, load(kBadExpression) + expression, u"Graph", kvp::MB_OK);
      return kExpression;
    }
    if (r == 1) expression = bgrTextConstant(expression.c_str());  // not an expression: a text
    replace_copy(s, &s->attr.expression, expression.c_str());
  }
  for (std::int32_t id : {kTextColor, kBackColor}) {
    kvp::HWND c = item(page, id);
    const auto at = usr::send_message(c, kvp::CB_GETCURSEL, 0, 0);
    // With nothing selected the record keeps its colour.
    if (at < 0) continue;
    const auto colour = static_cast<std::uint32_t>(usr::send_message(c, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(at), 0));
    (id == kTextColor ? s->attr.color : s->attr.bkColor) = colour;
  }
  s->attr.autosize = checked(page, kAutosize) ? 1 : 0;
  // A disabled list is skipped, because its entry may be the automatic text, which is no alignment
  // to decode.
  if (usr::is_window_enabled(item(page, kAlignment))) s->attr.alignment = bgrAlignmentCode(bgrSelectedText(page, kAlignment));
  if (usr::is_window_enabled(item(page, kRotation))) font.lfEscapement = bgrRotationCode(bgrSelectedText(page, kRotation));
  BGR_SetDisplayAttributes(g, s->part, &s->attr);
  return 0;
}

// A zero notify only refreshes the sample. With notify set the sheet is told of the change too,
// except while controls are being filled, when their notifications are not edits by the user.
void BGRTextPageChanged(kvp::HWND page, std::int32_t notify) {
  post_refresh(page);
  BGRPageState* s = BGRGetPageState(page);
  if (notify && s && !s->loading) BGRPageChanged(page);
}

std::int32_t BGRTextSampleRefresh(kvp::HWND page) {
  if (!BGRGetPageState(page)) return -1;
  kvp::HWND sample = item(page, kSample);
  // Marks the sample invalid and paints it at once, so the new look does not wait for the queue to
  // empty.
  usr::invalidate_rect(sample, nullptr, false);
  usr::update_window(sample);
  return 0;
}

// Finds the reference point and alignment flags for a text of the given height in a w by h box,
// with the rotation in tenths of a degree. In a box of 200 by 60 with height 16, level text starts
// at y = (60 - 16) / 2 = 22, with x = 5 for left, 100 for centred and 195 for right.
void BGRTextSamplePlace(const char16_t* alignment, std::int32_t rotation, std::int32_t w, std::int32_t h,
                        std::int32_t fontHeight, std::int32_t* x, std::int32_t* y, std::uint32_t* align) {
  const std::u16string a(alignment ? alignment : u"");
  const bool left = a == bgrAlignmentName(0), right = a == bgrAlignmentName(2);
  const bool centre = !left && !right;  // an unknown name counts as centred
  *x = left ? 5 : right ? w - 5 : w / 2;
  *align = (left ? kvp::TA_LEFT : right ? kvp::TA_RIGHT : kvp::TA_CENTER) | kvp::TA_TOP;
  *y = (h - fontHeight) / 2;
  // Vertical text is centred across its thickness, whatever the alignment: with w = 200 and t =
  // 16, x is 108 for 2700 and 92 for 900. For slanted text 7/10 stands in for the sine of 45
  // degrees, so centred text at 450 moves left by 7 * 16 / 10 = 11 and starts 5 above the middle.
  const std::int32_t t = fontHeight;
  switch (rotation) {
    case 2700: *x = (w + t) / 2, *y = h / 2; break;
    case 900: *x = (w - t) / 2, *y = h / 2; break;
    case 450:
      if (centre) *x -= 7 * t / 10, *y = h / 2 - 7 * t / 20;
      else if (left) *y = h - 7 * t / 20 - 5;
      else *y = 5, *align = kvp::TA_RIGHT | kvp::TA_BOTTOM;
      break;
    case 3150:
      if (centre) *x += 7 * t / 20, *y = h / 2 - 7 * t / 20;
      else if (right) *y = h - 7 * t / 20 - 5;
      else *y = 5, *align = kvp::TA_RIGHT | kvp::TA_BOTTOM;
      break;
    default: break;
  }
}

namespace {

// The sample value: the anchor's row 1 at the part's column, of its type.
BGRValue* sample_value(BGRPageState* s, BGRDisplayAttr* attr) {
  BGRGraph* g = s->copy;
  if (!g->anchor) return nullptr;
  const std::int16_t column = g->computeColumns[s->part - 1];
  const std::int32_t type = kvgraph::items().rpGetColumnType(g->anchor, column);
  BGRValue* v = nullptr;
  const SHTime none = bgrNoDateTime();
  // The class of the value follows the column type, and types that are neither number nor date or
  // time are shown as strings. The initial 0, empty date or empty text is only a start; Bind ties
  // the value to the anchor's row.
  if (type == BGR_NUMBER) v = bgrNew<BGRNumberValue>(g->Owner(), attr, 0.0);
  else if (type >= BGR_DATETIME && type <= BGR_TIME) v = bgrNew<BGRDateTimeValue>(g->Owner(), attr, &none);
  else v = bgrNew<BGRStringValue>(g->Owner(), attr, u"");
  if (v) v->Bind(g->anchor, 1, column);
  return v;
}

}  // namespace

// Draws what the controls say, not what the record holds. Returns -1 before touching drawDc when
// the attribute or value cannot be made, which includes a working copy without an anchor. attrDc
// serves only to give the resolution.
std::int32_t BGRTextSampleDraw(kvp::HWND page, kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t w, std::int32_t h,
                               BGRPageState* s) {
  kvp::gdi::LogFont font = s->attr.font;
  const kvp::gdi::LogFont& base = bgrDefaultFont();
  // The page has no controls for these four fields, so they come from the default font.
  font.lfOutPrecision = base.lfOutPrecision;
  font.lfClipPrecision = base.lfClipPrecision;
  font.lfQuality = base.lfQuality;
  font.lfPitchAndFamily = base.lfPitchAndFamily;
  take_face_and_style(page, &font);
  if (checked(page, kAutosize)) {
    font.lfHeight = BGR_GetFontHeight(s->copy, s->part);
  } else {
    bool ok = false;
    const auto points = static_cast<std::int32_t>(usr::get_dlg_item_int(page, kHeight, &ok, true));
    const std::int32_t r = gdi::get_device_caps(attrDc, kvp::LOGPIXELSY);
    if (ok && points != 0) font.lfHeight = -(points * r / 72);
  }
  font.lfUnderline = checked(page, kUnderline) ? 1 : 0;
  font.lfEscapement = bgrRotationCode(bgrSelectedText(page, kRotation));
  const auto colour_of = [&](std::int32_t id) {
    kvp::HWND c = item(page, id);
    const auto at = usr::send_message(c, kvp::CB_GETCURSEL, 0, 0);
    // A list without a selection counts as black, for the text and for the background.
    return at < 0 ? 0u
                  : bgrResolveColor(static_cast<std::uint32_t>(
                        usr::send_message(c, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(at), 0)));
  };
  std::uint32_t text = colour_of(kTextColor) & 0xFFFFFF;
  std::uint32_t back = colour_of(kBackColor);
  // A background with bit 0x20000000 set is shown in light grey. Otherwise only the low 24 bits
  // are a colour.
  back = (back & 0x20000000) ? 0xC0C0C0 : back & 0xFFFFFF;
  // The height may be negative, while placing the text needs its size.
  const std::int32_t t = std::abs(font.lfHeight);
  std::int32_t x = 0, y = 0;
  std::uint32_t align = 0;
  BGRTextSamplePlace(bgrSelectedText(page, kAlignment), font.lfEscapement, w, h, t, &x, &y, &align);
  // The value formatted with the page's format.
  BGRDisplayAttr* attr = bgrNew<BGRDisplayAttr>(s->copy->Owner());
  if (!attr) return -1;
  attr->SetFormat(bgrControlText(page, kFormat), value_type(s));
  BGRValue* value = sample_value(s, attr);
  if (!value) {
    bgrDelete(attr);
    return -1;
  }
  char16_t* out = bgrPageText(1);
  std::int32_t length = 0;
  // The text is what the buffer holds (an unformatted value gives no length).
  if (value->Format(out, BGR_PAGE_TEXT_UNITS, &length) != 0) out[0] = 0;
  length = static_cast<std::int32_t>(std::char_traits<char16_t>::length(out));
  // Read after formatting and before the attribute is deleted: a colour it holds by then wins over
  // the one in the list, unless it resolves to black.
  if (attr->textColor && (bgrResolveColor(attr->textColor) & 0xFFFFFF) != 0) text = bgrResolveColor(attr->textColor) & 0xFFFFFF;
  // The value was built on the attribute, so it goes first.
  bgrDelete(value);
  bgrDelete(attr);
  // The device context belongs to the caller, so each setting changed here is remembered and put
  // back at the end.
  const int oldMode = gdi::set_bk_mode(drawDc, kvp::OPAQUE);
  const kvp::COLORREF oldText = gdi::set_text_color(drawDc, text);
  const kvp::COLORREF oldBack = gdi::set_bk_color(drawDc, back);
  const std::uint32_t oldAlign = gdi::set_text_align(drawDc, align);
  kvp::HBRUSH brush = gdi::create_solid_brush(back);
  const kvp::gdi::Rect all{0, 0, w, h};
  gdi::fill_rect(drawDc, &all, brush);
  gdi::delete_object(brush);
  kvp::HFONT made = gdi::create_font_indirect(&font);
  kvp::HGDIOBJ oldFont = made ? gdi::select_object(drawDc, made) : nullptr;
  gdi::text_out(drawDc, x, y, out, length);
  // The font must be out of the device context before it is deleted, as GDI does not delete a
  // selected object properly.
  if (oldFont) gdi::select_object(drawDc, oldFont);
  if (made) gdi::delete_object(made);
  gdi::set_text_align(drawDc, oldAlign);
  gdi::set_bk_mode(drawDc, oldMode);
  gdi::set_text_color(drawDc, oldText);
  gdi::set_bk_color(drawDc, oldBack);
  return 0;
}

KVPANE_EXTERN_C kvp::LRESULT BGR_TextSampleWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                      kvp::LPARAM lParam) {
  // The page state hangs on the dialog, so the sample finds it through its parent.
  kvp::HWND page = usr::get_parent(window);
  BGRPageState* s = BGRGetPageState(page);
  if (!s || !s->copy) return 0;
  if (message == kvp::WM_PAINT) {
    usr::PaintStruct ps{};
    if (kvp::HDC dc = usr::begin_paint(window, &ps)) {
      usr::Rect r{};
      usr::get_client_rect(window, &r);
      gdi::intersect_clip_rect(dc, r.left, r.top, r.right, r.bottom);
      // Brings the sample to the front of its siblings without moving, resizing or activating it.
      usr::set_window_pos(window, kvp::HWND_TOP, 0, 0, 0, 0, kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOACTIVATE);
      BGRTextSampleDraw(page, dc, dc, r.right - r.left, r.bottom - r.top, s);
      gdi::select_clip_rgn(dc, nullptr);
      usr::end_paint(window, &ps);
    }
  }
  // Paint messages go on to the control's own procedure as well. end_paint has validated the
  // window by then, so the sample is not ordinarily painted over.
  return s->subclassedProc ? usr::call_window_proc(s->subclassedProc, window, message, wParam, lParam) : 0;
}

namespace {

bool init(kvp::HWND page, const PROPSHEETPAGEW* description) {
  BGRPageState* s = BGRNewPageState(page, description);
  if (!s) return false;
  // The code the page was opened with picks the first part when it lies in 1 to 9; otherwise the
  // page starts at part 1.
  s->part = s->code >= 1 && s->code <= 9 ? s->code : 1;
  s->valueKind = -1;
  BGRGraph* host = s->host->graph;
  std::int32_t width = 0, height = 0;
  page_font_metrics(page, &width, &height);
  // The font list takes its storage from the host graph, not from the working copy. destroy gives
  // it back.
  s->fonts = shFontNew(host->storage, host->pool, width, height, 1);
  if (s->fonts) shFontLoadFaces(s->fonts, item(page, kFace));
  BGRFillFontStyleCombo(page, kStyle);
  BGRDisplayAttrBlock current{};
  BGR_GetDisplayAttributes(s->copy, s->part, &current);
  shInitColorCombo(page, item(page, kTextColor), current.color, 0);
  shInitColorCombo(page, item(page, kBackColor), current.bkColor, 1);
  // The flag covers the whole load, so that notifications from controls being filled do not mark
  // the page as changed.
  s->loading = 1;
  BGRTextPageLoad(s, page);
  s->loading = 0;
  // Done last, when the part is loaded, so the replacement procedure first paints with a complete
  // state. The old procedure is kept for forwarding and for destroy.
  s->subclassedId = kSample;
  s->subclassedProc = reinterpret_cast<kvp::WNDPROC>(usr::set_window_long_ptr(
      item(page, kSample), kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(BGR_TextSampleWindowProc)));
  return true;
}

void copy_back(BGRPageState* s) {
  BGRGraph* host = s->host->graph;
  for (std::int32_t part = 1; part <= 9; ++part) {
    BGRDisplayAttrBlock block{};
    // All nine parts are copied, edited or not. A part whose attributes cannot be read leaves the
    // host's as they are.
    if (BGR_GetDisplayAttributes(s->copy, part, &block) == 0) BGR_SetDisplayAttributes(host, part, &block);
  }
  host->DestroyAnchor();  // built again with the new expressions
}

void load_part(kvp::HWND page, BGRPageState* s) {
  s->loading = 1;
  BGRTextPageLoad(s, page);
  s->loading = 0;
  // Needed here because loading a part fills the controls but does not itself repaint the sample's
  // final state.
  post_refresh(page);
}

// "More...": the anchor's expression dialog edits the part's expression.
void edit_expression(kvp::HWND page, BGRPageState* s) {
  BGRGraph* g = s->copy;
  if (!g->anchor) return;
  const std::u16string title = load(kExprTitle) + usr::get_window_text(page) + u"'";
  kvgraph::anchors().modify(g->anchor, title.c_str());
  const std::u16string start(bgrControlText(page, kExpression));
  // The dialog gets a pointer to the current text and may replace it with one of its own. start
  // has to live until the comparison below, which tells the two apart.
  char16_t* expression = const_cast<char16_t*>(start.c_str());
  if (kvgraph::anchors().exprDialog(g->anchor, usr::get_parent(page), &expression) != 0 || !expression) return;
  usr::set_dlg_item_text(page, kExpression, expression);
  g->SetDisplayExpression(s->part, expression);
  // Only a text the dialog supplied goes back to the anchor; the buffer of start belongs to the
  // string.
  if (expression != start.c_str()) kvgraph::anchors().freeText(g->anchor, expression);
  BGRTextPageChanged(page, 1);
}

// "Formats...": the library's display-format dialog.
void choose_format(kvp::HWND page, BGRPageState* s) {
  kvp::HMODULE library = kvp::dl::load_library(kFormatLibrary);
  if (!library) {
    usr::message_box(nullptr, load(kLibraryError) + kFormatLibrary, load(kLibraryTitle), kvp::MB_OK);
    return;
  }
  if (auto dialog = reinterpret_cast<FormatDlgFn>(kvp::dl::get_proc_address(library, "shFormatDlg"))) {
    BGRGraph* g = s->copy;
    const std::u16string current(bgrControlText(page, kFormat));
    // A null result means no format was chosen, and the page stays unchanged. A chosen text is
    // allocated in the working copy's storage and is released here after its last use.
    if (char16_t* chosen = dialog(usr::get_parent(page), s->host->hostContext, g->storage, g->pool, u"Graph",
                                  current.c_str(), format_kind(s->valueKind))) {
      usr::set_dlg_item_text(page, kFormat, chosen);
      g->SetDisplayFormat(s->part, chosen);
      kvstg_fee(g->storage, chosen);
      BGRTextPageChanged(page, 1);
    }
  }
  // Only after the last call into the library, as the entry point is gone once it is unloaded.
  kvp::dl::free_library(library);
}

void command(kvp::HWND page, BGRPageState* s, std::int32_t id, std::uint16_t code, kvp::LPARAM lParam) {
  BGRGraph* g = s->copy;
  switch (id) {
    case static_cast<std::int32_t>(BGR_CMD_ENTRY_ERROR): bgrShowPostedError(page, s, lParam); return;
    case kRefreshSample: BGRTextSampleRefresh(page); return;
    case kParts: {
      if (code != kvp::LBN_SELCHANGE) return;
      const std::int32_t part = bgrTextPartCode(bgrSelectedText(page, kParts, true));
      // Choosing the current part again does nothing, so the edits in the controls are not loaded
      // over.
      if (part < 1 || part > 9 || part == s->part) return;
      // The old part is stored while s->part still names it. If a control is invalid the switch is
      // dropped and the list goes back to the part being edited.
      if (const std::int32_t invalid = BGRTextPageStore(s, page)) {
        BGRPostEntryError(page, s, invalid);
        bgrSelectName(page, kParts, bgrTextPartName(s->part), true);  // the current part stays
        return;
      }
      s->part = part;
      load_part(page, s);
      return;
    }
    case kFace:
    case kStyle:
    case kHeight:
    case kAlignment:
    case kRotation:
      if (code != kvp::CBN_SELCHANGE) return;
      // A selection change arrives before the combo box updates its edit field. The text is set by
      // hand because the code below and the sample read the field.
      usr::set_dlg_item_text(page, id, bgrSelectedText(page, id));
      if (id == kFace) {
        std::char_traits<char16_t>::copy(s->attr.font.lfFaceName, bgrControlText(page, kFace), 31);
        s->attr.font.lfFaceName[31] = 0;
        BGRTextPageHeights(page, kHeight, kHeightLabel);
      }
      BGRTextPageChanged(page, 1);
      return;
    case kTextColor:
    case kBackColor:
      if (code == kvp::CBN_SELCHANGE) BGRTextPageChanged(page, 1);
      return;
    case kUnderline:
      if (code == kvp::BN_CLICKED) BGRTextPageChanged(page, 1);
      return;
    case kAutosize: {
      if (code != kvp::BN_CLICKED) return;
      const bool on = checked(page, kAutosize);
      // Set in the working copy first, then in the record, before the automatic height is asked
      // for. Switching it off keeps the last height as the starting point for the user.
      if (BGRDisplayAttr* attr = g->TextPart(s->part)) attr->autosize = on ? 1 : 0;
      s->attr.autosize = on ? 1 : 0;
      if (on && resolution(page) != 0) {
        s->attr.font.lfHeight = BGR_GetFontHeight(g, s->part);
        show_points(page, kHeight, s->attr.font.lfHeight);
      }
      enable(page, kHeight, !on);
      enable(page, kHeightLabel, !on);
      BGRTextPageChanged(page, 1);
      return;
    }
    case kFormat:
      if (code == kvp::CBN_EDITCHANGE) {
        // Typing updates the working copy with each change, while the check of the format waits
        // for BGRTextPageStore.
        g->SetDisplayFormat(s->part, bgrControlText(page, kFormat));
        BGRTextPageChanged(page, 1);
      } else if (code == kvp::CBN_SELCHANGE) {
        usr::set_dlg_item_text(page, kFormat, bgrSelectedText(page, kFormat));
        BGRTextPageChanged(page, 1);
      }
      return;
    case kExpression:
      if (code != kvp::EN_CHANGE) return;
      // The result is not examined, since a half-typed expression is often invalid;
      // BGRTextPageStore reports errors. A new expression can change the column's type, so the
      // format list is brought up to date after it.
      g->SetDisplayExpression(s->part, bgrControlText(page, kExpression));
      BGRTextPageFormats(page, s);
      BGRTextPageChanged(page, 1);
      return;
    case kMore:
      if (code == kvp::BN_CLICKED) edit_expression(page, s);
      return;
    case kFormats:
      if (code == kvp::BN_CLICKED) choose_format(page, s);
      return;
    default: return;
  }
}

std::int32_t check(kvp::HWND page, BGRPageState* s) { return BGRTextPageStore(s, page); }
// The steps BGRPageNotify works with: loading a part, checking and storing the controls, copying
// to the host, and the help topic.
constexpr BGRPageSteps kSteps{load_part, check, copy_back, kHelpId};

// The sample gets its own procedure back before the state is released, as the replacement depends
// on that state. The text copies, sample and fonts are reached through the state too, so
// BGRFreePageState comes last.
void destroy(kvp::HWND page, BGRPageState* s) {
  if (s->subclassedProc)
    usr::set_window_long_ptr(item(page, kSample), kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(s->subclassedProc));
  free_copies(s);
  drop_sample(s);
  if (s->fonts) shFontDelete(s->fonts);
  s->fonts = nullptr;
  BGRFreePageState(page);
}

}  // namespace

KVPANE_EXTERN_C std::intptr_t KVBGraphTextDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    if (!init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam))) {
      usr::end_dialog(page, -1);
      return 1;
    }
    // Filling the controls may have marked the page as changed, so the sheet is told that it
    // starts out unchanged.
    usr::send_message(usr::get_parent(page), PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
    return 0;
  }
  BGRPageState* s = BGRGetPageState(page);
  if (!s || !s->copy) return 0;
  switch (message) {
    case kvp::WM_NOTIFY:
      return lParam ? BGRPageNotify(page, s, reinterpret_cast<const kvp::NmHdr*>(lParam)->code, kSteps) : 0;
    case kvp::WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const kvp::DrawItemStruct*>(lParam);
      if (!draw) return 0;
      // The answer is 1 only when something was drawn. Without a font list the face entries are
      // left to the default handling.
      if (draw->CtlID == kTextColor || draw->CtlID == kBackColor) shDrawColorCombo(draw);
      else if (draw->CtlID == kFace && s->fonts) shFontDrawItem(s->fonts, draw);
      else return 0;
      return 1;
    }
    case kvp::WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<kvp::MeasureItemStruct*>(lParam);
      if (!measure) return 0;
      if (measure->CtlID == kTextColor || measure->CtlID == kBackColor) {
        shMeasureColorCombo(page, measure);
      } else if (measure->CtlID == kFace) {
        std::int32_t width = 0, height = 0;
        page_font_metrics(page, &width, &height);
        shFontMeasureItem(measure, width, height);
      } else {
        return 0;
      }
      return 1;
    }
    case kvp::WM_COMMAND:
      command(page, s, kvp::loword(wParam), static_cast<std::uint16_t>(wParam >> 16), lParam);
      return 1;
    case kvp::WM_DESTROY: destroy(page, s); return 0;
    default: return 0;
  }
}

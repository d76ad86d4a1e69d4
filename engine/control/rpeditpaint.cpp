// The check-box and radio-button painters (slots 11 to 13 and 20 to 22 of
// the paint service) and the painting of such columns.
#include "engine/control/rpeditpaint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/controls/look3d/look3d.h"
#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "base/seams/seams.h"
#include "engine/control/rpaccessible.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rppaint.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// Bits of a column's editStyle. One bit can mean different things for different edit styles:
// 0x20000000 asks for the 3D look on a check box but for scaling on a radio button. Test a column
// with the constants of its own style.
constexpr std::uint32_t kLeftText = 1u << 31;
constexpr std::uint32_t kCheckScale = 0x10000000u, kCheck3d = 0x20000000u;
constexpr std::uint32_t kRadio3d = 0x40000000u, kRadioScale = 0x20000000u;
// Set by accept_click before the new value goes in; nothing else in these painters reads or clears
// it.
constexpr std::uint32_t kChangedByClick = 0x100;  // RPInstance::paintFlags

// Shared by the whole process. It is not null: the start value and rpSetAccessibleChildOf both see
// to that, so child_id calls it without a test.
RPAccessibleChildOf g_childOf = rpAccFocusChildId;
KV_SEAM_REGISTER_ONE(g_accessibleChildOfRegistration, "rpSetAccessibleChildOf", "accessibleChildOf",
                     g_childOf == rpAccFocusChildId, KV_SEAM_REAL);

// A null on either side counts as unequal, even null against null, so a missing value in a record
// can't match.
bool same_exact(const char16_t* a, const char16_t* b) { return a && b && std::u16string(a) == b; }

// Folds just the letters A to Z; other characters must match exactly. A null on either side is
// unequal.
bool same_nocase(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (low(*a) != low(*b)) return false;
  }
  // The loop stops at the end of the shorter text, so this holds just when both ended together:
  // "Ye" against "Yes" compares a terminator with "s" and fails.
  return *a == *b;
}

// Measures in whatever font is selected on the device context, so select the column font first. A
// null text has width 0.
std::int32_t text_width(kvp::HDC dc, const char16_t* text) {
  gdi::Size s{};
  if (text) gdi::get_text_extent_point32(dc, text, static_cast<int>(std::u16string(text).size()), &s);
  return s.cx;
}

}  // namespace

// Maps an item's text to a state by exact comparison, in the order on, off, other, so the first
// match wins when two values are the same. Text that matches none, "null!" included, counts as off
// if the record has an off value and as on if it has none.
std::int32_t rpCheckBoxState(const RPCheckboxRecord* box, const char16_t* value) {
  if (!box) return RP_CHECK_OFF;
  if (box->on && same_exact(value, box->on)) return RP_CHECK_ON;
  if (box->off && same_exact(value, box->off)) return RP_CHECK_OFF;
  if (box->other && same_exact(value, box->other)) return RP_CHECK_OTHER;
  return box->off ? RP_CHECK_OFF : RP_CHECK_ON;
}

// Steps through on, off, other and back to on, ignoring the case of A to Z. With on "Y", off "N"
// and no other value, "y" gives "N" and "N" gives "Y". Text that matches none leads to the on
// value. The result points into the record, or is null when the record lacks that value;
// accept_click writes a null as "null!".
const char16_t* rpCheckBoxNextValue(const RPCheckboxRecord* box, const char16_t* value) {
  if (!box) return nullptr;
  if (same_nocase(value, box->on)) return box->off;
  // The third state takes part only if its value is neither null nor empty; otherwise off goes
  // straight back to on.
  if (same_nocase(value, box->off)) return box->other && box->other[0] ? box->other : box->on;
  if (same_nocase(value, box->other)) return box->on;
  return box->on;
}

// Glyph and font belong together: 0xFC is a tick just in Wingdings, while the two Hebrew locale
// ids take the Unicode tick U+2714 from a text font. A caller that draws the result must select
// the font filled in here. Pass a null font to get the character alone.
char16_t rpCheckMarkGlyph(std::uint32_t lcid, std::int32_t size, gdi::LogFont* font) {
  const bool hebrew = lcid == 0x0D || lcid == 0x40D;
  if (font) {
    *font = gdi::LogFont{};
    font->lfHeight = size;
    font->lfWeight = 700;
    font->lfQuality = 2;         // PROOF_QUALITY
    font->lfPitchAndFamily = 2;  // VARIABLE_PITCH
    font->lfCharSet = hebrew ? 1 : 2;
    const std::u16string face = hebrew ? u"Arial Unicode MS" : u"Wingdings";
    // The copy leaves out the terminating zero; clearing the whole LogFont above supplies it.
    std::copy(face.begin(), face.end(), font->lfFaceName);
  }
  return hebrew ? u'\u2714' : static_cast<char16_t>(0xFC);
}

// Scales the screen's check-box bitmap to the printer's resolution. With 13 pixels, a 600 dpi
// printer and a 96 dpi screen, 13 * 600 / 96 = 81.25 rounds up to 82, and the pen is 600 / 96 = 6
// wide. A bitmap size of 0 or less counts as 13, and an unknown screen resolution gives the
// unscaled box with a pen of 1.
RPPrinterBox rpPrinterCheckBox(std::int32_t bitmapSize, std::int32_t printerX, std::int32_t printerY,
                               std::int32_t screenX, std::int32_t screenY) {
  const std::int32_t b = bitmapSize > 0 ? bitmapSize : 13;
  if (screenX <= 0 || screenY <= 0) return {b, b, 1};
  // Rounds up, so a box doesn't come out smaller than its true scaled size. The 64-bit product
  // keeps size times resolution from overflowing.
  const auto up = [](std::int64_t n, std::int64_t d) { return static_cast<std::int32_t>((n + d - 1) / d); };
  return {up(std::int64_t{b} * printerX, screenX), up(std::int64_t{b} * printerY, screenY),
          std::max<std::int32_t>(1, printerX / screenX)};
}

// Divides an item into equal cells. Five buttons in two columns need (5 + 2 - 1) / 2 = 3 rows; an
// item 100 wide and 60 high then has cells of 50 by 20. Pixels left over by the divisions lie
// right of or below the last cell. With no columns the sizes stay 0, so callers ask Usable()
// before they work with the cells.
RPRadioLayout rpRadioLayout(std::int32_t columns, std::int32_t count, const Rect& item) {
  RPRadioLayout l{columns, count, 0, 0, 0};
  if (columns <= 0) return l;
  l.rows = (count + columns - 1) / columns;
  if (l.rows > 0) l.cellHeight = (item.bottom - item.top) / l.rows;
  l.cellWidth = (item.right - item.left) / columns;
  return l;
}

// Turns a click or a key step into the index of the button to select, or -1 for no change. The
// coordinates carry special orders: (-1, -1) is the previous button, (-2, -2) the next, and x = -3
// means that y is itself the index. Other values are a point in the coordinates of the item.
std::int32_t rpRadioTarget(const RPRadioLayout& l, const Rect& item, std::int32_t selected, std::int32_t x,
                           std::int32_t y) {
  if (!l.Usable()) return -1;
  // selected_index returns the count when no button matches the value. A step in either direction
  // then starts at the first button.
  const bool none = selected >= l.count;
  std::int32_t target;
  if (x == -1 && y == -1) {
    // Steps don't wrap: previous stops at the first button and next stops at the last.
    if (selected == 0) return -1;
    target = none ? 0 : selected - 1;
  } else if (x == -2 && y == -2) {
    if (selected == l.count - 1) return -1;
    target = none ? 0 : selected + 1;
  } else if (x == -3) {
    target = y;
  } else {
    // Buttons are numbered down the columns. With 3 rows, cells of 50 by 20 and the item at the
    // origin, the point (60, 25) gives 60 / 50 * 3 + 25 / 20 = 4.
    target = (x - item.left) / l.cellWidth * l.rows + (y - item.top) / l.cellHeight;
  }
  // Also drops the empty cells after the last button: with five buttons in that layout, (60, 45)
  // gives 5 and is refused. Choosing the selected button again counts as no change.
  if (target == selected || target < 0 || target >= l.count) return -1;
  return target;
}

// Returns the source in use before, so a caller can put it back later. Null brings back the
// default.
RPAccessibleChildOf rpSetAccessibleChildOf(RPAccessibleChildOf source) {
  RPAccessibleChildOf previous = g_childOf;
  g_childOf = source ? source : rpAccFocusChildId;
  return previous;
}

// ---------------------------------------------------------------- the painters of the service

namespace {

// The current cell as current_item found it. The pointers are borrowed from the report, and the
// fields are filled in just when current_item returns true, so test its result before using them.
struct Current {
  RPInstance* r = nullptr;
  RPDataTable* t = nullptr;
  RPGob* column = nullptr;
  RPColumnDef* d = nullptr;
  std::int32_t row = -1;  // from 0, the column's row offset added
};

// The current item of a report that may be clicked: none when the report
// has no rows, no column objects or no current column.
bool current_item(RPInstance* r, Current* out) {
  // The tests run from the outside in, so each pointer is checked before the next step reads
  // through it. On failure *out is left as it was.
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || t->primaryBuffer->rowCount < 1 || t->tabObjectCount < 1 || !t->tabOrder) return false;
  if (t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount || t->currentRow < 0) return false;
  RPGob* column = t->tabOrder[t->currentColumn];
  // The kind must be tested before the cast below, since other objects carry other definitions.
  if (!column || !column->definition || column->definition->kind != RP_GOB_COLUMN) return false;
  *out = {r, t, column, static_cast<RPColumnDef*>(column->definition),
          t->currentRow + rpInstanceServices().RowOffset(column)};
  return true;
}

// The item's text, or "null!" for a null item.
std::u16string item_value(RPInstance* r, std::int32_t row, RPGob* column, RPColumnDef* d) {
  // The row is checked against the buffer before the item is asked for. accept_click writes the
  // same "null!" text, so a null item reads and writes alike.
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  if (!b || row < 0 || row >= b->rowCount || !b->GetItem(row, d->column)) return u"null!";
  char16_t* text = rpGetItemText(r, row, column);
  std::u16string out = text ? text : u"";
  // The text comes from the report's storage and must go back there once it is copied. An item
  // without text gives an empty string, which differs from "null!".
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// Clicks are ignored in print preview and in a read-only report; the four click and key paths
// share this test.
bool clickable(RPInstance* r) {
  return !(r->stateFlags & (RP_STATE_PRINT_PREVIEW | RP_STATE_READONLY));
}

// A split window shows the item in two panes, and x decides which rectangle counts. The negative x
// of a key step isn't beyond the split, so it takes pane 0.
bool item_rect_at(RPInstance* r, const Current& c, std::int32_t x, Rect* item) {
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split > 0 && x > split ? 1 : 0;
  return rpGetItemRect(r, item, c.row, c.d, pane) != 0;
}

// Accepts a new value of the current item as typed text would be, and
// repaints the whole window.
void accept_click(RPInstance* r, const char16_t* value) {
  // Set before AcceptText, so code that runs inside that call can already see that the change came
  // from a click.
  r->paintFlags |= kChangedByClick;
  // A null value, as from a check-box record without the next value, is entered as a null item.
  const std::u16string text = value ? value : u"null!";
  if (r->dataTable->tableObject) r->dataTable->tableObject->AcceptText(text.c_str(), 0);
  if (r->window) {
    // The update follows at once instead of waiting for the next paint message, so the window
    // shows the new state before the callers send their accessibility events.
    kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
    kvp::usr::update_window(static_cast<kvp::HWND>(r->window));
  }
}

// The click methods take -1 as no accessible child and then send no event.
std::int32_t child_id(RPInstance* r) { return g_childOf(r); }

// A device context of the control window with the column font selected,
// for the slots that run outside a paint pass.
class WindowDC {
 public:
  // Needs a window on the instance. The font is selected before the metrics are read, because both
  // lineHeight() and later text_width calls on dc() depend on it. Without a font, the measures are
  // those of the window's default font.
  WindowDC(RPPaintService* service, RPInstance* r, RPColumnDef* d) : window_(static_cast<kvp::HWND>(r->window)) {
    dc_ = gdi::get_dc(window_);
    context_.dc = dc_;
    if (d && d->font) service->SelectFont(d->font, &context_, 0, 1);
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc_, &tm);
    lineHeight_ = tm.tmHeight;
  }
  // Gives the device context back with the window it was taken from, so an object of this class
  // must stay within one call.
  ~WindowDC() { gdi::release_dc(window_, dc_); }
  kvp::HDC dc() const { return dc_; }
  std::int32_t lineHeight() const { return lineHeight_; }

 private:
  kvp::HWND window_;
  kvp::HDC dc_;
  RPPaintContext context_;
  std::int32_t lineHeight_ = 0;
};

// Side length of a check box or radio button. Printing uses the line height, as do reference mode
// and a style with its scale bit. Otherwise the size is that of the system's check-box bitmap, or
// 13 if that is unknown. With a line height of 16 and a 13-pixel bitmap, a plain box is 13 and a
// scaled one 16.
std::int32_t glyph_size(RPInstance* r, std::uint32_t flags, std::uint32_t scaleBit, std::int32_t lineHeight) {
  if (r->stateFlags & RP_STATE_PRINTING) return lineHeight;
  if (!(r->paintFlags & RP_PAINT_REFERENCE) && !(flags & scaleBit)) {
    std::int16_t h = 0, w = 0;
    osLoadCheckBoxBitmapSize(&h, &w);
    return h > 0 ? h : 13;
  }
  return lineHeight;
}

// The check-box bit says what styleRecord points to, so it must be tested before the cast. Null
// for a column of another style.
const RPCheckboxRecord* check_record(const RPColumnDef* d) {
  return d && (d->editStyle & RP_EDIT_CHECKBOX) ? static_cast<const RPCheckboxRecord*>(d->styleRecord) : nullptr;
}

// The column number must be proved valid before it indexes the table's columns. Callers still have
// to expect null for a column without codes.
const RPCodeTable* code_table(RPInstance* r, const RPColumnDef* d) {
  return r->dataTable && r->dataTable->IsValidColumn(d->column) ? r->dataTable->columns[d->column].codeTable : nullptr;
}

// Finds the first entry whose data, or display text if it has no data, equals the value exactly.
// No match gives the count itself, which is no entry's index: test it before using it as one, as
// GetRadioButtonTextRect does.
std::int32_t selected_index(const RPCodeTable* codes, const std::u16string& value) {
  for (std::int32_t i = 0; i < codes->count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    if (same_exact(value.c_str(), e.data ? e.data : e.display)) return i;
  }
  return codes->count;
}

// The column definition of a column object, or none.
RPColumnDef* column_def(RPGob* object) {
  // The kind decides the cast. Null and other kinds of objects give null, so callers can pass on
  // what they were handed and test just the result.
  return object && object->definition && object->definition->kind == RP_GOB_COLUMN
             ? static_cast<RPColumnDef*>(object->definition)
             : nullptr;
}

// The column object at an index of the tab order, or none.
RPGob* tab_column(const Current& c, std::int32_t index) {
  return index >= 0 && index < c.t->tabObjectCount && column_def(c.t->tabOrder[index]) ? c.t->tabOrder[index] : nullptr;
}

// A text rectangle of a right-to-left column keeps its width against the
// item's right edge (a further two glyphs left with the text on the left).
void mirror(Rect* t, const Rect& item, bool leftText, std::int32_t s) {
  // With an item from 0 to 200, a text from 20 to 80 and a glyph of 13, the width 60 gives 140 to
  // 200. With the text on the left the glyph's room is kept free: 200 - 60 - 26 = 114, so 114 to
  // 174.
  const std::int32_t w = t->right - t->left;
  t->left = item.right - w - (leftText ? 2 * s : 0);
  t->right = t->left + w;
}

void invalidate(RPInstance* r, const Rect& rect) {
  if (r->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), &rect, true);
}

// The four one-pixel lines around a text rectangle.
void invalidate_frame(RPInstance* r, const Rect& t) {
  // Marks just the border, so the text inside isn't repainted when a frame around it comes or
  // goes. Right and bottom edges are exclusive: for a text at {10, 20, 50, 36} the lines lie at y
  // 19 and y 36 and at x 9 and x 50.
  invalidate(r, {t.left - 1, t.top - 1, t.right + 2, t.top});
  invalidate(r, {t.left - 1, t.bottom, t.right + 2, t.bottom + 1});
  invalidate(r, {t.left - 1, t.top, t.left, t.bottom});
  invalidate(r, {t.right, t.top, t.right + 1, t.bottom});
}

}  // namespace

// Moves the current check box on to its next value. The point is tested against the current cell
// alone, so the current row and column must already be the clicked ones. The result is 0 whether
// or not the value changed.
std::int32_t RPPaintService::CheckBoxClick(std::int32_t x, std::int32_t y) {
  RPInstance* r = instance();
  Current c;
  if (!r || !current_item(r, &c) || !clickable(r)) return 0;
  // (-1, -1) stands for the keyboard and skips the hit test.
  if (!(x == -1 && y == -1)) {
    Rect item{};
    if (!item_rect_at(r, c, x, &item) || x < item.left || x >= item.right || y < item.top || y >= item.bottom)
      return 0;
  }
  const RPCheckboxRecord* box = check_record(c.d);
  if (!box) return 0;
  const std::u16string value = item_value(r, c.row, c.column, c.d);
  // The value was copied before this call, as accepting the new one changes the item it was read
  // from.
  accept_click(r, rpCheckBoxNextValue(box, value.c_str()));
  const std::int32_t child = child_id(r);
  // Sent after the value is in and painted, so a screen reader that asks now is told the new
  // state.
  if (child != -1)
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, static_cast<kvp::HWND>(r->window), kvp::OBJID_CLIENT,
                               child);
  return 0;
}

// Gives the rectangle of a check box's text in the control window, for use outside a paint pass.
// The row comes without the column's row offset, which is added here. Returns 1 and writes *out
// just when the column is a check box with text and its item has a rectangle.
std::int32_t RPPaintService::GetCheckBoxTextRect(std::int32_t row, std::int32_t column, Rect* out) {
  RPInstance* r = instance();
  Current c;
  RPGob* object = r && out && current_item(r, &c) ? tab_column(c, column) : nullptr;
  if (!object) return 0;
  RPColumnDef* d = column_def(object);
  const RPCheckboxRecord* box = check_record(d);
  if (!box || !box->text || !box->text[0]) return 0;
  Rect item{};
  if (!rpGetItemRect(r, &item, row + rpInstanceServices().RowOffset(object), d, r->view.pane)) return 0;
  WindowDC dc(this, r, d);
  // The size must come from the same rule as in PaintCheckBoxColumn, or the rectangle and the
  // painted text drift apart.
  const std::int32_t s = glyph_size(r, d->editStyle, kCheckScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  Rect t = item;
  t.bottom = t.top + dc.lineHeight();
  // The text keeps one and a half glyphs free. With an item starting at 10 and a glyph of 13, it
  // starts at 10 + 6 + 13 = 29.
  if (left) t.right -= s + s / 2;
  else t.left += s / 2 + s;
  // Shrinks the rectangle to the text but doesn't let it pass the room left in the item.
  t.right = std::min(t.right, t.left + text_width(dc.dc(), box->text));
  if (d->flags & 16) mirror(&t, item, left, s);  // right to left
  *out = t;
  return 1;
}

// Marks the box, and with withText the frame around its text, for repainting. Returns 0 if the
// object isn't a column or an argument is missing, otherwise 1.
std::int32_t RPPaintService::InvalidateCheckBox(const Rect* item, RPGob* column, std::int32_t withText) {
  RPInstance* r = instance();
  RPColumnDef* d = column_def(column);
  if (!r || !item || !d) return 0;
  const RPCheckboxRecord* box = check_record(d);
  std::int32_t lineHeight = 0;
  // The font's cache entry spares a device context. Without one, the height is worked out from the
  // font attribute; it may be negative there, as font heights can be, hence the absolute value.
  if (d->font && d->font->cache) lineHeight = static_cast<RPFontEntry*>(d->font->cache)->lineHeight;
  else if (d->font) lineHeight = std::abs(rpLongAttrToPixels(r, d->font->values[RP_FONT_HEIGHT]));
  const std::int32_t s = glyph_size(r, d->editStyle, kCheckScale, lineHeight);
  const bool left = (d->editStyle & kLeftText) != 0;
  if (withText && box && box->text && box->text[0]) {
    // Needed to measure the text, so it is made only when there is text to frame.
    WindowDC dc(this, r, d);
    Rect t = *item;
    t.bottom = t.top + lineHeight;
    if (left) t.right -= s + s / 2;
    else t.left += s / 2 + s;
    t.right = std::min(t.right, t.left + text_width(dc.dc(), box->text));
    invalidate_frame(r, t);
  }
  // With the text on the left, the box stands at the right edge, but not left of the item when
  // that is narrower than the box.
  const std::int32_t x = left ? std::max(item->left, item->right - s) : item->left;
  invalidate(r, {x + 1, item->top + 1, x + s + 1, item->top + lineHeight + 1});
  return 1;
}

// Selects the button under the point, or the one a key step leads to, and enters its value.
// rpRadioTarget decides which; a negative answer leaves the item alone. A code table with fewer
// than two entries is not treated as a group of buttons.
std::int32_t RPPaintService::RadioButtonClick(std::int32_t x, std::int32_t y) {
  RPInstance* r = instance();
  Current c;
  if (!r || !current_item(r, &c) || !clickable(r)) return 0;
  const RPCodeTable* codes = code_table(r, c.d);
  if (!codes || codes->count < 2) return 0;
  Rect item{};
  if (!item_rect_at(r, c, x, &item)) return 0;
  // The old index must be worked out before accept_click, since the events below also name the
  // button that was left.
  const std::u16string value = item_value(r, c.row, c.column, c.d);
  const std::int32_t selected = selected_index(codes, value);
  const RPRadioLayout layout = rpRadioLayout(c.d->limit, codes->count, item);
  const std::int32_t target = rpRadioTarget(layout, item, selected, x, y);
  if (target < 0) return 0;
  const RPCodeTableEntry& e = codes->entries[target];
  // An entry without data is stored by its display text, the same rule by which selected_index
  // finds it again.
  accept_click(r, e.data ? e.data : e.display);
  const std::int32_t child = child_id(r);
  if (child != -1) {
    auto* w = static_cast<kvp::HWND>(r->window);
    // The child ids of the buttons run on from child by index, so button 2 is announced as child +
    // 2. Focus comes first, then the change of state.
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_FOCUS, w, kvp::OBJID_CLIENT, child + target);
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, child + target);
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, child + selected);
  }
  return 0;
}

// Gives the text rectangle of the selected button, found by the same cell arithmetic as in
// PaintRadioButtonColumn. As with the check box, the row offset is added here and *out is written
// just when 1 is returned.
std::int32_t RPPaintService::GetRadioButtonTextRect(std::int32_t row, std::int32_t column, Rect* out) {
  RPInstance* r = instance();
  Current c;
  RPGob* object = r && out && current_item(r, &c) ? tab_column(c, column) : nullptr;
  if (!object) return 0;
  RPColumnDef* d = column_def(object);
  const RPCodeTable* codes = code_table(r, d);
  if (!codes || codes->count < 2) return 0;
  const std::int32_t itemRow = row + rpInstanceServices().RowOffset(object);
  Rect item{};
  if (!rpGetItemRect(r, &item, itemRow, d, r->view.pane)) return 0;
  const RPRadioLayout l = rpRadioLayout(d->limit, codes->count, item);
  if (!l.Usable()) return 0;
  std::int32_t index = selected_index(codes, item_value(r, itemRow, object, d));
  // With no button selected, the first one stands in, which is also where rpRadioTarget starts a
  // key step.
  if (index >= codes->count) index = 0;
  WindowDC dc(this, r, d);
  const std::int32_t s = glyph_size(r, d->editStyle, kRadioScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  const std::int32_t cellTop = item.top + l.RowOf(index) * l.cellHeight;
  Rect t{};
  // Centres one line of text in the cell: a cell from 20 to 40 and a line height of 16 give 20 +
  // 10 - 8 = 22, so 22 to 38. Both ends are kept inside the item.
  t.top = std::max(item.top, cellTop + l.cellHeight / 2 - dc.lineHeight() / 2);
  t.bottom = std::min(t.top + dc.lineHeight(), item.bottom);
  t.left = std::max(item.left, item.left + l.ColumnOf(index) * l.cellWidth);
  t.right = std::min(t.left + l.cellWidth, item.right);
  // The button and a gap of half its size come before the text, unless the text stands on the
  // left.
  if (!left) t.left += s + s / 2;
  const RPCodeTableEntry& e = codes->entries[index];
  t.right = std::min(t.right, t.left + text_width(dc.dc(), e.display));
  if (d->flags & 16) mirror(&t, item, left, s);
  *out = t;
  return 1;
}

// Marks the buttons of an item, and with withText the frames around their texts. The cell
// arithmetic repeats that of PaintRadioButtonColumn, so change the two together.
std::int32_t RPPaintService::InvalidateRadioButtons(const Rect* item, RPGob* column, std::int32_t withText) {
  RPInstance* r = instance();
  RPColumnDef* d = column_def(column);
  if (!r || !item || !d) return 0;
  const RPCodeTable* codes = code_table(r, d);
  if (!codes) return 0;
  const RPRadioLayout l = rpRadioLayout(d->limit, codes->count, *item);
  if (!l.Usable()) return 0;
  WindowDC dc(this, r, d);
  const std::int32_t s = glyph_size(r, d->editStyle, kRadioScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  for (std::int32_t i = 0; i < codes->count; ++i) {
    const std::int32_t cellLeft = item->left + l.ColumnOf(i) * l.cellWidth, cellRight = cellLeft + l.cellWidth;
    // Buttons go down the columns, so the left edge doesn't move back; once it is past the item,
    // the rest lie outside too.
    if (cellLeft >= item->right) break;
    const std::int32_t cellTop = item->top + l.RowOf(i) * l.cellHeight;
    const std::int32_t top = std::max(item->top, cellTop + l.cellHeight / 2 - dc.lineHeight() / 2);
    const std::int32_t bottom = std::min(top + dc.lineHeight(), item->bottom);
    // A cell cut off by the bottom of the item has nothing to show, but the next column may start
    // again at the top, so the loop goes on.
    if (bottom <= top) continue;
    if (withText) {
      const std::int32_t textLeft = left ? cellLeft : cellLeft + s + s / 2;
      invalidate_frame(r, {textLeft, top, std::min(cellRight, textLeft + text_width(dc.dc(), codes->entries[i].display)),
                           bottom});
    }
    // With the text on the left, the button starts two glyph widths from the cell's right edge,
    // the same place DrawRadioButton takes.
    const std::int32_t x = left ? std::max(cellLeft, cellRight - 2 * s) : cellLeft;
    invalidate(r, {x, top, x + s, top + dc.lineHeight()});
  }
  return 1;
}

// ---------------------------------------------------------------- drop-down lists

namespace {

// Finds the list window of a drop-down style and its width in percent. It is null until
// rpSetDropDownListOf installs one, and the methods that need a list then do nothing.
RPDropDownListOf g_listOf = nullptr;
KV_SEAM_REGISTER_ONE(g_dropDownListOfRegistration, "rpSetDropDownListOf", "dropDownListOf", g_listOf == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// Whether the list is meant to be open. DropDownButtonClick sets and clears it and turns it into
// the command for ShowDropDownList.
constexpr std::uint32_t kDropDownShown = 0x200;  // RPInstance::paintFlags
// Bits in the layout that normalised gives. An RP_EDIT_DDRP style holds them elsewhere, so these
// must not be tested on its raw editStyle.
constexpr std::uint32_t kAllowEdit = 0x40000000u, kAlwaysShown = 0x8000000u, kUseAsBorder = 0x4000000u;
// The command that opens a list; ShowDropDownList takes any other number, such as the 128 that
// DropDownButtonClick passes, as an order to hide it.
constexpr std::int32_t kShow = 64;
// Sent to the owner before a list opens; an answer other than 0 keeps it shut.
constexpr std::uint32_t kDropDownNotify = 2327;

// The flags of a drop-down report in the layout of a drop-down list.
std::uint32_t normalised(std::uint32_t flags) {
  // Styles without RP_EDIT_DDRP are in the wanted layout already. For one with it, bit 31 becomes
  // kAllowEdit, 0x10000000 becomes kAlwaysShown and 0x200000 becomes kUseAsBorder, and its other
  // bits are dropped.
  if (!(flags & RP_EDIT_DDRP)) return flags;
  std::uint32_t out = RP_EDIT_DDRP;
  if (flags & (1u << 31)) out |= kAllowEdit;
  if (flags & 0x10000000u) out |= kAlwaysShown;
  if (flags & 0x200000u) out |= kUseAsBorder;
  return out;
}

std::pair<std::int32_t, std::int32_t> screen_size() {
  // With several monitors the size is that of the virtual screen that spans them; with one it is
  // the work area, which leaves out the taskbar.
  const std::int32_t monitors = gdi::get_system_metrics(kvp::SM_CMONITORS);
  if (monitors > 1)
    return {gdi::get_system_metrics(kvp::SM_CXVIRTUALSCREEN), gdi::get_system_metrics(kvp::SM_CYVIRTUALSCREEN)};
  Rect work{};
  kvp::usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &work, 0);
  return {std::clamp(work.right - work.left, -32767, 32767), std::clamp(work.bottom - work.top, -32767, 32767)};
}

}  // namespace

// Splits a drop-down button into border and face. An item 20 high with a button width of 17 and a
// border of 2 gives a button of 17 by 18 and a face of 13 by 14. The button is at least one pixel
// each way, but the face can fall to zero or below in a low item: a height of 5 and a border of 2
// leave 3 - 4 = -1.
RPDropDownMetrics rpDropDownMetrics(const Rect& item, std::int32_t buttonWidth, std::int32_t scaledBorder) {
  RPDropDownMetrics m{};
  const std::int32_t height = item.bottom - item.top;
  m.button = {buttonWidth < 2 ? 1 : buttonWidth, height - 2 < 2 ? 1 : height - 2};
  std::int32_t border = 0;
  // Items under 3 high have no border, and 3 or 4 allow one pixel whatever the scaled border is.
  if (height >= 3 && height <= 4) border = 1;
  else if (height >= 5) border = scaledBorder;
  std::int32_t bx = border, by = border;
  // A border that would eat the whole height is cut to just under half of it: height 5 with a
  // border of 3 gives (5 - 1) / 2 = 2.
  if (height >= 5 && height - 2 * border < 1) bx = by = (height - 1) / 2;
  m.border = {bx, by};
  m.inner = {m.button.cx - 2 * bx, m.button.cy - 2 * by};
  return m;
}

// Places a list at an item in screen coordinates. The list goes below if it fits, else above, and
// overlaps the item by one pixel, so its height is listHeight + 1. With a list of 120 on a screen
// 600 high, an item from 50 to 70 gets 69 to 190, while one from 550 to 570 gets 430 to 551.
Rect rpPlaceDropDownList(Rect item, std::int32_t listHeight, std::int32_t percent, std::int32_t screenWidth,
                         std::int32_t screenHeight, bool rightToLeft) {
  Rect out{};
  if (item.bottom + listHeight + 1 > screenHeight) {
    // A list too high for the space above is held at the top of the screen and may then cover the
    // item.
    out.top = std::max(0, item.top - listHeight);
    out.bottom = out.top + listHeight + 1;
  } else {
    out.top = item.bottom - 1;
    out.bottom = item.bottom + listHeight;
  }
  std::int32_t width = item.right - item.left;
  out.left = item.left;
  // 0 keeps the width of the item; other values scale it, so 150 makes a list of 150 for an item
  // 100 wide. Just a scaled list is moved sideways to stay on the screen.
  if (percent != 0) {
    width = percent * width / 100;
    if (rightToLeft) {
      // Read from right to left, the list shares the item's right edge and grows to the left.
      out.left = std::max(0, item.right - width);
    } else if (out.left + width > screenWidth) {
      // Too far right, it is pushed back to the screen's edge; if it is wider than the screen, it
      // starts at 0 and is cut to the screen's width.
      out.left = screenWidth - width;
      if (out.left < 0) {
        out.left = 0;
        width = screenWidth;
      }
    }
  }
  out.right = out.left + width;
  return out;
}

// Returns the source that was in place, so it can be restored. Null takes the list source out
// again.
RPDropDownListOf rpSetDropDownListOf(RPDropDownListOf source) {
  RPDropDownListOf previous = g_listOf;
  g_listOf = source;
  return previous;
}

// Works out the part of a drop-down item where the in-place editor goes: the item less its button.
// *out is written just when the column and its item rectangle are found.
std::int32_t RPPaintService::GetDropDownEditRect(std::int32_t row, std::int32_t column, Rect* out,
                                                 std::int32_t minimumHeight) {
  RPInstance* r = instance();
  Current c;
  RPGob* object = r && out && current_item(r, &c) ? tab_column(c, column) : nullptr;
  if (!object) return 0;
  RPColumnDef* d = column_def(object);
  Rect item{};
  if (!rpGetItemRect(r, &item, row + rpInstanceServices().RowOffset(object), d, r->view.pane)) return 0;
  const std::uint32_t flags = normalised(d->editStyle);
  // An editable item is raised to the height the editor needs; its top stays where it is.
  if ((flags & kAllowEdit) && minimumHeight > 0 && item.bottom - item.top < minimumHeight)
    item.bottom = item.top + minimumHeight;
  // A list that stays shown has no button, so the editor gets the full width.
  if (!(flags & kAlwaysShown)) {
    Rect t{};
    GetBorderThickness(2, &t, nullptr);
    gdi::Size width{gdi::get_system_metrics(kvp::SM_CXVSCROLL), 1};
    GetBorderThickness(0, nullptr, &width);
    const RPDropDownMetrics m = rpDropDownMetrics(item, width.cx, t.left * 2);
    // An editable column leaves a further gap of a sixth of the button's face between text and
    // button; a face 13 wide adds 2.
    const std::int32_t take = m.button.cx + ((flags & kAllowEdit) ? m.inner.cx / 6 : 0);
    if (d->flags & 16) item.left += take;
    else item.right -= take;
  }
  *out = item;
  return 0;
}

// Opens or shuts the list of the current cell. A click in the cell toggles it, and one outside
// shuts a list that is open. It relies on the list window having been placed before, since it
// passes no position on.
std::int32_t RPPaintService::DropDownButtonClick(std::int32_t x, std::int32_t y) {
  RPInstance* r = instance();
  Current c;
  if (!r || !current_item(r, &c) || !clickable(r)) return 0;
  void* list = nullptr;
  std::int16_t percent = 0;
  if (!g_listOf || !g_listOf(r, c.d->editorSlot, &list, &percent) || !list) return 0;
  const std::uint32_t flags = normalised(c.d->editStyle);
  // There is nothing to toggle for a list that stays shown.
  if (flags & kAlwaysShown) return 0;
  Rect item{};
  if (!item_rect_at(r, c, x, &item)) return 0;
  const bool visible = kvp::usr::is_window_visible(static_cast<kvp::HWND>(list));
  const bool inside = x >= item.left && x < item.right && y >= item.top && y < item.bottom;
  if (inside) {
    const std::int32_t scroll = gdi::get_system_metrics(kvp::SM_CXVSCROLL);
    const bool rtl = (c.d->flags & 16) != 0;
    // In an editable column just the strip of the button, one scroll bar wide, toggles the list.
    // With an item from 0 to 100 and a width of 17, a click left of 83 belongs to the text.
    if ((flags & kAllowEdit) && (rtl ? x > item.left + scroll : x < item.right - scroll)) return 0;
    if (!visible) {
      r->paintFlags |= kDropDownShown;
      // Finishes pending painting before the list covers part of the window.
      if (r->window) kvp::usr::update_window(static_cast<kvp::HWND>(r->window));
    } else {
      r->paintFlags &= ~kDropDownShown;
    }
  } else {
    if (!visible) return 0;
    r->paintFlags &= ~kDropDownShown;
  }
  // The list opens below the in-place editor of the cell.
  IRPEditorService* editor = r->report ? rpEditorService(r->report) : nullptr;
  ShowDropDownList(list, editor ? editor->EditWindow() : nullptr, (r->paintFlags & kDropDownShown) ? kShow : 128);
  return 0;
}

// Moves and sizes the list window for an item given in client coordinates, without showing or
// hiding it. Returns 1 if the window was moved. The style and the item are remembered for
// RepositionDropDownList.
std::int32_t RPPaintService::MoveDropDownList(std::int32_t style, const Rect* item, std::int32_t listHeight,
                                              std::int32_t minimumHeight) {
  RPInstance* r = instance();
  void* list = nullptr;
  std::int16_t percent = 0;
  if (!r || !item || !g_listOf || !g_listOf(r, style, &list, &percent) || !list || !r->window) return 0;
  const auto [screenWidth, screenHeight] = screen_size();
  auto* w = static_cast<kvp::HWND>(r->window);
  // One pixel more on each side takes in the border that PaintDropDownColumn draws around the
  // item. Both corners are converted, as the placement works in screen coordinates.
  gdi::Point a{item->left - 1, item->top - 1}, b{item->right + 1, item->bottom + 1};
  kvp::usr::client_to_screen(w, &a);
  kvp::usr::client_to_screen(w, &b);
  Rect screen{a.x, a.y, b.x, b.y};
  // The converted corners can come out with left and right exchanged, and rpPlaceDropDownList
  // needs a width that isn't negative.
  if ((r->optionFlags & 0x800) && (r->processing == 8 || r->processing == 9) && screen.right < screen.left)
    std::swap(screen.left, screen.right);
  Current c;
  const bool haveCurrent = current_item(r, &c);
  const std::uint32_t flags = haveCurrent ? normalised(c.d->editStyle) : 0;
  if ((flags & kAllowEdit) && minimumHeight > 0 && screen.bottom - screen.top < minimumHeight)
    screen.bottom = screen.top + minimumHeight;
  const bool rtl = haveCurrent && (c.d->flags & 16);
  const Rect place = rpPlaceDropDownList(screen, listHeight, percent, screenWidth, screenHeight, rtl);
  // Kept in client coordinates and without the added height, so a later call can convert them
  // afresh after the window has moved.
  r->dropDownStyle = style;
  r->dropDownItem[0] = item->left;
  r->dropDownItem[1] = item->top;
  r->dropDownItem[2] = item->right;
  r->dropDownItem[3] = item->bottom;
  return kvp::usr::move_window(static_cast<kvp::HWND>(list), place.left, place.top, place.right - place.left,
                               place.bottom - place.top, true)
             ? 1
             : 0;
}

// Shows the list below the in-place editor for the command kShow, and hides it for other commands.
// The editor may be null; its rectangle then counts as empty.
std::int32_t RPPaintService::ShowDropDownList(void* list, void* edit, std::int32_t command) {
  RPInstance* r = instance();
  if (!r || !list) return 0;
  auto* l = static_cast<kvp::HWND>(list);
  auto* e = static_cast<kvp::HWND>(edit);
  std::u16string name = e ? kvp::usr::get_class_name(e) : std::u16string();
  if (name.size() > 40) name.resize(40);
  if (command != kShow) {
    Current c;
    // The current column's attributes are marked as out of date when the list goes, whether or not
    // a value was chosen.
    if (current_item(r, &c)) c.column->InvalidateAttributes();
    kvp::usr::show_window(l, kvp::SW_HIDE);
    // Just an editor of this window class is told about the list: 0 when it is hidden here, 1 once
    // it is shown below.
    if (e && name == u"kvrpst120") kvp::usr::send_message(e, 1026, 0, 0);
    return 0;
  }
  // A report without the focus doesn't open a list. This is tested before the owner is asked, so
  // the owner isn't notified for nothing.
  if (!(r->paintFlags & RP_PAINT_HAS_FOCUS)) return 0;
  // The owner may keep the list shut.
  if ((r->eventFlags[0] & (1u << 24)) && owner && owner->NotifyOwner(static_cast<std::int16_t>(kDropDownNotify)) != 0)
    return 0;
  const auto [screenWidth, screenHeight] = screen_size();
  Rect lr{}, er{};
  kvp::usr::get_window_rect(l, &lr);
  if (e) kvp::usr::get_window_rect(e, &er);
  Rect cr{};
  if (r->window) kvp::usr::get_window_rect(static_cast<kvp::HWND>(r->window), &cr);
  const std::int32_t height = lr.bottom - lr.top, width = lr.right - lr.left;
  // Normally the list lines up with the editor. If it already sticks out left of the control
  // window but starts right of the editor, it keeps its own left edge.
  std::int32_t x = er.left;
  if (lr.left < cr.left && lr.left > er.left) x = lr.left;
  std::int32_t y = er.bottom;
  // No room below puts the list above: with an editor from 550 to 570, a list 121 high and a
  // screen of 600, y becomes 550 - 2 - 121 = 427.
  if (er.bottom + height + 1 > screenHeight) y = std::max(0, er.top - 2 - height);
  Current c;
  if (current_item(r, &c) && (c.d->flags & 16)) x = er.right - width + 4;
  if (x + width > screenWidth) x = screenWidth - width;
  // Position alone changes; the size set by MoveDropDownList stays. The list is neither activated
  // here nor by SW_SHOWNA, so the focus stays in the editor and typing goes on.
  kvp::usr::set_window_pos(l, nullptr, x - 2, y + 1, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  kvp::usr::show_window(l, kvp::SW_SHOWNA);
  if (e && name == u"kvrpst120") kvp::usr::send_message(e, 1026, 1, 0);
  return 0;
}

// Puts the list back at the item remembered by MoveDropDownList, for instance after the window has
// moved. A negative style or a left edge of -1 means that there is no remembered place.
std::int32_t RPPaintService::RepositionDropDownList(std::int32_t minimumHeight) {
  RPInstance* r = instance();
  if (!r || r->dropDownStyle < 0 || r->dropDownItem[0] == -1) return 0;
  void* list = nullptr;
  std::int16_t percent = 0;
  if (!g_listOf || !g_listOf(r, r->dropDownStyle, &list, &percent) || !list) return 0;
  Rect item{r->dropDownItem[0], r->dropDownItem[1], r->dropDownItem[2], r->dropDownItem[3]};
  Current c;
  if (current_item(r, &c) && (normalised(c.d->editStyle) & kAllowEdit) && minimumHeight > item.bottom - item.top)
    item.bottom = item.top + minimumHeight;
  Rect lr{};
  kvp::usr::get_window_rect(static_cast<kvp::HWND>(list), &lr);
  // The placement makes the window one pixel higher than the height it is given. Without the - 1
  // here, the list would grow by a pixel with each call.
  return MoveDropDownList(r->dropDownStyle, &item, lr.bottom - lr.top - 1, minimumHeight);
}

// ---------------------------------------------------------------- glyphs

namespace {

// Pens and brushes made for one glyph and given back afterwards.
class Tools {
 public:
  explicit Tools(kvp::HDC dc) : dc_(dc) {}
  // The first pen and brush go back before the made ones are deleted, because GDI must not lose an
  // object that is still selected on a device context.
  ~Tools() {
    if (oldPen_) gdi::select_object(dc_, oldPen_);
    if (oldBrush_) gdi::select_object(dc_, oldBrush_);
    for (kvp::HGDIOBJ o : made_) gdi::delete_object(o);
  }
  void Pen(std::uint32_t style, std::int32_t width, std::uint32_t color) {
    kvp::HPEN p = gdi::create_pen(style, width, color & 0xFFFFFF);
    made_.push_back(p);
    kvp::HGDIOBJ old = gdi::select_object(dc_, p);
    // Just the first exchange yields the caller's pen; later ones yield pens made here. Brush and
    // Stock keep the caller's brush in the same way.
    if (!oldPen_) oldPen_ = old;
  }
  void Brush(std::uint32_t color) {
    kvp::HBRUSH b = gdi::create_solid_brush(color & 0xFFFFFF);
    made_.push_back(b);
    kvp::HGDIOBJ old = gdi::select_object(dc_, b);
    if (!oldBrush_) oldBrush_ = old;
  }
  // Shared by the system, a stock object isn't added to made_ and so isn't deleted.
  void Stock(int index) {
    kvp::HGDIOBJ old = gdi::select_object(dc_, gdi::get_stock_object(index));
    if (!oldBrush_) oldBrush_ = old;
  }
  void Line(std::initializer_list<gdi::Point> points) {
    std::vector<gdi::Point> p(points);
    gdi::polyline(dc_, p.data(), static_cast<int>(p.size()));
  }

 private:
  kvp::HDC dc_;
  kvp::HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr;
  std::vector<kvp::HGDIOBJ> made_;
};

std::uint32_t sys(int index) { return gdi::get_sys_color(index); }

// The printer form of a box: drawn by hand at the printer's size.
void printer_box(RPInstance* r, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t state, bool threeD) {
  // Starts from the size of the screen bitmap, so that a printed box has the same physical size as
  // the one in the window.
  std::int16_t bh = 0, bw = 0;
  osLoadCheckBoxBitmapSize(&bh, &bw);
  // A window is needed just to read the screen's resolution; the desktop serves when the report
  // has no living window.
  auto* window = r->window && kvp::usr::is_window(static_cast<kvp::HWND>(r->window)) ? static_cast<kvp::HWND>(r->window)
                                                                                     : kvp::usr::get_desktop_window();
  kvp::HDC screen = gdi::get_dc(window);
  const RPPrinterBox box = rpPrinterCheckBox(bh, gdi::get_device_caps(dc, kvp::LOGPIXELSX),
                                             gdi::get_device_caps(dc, kvp::LOGPIXELSY),
                                             gdi::get_device_caps(screen, kvp::LOGPIXELSX),
                                             gdi::get_device_caps(screen, kvp::LOGPIXELSY));
  gdi::release_dc(window, screen);
  // A thick line is centred on its coordinates, so half a pen inset keeps it within the box: with
  // a pen of 6 and a width of 82 from x = 0, the lines run at 3 and 79.
  const std::int32_t w = box.pen, h = w / 2, width = box.width, height = box.height;
  // The third state shows the same mark as on, but in grey.
  const std::uint32_t mark = state == RP_CHECK_ON ? sys(kvp::COLOR_WINDOWTEXT) : sys(kvp::COLOR_BTNSHADOW);
  Tools t(dc);
  if (threeD) {
    // The sunken look is made of two nested frames, each with one colour at the top and left and
    // another at the bottom and right. The inner frame lies one pen width further in.
    t.Pen(kvp::PS_SOLID, 1, 0);
    t.Stock(kvp::WHITE_BRUSH);
    gdi::rectangle(dc, x + h, y + h, x - h + width, y - h + height);
    t.Pen(kvp::PS_SOLID, w, sys(kvp::COLOR_BTNSHADOW));
    t.Line({{x - h + width, y + h}, {x + h, y + h}, {x + h, y - h + height}});
    t.Pen(kvp::PS_SOLID, w, sys(kvp::COLOR_BTNHIGHLIGHT));
    t.Line({{x + h + w, y - h + height}, {x - h + width, y - h + height}, {x - h + width, y + h + w}});
    t.Pen(kvp::PS_SOLID, w, sys(kvp::COLOR_3DDKSHADOW));
    t.Line({{x - w + width, y + h + w}, {x + h + w, y + h + w}, {x + h + w, y - h - w + height}});
    t.Pen(kvp::PS_SOLID, w, sys(kvp::COLOR_3DLIGHT));
    t.Line({{x + h + 2 * w, y - h - w + height}, {x - h - w + width, y - h - w + height}, {x - h - w + width, y + h + 2 * w}});
    if (state != RP_CHECK_OFF) {
      // The tick is a line of three points, twice as thick as the frame, and stays three pens
      // clear of the edges.
      t.Pen(kvp::PS_SOLID, 2 * w, mark);
      t.Line({{x + h + 3 * w, y + height / 2 - h - w}, {x + width / 2 - h - w, y + height - 3 * w - h},
              {x + width - 3 * w - h, y + h + 3 * w}});
    }
  } else {
    // The flat form is a single frame with a cross from corner to corner instead of a tick.
    t.Pen(kvp::PS_SOLID, w, sys(kvp::COLOR_3DDKSHADOW));
    t.Brush(state == RP_CHECK_OTHER ? sys(kvp::COLOR_BTNHIGHLIGHT) : sys(kvp::COLOR_WINDOW));
    gdi::rectangle(dc, x + h, y + h, x - h + width, y - h + height);
    if (state != RP_CHECK_OFF) {
      t.Pen(kvp::PS_SOLID, w, mark);
      t.Line({{x + h + w, y + h + w}, {x - h - w + width, y - h - w + height}});
      t.Line({{x + h + w, y - h - w + height}, {x - h - w + width, y + h + w}});
    }
  }
}

}  // namespace

// Draws a box in one of four forms: by the theme, from a bitmap, by printer_box, or as a frame
// with a mark. The first two are for the screen and need a style that isn't scaled, or is 3D.
// Colours and the side s come from PaintCheckBoxColumn.
void RPPaintService::DrawCheckBox(kvp::HDC dc, std::uint32_t flags, std::int32_t state, std::int32_t s,
                                  const Rect& item, std::uint32_t textColor, std::uint32_t backColor,
                                  const RPCheckboxRecord* box, std::int32_t alignment, bool hot) {
  RPInstance* r = instance();
  if (!r || !dc) return;
  gdi::set_bk_mode(dc, kvp::OPAQUE);
  gdi::set_bk_color(dc, backColor & 0xFFFFFF);
  const bool noText = !box || !box->text || !box->text[0];
  std::int32_t x = item.left;
  // In an item from 0 to 100 with a box of 13, text on the left puts the box at 87. Without text,
  // alignment 2 centres it at 43. An item narrower than the box keeps it at the left edge.
  if (flags & kLeftText) x = std::max(item.left, item.right - s);
  else if (noText && alignment == 2) x = std::max(item.left, (item.left + item.right - s) / 2);
  const std::int32_t y = item.top;
  const bool plain = !(flags & kCheckScale) || (flags & kCheck3d);
  const bool printing = Printing();
  const bool reference = (r->paintFlags & RP_PAINT_REFERENCE) != 0;
  if (!printing && themed && plain) {
    // Indexed by the state; the number after each entry is its hot form, so state 2 gives 9 or,
    // under the mouse, 10. The clamp keeps an unexpected state within the table.
    static constexpr int kStates[] = {5, 1, 9};
    const int part = kStates[std::clamp(state, 0, 2)] + (hot ? 1 : 0);
    gdi::Size size{};
    // The theme decides the size of the box here; s counts just for the position.
    themed->GetCheckSize(dc, part, &size);
    const Rect glyph{x, y, x + size.cx, y + size.cy};
    themed->DrawCheck(dc, part, &glyph);
    return;
  }
  if (!printing && !themed && !reference && plain) {
    static constexpr int kBitmap[] = {1, 0, 2};
    kvp::HBITMAP bitmap = GetCheckBitmap(dc, 2, kBitmap[std::clamp(state, 0, 2)], static_cast<std::int32_t>(backColor),
                                         (flags & kCheck3d) ? 1 : 0);
    if (bitmap) {
      osDrawTransparentBitmap(dc, bitmap, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0x80);
      // The bitmap belongs to the caller of GetCheckBitmap and has to be deleted after drawing.
      gdi::delete_object(bitmap);
    }
    return;
  }
  if (printing && !themed && plain) {
    printer_box(r, dc, x, y, state, (flags & kCheck3d) != 0);
    // In reference mode the printed box doesn't end the work: the frame below is drawn as well.
    if (!reference) return;
  }
  // The glyph form.
  Tools t(dc);
  t.Pen(kvp::PS_SOLID, 1, textColor);
  // The third state is shown by a grey fill alone; the return after the frame skips the mark.
  if (state == RP_CHECK_OTHER) t.Stock(kvp::LTGRAY_BRUSH);
  else t.Brush(backColor);
  gdi::rectangle(dc, x, y, x + s, y + s);
  if (state != RP_CHECK_ON) return;
  // Without the version 4 flag, on is a cross of two lines. A line leaves out its end point, so
  // the first runs to x + s to reach the corner pixel.
  if (!(r->paintFlags & RP_PAINT_VERSION4)) {
    gdi::move_to_ex(dc, x, y, nullptr);
    gdi::line_to(dc, x + s, y + s);
    gdi::move_to_ex(dc, x, y + s - 1, nullptr);
    gdi::line_to(dc, x + s - 1, y);
    return;
  }
  gdi::LogFont lf{};
  const char16_t mark = rpCheckMarkGlyph(kvp::kernel::get_system_default_lcid(), s, &lf);
  kvp::HFONT font = shCreateFontIndirect(&lf);
  kvp::HGDIOBJ oldFont = gdi::select_object(dc, font);
  // Otherwise the background of the character cell would paint over the frame just drawn.
  const int oldMode = gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  Rect cell{x, y, x + s, y + s};
  gdi::draw_text(dc, &mark, 1, &cell, 0x25);
  gdi::set_bk_mode(dc, oldMode);
  // The font must be off the device context before it is deleted.
  gdi::select_object(dc, oldFont);
  gdi::delete_object(font);
}

// Draws one button into its cell, by the theme, from a bitmap, or as an ellipse with a dot. The
// button starts three pixels in from the cell edge. The background mode is put back at the end.
void RPPaintService::DrawRadioButton(kvp::HDC dc, std::uint32_t flags, bool checked, std::int32_t s, const Rect& cell,
                                     std::uint32_t penColor, std::uint32_t backColor, bool hot) {
  RPInstance* r = instance();
  if (!r || !dc) return;
  const int oldMode = gdi::set_bk_mode(dc, kvp::OPAQUE);
  if (oldMode != kvp::OPAQUE) gdi::set_bk_color(dc, backColor & 0xFFFFFF);
  // With the text on the left, two glyph widths are kept at the right, but the button doesn't
  // leave a narrow cell.
  const std::int32_t x = (flags & kLeftText) ? std::max(cell.left, cell.right - 2 * s) : cell.left;
  const bool plain = !(flags & kRadioScale) || (flags & kRadio3d);
  const bool reference = (r->paintFlags & RP_PAINT_REFERENCE) != 0;
  if (!Printing() && (themed || !reference) && plain) {
    if (themed) {
      // The odd numbers are the normal forms, 5 checked and 1 not; one more is the form under the
      // mouse.
      const int part = (checked ? 5 : 1) + (hot ? 1 : 0);
      gdi::Size size{};
      themed->GetRadioSize(dc, part, &size);
      const Rect glyph{x + 3, cell.top, x + 3 + size.cx, cell.top + size.cy};
      themed->DrawRadio(dc, part, &glyph);
    } else if (kvp::HBITMAP bitmap = GetCheckBitmap(dc, 4, checked ? 1 : 0, static_cast<std::int32_t>(backColor),
                                                    (flags & kRadio3d) ? 1 : 0)) {
      osDrawTransparentBitmap(dc, bitmap, static_cast<std::int16_t>(x + 3), static_cast<std::int16_t>(cell.top), 0x80);
      gdi::delete_object(bitmap);
    }
  } else {
    Tools t(dc);
    t.Pen(kvp::PS_SOLID, 1, penColor);
    t.Brush(backColor);
    gdi::ellipse(dc, x + 3, cell.top, x + s + 3, cell.top + s);
    if (checked) {
      t.Brush(penColor);
      // The dot lies three pixels inside the ring: with s = 13 and x = 0 the ring spans 3 to 16
      // and the dot 6 to 13.
      gdi::ellipse(dc, x + 6, cell.top + 3, x + s, cell.top + s - 3);
    }
  }
  gdi::set_bk_mode(dc, oldMode);
}

// Draws the button at the right end of the item, or at the left end when read from right to left.
// On return *item is cut to the part left for the text, which PaintDropDownColumn relies on. A
// list that stays shown has no button and leaves *item as it was.
void RPPaintService::DrawDropDownButton(kvp::HDC dc, std::uint32_t flags, Rect* item, bool rtl, bool highlighted,
                                        std::uint32_t backColor, bool hot) {
  RPInstance* r = instance();
  if (!r || !dc || !item) return;
  flags = normalised(flags);
  if (flags & kAlwaysShown) return;
  Rect t{};
  GetBorderThickness(5, &t, nullptr);
  gdi::Size width{gdi::get_system_metrics(kvp::SM_CXVSCROLL), 1};
  GetBorderThickness(2, nullptr, &width);
  const RPDropDownMetrics m = rpDropDownMetrics(*item, width.cx, t.left);
  const std::int32_t extra = (flags & kAllowEdit) ? m.inner.cx / 6 : 0;
  // The edge between text and button: in an item from 0 to 100 with a button of 17 and no extra
  // gap, it is 100 - 17 - 1 = 82.
  const std::int32_t split = rtl ? item->left + m.button.cx + 1 + extra : item->right - m.button.cx - 1 - extra;
  const Rect outer = rtl ? Rect{item->left + 1, item->top + 1, split, item->bottom - 1}
                         : Rect{split, item->top + 1, item->right - 1, item->bottom - 1};
  const std::int32_t faceTop = item->top + 1 + m.border.cy, faceBottom = item->bottom - 1 - m.border.cy;
  const Rect face = rtl ? Rect{outer.left + m.border.cx, faceTop, outer.left + m.border.cx + m.inner.cx, faceBottom}
                        : Rect{outer.right - m.border.cx - m.inner.cx, faceTop, outer.right - m.border.cx, faceBottom};
  if (themed && !Printing()) {
    themed->DrawComboButton(dc, hot ? 2 : 1, &outer);
  } else {
    // Thickness of lines on a printer. At 600 against 96 dpi the scale is 6.25 and the step (6 +
    // 1) / 2 = 3; below a scale of 3 it stays 1.
    std::int32_t step = 1;
    if (Printing() && r->dpiX) {
      const double scale = static_cast<double>(r->dpiX2) / r->dpiX;  // printer over screen
      if (scale >= 3.0) step = (static_cast<std::int32_t>(scale) + 1) / 2;
    }
    {
      // The block ends before DrawBevel, so the null pen and the brushes are off the device
      // context by then.
      Tools tools(dc);
      // With a null pen, Rectangle leaves out the last row and column, which the added pixel at
      // right and bottom makes up for.
      tools.Pen(kvp::PS_NULL, 0, 0);
      tools.Brush(backColor);
      gdi::rectangle(dc, outer.left - 1, outer.top + (highlighted ? 1 : 0), outer.right + 1,
                     outer.bottom + (highlighted ? 0 : 1));
      tools.Brush(sys(kvp::COLOR_BTNFACE));
      gdi::rectangle(dc, face.left, face.top, face.right + 1, face.bottom + 1);
    }
    if (m.border.cx >= 1 && m.border.cy >= 1) {
      const Rect in{face.left - 1, face.top - 1, face.right, face.bottom};
      const Rect out{in.left - m.border.cx + 1, in.top - m.border.cy + 1, in.right + m.border.cx - 1,
                     in.bottom + m.border.cy - 1};
      const std::int32_t colors[4] = {static_cast<std::int32_t>(sys(kvp::COLOR_3DLIGHT)),
                                      static_cast<std::int32_t>(sys(kvp::COLOR_BTNHIGHLIGHT)),
                                      static_cast<std::int32_t>(sys(kvp::COLOR_BTNSHADOW)),
                                      static_cast<std::int32_t>(sys(kvp::COLOR_3DDKSHADOW))};
      DrawBevel(dc, step, &out, &in, nullptr, colors);
    }
    // The arrow.
    std::int32_t a = std::min(m.inner.cx * 2 / 3, 2 * m.inner.cy - 1);
    if (a < 3) a = 2;
    // An odd base lets the arrow narrow evenly to a single pixel.
    std::int32_t base = (a & ~1) - 1;
    if (base < 3) base = 2;
    std::int32_t x0 = face.left + (m.inner.cx - base) / 2, x1 = x0 + base;
    std::int32_t y = face.top + (m.inner.cy - a / 2 + 1) / 2;
    Tools tools(dc);
    tools.Pen(kvp::PS_SOLID, step, 0);
    // One line per row, a step shorter at each end: a base of 7 gives widths of 7, 5, 3 and 1. The
    // loop ends when the ends meet or cross.
    while (x0 < x1) {
      gdi::move_to_ex(dc, x0, y, nullptr);
      gdi::line_to(dc, x1, y);
      x0 += step;
      x1 -= step;
      y += step;
    }
  }
  if (rtl) item->left = split;
  else item->right = split;
}

// ---------------------------------------------------------------- column painting

namespace {

// A bit above the 24 bits of a colour that marks a background as transparent. It must be masked
// off before the colour goes to GDI.
constexpr std::uint32_t kTransparentBit = 0x20000000u;

bool reference_mode(RPInstance* r) { return (r->paintFlags & RP_PAINT_REFERENCE) != 0; }

// Whether painting may skip a rectangle outside the pass's update region.
bool outside_update(RPInstance* r, const RPPaintContext* c, const Rect& rect) {
  // Reference mode paints regardless of the region, and so does a pass that has none.
  return !reference_mode(r) && c->paintClip && !gdi::rect_in_region(c->paintClip, &rect);
}

// The line height of the column font selected on the context.
std::int32_t line_height(RPInstance* r, const RPPaintContext* c) {
  // The column font must be selected first. In reference mode the measure comes from the reference
  // device, so that the layout follows it and not the device being drawn on.
  gdi::TextMetric tm{};
  gdi::get_text_metrics(reference_mode(r) && c->referenceDC ? c->referenceDC : c->dc, &tm);
  return tm.tmHeight;
}

// The item is drawn hot: the mouse is over it, themed drawing is on and
// the item may become current.
bool hot_item(RPInstance* r, const RPCtrlDrawService* themed, const RPPaintContext* c, std::int32_t row,
              const RPColumnDef* d) {
  // Without a theme the answer is false, so a caller may use the theme service once this has
  // returned true.
  if (!themed || (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW))) return false;
  if (themed->hotObject != d || themed->hotRow != row || d->tabSequence == RP_COLUMN_NO_TAB) return false;
  // A protected item can't become current. The expression is evaluated only for the item under the
  // mouse, as the cheaper tests come first.
  if (d->protect && rpEvalLongAttr(r, d->protect) != 0) return false;
  // In a split window the same row and column show in two panes, and just the one under the mouse
  // is hot.
  return rpSplitPosition(r) <= 0 || themed->hotPane == c->rightPane;
}

// Rows count from 0 here and from 1 in the owner. Without an owner no row is selected.
bool selected_row(RPRowpane* owner, std::int32_t row) { return owner && owner->IsSelected(row + 1) == 1; }

std::uint32_t report_back_color(RPInstance* r) { return rpResolveColor(static_cast<std::uint32_t>(r->back.color)); }

// Background, text colour and selection of an edit-style column: the
// text colour (resolved) and whether the item is selected.
struct ColumnColours {
  std::uint32_t text;
  bool selected;
};
ColumnColours column_colours(RPPaintService* s, RPInstance* r, RPPaintContext* c, std::int32_t row, RPColumnDef* d,
                             const Rect& area) {
  // The background is set before the selection is looked at, since the code below reads the mode
  // that is in the context by then.
  s->SetObjectBackground(&d->background, c, &area);
  const bool selected = selected_row(s->owner, row);
  std::int32_t color = d->color ? rpEvalLongAttr(r, d->color) : 0;
  if (selected) {
    color = static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT));
    // On a selected row the text must not bring its own background, or it would cover the
    // highlight. The mode is noted in the context too, as the painters decide by it whether to
    // fill the item.
    if (c->backMode != 1) gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    c->backMode = 1;
  }
  s->SelectTextColor(color, c);
  return {rpResolveColor(static_cast<std::uint32_t>(color)), selected};
}

// The same for a check-box or radio-button cell, which the control's cell
// selection then paints in its own colours.
ColumnColours button_colours(RPPaintService* s, RPInstance* r, RPPaintContext* c, std::int32_t row, RPGob* column,
                             RPColumnDef* d, const Rect& area) {
  ColumnColours colours = column_colours(s, r, c, row, d, area);
  if (s->owner) s->owner->CtrlSetDCColors(c, column, row);
  // The call above can change the context's text colour, so the colour is read again from there.
  // Whether the row is selected stays as column_colours found it.
  colours.text = rpResolveColor(static_cast<std::uint32_t>(c->textColor));
  return colours;
}

void fill_item(kvp::HDC dc, const Rect& item, std::uint32_t color) {
  Tools t(dc);
  // The pen has the fill colour too, so the edge of the rectangle doesn't stand out as a frame.
  t.Pen(kvp::PS_INSIDEFRAME, 1, color);
  t.Brush(color);
  gdi::rectangle(dc, item.left, item.top, item.right, item.bottom);
}

void draw_line(kvp::HDC dc, const std::u16string& text, Rect rect, std::uint32_t format) {
  gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

}  // namespace

// Forgets what the context believes is set on the device. The painters here change modes, pens and
// brushes directly, so they call this when done; otherwise the next painter could skip setting
// something that is no longer there.
void RPPaintService::ResetContextCache(RPPaintContext* c) {
  if (!c) return;
  c->backColor = -1;
  c->backMode = -1;
  c->brush = nullptr;
  c->pen = nullptr;
}

// Paints one check-box item: background, then text, then the box. The font is selected first,
// because line height, box size and the text's position all follow from it. The row already
// includes the column's offset.
void RPPaintService::PaintCheckBoxColumn(RPPaintContext* c, std::int32_t row, RPGob* column, const Rect& item) {
  RPInstance* r = instance();
  RPColumnDef* d = column_def(column);
  const RPCheckboxRecord* box = check_record(d);
  if (!r || !c || !c->dc || !box) return;
  if (outside_update(r, c, item)) return;
  const std::u16string value = item_value(r, row, column, d);
  const std::int32_t state = rpCheckBoxState(box, value.c_str());
  if (d->font) SelectFont(d->font, c, 0, 0);
  const std::int32_t lh = line_height(r, c);
  const std::int32_t s = glyph_size(r, d->editStyle, kCheckScale, lh);
  const bool left = (d->editStyle & kLeftText) != 0;
  const bool noText = !box->text || !box->text[0];
  const std::int32_t alignment = d->alignment ? rpEvalLongAttr(r, d->alignment) : 0;
  // text is where the words go, area the room of the box with half a box as a gap. The area serves
  // to decide whether the box needs painting or clipping; DrawCheckBox works out its own position
  // from the item.
  Rect text = item, area = item;
  if (left) {
    area.left = item.right - s - s / 2;
  } else {
    text.left += s + s / 2;
    if (noText && alignment == 2) area.left = std::max(item.left, (item.left + item.right - s) / 2);
    area.right = area.left + s + s / 2;
  }
  const ColumnColours colours = button_colours(this, r, c, row, column, d, item);
  const bool transparent = c->backMode == 1;
  std::uint32_t back;
  if (transparent) {
    // A transparent item isn't filled, but the box still needs a colour for its own inside: the
    // highlight on a selected row, otherwise the report's background.
    back = colours.selected ? gdi::get_sys_color(kvp::COLOR_HIGHLIGHT) : report_back_color(r);
  } else {
    back = static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF;
    fill_item(c->dc, item, back);
  }
  const bool rtl = (d->flags & 16) != 0;
  if (rtl && left) text.right -= 2 * s;
  // The item is filled already, so the text is drawn without a background of its own; the opaque
  // mode returns before the box is drawn.
  if (!transparent) gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
  draw_line(c->dc, box->text ? box->text : u"", text, rtl ? 0x20022u : 0x20u);
  if (!transparent) gdi::set_bk_mode(c->dc, kvp::OPAQUE);
  if (outside_update(r, c, area)) {
    // The text above has already used the device context, so the cache must be dropped even when
    // the box is skipped.
    ResetContextCache(c);
    return;
  }
  kvp::HRGN clip = nullptr;
  // A box wider than its item would run into the neighbour: in an item 10 wide a box of 13 needs
  // 13 + 6 = 19. Drawing is then limited to the part of the item within the band.
  if ((area.left < item.left || area.right > item.right) && c->bandClip) {
    clip = gdi::create_rect_rgn(item.left, item.top, item.right, item.bottom);
    gdi::combine_rgn(clip, clip, c->bandClip, kvp::RGN_AND);
    if (!reference_mode(r)) gdi::select_clip_rgn(c->dc, clip);
  }
  DrawCheckBox(c->dc, d->editStyle, state, s, item, colours.text, back, box, alignment,
               hot_item(r, themed, c, row, d));
  if (clip) {
    // The band's clip is put back before the next item is painted. GDI selects a copy of a region,
    // so clip can be deleted afterwards.
    if (!reference_mode(r)) gdi::select_clip_rgn(c->dc, c->bandClip);
    gdi::delete_object(clip);
  }
  ResetContextCache(c);
}

// Paints the item's background once and then, cell by cell, the text and the button of each code
// table entry. Fewer than two entries paint nothing.
void RPPaintService::PaintRadioButtonColumn(RPPaintContext* c, std::int32_t row, RPGob* column, const Rect& item) {
  RPInstance* r = instance();
  RPColumnDef* d = column_def(column);
  if (!r || !c || !c->dc || !d) return;
  const RPCodeTable* codes = code_table(r, d);
  if (!codes || codes->count < 2 || outside_update(r, c, item)) return;
  if (d->font) SelectFont(d->font, c, 0, 0);
  const std::int32_t lh = line_height(r, c);
  const std::int32_t s = glyph_size(r, d->editStyle, kRadioScale, lh);
  const bool left = (d->editStyle & kLeftText) != 0;
  const bool rtl = (d->flags & 16) != 0;
  const ColumnColours colours = button_colours(this, r, c, row, column, d, item);
  const bool transparent = c->backMode == 1;
  std::uint32_t back;
  if (transparent) {
    back = report_back_color(r);
  } else {
    back = static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF;
    fill_item(c->dc, item, back);
    // Stays transparent for the whole loop, so the texts don't cover the fill; the opaque mode
    // comes back after it.
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
  }
  const RPRadioLayout l = rpRadioLayout(d->limit, codes->count, item);
  if (d->limit > 0 && l.Usable()) {
    // On a selected row the text colour can equal the background, and the buttons would vanish;
    // the highlight colour takes its place.
    const std::uint32_t pen =
        colours.selected && colours.text == back ? gdi::get_sys_color(kvp::COLOR_HIGHLIGHT) : colours.text;
    // If the value matches no entry this is the count, which the loop doesn't reach, so no button
    // is drawn as checked.
    const std::int32_t chosen = selected_index(codes, item_value(r, row, column, d));
    const bool hotItem = hot_item(r, themed, c, row, d);
    for (std::int32_t i = 0; i < codes->count; ++i) {
      const std::int32_t cellLeft = item.left + l.ColumnOf(i) * l.cellWidth, cellRight = cellLeft + l.cellWidth;
      if (cellLeft >= item.right) break;
      const std::int32_t cellTop = item.top + l.RowOf(i) * l.cellHeight;
      const std::int32_t top = std::max(item.top, cellTop + l.cellHeight / 2 - lh / 2);
      const std::int32_t bottom = std::min(top + lh, item.bottom);
      if (bottom <= top) continue;
      Rect text{left ? cellLeft : cellLeft + s + s / 2, top, cellRight, bottom};
      // Read from right to left, the text is kept clear of the button, which starts two glyph
      // widths from the cell's right edge.
      if (rtl && left) text.right -= 2 * s;
      const char16_t* display = codes->entries[i].display;
      draw_line(c->dc, display ? display : u"", text, rtl ? 0x20022u : 0x20u);
      const Rect button = left ? Rect{std::max(cellLeft, cellRight - s - s / 2), top, cellRight, bottom}
                               : Rect{cellLeft, top, cellLeft + s + s / 2, bottom};
      // Just the button is skipped; its text has been drawn by now, and the next cells may still
      // need painting.
      if (outside_update(r, c, button)) continue;
      // hotItem is tested first: it is false without a theme service, so themed isn't read through
      // when null.
      DrawRadioButton(c->dc, d->editStyle, i == chosen, s, {cellLeft, top, cellRight, bottom}, pen, back,
                      hotItem && themed->hotSubItem == i);
    }
  }
  if (!transparent) gdi::set_bk_mode(c->dc, kvp::OPAQUE);
  ResetContextCache(c);
}

// Paints a drop-down item: background, border, button, then the text in what the button leaves.
// The button comes before the text because DrawDropDownButton works out where the text must end.
void RPPaintService::PaintDropDownColumn(RPPaintContext* c, std::int32_t row, RPGob* column, const Rect& item) {
  RPInstance* r = instance();
  RPColumnDef* d = column_def(column);
  if (!r || !c || !c->dc || !d) return;
  // The border lies one pixel outside the item, so an update region that touches just the border
  // still has to cause painting.
  const Rect grown{item.left - 1, item.top - 1, item.right + 1, item.bottom + 1};
  if (outside_update(r, c, grown)) return;
  if (d->font) SelectFont(d->font, c, 0, 0);
  const std::uint32_t flags = normalised(d->editStyle);
  // The text: the column's name in show-definition mode, else the
  // item's display text.
  const std::u16string text = rpDropDownText(r, row, column);
  const ColumnColours colours = column_colours(this, r, c, row, d, grown);
  // The border is drawn here when no theme is at work and the column has no border of its own.
  if ((!themed || Printing()) && (!d->border || rpEvalLongAttr(r, d->border) == 0)) DrawBorder(c, column, &item, 2, nullptr);
  const bool transparent = c->backMode == 1;
  std::uint32_t back;
  // The colour behind the button. Where the item is transparent there is no colour of its own to
  // use, so the report's background stands in.
  if ((transparent && !colours.selected) ||
      (colours.selected && (static_cast<std::uint32_t>(c->backColor) & kTransparentBit)))
    back = report_back_color(r);
  else
    back = static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF;
  const bool rtl = (d->flags & 16) != 0;
  // Starts as the grown item and comes back cut at the button; the text below moves one pixel
  // further in to undo the growth.
  Rect button = grown;
  DrawDropDownButton(c->dc, flags, &button, rtl, colours.selected, back, hot_item(r, themed, c, row, d));
  Rect t{item.left, item.top, item.right, item.bottom};
  if (flags & kAlwaysShown) {
    // No button: the text has the whole item.
  } else if (rtl) {
    t.left = button.left + 1;
  } else {
    t.right = button.right - 1;
  }
  t.left += 1;
  // Two pixels of margin for a plain drop-down, one if it can be edited or its list stays shown.
  if (!(flags & (kAllowEdit | kAlwaysShown))) t.left += 1;
  if (!transparent) {
    kvp::HBRUSH brush = gdi::create_solid_brush(static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF);
    kvp::HGDIOBJ old = gdi::select_object(c->dc, brush);
    // Fills just the text part, since the button is already drawn and must not be covered.
    gdi::pat_blt(c->dc, t.left, t.top, t.right - t.left, t.bottom - t.top, kvp::PATCOPY);
    gdi::select_object(c->dc, old);
    gdi::delete_object(brush);
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
  }
  draw_line(c->dc, text, t, rtl ? 0x20802u : 0x800u);
  if (!transparent) gdi::set_bk_mode(c->dc, kvp::OPAQUE);
  ResetContextCache(c);
}

std::u16string rpDropDownText(RPInstance* r, std::int32_t row, RPGob* column) {
  RPColumnDef* d = column_def(column);
  if (!r || !d) return {};
  RPDataTable* t = r->dataTable;
  if (r->stateFlags & RP_STATE_SHOW_DEFINITION) {
    if (d->name) return d->name;
    if (t && t->IsValidColumn(d->column) && t->columns[d->column].name) return t->columns[d->column].name;
    return {};
  }
  // Tested here although item_value tests it too: a null item should show as empty, not as
  // "null!".
  if (!t || !t->primaryBuffer || row < 0 || row >= t->primaryBuffer->rowCount || !t->primaryBuffer->GetItem(row, d->column))
    return {};
  const std::u16string value = item_value(r, row, column, d);
  if (const RPCodeTable* codes = code_table(r, d)) {
    for (std::int32_t i = 0; i < codes->count; ++i) {
      const RPCodeTableEntry& e = codes->entries[i];
      // An entry with data "DE" and display "Germany" turns the value "DE" into "Germany". A
      // matching entry without a display text shows nothing.
      if (same_exact(value.c_str(), e.data ? e.data : e.display)) return e.display ? e.display : u"";
    }
  }
  // A value that the codes don't know is shown as it is, so it doesn't disappear from the report.
  return value;
}

namespace {
// Makes the rich text editor of an owner on first use. While it is null and the owner has no such
// service, rich text columns paint nothing.
RPRichTextEditorMaker g_richTextMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_richTextEditorMakerRegistration, "rpSetRichTextEditorMaker", "richTextEditorMaker", g_richTextMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

// Returns the maker that was in place, so it can be restored. Editors already made stay with their
// owners.
RPRichTextEditorMaker rpSetRichTextEditorMaker(RPRichTextEditorMaker maker) {
  RPRichTextEditorMaker previous = g_richTextMaker;
  g_richTextMaker = maker;
  return previous;
}

// Leaves the painting to the owner's rich text editor and returns its answer, or 0 if there is
// nothing to paint or no editor to do it.
std::int32_t RPPaintService::PaintRichTextColumn(RPPaintContext* c, std::int32_t row, RPGob* column, const Rect& item) {
  RPInstance* r = instance();
  if (!r || !owner || !c || !c->dc || !column_def(column)) return 0;
  if (outside_update(r, c, item)) return 0;
  // A reference into the owner's services, so an editor made below is kept there and reused for
  // later items.
  RPRuntimeService*& slot = owner->services[static_cast<int>(RPServiceSlot::RichTextEditor)];
  if (!slot && g_richTextMaker) slot = g_richTextMaker(owner);
  // An empty slot and a service of another type both give null here.
  auto* editor = dynamic_cast<IRPRichTextEditor*>(slot);
  if (!editor) return 0;
  const std::int32_t painted = editor->PaintItem(c->dc, row, column, item);
  // The editor draws on the device context by itself, so what the context remembers can no longer
  // be relied on.
  ResetContextCache(c);
  return painted;
}

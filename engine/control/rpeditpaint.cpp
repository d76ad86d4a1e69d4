// The check-box and radio-button painters (slots 11 to 13 and 20 to 22 of
// the paint service) and the painting of such columns.
#include "engine/control/rpeditpaint.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/controls/look3d/look3d.h"
#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rppaint.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpitemtext.h"
#include "engine/data/rplayout.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rphelpers.h"
#include "engine/expr/util/rpinstservices.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/user/paint.h"
#include "platform/user/winevent.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

constexpr std::uint32_t kLeftText = 1u << 31;
constexpr std::uint32_t kCheckScale = 0x10000000u, kCheck3d = 0x20000000u;
constexpr std::uint32_t kRadio3d = 0x40000000u, kRadioScale = 0x20000000u;
constexpr std::uint32_t kChangedByClick = 0x100;  // RPInstance::paintFlags

RPAccessibleChildOf g_childOf = nullptr;

bool same_exact(const char16_t* a, const char16_t* b) { return a && b && std::u16string(a) == b; }

bool same_nocase(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (low(*a) != low(*b)) return false;
  }
  return *a == *b;
}

std::int32_t text_width(kvp::HDC dc, const char16_t* text) {
  gdi::Size s{};
  if (text) gdi::get_text_extent_point32(dc, text, static_cast<int>(std::u16string(text).size()), &s);
  return s.cx;
}

}  // namespace

std::int32_t rpCheckBoxState(const RPCheckboxRecord* box, const char16_t* value) {
  if (!box) return RP_CHECK_OFF;
  if (box->on && same_exact(value, box->on)) return RP_CHECK_ON;
  if (box->off && same_exact(value, box->off)) return RP_CHECK_OFF;
  if (box->other && same_exact(value, box->other)) return RP_CHECK_OTHER;
  return box->off ? RP_CHECK_OFF : RP_CHECK_ON;
}

const char16_t* rpCheckBoxNextValue(const RPCheckboxRecord* box, const char16_t* value) {
  if (!box) return nullptr;
  if (same_nocase(value, box->on)) return box->off;
  if (same_nocase(value, box->off)) return box->other && box->other[0] ? box->other : box->on;
  if (same_nocase(value, box->other)) return box->on;
  return box->on;
}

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
    std::copy(face.begin(), face.end(), font->lfFaceName);
  }
  return hebrew ? u'\u2714' : static_cast<char16_t>(0xFC);
}

RPPrinterBox rpPrinterCheckBox(std::int32_t bitmapSize, std::int32_t printerX, std::int32_t printerY,
                               std::int32_t screenX, std::int32_t screenY) {
  const std::int32_t b = bitmapSize > 0 ? bitmapSize : 13;
  if (screenX <= 0 || screenY <= 0) return {b, b, 1};
  const auto up = [](std::int64_t n, std::int64_t d) { return static_cast<std::int32_t>((n + d - 1) / d); };
  return {up(std::int64_t{b} * printerX, screenX), up(std::int64_t{b} * printerY, screenY),
          std::max<std::int32_t>(1, printerX / screenX)};
}

RPRadioLayout rpRadioLayout(std::int32_t columns, std::int32_t count, const Rect& item) {
  RPRadioLayout l{columns, count, 0, 0, 0};
  if (columns <= 0) return l;
  l.rows = (count + columns - 1) / columns;
  if (l.rows > 0) l.cellHeight = (item.bottom - item.top) / l.rows;
  l.cellWidth = (item.right - item.left) / columns;
  return l;
}

std::int32_t rpRadioTarget(const RPRadioLayout& l, const Rect& item, std::int32_t selected, std::int32_t x,
                           std::int32_t y) {
  if (!l.Usable()) return -1;
  const bool none = selected >= l.count;
  std::int32_t target;
  if (x == -1 && y == -1) {
    if (selected == 0) return -1;
    target = none ? 0 : selected - 1;
  } else if (x == -2 && y == -2) {
    if (selected == l.count - 1) return -1;
    target = none ? 0 : selected + 1;
  } else if (x == -3) {
    target = y;
  } else {
    target = (x - item.left) / l.cellWidth * l.rows + (y - item.top) / l.cellHeight;
  }
  if (target == selected || target < 0 || target >= l.count) return -1;
  return target;
}

RPAccessibleChildOf rpSetAccessibleChildOf(RPAccessibleChildOf source) {
  RPAccessibleChildOf previous = g_childOf;
  g_childOf = source;
  return previous;
}

// ---------------------------------------------------------------- the painters of the service

namespace {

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
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || t->primaryBuffer->rowCount < 1 || t->tabObjectCount < 1 || !t->tabOrder) return false;
  if (t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount || t->currentRow < 0) return false;
  RPGob* column = t->tabOrder[t->currentColumn];
  if (!column || !column->definition || column->definition->kind != RP_GOB_COLUMN) return false;
  *out = {r, t, column, static_cast<RPColumnDef*>(column->definition),
          t->currentRow + rpInstanceServices().RowOffset(column)};
  return true;
}

// The item's text, or "null!" for a null item.
std::u16string item_value(RPInstance* r, std::int32_t row, RPGob* column, RPColumnDef* d) {
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  if (!b || row < 0 || row >= b->rowCount || !b->GetItem(row, d->column)) return u"null!";
  char16_t* text = rpGetItemText(r, row, column);
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

bool clickable(RPInstance* r) {
  return !(r->stateFlags & (RP_STATE_PRINT_PREVIEW | RP_STATE_READONLY));
}

bool item_rect_at(RPInstance* r, const Current& c, std::int32_t x, Rect* item) {
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split > 0 && x > split ? 1 : 0;
  return rpGetItemRect(r, item, c.row, c.d, pane) != 0;
}

// Accepts a new value of the current item as typed text would be, and
// repaints the whole window.
void accept_click(RPInstance* r, const char16_t* value) {
  r->paintFlags |= kChangedByClick;
  const std::u16string text = value ? value : u"null!";
  if (r->dataTable->tableObject) r->dataTable->tableObject->AcceptText(text.c_str(), 0);
  if (r->window) {
    kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
    kvp::usr::update_window(static_cast<kvp::HWND>(r->window));
  }
}

std::int32_t child_id(RPInstance* r) { return g_childOf ? g_childOf(r) : -1; }

// A device context of the control window with the column font selected,
// for the slots that run outside a paint pass.
class WindowDC {
 public:
  WindowDC(RPPaintService* service, RPInstance* r, RPColumnDef* d) : window_(static_cast<kvp::HWND>(r->window)) {
    dc_ = gdi::get_dc(window_);
    context_.dc = dc_;
    if (d && d->font) service->SelectFont(d->font, &context_, 0, 1);
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc_, &tm);
    lineHeight_ = tm.tmHeight;
  }
  ~WindowDC() { gdi::release_dc(window_, dc_); }
  kvp::HDC dc() const { return dc_; }
  std::int32_t lineHeight() const { return lineHeight_; }

 private:
  kvp::HWND window_;
  kvp::HDC dc_;
  RPPaintContext context_;
  std::int32_t lineHeight_ = 0;
};

std::int32_t glyph_size(RPInstance* r, std::uint32_t flags, std::uint32_t scaleBit, std::int32_t lineHeight) {
  if (r->stateFlags & RP_STATE_PRINTING) return lineHeight;
  if (!(r->paintFlags & RP_PAINT_REFERENCE) && !(flags & scaleBit)) {
    std::int16_t h = 0, w = 0;
    osLoadCheckBoxBitmapSize(&h, &w);
    return h > 0 ? h : 13;
  }
  return lineHeight;
}

const RPCheckboxRecord* check_record(const RPColumnDef* d) {
  return d && (d->editStyle & RP_EDIT_CHECKBOX) ? static_cast<const RPCheckboxRecord*>(d->styleRecord) : nullptr;
}

const RPCodeTable* code_table(RPInstance* r, const RPColumnDef* d) {
  return r->dataTable && r->dataTable->IsValidColumn(d->column) ? r->dataTable->columns[d->column].codeTable : nullptr;
}

std::int32_t selected_index(const RPCodeTable* codes, const std::u16string& value) {
  for (std::int32_t i = 0; i < codes->count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    if (same_exact(value.c_str(), e.data ? e.data : e.display)) return i;
  }
  return codes->count;
}

void invalidate(RPInstance* r, const Rect& rect) {
  if (r->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), &rect, true);
}

// The four one-pixel lines around a text rectangle.
void invalidate_frame(RPInstance* r, const Rect& t) {
  invalidate(r, {t.left - 1, t.top - 1, t.right + 2, t.top});
  invalidate(r, {t.left - 1, t.bottom, t.right + 2, t.bottom + 1});
  invalidate(r, {t.left - 1, t.top, t.left, t.bottom});
  invalidate(r, {t.right, t.top, t.right + 1, t.bottom});
}

}  // namespace

std::int32_t RPPaintService::CheckBoxClick(std::int32_t x, std::int32_t y) {
  RPInstance* r = instance();
  Current c;
  if (!r || !current_item(r, &c) || !clickable(r)) return 0;
  if (!(x == -1 && y == -1)) {
    Rect item{};
    if (!item_rect_at(r, c, x, &item) || x < item.left || x >= item.right || y < item.top || y >= item.bottom)
      return 0;
  }
  const RPCheckboxRecord* box = check_record(c.d);
  if (!box) return 0;
  const std::u16string value = item_value(r, c.row, c.column, c.d);
  accept_click(r, rpCheckBoxNextValue(box, value.c_str()));
  const std::int32_t child = child_id(r);
  if (child != -1)
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, static_cast<kvp::HWND>(r->window), kvp::OBJID_CLIENT,
                               child);
  return 0;
}

std::int32_t RPPaintService::GetCheckBoxTextRect(std::int32_t row, std::int32_t column, Rect* out) {
  RPInstance* r = instance();
  Current c;
  if (!r || !out || !current_item(r, &c) || column < 0 || column >= c.t->tabObjectCount) return 0;
  RPGob* object = c.t->tabOrder[column];
  if (!object || !object->definition || object->definition->kind != RP_GOB_COLUMN) return 0;
  auto* d = static_cast<RPColumnDef*>(object->definition);
  const RPCheckboxRecord* box = check_record(d);
  if (!box || !box->text || !box->text[0]) return 0;
  Rect item{};
  if (!rpGetItemRect(r, &item, row + rpInstanceServices().RowOffset(object), d, r->view.pane)) return 0;
  WindowDC dc(this, r, d);
  const std::int32_t s = glyph_size(r, d->editStyle, kCheckScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  Rect t = item;
  t.bottom = t.top + dc.lineHeight();
  if (left) t.right -= s + s / 2;
  else t.left += s / 2 + s;
  t.right = std::min(t.right, t.left + text_width(dc.dc(), box->text));
  if (d->flags & 16) {  // right to left
    const std::int32_t w = t.right - t.left;
    t.left = item.right - w - (left ? 2 * s : 0);
    t.right = t.left + w;
  }
  *out = t;
  return 1;
}

std::int32_t RPPaintService::InvalidateCheckBox(const Rect* item, RPGob* column, std::int32_t withText) {
  RPInstance* r = instance();
  if (!r || !item || !column || !column->definition || column->definition->kind != RP_GOB_COLUMN) return 0;
  auto* d = static_cast<RPColumnDef*>(column->definition);
  const RPCheckboxRecord* box = check_record(d);
  std::int32_t lineHeight = 0;
  if (d->font && d->font->cache) lineHeight = static_cast<RPFontEntry*>(d->font->cache)->lineHeight;
  else if (d->font) lineHeight = std::abs(rpLongAttrToPixels(r, d->font->values[RP_FONT_HEIGHT]));
  const std::int32_t s = glyph_size(r, d->editStyle, kCheckScale, lineHeight);
  const bool left = (d->editStyle & kLeftText) != 0;
  if (withText && box && box->text && box->text[0]) {
    WindowDC dc(this, r, d);
    Rect t = *item;
    t.bottom = t.top + lineHeight;
    if (left) t.right -= s + s / 2;
    else t.left += s / 2 + s;
    t.right = std::min(t.right, t.left + text_width(dc.dc(), box->text));
    invalidate_frame(r, t);
  }
  const std::int32_t x = left ? std::max(item->left, item->right - s) : item->left;
  invalidate(r, {x + 1, item->top + 1, x + s + 1, item->top + lineHeight + 1});
  return 1;
}

std::int32_t RPPaintService::RadioButtonClick(std::int32_t x, std::int32_t y) {
  RPInstance* r = instance();
  Current c;
  if (!r || !current_item(r, &c) || !clickable(r)) return 0;
  const RPCodeTable* codes = code_table(r, c.d);
  if (!codes || codes->count < 2) return 0;
  Rect item{};
  if (!item_rect_at(r, c, x, &item)) return 0;
  const std::u16string value = item_value(r, c.row, c.column, c.d);
  const std::int32_t selected = selected_index(codes, value);
  const RPRadioLayout layout = rpRadioLayout(c.d->limit, codes->count, item);
  const std::int32_t target = rpRadioTarget(layout, item, selected, x, y);
  if (target < 0) return 0;
  const RPCodeTableEntry& e = codes->entries[target];
  accept_click(r, e.data ? e.data : e.display);
  const std::int32_t child = child_id(r);
  if (child != -1) {
    auto* w = static_cast<kvp::HWND>(r->window);
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_FOCUS, w, kvp::OBJID_CLIENT, child + target);
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, child + target);
    kvp::usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, child + selected);
  }
  return 0;
}

std::int32_t RPPaintService::GetRadioButtonTextRect(std::int32_t row, std::int32_t column, Rect* out) {
  RPInstance* r = instance();
  Current c;
  if (!r || !out || !current_item(r, &c) || column < 0 || column >= c.t->tabObjectCount) return 0;
  RPGob* object = c.t->tabOrder[column];
  if (!object || !object->definition || object->definition->kind != RP_GOB_COLUMN) return 0;
  auto* d = static_cast<RPColumnDef*>(object->definition);
  const RPCodeTable* codes = code_table(r, d);
  if (!codes || codes->count < 2) return 0;
  const std::int32_t itemRow = row + rpInstanceServices().RowOffset(object);
  Rect item{};
  if (!rpGetItemRect(r, &item, itemRow, d, r->view.pane)) return 0;
  const RPRadioLayout l = rpRadioLayout(d->limit, codes->count, item);
  if (!l.Usable()) return 0;
  std::int32_t index = selected_index(codes, item_value(r, itemRow, object, d));
  if (index >= codes->count) index = 0;
  WindowDC dc(this, r, d);
  const std::int32_t s = glyph_size(r, d->editStyle, kRadioScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  const std::int32_t cellTop = item.top + l.RowOf(index) * l.cellHeight;
  Rect t{};
  t.top = std::max(item.top, cellTop + l.cellHeight / 2 - dc.lineHeight() / 2);
  t.bottom = std::min(t.top + dc.lineHeight(), item.bottom);
  t.left = std::max(item.left, item.left + l.ColumnOf(index) * l.cellWidth);
  t.right = std::min(t.left + l.cellWidth, item.right);
  if (!left) t.left += s + s / 2;
  const RPCodeTableEntry& e = codes->entries[index];
  t.right = std::min(t.right, t.left + text_width(dc.dc(), e.display));
  if (d->flags & 16) {
    const std::int32_t w = t.right - t.left;
    t.left = item.right - w - (left ? 2 * s : 0);
    t.right = t.left + w;
  }
  *out = t;
  return 1;
}

std::int32_t RPPaintService::InvalidateRadioButtons(const Rect* item, RPGob* column, std::int32_t withText) {
  RPInstance* r = instance();
  if (!r || !item || !column || !column->definition || column->definition->kind != RP_GOB_COLUMN) return 0;
  auto* d = static_cast<RPColumnDef*>(column->definition);
  const RPCodeTable* codes = code_table(r, d);
  if (!codes) return 0;
  const RPRadioLayout l = rpRadioLayout(d->limit, codes->count, *item);
  if (!l.Usable()) return 0;
  WindowDC dc(this, r, d);
  const std::int32_t s = glyph_size(r, d->editStyle, kRadioScale, dc.lineHeight());
  const bool left = (d->editStyle & kLeftText) != 0;
  for (std::int32_t i = 0; i < codes->count; ++i) {
    const std::int32_t cellLeft = item->left + l.ColumnOf(i) * l.cellWidth, cellRight = cellLeft + l.cellWidth;
    if (cellLeft >= item->right) break;
    const std::int32_t cellTop = item->top + l.RowOf(i) * l.cellHeight;
    const std::int32_t top = std::max(item->top, cellTop + l.cellHeight / 2 - dc.lineHeight() / 2);
    const std::int32_t bottom = std::min(top + dc.lineHeight(), item->bottom);
    if (bottom <= top) continue;
    if (withText) {
      const std::int32_t textLeft = left ? cellLeft : cellLeft + s + s / 2;
      invalidate_frame(r, {textLeft, top, std::min(cellRight, textLeft + text_width(dc.dc(), codes->entries[i].display)),
                           bottom});
    }
    const std::int32_t x = left ? std::max(cellLeft, cellRight - 2 * s) : cellLeft;
    invalidate(r, {x, top, x + s, top + dc.lineHeight()});
  }
  return 1;
}

// The objects of a generated page other than the controls of columns: the
// style and text of every object for a row (position, size, font, colours,
// border and the browsers' border boxes), the writers of texts, computed
// fields, pictures, buttons, lines, rectangles, group boxes and graphs, and
// the small text services they share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/containers/shsort.h"
#include "base/controls/editmask/editmask.h"
#include "base/datetime/shtime.h"
#include "base/format/shformat.h"
#include "base/memory/kvstg.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebgraph.h"
#include "engine/web/rpwebmeasure.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace gdi = kvp::gdi;

namespace {

// A missing instance, a missing attribute and a null result all come out as an empty string, so
// callers need only test empty().
std::u16string attr_text(RPInstance* r, RPAttrValue* attr) {
  if (!r || !attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}

// The fallback applies only when there is no instance or attribute. A font without a weight
// attribute gets 400, while one whose weight evaluates to 0 keeps 0.
std::int32_t attr_long(RPInstance* r, RPAttrValue* attr, std::int32_t otherwise = 0) {
  return r && attr ? rpEvalLongAttr(r, attr) : otherwise;
}

// The pool text, freed, as a string.
std::u16string take(RPInstance* r, char16_t* text) {
  // The text is copied before it is freed. It goes back to r->storage, so only a text allocated
  // there may be passed in; null gives an empty string.
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// Position and size of an object into the style (unset where it has none).
void fill_box(RPInstance* r, RPObjectDef* o, RPHTMLStyle* st) {
  // An attribute the object lacks leaves its field untouched, so the style must have its initial
  // values before this call. The later border and size steps read -1 as not set.
  const RPGobGeometry g = rpGobGeometry(o);
  if (g.x) st->left = rpEvalLongAttr(r, g.x);
  if (g.y) st->top = rpEvalLongAttr(r, g.y);
  if (g.width) st->width = rpEvalLongAttr(r, g.width);
  if (g.height) st->height = rpEvalLongAttr(r, g.height);
}

// The masked text of an edit-mask column's item, as its edit control shows
// it: the column's mask (evaluated for the row) over the value, in the
// mask type of the column's data type. False for a null item, a column
// without a mask, or a mask that gives no text.
bool masked_text(RPInstance* r, RPColumnDef* c, std::int32_t row, std::u16string* text) {
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  const auto* record = static_cast<const RPEditMaskRecord*>(c->styleRecord);
  // All of this is checked before the item is read, so these returns have nothing to free. They
  // leave text unchanged, and FillColumnStyle goes on to the null text or the plain item text.
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(c->column) || !record || !record->mask) return false;
  const char16_t* evaluated = rpEvalStringAttr(r, record->mask);
  const std::u16string mask = evaluated ? evaluated : u"";
  if (mask.empty()) return false;
  const std::uint8_t type = t->columns[c->column].type;
  std::int32_t kind = EMC_TYPE_STRING;
  switch (type) {
    case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: kind = EMC_TYPE_NUMERIC; break;
    case RP_TYPE_DECIMAL: kind = EMC_TYPE_DECIMAL; break;
    case RP_TYPE_DATETIME: kind = EMC_TYPE_DATETIME; break;
    case RP_TYPE_DATE: kind = EMC_TYPE_DATE; break;
    case RP_TYPE_TIME: kind = EMC_TYPE_TIME; break;
    default: break;
  }
  bool copy = false;
  void* item = b->GetItemValue(row, c->column, false, &copy);
  if (!item) return false;
  // The 4-byte numbers go to the mask as the double it takes.
  double number = 0;
  const void* value = item;
  if (type == RP_TYPE_REAL) {
    float f = 0;
    std::memcpy(&f, item, 4);
    number = f;
    value = &number;
  } else if (type == RP_TYPE_LONG || type == RP_TYPE_ULONG) {
    // The two types share their bits and differ only in the sign: 0xFFFFFFFF becomes -1 for a long
    // and 4294967295 for an unsigned long.
    std::uint32_t bits = 0;
    std::memcpy(&bits, item, 4);
    number = type == RP_TYPE_LONG ? static_cast<double>(static_cast<std::int32_t>(bits)) : static_cast<double>(bits);
    value = &number;
  }
  EMCCreateInfo info{};
  info.context = r->storage;
  info.pool = r->pool;
  info.mask = mask.c_str();
  info.maskType = kind;
  const std::uint32_t flags = c->editStyle;
  if (flags & 0x40000000u) info.flags |= EMC_FLAG_AUTOSKIP;
  if (flags & 0x20000000u) info.flags |= EMC_FLAG_SPIN;
  if (flags & 0x10000000u) info.flags |= EMC_FLAG_DISPLAYONLY;
  if (flags & 0x8000000u) info.flags |= EMC_FLAG_SPINCODETABLE;
  if (flags & 0x2000000u) info.flags |= EMC_FLAG_DROPDOWN;
  KVEFormatResult* formatted = KVE_FmtFormatData_NoWinHandle(nullptr, value, &info);
  // For types that are not converted, value still points at the item, so the copy may be released
  // only after the formatting. Doing it before the test below covers the failed case as well.
  if (copy) b->FreeItemCopy(row, c->column, item);
  if (!formatted) return false;
  const bool shown = formatted->text != nullptr;
  if (shown) *text = formatted->text;
  // The text was copied above, so the parts of the result can go now. The record itself is freed
  // last because its fields are read until then.
  if (formatted->context) KVE_DestroyEMC(formatted->context);
  if (formatted->text) kvstg_fee(r->storage, formatted->text);
  kvstg_fee(r->storage, formatted);
  return shown;
}

}  // namespace

// ---------------------------------------------------------------- styles

bool RPHTMLRenderer::NullText(RPColumnDef* c, std::int32_t row, std::u16string* text) {
  RPDataTable* t = instance_->dataTable;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(c->column) || !c->format) return false;
  bool copy = false;
  void* item = b->GetItemValue(row, c->column, false, &copy);
  if (copy) b->FreeItemCopy(row, c->column, item);
  // Only the presence of a value matters here, which is why its copy could be released first. With
  // a value present the result is false and the caller fetches the item text.
  if (item) return false;
  const char16_t* mask = rpEvalFormat(instance_, c->format);
  if (!mask || !mask[0]) return false;
  // The format's null section, when it has one, shows for a null value.
  char16_t out[512] = {};
  switch (t->columns[c->column].type) {
    case RP_TYPE_CHAR: shformatString(out, 511, mask, u"", SHFMT_REQUEST_NULL); break;
    case RP_TYPE_DATE:
    case RP_TYPE_TIME:
    case RP_TYPE_DATETIME: {
      const SHTime none{};
      shformatDateTime(out, 511, mask, &none, SHFMT_REQUEST_NULL);
      break;
    }
    default: shformatDouble(out, 511, mask, 0.0, SHFMT_REQUEST_NULL); break;
  }
  *text = out;
  // True means that the format was applied, even if it gave an empty text. FillColumnStyle then
  // leaves the field blank and does not fetch the item text.
  return true;
}

void RPHTMLRenderer::FillObjectStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text, std::int32_t row,
                                     std::int32_t rowOffset, std::int32_t extra) {
  std::u16string scratch;
  // A caller that needs only the style may pass no text, and the fillers still get a string to
  // write to. Clearing it here means that kinds without a text, such as lines, return an empty
  // one.
  std::u16string* out = text ? text : &scratch;
  out->clear();
  if (!object || !style || !instance_) return;
  switch (object->kind) {
    case RP_GOB_BITMAP: FillBitmapStyle(style, object, out); break;
    // Only a column takes the row; the other fillers evaluate their attributes without one.
    case RP_GOB_COLUMN: FillColumnStyle(object, style, out, row + rowOffset + extra); break;
    case RP_GOB_COMPUTE: FillComputeStyle(object, style, out); break;
    case RP_GOB_ELLIPSE: FillEllipseStyle(style, object); break;
    case RP_GOB_LINE: FillLineStyle(style, object); break;
    case RP_GOB_RECTANGLE: FillRectangleStyle(style, object); break;
    case RP_GOB_ROUNDRECTANGLE: FillRoundRectangleStyle(style, object); break;
    case RP_GOB_TEXT: FillTextStyle(object, style, out); break;
    case RP_GOB_GRAPH:
      if (settings_ && settings_->renderGraph) FillGraphStyle(style, object);
      break;
    case RP_GOB_BUTTON: FillButtonStyle(object, style, out); break;
    case RP_GOB_GROUPBOX: FillGroupBoxStyle(object, style, out); break;
    default: break;
  }
}

void RPHTMLRenderer::FillColumnStyle(RPObjectDef* object, RPHTMLStyle* st, std::u16string* text, std::int32_t row) {
  RPInstance* r = instance_;
  auto* c = static_cast<RPColumnDef*>(object);
  const std::int32_t line = row + c->rowInDetail;
  const std::int32_t count = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  const std::int32_t saved = r->evaluationRow;
  // evaluationRow belongs to the instance and is shared, so it is set for the attributes evaluated
  // below and put back at the end. Nothing returns in between, and a new early return would have
  // to restore it too. A line outside the buffer leaves it as it was.
  if (line >= 0 && line < count) r->evaluationRow = line;
  if (line < 0 || line >= count || !report_) {
    text->clear();
  } else if (r->stateFlags & RP_STATE_SHOW_DEFINITION) {
    *text = c->name ? c->name : u"";
  } else {
    RPGob* gob = report_->FindGob(object);
    const std::uint32_t k = c->editStyle;
    const std::uint32_t kind = k & RP_EDIT_STYLE_MASK;
    const bool list = kind == RP_EDIT_DDLB || kind == RP_EDIT_DDRP ||
                      (kind == RP_EDIT_RADIOBUTTONS && settings_ && settings_->layers);
    const bool codedEdit = kind == RP_EDIT_EDIT && (k & 0x800000u);
    char16_t display[520] = {};
    const bool query = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
    // The first source that gives a text wins: the drop-down's display text, the edit mask, the
    // format's null text, then the plain item text. Query mode goes straight to the item text and
    // skips the code table, so the stored text shows.
    if (!gob) {
      text->clear();
    } else if (kind == RP_EDIT_DDRP && !query && report_->GetDropDownDisplayText(display, line, gob, 1) > 0) {
      *text = display;
    } else if (!query && kind == RP_EDIT_EDITMASK && masked_text(r, c, line, text)) {
      // An edit mask shows its masked text, the text its field edits.
    } else if (query || !NullText(c, line, text)) {
      *text = take(r, rpGetItemText(r, line, gob));
      // A list shows the display value of the stored one.
      const RPCodeTable* codes = (list || codedEdit) && !query ? CodeTableOf(c) : nullptr;
      // Of two entries with the same data the earlier one wins, and a value without a match keeps
      // its stored text. A column without a code table ends the loop at once.
      for (std::uint16_t i = 0; codes && i < codes->count; ++i)
        if (codes->entries[i].data && *text == codes->entries[i].data && codes->entries[i].display) {
          *text = codes->entries[i].display;
          break;
        }
    }
  }
  fill_box(r, object, st);
  st->borderStyle = static_cast<std::int16_t>(attr_long(r, c->border));
  if (thinBorders && st->borderStyle != 0 && st->borderStyle != -1) {
    ThinBorderBox(st);
  }
  // The font has to be in the style before the measurements below, because MeasureFont takes face,
  // size and weight from there.
  FillFontStyle(st, c->font, &c->background, c->alignment, static_cast<std::uint32_t>(attr_long(r, c->color)),
                static_cast<std::uint32_t>(r->back.color));
  // A column that sizes itself to its value takes the value's measured size.
  if (c->flags & RP_GOB_WIDTH_AUTOSIZE) {
    // The width is settled before the height, since MeasureTextBlock wraps the text at st->width.
    // An empty text measures 0 and keeps the defined width.
    kvp::gdi::Size size{};
    if (MeasureText(st, text->c_str(), &size) && size.cx > 0) st->width = size.cx;
  }
  if (c->flags & RP_GOB_HEIGHT_AUTOSIZE) {
    kvp::gdi::Size size{};
    std::int32_t lines = 0, lineHeight = 0;
    if (MeasureTextBlock(st, text->c_str(), &size, &lines, &lineHeight) && size.cy > 0) st->height = size.cy;
  }
  st->tabIndex = c->tabSequence;
  st->readOnly = c->protect && attr_long(r, c->protect) != 0;
  // Zero and the unset -1 are kept out of the division. A height of 50 with characters 16 high
  // gives 3 lines, and a field lower than one character still gets 1.
  if ((c->columnFlags & RP_COLFLAG_MULTILINE) && st->charHeight > 0 && st->height > 0) {
    st->multiLine = 1;
    st->textLines = static_cast<std::int16_t>(std::max<std::int32_t>(1, st->height / st->charHeight));
  }
  r->evaluationRow = saved;
}

void RPHTMLRenderer::FillComputeStyle(RPObjectDef* object, RPHTMLStyle* st, std::u16string* text) {
  RPInstance* r = instance_;
  auto* c = static_cast<RPComputeDef*>(object);
  if (r->stateFlags & RP_STATE_SHOW_DEFINITION) {
    *text = c->expression && c->expression->text ? c->expression->text : u"";
  } else {
    std::int32_t result = 0;
    const std::u16string value = take(r, rpExprFormatValueWeb(r, object, &result));
    // No-break spaces keep the browser from collapsing or wrapping at the blanks. The whole length
    // is passed as the maximum, so nothing is cut.
    if (settings_ && settings_->isNetscape && settings_->positioned) CopyTextWithNbsp(text, value.c_str(), value.size());
    else *text = value;
  }
  const RPGobGeometry g = rpGobGeometry(object);
  if (g.x) st->left = rpEvalLongAttr(r, g.x);
  if (g.y) st->top = rpEvalLongAttr(r, g.y);
  if (g.width) st->width = rpEvalLongAttr(r, g.width);
  // A computed field grows with its value unless the page clips it.
  if (rpModule().htmlClipText && g.height && !(c->flags & RP_GOB_HEIGHT_AUTOSIZE)) st->height = rpEvalLongAttr(r, g.height);
  st->borderStyle = static_cast<std::int16_t>(attr_long(r, c->border));
  if (thinBorders && st->borderStyle != 0 && st->borderStyle != -1) {
    ThinBorderBox(st);
  }
  if (definedObjects_.count(object)) st->tabIndex = 32765;
  FillFontStyle(st, c->font, &c->background, c->alignment, static_cast<std::uint32_t>(attr_long(r, c->color)),
                static_cast<std::uint32_t>(r->back.color));
}

void RPHTMLRenderer::FillTextStyle(RPObjectDef* object, RPHTMLStyle* st, std::u16string* text) {
  RPInstance* r = instance_;
  auto* t = static_cast<RPTextDef*>(object);
  const std::u16string value = attr_text(r, t->text);
  if (settings_ && settings_->isNetscape && settings_->positioned) CopyTextWithNbsp(text, value.c_str(), value.size());
  else *text = value;
  fill_box(r, object, st);
  st->borderStyle = static_cast<std::int16_t>(attr_long(r, t->border));
  if (thinBorders && st->borderStyle != 0 && st->borderStyle != -1) {
    ThinBorderBox(st);
  }
  FillFontStyle(st, t->font, &t->background, t->alignment, static_cast<std::uint32_t>(attr_long(r, t->color)),
                static_cast<std::uint32_t>(r->back.color));
  if (st->borderStyle >= 2 && st->borderStyle <= 4) st->borderColor = 0;
}

void RPHTMLRenderer::FillButtonStyle(RPObjectDef* object, RPHTMLStyle* st, std::u16string* text) {
  RPInstance* r = instance_;
  auto* b = static_cast<RPButtonDef*>(object);
  *text = attr_text(r, b->text);
  fill_box(r, object, st);
  // FillFontStyle sets hAlign from the same attribute, but in the style's codes, where 1 is right
  // and 2 is centred. The assignment below must therefore come after it; otherwise a button with
  // code 1, left, would be aligned right.
  FillFontStyle(st, b->font, &b->background, b->htextalign, static_cast<std::uint32_t>(attr_long(r, b->color)),
                static_cast<std::uint32_t>(r->back.color));
  // The button's alignment codes: 1 left, 2 right, anything else centred.
  const std::int32_t align = attr_long(r, b->htextalign);
  st->hAlign = static_cast<std::uint16_t>(align == 1 ? 0 : align == 2 ? 1 : 2);
}

void RPHTMLRenderer::FillGroupBoxStyle(RPObjectDef* object, RPHTMLStyle* st, std::u16string* text) {
  RPInstance* r = instance_;
  auto* g = static_cast<RPGroupBoxDef*>(object);
  *text = attr_text(r, g->text);
  fill_box(r, object, st);
  FillFontStyle(st, g->font, &g->background, nullptr, static_cast<std::uint32_t>(attr_long(r, g->color)),
                static_cast<std::uint32_t>(r->back.color));
  std::int32_t code = attr_long(r, g->border);
  if (code == 5) code = 10;
  else if (code == 6) code = 9;
  st->borderStyle = static_cast<std::int16_t>(code);
  // Code 2 keeps the box in place with a line of one pixel. For the others borderPixels must be
  // set before the two calls, which multiply by it. On a positioned IE page with thin borders, not
  // standard compliant and with a pixel size of 1, left 20 becomes 18 and width 100 becomes 106
  // for code 10.
  if (code == 2) {
    st->borderPixels = 1;
  } else {
    st->borderPixels = 2;
    ShiftForBorder(st, 3);
    WidenForBorder(st, 3);
  }
}

void RPHTMLRenderer::FillBitmapStyle(RPHTMLStyle* st, RPObjectDef* object, std::u16string* text) {
  RPInstance* r = instance_;
  auto* b = static_cast<RPBitmapDef*>(object);
  *text = attr_text(r, b->filename);
  RPHTML32* w = Writer();
  const bool screen = settings_ && settings_->isNetscape && w;
  const RPGobGeometry g = rpGobGeometry(object);
  if (g.x) st->left = rpEvalLongAttr(r, g.x);
  if (g.y) st->top = rpEvalLongAttr(r, g.y);
  // Netscape sizes pictures in screen pixels.
  if (screen) w->RestoreResolution();
  // Only the size is evaluated at the screen resolution; left and top above used the output
  // resolution. UseInchResolution has to follow, or the objects after this one would be scaled
  // wrongly.
  if (g.width) st->width = rpEvalLongAttr(r, g.width);
  if (g.height) st->height = rpEvalLongAttr(r, g.height);
  if (screen) w->UseInchResolution();
  std::int32_t code = attr_long(r, b->border);
  if (code == 1) code = 2;
  else if (code == 3) code = 6;
  st->borderStyle = static_cast<std::int16_t>(code);
  st->borderPixels = 1;
  // The test sees the mapped code: a border given as 1 is now 2 and keeps one pixel, while one
  // given as 3 is now 6 and gets two.
  if (thinBorders && code != 0 && code != 2 && code != 4 && code != -1) {
    st->borderPixels = 2;
    ShiftForBorder(st, 3);
    if (st->height != -1) st->height -= PixelSize();
  }
  st->backColor = 0xFFFFFFFFu;
}

void RPHTMLRenderer::FillEllipseStyle(RPHTMLStyle* st, RPObjectDef* object) { fill_box(instance_, object, st); }

void RPHTMLRenderer::FillLineStyle(RPHTMLStyle* st, RPObjectDef* object) {
  RPInstance* r = instance_;
  auto* l = static_cast<RPLineDef*>(object);
  const std::int32_t x1 = attr_long(r, l->x1), y1 = attr_long(r, l->y1);
  const std::int32_t x2 = attr_long(r, l->x2), y2 = attr_long(r, l->y2);
  // Taking the smaller coordinates gives the same box whichever end the line starts from.
  st->left = std::min(x1, x2);
  st->top = std::min(y1, y2);
  st->width = x2 > x1 ? x2 - x1 : x1 - x2;
  st->height = y2 > y1 ? y2 - y1 : y1 - y2;
  st->textColor = HTMLResolveColor(static_cast<std::uint32_t>(attr_long(r, l->pen.color)));
  st->colorOnly = 1;
  const std::int32_t pen = attr_long(r, l->pen.width);
  const std::int32_t kind = attr_long(r, l->pen.style);
  if (st->width != 0 && st->height != 0) {
    st->height = 0;  // a slanted line is not drawn
  } else if (kind == 0) {
    // The side without extent takes the pen's width. A line from (100, 50) to (20, 50) with pen
    // width 2 gives left 20, top 50, width 80 and height 2; a vertical one keeps its height and
    // gets width 2.
    if (st->height != 0) st->width = pen;
    else st->height = pen;
  } else {
    st->height = 0;
  }
}

void RPHTMLRenderer::FillRectangleStyle(RPHTMLStyle* st, RPObjectDef* object) {
  RPInstance* r = instance_;
  auto* d = static_cast<RPRectDef*>(object);
  fill_box(r, object, st);
  st->textColor = HTMLResolveColor(static_cast<std::uint32_t>(attr_long(r, d->pen.color)));
  std::uint32_t back = HTMLResolveColor(static_cast<std::uint32_t>(attr_long(r, d->brush.color)));
  // 0 and "none" are the writer's own marks: black and white-less stay visible.
  if (back == 0) back = 1;
  else if (back == 0xFFFFFFFFu) back = 0xFFFFFFFEu;
  st->backColor = back;
  if (attr_long(r, d->brush.hatch) == 7) st->transparent = 1;
  st->colorOnly = 1;
  const std::int32_t kind = attr_long(r, d->pen.style);
  if (kind == 0) {
    st->borderStyle = 2;
    RPHTML32* w = Writer();
    // The pen's width is always evaluated, in screen pixels.
    if (w) w->RestoreResolution();
    const std::int32_t width = d->pen.width ? rpEvalLongAttr(r, d->pen.width) : 1;
    if (w) w->UseInchResolution();
    // A pen width of 0 or less still gives a border of one pixel.
    st->borderPixels = std::max(1, width);
  } else {
    st->borderStyle = static_cast<std::int16_t>(kind >= 1 && kind <= 4 ? 2 : 0);
    st->borderPixels = 1;
  }
  // The count of 6 includes the terminator.
  std::char_traits<char16_t>::copy(st->font, u"DUMMY", 6);
}

void RPHTMLRenderer::FillGraphStyle(RPHTMLStyle* st, RPObjectDef* object) {
  RPInstance* r = instance_;
  fill_box(r, object, st);
  const RPGobGeometry g = rpGobGeometry(object);
  st->borderStyle = static_cast<std::int16_t>(attr_long(r, g.border));
  if (thinBorders && st->borderStyle != 0 && st->borderStyle != -1) {
    ThinBorderBox(st);
  }
}

void RPHTMLRenderer::FillFontStyle(RPHTMLStyle* st, const RPFontRecord* font, const RPObjectBackground* back,
                                   RPAttrValue* alignment, std::uint32_t color, std::uint32_t fallback) {
  RPInstance* r = instance_;
  if (!r || !st) return;
  std::u16string face;
  std::int32_t height = 0, family = 0, pitch = 0;
  if (font) {
    face = attr_text(r, font->values[RP_FONT_FACE]);
    height = attr_long(r, font->values[RP_FONT_HEIGHT]);
    family = attr_long(r, font->values[RP_FONT_FAMILY]);
    pitch = attr_long(r, font->values[RP_FONT_PITCH]);
    st->fontWeight = static_cast<std::uint16_t>(attr_long(r, font->values[RP_FONT_WEIGHT], 400));
    st->italic = attr_long(r, font->values[RP_FONT_ITALIC]) != 0;
    st->underline = attr_long(r, font->values[RP_FONT_UNDERLINE]) != 0;
    st->strikeOut = attr_long(r, font->values[RP_FONT_STRIKETHROUGH]) != 0;
  }
  const std::int32_t align = attr_long(r, alignment);
  // Codes outside 0 to 3 become 0, which MeasureTextBlock lays out as left.
  st->hAlign = static_cast<std::uint16_t>(align < 0 || align > 3 ? 0 : align);
  st->textColor = HTMLResolveColor(color);
  const std::int32_t mode = back ? attr_long(r, back->mode) : 0;
  const std::uint32_t backColor =
      back && back->values[1] ? static_cast<std::uint32_t>(attr_long(r, back->values[1])) : 0x20000000u;
  // A missing background colour was given the 0x20000000 mark above, so it ends up here as well.
  // The style then carries the report's colour together with the transparent flag.
  if (mode == 1 || (backColor & 0x20000000u)) {
    st->backColor = HTMLResolveColor((fallback & 0x20000000u) ? static_cast<std::uint32_t>(r->back.color) : fallback);
    st->transparent = 1;
  } else {
    st->backColor = HTMLResolveColor(backColor);
    st->transparent = 0;
  }
  const std::int32_t dpi = r->dpiY > 0 ? r->dpiY : 96;
  // A height below 1 is in points (negated); a positive one in output units.
  std::int32_t points = height < 1 ? -height : height * 72 / dpi;
  // The integer divisions drop fractions. At 96 dpi a height of -10 gives 10 points and 96 * 10 /
  // 72 = 13 units, while a height of 15 gives 11 points and comes back as 14 units.
  std::int32_t fontHeight = dpi * points / 72;
  // Both zooms are percentages and act one after the other on each number. At zoom 150, 10 points
  // become 15 and 13 units become 19; a preview zoom of 50 then leaves 7 and 9. A zoom of 0
  // changes nothing.
  if (r->zoom != 0) {
    points = points * r->zoom / 100;
    fontHeight = fontHeight * r->zoom / 100;
  }
  if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->previewZoom > 0) {
    points = points * r->previewZoom / 100;
    fontHeight = fontHeight * r->previewZoom / 100;
  }
  const bool netscape = settings_ && settings_->isNetscape;
  st->charHeight = fontHeight;
  // An estimate from the height: 13 units give a width of 7, or 11 for Netscape. WriteCompute
  // divides by it to size its input box, and WriteGroupBox uses it when the caption cannot be
  // measured.
  st->charWidth = fontHeight * (netscape ? 90 : 60) / 100;
  // Colours, alignment and character size are set by now; only st->font stays as it was.
  if (face.empty() && points == 0) return;  // no font of its own: the page's
  char number[16];
  std::snprintf(number, sizeof number, "%dpt ", points);
  std::u16string out(number, number + std::char_traits<char>::length(number));
  out += netscape ? face : u"\"" + face + u"\"";
  static constexpr const char16_t* kFamilies[] = {nullptr, u", serif", u", sans-serif", u", serif", u", cursive",
                                                  u", fantasy"};
  // Ten points of Arial with family 2 give 10pt "Arial", sans-serif. The range check keeps the
  // null entry 0 out of reach, and the pitch counts only when the family names nothing.
  if (family >= 1 && family <= 5) out += kFamilies[family];
  else if (pitch == 1) out += u", monospaced";
  // At most 63 characters are taken, with the terminator after them. The generic family stands at
  // the end, so it is the first to be lost after a long face name.
  const std::size_t n = std::min<std::size_t>(out.size(), 63);
  std::char_traits<char16_t>::copy(st->font, out.c_str(), n);
  st->font[n] = 0;
}

// ---------------------------------------------------------------- measuring

RPWebFont RPHTMLRenderer::MeasureFont(const RPHTMLStyle* st) {
  RPWebFont font;
  if (!instance_ || !st) return font;
  // The character height was made at the resolution in force (the font
  // filler's), so the points come back at that resolution.
  const std::int32_t dpi = instance_->dpiY > 0 ? instance_->dpiY : 96;
  font.fontText = st->font;
  // Rounds up to undo the division that made the height: 10 points became 13 units at 96 dpi, and
  // (13 * 72 + 95) / 96 gives 10 again, where plain division would give 9.
  font.points = (std::max(0, st->charHeight) * 72 + dpi - 1) / dpi;
  font.weight = st->fontWeight;
  font.italic = st->italic != 0;
  font.underline = st->underline != 0;
  font.strikeOut = st->strikeOut != 0;
  return font;
}

bool RPHTMLRenderer::MeasureText(const RPHTMLStyle* st, const char16_t* text, kvp::gdi::Size* size) {
  if (!size) return false;
  *size = {0, 0};
  // An empty text counts as measured with a size of 0 by 0, so a caller that needs a real extent
  // has to test cx as well as the result.
  if (!text || !text[0]) return true;
  const RPWebMeasureContext m(MeasureFont(st));
  kvp::gdi::Size pixels{};
  if (!m.Extent(text, &pixels)) return false;
  *size = {PixelsToOutputX(pixels.cx), PixelsToOutputY(pixels.cy)};
  return true;
}

bool RPHTMLRenderer::MeasureTextBlock(const RPHTMLStyle* st, const char16_t* text, kvp::gdi::Size* size,
                                      std::int32_t* lines, std::int32_t* lineHeight) {
  if (!size || !st) return false;
  *size = {0, 0};
  if (lines) *lines = 0;
  if (lineHeight) *lineHeight = 0;
  const RPWebMeasureContext m(MeasureFont(st));
  kvp::gdi::TextMetric metric{};
  if (!m.dc() || !gdi::get_text_metrics(m.dc(), &metric) || metric.tmHeight <= 0) return false;
  if (lineHeight) *lineHeight = PixelsToOutputY(metric.tmHeight);
  // For an empty text the line height is already filled in, while the size and the number of lines
  // stay 0.
  if (!text || !text[0]) return true;
  // The style's width in screen pixels is the width of the lines.
  std::int32_t width = 0;
  if (st->width > 0 && instance_) {
    RPHTML32* w = Writer();
    // The style's width is in output pixels but the text is laid out in screen pixels, so it
    // passes through report units. The first conversion must run before RestoreResolution and the
    // second after it, since each uses the resolution in force.
    const std::int32_t units = rpPixelsToUnitsX(instance_, st->width);
    if (w) w->RestoreResolution();
    width = rpUnitsToPixelsX(instance_, units);
    if (w) w->UseInchResolution();
  }
  const std::uint32_t align = st->hAlign == 1 ? kvp::DT_RIGHT : st->hAlign == 2 ? kvp::DT_CENTER : kvp::DT_LEFT;
  // A missing width becomes 1, which breaks the text at its blanks.
  kvp::gdi::Rect area{0, 0, std::max(1, width), 0};
  // DT_CALCRECT draws nothing; it sets the rectangle to the size that the wrapped text needs,
  // which is read below.
  if (gdi::draw_text(m.dc(), text, -1, &area, kvp::DT_CALCRECT | kvp::DT_WORDBREAK | align) <= 0) return false;
  *size = {PixelsToOutputX(area.right - area.left), PixelsToOutputY(area.bottom - area.top)};
  // Rounds up to whole lines: with a line height of 16, a block 32 high gives 2 lines and one 33
  // high gives 3.
  if (lines) *lines = std::max<std::int32_t>(1, (area.bottom - area.top + metric.tmHeight - 1) / metric.tmHeight);
  return true;
}

std::int32_t RPHTMLRenderer::WriteLabelFrames(std::int32_t* width) {
  RPInstance* r = instance_;
  std::int32_t widest = 0;
  if (r && Writer() && r->rowsPerDetail >= 1) {
    // A zoom of 0 counts as 100 percent, and in print preview the preview zoom multiplies it. The
    // factor is applied to the report units, before they become pixels.
    double zoom = r->zoom == 0 || r->zoom == 100 ? 1.0 : r->zoom / 100.0;
    if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->previewZoom > 0) zoom *= r->previewZoom / 100.0;
    const auto scaled = [&](std::int32_t units, bool across) {
      const auto z = static_cast<std::int32_t>(units * zoom);
      return across ? rpUnitsToPixelsX(r, z) : rpUnitsToPixelsY(r, z);
    };
    const std::int32_t w = scaled(r->labelWidth, true), h = scaled(r->labelHeight, false);
    const std::int32_t gapX = scaled(r->labelColumnsSpacing, true), gapY = scaled(r->labelRowsSpacing, false);
    const std::int32_t across = std::max<std::int32_t>(1, r->labelColumns);
    RPHTMLStyle frame;
    HTMLStyleInit(&frame);
    std::char_traits<char16_t>::copy(frame.font, u"8pt \"MS Sans Serif\", sans-serif", 32);
    frame.borderStyle = 2;
    frame.textColor = frame.backColor = 0xFFFFFFFFu;
    frame.transparent = 1;
    frame.width = w;
    frame.height = h;
    for (std::int32_t i = 0; i < r->rowsPerDetail; ++i) {
      // Labels run across first. With three across, i = 2 gives (2 + 1) % 3 = 0, which stands for
      // column 3 of the first row, and i = 3 gives column 1 of the second row.
      std::int32_t column = (i + 1) % across;
      if (column == 0) column = across;
      frame.left = (column - 1) * (w + gapX);
      frame.top = (i / across) * (h + gapY);
      WriteRectangle(nullptr, &frame, nullptr);
      // Keeps the right edge of the widest row; it stays 0 when no frame is written.
      widest = std::max(widest, frame.left + w);
    }
  }
  if (width) *width = widest;
  return widest;
}

// ---------------------------------------------------------------- borders

void RPHTMLRenderer::ThinBorderBox(RPHTMLStyle* st) {
  // This call comes first because it may set borderPixels, and the two calls after it compute
  // their distances from that.
  ApplyThinBorder(st);
  ShiftForBorder(st, 3);
  WidenForBorder(st, 3);
}

void RPHTMLRenderer::ApplyThinBorder(RPHTMLStyle* st) {
  if (!thinBorders || !st) return;
  // Codes 2 and 4 get one pixel, and codes 0, 1, 3 and -1 are left alone. The others get a width
  // class on IE and two pixels elsewhere, so on IE borderPixels keeps the value it had.
  switch (st->borderStyle) {
    case -1:
    case 0:
    case 1:
    case 3: return;
    case 2:
    case 4: st->borderPixels = 1; return;
    default:
      if (settings_ && settings_->isIE) st->borderWidthClass = 1;
      else st->borderPixels = 2;
      return;
  }
}

std::int32_t RPHTMLRenderer::GetBorderClass(const RPHTMLStyle* st) {
  // A null style is treated as code 0 and gives class 0, as does a code outside 1 to 10.
  switch (st ? st->borderStyle : 0) {
    case 1:
    case 3: return 3;
    case 2:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10: return 1;
    case 5:
    case 6: return 2;
    default: return 0;
  }
}

// The conversion can round down to 0, and the border distances multiplied by it would then vanish.
std::int32_t RPHTMLRenderer::PixelSize() { return std::max(1, PixelsToOutputY(1)); }

std::int32_t RPHTMLRenderer::PixelsToOutputX(std::int32_t pixels) {
  RPInstance* r = instance_;
  RPHTML32* w = Writer();
  if (!r || !w) return pixels;
  // The pixels become report units at the screen resolution, and these become pixels again at the
  // output resolution. UseInchResolution must stand between the two conversions; it also leaves
  // behind the resolution that the other methods count on.
  w->RestoreResolution();
  const std::int32_t units = rpPixelsToUnitsX(r, pixels);
  w->UseInchResolution();
  return rpUnitsToPixelsX(r, units);
}

std::int32_t RPHTMLRenderer::PixelsToOutputY(std::int32_t pixels) {
  RPInstance* r = instance_;
  RPHTML32* w = Writer();
  if (!r || !w) return pixels;
  w->RestoreResolution();
  const std::int32_t units = rpPixelsToUnitsY(r, pixels);
  w->UseInchResolution();
  return rpUnitsToPixelsY(r, units);
}

std::int32_t RPHTMLRenderer::RescaleUnitsY(std::int32_t length) {
  RPInstance* r = instance_;
  RPHTML32* w = Writer();
  if (!r || !w) return length;
  // The reverse path of PixelsToOutputY: the length becomes pixels at the screen resolution and
  // then units at the output resolution. The result covers about as many output pixels as the
  // original length covers on screen.
  w->RestoreResolution();
  const std::int32_t pixels = rpUnitsToPixelsY(r, length);
  w->UseInchResolution();
  return rpPixelsToUnitsY(r, pixels);
}

void RPHTMLRenderer::ShiftForBorder(RPHTMLStyle* st, std::int32_t edges) {
  if (!st || !settings_ || !settings_->positioned || !thinBorders) return;
  const std::int32_t code = st->borderStyle;
  if (code < 1 || code > 10) return;
  const std::int32_t b = st->borderPixels > 0 ? st->borderPixels * PixelSize() : PixelSize();
  std::int32_t by = 0;
  // On IE codes 2 and 6 to 10 move the box by one border width, code 5 by two pixels, and codes 1,
  // 3 and 4 not at all. Elsewhere every code but 4 moves it by two widths. With one-pixel borders
  // and a pixel size of 1, code 2 takes left 10 to 9 on IE and to 8 in another browser.
  if (settings_->isIE) {
    if (code == 2 || code >= 6) by = b;
    else if (code == 5) by = 2 * PixelSize();  // the control's sunken edge
  } else if (code != 4) {
    by = 2 * b;
  }
  if (!by) return;
  // Bit 1 of edges stands for the horizontal side and bit 2 for the vertical one. Stopping at 0
  // also keeps a moved position from turning into the unset mark: left 1 less 2 would be -1.
  if ((edges & 1) && st->left != -1) st->left = std::max(0, st->left - by);
  if ((edges & 2) && st->top != -1) st->top = std::max(0, st->top - by);
}

void RPHTMLRenderer::WidenForBorder(RPHTMLStyle* st, std::int32_t edges) {
  // Only IE outside its standard-compliant mode gets the extra size; for other pages the defined
  // width and height stand.
  if (!st || !settings_ || !settings_->positioned || !thinBorders || !settings_->isIE || settings_->standardCompliant)
    return;
  const std::int32_t code = st->borderStyle;
  if (code < 1 || code > 10) return;
  const std::int32_t b = st->borderPixels > 0 ? st->borderPixels * PixelSize() : PixelSize();
  std::int32_t across = 0, down = 0;
  // With b = 1, a box 100 wide grows to 106 for codes 1 and 3 and to 103 for code 2 or codes from
  // 6 up. Code 4 grows only in height.
  if (code == 1 || code == 3) across = down = 6 * b;
  else if (code == 2 || code >= 6) across = down = 3 * b;
  else if (code == 4) down = b;
  else if (code == 5) across = down = 4 * PixelSize();
  if ((edges & 1) && st->width != -1) st->width += across;
  if ((edges & 2) && st->height != -1) st->height += down;
}

// ---------------------------------------------------------------- texts

std::int32_t RPHTMLRenderer::CountTextLines(const char16_t* text, std::int32_t width, std::int32_t wrap,
                                            std::int32_t maximum) {
  const std::u16string_view all = text ? std::u16string_view(text) : std::u16string_view();
  // The width is in characters. It must be at least 1 because the code below divides by it and
  // relies on it to move forward.
  if (all.empty() || width < 1) return 1;
  // A maximum of -1 means no limit. Counting stops once the limit is passed, so the result can be
  // larger than the maximum, which tells the caller that the text does not fit.
  const auto over = [&](std::int32_t lines) { return maximum != -1 && lines > maximum; };
  std::int32_t lines = 0;
  std::size_t at = 0;
  if (!wrap) {
    while (at < all.size()) {
      const std::size_t lf = all.find(u'\n', at);
      if (lf == std::u16string_view::npos) {
        const std::size_t n = all.size() - at;
        // The rest after the last newline is cut into pieces of the full width and rounded up: 8
        // characters at width 3 give (8 + 2) / 3 = 3 lines.
        lines += static_cast<std::int32_t>((n + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width));
        break;
      }
      const std::size_t n = lf - at;
      // A segment longer than the width uses up one width and is looked at again; a shorter one
      // skips past its newline. So "abcde" and a newline at width 3 count as two lines.
      at = n > static_cast<std::size_t>(width) ? at + static_cast<std::size_t>(width) : lf + 1;
      if (over(++lines)) break;
    }
    return std::max(lines, 1);
  }
  // Where the next line starts when this one breaks at blanks: after the
  // last blank within the width, else at the first blank beyond it; none
  // when the segment has no blank.
  const auto breakAt = [&](std::size_t from, std::size_t end) -> std::size_t {
    const std::u16string_view part = all.substr(from, end - from);
    // Either break lies beyond the start: the first kind skips its blank, and the second is found
    // only when the first width characters hold none. The loop below therefore moves on with each
    // break.
    const std::size_t last = part.substr(0, static_cast<std::size_t>(width)).rfind(u' ');
    if (last != std::u16string_view::npos) return from + last + 1;
    const std::size_t first = part.find(u' ');
    return first == std::u16string_view::npos ? std::u16string_view::npos : from + first;
  };
  while (at < all.size()) {
    const std::size_t lf = all.find(u'\n', at);
    ++lines;
    if (lf != std::u16string_view::npos) {
      std::size_t end = lf;
      // The carriage return of a CR LF pair does not count towards the width.
      if (end > at && all[end - 1] == u'\r') --end;
      if (end - at <= static_cast<std::size_t>(width)) {
        at = lf + 1;
      } else {
        const std::size_t next = breakAt(at, end);
        // A segment without a blank counts as one line however long it is.
        at = next == std::u16string_view::npos ? lf + 1 : next;
      }
    } else {
      if (all.size() - at <= static_cast<std::size_t>(width)) break;
      // For "the quick fox" at width 6 the breaks fall after "the " and after "quick ", and the
      // remaining "fox" fits, which gives 3 lines.
      const std::size_t next = breakAt(at, all.size());
      if (next == std::u16string_view::npos) break;
      at = next;
    }
    if (over(lines)) break;
  }
  return std::max(lines, 1);
}

void RPHTMLRenderer::AppendAcceleratorText(sh_stringbuffer* buffer, const char16_t* text, bool asMarkup) {
  if (!buffer || !text) return;
  const std::u16string_view value(text);
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A single ampersand marks the accelerator key and is dropped, while a doubled one stands for
    // itself: "&Save" gives "Save" and "A && B" gives "A & B", or its escaped form as markup.
    if (value[i] != u'&') {
      sh_stringbuffer_appendchar(buffer, value[i]);
    } else if (i + 1 < value.size() && value[i + 1] == u'&') {
      sh_stringbuffer_appendstring(buffer, asMarkup ? u"&amp;" : u"&");
      ++i;
    } else if (value.compare(i, 6, u"&nbsp;") == 0) {
      if (asMarkup) {
        // In markup only the ampersand is added here, and the rest of the entity follows as
        // ordinary characters in the next rounds. As plain text the entity becomes one character
        // and its other five are skipped.
        sh_stringbuffer_appendchar(buffer, u'&');
      } else {
        sh_stringbuffer_appendchar(buffer, u'\u00A0');
        i += 5;
      }
    }
  }
}

void RPHTMLRenderer::CopyTextWithNbsp(std::u16string* destination, const char16_t* text, std::size_t maximum) {
  if (!destination) return;
  // The destination is emptied before the text is read, so text must not point into it.
  destination->clear();
  if (!text) return;
  // The whole text is kept: a display text is never cut to a column's
  // length.
  for (std::size_t i = 0; text[i] && i < maximum; ++i) {
    if (text[i] == u' ') *destination += u'\u00A0';
    else *destination += text[i];
  }
}

// ---------------------------------------------------------------- the writers by kind

void RPHTMLRenderer::RenderObject(RPObjectDef* object) {
  if (!object) return;
  RPHTMLStyle style;
  HTMLStyleInit(&style);
  std::u16string text;
  FillObjectStyle(object, &style, &text, currentRow_, 0, 0);
  RenderObject(object, &style, text.c_str());
}

void RPHTMLRenderer::RenderObject(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  if (!Writer() || !object) return;
  switch (object->kind) {
    case RP_GOB_COLUMN:
      // The query sort line stands in for row 0 of a column in query mode. With a negative current
      // row columns write nothing, while the other kinds are still written.
      if (currentRow_ == 0 && settings_ && settings_->queryModeRendering && instance_ &&
          (instance_->stateFlags & RP_STATE_QUERYMODE) && (instance_->optionFlags & RP_OPTION_QUERYSORT))
        WriteQuerySortColumn(object, style, text);
      else if (currentRow_ >= 0)
        WriteColumn(object, style, text);
      return;
    case RP_GOB_COMPUTE: WriteCompute(object, style, text); return;
    case RP_GOB_TEXT: WriteText(object, style, text); return;
    case RP_GOB_BITMAP: WriteBitmap(object, style, text); return;
    case RP_GOB_BUTTON: WriteButton(object, style, text); return;
    case RP_GOB_GROUPBOX: WriteGroupBox(object, style, text); return;
    case RP_GOB_ELLIPSE: WriteEllipse(object, style, text); return;
    case RP_GOB_LINE: WriteLine(object, style, text); return;
    case RP_GOB_RECTANGLE: WriteRectangle(object, style, text); return;
    case RP_GOB_ROUNDRECTANGLE: WriteRoundRectangle(object, style, text); return;
    case RP_GOB_GRAPH: WriteGraph(object, style, text); return;
    default: return;  // table blobs, crosstabs, nested reports, OLE objects and ink pictures
  }
}

void RPHTMLRenderer::ObjectEvents(sh_stringbuffer* events, RPObjectDef* object, const char16_t* section,
                                  const std::u16string& hook) {
  // args_ is shared by the writers, so it is set up anew for this object before AppendEvents runs.
  // The region and level of the object's band go in after the reset.
  args_.Reset(currentRow_, -1, object->name, 0);
  std::int32_t region = 0, level = -1;
  GetBandRegion(object->band, &region, &level);
  args_.numbers[1] = region;
  args_.numbers[2] = level;
  AppendEvents(events, section, hook, nullptr);
}

void RPHTMLRenderer::WriteCompute(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPComputeDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c) return;
  // For this kind of expression the value is used as a picture's file name. When definitions are
  // shown the text is the expression itself, so it is written as text.
  if (c->expression && c->expression->kind == 42 && !(instance_->stateFlags & RP_STATE_SHOW_DEFINITION)) {
    WriteComputePicture(object, style, text);
    return;
  }
  // A computed field that the page's script recomputes is a read-only box.
  if (s->inputForm && WebReport() && definedObjects_.count(object) && style) {
    // The box size is in characters: a width of 140 with characters 7 wide gives 20. It is 0 when
    // either number is missing, which also avoids a division by zero.
    const std::int32_t size = style->charWidth > 0 && style->width > 0 ? style->width / style->charWidth : 0;
    style->readOnly = 1;
    sh_stringbuffer events{};
    ObjectEvents(&events, object, u"ComputeEvents", u" iscomp=1");
    const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
    const char16_t* more = appended.empty() ? nullptr : appended.c_str();
    const std::u16string name = GetObjectName(object, -1);
    const char16_t* ev = events.length ? events.text : u"";
    const bool layered = OpenLayeredForm(style, false);
    // Up to two character heights, or with no height at all, a one-line input is enough; a taller
    // field becomes a text area.
    if (style->height == -1 || style->height <= 2 * style->charHeight) {
      const std::int32_t readOnly = (instance_->stateFlags & RP_STATE_READONLY) ? 1 : 0;
      w->WriteTextInput(name.c_str(), size, 0, text, ev, style, readOnly, more, nullptr);
    } else {
      w->WriteTextAreaStart(name.c_str(), style->textLines, -1, 1, ev, style, more, nullptr);
      w->WriteText(text, 1, 0);
      w->WriteTextAreaEnd();
    }
    CloseLayeredForm(layered, false);
    sh_stringbuffer_delete(&events);
    return;
  }
  WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
}

void RPHTMLRenderer::WriteComputePicture(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPComputeDef*>(object);
  WritePicture(object, style, text, c->html, c->htmlAppendedHtml);
}

void RPHTMLRenderer::WriteText(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* t = static_cast<RPTextDef*>(object);
  WriteTextElement(object, style, text, t->html, t->htmlValueIsHtml, t->htmlAppendedHtml, 1);
}

void RPHTMLRenderer::WriteBitmap(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* b = static_cast<RPBitmapDef*>(object);
  WritePicture(object, style, text, b->html, b->htmlAppendedHtml);
}

std::u16string RPHTMLRenderer::PictureSource(const std::u16string& file) {
  std::u16string source = file;
  if (report_ && !file.empty()) {
    // A value that the report's web context holds under the file name replaces it. An empty or
    // missing value keeps the name itself.
    char16_t value[1025] = {};
    if (report_->GetWebContextValue(file.c_str(), value, 1024) > 0 && value[0]) source = value;
  }
  for (char16_t& ch : source)
    if (ch == u'\\') ch = u'/';
  return source;
}

void RPHTMLRenderer::WriteImageElement(const char16_t* source, RPHTMLStyle* style, const char16_t* events) {
  RPHTML32* w = Writer();
  // Neither the writer nor the settings are tested here, so the caller must have checked both.
  // Outside Netscape the style alone carries the size; Netscape gets it as height and width of the
  // image, and on a positioned page a span around the image carries the style.
  if (!settings_->isNetscape) {
    w->WriteImage(source, nullptr, -1, -1, events, style, 0);
  } else if (!settings_->positioned) {
    w->WriteImage(source, nullptr, style ? style->height : -1, style ? style->width : -1, events, style, 0);
  } else {
    w->WriteSpanStart(nullptr, style, nullptr, nullptr);
    w->WriteImage(source, nullptr, style ? style->height : -1, style ? style->width : -1, events, nullptr, 0);
    w->WriteSpanEnd();
  }
}

void RPHTMLRenderer::WritePicture(RPObjectDef* object, RPHTMLStyle* style, const char16_t* fileName,
                                  const RPHtmlLinkBlock* link, RPAttrValue* appendedHtml) {
  RPHTML32* w = Writer();
  if (!w || !settings_ || !object) return;
  const bool script = WebReport() && settings_->generateScript;
  sh_stringbuffer events{};
  bool anchor = false;
  // With a link the events go on the anchor, and without one on the image, so a click is not
  // handled twice.
  if (link && link->link) {
    const std::u16string href = LinkHref(link);
    const std::u16string target = attr_text(instance_, link->linkTarget);
    if (script) ObjectEvents(&events, object, u"AnchorEvents", std::u16string());
    const std::u16string appended = attr_text(instance_, appendedHtml);
    w->WriteAnchor(GetObjectName(object, -1).c_str(), href.c_str(), target.empty() ? nullptr : target.c_str(),
                   events.length ? events.text : nullptr, appended.empty() ? nullptr : appended.c_str());
    anchor = true;
  } else if (script) {
    ObjectEvents(&events, object, u"ImgEvents", std::u16string());
  }
  const std::u16string source = PictureSource(fileName ? fileName : u"");
  WriteImageElement(source.c_str(), style, !anchor && events.length ? events.text : nullptr);
  if (anchor) w->WriteAnchorEnd();
  sh_stringbuffer_delete(&events);
}

const char16_t* RPHTMLRenderer::ButtonActionName(std::int32_t action) const {
  struct Action {
    const char16_t* name;
    std::int32_t needs;  // 0 always, 1 button rendering, 2 query-mode rendering
  };
  // The position in this table is the action code: 4 is PageNext and 13 is Update. A new entry
  // belongs at the end, and the upper bound tested below has to grow with it.
  static constexpr Action kActions[] = {
      {nullptr, 0},          {u"Retrieve", 0},    {u"Retrieve", 0},    {u"Cancel", 1},      {u"PageNext", 0},
      {u"PagePrior", 0},     {u"PageFirst", 0},   {u"PageLast", 0},    {u"Sort", 1},        {u"Filter", 1},
      {u"DeleteRow", 0},     {u"AppendRow", 0},   {u"InsertRow", 0},   {u"Update", 0},      {u"SaveRowsAs", 1},
      {u"Print2", 1},        {u"Preview", 1},     {u"Ruler", 1},       {u"QueryModeOn", 2}, {u"QuerySortOn", 2},
      {u"QueryClear", 2}};
  if (action < 1 || action > 20 || !settings_) return nullptr;
  const Action& a = kActions[action];
  // Null tells WriteButton that the page does not offer the action. Without script such a button
  // is then not written at all.
  if (a.needs == 1 && !settings_->buttonRendering) return nullptr;
  if (a.needs == 2 && !settings_->queryModeRendering) return nullptr;
  return a.name;
}

void RPHTMLRenderer::WriteButton(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* b = static_cast<RPButtonDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !b) return;
  if (style && !(b->flags & RP_BUTTON_ENABLED)) style->enabled = 0;
  const std::int32_t action = attr_long(instance_, b->action);
  const std::u16string name = GetObjectName(object, -1);
  // Without the web report there are no action names: an input form gets a reset button for action
  // 3 and a submit button for any other, and a page without a form shows just the text.
  if (!WebReport()) {
    if (!s->inputForm) {
      WriteTextElement(object, style, text, nullptr, nullptr, nullptr, 1);
      return;
    }
    const bool layered = OpenLayeredForm(style, false);
    const char16_t* own = object->name ? object->name : u"";
    if (action == 3) w->WriteResetButton(own, text, style, nullptr);
    else w->WriteSubmitButton(own, text, style, nullptr);
    CloseLayeredForm(layered, false);
    return;
  }
  const char16_t* actionName = ButtonActionName(action);
  if (s->generateScript) {
    const std::u16string picture = attr_text(instance_, b->filename);
    sh_stringbuffer events{};
    args_.Reset(currentRow_, -1, object->name, 0);
    std::int32_t region = 0, level = -1;
    GetBandRegion(object->band, &region, &level);
    args_.numbers[1] = region;
    args_.numbers[2] = level;
    args_.a = actionName ? actionName : u"";
    AppendEvents(&events, u"ButtonEvents", std::u16string(), nullptr);
    if (HookForm()) {
      sh_stringbuffer_appendstring(&events, u" rpaction=\"");
      sh_stringbuffer_appendstring(&events, actionName ? actionName : u"");
      sh_stringbuffer_appendchar(&events, u'"');
    }
    // args_ outlives this call, so the action name is taken out again before another object's
    // events are built.
    args_.a = nullptr;
    sh_stringbuffer label{};
    AppendAcceleratorText(&label, text, false);
    const bool layered = OpenLayeredForm(style, false);
    char16_t url[512] = {};
    // The button's own picture is used unless it asks for the default one and has an action. The
    // default picture takes its file name from the action, such as PageNext.gif.
    if (!actionName || !(b->flags & RP_BUTTON_DEFAULTPICTURE)) {
      if (picture.empty()) {
        w->WriteButtonInput(name.c_str(), label.length ? label.text : u"", events.length ? events.text : nullptr, style,
                            nullptr);
      } else {
        std::u16string source = PictureSource(picture);
        // MakeURL returns 0 when it has filled url. If it fails, the source is left empty and no
        // button is written.
        if (source == picture && s->MakeURL(picture.c_str(), url, 512) == 0) source = url;
        else if (source == picture) source.clear();
        if (!source.empty())
          w->WriteButton(name.c_str(), label.length ? label.text : u"", source.c_str(),
                         events.length ? events.text : nullptr, style, nullptr);
      }
    } else {
      const std::u16string file = std::u16string(actionName) + u".gif";
      if (s->MakeURL(file.c_str(), url, 512) == 0)
        w->WriteButton(name.c_str(), label.length ? label.text : u"", url, events.length ? events.text : nullptr, style,
                       nullptr);
    }
    CloseLayeredForm(layered, false);
    sh_stringbuffer_delete(&label);
    sh_stringbuffer_delete(&events);
    return;
  }
  if (!actionName) return;
  // Without script the button is a link that posts its action back.
  std::u16string href = s->selfLink ? attr_text(instance_, s->selfLink->link) : std::u16string();
  if (href.empty()) href = RP_NO_SELF_LINK;
  // Decides how the arguments join the address. "list" becomes "list?" and the action follows
  // directly, while "list?x=1" gets an ampersand first. Arguments of the link itself come before
  // the action and are followed by an ampersand.
  const bool hadQuery = href.find(u'?') != std::u16string::npos;
  if (!hadQuery) href += u'?';
  sh_stringbuffer b2{};
  if (s->selfLink && s->selfLink->count > 0) {
    WriteURLArguments(&b2, s->selfLink, !hadQuery);
    sh_stringbuffer_appendchar(&b2, u'&');
  } else if (hadQuery) {
    sh_stringbuffer_appendchar(&b2, u'&');
  }
  sh_stringbuffer_appendstring(&b2, s->objectName.c_str());
  sh_stringbuffer_appendstring(&b2, u"_action=");
  w->AppendUrlEscaped(&b2, actionName);
  sh_stringbuffer_appendchar(&b2, u'&');
  sh_stringbuffer_appendstring(&b2, s->objectName.c_str());
  sh_stringbuffer_appendstring(&b2, u"_context=");
  // The page's context travels in the link beside the action, escaped so that its characters
  // cannot end the argument.
  sh_stringbuffer context{};
  WriteContext(&context);
  w->AppendUrlEscaped(&b2, context.length ? context.text : u"");
  sh_stringbuffer_delete(&context);
  href += rpBufferText(&b2);
  sh_stringbuffer_delete(&b2);
  w->WriteAnchor(name.c_str(), href.c_str(), nullptr, nullptr, nullptr);
  w->WriteText(text, 0, 0);
  w->WriteAnchorEnd();
}

void RPHTMLRenderer::WriteLine(RPObjectDef*, RPHTMLStyle* style, const char16_t*) {
  RPHTML32* w = Writer();
  if (!w || !style) return;
  const std::int32_t m = std::max(1, PixelsToOutputY(100));
  if (style->height <= m) {
    w->WriteRule(style);
    return;
  }
  // Browsers cap a rule's height: a tall line is a column of rules.
  const std::int32_t height = style->height, top = style->top;
  const std::int32_t k = height / m;
  style->height = m;
  for (std::int32_t i = 0; i < k; ++i) {
    w->WriteRule(style);
    style->top += m;
  }
  style->height = height - k * m;
  w->WriteRule(style);
  // The loop changed the caller's style, so height and top are put back.
  style->height = height;
  style->top = top;
}

void RPHTMLRenderer::WriteRectangle(RPObjectDef*, RPHTMLStyle* style, const char16_t*) {
  RPHTML32* w = Writer();
  if (!w) return;
  w->WriteDivStart(nullptr, style, nullptr);
  w->WriteDivEnd();
}

void RPHTMLRenderer::WriteGraph(RPObjectDef* object, RPHTMLStyle* style, const char16_t*) {
  RPHTML32* w = Writer();
  RPInstance* r = instance_;
  if (!w || !settings_ || !object || !r || !report_) return;
  // The picture's size in pixels: the report's own for a graph that fills
  // the display, else the object's.
  std::int32_t width = 0, height = 0;
  if (rpGraphFillsClientArea(r, object)) {
    width = r->paintClientWidth;
    height = r->paintClientHeight;
  } else {
    const RPGobGeometry g = rpGobGeometry(object);
    // The size is needed in screen pixels, so the resolution is switched for the two conversions
    // and switched back before anything is written.
    w->RestoreResolution();
    width = g.width ? rpUnitsToPixelsX(r, rpEvalLongAttr(r, g.width)) : 0;
    height = g.height ? rpUnitsToPixelsY(r, rpEvalLongAttr(r, g.height)) : 0;
    w->UseInchResolution();
  }
  const std::u16string source =
      rpStoreGraphPicture(r, object, width, height, currentRow_, settings_->pictureCallback, settings_->pictureContext);
  sh_stringbuffer events{};
  if (settings_->buttonRendering && settings_->generateScript)
    ObjectEvents(&events, object, u"ImgEvents", std::u16string());
  WriteImageElement(source.c_str(), style, events.length ? events.text : nullptr);
  sh_stringbuffer_delete(&events);
  // The graphs may go only now that the picture has been stored. The cast gives null for a missing
  // object or one that is not a graph, and nothing happens then.
  if (graphImages_)
    if (auto* graph = dynamic_cast<IRPGraphObject*>(report_->FindGob(object))) graph->DestroyGraphs(report_, 0);
}

void RPHTMLRenderer::WriteGroupBox(RPObjectDef* object, RPHTMLStyle* style, const char16_t* caption) {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !object || !style) return;
  RPHTMLStyle box = *style, label = *style;
  // Frame and caption are separate elements with different styles, so each copy needs an id of its
  // own instead of the one it inherited.
  box.styleId = sh_get_next_sequence_number();
  label.styleId = sh_get_next_sequence_number();
  const std::u16string text = caption ? caption : u"";
  const std::int32_t px = PixelSize();
  // The caption's size in its font, else its length in average characters.
  kvp::gdi::Size measured{};
  // An empty caption counts as measured with width 0. For other texts a width of 0 means that the
  // measurement is of no use, and the estimate from the character size takes over.
  const bool exact = MeasureText(&label, text.c_str(), &measured) && (text.empty() || measured.cx > 0);
  const std::int32_t captionWidth =
      exact ? measured.cx : static_cast<std::int32_t>(text.size()) * std::max(0, style->charWidth);
  const std::int32_t captionHeight = exact ? measured.cy : std::max(0, style->charHeight) + 2 * px;
  if (s->isIE && s->browserVersion >= 4) {
    if (box.borderStyle == 2) box.borderStyle = -1;
    if (box.borderColor == -1 && box.borderStyle == -1) {
      // The frame is made smaller only when it has neither a colour nor a border style of its own.
      // With px = 1 a box of 200 by 100 becomes 189 by 94, and the room for the caption below is
      // computed from the smaller width.
      if (box.width != -1) box.width = std::max(0, box.width - 11 * px);
      if (box.height != -1) box.height = std::max(0, box.height - 6 * px);
    }
    w->WriteFieldSetStart(nullptr, &box, nullptr);
    // The caption sits in the frame's top edge.
    label.left = label.top = label.height = -1;
    label.absolute = 0;
    label.borderStyle = 0;
    if (box.width != -1) {
      const std::int32_t room = std::max(0, box.width - 12 * px);
      // A caption that is too wide is limited to the room: in a frame 189 wide with px = 1 that is
      // 177. A shorter one has no width set and takes its natural size.
      if (captionWidth > room) {
        label.width = room;
        label.overflow = 2;
      } else {
        label.width = -1;
      }
    }
    w->WriteLegendStart(nullptr, &label, nullptr);
    w->WriteText(text.c_str(), 0, 0);
    w->WriteLegendEnd();
    w->WriteFieldSetEnd();
    return;
  }
  // The frame starts at half the caption's height, so that its top line runs behind the middle of
  // the text. The height shrinks by the same amount and the lower edge stays: with a caption 16
  // high, top 40 and height 100 become 48 and 92, and both end at 140.
  if (box.top != -1) box.top += captionHeight / 2;
  if (box.height != -1) box.height = std::max(0, box.height - captionHeight / 2);
  w->WriteDivStart(nullptr, &box, nullptr);
  w->WriteDivEnd();
  if (label.left != -1) label.left += 9 * px;
  label.height = captionHeight;
  label.borderStyle = 0;
  if (box.width != -1) {
    // The caption starts 9 pixels inside the frame, so that much is taken off the width it may
    // fill; a longer text does not run past the right edge.
    label.width = std::max(0, std::min(captionWidth, box.width - 9 * px));
    label.overflow = 2;
  }
  // The caption is written after the frame, so that it lies on top of the frame's line.
  w->WriteSpanStart(nullptr, &label, nullptr, nullptr);
  w->WriteText(text.c_str(), 0, 0);
  w->WriteSpanEnd();
}

// The paint service's drawing of whole objects for the paint visitor:
// background fills of objects, bands and the summary, rotated text, the
// parts of a group box, the display text of column values, pictures, and
// the objects of one detail row.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/controls/editmask/editmask.h"
#include "base/fill/osfill.h"
#include "base/format/shformat.h"
#include "base/image/osimage.h"
#include "base/render/drawtext.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// Bit tested in a colour value to suppress the solid fill; it lies above the 24 colour bits, so
// the mask 0xFFFFFF removes it before a brush is made.
constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::int16_t kGroupBoxKind = 14;
constexpr std::uint32_t kWebFormat = 0x4000000u;  // column edit flags

// A null attribute means the definition does not state it, so the caller's default is used and
// nothing is evaluated.
std::int32_t eval_or(RPInstance* r, RPAttrValue* a, std::int32_t missing) {
  return a ? rpEvalLongAttr(r, a) : missing;
}

// Inverted edges count as empty as well as zero extents, so a rectangle with right 10 and left 12
// is not drawn.
bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The fill description of a background's brush part.
OS_FILL fill_of(const RPBackgroundBlock& b) {
  OS_FILL f{};
  // A mode outside 1 to 6 falls back to 0, the plain colour. A stored 7 thus takes the
  // plain-colour test in FillBackground and does not reach the fill library as an unknown mode.
  f.brushmode = b.brushMode >= 1 && b.brushMode <= 6 ? b.brushMode : 0;
  f.color = b.color;
  f.transparency = b.transparency;
  f.gradientColor = b.gradientColor;
  f.gradientTransparency = b.gradientTransparency;
  f.gradientAngle = b.gradientAngle;
  f.repetitionMode = b.gradientRepetitionMode;
  f.repetitionCount = b.gradientRepetitionCount;
  f.repetitionLength = b.gradientRepetitionLength;
  f.gradientFocus = b.gradientFocus;
  f.gradientScale = b.gradientScale;
  f.gradientSpread = b.gradientSpread;
  f.pictureFile = b.pictureFile;
  f.pictureMode = b.pictureMode;
  f.pictureScaleX = b.pictureScaleX;
  f.pictureScaleY = b.pictureScaleY;
  f.pictureClipLeft = b.pictureClipLeft;
  f.pictureClipRight = b.pictureClipRight;
  f.pictureClipTop = b.pictureClipTop;
  f.pictureClipBottom = b.pictureClipBottom;
  f.pictureBlur = b.pictureBlur;
  f.pictureTransparency = b.pictureTransparency;
  // Only the pointer is passed on; the fill description makes no copy of the image, so the block's
  // image must stay alive until the fill is done.
  f.picture = static_cast<OS_IMAGE*>(b.image);
  return f;
}

// The brush part of twelve attribute values (brush mode to gradient
// spread); repetition length, gradient scale and spread are 100 when
// missing.
RPBackgroundBlock eval_brush(RPInstance* r, RPAttrValue* const* v) {
  RPBackgroundBlock b{};
  // Without an attribute array the whole block stays zero, including the three values that
  // otherwise default to 100.
  if (!v) return b;
  b.brushMode = static_cast<std::int16_t>(eval_or(r, v[0], 0));
  b.color = eval_or(r, v[1], 0);
  b.transparency = static_cast<std::int16_t>(eval_or(r, v[2], 0));
  b.gradientColor = eval_or(r, v[3], 0);
  b.gradientTransparency = static_cast<std::int16_t>(eval_or(r, v[4], 0));
  b.gradientAngle = static_cast<std::int16_t>(eval_or(r, v[5], 0));
  b.gradientRepetitionMode = static_cast<std::int16_t>(eval_or(r, v[6], 0));
  b.gradientRepetitionCount = eval_or(r, v[7], 0);
  b.gradientRepetitionLength = eval_or(r, v[8], 100);
  b.gradientFocus = static_cast<std::int16_t>(eval_or(r, v[9], 0));
  b.gradientScale = static_cast<std::int16_t>(eval_or(r, v[10], 100));
  b.gradientSpread = static_cast<std::int16_t>(eval_or(r, v[11], 100));
  return b;
}

// Band colours while printing and in print preview, each by its own
// switch. Inside the report that encloses it a nested report (which
// carries the printer-metrics state on every device) paints them only when
// its object shows its background.
bool background_allowed(RPInstance* r) {
  // For a nested report this answer is final, and the printing and preview switches below are not
  // consulted.
  if (rpIsNestedInstance(r)) return rpInstanceServices().ShowsNestedBackground(r);
  // The two tests are independent: an instance that has both state bits set needs both display
  // switches on.
  if ((r->stateFlags & RP_STATE_PRINTING) && !(r->displayFlags & RP_DISPLAY_PRINT_BACKGROUND)) return false;
  if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && !(r->displayFlags & RP_DISPLAY_PREVIEW_BACKGROUND)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- backgrounds

bool RPPaintService::NeedsFill(const RPBackgroundBlock& b) {
  // Uses the same conversion as FillBackground, so both see the same limited brush mode. It covers
  // only the brush test: FillBackground also paints a rotated plain colour, for which this can
  // still answer false.
  OS_FILL f = fill_of(b);
  return osRequiresFillBrush(&f) != 0;
}

std::int32_t RPPaintService::FillBackground(const RPBackgroundBlock& b, kvp::HDC dc, const Rect& rect, double a,
                                            double angle2, double c) {
  RPInstance* r = instance();
  // Zero means nothing was painted. The band and summary fills rely on this to decide whether to
  // lay down a solid colour themselves.
  if (!r || !dc || is_empty(rect)) return 0;
  OS_FILL f = fill_of(b);
  const bool plainColour = f.brushmode == 0 && f.transparency <= 0;
  // A plain opaque colour needs no fill brush, so with no rotation it is left to the caller's
  // solid fill. It is drawn here only when the angle a differs from zero by more than 0.000001 and
  // the colour lacks the transparent bit.
  const bool draw = osRequiresFillBrush(&f) != 0 ||
                    (plainColour && !(static_cast<std::uint32_t>(f.color) & kTransparent) && std::fabs(a) > 0.000001);
  if (!draw) return 0;
  // Converting 100 units and dividing keeps two decimals of the scale: if 100 units make 137
  // pixels the factor is 1.37.
  const float unitsX = static_cast<float>(rpUnitsToPixelsX(r, 100)) / 100.0f;
  const float unitsY = static_cast<float>(rpUnitsToPixelsY(r, 100)) / 100.0f;
  osFillBrushWithRotate(dc, &f, &rect, OSFILL_SHAPE_RECT, unitsX, unitsY, 0, 0, a, angle2, c);
  return 1;
}

void RPPaintService::SetObjectBackground(const RPObjectBackground* background, RPPaintContext* c, const Rect* rect) {
  RPInstance* r = instance();
  if (!r || !background) return;
  const RPBackgroundBlock b = eval_brush(r, background->values);
  // An object that states no background at all lets what lies under it
  // show (never a black box).
  const bool unstated = !background->mode && !background->values[1];
  const auto mode = static_cast<std::int16_t>(unstated ? 1 : eval_or(r, background->mode, 0));
  // Callers may pass their own paint context; null selects the service's current one. No rotation
  // is applied to an object's background.
  SetBackgroundWithMode(mode, b, c ? c : context, rect, 0, 0, 0);
}

std::int32_t RPPaintService::FillBackgroundInRegion(const RPBackgroundBlock& b, kvp::HDC dc, kvp::HRGN region) {
  if (!dc || !region) return 0;
  Rect box{};
  // The fill is laid over the region's bounding box and trimmed by the clip, so a gradient runs
  // once across the whole box even when the region is made of several pieces.
  gdi::get_rgn_box(region, &box);
  if (is_empty(box)) return 0;
  const int saved = gdi::save_dc(dc);
  // RGN_AND narrows the clip already in force, so the fill cannot spill outside it. The save and
  // restore around it are needed because later drawing on the same device context would otherwise
  // stay confined to this region.
  gdi::ext_select_clip_rgn(dc, region, kvp::RGN_AND);
  const std::int32_t painted = FillBackground(b, dc, box, 0, 0, 0);
  gdi::restore_dc(dc, saved);
  return painted;
}

void RPPaintService::FillBandBackground(RPBand* band, bool highlighted) {
  RPPaintContext* c = context;
  if (!c || !band || !band->definition) return;
  RPBandDef* d = band->definition;
  // The right pane uses its own clip region when the band has one and otherwise shares the left
  // one. A null region is passed on and ends the call there.
  FillBandBackgroundIn(band, static_cast<kvp::HRGN>(c->rightPane && d->clipRight ? d->clipRight : d->clip),
                       highlighted);
}

void RPPaintService::FillBandBackgroundIn(RPBand* band, kvp::HRGN region, bool highlighted) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !band || !band->definition || !background_allowed(r)) return;
  RPBandDef* d = band->definition;
  if (!region) return;
  const bool preview = Preview();
  RPBackgroundBlock b = eval_brush(r, d->backgroundValues);
  // The highlight replaces the whole block, so no gradient or picture of the band survives under
  // the selection colour. A preview ignores the highlight and shows the band's own background.
  if (highlighted && !preview) {
    b = RPBackgroundBlock{};
    b.color = static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
  } else if (!d->backgroundValues[1]) {
    return;
  }
  const auto color = static_cast<std::uint32_t>(b.color);
  Rect box{};
  gdi::get_rgn_box(region, &box);
  // A region scrolled partly above the client area is cut at 0: a box from -20 to 60 becomes 0 to
  // 60, and a gradient then starts at the visible edge.
  box.top = std::max(box.top, 0);
  // A previewed page's band spans the page's printable width, however
  // wide the window that shows it.
  if (preview && !rpIsNestedInstance(r)) {
    box.left = std::min(box.left, 0);
    box.right = std::max(box.right, rpUsableClientWidth(r));
  }
  bool painted = false;
  // Outside a preview a highlighted band skips the brush fill, because its block holds just a
  // plain colour, and goes straight to the solid fill.
  if (!highlighted || preview) painted = FillBackground(b, c->dc, box, 0, 0, 0) != 0;
  // The solid colour is the fallback for a fill that drew nothing. Running it after a successful
  // fill would cover the gradient or picture, and the transparent bit forbids it altogether.
  if (painted || (color & kTransparent)) return;
  // The stored value is first resolved to a real colour, then cut to its 24 colour bits for GDI.
  // The brush belongs to this method and is deleted once used.
  kvp::HBRUSH brush = gdi::create_solid_brush(rpResolveColor(color) & 0xFFFFFF);
  gdi::fill_rgn(c->dc, region, brush);
  gdi::delete_object(brush);
}

void RPPaintService::FillSummaryBackground() {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !r->summary || !background_allowed(r)) return;
  RPBandDef* d = r->summary;
  RPBackgroundBlock b = eval_brush(r, d->backgroundValues);
  // Either a colour or a brush mode is enough to go on. With only a brush mode the colour
  // evaluates to 0.
  if (!d->backgroundValues[1] && b.brushMode < 1) return;
  const auto color = static_cast<std::uint32_t>(b.color);
  // A transparent colour ends the call only when no brush mode is set, since a gradient or picture
  // may still have to be drawn.
  if ((color & kTransparent) && b.brushMode < 1) return;
  const std::int32_t split = rpSplitPosition(r);
  // The summary is painted one pane at a time. The left pane covers 0 to the split; the right pane
  // starts just past the split bar: with a split at 200 and a frame width of 4, at 200 + 4 * 5 / 4
  // - 1 = 204. A split of 0 or less means one pane over the full client width.
  const std::int32_t left =
      c->rightPane && split > 0 ? split + gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4 - 1 : 0;
  const std::int32_t right = c->rightPane || split <= 0 ? r->paintClientWidth : split;
  // The region reaches one pixel above and below the band, so a band from 40 to 60 is filled from
  // 39 to 61.
  kvp::HRGN region = gdi::create_rect_rgn(left, d->rect[1] - 1, right, d->rect[3] + 1);
  if (!FillBackgroundInRegion(b, c->dc, region) && !(color & kTransparent)) {
    kvp::HBRUSH brush = gdi::create_solid_brush(rpResolveColor(color) & 0xFFFFFF);
    gdi::fill_rgn(c->dc, region, brush);
    gdi::delete_object(brush);
  }
  // The region is created here and serves both kinds of fill, so it is deleted only after the
  // second.
  gdi::delete_object(region);
}

// ---------------------------------------------------------------- text

void RPPaintService::DrawRotatedText(const char16_t* text, Rect* rect, const gdi::LogFont& font,
                                     std::uint32_t escapement) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !text || !rect) return;
  // The drawing call takes a pointer it could write through, so it gets a copy and the caller's
  // font stays as it was.
  gdi::LogFont copy = font;
  // In reference mode the text is measured on the reference device but still drawn on the paint
  // device, so its layout follows the reference device's metrics.
  const kvp::HDC measure = (r->paintFlags & RP_PAINT_REFERENCE) && c->referenceDC ? c->referenceDC : c->dc;
  shDrawText(c->dc, text, rect, &copy, rpGetEscapementMode(escapement), measure);
}

void RPPaintService::LayoutGroupBox(RPGob* object, Rect* rect, Rect* text, Rect* gap, Rect* frame, Rect* interior) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  // The kind test must come before the cast to the group box definition. On this early return none
  // of the output rectangles is written.
  if (!r || !c || !c->dc || !object || !rect || !object->definition ||
      object->definition->kind != kGroupBoxKind)
    return;
  auto* d = static_cast<RPGroupBoxDef*>(object->definition);
  // The border's thickness and the margin, scaled to the device.
  const std::int32_t style = eval_or(r, d->border, 0);
  Rect border{};
  GetBorderThickness(style, &border, nullptr);
  // A themed box on screen has a border of one pixel on each side whatever its style; in print the
  // style's own thickness stays.
  if (themed && !Printing()) border = {1, 1, 1, 1};
  gdi::Size margin{8, 8};
  GetBorderThickness(style, nullptr, &margin);
  const std::int32_t m = margin.cx;
  // The outer rectangle is kept because the caller's one is shrunk to the inside of the border
  // next, while caption and frame are placed from the outer edges.
  const Rect object_rect = *rect;
  *rect = {object_rect.left + border.left, object_rect.top + border.top, object_rect.right - border.right,
           object_rect.bottom - border.bottom};

  // The font has to be selected before the metrics are read, because both the text height and the
  // caption width come from the selected font.
  if (d->font) SelectFont(d->font, c, 0, 0);
  const kvp::HDC dc = (r->paintFlags & RP_PAINT_REFERENCE) && c->referenceDC ? c->referenceDC : c->dc;
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  const char16_t* caption = d->text ? rpEvalStringAttr(r, d->text) : nullptr;
  const std::u16string label = caption ? caption : u"";
  gdi::Size extent{};
  if (!label.empty()) gdi::get_text_extent_point32(dc, label.c_str(), static_cast<int>(label.size()), &extent);
  std::int32_t width = extent.cx;
  // The ampersand marks the access key and is not drawn itself, so one average character is taken
  // off, once however many there are. A very short caption could go below zero, hence the limit
  // further down.
  if (label.find(u'&') != std::u16string::npos) width -= tm.tmAveCharWidth;
  if (ZoomFactor() > 1.0) width += tm.tmAveCharWidth / 2;
  width = std::max(width, 0);
  Rect t{};
  t.top = object_rect.top;
  t.bottom = object_rect.top + tm.tmHeight;
  // The caption sits one margin in from the left, or from the right for right-to-left objects.
  // With a margin of 8 and a width of 50, a box starting at 10 gives 18 to 72; a right-to-left box
  // ending at 200 gives 138 to 192.
  if (d->flags & RP_GOB_RIGHTTOLEFT) {
    t.right = object_rect.right - m;
    t.left = t.right - width - m / 2;
  } else {
    t.left = object_rect.left + m;
    t.right = t.left + width + m / 2;
  }
  // A caption wider than the box is cut at the box's edges, so the gap derived from it cannot
  // leave the frame.
  t.left = std::max(t.left, object_rect.left);
  t.right = std::min(t.right, object_rect.right);
  if (text) *text = t;
  // The gap is slightly narrower than the caption rectangle: a margin of 8 takes 4 - 2 = 2 pixels
  // off each side, so 18 to 72 becomes 20 to 70.
  if (gap) *gap = {t.left + (m / 2 - m / 4), t.top, t.right - (m / 2 - m / 4), t.bottom};
  // The top line of the frame runs through the middle of the caption: a box at 100 with text 16
  // high has its line at 108.
  const std::int32_t line = object_rect.top + tm.tmHeight / 2;
  if (frame) *frame = {object_rect.left, line, object_rect.right, object_rect.bottom};
  // The interior begins at the lower of the inner border edge and the frame line, so its fill does
  // not show above the frame.
  if (interior) *interior = {rect->left, std::max(rect->top, line), rect->right, rect->bottom};
}

std::int32_t RPPaintService::FormatValueText(RPGob* object, const void* value, std::int32_t* result, char16_t* buffer,
                                             std::int32_t capacity) {
  RPInstance* r = instance();
  // The result and the buffer are reset before the checks that can fail, so a caller with a usable
  // buffer gets an empty string on those returns. The return value is 1 only when some text was
  // produced.
  if (result) *result = 0;
  if (!buffer || capacity < 1) return 0;
  buffer[0] = 0;
  if (!r || !object || !object->definition || object->definition->kind != RP_GOB_COLUMN || !r->dataTable) return 0;
  auto* d = static_cast<RPColumnDef*>(object->definition);
  RPDataTable* t = r->dataTable;
  if (!t->IsValidColumn(d->column)) return 0;
  const std::uint8_t type = t->columns[d->column].type;
  const char16_t* evaluated = d->format ? rpEvalStringAttr(r, d->format) : nullptr;
  const std::u16string format = evaluated ? evaluated : u"";
  std::u16string lower = format;
  // Only ASCII letters are lowered, and only for the comparison with [general]; the formatters
  // receive the format in its original case.
  for (char16_t& ch : lower)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  const bool general = format.empty() || lower == u"[general]";
  // The capacity counts characters including the terminator, so one place is held back.
  const int room = capacity - 1;

  // A web column whose format is empty or [general] does not enter here; it goes through the
  // edit-mask formatter with an empty mask.
  if ((d->editStyle & kWebFormat) && !general) {
    // The web formatters by data type, with the report's locale.
    const int request = value ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL;
    // If compiling yields nothing, the raw format text is used as the mask. The string formatter
    // below takes the raw format in either case.
    char16_t* compiled = rpCompileWebFormat(r, format.c_str(), type, 0);
    const char16_t* mask = compiled ? compiled : format.c_str();
    int answer = 0;
    switch (type) {
      case RP_TYPE_CHAR:
      case RP_TYPE_TIMESTAMP:
        answer = shformatString(buffer, room, format.c_str(), value ? static_cast<const char16_t*>(value) : u"",
                                request);
        break;
      case RP_TYPE_NUMBER: {
        double v = 0;
        // The value arrives as an untyped pointer, so it is copied bytewise, which needs no
        // alignment. A null value leaves zero, and the null request tells the formatter so.
        if (value) std::memcpy(&v, value, 8);
        answer = shformatDoubleWeb(buffer, room, mask, v, request, nullptr);
        break;
      }
      case RP_TYPE_DATETIME:
      case RP_TYPE_DATE:
      case RP_TYPE_TIME: {
        SHTime v{};
        if (value) std::memcpy(&v, value, sizeof v);
        answer = shformatDateTimeWeb(buffer, room, mask, &v, request, nullptr);
        break;
      }
      case RP_TYPE_DECIMAL: {
        SHDEC v{};
        if (value) std::memcpy(&v, value, sizeof v);
        answer = shformatDecimalWeb(buffer, room, mask, &v, request, nullptr);
        break;
      }
      case RP_TYPE_REAL: {
        float v = 0;
        if (value) std::memcpy(&v, value, 4);
        answer = shformatRealWeb(buffer, room, mask, &v, request, nullptr);
        break;
      }
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        std::int32_t bits = 0;
        if (value) std::memcpy(&bits, value, 4);
        double v = bits;
        // An unsigned value above 2147483647 reads as negative in 32 signed bits; adding 2 to the
        // power 32 restores it, so -1 becomes 4294967295.
        if (type == RP_TYPE_ULONG && bits < 0) v += 4294967296.0;
        answer = shformatDoubleWeb(buffer, room, mask, v, request, nullptr);
        break;
      }
      default:
        break;
    }
    // The mask may point into the compiled format, so this is freed only after the formatter has
    // run.
    if (compiled) kvstg_fee(r->storage, compiled);
    // Only the web path reports a formatter answer; through the edit-mask path the caller's result
    // stays 0.
    if (result) *result = answer;
    return buffer[0] ? 1 : 0;
  }

  // Through the edit-mask formatter.
  std::int32_t kind = EMC_TYPE_STRING;
  switch (type) {
    case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: kind = EMC_TYPE_NUMERIC; break;
    case RP_TYPE_DECIMAL: kind = EMC_TYPE_DECIMAL; break;
    case RP_TYPE_DATE: kind = EMC_TYPE_DATE; break;
    case RP_TYPE_DATETIME: kind = EMC_TYPE_DATETIME; break;
    case RP_TYPE_TIME: kind = EMC_TYPE_TIME; break;
    default: break;
  }
  std::u16string mask = general ? std::u16string() : format;
  // A column with the edit-mask style takes the mask of its style record in place of the display
  // format, even if that mask evaluates to nothing. The web flag is excluded, so a web column with
  // a general format keeps the empty mask.
  if (!(d->editStyle & kWebFormat) && (d->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_EDITMASK && d->styleRecord) {
    auto* em = static_cast<RPEditMaskRecord*>(d->styleRecord);
    const std::int32_t saved = r->evaluationRow;
    // A mask given as an expression has to be evaluated for the table's current row. The previous
    // row is put back at once, since the painting of the other objects depends on it.
    if (em->mask && em->mask->expr) r->evaluationRow = t->currentRow;
    const char16_t* m = em->mask ? rpEvalStringAttr(r, em->mask) : nullptr;
    r->evaluationRow = saved;
    mask = m ? m : u"";
  }
  double number = 0;
  const void* item = value;
  // Long, unsigned long and real values share the numeric mask type with doubles, so they are
  // widened to a double first. The item then points at the local number, which has to live until
  // the formatter returns.
  if (value && (type == RP_TYPE_LONG || type == RP_TYPE_ULONG || type == RP_TYPE_REAL)) {
    if (type == RP_TYPE_REAL) {
      float f = 0;
      std::memcpy(&f, value, 4);
      number = f;
    } else {
      std::int32_t bits = 0;
      std::memcpy(&bits, value, 4);
      number = bits;
      if (type == RP_TYPE_ULONG && bits < 0) number += 4294967296.0;
    }
    item = &number;
  }
  EMCCreateInfo info{};
  info.context = r->storage;
  info.pool = r->pool;
  info.mask = mask.c_str();
  info.maskType = kind;
  const std::uint32_t flags = d->editStyle;
  // Moves single edit-style bits to the formatter's own flag positions; a style with 0x40000000
  // and 0x8000000 gives 1 + 8 = 9. The bit 0x4000000 between them is the web flag and has no
  // counterpart here.
  if (flags & 0x40000000u) info.flags |= 1;
  if (flags & 0x20000000u) info.flags |= 2;
  if (flags & 0x10000000u) info.flags |= 4;
  if (flags & 0x8000000u) info.flags |= 8;
  if (flags & 0x2000000u) info.flags |= 32;
  KVEFormatResult* formatted = KVE_FmtFormatData_NoWinHandle(nullptr, item, &info);
  if (!formatted) return 0;
  if (formatted->text) {
    // Longer text is cut and still terminated: with a capacity of 4, "12345" arrives as "123".
    std::int32_t i = 0;
    for (; formatted->text[i] && i < room; ++i) buffer[i] = formatted->text[i];
    buffer[i] = 0;
  }
  // The context is destroyed only after the text has been copied out of the result.
  if (formatted->context) KVE_DestroyEMC(formatted->context);
  return buffer[0] ? 1 : 0;
}

// ---------------------------------------------------------------- pictures

void RPPaintService::DrawPicture(std::int32_t row, RPGob* object, const char16_t* file) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !object || !object->definition || !file || !file[0]) return;
  RPObjectDef* d = object->definition;
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int16_t pane = c->rightPane ? 1 : 0;
  // The sliding position is worked out first in report coordinates and only then converted to the
  // client area, for the pane being painted and, vertically, for the object's band.
  const std::int32_t x = rpToClientX(r, rpSlideObjectX(r, d, g.x, row), pane);
  const std::int32_t y = rpToClientY(r, rpSlideObjectY(r, d, g.y, row), d->band);
  // The height's sign is dropped, so a height of -40 pixels still gives a rectangle reaching 40
  // down from y.
  const Rect rect{x, y, x + rpLongAttrToPixels(r, g.width), y + std::abs(rpLongAttrToPixels(r, g.height))};
  // Pictures outside the area being painted are skipped before an image is created for them; in
  // reference mode this test is not applied.
  if (!(r->paintFlags & RP_PAINT_REFERENCE) && c->paintClip && !gdi::rect_in_region(c->paintClip, &rect)) return;

  // A null image with 0 as last argument only looks the object and row up. Reusing the table's
  // image lets an animation carry on from its present frame.
  const std::int32_t known = FindAnimatedImage(d, row, nullptr, 0);
  OS_IMAGE* image = known >= 0 ? static_cast<OS_IMAGE*>(r->animatedImages[known].image) : nullptr;
  if (!image) image = CreateImage(file, rect.right - rect.left, rect.bottom - rect.top, nullptr, 0, 0);
  if (!image) return;
  // True from DrawImage means the animation table now holds the image, so it must not be
  // destroyed. False for a picture without a table entry leaves ownership here.
  if (!DrawImage(d, row, image, rect) && known < 0) osImageDestroy(image);
}

OS_IMAGE* RPPaintService::CreateImage(const char16_t* file, std::int32_t width, std::int32_t height,
                                      const std::uint32_t* transparent, std::int32_t page, std::int32_t rotation) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  // The caller owns the image returned and must either destroy it or leave it to the animation
  // table; null means there is nothing to draw.
  if (!r || !c || !c->dc || !file || !file[0]) return nullptr;
  OS_IMAGE_PARMS p{};
  p.context = r->storage;
  p.pool = r->pool;
  kvp::HDC screen = nullptr;
  const bool mirrored = (r->optionFlags & 0x800u) && (r->processing == 8 || r->processing == 9);
  // Here the image is created against the screen's device context instead of the paint device.
  // That context is borrowed and has to be released after the creation call.
  if (mirrored) screen = gdi::get_dc(nullptr);
  p.hdc = screen ? screen : c->dc;
  // While printing the host may give the picture's place.
  char16_t place[1024];
  // The host's answer counts only when printing and when it is not empty; otherwise the given file
  // name is used. The name may point into the local buffer, which lives until the image is
  // created.
  p.name = Printing() && owner && owner->GetWebContextValue(file, place, 1024) && place[0] ? place : file;
  p.managerName = u"imgman2";
  // A transparent colour sets the top flag bit in addition, and the colour field is filled in only
  // in that case.
  p.flags = transparent ? 0x86000000u : 0x6000000u;
  if (transparent) p.colour = rpResolveColor(*transparent);
  p.width = width;
  p.height = height;
  p.valueA = page;
  p.valueB = rotation;
  OS_IMAGE* image = osImageCreate(&p);
  if (screen) gdi::release_dc(nullptr, screen);
  return image;
}

bool RPPaintService::DrawImage(RPObjectDef* d, std::int32_t row, OS_IMAGE* image, const Rect& rect) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !image) return false;
  // Printing draws a single still picture and leaves the animation table alone, so the image
  // remains the caller's.
  if (Printing()) {
    osImagePrint(image, c->dc, rect.left, rect.top);
    return false;
  }
  std::int32_t delay = 0;
  // Both calls must succeed for the picture to count as an animation; a still picture goes to the
  // plain draw at the end.
  if (osAnimatedPictureReset(image) && osAnimatedPictureTimer(image, &delay)) {
    // An animation stays alive in the table and moves on a frame.
    std::int32_t index = FindAnimatedImage(d, row, nullptr, 0);
    // Passing the image with 1 enters it in the table. If no entry can be had, the index stays
    // negative and the picture is drawn as a still one.
    if (index < 0) index = FindAnimatedImage(d, row, image, 1);
    if (index >= 0) {
      if (OS_IMAGE* next = osAnimatedPictureNext(image)) image = next;
      // The next frame may come back as a different pointer, so the table must store it; otherwise
      // the next paint would start from the old one.
      r->animatedImages[index].image = image;
      // The delay is read again because it was first taken before the move to the next frame.
      osAnimatedPictureTimer(image, &delay);
      r->animatedImages[index].delay = delay;
      // The frame is drawn to the report's window, not through the paint device context.
      osAnimatedPictureDraw(image, static_cast<kvp::HWND>(r->window), rect.left, rect.top);
      return true;
    }
  }
  osImageDraw(image, c->dc, rect.left, rect.top);
  return false;
}

// ---------------------------------------------------------------- detail rows

namespace {

// Whether the object is one of the instance's sparse list: the list marks
// its objects with the same bit as objects shown only in query mode, and a
// sparse object is painted outside query mode too.
bool in_sparse_list(const RPInstance* r, const RPObjectDef* d) {
  const auto* const* listed = static_cast<RPObjectDef* const*>(r->sparseArray);
  // A null list holds nothing, whatever the count says.
  for (std::int16_t i = 0; listed && i < r->sparseCount; ++i)
    if (listed[i] == d) return true;
  return false;
}

}  // namespace

std::int32_t RPPaintService::PaintDetailRowObjects(RPBand* band, std::int32_t row) {
  RPInstance* r = instance();
  if (!r || !band || !band->definition) return 0;
  RPSlidingObject sliding(r);
  // The sliding pass is opened before the first object and closed after the loop only if this call
  // opened it.
  const bool started = sliding.MarkBandPass(band->definition, true) != 0;
  std::int32_t stop = 0;
  for (RPGob* o = band->first; o && !stop; o = o->next) {
    RPObjectDef* d = o->definition;
    if (!d) continue;
    // A marked object outside query mode is painted only if the sparse list names it.
    if ((d->flags & RP_OBJECT_SPARSE) && !(r->stateFlags & RP_STATE_QUERYMODE) && !in_sparse_list(r, d)) continue;
    // A value that repeats the row above (tblSameAsPrevious) is not drawn again.
    if ((d->flags & RP_OBJECT_SUPPRESSED) && in_sparse_list(r, d)) continue;
    // The painting row; a column adds its own row in the detail, a label
    // cell's computed field the row of its cell.
    r->evaluationRow = row;
    // Label cells number from 1, so in a label report cell 3 painted from row 5 evaluates row 5 +
    // 3 - 1 = 7. Cells past the last primary row are left out, as on a partly filled last sheet.
    if (d->kind == RP_GOB_COMPUTE && (d->flags & RP_GOB_STYLE_OWN) && d->runtime && r->processing == RP_STYLE_LABEL) {
      r->evaluationRow = row + d->runtime->number - 1;
      if (r->evaluationRow >= rpPrimaryRowCount(r)) continue;
    }
    // Evaluated after the row is set, because the expression may depend on it. An object without
    // this attribute counts as visible.
    if (d->visible && rpEvalLongAttr(r, d->visible) == 0) continue;
    // Handling messages between objects lets a cancel take effect, but it can also close the
    // report. The instance must therefore be looked up among the live ones before the next access
    // to it.
    if (Printing() && PumpMessagesWhilePrinting()) {
      // The instance may be gone: nothing of it is touched again.
      if (!rpLiveContains(r)) return 1;
      stop = 1;
      break;
    }
    // Objects that only the first newspaper column shows.
    if (newspaperColumn > 1 && (d->flags & RP_GOB_HIDESNAKED)) continue;
    // The object calls back the method of this visitor that suits its class. That method may
    // change the evaluation row, so the row is set again afterwards.
    o->Accept(this);
    r->evaluationRow = row;
  }
  if (started) sliding.MarkBandPass(band->definition, false);
  // A result of 1 tells the caller that printing was stopped and no further rows should follow.
  return stop;
}

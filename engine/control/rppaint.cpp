/*
 * Turns report definitions into drawing on a device context: fonts, pens, brushes, backgrounds,
 * band rectangles, borders and the current-row mark. The selecting methods evaluate a definition's
 * values, look for an equal entry in the instance's caches, create the GDI handle on first need
 * and select it, while the paint context remembers what is current so that repeats can be skipped.
 * Cache entries stay in the instance's pool when their handles are released, and a later selection
 * makes the handle again. SetClientSize must run before CreateBandRegions, because the regions are
 * cut from the rectangles it stores.
 */
#include "engine/control/rppaint.h"
#include "engine/control/rpinkpic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rprender.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/profile/profile.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// Flag bit of a background colour that asks for no opaque background; it is tested on the raw
// value, ahead of rpResolveColor.
constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::int16_t kGroupBoxKind = 14;

// "DetailPos" of section "kv", read once per process.
std::int32_t g_detailPos = -1;
// A negative cached value means not read yet, so a negative profile entry would be read again on
// each call.
std::int32_t detail_pos() {
  if (g_detailPos < 0) g_detailPos = static_cast<std::int32_t>(kvp::profile::get_profile_int(u"kv", u"DetailPos", 0));
  return g_detailPos;
}

// Values backed by an expression can change between evaluations, so the selecting methods keep a
// block marked as changed while it holds one.
bool is_expression(const RPAttrValue* a) { return a && a->expr; }

// A missing attribute counts as 0 and is then handled exactly like an explicit 0.
std::int32_t eval_long(RPInstance* r, RPAttrValue* a) { return a ? rpEvalLongAttr(r, a) : 0; }

// No constructor runs: the entry is just zeroed bytes, so T must be valid in that state. The
// zeroing also gives append() the null next pointer it needs. Null comes back when the pool has no
// memory.
template <typename T>
T* pool_new(RPInstance* r) {
  auto* p = static_cast<T*>(kvstg_alc(r->storage, sizeof(T), r->pool));
  if (p) std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

// Walks the links themselves rather than the nodes, so an empty list needs no special case: the
// entry then lands in head. The entry's own next must be null or the list would run on into
// whatever it points to.
template <typename T>
void append(T*& head, T* entry) {
  T** at = &head;
  while (*at) at = &(*at)->next;
  *at = entry;
}

// Decides which font slot is used; a null context is never taken for a printer.
bool is_printer(kvp::HDC dc) {
  const int t = gdi::get_device_caps(dc, kvp::TECHNOLOGY);
  return dc && (t == kvp::DT_RASPRINTER || t == kvp::DT_PLOTTER);
}

// Right and bottom are exclusive, as in GDI, and an empty or inverted rectangle draws nothing,
// which lets callers pass degenerate border strips. The top byte of the colour is masked off
// because it may hold flags.
void fill(kvp::HDC dc, const Rect& r, std::uint32_t color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  kvp::HBRUSH b = gdi::create_solid_brush(color & 0xFFFFFF);
  gdi::fill_rect(dc, &r, b);
  gdi::delete_object(b);
}

std::int32_t channel(std::uint32_t c, int shift) { return static_cast<std::int32_t>((c >> shift) & 0xFF); }

// The colour of frame i of n between two colours: equal steps, the
// remainder spread one unit per frame over the first frames.
std::uint32_t graded(std::uint32_t from, std::uint32_t to, std::int32_t i, std::int32_t n) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const std::int32_t a = channel(from, shift), b = channel(to, shift);
    std::int32_t v;
    if (n <= 1) {
      // A single frame cannot show both colours, so it takes their mean.
      v = (a + b) / 2;
    } else if (n == 2) {
      v = i == 0 ? a : b;
    } else {
      // From 0 to 10 over 4 frames, q is 2 and rem is 2, which gives 0, 3, 6 and 8. With three or
      // more frames the last one therefore stops short of the end colour, while two frames show
      // both ends exactly.
      const std::int32_t d = b - a, q = d / n, rem = d % n;
      const std::int32_t extra = std::min(i, rem < 0 ? -rem : rem);
      v = a + i * q + (rem < 0 ? -extra : extra);
    }
    out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << shift;
  }
  return out;
}

// Takes 64-bit input so that the caller's sum or difference cannot overflow before it is limited
// to the 16-bit range.
std::int32_t clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

// Makes the next detail_pos() call read the profile again.
void rpResetDetailPosSetting() { g_detailPos = -1; }

RPPaintService* rpCreatePaintService(RPRowpane* owner) { return new RPPaintService(owner); }

// Has to run before reports can obtain this service through the hook; a null report or a slot not
// handled here yields null.
void rpInstallPaintService() {
  rpObjectHooks().createService = [](RPRowpane* report, RPServiceSlot slot) -> RPRuntimeService* {
    if (!report) return nullptr;
    if (slot == RPServiceSlot::PaintService) return rpCreatePaintService(report);
    // The ink operations of the report's ink-picture objects.
    if (slot == RPServiceSlot::Service4) return rpCreateInkService(report);
    return nullptr;
  };
  // The control window paints through the service from now on.
  rpSetWindowPainter(rpPaintReportWindow);
  // Serves two events: WM_THEMECHANGED rebuilds the theme data, and whatever other message arrives
  // is treated as the mouse leaving.
  rpSetThemeHook([](RPRowpane* report, kvp::HWND window, std::uint32_t message) {
    auto* s = dynamic_cast<RPPaintService*>(rpPaintService(report));
    if (!s) return;
    if (message == kvp::WM_THEMECHANGED) {
      // The returned pointer replaces the stored one, and the destructor deletes whichever is
      // stored last.
      s->themed = rpCtrlDrawServiceThemeChanged(s->themed, window);
      return;
    }
    // The mouse left: the hot item is drawn plain again.
    RPCtrlDrawService* t = s->themed;
    if (!t) return;
    // An empty rectangle means that no item is hot. The area is invalidated before the rectangle
    // is cleared, since the call still needs its coordinates.
    if (t->hotRect.right > t->hotRect.left && t->hotRect.bottom > t->hotRect.top) {
      s->renderer->Invalidate(window, &t->hotRect, false);
      t->hotRect = {};
    }
    // Row and sub-item use -1 for none. They are reset before Update so that a repaint it triggers
    // no longer finds a hot item.
    t->hotRow = -1;
    t->hotObject = nullptr;
    t->hotSubItem = -1;
    s->renderer->Update(window);
  });
}

// The renderer pointer starts at the service's own screen renderer but can be redirected. Only
// ownRenderer_ is deleted at the end, so a substitute remains the property of whoever set it.
RPPaintService::RPPaintService(RPRowpane* o) : owner(o) {
  ownRenderer_ = new RPScreenRenderer(o ? o->instance : nullptr);
  renderer = ownRenderer_;
}

RPPaintService::~RPPaintService() {
  // The region handles sit in the band definitions, which are reached through the instance, so
  // this needs the instance to be still there.
  FreeBandRegions();
  for (kvp::HBITMAP& b : treeStateBitmaps_)
    if (b) gdi::delete_object(b);
  delete themed;
  delete ownRenderer_;
}

bool RPPaintService::Printing() const {
  const RPInstance* r = instance();
  return r && (r->stateFlags & RP_STATE_PRINTING);
}

bool RPPaintService::Preview() const {
  const RPInstance* r = instance();
  return r && (r->stateFlags & RP_STATE_PRINT_PREVIEW);
}

// A percentage of 0 counts as 100. With zoom 150 and preview zoom 50 the result is 1.5 * 0.5 =
// 0.75 in the preview and 1.5 outside it.
double RPPaintService::ZoomFactor() const {
  const RPInstance* r = instance();
  if (!r) return 1.0;
  auto factor = [](std::int16_t percent) { return percent == 0 || percent == 100 ? 1.0 : percent / 100.0; };
  double z = factor(r->zoom);
  if (Preview()) z *= factor(r->previewZoom);
  return z;
}

// Hands back the former context so that a nested paint can restore it afterwards; the service does
// not own either one.
RPPaintContext* RPPaintService::SetPaintContext(RPPaintContext* c) {
  RPPaintContext* previous = context;
  context = c;
  return previous;
}

// ---------------------------------------------------------------- caches

void RPPaintService::ReleasePaintObjects(std::int32_t keepScreenFonts) {
  // Deletes handles but keeps the cache entries, because font, pen and brush blocks still point to
  // them. A null handle is the signal for the selecting methods to create it again.
  RPInstance* r = instance();
  if (!r) return;
  for (RPFontEntry* f = r->fontCache; f; f = f->next) {
    if (f->printer) gdi::delete_object(f->printer);
    f->printer = nullptr;
    // Keeping the screen fonts keeps the measuring fonts too; printer fonts go in either case.
    if (keepScreenFonts) continue;
    if (f->screen) gdi::delete_object(f->screen);
    if (f->measure) gdi::delete_object(f->measure);
    f->screen = f->measure = nullptr;
  }
  for (RPBrushEntry* b = r->brushCache; b; b = b->next) {
    if (b->brush) gdi::delete_object(b->brush);
    b->brush = nullptr;
  }
  for (RPPenEntry* p = r->penCache; p; p = p->next) {
    if (p->pen) gdi::delete_object(p->pen);
    p->pen = nullptr;
  }
  for (RPCursorEntry* c = r->cursorCache; c; c = c->next) {
    // A shared cursor is merely forgotten, as it is not this cache's to destroy.
    if (c->cursor && !c->shared) gdi::destroy_cursor(static_cast<kvp::HCURSOR>(c->cursor));
    c->cursor = nullptr;
  }
}

// The result says whether one of the values is an expression, not whether the build worked. A null
// font or missing instance leaves a zeroed record and returns 0.
std::int32_t RPPaintService::BuildLogFont(RPFontRecord* font, gdi::LogFont* out, kvp::HDC dc) {
  RPInstance* r = instance();
  if (!out) return 0;
  *out = gdi::LogFont{};
  if (!font || !r) return 0;
  RPAttrValue** v = font->values;
  bool expressions = false;
  for (RPAttrValue* a : font->values) expressions = expressions || is_expression(a);
  out->lfCharSet = static_cast<std::uint8_t>(eval_long(r, v[RP_FONT_CHARSET]));
  if (const char16_t* face = v[RP_FONT_FACE] ? rpEvalStringAttr(r, v[RP_FONT_FACE]) : nullptr) {
    // The face name holds 32 characters with its terminator, so a longer name is cut after 31.
    std::size_t i = 0;
    for (; face[i] && i < 31; ++i) out->lfFaceName[i] = face[i];
    out->lfFaceName[i] = 0;
  }
  static constexpr std::uint8_t kFamilies[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50};  // FF_DONTCARE .. FF_DECORATIVE
  const std::int32_t family = eval_long(r, v[RP_FONT_FAMILY]);
  // Family codes outside 1 to 5 fall back to 0, which keeps the table index in range.
  std::uint8_t pitch = family >= 1 && family <= 5 ? kFamilies[family] : 0;
  const std::int32_t pitchCode = eval_long(r, v[RP_FONT_PITCH]);
  if (pitchCode == 1) pitch |= 1;  // FIXED_PITCH
  if (pitchCode == 2) pitch |= 2;  // VARIABLE_PITCH
  out->lfPitchAndFamily = pitch;
  out->lfItalic = static_cast<std::uint8_t>(eval_long(r, v[RP_FONT_ITALIC]));
  out->lfStrikeOut = static_cast<std::uint8_t>(eval_long(r, v[RP_FONT_STRIKETHROUGH]));
  out->lfUnderline = static_cast<std::uint8_t>(eval_long(r, v[RP_FONT_UNDERLINE]));
  out->lfWeight = static_cast<std::int16_t>(eval_long(r, v[RP_FONT_WEIGHT]));
  out->lfWidth = static_cast<std::int16_t>(eval_long(r, v[RP_FONT_WIDTH]));
  out->lfOrientation = static_cast<std::int16_t>(eval_long(r, v[RP_FONT_ORIENTATION]));
  out->lfEscapement = static_cast<std::int16_t>(eval_long(r, v[RP_FONT_ESCAPEMENT]));
  // Heights from 0 up are report units and give a positive lfHeight, which GDI reads as cell
  // height. Negative ones are points and give a negative lfHeight, the character height: -12 at 96
  // dpi becomes -(12 * 96 / 72) = -16.
  const std::int32_t height = eval_long(r, v[RP_FONT_HEIGHT]);
  std::int32_t h;
  if (height >= 0) {
    h = rpUnitsToPixelsY(r, height);
  } else {
    const std::int32_t resolution =
        (r->paintFlags & RP_PAINT_REFERENCE) ? r->dpiY : gdi::get_device_caps(dc, kvp::LOGPIXELSY);
    h = -static_cast<std::int32_t>(std::lround(static_cast<double>(-height) * resolution / 72.0));
  }
  // Both zooms are applied in whole pixels, one after the other, and each division drops the
  // fraction: -16 at zoom 150 becomes -24, and a preview zoom of 50 then makes it -12.
  if (r->zoom != 0) h = h * r->zoom / 100;
  if (Preview() && r->previewZoom != 0) h = h * r->previewZoom / 100;
  out->lfHeight = h;
  return expressions ? 1 : 0;
}

// Selects the font for drawing, or with measure set just makes sure a measuring font exists and
// leaves the context's font as it was. With force there is no early exit, c->font stays untouched,
// and a newly built entry is neither looked up in nor added to the shared list.
void RPPaintService::SelectFont(RPFontRecord* font, RPPaintContext* c, std::int32_t measure, std::int32_t force) {
  RPInstance* r = instance();
  if (!r || !c || !font) return;
  const kvp::HDC dc = c->dc;
  const bool printer = is_printer(dc);
  auto* entry = static_cast<RPFontEntry*>(font->cache);
  // An unchanged font can skip work: a measuring font merely has to exist, while a screen font
  // must also be the current one. A drawing font for a printer goes on to be selected each time.
  if (entry && !font->changed) {
    if (measure && entry->measure && !force) return;
    if (!force && !measure && c->font == entry && entry->screen && !printer) return;
    if (!force && !measure) c->font = entry;
  } else {
    // The old entry loses a reference but stays in the list, so a font that returns to its earlier
    // values finds it again.
    if (entry) {
      --entry->refs;
      font->cache = nullptr;
    }
    gdi::LogFont lf{};
    const bool expressions = BuildLogFont(font, &lf, dc) != 0;
    entry = nullptr;
    // Comparing raw bytes works because BuildLogFont starts from a cleared record, so the unused
    // tail of the face name is equal for equal fonts.
    if (!force) {
      for (RPFontEntry* e = r->fontCache; e && !entry; e = e->next)
        if (std::memcmp(&e->logFont, &lf, sizeof lf) == 0) entry = e;
    }
    if (!entry) {
      entry = pool_new<RPFontEntry>(r);
      if (!entry) return;
      entry->logFont = lf;
      if (!force) append(r->fontCache, entry);
    }
    ++entry->refs;
    font->cache = entry;
    // With an expression among the values the font stays marked as changed, so the next call
    // evaluates it again; equal results lead back to the same entry.
    font->changed = expressions ? 1 : 0;
    if (!measure && !force) c->font = entry;
  }
  // A printer context takes precedence over measure, so measuring on a printer fills the printer
  // slot.
  kvp::HFONT* slot = printer ? &entry->printer : measure ? &entry->measure : &entry->screen;
  const bool reference = (r->paintFlags & RP_PAINT_REFERENCE) != 0;
  kvp::HGDIOBJ previous = nullptr;
  if (!*slot) {
    gdi::LogFont lf = entry->logFont;
    // Any zoom other than 100 asks for TrueType, because bitmap fonts come in fixed sizes and
    // would not follow the scaling.
    const bool ttOnly = (r->zoom != 0 && r->zoom != 100) || (Preview() && r->previewZoom != 0 && r->previewZoom != 100);
    if (ttOnly) lf.lfOutPrecision = kvp::OUT_TT_ONLY_PRECIS;
    lf.lfQuality = printer || ttOnly ? 2 : 1;  // PROOF_QUALITY, DRAFT_QUALITY
    kvp::HFONT made = shCreateFontIndirect(&lf);
    previous = gdi::select_object(dc, made);
    if (ttOnly) {
      // A font that did not scale is replaced by one that does.
      const std::int32_t dpi = gdi::get_device_caps(dc, kvp::LOGPIXELSY);
      // The size asked for, in points: an lfHeight of -24 at 96 dpi is 24 * 72 / 96 = 18.
      const std::int32_t wanted = lf.lfHeight < 0 && dpi ? -lf.lfHeight * 72 / dpi : shFontLogfontToPoint(dc, &lf);
      gdi::TextMetric tm{};
      gdi::get_text_metrics(dc, &tm);
      // Internal leading is taken off because a negative lfHeight does not include it; without
      // that, nearly every font would seem too large and be replaced.
      const std::int32_t got = dpi ? (tm.tmHeight - tm.tmInternalLeading) * 72 / dpi : 0;
      if (got > wanted) {
        gdi::LogFont fallback = lf;
        std::u16string tahoma = u"Tahoma";
        std::fill(std::begin(fallback.lfFaceName), std::end(fallback.lfFaceName), u'\0');
        std::copy(tahoma.begin(), tahoma.end(), fallback.lfFaceName);
        fallback.lfCharSet = 0;
        kvp::HFONT replacement = shCreateFontIndirect(&fallback);
        // The replacement is selected first so that the rejected font is no longer in use when it
        // is deleted. The variable previous still holds the font from before both.
        gdi::select_object(dc, replacement);
        gdi::delete_object(made);
        made = replacement;
      }
    }
    if (reference && c->referenceDC) gdi::select_object(c->referenceDC, made);
    *slot = made;
    // Must follow the selection, as it reads the metrics of whatever font the context currently
    // holds.
    ApplyCharacterExtra(font, entry, c, printer, measure != 0);
  } else {
    previous = gdi::select_object(dc, *slot);
    // Character spacing belongs to the context and not to the font, so it has to be set again
    // whenever a cached font is selected.
    if (!measure) gdi::set_text_character_extra(dc, entry->charExtra);
    if (reference && c->referenceDC) gdi::set_text_character_extra(c->referenceDC, entry->charExtra);
  }
  // A measuring call must not disturb drawing, so the context gets its former font back; the new
  // handle stays in its slot.
  if (measure && previous) gdi::select_object(dc, previous);
}

// Acts only while the instance's gdiCache is set. One call frees the first filled slot in the
// order screen, printer, measure.
void RPPaintService::ReleaseObjectFont(RPFontRecord* font, RPPaintContext* c) {
  RPInstance* r = instance();
  if (!r || !r->gdiCache || !c || !c->dc || !font) return;
  auto* entry = static_cast<RPFontEntry*>(font->cache);
  if (!entry) return;
  for (kvp::HFONT* slot : {&entry->screen, &entry->printer, &entry->measure}) {
    if (!*slot) continue;
    // GDI does not delete a font properly while it is selected, so a stock font takes its place
    // first.
    gdi::select_object(c->dc, gdi::get_stock_object(kvp::SYSTEM_FONT));
    gdi::delete_object(*slot);
    *slot = nullptr;
    break;
  }
  // Forgetting the current font makes the next SelectFont create and select it again instead of
  // leaving early.
  c->font = nullptr;
}

// Stock objects are selected before the handles are deleted, for the same reason as with fonts.
// The context then forgets its entries, so that the next SelectPen or SelectBrush really selects.
void RPPaintService::ReleaseObjectPenAndBrush(RPPaintContext* c, bool brush) {
  RPInstance* r = instance();
  if (!r || !r->gdiCache || !c || !c->dc) return;
  gdi::select_object(c->dc, gdi::get_stock_object(kvp::BLACK_PEN));
  if (c->pen && c->pen->pen) {
    gdi::delete_object(c->pen->pen);
    c->pen->pen = nullptr;
  }
  c->pen = nullptr;
  if (!brush) return;
  gdi::select_object(c->dc, gdi::get_stock_object(kvp::BLACK_BRUSH));
  if (c->brush && c->brush->brush) {
    gdi::delete_object(c->brush->brush);
    c->brush->brush = nullptr;
  }
  c->brush = nullptr;
}

// Expects the font to be selected in c->dc already. It stores the spacing and the line height in
// the cache entry, so later selections can reuse them without measuring again.
void RPPaintService::ApplyCharacterExtra(RPFontRecord* font, RPFontEntry* entry, RPPaintContext* c, bool printer,
                                         bool measure) {
  RPInstance* r = instance();
  const kvp::HDC dc = c->dc;
  const bool reference = (r->paintFlags & RP_PAINT_REFERENCE) != 0;
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  // With FONT.BIAS 1 the print preview spaces the screen font out to the
  // printer's widths, measured on the reference context.
  std::int32_t extra = 0;
  const std::int32_t height = eval_long(r, font->values[RP_FONT_HEIGHT]);
  if (r->fontBias == 1 && !printer && Preview() && c->referenceDC && r->dpiX > 0 && height < 0) {
    const kvp::HDC ref = c->referenceDC;
    // Average widths are compared in thousandths of an inch, which makes screen and printer
    // comparable despite their different resolutions.
    const std::int32_t screenAverage = tm.tmAveCharWidth * 1000 / r->dpiX;
    gdi::LogFont lf = entry->logFont;
    const std::int32_t refY = gdi::get_device_caps(ref, kvp::LOGPIXELSY);
    const std::int32_t refX = gdi::get_device_caps(ref, kvp::LOGPIXELSX);
    lf.lfHeight = -static_cast<std::int32_t>(std::lround(static_cast<double>(-height) * refY / 72.0));
    if (r->zoom != 0) lf.lfHeight = lf.lfHeight * r->zoom / 100;
    // A width of 0 lets GDI choose the font's natural width, which is the one to be matched.
    lf.lfWidth = 0;
    kvp::HFONT temporary = shCreateFontIndirect(&lf);
    kvp::HGDIOBJ before = gdi::select_object(ref, temporary);
    gdi::TextMetric printerTm{};
    gdi::get_text_metrics(ref, &printerTm);
    gdi::select_object(ref, before);
    gdi::delete_object(temporary);
    if (refX > 0) {
      const std::int32_t printerAverage = printerTm.tmAveCharWidth * 1000 / refX;
      // Converts the difference back to screen pixels with rounding. A screen average of 7 pixels
      // at 96 dpi is 72, a printer average of 50 at 600 dpi is 83, so extra is (96 * 11 + 499) /
      // 1000 = 1 pixel per character.
      extra = (r->dpiX * (printerAverage - screenAverage) + 499) / 1000;
    }
  }
  // A measuring call leaves the drawing context's spacing alone but still records the value; the
  // reference context gets it either way.
  if (!measure) gdi::set_text_character_extra(dc, extra);
  if (reference && c->referenceDC) gdi::set_text_character_extra(c->referenceDC, extra);
  entry->charExtra = static_cast<std::int16_t>(extra);
  // With a reference context, line height comes from that device, so line positions follow its
  // metrics rather than the screen's.
  gdi::TextMetric lineTm = tm;
  if (reference && c->referenceDC) gdi::get_text_metrics(c->referenceDC, &lineTm);
  entry->lineHeight = static_cast<std::int16_t>(lineTm.tmHeight + lineTm.tmExternalLeading);
  // An average width of 7 over a line height of 16 is stored as 700000 / 16 = 43750. Printers and
  // zoomed previews leave the word alone, as their metrics would distort it.
  const bool zoomedPreview = Preview() && r->previewZoom != 0 && r->previewZoom != 100;
  // The record's run-time word keeps the average-character ratio.
  if (!printer && r->fontBias == 0 && !zoomedPreview)
    font->reserved = entry->lineHeight ? tm.tmAveCharWidth * 100000 / entry->lineHeight : 0;
}

// Looks the pen up by its evaluated style, pixel width and resolved colour, so blocks with
// different expressions but equal results share one entry. The entry may outlive its handle, which
// is why the handle is checked separately.
void RPPaintService::SelectPen(RPPenBlock* block, RPPaintContext* c) {
  RPInstance* r = instance();
  if (!r || !c || !block) return;
  auto* entry = static_cast<RPPenEntry*>(block->cache);
  if (!entry || block->changed) {
    if (entry) --entry->refs;
    const auto style = static_cast<std::int16_t>(eval_long(r, block->style));
    const auto width = static_cast<std::int16_t>(block->width ? rpLongAttrToPixels(r, block->width) : 0);
    const std::uint32_t color = rpResolveColor(static_cast<std::uint32_t>(eval_long(r, block->color)));
    entry = nullptr;
    for (RPPenEntry* e = r->penCache; e && !entry; e = e->next)
      if (e->style == style && e->width == width && e->color == color) entry = e;
    if (!entry) {
      entry = pool_new<RPPenEntry>(r);
      if (!entry) return;
      entry->style = style;
      entry->width = width;
      entry->color = color;
      append(r->penCache, entry);
    }
    ++entry->refs;
    block->cache = entry;
    // A block with an expression is evaluated again at its next use; a constant one keeps its
    // entry until it is marked as changed.
    block->changed = is_expression(block->style) || is_expression(block->width) || is_expression(block->color);
  }
  if (!entry->pen) {
    static constexpr std::uint32_t kStyles[] = {kvp::PS_SOLID,      kvp::PS_DASH, kvp::PS_DOT, kvp::PS_DASHDOT,
                                                kvp::PS_DASHDOTDOT, kvp::PS_NULL, kvp::PS_INSIDEFRAME};
    // Style 0 and codes above 6 become solid. Codes 1 to 4 are the broken styles, which a plain
    // GDI pen draws as broken only at width 1.
    const std::uint32_t style = entry->style >= 1 && entry->style <= 6 ? kStyles[entry->style] : kvp::PS_SOLID;
    // Broken lines are one pixel wide; no pen is thinner.
    const std::int32_t width = entry->style >= 1 && entry->style <= 4 ? 1 : std::max<std::int32_t>(1, entry->width);
    entry->pen = gdi::create_pen(style, width, entry->color);
  }
  if (c->pen != entry) gdi::select_object(c->dc, entry->pen);
  c->pen = entry;
}

// Works like SelectPen. With force it first releases the handles of all the caches, fonts, pens
// and cursors included, and not just the brush.
void RPPaintService::SelectBrush(RPBrushBlock* block, RPPaintContext* c, std::int32_t force) {
  RPInstance* r = instance();
  if (!r || !c || !block) return;
  if (force) ReleasePaintObjects(0);
  auto* entry = static_cast<RPBrushEntry*>(block->cache);
  if (!entry || block->changed) {
    if (entry) --entry->refs;
    const auto hatch = static_cast<std::int16_t>(eval_long(r, block->hatch));
    const std::uint32_t color = rpResolveColor(static_cast<std::uint32_t>(eval_long(r, block->color)));
    entry = nullptr;
    for (RPBrushEntry* e = r->brushCache; e && !entry; e = e->next)
      if (e->hatch == hatch && e->color == color) entry = e;
    if (!entry) {
      entry = pool_new<RPBrushEntry>(r);
      if (!entry) return;
      entry->hatch = hatch;
      entry->color = color;
      append(r->brushCache, entry);
    }
    ++entry->refs;
    block->cache = entry;
    block->changed = is_expression(block->hatch) || is_expression(block->color);
  }
  // Codes 0 to 5 are patterns and 6 is solid; any other code means no fill. The stock null brush
  // is used for that, so the entry never gets a handle to release.
  if (entry->hatch < 0 || entry->hatch > 6) {
    gdi::select_object(c->dc, gdi::get_stock_object(kvp::NULL_BRUSH));
    c->brush = entry;
    return;
  }
  if (!entry->brush) {
    // The definition's hatch codes in their own order.
    static constexpr std::uint32_t kHatches[] = {kvp::HS_HORIZONTAL, kvp::HS_BDIAGONAL, kvp::HS_VERTICAL,
                                                 kvp::HS_CROSS,      kvp::HS_FDIAGONAL, kvp::HS_DIAGCROSS};
    entry->brush = entry->hatch == 6 ? gdi::create_solid_brush(entry->color)
                                     : gdi::create_hatch_brush(kHatches[entry->hatch], entry->color);
  }
  if (c->brush != entry) gdi::select_object(c->dc, entry->brush);
  c->brush = entry;
}

// ---------------------------------------------------------------- colours and backgrounds

void RPPaintService::SelectTextColor(std::int32_t color, RPPaintContext* c) {
  RPInstance* r = instance();
  // The context remembers the colour code as passed in, before resolution, so a repeated code
  // costs neither a lookup nor a GDI call.
  if (!r || !c || c->textColor == color) return;
  std::uint32_t rgb = rpResolveColor(static_cast<std::uint32_t>(color));
  // On a printer with one plane of one bit, planes * bits is 1, and every colour except white is
  // printed black, so that coloured text stays solid and readable. Reports with the
  // RP_PAINT_VERSION4 flag keep their colours.
  if (!(r->paintFlags & RP_PAINT_VERSION4) && Printing()) {
    const int planes = gdi::get_device_caps(c->dc, kvp::PLANES), bits = gdi::get_device_caps(c->dc, kvp::BITSPIXEL);
    const int shift = planes * bits;
    const bool monochrome = shift < 2 && gdi::get_device_caps(c->dc, kvp::NUMCOLORS) < 3;
    if (monochrome && rgb != 0xFFFFFF) rgb = 0;
  }
  gdi::set_text_color(c->dc, rgb);
  c->textColor = color;
}

// Without a background nothing changes; a null context stands for the service's current one.
void RPPaintService::SetBackground(RPBackgroundBlock* background, RPPaintContext* c, const Rect* rect, double a,
                                   double b, double d) {
  if (background) SetBackgroundWithMode(0, *background, c ? c : context, rect, a, b, d);
}

// Mode 1 asks for transparent text background. If FillBackground reports that it has painted the
// rectangle, text must not cover that with its own background, so the mode becomes transparent
// whatever was asked for.
void RPPaintService::SetBackgroundWithMode(std::int16_t mode, const RPBackgroundBlock& background, RPPaintContext* c,
                                           const Rect* rect, double a, double b, double d) {
  RPInstance* r = instance();
  if (!r || !c || !c->dc) return;
  if (rect && FillBackground(background, c->dc, *rect, a, b, d)) {
    if (c->backMode != 1) {
      gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
      if ((r->paintFlags & RP_PAINT_REFERENCE) && c->referenceDC) gdi::set_bk_mode(c->referenceDC, kvp::TRANSPARENT);
    }
    // In backMode, 1 stands for transparent and 0 for opaque; GDI is called just when the value
    // changes.
    c->backMode = 1;
    return;
  }
  const auto color = static_cast<std::uint32_t>(background.color);
  const bool transparent = (color & kTransparent) != 0;  // tested before any resolution
  const std::int16_t m = transparent || mode == 1 ? 1 : 0;
  if (m != c->backMode) {
    gdi::set_bk_mode(c->dc, m == 1 ? kvp::TRANSPARENT : kvp::OPAQUE);
    if ((r->paintFlags & RP_PAINT_REFERENCE) && c->referenceDC)
      gdi::set_bk_mode(c->referenceDC, m == 1 ? kvp::TRANSPARENT : kvp::OPAQUE);
    c->backMode = m;
  }
  if (!transparent) {
    // Unlike textColor, backColor holds the resolved colour. It is set even in mode 1, while a
    // colour with the transparent flag leaves it as it was.
    const auto resolved = static_cast<std::int32_t>(rpResolveColor(color));
    if (resolved != c->backColor) {
      c->backColor = resolved;
      gdi::set_bk_color(c->dc, static_cast<std::uint32_t>(resolved) & 0xFFFFFF);
    }
  }
}

// ---------------------------------------------------------------- bands

template <typename F>
void RPPaintService::ForEachBand(F&& f) const {
  // The definitions live in the instance's pool, so this also holds while
  // the report's own band objects are being destroyed.
  RPInstance* r = instance();
  if (!r) return;
  // Headers form a chain of definitions, whereas detail, footer, background and foreground have at
  // most one each.
  for (RPBandDef* d = r->header; d; d = d->next) f(d);
  for (RPBandDef* d : std::initializer_list<RPBandDef*>{r->detail, r->footer, r->background, r->foreground})
    if (d) f(d);
}

Rect RPPaintService::BandRect(const RPBandDef* d) {
  return d ? Rect{d->rect[0], d->rect[1], d->rect[2], d->rect[3]} : Rect{};
}

// Stores the client size and places each band: headers stacked from the top, the footer at the
// bottom, detail in what remains, and background and foreground over the full height.
void RPPaintService::SetClientSize(std::int16_t width, std::int16_t height) {
  RPInstance* r = instance();
  if (!r || !owner) return;
  const std::int32_t gap = detail_pos() == 1 || r->IsGridLayout() ? 1 : 0;
  r->paintClientWidth = std::max<std::int16_t>(width, 0);
  r->paintClientHeight = height;
  // One horizontal step is an eighth of the width but at least 10: 640 gives 80, while 60 gives 7
  // and is raised to 10.
  r->hScrollStep = std::max(r->paintClientWidth / 8, 10);
  const std::int32_t left = Printing() ? r->printOriginX : 0, right = r->paintClientWidth;
  auto place = [&](RPBandDef* d, std::int32_t top, std::int32_t bottom) {
    if (!d) return;
    d->rect[0] = left;
    d->rect[1] = top;
    d->rect[2] = right;
    d->rect[3] = bottom;
  };
  // An autosized band uses the height held by the running band, provided it is above 0; otherwise
  // the definition decides.
  auto pixels = [&](const RPBand* b) {
    if (b->definition && b->definition->heightAutosize && b->height > 0) return rpUnitsToPixelsY(r, b->height);
    return rpBandHeightPixels(r, b->definition);
  };
  std::int32_t y = 0;
  for (RPBand* b = owner->firstHeader; b; b = b->next) {
    const std::int32_t h = pixels(b);
    place(b->definition, y, y + h);
    // Headers of 20 and 30 pixels with a gap of 1 lie at 0 to 20 and 21 to 51, and leave y at 52.
    y += h + gap;
  }
  const std::int32_t headers = y;
  const std::int32_t footer = owner->footer ? pixels(owner->footer) : 0;
  if (owner->footer) {
    // The footer sits at the bottom but never moves up over the headers. With height 400 and a
    // footer of 25 its top is 375; with height 60 and headers to 52 it is 52 instead of 35.
    const std::int32_t top = std::max<std::int32_t>(height - footer, y);
    place(owner->footer->definition, top, top + footer);
  }
  // Height 400 less headers of 52 and a footer of 25 leaves 323. When headers fill the whole
  // window the full height is used, and the footer is deducted only if something remains, so the
  // area does not fall to 0 or below in a window of positive height.
  std::int32_t area = height > headers ? height - headers : height;
  if (area > footer) area -= footer;
  const RPBandDef* d = r->detail;
  const std::int32_t rowHeight = d ? rpBandHeightPixels(r, d) : 0;
  const bool ownHeights = (r->optionFlags & 0x4u) != 0;
  // Rounds down to whole rows when all rows have the same height: 323 with rows of 20 becomes 320.
  // Groups, autosized rows and printing need the exact area.
  if (!owner->firstGroup && d && !d->heightAutosize && !ownHeights && !Printing() && rowHeight > 0 && rowHeight < area)
    area = area / rowHeight * rowHeight;
  r->view.dataHeight = area;
  if (owner->detail) place(owner->detail->definition, headers, headers + area);
  for (RPBand* b : std::initializer_list<RPBand*>{owner->background, owner->foreground})
    if (b) place(b->definition, 0, height);
}

// Clearing each handle after deletion makes a second call harmless.
void RPPaintService::FreeBandRegions() {
  ForEachBand([](RPBandDef* d) {
    for (void** clip : {&d->clip, &d->clipRight}) {
      if (*clip) gdi::delete_object(static_cast<kvp::HRGN>(*clip));
      *clip = nullptr;
    }
  });
}

// Must be called again after the band rectangles or the split position change, since the regions
// are fixed copies of both.
void RPPaintService::CreateBandRegions() {
  FreeBandRegions();
  RPInstance* r = instance();
  if (!r) return;
  const std::int32_t split = rpSplitPosition(r);
  const std::int32_t edge = split > 0 ? split : r->paintClientWidth;
  ForEachBand([&](RPBandDef* d) {
    // Starts one pixel above the band, because DrawBorder and DrawRowFocusIndicator can draw in
    // the row just above their rectangle.
    d->clip = gdi::create_rect_rgn(d->rect[0], d->rect[1] - 1, edge, d->rect[3]);
    if (split > 0) {
      // The right pane begins beyond the split bar: with a split at 200 and a frame width of 4,
      // start is 200 + 4 * 5 / 4 - 1 = 204. Without a split clipRight stays null.
      const std::int32_t start = split + kvp::gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4 - 1;
      d->clipRight = gdi::create_rect_rgn(start, d->rect[1] - 1, r->paintClientWidth, d->rect[3]);
    }
  });
}

// ---------------------------------------------------------------- borders

std::int32_t RPPaintService::GetBorderThickness(std::int32_t style, Rect* out, gdi::Size* size) {
  RPInstance* r = instance();
  double sx = ZoomFactor(), sy = sx;
  if (r && Printing()) {
    // Printer over screen resolution.
    if (r->dpiX && r->dpiX2) sx *= static_cast<double>(r->dpiX2) / r->dpiX;
    if (r->dpiY && r->dpiY2) sy *= static_cast<double>(r->dpiY2) / r->dpiY;
  }
  // Drops the fraction but never goes below one pixel, so a border does not vanish at small zooms:
  // 2 at 0.4 is 0.8, which becomes 1.
  auto scale = [](std::int32_t length, double s) { return std::max<std::int32_t>(1, static_cast<std::int32_t>(length * s)); };
  Rect t{};
  switch (style & 0xFFFF) {
    // Right and bottom include the drop shadow, so they scale while the frame line stays one
    // pixel. At 600 printer over 96 screen dpi, 4 becomes 25.
    case 1: t = {1, 1, scale(4, sx), scale(4, sy)}; break;
    case 2: t = {1, 1, 1, 1}; break;
    case 3: {
      // The smaller of the two directions is used for all four sides, which keeps the bevel's
      // corners square.
      const std::int32_t v = std::min(scale(gdi::get_system_metrics(kvp::SM_CXFRAME), sx),
                                      scale(gdi::get_system_metrics(kvp::SM_CYFRAME), sy));
      t = {v, v, v, v};
      break;
    }
    case 4: t = {0, 0, 0, 1}; break;
    case 5: case 6: case 7: case 8: {
      const std::int32_t v = std::min(scale(2, sx), scale(2, sy));
      t = {v, v, v, v};
      break;
    }
    default: break;
  }
  if (out) *out = t;
  // The size is both input and output: it is scaled in place, and a 0 in it comes out as 1.
  if (size) *size = {scale(size->cx, sx), scale(size->cy, sy)};
  return 1;
}

// Style 2 turns {10, 10, 50, 30} into {9, 9, 51, 31}. A style without thickness copies the
// rectangle, still limited to 16 bits.
std::int32_t RPPaintService::InflateByBorder(std::int32_t style, const Rect* in, Rect* out) {
  if (!in || !out) return 0;
  Rect t{};
  GetBorderThickness(style, &t, nullptr);
  *out = {clamp16(std::int64_t{in->left} - t.left), clamp16(std::int64_t{in->top} - t.top),
          clamp16(std::int64_t{in->right} + t.right), clamp16(std::int64_t{in->bottom} + t.bottom)};
  return 1;
}

void RPPaintService::DrawBevel(kvp::HDC dc, std::int32_t step, const Rect* outer, const Rect* inner,
                               const Rect* excluded, const std::int32_t colors[4]) {
  if (!dc || !outer || !inner || !colors || step < 1) return;
  // The extra 1 together with the decrement below yields the border width divided by step, rounded
  // down. A width of 5 has span 6, so step 1 gives 5 frames, step 2 gives 2 and step 6 none; no
  // frame reaches past the inner edge.
  const std::int32_t span = inner->left - outer->left + 1;
  std::int32_t frames = span / step;
  if (span % step == 0) --frames;
  if (frames < 1) return;
  const int saved = gdi::save_dc(dc);
  if (excluded) gdi::exclude_clip_rect(dc, excluded->left, excluded->top, excluded->right, excluded->bottom);
  const auto c = [&](int i) { return static_cast<std::uint32_t>(colors[i]) & 0xFFFFFF; };
  for (std::int32_t i = 0; i < frames; ++i) {
    const Rect f{outer->left + i * step, outer->top + i * step, outer->right - i * step, outer->bottom - i * step};
    // Both gradients run from the outside in: colors[0] to colors[1] at the top and left,
    // colors[3] to colors[2] at the bottom and right.
    const std::uint32_t lead = graded(c(0), c(1), i, frames), trail = graded(c(3), c(2), i, frames);
    fill(dc, {f.left, f.top, f.right, f.top + step}, lead);
    fill(dc, {f.left, f.top, f.left + step, f.bottom}, lead);
    // The lower and right strips start one step in, so the top-right and bottom-left corners keep
    // the leading colour.
    fill(dc, {f.left + step, f.bottom - step, f.right, f.bottom}, trail);
    fill(dc, {f.right - step, f.top + step, f.right, f.bottom}, trail);
  }
  gdi::restore_dc(dc, saved);
}

void RPPaintService::DrawBorder(RPPaintContext* c, RPGob* object, const Rect* rect, std::int32_t style,
                                const Rect* excluded) {
  RPInstance* r = instance();
  style &= 0xFFFF;
  if (!r || !c || !rect || style < 1 || style > 8 || rect->right <= rect->left || rect->bottom <= rect->top) return;
  const kvp::HDC dc = c->dc;
  // The inner edge lies one pixel outside the object at the top and left, but on its exclusive
  // edge at the right and bottom. For {10, 10, 50, 30} and style 5 at zoom 100, inner is {9, 9,
  // 50, 30} and outer is {7, 7, 52, 32}.
  const Rect inner{rect->left - 1, rect->top - 1, rect->right, rect->bottom};
  Rect t{};
  GetBorderThickness(style, &t, nullptr);
  const Rect outer{inner.left - t.left, inner.top - t.top, inner.right + t.right, inner.bottom + t.bottom};
  std::int32_t step = 1;
  if (Printing() && r->dpiX && r->dpiY && r->dpiX2 && r->dpiY2) {
    const double scale = std::max(static_cast<double>(r->dpiX2) / r->dpiX, static_cast<double>(r->dpiY2) / r->dpiY);
    // Coarser steps keep the bevel bands visible on fine printers: a ratio of 6.25 gives (6 + 1) /
    // 2 = 3 pixels, while ratios below 3 stay at 1.
    if (scale >= 3) step = (static_cast<std::int32_t>(scale) + 1) / 2;
  }
  auto frame = [&](const Rect& f, std::uint32_t color) {
    fill(dc, {f.left, f.top, f.right, f.top + 1}, color);
    fill(dc, {f.left, f.bottom - 1, f.right, f.bottom}, color);
    fill(dc, {f.left, f.top, f.left + 1, f.bottom}, color);
    fill(dc, {f.right - 1, f.top, f.right, f.bottom}, color);
  };
  const int saved = gdi::save_dc(dc);
  // The exclusion applies to everything drawn until restore_dc, which is why DrawBevel is given
  // none of its own.
  if (excluded) gdi::exclude_clip_rect(dc, excluded->left, excluded->top, excluded->right, excluded->bottom);
  const auto sys = [](int index) { return static_cast<std::int32_t>(gdi::get_sys_color(index)); };
  const std::int32_t hl = sys(kvp::COLOR_BTNHIGHLIGHT), lt = sys(kvp::COLOR_3DLIGHT), sh = sys(kvp::COLOR_BTNSHADOW),
                     dk = sys(kvp::COLOR_3DDKSHADOW);
  const bool groupBox = object && object->definition && object->definition->kind == kGroupBoxKind;
  switch (style) {
    case 1: {
      frame(inner, 0);
      // The shadow is offset by its own depth. At zoom 100 dx and dy are 3, so inner {9, 9, 50,
      // 30} gets the strips {12, 30, 53, 33} and {50, 12, 53, 33}.
      const std::int32_t dx = t.right - t.left, dy = t.bottom - t.top;
      const std::uint32_t shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
      fill(dc, {inner.left + dx, inner.bottom, inner.right + dx, inner.bottom + dy}, shadow);
      fill(dc, {inner.right, inner.top + dy, inner.right + dx, inner.bottom + dy}, shadow);
      break;
    }
    case 2: frame(outer, 0); break;
    case 3: {
      const std::int32_t colors[4] = {lt, hl, sh, dk};
      DrawBevel(dc, step, &outer, &inner, nullptr, colors);
      break;
    }
    case 4: fill(dc, {inner.left, inner.bottom, inner.right, inner.bottom + t.bottom}, 0); break;
    default: {
      // The lower-right pair is stored inner colour first, matching the way DrawBevel grades from
      // colors[3] outside to colors[2] inside. At zoom 100 these borders are two pixels thick, so
      // each colour gets exactly one frame.
      std::int32_t colors[4];
      auto set = [&](std::int32_t a, std::int32_t b, std::int32_t inB, std::int32_t outB) {
        colors[0] = a;
        colors[1] = b;
        colors[2] = inB;
        colors[3] = outB;
      };
      // Top-left pair outside in, then bottom-right pair outside in.
      if (style == 5 && groupBox) set(sh, hl, sh, hl);
      else if (style == 6 && groupBox) set(hl, sh, sh, hl);
      else if (style == 5) set(sh, dk, lt, hl);
      else if (style == 6) set(lt, hl, sh, dk);
      else if (style == 7) set(hl, lt, sh, dk);
      else set(sh, lt, lt, sh);
      DrawBevel(dc, step, &outer, &inner, nullptr, colors);
      break;
    }
  }
  gdi::restore_dc(dc, saved);
}

// ---------------------------------------------------------------- focus indicator, pictures, printing

void RPPaintService::DrawRowFocusIndicator() {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || Printing() || Preview() || !r->dataTable || r->dataTable->currentRow < 0) return;
  Rect row{};
  // Fails when the current row has no rectangle to draw in, and then nothing is marked.
  if (!rpGetRowRect(r, &row, r->dataTable->currentRow)) return;
  if (r->focusBitmap) {
    // The picture's offset is relative to the row and follows horizontal scrolling, so it moves
    // along with the data.
    const Rect image{row.left + r->focusX - r->view.scrollX, row.top + r->focusY,
                     row.left + r->focusX - r->view.scrollX + r->focusWidth, row.top + r->focusY + r->focusHeight};
    // Skips a picture that lies wholly outside the area being painted; in reference mode this test
    // is not made.
    if (!(r->paintFlags & RP_PAINT_REFERENCE) && c->paintClip && !gdi::rect_in_region(c->paintClip, &image)) return;
    // The hand's magenta is transparent; so is that of the other pictures.
    osDrawTransparentBitmap(c->dc, static_cast<kvp::HBITMAP>(r->focusBitmap), static_cast<std::int16_t>(image.left),
                            static_cast<std::int16_t>(image.top), 0xFF00FF);
    return;
  }
  // The focus rectangle shows only while the window has the focus, whereas a picture is drawn
  // regardless.
  if (!(r->paintFlags & RP_PAINT_HAS_FOCUS)) return;
  if (!(r->paintFlags & RP_PAINT_REFERENCE) && c->paintClip && !gdi::rect_in_region(c->paintClip, &row)) return;
  Rect box{};
  gdi::get_clip_box(c->dc, &box);
  // The rectangle starts one pixel higher, unless that would put its top edge outside the clip box
  // and hide it.
  --row.top;
  if (row.top < box.top) ++row.top;
  rpDrawFocusRect(r, c->dc, &row);
}

// Entries are identified by object and row alone, so an existing one keeps the image it was first
// given. The result is -1 when nothing is found without add, or when memory runs out.
std::int32_t RPPaintService::FindAnimatedImage(RPObjectDef* object, std::int32_t row, void* image, std::int32_t add) {
  RPInstance* r = instance();
  if (!r) return -1;
  for (std::int32_t i = 0; i < r->animatedCount; ++i)
    if (r->animatedImages[i].object == object && r->animatedImages[i].row == row) return i;
  if (!add) return -1;
  if (r->animatedCount == r->animatedCapacity) {
    // Growing moves the array: indexes returned earlier stay valid, but pointers into it do not.
    // The copy has to be made before the old block is freed.
    const std::int32_t capacity = r->animatedCapacity + 256;
    auto* grown = static_cast<RPAnimatedImage*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPAnimatedImage) * capacity), r->pool));
    if (!grown) return -1;
    std::copy_n(r->animatedImages, r->animatedCount, grown);
    if (r->animatedImages) kvstg_fee(r->storage, r->animatedImages);
    r->animatedImages = grown;
    r->animatedCapacity = capacity;
  }
  r->animatedImages[r->animatedCount] = {object, row, 0, image, 1};
  return r->animatedCount++;
}

// Returns 1 when printing should stop and 0 when it may go on, so the caller must test the result
// before touching the report again.
std::int32_t RPPaintService::PumpMessagesWhilePrinting() {
  RPInstance* r = instance();
  if (!r || !rpLiveContains(r)) return 1;
  if (r->printAbort < 0) return 1;
  // Window procedures run by the dispatch can evaluate other rows or arm another error jump, so
  // both values are put back after the loop.
  const std::int32_t row = r->evaluationRow;
  RPArmedCall* armed = r->errorJmpBuf;
  kvp::usr::Message m{};
  std::int32_t stop = 0;
  while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (m.message == kvp::WM_QUIT) {
      // The quit message is posted again because removing it here would hide it from the
      // application's main loop.
      kvp::usr::post_quit_message(static_cast<int>(m.wParam));
      stop = 1;
      break;
    }
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
    // A dispatched message may have destroyed the report: nothing of it is
    // touched again and the pass ends.
    if (!rpLiveContains(r)) return 1;
  }
  r->evaluationRow = row;
  r->errorJmpBuf = armed;
  // The abort flag is checked a second time, as one of the dispatched messages may have set it.
  return stop || r->printAbort < 0 ? 1 : 0;
}

// ---------------------------------------------------------------- edit-style painters

void RPPaintService::InvalidateWindow(kvp::HWND window, const Rect* rect, bool erase) {
  // The renderer gets the request if there is one; the direct path checks the window first and
  // ignores a null or destroyed one.
  if (renderer) {
    renderer->Invalidate(window, rect, erase);
  } else if (window && kvp::usr::is_window(window)) {
    kvp::usr::invalidate_rect(window, rect, erase);
  }
}

// Goes straight to the report's own window and bypasses the renderer. A null rectangle invalidates
// the whole client area, and 0 is returned while there is no window.
std::int32_t RPPaintService::InvalidateControlRect(const Rect* rect, std::int32_t erase) {
  RPInstance* r = instance();
  if (!r || !r->window) return 0;
  return kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), rect, erase != 0) ? 1 : 0;
}

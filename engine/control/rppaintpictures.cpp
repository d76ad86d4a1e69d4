// The paint visitor's objects whose content is a picture or a contained
// object: picture objects, buttons, ink pictures, OLE objects, table blobs
// and nested reports.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/fill/osfill.h"
#include "base/image/osimage.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// The values are the DrawText format bits. Bottom and vertical centring count only for single-line
// text there, so button_format sets kSingleLine with them.
constexpr std::uint32_t kSingleLine = 0x20, kBottom = 0x8, kVCenter = 0x4, kWordBreak = 0x10, kCenter = 0x1,
                        kRight = 0x2;

// The fallback stands in for an absent attribute only; an attribute that is present and evaluates
// to 0 gives 0, not the fallback.
std::int32_t eval_or(RPInstance* r, RPAttrValue* a, std::int32_t missing) { return a ? rpEvalLongAttr(r, a) : missing; }
bool is_expression(const RPAttrValue* a) { return a && a->expr; }

// The button's text format from its alignments.
std::uint32_t button_format(std::int32_t horizontal, std::int32_t vertical) {
  // An unset or unknown horizontal value falls to centred. With both alignments 0 the result is
  // 0x1 | 0x20 | 0x4 = 0x25, the usual centred caption; (2, 3) gives 0x2 | 0x10 = 0x12, wrapped
  // and right-aligned.
  std::uint32_t format = horizontal == 1 ? 0u : horizontal == 2 ? kRight : kCenter;
  switch (vertical) {
    case 1: format |= kSingleLine; break;
    case 2: format |= kSingleLine | kBottom; break;
    case 3: format |= kWordBreak; break;
    default: format |= kSingleLine | kVCenter; break;
  }
  return format;
}

// What a rectangle of a device context shows, kept in a memory bitmap to
// be put back (an empty rectangle keeps nothing).
class ScreenCopy {
 public:
  // The copy is taken at construction, so the object has to be made before anything is drawn over
  // the area. If the memory context or the bitmap cannot be made, bitmap_ stays null and Restore
  // does nothing.
  ScreenCopy(kvp::HDC dc, const Rect& area) : dc_(dc), area_(area) {
    const std::int32_t w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    memory_ = gdi::create_compatible_dc(dc);
    bitmap_ = memory_ ? gdi::create_compatible_bitmap(dc, w, h) : nullptr;
    if (!bitmap_) return;
    // The bitmap that came with the memory context is remembered, because it has to be selected
    // again before bitmap_ can be deleted.
    old_ = gdi::select_object(memory_, bitmap_);
    gdi::bit_blt(memory_, 0, 0, w, h, dc, area.left, area.top, kvp::SRCCOPY);
  }
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;
  // The order matters: a bitmap cannot be deleted while it is selected into a context, so the old
  // one goes back first, and the context goes last.
  ~ScreenCopy() {
    if (bitmap_) {
      gdi::select_object(memory_, old_);
      gdi::delete_object(bitmap_);
    }
    if (memory_) gdi::delete_dc(memory_);
  }
  void Restore() const {
    if (bitmap_)
      gdi::bit_blt(dc_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memory_, 0, 0,
                   kvp::SRCCOPY);
  }

 private:
  // The device context is borrowed: the destructor leaves it alone, and it has to stay valid until
  // the last Restore.
  kvp::HDC dc_;
  Rect area_;
  kvp::HDC memory_ = nullptr;
  kvp::HBITMAP bitmap_ = nullptr;
  kvp::HGDIOBJ old_ = nullptr;
};

}  // namespace

// Returns 0 when the object is of the wrong kind or lies outside the update area with its border,
// and 1 once the border was drawn, even if the picture itself was not.
std::int32_t RPPaintService::VisitBitmap(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_BITMAP || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPBitmapDef*>(object->definition);
  const std::int32_t row = r->evaluationRow;
  const Rect rect = CellRect(object, row, false);
  const std::int32_t border = eval_or(r, d->border, 0);
  Rect outer{};
  InflateByBorder(border, &rect, &outer);
  // The border's outer rectangle is tested before the inner one, since the border can need
  // painting where the picture does not.
  if (!InUpdate(outer)) return 0;
  DrawBorder(c, object, &rect, border, nullptr);
  if (!InUpdate(rect)) return 1;
  // A picture is made once and kept, unless what it is made from changes
  // from row to row.
  const bool perRow = is_expression(d->filename) || is_expression(d->page) || is_expression(d->rotation) ||
                      is_expression(d->transparentColor);
  auto* image = static_cast<OS_IMAGE*>(d->image);
  // The image hangs on the definition, which the rows share, so a constant picture is made for the
  // first row painted and reused for the next ones.
  if (!image) {
    const char16_t* name = d->filename ? rpEvalStringAttr(r, d->filename) : nullptr;
    std::uint32_t transparent = 0;
    if (d->transparentColor) transparent = static_cast<std::uint32_t>(rpEvalLongAttr(r, d->transparentColor));
    image = CreateImage(name, rect.right - rect.left, rect.bottom - rect.top,
                        d->transparentColor ? &transparent : nullptr, eval_or(r, d->page, 0),
                        eval_or(r, d->rotation, 0));
    // A failed creation leaves d->image null, so the next paint of the object tries again; the
    // border already drawn stays.
    if (!image) return 1;
    d->image = image;
  }
  const std::int32_t transparency = eval_or(r, d->effects[0], 0);
  bool kept = false;
  // Printing ignores the transparency and takes the DrawImage path, as does a value below 1. Only
  // the translucent path on a screen goes to osFillImage, with values over 100 cut to 100.
  if (Printing() || transparency < 1) {
    kept = DrawImage(d, -1, image, rect);
  } else {
    const bool keyed = d->transparentColor != nullptr;
    const std::uint32_t key = keyed ? rpResolveColor(static_cast<std::uint32_t>(rpEvalLongAttr(r, d->transparentColor)))
                                    : 0u;
    osFillImage(c->dc, image, &rect, static_cast<std::int16_t>(std::min(transparency, 100)), keyed ? 1 : 0, key);
  }
  if (kept) d->image = nullptr;  // the animation table holds it now
  if (eval_or(r, d->invert, 0) != 0) gdi::invert_rect(c->dc, &rect);
  // After a hand-over to the animation table d->image is already null, so an image the table holds
  // is not destroyed here.
  if (perRow && d->image) {
    osImageDestroy(static_cast<OS_IMAGE*>(d->image));
    d->image = nullptr;
  }
  return 1;
}

std::int32_t RPPaintService::VisitButton(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_BUTTON || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPButtonDef*>(object->definition);
  const bool printing = Printing();
  if (printing && !(r->displayFlags & RP_DISPLAY_PRINT_BUTTONS)) return 0;
  if (Preview() && !(r->displayFlags & RP_DISPLAY_PREVIEW_BUTTONS)) return 0;
  const bool disabled = !(d->flags & RP_BUTTON_ENABLED);
  const std::int32_t row = r->evaluationRow;
  const Rect rect = CellRect(object, row, false);
  if (!InUpdate(rect)) return 0;
  // The focused button is the one the control window holds for this row;
  // it looks pressed while the mouse holds it down over it.
  // Outside the detail band an object stands once, whatever the row.
  const auto on_row = [&](std::int32_t other) { return d->band != r->detail || other == row; };
  // The stored pointer is taken as the interface first and then narrowed to the class, so that the
  // compiler can adjust for the base's position.
  const auto* control = r->control ? static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control)) : nullptr;
  // The held button is compared by definition, which all rows share, so the row has to match as
  // well or the button would look focused in each detail row.
  const bool focused = !disabled && !printing && control && control->pressedButton == d && on_row(control->pressedRow);
  const bool pressed = focused && control->pressedLook;
  // The face inside the raised border of style 7; pressed, it moves one
  // pixel down and right.
  Rect room{};
  GetBorderThickness(7, &room, nullptr);
  // The thickness of each side is taken off, so the face lies inside the frame that is drawn last
  // around it.
  Rect face{rect.left + room.left, rect.top + room.top, rect.right - room.right, rect.bottom - room.bottom};
  SelectFont(d->font, c, 0, 0);
  SetObjectBackground(&d->background, c, nullptr);
  const bool themedFrame = themed && !printing;
  // The face is filled unless the report's background shows through.
  const std::int32_t brushMode = eval_or(r, d->background.values[0], 0);
  // Background mode 0 is the opaque one. The context is read after SetObjectBackground has been
  // given this button's background, so the two steps must keep their order.
  const bool fillsFace = c->backMode == 0 || brushMode > 0;
  const auto fill_face = [&]() {
    // A nonzero answer means the background was painted by the callee; otherwise the face gets a
    // plain brush. The mask leaves the 24 colour bits and drops the flag byte above them.
    if (FillObjectBackground(&d->background, face, 0, 0, 0)) return;
    kvp::HBRUSH brush = gdi::create_solid_brush(static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF);
    kvp::HGDIOBJ old = gdi::select_object(c->dc, brush);
    gdi::pat_blt(c->dc, face.left, face.top, face.right - face.left, face.bottom - face.top, kvp::PATCOPY);
    gdi::select_object(c->dc, old);
    gdi::delete_object(brush);
  };
  if (themedFrame) {
    const bool hot = themed->hotObject == d && on_row(themed->hotRow);
    // Disabled outranks pressed, and pressed outranks hot. A disabled button cannot be focused and
    // so is never pressed either.
    const int state = disabled ? 4 : pressed ? 3 : hot ? 2 : 1;
    Rect content{};
    // Only an answer of 0 replaces the face; on failure the face computed from border style 7
    // stays in use.
    if (themed->GetButtonContentRect(c->dc, state, &rect, &content) == 0) face = content;
    if (r->displayFlags & RP_DISPLAY_BACKCOLOR_THEMED) {
      // The theme's frame round the button's own face; a face that is not
      // filled keeps what lay under it.
      ScreenCopy under(c->dc, fillsFace ? Rect{} : face);
      const int saved = gdi::save_dc(c->dc);
      // The face is cut out of the clip so that the theme draws just the ring around it. The saved
      // context state has to come back before fill_face, or the fill would be clipped away.
      gdi::exclude_clip_rect(c->dc, face.left, face.top, face.right, face.bottom);
      themed->DrawButton(c->dc, state, &rect);
      gdi::restore_dc(c->dc, saved);
      fill_face();
      under.Restore();
    } else {
      themed->DrawButton(c->dc, state, &rect);
    }
  } else if (fillsFace) {
    fill_face();
  }
  const Rect pushed{face.left + 1, face.top + 1, face.right + 1, face.bottom + 1};
  const Rect& shown = pressed ? pushed : face;

  // The picture: a named one (kept like a picture object's) or the
  // built-in one of the button's action, scaled to the face.
  bool pictured = false;
  if (d->filename) {
    auto* image = static_cast<OS_IMAGE*>(d->picture);
    if (!image) {
      const char16_t* name = rpEvalStringAttr(r, d->filename);
      std::uint32_t transparent = 0;
      if (d->transparentColor) transparent = static_cast<std::uint32_t>(rpEvalLongAttr(r, d->transparentColor));
      // The image is made for the size of the face. The pressed rectangle is the same size, merely
      // shifted, so one image serves both looks.
      image = CreateImage(name, face.right - face.left, face.bottom - face.top,
                          d->transparentColor ? &transparent : nullptr, eval_or(r, d->page, 0),
                          eval_or(r, d->rotation, 0));
      d->picture = image;
    }
    if (image) {
      if (DrawImage(d, -1, image, shown)) d->picture = nullptr;
      pictured = true;
    }
    // d->picture is null here if DrawImage kept the image or none could be made, so only a picture
    // still owned by the button is destroyed.
    if (d->picture && (is_expression(d->filename) || is_expression(d->page) || is_expression(d->rotation) ||
                       is_expression(d->transparentColor))) {
      osImageDestroy(static_cast<OS_IMAGE*>(d->picture));
      d->picture = nullptr;
    }
  } else if (d->flags & RP_BUTTON_DEFAULTPICTURE) {
    const bool dib = gdi::get_device_caps(c->dc, kvp::BITSPIXEL) != 16;
    if (kvp::HBITMAP bitmap = RPRowpane::LoadButtonPicture(eval_or(r, d->action, 0), dib ? 1 : 0)) {
      const auto width = static_cast<std::uint16_t>(std::max(face.right - face.left, 0));
      const auto height = static_cast<std::uint16_t>(std::max(face.bottom - face.top, 0));
      // osPictureSize may give null or the same bitmap back. The test before the first delete
      // keeps the source from being deleted twice.
      kvp::HBITMAP sized = osPictureSize(c->dc, bitmap, width, height);
      osPictureDraw(c->dc, sized ? sized : bitmap, shown.left, shown.top, width, height);
      if (sized && sized != bitmap) gdi::delete_object(sized);
      gdi::delete_object(bitmap);
      pictured = true;
    }
  }
  // The plain face is enough here: a disabled button is never pressed, so the picture was drawn
  // unshifted.
  if (disabled && pictured) osDisableSrcImage(r->storage, r->pool, c->dc, face.left, face.top, face.right, face.bottom);

  // The text.
  SelectTextColor(eval_or(r, d->color, 0), c);
  const char16_t* value = d->text ? rpEvalStringAttr(r, d->text) : nullptr;
  const std::u16string text = value ? value : u"";
  const std::uint32_t format = button_format(eval_or(r, d->htextalign, 0), eval_or(r, d->vtextalign, 0));
  if (!text.empty()) {
    const bool opaque = c->backMode == 0;
    // The text is drawn without its own background box, which would cover the picture or face. The
    // mode is set back below so that the device context again agrees with c->backMode.
    if (opaque) gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    Rect area = shown;
    if (disabled) {
      // Embossed: white one step down and right, then grey over it.
      const std::uint32_t previous = gdi::get_text_color(c->dc);
      // Only the left and top edges move by 2. Centred text therefore shifts by one pixel: in an
      // area from 0 to 100 the centre goes from 50 to (2 + 100) / 2 = 51.
      Rect shadow{area.left + 2, area.top + 2, area.right, area.bottom};
      gdi::set_text_color(c->dc, 0xFFFFFF);
      gdi::draw_text(c->dc, text.c_str(), -1, &shadow, format);
      gdi::set_text_color(c->dc, gdi::get_sys_color(kvp::COLOR_GRAYTEXT));
      gdi::draw_text(c->dc, text.c_str(), -1, &area, format);
      gdi::set_text_color(c->dc, previous);
    } else if (renderer) {
      renderer->DrawTextSimple(c->dc, text.c_str(), -1, &area, format, eval_or(r, d->effects[0], 0),
                               eval_or(r, d->effects[1], 0));
    }
    if (opaque) gdi::set_bk_mode(c->dc, kvp::OPAQUE);
  }
  // The focus rectangle is combined by XOR with what is there, so it comes after the text and
  // picture and follows the pressed shift.
  if (focused) gdi::draw_focus_rect(c->dc, &shown);
  if (!themedFrame) DrawBorder(c, object, &face, pressed ? 8 : 7, nullptr);
  ReleaseObjectFont(d->font, c);
  return 1;
}

// The common path of ink pictures and table blobs: it picks the row, draws the border and leaves
// the content to the owner. The evaluation row is changed on the way and put back at the single
// exit after that.
std::int32_t RPPaintService::PaintSiteObject(RPGob* object, bool ink) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || !r || !c || !c->dc || !owner) return 0;
  const std::int32_t saved = r->evaluationRow;
  std::int32_t row = saved;
  if (ink) {
    const std::int32_t inDetail = static_cast<RPInkPicDef*>(object->definition)->rowInDetail;
    // In a label report the object's own row number replaces the current row. Otherwise it is an
    // offset within a detail of several rows: with row 6, three rows per detail and offset 2 the
    // object shows row 8, while offset 3 is out of range and leaves row 6.
    if (r->IsProcessing(RP_STYLE_LABEL)) row = inDetail;
    else if (r->rowsPerDetail > 1 && inDetail >= 1 && inDetail < r->rowsPerDetail) row += inDetail;
  }
  // The instance has to point at the object's row before the border is evaluated and the content
  // painted.
  r->evaluationRow = row;
  const Rect rect = CellRect(object, row, false);
  const std::int32_t border = eval_or(r, rpGobGeometry(object->definition).border, 0);
  Rect outer{};
  InflateByBorder(border, &rect, &outer);
  if (InUpdate(outer)) {
    DrawBorder(c, object, &rect, border, nullptr);
    if (InUpdate(rect)) {
      if (ink) owner->PaintInkPicture(c, row, object);
      else owner->PaintTableBlob(c, row, object);
    }
  }
  r->evaluationRow = saved;
  return 1;
}

std::int32_t RPPaintService::VisitInkPic(RPGob* object) { return PaintSiteObject(object, true); }
std::int32_t RPPaintService::VisitTableBlob(RPGob* object) { return PaintSiteObject(object, false); }

std::int32_t RPPaintService::VisitOle(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || !r || !c || !c->dc || !owner) return 0;
  const Rect rect = CellRect(object, r->evaluationRow, false);
  const std::int32_t border = eval_or(r, rpGobGeometry(object->definition).border, 0);
  Rect outer{};
  InflateByBorder(border, &rect, &outer);
  if (!InUpdate(outer)) return 0;
  DrawBorder(c, object, &rect, border, nullptr);
  // An object is not painted again from inside its own paint.
  if (!InUpdate(rect) || paintingOle_ == object) return 1;
  // The previous object is kept so that an OLE object painted inside another one gives the guard
  // back to the outer one, not to null.
  RPGob* outerObject = paintingOle_;
  paintingOle_ = object;
  owner->PaintOleObject(object, c->dc, &rect);
  paintingOle_ = outerObject;
  return 1;
}

// The place of a nested report in client pixels. The left edge comes from the child's frame and
// the top from the object's own or slid position in the band; a missing argument gives an empty
// rectangle.
Rect rpNestedObjectRect(RPInstance* r, RPGob* object, RPInstance* child, std::int32_t row, std::int32_t bandTop,
                        bool rightPane) {
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!r || !d || !child) return Rect{};
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t x = rpToClientX(r, rpNestedServices().FrameX(child), rightPane ? 1 : 0);
  std::int32_t right = x + rpLongAttrToPixels(r, g.width);
  if (child->processing == 1 || child->processing == 4 || child->processing == 9) right += 2;
  const std::int32_t y = (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE))
                             ? rpSlideObjectY(r, d, g.y, row)
                             : rpLongAttrToPixels(r, g.y);
  const std::int32_t top = rpToClientY(r, y + bandTop, d->band);
  // A negative height counts by its size: top 40 and a height of -60 pixels end at 100.
  return Rect{x, top, right, top + std::abs(rpLongAttrToPixels(r, g.height))};
}

std::int32_t RPPaintService::VisitReport(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || !r || !c || !c->dc) return 0;
  RPObjectDef* d = object->definition;
  const std::int32_t row = r->evaluationRow;
  if (rpPrimaryRowCount(r) <= 0) return 1;
  RPNestedServices& nested = rpNestedServices();
  RPInstance* child = nested.Resolve(r, object, row, d->band ? owner->FindBand(d->band) : nullptr);
  if (!child) return 1;
  // A frame position of 32768 or more is not painted; 32767 is the last that is.
  if (nested.FrameX(child) >= 32768) return 1;
  const Rect rect = rpNestedObjectRect(r, object, child, row, c->bandTop, c->rightPane != 0);
  // The frame starts as the planned rectangle, and Paint gets its address to report back the area
  // really taken.
  Rect frame = rect;
  const bool painted = nested.Paint(r, object, row, c, rect, &frame);
  const std::int32_t border = eval_or(r, rpGobGeometry(object->definition).border, 0);
  if (painted && border != 0) {
    // The border follows what the nested report took, not its defined
    // height.
    Rect outer{};
    InflateByBorder(border, &frame, &outer);
    // The clip is one pixel wider at the left and top than the computed border.
    outer.left -= 1;
    outer.top -= 1;
    kvp::HRGN clip = gdi::create_rect_rgn_indirect(&outer);
    if (!ExportRendering()) gdi::select_clip_rgn(c->dc, clip);
    DrawBorder(c, object, &frame, border, nullptr);
    // The context goes back to the clip of the whole paint. A selected clip region is copied by
    // GDI, so the local one can be deleted afterwards.
    gdi::select_clip_rgn(c->dc, c->paintClip);
    gdi::delete_object(clip);
  }
  return 1;
}

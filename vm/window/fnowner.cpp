// Owner drawing: the dispatch of WM_DRAWITEM, WM_MEASUREITEM and
// WM_DELETEITEM, buttons, static text and its box border, pictures, the
// items of picture lists, graphs and OLE controls.
#include "vm/window/fnowner.h"

#include <string>

#include "base/controls/imagelist/imagelist.h"
#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/colormap.h"
#include "base/render/ctldata.h"
#include "base/render/drawservice.h"
#include "base/render/menu/menurecords.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnownerdraw.h"
#include "vm/window/fnres.h"

namespace kvvm::fn {

// Points at one slot of the control's run block, or returns null without a control or block. The
// index is not checked, so it must belong to the class of this control.
std::uintptr_t* run_field(CTLDATA* r, std::uint32_t index) {
  return r && r->runData ? &static_cast<FN_RUN_BLOCK<1>*>(r->runData)->field[0] + index : nullptr;
}
// Reads a missing run block as 0, so a caller can't tell it from an empty slot. Code that writes a
// slot goes through run_field and tests the pointer.
std::uintptr_t run_value(CTLDATA* r, std::uint32_t index) {
  const std::uintptr_t* f = run_field(r, index);
  return f ? *f : 0;
}
// A session without task state counts as not running, which keeps timers and the parent background
// fill out of such paints.
bool task_running(ob_this* s) {
  const FnTaskState* t = task_state(s);
  return t && t->appActive;
}
// While a window exists its live style counts, because bits such as WS_DISABLED change after
// creation; the style kept in the control data serves only until then.
std::uint32_t window_style(CTLDATA* r) {
  return r->hwnd ? static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE)) : r->style;
}
kvp::COLORREF sys(int index) { return kvp::gdi::get_sys_color(index); }

// Takes the rectangle by value, so the inset does not reach the caller's copy. The focus rectangle
// is drawn by XOR: drawing it twice at the same place removes it.
void focus_rect(kvp::HDC dc, kvp::gdi::Rect r, std::int32_t inset) {
  r.left += inset;
  r.top += inset;
  r.right -= inset;
  r.bottom -= inset;
  kvp::gdi::draw_focus_rect(dc, &r);
}

// Returns a flag to be ORed into a draw_text format. It hides the underline of the access key
// while the window's UI state says so, and the ampersand is still not printed.
std::uint32_t hide_prefix(kvp::HWND w) {
  const auto state = static_cast<std::uint32_t>(kvp::usr::send_message(w, kvp::WM_QUERYUISTATE, 0, 0));
  return (state & kvp::UISF_HIDEACCEL) ? kvp::DT_HIDEPREFIX : 0;
}

// Compares from the last dot on. ext must be lower case and include its dot, since only the
// letters A to Z of the name are folded. "Logo.PNG" against ".png" has its dot at 4 and 8 - 4 = 4
// characters left, so it matches; a trailing blank would make that 5 and fail.
bool has_extension(const char16_t* name, const char16_t* ext) {
  if (!name) return false;
  const std::u16string n(name);
  const std::size_t dot = n.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const std::u16string e(ext);
  if (n.size() - dot != e.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    char16_t c = n[dot + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != e[i]) return false;
  }
  return true;
}

// A dotted frame in the window frame colour on the rectangle, with the
// given brush (or the device context's current one).
void dotted_frame(kvp::HDC dc, const kvp::gdi::Rect& r, bool nullBrush) {
  kvp::HPEN pen = kvp::gdi::create_pen(kvp::PS_DOT, 1, sys(kvp::COLOR_WINDOWFRAME));
  kvp::HGDIOBJ oldPen = kvp::gdi::select_object(dc, pen);
  kvp::HGDIOBJ oldBrush = nullBrush ? kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::NULL_BRUSH)) : nullptr;
  kvp::gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
  if (oldBrush) kvp::gdi::select_object(dc, oldBrush);
  // The pen has to leave the device context before it is deleted, because GDI does not free a pen
  // that is still selected.
  kvp::gdi::select_object(dc, oldPen);
  kvp::gdi::delete_object(pen);
}

// Draws a picture with 3D colour mapping in one of two ways, picked by its name: a file name gets
// a recoloured copy of the bitmap, while another name goes through the transparent bitmap drawing.
void draw_map3d(ob_this* s, OS_IMAGE* image, const char16_t* pictureName, kvp::HDC dc, std::int32_t x,
                std::int32_t y) {
  // Trailing blanks go from a copy: the attribute block keeps its text.
  std::u16string name(pictureName ? pictureName : u"");
  while (!name.empty() && name.back() == u' ') name.pop_back();
  // Only a three-character extension counts as a file. "logo.bmp" has 8 characters and a dot at
  // index 4, so it qualifies; "logo.jpeg" has an "o" replaced by "j" at the tested place, index 5,
  // and a name ending in "!" is turned away too.
  const bool file = name.size() > 4 && name.back() != u'!' && name[name.size() - 4] == u'.';
  if (file) {
    kvp::HBITMAP own = image->bitmap;
    kvp::HBITMAP mapped = static_cast<kvp::HBITMAP>(kvp::gdi::copy_image(own, kvp::IMAGE_BITMAP, 0, 0, 0));
    // Without a copy the picture is still shown, just in its own colours.
    if (!mapped) {
      osImageDraw(image, dc, x, y);
      return;
    }
    shBitmapColorMap3D(s ? s->storage : nullptr, nullptr, mapped);
    // The copy stands in for the image's own bitmap only during the draw call. The own handle must
    // be back before the copy is deleted, or the image would keep a dead handle for the next
    // paint.
    image->bitmap = mapped;
    osImageDraw(image, dc, x, y);
    image->bitmap = own;
    kvp::gdi::delete_object(mapped);
    return;
  }
  // The result may be null, and then the image's own bitmap is drawn instead. Only the scaled
  // bitmap belongs to this function and is deleted. Sizes and positions are narrowed to 16 bits,
  // so larger values would wrap.
  kvp::HBITMAP scaled = osPictureSize(dc, image->bitmap, static_cast<std::uint16_t>(image->width),
                                      static_cast<std::uint16_t>(image->height));
  osDrawTransparentBitmap(dc, scaled ? scaled : image->bitmap, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 0xC0C0C0u);
  if (scaled) kvp::gdi::delete_object(scaled);
}

}  // namespace kvvm::fn

using namespace kvvm::fn;

namespace {

// Sets timer 13 again for an animated picture with loops left to play.
void rearm_animation(CTLDATA* r, OS_IMAGE* image) {
  if (!image || !osAnimatedPictureReset(image)) return;
  std::int32_t ms = 0;
  // Both early returns come before kill_timer, so a timer that is already set stays as it was when
  // there is nothing to play.
  if (!osAnimatedPictureTimer(image, &ms)) return;
  kvp::usr::kill_timer(r->hwnd, FN_ANIMATION_TIMER);
  kvp::usr::set_timer(r->hwnd, FN_ANIMATION_TIMER, static_cast<std::uint32_t>(ms), nullptr);
}

// The defaults apply when a control has no create block. For a command button the picture name,
// colour mapping and alignments keep them as well.
struct ButtonLook {
  bool isDefault = false;
  bool flat = false;
  bool map3d = false;
  const char16_t* pictureName = nullptr;
  std::int32_t hAlign = 0;
  std::int32_t vAlign = 0;
};

// classId alone decides which type createData is cast to, so the two must agree. The name pointer
// is borrowed from the create block and not copied.
ButtonLook button_look(CTLDATA* r) {
  ButtonLook l;
  if (r->classId == FN_CLASS_PICTUREBUTTON) {
    if (auto* c = static_cast<FN_PICBUTTON_CREATE*>(r->createData)) {
      l.isDefault = c->isDefault;
      l.flat = c->flatStyle;
      l.map3d = c->map3DColors;
      l.pictureName = c->pictureName;
      l.hAlign = c->hTextAlign;
      l.vAlign = c->vTextAlign;
    }
  } else if (auto* c = static_cast<FN_BUTTON_CREATE*>(r->createData)) {
    l.isDefault = c->isDefault;
    l.flat = c->flatStyle;
  }
  return l;
}

// Works in place and does not stop at zero: a 4 by 4 rectangle shrunk by 3 ends with left 3 and
// right 1. Callers that need a real area must test for it.
void shrink(kvp::gdi::Rect* r, std::int32_t n) {
  r->left += n;
  r->top += n;
  r->right -= n;
  r->bottom -= n;
}

void fill(kvp::HDC dc, const kvp::gdi::Rect& r, kvp::COLORREF colour) {
  kvp::HBRUSH b = kvp::gdi::create_solid_brush(colour);
  kvp::gdi::fill_rect(dc, &r, b);
  kvp::gdi::delete_object(b);
}

// Rectangle also fills the inside with the brush selected in dc, so it has to be drawn before the
// content, not after.
void black_rectangle(kvp::HDC dc, const kvp::gdi::Rect& r) {
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::BLACK_PEN));
  kvp::gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
  kvp::gdi::select_object(dc, old);
}

// The picture button's content, composed off screen and copied once.
void compose_picture_button(ob_this* s, CTLDATA* r, const ButtonLook& look, kvp::HDC dc,
                            const kvp::gdi::Rect& content, bool disabled) {
  const std::int32_t cw = content.right - content.left, ch = content.bottom - content.top;
  // A button too small for its border leaves no content area; returning here comes before any GDI
  // object exists that would need freeing.
  if (cw <= 0 || ch <= 0) return;
  kvp::HDC mem = kvp::gdi::create_compatible_dc(dc);
  kvp::HBITMAP canvas = kvp::gdi::create_compatible_bitmap(dc, cw, ch);
  kvp::HGDIOBJ oldCanvas = kvp::gdi::select_object(mem, canvas);
  const kvp::gdi::Rect all{0, 0, cw, ch};
  const std::uint32_t back = r->backColor;
  if (back & FN_COLOR_TRANSPARENT) {
    std::uintptr_t* field = run_field(r, FN_PICBUTTONRUN_PARENT_BACKGROUND);
    // The parent's background is captured once, at the first transparent paint, and the bitmap
    // stays in the run field for later paints. This function does not free it, and a changed
    // parent shows up only after the field is zero again. The bitmap spans the whole client area,
    // so it can be addressed in client coordinates.
    if (field && !*field && r->hwnd) {
      kvp::gdi::Rect client{};
      kvp::usr::get_client_rect(r->hwnd, &client);
      kvp::HBITMAP snapshot = kvp::gdi::create_compatible_bitmap(dc, client.right, client.bottom);
      kvp::HDC sdc = kvp::gdi::create_compatible_dc(dc);
      kvp::HGDIOBJ old = kvp::gdi::select_object(sdc, snapshot);
      kvp::usr::send_message(kvp::usr::get_parent(r->hwnd), FN_WM_PAINTCHILDBACKGROUND,
                             reinterpret_cast<kvp::WPARAM>(sdc), reinterpret_cast<kvp::LPARAM>(r->hwnd));
      // A bitmap can be selected into one device context at a time, so it is released here before
      // the blit below selects it into another.
      kvp::gdi::select_object(sdc, old);
      kvp::gdi::delete_dc(sdc);
      *field = reinterpret_cast<std::uintptr_t>(snapshot);
    }
    if (field && *field) {
      kvp::HDC sdc = kvp::gdi::create_compatible_dc(dc);
      kvp::HGDIOBJ old = kvp::gdi::select_object(sdc, reinterpret_cast<kvp::HBITMAP>(*field));
      // Copies just the part of the snapshot that lies behind the content, moved to the canvas
      // origin.
      kvp::gdi::bit_blt(mem, 0, 0, cw, ch, sdc, content.left, content.top, kvp::SRCCOPY);
      kvp::gdi::select_object(sdc, old);
      kvp::gdi::delete_dc(sdc);
    }
  } else {
    // A background of 0 stands for the system button face, not for black; the text colour below
    // treats 0 in the same way.
    fill(mem, all, back == 0 ? sys(kvp::COLOR_BTNFACE) : FN_ColorToRGB(back));
  }
  if (auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, FN_PICBUTTONRUN_PICTURE))) {
    // Set again at each paint, so that a background colour changed since the last one reaches the
    // drawing of the png.
    if (has_extension(look.pictureName, u".png")) image->colour = FN_ColorToRGB(back);
    if (look.map3d) draw_map3d(s, image, look.pictureName, mem, 0, 0);
    else osImageDraw(image, mem, 0, 0);
  }
  if (r->text && r->text[0]) {
    std::uint32_t format = look.hAlign == 1 ? kvp::DT_CENTER : look.hAlign == 2 ? kvp::DT_RIGHT : 0;
    // Vertical alignment 0 wraps the text over several lines from the top; the other values keep
    // one line, since DT_VCENTER and DT_BOTTOM take effect only together with DT_SINGLELINE. With
    // hAlign 1 and vAlign 2 the text is centred both ways.
    switch (look.vAlign) {
      case 0: format |= kvp::DT_WORDBREAK; break;
      case 2: format |= kvp::DT_SINGLELINE | kvp::DT_VCENTER; break;
      case 3: format |= kvp::DT_SINGLELINE | kvp::DT_BOTTOM; break;
      default: format |= kvp::DT_SINGLELINE; break;
    }
    // The disabled colour wins over a text colour set on the control.
    const kvp::COLORREF colour = disabled          ? sys(kvp::COLOR_BTNSHADOW)
                                 : r->textColor == 0 ? sys(kvp::COLOR_BTNTEXT)
                                                     : FN_ColorToRGB(r->textColor);
    kvp::gdi::set_text_color(mem, colour);
    auto font = reinterpret_cast<kvp::HFONT>(kvp::usr::send_message(r->hwnd, kvp::WM_GETFONT, 0, 0));
    kvp::HGDIOBJ oldFont = font ? kvp::gdi::select_object(mem, font) : nullptr;
    kvp::gdi::set_bk_mode(mem, kvp::TRANSPARENT);
    kvp::gdi::Rect text = all;
    shrink(&text, 2);
    kvp::gdi::draw_text(mem, r->text, -1, &text, format);
    if (oldFont) kvp::gdi::select_object(mem, oldFont);
  }
  // The finished canvas reaches the screen in a single copy, so background, picture and text do
  // not flicker one after another. The canvas is then deselected so that it can be deleted.
  kvp::gdi::bit_blt(dc, content.left, content.top, cw, ch, mem, 0, 0, kvp::SRCCOPY);
  kvp::gdi::select_object(mem, oldCanvas);
  kvp::gdi::delete_object(canvas);
  kvp::gdi::delete_dc(mem);
}

}  // namespace

extern "C" {

// Paints in a fixed order: the border, by hand or through the control's draw service, then the
// content, the focus rectangle, and last the animation timer. Two rectangles run through it:
// frame, which places a command button's caption, and content, which holds the picture canvas and
// the focus rectangle.
void FN_OwnerDrawButton(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di) {
  kvp::HDC dc = di->hDC;
  const ButtonLook look = button_look(r);
  const bool picture = r->classId == FN_CLASS_PICTUREBUTTON;
  const bool disabled = (window_style(r) & kvp::WS_DISABLED) != 0;
  const bool defaultLook = look.isDefault && !disabled;
  const bool pressed = (di->itemState & kvp::ODS_SELECTED) != 0;
  const bool hover = run_value(r, FN_BUTTONRUN_HOVER) != 0;
  // A flat button shows its frame only while the mouse is over it, or when the frame-once slot
  // asks for it; other buttons have it at each paint.
  const bool frameWanted = !look.flat || (r->runData && (hover || run_value(r, FN_BUTTONRUN_FRAME_ONCE)));
  kvp::gdi::Rect frame = di->rcItem, content = di->rcItem;
  // Kept apart because frame and content are changed below, while the flat border must follow the
  // full item.
  const kvp::gdi::Rect flatBorder = di->rcItem;
  if (look.flat && task_running(s)) {
    if (CTLDATA* parent = FN_GetCtlData(kvp::usr::get_parent(r->hwnd))) fill(dc, content, FN_ColorToRGB(parent->backColor));
  }
  CCTRL_DrawService* service = r->drawService;
  if (!service) {
    // The frame is the item's size moved to the origin, while content keeps the item's own
    // coordinates; the two line up when rcItem starts at 0,0.
    frame = kvp::gdi::Rect{0, 0, di->rcItem.right - di->rcItem.left, di->rcItem.bottom - di->rcItem.top};
    if (frameWanted) {
      // The request holds for one paint, so it is cleared as soon as it is honoured.
      if (std::uintptr_t* once = run_field(r, FN_BUTTONRUN_FRAME_ONCE)) *once = 0;
      // The outline of a default button takes one pixel, so its 3D edge starts further in. For an
      // item of 75 by 23 the frame ends as 3,3,72,20 with the outline and as 2,2,73,21 without it;
      // the second case gets an extra ring in the face colour there.
      if (defaultLook) {
        osDrawEdge2D(dc, &frame, sys(kvp::COLOR_WINDOWFRAME), 0xF);
        shrink(&frame, 1);
      }
      osDrawEdge3D(dc, &frame, pressed ? kvp::gdi::EDGE_SUNKEN : kvp::gdi::EDGE_RAISED, 0xF | kvp::gdi::BF_SOFT);
      shrink(&frame, 2);
      if (!pressed) {
        if (!defaultLook) osDrawEdge2D(dc, &frame, sys(kvp::COLOR_BTNFACE), 0xF);
      } else {
        osDrawEdge2D(dc, &frame, sys(kvp::COLOR_BTNFACE), OSDRAW_LEFT | OSDRAW_TOP);
        if (!defaultLook) {
          // Pressed buttons get the face colour along the left and top only; this second line lies
          // one pixel further in and makes up for the missing outline.
          kvp::gdi::Rect second{frame.left + 1, frame.top + 1, frame.right, frame.bottom};
          osDrawEdge2D(dc, &second, sys(kvp::COLOR_BTNFACE), OSDRAW_LEFT | OSDRAW_TOP);
        }
      }
    } else if (look.flat) {
      black_rectangle(dc, flatBorder);
    }
    // Leaves room for the border drawn above: 0,0,75,23 becomes 3,3,72,20. When pressed it moves
    // to 4,4,73,21, keeping its size, so the content seems to sink.
    shrink(&content, 3);
    if (pressed) {
      content.left += 1;
      content.top += 1;
      content.right += 1;
      content.bottom += 1;
    }
  } else {
    const bool hovering = service->IsMouseHovering() != 0;
    // The order of the tests sets the priority. Hovering decides alone, with 3 for pressed and 2
    // otherwise. Without it, disabled overrides focus, and the default look can't override
    // disabled because defaultLook is false for a disabled button. A focused, disabled button thus
    // ends at 4.
    int state = 1;
    if (hovering) {
      state = pressed ? 3 : 2;
    } else {
      if (di->itemState & kvp::ODS_FOCUS) state = 5;
      if (disabled) state = 4;
      if (defaultLook) state = 5;
    }
    if (frameWanted) service->DrawCtrlBackground(dc, state, &di->rcItem);
    if ((!frameWanted || !hovering) && look.flat) black_rectangle(dc, flatBorder);
    // The content area depends on the state, so it is asked for with the same value that the
    // background was drawn with.
    service->GetCtrlBackgroundContentRect(dc, state, &di->rcItem, &content);
  }
  if (picture) {
    compose_picture_button(s, r, look, dc, content, disabled);
  } else {
    // With a draw service the background is already there, and a fill would cover it. Picture
    // buttons fill their own canvas instead.
    if (!service && frameWanted) fill(dc, content, sys(kvp::COLOR_BTNFACE));
    if (r->text && r->text[0]) {
      kvp::gdi::set_text_color(dc, sys(disabled ? kvp::COLOR_BTNSHADOW : kvp::COLOR_BTNTEXT));
      auto font = reinterpret_cast<kvp::HFONT>(kvp::usr::send_message(r->hwnd, kvp::WM_GETFONT, 0, 0));
      kvp::HGDIOBJ oldFont = font ? kvp::gdi::select_object(dc, font) : nullptr;
      kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
      // The caption is placed in frame rather than content, so it does not move with the pressed
      // offset.
      kvp::gdi::Rect text = frame;
      shrink(&text, 2);
      kvp::gdi::draw_text(dc, r->text, -1, &text,
                          kvp::DT_CENTER | kvp::DT_SINGLELINE | kvp::DT_VCENTER | hide_prefix(r->hwnd));
      if (oldFont) kvp::gdi::select_object(dc, oldFont);
    }
  }
  if (di->itemState & kvp::ODS_FOCUS) {
    // Content starts at the same inset for default and other buttons, so the focus rectangle of a
    // default button is drawn one pixel further in. Flat buttons get none.
    if (defaultLook) shrink(&content, 1);
    if (!look.flat) kvp::gdi::draw_focus_rect(dc, &content);
  }
  if (picture && task_running(s)) {
    if (auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, FN_PICBUTTONRUN_PICTURE))) {
      if (osAnimatedPictureReset(image)) {
        // The old timer goes first on each paint. While the button is pressed no new one is set,
        // so the animation stands still until a paint in the released state.
        kvp::usr::kill_timer(r->hwnd, FN_ANIMATION_TIMER);
        std::int32_t ms = 0;
        if (!pressed && osAnimatedPictureTimer(image, &ms)) {
          kvp::usr::set_timer(r->hwnd, FN_ANIMATION_TIMER, static_cast<std::uint32_t>(ms), nullptr);
        }
      }
    }
  }
}

// Handles one timer tick: the timer is killed, the next frame drawn, and the timer set again with
// the delay for that frame if loops remain. Without a picture the timer stays off.
void FN_OwnerAnimationTick(CTLDATA* r) {
  if (!r || !r->hwnd) return;
  kvp::usr::kill_timer(r->hwnd, FN_ANIMATION_TIMER);
  const bool button = r->classId == FN_CLASS_PICTUREBUTTON;
  auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, button ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE));
  if (!image) return;
  osAnimatedPictureNext(image);
  // Draws straight into the window, outside a paint. A button's frame goes to 3,3, which matches
  // the content inset of the hand-drawn border.
  osAnimatedPictureDraw(image, r->hwnd, button ? 3 : 0, button ? 3 : 0);
  std::int32_t ms = 0;
  if (osAnimatedPictureReset(image) && osAnimatedPictureTimer(image, &ms)) {
    kvp::usr::set_timer(r->hwnd, FN_ANIMATION_TIMER, static_cast<std::uint32_t>(ms), nullptr);
  }
}

// Realizes the picture's palette in dc and returns the count that realize_palette reports, or 0
// without a device context, picture or palette. A nonzero foreground lets the palette take the
// foreground role.
std::int32_t FN_OwnerPicturePalette(CTLDATA* r, kvp::HDC dc, std::int32_t foreground) {
  if (!r || !dc) return 0;
  const bool button = r->classId == FN_CLASS_PICTUREBUTTON;
  auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, button ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE));
  if (!image || !image->palette) return 0;
  kvp::HPALETTE previous = kvp::gdi::select_palette(dc, image->palette, foreground == 0);
  const auto changed = static_cast<std::int32_t>(kvp::gdi::realize_palette(dc));
  // Puts the caller's palette back, so the picture's palette is not left selected in a device
  // context that this function does not own.
  kvp::gdi::select_palette(dc, previous, true);
  kvp::gdi::realize_palette(dc);
  return changed;
}

void FN_OwnerDrawStaticText(ob_this*, CTLDATA* r, kvp::DrawItemStruct* di) {
  kvp::HDC dc = di->hDC;
  auto* c = static_cast<FN_STATIC_CREATE*>(r->createData);
  if (r->classId == FN_CLASS_STATICHYPERLINK && c && c->url && c->url[0]) {
    // The slot borrows the string of the create block, so it is good only as long as that block.
    // It is written again at each draw, and left alone when the url is empty.
    if (std::uintptr_t* url = run_field(r, FN_STATICRUN_URL)) *url = reinterpret_cast<std::uintptr_t>(c->url);
  }
  // The control's own window procedure erases into this same device context. It must come before
  // the text, which is drawn with a transparent background and would otherwise pile up on the old
  // one.
  kvp::usr::send_message(r->hwnd, kvp::WM_ERASEBKGND, reinterpret_cast<kvp::WPARAM>(dc), 0);
  const kvp::COLORREF textColour = FN_ColorToRGB(r->textColor);
  kvp::gdi::set_bk_color(dc, FN_ColorToRGB(r->backColor));
  kvp::gdi::set_text_color(dc, textColour);
  if (r->text && r->text[0]) {
    const std::int32_t alignment = c ? c->alignment : 0;
    std::uint32_t format = kvp::DT_WORDBREAK | (alignment == 1 ? kvp::DT_CENTER : alignment == 2 ? kvp::DT_RIGHT : 0);
    format |= hide_prefix(r->hwnd);
    // This extended style bit switches to right-to-left reading and also picks draw_text_ex below.
    const bool rtl = (r->exStyle & 0x2000) != 0;
    if (rtl) format |= kvp::DT_RTLREADING;
    auto font = reinterpret_cast<kvp::HFONT>(kvp::usr::send_message(r->hwnd, kvp::WM_GETFONT, 0, 0));
    // A window that reports no font falls back to the one in the control data; if that is null
    // too, the font already in dc is used.
    if (!font) font = r->hFont;
    kvp::HGDIOBJ oldFont = font ? kvp::gdi::select_object(dc, font) : nullptr;
    kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    // Takes the rectangle by value and copies the text, since draw_text_ex wants a writable buffer
    // and the disabled look calls this twice with the same source.
    auto draw = [&](kvp::gdi::Rect rect) {
      std::u16string text(r->text);
      if (rtl) kvp::gdi::draw_text_ex(dc, text.data(), -1, &rect, format, nullptr);
      else kvp::gdi::draw_text(dc, text.c_str(), -1, &rect, format);
    };
    // Gives an embossed look: a light copy one pixel down and right, then the dark text over it.
    // For 0,0,80,16 the light copy uses 1,1,81,17. In reverse order the light text would cover the
    // dark.
    if (c && c->disabledLook && (window_style(r) & kvp::WS_DISABLED)) {
      kvp::gdi::Rect moved = di->rcItem;
      moved.left += 1;
      moved.top += 1;
      moved.right += 1;
      moved.bottom += 1;
      kvp::gdi::set_text_color(dc, sys(kvp::COLOR_BTNHIGHLIGHT));
      draw(moved);
      kvp::gdi::set_text_color(dc, sys(kvp::COLOR_BTNSHADOW));
      draw(di->rcItem);
    } else {
      draw(di->rcItem);
    }
    if (oldFont) kvp::gdi::select_object(dc, oldFont);
  }
  if (((di->itemState & kvp::ODS_FOCUS) || (di->itemAction & kvp::ODA_FOCUS)) && c && c->focusRectangle) {
    focus_rect(dc, di->rcItem, 1);
  }
}

void FN_StaticTextNCPaint(CTLDATA* r) {
  // Only the style box border is painted here; other border codes return without touching the
  // window.
  if (!r || !r->hwnd || r->borderCode != FN_BORDER_STYLEBOX) return;
  auto* c = static_cast<FN_STATIC_CREATE*>(r->createData);
  kvp::HDC dc = kvp::gdi::get_window_dc(r->hwnd);
  if (!dc) return;
  kvp::gdi::Rect w{};
  kvp::usr::get_window_rect(r->hwnd, &w);
  kvp::HPEN pen = kvp::gdi::create_pen(kvp::PS_SOLID, 1, FN_ColorToRGB(c ? c->borderColor : 0));
  kvp::HGDIOBJ oldPen = kvp::gdi::select_object(dc, pen);
  kvp::HGDIOBJ oldBrush = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::NULL_BRUSH));
  // A window device context has its origin at the window's corner, so the screen rectangle is
  // reduced to its size: 100,50,300,80 gives 0,0,200,30. The null brush keeps the inside of the
  // control as it is.
  kvp::gdi::rectangle(dc, 0, 0, w.right - w.left, w.bottom - w.top);
  kvp::gdi::select_object(dc, oldBrush);
  kvp::gdi::select_object(dc, oldPen);
  kvp::gdi::delete_object(pen);
  kvp::gdi::release_dc(r->hwnd, dc);
}

// Picks the drawing routine by class. A result of 1 means the message was dealt with, 0 that it
// was not.
std::int32_t FN_OwnerDraw(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di) {
  if (!r || !di) return 0;
  const bool select = (di->itemAction & kvp::ODA_SELECT) != 0;
  switch (r->classId) {
    case FN_CLASS_COMMANDBUTTON:
    case FN_CLASS_PICTUREBUTTON:
      FN_OwnerDrawButton(s, r, di);
      return 1;
    case FN_CLASS_STATICTEXT:
    case FN_CLASS_STATICHYPERLINK:
      // Text, pictures, graphs and OLE controls have no selected look, so a pure selection change
      // is declined here rather than repainted.
      if (select) return 0;
      FN_OwnerDrawStaticText(s, r, di);
      return 1;
    case FN_CLASS_PICTURE:
    case FN_CLASS_PICTUREHYPERLINK:
      if (select) return 0;
      FN_OwnerDrawPicture(s, r, di);
      return 1;
    case FN_CLASS_GRAPH:
      if (select) return 0;
      FN_OwnerDrawGraph(s, r, di);
      return 1;
    case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL:
      if (select) return 0;
      FN_OwnerDrawOle(s, r, di);
      return 1;
    case FN_CLASS_DROPDOWNPICTURELISTBOX:
      FN_OwnerDrawDropDownItem(s, r, di);
      return 1;
    case FN_CLASS_PICTURELISTBOX:
      FN_OwnerDrawListItem(s, r, di);
      return 1;
    case FN_CLASS_ANIMATION:
      // Claims the message without drawing anything.
      return 1;
    case FN_CLASS_INKEDIT:
    case FN_CLASS_INKPICTURE: {
      // Ink controls paint in a window of their own; that window is invalidated and updated at
      // once instead of being drawn through di.
      kvp::HWND ink = ink_window(r);
      if (!ink) return 0;
      kvp::usr::invalidate_rect(ink, nullptr, true);
      kvp::usr::update_window(ink);
      return 1;
    }
    case FN_CLASS_USEROBJECT: {
      auto* c = static_cast<FN_USEROBJ_CREATE*>(r->createData);
      // Passes the message on to the control's own window, but only for object type 0 with a live
      // object behind it.
      if (c && c->objectType == 0 && r->object && ob_get_underlying_object(s, r->object)) {
        kvp::usr::send_message(r->hwnd, kvp::WM_DRAWITEM, 0, reinterpret_cast<kvp::LPARAM>(di));
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

std::int32_t FN_OwnerDrawDispatch(kvp::HWND, kvp::DrawItemStruct* di) {
  if (!di) return 0;
  // Must be tested before the window lookup: for a menu, hwndItem holds a menu handle and the
  // item's record travels in itemData. An item without a renderer still counts as handled.
  if (di->CtlType == kvp::ODT_MENU) {
    auto* item = reinterpret_cast<rtmen*>(di->itemData);
    if (!item) return 0;
    if (item->renderer) item->renderer->OnDrawItem(item, di);
    return 1;
  }
  CTLDATA* r = FN_GetCtlData(di->hwndItem);
  if (!r) return 0;
  return FN_OwnerDraw(FN_WndGetTaskContext(di->hwndItem), r, di);
}

std::int32_t FN_OwnerMeasure(kvp::HWND parent, kvp::MeasureItemStruct* mi) {
  if (!mi) return 0;
  if (mi->CtlType == kvp::ODT_MENU) {
    auto* item = reinterpret_cast<rtmen*>(mi->itemData);
    // Unlike drawing, measuring without a renderer returns 0, since no size has been filled in.
    if (!item || !item->renderer) return 0;
    item->renderer->OnMeasureItem(item, mi);
    return 1;
  }
  // The measure structure carries no window handle, so the control is found through its id under
  // the parent. For the two picture lists 1 is returned with the incoming sizes unchanged.
  CTLDATA* r = FN_GetCtlData(kvp::usr::get_dlg_item(parent, static_cast<std::int32_t>(mi->CtlID)));
  return r && (r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX || r->classId == FN_CLASS_PICTURELISTBOX) ? 1 : 0;
}

std::int32_t FN_OwnerDeleteItem(kvp::DeleteItemStruct* di) {
  if (!di) return 0;
  CTLDATA* r = FN_GetCtlData(di->hwndItem);
  if (!r || (r->classId != FN_CLASS_DROPDOWNPICTURELISTBOX && r->classId != FN_CLASS_PICTURELISTBOX)) return 0;
  if (di->itemData) FN_ResRelease(FN_WndGetTaskContext(di->hwndItem), reinterpret_cast<void*>(di->itemData));
  return 1;
}

// ---- Pictures, picture lists, graphs, OLE controls ----

void FN_OwnerDrawPicture(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di) {
  kvp::HDC dc = di->hDC;
  auto* c = static_cast<FN_PICTURE_CREATE*>(r->createData);
  auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, FN_PICTURERUN_PICTURE));
  const kvp::gdi::Rect& item = di->rcItem;
  // With no picture loaded the place is marked by a dotted frame, filled with the brush currently
  // in dc.
  if (!image) {
    dotted_frame(dc, item, false);
  } else if (c && c->map3DColors) {
    draw_map3d(s, image, c->pictureName, dc, item.left, item.top);
  } else {
    osImageDraw(image, dc, item.left, item.top);
  }
  // Inverts the pixels already on the screen, so it has to follow the picture and come before the
  // focus rectangle.
  if (c && c->invert) kvp::gdi::pat_blt(dc, item.left, item.top, item.right, item.bottom, kvp::DSTINVERT);
  if ((di->itemState & kvp::ODS_FOCUS) && c && c->focusRectangle) focus_rect(dc, item, 1);
  if (task_running(s) && image) rearm_animation(r, image);
}

namespace {

// Set in itemState when the item is drawn in the closed field of the drop-down rather than in its
// list; the two use separate brushes.
constexpr std::uint32_t kOdsComboBoxEdit = 0x1000;

// Gathers what both list kinds need from their differing create blocks. The name array ends with a
// null pointer. Everything in it is borrowed, so nothing is freed after drawing.
struct ListParts {
  const char16_t** names = nullptr;
  HKVIMAGELIST images = nullptr;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = 0;
};

// Draws a row in layers: background, picture, text, then the focus rectangle. The text colour and
// the background colour or mode are put back, so the next row starts from the same device context
// state.
void draw_list_item(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di, bool dropDown) {
  kvp::HDC dc = di->hDC;
  kvp::gdi::Rect item = di->rcItem;
  // This item number means that there is no item, as in an empty list; only the focus can be
  // shown.
  if (di->itemID == 0xFFFFFFFFu) {
    if (di->itemState & kvp::ODS_FOCUS) kvp::gdi::draw_focus_rect(dc, &item);
    return;
  }
  ListParts parts;
  if (dropDown) {
    if (auto* c = static_cast<FN_DROPDOWN_CREATE*>(r->createData)) parts.names = c->pictureNames;
  } else if (auto* c = static_cast<FN_LISTBOX_CREATE*>(r->createData)) {
    parts.names = c->pictureNames;
  }
  parts.images = reinterpret_cast<HKVIMAGELIST>(run_value(r, FN_PICLISTRUN_IMAGES));
  parts.imageWidth = static_cast<std::int32_t>(run_value(r, FN_PICLISTRUN_WIDTH));
  parts.imageHeight = static_cast<std::int32_t>(run_value(r, FN_PICLISTRUN_HEIGHT));
  const bool selected = (di->itemState & kvp::ODS_SELECTED) != 0;
  const bool disabled = (di->itemState & kvp::ODS_DISABLED) != 0;
  const bool transparent = (r->backColor & FN_COLOR_TRANSPARENT) != 0;
  kvp::COLORREF oldBack = 0;
  bool backChanged = false;
  int oldMode = 0;
  // The first match wins: selection, then a disabled drop-down in the version 4 case, then
  // transparency, then the control's own colour. One branch runs, so either the background colour
  // or the mode is changed, never both.
  if (selected) {
    oldBack = kvp::gdi::set_bk_color(dc, sys(kvp::COLOR_HIGHLIGHT));
    backChanged = true;
  } else if (dropDown && disabled && version4()) {
    oldBack = kvp::gdi::set_bk_color(dc, sys(kvp::COLOR_BTNFACE));
    backChanged = true;
  } else if (transparent) {
    oldMode = kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  } else {
    oldBack = kvp::gdi::set_bk_color(dc, FN_ColorToRGB(r->backColor));
    backChanged = true;
  }
  const kvp::COLORREF oldText = kvp::gdi::set_text_color(
      dc, selected ? sys(kvp::COLOR_HIGHLIGHTTEXT) : disabled ? sys(kvp::COLOR_GRAYTEXT) : FN_ColorToRGB(r->textColor));
  if (!transparent) {
    // An opaque text output with no characters fills the row with the background colour set above,
    // without needing a brush.
    kvp::gdi::ext_text_out(dc, 0, 0, kvp::ETO_OPAQUE, &item, nullptr, 0, nullptr);
  } else {
    std::uint32_t field = FN_PICLISTRUN_BRUSH;
    if (dropDown) field = (di->itemState & kOdsComboBoxEdit) ? FN_DROPDOWNRUN_FIELD_BRUSH : FN_DROPDOWNRUN_LIST_BRUSH;
    // Without a brush the row's background is left as it is.
    if (auto brush = reinterpret_cast<kvp::HBRUSH>(run_value(r, field))) kvp::gdi::fill_rect(dc, &item, brush);
  }
  const bool right = (r->exStyle & 0x1000) != 0;
  if (parts.images && di->itemData) {
    // Centres the picture vertically: a row from 10 to 30 with a picture 16 high gives 10 + (20 -
    // 16) / 2 = 12.
    kvp::gdi::Point at{right ? item.right - parts.imageWidth : item.left,
                       item.top + (item.bottom - item.top - parts.imageHeight) / 2};
    bool drawn = false;
    std::int32_t nameCount = 0;
    while (parts.names && parts.names[nameCount]) ++nameCount;
    const auto index = static_cast<std::int32_t>(di->itemData);
    // itemData counts pictures from 1, and 0 means none, hence index - 1. The index is held
    // against both the image list and the names, so the name array is not read past its end.
    if (parts.names && index <= KVImageList_GetImageCount(parts.images) && index <= nameCount &&
        has_extension(parts.names[index - 1], u".png")) {
      drawn = FN_OwnerDrawPngItemPicture(s, dc, r, parts.names[index - 1], &at) != 0;
    }
    // Also serves as the fallback when a png could not be loaded or drawn.
    if (!drawn) KVImageList_Draw(parts.images, index - 1, dc, at.x, at.y, ILD_TRANSPARENT);
  }
  const std::uint32_t lenMsg = dropDown ? kvp::CB_GETLBTEXTLEN : kvp::LB_GETTEXTLEN;
  const std::uint32_t textMsg = dropDown ? kvp::CB_GETLBTEXT : kvp::LB_GETTEXT;
  const auto length = kvp::usr::send_message(di->hwndItem, lenMsg, di->itemID, 0);
  // A negative length is the control's error answer. Without a session there is no storage to
  // allocate from, so the row then stays without text.
  if (length >= 0 && s) {
    auto* text = static_cast<char16_t*>(
        kvstg_alc(s->storage, static_cast<std::uint32_t>((length + 1) * sizeof(char16_t)), nullptr));
    // The buffer has room for the terminator: 5 characters take 6 * 2 = 12 bytes. It is ended
    // before the message, in case nothing is written, and again after it.
    if (text) {
      text[0] = 0;
      kvp::usr::send_message(di->hwndItem, textMsg, di->itemID, reinterpret_cast<kvp::LPARAM>(text));
      text[length] = 0;
      kvp::gdi::Rect area = item;
      std::uint32_t format = kvp::DT_SINGLELINE | kvp::DT_VCENTER | kvp::DT_NOPREFIX;
      if (right) {
        // Keeps 2 pixels between picture and text. The width is taken off even for a row without a
        // picture, so the texts of all rows line up.
        area.right -= parts.imageWidth + 2;
        format |= kvp::DT_RIGHT | kvp::DT_RTLREADING;
      } else {
        area.left += parts.imageWidth + 2;
      }
      kvp::gdi::draw_text(dc, text, -1, &area, format);
      kvstg_fee(s->storage, text);
    }
  }
  kvp::gdi::set_text_color(dc, oldText);
  // Undoes the branch taken above; oldMode is valid only if the mode was changed, which is the
  // case where backChanged is false.
  if (backChanged) kvp::gdi::set_bk_color(dc, oldBack);
  else if (transparent) kvp::gdi::set_bk_mode(dc, oldMode);
  if (di->itemState & kvp::ODS_FOCUS) kvp::gdi::draw_focus_rect(dc, &item);
}

}  // namespace

void FN_OwnerDrawListItem(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di) { draw_list_item(s, r, di, false); }
void FN_OwnerDrawDropDownItem(ob_this* s, CTLDATA* r, kvp::DrawItemStruct* di) { draw_list_item(s, r, di, true); }

// Loads the png by name for a single draw and destroys it again, so each paint of the row loads it
// anew. A result of 0 tells draw_list_item to use the image list.
std::int32_t FN_OwnerDrawPngItemPicture(ob_this* s, kvp::HDC dc, CTLDATA* r, const char16_t* name,
                                        const kvp::gdi::Point* at) {
  if (!s || !name || !at) return 0;
  OS_IMAGE_PARMS p{};
  p.context = s->storage;
  p.hdc = dc;
  p.name = name;
  p.colour = FN_ColorToRGB(r->backColor);
  p.session = s;
  p.width = static_cast<std::int32_t>(run_value(r, FN_PICLISTRUN_WIDTH));
  p.height = static_cast<std::int32_t>(run_value(r, FN_PICLISTRUN_HEIGHT));
  OS_IMAGE* image = osImageCreate(&p);
  if (!image) return 0;
  std::int32_t drawn = 0;
  // An image can come back without a bitmap; it is then not counted as drawn, but still has to be
  // destroyed.
  if (image->bitmap) {
    osImageDraw(image, dc, at->x, at->y);
    drawn = 1;
  }
  osImageDestroy(image);
  return drawn;
}

void FN_OwnerDrawGraph(ob_this*, CTLDATA* r, kvp::DrawItemStruct* di) {
  const kvp::gdi::Rect& item = di->rcItem;
  void* graph = reinterpret_cast<void*>(run_value(r, FN_GRAPHRUN_GRAPH));
  // Without a graph only the dotted outline appears, and the null brush leaves the background
  // visible inside. Otherwise the seam gets the corners of the item, not its width and height.
  if (!graph) dotted_frame(di->hDC, item, true);
  else owner_seams().graph_show(graph, di->hDC, item.left, item.top, item.right, item.bottom);
  auto* g = static_cast<FN_GRAPH_CREATE*>(r->createData);
  if ((di->itemState & kvp::ODS_FOCUS) && g && g->focusRectangle) focus_rect(di->hDC, item, 1);
}

void FN_OwnerDrawOle(ob_this*, CTLDATA* r, kvp::DrawItemStruct* di) {
  if (void* site = reinterpret_cast<void*>(run_value(r, FN_OLERUN_SITE))) {
    // Lives on the stack, so the pointer passed on is good only during the call. Without a site
    // nothing but the focus rectangle is drawn.
    const FN_OLE_SHOW show{di->hDC, di->rcItem, kvp::usr::get_parent(r->hwnd), r->hwnd};
    owner_seams().ole_show(site, &show);
  }
  auto* c = static_cast<FN_OLE_CREATE*>(r->createData);
  if ((di->itemState & kvp::ODS_FOCUS) && c && c->focusRectangle) focus_rect(di->hDC, di->rcItem, 1);
}

}  // extern "C"

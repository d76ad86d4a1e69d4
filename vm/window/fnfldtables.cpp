// The attribute-number tables of the control classes and the steps that
// some classes take beyond the shared appliers.
#include <cctype>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fndraw.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fninit.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnres.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::FieldClass;
using kvvm::fn::FieldOp;
using kvvm::fn::FieldRow;

namespace {

// Track bar and month calendar messages and styles, and the accessibility
// event of a changed accelerator.
constexpr std::uint32_t kTbmSetTicFreq = kvp::WM_USER + 20;
constexpr std::uint32_t kTbmSetThumbLength = kvp::WM_USER + 27;
constexpr std::uint32_t kTbsTop = 0x4, kTbsBoth = 0x8, kTbsNoTicks = 0x10, kTbsFixedLength = 0x40,
                        kTbsNoThumb = 0x80;
constexpr std::uint32_t kMcmSetColor = 0x1000 + 10;
constexpr std::uint32_t kMcmSetFirstDayOfWeek = 0x1000 + 15;
constexpr std::uint32_t kMcmSetMaxSelCount = 0x1000 + 5;
constexpr std::uint32_t kMcmSetMonthDelta = 0x1000 + 20;
enum : std::int32_t { kMcscBackground = 0, kMcscText = 1, kMcscTitleBk = 2, kMcscTitleText = 3, kMcscMonthBk = 4,
                      kMcscTrailingText = 5 };
constexpr std::uint32_t kEventAcceleratorChange = 0x8012;

template <typename T>
T* block(CTLDATA* r) {
  return static_cast<T*>(r->createData);
}
std::uintptr_t* run(CTLDATA* r, std::uint32_t f) {
  return r->runData ? static_cast<std::uintptr_t*>(r->runData) + f : nullptr;
}

void recreate(ob_this* s, CTLDATA* r) { kvvm::fn::ctl_seams().recreate_ctl(s, r); }
const kvvm::fn::FieldSeams& seams() { return kvvm::fn::field_seams(); }

void repaint(CTLDATA* r, bool erase) {
  usr::invalidate_rect(r->hwnd, nullptr, erase);
  FN_CtlNotifyParent(r->hwnd);
}
void redraw(ob_this*, CTLDATA* r, std::uint32_t) { repaint(r, false); }

// Two names alike without regard to case, a missing name counting as empty.
bool same_name(const char16_t* a, const char16_t* b) {
  std::u16string_view x = a ? a : u"", y = b ? b : u"";
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    auto lower = [](char16_t c) { return c < 128 ? static_cast<char16_t>(std::tolower(c)) : c; };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

// ---- Buttons and group boxes ----

void repaint_if_raised(ob_this*, CTLDATA* r, std::uint32_t) {
  if (r->borderCode == 6) repaint(r, false);
}
void repaint_if_framed(ob_this*, CTLDATA* r, std::uint32_t) {
  if (r->borderCode == 5 || r->borderCode == 6) repaint(r, true);
}
void clear_client_edge(ob_this*, CTLDATA* r, std::uint32_t) { r->exStyle &= ~kvp::WS_EX_CLIENTEDGE; }

// ---- Range controls ----

void progress_range(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_PROGRESS_CREATE>(r);
  const std::int32_t lo = a.i16(15), hi = a.i16(16), pos = a.i16(17);
  if (c) {
    c->minPosition = lo;
    c->maxPosition = hi;
    c->position = pos;
  }
  if (n == 17) {
    usr::send_message(r->hwnd, kvp::PBM_SETPOS, static_cast<kvp::WPARAM>(pos), 0);
  } else {
    usr::send_message(r->hwnd, kvp::PBM_SETRANGE, 0,
                      static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                                               (static_cast<std::uint32_t>(hi) << 16)));
  }
}
void progress_step(ob_this* s, CTLDATA* r, std::uint32_t n) {
  usr::send_message(r->hwnd, kvp::PBM_SETSTEP, static_cast<kvp::WPARAM>(Attrs(s, r->object).i16(n)), 0);
}
// A style bit that only a new window takes: re-created when it changes.
void progress_smooth(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n), was = (r->style & 0x1) != 0;
  if (on == was) return;
  r->style ^= 0x1;
  recreate(s, r);
}
void scroll_range(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_SCROLLBAR_CREATE>(r);
  const std::int32_t lo = a.i16(16), hi = a.i16(17), pos = a.i16(18);
  if (c) {
    c->minPosition = lo;
    c->maxPosition = hi;
    c->position = pos;
  }
  if (n == 18) {
    usr::set_scroll_pos(r->hwnd, kvp::SB_CTL, pos, true);
  } else {
    usr::set_scroll_range(r->hwnd, kvp::SB_CTL, lo, hi, true);
  }
}
void track_range(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_TRACKBAR_CREATE>(r);
  const std::int32_t lo = a.i16(15), hi = a.i16(16), pos = a.i16(17);
  if (c) {
    c->minPosition = lo;
    c->maxPosition = hi;
    c->position = pos;
  }
  if (n == 17) {
    usr::send_message(r->hwnd, kvp::TBM_SETPOS, 1, pos);
  } else {
    usr::send_message(r->hwnd, kvp::TBM_SETRANGE, 1,
                      static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                                               (static_cast<std::uint32_t>(hi) << 16)));
  }
}
void track_message(CTLDATA* r, std::uint32_t message, bool inWord, std::int32_t value) {
  usr::send_message(r->hwnd, message, inWord ? static_cast<kvp::WPARAM>(value) : 0, inWord ? 0 : value);
}
void tic_frequency(ob_this* s, CTLDATA* r, std::uint32_t n) {
  track_message(r, kTbmSetTicFreq, true, Attrs(s, r->object).i16(n));
}
void page_size(ob_this* s, CTLDATA* r, std::uint32_t n) {
  track_message(r, kvp::TBM_SETPAGESIZE, false, Attrs(s, r->object).i16(n));
}
void line_size(ob_this* s, CTLDATA* r, std::uint32_t n) {
  track_message(r, kvp::TBM_SETLINESIZE, false, Attrs(s, r->object).i16(n));
}
void slider_size(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!(r->style & kTbsFixedLength)) {
    r->style |= kTbsFixedLength;
    FN_FieldUpdateStyle(s, r);
  }
  track_message(r, kTbmSetThumbLength, true, Attrs(s, r->object).i16(n));
}
void slider(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n), hidden = (r->style & kTbsNoThumb) != 0;
  if (on != hidden) return;
  r->style ^= kTbsNoThumb;
  FN_FieldUpdateStyle(s, r);
}
// A new tick position replaces the old one.
void tick_marks(ob_this* s, CTLDATA* r, std::uint32_t n) {
  constexpr std::uint32_t kBits[4] = {0, kTbsTop, kTbsBoth, kTbsNoTicks};
  constexpr std::uint32_t kAll = kTbsTop | kTbsBoth | kTbsNoTicks;
  const std::int16_t v = Attrs(s, r->object).i16(n);
  const std::uint32_t style = (r->style & ~kAll) | (v >= 0 && v <= 3 ? kBits[v] : 0);
  if (style == r->style) return;
  r->style = style;
  FN_FieldUpdateStyle(s, r);
}

// ---- Edits, lists and drop-downs ----

// The multi-line edit's block leads the edit mask's.
void mle_display_only(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (auto* c = block<FN_MLE_CREATE>(r)) c->displayOnly = v;
  usr::send_message(r->hwnd, kvp::EM_SETREADONLY, static_cast<kvp::WPARAM>(v != 0), 0);
}
void mle_ignore_default(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_MLE_CREATE>(r)) c->ignoreDefaultButton = Attrs(s, r->object).i16(n);
}
void sle_display_only(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (auto* c = block<FN_SLE_CREATE>(r)) c->displayOnly = v;
  usr::send_message(r->hwnd, kvp::EM_SETREADONLY, static_cast<kvp::WPARAM>(v != 0), 0);
}
void mask_autoskip(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (auto* c = block<FN_EDITMASK_CREATE>(r)) c->autoSkip = v;
  seams().edit_set_autoskip(r->hwnd, v);
}
// The spin and the drop-down calendar exclude each other.
void mask_spin(ob_this* s, CTLDATA* r, std::uint32_t) {
  const Attrs a(s, r->object);
  const auto* before = block<FN_EDITMASK_CREATE>(r);
  const bool spinBefore = before && before->spin;
  const bool calendar = a.on(51);
  FN_FieldRecordRefresh(s, r);
  auto* c = block<FN_EDITMASK_CREATE>(r);
  if (!c) return;
  if (c->spin) {
    if (calendar) {
      seams().edit_destroy_calendar(r->hwnd);
      c->dropDownCalendar = 0;
      a.set16(51, 0);
    }
    if (!spinBefore) seams().edit_create_spin(r->hwnd);
    seams().edit_set_spin(r->hwnd, static_cast<std::int16_t>(static_cast<std::int32_t>(c->increment)), c->minMax,
                          c->displayData, c->useCodeTable ? 0x08000000u : 0u);
  } else if (spinBefore) {
    seams().edit_destroy_spin(r->hwnd);
    c->spin = 0;
  }
}
void mask_calendar(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_EDITMASK_CREATE>(r);
  if (!a.on(n)) {
    seams().edit_destroy_calendar(r->hwnd);
    if (c) c->dropDownCalendar = 0;
    return;
  }
  if (c && c->spin) {
    seams().edit_destroy_spin(r->hwnd);
    c->spin = 0;
    a.set16(46, 0);
  }
  if (!c || !c->dropDownCalendar) seams().edit_create_calendar(r->hwnd);
  if (c) c->dropDownCalendar = 1;
}
void mask_drop_right(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (auto* c = block<FN_EDITMASK_CREATE>(r)) c->dropDownRight = v;
  seams().edit_set_drop_align(r->hwnd, v);
}
void mask_calendar_color(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::uint32_t rgb = kvvm::fn::seams().color_to_rgb(Attrs(s, r->object).u32(n));
  const std::int32_t index = static_cast<std::int32_t>(n) - 53;
  if (auto* c = block<FN_EDITMASK_CREATE>(r)) (&c->calendarTextColor)[index] = rgb;
  seams().edit_set_calendar_color(r->hwnd, rgb, index);
}
void listbox_hscroll(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (Attrs(s, r->object).on(n)) kvvm::fn::ctl_seams().listbox_extent(s, r);
  FN_FieldUpdateStyle(s, r);
}
// A drop-down's border style shows only with its border.
void dropdown_border_style(ob_this* s, CTLDATA* r, std::uint32_t) {
  if (Attrs(s, r->object).on(30)) recreate(s, r);
}

// ---- Text controls ----

void static_refill(ob_this* s, CTLDATA* r, std::uint32_t n) {
  FN_FieldRecordRefresh(s, r);
  if (n == 30) FN_CtlRebuildBrush(s, r);
  repaint(r, true);
}
void static_disabled_look(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_STATIC_CREATE>(r)) c->disabledLook = Attrs(s, r->object).i16(n);
  usr::invalidate_rect(r->hwnd, nullptr, true);
}
void static_url(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (r->classId != FN_CLASS_STATICHYPERLINK) return;
  const char16_t* url = Attrs(s, r->object).text(n);
  if (auto* c = block<FN_STATIC_CREATE>(r)) c->url = url;
  if (std::uintptr_t* link = run(r, FN_STATICRUN_URL)) *link = reinterpret_cast<std::uintptr_t>(url);
}
void rich_repaint_children(ob_this*, CTLDATA* r, std::uint32_t) {
  usr::send_message(r->hwnd, 0x0C3D, 0, 0);
}

// ---- Drawing objects ----

void drawobj_visible(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (Attrs(s, r->object).on(n)) {
    FN_DrawObjectShow(s, r, 0);
  } else {
    FN_DrawObjectHide(s, r, 0);
  }
}
// Line, fill and corner attributes: the old area and the new one repainted.
void drawobj_redraw(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool erase = n == 4 || n == 5 || (r->classId == FN_CLASS_ROUNDRECTANGLE && (n == 12 || n == 13));
  FN_DrawObjectInvalidate(r, erase);
  const std::int32_t x = r->x, y = r->y;
  FN_FieldRecordRefresh(s, r);
  r->x = x;
  r->y = y;
  FN_DrawObjectInvalidate(r, erase);
  if (r->hwnd) FN_CtlNotifyParent(r->hwnd);
}
std::int32_t units(std::int32_t v, std::int32_t kind) { return kvvm::fn::seams().convert_units(v, kind); }
void drawobj_move_x(ob_this* s, CTLDATA* r, std::uint32_t n) {
  FN_DrawObjectMove(s, r, units(Attrs(s, r->object).i16(n), 3), r->y, 0);
}
void drawobj_move_y(ob_this* s, CTLDATA* r, std::uint32_t n) {
  FN_DrawObjectMove(s, r, r->x, units(Attrs(s, r->object).i16(n), 4), 0);
}
void drawobj_size(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  FN_DrawObjectResize(s, r, units(a.i16(n), 3), units(a.i16(n + 1), 4), 0);
}

// ---- Pictures and picture buttons ----

bool is_button(const CTLDATA* r) { return r->classId == FN_CLASS_PICTUREBUTTON; }
OS_IMAGE* image_of(CTLDATA* r) {
  std::uintptr_t* f = run(r, is_button(r) ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE);
  return f ? reinterpret_cast<OS_IMAGE*>(*f) : nullptr;
}
bool ends_png(const char16_t* name) {
  const std::u16string_view n = name ? name : u"";
  return n.size() >= 4 && same_name(std::u16string(n.substr(n.size() - 4)).c_str(), u".png");
}

// The control's picture loaded again for its current name and settings.
void reload(ob_this* s, CTLDATA* r, std::uint32_t originalSize) {
  const std::int16_t flag = Attrs(s, r->object).i16(originalSize);
  const char16_t* name = nullptr;
  if (is_button(r)) {
    auto* c = block<FN_PICBUTTON_CREATE>(r);
    if (c) {
      c->originalSize = flag;
      name = (r->style & kvp::WS_DISABLED) ? c->disabledName : c->pictureName;
    }
  } else if (auto* c = block<FN_PICTURE_CREATE>(r)) {
    c->originalSize = flag;
    name = c->pictureName;
  }
  FN_OwnerInit(s, r);
  OS_IMAGE* image = image_of(r);
  if (image && ends_png(name)) {
    std::uint32_t back = r->backColor;
    if (!is_button(r)) {
      const CTLDATA* parent = r->hwndParent ? FN_GetCtlData(r->hwndParent) : nullptr;
      back = parent ? parent->backColor : back;
      if (!parent) image = nullptr;
    }
    if (image) image->colour = FN_ColorToRGB(back);
  }
  if (flag && image_of(r)) {
    const std::int32_t margin = is_button(r) ? 6 : 0;
    OS_IMAGE* i = image_of(r);
    usr::set_window_pos(r->hwnd, nullptr, 0, 0, (i->naturalWidth + margin) & 0xFFFF,
                        (i->naturalHeight + margin) & 0xFFFF, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  }
  repaint(r, false);
}
void picture_reload(ob_this* s, CTLDATA* r, std::uint32_t) { reload(s, r, is_button(r) ? 28 : 16); }

// A new name that differs only in case loads nothing.
void picture_name(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* name = Attrs(s, r->object).text(n);
  auto* c = block<FN_PICTURE_CREATE>(r);
  if (!c) return;
  const bool changed = !same_name(c->pictureName, name);
  c->pictureName = name;
  if (changed) reload(s, r, 16);
}
void picture_invert(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = block<FN_PICTURE_CREATE>(r);
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (!c || c->invert == v) return;
  c->invert = v;
  repaint(r, false);
}
void picture_focus_rect(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_PICTURE_CREATE>(r)) c->focusRectangle = Attrs(s, r->object).i16(n);
  repaint(r, false);
}
void picture_map3d(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  if (is_button(r)) {
    if (auto* c = block<FN_PICBUTTON_CREATE>(r)) c->map3DColors = v;
  } else if (auto* c = block<FN_PICTURE_CREATE>(r)) {
    c->map3DColors = v;
  }
  reload(s, r, is_button(r) ? 28 : 16);
}
void picture_tip(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* text = Attrs(s, r->object).text(n);
  if (is_button(r)) {
    if (auto* c = block<FN_PICBUTTON_CREATE>(r)) c->kyvTipText = text;
  } else if (auto* c = block<FN_PICTURE_CREATE>(r)) {
    c->kyvTipText = text;
  }
  FN_FieldUpdateTipText(r, text);
}
void picture_url(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (r->classId != FN_CLASS_PICTUREHYPERLINK) return;
  const char16_t* url = Attrs(s, r->object).text(n);
  if (auto* c = block<FN_PICTURE_CREATE>(r)) c->url = url;
  if (std::uintptr_t* link = run(r, FN_PICTURERUN_URL)) *link = reinterpret_cast<std::uintptr_t>(url);
}
void button_flat(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_PICBUTTON_CREATE>(r)) c->flatStyle = Attrs(s, r->object).i16(n);
  repaint(r, false);
}
// The enabled picture shows while the window is enabled, the disabled one
// while it is not.
void button_name(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = block<FN_PICBUTTON_CREATE>(r);
  if (!c) return;
  const char16_t* name = Attrs(s, r->object).text(n);
  const char16_t*& held = n == 29 ? c->pictureName : c->disabledName;
  const bool changed = !same_name(held, name);
  held = name;
  const bool disabled = (r->style & kvp::WS_DISABLED) != 0;
  if (changed && disabled == (n == 30)) reload(s, r, 28);
}
void button_htext(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).choice(n, 2);
  if (auto* c = block<FN_PICBUTTON_CREATE>(r)) c->hTextAlign = v;
  repaint(r, false);
}
void button_vtext(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_PICBUTTON_CREATE>(r)) c->vTextAlign = Attrs(s, r->object).i16(n);
  repaint(r, false);
}
void button_text_color(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->textColor = Attrs(s, r->object).u32(n);
  repaint(r, false);
}
void button_back_color(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->backColor = Attrs(s, r->object).u32(n);
  repaint(r, false);
}

// ---- Animations ----

std::int32_t run_value(CTLDATA* r, std::uint32_t f) {
  const std::uintptr_t* v = run(r, f);
  return v ? static_cast<std::int32_t>(*v) : 0;
}
// The owner made again (the clip reopened) and the window given its size.
void animation_original(ob_this* s, CTLDATA* r, std::uint32_t) {
  auto* c = block<FN_ANIMATION_CREATE>(r);
  if (c) c->originalSize = Attrs(s, r->object).i16(16);
  FN_OwnerInit(s, r);
  const std::int32_t w = run_value(r, FN_ANIMRUN_RIGHT) - run_value(r, FN_ANIMRUN_LEFT);
  const std::int32_t h = run_value(r, FN_ANIMRUN_BOTTOM) - run_value(r, FN_ANIMRUN_TOP);
  if (w > 0 && h > 0) usr::set_window_pos(r->hwnd, nullptr, 0, 0, w, h, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
}
// A size other than the clip's own turns the original size off.
void animation_size_check(ob_this* s, CTLDATA* r, std::uint32_t) {
  auto* c = block<FN_ANIMATION_CREATE>(r);
  if (!c || !c->originalSize) return;
  const std::int32_t w = run_value(r, FN_ANIMRUN_RIGHT) - run_value(r, FN_ANIMRUN_LEFT);
  const std::int32_t h = run_value(r, FN_ANIMRUN_BOTTOM) - run_value(r, FN_ANIMRUN_TOP);
  if (r->width == w && r->height == h) return;
  c->originalSize = 0;
  ob_set_int_field(s, r->object, 16, 0);
  animation_original(s, r, 16);
}
void animation_name(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = block<FN_ANIMATION_CREATE>(r);
  const char16_t* name = Attrs(s, r->object).text(n);
  if (!c || same_name(c->animationName, name)) return;
  c->animationName = name;
  animation_original(s, r, 16);
}
void animation_flag(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_ANIMATION_CREATE>(r)) (n == 21 ? c->autoPlay : c->transparent) = Attrs(s, r->object).i16(n);
  FN_OwnerInit(s, r);
}
void animation_tip(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* text = Attrs(s, r->object).text(n);
  if (auto* c = block<FN_ANIMATION_CREATE>(r)) c->kyvTipText = text;
  FN_FieldUpdateTipText(r, text);
}

// ---- Month calendars ----

void calendar_autosize(ob_this* s, CTLDATA* r, std::uint32_t) { FN_FieldCalendarAutoSize(s, r); }
void calendar_color(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::uint32_t value = Attrs(s, r->object).u32(n);
  auto* c = block<FN_MONTHCAL_CREATE>(r);
  std::int32_t index = 0;
  switch (n) {
    case 24: r->textColor = value; index = kMcscText; break;
    case 25: if (c) c->titleTextColor = value; index = kMcscTitleText; break;
    case 26: if (c) c->trailingTextColor = value; index = kMcscTrailingText; break;
    case 27: r->backColor = value; index = kMcscBackground; break;
    case 28: if (c) c->monthBackColor = value; index = kMcscMonthBk; break;
    default: if (c) c->titleBackColor = value; index = kMcscTitleBk; break;
  }
  usr::send_message(r->hwnd, kMcmSetColor, static_cast<kvp::WPARAM>(index), FN_ColorToRGB(value));
}
void calendar_value(ob_this* s, CTLDATA* r, std::uint32_t n) {
  std::int32_t v = Attrs(s, r->object).i16(n);
  auto* c = block<FN_MONTHCAL_CREATE>(r);
  std::uint32_t message = kMcmSetFirstDayOfWeek;
  kvp::WPARAM w = 0;
  kvp::LPARAM l = v;
  if (n == 30) {
    if (c) c->firstDayOfWeek = v;
  } else if (n == 31) {
    v = v > 360 ? 360 : v;
    if (c) c->maxSelectCount = v;
    message = kMcmSetMaxSelCount;
    w = static_cast<kvp::WPARAM>(v);
    l = 0;
  } else {
    if (c) c->scrollRate = v;
    message = kMcmSetMonthDelta;
    w = static_cast<kvp::WPARAM>(v);
    l = 0;
  }
  usr::send_message(r->hwnd, message, w, l);
}
void calendar_today_section(ob_this* s, CTLDATA* r, std::uint32_t) {
  FN_FieldCalendarAutoSize(s, r);
  recreate(s, r);
}
void calendar_autosize_flag(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_MONTHCAL_CREATE>(r)) c->autoSize = Attrs(s, r->object).i16(n);
  FN_FieldCalendarAutoSize(s, r);
}
void calendar_accelerator(ob_this* s, CTLDATA* r, std::uint32_t n) { r->accelerator = Attrs(s, r->object).i16(n); }

// ---- The tables ----

using O = FieldOp;
constexpr FieldRow kControl[] = {
    {2, 2, O::Visible}, {6, 9, O::Geometry, 6}, {10, 10, O::TabOrder}, {11, 11, O::DragIcon}, {13, 13, O::BringToTop},
};
constexpr FieldClass kShared{0, kControl};

constexpr FieldRow kCheckBox[] = {
    {14, 21, O::Font},       {22, 22, O::Pointer}, {23, 23, O::TextColor}, {24, 24, O::Color},
    {25, 25, O::Enabled},    {26, 26, O::Text, 0, 0, 0, repaint_if_raised},  {27, 27, O::Recreate},
    {28, 28, O::Check},      {29, 30, O::Recreate}, {31, 31, O::ThirdState},
    {32, 32, O::Border, 0, 0, 32, clear_client_edge}, {33, 33, O::Recreate},
};
constexpr FieldRow kCommandButton[] = {
    {14, 21, O::Font}, {22, 22, O::Pointer}, {23, 23, O::Enabled}, {24, 24, O::Text},
    {25, 25, O::Cancel}, {26, 26, O::Default}, {27, 27, O::Recreate},
};
constexpr FieldRow kGroupBox[] = {
    {14, 21, O::Font},    {22, 22, O::Pointer}, {23, 23, O::TextColor}, {24, 24, O::Color},
    {25, 25, O::Enabled}, {26, 26, O::Text, 0, 0, 0, repaint_if_framed}, {27, 27, O::Border, 0, 0, 27},
    {28, 28, O::Recreate},
};
// After the command button's handler.
constexpr FieldRow kPictureButton[] = {
    {24, 24, O::Step, 0, 0, 0, redraw},      {27, 27, O::Step, 0, 0, 0, button_flat},
    {28, 28, O::Step, 0, 0, 0, picture_reload}, {29, 30, O::Step, 0, 0, 0, button_name},
    {31, 31, O::Step, 0, 0, 0, button_htext}, {32, 32, O::Step, 0, 0, 0, button_vtext},
    {33, 33, O::Step, 0, 0, 0, picture_map3d}, {34, 34, O::Step, 0, 0, 0, picture_tip},
    {35, 35, O::Step, 0, 0, 0, button_text_color}, {36, 36, O::Step, 0, 0, 0, button_back_color},
};
constexpr FieldRow kPicture[] = {
    {14, 14, O::Pointer}, {15, 15, O::Enabled}, {16, 16, O::Step, 0, 0, 0, picture_reload},
    {17, 17, O::Step, 0, 0, 0, picture_name}, {18, 18, O::Step, 0, 0, 0, picture_invert},
    {19, 20, O::Border, 19, 0, 20}, {21, 21, O::Step, 0, 0, 0, picture_focus_rect},
    {22, 22, O::Step, 0, 0, 0, picture_map3d}, {23, 23, O::Step, 0, 0, 0, picture_tip},
    {24, 24, O::Step, 0, 0, 0, picture_url},
};

constexpr FieldRow kProgress[] = {
    {14, 14, O::Pointer}, {15, 17, O::Step, 0, 0, 0, progress_range}, {18, 18, O::Step, 0, 0, 0, progress_step},
    {19, 19, O::Step, 0, 0, 0, progress_smooth},
};
constexpr FieldRow kScrollBar[] = {
    {14, 14, O::Pointer}, {15, 15, O::Recreate}, {16, 18, O::Step, 0, 0, 0, scroll_range},
};
constexpr FieldRow kTrackBar[] = {
    {14, 14, O::Pointer},
    {15, 17, O::Step, 0, 0, 0, track_range},
    {18, 18, O::Step, 0, 0, 0, tic_frequency},
    {19, 19, O::Step, 0, 0, 0, page_size},
    {20, 20, O::Step, 0, 0, 0, line_size},
    {21, 21, O::Step, 0, 0, 0, slider_size},
    {22, 22, O::Step, 0, 0, 0, slider},
    {23, 23, O::Step, 0, 0, 0, tick_marks},
};

constexpr FieldRow kMultiLineEdit[] = {
    {15, 22, O::Font},    {23, 23, O::Pointer},  {24, 24, O::TextColor}, {25, 25, O::Color},
    {26, 26, O::Enabled}, {27, 27, O::Text},     {28, 34, O::Recreate},  {35, 35, O::Limit},
    {36, 36, O::Recreate}, {37, 37, O::Accelerator}, {38, 38, O::Step, 0, 0, 0, mle_display_only},
    {39, 40, O::Recreate}, {41, 41, O::Step, 0, 0, 0, mle_ignore_default}, {42, 42, O::Recreate},
};
constexpr FieldClass kMle{FN_CLASS_MULTILINEEDIT, kMultiLineEdit, &kShared};
constexpr FieldRow kEditMask[] = {
    {29, 32, O::NotSupported},
    {45, 45, O::Step, 0, 0, 0, mask_autoskip},
    {46, 50, O::Step, 0, 0, 0, mask_spin},
    {51, 51, O::Step, 0, 0, 0, mask_calendar},
    {52, 52, O::Step, 0, 0, 0, mask_drop_right},
    {53, 57, O::Step, 0, 0, 0, mask_calendar_color},
};
constexpr FieldRow kDropDown[] = {
    {15, 22, O::Font},     {23, 23, O::Pointer},   {24, 24, O::TextColor}, {25, 25, O::Color},
    {26, 26, O::Enabled},  {27, 27, O::Text},      {28, 29, O::Recreate},  {31, 34, O::Recreate},
    {35, 35, O::Limit},    {37, 37, O::Accelerator}, {38, 38, O::Step, 0, 0, 0, dropdown_border_style},
    {39, 39, O::Recreate},
};
constexpr FieldRow kListBox[] = {
    {14, 21, O::Font},      {22, 22, O::Pointer}, {23, 23, O::TextColor}, {24, 24, O::Color},
    {25, 25, O::Enabled},   {26, 26, O::Border, 26, 0, 34}, {27, 27, O::Step, 0, 0, 0, listbox_hscroll},
    {28, 28, O::Style},     {29, 31, O::Recreate}, {33, 33, O::Accelerator}, {34, 34, O::Border, 26, 0, 34},
    {35, 37, O::Recreate},
};

constexpr FieldRow kStaticText[] = {
    {14, 21, O::Font},    {22, 22, O::Pointer}, {23, 23, O::TextColor}, {24, 24, O::Color},
    {25, 25, O::Enabled}, {26, 27, O::Step, 0, 0, 0, static_refill}, {28, 28, O::Border, 28, 0, 31},
    {29, 30, O::Step, 0, 0, 0, static_refill}, {31, 31, O::Border, 28, 0, 31},
    {32, 32, O::Step, 0, 0, 0, static_refill}, {34, 34, O::Step, 0, 0, 0, static_disabled_look},
    {35, 35, O::Step, 0, 0, 0, static_url},
};
constexpr FieldRow kRadioButton[] = {
    {14, 21, O::Font},    {22, 22, O::Pointer}, {23, 23, O::TextColor}, {24, 24, O::Color},
    {25, 25, O::Enabled}, {26, 26, O::Text, 0, 0, 0, repaint_if_raised}, {27, 27, O::Check},
    {28, 29, O::Recreate}, {30, 30, O::Border, 0, 0, 30, clear_client_edge}, {31, 31, O::Recreate},
};
constexpr FieldRow kSingleLineEdit[] = {
    {15, 22, O::Font},    {23, 23, O::Pointer},  {24, 24, O::TextColor}, {25, 25, O::Color},
    {26, 26, O::Enabled}, {27, 27, O::Text},     {28, 31, O::Recreate},  {32, 32, O::Limit},
    {33, 33, O::Accelerator}, {34, 34, O::Step, 0, 0, 0, sle_display_only}, {35, 37, O::Recreate},
};
constexpr FieldRow kRichTextEdit[] = {
    {6, 9, O::Geometry, 6, 0, 0, rich_repaint_children},
    {14, 21, O::Font},
    {22, 47, O::None},
    {48, 48, O::Enabled},
    {49, 49, O::Border, 49, 52, 51},
    {50, 50, O::Accelerator},
    {51, 52, O::Border, 49, 52, 51},
};
// Drawing objects have a numbering of their own and no window.
constexpr FieldRow kShape[] = {
    {2, 2, O::Step, 0, 0, 0, drawobj_visible}, {3, 7, O::Step, 0, 0, 0, drawobj_redraw},
    {8, 8, O::Step, 0, 0, 0, drawobj_move_x},  {9, 9, O::Step, 0, 0, 0, drawobj_move_y},
    {10, 11, O::Step, 10, 0, 0, drawobj_size}, {12, 13, O::Step, 0, 0, 0, drawobj_redraw},
};
constexpr FieldRow kLine[] = {
    {2, 2, O::Step, 0, 0, 0, drawobj_visible}, {3, 5, O::Step, 0, 0, 0, drawobj_redraw},
    {6, 6, O::Step, 0, 0, 0, drawobj_move_x},  {7, 7, O::Step, 0, 0, 0, drawobj_move_y},
    {8, 9, O::Step, 8, 0, 0, drawobj_size},
};

constexpr FieldRow kAnimation[] = {
    {6, 7, O::Geometry, 6},
    {8, 9, O::Geometry, 6, 0, 0, animation_size_check},
    {14, 14, O::Pointer},
    {15, 15, O::Enabled},
    {16, 16, O::Step, 0, 0, 0, animation_original},
    {17, 18, O::Border, 17, 0, 18},
    {19, 19, O::Step, 0, 0, 0, animation_tip},
    {20, 20, O::Step, 0, 0, 0, animation_name},
    {21, 22, O::Step, 0, 0, 0, animation_flag},
};
constexpr FieldRow kMonthCalendar[] = {
    {14, 21, O::Font, 0, 0, 0, calendar_autosize},
    {22, 22, O::Pointer},
    {23, 23, O::Enabled},
    {24, 29, O::Step, 0, 0, 0, calendar_color},
    {30, 32, O::Step, 0, 0, 0, calendar_value},
    {33, 33, O::Step, 0, 0, 0, calendar_today_section},
    {34, 34, O::Recreate},
    {35, 35, O::Recreate, 0, 0, 0, calendar_autosize},
    {36, 37, O::Border, 36, 0, 37},
    {38, 38, O::Step, 0, 0, 0, calendar_autosize_flag},
    {39, 39, O::Recreate},
    {40, 40, O::Step, 0, 0, 0, calendar_accelerator},
};

constexpr FieldClass kCommandButtonClass{FN_CLASS_COMMANDBUTTON, kCommandButton, &kShared};
constexpr FieldClass kPictureClass{FN_CLASS_PICTURE, kPicture, &kShared};
constexpr FieldClass kDropDownClass{FN_CLASS_DROPDOWNLISTBOX, kDropDown, &kShared};
constexpr FieldClass kListBoxClass{FN_CLASS_LISTBOX, kListBox, &kShared};
constexpr FieldClass kProgressClass{FN_CLASS_HPROGRESSBAR, kProgress, &kShared};
constexpr FieldClass kScrollClass{FN_CLASS_HSCROLLBAR, kScrollBar, &kShared};
constexpr FieldClass kTrackClass{FN_CLASS_HTRACKBAR, kTrackBar, &kShared};
constexpr FieldClass kStaticClass{FN_CLASS_STATICTEXT, kStaticText, &kShared};
constexpr FieldClass kShapeClass{FN_CLASS_OVAL, kShape};

// By class: the derived and paired classes share their base's rows.
constexpr FieldClass kClasses[] = {
    {FN_CLASS_CHECKBOX, kCheckBox, &kShared},
    kCommandButtonClass,
    {FN_CLASS_GROUPBOX, kGroupBox, &kShared},
    {FN_CLASS_PICTUREBUTTON, kPictureButton, &kCommandButtonClass, true},
    kPictureClass,
    {FN_CLASS_PICTUREHYPERLINK, kPicture, &kShared},
    kProgressClass,
    {FN_CLASS_VPROGRESSBAR, kProgress, &kShared},
    kScrollClass,
    {FN_CLASS_VSCROLLBAR, kScrollBar, &kShared},
    kTrackClass,
    {FN_CLASS_VTRACKBAR, kTrackBar, &kShared},
    kMle,
    {FN_CLASS_EDITMASK, kEditMask, &kMle},
    kDropDownClass,
    {FN_CLASS_DROPDOWNPICTURELISTBOX, kDropDown, &kShared},
    kListBoxClass,
    {FN_CLASS_PICTURELISTBOX, kListBox, &kShared},
    kStaticClass,
    {FN_CLASS_STATICHYPERLINK, kStaticText, &kShared},
    {FN_CLASS_RADIOBUTTON, kRadioButton, &kShared},
    {FN_CLASS_SINGLELINEEDIT, kSingleLineEdit, &kShared},
    {FN_CLASS_RICHTEXTEDIT, kRichTextEdit, &kShared},
    kShapeClass,
    {FN_CLASS_RECTANGLE, kShape},
    {FN_CLASS_ROUNDRECTANGLE, kShape},
    {FN_CLASS_LINE, kLine},
    {FN_CLASS_ANIMATION, kAnimation, &kShared},
    {FN_CLASS_MONTHCALENDAR, kMonthCalendar, &kShared},
};

const FieldRow* own_row(const FieldClass* c, std::uint32_t n) {
  for (const FieldRow& row : c->rows) {
    if (n >= row.first && n <= row.last) return &row;
  }
  return nullptr;
}

void apply(ob_this* s, CTLDATA* r, std::uint32_t n, const FieldRow& row) {
  const std::uint32_t fixed = row.a ? row.a : n;
  switch (row.op) {
    case O::None:
    case O::Step: break;
    case O::Visible: FN_FieldUpdateVisible(s, r, n); break;
    case O::Geometry: FN_FieldUpdateGeometry(s, r, fixed); break;
    case O::TabOrder: FN_FieldUpdateTabOrder(s, r, n); break;
    case O::DragIcon: FN_FieldUpdateDragIcon(s, r, n); break;
    case O::BringToTop: FN_FieldUpdateBringToTop(s, r, n); break;
    case O::Font: FN_FieldUpdateFont(s, r); break;
    case O::Pointer: FN_FieldUpdatePointer(s, r, n); break;
    case O::TextColor: FN_FieldUpdateTextColor(s, r, n); break;
    case O::Color: FN_FieldUpdateColor(s, r, n); break;
    case O::Enabled: FN_FieldUpdateEnabled(s, r, n); break;
    case O::Text: FN_FieldUpdateText(s, r, n); break;
    case O::Limit: FN_FieldUpdateLimit(s, r, n); break;
    case O::Check: FN_FieldUpdateCheck(s, r, n, false); break;
    case O::ThirdState: FN_FieldUpdateCheck(s, r, n, true); break;
    case O::Cancel: FN_FieldUpdateCancel(s, r->hwnd); break;
    case O::Default: FN_FieldUpdateDefault(s, r); break;
    case O::Border: FN_FieldUpdateBorder(s, r, row.a, row.b, row.c); break;
    case O::Recreate: recreate(s, r); break;
    case O::Style: FN_FieldUpdateStyle(s, r); break;
    case O::Accelerator:
      r->accelerator = Attrs(s, r->object).i16(n);
      FN_FieldNotifyAccess(r, kEventAcceleratorChange);
      break;
    case O::NotSupported: FN_FieldAssignNotSupported(s, r->object, n); break;
  }
  if (row.then) row.then(s, r, row.op == O::Step ? fixed : n);
}

void run_class(ob_this* s, CTLDATA* r, std::uint32_t n, const FieldClass* c) {
  if (c->base && c->baseFirst) run_class(s, r, n, c->base);
  const FieldRow* row = own_row(c, n);
  if (!row && c->base && !c->baseFirst) row = kvvm::fn::field_row(c->base, n);
  if (row) apply(s, r, n, *row);
}

}  // namespace

namespace kvvm::fn {

const FieldClass* field_class(std::uint32_t classId) {
  for (const FieldClass& c : kClasses) {
    if (c.classId == classId) return &c;
  }
  return nullptr;
}

const FieldClass& field_control_rows() { return kShared; }

const FieldClass* field_any_class(std::uint32_t classId) {
  if (const FieldClass* c = field_class(classId)) return c;
  for (auto family : {field_classes_windows, field_classes_views, field_classes_ole, field_classes_rowpane})
    for (const FieldClass* c : family())
      if (c->classId == classId) return c;
  return nullptr;
}

void field_run(ob_this* session, CTLDATA* record, std::uint32_t number, const FieldClass* cls) {
  if (record && cls) run_class(session, record, number, cls);
}

const FieldRow* field_row(const FieldClass* cls, std::uint32_t number) {
  for (const FieldClass* c = cls; c; c = c->base) {
    if (const FieldRow* row = own_row(c, number)) return row;
  }
  return nullptr;
}

}  // namespace kvvm::fn

// The tool of the control in its parent's tooltip: updated, added or
// deleted by the text.
void FN_FieldUpdateTipText(CTLDATA* r, const char16_t* text) {
  kvp::HWND parent = usr::get_parent(r->hwnd);
  kvp::HWND tooltip = parent ? FN_CtlCreateTooltip(parent) : nullptr;
  if (!tooltip) return;
  kvp::ToolInfo ti{};
  ti.cbSize = 40;
  ti.uFlags = kvp::TTF_IDISHWND | kvp::TTF_SUBCLASS;
  ti.hwnd = parent;
  ti.uId = reinterpret_cast<std::uintptr_t>(r->hwnd);
  usr::get_client_rect(r->hwnd, &ti.rect);
  ti.hinst = kvvm::fn::module_handle();
  ti.lpszText = const_cast<char16_t*>(text ? text : u"");
  kvp::ToolInfo probe = ti;
  probe.lpszText = nullptr;
  const bool known = usr::send_message(tooltip, kvp::TTM_GETTOOLINFOW, 0, reinterpret_cast<kvp::LPARAM>(&probe)) != 0;
  const bool empty = !text || !text[0];
  if (known && !empty) {
    usr::send_message(tooltip, kvp::TTM_UPDATETIPTEXTW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  } else if (known) {
    usr::send_message(tooltip, kvp::TTM_DELTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  } else if (!empty) {
    usr::send_message(tooltip, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  }
}

void FN_FieldCalendarAutoSize(ob_this*, CTLDATA* r) {
  const auto* c = r ? block<FN_MONTHCAL_CREATE>(r) : nullptr;
  if (!r || !r->hwnd || !c || !c->autoSize) return;
  constexpr std::uint32_t kMcmGetMinReqRect = 0x1000 + 9;
  kvp::gdi::Rect rect{};
  usr::send_message(r->hwnd, kMcmGetMinReqRect, 0, reinterpret_cast<kvp::LPARAM>(&rect));
  const std::int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  const std::int32_t frame = r->borderCode == 5 || r->borderCode == 6 ? 4 : 0;
  r->width = w + 2 + frame;
  r->height = h + frame;
  usr::move_window(r->hwnd, r->x, r->y, r->width, r->height, true);
  repaint(r, true);
}

void FN_FieldUpdateControl(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r) return;
  if (const FieldClass* c = kvvm::fn::field_class(r->classId)) run_class(s, r, n, c);
}

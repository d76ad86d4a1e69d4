// Attribute changes of script windows, user objects, the MDI client and
// the application object.
#include <algorithm>
#include <string>

#include "base/render/winutil.h"
#include "platform/user/input.h"
#include "platform/user/layered.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnsync.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

// The tab control's page update and the toolbar manager's modes, when they
// are linked.
extern "C" KVVM_API __attribute__((weak)) kvp::LRESULT FN_TabUpdatePage(ob_this* s, CTLDATA* page,
                                                                         std::int32_t field);
// A weak function that is not linked has a null address, so callers test the function's name
// before they call it.
extern "C" KVVM_API __attribute__((weak)) fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarShowText(fn_toolthis* tb, std::int32_t show);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarShowTips(fn_toolthis* tb, std::int32_t show);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ToolBarTextMode(fn_toolthis* tb);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ToolBarTipsMode(fn_toolthis* tb);

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::FieldClass;
using kvvm::fn::FieldOp;
using kvvm::fn::FieldRow;
using kvvm::fn::field_seams;
using kvvm::fn::win_field;

namespace {

constexpr std::uint32_t kWsMinimize = 0x20000000, kWsMaximize = 0x01000000;
constexpr std::uint32_t kWsVisible = 0x10000000, kWsDisabled = 0x08000000;
constexpr std::uint32_t kWsExLayered = 0x80000;

// The callers below pass kind 3 for horizontal values and 4 for vertical ones; the conversion goes
// through the installed seam, so a test can replace it.
std::int32_t units(std::int32_t v, std::int32_t kind) { return kvvm::fn::seams().convert_units(v, kind); }

// ---- Windows ----

void window_geometry(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r->hwnd) return;
  const Attrs a(s, r->object);
  kvp::gdi::Rect rect{};
  usr::get_window_rect(r->hwnd, &rect);
  if (n == 6 || n == 7) {
    const std::int32_t kind = FN_WndKind(r);
    // The window rectangle is in screen coordinates, but set_window_pos takes a child's place
    // relative to its parent's client area. Without this step the comparison below would mix the
    // two systems and the child would jump by its parent's offset.
    if (kind == FN_KIND_CHILD || kind == FN_KIND_SHEET) {
      kvp::gdi::Point corner{rect.left, rect.top};
      usr::screen_to_client(usr::get_parent(r->hwnd), &corner);
      rect.left = corner.x;
      rect.top = corner.y;
    }
    // A maximised window is not moved: its actual place is written back to attributes 6 and 7, so
    // the value the script just set does not stay there.
    if (usr::is_zoomed(r->hwnd)) return FN_WndSyncPosition(r->hwnd, 6, 7);
    // One coordinate is replaced by the converted attribute and the other stays at the window's
    // current place, so setting x cannot apply an outdated y.
    std::int32_t x = rect.left, y = rect.top;
    (n == 6 ? x : y) = units(a.i32(n), n == 6 ? 3 : 4);
    r->x = x;
    r->y = y;
    // The record takes the values in either case, but an unchanged place makes no call, which
    // spares the window a position message.
    if (x != rect.left || y != rect.top) {
      usr::set_window_pos(r->hwnd, nullptr, x, y, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
    }
    return;
  }
  // A size cannot be applied to a maximised or a minimised window, so the current size is written
  // back to 8 and 9. Differences of the screen rectangle are enough below, since width and height
  // do not depend on the origin.
  if (usr::is_zoomed(r->hwnd) || usr::is_iconic(r->hwnd)) return FN_WndSyncSize(r->hwnd, 8, 9);
  const std::int32_t oldW = rect.right - rect.left, oldH = rect.bottom - rect.top;
  std::int32_t w = oldW, h = oldH;
  (n == 8 ? w : h) = units(a.i32(n), n == 8 ? 3 : 4);
  r->width = w;
  r->height = h;
  if (w != oldW || h != oldH) {
    usr::set_window_pos(r->hwnd, nullptr, 0, 0, w, h, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  }
}

void window_state(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r->hwnd) return;
  const std::int16_t v = Attrs(s, r->object).i16(n);
  auto style = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  // State 1 minimises, 2 maximises and any other value returns the window to normal. The style
  // word is worked out alongside the show command because a hidden window takes the style and a
  // visible one the command.
  std::int32_t command = 5;
  if (v == 1) {
    command = 2;
    // The opposite bit is cleared before the new one is set, so the two never stand together: a
    // maximised style 0x01000000 becomes 0x20000000.
    style = (style & ~kWsMaximize) | kWsMinimize;
  } else if (v == 2) {
    command = 3;
    style = (style & ~kWsMinimize) | kWsMaximize;
  } else {
    command = (style & (kWsMinimize | kWsMaximize)) ? 9 : 5;
    style &= ~(kWsMinimize | kWsMaximize);
  }
  // show_window would make a hidden window appear. Its style bits are stored instead, and the
  // state shows when the window is shown later.
  if (!usr::is_window_visible(r->hwnd)) {
    usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
    return;
  }
  if (v == 1) {
    // The control that has the focus is given back when the window returns.
    kvp::HWND focus = usr::get_focus();
    if (focus && focus != r->hwnd && usr::is_child(r->hwnd, focus)) {
      // Climbs from the focus window to the nearest ancestor with a CTLDATA. The focus may sit in
      // a native child inside a control, and the control is what must be remembered. If the climb
      // ends at the window itself or at null, the field is left as it was. This comes before
      // show_window because minimising can take the focus away.
      kvp::HWND w = focus;
      while (w && w != r->hwnd && !FN_GetCtlData(w)) w = usr::get_parent(w);
      if (std::uintptr_t* keep = w && w != r->hwnd ? win_field(r, FN_WINRUN_FOCUS) : nullptr) {
        *keep = reinterpret_cast<std::uintptr_t>(w);
      }
    }
  }
  usr::show_window(r->hwnd, command);
  usr::invalidate_rect(r->hwnd, nullptr, true);
  usr::update_window(r->hwnd);
}

// Only the removal of the menu is taken at run time: the menu functions
// change a window's menu.
void window_menu_name(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  kvp::HMENU menu = r->hwnd ? usr::get_menu(r->hwnd) : nullptr;
  const char16_t* name = a.text(n);
  std::u16string_view trimmed(name ? name : u"");
  while (!trimmed.empty() && trimmed.front() == u' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == u' ') trimmed.remove_suffix(1);
  const std::int32_t kind = FN_WndKind(r);
  // Refused when there is no menu to remove, when a name remains after trimming, and for frames
  // and sheets. A null name counts as empty, and so does a name made of blanks.
  if (!menu || !trimmed.empty() || kind == FN_KIND_FRAME || kind == FN_KIND_SHEET) {
    FN_FieldAssignNotSupported(s, r->object, n);
    return;
  }
  // Taken before FN_WndCheckMenuName runs, as the attribute's text may be different afterwards;
  // that is also why the text is read again below. At this point any characters in the name are
  // spaces.
  const bool blanks = name && name[0];
  // The menu is detached first and its handle destroyed last, so the window never shows a
  // destroyed menu and the steps between still work with a valid handle.
  usr::set_menu(r->hwnd, nullptr);
  // The menu object goes, menuname is emptied and menuid made null.
  FN_WndCheckMenuName(s, r->object);
  if (blanks && a.text(n) && a.text(n)[0]) kvvm::fn::set_text(s, r->object, n, u"");
  FN_MenuFree(s, r->hwnd);
  if (std::uintptr_t* held = win_field(r, FN_WINRUN_MENU)) *held = 0;
  usr::destroy_menu(menu);
}

void window_scroll_bar(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_WndKind(r) == FN_KIND_FRAME) return FN_FieldAssignNotSupported(s, r->object, n);
  const std::uint32_t bit = n == 18 ? kvp::WS_HSCROLL : kvp::WS_VSCROLL;
  // The third argument is the new state and the fourth the mask, so 18 and 19 change their own
  // scroll bar's bit and leave the rest of the style alone.
  FN_FieldUpdateStyleBits(s, r, Attrs(s, r->object).on(n) ? bit : 0, bit);
}

void window_scroll_ranges(ob_this* s, CTLDATA* r, std::uint32_t) {
  FN_FieldRecordRefresh(s, r);
  FN_WndSetScrollRanges(s, r);
}

void window_toolbar(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  const auto& h = field_seams();
  if (n == 33) {
    h.window_toolbar_show(s, r, a.on(n));
  } else if (n == 34) {
    h.window_toolbar_align(s, r, a.i16(n));
  } else {
    // Attributes 35 to 38 are x, y, width and height, while the seam wants edges: 30, 40, 150 and
    // 90 become left 30, top 40, right 180, bottom 130. A change of any of the four sends the
    // whole rectangle.
    kvp::gdi::Rect place{a.i32(35), a.i32(36), a.i32(35) + a.i32(37), a.i32(36) + a.i32(38)};
    h.window_toolbar_move(s, r, &place);
  }
}

void window_ex_bits(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // Attribute 42 stands for three bits, 0x100, 0x80 and 0x8, which are set and cleared together.
  const std::uint32_t bits = n == 41 ? 0x200 : n == 42 ? 0x188 : 0x400;
  FN_FieldUpdateExStyleBits(s, r, Attrs(s, r->object).on(n) ? bits : 0, bits);
}

void window_center(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  // The creation block takes the value even without a window. Switching the attribute off later
  // does not move the window back.
  if (auto* c = static_cast<FN_WINDOW_CREATE*>(r->createData)) c->center = on;
  if (!on || !r->hwnd) return;
  shCenterWindow(r->hwnd);
  usr::invalidate_rect(r->hwnd, nullptr, false);
  usr::update_window(r->hwnd);
}

void window_transparency(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  std::int32_t v = a.i16(n);
  if (v < 0 || v > 100) {
    v = v < 0 ? 0 : 100;
    // The clamped value is written back before the window check, so the script reads 0 to 100 even
    // when no window exists yet.
    a.set16(n, static_cast<std::int16_t>(v));
  }
  if (!r->hwnd) return;
  auto ex = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE));
  if (v > 0) {
    // The layered bit must be set first, because the attributes of a window without it cannot be
    // set. Alpha runs against the percentage: 40 gives (100 - 40) * 255 / 100 = 153, and 100 gives
    // 0, fully invisible.
    usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex | kWsExLayered));
    usr::set_layered_window_attributes(r->hwnd, 0, static_cast<std::uint8_t>((100 - v) * 255 / 100), 2);
  } else {
    usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex & ~kWsExLayered));
  }
}

void window_visible(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_WndKind(r) != FN_KIND_SHEET) FN_FieldUpdateVisible(s, r, n);
}

void window_icon(ob_this* s, CTLDATA* r, std::uint32_t) {
  // The record's refill must not change the window's creation block.
  void* kept = r->createData;
  FN_WINDOW_CREATE before{};
  if (kept) before = *static_cast<FN_WINDOW_CREATE*>(kept);
  FN_FieldUpdateIcon(s, r);
  // Restored only when the record still has the same block. If the refill replaced it, the old
  // pointer may no longer be valid and must not be written through.
  if (kept && r->createData == kept) *static_cast<FN_WINDOW_CREATE*>(kept) = before;
}

using O = FieldOp;
// A row gives the first and last attribute number it covers, then the operation and its arguments;
// Step rows name the function to run. Numbers between the rows, such as 11, 22 and 24, have no
// effect on a live window.
constexpr FieldRow kWindow[] = {
    {2, 2, O::Step, 0, 0, 0, window_visible},
    {6, 9, O::Step, 0, 0, 0, window_geometry},
    {10, 10, O::Enabled},
    {12, 12, O::Text},
    {13, 13, O::Step, 0, 0, 0, window_menu_name},
    {14, 14, O::NotSupported},
    {15, 17, O::Style},
    {18, 19, O::Step, 0, 0, 0, window_scroll_bar},
    {20, 21, O::Style},
    {23, 23, O::Step, 0, 0, 0, window_state},
    {25, 25, O::Color},
    {26, 26, O::Step, 0, 0, 0, window_icon},
    {27, 27, O::Pointer},
    {28, 31, O::Step, 0, 0, 0, window_scroll_ranges},
    {32, 32, O::BringToTop},
    {33, 38, O::Step, 0, 0, 0, window_toolbar},
    {39, 40, O::Style},
    {41, 43, O::Step, 0, 0, 0, window_ex_bits},
    {44, 44, O::Step, 0, 0, 0, window_center},
    {45, 45, O::Step, 0, 0, 0, window_transparency},
};
constexpr FieldClass kWindowClass{FN_CLASS_WINDOW, kWindow};

// ---- User objects ----

enum : std::int32_t { kCustomVisual = 0, kExternalVisual = 1 };

std::int32_t object_kind(const CTLDATA* r) {
  // Without a creation block the object counts as a custom visual one, so the null case ends in
  // the same branch as kind 0.
  const auto* c = static_cast<const FN_USEROBJ_CREATE*>(r->createData);
  return c ? c->objectType : kCustomVisual;
}
bool is_page(const CTLDATA* r) {
  return r->runData && static_cast<const std::uintptr_t*>(r->runData)[FN_TABPAGE_RUN_ISPAGE] != 0;
}
FN_USEROBJ_CREATE* uo_block(CTLDATA* r) { return static_cast<FN_USEROBJ_CREATE*>(r->createData); }

void page_update(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The tab control's function is weak, so its absence is reported to the script instead of
  // calling a null address.
  if (!FN_TabUpdatePage) return kvvm::fn::missing(s, u"the tab control (FN_TabUpdatePage)");
  FN_TabUpdatePage(s, r, static_cast<std::int32_t>(n));
}

void uo_visible(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!is_page(r)) return FN_FieldUpdateVisible(s, r, n);
  // A page's window is shown and hidden by the tab control. Here just the record's style bit
  // changes, and the tab is then told which attribute moved.
  kvvm::fn::set_bits(r->style, kWsVisible, Attrs(s, r->object).on(n));
  page_update(s, r, n);
}
void uo_enabled(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // Unlike the visible case there is no return: a page updates its record and its tab, and then
  // its own window is enabled or disabled as well.
  if (is_page(r)) {
    kvvm::fn::set_bits(r->style, kWsDisabled, !Attrs(s, r->object).on(n));
    page_update(s, r, n);
  }
  FN_FieldUpdateEnabled(s, r, n);
}
void uo_external(ob_this* s, CTLDATA* r, std::uint32_t) {
  if (object_kind(r) == kExternalVisual) kvvm::fn::ctl_seams().recreate_ctl(s, r);
}
void uo_text(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (object_kind(r) != kCustomVisual) return FN_FieldUpdateText(s, r, n);
  if (!is_page(r)) return;
  // The record keeps the pointer to the attribute's text and makes no copy here, so it has to be
  // set again whenever the text changes.
  r->text = const_cast<char16_t*>(Attrs(s, r->object).text(n));
  page_update(s, r, n);
}
void uo_scroll_ranges(ob_this* s, CTLDATA* r, std::uint32_t) {
  if (object_kind(r) != kCustomVisual) return;
  FN_FieldRecordRefresh(s, r);
  FN_WndSetScrollRanges(s, r);
}
void uo_tab(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!is_page(r)) return;
  const Attrs a(s, r->object);
  if (FN_USEROBJ_CREATE* c = uo_block(r)) {
    switch (n) {
      case 31: c->tabTextColor = a.u32(n); break;
      case 32: c->tabBackColor = a.u32(n); break;
      case 33:
        // The mask colour, attribute 34, is taken over together with the picture name. It has no
        // row of its own in the table, so a new mask waits until attribute 33 is set.
        c->pictureMaskColor = a.u32(34);
        c->pictureName = a.text(n);
        break;
      default: c->kyvTipText = a.text(n); break;
    }
  }
  page_update(s, r, n);
}

constexpr FieldRow kUserObject[] = {
    {2, 2, O::Step, 0, 0, 0, uo_visible},
    {6, 9, O::Geometry, 6},
    {10, 10, O::TabOrder},
    {11, 11, O::DragIcon},
    {13, 13, O::BringToTop},
    {14, 14, O::Step, 0, 0, 0, uo_enabled},
    {15, 16, O::Style},
    {17, 17, O::Border, 17, 0, 30},
    {20, 20, O::Color},
    {21, 21, O::Pointer},
    {22, 23, O::Step, 0, 0, 0, uo_external},
    {24, 24, O::Step, 0, 0, 0, uo_text},
    {25, 25, O::Step, 0, 0, 0, uo_external},
    {26, 29, O::Step, 0, 0, 0, uo_scroll_ranges},
    {30, 30, O::Border, 17, 0, 30},
    {31, 33, O::Step, 0, 0, 0, uo_tab},
    {35, 35, O::Step, 0, 0, 0, uo_tab},
};
constexpr FieldClass kUserObjectClass{FN_CLASS_USEROBJECT, kUserObject};

// ---- The MDI client ----

constexpr FieldRow kMdiClient[] = {
    {2, 2, O::Visible}, {3, 6, O::Geometry, 3}, {7, 7, O::Color}, {8, 8, O::NotSupported}, {9, 9, O::BringToTop},
};
constexpr FieldClass kMdiClientClass{FN_CLASS_MDICLIENT, kMdiClient};
constexpr const FieldClass* kWindowFamily[] = {&kWindowClass, &kUserObjectClass, &kMdiClientClass};

}  // namespace

std::span<const FieldClass* const> kvvm::fn::field_classes_windows() { return kWindowFamily; }

void FN_FieldUpdateWindow(ob_this* s, CTLDATA* r, std::uint32_t n) { kvvm::fn::field_run(s, r, n, &kWindowClass); }
void FN_FieldUpdateUserObject(ob_this* s, CTLDATA* r, std::uint32_t n) {
  kvvm::fn::field_run(s, r, n, &kUserObjectClass);
}
void FN_FieldUpdateMdiClient(ob_this* s, CTLDATA* r, std::uint32_t n) {
  kvvm::fn::field_run(s, r, n, &kMdiClientClass);
}

void FN_FieldUpdateApplication(ob_this* s, OB_OBJECT* object, std::uint32_t n) {
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  // A change counts only for the object that is the task's running application; other application
  // objects keep their values without any effect.
  if (!task || !object || task->appObject != object) return;
  const Attrs a(s, object);
  if (n == 9) {
    // Seconds; a negative value keeps the default, a huge one is capped.
    const std::int64_t seconds = a.i32(n);
    // The product is formed in 64 bits so that it cannot overflow: 2147484 seconds would be
    // 2147484000 ms, above 2^31, and is capped to 2147483648. Zero stays 0.
    task->ddeTimeout = seconds < 0 ? 20000u : static_cast<std::uint32_t>(std::min<std::int64_t>(seconds * 1000, 1LL << 31));
    return;
  }
  if (n < 1 || n > 4) return;
  // The frames' toolbars: MDI frames, else main windows.
  std::int32_t count = 0;
  kvp::HWND* frames = FN_WndListByKind(s, FN_KIND_FRAME, &count);
  if (!frames || count == 0) {
    // The first list is released before its pointer is overwritten, since an empty list may still
    // be allocated. The list in use is released after the loop.
    kvvm::fn::release(s, frames);
    frames = FN_WndListByKind(s, FN_KIND_MAIN, &count);
  }
  const auto& h = field_seams();
  for (std::int32_t i = 0; frames && i < count; ++i) {
    fn_toolthis* tb = FN_ToolBarFromWnd ? FN_ToolBarFromWnd(frames[i]) : nullptr;
    if (!tb) continue;
    // The modes answer their flag bits.
    const std::int32_t v = a.on(n) ? 1 : 0;
    if (n == 1 && FN_ToolBarTextMode && FN_ToolBarShowText) {
      // Both sides are reduced to true or false before they are compared, and the toolbar is
      // called only when its mode really differs.
      if ((FN_ToolBarTextMode(tb) != 0) != (v != 0)) FN_ToolBarShowText(tb, v);
    } else if (n == 2 && FN_ToolBarTipsMode && FN_ToolBarShowTips) {
      if ((FN_ToolBarTipsMode(tb) != 0) != (v != 0)) FN_ToolBarShowTips(tb, v);
    } else if (n == 3 || n == 4) {
      h.toolbar_float_title(s, tb, a.text(n), n == 4);
    }
  }
  kvvm::fn::release(s, frames);
}

// The appliers of attribute changes that most control classes share.
#include <algorithm>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/controls/look3d/look3d.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnengine.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnradio.h"
#include "vm/window/fnres.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::seams;
using kvvm::fn::win_field;

namespace {

constexpr std::uint32_t kWsVisible = 0x10000000;
constexpr std::uint32_t kWsDisabled = 0x08000000;
constexpr std::uint32_t kTransparent = 0x20000000;
constexpr std::int32_t kSwShow = 5;
constexpr std::int32_t kSwHide = 0;

bool focus_in(kvp::HWND w) {
  kvp::HWND f = usr::get_focus();
  return w && f && (f == w || usr::is_child(w, f));
}

// The parent's tab chain rebuilt; the focus moved to what it offers when asked.
void rebuild_chain(ob_this* s, CTLDATA* r, bool moveFocus) {
  kvp::HWND parent = r->hwnd ? usr::get_parent(r->hwnd) : r->hwndParent;
  kvp::HWND next = FN_CtlBuildTabChain(s, parent);
  if (moveFocus && next) usr::set_focus(next);
}

CTLDATA* parent_window(CTLDATA* r) {
  CTLDATA* p = r->hwnd ? FN_GetCtlData(usr::get_parent(r->hwnd)) : nullptr;
  return p && p->classId == FN_CLASS_WINDOW ? p : nullptr;
}

kvp::HWND place(CTLDATA* window, std::uint32_t f) {
  const std::uintptr_t* p = window ? win_field(window, f) : nullptr;
  return p ? reinterpret_cast<kvp::HWND>(*p) : nullptr;
}
void set_place(CTLDATA* window, std::uint32_t f, kvp::HWND w) {
  if (std::uintptr_t* p = window ? win_field(window, f) : nullptr) *p = reinterpret_cast<std::uintptr_t>(w);
}

void repaint(kvp::HWND w, bool erase) {
  usr::invalidate_rect(w, nullptr, erase);
  FN_CtlNotifyParent(w);
}

bool is_combo(const CTLDATA* r) {
  return r->classId == FN_CLASS_DROPDOWNLISTBOX || r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX;
}

}  // namespace

void FN_FieldUpdateVisible(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  r->style = on ? (r->style | kWsVisible) : (r->style & ~kWsVisible);
  const bool moveFocus = !on && focus_in(r->hwnd);
  if (on) usr::bring_window_to_top(r->hwnd);
  usr::show_window(r->hwnd, on ? kSwShow : kSwHide);
  FN_CtlNotifyParent(r->hwnd);
  if (r->tabOrder != 0) rebuild_chain(s, r, moveFocus);
}

void FN_FieldUpdateTabOrder(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->tabOrder = Attrs(s, r->object).i16(n);
  rebuild_chain(s, r, r->tabOrder == 0 && focus_in(r->hwnd));
}

void FN_FieldUpdateEnabled(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  r->style = on ? (r->style & ~kWsDisabled) : (r->style | kWsDisabled);
  if (r->classId == FN_CLASS_PICTUREBUTTON) FN_OwnerInit(s, r);
  const bool moveFocus = !on && focus_in(r->hwnd);
  usr::enable_window(r->hwnd, on);
  if (r->tabOrder != 0) rebuild_chain(s, r, moveFocus);
}

void FN_FieldUpdateBringToTop(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->bringToTop = Attrs(s, r->object).on(n) ? 1 : 0;
  usr::set_window_pos(r->hwnd, r->bringToTop ? kvp::HWND_TOP : kvp::HWND_BOTTOM, 0, 0, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOMOVE);
}

void FN_FieldUpdatePointer(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->pointerName = kvvm::fn::copy_text(s, Attrs(s, r->object).text(n));
  FN_CtlRebuildCursor(s, r);
}

void FN_FieldUpdateGeometry(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  const std::int32_t oldWidth = r->width, oldHeight = r->height;
  const auto& cv = seams().convert_units;
  const std::int32_t units[4] = {a.i32(n), a.i32(n + 1), a.i32(n + 2), a.i32(n + 3)};
  r->x = cv(units[0], 3);
  r->y = cv(units[1], 4);
  r->width = cv(units[2], 3);
  r->height = cv(units[3], 4);
  std::int32_t left = 0, top = 0;
  if (parent_window(r)) {
    kvp::HWND parent = usr::get_parent(r->hwnd);
    if (void* state = seams().toolbar_from_window(s, parent)) seams().toolbar_offsets(state, parent, &left, &top);
  }
  // The object holds what the pixel grid allows.
  const std::int32_t back[4] = {cv(r->x, 1), cv(r->y, 2), cv(r->width, 1), cv(r->height, 2)};
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (back[i] != units[i]) ob_set_long_field(s, r->object, n + i, back[i]);
  }
  usr::move_window(r->hwnd, r->x + left, r->y + top, r->width, r->height, true);
  if (r->width != oldWidth || r->height != oldHeight) {
    if (r->classId == FN_CLASS_PICTURE || r->classId == FN_CLASS_PICTUREHYPERLINK) FN_OwnerResizePicture(s, r);
    if (r->classId == FN_CLASS_PICTUREBUTTON) FN_OwnerInit(s, r);
    if (r->classId == FN_CLASS_OLECUSTOMCONTROL) kvvm::fn::field_seams().ole_set_resize_flag(s, r, 1);
  }
  if (r->classId == FN_CLASS_USEROBJECT && (r->backColor & kTransparent)) FN_FieldRepaintTransparentChildren(r->hwnd);
  usr::invalidate_rect(r->hwnd, nullptr, true);
}

void FN_FieldUpdateText(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* text = Attrs(s, r->object).text(n);
  if (!text) text = u"";
  kvp::HWND target = r->hwnd;
  if (is_combo(r)) {
    target = usr::find_window_ex(r->hwnd, nullptr, u"edit", nullptr);
    if (!target) {  // a drop-down list: the first item that begins with the text
      usr::send_message(r->hwnd, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1),
                        reinterpret_cast<kvp::LPARAM>(text));
      return;
    }
  }
  r->text = kvvm::fn::copy_text(s, text);
  if (r->classId == FN_CLASS_EDITMASK) {
    KVE_FmtSetDataString(r->hwnd, text);
    return;
  }
  usr::set_window_text(target, text);
  FN_CtlNotifyParent(target);
}

void FN_FieldUpdateTextColor(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->textColor = Attrs(s, r->object).u32(n);
  repaint(r->hwnd, false);
}

void FN_FieldUpdateColor(ob_this* s, CTLDATA* r, std::uint32_t n) {
  r->backColor = Attrs(s, r->object).u32(n);
  FN_CtlRebuildBrush(s, r);
  if (r->classId == FN_CLASS_WINDOW || r->classId == FN_CLASS_USEROBJECT) FN_FieldRepaintTransparentChildren(r->hwnd);
  repaint(r->hwnd, true);
}

void FN_FieldRepaintTransparentChildren(kvp::HWND window) {
  for (kvp::HWND w = window ? usr::get_window(window, kvp::GW_CHILD) : nullptr; w;
       w = usr::get_window(w, kvp::GW_HWNDNEXT)) {
    CTLDATA* c = usr::get_window(w, kvp::GW_OWNER) ? nullptr : FN_GetCtlData(w);
    if (!c) continue;
    if (c->backColor & kTransparent) {
      if (c->classId == FN_CLASS_GRAPH) {
        kvvm::fn::evt_seams().graph_back_color(c, 0);
        kvvm::fn::evt_seams().graph_back_color(c, c->backColor);
      }
      repaint(w, true);
    } else if (c->classId == FN_CLASS_COMMANDBUTTON || c->classId == FN_CLASS_PICTUREBUTTON) {
      repaint(w, false);
    } else if (is_combo(c)) {
      repaint(w, (c->style & 3u) == kvp::CBS_SIMPLE);
    }
  }
}

void FN_FieldUpdateFont(ob_this* s, CTLDATA* r) {
  FN_FieldRecordRefresh(s, r);
  FN_CtlRebuildFont(s, r, 1);
}

void FN_FieldUpdateBorder(ob_this* s, CTLDATA* r, std::uint32_t borderFlag, std::uint32_t sizingFlag,
                          std::uint32_t borderStyle) {
  const Attrs a(s, r->object);
  std::int32_t code = 0;
  if (borderFlag && !a.on(borderFlag)) code = 0;
  else if (sizingFlag && a.on(sizingFlag)) code = 3;
  else code = a.i16(borderStyle);
  r->borderCode = code;
  r->style = KVC_Style(r->style, code);
  r->exStyle = KVC_StyleEx(r->exStyle, code);
  KVC_SetBorder(r->hwnd, code);
}

void FN_FieldUpdateLimit(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::uint32_t limit = static_cast<std::uint16_t>(Attrs(s, r->object).i16(n));
  if (is_combo(r)) {
    usr::send_message(r->hwnd, kvp::CB_LIMITTEXT, limit, 0);
    return;
  }
  usr::send_message(r->hwnd, kvp::EM_LIMITTEXT, std::min<std::uint32_t>(limit, 32768), 0);
}

void FN_FieldUpdateCheck(ob_this* s, CTLDATA* r, std::uint32_t n, bool thirdState) {
  const bool on = Attrs(s, r->object).on(n);
  if (r->classId == FN_CLASS_RADIOBUTTON && FN_RadioCheckGroup(r, on ? 1 : 0)) return;
  usr::send_message(r->hwnd, kvp::BM_SETCHECK, on ? (thirdState ? 2 : 1) : 0, 0);
}

void FN_FieldUpdateCancel(ob_this* s, kvp::HWND button) {
  CTLDATA* r = FN_GetCtlData(button);
  CTLDATA* window = r ? parent_window(r) : nullptr;
  if (!window) return;
  const std::uint32_t field = r->classId == FN_CLASS_OLECUSTOMCONTROL ? 27 : 25;
  const kvp::HWND holder = place(window, FN_WINRUN_CANCEL);
  if (!Attrs(s, r->object).on(field)) {
    if (holder == button) set_place(window, FN_WINRUN_CANCEL, nullptr);
    return;
  }
  set_place(window, FN_WINRUN_CANCEL, button);
  if (holder && holder != button) {
    if (CTLDATA* other = FN_GetCtlData(holder); other && other->object) {
      ob_set_int_field(s, other->object, other->classId == FN_CLASS_OLECUSTOMCONTROL ? 27 : 25, 0);
    }
  }
}

void FN_FieldUpdateDefault(ob_this* s, CTLDATA* r) {
  const bool on = Attrs(s, r->object).on(26);
  CTLDATA* window = parent_window(r);
  const kvp::HWND declared = place(window, FN_WINRUN_INITIAL_DEFAULT);
  const kvp::HWND shown = place(window, FN_WINRUN_DEFAULT);
  if (!on) {
    if (declared == r->hwnd) {
      if (shown && usr::is_window(shown)) kvvm::fn::button_show_default(shown, false);
      set_place(window, FN_WINRUN_INITIAL_DEFAULT, nullptr);
      set_place(window, FN_WINRUN_DEFAULT, nullptr);
    }
  } else {
    if (declared && declared != r->hwnd) {
      if (shown && shown != r->hwnd && usr::is_window(shown)) kvvm::fn::button_show_default(shown, false);
      // The button that held the place no longer is the default one.
      if (declared != shown) {
        if (CTLDATA* d = FN_GetCtlData(declared); d && d->object) ob_set_int_field(s, d->object, 26, 0);
      }
    }
    set_place(window, FN_WINRUN_INITIAL_DEFAULT, r->hwnd);
    set_place(window, FN_WINRUN_DEFAULT, r->hwnd);
  }
  kvvm::fn::button_show_default(r->hwnd, on);
}

void FN_FieldUpdateStyle(ob_this* s, CTLDATA* r) {
  FN_FieldRecordRefresh(s, r);
  std::uint32_t style = r->style, ex = r->exStyle;
  bool greyClose = false;
  if (r->classId == FN_CLASS_ROWPANE) {
    if ((style & (kvp::WS_MINIMIZEBOX | kvp::WS_MAXIMIZEBOX)) && !(style & kvp::WS_SYSMENU) &&
        (style & kvp::WS_CAPTION) == kvp::WS_CAPTION) {
      style |= kvp::WS_SYSMENU;
      greyClose = true;
    }
    if (style & 0x1) style &= ~kvp::WS_VSCROLL;  // split scrolling
  } else if (r->classId == FN_CLASS_WINDOW && r->createData) {
    const std::int32_t type = static_cast<const FN_WINDOW_CREATE*>(r->createData)->windowType;
    if (type == 3) {
      style &= ~(kvp::WS_MINIMIZEBOX | kvp::WS_MAXIMIZEBOX | kvp::WS_THICKFRAME | kvp::WS_HSCROLL | kvp::WS_VSCROLL);
      ex |= kvp::WS_EX_DLGMODALFRAME;
    } else if (type == 4 || type == 5) {
      style &= ~(kvp::WS_HSCROLL | kvp::WS_VSCROLL);
    }
  }
  r->style = style;
  r->exStyle = ex;
  usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex));
  if (r->classId == FN_CLASS_ROWPANE) {
    kvvm::fn::field_seams().rp_ctrl_command(s, r->hwnd, r->style);
    if (greyClose) {
      if (kvp::HMENU menu = usr::get_system_menu(r->hwnd, false))
        usr::enable_menu_item(menu, kvp::SC_CLOSE, kvp::MF_BYCOMMAND | kvp::MF_GRAYED);
    }
  }
  usr::set_window_pos(r->hwnd, nullptr, 0, 0, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE |
                          kvp::SWP_FRAMECHANGED);
  usr::redraw_window(r->hwnd, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_FRAME);
}

void FN_FieldUpdateIcon(ob_this* s, CTLDATA* r) {
  FN_FieldRecordRefresh(s, r);
  FN_CtlRebuildIcon(s, r);
  usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_BIG, reinterpret_cast<kvp::LPARAM>(r->hIconLarge));
  usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_SMALL, reinterpret_cast<kvp::LPARAM>(r->hIconSmall));
  if (usr::is_iconic(r->hwnd)) usr::invalidate_rect(r->hwnd, nullptr, true);
}

void FN_FieldUpdateDragIcon(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* icon = Attrs(s, r->object).text(n);
  r->dragIconName = icon && icon[0] ? icon : u"none!";
  kvvm::fn::drag_renew_cursor(s, r->dragIconName);
}

namespace {

// The font of a date picker's drop-down calendar from a description whose
// height is in points.
void calendar_font(CTLDATA* r, kvp::gdi::LogFont font) {
  if (!r || r->classId != FN_CLASS_DATEPICKER || !r->createData || !r->runData || !r->hwnd) return;
  kvp::HDC dc = kvp::gdi::get_dc(r->hwnd);
  const std::int32_t points = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  font.lfHeight = -(points * kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY) / 72);
  kvp::gdi::release_dc(r->hwnd, dc);
  kvp::HFONT made = kvp::gdi::create_font_indirect(&font);
  usr::send_message(r->hwnd, kvp::DTM_SETMCFONT, reinterpret_cast<kvp::WPARAM>(made), 1);
  auto* held = static_cast<std::uintptr_t*>(r->runData);
  if (held[0]) kvp::gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(held[0]));
  held[0] = reinterpret_cast<std::uintptr_t>(made);
}

struct CharsetSearch {
  std::uint8_t wanted;
  bool found;
};

}  // namespace

void FN_FieldUpdateCalendarFont(CTLDATA* r, const kvp::gdi::LogFont* font) {
  if (font) calendar_font(r, *font);
}

void FN_FieldCheckCalendarFont(CTLDATA* r, const kvp::gdi::LogFont* font) {
  if (!font) return;
  kvp::gdi::LogFont f = *font;
  kvp::gdi::LogFont probe{};
  std::memcpy(probe.lfFaceName, f.lfFaceName, sizeof probe.lfFaceName);
  probe.lfCharSet = kvp::DEFAULT_CHARSET;
  CharsetSearch search{f.lfCharSet, false};
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::gdi::enum_font_families_ex(
      screen, &probe,
      [](const kvp::gdi::LogFont* lf, const kvp::gdi::TextMetric*, std::uint32_t, std::intptr_t param) -> int {
        auto* s = reinterpret_cast<CharsetSearch*>(param);
        if (lf->lfCharSet != s->wanted) return 1;
        s->found = true;
        return 0;
      },
      reinterpret_cast<std::intptr_t>(&search), 0);
  kvp::gdi::release_dc(nullptr, screen);
  if (!search.found) f.lfCharSet = kvp::DEFAULT_CHARSET;
  calendar_font(r, f);
}

void FN_FieldUpdateStyleBits(ob_this* s, CTLDATA* r, std::uint32_t bits, std::uint32_t mask) {
  r->style = (r->style & ~mask) | bits;
  const auto live = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>((live & ~mask) | bits));
  if (r->classId == FN_CLASS_ROWPANE) kvvm::fn::field_seams().rp_ctrl_command(s, r->hwnd, r->style);
  usr::set_window_pos(r->hwnd, nullptr, 0, 0, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOREDRAW |
                          kvp::SWP_NOACTIVATE | kvp::SWP_FRAMECHANGED);
  usr::redraw_window(r->hwnd, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_FRAME);
}

void FN_FieldUpdateExStyleBits(ob_this*, CTLDATA* r, std::uint32_t bits, std::uint32_t mask) {
  r->exStyle = (r->exStyle & ~mask) | bits;
  const auto live = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE));
  usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, static_cast<std::int32_t>((live & ~mask) | bits));
  usr::set_window_pos(r->hwnd, nullptr, 0, 0, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOREDRAW |
                          kvp::SWP_NOACTIVATE | kvp::SWP_FRAMECHANGED);
  usr::redraw_window(r->hwnd, nullptr, nullptr,
                     kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_FRAME | kvp::RDW_ALLCHILDREN);
}

std::u16string FN_FieldQualifiedName(ob_this* s, OB_OBJECT* object, std::uint32_t number) {
  const char16_t* cls = nullptr;
  if (!object || object->getClassName(&cls) != 0 || !cls) cls = u"";
  std::u16string out = std::u16string(cls).substr(0, 255);
  const char16_t* field = kvvm::fn::field_seams().field_name(s, object, number);
  if (field) out += u"." + std::u16string(field).substr(0, 255);
  return out;
}

void FN_FieldAssignNotSupported(ob_this* s, OB_OBJECT* object, std::uint32_t number) {
  const std::u16string name = FN_FieldQualifiedName(s, object, number);
  _rt_formatted_error(s, 20526, name.c_str());
}

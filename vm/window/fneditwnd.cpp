// Procedures of edits, the edit mask, rich text, list boxes, list and tree
// views, tabs, and drop-down list boxes with their edit and list children.
#include <string_view>

#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsession.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncolor.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnsync.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndmgr.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::fn::ctl_road;
using kvvm::fn::ctl_shape;
using kvvm::fn::evt_seams;

namespace {

constexpr std::uint32_t kTransparent = 0x20000000u;
// The list view's background colour and its watermark picture.
constexpr std::uint32_t kLvmSetBkColor = 0x1001;
constexpr std::uint32_t kLvBkWatermark = 0x10000000;

std::uintptr_t* run(CTLDATA* r) { return r ? static_cast<std::uintptr_t*>(r->runData) : nullptr; }
bool transparent(const CTLDATA* r) { return r && (r->backColor & kTransparent); }
bool ctrl_down() { return usr::get_key_state(kvp::VK_CONTROL) < 0; }

// The procedure's own lookup: the message map, and a class map for WM_USER + n.
kvp::LRESULT path(std::uint32_t classId, std::int32_t sent, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(classId), sent, w, m, wp, lp);
}

const FN_MLE_CREATE* mle(const CTLDATA* r) {
  if (!r || !r->createData) return nullptr;
  if (r->classId == FN_CLASS_MULTILINEEDIT) return static_cast<const FN_MLE_CREATE*>(r->createData);
  if (r->classId == FN_CLASS_EDITMASK) return &static_cast<const FN_EDITMASK_CREATE*>(r->createData)->edit;
  return nullptr;
}
bool display_only(const CTLDATA* r) {
  if (const FN_MLE_CREATE* c = mle(r)) return c->displayOnly != 0;
  if (r && r->classId == FN_CLASS_SINGLELINEEDIT && r->createData)
    return static_cast<const FN_SLE_CREATE*>(r->createData)->displayOnly != 0;
  return false;
}
bool ignore_default(const CTLDATA* r) {
  const FN_MLE_CREATE* c = mle(r);
  return c && c->ignoreDefaultButton;
}
bool usable_default(kvp::HWND w) {
  kvp::HWND window = FN_WndFindRuntimeParent(usr::get_parent(w));
  CTLDATA* r = window ? FN_GetCtlData(window) : nullptr;
  std::uintptr_t* f = r ? kvvm::fn::win_field(r, FN_WINRUN_DEFAULT) : nullptr;
  const auto button = f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
  return button && usr::is_window(button) && usr::is_window_enabled(button) && usr::is_window_visible(button);
}

// Display-only keys: true (result 0) for keys that would change the text.
bool display_only_key(const CTLDATA* r, kvp::WPARAM key) {
  if (!display_only(r)) return false;
  return key == kvp::VK_BACK || key == kvp::VK_DELETE || (key == kvp::VK_INSERT && !ctrl_down());
}
bool navigate(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return evt_seams().navigate_key(w, m, wp, lp) != 0;
}

// A single-line edit or edit mask with its native procedure.
kvp::LRESULT single_line(kvp::WNDPROC native, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT:
    case kvp::WM_SETFOCUS: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_ERASEBKGND: kvvm::fn::ctl_transparent_brush(r, reinterpret_cast<kvp::HDC>(wp), 0, 1); break;
    case kvp::WM_KEYDOWN:
      if (wp == kvp::VK_RETURN) FN_CtlNotifyIfModified(w, w, 1548);
      if (navigate(w, m, wp, lp) || display_only_key(r, wp)) return 0;
      break;
    case kvp::WM_CHAR:
      if (wp == kvp::VK_TAB || wp == kvp::VK_RETURN || wp == kvp::VK_ESCAPE) return 0;
      if (display_only(r)) {
        usr::message_beep(0);
        return 0;
      }
      break;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return FN_EditDefProc(native, w, m, wp, lp);
}

// The tree view painted over its parent's background (WM_PAINT and
// WM_PRINTCLIENT of a transparent tree view).
void paint_transparent_tree(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  usr::PaintStruct ps{};
  kvp::HDC target = reinterpret_cast<kvp::HDC>(wp);
  const bool begun = !target;
  if (begun) target = usr::begin_paint(w, &ps);
  gdi::Rect area{};
  usr::get_client_rect(w, &area);
  const std::int32_t cx = area.right, cy = area.bottom;
  kvp::HDC a = gdi::create_compatible_dc(target);
  kvp::HBITMAP ab = gdi::create_compatible_bitmap(target, cx, cy);
  kvp::HGDIOBJ aOld = gdi::select_object(a, ab);
  FN_CtlProcessMessage(FN_CtlNativeProc(FN_CLASS_TREEVIEW), w, m, reinterpret_cast<kvp::WPARAM>(a),
                       m == kvp::WM_PRINTCLIENT ? lp : 0, FN_SysEvtFromMsg(m));
  kvp::HDC mono = gdi::create_compatible_dc(a);
  kvp::HBITMAP mb = gdi::create_compatible_bitmap(mono, cx, cy);
  kvp::HGDIOBJ mOld = gdi::select_object(mono, mb);
  gdi::set_bk_color(a, gdi::get_sys_color(kvp::COLOR_WINDOW));
  gdi::bit_blt(mono, 0, 0, cx, cy, a, 0, 0, kvp::SRCCOPY);
  kvp::HDC p = gdi::create_compatible_dc(target);
  kvp::HBITMAP pb = gdi::create_compatible_bitmap(target, cx, cy);
  kvp::HGDIOBJ pOld = gdi::select_object(p, pb);
  usr::send_message(usr::get_parent(w), FN_WM_PAINT_BACKGROUND, reinterpret_cast<kvp::WPARAM>(p),
                    reinterpret_cast<kvp::LPARAM>(w));
  gdi::set_bk_color(a, 0x000000);
  gdi::set_text_color(a, 0xFFFFFF);
  gdi::bit_blt(a, 0, 0, cx, cy, mono, 0, 0, kvp::SRCAND);
  gdi::set_bk_color(p, 0xFFFFFF);
  gdi::set_text_color(p, 0x000000);
  gdi::bit_blt(p, 0, 0, cx, cy, mono, 0, 0, kvp::SRCAND);
  gdi::bit_blt(p, 0, 0, cx, cy, a, 0, 0, kvp::SRCPAINT);
  gdi::bit_blt(target, 0, 0, cx, cy, p, 0, 0, kvp::SRCCOPY);
  gdi::select_object(a, aOld);
  gdi::select_object(mono, mOld);
  gdi::select_object(p, pOld);
  for (kvp::HBITMAP b : {ab, mb, pb}) gdi::delete_object(b);
  for (kvp::HDC d : {a, mono, p}) gdi::delete_dc(d);
  if (begun) usr::end_paint(w, &ps);
}

bool is_drop_down(const CTLDATA* r) {
  return r && (r->classId == FN_CLASS_DROPDOWNLISTBOX || r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX);
}

}  // namespace

kvp::WNDPROC& kvvm::fn::combo_edit_slot() {
  static kvp::WNDPROC slot = nullptr;
  return slot;
}
kvp::WNDPROC& kvvm::fn::combo_list_slot() {
  static kvp::WNDPROC slot = nullptr;
  return slot;
}

namespace {
constexpr char16_t kComboOfList[] = u"KvDropDownBox";
}  // namespace

kvp::HWND kvvm::fn::combo_of_list(kvp::HWND list) {
  if (auto* combo = static_cast<kvp::HWND>(usr::get_prop(list, kComboOfList))) return combo;
  return usr::get_parent(list);
}

void kvvm::fn::set_combo_of_list(kvp::HWND list, kvp::HWND combo) {
  if (combo) usr::set_prop(list, kComboOfList, combo);
  else usr::remove_prop(list, kComboOfList);
}

extern "C" {

kvp::LRESULT FN_SingleLineEditWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return single_line(FN_CtlNativeProc(FN_CLASS_SINGLELINEEDIT), w, m, wp, lp);
}

kvp::LRESULT FN_EditMaskWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const kvp::WNDPROC native = FN_CtlNativeProc(FN_CLASS_EDITMASK);
  switch (m) {
    case kvp::WM_SETTEXT: {
      FN_CtlSyncText(w, reinterpret_cast<const char16_t*>(lp), 27);
      const kvp::LRESULT result = FN_EditDefProc(native, w, m, wp, lp);
      usr::send_message(w, kvp::EM_SETMODIFY, 1, 0);
      return result;
    }
    case kvp::WM_NCDESTROY: {
      // Nothing is freed here: the instance handles of the edit and its
      // parent are module handles, not memory of the edit.
      const kvp::LRESULT result = FN_EditDefProc(native, w, m, wp, lp);
      FN_CtlCommonProc(w, m, wp, lp);
      return result;
    }
    default: return single_line(native, w, m, wp, lp);
  }
}

kvp::LRESULT FN_MultiLineEditWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC native = FN_CtlNativeProc(FN_CLASS_MULTILINEEDIT);
  const bool enter = wp == kvp::VK_RETURN;
  switch (m) {
    case kvp::WM_KEYDOWN:
      if (enter && (ignore_default(r) || !usable_default(w))) break;
      if (display_only_key(r, wp) || navigate(w, m, wp, lp)) return 0;
      break;
    case kvp::WM_KEYUP:
      if (enter && (!ignore_default(r) || usable_default(w))) return 0;
      break;
    case kvp::WM_CHAR:
      if (wp == kvp::VK_TAB && !ctrl_down()) return 0;
      if (enter && ignore_default(r)) break;
      if (enter && usable_default(w)) return 0;
      if (display_only(r)) {
        usr::message_beep(0);
        return 0;
      }
      break;
    default: return single_line(native, w, m, wp, lp);
  }
  return FN_EditDefProc(native, w, m, wp, lp);
}

kvp::LRESULT FN_RichTextEditWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const bool enter = wp == kvp::VK_RETURN;
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SETFOCUS: {
      kvp::HWND sheet = nullptr, client = nullptr;
      for (kvp::HWND p = usr::get_parent(w); p; p = usr::get_parent(p)) {
        CTLDATA* pr = FN_GetCtlData(p);
        if (pr && pr->classId == FN_CLASS_WINDOW && FN_WndKind(pr) == FN_KIND_SHEET) sheet = p;
        if (usr::get_class_name(p) == u"MDIClient") client = p;
      }
      if (sheet && client) usr::send_message(client, kvp::WM_MDIACTIVATE, reinterpret_cast<kvp::WPARAM>(sheet), 0);
      break;
    }
    case kvp::WM_KILLFOCUS: FN_CtlNotifyIfModified(w, w, 7); break;
    case kvp::WM_KEYDOWN:
      if (enter && !usable_default(w)) break;
      if (navigate(w, m, wp, lp)) return 0;
      break;
    case kvp::WM_KEYUP:
      if (enter && usable_default(w)) return 0;
      break;
    case kvp::WM_CHAR:
      if ((wp == kvp::VK_TAB && !ctrl_down()) || (enter && usable_default(w))) return 0;
      break;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return FN_RichTextDefProc(w, m, wp, lp);
}

kvp::LRESULT FN_ListBoxWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  std::uintptr_t* fields = run(r);
  const bool hscroll = r && (usr::get_window_long(w, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_HSCROLL));
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SETFOCUS:
    case kvp::WM_CHAR: break;
    case kvp::LB_ADDSTRING:
    case kvp::LB_INSERTSTRING:
    case kvp::LB_DELETESTRING:
      if (hscroll && fields && !fields[3]) {
        fields[3] = 1;
        gdi::Rect strip{};
        usr::get_client_rect(w, &strip);
        strip.top = strip.bottom - gdi::get_system_metrics(kvp::SM_CYHSCROLL);
        usr::invalidate_rect(w, &strip, true);
      }
      break;
    case kvp::WM_PAINT:
      if (hscroll && fields && fields[3]) {
        fields[3] = 0;
        kvvm::fn::ctl_seams().listbox_extent(static_cast<ob_this*>(r->task), r);
      }
      break;
    case kvp::WM_ERASEBKGND: kvvm::fn::ctl_transparent_brush(r, reinterpret_cast<kvp::HDC>(wp), 4, 5); break;
    case kvp::WM_NCDESTROY:
      FN_CtlCallProc(FN_CtlNativeProc(FN_CLASS_LISTBOX), w, m, wp, lp);
      FN_CtlCommonProc(w, m, wp, lp);
      return 0;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return path(FN_CLASS_LISTBOX, kvvm::fn::FN_SENT_LISTBOX, w, m, wp, lp);
}

kvp::LRESULT FN_ListViewWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  auto watermark = [&](LvBkImage* image) {
    *image = LvBkImage{};
    image->ulFlags = kLvBkWatermark;
    return usr::send_message(w, LVM_GETBKIMAGEW, 0, reinterpret_cast<kvp::LPARAM>(image)) && image->hbm;
  };
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SETFOCUS:
    case kvp::WM_CHAR:
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONDBLCLK: break;
    case kvp::WM_ERASEBKGND: {
      LvBkImage image{};
      if (!transparent(r) || watermark(&image)) break;
      usr::send_message(w, kLvmSetBkColor, 0, -1);
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      gdi::Rect area{};
      usr::get_client_rect(w, &area);
      kvp::HDC mem = gdi::create_compatible_dc(dc);
      kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(dc, area.right, area.bottom);
      kvp::HGDIOBJ old = gdi::select_object(mem, bitmap);
      auto header = reinterpret_cast<kvp::HWND>(usr::send_message(w, LVM_GETHEADER, 0, 0));
      if ((usr::get_window_long(w, kvp::GWL_STYLE) & 3) == 1 && header) {
        gdi::Rect hr{};
        usr::get_window_rect(header, &hr);
        gdi::set_window_org_ex(mem, 0, -(hr.bottom - hr.top), nullptr);
      }
      usr::send_message(usr::get_parent(w), FN_WM_PAINT_BACKGROUND, reinterpret_cast<kvp::WPARAM>(mem),
                        reinterpret_cast<kvp::LPARAM>(w));
      gdi::select_object(mem, old);
      gdi::delete_dc(mem);
      image = LvBkImage{};
      image.ulFlags = kLvBkWatermark;
      image.hbm = bitmap;
      usr::send_message(w, LVM_SETBKIMAGEW, 0, reinterpret_cast<kvp::LPARAM>(&image));
      break;
    }
    case FN_WM_REPAINT:
      if (transparent(r)) {
        LvBkImage image{};
        if (watermark(&image)) {
          gdi::delete_object(image.hbm);
          image = LvBkImage{};
          image.ulFlags = kLvBkWatermark;
          usr::send_message(w, LVM_SETBKIMAGEW, 0, reinterpret_cast<kvp::LPARAM>(&image));
        }
        usr::invalidate_rect(w, nullptr, true);
      }
      break;
    case kvp::WM_DESTROY: {
      LvBkImage image{};
      if (watermark(&image)) gdi::delete_object(image.hbm);
      break;
    }
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return path(FN_CLASS_LISTVIEW, kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}

kvp::LRESULT FN_TreeViewWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SETFOCUS:
    case kvp::WM_LBUTTONDOWN: break;
    case kvp::WM_CHAR:
      if (wp == kvp::VK_RETURN) return 0;
      break;
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
      if (transparent(r)) usr::invalidate_rect(w, nullptr, false);
      break;
    case kvp::WM_ERASEBKGND:
      if (transparent(r)) return 1;
      break;
    case kvp::WM_LBUTTONDBLCLK: {
      TVHITTESTINFO hit{};
      hit.pt = gdi::Point{kvp::get_x_lparam(lp), kvp::get_y_lparam(lp)};
      if (!usr::send_message(w, TVM_HITTEST, 0, reinterpret_cast<kvp::LPARAM>(&hit))) {
        kvp::NmHdr header{w, static_cast<std::uintptr_t>(usr::get_dlg_ctrl_id(w)), kvp::NM_DBLCLK};
        usr::send_message(usr::get_parent(w), kvp::WM_NOTIFY, header.idFrom, reinterpret_cast<kvp::LPARAM>(&header));
      }
      break;
    }
    case kvp::WM_PAINT:
      if (transparent(r)) {
        paint_transparent_tree(w, m, 0, 0);
        return 0;
      }
      break;
    case kvp::WM_PRINTCLIENT:
      if (transparent(r) && (lp & kvp::PRF_CLIENT) && (!(lp & kvp::PRF_CHECKVISIBLE) || usr::is_window_visible(w))) {
        paint_transparent_tree(w, m, wp, lp);
        return 0;
      }
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return path(FN_CLASS_TREEVIEW, kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}

kvp::LRESULT FN_TabControlWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC native = FN_CtlNativeProc(FN_CLASS_TAB);
  auto* s = r ? static_cast<ob_this*>(r->task) : nullptr;
  switch (m) {
    case kvp::WM_NOTIFY:
    case kvp::WM_COMMAND:
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
    case kvp::WM_DRAWITEM:
    case kvp::WM_MEASUREITEM:
      if (const kvp::LRESULT answer = usr::send_message(usr::get_parent(w), m, wp, lp)) return answer;
      return FN_CtlCallProc(native, w, m, wp, lp);
    case kvp::WM_MOVE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SIZE: {
      ctl_shape(w, m, wp, lp, 0, 0);
      const kvp::LRESULT result = path(FN_CLASS_TAB, kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
      if (r) kvvm::fn::wnd_seams().tab_resize(s, r);
      return result;
    }
    case kvp::WM_SETFOCUS: break;
    case kvp::WM_KEYDOWN:
      if (usr::get_focus() != w) return usr::send_message(usr::get_parent(w), m, wp, lp) ? 1 : 0;
      if (navigate(w, m, wp, lp)) return 0;
      break;
    case kvp::WM_LBUTTONDOWN:
      if (evt_seams().drag_auto(w)) {
        const kvp::LRESULT result = FN_CtlCallProc(native, w, m, wp, lp);
        FN_CtlCommonProc(w, m, wp, lp);
        return result;
      }
      break;
    case 0x809:
      if (s && r) {
        kvvm::fn::wnd_seams().tab_resize(s, r);
        const auto* c = static_cast<const FN_TAB_CREATE*>(r->createData);
        if (r->object && c && c->selectedTab == ob_get_int_field(s, r->object, 39))
          evt_seams().tab_select(r, c->selectedTab - 1);
      }
      break;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return path(FN_CLASS_TAB, kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}

kvp::LRESULT FN_DropDownMainWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  std::uintptr_t* fields = run(r);
  auto* s = r ? static_cast<ob_this*>(r->task) : nullptr;
  const bool hscroll = usr::get_window_long(w, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_HSCROLL);
  const std::uint32_t arrow = static_cast<std::uint32_t>(wp);
  const bool upDown = arrow == static_cast<std::uint32_t>(kvp::VK_UP) || arrow == static_cast<std::uint32_t>(kvp::VK_DOWN);
  auto common_then_path = [&](std::uint32_t msg, kvp::WPARAM wparam, kvp::LPARAM lparam) -> kvp::LRESULT {
    if (FN_CtlCommonProc(w, msg, wparam, lparam)) return 0;
    return path(FN_CLASS_DROPDOWNLISTBOX, kvvm::fn::FN_SENT_COMBO, w, msg, wparam, lparam);
  };
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SIZE:
    case kvp::WM_SETFOCUS:
    case kvp::WM_CHAR: break;
    case kvp::WM_KEYDOWN:
    case kvp::WM_KEYUP: {
      const bool dropped = usr::send_message(w, kvp::CB_GETDROPPEDSTATE, 0, 0) != 0;
      if (upDown || (dropped && (wp == kvp::VK_RETURN || wp == kvp::VK_ESCAPE))) break;
      return common_then_path(m, wp, lp);
    }
    case kvp::WM_SYSKEYDOWN:
    case kvp::WM_SYSKEYUP:
      if (upDown) break;
      return common_then_path(m, wp, lp);
    case kvp::WM_PAINT:
      if (hscroll && fields && fields[3]) {
        fields[3] = 0;
        kvvm::fn::ctl_seams().combo_drop_width(s, r);
      }
      break;
    case kvp::CB_ADDSTRING:
    case kvp::CB_DELETESTRING:
    case kvp::CB_INSERTSTRING:
      if (hscroll && fields && !fields[3]) {
        fields[3] = 1;
        usr::invalidate_rect(w, nullptr, true);
      }
      break;
    case kvp::CB_SETCURSEL:
      if (s && static_cast<std::int32_t>(wp) != -1) {
        kvp::LRESULT length = usr::send_message(w, kvp::CB_GETLBTEXTLEN, wp, 0);
        if (length < 0) length = 0;
        auto* text = static_cast<char16_t*>(kvstg_alc(s->storage, (static_cast<std::size_t>(length) + 1) * 2, nullptr));
        if (text) {
          text[0] = 0;
          usr::send_message(w, kvp::CB_GETLBTEXT, wp, reinterpret_cast<kvp::LPARAM>(text));
          FN_CtlSyncComboText(w, text);
          kvstg_fee(s->storage, text);
        }
      }
      break;
    case kvp::CB_SELECTSTRING: {
      const kvp::LRESULT result = FN_CtlProcessMessage(FN_CtlNativeProc(FN_CLASS_DROPDOWNLISTBOX), w, m, wp, lp,
                                                       FN_EVT_cbselectstring);
      if (result != -1 && lp) FN_CtlSyncComboText(w, reinterpret_cast<const char16_t*>(lp));
      return result;
    }
    case kvp::WM_CTLCOLORDLG:
      if (kvp::HBRUSH b = FN_CtlColorMessage(w, reinterpret_cast<kvp::HWND>(lp), reinterpret_cast<kvp::HDC>(wp), m))
        return reinterpret_cast<kvp::LRESULT>(b);
      break;
    case kvp::WM_ERASEBKGND: {
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      if (transparent(r) && fields) {
        fields[4] = kvp::WM_CTLCOLOREDIT;
        kvvm::fn::ctl_transparent_brush(r, dc, 5, 6);
        fields[4] = kvp::WM_CTLCOLORLISTBOX;
        kvp::ComboBoxInfo parts{};
        parts.cbSize = sizeof parts;
        kvp::HWND list = usr::get_combo_box_info(w, &parts) ? parts.hwndList : nullptr;
        kvvm::fn::ctl_transparent_brush(r, dc, 7, 8, list);
      }
      if (r && FN_WndEraseBkgnd(s, r, dc)) return 1;
      break;
    }
    case kvp::WM_PARENTNOTIFY: {
      const std::uint32_t event = static_cast<std::uint32_t>(wp & 0xFFFF);
      if (event == kvp::WM_LBUTTONDOWN || event == kvp::WM_MBUTTONDOWN || event == kvp::WM_RBUTTONDOWN) {
        gdi::Point p{};
        usr::get_cursor_pos(&p);
        usr::screen_to_client(w, &p);
        return common_then_path(event, 0, kvp::make_lparam(p.x, p.y));
      }
      break;
    }
    case kvp::WM_MOUSELEAVE:
      if (is_drop_down(r) && (usr::get_window_long(w, kvp::GWL_STYLE) & 3) == kvp::CBS_SIMPLE) return 0;
      break;
    case kvp::WM_NCDESTROY:
      FN_CtlCallProc(FN_CtlNativeProc(FN_CLASS_DROPDOWNLISTBOX), w, m, wp, lp);
      FN_CtlCommonProc(w, m, wp, lp);
      return 0;
    default: return common_then_path(m, wp, lp);
  }
  return path(FN_CLASS_DROPDOWNLISTBOX, kvvm::fn::FN_SENT_COMBO, w, m, wp, lp);
}

kvp::LRESULT FN_DropDownEditWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND combo = usr::get_parent(w);
  const kvp::WNDPROC native = kvvm::fn::combo_edit_slot();
  const bool upDown = wp == static_cast<kvp::WPARAM>(kvp::VK_UP) || wp == static_cast<kvp::WPARAM>(kvp::VK_DOWN);
  switch (m) {
    case kvp::WM_CHAR:
      if (wp == kvp::VK_TAB || wp == kvp::VK_RETURN) return 0;
      break;
    case kvp::WM_KEYDOWN:
      if (wp == kvp::VK_RETURN) {
        FN_CtlNotifyIfModified(combo, w, 19);
        const bool dropDown = (usr::get_window_long(combo, kvp::GWL_STYLE) & 3) == kvp::CBS_DROPDOWN;
        if (dropDown && usr::send_message(combo, kvp::CB_GETDROPPEDSTATE, 0, 0)) break;
      }
      if (navigate(combo, m, wp, lp)) return 0;
      break;
    case kvp::WM_KILLFOCUS: FN_CtlNotifyIfModified(combo, w, 19); break;
    case kvp::WM_MOUSEMOVE: usr::send_message(combo, m, wp, lp); break;
    case kvp::WM_SYSKEYDOWN:
    case kvp::WM_SYSKEYUP:
      if (!upDown && FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
    case kvp::WM_SYSCOLORCHANGE: break;
    case kvp::WM_GETOBJECT: evt_seams().get_accessible(w, lp); break;
    default:
      if (FN_CtlCommonProc(combo, m, wp, lp)) return 0;
      break;
  }
  return FN_CtlCallProc(native, w, m, wp, lp);
}

kvp::LRESULT FN_DropDownListWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND combo = kvvm::fn::combo_of_list(w);
  switch (m) {
    case kvp::WM_GETOBJECT: evt_seams().get_accessible(w, lp); break;
    case kvp::WM_MOUSEMOVE: usr::send_message(combo, m, wp, lp); break;
    case kvp::WM_LBUTTONDOWN:
      if (FN_CtlCommonProc(combo, m, wp, lp)) return 0;
      break;
    default: break;
  }
  return FN_CtlCallProc(kvvm::fn::combo_list_slot(), w, m, wp, lp);
}

}  // extern "C"

// Procedures of Rowpane controls, data stores, OLE controls, the MDI client
// and user objects; and the choice of procedure by record.
#include "base/render/ctldata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/winevent.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncolor.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndraw.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnsync.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndmgr.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::fn::ctl_shape;
using kvvm::fn::evt_seams;

namespace {

constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::uint32_t kSysCommandClose = 0xF060;

std::uintptr_t* run(CTLDATA* r) { return r ? static_cast<std::uintptr_t*>(r->runData) : nullptr; }
ob_this* session_of(CTLDATA* r) { return r ? static_cast<ob_this*>(r->task) : nullptr; }

// The Rowpane's own lookup: the message map, the Rowpane map for 0x515 to
// 0x542, with the engine's procedure.
kvp::LRESULT rp_path(kvp::WNDPROC native, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvvm::fn::ctl_road(native, kvvm::fn::FN_SENT_ROWPANE, w, m, wp, lp);
}

kvp::LRESULT paint_icon(kvp::HWND w) {
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(w, &ps);
  FN_WndPaintIcon(w, dc);
  usr::end_paint(w, &ps);
  return 0;
}

// The per-type user objects' lookup: the message map and the custom events.
std::uint16_t user_token(std::uint32_t m) {
  const std::uint16_t t = FN_SysEvtFromMsg(m);
  return t != FN_TOKEN_NONE ? t : FN_SysEvtFromCustom(m);
}
kvp::LRESULT user_path(kvp::WNDPROC finish, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return FN_CtlProcessMessage(finish ? finish : usr::def_window_proc, w, m, wp, lp, user_token(m));
}
kvp::WNDPROC user_previous(CTLDATA* r) {
  std::uintptr_t* f = run(r);
  return f && f[1] ? reinterpret_cast<kvp::WNDPROC>(f[1]) : usr::def_window_proc;
}
bool is_tab_page(CTLDATA* r) {
  std::uintptr_t* f = run(r);
  return f && f[FN_TABPAGE_RUN_ISPAGE];
}

const FN_OLE_CREATE* ole(const CTLDATA* r) { return r ? static_cast<const FN_OLE_CREATE*>(r->createData) : nullptr; }
void* site(CTLDATA* r) {
  std::uintptr_t* f = run(r);
  return f ? reinterpret_cast<void*>(f[0]) : nullptr;
}

std::uint32_t g_ocmClose = 0;

}  // namespace

extern "C" {

kvp::LRESULT FN_RowpaneWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC native = r ? r->prevWndProc : nullptr;
  const auto& ev = evt_seams();
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SETFOCUS: break;
    case kvp::WM_DESTROY:
      if (kvvm::fn::version4()) {
        usr::send_message(w, kvp::WM_SETICON, kvp::ICON_BIG, 0);
        usr::send_message(w, kvp::WM_SETICON, kvp::ICON_SMALL, 0);
      }
      if (r) {
        FN_CtlDestroyFieldObject(r, 30);
        if (auto* acc = static_cast<kvp::IUnknown*>(r->accessible)) acc->Release();
        r->accessible = nullptr;
      }
      break;
    case kvp::WM_ERASEBKGND:
      if (usr::is_iconic(w)) return 1;
      break;
    case kvp::WM_PAINT:
      if (usr::is_iconic(w)) return paint_icon(w);
      break;
    case kvp::WM_QUERYDRAGICON: return r ? reinterpret_cast<kvp::LRESULT>(r->hIconLarge) : 0;
    case kvp::WM_GETMINMAXINFO: {
      FN_CtlCallProc(native, w, m, wp, lp);
      auto* info = reinterpret_cast<usr::MinMaxInfo*>(lp);
      gdi::Rect area{};
      if (info && usr::get_client_rect(usr::get_parent(w), &area)) {
        info->ptMaxSize.x = area.right + 2 * gdi::get_system_metrics(kvp::SM_CXBORDER);
        info->ptMaxSize.y = area.bottom + 2 * gdi::get_system_metrics(kvp::SM_CYBORDER);
      }
      return 0;
    }
    case kvp::WM_MOUSEACTIVATE:
      if (r && r->tabOrder == 0) return kvp::MA_NOACTIVATE;
      break;
    case kvp::WM_CHAR: {
      const kvp::LRESULT result = FN_CtlCallProc(native, w, m, wp, lp);
      return result ? result : FN_CtlCommonProc(w, m, wp, lp);
    }
    case kvp::WM_KEYDOWN:
      if (usr::get_window_long_ptr(w, 0) != 0 && FN_CtlCallProc(native, w, m, wp, lp) == 0) return 0;
      ev.navigate_key(w, m, wp, lp);
      return 0;
    case kvp::WM_SYSKEYDOWN:
      if (usr::send_message(usr::get_parent(w), m, wp, lp) == 0) return 0;
      break;
    case kvp::WM_SYSCHAR: return FN_CtlCallProc(native, w, m, wp, lp);
    case kvp::WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == kSysCommandClose) {
        std::int32_t handled = 0;
        const kvp::LRESULT result = FN_CtlRunEvent(w, m, wp, lp, FN_EVT_syscommand, &handled);
        if (handled) return result;
        // A Rowpane control without a close script hides itself.
        FN_WndSyncVisible(w, 2, 0);
        usr::show_window(w, kvp::SW_HIDE);
        return 0;
      }
      break;
    case kvp::WM_GETOBJECT:
    case 0x557:
      if (lp == kvp::OBJID_CLIENT) return ev.rowpane_accessible(w, wp, kvp::OBJID_CLIENT, 0);
      return rp_path(native, w, kvp::WM_GETOBJECT, wp, lp);
    case 0x558: return ev.rowpane_accessible(w, wp, kvp::OBJID_CLIENT, static_cast<std::int32_t>(lp));
    case 0x516:
      if (usr::send_message(usr::get_parent(w), kvp::WM_KEYDOWN, kvp::VK_ESCAPE, 0)) return 0;
      break;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return rp_path(native, w, m, wp, lp);
}

kvp::LRESULT FN_DataStoreWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  if (!r) return 0;
  const kvp::WNDPROC native = r->prevWndProc;
  if (m == kvp::WM_DESTROY) FN_CtlDestroyFieldObject(r, 2);
  const std::uint16_t token = kvvm::fn::ctl_token(m, kvvm::fn::FN_SENT_ROWPANE);
  if (m == kvp::WM_NCDESTROY) usr::remove_prop(w, kCtlDataProperty);
  return FN_CtlProcessMessage(native, w, m, wp, lp, token);
}

kvp::LRESULT FN_OleControlWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (!g_ocmClose) g_ocmClose = usr::register_window_message(u"OCM_ActiveXDocClose");
  CTLDATA* r = FN_GetCtlData(w);
  const auto& ev = evt_seams();
  const FN_OLE_CREATE* c = ole(r);
  const bool custom = r && r->classId == FN_CLASS_OLECUSTOMCONTROL;
  FnTaskState* task = FN_WndGetRuntime(w);
  ob_this* s = session_of(r);
  if (m == g_ocmClose) {
    if (c && c->displayType == 2 && site(r)) ev.ole_doc_deactivate(r);
    return FN_CtlMsgToEvent(w, m, wp, lp);
  }
  switch (m) {
    case kvp::WM_SETCURSOR:
      if ((lp & 0xFFFF) == kvp::HTCLIENT) {
        CTLDATA* ur = FN_GetCtlData(reinterpret_cast<kvp::HWND>(wp));
        if (ur && ur->hCursor) {
          usr::set_cursor(ur->hCursor);
          return 1;
        }
      }
      break;
    case kvp::WM_ERASEBKGND:
      if (r && FN_WndEraseBkgnd(s, r, reinterpret_cast<kvp::HDC>(wp))) return 1;
      break;
    case kvp::WM_SETFOCUS:
      FN_CtlNotifyCommand(w, 16);
      if (task && c) {
        if (!custom && c->activation == 2) ev.ole_activate(r, 7);
        if (custom && ev.ole_ok_to_focus(r)) ev.ole_ui_activate(r);
      }
      break;
    case kvp::WM_KILLFOCUS:
      if (c && c->focusRectangle) usr::invalidate_rect(w, nullptr, true);
      FN_CtlNotifyCommand(w, 17);
      break;
    case kvp::WM_LBUTTONDOWN:
      FN_NoteUserInput(w);
      if (s && ev.ole_inplace_query(s, nullptr)) ev.ole_inplace_deactivate(s, usr::get_parent(w), nullptr, 0);
      if (ev.drag_auto(w) && site(r)) ev.ole_drag(r);
      if (!custom && c && c->activation == 2) ev.ole_activate(r, 7);
      break;
    case kvp::WM_LBUTTONDBLCLK:
      if (task && !custom && c && c->activation == 1) ev.ole_activate(r, 7);
      break;
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_NOTIFY:
    case kvp::WM_COMMAND:
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
    case kvp::WM_PARENTNOTIFY:
    case kvp::WM_DRAWITEM:
    case kvp::WM_MEASUREITEM:
    case kvp::WM_DELETEITEM:
    case kvp::WM_VKEYTOITEM:
    case kvp::WM_CHARTOITEM:
    case kvp::WM_COMPAREITEM:
    case kvp::WM_CTLCOLORMSGBOX:
    case kvp::WM_CTLCOLOREDIT:
    case kvp::WM_CTLCOLORLISTBOX:
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSCROLLBAR:
    case kvp::WM_CTLCOLORSTATIC:
      if (r && site(r)) ev.ole_reflect(r, m, wp, lp);
      break;
    case FN_WM_REPAINT:
      if (r && (r->backColor & kTransparent)) {
        for (kvp::HWND c2 = usr::get_window(w, kvp::GW_CHILD); c2; c2 = usr::get_window(c2, kvp::GW_HWNDNEXT))
          usr::invalidate_rect(c2, nullptr, true);
      }
      break;
    case 0x500:
      if (s && ev.ole_inplace_deactivate(s, reinterpret_cast<kvp::HWND>(wp), nullptr, 1) == 1 &&
          lp == static_cast<kvp::LPARAM>(kvp::WM_CLOSE))
        usr::post_message(reinterpret_cast<kvp::HWND>(wp), kvp::WM_CLOSE, 0, 0);
      return 0;
    case 0x501:
      if (r && s && site(r) && lp >= 6 && lp <= 9) ev.ole_site_request(r, static_cast<std::int32_t>(lp));
      return 0;
    default:
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
  }
  return FN_CtlMsgToEvent(w, m, wp, lp);
}

kvp::LRESULT FN_MDIClientWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const kvp::WNDPROC native = FN_CtlNativeProc(FN_CLASS_MDICLIENT);
  CTLDATA* r = FN_GetCtlData(w);
  switch (m) {
    case kvp::WM_NCLBUTTONDOWN:
    case kvp::WM_NCRBUTTONDOWN:
    case kvp::WM_NCMBUTTONDOWN:
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_RBUTTONDOWN:
    case kvp::WM_MBUTTONDOWN:
      FN_ToolBarClosePopup(usr::get_parent(w));
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      break;
    case kvp::WM_MOVE: FN_WndSyncPosition(w, 3, 4); break;
    case kvp::WM_SIZE: FN_WndSyncSize(w, 5, 6); break;
    case kvp::WM_ERASEBKGND:
      if (r && FN_WndEraseBkgnd(session_of(r), r, reinterpret_cast<kvp::HDC>(wp))) return 1;
      break;
    case kvp::WM_GETOBJECT: evt_seams().get_accessible(w, lp); break;
    case kvp::WM_MDIDESTROY: {
      const auto sheet = reinterpret_cast<kvp::HWND>(wp);
      if (reinterpret_cast<kvp::HWND>(FN_CtlCallProc(native, w, kvp::WM_MDIGETACTIVE, 0, 0)) == sheet)
        usr::send_message(w, kvp::WM_MDINEXT, wp, 0);
      CTLDATA* sr = FN_GetCtlData(sheet);
      std::uintptr_t* shown = sr ? kvvm::fn::win_field(sr, FN_WINRUN_COUNTED) : nullptr;
      if ((!shown || !*shown) && !usr::is_window_visible(sheet)) {
        // A sheet never shown goes without the client's own destroy.
        usr::destroy_window(sheet);
        return 0;
      }
      break;
    }
    case kvp::WM_MDINEXT: {
      const kvp::LRESULT result = FN_CtlCallProc(native, w, m, wp, lp);
      if (auto active = reinterpret_cast<kvp::HWND>(FN_CtlCallProc(native, w, kvp::WM_MDIGETACTIVE, 0, 0))) {
        usr::invalidate_rect(active, nullptr, true);
        usr::update_window(active);
      }
      return result;
    }
    case kvp::WM_MDISETMENU: {
      kvp::HWND frame = usr::get_parent(w);
      const auto menu = reinterpret_cast<kvp::HMENU>(wp);
      if (menu && menu == usr::get_menu(frame)) {
        kvp::HMENU bar = usr::create_menu();
        kvp::HMENU popup = usr::create_popup_menu();
        usr::append_menu(bar, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), u"Window");
        FN_CtlCallProc(native, w, m, reinterpret_cast<kvp::WPARAM>(bar), reinterpret_cast<kvp::LPARAM>(popup));
        FN_CtlCallProc(native, w, m, wp, lp);
        usr::destroy_menu(bar);
        return 0;
      }
      break;
    }
    default: break;
  }
  return FN_CtlCallProc(native, w, m, wp, lp);
}

kvp::LRESULT FN_UserCustomWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC def = usr::def_window_proc;
  kvp::HWND parent = usr::get_parent(w);
  switch (m) {
    case kvp::WM_MOVE: ctl_shape(w, m, wp, lp, 0, 0); break;
    case kvp::WM_SIZE:
      ctl_shape(w, m, wp, lp, 0, 0);
      if (r && (r->style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL))) FN_WndSetScrollRanges(session_of(r), r);
      break;
    case kvp::WM_SHOWWINDOW:
      if (!is_tab_page(r)) ctl_shape(w, m, wp, lp, 0, 0);
      break;
    case kvp::WM_PAINT: {
      usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      FN_DrawObjectsPaint(w, dc);
      usr::end_paint(w, &ps);
      break;
    }
    case kvp::WM_PRINTCLIENT:
      if (wp) FN_DrawObjectsPaint(w, reinterpret_cast<kvp::HDC>(wp));
      break;
    case kvp::WM_ERASEBKGND:
      if (r && (r->backColor & kTransparent)) {
        usr::send_message(parent, FN_WM_PAINT_BACKGROUND, wp, reinterpret_cast<kvp::LPARAM>(w));
        return 1;
      }
      if (r && FN_WndEraseBkgnd(session_of(r), r, reinterpret_cast<kvp::HDC>(wp))) return 1;
      break;
    case kvp::WM_KEYDOWN:
    case kvp::WM_DRAWITEM:
      if (usr::send_message(parent, m, wp, lp)) return 1;
      break;
    case kvp::WM_MEASUREITEM:
    case kvp::WM_DELETEITEM:
    case kvp::WM_COMPAREITEM:
    case kvp::WM_PARENTNOTIFY: break;
    case kvp::WM_NOTIFY:
    case kvp::WM_COMMAND:
    case kvp::WM_SYSKEYDOWN: return usr::send_message(parent, m, wp, lp);
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
      if (lp) {
        usr::send_message(parent, m, wp, lp);
        return 0;
      }
      FN_WndScroll(session_of(r), w, m == kvp::WM_VSCROLL ? 1 : 0, static_cast<std::int32_t>(wp & 0xFFFF),
                   static_cast<std::int16_t>((wp >> 16) & 0xFFFF));
      break;
    case kvp::WM_CTLCOLORMSGBOX:
    case kvp::WM_CTLCOLOREDIT:
    case kvp::WM_CTLCOLORLISTBOX:
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSCROLLBAR:
    case kvp::WM_CTLCOLORSTATIC:
      if (kvp::HBRUSH b = FN_CtlColorMessage(nullptr, reinterpret_cast<kvp::HWND>(lp), reinterpret_cast<kvp::HDC>(wp), m))
        return reinterpret_cast<kvp::LRESULT>(b);
      break;
    case kvp::WM_GETOBJECT: evt_seams().get_accessible(w, lp); break;
    case kvp::WM_LBUTTONUP: {
      if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
      if (ob_this* s = session_of(r); s && evt_seams().ole_inplace_query(s, nullptr))
        evt_seams().ole_inplace_deactivate(s, w, nullptr, 0);
      FN_TriggerWndEvent(w, wp, lp, FN_EVT_lbuttonclk);
      break;
    }
    case FN_WM_PAINT_BACKGROUND: {
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      if (!r) {
        usr::send_message(w, kvp::WM_ERASEBKGND, wp, 0);
      } else if (r->backColor & kTransparent) {
        // Its own background is its parent's: the request goes on up.
        gdi::Rect own{}, control{};
        usr::get_window_rect(w, &own);
        usr::get_window_rect(reinterpret_cast<kvp::HWND>(lp), &control);
        gdi::Point old{};
        gdi::offset_viewport_org_ex(dc, own.left - control.left, own.top - control.top, &old);
        usr::send_message(parent, FN_WM_PAINT_BACKGROUND, wp, reinterpret_cast<kvp::LPARAM>(w));
        gdi::set_viewport_org_ex(dc, old.x, old.y, nullptr);
      } else {
        FN_WndPaintBehind(w, dc, reinterpret_cast<kvp::HWND>(lp));
      }
      break;
    }
    case FN_WM_OVERLAP_CHANGED: FN_WndOverlapChanged(w, reinterpret_cast<kvp::HWND>(lp)); break;
    default: {
      const bool handled = FN_CtlCommonProc(w, m, wp, lp) != 0;
      if (handled) return 0;
      if (m == kvp::WM_NCLBUTTONDOWN || m == kvp::WM_LBUTTONDOWN) FN_CloseDropDowns(w);
      break;
    }
  }
  return user_path(def, w, m, wp, lp);
}

kvp::LRESULT FN_UserExternalWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  // A visual extension object's window: its own procedure is in the record,
  // and its native object names the event of every message.
  void* native = FN_CtlExtensionObject(session_of(r), r);
  const kvp::WNDPROC previous = native ? (r->prevWndProc ? r->prevWndProc : usr::def_window_proc) : user_previous(r);
  if (m == kvp::WM_MOVE || m == kvp::WM_SIZE || m == kvp::WM_SHOWWINDOW || m == kvp::WM_GETOBJECT) {
    ctl_shape(w, m, wp, lp, 0, 0);
  } else if (FN_CtlCommonProc(w, m, wp, lp)) {
    return 0;
  }
  if (native) {
    const std::uint16_t event = evt_seams().ext_event_id(r, native, w, m, wp, lp);
    return FN_CtlProcessMessage(previous, w, m, wp, lp, event);
  }
  return user_path(previous, w, m, wp, lp);
}

kvp::LRESULT FN_UserVBXWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC previous = user_previous(r);
  if (m == kvp::WM_MOVE || m == kvp::WM_SIZE || m == kvp::WM_SHOWWINDOW) {
    ctl_shape(w, m, wp, lp, 0, 0);
  } else if (m == kvp::WM_ERASEBKGND && run(r) && run(r)[3] == 0 &&
             FN_WndEraseBkgnd(session_of(r), r, reinterpret_cast<kvp::HDC>(wp))) {
    return 1;
  } else if (m != kvp::WM_ERASEBKGND && FN_CtlCommonProc(w, m, wp, lp)) {
    return 0;
  }
  return user_path(previous, w, m, wp, lp);
}

kvp::WNDPROC FN_CtlKindProc(const CTLDATA* r) {
  if (!r) return nullptr;
  switch (r->classId) {
    case FN_CLASS_CHECKBOX: return FN_CheckBoxWnd;
    case FN_CLASS_RADIOBUTTON: return FN_RadioButtonWnd;
    case FN_CLASS_COMMANDBUTTON:
    case FN_CLASS_PICTUREBUTTON: return FN_CommandButtonWnd;
    case FN_CLASS_STATICTEXT:
    case FN_CLASS_STATICHYPERLINK: return FN_StaticTextWnd;
    case FN_CLASS_PICTURE:
    case FN_CLASS_PICTUREHYPERLINK: return FN_PictureWnd;
    case FN_CLASS_GRAPH: return FN_GraphWnd;
    case FN_CLASS_GROUPBOX: return FN_GroupBoxWnd;
    case FN_CLASS_HSCROLLBAR: return FN_HScrollBarWnd;
    case FN_CLASS_VSCROLLBAR: return FN_VScrollBarWnd;
    case FN_CLASS_HTRACKBAR: return FN_HTrackBarWnd;
    case FN_CLASS_VTRACKBAR: return FN_VTrackBarWnd;
    case FN_CLASS_HPROGRESSBAR:
    case FN_CLASS_VPROGRESSBAR: return FN_ProgressBarWnd;
    case FN_CLASS_MONTHCALENDAR: return FN_MonthCalendarWnd;
    case FN_CLASS_DATEPICKER: return FN_DatePickerWnd;
    case FN_CLASS_ANIMATION: return FN_AnimationWnd;
    case FN_CLASS_INKEDIT: return FN_InkEditWnd;
    case FN_CLASS_INKPICTURE: return FN_InkPictureWnd;
    case FN_CLASS_SINGLELINEEDIT: return FN_SingleLineEditWnd;
    case FN_CLASS_MULTILINEEDIT: return FN_MultiLineEditWnd;
    case FN_CLASS_EDITMASK: return FN_EditMaskWnd;
    case FN_CLASS_RICHTEXTEDIT: return FN_RichTextEditWnd;
    case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX: return FN_ListBoxWnd;
    case FN_CLASS_LISTVIEW: return FN_ListViewWnd;
    case FN_CLASS_TREEVIEW: return FN_TreeViewWnd;
    case FN_CLASS_TAB: return FN_TabControlWnd;
    case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX: return FN_DropDownMainWnd;
    case FN_CLASS_ROWPANE: return FN_RowpaneWnd;
    case FN_CLASS_DATASTORE: return FN_DataStoreWnd;
    case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL: return FN_OleControlWnd;
    case FN_CLASS_MDICLIENT: return FN_MDIClientWnd;
    case FN_CLASS_USEROBJECT: {
      const auto* c = static_cast<const FN_USEROBJ_CREATE*>(r->createData);
      if (c && c->objectType == 1) return FN_UserExternalWnd;
      if (FN_CtlExtensionObject(session_of(const_cast<CTLDATA*>(r)), r)) return FN_UserExternalWnd;
      if (c && c->objectType == 2) return FN_UserVBXWnd;
      return nullptr;
    }
    default: return nullptr;
  }
}

}  // extern "C"

// The window built-ins: opening and closing, MDI sheets, geometry and
// focus, toolbars and MicroHelp, and the frame side of in-place objects.
#include "vm/builtins/windows/fnshow.h"
#include "vm/builtins/windows/fntab.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/libsession/libsession.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/paint.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfrommenu.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/toolbars/tbmenu.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"

using namespace kvvm::sysfunc;
namespace usr = kvp::usr;

namespace kvvm::win {

// The OLE container's sites (vm/ole/site), where they are linked.
extern "C" {
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlInPlaceResizeBorder(KVROICONTROL*, std::int32_t,
                                                                             const kvp::gdi::Rect*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlInPlaceWindowActivated(KVROICONTROL*, std::int32_t,
                                                                                std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlGetInvisibleAtRuntime(KVROICONTROL*, std::int32_t*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetResizeFlag(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::int32_t FN_OleMenuEntryCount(ob_this*, kvp::HWND);
KVVM_API __attribute__((weak)) std::int32_t FN_OleMenuEntries(ob_this*, kvp::HWND, KVROI_MenuEntry*, std::int32_t);
}

namespace {

FnTaskState* task_of(ob_this* s) { return s ? s->windowState : nullptr; }

// ---- Defaults ----
OB_OBJECT* d_create(ob_this* s, const Variable& place, const char16_t* className) {
  if (!place.arg || !ot_is_refpkt(place.arg) || !place.arg->value) return nullptr;
  void* packet = ot_ptr<void>(place.arg);
  return static_cast<OB_OBJECT*>(className ? ot_create_obinst_with_name(s, &packet, 0, className, 0)
                                           : ot_create_obinst_at_lval(s, &packet, 0, 0));
}
void d_destroy(ob_this* s, OB_OBJECT* o) {
  if (o) ob_destroy_rtinst(s, o);
}
void d_hold(ob_this* s, OB_OBJECT* o, void** cell) {
  *cell = o;
  if (o) ob_insert_instance_ref(s, o, cell);
}
void d_drop(ob_this* s, void** cell, std::uint32_t excluded) {
  if (!*cell) return;
  const std::uint32_t saved = s->excludedSlots;
  s->excludedSlots = excluded;
  ob_clear_instance_ref(s, cell);
  s->excludedSlots = saved;
  *cell = nullptr;
}
std::uint32_t d_system_class(ob_this* s, OB_OBJECT* o) { return kvvm::fn::system_class(s, o); }
// Draggable objects are the controls and user objects: every system class
// with a control kind but the window and the menu.
bool d_descends(ob_this* s, OB_OBJECT* o, std::uint32_t word) {
  const std::uint32_t c = kvvm::fn::system_class(s, o);
  if (c == word) return true;
  if (word != 0x407D) return false;
  return c != FN_CLASS_WINDOW && c != FN_CLASS_MENU && c != FN_CLASS_APPLICATION && FN_CtlKindOfClass(c, -1) >= 0;
}
const char16_t* d_class_name(ob_this* s, OB_OBJECT* o) {
  std::uint32_t h = 0;
  return o && kvvm::fn::object_class(s, o, &h) ? ob_class_name(s, h) : nullptr;
}
void d_stop_work_unit(ob_this* s) { LMI_StopRuntimeWorkUnit(s, 0); }
void* d_image_from_bytes(ob_this* s, const void* bytes, std::uint32_t count, kvp::HDC dc, std::int32_t w,
                         std::int32_t h, std::uint32_t flags) {
  OS_IMAGE_PARMS p{};
  p.context = s->storage;
  p.hdc = dc;
  p.flags = flags;
  p.session = s;
  p.width = w;
  p.height = h;
  return osImageCreateMemory(&p, bytes, count);
}
void d_image_free(void* image) {
  if (image) osImageDestroy(static_cast<OS_IMAGE*>(image));
}
void d_image_size(void* image, std::int32_t* w, std::int32_t* h) {
  const auto* i = static_cast<const OS_IMAGE*>(image);
  *w = i ? i->width : 0;
  *h = i ? i->height : 0;
}

kvp::HMENU d_build_menu(ob_this* s, kvp::HWND window, CTLDATA* r, OB_OBJECT* menu, void** accel) {
  FN_MENU_ATTACH creation{};
  creation.exStyle = r ? r->exStyle : 0;
  kvp::HMENU bar = FN_WndAttachMenu(s, &creation, menu);
  *accel = bar ? FN_MenuBuildAccel(s, &creation, window) : nullptr;
  FN_MenuFreeRecords(s, &creation);
  return bar;
}
// The window's toolbars emptied and built again from its new menu; the
// toolbars left without items go; a main window's toolbar look follows the
// new menu.
void d_menu_toolbars(ob_this* s, CTLDATA* r, OB_OBJECT* menu) {
  if (!r || !r->hwnd) return;
  fn_toolthis* tb = FN_ToolBarFromWnd(r->hwnd);
  FN_ToolBarRemoveWndGroups(s, r->hwnd);
  if (!tb) return;
  std::vector<rtmen*> records = kvvm::toolbars::window_records(s, r->hwnd);
  FN_ToolBarFromMenu(s, r->hwnd, records.data(), static_cast<std::int32_t>(records.size()));
  FN_ToolBarDestroyEmptyGroups(s, r->hwnd);
  const std::int32_t kind = FN_WndKind(r);
  if (menu && kind != FN_KIND_FRAME && kind != FN_KIND_SHEET) FN_ToolBarCreateRenderer(s, menu, tb);
}

// The toolbar groups of windows: the window's slots in the toolbar manager
// of its frame.
fn_toolthis* toolbars_of(CTLDATA* w) { return w && w->hwnd ? FN_ToolBarFromWnd(w->hwnd) : nullptr; }
std::int32_t d_toolbar_group(ob_this*, CTLDATA* w, std::int32_t slot, Seams::Group* out) {
  fn_toolthis* tb = toolbars_of(w);
  std::uint16_t* slots = kvvm::toolbars::window_slots(w);
  if (!tb || !slots || slot < 0 || slot > 15 || !slots[slot]) return 0;
  fn_toolgroup* g = kvvm::toolbars::tb_group(tb, slots[slot]);
  if (!g) return 0;
  const std::int32_t* f = g->pos->floatRect;
  *out = {};
  out->id = g->id;
  out->visible = g->pos->visible;
  out->alignment = g->pos->alignment;
  out->title = g->pos->caption;
  out->row = g->pos->row;
  out->offset = g->pos->offset;
  out->floating = {f[0], f[1], f[0] + f[2], f[1] + f[3]};
  out->floatWindow = g->pos->alignment == FN_TB_FLOAT ? g->window : nullptr;
  return 1;
}
void d_group_show(ob_this*, CTLDATA* w, std::uint16_t id, std::int32_t visible) {
  FN_ToolGroupShow(toolbars_of(w), id, visible, 1);
}
void d_group_move(ob_this*, CTLDATA* w, std::uint16_t id, std::int32_t alignment) {
  if (alignment >= 0 && alignment <= FN_TB_FLOAT) FN_ToolGroupMove(toolbars_of(w), id, static_cast<std::uint16_t>(alignment));
}
void d_group_caption(ob_this*, CTLDATA* w, std::uint16_t id, const char16_t* title) {
  FN_ToolGroupSetCaption(toolbars_of(w), id, title);
}
void d_group_row(ob_this*, CTLDATA* w, std::uint16_t id, std::int32_t row, std::int32_t offset, std::int32_t insert) {
  FN_ToolGroupSetRow(toolbars_of(w), id, row, offset, insert);
}
void d_group_float(ob_this*, CTLDATA* w, std::uint16_t id, const kvp::gdi::Rect& pixels) {
  if (fn_toolgroup* g = kvvm::toolbars::tb_group(toolbars_of(w), id)) {
    std::int32_t* f = g->pos->floatRect;
    f[0] = pixels.left;
    f[1] = pixels.top;
    f[2] = pixels.right - pixels.left;
    f[3] = pixels.bottom - pixels.top;
  }
}
// Docked toolbars of an MDI frame whose manager fires size events: the
// thickness of the bar at a side; -1 for other windows.
std::int32_t d_toolbar_extent(ob_this* s, CTLDATA* w, std::int32_t side) {
  if (!w || !w->hwnd || !FN_ToolBarWorkspaceExcludesBars(s, w->hwnd)) return -1;
  return FN_ToolBarDockThickness(s, w->hwnd, side);
}
void d_toolbar_show_all(ob_this*, kvp::HWND window, std::int32_t show) {
  if (fn_toolthis* tb = window ? FN_ToolBarFromWnd(window) : nullptr) FN_ToolBarShowAll(tb, show);
}

kvvm::rp::IKV_RP_ExternalFunctions* ext() { return kvvm::rp::engine_interfaces().external; }
void d_rp_ip_resize(kvp::HWND w) {
  if (auto* e = ext()) e->vtbl->OleIPResize(e, w);
}
void d_rp_ip_activate(kvp::HWND w, std::int32_t active) {
  if (auto* e = ext()) e->vtbl->OleIPActivate(e, w, reinterpret_cast<void*>(static_cast<std::intptr_t>(active)));
}
std::int32_t d_rp_ip_deactivate(kvp::HWND w, std::int32_t flag, std::uintptr_t windowOrMessage) {
  auto* e = ext();
  if (!e) return 1;
  std::intptr_t result = 0;
  e->vtbl->OleDeactivate(e, w, reinterpret_cast<void*>(static_cast<std::intptr_t>(flag)),
                         reinterpret_cast<void*>(windowOrMessage), &result);
  return result ? 1 : 0;
}
void* d_rp_ip_info(kvp::HWND w) {
  auto* e = ext();
  void* record = nullptr;
  if (e) e->vtbl->GetOleControlInfo(e, w, &record);
  return record;
}
void* d_ole_site(ob_this*, CTLDATA* r) {
  const std::uintptr_t* f = kvvm::fn::run_field(r, FN_OLERUN_SITE);
  return f ? reinterpret_cast<void*>(*f) : nullptr;
}
void d_ole_resize_border(void* site, std::int32_t frame, const kvp::gdi::Rect& client) {
  if (KVROI_ControlInPlaceResizeBorder) KVROI_ControlInPlaceResizeBorder(static_cast<KVROICONTROL*>(site), frame, &client);
  else kvvm::fn::missing(nullptr, u"KVROI_ControlInPlaceResizeBorder");
}
void d_ole_window_activated(void* site, std::int32_t frame, std::int32_t active) {
  if (KVROI_ControlInPlaceWindowActivated)
    KVROI_ControlInPlaceWindowActivated(static_cast<KVROICONTROL*>(site), frame, active);
  else kvvm::fn::missing(nullptr, u"KVROI_ControlInPlaceWindowActivated");
}
bool d_ole_invisible(void* site) {
  std::int32_t invisible = 0;
  if (KVROI_ControlGetInvisibleAtRuntime) KVROI_ControlGetInvisibleAtRuntime(static_cast<KVROICONTROL*>(site), &invisible);
  else kvvm::fn::missing(nullptr, u"KVROI_ControlGetInvisibleAtRuntime");
  return invisible != 0;
}
void d_ole_resize_flag(void* site) {
  if (KVROI_ControlSetResizeFlag) KVROI_ControlSetResizeFlag(static_cast<KVROICONTROL*>(site), 1);
  else kvvm::fn::missing(nullptr, u"KVROI_ControlSetResizeFlag");
}
std::int32_t d_merge_count(ob_this* s, kvp::HWND window) {
  if (!FN_OleMenuEntryCount) {
    kvvm::fn::missing(s, u"the menu-merge items of the OLE layer");
    return 0;
  }
  const std::int32_t count = FN_OleMenuEntryCount(s, window);
  return count > 0 ? count : 0;
}
void d_merge_items(ob_this* s, kvp::HWND window, FN_OLE_MENU_GROUP* descriptors, std::int32_t count) {
  if (!FN_OleMenuEntries) {
    kvvm::fn::missing(s, u"the menu-merge items of the OLE layer");
    return;
  }
  FN_OleMenuEntries(s, window, descriptors, count);
}

const Seams kDefaults = {KV_WIN_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const Seams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::win::Seams", KV_WIN_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

const Seams& default_seams() { return kDefaults; }
const Seams& seams() { return *g_seams.load(std::memory_order_acquire); }
const Seams* install_seams(const Seams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }
CTLDATA* record_of(ob_this* s, OB_OBJECT* o) { return o ? FN_GetCtlDataFromObject(s, o) : nullptr; }

Parm read_parm(ob_this* s, const OT_DATA_NODE* v) {
  Parm p;
  if (!v || ot_is_null(v)) return p;
  p.null = false;
  if (v->type == OT_STRING) {
    p.text = text_of(s, v);
  } else if (is_number_type(v->type)) {
    p.number = ot_get_double_value(s, v);
  } else {
    p.object = ot_ptr<OB_OBJECT>(v);
  }
  return p;
}

void set_parms(ob_this* s, const Parm& p) {
  FnTaskState* t = task_of(s);
  OB_OBJECT* m = t ? t->messageObject : nullptr;
  if (!m) return;
  if (p.null) {
    const OT_DATA_NODE text{0, static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL)),
                            OT_STRING};
    const OT_DATA_NODE number{
        0, static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL)), OT_DOUBLE};
    const OT_DATA_NODE object{
        0, static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL)), 0x4077};
    ob_set_field(s, m, FN_MSG_STRINGPARM, &text);
    ob_set_field(s, m, FN_MSG_DOUBLEPARM, &number);
    ob_set_field(s, m, FN_MSG_OBJECTPARM, &object);
    return;
  }
  if (char16_t* copy = kvvm::ot::dup_string(s, p.text ? p.text : u"")) {
    const OT_DATA_NODE text{ot_word(copy), OT_STORE_POINTER, OT_STRING};
    ob_set_field(s, m, FN_MSG_STRINGPARM, &text);
  }
  if (auto* d = static_cast<double*>(kvvm::ot::alloc_block(s, sizeof(double)))) {
    *d = p.number;
    const OT_DATA_NODE number{ot_word(d), OT_STORE_POINTER, OT_DOUBLE};
    ob_set_field(s, m, FN_MSG_DOUBLEPARM, &number);
  }
  const OT_DATA_NODE object{ot_word(p.object), OT_STORE_POINTER, 0x4077};
  ob_set_field(s, m, FN_MSG_OBJECTPARM, &object);
}

Place read_place(ob_this* s) {
  Place p;
  p.var = variable_arg(s);
  p.null = !p.var.arg || ot_is_null(p.var.arg) || (p.var.record && ot_is_null(p.var.record));
  if (p.var.record && !ot_is_null(p.var.record) && !ot_is_simple(p.var.record->type))
    p.held = ot_ptr<OB_OBJECT>(p.var.record);
  return p;
}

bool still_holds(const Place& p, OB_OBJECT* o) {
  return p.var.record && !ot_is_null(p.var.record) && ot_ptr<OB_OBJECT>(p.var.record) == o;
}

}  // namespace kvvm::win

namespace {

using kvvm::win::Parm;
using kvvm::win::Place;
using kvvm::win::receiver;
using kvvm::win::record_of;
using kvvm::win::seams;

FnTaskState* task_of(ob_this* s) { return s ? s->windowState : nullptr; }

OB_OBJECT* object_of(const OT_DATA_NODE* v) {
  return v && !ot_is_null(v) && !ot_is_simple(v->type) ? ot_ptr<OB_OBJECT>(v) : nullptr;
}

std::int32_t units(std::int32_t v, std::int32_t mode) { return kvvm::fn::seams().convert_units(v, mode); }

// The integer result, null when asked.
std::int32_t answer(ob_this* s, bool null, std::int32_t value) {
  return null ? null_result(s) : int_result(s, value);
}

std::uintptr_t* closing_flag(CTLDATA* r) { return kvvm::fn::win_field(r, FN_WINRUN_CLOSING); }

bool window_of_kind(CTLDATA* r, std::int32_t kind) { return r && r->classId == FN_CLASS_WINDOW && FN_WndKind(r) == kind; }

// The MDI client of a frame (its dialog item 2000).
kvp::HWND client_of(kvp::HWND frame) { return usr::get_dlg_item(frame, FN_MDI_CLIENT_ID); }

// A window's frame: a sheet's grandparent, else the window; null unless it
// is an MDI frame.
CTLDATA* frame_of(ob_this* s, CTLDATA* r) {
  if (!r) return nullptr;
  if (window_of_kind(r, FN_KIND_SHEET)) r = FN_WndListFind(s, usr::get_parent(usr::get_parent(r->hwnd)));
  return window_of_kind(r, FN_KIND_FRAME) ? r : nullptr;
}

// The object of a listed window as a window reference; an empty one for none.
void return_window(ob_this* s, kvp::HWND w, bool null) {
  if (null) return return_null(s, FN_CLASS_WINDOW);
  CTLDATA* r = w ? FN_WndListFind(s, w) : nullptr;
  const OT_DATA_NODE v{ot_word(r ? r->object : nullptr), OT_STORE_POINTER, FN_CLASS_WINDOW};
  ot_set_return_val(s, &v);
}

// ---- Opening ----

// The argument in the class-name position: a string is the class name,
// anything else the parent (or frame) window.
struct ClassOrWindow {
  bool isClass = false;
  bool null = false;
  const char16_t* className = nullptr;
  OB_OBJECT* window = nullptr;
};
ClassOrWindow class_or_window(ob_this* s) {
  ClassOrWindow c;
  bool null = false;
  OT_DATA_NODE* a = any_arg(s, &null);
  c.null = null;
  if (a && a->type == OT_STRING) {
    c.isClass = true;
    c.className = null ? nullptr : text_of(s, a);
  } else {
    c.window = object_of(a);
  }
  return c;
}
OB_OBJECT* window_arg(ob_this* s, bool* null) {
  OT_DATA_NODE* a = any_arg(s, null);
  return object_of(a);
}

// Creates the instance and opens it: the open's 1 or -1. A failed open
// destroys the instance it made; the work unit ends on every path.
template <typename Open>
std::int32_t create_and_open(ob_this* s, const Place& p, const char16_t* className, const Parm* parm, Open open,
                             std::uint32_t argc) {
  const auto& t = seams();
  std::int32_t result = -1;
  OB_OBJECT* made = t.create(s, p.var, className);
  void* keep = nullptr;
  if (made) {
    // A response window keeps its object parameter alive while it runs.
    if (parm && parm->object && ob_get_int_field(s, made, 22) == FN_KIND_RESPONSE) t.hold(s, parm->object, &keep);
    void* hold = nullptr;
    t.hold(s, made, &hold);
    result = open(made);
    t.drop(s, &hold, 0);
    if (result == -1 && still_holds(p, made)) t.destroy(s, made);
  }
  t.stop_work_unit(s);
  if (keep) t.drop(s, &keep, argc + 1);
  return result;
}

std::int32_t open_window(ob_this* s, std::uint32_t argc, bool withParm) {
  Place p = kvvm::win::read_place(s);
  bool null = p.null;
  Parm parm;
  if (withParm) {
    bool pnull = false;
    parm = kvvm::win::read_parm(s, any_arg(s, &pnull));
  }
  const std::uint32_t classAt = withParm ? 3 : 2;
  const char16_t* className = nullptr;
  bool parentGiven = false;
  OB_OBJECT* parent = nullptr;
  if (argc >= classAt) {
    ClassOrWindow c = class_or_window(s);
    null = null || c.null;
    if (c.isClass) {
      className = c.className;
      if (argc > classAt) {
        bool n = false;
        parent = window_arg(s, &n);
        parentGiven = true;
        null = null || n;
      }
    } else {
      parent = c.window;
      parentGiven = true;
    }
  }
  // The five-argument form names the parent by its marker instead.
  kvp::HWND parentWindow = nullptr;
  bool badParent = false;
  if (parentGiven && withParm && argc >= 5) {
    bool n = false;
    const char16_t* marker = string_arg(s, &n);
    FnTaskState* t = task_of(s);
    if (!n && marker && std::u16string_view(marker) == u"__KYVANESTRAND_IDE__" && t) parentWindow = t->helperWindow;
  } else if (parentGiven) {
    CTLDATA* r = record_of(s, parent);
    badParent = !r;
    if (r) parentWindow = r->hwnd;
  }
  const bool nullResult = null || (withParm && parm.null);
  if (null) return null_result(s);
  CTLDATA* open = record_of(s, p.held);
  if (p.held && !open) return answer(s, nullResult, -1);
  if (badParent) return raise(s, 20502);
  if (open) {
    usr::bring_window_to_top(open->hwnd);
    return answer(s, nullResult, 1);
  }
  if (withParm) {
    kvvm::win::set_parms(s, parm);
  }
  const std::int32_t result = create_and_open(
      s, p, className, withParm ? &parm : nullptr,
      [&](OB_OBJECT* made) {
        if (!withParm) FN_MessageClearParms(s);
        return seams().wnd_open(s, made, parentWindow);
      },
      argc);
  return answer(s, nullResult, result);
}

std::int32_t open_sheet(ob_this* s, std::uint32_t argc, bool withParm) {
  Place p = kvvm::win::read_place(s);
  bool null = p.null;
  Parm parm;
  std::uint32_t count = argc;
  if (withParm) {
    bool pnull = false;
    parm = kvvm::win::read_parm(s, any_arg(s, &pnull));
  }
  ClassOrWindow c = class_or_window(s);
  null = null || c.null;
  const char16_t* className = nullptr;
  OB_OBJECT* frame = c.window;
  if (c.isClass) {
    className = c.className;
    bool n = false;
    frame = window_arg(s, &n);
    null = null || n;
    --count;
  }
  const std::uint32_t positionAt = withParm ? 4 : 3;
  std::int32_t position = -1, arrange = 0;
  if (count >= positionAt) {
    bool n = false;
    position = int_arg(s, &n) - 1;
    null = null || n;
  }
  if (count >= positionAt + 1) {
    std::int32_t n = 0;
    arrange = ot_get_simple_intarg(s, &n);
    null = null || n;
  }
  const bool nullResult = null || (withParm && parm.null);
  if (null) return null_result(s);
  CTLDATA* open = record_of(s, p.held);
  if (p.held && !open) return answer(s, nullResult, -1);
  CTLDATA* frameRecord = record_of(s, frame);
  if (!frameRecord) return raise(s, 20502);
  if (open) {
    usr::send_message(usr::get_parent(open->hwnd), kvp::WM_MDIACTIVATE, reinterpret_cast<kvp::WPARAM>(open->hwnd), 0);
    return answer(s, nullResult, 1);
  }
  if (withParm) kvvm::win::set_parms(s, parm);
  const std::int32_t result = create_and_open(
      s, p, className, nullptr,
      [&](OB_OBJECT* made) { return seams().wnd_open_sheet(s, made, frameRecord->hwnd, position, arrange); }, argc);
  return answer(s, nullResult, result);
}

// True when the window is the current event window or one of its parents.
bool runs_event_inside(ob_this* s, kvp::HWND window) {
  FnTaskState* t = task_of(s);
  if (!t) return false;
  for (kvp::HWND w = t->currentWindow ? usr::get_parent(t->currentWindow) : nullptr; w; w = usr::get_parent(w)) {
    if (w == window) return true;
  }
  return false;
}

// ---- Geometry ----

CTLDATA* self_record(ob_this* s) { return record_of(s, receiver(s)); }

constexpr std::int32_t kWindowless = 8;

bool is_windowless(const CTLDATA* r) { return r->kind == kWindowless; }

// A windowless drawing control's rectangle changed: its parent repaints
// the old and the new place.
void repaint_in_parent(CTLDATA* r, const kvp::gdi::Rect& old) {
  if (!r->hwndParent) return;
  usr::invalidate_rect(r->hwndParent, &old, true);
  const kvp::gdi::Rect now{r->x, r->y, r->x + r->width, r->y + r->height};
  usr::invalidate_rect(r->hwndParent, &now, true);
}

bool focus_inside(kvp::HWND window) {
  const kvp::HWND f = usr::get_focus();
  return f && (f == window || usr::is_child(window, f));
}

// The toolbar offsets of a main window that docks toolbars (pixels).
void toolbar_offsets(ob_this* s, kvp::HWND window, std::int32_t* x, std::int32_t* y) {
  *x = *y = 0;
  CTLDATA* r = window ? FN_WndListFind(s, window) : nullptr;
  if (!window_of_kind(r, FN_KIND_MAIN)) return;
  const auto& t = kvvm::fn::seams();
  if (void* tb = t.toolbar_from_window(s, window)) t.toolbar_offsets(tb, window, x, y);
}

kvp::HWND focused_window() { return usr::get_focus(); }

// ---- In place ----
kvp::HWND top_level(kvp::HWND w) {
  while (w && (static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)) & kvp::WS_CHILD))
    w = usr::get_parent(w);
  return w;
}
// The document window: the ancestor that is a child of the top-level
// window's MDI client, else the top-level window.
kvp::HWND document_of(kvp::HWND w) {
  const kvp::HWND top = top_level(w);
  const kvp::HWND client = top ? client_of(top) : nullptr;
  if (!client) return top;
  for (kvp::HWND a = w; a; a = usr::get_parent(a)) {
    if (usr::get_parent(a) == client) return a;
  }
  return top;
}

// The task's in-place windows; a session without a task has none.
struct InPlace {
  kvp::HWND& control;
  kvp::HWND& rowpane;
};
InPlace in_place(ob_this* s) {
  static thread_local kvp::HWND none[2];
  FnTaskState* t = task_of(s);
  none[0] = none[1] = nullptr;
  return t ? InPlace{t->inPlaceControl, t->inPlaceRowpane} : InPlace{none[0], none[1]};
}

}  // namespace

extern "C" {

void FN_MessageClearParms(ob_this* s) {
  FnTaskState* t = task_of(s);
  if (!t || !t->messageObject) return;
  Parm cleared;
  cleared.null = false;
  kvvm::win::set_parms(s, cleared);
}

// ---- Opening and closing ----

std::int32_t fnOpenWnd(ob_this* s, std::uint32_t argc) { return open_window(s, argc, false); }
std::int32_t fnOpenWithParm(ob_this* s, std::uint32_t argc) { return open_window(s, argc, true); }
std::int32_t fnOpenSheet(ob_this* s, std::uint32_t argc) { return open_sheet(s, argc, false); }
std::int32_t fnOpenSheetWithParm(ob_this* s, std::uint32_t argc) { return open_sheet(s, argc, true); }

std::int32_t fnCloseWnd(ob_this* s, std::uint32_t) {
  bool null = false;
  OB_OBJECT* w = window_arg(s, &null);
  if (null) return null_result(s);
  CTLDATA* r = record_of(s, w);
  if (!r || !r->hwnd) return int_result(s, -1);
  if (const std::uintptr_t* closing = closing_flag(r); closing && *closing) return int_result(s, 1);
  FN_MessageClearParms(s);
  return int_result(s, usr::send_message(r->hwnd, kvp::WM_CLOSE, 0, 0) == 0 ? 1 : -1);
}

std::int32_t fnCloseWithReturn(ob_this* s, std::uint32_t) {
  bool null = false, vnull = false;
  OB_OBJECT* w = window_arg(s, &null);
  const Parm parm = kvvm::win::read_parm(s, any_arg(s, &vnull));
  if (null || vnull) return null_result(s);
  CTLDATA* r = record_of(s, w);
  if (!window_of_kind(r, FN_KIND_RESPONSE) || runs_event_inside(s, r->hwnd)) return int_result(s, -1);
  kvvm::win::set_parms(s, parm);
  return int_result(s, usr::send_message(r->hwnd, kvp::WM_CLOSE, 0, 0) == 0 ? 1 : -1);
}

// ---- MDI ----

void FN_WndArrangeSheets(kvp::HWND client, std::int32_t arrangement) {
  switch (arrangement) {
    case 1: {
      bool minimised = false;
      kvp::gdi::Rect area{};
      usr::get_client_rect(client, &area);
      for (kvp::HWND c = usr::get_window(client, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
        if (usr::get_window(c, kvp::GW_OWNER)) continue;
        if (usr::is_iconic(c)) {
          minimised = true;
          continue;
        }
        if (usr::is_zoomed(c)) usr::send_message(client, kvp::WM_MDIRESTORE, reinterpret_cast<kvp::WPARAM>(c), 0);
        usr::move_window(c, 0, 0, area.right - area.left, area.bottom - area.top, true);
      }
      if (minimised) usr::send_message(client, kvp::WM_MDIICONARRANGE, 0, 0);
      break;
    }
    case 2: usr::send_message(client, kvp::WM_MDICASCADE, kvp::MDITILE_SKIPDISABLED, 0); break;
    case 3: usr::send_message(client, kvp::WM_MDIICONARRANGE, 0, 0); break;
    case 4:
      usr::send_message(client, kvp::WM_MDITILE, kvp::MDITILE_HORIZONTAL | kvp::MDITILE_SKIPDISABLED, 0);
      break;
    default: usr::send_message(client, kvp::WM_MDITILE, kvp::MDITILE_SKIPDISABLED, 0); break;
  }
}

// The title of a menu bar's item: its record's text, else its own text.
static std::u16string item_title(kvp::HMENU bar, std::int32_t position) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA;
  if (usr::get_menu_item_info(bar, static_cast<std::uint32_t>(position), true, &info) && info.dwItemData) {
    const auto* rec = reinterpret_cast<const rtmen*>(info.dwItemData);
    return rec->text ? std::u16string(rec->text) : std::u16string();
  }
  char16_t text[64] = {};
  usr::get_menu_string(bar, static_cast<std::uint32_t>(position), text, 64, kvp::MF_BYPOSITION);
  return text;
}

static std::int32_t submenu_position(kvp::HMENU bar, kvp::HMENU submenu) {
  const std::int32_t n = usr::get_menu_item_count(bar);
  for (std::int32_t i = 0; i < n; ++i)
    if (usr::get_sub_menu(bar, i) == submenu) return i;
  return -1;
}

static void set_win(CTLDATA* r, std::uint32_t f, const void* v) {
  if (std::uintptr_t* p = kvvm::fn::win_field(r, f)) *p = reinterpret_cast<std::uintptr_t>(v);
}
static std::uintptr_t win_value(CTLDATA* r, std::uint32_t f) {
  const std::uintptr_t* p = kvvm::fn::win_field(r, f);
  return p ? *p : 0;
}

std::int32_t FN_WndReplaceMenu(ob_this* s, CTLDATA* r, OB_OBJECT* menu, std::int32_t scriptFlag, std::int32_t position) {
  if (!r || !r->hwnd) return -1;
  const std::int32_t kind = FN_WndKind(r);
  const bool mdi = kind == FN_KIND_FRAME || kind == FN_KIND_SHEET;
  kvp::HWND frame = r->hwnd, client = nullptr;
  if (kind == FN_KIND_FRAME) client = client_of(frame);
  if (kind == FN_KIND_SHEET) {
    client = usr::get_parent(r->hwnd);
    frame = usr::get_parent(client);
  }
  const auto oldMenu = reinterpret_cast<kvp::HMENU>(win_value(r, FN_WINRUN_MENU));
  void* oldAccel = reinterpret_cast<void*>(win_value(r, FN_WINRUN_ACCEL));
  const auto oldWindowMenu = reinterpret_cast<kvp::HMENU>(win_value(r, FN_WINRUN_WINDOW_MENU));
  std::int32_t listAt = -1;
  std::u16string listTitle;
  const std::int32_t oldCount = oldMenu ? usr::get_menu_item_count(oldMenu) : 0;
  bool hadObject = false;
  if (oldMenu) {
    if (mdi && scriptFlag == 0 && oldWindowMenu) {
      listAt = submenu_position(oldMenu, oldWindowMenu);
      if (listAt >= 0) listTitle = item_title(oldMenu, listAt);
    }
    OT_DATA_NODE held{};
    if (r->object && ob_get_field(s, r->object, 14, &held) && !ot_is_null(&held) && held.value) {
      hadObject = true;
      auto* old = ot_ptr<OB_OBJECT>(&held);
      FN_MenuFree(s, r->hwnd);
      if (old != menu) seams().destroy(s, old);
    }
  }
  void* accel = nullptr;
  const kvp::HMENU bar = seams().build_menu(s, r->hwnd, r, menu, &accel);
  if (!bar) return -1;
  if (r->exStyle & kvp::WS_EX_RIGHT) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE;
    if (usr::get_menu_item_info(bar, 0, true, &info)) {
      info.fType |= kvp::MFT_RIGHTJUSTIFY | kvp::MFT_RIGHTORDER;
      usr::set_menu_item_info(bar, 0, true, &info);
    }
  }
  if (r->object) {
    if (const char16_t* name = seams().class_name(s, menu)) {
      if (char16_t* copy = kvvm::ot::dup_string(s, name)) {
        const OT_DATA_NODE text{ot_word(copy), OT_STORE_POINTER, OT_STRING};
        ob_set_field(s, r->object, 13, &text);
      }
    }
    const OT_DATA_NODE object{ot_word(menu), OT_STORE_POINTER, FN_CLASS_MENU};
    ob_set_field(s, r->object, 14, &object);
  }
  seams().menu_toolbars(s, r, menu);
  FnTaskState* t = task_of(s);
  if (!mdi) {
    set_win(r, FN_WINRUN_MENU, bar);
    set_win(r, FN_WINRUN_ACCEL, accel);
    set_win(r, FN_WINRUN_MENU_SETTING, reinterpret_cast<void*>(std::uintptr_t{1}));
    usr::set_menu(r->hwnd, bar);
    set_win(r, FN_WINRUN_MENU_SETTING, nullptr);
    if (t && t->currentWindow == r->hwnd) t->accelTable = accel;
  } else {
    // The submenu that lists the open sheets.
    const std::int32_t n = usr::get_menu_item_count(bar);
    std::int32_t p = scriptFlag ? position : listAt;
    if (!scriptFlag && n != oldCount && oldWindowMenu) {
      p = -1;
      for (std::int32_t i = 0; i < n && p < 0; ++i)
        if (item_title(bar, i) == listTitle) p = i;
    }
    kvp::HMENU windowMenu = nullptr;
    if (p != -1) {
      p = std::max(p, 0);
      if (n >= 2 && p < n - 2) p = n - 2;
      windowMenu = usr::get_sub_menu(bar, p);
    }
    if (!windowMenu) windowMenu = usr::get_sub_menu(bar, n < 2 ? 0 : n - 2);
    CTLDATA* frameRecord = FN_GetCtlData(frame);
    auto record_new = [&](CTLDATA* w) {
      set_win(w, FN_WINRUN_MENU, bar);
      set_win(w, FN_WINRUN_ACCEL, accel);
      set_win(w, FN_WINRUN_WINDOW_MENU, windowMenu);
    };
    if (frameRecord && (r->hwnd == frame || reinterpret_cast<kvp::HMENU>(win_value(frameRecord, FN_WINRUN_MENU)) == oldMenu)) record_new(frameRecord);
    if (r != frameRecord) record_new(r);
    for (kvp::HWND c = client ? usr::get_window(client, kvp::GW_CHILD) : nullptr; c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
      if (usr::get_window(c, kvp::GW_OWNER)) continue;
      CTLDATA* cr = FN_GetCtlData(c);
      if (cr && cr != r && reinterpret_cast<kvp::HMENU>(win_value(cr, FN_WINRUN_MENU)) == oldMenu) record_new(cr);
    }
    const auto active = client ? reinterpret_cast<kvp::HWND>(usr::send_message(client, kvp::WM_MDIGETACTIVE, 0, 0)) : nullptr;
    CTLDATA* shown = FN_GetCtlData(active ? active : frame);
    bool dropped = false;
    if (shown && reinterpret_cast<kvp::HMENU>(win_value(shown, FN_WINRUN_MENU)) == bar && client) {
      if (t) t->accelTable = accel;
      usr::Message m{};
      if (usr::peek_message(&m, client, kvp::WM_MDISETMENU, kvp::WM_MDISETMENU, kvp::PM_REMOVE)) {
        dropped = true;
        usr::peek_message(&m, frame, FN_WM_REDRAW_MENU, FN_WM_REDRAW_MENU, kvp::PM_REMOVE);
      }
      usr::send_message(client, kvp::WM_MDISETMENU, reinterpret_cast<kvp::WPARAM>(bar),
                        reinterpret_cast<kvp::LPARAM>(windowMenu));
      if (windowMenu) usr::post_message(client, kvp::WM_MDISETMENU, 0, reinterpret_cast<kvp::LPARAM>(windowMenu));
      usr::post_message(frame, FN_WM_REDRAW_MENU, 0, 0);
    }
    if (active) usr::set_timer(active, 0x2B0, 50, nullptr);
    if (oldMenu && hadObject && !dropped) {
      usr::post_message(frame, FN_WM_DESTROY_MENU, reinterpret_cast<kvp::WPARAM>(oldMenu), 0);
    } else if (oldMenu && hadObject) {
      usr::destroy_menu(oldMenu);
    }
    if (oldAccel) usr::destroy_accelerator_table(static_cast<kvp::HACCEL>(oldAccel));
    return 1;
  }
  if (oldMenu && hadObject) usr::destroy_menu(oldMenu);
  if (oldAccel) usr::destroy_accelerator_table(static_cast<kvp::HACCEL>(oldAccel));
  return 1;
}

std::int32_t FN_MenuShowHide(ob_this* s, rtmen* item, std::int32_t visible) {
  FnTaskState* t = task_of(s);
  if (!item || (t && t->menuEventRunning)) return 1;
  if (item->visible == visible) return 1;
  CTLDATA* w = item->owner ? FN_WndListFind(s, item->owner) : nullptr;
  OB_OBJECT* menu = w && w->object ? FN_WndCheckMenuName(s, w->object) : nullptr;
  if (!w || !menu) return -1;
  if (item->object) ob_set_int_field(s, item->object, 2, visible ? 1 : 0);
  const std::int32_t result = FN_WndReplaceMenu(s, w, menu, 0, -1);
  if (result == -1 && item->object) ob_set_int_field(s, item->object, 2, visible ? 0 : 1);
  return result;
}

std::int32_t fnArrangeSheets(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  std::int32_t n = 0;
  const std::int32_t how = ot_get_simple_intarg(s, &n);
  if (!self || n) return null_result(s);
  CTLDATA* frame = frame_of(s, record_of(s, self));
  if (!frame) return int_result(s, -1);
  FN_WndArrangeSheets(client_of(frame->hwnd), how);
  return int_result(s, 1);
}

std::int32_t fnGetActiveSheet(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  CTLDATA* frame = frame_of(s, record_of(s, self));
  kvp::HWND active = nullptr;
  if (frame) {
    active = reinterpret_cast<kvp::HWND>(usr::send_message(client_of(frame->hwnd), kvp::WM_MDIGETACTIVE, 0, 0));
  }
  return_window(s, active, !self);
  return 1;
}

// The first window from w on (w included) that has no owner.
kvp::HWND unowned_from(kvp::HWND w) {
  while (w && usr::get_window(w, kvp::GW_OWNER)) w = usr::get_window(w, kvp::GW_HWNDNEXT);
  return w;
}

std::int32_t fnGetFirstSheet(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  CTLDATA* frame = frame_of(s, record_of(s, self));
  const kvp::HWND first = frame ? unowned_from(usr::get_window(client_of(frame->hwnd), kvp::GW_CHILD)) : nullptr;
  return_window(s, first, !self);
  return 1;
}

std::int32_t fnGetNextSheet(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  bool null = false;
  OB_OBJECT* sheet = window_arg(s, &null);
  CTLDATA* frame = frame_of(s, record_of(s, self));
  CTLDATA* from = record_of(s, sheet);
  const kvp::HWND next =
      frame && from && from->hwnd ? unowned_from(usr::get_window(from->hwnd, kvp::GW_HWNDNEXT)) : nullptr;
  return_window(s, next, !self || null);
  return 1;
}

std::int32_t fnParentWindow(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  CTLDATA* r = record_of(s, self);
  kvp::HWND w = r ? r->hwnd : nullptr;
  if (w && window_of_kind(r, FN_KIND_SHEET)) w = usr::get_parent(w);
  return_window(s, w ? usr::get_parent(w) : nullptr, !self);
  return 1;
}

std::int32_t fnChangeMenu(ob_this* s, std::uint32_t argc) {
  OB_OBJECT* self = receiver(s);
  Place p = kvvm::win::read_place(s);
  bool pnull = false;
  const std::int32_t position = argc >= 2 ? int_arg(s, &pnull) : 0;
  // A menu class of the system itself cannot stand in a window.
  if (!p.null && p.var.record && !ot_is_simple(p.var.record->type) && p.var.record->type < 0xC000 &&
      (p.var.record->type >> 14) == 1)
    return int_result(s, -1);
  if (!self || p.null || pnull) return null_result(s);
  CTLDATA* r = record_of(s, self);
  if (!r || !r->hwnd) return int_result(s, -1);
  const auto style = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  if (!(style & (kvp::WS_BORDER | kvp::WS_DLGFRAME))) return int_result(s, -1);
  const auto& t = seams();
  OB_OBJECT* made = t.create(s, p.var, nullptr);
  if (!made) return raise(s, 20502);
  FnTaskState* task = task_of(s);
  std::int32_t result = -1;
  void* hold = nullptr;
  if (!task || !task->menuEventRunning) {
    t.hold(s, made, &hold);
    const bool main = FN_WndKind(r) == FN_KIND_MAIN;
    const auto& fs = kvvm::fn::seams();
    void* tb = main ? fs.toolbar_from_window(s, r->hwnd) : nullptr;
    // A main window gives back its toolbars' room while the menu changes.
    auto room = [&](std::int32_t direction) {
      auto* state = static_cast<fn_toolthis*>(tb);
      if (!state) return;
      state->layingOut = 1;
      FN_ToolBarLayout(s, r->object, r->hwnd, direction, 0);
      state->layingOut = 0;
    };
    room(-1);
    result = FN_WndReplaceMenu(s, r, made, 1, position - 1);
    room(1);
    usr::invalidate_rect(r->hwnd, nullptr, true);
    t.drop(s, &hold, 0);
  }
  if (result == -1 && still_holds(p, made)) t.destroy(s, made);
  return int_result(s, result);
}

// ---- Visibility, geometry and focus ----

std::int32_t FN_CtlShowHide(ob_this* s, CTLDATA* r, std::int32_t command) {
  if (!r) return -1;
  const bool show = command != kvp::SW_HIDE;
  if (is_windowless(r)) {
    if (show) r->style |= kvp::WS_VISIBLE; else r->style &= ~kvp::WS_VISIBLE;
    const kvp::gdi::Rect at{r->x, r->y, r->x + r->width, r->y + r->height};
    if (r->hwndParent) usr::invalidate_rect(r->hwndParent, &at, true);
    return 1;
  }
  if (window_of_kind(r, FN_KIND_SHEET)) return -1;
  if (r->classId == FN_CLASS_OLECUSTOMCONTROL) {
    if (void* site = seams().ole_site(s, r); site && seams().ole_invisible(site)) return -1;
  }
  if (r->object) ob_set_int_field(s, r->object, 2, show ? 1 : 0);
  const bool hadFocus = !show && r->hwnd && focus_inside(r->hwnd);
  if (show) {
    usr::bring_window_to_top(r->hwnd);
    if (r->classId == FN_CLASS_WINDOW && r->object) {
      const std::int16_t state = ob_get_int_field(s, r->object, 23);
      if (state == 1) command = kvp::SW_SHOWMINIMIZED;
      if (state == 2) command = kvp::SW_SHOWMAXIMIZED;
    }
    r->style |= kvp::WS_VISIBLE;
  } else {
    r->style &= ~kvp::WS_VISIBLE;
  }
  CTLDATA* parent = r->hwndParent ? FN_GetCtlData(r->hwndParent) : nullptr;
  if (r->classId == FN_CLASS_USEROBJECT && parent && parent->classId == FN_CLASS_TAB) {
    FN_TabUpdatePage(s, r, 2);
  } else {
    usr::show_window(r->hwnd, command);
    FN_CtlNotifyParent(r->hwnd);
  }
  if (r->tabOrder && r->hwndParent) {
    const kvp::HWND first = FN_CtlBuildTabChain(s, r->hwndParent);
    if (hadFocus && first) usr::set_focus(first);
  } else if (hadFocus && r->hwndParent) {
    usr::set_focus(r->hwndParent);
  }
  return 1;
}

// Show and Hide: a control or window, else a menu item of the task.
static std::int32_t show_hide(ob_this* s, bool show) {
  OB_OBJECT* self = receiver(s);
  if (!self) return null_result(s);
  if (CTLDATA* r = record_of(s, self)) return int_result(s, FN_CtlShowHide(s, r, show ? kvp::SW_SHOW : kvp::SW_HIDE));
  if (rtmen* item = FN_MenuFind(s, self)) return int_result(s, FN_MenuShowHide(s, item, show ? 1 : 0));
  return int_result(s, -1);
}
std::int32_t fnShow(ob_this* s, std::uint32_t) { return show_hide(s, true); }
std::int32_t fnHide(ob_this* s, std::uint32_t) { return show_hide(s, false); }

// Two integer arguments of the receiver; false, with the null result set,
// when the receiver or either is null.
static bool two_ints(ob_this* s, std::int32_t* a, std::int32_t* b) {
  bool na = false, nb = false;
  *a = int_arg(s, &na);
  *b = int_arg(s, &nb);
  if (receiver(s) && !na && !nb) return true;
  null_result(s);
  return false;
}

// A windowless drawing control placed or sized anew, repainted in its parent.
static std::int32_t place_windowless(ob_this* s, CTLDATA* r, const kvp::gdi::Rect& now) {
  const kvp::gdi::Rect old{r->x, r->y, r->x + r->width, r->y + r->height};
  r->x = now.left;
  r->y = now.top;
  r->width = now.right - now.left;
  r->height = now.bottom - now.top;
  repaint_in_parent(r, old);
  return int_result(s, 1);
}

std::int32_t fnMove(ob_this* s, std::uint32_t) {
  std::int32_t x = 0, y = 0;
  if (!two_ints(s, &x, &y)) return 1;
  CTLDATA* r = self_record(s);
  if (!r) return int_result(s, -1);
  std::int32_t px = units(x, 3), py = units(y, 4);
  if (is_windowless(r)) return place_windowless(s, r, {px, py, px + r->width, py + r->height});
  if (!r->hwnd || usr::is_zoomed(r->hwnd)) return int_result(s, -1);
  r->x = px;
  r->y = py;
  std::int32_t dx = 0, dy = 0;
  toolbar_offsets(s, r->hwndParent, &dx, &dy);
  px += dx;
  py += dy;
  usr::set_window_pos(r->hwnd, nullptr, px, py, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  return int_result(s, 1);
}

std::int32_t fnResize(ob_this* s, std::uint32_t) {
  std::int32_t w = 0, h = 0;
  if (!two_ints(s, &w, &h)) return 1;
  OB_OBJECT* self = receiver(s);
  CTLDATA* r = self_record(s);
  if (!r) return int_result(s, -1);
  if (r->classId == FN_CLASS_DROPDOWNLISTBOX || r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX) {
    ob_set_int_field(s, self, 8, static_cast<std::int16_t>(w));
    ob_set_int_field(s, self, 9, static_cast<std::int16_t>(h));
  }
  const std::int32_t pw = units(w, 3), ph = units(h, 4);
  if (is_windowless(r)) return place_windowless(s, r, {r->x, r->y, r->x + pw, r->y + ph});
  if (!r->hwnd || usr::is_zoomed(r->hwnd) || usr::is_iconic(r->hwnd)) return int_result(s, -1);
  kvp::gdi::Rect outer{};
  usr::get_window_rect(r->hwnd, &outer);
  if (outer.right - outer.left == pw && outer.bottom - outer.top == ph) return int_result(s, 1);
  usr::set_window_pos(r->hwnd, nullptr, 0, 0, pw, ph, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  // The record keeps the size, as it keeps a Move's position: a control made
  // again (a Rowpane given a new report) is made at this size.
  r->width = pw;
  r->height = ph;
  if (r->classId != FN_CLASS_WINDOW) {
    if (r->classId == FN_CLASS_PICTURE || r->classId == FN_CLASS_PICTUREHYPERLINK) {
      FN_OwnerInit(s, r);
    } else if (r->classId == FN_CLASS_PICTUREBUTTON || r->classId == FN_CLASS_ANIMATION) {
      FN_OwnerInit(s, r);
    } else if (r->classId == FN_CLASS_OLECUSTOMCONTROL) {
      if (void* site = seams().ole_site(s, r)) seams().ole_resize_flag(site);
    }
    usr::invalidate_rect(r->hwnd, nullptr, true);
    FN_CtlNotifyParent(r->hwnd);
  }
  return int_result(s, 1);
}

std::int32_t fnSetFocus(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  if (!self) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd) return int_result(s, -1);
  if (r->hwndParent) {
    if (CTLDATA* p = FN_GetCtlData(r->hwndParent); p && p->classId == FN_CLASS_WINDOW) FN_WndSetLastFocus(r->hwnd);
  }
  usr::set_focus(r->hwnd);
  return int_result(s, focus_inside(r->hwnd) ? 1 : -1);
}

std::int32_t fnSetPosition(ob_this* s, std::uint32_t argc) {
  bool n = false, on = false;
  const std::int32_t position = int_arg(s, &n);
  OB_OBJECT* behind = argc >= 2 ? window_arg(s, &on) : nullptr;
  OB_OBJECT* self = receiver(s);
  if (!self || n || on) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd) return int_result(s, -1);
  kvp::HWND after = reinterpret_cast<kvp::HWND>(static_cast<std::intptr_t>(position));
  if (position == 2) {
    CTLDATA* b = record_of(s, behind);
    after = b ? b->hwnd : nullptr;
    if (!after) return int_result(s, -1);
  } else if (position == -1 || position == -2) {
    if (r->classId != FN_CLASS_WINDOW || FN_WndKind(r) == FN_KIND_CHILD || FN_WndKind(r) == FN_KIND_SHEET)
      return int_result(s, -1);
  } else if (position != 0 && position != 1) {
    return int_result(s, -1);
  }
  usr::set_window_pos(r->hwnd, after, 0, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOMOVE);
  return int_result(s, 1);
}

std::int32_t fnSetRedraw(ob_this* s, std::uint32_t) {
  bool n = false;
  const std::int32_t flag = int_arg(s, &n);
  OB_OBJECT* self = receiver(s);
  if (!self || n) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd || !(r->style & kvp::WS_VISIBLE)) return int_result(s, -1);
  usr::send_message(r->hwnd, kvp::WM_SETREDRAW, static_cast<kvp::WPARAM>(flag), 0);
  if (flag) usr::redraw_window(r->hwnd, nullptr, nullptr, 0x585);
  return int_result(s, 1);
}

static std::int32_t pointer(ob_this* s, bool horizontal) {
  OB_OBJECT* self = receiver(s);
  if (!self) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd) return int_result(s, -1);
  kvp::gdi::Point p{};
  usr::get_cursor_pos(&p);
  usr::screen_to_client(r->hwnd, &p);
  if (!horizontal) return int_result(s, units(p.y, 2));
  const auto ex = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE));
  const std::int32_t x = ex & kvp::WS_EX_LAYOUTRTL ? r->width - p.x : p.x;
  return int_result(s, units(x, 1));
}
std::int32_t fnPointerX(ob_this* s, std::uint32_t) { return pointer(s, true); }
std::int32_t fnPointerY(ob_this* s, std::uint32_t) { return pointer(s, false); }

std::int32_t fnGetFocus(ob_this* s, std::uint32_t) {
  for (kvp::HWND w = focused_window(); w; w = usr::get_parent(w)) {
    if (CTLDATA* r = FN_WndListFind(s, w); r && r->object) {
      const OT_DATA_NODE v{ot_word(r->object), OT_STORE_POINTER, static_cast<std::uint16_t>(r->classId)};
      ot_set_return_val(s, &v);
      return 1;
    }
  }
  return_null(s, 0x407B);
  return 1;
}

std::int32_t fnHandle(ob_this* s, std::uint32_t argc) {
  bool null = false;
  OB_OBJECT* o = window_arg(s, &null);
  std::int32_t flag = 0, fnull = 0;
  if (argc >= 2) flag = ot_get_simple_intarg(s, &fnull);
  if (null || fnull) {
    return_null(s, OT_LONG);
    return 1;
  }
  std::intptr_t h = 0;
  FnTaskState* t = task_of(s);
  if (o) {
    switch (seams().system_class(s, o)) {
      case FN_CLASS_APPLICATION:
        h = t ? reinterpret_cast<std::intptr_t>(flag ? t->prevInstance : t->startInstance) : 0;
        break;
      case FN_CLASS_MENU: {
        const auto* m = static_cast<const rtmen*>(FN_MenuFind(s, o));
        h = m ? reinterpret_cast<std::intptr_t>(m->menu) : 0;
        break;
      }
      case FN_CLASS_DATASTORE: h = 0; break;
      default: {
        CTLDATA* r = record_of(s, o);
        h = r ? reinterpret_cast<std::intptr_t>(r->hwnd) : 0;
        break;
      }
    }
  }
  return_long(s, static_cast<std::int32_t>(h));
  return 1;
}

std::int32_t fnDraw(ob_this* s, std::uint32_t) {
  std::int32_t x = 0, y = 0;
  if (!two_ints(s, &x, &y)) return 1;
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd || !r->hwndParent) return int_result(s, -1);
  kvp::gdi::Rect client{};
  usr::get_client_rect(r->hwnd, &client);
  kvp::HDC dc = kvp::gdi::get_dc(r->hwndParent);
  kvp::DrawItemStruct item{};
  item.itemAction = kvp::ODA_DRAWENTIRE;
  item.hDC = dc;
  item.hwndItem = r->hwnd;
  const std::int32_t px = units(x, 3), py = units(y, 4);
  item.rcItem = {px, py, px + client.right, py + client.bottom};
  FN_OwnerDraw(s, r, &item);
  kvp::gdi::release_dc(r->hwndParent, dc);
  return int_result(s, 1);
}

std::int32_t fnSetPicture(ob_this* s, std::uint32_t) {
  bool null = false;
  const void* blob = blob_arg(s, &null);
  OB_OBJECT* self = receiver(s);
  if (!self || null) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd || !r->runData) return int_result(s, -1);
  const std::uint32_t size = blob ? ot_blob_size(blob) : 0;
  if (size <= 14) return int_result(s, -1);
  auto* c = static_cast<FN_PICTURE_CREATE*>(r->createData);
  const bool original = c && c->originalSize;
  kvp::gdi::Rect client{};
  usr::get_client_rect(r->hwnd, &client);
  kvp::HDC dc = kvp::gdi::get_dc(r->hwnd);
  void* image = seams().image_from_bytes(s, ot_blob_bytes(blob), size, dc, client.right, client.bottom,
                                         original ? 0x20000000u : 0u);
  kvp::gdi::release_dc(r->hwnd, dc);
  if (!image) return int_result(s, -1);
  std::uintptr_t* slot = kvvm::fn::run_field(r, FN_PICTURERUN_PICTURE);
  seams().image_free(reinterpret_cast<void*>(*slot));
  *slot = reinterpret_cast<std::uintptr_t>(image);
  if (c) c->pictureName = nullptr;
  if (original) {
    std::int32_t w = 0, h = 0;
    seams().image_size(image, &w, &h);
    usr::set_window_pos(r->hwnd, nullptr, 0, 0, w, h, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  }
  usr::invalidate_rect(r->hwnd, nullptr, false);
  FN_CtlNotifyParent(r->hwnd);
  return int_result(s, 1);
}

// ---- Toolbars, work space, MicroHelp ----

// The receiver's window record and the group in slot index - 1.
static bool group_of(ob_this* s, std::int32_t index, bool mdiOnly, CTLDATA** out, kvvm::win::Seams::Group* g) {
  CTLDATA* r = self_record(s);
  *out = r;
  if (!r || r->classId != FN_CLASS_WINDOW || index < 1 || index > 16) return false;
  if (mdiOnly && !window_of_kind(r, FN_KIND_FRAME) && !window_of_kind(r, FN_KIND_SHEET)) return false;
  return seams().toolbar_group(s, r, index - 1, g) != 0;
}

std::int32_t fnGetToolbar(ob_this* s, std::uint32_t argc) {
  bool n = false;
  const std::int32_t index = int_arg(s, &n);
  Variable visible = variable_arg(s), alignment, title;
  if (argc >= 3) alignment = variable_arg(s);
  if (argc >= 4) title = variable_arg(s);
  if (!receiver(s) || n) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, true, &r, &g)) return int_result(s, -1);
  assign_bool(s, visible, g.visible != 0);
  if (alignment.record) {
    if (ot_is_refpkt(alignment.arg)) {
      ot_assign_ref_enum(s, ot_ptr<void>(alignment.arg), static_cast<std::int16_t>(g.alignment), 0, 0x4065);
    } else {
      *alignment.record = OT_DATA_NODE{static_cast<std::uint16_t>(g.alignment), 0x0502, 0x4065};
    }
  }
  if (title.record) assign_text(s, title, g.title ? view(g.title) : std::u16string_view());
  return int_result(s, 1);
}

std::int32_t fnGetToolbarFixedPos(ob_this* s, std::uint32_t) {
  bool n = false;
  const std::int32_t index = int_arg(s, &n);
  Variable row = variable_arg(s), offset = variable_arg(s);
  if (!receiver(s) || n) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, true, &r, &g)) return int_result(s, -1);
  assign_long(s, row, g.row + 1);
  assign_long(s, offset, g.offset + 1);
  return int_result(s, 1);
}

std::int32_t fnGetToolbarFloatPos(ob_this* s, std::uint32_t) {
  bool n = false;
  const std::int32_t index = int_arg(s, &n);
  Variable v[4] = {variable_arg(s), variable_arg(s), variable_arg(s), variable_arg(s)};
  if (!receiver(s) || n) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, true, &r, &g)) return int_result(s, -1);
  const kvp::gdi::Rect& f = g.floating;
  assign_long(s, v[0], units(f.left, 1));
  assign_long(s, v[1], units(f.top, 2));
  assign_long(s, v[2], units(f.right - f.left, 1));
  assign_long(s, v[3], units(f.bottom - f.top, 2));
  return int_result(s, 1);
}

std::int32_t fnSetToolbar(ob_this* s, std::uint32_t argc) {
  bool n = false;
  const std::int32_t index = int_arg(s, &n);
  std::int32_t vn = 0, an = 0;
  const std::int32_t visible = ot_get_simple_intarg(s, &vn);
  const std::int32_t alignment = argc >= 3 ? ot_get_simple_intarg(s, &an) : 0;
  bool tn = false;
  const char16_t* title = argc >= 4 ? string_arg(s, &tn) : nullptr;
  if (!receiver(s) || n || vn || an || tn) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, false, &r, &g)) return int_result(s, -1);
  seams().group_show(s, r, g.id, visible);
  if (argc >= 3) seams().group_move(s, r, g.id, alignment);
  if (argc >= 4) seams().group_caption(s, r, g.id, title);
  return int_result(s, 1);
}

std::int32_t fnSetToolbarFixedPos(ob_this* s, std::uint32_t) {
  bool n = false, rn = false, on = false;
  const std::int32_t index = int_arg(s, &n);
  const std::int32_t row = int_arg(s, &rn);
  const std::int32_t offset = int_arg(s, &on);
  std::int32_t in = 0;
  const std::int32_t insert = ot_get_simple_intarg(s, &in);
  if (!receiver(s) || n || rn || on || in) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, false, &r, &g)) return int_result(s, -1);
  seams().group_row(s, r, g.id, row - 1, offset - 1, insert);
  return int_result(s, 1);
}

std::int32_t fnSetToolbarFloatPos(ob_this* s, std::uint32_t) {
  bool n = false, nn[4] = {};
  const std::int32_t index = int_arg(s, &n);
  std::int32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = int_arg(s, &nn[i]);
  if (!receiver(s) || n || nn[0] || nn[1] || nn[2] || nn[3]) return null_result(s);
  CTLDATA* r = nullptr;
  kvvm::win::Seams::Group g{};
  if (!group_of(s, index, false, &r, &g)) return int_result(s, -1);
  const std::int32_t x = units(v[0], 3), y = units(v[1], 4);
  const kvp::gdi::Rect pixels{x, y, x + units(v[2], 3), y + units(v[3], 4)};
  if (g.floatWindow && g.alignment == 4) {
    usr::move_window(g.floatWindow, pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top,
                     true);
  } else {
    seams().group_float(s, r, g.id, pixels);
  }
  return int_result(s, 1);
}

// side: 0 width, 1 height, 2 x, 3 y.
static std::int32_t work_space(ob_this* s, std::int32_t which) {
  if (!receiver(s)) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd || r->classId != FN_CLASS_WINDOW) return int_result(s, -1);
  kvp::gdi::Rect client{};
  usr::get_client_rect(r->hwnd, &client);
  const auto& t = seams();
  const std::int32_t left = t.toolbar_extent(s, r, 0);
  const bool docked = left >= 0;
  const std::int32_t mode = which == 1 || which == 3 ? 2 : 1;
  std::int32_t pixels = 0;
  switch (which) {
    case 0: pixels = client.right - (docked ? left + t.toolbar_extent(s, r, 2) : 0); break;
    case 1: pixels = client.bottom - (docked ? t.toolbar_extent(s, r, 1) + t.toolbar_extent(s, r, 3) : 0); break;
    default: {
      if (docked) {
        pixels = which == 2 ? left : t.toolbar_extent(s, r, 1);
      } else {
        kvp::gdi::Point origin{0, 0};
        usr::client_to_screen(r->hwnd, &origin);
        pixels = which == 2 ? origin.x : origin.y;
      }
    }
  }
  return int_result(s, units(pixels, mode));
}
std::int32_t fnWorkSpaceWidth(ob_this* s, std::uint32_t) { return work_space(s, 0); }
std::int32_t fnWorkSpaceHeight(ob_this* s, std::uint32_t) { return work_space(s, 1); }
std::int32_t fnWorkSpaceX(ob_this* s, std::uint32_t) { return work_space(s, 2); }
std::int32_t fnWorkSpaceY(ob_this* s, std::uint32_t) { return work_space(s, 3); }

std::int32_t fnSetMicroHelp(ob_this* s, std::uint32_t) {
  bool n = false;
  const char16_t* text = string_arg(s, &n);
  if (!receiver(s) || n) return null_result(s);
  CTLDATA* r = self_record(s);
  if (!r || !r->hwnd) return int_result(s, -1);
  // An empty text asks for the default one, as no text does.
  return int_result(s, FN_WndSetMicroHelp(r->hwnd, text && text[0] ? text : nullptr) == 1 ? 1 : -1);
}

// ---- In-place objects ----

void FN_OleInPlaceResizeBorder(ob_this* s, std::int32_t frame) {
  InPlace ip = in_place(s);
  if (ip.rowpane) return seams().rp_ip_resize(ip.rowpane);
  CTLDATA* c = ip.control ? FN_GetCtlData(ip.control) : nullptr;
  void* site = c ? seams().ole_site(s, c) : nullptr;
  if (!site) return;
  const kvp::HWND w = frame ? top_level(ip.control) : document_of(ip.control);
  kvp::gdi::Rect client{};
  usr::get_client_rect(w, &client);
  seams().ole_resize_border(site, frame, client);
}

// The window's recorded in-place control.
static std::uintptr_t* inplace_field(CTLDATA* w) { return kvvm::fn::win_field(w, FN_WINRUN_INPLACE_CONTROL); }

void FN_OleSetInPlaceWindow(ob_this* s, kvp::HWND control, std::int32_t active) {
  InPlace ip = in_place(s);
  ip.control = active ? control : nullptr;
  seams().toolbar_show_all(s, top_level(control), active ? 0 : 1);
  for (kvp::HWND w = usr::get_parent(control); w; w = usr::get_parent(w)) {
    CTLDATA* r = FN_GetCtlData(w);
    if (r && r->classId == FN_CLASS_WINDOW) {
      if (std::uintptr_t* f = inplace_field(r)) *f = active ? reinterpret_cast<std::uintptr_t>(control) : 0;
      break;
    }
    if (w == top_level(control)) break;
  }
}

void FN_OleInPlaceWindowActivate(ob_this* s, kvp::HWND window, std::int32_t frame, std::int32_t active) {
  InPlace ip = in_place(s);
  if (ip.rowpane) {
    seams().rp_ip_activate(ip.rowpane, active);
    seams().toolbar_show_all(s, top_level(window), active ? 0 : 1);
    return;
  }
  CTLDATA* w = FN_GetCtlData(window);
  const std::uintptr_t* f = w ? inplace_field(w) : nullptr;
  const auto control = f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
  if (!control || !usr::is_child(window, control)) return;
  CTLDATA* c = FN_GetCtlData(control);
  void* site = c ? seams().ole_site(s, c) : nullptr;
  if (!site) return;
  seams().ole_window_activated(site, frame, active);
  if (!frame) seams().toolbar_show_all(s, top_level(control), active ? 0 : 1);
}

std::int32_t FN_OleInPlaceQuery(ob_this* s, std::uintptr_t windowOrMessage) {
  InPlace ip = in_place(s);
  if (!ip.rowpane) return 1;
  return seams().rp_ip_deactivate(ip.rowpane, 0, windowOrMessage) ? 1 : 0;
}


static ob_this* session_of(kvp::HWND w) { return FN_WndGetTaskContext(w); }

void FN_RPOleInPlaceActivate(kvp::HWND rowpane) {
  auto* info = static_cast<FN_RP_INPLACE_FRAME*>(seams().rp_ip_info(rowpane));
  ob_this* s = session_of(rowpane);
  if (!info || !s) return;
  FnTaskState* t = task_of(s);
  info->hostForm = t ? t->hostForm : nullptr;
  in_place(s).rowpane = rowpane;
  seams().toolbar_show_all(s, top_level(rowpane), 0);
}

void FN_RPOleInPlaceDeactivate(kvp::HWND rowpane) {
  auto* info = seams().rp_ip_info(rowpane);
  ob_this* s = session_of(rowpane);
  if (!info || !s) return;
  in_place(s).rowpane = nullptr;
  seams().toolbar_show_all(s, top_level(rowpane), 1);
}

void FN_RPOleMenuGroupCount(kvp::HWND rowpane) {
  auto* info = static_cast<FN_RP_INPLACE_FRAME*>(seams().rp_ip_info(rowpane));
  ob_this* s = session_of(rowpane);
  if (info && s) info->groupCount = seams().merge_count(s, document_of(rowpane));
}

void FN_RPOleMenuGroups(kvp::HWND rowpane) {
  auto* info = static_cast<FN_RP_INPLACE_FRAME*>(seams().rp_ip_info(rowpane));
  ob_this* s = session_of(rowpane);
  if (info && s && info->groups) seams().merge_items(s, document_of(rowpane), info->groups, info->groupCount);
}

void FN_RPOleHostFrame(kvp::HWND rowpane) {
  auto* info = static_cast<FN_RP_INPLACE_FRAME*>(seams().rp_ip_info(rowpane));
  ob_this* s = session_of(rowpane);
  if (!info || !s) return;
  FnTaskState* t = task_of(s);
  info->hostFormExists = t && t->hostForm ? 1 : 0;
}

}  // extern "C"

// The single entry by which attribute writes reach the window layer.
#include "vm/window/fnfldupd.h"

#include <atomic>

#include "base/containers/shlist.h"
#include "base/dbi/dbi.h"
#include "base/controls/editmask/editmask.h"
#include "platform/user/winevent.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnolesite.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"

// The toolbar manager's side of window and menu attributes, when linked.
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarUpdateMenuItem(ob_this* s, rtmen* record,
                                                                      std::uint32_t attribute);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarWindowShow(ob_this* s, CTLDATA* window, std::int32_t show);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarWindowAlign(ob_this* s, CTLDATA* window,
                                                                   std::int32_t alignment);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarWindowMove(ob_this* s, CTLDATA* window,
                                                                  const kvp::gdi::Rect* place);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSetFloatTitle(fn_toolthis* tb, const char16_t* title,
                                                                     std::int32_t frameBars);

namespace kvvm::fn {

namespace {

std::int32_t d_ole_site(ob_this* s, void* handle, FieldOle op, std::intptr_t value) {
  if (!KVROI_ControlAttributeChanged) {
    missing(s, u"the container site of OLE controls");
    return 0;
  }
  auto* site = static_cast<KVROICONTROL*>(handle);
  if (!site) return 0;
  const auto v = static_cast<std::int32_t>(value);
  switch (op) {
    case FieldOle::InvisibleAtRuntime: {
      std::int32_t invisible = 0;
      KVROI_ControlGetInvisibleAtRuntime(site, &invisible);
      return invisible != 0 ? 1 : 0;
    }
    case FieldOle::Verb: return static_cast<std::int32_t>(KVROI_ControlDoVerb(site, v));
    case FieldOle::DisplayName: return KVROI_ControlSetDisplayName(site, reinterpret_cast<const char16_t*>(value));
    case FieldOle::DisplayType: return static_cast<std::int32_t>(KVROI_ControlSetDisplayType(site, v));
    case FieldOle::ContentsAllowed: return static_cast<std::int32_t>(KVROI_ControlSetContentsAllowed(site, v));
    case FieldOle::LinkUpdateOptions: return static_cast<std::int32_t>(KVROI_ControlSetLinkUpdateOptions(site, v));
    case FieldOle::SizeMode: return static_cast<std::int32_t>(KVROI_ControlSetSizeMode(site, v));
    case FieldOle::AttributeChanged: return KVROI_ControlAttributeChanged(site, v);
  }
  return 0;
}
// The graph functions of the engine library, bound by name.
void d_graph_set(void* graph, GraphEntry entry, std::intptr_t value, const void* data) {
  void* f = engine_graph_entry(entry);
  if (!f || !graph) return missing(nullptr, u"the graph engine's setters");
  switch (entry) {
    case GraphEntry::SetTitle:
      reinterpret_cast<std::int32_t (*)(void*, const char16_t*)>(f)(graph, static_cast<const char16_t*>(data));
      break;
    case GraphEntry::SetAxisValues:
    case GraphEntry::SetDisplayAttributes:
      reinterpret_cast<std::int32_t (*)(void*, std::int32_t, const void*)>(f)(graph, static_cast<std::int32_t>(value),
                                                                              data);
      break;
    default:
      reinterpret_cast<std::int32_t (*)(void*, std::int32_t)>(f)(graph, static_cast<std::int32_t>(value));
      break;
  }
}
void d_toolbar_menu_item(ob_this* s, rtmen* r, std::uint32_t attribute) {
  if (!FN_ToolBarUpdateMenuItem) return missing(s, u"the toolbar button of a menu item (FN_ToolBarUpdateMenuItem)");
  FN_ToolBarUpdateMenuItem(s, r, attribute);
}
// The engine's control of the window takes the new style word (its border
// and scroll bars) through the bound engine.
void d_rp_ctrl_command(ob_this* s, kvp::HWND window, std::uint32_t style) {
  rp::IKV_RP_ExternalFunctions* x = engine_external();
  if (!x) return missing(s, u"the style command of the Rowpane engine");
  x->SetStyleByWindow(window, style);
}
void d_ole_set_resize_flag(ob_this* s, CTLDATA* r, std::int32_t flag) {
  if (!KVROI_ControlSetResizeFlag) return missing(s, u"the OLE container (KVROI_ControlSetResizeFlag)");
  auto* site = reinterpret_cast<KVROICONTROL*>(run_value(r, FN_OLERUN_SITE));
  if (site) KVROI_ControlSetResizeFlag(site, flag);
}
void d_window_toolbar_show(ob_this* s, CTLDATA* w, bool show) {
  if (!FN_ToolBarWindowShow) return missing(s, u"the window's toolbar groups (show)");
  FN_ToolBarWindowShow(s, w, show ? 1 : 0);
}
void d_window_toolbar_align(ob_this* s, CTLDATA* w, std::int32_t alignment) {
  if (!FN_ToolBarWindowAlign) return missing(s, u"the window's toolbar groups (alignment)");
  FN_ToolBarWindowAlign(s, w, alignment);
}
void d_window_toolbar_move(ob_this* s, CTLDATA* w, const kvp::gdi::Rect* place) {
  if (!FN_ToolBarWindowMove) return missing(s, u"the window's toolbar groups (move)");
  FN_ToolBarWindowMove(s, w, place);
}
void d_toolbar_float_title(ob_this* s, fn_toolthis* tb, const char16_t* title, bool sheet) {
  if (!FN_ToolBarSetFloatTitle) return missing(s, u"the title of floating toolbars (FN_ToolBarSetFloatTitle)");
  FN_ToolBarSetFloatTitle(tb, title, sheet ? 0 : 1);
}

const char16_t* d_field_name(ob_this* s, OB_OBJECT* object, std::uint32_t number) {
  std::uint32_t count = 0;
  const OB_VAR_INFO* fields = object ? ob_get_obinst_field_info(s, object, &count, 1) : nullptr;
  for (std::uint32_t i = 0; fields && i < count; ++i) {
    if (fields[i].index == number) return fields[i].name;
  }
  return nullptr;
}

const FieldSeams kDefaults = {KV_FN_FIELD_SEAMS(KV_SEAM_DEFAULT)};

std::atomic<const FieldSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::FieldSeams", KV_FN_FIELD_SEAMS, *g_seams.load(), kDefaults);

using S = FieldSeams;
constexpr FieldDispatchEntry ctl(std::uint16_t id, FieldCtlHandler S::*h) {
  return {id, FieldLookup::Control, h, nullptr, nullptr};
}
constexpr FieldDispatchEntry part(std::uint16_t id, FieldGraphPartHandler S::*h) {
  return {id, FieldLookup::GraphPart, nullptr, h, nullptr};
}
constexpr FieldDispatchEntry obj(std::uint16_t id, FieldObjectHandler S::*h) {
  return {id, FieldLookup::Object, nullptr, nullptr, h};
}
constexpr FieldDispatchEntry menu(std::uint16_t id) { return {id, FieldLookup::Menu, nullptr, nullptr, nullptr}; }

// By class id, ascending.
constexpr FieldDispatchEntry kTable[] = {
    part(0x407F, &S::dispAttr),     ctl(0x4080, &S::userObject),    obj(0x4081, &S::application),
    part(0x4082, &S::axis),         obj(0x4084, &S::transaction),   ctl(0x4085, &S::window),
    ctl(0x408A, &S::rowpane),       ctl(0x408B, &S::rowpane),       obj(0x4095, &S::transaction),
    ctl(0x409C, &S::picture),       ctl(0x409D, &S::text),          ctl(0x409E, &S::button),
    ctl(0x409F, &S::button),        ctl(0x40A2, &S::list),          ctl(0x40A3, &S::list),
    ctl(0x40A4, &S::graph),         ctl(0x40A5, &S::button),        ctl(0x40A6, &S::range),
    ctl(0x40A7, &S::range),         ctl(0x40A8, &S::range),         ctl(0x40A9, &S::special),
    ctl(0x40AA, &S::list),          ctl(0x40AB, &S::list),          ctl(0x40AD, &S::listView),
    ctl(0x40AE, &S::mdiClient),     menu(0x40AF),                   menu(0x40B0),
    ctl(0x40B1, &S::list),          ctl(0x40B2, &S::text),          ctl(0x40B6, &S::ole),
    ctl(0x40B7, &S::ole),           ctl(0x40B8, &S::text),          ctl(0x40B9, &S::text),
    ctl(0x40BA, &S::text),          ctl(0x40BB, &S::text),          ctl(0x40BC, &S::text),
    ctl(0x40BD, &S::text),          ctl(0x40BE, &S::tab),           ctl(0x40C0, &S::treeView),
    ctl(0x40C1, &S::range),         ctl(0x40C2, &S::range),         ctl(0x40C3, &S::range),
    ctl(0x40C4, &S::list),          ctl(0x40C5, &S::picture),       ctl(0x40C6, &S::picture),
    ctl(0x4136, &S::special),       ctl(0x4137, &S::special),       ctl(0x4138, &S::ink),
    ctl(0x4139, &S::ink),           ctl(0x413A, &S::datePicker),
};

bool active(ob_this* session) {
  FnTaskState* task = session ? task_state(session) : nullptr;
  return task && task->appActive;
}

}  // namespace

const FieldDispatchEntry* field_dispatch_entry(std::uint32_t classId) {
  const std::uint16_t id = static_cast<std::uint16_t>(classId & 0xFFFF);
  for (const FieldDispatchEntry& e : kTable) {
    if (e.classId == id) return &e;
  }
  return nullptr;
}

const FieldSeams& default_field_seams() { return kDefaults; }
const FieldSeams& field_seams() { return *g_seams.load(std::memory_order_acquire); }
const FieldSeams* install_field_seams(const FieldSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn

using namespace kvvm::fn;

std::int32_t FN_FieldUpdateIsMenuStyle(std::uint32_t a) {
  return (a >= 23 && a <= 28) || (a >= 32 && a <= 34) || (a >= 36 && a <= 39) || (a >= 41 && a <= 45) || a == 47 ||
                 a == 48
             ? 1
             : 0;
}

void FN_FieldNotifyAccess(CTLDATA* record, std::uint32_t event) {
  if (record && record->hwnd) kvp::usr::notify_win_event(event, record->hwnd, kvp::OBJID_WINDOW, kvp::CHILDID_SELF);
}

CTLDATA* FN_GraphFindSubObject(ob_this* session, OB_OBJECT* object, std::uint32_t* slot) {
  FnTaskState* task = session && object ? task_state(session) : nullptr;
  shlist* list = task ? task->windowList : nullptr;
  if (!list) return nullptr;
  CTLDATA* found = nullptr;
  const shlist_node* saved = shlist_get_handle(list);
  for (void* e = shlist_get_first(list); e && !found; e = shlist_get_next(list)) {
    auto* r = static_cast<CTLDATA*>(e);
    if (r->classId != FN_CLASS_GRAPH || !r->runData) continue;
    const auto* run = static_cast<const FN_GRAPH_RUN*>(r->runData);
    for (std::uint32_t i = 0; i < 12; ++i) {
      if (run->field[1 + i] != reinterpret_cast<std::uintptr_t>(object)) continue;
      if (slot) *slot = i;
      found = r;
      break;
    }
  }
  shlist_set_current(list, const_cast<shlist_node*>(saved));
  return found;
}

extern "C" {

std::int32_t FN_FieldUpdate(ob_this* session, OB_OBJECT* object, std::uint32_t attribute, std::uint32_t) {
  if (!object || !active(session)) return 1;
  const FieldDispatchEntry* e = field_dispatch_entry(system_class(session, object));
  if (!e) return 1;
  const FieldSeams& h = field_seams();
  switch (e->lookup) {
    case FieldLookup::Control: {
      CTLDATA* record = FN_GetCtlDataFromObject(session, object);
      if (!record) return 1;
      (h.*(e->ctl))(session, record, attribute);
      if (attribute == 3) FN_FieldNotifyAccess(record, kvp::EVENT_OBJECT_NAMECHANGE);
      if (attribute == 4) FN_FieldNotifyAccess(record, kvp::EVENT_OBJECT_DESCRIPTIONCHANGE);
      break;
    }
    case FieldLookup::Menu:
      if (FN_FieldUpdateIsMenuStyle(attribute)) break;
      if (rtmen* m = FN_MenuFind(session, object)) h.menu(session, m, attribute);
      break;
    case FieldLookup::GraphPart: {
      std::uint32_t slot = 0;
      if (CTLDATA* graph = h.graph_find_sub_object(session, object, &slot)) (h.*(e->graphPart))(session, graph, slot);
      break;
    }
    case FieldLookup::Object: (h.*(e->object))(session, object, attribute); break;
  }
  return 1;
}

std::int32_t FN_FieldItemUpdate(ob_this* session, OB_OBJECT* object, std::uint32_t attribute, std::uint32_t) {
  CTLDATA* record = FN_GetCtlDataFromObject(session, object);
  if (!record) return 1;
  switch (record->classId) {
    case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX:
    case FN_CLASS_MULTILINEEDIT: field_seams().list(session, record, attribute); break;
    default: break;
  }
  return 1;
}

}  // extern "C"

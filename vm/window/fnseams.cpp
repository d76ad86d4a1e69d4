// The window layer's seams and their defaults.
#include "vm/window/fnseams.h"

#include <atomic>

#include "base/controls/look3d/look3d.h"
#include "base/image/osimage.h"
#include "base/render/colormap.h"
#include "base/render/menu/menurenderer.h"
#include "base/services/services.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/oleinit.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/sysfunc/fnunits.h"
#include "base/containers/shlist.h"
#include "base/render/ctldata.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnres.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"
#include "vm/export.h"
#include "base/render/menu/menurecords.h"

// The OLE layer (vm/ole), where it is linked.
extern "C" KVVM_API __attribute__((weak)) std::uint32_t KVROI_Term(void);
// The DDE built-ins (vm/builtins/services) free the records of the lists.
extern "C" KVVM_API __attribute__((weak)) void FN_DdeFreeLists(ob_this* session, CTLDATA* record);

// Defined by the toolbar manager (vm/toolbars).
extern "C" KVVM_API __attribute__((weak)) fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarGetOffsets(fn_toolthis* tb, kvp::HWND window, std::int32_t* x,
                                                                    std::int32_t* y);

// Defined by the Rowpane built-ins (vm/builtins/rowpane), which the window
// layer's own tests do not link.
extern "C" KVVM_API __attribute__((weak)) void fnrpDataStoreMessage(ob_this* s, CTLDATA* record, std::uint32_t classId,
                                                           std::uint32_t message, kvp::WPARAM wParam,
                                                           kvp::LPARAM lParam);

// Defined by the test-automation objects (fn_testapi), which the window
// layer's own tests do not link.
namespace kvvm::fn {
class KVTestRegistrar;
__attribute__((weak)) KVTestRegistrar* test_registrar_create();
__attribute__((weak)) void test_registrar_destroy(KVTestRegistrar* registrar);
}  // namespace kvvm::fn

namespace kvvm::fn {
namespace {

std::int32_t d_hosting_kind() {
  KVContextService* service = KV_GetContextService(1);
  return service ? service->Which() : -1;
}
void d_kvroi_term() {
  if (KVROI_Term) {
    KVROI_Term();
    return;
  }
  missing(nullptr, u"the OLE layer (KVROI_Term)");
}

void* d_test_api_start(ob_this* session, kvp::HINSTANCE) {
  if (test_registrar_create) return test_registrar_create();
  missing(session, u"the test-automation registrar");
  return nullptr;
}
void d_test_api_stop(ob_this* session, void* registrar) {
  if (test_registrar_destroy) {
    test_registrar_destroy(static_cast<KVTestRegistrar*>(registrar));
    return;
  }
  missing(session, u"the test-automation registrar");
}


KVContempMenuRenderer* d_new_menu_renderer() { return new KVContempMenuRenderer(); }

// The task's resource list and the stock name tables.
std::uint32_t d_bitmap_id(const char16_t* name) { return FN_ResGetBitmapID(name); }
std::uint32_t d_icon_id(const char16_t* name) { return FN_ResGetIconID(name); }
kvp::HICON d_res_list_add_icon(ob_this* session, const char16_t* name) {
  return FN_ResListAdd(session, nullptr, name, 0, 0);
}
kvp::HBITMAP d_res_create_bitmap(ob_this* session, const char16_t* name) {
  return FN_ResCreateBitmap(session, nullptr, name, 0);
}
void d_res_destroy(ob_this* session, void* handle) { FN_ResRelease(session, handle); }
kvp::COLORREF d_background_color(kvp::HBITMAP bitmap) { return shGetBackgroundColor(bitmap, 0); }
void* d_load_icon_file(ob_this* session, const char16_t** libraries, const char16_t* name, std::int32_t* size) {
  return session ? osLoadIconInfoFromLibrary(session->storage, nullptr, libraries, name, size) : nullptr;
}
std::int32_t d_screen_bits_per_pixel() {
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const std::int32_t bits = kvp::gdi::get_device_caps(dc, kvp::BITSPIXEL);
  kvp::gdi::release_dc(nullptr, dc);
  return bits;
}

// The flag byte is the low byte of the slot word of the class's type
// descriptor, which the object names through its runtime class.
std::uint32_t d_class_flag(ob_this* session, OB_OBJECT* object) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!session || !object || object->getClassRef(&rc) != 0 || !rc) return 0;
  OB_GROUP_DATA* group = rc->group;
  const OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(session, &group, rc->classWord);
  return d && d->slot ? (d->slot->word >> 1) & 1u : 0u;
}

void d_dde_free(ob_this* session, CTLDATA* record) {
  if (FN_DdeFreeLists) return FN_DdeFreeLists(session, record);
  for (shlist** list : {&record->ddeClientList, &record->ddeServerList}) {
    if (!*list) continue;
    missing(session, u"the release of a window's DDE lists");
    shlist_delete(*list);
    *list = nullptr;
  }
}
bool d_global_var_value(ob_this* session, const char16_t* name, OT_DATA_NODE* out) {
  const OT_DATA_NODE* slot = name ? ob_get_global_var_data(session, name) : nullptr;
  if (!slot) return false;
  *out = *slot;
  return true;
}
void d_datastore_message(ob_this* session, CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam,
                         kvp::LPARAM lParam) {
  // The Rowpane built-ins hand it to the store's engine instance; a build
  // without them reports the drop.
  if (fnrpDataStoreMessage) {
    fnrpDataStoreMessage(session, record, record ? record->classId : 0, message, wParam, lParam);
    return;
  }
  missing(session, u"the data-store engine");
}
// The object manager's destruction of an instance the window layer owns.
void d_destroy_object(ob_this* session, OB_OBJECT* object) { ob_destroy_obinst(session, object); }
// The plug-in start marks its session (bit 0 of the host flags).
bool d_running_as_plugin(ob_this* session) { return session && (session->hostFlags & 1) != 0; }
// The toolbar manager (vm/toolbars); toolbars are made by it only, so where
// it is not linked no window has any.
void* d_toolbar_from_window(ob_this*, kvp::HWND w) { return FN_ToolBarFromWnd ? FN_ToolBarFromWnd(w) : nullptr; }
bool d_toolbar_relayout(void* state) { return state && static_cast<fn_toolthis*>(state)->layingOut != 0; }
void d_toolbar_offsets(void* state, kvp::HWND w, std::int32_t* left, std::int32_t* top) {
  *left = *top = 0;
  if (FN_ToolBarGetOffsets) FN_ToolBarGetOffsets(static_cast<fn_toolthis*>(state), w, left, top);
}

const Seams kDefaults = {KV_FN_SEAMS(KV_SEAM_DEFAULT)};

std::atomic<const Seams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::Seams", KV_FN_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

const Seams& default_seams() { return kDefaults; }
const Seams& seams() { return *g_seams.load(std::memory_order_acquire); }
const Seams* install_seams(const Seams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

void missing(ob_this* session, const char16_t* what) {
  OB_TRACE(session, 0, u"Internal Error: %s is not available\n", what);
}

}  // namespace kvvm::fn

// ClassName of objects and values, and the Drag method of controls.
#include "vm/builtins/windows/fnclassname.h"

#include <atomic>

#include "vm/builtins/controls/fndirlist.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnseams.h"

// The OLE controls' drag (vm/ole/ctl), where it is linked.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_OleDragDrop(ob_this* session, void* site);

namespace kvvm::windows {
namespace {

std::int32_t d_ole_drag_drop(ob_this* s, void* site) {
  if (FN_OleDragDrop) return FN_OleDragDrop(s, site);
  kvvm::fn::missing(s, u"the drag and drop of OLE controls");
  return -1;
}

const DragSeams kDefaults = {KV_FN_DRAG_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const DragSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::windows::DragSeams", KV_FN_DRAG_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

const DragSeams& drag_seams() { return *g_seams.load(std::memory_order_acquire); }
const DragSeams* install_drag_seams(const DragSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::windows

namespace {

constexpr std::int32_t kErrNullObject = 20502;
constexpr std::uint16_t kOleControl = 0x40B6, kOleCustomControl = 0x40B7;

// The name of an object's class; empty for an object of no class.
const char16_t* class_name_of(ob_this* s, OB_OBJECT* o) {
  const ob_class_hndl h = ob_get_obinst_class_hndl(s, o);
  if ((h >> 16) == 0xC000) return u"";
  const char16_t* name = ob_class_name(s, h);
  return name ? name : u"";
}

std::int32_t name_result(ob_this* s, const char16_t* name, bool null) {
  if (null) return kvvm::sysfunc::null_result(s, OT_STRING);
  kvvm::sysfunc::return_text(s, kvvm::sysfunc::view(name));
  return 1;
}

}  // namespace

extern "C" {

std::int32_t fnObjClassName(ob_this* s, std::uint32_t) {
  auto* self = static_cast<OB_OBJECT*>(s->currentInstance);
  return name_result(s, self ? class_name_of(s, self) : u"", !self);
}

std::int32_t fnClassName(ob_this* s, std::uint32_t) {
  bool null = false;
  OT_DATA_NODE* v = kvvm::sysfunc::any_arg(s, &null);
  if (!v) return name_result(s, u"", true);
  if ((v->type & 0xC000) == 0) {
    const char16_t* name = ot_get_class_name(s, nullptr, v->type);
    return name_result(s, name && name[0] != u'\u0001' ? name : u"", null);
  }
  if ((v->style & OT_STORE_POINTER) == OT_STORE_POINTER) {
    if (null) return name_result(s, u"", true);
    auto* o = ot_ptr<OB_OBJECT>(v);
    if (!o) return kvvm::sysfunc::raise(s, kErrNullObject);
    return name_result(s, class_name_of(s, o), false);
  }
  return name_result(s, u"", null);
}

std::int32_t fnDrag(ob_this* s, std::uint32_t) {
  auto* self = static_cast<OB_OBJECT*>(s->currentInstance);
  if (!self) return kvvm::sysfunc::null_result(s);
  const std::uint16_t cls = kvvm::fn::system_class(s, self);
  if (cls == kOleControl || cls == kOleCustomControl) {
    CTLDATA* r = FN_GetCtlDataFromObject(s, self);
    void* site = r && r->runData ? reinterpret_cast<void*>(static_cast<const std::uintptr_t*>(r->runData)[FN_OLERUN_SITE])
                                 : nullptr;
    if (!site) return kvvm::sysfunc::int_result(s, -99);
    if (cls == kOleCustomControl) return kvvm::sysfunc::int_result(s, -9);
    return kvvm::sysfunc::int_result(s, kvvm::windows::drag_seams().ole_drag_drop(s, site));
  }
  std::int32_t null = 0;
  const std::int32_t answer = FN_CtlDrag(s, self, &null);
  if (null) return kvvm::sysfunc::null_result(s);
  return kvvm::sysfunc::int_result(s, answer);
}

}  // extern "C"

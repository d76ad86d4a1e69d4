// The functions that every object, a draggable object or a transaction
// object answers as its receiver: GetParent, TypeOf, SetActionCode and
// DBHandle.
#include "vm/sysfunc/fnobject.h"

#include <map>
#include <mutex>
#include <string>

#include "base/dbi/dbi.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypes.h"
#include "vm/sql/rtdb.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"

namespace kvvm::sysfunc {

namespace {

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The token a native handle reaches scripts as: one per distinct handle, for
// the rest of the process (a handle is asked for again and again).
std::uint32_t handle_token(const void* handle) {
  static std::mutex lock;
  static std::map<const void*, std::uint32_t> tokens;
  if (!handle) return 0;
  std::lock_guard<std::mutex> hold(lock);
  std::uint32_t& token = tokens[handle];
  if (!token) token = FN_TokenAdd(handle);
  return token;
}

}  // namespace

std::u16string object_item_name(std::u16string_view className) {
  std::u16string name;
  for (char16_t c : className)
    if (c != u'_') name += c;
  return name;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

std::int32_t fnGetParent(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = self(s);
  return_object(s, o ? ob_get_parent_obinst(s, o) : nullptr, kClassRootObject);
  return 1;
}

std::int32_t fnTypeOf(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = self(s);
  auto* group = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  const std::uint16_t word = o && group ? kvvm::fn::system_class(s, o) : 0;
  const char16_t* className = word ? kvvm::ob::class_name(group, word) : nullptr;
  if (!className) return null_result(s, OT_INTEGER);
  // The item of the object enumeration named like the class.
  const std::u16string item = object_item_name(view(className));
  std::int32_t value = 0;
  std::uint16_t type = 0, groupId = 0;
  const char16_t* enumName = nullptr;
  if (ob_enum_reference(s, group, item.c_str(), &value, &type, &groupId))
    enumName = kvvm::ob::class_name(group, type);
  if (!enumName || view(enumName) != u"object") return null_result(s, OT_INTEGER);
  const OT_DATA_NODE r{static_cast<std::uint16_t>(value),
                       static_cast<std::uint16_t>(OT_STORE_SHORT | static_cast<std::uint16_t>(OT_STYLE_ENUM)), type};
  ot_set_return_val(s, &r);
  return 1;
}

std::int32_t fnSetActionCode(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t code = long_arg(s, &null);
  OB_OBJECT* o = self(s);
  if (null || !o) return null_result(s);
  switch (kvvm::rp::system_class(s, o)) {
    case kvvm::rp::kClassRowpane:
    case kvvm::rp::kClassDataStore:
    case kvvm::rp::kClassChild: {
      // The return code of the notification the engine is sending.
      kvvm::rp::Engine e = fnrpGetEngine(s, o);
      kvvm::rp::IKV_RP_ExternalFunctions* x = kvvm::rp::external(s, e);
      if (!x) return int_result(s, -1);
      x->SetRC(FN_RPGetHandle(s, o), e, code);
      return int_result(s, 1);
    }
    default: break;
  }
  const FnTaskState* task = kvvm::fn::task_state(s);
  if (!task || !task->appObject || !task->messageObject) return int_result(s, -1);
  ob_set_int_field(s, task->messageObject, FN_MSG_PROCESSED, 1);
  ob_set_long_field(s, task->messageObject, FN_MSG_RETURNVALUE, code);
  return int_result(s, 1);
}

std::int32_t fnDBHandle(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  const std::int32_t kind = argCount > 0 ? static_cast<std::int32_t>(ulong_arg(s, &null)) : 0;
  void* transaction = self(s);
  if (null || !transaction) return null_result(s, OT_LONG);
  // Asking for a handle leaves the transaction's status alone.
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s, transaction, 0);
  void* handle = nullptr;
  if (e && e->request) DBI_DBHandle(e->request, static_cast<std::int16_t>(kind), &handle);
  return_long(s, static_cast<std::int32_t>(handle_token(handle)));
  return 1;
}

// Object calls, class calls and event calls of byte code.
#include "vm/interp/rtdyncall.h"

#include <vector>

#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {
namespace {

constexpr std::int32_t kNullObjectReference = 20502;
constexpr std::int32_t kBadFunctionReference = 20521;
constexpr std::int32_t kNotAccessible = 20583;
constexpr std::int32_t kWrongArgumentCount = 20584;
constexpr std::int32_t kBadReferenceArgument = 20585;
constexpr std::int32_t kAmbiguousReference = 20586;
constexpr std::uint16_t kOwnClass = 0xC000;
constexpr std::uint16_t kRootObjectType = 0x4077;

// The call constant of an object call, as it lies in the constant pool.
struct CallConstant {
  std::uint16_t routine;
  std::uint16_t classWord;
  std::uint32_t nameRef;
};

OT_EXPR_SLOT* stack_top(ob_this* s) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop); }

OB_GROUP_DATA* calling_group(ob_this* s) {
  const auto gid = static_cast<std::uint16_t>(run_context(s).currClass);
  return gid == OB_NO_GROUP ? nullptr : static_cast<OB_GROUP_DATA*>(kvvm::ot::seams().group_data(s, gid));
}

// The arguments of a search: copies of the top slots, a null object typed as
// the root class so that it matches any object parameter.
std::vector<OT_DATA_NODE> search_arguments(ob_this* s, std::uint16_t count) {
  std::vector<OT_DATA_NODE> args;
  for (OT_EXPR_SLOT* t = stack_top(s) - count; t < stack_top(s); ++t) {
    OT_DATA_NODE a = t->node;
    if (!ot_is_simple(a.type) && !ot_is_array(&a) && ot_storage(&a) == OT_STORE_POINTER && !a.value)
      a.type = kRootObjectType;
    args.push_back(a);
  }
  return args;
}

std::int32_t raise_invoke_failure(ob_this* s, std::int32_t code) {
  seams().raise_error(s, invoke_failure_message(code));
  return 0;
}

}  // namespace

std::int32_t invoke_failure_message(std::int32_t code) {
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80040C43u:
      return kWrongArgumentCount;
    case 0x80040C46u:
      return kNotAccessible;
    case 0x80040C47u:
      return kBadReferenceArgument;
    case 0x80040C48u:
      return kAmbiguousReference;
    default:
      return code < 0 ? kBadFunctionReference : 0;
  }
}

std::int32_t search_failure_message(std::int32_t code) {
  switch (code) {
    case 0:
      return 0;
    case 2:
      return kWrongArgumentCount;
    case 5:
    case 7:
    case 9:
      return kBadReferenceArgument;
    case 10:
      return kAmbiguousReference;
    default:
      return kBadFunctionReference;
  }
}

}  // namespace kvvm::rt

using namespace kvvm::rt;

extern "C" {

std::int32_t ot_process_dotfunccall(ob_this* s, std::uint32_t constRef, std::uint16_t count, std::uint16_t flags) {
  auto* object = ot_ptr<OB_OBJECT>(&(stack_top(s) - count - 1)->node);
  if (!object) {
    seams().raise_error(s, kNullObjectReference);
    return 0;
  }
  OB_GROUP_DATA* group = calling_group(s);
  const auto* k = static_cast<const CallConstant*>(kvvm::ot::seams().get_const(s, group, constRef));
  if (!k) return 0;
  const auto* name = static_cast<const char16_t*>(kvvm::ot::seams().get_const(s, group, k->nameRef));
  const bool event = (flags & kCallEvent) != 0;

  OB_RUNTIME_CLASS* cls = nullptr;
  OB_GROUP_DATA* targetGroup = group;
  std::uint16_t targetClass = k->classWord;
  if (targetClass == kOwnClass)
    targetClass = ob_get_obinst_class_num(s, object, &targetGroup);
  else
    cls = ob_get_runtime_class(s, group, targetClass);

  // A remote object is asked by name and argument types before the call.
  std::uint16_t routine = k->routine;
  std::vector<OT_DATA_NODE> block;
  if (object->isForeign() && targetGroup) {
    block = search_arguments(s, count);
    std::uint16_t gid = targetGroup->groupId, cw = targetClass;
    std::int32_t failure = 0;
    const bool found =
        kvvm::ob::call_proto_search(s, &gid, &cw, name, block.data(), count, event ? 1 : 0, &routine, &failure);
    if (!found && !event) {
      seams().raise_error(s, search_failure_message(failure));
      return 0;
    }
    // A remote object is asked even for an event its class lacks.
    if (found) cls = ob_get_runtime_class(s, ob_group_data(s, gid), cw);
  }
  OT_DATA_NODE* args = block.empty() ? nullptr : block.data();
  OT_DATA_NODE result{};
  std::int32_t hr;
  const bool dynamic = (flags & kCallDynamic) != 0;
  if (flags & kCallPosted) {
    hr = dynamic ? object->invokeDynamicAsync(cls, event, name, count, args)
                 : object->invokeStaticAsync(cls, routine, count, args);
  } else {
    hr = dynamic ? object->invokeDynamic(cls, event, name, count, args, &result)
                 : object->invokeStatic(cls, routine, count, args, &result);
  }
  return hr < 0 ? 0 : 1;
}

std::int32_t ot_process_classcall(ob_this* s, std::uint16_t groupId, void* classRef, std::uint16_t type,
                                  std::uint16_t routine, std::uint16_t count, std::uint16_t flags) {
  (void)type, (void)groupId;
  auto* entry = static_cast<OB_TYPE_DESCRIPTOR*>(classRef);
  OB_RUNTIME_CLASS* cls = entry ? entry->runtimeClass : nullptr;
  if (!cls) return 0;
  const std::int32_t hr = flags & kCallPosted
                              ? kvvm::ob::post_routine(s, cls, nullptr, routine, count, nullptr)
                              : kvvm::ob::invoke_routine(s, cls, nullptr, routine, count, nullptr, nullptr);
  return hr < 0 ? raise_invoke_failure(s, hr) : 1;
}

std::int32_t ot_process_eventcall(ob_this* s, std::uint16_t routine, std::uint16_t count, std::uint16_t classWord) {
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s, calling_group(s), classWord);
  if (!cls) return 0;
  auto* instance = static_cast<OB_OBJECT*>(s->currentInstance);
  const std::int32_t hr = kvvm::ob::invoke_routine(s, cls, instance, routine, count, nullptr, nullptr);
  return hr < 0 ? raise_invoke_failure(s, hr) : 1;
}

}  // extern "C"

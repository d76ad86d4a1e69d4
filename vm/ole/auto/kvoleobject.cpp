// The OLEObject built-ins over the dispatcher.
#include "vm/ole/auto/kvoleobject.h"

#include <vector>

#include "platform/com/runtime.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/ole/auto/kvoleauto_layer.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/kvroihost.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"

using namespace kvvm::ole;

namespace {

// Fields of an OLETxnObject: 2 is cleared with the transaction context in 3.
constexpr std::uint32_t kTxnReservedField = 2, kTxnContextField = 3;
// An interface no server implements: asking for it must reach the server.
constexpr kvp::IID IID_NoServerHasThis = {0xAC290FA1, 0xE35D, 0x11D1, {0x97, 0xBB, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

// The run-time messages of failed late-bound calls.
constexpr std::int32_t kMsgCallName = 20532, kMsgCallType = 20533, kMsgCallCount = 20534, kMsgCall = 20535,
                       kMsgPropName = 20536, kMsgPropType = 20537, kMsgPropCount = 20538, kMsgProp = 20539;

// Null without a session or a current instance; the built-ins then return 0.
OB_OBJECT* receiver(ob_this* s) { return s ? static_cast<OB_OBJECT*>(s->currentInstance) : nullptr; }

KVROIDISPATCHER* receiver_dispatcher(ob_this* s) { return dispatcher_of(s, receiver(s)); }

// Tells two cases apart: a missing argument clears ok, while a null or non-string one gives a null
// text and leaves ok alone. The flag is never set to true here, so callers start it as true and
// can collect several arguments in it.
const char16_t* text_arg(ob_this* s, bool* ok) {
  OT_DATA_NODE* n = ot_get_next_evaled_arg(s);
  if (!n) {
    *ok = false;
    return nullptr;
  }
  if (ot_is_null(n) || n->type != OT_STRING) return nullptr;
  return static_cast<const char16_t*>(ot_get_valptr(s, n));
}

// Shared end of the open and new built-ins. Returning 0 fails the built-in itself, whereas a
// failed connection is a normal return whose number the script must check.
std::int32_t connect(ob_this* s, std::uint32_t (*op)(KVROIDISPATCHER*, const KVROI_ConnectInfo*),
                     const KVROI_ConnectInfo& info, bool ok) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  if (!d || !ok) return 0;
  const std::uint32_t status = op(d, &info);
  // The low word of the packed status is the script's result, read as signed: 0xF05FFFFF gives -1,
  // and the code in the high word (-4001) is dropped.
  return kvvm::sysfunc::int_result(s, static_cast<std::int16_t>(status & 0xFFFF));
}

// Writes an unsigned long through a by-reference argument.
void assign_ulong(ob_this* s, OT_DATA_NODE* arg, std::uint32_t value) {
  if (!arg) return;
  // A reference packet leads to the script's variable, so the assignment goes through it;
  // otherwise the node itself is overwritten.
  if (ot_is_refpkt(arg)) {
    ot_assign_ref_ulong(s, ot_ptr<void>(arg), value, 0);
  } else {
    arg->value = value;
    // The null flag and the old storage kind must both go, or the new value would still be read as
    // null or by the wrong kind.
    arg->style = static_cast<std::uint16_t>((arg->style & ~(OT_STYLE_NULL | OT_STYLE_STORAGE)) | OT_STORE_LONG);
  }
}
// A missing argument and a null variable both read as 0, which the release built-in takes as
// nothing to release.
std::uint32_t read_ulong(ob_this* s, OT_DATA_NODE* arg) {
  if (!arg) return 0;
  OT_DATA_NODE* place = ot_is_refpkt(arg) ? place_of(s, ot_ptr<OB_REFPKT>(arg)) : arg;
  return place && !ot_is_null(place) ? ot_get_ulong_value(s, place) : 0;
}

// The subscripts of an item form: the array argument's items as 32-bit values.
bool subscripts(ob_this* s, std::uint32_t count, std::vector<std::int32_t>* out) {
  // The array argument is consumed even when count is 0, so that a value argument after it is
  // still the next one read.
  OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
  if (!a) return false;
  if (!count) return true;
  void* array = ot_is_array(a) ? ot_ptr<void>(a) : nullptr;
  // The array may hold more items than count, and the rest is ignored: count 2 with three items
  // uses the first two, count 4 fails. A null item fails as well.
  if (!array || ot_array_num_items(s, array) < count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    OT_DATA_NODE* item = ot_array_index(s, array, i);
    if (!item || ot_is_null(item)) return false;
    out->push_back(ot_get_long_value(s, item));
  }
  return true;
}

// The kind of a late-bound call selects its group of error messages and tells whether the script
// expects a result.
enum class Kind { Get, Set, Call };

// Codes without a text of their own fall back to the general message of the group: for Set,
// kSetType gives 20537 and an unlisted code 20539; for Call, an unlisted code gives 20535.
std::int32_t message_for(Kind kind, std::int32_t code) {
  switch (kind) {
    case Kind::Get: return code == kBadGetName ? kMsgPropName : code == kGetSubscripts ? kMsgPropCount : kMsgProp;
    case Kind::Set:
      return code == kBadSetName      ? kMsgPropName
             : code == kSetType       ? kMsgPropType
             : code == kSetSubscripts ? kMsgPropCount
                                      : kMsgProp;
    default:
      return code == kBadMethodName ? kMsgCallName
             : code == kArgType     ? kMsgCallType
             : code == kArgCount    ? kMsgCallCount
                                    : kMsgCall;
  }
}

// Calls the dispatcher until it succeeds or the error report ends it.
template <typename Call>
std::int32_t late_bound(ob_this* s, KVROIDISPATCHER* d, Kind kind, const char16_t* name, Call call) {
  // The extra use keeps the dispatcher in existence during the call and its error report, since an
  // event script may destroy the object and with it the use the object holds. Every way out of the
  // loop must reach the Release at the end.
  d->AddUse();
  std::int32_t handled = 1;
  for (;;) {
    const std::int32_t code = call();
    if (code == 0) break;
    const std::int32_t report = d->ReportAutomationError(message_for(kind, code), name, kind != Kind::Set);
    // There is no limit on retries: the call is repeated as often as the report answers 2. The
    // script's arguments were fetched before, so a retry does not read them again.
    if (report == 2) continue;
    // Report 0 lets the script go on. Otherwise a run-time error is pending, and the built-in must
    // return 0 to let it surface.
    handled = report == 0 ? 1 : 0;
    break;
  }
  // A property assignment yields no value, so the empty return is set here; for the other kinds
  // the result comes from the call or from the error report.
  if (kind == Kind::Set && handled) ot_no_return_val(s);
  KVROIDISPATCHER::Release(d);
  return handled;
}

}  // namespace

extern "C" {

std::int32_t KVROI_Create_Object(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = receiver(s);
  if (!o) return 0;
  // The first automation object starts the layer, and later ones find it ready.
  if (!layer().ready()) {
    if (layer().start() != 0) return 0;
    // The run stops the layer it started for its automation objects.
    host::count_layer_start(s);
  }
  KVROIDISPATCHER* d = nullptr;
  if (CreateDispatcher(s, o, &d) != 0 || !d) return 0;
  // Until the object has taken the dispatcher, this function owns it and must release it on
  // failure.
  if (keep_dispatcher(s, o, d) != 0) {
    KVROIDISPATCHER::Release(d);
    return 0;
  }
  if (ob_get_obinst_system_class(s, o) == kOleTxnObjectClass) {
    // Both fields start at 0 so that KVROI_Destroy_Object does not take a leftover value for a
    // token to release.
    ob_set_ulong_field(s, o, kTxnReservedField, 0);
    ob_set_ulong_field(s, o, kTxnContextField, 0);
  }
  ot_no_return_val(s);
  return 1;
}

std::int32_t KVROI_Destroy_Object(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = receiver(s);
  if (!o) return 0;
  // Taking the dispatcher detaches it from the object before its use is given up. An object
  // without one is no error.
  if (KVROIDISPATCHER* d = take_dispatcher(s, o)) KVROIDISPATCHER::Release(d);
  if (ob_get_obinst_system_class(s, o) == kOleTxnObjectClass) {
    // The transaction context is kept as a pointer token.
    if (const std::uint32_t token = ob_get_ulong_field(s, o, kTxnContextField)) kvp::com::release_token(token);
    // Cleared so that a second destroy cannot release the same token again.
    ob_set_ulong_field(s, o, kTxnContextField, 0);
  }
  ot_no_return_val(s);
  return 1;
}

std::int32_t KVROI_New_Object(ob_this* s, std::uint32_t) {
  bool ok = true;
  KVROI_ConnectInfo info{text_arg(s, &ok), nullptr, nullptr};
  return connect(s, KVROI_DispatcherOpenNew, info, ok);
}

std::int32_t KVROI_Open_Object(ob_this* s, std::uint32_t n) {
  bool ok = true;
  KVROI_ConnectInfo info{nullptr, text_arg(s, &ok), nullptr};
  // The class name is optional and read only when it was passed; asking for a missing argument
  // would clear ok and fail the call.
  if (n >= 2) info.className = text_arg(s, &ok);
  return connect(s, KVROI_DispatcherOpen, info, ok);
}

std::int32_t KVROI_Open_RemoteObject(ob_this* s, std::uint32_t n) {
  bool ok = true;
  KVROI_ConnectInfo info{};
  // Each text_arg call takes the next script argument, so these statements must stay in the order
  // host, file, class.
  info.hostName = text_arg(s, &ok);
  info.fileName = text_arg(s, &ok);
  if (n >= 3) info.className = text_arg(s, &ok);
  return connect(s, KVROI_DispatcherOpenRemote, info, ok);
}

std::int32_t KVROI_New_RemoteObject(ob_this* s, std::uint32_t) {
  bool ok = true;
  KVROI_ConnectInfo info{};
  // Here the class name follows the host directly, as there is no file argument.
  info.hostName = text_arg(s, &ok);
  info.className = text_arg(s, &ok);
  return connect(s, KVROI_DispatcherOpenNewRemote, info, ok);
}

std::int32_t KVROI_Clear_Object(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  if (!d) return 0;
  // As in connect, only the signed low word reaches the script.
  return kvvm::sysfunc::int_result(s, static_cast<std::int16_t>(KVROI_DispatcherClear(d) & 0xFFFF));
}

std::int32_t KVROI_DispatchersysSetAutomationPointer(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  OT_DATA_NODE* value = d ? ot_get_next_evaled_arg(s) : nullptr;
  if (!d || !value) return 0;
  // Whatever code the dispatcher gives, the script sees only 0 or -1.
  return kvvm::sysfunc::int_result(s, d->SetAutomationPointer(value) == 0 ? 0 : -1);
}

std::int32_t KVROI_DispatchersysSetAutomationTimeOut(ob_this* s, std::uint32_t) {
  // The receiver is only checked for a dispatcher. The time-out itself is set on the layer, not on
  // this object.
  if (!receiver_dispatcher(s)) return 0;
  std::int32_t isNull = 0;
  const std::int32_t ms = ot_get_longarg(s, &isNull);
  // Null, zero and negative values all bring back the default: -5 does not become a huge unsigned
  // time-out.
  layer().set_timeout(ms <= 0 || isNull ? kDefaultAutomationTimeout : static_cast<std::uint32_t>(ms));
  return kvvm::sysfunc::int_result(s, 0);
}

std::int32_t KVROI_DispatchersysGetNativePointer(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  // The argument must be assignable, because the token is written back into the script's variable.
  OT_DATA_NODE* arg = d ? ot_get_next_lvalue_arg(s, nullptr) : nullptr;
  if (!d || !arg) return 0;
  kvp::IUnknown* unknown = nullptr;
  if (d->GetNativePointer(&unknown) != 0 || !unknown) return kvvm::sysfunc::int_result(s, -1);
  // Scripts keep the pointer as a 32-bit number: a token holding the reference.
  const std::uint32_t token = kvp::com::token_of(unknown);
  // The token keeps its own reference, so the one from GetNativePointer is given back here. The
  // script ends the token's reference later with KVROI_DispatchersysReleaseNativePointer.
  unknown->Release();
  assign_ulong(s, arg, token);
  return kvvm::sysfunc::int_result(s, 0);
}

std::int32_t KVROI_DispatchersysReleaseNativePointer(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  OT_DATA_NODE* arg = d ? ot_get_next_lvalue_arg(s, nullptr) : nullptr;
  if (!d || !arg) return 0;
  const std::uint32_t token = read_ulong(s, arg);
  if (token) {
    // A number that is not a live token answers -1 and leaves the variable unchanged.
    if (!kvp::com::release_token(token)) return kvvm::sysfunc::int_result(s, -1);
    // Zeroing the variable makes a second release through it answer 0 without touching a token.
    assign_ulong(s, arg, 0);
  }
  return kvvm::sysfunc::int_result(s, 0);
}

std::int32_t KVROI_DispatchersysSetLocale(ob_this* s, std::uint32_t n) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  if (!d) return 0;
  std::int32_t isNull = 0;
  const std::int32_t language = ot_get_longarg(s, &isNull);
  const std::int32_t sort = n >= 2 ? ot_get_longarg(s, &isNull) : 0;
  // Only the low 16 bits of each number are kept, so 66569 (0x10409) arrives as 1033. Without a
  // second argument the sort is 0.
  d->SetLocale(static_cast<std::uint16_t>(language), static_cast<std::uint16_t>(sort));
  return kvvm::sysfunc::int_result(s, 0);
}

std::int32_t KVROI_IsAlive(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  if (!d) return 0;
  bool alive = false;
  kvp::IUnknown* unknown = nullptr;
  // An object that is not connected is simply not alive; that is an answer, not a failure of the
  // built-in.
  if (d->Dispatch() && d->GetNativePointer(&unknown) == 0 && unknown) {
    void* p = nullptr;
    const kvp::HRESULT hr = unknown->QueryInterface(IID_NoServerHasThis, &p);
    if (kvp::SUCCEEDED(hr) && p) static_cast<kvp::IUnknown*>(p)->Release();
    // A refusal with E_NOINTERFACE proves that something answered, so it counts like a success.
    // Any other failure, such as a lost connection, leaves alive false.
    if (kvp::SUCCEEDED(hr) || hr == kvp::E_NOINTERFACE) {
      void* u = nullptr;
      // The object must also hand out IUnknown, which every COM object supports, before it counts
      // as alive.
      if (kvp::SUCCEEDED(unknown->QueryInterface(kvp::IID_IUnknown, &u)) && u) {
        static_cast<kvp::IUnknown*>(u)->Release();
        alive = true;
      }
    }
    unknown->Release();
  }
  kvvm::sysfunc::return_bool(s, alive);
  return 1;
}

// The client transaction's votes: the context of field 3, which this
// system never makes (there is no transaction server), so both answer -1.
std::int32_t KVROI_ClientTxnCommit(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = receiver(s);
  if (!o) return 0;
  return kvvm::sysfunc::int_result(s, -1);
}
std::int32_t KVROI_ClientTxnAbort(ob_this* s, std::uint32_t) {
  OB_OBJECT* o = receiver(s);
  if (!o) return 0;
  return kvvm::sysfunc::int_result(s, -1);
}

std::int32_t KVROI_Get_Property(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  bool ok = true;
  // Without a dispatcher no argument is read. A null name keeps ok true and is passed on, leaving
  // it to the dispatcher to judge.
  const char16_t* name = d ? text_arg(s, &ok) : nullptr;
  if (!d || !ok) return 0;
  KVROI_PropertyInfo info{s, nullptr, name, 0, nullptr};
  // The lambda captures info by reference, which holds because late_bound finishes all retries
  // before this frame ends.
  return late_bound(s, d, Kind::Get, name, [&] { return d->GetProperty(&info); });
}

std::int32_t KVROI_Set_Property(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  bool ok = true;
  const char16_t* name = d ? text_arg(s, &ok) : nullptr;
  // The value follows the name and is fetched by the no-convert form, so the node is handed to the
  // dispatcher as the script passed it.
  OT_DATA_NODE* value = d && ok ? ot_get_next_evaled_arg_no_convert(s) : nullptr;
  if (!d || !ok || !value) return 0;
  KVROI_PropertyInfo info{s, value, name, 0, nullptr};
  return late_bound(s, d, Kind::Set, name, [&] { return d->SetProperty(&info); });
}

std::int32_t KVROI_Get_Property_Item(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  bool ok = true;
  const char16_t* name = d ? text_arg(s, &ok) : nullptr;
  if (!d || !ok) return 0;
  std::int32_t isNull = 0;
  const std::uint32_t count = ot_get_uintarg(s, &isNull);
  std::vector<std::int32_t> subs;
  if (!subscripts(s, count, &subs)) return 0;
  // info points into the vector's storage, so subs must not grow or go away until late_bound has
  // returned.
  KVROI_PropertyInfo info{s, nullptr, name, static_cast<std::uint16_t>(subs.size()), subs.data()};
  return late_bound(s, d, Kind::Get, name, [&] { return d->GetProperty(&info); });
}

std::int32_t KVROI_Set_Property_Item(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  bool ok = true;
  const char16_t* name = d ? text_arg(s, &ok) : nullptr;
  if (!d || !ok) return 0;
  std::int32_t isNull = 0;
  const std::uint32_t count = ot_get_uintarg(s, &isNull);
  std::vector<std::int32_t> subs;
  if (!subscripts(s, count, &subs)) return 0;
  // The value is the last argument, after name, count and array, and can be fetched only once
  // subscripts has consumed the array.
  OT_DATA_NODE* value = ot_get_next_evaled_arg_no_convert(s);
  if (!value) return 0;
  KVROI_PropertyInfo info{s, value, name, static_cast<std::uint16_t>(subs.size()), subs.data()};
  return late_bound(s, d, Kind::Set, name, [&] { return d->SetProperty(&info); });
}

std::int32_t KVROI_Invoke_Method(ob_this* s, std::uint32_t) {
  KVROIDISPATCHER* d = receiver_dispatcher(s);
  bool ok = true;
  const char16_t* name = d ? text_arg(s, &ok) : nullptr;
  if (!d || !ok) return 0;
  std::int32_t isNull = 0;
  const std::uint32_t count = ot_get_uintarg(s, &isNull);
  OT_DATA_NODE* a = ot_get_next_evaled_arg_no_convert(s);
  std::vector<OT_DATA_NODE> args;
  // With a count of 0 the array argument is ignored, whatever it is.
  if (count) {
    void* array = a && ot_is_array(a) ? ot_ptr<void>(a) : nullptr;
    if (!array || ot_array_num_items(s, array) < count) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      OT_DATA_NODE* item = ot_array_index(s, array, i);
      if (!item) return 0;
      // The nodes are copied into one contiguous block, which CallMethod gets as pointer and
      // count. Unlike subscripts, null items are accepted here and passed on as arguments.
      args.push_back(*item);
    }
  }
  KVROI_CallInfo info{s, name, static_cast<std::uint16_t>(args.size()), args.empty() ? nullptr : args.data()};
  return late_bound(s, d, Kind::Call, name, [&] { return d->CallMethod(&info); });
}

}  // extern "C"

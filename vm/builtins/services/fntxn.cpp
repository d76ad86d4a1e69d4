// The transaction-server, error-log and CORBA object built-ins.
#include "vm/builtins/services/fntxn.h"

#include <string>
#include <string_view>

#include "base/services/services.h"
#include "platform/com/com.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/oblclses.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/window/fnseams.h"

namespace kvvm::dkv {
// The context services' keyword lookup, when they are linked.
[[gnu::weak]] bool context_keyword_value(ob_this* session, const char16_t* keyword, std::u16string* out);
}  // namespace kvvm::dkv

// The application server's client (vm/dkv/appserver), when it is linked.
namespace kvvm::dkv {
[[gnu::weak]] kvp::HRESULT zeph_txn_create_instance(OB_LOCAL_SESSION* session, const char16_t* name,
                                                    const char16_t* className, OB_OBJECT** out);
[[gnu::weak]] kvp::HRESULT zeph_txn_lookup(OB_LOCAL_SESSION* session, const char16_t* className, const char16_t* name,
                                           const char16_t* interfaceName, OB_OBJECT** out);
}  // namespace kvvm::dkv

// The extension session of a context (vm/ext), when it is linked.
namespace kvvm::ext {
class CKV_Session;
}
[[gnu::weak]] kvvm::ext::CKV_Session* kvext_session_of(ob_this* context);

// The OLE automation layer (vm/ole/auto), when it is linked.
namespace kvvm::ole {
[[gnu::weak]] KVROIDISPATCHER* dispatcher_of(ob_this* s, OB_OBJECT* object);
}  // namespace kvvm::ole
extern "C" KVVM_API __attribute__((weak)) std::uint32_t KVROI_DispatcherOpenNew(
    KVROIDISPATCHER* d, const kvvm::ole::KVROI_ConnectInfo* info);

namespace kvvm::services {
namespace {

using namespace kvvm::sysfunc;

constexpr std::int32_t kErrCorbaLocal = 20595;
constexpr std::u16string_view kComponentKeyword = u"com.halcyra.zephran.component.name";

// The result is cleared first, so each failing return leaves null in *instance. A zero return
// therefore comes with a non-null instance.
std::int32_t d_create_component(ob_this* s, OB_LOCAL_SESSION* classes, const char16_t* component,
                                const char16_t* className, void** instance) {
  *instance = nullptr;
  if (!kvvm::dkv::zeph_txn_create_instance) {
    kvvm::fn::missing(s, u"the application server's client (zeph_txn_create_instance)");
    return -1;
  }
  OB_OBJECT* made = nullptr;
  // Failure is a negative HRESULT, so a positive success code still passes, but success without an
  // object is turned into -1. Testing classes first keeps a null session from reaching the client.
  if (!classes || kvvm::dkv::zeph_txn_create_instance(classes, component, className, &made) < 0 || !made) return -1;
  *instance = made;
  return 0;
}
// The class name comes before the component here, the reverse of d_create_component. Both are
// const char16_t*, so the compiler accepts swapped arguments.
std::int32_t d_lookup_component(ob_this* s, OB_LOCAL_SESSION* classes, const char16_t* className,
                                const char16_t* component, const char16_t* text, void** instance) {
  *instance = nullptr;
  if (!kvvm::dkv::zeph_txn_lookup) {
    kvvm::fn::missing(s, u"the application server's client (zeph_txn_lookup)");
    return -1;
  }
  OB_OBJECT* found = nullptr;
  if (!classes || kvvm::dkv::zeph_txn_lookup(classes, className, component, text, &found) < 0 || !found) return -1;
  *instance = found;
  return 0;
}
void* d_create_ole_object(ob_this* s) {
  void* instance = nullptr;
  return rt_create_obinst(s, u"oleobject", &instance) ? instance : nullptr;
}
void d_destroy_object(ob_this* s, void* instance) { ob_destroy_obinst(s, static_cast<OB_OBJECT*>(instance)); }
std::int32_t d_open_automation(ob_this* s, void* ole, const char16_t* name) {
  if (!KVROI_DispatcherOpenNew || !kvvm::ole::dispatcher_of) {
    kvvm::fn::missing(s, u"the OLE automation layer (KVROI_DispatcherOpenNew)");
    return -1;
  }
  KVROIDISPATCHER* d = kvvm::ole::dispatcher_of(s, static_cast<OB_OBJECT*>(ole));
  if (!d) return -1;
  const kvvm::ole::KVROI_ConnectInfo info{name, nullptr, nullptr};
  // The test is for exactly 0, unlike the sign test of the create and lookup defaults: a positive
  // code counts as failure here.
  return KVROI_DispatcherOpenNew(d, &info) == 0 ? 0 : -1;
}
bool d_context_keyword(ob_this* s, const char16_t* keyword, std::u16string* value) {
  return kvvm::dkv::context_keyword_value != nullptr && kvvm::dkv::context_keyword_value(s, keyword, value);
}
void* d_server_session(ob_this* s) { return kvext_session_of ? static_cast<void*>(kvext_session_of(s)) : nullptr; }
const char16_t* d_class_name(ob_this* s, std::uint16_t groupId, std::uint16_t classWord) {
  return ob_class_name(s, ob_make_class_hndl(groupId, classWord));
}

// The members of TxnSeams and these defaults expand from the same list, so both keep the same
// order when an entry is added or moved.
constexpr TxnSeams kDefaults = {KV_FN_TXN_SEAMS(KV_SEAM_DEFAULT)};
// Starts at the defaults, and install_txn_seams replaces a null argument by them, so the pointer
// is not null and the handlers call through it without a test.
const TxnSeams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::services::TxnSeams", KV_FN_TXN_SEAMS, *g_seams, kDefaults);

// The slot number and the cast belong together, since static_cast checks nothing at run time: slot
// 1 must hold a KVTxnServerService. The service is fetched anew for each use, so one installed
// later is found by the next call.
KVTxnServerService* txn_server() { return static_cast<KVTxnServerService*>(KV_GetContextService(1)); }
KVTxnSecurityService* security() { return static_cast<KVTxnSecurityService*>(KV_GetContextService(2)); }
KVServerLogService* error_log() { return static_cast<KVServerLogService*>(KV_GetContextService(3)); }

// 1 when the transaction context answered 1, else -1.
std::int32_t vote(ob_this* s, std::int32_t (KVTxnServerService::*op)()) {
  KVTxnServerService* t = txn_server();
  return int_result(s, t && (t->*op)() == 1 ? 1 : -1);
}

// Unlike in vote, a nonzero answer of whatever size counts: 5 gives true. Without a service the
// answer is false, not null.
std::int32_t txn_question(ob_this* s, std::int32_t (KVTxnServerService::*op)()) {
  KVTxnServerService* t = txn_server();
  return_bool(s, t && (t->*op)() != 0);
  return 1;
}

std::int32_t security_question(ob_this* s, std::int32_t (KVTxnSecurityService::*op)()) {
  KVTxnSecurityService* t = security();
  return_bool(s, t && (t->*op)() != 0);
  return 1;
}

// The service's code goes back unchanged, so 9 stays 9 and -4 stays -4. The -1 for no service
// looks the same as a service that answered -1.
std::int32_t security_action(ob_this* s, std::int32_t (KVTxnSecurityService::*op)()) {
  KVTxnSecurityService* t = security();
  return int_result(s, t ? (t->*op)() : -1);
}

std::int32_t long_result(ob_this* s, std::int32_t value) {
  return_long(s, value);
  return 1;
}

// The object variable an instance is assigned to, and the name of its
// declared class.
struct ObjectVariable {
  OT_DATA_NODE* arg = nullptr;
  // The variable's data node, equal to arg unless arg is a reference packet. Null means there is
  // no variable to assign to, and the handlers then return null.
  OT_DATA_NODE* record = nullptr;
  const char16_t* className = nullptr;
};

// This takes the next argument off the call, so it must run before the string arguments are read.
ObjectVariable object_variable(ob_this* s) {
  ObjectVariable v;
  std::uint16_t* group = nullptr;
  v.arg = ot_get_next_lvalue_arg(s, &group);
  if (!v.arg) return v;
  v.record = ot_is_refpkt(v.arg) ? (v.arg->value ? kvvm::ot::packet_record(s, ot_ptr<void>(v.arg)) : nullptr) : v.arg;
  if (!v.record) return v;
  // A by-reference argument's packet names the group its class word
  // belongs to; the argument's group word is there only for some calls.
  std::uint16_t groupId = group ? *group : 0;
  if (ot_is_refpkt(v.arg)) groupId = ot_ptr<OB_REFPKT>(v.arg)->groupId;
  v.className = g_seams->class_name(s, groupId, v.record->type);
  return v;
}

// Needs a v whose record is not null; the handlers test that before they come here. A reference is
// assigned through its packet, a plain variable through its node.
void assign_instance(ob_this* s, const ObjectVariable& v, void* instance) {
  if (ot_is_refpkt(v.arg)) {
    ot_assign_ref_obinst(s, ot_ptr<void>(v.arg), instance, 0, v.record->type);
  } else {
    ot_assign_lvalue_obinst(s, v.record, instance, 0);
  }
}

// The kind comes from the security service in slot 2, while fn_txnservice_which_server asks the
// transaction context in slot 1. The two agree only if the host's services do.
std::int32_t server_kind() {
  KVTxnSecurityService* t = security();
  return t ? t->Which() : KV_SERVER_NONE;
}

// The component name of a lookup without one: the package part of this
// component's own name (through its last "/") and the class name without a
// final "home".
std::u16string component_of(ob_this* s, const char16_t* className) {
  std::u16string name;
  if (g_seams->context_keyword(s, kComponentKeyword.data(), &name)) {
    // With "a/b/orders" the last slash is at 3, so four characters stay and give "a/b/". Without a
    // slash nothing of the name stays.
    const std::size_t slash = name.rfind(u'/');
    name.resize(slash == std::u16string::npos ? 0 : slash + 1);
  } else {
    // A seam that answered false may still have written to name.
    name.clear();
  }
  std::u16string_view cls = className ? view(className) : std::u16string_view();
  // The size test must come first: for a shorter name size() - 4 would wrap and substr would
  // throw. The comparison is case-sensitive, so "orderhome" becomes "order" but "orderHOME" stays,
  // and "home" alone becomes empty.
  if (cls.size() >= 4 && cls.substr(cls.size() - 4) == u"home") cls.remove_suffix(4);
  name += cls;
  return name;
}

}  // namespace

const TxnSeams& txn_seams() { return *g_seams; }

// The table is kept by pointer, not copied, so it must outlive its installation. The returned
// pointer can be handed back later to restore the earlier table.
const TxnSeams* install_txn_seams(const TxnSeams* seams) {
  const TxnSeams* previous = g_seams;
  g_seams = seams ? seams : &kDefaults;
  return previous;
}

}  // namespace kvvm::services

using namespace kvvm::services;
using namespace kvvm::sysfunc;

extern "C" {

std::int32_t fn_txnservice_srvobj_create(ob_this* s, std::uint32_t) { return int_result(s, 0); }
std::int32_t fn_txnservice_srvobj_destroy(ob_this*, std::uint32_t) { return 1; }

std::int32_t fn_txnservice_which_server(ob_this* s, std::uint32_t) {
  KVTxnServerService* t = txn_server();
  return int_result(s, t ? t->Which() : 0);
}

std::int32_t fn_txnservice_set_complete(ob_this* s, std::uint32_t) { return vote(s, &KVTxnServerService::SetComplete); }
std::int32_t fn_txnservice_set_abort(ob_this* s, std::uint32_t) { return vote(s, &KVTxnServerService::SetAbort); }
std::int32_t fn_txnservice_enable_commit(ob_this* s, std::uint32_t) {
  return vote(s, &KVTxnServerService::EnableCommit);
}
std::int32_t fn_txnservice_disable_commit(ob_this* s, std::uint32_t) {
  return vote(s, &KVTxnServerService::DisableCommit);
}
std::int32_t fn_txnservice_is_in_txn(ob_this* s, std::uint32_t) {
  return txn_question(s, &KVTxnServerService::IsInTransaction);
}
std::int32_t fn_txnservice_is_txn_aborted(ob_this* s, std::uint32_t) {
  return txn_question(s, &KVTxnServerService::IsTransactionDoomed);
}

std::int32_t fn_txnservice_is_caller_in_role(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const char16_t* role = string_arg(s, &isNull);
  if (isNull) return null_result(s, OT_BOOLEAN);
  KVTxnSecurityService* t = security();
  return_bool(s, t && t->IsCallerInRole(role) != 0);
  return 1;
}

std::int32_t fn_txnservice_is_security_enabled(ob_this* s, std::uint32_t) {
  return security_question(s, &KVTxnSecurityService::IsSecurityEnabled);
}
std::int32_t fn_txnservice_impersonate_client(ob_this* s, std::uint32_t) {
  return security_action(s, &KVTxnSecurityService::ImpersonateClient);
}
std::int32_t fn_txnservice_revert_to_self(ob_this* s, std::uint32_t) {
  return security_action(s, &KVTxnSecurityService::RevertToSelf);
}
std::int32_t fn_txnservice_is_impersonating(ob_this* s, std::uint32_t) {
  return security_question(s, &KVTxnSecurityService::IsImpersonating);
}

// The server kind picks the road: the application server makes the component, KV_SERVER_COMPLUS
// gets an OleObject opened on the name, and the other positive kinds leave it to the security
// service. The first two assign the variable and return 0; a failure there returns -1 and leaves
// the variable alone.
std::int32_t fn_txnservice_create_instance(ob_this* s, std::uint32_t) {
  const ObjectVariable r = object_variable(s);
  bool nameNull = false;
  const char16_t* name = string_arg(s, &nameNull);
  if (!r.record || nameNull) return null_result(s, OT_LONG);
  const std::int32_t kind = server_kind();
  if (kind <= 0) return long_result(s, -1);
  if (kind == KV_SERVER_APPSERVER) {
    void* instance = nullptr;
    const std::int32_t rc = g_seams->create_component(s, ob_get_local_classes(s), name, r.className, &instance);
    if (rc != 0 || !instance) return long_result(s, -1);
    assign_instance(s, r, instance);
    return long_result(s, 0);
  }
  if (kind == KV_SERVER_COMPLUS) {
    void* ole = g_seams->create_ole_object(s);
    if (!ole) return long_result(s, -1);
    // The object has to exist first because its dispatcher does the opening. It has not been
    // assigned to the variable yet, so a failed open must destroy it here.
    if (g_seams->open_automation(s, ole, name) != 0) {
      g_seams->destroy_object(s, ole);
      return long_result(s, -1);
    }
    assign_instance(s, r, ole);
    return long_result(s, 0);
  }
  void* empty = nullptr;
  // The service's own code is the result, and whatever it leaves in empty is not assigned to the
  // variable.
  return long_result(s, security()->CreateInstance(g_seams->server_session(s), &empty, name));
}

std::int32_t fn_txnservice_lookup(ob_this* s, std::uint32_t argCount) {
  const ObjectVariable r = object_variable(s);
  bool nameNull = false, textNull = false;
  // argCount includes the variable, so 2 means a name was given and 3 a name and a text. An
  // omitted name leaves nameNull false and does not end in a null result.
  const char16_t* name = argCount >= 2 ? string_arg(s, &nameNull) : nullptr;
  const char16_t* text = argCount >= 3 ? string_arg(s, &textNull) : nullptr;
  if (!r.record || nameNull) return null_result(s, OT_LONG);
  const std::int32_t kind = server_kind();
  if (kind == KV_SERVER_COMPLUS) return long_result(s, -1);
  if (kind == KV_SERVER_APPSERVER) {
    // built has to live until lookup_component returns, because its c_str() is passed there. It
    // stays empty when the caller gave a name.
    const std::u16string built = argCount >= 2 ? std::u16string() : component_of(s, r.className);
    void* instance = nullptr;
    const std::int32_t rc = g_seams->lookup_component(s, ob_get_local_classes(s), r.className,
                                                      argCount >= 2 ? name : built.c_str(),
                                                      textNull ? nullptr : text, &instance);
    if (rc != 0 || !instance) return long_result(s, -1);
    assign_instance(s, r, instance);
    return long_result(s, 0);
  }
  // This road also serves the case of no server kind, which create refuses earlier. The service
  // gets the class name; a given name or text is not passed on.
  KVTxnSecurityService* t = security();
  void* empty = nullptr;
  return long_result(s, t ? t->Lookup(g_seams->server_session(s), &empty, r.className) : -1);
}

std::int32_t fn_txnservice_log_create(ob_this* s, std::uint32_t) { return long_result(s, 0); }
std::int32_t fn_txnservice_log_close(ob_this*, std::uint32_t) { return 1; }

std::int32_t fn_txnservice_log_report(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const char16_t* text = string_arg(s, &isNull);
  // A null text is dropped without an error, and the built-in returns the same 1 as after a
  // written line.
  if (isNull || !text) return 1;
  if (KVServerLogService* log = error_log()) log->WriteLog(text);
  return 1;
}

std::int32_t fnLocalCorbaObjectError(ob_this* s, std::uint32_t) {
  raise(s, kErrCorbaLocal);
  return int_result(s, -1);
}

std::int32_t fn_txnservice_get_local_connection(void) { return 0; }

}  // extern "C"

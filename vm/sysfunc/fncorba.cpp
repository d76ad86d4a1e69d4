// The CORBA system exceptions, the wrappers of the ORB library's objects,
// the client stub of the transaction service's current and the
// CORBACurrent script object.
#include "vm/sysfunc/fncorba.h"

#include <cstring>
#include <optional>

#include "base/services/services.h"
#include "platform/dl/dl.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntoken.h"

// The connection object's answers (vm/dkv/obconect), where the remote-object
// layer is linked.
namespace kvvm::dkv {
KVVM_API std::int32_t connection_driver_kind(ob_this* session, OB_OBJECT* connection, std::int32_t* kind)
    __attribute__((weak));
KVVM_API std::int32_t connection_property_text(ob_this* session, OB_OBJECT* connection, const char16_t* name,
                                               std::u16string* text) __attribute__((weak));
}  // namespace kvvm::dkv

namespace kvvm::sysfunc {

void delete_ref(void* reference);

namespace {

// ---- The library ----

kvp::HMODULE g_orbModule = nullptr;
OrbEntries g_orb{};
bool g_orbBound = false;

template <typename Fn>
bool bind_entry(Fn* slot, const char* name) {
  *slot = reinterpret_cast<Fn>(kvp::dl::get_proc_address(g_orbModule, name));
  return *slot != nullptr;
}

// The ORB's entries, or CORBA::INITIALIZE.
const OrbEntries& orb() {
  const OrbEntries* e = orb_entries();
  if (!e) fnCORBARaiseException(17);
  return *e;
}

// The allocation tag the ORB keeps for its memory tracing.
struct AllocTag {
  const char* typeName;
};
constexpr AllocTag kObjectTag{"CORBA_Object*"};

// ---- The object's holder of the transaction current ----

struct CurrentHolder {
  CosTransactions_Current* current = nullptr;
};

const CorbaSeams* g_seams = nullptr;

// The connection object's own answers, where the remote-object layer is
// linked (the shipped library always has it).
std::int32_t d_connection_kind(ob_this* s, OB_OBJECT* connection, std::int32_t* kind) {
  if (kvvm::dkv::connection_driver_kind) return kvvm::dkv::connection_driver_kind(s, connection, kind);
  kvvm::fn::missing(s, u"the connection object's driver kind");
  return -1;
}
std::int32_t d_connection_property(ob_this* s, OB_OBJECT* connection, const char16_t* name, std::u16string* text) {
  if (kvvm::dkv::connection_property_text) return kvvm::dkv::connection_property_text(s, connection, name, text);
  kvvm::fn::missing(s, u"the connection object's properties");
  return -1;
}
constexpr CorbaSeams kDefaultSeams = {KV_CORBA_SEAMS(KV_SEAM_DEFAULT)};
const CorbaSeams& seams() { return g_seams ? *g_seams : kDefaultSeams; }
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::CorbaSeams", KV_CORBA_SEAMS, seams(), kDefaultSeams);

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

std::uint32_t handle_of(ob_this*, OB_OBJECT* o) {
  OT_DATA_NODE v{};
  if (!o || o->getField(kCorbaHandle, &v) < 0 || ot_is_null(&v)) return 0;
  return static_cast<std::uint32_t>(v.value);
}
void set_handle(OB_OBJECT* o, std::uint32_t token) {
  const OT_DATA_NODE v{token, OT_STORE_LONG, OT_ULONG};
  o->setField(kCorbaHandle, &v);
}

// The live holder the receiver's handle names, or null.
CurrentHolder* holder_of(ob_this* s, OB_OBJECT* o) {
  auto* h = static_cast<CurrentHolder*>(const_cast<void*>(FN_TokenResolve(handle_of(s, o))));
  return h && h->current ? h : nullptr;
}
CosTransactions_Current* current_of(ob_this* s) {
  CurrentHolder* h = holder_of(s, self(s));
  return h ? h->current : nullptr;
}

// Releases the holder's proxy and the holder; its token resolves no more.
void release_holder(ob_this* s, OB_OBJECT* o) {
  const std::uint32_t token = handle_of(s, o);
  auto* h = static_cast<CurrentHolder*>(const_cast<void*>(FN_TokenResolve(token)));
  if (!h) return;
  FN_TokenRelease(token);
  delete h->current;
  delete h;
}

// The transaction current for an ORB made from the options: 0 and the new
// holder's token, or -3 (no ORB), -4 (no "TransactionCurrent") or -5 (not
// a transaction current).
std::int32_t obtain_current(std::int32_t argc, char** argv, std::uint32_t* token) {
  std::optional<CORBA_ORB> o;
  try {
    o.emplace(argc, argv);
  } catch (const CORBA_Exception&) {
    return -3;
  }
  CORBA_ObjectRef* reference = nullptr;
  std::int32_t result = 0;
  try {
    reference = fnCORBAStringToObject(*o, "TransactionCurrent");
    if (!reference || !reference->get()) result = -4;
  } catch (const CORBA_Exception&) {
    result = -4;
  }
  CosTransactions_Current* current = nullptr;
  if (result == 0) {
    try {
      current = CosTransactions_Current::narrow(*reference);
      if (!current) result = -5;
    } catch (const CORBA_Exception&) {
      result = -5;
    }
  }
  delete reference;
  if (current) {
    auto* h = new CurrentHolder{current};
    *token = FN_TokenAdd(h);
  }
  return result;
}

// The URL of a Connection object connected to the application server, with
// "iiop://" before a location that lacks it; -2 for another kind of
// connection, -1 when a query fails or gives no location.
std::int32_t connection_url(ob_this* s, OB_OBJECT* connection, std::u16string* url) {
  std::int32_t kind = 0;
  if (seams().connection_kind(s, connection, &kind) < 0) return -1;
  if (kind != 1) return -2;
  std::u16string location;
  if (seams().connection_property(s, connection, u"__Location", &location) < 0 || location.empty()) return -1;
  static constexpr std::u16string_view kScheme = u"iiop://";
  bool hasScheme = location.size() >= kScheme.size();
  for (std::size_t i = 0; hasScheme && i < kScheme.size(); ++i) {
    char16_t c = location[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    hasScheme = c == kScheme[i];
  }
  *url = hasScheme ? location : std::u16string(kScheme) + location;
  // The location is held in 512 characters, its terminator among them.
  if (url->size() > 511) url->resize(511);
  return 0;
}

// The one option that names the name service: "-ORBNameServiceURL " and the
// URL in the code page, the URL bounded to 511 bytes.
std::string name_service_option(std::u16string_view url) {
  std::string bytes = to_multibyte(url).value_or(std::string());
  if (bytes.size() > 511) bytes.resize(511);
  const std::size_t end = bytes.find('\0');
  if (end != std::string::npos) bytes.resize(end);
  return "-ORBNameServiceURL " + bytes;
}

std::int32_t bool_result(ob_this* s, bool value) {
  return_bool(s, value);
  return 1;
}

}  // namespace

// ---- The library ----

const OrbEntries* orb_entries() {
  if (g_orbBound) return &g_orb;
  if (!g_orbModule) g_orbModule = kvp::dl::load_library(kOrbLibrary);
  if (!g_orbModule) return nullptr;
  OrbEntries e{};
  g_orb = {};
  const bool all = bind_entry(&e.newOrb, "new_ZephORB") && bind_entry(&e.deleteOrb, "delete_ZephORB") &&
                   bind_entry(&e.stringToObject, "ZephORB_string_to_object") &&
                   bind_entry(&e.narrow, "ZephObjectRef_narrow") && bind_entry(&e.deleteRef, "delete_ZephObjectRef") &&
                   bind_entry(&e.invoke, "ZephObjectRef_invoke") && bind_entry(&e.alloc, "ZephMemory__alloc") &&
                   bind_entry(&e.free, "ZephMemory__free");
  if (!all) {
    kvp::dl::free_library(g_orbModule);
    g_orbModule = nullptr;
    return nullptr;
  }
  g_orb = e;
  g_orbBound = true;
  return &g_orb;
}

void unbind_orb() {
  if (g_orbModule) kvp::dl::free_library(g_orbModule);
  g_orbModule = nullptr;
  g_orb = {};
  g_orbBound = false;
}

// Releases never throw: a reference can only exist while the entries are bound.
void delete_ref(void* reference) {
  if (const OrbEntries* e = orb_entries(); e && reference) e->deleteRef(reference);
}

CORBA_ObjectRef::~CORBA_ObjectRef() { delete_ref(ref_); }

CORBA_ORB::CORBA_ORB(std::int32_t argc, char** argv) {
  const OrbEntries& e = orb();
  std::int32_t status = 0;
  void* made = e.newOrb(&status, argc, argv);
  if (status != 0 && made) e.deleteOrb(made);
  fnCORBARaiseException(status);
  orb_ = made;
}

CORBA_ORB::~CORBA_ORB() {
  if (const OrbEntries* e = orb_entries(); e && orb_) e->deleteOrb(orb_);
}

CORBA_ObjectRef* fnCORBAStringToObject(CORBA_ORB& o, const char* text) {
  std::int32_t status = 0;
  void* reference = orb().stringToObject(&status, o.handle(), text);
  if (status != 0 && reference) orb().deleteRef(reference);
  fnCORBARaiseException(status);
  return new (std::nothrow) CORBA_ObjectRef(reference);
}

void* corba_alloc(std::size_t bytes) {
  void* block = orb().alloc(bytes, &kObjectTag);
  if (!block) fnCORBARaiseException(20);
  return block;
}

// ---- The client stub ----

CosTransactions_Current* CosTransactions_Current::narrow(const CORBA_ObjectRef& reference) {
  if (!reference.get()) return nullptr;
  std::int32_t status = 0;
  void* typed = orb().narrow(&status, reference.get(), kRepositoryId);
  if (status != 0 && typed) orb().deleteRef(typed);
  fnCORBARaiseException(status);
  return typed ? new CosTransactions_Current(typed) : nullptr;
}

CosTransactions_Current::~CosTransactions_Current() { delete_ref(ref_); }

void CosTransactions_Current::call(ZephRequest& request) {
  std::int32_t status = 0;
  orb().invoke(&status, ref_, &request);
  if (status != 0) {
    if (request.outObject) orb().deleteRef(request.outObject);
    if (request.outText) orb().free(request.outText);
  }
  fnCORBARaiseException(status);
  const char* raised = request.userException;
  if (!raised) return;
  if (request.outObject) orb().deleteRef(request.outObject);
  if (request.outText) orb().free(request.outText);
#define KV_COSTX_THROW(NAME) \
  if (std::strcmp(raised, CosTransactions_##NAME::kRepositoryId) == 0) throw CosTransactions_##NAME();
  KV_COSTX_USER_EXCEPTIONS(KV_COSTX_THROW)
#undef KV_COSTX_THROW
  // A user exception the interface does not declare.
  throw CORBA_UNKNOWN();
}

void CosTransactions_Current::begin() {
  ZephRequest r{"begin"};
  call(r);
}
void CosTransactions_Current::commit(bool reportHeuristics) {
  ZephRequest r{"commit"};
  r.inLong = reportHeuristics ? 1 : 0;
  call(r);
}
void CosTransactions_Current::rollback() {
  ZephRequest r{"rollback"};
  call(r);
}
void CosTransactions_Current::rollback_only() {
  ZephRequest r{"rollback_only"};
  call(r);
}
std::int32_t CosTransactions_Current::get_status() {
  ZephRequest r{"get_status"};
  call(r);
  return r.outLong;
}
std::string CosTransactions_Current::get_transaction_name() {
  ZephRequest r{"get_transaction_name"};
  call(r);
  std::string name = r.outText ? r.outText : "";
  if (r.outText) orb().free(r.outText);
  return name;
}
void CosTransactions_Current::set_timeout(std::uint32_t seconds) {
  ZephRequest r{"set_timeout"};
  r.inLong = static_cast<std::int32_t>(seconds);
  call(r);
}
void* CosTransactions_Current::suspend() {
  ZephRequest r{"suspend"};
  call(r);
  return r.outObject;
}
void CosTransactions_Current::resume(void* control) {
  ZephRequest r{"resume"};
  r.inObject = control;
  call(r);
}

const CorbaSeams* install_corba_seams(const CorbaSeams* table) {
  const CorbaSeams* previous = g_seams;
  g_seams = table;
  return previous;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

void fnCORBARaiseException(std::int32_t status) {
  switch (status) {
    case 0: return;
#define KV_CORBA_CASE(NAME, CODE) \
  case CODE: throw CORBA_##NAME();
    KV_CORBA_SYSTEM_EXCEPTIONS(KV_CORBA_CASE)
#undef KV_CORBA_CASE
    default: throw CORBA_UNKNOWN();
  }
}

// ---- CORBACurrent ----

std::int32_t fnCORBACurrentCreate(ob_this* s, std::uint32_t) {
  if (OB_OBJECT* o = self(s)) {
    ob_set_int_field(s, o, kCorbaReserved, 0);
    set_handle(o, 0);
  }
  return 1;
}

std::int32_t fnCORBACurrentDestroy(ob_this* s, std::uint32_t) {
  // The handle stays as it is; its token resolves no more.
  release_holder(s, self(s));
  return 1;
}

std::int32_t fnCORBACurrentInit(ob_this* s, std::uint32_t argCount) {
  OB_OBJECT* o = self(s);
  if (!o) return null_result(s);
  release_holder(s, o);
  std::int32_t result = -1;
  std::uint32_t token = 0;
  bool badArgument = false;
  std::optional<std::u16string> url;
  if (argCount == 0) {
    if (KVROI_TxnServerWhich() == KV_SERVER_APPSERVER) {
      result = obtain_current(0, nullptr, &token);
    } else {
      result = -2;
    }
  } else if (argCount == 1) {
    bool null = false;
    const OT_DATA_NODE* a = any_arg(s, &null);
    if (!a || null || ot_is_array(a)) {
      badArgument = true;
    } else if (a->type == OT_STRING) {
      const char16_t* text = text_of(s, a);
      if (text && *text) url = std::u16string(view(text));
    } else if (!ot_is_simple(a->type) && a->value &&
               kvvm::fn::system_class(s, ot_ptr<OB_OBJECT>(a)) == 0x40D4) {
      std::u16string location;
      result = connection_url(s, ot_ptr<OB_OBJECT>(a), &location);
      if (result == 0) url = std::move(location);
      else url.reset();
    } else {
      badArgument = true;
    }
  } else {
    badArgument = true;
  }
  if (url) {
    std::string option = name_service_option(*url);
    char* argv[] = {option.data(), nullptr};
    result = obtain_current(1, argv, &token);
  }
  set_handle(o, token);
  return_int(s, result);
  return badArgument ? 0 : 1;
}

std::int32_t fnCORBACurrentBeginTransaction(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  if (!c) return bool_result(s, false);
  try {
    c->begin();
    return bool_result(s, true);
  } catch (const CORBA_Exception&) {
    return bool_result(s, false);
  }
}

std::int32_t fnCORBACurrentCommitTransaction(ob_this* s, std::uint32_t argCount) {
  CosTransactions_Current* c = current_of(s);
  if (argCount != 1 || !c) return int_result(s, -1);
  bool null = false;
  const std::int32_t report = int_arg(s, &null);
  if (null) return int_result(s, -1);
  try {
    c->commit(report != 0);
    return int_result(s, 0);
  } catch (const CosTransactions_NoTransaction&) {
    return int_result(s, -2);
  } catch (const CosTransactions_HeuristicRollback&) {
    return int_result(s, -4);
  } catch (const CosTransactions_HeuristicMixed&) {
    return int_result(s, -5);
  } catch (const CosTransactions_HeuristicHazard&) {
    return int_result(s, -6);
  } catch (const CORBA_Exception&) {
    return int_result(s, -1);
  }
}

std::int32_t fnCORBACurrentRollbackTransaction(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  if (!c) return int_result(s, -1);
  try {
    c->rollback();
    return int_result(s, 0);
  } catch (const CosTransactions_NoTransaction&) {
    return int_result(s, -2);
  } catch (const CosTransactions_HeuristicCommit&) {
    return int_result(s, -4);
  } catch (const CORBA_Exception&) {
    return int_result(s, -1);
  }
}

std::int32_t fnCORBACurrentRollbackOnly(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  if (!c) return int_result(s, -1);
  try {
    c->rollback_only();
    return int_result(s, 0);
  } catch (const CosTransactions_NoTransaction&) {
    return int_result(s, -2);
  } catch (const CORBA_Exception&) {
    return int_result(s, -1);
  }
}

std::int32_t fnCORBACurrentGetStatus(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  if (!c) return int_result(s, -1);
  try {
    const std::int32_t status = c->get_status();
    return int_result(s, status >= 0 && status <= 6 ? status + 1 : -1);
  } catch (const CORBA_Exception&) {
    return int_result(s, -1);
  }
}

std::int32_t fnCORBACurrentGetTransactionName(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  std::string name;
  if (c) {
    try {
      name = c->get_transaction_name();
    } catch (const CORBA_Exception&) {
      name.clear();
    }
  }
  return_text(s, from_multibyte(name));
  return 1;
}

std::int32_t fnCORBACurrentSetTimeout(ob_this* s, std::uint32_t argCount) {
  CosTransactions_Current* c = current_of(s);
  if (argCount != 1 || !c) return bool_result(s, false);
  bool null = false;
  const std::uint32_t seconds = ulong_arg(s, &null);
  if (null) return bool_result(s, false);
  try {
    c->set_timeout(seconds);
    return bool_result(s, true);
  } catch (const CORBA_Exception&) {
    return bool_result(s, false);
  }
}

std::int32_t fnCORBACurrentSuspendTransaction(ob_this* s, std::uint32_t) {
  CosTransactions_Current* c = current_of(s);
  std::uint32_t token = 0;
  if (c) {
    try {
      if (void* control = c->suspend()) {
        token = FN_TokenAdd(control);
        if (!token) delete_ref(control);
      }
    } catch (const CORBA_Exception&) {
      token = 0;
    }
  }
  return_ulong(s, token);
  return 1;
}

std::int32_t fnCORBACurrentResumeTransaction(ob_this* s, std::uint32_t argCount) {
  CosTransactions_Current* c = current_of(s);
  if (argCount != 1 || !c) return int_result(s, -1);
  bool null = false;
  const std::uint32_t token = ulong_arg(s, &null);
  // Only a control this process handed out is passed on.
  void* control = null ? nullptr : const_cast<void*>(FN_TokenResolve(token));
  if (!control) return int_result(s, -1);
  try {
    c->resume(control);
  } catch (const CosTransactions_InvalidControl&) {
    return int_result(s, -2);
  } catch (const CORBA_Exception&) {
    return int_result(s, -1);
  }
  // The transaction is the thread's again: its control is done with.
  FN_TokenRelease(token);
  delete_ref(control);
  return int_result(s, 0);
}

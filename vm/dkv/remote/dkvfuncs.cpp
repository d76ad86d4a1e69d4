// The built-ins of the script's connection object: each reads its
// arguments, calls one operation of the object in native field 1 of the
// current instance (the connect object until the connect, the driver's
// connection after it) and gives the script the result. Failures reach the
// script as the returned error code.
#include <cstring>
#include <string>

#include "vm/dkv/remote/dkvconn.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

using namespace kvvm::dkv;

namespace {

constexpr std::int32_t kDefaultError = 50;  // a failure without a code of the connection's
constexpr std::uint16_t kRootObject = 0x4077;

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

DKV_ConnectionInterface* object_of(ob_this* s) {
  OB_OBJECT* instance = self(s);
  return instance != nullptr ? static_cast<DKV_ConnectionInterface*>(ob_get_ptr_field(s, instance, 1)) : nullptr;
}

bool building(ob_this* s) { return s->mode == OB_MODE_BUILD; }

std::int32_t long_result(ob_this* s, std::int32_t value, bool null = false) {
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)),
                       static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

std::int32_t text_result(ob_this* s, const char16_t* text) {
  if (text == nullptr) text = u"";
  const std::size_t n = std::char_traits<char16_t>::length(text);
  char16_t* block = ob_alloc_string(s, static_cast<std::uint32_t>(n + 1));
  OT_DATA_NODE r{0, 0x0D01, OT_STRING};
  if (block != nullptr) {
    std::memcpy(block, text, (n + 1) * sizeof(char16_t));
    r = {ot_word(block), 0x0D00, OT_STRING};
  }
  ot_set_return_val(s, &r);
  return 1;
}

// The error code of the connection; the default code for a failure without one.
std::int32_t error_code(DKV_ConnectionInterface* c, HRESULT hr) {
  std::int32_t code = 0;
  c->getErrorNumber(&code);
  return hr < 0 && code == 0 ? kDefaultError : code;
}

// The next argument's text, or null when it is null.
const char16_t* text_arg(ob_this* s) {
  std::int32_t isNull = 0;
  auto* t = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  return isNull != 0 ? nullptr : (t != nullptr ? t : u"");
}

// Hands the text argument, when it is not null, to an operation of the object.
template <typename Apply>
std::int32_t with_text(ob_this* s, Apply apply) {
  if (building(s)) return 1;
  const char16_t* value = text_arg(s);
  DKV_ConnectionInterface* c = object_of(s);
  if (c != nullptr && value != nullptr) apply(c, value);
  ot_no_return_val(s);
  return 1;
}

// Gives the script the text an operation of the object reads.
template <typename Read>
std::int32_t text_from(ob_this* s, Read read) {
  if (building(s)) return 1;
  DKV_ConnectionInterface* c = object_of(s);
  const char16_t* value = nullptr;
  if (c != nullptr) read(c, &value);
  return text_result(s, value);
}

std::int32_t set_property(ob_this* s, const char16_t* name) {
  return with_text(s, [name](DKV_ConnectionInterface* c, const char16_t* v) { c->setProperty(name, v); });
}

std::int32_t get_property(ob_this* s, const char16_t* name) {
  return text_from(s, [name](DKV_ConnectionInterface* c, const char16_t** out) { c->getProperty(name, out); });
}

// The administrative interface of the protocol's client, or null.
DKV_ClientConnection* admin_of(DKV_ConnectionInterface* c) {
  void* admin = nullptr;
  if (c == nullptr || c->QueryInterface(IID_DKV_CLIENT_CONNECTION, &admin) < 0) return nullptr;
  return static_cast<DKV_ClientConnection*>(admin);
}

// A by-reference argument: as passed, and the record it names.
struct Variable {
  OT_DATA_NODE* arg = nullptr;
  OT_DATA_NODE* record = nullptr;
};
Variable variable_arg(ob_this* s) {
  Variable v;
  v.arg = ot_get_next_lvalue_arg(s, nullptr);
  if (v.arg != nullptr)
    v.record = ot_is_refpkt(v.arg) ? (v.arg->value ? kvvm::ot::packet_record(s, ot_ptr<void>(v.arg)) : nullptr) : v.arg;
  return v;
}

// The structure an array item holds; an item that holds none yet gets a new
// one of the array's element class.
OB_OBJECT* record_of(ob_this* s, OB_NARRAY* array, OT_DATA_NODE* item) {
  if (!ot_is_null(item) && item->value != 0) return ot_ptr<OB_OBJECT>(item);
  if (array->elemGroupId == OB_NO_GROUP) return nullptr;
  OB_OBJECT* made = ob_create_obinst(s, ob_make_class_hndl(array->elemGroupId, array->elemType));
  if (made == nullptr) return nullptr;
  item->value = ot_word(made);
  item->style = static_cast<std::uint16_t>((array->elemStyle & ~(0x1C00u | 1u)) | OT_STORE_POINTER);
  item->type = array->elemType;
  return made;
}

// The fields of a connectioninfo record, in its field order.
void fill_connection_info(ob_this* s, OB_OBJECT* record, const DKV_ConnectionInfo& info) {
  const auto text = [&](std::uint32_t field, const std::u16string& value) {
    char16_t* copy = ob_dup_string(s, value.c_str());
    const OT_DATA_NODE v =
        copy != nullptr ? OT_DATA_NODE{ot_word(copy), 0x0D00, OT_STRING} : OT_DATA_NODE{0, 0x0D01, OT_STRING};
    ob_set_field(s, record, field, &v);
  };
  const auto time = [&](std::uint32_t field, const SHTime& value) {
    SHTime* copy = ob_dup_time(s, &value);
    const OT_DATA_NODE v =
        copy != nullptr ? OT_DATA_NODE{ot_word(copy), 0x0D00, OT_DATETIME} : OT_DATA_NODE{0, 0x0D01, OT_DATETIME};
    ob_set_field(s, record, field, &v);
  };
  text(0, info.computerName);
  text(1, info.systemUserName);
  text(2, info.connectionName);
  time(3, info.connectTime);
  time(4, info.lastRequestTime);
  const OT_DATA_NODE calls{static_cast<std::uint32_t>(info.requestCount), 0x1D00, OT_LONG};
  ob_set_field(s, record, 5, &calls);
  const OT_DATA_NODE busy{info.busy != 0 ? 1u : 0u, 0x0500, OT_BOOLEAN};
  ob_set_field(s, record, 6, &busy);
  text(7, info.userId);
  text(8, info.connectString);
}

// Stores the object into the by-reference argument.
void assign_object(ob_this* s, const Variable& target, OB_OBJECT* object) {
  if (ot_is_refpkt(target.arg))
    ot_assign_ref_obinst(s, ot_ptr<void>(target.arg), object, 0, kRootObject);
  else
    ot_assign_obinst_checked(s, target.arg, object, 0, 0);
}

// The declared class of a by-reference object argument.
const char16_t* declared_class(ob_this* s, const Variable& v) { return dkv_declared_class(s, v.arg, v.record); }

}  // namespace

const char16_t* kvvm::dkv::dkv_declared_class(ob_this* s, const OT_DATA_NODE* arg, const OT_DATA_NODE* record) {
  if (arg == nullptr) return nullptr;
  std::uint16_t type = record != nullptr ? record->type : arg->type;
  if (ot_is_refpkt(arg) && arg->value != 0) type = ot_ptr<OB_REFPKT>(arg)->type;
  const std::uint16_t group = ot_is_refpkt(arg) && arg->value != 0 ? ot_ptr<OB_REFPKT>(arg)->groupId : 0;
  return ob_class_name(s, ob_make_class_hndl(group, type));
}

extern "C" {

KVVM_API std::int32_t DKVApplicationNameSet(ob_this* s, std::uint32_t) { return set_property(s, u"__ApplicationName"); }
KVVM_API std::int32_t DKVApplicationNameGet(ob_this* s, std::uint32_t) { return get_property(s, u"__ApplicationName"); }
KVVM_API std::int32_t DKVDriverNameSet(ob_this* s, std::uint32_t) { return set_property(s, u"__DriverName"); }
KVVM_API std::int32_t DKVDriverNameGet(ob_this* s, std::uint32_t) { return get_property(s, u"__DriverName"); }
KVVM_API std::int32_t DKVLocationNameSet(ob_this* s, std::uint32_t) { return set_property(s, u"__Location"); }
KVVM_API std::int32_t DKVLocationNameGet(ob_this* s, std::uint32_t) { return get_property(s, u"__Location"); }
KVVM_API std::int32_t DKVOptionsGet(ob_this* s, std::uint32_t) { return get_property(s, u"__Options"); }
KVVM_API std::int32_t DKVUserIDSet(ob_this* s, std::uint32_t) { return set_property(s, u"__UserId"); }
KVVM_API std::int32_t DKVUserIDGet(ob_this* s, std::uint32_t) { return get_property(s, u"__UserId"); }
KVVM_API std::int32_t DKVConnectStringSet(ob_this* s, std::uint32_t) { return set_property(s, u"__ConnectString"); }
KVVM_API std::int32_t DKVConnectStringGet(ob_this* s, std::uint32_t) { return get_property(s, u"__ConnectString"); }
KVVM_API std::int32_t DKVPasswordSet(ob_this* s, std::uint32_t) { return set_property(s, u"__Password"); }
KVVM_API std::int32_t DKVPasswordGet(ob_this* s, std::uint32_t) { return get_property(s, u"__Password"); }

KVVM_API std::int32_t DKVOptionsSet(ob_this* s, std::uint32_t) {
  return with_text(s, [](DKV_ConnectionInterface* c, const char16_t* v) { c->setOptionList(u"__Options", v); });
}

KVVM_API std::int32_t DKVTraceSet(ob_this* s, std::uint32_t) {
  return with_text(s, [](DKV_ConnectionInterface* c, const char16_t* v) { c->setTraceOptions(v); });
}

KVVM_API std::int32_t DKVTraceGet(ob_this* s, std::uint32_t) {
  return text_from(s, [](DKV_ConnectionInterface* c, const char16_t** out) { c->getTraceOptions(out); });
}

KVVM_API std::int32_t DKVDriverErrorStrGet(ob_this* s, std::uint32_t) {
  return text_from(s, [](DKV_ConnectionInterface* c, const char16_t** out) { c->getErrorText(out); });
}

KVVM_API std::int32_t DKVDriverErrorCodeGet(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  DKV_ConnectionInterface* c = object_of(s);
  std::int32_t code = 0;
  if (c != nullptr) c->getErrorNumber(&code);
  return long_result(s, code);
}

KVVM_API std::int32_t DKVCreateConnectObject(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  OB_OBJECT* instance = self(s);
  if (instance != nullptr && ob_get_ptr_field(s, instance, 1) == nullptr) {
    auto* connect = new (std::nothrow) ConnectObject(ob_get_local_classes(s), instance);
    if (connect != nullptr) {
      connect->AddRef();
      ob_set_ptr_field(s, instance, 1, connect);
    }
  }
  ot_no_return_val(s);
  return 1;
}

KVVM_API std::int32_t DKVDestroyConnectObject(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  OB_OBJECT* instance = self(s);
  if (DKV_ConnectionInterface* c = object_of(s)) {
    ob_set_ptr_field(s, instance, 1, nullptr);
    c->close();
    c->Release();
  }
  ot_no_return_val(s);
  return 1;
}

KVVM_API std::int32_t DKVConnectToRemote(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  DKV_ConnectionInterface* c = object_of(s);
  if (c == nullptr) return long_result(s, kDefaultError);
  const HRESULT hr = c->connectToServer();
  // A successful connect put the driver's connection in field 1.
  DKV_ConnectionInterface* now = object_of(s);
  return long_result(s, error_code(now != nullptr ? now : c, hr));
}

KVVM_API std::int32_t DKVDisconnectRemote(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  DKV_ConnectionInterface* c = object_of(s);
  if (c == nullptr) return long_result(s, kDefaultError);
  const HRESULT hr = c->disconnectServer();
  return long_result(s, error_code(c, hr));
}

KVVM_API std::int32_t DKVCreateInstance(ob_this* s, std::uint32_t argc) {
  if (building(s)) return 1;
  const Variable target = variable_arg(s);
  const char16_t* declared = declared_class(s, target);
  const char16_t* className = declared;
  const char16_t* asClass = nullptr;
  if (argc >= 2) {
    className = text_arg(s);
    if (className == nullptr) return long_result(s, 0, true);
    asClass = declared;
  }
  DKV_ConnectionInterface* c = object_of(s);
  if (c == nullptr || target.arg == nullptr || className == nullptr) return long_result(s, kDefaultError);
  OB_OBJECT* made = nullptr;
  const HRESULT hr = c->createInstance(className, asClass, &made, 0);
  std::int32_t code = error_code(c, hr);
  if (hr < 0 || code != 0 || made == nullptr) return long_result(s, hr < 0 && code == 0 ? kDefaultError : code);
  assign_object(s, target, made);
  c->getErrorNumber(&code);
  return long_result(s, code);
}

KVVM_API std::int32_t DKVCreateInstanceFromProxy(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  void* proxy = nullptr;
  std::int32_t isNull = 0;
  ot_get_obinstarg(s, &proxy, &isNull);
  DKV_ConnectionInterface* c = object_of(s);
  if (proxy == nullptr || isNull != 0 || c == nullptr) return long_result(s, kDefaultError, true);
  const HRESULT hr = c->createInstanceFromProxy(static_cast<OB_OBJECT*>(proxy));
  return long_result(s, error_code(c, hr));
}

KVVM_API std::int32_t DKVRemoteServerStopListen(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  DKV_ClientConnection* admin = admin_of(object_of(s));
  if (admin == nullptr) return long_result(s, kDefaultError);
  const HRESULT hr = admin->stopServer();
  return long_result(s, error_code(admin, hr));
}

KVVM_API std::int32_t DKVRemoteServerStopUserConnection(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  const char16_t* clientId = text_arg(s);
  DKV_ClientConnection* admin = admin_of(object_of(s));
  if (admin == nullptr) return long_result(s, kDefaultError);
  const HRESULT hr = admin->stopConnect(clientId != nullptr ? clientId : u"");
  return long_result(s, error_code(admin, hr));
}

KVVM_API std::int32_t DKVLookup(ob_this* s, std::uint32_t argc) {
  if (building(s)) return 1;
  const Variable target = variable_arg(s);
  const char16_t* declared = declared_class(s, target);
  const char16_t* component = nullptr;
  bool nullArgument = false;
  if (argc >= 2) {
    component = text_arg(s);
    nullArgument = component == nullptr;
  }
  DKV_ConnectionInterface* c = object_of(s);
  if (c == nullptr) return long_result(s, kDefaultError);
  std::u16string kept;
  bool hadHome = false;
  if (argc >= 3) {
    const char16_t* home = text_arg(s);
    const char16_t* old = nullptr;
    c->getProperty(u"EJBHome", &old);
    if (old != nullptr) {
      kept = old;
      hadHome = true;
    }
    c->setProperty(u"EJBHome", home != nullptr ? home : u"");
  }
  std::int32_t result = kDefaultError;
  if (!nullArgument) {
    OB_OBJECT* found = nullptr;
    const HRESULT hr = c->lookup(component, declared, &found, 0);
    result = error_code(c, hr);
    if (hr >= 0 && found != nullptr && target.arg != nullptr) {
      assign_object(s, target, found);
      c->getErrorNumber(&result);
    }
  }
  // A home named for the call is the call's alone; without one the set
  // home stays as it was.
  if (argc >= 3) c->setProperty(u"EJBHome", hadHome ? kept.c_str() : u"");
  return long_result(s, result, nullArgument);
}

// getserverinfo(ref connectioninfo[]): item n from 1 of the array receives
// the n-th connection the server lists for this client; the number of
// records is the result. Another driver behind the connection, or a server
// that does not answer, gives 0 and leaves the array as it was.
KVVM_API std::int32_t DKVGetConnectionInfo(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  const Variable target = variable_arg(s);
  DKV_ClientConnection* admin = admin_of(object_of(s));
  if (admin == nullptr) return long_result(s, 0);
  ConnectionInfoList list;
  if (admin->getConnectionInfo(&list) < 0) {
    dkv_free_connection_infos(&list);
    return long_result(s, 0);
  }
  void* array = target.record != nullptr && ot_is_array(target.record) ? ot_ptr<void>(target.record) : nullptr;
  std::int32_t count = 0;
  while (DKV_ConnectionInfo* info = list.RemoveHead()) {
    ++count;
    OT_DATA_NODE* item = array != nullptr ? ob_array_item(s, array, static_cast<std::uint32_t>(count)) : nullptr;
    if (OB_OBJECT* record = item != nullptr ? record_of(s, static_cast<OB_NARRAY*>(array), item) : nullptr)
      fill_connection_info(s, record, *info);
    delete info;
  }
  return long_result(s, count);
}

// Exported without a class function: the server keeps no session records,
// so nothing is written; the number of records the server gave.
KVVM_API std::int32_t DKVGetSessionInfo(ob_this* s, std::uint32_t) {
  if (building(s)) return 1;
  variable_arg(s);
  DKV_ClientConnection* admin = admin_of(object_of(s));
  if (admin == nullptr) return long_result(s, 0);
  ConnectionInfoList list;
  admin->getSessionInfo(&list);
  const std::int32_t count = list.GetCount();
  dkv_free_connection_infos(&list);
  return long_result(s, count);
}

// The functions that proxies of an older version call.
KVVM_API std::int32_t KVOBJI_oldProxyError(ob_this* s, std::uint32_t) {
  rt_error(s, 20589);
  return 0;
}

KVVM_API std::int32_t KVOBJI_oldProxyIgnore(ob_this*, std::uint32_t) { return 1; }

}  // extern "C"

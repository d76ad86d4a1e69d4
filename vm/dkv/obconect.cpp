/*
 * Holds the state of a connection object before it is connected (properties, trace options, last
 * error) and swaps in a connected object on request. ConnectObject takes the settings first;
 * connectToServer then picks a maker from the driver name, connects what it made and stores that
 * in pointer field 1 of the script's instance. From then on, calls that read field 1 reach the new
 * object, as the two free query functions do. Until then the operations that need a server fail
 * with the not-connected error. The makers and the instance-reference calls go through a
 * replaceable table of functions shared by the process.
 */
#include "vm/dkv/obconect.h"

#include <string_view>

#include "vm/dkv/smiinternal.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"

namespace kvvm::dkv {

// Weak, so that the program links without the module that defines it; the address is then null and
// has to be tested before a call.
[[gnu::weak]] DKV_ConnectionInterface* dkv_make_client_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                                                  OB_OBJECT* instance);
[[gnu::weak]] DKV_ConnectionInterface* zeph_make_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                                            OB_OBJECT* instance);

namespace {

ob_this* context_of(OB_LOCAL_SESSION* session) { return session != nullptr ? session->context() : nullptr; }

// The protocol's client connection, when the remote-object module is linked.
DKV_ConnectionInterface* protocol_connection(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance) {
  return dkv_make_client_connection != nullptr ? dkv_make_client_connection(session, connect, instance) : nullptr;
}

// The application server's client connection, when its module is linked.
DKV_ConnectionInterface* server_connection(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance) {
  return zeph_make_connection != nullptr ? zeph_make_connection(session, connect, instance) : nullptr;
}

// The address of the caller's pointer is what identifies the reference, so the same address must
// be given to drop_instance. Without a session context nothing is registered.
void hold_instance(OB_LOCAL_SESSION* session, OB_OBJECT* instance, void** referrer) {
  if (ob_this* c = context_of(session)) ob_insert_inst_ref_dbg(c, instance, referrer, "obconect", 50);
}

void drop_instance(OB_LOCAL_SESSION* session, void** referrer) {
  if (ob_this* c = context_of(session)) ob_clear_instance_ref(c, referrer);
}

// Field 1 is the slot that connection_interface reads back; the two must agree on the index.
void set_native(OB_LOCAL_SESSION* session, OB_OBJECT* instance, void* object) {
  if (ob_this* c = context_of(session)) ob_set_ptr_field(c, instance, 1, object);
}

const ConnectCalls kDefaults = {KV_DKV_CONNECT_CALLS(KV_SEAM_DEFAULT)};
// Atomic because the table can be exchanged while other threads load it. It starts at the defaults
// and install_connect_calls never stores null, so readers use it unchecked.
std::atomic<const ConnectCalls*> g_calls{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::dkv::ConnectCalls", KV_DKV_CONNECT_CALLS, *g_calls.load(), kDefaults);

bool is_server_driver(const char16_t* name) {
  for (const char16_t* known : {u"Zephran", u"VizUvazad", u"Zephran_DKV"})
    if (smi::detail::same_name(smi::detail::view(name), known)) return true;
  return false;
}

}  // namespace

const ConnectCalls& default_connect_calls() { return kDefaults; }

namespace {
// The cast from void* is valid only for a pointer stored as DKV_ConnectionInterface*, the type
// connectToServer hands to set_native.
DKV_ConnectionInterface* connection_interface(ob_this* s, OB_OBJECT* connection) {
  return s && connection ? static_cast<DKV_ConnectionInterface*>(ob_get_ptr_field(s, connection, 1)) : nullptr;
}
}  // namespace

// Sets kind to 1 for an application server driver and 0 for another or unset name: "VizUvazad"
// gives 1, "CORBA" gives 0. On a -1 return kind is left as it was.
std::int32_t connection_driver_kind(ob_this* s, OB_OBJECT* connection, std::int32_t* kind) {
  DKV_ConnectionInterface* c = connection_interface(s, connection);
  if (!c || !kind) return -1;
  const char16_t* driver = nullptr;
  if (c->getProperty(u"__DriverName", &driver) < 0) return -1;
  *kind = driver && is_server_driver(driver) ? 1 : 0;
  return 0;
}

// A property without a value gives an empty text and 0, so the caller can't tell it from one set
// to empty. On -1 the text is unchanged.
std::int32_t connection_property_text(ob_this* s, OB_OBJECT* connection, const char16_t* name,
                                      std::u16string* text) {
  DKV_ConnectionInterface* c = connection_interface(s, connection);
  if (!c || !name || !text) return -1;
  const char16_t* value = nullptr;
  if (c->getProperty(name, &value) < 0) return -1;
  *text = value ? value : u"";
  return 0;
}
// Null puts the defaults back. The previous table is returned so that a caller can restore it; an
// installed table has to outlive its use, since only its address is kept.
const ConnectCalls* install_connect_calls(const ConnectCalls* calls) {
  return g_calls.exchange(calls != nullptr ? calls : &kDefaults);
}

ConnectObject::ConnectObject(OB_LOCAL_SESSION* session, OB_OBJECT* instance) : session_(session) {
  if (session_ != nullptr) session_->AddRef();
  if (instance != nullptr) {
    instance_ = instance;
    // instance_ is filled in before this call, because its address is registered as the referrer.
    g_calls.load()->hold_instance(session_, instance, &instance_);
  }
  trace_ = smi::Trace::Create();
  if (trace_ != nullptr) trace_->AddRef();
}

ConnectObject::~ConnectObject() {
  // The instance reference goes before the session, whose context is needed to clear it.
  if (instance_ != nullptr) g_calls.load()->drop_instance(session_, &instance_);
  if (session_ != nullptr) session_->Release();
  if (trace_ != nullptr) trace_->Release();
}

HRESULT ConnectObject::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ConnectObject::AddRef() { return ++refs_; }

// The result is 0 whether or not the object was deleted, so it says nothing about the references
// left.
std::uint32_t ConnectObject::Release() {
  if (--refs_ == 0) delete this;
  return 0;
}

HRESULT ConnectObject::setProperty(const char16_t* name, const char16_t* value) {
  properties_.SetProperty(name, value);
  return 0;
}
HRESULT ConnectObject::setOptionList(const char16_t* name, const char16_t* value) {
  properties_.SetOptionList(name, value);
  return 0;
}
// An unset property is no failure: the result is 0 with a null pointer.
HRESULT ConnectObject::getProperty(const char16_t* name, const char16_t** out) {
  *out = properties_.GetProperty(name, nullptr);
  return 0;
}
HRESULT ConnectObject::getPropertyInt(const char16_t* name, std::int32_t* out) {
  *out = properties_.GetPropertyInt(name, 0);
  return 0;
}
HRESULT ConnectObject::getPropertyIntDefault(const char16_t* name, std::int32_t fallback, std::int32_t* out) {
  *out = properties_.GetPropertyInt(name, fallback);
  return 0;
}
HRESULT ConnectObject::getOrbArguments(std::int32_t* count, const char16_t*** arguments) {
  properties_.GetOrbArguments(count, arguments);
  return 0;
}
HRESULT ConnectObject::freeArguments(const char16_t** arguments) {
  smi::PropertyList::FreeArguments(arguments);
  return 0;
}
HRESULT ConnectObject::setTraceOptions(const char16_t* text) {
  return trace_ != nullptr ? trace_->SetOptions(text) : smi::SMI_E_OUTOFMEMORY;
}
HRESULT ConnectObject::getTraceOptions(const char16_t** out) {
  *out = trace_ != nullptr ? trace_->GetOptions() : u"";
  return 0;
}
HRESULT ConnectObject::getErrorNumber(std::int32_t* out) {
  *out = error_.Number();
  return 0;
}
HRESULT ConnectObject::getErrorText(const char16_t** out) {
  *out = error_.Text().c_str();
  return 0;
}

// Records every code but traces only negative ones. The result is 0 even for a failure code, which
// is why callers return their own code after setting the error.
HRESULT ConnectObject::setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) {
  error_.Set(code, args, count);
  if (code < 0 && trace_ != nullptr && trace_->IsEnabled(smi::TRACE_ANY))
    trace_->TraceMessage(smi::TRACE_ANY, 26308, this, error_.Text().c_str(), code);
  return 0;
}

HRESULT ConnectObject::NotConnected() {
  setError(smi::SMI_E_NOTCONNECTED);
  return smi::SMI_E_NOTCONNECTED;
}

HRESULT ConnectObject::connectToServer() {
  const char16_t* driver = properties_.GetProperty(u"__DriverName", nullptr);
  HRESULT hr = 0;
  // Loaded once, so that making the object and storing it use the same table even if another is
  // installed meanwhile.
  const ConnectCalls& calls = *g_calls.load();
  auto* instance = static_cast<OB_OBJECT*>(instance_);
  DKV_ConnectionInterface* made = nullptr;
  if (driver != nullptr && is_server_driver(driver)) {
    made = calls.server_client(session_, this, instance);
  } else if (driver != nullptr && smi::detail::same_name(driver, u"CORBA")) {
    // No connection object serves it: the connect fails with the name, the
    // script keeping this object.
  } else {
    made = calls.protocol_client(session_, this, instance);
  }
  if (made == nullptr) {
    // This build has no connection object for the driver.
    setError(smi::SMI_E_DRIVERNAME, {driver != nullptr ? driver : u"", 0x1401u});
    return smi::SMI_E_DRIVERNAME;
  }
  // This reference keeps the new object alive through the connect. A failed connect gives it back
  // and leaves field 1 as it was; after success it stays with the instance.
  made->AddRef();
  hr = made->connectToServer();
  if (hr < 0) {
    made->Release();
    return hr;
  }
  // The new object takes this one's place; the script's reference to this
  // one is the new object's to drop (it holds this object for its life).
  if (instance != nullptr) calls.set_native(session_, instance, made);
  // May delete this object, so only the local hr is used afterwards.
  Release();
  return hr;
}

HRESULT ConnectObject::disconnectServer() { return NotConnected(); }

// The out pointer is cleared before failing, so a caller that ignores the result finds null and no
// stale object.
HRESULT ConnectObject::createInstance(const char16_t*, const char16_t*, OB_OBJECT** out, std::int32_t) {
  *out = nullptr;
  return NotConnected();
}

HRESULT ConnectObject::createInstanceFromProxy(OB_OBJECT*) { return NotConnected(); }

HRESULT ConnectObject::lookup(const char16_t*, const char16_t*, OB_OBJECT** out, std::int32_t) {
  *out = nullptr;
  return NotConnected();
}

HRESULT ConnectObject::isConnected(std::int32_t* out) {
  *out = 0;
  return 0;
}

// Succeeds, unlike disconnectServer: there is no link to end at this stage.
HRESULT ConnectObject::close() { return 0; }

}  // namespace kvvm::dkv

#pragma once
// The connect object behind a script's connection object, and the
// interface that every connection object there implements. Until the script
// connects, the connect object keeps what the script sets (the connection
// properties, the trace options) and records errors; at connect it makes
// the connection object of the driver named by "__DriverName", lets it
// connect and, on success, puts it in its own place (native pointer field 1
// of the script's object). The new object keeps the connect object as the
// holder of its properties, error record and trace.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "vm/dkv/smi.h"
#include "vm/export.h"

class OB_LOCAL_SESSION;
struct ob_this;
class OB_OBJECT;

namespace kvvm::dkv {

using kvp::HRESULT;

class DKV_ConnectionInterface : public kvp::IUnknown {
 public:
  virtual HRESULT setProperty(const char16_t* name, const char16_t* value) = 0;  // null removes
  virtual HRESULT setOptionList(const char16_t* name, const char16_t* value) = 0;
  virtual HRESULT getProperty(const char16_t* name, const char16_t** out) = 0;  // null when missing
  virtual HRESULT getPropertyInt(const char16_t* name, std::int32_t* out) = 0;  // 0 when missing
  virtual HRESULT getPropertyIntDefault(const char16_t* name, std::int32_t fallback, std::int32_t* out) = 0;
  virtual HRESULT getOrbArguments(std::int32_t* count, const char16_t*** arguments) = 0;
  virtual HRESULT freeArguments(const char16_t** arguments) = 0;
  virtual HRESULT setTraceOptions(const char16_t* text) = 0;
  virtual HRESULT getTraceOptions(const char16_t** out) = 0;
  virtual HRESULT getErrorNumber(std::int32_t* out) = 0;
  virtual HRESULT getErrorText(const char16_t** out) = 0;
  HRESULT setError(HRESULT code, std::initializer_list<smi::ErrorArg> args = {}) {
    return setErrorV(code, args.begin(), args.size());
  }
  virtual HRESULT setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) = 0;
  virtual HRESULT connectToServer() = 0;
  virtual HRESULT disconnectServer() = 0;
  virtual HRESULT createInstance(const char16_t* className, const char16_t* asClass, OB_OBJECT** out,
                                 std::int32_t forceRemote) = 0;
  virtual HRESULT createInstanceFromProxy(OB_OBJECT* proxy) = 0;
  virtual HRESULT lookup(const char16_t* component, const char16_t* className, OB_OBJECT** out,
                         std::int32_t flag) = 0;
  virtual HRESULT isConnected(std::int32_t* out) = 0;
  virtual HRESULT close() = 0;

 protected:
  ~DKV_ConnectionInterface() = default;
};

class ConnectObject;

// What the connect object needs around it. The defaults are the object
// manager's reference and field operations, and the connection objects of the
// protocol's client and of the application-server client when their modules
// are linked (weak references); without one connecting records E19 with the
// driver's name.
// X(entry, type, default, kind); the defaults are obconect.cpp's.
#define KV_DKV_CONNECT_CALLS(X)                                                                                      \
  /* A new connection object (no reference yet), or null. */                                                         \
  X(protocol_client,                                                                                                 \
    DKV_ConnectionInterface*(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance),                \
    protocol_connection, KV_SEAM_WEAK(dkv_make_client_connection, "the remote-object layer is not in the program"))  \
  X(server_client, DKV_ConnectionInterface*(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance), \
    server_connection, KV_SEAM_WEAK(zeph_make_connection, "the application server is not in the program"))           \
  X(hold_instance, void(OB_LOCAL_SESSION* session, OB_OBJECT* instance, void** referrer),                            \
    hold_instance, KV_SEAM_REAL)                                                                                     \
  X(drop_instance, void(OB_LOCAL_SESSION* session, void** referrer), drop_instance, KV_SEAM_REAL)                    \
  /* Native pointer field 1 of the script's connection object. */                                                    \
  X(set_native, void(OB_LOCAL_SESSION* session, OB_OBJECT* instance, void* object), set_native, KV_SEAM_REAL)

struct ConnectCalls {
  KV_DKV_CONNECT_CALLS(KV_SEAM_MEMBER)
};
KVVM_API const ConnectCalls& default_connect_calls();
KVVM_API const ConnectCalls* install_connect_calls(const ConnectCalls* calls);  // null: the defaults

// What a script's connection object (its connect object or connection in
// native pointer field 1) says of its driver, for CORBACurrent: the kind
// into *kind (1 an application-server driver, "Zephran", "VizUvazad" or
// "Zephran_DKV"; 0 any other), and a property by name into *text (empty
// when it is not set). 0, or -1 for an object without a connect object.
KVVM_API std::int32_t connection_driver_kind(ob_this* session, OB_OBJECT* connection, std::int32_t* kind);
KVVM_API std::int32_t connection_property_text(ob_this* session, OB_OBJECT* connection, const char16_t* name,
                                               std::u16string* text);

class KVVM_API ConnectObject final : public DKV_ConnectionInterface {
 public:
  // The session object gets a reference, the script instance (may be null)
  // a counted reference of its session.
  ConnectObject(OB_LOCAL_SESSION* session, OB_OBJECT* instance);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT setProperty(const char16_t* name, const char16_t* value) override;
  HRESULT setOptionList(const char16_t* name, const char16_t* value) override;
  HRESULT getProperty(const char16_t* name, const char16_t** out) override;
  HRESULT getPropertyInt(const char16_t* name, std::int32_t* out) override;
  HRESULT getPropertyIntDefault(const char16_t* name, std::int32_t fallback, std::int32_t* out) override;
  HRESULT getOrbArguments(std::int32_t* count, const char16_t*** arguments) override;
  HRESULT freeArguments(const char16_t** arguments) override;
  HRESULT setTraceOptions(const char16_t* text) override;
  HRESULT getTraceOptions(const char16_t** out) override;
  HRESULT getErrorNumber(std::int32_t* out) override;
  HRESULT getErrorText(const char16_t** out) override;
  HRESULT setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) override;
  HRESULT connectToServer() override;
  HRESULT disconnectServer() override;
  HRESULT createInstance(const char16_t* className, const char16_t* asClass, OB_OBJECT** out,
                         std::int32_t forceRemote) override;
  HRESULT createInstanceFromProxy(OB_OBJECT* proxy) override;
  HRESULT lookup(const char16_t* component, const char16_t* className, OB_OBJECT** out, std::int32_t flag) override;
  HRESULT isConnected(std::int32_t* out) override;
  HRESULT close() override;

  // What the connection object made at connect shares.
  smi::PropertyList* properties() { return &properties_; }
  smi::Error* error() { return &error_; }
  smi::Trace* trace() { return trace_; }
  OB_LOCAL_SESSION* session() { return session_; }

 private:
  ~ConnectObject();
  HRESULT NotConnected();

  std::atomic<std::uint32_t> refs_{0};
  OB_LOCAL_SESSION* session_;
  void* instance_ = nullptr;  // the counted reference's place
  smi::PropertyList properties_;
  smi::Error error_;
  smi::Trace* trace_ = nullptr;
};

// A connection whose properties, trace options and error a ConnectObject
// keeps: those operations go to that object (the derived class names it).
template <class Base>
class ConnectStoreForwarder : public Base {
 public:
  using Base::Base;
  HRESULT setProperty(const char16_t* name, const char16_t* value) override { return store()->setProperty(name, value); }
  HRESULT setOptionList(const char16_t* name, const char16_t* value) override {
    return store()->setOptionList(name, value);
  }
  HRESULT getProperty(const char16_t* name, const char16_t** out) override { return store()->getProperty(name, out); }
  HRESULT getPropertyInt(const char16_t* name, std::int32_t* out) override {
    return store()->getPropertyInt(name, out);
  }
  HRESULT getPropertyIntDefault(const char16_t* name, std::int32_t fallback, std::int32_t* out) override {
    return store()->getPropertyIntDefault(name, fallback, out);
  }
  HRESULT getOrbArguments(std::int32_t* count, const char16_t*** arguments) override {
    return store()->getOrbArguments(count, arguments);
  }
  HRESULT freeArguments(const char16_t** arguments) override { return store()->freeArguments(arguments); }
  HRESULT setTraceOptions(const char16_t* text) override { return store()->setTraceOptions(text); }
  HRESULT getTraceOptions(const char16_t** out) override { return store()->getTraceOptions(out); }
  HRESULT getErrorNumber(std::int32_t* out) override { return store()->getErrorNumber(out); }
  HRESULT getErrorText(const char16_t** out) override { return store()->getErrorText(out); }
  HRESULT setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) override {
    return store()->setErrorV(code, args, count);
  }

 protected:
  virtual ConnectObject* store() const = 0;
};

}  // namespace kvvm::dkv

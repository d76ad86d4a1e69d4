#pragma once
// The marshaller of one remote operation of the distributed-object protocol.
//
// On the client a marshaller is prepared with the target proxy, the method
// (by name) or property and the arguments, writes the request into a new
// message of the transport connection and reads the reply; on the server it
// is made for one received request, reads it, hands its contents to the
// session that runs it and writes the reply.
//
// Request bodies after the request id (a string) and the object id:
//   Invoke (kind 6, 7 asynchronous): method name, signature ("" for a call
//     by name), argument count (16-bit), the arguments as tagged values;
//   SetProp (9): property name, its type's name, the value;
//   GetProp (8): property name, its type's name;
//   Destroy (4) and Release (5): nothing.
// Replies: 0x80 nothing; 0x84 the return value, the count of returned
// by-reference arguments (32-bit) and their values in argument order; 0x81 a
// run-time error: text, number (16-bit), line (16-bit), window or menu,
// object and event names. An asynchronous Invoke is never answered.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "vm/dkv/marshal/dkvvalue.h"

namespace kvvm::dkv {

inline constexpr HRESULT DKV_E_HEADER = static_cast<HRESULT>(0x80042009u);
inline constexpr HRESULT DKV_E_RUNTIMEERROR = static_cast<HRESULT>(0x80042135u);
inline constexpr HRESULT DKV_E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DKV_E_NOTFOUND = static_cast<HRESULT>(0x80004005u);
// What the transport answers for a connection that ended during the call.
inline constexpr HRESULT DKV_E_TRANSPORTCLOSED = static_cast<HRESULT>(0x80040C70u);
// What a session answers for an object id it does not have.
inline constexpr HRESULT DKV_E_NOSUCHOBJECT = static_cast<HRESULT>(0x80040C49u);

enum DkvRequestClass : std::int32_t {
  kRequestInvoke = 1,
  kRequestSetProp = 2,
  kRequestGetProp = 3,
  kRequestDestroy = 4,
  kRequestRelease = 5,
};

// The run-time error record of a failed call.
struct DkvErrorRecord {
  std::u16string text;
  std::int16_t number = 0;
  std::uint16_t line = 0;
  std::u16string windowMenu;
  std::u16string object;
  std::u16string event;
};

// What the marshaller needs of the session layer beyond the values' needs.
class DkvCallSide : public DkvSessionSide {
 public:
  // The object id that a remote proxy stands for.
  virtual HRESULT ObjectIdOf(OB_OBJECT* proxy, std::uint32_t* id) = 0;
  // The session's object of that id (0x80040C49 when it has none).
  virtual HRESULT FindObject(std::uint32_t id, OB_OBJECT** object) = 0;

 protected:
  ~DkvCallSide() = default;
};

class DkvMarshaler;

// What the transport's reply path calls back: the marshaller's current
// message, and a reply that arrived. Reference-counted; it holds no
// reference to its marshaller, which detaches it when it ends, so that a
// holder that keeps the sink longer finds no marshaller behind it: a late
// reply is then dropped with a line of the ObjectCalls trace class.
class DkvReplySink {
 public:
  DkvReplySink(DkvMarshaler* marshaler, smi::Trace* trace);
  ~DkvReplySink();
  DkvReplySink(const DkvReplySink&) = delete;
  DkvReplySink& operator=(const DkvReplySink&) = delete;
  // Always refuses (0x80004002).
  HRESULT QueryInterface(const kvp::GUID& id, void** out);
  std::uint32_t AddRef() { return ++refs_; }
  std::uint32_t Release();
  // Null once detached.
  smi::Message* GetMessage();
  // The marshaller's reading of the reply; 0x80042001 once detached.
  HRESULT ReplyArrived(HRESULT transport, smi::Message* reply);
  // The marshaller ends: waits for a reply being read on another thread.
  void Detach();

 private:
  std::atomic<std::uint32_t> refs_{0};
  // Held while the marshaller is used, so that it cannot end meanwhile;
  // recursive, since a reply's reading may let the marshaller go.
  std::recursive_mutex lock_;
  DkvMarshaler* marshaler_;
  smi::Trace* trace_;  // held
};

// One message kept for a reply path, with a hold of its own.
class DkvMessageHolder {
 public:
  explicit DkvMessageHolder(smi::Message* message);
  ~DkvMessageHolder();
  DkvMessageHolder(const DkvMessageHolder&) = delete;
  DkvMessageHolder& operator=(const DkvMessageHolder&) = delete;
  // The message with a new hold for the caller, or null once dropped.
  smi::Message* Take();
  void Drop();

 private:
  smi::Message* message_;
};

// The interface ids of the two companions (private to this system).
extern const kvp::GUID IID_DkvReplySink;
extern const kvp::GUID IID_DkvMessageHolder;

class DkvMarshaler {
 public:
  // A client marshaller.
  DkvMarshaler(ob_this* session, smi::Connection* connection, DkvCallSide* side);
  // A server marshaller for a received request message (held).
  DkvMarshaler(ob_this* session, smi::Connection* connection, DkvCallSide* side, smi::Message* request);
  DkvMarshaler(const DkvMarshaler&) = delete;
  DkvMarshaler& operator=(const DkvMarshaler&) = delete;

  std::uint32_t AddRef() { return ++refs_; }
  // Destroys the marshaller at zero.
  std::uint32_t Release();

  // The reply-sink id gives the reply sink with a new hold; anything else
  // 0x80004002 and null.
  HRESULT QueryInterface(const kvp::GUID& id, void** out);

  void SetSequenceNumber(std::uint32_t number) { sequence_ = number; }
  std::uint32_t GetSequenceNumber() const { return sequence_; }

  // ---- client ----
  void SetRequestClass(std::int32_t requestClass) { requestClass_ = requestClass; }
  // The proxy that the request addresses; the marshaller's field is a
  // counted holder of it until the marshaller ends.
  void SetTarget(OB_OBJECT* target);
  void SetMethodByName(const char16_t* name, bool synchronous);
  // The property by its index in the field information of the target's class.
  void SetPropertyIndex(std::uint16_t index) { propertyIndex_ = index; }
  // count records, not copied.
  void SetArguments(std::uint16_t count, OT_DATA_NODE* records);
  // Makes the message and writes the request; the message is GetMessage().
  HRESULT WriteRequest();
  // Reads the reply that the transport delivered (transport is its result).
  HRESULT ReadReply(HRESULT transport, smi::Message* reply);
  // A reply as the transport hands it over: a closed connection (0x80040C70)
  // is read without a message, another failure returned as it is, a success
  // without a holder is 0; otherwise the holder's message is read and dropped.
  HRESULT OnReplyArrived(HRESULT transport, DkvMessageHolder* holder);
  // 0x80042001 unless the reply carried a return value.
  HRESULT GetReturnValue(OT_DATA_NODE* out);
  // The error record of a 0x81 reply.
  const DkvErrorRecord& RemoteError() const { return remoteError_; }

  // ---- server ----
  HRESULT ReadRequest(std::int32_t requestClass, std::uint8_t kind, std::uint8_t version, smi::MessageReader* reader,
                      std::uint32_t objectId);
  // The getters work once the request was read, else 0x80042001.
  HRESULT GetServerObject(OB_OBJECT** out);
  HRESULT GetMethodName(const char16_t** name, bool* synchronous);
  HRESULT GetMethodIndex(std::uint16_t* index, bool* synchronous);
  HRESULT GetPropertyIndex(std::uint16_t* index);
  const char16_t* GetResolvedName() const { return resolved_.empty() ? nullptr : resolved_.c_str(); }
  HRESULT GetArgumentCount(std::uint16_t* count);
  // Hands the argument records over once (the caller frees them with
  // delete[]); none the second time.
  HRESULT TakeArguments(OT_DATA_NODE** records);
  // Answers an answered request with the value (0x84) or without (0x80);
  // the value is released after it when release is set.
  HRESULT SendReply(OT_DATA_NODE* value, bool release);
  HRESULT SendErrorReply(const DkvErrorRecord& error);
  HRESULT SendExceptionReply() { return DKV_E_NOTIMPL; }

  smi::Message* GetMessage() const { return message_; }
  DkvValueCodec& Values() { return values_; }

 private:
  ~DkvMarshaler();
  HRESULT Fail(HRESULT code, std::initializer_list<smi::ErrorArg> args = {}) { return values_.Fail(code, args); }
  HRESULT Internal() { return Fail(DKV_E_INTERNAL, {static_cast<std::uint32_t>(DKV_E_INTERNAL)}); }
  // A summary line of the trace class (ObjectCalls, ObjectLife, ...).
  void Summary(std::uint32_t classes, const char16_t* format, std::initializer_list<smi::ErrorArg> args);
  // The one-line summary of the request just written or read.
  void SummarizeRequest(const std::u16string& name, const std::u16string& typeOrSignature);
  HRESULT BeginRequest(std::uint8_t kind);
  HRESULT WriteRequestBody();
  HRESULT ReadInvoke(smi::MessageReader* reader);
  HRESULT ReadProperty(smi::MessageReader* reader, bool set);
  HRESULT FindServerObject();
  HRESULT WriteInvokeReply(smi::Message* reply, const OT_DATA_NODE* value);
  HRESULT NewReply(std::uint8_t kind, smi::Message** reply);
  void FreeArguments();

  std::atomic<std::uint32_t> refs_{0};
  DkvReplySink* sink_;
  std::uint32_t sequence_ = 0;
  ob_this* s_;
  smi::Connection* connection_;
  DkvCallSide* side_;
  DkvValueCodec values_;
  std::u16string resolved_;
  std::u16string replyDeclared_;
  smi::Message* message_ = nullptr;
  bool received_ = false;
  bool read_ = false;
  std::int32_t requestClass_ = 0;
  OB_OBJECT* target_ = nullptr;
  OB_OBJECT* serverObject_ = nullptr;
  std::uint32_t objectId_ = 0;
  std::uint16_t routine_ = 0xFFFF;
  std::u16string method_;
  bool synchronous_ = true;
  std::uint16_t propertyIndex_ = 0xFFFF;
  std::uint16_t argumentCount_ = 0;
  OT_DATA_NODE* arguments_ = nullptr;
  bool ownsArguments_ = false;
  OT_DATA_NODE returnValue_{};
  bool hasReturnValue_ = false;
  DkvErrorRecord remoteError_;
  std::u16string summaryName_;  // of the request's summary line
  std::u16string summaryType_;
};

// Makes the client marshallers of one connection object.
class DkvMarshalerFactory {
 public:
  DkvMarshalerFactory(ob_this* session, smi::Connection* connection, DkvCallSide* side)
      : s_(session), connection_(connection), side_(side) {}
  // A new client marshaller with a hold for the caller, or null.
  DkvMarshaler* Create();

 private:
  ob_this* s_;
  smi::Connection* connection_;
  DkvCallSide* side_;
};

}  // namespace kvvm::dkv

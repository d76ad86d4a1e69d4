#pragma once
// The transport of the distributed-object protocol: a process-wide service
// manager with drivers by name and services by id, connections that exchange
// numbered messages and match replies to synchronous requests, and the
// message with its typed big-endian body.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include "base/blob/kvblob.h"
#include "platform/com/com.h"
#include "vm/dkv/smicontainers.h"
#include "vm/export.h"

namespace kvvm::smi {

using kvp::HRESULT;

// Status codes of the transport.
inline constexpr HRESULT SMI_E_INTERNAL = static_cast<HRESULT>(0x80042001u);
inline constexpr HRESULT SMI_E_PARTIALSEND = static_cast<HRESULT>(0x80042002u);
inline constexpr HRESULT SMI_E_OUTOFMEMORY = static_cast<HRESULT>(0x80042003u);
inline constexpr HRESULT SMI_E_SERVERBUSY = static_cast<HRESULT>(0x80042004u);
inline constexpr HRESULT SMI_E_NOSERVER = static_cast<HRESULT>(0x80042005u);
inline constexpr HRESULT SMI_E_SHUTTINGDOWN = static_cast<HRESULT>(0x80042006u);
inline constexpr HRESULT SMI_E_NOTCONNECTED = static_cast<HRESULT>(0x80042007u);
inline constexpr HRESULT SMI_E_BADHEADER = static_cast<HRESULT>(0x80042009u);
inline constexpr HRESULT SMI_E_CONNECTED = static_cast<HRESULT>(0x8004200au);
inline constexpr HRESULT SMI_E_COMMS = static_cast<HRESULT>(0x8004200du);
inline constexpr HRESULT SMI_E_ANSI = static_cast<HRESULT>(0x80042015u);
inline constexpr HRESULT SMI_E_HEADERLENGTH = static_cast<HRESULT>(0x8004212du);
inline constexpr HRESULT SMI_E_MAGIC = static_cast<HRESULT>(0x8004212eu);
inline constexpr HRESULT SMI_E_NOHEADER = static_cast<HRESULT>(0x8004212fu);
inline constexpr HRESULT SMI_S_DRIVERREPLACED = 0x00042130;
inline constexpr HRESULT SMI_E_DRIVERNAME = static_cast<HRESULT>(0x80042131u);
inline constexpr HRESULT SMI_E_LISTENERDRIVER = static_cast<HRESULT>(0x80042132u);
inline constexpr HRESULT SMI_S_NOTAWAITED = 0x00042133;

inline constexpr std::uint8_t SMI_ERROR_SERVICE = 255;
inline constexpr std::uint16_t SMI_HEADER_LENGTH = 18;

// The run-time message number of a transport code, minus 20500 (0 for a
// code of 0 or above); codes outside the table give the general 50.
KVVM_API std::int32_t smi_error_number(HRESULT code);

// One argument of an error message: a text (for "%s") or a number.
struct ErrorArg {
  ErrorArg(const char16_t* t) : text(t != nullptr ? t : u""), isText(true) {}
  ErrorArg(std::uint32_t n) : number(n) {}
  ErrorArg(std::int32_t n) : number(static_cast<std::uint32_t>(n)) {}
  const char16_t* text = nullptr;
  std::uint32_t number = 0;
  bool isText = false;
};

// An object's error record: the last failure, its message and number.
class Error {
 public:
  void Clear() {
    code_ = 0;
    number_ = 0;
    text_.clear();
  }
  // The message is the run-time message of the code around its detail
  // message, both filled from args.
  void Set(HRESULT code, std::initializer_list<ErrorArg> args = {});
  HRESULT Code() const { return code_; }
  std::int32_t Number() const { return number_; }
  // Empty when there is no error.
  const std::u16string& Text() const { return text_; }

 private:
  HRESULT code_ = 0;
  std::int32_t number_ = 0;
  std::u16string text_;
};

// Named texts in insertion order; names compare without regard to case.
class PropertyList {
 public:
  ~PropertyList();
  // The stored value (valid until the property changes), or fallback.
  const char16_t* GetProperty(const char16_t* name, const char16_t* fallback) const;
  std::int32_t GetPropertyInt(const char16_t* name, std::int32_t fallback) const;
  // A null value removes the property.
  HRESULT SetProperty(const char16_t* name, const char16_t* value);
  // Stores an option list (name=value items separated by ",", values
  // numbers, names or quoted texts) and sets each item as a property of its
  // own, after removing the items of the list's old value. E_FAIL at a
  // syntax fault, with the items before it applied.
  HRESULT SetOptionList(const char16_t* name, const char16_t* value);
  // The properties named "ORB..." as pairs "-ORB<rest of name>", value,
  // then two nulls; free with FreeArguments (the values stay the list's).
  HRESULT GetOrbArguments(std::int32_t* count, const char16_t*** arguments) const;
  static void FreeArguments(const char16_t** arguments);

 private:
  struct Entry {
    std::u16string name;
    std::u16string value;
  };
  Entry* Find(const char16_t* name) const;
  LinkedList<Entry*> entries_;
};

// Counters of a connection or listener, read and written between Enter and
// Leave. 6 and 9 messages sent, 7 and 8 received, 10 bytes received, 11 sent.
struct Statistics {
  void Enter() { lock.lock(); }
  void Leave() { lock.unlock(); }
  std::recursive_mutex lock;
  std::uint32_t counters[15] = {};
};

// Reference counting shared by the transport's objects (interlocked).
class RefCounted {
 public:
  virtual HRESULT QueryInterface(const kvp::GUID& id, void** out) {
    (void)id;
    if (out != nullptr) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  virtual std::uint32_t AddRef() { return ++refs_; }
  virtual std::uint32_t Release() {
    std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<std::uint32_t> refs_{0};
};

class MessageReader;

// One frame: the data blob's header, the 18-byte transport header and the
// typed body.
class Message final : public RefCounted {
 public:
  // Null when memory runs out; the caller adds the first reference.
  static Message* Create();

  std::uint32_t GetSize();
  // The blob's iterator over the whole frame, with a reference.
  SH_IMI_BLOB_ITER* GetBlobIterator();
  HRESULT Prepare(std::uint32_t initialSize);
  HRESULT Rewind();
  void DoingBlockWrite();
  bool IsBlockWrite();
  std::uint8_t* GetBlockPointer(std::uint32_t size);
  std::uint32_t Advance(std::uint32_t count);
  bool IsUnicode();
  HRESULT Reserve(std::uint32_t count);

  // Body writers: 0, or SMI_E_OUTOFMEMORY when the buffer cannot grow.
  HRESULT addByte(std::uint8_t v);
  HRESULT addBool(std::int32_t v);
  HRESULT addUShort(std::uint16_t v);
  HRESULT addShort(std::int16_t v);
  HRESULT addULong(std::uint32_t v);
  HRESULT addLong(std::int32_t v);
  HRESULT addFloat(float v);
  HRESULT addDouble(double v);
  HRESULT addChar(char16_t v);
  HRESULT addString(const char16_t* text);
  HRESULT addDecimal(const SHDEC& v);
  HRESULT addShBlob(const shBinary* v);
  HRESULT addDateTime(const SHTime& v);

  // more may be null.
  HRESULT GetFlags(std::int32_t* reply, std::int32_t* second, std::int32_t* more);
  HRESULT GetServiceId(std::uint8_t* id);
  HRESULT GetSequenceNumber(std::uint32_t* number);
  HRESULT GetTimeStamp(std::uint32_t* stamp);
  // A reader at the first body byte, with a reference.
  HRESULT GetReader(MessageReader** reader);

  // A sequence number of 0 draws the next of the process-wide sequence.
  HRESULT InitRequest(std::uint8_t serviceId, std::uint32_t sequence);
  HRESULT InitReply(std::uint8_t serviceId, std::int32_t second, std::uint32_t sequence, std::int32_t more);

 private:
  Message() = default;
  ~Message() override;
  HRESULT ParseIfDue();
  HRESULT Init(bool reply, std::uint8_t serviceId, std::int32_t second, std::uint32_t sequence, std::int32_t more);
  HRESULT Written(std::uint32_t position) { return position != 0 ? 0 : SMI_E_OUTOFMEMORY; }

  SH_IMI_BLOB* blob_ = nullptr;
  std::uint16_t headerLength_ = 0;
  bool headerValid_ = false;
  bool reply_ = false;
  bool second_ = false;
  bool more_ = false;
  std::uint8_t serviceId_ = 0;
  std::uint32_t sequence_ = 0;
  std::uint32_t timeStamp_ = 0;
};

// A read cursor over a message's body (used by one thread).
class MessageReader final : public RefCounted {
 public:
  MessageReader(Message* message, SH_IMI_BLOB_ITER* iter, std::uint32_t bodyStart)
      : message_(message), iter_(iter), bodyStart_(bodyStart) {}
  std::uint32_t GetSize() { return iter_->GetSize(); }
  HRESULT Rewind() { return iter_->MoveTo(bodyStart_); }
  std::uint32_t GetCurrentPosition() { return iter_->GetCurrentPosition(); }
  HRESULT GetByte(std::uint8_t* v) { return iter_->GetByte(v); }
  HRESULT GetBool(std::int32_t* v) { return iter_->GetBool(v); }
  HRESULT GetShort(std::int16_t* v) { return iter_->GetShort(v); }
  HRESULT GetUShort(std::uint16_t* v) { return iter_->GetUShort(v); }
  HRESULT GetLong(std::int32_t* v) { return iter_->GetLong(v); }
  HRESULT GetULong(std::uint32_t* v) { return iter_->GetULong(v); }
  HRESULT GetFloat(float* v) { return iter_->GetFloat(v); }
  HRESULT GetDouble(double* v) { return iter_->GetDouble(v); }
  HRESULT GetChar(char16_t* v) { return iter_->GetChar(v); }
  // A block of the shared heap (KvHeap_free), or null for a null text.
  HRESULT GetString(char16_t** v) { return iter_->GetString(nullptr, nullptr, v); }
  HRESULT GetDecimal(SHDEC* v) { return iter_->GetDecimal(v); }
  HRESULT GetShBlob(shBinary** v) { return iter_->GetShBlob(nullptr, nullptr, v); }
  HRESULT GetDateTime(SHTime* v) { return iter_->GetDateTime(v); }

 private:
  ~MessageReader() override { iter_->Release(); }
  Message* message_;
  SH_IMI_BLOB_ITER* iter_;
  std::uint32_t bodyStart_;
};

// Pending replies of a connection's synchronous requests. One thread waits
// at a time; nested requests of that thread stack their records.
class ReplyWaiter final : public RefCounted {
 public:
  HRESULT Expect(std::uint32_t sequence);
  // SMI_S_NOTAWAITED (the message is not kept) when nobody awaits sequence.
  HRESULT AddReply(std::uint32_t sequence, std::int32_t more, Message* message);
  // Blocks until the top record is the awaited one and holds a reply or was
  // cancelled; E_FAIL and null for a cancelled record without replies.
  HRESULT Wait(std::uint32_t sequence, Message** message);
  void CancelAll();

 private:
  ~ReplyWaiter() override;
  struct Queued {
    Message* message;
    std::int32_t more;
    Queued* next;
  };
  struct Pending {
    std::uint32_t sequence;
    bool cancelled;
    Queued* first;
    Queued* last;
  };
  std::mutex lock_;
  std::condition_variable changed_;
  GrowableArray<Pending> records_;
  std::int32_t recordCount_ = 0;
};

class Connection;
class Listener;

// The connect record handed to a driver.
#pragma pack(push, 1)
struct ConnectRecord {
  std::uint16_t size;  // 10
  const char16_t* location;
  const char16_t* application;
};
#pragma pack(pop)

class ConnectionSink {
 public:
  virtual Message* CreateMessage(std::uint32_t initialSize) = 0;
  virtual HRESULT MessageReceived(Message* message) = 0;
  virtual void ConnectionLost() = 0;

 protected:
  ~ConnectionSink() = default;
};

class ListenerSink {
 public:
  // 1 when the accepted link was taken.
  virtual std::int32_t ConnectionAccepted(class DriverConnection* driver) = 0;

 protected:
  ~ListenerSink() = default;
};

// One link of a driver. Failures are recorded on the transport connection
// (SetError / ReportError); the results are not read.
class DriverConnection : public RefCounted {
 public:
  virtual std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) = 0;
  virtual HRESULT Connect(const ConnectRecord* record) = 0;
  virtual HRESULT SetOwner(Connection* connection) = 0;
  virtual HRESULT Send(Message* message) = 0;
  virtual HRESULT SetSink(ConnectionSink* sink) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT WaitForDisconnect() = 0;
};

class DriverListener : public RefCounted {
 public:
  virtual std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) = 0;
  virtual HRESULT SetSink(ListenerSink* sink) = 0;
  virtual HRESULT Listen(const ConnectRecord* record) = 0;
  virtual HRESULT StopListening() = 0;
};

using ConnectionEntry = DriverConnection* (*)(Connection*);
using ListenerEntry = DriverListener* (*)(Listener*);

// What the transport calls on a service registered under an id.
class Service : public RefCounted {
 public:
  virtual HRESULT ProcessRequest(Connection* connection, Message* message) = 0;
  // clientSide is 1 when the connection has no listener.
  virtual void ConnectionLost(std::int32_t clientSide) = 0;
  virtual HRESULT Close(std::int32_t reason) = 0;
  virtual std::int32_t IsIdle(std::uint32_t timeout) = 0;
};

class ServiceFactory : public RefCounted {
 public:
  virtual HRESULT CreateServiceObject(Connection* connection, Service** service) = 0;
};

class ServiceManager;

// One end of a transport link.
class Connection final : public RefCounted, private ConnectionSink {
 public:
  HRESULT QueryInterface(const kvp::GUID& id, void** out) override;

  Statistics& GetStatistics() { return statistics_; }
  const char16_t* GetProperty(const char16_t* name, const char16_t* fallback);
  std::int32_t GetPropertyInt(const char16_t* name, std::int32_t fallback);
  HRESULT SetProperty(const char16_t* name, const char16_t* value);
  HRESULT SetOptionList(const char16_t* name, const char16_t* value);

  // Driver reports: kind 0 clears; 1 busy, 2 no server, 3 shutting down,
  // 4 partial send (argument: the server name where the message has one);
  // 5 two numbers of the driver's; other kinds are the driver's own.
  void ReportError(std::int32_t kind, std::initializer_list<ErrorArg> args = {});
  void SetError(HRESULT code, std::initializer_list<ErrorArg> args = {});
  HRESULT GetErrorCode();
  std::int32_t GetErrorNumber();
  std::u16string GetErrorText();

  std::uint32_t GetId() const { return id_; }
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  HRESULT CreateMessage(Message** message);
  HRESULT SendMessage(Message* message, bool synchronous);
  HRESULT WaitForReply(std::uint32_t sequence, Message** message);
  ReplyWaiter* GetWaiter() { return waiter_; }

  HRESULT Connect();
  HRESULT Disconnect();
  HRESULT WaitForDisconnect();
  HRESULT Close();
  HRESULT CloseServices(std::int32_t reason);

  HRESULT SetServiceObject(std::int32_t id, Service* service);
  Service* GetServiceObject(std::int32_t id);
  Listener* GetListener() const { return listener_; }

  // Server side: binds an accepted driver link.
  HRESULT Attach(DriverConnection* driver, Listener* listener);
  void StopAccepting();
  bool IsAccepting();
  bool IsClosed() const { return closed_; }

  // From the driver's receiving thread.
  HRESULT ProcessMessage(Message* message);
  void OnConnectionLost();
  HRESULT DeliverReply(Message* message, std::int32_t more);
  // Nonzero when the connection and every service agree it may be timed out.
  std::int32_t IsIdle(std::uint32_t timeout, std::uint32_t* remaining);

  ConnectionSink* Sink() { return this; }

 private:
  friend class ServiceManager;
  explicit Connection(ServiceManager* manager);
  ~Connection() override;
  Message* CreateMessage(std::uint32_t initialSize) override;
  HRESULT MessageReceived(Message* message) override { return ProcessMessage(message); }
  void ConnectionLost() override { OnConnectionLost(); }
  void Touch();

  std::recursive_mutex lock_;
  std::uint32_t id_;
  ServiceManager* manager_;
  DriverConnection* driver_ = nullptr;
  Listener* listener_ = nullptr;
  PropertyList properties_;
  Statistics statistics_;
  Error error_;
  GrowableArray<Service*> services_;
  ReplyWaiter* waiter_;
  bool accepting_ = true;
  bool closed_ = false;
  std::atomic<std::uint32_t> lastActivity_{0};
};

// Accepts links of a driver and makes a server connection for each.
class Listener final : public RefCounted, private ListenerSink {
 public:
  HRESULT SetProperty(const char16_t* name, const char16_t* value) { return properties_.SetProperty(name, value); }
  const char16_t* GetProperty(const char16_t* name, const char16_t* fallback) {
    return properties_.GetProperty(name, fallback);
  }
  Statistics& GetStatistics() { return statistics_; }
  void ReportError(std::int32_t kind, std::initializer_list<ErrorArg> args = {});
  void SetError(HRESULT code, std::initializer_list<ErrorArg> args = {});
  HRESULT GetErrorCode();
  std::u16string GetErrorText();

  // Binds the driver named by "__DriverName" and listens at "__Location" and
  // "__ApplicationName"; the error code. With an idle time-out (ms) a
  // watchdog closes the services of connections idle that long.
  HRESULT StartListening(std::uint32_t idleTimeout = 0);
  // 0 when not listening.
  HRESULT StopListening();
  // The accepted connection of that id with a reference, or E_FAIL.
  HRESULT FindConnection(std::uint32_t id, Connection** connection);
  // One pass of the watchdog: closes the services of every idle connection;
  // the milliseconds until the next pass (never below 10000).
  std::uint32_t CheckIdleConnections();
  bool WatchdogRunning();
  // Closes and releases every server connection.
  HRESULT CloseAllConnections();
  std::int32_t GetConnectionCount();

 private:
  friend class ServiceManager;
  explicit Listener(ServiceManager* manager) : manager_(manager) {}
  ~Listener() override;
  std::int32_t ConnectionAccepted(DriverConnection* driver) override;

  std::recursive_mutex lock_;
  ServiceManager* manager_;
  DriverListener* driver_ = nullptr;
  PropertyList properties_;
  Statistics statistics_;
  Error error_;
  LinkedList<Connection*> connections_;
  bool listening_ = false;
  std::uint32_t idleTimeout_ = 0;
  std::mutex watchdogLock_;
  std::condition_variable_any watchdogWake_;
  bool watchdogRunning_ = false;
  std::thread watchdog_;
};

// The process's transport: drivers by name, services by id, and the lists of
// listeners and connections.
class ServiceManager final : public RefCounted {
 public:
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  // SMI_S_DRIVERREPLACED when the name was registered before.
  HRESULT RegisterDriver(const char16_t* name, ConnectionEntry connection, ListenerEntry listener);
  HRESULT RegisterDriverLibrary(const char16_t* name, const char16_t* library);
  HRESULT RegisterService(std::int32_t id, ServiceFactory* factory);
  ServiceFactory* GetService(std::int32_t id);
  // A new connection with the caller's reference, one service object per
  // registered factory.
  HRESULT CreateConnection(Connection** connection);
  // The listener belongs to the manager's list; RemoveListener stops it,
  // closes its connections and lets it go.
  HRESULT CreateListener(Listener** listener);
  HRESULT RemoveListener(Listener* listener);
  std::uint32_t GetTime();
  HRESULT RemoveConnection(Connection* connection);
  HRESULT CreateDriverConnection(const char16_t* driver, Connection* connection, DriverConnection** out);
  HRESULT CreateDriverListener(const char16_t* driver, Listener* listener, DriverListener** out);

  // A manager of its own, not the process's (for tests); the caller releases it.
  static ServiceManager* CreateDetached();

 private:
  ServiceManager();
  ~ServiceManager() override;
  struct DriverEntry {
    std::u16string name;
    std::u16string library;
    bool hasLibrary;
    void* handle;
    ConnectionEntry connection;
    ListenerEntry listener;
  };
  HRESULT RegisterDriverEntry(const char16_t* name, const char16_t* library, ConnectionEntry connection,
                              ListenerEntry listener);
  DriverEntry* FindDriver(const char16_t* name);
  DriverEntry* Bind(const char16_t* name, bool wantListener);

  std::recursive_mutex lock_;
  GrowableArray<ServiceFactory*> services_;
  LinkedList<Listener*> listeners_;
  LinkedList<Connection*> connections_;
  LinkedList<DriverEntry*> drivers_;
  std::int32_t timeOffset_ = 0;
};

}  // namespace kvvm::smi

// The process's service manager (no reference for the caller); 0.
extern "C" KVVM_API kvp::HRESULT smi_get_service_manager(kvvm::smi::ServiceManager** manager);

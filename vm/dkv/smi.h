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
#include <type_traits>
#include <utility>

#include "base/blob/kvblob.h"
#include "platform/com/com.h"
#include "vm/dkv/smicontainers.h"
#include "vm/export.h"

class OB_LOCAL_SESSION;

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
// A request for a service id under which the connection has no service.
inline constexpr HRESULT SMI_E_NOSERVICE = static_cast<HRESULT>(0x80042018u);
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

// One argument of an error message or trace line: a text (for "%s"), a
// number, or an object's address (its full width in "%X"). Two words, so
// that a trace call with tracing off stores little before its class test:
// the text's address or the number in one, whether it is a text in the other.
struct ErrorArg {
  ErrorArg(const char16_t* t) : value(reinterpret_cast<std::uintptr_t>(t != nullptr ? t : u"")), isText(true) {}
  ErrorArg(std::uint32_t n) : value(n) {}
  ErrorArg(std::int32_t n) : value(static_cast<std::uint32_t>(n)) {}
  ErrorArg(const void* p) : value(reinterpret_cast<std::uintptr_t>(p)) {}
  // The text; null for a number.
  const char16_t* text() const { return isText ? reinterpret_cast<const char16_t*>(value) : nullptr; }
  // The number's low 32 bits, and its full width; 0 for a text.
  std::uint32_t number() const { return isText ? 0 : static_cast<std::uint32_t>(value); }
  std::uint64_t wide() const { return isText ? 0 : value; }

  std::uint64_t value = 0;
  bool isText = false;
};

// An object's error record: the last failure, its message and number.
class Trace;

// An object's error record: the last failure, its message and number, and
// for a script's run-time error its line and the names of its object,
// script and routine.
class Error {
 public:
  void Clear() {
    code_ = 0;
    number_ = 0;
    text_.clear();
    line_ = 0;
    for (std::u16string& n : names_) n.clear();
  }
  // The message is the run-time message of the code around its detail
  // message, both filled from args.
  void Set(HRESULT code, std::initializer_list<ErrorArg> args = {}) { Set(code, args.begin(), args.size()); }
  void Set(HRESULT code, const ErrorArg* args, std::size_t count);
  HRESULT Code() const { return code_; }
  std::int32_t Number() const { return number_; }
  // Empty when there is no error.
  const std::u16string& Text() const { return text_; }
  // Error information that came from elsewhere, taken as it stands.
  void SetInfo(HRESULT code, std::int32_t number, std::u16string text, std::uint16_t line = 0,
               std::u16string object = {}, std::u16string script = {}, std::u16string routine = {}) {
    code_ = code;
    number_ = number;
    text_ = std::move(text);
    line_ = line;
    names_[0] = std::move(object);
    names_[1] = std::move(script);
    names_[2] = std::move(routine);
  }
  std::uint16_t Line() const { return line_; }
  // 0 object, 1 script, 2 routine.
  const std::u16string& Name(int which) const { return names_[which]; }

 private:
  HRESULT code_ = 0;
  std::int32_t number_ = 0;
  std::u16string text_;
  std::uint16_t line_ = 0;
  std::u16string names_[3];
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
  // One "SmiProperties" line per property; a password is shown empty.
  void Dump(Trace* trace) const;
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

// Reference counting shared by the transport's objects (interlocked). An
// object with a trace writes its counts under the class "RefCount".
class RefCounted : public kvp::IUnknown {
 public:
  HRESULT QueryInterface(const kvp::GUID& id, void** out) override {
    (void)id;
    if (out != nullptr) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override {
    const std::uint32_t count = ++refs_;
    CountChanged(true, count);
    return count;
  }
  std::uint32_t Release() override {
    // The line is written while this call still holds its reference: once
    // the count has dropped, another thread's release may delete the object.
    CountChanged(false, refs_.load() - 1);
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  // Writes the count line of an object with a trace; nothing by default.
  virtual void CountChanged(bool added, std::uint32_t count) {
    (void)added;
    (void)count;
  }
  // A hold of the object's own while it works (not a count of the trace's):
  // the object outlives a call that lets go of its last outside reference.
  void Hold() { ++refs_; }
  void Drop() {
    if (--refs_ == 0) delete this;
  }

 private:
  std::atomic<std::uint32_t> refs_{0};
};

// Trace classes, switched on by name in the options text.
inline constexpr std::uint32_t TRACE_MEMORY = 0x2;
inline constexpr std::uint32_t TRACE_CONNECTION = 0x4;
inline constexpr std::uint32_t TRACE_OBJECTLIFE = 0x8;
inline constexpr std::uint32_t TRACE_OBJECTCALLS = 0x10;
inline constexpr std::uint32_t TRACE_REFCOUNT = 0x20;
inline constexpr std::uint32_t TRACE_SMICALLS = 0x40;
inline constexpr std::uint32_t TRACE_PROPERTIES = 0x80;
inline constexpr std::uint32_t TRACE_DUMPARGS = 0x100;
inline constexpr std::uint32_t TRACE_SENDCOUNT = 0x400;
inline constexpr std::uint32_t TRACE_RECVCOUNT = 0x800;
inline constexpr std::uint32_t TRACE_SENDDATA = 0x1000;
inline constexpr std::uint32_t TRACE_RECVDATA = 0x2000;
inline constexpr std::uint32_t TRACE_DRIVERERRORS = 0x4000;
inline constexpr std::uint32_t TRACE_EXTENDEDERRORS = 0x8000;
inline constexpr std::uint32_t TRACE_CONSOLE = 0x10000;
inline constexpr std::uint32_t TRACE_WEBKV = 0x80000;
inline constexpr std::uint32_t TRACE_ANY = 0xFFFFFFFFu;  // error lines: on when any class is

// The diagnostic trace of the transport and the layers above it: lines of
// the library's string table or formats of the caller's, hex dumps, written
// to the debug console ("Console") and to a log file ("Log"), two spaces per
// indentation level first. With tracing off each call costs one bit test.
class Trace final : public RefCounted {
 public:
  // Null when memory runs out; the caller adds the first reference.
  static Trace* Create();

  // Replaces the options: items name=value separated by ","; class names
  // take a number (nonzero adds the class), "Log" and "ActivityLog" a quoted
  // file name, unknown names a number. The files are made afresh. E_FAIL at
  // a syntax fault, with the items before it applied.
  HRESULT SetOptions(const char16_t* text);
  const char16_t* GetOptions();
  bool IsEnabled(std::uint32_t classes) const { return (classes_.load(std::memory_order_relaxed) & classes) != 0; }
  // A line of the caller's format (511 units at most). The class test is
  // made here, before anything of the line is made.
  void TraceText(std::uint32_t classes, const char16_t* format, std::initializer_list<ErrorArg> args = {}) {
    if (IsEnabled(classes)) TraceText(classes, format, args.begin(), args.size());
  }
  void TraceText(std::uint32_t classes, const char16_t* format, const ErrorArg* args, std::size_t count);
  // A line of the string table's message id.
  void TraceMessage(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args = {}) {
    if (IsEnabled(classes)) WriteMessage(id, args);
  }
  // The same with the arguments as they stand: with tracing off nothing of
  // them is stored, where a braced list is built before the class test.
  template <class... Args>
    requires(sizeof...(Args) > 0 && (std::is_constructible_v<ErrorArg, const Args&> && ...))
  void TraceMessage(std::uint32_t classes, std::uint32_t id, const Args&... args) {
    if (IsEnabled(classes)) WriteMessage(id, {ErrorArg(args)...});
  }
  void HexDump(std::uint32_t classes, const void* data, std::uint32_t size);
  void Indent(std::uint32_t classes);
  void Outdent(std::uint32_t classes);
  // The "RefCount" line of an object's new count.
  void CountLine(const char16_t* name, const void* object, bool added, std::uint32_t count);

 private:
  Trace() = default;
  void CountChanged(bool added, std::uint32_t count) override;
  void WriteMessage(std::uint32_t id, std::initializer_list<ErrorArg> args);
  ~Trace() override;
  void CloseFiles();
  void Write(std::u16string_view text);
  void WriteIndentation();

  std::recursive_mutex lock_;
  std::atomic<std::uint32_t> classes_{0};
  std::atomic<std::int32_t> indentation_{0};
  std::u16string options_;
  std::u16string logName_;
  std::u16string activityName_;
  std::int32_t log_ = -1;
  std::int32_t activity_ = -1;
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
  // Room for size bytes at the position, not cleared: the caller writes
  // them, and Advance takes what was written into the length.
  std::uint8_t* WriteRoom(std::uint32_t size);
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
  MessageReader(Message*, SH_IMI_BLOB_ITER* iter, std::uint32_t bodyStart) : iter_(iter), bodyStart_(bodyStart) {}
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
  // A block of the shared heap (KvHeap_free), or null for a null text. A
  // text sent without its terminator is refused (0x80042803), not cut.
  HRESULT GetString(char16_t** v) { return iter_->GetTerminatedString(nullptr, nullptr, v); }
  HRESULT GetDecimal(SHDEC* v) { return iter_->GetDecimal(v); }
  HRESULT GetShBlob(shBinary** v) { return iter_->GetShBlob(nullptr, nullptr, v); }
  HRESULT GetDateTime(SHTime* v) { return iter_->GetDateTime(v); }

 private:
  ~MessageReader() override { iter_->Release(); }
  SH_IMI_BLOB_ITER* iter_;
  std::uint32_t bodyStart_;
};

// Where a connection's replies go and its synchronous callers wait. A
// session binds a waiter of its own in place of the transport's.
class Waiter : public RefCounted {
 public:
  virtual HRESULT Expect(std::uint32_t sequence) = 0;
  virtual HRESULT AddReply(std::uint32_t sequence, std::int32_t more, Message* message) = 0;
  virtual HRESULT Wait(std::uint32_t sequence, Message** message) = 0;
  virtual void CancelAll() = 0;
};

// Pending replies of a connection's synchronous requests. One thread waits
// at a time; nested requests of that thread stack their records.
class ReplyWaiter final : public Waiter {
 public:
  HRESULT Expect(std::uint32_t sequence) override;
  // SMI_S_NOTAWAITED (the message is not kept) when nobody awaits sequence.
  HRESULT AddReply(std::uint32_t sequence, std::int32_t more, Message* message) override;
  // Blocks until the top record is the awaited one and holds a reply or was
  // cancelled; E_FAIL and null for a cancelled record without replies.
  HRESULT Wait(std::uint32_t sequence, Message** message) override;
  void CancelAll() override;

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
  // requestId: the identifier of the request that asks for it, or null.
  virtual HRESULT Close(const char16_t* requestId) = 0;
  virtual std::int32_t IsIdle(std::uint32_t timeout) = 0;
  // The connection's new trace.
  virtual void SetTrace(Trace* trace) { (void)trace; }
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

  // No reference added.
  Trace* GetTrace() { return trace_; }
  // Keeps the trace and gives it to every service object.
  HRESULT SetTrace(Trace* trace);
  HRESULT SetTraceOptions(const char16_t* text);
  const char16_t* GetTraceOptions();
  Statistics& GetStatistics() { return statistics_; }
  const char16_t* GetProperty(const char16_t* name, const char16_t* fallback);
  std::int32_t GetPropertyInt(const char16_t* name, std::int32_t fallback);
  HRESULT SetProperty(const char16_t* name, const char16_t* value);
  HRESULT SetOptionList(const char16_t* name, const char16_t* value);
  // From now on the error record, property list and trace are the owner's
  // (the connection object above), and the context value is kept.
  HRESULT ShareState(std::uintptr_t context, Error* error, PropertyList* properties, Trace* trace);
  std::uintptr_t GetContext() { return context_; }
  // Error information that came from elsewhere (a peer's error reply).
  void SetErrorInfo(const Error& error);
  void GetErrorInfo(Error* error);
  // Objects kept for the connection's life, one reference each.
  HRESULT AddChild(kvp::IUnknown* child);
  HRESULT RemoveChild(kvp::IUnknown* child);
  HRESULT RemoveAllChildren();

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
  // Keeps the new waiter with a reference.
  HRESULT SetWaiter(Waiter* waiter);
  // No reference added.
  Waiter* GetWaiter() { return waiter_; }

  HRESULT Connect();
  HRESULT Disconnect();
  HRESULT WaitForDisconnect();
  HRESULT Close();
  HRESULT CloseServices(const char16_t* requestId);

  HRESULT SetServiceObject(std::int32_t id, Service* service);
  // No reference added: for the connection's own thread only, which its
  // close does not race with.
  Service* GetServiceObject(std::int32_t id);
  // The service of the id with a reference added for the caller, or null:
  // for a thread that another thread's Close may race with.
  Service* HeldServiceObject(std::int32_t id);
  // No reference added: the connection holds one while it lives.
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
  // The number of service slots, read under the lock.
  std::int32_t ServiceSlotCount();
  // Ends the driver's link; the loss of the peer keeps the error record.
  HRESULT EndLink(bool clearError);
  friend class ServiceManager;
  explicit Connection(ServiceManager* manager);
  ~Connection() override;
  void CountChanged(bool added, std::uint32_t count) override;
  Message* CreateMessage(std::uint32_t initialSize) override;
  HRESULT MessageReceived(Message* message) override { return ProcessMessage(message); }
  void ConnectionLost() override { OnConnectionLost(); }
  void Touch();
  void TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args);

  std::recursive_mutex lock_;
  // Disconnect calls under way (the lock guards the count).
  std::condition_variable_any disconnected_;
  std::int32_t disconnecting_ = 0;
  std::uint32_t id_;
  ServiceManager* manager_;
  DriverConnection* driver_ = nullptr;
  Listener* listener_ = nullptr;
  PropertyList ownProperties_;
  Error ownError_;
  PropertyList* properties_ = &ownProperties_;
  Error* error_ = &ownError_;
  Trace* trace_ = nullptr;
  std::uintptr_t context_ = 0;
  LinkedList<kvp::IUnknown*> children_;
  Statistics statistics_;
  GrowableArray<Service*> services_;
  Waiter* waiter_;
  bool accepting_ = true;
  bool closed_ = false;
  std::atomic<std::uint32_t> lastActivity_{0};
};

// Accepts links of a driver and makes a server connection for each.
class Listener final : public RefCounted, private ListenerSink {
 public:
  Trace* GetTrace() { return trace_; }
  HRESULT SetTraceOptions(const char16_t* text);
  const char16_t* GetTraceOptions();
  std::uint32_t GetId() const { return id_; }
  std::uintptr_t GetUserData();
  void SetUserData(std::uintptr_t value);
  // Walks the accepted connections without references; the listener's lock
  // is held while the cursor lives.
  class Cursor {
   public:
    explicit Cursor(Listener* listener);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    Connection* First();
    Connection* Next();

   private:
    Listener* listener_;
    ListCursor<Connection*> cursor_;
  };
  HRESULT SetProperty(const char16_t* name, const char16_t* value) { return properties_.SetProperty(name, value); }
  HRESULT SetOptionList(const char16_t* name, const char16_t* value) { return properties_.SetOptionList(name, value); }
  const char16_t* GetProperty(const char16_t* name, const char16_t* fallback) {
    return properties_.GetProperty(name, fallback);
  }
  std::int32_t GetPropertyInt(const char16_t* name, std::int32_t fallback) {
    return properties_.GetPropertyInt(name, fallback);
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
  // Lets an ended connection go from the list (and its reference with it).
  HRESULT RemoveConnection(Connection* connection);
  // A new session of the object manager (its thread started), with one
  // reference for the caller.
  HRESULT CreateSession(OB_LOCAL_SESSION** session);
  // One pass of the watchdog: closes the services of every idle connection;
  // the milliseconds until the next pass (never below 10000).
  std::uint32_t CheckIdleConnections();
  bool WatchdogRunning();
  // Closes and releases every server connection.
  HRESULT CloseAllConnections();
  std::int32_t GetConnectionCount();

 private:
  friend class ServiceManager;
  explicit Listener(ServiceManager* manager);
  ~Listener() override;
  void CountChanged(bool added, std::uint32_t count) override;
  std::int32_t ConnectionAccepted(DriverConnection* driver) override;
  void TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args);

  std::recursive_mutex lock_;
  std::uint32_t id_;
  ServiceManager* manager_;
  Trace* trace_ = nullptr;
  std::uintptr_t userData_ = 0;
  std::uint32_t opened_ = 0;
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

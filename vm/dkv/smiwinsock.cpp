// The "Winsock" driver of the transport: the base library's TCP transport,
// whose connections and listeners speak the older interfaces of
// base/winsock/dkv.h, bound to transport connections and listeners.
//
// Each link keeps a small relay object that the base library holds as the
// link's context and message handler; the relay reaches the link only while
// the link lives, so the base library's late calls after a disconnect are
// dropped. A link that lets go of its sink waits until no call of the
// receiving thread is still in its sink.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/winsock/winsock.h"
#include "vm/dkv/smi.h"
#include "vm/dkv/smiinternal.h"

namespace kvvm::smi {
namespace {

using namespace detail;

// The base library's connection parameters of a connect record.
DKV_ConnectionParams params_of(const ConnectRecord* record) {
  return DKV_ConnectionParams{0, record != nullptr ? record->location : nullptr,
                              record != nullptr ? record->application : nullptr};
}

// The trace object the base library writes its lines to: the transport
// trace of the link's owner.
class TraceRelay final : public DKV_Trace {
 public:
  explicit TraceRelay(Trace* trace) : trace_(trace) {
    if (trace_ != nullptr) trace_->AddRef();
  }
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void WriteV(std::int32_t traceClass, const char16_t* format, va_list args) override {
    if (trace_ == nullptr || format == nullptr || !trace_->IsEnabled(static_cast<std::uint32_t>(traceClass))) return;
    // Takes the arguments that the format's conversions name.
    std::vector<ErrorArg> taken;
    for (const char16_t* p = format; *p != 0; ++p) {
      if (*p != u'%') continue;
      if (p[1] == u'%') {
        ++p;
        continue;
      }
      bool isLong = false;
      ++p;
      while (*p != 0 && (*p == u'0' || *p == u'-' || *p == u'#' || *p == u'.' || (*p >= u'1' && *p <= u'9'))) ++p;
      while (*p == u'l' || *p == u'h') isLong |= *p++ == u'l';
      if (*p == 0) break;
      if (*p == u's')
        taken.emplace_back(va_arg(args, const char16_t*));
      else if (isLong)
        taken.emplace_back(static_cast<std::uint32_t>(va_arg(args, unsigned long)));
      else
        taken.emplace_back(static_cast<std::uint32_t>(va_arg(args, unsigned int)));
    }
    trace_->TraceText(static_cast<std::uint32_t>(traceClass), format, taken.data(), taken.size());
  }

 private:
  ~TraceRelay() {
    if (trace_ != nullptr) trace_->Release();
  }
  std::atomic<std::uint32_t> refs_{1};
  Trace* trace_;
};

// What a link or listener does for the relay.
class RelayTarget {
 public:
  virtual const char16_t* Setting(const char16_t* name) = 0;
  virtual Trace* TraceOf() = 0;
  virtual void Report(std::int32_t error, const char16_t* text, std::int32_t number) = 0;
  virtual DKV_MessageBuffer* CreateBuffer(std::uint32_t length) = 0;
  virtual std::int32_t Deliver(DKV_MessageBuffer* message) = 0;
  virtual void Closed() = 0;

 protected:
  ~RelayTarget() = default;
};

// The context and message handler the base library holds.
class Relay final : public DKV_TransportContext, public DKV_MessageHandler {
 public:
  explicit Relay(RelayTarget* target) : target_(target) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Detaches and lets the relay go (the base library may still hold it).
  static void End(Relay* relay) {
    if (relay == nullptr) return;
    relay->Detach();
    relay->Release();
  }

  // The target goes: no further call reaches it once this returns, unless
  // it is made on the calling thread.
  void Detach() {
    std::unique_lock<std::mutex> hold(lock_);
    target_ = nullptr;
    const std::thread::id self = std::this_thread::get_id();
    changed_.wait(hold, [&] {
      for (const std::thread::id& t : busy_)
        if (t != self) return false;
      return true;
    });
  }

  const char16_t* GetSetting(const char16_t* name) override {
    setting_.clear();
    bool found = false;
    Call([&](RelayTarget* t) {
      if (const char16_t* v = t->Setting(name)) {
        setting_ = v;
        found = true;
      }
    });
    return found ? setting_.c_str() : nullptr;
  }
  DKV_Trace* GetTrace() override {
    Trace* trace = nullptr;
    Call([&](RelayTarget* t) { trace = t->TraceOf(); });
    return trace != nullptr ? new (std::nothrow) TraceRelay(trace) : nullptr;
  }
  void ReportError(std::int32_t error, const char16_t* text, std::int32_t number, std::int32_t) override {
    Call([&](RelayTarget* t) { t->Report(error, text, number); });
  }
  DKV_MessageBuffer* CreateMessageBuffer(std::uint32_t length) override {
    DKV_MessageBuffer* buffer = nullptr;
    Call([&](RelayTarget* t) { buffer = t->CreateBuffer(length); });
    return buffer;
  }
  std::int32_t Deliver(DKV_MessageBuffer* message) override {
    std::int32_t answer = 0;
    Call([&](RelayTarget* t) { answer = t->Deliver(message); });
    return answer;
  }
  void Closed() override {
    Call([&](RelayTarget* t) { t->Closed(); });
  }

 private:
  ~Relay() = default;

  template <class F>
  void Call(F f) {
    RelayTarget* target;
    {
      std::lock_guard<std::mutex> hold(lock_);
      target = target_;
      if (target == nullptr) return;
      busy_.push_back(std::this_thread::get_id());
    }
    f(target);
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = busy_.begin(); it != busy_.end(); ++it)
      if (*it == std::this_thread::get_id()) {
        busy_.erase(it);
        break;
      }
    changed_.notify_all();
  }

  std::atomic<std::uint32_t> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  RelayTarget* target_;
  std::vector<std::thread::id> busy_;  // threads inside a call of the target
  std::u16string setting_;
};

// A transport message as the base library's buffer: the whole frame is the
// body it carries.
class FrameBuffer final : public DKV_MessageBuffer {
 public:
  FrameBuffer(Message* message, std::uint32_t expected) : message_(message), expected_(expected) {
    message_->AddRef();
  }
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  Message* message() { return message_; }

  std::uint32_t GetLength() override { return message_->GetSize(); }
  DKV_BodyReader* GetBodyReader() override {
    SH_IMI_BLOB_ITER* it = message_->GetBlobIterator();
    // From the blob's own header on: the whole frame.
    if (it == nullptr) return nullptr;
    return new (std::nothrow) Reader(it);
  }
  void BeginWrite() override {
    message_->DoingBlockWrite();
    written_ = 0;
  }
  // The body is read into room that is not cleared first; only the bytes
  // received (Commit) are taken into the length.
  std::uint8_t* WritePosition() override { return message_->WriteRoom(expected_ - written_); }
  void Commit(std::uint32_t n) override {
    message_->Advance(n);
    written_ += n;
  }

 private:
  // Reads the frame's bytes from the iterator's first byte on; the
  // iterator stays where it is (it cannot move onto the end).
  class Reader final : public DKV_BodyReader {
   public:
    explicit Reader(SH_IMI_BLOB_ITER* it) : it_(it), data_(it->GetBlockPointer()), size_(it->GetSize()) {}
    std::uint32_t Remaining() override { return size_ - offset_; }
    const std::uint8_t* Data() override { return data_ + offset_; }
    void Consume(std::uint32_t n) override { offset_ += n < Remaining() ? n : Remaining(); }
    void Release() override {
      it_->Release();
      delete this;
    }

   private:
    ~Reader() = default;
    SH_IMI_BLOB_ITER* it_;
    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t offset_ = 0;
  };

  ~FrameBuffer() { message_->Release(); }
  std::atomic<std::uint32_t> refs_{1};
  Message* message_;
  std::uint32_t expected_;
  std::uint32_t written_ = 0;
};

// Records a report of the base library on a transport object: a refused
// connect is "no server" (with the service name), the rest are the driver's
// own numbers, whose formats the driver gives.
template <class Owner>
void report_to(Owner* owner, std::int32_t error, const char16_t* text, std::int32_t number) {
  if (owner == nullptr) return;
  const ErrorArg argument = text != nullptr ? ErrorArg(text) : ErrorArg(number);
  if (error == kvshared::winsock::kErrRefused) {
    owner->ReportError(2, {argument});
  } else {
    // Kinds 0-5 are the transport's own; every number of the base
    // library lies above them.
    owner->ReportError(error < 6 ? 6 : error, {argument});
  }
}

std::int32_t error_format(std::int32_t kind, char16_t* buffer, std::int32_t capacity) {
  // The texts are those of the base library's numbers (this library's table).
  std::u16string text;
  if (!message_text(kvshared::winsock::kTextBase + static_cast<std::uint32_t>(kind), text)) return 0;
  const std::size_t n = text.size() < static_cast<std::size_t>(capacity) ? text.size() : static_cast<std::size_t>(capacity);
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n < static_cast<std::size_t>(capacity) ? n : capacity - 1] = 0;
  return 1;
}

class WinsockLink final : public DriverConnection, private RelayTarget {
 public:
  // Around an accepted connection of the base library, or a new one.
  explicit WinsockLink(DKV_Connection* accepted) : relay_(new (std::nothrow) Relay(this)), link_(accepted) {
    if (link_ != nullptr) {
      link_->AddRef();
      if (relay_ != nullptr) {
        link_->SetContext(relay_);
        link_->SetMessageHandler(relay_);
      }
    } else if (relay_ != nullptr) {
      link_ = GetConnection_Winsock(relay_);
      if (link_ != nullptr) link_->SetMessageHandler(relay_);
    }
  }
  bool usable() const { return relay_ != nullptr && link_ != nullptr; }

  std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) override {
    return error_format(kind, buffer, capacity);
  }
  HRESULT SetOwner(Connection* connection) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      owner_ = connection;
    }
    // Again, so that the base library takes the owner's trace.
    link_->SetContext(relay_);
    return 0;
  }
  HRESULT SetSink(ConnectionSink* sink) override {
    std::lock_guard<std::mutex> hold(lock_);
    sink_ = sink;
    return 0;
  }
  HRESULT Connect(const ConnectRecord* record) override {
    const DKV_ConnectionParams params = params_of(record);
    return link_->Connect(&params) == 0 ? 0 : SMI_E_NOSERVER;
  }
  HRESULT Send(Message* message) override {
    auto* buffer = new (std::nothrow) FrameBuffer(message, 0);
    if (buffer == nullptr) {
      Report(kvshared::winsock::kErrOutOfMemory, u"message", 0);
      return SMI_E_OUTOFMEMORY;
    }
    const std::uint32_t size = message->GetSize();
    const std::uint16_t rc = link_->Send(buffer);
    buffer->Release();
    if (Connection* c = owner(); c != nullptr && rc == 0) {
      Statistics& st = c->GetStatistics();
      st.Enter();
      ++st.counters[6];
      ++st.counters[9];
      st.counters[11] += size;
      st.Leave();
    }
    return rc == 0 ? 0 : SMI_E_COMMS;
  }
  HRESULT Disconnect() override {
    link_->Disconnect();
    link_->WaitForClose();
    // The owner lets go of this link: nothing reaches it any more.
    relay_->Detach();
    std::lock_guard<std::mutex> hold(lock_);
    sink_ = nullptr;
    owner_ = nullptr;
    return 0;
  }
  HRESULT WaitForDisconnect() override {
    link_->WaitForClose();
    return 0;
  }

 private:
  ~WinsockLink() override {
    Relay::End(relay_);
    if (link_ != nullptr) {
      link_->Disconnect();
      link_->Release();
    }
  }

  Connection* owner() {
    std::lock_guard<std::mutex> hold(lock_);
    return owner_;
  }
  ConnectionSink* sink() {
    std::lock_guard<std::mutex> hold(lock_);
    return sink_;
  }

  const char16_t* Setting(const char16_t* name) override {
    Connection* c = owner();
    return c != nullptr ? c->GetProperty(name, nullptr) : nullptr;
  }
  Trace* TraceOf() override {
    Connection* c = owner();
    return c != nullptr ? c->GetTrace() : nullptr;
  }
  void Report(std::int32_t error, const char16_t* text, std::int32_t number) override {
    report_to(owner(), error, text, number);
  }
  DKV_MessageBuffer* CreateBuffer(std::uint32_t length) override {
    ConnectionSink* s = sink();
    Message* m = s != nullptr ? s->CreateMessage(length) : nullptr;
    if (m == nullptr) return nullptr;
    auto* buffer = new (std::nothrow) FrameBuffer(m, length);
    m->Release();
    return buffer;
  }
  std::int32_t Deliver(DKV_MessageBuffer* message) override {
    ConnectionSink* s = sink();
    if (s == nullptr) return 0;
    Connection* c = owner();
    if (c != nullptr) {
      Statistics& st = c->GetStatistics();
      st.Enter();
      ++st.counters[7];
      ++st.counters[8];
      st.counters[10] += message->GetLength();
      st.Leave();
    }
    return s->MessageReceived(static_cast<FrameBuffer*>(message)->message());
  }
  void Closed() override {
    if (ConnectionSink* s = sink()) s->ConnectionLost();
  }

  std::mutex lock_;
  Relay* relay_;
  DKV_Connection* link_;
  Connection* owner_ = nullptr;
  ConnectionSink* sink_ = nullptr;
};

class WinsockListener final : public DriverListener, private RelayTarget, private DKV_ConnectionHandler {
 public:
  explicit WinsockListener(Listener* owner) : owner_(owner), relay_(new (std::nothrow) Relay(this)) {
    if (relay_ != nullptr) listener_ = GetListener_Winsock(relay_);
    if (listener_ != nullptr) listener_->SetConnectionHandler(this);
  }
  bool usable() const { return relay_ != nullptr && listener_ != nullptr; }

  std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) override {
    return error_format(kind, buffer, capacity);
  }
  HRESULT SetSink(ListenerSink* sink) override {
    std::lock_guard<std::mutex> hold(lock_);
    sink_ = sink;
    return 0;
  }
  HRESULT Listen(const ConnectRecord* record) override {
    const DKV_ConnectionParams params = params_of(record);
    return listener_->Listen(&params) == 0 ? 0 : SMI_E_COMMS;
  }
  HRESULT StopListening() override {
    listener_->Stop();
    return 0;
  }

 private:
  ~WinsockListener() override {
    if (listener_ != nullptr) {
      listener_->Stop();
      listener_->Release();
    }
    Relay::End(relay_);
  }

  std::int32_t Accept(DKV_Connection* connection) override {
    ListenerSink* sink;
    {
      std::lock_guard<std::mutex> hold(lock_);
      sink = sink_;
    }
    if (sink == nullptr) return 0;
    auto* link = new (std::nothrow) WinsockLink(connection);
    if (link == nullptr) return 0;
    link->AddRef();
    const std::int32_t taken = link->usable() ? sink->ConnectionAccepted(link) : 0;
    link->Release();
    return taken;
  }

  const char16_t* Setting(const char16_t* name) override { return owner_->GetProperty(name, nullptr); }
  Trace* TraceOf() override { return owner_->GetTrace(); }
  void Report(std::int32_t error, const char16_t* text, std::int32_t number) override {
    report_to(owner_, error, text, number);
  }
  DKV_MessageBuffer* CreateBuffer(std::uint32_t) override { return nullptr; }
  std::int32_t Deliver(DKV_MessageBuffer*) override { return 0; }
  void Closed() override {}

  std::mutex lock_;
  Listener* owner_;
  Relay* relay_;
  DKV_Listener* listener_ = nullptr;
  ListenerSink* sink_ = nullptr;
};

}  // namespace

DriverConnection* detail::winsock_connection(Connection*) {
  auto* link = new (std::nothrow) WinsockLink(nullptr);
  if (link == nullptr) return nullptr;
  link->AddRef();
  if (!link->usable()) {
    link->Release();
    return nullptr;
  }
  return link;
}

DriverListener* detail::winsock_listener(Listener* listener) {
  auto* driver = new (std::nothrow) WinsockListener(listener);
  if (driver == nullptr) return nullptr;
  driver->AddRef();
  if (!driver->usable()) {
    driver->Release();
    return nullptr;
  }
  return driver;
}

}  // namespace kvvm::smi

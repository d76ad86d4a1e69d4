/*
 * Plays the other side of the transport's interfaces in memory, so that a test can drive a
 * connection and then look at what it did. A Context supplies settings and a Trace, a Message
 * carries a body in either direction, a Handler receives what the connection delivers, and an
 * Acceptor gives each connection it takes a Handler. Calls arriving from transport threads are
 * recorded under a mutex, while the test's thread reads copies or blocks in a bounded wait on the
 * same mutex. Except for the Acceptor, the objects start with one reference owned by their creator
 * and delete themselves when the last is released.
 */
#pragma once
// Stand-ins for the distributed-object layer's objects, for the transport's
// tests and benchmark: a transport context with settings and recorders of
// traces and errors, message buffers, a recording message handler and a
// connection handler that keeps what it accepts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/printf/wformat.h"
#include "base/winsock/dkv.h"

namespace dkv_test {

// Reference counting shared by the doubles; they live on the heap.
template <class Base>
class Counted : public Base {
 public:
  // No interface is ever found, so a double is usable only through the pointer type it was passed
  // as; out is still nulled so that the caller holds no stale pointer.
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The new count is kept in a local because refs_ no longer exists after the delete.
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  std::uint32_t refs() const { return refs_.load(); }

 protected:
  // Virtual, so that the delete in Release destroys the whole derived object.
  virtual ~Counted() = default;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// Waits, a bounded time, until ready() holds; ready is checked under lock.
template <class Ready>
bool wait_until(std::mutex& lock, std::condition_variable& cv, Ready ready, int seconds = 10) {
  // The predicate runs with this mutex held, so it must read the fields directly: calling a
  // locking accessor such as errors() or bodies() from it would lock the same mutex twice. On a
  // timeout the result is the predicate's last value.
  std::unique_lock<std::mutex> g(lock);
  return cv.wait_for(g, std::chrono::seconds(seconds), ready);
}

class Trace final : public Counted<DKV_Trace> {
 public:
  // Trace classes recorded; others are dropped at once.
  explicit Trace(bool record_refs = true, bool record_protocol = true)
      : record_refs_(record_refs), record_protocol_(record_protocol) {}
  void WriteV(std::int32_t traceClass, const char16_t* format, va_list args) override {
    // Class 32 is governed by record_refs_ and every other class by record_protocol_, so with
    // (false, true) a class 64 line is kept and a class 32 line is dropped before the cost of
    // formatting it.
    if ((traceClass == 32 && !record_refs_) || (traceClass != 32 && !record_protocol_)) return;
    std::u16string line;
    kvshared::format::vformat(line, format, args);
    // Formatting is finished by now, so writing threads hold the lock only for the append.
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back({traceClass, line});
  }
  struct Line {
    std::int32_t trace_class;
    std::u16string text;
  };
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  // Lines that begin with prefix.
  std::size_t count(std::u16string_view prefix) {
    std::lock_guard<std::mutex> g(lock_);
    std::size_t n = 0;
    // An empty prefix matches every line and so gives the total.
    for (const auto& l : lines_) n += l.text.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

 private:
  bool record_refs_, record_protocol_;
  std::mutex lock_;
  std::vector<Line> lines_;
};

struct ErrorReport {
  std::int32_t error;
  std::u16string text;  // the argument when it was a text
  bool has_text;
  std::int32_t number;
  std::int32_t location;
};

class Context final : public Counted<DKV_TransportContext> {
 public:
  // Takes over the caller's reference to trace without adding one, and the destructor releases it.
  // A caller that wants to use the trace after the context is gone needs a reference of its own.
  explicit Context(Trace* trace = nullptr) : trace_(trace ? trace : new Trace) {}
  void set(const std::u16string& name, const std::u16string& value) {
    std::lock_guard<std::mutex> g(lock_);
    settings_[name] = value;
  }
  const char16_t* GetSetting(const char16_t* name) override {
    std::lock_guard<std::mutex> g(lock_);
    auto it = settings_.find(name);
    if (it == settings_.end()) return nullptr;
    // The value is copied out of the map so that a later set() of the same name leaves the
    // returned text alone. The next successful lookup overwrites it, as the interface allows.
    last_setting_ = it->second;
    return last_setting_.c_str();
  }
  DKV_Trace* GetTrace() override {
    trace_->AddRef();
    return trace_;
  }
  void ReportError(std::int32_t error, const char16_t* text, std::int32_t number, std::int32_t location) override {
    std::lock_guard<std::mutex> g(lock_);
    // A null text is stored as an empty string, and has_text tells it apart from a text that
    // really was empty.
    errors_.push_back({error, text ? text : u"", text != nullptr, number, location});
    cv_.notify_all();
  }
  std::vector<ErrorReport> errors() {
    std::lock_guard<std::mutex> g(lock_);
    return errors_;
  }
  // Waits (bounded) until an error with this number was reported.
  bool wait_error(std::int32_t error, ErrorReport* out = nullptr) {
    // Reports made before the call count too, so there is no race between causing an error and
    // waiting for it. With several matches, out gets the oldest.
    return wait_until(lock_, cv_, [&] {
      for (const auto& e : errors_)
        if (e.error == error) {
          if (out) *out = e;
          return true;
        }
      return false;
    });
  }
  // Borrowed, unlike GetTrace: no reference is added, and the pointer is good while the context
  // holds its own.
  Trace* trace() { return trace_; }

 private:
  ~Context() override { trace_->Release(); }
  Trace* trace_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::map<std::u16string, std::u16string> settings_;
  std::u16string last_setting_;
  std::vector<ErrorReport> errors_;
};

// A message body in memory, for sending and for receiving.
class Message final : public Counted<DKV_MessageBuffer> {
 public:
  explicit Message(std::vector<std::uint8_t> body = {}) : body_(std::move(body)) {}
  explicit Message(std::string_view body) : body_(body.begin(), body.end()) {}
  // A buffer for receiving length bytes.
  static Message* for_receiving(std::uint32_t length) {
    auto* m = new Message;
    // The body has its full length from the start, so GetLength and text() cover bytes not yet
    // received, which read as zero; written() tells how many have arrived.
    m->body_.resize(length);
    return m;
  }
  std::uint32_t GetLength() override { return static_cast<std::uint32_t>(body_.size()); }
  DKV_BodyReader* GetBodyReader() override { return new Reader(this); }
  void BeginWrite() override { written_ = 0; }
  // Nothing is checked against the body's size, so the writer must not commit more than the length
  // asked for. With a 10-byte body, Commit(4) moves the next position to offset 4 and leaves room
  // for 6.
  std::uint8_t* WritePosition() override { return body_.data() + written_; }
  void Commit(std::uint32_t n) override { written_ += n; }

  const std::vector<std::uint8_t>& body() const { return body_; }
  std::string text() const { return std::string(body_.begin(), body_.end()); }
  std::size_t written() const { return written_; }

 private:
  class Reader final : public DKV_BodyReader {
   public:
    // The reader keeps its message alive, so the sender may drop its own reference while still
    // reading.
    explicit Reader(Message* m) : m_(m) { m_->AddRef(); }
    std::uint32_t Remaining() override { return static_cast<std::uint32_t>(m_->body_.size() - at_); }
    const std::uint8_t* Data() override { return m_->body_.data() + at_; }
    void Consume(std::uint32_t n) override { at_ += n; }
    void Release() override {
      // This may delete the message, so m_ is not touched afterwards.
      m_->Release();
      delete this;
    }

   private:
    ~Reader() = default;
    Message* m_;
    std::size_t at_ = 0;
  };
  std::vector<std::uint8_t> body_;
  std::size_t written_ = 0;
};

// Records what it is given. Deliver runs on_deliver (if set) and returns its
// answer, else answer().
class Handler final : public Counted<DKV_MessageHandler> {
 public:
  DKV_MessageBuffer* CreateMessageBuffer(std::uint32_t length) override {
    // Counted before the refusal, so that buffers_asked() includes requests answered with null.
    ++buffers_asked_;
    if (refuse_buffers_) return nullptr;
    return Message::for_receiving(length);
  }
  std::int32_t Deliver(DKV_MessageBuffer* message) override {
    // Holds only for buffers made by this class's CreateMessageBuffer or other Message objects.
    auto* m = static_cast<Message*>(message);
    std::int32_t a = answer_.load();
    // Runs without the lock, so the callback may call bodies() or block without stopping other
    // threads. The body is recorded only after it returns, so wait_bodies(n) also means that n
    // callbacks have finished.
    if (on_deliver) a = on_deliver(m);
    std::lock_guard<std::mutex> g(lock_);
    bodies_.push_back(m->text());
    cv_.notify_all();
    return a;
  }
  void Closed() override {
    std::lock_guard<std::mutex> g(lock_);
    ++closed_;
    cv_.notify_all();
  }

  std::function<std::int32_t(Message*)> on_deliver;
  void set_answer(std::int32_t a) { answer_.store(a); }
  void refuse_buffers() { refuse_buffers_ = true; }
  std::uint32_t buffers_asked() const { return buffers_asked_.load(); }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> g(lock_);
    return bodies_;
  }
  int closed() {
    std::lock_guard<std::mutex> g(lock_);
    return closed_;
  }
  bool wait_bodies(std::size_t n) {
    return wait_until(lock_, cv_, [&] { return bodies_.size() >= n; });
  }
  bool wait_closed() {
    return wait_until(lock_, cv_, [&] { return closed_ > 0; });
  }

 private:
  std::atomic<std::int32_t> answer_{0};
  std::atomic<bool> refuse_buffers_{false};
  std::atomic<std::uint32_t> buffers_asked_{0};
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<std::string> bodies_;
  int closed_ = 0;
};

// Takes every connection (or none), giving each a handler made by
// make_handler(connection) (default: a new Handler), and keeps them.
class Acceptor final : public DKV_ConnectionHandler {
 public:
  ~Acceptor() {
    for (auto& k : kept_) {
      k.connection->Release();
      k.handler->Release();
    }
  }
  std::int32_t Accept(DKV_Connection* connection) override {
    std::lock_guard<std::mutex> g(lock_);
    ++offered_;
    // Waiters cannot recheck until the lock is released at return, so they see the finished kept_
    // entry although the notification comes first.
    cv_.notify_all();
    if (!take_) return 0;
    // make_handler runs with lock_ held and must not call back into this object. The reference it
    // returns passes to kept_ and is released by the destructor.
    Handler* h = make_handler ? make_handler(connection) : new Handler;
    connection->SetMessageHandler(h);
    // The connection is only borrowed during Accept; this reference is what lets it outlive the
    // call.
    connection->AddRef();
    kept_.push_back({connection, h});
    return 1;
  }
  struct Kept {
    DKV_Connection* connection;
    Handler* handler;
  };
  void refuse_all() { take_ = false; }
  std::function<Handler*(DKV_Connection*)> make_handler;
  int offered() {
    std::lock_guard<std::mutex> g(lock_);
    return offered_;
  }
  bool wait_accepted(std::size_t n) {
    return wait_until(lock_, cv_, [&] { return kept_.size() >= n; });
  }
  Kept kept(std::size_t i) {
    // An index that is out of range throws. The pointers returned are borrowed from the acceptor.
    std::lock_guard<std::mutex> g(lock_);
    return kept_.at(i);
  }
  std::size_t count() {
    std::lock_guard<std::mutex> g(lock_);
    return kept_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool take_ = true;
  int offered_ = 0;
  std::vector<Kept> kept_;
};

}  // namespace dkv_test

// Listeners, their accept threads and worker pools; the driver's exports.
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "base/winsock/connection.h"

namespace kvshared::winsock {
namespace {

namespace net = kvp::net;

// Set while a work item runs on a thread of a pool's thread pool: a pool
// released there must not be destroyed there (its thread pool would wait for
// the very thread that destroys it).
thread_local bool t_in_pool_item = false;

// One worker watches at most this many connections. When it is full it stops counting as
// available, so the next connection to arrive starts another worker.
constexpr std::uint32_t kWorkerSockets = 64;
// Rounds in a row without a connection before a worker thread ends: 20 rounds of 500 microseconds
// is about 10 ms.
constexpr int kWorkerIdleRounds = 20;
// Bounds both the wait for a first connection and the select over watched ones. A connection
// queued while a worker sits in select is therefore picked up about half a millisecond later at
// the latest.
constexpr std::int32_t kWaitMicroseconds = 500;
// How long a worker that served a message watches its connection for the next.
constexpr std::int32_t kLingerMicroseconds = 500;

// True when s has bytes (or its end) to read within the time.
bool readable_within(net::SOCKET s, std::int32_t microseconds) {
  if (s == net::INVALID_SOCKET) return false;
  net::FdSet read;
  net::fd_set_add(read, s);
  net::TimeVal wait{0, microseconds};
  return net::select(&read, nullptr, nullptr, &wait) > 0 && net::fd_is_set(read, s);
}

}  // namespace

// ---- Worker pool -----------------------------------------------------------------

class Pool::Item : public shworkitem {
 public:
  // The item keeps the pool alive until run_item releases it. The connection gets no new
  // reference: the one the worker held passes to the item when submit succeeds.
  Item(Pool* pool, Connection* c) : pool_(pool), c_(c) { pool_->AddRef(); }
  void run() override {
    // The members are copied out first, because the item is gone before run_item starts.
    Pool* pool = pool_;
    Connection* c = c_;
    delete this;
    pool->run_item(c);
  }

 private:
  Pool* pool_;
  Connection* c_;
};

Pool* Pool::create() {
  Pool* p = new (std::nothrow) Pool;
  if (!p) return nullptr;
  // When this fails, threads_ is null and the destructor's delete of it does nothing.
  p->threads_ = shthreadpool_create(10, 50, 100);
  if (!p->threads_) {
    delete p;
    return nullptr;
  }
  return p;
}

Pool::~Pool() {
  // Each queued connection carries the reference that enqueue took. Workers hold a pool reference
  // while they run, so none is still watching connections here.
  for (Connection* c : waiting_) c->Release();
  delete threads_;
}

void Pool::Release() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (refs_.fetch_sub(1) != 1) return;
  if (t_in_pool_item) {
    Pool* self = this;
    // A new thread does the delete, since the destructor waits for the pool's threads and the
    // current one is among them. Closing the handle below does not stop that thread.
    kvp::HANDLE h = kvp::sync::create_thread(
        [self] {
          delete self;
          return 0u;
        },
        0, 0);
    if (h) kvp::sync::close_handle(h);
    // Without a thread the pool is left alive rather than waiting on itself.
    return;
  }
  delete this;
}

std::uint32_t Pool::holding() {
  std::lock_guard<std::mutex> g(lock_);
  return holding_;
}

// A connection new to the pool is counted in holding_. One that comes back from run_item was never
// taken off the count, so it is queued with counted false.
bool Pool::add(Connection* c) { return enqueue(c, true); }

bool Pool::enqueue(Connection* c, bool counted) {
  // This is the pool's own reference. It travels with the pointer from waiting_ to a worker's list
  // to an item, and is released when the connection is dropped or its item ends.
  c->AddRef();
  bool started = true;
  {
    std::lock_guard<std::mutex> g(lock_);
    waiting_.push_back(c);
    arrived_.notify_one();
    if (counted) ++holding_;
    // available_ counts workers with room for more connections. With one worker watching 64, it is
    // 0 and a second worker starts; with 63 it is 1 and that worker takes this connection on its
    // next round.
    if (available_ == 0) {
      AddRef();  // the worker's
      // Counted here on behalf of the new thread, whose worker() begins with counted set to true.
      // Another enqueue made before the thread runs then does not start one more.
      ++available_;
      kvp::HANDLE h = kvp::sync::create_thread(
          [this] {
            worker();
            Release();
            return 0u;
          },
          0, 0);
      if (h) {
        kvp::sync::close_handle(h);
      } else {
        // Everything done above is undone under the same lock, so the last element of waiting_ is
        // still this connection. The plain fetch_sub avoids Release, which could destroy the pool
        // while its lock is held.
        --available_;
        refs_.fetch_sub(1);  // the caller still holds one
        waiting_.pop_back();
        if (counted) --holding_;
        started = false;
      }
    }
  }
  // Released after the lock is gone, so that no connection's cleanup runs under the pool's lock.
  if (!started) c->Release();
  return started;
}

void Pool::worker() {
  std::vector<Connection*> mine;
  bool counted = true;  // counted in available_
  int idle = 0;
  // Gives up a connection for good: off this worker's list, off the count, and its reference
  // released outside the lock. The element after it moves to index i, so callers do not advance.
  auto drop = [&](std::size_t i) {
    Connection* c = mine[i];
    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
    {
      std::lock_guard<std::mutex> g(lock_);
      --holding_;
    }
    c->Release();
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> g(lock_);
      // A worker with nothing to watch waits for a connection rather than
      // sleeping through its round.
      if (mine.empty() && waiting_.empty())
        arrived_.wait_for(g, std::chrono::microseconds(kWaitMicroseconds), [&] { return !waiting_.empty(); });
      // Oldest first, until this worker is full; what remains is left for other workers.
      while (mine.size() < kWorkerSockets && !waiting_.empty()) {
        mine.push_back(waiting_.front());
        waiting_.erase(waiting_.begin());
      }
      const bool can_take = mine.size() < kWorkerSockets;
      // available_ changes only when this worker goes from having room to being full or back.
      // Going from 63 to 64 connections subtracts one; handing one to an item adds it again on the
      // next round.
      if (can_take != counted) {
        if (can_take) ++available_;
        else --available_;
        counted = can_take;
      }
      if (mine.empty()) {
        if (++idle >= kWorkerIdleRounds) {
          // The count drops under the same lock that found waiting_ empty. An enqueue therefore
          // either came earlier and was seen here, or comes later, finds no worker available and
          // starts one.
          if (counted) --available_;
          return;
        }
      } else {
        idle = 0;
      }
    }
    if (mine.empty()) continue;
    net::FdSet read;
    // A connection that holds bytes received ahead is ready without its
    // socket: the select only looks.
    bool received = false;
    for (std::size_t i = 0; i < mine.size();) {
      const net::SOCKET s = mine[i]->socket();
      // The connection was closed while it was being watched, so nothing more can arrive on it.
      if (s == net::INVALID_SOCKET) {
        drop(i);
        continue;
      }
      net::fd_set_add(read, s);
      received = received || mine[i]->has_received();
      ++i;
    }
    if (read.count == 0) continue;
    // With bytes already received somewhere, select only polls, so that connection is not held up
    // by quiet sockets.
    net::TimeVal wait{0, received ? 0 : kWaitMicroseconds};
    const int n = net::select(&read, nullptr, nullptr, &wait);
    // A failure: a socket closed meanwhile, dropped next round.
    if (n < 0 || (n == 0 && !received)) continue;
    for (std::size_t i = 0; i < mine.size();) {
      Connection* c = mine[i];
      // n is 0 here when only bytes received ahead got the round this far; the set then says
      // nothing about any socket. Connections that are not ready stay on the list.
      if (!c->has_received() && (n <= 0 || !net::fd_is_set(read, c->socket()))) {
        ++i;
        continue;
      }
      Item* item = new (std::nothrow) Item(this, c);
      // A submitted item may run at once on another thread. Taking the connection off the list
      // keeps this worker from selecting on it during the receive, so one thread at a time reads
      // its messages.
      if (item && threads_->submit(item)) {
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        if (item) {
          delete item;
          // Deleting an item does not return the pool reference its constructor took. This cannot
          // be the last one, as the worker holds its own.
          Release();
        }
        // Not handed over, so the connection stays watched and is tried again next round; its
        // message is still unread.
        ++i;
      }
    }
  }
}

void Pool::run_item(Connection* c) {
  // Must be set before anything here can release the pool, since Pool::Release looks at it to
  // decide where to destroy.
  t_in_pool_item = true;
  std::int32_t answer = 0;
  // Stands until a receive returns, so an exception from the first one takes the connection out of
  // the pool.
  Connection::Received r = Connection::Received::kEnded;
  try {
    r = c->receive_one(&answer);
    // A peer that had an answer often speaks again at once: while the thread
    // pool has workers to spare, this worker watches the connection for a
    // moment and serves the next message itself, not through the watcher and
    // a new item. The connection's messages stay in their order either way.
    while (r == Connection::Received::kMessage && answer != DKV_KEEP_OUT_OF_POOL && threads_->idle_count() > 0 &&
           (c->has_received() || readable_within(c->socket(), kLingerMicroseconds)))
      r = c->receive_one(&answer);
  } catch (...) {
    report(c->context(), c->trace_object(), kErrInternal, nullptr, 0, kAtPool);
  }
  // An ended connection, or one whose message was answered with DKV_KEEP_OUT_OF_POOL, leaves the
  // pool here and is no longer counted.
  if (r == Connection::Received::kMessage && answer != DKV_KEEP_OUT_OF_POOL) {
    // Back to wait for a worker (still held by the pool).
    if (!enqueue(c, false)) {
      report(c->context(), c->trace_object(), kErrInternal, nullptr, 0, kAtPool);
      // enqueue has already dropped the reference it took, and the item's own is still held until
      // the end, so c can be used here.
      c->abort();
      std::lock_guard<std::mutex> g(lock_);
      --holding_;
    }
  } else {
    std::lock_guard<std::mutex> g(lock_);
    --holding_;
  }
  // Releases the reference the item carried; a connection that was queued again has a new one from
  // enqueue.
  c->Release();
  // The flag is still set at this point. If this is the last reference, the pool is destroyed on
  // another thread and not on this one.
  Release();
  t_in_pool_item = false;
}

// ---- Listener ---------------------------------------------------------------------

namespace {

class Listener final : public DKV_Listener, public shheapobject {
 public:
  explicit Listener(DKV_TransportContext* context) : context_(context) {
    context_->AddRef();
    trace_ = context_->GetTrace();
  }

  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override {
    const std::uint32_t n = refs_.fetch_add(1) + 1;
    trace(trace_, kTraceRefs, 11, u"AddRef", static_cast<std::int32_t>(n));
    return n;
  }
  std::uint32_t Release() override {
    // Traced before the decrement, because afterwards another thread's Release may have deleted
    // the listener along with trace_.
    trace(trace_, kTraceRefs, 11, u"Release", static_cast<std::int32_t>(refs_.load() - 1));
    const std::uint32_t n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }
  std::int32_t GetErrorText(std::int32_t code, char16_t* buffer, std::int32_t size) override {
    return error_text(code, buffer, size);
  }
  std::uint16_t SetConnectionHandler(DKV_ConnectionHandler* handler) override {
    // Only the pointer is stored, with no reference taken, so the handler must outlive the accept
    // threads. They load it for each connection, and a change applies from the next one accepted.
    handler_.store(handler);
    return 0;
  }
  std::uint16_t Listen(const DKV_ConnectionParams* parameters) override;
  std::uint16_t Stop() override;

  net::SockAddrIn bound() const { return bound_; }
  std::uint32_t pooled() const { return pool_ ? pool_->holding() : 0; }

 private:
  ~Listener() override {
    Stop();
    // Accept threads still inside the connection handler are waited for.
    const std::uint32_t self = kvp::kernel::current_thread_id();
    for (kvp::HANDLE h : accept_threads_) {
      // Without a time limit, unlike Stop, since the accept threads use this object's members. The
      // current thread is skipped because it would wait for itself.
      if (kvp::sync::thread_id_of(h) != self) kvp::sync::wait_for_single_object(h, kvp::INFINITE);
      kvp::sync::close_handle(h);
    }
    // The pool, trace and context go only after the waits above, as accept threads use all three.
    if (pool_) pool_->Release();
    if (trace_) trace_->Release();
    context_->Release();
  }

  std::uint16_t listen(const DKV_ConnectionParams* parameters);
  void accept_loop();
  // An empty list admits no one; accept_loop asks only when restrict_peers is set.
  bool allowed(std::uint32_t address) const {
    for (std::uint32_t a : allowed_)
      if (a == address) return true;
    return false;
  }

  DriverUse use_;  // first made, last gone
  std::atomic<std::uint32_t> refs_{1};
  std::atomic<net::SOCKET> listen_socket_{net::INVALID_SOCKET};
  DKV_TransportContext* context_;
  Settings settings_;
  std::u16string computer_;
  std::u16string service_;
  DKV_Trace* trace_ = nullptr;
  [[maybe_unused]] char16_t text_[80] = {};
  std::atomic<DKV_ConnectionHandler*> handler_{nullptr};
  std::atomic<bool> stop_{false};
  Pool* pool_ = nullptr;
  std::vector<std::uint32_t> allowed_;
  net::SockAddrIn bound_;
  std::vector<kvp::HANDLE> accept_threads_;
};

std::uint16_t Listener::Listen(const DKV_ConnectionParams* parameters) {
  try {
    return listen(parameters);
  } catch (...) {
    return report(context_, trace_, kErrOutOfMemory, u"Listen", 0, kAtListen);
  }
}

std::uint16_t Listener::listen(const DKV_ConnectionParams* parameters) {
  if (!handler_.load()) return report(context_, trace_, kErrNoHandler, nullptr, 0, kAtListen);
  if (!parameters || !parameters->service) return report(context_, trace_, kErrNoParameters, nullptr, 0, kAtListen);
  if (listen_socket_.load() != net::INVALID_SOCKET)
    return report(context_, trace_, kErrAlreadyConnected, nullptr, 0, kAtListen);
  // Accept threads of an earlier Listen that Stop gave up waiting for.
  for (kvp::HANDLE h : accept_threads_) {
    kvp::sync::wait_for_single_object(h, kvp::INFINITE);
    kvp::sync::close_handle(h);
  }
  accept_threads_.clear();

  // Accept threads read the settings, names and peer list without a lock. They are written only
  // here, after the earlier threads have ended and before new ones start.
  settings_ = read_settings(context_, true);
  computer_ = parameters->computer ? parameters->computer : u"";
  service_ = parameters->service;

  net::SockAddrIn address;
  if (std::uint16_t rc = resolve_host(settings_.listen_address, &address.address))
    return report(context_, trace_, rc, settings_.listen_address.c_str(), 0, kAtResolveHost);
  if (std::uint16_t rc = resolve_service(service_, &address.port))
    return report(context_, trace_, rc, service_.c_str(), 0, kAtResolveService);
  allowed_ = settings_.restrict_peers ? parse_peers(settings_.allowed_peers) : std::vector<std::uint32_t>{};

  net::SOCKET s = net::socket(net::AF_INET, net::SOCK_STREAM, net::IPPROTO_TCP);
  if (s == net::INVALID_SOCKET) return report(context_, trace_, kErrSocket, nullptr, 0, kAtSocket);
  int error = set_buffer_sizes(s, settings_);
  if (error) {
    net::close_socket(s);
    return report(context_, trace_, kErrSetsockopt, wsa_error_name(error).c_str(), 0, kAtSocketOptions);
  }
  // Only an address in use is tried again. With max_retry at 10 that is ten binds with nine pauses
  // of 50 ms, about 450 ms before giving up.
  for (std::int32_t attempt = 0; attempt < settings_.max_retry; ++attempt) {
    if (attempt > 0) kvp::kernel::sleep_ms(50);
    error = net::bind(s, address) == 0 ? 0 : net::last_error();
    if (error != net::WSAEADDRINUSE) break;
  }
  if (error) {
    net::close_socket(s);
    return report(context_, trace_, kErrBind, wsa_error_name(error).c_str(), 0, kAtBind);
  }
  if (net::listen(s, 5) != 0) {
    error = net::last_error();
    net::close_socket(s);
    return report(context_, trace_, kErrListen, wsa_error_name(error).c_str(), 0, kAtListen);
  }
  // Asks the socket for its address, as binding to port 0 lets the system choose the port.
  net::get_sock_name(s, &bound_);

  if (settings_.thread_pooling && !pool_) {
    pool_ = Pool::create();
    if (!pool_) {
      net::close_socket(s);
      return report(context_, trace_, kErrOutOfMemory, u"thread pool", 0, kAtPool);
    }
  }
  // An earlier Stop left this true, and accept_loop would end at once. Both stores must come
  // before the first thread starts.
  stop_.store(false);
  listen_socket_.store(s);
  for (std::int32_t i = 0; i < settings_.max_listening_threads; ++i) {
    kvp::HANDLE h = kvp::sync::create_thread(
        [this] {
          try {
            accept_loop();
          } catch (...) {
            report(context_, trace_, kErrInternal, nullptr, 0, kAtAccept);
          }
          return 0u;
        },
        0, 0);
    if (!h) {
      // With no thread at all, Stop closes the socket and clears listen_socket_, so Listen can be
      // called again. If at least one thread runs, the listener carries on with fewer.
      if (i == 0) {
        Stop();
        return report(context_, trace_, kErrInternal, nullptr, 0, kAtThread);
      }
      break;
    }
    accept_threads_.push_back(h);
  }
  return 0;
}

void Listener::accept_loop() {
  while (!stop_.load()) {
    const net::SOCKET ls = listen_socket_.load();
    if (ls == net::INVALID_SOCKET) break;
    net::SockAddrIn peer;
    const net::SOCKET c = net::accept(ls, &peer);
    if (c == net::INVALID_SOCKET) {
      const int e = net::last_error();
      // While stopping, the failure is just the closed socket and is not reported.
      if (!stop_.load()) report(context_, trace_, kErrAccept, wsa_error_name(e).c_str(), 0, kAtAccept);
      break;
    }
    // A peer may get through just as Stop is called; it is closed before the handler hears of it.
    if (stop_.load()) {
      net::close_socket(c);
      break;
    }
    if (settings_.restrict_peers && !allowed(peer.address)) {
      net::close_socket(c);
      const std::u16string who = kvp::text::from_utf8(net::inet_ntoa(peer.address));
      report(context_, trace_, kErrConnect, who.c_str(), 0, kAtPeerRefused);
      continue;
    }
    Connection* conn = new Connection(context_);
    if (!conn) {
      net::close_socket(c);
      report(context_, trace_, kErrOutOfMemory, u"connection", 0, kAtAccept);
      continue;
    }
    // Failures after this point release the connection and do not close c themselves.
    conn->adopt(c, settings_, computer_, service_, peer, pool_);
    if (int e = set_no_delay(c, settings_)) {
      report(context_, trace_, kErrSetsockopt, wsa_error_name(e).c_str(), 0, kAtSocketOptions);
      conn->Release();
      continue;
    }
    DKV_ConnectionHandler* handler = handler_.load();
    if (!handler || !handler->Accept(conn)) {
      conn->Release();
      const std::u16string who = kvp::text::from_utf8(net::inet_ntoa(peer.address));
      report(context_, trace_, kErrConnect, who.c_str(), 0, kAtHandlerRefused);
      continue;
    }
    if (pool_) {
      if (!pool_->add(conn)) {
        report(context_, trace_, kErrInternal, nullptr, 0, kAtPool);
        // The handler has already accepted this connection, but no worker will receive on it, so
        // it is ended.
        conn->abort();
      }
    } else {
      conn->start_receiving();
    }
    // Drops the reference from creation; the pool took its own in add.
    conn->Release();
  }
}

std::uint16_t Listener::Stop() {
  stop_.store(true);
  // The exchange lets just one caller get the socket, so it is closed once even if Stop runs
  // again, as it does from the destructor.
  const net::SOCKET s = listen_socket_.exchange(net::INVALID_SOCKET);
  if (s != net::INVALID_SOCKET) net::close_socket(s);
  // The accept threads end as the socket closes; they are waited for a
  // second at a time, at most MaxListeningThreads times.
  const std::uint32_t self = kvp::kernel::current_thread_id();
  std::int32_t waits = 0;
  for (auto it = accept_threads_.begin(); it != accept_threads_.end();) {
    // Stop may be called from inside the connection handler, on an accept thread. That thread's
    // handle stays in the list for a later Listen or the destructor.
    if (kvp::sync::thread_id_of(*it) == self) {
      ++it;
      continue;
    }
    std::uint32_t r = kvp::WAIT_TIMEOUT;
    // waits is shared by all the threads: with max_listening_threads at 4, Stop waits about four
    // seconds in total, not for each thread.
    while (r == kvp::WAIT_TIMEOUT && waits < settings_.max_listening_threads) {
      r = kvp::sync::wait_for_single_object(*it, 1000);
      if (r == kvp::WAIT_TIMEOUT) ++waits;
    }
    // The time is used up or the wait failed; this handle and those after it stay in the list.
    if (r != kvp::WAIT_OBJECT_0) break;
    kvp::sync::close_handle(*it);
    it = accept_threads_.erase(it);
  }
  return 0;
}

}  // namespace

net::SockAddrIn listener_address(DKV_Listener* listener) {
  // The cast is unchecked, so the pointer must come from GetListener_Winsock.
  return listener ? static_cast<Listener*>(listener)->bound() : net::SockAddrIn{};
}

std::uint32_t pooled_connections(DKV_Listener* listener) {
  return listener ? static_cast<Listener*>(listener)->pooled() : 0;
}

}  // namespace kvshared::winsock

using kvshared::winsock::Connection;

KVSHARED_EXTERN_C DKV_Connection* GetConnection_Winsock(DKV_TransportContext* context) {
  if (!context) {
    std::fprintf(stderr, "NULL Context passed to GetConecction_Winsock, %X\n",
                 static_cast<unsigned>(kvshared::winsock::kErrNoContext));
    return nullptr;
  }
  // Exceptions end here as a null result, so none crosses the C interface.
  try {
    return new Connection(context);
  } catch (...) {
    return nullptr;
  }
}

KVSHARED_EXTERN_C DKV_Listener* GetListener_Winsock(DKV_TransportContext* context) {
  if (!context) return nullptr;
  try {
    return new kvshared::winsock::Listener(context);
  } catch (...) {
    return nullptr;
  }
}

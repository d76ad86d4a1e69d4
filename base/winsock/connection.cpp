// Connections: connect, send, receive, the disconnect handshake, close.
#include "base/winsock/connection.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace kvshared::winsock {
namespace {

namespace net = kvp::net;

std::atomic<std::uint32_t> g_connect_attempts{0};
std::atomic<std::uint32_t> g_receiver_end_delay_ms{0};

// The connection whose message is being received on this thread (its own
// WaitForClose returns at once there).
thread_local Connection* t_receiving = nullptr;

struct ReceivingHere {
  Connection* previous;
  explicit ReceivingHere(Connection* c) : previous(t_receiving) { t_receiving = c; }
  ~ReceivingHere() { t_receiving = previous; }
};

class HandlerRef {
 public:
  explicit HandlerRef(DKV_MessageHandler* h) : h_(h) {}
  ~HandlerRef() {
    if (h_) h_->Release();
  }
  HandlerRef(const HandlerRef&) = delete;
  HandlerRef& operator=(const HandlerRef&) = delete;
  DKV_MessageHandler* get() const { return h_; }
  DKV_MessageHandler* operator->() const { return h_; }

 private:
  DKV_MessageHandler* h_;
};

}  // namespace

std::uint32_t connect_attempts() { return g_connect_attempts.load(); }
void set_receiver_end_delay(std::uint32_t ms) { g_receiver_end_delay_ms.store(ms); }

Connection::Connection(DKV_TransportContext* context) {
  if (context) {
    context->AddRef();
    context_.store(context);
    trace_.store(context->GetTrace());
  }
  close_event_ = kvp::sync::create_event(true, true);
  trace(trace_object(), kTraceProtocol, 1);
}

Connection::~Connection() {
  const net::SOCKET s = socket_.load();
  if (s != net::INVALID_SOCKET) {
    trace(trace_object(), kTraceProtocol, 2, static_cast<std::uint32_t>(s));
    close_socket(false);
  }
  if (handler_) handler_->Release();
  if (pool_) pool_->Release();
  if (close_event_) kvp::sync::close_handle(close_event_);
  if (receiver_) kvp::sync::close_handle(receiver_);
  for (kvp::IUnknown* o : retired_) o->Release();
  if (DKV_Trace* t = trace_.load()) t->Release();
  if (DKV_TransportContext* c = context_.load()) c->Release();
}

void Connection::adopt(net::SOCKET s, const Settings& settings, const std::u16string& computer,
                       const std::u16string& service, const net::SockAddrIn& peer, Pool* pool) {
  settings_ = settings;
  computer_ = computer;
  service_ = service;
  peer_ = peer;
  if (pool) {
    pool->AddRef();
    pool_ = pool;
  }
  ahead_at_ = ahead_end_ = 0;
  socket_.store(s);
  cs_.enter();
  closed_ = false;
  kvp::sync::reset_event(close_event_);
  cs_.leave();
}

kvp::HRESULT Connection::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t Connection::AddRef() {
  const std::uint32_t n = refs_.fetch_add(1) + 1;
  trace(trace_object(), kTraceRefs, 4, u"AddRef", static_cast<std::int32_t>(n));
  return n;
}

std::uint32_t Connection::Release() {
  // Traced before the count drops: once it has, another thread may destroy
  // the connection and its trace object.
  trace(trace_object(), kTraceRefs, 4, u"Release", static_cast<std::int32_t>(refs_.load() - 1));
  const std::uint32_t n = refs_.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

std::int32_t Connection::GetErrorText(std::int32_t code, char16_t* buffer, std::int32_t size) {
  return error_text(code, buffer, size);
}

DKV_MessageHandler* Connection::handler_ref() {
  cs_.enter();
  DKV_MessageHandler* h = handler_;
  if (h) h->AddRef();
  cs_.leave();
  return h;
}

std::uint16_t Connection::SetContext(DKV_TransportContext* context) {
  if (!context) return report(this->context(), trace_object(), kErrNoContext, nullptr, 0, kAtConnect);
  context->AddRef();
  DKV_Trace* t = context->GetTrace();
  cs_.enter();
  DKV_TransportContext* old_context = context_.exchange(context);
  DKV_Trace* old_trace = trace_.exchange(t);
  if (old_context) retired_.push_back(old_context);
  if (old_trace) retired_.push_back(old_trace);
  cs_.leave();
  return 0;
}

std::uint16_t Connection::SetMessageHandler(DKV_MessageHandler* handler) {
  if (handler) handler->AddRef();
  cs_.enter();
  DKV_MessageHandler* old = handler_;
  handler_ = handler;
  cs_.leave();
  if (old) old->Release();
  return 0;
}

std::uint16_t Connection::Connect(const DKV_ConnectionParams* parameters) {
  DKV_TransportContext* ctx = context();
  DKV_Trace* tr = trace_object();
  if (!parameters || !parameters->computer || !parameters->service)
    return report(ctx, tr, kErrNoParameters, nullptr, 0, kAtConnect);
  if (socket_.load() != net::INVALID_SOCKET) return report(ctx, tr, kErrAlreadyConnected, nullptr, 0, kAtConnect);

  settings_ = read_settings(ctx, false);
  computer_ = parameters->computer;
  service_ = parameters->service;

  net::SOCKET s = net::socket(net::AF_INET, net::SOCK_STREAM, net::IPPROTO_TCP);
  if (s == net::INVALID_SOCKET) return report(ctx, tr, kErrSocket, nullptr, 0, kAtSocket);
  if (int e = set_buffer_sizes(s, settings_)) {
    net::close_socket(s);
    return report(ctx, tr, kErrSetsockopt, wsa_error_name(e).c_str(), 0, kAtSocketOptions);
  }

  net::SockAddrIn address;
  std::uint16_t rc = resolve_host(computer_, &address.address);
  if (rc == 0) {
    rc = resolve_service(service_, &address.port);
    if (rc) report(ctx, tr, rc, service_.c_str(), 0, kAtResolveService);
  } else {
    report(ctx, tr, rc, computer_.c_str(), 0, kAtResolveHost);
  }
  if (rc) {
    net::close_socket(s);
    return rc;
  }

  // Connect, trying again at once while the peer refuses or the address is
  // in use, up to MaxRetry attempts in all.
  int error = 0;
  for (std::int32_t attempt = 0; attempt < settings_.max_retry; ++attempt) {
    g_connect_attempts.fetch_add(1);
    if (net::connect(s, address) == 0) {
      error = 0;
      break;
    }
    error = net::last_error();
    if (error != net::WSAECONNREFUSED && error != net::WSAEADDRINUSE) break;
  }
  if (error) {
    net::close_socket(s);
    if (error == net::WSAECONNREFUSED) return report(ctx, tr, kErrRefused, service_.c_str(), 0, kAtConnect);
    return report(ctx, tr, kErrConnect, wsa_error_name(error).c_str(), 0, kAtConnect);
  }

  if (int e = set_no_delay(s, settings_)) {
    net::close_socket(s);
    return report(ctx, tr, kErrSetsockopt, wsa_error_name(e).c_str(), 0, kAtSocketOptions);
  }
  trace(tr, kTraceProtocol, 5, computer_.c_str(), service_.c_str());
  peer_ = address;
  ahead_at_ = ahead_end_ = 0;
  cs_.enter();
  disconnect_sent_ = false;
  closed_ = false;
  kvp::sync::reset_event(close_event_);
  cs_.leave();
  socket_.store(s);
  return start_receiving();
}

std::uint16_t Connection::start_receiving() {
  AddRef();  // the thread's
  // The thread records its own id as it starts: waiting here for it to start
  // would hold an accept thread for each connection while clients queue
  // behind the listener's short backlog. Until then no call can be on it.
  kvp::HANDLE h = kvp::sync::create_thread([this] { return thread_body(); }, 0, kvp::CREATE_SUSPENDED);
  if (!h) {
    Release();
    close_socket(false);
    return report(context(), trace_object(), kErrInternal, nullptr, 0, kAtThread);
  }
  cs_.enter();
  // A thread of an earlier connect has ended its receiving already (its
  // socket was closed before this connect could start).
  kvp::HANDLE earlier = receiver_;
  receiver_ = h;
  cs_.leave();
  if (earlier) kvp::sync::close_handle(earlier);
  kvp::sync::resume_thread(h);
  return 0;
}

std::uint32_t Connection::thread_body() {
  const std::uint32_t self = kvp::kernel::current_thread_id();
  receiver_thread_.store(self);
  std::int32_t answer = 0;
  while (receive_one(&answer) == Received::kMessage) {
  }
  if (socket_.load() != net::INVALID_SOCKET) report(context(), trace_object(), kErrInternal, nullptr, 0, kAtReceiveEnd);
  if (const std::uint32_t ms = g_receiver_end_delay_ms.load()) kvp::kernel::sleep_ms(ms);
  // The thread of a later connect may have recorded itself meanwhile.
  std::uint32_t mine = self;
  receiver_thread_.compare_exchange_strong(mine, 0);
  Release();
  return 0;
}

Connection::Received Connection::receive_one(std::int32_t* answer) {
  ReceivingHere here(this);
  DKV_TransportContext* ctx = context();
  DKV_Trace* tr = trace_object();
  HandlerRef handler(handler_ref());
  if (!handler.get()) {
    report(ctx, tr, kErrNoHandler, nullptr, 0, kAtReceiveStart);
    return Received::kEnded;
  }
  const net::SOCKET s = socket_.load();
  if (s == net::INVALID_SOCKET) return Received::kEnded;

  // The header, all 16 bytes of it.
  std::uint8_t header[kHeaderSize];
  std::size_t got = 0;
  while (got < kHeaderSize) {
    int n = receive_some(s, header + got, static_cast<std::uint32_t>(kHeaderSize - got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      cs_.enter();
      const bool sent = disconnect_sent_;
      cs_.leave();
      if (sent) {
        // We asked to disconnect and the peer just closed: that is its answer.
        close_socket(false);
        return Received::kEnded;
      }
      report(ctx, tr, kErrRecv, u"EOF", 0, kAtReceiveHeader);
      close_socket(true);
      return Received::kEnded;
    }
    const int e = net::last_error();
    trace(tr, kTraceProtocol, 12, e);
    report(ctx, tr, kErrRecv, wsa_error_name(e).c_str(), 0, kAtReceiveHeader);
    close_socket(true);
    return Received::kEnded;
  }
  std::copy(header, header + kHeaderSize, last_received_);
  const FrameHeader h = decode_header(header);
  if (h.protocol != kProtocol) {
    trace(tr, kTraceProtocol, 7, h.protocol, h.length);
    report(ctx, tr, kErrRecv, u"protocol error", 0, kAtReceiveHeader);
    close_socket(true);
    return Received::kEnded;
  }
  if (h.code == kCodeDisconnect && h.length == 0) {
    trace(tr, kTraceProtocol, 6);
    on_disconnect();
    return Received::kEnded;
  }
  trace(tr, kTraceProtocol, 7, h.protocol, h.length);

  // The length comes from the peer: nothing is allocated for a body beyond
  // the limit.
  if (h.length > settings_.max_message_size) {
    report(ctx, tr, kErrRecv, u"message too large", 0, kAtReceiveHeader);
    close_socket(true);
    return Received::kEnded;
  }
  DKV_MessageBuffer* message = handler->CreateMessageBuffer(h.length);
  if (!message) {
    report(ctx, tr, kErrOutOfMemory, u"CreateMessageBuffer", 0, kAtReceiveBody);
    close_socket(true);
    return Received::kEnded;
  }
  message->BeginWrite();
  std::uint32_t remaining = h.length;
  while (remaining > 0) {
    std::uint8_t* p = message->WritePosition();
    int n = receive_some(s, p, std::min<std::uint32_t>(remaining, INT_MAX));
    if (n > 0) {
      message->Commit(static_cast<std::uint32_t>(n));
      remaining -= static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0) {
      const int e = net::last_error();
      if ((e == net::WSAEWOULDBLOCK || e == net::WSAEINTR) && socket_.load() == s) {
        kvp::kernel::sleep_ms(20);
        continue;
      }
      trace(tr, kTraceProtocol, 12, e);
      report(ctx, tr, kErrRecv, wsa_error_name(e).c_str(), 0, kAtReceiveBody);
    } else {
      report(ctx, tr, kErrRecv, u"EOF", 0, kAtReceiveBody);
    }
    message->Release();
    close_socket(true);
    return Received::kEnded;
  }
  const std::int32_t a = handler->Deliver(message);
  message->Release();
  if (answer) *answer = a;
  return Received::kMessage;
}

void Connection::on_disconnect() {
  cs_.enter();
  if (!disconnect_sent_) {
    const net::SOCKET s = socket_.load();
    if (s != net::INVALID_SOCKET) {
      std::uint8_t header[kHeaderSize];
      encode_header(header, 0, kCodeDisconnect);
      std::lock_guard<std::mutex> g(send_lock_);
      send_all(s, header, kHeaderSize);
      std::copy(header, header + kHeaderSize, last_sent_);
    }
    disconnect_sent_ = true;
  } else {
    kvp::kernel::yield_thread();
  }
  cs_.leave();
  close_socket(false);
}

void Connection::close_socket(bool notify) {
  const net::SOCKET s = socket_.exchange(net::INVALID_SOCKET);
  if (s != net::INVALID_SOCKET) {
    net::shutdown(s, net::SD_SEND);
    // Take what the peer sent without waiting for more: a peer that keeps
    // the connection open must not hold this thread.
    std::uint32_t on = 1;
    net::ioctl_socket(s, net::FIONBIO, &on);
    std::uint8_t drain[512];
    net::recv(s, drain, sizeof drain, 0);
    net::close_socket(s);
    if (notify) {
      HandlerRef handler(handler_ref());
      if (handler.get()) handler->Closed();
    }
  }
  cs_.enter();
  closed_ = true;
  kvp::sync::set_event(close_event_);
  cs_.leave();
}

int Connection::receive_some(net::SOCKET s, std::uint8_t* to, std::uint32_t want) {
  if (ahead_at_ == ahead_end_ && want < kAhead) {
    const int n = net::recv(s, ahead_, static_cast<int>(kAhead), 0);
    if (n <= 0) return n;
    ahead_at_ = 0;
    ahead_end_ = static_cast<std::uint32_t>(n);
  }
  if (ahead_at_ == ahead_end_) return net::recv(s, to, static_cast<int>(want), 0);
  const std::uint32_t n = std::min(want, ahead_end_ - ahead_at_);
  std::copy(ahead_ + ahead_at_, ahead_ + ahead_at_ + n, to);
  ahead_at_ += n;
  return static_cast<int>(n);
}

int Connection::send_all(net::SOCKET s, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    int n = net::send(s, data, chunk, 0);
    if (n == net::SOCKET_ERROR) return net::last_error();
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint16_t Connection::Send(DKV_MessageBuffer* message) {
  DKV_TransportContext* ctx = context();
  DKV_Trace* tr = trace_object();
  const net::SOCKET s = socket_.load();
  if (s == net::INVALID_SOCKET) return report(ctx, tr, kErrNotConnected, nullptr, 0, kAtSend);
  if (!message) return report(ctx, tr, kErrInternal, nullptr, 0, kAtSend);
  const std::uint32_t length = message->GetLength();
  DKV_BodyReader* reader = length > 0 ? message->GetBodyReader() : nullptr;
  // The header promises length bytes; a body that has another length would
  // leave the peer's framing out of step, so nothing is sent.
  if (length > 0 && (!reader || reader->Remaining() != length)) {
    if (reader) reader->Release();
    return report(ctx, tr, kErrInternal, nullptr, 0, kAtSend);
  }

  std::uint8_t header[kHeaderSize];
  encode_header(header, length, kCodeData);
  int error = 0;
  bool header_failed = false;
  {
    std::lock_guard<std::mutex> g(send_lock_);
    std::copy(header, header + kHeaderSize, last_sent_);
    // The header goes out with the body's first bytes in one send (a short
    // body whole): sent alone, the header is a segment of its own that
    // wakes the peer's receiving thread before any of the body is there.
    constexpr std::size_t kJoined = 4096;
    std::uint8_t joined[kJoined];
    std::copy(header, header + kHeaderSize, joined);
    std::uint32_t at = kHeaderSize;
    if (reader) {
      const std::uint32_t n = std::min<std::uint32_t>(reader->Remaining(), kJoined - kHeaderSize);
      std::copy(reader->Data(), reader->Data() + n, joined + at);
      at += n;
      reader->Consume(n);
    }
    error = send_all(s, joined, at);
    header_failed = error != 0;
    while (!error && reader && reader->Remaining() > 0) {
      const std::uint32_t n = reader->Remaining();
      const int sent = net::send(s, reader->Data(), static_cast<int>(std::min<std::uint32_t>(n, INT_MAX)), 0);
      if (sent == net::SOCKET_ERROR) {
        error = net::last_error();
        break;
      }
      reader->Consume(static_cast<std::uint32_t>(sent));
    }
  }
  if (reader) reader->Release();
  std::uint16_t rc = 0;
  if (error) {
    if (header_failed) trace(tr, kTraceProtocol, 10, error);
    rc = report(ctx, tr, kErrSend, wsa_error_name(error).c_str(), 0, kAtSend);
  }
  trace(tr, kTraceProtocol, 8, length, static_cast<std::int32_t>(rc));
  return rc;
}

std::uint16_t Connection::Disconnect() {
  std::uint16_t rc = 0;
  cs_.enter();
  const net::SOCKET s = socket_.load();
  if (!disconnect_sent_ && s != net::INVALID_SOCKET) {
    std::uint8_t header[kHeaderSize];
    encode_header(header, 0, kCodeDisconnect);
    int error;
    {
      std::lock_guard<std::mutex> g(send_lock_);
      error = send_all(s, header, kHeaderSize);
      std::copy(header, header + kHeaderSize, last_sent_);
    }
    disconnect_sent_ = true;
    if (error) rc = report(context(), trace_object(), kErrSend, wsa_error_name(error).c_str(), 0, kAtDisconnect);
    trace(trace_object(), kTraceProtocol, 9, static_cast<std::int32_t>(rc));
  }
  cs_.leave();
  return rc;
}

std::uint16_t Connection::WaitForClose() {
  if (t_receiving == this || receiver_thread_.load() == kvp::kernel::current_thread_id()) return 0;
  cs_.enter();
  const bool closed = closed_;
  // A handle of our own: a connect on another thread may replace the one held.
  const kvp::HANDLE receiver = receiver_ ? kvp::sync::duplicate_handle(receiver_) : 0;
  cs_.leave();
  if (!closed) kvp::sync::wait_for_single_object(close_event_, kvp::INFINITE);
  // The receiving thread sets the close event before it lets go of its
  // reference: the close is complete once that thread has ended, so that the
  // caller's release can be the last one (a client that closes, releases and
  // ends at once leaves nothing behind).
  if (receiver) {
    kvp::sync::wait_for_single_object(receiver, kvp::INFINITE);
    kvp::sync::close_handle(receiver);
  }
  return 0;
}

kvp::net::SOCKET connection_socket(DKV_Connection* connection) {
  return connection ? static_cast<Connection*>(connection)->socket() : kvp::net::INVALID_SOCKET;
}

}  // namespace kvshared::winsock

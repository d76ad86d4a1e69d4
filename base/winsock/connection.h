#pragma once
// A connection of the Winsock transport, and the worker pool of a listener.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/threads/shthreads.h"
#include "base/winsock/winsock_internal.h"

namespace kvshared::winsock {

class Pool;

class Connection final : public DKV_Connection, public shheapobject {
 public:
  using shheapobject::operator new;
  using shheapobject::operator delete;

  // With a reference to the context and to its trace object.
  explicit Connection(DKV_TransportContext* context);

  // Takes over an accepted socket: connected, with the listener's settings and
  // parameters, in pool (a reference is taken) or, without one, on its own
  // thread once start_receiving is called.
  void adopt(kvp::net::SOCKET s, const Settings& settings, const std::u16string& computer,
             const std::u16string& service, const kvp::net::SockAddrIn& peer, Pool* pool);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::int32_t GetErrorText(std::int32_t code, char16_t* buffer, std::int32_t size) override;
  std::uint16_t Connect(const DKV_ConnectionParams* parameters) override;
  std::uint16_t SetContext(DKV_TransportContext* context) override;
  std::uint16_t Send(DKV_MessageBuffer* message) override;
  std::uint16_t SetMessageHandler(DKV_MessageHandler* handler) override;
  std::uint16_t Disconnect() override;
  std::uint16_t WaitForClose() override;

  // Starts the receiving thread, which holds a reference while it runs. 0 or
  // the error reported.
  std::uint16_t start_receiving();

  enum class Received { kMessage, kEnded };
  // Receives one message and hands it to the message handler (answer gets its
  // answer), or ends receiving: a disconnect, a failure, no handler.
  Received receive_one(std::int32_t* answer);

  // Closes the connection and tells the message handler (a connection that
  // can no longer be served).
  void abort() { close_socket(true); }

  kvp::net::SOCKET socket() const { return socket_.load(); }
  // Bytes of the peer's next messages received already and not yet taken:
  // the connection has something to read without its socket being readable.
  bool has_received() const { return ahead_at_ < ahead_end_; }
  DKV_TransportContext* context() const { return context_.load(); }
  DKV_Trace* trace_object() const { return trace_.load(); }

 private:
  ~Connection() override;

  DKV_MessageHandler* handler_ref();
  // Shuts the socket down, drains it, closes it; with notify the message
  // handler is told. Sets the closed flag and the close event.
  void close_socket(bool notify);
  // The disconnect received: answer it unless done already, then close.
  void on_disconnect();
  // Sends a whole buffer; 0 or the socket error code.
  int send_all(kvp::net::SOCKET s, const std::uint8_t* data, std::size_t length);
  // Receives at most want bytes as net::recv does, first those received
  // ahead; a request smaller than the read-ahead buffer receives into it as
  // much as has arrived (a header and the body behind it in one call).
  int receive_some(kvp::net::SOCKET s, std::uint8_t* to, std::uint32_t want);
  std::uint32_t thread_body();

  DriverUse use_;  // first made, last gone
  std::atomic<std::uint32_t> refs_{1};
  std::atomic<kvp::net::SOCKET> socket_{kvp::net::INVALID_SOCKET};
  std::atomic<DKV_TransportContext*> context_{nullptr};
  DKV_MessageHandler* handler_ = nullptr;  // under cs_
  Settings settings_;
  Pool* pool_ = nullptr;
  std::u16string computer_;
  std::u16string service_;
  [[maybe_unused]] char16_t text_[80] = {};
  kvp::net::SockAddrIn peer_;
  bool closed_ = true;  // under cs_
  kvp::sync::CriticalSection cs_;
  kvp::HANDLE close_event_ = 0;  // manual reset, set while closed
  // The receiving thread (under cs_), signalled once it has ended and so let
  // go of its reference; 0 before the first one starts.
  kvp::HANDLE receiver_ = 0;
  std::atomic<std::uint32_t> receiver_thread_{0};
  std::uint8_t last_sent_[kHeaderSize] = {};
  std::uint8_t last_received_[kHeaderSize] = {};
  bool disconnect_sent_ = false;  // under cs_
  std::atomic<DKV_Trace*> trace_{nullptr};

  // What the receiving side has received ahead of its reads (its own:
  // one receiving thread or work item at a time).
  static constexpr std::uint32_t kAhead = 4096;
  std::uint8_t ahead_[kAhead];
  std::uint32_t ahead_at_ = 0;
  std::uint32_t ahead_end_ = 0;

  std::mutex send_lock_;  // one message on the wire at a time
  // Contexts and traces replaced by SetContext, released with the connection
  // (other threads may still be using them).
  std::vector<kvp::IUnknown*> retired_;
};

// The workers of a listener that serves its connections from a pool: each
// worker watches up to 64 connections and hands each one that has something
// to read, as a work item, to a thread pool, which receives one message and
// gives the connection back.
class Pool {
 public:
  static Pool* create();  // null when the thread pool cannot be made
  void AddRef() { refs_.fetch_add(1); }
  void Release();

  // Takes a connection (with a reference) to wait for a worker, starting a
  // worker when none can take it. false when no worker could be started
  // (the connection was not taken).
  bool add(Connection* c);
  std::uint32_t holding();

 private:
  Pool() = default;
  ~Pool();
  // add, for a connection the pool holds already when counted is false.
  bool enqueue(Connection* c, bool counted);
  void worker();
  void run_item(Connection* c);
  class Item;

  std::atomic<std::uint32_t> refs_{1};
  std::mutex lock_;
  std::condition_variable arrived_;   // a connection was added to waiting_
  std::vector<Connection*> waiting_;  // references held
  shthreadpool* threads_ = nullptr;
  std::uint32_t available_ = 0;  // workers that can take connections
  std::uint32_t holding_ = 0;    // connections the pool holds (waiting, watched, being received on)
};

}  // namespace kvshared::winsock

#pragma once
// Test helpers of the transport: the bytes of frames, received copies of
// them, a service that answers each request and a synchronous round trip
// through it.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vm/dkv/smi.h"

namespace kvvm::smi::testing {

// Runs python3 with the arguments (a peer script and what it takes), ended by
// its pid when it has not finished within the wait: its exit status (-1 when
// it was ended or could not start) and what it wrote to its output.
inline int run_python(const std::vector<std::string>& args, std::chrono::milliseconds wait, std::string* output) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv{const_cast<char*>("python3")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes of a message's frame.
inline std::vector<std::uint8_t> frame(Message* m) {
  SH_IMI_BLOB_ITER* it = m->GetBlobIterator();
  const std::uint8_t* p = it->GetBlockPointer();
  std::vector<std::uint8_t> bytes(p, p + m->GetSize());
  it->Release();
  return bytes;
}

// A received copy of a frame, as a driver makes it (with the caller's reference).
inline Message* received(const std::vector<std::uint8_t>& bytes) {
  Message* m = Message::Create();
  m->AddRef();
  m->DoingBlockWrite();
  std::memcpy(m->GetBlockPointer(static_cast<std::uint32_t>(bytes.size())), bytes.data(), bytes.size());
  m->Advance(static_cast<std::uint32_t>(bytes.size()));
  return m;
}

// Answers every request with its body's number doubled; counts losses.
class EchoService final : public Service {
 public:
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    ++requests;
    MessageReader* r = nullptr;
    std::uint32_t sequence = 0, n = 0;
    request->GetSequenceNumber(&sequence);
    request->GetReader(&r);
    r->GetULong(&n);
    r->Release();
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addULong(n * 2);
    HRESULT hr = connection->SendMessage(reply, false);
    reply->Release();
    return hr;
  }
  void ConnectionLost(std::int32_t) override { ++losses; }
  HRESULT Close(const char16_t*) override {
    ++closes;
    return 0;
  }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }
  std::atomic<int> requests{0};
  std::atomic<int> losses{0};
  std::atomic<int> closes{0};
};

class EchoFactory final : public ServiceFactory {
 public:
  HRESULT CreateServiceObject(Connection* connection, Service** out) override {
    lastConnection = connection;
    last = new EchoService();
    last->AddRef();
    *out = last;
    return 0;
  }
  EchoService* last = nullptr;
  Connection* lastConnection = nullptr;
};

// Makes a new service of the type for every connection.
template <class ServiceType>
class ServiceFactoryOf final : public ServiceFactory {
 public:
  HRESULT CreateServiceObject(Connection*, Service** out) override {
    *out = new ServiceType();
    (*out)->AddRef();
    return 0;
  }
};

// A reference-counted test object on the heap, held by the test until its
// scope ends: the manager, and the server ends of connections that hold the
// manager, may release it later than that, so it never lives on the stack.
template <class T>
class Held {
 public:
  Held() : p_(new T()) { p_->AddRef(); }
  ~Held() { p_->Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_;
};

// Sends n to service 3 synchronously and gives the number of the reply, or
// ~0 when the send or the wait failed.
inline std::uint32_t round_trip(Connection* c, std::uint32_t n) {
  Message* request = nullptr;
  c->CreateMessage(&request);
  request->InitRequest(3, 0);
  request->addULong(n);
  std::uint32_t sequence = 0;
  request->GetSequenceNumber(&sequence);
  const HRESULT sent = c->SendMessage(request, true);
  request->Release();
  Message* reply = nullptr;
  if (sent < 0 || c->WaitForReply(sequence, &reply) < 0) return ~0u;
  MessageReader* r = nullptr;
  reply->GetReader(&r);
  std::uint32_t got = ~0u;
  r->GetULong(&got);
  r->Release();
  reply->Release();
  return got;
}

// Waits (a long bound, never reached when the code works) for a condition
// that another thread makes true.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The threads of this process.
inline int thread_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace kvvm::smi::testing

#pragma once
// A raw TCP echo on loopback and the plain-socket client side that talks to
// it in the Winsock transport's framing (a 16-byte header of four big-endian
// words: 0x6000, the body's length, 0, 0): the baseline of the transport
// benchmarks.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kvbench {

// ---- Plain sockets -----------------------------------------------------------------

inline void write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) {
      std::perror("send");
      std::abort();
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

inline void read_all(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) {
      std::perror("recv");
      std::abort();
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

inline std::vector<std::uint8_t> frame(std::size_t body) {
  std::vector<std::uint8_t> f(16 + body, 0x5A);
  const std::uint32_t words[4] = {htonl(0x6000), htonl(static_cast<std::uint32_t>(body)), 0, 0};
  std::memcpy(f.data(), words, 16);
  return f;
}

inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::abort();
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// A port that was free a moment ago (the transport's listener is told a port).
// Another process may take it before the listener binds it: start listeners
// with start_on_free_port.
inline std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Starts a listener with start(port) on a port that was free a moment ago,
// and on another while the start fails. The port it listens on, or 0.
template <class Start>
std::uint16_t start_on_free_port(Start&& start) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::uint16_t port = free_port();
    if (start(port)) return port;
  }
  return 0;
}

// ---- Servers -------------------------------------------------------------------------

class Server {
 public:
  virtual ~Server() = default;
  std::uint16_t port() const { return port_; }
  // Waits until n connections were taken.
  virtual void wait_for(std::size_t n) = 0;

 protected:
  std::uint16_t port_ = 0;
};

class RawEcho final : public Server {
 public:
  RawEcho() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, SOMAXCONN);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> g(lock_);
        echoes_.emplace_back([fd] {
          std::vector<std::uint8_t> buf(65536);
          for (;;) {
            ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            write_all(fd, buf.data(), static_cast<std::size_t>(n));
          }
          ::close(fd);
        });
        ++taken_;
      }
    });
  }
  ~RawEcho() override {
    ::shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_);
    for (auto& t : echoes_) t.join();  // they end as the clients close
  }
  void wait_for(std::size_t n) override {
    while (taken_.load() < n) std::this_thread::yield();
  }

 private:
  int listen_;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> echoes_;
  std::atomic<std::size_t> taken_{0};
};

// The raw echo of bench_winsock: a framed body sent and read back whole
// each iteration (a body above 64 bytes read on a thread of its own while
// it is sent).
inline void raw_echo_runs(benchmark::State& state, std::size_t size) {
  RawEcho server;
  const int fd = connect_to(server.port());
  server.wait_for(1);
  const auto out = frame(size);
  std::vector<std::uint8_t> in(out.size());
  for (auto _ : state) {
    if (size <= 64) {
      write_all(fd, out.data(), out.size());
      read_all(fd, in.data(), in.size());
    } else {
      std::thread reader([&] { read_all(fd, in.data(), in.size()); });
      write_all(fd, out.data(), out.size());
      reader.join();
    }
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

}  // namespace kvbench

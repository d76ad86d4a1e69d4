#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace kvp::net;

// Network order puts 127 first in memory, so on a little-endian machine the stored number is
// 0x0100007F.
const std::uint32_t kLoopback = hton32(0x7F000001);

// The port is passed already in network order, as get_sock_name returns it. Port 0 lets the system
// choose a free one.
SockAddrIn loopback(std::uint16_t port_network) {
  SockAddrIn a;
  a.port = port_network;
  a.address = kLoopback;
  return a;
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
struct Listener {
  // A test that closes this socket itself sets INVALID_SOCKET here, so the destructor does not
  // close it a second time.
  SOCKET s = INVALID_SOCKET;
  std::uint16_t port = 0;  // network order
  // Binding to port 0 leaves the number unknown, so it is read back with get_sock_name. The checks
  // are EXPECT because ASSERT returns from the function, which a constructor does not allow.
  Listener() {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(bind(s, loopback(0)), 0);
    EXPECT_EQ(listen(s, 5), 0);
    SockAddrIn a;
    EXPECT_EQ(get_sock_name(s, &a), 0);
    port = a.port;
  }
  ~Listener() {
    if (s != INVALID_SOCKET) close_socket(s);
  }
};

// A connected pair over loopback: client, and the accepted end.
struct Pair {
  // Declared first, so it is listening before the constructor body connects, and it is closed
  // last.
  Listener l;
  SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
  SockAddrIn peer;
  Pair() {
    client = socket(AF_INET, SOCK_STREAM, 0);
    // One thread is enough: the system completes the handshake for a listening socket's queue, so
    // connect returns before accept is called.
    EXPECT_EQ(connect(client, loopback(l.port)), 0) << last_error();
    server = accept(l.s, &peer);
    EXPECT_NE(server, INVALID_SOCKET) << last_error();
  }
  // Closes without checking the result, so a test may close an end early and leave INVALID_SOCKET
  // in its place.
  ~Pair() {
    close_socket(client);
    close_socket(server);
  }
};

// Several errno values share a code: EAGAIN and EINPROGRESS both mean "not yet", and EPIPE counts
// as a reset. ENOENT stands for the values with no code of their own.
TEST(Net, ErrnoBecomesWsaCode) {
  struct Case {
    int e;
    int wsa;
  } cases[] = {
      {EINTR, WSAEINTR},           {EAGAIN, WSAEWOULDBLOCK},     {EINPROGRESS, WSAEWOULDBLOCK},
      {EADDRINUSE, WSAEADDRINUSE}, {ECONNREFUSED, WSAECONNREFUSED}, {ETIMEDOUT, WSAETIMEDOUT},
      {ECONNRESET, WSAECONNRESET}, {EPIPE, WSAECONNRESET},       {ENOTCONN, WSAENOTCONN},
      {EBADF, WSAENOTSOCK},        {ENOMEM, WSAENOBUFS},         {EHOSTUNREACH, WSAEHOSTUNREACH},
      {0, 0},                      {ENOENT, WSASYSCALLFAILURE},
  };
  for (const auto& c : cases) EXPECT_EQ(wsa_from_errno(c.e), c.wsa) << c.e;
}

TEST(Net, StartupAcceptsOneOneAndMatchesCleanups) {
  WsaData d;
  // The low byte is the major version: 0x0001 is major 1, minor 0, just below the accepted range.
  EXPECT_EQ(startup(0x0001, &d), WSAVERNOTSUPPORTED);  // 1.0
  const std::uint32_t before = startup_count();
  ASSERT_EQ(startup(0x0101, &d), 0);
  EXPECT_EQ(d.version, 0x0101);
  // Asking for 3.3, above the range, succeeds and is answered with 2.2.
  ASSERT_EQ(startup(0x0303, &d), 0);
  EXPECT_EQ(d.version, 0x0202);  // the highest offered
  EXPECT_EQ(startup_count(), before + 2);
  EXPECT_EQ(cleanup(), 0);
  EXPECT_EQ(cleanup(), 0);
  EXPECT_EQ(startup_count(), before);
}

TEST(Net, LoopbackExchangeAndEndOfStream) {
  // Taken before the inner block, whose end destroys the Pair, so the count at the bottom shows
  // whether all its sockets were closed.
  const std::uint32_t open_before = socket_count();
  {
    Pair p;
    EXPECT_EQ(p.peer.address, kLoopback);
    SockAddrIn peer;
    ASSERT_EQ(get_peer_name(p.server, &peer), 0);
    EXPECT_EQ(peer.port, p.peer.port);

    ASSERT_EQ(send(p.client, "hello", 5, 0), 5);
    char buf[16] = {};
    int got = 0;
    // TCP keeps no message boundaries, so the five bytes may arrive in pieces. Each turn appends
    // after the bytes already received.
    while (got < 5) {
      int n = recv(p.server, buf + got, sizeof buf - got, 0);
      ASSERT_GT(n, 0) << last_error();
      got += n;
    }
    EXPECT_EQ(std::string(buf, 5), "hello");

    // Starts at 99 so that a call which succeeds without storing a count is noticed.
    std::uint32_t pending = 99;
    ASSERT_EQ(ioctl_socket(p.server, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0u);

    // The client stops sending: the server reads the end of the stream, and
    // the client's own send is refused.
    ASSERT_EQ(shutdown(p.client, SD_SEND), 0);
    EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), 0);
    EXPECT_EQ(send(p.client, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(last_error(), WSAESHUTDOWN);
  }
  EXPECT_EQ(socket_count(), open_before);
}

TEST(Net, SendToAClosedPeerFailsWithResetNotASignal) {
  Pair p;
  close_socket(p.server);
  // The handle is already closed, and the Pair's destructor must not close it again.
  p.server = INVALID_SOCKET;
  char block[4096] = {};
  int rc = 0;
  // The first sends usually succeed, because the system only queues the bytes and the peer's reset
  // arrives later. Up to 200 tries, 1 ms apart, give it time to come back.
  for (int i = 0; i < 200 && rc != SOCKET_ERROR; ++i) {
    rc = send(p.client, block, sizeof block, 0);
    if (rc != SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(rc, SOCKET_ERROR);
  // The system may report ECONNRESET or EPIPE here, and both become this code.
  EXPECT_EQ(last_error(), WSAECONNRESET);
}

TEST(Net, RefusedConnectCanBeTriedAgainOnTheSameSocket) {
  // A port of the system's choice, bound and not yet listening: a connect to
  // it is refused, and no other process can be given it meanwhile.
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(bind(l, loopback(0)), 0) << last_error();
  SockAddrIn bound;
  ASSERT_EQ(get_sock_name(l, &bound), 0);
  const std::uint16_t port = bound.port;
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, loopback(port)), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAECONNREFUSED);

  ASSERT_EQ(listen(l, 1), 0);
  // The same socket c connects now that l listens. No accept is needed, as the connection waits in
  // the queue of l.
  EXPECT_EQ(connect(c, loopback(port)), 0) << last_error();

  // A second socket cannot take the port while the first listens on it.
  SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(bind(other, loopback(port)), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAEADDRINUSE);
  close_socket(other);
  close_socket(c);
  close_socket(l);
}

TEST(Net, WouldBlockAndTimedOut) {
  Pair p;
  char buf[4];
  std::uint32_t on = 1;
  ASSERT_EQ(ioctl_socket(p.server, FIONBIO, &on), 0);
  EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAEWOULDBLOCK);
  std::uint32_t off = 0;
  // Back to blocking mode, otherwise recv would return at once and the time-out below would never
  // run.
  ASSERT_EQ(ioctl_socket(p.server, FIONBIO, &off), 0);

  std::int32_t ms = 20;
  ASSERT_EQ(set_sockopt(p.server, SOL_SOCKET, SO_RCVTIMEO, &ms, 4), 0);
  EXPECT_EQ(recv(p.server, buf, sizeof buf, 0), SOCKET_ERROR);
  // The system reports an expired receive time-out with the same errno as a non-blocking call
  // without data, so the layer has to tell the two apart.
  EXPECT_EQ(last_error(), WSAETIMEDOUT);
}

TEST(Net, CloseFromAnotherThreadEndsBlockedCalls) {
  Pair p;
  Listener idle;
  int recv_rc = 0, recv_err = 0, accept_err = 0;
  // Starts at 0, so the INVALID_SOCKET checked below can only have come from accept.
  SOCKET accepted = 0;
  std::thread r([&] {
    char buf[4];
    recv_rc = recv(p.server, buf, sizeof buf, 0);
    // Must be read inside this thread, since the main thread has a last error of its own.
    recv_err = last_error();
  });
  std::thread a([&] {
    accepted = accept(idle.s, nullptr);
    accept_err = last_error();
  });
  // Gives both threads time to block in their calls. It is no guarantee, hence the two codes
  // accepted below.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const SOCKET old_server = p.server;
  EXPECT_EQ(close_socket(p.server), 0);
  EXPECT_EQ(close_socket(idle.s), 0);
  // The results may be read only after the joins, which also make the threads' writes visible
  // here.
  r.join();
  a.join();
  // WSAEINTR for a call that was blocked; WSAENOTSOCK had the thread not yet
  // begun it when the socket was closed.
  EXPECT_EQ(recv_rc, SOCKET_ERROR);
  EXPECT_TRUE(recv_err == WSAEINTR || recv_err == WSAENOTSOCK) << recv_err;
  EXPECT_EQ(accepted, INVALID_SOCKET);
  EXPECT_TRUE(accept_err == WSAEINTR || accept_err == WSAENOTSOCK) << accept_err;

  // The closed handles name nothing, and a new socket gets another handle.
  char c;
  EXPECT_EQ(recv(old_server, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAENOTSOCK);
  EXPECT_EQ(close_socket(old_server), SOCKET_ERROR);
  SOCKET fresh = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(fresh, old_server);
  close_socket(fresh);
  p.server = INVALID_SOCKET;
  idle.s = INVALID_SOCKET;
}

// Calls on a socket race its close from another thread, round after round:
// each descriptor is closed exactly once, by the close or by the last call
// that held it, so none is left open and no later socket's descriptor is
// closed in its place.
TEST(Net, CallsRacingACloseCloseItsDescriptorOnce) {
  auto open_descriptors = [] {
    int n = 0;
    // F_GETFD fails for a number that is not an open descriptor, so each open one below 4096 adds
    // one.
    for (int fd = 0; fd < 4096; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
    return n;
  };
  const int before = open_descriptors();
  const std::uint32_t sockets = socket_count();
  for (int round = 0; round < 200; ++round) {
    Pair p;
    std::atomic<int> running{0};
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k) {
      // k is copied because the loop changes it. The rest is captured by reference, which holds
      // because the threads are joined before the round ends.
      callers.emplace_back([&, k] {
        ++running;
        for (;;) {
          std::uint32_t waiting = 0;
          std::int32_t value = 0;
          int length = sizeof value;
          // Threads 1 and 3 use ioctl_socket, 0 and 2 get_sockopt, so the close races two
          // different calls.
          const int rc = k % 2 ? ioctl_socket(p.server, FIONREAD, &waiting)
                               : get_sockopt(p.server, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
          if (rc == SOCKET_ERROR) {
            // Neither call blocks, so there is no wait to interrupt and WSAENOTSOCK is the one
            // code expected.
            EXPECT_EQ(last_error(), WSAENOTSOCK);
            return;
          }
        }
      });
    }
    while (running.load() < 4) std::this_thread::yield();
    // Closed only once all four threads have started, so that the close falls among their calls.
    ASSERT_EQ(close_socket(p.server), 0);
    for (auto& t : callers) t.join();
    p.server = INVALID_SOCKET;
    // The client's end still works: its descriptor was not closed for the other's.
    EXPECT_EQ(send(p.client, "x", 1, 0), 1) << last_error();
  }
  EXPECT_EQ(socket_count(), sockets);
  // The count covers 200 rounds of three sockets each, so a leak in even one round shows.
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Net, SelectReportsReadySockets) {
  Pair a, b;
  FdSet read;
  ASSERT_TRUE(fd_set_add(read, a.server));
  ASSERT_TRUE(fd_set_add(read, b.server));
  TimeVal brief{0, 500};
  EXPECT_EQ(select(&read, nullptr, nullptr, &brief), 0);
  // A time-out empties the set, so it has to be filled again before the next select.
  EXPECT_EQ(read.count, 0u);

  ASSERT_EQ(send(b.client, "z", 1, 0), 1);
  fd_zero(read);
  fd_set_add(read, a.server);
  fd_set_add(read, b.server);
  FdSet write;
  fd_set_add(write, a.client);
  TimeVal second{1, 0};
  // The total is over all sets: b.server is readable and a.client writable, which makes 2, while
  // a.server drops out.
  EXPECT_EQ(select(&read, &write, nullptr, &second), 2);
  ASSERT_EQ(read.count, 1u);
  EXPECT_EQ(read.sockets[0], b.server);
  EXPECT_TRUE(fd_is_set(write, a.client));

  // A peer's close makes the socket readable (recv then reads the end).
  close_socket(a.client);
  a.client = INVALID_SOCKET;
  fd_zero(read);
  fd_set_add(read, a.server);
  EXPECT_EQ(select(&read, nullptr, nullptr, &second), 1);

  FdSet empty;
  EXPECT_EQ(select(&empty, nullptr, nullptr, &brief), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAEINVAL);
  FdSet stale;
  fd_set_add(stale, 0x12345);
  EXPECT_EQ(select(&stale, nullptr, nullptr, &brief), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAENOTSOCK);
}

TEST(Net, SetHoldsAtMost64Sockets) {
  FdSet set;
  // The set only stores numbers, so 1 to 64 serve without any socket being open.
  for (SOCKET s = 1; s <= 64; ++s) ASSERT_TRUE(fd_set_add(set, s));
  // A duplicate succeeds even in a full set, so it must be looked for before the room is checked.
  EXPECT_TRUE(fd_set_add(set, 7));  // already in it
  EXPECT_FALSE(fd_set_add(set, 65));
  fd_set_remove(set, 1);
  EXPECT_FALSE(fd_is_set(set, 1));
  EXPECT_TRUE(fd_is_set(set, 64));
  EXPECT_EQ(set.count, 63u);
}

TEST(Net, OptionsReadBackAsSet) {
  Pair p;
  // The system may round a size this small up, so reading back 256 means the requested value is
  // remembered.
  std::int32_t v = 256, out = 0;
  int len = 4;
  ASSERT_EQ(set_sockopt(p.client, SOL_SOCKET, SO_RCVBUF, &v, 4), 0);
  ASSERT_EQ(get_sockopt(p.client, SOL_SOCKET, SO_RCVBUF, &out, &len), 0);
  EXPECT_EQ(out, 256);
  // Both values are tried in turn, so a stale result in out cannot pass for the right one.
  for (std::int32_t on : {1, 0}) {
    ASSERT_EQ(set_sockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &on, 4), 0);
    len = 4;
    ASSERT_EQ(get_sockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &out, &len), 0);
    EXPECT_EQ(out, on);
  }
  // An accepted socket has the sizes of its listening socket.
  {
    SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    std::int32_t size = 3000;
    // Set before listen, so that the connection accepted below takes the size over.
    ASSERT_EQ(set_sockopt(l, SOL_SOCKET, SO_SNDBUF, &size, 4), 0);
    ASSERT_EQ(bind(l, loopback(0)), 0);
    ASSERT_EQ(listen(l, 1), 0);
    SockAddrIn a;
    get_sock_name(l, &a);
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(c, loopback(a.port)), 0);
    SOCKET s = accept(l, nullptr);
    len = 4;
    ASSERT_EQ(get_sockopt(s, SOL_SOCKET, SO_SNDBUF, &out, &len), 0);
    EXPECT_EQ(out, 3000);
    close_socket(s);
    close_socket(c);
    close_socket(l);
  }
  EXPECT_EQ(set_sockopt(p.client, SOL_SOCKET, 0x7777, &v, 4), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAENOPROTOOPT);
  // Two bytes cannot hold the 32-bit value the option takes.
  EXPECT_EQ(set_sockopt(p.client, SOL_SOCKET, SO_RCVBUF, &v, 2), SOCKET_ERROR);
  EXPECT_EQ(last_error(), WSAEFAULT);
}

TEST(Net, AddressAndServiceNames) {
  struct Case {
    const char* text;
    std::uint32_t host_order;
  } cases[] = {
      {"127.0.0.1", 0x7F000001}, {"10.1.2.3", 0x0A010203}, {"0x7f.1", 0x7F000001},
      {"1.2.3.256", 0xFFFFFFFF}, {"", 0xFFFFFFFF},          {"host", 0xFFFFFFFF},
  };
  // The table is in host order, so results are converted first. In "0x7f.1" the last part fills
  // the remaining 24 bits, giving 0x7F000001. A part of 256 does not fit in a byte, and
  // INADDR_NONE is the same in either order.
  for (const auto& c : cases) EXPECT_EQ(ntoh32(inet_addr(c.text)), c.host_order) << c.text;
  EXPECT_EQ(inet_ntoa(kLoopback), "127.0.0.1");

  std::vector<std::uint32_t> addrs;
  ASSERT_EQ(get_host_by_name("localhost", &addrs), 0);
  ASSERT_FALSE(addrs.empty());
  EXPECT_EQ(addrs[0], kLoopback);

  std::uint16_t port = 0;
  ASSERT_EQ(get_service_by_name("http", "tcp", &port), 0);
  EXPECT_EQ(ntoh16(port), 80);
  EXPECT_EQ(get_service_by_name("no-such-service", "tcp", &port), WSANO_DATA);
}

}  // namespace

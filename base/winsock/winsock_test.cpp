/*
 * Drives a socket driver's connections and listeners over real loopback TCP. Some tests pair the
 * driver with itself, others set it against raw sockets that write and read frames byte by byte,
 * or against a Python script run as a child process. A Context supplies settings and collects
 * errors and trace lines, an Acceptor keeps the accepted connections with their handlers, and a
 * Handler records what is delivered. Receiving runs on other threads, so the tests wait on these
 * doubles before reading results from them. The suite shares one initialize and cleanup, and the
 * fixture compares socket and thread counts around each test, so anything left open shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/winsock/dkv_doubles.h"
#include "base/winsock/winsock_internal.h"
#include "platform/res/resources.h"
#include "platform/sync/sync.h"

namespace {

using namespace kvshared::winsock;
namespace net = kvp::net;
using dkv_test::Acceptor;
using dkv_test::Context;
using dkv_test::ErrorReport;
using dkv_test::Handler;
using dkv_test::Message;

// The driver's texts, as the virtual machine's string table holds them.
const kvp::res::StringEntry kTexts[] = {
    {17051, u"Hostname was not found %s, (%X)"},
    {17052, u"Service name %s was not found, (%X)"},
    {17053, u"WSAStartup call failed with error %s, (%X)"},
    {17055, u"Bind call failed with error %s, (%X)"},
    {17056, u"Listen call failed with error %s, (%X)"},
    {17057, u"Accept call failed with error %s, (%X)"},
    {17058, u"Send call failed with the error %s, (%X)"},
    {17059, u"Recv call failed with the error %s, (%X)"},
    {17060, u"Setsockopt call failed with the error %s, (%X)"},
    {17061, u"Connect call failed with error %s, (%X)"},
    {17062, u"Winsock driver internal error, (%X)"},
    {17064, u"No message handler has been installed yet, (%X)"},
    {17067, u"Error attempting to create a new socket, (%X)"},
    {17068, u"Out of memory attempting to allocate %s, (%X)"},
    {17069, u"Attempted to connect while already connected to a remote host, (%X)"},
    {17070, u"Cannot send a message before being connected to a remote host, (%X)"},
    {17071, u"No connection parameters were specified, (%X)"},
    {17072, u"No context was provided, (%X)"},
    {17085, u"WSD01 new"},
    {17086, u"WSD02 socket %u"},
    {17088, u"WSD04 %s %d"},
    {17089, u"WSD05 %s %s"},
    {17090, u"WSD06"},
    {17091, u"WSD07 %X %u"},
    {17092, u"WSD08 %u %d"},
    {17093, u"WSD09 %d"},
    {17094, u"WSD10 %d"},
    {17095, u"WSD11 %s %d"},
    {17096, u"WSD12 %d"},
    {17097, u"WSD13 %d"},
    {17104, u"WSAEINTR"},
    {17154, u"WSAECONNRESET"},
    {17161, u"WSAECONNREFUSED"},
};
// Only the address matters: it is a handle unique in the process, under which the texts are
// registered and later unregistered.
int g_module_tag;
kvp::HMODULE module() { return &g_module_tag; }

const std::uint32_t kLoopback = net::hton32(0x7F000001);

// A socket listening on a free port of the loopback address, that address
// in *a; INVALID_SOCKET when it cannot listen.
net::SOCKET loopback_listener(net::SockAddrIn* a) {
  // The port is taken as the caller's *a has it; the callers pass a freshly made one. The backlog
  // of 1 is enough because each listener made here gets a single client.
  net::SOCKET ls = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
  a->address = kLoopback;
  if (net::bind(ls, *a) != 0 || net::listen(ls, 1) != 0) {
    // A socket left open on this path would also throw off the count that TearDown compares.
    net::close_socket(ls);
    return net::INVALID_SOCKET;
  }
  // bind was given no particular port to report back, so the one the system chose has to be read
  // from the socket.
  net::get_sock_name(ls, a);
  return ls;
}

// Owns the two strings that p points into, so a Params must stay alive through the call that gets
// it and is used in place, not copied: a copy's p would still point into the strings of the first.
struct Params {
  std::u16string computer, service;
  DKV_ConnectionParams p;
  Params(std::u16string c, std::u16string s) : computer(std::move(c)), service(std::move(s)) {
    p.kind = 0;
    p.computer = computer.c_str();
    p.service = service.c_str();
  }
  // Takes the port in network order, as SockAddrIn and listener_address give it. port_text turns
  // it to host order and then to decimal digits, so port 8080 becomes u"8080" whatever the
  // machine's byte order.
  explicit Params(std::uint16_t port_network) : Params(u"127.0.0.1", port_text(port_network)) {}
  static std::u16string port_text(std::uint16_t port_network) {
    std::string s = std::to_string(net::ntoh16(port_network));
    return std::u16string(s.begin(), s.end());
  }
  const DKV_ConnectionParams* get() const { return &p; }
};

// Holds a reference and releases it.
template <class T>
struct Ref {
  // Taken over as it is, with no further count added, so it fits the result of new or of a Get
  // function. Refs in one scope are released in reverse order, which lets a connection go before
  // the context it was made with. Null is allowed.
  T* p;
  explicit Ref(T* x) : p(x) {}
  ~Ref() {
    if (p) p->Release();
  }
  // A copy would release the same single reference a second time.
  Ref(const Ref&) = delete;
  T* operator->() const { return p; }
  T* get() const { return p; }
};

// The objects local to a test body are destroyed before TearDown runs, so the counts compared
// there already reflect what the Refs released.
class Winsock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The texts go in before initialize gets the same handle, and TearDownTestSuite undoes the two
    // steps in the opposite order.
    kvp::res::register_strings(module(), kTexts, sizeof kTexts / sizeof kTexts[0]);
    ASSERT_TRUE(initialize(module()));
  }
  static void TearDownTestSuite() {
    cleanup();
    kvp::res::unregister_module(module());
  }
  void SetUp() override {
    // The counts are taken afresh for each test, so a test answers for what it adds and not for
    // what was already there.
    sockets_ = net::socket_count();
    threads_ = kvp::sync::running_thread_count();
  }
  void TearDown() override {
    // Every socket is closed once the connections are gone, and every receiving
    // thread ends (dropping the reference it holds on its connection).
    for (int i = 0; i < 500 && net::socket_count() != sockets_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 500 times 10 ms, about 5 seconds; a socket still open after
    // that counts as leaked.
    EXPECT_EQ(net::socket_count(), sockets_);
    for (int i = 0; i < 500 && kvp::sync::running_thread_count() > threads_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Fewer threads than at the start are accepted, since one left over from before the test may
    // have ended meanwhile. Sockets, by contrast, must match exactly.
    EXPECT_LE(kvp::sync::running_thread_count(), threads_);
  }

  // A listener on 127.0.0.1 with a port of the system's choice.
  static std::uint16_t listen(DKV_Listener* l, DKV_ConnectionHandler* a) {
    // The handler has to be installed first: without one Listen answers kErrNoHandler, as
    // ConnectAndListenErrors shows. Service "0" asks for a free port, and the port returned is in
    // network order, ready for raw_client or Params.
    l->SetConnectionHandler(a);
    Params p(u"", u"0");
    EXPECT_EQ(l->Listen(p.get()), 0);
    return listener_address(l).port;
  }

  // A raw socket connected to 127.0.0.1:port, optionally from another local address.
  static net::SOCKET raw_client(std::uint16_t port, std::uint32_t from = 0) {
    net::SOCKET s = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
    // Binding before the connect fixes the source address that the listener sees, which the
    // AllowedPeers cases depend on. Zero leaves the choice to the system.
    if (from) {
      net::SockAddrIn local;
      local.address = from;
      EXPECT_EQ(net::bind(s, local), 0);
    }
    net::SockAddrIn to;
    to.address = kLoopback;
    to.port = port;
    EXPECT_EQ(net::connect(s, to), 0) << net::last_error();
    std::int32_t ms = 10000;  // bounded reads
    net::set_sockopt(s, net::SOL_SOCKET, net::SO_RCVTIMEO, &ms, 4);
    return s;
  }

  static std::vector<std::uint8_t> frame(std::uint32_t protocol, std::uint32_t length, std::uint32_t code,
                                         std::string_view body = {}) {
    // Builds a header of four 32-bit words, most significant byte first, with the body after it.
    // frame(0x6000, 3, 0, "abc") gives 00 00 60 00, 00 00 00 03, eight zero bytes and 61 62 63, 19
    // bytes in all. The length is passed apart from the body so that a test can announce 10 bytes
    // and supply 3, or announce a huge body and send none. Length 0 with code 255 is the
    // disconnect frame.
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : {protocol, length, code, 0u})
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  static void send_raw(net::SOCKET s, const std::vector<std::uint8_t>& bytes) {
    // A single send has to take all the bytes, so frames joined in one vector leave in one write.
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(net::send(s, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
  }

  // Everything the peer sends until the end of its stream.
  static std::vector<std::uint8_t> read_to_end(net::SOCKET s) {
    std::vector<std::uint8_t> all;
    std::uint8_t buf[4096];
    for (;;) {
      int n = net::recv(s, buf, sizeof buf, 0);
      // Zero is the end of the stream and a negative result an error, which includes the receive
      // timeout. All of them end the loop, and what was read so far is returned.
      if (n <= 0) break;
      all.insert(all.end(), buf, buf + n);
    }
    return all;
  }

  // Stops after n bytes without waiting for the peer to close, so it suits a connection that stays
  // in use.
  static std::vector<std::uint8_t> read_exact(net::SOCKET s, std::size_t n) {
    std::vector<std::uint8_t> all(n);
    std::size_t got = 0;
    while (got < n) {
      int r = net::recv(s, all.data() + got, static_cast<int>(n - got), 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // On an early end the result is cut to what arrived, so a comparison with the expected frame
    // fails on its size and not on padding zeros.
    all.resize(got);
    return all;
  }

  std::uint32_t sockets_ = 0;
  std::uint32_t threads_ = 0;
};

// The rows pin down the ranges: BufSize 100 becomes 256 and 100000 becomes 4096, MaxRetry 0
// becomes 1 and 500 becomes 100. MaxRetry defaults to 1 for a connection but 10 for a listener. A
// value that is not a number, such as "lots", leaves the default of 64 MiB, and ThreadPooling is
// on for "1" but not for "2".
TEST_F(Winsock, SettingsAreMovedIntoTheirBounds) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    bool listener;
    std::int32_t buf_size, max_retry, threads;
    bool no_delay, pooling;
    std::uint32_t max_message;
  } cases[] = {
      {nullptr, nullptr, false, 4096, 1, 4, true, false, 64u << 20},
      {nullptr, nullptr, true, 4096, 10, 4, true, false, 64u << 20},
      {u"BufSize", u"100", false, 256, 1, 4, true, false, 64u << 20},
      {u"BufSize", u"100000", false, 4096, 1, 4, true, false, 64u << 20},
      {u"MaxRetry", u"500", false, 4096, 100, 4, true, false, 64u << 20},
      {u"MaxRetry", u"0", true, 4096, 1, 4, true, false, 64u << 20},
      {u"NoDelay", u"0", false, 4096, 1, 4, false, false, 64u << 20},
      {u"MaxListeningThreads", u"99", true, 4096, 10, 16, true, false, 64u << 20},
      {u"ThreadPooling", u"1", true, 4096, 10, 4, true, true, 64u << 20},
      {u"ThreadPooling", u"2", true, 4096, 10, 4, true, false, 64u << 20},
      {u"ThreadPooling", u"1", false, 4096, 1, 4, true, false, 64u << 20},  // listeners only
      {u"MaxMessageSize", u"1000", false, 4096, 1, 4, true, false, 1000},
      {u"MaxMessageSize", u"lots", false, 4096, 1, 4, true, false, 64u << 20},
  };
  for (const auto& c : cases) {
    Ref<Context> ctx(new Context);
    // The rows without a name leave the context empty, which makes them the check of the defaults.
    if (c.name) ctx->set(c.name, c.value);
    Settings s = read_settings(ctx.get(), c.listener);
    SCOPED_TRACE(c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "defaults");
    EXPECT_EQ(s.buf_size, c.buf_size);
    EXPECT_EQ(s.max_retry, c.max_retry);
    EXPECT_EQ(s.max_listening_threads, c.threads);
    EXPECT_EQ(s.no_delay, c.no_delay);
    EXPECT_EQ(s.thread_pooling, c.pooling);
    EXPECT_EQ(s.max_message_size, c.max_message);
  }
}

// Bytes from a peer to our listener, and what becomes of them.
TEST_F(Winsock, FramesFromThePeer) {
  // Written out byte by byte, so that comparing it with the driver's answer does not rest on the
  // frame helper.
  const std::vector<std::uint8_t> disconnect = {0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> delivered;
    bool answered_disconnect;  // else the connection was closed on us
  } cases[] = {
      {"disconnect", disconnect, {}, true},
      {"one-byte message, then disconnect",
       [&] {
         auto b = frame(0x6000, 1, 0, "A");
         b.insert(b.end(), disconnect.begin(), disconnect.end());
         return b;
       }(),
       {"A"},
       true},
      {"another protocol word", frame(0x6001, 0, 255), {}, false},
      {"body cut short by the end of the stream", frame(0x6000, 10, 0, "abc"), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Acceptor acceptor;
    Ref<Context> ctx(new Context);
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);
    net::SOCKET s = raw_client(port);
    // connect can succeed while the connection is still waiting in the listen queue, so the
    // acceptor must have it before kept(0) is read.
    ASSERT_TRUE(acceptor.wait_accepted(1));
    Handler* h = acceptor.kept(0).handler;
    send_raw(s, c.bytes);
    // Ends our sending side only. In the short-body case 7 of the 10 announced bytes are missing,
    // and without an end of stream the driver would go on waiting for them. Our reading side stays
    // open, so anything the driver sent in return would still be seen.
    if (!c.answered_disconnect) net::shutdown(s, net::SD_SEND);
    // Returns once the driver has closed its end, so the close comes from the driver and not from
    // our own close_socket below.
    std::vector<std::uint8_t> back = read_to_end(s);
    net::close_socket(s);
    // The handler's record is read after the connection has finished with it, not while frames may
    // still be on their way.
    acceptor.kept(0).connection->WaitForClose();
    EXPECT_EQ(h->bodies(), c.delivered);
    if (c.answered_disconnect) {
      EXPECT_EQ(back, disconnect);
      // A close agreed by disconnect frames is not reported to the handler and raises no error. A
      // broken stream is the opposite: one closed call and a kErrRecv report.
      EXPECT_EQ(h->closed(), 0);
      EXPECT_TRUE(ctx->errors().empty());
    } else {
      EXPECT_TRUE(back.empty());
      EXPECT_EQ(h->closed(), 1);
      ErrorReport e;
      ASSERT_TRUE(ctx->wait_error(kErrRecv, &e));
    }
    l->Stop();
  }
}

// Frames that arrive together, in one write, are delivered one by one in
// their order, on a connection's own thread and through the pool alike: the
// receiving side reads ahead of the frame it is on, and a pooled connection
// with bytes read ahead is served without its socket becoming readable.
TEST_F(Winsock, FramesThatArriveTogetherAreDeliveredInTheirOrder) {
  const std::string large(5000, 'L');  // more than is read ahead at once
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> expected;
  // Five frames, 80 bytes of headers and 5702 of bodies, go out as 5782 bytes in one write. The
  // empty body in second place must still arrive as a delivery of its own, and the 5000 bytes
  // exceed even the largest BufSize of 4096, so that body has to be put together from several
  // reads.
  for (const std::string& body : {std::string("A"), std::string(), std::string(700, 'm'), large, std::string("z")}) {
    const auto f = frame(0x6000, static_cast<std::uint32_t>(body.size()), 0, body);
    bytes.insert(bytes.end(), f.begin(), f.end());
    expected.push_back(body);
  }
  const auto disconnect = frame(0x6000, 0, 255);
  for (const bool pooling : {false, true}) {
    SCOPED_TRACE(pooling ? "pool" : "thread");
    Acceptor acceptor;
    Ref<Context> ctx(new Context);
    if (pooling) ctx->set(u"ThreadPooling", u"1");
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);
    net::SOCKET s = raw_client(port);
    ASSERT_TRUE(acceptor.wait_accepted(1));
    Handler* h = acceptor.kept(0).handler;
    send_raw(s, bytes);
    ASSERT_TRUE(h->wait_bodies(expected.size()));
    EXPECT_EQ(h->bodies(), expected);
    // Then a frame and the disconnect in one write, once the rest was served.
    std::vector<std::uint8_t> last = frame(0x6000, 4, 0, "last");
    last.insert(last.end(), disconnect.begin(), disconnect.end());
    send_raw(s, last);
    // The whole reply is one disconnect frame: the five deliveries before it sent nothing back.
    EXPECT_EQ(read_to_end(s), disconnect);
    net::close_socket(s);
    acceptor.kept(0).connection->WaitForClose();
    EXPECT_EQ(h->bodies().back(), "last");
    EXPECT_TRUE(ctx->errors().empty());
    l->Stop();
  }
}

// What our connection puts on the wire.
TEST_F(Winsock, FramesToThePeer) {
  net::SockAddrIn a;
  const net::SOCKET ls = loopback_listener(&a);
  ASSERT_NE(ls, net::INVALID_SOCKET);

  Ref<Context> ctx(new Context);
  Ref<DKV_Connection> c(GetConnection_Winsock(ctx.get()));
  Ref<Handler> h(new Handler);
  c->SetMessageHandler(h.get());
  Params p(a.port);
  ASSERT_EQ(c->Connect(p.get()), 0);
  // Connect has already returned although nothing was accepted yet: the system completes the TCP
  // handshake for a socket in the listen queue, and the driver waits for no greeting from its
  // peer.
  net::SOCKET peer = net::accept(ls, nullptr);
  std::int32_t ms = 10000;
  net::set_sockopt(peer, net::SOL_SOCKET, net::SO_RCVTIMEO, &ms, 4);

  Ref<Message> m(new Message(std::string_view("abc")));
  ASSERT_EQ(c->Send(m.get()), 0);
  // 16 bytes of header and 3 of body.
  EXPECT_EQ(read_exact(peer, 19), frame(0x6000, 3, 0, "abc"));
  // A body longer than one send, its first bytes joined to the header: every
  // byte in its place.
  std::string big(300000, 'q');
  // The letters run from a to w and repeat after 23 bytes. A block lost or doubled would shift the
  // pattern, since 23 divides no power of two: a slip of 4096 bytes, for example, moves it by 2
  // letters.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  std::vector<std::uint8_t> got;
  // The peer reads on a second thread because 300016 bytes may not fit in the socket buffers; Send
  // could then block until somebody reads. got belongs to that thread until the join.
  std::thread reader([&] { got = read_exact(peer, 16 + big.size()); });
  Ref<Message> m2(new Message(std::string_view(big)));
  EXPECT_EQ(c->Send(m2.get()), 0);
  reader.join();
  EXPECT_EQ(got, frame(0x6000, static_cast<std::uint32_t>(big.size()), 0, big));

  // Our end speaks first here: its disconnect frame goes out, the peer answers with the same
  // frame, and only then can WaitForClose finish. After that the peer finds nothing more in the
  // stream.
  ASSERT_EQ(c->Disconnect(), 0);
  EXPECT_EQ(read_exact(peer, 16), frame(0x6000, 0, 255));
  send_raw(peer, frame(0x6000, 0, 255));
  c->WaitForClose();
  EXPECT_TRUE(read_to_end(peer).empty());
  EXPECT_TRUE(ctx->errors().empty());
  EXPECT_EQ(ctx->trace()->count(u"WSD06"), 1u);
  net::close_socket(peer);
  net::close_socket(ls);
}

// A failed Connect has to return its code, report it once to the context with the right argument,
// and leave the connection without a socket. The later part covers calls made in the wrong state
// and the lookup of error texts.
TEST_F(Winsock, ConnectAndListenErrors) {
  // A port of the system's choice, held bound but not listening for the whole
  // test: a connect to it is refused, and no other test process running
  // meanwhile can be given it and listen on it.
  std::uint16_t free_port;
  net::SOCKET held = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
  {
    net::SockAddrIn a;
    a.address = kLoopback;
    ASSERT_EQ(net::bind(held, a), 0);
    net::get_sock_name(held, &a);
    free_port = a.port;
  }
  // From here on the held socket is closed on each way out, including the early return of a failed
  // ASSERT in the loop.
  struct HeldPort {
    net::SOCKET s;
    ~HeldPort() { net::close_socket(s); }
  } holder{held};
  struct Case {
    const char* what;
    const char16_t* computer;
    std::u16string service;
    const char16_t* max_retry;
    std::uint16_t error;
    const char16_t* argument;
    std::uint32_t attempts;
  } cases[] = {
      {"refused three times", u"127.0.0.1", Params::port_text(free_port), u"3", kErrRefused, nullptr, 3},
      {"refused once by default", u"127.0.0.1", Params::port_text(free_port), nullptr, kErrRefused, nullptr, 1},
      {"no such address", u"300.1.2.3", u"80", nullptr, kErrHostNotFound, u"300.1.2.3", 0},
      {"no such service", u"127.0.0.1", u"no-such-service", nullptr, kErrServiceNotFound, u"no-such-service", 0},
      {"port out of range", u"127.0.0.1", u"70000", nullptr, kErrServiceNotFound, u"70000", 0},
      {"no names", nullptr, u"", nullptr, kErrNoParameters, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Context> ctx(new Context);
    if (c.max_retry) ctx->set(u"MaxRetry", c.max_retry);
    Ref<DKV_Connection> conn(GetConnection_Winsock(ctx.get()));
    // Filled in directly because Params holds its names as strings and could not pass a null
    // computer.
    DKV_ConnectionParams p{0, c.computer, c.service.c_str()};
    // The counter runs on from case to case, so the difference is what belongs to this one.
    const std::uint32_t before = connect_attempts();
    EXPECT_EQ(conn->Connect(&p), c.error);
    EXPECT_EQ(connect_attempts() - before, c.attempts);
    auto errors = ctx->errors();
    // Three refused attempts still make one report, not three.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, c.error);
    // A refusal names the service.
    const char16_t* arg = c.error == kErrRefused ? c.service.c_str() : c.argument;
    if (arg) {
      EXPECT_EQ(errors[0].text, arg);
    }
    EXPECT_EQ(connection_socket(conn.get()), net::INVALID_SOCKET);
  }

  Ref<Context> ctx(new Context);
  Ref<DKV_Connection> conn(GetConnection_Winsock(ctx.get()));
  Ref<Message> m(new Message(std::string_view("x")));
  // A connection that has not been connected refuses to send, and the same object then refuses to
  // connect without parameters.
  EXPECT_EQ(conn->Send(m.get()), kErrNotConnected);
  EXPECT_EQ(conn->Connect(nullptr), kErrNoParameters);

  Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
  Params any(u"", u"0");
  // The parameters are valid here, which leaves the missing handler as the reason. The next Listen
  // has a handler but no parameters.
  EXPECT_EQ(l->Listen(any.get()), kErrNoHandler);
  Acceptor acceptor;
  l->SetConnectionHandler(&acceptor);
  EXPECT_EQ(l->Listen(nullptr), kErrNoParameters);

  char16_t text[80];
  EXPECT_EQ(conn->GetErrorText(kErrNoHandler, text, 80), 1);
  EXPECT_EQ(std::u16string(text), u"No message handler has been installed yet, (%X)");
  // Room for 9 characters gives 8 and the terminator, and the cut text still counts as found. The
  // text comes back with its placeholders unfilled; a code without a text gives 0.
  EXPECT_EQ(conn->GetErrorText(kErrNoHandler, text, 9), 1);
  EXPECT_EQ(std::u16string(text), u"No messa");
  EXPECT_EQ(conn->GetErrorText(9999, text, 80), 0);
  EXPECT_EQ(GetConnection_Winsock(nullptr), nullptr);
}

TEST_F(Winsock, SocketOptionsFollowTheSettings) {
  Acceptor acceptor;
  Ref<Context> server(new Context);
  // The two ends get different sizes, 300 here and 100 for the client, so a socket that took its
  // options from the wrong context would show it.
  server->set(u"BufSize", u"300");
  Ref<DKV_Listener> l(GetListener_Winsock(server.get()));
  const std::uint16_t port = listen(l.get(), &acceptor);

  Ref<Context> ctx(new Context);
  ctx->set(u"BufSize", u"100");
  ctx->set(u"NoDelay", u"0");
  Ref<DKV_Connection> c(GetConnection_Winsock(ctx.get()));
  Ref<Handler> h(new Handler);
  c->SetMessageHandler(h.get());
  Params p(port);
  ASSERT_EQ(c->Connect(p.get()), 0);
  const net::SOCKET s = connection_socket(c.get());
  std::int32_t v = 0;
  int len = 4;
  ASSERT_EQ(net::get_sockopt(s, net::SOL_SOCKET, net::SO_RCVBUF, &v, &len), 0);
  // The 100 that was set has been raised to the lower bound of 256 before it reached the socket.
  EXPECT_EQ(v, 256);
  // get_sockopt takes the length by address, so it is set again before each call.
  len = 4;
  ASSERT_EQ(net::get_sockopt(s, net::SOL_SOCKET, net::SO_SNDBUF, &v, &len), 0);
  EXPECT_EQ(v, 256);
  len = 4;
  ASSERT_EQ(net::get_sockopt(s, net::IPPROTO_TCP, net::TCP_NODELAY, &v, &len), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ctx->trace()->count(u"WSD05 127.0.0.1"), 1u);
  // A second Connect is refused while the first connection is up.
  EXPECT_EQ(c->Connect(p.get()), kErrAlreadyConnected);

  // The accepted end has the listener's settings.
  ASSERT_TRUE(acceptor.wait_accepted(1));
  const net::SOCKET accepted = connection_socket(acceptor.kept(0).connection);
  len = 4;
  ASSERT_EQ(net::get_sockopt(accepted, net::SOL_SOCKET, net::SO_RCVBUF, &v, &len), 0);
  EXPECT_EQ(v, 300);
  len = 4;
  ASSERT_EQ(net::get_sockopt(accepted, net::IPPROTO_TCP, net::TCP_NODELAY, &v, &len), 0);
  // NoDelay was not set for the listener, so its default, on, applies; the client's 0 has no
  // effect at this end.
  EXPECT_EQ(v, 1);

  // The accepted end needs no Disconnect of its own: it answers the client's frame and closes,
  // which the last wait confirms.
  c->Disconnect();
  c->WaitForClose();
  acceptor.kept(0).connection->WaitForClose();
}

TEST_F(Winsock, ReceivingWithoutAHandlerIsReported) {
  Acceptor acceptor;
  Ref<Context> server(new Context);
  Ref<DKV_Listener> l(GetListener_Winsock(server.get()));
  const std::uint16_t port = listen(l.get(), &acceptor);
  {
    // The scope ends the life of the client connection before the server end is looked at.
    Ref<Context> ctx(new Context);
    Ref<DKV_Connection> c(GetConnection_Winsock(ctx.get()));
    Params p(port);
    // Connect does not ask for a message handler. The lack is found when receiving starts, on
    // another thread, which is why the reports are waited for.
    ASSERT_EQ(c->Connect(p.get()), 0);
    EXPECT_TRUE(ctx->wait_error(kErrNoHandler));
    EXPECT_TRUE(ctx->wait_error(kErrInternal));  // receiving ended with the socket open
  }
  // The released connection closed its socket: the server end sees it go.
  ASSERT_TRUE(acceptor.wait_accepted(1));
  EXPECT_TRUE(acceptor.kept(0).handler->wait_closed());
}

TEST_F(Winsock, DisconnectHandshake) {
  // The case of both ends at once runs three times because its outcome depends on how the threads
  // happen to interleave.
  for (bool at_once : {false, true, true, true}) {
    SCOPED_TRACE(at_once ? "both ends at once" : "client first");
    Acceptor acceptor;
    Ref<Context> server(new Context);
    Ref<DKV_Listener> l(GetListener_Winsock(server.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);

    Ref<Context> ctx(new Context);
    Ref<DKV_Connection> c(GetConnection_Winsock(ctx.get()));
    Ref<Handler> h(new Handler);
    c->SetMessageHandler(h.get());
    Params p(port);
    ASSERT_EQ(c->Connect(p.get()), 0);
    ASSERT_TRUE(acceptor.wait_accepted(1));
    DKV_Connection* other = acceptor.kept(0).connection;

    if (at_once) {
      // Both threads count themselves in and then spin until the count is 2, so the two Disconnect
      // calls start as close together as can be. The two frames may then cross on the wire, and
      // each end has to accept the other's as the end of the handshake, with no error and with a
      // single WSD06 trace line.
      std::atomic<int> ready{0};
      std::thread t([&] {
        ++ready;
        while (ready.load() < 2) {
        }
        other->Disconnect();
      });
      ++ready;
      while (ready.load() < 2) {
      }
      c->Disconnect();
      t.join();
    } else {
      // The other end is left to answer by itself from its receiving side.
      c->Disconnect();
    }
    c->WaitForClose();
    other->WaitForClose();
    EXPECT_EQ(ctx->trace()->count(u"WSD06"), 1u);
    EXPECT_EQ(server->trace()->count(u"WSD06"), 1u);
    EXPECT_TRUE(ctx->errors().empty());
    EXPECT_TRUE(server->errors().empty());
    EXPECT_EQ(h->closed(), 0);
    EXPECT_EQ(acceptor.kept(0).handler->closed(), 0);
    EXPECT_EQ(connection_socket(c.get()), net::INVALID_SOCKET);
    l->Stop();
  }
}

// The receiving thread is held, by the test hook, between the close and its
// release of the connection: a close that waits returns only once that
// thread has let go, so the caller's release is the last one; a close made
// by a callback on the receiving thread itself returns at once; and a caller
// that does not wait leaves the last release to that thread.
TEST_F(Winsock, AWaitedCloseReturnsOnceTheReceivingThreadHasLetGo) {
  enum class Close { kWaited, kFromACallback, kNotWaited };
  // The delay applies to the driver as a whole and not to one connection, so it is set back to 0
  // at the end of the test; later tests would otherwise be held up as well.
  set_receiver_end_delay(300);
  for (Close how : {Close::kWaited, Close::kFromACallback, Close::kNotWaited}) {
    SCOPED_TRACE(static_cast<int>(how));
    net::SockAddrIn a;
    const net::SOCKET ls = loopback_listener(&a);
    ASSERT_NE(ls, net::INVALID_SOCKET);
    // Taken before the connection exists, so that an equal count after WaitForClose means its
    // receiving thread has ended.
    const std::uint32_t threads = kvp::sync::running_thread_count();

    Ref<Context> ctx(new Context);
    // A plain pointer and not a Ref: the test looks at what Release returns, and in the last case
    // releases before the connection has finished closing.
    DKV_Connection* c = GetConnection_Winsock(ctx.get());
    Ref<Handler> h(new Handler);
    std::atomic<bool> closed_in_callback{false};
    if (how == Close::kFromACallback) {
      // The lambda holds c without a reference of its own. It runs on the receiving thread, which
      // keeps one on the connection while it delivers. Waiting there for that same thread to end
      // would never finish, hence the immediate return.
      h->on_deliver = [c, &closed_in_callback](Message*) {
        c->Disconnect();
        c->WaitForClose();  // on the receiving thread: at once
        closed_in_callback = true;
        return 0;
      };
    }
    c->SetMessageHandler(h.get());
    Params p(a.port);
    ASSERT_EQ(c->Connect(p.get()), 0);
    net::SOCKET peer = net::accept(ls, nullptr);
    std::int32_t ms = 10000;
    net::set_sockopt(peer, net::SOL_SOCKET, net::SO_RCVTIMEO, &ms, 4);
    // For the callback case the peer's message sets off the Disconnect; otherwise the test calls
    // it. Either way the peer next sees the driver's disconnect frame and answers it.
    if (how == Close::kFromACallback) send_raw(peer, frame(0x6000, 1, 0, "A"));
    else ASSERT_EQ(c->Disconnect(), 0);
    EXPECT_EQ(read_exact(peer, 16), frame(0x6000, 0, 255));
    send_raw(peer, frame(0x6000, 0, 255));

    if (how == Close::kNotWaited) {
      // The receiving thread's release is the last: the connection goes there.
      c->Release();
      // c may be gone after the Release, so its end is watched from outside: the connection holds
      // a reference on the context, and a count of 1 means that only the test's own is left.
      for (int i = 0; i < 500 && ctx->refs() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      c->WaitForClose();
      EXPECT_EQ(kvp::sync::running_thread_count(), threads) << "the receiving thread has ended";
      EXPECT_EQ(c->Release(), 0u) << "the caller's release is the last one";
    }
    EXPECT_EQ(ctx->refs(), 1u) << "the connection is gone with its context reference";
    EXPECT_EQ(closed_in_callback.load(), how == Close::kFromACallback);
    EXPECT_TRUE(ctx->errors().empty());
    net::close_socket(peer);
    net::close_socket(ls);
  }
  set_receiver_end_delay(0);
}

// The limit itself is allowed and one byte more is not: with MaxMessageSize 1000 a length of 1000
// is delivered and 1001 is refused. Without the setting the first length refused is 67108865, one
// above 64 MiB.
TEST_F(Winsock, BodyLengthIsCappedBeforeAnythingIsAllocated) {
  struct Case {
    const char16_t* limit;
    std::uint32_t length;
    bool accepted;
  } cases[] = {
      {nullptr, 0xFFFFFFFFu, false},
      {nullptr, (64u << 20) + 1, false},
      {u"1000", 1001, false},
      {u"1000", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Acceptor acceptor;
    Ref<Context> ctx(new Context);
    if (c.limit) ctx->set(u"MaxMessageSize", c.limit);
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);
    net::SOCKET s = raw_client(port);
    ASSERT_TRUE(acceptor.wait_accepted(1));
    Handler* h = acceptor.kept(0).handler;
    // Just the header is sent, so a refusal can rest on nothing but the announced length.
    send_raw(s, frame(0x6000, c.length, 0));
    if (c.accepted) {
      send_raw(s, std::vector<std::uint8_t>(c.length, 'z'));
      ASSERT_TRUE(h->wait_bodies(1));
      EXPECT_EQ(h->bodies()[0].size(), c.length);
      send_raw(s, frame(0x6000, 0, 255));
      EXPECT_EQ(read_to_end(s), frame(0x6000, 0, 255));
    } else {
      EXPECT_TRUE(read_to_end(s).empty());  // closed on the peer
      ErrorReport e;
      ASSERT_TRUE(ctx->wait_error(kErrRecv, &e));
      EXPECT_EQ(e.text, u"message too large");
      EXPECT_TRUE(h->wait_closed());
      // The handler was not asked for a buffer, so the length was checked before memory was
      // requested from it.
      EXPECT_EQ(h->buffers_asked(), 0u);
    }
    net::close_socket(s);
    acceptor.kept(0).connection->WaitForClose();
    l->Stop();
  }
}

// Without ListenAddress the listener can be reached from this machine alone; listening on all
// addresses takes an explicit 0.0.0.0. An address that cannot be parsed fails the Listen and does
// not fall back to the default.
TEST_F(Winsock, ListenerBindsToTheListenAddress) {
  struct Case {
    const char16_t* address;
    std::uint16_t error;
    std::uint32_t bound;
  } cases[] = {
      {nullptr, 0, kLoopback},
      {u"0.0.0.0", 0, net::INADDR_ANY},
      {u"300.0.0.1", kErrHostNotFound, 0},
  };
  for (const auto& c : cases) {
    Acceptor acceptor;
    Ref<Context> ctx(new Context);
    if (c.address) ctx->set(u"ListenAddress", c.address);
    // Stop is not called in this test: the release at the end of each round has to close the
    // listening socket, which TearDown's socket count confirms.
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    l->SetConnectionHandler(&acceptor);
    Params p(u"", u"0");
    EXPECT_EQ(l->Listen(p.get()), c.error);
    if (c.error == 0) {
      EXPECT_EQ(listener_address(l.get()).address, c.bound);
      EXPECT_NE(listener_address(l.get()).port, 0);
    }
  }
}

TEST_F(Winsock, PeersOutsideAllowedPeersAreClosedAtAccept) {
  const std::uint32_t other_local = net::hton32(0x7F000002);  // 127.0.0.2, also this machine
  // No list lets anyone in. A list admits the addresses it names, with entries separated by a
  // semicolon and a space allowed after it.
  struct Case {
    const char16_t* allowed;
    bool from_other;
    bool taken;
  } cases[] = {
      {nullptr, true, true},
      {u"127.0.0.1", false, true},
      {u"127.0.0.1", true, false},
      {u"10.0.0.1; 127.0.0.2", true, true},
      {u"999.1.1.1", false, false},  // names nothing usable: no one gets in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed ? std::string(c.allowed, c.allowed + std::char_traits<char16_t>::length(c.allowed))
                           : "any");
    Acceptor acceptor;
    Ref<Context> ctx(new Context);
    if (c.allowed) ctx->set(u"AllowedPeers", c.allowed);
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);
    // The connect succeeds for refused peers too, because the system completes it before the
    // driver looks at the address. They notice the refusal as an immediate end of the stream.
    net::SOCKET s = raw_client(port, c.from_other ? other_local : 0);
    if (c.taken) {
      ASSERT_TRUE(acceptor.wait_accepted(1));
      send_raw(s, frame(0x6000, 0, 255));
      EXPECT_EQ(read_to_end(s), frame(0x6000, 0, 255));
      acceptor.kept(0).connection->WaitForClose();
    } else {
      EXPECT_TRUE(read_to_end(s).empty());
      ErrorReport e;
      ASSERT_TRUE(ctx->wait_error(kErrConnect, &e));
      EXPECT_EQ(e.text, c.from_other ? u"127.0.0.2" : u"127.0.0.1");
      EXPECT_EQ(acceptor.offered(), 0);  // the handler never saw it
    }
    net::close_socket(s);
    l->Stop();
  }
}

// To the peer and in the error report this looks like a refusal by AllowedPeers; the difference is
// that the handler was offered the connection once.
TEST_F(Winsock, RefusedByTheConnectionHandler) {
  Acceptor acceptor;
  acceptor.refuse_all();
  Ref<Context> ctx(new Context);
  Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
  const std::uint16_t port = listen(l.get(), &acceptor);
  net::SOCKET s = raw_client(port);
  EXPECT_TRUE(read_to_end(s).empty());
  ErrorReport e;
  ASSERT_TRUE(ctx->wait_error(kErrConnect, &e));
  EXPECT_EQ(e.text, u"127.0.0.1");
  EXPECT_EQ(acceptor.offered(), 1);
  EXPECT_EQ(ctx->trace()->count(u"WSD02"), 1u);  // destroyed with its socket open
  net::close_socket(s);
}

TEST_F(Winsock, PoolingKeepsOutConnectionsThatAskForIt) {
  Acceptor acceptor;
  // The handlers are made as connections are accepted, which need not happen on the test's thread,
  // so the counter is atomic.
  std::atomic<int> made{0};
  // The first accepted connection answers 270647, the others 0.
  acceptor.make_handler = [&](DKV_Connection*) {
    auto* h = new Handler;
    if (made++ == 0) h->set_answer(DKV_KEEP_OUT_OF_POOL);
    return h;
  };
  Ref<Context> server(new Context);
  server->set(u"ThreadPooling", u"1");
  Ref<DKV_Listener> l(GetListener_Winsock(server.get()));
  const std::uint16_t port = listen(l.get(), &acceptor);

  net::SOCKET kept_out = raw_client(port);
  // The first client must be accepted before the second connects; otherwise the counter could give
  // the special answer to the wrong connection.
  ASSERT_TRUE(acceptor.wait_accepted(1));
  net::SOCKET pooled = raw_client(port);
  ASSERT_TRUE(acceptor.wait_accepted(2));
  Handler* out_handler = acceptor.kept(0).handler;
  Handler* pooled_handler = acceptor.kept(1).handler;

  send_raw(kept_out, frame(0x6000, 3, 0, "one"));
  // The special answer is the handler's reply to a delivery, so the connection leaves the pool
  // after its first message and not at accept.
  ASSERT_TRUE(out_handler->wait_bodies(1));
  for (int i = 0; i < 5; ++i) {
    send_raw(pooled, frame(0x6000, 1, 0, std::string(1, static_cast<char>('a' + i))));
    // Waiting for each body before sending the next makes the pool pick the connection up again
    // and again, where the frames could otherwise be read ahead together.
    ASSERT_TRUE(pooled_handler->wait_bodies(static_cast<std::size_t>(i) + 1));
  }
  // Only the second connection is still served by the pool.
  for (int i = 0; i < 500 && pooled_connections(l.get()) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pooled_connections(l.get()), 1u);
  // "two" is sent ahead of "last". Once "last" has been delivered the pool has gone on working,
  // yet the first handler must still hold nothing but "one".
  send_raw(kept_out, frame(0x6000, 3, 0, "two"));
  send_raw(pooled, frame(0x6000, 4, 0, "last"));
  ASSERT_TRUE(pooled_handler->wait_bodies(6));
  EXPECT_EQ(pooled_handler->bodies(), (std::vector<std::string>{"a", "b", "c", "d", "e", "last"}));
  EXPECT_EQ(out_handler->bodies(), std::vector<std::string>{"one"});

  send_raw(pooled, frame(0x6000, 0, 255));
  EXPECT_EQ(read_to_end(pooled), frame(0x6000, 0, 255));
  acceptor.kept(1).connection->WaitForClose();
  // Leaving the pool may come slightly after WaitForClose returns, so the count is polled for up
  // to 5 seconds.
  for (int i = 0; i < 500 && pooled_connections(l.get()) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pooled_connections(l.get()), 0u);
  EXPECT_TRUE(server->errors().empty());
  net::close_socket(pooled);
  net::close_socket(kept_out);
  l->Stop();
  // The connection kept out of the pool is closed by its last release.
}

// A pooled connection outlives its listener; when its last reference goes on
// a thread of the pool, the pool still ends with all its threads.
TEST_F(Winsock, PoolEndsAfterItsListenerAndLastConnection) {
  // Unlike Acceptor it keeps no connection, so no reference held by the test can put off the end
  // of the connection.
  struct Lender final : DKV_ConnectionHandler {
    Handler* handler;
    std::int32_t Accept(DKV_Connection* c) override {
      c->SetMessageHandler(handler);  // the pool's reference is the only one
      return 1;
    }
  };
  const std::uint32_t threads_before = kvp::sync::running_thread_count();
  Ref<Handler> h(new Handler);
  Lender lender;
  lender.handler = h.get();
  // Declared outside the scope because the socket has to outlive the listener and the test's
  // reference on the context.
  net::SOCKET s;
  {
    Ref<Context> ctx(new Context);
    ctx->set(u"ThreadPooling", u"1");
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &lender);
    s = raw_client(port);
    send_raw(s, frame(0x6000, 2, 0, "hi"));
    ASSERT_TRUE(h->wait_bodies(1));
    l->Stop();
  }
  // The listener has been stopped and released, but the pool must still read and deliver for the
  // connection it accepted.
  send_raw(s, frame(0x6000, 2, 0, "ho"));
  ASSERT_TRUE(h->wait_bodies(2));
  // Ends the connection from the peer's side. Its last reference is then dropped by a pool thread,
  // which cannot wait for itself to end, so the pool has to wind up without such a wait.
  send_raw(s, frame(0x6000, 0, 255));
  EXPECT_EQ(read_to_end(s), frame(0x6000, 0, 255));
  net::close_socket(s);
  // The limit is 10 seconds here, twice that of the other waits.
  for (int i = 0; i < 1000 && kvp::sync::running_thread_count() > threads_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(kvp::sync::running_thread_count(), threads_before);
  // The connection held a reference on its handler, so a count of 1 leaves only the test's own.
  EXPECT_EQ(h->refs(), 1u);  // the connection is gone
}

// ---- Against an independent peer ----------------------------------------------

std::string python(const std::string& args) {
  // KV_WINSOCK_TESTDATA is a macro that the build has to define as the directory string holding
  // peer.py.
  return std::string("python3 ") + KV_WINSOCK_TESTDATA + "/peer.py " + args;
}

TEST_F(Winsock, PythonServer) {
  FILE* peer = ::popen(python("server").c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  // Blocks until the script has printed its port, so the Connect below has one to go to.
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "PORT %d", &port), 1);

  Ref<Context> ctx(new Context);
  Ref<DKV_Connection> c(GetConnection_Winsock(ctx.get()));
  Ref<Handler> h(new Handler);
  c->SetMessageHandler(h.get());
  // The script prints the port in host order while port_text expects network order, hence the
  // hton16 that port_text undoes again.
  Params p(u"localhost", Params::port_text(net::hton16(static_cast<std::uint16_t>(port))));
  ASSERT_EQ(c->Connect(p.get()), 0);
  std::string big;
  // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats: the body
  // holds zero bytes and bytes above 127, which text handling on the way would damage.
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>(i * 7));
  const std::vector<std::string> bodies = {"hello", "x", "", big};
  for (const auto& b : bodies) {
    Ref<Message> m(new Message(std::string_view(b)));
    ASSERT_EQ(c->Send(m.get()), 0);
  }
  ASSERT_TRUE(h->wait_bodies(bodies.size()));
  auto got = h->bodies();
  // The server sends each body back reversed, so an answer that was merely the sent bytes handed
  // back would not pass, and the order of the answers is checked with them.
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(got[i], std::string(bodies[i].rbegin(), bodies[i].rend()));
  ASSERT_EQ(c->Disconnect(), 0);
  c->WaitForClose();
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  EXPECT_STREQ(line, "SERVED 4\n");
  // pclose waits for the script to exit and returns its status; 0 means that it ended normally
  // with success.
  EXPECT_EQ(::pclose(peer), 0);
  EXPECT_TRUE(ctx->errors().empty());
  EXPECT_EQ(h->closed(), 0);
}

// The roles are turned round: the driver listens and the script connects. It runs once with a
// thread for the connection and once through the pool.
TEST_F(Winsock, PythonClient) {
  for (const char16_t* pooling : {u"0", u"1"}) {
    Acceptor acceptor;
    // Each message goes back reversed.
    acceptor.make_handler = [](DKV_Connection* connection) {
      auto* h = new Handler;
      // The reply is sent from within the delivery callback, so Send has to work on the receiving
      // thread, pooled or not. The connection is captured as a plain pointer and used only during
      // a delivery.
      h->on_deliver = [connection](Message* m) {
        std::string t = m->text();
        Ref<Message> reply(new Message(std::string_view(std::string(t.rbegin(), t.rend()))));
        connection->Send(reply.get());
        return 0;
      };
      return h;
    };
    Ref<Context> ctx(new Context);
    ctx->set(u"ThreadPooling", pooling);
    Ref<DKV_Listener> l(GetListener_Winsock(ctx.get()));
    const std::uint16_t port = listen(l.get(), &acceptor);

    // The command line gets the port in host order, as decimal digits.
    FILE* peer = ::popen(python("client " + std::to_string(net::ntoh16(port))).c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    // Waits for the script's verdict; by then the four messages have gone out and come back, so
    // the counts below are final.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    EXPECT_STREQ(line, "OK 4\n");
    EXPECT_EQ(::pclose(peer), 0);
    ASSERT_EQ(acceptor.count(), 1u);
    acceptor.kept(0).connection->WaitForClose();
    EXPECT_TRUE(ctx->errors().empty());
    EXPECT_EQ(acceptor.kept(0).handler->bodies().size(), 4u);
    l->Stop();
  }
}

}  // namespace

// The driver's texts as a process meets them: from the virtual machine's
// string table when that library is loaded, none without it.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/winsock/dkv_doubles.h"
#include "base/winsock/winsock_internal.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"

namespace {

using namespace kvshared::winsock;
namespace net = kvp::net;
using dkv_test::Context;
using dkv_test::Handler;

std::vector<std::string> loaded_objects() {
  std::vector<std::string> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &out);
  return out;
}

// Waits (bounded) until no connection or listener of earlier tests is alive,
// so that the next one initialises the driver afresh.
void settle() {
  for (int i = 0; i < 500 && driver_users() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(driver_users(), 0u);
}

// A loopback port with nothing listening, and one with a listening socket.
std::u16string port_text(std::uint16_t port_network) {
  const std::string s = std::to_string(net::ntoh16(port_network));
  return std::u16string(s.begin(), s.end());
}
std::uint16_t bound_port(net::SOCKET s) {
  net::SockAddrIn a;
  a.address = net::hton32(0x7F000001);
  net::bind(s, a);
  net::get_sock_name(s, &a);
  return a.port;
}

struct Seen {
  std::int32_t textFound;
  std::u16string text;
  std::int32_t shortFound;
  std::u16string shortText;
  std::u16string refusedService;
  dkv_test::ErrorReport refusal{};
  std::size_t refusals = 0;
  std::vector<std::u16string> traces;
};

// What a process sees of the driver: texts, a refused connect, and the traces
// of a connect that succeeds.
Seen exercise() {
  Seen seen;
  Context* ctx = new Context;
  DKV_Connection* c = GetConnection_Winsock(ctx);
  char16_t text[80] = {};
  seen.textFound = c->GetErrorText(kErrNoHandler, text, 80);
  seen.text = text;
  char16_t small[9] = {};
  seen.shortFound = c->GetErrorText(kErrNoHandler, small, 9);
  seen.shortText = small;

  // Bound, not listening, until the refused connect is over: a connect to it
  // is refused, and no other process can be given the port meanwhile.
  net::SOCKET closed = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
  const std::u16string closedPort = port_text(bound_port(closed));
  seen.refusedService = closedPort;
  ctx->set(u"MaxRetry", u"1");
  DKV_ConnectionParams refused{0, u"127.0.0.1", closedPort.c_str()};
  c->Connect(&refused);
  net::close_socket(closed);
  for (const auto& e : ctx->errors()) {
    if (e.error == kErrRefused) seen.refusal = e, ++seen.refusals;
  }
  c->Release();
  ctx->Release();

  net::SOCKET server = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
  const std::u16string serverPort = port_text(bound_port(server));
  net::listen(server, 5);
  ctx = new Context;
  c = GetConnection_Winsock(ctx);
  Handler* h = new Handler;
  c->SetMessageHandler(h);
  DKV_ConnectionParams params{0, u"127.0.0.1", serverPort.c_str()};
  c->Connect(&params);
  c->AddRef();
  c->Release();
  for (const auto& line : ctx->trace()->lines()) seen.traces.push_back(line.text);
  c->Disconnect();
  c->Release();
  h->Release();
  ctx->Release();
  net::close_socket(server);
  // The receiving thread lets its connection go once the socket has closed.
  for (int i = 0; i < 500 && driver_users() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(driver_users(), 0u);
  return seen;
}

bool has_line(const std::vector<std::u16string>& lines, std::u16string_view prefix, std::u16string_view also = u"") {
  for (const auto& l : lines) {
    if (l.compare(0, prefix.size(), prefix) == 0 && l.find(also) != std::u16string::npos) return true;
  }
  return false;
}

TEST(DriverTexts, WithoutTheVirtualMachineTheTextsStayAbsentAndNothingIsLoaded) {
  if (kvp::dl::is_loaded(kVirtualMachine)) GTEST_SKIP() << "the virtual machine is loaded in this process";
  settle();
  const std::vector<std::string> before = loaded_objects();
  const Seen seen = exercise();
  EXPECT_EQ(seen.textFound, 0);
  EXPECT_EQ(seen.shortFound, 0);
  EXPECT_EQ(seen.refusals, 1u);  // errors are still reported, by number
  EXPECT_FALSE(has_line(seen.traces, u"WSD"));
  EXPECT_EQ(loaded_objects(), before);
  EXPECT_FALSE(kvp::dl::is_loaded(kVirtualMachine));
}

TEST(DriverTexts, WithTheVirtualMachineLoadedTheyComeFromItsTable) {
  ASSERT_NE(::dlopen(KVVM_PATH, RTLD_NOW | RTLD_LOCAL), nullptr) << ::dlerror();
  settle();
  const Seen seen = exercise();
  EXPECT_EQ(seen.textFound, 1);
  EXPECT_EQ(seen.text, u"No message handler has been installed yet, (%X)");
  EXPECT_EQ(seen.shortFound, 1);
  EXPECT_EQ(seen.shortText, u"No messa");
  ASSERT_EQ(seen.refusals, 1u);
  EXPECT_TRUE(seen.refusal.has_text);
  EXPECT_EQ(seen.refusal.text, seen.refusedService);
  ASSERT_FALSE(seen.traces.empty());
  EXPECT_EQ(seen.traces.front().compare(0, 5, u"WSD01"), 0);
  EXPECT_TRUE(has_line(seen.traces, u"WSD04", u"AddRef"));
  EXPECT_TRUE(has_line(seen.traces, u"WSD05", u"127.0.0.1"));
}

// Every driver error, trace and socket error name has its string.
TEST(DriverTexts, TheVirtualMachinesTableHoldsEveryText) {
  ASSERT_NE(::dlopen(KVVM_PATH, RTLD_NOW | RTLD_LOCAL), nullptr) << ::dlerror();
  const kvp::HMODULE vm = kvp::dl::loaded_module(kVirtualMachine);
  ASSERT_NE(vm, nullptr);
  auto text = [&](std::uint32_t number) {
    bool found = false;
    const std::u16string_view v = kvp::res::find_string(vm, kTextBase + number, &found);
    return found ? std::u16string(v) : std::u16string(u"<none>");
  };
  const std::pair<std::uint32_t, const char16_t*> errors[] = {
      {9951, u"Hostname was not found %s, (%X)"},
      {9952, u"Service name %s was not found, (%X)"},
      {9953, u"WSAStartup call failed with error %s, (%X)"},
      {9954, u"Ioctsocket call failed with error %s, (%X)"},
      {9955, u"Bind call failed with error %s, (%X)"},
      {9956, u"Listen call failed with error %s, (%X)"},
      {9957, u"Accept call failed with error %s, (%X)"},
      {9958, u"Send call failed with the error %s, (%X)"},
      {9959, u"Recv call failed with the error %s, (%X)"},
      {9960, u"Setsockopt call failed with the error %s, (%X)"},
      {9961, u"Connect call failed with error %s, (%X)"},
      {9962, u"Winsock driver internal error, (%X)"},
      {9963, u"Recv call timed out, (%X)"},
      {9964, u"No message handler has been installed yet, (%X)"},
      {9965, u"Send call failed to complete after %d retries, (%X)"},
      {9966, u"Recv call failed to complete after %d retries, (%X)"},
      {9967, u"Error attempting to create a new socket, (%X)"},
      {9968, u"Out of memory attempting to allocate %s, (%X)"},
      {9969, u"Attempted to connect while already connected to a remote host, (%X)"},
      {9970, u"Cannot send a message before being connected to a remote host, (%X)"},
      {9971, u"No connection parameters were specified, (%X)"},
      {9972, u"No context was provided, (%X)"},
      {9973, u"Error attempting to register socket for async notification, (%X)"},
      {9974, u"Attempt to register a window class failed, (%X)"},
      {9975, u"Attempt to create a new window failed, (%X)"},
      {9976, u"Function is not implemented at this time, (%X)"},
  };
  for (const auto& [number, expected] : errors) EXPECT_EQ(text(number), expected) << number;
  for (std::uint32_t n = 9985; n <= 9997; ++n) {
    char16_t prefix[] = {u'W', u'S', u'D', static_cast<char16_t>(u'0' + (n - 9984) / 10),
                         static_cast<char16_t>(u'0' + (n - 9984) % 10), u' ', 0};
    EXPECT_EQ(text(n).compare(0, 6, prefix), 0) << n;
  }
#define KV_SOCKET_ERROR(name) {static_cast<std::uint32_t>(net::name), u## #name}
  const std::pair<std::uint32_t, const char16_t*> names[] = {
      KV_SOCKET_ERROR(WSAEINTR), KV_SOCKET_ERROR(WSAEBADF), KV_SOCKET_ERROR(WSAEACCES),
      KV_SOCKET_ERROR(WSAEFAULT), KV_SOCKET_ERROR(WSAEINVAL), KV_SOCKET_ERROR(WSAEMFILE),
      KV_SOCKET_ERROR(WSAEWOULDBLOCK), KV_SOCKET_ERROR(WSAEINPROGRESS), KV_SOCKET_ERROR(WSAEALREADY),
      KV_SOCKET_ERROR(WSAENOTSOCK), KV_SOCKET_ERROR(WSAEDESTADDRREQ), KV_SOCKET_ERROR(WSAEMSGSIZE),
      KV_SOCKET_ERROR(WSAEPROTOTYPE), KV_SOCKET_ERROR(WSAENOPROTOOPT), KV_SOCKET_ERROR(WSAEPROTONOSUPPORT),
      KV_SOCKET_ERROR(WSAESOCKTNOSUPPORT), KV_SOCKET_ERROR(WSAEOPNOTSUPP), KV_SOCKET_ERROR(WSAEPFNOSUPPORT),
      KV_SOCKET_ERROR(WSAEAFNOSUPPORT), KV_SOCKET_ERROR(WSAEADDRINUSE), KV_SOCKET_ERROR(WSAEADDRNOTAVAIL),
      KV_SOCKET_ERROR(WSAENETDOWN), KV_SOCKET_ERROR(WSAENETUNREACH), KV_SOCKET_ERROR(WSAENETRESET),
      KV_SOCKET_ERROR(WSAECONNABORTED), KV_SOCKET_ERROR(WSAECONNRESET), KV_SOCKET_ERROR(WSAENOBUFS),
      KV_SOCKET_ERROR(WSAEISCONN), KV_SOCKET_ERROR(WSAENOTCONN), KV_SOCKET_ERROR(WSAESHUTDOWN),
      KV_SOCKET_ERROR(WSAETOOMANYREFS), KV_SOCKET_ERROR(WSAETIMEDOUT), KV_SOCKET_ERROR(WSAECONNREFUSED),
      KV_SOCKET_ERROR(WSAELOOP), KV_SOCKET_ERROR(WSAENAMETOOLONG), KV_SOCKET_ERROR(WSAEHOSTDOWN),
      KV_SOCKET_ERROR(WSAEHOSTUNREACH), KV_SOCKET_ERROR(WSAENOTEMPTY), KV_SOCKET_ERROR(WSAEPROCLIM),
      KV_SOCKET_ERROR(WSAEUSERS), KV_SOCKET_ERROR(WSAEDQUOT), KV_SOCKET_ERROR(WSAESTALE),
      KV_SOCKET_ERROR(WSAEREMOTE), KV_SOCKET_ERROR(WSASYSNOTREADY), KV_SOCKET_ERROR(WSAVERNOTSUPPORTED),
      KV_SOCKET_ERROR(WSANOTINITIALISED), KV_SOCKET_ERROR(WSAEDISCON), KV_SOCKET_ERROR(WSASYSCALLFAILURE),
      KV_SOCKET_ERROR(WSAHOST_NOT_FOUND), KV_SOCKET_ERROR(WSATRY_AGAIN), KV_SOCKET_ERROR(WSANO_RECOVERY),
      KV_SOCKET_ERROR(WSANO_DATA),
  };
#undef KV_SOCKET_ERROR
  for (const auto& [code, name] : names) EXPECT_EQ(text(code), name) << code;
}

}  // namespace

#pragma once
// Sockets: TCP over IPv4 with the socket interface's own error numbers.
//
// Sockets are 32-bit handles from a process table; 0 and INVALID_SOCKET are
// never sockets, and a closed handle is not reused until its slot has been
// reused 32767 times. A call on a socket holds it for its duration, so
// closing a socket that another thread is using never lets that thread reach
// a descriptor reused for something else: close_socket ends the calls in
// progress (a blocked accept, recv or select returns, with WSAEINTR when it
// has nothing else to report) and the descriptor is closed when the last of
// them has returned.
//
// Failures return SOCKET_ERROR (or INVALID_SOCKET) and set the calling
// thread's last socket error (last_error()) to a WSA code; the system's
// errno values are translated by wsa_from_errno. send never raises SIGPIPE:
// a send to a connection the peer has closed fails with WSAECONNRESET, a send
// after shutdown(SD_SEND) with WSAESHUTDOWN.
//
// Addresses and ports in SockAddrIn are in network byte order, as on the wire.
//
// Differences from the system's sockets that callers rely on: a stream socket
// may bind a port that connections of an earlier socket still hold in their
// closing states (SO_REUSEADDR is set for it; the option itself is accepted
// and ignored), and a non-blocking connect that has started reports
// WSAEWOULDBLOCK.
//
// The constants keep the socket interface's own names and numbers, several of
// which the system's socket headers define as macros with other numbers: the
// two cannot be included in one source file.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

#if defined(SOL_SOCKET) || defined(AF_INET)
#error "platform/net/net.h cannot be included after the system's socket headers"
#endif

namespace kvp::net {

using SOCKET = std::uint32_t;
inline constexpr SOCKET INVALID_SOCKET = 0xFFFFFFFFu;
inline constexpr int SOCKET_ERROR = -1;

// Address family, socket types, protocols.
inline constexpr int AF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

// Addresses, in network byte order.
inline constexpr std::uint32_t INADDR_ANY = 0;
inline constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;

// Option levels and options.
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005;  // 32-bit milliseconds
inline constexpr int SO_RCVTIMEO = 0x1006;  // 32-bit milliseconds
inline constexpr int SO_ERROR = 0x1007;     // the pending WSA code, cleared by reading it
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;  // level IPPROTO_TCP

// recv and send flags.
inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;

// shutdown directions.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// ioctl_socket commands.
inline constexpr std::uint32_t FIONREAD = 0x4004667Fu;  // bytes that recv can take without blocking
inline constexpr std::uint32_t FIONBIO = 0x8004667Eu;   // non-zero argument: non-blocking

inline constexpr int SOMAXCONN = 0x7FFFFFFF;

// WSA error codes.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSASYSCALLFAILURE = 10107;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// An IPv4 socket address: family AF_INET, port and address in network order.
struct SockAddrIn {
  std::uint16_t family = AF_INET;
  std::uint16_t port = 0;
  std::uint32_t address = INADDR_ANY;
};

// A set of at most 64 sockets for select (the system's FD_SETSIZE is
// another, larger number).
inline constexpr std::uint32_t SELECT_SET_SIZE = 64;
struct FdSet {
  std::uint32_t count = 0;
  SOCKET sockets[SELECT_SET_SIZE] = {};
};
// Adds s unless it is there already; false when the set is full.
KVP_API bool fd_set_add(FdSet& set, SOCKET s);
KVP_API void fd_set_remove(FdSet& set, SOCKET s);
KVP_API bool fd_is_set(const FdSet& set, SOCKET s);
inline void fd_zero(FdSet& set) { set.count = 0; }

struct TimeVal {
  std::int32_t seconds = 0;
  std::int32_t microseconds = 0;
};

// ---- Start-up ------------------------------------------------------------

// What startup reports.
struct WsaData {
  std::uint16_t version = 0;       // the version agreed on (low byte major)
  std::uint16_t high_version = 0;  // the highest this layer offers
  std::uint16_t max_sockets = 0;
  char description[64] = {};
};
// Versions 1.1 to 2.2 (low byte major, high byte minor) are accepted; a lower
// one returns WSAVERNOTSUPPORTED. 0 on success. Each successful startup is
// matched by a cleanup; sockets work without either.
KVP_API int startup(std::uint16_t version, WsaData* data);
KVP_API int cleanup();
// Number of startups not yet matched by a cleanup.
KVP_API std::uint32_t startup_count();

// ---- Errors ----------------------------------------------------------------

KVP_API int last_error();
KVP_API void set_last_error(int code);
// The WSA code for an errno value (WSASYSCALLFAILURE for one without its own).
KVP_API int wsa_from_errno(int e);

// ---- Sockets ---------------------------------------------------------------

KVP_API SOCKET socket(int family, int type, int protocol);
KVP_API int close_socket(SOCKET s);
KVP_API int bind(SOCKET s, const SockAddrIn& address);
KVP_API int listen(SOCKET s, int backlog);
// peer (may be null) gets the caller's address.
KVP_API SOCKET accept(SOCKET s, SockAddrIn* peer);
KVP_API int connect(SOCKET s, const SockAddrIn& address);
// The bytes sent or received (0 from recv at the end of the stream), or SOCKET_ERROR.
KVP_API int send(SOCKET s, const void* data, int length, int flags);
KVP_API int recv(SOCKET s, void* buffer, int length, int flags);
KVP_API int shutdown(SOCKET s, int how);
// Options at SOL_SOCKET or IPPROTO_TCP; values are 32-bit integers, except
// SO_LINGER (two 16-bit words: on, seconds). SO_RCVBUF and SO_SNDBUF read back
// as set (an accepted socket has its listening socket's). Buffer sizes are
// best set before connect or listen: the system does not shrink a window it
// has offered, and a connection whose buffers are made small afterwards
// stalls on retransmissions.
KVP_API int set_sockopt(SOCKET s, int level, int name, const void* value, int length);
// *length is the room in value on entry and the bytes stored on return.
KVP_API int get_sockopt(SOCKET s, int level, int name, void* value, int* length);
KVP_API int ioctl_socket(SOCKET s, std::uint32_t command, std::uint32_t* argument);
KVP_API int get_sock_name(SOCKET s, SockAddrIn* address);
KVP_API int get_peer_name(SOCKET s, SockAddrIn* address);

// Readiness of the sockets in the sets (each may be null): on return each set
// holds only its ready sockets, and the result is their total (0 on time-out).
// Readable: data, a pending connection, or the end or failure of the stream;
// writable: room to send, or a connect that completed; except: urgent data or
// a connect that failed. timeout null waits without limit. All sets empty or
// null, or a socket that is none: SOCKET_ERROR (WSAEINVAL, WSAENOTSOCK).
KVP_API int select(FdSet* read, FdSet* write, FdSet* except, const TimeVal* timeout);

// Number of sockets open (for leak checks in tests).
KVP_API std::uint32_t socket_count();

// ---- Names -------------------------------------------------------------------

// A dotted IPv4 address (also the shorter a, a.b, a.b.c forms, and octal or
// hexadecimal parts) in network order; INADDR_NONE when text is no address.
KVP_API std::uint32_t inet_addr(std::string_view text);
// "a.b.c.d" of an address in network order.
KVP_API std::string inet_ntoa(std::uint32_t address);

// The IPv4 addresses of a host name, in network order, through the host
// database. 0, or WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY,
// WSANO_DATA (also set as the last error).
KVP_API int get_host_by_name(std::string_view name, std::vector<std::uint32_t>* addresses);
// The port of a service for a protocol ("tcp" or "udp"), in network order,
// from the services database. 0, or WSANO_DATA when the service is unknown.
KVP_API int get_service_by_name(std::string_view name, std::string_view protocol, std::uint16_t* port);

// Byte order.
inline constexpr std::uint16_t hton16(std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<std::uint16_t>((v << 8) | (v >> 8));
}
inline constexpr std::uint16_t ntoh16(std::uint16_t v) { return hton16(v); }
inline constexpr std::uint32_t hton32(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return __builtin_bswap32(v);
}
inline constexpr std::uint32_t ntoh32(std::uint32_t v) { return hton32(v); }

}  // namespace kvp::net

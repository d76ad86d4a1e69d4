// Sockets over the system's BSD sockets, through a table of handles.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The system headers define some of the names that net.h declares as macros;
// net.h is read with those hidden, and the body below names the interface's
// own numbers through `win::`, the system's through the macros.
#pragma push_macro("AF_INET")
#pragma push_macro("SOCK_STREAM")
#pragma push_macro("SOCK_DGRAM")
#pragma push_macro("IPPROTO_TCP")
#pragma push_macro("IPPROTO_UDP")
#pragma push_macro("INADDR_ANY")
#pragma push_macro("INADDR_NONE")
#pragma push_macro("SOL_SOCKET")
#pragma push_macro("SO_REUSEADDR")
#pragma push_macro("SO_KEEPALIVE")
#pragma push_macro("SO_LINGER")
#pragma push_macro("SO_SNDBUF")
#pragma push_macro("SO_RCVBUF")
#pragma push_macro("SO_SNDTIMEO")
#pragma push_macro("SO_RCVTIMEO")
#pragma push_macro("SO_ERROR")
#pragma push_macro("SO_TYPE")
#pragma push_macro("TCP_NODELAY")
#pragma push_macro("MSG_OOB")
#pragma push_macro("MSG_PEEK")
#pragma push_macro("SOMAXCONN")
#pragma push_macro("FIONREAD")
#pragma push_macro("FIONBIO")
#undef AF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef IPPROTO_TCP
#undef IPPROTO_UDP
#undef INADDR_ANY
#undef INADDR_NONE
#undef SOL_SOCKET
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_LINGER
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef SO_ERROR
#undef SO_TYPE
#undef TCP_NODELAY
#undef MSG_OOB
#undef MSG_PEEK
#undef SOMAXCONN
#undef FIONREAD
#undef FIONBIO
#include "platform/net/net.h"
namespace win {
// These constants take their values while the system's macros are hidden, so they keep the
// interface's numbers after the macros come back below. From there on a bare SOL_SOCKET is the
// system's number and win::sol_socket the caller's; mixing the two compiles without complaint,
// since both are plain integers.
constexpr int af_inet = kvp::net::AF_INET;
constexpr int sock_stream = kvp::net::SOCK_STREAM;
constexpr int sock_dgram = kvp::net::SOCK_DGRAM;
constexpr int ipproto_tcp = kvp::net::IPPROTO_TCP;
constexpr int ipproto_udp = kvp::net::IPPROTO_UDP;
constexpr int sol_socket = kvp::net::SOL_SOCKET;
constexpr int so_reuseaddr = kvp::net::SO_REUSEADDR;
constexpr int so_keepalive = kvp::net::SO_KEEPALIVE;
constexpr int so_linger = kvp::net::SO_LINGER;
constexpr int so_sndbuf = kvp::net::SO_SNDBUF;
constexpr int so_rcvbuf = kvp::net::SO_RCVBUF;
constexpr int so_sndtimeo = kvp::net::SO_SNDTIMEO;
constexpr int so_rcvtimeo = kvp::net::SO_RCVTIMEO;
constexpr int so_error = kvp::net::SO_ERROR;
constexpr int so_type = kvp::net::SO_TYPE;
constexpr int tcp_nodelay = kvp::net::TCP_NODELAY;
constexpr int msg_oob = kvp::net::MSG_OOB;
constexpr int msg_peek = kvp::net::MSG_PEEK;
constexpr int somaxconn = kvp::net::SOMAXCONN;
constexpr std::uint32_t fionread = kvp::net::FIONREAD;
constexpr std::uint32_t fionbio = kvp::net::FIONBIO;
constexpr std::uint32_t fd_setsize = kvp::net::SELECT_SET_SIZE;
}  // namespace win
#pragma pop_macro("AF_INET")
#pragma pop_macro("SOCK_STREAM")
#pragma pop_macro("SOCK_DGRAM")
#pragma pop_macro("IPPROTO_TCP")
#pragma pop_macro("IPPROTO_UDP")
#pragma pop_macro("INADDR_ANY")
#pragma pop_macro("INADDR_NONE")
#pragma pop_macro("SOL_SOCKET")
#pragma pop_macro("SO_REUSEADDR")
#pragma pop_macro("SO_KEEPALIVE")
#pragma pop_macro("SO_LINGER")
#pragma pop_macro("SO_SNDBUF")
#pragma pop_macro("SO_RCVBUF")
#pragma pop_macro("SO_SNDTIMEO")
#pragma pop_macro("SO_RCVTIMEO")
#pragma pop_macro("SO_ERROR")
#pragma pop_macro("SO_TYPE")
#pragma pop_macro("TCP_NODELAY")
#pragma pop_macro("MSG_OOB")
#pragma pop_macro("MSG_PEEK")
#pragma pop_macro("SOMAXCONN")
#pragma pop_macro("FIONREAD")
#pragma pop_macro("FIONBIO")

namespace kvp::net {
namespace {

// One value for each thread, so a failure on one connection's thread does not overwrite the code
// another thread is about to read. Successful calls leave it as it was.
thread_local int t_last_error = 0;

// Returns SOCKET_ERROR so that a function with an int result can record the code and leave in one
// statement. Functions that return a SOCKET must not pass this result on; they use the comma form,
// fail(code), INVALID_SOCKET.
int fail(int code) {
  t_last_error = code;
  return SOCKET_ERROR;
}

// ---- The table of sockets ----------------------------------------------------
//
// A call on a socket holds its entry for the call's length without the
// table's lock: the entry's state word (its generation, whether a handle
// names it, and the calls in progress) is changed by compare-and-swap, so
// that the connections of a server, each on a thread of its own, do not
// queue on one lock of the process twice for every send and receive. The
// table's lock covers making and retiring entries (the descriptor is closed
// once no handle names the entry and no call holds it) and the few fields
// that a call changes on another's socket (shutdown, the buffer sizes asked
// for).

constexpr std::uint64_t kOpenBit = std::uint64_t{1} << 31;  // the handle names this entry
// The count fills the low 31 bits, so adding or subtracting 1 on the whole word changes the count
// alone and leaves the open bit and the generation as they are.
constexpr std::uint64_t kCallsMask = kOpenBit - 1;          // calls in progress on it

// Packs the generation from bit 32 up, the open bit at 31 and the count below it. Generation 3,
// open, with two calls in progress is 0x0000000380000002.
std::uint64_t state_of(std::uint16_t generation, bool open, std::uint64_t calls) {
  return (static_cast<std::uint64_t>(generation) << 32) | (open ? kOpenBit : 0) | calls;
}
std::uint16_t generation_of(std::uint64_t state) { return static_cast<std::uint16_t>(state >> 32); }

// One slot of the table, used again for later sockets. The state word decides who may touch the
// rest: fd and stream may be read without a lock by a call that is counted in it, because the
// entry is not retired or refilled before that count is back to zero.
struct Entry {
  std::atomic<std::uint64_t> state{0};
  // Set while the entry is made, before its state names it open; the same
  // until it is retired, which no call holding it can see.
  int fd = -1;
  bool stream = false;
  // Under the table's lock.
  bool send_shut = false;             // shutdown(SD_SEND or SD_BOTH) was called
  std::int32_t requested_rcvbuf = 0;  // as set, reported back by get_sockopt
  std::int32_t requested_sndbuf = 0;
};

// A handle carries slot + 1 in its low 16 bits, so the highest slot is 0xFFFE and the value 0
// stays free to mean no slot. With 256 entries to a chunk this makes 256 chunks.
constexpr std::uint32_t kMaxSlots = 0xFFFF;
constexpr std::uint32_t kChunk = 256;  // entries made at a time; an entry never moves

// Lookups read chunks and made without the lock, which is why both are atomic; free_slots and
// open_count are touched only with the lock held. Chunks are not freed, so a pointer to an entry
// stays valid even after its socket has been closed.
struct Table {
  std::mutex lock;
  // The entries in chunks; made is published after the chunk it reaches.
  std::atomic<Entry*> chunks[(kMaxSlots + kChunk - 1) / kChunk] = {};
  std::atomic<std::uint32_t> made{0};
  std::vector<std::uint32_t> free_slots;
  std::uint32_t open_count = 0;
};

Table& table() {
  static Table* t = new Table;  // lives to the end of the process: sockets may be closed from static destructors
  return *t;
}

// The entry of a slot below made.
Entry& entry_at(Table& t, std::uint32_t slot) {
  // Slot 300 is entry 44 of chunk 1.
  return t.chunks[slot / kChunk].load(std::memory_order_acquire)[slot % kChunk];
}

// The entry a handle names by its slot, or null when no such slot was made.
Entry* slot_entry(Table& t, SOCKET s, std::uint32_t* slot) {
  if (s == INVALID_SOCKET || (s & 0xFFFF) == 0) return nullptr;
  *slot = (s & 0xFFFF) - 1;
  // This load pairs with the release store in add_entry: a slot below made has its chunk already
  // in place, so entry_at does not meet a null chunk. The entry found may still be closed or
  // belong to a newer socket; the caller has to compare the open bit and the generation itself.
  if (*slot >= t.made.load(std::memory_order_acquire)) return nullptr;
  return &entry_at(t, *slot);
}

// Slot 0 with generation 1 gives 0x00010001, and slot 299 with generation 2 gives 0x0002012C. When
// a slot is used again the upper half differs, which is how a stale handle is told from the new
// socket's.
SOCKET handle_of(std::uint32_t slot, std::uint16_t generation) {
  return (static_cast<SOCKET>(generation & 0x7FFF) << 16) | (slot + 1);
}

// Makes an entry for fd; INVALID_SOCKET (WSAEMFILE) when the table is full.
SOCKET add_entry(int fd, bool stream) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  std::uint32_t slot;
  // Retired slots are used first, the latest one before the others; the table grows only when none
  // is free.
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else if (t.made.load(std::memory_order_relaxed) < kMaxSlots) {
    slot = t.made.load(std::memory_order_relaxed);
    std::atomic<Entry*>& chunk = t.chunks[slot / kChunk];
    // The chunk must be stored before made is raised, or a lookup without the lock could accept
    // the slot and read a null chunk.
    if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Entry[kChunk], std::memory_order_release);
    t.made.store(slot + 1, std::memory_order_release);
  } else {
    ::close(fd);
    fail(WSAEMFILE);
    return INVALID_SOCKET;
  }
  Entry& e = entry_at(t, slot);
  const std::uint16_t last = generation_of(e.state.load(std::memory_order_relaxed));
  // The generation runs from 1 to 0x7FFF and then starts again at 1, because handle_of keeps only
  // 15 bits of it. Were 0x8000 stored here, the handle would carry 0 and the comparison in Held
  // would never match.
  const std::uint16_t generation = static_cast<std::uint16_t>(((last + 1) & 0x7FFF) == 0 ? 1 : last + 1);
  e.fd = fd;
  e.stream = stream;
  e.send_shut = false;
  e.requested_rcvbuf = 0;
  e.requested_sndbuf = 0;
  // This store opens the entry to other threads, so it has to come after the fields above are set.
  // Its release order makes them visible to a call that reads the open state with acquire.
  e.state.store(state_of(generation, true, 0), std::memory_order_release);
  ++t.open_count;
  return handle_of(slot, generation);
}

// Closes the descriptor of an entry that is neither open nor in use. Lock held.
void retire(Table& t, std::uint32_t slot) {
  Entry& e = entry_at(t, slot);
  ::close(e.fd);
  e.fd = -1;
  t.free_slots.push_back(slot);
}

// A socket held for one call.
class Held {
 public:
  explicit Held(SOCKET s) {
    std::uint32_t slot = 0;
    Entry* e = slot_entry(table(), s, &slot);
    if (!e) return;
    const std::uint16_t generation = static_cast<std::uint16_t>(s >> 16);
    std::uint64_t st = e->state.load(std::memory_order_acquire);
    do {
      // Checked again after each failed exchange, since the socket may have been closed or its
      // slot given to another one in between. The exchange succeeds only on the very word that was
      // checked, so a call cannot be counted on a socket that has just been closed.
      if (!(st & kOpenBit) || generation_of(st) != generation) return;
    } while (!e->state.compare_exchange_weak(st, st + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    entry_ = e;
    slot_ = slot;
  }
  // May take the table's lock, which is not recursive. A Held must therefore not end while its own
  // thread holds that lock; where both live in one scope, the lock guard is declared after the
  // Held so that it is released first.
  ~Held() {
    if (!entry_) return;
    // The word before the subtraction tells whether this was the last call: a count of 1 with the
    // open bit clear. While the bit is set, nothing is retired, however low the count falls.
    const std::uint64_t before = entry_->state.fetch_sub(1, std::memory_order_acq_rel);
    // The last call on a socket closed meanwhile closes its descriptor.
    if ((before & kCallsMask) == 1 && !(before & kOpenBit)) {
      Table& t = table();
      std::lock_guard<std::mutex> g(t.lock);
      retire(t, slot_);
    }
  }
  // A copy would subtract from the count a second time for a single addition.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  explicit operator bool() const { return entry_ != nullptr; }
  Entry* operator->() const { return entry_; }
  // Valid only while this object lives, and only when it holds an entry; the same goes for
  // closed() and the arrow operator.
  int fd() const { return entry_->fd; }
  // True once the socket was closed while this call held it.
  bool closed() const { return !(entry_->state.load(std::memory_order_acquire) & kOpenBit); }

 private:
  Entry* entry_ = nullptr;
  std::uint32_t slot_ = 0;
};

// When the flags cannot be read, the descriptor is taken for a blocking one.
bool is_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// The WSA code for a failed call on a held socket.
int call_error(const Held& h, int e) {
  // Goes before the error number: once another thread has closed the socket, whatever the system
  // reports is a consequence of the shutdown in close_socket, and the caller is told that its call
  // was interrupted.
  if (h.closed()) return WSAEINTR;
  if (e == EPIPE) {
    // Set by a shutdown on another thread, under the table's lock.
    std::lock_guard<std::mutex> g(table().lock);
    // EPIPE alone does not say which side ended the stream, so the entry's own record decides:
    // after a local shutdown of sending it is WSAESHUTDOWN, otherwise the peer has gone and it is
    // WSAECONNRESET. Callers must not hold the table's lock here.
    return h->send_shut ? WSAESHUTDOWN : WSAECONNRESET;
  }
  return wsa_from_errno(e);
}

// Port and address are copied as they are, with no byte swap: both structures hold them in network
// order. Only the family is replaced by the system's number, and callers check the caller's family
// beforehand.
sockaddr_in to_system(const SockAddrIn& a) {
  sockaddr_in sa{};
  sa.sin_family = static_cast<sa_family_t>(AF_INET);
  sa.sin_port = a.port;
  sa.sin_addr.s_addr = a.address;
  return sa;
}

SockAddrIn from_system(const sockaddr_in& sa) {
  SockAddrIn a;
  a.family = static_cast<std::uint16_t>(win::af_inet);
  a.port = sa.sin_port;
  a.address = sa.sin_addr.s_addr;
  return a;
}

std::atomic<std::uint32_t> g_startups{0};

}  // namespace

// ---- Sets ----------------------------------------------------------------------

bool fd_set_add(FdSet& set, SOCKET s) {
  // A socket already in the set counts as added, even when the set is full, and is not stored
  // twice.
  if (fd_is_set(set, s)) return true;
  if (set.count >= win::fd_setsize) return false;
  set.sockets[set.count++] = s;
  return true;
}

void fd_set_remove(FdSet& set, SOCKET s) {
  for (std::uint32_t i = 0; i < set.count && i < win::fd_setsize; ++i) {
    if (set.sockets[i] == s) {
      // Closes the gap and keeps the order of the others: removing b from a, b, c leaves a, c.
      // Only the first match is taken out, and a socket that is not in the set changes nothing.
      for (std::uint32_t j = i + 1; j < set.count; ++j) set.sockets[j - 1] = set.sockets[j];
      --set.count;
      return;
    }
  }
}

bool fd_is_set(const FdSet& set, SOCKET s) {
  for (std::uint32_t i = 0; i < set.count && i < win::fd_setsize; ++i)
    if (set.sockets[i] == s) return true;
  return false;
}

// ---- Start-up --------------------------------------------------------------------

int startup(std::uint16_t version, WsaData* data) {
  // The major number is in the low byte: 0x0101 is 1.1, and 0x0102 is 2.1, not 1.2.
  const int major = version & 0xFF, minor = version >> 8;
  // Versions below 1.1 are refused without being counted, so they need no matching cleanup. The
  // code is returned directly and not stored as the thread's last error.
  if (major < 1 || (major == 1 && minor < 1)) {
    if (data) data->version = 0x0101, data->high_version = 0x0202;
    return WSAVERNOTSUPPORTED;
  }
  if (data) {
    *data = WsaData{};
    // A request above 2.2 is answered with 2.2, a lower one with the version asked for: 0x0003
    // gives 0x0202, while 0x0101 stays 0x0101.
    data->version = (major > 2 || (major == 2 && minor > 2)) ? std::uint16_t{0x0202} : version;
    data->high_version = 0x0202;
    data->max_sockets = 0xFFFF;
    // The structure was zeroed above and the last byte is left out of the copy, so the text ends
    // in a zero whatever its length.
    std::strncpy(data->description, "Sockets over the system's TCP/IP", sizeof data->description - 1);
  }
  g_startups.fetch_add(1);
  return 0;
}

int cleanup() {
  std::uint32_t n = g_startups.load();
  // Lowers the count only while it is above zero. A failed exchange reloads n, so two threads that
  // both see 1 cannot both take it: the second finds 0 and reports WSANOTINITIALISED. Open sockets
  // are not touched when the count reaches zero.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 0) return fail(WSANOTINITIALISED);
  return 0;
}

std::uint32_t startup_count() { return g_startups.load(); }

// ---- Errors ------------------------------------------------------------------------

int last_error() { return t_last_error; }
void set_last_error(int code) { t_last_error = code; }

// For errors that do not depend on the socket's own state; a failed call on a held socket goes
// through call_error, which first looks for a close and for EPIPE. Numbers without a counterpart
// become WSASYSCALLFAILURE.
int wsa_from_errno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A descriptor that is not open is reported like a handle that names no socket.
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // On systems where both names have one value, two case labels would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    // A non-blocking connect that has just begun gives EINPROGRESS; callers of this interface
    // expect WSAEWOULDBLOCK for it and then wait with select.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSASYSCALLFAILURE;
  }
}

// ---- Sockets -----------------------------------------------------------------------

SOCKET socket(int family, int type, int protocol) {
  if (family != win::af_inet) {
    fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  int sys_type;
  if (type == win::sock_stream) {
    if (protocol != 0 && protocol != win::ipproto_tcp) return fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    sys_type = SOCK_STREAM;
  } else if (type == win::sock_dgram) {
    if (protocol != 0 && protocol != win::ipproto_udp) return fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    sys_type = SOCK_DGRAM;
  } else {
    fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  // SOCK_CLOEXEC keeps the descriptor from being inherited by programs the process starts; set in
  // the same call, it leaves no gap for a fork on another thread.
  int fd = ::socket(AF_INET, sys_type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail(wsa_from_errno(errno));
    return INVALID_SOCKET;
  }
  const bool stream = type == win::sock_stream;
  if (stream) {
    // A port whose earlier connections are still closing can be bound again.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return add_entry(fd, stream);
}

int close_socket(SOCKET s) {
  Table& t = table();
  // Under the lock: a call that ends meanwhile and finds the socket closed
  // waits for it before it retires the entry, so the shutdown below reaches
  // this socket's descriptor.
  std::lock_guard<std::mutex> g(t.lock);
  std::uint32_t slot = 0;
  Entry* found = slot_entry(t, s, &slot);
  if (!found) return fail(WSAENOTSOCK);
  Entry& e = *found;
  const std::uint16_t generation = static_cast<std::uint16_t>(s >> 16);
  std::uint64_t st = e.state.load(std::memory_order_acquire);
  do {
    // A second close of the same handle ends here, as does a stale handle whose slot has a newer
    // socket: the first finds the open bit clear, the second a different generation.
    if (!(st & kOpenBit) || generation_of(st) != generation) return fail(WSAENOTSOCK);
  } while (!e.state.compare_exchange_weak(st, st & ~kOpenBit, std::memory_order_acq_rel, std::memory_order_acquire));
  --t.open_count;
  // Here st is the word just before the open bit was cleared, and no new call can be counted after
  // that. With a count of zero nobody else is left to close the descriptor; otherwise the last
  // Held will find the bit clear and do it.
  if ((st & kCallsMask) == 0) {
    retire(t, slot);
  } else {
    // Wake the calls in progress; the last of them closes the descriptor.
    ::shutdown(e.fd, SHUT_RDWR);
  }
  return 0;
}

int bind(SOCKET s, const SockAddrIn& address) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (address.family != win::af_inet) return fail(WSAEAFNOSUPPORT);
  sockaddr_in sa = to_system(address);
  if (::bind(h.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return fail(call_error(h, errno));
  return 0;
}

int listen(SOCKET s, int backlog) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!h->stream) return fail(WSAEOPNOTSUPP);
  // The interface's number for the largest backlog is turned into the system's own, and anything
  // above that limit is cut to it.
  if (backlog == win::somaxconn || backlog > SOMAXCONN) backlog = SOMAXCONN;
  if (backlog < 0) backlog = 0;
  if (::listen(h.fd(), backlog) != 0) return fail(call_error(h, errno));
  return 0;
}

SOCKET accept(SOCKET s, SockAddrIn* peer) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK), INVALID_SOCKET;
  // On Linux accept4 does not pass the listening socket's non-blocking mode on to the new
  // descriptor, so it is asked for here and the accepted socket behaves like the one it came from.
  const int flags = SOCK_CLOEXEC | (is_nonblocking(h.fd()) ? SOCK_NONBLOCK : 0);
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = ::accept4(h.fd(), reinterpret_cast<sockaddr*>(&sa), &len, flags);
    if (fd >= 0) {
      // The listening socket was closed while the connection came in. The new descriptor has no
      // entry yet, so it must be closed here or it would leak.
      if (h.closed()) {
        ::close(fd);
        return fail(WSAEINTR), INVALID_SOCKET;
      }
      if (peer) *peer = from_system(sa);
      // The accepted socket has the listening socket's buffer sizes.
      std::int32_t rcvbuf, sndbuf;
      {
        std::lock_guard<std::mutex> g(table().lock);
        rcvbuf = h->requested_rcvbuf;
        sndbuf = h->requested_sndbuf;
      }
      SOCKET out = add_entry(fd, true);
      if (out != INVALID_SOCKET && (rcvbuf || sndbuf)) {
        Held a(out);
        std::lock_guard<std::mutex> g(table().lock);
        a->requested_rcvbuf = rcvbuf;
        a->requested_sndbuf = sndbuf;
      }
      return out;
    }
    int e = errno;
    // A signal restarts the wait, but a close by another thread must end it, or the loop would
    // call accept again on a socket that has been shut down.
    if (e == EINTR && !h.closed()) continue;
    return fail(call_error(h, e)), INVALID_SOCKET;
  }
}

int connect(SOCKET s, const SockAddrIn& address) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (address.family != win::af_inet) return fail(WSAEAFNOSUPPORT);
  sockaddr_in sa = to_system(address);
  if (::connect(h.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  int e = errno;
  // An interrupted connect is not issued again, since the attempt continues in the kernel and a
  // second call would fail with EALREADY. Instead the code waits until the socket is writable and
  // reads the outcome from SO_ERROR, where 0 means connected.
  if (e == EINTR && !is_nonblocking(h.fd())) {
    // The connect goes on; wait for its end.
    for (;;) {
      pollfd p{h.fd(), POLLOUT, 0};
      int n = ::poll(&p, 1, -1);
      if (h.closed()) return fail(WSAEINTR);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(wsa_from_errno(errno));
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(h.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      return err == 0 ? 0 : fail(wsa_from_errno(err));
    }
  }
  return fail(call_error(h, e));
}

int send(SOCKET s, const void* data, int length, int flags) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (length < 0) return fail(WSAEINVAL);
  if (length > 0 && !data) return fail(WSAEFAULT);
  // Without MSG_NOSIGNAL a send to a stream whose other end is gone would raise SIGPIPE, which by
  // default ends the process. With it the call fails with EPIPE, which call_error translates.
  int sys_flags = MSG_NOSIGNAL;
  if (flags & ~win::msg_oob) return fail(WSAEOPNOTSUPP);
  if (flags & win::msg_oob) sys_flags |= MSG_OOB;
  for (;;) {
    ssize_t n = ::send(h.fd(), data, static_cast<std::size_t>(length), sys_flags);
    // May be fewer bytes than asked for; the caller sends the rest.
    if (n >= 0) return static_cast<int>(n);
    int e = errno;
    if (e == EINTR && !h.closed()) continue;
    // On a blocking socket EAGAIN can only mean that the time set with SO_SNDTIMEO has run out, so
    // it is reported as a time-out. On a non-blocking one the same number means "try later" and
    // becomes WSAEWOULDBLOCK in call_error.
    if ((e == EAGAIN || e == EWOULDBLOCK) && !is_nonblocking(h.fd()) && !h.closed()) return fail(WSAETIMEDOUT);
    return fail(call_error(h, e));
  }
}

int recv(SOCKET s, void* buffer, int length, int flags) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (length < 0) return fail(WSAEINVAL);
  if (length > 0 && !buffer) return fail(WSAEFAULT);
  if (flags & ~(win::msg_oob | win::msg_peek)) return fail(WSAEOPNOTSUPP);
  int sys_flags = ((flags & win::msg_oob) ? MSG_OOB : 0) | ((flags & win::msg_peek) ? MSG_PEEK : 0);
  for (;;) {
    ssize_t n = ::recv(h.fd(), buffer, static_cast<std::size_t>(length), sys_flags);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      // The end of the stream, or a close from another thread.
      if (length > 0 && h.closed()) return fail(WSAEINTR);
      return 0;
    }
    int e = errno;
    if (e == EINTR && !h.closed()) continue;
    // As in send: on a blocking socket this is the end of the SO_RCVTIMEO time, not a lack of data
    // to be polled for.
    if ((e == EAGAIN || e == EWOULDBLOCK) && !is_nonblocking(h.fd()) && !h.closed()) return fail(WSAETIMEDOUT);
    return fail(call_error(h, e));
  }
}

int shutdown(SOCKET s, int how) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  int sys_how;
  switch (how) {
    case SD_RECEIVE: sys_how = SHUT_RD; break;
    case SD_SEND: sys_how = SHUT_WR; break;
    case SD_BOTH: sys_how = SHUT_RDWR; break;
    default: return fail(WSAEINVAL);
  }
  if (::shutdown(h.fd(), sys_how) != 0) return fail(call_error(h, errno));
  // Recorded only after the system accepted the shutdown, so that a failed one does not turn a
  // later EPIPE into WSAESHUTDOWN. Shutting down receiving alone does not concern sending.
  if (how != SD_RECEIVE) {
    std::lock_guard<std::mutex> g(table().lock);
    h->send_shut = true;
  }
  return 0;
}

int set_sockopt(SOCKET s, int level, int name, const void* value, int length) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!value) return fail(WSAEFAULT);
  if (level == win::sol_socket && name == win::so_linger) {
    if (length < 4) return fail(WSAEFAULT);
    const auto* b = static_cast<const unsigned char*>(value);
    // The interface's structure is two 16-bit fields, the switch and the seconds, where the
    // system's has two ints; they are copied out one by one because the caller's buffer may not be
    // aligned. The values 1 and 5 mean lingering for up to five seconds.
    std::uint16_t on, seconds;
    std::memcpy(&on, b, 2);
    std::memcpy(&seconds, b + 2, 2);
    linger l{on != 0, seconds};
    if (::setsockopt(h.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return fail(call_error(h, errno));
    return 0;
  }
  if (length < 4) return fail(WSAEFAULT);
  std::int32_t v;
  std::memcpy(&v, value, 4);
  int sys_level, sys_name;
  if (level == win::sol_socket) {
    sys_level = SOL_SOCKET;
    if (name == win::so_reuseaddr) return 0;  // stream sockets have it already
    if (name == win::so_keepalive) sys_name = SO_KEEPALIVE;
    else if (name == win::so_sndbuf) sys_name = SO_SNDBUF;
    else if (name == win::so_rcvbuf) sys_name = SO_RCVBUF;
    else if (name == win::so_sndtimeo || name == win::so_rcvtimeo) {
      std::uint32_t ms = static_cast<std::uint32_t>(v);
      // The time comes in milliseconds, read as unsigned: 1500 becomes 1 second and 500000
      // microseconds. A value of 0 gives an all-zero timeval, which the system takes as no time
      // limit.
      timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
      int opt = name == win::so_sndtimeo ? SO_SNDTIMEO : SO_RCVTIMEO;
      if (::setsockopt(h.fd(), SOL_SOCKET, opt, &tv, sizeof tv) != 0) return fail(call_error(h, errno));
      return 0;
    } else return fail(WSAENOPROTOOPT);
  } else if (level == win::ipproto_tcp) {
    if (name != win::tcp_nodelay) return fail(WSAENOPROTOOPT);
    if (!h->stream) return fail(WSAENOPROTOOPT);
    sys_level = IPPROTO_TCP;
    sys_name = TCP_NODELAY;
    v = v != 0;
  } else {
    return fail(WSAEINVAL);
  }
  // Cleared below when the system's buffer is already large enough; for the other options it stays
  // true.
  bool apply = true;
  if (sys_name == SO_RCVBUF || sys_name == SO_SNDBUF) {
    if (v < 0) return fail(WSAEINVAL);
    // The size is recorded and read back as asked, but the system's buffer
    // only ever grows: its stream segments (64 KiB on loopback) are far larger
    // than the few kilobytes such requests name, and a window below one
    // segment stalls every send on delayed acknowledgements.
    int now = 0;
    socklen_t len = sizeof now;
    // With a buffer reported as 131072, a request for 8192 changes nothing in the system, yet
    // get_sockopt will answer 8192. If the present size cannot be read, the request is passed on.
    if (::getsockopt(h.fd(), SOL_SOCKET, sys_name, &now, &len) == 0 && now >= v) apply = false;
  }
  if (apply && ::setsockopt(h.fd(), sys_level, sys_name, &v, sizeof v) != 0) return fail(call_error(h, errno));
  // Reached only when the system took the size or did not need to be asked, so a refused request
  // is not recorded. A recorded 0 counts as none, and get_sockopt then reports the system's size.
  if (level == win::sol_socket && (name == win::so_rcvbuf || name == win::so_sndbuf)) {
    std::lock_guard<std::mutex> g(table().lock);
    (name == win::so_rcvbuf ? h->requested_rcvbuf : h->requested_sndbuf) = v;
  }
  return 0;
}

int get_sockopt(SOCKET s, int level, int name, void* value, int* length) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!value || !length) return fail(WSAEFAULT);
  if (level == win::sol_socket && name == win::so_linger) {
    if (*length < 4) return fail(WSAEFAULT);
    linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(h.fd(), SOL_SOCKET, SO_LINGER, &l, &len) != 0) return fail(call_error(h, errno));
    // The reverse of set_sockopt: two ints are narrowed to two 16-bit fields, and the switch is
    // made exactly 0 or 1.
    std::uint16_t w[2] = {static_cast<std::uint16_t>(l.l_onoff != 0), static_cast<std::uint16_t>(l.l_linger)};
    std::memcpy(value, w, 4);
    *length = 4;
    return 0;
  }
  if (*length < 4) return fail(WSAEFAULT);
  std::int32_t out = 0;
  if (level == win::sol_socket) {
    // Stays 0 for options answered within the branches below; only an option that is read as a
    // plain int from the system sets it.
    int sys_name = 0;
    if (name == win::so_reuseaddr) {
      out = 0;
    } else if (name == win::so_type) {
      // Answered from the entry, without a system call; the type does not change while the socket
      // lives.
      out = h->stream ? win::sock_stream : win::sock_dgram;
    } else if (name == win::so_error) {
      int err = 0;
      socklen_t len = sizeof err;
      // Reading SO_ERROR also clears it in the system, so a pending error is delivered once and a
      // second query gives 0.
      if (::getsockopt(h.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(call_error(h, errno));
      out = wsa_from_errno(err);
    } else if (name == win::so_sndtimeo || name == win::so_rcvtimeo) {
      timeval tv{};
      socklen_t len = sizeof tv;
      int opt = name == win::so_sndtimeo ? SO_SNDTIMEO : SO_RCVTIMEO;
      if (::getsockopt(h.fd(), SOL_SOCKET, opt, &tv, &len) != 0) return fail(call_error(h, errno));
      // Back to milliseconds: 1 second and 500000 microseconds give 1500. No limit reads as 0, the
      // same value that sets it.
      out = static_cast<std::int32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    } else if (name == win::so_rcvbuf || name == win::so_sndbuf) {
      std::int32_t requested;
      {
        std::lock_guard<std::mutex> g(table().lock);
        requested = name == win::so_rcvbuf ? h->requested_rcvbuf : h->requested_sndbuf;
      }
      if (requested > 0) {
        out = requested;
      } else {
        // The system reports twice the room it was asked for.
        int v = 0;
        socklen_t len = sizeof v;
        int opt = name == win::so_rcvbuf ? SO_RCVBUF : SO_SNDBUF;
        if (::getsockopt(h.fd(), SOL_SOCKET, opt, &v, &len) != 0) return fail(call_error(h, errno));
        out = v / 2;
      }
    } else if (name == win::so_keepalive) {
      sys_name = SO_KEEPALIVE;
    } else {
      return fail(WSAENOPROTOOPT);
    }
    if (sys_name != 0) {
      int v = 0;
      socklen_t len = sizeof v;
      if (::getsockopt(h.fd(), SOL_SOCKET, sys_name, &v, &len) != 0) return fail(call_error(h, errno));
      out = v;
    }
  } else if (level == win::ipproto_tcp) {
    if (name != win::tcp_nodelay || !h->stream) return fail(WSAENOPROTOOPT);
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(h.fd(), IPPROTO_TCP, TCP_NODELAY, &v, &len) != 0) return fail(call_error(h, errno));
    out = v != 0;
  } else {
    return fail(WSAEINVAL);
  }
  std::memcpy(value, &out, 4);
  *length = 4;
  return 0;
}

int ioctl_socket(SOCKET s, std::uint32_t command, std::uint32_t* argument) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!argument) return fail(WSAEFAULT);
  if (command == win::fionbio) {
    // The present flags are read first so that only O_NONBLOCK changes. The other calls ask the
    // descriptor for this mode each time instead of keeping a copy, so a change takes effect for
    // them at once.
    int flags = ::fcntl(h.fd(), F_GETFL);
    if (flags < 0) return fail(call_error(h, errno));
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(h.fd(), F_SETFL, flags) != 0) return fail(call_error(h, errno));
    return 0;
  }
  if (command == win::fionread) {
    int n = 0;
    if (::ioctl(h.fd(), FIONREAD, &n) != 0) return fail(call_error(h, errno));
    *argument = static_cast<std::uint32_t>(n < 0 ? 0 : n);
    return 0;
  }
  return fail(WSAEINVAL);
}

int get_sock_name(SOCKET s, SockAddrIn* address) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!address) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(h.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fail(call_error(h, errno));
  *address = from_system(sa);
  return 0;
}

int get_peer_name(SOCKET s, SockAddrIn* address) {
  Held h(s);
  if (!h) return fail(WSAENOTSOCK);
  if (!address) return fail(WSAEFAULT);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(h.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fail(call_error(h, errno));
  *address = from_system(sa);
  return 0;
}

// Works in three steps: the three sets are merged into one list of held sockets, ppoll waits on
// it, and each set is rewritten to the sockets that are ready for it. On failure the sets are left
// as they came. The result counts a socket once for each set it is ready in.
int select(FdSet* read, FdSet* write, FdSet* except, const TimeVal* timeout) {
  FdSet* sets[3] = {read, write, except};
  // Every socket of the sets once, held for the call.
  struct Item {
    SOCKET s;
    std::unique_ptr<Held> held;
    short events;
    short revents;
  };
  std::vector<Item> items;
  for (int k = 0; k < 3; ++k) {
    FdSet* set = sets[k];
    if (!set) continue;
    // Checked before the loop, which would otherwise read past the end of the array.
    if (set->count > win::fd_setsize) return fail(WSAEINVAL);
    for (std::uint32_t i = 0; i < set->count; ++i) {
      SOCKET s = set->sockets[i];
      Item* item = nullptr;
      for (auto& it : items)
        if (it.s == s) item = &it;
      if (!item) {
        auto held = std::make_unique<Held>(s);
        // One unknown or closed handle fails the whole call; the sockets held so far are released
        // as the list is destroyed.
        if (!*held) return fail(WSAENOTSOCK);
        items.push_back(Item{s, std::move(held), 0, 0});
        item = &items.back();
      }
      item->events |= k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI;
    }
  }
  // With no socket at all the call fails at once, so it cannot be used as a plain sleep.
  if (items.empty()) return fail(WSAEINVAL);
  if (timeout && (timeout->seconds < 0 || timeout->microseconds < 0)) return fail(WSAEINVAL);

  std::vector<pollfd> polls(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) polls[i] = pollfd{items[i].held->fd(), items[i].events, 0};
  timespec limit{};
  if (timeout) {
    // Microseconds of a million or more are carried into the seconds: 2 s and 1500000 µs become 3
    // s and 500000000 ns. Without the carry ppoll would refuse the time. No timeout at all means
    // waiting without end.
    limit.tv_sec = timeout->seconds + timeout->microseconds / 1000000;
    limit.tv_nsec = static_cast<long>(timeout->microseconds % 1000000) * 1000;
  }
  int n;
  for (;;) {
    n = ::ppoll(polls.data(), polls.size(), timeout ? &limit : nullptr, nullptr);
    if (n >= 0 || errno != EINTR) break;
    // The interrupted wait starts again with its whole time: callers loop on
    // select with short time-outs.
  }
  if (n < 0) return fail(wsa_from_errno(errno));

  int total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short r = polls[i].revents;
    short ready = 0;
    // A socket closed during the wait counts as readable if that was asked for, so that the caller
    // goes on to recv or accept and gets the error there. It is not reported as writable or
    // exceptional.
    const bool closed = items[i].held->closed();
    if ((items[i].events & POLLIN) && (closed || (r & (POLLIN | POLLHUP | POLLERR)))) ready |= POLLIN;
    // The system reports POLLERR whether asked for or not. A failed connect can set it together
    // with POLLOUT, so it is kept out of the write set and shows in the except set instead.
    if ((items[i].events & POLLOUT) && !closed && (r & POLLOUT) && !(r & POLLERR)) ready |= POLLOUT;
    if ((items[i].events & POLLPRI) && !closed && (r & (POLLPRI | POLLERR))) ready |= POLLPRI;
    items[i].revents = ready;
  }
  for (int k = 0; k < 3; ++k) {
    FdSet* set = sets[k];
    if (!set) continue;
    const short want = k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI;
    // The result is built apart, because the old set is still being read; it cannot overflow, as
    // each old element adds at most one. The order of the caller's sockets is kept.
    FdSet out;
    for (std::uint32_t i = 0; i < set->count; ++i) {
      for (const auto& it : items) {
        if (it.s == set->sockets[i] && (it.revents & want)) {
          out.sockets[out.count++] = it.s;
          ++total;
          break;
        }
      }
    }
    *set = out;
  }
  return total;
}

// Counts sockets whose handle is still open. One that was closed while calls were in progress is
// no longer counted, even though its descriptor lives until the last of them ends.
std::uint32_t socket_count() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.open_count;
}

// ---- Names ---------------------------------------------------------------------------

std::uint32_t inet_addr(std::string_view text) {
  // The limit leaves room for the closing zero in the 64-byte buffer, which is needed because a
  // string_view need not end in one.
  if (text.empty() || text.size() > 63) return INADDR_NONE;
  char buf[64];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = 0;
  in_addr a{};
  if (::inet_aton(buf, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

std::string inet_ntoa(std::uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// Returns 0 or the error code itself, which is also stored as the last error, and not
// SOCKET_ERROR. The list is emptied first, so after a failure it holds nothing old; it may be null
// when only the name's existence matters.
int get_host_by_name(std::string_view name, std::vector<std::uint32_t>* addresses) {
  if (addresses) addresses->clear();
  // A zero inside the name would cut it short in c_str(), and a different host would be looked up.
  if (name.empty() || name.find('\0') != std::string_view::npos) return t_last_error = WSAHOST_NOT_FOUND;
  std::string host(name);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo lists each address once for every type it knows.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    int code;
    switch (rc) {
      case EAI_AGAIN: code = WSATRY_AGAIN; break;
      case EAI_FAIL: code = WSANO_RECOVERY; break;
#ifdef EAI_NODATA
      case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
      case EAI_ADDRFAMILY:
#endif
        code = WSANO_DATA; break;
      case EAI_MEMORY: code = WSAENOBUFS; break;
      // Only for EAI_SYSTEM does errno hold the cause; the other codes speak for themselves.
      case EAI_SYSTEM: code = wsa_from_errno(errno); break;
      default: code = WSAHOST_NOT_FOUND; break;
    }
    return t_last_error = code;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family != AF_INET || !p->ai_addr) continue;
    std::uint32_t a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    if (addresses) {
      bool seen = false;
      // Drops repeated addresses and keeps the order in which the resolver gave them. The list is
      // searched from the start each time, which suits the few addresses a name has.
      for (std::uint32_t x : *addresses) seen = seen || x == a;
      if (!seen) addresses->push_back(a);
    }
  }
  ::freeaddrinfo(list);
  return 0;
}

int get_service_by_name(std::string_view name, std::string_view protocol, std::uint16_t* port) {
  // An embedded zero would shorten the text that the lookup sees. Every failure of this function
  // is reported as WSANO_DATA, returned and stored like the codes of get_host_by_name.
  if (name.empty() || name.find('\0') != std::string_view::npos || protocol.find('\0') != std::string_view::npos)
    return t_last_error = WSANO_DATA;
  std::string n(name), p(protocol);
  servent entry{};
  servent* found = nullptr;
  char buf[1024];
  // An empty protocol is passed as null, which matches a service under any protocol. The reentrant
  // form writes its strings into buf, so nothing in entry may be used after this function returns;
  // only the port is copied out.
  if (::getservbyname_r(n.c_str(), p.empty() ? nullptr : p.c_str(), &entry, buf, sizeof buf, &found) != 0 ||
      !found)
    return t_last_error = WSANO_DATA;
  // The port stays in network order, ready for the port field of a SockAddrIn.
  if (port) *port = static_cast<std::uint16_t>(found->s_port);
  return 0;
}

}  // namespace kvp::net

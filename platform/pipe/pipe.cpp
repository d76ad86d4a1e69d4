// Named pipes over Unix stream sockets (see pipe.h).
//
// Every instance of a name that one process creates shares one listening
// socket "pipe-<name>" in the private platform folder; the process that
// serves a name holds an exclusive lock on "pipe-<name>.lock", which also
// carries the default time-out as text for the clients. A server instance
// that takes a client in connect_named_pipe answers it with one byte, which
// the client's open waits for: no byte within the time-out means that no
// instance was free.
#include "platform/pipe/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file/file.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/user/bridge.h"

namespace kvp::pipe {

namespace {

// The byte's value matters as well as its arrival: open_named_pipe compares what it received with
// it.
constexpr char kAccepted = 1;
constexpr std::uint32_t kFallbackTimeout = 50;

bool fail(std::uint32_t error) {
  file::set_last_error(error);
  return false;
}

// The socket path of a pipe name, or empty with the last error set.
std::string socket_path(std::u16string_view name) {
  // Folds only the ASCII letters A to Z, so names that differ in the case of other letters stay
  // different.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  if (name.size() < 3 || name[0] != u'\\' || name[1] != u'\\') {
    fail(ERROR_INVALID_NAME);
    return {};
  }
  // For "\\.\PIPE\a" this finds index 3, which leaves "." as the host and "PIPE\a" as the rest.
  const std::size_t hostEnd = name.find(u'\\', 2);
  if (hostEnd == std::u16string_view::npos) {
    fail(ERROR_INVALID_NAME);
    return {};
  }
  const std::u16string_view host = name.substr(2, hostEnd - 2);
  std::u16string_view rest = name.substr(hostEnd + 1);
  // Six characters are "PIPE\" and at least one of the name. The host is checked after this, so a
  // malformed name on another host gives ERROR_INVALID_NAME rather than ERROR_BAD_NETPATH.
  if (rest.size() < 6 || lower(rest[0]) != u'p' || lower(rest[1]) != u'i' || lower(rest[2]) != u'p' ||
      lower(rest[3]) != u'e' || rest[4] != u'\\') {
    fail(ERROR_INVALID_NAME);
    return {};
  }
  if (host != u".") {
    fail(ERROR_BAD_NETPATH);
    return {};
  }
  rest = rest.substr(5);
  std::u16string folded(rest);
  for (char16_t& c : folded) c = lower(c);
  std::string path = text::to_utf8(usr::bridge_folder()) + "/pipe-";
  static const char kHex[] = "0123456789abcdef";
  // Bytes outside the plain set become %xx: "My Pipe" ends as "pipe-my%20pipe". A slash is escaped
  // too, so a name cannot reach another folder, and so is "%", so an escaped name cannot collide
  // with a literal one.
  for (unsigned char c : text::to_utf8(folded)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  // Room for the ".lock" beside the socket, inside sun_path.
  if (path.size() + 5 >= sizeof(sockaddr_un{}.sun_path)) {
    fail(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  return path;
}

// The path must come from socket_path, whose length check guarantees that the copy and its ending
// zero fit.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// The listening socket that a process's instances of one name share.
struct Served {
  int listenFd = -1;
  // Stays open as long as the name is served, because closing it gives up the lock.
  int lockFd = -1;
  // Counts the server Pipes that will call release_served; the one that brings it to zero removes
  // the files and the entry.
  std::uint32_t instances = 0;
};

// One end of a pipe. The table and each running call share ownership, so the descriptors are
// closed only when the last of them lets go.
struct Pipe {
  ~Pipe();
  bool server = false;
  std::string path;
  int listenFd = -1;  // server instances: the shared listening socket
  int fd = -1;        // the connected stream
  // An eventfd that close_pipe writes and nobody reads, so it stays readable and wakes every
  // waiting call, not just the first.
  int wakeFd = -1;
  std::atomic<bool> closed{false};  // set by close_pipe before it wakes the calls
  std::mutex lock;  // guards fd between connect, disconnect and the closing
};

// The lock guards both maps, the counts in served, and next.
struct Table {
  std::mutex lock;
  std::map<HPIPE, std::shared_ptr<Pipe>> pipes;
  std::map<std::string, Served> served;
  HPIPE next = 1;
};

// The table is never deleted, so it can still be used while static objects are being destroyed at
// exit.
Table& table() {
  static auto* t = new Table();
  return *t;
}

// Takes the table's lock, which is not recursive, so the last reference to a server Pipe must not
// be dropped while that lock is held.
void release_served(const std::string& path) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.served.find(path);
  if (it == t.served.end() || --it->second.instances != 0) return;
  ::unlink(path.c_str());
  ::close(it->second.listenFd);
  ::unlink((path + ".lock").c_str());
  ::close(it->second.lockFd);
  t.served.erase(it);
}

Pipe::~Pipe() {
  if (fd >= 0) ::close(fd);
  if (wakeFd >= 0) ::close(wakeFd);
  // server is set only once the instance has been counted, so a Pipe given up earlier in
  // create_named_pipe releases nothing.
  if (server) release_served(path);
}

// The returned reference keeps the Pipe and its descriptors alive for the caller even if
// close_pipe removes the handle meanwhile.
std::shared_ptr<Pipe> find(HPIPE h) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.pipes.find(h);
  if (it == t.pipes.end()) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

HPIPE enter(std::shared_ptr<Pipe> p) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  HPIPE h = t.next++;
  // After 0xFFFFFFFE the count goes back to 1, which passes over both INVALID_PIPE and 0.
  if (t.next == INVALID_PIPE) t.next = 1;
  t.pipes.emplace(h, std::move(p));
  return h;
}

// Waits until fd is ready for the events or the pipe is closed; false with
// ERROR_OPERATION_ABORTED for the closing, or with a timeout (ms, -1 none)
// that ran out (ERROR_PIPE_BUSY).
bool wait_ready(int fd, int wakeFd, short events, int timeout) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ERROR_GEN_FAILURE);
    if (n == 0) return fail(ERROR_PIPE_BUSY);
    // Checked before the stream, so closing wins when both are ready. A hang-up or error on fd
    // alone counts as ready: the caller's next call on it reports what happened.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) return fail(ERROR_OPERATION_ABORTED);
    return true;
  }
}

std::uint32_t stream_error(int e) {
  return e == EPIPE || e == ECONNRESET || e == ENOTCONN ? ERROR_BROKEN_PIPE : ERROR_GEN_FAILURE;
}

}  // namespace

HPIPE create_named_pipe(std::u16string_view name, std::uint32_t defaultTimeout) {
  const std::string path = socket_path(name);
  if (path.empty()) return INVALID_PIPE;
  auto p = std::make_shared<Pipe>();
  p->path = path;
  p->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p->wakeFd < 0) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_PIPE;
  }
  Table& t = table();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.served.find(path);
    if (it == t.served.end()) {
      Served s;
      // O_NOFOLLOW makes the open fail if the lock's path is a symbolic link.
      s.lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (s.lockFd < 0 || ::flock(s.lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Another process serves the name.
        if (s.lockFd >= 0) ::close(s.lockFd);
        fail(ERROR_ACCESS_DENIED);
        return INVALID_PIPE;
      }
      // Written only when the name is first served, so the time-out of the first instance holds
      // for later ones created while it is still served.
      const std::string timeout = std::to_string(defaultTimeout != 0 ? defaultTimeout : kFallbackTimeout);
      // Emptied first, since a shorter number would leave old digits behind: "50" written over
      // "1000" would read as "5000".
      if (::ftruncate(s.lockFd, 0) != 0 || ::write(s.lockFd, timeout.data(), timeout.size()) < 0) {
        ::close(s.lockFd);
        fail(ERROR_ACCESS_DENIED);
        return INVALID_PIPE;
      }
      ::unlink(path.c_str());
      // Non-blocking because several instances may poll this one socket: when one client wakes
      // them all, those that come too late must get EAGAIN instead of hanging in accept4.
      s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_un a = address_of(path);
      // bind creates the socket file with the permissions the umask leaves, here the owner's
      // alone. The umask belongs to the whole process, so it is put back right after.
      const mode_t old = ::umask(0077);
      const bool bound = s.listenFd >= 0 && ::bind(s.listenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
      ::umask(old);
      if (!bound || ::listen(s.listenFd, 64) != 0) {
        if (s.listenFd >= 0) ::close(s.listenFd);
        ::close(s.lockFd);
        fail(ERROR_ACCESS_DENIED);
        return INVALID_PIPE;
      }
      it = t.served.emplace(path, s).first;
    }
    // Reached for the first instance and for later ones alike, still under the table's lock, so
    // the entry cannot be released between the lookup and the count.
    ++it->second.instances;
    p->server = true;
    p->listenFd = it->second.listenFd;
  }
  return enter(std::move(p));
}

bool connect_named_pipe(HPIPE h) {
  auto p = find(h);
  if (p == nullptr) return false;
  if (!p->server) return fail(ERROR_INVALID_HANDLE);
  {
    std::lock_guard<std::mutex> hold(p->lock);
    // fd stays set after the client has gone, so disconnect_named_pipe must come before the next
    // connect.
    if (p->fd >= 0) return fail(ERROR_PIPE_CONNECTED);
  }
  for (;;) {
    if (!wait_ready(p->listenFd, p->wakeFd, POLLIN, -1)) return false;
    const int fd = ::accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EAGAIN means that another instance took the client first; this one goes back to waiting.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return fail(ERROR_GEN_FAILURE);
    }
    // The client's open waits for this byte; a client that gave up is gone.
    if (::send(fd, &kAccepted, 1, MSG_NOSIGNAL) != 1) {
      ::close(fd);
      continue;
    }
    std::lock_guard<std::mutex> hold(p->lock);
    p->fd = fd;
    return true;
  }
}

// Leaves the shared listening socket alone and succeeds also when no client is connected.
bool disconnect_named_pipe(HPIPE h) {
  auto p = find(h);
  if (p == nullptr) return false;
  std::lock_guard<std::mutex> hold(p->lock);
  if (p->fd >= 0) {
    ::shutdown(p->fd, SHUT_RDWR);
    ::close(p->fd);
    p->fd = -1;
  }
  return true;
}

HPIPE open_named_pipe(std::u16string_view name) {
  const std::string path = socket_path(name);
  if (path.empty()) return INVALID_PIPE;
  // Used when the lock file cannot be opened or is empty.
  std::uint32_t timeout = kFallbackTimeout;
  {
    const int lock = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock >= 0) {
      char text[16] = {};
      if (::read(lock, text, sizeof text - 1) > 0) timeout = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
      ::close(lock);
    }
  }
  // Non-blocking so that connect fails with EAGAIN when the listening queue is full, instead of
  // waiting there without a time limit.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_PIPE;
  }
  const sockaddr_un a = address_of(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd);
    // ENOENT means there is no socket file, ECONNREFUSED that the file is there but nobody listens
    // on it.
    fail(e == ENOENT || e == ECONNREFUSED ? ERROR_FILE_NOT_FOUND
         : e == EAGAIN                    ? ERROR_PIPE_BUSY
         : e == EACCES                    ? ERROR_ACCESS_DENIED
                                          : ERROR_GEN_FAILURE);
    return INVALID_PIPE;
  }
  char accepted = 0;
  // A successful connect only puts the client in the listening queue; the byte shows that an
  // instance took it. There is no wakeFd to watch because no handle exists yet that could be
  // closed.
  if (!wait_ready(fd, -1, POLLIN, static_cast<int>(timeout)) || ::recv(fd, &accepted, 1, 0) != 1 ||
      accepted != kAccepted) {
    ::close(fd);
    fail(ERROR_PIPE_BUSY);
    return INVALID_PIPE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto p = std::make_shared<Pipe>();
  p->path = path;
  p->fd = fd;
  p->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p->wakeFd < 0) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_PIPE;
  }
  return enter(std::move(p));
}

bool wait_named_pipe(std::u16string_view name, std::uint32_t) {
  const std::string path = socket_path(name);
  if (path.empty()) return false;
  struct stat st {};
  // Looks only at the file and does not connect, so the check takes no place in the listening
  // queue.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return fail(ERROR_FILE_NOT_FOUND);
  return true;
}

bool read_pipe(HPIPE h, void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  auto p = find(h);
  if (p == nullptr) return false;
  int fd;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    fd = p->fd;
  }
  if (fd < 0) return fail(ERROR_BROKEN_PIPE);
  // Must come before recv, which can return 0 for a zero count and would then be taken for the end
  // of the stream.
  if (count == 0) return true;
  // What has arrived is taken at once; only an empty stream is waited on.
  for (;;) {
    if (p->closed.load()) return fail(ERROR_OPERATION_ABORTED);
    // Does not block here, because only wait_ready also watches wakeFd.
    const ssize_t n = ::recv(fd, buffer, count, MSG_DONTWAIT);
    if (n > 0) {
      if (read != nullptr) *read = static_cast<std::uint32_t>(n);
      return true;
    }
    // Asked again because close_pipe shuts the stream down, which ends recv with 0; without this
    // the caller would get ERROR_BROKEN_PIPE for its own closing.
    if (p->closed.load()) return fail(ERROR_OPERATION_ABORTED);
    if (n == 0) return fail(ERROR_BROKEN_PIPE);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(stream_error(errno));
    if (!wait_ready(fd, p->wakeFd, POLLIN, -1)) return false;
  }
}

bool write_pipe(HPIPE h, const void* buffer, std::uint32_t count, std::uint32_t* written) {
  const PipePiece whole{buffer, count};
  return write_pipe_pieces(h, &whole, 1, written);
}

bool write_pipe_pieces(HPIPE h, const PipePiece* pieces, std::uint32_t count, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  auto p = find(h);
  if (p == nullptr) return false;
  int fd;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    fd = p->fd;
  }
  if (fd < 0) return fail(ERROR_NO_DATA);
  // The pieces still to go, a batch of them at a time; the first may have
  // gone in part.
  constexpr std::uint32_t kBatch = 64;
  std::uint32_t next = 0;
  std::uint32_t doneInFirst = 0;
  std::uint32_t done = 0;
  while (next < count) {
    if (p->closed.load()) return fail(ERROR_OPERATION_ABORTED);
    iovec v[kBatch];
    std::uint32_t n = 0;
    for (std::uint32_t i = next; i < count && n < kBatch; ++i) {
      const std::uint32_t skip = i == next ? doneInFirst : 0;
      // Skips empty pieces. A piece sent in part always has bytes left, since the loop after
      // sendmsg steps past the finished ones.
      if (pieces[i].size == skip) continue;
      v[n].iov_base = const_cast<char*>(static_cast<const char*>(pieces[i].data) + skip);
      v[n].iov_len = pieces[i].size - skip;
      ++n;
    }
    // Only empty pieces were left, so everything has been written.
    if (n == 0) break;
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = n;
    const ssize_t sent = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (p->closed.load()) return fail(ERROR_OPERATION_ABORTED);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(stream_error(errno));
      if (!wait_ready(fd, p->wakeFd, POLLOUT, -1)) return false;
      continue;
    }
    done += static_cast<std::uint32_t>(sent);
    if (written != nullptr) *written = done;
    // Past the pieces that went whole.
    std::size_t left = static_cast<std::size_t>(sent);
    // With pieces of 10, 20 and 30 bytes and 25 sent, the first is passed, 15 are left and
    // doneInFirst becomes 15; the next batch starts with the last 5 bytes of the second piece.
    // Empty pieces are passed even when left is 0.
    while (next < count && left >= pieces[next].size - doneInFirst) {
      left -= pieces[next].size - doneInFirst;
      doneInFirst = 0;
      ++next;
    }
    if (next < count) doneInFirst += static_cast<std::uint32_t>(left);
  }
  return true;
}

bool impersonate_named_pipe_client(HPIPE h) {
  auto p = find(h);
  if (p == nullptr) return false;
  std::lock_guard<std::mutex> hold(p->lock);
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the credentials the kernel recorded when the client connected.
  if (!p->server || p->fd < 0 || ::getsockopt(p->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      cred.uid != ::getuid())
    return fail(ERROR_CANNOT_IMPERSONATE);
  return true;
}

bool revert_to_self() { return true; }

bool close_pipe(HPIPE h) {
  // Declared outside the block so that the Pipe, if this is its last reference, is destroyed after
  // the table's lock is released; its destructor may take that lock again.
  std::shared_ptr<Pipe> p;
  {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.pipes.find(h);
    if (it == t.pipes.end()) return fail(ERROR_INVALID_HANDLE);
    p = std::move(it->second);
    t.pipes.erase(it);
  }
  // Set before the wake and the shutdown, so a call that either of them interrupts already sees
  // the flag and reports the closing.
  p->closed = true;
  const std::uint64_t one = 1;
  if (::write(p->wakeFd, &one, sizeof one) < 0) {
    // The counter cannot overflow from one write; nothing else can fail here.
  }
  {
    std::lock_guard<std::mutex> hold(p->lock);
    // Shut down but not closed: another thread may still be using the descriptor's number, which
    // the system could give to a new file. The destructor closes it.
    if (p->fd >= 0) ::shutdown(p->fd, SHUT_RDWR);
  }
  return true;
}

}  // namespace kvp::pipe

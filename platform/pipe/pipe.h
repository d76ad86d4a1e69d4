#pragma once
// Named pipes: local byte streams between processes, named "\\.\PIPE\name".
//
// A server creates instances of a pipe name and waits in connect_named_pipe
// for a client to take one; a client opens the name with open_named_pipe,
// which takes a waiting instance or fails with ERROR_PIPE_BUSY when none
// waited for the pipe's default time-out, and with ERROR_FILE_NOT_FOUND when
// no instance of the name exists. Each connected pair is one full-duplex
// byte stream: a write gives the peer exactly those bytes in order, a read
// gives what has arrived up to the count asked for (message boundaries are
// not kept). A read after the peer closed, and a write to it, fail with
// ERROR_BROKEN_PIPE.
//
// Pipes are Unix stream sockets in the user's private platform folder
// (kvp::usr::bridge_folder), so only processes of the same user can open
// them; impersonate_named_pipe_client succeeds only for a client of the
// serving user and changes no identity. Only the local machine is served: a
// host other than "." fails with ERROR_BAD_NETPATH. Names compare without
// case.
//
// Handles are 32-bit values of a process table; 0 and INVALID_PIPE are never
// handles and a closed handle is not reused. close_pipe may be called while
// other threads are inside a call on the handle: their connect, read or
// write returns at once with ERROR_OPERATION_ABORTED, and the descriptor is
// closed when the last of them has returned.
//
// Failures return false (or INVALID_PIPE) and set the thread's last error
// (kvp::file::last_error).
#include <cstdint>
#include <string_view>

#include "platform/export.h"

namespace kvp::pipe {

using HPIPE = std::uint32_t;
inline constexpr HPIPE INVALID_PIPE = 0xFFFFFFFFu;

// Error numbers of the pipe calls.
inline constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t ERROR_SEEK_ON_DEVICE = 132;
inline constexpr std::uint32_t ERROR_PIPE_BUSY = 231;
inline constexpr std::uint32_t ERROR_NO_DATA = 232;
inline constexpr std::uint32_t ERROR_PIPE_CONNECTED = 535;
inline constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_CANNOT_IMPERSONATE = 1368;

// The time-out of wait_named_pipe that means the pipe's default.
inline constexpr std::uint32_t NMPWAIT_USE_DEFAULT_WAIT = 0;

// A new instance of the pipe name. defaultTimeout (ms, 0 for 50) is how long
// a client's open waits for a free instance. ERROR_INVALID_NAME for a name
// that is not "\\.\PIPE\name".
KVP_API HPIPE create_named_pipe(std::u16string_view name, std::uint32_t defaultTimeout);
// Waits until a client takes the instance. ERROR_PIPE_CONNECTED when it is
// already connected, ERROR_OPERATION_ABORTED when the handle was closed.
KVP_API bool connect_named_pipe(HPIPE pipe);
// Ends the instance's connection with its client; the instance may connect again.
KVP_API bool disconnect_named_pipe(HPIPE pipe);

// Opens the client end of the name (see above).
KVP_API HPIPE open_named_pipe(std::u16string_view name);
// True when an instance of the name exists (the next open waits for it to
// become free); ERROR_FILE_NOT_FOUND otherwise. The time-out is not waited
// out here: the open itself waits.
KVP_API bool wait_named_pipe(std::u16string_view name, std::uint32_t timeout);

// Reads at most count bytes, waiting until at least one arrived.
KVP_API bool read_pipe(HPIPE pipe, void* buffer, std::uint32_t count, std::uint32_t* read);
// Writes all count bytes.
KVP_API bool write_pipe(HPIPE pipe, const void* buffer, std::uint32_t count, std::uint32_t* written);
// Writes the pieces in their order, as write_pipe of each in turn would: the
// peer reads the same bytes, but they go in as few system calls as the
// stream takes them, so that a reader waiting on the pipe is woken once for
// them rather than once a piece. *written (may be null) counts the bytes
// written, also when a piece failed.
struct PipePiece {
  const void* data;
  std::uint32_t size;
};
KVP_API bool write_pipe_pieces(HPIPE pipe, const PipePiece* pieces, std::uint32_t count, std::uint32_t* written);

// True when the client of a connected server instance runs as the serving user.
KVP_API bool impersonate_named_pipe_client(HPIPE pipe);
KVP_API bool revert_to_self();

KVP_API bool close_pipe(HPIPE pipe);

}  // namespace kvp::pipe

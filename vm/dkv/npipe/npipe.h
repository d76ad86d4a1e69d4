#pragma once
// The "NamedPipes" transport driver: the distributed-object protocol's
// messages between processes over local named pipes.
//
// A client connection opens "\\host\PIPE\name" (the connect record's
// location is the host, "." or none for this machine, its application the
// pipe name) and reads on a thread of its own; a listener keeps one pipe
// instance waiting for the next client and serves each connected instance on
// a thread of its own, under its client's identity. Every unit on the pipe
// begins with a 24-byte header of six 32-bit little-endian words: a data
// message (length, 1, 0, 0, 0, 0) followed by the encoded message, a close
// request (0, 0, 1, token, 0, 0) or its acknowledgement (0, 0, 2, token, ...).
// Writes go in chunks of at most the buffer size: 512 bytes, or a client's
// "BufSize" option; the chunks of a message are handed to the pipe together,
// so that its reader is woken once for them.
//
// Failures are reported to the owning connection or listener: categories 1
// (no free instance), 2 (pipe not found) and 5 (driver numbers), and the
// driver's own message ids 1001 to 1011, whose texts GetErrorFormat gives.
// A header that no frame has (a length with a kind other than data) ends
// the stream it came on with report 1011 and a close without the close
// handshake: nothing after it is read as a frame.
#include <cstdint>

#include "vm/dkv/smi.h"

namespace kvvm::smi {

// The driver's message ids; the text of id is string id + 20000.
enum NPMessage : std::uint32_t {
  kNPCreateFailed = 1001,
  kNPReadFailed = 1002,
  kNPWriteFailed = 1003,
  kNPDeviceError = 1004,
  kNPConnectFailed = 1005,
  kNPNotFound = 1006,
  kNPBusy = 1007,
  kNPNoBuffer = 1008,
  kNPNoAddress = 1009,
  kNPNoListenPlatform = 1010,
  kNPBadHeader = 1011,  // a header that no frame has; its six words are the report's arguments
};

// The frame header's words.
inline constexpr std::uint32_t kNPHeaderBytes = 24;
inline constexpr std::uint32_t kNPDefaultBuffer = 512;
inline constexpr std::uint32_t kNPDefaultTimeout = 1000;

// The pipe name of an address: "\\host\PIPE\name", the host "." for the
// server end and for an empty or missing host.
std::u16string np_pipe_name(const char16_t* host, const char16_t* pipe, bool serverEnd);

// The driver's entry functions, registered under "NamedPipes". The
// connection and listener come with one reference for the caller; null for a
// missing owner (the connection's, after a line on stderr) or without memory.
DriverConnection* GetConnection_NPdriv(Connection* owner);
DriverListener* GetListener_NPdriv(Listener* owner);

}  // namespace kvvm::smi

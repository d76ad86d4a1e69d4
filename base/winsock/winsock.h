#pragma once
// The Winsock transport driver: TCP connections that carry whole messages,
// each a 16-byte header of four big-endian 32-bit words (protocol 0x6000, body
// length, code 0 for data or 255 for a disconnect, 0) and the body.
//
// The wire is not encrypted and carries no authentication: peers speak this
// framing as it stands. A listener binds to the "ListenAddress" setting
// (127.0.0.1 unless set; "0.0.0.0" listens on every interface) and, with an
// "AllowedPeers" setting (IPv4 addresses or host names, separated by commas,
// semicolons or blanks), closes connections from any other address before
// its connection handler sees them.
//
// Settings read through the context, by name, when a connection connects or
// a listener starts listening (a number outside its bounds is moved to the
// nearer bound):
//   "BufSize"             4096; 256..4096   socket receive and send buffers
//   "MaxRetry"            1 (connections), 10 (listeners); 1..100
//                                           connect (bind) attempts while the
//                                           peer refuses or the address is in use
//   "NoDelay"             1; above 0 is on  TCP no-delay
//   "PacketSize"          4096; 256..8192   kept, not used
//   "TimeOut"             20; 1..1000       kept, not used
//   "NetBufSize"          4096; 256..8192   kept, not used
//   "MaxListeningThreads" 4; 1..16          accept threads of a listener
//   "ThreadPooling"       0; 1 is on        listeners: serve connections with
//                                           a pool of workers
//   "MaxMessageSize"      67108864          the largest body accepted; a longer
//                                           one is refused before anything is
//                                           allocated (error 9959), and the
//                                           connection is closed
//   "ListenAddress", "AllowedPeers"         as above
//
// Errors go to the context's ReportError with the numbers below and are
// returned by the operations; 2 reports a refused connect (with the service
// name). Their texts, and the trace texts, are strings 7100 + number of the
// virtual machine's string table (libkvvm.so, when it is in the process; the
// driver never loads it, and without it the texts are absent); the name of a
// socket error code w (such as WSAECONNREFUSED) is string 7100 + w.
//
// Traces (strings 17085..17097) are written with these arguments:
//   WSD01 new connection            (none)
//   WSD02 destroyed with socket open %u socket
//   WSD04 connection reference count %s "AddRef" or "Release", %d count (class 32)
//   WSD05 connected                 %s computer, %s service
//   WSD06 disconnect received       (none)
//   WSD07 header received           %X protocol word, %u body length
//   WSD08 send result               %u body length, %d result
//   WSD09 disconnect sent           %d result
//   WSD10 header send failed        %d socket error code
//   WSD11 listener reference count  %s "AddRef" or "Release", %d count (class 32)
//   WSD12 unexpected close          %d socket error code
//   WSD13 unknown error number      %d error number
// (WSD03, a window still open, has no use here.) All but WSD04 and WSD11 use
// trace class 64.
#include <cstdint>

#include "base/export.h"
#include "base/winsock/dkv.h"

// A new connection with one reference; null when context is null (reported on
// standard error) or memory runs out. It holds a reference to the context and
// to the context's trace object.
KVSHARED_EXTERN_C DKV_Connection* GetConnection_Winsock(DKV_TransportContext* context);
// A new listener with one reference, or null.
KVSHARED_EXTERN_C DKV_Listener* GetListener_Winsock(DKV_TransportContext* context);

namespace kvshared::winsock {

// Error numbers.
inline constexpr std::uint16_t kErrRefused = 2;
inline constexpr std::uint16_t kErrHostNotFound = 9951;
inline constexpr std::uint16_t kErrServiceNotFound = 9952;
inline constexpr std::uint16_t kErrStartup = 9953;
inline constexpr std::uint16_t kErrIoctl = 9954;
inline constexpr std::uint16_t kErrBind = 9955;
inline constexpr std::uint16_t kErrListen = 9956;
inline constexpr std::uint16_t kErrAccept = 9957;
inline constexpr std::uint16_t kErrSend = 9958;
inline constexpr std::uint16_t kErrRecv = 9959;
inline constexpr std::uint16_t kErrSetsockopt = 9960;
inline constexpr std::uint16_t kErrConnect = 9961;
inline constexpr std::uint16_t kErrInternal = 9962;
inline constexpr std::uint16_t kErrRecvTimeout = 9963;
inline constexpr std::uint16_t kErrNoHandler = 9964;
inline constexpr std::uint16_t kErrOutOfMemory = 9968;
inline constexpr std::uint16_t kErrAlreadyConnected = 9969;
inline constexpr std::uint16_t kErrNotConnected = 9970;
inline constexpr std::uint16_t kErrNoParameters = 9971;
inline constexpr std::uint16_t kErrNoContext = 9972;
inline constexpr std::uint16_t kErrSocket = 9967;

inline constexpr std::uint32_t kTextBase = 7100;

}  // namespace kvshared::winsock

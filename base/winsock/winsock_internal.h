#pragma once
// Inside the Winsock transport: settings, framing, texts, and the hooks the
// tests use.
#include <cstdint>
#include <string>
#include <vector>

#include "base/winsock/winsock.h"
#include "platform/kernel/kernel.h"
#include "platform/net/net.h"

namespace kvshared::winsock {

// ---- Settings ------------------------------------------------------------------

struct Settings {
  std::int32_t buf_size = 4096;
  std::int32_t max_retry = 1;
  bool no_delay = true;
  std::int32_t packet_size = 4096;
  std::int32_t time_out = 20;
  std::int32_t net_buf_size = 4096;
  std::int32_t max_listening_threads = 4;
  bool thread_pooling = false;
  std::uint32_t max_message_size = 64u << 20;
  std::u16string listen_address = u"127.0.0.1";
  // "AllowedPeers": restrict_peers when it names anything (even names that
  // resolve to nothing, which then admit no one).
  bool restrict_peers = false;
  std::u16string allowed_peers;
};

// The settings of a connection (listener false) or a listener, read through
// the context (null: the defaults).
Settings read_settings(DKV_TransportContext* context, bool listener);

// ---- Framing -----------------------------------------------------------------------

inline constexpr std::uint32_t kProtocol = 0x6000;
inline constexpr std::uint32_t kCodeData = 0;
inline constexpr std::uint32_t kCodeDisconnect = 255;
inline constexpr std::size_t kHeaderSize = 16;

struct FrameHeader {
  std::uint32_t protocol = 0;
  std::uint32_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t reserved = 0;
};
void encode_header(std::uint8_t out[kHeaderSize], std::uint32_t length, std::uint32_t code);
FrameHeader decode_header(const std::uint8_t in[kHeaderSize]);

// ---- Driver state, texts, reports ----------------------------------------------------

// Hands the driver a string table and starts the socket layer (tests); the
// table stays until cleanup, which also stops the socket layer.
bool initialize(kvp::HMODULE strings);
void cleanup();

// The library whose string table holds the driver's texts.
inline constexpr char16_t kVirtualMachine[] = u"kvvm.dll";

// Held by every connection and listener while it lives: the first one
// initialises the driver with the virtual machine's string table (when that
// library is in the process; it is never loaded for this), the last one gone
// cleans the driver up.
class DriverUse {
 public:
  DriverUse();
  ~DriverUse();
  DriverUse(const DriverUse&) = delete;
  DriverUse& operator=(const DriverUse&) = delete;
};
// Connections and listeners alive (tests).
std::uint32_t driver_users();

// String 7100 + number of the driver's table; found reports whether it exists.
std::u16string driver_text(std::uint32_t number, bool* found = nullptr);
// The name of a socket error code (its string), or the code in decimal.
std::u16string wsa_error_name(int code);

// Trace numbers 1..13 (WSD01..WSD13).
void trace(DKV_Trace* trace, std::int32_t traceClass, int wsd, ...);
inline constexpr std::int32_t kTraceRefs = 32;
inline constexpr std::int32_t kTraceProtocol = 64;

// Reports an error to the context (when there is one) and returns its number.
// An error without a text in the table is traced as WSD13.
std::uint16_t report(DKV_TransportContext* context, DKV_Trace* tr, std::uint16_t error, const char16_t* text,
                     std::int32_t number, std::int32_t location);

// Copies string 7100 + code into buffer; 1, or 0 when it does not exist.
std::int32_t error_text(std::int32_t code, char16_t* buffer, std::int32_t size);

// Where errors are reported from (the location number of a report).
enum Location : std::int32_t {
  kAtConnect = 1,
  kAtResolveHost,
  kAtResolveService,
  kAtSocket,
  kAtSocketOptions,
  kAtReceiveStart,
  kAtReceiveHeader,
  kAtReceiveBody,
  kAtReceiveEnd,
  kAtSend,
  kAtDisconnect,
  kAtListen,
  kAtBind,
  kAtAccept,
  kAtPeerRefused,
  kAtHandlerRefused,
  kAtPool,
  kAtThread,
};

// Resolution of connection parameters: a name beginning with a letter is a
// host (service) name, anything else a dotted address (decimal port).
// 0, kErrHostNotFound or kErrServiceNotFound.
std::uint16_t resolve_host(const std::u16string& name, std::uint32_t* address);
std::uint16_t resolve_service(const std::u16string& name, std::uint16_t* port);

// The addresses of an "AllowedPeers" value; names that resolve to nothing
// add nothing.
std::vector<std::uint32_t> parse_peers(const std::u16string& text);

// Socket options; 0 or the socket error code. The buffer sizes are set
// before the connection exists (on the connecting socket before connect, on
// the listening socket, whose accepted sockets inherit them): buffers made
// small on an open connection make it stall.
int set_buffer_sizes(kvp::net::SOCKET s, const Settings& settings);
int set_no_delay(kvp::net::SOCKET s, const Settings& settings);

// ---- Hooks for tests ---------------------------------------------------------------

// The socket of a connection (INVALID_SOCKET when not connected).
kvp::net::SOCKET connection_socket(DKV_Connection* connection);
// The address a listener is bound to (port 0 before Listen).
kvp::net::SockAddrIn listener_address(DKV_Listener* listener);
// Connections that a listener's worker pool holds now (waiting, watched or
// being received on).
std::uint32_t pooled_connections(DKV_Listener* listener);
// Connect attempts made by the driver so far.
std::uint32_t connect_attempts();
// Holds every receiving thread for ms milliseconds after its connection has
// closed and before the thread lets go of it (0: no delay).
void set_receiver_end_delay(std::uint32_t ms);

}  // namespace kvshared::winsock

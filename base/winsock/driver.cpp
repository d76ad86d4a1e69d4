// The driver's state, texts, error reports, settings, names and framing.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/printf/wformat.h"
#include "base/winsock/winsock_internal.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"

namespace kvshared::winsock {
namespace {

namespace net = kvp::net;

// The trace texts, copied out of the string table once, so that tracing takes
// no lock. A table replaced by a later initialisation is kept to the end.
struct TraceTexts {
  // Entry i belongs to trace number i + 1. found separates a number the table lacks from one whose
  // text is empty.
  std::u16string text[13];
  bool found[13] = {};
};

struct Driver {
  std::mutex lock;
  kvp::HMODULE strings = nullptr;
  bool handed = false;   // the table came through initialize, not from the process
  bool started = false;  // the socket layer was started by us
  std::uint32_t users = 0;  // connections and listeners alive
  // Read by trace() without the lock. A published table is never changed or freed, so a thread
  // still formatting from a replaced one is unharmed; all_traces owns them all.
  std::atomic<const TraceTexts*> traces{nullptr};
  std::vector<std::unique_ptr<TraceTexts>> all_traces;
};

Driver& driver() {
  static Driver* d = new Driver;  // connections may outlive static destruction
  return *d;
}

// The caller holds the driver's lock, which guards strings and all_traces.
void load_traces(Driver& d) {
  auto t = std::make_unique<TraceTexts>();
  for (int i = 0; i < 13; ++i) {
    bool found = false;
    // Trace texts sit at 9985 to 9997 above the base: i = 0 reads 9985 for trace 1, and i = 12
    // reads 9997 for trace 13.
    std::u16string_view v = kvp::res::find_string(d.strings, kTextBase + 9985 + i, &found);
    t->text[i] = std::u16string(v);
    t->found[i] = found;
  }
  // Published only once filled, and before the move below empties t.
  d.traces.store(t.get());
  d.all_traces.push_back(std::move(t));
}

// Lenient: it reads blanks, one sign and then digits, and ignores whatever follows. "12abc" gives
// 12, and a text without digits gives 0.
std::int64_t parse_integer(const char16_t* s) {
  while (*s == u' ' || *s == u'\t') ++s;
  bool negative = false;
  if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
  std::int64_t v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    // Digits after the value reaches 2^40 are dropped, which keeps v from overflowing however long
    // the text is. The result is then still far outside 32 bits, so the callers' limits apply as
    // they would to the true value.
    if (v < (std::int64_t{1} << 40)) v = v * 10 + (*s - u'0');
  }
  return negative ? -v : v;
}

// Strict where parse_integer is lenient: the whole text must be one number, with blanks allowed
// around it and no minus. " +100 " passes; "-1" and "10k" do not.
bool is_number(const char16_t* s) {
  while (*s == u' ' || *s == u'\t') ++s;
  if (*s == u'+') ++s;
  if (*s < u'0' || *s > u'9') return false;
  while (*s >= u'0' && *s <= u'9') ++s;
  while (*s == u' ' || *s == u'\t') ++s;
  return *s == 0;
}

std::int32_t bounded(DKV_TransportContext* context, const char16_t* name, std::int32_t value, std::int32_t low,
                     std::int32_t high) {
  const char16_t* text = context ? context->GetSetting(name) : nullptr;
  // The default is returned as it is, not checked against the limits. A setting that is present
  // but not numeric parses as 0 and is then limited: BufSize "abc" gives 256, and "9000" gives
  // 4096.
  if (!text) return value;
  std::int64_t v = parse_integer(text);
  if (v < low) return low;
  if (v > high) return high;
  return static_cast<std::int32_t>(v);
}

bool begins_with_letter(const std::u16string& s) {
  if (s.empty()) return false;
  char16_t c = s[0];
  // Units from 0x80 up count as letters, so a name starting with a non-ASCII character is looked
  // up by name instead of being parsed as a number.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------

Settings read_settings(DKV_TransportContext* context, bool listener) {
  Settings s;
  s.buf_size = bounded(context, u"BufSize", 4096, 256, 4096);
  s.max_retry = bounded(context, u"MaxRetry", listener ? 10 : 1, 1, 100);
  // The full 32-bit range is allowed because only the sign matters: zero and negative values turn
  // the option off, and an absent setting leaves it on.
  s.no_delay = bounded(context, u"NoDelay", 1, INT32_MIN, INT32_MAX) > 0;
  s.packet_size = bounded(context, u"PacketSize", 4096, 256, 8192);
  s.time_out = bounded(context, u"TimeOut", 20, 1, 1000);
  s.net_buf_size = bounded(context, u"NetBufSize", 4096, 256, 8192);
  s.max_listening_threads = bounded(context, u"MaxListeningThreads", 4, 1, 16);
  // Only exactly 1 turns pooling on; 2 does not.
  if (listener) s.thread_pooling = bounded(context, u"ThreadPooling", 0, INT32_MIN, INT32_MAX) == 1;
  if (context) {
    // A text that is not wholly a number leaves the default in place. Since is_number admits no
    // minus, the cast below cannot wrap a negative value.
    if (const char16_t* t = context->GetSetting(u"MaxMessageSize"); t && is_number(t)) {
      std::int64_t v = parse_integer(t);
      // Values beyond 32 bits are capped instead of truncated: "5000000000" becomes 0xFFFFFFFF,
      // where a plain cast would give 705032704.
      s.max_message_size = v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    }
    if (listener) {
      if (const char16_t* t = context->GetSetting(u"ListenAddress"); t && *t) s.listen_address = t;
      if (const char16_t* t = context->GetSetting(u"AllowedPeers")) {
        s.allowed_peers = t;
        // Decided by the text, not by what it resolves to: a single entry sets restrict_peers even
        // if its host is unknown, while a text of separators alone does not. The separators must
        // stay the same as those in parse_peers.
        for (char16_t c : s.allowed_peers)
          if (c != u',' && c != u';' && c != u' ' && c != u'\t') s.restrict_peers = true;
      }
    }
  }
  return s;
}

// ---- Framing -------------------------------------------------------------------------

namespace {
// Writes the most significant byte first whatever the machine's byte order: 0x00000102 goes out as
// 00 00 01 02.
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

// Fills 16 bytes: the protocol word, the length, the code and a zero word.
void encode_header(std::uint8_t out[kHeaderSize], std::uint32_t length, std::uint32_t code) {
  put32(out, kProtocol);
  put32(out + 4, length);
  put32(out + 8, code);
  put32(out + 12, 0);
}

FrameHeader decode_header(const std::uint8_t in[kHeaderSize]) {
  // Takes the words in the order encode_header writes them and checks none of them; comparing the
  // protocol word and limiting the length is up to the caller.
  return FrameHeader{get32(in), get32(in + 4), get32(in + 8), get32(in + 12)};
}

// ---- Driver state --------------------------------------------------------------------

namespace {

// Starts the socket layer once; the caller holds the driver's lock.
bool start_locked(Driver& d) {
  if (d.started) return true;
  net::WsaData data;
  // Asks for Winsock version 1.1. After a failure started stays false, so the next caller tries
  // again.
  if (net::startup(0x0101, &data) != 0) {
    std::fputs("WSAStartup failed!\n", stderr);
    return false;
  }
  d.started = true;
  return true;
}

}  // namespace

bool initialize(kvp::HMODULE strings) {
  Driver& d = driver();
  std::lock_guard<std::mutex> g(d.lock);
  d.strings = strings;
  // Makes the first DriverUse keep this table instead of looking for one, and the last one gone
  // leave the driver running.
  d.handed = true;
  load_traces(d);
  return start_locked(d);
}

void cleanup() {
  Driver& d = driver();
  std::lock_guard<std::mutex> g(d.lock);
  d.handed = false;
  // The published trace texts stay in place, because trace() may be reading them without the lock.
  d.strings = nullptr;
  // Each successful startup is matched by one net::cleanup, so a second call does nothing here.
  if (!d.started) return;
  net::cleanup();
  d.started = false;
}

// The first connection or listener of the process initialises the driver with
// the virtual machine's string table when that library is in the process (it
// is looked for, never loaded); the last one gone cleans up. A table handed
// in through initialize stays until cleanup.
DriverUse::DriverUse() {
  Driver& d = driver();
  std::lock_guard<std::mutex> g(d.lock);
  // The count goes up whether or not a table was handed in, so the destructor can always take it
  // down again.
  if (d.users++ == 0 && !d.handed) {
    d.strings = kvp::dl::loaded_module(kVirtualMachine);
    load_traces(d);
  }
  // Tried for every user, not just the first, so a start that failed earlier gets another chance;
  // when already started it returns at once.
  start_locked(d);
}

std::uint32_t driver_users() {
  Driver& d = driver();
  std::lock_guard<std::mutex> g(d.lock);
  return d.users;
}

DriverUse::~DriverUse() {
  Driver& d = driver();
  std::lock_guard<std::mutex> g(d.lock);
  // The count must drop before handed is looked at, or it would no longer match the users alive.
  if (--d.users != 0 || d.handed) return;
  d.strings = nullptr;
  if (d.started) {
    net::cleanup();
    d.started = false;
  }
}

// ---- Texts and reports -----------------------------------------------------------------

std::u16string driver_text(std::uint32_t number, bool* found) {
  Driver& d = driver();
  kvp::HMODULE m;
  {
    // The lock covers only the copy of the handle; the lookup and the copy of the text run without
    // it.
    std::lock_guard<std::mutex> g(d.lock);
    m = d.strings;
  }
  bool f = false;
  std::u16string_view v = kvp::res::find_string(m, kTextBase + number, &f);
  if (found) *found = f;
  return std::u16string(v);
}

std::u16string wsa_error_name(int code) {
  bool found = false;
  // Codes of zero or below are not looked up, since the conversion to unsigned would turn -1 into
  // a huge text number. They come out as decimal text, as does a code with no name in the table.
  std::u16string name = code > 0 ? driver_text(static_cast<std::uint32_t>(code), &found) : std::u16string();
  if (found && !name.empty()) return name;
  std::u16string out;
  kvshared::format::format(out, u"%d", code);
  return out;
}

void trace(DKV_Trace* tr, std::int32_t traceClass, int wsd, ...) {
  if (!tr || wsd < 1 || wsd > 13) return;
  // Loaded once, so that the check and the format below use the same table even if initialize
  // publishes another in between.
  const TraceTexts* t = driver().traces.load();
  if (!t || !t->found[wsd - 1]) return;
  va_list args;
  va_start(args, wsd);
  tr->WriteV(traceClass, t->text[wsd - 1].c_str(), args);
  va_end(args);
}

std::uint16_t report(DKV_TransportContext* context, DKV_Trace* tr, std::uint16_t error, const char16_t* text,
                     std::int32_t number, std::int32_t location) {
  bool found = false;
  // Only whether the text exists matters here. An error the table lacks is traced by number as
  // trace 13, and it still goes to the context like any other.
  driver_text(error, &found);
  if (!found) trace(tr, kTraceProtocol, 13, static_cast<std::int32_t>(error));
  if (context) context->ReportError(error, text, number, location);
  // Hands the error back so that a caller can report and return it in one statement.
  return error;
}

std::int32_t error_text(std::int32_t code, char16_t* buffer, std::int32_t size) {
  if (code < 0) return 0;
  bool found = false;
  std::u16string t = driver_text(static_cast<std::uint32_t>(code), &found);
  if (!found) return 0;
  if (buffer && size > 0) {
    // Leaves room for the terminator: with size 5, a text of 12 units is cut to 4. The result is 1
    // even when cut, and also with no buffer, which makes the call a plain test of whether the
    // text exists.
    std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(size - 1));
    t.copy(buffer, n);
    buffer[n] = 0;
  }
  return 1;
}

// ---- Names ---------------------------------------------------------------------------------

std::uint16_t resolve_host(const std::u16string& name, std::uint32_t* address) {
  const std::string n = kvp::text::to_utf8(name);
  // The first character alone decides between lookup and dotted address, so a host name that
  // begins with a digit is never looked up.
  if (begins_with_letter(name)) {
    std::vector<std::uint32_t> list;
    if (net::get_host_by_name(n, &list) != 0 || list.empty()) return kErrHostNotFound;
    *address = list[0];
    return 0;
  }
  std::uint32_t a = net::inet_addr(n);
  // INADDR_NONE is both the failure value and the all-ones broadcast address, so only that exact
  // spelling is let through.
  if (a == net::INADDR_NONE && n != "255.255.255.255") return kErrHostNotFound;
  *address = a;
  return 0;
}

// On success port is in network byte order in the decimal case, so 80 is stored as the bytes 00
// 50; on failure it is left untouched.
std::uint16_t resolve_service(const std::u16string& name, std::uint16_t* port) {
  if (begins_with_letter(name)) {
    std::uint16_t p = 0;
    if (net::get_service_by_name(kvp::text::to_utf8(name), "tcp", &p) != 0) return kErrServiceNotFound;
    *port = p;
    return 0;
  }
  // A decimal port number, nothing else.
  if (name.empty() || name.size() > 5) return kErrServiceNotFound;
  // The limit of five characters keeps v at 99999 or less, so it cannot overflow. "00080" gives
  // 80, "000080" is refused for its length and "65536" by the range check below.
  std::uint32_t v = 0;
  for (char16_t c : name) {
    if (c < u'0' || c > u'9') return kErrServiceNotFound;
    v = v * 10 + (c - u'0');
  }
  if (v > 65535) return kErrServiceNotFound;
  *port = net::hton16(static_cast<std::uint16_t>(v));
  return 0;
}

// Entries that cannot be resolved are skipped without a report, so the result may be empty
// although the text named peers.
std::vector<std::uint32_t> parse_peers(const std::u16string& text) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == u',' || text[i] == u';' || text[i] == u' ' || text[i] == u'\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && !(text[j] == u',' || text[j] == u';' || text[j] == u' ' || text[j] == u'\t')) ++j;
    // Nothing lies between i and j when the text ends in separators. For "a; b" the passes take
    // [0, 1) and then [3, 4).
    if (j > i) {
      std::u16string item = text.substr(i, j - i);
      if (begins_with_letter(item)) {
        std::vector<std::uint32_t> list;
        // Every address of a host is added, unlike resolve_host, which takes the first, so the
        // peer matches whichever of them it connects from.
        if (net::get_host_by_name(kvp::text::to_utf8(item), &list) == 0) out.insert(out.end(), list.begin(), list.end());
      } else {
        std::uint32_t a = net::inet_addr(kvp::text::to_utf8(item));
        if (a != net::INADDR_NONE) out.push_back(a);
      }
    }
    i = j;
  }
  return out;
}

int set_buffer_sizes(net::SOCKET s, const Settings& settings) {
  std::int32_t size = settings.buf_size;
  // The error is read straight after the failing call, before another socket call can replace it.
  // If this one fails, the send buffer is left as it was.
  if (net::set_sockopt(s, net::SOL_SOCKET, net::SO_RCVBUF, &size, 4) != 0) return net::last_error();
  if (net::set_sockopt(s, net::SOL_SOCKET, net::SO_SNDBUF, &size, 4) != 0) return net::last_error();
  return 0;
}

int set_no_delay(net::SOCKET s, const Settings& settings) {
  // The option is passed as a 4-byte integer, so the flag is widened first; it is set explicitly
  // in both directions instead of relying on the system's default.
  std::int32_t on = settings.no_delay ? 1 : 0;
  if (net::set_sockopt(s, net::IPPROTO_TCP, net::TCP_NODELAY, &on, 4) != 0) return net::last_error();
  return 0;
}

}  // namespace kvshared::winsock

#include "platform/orb/orb.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/net/net.h"

namespace kvp::orb {

// ---- Memory ------------------------------------------------------------------------

namespace {

struct BlockHeader {
  std::size_t size;
  MemoryTag tag;
  std::uint64_t magic;
};
constexpr std::uint64_t kBlockMagic = 0x5A455048424C4B31ull;  // what memory_free checks

BlockHeader* header_of(const void* block) {
  if (block == nullptr) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
  return h->magic == kBlockMagic ? h : nullptr;
}

}  // namespace

void* memory_alloc(const MemoryTag* tag, std::size_t count, std::int32_t) {
  auto* raw = static_cast<char*>(std::calloc(1, sizeof(BlockHeader) + count + 1));
  if (raw == nullptr) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(raw);
  h->size = count;
  if (tag != nullptr) h->tag = *tag;
  h->magic = kBlockMagic;
  return raw + sizeof(BlockHeader);
}

void memory_free(void* block, std::int32_t) {
  BlockHeader* h = header_of(block);
  if (h == nullptr) return;
  h->magic = 0;
  std::free(h);
}

std::size_t memory_size(const void* block) {
  const BlockHeader* h = header_of(block);
  return h != nullptr ? h->size : 0;
}

char* string_alloc(std::size_t length) {
  static const MemoryTag tag{0, "char", "orb.h", 0};
  return static_cast<char*>(memory_alloc(&tag, length + 1, 0));
}

char* string_dup(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  char* copy = string_alloc(n);
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// ---- System exceptions -----------------------------------------------------------------

namespace {

constexpr const char* kExceptionNames[] = {
    "USER_EXCEPTION",    "BAD_CONTEXT",         "BAD_INV_ORDER",         "BAD_PARAM",      "BAD_OPERATION",
    "BAD_TYPECODE",      "COMM_FAILURE",        "DATA_CONVERSION",       "FREE_MEM",       "IMP_LIMIT",
    "INTERNAL",          "INTF_REPOS",          "INV_FLAG",              "INV_IDENT",      "INV_OBJREF",
    "INVALID_TRANSACTION", "INITIALIZE",        "MARSHAL",               "NO_IMPLEMENT",   "NO_MEMORY",
    "NO_RESOURCES",      "NO_RESPONSE",         "NO_PERMISSION",         "OBJ_ADAPTER",    "OBJECT_NOT_EXIST",
    "PERSIST_STORE",     "TRANSACTION_REQUIRED", "TRANSACTION_ROLLEDBACK", "TRANSIENT",     "UNKNOWN"};

std::string system_exception_id(std::int32_t code) {
  const char* name = system_exception_name(code);
  return std::string("IDL:omg.org/CORBA/") + (name != nullptr ? name : "UNKNOWN") + ":1.0";
}

}  // namespace

const char* system_exception_name(std::int32_t code) {
  return code >= 1 && code <= 30 ? kExceptionNames[code - 1] : nullptr;
}

std::int32_t system_exception_code(const char* id) {
  if (id == nullptr) return UNKNOWN;
  std::string_view name = id;
  constexpr std::string_view prefix = "IDL:omg.org/CORBA/";
  if (name.starts_with(prefix)) {
    name.remove_prefix(prefix.size());
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
  }
  for (std::int32_t code = 2; code <= 30; ++code)
    if (name == kExceptionNames[code - 1]) return code;
  return UNKNOWN;
}

// ---- CDR -------------------------------------------------------------------------------

namespace {

// Common data representation: primitives aligned to their size relative to
// base, in the buffer's byte order (written big-endian).
class Cdr {
 public:
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
  std::size_t base = 0;
  bool little = false;

  void align(std::size_t n) { data.resize(data.size() + (n - (data.size() - base) % n) % n, 0); }
  void put(std::uint64_t v, std::size_t n) {
    align(n);
    const std::size_t at = data.size();
    data.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  }
  void putOctets(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void putString(const char* text, std::size_t n) {
    put(static_cast<std::uint32_t>(n + 1), 4);
    putOctets(text, n);
    data.push_back(0);
  }
  void putString(const std::string& s) { putString(s.data(), s.size()); }
  void putSequence(const std::string& bytes) {
    put(static_cast<std::uint32_t>(bytes.size()), 4);
    putOctets(bytes.data(), bytes.size());
  }

  bool skipTo(std::size_t n) {
    while ((pos - base) % n != 0) {
      if (pos >= data.size()) return false;
      ++pos;
    }
    return true;
  }
  bool get(std::uint64_t* v, std::size_t n) {
    if (!skipTo(n) || data.size() - pos < n) return false;
    std::uint64_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t b = data[pos + i];
      r |= little ? b << (8 * i) : b << (8 * (n - 1 - i));
    }
    pos += n;
    *v = r;
    return true;
  }
  bool get32(std::uint32_t* v) {
    std::uint64_t r = 0;
    if (!get(&r, 4)) return false;
    *v = static_cast<std::uint32_t>(r);
    return true;
  }
  bool getOctet(std::uint8_t* v) {
    if (pos >= data.size()) return false;
    *v = data[pos++];
    return true;
  }
  bool getBytes(std::string* out, std::uint32_t n) {
    if (data.size() - pos < n) return false;
    out->assign(reinterpret_cast<const char*>(data.data() + pos), n);
    pos += n;
    return true;
  }
  bool getSequence(std::string* out) {
    std::uint32_t n = 0;
    return get32(&n) && getBytes(out, n);
  }
  // A CDR string: its length counts the terminator.
  bool getString(std::string* out) {
    std::uint32_t n = 0;
    if (!get32(&n) || n == 0 || !getBytes(out, n)) return false;
    if ((*out)[n - 1] != '\0') return false;
    out->resize(n - 1);
    return true;
  }
};

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Object references ------------------------------------------------------------------

// A tagged component of a profile, its data opaque.
struct Component {
  std::uint32_t tag = 0;
  std::string data;
};
// One IIOP profile: where the object is, the IIOP minor version the profile
// was written in (the highest GIOP version a client speaks to it, 1.2 at
// most), and from IIOP 1.1 on its tagged components.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
  std::string key;
  std::uint8_t minor = 0;
  std::vector<Component> components;
};

class ObjectRef {
 public:
  std::string typeId;
  std::vector<Endpoint> endpoints;
  // The encapsulation a stringified reference was read from, whole (other
  // profiles, IIOP versions and components included), and the repository
  // id it carries: the reference is written back as it came while its id
  // is that one.
  std::vector<std::uint8_t> read;
  std::string readTypeId;
};

class Orb {
 public:
  std::vector<std::string> arguments;
};

Orb* orb_init(std::int32_t* ex, std::int32_t count, const char* const* arguments) {
  if (ex != nullptr) *ex = 0;
  auto* orb = new (std::nothrow) Orb;
  if (orb == nullptr) {
    if (ex != nullptr) *ex = 20;  // NO_MEMORY
    return nullptr;
  }
  for (std::int32_t i = 0; i < count && arguments != nullptr; ++i)
    if (arguments[i] != nullptr) orb->arguments.emplace_back(arguments[i]);
  return orb;
}

void orb_release(Orb* orb) { delete orb; }

Orb* default_orb() {
  static Orb orb;
  return &orb;
}

namespace {

bool parse_iiop(std::string_view text, Endpoint* out) {
  // iiop://host:port[/key]; "iiop:1.0//" is accepted as well.
  if (text.starts_with("iiop:1.0//")) text.remove_prefix(10);
  else if (text.starts_with("iiop://")) text.remove_prefix(7);
  else return false;
  const auto slash = text.find('/');
  std::string_view address = text.substr(0, slash);
  out->key = slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1));
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  out->host = std::string(address.substr(0, colon));
  std::uint32_t port = 0;
  const std::string_view digits = address.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port > 0xFFFF) return false;
  out->port = static_cast<std::uint16_t>(port);
  return true;
}

constexpr std::uint32_t kTagCodeSets = 1;
// The code sets of texts: UTF-8 for characters, UTF-16 for wide characters.
constexpr std::uint32_t kCodeSetUtf8 = 0x05010001;
constexpr std::uint32_t kCodeSetUtf16 = 0x00010109;
constexpr std::uint32_t kCodeSetsContext = 1;

// An IOR's body: the repository id, then the tagged profiles (only IIOP 1.x
// profiles are understood; the others are passed over).
bool get_ior(Cdr* cdr, ObjectRef* out) {
  std::uint32_t profiles = 0;
  if (!cdr->getString(&out->typeId) || !cdr->get32(&profiles) || profiles > cdr->data.size()) return false;
  for (std::uint32_t i = 0; i < profiles; ++i) {
    std::uint32_t tag = 0;
    std::string body;
    if (!cdr->get32(&tag) || !cdr->getSequence(&body)) return false;
    if (tag != 0) continue;
    Cdr p;
    p.data.assign(body.begin(), body.end());
    std::uint8_t porder = 0, major = 0;
    std::uint64_t port = 0;
    Endpoint e;
    if (!p.getOctet(&porder)) return false;
    p.little = porder != 0;
    if (!p.getOctet(&major) || !p.getOctet(&e.minor)) return false;
    if (major != 1) continue;
    if (!p.getString(&e.host) || !p.get(&port, 2) || !p.getSequence(&e.key)) return false;
    e.port = static_cast<std::uint16_t>(port);
    if (e.minor >= 1) {
      std::uint32_t count = 0;
      if (!p.get32(&count) || count > p.data.size()) return false;
      for (std::uint32_t c = 0; c < count; ++c) {
        Component component;
        if (!p.get32(&component.tag) || !p.getSequence(&component.data)) return false;
        e.components.push_back(std::move(component));
      }
    }
    out->endpoints.push_back(std::move(e));
  }
  return true;
}

// Whether the profile's code-set component offers UTF-8 for characters,
// as the native code set or a conversion one.
bool offers_utf8(const Endpoint& e) {
  for (const Component& c : e.components) {
    if (c.tag != kTagCodeSets) continue;
    Cdr d;
    d.data.assign(c.data.begin(), c.data.end());
    std::uint8_t order = 0;
    std::uint32_t native = 0, count = 0;
    if (!d.getOctet(&order)) return false;
    d.little = order != 0;
    if (!d.get32(&native) || !d.get32(&count) || count > d.data.size()) return false;
    if (native == kCodeSetUtf8) return true;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t conversion = 0;
      if (!d.get32(&conversion)) return false;
      if (conversion == kCodeSetUtf8) return true;
    }
  }
  return false;
}

// The code-set component of this library's own profiles: texts in UTF-8,
// wide texts in UTF-16, no conversions.
Component code_sets_component() {
  Cdr d;
  d.data.push_back(0);
  d.put(kCodeSetUtf8, 4);
  d.put(0, 4);
  d.put(kCodeSetUtf16, 4);
  d.put(0, 4);
  return {kTagCodeSets, std::string(d.data.begin(), d.data.end())};
}

// The same written: an IIOP profile for each endpoint (none for nil), in
// the endpoint's version, with its components from 1.1 on.
void put_ior(Cdr* cdr, const ObjectRef* reference) {
  cdr->putString(reference != nullptr ? reference->typeId : std::string());
  const std::size_t count = reference != nullptr ? reference->endpoints.size() : 0;
  cdr->put(count, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const Endpoint& e = reference->endpoints[i];
    Cdr p;
    p.data.push_back(0);
    p.data.push_back(1);
    p.data.push_back(e.minor);
    p.putString(e.host);
    p.put(e.port, 2);
    p.putSequence(e.key);
    if (e.minor >= 1) {
      p.put(e.components.size(), 4);
      for (const Component& c : e.components) {
        p.put(c.tag, 4);
        p.putSequence(c.data);
      }
    }
    cdr->put(0, 4);
    cdr->put(p.data.size(), 4);
    cdr->putOctets(p.data.data(), p.data.size());
  }
}

bool parse_ior(std::string_view text, ObjectRef* out) {
  text.remove_prefix(4);
  if (text.size() % 2 != 0 || text.empty()) return false;
  Cdr cdr;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    cdr.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  // An encapsulation: its byte order, then the body aligned from its start.
  std::uint8_t order = 0;
  if (!cdr.getOctet(&order)) return false;
  cdr.little = order != 0;
  if (!get_ior(&cdr, out) || out->endpoints.empty()) return false;
  out->read = cdr.data;
  out->readTypeId = out->typeId;
  return true;
}

}  // namespace

ObjectRef* string_to_object(std::int32_t* ex, Orb*, const char* text) {
  if (ex != nullptr) *ex = 0;
  auto ref = std::make_unique<ObjectRef>();
  std::string_view t = text != nullptr ? text : "";
  bool ok = false;
  if (t == "SSLServiceProvider") {
    // The provider lives in this process: a reference of its id, with no endpoint.
    ref->typeId = SSL_PROVIDER_ID;
    ok = true;
  } else if (t.size() > 4 && (t.substr(0, 4) == "IOR:" || t.substr(0, 4) == "ior:")) {
    ok = parse_ior(t, ref.get());
  } else {
    ok = !t.empty();
    while (ok && !t.empty()) {
      const auto semi = t.find(';');
      Endpoint e;
      ok = parse_iiop(t.substr(0, semi), &e);
      if (ok) ref->endpoints.push_back(std::move(e));
      t = semi == std::string_view::npos ? std::string_view() : t.substr(semi + 1);
    }
  }
  if (!ok) {
    if (ex != nullptr) *ex = INV_OBJREF;
    return nullptr;
  }
  return ref.release();
}

char* object_to_string(std::int32_t* ex, Orb*, const ObjectRef* reference) {
  if (ex != nullptr) *ex = 0;
  // The process's own SSL service provider has no endpoint to write: its
  // text is its name, which reads back as it.
  if (reference != nullptr && reference->typeId == SSL_PROVIDER_ID && reference->endpoints.empty())
    return string_dup("SSLServiceProvider");
  if (reference != nullptr && !reference->read.empty() && reference->typeId == reference->readTypeId)
    return string_dup(("IOR:" + hex(reference->read)).c_str());
  Cdr cdr;
  cdr.data.push_back(0);
  put_ior(&cdr, reference);
  return string_dup(("IOR:" + hex(cdr.data)).c_str());
}

ObjectRef* make_object_ref(const char* repository_id, const char* host, std::uint16_t port, const void* key,
                           std::size_t key_length) {
  auto* ref = new (std::nothrow) ObjectRef;
  if (ref == nullptr) return nullptr;
  ref->typeId = repository_id != nullptr ? repository_id : "";
  Endpoint e;
  e.host = host != nullptr ? host : "";
  e.port = port;
  if (key != nullptr) e.key.assign(static_cast<const char*>(key), key_length);
  ref->endpoints.push_back(std::move(e));
  return ref;
}

ObjectRef* object_ref_dup(std::int32_t* ex, const ObjectRef* reference) {
  if (ex != nullptr) *ex = 0;
  return reference != nullptr ? new (std::nothrow) ObjectRef(*reference) : nullptr;
}

void delete_object_ref(ObjectRef* reference) { delete reference; }

const char* object_ref_type_id(const ObjectRef* reference) {
  return reference != nullptr ? reference->typeId.c_str() : "";
}

std::string object_ref_key(const ObjectRef* reference) {
  return reference != nullptr && !reference->endpoints.empty() ? reference->endpoints[0].key : std::string();
}

// ---- Streams -------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kRequest = 0;
constexpr std::uint8_t kReply = 1;
constexpr std::size_t kHeader = 12;
constexpr std::uint32_t kLargestMessage = 64u << 20;
std::atomic<std::uint32_t> g_requestIds{1};

bool send_all(net::SOCKET s, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const int n = net::send(s, data.data() + done, static_cast<int>(data.size() - done), 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_all(net::SOCKET s, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const int got = net::recv(s, p, static_cast<int>(n), 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

constexpr std::uint8_t kCancelRequest = 2;
constexpr std::uint8_t kLocateRequest = 3;
constexpr std::uint8_t kLocateReply = 4;
constexpr std::uint8_t kCloseConnection = 5;
constexpr std::uint8_t kMessageError = 6;
constexpr std::uint8_t kFragment = 7;
constexpr std::uint8_t kHighestMinor = 2;

// A message header: GIOP 1.0 to 1.2, its flags (byte order, and from 1.1 on
// whether fragments follow), type and size.
struct Header {
  std::uint8_t minor = 0;
  bool little = false;
  bool more = false;
  std::uint8_t type = 0;
  std::uint32_t size = 0;
};

bool read_header(net::SOCKET s, std::uint8_t* bytes, Header* h) {
  if (!recv_all(s, bytes, kHeader) || std::memcmp(bytes, "GIOP", 4) != 0 || bytes[4] != 1 ||
      bytes[5] > kHighestMinor)
    return false;
  h->minor = bytes[5];
  h->little = (bytes[6] & 1) != 0;
  h->more = h->minor >= 1 && (bytes[6] & 2) != 0;
  h->type = bytes[7];
  h->size = 0;
  for (int i = 0; i < 4; ++i)
    h->size |= static_cast<std::uint32_t>(bytes[8 + i]) << (h->little ? 8 * i : 8 * (3 - i));
  return h->size <= kLargestMessage;
}

// One GIOP message, its fragments joined: its type, its GIOP minor version
// and the whole message (the first header included), positioned after the
// header.
bool read_message(net::SOCKET s, std::uint8_t* type, Cdr* message, std::uint8_t* minor = nullptr) {
  std::uint8_t bytes[kHeader];
  Header h;
  if (!read_header(s, bytes, &h)) return false;
  message->data.assign(bytes, bytes + kHeader);
  message->data.resize(kHeader + h.size);
  if (!recv_all(s, message->data.data() + kHeader, h.size)) return false;
  // A fragment of GIOP 1.2 starts with its request id, which the joined
  // message already holds.
  const std::size_t skip = h.minor >= 2 ? 4 : 0;
  bool more = h.more;
  while (more) {
    Header f;
    std::uint8_t fbytes[kHeader];
    if (!read_header(s, fbytes, &f) || f.type != kFragment || f.minor != h.minor || f.size < skip ||
        message->data.size() + f.size > kLargestMessage)
      return false;
    std::vector<std::uint8_t> body(f.size);
    if (!recv_all(s, body.data(), f.size)) return false;
    message->data.insert(message->data.end(), body.begin() + static_cast<std::ptrdiff_t>(skip), body.end());
    more = f.more;
  }
  message->little = h.little;
  message->pos = kHeader;
  *type = h.type;
  if (minor != nullptr) *minor = h.minor;
  return true;
}

void begin_message(Cdr* cdr, std::uint8_t type, std::uint8_t minor = 0) {
  cdr->data.assign({'G', 'I', 'O', 'P', 1, minor, 0, type, 0, 0, 0, 0});
}

void finish_message(Cdr* cdr) {
  const auto size = static_cast<std::uint32_t>(cdr->data.size() - kHeader);
  for (int i = 0; i < 4; ++i) cdr->data[8 + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
}

// A list of service contexts, passed over.
bool skip_contexts(Cdr* cdr) {
  std::uint32_t count = 0;
  if (!cdr->get32(&count) || count > cdr->data.size()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0;
    std::string body;
    if (!cdr->get32(&id) || !cdr->getSequence(&body)) return false;
  }
  return true;
}

// From GIOP 1.2 on a request's or reply's body starts 8-aligned (when
// there is one).
void to_body(Cdr* cdr, std::uint8_t minor) {
  if (minor >= 2 && cdr->pos < cdr->data.size()) cdr->skipTo(8);
}

// The port of the process's own server (Server::becomeOwnServer); 0: none.
std::atomic<std::uint16_t> g_ownPort{0};

net::SOCKET connect_to(const Endpoint& e) {
  std::vector<std::uint32_t> addresses;
  std::uint32_t address = 0;
  std::uint16_t port = e.port;
  if (e.port == 0 && e.host == "0") {
    // "iiop://0:0": the process's own server, on loopback.
    port = g_ownPort.load();
    address = net::inet_addr("127.0.0.1");
  } else {
    address = net::inet_addr(e.host);
    if (address == net::INADDR_NONE) {
      if (net::get_host_by_name(e.host, &addresses) != 0 || addresses.empty()) return net::INVALID_SOCKET;
      address = addresses[0];
    }
  }
  if (port == 0) return net::INVALID_SOCKET;
  const net::SOCKET s = net::socket(net::AF_INET, net::SOCK_STREAM, net::IPPROTO_TCP);
  if (s == net::INVALID_SOCKET) return s;
  net::SockAddrIn to;
  to.port = net::hton16(port);
  to.address = address;
  if (net::connect(s, to) != 0) {
    net::close_socket(s);
    return net::INVALID_SOCKET;
  }
  return s;
}

class CdrStream final : public Stream {
 public:
  // A client's request stream, in the GIOP version of the target's first
  // profile (1.2 at most); from 1.1 on it names UTF-8 as the code set of
  // texts when the profile offers it.
  CdrStream(const ObjectRef& target, bool oneWay, const char* operation)
      : target_(target), oneWay_(oneWay), operation_(operation != nullptr ? operation : "") {
    requestId_ = g_requestIds++;
    const Endpoint* first = target.endpoints.empty() ? nullptr : &target.endpoints[0];
    minor_ = first != nullptr ? std::min(first->minor, kHighestMinor) : 0;
    const std::string key = first != nullptr ? first->key : std::string();
    const bool codeSets = minor_ >= 1 && first != nullptr && offers_utf8(*first);
    auto putContexts = [&] {
      out_.put(codeSets ? 1 : 0, 4);
      if (!codeSets) return;
      Cdr chosen;
      chosen.data.push_back(0);
      chosen.put(kCodeSetUtf8, 4);
      chosen.put(kCodeSetUtf16, 4);
      out_.put(kCodeSetsContext, 4);
      out_.putSequence(std::string(chosen.data.begin(), chosen.data.end()));
    };
    begin_message(&out_, kRequest, minor_);
    if (minor_ >= 2) {
      out_.put(requestId_, 4);
      out_.data.push_back(oneWay_ ? 0 : 3);
      out_.data.insert(out_.data.end(), 3, 0);
      out_.put(0, 2);  // addressed by object key
      out_.putSequence(key);
      out_.putString(operation_);
      putContexts();
      padBody_ = true;
    } else {
      putContexts();
      out_.put(requestId_, 4);
      out_.data.push_back(oneWay_ ? 0 : 1);
      if (minor_ == 1) out_.data.insert(out_.data.end(), 3, 0);
      out_.putSequence(key);
      out_.putString(operation_);
      out_.put(0, 4);  // no principal
    }
  }
  // A server's stream over a received request, positioned at the arguments.
  CdrStream(Cdr request, std::string operation, std::uint8_t minor = 0)
      : operation_(std::move(operation)), minor_(minor), in_(std::move(request)) {
    serving_ = true;
  }

  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  std::int32_t endReading() override { return 0; }
  // A reference travels as an IOR (a nil one without id or profiles).
  std::int32_t readObjectRef(ObjectRef** out) override {
    *out = nullptr;
    auto ref = std::make_unique<ObjectRef>();
    if (!get_ior(&in_, ref.get())) return Fail();
    if (ref->typeId.empty() && ref->endpoints.empty()) return 0;
    *out = ref.release();
    return 0;
  }
  std::int32_t writeObjectRef(const ObjectRef* reference) override {
    put_ior(&w(), reference);
    return 0;
  }
  std::int32_t readShort(std::int16_t* out) override { return Get(out, 2); }
  std::int32_t writeShort(std::int16_t v) override { return Put(static_cast<std::uint16_t>(v), 2); }
  std::int32_t readUShort(std::uint16_t* out) override { return Get(out, 2); }
  std::int32_t writeUShort(std::uint16_t v) override { return Put(v, 2); }
  std::int32_t readLong(std::int32_t* out) override { return Get(out, 4); }
  std::int32_t writeLong(std::int32_t v) override { return Put(static_cast<std::uint32_t>(v), 4); }
  std::int32_t readULong(std::uint32_t* out) override { return Get(out, 4); }
  std::int32_t writeULong(std::uint32_t v) override { return Put(v, 4); }
  std::int32_t readLongLong(std::int64_t* out) override { return Get(out, 8); }
  std::int32_t writeLongLong(std::int64_t v) override { return Put(static_cast<std::uint64_t>(v), 8); }
  std::int32_t readFloat(float* out) override {
    std::uint32_t bits = 0;
    if (Get(&bits, 4) != 0) return -1;
    std::memcpy(out, &bits, 4);
    return 0;
  }
  std::int32_t writeFloat(float v) override {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return Put(bits, 4);
  }
  std::int32_t readDouble(double* out) override {
    std::uint64_t bits = 0;
    if (Get(&bits, 8) != 0) return -1;
    std::memcpy(out, &bits, 8);
    return 0;
  }
  std::int32_t writeDouble(double v) override {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    return Put(bits, 8);
  }
  std::int32_t readBoolean(std::int32_t* out) override {
    std::uint8_t b = 0;
    if (!in_.getOctet(&b)) return Fail();
    *out = b != 0 ? 1 : 0;
    return 0;
  }
  std::int32_t writeBoolean(std::int32_t v) override { return writeOctet(v != 0 ? 1 : 0); }
  std::int32_t readOctet(std::uint8_t* out) override { return in_.getOctet(out) ? 0 : Fail(); }
  std::int32_t writeOctet(std::uint8_t v) override {
    w().data.push_back(v);
    return 0;
  }
  std::int32_t readOctets(std::uint8_t** data, std::uint32_t* length) override {
    *data = nullptr;
    *length = 0;
    std::string bytes;
    if (!in_.getSequence(&bytes)) return Fail();
    static const MemoryTag tag{0, "octets", "orb.h", 0};
    *data = static_cast<std::uint8_t*>(memory_alloc(&tag, bytes.size(), 0));
    if (*data == nullptr) return Fail();
    std::memcpy(*data, bytes.data(), bytes.size());
    *length = static_cast<std::uint32_t>(bytes.size());
    return 0;
  }
  std::int32_t writeOctets(const void* data, std::uint32_t length) override {
    w().put(length, 4);
    if (length > 0) w().putOctets(data, length);
    return 0;
  }
  // A character travels as its count of UTF-8 bytes and the bytes.
  std::int32_t readChar(char* buffer8) override {
    std::memset(buffer8, 0, 8);
    std::uint8_t n = 0;
    std::string bytes;
    if (!in_.getOctet(&n) || n > 4 || !in_.getBytes(&bytes, n)) return Fail();
    std::memcpy(buffer8, bytes.data(), n);
    return 0;
  }
  std::int32_t writeChar(const char* utf8) override {
    const std::size_t n = utf8 != nullptr ? std::min<std::size_t>(std::strlen(utf8), 4) : 0;
    w().data.push_back(static_cast<std::uint8_t>(n));
    w().putOctets(utf8, n);
    return 0;
  }
  std::int32_t readString(char** text, std::uint32_t* length) override {
    *text = nullptr;
    *length = 0;
    std::string s;
    if (!in_.getString(&s)) return Fail();
    *text = string_alloc(s.size());
    if (*text == nullptr) return Fail();
    std::memcpy(*text, s.data(), s.size());
    *length = static_cast<std::uint32_t>(s.size());
    return 0;
  }
  std::int32_t writeString(const char* text, std::uint32_t length) override {
    w().putString(text != nullptr ? text : "", text != nullptr ? length : 0);
    return 0;
  }
  std::int32_t announceResultSets(std::int32_t argument) override {
    resultSets_ = argument + 1;
    return 0;
  }
  std::int32_t beginUserException() override {
    userException_ = true;
    reply_.data.clear();
    return 0;
  }

  std::int32_t invoke() override {
    if (serving_ || sent_) return Fail();
    sent_ = true;
    finish_message(&out_);
    for (const Endpoint& e : target_.endpoints) {
      const net::SOCKET s = connect_to(e);
      if (s == net::INVALID_SOCKET) continue;
      const bool ok = send_all(s, out_.data) && (oneWay_ || ReadReply(s));
      net::close_socket(s);
      if (ok) return 0;
      break;
    }
    // The object could not be reached: read as the system exception.
    Synthesize(COMM_FAILURE);
    return 0;
  }

  std::int32_t invokeAsync(std::function<void(Stream*)> done) override {
    if (serving_ || sent_) return Fail();
    // The thread keeps the stream until it has handed the reply over.
    AddRef();
    try {
      std::thread([this, done = std::move(done)] {
        invoke();
        if (done) done(this);
        Release();
      }).detach();
    } catch (const std::system_error&) {
      Release();
      return Stream::invokeAsync(std::move(done));
    }
    return 0;
  }
  void setSequence(std::uint32_t sequence) { sequence_ = sequence; }
  // A buffer stream's bytes: those written (as a server writes its reply).
  std::vector<std::uint8_t>& written() { return reply_.data; }

  const char* operation() const override { return operation_.c_str(); }

  // Server: the reply message for the request.
  std::vector<std::uint8_t> Reply(std::uint32_t requestId) {
    Cdr r;
    begin_message(&r, kReply, minor_);
    const std::uint32_t status = error_ > 1 ? 2 : userException_ || error_ == 1 ? 1 : 0;
    // GIOP 1.2 puts the service contexts last; either way the header is
    // 24 bytes, so the body needs no padding.
    if (minor_ < 2) r.put(0, 4);
    r.put(requestId, 4);
    r.put(status, 4);
    if (minor_ >= 2) r.put(0, 4);
    if (status == 2) {
      r.putString(system_exception_id(error_));
      r.put(0, 4);
      r.put(1, 4);  // completed: no
    } else {
      // The body was written with the reply's own alignment in mind.
      r.putOctets(reply_.data.data(), reply_.data.size());
    }
    finish_message(&r);
    return std::move(r.data);
  }
 private:
  ~CdrStream() = default;

  // A server writes the reply body, which follows the 24-byte reply
  // header: its alignment is the same as relative to its own start.
  Cdr& w() {
    if (serving_) return reply_;
    if (padBody_) {
      out_.align(8);
      padBody_ = false;
    }
    return out_;
  }
  std::int32_t Put(std::uint64_t v, std::size_t n) {
    w().put(v, n);
    return 0;
  }
  template <typename T>
  std::int32_t Get(T* out, std::size_t n) {
    std::uint64_t v = 0;
    if (!in_.get(&v, n)) return Fail();
    *out = static_cast<T>(v);
    return 0;
  }
  std::int32_t Fail() {
    if (error_ == 0) error_ = MARSHAL;
    return -1;
  }
  bool ReadReply(net::SOCKET s) {
    for (;;) {
      std::uint8_t type = 0;
      Cdr reply;
      std::uint8_t minor = 0;
      if (!read_message(s, &type, &reply, &minor)) return false;
      if (type != kReply || minor != minor_) return false;
      std::uint32_t id = 0, status = 0;
      if (minor_ >= 2) {
        if (!reply.get32(&id) || !reply.get32(&status) || !skip_contexts(&reply)) return false;
        to_body(&reply, minor_);
      } else if (!skip_contexts(&reply) || !reply.get32(&id) || !reply.get32(&status)) {
        return false;
      }
      if (id != requestId_) continue;
      in_ = std::move(reply);
      if (status == 0) {
        error_ = 0;
      } else if (status == 1) {
        error_ = USER_EXCEPTION;
      } else if (status == 2) {
        // The id is read by the caller; peek it for the code.
        const std::size_t at = in_.pos;
        std::string id2;
        error_ = in_.getString(&id2) ? system_exception_code(id2.c_str()) : UNKNOWN;
        in_.pos = at;
      } else {
        // Location forwarding is not followed.
        Synthesize(NO_IMPLEMENT);
      }
      return true;
    }
  }
  void Synthesize(std::int32_t code) {
    Cdr body;
    body.putString(system_exception_id(code));
    body.put(0, 4);
    body.put(2, 4);  // completed: maybe
    in_ = std::move(body);
    error_ = code;
  }

  std::atomic<std::uint32_t> refs_{0};
  ObjectRef target_;
  bool oneWay_ = false;
  std::string operation_;
  std::uint8_t minor_ = 0;  // the GIOP version of the request
  std::uint32_t requestId_ = 0;
  Cdr out_;
  Cdr in_;
  Cdr reply_;
  bool serving_ = false;
  bool padBody_ = false;  // the first argument aligns the body
  bool sent_ = false;
  bool userException_ = false;
  std::int32_t resultSets_ = 0;
};

}  // namespace

Stream* new_stream(std::int32_t* ex, ObjectRef* target, std::int32_t one_way, const char* operation) {
  if (ex != nullptr) *ex = 0;
  if (target == nullptr || target->endpoints.empty()) {
    if (ex != nullptr) *ex = INV_OBJREF;
    return nullptr;
  }
  auto* s = new (std::nothrow) CdrStream(*target, one_way != 0, operation);
  if (s != nullptr) s->AddRef();
  return s;
}

Stream* new_stream_async(std::int32_t* ex, ObjectRef* target, std::int32_t one_way, const char* operation,
                         std::uint32_t sequence) {
  Stream* s = new_stream(ex, target, one_way, operation);
  if (s != nullptr) static_cast<CdrStream*>(s)->setSequence(sequence);
  return s;
}

Stream* new_buffer_stream(const void* data, std::size_t length) {
  Cdr in;
  if (length > 0) in.putOctets(data, length);
  // A serving stream: it reads what it was given and never sends.
  auto* s = new (std::nothrow) CdrStream(std::move(in), std::string());
  if (s != nullptr) s->AddRef();
  return s;
}

std::vector<std::uint8_t> buffer_stream_bytes(const Stream* stream) {
  auto* s = dynamic_cast<const CdrStream*>(stream);
  return s != nullptr ? const_cast<CdrStream*>(s)->written() : std::vector<std::uint8_t>();
}

std::int32_t Stream::invokeAsync(std::function<void(Stream*)> done) {
  const std::int32_t rc = invoke();
  if (done) done(this);
  return rc;
}

std::int32_t object_ref_isa(std::int32_t* ex, ObjectRef* reference, const char* repository_id) {
  if (ex != nullptr) *ex = 0;
  if (reference == nullptr || repository_id == nullptr) return 0;
  if (reference->typeId == repository_id) return 1;
  Stream* s = new_stream(ex, reference, 0, "_is_a");
  if (s == nullptr) return 0;
  std::int32_t answer = 0;
  s->writeString(repository_id, static_cast<std::uint32_t>(std::strlen(repository_id)));
  s->invoke();
  if (s->errorCode() != 0 || s->readBoolean(&answer) != 0) {
    if (ex != nullptr) *ex = s->errorCode() != 0 ? s->errorCode() : MARSHAL;
    answer = 0;
  }
  s->Release();
  return answer;
}

ObjectRef* object_ref_narrow(std::int32_t* ex, ObjectRef* reference, const char* repository_id) {
  if (object_ref_isa(ex, reference, repository_id) == 0) return nullptr;
  ObjectRef* narrowed = object_ref_dup(ex, reference);
  if (narrowed != nullptr) narrowed->typeId = repository_id;
  return narrowed;
}

// ---- The SSL service provider ------------------------------------------------------------------

namespace {

struct SslProperties {
  std::mutex lock;
  std::map<std::string, std::vector<std::string>> values;
};
SslProperties& ssl_properties() {
  static auto* p = new SslProperties;
  return *p;
}
bool is_provider(std::int32_t* ex, const ObjectRef* provider) {
  const bool ok = provider != nullptr && provider->typeId == SSL_PROVIDER_ID && provider->endpoints.empty();
  if (ex != nullptr) *ex = ok ? 0 : BAD_PARAM;
  return ok;
}

}  // namespace

void ssl_set_global_property(std::int32_t* ex, const ObjectRef* provider, const char* name, const char* value) {
  if (!is_provider(ex, provider) || name == nullptr) return;
  SslProperties& p = ssl_properties();
  const std::lock_guard<std::mutex> hold(p.lock);
  if (value == nullptr) p.values.erase(name);
  else p.values[name] = {value};
}

std::vector<std::string> ssl_get_global_property(std::int32_t* ex, const ObjectRef* provider, const char* name) {
  if (!is_provider(ex, provider) || name == nullptr) return {};
  SslProperties& p = ssl_properties();
  const std::lock_guard<std::mutex> hold(p.lock);
  const auto it = p.values.find(name);
  return it != p.values.end() ? it->second : std::vector<std::string>{};
}

// ---- Serving -------------------------------------------------------------------------------

struct Server::State {
  Handler handler;
  Types types;
  net::SOCKET listener = net::INVALID_SOCKET;
  std::uint16_t port = 0;
  std::thread acceptor;
  // A connection of a client and the thread that serves it. The thread
  // closes the connection when the client is done; the acceptor joins the
  // threads that have ended before it starts another.
  struct Client {
    std::thread thread;
    net::SOCKET socket = net::INVALID_SOCKET;
    bool done = false;
  };
  std::mutex lock;
  std::vector<std::unique_ptr<Client>> clients;
  std::atomic<bool> stopping{false};

  void Run(Client* client) {
    Serve(client->socket);
    const std::lock_guard<std::mutex> hold(lock);
    net::close_socket(client->socket);
    client->socket = net::INVALID_SOCKET;
    client->done = true;
  }
  // Joins the threads of the clients that are done (the lock held).
  void Reap() {
    for (auto it = clients.begin(); it != clients.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Requests of GIOP 1.0 to 1.2 on one connection, each answered in its own
  // version; locate requests are answered that the object is here.
  void Serve(net::SOCKET s) {
    for (;;) {
      std::uint8_t type = 0, minor = 0;
      Cdr request;
      if (!read_message(s, &type, &request, &minor)) break;
      if (type == kCancelRequest) continue;
      if (type == kLocateRequest) {
        std::uint32_t id = 0;
        if (!request.get32(&id)) break;
        Cdr r;
        begin_message(&r, kLocateReply, minor);
        r.put(id, 4);
        r.put(1, 4);  // the object is here
        finish_message(&r);
        if (!send_all(s, r.data)) break;
        continue;
      }
      if (type != kRequest) {
        if (type != kCloseConnection && type != kMessageError) {
          Cdr r;
          begin_message(&r, kMessageError, minor);
          finish_message(&r);
          send_all(s, r.data);
        }
        break;
      }
      std::uint32_t id = 0;
      std::uint8_t expected = 0;
      std::string key, operation, principal;
      bool ok = true;
      if (minor >= 2) {
        std::uint64_t addressing = 0;
        std::string reserved;
        ok = request.get32(&id) && request.getOctet(&expected) && request.getBytes(&reserved, 3) &&
             request.get(&addressing, 2) && addressing == 0 && request.getSequence(&key) &&
             request.getString(&operation) && skip_contexts(&request);
        expected &= 1;
        to_body(&request, minor);
      } else {
        std::string reserved;
        ok = skip_contexts(&request) && request.get32(&id) && request.getOctet(&expected) &&
             (minor == 0 || request.getBytes(&reserved, 3)) && request.getSequence(&key) &&
             request.getString(&operation) && request.getSequence(&principal);
      }
      if (!ok) break;
      auto* stream = new CdrStream(std::move(request), operation, minor);
      stream->AddRef();
      if (operation == "_is_a") {
        char* text = nullptr;
        std::uint32_t length = 0;
        if (stream->readString(&text, &length) == 0) {
          stream->writeBoolean(types && types(key, text) ? 1 : 0);
          memory_free(text, 1);
        }
      } else if (handler) {
        handler(key, operation, stream);
      }
      const std::vector<std::uint8_t> reply = stream->Reply(id);
      stream->Release();
      if (expected != 0 && !send_all(s, reply)) break;
    }
  }
};

Server::Server(Handler handler, Types types) : state_(new State) {
  state_->handler = std::move(handler);
  state_->types = std::move(types);
}

Server::~Server() {
  stop();
  delete state_;
}

bool Server::start() {
  State& st = *state_;
  st.listener = net::socket(net::AF_INET, net::SOCK_STREAM, net::IPPROTO_TCP);
  if (st.listener == net::INVALID_SOCKET) return false;
  net::SockAddrIn at;
  at.address = net::inet_addr("127.0.0.1");
  net::SockAddrIn bound;
  if (net::bind(st.listener, at) != 0 || net::listen(st.listener, 16) != 0 ||
      net::get_sock_name(st.listener, &bound) != 0) {
    net::close_socket(st.listener);
    st.listener = net::INVALID_SOCKET;
    return false;
  }
  st.port = net::ntoh16(bound.port);
  st.acceptor = std::thread([&st] {
    for (;;) {
      const net::SOCKET c = net::accept(st.listener, nullptr);
      if (c == net::INVALID_SOCKET || st.stopping) {
        if (c != net::INVALID_SOCKET) net::close_socket(c);
        break;
      }
      const std::lock_guard<std::mutex> hold(st.lock);
      st.Reap();
      auto client = std::make_unique<State::Client>();
      client->socket = c;
      State::Client* served = client.get();
      st.clients.push_back(std::move(client));
      served->thread = std::thread([&st, served] { st.Run(served); });
    }
  });
  return true;
}

void Server::stop() {
  State& st = *state_;
  if (st.listener == net::INVALID_SOCKET) return;
  std::uint16_t own = st.port;
  g_ownPort.compare_exchange_strong(own, 0);
  st.stopping = true;
  net::close_socket(st.listener);
  if (st.acceptor.joinable()) st.acceptor.join();
  std::vector<std::unique_ptr<State::Client>> clients;
  {
    // A connection still open ends its thread's wait; the thread closes it.
    const std::lock_guard<std::mutex> hold(st.lock);
    for (const auto& c : st.clients)
      if (c->socket != net::INVALID_SOCKET) net::shutdown(c->socket, net::SD_BOTH);
    clients.swap(st.clients);
  }
  for (const auto& c : clients) c->thread.join();
  st.listener = net::INVALID_SOCKET;
}

std::uint16_t Server::port() const { return state_->port; }

bool Server::becomeOwnServer() {
  if (state_->listener == net::INVALID_SOCKET) return false;
  g_ownPort.store(state_->port);
  return true;
}

ObjectRef* Server::reference(const char* repository_id, const std::string& key) const {
  ObjectRef* ref = make_object_ref(repository_id, "127.0.0.1", state_->port, key.data(), key.size());
  if (ref != nullptr) {
    ref->endpoints[0].minor = kHighestMinor;
    ref->endpoints[0].components.push_back(code_sets_component());
  }
  return ref;
}

std::string Server::location(const std::string& key) const {
  std::string s = "iiop://127.0.0.1:" + std::to_string(state_->port);
  if (!key.empty()) s += "/" + key;
  return s;
}

}  // namespace kvp::orb

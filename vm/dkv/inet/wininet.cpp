// The internet functions of "WININET.DLL" on this system: URLs are
// canonicalised and split, HTTP requests (GET through an opened URL, any
// verb through a connection's request) go out over the platform's sockets
// as HTTP/1.0 with the connection closed by the server, and the body of
// the response is read back in chunks. "http" and "https" URLs are
// fetched; any other scheme fails as unrecognised. An opened URL follows
// the server's redirects (301, 302, 303, 307, 308) up to ten of them, never
// from "https" to "http". An answer is whole only when its stated
// Content-Length arrived and, over TLS without one, when the server ended
// it with its TLS close; any other answer fails with
// ERROR_INTERNET_CONNECTION_ABORTED. An "https" fetch runs
// over TLS with the server's certificate checked against the trusted
// authorities (the file of the setting "InternetCAFile", else the system's
// store) and against the host name of the URL; a server that fails either
// check is refused. Handles are checked against the table of live ones, so
// a stale or foreign handle fails instead of being followed.
#include "vm/dkv/inet/wininet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/net/net.h"
#include "platform/registry/registry.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#define WININET_API extern "C" __attribute__((visibility("default")))

using namespace kvinet;

namespace {

constexpr std::size_t kMaxResponse = 256u << 20;  // a larger answer fails the request
constexpr std::uint32_t kTimeoutMs = 60000;

enum class Kind { Session, Connection, Request };

struct Handle {
  Kind kind;
  std::u16string agent;
  std::u16string host, user, password;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
  bool secure = false;  // a connection over TLS
  std::u16string verb, object, version;
  std::vector<std::u16string> accept;
  Handle* parent = nullptr;
  std::string body;  // the response's body once a request was sent
  std::size_t offset = 0;
};

std::mutex g_lock;
std::unordered_map<Handle*, std::unique_ptr<Handle>> g_handles;

HINTERNET add(std::unique_ptr<Handle> h) {
  Handle* raw = h.get();
  std::lock_guard<std::mutex> g(g_lock);
  g_handles.emplace(raw, std::move(h));
  return raw;
}

Handle* find(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_handles.find(static_cast<Handle*>(h));
  return it != g_handles.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

template <typename T>
T fail(DWORD error, T answer) {
  kvp::file::set_last_error(error);
  return answer;
}

std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }
std::u16string text(const char16_t* t, DWORD length) {
  if (!t) return {};
  return length ? std::u16string(t, length) : std::u16string(t);
}

bool is_hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
int hex_value(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c >= u'a') return c - u'a' + 10;
  return c - u'A' + 10;
}

// Escapes (as UTF-8 bytes) what a URL cannot carry as it stands.
std::u16string escaped(const std::u16string& url) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string out;
  for (char16_t c : url) {
    if (c > 0x20 && c < 0x7F) {
      out += c;
      continue;
    }
    for (unsigned char b : kvp::text::to_utf8(std::u16string(1, c))) {
      out += u'%';
      out += static_cast<char16_t>(kDigits[b >> 4]);
      out += static_cast<char16_t>(kDigits[b & 15]);
    }
  }
  return out;
}

std::u16string decoded(const std::u16string& url) {
  std::string bytes;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == u'%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
      bytes += static_cast<char>(hex_value(url[i + 1]) * 16 + hex_value(url[i + 2]));
      i += 2;
      continue;
    }
    bytes += kvp::text::to_utf8(std::u16string(1, url[i]));
  }
  return kvp::text::from_utf8(bytes);
}

bool copy_out(const std::u16string& value, char16_t* buffer, DWORD* length) {
  if (!buffer || *length <= value.size()) {
    *length = static_cast<DWORD>(value.size() + 1);
    return false;
  }
  std::copy(value.begin(), value.end(), buffer);
  buffer[value.size()] = 0;
  *length = static_cast<DWORD>(value.size());
  return true;
}

struct Parts {
  std::u16string scheme, host, user, password, path, extra;
  INTERNET_PORT port = 0;
};

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

INTERNET_PORT default_port(const std::u16string& scheme) {
  const std::u16string s = lower(scheme);
  if (s == u"https") return INTERNET_DEFAULT_HTTPS_PORT;
  if (s == u"ftp") return 21;
  return INTERNET_DEFAULT_HTTP_PORT;
}

bool split(const std::u16string& url, Parts* p) {
  const std::size_t colon = url.find(u"://");
  if (colon == std::u16string::npos || colon == 0) return false;
  p->scheme = url.substr(0, colon);
  std::size_t at = colon + 3;
  const std::size_t end = std::min(url.find_first_of(u"/?#", at), url.size());
  std::u16string authority = url.substr(at, end - at);
  const std::size_t userEnd = authority.rfind(u'@');
  if (userEnd != std::u16string::npos) {
    const std::u16string credentials = authority.substr(0, userEnd);
    authority = authority.substr(userEnd + 1);
    const std::size_t sep = credentials.find(u':');
    p->user = credentials.substr(0, sep);
    if (sep != std::u16string::npos) p->password = credentials.substr(sep + 1);
  }
  const std::size_t portSep = authority.rfind(u':');
  p->port = default_port(p->scheme);
  if (portSep != std::u16string::npos) {
    const std::u16string digits = authority.substr(portSep + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return false;
    const long port = std::stol(std::string(digits.begin(), digits.end()));
    if (port <= 0 || port > 65535) return false;
    p->port = static_cast<INTERNET_PORT>(port);
    authority = authority.substr(0, portSep);
  }
  if (authority.empty()) return false;
  p->host = authority;
  const std::size_t extra = std::min(url.find_first_of(u"?#", end), url.size());
  p->path = url.substr(end, extra - end);
  p->extra = url.substr(extra);
  return true;
}

std::string base64(const std::string& in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(in[i]) << 16) |
                            (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0) |
                            (i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0);
    out += k[(n >> 18) & 63];
    out += k[(n >> 12) & 63];
    out += i + 1 < in.size() ? k[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[n & 63] : '=';
  }
  return out;
}

// The file of trusted authorities that the setting names, or empty for the
// system's store.
std::string ca_file() {
  kvp::HKEY key{};
  if (kvp::reg::open_key(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Kyvanestrand\\12.0", 0, kvp::KEY_READ, &key) !=
      kvp::ERROR_SUCCESS)
    return {};
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::u16string value;
  if (kvp::reg::query_value(key, u"InternetCAFile", &type, nullptr, &size) == kvp::ERROR_SUCCESS &&
      (type == kvp::REG_SZ || type == kvp::REG_EXPAND_SZ) && size >= 2) {
    value.resize(size / 2);
    if (kvp::reg::query_value(key, u"InternetCAFile", &type, value.data(), &size) != kvp::ERROR_SUCCESS) value.clear();
    value.resize(std::min<std::size_t>(value.size(), size / 2));
    while (!value.empty() && value.back() == 0) value.pop_back();
  }
  kvp::reg::close_key(key);
  return kvp::text::to_utf8(value);
}

// TLS reads and writes go through the platform's socket of the connection;
// the end of the server's stream is kept for the TLS layer to ask.
struct Wire {
  kvp::net::SOCKET socket;
  bool ended = false;
};
int tls_write(BIO* b, const char* data, int length) {
  BIO_clear_retry_flags(b);
  return kvp::net::send(static_cast<Wire*>(BIO_get_data(b))->socket, data, length, 0);
}
int tls_read(BIO* b, char* buffer, int length) {
  BIO_clear_retry_flags(b);
  Wire* wire = static_cast<Wire*>(BIO_get_data(b));
  const int n = kvp::net::recv(wire->socket, buffer, length, 0);
  if (n == 0) wire->ended = true;
  return n;
}
long tls_ctrl(BIO* b, int command, long, void*) {
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) return static_cast<Wire*>(BIO_get_data(b))->ended ? 1 : 0;
  return 0;
}

// The error a refused handshake leaves: the certificate's fault when its
// check failed, else the secure channel's.
DWORD handshake_error(long verify) {
  switch (verify) {
    case X509_V_OK:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    default:
      return ERROR_INTERNET_INVALID_CA;
  }
}

// A TLS session over a connected socket, its server checked for the host
// name; frees itself.
class Tls {
 public:
  ~Tls() { close(); }
  void close() {
    if (ssl_) SSL_free(ssl_);  // frees the socket's BIO too
    if (ctx_) SSL_CTX_free(ctx_);
    // The methods are the connection's own: the library may be unloaded
    // after every call.
    if (method_) BIO_meth_free(method_);
    ssl_ = nullptr;
    ctx_ = nullptr;
    method_ = nullptr;
  }
  // False with the last error set when the server is refused.
  bool open(kvp::net::SOCKET s, const std::string& host) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // The end of an answer over TLS is the server's TLS close: a stream that
    // ends without it was cut, by the server or by anyone on the path, and
    // its read fails.
    const std::string authorities = ca_file();
    const int loaded = authorities.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                           : SSL_CTX_load_verify_locations(ctx_, authorities.c_str(), nullptr);
    if (loaded != 1) return fail(ERROR_INTERNET_INVALID_CA, false);
    ssl_ = SSL_new(ctx_);
    if (!ssl_) return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    if (kvp::net::inet_addr(host) != kvp::net::INADDR_NONE) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1)
        return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    } else {
      SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (SSL_set1_host(ssl_, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)
        return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    }
    method_ = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "platform socket");
    if (!method_ || BIO_meth_set_write(method_, tls_write) != 1 || BIO_meth_set_read(method_, tls_read) != 1 ||
        BIO_meth_set_ctrl(method_, tls_ctrl) != 1)
      return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    BIO* bio = BIO_new(method_);
    if (!bio) return fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false);
    wire_.socket = s;
    BIO_set_data(bio, &wire_);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_, bio, bio);
    if (SSL_connect(ssl_) != 1) {
      const DWORD error = handshake_error(SSL_get_verify_result(ssl_));
      ERR_clear_error();
      return fail(error, false);
    }
    return true;
  }
  int send(const char* data, int length) {
    const int n = SSL_write(ssl_, data, length);
    ERR_clear_error();
    return n;
  }
  // The bytes read, 0 at the end of the answer, below 0 on a failure.
  int recv(char* buffer, int length) {
    const int n = SSL_read(ssl_, buffer, length);
    if (n > 0) return n;
    const int why = SSL_get_error(ssl_, n);
    ERR_clear_error();
    return why == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO_METHOD* method_ = nullptr;
  Wire wire_{};
};

// Sends one request and reads the whole answer, or false with the last
// error set. An answer is whole when the server ended it: over TLS with its
// TLS close, else by closing the connection; a stream that fails or is cut
// before that still gives a whole answer when its stated Content-Length has
// arrived. An answer short of its Content-Length is never whole
// (ERROR_INTERNET_CONNECTION_ABORTED).
bool exchange(const std::u16string& host, INTERNET_PORT port, bool secure, const std::string& request,
              Response* response) {
  namespace net = kvp::net;
  std::vector<std::uint32_t> addresses;
  const std::string name = kvp::text::to_utf8(host);
  const std::uint32_t literal = net::inet_addr(name);
  if (literal != net::INADDR_NONE) {
    addresses.push_back(literal);
  } else if (net::get_host_by_name(name, &addresses) != 0 || addresses.empty()) {
    return fail(ERROR_INTERNET_NAME_NOT_RESOLVED, false);
  }
  net::WsaData data{};
  net::startup(0x0202, &data);
  const net::SOCKET s = net::socket(net::AF_INET, net::SOCK_STREAM, net::IPPROTO_TCP);
  bool ok = s != net::INVALID_SOCKET;
  if (ok) {
    const std::uint32_t timeout = kTimeoutMs;
    net::set_sockopt(s, net::SOL_SOCKET, net::SO_RCVTIMEO, &timeout, sizeof timeout);
    net::set_sockopt(s, net::SOL_SOCKET, net::SO_SNDTIMEO, &timeout, sizeof timeout);
    net::SockAddrIn to{};
    to.port = net::hton16(port);
    to.address = addresses.front();
    ok = net::connect(s, to) == 0;
    if (!ok) kvp::file::set_last_error(ERROR_INTERNET_CANNOT_CONNECT);
  }
  Tls tls;
  if (ok && secure) ok = tls.open(s, name);
  const auto put = [&](const char* data, int length) {
    return secure ? tls.send(data, length) : net::send(s, data, length, 0);
  };
  const auto take = [&](char* buffer, int length) {
    return secure ? tls.recv(buffer, length) : net::recv(s, buffer, length, 0);
  };
  for (std::size_t sent = 0; ok && sent < request.size();) {
    const int n = put(request.data() + sent, static_cast<int>(std::min<std::size_t>(request.size() - sent, 1 << 16)));
    if (n <= 0) {
      ok = fail(ERROR_INTERNET_CONNECTION_ABORTED, false);
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  bool cut = false;
  while (ok) {
    char chunk[4096];
    const int n = take(chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      cut = true;
      break;
    }
    if (answer.size() + static_cast<std::size_t>(n) > kMaxResponse) {
      ok = fail(ERROR_INTERNET_CONNECTION_ABORTED, false);
      break;
    }
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  tls.close();
  if (s != net::INVALID_SOCKET) net::close_socket(s);
  net::cleanup();
  if (!ok) return false;
  if (!kvinet::read_response(answer, response) || (cut && !response->sized))
    return fail(ERROR_INTERNET_CONNECTION_ABORTED, false);
  return true;
}

// How many redirects one opened URL follows.
constexpr int kMaxRedirects = 10;

bool fetchable(const std::u16string& scheme) {
  const std::u16string s = lower(scheme);
  return s == u"http" || s == u"https";
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The URL a Location names, read against the URL that was fetched: whole, or
// without its scheme ("//host/path"), its authority ("/path"), its path
// ("?query") or as a path beside the fetched one's.
std::u16string redirect_target(const Parts& from, const std::u16string& location) {
  const std::size_t colon = location.find(u"://");
  const std::size_t firstStop = location.find_first_of(u"/?#");
  if (colon != std::u16string::npos && colon > 0 && colon < firstStop) return location;
  std::u16string authority = from.scheme + u"://" + from.host;
  if (from.port != default_port(from.scheme)) {
    authority += u":";
    for (char c : std::to_string(from.port)) authority += static_cast<char16_t>(c);
  }
  if (location.rfind(u"//", 0) == 0) return from.scheme + u":" + location;
  if (!location.empty() && location[0] == u'/') return authority + location;
  const std::u16string path = from.path.empty() ? std::u16string(u"/") : from.path;
  if (location.empty() || location[0] == u'?' || location[0] == u'#') return authority + path + location;
  return authority + path.substr(0, path.rfind(u'/') + 1) + location;
}

std::string request_text(const Handle& request, const Handle& connection, const Handle& session,
                         const std::u16string& headers, std::size_t bodyLength) {
  std::string r = kvp::text::to_utf8(request.verb.empty() ? u"GET" : request.verb) + " " +
                  kvp::text::to_utf8(request.object.empty() ? u"/" : request.object) + " " +
                  kvp::text::to_utf8(request.version.empty() ? u"HTTP/1.0" : request.version) + "\r\n";
  r += "Host: " + kvp::text::to_utf8(connection.host);
  if (connection.port != (connection.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT))
    r += ":" + std::to_string(connection.port);
  r += "\r\n";
  if (!session.agent.empty()) r += "User-Agent: " + kvp::text::to_utf8(session.agent) + "\r\n";
  if (!request.accept.empty()) {
    r += "Accept: ";
    for (std::size_t i = 0; i < request.accept.size(); ++i)
      r += (i ? ", " : "") + kvp::text::to_utf8(request.accept[i]);
    r += "\r\n";
  }
  if (!connection.user.empty())
    r += "Authorization: Basic " + base64(kvp::text::to_utf8(connection.user + u":" + connection.password)) + "\r\n";
  std::string extra = kvp::text::to_utf8(headers);
  // Header lines the caller gives cannot end the header block early.
  while (!extra.empty() && (extra.back() == '\r' || extra.back() == '\n')) extra.pop_back();
  if (!extra.empty()) r += extra + "\r\n";
  if (bodyLength || request.verb == u"POST") r += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  r += "Connection: close\r\n\r\n";
  return r;
}

}  // namespace

bool kvinet::read_response(const std::string& answer, Response* out) {
  const std::size_t head = answer.find("\r\n\r\n");
  if (answer.compare(0, 5, "HTTP/") != 0 || head == std::string::npos) return false;
  *out = Response{};
  // "HTTP/1.x NNN reason": the status is the three digits after the blank.
  const std::string first = answer.substr(0, answer.find("\r\n"));
  const std::size_t blank = first.find(' ');
  if (blank != std::string::npos && blank + 3 < first.size() + 1 &&
      std::all_of(first.begin() + static_cast<std::ptrdiff_t>(blank) + 1,
                  first.begin() + static_cast<std::ptrdiff_t>(blank) + 4, [](char c) { return c >= '0' && c <= '9'; }))
    out->status = std::stoi(first.substr(blank + 1, 3));
  std::optional<std::size_t> stated;
  for (std::size_t at = answer.find("\r\n") + 2; at < head + 2;) {
    const std::size_t end = answer.find("\r\n", at);
    const std::string line = answer.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t from = colon + 1, to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
    while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
    const std::string value = line.substr(from, to - from);
    if (name == "location") {
      if (out->location.empty()) out->location = value;
    } else if (name == "content-length") {
      // A length that is no number, or two lengths that differ, frame no body.
      if (value.empty() || value.size() > 15 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      const std::size_t n = std::stoull(value);
      if (stated && *stated != n) return false;
      stated = n;
    }
  }
  out->body = answer.substr(head + 4);
  if (stated) {
    // The stated length ends the body there; an answer cut short of it is not whole.
    if (out->body.size() < *stated) return false;
    out->body.resize(*stated);
    out->sized = true;
  }
  return true;
}

bool kvinet::response_body(const std::string& answer, std::string* body) {
  Response r;
  if (!read_response(answer, &r)) return false;
  *body = std::move(r.body);
  return true;
}

WININET_API BOOL InternetCanonicalizeUrlW(const char16_t* url, char16_t* buffer, DWORD* length, DWORD flags) {
  if (!url || !length) return fail(ERROR_INTERNET_INVALID_URL, 0);
  std::u16string u = text(url);
  while (!u.empty() && (u.front() == u' ' || u.front() == u'\t')) u.erase(u.begin());
  while (!u.empty() && (u.back() == u' ' || u.back() == u'\t')) u.pop_back();
  Parts p;
  if (!split(u, &p)) return fail(ERROR_INTERNET_INVALID_URL, 0);
  const std::u16string canonical = (flags & ICU_DECODE) ? decoded(u) : escaped(u);
  if (!copy_out(canonical, buffer, length)) return fail(ERROR_INSUFFICIENT_BUFFER, 0);
  return 1;
}

WININET_API BOOL InternetCrackUrlW(const char16_t* url, DWORD length, DWORD, URL_COMPONENTSW* parts) {
  if (!url || !parts) return fail(ERROR_INTERNET_INVALID_URL, 0);
  Parts p;
  if (!split(text(url, length), &p)) return fail(ERROR_INTERNET_INVALID_URL, 0);
  const std::u16string s = lower(p.scheme);
  parts->nScheme = s == u"http" ? 3 : s == u"https" ? 4 : s == u"ftp" ? 1 : 0;
  parts->nPort = p.port;
  struct Out {
    char16_t* buffer;
    DWORD* length;
    const std::u16string* value;
  };
  const Out outs[] = {{parts->lpszScheme, &parts->dwSchemeLength, &p.scheme},
                      {parts->lpszHostName, &parts->dwHostNameLength, &p.host},
                      {parts->lpszUserName, &parts->dwUserNameLength, &p.user},
                      {parts->lpszPassword, &parts->dwPasswordLength, &p.password},
                      {parts->lpszUrlPath, &parts->dwUrlPathLength, &p.path},
                      {parts->lpszExtraInfo, &parts->dwExtraInfoLength, &p.extra}};
  for (const Out& o : outs) {
    if (!o.buffer) continue;  // a part not asked for
    if (!copy_out(*o.value, o.buffer, o.length)) return fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  return 1;
}

WININET_API HINTERNET InternetOpenW(const char16_t* agent, DWORD, const char16_t*, const char16_t*, DWORD) {
  auto h = std::make_unique<Handle>();
  h->kind = Kind::Session;
  h->agent = text(agent);
  return add(std::move(h));
}

WININET_API HINTERNET InternetOpenUrlW(HINTERNET session, const char16_t* url, const char16_t* headers,
                                       DWORD headersLength, DWORD flags, std::uintptr_t) {
  Handle* s = find(session, Kind::Session);
  if (!s) return fail(ERROR_INVALID_HANDLE, nullptr);
  Parts p;
  if (!url || !split(text(url), &p)) return fail(ERROR_INTERNET_INVALID_URL, nullptr);
  if (!fetchable(p.scheme)) return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME, nullptr);
  const std::u16string extra = text(headers, headersLength);
  // The server's redirects are followed (303 and the others alike as GET,
  // the only verb here) until an answer that is no redirect, unless the
  // caller asks for the redirect itself.
  for (int hops = 0;; ++hops) {
    Handle connection{};
    connection.kind = Kind::Connection;
    connection.secure = lower(p.scheme) == u"https";
    connection.host = p.host;
    connection.port = p.port;
    connection.user = p.user;
    connection.password = p.password;
    auto request = std::make_unique<Handle>();
    request->kind = Kind::Request;
    request->verb = u"GET";
    // The fragment stays with the caller: no server is sent one.
    request->object = p.path + p.extra.substr(0, p.extra.find(u'#'));
    request->version = u"HTTP/1.0";
    const std::string sent = request_text(*request, connection, *s, extra, 0);
    Response answer;
    if (!exchange(connection.host, connection.port, connection.secure, sent, &answer)) return nullptr;
    if ((flags & INTERNET_FLAG_NO_AUTO_REDIRECT) || !is_redirect(answer.status) || answer.location.empty()) {
      request->body = std::move(answer.body);
      return add(std::move(request));
    }
    if (hops == kMaxRedirects) return fail(ERROR_HTTP_REDIRECT_FAILED, nullptr);
    Parts next;
    if (!split(escaped(redirect_target(p, kvp::text::from_utf8(answer.location))), &next) || !fetchable(next.scheme))
      return fail(ERROR_HTTP_REDIRECT_FAILED, nullptr);
    // A secure fetch is not carried on in the clear.
    if (connection.secure && lower(next.scheme) != u"https") return fail(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR, nullptr);
    // The URL's credentials go only to the server they were given for.
    if (next.user.empty() && lower(next.scheme) == lower(p.scheme) && lower(next.host) == lower(p.host) &&
        next.port == p.port) {
      next.user = p.user;
      next.password = p.password;
    }
    p = std::move(next);
  }
}

WININET_API HINTERNET InternetConnectW(HINTERNET session, const char16_t* server, INTERNET_PORT port,
                                       const char16_t* user, const char16_t* password, DWORD, DWORD,
                                       std::uintptr_t) {
  Handle* s = find(session, Kind::Session);
  if (!s) return fail(ERROR_INVALID_HANDLE, nullptr);
  if (!server || !*server) return fail(ERROR_INTERNET_INVALID_URL, nullptr);
  auto h = std::make_unique<Handle>();
  h->kind = Kind::Connection;
  h->parent = s;
  h->host = text(server);
  h->port = port ? port : INTERNET_DEFAULT_HTTP_PORT;
  h->user = text(user);
  h->password = text(password);
  return add(std::move(h));
}

WININET_API HINTERNET HttpOpenRequestW(HINTERNET connection, const char16_t* verb, const char16_t* object,
                                       const char16_t* version, const char16_t*, const char16_t** acceptTypes,
                                       DWORD, std::uintptr_t) {
  Handle* c = find(connection, Kind::Connection);
  if (!c) return fail(ERROR_INVALID_HANDLE, nullptr);
  auto h = std::make_unique<Handle>();
  h->kind = Kind::Request;
  h->parent = c;
  h->verb = verb ? text(verb) : u"GET";
  h->object = text(object);
  h->version = text(version);
  for (const char16_t** t = acceptTypes; t && *t; ++t) h->accept.push_back(*t);
  return add(std::move(h));
}

WININET_API BOOL HttpSendRequestW(HINTERNET request, const char16_t* headers, DWORD headersLength, void* optional,
                                  DWORD optionalLength) {
  Handle* r = find(request, Kind::Request);
  Handle* c = r ? find(r->parent, Kind::Connection) : nullptr;
  Handle* s = c ? find(c->parent, Kind::Session) : nullptr;
  if (!s) return fail(ERROR_INVALID_HANDLE, 0);
  std::string sent = request_text(*r, *c, *s, text(headers, headersLength), optional ? optionalLength : 0);
  if (optional && optionalLength) sent.append(static_cast<const char*>(optional), optionalLength);
  r->body.clear();
  r->offset = 0;
  Response answer;
  if (!exchange(c->host, c->port, c->secure, sent, &answer)) return 0;
  r->body = std::move(answer.body);
  return 1;
}

WININET_API BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD toRead, DWORD* read) {
  Handle* r = find(handle, Kind::Request);
  if (!r || !read || (!buffer && toRead)) return fail(ERROR_INVALID_HANDLE, 0);
  const std::size_t n = std::min<std::size_t>(toRead, r->body.size() - r->offset);
  if (n) std::memcpy(buffer, r->body.data() + r->offset, n);
  r->offset += n;
  *read = static_cast<DWORD>(n);
  return 1;
}

WININET_API BOOL InternetCloseHandle(HINTERNET handle) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_handles.erase(static_cast<Handle*>(handle)) ? 1 : fail(ERROR_INVALID_HANDLE, 0);
}

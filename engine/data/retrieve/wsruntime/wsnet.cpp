/*
 * Carries one HTTP or HTTPS exchange over its own socket and gives the small text helpers for type
 * names, XML and method definitions. http_request splits the URL, connects (to the proxy if there
 * is one), opens a tunnel and starts TLS where needed, sends the request and gathers the raw
 * answer, which parse_http_answer then splits. One deadline, fixed at the start, is handed to the
 * connecting step and to each send and receive, so time spent in one is gone for the next. Link
 * owns the socket and hides whether bytes go plain or through TLS.
 */
#include "engine/data/retrieve/wsruntime/wsnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvws {

namespace {

using Clock = std::chrono::steady_clock;

// 64u << 20 is 67,108,864 bytes. In http_request the limit covers headers and body together;
// read_location applies it to files too.
constexpr std::size_t kMaxReply = 64u << 20;  // a larger answer fails the request

// Folds only the letters A to Z, so the result does not depend on the locale.
bool starts_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

struct Url {
  std::string host, port = "80", path = "/", hostHeader;
  bool secure = false;
};

bool parse_url(std::string_view url, Url* out, std::string* error) {
  std::string_view rest;
  if (starts_no_case(url, "https://")) {
    out->secure = true;
    out->port = "443";
    rest = url.substr(8);
  } else if (starts_no_case(url, "http://")) {
    rest = url.substr(7);
  } else {
    *error = "Not an http or https address: " + std::string(url);
    return false;
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) out->path = std::string(rest.substr(slash));
  // User information before the last '@' is dropped and does not reach the request.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  out->hostHeader = std::string(authority);
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    out->port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  // The lookup and the certificate check take an IPv6 address without its brackets: "[::1]"
  // becomes "::1".
  if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']')
    authority = authority.substr(1, authority.size() - 2);
  out->host = std::string(authority);
  if (out->host.empty() || out->port.empty()) {
    *error = "No host in the address: " + std::string(url);
    return false;
  }
  return true;
}

// Milliseconds left until the deadline, at least 0.
int left(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // poll waits without limit on a negative timeout, so a passed deadline must give 0, which makes
  // it return at once.
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// A connected socket, or -1 (the error set; *timedOut when the deadline passed).
int connect_to(const Url& u, Clock::time_point deadline, std::string* error, bool* timedOut) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(u.host.c_str(), u.port.c_str(), &hints, &found); rc != 0) {
    *error = "Unknown host " + u.host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  std::string why = "no address";
  // The first address that connects ends the loop with fd open; a failed one is closed and fd set
  // back to -1 for the next. They share the deadline, so a slow address uses up the time of those
  // after it.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // Non-blocking, so that connect returns at once and the wait happens in poll, under the
    // deadline. Link relies on the same mode for its reads and writes.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, left(deadline));
      // poll reports a refused connection as ready too; only SO_ERROR tells it from an established
      // one.
      int soError = 0;
      socklen_t length = sizeof soError;
      if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) break;
      if (ready == 0) *timedOut = true;
      why = ready == 0 ? "timed out" : std::strerror(soError ? soError : errno);
    } else {
      why = std::strerror(errno);
    }
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) *error = "Cannot connect to " + u.hostHeader + ": " + why;
  return fd;
}

// A connection, over TLS for an "https" address: the server's certificate
// is checked against the trusted authorities (the system's, or those that
// SSL_CERT_FILE and SSL_CERT_DIR name) and against the host; a client
// certificate is offered when one is given. Every
// operation waits at most until the deadline. Send and Receive give the
// bytes moved (> 0), 0 at the end of the stream, kFailed or kTimedOut.
class Link {
 public:
  static constexpr int kFailed = -1, kTimedOut = -2;
  explicit Link(int fd) : fd_(fd) {}
  // SSL_set_fd leaves the descriptor to its owner, so freeing the session does not close it; that
  // is done here, last.
  ~Link() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    close(fd_);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Runs on a socket that is already connected and, behind a proxy, already tunnelled. Gives 1 on
  // success; on kTimedOut the error text is left for the caller to set.
  int StartTls(const std::string& host, const std::string& certificate, Clock::time_point deadline,
               std::string* error) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return Fail(error, "No TLS context");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // A peer that closes without the TLS closing message then counts as the end of the stream:
    // Receive gives 0 instead of kFailed.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_default_verify_paths(ctx_) != 1) return Fail(error, "No trusted authorities");
    // One file serves for both parts. The order matters: the key can be checked against the
    // certificate only once both are loaded.
    if (!certificate.empty() && (SSL_CTX_use_certificate_chain_file(ctx_, certificate.c_str()) != 1 ||
                                 SSL_CTX_use_PrivateKey_file(ctx_, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
                                 SSL_CTX_check_private_key(ctx_) != 1)) {
      // SSL_get_error looks at the thread's error queue, so entries left there could spoil the
      // verdict on a later TLS call.
      ERR_clear_error();
      return Fail(
          error, "Cannot use the client certificate " + certificate + " (a PEM file with the certificate and its key)");
    }
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return Fail(error, "No TLS session");
    // The parsed addresses are not used, only whether the host is a literal address. Such a host
    // is compared with the certificate's IP entries; a name is also sent as the server name, where
    // literal addresses are not allowed.
    in6_addr any6{};
    in_addr any4{};
    const bool address = inet_pton(AF_INET, host.c_str(), &any4) == 1 || inet_pton(AF_INET6, host.c_str(), &any6) == 1;
    if (address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1
                : SSL_set1_host(ssl_, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)
      return Fail(error, "Cannot check the certificate of " + host);
    const int done = Io(deadline, [&] { return SSL_connect(ssl_); });
    if (done == kTimedOut) return kTimedOut;
    if (done <= 0) {
      const long verified = SSL_get_verify_result(ssl_);
      return Fail(error, verified != X509_V_OK ? "The certificate of " + host +
                                                     " is not trusted: " + X509_verify_cert_error_string(verified)
                                               : "No secure connection to " + host);
    }
    return 1;
  }
  // May move only part of the data, so callers must loop, as send_all in http_request does.
  int Send(const char* data, std::size_t size, Clock::time_point deadline) {
    // OpenSSL takes the length as an int, so one TLS write is cut to 1 MiB. Io repeats the call
    // with the same pointer and length, as OpenSSL by default requires after an unfinished write.
    if (ssl_)
      return Io(deadline,
                [&] { return SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20))); });
    for (;;) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, left(deadline)) <= 0) return kTimedOut;
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which by default ends the process.
      const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n > 0) return static_cast<int>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return kFailed;
    }
  }
  int Receive(char* buffer, std::size_t size, Clock::time_point deadline) {
    if (ssl_) return Io(deadline, [&] { return SSL_read(ssl_, buffer, static_cast<int>(size)); });
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left(deadline)) <= 0) return kTimedOut;
      const ssize_t n = recv(fd_, buffer, size, 0);
      if (n >= 0) return static_cast<int>(n);
      if (errno != EAGAIN && errno != EINTR) return kFailed;
    }
  }

 private:
  int Fail(std::string* error, const std::string& text) {
    *error = text;
    return kFailed;
  }
  // A TLS operation run until it is done, waiting for the socket as it asks.
  template <typename Op>
  int Io(Clock::time_point deadline, Op op) {
    for (;;) {
      // The operation comes before the wait because the session may already hold decrypted bytes
      // that poll on the socket would not show.
      const int n = op();
      if (n > 0) return n;
      const int why = SSL_get_error(ssl_, n);
      // The TLS layer names the direction to wait for: a read may first have to write, and a write
      // to read.
      const short events = why == SSL_ERROR_WANT_READ ? POLLIN : why == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (!events) return why == SSL_ERROR_ZERO_RETURN ? 0 : kFailed;
      pollfd p{fd_, events, 0};
      if (poll(&p, 1, left(deadline)) <= 0) return kTimedOut;
    }
  }

  int fd_;
  SSL_CTX* ctx_ = nullptr;
  // Null on a plain connection; Send and Receive choose their path by it.
  SSL* ssl_ = nullptr;
};

// The body of a chunked reply joined; false when it is malformed.
bool unchunk(std::string_view body, std::string* out) {
  out->clear();
  for (;;) {
    const std::size_t eol = body.find("\r\n");
    if (eol == std::string_view::npos) return false;
    // strtoul stops at the first character that is no hex digit, so an extension after the size is
    // passed over. With "4\r\nWiki\r\n0\r\n\r\n" the first round appends 4 bytes and drops 6, the
    // line end included; the size 0 then ends the body.
    const unsigned long size = std::strtoul(std::string(body.substr(0, eol)).c_str(), nullptr, 16);
    body.remove_prefix(eol + 2);
    if (size == 0) return true;
    if (body.size() < size + 2) return false;
    out->append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

}  // namespace

int http_request(std::string_view method, std::string_view url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                 int timeoutMs, HttpReply* reply, std::string* error, const std::string& clientCertificate,
                 const HttpProxy* proxy) {
  *reply = HttpReply{};
  Url u;
  if (!parse_url(url, &u, error)) return KVWS_HTTP_FAILED;
  // A timeout of 0 or less gives a deadline that has already passed, so the polls return without
  // waiting.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  // Only the socket and the proxy messages use via; the request, the certificate check and the
  // other errors keep to u.
  Url via = u;  // where the connection goes
  if (proxy) {
    via.host = proxy->host;
    via.port = proxy->port;
    via.hostHeader = proxy->host + ":" + proxy->port;
  }
  bool timedOut = false;
  const int fd = connect_to(via, deadline, error, &timedOut);
  if (fd < 0) return timedOut ? KVWS_HTTP_TIMED_OUT : KVWS_HTTP_FAILED;
  // From here on link owns fd, so each return below closes it.
  Link link(fd);
  const auto timed_out = [&] {
    *error = "No answer from " + u.hostHeader + " within " + std::to_string(timeoutMs / 1000) + " seconds";
    return KVWS_HTTP_TIMED_OUT;
  };
  // Gives 1 when all is sent, otherwise the code of the Send that stopped it.
  const auto send_all = [&](const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
      const int n = link.Send(text.data() + sent, text.size() - sent, deadline);
      if (n <= 0) return n;
      sent += static_cast<std::size_t>(n);
    }
    return 1;
  };
  const std::string proxyAuthorization =
      proxy && !proxy->user.empty()
          ? "Proxy-Authorization: Basic " + base64(proxy->user + ":" + proxy->password) + "\r\n"
          : std::string();
  // The port is always written out, and a host with a colon is an IPv6 address that gets its
  // brackets back: "::1" on 443 becomes "[::1]:443".
  const std::string target =
      u.host.find(':') != std::string::npos ? "[" + u.host + "]:" + u.port : u.host + ":" + u.port;
  if (proxy && u.secure) {
    // The tunnel: the proxy's answer ends with its blank line, before which
    // the server says nothing.
    const int sent =
        send_all("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + proxyAuthorization + "\r\n");
    if (sent == Link::kTimedOut) return timed_out();
    std::string answer;
    while (sent > 0 && answer.find("\r\n\r\n") == std::string::npos && answer.size() < 65536) {
      // Reading byte by byte leaves whatever follows the blank line in the socket, where the TLS
      // handshake will read it.
      char c = 0;
      const int n = link.Receive(&c, 1, deadline);
      if (n == Link::kTimedOut) return timed_out();
      if (n <= 0) break;
      answer += c;
    }
    const std::size_t space = answer.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at 8, so the number is read from 9. An answer
    // without a space gives 0, which counts as a refusal.
    const int status = space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
    if (sent <= 0 || status < 200 || status > 299) {
      *error = "The proxy server " + via.hostHeader + " opened no tunnel to " + target +
               (answer.empty() ? std::string() : ": " + answer.substr(0, answer.find("\r\n")));
      return KVWS_HTTP_FAILED;
    }
  }
  if (u.secure) {
    const int started = link.StartTls(u.host, clientCertificate, deadline, error);
    if (started == Link::kTimedOut) return timed_out();
    if (started < 0) return KVWS_HTTP_FAILED;
  }
  // Through a proxy, a plain request names the whole address.
  const std::string path = proxy && !u.secure ? "http://" + u.hostHeader + u.path : u.path;
  std::string request = std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + u.hostHeader + "\r\n";
  // Through a tunnel the proxy's credentials went with CONNECT; leaving them out here keeps them
  // from the server.
  if (proxy && !u.secure) request += proxyAuthorization;
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // A POST without a body still states its length, 0.
  if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asking the server to close lets the end of the connection mark the end of an answer that
  // states no length.
  request += "Connection: close\r\n\r\n" + body;
  if (const int sent = send_all(request); sent <= 0) {
    if (sent == Link::kTimedOut) return timed_out();
    *error = "Sending to " + u.hostHeader + " failed";
    return KVWS_HTTP_FAILED;
  }
  // The answer is read to the end of the connection, or to its length.
  std::string in;
  std::size_t headerEnd = std::string::npos, wanted = std::string::npos;
  for (;;) {
    // With headers of 120 bytes and a stated length of 50, reading stops once 170 bytes are in.
    // While either value is npos, reading goes on until the peer closes.
    if (headerEnd != std::string::npos && wanted != std::string::npos && in.size() - headerEnd >= wanted) break;
    char chunk[16384];
    const int n = link.Receive(chunk, sizeof chunk, deadline);
    if (n == Link::kTimedOut) return timed_out();
    if (n < 0) {
      *error = "Reading from " + u.hostHeader + " failed";
      return KVWS_HTTP_FAILED;
    }
    if (n == 0) break;
    in.append(chunk, static_cast<std::size_t>(n));
    if (in.size() > kMaxReply) {
      *error = "The answer of " + u.hostHeader + " is too large";
      return KVWS_HTTP_FAILED;
    }
    if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
      headerEnd += 4;
      std::istringstream lines(in.substr(0, headerEnd));
      for (std::string line; std::getline(lines, line);)
        if (starts_no_case(line, "content-length:")) wanted = std::strtoull(line.c_str() + 15, nullptr, 10);
    }
  }
  if (!parse_http_answer(in, reply, error)) {
    *error += " from " + u.hostHeader;
    return KVWS_HTTP_FAILED;
  }
  return KVWS_HTTP_OK;
}

bool parse_http_answer(const std::string& in, HttpReply* reply, std::string* error) {
  *reply = HttpReply{};
  std::size_t headerEnd = in.find("\r\n\r\n");
  if (headerEnd == std::string::npos || !starts_no_case(in, "HTTP/")) {
    *error = "No HTTP answer";
    return false;
  }
  headerEnd += 4;
  const std::string head = in.substr(0, headerEnd);
  std::size_t wanted = std::string::npos;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);)
    if (starts_no_case(line, "content-length:")) wanted = std::strtoull(line.c_str() + 15, nullptr, 10);
  const std::size_t space = head.find(' ');
  const std::size_t eol = head.find("\r\n");
  // For "HTTP/1.1 404 Not Found" the spaces at 8 and 12 give status 404 and the reason "Not
  // Found". Without a space in the first line both keep their defaults.
  if (space != std::string::npos && space < eol) {
    reply->status = std::atoi(head.c_str() + space + 1);
    const std::size_t reasonAt = head.find(' ', space + 1);
    if (reasonAt != std::string::npos && reasonAt < eol) reply->reason = head.substr(reasonAt + 1, eol - reasonAt - 1);
  }
  // With no stated length wanted is npos, and substr takes all that is left.
  reply->body = in.substr(headerEnd, wanted);
  std::string lower;
  for (char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("transfer-encoding: chunked") != std::string::npos) {
    std::string joined;
    if (!unchunk(reply->body, &joined)) {
      *error = "A malformed chunked answer";
      return false;
    }
    reply->body = std::move(joined);
  }
  return true;
}

bool read_location(const std::string& location, int timeoutMs, std::string* text, std::string* error) {
  if (starts_no_case(location, "http:") || starts_no_case(location, "https:")) {
    HttpReply reply;
    if (http_request("GET", location, {}, {}, timeoutMs, &reply, error) != KVWS_HTTP_OK) return false;
    // Any other status is an error, redirects included: they are not followed.
    if (reply.status != 200) {
      *error = "HTTP " + std::to_string(reply.status) + " " + reply.reason + " for " + location;
      return false;
    }
    *text = std::move(reply.body);
    return true;
  }
  std::string path = location;
  if (starts_no_case(path, "file://"))
    path = path.substr(7);
  else if (starts_no_case(path, "file:"))
    path = path.substr(5);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "Cannot read " + location + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the stream has failed, which the test for a negative size catches.
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxReply) {
    *error = "Cannot read " + location + ": the file is too large";
    return false;
  }
  in.seekg(0);
  text->assign(static_cast<std::size_t>(size), '\0');
  in.read(text->data(), size);
  return true;
}

namespace {
struct SchemaName {
  std::string_view type, schema;
};
// Serves both directions, so a type added here is known to schema_of and type_of_schema alike.
constexpr SchemaName kSchemaNames[] = {
    {"System.Boolean", "boolean"},    {"System.Byte", "unsignedByte"},
    {"System.Char", "char"},          {"System.DateTime", "dateTime"},
    {"System.Decimal", "decimal"},    {"System.Double", "double"},
    {"System.Int16", "short"},        {"System.Int32", "int"},
    {"System.Int64", "long"},         {"System.SByte", "byte"},
    {"System.Single", "float"},       {"System.String", "string"},
    {"System.TimeSpan", "duration"},  {"System.UInt16", "unsignedShort"},
    {"System.UInt32", "unsignedInt"}, {"System.UInt64", "unsignedLong"},
};
}  // namespace

std::string_view schema_of(std::string_view type) {
  for (const SchemaName& n : kSchemaNames)
    if (n.type == type) return n.schema;
  return {};
}

std::string_view type_of_schema(std::string_view schema) {
  // "xsd:int" is looked up as "int" and gives "System.Int32".
  if (const std::size_t colon = schema.find(':'); colon != std::string_view::npos) schema.remove_prefix(colon + 1);
  // One way only: schema_of turns "System.Int64" into "long".
  if (schema == "integer") return "System.Int64";
  for (const SchemaName& n : kSchemaNames)
    if (n.schema == schema) return n.type;
  return {};
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      // Definitions put attribute values in single quotes and attribute_of stops at the next one,
      // so a quote inside a value must be escaped.
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string attribute_of(std::string_view element, std::string_view name) {
  // The leading space keeps "name" from matching the end of a longer attribute name. The value is
  // returned as written, with entities not decoded.
  const std::string mark = " " + std::string(name) + "='";
  const std::size_t at = element.find(mark);
  if (at == std::string_view::npos) return {};
  const std::string_view value = element.substr(at + mark.size());
  return std::string(value.substr(0, value.find('\'')));
}

std::vector<std::string> elements_of(std::string_view definition, std::string_view opening) {
  std::vector<std::string> out;
  for (std::size_t at = definition.find(opening); at != std::string_view::npos; at = definition.find(opening, at + 1)) {
    // The element ends at the first '>', so one inside a value must be escaped, as xml_escape
    // does. Without any, the rest of the text is taken.
    const std::size_t end = definition.find('>', at);
    out.emplace_back(definition.substr(at, end == std::string_view::npos ? end : end - at + 1));
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kDigits[(bits >> count) & 63];
    }
  }
  // The 2 or 4 bits left over are filled up with zeros on the right: "Ma" leaves 0001, which
  // becomes 000100, 'E', and with the padding gives "TWE=".
  if (count > 0) out += kDigits[(bits << (6 - count)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}

}  // namespace kvws

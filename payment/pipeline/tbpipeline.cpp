#include "payment/pipeline/tbpipeline.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>
#include <locale.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "payment/pipeline/tbsettings.h"
#include "payment/pipeline/tbtext.h"
#include "payment/tillbridge.h"

namespace tillbridge {
namespace {

namespace json = web::json;
namespace http = web::http;

// Failures carry no argument or reply text: nothing of a request or a reply
// leaves the library.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

const Arg& param(std::span<const Arg> args, std::uint8_t number) {
  if (number == 0 || number > args.size()) fail("parameter out of range");
  return args[number - 1];
}

bool truth(const Arg& a) { return (a.i & 0xFF) != 0; }

json::value text_value(const Arg& a) {
  if (a.type == ArgType::Text16) {
    std::string utf8;
    if (!utf16_to_utf8(static_cast<const char16_t*>(a.in), utf8)) fail("argument is not valid UTF-16");
    return json::value::string(std::move(utf8));
  }
  const std::string_view text = static_cast<const char*>(a.in);
  std::u16string check;
  if (!utf8_to_utf16(text, check)) fail("argument is not valid UTF-8");
  return json::value::string(std::string(text));
}

double finite(double d) {
  if (!std::isfinite(d)) fail("real argument is not finite");
  return d;
}

void add(json::value& request, const char* key, std::span<const Arg> args, std::uint8_t number, Send send) {
  const Arg& a = param(args, number);
  switch (a.type) {
    case ArgType::Text8:
    case ArgType::Text16:
      if (!a.in) {
        if (send == Send::Required) fail("required text is null");
        return;
      }
      request[key] = text_value(a);
      return;
    case ArgType::Int:
      if (send == Send::IfNonZero && a.i == 0) return;
      request[key] = json::value::number(a.i);
      return;
    case ArgType::Real:
      if (send == Send::IfNonZero && finite(a.d) == 0.0) return;
      request[key] = json::value::number(finite(a.d));
      return;
    case ArgType::Flag:
      if (send == Send::IfTrue && !truth(a)) return;
      request[key] = json::value::boolean(truth(a));
      return;
    default:
      fail("output parameter used as a request member");
  }
}

json::value build_request(const Operation& op, std::span<const Arg> args) {
  json::value request = json::value::object(true);
  for (const RequestMember& m : op.request) {
    if (m.send == Send::True) {
      request[m.key] = json::value::boolean(true);
    } else if (m.send != Send::Card) {
      add(request, m.key, args, m.param, m.send);
    } else if (param(args, m.param).in) {
      add(request, "CardNum", args, m.param, Send::Required);
      add(request, "ExpDate_YYMM", args, m.expiry, Send::Required);
    } else if (param(args, m.token).in) {
      add(request, "Token", args, m.token, Send::Required);
    } else {
      add(request, "Track2", args, m.track, Send::Required);
    }
  }
  return request;
}

std::u16string utf16_of(const json::value& v) {
  std::u16string text;
  if (!utf8_to_utf16(v.as_string(), text)) fail("reply text is not valid UTF-8");
  return text;
}

std::int32_t integer_of(const json::value& v) {
  if (!v.is_number()) fail("reply member is not a number");
  const json::number& n = v.as_number();
  if (n.is_integral()) {
    if (!n.is_int32()) fail("reply integer out of range");
    return n.to_int32();
  }
  const double d = n.to_double();
  if (!(d >= INT32_MIN && d <= INT32_MAX) || std::trunc(d) != d) fail("reply number is not an integer");
  return static_cast<std::int32_t>(d);
}

std::size_t capacity_of(const ReplyMember& m) {
  return static_cast<std::size_t>(m.capacity > 0 ? m.capacity : TILLBRIDGE_TEXT_CAPACITY);
}

void copy_member(const ReplyMember& m, const json::value& v, const Arg& a, std::int32_t& result) {
  switch (m.copy) {
    case Copy::Narrow:
    case Copy::NarrowString:
      if (v.is_null() && m.copy == Copy::Narrow) {
        static_cast<char*>(a.out)[0] = '\0';
      } else {
        put_narrow(utf16_of(v), static_cast<char*>(a.out), capacity_of(m));
      }
      return;
    case Copy::Wide:
      if (v.is_null()) {
        static_cast<char16_t*>(a.out)[0] = u'\0';
      } else {
        put_wide(utf16_of(v), static_cast<char16_t*>(a.out), capacity_of(m));
      }
      return;
    case Copy::Integer:
      *static_cast<std::int32_t*>(a.out) = integer_of(v);
      return;
    case Copy::Real: {
      if (!v.is_number()) fail("reply member is not a number");
      // A number beyond the range of a double is read as an infinity.
      const double d = v.as_double();
      if (!std::isfinite(d)) fail("reply number out of range");
      *static_cast<double*>(a.out) = d;
      return;
    }
    case Copy::Boolean:
      *static_cast<bool*>(a.out) = v.as_bool();
      return;
    case Copy::Date:
      if (v.is_null()) {
        static_cast<char*>(a.out)[0] = '\0';
      } else if (!put_date(v.as_string(), static_cast<char*>(a.out))) {
        fail("reply date is malformed");
      }
      return;
    case Copy::IsFive:
      *static_cast<bool*>(a.out) = integer_of(v) == 5;
      return;
    case Copy::Result:
      result = integer_of(v);
      return;
  }
}

bool json_media_type(std::string type) {
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view t = type;
  std::string_view rest;
  if (const auto semi = t.find(';'); semi != std::string_view::npos) {
    rest = t.substr(semi + 1);
    t = t.substr(0, semi);
  }
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t != "application/json" && t != "text/json" && t != "application/x-json" && t != "text/x-json") return false;
  // A charset, when declared, must be UTF-8: the body is read as such.
  const auto cs = rest.find("charset=");
  if (cs == std::string_view::npos) return true;
  std::string_view charset = rest.substr(cs + 8);
  if (const auto end = charset.find_first_of("; "); end != std::string_view::npos) charset = charset.substr(0, end);
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
  return charset == "utf-8" || charset == "utf8";
}

// How a call ends its request, shared with the REST library's threads.
// The library closes a connection from the thread that cancels its request
// while a read of the connection may be under way on one of its own threads,
// and the read then starts its next step on the closed socket (a crash in
// the library). So once the call stops, the request is ended from the
// library's own side: its progress callback, called on its thread between
// two pieces of the body, throws, and the library closes the connection
// there. Only a request whose reply has not begun is cancelled.
struct Stop {
  std::atomic<bool> stopped{false};
  std::mutex lock;
  // The reply body's buffer once the headers have been read; closing its
  // writing side wakes a reader waiting for more of the body.
  std::optional<Concurrency::streams::streambuf<std::uint8_t>> body;
};

[[noreturn]] void fail_stopped() { fail("the call has ended"); }

// Reads a reply body up to the reply limit; a longer body fails without
// being kept.
struct BodyReader {
  Concurrency::streams::istream in;
  Concurrency::streams::container_buffer<std::string> buffer;
  std::size_t size = 0;  // bytes read (the buffer's string may hold more room)
  std::shared_ptr<Stop> stop;
};

pplx::task<void> read_more(std::shared_ptr<BodyReader> r) {
  return r->in.read(r->buffer, 64 * 1024).then([r](std::size_t n) -> pplx::task<void> {
    if (r->stop->stopped) fail_stopped();
    r->size += n;
    if (r->size > static_cast<std::size_t>(TILLBRIDGE_REPLY_LIMIT))
      fail("reply body exceeds the limit");
    if (n == 0) return pplx::task_from_result();
    return read_more(r);
  });
}

pplx::task<std::string> read_body(http::http_response& reply, const std::shared_ptr<Stop>& stop) {
  auto r = std::make_shared<BodyReader>();
  r->in = reply.body();
  r->stop = stop;
  return read_more(r).then([r] {
    std::string body = std::move(r->buffer.collection());
    body.resize(r->size);
    return body;
  });
}

// The TLS session of the last connection to each service, offered again by
// the next call's connection so that the service can resume it instead of a
// whole handshake. A session is kept only from a connection whose handshake
// ended, so with a service whose certificate was verified for its name; a
// service that does not resume it makes the whole handshake again, verified
// as ever. Sessions are kept by the service's address and port.
class Sessions {
 public:
  static Sessions& instance() {
    static Sessions* s = new Sessions;  // never destroyed: worker threads may still use it at exit
    return *s;
  }

  // Sets the connection's context up to hand its new sessions to the
  // service's entry.
  void prepare_context(SSL_CTX* ctx) {
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &Sessions::on_new_session);
  }

  // Before the connection's handshake: ties it to the service's entry and
  // offers the session kept there.
  void prepare_connection(SSL* ssl, const std::string& service) {
    if (!ssl || !SSL_in_before(ssl) || index_ < 0) return;
    const std::lock_guard<std::mutex> hold(lock_);
    Entry& e = entries_[service];
    SSL_set_ex_data(ssl, index_, &e);
    if (e.session) SSL_set_session(ssl, e.session);
  }

 private:
  struct Entry {
    SSL_SESSION* session = nullptr;  // a reference held
  };

  Sessions() : index_(SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr)) {}

  // Keeps a copy of the newest resumable session of the connection's
  // service. A copy: the connection's own session is marked not resumable
  // when the service closes without a TLS close, as it does after every
  // reply; the reply was read whole by then, and since TLS 1.1 such a close
  // no longer keeps a session from being resumed.
  static int on_new_session(SSL* ssl, SSL_SESSION* session) {
    Sessions& self = instance();
    if (self.index_ < 0) return 0;
    auto* e = static_cast<Entry*>(SSL_get_ex_data(ssl, self.index_));
    if (!e || !SSL_SESSION_is_resumable(session)) return 0;
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (!copy) return 0;
    const std::lock_guard<std::mutex> hold(self.lock_);
    if (e->session) SSL_SESSION_free(e->session);
    e->session = copy;
    return 0;  // the library's reference stays the library's
  }

  const int index_;
  std::mutex lock_;
  std::map<std::string, Entry> entries_;  // entries stay put: connections point at them
};

// How long a call that reached its deadline waits for a reply whose headers
// have just arrived to be taken by its chain before it cancels the request.
constexpr auto kHeadersGrace = std::chrono::milliseconds(100);

std::int32_t send(const Operation& op, std::span<const Arg> args) {
  static constexpr const char* kBasePath[] = {"/API/BrennetRestAPIService.svc/", "/API/TillcardRestApiService.svc/",
                                              "/api/BrennetRestAPIService.svc/"};
  if (std::string problem = check_description(op, args); !problem.empty()) fail("operation description is wrong");
  if (args.empty()) fail("no test switch");
  const bool test = truth(args[0]);
  const Settings settings = current_settings();
  const std::string host = settings.host(op.base == Base::BackOffice ? Host::BackOffice : Host::CardData, test);
  if (host.empty()) fail("payment host not set");
  const std::string body = build_request(op, args).serialize();

  // A client of its own for every call, never kept for the next: the REST
  // library sends a request again, unasked, when the pooled connection that
  // carried it turns out to have been closed by the service before the
  // answer, and for a charge that could be a second charge.
  http::client::http_client_config config;
  config.set_timeout(std::chrono::seconds(settings.timeout_seconds()));
  config.set_ssl_context_callback(
      [](boost::asio::ssl::context& ctx) { Sessions::instance().prepare_context(ctx.native_handle()); });
  config.set_nativehandle_options([host](http::client::native_handle handle) {
    auto* stream = static_cast<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>*>(handle);
    if (stream) Sessions::instance().prepare_connection(stream->native_handle(), host);
  });
  http::client::http_client client(web::uri(utility::conversions::to_string_t(
                                       "https://" + host + kBasePath[static_cast<int>(op.base)])),
                                   config);
  http::http_request request(http::methods::POST);
  request.set_request_uri(utility::conversions::to_string_t(op.path));
  request.set_body(body, "application/json");

  // The client's own time-out starts again whenever a part of the reply
  // arrives, so a reply sent in small pieces would hold the caller for as
  // long as the service likes: the whole reply must have arrived by the
  // deadline, or the call stops, which ends the request and closes its
  // connection. Once the chain has ended the call stops all the same: after
  // a failure (a body beyond the limit above all) the REST library would
  // otherwise go on receiving the rest of the body into memory that nobody
  // reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout_seconds());
  pplx::cancellation_token_source cancel;
  const auto stop = std::make_shared<Stop>();
  request.set_progress_handler([stop](http::message_direction::direction, utility::size64_t) {
    if (stop->stopped) fail_stopped();
  });

  // The copy may run on a worker thread of the REST library: it converts
  // narrow texts in the caller's locale all the same.
  const locale_t caller = uselocale(static_cast<locale_t>(0));
  std::int32_t result = 0;
  const pplx::task<void> chain =
      client.request(request, cancel.get_token())
          .then([stop](http::http_response reply) {
            {
              const std::lock_guard<std::mutex> hold(stop->lock);
              if (stop->stopped) fail_stopped();
              stop->body = reply.body().streambuf();
            }
            if (reply.status_code() != http::status_codes::OK) fail("reply status is not 200");
            if (!json_media_type(reply.headers().content_type())) fail("reply is not JSON");
            if (reply.headers().has(http::header_names::content_length) &&
                reply.headers().content_length() > static_cast<utility::size64_t>(TILLBRIDGE_REPLY_LIMIT))
              fail("reply body exceeds the limit");
            return read_body(reply, stop);
          })
          .then([&](pplx::task<std::string> reply) {
            const std::string body = reply.get();
            const locale_t own = uselocale(caller);
            try {
              result = copy_reply(op, args, body);
            } catch (...) {
              uselocale(own);
              throw;
            }
            uselocale(own);
          });
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  chain.then([finished](pplx::task<void>) { finished->set_value(); });
  if (done.wait_until(deadline) != std::future_status::ready) {
    stop->stopped = true;
    bool begun = false;
    {
      const std::lock_guard<std::mutex> hold(stop->lock);
      if (stop->body) {
        begun = true;
        stop->body->close(std::ios_base::out, std::make_exception_ptr(std::runtime_error("the call has ended")));
      }
    }
    // A reply whose headers arrive now is taken by the chain, which fails at
    // once; only a request still waiting for them is cancelled.
    if (!begun && done.wait_for(kHeadersGrace) != std::future_status::ready) cancel.cancel();
  }
  stop->stopped = true;
  chain.get();
  return result;
}

}  // namespace

ArgType out_type(Copy c) {
  switch (c) {
    case Copy::Narrow:
    case Copy::NarrowString:
    case Copy::Date:
      return ArgType::Text8Out;
    case Copy::Wide:
      return ArgType::Text16Out;
    case Copy::Integer:
      return ArgType::IntOut;
    case Copy::Real:
      return ArgType::RealOut;
    case Copy::Boolean:
    case Copy::IsFive:
      return ArgType::BoolOut;
    case Copy::Result:
      break;
  }
  return ArgType::Flag;
}

std::string check_description(const Operation& op, std::span<const Arg> args) {
  if (args.size() != op.params) return "parameter count";
  if (args.empty() || args[0].type != ArgType::Flag) return "test switch";
  std::vector<int> uses(args.size() + 1, 0);
  uses[1] = 1;
  auto use_in = [&](std::uint8_t n) -> bool {
    if (n == 0 || n > args.size()) return false;
    ++uses[n];
    const ArgType t = args[n - 1].type;
    return t == ArgType::Flag || t == ArgType::Int || t == ArgType::Real || t == ArgType::Text8 ||
           t == ArgType::Text16;
  };
  for (const RequestMember& m : op.request) {
    if (m.send == Send::True) continue;
    if (!use_in(m.param)) return std::string("request member ") + m.key;
    if (m.send == Send::Card && (!use_in(m.expiry) || !use_in(m.token) || !use_in(m.track)))
      return "card rule";
  }
  for (const ReplyMember& m : op.reply) {
    if (m.copy == Copy::Result) continue;
    const unsigned n = m.param + op.reply_shift;
    if (n == 0 || n > args.size() || args[n - 1].type != out_type(m.copy)) return std::string("reply member ") + m.key;
    ++uses[n];
  }
  for (std::size_t n = 1; n <= args.size(); ++n)
    if (uses[n] != 1) return "parameter " + std::to_string(n) + " used " + std::to_string(uses[n]) + " times";
  return {};
}

std::string request_body(const Operation& op, std::span<const Arg> args) {
  return build_request(op, args).serialize();
}

std::int32_t copy_reply(const Operation& op, std::span<const Arg> args, std::string_view body) {
  const json::value reply = json::value::parse(std::string(body));
  std::int32_t result = 0;
  if (reply.is_null() && op.null_reply_is_empty) {
    for (const ReplyMember& m : op.reply) copy_member(m, reply, param(args, m.param + op.reply_shift), result);
    return result;
  }
  const json::object& members = reply.as_object();
  for (const ReplyMember& m : op.reply) {
    const auto it = members.find(m.key);
    if (it == members.end()) fail("reply member missing");
    const Arg& a = m.copy == Copy::Result ? args[0] : param(args, m.param + op.reply_shift);
    copy_member(m, it->second, a, result);
  }
  return result;
}

std::int32_t run(const Operation& op, std::span<const Arg> args) {
  try {
    return send(op, args);
  } catch (const std::exception&) {
    return -1;
  } catch (...) {
    return op.other_failure;
  }
}

}  // namespace tillbridge

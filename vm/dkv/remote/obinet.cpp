// The Internet service: fetching a URL, posting data to an HTTP URL and
// opening a URL in the browser, through the host's internet interface when
// the Inet object carries one, else through the internet library bound by
// name for each call. What comes back is handed to the script's result
// object, whose function "InternetData" receives it as one blob.
#include <cstring>
#include <string>
#include <string_view>

#include "base/render/winutil.h"
#include "platform/dl/dl.h"
#include "vm/dkv/inet/wininet.h"
#include "vm/dkv/remote/obcontext.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

namespace {

using namespace kvinet;

constexpr std::uint32_t kBufferStep = 8192;
constexpr DWORD kReadPiece = 64;
constexpr DWORD kCanonicalChars = 4096;
constexpr std::u16string_view kResultFunction = u"InternetData";

// The library's functions for one operation; the library is let go with it.
class Library {
 public:
  Library() : module_(kvp::dl::load_library_for(u"WININET.DLL", reinterpret_cast<const void*>(&ob_inet_binary_arg))) {}
  ~Library() {
    if (module_) kvp::dl::free_library(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  template <typename F>
  F get(const char* name) const {
    return module_ ? reinterpret_cast<F>(kvp::dl::get_proc_address(module_, name)) : nullptr;
  }
  // True when every function was found.
  bool bind() {
    canonicalize = get<InternetCanonicalizeUrlW_t>("InternetCanonicalizeUrlW");
    crack = get<InternetCrackUrlW_t>("InternetCrackUrlW");
    open = get<InternetOpenW_t>("InternetOpenW");
    openUrl = get<InternetOpenUrlW_t>("InternetOpenUrlW");
    connect = get<InternetConnectW_t>("InternetConnectW");
    openRequest = get<HttpOpenRequestW_t>("HttpOpenRequestW");
    sendRequest = get<HttpSendRequestW_t>("HttpSendRequestW");
    read = get<InternetReadFile_t>("InternetReadFile");
    close = get<InternetCloseHandle_t>("InternetCloseHandle");
    return canonicalize && crack && open && openUrl && connect && openRequest && sendRequest && read && close;
  }

  InternetCanonicalizeUrlW_t canonicalize = nullptr;
  InternetCrackUrlW_t crack = nullptr;
  InternetOpenW_t open = nullptr;
  InternetOpenUrlW_t openUrl = nullptr;
  InternetConnectW_t connect = nullptr;
  HttpOpenRequestW_t openRequest = nullptr;
  HttpSendRequestW_t sendRequest = nullptr;
  InternetReadFile_t read = nullptr;
  InternetCloseHandle_t close = nullptr;

 private:
  kvp::HMODULE module_;
};

// Closes the handle on every way out.
class Closer {
 public:
  Closer(const Library& lib, HINTERNET h) : lib_(lib), h_(h) {}
  ~Closer() {
    if (h_) lib_.close(h_);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  HINTERNET get() const { return h_; }

 private:
  const Library& lib_;
  HINTERNET h_;
};

// Reads the whole response 64 bytes at a time into a buffer grown by 8,192
// bytes whenever fewer than 64 are left; a zero byte follows the data.
// False when a read fails.
bool read_response(const Library& lib, HINTERNET h, std::string* data) {
  std::string buffer(kBufferStep, '\0');
  std::size_t used = 0;
  for (;;) {
    if (buffer.size() - used < kReadPiece) buffer.resize(buffer.size() + kBufferStep);
    DWORD got = 0;
    if (!lib.read(h, buffer.data() + used, kReadPiece, &got)) {
      if (used == 0) return false;
      break;  // what arrived before the failure is kept
    }
    if (got == 0) break;
    used += got;
  }
  buffer[used] = '\0';
  data->assign(buffer.data(), used);
  return true;
}

// Hands the data to the result object's "InternetData": 1 when the
// function ran, else -1 (also for no data).
std::int32_t deliver(ob_this* s, OB_OBJECT* result, const std::string& data) {
  if (data.empty()) return -1;
  void* blob = kvvm::ot::alloc_blob(s, static_cast<std::uint32_t>(data.size()));
  if (!blob) return -1;
  std::memcpy(ot_blob_bytes(blob), data.data(), data.size());
  OT_DATA_NODE arg{ot_word(blob), 0x0D00, OT_BLOB};
  RT_CALL_TARGET target{0, result, 0, 0};
  if (rtRoutineExecByName(s, kResultFunction.data(), target, &arg, 1, 0, 0) != RT_CALL_RAN) return -1;
  rtReturnValFree(s);
  return 1;
}

std::u16string canonical(const Library& lib, const char16_t* url, DWORD flags, bool* ok) {
  std::u16string buffer(kCanonicalChars, u'\0');
  DWORD length = kCanonicalChars;
  *ok = lib.canonicalize(url, buffer.data(), &length, flags) != 0;
  buffer.resize(*ok ? length : 0);
  return buffer;
}

OB_OBJECT* object_arg(ob_this* s) {
  bool isNull = false;
  OT_DATA_NODE* r = kvvm::sysfunc::any_arg(s, &isNull);
  return r && !isNull ? ot_ptr<OB_OBJECT>(r) : nullptr;
}

OB_INET_HOST* inet_host(ob_this* s) {
  auto* self = static_cast<OB_OBJECT*>(s->currentInstance);
  return self ? static_cast<OB_INET_HOST*>(ob_get_ptr_field(s, self, OB_SERVICE_INET_HOST_FIELD)) : nullptr;
}

std::int32_t get_url(ob_this* s, const char16_t* url, OB_OBJECT* result) {
  if (OB_INET_HOST* host = inet_host(s)) return host->getUrl(s, url, result) == 0 ? 1 : -1;
  Library lib;
  if (!lib.bind()) return -1;
  bool ok = false;
  const std::u16string address = canonical(lib, url, ICU_BROWSER_MODE, &ok);
  if (!ok) return -2;
  Closer session(lib, lib.open(u"Kyvanestrand", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return -4;
  std::string data;
  {
    Closer opened(lib, lib.openUrl(session.get(), address.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0));
    if (opened.get() && !read_response(lib, opened.get(), &data)) return -1;
  }
  return deliver(s, result, data);
}

std::int32_t post_url(ob_this* s, const char16_t* url, const void* blob, const char16_t* headers,
                      INTERNET_PORT port, OB_OBJECT* result) {
  const std::uint32_t size = ot_blob_size(blob);
  const void* bytes = ot_blob_bytes(blob);
  if (OB_INET_HOST* host = inet_host(s)) return host->postUrl(s, url, bytes, size / 2, headers, result) == 0 ? 1 : -1;
  Library lib;
  if (!lib.bind()) return -1;
  bool ok = false;
  const std::u16string address = canonical(lib, url, ICU_DECODE, &ok);
  if (!ok) return -2;
  const std::size_t part = address.size() * 2 + 2;  // each part's buffer, in characters
  std::u16string scheme(part, 0), hostName(part, 0), user(part, 0), password(part, 0), path(part, 0),
      extra(part, 0);
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszScheme = scheme.data();
  c.dwSchemeLength = static_cast<DWORD>(part);
  c.lpszHostName = hostName.data();
  c.dwHostNameLength = static_cast<DWORD>(part);
  c.lpszUserName = user.data();
  c.dwUserNameLength = static_cast<DWORD>(part);
  c.lpszPassword = password.data();
  c.dwPasswordLength = static_cast<DWORD>(part);
  c.lpszUrlPath = path.data();
  c.dwUrlPathLength = static_cast<DWORD>(part);
  c.lpszExtraInfo = extra.data();
  c.dwExtraInfoLength = static_cast<DWORD>(part);
  if (!lib.crack(address.c_str(), 0, ICU_ESCAPE, &c)) return -2;
  // The only scheme a post goes to.
  std::u16string name(scheme.c_str());
  for (char16_t& ch : name)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  if (name != u"http") return -5;
  Closer session(lib, lib.open(u"Kyvanestrand", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return -4;
  // The port given, never the URL's own: 0 is the protocol's default.
  Closer connection(lib, lib.connect(session.get(), hostName.c_str(), port, user.c_str(), password.c_str(),
                                     INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return -6;
  const char16_t* accept[] = {u"image/gif", u"image/x-xbitmap", u"image/jpeg", u"image/pjpeg", u"*/*", nullptr};
  Closer request(lib, lib.openRequest(connection.get(), u"POST", path.c_str(), u"HTTP/1.0", nullptr, accept, 0, 0));
  if (!request.get()) return -6;
  const DWORD headerLength = static_cast<DWORD>(kvvm::sysfunc::text_length(headers));
  if (!lib.sendRequest(request.get(), headers, headerLength, const_cast<void*>(bytes), size)) return -6;
  std::string data;
  if (!read_response(lib, request.get(), &data)) return -1;
  return deliver(s, result, data);
}

}  // namespace

extern "C" {

KVVM_API std::int32_t ob_inet_binary_arg(ob_this* s, OT_DATA_NODE* out, const void* bytes, std::uint32_t,
                                         std::uint32_t count) {
  void* blob = kvvm::ot::alloc_blob(s, count);
  if (!blob) {
    *out = {0, 0x0D01, OT_BLOB};
    return 1;
  }
  if (count) std::memcpy(ot_blob_bytes(blob), bytes, count);
  *out = {ot_word(blob), 0x0D00, OT_BLOB};
  return 1;
}

KVVM_API std::int32_t ob_get_url(ob_this* s, std::uint32_t) {
  bool urlNull = false;
  const char16_t* url = kvvm::sysfunc::string_arg(s, &urlNull);
  OB_OBJECT* result = object_arg(s);
  if (urlNull) return kvvm::sysfunc::null_result(s);
  return kvvm::sysfunc::int_result(s, result && url ? get_url(s, url, result) : -1);
}

KVVM_API std::int32_t ob_put_url(ob_this* s, std::uint32_t argCount) {
  bool urlNull = false, dataNull = false, headersNull = false, portNull = false;
  const char16_t* url = kvvm::sysfunc::string_arg(s, &urlNull);
  const void* data = kvvm::sysfunc::blob_arg(s, &dataNull);
  const char16_t* headers = kvvm::sysfunc::string_arg(s, &headersNull);
  std::uint32_t port = 0;
  if (argCount > 4) port = kvvm::sysfunc::ulong_arg(s, &portNull);
  OB_OBJECT* result = object_arg(s);
  if (urlNull || dataNull || headersNull || portNull) return kvvm::sysfunc::null_result(s);
  if (!url || !data || !headers || !result) return kvvm::sysfunc::int_result(s, -1);
  return kvvm::sysfunc::int_result(s, post_url(s, url, data, headers, static_cast<INTERNET_PORT>(port), result));
}

KVVM_API std::int32_t ob_hlink_to_url(ob_this* s, std::uint32_t) {
  bool urlNull = false;
  const char16_t* url = kvvm::sysfunc::string_arg(s, &urlNull);
  if (urlNull || !url || !s->currentInstance) return kvvm::sysfunc::null_result(s);
  if (OB_INET_HOST* host = inet_host(s)) return kvvm::sysfunc::int_result(s, host->openHyperlink(s, url) == 0 ? 1 : -1);
  return kvvm::sysfunc::int_result(s, shRunDefltBrowser(url) == 0 ? 1 : -1);
}

KVVM_API std::int32_t ob_destroy_inet(ob_this* s, std::uint32_t) {
  if (auto* self = static_cast<OB_OBJECT*>(s->currentInstance))
    kvvm::dkv::release_service_host(s, self, OB_SERVICE_INET_HOST_FIELD);
  ot_no_return_val(s);
  return 1;
}

}  // extern "C"

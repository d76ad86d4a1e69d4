#include "engine/web/rpwebsign.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <bit>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/registry/registry.h"

namespace {

constexpr char16_t kProductKey[] = u"Software\\Halcyra\\Kyvanestrand\\12.0";
constexpr char16_t kKeyValue[] = u"WebContextKey";
constexpr char16_t kItem[] = u"(KVMAC_";
constexpr std::size_t kDigits = 64;
constexpr char16_t kHex[] = u"0123456789abcdef";

std::mutex g_lock;
bool g_read = false;
std::optional<RPWebContextKey> g_key;

// A hexadecimal digit's value; -1 for any other character (and for an
// upper-case digit unless upper is set).
int hex_value(char16_t c, bool upper) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (upper && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string hex_of(const std::uint8_t* bytes, std::size_t n) {
  std::u16string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

enum class Stored { Key, Absent, Unusable };

// The key kept in the registry.
Stored read_key(RPWebContextKey* key) {
  kvp::HKEY h{};
  if (kvp::reg::open_key(kvp::HKEY_LOCAL_MACHINE, kProductKey, 0, kvp::KEY_QUERY_VALUE, &h) != kvp::ERROR_SUCCESS)
    return Stored::Absent;
  char16_t text[kDigits + 8] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text - sizeof(char16_t);
  const kvp::LSTATUS status = kvp::reg::query_value(h, kKeyValue, &type, text, &size);
  kvp::reg::close_key(h);
  if (status == kvp::ERROR_FILE_NOT_FOUND) return Stored::Absent;
  if (status != kvp::ERROR_SUCCESS || type != kvp::REG_SZ) return Stored::Unusable;
  std::size_t n = size / sizeof(char16_t);
  while (n > 0 && text[n - 1] == 0) --n;
  if (n != kDigits) return Stored::Unusable;
  for (std::size_t i = 0; i < key->size(); ++i) {
    const int high = hex_value(text[2 * i], true), low = hex_value(text[2 * i + 1], true);
    if (high < 0 || low < 0) return Stored::Unusable;
    (*key)[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return Stored::Key;
}

bool store_key(const RPWebContextKey& key) {
  kvp::HKEY h{};
  if (kvp::reg::create_key(kvp::HKEY_LOCAL_MACHINE, kProductKey, 0, kvp::KEY_ALL_ACCESS, &h, nullptr) !=
      kvp::ERROR_SUCCESS)
    return false;
  const std::u16string text = hex_of(key.data(), key.size());
  const kvp::LSTATUS status = kvp::reg::set_value(h, kKeyValue, kvp::REG_SZ, text.c_str(),
                                                  static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t)));
  kvp::reg::close_key(h);
  return status == kvp::ERROR_SUCCESS;
}

// None when the system gives no randomness: no page is signed then, and
// none posts back.
std::optional<RPWebContextKey> make_key() {
  RPWebContextKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  return key;
}

std::optional<RPWebContextKey> installation_key() {
  RPWebContextKey key{};
  const Stored stored = read_key(&key);
  if (stored == Stored::Key) return key;
  const std::optional<RPWebContextKey> made = make_key();
  if (!made) return std::nullopt;
  key = *made;
  if (stored == Stored::Absent && store_key(key)) {
    // Another process may have stored its own key at the same time: the
    // one that stays in the registry is the installation's.
    RPWebContextKey kept{};
    if (read_key(&kept) == Stored::Key) key = kept;
  }
  return key;
}

using Mac = std::array<std::uint8_t, 32>;

// None when the crypto library fails: nothing is signed or accepted then.
std::optional<Mac> mac_of(std::u16string_view text, const RPWebContextKey& key) {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if constexpr (std::endian::native != std::endian::little) {
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    data = bytes.data();
  }
  Mac out{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, text.size() * 2, out.data(), &size) ||
      size != out.size())
    return std::nullopt;
  return out;
}

}  // namespace

const RPWebContextKey* rpWebContextKey() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read) {
    g_key = installation_key();
    g_read = true;
  }
  return g_key ? &*g_key : nullptr;
}

void rpWebContextForgetKey() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_key.reset();
  g_read = false;
}

std::u16string rpWebContextSign(std::u16string_view text) {
  const RPWebContextKey* key = rpWebContextKey();
  return key ? rpWebContextSign(text, *key) : std::u16string(text);
}

std::u16string rpWebContextSign(std::u16string_view text, const RPWebContextKey& key) {
  // The signature closes the state group: the text must end with it.
  if (text.empty() || text.back() != u')') return std::u16string(text);
  const std::u16string_view covered = text.substr(0, text.size() - 1);
  const std::optional<Mac> mac = mac_of(covered, key);
  if (!mac) return std::u16string(text);
  std::u16string out(covered);
  out += kItem;
  out += hex_of(mac->data(), mac->size());
  out += u"))";
  return out;
}

namespace {

// Where the first signature item outside a quoted text begins; npos when
// there is none. Texts are quoted with an apostrophe or a double quote, and
// a tilde takes the character after it into the text.
std::size_t find_signature(std::u16string_view posted) {
  const std::u16string_view item(kItem);
  char16_t quote = 0;
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const char16_t c = posted[i];
    if (quote) {
      if (c == u'~')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(' && posted.substr(i, item.size()) == item) {
      return i;
    }
  }
  return std::u16string_view::npos;
}

}  // namespace

bool rpWebContextVerify(std::u16string_view posted, std::u16string* written, std::u16string_view* appended) {
  if (posted.size() > RP_CONTEXT_MAX_UNITS) return false;
  const std::size_t at = find_signature(posted);
  if (at == std::u16string_view::npos) return false;
  const std::size_t digits = at + std::char_traits<char16_t>::length(kItem);
  if (posted.size() - digits < kDigits + 2) return false;
  Mac given{};
  for (std::size_t i = 0; i < given.size(); ++i) {
    const int high = hex_value(posted[digits + 2 * i], false), low = hex_value(posted[digits + 2 * i + 1], false);
    if (high < 0 || low < 0) return false;
    given[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  // The item, then the end of the state group.
  if (posted.substr(digits + kDigits, 2) != u"))") return false;
  const std::u16string_view covered = posted.substr(0, at);
  const RPWebContextKey* key = rpWebContextKey();
  if (!key) return false;
  const std::optional<Mac> expected = mac_of(covered, *key);
  if (!expected || CRYPTO_memcmp(expected->data(), given.data(), given.size()) != 0) return false;
  if (written) {
    written->assign(covered);
    written->push_back(u')');
  }
  if (appended) *appended = posted.substr(digits + kDigits + 2);
  return true;
}

// The SSL callback record and the table of live records by identity.
#include "vm/dkv/remote/dkvsslcb.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace kvvm::dkv {
namespace {

constexpr std::uint32_t kMark = 0x5353434Bu;
constexpr std::u16string_view kPrefix = u"KV80SSLCB:";
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::mutex g_lock;
std::uint32_t g_next = 1;
std::unordered_map<std::uint32_t, DKV_SslCallbackRecord*>& records() {
  static auto* map = new std::unordered_map<std::uint32_t, DKV_SslCallbackRecord*>;
  return *map;
}

}  // namespace

DKV_SslCallbackRecord::DKV_SslCallbackRecord(ob_this* session, ob_class_hndl callbackClass,
                                             const char16_t* className)
    : magic_(kMark), session_(session), class_(callbackClass), className_{}, magicEnd_(kMark) {
  std::size_t n = 0;
  for (; className && className[n] && n < 255; ++n) className_[n] = className[n];
  className_[n] = 0;
  std::lock_guard<std::mutex> g(g_lock);
  do {
    identity_ = g_next++;
  } while (identity_ == kNone || identity_ == 0 || records().count(identity_));
  records()[identity_] = this;
}

DKV_SslCallbackRecord::~DKV_SslCallbackRecord() {
  std::lock_guard<std::mutex> g(g_lock);
  magic_ = magicEnd_ = 0;
  records().erase(identity_);
}

bool DKV_SslCallbackRecord::isValid() const { return magic_ == kMark && magicEnd_ == kMark; }

std::u16string DKV_SslCallbackRecord::identityText() const {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%8.8x", identity_);
  std::u16string text(kPrefix);
  for (const char* d = digits; *d; ++d) text += static_cast<char16_t>(*d);
  return text;
}

DKV_SslCallbackRecord* DKV_SslCallbackRecord::fromText(const char16_t* text) {
  if (!text) return nullptr;
  const std::u16string_view t(text);
  if (t.substr(0, kPrefix.size()) != kPrefix) return nullptr;
  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (char16_t c : t.substr(kPrefix.size())) {
    int v = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (v < 0) break;
    number = number * 16 + static_cast<std::uint64_t>(v);
    if (++digits > 8) return nullptr;
  }
  if (digits == 0 || number == kNone) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = records().find(static_cast<std::uint32_t>(number));
  return it != records().end() && it->second->isValid() ? it->second : nullptr;
}

}  // namespace kvvm::dkv

// The hexadecimal string cipher: RC4 under the MD5 digest of a 32-byte seed.
#include <cstring>
#include <vector>

#include "base/runtime_env/runtime_env.h"
#include "base/runtime_env/runtime_internal.h"
#include "platform/registry/registry.h"

namespace kvshared::runtime {

namespace {

constexpr std::uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t rotl(std::uint32_t v, std::uint32_t n) { return (v << n) | (v >> (32 - n)); }

void md5_block(std::uint32_t state[4], const std::uint8_t* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<std::uint32_t>(p[4 * i]) | static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(p[4 * i + 2]) << 16 | static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (std::uint32_t i = 0; i < 64; ++i) {
    std::uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The built-in seed: the same in every build, so that texts keep decrypting
// between installations that have no setting of their own.
constexpr CipherSeed kBuiltinSeed = {0x4b, 0x79, 0x76, 0x61, 0x6e, 0x65, 0x73, 0x74, 0x72, 0x61, 0x6e,
                                     0x64, 0x20, 0x31, 0x32, 0x2e, 0x30, 0x9e, 0x21, 0x5c, 0xd3, 0x07,
                                     0x6a, 0xf1, 0x48, 0xb2, 0x3d, 0x90, 0xe5, 0x17, 0xac, 0x62};

constexpr std::size_t kMaxCharacters = 1000;
constexpr std::size_t kMaxDigits = 4 * kMaxCharacters;

constexpr char16_t kProductKey[] = u"Software\\Halcyra\\Kyvanestrand\\12.0";
constexpr char16_t kSeedValue[] = u"CipherKeySeed";

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The RC4 key of one call: the MD5 digest of the seed.
std::optional<Md5Digest> cipher_key() {
  std::optional<CipherSeed> seed = cipher_seed();
  if (!seed) return std::nullopt;
  Md5Digest key = md5(seed->data(), seed->size());
  std::memset(seed->data(), 0, seed->size());
  return key;
}

void wipe(std::vector<std::uint8_t>& bytes) {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

void wipe(Md5Digest& key) {
  volatile std::uint8_t* p = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) p[i] = 0;
}

std::size_t text_length(const char16_t* text, std::size_t limit) {
  std::size_t n = 0;
  while (n <= limit && text[n]) ++n;
  return n;
}

}  // namespace

Md5Digest md5(const std::uint8_t* data, std::size_t size) {
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::size_t whole = size - size % 64;
  for (std::size_t i = 0; i < whole; i += 64) md5_block(state, data + i);
  std::uint8_t tail[128] = {};
  const std::size_t rest = size - whole;
  if (rest) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  const std::size_t tailSize = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_block(state, tail);
  if (tailSize == 128) md5_block(state, tail + 64);
  Md5Digest out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (8 * j));
  return out;
}

void rc4(const std::uint8_t* key, std::size_t keySize, std::uint8_t* data, std::size_t size) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % keySize]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (std::size_t n = 0; n < size; ++n) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    data[n] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
  std::memset(s, 0, sizeof s);
}

const CipherSeed& builtin_cipher_seed() { return kBuiltinSeed; }

std::optional<CipherSeed> cipher_seed() {
  kvp::HKEY key{};
  if (kvp::reg::open_key(kvp::HKEY_LOCAL_MACHINE, kProductKey, 0, kvp::KEY_QUERY_VALUE, &key) !=
      kvp::ERROR_SUCCESS)
    return kBuiltinSeed;
  char16_t text[80] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text - sizeof(char16_t);
  const kvp::LSTATUS status = kvp::reg::query_value(key, kSeedValue, &type, text, &size);
  kvp::reg::close_key(key);
  if (status == kvp::ERROR_FILE_NOT_FOUND) return kBuiltinSeed;
  if (status != kvp::ERROR_SUCCESS || type != kvp::REG_SZ) return std::nullopt;
  std::size_t n = size / sizeof(char16_t);
  while (n > 0 && text[n - 1] == 0) --n;
  if (n != 64) return std::nullopt;
  CipherSeed seed{};
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    seed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return seed;
}

}  // namespace kvshared::runtime

using namespace kvshared::runtime;

extern "C" {

std::int32_t KV_EncryptToHexStr(const char16_t* text, std::int32_t capacity, char16_t* output) {
  if (!text) return -1;
  const std::size_t length = text_length(text, kMaxCharacters);
  if (length > kMaxCharacters) return -1;
  const std::int32_t digits = static_cast<std::int32_t>(length * 4);
  if (!output) return digits;
  if (capacity < digits + 1) return -1;
  std::optional<Md5Digest> key = cipher_key();
  if (!key) return -1;
  std::vector<std::uint8_t> bytes(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  rc4(key->data(), key->size(), bytes.data(), bytes.size());
  wipe(*key);
  std::memset(output, 0, static_cast<std::size_t>(capacity) * sizeof(char16_t));
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    output[2 * i] = kDigits[bytes[i] >> 4];
    output[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return digits;
}

std::int32_t KV_DecryptFromHexStr(const char16_t* hex, std::int32_t capacity, char16_t* output) {
  if (!hex) return -1;
  // As many digits as the longest text that encrypts gives (1000 characters).
  const std::size_t length = text_length(hex, kMaxDigits + 1);
  if (length > kMaxDigits + 1) return -1;
  std::vector<std::uint8_t> bytes(length / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  const std::int32_t characters = static_cast<std::int32_t>(bytes.size() / 2);
  if (!output) return characters;
  if (capacity < 0 || static_cast<std::size_t>(capacity) * 2 < bytes.size()) return -1;
  std::optional<Md5Digest> key = cipher_key();
  if (!key) return -1;
  rc4(key->data(), key->size(), bytes.data(), bytes.size());
  wipe(*key);
  std::memset(output, 0, static_cast<std::size_t>(capacity) * sizeof(char16_t));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char16_t b = bytes[i];
    output[i / 2] = static_cast<char16_t>(output[i / 2] | (i % 2 ? b << 8 : b));
  }
  wipe(bytes);
  return characters;
}

}  // extern "C"

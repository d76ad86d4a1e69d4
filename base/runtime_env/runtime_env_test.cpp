#include "base/runtime_env/runtime_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/runtime_env/runtime_internal.h"
#include "platform/dl/dl.h"
#include "platform/registry/registry.h"

namespace {

namespace rt = kvshared::runtime;

std::string hex_of(const std::uint8_t* p, std::size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(d[p[i] >> 4]);
    out.push_back(d[p[i] & 15]);
  }
  return out;
}

// Runs a Python script and returns what it prints, without the last line feed.
std::string python(const std::string& script) {
  char path[] = "/tmp/kv_rt_oracle_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = ::fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = ::popen((std::string("python3 ") + path).c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  std::remove(path);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The oracle's encryption of an ASCII text under a seed: RC4 keyed with the
// MD5 digest of the seed over the text's UTF-16 little-endian bytes.
std::string oracle_encrypt(const std::string& seedHex, const std::string& text) {
  return python("import hashlib\n"
                "key = hashlib.md5(bytes.fromhex('" + seedHex + "')).digest()\n"
                "data = '" + text + "'.encode('utf-16-le')\n"
                "s = list(range(256)); j = 0\n"
                "for i in range(256):\n"
                "    j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]\n"
                "i = j = 0; out = bytearray()\n"
                "for b in data:\n"
                "    i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]\n"
                "    out.append(b ^ s[(s[i] + s[j]) % 256])\n"
                "print(out.hex())\n");
}

std::string builtin_seed_hex() { return hex_of(rt::builtin_cipher_seed().data(), 32); }

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(RuntimeCipher, Md5AgreesWithHashlib) {
  // Lengths around the padding boundaries of a 64-byte block.
  std::string script = "import hashlib\n";
  std::string expect;
  for (std::size_t n : {0u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + (i * 7) % 26);
    script += "print(hashlib.md5(b'" + data + "').hexdigest())\n";
    const rt::Md5Digest d = rt::md5(reinterpret_cast<const std::uint8_t*>(data.data()), n);
    expect += hex_of(d.data(), 16) + "\n";
  }
  expect.pop_back();
  EXPECT_EQ(python(script), expect);
}

TEST(RuntimeCipher, EncryptsAgainstTheOracleAndBack) {
  char16_t out[13] = {};
  ASSERT_EQ(KV_EncryptToHexStr(u"abc", 13, out), 12);
  EXPECT_EQ(std::u16string(out), widen(oracle_encrypt(builtin_seed_hex(), "abc")));
  char16_t plain[8];
  std::fill(std::begin(plain), std::end(plain), u'#');
  EXPECT_EQ(KV_DecryptFromHexStr(out, 8, plain), 3);
  EXPECT_EQ(std::u16string(plain), u"abc");
  EXPECT_EQ(plain[7], 0);  // zero-filled over the capacity

  // The longest text that encrypts comes back whole.
  const std::u16string longest(1000, u'z');
  std::u16string digits(4001, u'\0');
  EXPECT_EQ(KV_EncryptToHexStr(longest.c_str(), 4001, digits.data()), 4000);
  std::u16string back(1000, u'\0');
  EXPECT_EQ(KV_DecryptFromHexStr(digits.c_str(), 1000, back.data()), 1000);
  EXPECT_EQ(back, longest);
}

TEST(RuntimeCipher, LengthsCapacitiesAndRefusals) {
  EXPECT_EQ(KV_EncryptToHexStr(u"abcde", 0, nullptr), 20);  // the digits needed, nothing encrypted
  EXPECT_EQ(KV_EncryptToHexStr(std::u16string(1001, u'x').c_str(), 9000, nullptr), -1);
  EXPECT_EQ(KV_EncryptToHexStr(nullptr, 10, nullptr), -1);
  char16_t out[13];
  EXPECT_EQ(KV_EncryptToHexStr(u"abc", 12, out), -1);  // no room for the terminator
  EXPECT_EQ(KV_EncryptToHexStr(u"", 1, out), 0);
  EXPECT_EQ(out[0], 0);

  ASSERT_EQ(KV_EncryptToHexStr(u"abcd", 13, nullptr), 16);
  char16_t hex[17];
  ASSERT_EQ(KV_EncryptToHexStr(u"abcd", 17, hex), 16);
  EXPECT_EQ(KV_DecryptFromHexStr(hex, 0, nullptr), 4);
  char16_t exact[5] = {u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(KV_DecryptFromHexStr(hex, 4, exact), 4);  // capacity equal to the length
  EXPECT_EQ(std::u16string(exact, 4), u"abcd");
  EXPECT_EQ(exact[4], u'#');  // no terminator
  EXPECT_EQ(KV_DecryptFromHexStr(hex, 3, exact), -1);

  std::u16string odd = std::u16string(hex) + u"7";  // a single character at the end is ignored
  char16_t plain[5] = {};
  EXPECT_EQ(KV_DecryptFromHexStr(odd.c_str(), 5, plain), 4);
  EXPECT_EQ(std::u16string(plain), u"abcd");

  for (const char16_t* bad : {u"0g", u"abc-", u" f00", u"+f00", u"0x00"}) {
    EXPECT_EQ(KV_DecryptFromHexStr(bad, 10, plain), -1) << kvp::text::to_utf8(bad);
  }
  // Every text that encrypts decrypts again: up to 4000 digits and a stray one.
  EXPECT_EQ(KV_DecryptFromHexStr(std::u16string(4002, u'0').c_str(), 2000, nullptr), -1);
  EXPECT_EQ(KV_DecryptFromHexStr(std::u16string(4001, u'0').c_str(), 0, nullptr), 1000);
}

class RuntimeCipherSeed : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_rt_reg_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    kvp::reg::set_registry_folder(widen(dir_));
  }
  void TearDown() override {
    kvp::reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  void set_seed(const std::u16string& text) {
    kvp::HKEY key{};
    ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Kyvanestrand\\12.0", 0,
                                   kvp::KEY_ALL_ACCESS, &key),
              kvp::ERROR_SUCCESS);
    ASSERT_EQ(kvp::reg::set_value(key, u"CipherKeySeed", kvp::REG_SZ, text.c_str(),
                                  static_cast<std::uint32_t>((text.size() + 1) * 2)),
              kvp::ERROR_SUCCESS);
    kvp::reg::close_key(key);
  }
  std::string dir_;
};

TEST_F(RuntimeCipherSeed, TheSettingReplacesTheBuiltInSeed) {
  char16_t builtin[13];
  ASSERT_EQ(KV_EncryptToHexStr(u"abc", 13, builtin), 12);  // no setting yet

  const std::string seed = "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba9876543210";
  set_seed(widen(seed));
  char16_t out[13];
  ASSERT_EQ(KV_EncryptToHexStr(u"abc", 13, out), 12);
  EXPECT_EQ(std::u16string(out), widen(oracle_encrypt(seed, "abc")));
  EXPECT_NE(std::u16string(out), std::u16string(builtin));
  char16_t plain[4] = {};
  EXPECT_EQ(KV_DecryptFromHexStr(out, 4, plain), 3);
  EXPECT_EQ(std::u16string(plain), u"abc");

  // A seed that is present but malformed stops the cipher instead of falling
  // back to the built-in one.
  for (const char16_t* bad : {u"0011", u"zz112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210"}) {
    set_seed(bad);
    EXPECT_EQ(KV_EncryptToHexStr(u"abc", 13, out), -1);
    EXPECT_EQ(KV_DecryptFromHexStr(builtin, 4, plain), -1);
  }
}

TEST(RuntimeEnvironment, CodeAndDeveloperTrace) {
  EXPECT_EQ(KV_RT_GetEnvironment(), 0u);
  EXPECT_EQ(KV_RT_SetEnvironment(0x20001), 0x20001u);
  EXPECT_EQ(KV_RT_GetEnvironment(), 0x20001u);
  KV_RT_SetEnvironment(0);

  int traceObject = 0;
  EXPECT_EQ(KVDevDbgTraceActive(), nullptr);
  EXPECT_EQ(SetKVDevDebugTrace(&traceObject), &traceObject);
  EXPECT_EQ(KVDevDbgTraceActive(), &traceObject);
  SetKVDevDebugTrace(nullptr);
  EXPECT_EQ(KVDevDbgTraceActive(), nullptr);
}

TEST(RuntimeEnvironment, LocaleNames) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char16_t* set = KV_RT_SetLocale(u"C.UTF-8");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(std::u16string(set), u"C.UTF-8");
  EXPECT_EQ(std::u16string(KV_RT_SetLocale(nullptr)), u"C.UTF-8");
  EXPECT_EQ(KV_RT_SetLocale(u"Klingon_Qo'noS.1252"), nullptr);
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C.UTF-8");  // unchanged
  EXPECT_EQ(std::u16string(KV_RT_SetLocale(u"C")), u"C");
  std::setlocale(LC_ALL, before.c_str());

  // Windows names map to the host's names.
  struct Case {
    const char16_t* name;
    const char* first;
  } cases[] = {
      {u"English_United States.1252", "en_US.UTF-8"},
      {u"german", "de_DE.UTF-8"},
      {u"French_Canada", "fr_CA.UTF-8"},
      {u"en-GB", "en_GB.UTF-8"},
      {u"deu_AT", "de_AT.UTF-8"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = rt::locale_candidates(c.name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], c.first) << kvp::text::to_utf8(c.name);
  }
  EXPECT_EQ(rt::locale_candidates(u"Klingon").size(), 1u);
}

TEST(RuntimeEnvironment, JavaBridge) {
  void* bridge = &bridge;
  EXPECT_EQ(KV_CreateJavaVM(&bridge, 0), kvp::E_FAIL);  // no bridge here
  EXPECT_EQ(bridge, nullptr);
  kvp::dl::set_library_double(u"kvjvm120.dll", std::string(KV_JVM_DOUBLE));
  EXPECT_EQ(KV_CreateJavaVM(&bridge, 42), 42);  // the options word reaches the bridge, its result comes back
  EXPECT_NE(bridge, nullptr);                    // a whole pointer, not a 32-bit number
  kvp::dl::set_library_double(u"kvjvm120.dll", std::nullopt);
}

}  // namespace

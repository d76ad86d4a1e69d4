#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/values/test_support.h"

namespace {

using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;
namespace reg = kvp::reg;

class NTRegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_ntreg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    ASSERT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"Software\\KvTest").get(), kvp::KEY_ALL_ACCESS,
                                  store_.out()),
              kvp::S_OK);
  }
  void TearDown() override {
    store_.reset();
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }

  void set_raw(const char16_t* name, std::uint32_t type, const void* data, std::uint32_t size) {
    ASSERT_EQ(store_->SetValue(make_string(name).get(), type, data, size), kvp::S_OK);
  }
  std::u16string get_string(ISH_Registry* r, const char16_t* name, kvp::HRESULT expect = kvp::S_OK) {
    Ref<ISH_String> s;
    EXPECT_EQ(r->GetStringValue(make_string(name).get(), s.out()), expect);
    return s ? text_of(s.get()) : u"<none>";
  }

  std::string dir_;
  Ref<ISH_Registry> store_;
};

TEST_F(NTRegistryStore, FactoryWrapsOpensOrCreates) {
  // An empty name wraps the root, which the store never closes.
  {
    Ref<ISH_Registry> root;
    ASSERT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"").get(), kvp::KEY_READ, root.out()),
              kvp::S_OK);
  }
  Ref<ISH_Registry> sub;
  ASSERT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"").get(), kvp::KEY_ALL_ACCESS, sub.out()),
            kvp::S_OK);
  EXPECT_EQ(get_string(sub.get(), u"x", SHREG_E_NOTFOUND), u"<none>");

  // KEY_READ only opens; KEY_ALL_ACCESS carries KEY_CREATE_SUB_KEY and creates.
  ISH_Registry* untouched = reinterpret_cast<ISH_Registry*>(0x1);
  EXPECT_EQ(
      KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"Software\\Missing").get(), kvp::KEY_READ, &untouched),
      kvp::E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<ISH_Registry*>(0x1));
  Ref<ISH_Registry> made;
  ASSERT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"Software\\Missing").get(), kvp::KEY_ALL_ACCESS,
                                made.out()),
            kvp::S_OK);
  kvp::HKEY k{};
  ASSERT_EQ(reg::open_key(kvp::HKEY_CURRENT_USER, u"Software\\Missing", 0, kvp::KEY_READ, &k), kvp::ERROR_SUCCESS);
  reg::close_key(k);
  EXPECT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, nullptr, kvp::KEY_READ, made.out()), kvp::E_POINTER);
}

TEST_F(NTRegistryStore, LongValuesAreDecimalText) {
  ASSERT_EQ(store_->SetLongValue(make_string(u"Count").get(), -42), kvp::S_OK);
  std::uint32_t type = 0;
  char16_t data[8] = {};
  std::uint32_t size = sizeof data;
  ASSERT_EQ(store_->GetValue(make_string(u"Count").get(), &type, data, &size), kvp::S_OK);
  EXPECT_EQ(type, kvp::REG_SZ);
  EXPECT_EQ(size, 8u);  // "-42" and its terminator
  EXPECT_EQ(std::u16string(data), u"-42");
  EXPECT_EQ(get_string(store_.get(), u"Count"), u"-42");

  struct Case {
    const char16_t* text;
    kvp::HRESULT result;
    std::int32_t value;
  } cases[] = {
      {u"-42", kvp::S_OK, -42},
      {u" 7", kvp::S_OK, 7},
      {u"+8", kvp::S_OK, 8},
      {u"12a", SHREG_E_NOTANUMBER, 99},
      {u"abc", SHREG_E_NOTANUMBER, 99},
      {u"7 ", SHREG_E_NOTANUMBER, 99},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(store_->SetStringValue(make_string(u"N").get(), make_string(c.text).get()), kvp::S_OK);
    std::int32_t v = 99;
    EXPECT_EQ(store_->GetLongValue(make_string(u"N").get(), &v), c.result) << std::string(c.text, c.text + 3);
    EXPECT_EQ(v, c.value);
  }
  // Text longer than the 80 bytes an integer may take.
  ASSERT_EQ(store_->SetStringValue(make_string(u"N").get(), make_string(std::u16string(50, u'1').c_str()).get()),
            kvp::S_OK);
  std::int32_t v = 0;
  EXPECT_EQ(store_->GetLongValue(make_string(u"N").get(), &v), SHREG_E_MOREDATA);
  EXPECT_EQ(store_->GetLongValue(make_string(u"None").get(), &v), SHREG_E_NOTFOUND);
}

TEST_F(NTRegistryStore, TextTypesAndLengths) {
  const std::uint32_t dword = 5;
  set_raw(u"D", kvp::REG_DWORD, &dword, 4);
  EXPECT_EQ(get_string(store_.get(), u"D", SHREG_E_WRONGTYPE), u"<none>");
  const char16_t expand[] = u"%PATH%\\x";
  set_raw(u"E", kvp::REG_EXPAND_SZ, expand, sizeof expand);
  EXPECT_EQ(get_string(store_.get(), u"E"), u"%PATH%\\x");

  // Longer than the first buffer: read again at the reported size.
  const std::u16string big(10000, u'q');
  ASSERT_EQ(store_->SetStringValue(make_string(u"Big").get(), make_string(big.c_str()).get()), kvp::S_OK);
  EXPECT_EQ(get_string(store_.get(), u"Big"), big);

  // One byte short: SHREG_E_MOREDATA and the length needed.
  const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  set_raw(u"Bin", kvp::REG_BINARY, bytes, 6);
  std::uint8_t out[6] = {};
  std::uint32_t type = 0, size = 5;
  EXPECT_EQ(store_->GetValue(make_string(u"Bin").get(), &type, out, &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(store_->GetValue(make_string(u"Bin").get(), &type, out, &size), kvp::S_OK);
  EXPECT_EQ(type, kvp::REG_BINARY);
  EXPECT_EQ(out[5], 6);
}

TEST_F(NTRegistryStore, Enumeration) {
  for (const char16_t* k : {u"One", u"Two"}) {
    Ref<ISH_Registry> sub;
    ASSERT_EQ(store_->CreateKey(make_string(k).get(), kvp::KEY_ALL_ACCESS, sub.out()), kvp::S_OK);
  }
  Ref<ISH_String> name;
  std::vector<std::u16string> keys;
  std::uint32_t i = 0;
  kvp::HRESULT hr;
  while ((hr = store_->EnumKey(i++, name.out())) == kvp::S_OK) keys.push_back(text_of(name.get()));
  EXPECT_EQ(hr, SHREG_E_NOMOREITEMS);
  EXPECT_EQ(keys.size(), 2u);

  const std::u16string longName(3000, u'n');  // beyond the first name buffer
  ASSERT_EQ(store_->SetStringValue(make_string(longName.c_str()).get(), make_string(u"text").get()), kvp::S_OK);
  const std::uint32_t dword = 1;
  set_raw(u"D", kvp::REG_DWORD, &dword, 4);
  bool sawLong = false, sawDword = false;
  for (i = 0;; ++i) {
    Ref<ISH_String> n, t;
    hr = store_->EnumStringValue(i, n.out(), t.out());
    if (hr == SHREG_E_NOMOREITEMS) break;
    if (hr == SHREG_E_WRONGTYPE) {
      EXPECT_FALSE(n);
      sawDword = true;
      continue;
    }
    ASSERT_EQ(hr, kvp::S_OK);
    EXPECT_EQ(text_of(n.get()), longName);
    EXPECT_EQ(text_of(t.get()), u"text");
    sawLong = true;
  }
  EXPECT_TRUE(sawLong && sawDword);

  // EnumValue: short data is the caller's to retry; a long name is retried here.
  for (i = 0;; ++i) {
    Ref<ISH_String> n;
    std::uint32_t type = 0, size = 2;
    std::uint8_t data[16];
    hr = store_->EnumValue(i, n.out(), &type, data, &size);
    if (hr == SHREG_E_NOMOREITEMS) break;
    EXPECT_EQ(hr, SHREG_E_MOREDATA);
    size = sizeof data;
    ASSERT_EQ(store_->EnumValue(i, n.out(), &type, data, &size), kvp::S_OK);
    EXPECT_TRUE(type == kvp::REG_DWORD ? size == 4 : text_of(n.get()) == longName && size == 10);
  }
}

TEST_F(NTRegistryStore, DeleteKeyRemovesThreeLevels) {
  Ref<ISH_Registry> deep;
  ASSERT_EQ(store_->CreateKey(make_string(u"Top\\Mid\\Low").get(), kvp::KEY_ALL_ACCESS, deep.out()), kvp::S_OK);
  Ref<ISH_Registry> side;
  ASSERT_EQ(store_->CreateKey(make_string(u"Top\\Side").get(), kvp::KEY_ALL_ACCESS, side.out()), kvp::S_OK);
  ASSERT_EQ(deep->SetLongValue(make_string(u"v").get(), 1), kvp::S_OK);
  deep.reset();
  side.reset();

  EXPECT_EQ(store_->DeleteKey(make_string(u"Top").get()), kvp::S_OK);
  Ref<ISH_Registry> gone;
  EXPECT_EQ(store_->OpenKey(make_string(u"Top").get(), kvp::KEY_READ, gone.out()), SHREG_E_NOTFOUND);
  Ref<ISH_String> name;
  EXPECT_EQ(store_->EnumKey(0, name.out()), SHREG_E_NOMOREITEMS);
  EXPECT_EQ(store_->DeleteKey(make_string(u"Top").get()), SHREG_E_NOTFOUND);
  EXPECT_EQ(store_->DeleteValue(make_string(u"none").get()), SHREG_E_NOTFOUND);
}

}  // namespace

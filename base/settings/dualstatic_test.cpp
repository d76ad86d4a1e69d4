#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/settings/settings_files.h"
#include "base/settings/test_support.h"
#include "base/values/test_support.h"
#include "platform/kernel/kernel.h"

namespace {

using kvtest::Held;
using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;

std::u16string get_text(ISH_Registry* r, const char16_t* name, kvp::HRESULT expect = kvp::S_OK) {
  Ref<ISH_String> s;
  EXPECT_EQ(r->GetStringValue(make_string(name).get(), s.out()), expect) << std::string(name, name + 1);
  return s ? text_of(s.get()) : u"<none>";
}

// Every write of a read-only store answers E_NOTIMPL.
void expect_read_only(ISH_Registry* r) {
  Ref<ISH_String> n = make_string(u"A");
  Held<ISH_Registry> k;
  const std::int32_t v = 1;
  EXPECT_EQ(r->CreateKey(n.get(), kvp::KEY_ALL_ACCESS, k.out()), kvp::E_NOTIMPL);
  EXPECT_EQ(r->DeleteKey(n.get()), kvp::E_NOTIMPL);
  EXPECT_EQ(r->SetStringValue(n.get(), n.get()), kvp::E_NOTIMPL);
  EXPECT_EQ(r->SetLongValue(n.get(), 1), kvp::E_NOTIMPL);
  EXPECT_EQ(r->SetValue(n.get(), kvp::REG_DWORD, &v, 4), kvp::E_NOTIMPL);
  EXPECT_EQ(r->DeleteValue(n.get()), kvp::E_NOTIMPL);
}

class DualStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_dualreg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    primary_ = store("primary.kvs");
    secondary_ = store("secondary.kvs");
  }
  void TearDown() override {
    primary_.reset();
    secondary_.reset();
    std::filesystem::remove_all(dir_);
  }
  Held<ISH_Registry> store(const char* name) {
    const std::string h = dir_ + "/" + name;
    Held<ISH_Registry> r;
    EXPECT_EQ(KV_CreateFileRegistry(std::u16string(h.begin(), h.end()).c_str(), kvp::KEY_ALL_ACCESS, r.out()),
              kvp::S_OK);
    return r;
  }
  static void keys(ISH_Registry* r, std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names) {
      Held<ISH_Registry> k;
      ASSERT_EQ(r->CreateKey(make_string(n).get(), kvp::KEY_ALL_ACCESS, k.out()), kvp::S_OK);
    }
  }
  Held<ISH_Registry> dual() {
    Held<ISH_Registry> d;
    EXPECT_EQ(KV_CreateDualRegistry(primary_.get(), secondary_.get(), d.out()), kvp::S_OK);
    return d;
  }
  static std::vector<std::u16string> enum_keys(ISH_Registry* r, kvp::HRESULT* end) {
    std::vector<std::u16string> out;
    for (std::uint32_t i = 0;; ++i) {
      Ref<ISH_String> n;
      *end = r->EnumKey(i, n.out());
      if (*end != kvp::S_OK) return out;
      out.push_back(text_of(n.get()));
    }
  }

  std::string dir_;
  Held<ISH_Registry> primary_, secondary_;
};

TEST_F(DualStore, EnumeratesPrimaryThenSecondary) {
  {
    Held<ISH_Registry> d = dual();
    keys(secondary_.get(), {u"C", u"D", u"E"});
    kvp::HRESULT end = 0;
    EXPECT_EQ(enum_keys(d.get(), &end), (std::vector<std::u16string>{u"C", u"D", u"E"}));  // empty primary
    EXPECT_EQ(end, SHREG_E_NOMOREITEMS);
  }
  keys(primary_.get(), {u"A", u"B"});
  Held<ISH_Registry> d = dual();
  kvp::HRESULT end = 0;
  EXPECT_EQ(enum_keys(d.get(), &end), (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"E"}));
  EXPECT_EQ(end, SHREG_E_NOMOREITEMS);
}

TEST_F(DualStore, ReadsFallBackAndKeysOpenWhereTheyAre) {
  keys(primary_.get(), {u"Both"});
  keys(secondary_.get(), {u"Both", u"Second"});
  ASSERT_EQ(primary_->SetStringValue(make_string(u"v").get(), make_string(u"primary").get()), kvp::S_OK);
  ASSERT_EQ(secondary_->SetStringValue(make_string(u"v").get(), make_string(u"secondary").get()), kvp::S_OK);
  ASSERT_EQ(secondary_->SetLongValue(make_string(u"n").get(), 4), kvp::S_OK);
  Held<ISH_Registry> d = dual();
  EXPECT_EQ(get_text(d.get(), u"v"), u"primary");
  std::int32_t n = 0;
  EXPECT_EQ(d->GetLongValue(make_string(u"n").get(), &n), kvp::S_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(get_text(d.get(), u"none", SHREG_E_NOTFOUND), u"<none>");

  // A key only in the secondary is the secondary's own key store.
  Held<ISH_Registry> second, direct;
  ASSERT_EQ(d->OpenKey(make_string(u"Second").get(), kvp::KEY_READ, second.out()), kvp::S_OK);
  ASSERT_EQ(secondary_->OpenKey(make_string(u"Second").get(), kvp::KEY_READ, direct.out()), kvp::S_OK);
  EXPECT_EQ(second.get(), direct.get());
  Held<ISH_Registry> both;
  ASSERT_EQ(d->OpenKey(make_string(u"Both").get(), kvp::KEY_READ, both.out()), kvp::S_OK);
  expect_read_only(both.get());
  Held<ISH_Registry> none;
  EXPECT_EQ(d->OpenKey(make_string(u"None").get(), kvp::KEY_READ, none.out()), kvp::E_FAIL);
  EXPECT_FALSE(none);
  expect_read_only(d.get());
}

TEST_F(DualStore, PrimaryEntriesThatDoNotFitStayThePrimarys) {
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint8_t two[2] = {9, 9};
  ASSERT_EQ(primary_->SetValue(make_string(u"a").get(), kvp::REG_BINARY, eight, 8), kvp::S_OK);
  ASSERT_EQ(primary_->SetStringValue(make_string(u"b").get(), make_string(u"b").get()), kvp::S_OK);
  ASSERT_EQ(secondary_->SetValue(make_string(u"a").get(), kvp::REG_BINARY, two, 2), kvp::S_OK);
  ASSERT_EQ(secondary_->SetStringValue(make_string(u"c").get(), make_string(u"c").get()), kvp::S_OK);
  Held<ISH_Registry> d = dual();

  // A primary value too long for the buffer is the answer; the secondary's
  // shorter value of that name is not.
  std::uint8_t buf[6] = {};
  std::uint32_t type = 0, size = sizeof buf;
  EXPECT_EQ(d->GetValue(make_string(u"a").get(), &type, buf, &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, 6u);  // the file store leaves a short length as it was
  EXPECT_EQ(buf[0], 0);

  // Enumerations list the secondary from its first entry even when a
  // primary entry was too long or not text.
  struct Step {
    kvp::HRESULT result;
    const char16_t* name;
  } steps[] = {{SHREG_E_MOREDATA, u"a"},
               {kvp::S_OK, u"b"},
               {kvp::S_OK, u"a"},
               {kvp::S_OK, u"c"},
               {SHREG_E_NOMOREITEMS, nullptr}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    Ref<ISH_String> n;
    size = sizeof buf;
    EXPECT_EQ(d->EnumValue(i, n.out(), &type, buf, &size), steps[i].result) << i;
    if (steps[i].result == kvp::S_OK) {
      EXPECT_EQ(text_of(n.get()), steps[i].name);
    }
  }
  Held<ISH_Registry> d2 = dual();
  std::vector<std::u16string> texts;
  for (std::uint32_t i = 0;; ++i) {
    Ref<ISH_String> n, t;
    const kvp::HRESULT hr = d2->EnumStringValue(i, n.out(), t.out());
    if (hr == SHREG_E_NOMOREITEMS) break;
    if (hr == SHREG_E_WRONGTYPE) continue;
    ASSERT_EQ(hr, kvp::S_OK);
    texts.push_back(text_of(n.get()) + u"=" + text_of(t.get()));
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"b=b", u"c=c"}));
}

TEST_F(DualStore, SecondaryNeverGetsThePrimarysNeededLength) {
  // The registry store reports the length it needs; a secondary asked with
  // that length would write past the caller's buffer.
  kvp::reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
  Held<ISH_Registry> nt;
  ASSERT_EQ(KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, make_string(u"Software\\KvDual").get(), kvp::KEY_ALL_ACCESS,
                                nt.out()),
            kvp::S_OK);
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> big(8, 0xEE);
  ASSERT_EQ(nt->SetValue(make_string(u"a").get(), kvp::REG_BINARY, eight, 8), kvp::S_OK);
  ASSERT_EQ(secondary_->SetValue(make_string(u"a").get(), kvp::REG_BINARY, big.data(), 8), kvp::S_OK);
  Held<ISH_Registry> d;
  ASSERT_EQ(KV_CreateDualRegistry(nt.get(), secondary_.get(), d.out()), kvp::S_OK);
  std::uint8_t buf[6] = {};
  std::uint32_t type = 0, size = sizeof buf;
  EXPECT_EQ(d->GetValue(make_string(u"a").get(), &type, buf, &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buf[0], 0);
  d.reset();
  nt.reset();
  kvp::reg::set_registry_folder(u"");
}

// root { Outer { Inner { Path } Pct X N Bad } Top }
KV_StaticRegistryEntry* table() {
  static KV_StaticRegistryEntry t[] = {
      {KV_STATIC_KEY, u"", nullptr, nullptr, nullptr},         {KV_STATIC_KEY, u"Outer", nullptr, nullptr, nullptr},
      {KV_STATIC_KEY, u"Inner", nullptr, nullptr, nullptr},    {KV_STATIC_VALUE, u"Path", u"%1\\bin", nullptr, nullptr},
      {KV_STATIC_VALUE, u"Lib", u"%2", nullptr, nullptr},      {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr},
      {KV_STATIC_VALUE, u"Pct", u"100%%", nullptr, nullptr},   {KV_STATIC_VALUE, u"X", u"%x%", nullptr, nullptr},
      {KV_STATIC_VALUE, u"N", u" 42", nullptr, nullptr},       {KV_STATIC_VALUE, u"Bad", u"4x", nullptr, nullptr},
      {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr}, {KV_STATIC_VALUE, u"Top", u"top", nullptr, nullptr},
      {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr}, {KV_STATIC_END, nullptr, nullptr, nullptr, nullptr},
  };
  return t;
}

std::u16string folder_of(const std::u16string& host) {
  const std::u16string w = *kvshared::settings::files::windows_path(kvp::text::to_utf8(host));
  return w.substr(0, w.rfind(u'\\'));
}

TEST(StaticStore, PlaceholdersInValuesReadByName) {
  Held<ISH_Registry> root;
  ASSERT_EQ(KV_CreateStaticRegistry(table(), root.out()), kvp::S_OK);
  Held<ISH_Registry> inner;
  ASSERT_EQ(root->OpenKey(make_string(u"outer\\INNER").get(), kvp::KEY_READ, inner.out()), kvp::S_OK);
  const std::u16string exe = folder_of(kvp::kernel::executable_path());
  EXPECT_EQ(get_text(inner.get(), u"path"), exe + u"\\bin");
  EXPECT_FALSE(get_text(inner.get(), u"Lib").empty());

  Ref<ISH_String> n, t;
  ASSERT_EQ(inner->EnumStringValue(0, n.out(), t.out()), kvp::S_OK);
  EXPECT_EQ(text_of(n.get()), u"Path");
  EXPECT_EQ(text_of(t.get()), u"%1\\bin");

  // GetValue gives the replaced text and its length, EnumValue the stored one.
  const std::uint32_t needed = static_cast<std::uint32_t>((exe.size() + 5) * 2);
  std::vector<char16_t> buf(exe.size() + 5);
  std::uint32_t type = 0, size = needed - 1;
  EXPECT_EQ(inner->GetValue(make_string(u"Path").get(), &type, buf.data(), &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, needed);
  ASSERT_EQ(inner->GetValue(make_string(u"Path").get(), &type, buf.data(), &size), kvp::S_OK);
  EXPECT_EQ(type, kvp::REG_SZ);
  EXPECT_EQ(std::u16string(buf.data()), exe + u"\\bin");
  size = 4;
  EXPECT_EQ(inner->EnumValue(0, n.out(), &type, buf.data(), &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, 14u);
  ASSERT_EQ(inner->EnumValue(0, n.out(), &type, buf.data(), &size), kvp::S_OK);
  EXPECT_EQ(std::u16string(buf.data()), u"%1\\bin");
  EXPECT_EQ(inner->EnumValue(2, n.out(), &type, buf.data(), &size), SHREG_E_NOMOREITEMS);

  Held<ISH_Registry> outer;
  ASSERT_EQ(root->OpenKey(make_string(u"Outer\\").get(), kvp::KEY_READ, outer.out()), kvp::S_OK);
  EXPECT_EQ(get_text(outer.get(), u"Pct"), u"100%");
  EXPECT_EQ(get_text(outer.get(), u"X"), u"%x%");
  std::int32_t v = 0;
  EXPECT_EQ(outer->GetLongValue(make_string(u"N").get(), &v), kvp::S_OK);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(outer->GetLongValue(make_string(u"Bad").get(), &v), SHREG_E_NOTANUMBER);
  EXPECT_EQ(outer->GetLongValue(make_string(u"None").get(), &v), SHREG_E_NOTFOUND);
  EXPECT_EQ(v, 42);
}

TEST(StaticStore, KeysByPathAndInTableOrder) {
  Held<ISH_Registry> root;
  ASSERT_EQ(KV_CreateStaticRegistry(table(), root.out()), kvp::S_OK);
  Ref<ISH_String> n;
  ASSERT_EQ(root->EnumKey(0, n.out()), kvp::S_OK);
  EXPECT_EQ(text_of(n.get()), u"Outer");
  EXPECT_EQ(root->EnumKey(1, n.out()), SHREG_E_NOMOREITEMS);
  Ref<ISH_String> t;
  ASSERT_EQ(root->EnumStringValue(0, n.out(), t.out()), kvp::S_OK);
  EXPECT_EQ(text_of(n.get()), u"Top");
  EXPECT_EQ(root->EnumStringValue(1, n.out(), t.out()), SHREG_E_NOMOREITEMS);

  Held<ISH_Registry> k;
  for (const char16_t* bad : {u"Outer\\Nope", u"Out", u"Outerx", u"Inner", u"\\Outer"}) {
    EXPECT_EQ(root->OpenKey(make_string(bad).get(), kvp::KEY_READ, k.out()), SHREG_E_NOTFOUND);
  }
  ASSERT_EQ(root->OpenKey(make_string(u"").get(), kvp::KEY_READ, k.out()), kvp::S_OK);
  EXPECT_EQ(get_text(k.get(), u"TOP"), u"top");
  // A second store over the same table links it the same way.
  Held<ISH_Registry> again;
  ASSERT_EQ(KV_CreateStaticRegistry(table(), again.out()), kvp::S_OK);
  EXPECT_EQ(get_text(again.get(), u"Top"), u"top");
  expect_read_only(root.get());
}

}  // namespace

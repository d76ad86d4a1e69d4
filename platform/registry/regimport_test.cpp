// Importing registry files in both of their forms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/classobj.h"
#include "platform/kernel/errors.h"
#include "platform/registry/registry.h"

namespace {

using namespace kvp;

class RegImport : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvp_regimport_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
  }
  void TearDown() override {
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  std::u16string write(const std::string& name, const std::string& bytes) {
    const std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return std::u16string(p.begin(), p.end());
  }
  // The file as UTF-16LE with its mark.
  static std::string utf16(const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  static std::u16string text(const char16_t* path, const char16_t* name) {
    HKEY k = HKEY_NULL;
    if (reg::open_key(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &k) != 0) return u"<no key>";
    char16_t buf[256] = {};
    std::uint32_t type = 0, size = sizeof buf;
    const LSTATUS s = reg::query_value(k, name, &type, buf, &size);
    reg::close_key(k);
    if (s != 0) return u"<no value>";
    std::u16string out(buf, size / 2);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }
  static std::vector<std::uint8_t> data(const char16_t* path, const char16_t* name, std::uint32_t* type) {
    HKEY k = HKEY_NULL;
    if (reg::open_key(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &k) != 0) return {};
    std::uint8_t buf[256];
    std::uint32_t size = sizeof buf;
    const LSTATUS s = reg::query_value(k, name, type, buf, &size);
    reg::close_key(k);
    return s == 0 ? std::vector<std::uint8_t>(buf, buf + size) : std::vector<std::uint8_t>{};
  }
  std::string dir_;
};

TEST_F(RegImport, BothFormsWithEveryKindOfValue) {
  const std::u16string body =
      u"[HKEY_CLASSES_ROOT\\KvTest.Auto]\r\n"
      u"@=\"KvTest Automation\"\r\n"
      u"[HKEY_CLASSES_ROOT\\KvTest.Auto\\CurVer]\r\n"
      u"@=\"KvTest.Auto.1\"\r\n"
      u"; a comment\r\n"
      u"[HKEY_CLASSES_ROOT\\KvTest.Auto.1\\CLSID]\r\n"
      u"@=\"{CCCC1202-CCCC-1000-8000-080009AC61A9}\"\r\n"
      u"[HKCR\\KvTest.Values]\r\n"
      u"\"Count\"=dword:0000002a\r\n"
      u"\"Bytes\"=hex:01,02,\\\r\n"
      u"  ff\r\n"
      u"\"Quote\"=\"say \\\"hi\\\" \\\\ there\"\r\n"
      u"\"Gone\"=\"x\"\r\n"
      u"\"Gone\"=-\r\n"
      u"[HKEY_CLASSES_ROOT\\KvTest.Old\\Deep\\Er]\r\n"
      u"\"v\"=\"1\"\r\n"
      u"[-HKEY_CLASSES_ROOT\\KvTest.Old]\r\n";
  const struct {
    const char* what;
    std::string file;
    std::u16string expand;  // hex(2) data of the form
  } forms[] = {
      {"REGEDIT4", "REGEDIT4\r\n\r\n" + std::string(body.begin(), body.end()) +
                       "[HKCR\\KvTest.Values]\r\n\"Path\"=hex(2):25,00\r\n", u"%"},
      {"5.00", utf16(u"Windows Registry Editor Version 5.00\r\n\r\n" + body +
                     u"[HKCR\\KvTest.Values]\r\n\"Path\"=hex(2):25,00,00,00\r\n"), u"%"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(reg::import_reg_file(write("in.reg", f.file)), ERROR_SUCCESS);
    EXPECT_EQ(text(u"KvTest.Auto", nullptr), u"KvTest Automation");
    EXPECT_EQ(text(u"KvTest.Auto\\CurVer", nullptr), u"KvTest.Auto.1");
    EXPECT_EQ(text(u"KvTest.Values", u"Quote"), u"say \"hi\" \\ there");
    EXPECT_EQ(text(u"KvTest.Values", u"Gone"), u"<no value>");
    EXPECT_EQ(text(u"KvTest.Old\\Deep\\Er", u"v"), u"<no key>") << "[-key] takes the subkeys too";
    EXPECT_EQ(text(u"KvTest.Old", nullptr), u"<no key>");
    std::uint32_t type = 0;
    const auto count = data(u"KvTest.Values", u"Count", &type);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(count, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));
    EXPECT_EQ(data(u"KvTest.Values", u"Bytes", &type), (std::vector<std::uint8_t>{1, 2, 0xff}));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(text(u"KvTest.Values", u"Path"), f.expand) << "8-bit text of REGEDIT4 is widened";
    // The ProgID reaches its class through CurVer.
    CLSID got{};
    ASSERT_EQ(com::clsid_from_prog_id(u"KvTest.Auto", &got), S_OK);
    EXPECT_EQ(guid_to_string(got), u"{CCCC1202-CCCC-1000-8000-080009AC61A9}");
  }  // The further roots by name.
  ASSERT_EQ(reg::import_reg_file(write("roots.reg", "REGEDIT4\r\n[HKCC\\KvTest]\r\n\"a\"=\"1\"\r\n"
                                                    "[HKEY_DYN_DATA\\KvTest]\r\n[HKEY_PERFORMANCE_DATA\\KvTest]\r\n")),
            ERROR_SUCCESS);
  for (HKEY root : {HKEY_CURRENT_CONFIG, HKEY_DYN_DATA, HKEY_PERFORMANCE_DATA}) {
    HKEY k = HKEY_NULL;
    EXPECT_EQ(reg::open_key(root, u"KvTest", 0, KEY_READ, &k), ERROR_SUCCESS);
    reg::close_key(k);
  }
}

TEST_F(RegImport, FilesThatDoNotReadAreRefused) {
  EXPECT_EQ(reg::import_reg_file(u"/nonexistent/x.reg"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg::import_reg_file(write("a.reg", "REGEDIT5\r\n[HKCR\\A]\r\n")), ERROR_INVALID_DATA);
  EXPECT_EQ(reg::import_reg_file(write("b.reg", "")), ERROR_INVALID_DATA);
  // The lines before a bad one stay imported.
  EXPECT_EQ(reg::import_reg_file(write("c.reg", "REGEDIT4\n[HKCR\\KvA]\n\"x\"=\"1\"\n\"y\"=dword:zz\n\"z\"=\"3\"\n")),
            ERROR_INVALID_DATA);
  EXPECT_EQ(text(u"KvA", u"x"), u"1");
  EXPECT_EQ(text(u"KvA", u"z"), u"<no value>");
  for (const char* bad : {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "REGEDIT4\n[HKCR\\A\n", "REGEDIT4\n\"v\"=\"before any key\"\n",
                          "REGEDIT4\n[HKCR\\A]\n\"v\"=hex:1\n", "REGEDIT4\n[HKCR\\A]\n\"v\"=dword:123456789\n",
                          "REGEDIT4\n[HKCR\\A]\n\"v=\"x\"\n"}) {
    EXPECT_EQ(reg::import_reg_file(write("d.reg", bad)), ERROR_INVALID_DATA) << bad;
  }
}

}  // namespace

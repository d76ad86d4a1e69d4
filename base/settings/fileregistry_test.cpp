#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/settings/settings_files.h"
#include "base/settings/test_support.h"
#include "base/values/test_support.h"

namespace {

using kvtest::Held;
using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;

std::vector<std::pair<std::int32_t, std::u16string>> g_traced;
void record_trace(std::int32_t traceClass, const char16_t* text) { g_traced.emplace_back(traceClass, text); }

class FileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_filereg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_traced.clear();
    kvshared::settings::set_trace_sink(record_trace);
  }
  void TearDown() override {
    kvshared::settings::set_trace_sink(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string host(const char* name) const { return dir_ + "/" + name; }
  std::u16string path(const char* name) const {
    const std::string h = host(name);
    return std::u16string(h.begin(), h.end());
  }
  void write(const char* name, const std::string& bytes) { std::ofstream(host(name), std::ios::binary) << bytes; }
  std::string read(const char* name) {
    std::ifstream f(host(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const char* name) const { return std::filesystem::exists(host(name)); }

  Held<ISH_Registry> open(const char* name, kvp::REGSAM access = kvp::KEY_ALL_ACCESS, kvp::HRESULT expect = kvp::S_OK) {
    Held<ISH_Registry> r;
    EXPECT_EQ(KV_CreateFileRegistry(path(name).c_str(), access, r.out()), expect) << name;
    return r;
  }
  static Held<ISH_Registry> key(ISH_Registry* r, const char16_t* name) {
    Held<ISH_Registry> k;
    EXPECT_EQ(r->OpenKey(make_string(name).get(), kvp::KEY_READ, k.out()), kvp::S_OK);
    return k;
  }
  static std::u16string text(ISH_Registry* r, const char16_t* name) {
    Ref<ISH_String> s;
    const kvp::HRESULT hr = r->GetStringValue(make_string(name).get(), s.out());
    return hr == kvp::S_OK ? text_of(s.get()) : u"<" + std::u16string(hr == SHREG_E_NOTFOUND ? u"none" : u"err") + u">";
  }
  static kvp::HRESULT number(ISH_Registry* r, const char16_t* name, std::int32_t* v) {
    return r->GetLongValue(make_string(name).get(), v);
  }
  static std::vector<std::uint8_t> binary(ISH_Registry* r, const char16_t* name) {
    std::uint8_t data[512];
    std::uint32_t type = 0, size = sizeof data;
    if (r->GetValue(make_string(name).get(), &type, data, &size) != kvp::S_OK || type != kvp::REG_BINARY) return {};
    return std::vector<std::uint8_t>(data, data + size);
  }
  static void set_text(ISH_Registry* r, const char16_t* name, const char16_t* value) {
    ASSERT_EQ(r->SetStringValue(make_string(name).get(), make_string(value).get()), kvp::S_OK);
  }
  static kvp::HRESULT save(ISH_Registry* r) {
    Ref<ISH_RegistryFile> f;
    EXPECT_EQ(r->QueryInterface(IID_ISH_RegistryFile, reinterpret_cast<void**>(f.out())), kvp::S_OK);
    return f->Save();
  }

  std::string dir_;
};

TEST_F(FileStore, SavesKeysAndValuesLineForLine) {
  {
    Held<ISH_Registry> r = open("new.kvs");
    Held<ISH_Registry> b;
    ASSERT_EQ(r->CreateKey(make_string(u"A\\B").get(), kvp::KEY_ALL_ACCESS, b.out()), kvp::S_OK);
    set_text(b.get(), u"Name", u"x y");
  }
  EXPECT_EQ(read("new.kvs"),
            "Save Format v3.0(19990112)\r\n"
            "@begin A\r\n"
            " @begin B\r\n"
            "  Name \"x y\";\r\n"
            " @end;\r\n"
            "@end;\r\n");

  Held<ISH_Registry> r = open("new.kvs", kvp::KEY_READ);
  EXPECT_EQ(text(key(r.get(), u"a\\b").get(), u"NAME"), u"x y");
  Ref<ISH_RegistryFile> f;
  ASSERT_EQ(r->QueryInterface(IID_ISH_RegistryFile, reinterpret_cast<void**>(f.out())), kvp::S_OK);
  Ref<ISH_String> version;
  ASSERT_EQ(f->GetVersion(version.out()), kvp::S_OK);
  EXPECT_EQ(text_of(version.get()), u"3.0(19990112)");
}

TEST_F(FileStore, TokensAndEscapesAsWrittenAndReadBack) {
  struct Case {
    const char16_t* name;
    const char16_t* text;
    const char* line;  // as saved, without the line end
  } cases[] = {
      {u"Tab", u"a\tb", "Tab \"a\\tb\";"},
      {u"Accent", u"caf\u00e9", "Accent \"caf\\u00e9\";"},
      {u"Quotes", u"\"it's\" \\", "Quotes \"\\\"it\\'s\\\" \\\\\";"},
      {u"Controls", u"\a\b\f\n\r\v\x01\x7f", "Controls \"\\a\\b\\f\\n\\r\\v\\u0001\x7f\";"},
      {u"two words", u"", "\"two words\" \"\";"},
      {u"with-hyphen", u"v", "\"with-hyphen\" \"v\";"},
      {u"caf\u00e9", u"v", "caf\xe9 \"v\";"},                // bare, in the ANSI code page
      {u"\u65e5\u672c", u"v", "\"\\u65e5\\u672c\" \"v\";"},  // not in the code page: quoted
      {u"@end", u"v", "\"@end\" \"v\";"},                    // would read as a key end
      {u"", u"default", "\"\" \"default\";"},                // would read as nothing
  };
  for (const Case& c : cases) {
    const std::string file = "t.kvs";
    std::filesystem::remove(host(file.c_str()));
    {
      Held<ISH_Registry> r = open(file.c_str());
      set_text(r.get(), c.name, c.text);
    }
    EXPECT_EQ(read(file.c_str()), "Save Format v3.0(19990112)\r\n" + std::string(c.line) + "\r\n");
    Held<ISH_Registry> back = open(file.c_str(), kvp::KEY_READ);
    EXPECT_EQ(text(back.get(), c.name), c.text) << c.line;
  }
}

TEST_F(FileStore, IntegerAndBinaryNamesAreQuotedToo) {
  const std::uint8_t five[5] = {0, 1, 2, 0xab, 0xff};
  std::vector<std::uint8_t> seventy(70);
  for (std::size_t i = 0; i < seventy.size(); ++i) seventy[i] = static_cast<std::uint8_t>(i);
  {
    Held<ISH_Registry> r = open("n.kvs");
    ASSERT_EQ(r->SetLongValue(make_string(u"a b").get(), -5), kvp::S_OK);
  }
  EXPECT_EQ(read("n.kvs"), "Save Format v3.0(19990112)\r\n\"a b\" -5;\r\n");
  {
    Held<ISH_Registry> r = open("n.kvs");
    std::int32_t v = 0;
    EXPECT_EQ(number(r.get(), u"A B", &v), kvp::S_OK);
    EXPECT_EQ(v, -5);
    ASSERT_EQ(r->DeleteValue(make_string(u"a b").get()), kvp::S_OK);
    ASSERT_EQ(r->SetValue(make_string(u"x-y").get(), kvp::REG_BINARY, five, 5), kvp::S_OK);
  }
  // The byte count in hexadecimal, every data line ended, the end marker alone.
  EXPECT_EQ(read("n.kvs"), "Save Format v3.0(19990112)\r\n@begin-binary \"x-y\" 5;\r\n000102abff\r\n@end-binary;\r\n");
  {
    Held<ISH_Registry> r = open("n.kvs");
    EXPECT_EQ(binary(r.get(), u"x-y"), std::vector<std::uint8_t>(five, five + 5));
    ASSERT_EQ(r->DeleteValue(make_string(u"x-y").get()), kvp::S_OK);
    ASSERT_EQ(r->SetValue(make_string(u"D").get(), kvp::REG_BINARY, seventy.data(), 70), kvp::S_OK);
    ASSERT_EQ(r->SetValue(make_string(u"E").get(), kvp::REG_BINARY, five, 0), kvp::S_OK);
  }
  const std::string text = read("n.kvs");
  EXPECT_NE(text.find("@begin-binary D 46;\r\n"
                      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n"
                      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f\r\n"
                      "404142434445\r\n"
                      "@end-binary;\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("@begin-binary E 0;\r\n@end-binary;\r\n"), std::string::npos) << text;
  Held<ISH_Registry> r = open("n.kvs", kvp::KEY_READ);
  EXPECT_EQ(binary(r.get(), u"D"), seventy);
  std::uint32_t type = 0, size = 4;
  std::uint8_t none[4];
  EXPECT_EQ(r->GetValue(make_string(u"E").get(), &type, none, &size), kvp::S_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(FileStore, LoadsHandWrittenFile) {
  write("hand.kvs",
        "Save Format v4.1(2)\n"
        "# a comment\n"
        "// another\n"
        "; and another\n"
        "@end;\n"
        "\n"
        "Count 5;\n"
        "Neg\t-5 ;\n"
        "abc;\n"
        "Junk abc;\n"
        "@begin-code anything here\n"
        "@begin Outer\r\n"
        "   @begin \"In ner\"\n"
        "      Esc \"\\x41\\x42\\101\\u00e9\\u41\\q\\\"\";\n"
        "      Open \"no end\n"
        "   @end;\n"
        "   \"Quoted name\" \"v\";\n"
        "@begin-binary Old;\n"
        "0a0b0c@end-binary;\n"
        "   After \"still Outer\";\n"
        "@begin-binary Counted 2;\n"
        "0a0b0c\n"
        "@end-binary;\n"
        "@end;\n"
        "Top \"top\";\n");
  Held<ISH_Registry> r = open("hand.kvs", kvp::KEY_READ);
  std::int32_t v = 0;
  EXPECT_EQ(number(r.get(), u"Count", &v), kvp::S_OK);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(number(r.get(), u"Neg", &v), kvp::S_OK);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(number(r.get(), u"abc", &v), SHREG_E_NOTFOUND);
  EXPECT_EQ(number(r.get(), u"Junk", &v), SHREG_E_NOTFOUND);
  EXPECT_EQ(text(r.get(), u"Top"), u"top");
  Held<ISH_Registry> outer = key(r.get(), u"Outer");
  EXPECT_EQ(text(outer.get(), u"Quoted name"), u"v");
  EXPECT_EQ(text(outer.get(), u"After"), u"still Outer");
  EXPECT_EQ(binary(outer.get(), u"Old"), (std::vector<std::uint8_t>{0x0a, 0x0b, 0x0c}));
  EXPECT_EQ(binary(outer.get(), u"Counted"), (std::vector<std::uint8_t>{0x0a, 0x0b}));
  Held<ISH_Registry> inner = key(r.get(), u"Outer\\In ner");
  EXPECT_EQ(text(inner.get(), u"Esc"), u"ABA\u00e9Aq\"");
  EXPECT_EQ(text(inner.get(), u"Open"), u"no end");

  Ref<ISH_RegistryFile> f;
  ASSERT_EQ(r->QueryInterface(IID_ISH_RegistryFile, reinterpret_cast<void**>(f.out())), kvp::S_OK);
  Ref<ISH_String> version;
  ASSERT_EQ(f->GetVersion(version.out()), kvp::S_OK);
  EXPECT_EQ(text_of(version.get()), u"4.1(2)");
}

TEST_F(FileStore, SavedFileReloadsIdentically) {
  const std::uint8_t bytes[3] = {1, 2, 3};
  {
    Held<ISH_Registry> r = open("one.kvs");
    Held<ISH_Registry> k;
    ASSERT_EQ(r->CreateKey(make_string(u"Key one\\Sub").get(), kvp::KEY_ALL_ACCESS, k.out()), kvp::S_OK);
    set_text(k.get(), u"t", u"line\r\nbreak \u00e9 \u20ac");
    ASSERT_EQ(k->SetLongValue(make_string(u"n").get(), -2147483647 - 1), kvp::S_OK);
    ASSERT_EQ(k->SetValue(make_string(u"b").get(), kvp::REG_BINARY, bytes, 3), kvp::S_OK);
    set_text(r.get(), u"top", u"x");
  }
  const std::string first = read("one.kvs");
  std::filesystem::copy_file(host("one.kvs"), host("two.kvs"));
  {
    Held<ISH_Registry> copy = open("two.kvs");
    set_text(copy.get(), u"top", u"x");  // a change, so the copy is written again
  }
  EXPECT_EQ(read("two.kvs"), first);
  Held<ISH_Registry> r = open("two.kvs", kvp::KEY_READ);
  Held<ISH_Registry> k = key(r.get(), u"Key one\\Sub");
  EXPECT_EQ(text(k.get(), u"t"), u"line\r\nbreak \u00e9 \u20ac");
  std::int32_t v = 0;
  EXPECT_EQ(number(k.get(), u"n", &v), kvp::S_OK);
  EXPECT_EQ(v, -2147483647 - 1);
}

TEST_F(FileStore, ValueTypesAndNames) {
  Held<ISH_Registry> r = open("v.kvs");
  set_text(r.get(), u"Name", u"first");
  set_text(r.get(), u"NAME", u"abc");
  EXPECT_EQ(text(r.get(), u"name"), u"abc");  // one value
  Ref<ISH_String> n;
  EXPECT_EQ(r->EnumKey(0, n.out()), SHREG_E_NOMOREITEMS);
  Ref<ISH_String> t;
  ASSERT_EQ(r->EnumStringValue(0, n.out(), t.out()), kvp::S_OK);
  EXPECT_EQ(text_of(n.get()), u"NAME");
  EXPECT_EQ(r->EnumStringValue(1, n.out(), t.out()), SHREG_E_NOMOREITEMS);

  std::int32_t v = 0;
  set_text(r.get(), u"Five", u"5");
  EXPECT_EQ(number(r.get(), u"Five", &v), SHREG_E_NOTANUMBER);
  ASSERT_EQ(r->SetLongValue(make_string(u"Int").get(), 9), kvp::S_OK);
  EXPECT_EQ(text(r.get(), u"Int"), u"<err>");
  Ref<ISH_String> s;
  EXPECT_EQ(r->GetStringValue(make_string(u"Int").get(), s.out()), SHREG_E_WRONGTYPE);

  // A three-character text needs 8 bytes; a short buffer keeps its length.
  std::uint32_t type = 0, size = 7;
  char16_t buf[4];
  EXPECT_EQ(r->GetValue(make_string(u"NAME").get(), &type, buf, &size), SHREG_E_MOREDATA);
  EXPECT_EQ(size, 7u);
  size = 8;
  ASSERT_EQ(r->GetValue(make_string(u"NAME").get(), &type, buf, &size), kvp::S_OK);
  EXPECT_EQ(type, kvp::REG_SZ);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(buf), u"abc");
  size = 4;
  std::int32_t raw = 0;
  ASSERT_EQ(r->GetValue(make_string(u"Int").get(), &type, &raw, &size), kvp::S_OK);
  EXPECT_EQ(type, kvp::REG_DWORD);
  EXPECT_EQ(raw, 9);

  // SetValue by type; an unknown type fails and the old value is gone.
  const std::int32_t seven = 7;
  ASSERT_EQ(r->SetValue(make_string(u"Int").get(), kvp::REG_DWORD, &seven, 4), kvp::S_OK);
  EXPECT_EQ(number(r.get(), u"Int", &v), kvp::S_OK);
  EXPECT_EQ(v, 7);
  const char16_t unterminated[2] = {u'h', u'i'};  // the length bounds the text
  ASSERT_EQ(r->SetValue(make_string(u"Sz").get(), kvp::REG_SZ, unterminated, 4), kvp::S_OK);
  EXPECT_EQ(text(r.get(), u"Sz"), u"hi");
  EXPECT_EQ(r->SetValue(make_string(u"Int").get(), kvp::REG_MULTI_SZ, u"a\0", 6), kvp::E_FAIL);
  EXPECT_EQ(number(r.get(), u"Int", &v), SHREG_E_NOTFOUND);
  EXPECT_EQ(r->SetValue(make_string(u"Int").get(), kvp::REG_DWORD, &seven, 2), kvp::E_FAIL);

  EXPECT_EQ(r->DeleteValue(make_string(u"Five").get()), kvp::S_OK);
  EXPECT_EQ(r->DeleteValue(make_string(u"Five").get()), SHREG_E_NOTFOUND);
}

TEST_F(FileStore, KeysCreateOpenDelete) {
  Held<ISH_Registry> r = open("k.kvs");
  Held<ISH_Registry> c;
  ASSERT_EQ(r->CreateKey(make_string(u"A\\B\\C").get(), kvp::KEY_ALL_ACCESS, c.out()), kvp::S_OK);
  Held<ISH_Registry> again;
  ASSERT_EQ(r->CreateKey(make_string(u"a\\b\\c").get(), kvp::KEY_ALL_ACCESS, again.out()), kvp::S_OK);
  EXPECT_EQ(again.get(), c.get());
  Held<ISH_Registry> missing;
  EXPECT_EQ(r->OpenKey(make_string(u"A\\X").get(), kvp::KEY_READ, missing.out()), kvp::E_FAIL);
  EXPECT_EQ(r->DeleteKey(make_string(u"A\\X\\Y").get()), kvp::E_FAIL);
  EXPECT_EQ(r->DeleteKey(make_string(u"A\\B").get()), kvp::S_OK);
  EXPECT_EQ(r->OpenKey(make_string(u"A\\B").get(), kvp::KEY_READ, missing.out()), kvp::E_FAIL);
  Ref<ISH_String> n;
  EXPECT_EQ(r->EnumKey(0, n.out()), kvp::S_OK);
  EXPECT_EQ(text_of(n.get()), u"A");

  // Keys that callers still hold after their key went, or their root, stay usable.
  set_text(c.get(), u"orphan", u"v");
  EXPECT_EQ(save(c.get()), kvp::E_FAIL);  // no file of its own
  r.reset();
  set_text(c.get(), u"still", u"fine");
  EXPECT_EQ(text(c.get(), u"still"), u"fine");
}

TEST_F(FileStore, ExistingFileIsLoadedForEveryAccess) {
  const std::string original =
      "Save Format v3.0(19990112)\r\n"
      "# kept because nothing rewrites the file\r\n"
      "Keep \"me\";\r\n";
  write("e.kvs", original);
  for (kvp::REGSAM access : {kvp::KEY_ALL_ACCESS, kvp::KEY_WRITE, kvp::KEY_READ}) {
    Held<ISH_Registry> r = open("e.kvs", access);
    EXPECT_EQ(text(r.get(), u"Keep"), u"me");
    EXPECT_EQ(save(r.get()), kvp::S_OK);  // nothing changed: nothing written
  }
  EXPECT_EQ(read("e.kvs"), original);
  {
    Held<ISH_Registry> r = open("e.kvs");
    set_text(r.get(), u"Added", u"too");
  }
  Held<ISH_Registry> r = open("e.kvs", kvp::KEY_READ);
  EXPECT_EQ(text(r.get(), u"Keep"), u"me");
  EXPECT_EQ(text(r.get(), u"Added"), u"too");
}

TEST_F(FileStore, BadHeaderOrMissingFile) {
  for (const char* header : {"Save Format v3.0\r\nKeep \"me\";\r\n", "Save Format 3.0(1)\r\n", "", "garbage"}) {
    write("h.kvs", header);
    for (kvp::REGSAM access : {kvp::KEY_READ, kvp::KEY_ALL_ACCESS}) {
      ISH_Registry* untouched = reinterpret_cast<ISH_Registry*>(0x1);
      EXPECT_EQ(KV_CreateFileRegistry(path("h.kvs").c_str(), access, &untouched), kvp::E_FAIL) << header;
      EXPECT_EQ(untouched, reinterpret_cast<ISH_Registry*>(0x1));
    }
    EXPECT_EQ(read("h.kvs"), header);
  }
  // Without a file: KEY_READ fails and makes none; other access starts empty
  // and creates the file.
  open("none.kvs", kvp::KEY_READ, kvp::E_FAIL);
  EXPECT_FALSE(exists("none.kvs"));
  { open("none.kvs"); }
  EXPECT_EQ(read("none.kvs"), "Save Format v3.0(19990112)\r\n");
  EXPECT_EQ(KV_CreateFileRegistry(nullptr, kvp::KEY_READ, nullptr), kvp::E_POINTER);
}

// A file-size limit makes the writes of a save fail (even for a privileged
// user), as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved_;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_);
  }

 private:
  rlimit saved_{};
  void (*old_)(int);
};

TEST_F(FileStore, FailedSaveKeepsOldFileAndChanges) {
  const std::string original = "Save Format v3.0(19990112)\r\nKeep \"me\";\r\n";
  write("s.kvs", original);
  Held<ISH_Registry> r = open("s.kvs");
  set_text(r.get(), u"Long", std::u16string(200, u'z').c_str());
  {
    FileSizeLimit limit(64);
    EXPECT_EQ(save(r.get()), kvp::E_FAIL);
  }
  EXPECT_EQ(read("s.kvs"), original);  // whole, not cut
  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_EQ(g_traced[0].first, 0);
  EXPECT_NE(g_traced[0].second.find(path("s.kvs")), std::u16string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

  // The changes are still pending: the next save writes them.
  EXPECT_EQ(save(r.get()), kvp::S_OK);
  EXPECT_NE(read("s.kvs").find("Long \"zzz"), std::string::npos);

  // The last release saves; when that fails the old file stays and it is traced.
  set_text(r.get(), u"Long", std::u16string(300, u'y').c_str());
  const std::string before = read("s.kvs");
  {
    FileSizeLimit limit(64);
    r.reset();
  }
  EXPECT_EQ(read("s.kvs"), before);
  EXPECT_EQ(g_traced.size(), 2u);
}

TEST_F(FileStore, CopyDirRelativeOnDiskAbsoluteInMemory) {
  const std::u16string folder = *kvshared::settings::files::full_path(path(""));  // ends with a backslash
  std::u16string parent = folder.substr(0, folder.size() - 1);
  parent = parent.substr(0, parent.rfind(u'\\') + 1);
  const std::string web =
      "Save Format v3.0(19990112)\r\n"
      "@begin Build\r\n"
      " @begin Debug\r\n"
      "  CopyDir \"..\\\\out\";\r\n"
      " @end;\r\n"
      " Order \"Debug\";\r\n"
      "@end;\r\n"
      "Type \"web\";\r\n";
  write("p.kvp", web);
  {
    Held<ISH_Registry> r = open("p.kvp");
    EXPECT_EQ(text(key(r.get(), u"Build\\Debug").get(), u"CopyDir"), parent + u"out");
  }
  EXPECT_EQ(read("p.kvp"), web);  // converting is no change
  {
    Held<ISH_Registry> r = open("p.kvp");
    set_text(r.get(), u"Type", u"web");
    set_text(key(r.get(), u"Build\\Debug").get(), u"CopyDir", (folder + u"dist").c_str());
  }
  EXPECT_NE(read("p.kvp").find("CopyDir \"dist\";"), std::string::npos) << read("p.kvp");

  // Other project types keep the text as it is.
  write("q.kvp", web.substr(0, web.find("Type")) + "Type \"Web\";\r\n");
  Held<ISH_Registry> r = open("q.kvp");
  EXPECT_EQ(text(key(r.get(), u"Build\\Debug").get(), u"CopyDir"), u"..\\out");
}

}  // namespace

/*
 * Checks the registry calls against real files, asserting result codes, returned sizes and the
 * bytes that end up on disk. Tests based on the fixture start with the registry folder pointed at
 * a fresh temporary one; since that setting belongs to the whole process, teardown resets it.
 * Setting the folder again makes the next call read the file, which separates what was saved from
 * what was only in memory. The later tests fork children to check an interrupted save and
 * concurrent writers, and these children leave through a signal or _exit, so they never run the
 * parent's teardown.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file/testing/scratch_folder.h"

namespace {

using namespace kvp;
namespace fs = std::filesystem;

// Splits each UTF-16 unit low byte first and adds two zero bytes, so u"abc" becomes 61 00 62 00 63
// 00 00 00, 8 bytes. Units are copied one by one, so surrogates need no pairing.
std::vector<std::uint8_t> bytes_of(std::u16string_view s) {  // UTF-16LE with terminator
  std::vector<std::uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Gives each test an empty registry of its own. The helpers work on HKEY_CURRENT_USER, and the
// handles they return are closed by the test.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kvp_registry_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Widening char by char is enough because the path is plain ASCII.
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
  }
  void TearDown() override {
    reg::set_save_hook(nullptr);
    // Runs before the folder is removed, so that the process no longer points at a deleted folder.
    reg::set_registry_folder(u"");
    fs::remove_all(dir_);
  }
  // Forgets what the process has read, so the next call reads the file.
  void reload() { reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end())); }
  // Reads in binary so that two snapshots compare byte for byte. A file that cannot be opened
  // gives an empty string.
  std::string file_text() {
    std::ifstream f(dir_ + "/current_user.kvreg", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  HKEY create(const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k{};
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // HKEY cannot do.
    EXPECT_EQ(reg::create_key(HKEY_CURRENT_USER, path, 0, sam, &k), ERROR_SUCCESS);
    return k;
  }
  void set_sz(HKEY k, const char16_t* name, std::u16string_view text) {
    const auto b = bytes_of(text);
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(reg::set_value(k, name, REG_SZ, b.data(), static_cast<std::uint32_t>(b.size())), ERROR_SUCCESS);
  }
  // Asks for the size first, then reads. The buffer is zero-filled and one unit larger than the
  // data, so the result ends properly even for a value stored without a terminator: 8 bytes give 5
  // units. A failed first query yields the marker text, which then shows up in the comparison.
  std::u16string get_sz(HKEY k, const char16_t* name) {
    std::uint32_t size = 0, type = 0;
    if (reg::query_value(k, name, &type, nullptr, &size) != ERROR_SUCCESS) return u"<missing>";
    std::vector<char16_t> buf(size / 2 + 1);
    EXPECT_EQ(reg::query_value(k, name, &type, buf.data(), &size), ERROR_SUCCESS);
    return std::u16string(buf.data());
  }
  std::string dir_;
};

TEST_F(Registry, CreateOpenAndEveryResultCode) {
  HKEY k{};
  EXPECT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Software\\Acme", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  std::uint32_t disp = 0;
  ASSERT_EQ(reg::create_key(HKEY_CURRENT_USER, u"Software\\Acme\\App", 0, KEY_ALL_ACCESS, &k, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  HKEY again{};
  // Other case and a trailing backslash still name the same key, so nothing is created.
  ASSERT_EQ(reg::create_key(HKEY_CURRENT_USER, u"software\\ACME\\app\\", 0, KEY_READ, &again, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  set_sz(k, u"Name", u"abc");

  // Missing value; rights that the handle does not carry.
  std::uint32_t size = 0;
  EXPECT_EQ(reg::query_value(k, u"Nope", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg::delete_value(k, u"Nope"), ERROR_FILE_NOT_FOUND);
  // KEY_READ is 0x20019 and lacks the KEY_SET_VALUE bit 0x0002, so the handle is refused even
  // though the key itself was created with full access through k.
  EXPECT_EQ(reg::set_value(again, u"Name", REG_SZ, "x\0", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg::delete_value(again, u"Name"), ERROR_ACCESS_DENIED);
  HKEY sub{};
  EXPECT_EQ(reg::create_key(again, u"New", 0, KEY_READ, &sub), ERROR_ACCESS_DENIED);
  HKEY write_only{};
  // KEY_WRITE is 0x20006: it can set values and create subkeys, but lacks the bits for querying
  // (0x0001) and enumerating (0x0008).
  ASSERT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Software\\Acme", 0, KEY_WRITE, &write_only), ERROR_SUCCESS);
  // This key has no value called Name, so the answer also shows that rights are checked before the
  // value is looked up.
  EXPECT_EQ(reg::query_value(write_only, u"Name", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  char16_t name[64];
  std::uint32_t chars = 64;
  EXPECT_EQ(reg::enum_key(write_only, 0, name, &chars), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg::open_key(write_only, u"App", 0, KEY_READ, &sub), ERROR_SUCCESS);  // opening needs no right
  EXPECT_EQ(reg::close_key(sub), ERROR_SUCCESS);

  // A short buffer: the size needed is stored.
  char16_t buf[4];
  size = 7;  // "abc" and its terminator take 8 bytes
  std::uint32_t type = 0;
  EXPECT_EQ(reg::query_value(k, u"name", &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  size = 8;
  EXPECT_EQ(reg::query_value(k, u"NAME", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(buf), u"abc");

  // Past the last item.
  chars = 64;
  // The key has no subkeys and one value, so index 0 is already past the end here and index 1 is
  // in the next check.
  EXPECT_EQ(reg::enum_key(k, 0, name, &chars), ERROR_NO_MORE_ITEMS);
  chars = 64;
  EXPECT_EQ(reg::enum_value(k, 1, name, &chars, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // A key with subkeys is not deleted; its handles stop working once it is.
  EXPECT_EQ(reg::delete_key(HKEY_CURRENT_USER, u"Software\\Acme"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg::delete_key(HKEY_CURRENT_USER, u"Software\\Acme\\Missing"), ERROR_FILE_NOT_FOUND);
  // Deletes the key through another handle while k and again are still open on it.
  EXPECT_EQ(reg::delete_key(write_only, u"App"), ERROR_SUCCESS);
  // An old handle reports the deletion, while opening the same path afresh finds nothing and gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(reg::query_value(k, u"Name", nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Software\\Acme\\App", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);

  // Bad handles.
  EXPECT_EQ(reg::close_key(k), ERROR_SUCCESS);
  EXPECT_EQ(reg::close_key(k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg::query_value(k, u"Name", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // 0x80000007 is one past the last predefined root, HKEY_DYN_DATA.
  EXPECT_EQ(reg::open_key(HKEY(0x80000007u), u"x", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg::set_value(HKEY(12345), u"x", REG_SZ, "\0\0", 2), ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg::close_key(HKEY_CURRENT_USER), ERROR_SUCCESS);  // roots are never closed
  EXPECT_EQ(reg::close_key(again), ERROR_SUCCESS);
  EXPECT_EQ(reg::close_key(write_only), ERROR_SUCCESS);
}

TEST_F(Registry, RootsAreSeparateAndViewFlagIsAccepted) {
  HKEY m{};
  ASSERT_EQ(reg::create_key(HKEY_LOCAL_MACHINE, u"Software\\Acme", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &m),
            ERROR_SUCCESS);
  set_sz(m, u"Location", u"/opt/acme/");
  HKEY u{};
  // The same path was created under the other root only.
  EXPECT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Software\\Acme", 0, KEY_READ, &u), ERROR_FILE_NOT_FOUND);
  HKEY r{};
  ASSERT_EQ(reg::open_key(HKEY_LOCAL_MACHINE, u"Software\\Acme", 0, KEY_READ | KEY_WOW64_64KEY, &r), ERROR_SUCCESS);
  EXPECT_EQ(get_sz(r, u"Location"), u"/opt/acme/");
  EXPECT_TRUE(fs::exists(dir_ + "/local_machine.kvreg"));
  reg::close_key(m);
  reg::close_key(r);
  // The three further roots, each in its own file.
  for (auto [root, file] : {std::pair{HKEY_PERFORMANCE_DATA, "/performance_data.kvreg"},
                            std::pair{HKEY_CURRENT_CONFIG, "/current_config.kvreg"},
                            std::pair{HKEY_DYN_DATA, "/dyn_data.kvreg"}}) {
    // The value stored under each root is its own file name, so roots that shared storage would
    // read back the wrong text.
    std::u16string expected;
    for (const char* c = file; *c; ++c) expected += static_cast<char16_t>(*c);
    HKEY k{};
    ASSERT_EQ(reg::create_key(root, u"Software\\Acme", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    set_sz(k, u"Root", expected);
    reg::close_key(k);
    EXPECT_TRUE(fs::exists(dir_ + file)) << file;
    ASSERT_EQ(reg::open_key(root, u"Software\\Acme", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(get_sz(k, u"Root"), expected);
    reg::close_key(k);
    EXPECT_EQ(reg::close_key(root), ERROR_SUCCESS);
  }
  EXPECT_EQ(reg::open_key(HKEY(0x80000007u), u"Software", 0, KEY_READ, &r), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, LongAndAwkwardTextIsReadWholeAfterReload) {
  std::u16string text;
  for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  // Characters the file form must escape or encode.
  text.replace(100, 11, u"\"\\\n\r\t\u00e9\u20ac\U0001F600\x01\x7f");
  // Index 5000 lies outside the replaced range 100 to 110, so both kinds of awkward text are
  // present. Half a pair has no valid UTF-8 form, yet it must come back unchanged.
  text[5000] = 0xD800;  // a lone surrogate
  // The replacement is also eleven units long, as the emoji counts as two, so the length stays the
  // same.
  ASSERT_EQ(text.size(), 10000u);
  HKEY k = create(u"Long");
  set_sz(k, u"Text", text);
  reload();
  std::uint32_t size = 0;
  ASSERT_EQ(reg::query_value(k, u"Text", nullptr, nullptr, &size), ERROR_SUCCESS);
  // 2 x (10000 + 1) bytes, counting the terminator.
  EXPECT_EQ(size, 20002u);
  // The filler makes units that the call did not write visible in the comparison.
  std::u16string back(size / 2, u'?');
  ASSERT_EQ(reg::query_value(k, u"Text", nullptr, back.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(back.back(), 0);
  back.pop_back();
  EXPECT_EQ(back, text);
  reg::close_key(k);
}

// The order of the cases matters: their index is also used as the enumeration index. Raw,
// odd-sized and empty data are included because a type code does not restrict the bytes stored
// under it.
TEST_F(Registry, EveryTypeKeepsItsBytesThroughTheFile) {
  struct Case {
    const char16_t* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {u"", REG_SZ, bytes_of(u"default value")},
      {u"sz", REG_SZ, bytes_of(u"x y")},
      {u"expand", REG_EXPAND_SZ, bytes_of(u"%HOME%/bin")},
      {u"link", REG_LINK, bytes_of(u"\\Registry\\Other")},
      {u"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"binary", REG_BINARY, {0x00, 0xFF, 0x10}},
      {u"dword", REG_DWORD, {0x2A, 0, 0, 0x80}},
      {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
      {u"odd text", REG_SZ, {'a', 0, 'b'}},       // not a whole text: kept raw
      {u"unterminated", REG_SZ, {'a', 0, 'b', 0}},
      {u"short dword", REG_DWORD, {1, 2, 3}},
      {u"empty", REG_BINARY, {}},
      {u"custom type", 0x1234, {9}},
  };
  HKEY k = create(u"Types");
  for (const auto& c : cases)
    ASSERT_EQ(reg::set_value(k, c.name, c.type, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
              ERROR_SUCCESS);
  // Without this the values could be answered from memory and the file form would go untested.
  reload();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Large enough for the longest case, the link text, at 32 bytes.
    std::uint8_t buf[64];
    std::uint32_t type = 0, size = sizeof buf;
    ASSERT_EQ(reg::query_value(k, c.name, &type, buf, &size), ERROR_SUCCESS) << i;
    EXPECT_EQ(type, c.type) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + size), c.data) << i;
    // Enumeration gives the values in the order they were first set.
    char16_t name[32];
    std::uint32_t chars = 32;
    size = sizeof buf;
    ASSERT_EQ(reg::enum_value(k, static_cast<std::uint32_t>(i), name, &chars, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), c.name);
  }
  // The common types stay readable in the file.
  const std::string f = file_text();
  EXPECT_NE(f.find("value \"sz\" 1 \"x y\""), std::string::npos) << f;
  // The bytes 2A 00 00 80 read low byte first are 0x8000002A, which is 2147483690.
  EXPECT_NE(f.find("value \"dword\" 4 dword:2147483690"), std::string::npos) << f;
  reg::close_key(k);
}

TEST_F(Registry, NamesIgnoreCaseAndEnumerationIsStable) {
  HKEY k = create(u"Order");
  for (const char16_t* n : {u"beta", u"Alpha", u"_under", u"\u00e9t\u00e9", u"GAMMA"}) {
    HKEY s{};
    ASSERT_EQ(reg::create_key(k, n, 0, KEY_READ, &s), ERROR_SUCCESS);
    reg::close_key(s);
  }
  HKEY s{};
  ASSERT_EQ(reg::open_key(k, u"\u00c9T\u00c9", 0, KEY_READ, &s), ERROR_SUCCESS);  // case-free beyond ASCII
  reg::close_key(s);
  set_sz(k, u"Name", u"one");
  set_sz(k, u"NAME", u"two");  // the same value
  set_sz(k, u"after", u"three");

  auto list = [&] {
    std::vector<std::u16string> names;
    char16_t buf[32];
    for (std::uint32_t i = 0;; ++i) {
      // Reset on each pass, because the call replaces the capacity with the length written.
      std::uint32_t chars = 32;
      const LSTATUS st = reg::enum_key(k, i, buf, &chars);
      if (st == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(st, ERROR_SUCCESS);
      names.emplace_back(buf, chars);
    }
    return names;
  };
  // Sorting is by upper-cased name: '_' (0x5F) follows 'G' (0x47) but would come before lower-case
  // letters, and É (0xC9) comes last.
  const std::vector<std::u16string> expected = {u"Alpha", u"beta", u"GAMMA", u"_under", u"\u00e9t\u00e9"};
  EXPECT_EQ(list(), expected);
  reload();
  EXPECT_EQ(list(), expected);

  // Names that do not fit report their length; data that does not fit its size.
  char16_t name[8];
  std::uint32_t chars = 4;  // "beta" and its terminator need 5
  EXPECT_EQ(reg::enum_key(k, 1, name, &chars), ERROR_MORE_DATA);
  // The length reported leaves out the terminator, so a retry needs one more than this number.
  EXPECT_EQ(chars, 4u);
  chars = 5;
  EXPECT_EQ(reg::enum_key(k, 1, name, &chars), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"beta");
  char16_t vname[16];
  std::uint8_t data[16];
  std::uint32_t size = sizeof data;
  chars = 4;
  EXPECT_EQ(reg::enum_value(k, 0, vname, &chars, nullptr, data, &size), ERROR_MORE_DATA);  // the name is short
  EXPECT_EQ(chars, 4u);
  // The data size is reported even though only the name was short: "two" and its terminator.
  EXPECT_EQ(size, 8u);
  chars = 16;
  size = 7;
  EXPECT_EQ(reg::enum_value(k, 0, vname, &chars, nullptr, data, &size), ERROR_MORE_DATA);  // the data is short
  EXPECT_EQ(size, 8u);
  chars = 16;
  size = 8;
  ASSERT_EQ(reg::enum_value(k, 0, vname, &chars, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(vname), u"Name");  // the first spelling stays
  EXPECT_EQ(get_sz(k, u"name"), u"two");

  reg::KeyInfo info{};
  ASSERT_EQ(reg::query_info_key(k, &info), ERROR_SUCCESS);
  // The longest subkey name is "_under" (6), the longest value name "after" (5), and the largest
  // value "three" with its terminator, 12 bytes. Name and NAME count once.
  EXPECT_EQ(info.subkeys, 5u);
  EXPECT_EQ(info.max_subkey_len, 6u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.max_value_name_len, 5u);
  EXPECT_EQ(info.max_value_len, 12u);
  reg::close_key(k);
}

TEST_F(Registry, MalformedLinesOfTheFileAreSkipped) {
  fs::create_directories(dir_);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the first registry call reads it. The first key line ends in CR LF and must still be accepted.
  std::ofstream(dir_ + "/current_user.kvreg", std::ios::binary)
      << "kvregistry 1\n"
         "key \"Good\"\r\n"
         "value \"a\" 1 \"ok\"\n"
         "value \"b\" 1 \"no end\n"
         "value \"c\" 3 hex:0\n"
         "value \"d\" x \"text\"\n"
         "value \"e\" 4 dword:99999999999\n"
         "value \"f\" 1 \"bad\\u12\"\n"
         "key \"Bad\" \"a\\\\b\"\n"
         "value \"g\" 1 \"lost\"\n"
         "key \"Half \n"
         "garbage\n"
         "value \"h\" 3 hex:0A0b\n";
  HKEY k{};
  ASSERT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Good", 0, KEY_READ, &k), ERROR_SUCCESS);
  reg::KeyInfo info{};
  ASSERT_EQ(reg::query_info_key(k, &info), ERROR_SUCCESS);
  // Only "a" survives. The others fail on an open quote, a single hex digit, a type that is no
  // number, a dword beyond 32 bits and a cut escape. "g" and "h" are well formed but follow
  // rejected key lines, and must not fall back to the key Good.
  EXPECT_EQ(info.values, 1u);
  EXPECT_EQ(get_sz(k, u"a"), u"ok");
  HKEY bad{};
  EXPECT_EQ(reg::open_key(HKEY_CURRENT_USER, u"Bad", 0, KEY_READ, &bad), ERROR_FILE_NOT_FOUND);
  reg::close_key(k);
}

TEST_F(Registry, ConfigurationFolderFollowsXdg) {
  const char* old = getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/conf", 1);
  reg::set_registry_folder(u"");
  // A non-fatal check, so the variable is put back below even when it fails. Only the path is
  // computed; nothing is written there.
  EXPECT_EQ(reg::registry_folder(), u"/somewhere/conf/kyvanestrand/registry");
  // Distinguishes a variable that was unset from one that was set but empty.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// Every test program runs with a configuration folder of its own, made as it
// loads (platform/file/testing/scratch_config.cpp): the registry's default
// is in it, so a test that sets the registry back to its default writes no
// user's file.
TEST_F(Registry, ATestProgramsDefaultRegistryIsInAScratchFolderOfItsOwn) {
  const char* own = getenv("KV_TEST_CONFIG_HOME");
  ASSERT_NE(own, nullptr);
  const std::string folder = own;
  ASSERT_NE(getenv("XDG_CONFIG_HOME"), nullptr);
  EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), folder);
  EXPECT_EQ(fs::path(folder).parent_path(), fs::temp_directory_path());
  // Leaves the fixture's folder for the default one, which is what this test is about.
  reg::set_registry_folder(u"");
  HKEY k = create(u"Own");
  set_sz(k, u"a", u"here");
  reg::close_key(k);
  EXPECT_TRUE(fs::exists(folder + "/kyvanestrand/registry/current_user.kvreg"));
}

// A program that a test program starts shares its folder and leaves it; one
// started without it makes its own, and puts the variable back at its end.
TEST_F(Registry, AProgramStartedByATestProgramSharesItsConfigurationFolder) {
  const std::string own = getenv("KV_TEST_CONFIG_HOME");
  {
    // Stands in for a started program: the variable is set, so it adopts that folder, and the end
    // of the scope must not remove it.
    const kvp::testing::ScratchConfigHome child;
    EXPECT_EQ(child.folder(), fs::path(own));
  }
  EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), own);
  EXPECT_TRUE(fs::is_directory(own));

  unsetenv("KV_TEST_CONFIG_HOME");
  fs::path made;
  {
    const kvp::testing::ScratchConfigHome alone;
    // Kept outside the scope so that the folder's removal can be checked after the object is gone.
    made = alone.folder();
    EXPECT_NE(made, fs::path(own));
    EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), made.string());
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), own);
  // The object restored XDG_CONFIG_HOME itself; this variable was unset by the test, so the test
  // puts it back for those that follow.
  setenv("KV_TEST_CONFIG_HOME", own.c_str(), 1);
}

// A child that is killed half-way through writing its save.
void kill_self() { raise(SIGKILL); }

TEST_F(Registry, SaveKilledHalfWayLeavesTheOldFile) {
  HKEY k = create(u"Crash");
  set_sz(k, u"Value", u"old");
  const std::string before = file_text();
  // The child inherits the handle table and the folder setting, so k works there too.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set after the fork, so the hook exists only in the child's memory and the parent's later
    // save is not killed.
    reg::set_save_hook(&kill_self);
    std::u16string big(5000, u'n');
    const auto b = bytes_of(big);
    reg::set_value(k, u"Value", REG_SZ, b.data(), static_cast<std::uint32_t>(b.size()));
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Proves that the hook ran: a child that finished its save would have exited normally.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(file_text(), before);
  // Forces the next query to read the file that the killed save left behind.
  reload();
  EXPECT_EQ(get_sz(k, u"Value"), u"old");
  // The lock died with the child: this process saves as before.
  set_sz(k, u"Value", u"new");
  reload();
  EXPECT_EQ(get_sz(k, u"Value"), u"new");
  reg::close_key(k);
}

TEST_F(Registry, TwoProcessesWritingKeepEachOthersChanges) {
  HKEY k = create(u"Shared");
  set_sz(k, u"seen", u"before");  // this process holds the file's content in memory
  constexpr int kWrites = 40;
  pid_t pids[2];
  for (int c = 0; c < 2; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      HKEY own{};
      const std::u16string path = c == 0 ? u"Shared\\First" : u"Shared\\Second";
      // Failures are passed on as exit codes, 2 for the key and 3 for a value, because an
      // assertion failing in the child would not reach the parent's results.
      if (reg::create_key(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &own) != ERROR_SUCCESS) _exit(2);
      for (int i = 0; i < kWrites; ++i) {
        // Builds names that differ even without regard to case: 0 gives vAa, 25 gives vZa, 26
        // gives vAb and 39 gives vNb.
        const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        const std::uint32_t v = static_cast<std::uint32_t>(i);
        if (reg::set_value(own, name.c_str(), REG_DWORD, &v, 4) != ERROR_SUCCESS) _exit(3);
      }
      // Ends the child inside the loop, so it never forks a child of its own.
      _exit(0);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    // Both children are waited for before anything is read, so the counts below are final.
    ASSERT_EQ(waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  // No reload: the changes of the other processes are seen on their own.
  for (const char16_t* path : {u"Shared\\First", u"Shared\\Second"}) {
    HKEY s{};
    ASSERT_EQ(reg::open_key(HKEY_CURRENT_USER, path, 0, KEY_READ, &s), ERROR_SUCCESS);
    reg::KeyInfo info{};
    ASSERT_EQ(reg::query_info_key(s, &info), ERROR_SUCCESS);
    // Each write saves the whole file, so a writer working from a stale copy would drop the
    // other's values and leave fewer than 40.
    EXPECT_EQ(info.values, static_cast<std::uint32_t>(kWrites));
    reg::close_key(s);
  }
  EXPECT_EQ(get_sz(k, u"seen"), u"before");
  reg::close_key(k);
}

}  // namespace

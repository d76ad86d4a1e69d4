/*
 * Exercises the profile calls against real files in a temporary folder and compares both the
 * returned values and the exact bytes left on disk. The fixture makes that folder before a test,
 * points the system profile into it and deletes it afterwards, so bare file names resolve there
 * too. Tests put bytes down with put(), go through the profile functions, and look at the result
 * with get(), which bypasses them. Reads, name lists, byte-exact writes and UTF-16 files are
 * covered, as are rereading after a change and two processes writing at once.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

using namespace kvp;
namespace fs = std::filesystem;

// The profile path is set for the whole process, not for one test, so SetUp and TearDown have to
// stay a pair.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvp_profile_XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array and
    // dir_ is copied from it afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    profile::set_profile_file(text::from_utf8(dir_ + "/win.ini"));
  }
  void TearDown() override {
    profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  std::u16string path(const char* name) { return text::from_utf8(dir_ + "/" + name); }
  // Binary mode keeps the \r\n pairs as given. An existing file is truncated and refilled rather
  // than replaced, which the "rewritten in place" step below needs. The temporary stream closes at
  // the end of the statement, so the bytes are in the file before the next call.
  void put(const char* name, const std::string& bytes) { std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes; }
  // A missing file gives an empty string, the same as an empty file, so absence has to be tested
  // with fs::exists.
  std::string get(const char* name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

// Shared by the reading and listing tests, whose expected values depend on its exact blanks,
// quotes and order. The second [main] differs from the first only in case, so its Late key must
// stay out of reach.
const std::string kSample =
    "; settings\r\n"
    "[Main]\r\n"
    "Name = hello\r\n"
    "Spaced=   inner  blanks   \r\n"
    "Quoted=\"  kept  \"\r\n"
    ";Hidden=1\r\n"
    "Number= -7x\r\n"
    "Word=abc\r\n"
    "Plain=42\r\n"
    "\r\n"
    "[Other]\r\n"
    "k=v\r\n"
    "[main]\r\n"
    "Late=ignored\r\n";

TEST_F(Profile, ReadsValuesDefaultsAndCutsAtSizeMinusOne) {
  put("a.ini", kSample);
  const std::u16string file = path("a.ini");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* def;
    std::uint32_t size;
    std::u16string text;
  } cases[] = {
      {u"Main", u"Name", u"d", 64, u"hello"},
      {u"MAIN", u"name", u"d", 64, u"hello"},          // names without regard to case
      {u"Main", u"Name", u"d", 3, u"he"},              // cut at size - 1
      {u"Main", u"Spaced", u"d", 64, u"inner  blanks"},
      {u"Main", u"Quoted", u"d", 64, u"  kept  "},      // one pair of quotation marks removed
      {u"Main", u"Hidden", u"def", 64, u"def"},         // a comment is no key
      {u"Main", u"Late", u"def", 64, u"def"},           // only the first section of a name counts
      {u"Main", u"Missing", u"def  ", 64, u"def"},      // the default loses its trailing blanks
      {u"Nowhere", u"Name", u"abcdef", 4, u"abc"},
      {u"Main", u"Missing", nullptr, 64, u""},
  };
  // Building the string from buf stops at the first zero, so the text comparison also proves the
  // terminator. With size 3, "hello" leaves "he", a zero and the result 2.
  for (const auto& c : cases) {
    char16_t buf[64];
    const std::uint32_t n = profile::get_private_profile_string(c.section, c.key, c.def, buf, c.size, file.c_str());
    EXPECT_EQ(std::u16string(buf), c.text) << text::to_utf8(c.key);
    EXPECT_EQ(n, c.text.size()) << text::to_utf8(c.key);
  }
  // The x is a marker: with size 0 not even a terminator may be written, so it must survive the
  // call.
  char16_t buf[8] = {u'x'};
  EXPECT_EQ(profile::get_private_profile_string(u"Main", u"Name", u"d", buf, 0, file.c_str()), 0u);
  EXPECT_EQ(buf[0], u'x');
  const std::u16string missing = path("none.ini");
  EXPECT_EQ(profile::get_private_profile_string(u"Main", u"Name", u"dflt", buf, 8, missing.c_str()), 4u);
  EXPECT_EQ(std::u16string(buf), u"dflt");

  EXPECT_EQ(profile::get_private_profile_int(u"Main", u"Plain", 5, file.c_str()), 42);
  // The value " -7x" loses its blank, takes the sign and the 7, and stops at x.
  EXPECT_EQ(profile::get_private_profile_int(u"Main", u"Number", 5, file.c_str()), -7);
  // A key that exists without digits gives 0 and not the default 5; the default is for a missing
  // key, as the next check shows.
  EXPECT_EQ(profile::get_private_profile_int(u"Main", u"Word", 5, file.c_str()), 0);
  EXPECT_EQ(profile::get_private_profile_int(u"Main", u"Missing", -1, file.c_str()), -1);
}

// A file read once is read again as it is after each change: rewritten in
// place with the same length, replaced by another file, written here,
// deleted and made again. Each change comes after the version before it
// has been read twice, once it was settled for a while.
TEST_F(Profile, EachReadSeesTheFileAsItIsNow) {
  const std::u16string file = path("x.ini");
  const std::string full = dir_ + "/x.ini";
  // One change to the file and the value a read must give right after it; "d" is the default
  // passed by read and so means that the file is gone.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::u16string value;
  } steps[] = {
      {"made", [&] { put("x.ini", "[s]\nk=1\n"); }, u"1"},
      {"rewritten in place", [&] { put("x.ini", "[s]\nk=2\n"); }, u"2"},
      {"replaced by a file of the same size",
       [&] {
         // The rename brings in another inode while path and size stay the same, so a reader that
         // compared sizes alone would still answer 2.
         put("y.ini", "[s]\nk=3\n");
         fs::rename(dir_ + "/y.ini", full);
       },
       u"3"},
      {"written here", [&] { EXPECT_TRUE(profile::write_private_profile_string(u"s", u"k", u"4", file.c_str())); }, u"4"},
      {"deleted", [&] { fs::remove(full); }, u"d"},
      {"made again", [&] { put("x.ini", "[s]\nk=5\n"); }, u"5"},
  };
  auto read = [&] {
    char16_t buf[16];
    profile::get_private_profile_string(u"s", u"k", u"d", buf, 16, file.c_str());
    return std::u16string(buf);
  };
  for (const Step& k : steps) {
    k.change();
    EXPECT_EQ(read(), k.value) << k.what;
    // The pause lets the version grow older than the change that made it, so the reads below cover
    // a file that has stopped changing, and the next step then changes it.
    usleep(150'000);
    for (int again = 0; again < 2; ++again) EXPECT_EQ(read(), k.value) << k.what << ", settled";
    // The deleted step has no number to parse; there the integer read must fall back to its own
    // default, -1.
    const std::int32_t number = k.value == u"d" ? -1 : std::stoi(text::to_utf8(k.value));
    EXPECT_EQ(profile::get_private_profile_int(u"s", u"k", -1, file.c_str()), number) << k.what;
  }
}

TEST_F(Profile, NullSectionOrKeyListsNames) {
  put("a.ini", kSample);
  const std::u16string file = path("a.ini");
  char16_t buf[64];
  // The result counts the zero after each name but not the closing one: "Main" and "Other" take 5
  // + 6 = 11, and buf[11] is the extra zero. The repeated [main] adds no second name.
  std::uint32_t n = profile::get_private_profile_string(nullptr, nullptr, u"d", buf, 64, file.c_str());
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"Main\0Other\0", 11));
  EXPECT_EQ(buf[n], 0);
  n = profile::get_private_profile_string(u"other", nullptr, u"d", buf, 64, file.c_str());
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"k\0\0", 3));
  // Six names with their zeros make 5 + 7 + 7 + 7 + 5 + 6 = 37. Hidden, being a comment, and Late,
  // from the second [main], are absent.
  n = profile::get_private_profile_string(u"Main", nullptr, u"d", buf, 64, file.c_str());
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"Name\0Spaced\0Quoted\0Number\0Word\0Plain\0", 37));

  // Too small: the last name is cut and two zeros end the buffer.
  n = profile::get_private_profile_string(nullptr, nullptr, u"d", buf, 9, file.c_str());
  // Of 9 characters, "Main" and its zero use 5 and the closing zeros 2, which leaves room for
  // "Ot"; the result is 9 - 2 = 7.
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::u16string(buf, 9), std::u16string(u"Main\0Ot\0\0", 9));
  // Nothing to list: two zeros.
  buf[0] = buf[1] = u'x';
  // The default "d" plays no part in a list. Both cells were set to x before, so the zeros below
  // must come from this call.
  EXPECT_EQ(profile::get_private_profile_string(u"Nowhere", nullptr, u"d", buf, 64, file.c_str()), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
}

TEST_F(Profile, WritesChangeOnlyTheirLines) {
  // A line that is not UTF-8 keeps its bytes.
  put("w.ini",
      "; top comment\r\n"
      "[One]\r\n"
      "a=1\r\n"
      "raw=\xE9t\xE9\r\n"
      "; inner comment\r\n"
      "\r\n"
      "[Two]\r\n"
      "b=2");
  const std::u16string file = path("w.ini");
  // The names match in another case, and the line keeps its own spelling: the file still says a,
  // not A.
  ASSERT_TRUE(profile::write_private_profile_string(u"one", u"A", u"10", file.c_str()));
  // The new key goes below the inner comment but above the blank line, so the gap before [Two] is
  // kept.
  ASSERT_TRUE(profile::write_private_profile_string(u"One", u"c", u"3", file.c_str()));
  // The last line, b=2, has no line end; it must gain one before d=4 is added, or both would run
  // together.
  ASSERT_TRUE(profile::write_private_profile_string(u"Two", u"d", u"4", file.c_str()));
  // A new section is set off by a blank line, and the new text is written as UTF-8 (C3 A9) while
  // the lone E9 bytes of the raw line stay as they were.
  ASSERT_TRUE(profile::write_private_profile_string(u"Three", u"e", u"\u00e9", file.c_str()));
  EXPECT_EQ(get("w.ini"),
            "; top comment\r\n"
            "[One]\r\n"
            "a=10\r\n"
            "raw=\xE9t\xE9\r\n"
            "; inner comment\r\n"
            "c=3\r\n"
            "\r\n"
            "[Two]\r\n"
            "b=2\r\n"
            "d=4\r\n"
            "\r\n"
            "[Three]\r\n"
            "e=\xC3\xA9\r\n");
  // A null value deletes the key, a null key the section.
  ASSERT_TRUE(profile::write_private_profile_string(u"One", u"c", nullptr, file.c_str()));
  // The section's lines run up to the next header, so the blank line before [Three] goes with it
  // and one gap remains.
  ASSERT_TRUE(profile::write_private_profile_string(u"TWO", nullptr, nullptr, file.c_str()));
  // Deleting from a section that is already gone succeeds and must not bring it back.
  ASSERT_TRUE(profile::write_private_profile_string(u"Two", u"gone", nullptr, file.c_str()));
  EXPECT_EQ(get("w.ini"),
            "; top comment\r\n"
            "[One]\r\n"
            "a=10\r\n"
            "raw=\xE9t\xE9\r\n"
            "; inner comment\r\n"
            "\r\n"
            "[Three]\r\n"
            "e=\xC3\xA9\r\n");
  char16_t buf[16];
  profile::get_private_profile_string(u"Three", u"e", u"", buf, 16, file.c_str());
  EXPECT_EQ(std::u16string(buf), u"\u00e9");

  // Texts that a line cannot hold are refused and change nothing.
  const std::string before = get("w.ini");
  // Written as it stands, this value would add a header line and so a new section to the file.
  EXPECT_FALSE(profile::write_private_profile_string(u"One", u"a", u"x\r\n[Evil]", file.c_str()));
  EXPECT_FALSE(profile::write_private_profile_string(u"One", u"k=v", u"x", file.c_str()));
  EXPECT_FALSE(profile::write_private_profile_string(u"On]e", u"k", u"x", file.c_str()));
  EXPECT_FALSE(profile::write_private_profile_string(u"One", u";k", u"x", file.c_str()));
  // A null section is accepted only when key and value are null as well, as in the next line.
  EXPECT_FALSE(profile::write_private_profile_string(nullptr, u"k", u"x", file.c_str()));
  EXPECT_TRUE(profile::write_private_profile_string(nullptr, nullptr, nullptr, file.c_str()));  // a flush
  EXPECT_EQ(get("w.ini"), before);

  // Deleting from a file that does not exist does not make one.
  const std::u16string none = path("none.ini");
  EXPECT_TRUE(profile::write_private_profile_string(u"S", u"k", nullptr, none.c_str()));
  EXPECT_FALSE(fs::exists(dir_ + "/none.ini"));
}

TEST_F(Profile, Utf16FileStaysUtf16) {
  const std::u16string content = u"[S]\r\nname=\u20ac uro\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : content) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  put("u.ini", bytes);
  const std::u16string file = path("u.ini");
  char16_t buf[16];
  // The result counts UTF-16 units, not bytes: the euro sign, the blank and "uro" make 5.
  EXPECT_EQ(profile::get_private_profile_string(u"s", u"NAME", u"", buf, 16, file.c_str()), 5u);
  EXPECT_EQ(std::u16string(buf), u"\u20ac uro");
  ASSERT_TRUE(profile::write_private_profile_string(u"S", u"new", u"\u00e9", file.c_str()));
  const std::u16string added = u"new=\u00e9\r\n";
  for (char16_t c : added) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // The old bytes followed by the new line must be the whole file, so the mark at the start is
  // neither lost nor written twice.
  EXPECT_EQ(get("u.ini"), bytes);
}

TEST_F(Profile, SystemProfileAndBareFileNames) {
  ASSERT_TRUE(profile::write_profile_string(u"intl", u"sDecimal", u","));
  ASSERT_TRUE(profile::write_profile_string(u"intl", u"iCurrDigits", u"3"));
  char16_t buf[10];
  EXPECT_EQ(profile::get_profile_string(u"intl", u"sDecimal", u".", buf, 10), 1u);
  EXPECT_EQ(std::u16string(buf), u",");
  EXPECT_EQ(profile::get_profile_int(u"intl", u"iCurrDigits", 2), 3);
  // The key was never written, so the 0 is the default passed in.
  EXPECT_EQ(profile::get_profile_int(u"intl", u"iNegCurr", 0), 0);
  EXPECT_EQ(get("win.ini"), "[intl]\r\nsDecimal=,\r\niCurrDigits=3\r\n");
  // A name without a folder is a file beside win.ini.
  ASSERT_TRUE(profile::write_private_profile_string(u"kv", u"TestIni", u"Kyvanestrand1", u"kv.ini"));
  EXPECT_EQ(get("kv.ini"), "[kv]\r\nTestIni=Kyvanestrand1\r\n");

  // The default place is in the user's configuration folder, made on the first write.
  const char* old = getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer getenv returned; after that, old
  // serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (dir_ + "/conf").c_str(), 1);
  profile::set_profile_file(u"");
  EXPECT_EQ(profile::profile_file(), path("conf/kyvanestrand/win.ini"));
  EXPECT_TRUE(profile::write_profile_string(u"windows", u"device", u"PDF,pdf,FILE:"));
  EXPECT_EQ(get("conf/kyvanestrand/win.ini"), "[windows]\r\ndevice=PDF,pdf,FILE:\r\n");
  // A variable that was unset is removed again, not left empty, so later tests see the environment
  // as it was.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// The file does not exist at the start, so the two processes also race to create it. Each writes
// its own section, and a save based on an outdated read would drop keys of the other.
TEST_F(Profile, TwoProcessesWritingKeepEachOthersKeys) {
  const std::u16string file = path("shared.ini");
  constexpr int kWrites = 30;
  pid_t pids[2];
  for (int c = 0; c < 2; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      const char16_t* section = c == 0 ? u"First" : u"Second";
      for (int i = 0; i < kWrites; ++i) {
        const std::u16string key = u"k" + text::from_utf8(std::to_string(i));
        // A failed write ends the child with status 2, which the parent's check of the exit status
        // reports.
        if (!profile::write_private_profile_string(section, key.c_str(), u"v", file.c_str())) _exit(2);
      }
      // _exit skips the rest of the test run in the child; a return would go on to TearDown and
      // delete the folder the other processes still use.
      _exit(0);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  for (const char16_t* section : {u"First", u"Second"}) {
    // Room for the full list: k0 to k9 take 3 characters each and k10 to k29 take 4, so 30 + 80 =
    // 110 and a closing zero.
    char16_t buf[1024];
    const std::uint32_t n = profile::get_private_profile_string(section, nullptr, u"", buf, 1024, file.c_str());
    int count = 0;
    // Each name brings one zero within the first n characters, so counting zeros counts keys.
    for (std::uint32_t i = 0; i < n; ++i) count += buf[i] == 0;
    EXPECT_EQ(count, kWrites);
  }
}

}  // namespace

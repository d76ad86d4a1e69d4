/*
 * Checks the path resolver through its exported functions only, mostly with one syntax that reads
 * both slashes and writes "/". Tables cover conversion to absolute and relative paths; single
 * calls cover parsing, splitting, the base and the flags. Results are turned into std::string at
 * once, because the next call may overwrite the object's text.
 */
#include "base/paths/pathresolver.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/kernel/kernel.h"

namespace {

// Lets unique_ptr give the object back through the library, since the interface cannot be deleted
// directly.
struct Release {
  void operator()(PathResolver* r) const { ReleasePathResovler(r); }
};
using Resolver = std::unique_ptr<PathResolver, Release>;

// The syntax the system uses: slash and backslash, "/" written, root "/",
// names without case.
Resolver system_resolver(const char16_t* base = u"C:\\work") {
  return Resolver(CreatePathResolver(base, 0, u"/\\", u"/", 0, u"/"));
}

std::string s8(const char16_t* s) { return s ? kvp::text::to_utf8(s) : std::string("(null)"); }

TEST(PathResolver, MakeAbsolute) {
  auto r = system_resolver();
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char* out;
  } cases[] = {
      {u"a\\b", nullptr, "C:/work/a/b"},
      {u"..\\..\\x", u"C:\\a", "(null)"},  // climbs above the root
      {u"..\\..\\x", u"C:\\a\\b\\c", "C:/a/x"},
      {u" a. \\ .\\b", u"C:\\w", "C:/w/a/b"},
      {u"x", u"\\\\srv\\share.\\d", "//srv/share/d/x"},
      {u"x", u"\\top", "/top/x"},
      {u"C:\\abs", nullptr, "(null)"},     // already absolute
      {u"C:name", nullptr, "(null)"},      // bound to a drive
      {u"x", u"rel\\base", "(null)"},      // the base is not absolute
      {u"", nullptr, "(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(s8(r->MakeAbsolute(c.path, c.base)), c.out) << s8(c.path);
}

// Differing case still matches, but the output keeps the path's spelling: c:\A\B\c.txt against
// C:\a gives B/c.txt.
TEST(PathResolver, MakeRelativeAndWithin) {
  auto r = system_resolver();
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char* out;
  } cases[] = {
      {u"C:\\a\\b\\c.txt", u"C:\\a\\d", "../b/c.txt"},
      {u"C:\\a\\b\\c.txt", u"D:\\a", "(null)"},
      {u"c:\\A\\B\\c.txt", u"C:\\a", "B/c.txt"},  // without case, in the path's case
      {u"\\\\s\\h\\x", u"\\\\S\\H\\y\\z", "../../x"},
      {u"\\\\s\\h\\x", u"\\\\s\\other", "(null)"},
      {u"a\\b", u"C:\\a", "(null)"},  // not absolute
  };
  for (const auto& c : cases) EXPECT_EQ(s8(r->MakeRelative(c.path, c.base)), c.out) << s8(c.path);

  EXPECT_EQ(r->IsWithin(u"C:\\a\\b\\c", u"c:\\A"), 1);
  EXPECT_EQ(r->IsWithin(u"C:\\a", u"C:\\a"), 0);
  EXPECT_EQ(r->IsWithin(u"C:\\ab", u"C:\\a"), 0);
  EXPECT_EQ(r->IsWithin(u"D:\\a\\b", u"C:\\a"), 0);

  // With case counting, /A and /a share nothing, so the way leads up out of /a first.
  auto strict = Resolver(CreatePathResolver(u"/", 1, u"/", u"/", 0, u"/"));
  EXPECT_EQ(s8(strict->MakeRelative(u"/A/b", u"/a")), "../A/b");
  EXPECT_EQ(strict->IsWithin(u"/A/b", u"/a"), 0);
}

TEST(PathResolver, ParsingNormalisingAndParts) {
  auto r = system_resolver();
  // The same path is well formed but not valid, because only normalising notices the climb above
  // the root.
  EXPECT_EQ(r->IsWellFormed(u"C:\\a\\..\\..\\b"), 1);
  EXPECT_EQ(r->IsValid(u"C:\\a\\..\\..\\b"), 0);  // above the root
  EXPECT_EQ(r->IsValid(u"..\\..\\b"), 1);         // relative paths may climb
  EXPECT_EQ(r->IsWellFormed(u"a*b"), 0);
  EXPECT_EQ(r->IsWellFormed(u"a\\*b"), 1);        // the parse ends before "*"
  EXPECT_EQ(r->IsWellFormed(u"   "), 0);

  char16_t out[64];
  // The dot after a is trimmed, "." is dropped and ".." cancels c, so only a and b remain.
  ASSERT_EQ(r->Normalize(u"C:\\a.\\b\\.\\c\\..", out), 1);
  EXPECT_EQ(s8(out), "C:/a/b");
  ASSERT_EQ(r->Normalize(u"C:name\\x", out), 1);  // a drive without a separator is dropped
  EXPECT_EQ(s8(out), "name/x");
  ASSERT_EQ(r->Normalize(u"\\\\srv\\sh\\a", out), 1);
  EXPECT_EQ(s8(out), "//srv/sh/a");
  EXPECT_EQ(r->Normalize(u"C:\\..", out), 0);

  EXPECT_EQ(r->IsAbsolute(u"\\x"), 1);
  EXPECT_EQ(r->IsAbsolute(u"C:x"), 0);
  EXPECT_EQ(s8(r->GetFileName(u"C:\\a\\f.txt")), "f.txt");
  // The closing separator means there is no file name, so neither a name nor a folder can be split
  // off.
  EXPECT_EQ(s8(r->GetFileName(u"C:\\a\\")), "(null)");
  EXPECT_EQ(s8(r->GetDirectory(u"C:\\a\\f.txt")), "C:/a");
  EXPECT_EQ(s8(r->GetDirectory(u"C:\\f.txt")), "C:/");
  EXPECT_EQ(s8(r->GetDirectory(u"C:\\a\\")), "(null)");

  // A refused base leaves the old one in place. An accepted one is returned as given, with its
  // backslashes; only results are rewritten.
  EXPECT_EQ(s8(r->SetBase(u"rel")), "(null)");
  EXPECT_EQ(s8(r->GetBase()), "C:\\work");
  EXPECT_EQ(s8(r->SetBase(u"D:\\new")), "D:\\new");
  EXPECT_EQ(s8(r->MakeAbsolute(u"x", nullptr)), "D:/new/x");

  // The low byte of 0x101 is 1, so the flag is on. Even "::", which does not parse, then counts as
  // absolute, and MakeAbsolute has nothing left to convert.
  auto all = Resolver(CreatePathResolver(u"/", 0, u"/", u"/", 0x101, u""));
  EXPECT_EQ(all->IsAbsolute(u"rel"), 1);
  EXPECT_EQ(all->IsAbsolute(u"::"), 1);
  EXPECT_EQ(s8(all->MakeAbsolute(u"x", u"/b")), "(null)");
  ReleasePathResovler(nullptr);
}

}  // namespace

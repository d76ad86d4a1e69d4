/*
 * Runs the path helpers over tables of paths, then over a scratch drive that stands in for C:, and
 * last checks how the accessibility shims bind to a library that can be swapped for a double.
 * Texts the helpers return pass through take(), which copies and frees them. The binding and the
 * doubles outlast a single call, so the shim test resets both at its start and again at its end.
 */
#include "base/paths/pathhelp.h"

#include <gtest/gtest.h>

#include <string>

#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"

namespace {

using kvp::testing::ScratchDrive;

std::string s8(const char16_t* s) { return s ? kvp::text::to_utf8(s) : std::string("(null)"); }

// The result belongs to the caller, so it is copied into a std::string first and freed after;
// reading s after the free would touch released memory.
std::string take(char16_t* s) {
  std::string out = s8(s);
  KvHeap_free(s);
  return out;
}

TEST(PathHelpers, FolderOfAPath) {
  EXPECT_EQ(take(KV_GetPath(u"C:\\a\\b.txt")), "C:\\a\\");
  EXPECT_EQ(take(KV_GetPath(u"b.txt")), "");
}

// The base counts as a folder with or without a closing separator, and case is ignored. In a list
// each entry is converted by itself and an empty one drops out: C:\a\x;;C:\b\y against C:\a gives
// x;..\b\y. A path on another drive comes back unchanged.
TEST(PathHelpers, RelativeNames) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char* out;
  } cases[] = {
      {u"C:\\data\\rep\\a.kvl", u"C:\\data\\app", "..\\rep\\a.kvl"},
      {u"C:\\Data\\App\\x.kvl", u"c:\\data\\app\\", "x.kvl"},
      {u"a;b", u"C:\\any", "a;b"},
      {u"D:\\x", u"C:\\a", "D:\\x"},
      {u"C:\\x", u"C:\\a\\b", "..\\..\\x"},
      {u"C:\\a\\x;;C:\\b\\y", u"C:\\a", "x;..\\b\\y"},
      {u"x", u"", "x"},
  };
  for (const auto& k : cases) EXPECT_EQ(take(KV_GetRelativeName(k.path, k.base)), k.out) << s8(k.path);
}

// Climbing past the root stops there, so C:\a\..\..\b gives C:\b and is no failure. For a network
// path the server and share act as the root.
TEST(PathHelpers, AbsoluteNames) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char* out;
  } cases[] = {
      {u"..\\x", u"C:\\a\\b", "C:\\a\\x"},
      {u"\\x", u"D:\\work", "D:\\x"},
      {u"C:\\a\\..\\..\\b", u"C:\\any", "C:\\b"},
      {u"  x\\.\\y  ", u"C:\\a\\", "C:\\a\\x\\y"},
      {u"\\\\srv\\sh\\a\\..\\b", u"C:\\a", "\\\\srv\\sh\\b"},
      {u"..\\..\\..\\x", u"C:\\a", "C:\\x"},
      {u"x\\..", u"C:\\a", "C:\\a\\x\\.."},  // a final ".." stays
      {u"r1;..\\r2", u"C:\\a\\b", "C:\\a\\b\\r1;C:\\a\\r2"},
  };
  for (const auto& k : cases) EXPECT_EQ(take(KV_GetAbsoluteName(k.path, k.base)), k.out) << s8(k.path);
}

TEST(PathHelpers, BuildingFolders) {
  ScratchDrive c;
  c.mkdir("base");
  // Folders are made while the path is walked, so a\b must exist even though ".." leaves it again
  // for c.
  EXPECT_EQ(KV_BuildRelativeDirectory(u"a\\b\\..\\c", u"C:\\base"), 1);
  EXPECT_TRUE(c.exists("base/a/b"));
  EXPECT_TRUE(c.exists("base/a/c"));
  EXPECT_EQ(KV_BuildRelativeDirectory(u"", u"C:\\base"), 1);
  c.put("base/file");
  // "file" is a plain file, so no folder can be reached through it.
  EXPECT_EQ(KV_BuildRelativeDirectory(u"file\\x", u"C:\\base"), 0);
  // The base has 20 characters; with a separator and 500 more the joined path comes to 521, which
  // the helper refuses.
  const std::u16string long_rel(500, u'x');
  EXPECT_EQ(KV_BuildRelativeDirectory(long_rel.c_str(), u"C:\\base\\abcdefghijkl"), 0);
}

TEST(PathHelpers, CreatingFilesWithTheirFolders) {
  ScratchDrive c;
  c.mkdir("work");
  // The relative names below are resolved against this folder, so it has to be set first.
  ASSERT_TRUE(kvp::file::set_current_directory(u"C:\\work"));
  kvp::HFILE h = KV_CreateFileWithPath(u"sub1\\sub2/new.txt", 0);
  ASSERT_NE(h, kvp::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(kvp::file::write_file(h, "data", 4, nullptr));
  kvp::file::close_handle(h);
  EXPECT_EQ(c.read("work/sub1/sub2/new.txt"), "data");

  // An existing file stays unless overwriting is asked for, even when read-only.
  EXPECT_EQ(KV_CreateFileWithPath(u"C:\\work\\sub1\\sub2\\new.txt", 0), kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(c.read("work/sub1/sub2/new.txt"), "data");
  kvp::file::set_file_attributes(u"C:\\work\\sub1\\sub2\\new.txt", kvp::FILE_ATTRIBUTE_READONLY);
  // With 1 the read-only file is replaced, and it comes back empty because nothing is written
  // before the close.
  h = KV_CreateFileWithPath(u"C:\\work\\sub1\\sub2\\new.txt", 1);
  ASSERT_NE(h, kvp::INVALID_HANDLE_VALUE);
  kvp::file::close_handle(h);
  EXPECT_EQ(c.read("work/sub1/sub2/new.txt"), "");

  EXPECT_EQ(KV_CreateFileWithPath(u"C:\\work\\dir\\", 1), kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(KV_CreateFileWithPath(u"a*b", 1), kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(KV_CreateFileWithPath(u"..\\..\\x", 1), kvp::INVALID_HANDLE_VALUE);  // above the root
  c.put("work/blocker");
  EXPECT_EQ(KV_CreateFileWithPath(u"blocker\\x.txt", 1), kvp::INVALID_HANDLE_VALUE);
}

TEST(AccessibilityShims, BindOnceAndReportTheFailureOnce) {
  kvp::dl::clear_library_doubles();
  kvshared::paths::reset_accessibility_binding();
  void* out = nullptr;
  // No library: E_HANDLE, then E_FAIL without another attempt.
  kvp::dl::set_library_double(u"oleacc.dll", "/nonexistent/liboleacc.so");
  EXPECT_EQ(KV_AccessibleObjectFromWindow(nullptr, 0, kvp::IID_IUnknown, &out), kvp::E_HANDLE);
  kvp::dl::set_library_double(u"oleacc.dll", KV_ACC_DOUBLE);
  // A working double is in place by now, so E_FAIL shows that the failed load was remembered and
  // not repeated, also for the other shim below.
  EXPECT_EQ(KV_AccessibleObjectFromWindow(nullptr, 0, kvp::IID_IUnknown, &out), kvp::E_FAIL);
  EXPECT_EQ(KV_LresultFromObject(kvp::IID_IUnknown, 0, nullptr), kvp::E_FAIL);

  // With the library the calls go through with their arguments.
  kvshared::paths::reset_accessibility_binding();
  // Only the address matters: it serves as a window handle that can be recognised again in out.
  int window = 0;
  EXPECT_EQ(KV_AccessibleObjectFromWindow(&window, 42, kvp::IID_IUnknown, &out), 42);
  EXPECT_EQ(out, &window);
  EXPECT_EQ(KV_CreateStdAccessibleObject(&window, 6, kvp::IID_IUnknown, &out), 7);
  EXPECT_EQ(KV_LresultFromObject(kvp::IID_IUnknown, 21, nullptr), 42);

  // A missing function: E_POINTER for its shim, then E_FAIL; the others work.
  kvshared::paths::reset_accessibility_binding();
  kvp::dl::set_library_double(u"oleacc.dll", KV_ACC_PARTIAL_DOUBLE);
  // The library itself loads here, so the failure sticks to this one function and leaves the other
  // shims usable.
  EXPECT_EQ(KV_LresultFromObject(kvp::IID_IUnknown, 1, nullptr), kvp::E_POINTER);
  EXPECT_EQ(KV_LresultFromObject(kvp::IID_IUnknown, 1, nullptr), kvp::E_FAIL);
  EXPECT_EQ(KV_AccessibleObjectFromWindow(&window, 5, kvp::IID_IUnknown, &out), 5);
  kvp::dl::clear_library_doubles();
  kvshared::paths::reset_accessibility_binding();
}

}  // namespace

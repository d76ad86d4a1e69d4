#include "base/paths/ospath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/file/scratch_drive.h"

namespace {

using kvp::testing::ScratchDrive;

std::string s8(std::u16string_view s) { return kvp::text::to_utf8(s); }

TEST(PathTexts, FolderAndNameParts) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
  } cases[] = {
      {u"C:\\file.txt", u"C:\\", u"file.txt"},
      {u"\\file.txt", u"\\", u"file.txt"},
      {u"C:file.txt", u"C:", u"file.txt"},
      {u"file.txt", u"", u"file.txt"},
      {u"C:\\a\\b.txt", u"C:\\a", u"b.txt"},
      {u"\\\\srv\\share\\x", u"\\\\srv\\share", u"x"},
      {u"C:\\a\\", u"C:\\a", u""},
  };
  for (const auto& k : cases) {
    char16_t buf[64];
    EXPECT_EQ(osFileGetDirectory(k.path, buf, 64), static_cast<std::int32_t>(std::u16string(k.folder).size()))
        << s8(k.path);
    EXPECT_EQ(std::u16string(buf), k.folder) << s8(k.path);
    EXPECT_EQ(osFileGetFileName(k.path, buf, 64), static_cast<std::int32_t>(std::u16string(k.name).size()))
        << s8(k.path);
    EXPECT_EQ(std::u16string(buf), k.name) << s8(k.path);
  }
  // The part and its terminator must be smaller than the destination.
  char16_t small[4] = u"zzz";
  EXPECT_EQ(osFileGetDirectory(u"C:\\file.txt", small, 4), -1);
  EXPECT_EQ(std::u16string(small), u"zzz");
  char16_t five[5];
  EXPECT_EQ(osFileGetDirectory(u"C:\\file.txt", five, 5), 3);
}

TEST(PathTexts, JoiningAndLongNames) {
  ScratchDrive c;
  c.put("data/sub/file.txt");
  char16_t buf[64];
  EXPECT_EQ(osFileMakePath(u"", u"name", buf, 64), 4);
  EXPECT_EQ(std::u16string(buf), u"name");
  EXPECT_EQ(osFileMakePath(u"C:\\a", u"b", buf, 64), 6);
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b");
  EXPECT_EQ(osFileMakePath(u"C:\\a\\", u"b", buf, 7), 6);
  EXPECT_EQ(osFileMakePath(u"C:\\a\\", u"b", buf, 6), -1);

  EXPECT_EQ(osFileGetLongName(u"C:\\DATA\\SUB\\FILE.TXT", buf, 64), 20);
  EXPECT_EQ(std::u16string(buf), u"C:\\data\\sub\\file.txt");
  EXPECT_EQ(osFileGetLongName(u"data\\SUB\\New\\x", buf, 64), 14);
  EXPECT_EQ(std::u16string(buf), u"data\\sub\\New\\x");
  EXPECT_EQ(osFileGetLongName(u"C:\\DATA", buf, 7), -1);
}

TEST(PathTexts, ApplicationExtensionsIgnoreCase) {
  struct Case {
    const char16_t* path;
    std::int32_t app;
    std::int32_t app_or_lib;
  } cases[] = {
      {u"C:\\x\\run.exe", 1, 1}, {u"RUN.EXE", 1, 1},   {u"lib.Dll", 0, 1},    {u"ctl.OCX", 0, 1},
      {u"x.exe.txt", 0, 0},      {u"C:\\my.exe\\file", 0, 0}, {u"noext", 0, 0}, {nullptr, 0, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(osIsApplication(k.path), k.app) << (k.path ? s8(k.path) : "null");
    EXPECT_EQ(osIsApplicationOrLibrary(k.path), k.app_or_lib) << (k.path ? s8(k.path) : "null");
  }
}

class PathObjects : public ::testing::Test {
 protected:
  void SetUp() override { context = kvstg_begin(4096); }
  void TearDown() override { kvstg_end(context); }
  kvstg_context* context = nullptr;
  ScratchDrive c;
};

TEST_F(PathObjects, FoundAndUnfoundNames) {
  c.put("app/prog.exe");
  kvp::file::set_application_folder(u"C:\\app");

  OS_PATH* p = osPathCreate(context, nullptr, u".\\nothing.txt");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->valid, 1);
  EXPECT_EQ(std::u16string(p->fullPath), u".\\nothing.txt");
  EXPECT_EQ(std::u16string(p->extension), u"txt");
  EXPECT_EQ(std::u16string(p->fileName), u"nothing.txt");
  osPathDestroy(p);

  p = osPathCreate(context, nullptr, u"nothing.txt");  // no backslash: no extension
  EXPECT_EQ(std::u16string(p->extension), u"");
  EXPECT_EQ(std::u16string(p->fileName), u"nothing.txt");
  osPathDestroy(p);

  p = osPathCreate(context, nullptr, u"PROG.EXE");  // found by the search
  EXPECT_EQ(std::u16string(p->fullPath), u"C:\\app\\PROG.EXE");
  EXPECT_EQ(std::u16string(p->extension), u"EXE");
  ASSERT_EQ(osPathAddExtension(p, u"dbg"), 1);
  EXPECT_EQ(std::u16string(p->fullPath), u"C:\\app\\PROG.dbg");
  EXPECT_EQ(std::u16string(p->fileName), u"PROG.dbg");
  EXPECT_EQ(std::u16string(p->extension), u"dbg");
  ASSERT_EQ(osPathRemExtension(p), 1);
  EXPECT_EQ(std::u16string(p->fullPath), u"C:\\app\\PROG");
  EXPECT_EQ(std::u16string(p->fileName), u"PROG");
  ASSERT_EQ(osPathAddExtension(p, u"html"), 1);  // more than three: only the field is cut
  EXPECT_EQ(std::u16string(p->fileName), u"PROG.html");
  EXPECT_EQ(std::u16string(p->extension), u"htm");
  osPathDestroy(p);

  p = osPathCreate(context, nullptr, u"C:\\x\\page.html");
  EXPECT_EQ(std::u16string(p->extension), u"");
  EXPECT_EQ(std::u16string(p->fileName), u"page.html");
  osPathDestroy(p);

  // Texts that would not fit the fields are cut, and extensions that would
  // not fit are refused.
  const std::u16string longest = u"C:\\x\\" + std::u16string(300, u'n') + u".txt";
  p = osPathCreate(context, nullptr, longest.c_str());
  EXPECT_EQ(std::u16string(p->fullPath).size(), 259u);
  EXPECT_EQ(std::u16string(p->fileName).size(), 254u);
  EXPECT_EQ(osPathAddExtension(p, u"abc"), 0);
  EXPECT_EQ(std::u16string(p->fullPath), longest.substr(0, 259));
  osPathDestroy(p);

  p = osPathCreate(context, nullptr, nullptr);
  EXPECT_EQ(p->valid, 0);
  EXPECT_EQ(osPathAddExtension(p, u"x"), 0);
  EXPECT_EQ(osPathRemExtension(p), 0);
  EXPECT_EQ(osPathResolve(p, nullptr), 0);
  osPathDestroy(p);
  kvp::file::set_application_folder(std::nullopt);
}

TEST_F(PathObjects, AttributeBlocks) {
  OS_PATH* p = osPathCreate(context, nullptr, u"");
  EXPECT_EQ(osPathGetAttrs(p), nullptr);
  EXPECT_EQ(osPathGetAttrSize(p), 0u);
  ASSERT_EQ(osPathSetAttrs(p, "abcd", 4), 1);
  ASSERT_EQ(osPathSetAttrs(p, "xyz", 3), 1);
  EXPECT_EQ(std::memcmp(osPathGetAttrs(p), "xyz", 3), 0);
  EXPECT_GE(osPathGetAttrSize(p), 3u);
  EXPECT_EQ(osPathSetAttrs(p, nullptr, 3), 0);
  EXPECT_EQ(osPathSetAttrs(nullptr, "x", 1), 0);
  EXPECT_EQ(osPathGetAttrs(nullptr), nullptr);
  EXPECT_EQ(osPathDestroy(p), 1);
}

TEST(FormattedOutput, WritesUtf16WithoutTerminator) {
  ScratchDrive c;
  kvp::HFILE h = kvp::file::create_file(u"out.txt", kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, 0);
  EXPECT_EQ(_os_fprintf(h, u"%s=%d;", u"n\u00e9", 5), 10);
  const std::u16string big(2000, u'x');
  EXPECT_EQ(_os_fprintf(h, u"%s", big.c_str()), 2046);  // the window-text formatter's 1023 units
  kvp::file::close_handle(h);
  const std::string bytes = c.read("out.txt");
  ASSERT_EQ(bytes.size(), 2056u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), 5), u"n\u00e9=5;");
  EXPECT_EQ(_os_fprintf(h, u"closed"), -1);
}

// Every character is eight units wide; the window is 176 units wide.
class FixedWidth final : public kvshared::paths::TextMeasure {
 public:
  int selects = 0;
  std::int32_t text_width(kvp::HDC, const char16_t*, std::int32_t count) override { return 8 * count; }
  kvp::HDC get_dc(kvp::HWND w) override { return w; }
  std::int32_t release_dc(kvp::HWND, kvp::HDC) override { return 1; }
  void* window_font(kvp::HWND) override { return &font; }
  void* select_font(kvp::HDC, void* f) override {
    ++selects;
    void* old = current;
    current = f;
    return old;
  }
  std::int32_t client_width(kvp::HWND) override { return 176; }
  int font = 0;
  void* current = nullptr;
};

TEST(FitText, PathsLoseTheirMiddleComponents) {
  FixedWidth fw;
  kvshared::paths::set_text_measure(&fw);
  struct Case {
    const char16_t* text;
    std::int32_t width;
    const char16_t* out;
  } cases[] = {
      {u"C:\\Data\\Projects\\Sub\\file.txt", 8 * 22, u"C:\\...\\Sub\\file.txt"},
      {u"C:\\Data\\Projects\\Sub\\file.txt", 8 * 40, u"C:\\Data\\Projects\\Sub\\file.txt"},  // fits
      {u"C:\\a\\bb\\c", 8 * 9, u"C:\\...\\c"},                  // exactly as many as fit: still shortened
      {u"abcdefghijklmnopqrstuvwxyz", 8 * 13, u"abcde...vwxyz"},
      {u"C:\\averyveryverylongfolder\\x", 8 * 12, u"C:\\...\\x"},
      {u"C:\\d\\averyverylongname.txt", 8 * 12, u"C:\\d....txt"},  // head and tail alone too long
      {u"abcdef", 8 * 2, u".."},
      {u"", 8, u""},
  };
  for (const auto& k : cases) {
    char16_t buf[300];
    std::u16string(k.text).copy(buf, 299);
    buf[std::u16string(k.text).size()] = 0;
    osFitTextArea(nullptr, k.width, buf);
    EXPECT_EQ(std::u16string(buf), k.out) << s8(k.text) << " " << k.width;
  }

  // Long texts end at 258 units.
  std::u16string long_text(400, u'y');
  std::u16string buf = long_text;
  osFitTextArea(nullptr, 8 * 399, buf.data());
  EXPECT_LE(std::u16string(buf.c_str()).size(), 258u);
  EXPECT_GE(std::u16string(buf.c_str()).size(), 257u);

  char16_t ctl[64] = u"C:\\Data\\Projects\\Sub\\file.txt";
  EXPECT_EQ(osFitTextCtrl(reinterpret_cast<kvp::HWND>(0x10), ctl), 1);
  EXPECT_EQ(std::u16string(ctl), u"C:\\...\\Sub\\file.txt");
  EXPECT_EQ(fw.selects, 2);
  EXPECT_EQ(fw.current, nullptr);  // the old font is back
  kvshared::paths::set_text_measure(nullptr);

  // Without a drawing layer nothing is measured and nothing changes.
  char16_t same[64] = u"C:\\Data\\Projects\\Sub\\file.txt";
  osFitTextArea(nullptr, 8, same);
  EXPECT_EQ(std::u16string(same), u"C:\\Data\\Projects\\Sub\\file.txt");
}

}  // namespace

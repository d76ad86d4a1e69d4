/*
 * Exercises folder lookup, the folder browser, drop lists and icon extraction through the public
 * shell calls. The folder and icon tests share a fixture whose scratch directory appears to the
 * shell as C:, and whose environment changes are undone after each test. The browser's log and
 * responder outlive a single test, so its test clears the log first and resets both at the end.
 * The drop-list tests need no files: they build global memory blocks, some of them byte by byte,
 * and read them back.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/test_support.h"

namespace {

// Sets environment variables for one test and restores them after.
class Env {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // Only the first change of a name saves the old value. A test that changes XDG_CONFIG_HOME
    // again after SetUp therefore still gets back what stood there before the fixture, not its own
    // earlier value.
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv. nullopt
      // records a variable that was not set, which differs from one set to an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Runs with the fixture's destruction, so a test left early by a failed ASSERT still restores
  // the environment.
  ~Env() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the variable is set here; the folder "home" is not made. Tests that need it make it,
    // and the one about missing folders relies on its absence.
    env.set("HOME", drive.host() + "/home");
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_DOCUMENTS_DIR", std::nullopt);
  }
  // buf starts uninitialised, so the returned string depends on get_folder_path writing a
  // terminator on failure too. The failing cases compare it with an empty string.
  std::u16string folder(std::int32_t csidl, kvp::HRESULT* hr = nullptr) {
    char16_t buf[kvp::SHELL_MAX_PATH];
    const kvp::HRESULT r = kvp::shell::get_folder_path(csidl, buf);
    if (hr) *hr = r;
    return buf;
  }
  // Declared before env and so destroyed after it: the variables that point into the scratch
  // directory are restored first.
  kvp::testing::ScratchDrive drive;
  Env env;
};

TEST_F(ShellTest, FoldersFollowTheBaseDirectoriesAndTheirDefaults) {
  drive.mkdir("home");
  drive.mkdir("home/.config");
  drive.mkdir("home/.local");
  drive.mkdir("home/.local/share");
  drive.mkdir("home/Documents");
  EXPECT_EQ(folder(kvp::CSIDL_APPDATA), u"C:\\home\\.config");
  EXPECT_EQ(folder(kvp::CSIDL_LOCAL_APPDATA), u"C:\\home\\.local\\share");
  EXPECT_EQ(folder(kvp::CSIDL_PERSONAL), u"C:\\home\\Documents");

  drive.mkdir("conf");
  drive.mkdir("data");
  drive.mkdir("docs");
  // The value replaces the whole default folder, with nothing appended: /conf on the drive gives
  // C:\conf, not C:\conf\.config.
  env.set("XDG_CONFIG_HOME", drive.host() + "/conf");
  env.set("XDG_DATA_HOME", drive.host() + "/data");
  EXPECT_EQ(folder(kvp::CSIDL_APPDATA), u"C:\\conf");
  EXPECT_EQ(folder(kvp::CSIDL_LOCAL_APPDATA), u"C:\\data");
  // The documents folder as user-dirs.dirs names it, then as the environment does.
  drive.put("conf/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Texts\"\n");
  // The file is looked up in conf because XDG_CONFIG_HOME already points there, and its $HOME
  // stands for the HOME set by the fixture, which leads to C:\home\Texts.
  drive.mkdir("home/Texts");
  EXPECT_EQ(folder(kvp::CSIDL_PERSONAL), u"C:\\home\\Texts");
  env.set("XDG_DOCUMENTS_DIR", drive.host() + "/docs");
  EXPECT_EQ(folder(kvp::CSIDL_PERSONAL), u"C:\\docs");
  // Relative values do not count.
  env.set("XDG_CONFIG_HOME", "conf");
  // A folder conf does exist on the drive, but the relative value is passed over and the default
  // under HOME is taken instead of an error.
  EXPECT_EQ(folder(kvp::CSIDL_APPDATA), u"C:\\home\\.config");
}

TEST_F(ShellTest, MissingFoldersAreMadeOnlyWhenAsked) {
  kvp::HRESULT hr = 0;
  EXPECT_EQ(folder(kvp::CSIDL_APPDATA, &hr), u"");
  EXPECT_EQ(hr, kvp::E_SHELL_FILE_NOT_FOUND);
  // The flag lies above the folder id and is combined with it by OR: 0x001A | 0x8000 = 0x801A. The
  // steps build on each other, since the later ones need the folder made here.
  EXPECT_EQ(folder(kvp::CSIDL_APPDATA | kvp::CSIDL_FLAG_CREATE, &hr), u"C:\\home\\.config");
  EXPECT_EQ(hr, kvp::S_OK);
  EXPECT_TRUE(drive.exists("home/.config"));

  char16_t buf[kvp::SHELL_MAX_PATH];
  // The base folder exists by now, so the error is the one for a missing subfolder, not
  // E_SHELL_FILE_NOT_FOUND as above.
  EXPECT_EQ(kvp::shell::get_folder_path_and_sub_dir(kvp::CSIDL_APPDATA, u"Halcyra\\Kyvanestrand 12.0", buf),
            kvp::E_SHELL_PATH_NOT_FOUND);
  EXPECT_EQ(kvp::shell::get_folder_path_and_sub_dir(kvp::CSIDL_APPDATA | kvp::CSIDL_FLAG_CREATE,
                                                    u"Halcyra\\Kyvanestrand 12.0", buf),
            kvp::S_OK);
  EXPECT_EQ(std::u16string(buf), u"C:\\home\\.config\\Halcyra\\Kyvanestrand 12.0");
  EXPECT_TRUE(drive.exists("home/.config/Halcyra/Kyvanestrand 12.0"));
}

TEST_F(ShellTest, UnknownFoldersAndEscapingSubfoldersAreRefused) {
  drive.mkdir("home");
  drive.mkdir("home/.config");
  kvp::HRESULT hr = 0;
  EXPECT_EQ(folder(0x0026, &hr), u"");  // program files: not known here
  EXPECT_EQ(hr, kvp::E_INVALIDARG);
  char16_t buf[kvp::SHELL_MAX_PATH];
  // Four ways out of the base folder: climbing at once, climbing after a real part (one level
  // down, two up), a rooted path and another drive. The create flag is set so that a path wrongly
  // let through would leave a folder behind.
  for (const char16_t* sub : {u"..\\x", u"a\\..\\..\\x", u"\\x", u"D:\\x"}) {
    EXPECT_EQ(kvp::shell::get_folder_path_and_sub_dir(kvp::CSIDL_APPDATA | kvp::CSIDL_FLAG_CREATE, sub, buf),
              kvp::E_INVALIDARG);
  }
  // From home/.config both climbing paths would end at home/x, so its absence shows that nothing
  // was made before the refusal.
  EXPECT_FALSE(drive.exists("home/x"));
  EXPECT_EQ(kvp::shell::get_folder_path(kvp::CSIDL_APPDATA, nullptr), kvp::E_INVALIDARG);
}

// The folder browser: recorded, the callback's selection kept, answered by
// the responder (cancelled without one).
TEST(FolderBrowser, RecordsAndAnswers) {
  kvp::shell::clear_folder_browser_log();
  static const char16_t kStart[] = u"C:\\start";
  kvp::shell::BrowseInfo info;
  info.owner = reinterpret_cast<void*>(0x10);
  info.title = u"Pick";
  info.flags = kvp::shell::BIF_RETURNONLYFSDIRS;
  // BrowseCallback is a plain function pointer, so the lambda can capture nothing. The start path
  // reaches it as an integer through info.data.
  info.callback = [](void* browser, std::uint32_t message, std::intptr_t, std::intptr_t data) {
    if (message == kvp::shell::BFFM_INITIALIZED)
      kvp::shell::browser_message(browser, kvp::shell::BFFM_SETSELECTIONW, 1, data);
    return 1;
  };
  info.data = reinterpret_cast<std::intptr_t>(kStart);
  std::optional<std::u16string> path;
  // With no responder the browse counts as cancelled, yet it is recorded, and the callback has
  // already run and made its selection.
  EXPECT_FALSE(kvp::shell::browse_for_folder(info, &path));
  std::vector<kvp::shell::BrowseRecord> log = kvp::shell::folder_browser_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].title, u"Pick");
  EXPECT_EQ(log[0].selection, kStart);
  EXPECT_EQ(log[0].owner, info.owner);

  // The responder is called after the callback, so the record it gets holds the selection:
  // C:\start becomes C:\start\sub.
  kvp::shell::set_folder_responder([](const kvp::shell::BrowseRecord& r) {
    return kvp::shell::BrowseAnswer{true, r.selection + u"\\sub"};
  });
  EXPECT_TRUE(kvp::shell::browse_for_folder(info, &path));
  EXPECT_EQ(path, std::u16string(kStart) + u"\\sub");
  // An item without a path still counts as chosen. path holds C:\start\sub from the call before,
  // so this also checks that it is reset to nullopt.
  kvp::shell::set_folder_responder([](const kvp::shell::BrowseRecord&) { return kvp::shell::BrowseAnswer{true, {}}; });
  EXPECT_TRUE(kvp::shell::browse_for_folder(info, &path));
  EXPECT_FALSE(path.has_value());
  EXPECT_EQ(kvp::shell::browser_message(nullptr, kvp::shell::BFFM_SETSELECTIONW, 1, 0), 0);
  kvp::shell::set_folder_responder({});
  kvp::shell::clear_folder_browser_log();
}

// Drop lists: the names as a file manager puts them, read no further than
// their block, in either width.
TEST(DropList, NamesAreCountedMeasuredAndCopied) {
  kvp::HDROP h = kvp::shell::make_drop_list({u"C:\\a\\first.jpg", u"second"}, 5, 7);
  ASSERT_TRUE(h);
  EXPECT_EQ(kvp::shell::drag_query_file(h, kvp::DRAG_QUERY_COUNT, nullptr, 0), 2u);
  // "C:\a\" has 5 characters and "first.jpg" 9, which makes 14 without the terminator.
  EXPECT_EQ(kvp::shell::drag_query_file(h, 0, nullptr, 0), 14u);
  char16_t buffer[32] = {};
  EXPECT_EQ(kvp::shell::drag_query_file(h, 1, buffer, 32), 6u);
  EXPECT_EQ(std::u16string(buffer), u"second");
  // a buffer too small takes what fits with its terminator
  EXPECT_EQ(kvp::shell::drag_query_file(h, 0, buffer, 5), 4u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\a");
  // Two names have the indexes 0 and 1, so 2 is past the end. The buffer still holds "C:\a" from
  // the call before, and the next check wants it emptied.
  EXPECT_EQ(kvp::shell::drag_query_file(h, 2, buffer, 32), 0u);
  EXPECT_EQ(buffer[0], 0);
  const auto* p = static_cast<const std::uint8_t*>(kvp::gmem::global_lock(h));
  // Single bytes are enough for these checks: the words are little-endian and the values below
  // 256, so each stands in the first byte of its word.
  EXPECT_EQ(p[0], 20);   // the names' offset
  EXPECT_EQ(p[4], 5);    // the point
  EXPECT_EQ(p[8], 7);
  EXPECT_EQ(p[16], 1);   // wide names
  kvp::gmem::global_unlock(h);
  kvp::gmem::global_free(h);
}

TEST(DropList, NarrowNamesCutBlocksAndNoListAtAll) {
  auto list = [](const std::string& bytes) {
    kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, bytes.size());
    std::memcpy(kvp::gmem::global_lock(h), bytes.data(), bytes.size());
    kvp::gmem::global_unlock(h);
    return h;
  };
  // The length 20 is given because the string would otherwise end at the first zero. The first
  // word, 0x14 = 20, puts the names right after the header; the zero in the last word marks them
  // as 8-bit.
  const std::string header("\x14\0\0\0" "\0\0\0\0\0\0\0\0" "\0\0\0\0" "\0\0\0\0", 20);
  char16_t buffer[16] = {};
  // 8-bit names in code page 1252
  kvp::HGLOBAL narrow = list(header + std::string("caf\xE9\x80\0b\0\0", 9));
  EXPECT_EQ(kvp::shell::drag_query_file(narrow, kvp::DRAG_QUERY_COUNT, nullptr, 0), 2u);
  // Five bytes give five characters. In code page 1252 the byte 0x80 is the euro sign, U+20AC, so
  // a plain widening of bytes would fail here.
  EXPECT_EQ(kvp::shell::drag_query_file(narrow, 0, buffer, 16), 5u);
  EXPECT_EQ(std::u16string(buffer), u"caf\u00e9\u20ac");
  // a name that the block cuts off is none
  kvp::HGLOBAL cut = list(header + std::string("one\0tw", 6));
  EXPECT_EQ(kvp::shell::drag_query_file(cut, kvp::DRAG_QUERY_COUNT, nullptr, 0), 1u);
  // an offset into the header, or a block shorter than the header
  std::string bad = header + std::string("x\0\0", 3);
  // Offset 4 points into the 20-byte header, so the block is no drop list although a well-formed
  // name follows the header.
  bad[0] = 4;
  kvp::HGLOBAL inside = list(bad);
  kvp::HGLOBAL tiny = list("\x14\0");
  // The null handle is cast so that all elements of the braced list have one type. It is left out
  // of the list that is freed below.
  for (kvp::HGLOBAL h : {inside, tiny, static_cast<kvp::HGLOBAL>(nullptr)})
    EXPECT_EQ(kvp::shell::drag_query_file(h, kvp::DRAG_QUERY_COUNT, nullptr, 0), 0u);
  for (kvp::HGLOBAL h : {narrow, cut, inside, tiny}) kvp::gmem::global_free(h);
}

// A library of this system keeps its icon groups where they are read from
// its file; none of its code runs for it.
TEST_F(ShellTest, ALibrarysIconGroupsAreReadFromItsFile) {
  namespace shell = kvp::shell;
  const std::string loaded = drive.host() + "/loaded";
  env.set("KV_ICON_LIB_LOADED", loaded);
  // The libraries, copied onto the test's drive (C:).
  std::filesystem::copy_file(KV_ICON_LIB, drive.host() + "/icons.so");
  std::filesystem::copy_file(KV_PLAIN_LIB, drive.host() + "/plain.so");
  const std::u16string library = u"C:\\icons.so";
  // The count comes back in the handle's place: 2 is a number here, not an icon, and must not be
  // destroyed.
  EXPECT_EQ(shell::extract_icon(nullptr, library.c_str(), shell::kIconCount), reinterpret_cast<kvp::HICON>(2));
  std::ifstream image_file(KV_ICON_IMAGE, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(image_file)), std::istreambuf_iterator<char>());
  kvp::HICON alone = kvp::gdi::create_icon_from_resource_ex(image.data(), static_cast<std::uint32_t>(image.size()),
                                                            true, 0x00030000, 0, 0, 0);
  ASSERT_NE(alone, nullptr);
  for (std::uint32_t index : {0u, 1u}) {
    kvp::HICON icon = shell::extract_icon(nullptr, library.c_str(), index);
    ASSERT_NE(icon, nullptr) << index;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(kvp::gdi::icon_size(icon, &w, &h, nullptr, nullptr));
    EXPECT_EQ(w, 32);
    EXPECT_TRUE(kvp::gdi::test_support::same_pixels(kvp::gdi::test_support::icon_pixels(icon),
                                                    kvp::gdi::test_support::icon_pixels(alone)))
        << index;
    kvp::gdi::destroy_icon(icon);
  }
  kvp::gdi::destroy_icon(alone);
  EXPECT_EQ(shell::extract_icon(nullptr, library.c_str(), 2), nullptr) << "past the last group";
  const std::vector<std::vector<shell::IconImage>> groups = shell::module_icon_groups(library.c_str());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 1u);
  EXPECT_EQ(groups[0][0].bitCount, 4);
  EXPECT_EQ(groups[0][0].bytes, image);
  // Checked after the count, the extractions and the group listing, so that it covers all of these
  // ways of reading the library.
  EXPECT_FALSE(std::filesystem::exists(loaded)) << "the library was loaded";

  // A library without icons, a text file, the library cut short: none.
  drive.put("text.txt", "not a library");
  const std::uintmax_t size = std::filesystem::file_size(KV_ICON_LIB);
  // One cut loses half of the file, the other only its end, where linkers usually place the
  // section header table of an ELF file.
  for (const std::uintmax_t cut : {size / 2, size - 64}) {
    std::ifstream in(KV_ICON_LIB, std::ios::binary);
    std::vector<char> head(static_cast<std::size_t>(cut));
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before extract_icon reads it.
    std::ofstream(drive.host() + "/cut.so", std::ios::binary).write(head.data(), static_cast<std::streamsize>(cut));
    for (const char16_t* file : {u"C:\\plain.so", u"C:\\text.txt", u"C:\\cut.so"}) {
      // No icons means a count of 0, which as a handle value is null.
      EXPECT_EQ(shell::extract_icon(nullptr, file, shell::kIconCount), nullptr);
      EXPECT_EQ(shell::extract_icon(nullptr, file, 0), nullptr);
    }
  }
}

}  // namespace

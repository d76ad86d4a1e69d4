#include "platform/res/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/errors.h"

namespace {

using kvp::res::get_file_version_info;
using kvp::res::get_file_version_info_size;
using kvp::res::ver_query_value;

std::u16string windows_path(const std::string& host) { return kvp::file::from_host_path(host).value(); }

std::vector<std::uint8_t> block_of(const std::u16string& file) {
  std::uint32_t handle = 1;
  const std::uint32_t size = get_file_version_info_size(file, &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<std::uint8_t> block(size);
  if (size) {
    EXPECT_TRUE(get_file_version_info(file, 0, size, block.data()));
  }
  return block;
}

std::u16string text_value(const void* block, std::u16string_view path) {
  const void* out = nullptr;
  std::uint32_t length = 0;
  if (!ver_query_value(block, path, &out, &length) || length == 0) return u"<none>";
  return std::u16string(static_cast<const char16_t*>(out), length - 1);
}

TEST(VersionInfo, TheBlockIsReadFromTheFileWithItsFixedPartTranslationAndTexts) {
  const std::vector<std::uint8_t> block = block_of(windows_path(KV_VERSION_LIB));
  ASSERT_GT(block.size(), 100u);
  const void* out = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(ver_query_value(block.data(), u"\\", &out, &length));
  ASSERT_EQ(length, sizeof(kvp::VsFixedFileInfo));
  kvp::VsFixedFileInfo fixed{};
  std::memcpy(&fixed, out, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, kvp::VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwFileVersionMS, (12u << 16) | 1u);
  EXPECT_EQ(fixed.dwFileVersionLS, 7u);
  EXPECT_EQ(fixed.dwFileType, 2u);

  ASSERT_TRUE(ver_query_value(block.data(), u"\\VarFileInfo\\Translation", &out, &length));
  ASSERT_EQ(length, 4u);
  std::uint16_t pair[2] = {};
  std::memcpy(pair, out, 4);
  EXPECT_EQ(pair[0], 0x407);
  EXPECT_EQ(pair[1], 1200);

  // Keys are compared without case; an empty text still names a value.
  EXPECT_EQ(text_value(block.data(), u"\\StringFileInfo\\040704b0\\filedescription"), u"Versuchsbibliothek");
  EXPECT_TRUE(ver_query_value(block.data(), u"\\StringFileInfo\\040704B0\\OLESelfRegister", &out, &length));
  EXPECT_FALSE(ver_query_value(block.data(), u"\\StringFileInfo\\040904B0\\OLESelfRegister", &out, &length));
  EXPECT_FALSE(ver_query_value(block.data(), u"\\StringFileInfo\\040704B0\\ProductName", &out, &length));
}

TEST(VersionInfo, ALibraryNameFindsTheFileALoadOfItTakes) {
  std::u16string path = windows_path(KV_VERSION_LIB);
  const std::size_t cut = path.rfind(u'\\');
  ASSERT_EQ(path.substr(cut + 1), u"libkvversionlib.ocx.so");
  EXPECT_EQ(block_of(path.substr(0, cut + 1) + u"KVVERSIONLIB.ocx"), block_of(path));
}

TEST(VersionInfo, FilesWithoutABlockFailWithTheReason) {
  std::vector<std::uint8_t> junk(64, 'x');
  const std::string host = ::testing::TempDir() + "kv_version_junk.ocx";
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(junk.data()), junk.size());
  const struct {
    std::u16string file;
    std::uint32_t error;
  } cases[] = {
      {windows_path(KV_PLAIN_LIB), kvp::ERROR_RESOURCE_TYPE_NOT_FOUND},
      {windows_path(host), kvp::ERROR_BAD_FORMAT},
      {windows_path(host) + u".missing", kvp::ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    kvp::file::set_last_error(0);
    std::uint32_t handle = 0;
    EXPECT_EQ(get_file_version_info_size(c.file, &handle), 0u);
    EXPECT_EQ(kvp::file::last_error(), c.error);
    std::uint8_t buffer[64] = {};
    EXPECT_FALSE(get_file_version_info(c.file, 0, sizeof buffer, buffer));
  }
  std::remove(host.c_str());
}

TEST(VersionInfo, CutBlocksAndCutImagesAreReadSafely) {
  const std::u16string file = windows_path(KV_VERSION_LIB);
  const std::vector<std::uint8_t> whole = block_of(file);
  ASSERT_FALSE(whole.empty());
  // A block cut short says so in its length: queries stay inside it.
  for (std::uint32_t n = 6; n < whole.size(); ++n) {
    std::vector<std::uint8_t> cut(n);
    ASSERT_TRUE(get_file_version_info(file, 0, n, cut.data()));
    const void* out = nullptr;
    std::uint32_t length = 0;
    if (ver_query_value(cut.data(), u"\\StringFileInfo\\040704B0\\FileDescription", &out, &length)) {
      const auto* p = static_cast<const std::uint8_t*>(out);
      EXPECT_LE(p + 2 * length, cut.data() + n);
    }
  }
  // An image whose section table lies beyond a cut end has no section.
  std::ifstream in(KV_VERSION_LIB, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::uint64_t end = 0; end < image.size(); end += 97) {
    std::vector<std::uint8_t> section;
    kvp::res::find_version_section(
        [&](std::uint64_t offset, std::uint32_t bytes, void* out) {
          EXPECT_LE(offset + bytes, end);
          if (offset + bytes > end) return false;
          std::memcpy(out, image.data() + offset, bytes);
          return true;
        },
        end, &section);
  }
}

}  // namespace

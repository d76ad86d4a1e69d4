#include "base/scratch/kvfstg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"

namespace {

using kvp::testing::ScratchDrive;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.mkdir("tmp");
    kvp::file::set_temp_path(u"S:\\tmp");
    context_ = kvstg_begin(0);
  }
  void TearDown() override {
    kvstg_end(context_);
    kvp::file::set_temp_path(std::nullopt);
  }
  std::string file_of(const KVFSTG* s) const {
    return drive_.read("tmp/" + kvp::text::to_utf8(std::u16string(s->fileName).substr(7)));
  }

  ScratchDrive drive_{u'S'};
  kvstg_context* context_ = nullptr;
};

TEST_F(Scratch, RecordsAreAppendedAfterTheReservedOne) {
  KVFSTG* s = kvfstg_begin(context_, nullptr);
  ASSERT_NE(s, nullptr);
  const std::u16string name = s->fileName;
  EXPECT_EQ(name.substr(0, 10), u"S:\\tmp\\KVT");
  EXPECT_EQ(s->next, 4u);

  // The third record's bytes read as a count far past the end of the file.
  const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const unsigned char five[5] = {0xF0, 0xF1, 0xF2, 0xF3, 0x7F};
  EXPECT_EQ(kvfstg_alloc(s, ten, 10), 4u);
  EXPECT_EQ(kvfstg_alloc(s, nullptr, 0), 18u);
  EXPECT_EQ(kvfstg_alloc(s, five, 5), 22u);
  EXPECT_EQ(s->next, 31u);

  const std::string bytes = file_of(s);
  ASSERT_EQ(bytes.size(), 31u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\x0a\0\0\0", 8));
  EXPECT_EQ(bytes.substr(18, 4), std::string("\0\0\0\0", 4));

  auto* got = static_cast<unsigned char*>(kvfstg_get(s, 22));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got, five, 5), 0);
  EXPECT_EQ(kvstg_sz(context_, got) >= 5, true);
  kvstg_fee(context_, got);
  got = static_cast<unsigned char*>(kvfstg_get(s, 4));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got, ten, 10), 0);
  kvstg_fee(context_, got);

  struct Case {
    std::uint32_t offset;
    const char* why;
  } nulls[] = {
      {0, "the reserved record"},
      {18, "a record of no bytes"},
      {23, "a count taken from inside the data"},
      {31, "the end of the file"},
      {1000, "past the end"},
  };
  for (const auto& c : nulls) EXPECT_EQ(kvfstg_get(s, c.offset), nullptr) << c.why;

  EXPECT_EQ(kvfstg_free(s, 4), 1);
  got = static_cast<unsigned char*>(kvfstg_get(s, 4));
  EXPECT_NE(got, nullptr);  // freeing keeps the record
  kvstg_fee(context_, got);

  EXPECT_EQ(kvfstg_end(s), 1);
  EXPECT_EQ(kvp::file::file_attributes(name), kvp::INVALID_FILE_ATTRIBUTES);
}

TEST_F(Scratch, FailuresGiveZeroAndNull) {
  KVFSTG* s = kvfstg_begin(context_, kvstg_new_pool(context_));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(kvfstg_alloc(s, nullptr, 3), 0u);
  EXPECT_EQ(kvfstg_alloc(s, "abc", 0xFFFFFFFFu), 0u);
  EXPECT_EQ(s->next, 4u);
  // The file gone behind the storage's back.
  ASSERT_TRUE(kvp::file::delete_file(s->fileName));
  EXPECT_EQ(kvfstg_alloc(s, "abc", 3), 0u);
  EXPECT_EQ(kvfstg_get(s, 4), nullptr);
  EXPECT_EQ(kvfstg_end(s), 1);
  EXPECT_EQ(kvfstg_end(nullptr), 0);

  // No temporary file can be made.
  kvp::file::set_temp_path(u"S:\\missing");
  EXPECT_EQ(kvfstg_begin(context_, nullptr), nullptr);
}

}  // namespace

/*
 * Checks the entry I/O layer through real library entries, through a call table with one function
 * replaced, and through the cursor and statistics functions directly. The fixture supplies the
 * context, the entries and the trace text; failures are checked by result code and, for several of
 * them, by the line they trace. The call table and the statistics are process-wide, so the fixture
 * puts the default table back after each test and the statistics test resets the rows itself.
 */
#include "vm/objmgr/obentryio.h"

#include <gtest/gtest.h>

#include "vm/objmgr/ob_records_testing.h"

namespace {

using kvbuild::Bytes;
using kvvm::ob::LibraryCalls;

class EntryIo : public obtest::RecordTest {
 protected:
  void TearDown() override {
    // The defaults come back before the base class tears down, as the installed table is a member
    // of this fixture.
    kvvm::ob::install_library_calls(nullptr);
    RecordTest::TearDown();
  }
  // The library manager with one call replaced.
  void install(const LibraryCalls& calls) {
    // The layer keeps only the table's address, so the test's local table is copied into a member
    // that outlives the test body.
    calls_ = calls;
    kvvm::ob::install_library_calls(&calls_);
  }
  LibraryCalls calls_{};
};

constexpr const char* kOpenFailure = "Failure opening library entry for read";
constexpr const char* kPreRead = "Failure on pre-read of opened library entry";

TEST_F(EntryIo, ReadsAWholeEntryAndReportsEachFailure) {
  put_entry(u"e.fun", Bytes{1, 2, 3, 4, 5});
  put_entry(u"empty.fun", Bytes{});
  trace({21});
  ASSERT_EQ(ob_open_lib_for_read(c_, kLibrary), 0u);

  EXPECT_EQ(ob_open_entry_for_read(c_, u"e.fun"), 0u);
  EXPECT_EQ(c_->entryLength, 5u);
  EXPECT_EQ(c_->entryCursor, 0u);
  EXPECT_EQ(static_cast<std::uint8_t*>(c_->entryBuffer)[4], 5);
  ob_close_entry(c_);
  EXPECT_EQ(c_->entryBuffer, nullptr);

  // 6 is OB_IO_NO_ENTRY. The missing line is checked here, before the later open without a library
  // writes the same text.
  EXPECT_EQ(ob_open_entry_for_read(c_, u"missing.fun"), 6u);
  EXPECT_EQ(trace_text().find(kOpenFailure), std::string::npos) << "a missing entry writes no failure line";

  // The open itself succeeds; the failure comes from the pre-read, which needs at least one byte.
  EXPECT_EQ(ob_open_entry_for_read(c_, u"empty.fun"), 1u);
  EXPECT_NE(trace_text().find(kPreRead), std::string::npos);
  EXPECT_EQ(c_->entryBuffer, nullptr);

  // The entry holds 5 bytes and a header read asks for 8.
  std::uint8_t header[8] = {};
  EXPECT_EQ(ob_open_entry_header_for_read(c_, u"e.fun", header), 1u) << "shorter than a header";
  ob_close_lib(c_);

  // No library open: any other failure of the open.
  EXPECT_EQ(ob_open_entry_for_read(c_, u"e.fun"), 1u);
  EXPECT_NE(trace_text().find(kOpenFailure), std::string::npos);
  EXPECT_EQ(ob_open_lib_for_read(c_, u"Q:\\nothere.kvd"), 1u);
}

TEST_F(EntryIo, ShortReadsAndShortWritesFail) {
  put_entry(u"e.fun", Bytes(40, 7));
  trace({21, 0});
  LibraryCalls calls = kvvm::ob::default_library_calls();
  // Calls the default table by name; going through library_calls() would find this same lambda and
  // recurse. All 40 bytes are read but 39 are reported.
  calls.read_entry = [](LmiLibrary* l, void* b, std::uint32_t n) {
    return kvvm::ob::default_library_calls().read_entry(l, b, n) - 1;
  };
  install(calls);
  ASSERT_EQ(ob_open_lib_for_read(c_, kLibrary), 0u);
  EXPECT_EQ(ob_open_entry_for_read(c_, u"e.fun"), 1u);
  EXPECT_NE(trace_text().find(kPreRead), std::string::npos);
  EXPECT_EQ(c_->entryBuffer, nullptr) << "no buffer is left behind";
  ob_close_lib(c_);

  calls = kvvm::ob::default_library_calls();
  calls.write_entry = [](LmiLibrary* l, const void* d, std::uint32_t n) {
    // Writes and reports 3 of the 4 bytes, which ob_write turns into OB_IO_WRITE.
    return kvvm::ob::default_library_calls().write_entry(l, d, n > 1 ? n - 1 : n);
  };
  install(calls);
  std::uint32_t code = 0;
  capture([](ob_this* c) { return ob_write(c, "abcd", 4); }, &code);
  EXPECT_EQ(code, 3u);
  EXPECT_NE(trace_text().find("Failure writing library entry"), std::string::npos);
}

TEST_F(EntryIo, CursorTakesNoMoreThanTheEntryHolds) {
  // Five bytes: the 16-bit read takes 2, the 32-bit read is refused with 3 left, and a take of 3
  // then empties the entry.
  feed(Bytes{1, 0, 2, 0, 0});
  std::uint16_t w = 0;
  std::uint32_t l = 0;
  EXPECT_TRUE(kvvm::ob::entry_u16(c_, &w, OB_IOSRC_NONE));
  EXPECT_EQ(w, 1);
  EXPECT_FALSE(kvvm::ob::entry_u32(c_, &l, OB_IOSRC_NONE));
  EXPECT_EQ(c_->entryCursor, 2u) << "a refused take leaves the cursor";
  EXPECT_EQ(kvvm::ob::entry_take(c_, 3, OB_IOSRC_NONE) != nullptr, true);
  EXPECT_EQ(kvvm::ob::entry_take(c_, 1, OB_IOSRC_NONE), nullptr);
}

TEST_F(EntryIo, StatisticsReport) {
  trace({29});
  kvvm::ob::stats_reset();
  kvvm::ob::stats_report(c_);
  EXPECT_NE(trace_text().find("Group                    0             0   0%"), std::string::npos)
      << "an empty table prints 0 %:\n" << trace_text();

  kvvm::ob::stats_reset();
  feed(Bytes(30, 0));
  kvvm::ob::entry_take(c_, 10, OB_IOSRC_GROUP);
  kvvm::ob::entry_take(c_, 10, OB_IOSRC_GROUP);
  kvvm::ob::entry_take(c_, 10, OB_IOSRC_PCODE);
  // Source 999 has no row, so the totals below stay at 3 reads and 30 bytes.
  kvvm::ob::stats_count(OB_IOSRC_NONE, 99);
  kvvm::ob::stats_report(c_);
  const std::string text = trace_text();
  // 20 * 100 / 30 is cut to 66 and 10 * 100 / 30 to 33.
  for (const char* line : {"Group                    2            20  66%", "Pcode                    1            10  33%",
                           "Class                    0             0   0%", "Total                    3            30"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace

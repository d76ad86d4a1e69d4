#pragma once
// For the tests of the compiled records: a context on a scratch drive with a
// trace file, entry bytes fed to the read cursor, and records written through
// the entry layer into a library and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/libfile/lmi.h"
#include "base/trace/shdbg.h"
#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/bytes.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obentryio.h"

namespace obtest {

using kvbuild::Bytes;

class RecordTest : public ContextTest {
 protected:
  static constexpr const char16_t* kLibrary = u"Q:\\t.kvd";

  void SetUp() override {
    ContextTest::SetUp();
    trace_ = sh_dbg_init(storage_);
    sh_dbg_outfile(trace_, u"Q:\\t.dbg");
    c_ = ob_mgr_init(trace_, storage_);
  }
  void TearDown() override {
    ob_close_entry(c_);
    ob_close_lib(c_);
    ob_mgr_terminate(c_);
    sh_dbg_term(trace_);
    ContextTest::TearDown();
  }

  // Turns the trace on for the classes.
  void trace(std::initializer_list<std::int32_t> classes) {
    for (std::int32_t k : classes) sh_dbg_set(trace_, k);
    sh_dbg_on(trace_);
  }
  // The trace so far, decoded from UTF-16LE (its lines are ASCII).
  std::string trace_text() const {
    const std::string raw = drive_.read("t.dbg");
    std::string text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text += raw[i];
    return text;
  }

  // Puts bytes in the entry buffer with the cursor at 0.
  void feed(const Bytes& bytes) {
    ob_close_entry(c_);
    void* buffer = kvstg_alc(storage_, static_cast<std::uint32_t>(bytes.size() ? bytes.size() : 1), nullptr);
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    c_->entryBuffer = buffer;
    c_->entryLength = static_cast<std::uint32_t>(bytes.size());
    c_->entryCursor = 0;
  }

  // Writes entries into the test library (made when missing).
  void put_entry(const std::u16string& name, const Bytes& bytes) {
    std::string error;
    auto writer = kvbuild::LibraryWriter::open(kLibrary, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_EQ(writer->write_entry(name, bytes), 0);
  }

  // What a writer puts into a fresh entry; its code goes to *code.
  Bytes capture(const std::function<std::uint32_t(ob_this*)>& writer, std::uint32_t* code = nullptr) {
    put_entry(u"out.grp", Bytes{0});
    EXPECT_EQ(ob_open_lib_for_write(c_, kLibrary), 0u);
    EXPECT_EQ(ob_open_entry_for_write(c_, u"out.grp", nullptr), 0u);
    const std::uint32_t rc = writer(c_);
    if (code) *code = rc;
    ob_close_entry(c_);
    ob_close_lib(c_);
    auto bytes = kvbuild::read_library_entry(kLibrary, u"out.grp");
    return bytes ? *bytes : Bytes{};
  }

  kvp::testing::ScratchDrive drive_{u'Q'};
  ShDbgContext* trace_ = nullptr;
  ob_this* c_ = nullptr;
};

inline std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
    s += (i % 16 == 15) ? '\n' : ' ';
  }
  return s;
}

}  // namespace obtest

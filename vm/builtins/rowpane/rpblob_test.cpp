// The change and state blobs: the engine's bytes into and out of blob and
// string variables, and the blob's text form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "base/memory/kvstg.h"
#include "platform/file/testing/scratch_folder.h"
#include "vm/builtins/rowpane/rpblob.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"

namespace {

using namespace rptest;
using fntest::narrow;

// Drives the get and set built-ins for changes and full state through call_on, with a recording
// engine on the far side. What the engine hands out is set in engine_.changeBlob, what it last
// received is read from engine_.lastBlob, and engine_.answers fixes its result codes. The script's
// variables are inspected in args_ after the call, so a get can be checked and its output fed to a
// set. The last two tests leave the engine out and check the text form itself, once against
// Python.
class Blobs : public RpTest {
 protected:
  std::string bytes_of(const OT_DATA_NODE& r) {
    const void* b = ot_ptr<const void>(&r);
    return b ? std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)) : std::string("<none>");
  }
  std::string taken() const { return std::string(engine_.lastBlob.begin(), engine_.lastBlob.end()); }
};

TEST_F(Blobs, ThreeBytesThereAndBackThroughAString) {
  Receiver& ds = datastore();
  engine_.changeBlob = {0x01, 0xAB, 0xFF};
  // An answer other than 0 or 1 shows that the get passes the engine's code through and does not
  // reduce it to success or failure.
  engine_.answers["GetChanges"] = 3;
  call_on(ds, &fnrpGetChanges, {str(u"")});
  EXPECT_EQ(long_value(), 3) << "the engine's code unchanged";
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[0])), "KVBLOB01ABFF");
  EXPECT_TRUE(engine_.handedOut.empty()) << "the engine's blob went back to it";
  // Copied out because the next call_on puts its own arguments into args_.
  const OT_DATA_NODE text = args_[0];

  call_on(ds, &fnSetChanges, {text});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(taken(), "\x01\xAB\xFF");
  EXPECT_EQ(engine_.last("SetChanges")->args[1], "0") << "failonanyconflict when no resolution is given";
  call_on(ds, &fnSetChanges, {str(u"KVBLOB01abff"), i16(1)});
  EXPECT_EQ(taken(), "\x01\xAB\xFF") << "lower-case digits decode alike";
  EXPECT_EQ(engine_.last("SetChanges")->args[1], "1");

  // Into a blob variable: the bytes themselves.
  call_on(ds, &fnrpGetChanges, {blob("old")});
  // The three old bytes are replaced, not appended to, and no KVBLOB prefix appears because the
  // variable is a blob.
  EXPECT_EQ(bytes_of(args_[0]), "\x01\xAB\xFF");
  call_on(ds, &fnSetChanges, {blob("\x02\x03")});
  EXPECT_EQ(taken(), "\x02\x03");
}

TEST_F(Blobs, TextsThatAreNoBlob) {
  Receiver& ds = datastore();
  // Among the cases: the prefix with no digits, three digits so that the last byte lacks its low
  // nibble, a lower-case prefix (only the digits may be in either case), G as a digit, and a wrong
  // prefix of the right length.
  for (const char16_t* text : {u"KVBLOB", u"KVBLOB01A", u"kvblob01", u"KVBLOB0G", u"", u"XXBLOB01"}) {
    // Emptied each round, so the check below covers exactly this text's two calls: a refused text
    // must not reach the engine.
    engine_.calls.clear();
    call_on(ds, &fnSetChanges, {str(text)});
    EXPECT_EQ(int_value(), -5) << narrow(text);
    call_on(ds, &fnSetFullState, {str(text)});
    EXPECT_EQ(int_value(), -5) << narrow(text);
    EXPECT_TRUE(engine_.calls.empty()) << narrow(text);
  }
  // A wrong type gives -1, a string with wrong content -5.
  call_on(ds, &fnSetChanges, {lng(5)});
  EXPECT_EQ(int_value(), -1) << "neither a blob nor a string";
}

TEST_F(Blobs, ResultsAndNulls) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  engine_.changeBlob = {0x07};
  struct Case {
    // The engine's 0 becomes 1 and its -5 becomes -1, while -3 and 2 pass unchanged. A script that
    // sees -5 therefore knows its text was refused, as in the test above.
    std::int32_t engine, result;
  } codes[] = {{0, 1}, {-5, -1}, {-3, -3}, {2, 2}};
  for (const Case& c : codes) {
    engine_.answers["SetChanges"] = c.engine;
    call_on(ds, &fnSetChanges, {blob("x")});
    EXPECT_EQ(int_value(), c.result) << c.engine;
  }
  call_on(gone, &fnSetChanges, {str(u"KVBLOB07")});
  EXPECT_EQ(int_value(), -1) << "nothing is applied without an engine";
  call_on(gone, &fnrpGetChanges, {str(u"")});
  EXPECT_EQ(long_value(), -1);

  engine_.calls.clear();
  // A null in either argument makes the whole result null, and the call ends before the engine is
  // asked.
  call_on(ds, &fnrpGetChanges, {null(OT_BLOB)});
  EXPECT_TRUE(is_null());
  call_on(ds, &fnrpGetChanges, {blob("a"), null(OT_BLOB)});
  EXPECT_TRUE(is_null()) << "a null cookie";
  call_on(ds, &fnSetChanges, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());

  // No bytes: the variable stays as it was.
  engine_.changeBlob.clear();
  // With changeBlob empty the get has a code to return but nothing to store.
  engine_.answers["GetChanges"] = -1;
  call_on(ds, &fnrpGetChanges, {str(u"kept")});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[0])), "kept");
}

TEST_F(Blobs, FullStateEvenWithoutAnInstance) {
  // SetFullState must work on a receiver that has no instance yet, where SetChanges gives -1,
  // since the state itself supplies what the engine builds from.
  Receiver& fresh = datastore(nullptr);
  engine_.answers["SetFullState"] = 1;
  call_on(fresh, &fnSetFullState, {blob("state")});
  EXPECT_EQ(int_value(), 1);
  ASSERT_EQ(engine_.count("SetFullState"), 1u);
  const EngineCall& c = *engine_.last("SetFullState");
  EXPECT_EQ(c.args[0], "0") << "no window";
  EXPECT_EQ(c.args[2], "1") << "a data store";
  EXPECT_EQ(c.args[3], std::to_string(reinterpret_cast<std::uintptr_t>(&fresh))) << "the receiver to rebuild";
  EXPECT_EQ(taken(), "state");

  Receiver& rp = rowpane();
  engine_.changeBlob = {1, 2, 3, 4};
  call_on(rp, &fnrpGetFullState, {blob("")});
  // Four bytes arrive and the result is still 0: it is the engine's code, not a byte count.
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(bytes_of(args_[0]), std::string("\x01\x02\x03\x04", 4));
  call_on(rp, &fnSetFullState, {blob("x")});
  EXPECT_EQ(engine_.last("SetFullState")->args[2], "0") << "a Rowpane control";
}

// Random blobs up to 64 KB: their text forms read by Python's bytes.fromhex,
// and Python's own lower-case hex read back.
TEST_F(Blobs, TextFormsAgreeWithPython) {
  const auto dir = kvp::testing::make_scratch_folder("kvrpblob.");
  ASSERT_FALSE(dir.empty());
  // A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
  std::mt19937 random(132);
  const std::size_t sizes[] = {1, 2, 255, 4097, 65536};
  std::vector<std::string> raw;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string bytes(sizes[i], '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    raw.push_back(bytes);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(dir / ("raw" + std::to_string(i)), std::ios::binary) << bytes;
    const std::u16string text = kvvm::rp::blob_text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::ofstream(dir / ("text" + std::to_string(i))) << narrow(text);
  }
  // t[6:] drops the six characters of KVBLOB. A failed assert ends Python with a nonzero status,
  // which is what the std::system check sees, and prints i, the index into sizes.
  const std::string script =
      "import sys, pathlib\n"
      "d = pathlib.Path(sys.argv[1])\n"
      "for i in range(int(sys.argv[2])):\n"
      "    t = (d / f'text{i}').read_text()\n"
      "    raw = (d / f'raw{i}').read_bytes()\n"
      "    assert t.startswith('KVBLOB') and bytes.fromhex(t[6:]) == raw, i\n"
      "    (d / f'back{i}').write_text('KVBLOB' + raw.hex())\n";
  std::ofstream(dir / "check.py") << script;
  const std::string command =
      "python3 '" + (dir / "check.py").string() + "' '" + dir.string() + "' " + std::to_string(raw.size());
  ASSERT_EQ(std::system(command.c_str()), 0) << "Python read a text form differently";
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::ifstream in(dir / ("back" + std::to_string(i)));
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Widening character by character is enough because the prefix and the hexadecimal digits are
    // ASCII.
    const std::u16string wide(back.begin(), back.end());
    void* blob = nullptr;
    ASSERT_EQ(fnrpHexStringToBlob(wide.c_str(), s_->storage, &blob), 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(blob)), ot_blob_size(blob)), raw[i]) << i;
    // The blob was allocated in this storage context, so it goes back to the same one.
    kvstg_fee(s_->storage, blob);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Blobs, TheExportedTextWriterAndDigits) {
  char16_t* text = nullptr;
  // A zero byte must still take two digits, and 9F has a nibble on either side of the step from
  // digits to letters.
  const std::uint8_t bytes[] = {0x00, 0x9F};
  ASSERT_EQ(fnrpBlobToHexString(s_, bytes, 2, &text), 0);
  EXPECT_EQ(narrow(text), "KVBLOB009F");
  // This text lies in the session's value pool, not in the storage context, hence a different
  // release call from the blob's above.
  kvvm::ot::free_block(s_, text);
  EXPECT_EQ(fnrpHexDigitValue(u'f'), 15);
  EXPECT_EQ(fnrpHexDigitValue(u'A'), 10);
  EXPECT_EQ(fnrpHexDigitValue(u'g'), 0xFFFF);
}

}  // namespace

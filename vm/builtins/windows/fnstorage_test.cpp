// OLEStorage and OLEStream over a recording OLE layer (the blocks each
// method fills, handles, the -99 of an object without one, the texts of
// streams as UTF-16 bytes, Read's counts and its end, names that do not
// fit, the secured session) and over the OLE layer itself: compound files
// that other readers read, and the layer's answers.
#include "vm/builtins/windows/fnstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/saveas/saveas_testing.h"
#include "platform/file/scratch_drive.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/ole/kvroiscript.h"
#include "vm/ole/kvroistorage.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"

namespace {

using fntest::narrow;
using fntest::Object;
namespace stg = kvvm::storage;

// The recording layer: every call in the log, answers by operation (0 when
// not set), one stream of bytes with a position.
struct Recorder {
  // One entry per call, as "operation handle". Tests read the last entry for the arguments, or
  // compare the size before and after to prove that a method stopped short of the layer.
  std::vector<std::string> log;
  std::map<std::string, std::uint32_t> answers;
  // Storages and streams draw from the same counter, so in a test that makes a storage and then a
  // stream they get 7 and 8.
  std::uint32_t nextHandle = 7;
  std::string bytes;
  // Shared by the read, write and seek entries, like the position of a real stream. Nothing but
  // these entries moves it; a test that replaces the bytes has to seek again.
  std::size_t position = 0;
  KvStorageOpenBlock open{};
  KvStorageSaveAsBlock saveAs{};
  KvStreamOpenBlock streamOpen{};
  KvStreamSeekBlock seek{};
  std::uint32_t asked = 0;

  // The lookup is by the whole operation text. The member operations put their names into it, so a
  // failure for them is set under a key such as "member_exists Book", while the others use the
  // bare operation name.
  std::uint32_t answer(const std::string& op, std::uint32_t h) {
    log.push_back(op + " " + std::to_string(h));
    auto it = answers.find(op);
    return it == answers.end() ? 0 : it->second;
  }
};
// The table's entries are plain function pointers and can capture nothing, so they reach the
// running test's recorder through this pointer. It is null outside a Storages test.
Recorder* rec = nullptr;

// Shared by both create entries. A failing answer stores handle 0 and uses up no number, so the
// next successful create still gets the following handle.
std::uint32_t create(const char* op, std::uint32_t* h) {
  const std::uint32_t a = rec->answer(op, 0);
  *h = a == 0 ? rec->nextHandle++ : 0;
  return a;
}

// Filled by position: the entries must stand in the order of KV_STORAGE_LAYER. Several neighbours
// have the same signature (destroy, clear, close), so swapping them would compile and merely log
// the wrong operation.
const stg::Layer kRecording = {
    [](std::uint32_t* h) { return create("storage_create", h); },
    [](std::uint32_t h) { return rec->answer("storage_destroy", h); },
    [](std::uint32_t h) { return rec->answer("storage_clear", h); },
    [](std::uint32_t h) { return rec->answer("storage_close", h); },
    [](std::uint32_t h, KvStorageOpenBlock* b) {
      // Copied by value, so that the test can look at the fields after the method has returned and
      // its block is gone.
      rec->open = *b;
      return rec->answer("storage_open", h);
    },
    [](std::uint32_t h) { return rec->answer("storage_save", h); },
    [](std::uint32_t h, KvStorageSaveAsBlock* b) {
      rec->saveAs = *b;
      return rec->answer("storage_save_as", h);
    },
    [](std::uint32_t h, const char16_t* name) { return rec->answer("member_delete " + narrow(name), h); },
    [](std::uint32_t h, const char16_t* name, std::int32_t* exists) {
      *exists = 1;
      // The result is set to 1 even when the answer is a failure. That lets a test tell a method
      // that ignores the result on failure from one that passes it on.
      return rec->answer("member_exists " + narrow(name), h);
    },
    [](std::uint32_t h, const char16_t* a, const char16_t* b) {
      return rec->answer("member_rename " + narrow(a) + " " + narrow(b), h);
    },
    [](std::uint32_t* h) { return create("stream_create", h); },
    [](std::uint32_t h) { return rec->answer("stream_destroy", h); },
    [](std::uint32_t h, KvStreamOpenBlock* b) {
      rec->streamOpen = *b;
      return rec->answer("stream_open", h);
    },
    [](std::uint32_t h) { return rec->answer("stream_close", h); },
    [](std::uint32_t h, KvStreamIOBlock* b) {
      // Noted before the answer is looked up, so the count is known for failing reads too.
      rec->asked = b->count;
      const std::uint32_t a = rec->answer("stream_read", h);
      // A failure moves nothing: the position, the caller's buffer and the done count stay as they
      // were.
      if (a != 0) return a;
      // Gives what is left when less remains than was asked. At the end that is 0 bytes with a
      // success answer, which is how fnRead learns of the end. The position must not lie beyond
      // the bytes, as the subtraction is unsigned.
      const std::size_t n = std::min<std::size_t>(b->count, rec->bytes.size() - rec->position);
      std::memcpy(b->data, rec->bytes.data() + rec->position, n);
      rec->position += n;
      b->done = static_cast<std::uint32_t>(n);
      return 0u;
    },
    [](std::uint32_t h, KvStreamIOBlock* b) {
      const std::uint32_t a = rec->answer("stream_write", h);
      if (a != 0) return a;
      // Overwrites from the position and grows the string when the data runs past its end. At the
      // end nothing is replaced and the data is appended: after 16 bytes, writing 2 more gives 18.
      rec->bytes.replace(rec->position, b->count, static_cast<const char*>(b->data), b->count);
      rec->position += b->count;
      b->done = b->count;
      return 0u;
    },
    [](std::uint32_t h, KvStreamSeekBlock* b) {
      rec->seek = *b;
      // Only origin 0 moves the position; a seek from another origin is recorded in the block and
      // answered, no more.
      if (b->origin == 0) rec->position = static_cast<std::size_t>(b->offset);
      return rec->answer("stream_seek", h);
    },
    [](std::uint32_t h, std::uint32_t* length) {
      *length = static_cast<std::uint32_t>(rec->bytes.size());
      // The length is already stored when the answer is looked up, so a failing call carries one
      // as well, and fnLength has to drop it.
      return rec->answer("stream_length", h);
    },
};

// The answer of a failure: a detail code with a script result.
constexpr std::uint32_t packed(std::int32_t detail, std::int32_t result) {
  // The mask keeps the sign bits of a negative result out of the detail half. With detail -4004
  // (0xF05C) and result -9 (0xFFF7) the answer is 0xF05CFFF7, whose low 16 bits read as signed
  // give -9 again.
  return (static_cast<std::uint32_t>(detail) << 16) | (static_cast<std::uint32_t>(result) & 0xFFFF);
}

// Runs the built-ins against the recording layer. The fixture is built anew for each test, so
// every test starts with an empty log, no set answers and handle 7.
class Storages : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    // Set before the table is installed, since each entry of the table goes through this pointer.
    rec = &recorder_;
    stg::install_layer(&kRecording);
  }
  void TearDown() override {
    // The reverse order of SetUp: the table is taken out first, so that no call can come to it
    // once the pointer is null.
    stg::install_layer(nullptr);
    rec = nullptr;
    SysFuncTest::TearDown();
  }
  // An object made and given its handle as the compiled class does.
  void make(fntest::Handler create, Object& o) {
    // Create hands the handle back as a long result; storing it in attribute 1 is what lets the
    // later methods find it. A failed create would store 0, which counts as no handle.
    call(create, {}, &o);
    o.longint(stg::kHandleField, long_value());
  }
  static OT_DATA_NODE object_value(OB_OBJECT* o) {
    // A null object differs from a real one in the second word as well as in its pointer.
    return OT_DATA_NODE{ot_word(o), static_cast<std::uint16_t>(o ? 0x0C00 : 0x0C01), 0x4093};
  }
  // For methods with a 16-bit result. Those that answer a long (the creates and fnWrite) are run
  // through call and read with long_value, which keeps the high half.
  std::int16_t on(Object& o, fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    call(h, std::move(args), &o);
    return int_value();
  }
  // Reads an argument after the call, which is where the methods leave what they assign to a
  // variable passed by reference.
  std::u16string arg_text(std::size_t i) const { return ot_ptr<const char16_t>(&args_[i]); }
  std::string arg_bytes(std::size_t i) const {
    const void* b = ot_ptr<const void>(&args_[i]);
    // The length comes from the blob itself, because its bytes may contain zeros.
    return std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b));
  }

  Recorder recorder_;
  Object storage_{4}, parent_{4}, stream_{4};
};

// Create gives the layer's handle, or 0; Open and SaveAs fill their blocks
// with what was passed; results are the low 16 bits, signed.
TEST_F(Storages, BlocksCarryWhatWasPassed) {
  make(fnstgCreate, storage_);
  EXPECT_EQ(type(), OT_LONG);
  EXPECT_EQ(long_value(), 7);
  make(fnstgCreate, parent_);
  EXPECT_EQ(long_value(), 8);
  call(fnstgCreate, {});  // no receiver
  EXPECT_EQ(long_value(), 0);
  recorder_.answers["storage_create"] = packed(-4004, -9);
  Object failed{4};
  // The script sees 0 here and not the layer's answer: neither -9 nor the detail code comes
  // through.
  call(fnstgCreate, {}, &failed);
  EXPECT_EQ(long_value(), 0);

  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"C:\\data\\book.stg")}), 0);
  EXPECT_EQ(narrow(recorder_.open.name), "C:\\data\\book.stg");
  EXPECT_EQ(recorder_.open.openMode, 0u);
  EXPECT_EQ(recorder_.open.parent, 0u);
  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"inner"), i16(1), i16(3), object_value(&parent_)}), 0);
  EXPECT_EQ(recorder_.open.openMode, 1u);
  EXPECT_EQ(recorder_.open.shareMode, 3u);
  EXPECT_EQ(recorder_.open.parent, 8u);
  // A null object as the parent is accepted and means no parent, unlike a null text, which makes
  // the whole result null. The 8 of the call before must not remain in the block.
  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"inner"), i16(2), i16(1), object_value(nullptr)}), 0);
  EXPECT_EQ(recorder_.open.parent, 0u);
  // The detail code -4070 is lost on the way: only the low half, 0xFFFF, reaches the script, as
  // -1.
  recorder_.answers["storage_open"] = packed(-4070, -1);
  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"notastorage.txt")}), -1);

  EXPECT_EQ(on(storage_, fnSTGSaveAs, {str(u"copy.stg")}), 0);
  EXPECT_EQ(narrow(recorder_.saveAs.name), "copy.stg");
  EXPECT_EQ(recorder_.saveAs.target, 0u);
  EXPECT_EQ(on(storage_, fnSTGSaveAs, {str(u"member"), object_value(&parent_)}), 0);
  EXPECT_EQ(recorder_.saveAs.target, 8u);
  EXPECT_EQ(recorder_.saveAs.reserved, 0u);

  EXPECT_EQ(on(storage_, fnMemberRename, {str(u"a"), str(u"b")}), 0);
  EXPECT_EQ(on(storage_, fnMemberDelete, {str(u"b")}), 0);
  EXPECT_EQ(recorder_.log.back(), "member_delete b 7");
  recorder_.answers["storage_destroy"] = packed(2, -9);  // still held by a stream
  EXPECT_EQ(on(storage_, fnstgDestroy), -9);
  // A refused Destroy leaves attribute 1 alone, so the script can still reach the storage and try
  // again later.
  EXPECT_EQ(FN_StgGetHandle(s_, &storage_), 7);
  FN_StgSetHandle(s_, &storage_, 12);
  EXPECT_EQ(FN_StgGetHandle(s_, &storage_), 12);
  EXPECT_EQ(FN_StgGetHandle(s_, nullptr), 0);
}

// Names that do not fit their block are refused before the layer is asked.
TEST_F(Storages, NamesLongerThanTheirBlockAreRefused) {
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  // The longest names that fit: the open block holds 131 units and the other two 129, each with
  // one taken by the closing zero. One character more is refused, with a different result for each
  // method.
  const std::u16string fits130(130, u'n'), fits128(128, u'n');
  const std::u16string long131(131, u'n'), long129(129, u'n');
  struct Case {
    fntest::Handler h;
    Object* o;
    std::u16string name;
    std::int16_t want;
  } cases[] = {
      {fnOpenStg, &storage_, fits130, 0},    {fnOpenStg, &storage_, long131, -9},
      {fnSTGSaveAs, &storage_, fits128, 0},  {fnSTGSaveAs, &storage_, long129, -2},
      {fnOpenStm, &stream_, fits128, 0},     {fnOpenStm, &stream_, long129, -6},
  };
  for (const Case& c : cases) {
    const std::size_t before = recorder_.log.size();
    std::vector<OT_DATA_NODE> args{str(c.name.c_str())};
    // fnOpenStm takes the storage ahead of the name; the other two begin with the name.
    if (c.h == fnOpenStm) args.insert(args.begin(), object_value(&storage_));
    EXPECT_EQ(on(*c.o, c.h, args), c.want) << c.name.size();
    // Each call of the layer adds one log entry, so an unchanged size shows that the refusal came
    // from the built-in.
    EXPECT_EQ(recorder_.log.size(), before + (c.want == 0 ? 1 : 0)) << c.name.size();
  }
  // Still the name of the accepted call: the refused one after it did not reach the layer, and all
  // 128 characters arrived uncut.
  EXPECT_EQ(std::u16string(recorder_.streamOpen.name), fits128);
  EXPECT_EQ(std::u16string(recorder_.saveAs.name), fits128);
}

// After a successful Clear the storage has no handle: every method answers
// -99 and reaches nothing. A failed Clear keeps the handle.
TEST_F(Storages, AfterClearEveryCallIsRefused) {
  make(fnstgCreate, storage_);
  recorder_.answers["storage_clear"] = packed(-4064, -9);
  EXPECT_EQ(on(storage_, fnSTGClear), -9);
  EXPECT_EQ(FN_StgGetHandle(s_, &storage_), 7);
  recorder_.answers.clear();
  EXPECT_EQ(on(storage_, fnSTGClear), 0);
  EXPECT_EQ(FN_StgGetHandle(s_, &storage_), 0);

  // Taken after the successful Clear; the same count at the end shows that none of the nine calls
  // below got through.
  const std::size_t calls = recorder_.log.size();
  OT_DATA_NODE exists = boolean(false);
  struct Case {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
  } cases[] = {
      {fnSTGClear, {}},
      {fnCloseStg, {}},
      {fnSTGSave, {}},
      {fnstgDestroy, {}},
      {fnOpenStg, {str(u"x.stg")}},
      {fnSTGSaveAs, {str(u"x.stg")}},
      {fnMemberDelete, {str(u"x")}},
      {fnMemberRename, {str(u"x"), str(u"y")}},
      {fnMemberExists, {str(u"x"), exists}},
  };
  for (Case& c : cases) EXPECT_EQ(on(storage_, c.h, c.args), -99);
  EXPECT_EQ(recorder_.log.size(), calls);

  // A null argument gives a null result first.
  call(fnOpenStg, {null(OT_STRING)}, &storage_);
  // The storage has no handle at this point and would answer -99, so a null result shows that null
  // arguments are looked at before the handle.
  EXPECT_TRUE(is_null());
  call(fnMemberDelete, {null(OT_STRING)}, &storage_);
  EXPECT_TRUE(is_null());
}

TEST_F(Storages, MemberExistsAssignsOnlyOnSuccess) {
  make(fnstgCreate, storage_);
  EXPECT_EQ(on(storage_, fnMemberExists, {str(u"Book"), boolean(false)}), 0);
  EXPECT_EQ(args_[1].value, 1u);
  recorder_.answers["member_exists Book"] = packed(-4059, -1);
  EXPECT_EQ(on(storage_, fnMemberExists, {str(u"Book"), boolean(false)}), -1);
  // The recording layer stored 1 for this call too, so the false seen here is the caller's own
  // value, left untouched.
  EXPECT_EQ(args_[1].value, 0u);
}

// A string is written as its UTF-16LE bytes and read back whole; Read's
// counts, its end and its failures.
TEST_F(Storages, StreamsHoldTextsAsUtf16Bytes) {
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  EXPECT_EQ(FN_StmGetHandle(s_, &stream_), 8);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Contents"), i16(0), i16(0)}), 0);
  EXPECT_EQ(recorder_.streamOpen.storage, 7u);

  // Eight characters, each a single UTF-16 unit, hence 16 bytes. The accented letter and the two
  // ideographs would show any conversion to a narrower encoding.
  const std::u16string text = u"h\u00e9llo \u4e16\u754c";
  call(fnWrite, {str(text.c_str())}, &stream_);
  EXPECT_EQ(type(), OT_LONG);
  EXPECT_EQ(long_value(), static_cast<std::int32_t>(text.size() * 2));
  EXPECT_EQ(recorder_.bytes, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  // Added behind the text, which makes 18 bytes. A blob is written byte for byte, zeros included,
  // and its count is in bytes.
  call(fnWrite, {blob(std::string("\x00\xFF", 2))}, &stream_);
  EXPECT_EQ(long_value(), 2);

  EXPECT_EQ(on(stream_, fnSeek, {lng(0)}), 0);
  EXPECT_EQ(recorder_.seek.origin, 0u);
  EXPECT_EQ(on(stream_, fnRead, {str(u"old")}), static_cast<std::int16_t>(text.size() * 2 + 2));
  // Without a count fnRead asks for 32768 bytes; its result is what was really moved, here 18.
  EXPECT_EQ(recorder_.asked, 32768u);
  // The 18 bytes make nine characters, the last formed from the two blob bytes, so only the first
  // eight are compared.
  EXPECT_EQ(arg_text(0).substr(0, text.size()), text);

  // At the end: -100 and the variable as it was; a count of 0 asks 0.
  EXPECT_EQ(on(stream_, fnRead, {str(u"old")}), -100);
  EXPECT_EQ(arg_text(0), u"old");
  on(stream_, fnSeek, {lng(0)});
  // The stream stands at its start with bytes to give, yet a count of 0 moves none and is answered
  // like the end.
  EXPECT_EQ(on(stream_, fnRead, {str(u"old"), lng(0)}), -100);
  EXPECT_EQ(recorder_.asked, 0u);

  // Counts below 0 or above 32768 become 32768. For a string an odd count is rounded down to whole
  // characters, 5 to 4, while a blob keeps 5.
  struct Count {
    OT_DATA_NODE count;
    bool text;
    std::uint32_t asked;
  } counts[] = {
      {lng(-1), true, 32768}, {lng(70000), false, 32768}, {lng(32767), false, 32767},
      {lng(5), true, 4},      {lng(5), false, 5},         {i16(6), true, 6},
  };
  for (const Count& c : counts) {
    on(stream_, fnSeek, {lng(0)});
    on(stream_, fnRead, {c.text ? str(u"") : blob(""), c.count});
    // What was asked is compared, not what was moved: the stream has only 18 bytes, so the large
    // counts could not be told apart by the result.
    EXPECT_EQ(recorder_.asked, c.asked) << c.count.value;
  }
  on(stream_, fnSeek, {lng(2)});
  EXPECT_EQ(on(stream_, fnRead, {blob(""), lng(4)}), 4);
  EXPECT_EQ(arg_bytes(0), recorder_.bytes.substr(2, 4));
  // A stream that ends on half a character gives that byte too.
  recorder_.bytes = std::string("A\0B", 3);
  // Needed because the reads before left the position at 6, beyond the three bytes now in the
  // stream.
  on(stream_, fnSeek, {lng(0)});
  EXPECT_EQ(on(stream_, fnRead, {str(u"")}), 3);
  // The bytes 41 00 42 give "A" and then a lone 42, whose missing high half counts as zero, which
  // makes "B".
  EXPECT_EQ(arg_text(0), u"AB");

  recorder_.answers["stream_read"] = packed(-4037, -2);
  // fnRead turns the layer's -2 into -1, so scripts see the same value for this failure whatever
  // the layer's own result.
  EXPECT_EQ(on(stream_, fnRead, {str(u"kept")}), -1);
  EXPECT_EQ(arg_text(0), u"kept");
  recorder_.answers["stream_write"] = packed(-4038, -2);
  call(fnWrite, {str(u"x")}, &stream_);
  // fnWrite passes a failure on whole, detail code included. The value is negative as a long,
  // which keeps it apart from a byte count.
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), packed(-4038, -2));

  std::uint32_t bytes = 0;
  OT_DATA_NODE length = lng(-5);
  EXPECT_EQ(on(stream_, fnLength, {length}), 0);
  bytes = static_cast<std::uint32_t>(args_[0].value);
  EXPECT_EQ(bytes, 3u);
  recorder_.answers["stream_length"] = packed(-4048, -1);
  EXPECT_EQ(on(stream_, fnLength, {lng(-5)}), -1);
  // The layer had stored 3 along with its failure; the caller's -5 shows that it was not passed
  // on.
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), -5);
}

// Open keeps the storage in attribute 2 on success; Close empties it only
// on success; a stream opened from nothing answers -99.
TEST_F(Storages, AStreamKeepsItsStorageWhileOpen) {
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  recorder_.answers["stream_open"] = packed(-4052, -1);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Missing"), i16(1)}), -1);
  // A failed Open must not leave the stream tied to a storage it was never opened from.
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), nullptr);
  recorder_.answers.clear();
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(nullptr), str(u"Contents")}), -99);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Contents")}), 0);
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), static_cast<OB_OBJECT*>(&storage_));

  recorder_.answers["stream_close"] = packed(-4048, -9);
  EXPECT_EQ(on(stream_, fnCloseStm), -9);
  // The stream is still open in the layer after a failed Close, so it keeps its storage until a
  // Close succeeds.
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), static_cast<OB_OBJECT*>(&storage_));
  recorder_.answers.clear();
  EXPECT_EQ(on(stream_, fnCloseStm), 0);
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), nullptr);

  FN_StmSetStorage(s_, &stream_, &storage_);
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), static_cast<OB_OBJECT*>(&storage_));
  EXPECT_EQ(FN_StmGetHandle(s_, nullptr), 0);

  Object none{4};
  EXPECT_EQ(on(none, fnRead, {str(u"")}), -99);
  EXPECT_EQ(on(none, fnSeek, {lng(0)}), -99);
  call(fnWrite, {str(u"x")}, &none);
  EXPECT_EQ(long_value(), -99);
  call(fnWrite, {null(OT_STRING)}, &stream_);
  EXPECT_TRUE(is_null());
  // The null result still has the type of the method's result, long.
  EXPECT_EQ(type(), OT_LONG);
}

// The shipped layer is the OLE layer's exports.
TEST_F(Storages, TheDefaultLayerIsTheOleLayer) {
  // Takes out the recording table that SetUp installed; the second restore in TearDown changes
  // nothing.
  stg::install_layer(nullptr);
  const stg::Layer& d = stg::default_layer();
  EXPECT_EQ(&stg::layer(), &d);
  // A sample of the entries whose default is an export itself. Others, such as storage_open and
  // stream_read, go through functions of fnstorage.cpp and have no export to compare with.
  EXPECT_EQ(d.storage_destroy, &KVROI_StorageDestroy);
  EXPECT_EQ(d.storage_save, &KVROI_StorageSave);
  EXPECT_EQ(d.member_exists, &KVROI_StorageMemberExists);
  EXPECT_EQ(d.stream_create, &KVROI_StreamCreate);
  EXPECT_EQ(d.stream_length, &KVROI_StreamLength);
}

// A reader's standard output; the reader must succeed.
std::string shell(const std::string& command) {
  // Starts as a failure, so a program that never reports a status does not pass for a success.
  int status = -1;
  std::string out = kvshared::saveas::testing::run_program(command, &status);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// The built-ins over the OLE layer itself, on files of a scratch drive.
class StoragesOnTheLayer : public Storages {
 protected:
  void SetUp() override {
    Storages::SetUp();
    // After the base SetUp, which installs the recording table; in the other order these tests
    // would never reach the real layer.
    stg::install_layer(nullptr);
  }
  void TearDown() override {
    // Streams go first, since a storage that a stream still holds refuses its Destroy with -9.
    // Objects the test never made have no handle and answer -99, which is ignored here.
    for (Object* o : {&stream_, &stream2_}) on(*o, fnstmDestroy);
    for (Object* o : {&storage_, &parent_}) on(*o, fnstgDestroy);
    Storages::TearDown();
  }
  kvp::testing::ScratchDrive drive_;
  Object stream2_{4};
};

// A storage saved with two streams by the built-ins is a compound file that
// other readers list with the same sizes; the built-ins read it back.
TEST_F(StoragesOnTheLayer, ASavedStorageIsReadByOtherReaders) {
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  make(fnstmCreate, stream2_);
  // Fatal, because without a handle each later call would answer -99 and hide the real cause.
  ASSERT_NE(FN_StgGetHandle(s_, &storage_), 0);
  ASSERT_EQ(on(storage_, fnOpenStg, {str(u"C:\\saved.stg")}), 0);
  ASSERT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Contents")}), 0);
  ASSERT_EQ(on(stream2_, fnOpenStm, {object_value(&storage_), str(u"Picture"), i16(2), i16(0)}), 0);
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), static_cast<OB_OBJECT*>(&storage_));
  const std::u16string text = u"h\u00e9llo \u4e16\u754c";
  call(fnWrite, {str(text.c_str())}, &stream_);
  EXPECT_EQ(long_value(), static_cast<std::int32_t>(text.size() * 2));
  const std::string bytes("\x89PNG\x00\x01\x02", 7);
  call(fnWrite, {blob(bytes)}, &stream2_);
  EXPECT_EQ(long_value(), 7);
  EXPECT_EQ(on(stream_, fnLength, {lng(0)}), 0);
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), static_cast<std::int32_t>(text.size() * 2));
  // Asked in capitals for a stream made as "Picture": member names are matched without regard to
  // case.
  EXPECT_EQ(on(storage_, fnMemberExists, {str(u"PICTURE"), boolean(false)}), 0);
  EXPECT_EQ(args_[0 + 1].value, 1u);
  EXPECT_EQ(on(storage_, fnCloseStg), 0);
  // The storage's Save closed the streams.
  EXPECT_EQ(on(stream_, fnRead, {str(u"")}), -1);
  EXPECT_EQ(on(stream_, fnCloseStm), -1);

  // The host's path of the file the script knows as C:\saved.stg.
  const std::string host = drive_.host() + "/saved.stg";
  const std::string listed = shell(
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join(sorted('/'.join(p)+' '+str(o.get_size('/'.join(p))) for p in o.listdir())))\" " + host);
  EXPECT_EQ(listed, "Contents " + std::to_string(text.size() * 2) + "\nPicture 7\n");
  const std::string picture = shell(
      "/usr/bin/python3 -c \"import olefile,sys; sys.stdout.write(olefile.OleFileIO(sys.argv[1])"
      ".openstream('Picture').read().hex())\" " + host);
  EXPECT_EQ(picture, "89504e47000102");
  // Only the names are looked for, so the test does not depend on how this tool lays out its
  // listing.
  const std::string gsf = shell("gsf list " + host);
  for (const char* name : {"Contents", "Picture"}) EXPECT_NE(gsf.find(name), std::string::npos) << name << "\n" << gsf;

  ASSERT_EQ(on(storage_, fnOpenStg, {str(u"C:\\saved.stg"), i16(1)}), 0);
  // The same stream object is opened again, although its last Close answered -1, and finds
  // "Contents" under a name in small letters.
  ASSERT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"contents"), i16(1)}), 0);
  EXPECT_EQ(on(stream_, fnRead, {str(u"")}), static_cast<std::int16_t>(text.size() * 2));
  EXPECT_EQ(arg_text(0), text);
  EXPECT_EQ(on(stream_, fnRead, {str(u"")}), -100);
  call(fnWrite, {str(u"x")}, &stream_);  // opened to read
  // The long also carries a detail code in its high half, so only the low 16 bits are compared.
  EXPECT_EQ(static_cast<std::int16_t>(long_value() & 0xFFFF), -2);
  EXPECT_EQ(on(stream_, fnCloseStm), 0);
  EXPECT_EQ(ot_ptr<void>(&stream_.at(stg::kStorageField)), nullptr);
}

// The layer's answers reach the scripts: a missing stream, a file that is
// no storage, a name too long for the layer, and a storage held by its stream.
TEST_F(StoragesOnTheLayer, TheLayersAnswersReachTheScript) {
  drive_.put("plain.txt", "text");
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"C:\\plain.txt")}), -1);
  EXPECT_EQ(on(storage_, fnOpenStg, {str(u"C:\\absent.stg"), i16(1)}), -1);
  // With the drive prefix this is 130 characters, just what the open block holds, so the built-in
  // lets it pass and the -9 is the layer's own.
  EXPECT_EQ(on(storage_, fnOpenStg, {str((u"C:\\" + std::u16string(127, u'n')).c_str())}), -9);
  ASSERT_EQ(on(storage_, fnOpenStg, {str(u"C:\\held.stg")}), 0);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Missing"), i16(1)}), -1);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Bad/Name")}), -6);
  EXPECT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Data"), i16(0), i16(1)}), -9);
  ASSERT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Data")}), 0);
  EXPECT_EQ(on(storage_, fnMemberDelete, {str(u"Absent")}), -2);
  // The script's Destroy while the stream holds the storage: -9.
  EXPECT_EQ(on(storage_, fnstgDestroy), -9);
  // The script object gives up its handle, yet the stream closes all the same, as fnCloseStm goes
  // by the stream's own handle. The Destroy in TearDown then reaches nothing for this storage.
  storage_.longint(stg::kHandleField, 0);
  EXPECT_EQ(on(stream_, fnCloseStm), 0);
}

// documentname: the name of the last Open or SaveAs while open; a stream's
// name: that of its last Open, kept after Close. Without a handle no result.
TEST_F(StoragesOnTheLayer, TheNamesOfStoragesAndStreams) {
  make(fnstgCreate, storage_);
  make(fnstmCreate, stream_);
  auto name_of = [&](fntest::Handler getter, Object& o) {
    // A getter answers 1 when it leaves a result and 0 when it has none. The marker keeps "no
    // result" apart from an empty name, which is what a storage that is not open gives.
    return call(getter, {}, &o) == 1 ? narrow(text().c_str()) : std::string("<none>");
  };
  EXPECT_EQ(name_of(KVROI_StoragesysGetDocName, storage_), "");
  EXPECT_EQ(name_of(KVROI_StreamsysGetName, stream_), "");
  ASSERT_EQ(on(storage_, fnOpenStg, {str(u"C:\\named.stg")}), 0);
  EXPECT_EQ(name_of(KVROI_StoragesysGetDocName, storage_), "C:\\named.stg");
  ASSERT_EQ(on(stream_, fnOpenStm, {object_value(&storage_), str(u"Body")}), 0);
  EXPECT_EQ(name_of(KVROI_StreamsysGetName, stream_), "Body");
  ASSERT_EQ(on(storage_, fnSTGSaveAs, {str(u"C:\\other.stg")}), 0);
  EXPECT_EQ(name_of(KVROI_StoragesysGetDocName, storage_), "C:\\other.stg");
  ASSERT_EQ(on(storage_, fnCloseStg), 0);
  EXPECT_EQ(name_of(KVROI_StoragesysGetDocName, storage_), "");
  EXPECT_EQ(name_of(KVROI_StreamsysGetName, stream_), "Body");
  Object none{4};
  EXPECT_EQ(name_of(KVROI_StoragesysGetDocName, none), "<none>");
  EXPECT_EQ(call(KVROI_StreamsysGetName, {}), 0);
}

// Built on SecuredTest and not on Storages, so no recording layer is installed while these methods
// run.
class StoragesSecured : public fntest::SecuredTest {};

// The methods that reach files are refused with their names; the others run.
TEST_F(StoragesSecured, FileMethodsAreRefused) {
  s_->secureModeFlags = 0x1;  // any bit
  struct Case {
    fntest::Handler h;
    const char16_t* name;
  } cases[] = {{fnOpenStg, u"Open"},
               {fnSTGSave, u"Save"},
               {fnSTGSaveAs, u"SaveAs"},
               {fnMemberDelete, u"MemberDelete"},
               {fnMemberRename, u"MemberRename"}};
  // Each refusal is checked against the name scripts use, such as "Open", not the handler's own.
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    expect_refused(c.h, c.name);
  }
}

}  // namespace

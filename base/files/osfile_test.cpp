/*
 * Tests the file functions against scratch drives, a text writer that records its calls, and a
 * stream held in memory. The writer defined here satisfies the weak symbol in the code under test,
 * so text writes reach it and leave a trace in a shared list. Tests that need a buffer for a file
 * take it from a context that the fixture begins and ends around each test. Settings that outlive
 * a test, such as the application folder and the dialog responder, are put back by the test that
 * changes them.
 */
#include "base/files/osfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file/scratch_drive.h"

// A stand-in for the text-file writer: records what it is asked to write and
// writes the units as they are.
struct TextWrite {
  // Counted in UTF-16 units, not bytes, as the buffered writer passes them.
  std::uint32_t units;
  std::uint32_t encoding;
};
// Shared by the whole program, so a test that counts entries has to clear it first.
static std::vector<TextWrite> g_text_writes;

extern "C" std::int32_t osTextFileWrite32(kvstg_context*, kvp::HFILE file, const char16_t* text, std::int32_t count,
                                          std::int32_t* written, std::int32_t, std::uint32_t flags) {
  g_text_writes.push_back({static_cast<std::uint32_t>(count), flags});
  std::uint32_t done = 0;
  // Units become bytes for the file and are halved again for the reported count.
  if (!kvp::file::write_file(file, text, static_cast<std::uint32_t>(count) * 2, &done)) return 0;
  if (written) *written = static_cast<std::int32_t>(done / 2);
  return 1;
}

namespace {

using kvp::testing::ScratchDrive;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { context = kvstg_begin(4096); }
  void TearDown() override { kvstg_end(context); }
  kvstg_context* context = nullptr;
};

TEST_F(Files, OpenInfoRecord) {
  ScratchDrive c;
  c.put("here.txt", "x");
  EXPECT_EQ(sizeof(OS_OPENINFO), 268u);
  EXPECT_EQ(osOpenFile(u"here.txt", nullptr, OF_EXIST), -1);

  OS_OPENINFO info;
  // Filled with a pattern, so that the zeros checked below must come from osOpenFile.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(osOpenFile(u"here.txt", &info, OF_EXIST), 1);
  EXPECT_EQ(info.size, 268);
  EXPECT_EQ(info.error, 0);
  EXPECT_EQ(std::memcmp(info.reserved, "\0\0\0\0", 4), 0);
  EXPECT_STREQ(info.path, "C:\\here.txt");

  // A full path of 259 units fits, one of 260 does not.
  const std::u16string fits = u"C:\\" + std::u16string(256, u'a');
  // Three units for the drive and root plus 256 letters make 259, and the terminator fills the
  // last of the 260 bytes.
  EXPECT_EQ(osOpenFile(fits.c_str(), &info, OF_PARSE), 1);
  EXPECT_EQ(std::strlen(info.path), 259u);
  EXPECT_EQ(osOpenFile((fits + u"b").c_str(), &info, OF_PARSE), -1);
  EXPECT_EQ(info.error, 111);

  // Characters go out in the ANSI code page, "?" for those it lacks.
  EXPECT_EQ(osOpenFile(u"caf\u00e9\u03a9.txt", &info, OF_PARSE), 1);
  EXPECT_STREQ(info.path, "C:\\caf\xe9?.txt");

  EXPECT_EQ(osOpenFile(u"missing.txt", &info, OF_EXIST), -1);
  EXPECT_EQ(info.error, kvp::ERROR_FILE_NOT_FOUND);
  // The name differs from the stored one in case only and must still be found.
  EXPECT_EQ(osFileExists(u"HERE.TXT"), 1);
  EXPECT_EQ(osLibraryExists(u"missing.dll"), 0);

  EXPECT_EQ(osOpenFile(u"here.txt", &info, OF_DELETE), 1);
  EXPECT_FALSE(c.exists("here.txt"));
  // Resolving the full path does not need the file to exist, so this error comes from the deletion
  // itself.
  EXPECT_EQ(osOpenFile(u"here.txt", &info, OF_DELETE), -1);
  EXPECT_EQ(info.error, kvp::ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, OpenModesAndSharing) {
  ScratchDrive c;
  c.put("s.txt", "abc");
  OS_OPENINFO info;
  // This handle stays open during the next opens, and its sharing is what they are tested against.
  const std::int32_t a = osOpenFile(u"s.txt", &info, OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_GT(a, 0);
  // Others may read, not write.
  const std::int32_t b = osOpenFile(u"s.txt", &info, OF_READ);
  EXPECT_GT(b, 0);
  // The second handle shares both reading and writing, so the refusal is due to the first.
  EXPECT_EQ(osOpenFile(u"s.txt", &info, OF_WRITE), -1);
  EXPECT_EQ(info.error, kvp::ERROR_SHARING_VIOLATION);
  // Both handles must be closed before the exclusive open, which would conflict with them.
  kvp::file::close_handle(b);
  kvp::file::close_handle(a);

  const std::int32_t x = osOpenFile(u"s.txt", &info, OF_READ | OF_SHARE_EXCLUSIVE);
  // Sharing everything on the new open does not help, because the exclusive handle already shares
  // nothing.
  EXPECT_EQ(osOpenFile(u"s.txt", &info, OF_READ | OF_SHARE_DENY_NONE), -1);
  kvp::file::close_handle(x);

  // OF_CREATE empties the file and writes to it, the path taken from the current folder.
  const std::int32_t w = osOpenFile(u"s.txt", &info, OF_CREATE);
  ASSERT_GT(w, 0);
  // No access bits were given with OF_CREATE, so this also shows that creating adds the right to
  // write.
  EXPECT_TRUE(kvp::file::write_file(w, "z", 1, nullptr));
  kvp::file::close_handle(w);
  EXPECT_EQ(c.read("s.txt"), "z");
}

TEST_F(Files, BufferedReading) {
  ScratchDrive c;
  std::string content;
  // The letters repeat every 26 bytes, which does not divide 1000, so a buffer skipped or
  // delivered twice would change the text.
  for (int i = 0; i < 40000; ++i) content += static_cast<char>('a' + i % 26);
  c.put("data/sub/file.txt", content);
  c.put("empty.bin");

  OS_FILE f{};
  // The buffer of 1000 and the requests of 777 do not line up, so requests run across refills. The
  // path also differs in case from the stored one.
  ASSERT_EQ(osFileOpenRead(context, nullptr, &f, u"C:\\Data\\Sub\\File.TXT", 1000), 1);
  EXPECT_EQ(f.size, 1000);
  // Asked before the first read; the comparison of the content below would fail if the file
  // pointer were not put back.
  EXPECT_EQ(osFileSize(&f), 40000u);
  std::string got;
  char chunk[777];
  while (std::uint32_t n = osFileRead(&f, chunk, sizeof chunk)) got.append(chunk, n);
  EXPECT_EQ(got, content);
  EXPECT_EQ(osFileRead(&f, chunk, 1), 0u);
  EXPECT_EQ(osFileWrite(&f, "x", 1), 0u);  // opened for reading
  // Nothing is written for a file opened for reading, and the flag comes back as given.
  EXPECT_EQ(osFileClose(&f, 1), 1);
  EXPECT_EQ(f.handle, 0);
  EXPECT_EQ(f.buffer, nullptr);

  ASSERT_EQ(osFileOpenRead(context, nullptr, &f, u"empty.bin", 0), 1);
  EXPECT_EQ(f.size, 16284);
  EXPECT_EQ(osFileRead(&f, chunk, sizeof chunk), 0u);
  osFileClose(&f, 0);

  EXPECT_EQ(osFileOpenRead(context, nullptr, &f, u"none.bin", 0), 0);
}

// Puts a file of the same name into the application folder and the current folder; the content and
// the recorded path both show which one was opened.
TEST_F(Files, BareNameIsFoundInTheApplicationFolderFirst) {
  ScratchDrive c;
  c.put("app/both.txt", "app");
  c.put("cur/both.txt", "cur");
  kvp::file::set_application_folder(u"C:\\app");
  ASSERT_TRUE(kvp::file::set_current_directory(u"C:\\cur"));
  OS_FILE f{};
  ASSERT_EQ(osFileOpenRead(context, nullptr, &f, u"both.txt", 0), 1);
  char buf[8];
  EXPECT_EQ(std::string(buf, osFileRead(&f, buf, sizeof buf)), "app");
  EXPECT_STREQ(f.info.path, "C:\\app\\both.txt");
  osFileClose(&f, 0);
  // Undoes the setting, so that later tests do not search this folder.
  kvp::file::set_application_folder(std::nullopt);
}

TEST_F(Files, BufferedWriting) {
  ScratchDrive c;
  OS_FILE f{};
  ASSERT_EQ(osFileOpenNew(context, nullptr, &f, u"out.bin", 1024), 1);
  EXPECT_EQ(f.left, 1024u);
  // The size is reported only for files opened for reading.
  EXPECT_EQ(osFileSize(&f), 0u);
  EXPECT_EQ(osFileWrite(&f, nullptr, 0), 1u);  // a flush of nothing
  std::string all;
  for (int i = 0; i < 500; ++i) {
    const std::string piece = std::to_string(i) + ",";
    all += piece;
    ASSERT_EQ(osFileWrite(&f, piece.data(), static_cast<std::uint32_t>(piece.size())), piece.size());
  }
  // Only whole buffers have gone out so far.
  EXPECT_EQ(c.read("out.bin").size(), all.size() / 1024 * 1024);
  EXPECT_EQ(osFileClose(&f, 1), 1);
  EXPECT_EQ(c.read("out.bin"), all);

  // Closing without a flush drops what is held.
  ASSERT_EQ(osFileOpenNew(context, nullptr, &f, u"out.bin", 0), 1);
  EXPECT_EQ(osFileWrite(&f, "dropped", 7), 7u);
  // The 0 is the flush flag handed back, not a sign of failure.
  EXPECT_EQ(osFileClose(&f, 0), 0);
  // Creating the file again has emptied it, so neither the earlier numbers nor the dropped bytes
  // are there.
  EXPECT_EQ(c.read("out.bin"), "");
}

TEST_F(Files, FailedWritesKeepTheBuffer) {
  ScratchDrive c;
  ScratchDrive dev(u'F');
  // On Linux, /dev/full accepts an open but fails each write for lack of space, which gives a
  // dependable write error.
  ASSERT_TRUE(kvp::file::set_drive_folder(u'F', "/dev"));
  OS_FILE f{};
  ASSERT_EQ(osFileOpenNew(context, nullptr, &f, u"C:\\x.bin", 8), 1);
  // The record's own handle is closed before it is replaced, or it would stay open.
  kvp::file::close_handle(f.handle);
  f.handle = kvp::file::create_file(u"F:\\full", kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                    kvp::OPEN_EXISTING, 0);
  ASSERT_NE(f.handle, kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(osFileWrite(&f, "abc", 3), 3u);
  EXPECT_EQ(osFileWrite(nullptr, "abc", 3), 0u);
  EXPECT_EQ(osFileWrite(&f, nullptr, 0), 0u);
  EXPECT_EQ(f.position, 3u);
  EXPECT_EQ(std::memcmp(f.buffer, "abc", 3), 0);
  // Five of the six bytes fill the buffer from 3 to 8, then sending fails and the last byte is not
  // taken.
  EXPECT_EQ(osFileWrite(&f, "defghi", 6), 0u);  // the full buffer does not go out
  EXPECT_EQ(f.position, 8u);
  // The flush fails again, yet the handle must still be released, as the next check shows.
  EXPECT_EQ(osFileClose(&f, 1), 0);
  EXPECT_EQ(f.handle, 0);
}

TEST_F(Files, TextFilesGoThroughTheTextWriter) {
  ScratchDrive c;
  g_text_writes.clear();
  OS_FILE f{};
  // An odd buffer size: units are never split.
  ASSERT_EQ(osFileOpenNew32(context, nullptr, &f, u"t.txt", 7), 1);
  // This open does not go through osOpenFile, so the info is left zeroed.
  EXPECT_EQ(f.info.size, 0);
  const std::u16string text = u"abcdefgh";
  // A 7-byte buffer holds 6 bytes of text, so the 16 bytes go out as 6 and 6, with 4 left for the
  // close. That gives writes of 3, 3 and 2 units.
  EXPECT_EQ(osFileWrite32(&f, text.data(), 16, 0x004), 16u);
  EXPECT_EQ(osFileClose32(&f, 1, 0x004), 1);
  ASSERT_EQ(g_text_writes.size(), 3u);
  EXPECT_EQ(g_text_writes[0].units, 3u);
  EXPECT_EQ(g_text_writes[2].units, 2u);
  EXPECT_EQ(g_text_writes[2].encoding, 0x004u);
  const std::string bytes = c.read("t.txt");
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), 8), text);

  // The file is not shared while it is written.
  ASSERT_EQ(osFileOpenNew32(context, nullptr, &f, u"t.txt", 0), 1);
  OS_FILE r{};
  EXPECT_EQ(osFileOpenRead(context, nullptr, &r, u"t.txt", 0), 0);
  osFileClose32(&f, 1, 0);
}

// A memory stream that takes at most `limit` bytes per write.
class MemoryStream final : public kvp::ISequentialStream {
 public:
  std::string data;
  std::size_t read_at = 0;
  std::uint32_t limit = 0xFFFFFFFF;
  kvp::HRESULT QueryInterface(kvp::REFIID, void**) override { return kvp::E_NOINTERFACE; }
  std::uint32_t AddRef() override { return 1; }
  // The reference counts are constant, because the tests keep the stream on the stack and nothing
  // may delete it.
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) override {
    const std::size_t k = std::min<std::size_t>(n, data.size() - read_at);
    std::memcpy(buffer, data.data() + read_at, k);
    read_at += k;
    if (done) *done = static_cast<std::uint32_t>(k);
    // A short read returns S_FALSE, which is still a success code, so the reader has to go by the
    // count.
    return k == n ? kvp::S_OK : kvp::S_FALSE;
  }
  kvp::HRESULT Write(const void* p, std::uint32_t n, std::uint32_t* done) override {
    const std::uint32_t k = std::min(n, limit);
    data.append(static_cast<const char*>(p), k);
    if (done) *done = k;
    // Success is returned even when the limit cut the data short; only the count tells.
    return kvp::S_OK;
  }
};

TEST(StreamBuffers, ReadAndWriteInWholeBuffers) {
  MemoryStream s;
  std::uint8_t block[16];
  OS_STGBUF w{block, &s, 16, 0, 16};
  EXPECT_EQ(osStgFileWrite(&w, nullptr, 0), 1u);
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Written byte by byte, the 43 characters fill the 16-byte block twice, which leaves 32 in the
  // stream and 11 held.
  for (char ch : text) ASSERT_EQ(osStgFileWrite(&w, &ch, 1), 1u);
  EXPECT_EQ(s.data.size(), 32u);
  EXPECT_EQ(osStgFileWrite(&w, nullptr, 0), 1u);
  EXPECT_EQ(s.data, text);

  // Reading starts with nothing left, so the first call fills the block. The block can be reused
  // because the writer has been flushed.
  OS_STGBUF r{block, &s, 0, 0, 16};
  char out[64];
  EXPECT_EQ(osStgFileRead(&r, out, 5), 5u);
  EXPECT_EQ(osStgFileRead(&r, out + 5, 64), text.size() - 5);
  EXPECT_EQ(std::string(out, text.size()), text);
  EXPECT_EQ(osStgFileRead(&r, out, 1), 0u);

  // A stream that takes part of a write fails the write and keeps the buffer.
  MemoryStream part;
  part.limit = 4;
  OS_STGBUF p{block, &part, 16, 0, 16};
  EXPECT_EQ(osStgFileWrite(&p, "0123456789", 10), 10u);
  EXPECT_EQ(osStgFileWrite(&p, nullptr, 0), 0u);
  // The stream took 4 of the 10 bytes, but the position still covers all 10.
  EXPECT_EQ(p.position, 10u);
}

TEST_F(Files, FileLists) {
  // The written zero and the literal's own terminator together make the double zero that ends the
  // list.
  shlist* one = osMakeFileList(context, nullptr, u"C:\\d\\only.txt\0");
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(shlist_get_count(one), 1);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(shlist_get_first(one))), u"C:\\d\\only.txt");
  shlist_deleteFree(one);

  shlist* many = osMakeFileList(context, nullptr, u"C:\\d\0a.txt\0b.txt\0");
  // The folder is not an entry itself; it only goes in front of both names.
  ASSERT_EQ(shlist_get_count(many), 2);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(shlist_get_first(many))), u"C:\\d\\a.txt");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(shlist_get_next(many))), u"C:\\d\\b.txt");
  shlist_deleteFree(many);

  // The folder already ends in a backslash, and no second one may appear in the path.
  shlist* root = osMakeFileList(context, nullptr, u"C:\\\0a.txt\0b.txt\0");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(shlist_get_first(root))), u"C:\\a.txt");
  shlist_deleteFree(root);
}

TEST(FileDialogs, WrappersAskForTheExplorerStyle) {
  kvp::dlg::clear_file_dialog_log();
  // The responder accepts only the open dialog, so the save dialog below returns 0 as if
  // cancelled.
  kvp::dlg::set_file_dialog_responder([](const kvp::dlg::FileDialogRecord& r) {
    return kvp::dlg::FileDialogAnswer{r.kind == kvp::dlg::FileDialogKind::open, {u"C:\\d\\a.txt"}, 0};
  });
  char16_t buf[64] = {};
  kvp::OpenFileName ofn{};
  ofn.file = buf;
  ofn.max_file = 64;
  EXPECT_EQ(osFileGetOpenFileName(&ofn), 1);
  EXPECT_EQ(std::u16string(buf), u"C:\\d\\a.txt");
  EXPECT_EQ(osFileGetSaveFileName(&ofn), 0);
  auto log = kvp::dlg::file_dialog_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].flags & kvp::OFN_EXPLORER);
  // The responder is shared by the whole program and is removed again for later tests.
  kvp::dlg::set_file_dialog_responder({});
}

}  // namespace

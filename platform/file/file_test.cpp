/*
 * Exercises the file layer end to end with GoogleTest: names, opens and sharing, reads and writes,
 * mapped views, moves, searches, temporary names and listings. Apart from the pattern matching
 * test, each test starts with a scratch folder standing in as drive C:, so the same file can be
 * reached by its Windows name through the functions under test and by its host name through the
 * scratch object or plain POSIX calls. The drive map, current folder, application folder,
 * temporary folder and I/O hook belong to the whole process, so a test that sets a hook or one of
 * the last two folders puts it back. Last-error checks directly follow the call they judge. Two
 * tests fork a child to show what holds across processes.
 */
#include "platform/file/file.h"
#include "platform/file/view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/file/scratch_drive.h"

namespace {

using namespace kvp;
using kvp::testing::ScratchDrive;

// Turns the UTF-16 names into UTF-8 so that a failing table row can be named in the test's
// message.
std::string str(const std::u16string& s) { return text::to_utf8(s); }

TEST(FileNames, FullPathsResolveDotsAndDrives) {
  ScratchDrive c;
  c.mkdir("work");
  ASSERT_TRUE(file::set_current_directory(u"C:\\work"));
  // Pairs of a name and its full path. In the first row one ".." takes away "a" and the next finds
  // only the root, so it is dropped and C:\b remains. "C:x" has a drive but no leading separator,
  // so it continues from C:'s current folder, C:\work. D: is not mapped by this test and "d:x"
  // still resolves, since the function works on text alone.
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"C:\\a\\..\\..\\b", u"C:\\b"},
      {u"C:/a/./b/", u"C:\\a\\b\\"},
      {u"x\\y. ", u"C:\\work\\x\\y"},
      {u"..\\x", u"C:\\x"},
      {u"\\x", u"C:\\x"},
      {u"C:x", u"C:\\work\\x"},
      {u"d:x", u"D:\\x"},
      {u"\\\\srv\\share\\a\\..\\b", u"\\\\srv\\share\\b"},
      {u"C:", u"C:\\work"},
  };
  // The fallback "?" cannot be part of a valid path, so a nullopt shows up as an ordinary mismatch
  // and the loop goes on to the next row.
  for (const auto& k : cases) EXPECT_EQ(file::full_path_name(k.in).value_or(u"?"), k.out) << str(k.in);
  EXPECT_FALSE(file::full_path_name(u""));
  EXPECT_EQ(file::current_directory(), u"C:\\work");
}

TEST(FileNames, HostPathsMapThroughTheDrives) {
  ScratchDrive c;
  ScratchDrive d(u'D');
  EXPECT_EQ(file::from_host_path(d.host() + "/x/y").value_or(u"?"), u"D:\\x\\y");
  EXPECT_EQ(file::from_host_path(c.host()).value_or(u"?"), u"C:\\");
  // Bit 2 stands for C: and bit 3 for D:, which makes 0xC. The mask keeps other letters out of the
  // comparison.
  EXPECT_EQ(file::logical_drives() & 0xC, 0xCu);  // C: and D:
  // Takes the mapping away while the scratch object still exists, so the next lookup meets an
  // absent drive.
  ASSERT_TRUE(file::set_drive_folder(u'D', std::nullopt));
  EXPECT_FALSE(file::host_path(u"D:\\x"));
  EXPECT_EQ(file::last_error(), ERROR_PATH_NOT_FOUND);
  // full_path_name accepts a network name as text; here it has to become a host path, and that is
  // where it fails.
  EXPECT_FALSE(file::host_path(u"\\\\srv\\share\\x"));
  EXPECT_EQ(file::last_error(), ERROR_BAD_NETPATH);
  EXPECT_FALSE(file::host_path(u"C:\\a<b"));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_NAME);
}

TEST(FileNames, MissingNamesAreFoundWithoutCase) {
  ScratchDrive c;
  c.put("data/sub/file.txt", "lower");
  HFILE h = file::create_file(u"C:\\Data\\Sub\\File.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16];
  std::uint32_t got = 0;
  ASSERT_TRUE(file::read_file(h, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "lower");
  file::close_handle(h);
  // The separator at the end survives even though the last component is a file, because only the
  // case of existing components is changed.
  EXPECT_EQ(file::long_path_name(u"C:\\DATA\\SUB\\FILE.TXT\\").value_or(u"?"), u"C:\\data\\sub\\file.txt\\");
  // The drive letter becomes upper case and DATA takes its case from the disk. "New" does not
  // exist yet, so it and what follows stay as typed.
  EXPECT_EQ(file::long_path_name(u"c:\\DATA\\New\\X").value_or(u"?"), u"C:\\data\\New\\X");

  // A new file in a folder found without case takes the name as given.
  h = file::create_file(u"C:\\DATA\\New.Txt", GENERIC_WRITE, 0, CREATE_NEW, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  file::close_handle(h);
  // Asks the host directly: had the lookup made a second folder "DATA", the file would not be
  // under "data".
  EXPECT_TRUE(c.exists("data/New.Txt"));

  // Two names that differ only in case make the lookup fail; the exact one wins.
  c.put("amb/Readme.txt");
  // These are two separate files only on a host file system that tells case apart, so the test
  // needs one for its scratch folder.
  c.put("amb/README.TXT");
  // "readme.txt" equals neither name exactly and both without case, so there is no single
  // candidate to open.
  EXPECT_EQ(file::create_file(u"C:\\amb\\readme.txt", GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_NAME);
  h = file::create_file(u"C:\\amb\\README.TXT", GENERIC_READ, 0, OPEN_EXISTING, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  file::close_handle(h);
}

TEST(Files, DispositionsAndTheirErrors) {
  ScratchDrive c;
  c.put("old.txt", "12345");
  // The rows run in order on the same folder and depend on it: CREATE_ALWAYS cuts old.txt to 0
  // bytes, so the rows that expect 5 bytes have to come before it.
  struct Case {
    const char16_t* name;
    std::uint32_t disposition;
    bool ok;
    // Checked after successful opens too. OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing
    // file and still report ERROR_ALREADY_EXISTS, which is how a caller learns that the file was
    // there.
    std::uint32_t error;
    // Compared only when the open succeeds; in rows that fail it has no effect.
    std::int64_t size;  // after opening
  } cases[] = {
      {u"old.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, 5},
      {u"old.txt", OPEN_EXISTING, true, ERROR_SUCCESS, 5},
      {u"old.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 5},
      {u"OLD.TXT", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
      {u"none.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {u"none.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {u"nodir\\x.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, -1},
      {u"new.txt", OPEN_ALWAYS, true, ERROR_SUCCESS, 0},
  };
  for (const auto& k : cases) {
    HFILE h = file::create_file(k.name, GENERIC_READ | GENERIC_WRITE, 0, k.disposition, 0);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.ok) << str(k.name) << " " << k.disposition;
    EXPECT_EQ(file::last_error(), k.error) << str(k.name) << " " << k.disposition;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(file::file_size(h), k.size);
      file::close_handle(h);
    }
  }
  c.mkdir("dir");
  // A folder exists under this name, so the error is a refusal and not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(file::create_file(u"dir", GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
}

TEST(Files, InjectedFaultsCutCallsShort) {
  ScratchDrive c;
  HFILE h = file::create_file(u"f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The hook is consulted for all handles of the process, so it lets every handle but this one
  // pass. A write of 6 bytes gets a limit of 6 / 2 = 3 and then fails with a full disk; a read
  // moves nothing and fails.
  file::set_io_hook([h](HFILE f, bool write, std::uint32_t n) -> std::optional<file::IoFault> {
    if (f != h) return std::nullopt;
    return write ? file::IoFault{n / 2, ERROR_DISK_FULL} : file::IoFault{0, ERROR_GEN_FAILURE};
  });
  // Starts at a value that no call here should report, so the 3 below must have been stored by the
  // failing write.
  std::uint32_t n = 9;
  EXPECT_FALSE(file::write_file(h, "abcdef", 6, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(file::last_error(), ERROR_DISK_FULL);
  EXPECT_EQ(file::file_size(h), 3);  // the bytes before the fault are written
  file::set_file_pointer(h, 0, FILE_BEGIN);
  char buf[8];
  EXPECT_FALSE(file::read_file(h, buf, 8, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(file::last_error(), ERROR_GEN_FAILURE);
  // The returned function tests true when it is not empty. Removing the hook here also lets the
  // next read run as usual.
  EXPECT_TRUE(file::set_io_hook({}));  // hands back the hook it removes
  ASSERT_TRUE(file::read_file(h, buf, 8, &n));
  // The failed read moved no bytes and left the pointer at 0, so this one returns the three bytes
  // that the cut write had stored.
  EXPECT_EQ(std::string(buf, n), "abc");
  file::close_handle(h);
}

TEST(Files, ReadWriteSeekAndHandles) {
  ScratchDrive c;
  // A baseline to compare with at the end, so that handles opened elsewhere in the process do not
  // matter.
  const std::uint32_t before = file::open_handle_count();
  HFILE h = file::create_file(u"f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Handle values are positive multiples of 4, which keeps them apart from 0 and -1.
  EXPECT_TRUE(h > 0 && h % 4 == 0);
  std::uint32_t n = 0;
  ASSERT_TRUE(file::write_file(h, "abcdef", 6, &n));
  EXPECT_EQ(n, 6u);
  // The file holds 6 bytes, so two before the end is position 4, and the read that follows finds
  // only "ef". Getting fewer bytes than asked for is a success.
  EXPECT_EQ(file::set_file_pointer(h, -2, FILE_END), 4);
  char buf[8];
  ASSERT_TRUE(file::read_file(h, buf, 8, &n));
  EXPECT_EQ(std::string(buf, n), "ef");
  ASSERT_TRUE(file::read_file(h, buf, 8, &n));
  EXPECT_EQ(n, 0u);  // end of file
  EXPECT_EQ(file::set_file_pointer(h, 3, FILE_BEGIN), 3);
  // Cuts the file at the current pointer, which the call before put at 3.
  EXPECT_TRUE(file::set_end_of_file(h));
  EXPECT_EQ(file::file_size(h), 3);
  // The pointer stands at 3 and 3 - 10 is below zero, so the move is refused.
  EXPECT_EQ(file::set_file_pointer(h, -10, FILE_CURRENT), -1);
  EXPECT_TRUE(file::close_handle(h));
  // The number must stay dead after its first close. No open comes in between, so nothing could
  // have taken it over.
  EXPECT_FALSE(file::close_handle(h));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(file::read_file(h, buf, 1, &n));
  EXPECT_EQ(file::open_handle_count(), before);

  // Access rights are enforced per handle.
  h = file::create_file(u"f.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  EXPECT_FALSE(file::write_file(h, "x", 1, &n));
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
  file::close_handle(h);

  // The null device swallows writes, in any folder.
  h = file::create_file(u"C:\\nowhere\\NUL", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(file::write_file(h, "x", 1, &n));
  file::close_handle(h);
  // The device name wins over the folder in front of it: the open succeeds and "nowhere" is not
  // created on the way.
  EXPECT_FALSE(c.exists("nowhere"));

  // Delete on close: the name goes as the file opens, the handle keeps it.
  h = file::create_file(u"gone.tmp", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(c.exists("gone.tmp"));
  // Shares everything, so the refusal can come only from the missing name and not from a sharing
  // conflict with the handle still open.
  EXPECT_EQ(file::create_file(u"gone.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(file::last_error(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(file::write_file(h, "kept", 4, &n));
  char back[4] = {};
  // Reads from position 0 explicitly, since the write left the file pointer at 4, the end of the
  // file.
  ASSERT_TRUE(file::read_file_at(h, 0, back, 4, &n));
  EXPECT_EQ(std::string(back, n), "kept");
  // A file of that name made meanwhile is another file: the close leaves it.
  c.put("gone.tmp", "new");
  file::close_handle(h);
  EXPECT_EQ(c.read("gone.tmp"), "new");
  // An open that withholds deleting refuses one that would delete.
  h = file::create_file(u"gone.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The existing handle shares reading and writing but not deletion. This open asks for nothing
  // else that conflicts, so the delete flag alone causes the violation.
  EXPECT_EQ(file::create_file(u"gone.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(file::last_error(), ERROR_SHARING_VIOLATION);
  file::close_handle(h);
  // The refusal has to come before the name is removed; a failed open must not cost the file.
  EXPECT_TRUE(c.exists("gone.tmp"));
  // Only a regular file goes: a pipe (as a device) named by its path stays.
  ASSERT_EQ(::mkfifo((c.host() + "/pipe").c_str(), 0600), 0);
  // Asks for both directions because a FIFO opened for one of them normally waits for a partner,
  // and this test has none.
  h = file::create_file(u"pipe", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(c.exists("pipe"));
  file::close_handle(h);
  EXPECT_TRUE(c.exists("pipe"));
}

// A file that goes with its handle leaves nothing when the process is
// killed while it holds it.
TEST(Files, DeleteOnCloseLeavesNothingAfterAKill) {
  ScratchDrive c;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child inherits the drive mapping and the pipe, so "held.tmp" means the same scratch file
  // in both processes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HFILE h = file::create_file(u"held.tmp", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
    std::uint32_t n = 0;
    const bool ok = h != INVALID_HANDLE_VALUE && file::write_file(h, "rows", 4, &n);
    // Reports only after the file has been opened and written, so the parent looks at a file
    // really in use. The child reports through the pipe and leaves with _exit, which skips the
    // exit handlers copied from the parent.
    if (::write(ready[1], ok ? "1" : "0", 1) != 1) ::_exit(1);
    // Keeps the handle open until the signal arrives; the child never reaches a close_handle.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  // Waits for the child's answer. The parent has closed its own writing end, so a child that died
  // early gives a read of 0 bytes here instead of an endless wait.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, '1');
  EXPECT_FALSE(c.exists("held.tmp"));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Shows that the signal ended the child, and so that no orderly shutdown did the cleaning up.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(c.exists("held.tmp"));
}

// Reads from a position leave the file pointer alone and go through the
// same checks and test hook as plain reads.
TEST(Files, ReadsFromAPosition) {
  ScratchDrive c;
  HFILE h = file::create_file(u"f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::uint32_t n = 0;
  ASSERT_TRUE(file::write_file(h, "abcdef", 6, &n));
  // Parks the pointer at 1. The plain read after the two positioned ones must start there and
  // return "bc".
  EXPECT_EQ(file::set_file_pointer(h, 1, FILE_BEGIN), 1);
  char buf[8];
  ASSERT_TRUE(file::read_file_at(h, 3, buf, 8, &n));
  EXPECT_EQ(std::string(buf, n), "def");
  ASSERT_TRUE(file::read_file_at(h, 6, buf, 8, &n));
  EXPECT_EQ(n, 0u);  // at the end
  ASSERT_TRUE(file::read_file(h, buf, 2, &n));
  EXPECT_EQ(std::string(buf, n), "bc");  // the pointer did not move
  EXPECT_FALSE(file::read_file_at(h, -1, buf, 1, &n));
  EXPECT_EQ(file::last_error(), 131u);  // ERROR_NEGATIVE_SEEK
  file::set_io_hook([h](HFILE f, bool, std::uint32_t) -> std::optional<file::IoFault> {
    if (f != h) return std::nullopt;
    return file::IoFault{2, ERROR_GEN_FAILURE};
  });
  // The hook allows 2 bytes and then fails the call, so the buffer holds "ab" and the count says 2
  // although the result is false.
  EXPECT_FALSE(file::read_file_at(h, 0, buf, 8, &n));
  EXPECT_EQ(std::string(buf, n), "ab");
  EXPECT_EQ(file::last_error(), ERROR_GEN_FAILURE);
  file::set_io_hook({});
  file::close_handle(h);
  EXPECT_FALSE(file::read_file_at(h, 0, buf, 1, &n));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
  // A handle opened for writing only: a positioned read needs GENERIC_READ just as a plain one
  // does.
  h = file::create_file(u"f.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  EXPECT_FALSE(file::read_file_at(h, 0, buf, 1, &n));
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
  file::close_handle(h);
}

// Writes at a position leave the file pointer alone, grow the file where
// they reach past its end, and go through the same checks and test hook as
// plain writes.
TEST(Files, WritesAtAPosition) {
  ScratchDrive c;
  HFILE h = file::create_file(u"f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::uint32_t n = 0;
  ASSERT_TRUE(file::write_file(h, "abcdef", 6, &n));
  EXPECT_EQ(file::set_file_pointer(h, 1, FILE_BEGIN), 1);
  // Starts inside the file and runs past its end: 4 + 3 gives the new size 7, and "ef" is
  // overwritten.
  ASSERT_TRUE(file::write_file_at(h, 4, "XYZ", 3, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(file::file_size(h), 7);
  ASSERT_TRUE(file::write_file(h, "b", 1, &n));  // the pointer did not move
  EXPECT_FALSE(file::write_file_at(h, -1, "q", 1, &n));
  EXPECT_EQ(file::last_error(), 131u);  // ERROR_NEGATIVE_SEEK
  file::set_io_hook([h](HFILE f, bool write, std::uint32_t) -> std::optional<file::IoFault> {
    // Lets reads through as well, so the fault strikes only writes on this handle.
    if (f != h || !write) return std::nullopt;
    return file::IoFault{1, ERROR_DISK_FULL};
  });
  EXPECT_FALSE(file::write_file_at(h, 0, "zz", 2, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(file::last_error(), ERROR_DISK_FULL);
  file::set_io_hook({});
  char buf[8];
  ASSERT_TRUE(file::read_file_at(h, 0, buf, 8, &n));
  // The sum of all the writes: "abcdef" became "abcdXYZ", the plain write put "b" over the "b" at
  // position 1, and the faulted write got one "z" in at position 0. Had the pointer moved, that
  // "b" would have landed elsewhere.
  EXPECT_EQ(std::string(buf, n), "zbcdXYZ");
  file::close_handle(h);
  h = file::create_file(u"f.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  EXPECT_FALSE(file::write_file_at(h, 0, "q", 1, &n));
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
  file::close_handle(h);
}

TEST(Files, AViewShowsEveryHandlesWritesAndServesNothingWhereTheFileWasCut) {
  ScratchDrive c;
  // Both this handle and the reader share reading and writing; without that the second open of the
  // file would be refused.
  const HFILE w = file::create_file(u"v.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    CREATE_ALWAYS, 0);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Three blocks of 4096 bytes, so that a copy from 4094 crosses a block boundary and a later cut
  // can remove whole pages.
  std::string content(3 * 4096, 'a');
  std::uint32_t n = 0;
  ASSERT_TRUE(file::write_file(w, content.data(), static_cast<std::uint32_t>(content.size()), &n));
  const HFILE r = file::create_file(u"v.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  file::FileView view;
  char buf[16] = {};
  EXPECT_FALSE(view.copy(0, buf, 4));  // nothing before the first refresh
  ASSERT_TRUE(view.refresh(r));
  ASSERT_TRUE(view.copy(4094, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "aaaa");
  // Two of the four bytes exist, yet the view serves a range whole or not at all; unlike read_file
  // it gives no short result.
  EXPECT_FALSE(view.copy(content.size() - 2, buf, 4));  // past the size

  // Another handle's writes show without a refresh; what it adds shows after one.
  ASSERT_EQ(file::set_file_pointer(w, 4095, FILE_BEGIN), 4095);
  ASSERT_TRUE(file::write_file(w, "XY", 2, &n));
  ASSERT_TRUE(view.copy(4094, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "aXYa");
  // The answer has three states: equal, different, and nullopt when the range cannot be served.
  EXPECT_EQ(view.equals(4095, "XY", 2), std::optional<bool>(true));
  EXPECT_EQ(view.equals(4095, "XZ", 2), std::optional<bool>(false));
  const std::uint32_t far = 3u << 20;  // beyond the first mapping
  ASSERT_EQ(file::set_file_pointer(w, far, FILE_BEGIN), far);
  ASSERT_TRUE(file::write_file(w, "end", 3, &n));
  // The view goes by the size it took at its last refresh, so bytes appended since are out of
  // reach until the next one.
  EXPECT_FALSE(view.copy(far, buf, 3));
  ASSERT_TRUE(view.refresh(r));
  ASSERT_TRUE(view.copy(far, buf, 3));
  EXPECT_EQ(std::string(buf, 3), "end");
  ASSERT_TRUE(view.copy(4095, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "XY");

  // Cut short by the other handle: the pages past the new end serve nothing,
  // and after a refresh nothing past the new size is served.
  ASSERT_EQ(file::set_file_pointer(w, 4096, FILE_BEGIN), 4096);
  ASSERT_TRUE(file::set_end_of_file(w));
  // The view still has the old size here. Touching a mapped page that lies wholly past the end of
  // its file raises SIGBUS on POSIX systems, so the view has to turn that into a plain false.
  EXPECT_FALSE(view.copy(2 * 4096, buf, 8));
  EXPECT_FALSE(view.copy(far, buf, 3));
  EXPECT_EQ(view.equals(far, "end", 3), std::nullopt);
  // 4090 + 6 is exactly the new end, 4096. After the refresh, 8 bytes from the same place would
  // end at 4098 and are refused.
  ASSERT_TRUE(view.copy(4090, buf, 6));
  ASSERT_TRUE(view.refresh(r));
  EXPECT_FALSE(view.copy(4090, buf, 8));
  EXPECT_TRUE(view.copy(4090, buf, 6));

  // While an I/O hook is installed every read goes through read_file_at.
  file::set_io_hook([](HFILE, bool, std::uint32_t) -> std::optional<file::IoFault> { return std::nullopt; });
  // The hook lets every call pass, so it is its mere presence that stops the view, for copies and
  // refreshes alike.
  EXPECT_FALSE(view.copy(0, buf, 4));
  EXPECT_FALSE(view.refresh(r));
  file::set_io_hook({});
  // Once the hook is gone a refresh brings the view back; the same view object can be used again
  // after a close too.
  EXPECT_TRUE(view.refresh(r));
  view.close();
  EXPECT_FALSE(view.copy(0, buf, 4));

  // Refreshed with a handle of another file, it serves that file.
  const HFILE other = file::create_file(u"o.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_TRUE(file::write_file(other, "other", 5, &n));
  ASSERT_TRUE(view.refresh(other));
  ASSERT_TRUE(view.copy(0, buf, 5));
  EXPECT_EQ(std::string(buf, 5), "other");
  file::close_handle(other);
  ASSERT_TRUE(view.refresh(r));
  ASSERT_TRUE(view.copy(4094, buf, 2));
  // The earlier "XY" was written at 4095, so "X" is the last byte left before the cut at 4096.
  EXPECT_EQ(std::string(buf, 2), "aX");

  // An empty file, and a handle that is none, are not mapped.
  ASSERT_TRUE(file::set_file_pointer(w, 0, FILE_BEGIN) == 0 && file::set_end_of_file(w));
  EXPECT_FALSE(view.refresh(r));
  EXPECT_FALSE(view.refresh(INVALID_HANDLE_VALUE));
  file::close_handle(r);
  file::close_handle(w);
}

TEST(Files, SharingBetweenOpens) {
  ScratchDrive c;
  c.put("s.txt", "keep");
  constexpr std::uint32_t R = GENERIC_READ, W = GENERIC_WRITE;
  constexpr std::uint32_t SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // Two opens of one file and whether the second succeeds. The rule runs both ways: the first's
  // sharing must cover the second's access, and the second's sharing must cover the first's. In
  // the sixth row the second only reads, which the first allows, but it shares reading alone while
  // the first also writes, so it is refused.
  struct Case {
    std::uint32_t access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {R, SR, R, SR, true},
      {R, 0, R, SR | SW, false},         // the first shares nothing
      {W, SR, R, SR | SW, true},
      {W, SR, W, SR | SW, false},        // the first does not share writing
      {R, SR | SW, W, SR, true},
      {R | W, SR | SW, R, SR, false},    // the second would deny the first's writing
      {R | W, SR | SW, R | W, SR | SW, true},
      {0, 0, R, SR, true},               // no access asked: nothing to deny
  };
  for (const auto& k : cases) {
    HFILE a = file::create_file(u"s.txt", k.access1, k.share1, OPEN_EXISTING, 0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HFILE b = file::create_file(u"s.txt", k.access2, k.share2, OPEN_EXISTING, 0);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, k.second_opens) << k.access1 << "/" << k.share1 << " then " << k.access2
                                                          << "/" << k.share2;
    if (b == INVALID_HANDLE_VALUE) EXPECT_EQ(file::last_error(), ERROR_SHARING_VIOLATION);
    else file::close_handle(b);
    file::close_handle(a);
  }

  // A refused CREATE_ALWAYS leaves the content alone, and a file open without
  // delete sharing cannot be deleted.
  HFILE a = file::create_file(u"s.txt", R, SR, OPEN_EXISTING, 0);
  EXPECT_EQ(file::create_file(u"s.txt", W, SR, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
  // Sharing has to be settled before the file is truncated; otherwise a refused open would already
  // have emptied it.
  EXPECT_EQ(c.read("s.txt"), "keep");
  // The open handle shares reading only. The same delete succeeds below once that handle is
  // closed.
  EXPECT_FALSE(file::delete_file(u"s.txt"));
  EXPECT_EQ(file::last_error(), ERROR_SHARING_VIOLATION);
  file::close_handle(a);
  EXPECT_TRUE(file::delete_file(u"s.txt"));
}

// A pipe named by its path is a stream: opened to write with any sharing,
// also twice and with a replacing disposition, and what is written reaches
// its reader whole.
TEST(Files, APipeOpensAsAStreamWithoutSharingOrTruncation) {
  ScratchDrive c;
  const std::string fifo = c.host() + "/p.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened first and without blocking: this open does not wait for a writer, and the writers then
  // find a reader present.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  HFILE a = file::create_file(u"p.fifo", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(a, INVALID_HANDLE_VALUE) << file::last_error();
  // The first handle shares nothing and is still open, which would refuse this open on a regular
  // file.
  HFILE b = file::create_file(u"p.fifo", GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, 0);
  ASSERT_NE(b, INVALID_HANDLE_VALUE) << file::last_error();
  std::uint32_t n = 0;
  EXPECT_TRUE(file::write_file(a, "one\n", 4, &n));
  EXPECT_TRUE(file::write_file(b, "two\n", 4, &n));
  char got[16] = {};
  // Both lines, 4 + 4 bytes, already sit in the pipe when the reader looks, so one read returns
  // them in order.
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_EQ(std::string(got, 8), "one\ntwo\n");
  file::close_handle(a);
  file::close_handle(b);
  ::close(reader);
}

TEST(Files, ExclusiveOpenHoldsAgainstAnotherProcess) {
  ScratchDrive c;
  c.put("x.txt", "x");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  // Two pipes keep the processes in step: the child says on one that it holds the file, then waits
  // on the other until the parent has tried its own open.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HFILE h = file::create_file(u"x.txt", GENERIC_READ, 0, OPEN_EXISTING, 0);
    char b = h != INVALID_HANDLE_VALUE ? 1 : 0;
    (void)!::write(ready[1], &b, 1);
    (void)!::read(done[0], &b, 1);
    ::_exit(0);
  }
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 1);
  // Asks for and shares reading, which would suit another reader; the child's share of 0 alone
  // causes the refusal.
  EXPECT_EQ(file::create_file(u"x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(file::last_error(), ERROR_SHARING_VIOLATION);
  ASSERT_EQ(::write(done[1], &b, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child ended without closing its handle, so this open also shows that a claim goes away
  // with its process. Waiting for the child first makes sure it is gone.
  HFILE h = file::create_file(u"x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  file::close_handle(h);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(Files, FoldersAttributesAndMoves) {
  ScratchDrive c;
  EXPECT_TRUE(file::create_directory(u"C:\\New"));
  // "new" finds the existing "New" without case, so no second folder is made.
  EXPECT_FALSE(file::create_directory(u"C:\\new"));
  EXPECT_EQ(file::last_error(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(file::create_directory(u"C:\\a\\b"));
  EXPECT_EQ(file::last_error(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(file::file_attributes(u"c:\\NEW"), FILE_ATTRIBUTE_DIRECTORY);
  c.put("New/f.txt", "abc");
  EXPECT_FALSE(file::remove_directory(u"new"));
  EXPECT_EQ(file::last_error(), ERROR_DIR_NOT_EMPTY);

  EXPECT_EQ(file::file_attributes(u"new\\F.TXT"), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(file::set_file_attributes(u"new\\f.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(file::file_attributes(u"new\\f.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // On POSIX hosts a file's own mode does not stop its removal from a folder, so the refusal must
  // come from a check of the attribute.
  EXPECT_FALSE(file::delete_file(u"new\\f.txt"));
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
  // What counts is that the read-only bit is absent from the value; the owner's write permission
  // returns and the file can be moved later.
  ASSERT_TRUE(file::set_file_attributes(u"new\\f.txt", FILE_ATTRIBUTE_NORMAL));

  EXPECT_TRUE(file::copy_file(u"new\\f.txt", u"copy.txt", true));
  EXPECT_FALSE(file::copy_file(u"new\\f.txt", u"copy.txt", true));
  EXPECT_EQ(c.read("copy.txt"), "abc");
  // The target is looked up without case as well, so "COPY.TXT" collides with copy.txt, and a
  // plain move does not replace.
  EXPECT_FALSE(file::move_file(u"new\\f.txt", u"COPY.TXT"));
  EXPECT_EQ(file::last_error(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(file::move_file(u"new\\f.txt", u"moved.txt"));
  EXPECT_EQ(c.read("moved.txt"), "abc");
  EXPECT_TRUE(file::remove_directory(u"new"));
  EXPECT_EQ(file::file_attributes(u"new"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(file::last_error(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, SearchOrder) {
  ScratchDrive c;
  c.put("app/both.txt", "app");
  c.put("cur/both.txt", "cur");
  c.put("cur/onlycur.txt");
  c.put("bin/tool.exe");
  file::set_application_folder(u"C:\\app");
  ASSERT_TRUE(file::set_current_directory(u"C:\\cur"));
  const char* old = std::getenv("PATH");
  // Keeps a copy of the text, since the pointer from getenv may no longer be valid after the
  // setenv that follows.
  const std::string saved = old ? old : "";
  ::setenv("PATH", (c.host() + "/nothing:" + c.host() + "/bin").c_str(), 1);

  // Both folders hold the file and the application's folder comes first. The result keeps the case
  // of the name asked for, not the one on disk.
  EXPECT_EQ(file::search_path(u"BOTH.TXT").value_or(u"?"), u"C:\\app\\BOTH.TXT");
  EXPECT_EQ(file::search_path(u"onlycur.txt").value_or(u"?"), u"C:\\cur\\onlycur.txt");
  // The name has no extension, so ".exe" is added. PATH is given here as host folders split by
  // ":", and its first folder does not exist, which is passed over.
  EXPECT_EQ(file::search_path(u"tool", u".exe").value_or(u"?"), u"C:\\bin\\tool.exe");
  // A name with a path is not searched.
  EXPECT_FALSE(file::search_path(u".\\both.txt.x"));
  // The leading "." ties the name to the current folder, so the copy in the application's folder
  // is not considered.
  EXPECT_EQ(file::search_path(u".\\both.txt").value_or(u"?"), u"C:\\cur\\both.txt");
  EXPECT_FALSE(file::search_path(u"missing.txt"));
  EXPECT_EQ(file::last_error(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(file::search_path_in(u"C:\\nothing;C:\\cur", u"both.txt").value_or(u"?"), u"C:\\cur\\both.txt");

  ::setenv("PATH", saved.c_str(), 1);
  file::set_application_folder(std::nullopt);
}

// A file moved over another is its new version: it takes the other's
// permissions, private or shared.
TEST(Files, AReplacingMoveKeepsThePermissionsOfTheFileReplaced) {
  ScratchDrive c;
  const std::string host = c.host();
  for (const mode_t replaced : {mode_t{0600}, mode_t{0644}}) {
    SCOPED_TRACE(replaced);
    c.put("old.bin", "old");
    c.put("new.bin", "new");
    ASSERT_EQ(::chmod((host + "/old.bin").c_str(), replaced), 0);
    // The new file gets a mode that matches neither of the two under test, so the mode found after
    // the move can only have come from the file it replaced.
    ASSERT_EQ(::chmod((host + "/new.bin").c_str(), 0666), 0);
    ASSERT_TRUE(file::move_file_ex(u"new.bin", u"old.bin", file::MOVEFILE_REPLACE_EXISTING));
    struct stat st {};
    ASSERT_EQ(::stat((host + "/old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, replaced);
    EXPECT_EQ(c.read("old.bin"), "new");
  }
  // A move to a free name keeps the file's own.
  c.put("free.bin", "x");
  ASSERT_EQ(::chmod((host + "/free.bin").c_str(), 0640), 0);
  // The flag allows replacing but there is no target, so there are no permissions to take over and
  // 0640 stays.
  ASSERT_TRUE(file::move_file_ex(u"free.bin", u"moved.bin", file::MOVEFILE_REPLACE_EXISTING));
  struct stat st {};
  ASSERT_EQ(::stat((host + "/moved.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Files, TemporaryNames) {
  ScratchDrive c;
  std::u16string a, b;
  std::uint32_t na = file::temp_file_name(u"C:\\", u"kvxyz", 0, &a);
  std::uint32_t nb = file::temp_file_name(u"C:\\", u"kvxyz", 0, &b);
  ASSERT_NE(na, 0u);
  ASSERT_NE(nb, 0u);
  EXPECT_NE(a, b);
  // Only three characters of the five in the prefix go into the name.
  EXPECT_EQ(a.substr(0, 6), u"C:\\kvx");
  EXPECT_EQ(a.substr(a.size() - 4), u".TMP");
  EXPECT_NE(file::file_attributes(a), INVALID_FILE_ATTRIBUTES);  // created
  // Private to the user whatever the process's umask, and still after it is
  // opened again by name and written.
  const mode_t saved = ::umask(0);
  std::u16string open;
  ASSERT_NE(file::temp_file_name(u"C:\\", u"kvxyz", 0, &open), 0u);
  // CREATE_ALWAYS on an existing file empties it without making a new one, so the private mode
  // should survive the open.
  HFILE h = file::create_file(open, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
  ::umask(saved);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::uint32_t n = 0;
  EXPECT_TRUE(file::write_file(h, "x", 1, &n));
  file::close_handle(h);
  for (const std::u16string& name : {a, b, open}) {
    struct stat st {};
    ASSERT_EQ(::stat(file::host_path(name).value_or("").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  std::u16string d;
  // With a number given, the name is only composed: C:\sub does not exist and that is no error.
  // The two-letter prefix is used as it is, and 0x1A2B appears as "1A2B".
  EXPECT_EQ(file::temp_file_name(u"C:\\sub", u"ab", 0x1A2B, &d), 0x1A2Bu);
  EXPECT_EQ(d, u"C:\\sub\\ab1A2B.TMP");
  // The number 0 means that a file has to be created, so here the missing folder does matter.
  EXPECT_EQ(file::temp_file_name(u"C:\\missing", u"kv", 0, &d), 0u);
  EXPECT_EQ(file::last_error(), ERROR_PATH_NOT_FOUND);

  file::set_temp_path(u"C:\\t");
  EXPECT_EQ(file::temp_path(), u"C:\\t\\");
  file::set_temp_path(std::nullopt);
}

TEST(Files, Listing) {
  ScratchDrive c;
  c.put("d/b.txt", "bb");
  c.put("d/A.TXT", "a");
  c.put("d/.hidden");
  c.put("d/ro.dat");
  c.put("d/noext");
  c.mkdir("d/sub");
  ASSERT_TRUE(file::set_file_attributes(u"d\\ro.dat", FILE_ATTRIBUTE_READONLY));

  std::vector<file::FindData> list;
  ASSERT_TRUE(file::find_files(u"C:\\D\\*.txt", &list));
  ASSERT_EQ(list.size(), 2u);
  // Entries come sorted by name and not in the order they were made; the checks by index below
  // rely on that.
  EXPECT_EQ(list[0].name, u"A.TXT");
  EXPECT_EQ(list[1].name, u"b.txt");
  EXPECT_EQ(list[1].size, 2);
  EXPECT_EQ(list[1].attributes, FILE_ATTRIBUTE_ARCHIVE);

  ASSERT_TRUE(file::find_files(u"d/*.*", &list));
  std::u16string names;
  for (const auto& e : list) names += e.name + u"|";
  // "*.*" takes in names without a dot, such as noext and sub. The text holds this search's
  // entries alone, so the list was replaced and not added to.
  EXPECT_EQ(names, u".|..|.hidden|A.TXT|b.txt|noext|ro.dat|sub|");
  EXPECT_EQ(list[2].attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(list[6].attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(list[7].attributes, FILE_ATTRIBUTE_DIRECTORY);

  ASSERT_TRUE(file::find_files(u"C:\\*", &list));
  EXPECT_EQ(list.size(), 1u);  // a root lists no "." or ".."
  EXPECT_EQ(list[0].name, u"d");

  // The folder exists and nothing in it matches, which gives a different error from the missing
  // folder below.
  EXPECT_FALSE(file::find_files(u"C:\\d\\*.zip", &list));
  EXPECT_EQ(file::last_error(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(file::find_files(u"C:\\none\\*.*", &list));
  EXPECT_EQ(file::last_error(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, PatternMatching) {
  // Rows worth noting: "?" needs exactly one character, so "a?c" rejects "ac"; "x.*" accepts a
  // bare "x"; "*." accepts only names without a dot; and the last row shows that case is ignored
  // beyond ASCII letters too.
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*.*", u"noext", true},     {u"*.TXT", u"a.txt", true}, {u"a?c", u"ABC", true},
      {u"a?c", u"ac", false},       {u"*.txt", u"a.txt.bak", false}, {u"x.*", u"x", true},
      {u"*.", u"noext", true},      {u"*.", u"a.b", false},     {u"*b*", u"abc", true},
      {u"\u00e9*", u"\u00c9t\u00e9", true},
  };
  for (const auto& k : cases)
    EXPECT_EQ(file::match_pattern(k.pattern, k.name), k.match) << str(k.pattern) << " " << str(k.name);
}

}  // namespace

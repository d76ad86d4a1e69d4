// Windows of other processes: finding them, copy data both ways, system
// commands, DDE conversations with their atoms and blocks, dead and stuck
// peers, and frames that do not read.
#include "platform/user/bridge.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/file/file.h"
#include "platform/ole/ole.h"
#include "platform/user/dde.h"
#include "platform/user/testing/testing.h"

// The tests run real helper processes against windows of this process, both sides using a
// temporary folder made anew for each test. One thread does all the work here: it pumps messages
// while a condition watches the helper's output, its exit code or what the window handlers have
// recorded. Results are therefore checked on both sides, by the records here and by the helper's
// printed lines or exit code. The last test goes below the message calls and writes raw bytes to
// the helper's socket. The environment declared here is handed on to the helpers.
extern char** environ;

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::set_window_handler;

// Takes the folder of the running test binary, so the helper must lie beside it: /build/tests
// gives /build/kvp_bridge_helper. readlink writes no terminator, hence the string is made from the
// returned length.
std::string helper_path() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/kvp_bridge_helper";
}

// A helper process with its standard output on a pipe.
struct Helper {
  // -1 means there is no child to kill or reap.
  pid_t pid = -1;
  int out = -1;
  std::string text;  // what it printed so far

  // Starts the helper with the write end of a pipe as its stdout. Meant for one call per object,
  // since pid and out are overwritten.
  bool start(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> all{helper_path()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of the vector above, which must not change until the
    // spawn is done.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With this process's write end closed, the pipe reaches its end when the child exits.
    close(fds[1]);
    out = fds[0];
    return rc == 0;
  }
  // Reads what is there without waiting.
  void drain() {
    char buf[4096];
    for (;;) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      const ssize_t n = read(out, buf, sizeof buf);
      // At the end of the stream poll keeps reporting the pipe as ready, so a read of 0 bytes has
      // to leave the loop.
      if (n <= 0) return;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  // The exit code once it ended, else -1.
  int poll_exit() {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    // The child is reaped and its id may be used again, so the destructor must not signal it.
    pid = -1;
    // Lines printed just before the exit are still in the pipe, such as the block count of a
    // serving helper.
    drain();
    // A child ended by a signal gives 128, so it is neither taken for a success nor for one still
    // running.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  ~Helper() {
    // Reached with a live child when a test fails early or leaves its helper serving; the wait
    // after the kill leaves no zombie.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

// Handles this thread's messages until done() or the time is up.
bool pump_until(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock and before any pumping, so one that already holds
  // returns true without handling a message.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // A helper's send to a window here is answered only when this thread handles messages;
    // sleeping alone would leave the helper waiting.
    kvp::testing::pump();
    usleep(2000);
  }
  return true;
}

// Gives each test its own bridge folder, so the atom table and the endpoints of one test are not
// seen by another.
class Bridge : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    char tmpl[] = "/tmp/kvp_bridge_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // mkdtemp has filled in the name in place. It is plain ASCII, so widening it char by char is
    // enough. The folder must be set before a window is published.
    set_bridge_folder(std::u16string(dir_.begin(), dir_.end()));
    ASSERT_NE(kvp::testing::register_test_class(u"Test Bridge", handler_proc), 0);
  }
  void TearDown() override {
    // The base is torn down while the bridge folder is still in place; the directory is removed
    // last.
    WindowTest::TearDown();
    set_bridge_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  HWND window() {
    return create_window(0, u"Test Bridge", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  // Starts a serving helper and waits for its window: (its handle as printed, pid).
  bool serve(Helper& h, const char* cls = "SyncComClass-test") {
    if (!h.start({"serve", dir_, cls, "KvApp", "KvTopic"})) return false;
    return pump_until([&] {
      h.drain();
      return h.text.find('\n') != std::string::npos;
    });
  }
  std::string dir_;
};

TEST_F(Bridge, CopyDataFromAChildCarriesExactBytesAndTheSendersPid) {
  HWND w = window();
  ASSERT_TRUE(publish_window(w));
  struct Got {
    std::uintptr_t code;
    std::string bytes;
    std::uint32_t pid;
  };
  std::vector<Got> got;
  set_window_handler(w, [&](HWND, std::uint32_t m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m != WM_COPYDATA) return std::nullopt;
    const auto* cds = reinterpret_cast<const CopyDataStruct*>(lp);
    // Everything is copied out while the message is being handled, as the sender's pid is known
    // only then and the block is not kept.
    got.push_back({cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData), copydata_sender_pid()});
    // Makes the three answers 106, 108 and 100, which the helper compares with its own figures.
    return static_cast<LRESULT>(cds->cbData + 100);
  });
  Helper h;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(w)));
  ASSERT_TRUE(h.start({"copydata", dir_, hex}));
  // Kept now because poll_exit() resets the pid, and the records are compared with it after the
  // exit.
  const pid_t child = h.pid;
  int code = -1;
  ASSERT_TRUE(pump_until([&] { return (code = h.poll_exit()) >= 0; }));
  EXPECT_EQ(code, 0) << "the helper saw the answers it expected";
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, 4u);
  EXPECT_EQ(got[0].bytes, "h\xC3\xA9llo");
  EXPECT_EQ(got[1].code, 3u);
  ASSERT_EQ(got[1].bytes.size(), 8u);
  std::int32_t two[2];
  std::memcpy(two, got[1].bytes.data(), 8);
  EXPECT_EQ(two[0], -7);
  EXPECT_EQ(two[1], 123456789);
  EXPECT_EQ(got[2].code, 5u);
  EXPECT_EQ(got[2].bytes.size(), 0u) << "a block of 0 bytes arrives as 0 bytes";
  for (const Got& g : got) EXPECT_EQ(g.pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(copydata_sender_pid(), 0u) << "outside the handler";

  // A window that was not published cannot be reached from outside.
  got.clear();
  HWND hidden = window();
  set_window_handler(hidden, [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_COPYDATA) got.push_back({});
    return std::nullopt;
  });
  Helper h2;
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hidden)));
  ASSERT_TRUE(h2.start({"copydata", dir_, hex}));
  ASSERT_TRUE(pump_until([&] { return (code = h2.poll_exit()) >= 0; }));
  // Code 1 says that the very first send did not get 106, so the helper stopped there.
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(got.empty());
}

TEST_F(Bridge, FindSendCloseAndADeadPeer) {
  Helper h;
  ASSERT_TRUE(serve(h));
  HWND peer = find_window(u"SyncComClass-test", nullptr);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(window_process_id(peer), static_cast<std::uint32_t>(h.pid));
  EXPECT_EQ(find_window(u"SYNCCOMCLASS-TEST", u"Helper"), peer) << "class without case, exact title";
  EXPECT_EQ(find_window(u"SyncComClass-test", u"Other"), nullptr);

  // Copy data to the peer: it answers the size plus 1000 × the code.
  char payload[10] = "123456789";
  // Nine digits and the terminator make 10 bytes, so code 2 is answered with 10 + 1000 * 2 = 2010.
  CopyDataStruct cds{2, 10, payload};
  EXPECT_EQ(send_message(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 2010);
  // A block over the limit is refused before it is read.
  CopyDataStruct big{1, kCopyDataLimit + 1, payload};
  // The size claims 67108865 bytes while the array holds 10, so reading the block would run past
  // it. The error is cleared first because an answer of 0 alone does not prove a refusal.
  file::set_last_error(0);
  EXPECT_EQ(send_message(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&big)), 0);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  // Messages that carry pointers do not cross.
  file::set_last_error(0);
  EXPECT_EQ(send_message(peer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  // A stuck peer: the caller's time-out holds.
  LRESULT r = 0;
  file::set_last_error(0);
  // The helper sleeps 3000 ms on this message, far beyond the 200 ms allowed here.
  EXPECT_FALSE(send_message_timeout(peer, WM_USER + 1, 0, 0, SMTO_NORMAL, 200, &r));
  EXPECT_EQ(file::last_error(), ERROR_TIMEOUT);

  // A system command closes it; then nothing finds it and a send fails at once.
  send_message(peer, WM_SYSCOMMAND, SC_CLOSE, 0);
  int code = -1;
  ASSERT_TRUE(pump_until([&] { return (code = h.poll_exit()) >= 0; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(find_window(u"SyncComClass-test", nullptr), nullptr);
  file::set_last_error(0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(send_message(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "no wait for a dead peer";
  // The failed send took the peer's local handle away: later sends fail at
  // once as well, and never wait in a queue that nothing serves.
  EXPECT_FALSE(is_window(peer));
  file::set_last_error(0);
  EXPECT_FALSE(send_message_timeout(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 2000, &r));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Bridge, DdeConversationAcrossProcessesLeavesNothingBehind) {
  Helper h;
  ASSERT_TRUE(serve(h));
  // The client starts the conversation; a and b answer it from inside this process, so the
  // broadcast is checked for local and foreign windows together.
  HWND client = window(), a = window(), b = window();
  // Adds a fresh reference to both atoms for each acknowledgement, which the client's handler
  // deletes again.
  auto answer = [](HWND self, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_DDE_INITIATE) return std::nullopt;
    send_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self),
                 make_lparam(global_add_atom(u"KvApp"), global_add_atom(u"KvTopic")));
    return 0;
  };
  set_window_handler(a, answer);
  set_window_handler(b, answer);
  std::vector<HWND> acks;
  std::vector<Message> later;
  set_window_handler(client, [&](HWND self, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    // The first three acknowledgements answer the initiate and carry two atoms. Later ones have a
    // status and an item or block instead, so they must not reach the deletes below and are stored
    // by the next branch.
    if (m == WM_DDE_ACK && acks.size() < 3 && later.empty()) {
      acks.push_back(reinterpret_cast<HWND>(wp));
      global_delete_atom(static_cast<ATOM>(loword(static_cast<std::uintptr_t>(lp))));
      global_delete_atom(static_cast<ATOM>(hiword(static_cast<std::uintptr_t>(lp))));
      return 0;
    }
    // Leaves out the initiate itself, since the broadcast also goes to the client. The rest is
    // only recorded, and the test body unpacks and frees what it carries.
    if (m > WM_DDE_INITIATE && m <= WM_DDE_EXECUTE) {
      later.push_back(Message{self, m, wp, lp, 0, {}});
      return 0;
    }
    return std::nullopt;
  });
  const std::size_t blocksBefore = gmem::global_block_count();
  const ATOM app = global_add_atom(u"KvApp"), topic = global_add_atom(u"KvTopic");
  // The handle -1 addresses all top-level windows. As this is a send, the acknowledgements must be
  // in before the next line runs.
  send_message(reinterpret_cast<HWND>(std::intptr_t{-1}), WM_DDE_INITIATE, reinterpret_cast<WPARAM>(client),
               make_lparam(app, topic));
  // These are the test's own two references; those in the acknowledgements are counted apart.
  global_delete_atom(app);
  global_delete_atom(topic);
  h.drain();
  ASSERT_EQ(acks.size(), 3u) << "two windows here and the helper's answered before the send returned\n" << h.text;
  HWND server = nullptr;
  for (HWND s : acks) {
    // The acknowledgement from neither local window is the helper's, and its wParam is the handle
    // used for the rest of the conversation.
    if (s != a && s != b) server = s;
  }
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(window_process_id(server), static_cast<std::uint32_t>(h.pid));

  // Request "x": the data comes as a block this process owns.
  const ATOM item = global_add_atom(u"x");
  // The low word is the format the helper writes into its block, the high word the item.
  ASSERT_TRUE(post_message(server, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(client), make_lparam(13, item)));
  ASSERT_TRUE(pump_until([&] { return !later.empty(); }));
  ASSERT_EQ(later[0].message, WM_DDE_DATA);
  EXPECT_EQ(reinterpret_cast<HWND>(later[0].wParam), server) << "one handle for the foreign window";
  std::uintptr_t data = 0, dataItem = 0;
  unpack_dde_lparam(WM_DDE_DATA, later[0].lParam, &data, &dataItem);
  EXPECT_EQ(dataItem, item);
  const auto* p = static_cast<const std::uint8_t*>(gmem::global_lock(reinterpret_cast<HGLOBAL>(data)));
  ASSERT_NE(p, nullptr);
  // The helper's flags are 0x3000, so the second byte is 0x30 and the bit 0x20 is set.
  EXPECT_EQ(p[1] & 0x20, 0x20) << "the release bit";
  EXPECT_EQ(p[2], 13);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p + 4)), u"value of x");
  gmem::global_unlock(reinterpret_cast<HGLOBAL>(data));
  EXPECT_EQ(gmem::global_free(reinterpret_cast<HGLOBAL>(data)), nullptr) << "the receiver frees its copy";
  // The helper sent the same atom back without adding a reference, so one delete settles both the
  // request and the reply.
  global_delete_atom(item);
  later.clear();

  // Execute: the acknowledgement names this process's own block again.
  const std::u16string command = u"[Open(\"a\")]";
  // The command has 11 characters, which gives 24 bytes; only 22 are copied, and the zeroed
  // allocation ends the text.
  HGLOBAL cmd = gmem::global_alloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, (command.size() + 1) * 2);
  std::memcpy(gmem::global_lock(cmd), command.c_str(), command.size() * 2);
  gmem::global_unlock(cmd);
  ASSERT_TRUE(post_message(server, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(client), reinterpret_cast<LPARAM>(cmd)));
  ASSERT_TRUE(pump_until([&] { return !later.empty(); }));
  ASSERT_EQ(later[0].message, WM_DDE_ACK);
  std::uintptr_t status = 0, named = 0;
  unpack_dde_lparam(WM_DDE_ACK, later[0].lParam, &status, &named);
  EXPECT_EQ(status, 0x8000u);
  // The helper works on a copy with a handle of its own, so the handle in its acknowledgement has
  // to be turned back into the one sent from here.
  EXPECT_EQ(reinterpret_cast<HGLOBAL>(named), cmd);
  // The sender keeps the block until the acknowledgement is in, then frees it.
  gmem::global_free(cmd);
  later.clear();

  // Terminate: the server answers it.
  ASSERT_TRUE(post_message(server, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(client), 0));
  ASSERT_TRUE(pump_until([&] { return !later.empty(); }));
  EXPECT_EQ(later[0].message, WM_DDE_TERMINATE);

  EXPECT_EQ(gmem::global_block_count(), blocksBefore) << "no block of the conversation left here";
  // Compared with 0 and not with an earlier count, because the table lies in the folder made for
  // this test.
  EXPECT_EQ(global_atom_count(), 0u) << "no atom left in the user's table";
  // A terminate ends only the conversation; the window has to be closed before the helper leaves
  // its loop and prints its block count.
  send_message(server, WM_CLOSE, 0, 0);
  int code = -1;
  ASSERT_TRUE(pump_until([&] { return (code = h.poll_exit()) >= 0; }));
  EXPECT_EQ(code, 0);
  EXPECT_NE(h.text.find("execute 11"), std::string::npos) << h.text;
  EXPECT_NE(h.text.find("blocks 0"), std::string::npos) << "nor in the helper\n" << h.text;
}

TEST_F(Bridge, FramesThatDoNotReadAreRefused) {
  Helper h;
  ASSERT_TRUE(serve(h));
  const std::string path = dir_ + "/p" + std::to_string(h.pid) + ".sock";
  // Sends the bytes on a connection of their own and returns all that the peer answers until it
  // closes. Closing the sending side tells the peer that no more will come, so it need not wait
  // for the rest of a short frame.
  auto raw = [&](const std::vector<std::uint8_t>& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // The text makes the checks below fail, so an endpoint that cannot be reached is not taken for
    // one that refused in silence.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::string("no connect");
    // The peer may close the connection early; without the flag, writing to it could end the test
    // process with SIGPIPE.
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[256];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return answer;
  };
  // Appends four bytes, lowest first: 1000 becomes E8 03 00 00.
  auto le = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::vector<std::uint8_t> badMagic{1, 2, 3, 4, 0, 0, 0, 0};
  std::vector<std::uint8_t> huge;
  le(huge, 0x3142564B);
  le(huge, 0x7FFFFFFF);  // longer than any frame may be
  std::vector<std::uint8_t> shortCopy;  // a copy-data block shorter than its own size
  {
    std::vector<std::uint8_t> body;
    le(body, 3);  // send
    le(body, 1);  // sender pid
    le(body, 0);  // target
    le(body, 1000);
    le(body, WM_COPYDATA);
    body.push_back(0);
    for (int i = 0; i < 8; ++i) body.push_back(0);
    body.push_back(3);
    for (int i = 0; i < 8; ++i) body.push_back(0);
    // Only one byte follows this count, so a reader that trusted it would run 999 bytes past the
    // end of the body.
    le(body, 1000);  // 1000 bytes announced
    body.push_back('x');
    le(shortCopy, 0x3142564B);
    // The outer length is right, 43 bytes, so the frame is read whole and only the count inside it
    // is wrong.
    le(shortCopy, static_cast<std::uint32_t>(body.size()));
    shortCopy.insert(shortCopy.end(), body.begin(), body.end());
  }
  // A wrong start or an impossible length ends the connection without an answer, whereas the
  // well-framed request below gets a reply that says it was refused.
  EXPECT_EQ(raw(badMagic), "");
  EXPECT_EQ(raw(huge), "");
  const std::string refused = raw(shortCopy);
  // Checked before byte 8 is read; that is the first byte after the eight that a start mark and a
  // length take up in a request.
  ASSERT_GE(refused.size(), 12u);
  EXPECT_EQ(static_cast<std::uint8_t>(refused[8]), 2u) << "refused";
  // The peer lives on and answers properly framed requests.
  EXPECT_NE(find_window(u"SyncComClass-test", nullptr), nullptr);
  // -1 means the helper is still running; the destructor of h ends it.
  EXPECT_EQ(h.poll_exit(), -1);
}

}  // namespace

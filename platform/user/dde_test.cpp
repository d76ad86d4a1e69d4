// Global atoms across processes, packed DDE parameters, the broadcast
// handle -1 and ANSI windows.
#include "platform/user/dde.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user/bridge.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::set_window_handler;

// Each test runs against a bridge folder of its own, so its atom table starts empty. That is why
// the tests can expect exact counts and a first number equal to MAXINTATOM.
class Dde : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    char tmpl[] = "/tmp/kvp_bridge_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Must come before the test's first atom call. A child made by fork inherits the setting and
    // so works on the same table.
    set_bridge_folder(std::u16string(dir_.begin(), dir_.end()));
  }
  void TearDown() override {
    set_bridge_folder(u"");
    std::filesystem::remove_all(dir_);
    WindowTest::TearDown();
  }
  // Runs f in a child process and answers its exit code.
  template <class F>
  static int in_child(F f) {
    const pid_t pid = fork();
    // _exit and not exit: the child must not run the exit handlers or flush the stdio buffers it
    // copied from the test runner, or output would appear twice.
    if (pid == 0) _exit(f());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; -1 makes the callers' comparison with 0 fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
};

TEST_F(Dde, GlobalAtomsAreOneTableForTheUsersProcesses) {
  const ATOM mine = global_add_atom(u"Topic");
  ASSERT_GE(mine, MAXINTATOM);
  EXPECT_EQ(global_add_atom(u"TOPIC"), mine) << "names compare without case";
  // Another process finds the same number, adds its own reference and deletes one.
  EXPECT_EQ(in_child([&] {
              // The child raises the count from 2 to 3, lowers it to 2 and raises it to 3 again,
              // then ends without deleting. Its last reference has to outlive the process. The
              // name keeps the spelling of the first add, "Topic".
              const ATOM a = global_add_atom(u"topic");
              return a == mine && global_atom_name(a) == u"Topic" && global_delete_atom(a) && global_add_atom(u"topic")
                         ? 0
                         : 1;
            }),
            0);
  // Three references are left (two of this process, one of the child's).
  EXPECT_TRUE(global_delete_atom(mine));
  // 3 - 2 = 1 reference is left, so the name must still be found under the same number.
  EXPECT_TRUE(global_delete_atom(mine));
  EXPECT_EQ(global_find_atom(u"Topic"), mine);
  EXPECT_EQ(global_atom_count(), 1u);
  // The last reference goes here, and with it the name; a further delete then finds nothing to
  // lower.
  EXPECT_TRUE(global_delete_atom(mine));
  EXPECT_EQ(global_find_atom(u"Topic"), 0);
  EXPECT_EQ(global_atom_count(), 0u);
  EXPECT_FALSE(global_delete_atom(mine));
  // Integer atoms stand for themselves; local atoms are a table of their own.
  EXPECT_EQ(global_add_atom(u"#42"), 42);
  EXPECT_EQ(global_atom_name(42), u"#42");
  const ATOM local = add_atom(u"OnlyHere");
  EXPECT_EQ(global_find_atom(u"OnlyHere"), 0);
  delete_atom(local);
  // 256 units is one more than the limit; 0 is the failure answer, as it is no valid atom.
  EXPECT_EQ(global_add_atom(std::u16string(256, u'x').c_str()), 0) << "names are at most 255 units";
}

TEST_F(Dde, ManyAtomsKeepTheirNamesThroughDeletesAndNumbersAreReused) {
  // More names than the table has hash chains, so chains hold several; every
  // other one is deleted from the middle of its chain.
  constexpr int kNames = 6000;
  std::vector<ATOM> atoms;
  for (int i = 0; i < kNames; ++i) {
    const std::string digits = std::to_string(i);
    // For i = 27 the name is "ItemB27". The number at the end keeps the names distinct although
    // the letter repeats every 26 names.
    const std::u16string name =
        u"Item" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(digits.begin(), digits.end());
    atoms.push_back(global_add_atom(name.c_str()));
    // The highest number is 0xC000 + 5999 = 0xD76F, which still fits the 16 bits of an ATOM. An
    // ASSERT, as the later loops rely on these numbers.
    ASSERT_EQ(atoms.back(), MAXINTATOM + i) << "the lowest free number";
  }
  for (int i = 0; i < kNames; i += 2) ASSERT_TRUE(global_delete_atom(atoms[i]));
  EXPECT_EQ(global_atom_count(), static_cast<std::uint32_t>(kNames / 2));
  for (int i = 0; i < kNames; ++i) {
    const std::u16string name = global_atom_name(atoms[i]);
    if (i % 2 == 0) {
      EXPECT_TRUE(name.empty()) << i;
      continue;
    }
    ASSERT_FALSE(name.empty()) << i;
    std::u16string upper = name;
    // "ItemB27" is looked up as "ITEMB27", so the search has to fold case and also still reach
    // names whose neighbours in the chain are gone.
    for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    EXPECT_EQ(global_find_atom(upper.c_str()), atoms[i]) << i;
  }
  // The loop above deleted index 0, so MAXINTATOM itself is the lowest free number.
  EXPECT_EQ(global_add_atom(u"Fresh"), MAXINTATOM) << "a deleted number is given again";
}

TEST_F(Dde, ATableFileLeftUnfinishedIsMadeAfresh) {
  // A process that died while it made the table left a file without its mark.
  {
    std::FILE* f = std::fopen((dir_ + "/atoms.table").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\0\0\0\0half", f);
    std::fclose(f);
  }
  // The first atom call of this test comes after the file is in place, so it is this call that has
  // to cope with it.
  const ATOM a = global_add_atom(u"AfterCrash");
  ASSERT_GE(a, MAXINTATOM);
  EXPECT_EQ(global_atom_name(a), u"AfterCrash");
  EXPECT_EQ(in_child([&] { return global_find_atom(u"aftercrash") == a ? 0 : 1; }), 0);
  EXPECT_TRUE(global_delete_atom(a));
}

TEST_F(Dde, PackedParametersKeepBothHalves) {
  // Values with bit 31 set in either half would show a sign extension that spills from the low
  // half into the high one; the last two pairs have an empty half.
  const std::pair<std::uintptr_t, std::uintptr_t> cases[] = {
      {0xFFFFFFFFu, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu}, {0, 0xC001}, {0x8000, 0}};
  for (const auto& [lo, hi] : cases) {
    const LPARAM p = pack_dde_lparam(WM_DDE_ACK, lo, hi);
    // Starting at 1 makes the pairs with a zero half fail if unpacking leaves an output unwritten.
    std::uintptr_t a = 1, b = 1;
    ASSERT_TRUE(unpack_dde_lparam(WM_DDE_ACK, p, &a, &b));
    EXPECT_EQ(a, lo);
    EXPECT_EQ(b, hi);
    // The halves go in swapped, so an answer that merely hands back the old lParam does not pass.
    const LPARAM q = reuse_dde_lparam(p, WM_DDE_DATA, WM_DDE_ACK, hi, lo);
    ASSERT_TRUE(unpack_dde_lparam(WM_DDE_ACK, q, &a, &b));
    EXPECT_EQ(a, hi);
    EXPECT_EQ(b, lo);
    EXPECT_TRUE(free_dde_lparam(WM_DDE_ACK, p));
  }
}

TEST_F(Dde, InitiateToMinusOneReachesTopLevelWindowsAndTheirAnswersComeFirst) {
  ASSERT_NE(kvp::testing::register_test_class(u"Test DDE", handler_proc), 0);
  auto make = [](HWND parent, std::uint32_t style) {
    return create_window(0, u"Test DDE", u"", style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  };
  HWND client = make(nullptr, WS_POPUP);
  HWND a = make(nullptr, WS_POPUP), b = make(nullptr, WS_POPUP);
  HWND child = make(a, WS_CHILD);
  std::vector<HWND> initiated, acks;
  // Answers from inside the broadcast with a nested send to the window named in wParam. The answer
  // carries the server's own handle in wParam, which is what the client collects in acks.
  auto server = [&](HWND self, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m != WM_DDE_INITIATE) return std::nullopt;
    initiated.push_back(self);
    if (self != reinterpret_cast<HWND>(wp)) send_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self), lp);
    return 0;
  };
  for (HWND w : {a, b, child}) set_window_handler(w, server);
  // Gives nullopt even for the messages it records, so they still get their normal handling.
  set_window_handler(client, [&](HWND self, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_DDE_INITIATE) initiated.push_back(self);
    if (m == WM_DDE_ACK) acks.push_back(reinterpret_cast<HWND>(wp));
    return std::nullopt;
  });
  const ATOM app = global_add_atom(u"App"), topic = global_add_atom(u"Topic");
  send_message(reinterpret_cast<HWND>(std::intptr_t{-1}), WM_DDE_INITIATE, reinterpret_cast<WPARAM>(client),
               make_lparam(app, topic));
  EXPECT_EQ(initiated.size(), 3u) << "the sender's own window too, no child";
  EXPECT_EQ(std::count(initiated.begin(), initiated.end(), child), 0);
  // The order in which the broadcast visits windows is not part of the test, so both lists are
  // sorted before they are compared.
  std::sort(acks.begin(), acks.end());
  std::vector<HWND> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(acks, expected) << "each answer arrives before the send returns";
  global_delete_atom(app);
  global_delete_atom(topic);
}

TEST_F(Dde, AnsiClassesMakeAnsiWindows) {
  WindowClass wc{};
  wc.proc = handler_proc;
  wc.className = u"Test DDE Ansi";
  // Clears a class of this name that may remain from before; the result does not matter, since
  // normally there is none.
  unregister_class(wc.className, nullptr);
  ASSERT_NE(register_ansi_class(wc), 0);
  ASSERT_NE(kvp::testing::register_test_class(u"Test DDE Wide", handler_proc), 0);
  HWND ansi = create_window(0, u"Test DDE Ansi", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND wide = create_window(0, u"Test DDE Wide", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(is_window_unicode(ansi));
  EXPECT_TRUE(is_window_unicode(wide));
  // The window goes before its class, following the Win32 rule that a class with living windows
  // cannot be unregistered.
  destroy_window(ansi);
  unregister_class(u"Test DDE Ansi", nullptr);
}

}  // namespace

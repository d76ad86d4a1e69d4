#include "platform/user/user.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/user/msgtext.h"
#include "platform/user/oleinit.h"
#include "platform/user/wait.h"

namespace {

using namespace kvp;
using namespace kvp::usr;

// Empties the calling thread's queue between tests.
void drain() {
  Message m{};
  while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(UserQueue, PeekKeepsOrRemovesAndQuitComesAfterThePosts) {
  drain();
  ASSERT_TRUE(post_message(nullptr, WM_USER + 1, 10, 20));
  ASSERT_TRUE(post_message(nullptr, WM_USER + 2, 0, 0));
  post_quit_message(7);

  Message m{};
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u) << "a peek without removal leaves the message";

  // A range filter skips the first message.
  ASSERT_TRUE(peek_message(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);

  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_EQ(m.wParam, 10u);
  EXPECT_EQ(m.lParam, 20);

  EXPECT_EQ(queue_status(QS_POSTMESSAGE), QS_POSTMESSAGE) << "the quit flag counts as posted input";
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT comes out once";
  EXPECT_EQ(queue_status(QS_ALLINPUT), 0u);
}

TEST(UserQueue, PostToAThreadWithoutQueueFails) {
  file::set_last_error(0);
  EXPECT_FALSE(post_thread_message(0x7FFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_THREAD_ID);
}

TEST(UserWait, EventOrInputOfThisThread) {
  drain();
  HANDLE e = sync::create_event(false, false);
  constexpr std::uint32_t kMask = 0x1FF;
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_TIMEOUT);

  sync::set_event(e);
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_OBJECT_0);
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_TIMEOUT) << "the auto-reset event was taken";

  // Signalled objects come before input.
  sync::set_event(e);
  post_message(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_OBJECT_0);
  drain();

  post_message(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_OBJECT_0 + 1);
  Message m{};
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_OBJECT_0 + 1)
      << "input that was peeked at still counts";
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, QS_KEY), WAIT_TIMEOUT) << "the mask decides";
  drain();

  // Input alone, and a stale handle.
  post_message(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(msg_wait_for_multiple_objects(0, nullptr, false, 0, kMask), WAIT_OBJECT_0);
  drain();
  sync::close_handle(e);
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 0, kMask), WAIT_FAILED);
}

TEST(UserWait, OtherThreadsWakeABlockedWait) {
  drain();
  HANDLE e = sync::create_event(false, false);
  const std::uint32_t me = kernel::current_thread_id();
  // A post from another thread, then an event from another thread; the waits
  // have a time-out only so that a fault cannot hang the suite.
  std::thread poster([&] { post_thread_message(me, WM_USER + 5, 0, 0); });
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  drain();
  std::thread setter([&] { sync::set_event(e); });
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();
  // A finite wait with nothing coming ends.
  EXPECT_EQ(msg_wait_for_multiple_objects(1, &e, false, 20, QS_ALLINPUT), WAIT_TIMEOUT);
  sync::close_handle(e);
}

TEST(UserAtoms, RegisteredMessagesAreStableAndShareTheAtomRange) {
  const std::uint32_t a = register_window_message(u"Test - Some Notify");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(register_window_message(u"TEST - some notify"), a) << "names compare without case";
  EXPECT_NE(register_window_message(u"Test - Other Notify"), a);
  EXPECT_EQ(find_atom(u"test - SOME notify"), a);
  EXPECT_EQ(register_window_message(u""), 0u);
}

// ---- Classes and windows ------------------------------------------------------

struct Seen {
  std::vector<std::uint32_t> messages;
  void* createParams = nullptr;
};
thread_local Seen* t_seen = nullptr;
thread_local LRESULT t_create_answer = 0;

LRESULT recording_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  if (t_seen) {
    t_seen->messages.push_back(msg);
    if (msg == WM_CREATE) t_seen->createParams = reinterpret_cast<CreateStruct*>(lp)->createParams;
  }
  if (msg == WM_CREATE) return t_create_answer;
  return def_window_proc(w, msg, wp, lp);
}

WindowClass test_class(const char16_t* name, std::int32_t extra) {
  WindowClass wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.proc = recording_proc;
  wc.windowExtra = extra;
  wc.className = name;
  return wc;
}

TEST(UserWindows, ClassWithExtraBytesAndAHiddenWindow) {
  ATOM atom = register_class(test_class(u"Test Notify Class", 8));
  ASSERT_NE(atom, 0);
  file::set_last_error(0);
  EXPECT_EQ(register_class(test_class(u"TEST NOTIFY CLASS", 8)), 0);
  EXPECT_EQ(file::last_error(), ERROR_CLASS_ALREADY_EXISTS);
  WindowClass info{};
  ASSERT_TRUE(get_class_info(nullptr, u"test notify class", &info));
  EXPECT_EQ(info.windowExtra, 8);
  EXPECT_EQ(info.style, CS_HREDRAW | CS_VREDRAW);

  Seen seen;
  t_seen = &seen;
  int param = 0;
  HWND w = create_window(0, u"Test Notify Class", u"Title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                         nullptr, nullptr, nullptr, &param);
  t_seen = nullptr;
  ASSERT_NE(w, nullptr);
  const auto value = reinterpret_cast<std::uintptr_t>(w);
  EXPECT_LE(value, 0xFFFFFFFFu) << "handles fit in 32 bits";
  EXPECT_NE(value, 0xFFFFu);
  EXPECT_EQ(seen.messages, (std::vector<std::uint32_t>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                                       WM_SIZE, WM_MOVE}));
  EXPECT_EQ(seen.createParams, &param);
  EXPECT_FALSE(is_window_visible(w));
  EXPECT_EQ(get_window_text(w), u"Title");
  EXPECT_EQ(get_window_thread_id(w), kernel::current_thread_id());

  // The extra bytes hold a pointer.
  EXPECT_EQ(get_window_long_ptr(w, 0), 0);
  set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(&param));
  EXPECT_EQ(get_window_long_ptr(w, 0), reinterpret_cast<std::intptr_t>(&param));
  file::set_last_error(0);
  EXPECT_EQ(get_window_long_ptr(w, 4), 0) << "a pointer at offset 4 does not fit in 8 bytes";
  EXPECT_EQ(file::last_error(), ERROR_INVALID_INDEX);
  EXPECT_EQ(set_window_long(w, 4, 0x1234), static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(&param) >> 32));
  EXPECT_EQ(get_window_long(w, 4), 0x1234);

  file::set_last_error(0);
  EXPECT_FALSE(unregister_class(u"Test Notify Class", nullptr));
  EXPECT_EQ(file::last_error(), ERROR_CLASS_HAS_WINDOWS);

  // A posted message reaches the procedure through dispatch.
  drain();
  seen.messages.clear();
  t_seen = &seen;
  ASSERT_TRUE(post_message(w, WM_USER + 9, 0, 0));
  Message m{};
  ASSERT_TRUE(peek_message(&m, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, w);
  dispatch_message(&m);
  // WM_CLOSE goes to the default procedure, which destroys the window.
  send_message(w, WM_CLOSE, 0, 0);
  t_seen = nullptr;
  EXPECT_EQ(seen.messages, (std::vector<std::uint32_t>{WM_USER + 9, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));

  EXPECT_FALSE(is_window(w));
  file::set_last_error(0);
  EXPECT_FALSE(post_message(w, WM_USER, 0, 0));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(get_window_long_ptr(w, 0), 0);
  EXPECT_TRUE(unregister_class(u"Test Notify Class", nullptr));
}

TEST(UserWindows, CreateAnswerMinusOneAbortsAndChildrenGoWithTheirParent) {
  ASSERT_NE(register_class(test_class(u"Test Tree Class", 0)), 0);
  t_create_answer = -1;
  EXPECT_EQ(create_window(0, u"Test Tree Class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  t_create_answer = 0;

  HWND parent = create_window(0, u"Test Tree Class", u"p", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND child = create_window(0, u"Test Tree Class", u"c", WS_CHILD, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  std::vector<std::pair<HWND, std::uint32_t>> order;
  static thread_local std::vector<std::pair<HWND, std::uint32_t>>* t_order;
  t_order = &order;
  set_window_long_ptr(parent, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(+[](HWND w, std::uint32_t m, WPARAM, LPARAM) -> LRESULT {
                        t_order->push_back({w, m});
                        return 0;
                      }));
  set_window_long_ptr(child, GWLP_WNDPROC, get_window_long_ptr(parent, GWLP_WNDPROC));
  ASSERT_TRUE(destroy_window(parent));
  EXPECT_EQ(order, (std::vector<std::pair<HWND, std::uint32_t>>{
                       {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(is_window(child));
  EXPECT_TRUE(unregister_class(u"Test Tree Class", nullptr));
}

TEST(UserWindows, PostFromAnotherThreadLandsInTheCreatorsQueue) {
  ASSERT_NE(register_class(test_class(u"Test Cross Class", 0)), 0);
  drain();
  HWND w = create_window(0, u"Test Cross Class", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  std::thread other([&] {
    EXPECT_TRUE(post_message(w, WM_USER + 3, 1, 2));
    EXPECT_FALSE(destroy_window(w)) << "only the creating thread destroys a window";
  });
  other.join();
  Message m{};
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.message, WM_USER + 3u);
  destroy_window(w);
  unregister_class(u"Test Cross Class", nullptr);
}

TEST(UserTexts, SystemMessagesAndOleCount) {
  char16_t buffer[128];
  const std::uint32_t n = format_message(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 6, 0, buffer, 128);
  EXPECT_EQ(std::u16string(buffer, n), u"The handle is invalid.\r\n");
  EXPECT_EQ(format_message(FORMAT_MESSAGE_FROM_SYSTEM, 0xDEAD, 0, buffer, 128), 0u);
  EXPECT_EQ(file::last_error(), 317u);
  EXPECT_EQ(format_message(FORMAT_MESSAGE_FROM_SYSTEM, 6, 0, buffer, 5), 0u);
  EXPECT_EQ(file::last_error(), 122u);

  EXPECT_EQ(ole_initialize(), S_OK);
  EXPECT_EQ(ole_initialize(), S_FALSE);
  std::thread([] { EXPECT_EQ(ole_initialize(), S_OK) << "the count is per thread"; }).join();
  EXPECT_EQ(ole_init_count(), 2u);
  ole_uninitialize();
  ole_uninitialize();
  ole_uninitialize();
  EXPECT_EQ(ole_init_count(), 0u);
}

}  // namespace

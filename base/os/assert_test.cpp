/*
 * Tests the two message boxes and the values recorded when the library is attached. A scripted
 * responder answers each box in place of a user, and the platform layer's log then shows what the
 * box contained. The attach test works differently: it calls no setup of its own and reads state
 * left by the library's static initialization.
 */
#include <gtest/gtest.h>

#include "base/controls/kvcontrols.h"
#include "base/os/os.h"
#include "base/theme/theme_lock.h"
#include "platform/ui/input.h"

namespace {

// Answers boxes with a fixed button for its lifetime, then puts the previous responder back, so
// tests do not affect each other.
struct Responder {
  explicit Responder(int answer) {
    // Starting from an empty log lets each test expect exactly one record.
    kvp::usr::clear_message_box_log();
    old = kvp::usr::set_message_box_responder([answer](const kvp::usr::MessageBoxRecord&) { return answer; });
  }
  ~Responder() { kvp::usr::set_message_box_responder(old); }
  kvp::usr::MessageBoxResponder old;
};

TEST(OsAssert, ShowsTheFormattedTextAndGoesOnAfterIgnoreOrRetry) {
  struct Case {
    int answer;
    std::int32_t result;
  } cases[] = {{kvp::IDIGNORE, 1}, {kvp::IDRETRY, 0}};
  for (const auto& c : cases) {
    // Made anew in each round, which also clears the log between the two cases.
    Responder r(c.answer);
    // A fake capture is set so the next check can prove that osAssert releases it.
    kvp::usr::set_capture(reinterpret_cast<kvp::HWND>(0x10));
    EXPECT_EQ(osAssert(u"index < count", u"list.cpp", 42), c.result);
    EXPECT_EQ(kvp::usr::get_capture(), nullptr);
    EXPECT_EQ(kvp::usr::get_cursor(), kvp::usr::load_stock_cursor(kvp::IDC_ARROW));
    auto log = kvp::usr::message_box_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, u"index < count,\nfile list.cpp, line 42\n\nAbort, Debug Break, Ignore?");
    EXPECT_EQ(log[0].caption, u"Assertion Failure");
    EXPECT_EQ(log[0].flags, kvp::MB_ABORTRETRYIGNORE | kvp::MB_ICONHAND);
    EXPECT_EQ(log[0].owner, nullptr);
  }
}

TEST(OsAssert, LongMessagesAreCutToTheBuffer) {
  Responder r(kvp::IDIGNORE);
  std::u16string longText(3000, u'x');
  osAssert(longText.c_str(), u"f.cpp", 1);
  // The 3000-unit message alone exceeds the limit of 1024, which leaves 1023 units after room for
  // a terminator.
  EXPECT_EQ(kvp::usr::message_box_log().at(0).text.size(), 1023u);
}

TEST(OsAssertDeathTest, AbortEndsTheProcess) {
  // This style runs the test in a freshly started process, which suits a program that may already
  // have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord&) { return kvp::IDABORT; });
        osAssert(u"x", u"y", 1);
      },
      "");
}

TEST(FeatureUnsupported, ShowsReleaseTitleAndText) {
  Responder r(kvp::IDOK);
  // The beep count is compared as a difference because Responder resets just the box log.
  const auto beeps = kvp::usr::beep_count();
  EXPECT_EQ(KVSHARED_FeatureUnsupported(reinterpret_cast<kvp::HWND>(0x20)), kvp::IDOK);
  EXPECT_EQ(kvp::usr::beep_count(), beeps + 1);
  auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, u"Release 12.1");
  EXPECT_EQ(log[0].text, u"This feature is currently not supported on this platform");
  EXPECT_EQ(log[0].owner, reinterpret_cast<kvp::HWND>(0x20));
  EXPECT_EQ(log[0].flags, kvp::MB_OK | kvp::MB_ICONHAND);
}

TEST(ProcessAttach, RecordsValuesAndRegistersControls) {
  const auto& v = kvshared::os::process_values();
  EXPECT_NE(v.module, nullptr);
  EXPECT_EQ(v.version4, 1u);
  EXPECT_EQ(v.stubSize, 0u);  // this build carries no launcher stub
  EXPECT_NE(kvshared::theme::lock(), nullptr);
  auto classes = kvshared::controls::registered_classes();
  ASSERT_FALSE(classes.empty());
  // Checks the first and last names, which pins both ends of the registration order but not the
  // classes between them.
  EXPECT_EQ(classes.front(), u"KVEDIT120");
  EXPECT_EQ(classes.back(), u"KVTabCtrl120");
}

}  // namespace

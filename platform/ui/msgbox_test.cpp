/*
 * Checks the answer derived from a box's flags, and that a responder's answers reach the shared
 * log in call order.
 */
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, DefaultButtonAnswers) {
  struct Case {
    std::uint32_t flags;
    int answer;
  } cases[] = {
      {kvp::MB_OK, kvp::IDOK},
      {kvp::MB_OKCANCEL | kvp::MB_DEFBUTTON2, kvp::IDCANCEL},
      {kvp::MB_ABORTRETRYIGNORE | kvp::MB_DEFBUTTON3, kvp::IDIGNORE},
      {kvp::MB_YESNO | kvp::MB_ICONQUESTION, kvp::IDYES},
      {kvp::MB_YESNOCANCEL | kvp::MB_DEFBUTTON3, kvp::IDCANCEL},
  };
  // For example, flags 0x203 select set 3 and button index 2, which gives IDCANCEL.
  for (const auto& c : cases) EXPECT_EQ(kvp::usr::default_answer(c.flags), c.answer) << c.flags;
}

TEST(MessageBox, ResponderAnswersAndEveryBoxIsRecorded) {
  // The log outlives each test, so earlier boxes would upset the size and indexes below.
  kvp::usr::clear_message_box_log();
  auto old = kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord& r) {
    return r.caption == u"Ask" ? kvp::IDNO : kvp::IDOK;
  });
  EXPECT_EQ(kvp::usr::message_box(nullptr, u"Proceed?", u"Ask", kvp::MB_YESNO), kvp::IDNO);
  EXPECT_EQ(kvp::usr::message_box(nullptr, u"Done", u"Info", kvp::MB_OK | kvp::MB_ICONINFORMATION), kvp::IDOK);
  // Restored before the ASSERT, which leaves the test on failure and would keep this responder
  // installed.
  kvp::usr::set_message_box_responder(old);
  auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, u"Proceed?");
  EXPECT_EQ(log[0].answer, kvp::IDNO);
  EXPECT_EQ(log[1].flags, kvp::MB_OK | kvp::MB_ICONINFORMATION);
}

}  // namespace

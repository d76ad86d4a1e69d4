// The test input channel: records read, queued for the window's thread and
// replayed through the driver when its queue is idle.
#include "platform/user/testinput.h"

#include <gtest/gtest.h>

#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;

class TestInput : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test Channel", handler_proc), 0);
    window_ = create_window(0, u"Test Channel", u"", WS_POPUP | WS_VISIBLE, 40, 30, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    kvp::testing::set_window_handler(window_, [this](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
        seen_.push_back((m == WM_LBUTTONDOWN ? "down " : "up ") + std::to_string(static_cast<std::int16_t>(lp & 0xFFFF)) +
                        "," + std::to_string(static_cast<std::int16_t>((lp >> 16) & 0xFFFF)));
      if (m == WM_CHAR) seen_.push_back("char " + std::to_string(wp));
      if (m == WM_KEYDOWN && wp != VK_PACKET) seen_.push_back("key " + std::to_string(wp));
      return std::nullopt;
    });
  }
  HWND window_ = nullptr;
  std::vector<std::string> seen_;
};

TEST_F(TestInput, RecordsReplayInOrderWhenTheQueueIsIdle) {
  ASSERT_TRUE(queue_test_input(window_, "click 5 6\ntype h\xC3\xA9\r\n\nkey 13\n"));
  EXPECT_EQ(test_input_pending(), 3u);
  // Nothing is replayed while there are messages to take.
  EXPECT_TRUE(seen_.empty());
  kvp::testing::pump();
  EXPECT_EQ(test_input_pending(), 0u);
  EXPECT_EQ(seen_, (std::vector<std::string>{"down 5,6", "up 5,6", "char 104", "char 233", "key 13",
                                             "char 13"}));
}

// The key F2 shows a Yes/No/Cancel box from its handler: an answer record
// before it gives the answer of that button (the second: No; the third:
// Cancel) and is used up; the record after it comes once the box has gone;
// a box without an answer left, or without the button named, gives its
// default (Yes); answers left one after the other go to the boxes in order.
TEST_F(TestInput, AnAnswerRecordAnswersTheNextMessageBox) {
  std::vector<int> answers;
  kvp::testing::set_window_handler(window_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_KEYDOWN && wp == VK_F1 + 1) {
      answers.push_back(message_box(window_, u"Delete the row?", u"Rows", MB_YESNOCANCEL));
      return 0;
    }
    if (m == WM_KEYDOWN && wp != VK_PACKET) seen_.push_back("key " + std::to_string(wp) + " after " +
                                                          std::to_string(answers.size()));
    return std::nullopt;
  });
  for (const auto& [records, answer] :
       {std::pair{"answer 2\nkey 113\nkey 65", IDNO}, std::pair{"answer 3\nkey 113\nkey 65", IDCANCEL},
        std::pair{"key 113\nkey 65", IDYES}, std::pair{"answer 4\nkey 113\nkey 65", IDYES}}) {
    answers.clear();
    seen_.clear();
    ASSERT_TRUE(queue_test_input(window_, records)) << records;
    kvp::testing::pump();
    EXPECT_EQ(answers, std::vector<int>{answer}) << records;
    EXPECT_EQ(seen_, std::vector<std::string>{"key 65 after 1"}) << records;
    EXPECT_EQ(test_input_pending(), 0u);
  }
  answers.clear();
  ASSERT_TRUE(queue_test_input(window_, "answer 3\nanswer 2\nkey 113\nkey 113\nkey 113"));
  kvp::testing::pump();
  EXPECT_EQ(answers, (std::vector<int>{IDCANCEL, IDNO, IDYES}));
}

TEST_F(TestInput, ABadRecordQueuesNothing) {
  for (const char* records : {"click 5", "click 5 x", "key 0", "key 300", "type ", "wait 10", "click 1 2\nhover 3 4",
                              "answer 0", "answer 10", "answer"}) {
    EXPECT_FALSE(queue_test_input(window_, records)) << records;
    EXPECT_EQ(test_input_pending(), 0u) << records;
  }
  EXPECT_FALSE(queue_test_input(nullptr, "key 13"));
}

}  // namespace

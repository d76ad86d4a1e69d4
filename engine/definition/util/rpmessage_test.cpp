/*
 * Checks message loading end to end through rpLoadMessage, with the engine's own texts and with
 * two entries added for cases the engine's table does not have. Each test gets a fresh storage
 * context, and Load turns the result into a string that can be compared.
 */
#include "engine/definition/util/rpmessage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/res/resources.h"

namespace {

// Texts of this test only, beside the engine's.
constexpr kvp::res::StringEntry kTestStrings[] = {
    {9001, u"100%% %q %lx %s|%s %"},
    {9002, u""},
};

}  // namespace

KVP_RESOURCE_TABLES(kTestStrings, 2, nullptr, 0)

namespace {

class Messages : public ::testing::Test {
 protected:
  void SetUp() override { storage = kvstg_begin(0); }
  void TearDown() override { kvstg_end(storage); }

  template <typename... Args>
  std::u16string Load(std::int32_t id, Args... args) {
    char16_t* text = rpLoadMessage(storage, nullptr, id, args...);
    if (!text) return u"<none>";
    std::u16string s = text;
    kvstg_fee(storage, text);
    return s;
  }

  kvstg_context* storage = nullptr;
};

TEST_F(Messages, ArgumentsAreSubstituted) {
  EXPECT_EQ(Load(85, 2, 3), u"Expecting 2 retrieval arguments but got 3.");
  EXPECT_EQ(Load(RP_MSG_SYNTAX, 4, 17), u"Line 4  Column 17: incorrect syntax.");
  // "%d" shows a 16-bit number, "%ld" a 32-bit one.
  EXPECT_EQ(Load(RP_MSG_SYNTAX, 65535, 70000), u"Line -1  Column 4464: incorrect syntax.");
  EXPECT_EQ(Load(147, 100000, -2), u"Preparing page 100000 of -2.");
  EXPECT_EQ(Load(RP_MSG_RELEASE), u"Rowpane syntax has incorrect release number.");
  EXPECT_EQ(Load(RP_MSG_ERROR_TITLE), u"Rowpane Error");
}

TEST_F(Messages, OtherPercentSequencesStay) {
  // Only the two "%s" take arguments: the first shows "a", the null one shows nothing, and the
  // final '%' stays.
  EXPECT_EQ(Load(9001, u"a", static_cast<const char16_t*>(nullptr)), u"100%% %q %lx a| %");
  EXPECT_EQ(Load(9002), u"");
}

TEST_F(Messages, MissingAndNoMessage) {
  EXPECT_EQ(Load(9999), u"Message 9999 not in resource file.");
  EXPECT_EQ(Load(1), u"<none>");
}

}  // namespace

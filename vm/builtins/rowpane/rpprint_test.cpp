// Print and PrintCancel: the dialogs asked for, the server context, the
// restriction bits and the engine's answers.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/rowpane/rpprint.h"
#include "vm/builtins/testing/rp_testing.h"

namespace {

using namespace rptest;

// The installed query is a plain function pointer and can't carry state, so the answer sits in
// this file-level flag, which a test sets before each call.
bool g_server = false;
bool server() { return g_server; }

// Swaps in the fixture's own server query for the length of one test and puts the previous one
// back afterwards, so a changed answer doesn't leak into other tests.
class Printing : public RpTest {
 protected:
  void SetUp() override {
    RpTest::SetUp();
    previousServer_ = kvvm::rp::install_server_context(&server);
    g_server = false;
  }
  void TearDown() override {
    kvvm::rp::install_server_context(previousServer_);
    // The restriction test leaves bits set here; they are cleared so that later calls on the
    // session are not refused.
    s_->secureModeFlags = 0;
    RpTest::TearDown();
  }
  kvvm::rp::ServerContext previousServer_ = nullptr;
};

TEST_F(Printing, TheDialogsAskedForAndTheServerContext) {
  Receiver& rp = rowpane();
  struct Case {
    const char* what;
    std::vector<OT_DATA_NODE> args;
    bool server;
    const char* op;
    const char* cancel;
  } cases[] = {
      {"no argument: the cancel dialog, no print dialog", {}, false, "Print", "1"},
      {"no cancel dialog", {boolean(false)}, false, "Print", "0"},
      {"the print dialog first", {boolean(true), boolean(true)}, false, "PrintStart", "1"},
      {"a server shows neither", {boolean(false), boolean(true)}, true, "Print", "0"},
      {"a server forces the cancel dialog off", {}, true, "Print", "0"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the one call counted below belongs to this case.
    engine_.calls.clear();
    g_server = c.server;
    call_on(rp, &fnrpPrint, c.args);
    EXPECT_EQ(int_value(), 1) << c.what;
    ASSERT_EQ(engine_.calls.size(), 1u) << c.what;
    EXPECT_EQ(engine_.calls[0].op, c.op) << c.what;
    EXPECT_EQ(engine_.calls[0].args[0], c.cancel) << c.what;
  }
}

TEST_F(Printing, AnswersNullsAndNoEngine) {
  Receiver& ds = datastore();
  // Covers the rule that -1 alone is a failure: an answer of -2 gives 1, just as 0 and 5 do.
  for (auto [answer, result] : {std::pair{-2, 1}, {-1, -1}, {0, 1}, {5, 1}}) {
    engine_.answers["Print"] = answer;
    call_on(ds, &fnrpPrint);
    EXPECT_EQ(int_value(), result) << answer;
  }
  engine_.calls.clear();
  // A null argument makes the result null, and the engine isn't called.
  call_on(ds, &fnrpPrint, {null(OT_BOOLEAN)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
  call_on(ds, &fnrpPrintCancel);
  EXPECT_EQ(int_value(), -1) << "not printing";
  engine_.answers["PrintCancel"] = 0;
  call_on(ds, &fnrpPrintCancel);
  EXPECT_EQ(int_value(), 1);
  // A data store without an engine handle answers -1 to both functions.
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnrpPrint);
  EXPECT_EQ(int_value(), -1);
  call_on(gone, &fnrpPrintCancel);
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Printing, Bit4BlocksPrintNotPrintCancelAndBit64TheReverse) {
  Receiver& rp = rowpane();
  engine_.answers["PrintCancel"] = 0;
  // A refused call returns 0 before it reaches the engine, so the count of Print calls stays at
  // zero.
  s_->secureModeFlags = 0x04;
  EXPECT_EQ(call_on(rp, &fnrpPrint), 0);
  EXPECT_EQ(engine_.count("Print"), 0u);
  EXPECT_EQ(call_on(rp, &fnrpPrintCancel), 1);
  EXPECT_EQ(int_value(), 1);
  s_->secureModeFlags = 0x40;
  EXPECT_EQ(call_on(rp, &fnrpPrintCancel), 0);
  EXPECT_EQ(call_on(rp, &fnrpPrint), 1);
  EXPECT_EQ(engine_.count("Print"), 1u);
  EXPECT_EQ(engine_.count("PrintCancel"), 1u);
}

TEST_F(Printing, TheClassesBindThePartsIds) {
  // Each class binds three ids in a row to Print and the next one to PrintCancel: for 0x408A, 324
  // to 326 print and 327 cancels.
  for (auto [word, first] : {std::pair<std::uint16_t, std::uint16_t>{0x408A, 324}, {0x408B, 189}, {0x409B, 131}}) {
    for (std::uint16_t id = first; id < first + 3; ++id) EXPECT_EQ(dispatch(word, id), &fnrpPrint) << word << " " << id;
    EXPECT_EQ(dispatch(word, static_cast<std::uint16_t>(first + 3)), &fnrpPrintCancel) << word;
  }
}

}  // namespace

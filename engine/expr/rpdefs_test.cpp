// The definition fixtures compiled, written and compiled again on the real
// expression engine.
#include <gtest/gtest.h>

#include <string>

#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "platform/ui/msgbox.h"

namespace {

// Replaces code units from 128 up with a question mark, so gtest can print UTF-16 text; two texts
// that differ only in such characters come out equal.
std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Owns one compiled instance. When compilation fails, r stays null, error holds the compiler's
// message and the destructor has nothing to release.
struct Report {
  RPInstance* r = nullptr;
  std::u16string error;
  explicit Report(const std::u16string& text) {
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), buffer, nullptr, 0);
    if (!r) error = buffer;
  }
  ~Report() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    // Storage ends last because the steps before it still work on the instance.
    kvstg_end(r->storage);
  }
  // A copy would release the same instance twice.
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
};

TEST(DefinitionsOnTheRealEngine, FixturesCompileAndReachAFixedPoint) {
  kvp::usr::clear_message_box_log();
  roundtrip::TableWriterOverride tableWriter;
  for (const std::string& name : roundtrip::FixtureNames()) {
    SCOPED_TRACE(name);
    const std::u16string built = roundtrip::PreparedDefinition(name);
    ASSERT_FALSE(built.empty());
    Report first(built);
    ASSERT_TRUE(first.r) << Ascii(first.error) << "\n" << Ascii(built);
    ASSERT_NE(first.r->exprContext, nullptr);
    const std::u16string w1 = roundtrip::Write(first.r);
    Report second(w1);
    ASSERT_TRUE(second.r) << Ascii(second.error) << "\n" << Ascii(w1);
    // The fixture's text may differ from the first writing; only the two writings must agree.
    EXPECT_EQ(Ascii(w1), Ascii(roundtrip::Write(second.r)));
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

}  // namespace

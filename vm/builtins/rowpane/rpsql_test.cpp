// The SQL text of a Rowpane and its rows handed over as a result set.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/typedef/tddispatch.h"

namespace {

using namespace rptest;
using fntest::narrow;

// Adds a lookup in the dispatch table to the shared fixture, so that a test can check which
// classes reach a handler without calling it.
class Sql : public RpTest {
 protected:
  // Whether the dispatch table binds the handler for the class.
  static bool binds(std::uint16_t classWord, fntest::Handler h) {
    using namespace kvvm::td;
    // Each class row names a half-open range, first up to but not including end, in the shared
    // entry table. A row of the right class without the handler does not end the search, so a
    // class id listed in several rows is covered too.
    for (std::uint32_t c = 0; c < kDispatchClassCount; ++c) {
      if (kDispatchClasses[c].classId != classWord) continue;
      for (std::uint32_t i = kDispatchClasses[c].first; i < kDispatchClasses[c].end; ++i) {
        if (reinterpret_cast<fntest::Handler>(kDispatchEntries[i].handler) == h) return true;
      }
    }
    return false;
  }
};

TEST_F(Sql, TheSelectIsCopiedAndHandedBackToTheEngine) {
  Receiver& ds = datastore();
  call_on(ds, &fnGetSQLSelect);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "") << "no SQL source";
  // The handler calls FreeMem only for a non-null pointer, so with no text made there is nothing
  // to give back.
  EXPECT_EQ(engine_.count("FreeMem"), 0u);

  engine_.sqlSelect = u"select id from emp";
  call_on(ds, &fnGetSQLSelect);
  EXPECT_EQ(narrow(text()), "select id from emp");
  EXPECT_EQ(engine_.count("FreeMem"), 1u);
  EXPECT_TRUE(engine_.handedOut.empty()) << "the engine's block went back to it";

  // A failing engine: the text still goes back, the result is empty.
  engine_.answers["GetSQLSelect"] = -1;
  call_on(ds, &fnGetSQLSelect);
  EXPECT_EQ(narrow(text()), "");
  // The code of -1 skips the copy but not the FreeMem call, which depends on the pointer alone;
  // freeing only on success would leave a block here.
  EXPECT_TRUE(engine_.handedOut.empty());
}

TEST_F(Sql, ThePreviewIsCopiedAndNeverHandedBack) {
  Receiver& rp = rowpane();
  call_on(rp, &fnrpGetSQLPreview);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "");
  engine_.sqlPreview = u"SELECT id FROM emp WHERE id > 3";
  call_on(rp, &fnrpGetSQLPreview);
  EXPECT_EQ(narrow(text()), "SELECT id FROM emp WHERE id > 3");
  // Equal text at a different address shows that the result holds its own copy, not the engine's
  // pointer.
  EXPECT_NE(ot_ptr<const char16_t>(&result_.node), engine_.sqlPreview.c_str());
  EXPECT_EQ(engine_.count("FreeMem"), 0u);
}

TEST_F(Sql, SettersAndGenerateResultSet) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  // The two codes take different paths: -4 is folded to -1 by one_or_minus, while -7 passes
  // through generated as it is.
  engine_.answers = {{"SetSQLPreview", -4}, {"GenerateResultSet", -7}};
  struct Case {
    const char* what;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t result;  // 99: null with no engine call
    // With no engine the fallback differs by built-in: SetSQLSelect still answers 1, SetSQLPreview
    // and GenerateResultSet answer -1. A null argument gives null either way.
    std::int32_t withoutEngine;
  };
  const std::vector<Case> cases = {
      {"setsqlselect", &fnSetSQLSelect, {str(u"select 1")}, 1, 1},
      {"setsqlselect of a null text", &fnSetSQLSelect, {null(OT_STRING)}, 99, 99},
      {"setsqlpreview, refused", &fnrpSetSQLPreview, {str(u"select 2")}, -1, -1},
      {"setsqlpreview of a null text", &fnrpSetSQLPreview, {null(OT_STRING)}, 99, 99},
      {"generateresultset: the negative answer unchanged", &fnGenerateResultSet, {}, -7, -1},
      {"generateresultset of a null buffer", &fnGenerateResultSet, {null(0x40F0)}, 99, 99},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the check for no engine calls after a null argument does not
    // see those of the case before.
    engine_.calls.clear();
    call_on(ds, c.h, c.args);
    if (c.result == 99) {
      EXPECT_TRUE(is_null()) << c.what;
      EXPECT_TRUE(engine_.calls.empty()) << c.what;
    } else {
      EXPECT_FALSE(is_null()) << c.what;
      EXPECT_EQ(int_value(), c.result) << c.what;
    }
    call_on(gone, c.h, c.args);
    if (c.withoutEngine == 99) {
      EXPECT_TRUE(is_null()) << c.what;
    } else {
      EXPECT_EQ(int_value(), c.withoutEngine) << c.what << " without an engine";
    }
  }
  // Zero counts as success: generated turns a code of 0 or more into 1.
  engine_.answers["GenerateResultSet"] = 0;
  call_on(ds, &fnGenerateResultSet, {i16(2)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("GenerateResultSet")->args[0], "2") << "the filter buffer";
  // Without an argument buffer_of reads nothing and returns 0.
  call_on(ds, &fnGenerateResultSet);
  EXPECT_EQ(engine_.last("GenerateResultSet")->args[0], "0") << "the primary buffer by default";
}

// The first argument is not a reference packet, so the handler asks the engine but creates no
// result set object.
TEST_F(Sql, AResultSetIntoAVariableThatIsNoPlaceLeavesItAlone) {
  Receiver& ds = datastore();
  OT_DATA_NODE variable{0, 0x0C01, 0x40A1};
  call_on(ds, &fnGenerateResultSet_RS, {variable, i16(1)});
  EXPECT_EQ(int_value(), 1) << "the engine's verdict stands";
  EXPECT_EQ(engine_.last("GenerateResultSetRS")->args[0], "1");
  EXPECT_TRUE(ot_is_null(&args_[0]));
  engine_.calls.clear();
  // The null buffer makes the result null before the engine is asked for rows.
  call_on(ds, &fnGenerateResultSet_RS, {variable, null(0x40F0)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Sql, TheClassesThatHaveEachBuiltin) {
  for (std::uint16_t c : {std::uint16_t{0x408A}, std::uint16_t{0x408B}, std::uint16_t{0x409B}}) {
    EXPECT_TRUE(binds(c, &fnGetSQLSelect)) << c;
    EXPECT_TRUE(binds(c, &fnrpSetSQLPreview)) << c;
    EXPECT_TRUE(binds(c, &fnGetItemUnformattedString)) << c;
    EXPECT_TRUE(binds(c, &fnrpGetItemStatus)) << c;
  }
  // The bindings differ by class: 0x409B has the preview getter but not GenerateResultSet, and
  // 0x408B has the by-reference form but not the getter.
  EXPECT_FALSE(binds(0x408B, &fnrpGetSQLPreview));
  EXPECT_TRUE(binds(0x409B, &fnrpGetSQLPreview));
  EXPECT_FALSE(binds(0x409B, &fnGenerateResultSet));
  EXPECT_TRUE(binds(0x408B, &fnGenerateResultSet_RS));
  EXPECT_FALSE(binds(0x408A, &fnGenerateResultSet_RS));
}

}  // namespace

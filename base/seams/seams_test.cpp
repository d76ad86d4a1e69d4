// The registry of seam tables: each entry's state from its kind and the
// table in force, the report of what changed, and its lines in the trace.
#include "base/seams/seams.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>


extern "C" int kvseam_test_absent(int) __attribute__((weak));
extern "C" int kvseam_test_present(int) __attribute__((weak));
extern "C" int kvseam_test_present(int v) { return v; }

namespace {

int real_op(int v) { return v; }
int stand_in(int) { return -1; }
bool g_loaded = false;
const void* g_service = nullptr;

#define KVSEAM_TEST_SEAMS(X)                                                                   \
  X(real, int(int value), real_op, KV_SEAM_REAL)                                              \
  X(pending, int(int value), stand_in, KV_SEAM_STANDIN("not built"))                          \
  X(weakAbsent, int(int value), stand_in, KV_SEAM_WEAK(kvseam_test_absent, "no neighbour"))   \
  X(weakPresent, int(int value), real_op, KV_SEAM_WEAK(kvseam_test_present, "no neighbour"))  \
  X(byName, int(int value), stand_in, KV_SEAM_WHEN(g_loaded, "the library is not loaded"))

struct TestSeams {
  KVSEAM_TEST_SEAMS(KV_SEAM_MEMBER)
};
const TestSeams kDefaults = {KVSEAM_TEST_SEAMS(KV_SEAM_DEFAULT)};
TestSeams g_inForce = kDefaults;
KV_SEAM_REGISTER(g_testSeams, "test::Seams", KVSEAM_TEST_SEAMS, g_inForce, kDefaults);
KV_SEAM_REGISTER_ONE(g_testService, "test_set_service", "service", g_service == nullptr,
                     KV_SEAM_STANDIN("the base service"));

struct Seen {
  std::string table, entry;
  bool atDefault, standIn;
  std::string why;
  std::string library;
};

void keep(void* data, const kvseam::Entry& e) {
  const std::string table = e.table;
  if (table.rfind("test", 0) != 0) return;
  static_cast<std::vector<Seen>*>(data)->push_back(
      Seen{table, e.entry, e.atDefault, e.standIn, e.why ? e.why : "", e.library});
}

std::vector<Seen> walk_tests() {
  std::vector<Seen> out;
  kvseam::walk(&keep, &out);
  return out;
}
std::vector<Seen> changes() {
  std::vector<Seen> out;
  kvseam::report_changes(&keep, &out);
  return out;
}

class Registry : public ::testing::Test {
 protected:
  void TearDown() override {
    g_inForce = kDefaults;
    g_loaded = false;
    g_service = nullptr;
  }
};

TEST_F(Registry, EachEntryIsAtAStandInOnlyWhileItsStandInDefaultIsInForce) {
  static const int kService = 0;
  struct Case {
    const char* step;
    void (*change)();
    std::vector<std::string> standIns;
  };
  const Case cases[] = {
      {"defaults", [] {}, {"pending", "weakAbsent", "byName", "service"}},
      {"the library bound by name", [] { g_loaded = true; }, {"pending", "weakAbsent", "service"}},
      {"an entry point binds the pending entry", [] { g_inForce.pending = &real_op; }, {"weakAbsent", "service"}},
      {"a service installed", [] { g_service = &kService; }, {"weakAbsent"}},
      {"a test replaces a real entry", [] { g_inForce.real = &stand_in; }, {"weakAbsent"}},
  };
  for (const Case& c : cases) {
    c.change();
    std::vector<std::string> standIns;
    for (const Seen& s : walk_tests()) {
      if (s.standIn) standIns.push_back(s.entry);
    }
    EXPECT_EQ(standIns, c.standIns) << c.step;
  }
  const std::vector<Seen> all = walk_tests();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].entry, "real");
  EXPECT_FALSE(all[0].atDefault) << "replaced";
  EXPECT_EQ(all[2].why, "no neighbour");
  EXPECT_EQ(all[5].table, "test_set_service");
  EXPECT_EQ(all[0].library, std::string(program_invocation_short_name)) << "the tables of a program carry its name";
}

TEST_F(Registry, AReportSaysWhatChangedSinceTheLastOne) {
  changes();  // whatever an earlier test left reported
  g_inForce.pending = &real_op;
  std::vector<Seen> now = changes();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].entry, "pending");
  EXPECT_FALSE(now[0].standIn) << "bound since the last report";

  EXPECT_TRUE(changes().empty()) << "nothing changed";

  g_inForce = kDefaults;
  now = changes();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].entry, "pending");
  EXPECT_TRUE(now[0].standIn);
  EXPECT_EQ(now[0].why, "not built");
}

TEST_F(Registry, ATableLeavesTheRegistryWithItsRegistration) {
  changes();  // the other tables' first report
  {
    const kvseam::Registration scoped("test_scoped", [](kvseam::EntryVisit visit, void* data) {
      visit(data, "only", true, KV_SEAM_STANDIN("scoped"));
    });
    bool seen = false;
    for (const Seen& s : walk_tests()) seen = seen || s.table == "test_scoped";
    EXPECT_TRUE(seen);
    EXPECT_EQ(changes().size(), 1u) << "its first report";
  }
  for (const Seen& s : walk_tests()) EXPECT_NE(s.table, "test_scoped");
}

}  // namespace

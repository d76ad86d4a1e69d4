// The synchronisation-client launcher: its command line, runs of a stand-in
// client that notifies the launcher window from its own process, and cancels,
// over a stand-in for the virtual machine's entry points.
#include "odbc/sync/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "odbc/sync/sync_internal.h"
#include "platform/dl/dl.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/user/bridge.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

namespace {

using kvodb::sync::command_line;

// A bridge folder of the test's own for the whole run: the client finds the
// same one through the environment it inherits.
struct BridgeFolder : ::testing::Environment {
  std::string path;
  void SetUp() override {
    if (path.empty()) path = kvp::testing::make_scratch_folder("kvsync.").string();
    ASSERT_FALSE(path.empty());
    std::system(("mkdir -p '" + path + "' && chmod 700 '" + path + "'").c_str());
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    kvp::usr::set_bridge_folder(u"");
  }
  void TearDown() override { std::system(("rm -rf '" + path + "'").c_str()); }
};
BridgeFolder* gFolder = nullptr;
const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(gFolder = new BridgeFolder);

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(SyncCommandLine, OptionsInTheirOrder) {
  const auto w = reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(0x1a2b));
  struct Case {
    const char* what;
    const char16_t* a[7];
    std::u16string expected;
  } cases[] = {
      {"the issue's example", {u"", u"pub", u"u", u"p", u"", u"", u"cls"},
       u" -n pub -u u -mp p -wc cls -wh 1a2b -op  -ow "},
      {"empty and null arguments add nothing", {nullptr, u"", nullptr, u"", nullptr, nullptr, u""},
       u" -wh 1a2b -op  -ow "},
      {"leading text first, no blank before it", {u"", u"", u"", u"", u"-v", u"", u""}, u"-v -wh 1a2b -op  -ow "},
      {"further options between blanks", {u"", u"", u"", u"", u"", u"-x", u""}, u" -x  -wh 1a2b -op  -ow "},
      {"further options with their own blanks", {u"", u"", u"", u"", u"", u" -x ", u""}, u" -x  -wh 1a2b -op  -ow "},
      {"-op and -ow already given", {u"", u"", u"", u"", u" -op", u" -ow 1", u""}, u" -op -ow 1  -wh 1a2b"},
      {"a value cannot add options", {u"", u"pub -wh 0", u"a\"b", u"", u"", u"", u""},
       u" -n \"pub -wh 0\" -u \"a\\\"b\" -wh 1a2b -op  -ow "},
  };
  for (const Case& c : cases) {
    const auto line = command_line(c.a, w);
    ASSERT_TRUE(line) << c.what;
    EXPECT_EQ(narrow(*line), narrow(c.expected)) << c.what;
  }
  const std::u16string huge(4100, u'x');
  const char16_t* tooLong[7] = {u"", huge.c_str(), u"", u"", u"", u"", u""};
  EXPECT_FALSE(command_line(tooLong, w)) << "over 4,095 characters";
}

// The stand-in's hooks.
struct StandIn {
  kvp::HMODULE module = kvp::dl::load_library(u"kvsyncvm.dll");
  void (*setArgs)(const char16_t* const*, const std::int32_t*, std::int32_t) = nullptr;
  std::int32_t (*result)(OT_DATA_NODE*) = nullptr;
  const char16_t* (*events)() = nullptr;
  void (*onEvent)(void (*)(const char16_t*, const char16_t*)) = nullptr;
  StandIn() {
    setArgs = reinterpret_cast<decltype(setArgs)>(kvp::dl::get_proc_address(module, "standin_set_args"));
    result = reinterpret_cast<decltype(result)>(kvp::dl::get_proc_address(module, "standin_result"));
    events = reinterpret_cast<decltype(events)>(kvp::dl::get_proc_address(module, "standin_events"));
    onEvent = reinterpret_cast<decltype(onEvent)>(kvp::dl::get_proc_address(module, "standin_on_event"));
  }
  ~StandIn() { kvp::dl::free_library(module); }
};

class SyncRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = gFolder->path;
    kvodb::sync::set_vm_library(u"kvsyncvm.dll");
    ASSERT_NE(vm_.setArgs, nullptr) << "the stand-in beside the test";
    storage_ = kvstg_begin(0);
    session_ = ob_mgr_init(nullptr, storage_);
    session_->currentInstance = &receiver_;
    vm_.onEvent(nullptr);
  }
  void TearDown() override {
    vm_.onEvent(nullptr);
    ob_mgr_terminate(session_);
    kvstg_end(storage_);
    kvodb::sync::set_vm_library(nullptr);
  }
  // Runs the stand-in client with a script; the script result (none: nullopt).
  std::optional<std::int32_t> run(const std::string& script, const char16_t* cls = u"KvSyncClient",
                                  const char16_t* password = u"p") {
    const std::u16string program = u16(KV_SYNC_CLIENT);
    const std::u16string more = u"-script " + u16(script);
    const char16_t* args[7] = {program.c_str(), u"pub", u"user", password, u"", more.c_str(), cls};
    const std::int32_t nulls[7] = {};
    vm_.setArgs(args, nulls, 7);
    EXPECT_EQ(kv_run_ferryagent(session_, 7), 1);
    OT_DATA_NODE r{};
    if (!vm_.result(&r)) return std::nullopt;
    EXPECT_EQ(r.type, OT_LONG);
    return static_cast<std::int32_t>(r.value);
  }
  std::string events() const { return narrow(vm_.events()); }

  StandIn vm_;
  std::string folder_;
  kvstg_context* storage_ = nullptr;
  ob_this* session_ = nullptr;
  int receiver_ = 0;
};

TEST_F(SyncRuns, WrongArgumentCountsLeaveNoResult) {
  const char16_t* args[8] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
  const std::int32_t nulls[8] = {};
  for (std::int32_t n : {6, 8}) {
    vm_.setArgs(args, nulls, n);
    EXPECT_EQ(kv_run_ferryagent(session_, n), -1) << n;
    OT_DATA_NODE r{};
    EXPECT_EQ(vm_.result(&r), 0) << n;
  }
}

TEST_F(SyncRuns, TheClientsExitOrItsEndOfSyncGivesTheResult) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run("exit:3"), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "seen by the timer within a second";
  EXPECT_EQ(run("i112:0;exit:5"), 0) << "the reported end of sync wins over a later exit code";
  EXPECT_EQ(events(), "ue_end_sync(0)\n");
}

TEST_F(SyncRuns, NotificationsBecomeEventsOfTheCaller) {
  EXPECT_EQ(run("t0:hello;big0:10000;i3:5,7;b101:200,300;i102:4;t103:;t50:ignored;i112:1;exit:0"), 1);
  EXPECT_EQ(events(),
            "ue_display_msg(#5:hello)\n"
            "ue_display_msg(#4096:xxxxxxxxxxxx)\n"
            "ue_progress_info(5,7)\n"
            "ue_begin_sync(#127:aaaaaaaaaaaa,#255:bbbbbbbbbbbb)\n"
            "ue_begin_logscan(4)\n"
            "ue_end_logscan()\n"
            "ue_end_sync(1)\n");
}

TEST_F(SyncRuns, ShortPayloadsAreIgnored) {
  EXPECT_EQ(run("t3:ab;i111:1;i112:2;exit:0"), 2) << "kind 3 needs eight bytes, kind 111 as well";
  EXPECT_EQ(events(), "ue_end_sync(2)\n");
}

TEST_F(SyncRuns, CancelClosesTheClientsWindow) {
  vm_.onEvent([](const char16_t* name, const char16_t*) {
    if (std::u16string(name) == u"ue_display_msg") {
      EXPECT_EQ(kv_cancel_ferryagent(u"KvSyncWaiting"), 0);
    }
  });
  EXPECT_EQ(run("t0:ready;wait", u"KvSyncWaiting"), 9) << "the client closed and exited";
  EXPECT_EQ(kv_cancel_ferryagent(u"KvSyncNobody"), -1);

  const char16_t* none[1] = {nullptr};
  std::int32_t nulls[1] = {1};
  vm_.setArgs(none, nulls, 1);
  EXPECT_EQ(kv_cancel_ferryagent_ex(session_, 1), 1);
  OT_DATA_NODE r{};
  ASSERT_EQ(vm_.result(&r), 1);
  EXPECT_EQ(static_cast<std::int32_t>(r.value), -100);
  EXPECT_EQ(r.style & 1, 1) << "marked null";
  const char16_t* unknown[1] = {u"KvSyncNobody"};
  nulls[0] = 0;
  vm_.setArgs(unknown, nulls, 1);
  EXPECT_EQ(kv_cancel_ferryagent_ex(session_, 1), 1);
  ASSERT_EQ(vm_.result(&r), 1);
  EXPECT_EQ(static_cast<std::int32_t>(r.value), -1);
  EXPECT_EQ(r.style & 1, 0);
}

TEST_F(SyncRuns, ThePasswordStaysOutOfTheTrace) {
  const std::string trace = folder_ + "/sync.dbg";
  ShDbgContext* dbg = sh_dbg_init(storage_);
  ShDbgContext* previous = sh_dbg_set_this(dbg);
  std::string windowsPath = "C:" + trace;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  ASSERT_NE(sh_dbg_outfile(dbg, u16(windowsPath).c_str()), 0);
  for (std::int32_t k = 0; k < 64; ++k) sh_dbg_set(dbg, k);
  sh_dbg_on(dbg);
  _sh_dbg_out(0, u"%s", u"trace begins");
  EXPECT_EQ(run("t0:x;exit:0", u"KvSyncClient", u"s3cr3t-Pw"), 0);
  sh_dbg_set_this(previous);
  sh_dbg_term(dbg);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  std::string plain;  // the trace is UTF-16: its ASCII lines, one byte each
  for (std::size_t i = 0; i < text.str().size(); i += 2) plain += text.str()[i];
  ASSERT_NE(plain.find("trace begins"), std::string::npos) << "the trace was written";
  EXPECT_EQ(plain.find("s3cr3t-Pw"), std::string::npos);
  EXPECT_EQ(events().find("s3cr3t"), std::string::npos);
}

TEST(SyncBinding, TheShippedVirtualMachineHasTheFourEntryPoints) {
  kvodb::sync::set_vm_library(nullptr);
  EXPECT_TRUE(kvodb::sync::vm_bound()) << "ot_set_return_val, ot_get_valptr_arg, rtReturnValGet, rtRoutineExecByName";
  kvodb::sync::release_binding();
}

}  // namespace

// Timers of the timing class: start and stop on instances of the class as
// the catalogue makes it, ticks through the thread's message loop on the
// virtual clock, and a tick that finds its instance gone.
#include "vm/objmgr/obtimer.h"

#include <array>
#include <cstring>

#include "platform/user/driver.h"
#include "platform/user/timer.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::uint16_t kTiming = 0x40B5;

int g_ticks = 0;
std::int32_t tick_event(ob_this*, std::uint32_t) {
  ++g_ticks;
  return 1;
}

class Timers : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    g_ticks = 0;
    kvp::usr::driver::set_virtual_clock(true, 1000);
    ob_set_windows_dispatch_handler(s_, ob_basic_dispatch_handler_create());
    // The timer event as a script would give it: a routine 24 of the class.
    rc_ = runtime_class(kTiming);
    ASSERT_NE(rc_, nullptr);
    saved_ = rc_->functionTable;
    std::memcpy(savedDescriptor_.data(), rc_->classDescriptor, savedDescriptor_.size());
    table_ = {{{0, nullptr}, {21, &timer_Start}, {22, &timer_Stop}, {24, &tick_event}}};
    const OB_CLASS_DESCRIPTOR run{kTiming, 3, 1, 4, 0};
    rc_->functionTable = table_.data();
    std::memcpy(rc_->classDescriptor, &run, savedDescriptor_.size());
  }
  void TearDown() override {
    if (rc_) {
      rc_->functionTable = saved_;
      std::memcpy(rc_->classDescriptor, savedDescriptor_.data(), savedDescriptor_.size());
    }
    if (ob_windows_dispatch_handler* h = ob_set_windows_dispatch_handler(s_, nullptr)) h->destroy(1);
    kvp::usr::driver::reset();
    SystemGroupTest::TearDown();
  }

  OB_OBJECT_LOCAL* timing() {
    OB_OBJECT_LOCAL* instance = nullptr;
    OB_OBJECT_LOCAL::create(s_, system(), kTiming, nullptr, &instance);
    EXPECT_NE(instance, nullptr);
    return instance;
  }
  // The handler with the instance current; its integer result.
  std::int16_t call(std::int32_t (*h)(ob_this*, std::uint32_t), OB_OBJECT* instance, std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, instance);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    EXPECT_EQ(r.type, OT_INTEGER);
    return static_cast<std::int16_t>(r.value);
  }
  OT_DATA_NODE seconds(double v) {
    double* d = ob_dup_double(s_, &v);
    return {ot_word(d), 0x0D00, OT_DOUBLE};
  }
  bool running(OB_OBJECT* instance) {
    OT_DATA_NODE f{};
    instance->getField(OB_TIMING_RUNNING_FIELD, &f);
    return f.value != 0;
  }
  // Lets the clock run one period and the loop take what is due.
  void run_for(std::uint32_t ms) {
    kvp::usr::driver::advance_clock(ms);
    std::int32_t more = 0;
    for (int i = 0; i < 4; ++i) ob_execute_single_message(s_, 0, 1, &more);
  }
  static std::size_t records() {
    OB_TIMER_MGR* m = nullptr;
    ob_get_timer_object_mgr(&m);
    return m ? m->count() : 0;
  }

  OB_RUNTIME_CLASS* rc_ = nullptr;
  void* saved_ = nullptr;
  std::array<std::uint8_t, 18> savedDescriptor_{};
  std::array<OB_NATIVE_ENTRY, 4> table_{};
  std::vector<OT_DATA_NODE> args_;
};

TEST_F(Timers, TheCatalogueBindsStartAndStop) {
  rc_->functionTable = saved_;
  std::memcpy(rc_->classDescriptor, savedDescriptor_.data(), savedDescriptor_.size());
  EXPECT_EQ(kvvm::ob::native_handler(s_, rc_, 21), &timer_Start);
  EXPECT_EQ(kvvm::ob::native_handler(s_, rc_, 22), &timer_Stop);
  rc_ = nullptr;
}

TEST_F(Timers, StartRefusesWhatCannotBeAPeriod) {
  OB_OBJECT_LOCAL* t = timing();
  const std::size_t before = records();
  for (const double bad : {0.0, -1.0, 4294967.296}) {
    EXPECT_EQ(call(timer_Start, t, {seconds(bad)}), -1) << bad;
  }
  EXPECT_EQ(call(timer_Start, t, {OT_DATA_NODE{0, 0x0D01, OT_DOUBLE}}), -1) << "a null interval";
  EXPECT_FALSE(running(t));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(call(timer_Stop, t, {}), -1) << "never started";
  t->destroy(0, 1);
}

TEST_F(Timers, NTicksFireTheEventNTimesUntilStopped) {
  OB_OBJECT_LOCAL* t = timing();
  const std::size_t before = records();
  ASSERT_EQ(call(timer_Start, t, {seconds(0.05)}), 1);
  EXPECT_TRUE(running(t));
  OT_DATA_NODE interval{};
  t->getField(OB_TIMING_INTERVAL_FIELD, &interval);
  EXPECT_DOUBLE_EQ(ot_get_double_value(s_, &interval), 0.05);
  EXPECT_EQ(call(timer_Start, t, {seconds(0.05)}), -1) << "a second start";
  EXPECT_EQ(records(), before + 1) << "and no second timer";

  for (int i = 0; i < 3; ++i) run_for(50);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(call(timer_Stop, t, {}), 1);
  EXPECT_FALSE(running(t));
  EXPECT_EQ(records(), before);
  run_for(50);
  EXPECT_EQ(g_ticks, 3) << "no tick after the stop";
  EXPECT_EQ(call(timer_Stop, t, {}), -1);
  t->destroy(0, 1);
}

TEST_F(Timers, AHalfMillisecondIsAZeroPeriodThatThePlatformRaises) {
  OB_OBJECT_LOCAL* t = timing();
  ASSERT_EQ(call(timer_Start, t, {seconds(0.0005)}), 1);
  run_for(kvp::USER_TIMER_MINIMUM);
  EXPECT_EQ(g_ticks, 1);
  EXPECT_EQ(call(timer_Stop, t, {}), 1);
  t->destroy(0, 1);
}

TEST_F(Timers, ATickAfterTheInstanceWentKillsTheTimerAndFreesItsRecord) {
  OB_OBJECT_LOCAL* t = timing();
  const std::size_t before = records();
  ASSERT_EQ(call(timer_Start, t, {seconds(0.02)}), 1);
  t->destroy(0, 1);  // the record's entry is cleared
  EXPECT_EQ(records(), before + 1);
  run_for(20);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(records(), before) << "the tick dropped the record";
  run_for(20);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(obTimerProc(nullptr, kvp::WM_TIMER, 0x7FFF, 0), OB_E_FAIL) << "a timer id without record";
}

// A timing instance whose fields read but cannot be stored.
class Unstorable final : public OB_OBJECT_BASE {
 public:
  std::int32_t getFieldCount(std::uint32_t* out) override {
    *out = 3;
    return 0;
  }
  std::int32_t getField(std::uint32_t, OT_DATA_NODE* out) override {
    *out = {0, 0x0500, OT_BOOLEAN};
    return 0;
  }
  std::int32_t setField(std::uint32_t, const OT_DATA_NODE*) override { return OB_E_FAIL; }
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t, OT_DATA_NODE*, OT_DATA_NODE*) override {
    ++g_ticks;
    return 0;
  }
};

TEST_F(Timers, AStartThatCannotStoreItsFieldsLeavesNoTimer) {
  const std::size_t before = records();
  auto* t = new Unstorable;
  EXPECT_EQ(call(timer_Start, t, {seconds(0.02)}), -1);
  EXPECT_EQ(records(), before) << "timer and record went again";
  EXPECT_EQ(t->entryCount(), 0);
  run_for(20);
  EXPECT_EQ(g_ticks, 0);
  delete t;
}

}  // namespace

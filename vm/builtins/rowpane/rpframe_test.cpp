// The frame: engine handles and windows of the three receiver classes,
// column arguments, the restriction word, the routines called from outside
// a script call.
#include <gtest/gtest.h>

#include <cstring>

#include "base/render/ctldata.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnseams.h"

namespace {

using namespace rptest;
using fntest::narrow;
using kvvm::rp::Engine;

Engine handle(std::uintptr_t v) { return reinterpret_cast<Engine>(v); }

class Frame : public RpTest {};

TEST_F(Frame, EachClassFindsItsEngineHandleAndWindow) {
  Receiver& ds = datastore(handle(0x1111));
  Receiver& rp = rowpane(handle(0x2222));
  EXPECT_EQ(fnrpGetEngine(s_, &ds), handle(0x1111));
  EXPECT_EQ(FN_RPGetHandle(s_, &ds), nullptr) << "a window-less data store";
  EXPECT_EQ(fnrpGetEngine(s_, &rp), handle(0x2222)) << "read from the window's first pointer-sized slot";
  EXPECT_NE(FN_RPGetHandle(s_, &rp), nullptr);
  Receiver other(0x4085);
  EXPECT_EQ(fnrpGetEngine(s_, &other), nullptr);
  EXPECT_EQ(FN_RPGetHandle(s_, &other), nullptr);
  EXPECT_EQ(fnrpGetEngine(s_, nullptr), nullptr);
}

TEST_F(Frame, AnEngineAddressAbove32BitsSurvivesTheWindowSlot) {
  const auto high = handle(std::uintptr_t{0x7F12345678});
  Receiver& rp = rowpane(high);
  EXPECT_EQ(fnrpGetEngine(s_, &rp), high);
}

TEST_F(Frame, AChildHasItsHandleOnlyWhileTheEngineConfirmsIt) {
  const auto window = reinterpret_cast<kvp::HWND>(std::uintptr_t{0x77});
  Receiver& c = child(handle(0x3333), window);
  EXPECT_EQ(FN_RPGetHandle(s_, &c), window) << "field 0";
  EXPECT_EQ(fnrpGetEngine(s_, &c), handle(0x3333));
  ASSERT_NE(engine_.last("IsValid"), nullptr);
  EXPECT_EQ(engine_.last("IsValid")->args[1], std::to_string(0x77));

  engine_.validEngine = handle(0x9999);  // the parent's definition was replaced
  EXPECT_EQ(fnrpGetEngine(s_, &c), nullptr);
  engine_.calls.clear();
  EXPECT_EQ(call_on(c, &fnrpResetUpdate), 1);
  EXPECT_EQ(int_value(), -1) << "a stale child gives the failure value";
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(engine_.count("ResetUpdate"), 0u);
}

TEST_F(Frame, AReceiverWithoutEngineGivesTheFailureValueWithoutError) {
  Receiver& ds = datastore(nullptr);
  EXPECT_EQ(call_on(ds, &fnRetrieve), 1);
  EXPECT_EQ(long_value(), -1);
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(engine_.calls.empty());
}

// fnrpGetColumnArg read as a handler's only argument.
std::int16_t g_column;
std::int32_t g_columnNull;
kvvm::rp::Engine g_engine;
std::int32_t column_probe(ob_this* s, std::uint32_t) {
  g_column = fnrpGetColumnArg(s, g_engine, &g_columnNull, 1);
  kvvm::rp::set_int(s, g_column, g_columnNull != 0);
  return 1;
}

TEST_F(Frame, ColumnArguments) {
  engine_.columns[u"emp_id"] = 2;
  g_engine = handle(0x1000);
  struct Case {
    const char* what;
    OT_DATA_NODE arg;
    std::int16_t column;
    bool isNull;
    bool error;
  };
  const Case cases[] = {
      {"a known name", str(u"emp_id"), 2, false, false},
      {"an unknown name", str(u"nosuch"), -1, true, true},
      {"an empty name", str(u""), -1, true, true},
      {"number 3", lng(3), 3, false, false},
      {"0 as it stands", i16(0), 0, false, false},
      {"-3 as it stands", lng(-3), -3, false, false},
      {"a double", dbl(4.0), 4, false, false},
      {"null", null(OT_LONG), 0, true, false},
  };
  for (const Case& c : cases) {
    rt_.errors.clear();
    call(&column_probe, {c.arg});
    EXPECT_EQ(g_column, c.column) << c.what;
    EXPECT_EQ(g_columnNull != 0, c.isNull) << c.what;
    EXPECT_EQ(!errors().empty() && errors()[0] == 20506, c.error) << c.what;
  }
  g_engine = nullptr;
  call(&column_probe, {lng(3)});
  EXPECT_EQ(g_columnNull, 1) << "no engine handle";
}

TEST_F(Frame, DatabaseBuiltinsRefuseUnderBit4AndRunUnderBit40Alone) {
  Receiver& ds = datastore();
  engine_.answers["Retrieve"] = 5;
  s_->secureModeFlags = 0x04;
  EXPECT_EQ(call_on(ds, &fnRetrieve), 0);
  EXPECT_EQ(engine_.count("Retrieve"), 0u);
  EXPECT_TRUE(is_null() && type() == OT_ANY) << "no result is set";

  s_->secureModeFlags = 0x40;
  EXPECT_EQ(call_on(ds, &fnRetrieve), 1);
  EXPECT_EQ(long_value(), 5);
  EXPECT_TRUE(errors().empty());
  s_->secureModeFlags = 0;
}

// The refusal as a script sees it: the exception that the run-time error
// leaves pending, its text naming the built-in.
TEST_F(Frame, TheRefusalTextNamesRetrieve) {
  rttest::FakeCalls objects;
  std::uint16_t word = 0x4101;
  for (const char16_t* name : {u"RPRuntimeError", u"RuntimeError"}) {
    objects.classes[name] = word;
    objects.classNames[word] = name;
    objects.runtimeErrors.insert(word++);
  }
  rttest::calls() = &objects;
  const kvvm::rt::CallSeams* before = kvvm::rt::install_call_seams(&rttest::fake_call_seams());
  Receiver& ds = datastore();
  s_->secureModeFlags = 0x04;
  EXPECT_EQ(call_on(ds, &fnRetrieve, {str(u"x")}), 0);
  auto* e = static_cast<rttest::FakeObj*>(kvvm::rt::run_context(s_).pendingException);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(objects.classNames[e->cw], u"RPRuntimeError");
  const OT_DATA_NODE& t = e->fields[RT_EXC_TEXT];
  ASSERT_NE(t.value, 0u);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&t)).rfind(u"Function Retrieve cannot be called from a secured "
                                                              u"runtime session", 0),
            0u)
      << narrow(ot_ptr<const char16_t>(&t));
  EXPECT_EQ(engine_.count("Retrieve"), 0u);
  EXPECT_TRUE(is_null() && type() == OT_ANY) << "no result is set";
  s_->secureModeFlags = 0;
  for (auto& f : e->fields) ot_free_out_node(s_, &f.second);
  kvvm::rt::run_context(s_).pendingException = nullptr;
  kvvm::rt::install_call_seams(before);
  rttest::calls() = nullptr;
}

// The graph engine's questions, answered from the control records that the
// window layer finds through the object's window.
TEST_F(Frame, TheGraphEnginesQuestions) {
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"KvRpGraphTest";
  kvp::usr::register_class(wc);
  FN_GRAPH_CREATE scatter{}, line{};
  scatter.graphType = 13;
  line.graphType = 6;
  FN_GRAPH_RUN run{};
  run.field[FN_GRAPHRUN_GRAPH] = 0x6A;
  struct Case {
    const char* what;
    std::uint16_t classId;
    FN_GRAPH_CREATE* created;
    std::int32_t rowpane, scatter;
  } cases[] = {{"a data store", 0x408B, nullptr, 1, 0},
               {"a Rowpane control", 0x408A, nullptr, 1, 0},
               {"a scatter graph", 0x40A4, &scatter, 0, 1},
               {"a line graph", 0x40A4, &line, 0, 0}};
  for (const Case& c : cases) {
    Receiver o(c.classId);
    CTLDATA r{};
    r.classId = c.classId;
    r.object = &o;
    r.hwnd = kvp::usr::create_window(0, u"KvRpGraphTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    r.createData = c.created;
    r.runData = c.created ? &run : nullptr;
    kvp::usr::set_prop(r.hwnd, kCtlDataProperty, &r);
    o.longint(0, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(r.hwnd)));
    ASSERT_EQ(FN_GetCtlDataFromObject(s_, &o), &r) << c.what;
    EXPECT_EQ(GR_GetHandle(s_, &o), r.hwnd) << c.what;
    EXPECT_EQ(GR_IsRowpane(s_, &o), c.rowpane) << c.what;
    EXPECT_EQ(GR_IsGraphTypeScatter(s_, &o), c.scatter) << c.what;
    EXPECT_EQ(GR_GetPGraph(s_, &o), c.created ? reinterpret_cast<void*>(0x6A) : nullptr) << c.what;
    kvp::usr::remove_prop(r.hwnd, kCtlDataProperty);
    kvp::usr::destroy_window(r.hwnd);
  }
  Receiver none(0x40A4);
  EXPECT_EQ(GR_GetHandle(s_, &none), nullptr);
  EXPECT_EQ(GR_IsRowpane(s_, &none), 0);
  EXPECT_EQ(GR_GetPGraph(s_, &none), nullptr) << "no control record";
  EXPECT_EQ(GR_IsGraphTypeScatter(s_, &none), 0);
}

TEST_F(Frame, TheRefusalNamesTheBuiltin) {
  s_->secureModeFlags = 0xFFFFFF9F;
  EXPECT_TRUE(kvvm::rp::refused(s_, u"Retrieve"));
  EXPECT_TRUE(kvvm::rp::refused(s_, u"SaveAs"));
  EXPECT_FALSE(kvvm::rp::refused(s_, u"PrintCancel")) << "bit 0x40 is clear in secure mode";
  EXPECT_FALSE(kvvm::rp::refused(s_, u"GetItemString")) << "not a restricted built-in";
  s_->secureModeFlags = 0;
}

TEST_F(Frame, TheDisconnectBroadcastReachesOnlyWindowlessDataStores) {
  Receiver& a = datastore(handle(0xA));
  datastore(handle(0xB));  // a second store, not delivered to
  CTLDATA ra{};
  ra.classId = 0x408B;
  ra.object = &a;
  fnrpDataStoreMessage(s_, &ra, 0x408B, 1350, 0, 0x5150);
  ASSERT_EQ(engine_.count("ResetTransObjectEx"), 1u);
  const EngineCall& c = *engine_.last("ResetTransObjectEx");
  EXPECT_EQ(c.args[0], std::to_string(0xA)) << "only the store the message was delivered to";
  EXPECT_EQ(c.args[1], std::to_string(0x408B));
  EXPECT_EQ(c.args[2], "1350");
  EXPECT_EQ(c.args[4], std::to_string(0x5150));

  CTLDATA gone{};
  gone.classId = 0x408B;
  Receiver& dead = datastore(nullptr);
  gone.object = &dead;
  fnrpDataStoreMessage(s_, &gone, 0x408B, 1350, 0, 0x5150);
  EXPECT_EQ(engine_.count("ResetTransObjectEx"), 1u) << "no engine instance: nothing is called";
}

TEST_F(Frame, TheWindowLayersBroadcastReachesTheStoreThroughTheRealRoutine) {
  Receiver& ds = datastore(handle(0xC));
  CTLDATA r{};
  r.classId = 0x408B;
  r.object = &ds;
  kvvm::fn::default_seams().datastore_message(s_, &r, 1350, 0, 0x77);
  ASSERT_EQ(engine_.count("ResetTransObjectEx"), 1u);
  EXPECT_EQ(engine_.last("ResetTransObjectEx")->args[1], std::to_string(0x408B)) << "the record's class";
}

TEST_F(Frame, WithoutTheEngineLoadedAHandleGivesTheFailureValue) {
  Receiver& ds = datastore();
  kvvm::rp::rp_set_engine_interfaces({});
  EXPECT_EQ(call_on(ds, &fnRetrieve), 1);
  EXPECT_EQ(long_value(), -1) << "never success for work not done";
  EXPECT_EQ(call_on(ds, &fnUpdate), 1);
  EXPECT_EQ(int_value(), -1);
  kvvm::rp::rp_set_engine_interfaces({&engine_, &engine_});
}

TEST_F(Frame, ResetByWindow) {
  Receiver& rp = rowpane();
  EXPECT_EQ(fnrpResetByWindow(s_, &rp), 1);
  engine_.answers["ResetByWindow"] = 0;
  EXPECT_EQ(fnrpResetByWindow(s_, &rp), -1);
  Receiver& ds = datastore();
  EXPECT_EQ(fnrpResetByWindow(s_, &ds), -1) << "no window";
}

}  // namespace

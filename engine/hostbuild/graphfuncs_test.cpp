// The graph-function interface over a recording graph engine: the records
// each operation builds, the results it maps and the repaints it asks for.
#include "engine/hostbuild/graphfuncs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graph/bgrgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "base/contracts/values.h"

namespace {

using kvengine::bgr::Operations;

// A small graph engine that keeps series by name, answers from a script of
// results and logs what it was given.
struct Engine {
  // The state is static because the table below holds plain function pointers: its lambdas capture
  // nothing and can reach only statics. It therefore outlives a single test, and SetUp has to
  // reset it.
  static inline std::vector<std::string> log;
  // ReCreateGraph raises this and DestroyGraph lowers it. TearDown expects zero, so a leaked graph
  // or a double destroy fails the test that caused it.
  static inline int graphs = 0;           // graphs alive
  static inline kvp::HWND window = nullptr;
  static inline std::int32_t type = 1;
  static inline std::int32_t new3d = 0;
  static inline std::int32_t result = 0;  // what the data and style calls answer
  // A series' number is its index plus one: with SetUp's list, "sales" is 1 and "costs" is 2. That
  // leaves 0 free to mean an unknown name.
  static inline std::vector<std::u16string> series;

  // Renders one record as its type number, a colon and its value, so a test can compare a whole
  // call as one string. Characters are narrowed one by one, so test strings must stay within
  // ASCII.
  static std::string record(const OT_DATA_NODE& n) {
    std::string s = std::to_string(n.type) + ":";
    // A record with another style puts this text into the log line, so the exact comparisons in
    // the tests fail without a separate check of the style.
    if (n.style != 0x0D00) s += "bad style ";
    switch (n.type) {
      case OT_STRING:
        for (const char16_t* t = reinterpret_cast<const char16_t*>(n.value); *t; ++t) s += static_cast<char>(*t);
        break;
      case OT_DOUBLE: {
        const double d = *reinterpret_cast<const double*>(n.value);
        // Keeps four characters of the six-decimal text: 2.5 becomes "2.500000" and then "2.50".
        // Values of 10 or more lose a decimal, so 12.5 would read "12.5".
        s += std::to_string(d).substr(0, 4);
        break;
      }
      default: {
        // A recording engine that marks what it was given: the test sees
        // which record reached it, with which kind.
        auto* t = reinterpret_cast<SHTime*>(n.value);
        // The mark is written through the record's pointer. DateTimeKindsReachTheEngine then looks
        // for it in the caller's own SHTime, so a change that leaves that object unwritten breaks
        // the test.
        if (n.type == OT_DATE) t->hour = SHTIME_NO_TIME;
        if (n.type == OT_TIME) t->year = SHTIME_NO_DATE;
        s += "dt";
      }
    }
    return s;
  }

  // Starts from the missing engine's table and replaces the operations these tests need. An
  // operation not set here keeps the missing engine's behaviour, so a test of a further operation
  // has to add its entry first.
  static Operations table() {
    Operations o = kvengine::bgr::missing_engine();
    // The graph is 16 bytes taken from the caller's storage context. No operation here looks
    // inside it, so in these tests the pointer serves as an identity and its fields must not be
    // read.
    o.ReCreateGraph = [](std::intptr_t, kvstg_context* c, void*) -> BGRGraph* {
      log.push_back("create");
      ++graphs;
      return static_cast<BGRGraph*>(kvstg_alc(c, 16, nullptr));
    };
    // Frees nothing itself, since the memory was allocated from the context that was handed to
    // ReCreateGraph. It only records the call and lowers the count.
    o.DestroyGraph = [](BGRGraph*) -> std::int32_t {
      log.push_back("destroy");
      --graphs;
      return 0;
    };
    o.SetHWND = [](BGRGraph*, kvp::HWND w) -> std::int32_t {
      window = w;
      return 0;
    };
    // Hands back what SetHWND stored, which stays null until a test calls bind_window.
    o.GetHWND = [](BGRGraph*, kvp::HWND* w) -> std::int32_t {
      *w = window;
      return 0;
    };
    o.Release3DChart = [](BGRGraph*) { log.push_back("release3d"); };
    o.GetGraphType = [](BGRGraph*) { return type; };
    o.GetNew3DRendering = [](BGRGraph*) { return new3d; };
    // Logs before storing and does not compare with the old value, so a call that changes nothing
    // still leaves an entry such as "set3d 0".
    o.SetNew3DRendering = [](BGRGraph*, std::int32_t v) -> std::int32_t {
      log.push_back("set3d " + std::to_string(v));
      new3d = v;
      return 0;
    };
    // Records are logged in the order they arrive, which is what lets the tests tell
    // category-first from value-first. The answer is the scripted result, so a test can make the
    // engine refuse.
    o.InsertItemObData = [](BGRGraph*, std::int32_t s, std::int32_t pos, OT_DATA_NODE* r, std::int32_t n) {
      std::string line = "insert " + std::to_string(s) + " " + std::to_string(pos);
      for (std::int32_t i = 0; i < n; ++i) line += " " + record(r[i]);
      log.push_back(line);
      return result;
    };
    o.SetItemObData = [](BGRGraph*, std::int32_t s, std::int32_t item, OT_DATA_NODE* r, std::int32_t n) {
      std::string line = "modify " + std::to_string(s) + " " + std::to_string(item);
      for (std::int32_t i = 0; i < n; ++i) line += " " + record(r[i]);
      log.push_back(line);
      return result;
    };
    o.InsertCategoryObData = [](BGRGraph*, std::int32_t pos, OT_DATA_NODE* r) {
      log.push_back("category " + std::to_string(pos) + " " + record(*r));
      return 1;
    };
    // Answers the 1-based number, or 0 when the name is not in the list.
    o.GetSeriesByName = [](BGRGraph*, const char16_t* name) -> std::int32_t {
      for (std::size_t i = 0; i < series.size(); ++i)
        if (series[i] == name) return static_cast<std::int32_t>(i + 1);
      return 0;
    };
    // Logs first and judges afterwards, so a number below 1 is both visible in the log and
    // answered with -1.
    o.DestroySeries = [](BGRGraph*, std::int32_t s) -> std::int32_t {
      log.push_back("destroy series " + std::to_string(s));
      return s < 1 ? -1 : 0;
    };
    // Answers 7 whatever the series number. When DataCount reports -1 for an unknown name, that -1
    // must come from the interface and not from here.
    o.GetItemCount = [](BGRGraph*, std::int32_t) -> std::int32_t { return 7; };
    o.GetSeriesOverlay = [](BGRGraph*, std::int32_t, std::int32_t* out) -> std::int32_t {
      *out = 1;
      return 0;
    };
    o.GetSeriesColor = [](BGRGraph*, std::int32_t, std::uint32_t* out) -> std::int32_t {
      *out = 0x123456;
      return 0;
    };
    o.GetSeriesTransparency = [](BGRGraph*, std::int32_t, std::int32_t* out) -> std::int32_t {
      *out = 50;
      return 0;
    };
    o.SetSeriesTransparency = [](BGRGraph*, std::int32_t, std::int32_t) -> std::int32_t { return result; };
    o.SetSeriesOverlay = [](BGRGraph*, std::int32_t, std::int32_t) -> std::int32_t { return 0; };
    // Gives each argument its own decimal digit: series 2, item 3, kind 1 makes 200 + 30 + 1 =
    // 231. Swapped arguments would show up as a different number.
    o.GetItemNumber = [](BGRGraph*, std::int32_t s, std::int32_t i, std::int32_t k) {
      return s * 100.0 + i * 10.0 + k;
    };
    // Narrows the flags to a signed 16-bit value before logging, so a set top bit shows as a
    // negative number: 0x8003 is logged as -32765.
    o.SaveAs = [](BGRGraph*, const char16_t*, std::int32_t type, std::int32_t flags, std::int32_t) -> std::int32_t {
      log.push_back("saveas " + std::to_string(type) + " " + std::to_string(static_cast<std::int16_t>(flags)));
      return 0;
    };
    o.Reset = [](BGRGraph*, std::int32_t) { return result; };
    return o;
  }
};

class GraphFunctions : public kvp::testing::WindowTest {
 protected:
  // The engine's state is reset before Create, because Create already writes to it. Each test
  // therefore starts with one live graph and a log that holds a single "create".
  void SetUp() override {
    WindowTest::SetUp();
    Engine::log.clear();
    Engine::graphs = 0;
    Engine::window = nullptr;
    Engine::type = 1;
    Engine::new3d = 0;
    Engine::result = 0;
    Engine::series = {u"sales", u"costs"};
    table_ = Engine::table();
    previous_ = kvengine::bgr::install(&table_);
    ASSERT_EQ(CreateGraphFunctions(&g_), 1);
    ASSERT_NE(g_->vtbl->Create(g_, nullptr), nullptr);
  }
  // The graph goes while the recording table is still installed, so its destruction is counted by
  // the engine that made it. Only after the count is checked does the earlier table come back. The
  // null check covers a SetUp that stopped before the object existed.
  void TearDown() override {
    if (g_) g_->vtbl->Destroy(g_);
    EXPECT_EQ(Engine::graphs, 0) << "every graph made is destroyed";
    kvengine::bgr::install(previous_);
    WindowTest::TearDown();
  }
  // A window of a class that reserves the graph's pointer, bound to the graph;
  // counts its paints.
  kvp::HWND bind_window() {
    // The extra window bytes are the size of a pointer because SetHWND stores the graph's address
    // there, at offset 0.
    EXPECT_NE(kvp::testing::register_test_class(u"Host Graph", kvp::testing::handler_proc, 0, sizeof(void*)), 0);
    kvp::HWND w = kvp::usr::create_window(0, u"Host Graph", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 100, 80,
                                          nullptr, nullptr, nullptr, nullptr);
    // Handles WM_PAINT alone and leaves other messages to the default path. The begin and end pair
    // validates the update region; without it the window would stay dirty and keep asking for
    // paints. The handler captures the fixture, whose counter it raises.
    kvp::testing::set_window_handler(w, [this](kvp::HWND self, std::uint32_t m, kvp::WPARAM, kvp::LPARAM)
                                            -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_PAINT) return std::nullopt;
      kvp::usr::PaintStruct ps{};
      kvp::usr::begin_paint(self, &ps);
      kvp::usr::end_paint(self, &ps);
      ++paints_;
      return 0;
    });
    // Lets the paint caused by showing the new window run before the counter is cleared. The tests
    // then count only paints that follow the binding.
    kvp::testing::pump();
    paints_ = 0;
    EXPECT_EQ(g_->vtbl->SetHWND(g_, w), 0);
    return w;
  }
  // Asks whether a paint is pending without carrying it out: the update region stays as it was,
  // and the false argument asks for no background erase.
  static bool dirty(kvp::HWND w) {
    kvp::usr::Rect r{};
    return kvp::usr::get_update_rect(w, &r, false);
  }
  std::string last() const { return Engine::log.empty() ? std::string() : Engine::log.back(); }
  // Counts entries equal to the whole text, not those that merely contain it, so "set3d 1" does
  // not match "set3d 10".
  int count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : Engine::log) n += e == entry;
    return n;
  }

  // Installed by address, so it must stay in place until TearDown puts the previous table back.
  Operations table_{};
  const Operations* previous_ = nullptr;
  IKV_GraphFunctions* g_ = nullptr;
  int paints_ = 0;
};

TEST_F(GraphFunctions, CreateReplacesTheGraphAndDestroyEndsIt) {
  BGRGraph* first = g_->graph;
  kvstg_context* firstContext = g_->context;
  ASSERT_NE(g_->vtbl->Create(g_, nullptr), nullptr);
  EXPECT_EQ(Engine::graphs, 1) << "one graph";
  EXPECT_NE(g_->context, nullptr);
  // The first "create" comes from SetUp. The second Create call ends the old graph before it makes
  // the new one, so two graphs never exist together.
  EXPECT_EQ(Engine::log, (std::vector<std::string>{"create", "destroy", "create"}));
  (void)first;
  (void)firstContext;
  EXPECT_EQ(g_->vtbl->IsCreated(g_), 1);

  // An object that never had a graph frees only itself.
  IKV_GraphFunctions* bare = nullptr;
  ASSERT_EQ(CreateGraphFunctions(&bare), 1);
  EXPECT_EQ(bare->vtbl->IsCreated(bare), 0);
  // Clears the fixture's own entries, so the empty log checked below speaks for the bare object
  // alone.
  Engine::log.clear();
  EXPECT_EQ(bare->vtbl->Destroy(bare), 1);
  EXPECT_TRUE(Engine::log.empty());
}

TEST_F(GraphFunctions, DataPointsSendTheirRecordsAndScatterGraphsSwapThem) {
  std::int32_t r = 0;
  ASSERT_EQ(g_->vtbl->AddDataDoubleDouble(g_, 1, 1.5, 2.5, &r), 1);
  EXPECT_EQ(last(), "insert 1 0 4:2.50 4:1.50") << "category first";
  // The same call with the same arguments is repeated under type 13, so the graph type is the one
  // thing that can change the record order. For type 1 the second value, 2.5, is sent first as the
  // category; for type 13, 1.5 leads.
  Engine::type = 13;
  g_->vtbl->AddDataDoubleDouble(g_, 1, 1.5, 2.5, &r);
  EXPECT_EQ(last(), "insert 1 0 4:1.50 4:2.50") << "scatter: the first value argument is x";
  // Back to a type that sends the category first, as the remaining expectations require.
  Engine::type = 1;
  g_->vtbl->AddDataStringString(g_, 2, u"v", u"c", &r);
  EXPECT_EQ(last(), "insert 2 0 6:c 6:v");
  g_->vtbl->AddDataDouble(g_, 2, 3.0, &r);
  EXPECT_EQ(last(), "insert 2 0 4:3.00") << "the value alone";
  // Insert and Modify name a position or item and return the engine's result directly. The Add
  // calls send position 0, return 1 when the engine is reached and put the result in the
  // out-value.
  EXPECT_EQ(g_->vtbl->InsertDataStringDouble(g_, 1, 4, u"v", 9.0), 0);
  EXPECT_EQ(last(), "insert 1 4 4:9.00 6:v");
  EXPECT_EQ(g_->vtbl->ModifyDataDouble(g_, 1, 3, 8.0), 0);
  EXPECT_EQ(last(), "modify 1 3 4:8.00");
  Engine::result = -2;
  g_->vtbl->AddDataString(g_, 1, u"x", &r);
  EXPECT_EQ(r, -2) << "the engine's result in the out-value";
  EXPECT_EQ(g_->vtbl->InsertDataString(g_, 1, 1, u"x"), -2) << "... or as the answer";
}

TEST_F(GraphFunctions, DateTimeKindsReachTheEngine) {
  // Kinds 12 and 13 reach the engine as record types of the same number, while kind 7 arrives as
  // type 14. Type 12 loses its hour, type 13 its year, and type 14 keeps both 10 and 124.
  struct Case {
    std::int32_t kind;
    std::string type;
    std::uint8_t hour;
    std::int16_t year;
  } cases[] = {{12, "12:dt", SHTIME_NO_TIME, 124}, {13, "13:dt", 10, SHTIME_NO_DATE}, {7, "14:dt", 10, 124}};
  for (const Case& c : cases) {
    // Built anew for each case because the engine writes its marks into it; a shared object would
    // carry the missing hour of the first case into the second.
    SHTime t{0, 124, 2, 5, 10, 30, 0};
    std::int32_t r = 0;
    g_->vtbl->AddCategoryDateTime(g_, &t, c.kind, &r);
    EXPECT_EQ(last(), "category 0 " + c.type) << c.kind;
    EXPECT_EQ(t.hour, c.hour) << c.kind;
    EXPECT_EQ(t.year, c.year) << c.kind;
  }
}

TEST_F(GraphFunctions, RepaintsFollowTheOperation) {
  kvp::HWND w = bind_window();
  EXPECT_EQ(static_cast<std::uintptr_t>(kvp::usr::get_window_long_ptr(w, 0)),
            reinterpret_cast<std::uintptr_t>(g_->graph))
      << "the whole graph pointer in the window's first extra value";
  // The two flags are separate because the effects are: SetColor repaints but keeps the 3D chart,
  // while SetDepth repaints and releases it. The order of the last two cases matters, since the
  // setting must still be 0 for the unchanged one.
  struct Case {
    const char* what;
    std::function<void()> call;
    bool repaint;
    bool drops3d;
  } cases[] = {
      {"ModifyDataDoubleString", [&] { g_->vtbl->ModifyDataDoubleString(g_, 1, 1, 1.0, u"c"); }, false, false},
      {"ModifyDataDoubleDouble", [&] { g_->vtbl->ModifyDataDoubleDouble(g_, 1, 1, 1.0, 2.0); }, false, false},
      {"ModifyDataStringDateTime",
       [&] {
         SHTime t{};
         g_->vtbl->ModifyDataStringDateTime(g_, 1, 1, u"v", &t, 14);
       },
       true, false},
      {"ModifyDataString", [&] { g_->vtbl->ModifyDataString(g_, 1, 1, u"v"); }, true, true},
      {"SetColor", [&] { EXPECT_NE(g_->vtbl->SetColor(g_, 0xFF), 0); }, true, false},
      {"SetDepth", [&] { EXPECT_NE(g_->vtbl->SetDepth(g_, 20), 0); }, true, true},
      {"SetNew3DRendering unchanged", [&] { g_->vtbl->SetNew3DRendering(g_, 0); }, false, false},
      {"SetNew3DRendering changed", [&] { g_->vtbl->SetNew3DRendering(g_, 1); }, true, false},
  };
  for (const Case& c : cases) {
    // Runs any paint left over from the case before and then empties the log, so the dirty state
    // and the release count belong to this call alone.
    kvp::testing::pump();
    Engine::log.clear();
    c.call();
    EXPECT_EQ(dirty(w), c.repaint) << c.what;
    EXPECT_EQ(count("release3d"), c.drops3d ? 1 : 0) << c.what;
  }
  // The log was last cleared before the final case, so it holds that case's entries only.
  EXPECT_EQ(count("set3d 1"), 1) << "the setter runs whether or not it repaints";
}

TEST_F(GraphFunctions, AResetPaintsAtOnceOnlyWhenTheEngineTookIt) {
  kvp::HWND w = bind_window();
  std::int32_t r = 99;
  Engine::result = -1;
  g_->vtbl->Reset(g_, 0, &r);
  EXPECT_EQ(r, -1);
  // No messages were pumped since the binding, so a paint counted here could only have been made
  // inside Reset.
  EXPECT_EQ(paints_, 0) << "a refused reset paints nothing at once";
  EXPECT_TRUE(dirty(w)) << "... but schedules the full repaint";
  EXPECT_EQ(count("release3d"), 1);
  // Carries out the scheduled repaint, so the second half starts with a clean window and a zero
  // counter.
  kvp::testing::pump();
  paints_ = 0;
  Engine::result = 0;
  g_->vtbl->Reset(g_, 1, &r);
  EXPECT_EQ(r, 0);
  // Again nothing was pumped, which shows that the paint ran before Reset returned.
  EXPECT_EQ(paints_, 1) << "painted at once";
  EXPECT_TRUE(dirty(w)) << "and the full repaint still to come";
}

TEST_F(GraphFunctions, UnknownSeriesNames) {
  // The out-values start at 5, which is no expected answer, so a value that was never written can
  // be told from a reported -1.
  std::int32_t out = 5, status = 5, result = 5;
  g_->vtbl->DataCount(g_, u"none", &out);
  EXPECT_EQ(out, -1);
  g_->vtbl->DataCount(g_, u"costs", &out);
  EXPECT_EQ(out, 7);
  g_->vtbl->GetSeriesStyleOverlay(g_, u"none", &out, &result);
  EXPECT_EQ(result, -1);
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has a type of its own and the braced list has no common element type.
  for (auto set : {+[](IKV_GraphFunctions* g, std::int32_t* r) { g->vtbl->SetSeriesStyleColor(g, u"none", 0, 1, r); },
                   +[](IKV_GraphFunctions* g, std::int32_t* r) { g->vtbl->SetSeriesStyleOverlay(g, u"none", 1, r); },
                   +[](IKV_GraphFunctions* g, std::int32_t* r) { g->vtbl->SetSeriesStyleFill(g, u"none", 1, r); }}) {
    result = 5;
    set(g_, &result);
    EXPECT_EQ(result, -1);
  }
  for (auto get : {+[](IKV_GraphFunctions* g, std::int32_t* o, std::int32_t* s) {
                     g->vtbl->GetSeriesTransparency(g, u"none", o, s);
                   },
                   +[](IKV_GraphFunctions* g, std::int32_t* o, std::int32_t* s) {
                     g->vtbl->GetSeriesLabelling(g, u"none", o, s);
                   },
                   +[](IKV_GraphFunctions* g, std::int32_t*, std::int32_t* s) {
                     g->vtbl->SetSeriesTransparency(g, u"none", 3, s);
                   },
                   +[](IKV_GraphFunctions* g, std::int32_t*, std::int32_t* s) {
                     g->vtbl->SetSeriesLabelling(g, u"none", 1, s);
                   }}) {
    status = 5;
    get(g_, &out, &status);
    EXPECT_EQ(status, -1);
  }
  std::uint32_t colour = 7;
  status = 5;
  // This getter differs from the calls above: for an unknown name it still returns 1 and reports
  // nothing through its out-values, so a caller has to preset them to notice.
  EXPECT_EQ(g_->vtbl->GetSeriesStyleColor(g_, u"none", 0, &colour, &status), 1);
  EXPECT_EQ(colour, 7u);
  EXPECT_EQ(status, 5) << "both out-values untouched";
  EXPECT_EQ(g_->vtbl->GetSeriesStyleColor(g_, u"sales", 0, &colour, &status), 1);
  EXPECT_EQ(colour, 0x123456u);
  EXPECT_EQ(status, 1);
  // Deletion does not stop at an unknown name either. The 0 from the lookup is passed on, and the
  // -1 is the engine's own refusal.
  g_->vtbl->DeleteSeries(g_, u"none", &result);
  EXPECT_EQ(last(), "destroy series 0") << "the number below 1 goes to the engine";
  EXPECT_EQ(result, -1);
}

TEST_F(GraphFunctions, PassThroughsAndMappedArguments) {
  double a = 0, b = 0;
  g_->vtbl->GetDataByKind(g_, 2, 3, 1, &a);
  g_->vtbl->GetDataByKind2(g_, 2, 3, 1, &b);
  EXPECT_EQ(a, 231.0);
  EXPECT_EQ(a, b);
  // The call passes no kind, yet 111 is 100 + 10 + 1, so it is the kind 1 value that is asked for.
  g_->vtbl->GetDataValue2(g_, 1, 1, &b);
  EXPECT_EQ(b, 111.0);
  std::int32_t r = 5;
  // The fourth argument asks for headers. It sets the top bit of the 16-bit word over the format:
  // 3 becomes 0x8003, while without headers it stays 3.
  g_->vtbl->SaveAs(g_, u"f.csv", 3, 1, 0, &r);
  EXPECT_EQ(last(), "saveas 3 -32765") << "with headers: a negative 16-bit flag word";
  g_->vtbl->SaveAs(g_, u"f.csv", 3, 0, 0, &r);
  EXPECT_EQ(last(), "saveas 3 3");
  std::int32_t s = 5, i = 5, part = 5;
  // This test never calls bind_window, so the engine's GetHWND hands back null.
  EXPECT_EQ(g_->vtbl->ObjectAtPointer(g_, &s, &i, &part), -1) << "no window";
  char16_t* copy = g_->vtbl->CopyString(g_, u"title");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"title");
  g_->vtbl->FreeString(g_, copy);
}

TEST_F(GraphFunctions, WithoutAGraphEveryOperationFails) {
  IKV_GraphFunctions* bare = nullptr;
  ASSERT_EQ(CreateGraphFunctions(&bare), 1);
  // Nonzero starting values make it visible that a failing call still overwrites its out-value: -1
  // for a status, 0.0 for a number and null for a string.
  std::int32_t r = 5;
  double d = 5;
  const char16_t* t = u"x";
  EXPECT_EQ(bare->vtbl->AddDataDouble(bare, 1, 1.0, &r), -1);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(bare->vtbl->SetColor(bare, 1), -1);
  EXPECT_EQ(bare->vtbl->GetGraphType(bare), -1);
  EXPECT_EQ(bare->vtbl->GetTitle(bare), nullptr);
  EXPECT_EQ(bare->vtbl->GetDataValue(bare, 1, 1, &d), -1);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(bare->vtbl->SeriesName(bare, 1, &t), -1);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(bare->vtbl->ObjectAtPointer(bare, &r, &r, &r), -1);
  // The single entry is the "create" from SetUp.
  EXPECT_TRUE(Engine::log.size() == 1) << "only the fixture's own graph reached the engine";
  bare->vtbl->Destroy(bare);
}

// With no recording engine installed, the interface drives the graph
// engine of this build.
TEST(GraphFunctionsOverTheEngine, TheDefaultTableIsTheGraphEngine) {
  // The call returns the table that was in force before it, so the comparison also depends on
  // earlier tests having restored theirs.
  ASSERT_EQ(kvengine::bgr::install(nullptr), &kvengine::bgr::graph_engine());
  IKV_GraphFunctions* g = nullptr;
  ASSERT_EQ(CreateGraphFunctions(&g), 1);
  EXPECT_EQ(g->vtbl->Create(g, nullptr), nullptr) << "no definition, no graph";
  BGRDefinitionBlock d{};
  d.type = 11;
  d.width = 300;
  d.height = 200;
  d.title = u"Sales";
  d.bkColor = 0xFFFFFF;
  d.gap = 100;
  d.depth = 100;
  d.perspective = 2;
  for (BGRAxisBlock* a : {&d.seriesAxis, &d.categoryAxis, &d.valueAxis}) a->autoScale = 1;
  d.valueAxis.dataType = 2;
  BGRGraph* graph = g->vtbl->Create(g, &d);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->type, 11);
  EXPECT_EQ(g->vtbl->GetGraphType(g), 11);
  EXPECT_EQ(std::u16string(g->vtbl->GetTitle(g)), u"Sales");
  std::int32_t r = 0;
  EXPECT_EQ(g->vtbl->AddSeries(g, u"north", &r), 1);
  EXPECT_EQ(r, 1);
  // Adding a point with an unknown category name also creates the category, which is why the count
  // below is 1 although none was added explicitly.
  EXPECT_EQ(g->vtbl->AddDataDoubleString(g, 1, 42.5, u"Q1", &r), 1);
  EXPECT_EQ(graph->categories->Count(), 1);
  double v = 0;
  EXPECT_EQ(g->vtbl->GetDataValue(g, 1, 1, &v), 1);
  EXPECT_EQ(v, 42.5);
  const char16_t* name = nullptr;
  EXPECT_EQ(g->vtbl->CategoryName(g, 1, &name), 1);
  EXPECT_EQ(std::u16string(name), u"Q1");
  std::int32_t count = 0;
  g->vtbl->SeriesCount(g, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g->vtbl->CreateSampleData(g), 0);
  g->vtbl->SeriesCount(g, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(graph->dataSource, 3);
  // Shown and copied to the clipboard by the engine's own paint.
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  EXPECT_EQ(g->vtbl->ShowGraph(g, reinterpret_cast<std::intptr_t>(dc), 0, 0, 300, 200), 0);
  EXPECT_EQ(graph->draws, 1);
  EXPECT_NE(graph->bitmap, nullptr);
  // The device context is gone before the clipboard call, so the copy has to come from the bitmap
  // the graph kept.
  kvp::gdi::delete_dc(dc);
  EXPECT_EQ(g->vtbl->Clipboard(g), 0);
  EXPECT_EQ(graph->draws, 1) << "the cached picture is copied";
  // Starting at -1 shows that the hit test wrote the zeros checked below for the series and the
  // part.
  std::int32_t series = -1, item = -1, part = -1;
  EXPECT_EQ(g->vtbl->ObjectAtPoint(g, &series, &item, &part, 1, 1), 0) << "the graph's own hit test";
  EXPECT_EQ(part, 0);
  EXPECT_EQ(series, 0);
  EXPECT_EQ(g->vtbl->Destroy(g), 1);
}

// The second build paints a transparent background with its colour.
TEST(GraphFunctionsOverTheEngine, ATransparentBackgroundIsPaintedWithItsColour) {
  ASSERT_EQ(kvengine::bgr::install(nullptr), &kvengine::bgr::graph_engine());
  IKV_GraphFunctions* g = nullptr;
  ASSERT_EQ(CreateGraphFunctions(&g), 1);
  BGRDefinitionBlock d{};
  d.type = 11;
  d.width = 120;
  d.height = 80;
  // The colour part is pure green. The pixel test below expects exactly that part, without the
  // added high bit.
  d.bkColor = 0x20000000u | 0x00FF00u;
  for (BGRAxisBlock* a : {&d.seriesAxis, &d.categoryAxis, &d.valueAxis}) a->autoScale = 1;
  BGRGraph* graph = g->vtbl->Create(g, &d);
  ASSERT_NE(graph, nullptr);
  kvp::HDC display = kvp::gdi::get_dc(nullptr);
  kvp::HDC screen = kvp::gdi::create_compatible_dc(display);
  // Made from the display's context and not from the memory one, because a fresh memory context
  // holds a monochrome bitmap and would yield a monochrome picture.
  kvp::HBITMAP picture = kvp::gdi::create_compatible_bitmap(display, 120, 80);
  kvp::gdi::release_dc(nullptr, display);
  kvp::HGDIOBJ old = kvp::gdi::select_object(screen, picture);
  const kvp::gdi::Rect all{0, 0, 120, 80};
  kvp::HBRUSH white = kvp::gdi::create_solid_brush(0xFFFFFF);
  // White first, so a green pixel afterwards can only come from the graph's background paint; a
  // background left unpainted would read 0xFFFFFF.
  kvp::gdi::fill_rect(screen, &all, white);
  kvp::gdi::delete_object(white);
  EXPECT_EQ(g->vtbl->ShowGraph(g, reinterpret_cast<std::intptr_t>(screen), 0, 0, 120, 80), 0);
  EXPECT_EQ(kvp::gdi::get_pixel(screen, 1, 1) & 0xFFFFFFu, 0x00FF00u);
  // The old bitmap goes back in first, since GDI does not delete a bitmap that is still selected
  // into a device context.
  kvp::gdi::select_object(screen, old);
  kvp::gdi::delete_object(picture);
  kvp::gdi::delete_dc(screen);
  g->vtbl->Destroy(g);
}

}  // namespace

// The script graph functions over a session of kvvm's (its argument list,
// by-reference packets and result slot) and the graph engine of this build,
// on the graph of a graph control and on a Rowpane's graph object. The
// graph engine in force is this build's, with its chart drop counted and,
// where a test says so, its save-as and import recorded. Last, the shipped
// library's functions over the shipped virtual machine.
#include "engine/api/rpgraphscript.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/print/testing/pdf_testing.h"
#include "base/print/testing/shipped_engine.h"
#include "base/render/ctldata.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrpages.h"
#include "engine/graph/bgrpreview_testing.h"
#include "engine/graph/bgroperations.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/profile/profile.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/testing/testing.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"

namespace {

using Fn = std::int32_t (*)(ob_this*, std::uint32_t);
using I32 = std::int32_t;

// Attach and the shipped-library tests put one of these class ids in the control record. With the
// graph class the functions take the graph from the run data; with the Rowpane class the first
// argument is a name and the graph is looked up in the report.
constexpr std::uint16_t kGraphClass = 0x40A4, kRowpaneClass = 0x408A;
// Types of the enumerated argument nodes. The set-style functions choose what to change by the
// node's type and not by its value: Enum(3, kFillType) sets fill pattern 3, while Enum(2,
// kLineStyleType) sets line style 2 and takes a width after it.
constexpr std::uint16_t kFillType = 0x401A, kColorKindType = 0x4021, kLineStyleType = 0x403E, kSaveAsType = 0x4059;

// A script object of a control: field 0 holds its window, as the window
// layer finds the control record from it.
class Control : public OB_OBJECT {
 public:
  explicit Control(kvp::HWND w) : window(w) {}
  // Answers 0 for every index. Index 0 gives the window's address as an unsigned long and any
  // other index gives the value 0, so no field is refused.
  std::int32_t getField(std::uint32_t i, OT_DATA_NODE* out) override {
    *out = OT_DATA_NODE{i == 0 ? reinterpret_cast<std::uintptr_t>(window) : 0, OT_STORE_LONG, OT_ULONG};
    return 0;
  }
  // Held, not owned: whoever creates the window destroys it. The fixture builds its control with a
  // null window and fills this in once the window exists, which must come before the first Call.
  kvp::HWND window;
};

// A global, because the window procedure is a plain function with no fixture to reach. SetUp sets
// it back to 0, so the counts of one test do not run into the next.
int g_paints = 0;
kvp::LRESULT counting_proc(kvp::HWND w, std::uint32_t message, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (message == kvp::WM_PAINT) {
    ++g_paints;
    // As in the Windows API, a window keeps asking to be painted until its invalid area is
    // validated. Without this line one change could be counted as several paints, and the exact
    // count of 8 in the first test would not hold.
    kvp::usr::validate_rect(w, nullptr);
    return 0;
  }
  return kvp::usr::def_window_proc(w, message, wp, lp);
}

// What the recording engine saw.
struct Seen {
  // Calls of Release3DChart that came through the installed table. A test compares it before and
  // after a call to tell whether the graph was changed.
  int drops = 0;
  std::vector<std::u16string> saved;  // "file|code|flagged|encoding"
  // Each request is copied whole, but its source stays a pointer. The recorder therefore also
  // copies the text into importSource during the call, so that a test need not follow that pointer
  // after the import has returned.
  std::vector<BGRImportRequest> imports;
  std::u16string importSource;
  // A null name is recorded as (none), so a lookup with null still leaves an entry; an empty list
  // means that no lookup was made.
  std::vector<std::u16string> graphNames;  // asked of the report
  std::u16string pdf;
};
// The recorders are lambdas without captures, as they must convert to plain function pointers.
// This pointer is their way to the running test's record; it is set first in SetUp and cleared
// last in TearDown.
Seen* g_seen = nullptr;

class GraphScript : public ::testing::Test {
 protected:
  // The order matters: the session is made on the storage, the graph needs both the storage and
  // the window, and Attach needs the graph. The replaced tables are in place before the graph is
  // created.
  void SetUp() override {
    g_seen = &seen_;
    g_paints = 0;
    storage_ = kvstg_begin(0);
    session_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(session_, nullptr);
    // The functions write their result into this slot, and the readers below (Null, Int, Long,
    // Double, Text) look at it there. Call empties it before each function runs.
    session_->returnRecord = &result_;
    ASSERT_NE(grScriptVm(), nullptr) << "kvvm is in the process";

    // A copy of this build's table with one entry replaced. Its address is what gets installed, so
    // a test that later assigns ops_.SaveAs or ops_.Import changes the engine in force without
    // installing again.
    ops_ = kvengine::bgr::graph_engine();
    ops_.Release3DChart = [](BGRGraph* g) {
      ++g_seen->drops;
      // The call goes on to graph_engine(), from which ops_ was copied, so the chart is really
      // released. Forwarding through ops_ would come back to this same function without end.
      kvengine::bgr::graph_engine().Release3DChart(g);
    };
    previousOps_ = kvengine::bgr::install(&ops_);
    // grScriptReport() gives a reference to one shared table. The copy is taken before the first
    // entry is replaced, and TearDown writes it back, so tests may replace further entries without
    // restoring them.
    report_ = grScriptReport();
    grScriptReport().graphOfObject = [](void*, const char16_t* name) -> void* {
      g_seen->graphNames.push_back(name ? name : u"(none)");
      // The one graph object of the pretended report is called chart, and it is the same graph the
      // graph control holds. Any other name, and null, finds nothing.
      return name && std::u16string(name) == u"chart" ? g_graph : nullptr;
    };

    kvp::usr::WindowClass wc{};
    wc.proc = counting_proc;
    wc.className = u"KvGraphScriptTest";
    kvp::usr::register_class(wc);
    window_ = kvp::usr::create_window(0, wc.className, u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0, 300, 200,
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    control_.window = window_;
    graph_ = BGR_CreateGraph(0, storage_, window_, 300, 200);
    ASSERT_NE(graph_, nullptr);
    g_graph = graph_;
    // Each test starts on a graph control of type 6, the column graph that a new graph is. Tests
    // that need a Rowpane, a scatter graph or a control without a graph attach again.
    Attach(kGraphClass, 6);
  }
  // Undoes SetUp. The property goes first because it points into this fixture; the graph goes
  // before its window and storage, and the session before the storage it was made on.
  void TearDown() override {
    kvp::usr::remove_prop(window_, kCtlDataProperty);
    BGR_DestroyGraph(graph_);
    kvp::usr::destroy_window(window_);
    // install answered in SetUp with the table that was in force before. Where that was the
    // build's own table, null is passed instead of its address. This has to happen before the
    // fixture, and ops_ with it, is gone.
    kvengine::bgr::install(previousOps_ == &kvengine::bgr::graph_engine() ? nullptr : previousOps_);
    grScriptReport() = report_;
    ob_mgr_terminate(session_);
    kvstg_end(storage_);
    g_graph = nullptr;
    g_seen = nullptr;
  }

  // The control record of the window: a graph control of the graph type, or
  // a Rowpane control; with graph false the graph control has no graph.
  void Attach(std::uint16_t classId, I32 type, bool graph = true) {
    // The type is copied as the raw bytes of an I32, with no conversion to the field's own type.
    std::memcpy(&created_.graphType, &type, sizeof type);
    // With graph false the field is 0 although graph_ still exists, which makes a control without
    // a graph and leaves TearDown nothing different to do.
    run_.field[FN_GRAPHRUN_GRAPH] = graph ? reinterpret_cast<std::uintptr_t>(graph_) : 0;
    record_ = CTLDATA{};
    record_.classId = classId;
    record_.object = &control_;
    record_.hwnd = window_;
    record_.createData = &created_;
    record_.runData = &run_;
    // The window keeps the address of record_, not a copy. The record and the create and run data
    // it points to must stay where they are until the property is removed. Attaching again
    // rewrites the same record.
    kvp::usr::set_prop(window_, kCtlDataProperty, &record_);
  }

  // Calls the function on the control with the arguments.
  I32 Call(Fn f, std::vector<OT_DATA_NODE> args) {
    // The argument list points at the vector's elements, so the vector is moved into a member that
    // outlives the call. The next Call replaces it, and texts given by Text must live as long as
    // they are in use.
    args_ = std::move(args);
    ot_set_arglist(session_, args_.data(), nullptr);
    session_->currentInstance = &control_;
    // Clears what the previous call left. A function that fails and sets no result then shows the
    // type OT_VOID, which the secured session test checks.
    result_ = OT_EXPR_SLOT{};
    return f(session_, static_cast<std::uint32_t>(args_.size()));
  }
  bool Null() const { return ot_is_null(&result_.node); }
  // Takes the low 16 bits as a signed number: 0xFFFF reads as -1. Long below takes 32 bits, and
  // the same 0xFFFF would read there as 65535, so the reader has to match the width of the result.
  I32 Int() const { return static_cast<std::int16_t>(result_.node.value); }
  I32 Long() const { return static_cast<I32>(result_.node.value); }
  double Double() const {
    double d = 0;
    // A double is found in the slot's room and not in the node's value. The bytes are copied,
    // which asks nothing of the room's alignment or declared type.
    std::memcpy(&d, result_.room, sizeof d);
    return d;
  }
  std::u16string Text() const {
    const auto* t = ot_ptr<const char16_t>(&result_.node);
    // A null pointer reads as (none), so that it cannot be taken for an empty text, which a
    // missing graph gives as the category name.
    return t ? t : u"(none)";
  }

  // The value passes through 16 bits without a sign, so a negative number fills only the low half:
  // -1 is stored as 0xFFFF.
  static OT_DATA_NODE Int(I32 v) { return OT_DATA_NODE{static_cast<std::uint16_t>(v), OT_STORE_SHORT, OT_INTEGER}; }
  static OT_DATA_NODE Long(I32 v) { return OT_DATA_NODE{static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG}; }
  static OT_DATA_NODE Enum(I32 v, std::uint16_t type) {
    // Differs from Int by one more flag and by its type; the type is what tells one enumeration
    // from another.
    return OT_DATA_NODE{static_cast<std::uint16_t>(v), OT_STORE_SHORT | 0x0002, type};
  }
  // The node carries the pointer alone. The characters are the caller's and must outlive the call;
  // the literals used in these tests do.
  static OT_DATA_NODE Text(const char16_t* t) { return OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING}; }
  // The flags make this null and not the value, so it is distinct from Int(0): a null kind given
  // to fngrReset gives a null result, while a refused kind gives -1.
  static OT_DATA_NODE NullInt() { return OT_DATA_NODE{0, 0x0401, OT_INTEGER}; }
  static OT_DATA_NODE NullText() { return OT_DATA_NODE{0, 0x0C01, OT_STRING}; }
  // A by-reference argument naming the variable.
  OT_DATA_NODE Ref(OT_DATA_NODE* variable) {
    OT_DATA_NODE ref{};
    RT_REFERENCE_SOURCE source{nullptr, variable};
    // The packet is made from the address of the variable, so the variable must stay in place
    // while functions write through the reference.
    EXPECT_EQ(rtReferenceArgCreate(session_, &ref, &source), 1);
    // The node is kept as well as returned, because the copy in the argument list does not free
    // the packet. FreeRefs works from this list.
    refs_.push_back(ref);
    return ref;
  }
  // Hands the packets back to the session that made them, so a test calls it while the session
  // still lives. Clearing the list keeps a second call from freeing a packet twice, and a test may
  // begin a new group of references after it.
  void FreeRefs() {
    for (OT_DATA_NODE& r : refs_) rtReferenceArgFree(session_, &r);
    refs_.clear();
  }

  // A graph of two series and three categories of the script's graph
  // control functions.
  void Fill() {
    // Series are numbered from 1 in the order they are added. Fill makes two series and six items,
    // which is eight changes; series 1 holds 10 and series 2 holds 20 in each of Q1, Q2 and Q3.
    ASSERT_EQ(Call(fngrAddSeries, {Text(u"north")}), 1);
    ASSERT_EQ(Int(), 1);
    ASSERT_EQ(Call(fngrAddSeries, {Text(u"south")}), 1);
    ASSERT_EQ(Int(), 2);
    // The first series to bring a category name creates the category and the second finds it: six
    // items end up in three categories.
    for (const char16_t* q : {u"Q1", u"Q2", u"Q3"})
      for (I32 s : {1, 2}) ASSERT_EQ(Call(fngrAddData, {Int(s), Int(10 * s), Text(q)}), 1);
  }

  // Static, so that the capture-free lambda for graphOfObject can reach it. It follows graph_,
  // which owns nothing through it.
  static inline BGRGraph* g_graph = nullptr;
  Seen seen_;
  kvengine::bgr::Operations ops_{};
  const kvengine::bgr::Operations* previousOps_ = nullptr;
  GRScriptReport report_{};
  kvstg_context* storage_ = nullptr;
  ob_this* session_ = nullptr;
  OT_EXPR_SLOT result_{};
  std::vector<OT_DATA_NODE> args_;
  std::vector<OT_DATA_NODE> refs_;
  kvp::HWND window_ = nullptr;
  BGRGraph* graph_ = nullptr;
  Control control_{nullptr};
  CTLDATA record_{};
  FN_GRAPH_CREATE created_{};
  FN_GRAPH_RUN run_{};
};

TEST_F(GraphScript, DataGoesToTheEngineCategoryFirstExceptInScatterGraphs) {
  Fill();
  ASSERT_EQ(Call(fngrCategoryCount, {}), 1);
  EXPECT_EQ(Int(), 3);
  ASSERT_EQ(Call(fngrCategoryName, {Int(2)}), 1);
  EXPECT_EQ(Text(), u"Q2");
  // Series 2, item 3: Fill gave every item of that series the value 20. Were the category taken as
  // the value, this could not read 20.
  ASSERT_EQ(Call(fngrGetData, {Int(2), Int(3)}), 1);
  EXPECT_EQ(Double(), 20.0) << "the script's first value is the value";
  ASSERT_EQ(Call(fngrDataCount, {Text(u"south")}), 1);
  EXPECT_EQ(Long(), 3);
  // Two series and six items make eight changes. The count and name queries since Fill add
  // nothing, so reading must not drop the chart.
  EXPECT_EQ(seen_.drops, 8) << "each change drops the 3D chart";
  EXPECT_EQ(g_paints, 8) << "and repaints the control at once";

  // A scatter graph takes them in the order given: x, then y.
  ASSERT_EQ(BGR_Reset(graph_, 0), 0);
  // The type is changed in two places, on the graph itself and, by Attach below, in the control's
  // record. BGR_Reset has emptied the graph before, so the series added next is number 1.
  ASSERT_GE(kvengine::bgr::ops().SetGraphType(graph_, 13), 0);
  Attach(kGraphClass, 13);
  ASSERT_EQ(Call(fngrAddSeries, {Text(u"points")}), 1);
  // In a scatter graph the first value is x and the second y: 2 and 7 here. Asking GetData with a
  // last argument of 0 gives x, 2.0, and leaving that argument out gives y, 7.0.
  ASSERT_EQ(Call(fngrAddData, {Int(1), Int(2), Int(7)}), 1);
  EXPECT_GE(Long(), 1);
  ASSERT_EQ(Call(fngrGetData, {Int(1), Int(1), Int(0)}), 1);
  EXPECT_EQ(Double(), 2.0);
  ASSERT_EQ(Call(fngrGetData, {Int(1), Int(1)}), 1);
  EXPECT_EQ(Double(), 7.0);
}

TEST_F(GraphScript, NullArgumentsGiveNullAndMissingGraphsTheDefault) {
  Fill();
  const int drops = seen_.drops;
  // Two kinds of refusal. A null argument gives a null result that still holds -1; a value that
  // fits nothing gives a plain result, which is -1 or, from a find, 0. In both the function itself
  // answers 1, as no run-time error was raised.
  struct Case {
    const char* what;
    Fn f;
    std::vector<OT_DATA_NODE> args;
    bool null;
    I32 result;  // integer results
  } cases[] = {
      {"add data, null series", fngrAddData, {NullInt(), Int(5), Text(u"Q9")}, true, -1},
      {"add series, null name", fngrAddSeries, {NullText()}, true, -1},
      {"find series, unknown", fngrFindSeries, {Text(u"west")}, false, 0},
      {"find series", fngrFindSeries, {Text(u"south")}, false, 2},
      {"delete data out of range", fngrDeleteData, {Int(1), Int(9)}, false, -1},
      {"reset, kind refused", fngrReset, {Int(9)}, false, -1},
      {"reset, null kind", fngrReset, {NullInt()}, true, -1},
      {"set series style, unknown series", fngrSetSeriesStyle, {Text(u"west"), Enum(3, kFillType)}, false, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(c.f, c.args), 1) << c.what;
    EXPECT_EQ(Null(), c.null) << c.what;
    // The functions answer in different widths. Only a result typed OT_LONG is read as 32 bits; a
    // 16-bit -1 read that way could come out as 65535.
    EXPECT_EQ(result_.node.type == OT_LONG ? Long() : Int(), c.result) << c.what;
  }
  EXPECT_EQ(seen_.drops, drops) << "nothing failed or null changed the graph";
  ASSERT_EQ(Call(fngrSeriesCount, {}), 1);
  EXPECT_EQ(Int(), 2);

  // A graph control without a graph: the defaults, not null.
  Attach(kGraphClass, 6, false);
  ASSERT_EQ(Call(fngrSeriesCount, {}), 1);
  EXPECT_FALSE(Null());
  EXPECT_EQ(Int(), -1);
  ASSERT_EQ(Call(fngrCategoryName, {Int(1)}), 1);
  EXPECT_FALSE(Null());
  EXPECT_EQ(Text(), u"");
  ASSERT_EQ(Call(fngrGetData, {Int(1), Int(1)}), 1);
  EXPECT_EQ(Double(), -1.0);
}

TEST_F(GraphScript, ARowpaneNamesItsGraphObjectFirst) {
  Fill();
  // The run data still holds the filled graph from the first Attach. The missing name below
  // therefore also shows that a Rowpane's graph comes from its name and not from that field.
  Attach(kRowpaneClass, 0);
  ASSERT_EQ(Call(fngrSeriesCount, {Text(u"chart")}), 1);
  EXPECT_EQ(Int(), 2);
  ASSERT_EQ(Call(fngrSeriesCount, {Text(u"nosuch")}), 1);
  EXPECT_FALSE(Null()) << "a graph object the report lacks";
  EXPECT_EQ(Int(), -1);
  // Empties the record of the two lookups above, so that an entry found afterwards can only come
  // from the call with the null name.
  seen_.graphNames.clear();
  ASSERT_EQ(Call(fngrSeriesCount, {NullText()}), 1);
  EXPECT_TRUE(Null());
  EXPECT_TRUE(seen_.graphNames.empty()) << "a null name is not looked up";

  // DataStyle: three arguments after the name read the style, four the
  // style and the width.
  ASSERT_EQ(graph_->Series(1)->Item(1) != nullptr, true);
  // The width begins at 77, a value that no call here sets, so that a write shows and so does the
  // lack of one.
  OT_DATA_NODE style{0, OT_STORE_SHORT | 0x0002, kLineStyleType}, width{77, OT_STORE_SHORT, OT_INTEGER};
  ASSERT_EQ(Call(fngrSetDataStyle, {Text(u"chart"), Int(1), Int(1), Enum(2, kLineStyleType), Int(4)}), 1);
  EXPECT_EQ(Int(), 1);
  ASSERT_EQ(Call(fngrDataStyleLine, {Text(u"chart"), Int(1), Int(1), Ref(&style), Ref(&width)}), 1);
  EXPECT_EQ(Int(), 1);
  EXPECT_EQ(style.value & 0xFFFF, 2u);
  EXPECT_EQ(width.value & 0xFFFF, 4u);
  width.value = 77;
  I32 plain = 0;
  // Reads the line type straight from the engine, to compare with the form that takes no width.
  // With a width variable the line type comes back as style 2 and width 4; without one the
  // engine's number is handed out as it stands.
  ASSERT_EQ(kvengine::bgr::ops().GetItemLineType(graph_, 1, 1, &plain), 0);
  ASSERT_EQ(Call(fngrDataStyleLine, {Text(u"chart"), Int(1), Int(1), Ref(&style)}), 1);
  EXPECT_EQ(Int(), 1);
  EXPECT_EQ(static_cast<std::int16_t>(style.value), static_cast<std::int16_t>(plain)) << "the line type as it is";
  EXPECT_EQ(width.value, 77u) << "no width argument";
  FreeRefs();

  // The pointer query on a name the report lacks: typegraph, not null.
  OT_DATA_NODE series{5, OT_STORE_SHORT, OT_INTEGER}, item{6, OT_STORE_SHORT, OT_INTEGER};
  // An answer of 0 says that the object is there, so it is not the point that stops the query.
  // What fails is the lookup of the graph, which knows no name but chart.
  grScriptReport().clientToObject = [](void*, const char16_t*, I32*, I32) -> std::int16_t { return 0; };
  ASSERT_EQ(Call(fngrObjectAtPointer, {Text(u"nosuch"), Ref(&series), Ref(&item)}), 1);
  EXPECT_EQ(Int(), 0);
  EXPECT_FALSE(Null());
  EXPECT_EQ(result_.node.type, 0x4025);
  EXPECT_EQ(series.value, 5u) << "kept without a graph";
  FreeRefs();
}

TEST_F(GraphScript, StylesAreSetAndReadBackByTheirEnumerations) {
  Fill();
  struct Case {
    const char* what;
    OT_DATA_NODE style;
    // The arguments after the style. A fill pattern has none, a colour kind is followed by the
    // colour as a long, and a line style by its width.
    std::vector<OT_DATA_NODE> extra;
  } sets[] = {
      {"fill pattern", Enum(3, kFillType), {}},
      {"background colour", Enum(1, kColorKindType), {Long(0x00123456)}},
      {"line style with width", Enum(2, kLineStyleType), {Int(3)}},
  };
  for (const Case& c : sets) {
    std::vector<OT_DATA_NODE> args{Int(2), Int(1), c.style};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Call(fngrSetDataStyle, args), 1) << c.what;
    EXPECT_EQ(Int(), 1) << c.what;
  }
  OT_DATA_NODE fill{0, OT_STORE_SHORT | 0x0002, kFillType}, colour{0, OT_STORE_LONG, OT_LONG},
      line{0, OT_STORE_SHORT | 0x0002, kLineStyleType}, width{0, OT_STORE_SHORT, OT_INTEGER};
  ASSERT_EQ(Call(fngrDataStyleFillPat, {Int(2), Int(1), Ref(&fill)}), 1);
  EXPECT_EQ(fill.value & 0xFFFF, 3u);
  // The colour getter takes the kind of colour (1, as it was set above) before the variable. The
  // comparison looks at the low 24 bits, where 0x123456 lies.
  ASSERT_EQ(Call(fngrDataStyleColor, {Int(2), Int(1), Int(1), Ref(&colour)}), 1);
  EXPECT_EQ(colour.value & 0xFFFFFF, 0x123456u);
  ASSERT_EQ(Call(fngrDataStyleLine, {Int(2), Int(1), Ref(&line), Ref(&width)}), 1);
  EXPECT_EQ(line.value & 0xFFFF, 2u);
  EXPECT_EQ(width.value & 0xFFFF, 3u);
  FreeRefs();

  // A series style is kept on a graph without a usable plot area, but
  // reported as failed, without a repaint.
  graph_->plotSize = 0;
  const int paints = g_paints;
  ASSERT_EQ(Call(fngrSetSeriesStyle, {Text(u"north"), Enum(5, kFillType)}), 1);
  EXPECT_EQ(Int(), -1);
  EXPECT_EQ(g_paints, paints);
  std::int16_t pattern = 0;
  ASSERT_EQ(kvengine::bgr::ops().GetSeriesFill(graph_, 1, &pattern), 0);
  EXPECT_EQ(pattern, 5);
  // With a plot area again, the same call with pattern 6 answers 1 and repaints. The difference
  // from the call before lies in the plot size alone.
  graph_->plotSize = 120;
  ASSERT_EQ(Call(fngrSetSeriesStyle, {Text(u"north"), Enum(6, kFillType)}), 1);
  EXPECT_EQ(Int(), 1);
  EXPECT_GT(g_paints, paints);
}

TEST_F(GraphScript, ANullTransparencyClearsThePointsOwnValue) {
  Fill();
  OT_DATA_NODE percent{0, OT_STORE_SHORT, OT_INTEGER};
  ASSERT_EQ(Call(fngrSetSeriesTransparency, {Text(u"north"), Int(30)}), 1);
  // The point's own value hides the series' value: with 30 on the series and 60 on the point, the
  // getter gives 60.
  ASSERT_EQ(Call(fngrSetDataTransparency, {Int(1), Int(2), Int(60)}), 1);
  ASSERT_EQ(Call(fngrGetDataTransparency, {Int(1), Int(2), Ref(&percent)}), 1);
  EXPECT_EQ(percent.value & 0xFFFF, 60u);
  // Here null is a value with a meaning: it removes the point's own 60, so the series' 30 shows
  // through. Unlike a null series or name, it does not make the result null.
  ASSERT_EQ(Call(fngrSetDataTransparency, {Int(1), Int(2), NullInt()}), 1);
  EXPECT_FALSE(Null());
  EXPECT_EQ(Int(), 1);
  ASSERT_EQ(Call(fngrGetDataTransparency, {Int(1), Int(2), Ref(&percent)}), 1);
  EXPECT_EQ(percent.value & 0xFFFF, 30u) << "the series' value applies again";
  FreeRefs();

  // GetDataValue by the variable's type: a text, and an integer that
  // cannot take it.
  OT_DATA_NODE text{0, OT_STORE_POINTER, OT_STRING}, number{9, OT_STORE_SHORT, OT_INTEGER};
  ASSERT_EQ(Call(fngrGetDataValue, {Int(1), Int(3), Ref(&text), Int(0)}), 1);
  EXPECT_EQ(Int(), 1);
  ASSERT_NE(ot_ptr<const char16_t>(&text), nullptr);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&text)), u"Q3");
  ASSERT_EQ(Call(fngrGetDataValue, {Int(1), Int(3), Ref(&number)}), 1);
  EXPECT_EQ(Int(), -1);
  EXPECT_EQ(number.value, 9u);
  FreeRefs();
}

TEST_F(GraphScript, SaveAsMapsTypeHeadingsAndEncoding) {
  ops_.SaveAs = [](BGRGraph*, const char16_t* file, I32 code, I32 flagged, I32 encoding) -> I32 {
    // Makes one text of the arguments. The code is written with two digits, so 2 becomes 02 and 15
    // stays 15, and a negative flag becomes h. A missing file is (none), distinct from an empty
    // name.
    g_seen->saved.push_back((file ? std::u16string(file) : u"(none)") + u"|" + std::u16string(1, u'0' + code / 10) +
                            std::u16string(1, u'0' + code % 10) + u"|" + (flagged < 0 ? u"h" : u"-") + u"|" +
                            std::u16string(1, u'0' + encoding));
    return 0;
  };
  // The script's types and the engine's codes are numbered differently: type 2 goes out as code 3,
  // 10 as 15 and 15 as 12, while type 13 gives 2, the same as a call without arguments. The
  // encoding is mapped too: 1 becomes 8, 2 becomes 4, and leaving it out gives 2.
  struct Case {
    std::vector<OT_DATA_NODE> args;
    std::u16string saved;
  } cases[] = {
      {{}, u"(none)|02|h|2"},
      {{Text(u"g.csv"), Int(2), Int(0)}, u"g.csv|03|-|2"},
      {{Text(u"g.htm"), Int(13), Int(1)}, u"g.htm|02|h|2"},
      {{Text(u"g.xml"), Int(15), Int(1), Int(2)}, u"g.xml|12|h|4"},
      {{Text(u""), Int(10), Int(0), Int(1)}, u"|15|-|8"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the size of 1 below means one save per call and not a total.
    seen_.saved.clear();
    ASSERT_EQ(Call(fngrSaveAs, c.args), 1);
    EXPECT_EQ(Int(), 1);
    ASSERT_EQ(seen_.saved.size(), 1u);
    EXPECT_EQ(seen_.saved[0], c.saved);
  }

  // A PDF is saved from a Rowpane's graph object only.
  seen_.saved.clear();
  // Type 17 is the PDF type. On a graph control it is refused with -1, and the check at the end of
  // this part shows that the engine's SaveAs was not tried in its place.
  ASSERT_EQ(Call(fngrSaveAs, {Text(u"g.pdf"), Int(17), Int(1)}), 1);
  EXPECT_EQ(Int(), -1);
  // The save's answer is the script's: a PDF not written is -1.
  grScriptReport().saveAsPdf = [](RPInstance*, const char16_t* name, const char16_t* file) -> I32 {
    g_seen->pdf = std::u16string(name) + u"|" + file;
    // The report's entry answers 0 for a written file and the script gets 1; -1 is passed on as
    // -1. The backslash path below stands for a file that could not be written.
    return std::u16string(file) == u"g.pdf" ? 0 : -1;
  };
  Attach(kRowpaneClass, 0);
  ASSERT_EQ(Call(fngrSaveAs, {Text(u"chart"), Text(u"g.pdf"), Int(17), Int(1)}), 1);
  EXPECT_EQ(Int(), 1);
  EXPECT_EQ(seen_.pdf, u"chart|g.pdf");
  ASSERT_EQ(Call(fngrSaveAs, {Text(u"chart"), Text(u"X:\\none\\g.pdf"), Int(17), Int(1)}), 1);
  EXPECT_EQ(Int(), -1);
  EXPECT_EQ(seen_.pdf, u"chart|X:\\none\\g.pdf");
  EXPECT_TRUE(seen_.saved.empty());

  // A report that may ask nothing saves without a name to the clipboard only.
  static RPInstance* asked = nullptr;
  // An address made up as a mark. It is compared and never followed, and it proves that what
  // instanceOf answered is what promptsNotAllowed is asked about.
  static RPInstance* const quiet = reinterpret_cast<RPInstance*>(std::uintptr_t{0x5A50});  // never read
  grScriptReport().instanceOf = [](void*) -> RPInstance* { return quiet; };
  grScriptReport().promptsNotAllowed = [](RPInstance* i) -> I32 {
    asked = i;
    return 1;
  };
  // An empty name would need a dialog to choose the file. With prompts not allowed the call gives
  // -1 and nothing reaches the engine.
  ASSERT_EQ(Call(fngrSaveAs, {Text(u"chart"), Text(u""), Int(1), Int(1)}), 1);
  EXPECT_EQ(Int(), -1);
  EXPECT_EQ(asked, quiet) << "the Rowpane control's instance, from its window";
  EXPECT_TRUE(seen_.saved.empty());
  // Type 10 with the same empty name goes through: the clipboard needs no file, so there is
  // nothing to ask the user.
  ASSERT_EQ(Call(fngrSaveAs, {Text(u"chart"), Text(u""), Int(10), Int(0)}), 1);
  EXPECT_EQ(Int(), 1);
  EXPECT_EQ(seen_.saved.size(), 1u);
}

TEST_F(GraphScript, ImportsChooseTheFormatFromTheirFirstArgument) {
  ops_.Import = [](BGRGraph*, BGRImportRequest* r) -> I32 {
    g_seen->imports.push_back(*r);
    g_seen->importSource = r->source ? r->source : u"(none)";
    // Two different answers, so the table can show that both a count of 4 and a failure of -3
    // reach the script unchanged.
    return r->kindAndFormat == 0x0080 ? -3 : 4;
  };
  const OT_DATA_NODE dbase = Enum(7, kSaveAsType), csv = Enum(2, kSaveAsType), xml = Enum(15, kSaveAsType);
  // The type may be left out: then a clipboard import goes out with 0x0101, and a file's format
  // follows its extension, 0x0004 for data.txt. Rows and column left out become 1, -1 and -1;
  // given ones are passed as they are, as 2, 5 and 1 in the text case.
  struct Case {
    const char* what;
    Fn f;
    std::vector<OT_DATA_NODE> args;
    std::int16_t flags;
    I32 first, last, column, result;
  } cases[] = {
      {"clipboard", fngrImportClipboard, {}, 0x0101, 1, -1, -1, 4},
      {"clipboard, dBase", fngrImportClipboard, {dbase}, 0x0080, 1, -1, -1, -3},
      {"text, CSV, rows and column",
       fngrImportString,
       {csv, Text(u"a,b,1"), Long(2), Long(5), Int(1)},
       0x0802,
       2,
       5,
       1,
       4},
      {"file by its extension", fngrImportFile, {Text(u"data.txt")}, 0x0004, 1, -1, -1, 4},
      {"file, XML", fngrImportFile, {xml, Text(u"data.xml"), Long(3)}, 0x0408, 3, -1, -1, 4},
  };
  for (const Case& c : cases) {
    seen_.imports.clear();
    ASSERT_EQ(Call(c.f, c.args), 1) << c.what;
    ASSERT_EQ(seen_.imports.size(), 1u) << c.what;
    const BGRImportRequest& r = seen_.imports[0];
    EXPECT_EQ(r.kindAndFormat, c.flags) << c.what;
    EXPECT_EQ(r.argument1, c.first) << c.what;
    EXPECT_EQ(r.argument2, c.last) << c.what;
    EXPECT_EQ(r.argument3, c.column) << c.what;
    EXPECT_EQ(Long(), c.result) << c.what;
  }

  // An empty file name asks the user; the choice replaces type and rows.
  std::vector<kvp::dlg::FileDialogRecord> asked;
  bool choose = true;
  // The responder refers to the two locals above, so turning choose to false later changes its
  // next answer. For the same reason the previous responder has to be put back before this test
  // returns.
  auto previous = kvp::dlg::set_file_dialog_responder([&](const kvp::dlg::FileDialogRecord& r) {
    asked.push_back(r);
    kvp::dlg::FileDialogAnswer a;
    a.ok = choose;
    if (choose) a.paths = {u"C:\\data\\chosen.csv"};
    return a;
  });
  seen_.imports.clear();
  // The type and rows given here do not survive the dialog: chosen.csv goes out with 0x0004
  // instead of the CSV type of the call, from row 1, and with 0 as the last row instead of 9.
  ASSERT_EQ(Call(fngrImportFile, {csv, Text(u""), Long(4), Long(9)}), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, u"Select Import File");
  ASSERT_EQ(seen_.imports.size(), 1u);
  EXPECT_EQ(seen_.importSource, u"C:\\data\\chosen.csv");
  EXPECT_EQ(seen_.imports[0].kindAndFormat, 0x0004);
  EXPECT_EQ(seen_.imports[0].argument1, 1);
  EXPECT_EQ(seen_.imports[0].argument2, 0);
  // A cancelled dialog gives -3, and the engine's import is not called at all.
  choose = false;
  seen_.imports.clear();
  ASSERT_EQ(Call(fngrImportFile, {Text(u"")}), 1);
  EXPECT_EQ(Long(), -3) << "no file chosen";
  EXPECT_TRUE(seen_.imports.empty());
  kvp::dlg::set_file_dialog_responder(previous);
}

TEST_F(GraphScript, ASecuredSessionSavesAndImportsNoFile) {
  // Both recorders leave an entry when they are reached, so an empty list proves that the call was
  // stopped before it came to the engine.
  ops_.SaveAs = [](BGRGraph*, const char16_t*, I32, I32, I32) -> I32 {
    g_seen->saved.push_back(u"saved");
    return 0;
  };
  ops_.Import = [](BGRGraph*, BGRImportRequest*) -> I32 {
    g_seen->imports.push_back({});
    return 1;
  };
  session_->secureModeFlags = 1;
  // The function itself answers 0 here, which marks a raised run-time error. This differs from the
  // refusals above, where it answers 1 with a result of -1.
  EXPECT_EQ(Call(fngrSaveAs, {Text(u"g.txt"), Int(1), Int(1)}), 0);
  EXPECT_EQ(result_.node.type, OT_VOID) << "no result";
  EXPECT_EQ(Call(fngrImportFile, {Text(u"g.txt")}), 0);
  EXPECT_TRUE(seen_.saved.empty());
  EXPECT_TRUE(seen_.imports.empty());
  // The clipboard is no file.
  EXPECT_EQ(Call(fngrImportClipboard, {}), 1);
  EXPECT_EQ(seen_.imports.size(), 1u);
  session_->secureModeFlags = 0;
}

// The shipped library: its graph functions bind the virtual machine that
// loaded it, and a graph made by its own export is filled through them.
TEST(ShippedGraphFunctions, AGraphControlIsFilledThroughTheLibrary) {
  // RTLD_LOCAL keeps the library's symbols out of the lookup of the rest of the process. The test
  // can link the same names from this build, so the library's functions are taken by dlsym and
  // called through pointers.
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Create = BGRGraph* (*)(std::intptr_t, kvstg_context*, void*, I32, I32);
  using Destroy = I32 (*)(BGRGraph*);
  // dlsym gives an address without a type. The signatures spelled out above must agree with the
  // library's, as the compiler cannot check them.
  auto create = reinterpret_cast<Create>(dlsym(library, "BGR_CreateGraph"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(library, "BGR_DestroyGraph"));
  auto addSeries = reinterpret_cast<Fn>(dlsym(library, "fngrAddSeries"));
  auto seriesName = reinterpret_cast<Fn>(dlsym(library, "fngrSeriesName"));
  ASSERT_TRUE(create && destroy && addSeries && seriesName);

  kvstg_context* storage = kvstg_begin(0);
  ob_this* session = ob_mgr_init(nullptr, storage);
  OT_EXPR_SLOT result{};
  session->returnRecord = &result;
  kvp::HWND window = kvp::usr::create_window(0, u"STATIC", u"", 0, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
  BGRGraph* graph = create(0, storage, window, 100, 80);
  ASSERT_NE(graph, nullptr);
  // Left zeroed: the record needs create data to point to, but this test depends on no particular
  // graph type. The graph itself goes into the run data below.
  FN_GRAPH_CREATE created{};
  FN_GRAPH_RUN run{};
  run.field[FN_GRAPHRUN_GRAPH] = reinterpret_cast<std::uintptr_t>(graph);
  Control control(window);
  CTLDATA record{};
  record.classId = kGraphClass;
  record.object = &control;
  record.hwnd = window;
  record.createData = &created;
  record.runData = &run;
  kvp::usr::set_prop(window, kCtlDataProperty, &record);

  OT_DATA_NODE args[] = {{ot_word(u"made here"), OT_STORE_POINTER, OT_STRING}};
  ot_set_arglist(session, args, nullptr);
  session->currentInstance = &control;
  ASSERT_EQ(addSeries(session, 1), 1);
  EXPECT_EQ(static_cast<std::int16_t>(result.node.value), 1);
  // The number 1 asks for the first series by position, and the name that comes back must be the
  // one that was added by the call before.
  OT_DATA_NODE number[] = {{1, OT_STORE_SHORT, OT_INTEGER}};
  ot_set_arglist(session, number, nullptr);
  result = OT_EXPR_SLOT{};
  ASSERT_EQ(seriesName(session, 1), 1);
  ASSERT_EQ(result.node.type, OT_STRING);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&result.node)), u"made here");
  // Rows of text become items of the graph through the library's import.
  auto importString = reinterpret_cast<Fn>(dlsym(library, "fngrImportString"));
  ASSERT_NE(importString, nullptr);
  // Each row holds series, category and value, parted by tabs. The first row adds to the existing
  // series, made here, and the second creates one called new. That makes two rows imported and two
  // series in the count below.
  OT_DATA_NODE rows[] = {{ot_word(u"made here\tQ1\t3\r\nnew\tQ2\t4\r\n"), OT_STORE_POINTER, OT_STRING}};
  ot_set_arglist(session, rows, nullptr);
  result = OT_EXPR_SLOT{};
  ASSERT_EQ(importString(session, 1), 1);
  EXPECT_EQ(static_cast<I32>(result.node.value), 2);
  // The import has used its own list, so a list is set again, but the count passed below is 0: on
  // a graph control fngrSeriesCount needs no argument.
  ot_set_arglist(session, number, nullptr);
  auto seriesCount = reinterpret_cast<Fn>(dlsym(library, "fngrSeriesCount"));
  ASSERT_EQ(seriesCount(session, 0), 1);
  EXPECT_EQ(static_cast<std::int16_t>(result.node.value), 2);

  kvp::usr::remove_prop(window, kCtlDataProperty);
  // The graph is destroyed by the library that made it, so this and the end of its storage come
  // before dlclose.
  EXPECT_EQ(destroy(graph), 0);
  kvp::usr::destroy_window(window);
  ob_mgr_terminate(session);
  kvstg_end(storage);
  dlclose(library);
}

// The property pages come from the shipped library: their titles from its
// string table, their procedures its own exports.
TEST(ShippedGraphFunctions, ThePropertyPagesComeFromTheLibrary) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using G = BGRGraph*;
  auto create = reinterpret_cast<G (*)(std::intptr_t, kvstg_context*, void*, I32, I32)>(dlsym(library, "BGR_CreateGraph"));
  auto destroy = reinterpret_cast<I32 (*)(G)>(dlsym(library, "BGR_DestroyGraph"));
  auto pages = reinterpret_cast<I32 (*)(BGRPropertyPages*)>(dlsym(library, "BGR_GetPropertyPages"));
  auto freePages = reinterpret_cast<I32 (*)(BGRPropertyPages*)>(dlsym(library, "BGR_FreePropertyPages"));
  auto axisDialog = reinterpret_cast<std::intptr_t (*)(kvp::HWND, const BGRDialogRequest*)>(dlsym(library, "BGR_GraphAXDlg"));
  void* axisProc = dlsym(library, "KVBGraphAXDlgProc");
  ASSERT_TRUE(create && destroy && pages && freePages && axisDialog && axisProc);
  kvstg_context* storage = kvstg_begin(0);
  G graph = create(0, storage, nullptr, 200, 150);
  ASSERT_NE(graph, nullptr);
  BGRPropertyPages request{};
  request.graph = graph;
  // Kind 2 with selector 1 opens the pages at an axis: the start page is 2, and that page is
  // titled Category Axis.
  request.kind = 2;
  request.selector = 1;
  ASSERT_EQ(pages(&request), 0);
  EXPECT_EQ(request.startPage, 2);
  ASSERT_NE(request.pages, nullptr);
  EXPECT_EQ(std::u16string(request.pages[2].pszTitle), u"Category Axis");
  EXPECT_EQ(reinterpret_cast<void*>(request.pages[2].pfnDlgProc), axisProc);
  // Frees the page array, so the title and the procedure have to be read before this call.
  EXPECT_EQ(freePages(&request), 0);
  BGRDialogRequest dialog{};
  dialog.graph = graph;
  // No axis has the number 7. The call answers -1 instead of opening a dialog, which would leave
  // the test waiting.
  dialog.axis = 7;
  EXPECT_EQ(axisDialog(nullptr, &dialog), -1);
  destroy(graph);
  kvstg_end(storage);
  dlclose(library);
}

// The shipped library loaded for one test, its exports found by name.
struct ShippedLibrary {
  // Loading may fail and leave the handle null, as a constructor cannot answer. Each test asserts
  // the handle before it goes on, and dlerror then gives the reason.
  ShippedLibrary() : handle(dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~ShippedLibrary() {
    if (handle) dlclose(handle);
  }
  // A copy would close the same handle a second time in its destructor.
  ShippedLibrary(const ShippedLibrary&) = delete;
  ShippedLibrary& operator=(const ShippedLibrary&) = delete;
  void* Find(const char* name) const {
    void* f = handle ? dlsym(handle, name) : nullptr;
    // Reports a missing name but carries on and returns null. That is why the tests assert the
    // pointers they got before the first call through them.
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  void* handle;
};

// The definition page's preview in the shipped library, over its own
// report host: the control shows the working copy exactly as the graph
// draws itself into a memory context of the control's size, for the test
// data's column graph and after the user picks Pie.
TEST(ShippedGraphFunctions, ThePreviewShowsTheWorkingCopyAsItDraws) {
  ShippedLibrary shipped;
  ASSERT_NE(shipped.handle, nullptr) << dlerror();
  using G = BGRGraph*;
  auto create = reinterpret_cast<G (*)(std::intptr_t, kvstg_context*, void*, I32, I32)>(shipped.Find("BGR_CreateGraph"));
  auto destroy = reinterpret_cast<I32 (*)(G)>(shipped.Find("BGR_DestroyGraph"));
  auto pages = reinterpret_cast<I32 (*)(BGRPropertyPages*)>(shipped.Find("BGR_GetPropertyPages"));
  auto freePages = reinterpret_cast<I32 (*)(BGRPropertyPages*)>(shipped.Find("BGR_FreePropertyPages"));
  auto show = reinterpret_cast<I32 (*)(G, kvp::HDC, I32, I32, I32, I32)>(shipped.Find("BGR_ShowGraph"));
  auto type = reinterpret_cast<I32 (*)(G)>(shipped.Find("BGR_GetGraphType"));
  ASSERT_TRUE(create && destroy && pages && freePages && show && type);
  namespace usr = kvp::usr;
  kvstg_context* storage = kvstg_begin(0);
  G graph = create(0, storage, nullptr, 200, 150);
  ASSERT_NE(graph, nullptr);
  BGRPropertyPages request{};
  request.graph = graph;
  // Kind 1 gives the definition page and, with it, a working copy of the graph. The user's choices
  // go to that copy, so everything compared below is drawn from the copy and not from the graph.
  request.kind = 1;
  ASSERT_EQ(pages(&request), 0);
  ASSERT_NE(request.workingCopy, nullptr);
  kvp::testing::register_test_class(u"ShippedGraphSheet", kvp::testing::handler_proc);
  kvp::HWND sheet = usr::create_window(0, u"ShippedGraphSheet", u"", kvp::WS_OVERLAPPED, 0, 0, 600, 500, nullptr,
                                       nullptr, nullptr, nullptr);
  // A reference into the request's page array, used both to create the page and as its parameter,
  // so the request has to live as long as the page.
  const PROPSHEETPAGEW& d = request.pages[0];
  kvp::HWND page = usr::create_dialog_param(
      d.hInstance, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(d.pszTemplate)), sheet, d.pfnDlgProc,
      reinterpret_cast<kvp::LPARAM>(&d));
  ASSERT_NE(page, nullptr);
  usr::show_window(sheet, kvp::SW_SHOW);
  usr::show_window(page, kvp::SW_SHOW);
  kvp::HWND preview = usr::get_dlg_item(page, 1547);
  ASSERT_NE(preview, nullptr);
  const auto shown = [&](kvp::HDC dc, I32 w, I32 h) { return show(request.workingCopy, dc, 0, 0, w, h); };
  const kvp::gdi::Pixels column = bgrExpectPreviewShows(preview, shown, "shipped-graph-preview-column");
  bgrPickGraphType(page, 4);  // Pie
  EXPECT_EQ(type(request.workingCopy), 12);
  // The pixels kept from the column graph must differ from those of the pie. Without this, a
  // preview that never changed together with a copy that never changed would pass.
  EXPECT_NE(bgrExpectPreviewShows(preview, shown, "shipped-graph-preview-pie").px, column.px);
  // The page goes before freePages, which gives back the page data and the working copy it was
  // showing.
  usr::destroy_window(page);
  usr::destroy_window(sheet);
  EXPECT_EQ(freePages(&request), 0);
  destroy(graph);
  kvstg_end(storage);
}

// The getters of the flat interface read back through the shipped library
// what its setters stored; line styles go out as 16-bit values.
TEST(ShippedGraphFunctions, TheGettersReadBackWhatTheSettersStored) {
  ShippedLibrary shipped;
  ASSERT_NE(shipped.handle, nullptr) << dlerror();
  const auto fn = [&](const char* name) { return shipped.Find(name); };
  using G = BGRGraph*;
  auto create = reinterpret_cast<G (*)(std::intptr_t, kvstg_context*, void*, I32, I32)>(fn("BGR_CreateGraph"));
  auto destroy = reinterpret_cast<I32 (*)(G)>(fn("BGR_DestroyGraph"));
  auto setGap = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_SetGap"));
  auto getGap = reinterpret_cast<I32 (*)(G)>(fn("BGR_GetGap"));
  auto setDepth = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_SetDepth"));
  auto getDepth = reinterpret_cast<I32 (*)(G)>(fn("BGR_GetDepth"));
  auto getType = reinterpret_cast<I32 (*)(G)>(fn("BGR_GetGraphType"));
  auto createSeries = reinterpret_cast<std::int16_t (*)(G, const char16_t*, I32)>(fn("BGR_CreateSeries"));
  auto byName = reinterpret_cast<I32 (*)(G, const char16_t*)>(fn("BGR_GetSeriesByName"));
  auto sample = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_CreateSampleData"));
  auto seriesCount = reinterpret_cast<I32 (*)(G)>(fn("BGR_GetSeriesCount"));
  auto itemNumber = reinterpret_cast<double (*)(G, I32, I32, I32)>(fn("BGR_GetItemNumber"));
  auto setLine = reinterpret_cast<I32 (*)(G, I32, std::int16_t)>(fn("BGR_SetSeriesLineType"));
  auto getLine = reinterpret_cast<I32 (*)(G, I32, std::int16_t*)>(fn("BGR_GetSeriesLineType"));
  ASSERT_TRUE(create && destroy && setGap && getGap && setDepth && getDepth && getType && createSeries && byName &&
              sample && seriesCount && itemNumber && setLine && getLine);

  kvstg_context* storage = kvstg_begin(0);
  G graph = create(0, storage, nullptr, 200, 150);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(getType(graph), 6) << "a new graph is a column graph";
  ASSERT_EQ(setGap(graph, 40), 0);
  EXPECT_EQ(getGap(graph), 40);
  ASSERT_GE(setDepth(graph, 120), 0);
  EXPECT_EQ(getDepth(graph), 120);
  EXPECT_EQ(createSeries(graph, u"North", 0), 1);
  EXPECT_EQ(createSeries(graph, u"North", 0), 1) << "an existing name gives its number";
  EXPECT_EQ(byName(graph, u"South"), -1);
  ASSERT_GE(sample(graph, 1), 0);
  ASSERT_GT(seriesCount(graph), 1);
  EXPECT_EQ(itemNumber(graph, 2, 1, 2), 2.0) << "dimension 2 is the series number";
  ASSERT_EQ(setLine(graph, 1, 3), 0);
  // The guard lies directly behind the 16-bit style. A getter that wrote 32 bits would run over
  // it, and 0x7777 would be lost.
  struct {
    std::int16_t style = 0;
    std::int16_t guard = 0x7777;
  } out;
  EXPECT_EQ(getLine(graph, 1, &out.style), 0);
  EXPECT_EQ(out.style, 3);
  EXPECT_EQ(out.guard, 0x7777) << "nothing written past the 16-bit style";
  // A series that does not exist gives -2 here, whereas looking one up by an unknown name gives
  // -1.
  EXPECT_EQ(getLine(graph, 99, &out.style), -2);

  // The axes by code.
  auto setDivs = reinterpret_cast<I32 (*)(G, I32, I32)>(fn("BGR_SetAxisMajorDivs"));
  auto getDivs = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_GetAxisMajorDivs"));
  auto setLabel = reinterpret_cast<I32 (*)(G, I32, const char16_t*)>(fn("BGR_SetAxisLabel"));
  auto getLabel = reinterpret_cast<const char16_t* (*)(G, I32)>(fn("BGR_GetAxisLabel"));
  auto setRange = reinterpret_cast<I32 (*)(G, I32, const double*, const double*)>(fn("BGR_SetAxisMinMaxVal"));
  auto getMax = reinterpret_cast<double (*)(G, I32)>(fn("BGR_GetAxisMaxVal"));
  auto minText = reinterpret_cast<I32 (*)(G, I32, char16_t*, I32)>(fn("BGR_GetAxisMinValString"));
  auto valueType = reinterpret_cast<I32 (*)(G, I32*)>(fn("BGR_GetValueDataType"));
  auto setCategoryType = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_SetCategoryDataType"));
  ASSERT_TRUE(setDivs && getDivs && setLabel && getLabel && setRange && getMax && minText && valueType &&
              setCategoryType);
  ASSERT_EQ(setDivs(graph, 2, 4), 0);
  EXPECT_EQ(getDivs(graph, 2), 4);
  EXPECT_EQ(getDivs(graph, 3), -1) << "no axis 3";
  ASSERT_GE(setLabel(graph, 1, u"Quarter"), 0);
  EXPECT_EQ(std::u16string(getLabel(graph, 1)), u"Quarter");
  // The range is passed by address, one pointer per limit. The lower limit -5 is then read back as
  // text and the upper limit 250 as a number.
  const double low = -5, high = 250;
  ASSERT_EQ(setRange(graph, 2, &low, &high), 0);
  EXPECT_EQ(getMax(graph, 2), 250.0);
  char16_t text[32] = {u'x'};
  EXPECT_EQ(minText(graph, 2, text, 32), 0);
  EXPECT_EQ(std::u16string(text), u"-5");
  I32 type = 0;
  EXPECT_EQ(valueType(graph, &type), 0);
  EXPECT_EQ(type, 2) << "Number";
  EXPECT_EQ(valueType(graph, nullptr), -1);
  EXPECT_EQ(setCategoryType(graph, 1), 1) << "the type it has";

  // Graph flags, categories by text, items by number.
  auto set3D = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_Set3D"));
  auto setStacked = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_SetStacked"));
  auto getStacked = reinterpret_cast<I32 (*)(G)>(fn("BGR_GetStacked"));
  auto insertCategory = reinterpret_cast<I32 (*)(G, I32, const char16_t*)>(fn("BGR_InsertCategory"));
  auto findCategory = reinterpret_cast<I32 (*)(G, const char16_t*)>(fn("BGR_FindCategory"));
  auto deleteCategory = reinterpret_cast<I32 (*)(G, const char16_t*)>(fn("BGR_DeleteCategory"));
  auto itemIsNull = reinterpret_cast<I32 (*)(G, I32, I32)>(fn("BGR_ItemIsNull"));
  auto validType = reinterpret_cast<I32 (*)(G, I32, I32)>(fn("BGR_ValidItemDataType"));
  auto noCoprocessor = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_ForceNoCoprocessor"));
  auto typeName = reinterpret_cast<const char16_t* (*)(I32)>(fn("BGR_GetClickedObjectTypeName"));
  ASSERT_TRUE(set3D && setStacked && getStacked && insertCategory && findCategory && deleteCategory && itemIsNull &&
              validType && noCoprocessor && typeName);
  EXPECT_EQ(set3D(graph, 1), -1) << "a column graph has no 3D form of its own";
  // Any non-zero value turns stacking on: 5 goes in and 1 comes back.
  ASSERT_EQ(setStacked(graph, 5), 0);
  EXPECT_EQ(getStacked(graph), 1);
  // The new category's number is compared with what the lookup finds. After the delete, the lookup
  // and a second delete both answer -1, so deleting twice does no harm but is reported.
  const I32 at = insertCategory(graph, 0, u"Late");
  ASSERT_GT(at, 0);
  EXPECT_EQ(findCategory(graph, u"Late"), at);
  EXPECT_EQ(deleteCategory(graph, u"Late"), 0);
  EXPECT_EQ(findCategory(graph, u"Late"), -1);
  EXPECT_EQ(deleteCategory(graph, u"Late"), -1);
  EXPECT_EQ(itemIsNull(graph, 1, 1), 0);
  EXPECT_EQ(itemIsNull(graph, 1, 999), 1) << "a missing item";
  EXPECT_EQ(validType(graph, 0, 2), 0) << "series are texts";
  EXPECT_EQ(validType(graph, 0, 1), 1);
  EXPECT_EQ(validType(graph, 5, 1), 0);
  EXPECT_EQ(noCoprocessor(graph, 1), 0);
  EXPECT_NE(typeName(1), nullptr);

  // Pairs of doubles: a count of 3 inserts nothing.
  auto itemCount = reinterpret_cast<I32 (*)(G, I32)>(fn("BGR_GetItemCount"));
  auto insertPair = reinterpret_cast<I32 (*)(G, I32, I32, const double*, I32)>(fn("BGR_InsertItemDouble"));
  auto release = reinterpret_cast<I32 (*)(G)>(fn("BGR_ReleaseExpressionAnchor"));
  auto computeColumn = reinterpret_cast<std::int16_t (*)(G, I32)>(fn("BGR_GetExpressionComputeColumnNumber"));
  ASSERT_TRUE(itemCount && insertPair && release && computeColumn);
  // Three values, so that a count of 3 stays inside the array. Counts of 3 and 1 are refused with
  // different answers, -3 and -2, and the number of items stays as it was.
  const double pair[3] = {1.5, 7.0, 9.0};
  const I32 items = itemCount(graph, 1);
  EXPECT_EQ(insertPair(graph, 1, 0, pair, 3), -3);
  EXPECT_EQ(insertPair(graph, 1, 0, pair, 1), -2);
  EXPECT_EQ(itemCount(graph, 1), items);
  EXPECT_EQ(release(graph), 0);
  EXPECT_EQ(computeColumn(graph, 10), -1);
  auto invert = reinterpret_cast<I32 (*)(G, void*, I32, I32, I32)>(fn("BGR_InvertPainterObject"));
  ASSERT_NE(invert, nullptr);
  EXPECT_EQ(invert(graph, nullptr, 0, 0, 12), 0) << "the pie labels are not inverted";
  EXPECT_EQ(invert(graph, nullptr, 0, 0, 3), -1);
  EXPECT_EQ(destroy(graph), 0);
  kvstg_end(storage);
}

// A whole axis read through the shipped library's export is applied to a
// second graph, after which every getter of the axis answers alike; the
// graph's own expression anchor goes through the export, a handed-over one
// stays with its holder.
TEST(ShippedGraphFunctions, AnAxisCopiesWholeAndTheGraphsOwnAnchorIsDestroyed) {
  ShippedLibrary shipped;
  ASSERT_NE(shipped.handle, nullptr) << dlerror();
  const auto fn = [&](const char* name) { return shipped.Find(name); };
  using G = BGRGraph*;
  auto create = reinterpret_cast<G (*)(std::intptr_t, kvstg_context*, void*, I32, I32)>(fn("BGR_CreateGraph"));
  auto destroy = reinterpret_cast<I32 (*)(G)>(fn("BGR_DestroyGraph"));
  auto getValues = reinterpret_cast<I32 (*)(G, I32, void*)>(fn("BGR_GetAxisValues"));
  auto setValues = reinterpret_cast<I32 (*)(G, I32, void*)>(fn("BGR_SetAxisValues"));
  // Looks the setter up by name on each use; all of these take a graph, an axis and one integer.
  auto setInt = [&](const char* name) { return reinterpret_cast<I32 (*)(G, I32, I32)>(fn(name)); };
  auto setLabel = reinterpret_cast<I32 (*)(G, I32, const char16_t*)>(fn("BGR_SetAxisLabel"));
  auto setRange = reinterpret_cast<I32 (*)(G, I32, const double*, const double*)>(fn("BGR_SetAxisMinMaxVal"));
  auto setRound = reinterpret_cast<I32 (*)(G, I32, double)>(fn("BGR_SetAxisRoundTo"));
  auto setEvery = reinterpret_cast<I32 (*)(G, I32, I32)>(fn("BGR_SetAxisLabelEveryN"));
  ASSERT_TRUE(create && destroy && getValues && setValues && setLabel && setRange && setRound && setEvery);
  kvstg_context* storage = kvstg_begin(0);
  G from = create(0, storage, nullptr, 200, 150);
  G to = create(0, storage, nullptr, 200, 150);
  ASSERT_TRUE(from && to);

  // Every getter of an axis as text, one table.
  const char* const whole[] = {"AutoScale",   "DropLines",     "Frame",          "MajorDivs",    "MajorGridLine",
                               "MajorTic",    "MinorDivs",     "MinorGridLine",  "MinorTic",     "OriginLine",
                               "PrimaryLine", "ScaleType",     "SecondaryLine",  "ShadeBackEdge", "ValueType"};
  // Turns the state of one axis into a single text, so two axes can be compared at once and a
  // difference is readable in the failure message. The names in the table are completed to
  // BGR_GetAxis exports.
  auto show = [&](G g, I32 axis) {
    std::string out;
    for (const char* name : whole)
      out += std::string(name) + "=" +
             std::to_string(reinterpret_cast<I32 (*)(G, I32)>(fn(("BGR_GetAxis" + std::string(name)).c_str()))(g, axis)) +
             " ";
    const char16_t* label = reinterpret_cast<const char16_t* (*)(G, I32)>(fn("BGR_GetAxisLabel"))(g, axis);
    const std::u16string text16 = label ? label : u"(none)";
    out += "Label=" + std::string(text16.begin(), text16.end()) + " ";
    for (const char* name : {"BGR_GetAxisMinVal", "BGR_GetAxisMaxVal", "BGR_GetAxisRoundTo"})
      out += std::to_string(reinterpret_cast<double (*)(G, I32)>(fn(name))(g, axis)) + " ";
    // Starts at -1, as does the unit below, so a getter that writes nothing leaves a visible mark
    // instead of an arbitrary number.
    std::int16_t every = -1;
    reinterpret_cast<I32 (*)(G, I32, std::int16_t*)>(fn("BGR_GetAxisLabelEveryN"))(g, axis, &every);
    I32 unit = -1;
    reinterpret_cast<I32 (*)(G, I32, I32*)>(fn("BGR_GetAxisRoundToUnit"))(g, axis, &unit);
    out += "EveryN=" + std::to_string(every) + " RoundToUnit=" + std::to_string(unit);
    for (const char* name : {"BGR_GetAxisMinValString", "BGR_GetAxisMaxValString"}) {
      char16_t text[32] = {};
      reinterpret_cast<I32 (*)(G, I32, char16_t*, I32)>(fn(name))(g, axis, text, 32);
      out += std::string(" ") + std::string(text, text + std::char_traits<char16_t>::length(text));
    }
    return out;
  };
  for (I32 axis = 0; axis <= 2; ++axis) {
    const char16_t* labels[] = {u"Quarter", u"Sales", u"Region"};
    ASSERT_GE(setLabel(from, axis, labels[axis]), 0) << axis;
    // The divisions differ by axis, 3, 4 and 5, and so do the labels. A copy that took the wrong
    // axis would therefore not compare equal.
    ASSERT_EQ(setInt("BGR_SetAxisMajorDivs")(from, axis, 3 + axis), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisMinorDivs")(from, axis, 1 + axis), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisMajorGridLine")(from, axis, 1), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisMinorTic")(from, axis, 2), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisDropLines")(from, axis, 3), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisFrame")(from, axis, 2), 0) << axis;
    ASSERT_EQ(setInt("BGR_SetAxisShadeBackEdge")(from, axis, 1), 0) << axis;
    setEvery(from, axis, 2);
  }
  // A fixed range (an auto-scaled axis carries none).
  const double low = -5, high = 250;
  // Scaling is turned off before the range is set, since the limits are to be carried in the axis
  // block.
  ASSERT_EQ(setInt("BGR_SetAxisAutoScale")(from, 2, 0), 0);
  ASSERT_EQ(setRange(from, 2, &low, &high), 0);
  setRound(from, 2, 5);
  for (I32 axis = 0; axis <= 2; ++axis) {
    // The two axes must differ before the copy; otherwise their equality after it would prove
    // nothing.
    ASSERT_NE(show(from, axis), show(to, axis)) << axis;
    BGRAxisBlock block{};
    ASSERT_EQ(getValues(from, axis, &block), 0) << axis;
    ASSERT_EQ(setValues(to, axis, &block), 0) << axis;
    EXPECT_EQ(show(to, axis), show(from, axis)) << axis;
  }
  BGRAxisBlock block{};
  EXPECT_EQ(getValues(from, 3, &block), -1) << "no axis 3";
  EXPECT_EQ(getValues(from, -1, &block), -1);
  EXPECT_EQ(getValues(from, 1, nullptr), -1);
  EXPECT_EQ(setValues(to, 1, nullptr), -1);
  EXPECT_EQ(getValues(nullptr, 1, &block), -1);

  // The anchors.
  auto anchorOf = reinterpret_cast<I32 (*)(G, void**)>(fn("BGR_GetExpressionAnchor"));
  auto handOver = reinterpret_cast<I32 (*)(G, void*, void**, I32)>(fn("BGR_SetExpressionAnchorEx"));
  auto destroyAnchor = reinterpret_cast<I32 (*)(G)>(fn("BGR_DestroyExpressionAnchor"));
  ASSERT_TRUE(anchorOf && handOver && destroyAnchor);
  void* own = nullptr;
  // The graph gives a window of its own as its anchor, and destroying the anchor ends that window.
  ASSERT_EQ(anchorOf(from, &own), 0);
  ASSERT_TRUE(kvp::usr::is_window(static_cast<kvp::HWND>(own)));
  EXPECT_EQ(destroyAnchor(from), 0);
  EXPECT_FALSE(kvp::usr::is_window(static_cast<kvp::HWND>(own))) << "the graph's own anchor is gone";
  kvp::HWND parent = kvp::usr::create_window(0, u"STATIC", u"", 0, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
  void* held = nullptr;
  // Here the anchor is created under a parent and handed to the caller. Destroying the anchor
  // answers 0 but leaves the window alone, and so does destroying the graph, so the test has to
  // destroy it, before the parent.
  ASSERT_EQ(handOver(to, parent, &held, 0), 0);
  EXPECT_EQ(destroyAnchor(to), 0);
  EXPECT_TRUE(kvp::usr::is_window(static_cast<kvp::HWND>(held))) << "the holder's anchor stays";
  EXPECT_EQ(destroyAnchor(nullptr), -1);
  destroy(from);
  destroy(to);
  EXPECT_TRUE(kvp::usr::is_window(static_cast<kvp::HWND>(held)));
  kvp::usr::destroy_window(static_cast<kvp::HWND>(held));
  kvp::usr::destroy_window(parent);
  kvstg_end(storage);
}

// The bars of a graph page at 72 pixels to the inch, in their colour (pure
// red): each bar's height in its middle, from left to right.
std::vector<int> BarHeights(const pdf_testing::Raster& page, const pdf_testing::Box& bars) {
  const auto red = [&](int x, int y) {
    const unsigned char* p = page.at(x, y);
    // Near red counts as red, which allows for small differences of the renderer, while the soft
    // edge of a bar does not count.
    return p[0] > 240 && p[1] < 16 && p[2] < 16;
  };
  std::vector<int> heights;
  // Runs one column past the right edge. The last bar is closed there; without that step a bar
  // that reaches the edge would never be added.
  for (int x = bars.left, from = -1; x <= bars.right + 1; ++x) {
    // Looks along the row just above the bottom, which every bar crosses however low it is. The
    // range check comes first, so the extra column is not read.
    const bool in = x <= bars.right && red(x, bars.bottom - 1);
    if (in && from < 0) from = x;
    if (in || from < 0) continue;
    // The column x is already outside the bar, so the bar spans from to x - 1. A bar from 10 to 19
    // is closed at x = 20 and measured at column 14.
    const int middle = (from + x - 1) / 2;
    int top = bars.bottom;
    while (top > bars.top && red(middle, top - 1)) --top;
    // The bottom row is counted too: with the bottom at 200 and red up to row 171 the height is
    // 30. The loop stops at the top of the box, so it cannot leave it.
    heights.push_back(bars.bottom - top + 1);
    from = -1;
  }
  return heights;
}

// The script's SaveAs with the PDF type on a Rowpane's graph object, in the
// shipped library with its own PDF output: a file that can be written gives
// 1 and one page that shows that graph alone (its back colour over the
// graph's box, its title above its bars, the bars in the ratio of the
// values, nothing of the report's green heading or rows); a file that
// cannot be written gives -1 and no file. The same for a graph whose values
// are sums over the rows of each category.
TEST(ShippedGraphFunctions, AGraphObjectSavedAsPdfThroughTheScriptShowsThatGraphAlone) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto saveAs = engine.get<Fn>("fngrSaveAs");
  ASSERT_TRUE(saveAs && engine.create && engine.compile);
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/kvgrpdfXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path dir(folder);
  const std::u16string windowsDir = kvp::file::from_host_path(dir.string()).value_or(u"");
  ASSERT_FALSE(windowsDir.empty());
  // The profile file and the temporary path are moved into the test's own folder. Both are
  // settings of the whole process and are set back at the end, before the folder is removed.
  kvp::profile::set_profile_file(kvp::text::from_utf8((dir / "win.ini").string()));
  kvp::file::set_temp_path(windowsDir);
  kvstg_context* storage = kvstg_begin(0);
  ob_this* session = ob_mgr_init(nullptr, storage);
  OT_EXPR_SLOT result{};
  session->returnRecord = &result;

  // Builds the definition text. Colours are numbers with red in the lowest byte: 32768 is
  // 0x008000, the green 0, 128, 0; 16711680 is 0xFF0000, pure blue; 14745599 is 0xE0FFFF, which is
  // 255, 255, 224. The checks below look for these colours.
  const auto report = [](const std::u16string& values, const std::u16string& rows) {
    return u"table(column=(type=char(20) name=region dbname=\"region\") "
           u"column=(type=number name=amount dbname=\"amount\") retrieve=\"select region, amount from t\")\n"
           u"rowpane(units=1)\nheader(height=40) detail(height=20) summary(height=320)\n"
           u"text(band=header x=\"0\" y=\"0\" height=\"30\" width=\"300\" text=\"Heading\" color=\"32768\" "
           u"font.height=\"-20\" name=heading)\n"
           u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"18\" width=\"200\" name=region)\n"
           u"graph(band=summary name=chart x=\"10\" y=\"10\" height=\"300\" width=\"400\" graphtype=\"7\" "
           u"title=\"Sales\" title.dispattr.textcolor=\"16711680\" backcolor=\"14745599\" "
           u"category=\"region\" values=\"" + values + u"\")\n"
           u"data(" + rows + u")\n";
  };
  // Both cases must give bars of 30, 60 and 90. In the second the two rows of north, 10 and 20,
  // are summed to 30, so drawing rows instead of sums would show in the heights.
  const struct {
    const char* what;
    std::u16string definition;
  } cases[] = {
      {"values", report(u"amount", u"\"north\", 30, \"south\", 60, \"east\", 90")},
      {"sums", report(u"sum(amount for graph)", u"\"north\", 10, \"south\", 60, \"north\", 20, \"east\", 90")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RPInstance* r = engine.Report(c.definition);
    ASSERT_NE(r, nullptr);
    kvp::HWND parent = ShippedEngine::Owner(u"kvgrpdfowner");
    auto* window = static_cast<kvp::HWND>(engine.Window(parent, r));
    ASSERT_NE(window, nullptr);
    // The window layer's record of the Rowpane control.
    Control control(window);
    // Create and run data stay empty: a Rowpane's graph is found by its name in the report,
    // through the window.
    CTLDATA record{};
    record.classId = kRowpaneClass;
    record.object = &control;
    record.hwnd = window;
    kvp::usr::set_prop(window, kCtlDataProperty, &record);
    session->currentInstance = &control;
    const auto save = [&](const std::u16string& file) {
      OT_DATA_NODE args[] = {{ot_word(u"chart"), OT_STORE_POINTER, OT_STRING},
                             {ot_word(file.c_str()), OT_STORE_POINTER, OT_STRING},
                             {17, OT_STORE_SHORT, OT_INTEGER},
                             {1, OT_STORE_SHORT, OT_INTEGER}};
      ot_set_arglist(session, args, nullptr);
      result = OT_EXPR_SLOT{};
      // The function answers 1 both for a written file and for one that cannot be written. Whether
      // the file was saved is told by the result, which the lambda returns.
      EXPECT_EQ(saveAs(session, 4), 1);
      return static_cast<std::int16_t>(result.node.value);
    };
    const std::filesystem::path pdf = dir / (std::string(c.what) + ".pdf");
    EXPECT_EQ(save(windowsDir + u"\\" + kvp::text::from_utf8(pdf.filename().string())), 1);
    const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf, true);
    ASSERT_EQ(printed.pages, 1);
    for (const char* hidden : {"Heading", "north", "south", "east"})
      EXPECT_EQ(printed.texts[0].find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(pdf_testing::ColourBox(pdf, 1, 0, 128, 0).width(), 0) << "no green heading";
    // The graph's box (400 x 300 pixels at 96 to the inch: 300 x 225
    // points) holds everything drawn: its title above its bars.
    const pdf_testing::Box back = pdf_testing::ColourBox(pdf, 1, 255, 255, 224);
    // 400 pixels at 96 to the inch are 400 * 72 / 96 = 300 points, and 300 pixels are 225. The
    // tolerance of 4 takes up rounding at the edges.
    EXPECT_NEAR(back.width(), 300, 4);
    EXPECT_NEAR(back.height(), 225, 4);
    const pdf_testing::Box bars = pdf_testing::ColourBox(pdf, 1, 255, 0, 0);
    const pdf_testing::Box title = pdf_testing::ColourBox(pdf, 1, 0, 0, 255);
    ASSERT_GT(bars.width(), 0) << "no bars in their colour";
    ASSERT_GT(title.width(), 0) << "no title in its colour";
    EXPECT_LT(title.bottom, bars.top) << "the title stands above the bars";
    // At 72 dots to the inch one pixel is one point, so the raster can be compared directly with
    // the boxes measured above.
    const pdf_testing::Raster page = pdf_testing::RasterPage(pdf, 1, "-r 72");
    ASSERT_GT(page.width, bars.right);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        const unsigned char* p = page.at(x, y);
        // Skips near-white paper. The graph's back colour is not skipped, as its blue of 224 is
        // below the limit, so it counts as drawn and must lie inside the box as well.
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) continue;
        ASSERT_TRUE(x >= back.left - 1 && x <= back.right + 1 && y >= back.top - 1 && y <= back.bottom + 1)
            << "drawn outside the graph at " << x << "," << y;
      }
    // Three bars of 30, 60 and 90 (given, or summed over the rows of
    // their category).
    std::vector<int> heights = BarHeights(page, bars);
    ASSERT_EQ(heights.size(), 3u);
    // Sorted, because the order of the bars follows the order of the categories, which is not
    // under test. The heights then stand as 1 to 2 to 3, within 3 pixels.
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[1], 2 * heights[0], 3);
    EXPECT_NEAR(heights[2], 3 * heights[0], 3);

    // A file that cannot be written: -1, and nothing is left there.
    EXPECT_EQ(save(windowsDir + u"\\missing\\chart.pdf"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // The window points to the record of this round of the loop, which ends with the round, so the
    // property is removed first.
    kvp::usr::remove_prop(window, kCtlDataProperty);
    kvp::usr::destroy_window(parent);
  }
  // The session still points to the control of the last round, which no longer exists. It is
  // cleared before the session is ended.
  session->currentInstance = nullptr;
  ob_mgr_terminate(session);
  kvstg_end(storage);
  kvp::file::set_temp_path(std::nullopt);
  kvp::profile::set_profile_file(u"");
  std::filesystem::remove_all(dir);
}

}  // namespace

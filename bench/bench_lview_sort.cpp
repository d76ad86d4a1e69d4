// A list view's user-defined sort of 5,000 items, each comparison the
// script's sort event (through the window layer's event road to a stand-in
// routine that compares the two items' keys), against the label sort of the
// same items (LVM_SORTITEMS with the case-free comparison of their label
// texts), in one run. The figure is what the event road costs per
// comparison, on top of the heap sort and the write-back of every item.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/bench_fields.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "vm/builtins/controls/fnlview.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kItems = 5000;

class Fields : public kvbench::Fields {
 public:
  Fields() : kvbench::Fields(70, OT_DATA_NODE{0, OT_STORE_LONG, OT_LONG}) {}
};

std::vector<std::u16string> g_labels;
std::int32_t g_answer = 0;
std::uint64_t g_events = 0;

// Starts from the default seams and replaces three. run_event leaves its comparison in g_answer
// and return_value hands it on, so each answer must be fetched before the next event runs.
kvvm::fn::DispatchSeams stand_in() {
  kvvm::fn::DispatchSeams t = kvvm::fn::default_dispatch_seams();
  t.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return token == FN_EVT_lvnsort ? 7 : FN_TOKEN_NONE;
  };
  t.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE* args, std::uint32_t) -> std::uint32_t {
    ++g_events;
    // The arguments count from 1: a value of 1 reads g_labels[0]. The texts compare by character,
    // not by number, so "item 52" comes before "item 7" and gives -1.
    const std::u16string& a = g_labels[args[0].value - 1];
    const std::u16string& b = g_labels[args[1].value - 1];
    g_answer = a < b ? -1 : a > b ? 1 : 0;
    return 0;
  };
  t.return_value = [](ob_this*) { return g_answer; };
  return t;
}

struct Fixture {
  Fixture() {
    kvp::usr::WindowClass wc{};
    // The list's notifications arrive at its parent, which passes them to FN_CtlNotify; all else
    // gets the default handling.
    wc.proc = [](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> kvp::LRESULT {
      if (m == kvp::WM_NOTIFY) return FN_CtlNotify(w, m, wp, lp);
      return kvp::usr::def_window_proc(w, m, wp, lp);
    };
    wc.className = u"BenchListViewSortParent";
    kvp::usr::register_class(wc);
    s.storage = kvstg_begin(0);
    // When FN_Init gives no task state, the fixture's own member serves instead, and the
    // destructor then leaves out FN_Uninit.
    FnTaskState* task = FN_Init(&s, s.storage, nullptr, 1);
    state = task ? task : &own;
    s.windowState = state;
    parent = kvp::usr::create_window(0, u"BenchListViewSortParent", u"", 0, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                                     nullptr);
    list = kvp::usr::create_window(0, u"KVListView32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | 1, 0, 0, 300, 300,
                                   parent, reinterpret_cast<kvp::HMENU>(std::intptr_t{101}), nullptr, nullptr);
    // The record and its create data are allocated from the session's storage, so the destructor
    // frees neither by itself and ends the storage last.
    record = static_cast<CTLDATA*>(kvstg_alc(s.storage, sizeof(CTLDATA), nullptr));
    *record = CTLDATA{};
    record->classId = FN_CLASS_LISTVIEW;
    record->kind = 12;
    record->object = &object;
    record->hwnd = list;
    record->task = &s;
    auto* attrs = static_cast<FN_LISTVIEW_CREATE*>(kvstg_alc(s.storage, sizeof(FN_LISTVIEW_CREATE), nullptr));
    *attrs = FN_LISTVIEW_CREATE{};
    record->createData = attrs;
    FN_CtlAttach(&s, record, parent);
    table = stand_in();
    // The table is installed by address. It is a member so that it lives as long as it is
    // installed, and the destructor takes it out first.
    kvvm::fn::install_dispatch_seams(&table);
    // A fixed seed gives the same labels in every run. Two items may get the same number, hence
    // the same label.
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < kItems; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      std::u16string label = u"item ";
      for (char c : std::to_string(x % 1000000u)) label.push_back(static_cast<char16_t>(c));
      g_labels.push_back(label);
    }
  }
  ~Fixture() {
    kvvm::fn::install_dispatch_seams(nullptr);
    kvp::usr::destroy_window(list);
    FN_WndDetach(&s, parent);
    kvp::usr::destroy_window(parent);
    if (state != &own) FN_Uninit(&s);
    kvstg_end(s.storage);
  }
  // The items again, in their first order.
  bool refill() {
    kvp::usr::send_message(list, 0x1009, 0, 0);  // LVM_DELETEALLITEMS
    for (const std::u16string& label : g_labels)
      if (FN_ListViewAddInitialItem(&s, record, label.c_str(), 0) < 0) return false;
    return true;
  }
  bool ordered() {
    std::u16string previous;
    // Samples every 97th item, 0 to 4947, which is 52 of the 5,000. Equal neighbours pass, as only
    // a smaller label after a larger one fails.
    for (int i = 0; i < kItems; i += 97) {
      kvp::LvItem it{};
      it.mask = kvp::LVIF_PARAM;
      it.iItem = i;
      kvp::usr::send_message(list, 0x104B, 0, reinterpret_cast<kvp::LPARAM>(&it));
      const auto* rec = reinterpret_cast<const LVITEMDATA*>(it.lParam);
      if (!rec || !rec->label) return false;
      std::u16string now = rec->label;
      // Folds A to Z to lower case, since the label sort ignores case. The labels made here have
      // no capitals, so the event's plain comparison agrees with this order.
      for (char16_t& c : now) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
      if (now < previous) return false;
      previous = now;
    }
    return true;
  }
  ob_this s;
  FnTaskState own{};
  FnTaskState* state = nullptr;
  Fields object;
  kvp::HWND parent = nullptr, list = nullptr;
  CTLDATA* record = nullptr;
  kvvm::fn::DispatchSeams table{};
};

// Built at the first call and shared by both benchmarks, so they sort the same labels in the same
// list.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_UserDefinedSort(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Refilling and checking stay outside the measured time. Without a refill, later iterations
    // would sort a list already in order.
    state.PauseTiming();
    if (!f.refill()) state.SkipWithError("the items were not made");
    const std::uint64_t before = g_events;
    state.ResumeTiming();
    if (FN_ListViewSortItems(&f.s, f.record, 0) != 1) state.SkipWithError("the sort failed");
    state.PauseTiming();
    if (g_events == before || !f.ordered()) state.SkipWithError("the sort event did not order the items");
    state.ResumeTiming();
  }
}

void BM_LabelSort(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.refill()) state.SkipWithError("the items were not made");
    state.ResumeTiming();
    // The block can live on the stack because the send returns only after the sort is done. Its
    // address travels as the message's first parameter, the comparison function as the second.
    FN_LVSORTBLOCK block{&f.s, f.record, 1, 0};
    if (!kvp::usr::send_message(f.list, 0x1030, reinterpret_cast<kvp::WPARAM>(&block),
                                reinterpret_cast<kvp::LPARAM>(&FN_ListViewCompare)))
      state.SkipWithError("the sort failed");
    state.PauseTiming();
    if (!f.ordered()) state.SkipWithError("the label sort did not order the items");
    state.ResumeTiming();
  }
}

BENCHMARK(BM_UserDefinedSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: a sort through the sort event is no slower than the label sort.
  reporter.ratio_line("5,000 items: user-defined sort through the sort event / label sort", "BM_UserDefinedSort",
                      "BM_LabelSort", 1);
  return reporter.exit_code();
}

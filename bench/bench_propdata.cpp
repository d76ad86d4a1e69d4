// Reading 10 000 rows of 10 columns through the property path "data" (one
// rpGetProperty call that gives the rows as an array of arrays) against a
// loop of rpGetItemString over the same items of the same report window.
#include <cstdint>
#include <deque>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/api/rpflat.h"
#include "engine/api/rpobjstore.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/user.h"

namespace {

// One report window is filled with 100,000 short texts, and two benchmarks read them all back and
// add up their lengths. The property benchmark stands in for the virtual machine: its host queues
// the arguments, the library pulls them out, and the result lands in the host for counting. The
// other benchmark asks the window for its items one by one. Both reach the window through a global
// pointer, which main sets before any benchmark runs.
constexpr int kRows = 10000;
constexpr int kColumns = 10;

// Builds the source of a table with columns c1 to c10. The longest text stored, "r10000c10", has 9
// characters and so fits char(12).
std::u16string report_text() {
  std::u16string columns;
  for (int c = 1; c <= kColumns; ++c) {
    const std::string n = std::to_string(c);
    const std::u16string name(n.begin(), n.end());
    columns += u"column=(type=char(12) name=c" + name + u" dbname=\"c" + name + u"\") ";
  }
  return u"release 12;\ntable(" + columns + u"retrieve=\"select * from t\")";
}

// The virtual machine's side of one call: its two arguments, the root
// receiver and the result.
struct Host : RPScriptHost {
  struct Object {
    RPObjectStorage* record;
  };
  // Hands out the queued arguments front first and removes them, so the queue has to be filled
  // again before each call. An empty queue answers false.
  bool NextArgument(ob_this*, RPScriptValue* out) override {
    if (args.empty()) return false;
    *out = std::move(args.front());
    args.pop_front();
    return true;
  }
  // The receiver travels as a void pointer to Object, which is the type Record casts it back to;
  // the two must stay in step.
  void* Receiver(ob_this*) override { return &root; }
  RPObjectStorage* Record(void* object) override { return static_cast<Object*>(object)->record; }
  void SetResult(ob_this*, RPScriptValue&& value) override { result = std::move(value); }
  std::deque<RPScriptValue> args;
  Object root{nullptr};
  RPScriptValue result;
};

// A report window of kRows rows, every item "r<row>c<column>".
class Report {
 public:
  // Any failing step returns early and leaves ready false, which makes both benchmarks skip with
  // an error.
  Report() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(report_text().c_str(), error, nullptr, 0);
    if (!r) return;
    window = rpCreateWindow(nullptr, u"", 0, 0, 0, 300, 200, nullptr, 1, nullptr, r);
    if (!window) return;
    for (int i = 0; i < kRows; ++i) {
      // The returned row number counts from 1, while tblSetItemString below takes the row from 0:
      // the first pass expects 1 and stores "r1c1" at row 0, column 1.
      if (tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) != i + 1) return;
      for (int c = 1; c <= kColumns; ++c) {
        const std::string text = "r" + std::to_string(i + 1) + "c" + std::to_string(c);
        tblSetItemString(r, i, c, std::u16string(text.begin(), text.end()).c_str());
      }
    }
    ready = true;
  }
  // Also runs after a half-finished set-up, so each pointer is tested before use.
  ~Report() {
    if (r && r->report) r->report->Destroy();
  }
  RPInstance* r = nullptr;
  void* window = nullptr;
  bool ready = false;
};

Report* gReport = nullptr;

void BM_PropertyData(benchmark::State& state) {
  if (!gReport->ready) return state.SkipWithError("no report");
  Host host;
  RPScriptHost* previous = rpSetScriptHost(&host);
  host.root.record = rpCreateObjectStorage(gReport->window, nullptr, nullptr);
  std::size_t units = 0;
  for (auto _ : state) {
    RPScriptValue name, last;
    name.kind = RPScriptValue::String;
    name.text = u"data";
    last.kind = RPScriptValue::Boolean;
    last.integer = 1;
    // Copied in afresh each pass because NextArgument empties the queue; the two entries match the
    // count of 2 passed to rpGetProperty.
    host.args = {name, last};
    if (rpGetProperty(nullptr, 2) != 1 || host.result.items.size() != kRows) {
      state.SkipWithError("rpGetProperty failed");
      // Leaves the loop instead of returning, so that the storage is still freed and the previous
      // host put back.
      break;
    }
    // Starts again each pass, so the sum covers one reading of the table, as in the item loop.
    units = 0;
    for (const RPScriptValue& row : host.result.items)
      for (const RPScriptValue& item : row.items) units += item.text.size();
  }
  rpFreeObjectStorage(host.root.record);
  // The host is a local object, so the library must stop pointing to it before this function ends.
  rpSetScriptHost(previous);
  benchmark::DoNotOptimize(units);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_GetItemStringLoop(benchmark::State& state) {
  if (!gReport->ready) return state.SkipWithError("no report");
  std::size_t units = 0;
  char16_t buffer[64];
  for (auto _ : state) {
    units = 0;
    // Rows count from 1 here, unlike in tblSetItemString.
    for (int i = 1; i <= kRows; ++i) {
      for (int c = 1; c <= kColumns; ++c) {
        if (rpGetItemString(gReport->window, i, c, buffer, 64, 0, 0) != 0) {
          state.SkipWithError("rpGetItemString failed");
          return;
        }
        units += std::char_traits<char16_t>::length(buffer);
      }
    }
  }
  benchmark::DoNotOptimize(units);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(BM_PropertyData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetItemStringLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  // Lives in main's frame, so it outlasts every benchmark that uses the global pointer.
  Report report;
  gReport = &report;
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the property also builds the array of values: two and a half item loops.
  reporter.ratio_line("rpGetProperty(\"data\") of 10k x 10 items / rpGetItemString loop", "BM_PropertyData",
                      "BM_GetItemStringLoop", 2.5);
  return reporter.exit_code();
}

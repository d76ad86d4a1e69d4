// A keystroke typed into a drop-down report column of 10,000 child rows:
// the child report searched for the typed prefix, the row selected and
// shown, against an in-memory prefix scan of the same texts from the same
// place.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;

// Both benchmarks and ok() use this count, so the child report and the plain vector hold the same
// number of texts.
constexpr int kRows = 10000;

// The one column drops down the report named in ddrp.name and takes both its display text and its
// data from that report's "name" column. That column must therefore exist under this name in
// kChild.
constexpr char16_t kParent[] =
    u"release 12;\ntable(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
    u"rowpane(units=1)\ndetail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"120\" tabsequence=10 name=a ddrp.name=\"kids\" "
    u"ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"name\" ddrp.limit=0 ddrp.allowedit=yes)\n";
constexpr char16_t kChild[] =
    u"release 12;\ntable(column=(type=char(20) name=name dbname=\"name\") retrieve=\"select name from k\")\n"
    u"rowpane(units=1)\ndetail(height=16)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"120\" tabsequence=10 name=name)\n";

// Ignores both arguments: whatever report is asked for, the answer is a freshly compiled kChild.
// The error text is dropped, so the fixture finds out about a failure only by checking
// entry->child.
RPInstance* load_child(RPInstance*, const char16_t*) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  return rpCompile(kChild, error, nullptr, 0);
}

kvp::LRESULT owner_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}

// The letter cycles with i and the number makes each text unique: 27 % 26 is 1, so i = 27 gives
// "brow27", and i = 9999 gives "prow9999". Rows that share a first letter are thus 26 apart.
std::u16string name_of(int i) {
  // Spread over the alphabet: "a0001 ..." to "z9999 ...".
  const std::string n = std::to_string(i);
  std::u16string s(1, static_cast<char16_t>(u'a' + i % 26));
  s += u"row";
  s.append(n.begin(), n.end());
  return s;
}

// Pairs of a short and a longer prefix, each with several hundred matches. Starting at index 0,
// the scan goes "q" to 16, "qr" to 42, "m" to 64, "mr" to 90, so a search normally ends within 26
// texts unless it wraps past the end.
const std::u16string kTyped[] = {u"q", u"qr", u"m", u"mr", u"z", u"zro", u"b", u"br"};

// Builds the windows, the parent report and the filled child step by step. Each early return
// leaves entry, or its child, null, so a half-built fixture is recognised by ok() and not by an
// exception.
struct Fixture {
  Fixture() {
    usr::WindowClass wc{};
    wc.proc = owner_proc;
    wc.className = u"kvbenchdropdownowner";
    // A fixture is built for every run of the benchmark function, so the class may be registered
    // already. The result that counts is create_window's, checked below.
    usr::register_class(wc);
    parent = usr::create_window(0, wc.className, u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(kParent, error, nullptr, 0);
    if (!r || !parent) return;
    window = static_cast<kvp::HWND>(
        rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 300, 200, parent, 1, nullptr, r));
    if (!window) return;
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    // The cast yields null if the service is of another type. Line order matters here: the entry
    // and its child are used only after these checks.
    editors = dynamic_cast<RPEditStyleService*>(rpEditorService(r->report));
    styles = rpFindService<RPColumnEditStyles>(r->report);
    if (!editors || !styles || editors->entries.empty()) return;
    entry = &editors->entries[0];
    if (!entry->child) return;
    for (int i = 0; i < kRows; ++i) {
      // Each new row has to land at the end, because the text is written to row i straight
      // afterwards.
      tblInsertRow(entry->child, 0, RP_BUFFER_PRIMARY, 0);
      texts.push_back(name_of(i));
      tblSetItemString(entry->child, i, 1, texts.back().c_str());
    }
    // Comes after the filling, so the cell becomes current when the child already has all its
    // rows.
    editors->SetCurrentCell(0, 0, 0, 0, -1, 0);
  }
  ~Fixture() {
    if (parent) usr::destroy_window(parent);
  }
  bool ok() const { return entry && entry->child && entry->child->dataTable->BufferRowCount(0) == kRows; }

  kvp::HWND parent = nullptr, window = nullptr;
  RPInstance* r = nullptr;
  RPEditStyleService* editors = nullptr;
  RPColumnEditStyles* styles = nullptr;
  RPEditorEntry* entry = nullptr;
  std::vector<std::u16string> texts;
};

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The length test comes first and keeps text[i] in range. An empty prefix matches every text, and
// case is ignored for a to z only.
bool starts_with(const std::u16string& text, const std::u16string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

void BM_TypeAheadInChildReport(benchmark::State& state) {
  // Set up outside the timed loop, so compiling the reports and inserting 10,000 rows don't count.
  Fixture f;
  if (!f.ok()) return state.SkipWithError("the drop-down report has no child rows");
  std::size_t i = 0;
  for (auto _ : state) {
    const std::u16string& typed = kTyped[i++ % std::size(kTyped)];
    if (!f.styles->SearchDropDownAsTyped(f.entry->dropDown, typed.c_str()))
      return state.SkipWithError("a typed prefix found no row");
  }
}

void BM_TypeAheadPrefixScan(benchmark::State& state) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < kRows; ++i) texts.push_back(name_of(i));
  std::size_t i = 0, current = 0;
  for (auto _ : state) {
    const std::u16string& typed = kTyped[i++ % std::size(kTyped)];
    std::size_t found = texts.size();
    // Starts at the text after the current one and wraps: from 9999, k = 1 gives index 0. The last
    // step, k = size, tests the current text itself, so it is still found when it is the only
    // match.
    for (std::size_t k = 1; k <= texts.size() && found == texts.size(); ++k) {
      const std::size_t at = (current + k) % texts.size();
      if (starts_with(texts[at], typed)) found = at;
    }
    if (found == texts.size()) return state.SkipWithError("a typed prefix found no text");
    // The next prefix goes on from this match, which keeps the scan moving through the texts and
    // not repeating one short search.
    current = found;
    benchmark::DoNotOptimize(current);
  }
}

BENCHMARK(BM_TypeAheadInChildReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAheadPrefixScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The library is attached and the services and the loader are installed before any benchmark
  // runs, since the fixture looks up the editor service and expects the child report to be loaded.
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  rpInstallPaintService();
  rpInstallScroller();
  rpInstallLayout();
  rpInstallEditors();
  rpSetDropDownLoader(load_child);
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: the scan compares ready texts only, where a keystroke also finds, selects and
  // shows the row in the child report; 2000 scans are 0.1 ms, well inside a keystroke.
  reporter.ratio_line("a type-ahead keystroke in a 10,000-row drop-down report / a prefix scan of the texts",
                      "BM_TypeAheadInChildReport", "BM_TypeAheadPrefixScan", 2000);
  return reporter.exit_code();
}

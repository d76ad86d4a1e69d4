// List-view work against the plain work it stands for, in the same run:
// 100,000 inserts and a sort by caller value (LVM_SORTITEMS) against
// std::sort of the same values, and repainting a 10,000-row report view
// against ExtTextOut of the cells that are visible.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/controls/listview/listview.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

bool g_failed = false;
constexpr int kItems = 100000;
constexpr int kRows = 10000;
constexpr int kColumns = 3;

std::vector<kvp::LPARAM> values() {
  std::vector<kvp::LPARAM> out;
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < kItems; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out.push_back(static_cast<kvp::LPARAM>(x % 1000000u));
  }
  return out;
}

// The class is registered when the library is attached.
kvp::HWND make_list(std::int32_t w, std::int32_t h) {
  return usr::create_window(0, u"KVListView32_100", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE | 1 /* report */, 0, 0,
                            w, h, nullptr, nullptr, nullptr, nullptr);
}

kvp::LRESULT send(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, const void* lp) {
  return usr::send_message(w, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
}

std::int32_t ascending(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }

void List_InsertAndSort(benchmark::State& state) {
  const auto v = values();
  for (auto _ : state) {
    kvp::HWND list = make_list(300, 300);
    if (!list) {
      g_failed = true;
      break;
    }
    kvp::LvItem it{};
    it.mask = kvp::LVIF_TEXT | kvp::LVIF_PARAM;
    it.pszText = const_cast<char16_t*>(u"item");
    for (int i = 0; i < kItems; ++i) {
      it.iItem = i;
      it.lParam = v[static_cast<std::size_t>(i)];
      if (send(list, 0x104D, 0, &it) != i) g_failed = true;
    }
    if (usr::send_message(list, 0x1030, 0, reinterpret_cast<kvp::LPARAM>(&ascending)) != 1) g_failed = true;
    state.PauseTiming();
    kvp::LRESULT previous = -1;
    for (int i = 0; i < kItems; i += 997) {
      kvp::LvItem got{};
      got.mask = kvp::LVIF_PARAM;
      got.iItem = i;
      send(list, 0x104B, 0, &got);
      if (got.lParam < previous) {
        std::fprintf(stderr, "sort: item %d out of order\n", i);
        g_failed = true;
      }
      previous = got.lParam;
    }
    usr::destroy_window(list);
    state.ResumeTiming();
  }
}

void Vector_Sort(benchmark::State& state) {
  const auto v = values();
  for (auto _ : state) {
    std::vector<kvp::LPARAM> copy;
    for (kvp::LPARAM x : v) copy.push_back(x);
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}

std::u16string cell_text(int row, int column) {
  std::u16string s = column == 0 ? u"row " : u"value ";
  for (char c : std::to_string(row * 7 + column)) s.push_back(static_cast<char16_t>(c));
  return s;
}

struct Report {
  kvp::HWND list = nullptr;
  std::int32_t rowHeight = 0;
  std::int32_t visible = 0;
};

Report make_report() {
  Report r;
  r.list = make_list(400, 300);
  if (!r.list) return r;
  for (int k = 0; k < kColumns; ++k) {
    kvp::LvColumn c{};
    c.mask = kvp::LVCF_WIDTH | kvp::LVCF_TEXT;
    c.cx = 120;
    c.pszText = const_cast<char16_t*>(u"Column");
    send(r.list, 0x1061, static_cast<kvp::WPARAM>(k), &c);
  }
  for (int i = 0; i < kRows; ++i) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_TEXT;
    it.iItem = i;
    std::u16string text = cell_text(i, 0);
    it.pszText = text.data();
    send(r.list, 0x104D, 0, &it);
    for (int k = 1; k < kColumns; ++k) {
      std::u16string sub = cell_text(i, k);
      it.iSubItem = k;
      it.pszText = sub.data();
      send(r.list, 0x1074, static_cast<kvp::WPARAM>(i), &it);
      it.iSubItem = 0;
    }
  }
  usr::update_window(r.list);  // lays out once
  r.rowHeight = static_cast<std::int32_t>((usr::send_message(r.list, LVM_GETITEMSPACING, 1, 0) >> 16) & 0xFFFF);
  r.visible = static_cast<std::int32_t>(usr::send_message(r.list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
  return r;
}

void List_PaintReport(benchmark::State& state) {
  Report r = make_report();
  if (!r.list || r.visible <= 1) {
    g_failed = true;
    state.SkipWithError("no report view");
    return;
  }
  for (auto _ : state) {
    usr::invalidate_rect(r.list, nullptr, true);
    usr::update_window(r.list);
  }
  usr::destroy_window(r.list);
}

void ExtTextOut_VisibleCells(benchmark::State& state) {
  Report r = make_report();
  if (!r.list || r.visible <= 1) {
    g_failed = true;
    state.SkipWithError("no report view");
    return;
  }
  std::vector<std::u16string> texts;
  for (int i = 0; i < r.visible; ++i) {
    for (int k = 0; k < kColumns; ++k) texts.push_back(cell_text(i, k));
  }
  kvp::HDC dc = gdi::get_dc(r.list);
  gdi::select_object(dc, gdi::get_stock_object(kvp::ANSI_VAR_FONT));
  for (auto _ : state) {
    for (int i = 0; i < r.visible; ++i) {
      for (int k = 0; k < kColumns; ++k) {
        const std::u16string& t = texts[static_cast<std::size_t>(i * kColumns + k)];
        const gdi::Rect cell{k * 120, 20 + i * r.rowHeight, (k + 1) * 120, 20 + (i + 1) * r.rowHeight};
        gdi::ext_text_out(dc, cell.left, cell.top, kvp::ETO_OPAQUE, &cell, t.c_str(), static_cast<std::uint32_t>(t.size()),
                          nullptr);
      }
    }
  }
  gdi::release_dc(r.list, dc);
  usr::destroy_window(r.list);
}

// The paints (some 0.3 and 0.4 ms) agree within a percent from one
// repetition to the next and run a tenth of a second a repetition. The
// inserts and sorts keep the library's default: at a tenth of a second, six
// lists a repetition, their line read some 5 percent higher.
BENCHMARK(List_InsertAndSort)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Vector_Sort)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
constexpr auto Paint = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(List_PaintReport)->Apply(Paint);
BENCHMARK(ExtTextOut_VisibleCells)->Apply(Paint);

}  // namespace

int main(int argc, char** argv) {
  // The library registers its own procedure for the class when it is attached.
  usr::WindowClass wc{};
  if (!usr::get_class_info(nullptr, u"KVListView32_100", &wc) || wc.proc != &KVListViewProc) {
    std::fprintf(stderr, "KVListView32_100 is not registered with its own procedure\n");
    g_failed = true;
  }
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("\n");
  if (g_failed) reporter.fail("list-view work");
  // Goals: the sort makes the comparisons std::sort makes, each a call of the
  // caller's function instead of an inlined compare: about twice std::sort;
  // each insert is one message (a direct call of the procedure in this thread)
  // and the item's record with its text, about as much again: four times the
  // baseline. A report repaint draws the visible cells as the baseline does,
  // and measures each cell's text against its column (the ellipsis) and draws
  // the header and the background besides: twice the visible cells.
  reporter.ratio_line("100k inserts + LVM_SORTITEMS / std::sort", "List_InsertAndSort", "Vector_Sort", 4);
  reporter.ratio_line("paint 10k-row report / visible cells", "List_PaintReport", "ExtTextOut_VisibleCells", 2);
  return reporter.exit_code();
}

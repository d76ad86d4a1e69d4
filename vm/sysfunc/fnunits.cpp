// Layout units and pixels.
#include "vm/sysfunc/fnunits.h"

#include <atomic>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace {

// Filled once: the system font's average width and height (the mark that
// the cache is filled) and the screen's logical pixels per inch.
struct UnitsCache {
  std::atomic<std::int32_t> aveWidth{0};
  std::atomic<std::int32_t> height{0};
  std::atomic<std::int32_t> dpiX{0};
  std::atomic<std::int32_t> dpiY{0};
};
UnitsCache g_cache;

// Out of line, so that a conversion once the cache is filled saves no
// registers for it.
[[gnu::noinline, gnu::cold]] void fill_cache() {
  kvp::HWND desktop = kvp::usr::get_desktop_window();
  kvp::HDC dc = kvp::gdi::get_dc(desktop);
  if (!dc) {
    // No window host: the screen's own device context.
    desktop = nullptr;
    dc = kvp::gdi::get_dc(nullptr);
  }
  kvp::HGDIOBJ previous = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::SYSTEM_FONT));
  kvp::gdi::TextMetric tm{};
  kvp::gdi::get_text_metrics(dc, &tm);
  g_cache.dpiX.store(kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSX), std::memory_order_relaxed);
  g_cache.dpiY.store(kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY), std::memory_order_relaxed);
  kvp::gdi::select_object(dc, previous);
  kvp::gdi::release_dc(desktop, dc);
  // A font without metrics still marks the cache as filled.
  g_cache.height.store(tm.tmHeight ? tm.tmHeight : 1, std::memory_order_relaxed);
  g_cache.aveWidth.store(tm.tmAveCharWidth, std::memory_order_release);
}

// A quotient that truncates toward zero, of 64-bit products so that large
// values convert rather than overflow; the result is the 32-bit word.
std::int32_t quotient(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(numerator / denominator)));
}

std::int32_t script_convert(ob_this* s) {
  std::int32_t valueNull = 0;
  std::int32_t kindNull = 0;
  const std::int32_t value = ot_get_intarg(s, &valueNull);
  const std::int32_t kind = ot_get_intarg(s, &kindNull);
  if (valueNull || kindNull) {
    ot_set_return_null(s, OT_INTEGER);
    return 1;
  }
  const std::int32_t result = FN_ConvertUnits(value, kind);
  const OT_DATA_NODE r{static_cast<std::uint16_t>(result & 0xFFFF), OT_STORE_SHORT, OT_INTEGER};
  ot_set_return_val(s, &r);
  return 1;
}

}  // namespace

extern "C" std::int32_t FN_ConvertUnits(std::int32_t value, std::int32_t kind) {
  if (g_cache.aveWidth.load(std::memory_order_acquire) == 0 && g_cache.height.load(std::memory_order_relaxed) == 0)
      [[unlikely]] {
    fill_cache();
  }
  const std::int64_t v = value;
  // The rounding term's sign is the value's; each kind reads only its axis.
  const auto x = [] { return std::int64_t{g_cache.dpiX.load(std::memory_order_relaxed)}; };
  const auto y = [] { return std::int64_t{g_cache.dpiY.load(std::memory_order_relaxed)}; };
  switch (kind) {
    case FN_XPIXELSTOUNITS: {
      const std::int64_t dx = x();
      return quotient(v * 6144 + (value < 0 ? -7 * dx : 7 * dx), 14 * dx);
    }
    case FN_YPIXELSTOUNITS: {
      const std::int64_t dy = y();
      return quotient(v * 768 + (value < 0 ? -dy : dy), 2 * dy);
    }
    case FN_XUNITSTOPIXELS: return quotient(v * x() * 7 + (value < 0 ? -1536 : 1536), 3072);
    case FN_YUNITSTOPIXELS: return quotient(v * y() + (value < 0 ? -192 : 192), 384);
    default: return 0;
  }
}

std::int32_t fnPixelsToUnits(ob_this* session, std::uint32_t) { return script_convert(session); }
std::int32_t fnUnitsToPixels(ob_this* session, std::uint32_t) { return script_convert(session); }

void kvvm::sysfunc::reset_units_cache() {
  g_cache.aveWidth.store(0, std::memory_order_relaxed);
  g_cache.height.store(0, std::memory_order_relaxed);
}

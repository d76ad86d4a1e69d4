// Capabilities set per device context.
#include "platform/gdi/devcaps.h"

#include <climits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gdi/internal.h"

namespace kvp::gdi {
using namespace detail;
namespace {

// Holds the capability values that callers set for a DC, in one process-wide map reached under
// this mutex. set_device_caps stores an answer and, for five indexes, also changes the DC's own
// caps; device_caps_override looks answers up and clear_device_caps erases them. realized_entries
// does not read the map itself but asks get_device_caps whether the DC is a palette device. Mutex
// and map are allocated once and never freed, so they stay usable during static destruction.
std::mutex& caps_lock() {
  static auto* m = new std::mutex;
  return *m;
}

// Keyed by the DC's handle. Handles carry generation bits, so a later DC in
// the same slot does not meet an earlier one's values.
std::map<std::pair<HDC, int>, int>& overrides() {
  static auto* m = new std::map<std::pair<HDC, int>, int>;
  return *m;
}

}  // namespace

bool set_device_caps(HDC hdc, int index, int value) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  switch (index) {
    case BITSPIXEL: dc->caps.bitsPixel = value; break;
    case PLANES: dc->caps.planes = value; break;
    case NUMCOLORS: dc->caps.numColors = value; break;
    case SIZEPALETTE: dc->caps.sizePalette = value; break;
    case TECHNOLOGY: dc->caps.technology = value; break;
    default: break;
  }
  std::lock_guard<std::mutex> g(caps_lock());
  overrides()[{hdc, index}] = value;
  return true;
}

void clear_device_caps(HDC hdc) {
  std::lock_guard<std::mutex> g(caps_lock());
  auto& m = overrides();
  // Keys sort by handle first and index second, so the DC's answers lie side by side from INT_MIN
  // on; erase hands back the next one.
  for (auto it = m.lower_bound({hdc, INT_MIN}); it != m.end() && it->first.first == hdc;) it = m.erase(it);
}

namespace detail {

bool device_caps_override(HDC hdc, int index, int* value) {
  std::lock_guard<std::mutex> g(caps_lock());
  const auto& m = overrides();
  if (m.empty()) return false;
  auto it = m.find({hdc, index});
  if (it == m.end()) return false;
  *value = it->second;
  return true;
}

std::uint32_t realized_entries(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc || !(get_device_caps(hdc, RASTERCAPS) & RC_PALETTE)) return 0;
  if (!dc->st.palette || dc->st.paletteHandle == stock(DEFAULT_PALETTE)) return 0;
  return static_cast<std::uint32_t>(dc->st.palette->entries.size());
}

}  // namespace detail
}  // namespace kvp::gdi

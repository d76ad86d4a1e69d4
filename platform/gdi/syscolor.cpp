/*
 * Serves the fixed colour scheme, one shared brush for each of its colours, and the system
 * metrics. Colours and brushes use the same index, and the brushes are made together on first
 * request. A metric comes from an override when one is set, otherwise from built-in defaults that
 * take the screen size from the display settings. Overrides are shared by the whole process and
 * guarded by a mutex.
 */
#include "platform/gdi/syscolor.h"

#include <array>
#include <mutex>

#include "platform/gdi/internal.h"

namespace kvp::gdi {

namespace {

constexpr int kColors = 31;

// The position in the table is the COLOR_ index, so entries must keep their order and the unused
// 25 its place. An entry left out would still compile: the later ones would move up and the last
// become 0.
constexpr std::array<COLORREF, kColors> kScheme = {
    rgb(192, 192, 192),  // 0 scroll bar
    rgb(0, 128, 128),    // 1 desktop
    rgb(0, 0, 128),      // 2 active caption
    rgb(128, 128, 128),  // 3 inactive caption
    rgb(192, 192, 192),  // 4 menu
    rgb(255, 255, 255),  // 5 window
    rgb(0, 0, 0),        // 6 window frame
    rgb(0, 0, 0),        // 7 menu text
    rgb(0, 0, 0),        // 8 window text
    rgb(255, 255, 255),  // 9 caption text
    rgb(192, 192, 192),  // 10 active border
    rgb(192, 192, 192),  // 11 inactive border
    rgb(128, 128, 128),  // 12 application workspace
    rgb(0, 0, 128),      // 13 highlight
    rgb(255, 255, 255),  // 14 highlight text
    rgb(192, 192, 192),  // 15 button face
    rgb(128, 128, 128),  // 16 button shadow
    rgb(128, 128, 128),  // 17 grey text
    rgb(0, 0, 0),        // 18 button text
    rgb(192, 192, 192),  // 19 inactive caption text
    rgb(255, 255, 255),  // 20 button highlight
    rgb(0, 0, 0),        // 21 3-D dark shadow
    rgb(223, 223, 223),  // 22 3-D light
    rgb(0, 0, 0),        // 23 info text
    rgb(255, 255, 225),  // 24 info background
    rgb(192, 192, 192),  // 25 (unused)
    rgb(0, 0, 255),      // 26 hot light
    rgb(16, 132, 208),   // 27 gradient active caption
    rgb(181, 181, 181),  // 28 gradient inactive caption
    rgb(0, 0, 128),      // 29 menu highlight
    rgb(192, 192, 192),  // 30 menu bar
};

// m guards both arrays. The separate flag is needed because 0 is a valid override and cannot stand
// for "not set".
struct Metrics {
  std::mutex m;
  std::array<int, SM_CMETRICS> set{};
  std::array<bool, SM_CMETRICS> overridden{};
};

// Allocated once and not destroyed, so metrics can still be read while other static objects are
// being torn down.
Metrics& metrics() {
  static Metrics* m = new Metrics();
  return *m;
}

// Asks for the display settings at each call, so a changed screen size shows at once. Metrics
// without a case here, such as SM_MOUSEWHEELPRESENT, give 0.
int default_metric(int index) {
  const DisplaySettings d = display_settings();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: return d.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return d.height;
    case SM_CYFULLSCREEN: return d.height - 18;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return 12;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_CMONITORS: return 1;
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER: return 1;
    default: return 0;
  }
}

// The slots start as null and are filled by get_sys_color_brush. The index is not checked here, so
// callers must keep it within 0 to kColors - 1.
HBRUSH& brush_slot(int index) {
  static HBRUSH* slots = new HBRUSH[kColors]();
  return slots[index];
}

}  // namespace

COLORREF get_sys_color(int index) {
  if (index < 0 || index >= kColors) return 0;
  return kScheme[static_cast<std::size_t>(index)];
}

HBRUSH get_sys_color_brush(int index) {
  if (index < 0 || index >= kColors) return nullptr;
  static std::once_flag once;
  // The first valid request creates all the brushes; threads arriving meanwhile wait until every
  // slot is filled. Later calls return the same handles, so they can be read without a lock.
  std::call_once(once, [] {
    for (int i = 0; i < kColors; ++i) {
      auto b = std::make_shared<detail::Brush>();
      b->color = kScheme[static_cast<std::size_t>(i)];
      // Marks the brush as stock, since its handle is shared by all callers.
      b->stock = true;
      brush_slot(i) = detail::add_object(b);
    }
  });
  return brush_slot(index);
}

HBRUSH brush_from_color_index(HBRUSH brush) {
  const auto v = reinterpret_cast<std::uintptr_t>(brush);
  // Handle values 1 to 31 are colour indexes plus one: 16 gives index 15, the button face. The
  // offset keeps a null handle distinct from colour 0, and null is returned unchanged.
  if (v >= 1 && v <= static_cast<std::uintptr_t>(kColors)) return get_sys_color_brush(static_cast<int>(v) - 1);
  return brush;
}

int get_system_metrics(int index) {
  if (index < 0 || index >= SM_CMETRICS) return 0;
  Metrics& m = metrics();
  {
    // The lock covers only the override lookup and is released before default_metric asks for the
    // display settings.
    std::lock_guard<std::mutex> g(m.m);
    if (m.overridden[static_cast<std::size_t>(index)]) return m.set[static_cast<std::size_t>(index)];
  }
  return default_metric(index);
}

void set_system_metric(int index, int value) {
  if (index < 0 || index >= SM_CMETRICS) return;
  Metrics& m = metrics();
  std::lock_guard<std::mutex> g(m.m);
  // Zero and above switch the override on. A negative value switches it off, and the number stored
  // below is then not read.
  m.overridden[static_cast<std::size_t>(index)] = value >= 0;
  m.set[static_cast<std::size_t>(index)] = value;
}

}  // namespace kvp::gdi

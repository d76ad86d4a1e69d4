#include "base/render/winutil.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "base/os/os.h"
#include "base/print/printers.h"
#include "base/process/kvprocess.h"
#include "platform/dl/dl.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/registry/registry.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/sysparams.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

namespace {
constexpr const char16_t* kPropName = u"shPROP";

std::u16string registry_default(kvp::HKEY root, const std::u16string& path) {
  kvp::HKEY key{};
  if (kvp::reg::open_key(root, path.c_str(), 0, kvp::KEY_READ, &key) != 0) return {};
  char16_t buffer[1024] = {};
  std::uint32_t size = sizeof buffer - sizeof(char16_t);
  std::uint32_t type = 0;
  const bool ok = kvp::reg::query_value(key, nullptr, &type, buffer, &size) == 0 &&
                  (type == kvp::REG_SZ || type == kvp::REG_EXPAND_SZ);
  kvp::reg::close_key(key);
  if (!ok) return {};
  return std::u16string(buffer);
}

int fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

int compare_exact(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int compare_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const int x = fold(*a), y = fold(*b);
    if (x != y) return x - y;
    if (!*a) return 0;
  }
}

std::int32_t table_search(const char16_t* key, const SHBINSRCHENTRY* table, std::int32_t count,
                          int (*cmp)(const char16_t*, const char16_t*)) {
  if (!key || !table) return -1;
  std::int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    const int c = cmp(key, table[mid].key ? table[mid].key : u"");
    if (c == 0) return table[mid].value;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

std::atomic<std::uint32_t> g_wheelMessage{0};

kvp::HWND wheel_driver_window() { return usr::find_window(u"MouseZ", u"Magellan MSWHEEL"); }

// The keyboard layouts installed (at most 64).
std::vector<std::uintptr_t> installed_layouts() {
  usr::HKL list[64] = {};
  const std::int32_t n = usr::get_keyboard_layout_list(64, list);
  std::vector<std::uintptr_t> out;
  for (std::int32_t i = 0; i < n; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(list[i]));
  return out;
}

std::uintptr_t g_systemLayout = 0;
std::uintptr_t g_englishLayout = 0;
bool g_layoutsFound = false;

}  // namespace

namespace kvshared::render {

std::u16string browser_command_line(std::u16string_view command, std::u16string_view address) {
  for (char16_t c : address) {
    if (c < 0x20 || c == 0x7F) return {};
  }
  std::u16string line(command);
  std::u16string upper = line;
  for (char16_t& c : upper) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
  const std::size_t exe = upper.find(u".EXE");
  if (exe != std::u16string::npos) {
    std::size_t end = exe + 4;
    if (end < line.size() && line[end] == u'"') ++end;
    line.resize(end);
    line.push_back(u' ');
  } else if (!line.empty() && line.back() != u' ') {
    line.push_back(u' ');
  }
  line.push_back(u'"');
  for (char16_t c : address) {
    if (c == u'"') {
      line += u"%22";
    } else {
      line.push_back(c);
    }
  }
  line.push_back(u'"');
  return line;
}

}  // namespace kvshared::render

extern "C" {

void* shPropSet(kvp::HWND window, void* pointer) {
  if (!window) return nullptr;
  auto* block = static_cast<void**>(usr::get_prop(window, kPropName));
  if (!block) {
    block = new void*(nullptr);
    if (!usr::set_prop(window, kPropName, block)) {
      delete block;
      return nullptr;
    }
  }
  *block = pointer;
  return pointer;
}

void* shPropGet(kvp::HWND window) {
  if (!window) return nullptr;
  auto* block = static_cast<void**>(usr::get_prop(window, kPropName));
  return block ? *block : nullptr;
}

std::int32_t shPropRelease(kvp::HWND window, std::uint32_t message) {
  if (!window) return 0;
  auto* block = static_cast<void**>(usr::get_prop(window, kPropName));
  if (!block) return 0;
  if (message == kvp::WM_NCDESTROY) {
    usr::remove_prop(window, kPropName);
    delete block;
  }
  return 1;
}

std::int32_t sh_bin_search(const void* key, const void* table, std::int32_t elementSize, std::int32_t count,
                           SH_BSEARCH_COMPARE compare, std::int32_t* found) {
  if (found) *found = 0;
  if (!table || !compare || elementSize <= 0) return -1;
  const auto* base = static_cast<const std::uint8_t*>(table);
  std::int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const int c = compare(key, base + static_cast<std::size_t>(mid) * static_cast<std::size_t>(elementSize));
    if (c == 0) {
      if (found) *found = 1;
      return mid;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return hi;
}

std::int32_t sh_binary_search(const void* key, const void* table, std::int32_t elementSize, std::int32_t count,
                              SH_BSEARCH_COMPARE compare) {
  std::int32_t found = 0;
  const std::int32_t at = sh_bin_search(key, table, elementSize, count, compare, &found);
  return found ? at : -1;
}

std::int32_t shBinSrch(const char16_t* key, const SHBINSRCHENTRY* table, std::int32_t count) {
  return table_search(key, table, count, compare_exact);
}

std::int32_t shBinSrchi(const char16_t* key, const SHBINSRCHENTRY* table, std::int32_t count) {
  return table_search(key, table, count, compare_folded);
}

std::int32_t shIsStringInDDLB(kvp::HWND combo, const char16_t* text, std::int32_t, std::int32_t) {
  return static_cast<std::int32_t>(usr::send_message(combo, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                                     reinterpret_cast<kvp::LPARAM>(text)));
}

std::int32_t shIsStringInListBox(kvp::HWND list, const char16_t* text, std::int32_t, std::int32_t) {
  return static_cast<std::int32_t>(usr::send_message(list, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                                     reinterpret_cast<kvp::LPARAM>(text)));
}

void shSetListHorzExt(kvstg_context* context, kvp::HWND list) {
  if (!list) return;
  const auto count = static_cast<std::int32_t>(usr::send_message(list, kvp::LB_GETCOUNT, 0, 0));
  kvp::HDC dc = gdi::get_dc(list);
  if (!dc) return;
  auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(list, kvp::WM_GETFONT, 0, 0));
  kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  std::int32_t widest = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto length = static_cast<std::int32_t>(usr::send_message(list, kvp::LB_GETTEXTLEN, static_cast<kvp::WPARAM>(i), 0));
    if (length < 0) continue;
    const std::uint32_t bytes = static_cast<std::uint32_t>(length + 1) * sizeof(char16_t);
    auto* text = static_cast<char16_t*>(context ? kvstg_alc(context, bytes, nullptr) : std::calloc(1, bytes));
    if (!text) continue;
    text[0] = 0;
    usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(text));
    text[length] = 0;
    gdi::Size size{};
    if (gdi::get_text_extent_point32(dc, text, -1, &size)) widest = std::max(widest, size.cx);
    if (context) {
      kvstg_fee(context, text);
    } else {
      std::free(text);
    }
  }
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(list, dc);
  usr::send_message(list, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(widest + tm.tmAveCharWidth), 0);
}

std::int32_t shRunDefltBrowser(const char16_t* address) {
  if (!address) return -1;
  const std::u16string addr(address);
  for (char16_t c : addr) {
    if (c < 0x20 || c == 0x7F) return -1;
  }
  const std::u16string type = registry_default(kvp::HKEY_CLASSES_ROOT, u".htm");
  const std::u16string command =
      type.empty() ? std::u16string() : registry_default(kvp::HKEY_CLASSES_ROOT, type + u"\\shell\\open\\command");
  if (!command.empty()) {
    const std::u16string line = kvshared::render::browser_command_line(command, addr);
    std::uint32_t exitCode = 0;
    if (!line.empty() && KV_SpawnProcess(nullptr, line.c_str(), &exitCode, 1, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                         0, nullptr, nullptr) == 1) {
      return 0;
    }
  }
  // The platform's hyperlink navigation, when it has one.
  kvp::HMODULE urlmon = kvp::dl::load_library(u"URLMON.DLL");
  if (!urlmon) return -1;
  using Navigate = std::int32_t (*)(const char16_t*, const char16_t*, const char16_t*, void*, void*, void*,
                                    std::uint32_t, std::uint32_t);
  auto navigate = reinterpret_cast<Navigate>(kvp::dl::get_proc_address(urlmon, "HlinkSimpleNavigateToString"));
  if (!navigate) {
    kvp::dl::free_library(urlmon);
    return -1;
  }
  const std::u16string cut = addr.substr(0, 260);
  navigate(cut.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  kvp::dl::free_library(urlmon);
  return 0;
}

std::int32_t shCenterWindow(kvp::HWND window) {
  gdi::Rect area{};
  if (!usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, gdi::get_system_metrics(kvp::SM_CXSCREEN), gdi::get_system_metrics(kvp::SM_CYSCREEN)};
  }
  gdi::Rect w{};
  usr::get_window_rect(window, &w);
  const std::int32_t width = w.right - w.left, height = w.bottom - w.top;
  const std::int32_t areaW = area.right - area.left, areaH = area.bottom - area.top;
  const std::int32_t x = areaW / 2 + area.left - width / 2;
  const std::int32_t y = height < areaH * 75 / 100 ? areaH / 3 + area.top - height / 4
                                                   : areaH / 2 + area.top - height / 2;
  return usr::set_window_pos(window, nullptr, x, y, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOACTIVATE | kvp::SWP_NOZORDER)
             ? 1
             : 0;
}

std::int32_t shIsThereAPrinter(void) {
  char16_t* driver = nullptr;
  char16_t* device = nullptr;
  char16_t* port = nullptr;
  char16_t buffer[300] = {};
  if (!PRP_GetPrinterInfo(&driver, &device, &port, buffer) || !driver || !device || !port) return 0;
  kvp::HDC dc = kvp::print::create_printer_dc(driver, device, port, nullptr, 0);
  if (!dc) return 0;
  kvp::print::delete_printer_dc(dc);
  return 1;
}

kvp::HMODULE shGetInstance(void) { return kvshared::os::module_handle(); }

std::int32_t shMouseWheelMessageFilter(const kvp::usr::Message* message) {
  if (!message) return 0;
  std::uint32_t id = g_wheelMessage.load();
  if (!id) {
    id = usr::register_window_message(u"MSWHEEL_ROLLMSG");
    if (!id) return 0;
    g_wheelMessage.store(id);
  }
  if (message->message != id) return 0;
  std::uint32_t keys = 0;
  const auto down = [](std::int32_t vk) { return (usr::get_key_state(vk) & 0x8000) != 0; };
  if (down(kvp::VK_CONTROL)) keys |= kvp::MK_CONTROL;
  if (down(kvp::VK_LBUTTON)) keys |= kvp::MK_LBUTTON;
  if (down(kvp::VK_MBUTTON)) keys |= kvp::MK_MBUTTON;
  if (down(kvp::VK_RBUTTON)) keys |= kvp::MK_RBUTTON;
  if (down(kvp::VK_SHIFT)) keys |= kvp::MK_SHIFT;
  const kvp::WPARAM wParam = ((message->wParam & 0xFFFF) << 16) | keys;
  for (kvp::HWND w = usr::get_focus(); w; w = usr::get_parent(w)) {
    if (usr::send_message(w, kvp::WM_MOUSEWHEEL, wParam, message->lParam) != 0) break;
  }
  return 1;
}

std::int32_t shMouseWheelScrollLines(void) {
  if (gdi::get_system_metrics(kvp::SM_MOUSEWHEELPRESENT)) {
    std::uint32_t lines = 0;
    if (!usr::system_parameters_info(kvp::SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) return -1;
    return static_cast<std::int32_t>(lines);
  }
  kvp::HWND driver = wheel_driver_window();
  const std::uint32_t msg = usr::register_window_message(u"MSH_SCROLL_LINES_MSG");
  if (!driver || !msg) return -1;
  return static_cast<std::int32_t>(usr::send_message(driver, msg, 0, 0));
}

std::int32_t shMouseWheelPresent(void) {
  if (gdi::get_system_metrics(kvp::SM_MOUSEWHEELPRESENT)) return 1;
  kvp::HWND driver = wheel_driver_window();
  const std::uint32_t msg = usr::register_window_message(u"MSH_WHEELSUPPORT_MSG");
  if (!driver || !msg) return 0;
  return static_cast<std::int32_t>(usr::send_message(driver, msg, 0, 0));
}

std::int32_t shIsCharRTL(char16_t c) {
  switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
    case U_WHITE_SPACE_NEUTRAL:
    case U_OTHER_NEUTRAL:
      return 1;
    default:
      return 0;
  }
}
std::int32_t shIsCharHebrew(char16_t c) { return shIsCharRTL(c); }
std::int32_t shIsCharArabic(char16_t c) { return shIsCharRTL(c); }

std::int32_t shDrawTextRtoL(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                            std::uint32_t format) {
  return gdi::draw_text(dc, text, count, rect, format | kvp::DT_RTLREADING);
}

std::int32_t shMakeMenuRtoL(void*, std::int32_t) { return 0; }

std::uintptr_t GetDefaultKeyboardLayout(void) {
  kvp::HKEY key{};
  if (kvp::reg::open_key(kvp::HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, kvp::KEY_READ, &key) != 0) {
    return 0;
  }
  char16_t text[11] = {};
  std::uint32_t size = 20;
  std::uint32_t type = 0;
  const bool ok = kvp::reg::query_value(key, u"1", &type, text, &size) == 0;
  kvp::reg::close_key(key);
  if (!ok) return 0;
  std::u16string s(text, std::min<std::size_t>(size / sizeof(char16_t), 10));
  while (!s.empty() && s.back() == 0) s.pop_back();
  if (s.size() != 8) return 0;
  std::uintptr_t value = 0;
  for (char16_t c : s) {
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (d < 0) return 0;
    value = value * 16 + static_cast<std::uintptr_t>(d);
  }
  for (std::uintptr_t layout : installed_layouts()) {
    if (layout == value) return layout;
  }
  return value;
}

std::int32_t shSetKeyboardLanguage(std::int32_t language, std::int32_t) {
  if (language != 2) return 0;
  if (!g_layoutsFound) {
    g_layoutsFound = true;
    if (gdi::get_system_metrics(kvp::SM_MIDEASTENABLED)) {
      const std::uintptr_t systemLanguage = kvp::kernel::get_system_default_lcid() & 0xFFFF;
      for (std::uintptr_t layout : installed_layouts()) {
        const std::uintptr_t primary = layout & 0x3FF;
        if (primary == (systemLanguage & 0x3FF)) g_systemLayout = layout;
        if (primary == 9) g_englishLayout = layout;
      }
    }
  }
  if (!g_systemLayout || !g_englishLayout) return 0;
  return usr::activate_keyboard_layout(reinterpret_cast<usr::HKL>(g_systemLayout), 0) ? 1 : 0;
}

std::int32_t shIsTerminalServiceClientSession(void) {
  return static_cast<std::int32_t>(kvshared::os::process_values().remoteSession);
}

std::int32_t SetIMEModeToIMM(kvp::HWND, std::int32_t) { return 1; }
std::int32_t GetIMEModeFromIMM(kvp::HWND) { return 1; }
std::int32_t GetComposionString(kvp::HWND, void*, std::int32_t) { return 1; }
void SetIMECompFont(kvp::HWND, kvp::HFONT) {}

}  // extern "C"

// The text host's printer and print preview: the printer the preview
// paginates for, pages drawn by the component into a device context, and
// the preview window that shows one page at a time over the control.
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "richtext/component/txtext.h"

using namespace kvp;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {

constexpr const char16_t* kPreviewClass = u"KVTxPrintPreview";
constexpr const char16_t* kHostProp = CKVAxTxContainer::kHostProperty;

// Finds the module from the address of its own code, so the preview class is registered, used and
// removed under one instance even when this code sits in a library.
HINSTANCE own_module() { return kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

// The length of a device mode's bytes, from its own size fields.
std::size_t devmode_bytes(const void* p) {
  // Copied to a local first, so the caller's bytes need no alignment. A dmSize below the fixed
  // part yields 0, which SelectPrinter takes as no mode given.
  DevMode dm{};
  std::memcpy(&dm, p, print::kDevModeSize);
  return dm.dmSize < print::kDevModeSize ? 0 : static_cast<std::size_t>(dm.dmSize) + dm.dmDriverExtra;
}

}  // namespace

void CKVTxTextCtl::OpenDefaultPrinter() {
  char16_t entry[512] = {};
  // The entry starts with the printer's name and separates its fields by commas:
  // "Laser,winspool,LPT1:" selects "Laser". Without a comma find gives npos and the whole entry is
  // the name.
  profile::get_profile_string(u"windows", u"device", u"", entry, 512);
  std::u16string name = entry;
  name = name.substr(0, name.find(u','));
  if (!name.empty()) SelectPrinter(name.c_str(), nullptr);
}

// Can be called repeatedly, since each handle is nulled after its release. SelectPrinter and the
// destructor call it whether or not a printer is open.
void CKVTxTextCtl::ClosePrinter() {
  if (printer) print::close_printer(printer);
  printer = nullptr;
  printerOpen = false;
  if (devMode) global_free(static_cast<HGLOBAL>(devMode));
  devMode = nullptr;
}

bool CKVTxTextCtl::SelectPrinter(const char16_t* name, const void* mode) {
  // The old printer goes first, so a failed or empty selection leaves none open.
  ClosePrinter();
  if (!name || !*name) return false;
  printer = print::open_printer(name);
  printerOpen = printer != nullptr;
  if (!printerOpen) return false;
  std::vector<std::uint8_t> bytes;
  if (mode && devmode_bytes(mode)) {
    const auto* p = static_cast<const std::uint8_t*>(mode);
    bytes.assign(p, p + devmode_bytes(mode));
  } else {
    // The first call asks for the size, the second fills the buffer with the printer's defaults.
    // If either fails the printer still counts as selected, with devMode null.
    const std::int32_t size = print::document_properties(nullptr, printer, name, nullptr, 0, nullptr, 0, 0);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      if (print::document_properties(nullptr, printer, name, bytes.data(), bytes.size(), nullptr, 0, DM_OUT_BUFFER) < 0)
        bytes.clear();
    }
  }
  if (!bytes.empty())
    if (HGLOBAL block = global_alloc(GMEM_MOVEABLE, bytes.size())) {
      std::memcpy(global_lock(block), bytes.data(), bytes.size());
      global_unlock(block);
      devMode = block;
    }
  return printerOpen;
}

bool CKVTxTextCtl::PrintPage(std::int32_t page, HDC dc) {
  // page counts from 0 here and from 1 in the component. The unsigned comparison also rejects
  // negatives, since -1 becomes 4294967295.
  if (static_cast<std::uint32_t>(page) >= static_cast<std::uint32_t>(GetCurrentPages())) return false;
  SetPrintDevice(dc);
  CKVTxText::PrintPage(page + 1);
  return true;
}

bool CKVTxTextCtl::ShowPreview(HWND parent, bool show) {
  if (!show) {
    if (!previewShown) return false;
    if (previewWindow) usr::destroy_window(previewWindow);
    previewWindow = nullptr;
    if (m_hWnd) usr::show_window(m_hWnd, kvp::SW_SHOW);
    previewShown = false;
    return true;
  }
  if (!printerOpen || previewShown || !parent) return false;
  previewPage = 0;
  // Taken once on opening; PreviewNextPage is bounded by this count and not by later changes to
  // the text.
  previewPageCount = GetCurrentPages();
  gdi::Rect area{};
  usr::get_client_rect(parent, &area);
  // Passing this as the creation parameter lets WM_CREATE store the host as a window property
  // before the first paint.
  previewWindow = usr::create_window(0, kPreviewClass, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_CLIPSIBLINGS |
                                                              kvp::WS_CLIPCHILDREN,
                                     area.left, area.top, area.right - area.left, area.bottom - area.top, parent,
                                     nullptr, own_module(), this);
  if (!previewWindow) return false;
  usr::set_window_pos(previewWindow, kvp::HWND_TOP, 0, 0, 0, 0, kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_SHOWWINDOW);
  // Hidden only after the preview window exists, so a failed creation leaves the control visible.
  if (m_hWnd) usr::show_window(m_hWnd, kvp::SW_HIDE);
  usr::set_focus(previewWindow);
  previewShown = true;
  return true;
}

void CKVTxTextCtl::FitPreview(HWND parent) {
  if (!previewShown || !previewWindow || !parent) return;
  gdi::Rect area{};
  usr::get_client_rect(parent, &area);
  usr::move_window(previewWindow, 0, 0, area.right - area.left, area.bottom - area.top, true);
  usr::set_focus(previewWindow);
}

bool CKVTxTextCtl::PreviewNextPage() {
  // previewPage is zero-based: of 3 pages, page 2 is the last, as 2 + 1 reaches the count.
  if (!previewShown || previewPage + 1 >= previewPageCount) return false;
  ++previewPage;
  usr::invalidate_rect(previewWindow, nullptr, true);
  return true;
}

bool CKVTxTextCtl::PreviewPriorPage() {
  if (!previewShown || previewPage <= 0) return false;
  --previewPage;
  usr::invalidate_rect(previewWindow, nullptr, true);
  return true;
}

void CKVTxTextCtl::RegisterPreviewClass() {
  usr::WindowClass wc{};
  wc.proc = &PreviewWindowProc;
  wc.instance = own_module();
  wc.background = gdi::get_stock_object(kvp::GRAY_BRUSH);
  wc.className = kPreviewClass;
  usr::register_class(wc);
}

void CKVTxTextCtl::UnregisterPreviewClass() { usr::unregister_class(kPreviewClass, own_module()); }

// The preview's page, white on grey at the window's size, drawn by the
// component with the page's size (600 device units an inch) mapped onto it.
LRESULT CKVTxTextCtl::PreviewWindowProc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    usr::set_prop(w, kHostProp, cs ? cs->createParams : nullptr);
    return 0;
  }
  auto* host = static_cast<CKVTxTextCtl*>(usr::get_prop(w, kHostProp));
  if (m == kvp::WM_DESTROY) {
    usr::remove_prop(w, kHostProp);
    return 0;
  }
  // A message that arrives before WM_CREATE finds no host and gets the default handling.
  if (m != kvp::WM_PAINT || !host) return usr::def_window_proc(w, m, wp, lp);
  usr::PaintStruct ps{};
  HDC dc = usr::begin_paint(w, &ps);
  gdi::Rect area{};
  usr::get_client_rect(w, &area);
  const std::int32_t pageWidth = host->GetPageWidth(), pageHeight = host->GetPageHeight();
  if (dc && pageWidth > 0 && pageHeight > 0) {
    // the largest page that fits, with a margin of 8 pixels
    const std::int32_t room = std::max(1, area.right - 16), high = std::max(1, area.bottom - 16);
    // Fits by width first, and by height if that is too tall; the 64-bit products avoid overflow.
    // A client area of 816 by 616 leaves 800 by 600: a page of 12240 by 15840 would be 1035 high,
    // so it becomes 463 by 600.
    std::int32_t width = room, height = static_cast<std::int32_t>(static_cast<std::int64_t>(room) * pageHeight / pageWidth);
    if (height > high) {
      height = high;
      width = static_cast<std::int32_t>(static_cast<std::int64_t>(high) * pageWidth / pageHeight);
    }
    const gdi::Rect page{(area.right - width) / 2, 8, (area.right - width) / 2 + width, 8 + height};
    gdi::fill_rect(dc, &page, static_cast<HBRUSH>(gdi::get_stock_object(kvp::WHITE_BRUSH)));
    const int saved = gdi::save_dc(dc);
    // The mode comes first, because GDI ignores extents set under a fixed mapping mode.
    gdi::set_map_mode(dc, kvp::MM_ANISOTROPIC);
    // Page sizes are in 1/1440 inch: a width of 12240 becomes 5100 units at 600 an inch.
    gdi::set_window_ext_ex(dc, pageWidth * 600 / 1440, pageHeight * 600 / 1440, nullptr);
    gdi::set_viewport_ext_ex(dc, width, height, nullptr);
    gdi::set_viewport_org_ex(dc, page.left, page.top, nullptr);
    host->PrintPage(host->previewPage, dc);
    gdi::restore_dc(dc, saved);
  }
  usr::end_paint(w, &ps);
  return 0;
}

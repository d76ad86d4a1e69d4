// The Insert Object dialog: the sheet, the shared page services and the
// "Create New" and "Create From File" pages.
#include "vm/ole/ctl/kvroiinsert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/paint.h"
#include "vm/ole/ctl/kvroitoolbox.h"

namespace {

using kvp::HWND;
namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

KVROI_InsertDialogGlobals g_insert{};

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&g_insert)); }

// The result-strip bitmaps by the screen's vertical resolution.
constexpr std::uint32_t kStripLow = 32325, kStripMedium = 32326, kStripHigh = 32327;
constexpr std::int32_t kStripImages = 7;

}  // namespace

extern "C" {

// Stands in while the control page is not linked: the page destroys itself
// as it is made, so the sheet shows without it.
__attribute__((weak)) std::intptr_t KVROI_InsertControlPageProc(HWND page, std::uint32_t message, kvp::WPARAM,
                                                                kvp::LPARAM) {
  if (message == kvp::WM_INITDIALOG) usr::destroy_window(page);
  return 0;
}

}  // extern "C"

namespace kvvm::ole {

KVROI_InsertDialogGlobals& insert_dialog_globals() { return g_insert; }

KVROI_InsertDialogState* attach_insert_state(HWND page, kvp::LPARAM pageParam) {
  // The page's parameter is its PROPSHEETPAGEW, whose own lParam is the
  // state's memory handle.
  if (!page || !pageParam) return nullptr;
  const auto handle = *reinterpret_cast<const kvp::LPARAM*>(pageParam);
  if (!handle) return nullptr;
  auto* state = static_cast<KVROI_InsertDialogState*>(kvp::gmem::global_lock(reinterpret_cast<kvp::HGLOBAL>(handle)));
  if (!state) return nullptr;
  usr::set_prop(page, KVROI_INSERT_STATE_PROP, state);
  return state;
}

KVROI_InsertDialogState* insert_state_of(HWND page) {
  return page ? static_cast<KVROI_InsertDialogState*>(usr::get_prop(page, KVROI_INSERT_STATE_PROP)) : nullptr;
}

void detach_insert_state(HWND page) {
  if (page) usr::remove_prop(page, KVROI_INSERT_STATE_PROP);
}

bool ensure_result_images(HWND page) {
  if (g_insert.resultImages) return true;
  kvp::HDC screen = gdi::get_dc(nullptr);
  const int dpi = gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  gdi::release_dc(nullptr, screen);
  const std::uint32_t id = dpi < 73 ? kStripLow : dpi < 120 ? kStripMedium : kStripHigh;
  (void)page;
  void* block = KVROI_GetBitmapInfo(id, own_module());
  if (!block) return false;
  gdi::Rect size{};
  g_insert.resultImages = KVROI_MakeToolboxPicture(block, &size, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  KvHeap_free(block);
  if (!g_insert.resultImages) return false;
  g_insert.imageWidth = size.right - size.left;
  g_insert.imageHeight = (size.bottom - size.top) / kStripImages;
  return true;
}

void set_insert_result(HWND page, std::int32_t textId, std::int32_t imageId, std::u16string_view text,
                       std::uint32_t image) {
  usr::set_dlg_item_text(page, textId, std::u16string(text).c_str());
  usr::send_dlg_item_message(page, imageId, KVROI_RIM_SETIMAGE, image, 0);
}

std::u16string insert_text(std::uint32_t id) {
  char16_t buffer[512] = {};
  return kvp::res::load_string(own_module(), id, buffer, 512) > 0 ? std::u16string(buffer) : std::u16string();
}

bool browse_for_file(HWND owner, std::uint32_t filterText, std::uint32_t flags, char16_t* name) {
  std::u16string filter = insert_text(filterText);
  if (!filter.empty()) {
    const char16_t separator = filter.back();
    std::replace(filter.begin(), filter.end(), separator, u'\0');
  }
  filter.push_back(u'\0');
  kvp::OpenFileName ofn{};
  ofn.owner = owner;
  ofn.filter = filter.c_str();
  ofn.filter_index = 1;
  ofn.file = name;
  ofn.max_file = 256;
  ofn.title = u"Browse";
  ofn.flags = flags | kvp::OFN_HIDEREADONLY;
  return kvp::dlg::get_open_file_name(&ofn) != 0;
}

void show_insert_help(std::int32_t helpOwner, std::int32_t helpId) {
  if (helpOwner <= 0) return;
  kvp::HMODULE library = kvp::dl::load_library(u"kvsys120.dll");
  if (!library) return;
  using HelpFn = std::int32_t (*)(std::int32_t owner, std::int32_t helpId);
  if (auto help = reinterpret_cast<HelpFn>(kvp::dl::get_proc_address(library, "KV_HelpForDialogEx")))
    help(helpOwner, helpId);
  kvp::dl::free_library(library);
}

std::u16string file_error_text(std::uint32_t code, const char16_t* name) {
  std::u16string text;
  switch (code) {
    case 2:
    case 3: text = u"File %s does not exist."; break;
    case 5: text = u"Unable to open file %s. Access denied."; break;
    case 32: text = u"Unable to open file %s. Sharing violation."; break;
    case 32430: text = u"There are no icons in %s."; break;
    default: text = u"Unable to open file %s. General failure."; break;
  }
  text.replace(text.find(u"%s"), 2, name ? name : u"");
  return text;
}

}  // namespace kvvm::ole

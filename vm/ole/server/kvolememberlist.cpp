// The members of a control in the development environment's lists: list
// boxes and combo boxes filled with declaration lines, and the modal
// "Browse Control" sheet of three such lists.
#include "vm/ole/server/kvolememberlist.h"

#include <string>

#include "base/controls/propsheet/propsheet.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "vm/ole/server/kvolesyntax.h"

namespace {

using namespace kvp;

struct PageRow {
  std::uint32_t templateId;
  const char16_t* title;
  std::int32_t listId;
};
constexpr PageRow kPages[] = {{32245, u"Functions", 3101}, {32246, u"Events", 3103}, {32247, u"Properties", 3102}};

// The width of a line in the list's font, plus one average character.
std::int32_t line_width(HWND list, const char16_t* text) {
  kvp::HDC dc = gdi::get_dc(list);
  if (!dc) return 0;
  auto font = reinterpret_cast<kvp::HGDIOBJ>(usr::send_message(list, WM_GETFONT, 0, 0));
  kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  gdi::Size size{};
  gdi::get_text_extent_point32(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
  gdi::TextMetric metric{};
  gdi::get_text_metrics(dc, &metric);
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(list, dc);
  return size.cx + metric.tmAveCharWidth;
}

}  // namespace

extern "C" {

std::int32_t KVOLE_AddSyntaxToList(const char16_t* text, void* context) {
  auto* list = static_cast<KVOLELISTCONTEXT*>(context);
  if (!text || !list || !list->window) return 0;
  const auto line = reinterpret_cast<LPARAM>(text);
  if (list->combo) {
    if (usr::send_message(list->window, CB_FINDSTRING, static_cast<WPARAM>(-1), line) < 0)
      usr::send_message(list->window, CB_ADDSTRING, 0, line);
    return 0;
  }
  if (usr::send_message(list->window, LB_FINDSTRING, static_cast<WPARAM>(-1), line) >= 0) return 0;
  const std::int32_t width = line_width(list->window, text);
  if (width > usr::send_message(list->window, LB_GETHORIZONTALEXTENT, 0, 0))
    usr::send_message(list->window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
  usr::send_message(list->window, LB_ADDSTRING, 0, line);
  return 0;
}

std::int32_t KVOLE_FillListFromClass(const char16_t* clsid, KVOLELISTCONTEXT* list) {
  if (!list) return -1;
  KVOLEENUMSYNTAX request{list->kind, KVOLE_AddSyntaxToList, list, 0, nullptr, nullptr};
  return KVOLE_EnumClassSyntax(clsid, &request);
}

std::intptr_t KVOLE_BrowseControlPageProc(HWND page, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* description = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* record = description ? reinterpret_cast<KVOLEBROWSEPAGE*>(description->lParam) : nullptr;
    if (!record || record->kind < 0 || record->kind > 2) return 1;
    KVOLELISTCONTEXT list{usr::get_dlg_item(page, kPages[record->kind].listId), 0, record->kind};
    record->result = KVOLE_FillListFromClass(record->clsid, &list);
    if (record->result != 0) usr::end_dialog(page, static_cast<std::intptr_t>(wParam));
    return 1;
  }
  if (message == WM_COMMAND && (wParam & 0xFFFF) == 1) {
    usr::end_dialog(page, 1);
    return 1;
  }
  return 0;  // WM_NOTIFY and the rest: the sheet's own handling
}

std::int32_t KVOLE_BrowseControlSheet(HWND owner, const char16_t* clsid) {
  KVOLEBROWSEPAGE records[3] = {{0, 0, clsid}, {1, 0, clsid}, {2, 0, clsid}};
  PROPSHEETPAGEW pages[3]{};
  const auto module = kernel::module_of(reinterpret_cast<const void*>(&KVOLE_BrowseControlPageProc));
  for (int i = 0; i < 3; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags = PSP_USETITLE | PSP_HASHELP;
    pages[i].hInstance = static_cast<HINSTANCE>(module);
    pages[i].pszTemplate = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(kPages[i].templateId));
    pages[i].pszTitle = kPages[i].title;
    pages[i].pfnDlgProc = KVOLE_BrowseControlPageProc;
    pages[i].lParam = reinterpret_cast<LPARAM>(&records[i]);
  }
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = sizeof(PROPSHEETHEADERW);
  sheet.dwFlags = PSH_PROPSHEETPAGE;
  sheet.hwndParent = owner;
  sheet.pszCaption = u"Browse Control";
  sheet.nPages = 3;
  sheet.nStartPage = 0;
  sheet.ppsp = pages;
  HMODULE shared = dl::load_library(u"kvshared.dll");
  using SheetFn = std::intptr_t (*)(const PROPSHEETHEADERW*);
  auto run = shared ? reinterpret_cast<SheetFn>(dl::get_proc_address(shared, "KVPropertySheet")) : nullptr;
  if (run) run(&sheet);
  if (shared) dl::free_library(shared);
  return records[1].result;
}

}  // extern "C"

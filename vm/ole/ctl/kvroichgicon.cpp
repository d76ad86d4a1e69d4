// The Change Icon dialog.
#include "vm/ole/ctl/kvroichgicon.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "base/strings/kvtext.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/oleicon.h"
#include "platform/shell/shell.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "vm/ole/ctl/kvroiiconpict.h"
#include "vm/ole/ctl/kvroiinsert.h"

namespace {

using kvp::HWND;
using kvp::LPARAM;
using kvp::WPARAM;
namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

constexpr std::uint32_t kIconFilter = 32414;
constexpr std::size_t kFileChars = 256;
constexpr std::uint32_t kOk = 1, kCancelled = 2, kNoMemory = 114;

// The dialog's state, a global memory block fixed to the dialog.
struct ChangeIconState {
  kvp::HGLOBAL block;
  KVROI_ChangeIconRequest* request;
  std::uint32_t flags;
  kvp::HICON currentIcon;
  char16_t currentLabel[KVROI_CI_LABEL_CHARS + 1];
  char16_t currentFile[kFileChars];
  std::uint32_t currentIndex;
  kvp::HICON defaultIcon;
  char16_t defaultFile[kFileChars];
  std::uint32_t defaultIndex;
  char16_t listFile[kFileChars];  // the file the icon list was filled from
};
constexpr char16_t kStateProp[] = u"Structure";

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

ChangeIconState* state_of(HWND dialog) { return static_cast<ChangeIconState*>(usr::get_prop(dialog, kStateProp)); }

void copy_text(char16_t* to, std::size_t capacity, std::u16string_view from) {
  const std::size_t n = std::min(from.size(), capacity - 1);
  std::memcpy(to, from.data(), n * sizeof(char16_t));
  to[n] = 0;
}

void end_with(HWND dialog, std::uint32_t answer) {
  usr::send_message(dialog, usr::register_window_message(u"OLEUI_MSG_ENDDIALOG"), answer, 0);
}

kvp::HICON list_icon(HWND dialog, kvp::LRESULT item) {
  if (item < 0) return nullptr;
  const kvp::LRESULT data =
      usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  return data == -1 ? nullptr : reinterpret_cast<kvp::HICON>(data);
}

kvp::HICON selected_list_icon(HWND dialog) {
  return list_icon(dialog, usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_GETCURSEL, 0, 0));
}

// Chooses "Current", "Default" or "From File" (flags 2, 4, 8) and shows its
// icon in the preview.
void choose(HWND dialog, ChangeIconState* s, std::uint32_t flag) {
  s->flags = flag;
  const std::int32_t radio = flag == KVROI_CIF_SELECTDEFAULT    ? KVROI_CI_DEFAULT
                             : flag == KVROI_CIF_SELECTFROMFILE ? KVROI_CI_FROMFILE
                                                                : KVROI_CI_CURRENT;
  usr::check_radio_button(dialog, KVROI_CI_CURRENT, KVROI_CI_FROMFILE, radio);
  kvp::HICON icon = flag == KVROI_CIF_SELECTDEFAULT    ? s->defaultIcon
                    : flag == KVROI_CIF_SELECTFROMFILE ? selected_list_icon(dialog)
                                                       : s->currentIcon;
  usr::send_dlg_item_message(dialog, KVROI_CI_PREVIEW, kvp::STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void fill_list(HWND dialog, ChangeIconState* s, const std::u16string& file) {
  copy_text(s->listFile, kFileChars, file);
  if (KVROI_FillIconList(dialog, KVROI_CI_ICONLIST, file.c_str()) > 0)
    usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_SETCURSEL, 0, 0);
}

void destroy_icons(ChangeIconState* s) {
  for (kvp::HICON* icon : {&s->currentIcon, &s->defaultIcon}) {
    if (*icon) gdi::destroy_icon(*icon);
    *icon = nullptr;
  }
}

// One row of icons: the list's height, its column width; the group box and
// the dialog grow by what the list grows, the label controls move down.
void size_icon_list(HWND dialog) {
  HWND list = usr::get_dlg_item(dialog, KVROI_CI_ICONLIST);
  const int cx = gdi::get_system_metrics(kvp::SM_CXICON), cy = gdi::get_system_metrics(kvp::SM_CYICON);
  const std::int32_t height =
      cy + 2 * gdi::get_system_metrics(kvp::SM_CYBORDER) + 4 + gdi::get_system_metrics(kvp::SM_CYHSCROLL);
  kvp::gdi::Rect r{};
  usr::get_window_rect(list, &r);
  const std::int32_t grow = height - (r.bottom - r.top);
  usr::set_window_pos(list, nullptr, 0, 0, r.right - r.left, height, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  usr::send_message(list, kvp::LB_SETCOLUMNWIDTH, static_cast<WPARAM>(cx + 12), 0);
  if (grow == 0) return;
  const auto resize = [&](HWND w) {
    kvp::gdi::Rect b{};
    usr::get_window_rect(w, &b);
    usr::set_window_pos(w, nullptr, 0, 0, b.right - b.left, b.bottom - b.top + grow,
                        kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  };
  resize(usr::get_dlg_item(dialog, KVROI_CI_GROUP));
  resize(dialog);
  for (std::int32_t id : {KVROI_CI_LABEL, KVROI_CI_LABELEDIT}) {
    HWND c = usr::get_dlg_item(dialog, id);
    kvp::gdi::Rect b{};
    usr::get_window_rect(c, &b);
    kvp::gdi::Point at{b.left, b.top};
    usr::screen_to_client(dialog, &at);
    usr::set_window_pos(c, nullptr, at.x, at.y + grow, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
  }
}

bool init(HWND dialog, KVROI_ChangeIconRequest* request) {
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_FIXED | kvp::GMEM_ZEROINIT, sizeof(ChangeIconState));
  auto* s = block ? static_cast<ChangeIconState*>(kvp::gmem::global_lock(block)) : nullptr;
  if (!s || !request) {
    if (block) kvp::gmem::global_free(block);
    return false;
  }
  usr::set_prop(dialog, kStateProp, s);
  s->block = block;
  s->request = request;
  s->flags = request->flags;
  std::uint32_t count = 0;
  KVROI_MetafilePictExtractLabel(request->picture, s->currentLabel, KVROI_CI_LABEL_CHARS + 1, &count);
  KVROI_MetafilePictExtractIconSource(request->picture, s->currentFile, &s->currentIndex);
  s->currentIcon = KVROI_MetafilePictExtractIcon(request->picture);

  const bool help = (request->flags & KVROI_CIF_SHOWHELP) != 0;
  usr::show_window(usr::get_dlg_item(dialog, KVROI_CI_HELP), help ? kvp::SW_SHOW : kvp::SW_HIDE);
  usr::enable_window(usr::get_dlg_item(dialog, KVROI_CI_HELP), help);
  usr::send_dlg_item_message(dialog, KVROI_CI_LABELEDIT, kvp::EM_LIMITTEXT, KVROI_CI_LABEL_CHARS, 0);
  usr::send_dlg_item_message(dialog, KVROI_CI_FILEEDIT, kvp::EM_LIMITTEXT, kFileChars, 0);
  // With "From File" asked for, the list shows the request's source file.
  const bool sourceIsDefault = (request->flags & (KVROI_CIF_SELECTCURRENT | KVROI_CIF_SELECTFROMFILE)) != 0;
  const bool listSource = (request->flags & KVROI_CIF_SELECTFROMFILE) && request->sourceFile[0];
  usr::set_dlg_item_text(dialog, KVROI_CI_FILEEDIT, listSource ? request->sourceFile : s->currentFile);
  usr::set_dlg_item_text(dialog, KVROI_CI_LABELEDIT, s->currentLabel);
  usr::set_dlg_item_text(dialog, KVROI_CI_LABELPREVIEW, s->currentLabel);

  if (sourceIsDefault && request->sourceFile[0]) {
    s->defaultIcon = kvp::shell::extract_icon(nullptr, request->sourceFile, 0);
    if (s->defaultIcon) copy_text(s->defaultFile, kFileChars, request->sourceFile);
  }
  if (!s->defaultIcon) {
    kvp::HGLOBAL picture = kvp::ole::ole_get_icon_of_class(request->clsid, nullptr, true);
    s->defaultIcon = KVROI_MetafilePictExtractIcon(picture);
    KVROI_MetafilePictExtractIconSource(picture, s->defaultFile, &s->defaultIndex);
    KVROI_FreeIconPicture(picture);
  }
  usr::send_dlg_item_message(dialog, KVROI_CI_CURRENTICON, kvp::STM_SETICON, reinterpret_cast<WPARAM>(s->currentIcon),
                             0);
  usr::send_dlg_item_message(dialog, KVROI_CI_PREVIEW, kvp::STM_SETICON, reinterpret_cast<WPARAM>(s->currentIcon), 0);
  usr::send_dlg_item_message(dialog, KVROI_CI_DEFAULTICON, kvp::STM_SETICON, reinterpret_cast<WPARAM>(s->defaultIcon),
                             0);
  size_icon_list(dialog);
  const std::u16string file = usr::get_dlg_item_text(dialog, KVROI_CI_FILEEDIT);
  if (!file.empty()) fill_list(dialog, s, file);
  choose(dialog, s,
         (request->flags & KVROI_CIF_SELECTFROMFILE)  ? KVROI_CIF_SELECTFROMFILE
         : (request->flags & KVROI_CIF_SELECTDEFAULT) ? KVROI_CIF_SELECTDEFAULT
                                                      : KVROI_CIF_SELECTCURRENT);
  return true;
}

void press_ok(HWND dialog, ChangeIconState* s) {
  const std::u16string file = usr::get_dlg_item_text(dialog, KVROI_CI_FILEEDIT);
  bool told = false;  // refilling the list named a file that cannot be had already
  if (!kvshared::text::same_ascii_nocase(file, s->listFile)) {
    fill_list(dialog, s, file);
    choose(dialog, s, KVROI_CIF_SELECTFROMFILE);
    told = true;
  }
  if (s->flags == KVROI_CIF_SELECTFROMFILE) {
    OS_OPENINFO info{};
    if (file.empty() || osOpenFile(file.c_str(), &info, OF_EXIST) != 1) {
      if (!told)
        usr::message_box(dialog, kvvm::ole::file_error_text(info.error ? info.error : 2, file.c_str()),
                         usr::get_window_text(dialog), kvp::MB_OK | kvp::MB_ICONEXCLAMATION | kvp::MB_TASKMODAL);
      usr::set_focus(usr::get_dlg_item(dialog, KVROI_CI_FILEEDIT));
      usr::send_dlg_item_message(dialog, KVROI_CI_FILEEDIT, kvp::EM_SETSEL, 0, -1);
      return;
    }
  }
  auto icon =
      reinterpret_cast<kvp::HICON>(usr::send_dlg_item_message(dialog, KVROI_CI_PREVIEW, kvp::STM_GETICON, 0, 0));
  std::u16string source;
  std::uint32_t index = 0;
  if (s->flags == KVROI_CIF_SELECTDEFAULT) {
    source = s->defaultFile, index = s->defaultIndex;
  } else if (s->flags == KVROI_CIF_SELECTFROMFILE) {
    source = file;
    const kvp::LRESULT item = usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_GETCURSEL, 0, 0);
    index = item < 0 ? 0 : static_cast<std::uint32_t>(item);
  } else {
    source = s->currentFile, index = s->currentIndex;
  }
  const std::u16string label = usr::get_dlg_item_text(dialog, KVROI_CI_LABELEDIT);
  kvp::HGLOBAL picture = kvp::ole::ole_metafile_pict_from_icon_and_label(icon, label.c_str(), source.c_str(), index);
  destroy_icons(s);
  if (!picture) {
    // The caller still shows the old picture: it stays the caller's.
    end_with(dialog, 0);
    return;
  }
  KVROI_FreeIconPicture(s->request->picture);
  s->request->picture = picture;
  s->request->flags = s->flags;
  end_with(dialog, kOk);
}

void draw_item(const kvp::DrawItemStruct* d) {
  if (d->itemID == static_cast<std::uint32_t>(-1)) return;
  const bool selected = (d->itemState & kvp::ODS_SELECTED) != 0;
  kvp::HBRUSH brush = gdi::create_solid_brush(gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW));
  gdi::fill_rect(d->hDC, &d->rcItem, brush);
  gdi::delete_object(brush);
  if (d->itemData && d->itemData != static_cast<std::uintptr_t>(-1))
    gdi::draw_icon(d->hDC, d->rcItem.left + 6, d->rcItem.top + 2, reinterpret_cast<kvp::HICON>(d->itemData));
  if (d->itemState & kvp::ODS_FOCUS) gdi::draw_focus_rect(d->hDC, &d->rcItem);
}

}  // namespace

extern "C" {

std::intptr_t KVROI_ChangeIconDlgProc(HWND dialog, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kvp::WM_INITDIALOG) {
    if (!init(dialog, reinterpret_cast<KVROI_ChangeIconRequest*>(lp))) usr::end_dialog(dialog, kNoMemory);
    return 1;
  }
  if (m == usr::register_window_message(u"OLEUI_MSG_ENDDIALOG")) {
    usr::end_dialog(dialog, static_cast<std::intptr_t>(wp));
    return 1;
  }
  ChangeIconState* s = state_of(dialog);
  switch (m) {
    case kvp::WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<kvp::MeasureItemStruct*>(lp);
      mi->itemWidth = static_cast<std::uint32_t>(gdi::get_system_metrics(kvp::SM_CXICON) + 12);
      mi->itemHeight = static_cast<std::uint32_t>(gdi::get_system_metrics(kvp::SM_CYICON) + 4);
      return 1;
    }
    case kvp::WM_DRAWITEM:
      draw_item(reinterpret_cast<const kvp::DrawItemStruct*>(lp));
      return 1;
    case kvp::WM_DELETEITEM: {
      const auto* di = reinterpret_cast<const kvp::DeleteItemStruct*>(lp);
      if (di->itemData && di->itemData != static_cast<std::uintptr_t>(-1))
        gdi::destroy_icon(reinterpret_cast<kvp::HICON>(di->itemData));
      return 1;
    }
    case kvp::WM_DESTROY:
      if (s) {
        // The list's icons go with its items; the dialog's own two with it.
        usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_RESETCONTENT, 0, 0);
        destroy_icons(s);
        usr::remove_prop(dialog, kStateProp);
        kvp::HGLOBAL block = s->block;
        kvp::gmem::global_unlock(block);
        kvp::gmem::global_free(block);
      }
      return 0;
    default:
      break;
  }
  if (!s || m != kvp::WM_COMMAND) return 0;
  const auto id = static_cast<std::int32_t>(wp & 0xFFFF);
  const auto code = static_cast<std::uint32_t>(wp >> 16);
  switch (id) {
    case KVROI_CI_CURRENT:
      choose(dialog, s, KVROI_CIF_SELECTCURRENT);
      break;
    case KVROI_CI_DEFAULT:
      choose(dialog, s, KVROI_CIF_SELECTDEFAULT);
      break;
    case KVROI_CI_FROMFILE:
      choose(dialog, s, KVROI_CIF_SELECTFROMFILE);
      break;
    case KVROI_CI_FILEEDIT:
      if (code == kvp::EN_CHANGE)
        usr::send_dlg_item_message(dialog, KVROI_CI_ICONLIST, kvp::LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      break;
    case KVROI_CI_LABELEDIT:
      if (code == kvp::EN_CHANGE)
        usr::set_dlg_item_text(dialog, KVROI_CI_LABELPREVIEW,
                               usr::get_dlg_item_text(dialog, KVROI_CI_LABELEDIT).c_str());
      break;
    case KVROI_CI_ICONLIST:
      if (code == kvp::LBN_SELCHANGE) choose(dialog, s, KVROI_CIF_SELECTFROMFILE);
      if (code == kvp::LBN_DBLCLK) press_ok(dialog, s);
      break;
    case KVROI_CI_BROWSE: {
      char16_t name[kFileChars] = {};
      copy_text(name, kFileChars, usr::get_dlg_item_text(dialog, KVROI_CI_FILEEDIT));
      if (kvvm::ole::browse_for_file(dialog, kIconFilter, kvp::OFN_FILEMUSTEXIST, name)) {
        usr::set_dlg_item_text(dialog, KVROI_CI_FILEEDIT, name);
        fill_list(dialog, s, name);
        choose(dialog, s, KVROI_CIF_SELECTFROMFILE);
      }
      break;
    }
    case 1:
      press_ok(dialog, s);
      break;
    case 2:
      destroy_icons(s);
      end_with(dialog, kCancelled);
      break;
    case KVROI_CI_HELP:
      usr::post_message(s->request->owner, usr::register_window_message(u"OLEUI_MSG_HELP"),
                        reinterpret_cast<WPARAM>(dialog), KVROI_CHANGEICON_TEMPLATE);
      break;
    default:
      return 0;
  }
  return 1;
}

}  // extern "C"

std::intptr_t KVROI_ChangeIcon(KVROI_ChangeIconRequest* request) {
  if (!request) return 0;
  return usr::dialog_box_param(static_cast<kvp::HINSTANCE>(own_module()), KVROI_CHANGEICON_TEMPLATE, request->owner,
                               KVROI_ChangeIconDlgProc, reinterpret_cast<LPARAM>(request));
}

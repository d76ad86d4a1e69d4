/*
 * Runs the pointer, drag-and-drop and font property pages, and the file dialog behind the Browse
 * buttons of the first two. On WM_INITDIALOG a page allocates its state, attaches it to the window
 * and fills the controls from the caller's record; later messages fetch that state, and
 * WM_NCDESTROY frees it. Edits stay in the controls until PSN_APPLY copies them into the record
 * and calls its apply callback. The records must therefore outlive their pages. Previews are
 * painted at the place of hidden marker controls.
 */
#include "base/render/pages/pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/controls/propsheet/propsheet.h"
#include "base/files/osfile.h"
#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "base/render/lists/colorlists.h"
#include "base/render/winutil.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// A name shown in a list and the system resource id behind it. Names end in '!', which is how the
// code tells them from file names.
struct Stock {
  const char16_t* name;
  std::uintptr_t id;
};
// The last three entries must stay last, because fill_stock makes the short list by cutting three
// from the end. "Icon!" shares the arrow with "Arrow!".
constexpr Stock kPointers[] = {
    {u"Arrow!", kvp::IDC_ARROW},       {u"IBeam!", kvp::IDC_IBEAM},       {u"HourGlass!", kvp::IDC_WAIT},
    {u"Cross!", kvp::IDC_CROSS},       {u"UpArrow!", kvp::IDC_UPARROW},   {u"Size!", kvp::IDC_SIZEALL},
    {u"Icon!", kvp::IDC_ARROW},        {u"SizeNWSE!", kvp::IDC_SIZENWSE}, {u"SizeNESW!", kvp::IDC_SIZENESW},
    {u"SizeWE!", kvp::IDC_SIZEWE},     {u"SizeNS!", kvp::IDC_SIZENS},     {u"No!", kvp::IDC_NO},
    {u"AppStarting!", kvp::IDC_APPSTARTING}, {u"Help!", kvp::IDC_HELP},
};
// The ids 1 and 0 are markers, not resources: "Application!" is resolved by preview_icon through
// the owner, and "None!" stands for no icon. icon_of loads just ids above 1.
constexpr Stock kIcons[] = {
    {u"Application!", 1},          {u"None!", 0},
    {u"Rectangle!", kvp::IDI_APPLICATION}, {u"Error!", kvp::IDI_HAND},
    {u"Question!", kvp::IDI_QUESTION},     {u"Warning!", kvp::IDI_EXCLAMATION},
    {u"Information!", kvp::IDI_ASTERISK},  {u"WinLogo!", kvp::IDI_WINLOGO},
};

// Folds the letters a to z and leaves other characters alone, so accented letters must match
// exactly.
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
bool same_no_case(const std::u16string& a, const char16_t* b) {
  const std::size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Removes spaces at both ends, but no tabs or line breaks. A string of spaces becomes empty, which
// the callers treat as no name.
std::u16string trimmed(std::u16string s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return s.substr(i);
}

// Help goes to kvsys120's KV_HelpForDialogEx, loaded for the call.
void help(std::intptr_t owner, std::int32_t topic) {
  // An owner of 0 means there is nobody to show help for, so the library is not even loaded.
  if (!owner) return;
  kvp::HMODULE lib = kvp::dl::load_library(u"kvsys120.dll");
  if (!lib) return;
  using HelpFn = std::int32_t (*)(std::intptr_t, std::int32_t);
  // The function pointer is valid only until the library is freed below, so it is used at once and
  // not kept. A library without this export is still freed.
  if (auto fn = reinterpret_cast<HelpFn>(kvp::dl::get_proc_address(lib, "KV_HelpForDialogEx"))) fn(owner, topic);
  kvp::dl::free_library(lib);
}

// The two pages share one procedure shape: ids of the name edit, the stock
// list, the Browse button and the preview marker.
struct PageKind {
  std::int32_t edit, list, browse, preview;
  // True for the drag page. It selects the icon table, the drag record and the extra controls
  // handled in page_proc.
  bool icons;
};
constexpr PageKind kPointerPage{415, 416, 417, 418, false};
constexpr PageKind kDragPage{419, 420, 421, 422, true};

// Exactly one of pointer and drag is set, matching kind->icons. The accessors test pointer first
// and otherwise read drag, so a state with neither would dereference null.
struct PageState {
  const PageKind* kind;
  KVPointerSheetData* pointer;
  KVDragDropSheetData* drag;
  char16_t* name() { return pointer ? pointer->name : drag->name; }
  std::intptr_t owner() { return pointer ? pointer->owner : drag->owner; }
  std::int32_t topic() { return pointer ? pointer->helpTopic : drag->helpTopic; }
  kvstg_context* context() { return pointer ? pointer->context : drag->context; }
};

std::u16string item_text(kvp::HWND page, std::int32_t id) { return usr::get_dlg_item_text(page, id); }

// The selected item's text of a list box of the page (empty without a selection).
std::u16string selection_text(kvp::HWND page, std::int32_t list) {
  const auto sel = usr::send_dlg_item_message(page, list, kvp::LB_GETCURSEL, 0, 0);
  char16_t text[64] = {};
  if (sel >= 0) {
    usr::send_dlg_item_message(page, list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(sel), reinterpret_cast<kvp::LPARAM>(text));
  }
  return text;
}

// The short form applies to pointers alone: 14 names become 11. The icon list is complete in
// either case.
void fill_stock(kvp::HWND page, const PageState& s, bool shortList) {
  kvp::HWND list = usr::get_dlg_item(page, s.kind->list);
  const Stock* begin = s.kind->icons ? kIcons : kPointers;
  std::size_t n = s.kind->icons ? std::size(kIcons) : std::size(kPointers);
  if (!s.kind->icons && shortList) n -= 3;  // without "No!", "AppStarting!" and "Help!"
  for (std::size_t i = 0; i < n; ++i) usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(begin[i].name));
}

// Shows what the edit control names at this moment, not what was last applied, which is why
// handlers that change the name invalidate the page.
void paint_preview(kvp::HWND page, PageState* s) {
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(page, &ps);
  if (!dc) return;
  kvp::HWND marker = usr::get_dlg_item(page, s->kind->preview);
  gdi::Rect r{};
  // The hidden marker supplies the position. Only left and top are converted to client
  // coordinates, since the drawing uses nothing else of the rectangle.
  if (marker) {
    usr::get_window_rect(marker, &r);
    gdi::Point p{r.left, r.top};
    usr::screen_to_client(page, &p);
    r.left = p.x, r.top = p.y;
  }
  const std::u16string name = trimmed(item_text(page, s->kind->edit));
  if (name.empty()) {
    // nothing to show
  } else if (s->kind->icons) {
    // Tells whether the icon was loaded from a file for this paint and must be destroyed, or is a
    // shared system icon that must be left alone.
    bool owned = false;
    if (kvp::HICON icon = kvshared::pages::preview_icon(s->owner(), name, s->context(), page, &owned)) {
      gdi::draw_icon(dc, r.left, r.top, icon);
      if (owned) gdi::destroy_icon(icon);
    }
  } else if (name.back() == u'!') {
    // An unknown name ending in '!' gives 0 and draws nothing; it is not tried as a file.
    if (const std::uintptr_t id = kvshared::pages::stock_cursor(name)) {
      gdi::draw_icon(dc, r.left, r.top, gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(id)));
    }
  } else if (kvp::HCURSOR c = osLoadCursor(s->context(), nullptr, page, name.c_str(), 0, nullptr, 0)) {
    gdi::draw_icon(dc, r.left, r.top, c);
    gdi::destroy_icon(c);
  }
  usr::end_paint(page, &ps);
}

// Common procedure of the pointer and drag pages. The state is null before WM_INITDIALOG has
// stored it and after a start without a record, so the cases that use it check first.
std::intptr_t page_proc(const PageKind& kind, kvp::HWND page, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* s = static_cast<PageState*>(shPropGet(page));
  std::intptr_t answer = 0;
  switch (m) {
    case kvp::WM_INITDIALOG: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
      if (!psp || !psp->lParam) break;
      s = new PageState{&kind, nullptr, nullptr};
      if (kind.icons) {
        s->drag = reinterpret_cast<KVDragDropSheetData*>(psp->lParam);
      } else {
        s->pointer = reinterpret_cast<KVPointerSheetData*>(psp->lParam);
      }
      shPropSet(page, s);
      // Bit 0x100 of the page's dwFlags asks for the short pointer list.
      fill_stock(page, *s, (psp->dwFlags & 0x100) != 0);
      usr::show_window(usr::get_dlg_item(page, kind.preview), kvp::SW_HIDE);
      usr::set_dlg_item_text(page, kind.edit, s->name());
      const std::u16string name = s->name();
      // A name with '!' is taken as a stock name and preselected. LB_SELECTSTRING compares the
      // beginning of entries, and the closing '!' keeps "Size!" from matching "SizeWE!".
      if (name.find(u'!') != std::u16string::npos) {
        usr::send_dlg_item_message(page, kind.list, kvp::LB_SELECTSTRING, static_cast<kvp::WPARAM>(-1),
                                   reinterpret_cast<kvp::LPARAM>(name.c_str()));
      }
      if (kind.icons) {
        const std::uint32_t flags = s->drag->flags;
        // The drag record's flags shape the page: 0x8 disables the list, 0x10 hides it together
        // with control 425, and 0x2 shows the check box and gives it the dragAuto value.
        if (flags & 0x8) usr::enable_window(usr::get_dlg_item(page, kind.list), false);
        if (flags & 0x10) {
          usr::show_window(usr::get_dlg_item(page, kind.list), kvp::SW_HIDE);
          usr::show_window(usr::get_dlg_item(page, 425), kvp::SW_HIDE);
        }
        kvp::HWND box = usr::get_dlg_item(page, 423);
        if (flags & 0x2) {
          usr::send_message(box, kvp::BM_SETCHECK, s->drag->dragAuto ? 1 : 0, 0);
        } else {
          usr::show_window(box, kvp::SW_HIDE);
        }
      }
      // Filling the edit control raises change notifications of its own, so the sheet is told at
      // the end that the page holds no user edits yet.
      if (kvp::HWND sheet = usr::get_parent(page)) {
        usr::send_message(sheet, PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
      }
      answer = 1;
      break;
    }
    case kvp::WM_COMMAND: {
      if (!s) break;
      KVPropSheet_ChangeFilter(page, m, wp, lp);
      // WM_COMMAND carries the control id in the low word of wp and the notification code in the
      // high word.
      const auto id = static_cast<std::int32_t>(wp & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wp >> 16);
      if (id == kind.list && code == kvp::LBN_SELCHANGE) {
        // The edit control is the single source for the preview and for applying, so a list choice
        // counts only once it has been copied there.
        usr::set_dlg_item_text(page, kind.edit, selection_text(page, kind.list).c_str());
        usr::invalidate_rect(page, nullptr, true);
      } else if (id == kind.list && code == kvp::LBN_DBLCLK) {
        // Posted rather than sent, so this handler finishes before the sheet acts on OK; closing
        // the sheet destroys the page and with it s.
        if (kvp::HWND sheet = usr::get_parent(page)) usr::post_message(sheet, kvp::WM_COMMAND, kPsOk, 0);
      } else if (id == kind.browse && code == kvp::BN_CLICKED) {
        char16_t file[260] = {};
        // Cut to 259 characters so that the zero-filled buffer of 260 keeps its terminator.
        const std::u16string now = item_text(page, kind.edit).substr(0, 259);
        std::copy(now.begin(), now.end(), file);
        // Selects the dialog's title and filter in resource_request: 2 for pointers, and for the
        // drag page 0 with flag 0x4 or 1 without it.
        const std::int32_t browseKind = kind.icons ? ((s->drag->flags & 0x4) ? 0 : 1) : 2;
        // The buffer carries the present name in and the chosen file out. A zero result, such as a
        // cancelled dialog, leaves the edit control and preview as they were.
        if (KV_GetResourceName(s->owner(), usr::get_parent(page), browseKind, file, 260, kind.icons ? 510 : 234)) {
          usr::set_dlg_item_text(page, kind.edit, file);
          usr::invalidate_rect(page, nullptr, true);
          usr::update_window(page);
        }
      }
      break;
    }
    case kvp::WM_PAINT:
      if (!s) break;
      paint_preview(page, s);
      answer = 1;
      break;
    case kvp::WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
      if (!s || !n) break;
      if (n->hdr.code == PSN_HELP) help(s->owner(), s->topic());
      if (n->hdr.code == PSN_APPLY) {
        const std::u16string name = item_text(page, kind.edit).substr(0, 259);
        // Clearing the 260 characters first ends the new name properly and removes the old one's
        // tail: "No!" over "HourGlass!" leaves nothing behind. The copy is at most 259 long, so
        // the last character stays zero.
        std::fill(s->name(), s->name() + 260, u'\0');
        std::copy(name.begin(), name.end(), s->name());
        if (kind.icons) {
          // dragAuto changes only when flag 0x2 made the check box visible; otherwise the caller's
          // value is kept.
          if (s->drag->flags & 0x2) s->drag->dragAuto = usr::send_dlg_item_message(page, 423, kvp::BM_GETCHECK, 0, 0) == 1;
          // The record is complete before the callback runs, so the callback reads the new name
          // and check state from it.
          if (s->drag->apply) s->drag->apply(s->drag);
        } else if (s->pointer->apply) {
          s->pointer->apply(s->pointer);
        }
        usr::send_message(usr::get_parent(page), PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
        // A dialog procedure passes the result of a notification through DWLP_MSGRESULT; 0 accepts
        // the apply.
        usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
        answer = 1;
      }
      break;
    }
    case kvp::WM_NCDESTROY:
      delete s;
      s = nullptr;
      break;
    default: break;
  }
  // The cases leave by break instead of return so that this call runs for every message, including
  // the one that deletes the state.
  shPropRelease(page, m);
  return answer;
}

}  // namespace

namespace kvshared::pages {

// Returns 0 for a name that is not in the table. Case does not matter, but spaces do, so trim the
// name first.
std::uintptr_t stock_cursor(const std::u16string& name) {
  for (const Stock& s : kPointers) {
    if (same_no_case(name, s.name)) return s.id;
  }
  return 0;
}

// Returns 0 both for an unknown name and for "None!", and the marker 1 for "Application!"; neither
// value may be passed on as a resource id.
std::uintptr_t stock_icon(const std::u16string& name) {
  for (const Stock& s : kIcons) {
    if (same_no_case(name, s.name)) return s.id;
  }
  return 0;
}

namespace {

// A stock icon name or a file name; "Application!" is not resolved here.
kvp::HICON icon_of(const std::u16string& name, kvstg_context* context, kvp::HWND window, bool* owned) {
  *owned = false;
  // The name must not be empty, since back() on an empty string is undefined; preview_icon checks
  // this for both of its calls.
  if (name.back() == u'!') {
    const std::uintptr_t id = stock_icon(name);
    return id > 1 ? gdi::load_icon(nullptr, reinterpret_cast<const char16_t*>(id)) : nullptr;
  }
  // Anything without a closing '!' is loaded as a file or library name. Such an icon belongs to
  // the caller, which owned reports.
  kvp::HICON icon = osLoadIcon(context, nullptr, window, name.c_str(), 0, nullptr, 0);
  *owned = icon != nullptr;
  return icon;
}

}  // namespace

// Resolves "Application!" to the icon name kept in the owner's application record and loads other
// names directly. The caller destroys the icon only if owned comes back true.
kvp::HICON preview_icon(std::intptr_t owner, const std::u16string& name, kvstg_context* context, kvp::HWND window,
                        bool* owned) {
  *owned = false;
  if (name.empty()) return nullptr;
  if (!same_no_case(name, u"Application!")) return icon_of(name, context, window, owned);
  const auto* record = reinterpret_cast<const KVPageOwner*>(owner);
  if (!record || !record->application) return nullptr;
  // The application's icon name is text at byte 512 of the record. The loop below reads up to a
  // zero, but at most 260 characters.
  const auto* text = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(record->application) + 512);
  std::u16string appName;
  while (appName.size() < 260 && text[appName.size()]) appName.push_back(text[appName.size()]);
  appName = trimmed(appName);
  // An application whose own icon is again "Application!" has nothing further to resolve, so the
  // lookup stops with no icon.
  if (appName.empty() || same_no_case(appName, u"Application!")) return nullptr;
  return icon_of(appName, context, window, owned);
}

// Turns a kind and the present name into what the file dialog needs: title, filter, flags,
// starting folder and file name. It shows nothing itself, and the result holds its own copies of
// the text.
ResourceRequest resource_request(std::int32_t kind, const char16_t* text) {
  ResourceRequest r;
  static constexpr const char16_t* kImages =
      u"All Images|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.rle;*.wmf|Bitmap (.bmp)|*.bmp|GIF (.gif)|*.gif|"
      u"JPEG (.jpg;.jpeg)|*.jpg;*.jpeg|PNG (.png)|*.png|RLE (.rle)|*.rle|Metafile (.wmf)|*.wmf|";
  std::u16string filter;
  switch (kind) {
    case 0: r.title = u"Select Icon"; filter = u"Icon (.ico)|*.ico|"; break;
    case 1: r.title = u"Select Drag Icon"; filter = u"Drag Icon (.ico)|*.ico|"; break;
    case 2: r.title = u"Select Pointer"; filter = u"Pointer(.cur)|*.cur|"; break;
    case 4: r.title = u"Select Rich Text Format File"; filter = u"RichTextFormat (.rtf)|*.rtf|Text Files(.txt)|*.txt|"; break;
    case 6: case 8: r.title = u"Select Library"; filter = u"KV Libraries (*.kvl)|*.kvl|"; break;
    case 7: r.title = u"Select Resource File"; filter = u"Resource Files (*.kvr)|*.kvr|"; break;
    case 9: r.title = u"Select File Template"; filter = u"All Files (*.*)|*.*|"; break;
    case 10:
      r.title = u"Select Image";
      filter = u"Bitmap (.bmp)|*.bmp|GIF (.gif)|*.gif|JPEG (.jpg;.jpeg)|*.jpg;*.jpeg|Pointer (.cur)|*.cur|Icon (.ico)|*.ico|";
      break;
    case 11:
      r.title = u"Select Image";
      filter = u"Bitmap (.bmp)|*.bmp|GIF (.gif)|*.gif|JPEG (.jpg;.jpeg)|*.jpg;*.jpeg|PNG (.png)|*.png|";
      break;
    case 12: case 13: r.title = u"Select Library"; filter = u"KV ANSI Libraries (*.kvl)|*.kvl|"; break;
    case 14: r.title = u"Select Library"; filter = u"KV Libraries (*.kvl)|*.kvl|KV Dynamic Libraries (*.kvd)|*.kvd|"; break;
    default: r.title = u"Select Image"; filter = kImages; break;  // 3, 5 and unknown kinds
  }
  // The dialog expects zero-separated pairs closed by an extra zero. "Icon (.ico)|*.ico|" becomes
  // two zero-ended strings, and the string's own terminator supplies the last zero, so each filter
  // above must end in '|'.
  for (char16_t& c : filter) {
    if (c == u'|') c = 0;
  }
  r.filter = filter;
  r.flags = 0x1034;  // OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_ENABLEHOOK | OFN_FILEMUSTEXIST
  // Kinds 8, 13 and 14 let the user pick several files; they otherwise share their title with the
  // single-file kinds 6 and 12.
  if (kind == 8 || kind == 13 || kind == 14) r.flags |= kvp::OFN_ALLOWMULTISELECT;
  std::u16string t = text ? text : u"";
  if (t.find(u'!') != std::u16string::npos) {
    t.clear();  // a stock name
  } else if (const std::size_t slash = t.rfind(u'\\'); slash != std::u16string::npos) {
    r.folder = t.substr(0, slash);
    t = t.substr(slash + 1);
  } else if (const std::size_t colon = t.rfind(u':'); colon != std::u16string::npos) {
    r.folder = t.substr(0, colon + 1);
    t = t.substr(colon + 1);
  }
  r.file = t;
  return r;
}

}  // namespace kvshared::pages

extern "C" {

std::intptr_t KV_PointerSheetProc(kvp::HWND page, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return page_proc(kPointerPage, page, m, wp, lp);
}

std::intptr_t KV_DragDropSheetProc(kvp::HWND page, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return page_proc(kDragPage, page, m, wp, lp);
}

// What the dialog's Help needs. It lives on the stack of KV_GetResourceName, which is enough
// because the dialog has closed when that function returns.
struct ResourceHook {
  std::int32_t helpTopic;
  std::intptr_t owner;
};

namespace {
constexpr const char16_t* kHookProp = u"KVResourceNameHook";
// The file dialog's previous procedure, saved when KV_GetResourceNameProc replaces it. While it is
// null, the subclass procedure uses the default window procedure.
kvp::WNDPROC g_fileDialogProc = nullptr;

void hook_help(kvp::HWND w) {
  if (const auto* hook = static_cast<const ResourceHook*>(usr::get_prop(w, kHookProp))) help(hook->owner, hook->helpTopic);
}
}  // namespace

// Replaces the procedure of an explorer-style file dialog. Command 1038 is answered with help and
// goes no further; other messages, including the one that removes the property, are passed on to
// the previous procedure.
kvp::LRESULT KV_GetResourceNameSubProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && (wp & 0xFFFF) == 1038) {
    hook_help(w);
    return 0;
  }
  if (m == kvp::WM_NCDESTROY) usr::remove_prop(w, kHookProp);
  return g_fileDialogProc ? usr::call_window_proc(g_fileDialogProc, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp);
}

// The hook given to the file dialog. It attaches the help data on WM_INITDIALOG, reaches the
// visible dialog if the hook window is merely its child, and centres the dialog.
std::intptr_t KV_GetResourceNameProc(kvp::HWND dialog, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
  if (m == kvp::WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const kvp::OpenFileName*>(lp);
    void* hook = ofn ? reinterpret_cast<void*>(ofn->cust_data) : nullptr;
    usr::set_prop(dialog, kHookProp, hook);
    kvp::HWND parent = usr::get_parent(dialog);
    if (parent && (usr::get_window_long(dialog, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_CHILD))) {
      // An explorer-style dialog: the visible dialog is the hook's parent.
      usr::set_prop(parent, kHookProp, hook);
      g_fileDialogProc = reinterpret_cast<kvp::WNDPROC>(
          usr::set_window_long_ptr(parent, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KV_GetResourceNameSubProc)));
    } else {
      // Without a parent to subclass, this window is the dialog itself; it is centred at once and
      // its commands arrive in this procedure.
      shCenterWindow(dialog);
    }
    return 1;
  }
  if (m == kvp::WM_NOTIFY) {
    const auto* n = reinterpret_cast<const kvp::OfNotify*>(lp);
    // An explorer-style dialog has finished arranging its controls at this point, so it is centred
    // now, not in WM_INITDIALOG.
    if (n && n->code == kvp::CDN_INITDONE) {
      shCenterWindow(usr::get_parent(dialog));
      return 0;
    }
    return 1;
  }
  if (m == kvp::WM_COMMAND && (wp & 0xFFFF) == 1038) {
    hook_help(dialog);
    return 1;
  }
  if (m == kvp::WM_NCDESTROY) usr::remove_prop(dialog, kHookProp);
  return 0;
}

// Runs the open dialog for one kind of file. The buffer holds the present name on entry, which
// seeds the folder and file fields, and the dialog writes the choice back into it. A null buffer
// or a size below 1 returns 0 without a dialog.
std::int32_t KV_GetResourceName(std::intptr_t owner, kvp::HWND parent, std::int32_t kind, char16_t* file,
                                std::int32_t size, std::int32_t helpTopic) {
  if (!file || size <= 0) return 0;
  // The request copies the name apart before the buffer is overwritten with the file part alone;
  // the folder travels separately in initial_dir.
  const kvshared::pages::ResourceRequest r = kvshared::pages::resource_request(kind, file);
  // One place is kept for the terminator: with a size of 260, at most 259 characters are copied.
  const std::size_t n = std::min<std::size_t>(r.file.size(), static_cast<std::size_t>(size - 1));
  std::copy(r.file.begin(), r.file.begin() + static_cast<std::ptrdiff_t>(n), file);
  file[n] = 0;
  char16_t title[260] = {};
  ResourceHook hook{helpTopic, owner};
  kvp::OpenFileName ofn{};
  ofn.owner = parent;
  // Points into r, like the folder and title below, so r must stay alive until the dialog returns.
  ofn.filter = r.filter.c_str();
  ofn.filter_index = 1;
  ofn.file = file;
  ofn.max_file = static_cast<std::uint32_t>(size);
  ofn.file_title = title;
  ofn.max_file_title = 260;
  ofn.initial_dir = r.folder.empty() ? nullptr : r.folder.c_str();
  ofn.title = r.title.c_str();
  ofn.flags = r.flags;
  ofn.instance = shGetInstance();
  // Reaches the hook procedure through the structure passed with WM_INITDIALOG.
  ofn.cust_data = reinterpret_cast<std::intptr_t>(&hook);
  ofn.hook = KV_GetResourceNameProc;
  return osFileGetOpenFileName(&ofn);
}

}  // extern "C"

// ---- The font page ------------------------------------------------------------------------

namespace {

// State of one font page. The data record belongs to the caller, while the list and, if made, the
// own storage context are released on WM_NCDESTROY. The average width and height come from the
// page's font and size the owner-drawn rows.
struct FontState {
  KVFontSheetData* data;
  shFontList* list;
  std::int32_t average;
  std::int32_t height;
  kvstg_context* own;  // made when the caller gives no storage context
};

// The group box's own procedure, kept for every font page.
kvp::WNDPROC g_groupProc = nullptr;

// Returns an empty string when nothing is loaded, because the buffer starts zeroed.
std::u16string string_of(std::uint32_t id) {
  char16_t buf[260] = {};
  kvp::res::load_string(shGetInstance(), id, buf, 260);
  return buf;
}

// Four values stand for system colours and are looked up at the time of painting, so they follow
// the desktop settings. They must match exactly: 0x02000000 gives the window text colour, but
// 0x02000001 is masked to the plain colour 0x000001.
std::uint32_t colour_rgb(std::uint32_t v) {
  if (v == 0x40000000) return gdi::get_sys_color(kvp::COLOR_WINDOW);
  if (v == 0x10000000) return gdi::get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (v == 0x02000000) return gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (v == 0x04000000) return gdi::get_sys_color(kvp::COLOR_BTNFACE);
  return v & 0xFFFFFF;
}

// The colour is the item data of the selected row and may be one of the markers colour_rgb
// resolves. No selection gives 0, which reads as black.
std::uint32_t selected_colour(kvp::HWND page, std::int32_t id) {
  const auto sel = usr::send_dlg_item_message(page, id, kvp::CB_GETCURSEL, 0, 0);
  return sel < 0 ? 0 : static_cast<std::uint32_t>(usr::send_dlg_item_message(page, id, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(sel), 0));
}

// The controls' values as a logical font (other fields as they were).
gdi::LogFont read_font(kvp::HWND page, FontState* s) {
  // Starting from the caller's font keeps the fields the page does not offer, such as width and
  // escapement.
  gdi::LogFont lf = *s->data->font;
  std::u16string style = usr::get_dlg_item_text(page, 402).substr(0, 127);
  const auto is = [&](std::uint32_t id) { return same_no_case(style, string_of(id).c_str()); };
  // Regular is the default, so style text that matches none of the strings 501 to 503 gives weight
  // 400 without italic.
  lf.lfWeight = 400;
  lf.lfItalic = 0;
  if (is(501)) {
    lf.lfItalic = 1;
  } else if (is(502)) {
    lf.lfWeight = 700;
  } else if (is(503)) {
    lf.lfWeight = 700;
    lf.lfItalic = 1;
  }
  lf.lfUnderline = usr::is_dlg_button_checked(page, 407) ? 1 : 0;
  lf.lfStrikeOut = usr::is_dlg_button_checked(page, 406) ? 1 : 0;
  // Character set and pitch come from the list's current face, which face_changed sets; without
  // one the caller's values remain.
  if (s->list && s->list->current) {
    lf.lfCharSet = s->list->current->charSet;
    lf.lfPitchAndFamily = s->list->current->pitchAndFamily;
  }
  lf.lfOutPrecision = 0;
  lf.lfClipPrecision = 0;
  // The face field has 32 characters, so 31 are taken and the fill below leaves the terminator.
  const std::u16string face = usr::get_dlg_item_text(page, 400).substr(0, 31);
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  bool ok = false;
  // The page keeps the size as negated points, so 12 in the control becomes -12. This is not yet a
  // pixel height; KV_FontSheetSubClass converts it for the sample.
  lf.lfHeight = -static_cast<std::int32_t>(usr::get_dlg_item_int(page, 404, &ok, true));
  return lf;
}

// Invalidates the marker's area inside the group box and has it painted at once, which makes
// KV_FontSheetSubClass draw the sample from the present controls. The background is not erased
// first, since the sample fills its own area.
void repaint_sample(kvp::HWND page) {
  kvp::HWND group = usr::get_dlg_item(page, 411);
  kvp::HWND marker = usr::get_dlg_item(page, 410);
  if (!group || !marker) return;
  gdi::Rect r{};
  usr::get_window_rect(marker, &r);
  gdi::Point pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // A null source window means screen coordinates, which is what get_window_rect delivered.
  usr::map_window_points(nullptr, group, pts, 2);
  const gdi::Rect inGroup{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  usr::invalidate_rect(group, &inGroup, false);
  usr::update_window(group);
}

// The reverse of the style test in read_font. Only a weight of exactly 700 counts as bold: 700
// with italic gives string 503, and 600 with italic gives 501.
std::u16string style_name(const gdi::LogFont& lf) {
  if (lf.lfWeight == 700) return string_of(lf.lfItalic ? 503 : 502);
  return string_of(lf.lfItalic ? 501 : 500);
}

// Brings the rest of the page in line with the face selected in list 401: the edit control, the
// current face, the sizes on offer, the description and the sample. Without a selection it changes
// nothing.
void face_changed(kvp::HWND page, FontState* s) {
  kvp::HWND faces = usr::get_dlg_item(page, 401);
  const auto sel = usr::send_message(faces, kvp::LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  char16_t face[64] = {};
  usr::send_message(faces, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(sel), reinterpret_cast<kvp::LPARAM>(face));
  usr::set_dlg_item_text(page, 400, face);
  // Has to come before repaint_sample, because read_font takes character set and pitch from the
  // current face.
  const shFontFace* f = shFontSetCurrent(s->list, face);
  shFontLoadPoints(s->list, face, usr::get_dlg_item(page, 405));
  // The size list has just been loaded for the new face, so the size still in the edit control is
  // selected again if it is on offer.
  const std::u16string size = usr::get_dlg_item_text(page, 404);
  usr::send_dlg_item_message(page, 405, kvp::LB_SELECTSTRING, static_cast<kvp::WPARAM>(-1),
                             reinterpret_cast<kvp::LPARAM>(size.c_str()));
  // Kind 'p' shows string 513 and 't' shows 511; another kind, or a face that was not found, shows
  // 512.
  const std::uint32_t id = f && f->kind == u'p' ? 513 : f && f->kind == u't' ? 511 : 512;
  const std::u16string text = string_of(id);
  if (usr::get_dlg_item_text(page, 412) != text) usr::set_dlg_item_text(page, 412, text.c_str());
  repaint_sample(page);
}

void copy_selection(kvp::HWND page, std::int32_t list, std::int32_t edit) {
  if (usr::send_dlg_item_message(page, list, kvp::LB_GETCURSEL, 0, 0) < 0) return;
  usr::set_dlg_item_text(page, edit, selection_text(page, list).c_str());
  repaint_sample(page);
}

// Draws one row of the style or size list. The colours and background mode are put back afterwards
// because the device context belongs to the list box.
void draw_plain_item(const kvp::DrawItemStruct* d) {
  const bool selected = (d->itemState & kvp::ODS_SELECTED) != 0;
  kvp::HBRUSH b = gdi::create_solid_brush(gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW));
  gdi::fill_rect(d->hDC, &d->rcItem, b);
  gdi::delete_object(b);
  // An item id of -1 means an empty list with the focus: just the background and the focus frame
  // are drawn, as there is no text to fetch.
  if (d->itemID != 0xFFFFFFFFu) {
    char16_t text[64] = {};
    usr::send_message(d->hwndItem, kvp::LB_GETTEXT, d->itemID, reinterpret_cast<kvp::LPARAM>(text));
    const auto oldText = gdi::set_text_color(d->hDC, gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHTTEXT : kvp::COLOR_WINDOWTEXT));
    const int mode = gdi::set_bk_mode(d->hDC, kvp::TRANSPARENT);
    gdi::Rect r = d->rcItem;
    gdi::draw_text(d->hDC, text, -1, &r, kvp::DT_NOPREFIX | kvp::DT_SINGLELINE | kvp::DT_VCENTER);
    gdi::set_bk_mode(d->hDC, mode);
    gdi::set_text_color(d->hDC, oldText);
  }
  if (d->itemState & kvp::ODS_FOCUS) gdi::draw_focus_rect(d->hDC, &d->rcItem);
}

// Fills the page in an order that matters: font measurements, list and faces, then the font's
// values, and last the flags that disable controls.
void init_font_page(kvp::HWND page, FontState* s) {
  KVFontSheetData* d = s->data;
  const gdi::LogFont& lf = *d->font;
  const std::uint32_t flags = d->flags;
  kvp::HDC dc = gdi::get_dc(page);
  // The measurements must be those of the page's own font, so it is selected first; the old font
  // goes back before the context is released.
  kvp::HGDIOBJ old = gdi::select_object(dc, reinterpret_cast<kvp::HGDIOBJ>(usr::send_message(page, kvp::WM_GETFONT, 0, 0)));
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::select_object(dc, old);
  gdi::release_dc(page, dc);
  s->average = tm.tmAveCharWidth;
  s->height = tm.tmHeight;
  // Flag 0x1 becomes source bit 2 and flag 0x2 becomes source bit 1, so both together give 3.
  // Neither gives 0, which is replaced by 1 below.
  const auto sources = static_cast<std::uint16_t>(((flags & 0x1) ? 2 : 0) | ((flags & 0x2) ? 1 : 0));
  kvstg_context* context = d->context;
  // A context made here is remembered in own, so that WM_NCDESTROY ends it and leaves a caller's
  // context alone.
  if (!context) context = s->own = kvstg_begin(0);
  s->list = shFontNew(context, nullptr, tm.tmAveCharWidth, tm.tmHeight, sources ? sources : 1);
  kvp::HWND faces = usr::get_dlg_item(page, 401);
  if (s->list) shFontLoadFaces(s->list, faces);
  for (std::uint32_t id = 500; id <= 503; ++id) {
    const std::u16string t = string_of(id);
    usr::send_dlg_item_message(page, 403, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(t.c_str()));
  }
  if (s->list) shFontSetCurrent(s->list, lf.lfFaceName);
  usr::set_dlg_item_text(page, 400, lf.lfFaceName);
  // Selecting by message sends no LBN_SELCHANGE, so face_changed is called explicitly below. It
  // needs this selection and the size set on the next line; a face missing from the list makes it
  // return early and leaves the name as typed above.
  usr::send_message(faces, kvp::LB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(lf.lfFaceName));
  // The record holds the size as a negative number, as read_font writes it: -12 is shown as 12.
  usr::set_dlg_item_int(page, 404, static_cast<std::uint32_t>(std::abs(lf.lfHeight)), false);
  if (s->list) face_changed(page, s);
  const std::u16string style = style_name(lf);
  usr::set_dlg_item_text(page, 402, style.c_str());
  usr::send_dlg_item_message(page, 403, kvp::LB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(style.c_str()));
  const auto enable = [&](std::int32_t id, bool on) { usr::enable_window(usr::get_dlg_item(page, id), on); };
  if (flags & 0x200) enable(404, false), enable(405, false);
  if (flags & 0x400) enable(402, false), enable(403, false);
  if (flags & 0x100) {
    enable(407, false);
  } else {
    usr::check_dlg_button(page, 407, lf.lfUnderline ? 1 : 0);
  }
  if (flags & 0x80) {
    enable(406, false);
  } else {
    usr::check_dlg_button(page, 406, lf.lfStrikeOut ? 1 : 0);
  }
  kvp::HWND text = usr::get_dlg_item(page, 408), back = usr::get_dlg_item(page, 409);
  // Without flag 0x8 the combo box shows the window text colour, is disabled, and its value is not
  // written back on apply. Flag 0x10 does the same for the background, with the window colour.
  if (flags & 0x8) {
    shInitColorCombo(page, text, d->textColor, 0);
  } else {
    shInitColorCombo(page, text, 0x02000000, 0);
    enable(408, false);
  }
  if (flags & 0x10) {
    shInitColorCombo(page, back, d->background, (flags & 0x20) ? 1 : 0);
  } else {
    shInitColorCombo(page, back, 0x40000000, 0);
    enable(409, false);
  }
  usr::show_window(usr::get_dlg_item(page, 410), kvp::SW_HIDE);
  // Comes after the single switches, so that it also disables what they left enabled; the range
  // 400 to 409 covers the input controls.
  if (flags & 0x40) {
    for (std::int32_t id = 400; id <= 409; ++id) enable(id, false);
  }
  if (kvp::HWND group = usr::get_dlg_item(page, 411)) {
    // From here on the group box paints the sample. The state is already attached to the page, so
    // a paint arriving right away finds it.
    g_groupProc = reinterpret_cast<kvp::WNDPROC>(
        usr::set_window_long_ptr(group, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KV_FontSheetSubClass)));
  }
  if (kvp::HWND sheet = usr::get_parent(page)) usr::send_message(sheet, PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
}

}  // namespace

extern "C" {

std::intptr_t KV_FontSheetProc(kvp::HWND page, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* s = static_cast<FontState*>(shPropGet(page));
  std::intptr_t answer = 0;
  switch (m) {
    case kvp::WM_INITDIALOG: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
      // The record must carry a font, since the page reads and writes through that pointer without
      // further checks. Without one, no state is made and the other cases do little or nothing.
      if (!psp || !psp->lParam || !reinterpret_cast<KVFontSheetData*>(psp->lParam)->font) break;
      s = new FontState{reinterpret_cast<KVFontSheetData*>(psp->lParam), nullptr, 0, 0, nullptr};
      shPropSet(page, s);
      init_font_page(page, s);
      answer = 1;
      break;
    }
    case kvp::WM_COMMAND: {
      if (!s) break;
      KVPropSheet_ChangeFilter(page, m, wp, lp);
      const auto id = static_cast<std::int32_t>(wp & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wp >> 16);
      if (id == 401 && code == kvp::LBN_SELCHANGE) {
        face_changed(page, s);
      } else if ((id == 403 || id == 405) && code == kvp::LBN_SELCHANGE) {
        // Each list stands one id above its edit control: 403 fills 402, and 405 fills 404.
        copy_selection(page, id, id - 1);
      } else if ((id == 406 || id == 407) && code == kvp::BN_CLICKED) {
        repaint_sample(page);
      } else if ((id == 408 || id == 409) && code == kvp::CBN_SELCHANGE) {
        if (usr::send_dlg_item_message(page, id, kvp::CB_GETCURSEL, 0, 0) >= 0) repaint_sample(page);
      } else if (id >= 400 && id <= 409 && code == kvp::EN_CHANGE) {
        repaint_sample(page);
      }
      break;
    }
    case kvp::WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const kvp::DrawItemStruct*>(lp);
      if (!s || !d) break;
      if (d->CtlID == 401) {
        shFontDrawItem(s->list, d);
      } else if (d->CtlID == 403 || d->CtlID == 405) {
        draw_plain_item(d);
      } else if (d->CtlID == 408 || d->CtlID == 409) {
        shDrawColorCombo(d);
      }
      answer = 1;
      break;
    }
    case kvp::WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<kvp::MeasureItemStruct*>(lp);
      if (!mi) break;
      if (mi->CtlID == 408 || mi->CtlID == 409) {
        shMeasureColorCombo(page, mi);
      } else {
        // Windows asks for the size of owner-drawn controls before WM_INITDIALOG, when there is no
        // state yet; 8 and 16 then stand in for the measured width and height.
        shFontMeasureItem(mi, s ? s->average : 8, s ? s->height : 16);
      }
      answer = 1;
      break;
    }
    case kvp::WM_NOTIFY: {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
      if (!s || !n) break;
      KVFontSheetData* d = s->data;
      if (n->hdr.code == PSN_HELP) help(d->owner, d->helpTopic);
      if (n->hdr.code == PSN_APPLY) {
        *d->font = read_font(page, s);
        // A colour is written back only if its flag let the user choose it; otherwise the caller's
        // value stays.
        if (d->flags & 0x8) d->textColor = selected_colour(page, 408);
        if (d->flags & 0x10) d->background = selected_colour(page, 409);
        // No callback counts as acceptance. A callback returning 0 refuses: the page stays marked
        // as changed and the sheet is told the values are invalid, though the record already holds
        // them.
        const bool accepted = !d->apply || d->apply(d) != 0;
        if (accepted) usr::send_message(usr::get_parent(page), PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
        usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, accepted ? 0 : 1);  // PSNRET_NOERROR / PSNRET_INVALID
        answer = 1;
      }
      break;
    }
    case kvp::WM_NCDESTROY:
      if (s) {
        // The list was created in the storage context, so it is deleted before a context made by
        // the page is ended.
        shFontDelete(s->list);
        if (s->own) kvstg_end(s->own);
        delete s;
        s = nullptr;
      }
      break;
    default: break;
  }
  shPropRelease(page, m);
  return answer;
}

// Lets the group box paint itself first and then draws the sample on top. By then the normal paint
// has validated the window, which is why get_dc is used here and not begin_paint.
kvp::LRESULT KV_FontSheetSubClass(kvp::HWND group, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const kvp::LRESULT r = g_groupProc ? usr::call_window_proc(g_groupProc, group, m, wp, lp) : usr::def_window_proc(group, m, wp, lp);
  if (m != kvp::WM_PAINT) return r;
  kvp::HWND page = usr::get_parent(group);
  auto* s = page ? static_cast<FontState*>(shPropGet(page)) : nullptr;
  kvp::HWND marker = page ? usr::get_dlg_item(page, 410) : nullptr;
  if (!s || !marker) return r;
  gdi::LogFont lf = read_font(page, s);
  kvp::HDC dc = gdi::get_dc(group);
  // Converts points to pixels and rounds by adding half of 72. For 8 points at 96 dots per inch,
  // (8 * 96 + 36) / 72 = 804 / 72 = 11, so the height becomes -11.
  lf.lfHeight = -((-lf.lfHeight) * gdi::get_device_caps(dc, kvp::LOGPIXELSY) + 36) / 72;
  kvp::HFONT font = shCreateFontIndirect(&lf);
  // A colour the caller did not offer is shown as the system's window text colour, and likewise
  // the window colour for the background below.
  const std::uint32_t text = (s->data->flags & 0x8) ? colour_rgb(selected_colour(page, 408)) : gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  const std::uint32_t back = (s->data->flags & 0x10) ? colour_rgb(selected_colour(page, 409)) : gdi::get_sys_color(kvp::COLOR_WINDOW);
  gdi::Rect rr{};
  usr::get_window_rect(marker, &rr);
  gdi::Point pts[2] = {{rr.left, rr.top}, {rr.right, rr.bottom}};
  usr::map_window_points(nullptr, group, pts, 2);
  gdi::Rect sample{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  kvp::HGDIOBJ old = gdi::select_object(dc, font);
  gdi::set_text_color(dc, text);
  gdi::set_bk_color(dc, back);
  gdi::set_bk_mode(dc, kvp::OPAQUE);
  // Draws no characters; ETO_OPAQUE fills the rectangle with the background colour and so wipes
  // out the previous sample.
  gdi::ext_text_out(dc, sample.left, sample.top, kvp::ETO_OPAQUE, &sample, u"", 0, nullptr);
  const std::u16string words = string_of(510);
  gdi::draw_text(dc, words.c_str(), -1, &sample, kvp::DT_SINGLELINE | kvp::DT_CENTER | kvp::DT_VCENTER);
  // The font must be out of the device context before it can be deleted.
  gdi::select_object(dc, old);
  gdi::delete_object(font);
  gdi::release_dc(group, dc);
  return r;
}

}  // extern "C"

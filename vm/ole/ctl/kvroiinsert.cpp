// The Insert Object dialog: the sheet, the shared page services and the
// "Create New" and "Create From File" pages.
#include "vm/ole/ctl/kvroiinsert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/controls/propsheet/propsheet.h"
#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/oleicon.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/paint.h"
#include "vm/ole/ctl/kvoleclsenum.h"
#include "vm/ole/ctl/kvroibrowse.h"
#include "vm/ole/ctl/kvroichgicon.h"
#include "vm/ole/ctl/kvroiiconpict.h"
#include "vm/ole/ctl/kvroitoolbox.h"
#include "vm/ole/kvroiapp.h"

namespace {

using kvp::HWND;
namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// Shared by the sheet, its pages and the two window classes: the registered messages, the result
// strip with the size of one image, and the finished and cancelled flags that steer the loop in
// KVROI_UIInsertObject.
KVROI_InsertDialogGlobals g_insert{};

// Finds the module by the address of a variable inside it, so strings, bitmaps and templates come
// from the module that holds this code, whichever program has loaded it.
kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&g_insert)); }

// The result-strip bitmaps by the screen's vertical resolution.
constexpr std::uint32_t kStripLow = 32325, kStripMedium = 32326, kStripHigh = 32327;
// The images are stacked vertically and numbered from 0 to 6, the range that result_image_proc
// accepts.
constexpr std::int32_t kStripImages = 7;

}  // namespace

namespace kvvm::ole {

KVROI_InsertDialogGlobals& insert_dialog_globals() { return g_insert; }

// Every page gets the same memory handle, so the pages share one state. The pointer is kept as a
// window property, where insert_state_of finds it for later messages. Null means the page has no
// state, and page_proc then ignores its messages.
KVROI_InsertDialogState* attach_insert_state(HWND page, kvp::LPARAM pageParam) {
  // The page's parameter is its PROPSHEETPAGEW, whose own lParam is the
  // state's memory handle.
  if (!page || !pageParam) return nullptr;
  const kvp::LPARAM handle = reinterpret_cast<const PROPSHEETPAGEW*>(pageParam)->lParam;
  if (!handle) return nullptr;
  auto* state = static_cast<KVROI_InsertDialogState*>(kvp::gmem::global_lock(reinterpret_cast<kvp::HGLOBAL>(handle)));
  if (!state) return nullptr;
  usr::set_prop(page, KVROI_INSERT_STATE_PROP, state);
  return state;
}

// Null before WM_INITDIALOG has attached the state and again after WM_DESTROY, so callers must be
// ready for it.
KVROI_InsertDialogState* insert_state_of(HWND page) {
  return page ? static_cast<KVROI_InsertDialogState*>(usr::get_prop(page, KVROI_INSERT_STATE_PROP)) : nullptr;
}

// Window properties have to be removed before their window is gone. The state itself is left
// alone, since KVROI_UIInsertObject frees it once the sheet has closed.
void detach_insert_state(HWND page) {
  if (page) usr::remove_prop(page, KVROI_INSERT_STATE_PROP);
}

// Loads the strip on the first call of a showing; later pages find it in place.
// KVROI_UIInsertObject deletes it and clears the handle at the end, so the next dialog picks it
// afresh for the current resolution and colours.
bool ensure_result_images(HWND page) {
  if (g_insert.resultImages) return true;
  kvp::HDC screen = gdi::get_dc(nullptr);
  const int dpi = gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  gdi::release_dc(nullptr, screen);
  // For example, 72 dpi takes the low strip, 96 the medium one and 120 the high one.
  const std::uint32_t id = dpi < 73 ? kStripLow : dpi < 120 ? kStripMedium : kStripHigh;
  (void)page;
  void* block = KVROI_GetBitmapInfo(id, own_module());
  if (!block) return false;
  gdi::Rect size{};
  g_insert.resultImages = KVROI_MakeToolboxPicture(block, &size, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  KvHeap_free(block);
  if (!g_insert.resultImages) return false;
  g_insert.imageWidth = size.right - size.left;
  // One image is a seventh of the strip: a strip 224 pixels high gives images of 32.
  g_insert.imageHeight = (size.bottom - size.top) / kStripImages;
  return true;
}

// The text is copied to a string first because a view need not end in a terminator, which the
// window call relies on.
void set_insert_result(HWND page, std::int32_t textId, std::int32_t imageId, std::u16string_view text,
                       std::uint32_t image) {
  usr::set_dlg_item_text(page, textId, std::u16string(text).c_str());
  usr::send_dlg_item_message(page, imageId, KVROI_RIM_SETIMAGE, image, 0);
}

// A string that cannot be loaded comes back empty, so callers must cope with empty text. Text
// beyond 511 characters is cut.
std::u16string insert_text(std::uint32_t id) {
  char16_t buffer[512] = {};
  return kvp::res::load_string(own_module(), id, buffer, 512) > 0 ? std::u16string(buffer) : std::u16string();
}

// The name is both input and output: it must be a terminated string in a buffer of at least 256
// characters, and it receives the chosen path. The result is false when nothing was chosen.
bool browse_for_file(HWND owner, std::uint32_t filterText, std::uint32_t flags, char16_t* name) {
  std::u16string filter = insert_text(filterText);
  if (!filter.empty()) {
    // The resource ends with its own separator character, since a string resource can't easily
    // hold nulls. "All|*.*|" becomes "All", null, "*.*", null.
    const char16_t separator = filter.back();
    std::replace(filter.begin(), filter.end(), separator, u'\0');
  }
  // A filter list ends with an empty entry, hence one more null; for an empty filter it leaves
  // just that end mark.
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

// Does nothing without a help owner, and stays silent when the library or its function is missing.
// The library is held only for the call.
void show_insert_help(std::int32_t helpOwner, std::int32_t helpId) {
  if (helpOwner <= 0) return;
  kvp::HMODULE library = kvp::dl::load_library(u"kvsys120.dll");
  if (!library) return;
  using HelpFn = std::int32_t (*)(std::int32_t owner, std::int32_t helpId);
  if (auto help = reinterpret_cast<HelpFn>(kvp::dl::get_proc_address(library, "KV_HelpForDialogEx")))
    help(helpOwner, helpId);
  kvp::dl::free_library(library);
}

// Codes 2, 3, 5 and 32 are the system's own: file not found, path not found, access denied and
// sharing violation. 32430 is this dialog's own code for a file without icons.
std::u16string file_error_text(std::uint32_t code, const char16_t* name) {
  std::u16string text;
  switch (code) {
    case 2:
    case 3:
      text = u"File %s does not exist.";
      break;
    case 5:
      text = u"Unable to open file %s. Access denied.";
      break;
    case 32:
      text = u"Unable to open file %s. Sharing violation.";
      break;
    case 32430:
      text = u"There are no icons in %s.";
      break;
    default:
      text = u"Unable to open file %s. General failure.";
      break;
  }
  // Each text above contains %s. A new one must too, because replace throws when find has found
  // nothing.
  text.replace(text.find(u"%s"), 2, name ? name : u"");
  return text;
}

}  // namespace kvvm::ole

// ---- The icon box and the result image ----

namespace {

using namespace kvvm::ole;

using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

// The first private window message; the two window classes below number their own messages upwards
// from it.
constexpr std::uint32_t kWmUser = 0x400;
// A himetric unit is a hundredth of a millimetre, and an inch is 25.4 mm.
constexpr std::int32_t kHimetricPerInch = 2540;

// The strings of the pages.
constexpr std::uint32_t kTextCaption = 32401, kTextNewTitle = 32402, kTextFileTitle = 32403, kTextControlTitle = 32404,
                        kTextNew = 32405, kTextNewIcon = 32406, kTextEmbed = 32407, kTextEmbedEnd = 32408,
                        kTextEmbedEndIcon = 32409, kTextLink = 32410, kTextLinkIcon = 32411, kTextLinkEnd = 32412,
                        kFilterAll = 32413;

void free_picture_of(kvp::HGLOBAL picture) { KVROI_FreeIconPicture(picture); }

// The window's extra bytes at offset 0 hold the handle of the picture shown. The box frees
// whatever it still holds when it is destroyed, so anyone who keeps a shown picture for himself
// must take it out of the box first.
LRESULT icon_box_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  const auto current = [&] { return reinterpret_cast<kvp::HGLOBAL>(usr::get_window_long_ptr(w, 0)); };
  switch (m) {
    // wp is the new picture and lp tells who disposes of the old one. With lp set the box frees it
    // and answers 0; with lp 0 the old handle goes back to the sender. "Create New" sends 0
    // because its list items own the pictures, while the file page's box is the only holder of its
    // picture.
    case kWmUser: {
      kvp::HGLOBAL old = current();
      usr::set_window_long_ptr(w, 0, static_cast<std::intptr_t>(wp));
      usr::invalidate_rect(w, nullptr, true);
      if (lp && old) {
        free_picture_of(old);
        return 0;
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case kWmUser + 1:
      return reinterpret_cast<LRESULT>(current());
    // Frees the picture and clears the handle, so the destruction of the window won't free it a
    // second time.
    case kWmUser + 2:
      free_picture_of(current());
      usr::set_window_long_ptr(w, 0, 0);
      usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kWmUser + 3:
      return 1;
    // Painting fills the whole client area itself, so erasing first would only cause flicker.
    case kvp::WM_ERASEBKGND:
      return 1;
    case kvp::WM_PAINT: {
      kvp::usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      kvp::gdi::Rect r{};
      usr::get_client_rect(w, &r);
      kvp::HBRUSH brush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
      gdi::fill_rect(dc, &r, brush);
      gdi::delete_object(brush);
      kvp::HGLOBAL picture = current();
      if (auto* p = picture ? static_cast<KVROI_MetafilePict*>(kvp::gmem::global_lock(picture)) : nullptr) {
        const int dpiX = gdi::get_device_caps(dc, kvp::LOGPIXELSX), dpiY = gdi::get_device_caps(dc, kvp::LOGPIXELSY);
        // The extents are himetric, so 1000 units at 96 dpi become 1000 * 96 / 2540 = 37 pixels.
        const std::int32_t cx = p->xExt * dpiX / kHimetricPerInch, cy = p->yExt * dpiY / kHimetricPerInch;
        const int saved = gdi::save_dc(dc);
        gdi::set_map_mode(dc, kvp::MM_ANISOTROPIC);
        // Equal window and viewport extents start at one unit per pixel. In the anisotropic mode a
        // metafile that sets its own window extent is then scaled to fill cx by cy.
        gdi::set_window_ext_ex(dc, cx, cy, nullptr);
        gdi::set_viewport_ext_ex(dc, cx, cy, nullptr);
        // Centres the picture across the box and keeps it at the top: 37 pixels in a box of 48
        // start at 5.
        gdi::set_viewport_org_ex(dc, (r.right - r.left - cx) / 2, 0, nullptr);
        if (p->hMF) gdi::play_meta_file(dc, p->hMF);
        // Undoes the mapping set here and anything the metafile's records changed in the device
        // context.
        gdi::restore_dc(dc, saved);
        kvp::gmem::global_unlock(picture);
      }
      usr::end_paint(w, &ps);
      return 0;
    }
    case kvp::WM_NCDESTROY:
      // A picture nobody took goes with the box.
      free_picture_of(current());
      // The default handling still follows, and no later message may find the freed handle.
      usr::set_window_long_ptr(w, 0, 0);
      break;
    default:
      break;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

// Shows one image of the shared strip. The window's own state is just the image number, at offset
// 0 of its extra bytes.
LRESULT result_image_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case kvp::WM_CREATE:
      // Extra bytes start as zero, which would mean the first image, so "none" has to be set
      // explicitly.
      usr::set_window_long(w, 0, static_cast<std::int32_t>(KVROI_RESULT_NONE));
      return 0;
    case kWmUser: {
      const auto old = static_cast<std::uint32_t>(usr::get_window_long(w, 0));
      // Any other number is ignored, which keeps the painting below inside the strip; the previous
      // number is returned either way.
      if (wp <= 6 || wp == KVROI_RESULT_NONE) {
        usr::set_window_long(w, 0, static_cast<std::int32_t>(wp));
        usr::invalidate_rect(w, nullptr, true);
      }
      return old;
    }
    case kWmUser + 1:
      return static_cast<std::uint32_t>(usr::get_window_long(w, 0));
    case kvp::WM_PAINT: {
      kvp::usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      const auto index = static_cast<std::uint32_t>(usr::get_window_long(w, 0));
      // Without a strip, as when its bitmap could not be loaded, the window stays blank and the
      // page still works.
      if (index != KVROI_RESULT_NONE && g_insert.resultImages) {
        kvp::gdi::Rect r{};
        usr::get_client_rect(w, &r);
        kvp::HDC source = gdi::create_compatible_dc(dc);
        kvp::HGDIOBJ old = gdi::select_object(source, g_insert.resultImages);
        // The image is centred in the window and its row in the strip is its number times the
        // height: image 3 at 32 pixels starts at row 96.
        gdi::bit_blt(dc, (r.right - g_insert.imageWidth) / 2, (r.bottom - g_insert.imageHeight) / 2,
                     g_insert.imageWidth, g_insert.imageHeight, source, 0,
                     static_cast<std::int32_t>(index) * g_insert.imageHeight, kvp::SRCCOPY);
        // The strip must be out of the context before that is deleted; a bitmap still selected
        // somewhere can't be deleted when the dialog ends.
        gdi::select_object(source, old);
        gdi::delete_dc(source);
      }
      usr::end_paint(w, &ps);
      return 0;
    }
    default:
      break;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

// Registers the dialog's messages and window classes, once per process.
void start_up() {
  // Both entry points call this, so a repeated call has to do nothing. It must come before the
  // sheet, because a dialog can't be created while a window class it names is unknown.
  static bool done = false;
  if (done) return;
  done = true;
  g_insert.msgHelp = usr::register_window_message(u"OLEUI_MSG_HELP");
  g_insert.msgEndDialog = usr::register_window_message(u"OLEUI_MSG_ENDDIALOG");
  const struct {
    const char16_t* name;
    kvp::WNDPROC proc;
    // Extra bytes per window. The icon box needs 8 for a pointer-sized handle; the result image
    // uses the first 4 of its 12.
    std::int32_t extra;
  } classes[] = {{KVROI_RESULTIMAGE_CLASS, result_image_proc, 12}, {KVROI_ICONBOX_CLASS, icon_box_proc, 8}};
  for (const auto& c : classes) {
    kvp::usr::WindowClass wc{};
    // Both classes centre what they draw, so any change of size needs a full repaint.
    wc.style = kvp::CS_HREDRAW | kvp::CS_VREDRAW;
    wc.proc = c.proc;
    wc.windowExtra = c.extra;
    wc.instance = static_cast<kvp::HINSTANCE>(own_module());
    wc.cursor = kvp::gdi::load_cursor(nullptr, kvp::gdi::make_int_resource(kvp::IDC_ARROW));
    wc.className = c.name;
    usr::register_class(wc);
  }
}

// Replaces the first %s only. Text without one passes unchanged, which covers the empty string of
// a resource that could not be loaded.
std::u16string with_name(std::u16string text, std::u16string_view name) {
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, name);
  return text;
}

// The three flags are always written together, so the mode of the page shown before can't remain
// set beside the new one.
void set_mode(KVROI_InsertDialogState* s, std::uint32_t createNew, std::uint32_t fromFile, std::uint32_t control) {
  s->createNew = createNew;
  s->createFromFile = fromFile;
  s->insertControl = control;
}

// Copies the choice back to the caller's record. The apply functions must settle asIcon and link
// in the state before calling it.
void store_modes(const KVROI_InsertDialogState* s, KVROI_OLEUIINSERTOBJECT* r) {
  r->createNew = s->createNew;
  r->createFromFile = s->createFromFile;
  r->insertControl = s->insertControl;
  r->link = s->link;
  r->asIcon = s->asIcon;
}

std::uint32_t notify_code(LPARAM lp) { return reinterpret_cast<const PSHNOTIFY*>(lp)->hdr.code; }

// Hiding also disables, so a hidden control can't be reached from the keyboard. Since showing
// enables, a caller that wants a visible but disabled control must disable it after this call.
void show(HWND page, std::int32_t id, bool on) {
  HWND c = usr::get_dlg_item(page, id);
  usr::show_window(c, on ? kvp::SW_SHOW : kvp::SW_HIDE);
  usr::enable_window(c, on);
}

// What a page of this file does; page_proc gives each the same skeleton:
// the state fixed on creation, its mode set on creation and activation,
// commands, the sheet's apply, reset (the sheet was cancelled) and help.
struct PageKind {
  // The mode that set_mode writes while the page is active; each page of this file sets exactly
  // one of them to 1.
  std::uint32_t createNew, createFromFile, insertControl;
  std::int32_t helpId;
  void (*init)(HWND page, KVROI_InsertDialogState* s);
  void (*command)(HWND page, KVROI_InsertDialogState* s, std::int32_t id, std::uint32_t code);
  // Runs on the sheet's OK for every page created so far, so it must check that its own mode is
  // the current one.
  void (*apply)(HWND page, KVROI_InsertDialogState* s);
  void (*release)(HWND page);  // on reset and destruction, when set
};

// Common handler of the pages of this file. A non-zero result tells the dialog manager that the
// message was handled; for notifications the real answer goes into DWLP_MSGRESULT.
std::intptr_t page_proc(const PageKind& kind, HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kvp::WM_INITDIALOG) {
    KVROI_InsertDialogState* s = attach_insert_state(page, lp);
    // A page without state stays inert: insert_state_of keeps answering null, so its later
    // messages are passed over.
    if (!s) return 0;
    set_mode(s, kind.createNew, kind.createFromFile, kind.insertControl);
    kind.init(page, s);
    return 1;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG and end here.
  KVROI_InsertDialogState* s = insert_state_of(page);
  if (!s) return 0;
  switch (m) {
    case kvp::WM_COMMAND:
      // The low word of wp is the control's identifier, the high word its notification code.
      kind.command(page, s, static_cast<std::int32_t>(wp & 0xFFFF), static_cast<std::uint32_t>(wp >> 16));
      return 1;
    case kvp::WM_NOTIFY:
      switch (notify_code(lp)) {
        case PSN_SETACTIVE:
          // Initialisation happens once, but the user may switch back and forth between pages, so
          // each activation sets the mode again.
          set_mode(s, kind.createNew, kind.createFromFile, kind.insertControl);
          break;
        case PSN_APPLY:
          kind.apply(page, s);
          break;
        case PSN_RESET:
          if (kind.release) kind.release(page);
          // Ends the loop in KVROI_UIInsertObject and makes its answer 2.
          g_insert.cancelled = true;
          break;
        case PSN_HELP:
          show_insert_help(s->helpOwner, kind.helpId);
          break;
        default:
          return 0;
      }
      // Zero accepts the notification, so the sheet closes on OK even when the file page has
      // rejected its file. The retry is made by showing the sheet again, not by keeping it open.
      usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
      return 1;
    case kvp::WM_DESTROY:
      // After a cancel this is the second release, so a release function must tolerate being run
      // twice.
      if (kind.release) kind.release(page);
      detach_insert_state(page);
      return 0;
    default:
      return 0;
  }
}

// ---- "Create New" ----

HWND new_list(HWND page) { return usr::get_dlg_item(page, KVROI_NEW_LIST); }

// The length excludes the terminator, which LB_GETTEXT writes as well; hence one extra character
// that is cut off afterwards. A bad index or a list error gives an empty string.
std::u16string item_text(HWND list, LRESULT item) {
  const LRESULT n = usr::send_message(list, kvp::LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
  if (item < 0 || n < 0) return {};
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  usr::send_message(list, kvp::LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The selected item's display name and class identity.
bool selected_class(HWND page, LRESULT* item, std::u16string* name, std::u16string* identity) {
  // Items read "display name, tab, identity": "Chart\tChart.Document" gives the name "Chart" and
  // the identity "Chart.Document". An item without a tab is all name, with an empty identity.
  HWND list = new_list(page);
  *item = usr::send_message(list, kvp::LB_GETCURSEL, 0, 0);
  // The list answers a negative number when nothing is selected; name and identity are then left
  // untouched.
  if (*item < 0) return false;
  const std::u16string text = item_text(list, *item);
  const std::size_t tab = text.find(u'\t');
  *name = text.substr(0, tab);
  *identity = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
  return true;
}

// The identity is either a class identifier in braces or a ProgID, told apart by the first
// character.
bool identity_clsid(const std::u16string& identity, kvp::CLSID* out) {
  if (identity.empty()) return false;
  if (identity[0] == u'{') return kvp::SUCCEEDED(kvp::com::clsid_from_string(identity.c_str(), out));
  return kvp::SUCCEEDED(kvp::com::clsid_from_prog_id(identity.c_str(), out));
}

// Called by the class enumerations for each class they find. Returns 1 when an item was added, and
// 0 for a class without a name, a repeated name or a list that refused the text.
std::int32_t add_insertable(HWND list, KVOLE_ClassRecord* record) {
  if (!record || !record->displayName) return 0;
  const std::u16string name = record->displayName;
  // LB_FINDSTRING matches beginnings, so the tab is part of the search: "Chart" alone would also
  // match an item named "Chart Wizard".
  const std::u16string prefix = name + u"\t";
  // One item per display name: the first class found keeps it.
  if (usr::send_message(list, kvp::LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str())) >=
      0)
    return 0;
  const std::u16string text = prefix + (record->identity ? record->identity : u"");
  if (usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())) < 0) return 0;
  // The list scrolls as far as its longest text.
  kvp::HDC dc = gdi::get_dc(list);
  // A fresh device context has the system font; the text must be measured in the list's own font.
  kvp::HGDIOBJ old =
      gdi::select_object(dc, reinterpret_cast<kvp::HGDIOBJ>(usr::send_message(list, kvp::WM_GETFONT, 0, 0)));
  kvp::gdi::Size size{};
  gdi::get_text_extent_point32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  gdi::select_object(dc, old);
  gdi::release_dc(list, dc);
  // The extent only grows, so after the last item it fits the widest one.
  if (size.cx > usr::send_message(list, kvp::LB_GETHORIZONTALEXTENT, 0, 0))
    usr::send_message(list, kvp::LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(size.cx), 0);
  return 1;
}

// The items own their pictures and the list doesn't free item data. This also runs on the page's
// WM_DESTROY, which comes before the child windows go, so the list and the box can still be asked.
void free_item_pictures(HWND page) {
  // The icon box shows an item's picture: it forgets it first.
  usr::send_dlg_item_message(page, KVROI_NEW_ICONBOX, KVROI_IBXM_SETPICTURE, 0, 0);
  HWND list = new_list(page);
  const LRESULT n = usr::send_message(list, kvp::LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    auto picture =
        reinterpret_cast<kvp::HGLOBAL>(usr::send_message(list, kvp::LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    // -1 is the list's error answer and not a handle.
    if (picture && picture != reinterpret_cast<kvp::HGLOBAL>(-1)) free_picture_of(picture);
    // Clearing the data makes a second run harmless, and one follows whenever a cancelled page is
    // destroyed.
    usr::send_message(list, kvp::LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
  }
}

// The selected item's icon picture, made once and kept as its data.
kvp::HGLOBAL item_picture(HWND page) {
  LRESULT item = -1;
  std::u16string name, identity;
  if (!selected_class(page, &item, &name, &identity)) return nullptr;
  HWND list = new_list(page);
  auto picture =
      reinterpret_cast<kvp::HGLOBAL>(usr::send_message(list, kvp::LB_GETITEMDATA, static_cast<WPARAM>(item), 0));
  if (picture == reinterpret_cast<kvp::HGLOBAL>(-1)) picture = nullptr;
  if (!picture) {
    kvp::CLSID clsid{};
    if (!identity_clsid(identity, &clsid)) return nullptr;
    picture = kvp::ole::ole_get_icon_of_class(clsid, nullptr, true);
    usr::send_message(list, kvp::LB_SETITEMDATA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(picture));
  }
  return picture;
}

// Rebuilds everything that depends on the selection and the "as icon" choice, so it has to be
// called after either changes.
void update_new(HWND page, KVROI_InsertDialogState* s) {
  LRESULT item = -1;
  std::u16string name, identity;
  const bool selected = selected_class(page, &item, &name, &identity);
  const bool asIcon = s->asIconNew != 0;
  show(page, KVROI_NEW_ICONBOX, asIcon && selected);
  show(page, KVROI_NEW_CHANGEICON, asIcon && selected);
  // The picture is fetched only when icons are wanted, so browsing the list without them makes
  // none. The last argument 0 keeps the box from freeing the previous picture, which still belongs
  // to another item.
  usr::send_dlg_item_message(page, KVROI_NEW_ICONBOX, KVROI_IBXM_SETPICTURE,
                             reinterpret_cast<WPARAM>(asIcon ? item_picture(page) : nullptr), 0);
  // The class is looked up by its identity directly under CLSID, so an item identified by a ProgID
  // normally leaves the button disabled.
  usr::enable_window(usr::get_dlg_item(page, KVROI_NEW_BROWSE), selected && class_key_exists(identity));
  if (!selected) {
    set_insert_result(page, KVROI_NEW_RESULT_TEXT, KVROI_NEW_RESULT_IMAGE, insert_text(KVROI_TEXT_NOTHING_SELECTED),
                      asIcon ? KVROI_RESULT_EMBED_ICON : KVROI_RESULT_EMBED);
    return;
  }
  set_insert_result(page, KVROI_NEW_RESULT_TEXT, KVROI_NEW_RESULT_IMAGE,
                    with_name(insert_text(asIcon ? kTextNewIcon : kTextNew), name),
                    asIcon ? KVROI_RESULT_EMBED_ICON : KVROI_RESULT_EMBED);
}

void init_new(HWND page, KVROI_InsertDialogState* s) {
  ensure_result_images(page);
  HWND list = new_list(page);
  KVOLE_EnumContext context{};
  context.list = list;
  context.consumer = add_insertable;
  const auto* record = s->record;
  // The order matters: add_insertable keeps the first class of each name, so a class found by
  // ProgID wins over one found by its identifier under the same name.
  KVOLE_EnumClassesByProgId(&context, static_cast<std::int32_t>(record->excludeCount), record->exclude, nullptr);
  KVOLE_EnumClassesByClsid(&context, static_cast<std::int32_t>(record->excludeCount), record->exclude, nullptr,
                           KVOLE_GROUP_INSERTABLE);
  // On an empty list this selects nothing, and update_new then shows the "nothing selected" text.
  usr::send_message(list, kvp::LB_SETCURSEL, 0, 0);
  // A tab stop beyond the list's width hides the class identity.
  kvp::gdi::Rect r{};
  usr::get_client_rect(list, &r);
  const std::int32_t unit = std::max<std::int32_t>(1, usr::get_dialog_base_units() & 0xFFFF);
  // A tab stop is counted in quarters of the base width, so the factor 8 places it at twice the
  // list's width. A list of 200 pixels with a base of 8 gives 200 units, which is 400 pixels.
  const std::int32_t stop = (r.right - r.left) * 8 / unit;
  usr::send_message(list, kvp::LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  usr::check_dlg_button(page, KVROI_NEW_ASICON, s->asIconNew ? kvp::BST_CHECKED : 0);
  update_new(page, s);
}

// Fills the caller's record from the selected item, then frees the pictures of all the others.
void apply_new(HWND page, KVROI_InsertDialogState* s) {
  // Pages that were visited but are not active get the apply too; only the active one may write
  // the record.
  if (!s->createNew) return;
  KVROI_OLEUIINSERTOBJECT* r = s->record;
  LRESULT item = -1;
  std::u16string name, identity;
  if (selected_class(page, &item, &name, &identity)) {
    // The icon choice is kept per page and becomes the common one here. The link choice belongs to
    // the file page and is cleared for a new object.
    s->asIcon = s->asIconNew;
    s->link = 0;
    store_modes(s, r);
    kvp::CLSID clsid{};
    identity_clsid(identity, &clsid);
    r->clsid = clsid;
    r->iconPicture = nullptr;
    if (s->asIcon) {
      // The record takes the item's picture, which the item then forgets.
      r->iconPicture = item_picture(page);
      // This must precede free_item_pictures below, which would otherwise free the picture just
      // given to the record.
      usr::send_message(new_list(page), kvp::LB_SETITEMDATA, static_cast<WPARAM>(item), 0);
      usr::send_dlg_item_message(page, KVROI_NEW_ICONBOX, KVROI_IBXM_SETPICTURE, 0, 0);
    }
    // A new object has no file, so a name the caller passed in must not come back with the result.
    if (r->file && r->fileChars) r->file[0] = 0;
  }
  free_item_pictures(page);
}

void new_command(HWND page, KVROI_InsertDialogState* s, std::int32_t id, std::uint32_t code) {
  if (id == KVROI_NEW_LIST && code == kvp::LBN_SELCHANGE) update_new(page, s);
  // The first click of a double click has already moved the selection, so this amounts to choosing
  // the item and pressing OK.
  if (id == KVROI_NEW_LIST && code == kvp::LBN_DBLCLK) press_sheet_ok(page);
  if (id == KVROI_NEW_ASICON && code == kvp::BN_CLICKED) {
    s->asIconNew = usr::is_dlg_button_checked(page, KVROI_NEW_ASICON) == kvp::BST_CHECKED;
    update_new(page, s);
  }
  if (id == KVROI_NEW_CHANGEICON && code == kvp::BN_CLICKED) KVROI_ProcessDlgCmdChangeIconNew(page, s);
  if (id == KVROI_NEW_BROWSE && code == kvp::BN_CLICKED) {
    LRESULT item = -1;
    std::u16string name, identity;
    if (selected_class(page, &item, &name, &identity) && class_key_exists(identity)) {
      KVROI_BrowseFind find{};
      find.flags = KVROI_BROWSE_INSERTABLE | 0x2;
      // Copy writes no terminator; the zeroed record supplies it. An identifier in braces has 38
      // characters and fits whole.
      identity.copy(find.clsid, std::min<std::size_t>(identity.size(), 63));
      KVROI_BrowseClasses(page, &find);
    }
  }
}

std::intptr_t new_page_proc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Pictures hang on the list's items here, so this page needs a release function; the file page
  // has none because its icon box frees its own picture.
  static constexpr PageKind kNew{1, 0, 0, KVROI_INSERT_HELP_NEW, init_new, new_command, apply_new, free_item_pictures};
  return page_proc(kNew, page, m, wp, lp);
}

// ---- "Create From File" ----

std::u16string file_name_of(HWND page) { return usr::get_dlg_item_text(page, KVROI_FILE_EDIT); }

// Derives the controls, the image and the text from the name and the two check boxes. Call it
// after any of these changes.
void update_file(HWND page, KVROI_InsertDialogState* s) {
  const bool empty = file_name_of(page).empty();
  s->fileEmpty = empty;
  const bool asIcon = s->asIconFile != 0;
  for (std::int32_t id : {KVROI_FILE_LINK, KVROI_FILE_ASICON}) usr::enable_window(usr::get_dlg_item(page, id), !empty);
  show(page, KVROI_FILE_ICONBOX, asIcon);
  show(page, KVROI_FILE_CHANGEICON, asIcon);
  // show() has just enabled the button along with showing it, so this line must follow to disable
  // it while there is no name.
  usr::enable_window(usr::get_dlg_item(page, KVROI_FILE_CHANGEICON), asIcon && !empty);
  // For example, link and icon together give KVROI_RESULT_LINK_ICON.
  const std::uint32_t image = s->link ? (asIcon ? KVROI_RESULT_LINK_ICON : KVROI_RESULT_LINK)
                                      : (asIcon ? KVROI_RESULT_EMBED_ICON : KVROI_RESULT_EMBED);
  std::u16string text;
  if (empty)
    text = insert_text(KVROI_TEXT_NOTHING_SELECTED);
  else if (s->link)
    text = insert_text(asIcon ? kTextLinkIcon : kTextLink) + insert_text(kTextLinkEnd);
  else
    text = insert_text(kTextEmbed) + insert_text(asIcon ? kTextEmbedEndIcon : kTextEmbedEnd);
  set_insert_result(page, KVROI_FILE_RESULT_TEXT, KVROI_FILE_RESULT_IMAGE, text, image);
}

// Swaps the picture in the box, which frees the old one because the last argument is 1; switching
// off simply passes null. The name is read from the edit field, so validate first, as that may
// replace it with the full path.
void set_file_icon(HWND page, bool on) {
  kvp::HGLOBAL picture = nullptr;
  if (on) picture = kvp::ole::ole_get_icon_of_file(file_name_of(page).c_str(), true);
  usr::send_dlg_item_message(page, KVROI_FILE_ICONBOX, KVROI_IBXM_SETPICTURE, reinterpret_cast<WPARAM>(picture), 1);
}

void apply_file(HWND page, KVROI_InsertDialogState* s) {
  if (!s->createFromFile) return;
  const std::u16string name = file_name_of(page);
  // validate_insert_file reads this control and not the edit field, so the name has to be copied
  // over before each check.
  usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, name.c_str());
  // The name typed is kept for the next showing of the sheet.
  const std::size_t n = std::min<std::size_t>(name.size(), 255);
  std::memcpy(s->file, name.data(), n * sizeof(char16_t));
  s->file[n] = 0;
  if (!validate_insert_file(page, true)) {
    // The sheet closes anyway, but the loop in KVROI_UIInsertObject sees this flag and opens it
    // again, with the name saved above.
    g_insert.finished = false;
    return;
  }
  KVROI_OLEUIINSERTOBJECT* r = s->record;
  const std::u16string full = usr::get_dlg_item_text(page, KVROI_FILE_VALIDATE);
  if (r->file && r->fileChars) {
    // One character is kept for the terminator. The test for fileChars above also prevents 0 - 1
    // from wrapping to a huge length.
    const std::size_t k = std::min<std::size_t>(full.size(), r->fileChars - 1);
    std::memcpy(r->file, full.data(), k * sizeof(char16_t));
    r->file[k] = 0;
  }
  // Must come before store_modes, which copies the common flag and not the page's own.
  s->asIcon = s->asIconFile;
  store_modes(s, r);
  r->iconPicture = nullptr;
  if (s->asIcon) {
    // The record takes the box's picture, which the box then forgets.
    r->iconPicture = reinterpret_cast<kvp::HGLOBAL>(
        usr::send_dlg_item_message(page, KVROI_FILE_ICONBOX, KVROI_IBXM_SETPICTURE, 0, 0));
  }
}

void init_file(HWND page, KVROI_InsertDialogState* s) {
  ensure_result_images(page);
  // Leaves room for the terminator in the state's 256 characters.
  usr::send_dlg_item_message(page, KVROI_FILE_EDIT, kvp::EM_LIMITTEXT, 255, 0);
  // Setting the text raises EN_CHANGE, and as the state is already attached, file_command runs
  // update_file even before this function is done.
  usr::set_dlg_item_text(page, KVROI_FILE_EDIT, s->file);
  usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, s->file);
  usr::check_dlg_button(page, KVROI_FILE_LINK, s->link ? kvp::BST_CHECKED : 0);
  usr::check_dlg_button(page, KVROI_FILE_ASICON, s->asIconFile ? kvp::BST_CHECKED : 0);
  // Checks the remembered name without a message, since the user has done nothing yet. When the
  // file is no longer there, the box is left empty.
  if (s->asIconFile && s->file[0]) set_file_icon(page, validate_insert_file(page, false));
  update_file(page, s);
}

void file_command(HWND page, KVROI_InsertDialogState* s, std::int32_t id, std::uint32_t code) {
  if (id == KVROI_FILE_EDIT && code == kvp::EN_CHANGE) {
    // Remembered so that leaving the field checks the name only if it has changed since the last
    // check.
    s->mustValidate = 1;
    update_file(page, s);
  } else if (id == KVROI_FILE_EDIT && code == kvp::EN_KILLFOCUS && s->mustValidate) {
    usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, file_name_of(page).c_str());
    // Silent on purpose of flow: leaving the field may be on the way to Cancel or Browse. Errors
    // are shown on OK, on "as icon" and on changing the icon.
    validate_insert_file(page, false);
  } else if (id == KVROI_FILE_BROWSE && code == kvp::BN_CLICKED) {
    char16_t name[256] = {};
    const std::u16string now = file_name_of(page);
    // At most 255 characters go into a zeroed array of 256, so the name handed to the file dialog
    // is terminated.
    now.copy(name, std::min<std::size_t>(now.size(), 255));
    if (browse_for_file(page, kFilterAll, kvp::OFN_FILEMUSTEXIST, name)) {
      usr::set_dlg_item_text(page, KVROI_FILE_EDIT, name);
      s->mustValidate = 1;
      update_file(page, s);
    }
  } else if (id == KVROI_FILE_LINK && code == kvp::BN_CLICKED) {
    s->link = usr::is_dlg_button_checked(page, KVROI_FILE_LINK) == kvp::BST_CHECKED;
    update_file(page, s);
  } else if (id == KVROI_FILE_ASICON && code == kvp::BN_CLICKED) {
    bool on = usr::is_dlg_button_checked(page, KVROI_FILE_ASICON) == kvp::BST_CHECKED;
    if (on) {
      usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, file_name_of(page).c_str());
      // The icon comes from the file, so a file that fails the check takes the tick back. Setting
      // the box from code raises no click, so this branch isn't entered again.
      if (!validate_insert_file(page, true)) {
        on = false;
        usr::check_dlg_button(page, KVROI_FILE_ASICON, 0);
      }
    }
    s->asIconFile = on;
    // With the choice off this also frees the picture shown so far.
    set_file_icon(page, on);
    update_file(page, s);
  } else if (id == KVROI_FILE_CHANGEICON && code == kvp::BN_CLICKED) {
    KVROI_ChangeIconForFile(page, s);
  }
}

std::intptr_t file_page_proc(HWND page, std::uint32_t m, WPARAM wp, LPARAM lp) {
  static constexpr PageKind kFile{0, 1, 0, KVROI_INSERT_HELP_FILE, init_file, file_command, apply_file, nullptr};
  return page_proc(kFile, page, m, wp, lp);
}

// Copies the record's choice into a new state.
void fill_state(KVROI_InsertDialogState* s, KVROI_OLEUIINSERTOBJECT* r) {
  // The state keeps a pointer to the caller's record, which must therefore outlive the sheet; the
  // apply functions write through it.
  s->record = r;
  s->clsid = r->clsid;
  const std::uint32_t n = std::min<std::uint32_t>(r->fileChars, 256);
  std::uint32_t i = 0;
  // Stops one short of the capacity: with fileChars 4, "a.txt" is cut to "a.t" plus the
  // terminator. KVROI_UIInsertObject has already made sure that fileChars lies between 1 and 256.
  for (; i + 1 < n && r->file[i]; ++i) s->file[i] = r->file[i];
  s->file[i] = 0;
  s->createNew = r->createNew;
  s->createFromFile = r->createFromFile;
  s->insertControl = r->insertControl;
  s->link = r->link;
  s->asIcon = r->asIcon;
  // Both pages start from the caller's choice and then keep their own, so ticking "as icon" on one
  // doesn't change the other.
  s->asIconNew = s->asIconFile = r->asIcon;
  s->fileEmpty = s->file[0] == 0;
  // The caller's name hasn't been checked yet, so leaving the field checks it even when it was not
  // edited.
  s->mustValidate = 1;
  s->helpOwner = r->helpOwner;
}

}  // namespace

namespace kvvm::ole {

bool class_key_exists(const std::u16string& identity) {
  kvp::HKEY k{};
  // An empty identity would open the CLSID key itself and seem to exist.
  if (identity.empty() ||
      kvp::reg::open_key(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + identity).c_str(), 0, kvp::KEY_READ, &k) != 0)
    return false;
  kvp::reg::close_key(k);
  return true;
}

// Button 3 is OK. The message is posted, not sent, so the list finishes its double click before
// the sheet begins to close.
void press_sheet_ok(HWND page) { usr::post_message(usr::get_parent(page), PSM_PRESSBUTTON, 3, 0); }

// Checks the name in KVROI_FILE_VALIDATE, which callers fill first, and records the outcome in the
// state. On success both that control and the edit field hold the full path. Messages are shown
// only when asked for.
bool validate_insert_file(HWND page, bool messages) {
  KVROI_InsertDialogState* s = insert_state_of(page);
  const std::u16string name = usr::get_dlg_item_text(page, KVROI_FILE_VALIDATE);
  OS_OPENINFO info{};
  std::uint32_t error = 0;
  if (name.empty())
    error = 2;
  else if (osOpenFile(name.c_str(), &info, OF_EXIST) != 1 && info.error != 32)
    error = info.error ? info.error : 2;
  if (s) {
    s->mustValidate = 0;
    s->fileValid = error == 0;
    s->fileError = error;
  }
  if (error == 0) {
    const std::optional<std::u16string> full = kvp::file::full_path_name(name);
    // When no full path can be formed, the name is used as it was given.
    const std::u16string path = full ? *full : name;
    usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, path.c_str());
    if (file_name_of(page) != path) {
      usr::set_dlg_item_text(page, KVROI_FILE_EDIT, path.c_str());
      // Replacing the text raised EN_CHANGE, which set the flag again; the path just checked needs
      // no second check.
      if (s) s->mustValidate = 0;
    }
    return true;
  }
  if (messages) {
    usr::message_box(page, file_error_text(error, name.c_str()), insert_text(kTextFileTitle),
                     kvp::MB_OK | kvp::MB_ICONEXCLAMATION | kvp::MB_TASKMODAL);
    usr::set_focus(usr::get_dlg_item(page, KVROI_FILE_EDIT));
    // Selects the whole name so that typing replaces it.
    usr::send_dlg_item_message(page, KVROI_FILE_EDIT, kvp::EM_SETSEL, 0, -1);
  }
  return false;
}

}  // namespace kvvm::ole

void KVROI_ProcessDlgCmdChangeIconNew(HWND page, KVROI_InsertDialogState*) {
  LRESULT item = -1;
  std::u16string name, identity;
  if (!selected_class(page, &item, &name, &identity)) return;
  KVROI_ChangeIconRequest request{};
  request.size = sizeof request;
  request.owner = page;
  request.flags = KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT;
  // The item's current picture is the starting point. On OK the change-icon dialog frees it and
  // puts a new one in the request.
  request.picture = item_picture(page);
  identity_clsid(identity, &request.clsid);
  // After a cancel the item and the box keep the old picture, which is then still valid.
  if (KVROI_ChangeIcon(&request) != 1 || !request.picture) return;
  // The dialog freed the old picture, which the box and the item showed.
  usr::send_message(new_list(page), kvp::LB_SETITEMDATA, static_cast<WPARAM>(item),
                    reinterpret_cast<LPARAM>(request.picture));
  // The last argument must be 0, or the box would free the old picture a second time.
  usr::send_dlg_item_message(page, KVROI_NEW_ICONBOX, KVROI_IBXM_SETPICTURE, reinterpret_cast<WPARAM>(request.picture),
                             0);
}

void KVROI_ChangeIconForFile(HWND page, KVROI_InsertDialogState*) {
  const std::u16string visible = file_name_of(page);
  usr::set_dlg_item_text(page, KVROI_FILE_VALIDATE, visible.c_str());
  if (!validate_insert_file(page, true)) return;
  // Read after the check, which has turned the name into a full path.
  const std::u16string file = usr::get_dlg_item_text(page, KVROI_FILE_VALIDATE);
  KVROI_ChangeIconRequest request{};
  request.size = sizeof request;
  request.owner = page;
  request.flags = KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT;
  request.picture =
      reinterpret_cast<kvp::HGLOBAL>(usr::send_dlg_item_message(page, KVROI_FILE_ICONBOX, KVROI_IBXM_GETPICTURE, 0, 0));
  if (kvp::FAILED(kvp::ole::get_class_file(file.c_str(), &request.clsid))) {
    // No class: the icons of the program that opens files of its extension.
    const std::size_t dot = file.rfind(u'.');
    const std::size_t slash = file.find_last_of(u"\\/");
    // The dot must come after the last separator: in "C:\\my.dir\\readme" it belongs to a folder,
    // so there is no extension. The extension is passed with its dot, as in ".txt".
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) &&
        KVROI_ProgramOfExtension(file.substr(dot).c_str(), request.sourceFile, 256))
      request.flags |= KVROI_CIF_SELECTCURRENT | KVROI_CIF_SELECTFROMFILE;
  }
  if (KVROI_ChangeIcon(&request) != 1 || !request.picture) return;
  // Passes 0 since the dialog has already freed the old picture; from here on the box owns the new
  // one.
  usr::send_dlg_item_message(page, KVROI_FILE_ICONBOX, KVROI_IBXM_SETPICTURE, reinterpret_cast<WPARAM>(request.picture),
                             0);
}

extern "C" {

// Runs the sheet on a state built from the record. Answers 1 for OK, 2 for cancel, 0 when the
// sheet could not be shown, and a code above 100 for a bad record or lack of memory. After OK the
// record owns any iconPicture in it.
std::uint32_t KVROI_UIInsertObject(KVROI_OLEUIINSERTOBJECT* record) {
  if (!record || !record->file) return 116;
  // The state's name buffer has 256 characters, so a longer one is refused before anything is
  // created.
  if (record->fileChars == 0 || record->fileChars > 256) return 125;
  if (record->excludeCount && !record->exclude) return 124;
  start_up();
  // Zeroed, so fields that fill_state doesn't set start as 0.
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, KVROI_INSERT_STATE_BYTES);
  auto* state = block ? static_cast<KVROI_InsertDialogState*>(kvp::gmem::global_lock(block)) : nullptr;
  if (!state) {
    if (block) kvp::gmem::global_free(block);
    return 126;
  }
  fill_state(state, record);

  // The page records only point to these titles, so they must live until the sheet has closed.
  const std::u16string titles[3] = {insert_text(kTextNewTitle), insert_text(kTextFileTitle),
                                    insert_text(kTextControlTitle)};
  const struct {
    std::uint32_t bit, templateId;
    kvp::DLGPROC proc;
  } kinds[3] = {{KVROI_INSERT_PAGE_NEW, KVROI_INSERT_NEW_TEMPLATE, new_page_proc},
                {KVROI_INSERT_PAGE_FILE, KVROI_INSERT_FILE_TEMPLATE, file_page_proc},
                {KVROI_INSERT_PAGE_CONTROL, KVROI_INSERT_CONTROL_TEMPLATE, KVROI_InsertControlPageProc}};
  PROPSHEETPAGEW pages[3] = {};
  // Position of each kind among the pages shown, or -1. A request for "new" and "control" gives 0,
  // -1, 1.
  std::int32_t at[3] = {-1, -1, -1};
  std::uint32_t count = 0;
  for (int i = 0; i < 3; ++i) {
    if (!(record->pages & kinds[i].bit)) continue;
    PROPSHEETPAGEW& p = pages[count];
    p.dwSize = sizeof(PROPSHEETPAGEW);
    p.dwFlags = PSP_USETITLE | (record->helpOwner > 0 ? PSP_HASHELP : 0);
    p.hInstance = static_cast<kvp::HINSTANCE>(own_module());
    p.pszTemplate = kvp::gdi::make_int_resource(kinds[i].templateId);
    p.pszTitle = titles[i].c_str();
    p.pfnDlgProc = kinds[i].proc;
    // The state's handle, which attach_insert_state locks when the page is created.
    p.lParam = reinterpret_cast<LPARAM>(block);
    at[i] = static_cast<std::int32_t>(count++);
  }
  const std::u16string caption = insert_text(kTextCaption);
  kvp::HMODULE shared = kvp::dl::load_library(u"kvshared.dll");
  using SheetFn = std::intptr_t (*)(const PROPSHEETHEADERW*);
  auto run = shared ? reinterpret_cast<SheetFn>(kvp::dl::get_proc_address(shared, "KVPropertySheet")) : nullptr;
  g_insert.cancelled = false;
  if (run && count > 0) {
    do {
      // Assumed true for each showing. Only a page that rejects its input clears it, and the sheet
      // is then shown once more.
      g_insert.finished = true;
      g_insert.cancelled = false;
      PROPSHEETHEADERW sheet{};
      sheet.dwSize = sizeof(PROPSHEETHEADERW);
      sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (record->helpOwner > 0 ? PSH_HASHELP : 0);
      sheet.hwndParent = record->owner;
      sheet.hInstance = static_cast<kvp::HINSTANCE>(own_module());
      sheet.pszCaption = caption.c_str();
      sheet.nPages = count;
      // On a second showing after a rejected file, createFromFile is still set by that page, so
      // the sheet opens there again. A wanted page that isn't shown falls through to the next
      // choice.
      const std::int32_t start = state->createFromFile && at[1] >= 0  ? at[1]
                                 : state->insertControl && at[2] >= 0 ? at[2]
                                 : at[0] >= 0                         ? at[0]
                                                                      : 0;
      sheet.nStartPage = static_cast<std::uint32_t>(start);
      sheet.ppsp = pages;
      // A sheet that ends otherwise than by its buttons counts as cancelled.
      if (run(&sheet) <= 0 && !g_insert.cancelled && g_insert.finished) g_insert.cancelled = true;
    } while (!g_insert.finished && !g_insert.cancelled);
  }
  // Only after the loop, because run points into this library.
  if (shared) kvp::dl::free_library(shared);
  // A sheet that could not be shown chose nothing: 0, never OK.
  const std::uint32_t answer = !run || count == 0 ? 0 : g_insert.cancelled ? 2 : 1;
  // No page window is left to paint from the strip, and ensure_result_images loads it anew for the
  // next dialog.
  if (g_insert.resultImages) gdi::delete_object(g_insert.resultImages);
  g_insert.resultImages = nullptr;
  kvp::gmem::global_unlock(block);
  // The pages held pointers into this block, so it can go only after the sheet has ended.
  kvp::gmem::global_free(block);
  return answer;
}

// Wraps KVROI_UIInsertObject for a request with all three pages. Returns 0 for OK, 1 for cancel,
// -6004 on failure, or the code with which KVROI_Init failed.
std::int32_t KVROI_ControlDialog(KVROI_InsertDialogRequest* request) {
  if (!request) return -6004;
  if (!KVROI_GetThreadData()) {
    const std::uint32_t started = KVROI_Init();
    if (started != 0) return static_cast<std::int32_t>(started);
  }
  // Set before anything can fail, so after an early return below the request holds no stale
  // result.
  request->result = nullptr;
  request->control = 0;
  request->asContent = 1;
  KVROI_OLEUIINSERTOBJECT record;
  KVROI_PrepareInsertRecord(&record, request->owner,
                            KVROI_INSERT_PAGE_CONTROL | KVROI_INSERT_PAGE_NEW | KVROI_INSERT_PAGE_FILE,
                            request->helpOwner);
  record.one = 1;
  start_up();
  // Repaints the owner at once, before the modal sheet covers it; the same call afterwards
  // restores what the sheet hid.
  if (request->owner) usr::redraw_window(request->owner, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_UPDATENOW);
  const std::uint32_t answer = KVROI_UIInsertObject(&record);
  if (request->owner) usr::redraw_window(request->owner, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_UPDATENOW);
  if (answer == 2) return 1;
  if (answer != 1) return -6004;
  request->control = static_cast<std::int32_t>(record.insertControl);
  request->asContent = record.asIcon ? 0 : 1;
  void* copy = nullptr;
  // The size is passed in two-byte units, rounded up so that an odd number of bytes still fits.
  if (KVROI_AllocAppMem(&copy, (sizeof(KVROI_OLEUIINSERTOBJECT) + 1) / 2, u"insert dialog result") == 0 && copy) {
    auto* result = static_cast<KVROI_OLEUIINSERTOBJECT*>(copy);
    *result = record;
    // The copied pointer still has the local record's value, and that record ends with this
    // function; the copy must use its own buffer.
    result->file = result->fileBuffer;
    request->result = result;
  } else if (record.iconPicture) {
    // Without a copy nobody would own the picture, so it is freed here. The function still returns
    // 0, so a caller must check the result for null.
    KVROI_FreeIconPicture(record.iconPicture);
  }
  return 0;
}

void KVROI_ControlFreeDialogResult(KVROI_OLEUIINSERTOBJECT* result) {
  void* block = result;
  // Releases the record's block alone; the handle in iconPicture isn't touched. The pointer's
  // local copy is passed, so the caller's own pointer keeps its old value and must not be used
  // again.
  if (block) KVROI_FreeAppMem(&block);
}

}  // extern "C"

/*
 * Runs property sheets and wizards: a dialog holds a tab control, buttons and a list of pages
 * whose windows are created when first selected. KVPropertySheet builds the state record and
 * creates the dialog; KVPSProc hangs the record on the window, has layout add the pages and size
 * everything, and passes later messages to sheet_message. Page changes run through select_page,
 * and questions to the pages through notify_page. Closing destroys the sheet's window, whose
 * WM_DESTROY releases the pages. A modal call frees the record after its loop, a modeless sheet at
 * WM_NCDESTROY.
 */
#include "base/controls/propsheet/propsheet.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/controls/propsheet/sheetdata.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/os/os.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using kvshared::propsheet::KVPropSheetState;

namespace {

constexpr const char16_t* kSheetProp = u"PropertySheetAtom";
constexpr std::size_t kMaxPages = 100;
constexpr std::size_t kIndirectBound = 0x10000;  // templates in the caller's memory carry no size

// The page whose window is being created: KVPSPProc's first message finds it here.
KVPropSheetPage* g_creating = nullptr;

// Windows passes resource ids in pointer arguments as values below 0x10000, where no string can
// lie. Null counts as id 0, so a caller that must tell the two apart tests for null first.
bool is_int_resource(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }
std::uint32_t int_resource(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Null until WM_INITDIALOG has set the property and again once WM_NCDESTROY has removed it.
KVPropSheetState* state_of(kvp::HWND w) { return static_cast<KVPropSheetState*>(usr::get_prop(w, kSheetProp)); }

kvp::HWND item(KVPropSheetState* s, std::int32_t id) { return usr::get_dlg_item(s->window, id); }
kvp::HWND tabs(KVPropSheetState* s) { return item(s, kPsTabs); }
bool wizard(const KVPropSheetState* s) { return (s->header.dwFlags & PSH_WIZARD) != 0; }

// A dialog procedure's return value mostly says whether the message was handled; the answer for
// the sender goes into this window slot.
void set_result(kvp::HWND w, std::intptr_t v) { usr::set_window_long_ptr(w, kvp::DWLP_MSGRESULT, v); }

// The buffer takes 127 characters and the closing zero, so longer strings are cut.
std::u16string load_text(kvp::HINSTANCE module, std::uint32_t id) {
  char16_t buf[128] = {};
  kvp::res::load_string(module, id, buf, 128);
  return buf;
}

// A text argument that may be a string id below 0x10000.
std::u16string text_or_id(kvp::HINSTANCE module, const char16_t* text) {
  if (!text) return {};
  if (is_int_resource(text)) return load_text(module, int_resource(text));
  return text;
}

// The template's bytes: in memory, or the module's dialog resource by id or name.
const void* template_bytes(const KVPropSheetPage* p, std::size_t* size) {
  // A template in memory has no length to ask for, so the fixed bound is reported as its size. A
  // null pointer reports 0, which callers take as no template.
  if (p->psp.dwFlags & PSP_DLGINDIRECT) {
    *size = p->psp.pResource ? kIndirectBound : 0;
    return p->psp.pResource;
  }
  *size = 0;
  if (is_int_resource(p->psp.pszTemplate)) {
    return kvp::res::find_binary(p->psp.hInstance, kvp::RT_DIALOG, int_resource(p->psp.pszTemplate), size);
  }
  // The resource type is passed the same way as an id, as a small number in a pointer.
  return kvp::res::find_resource(p->psp.hInstance, reinterpret_cast<const char16_t*>(std::uintptr_t{kvp::RT_DIALOG}),
                                 p->psp.pszTemplate, size);
}

PSHNOTIFY note(KVPropSheetState* s, std::uint32_t code, kvp::LPARAM lp) {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s->window;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  return n;
}

// Sends one notification and returns the page's answer: the message result if it is not 0, else
// the value the procedure returned. A page without a window was never shown and answers 0, which
// callers read as no objection.
kvp::LRESULT notify_page(KVPropSheetState* s, KVPropSheetPage* p, std::uint32_t code, kvp::LPARAM lp = 0) {
  if (!p || !p->window) return 0;
  PSHNOTIFY n = note(s, code, lp);
  // The slot keeps its value between messages, so an earlier refusal would otherwise be read as
  // the answer to this notification.
  usr::set_window_long_ptr(p->window, kvp::DWLP_MSGRESULT, 0);
  const kvp::LRESULT r = usr::send_message(p->window, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
  // A dialog page answers through its message result.
  const auto kept = usr::get_window_long_ptr(p->window, kvp::DWLP_MSGRESULT);
  return kept != 0 ? kept : r;
}

kvp::LRESULT notify_current(KVPropSheetState* s, std::uint32_t code, kvp::LPARAM lp = 0) {
  if (s->current < 0 || s->current >= s->count()) return 0;
  return notify_page(s, s->pages[static_cast<std::size_t>(s->current)], code, lp);
}

// Asks the pages in order and stops at the first answer that is not 0. If pages 0 and 2 have
// windows and page 0 refuses, page 2 is not told at all; page 1 is passed over.
kvp::LRESULT broadcast(KVPropSheetState* s, std::uint32_t code, kvp::LPARAM lp) {
  for (KVPropSheetPage* p : s->pages) {
    if (!p->window) continue;
    if (const kvp::LRESULT r = notify_page(s, p, code, lp)) return r;
  }
  return 0;
}

// Gives up a page for good. The callback comes first because it is handed the window and the
// record, and both must still exist then; the caller's reference count and the window follow, and
// the record goes last.
void release_page(KVPropSheetPage* p) {
  if (!p) return;
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(p->window, PSPCB_RELEASE, &p->psp);
  if ((p->psp.dwFlags & PSP_USEREFPARENT) && p->psp.pcRefParent) --*p->psp.pcRefParent;
  if (p->window && usr::is_window(p->window)) usr::destroy_window(p->window);
  delete p;
}

// Copies the caller's description into a page of its own. Template, icon and title names become
// strings owned by the page, with the copied record pointing at them, so the caller may drop its
// own; ids below 0x10000 stay as they are. A null record or one of another size gives null.
KVPropSheetPage* make_page(const PROPSHEETPAGEW* in) {
  if (!in || in->dwSize != sizeof(PROPSHEETPAGEW)) return nullptr;
  auto* p = new (std::nothrow) KVPropSheetPage();
  if (!p) return nullptr;
  p->psp = *in;
  // For an indirect page this field holds the template's bytes and not a name, so it must not be
  // copied as a string.
  if (!(in->dwFlags & PSP_DLGINDIRECT) && in->pszTemplate && !is_int_resource(in->pszTemplate)) {
    p->templateName = in->pszTemplate;
    p->psp.pszTemplate = p->templateName.c_str();
  }
  if ((in->dwFlags & PSP_USEICONID) && in->pszIcon && !is_int_resource(in->pszIcon)) {
    p->iconName = in->pszIcon;
    p->psp.pszIcon = p->iconName.c_str();
  }
  // The title pointer stays null until the final text is known, because the text may yet come from
  // the template.
  p->psp.pszTitle = nullptr;
  if (in->dwFlags & PSP_USETITLE) {
    p->title = text_or_id(in->hInstance, in->pszTitle);
    p->hasTitle = true;
  }
  // The size, and the caption as the title when none was given; extended
  // templates are read in their own form, every read bounded by the data.
  std::size_t size = 0;
  const void* bytes = template_bytes(p, &size);
  kvp::usr::DialogTemplate t;
  // A template that cannot be read does not fail the page: it adds nothing to the size, and the
  // page may be left without a title.
  if (bytes && size && kvp::usr::parse_dialog_template(bytes, size, &t)) {
    p->cx = t.cx;
    p->cy = t.cy;
    if (!p->hasTitle) {
      p->title = t.title;
      p->hasTitle = true;
    }
  }
  // Taken only now, since a later assignment to the string could move its characters and leave the
  // pointer dangling.
  if (p->hasTitle) p->psp.pszTitle = p->title.c_str();
  // Paired with the decrement in release_page.
  if ((in->dwFlags & PSP_USEREFPARENT) && in->pcRefParent) ++*in->pcRefParent;
  return p;
}

// Appends the page to the list and gives it a tab at the same index. The rest of the code relies
// on page i and tab i belonging together, so hidden pages get a tab too, marked as not visible.
void add_page(KVPropSheetState* s, KVPropSheetPage* p) {
  if (!p || s->pages.size() >= kMaxPages) return;
  if (s->pages.size() == s->pages.capacity()) s->pages.reserve(s->pages.size() + 16);
  s->pages.push_back(p);
  kvp::HICON icon = nullptr;
  bool loaded = false;
  if (p->psp.dwFlags & PSP_USEHICON) {
    icon = p->psp.hIcon;
  } else if ((p->psp.dwFlags & PSP_USEICONID) && p->psp.pszIcon) {
    icon = gdi::load_icon(p->psp.hInstance, p->psp.pszIcon);
    loaded = icon != nullptr;
  }
  if (icon) {
    // The image list is made at the first icon, so a sheet without icons has none. It belongs to
    // the sheet, which takes it from the tab control in WM_DESTROY and frees it in release_state.
    if (!s->images) {
      const std::int32_t cx = gdi::get_system_metrics(kvp::SM_CXSMICON), cy = gdi::get_system_metrics(kvp::SM_CYSMICON);
      s->images = KVImageList_Create(cx, cy, 0x19, static_cast<std::int32_t>(s->header.nPages), 1);
      usr::send_message(tabs(s), TCM_SETIMAGELIST, 0, reinterpret_cast<kvp::LPARAM>(s->images));
    }
    if (s->images) p->image = KVImageList_ReplaceIcon(s->images, -1, icon);
    // Only an icon loaded here is destroyed; one given as a handle remains the caller's.
    if (loaded) gdi::destroy_icon(icon);
  }
  KVTabItemInfo ti{};
  ti.mask = TCIF_TEXT | KVTCIF_VISIBLE | KVTCIF_DISABLED | (p->image >= 0 ? TCIF_IMAGE : 0);
  ti.pszText = const_cast<char16_t*>(p->title.c_str());
  ti.iImage = p->image;
  ti.visible = (p->psp.dwFlags & KVPSP_HIDDEN) ? 0 : 1;
  ti.disabled = (p->psp.dwFlags & KVPSP_DISABLED) ? 1 : 0;
  // The page is already in the list, so its own index is count() - 1.
  usr::send_message(tabs(s), TCM_INSERTITEMW, static_cast<kvp::WPARAM>(s->count() - 1), reinterpret_cast<kvp::LPARAM>(&ti));
}

// Compares addresses without reading through the pointer, so a page that is not in this sheet
// simply gives -1.
std::int32_t index_of(KVPropSheetState* s, const KVPropSheetPage* p) {
  for (std::int32_t i = 0; i < s->count(); ++i) {
    if (s->pages[static_cast<std::size_t>(i)] == p) return i;
  }
  return -1;
}

// The page given by handle (lParam), else by index (wParam).
std::int32_t page_arg(KVPropSheetState* s, kvp::WPARAM wp, kvp::LPARAM lp) {
  // An unknown handle becomes -1, and an index is passed on unchecked; remove_page and tab_flag do
  // the range check.
  if (lp) return index_of(s, reinterpret_cast<KVPropSheetPage*>(lp));
  return static_cast<std::int32_t>(wp);
}

// Creates the dialog of a page at its first selection. Parent and rectangle are stored beforehand
// because KVPSPProc needs them while the window is still being created. Without a template the
// page keeps a null window, which the other functions allow for.
void create_page_window(KVPropSheetState* s, KVPropSheetPage* p) {
  p->parent = s->window;
  p->rect = s->pageRect;
  std::size_t size = 0;
  const void* bytes = template_bytes(p, &size);
  if (!bytes || !size) return;
  g_creating = p;
  // Created with the sheet as its parent: a child template cannot be made without one.
  kvp::HWND w = usr::create_dialog_indirect_param(p->psp.hInstance, bytes, size, s->window, KVPSPProc,
                                                  reinterpret_cast<kvp::LPARAM>(&p->psp));
  // KVPSPProc clears this itself at its first message; this covers a creation that failed before
  // any message arrived.
  g_creating = nullptr;
  if (!w) {
    // KVPSPProc may have stored the window before the creation failed, so the handle is taken
    // back.
    p->window = nullptr;
    return;
  }
  p->window = w;
  // A page made from dialog 421 is not placed and shown a second time here; select_page still
  // shows it afterwards.
  const bool id421 = !(p->psp.dwFlags & PSP_DLGINDIRECT) && is_int_resource(p->psp.pszTemplate) &&
                     int_resource(p->psp.pszTemplate) == 421;
  if (!id421) {
    usr::set_parent(w, s->window);
    usr::show_window(w, kvp::SW_SHOW);
    usr::move_window(w, p->rect.left, p->rect.top, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top, true);
  }
  usr::send_message(w, kvp::WM_USER + 1, 0, 0);
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(w, PSPCB_CREATE, &p->psp);
}

std::uint32_t dlg_code(kvp::HWND w) { return static_cast<std::uint32_t>(usr::send_message(w, kvp::WM_GETDLGCODE, 0, 0)); }

// The owner is enabled before the sheet goes, since Windows would otherwise have to activate some
// other window. For a modeless sheet the destruction also frees s, so callers must not touch it
// after this call.
void close_sheet(KVPropSheetState* s) {
  if (!s->modeless && s->owner) usr::enable_window(s->owner, true);
  s->closed = true;
  usr::destroy_window(s->window);
}

// The current page is asked first whether it may be left, then all pages with a window are told to
// apply; 1 tells them that the sheet is closing. Either refusal keeps the sheet open, though pages
// ahead of the refusing one have already applied.
void press_ok(KVPropSheetState* s) {
  if (notify_current(s, PSN_KILLACTIVE) == 1) return;
  if (broadcast(s, PSN_APPLY, 1) != 0) return;
  close_sheet(s);
}

bool press_apply(KVPropSheetState* s) {
  if (notify_current(s, PSN_KILLACTIVE) == 1) return false;
  // Here 0 tells the pages that the sheet stays open.
  if (broadcast(s, PSN_APPLY, 0) != 0) return false;
  if (usr::get_focus() != tabs(s)) usr::set_focus(tabs(s));
  return true;
}

// Serves both the Cancel button and WM_CLOSE, so a disabled Cancel button also blocks closing by
// the window's caption.
void press_cancel(KVPropSheetState* s) {
  kvp::HWND cancel = item(s, kPsCancel);
  if (cancel && !usr::is_window_enabled(cancel)) {
    usr::message_beep(0);
    return;
  }
  if (notify_current(s, PSN_QUERYCANCEL) != 0) return;
  // The value is 1 for a real cancel and 0 once PSM_CANCELTOCLOSE has been sent. The answer is
  // ignored, so no page can hold the sheet open at this point.
  broadcast(s, PSN_RESET, s->cancelToClose ? 0 : 1);
  // Set before the closing, because a modeless record no longer exists after it.
  s->result = 0;
  close_sheet(s);
}

// Sets all three buttons at once, so a bit left out disables its button: 5 enables Back and Finish
// and disables Next.
void set_wizard_buttons(KVPropSheetState* s, kvp::LPARAM bits) {
  usr::enable_window(item(s, kPsBack), (bits & 1) != 0);
  usr::enable_window(item(s, kPsNext), (bits & 2) != 0);
  usr::enable_window(item(s, kPsFinish), (bits & 4) != 0);
}

void press_button(KVPropSheetState* s, std::int32_t id) {
  switch (id) {
    case kPsOk: press_ok(s); break;
    case kPsCancel: press_cancel(s); break;
    case kPsApply: press_apply(s); break;
    case kPsHelp: notify_current(s, PSN_HELP); break;
    case kPsBack:
      // An answer of -1 keeps the page. With any other the sheet moves one page, and select_page
      // still asks the page whether it may be left. At the first page Back does nothing more, as
      // Next does at the last.
      if (notify_current(s, PSN_WIZBACK) == -1) break;
      if (s->current > 0) kvshared::propsheet::select_page(s, s->current - 1, false);
      break;
    case kPsNext:
      if (notify_current(s, PSN_WIZNEXT) == -1) break;
      if (s->current + 1 < s->count()) kvshared::propsheet::select_page(s, s->current + 1, false);
      break;
    case kPsFinish:
      // Finish differs from Back and Next: every answer other than 0 keeps the wizard open.
      if (notify_current(s, PSN_WIZFINISH) != 0) break;
      close_sheet(s);
      break;
    default: break;
  }
}

// Takes tab and page out together so that their indexes stay aligned, and then repairs the current
// index. An index out of range is ignored.
void remove_page(KVPropSheetState* s, std::int32_t r) {
  if (r < 0 || r >= s->count()) return;
  usr::send_message(tabs(s), TCM_DELETEITEM, static_cast<kvp::WPARAM>(r), 0);
  KVPropSheetPage* gone = s->pages[static_cast<std::size_t>(r)];
  const bool wasCurrent = r == s->current;
  if (wasCurrent) {
    // The page goes whether or not it agrees to be left; either way the
    // first remaining page becomes current (none when no page is left).
    notify_page(s, gone, PSN_KILLACTIVE, 0);
    // With -1 the following selection neither takes page 0 for the current one nor looks up the
    // removed page.
    s->current = -1;
  } else if (r < s->current) {
    // The current page moved down by one: with page 3 current, removing page 1 makes it page 2.
    --s->current;
  }
  s->pages.erase(s->pages.begin() + r);
  release_page(gone);
  // Passing true skips the question to the page being left, which was already asked above.
  if (wasCurrent && s->count() > 0) kvshared::propsheet::select_page(s, 0, true);
}

void set_title(KVPropSheetState* s, bool prefix, const char16_t* text) {
  // With a prefix the caption starts with string 1020 of this module; the text itself, if given as
  // an id, comes from the caller's module.
  std::u16string caption = prefix ? load_text(kvshared::os::module_handle(), 1020) : std::u16string();
  caption += text_or_id(s->header.hInstance, text);
  if (caption.size() > 127) caption.resize(127);
  usr::set_window_text(s->window, caption.c_str());
}

// Converts the child's screen rectangle to the parent's client coordinates, which are the ones
// move_window expects for a child.
kvp::gdi::Rect child_rect(kvp::HWND parent, kvp::HWND child) {
  gdi::Rect r{};
  usr::get_window_rect(child, &r);
  gdi::Point pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  usr::map_window_points(nullptr, parent, pts, 2);
  return {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

void move_by(kvp::HWND parent, kvp::HWND child, std::int32_t dx, std::int32_t dy, std::int32_t dw = 0) {
  // Sheet and wizard do not need to have the same buttons: callers list ids freely, and the absent
  // ones are passed over here.
  if (!child) return;
  const gdi::Rect r = child_rect(parent, child);
  usr::move_window(child, r.left + dx, r.top + dy, r.right - r.left + dw, r.bottom - r.top, true);
}

// Removes a button and moves the buttons to its left one slot right.
void remove_button(KVPropSheetState* s, std::int32_t id, std::initializer_list<std::int32_t> left) {
  kvp::HWND b = item(s, id);
  if (!b) return;
  const gdi::Rect gone = child_rect(s->window, b);
  // The slot is the distance to the nearest visible button on the left, so the ids must be listed
  // from right to left. With buttons at 50 and 130 and the removed one at 210 the slot is 80, and
  // they end at 130 and 210.
  std::int32_t slot = 0;
  for (std::int32_t other : left) {
    kvp::HWND o = item(s, other);
    if (!o || !usr::is_window_visible(o)) continue;
    slot = gone.left - child_rect(s->window, o).left;
    break;
  }
  // When no visible neighbour gave a distance, hidden ones are measured too.
  if (slot == 0) {
    for (std::int32_t other : left) {
      if (kvp::HWND o = item(s, other)) slot = gone.left - child_rect(s->window, o).left;
      if (slot) break;
    }
  }
  usr::destroy_window(b);
  for (std::int32_t other : left) move_by(s->window, item(s, other), slot, 0);
}

// Fills and sizes the sheet during WM_INITDIALOG, and the order matters: the pages come first
// because they decide the size and the need for a Help button, then the buttons, the tab control,
// the sheet around it, and last the start page, which needs the final page rectangle.
void layout(KVPropSheetState* s) {
  const PROPSHEETHEADERW& h = s->header;
  if (h.dwFlags & PSH_USEHICON) {
    usr::send_message(s->window, kvp::WM_SETICON, kvp::ICON_BIG, reinterpret_cast<kvp::LPARAM>(h.hIcon));
  } else if (h.dwFlags & PSH_USEICONID) {
    kvp::HICON icon = gdi::load_icon(h.hInstance, h.pszIcon);
    if (icon) usr::send_message(s->window, kvp::WM_SETICON, kvp::ICON_BIG, reinterpret_cast<kvp::LPARAM>(icon));
  }
  set_title(s, (h.dwFlags & PSH_PROPTITLE) != 0, h.pszCaption);
  for (std::uint32_t i = 0; i < h.nPages; ++i) {
    KVPropSheetPage* p = nullptr;
    if (h.dwFlags & PSH_PROPSHEETPAGE) {
      p = h.ppsp ? make_page(&h.ppsp[i]) : nullptr;
    } else {
      p = h.phpage ? h.phpage[i] : nullptr;
    }
    if (!p) continue;
    if (s->pages.size() >= kMaxPages) {
      // A page made here from the caller's description has no other owner, so it is released; a
      // handle from the caller is left alone.
      if (h.dwFlags & PSH_PROPSHEETPAGE) release_page(p);
      continue;
    }
    add_page(s, p);
    // One page with help is enough to keep the Help button for the whole sheet; select_page then
    // enables it page by page.
    if (p->psp.dwFlags & PSP_HASHELP) s->header.dwFlags |= PSH_HASHELP;
  }
  // Buttons: without help the Help button goes and those to its left move into its slot.
  if (!(s->header.dwFlags & PSH_HASHELP)) {
    if (wizard(s)) {
      remove_button(s, kPsHelp, {kPsCancel, kPsFinish, kPsNext, kPsBack});
    } else {
      remove_button(s, kPsHelp, {kPsApply, kPsCancel, kPsOk});
    }
  }
  if (!wizard(s) && (s->header.dwFlags & PSH_NOAPPLYNOW)) remove_button(s, kPsApply, {kPsCancel, kPsOk});
  // The page size: the largest template, at least the template's own width.
  std::int32_t cx = wizard(s) ? 276 : 212, cy = 0;
  for (const KVPropSheetPage* p : s->pages) {
    cx = std::max(cx, p->cx);
    cy = std::max(cy, p->cy);
  }
  gdi::Rect size{0, 0, cx, cy};
  usr::map_dialog_rect(s->window, &size);
  kvp::HWND tc = tabs(s);
  const gdi::Rect before = child_rect(s->window, tc);
  gdi::Rect area{};
  if (wizard(s)) {
    // In a wizard the tab control only marks the page area: it takes exactly the page size and is
    // then hidden, but it still keeps the list of tabs.
    usr::move_window(tc, before.left, before.top, size.right, size.bottom, false);
    area = child_rect(s->window, tc);
    usr::show_window(tc, kvp::SW_HIDE);
  } else {
    // The number of tab rows depends on the control's width and in turn changes its height. The
    // first pass sets the width, and the second measures again with the rows that resulted.
    for (int pass = 0; pass < 2; ++pass) {
      gdi::Rect r{0, 0, size.right, size.bottom};
      usr::send_message(tc, TCM_ADJUSTRECT, 1, reinterpret_cast<kvp::LPARAM>(&r));
      usr::move_window(tc, before.left, before.top, r.right - r.left, r.bottom - r.top, false);
    }
    area = child_rect(s->window, tc);
    // With 0 the conversion runs the other way, from the control's rectangle to the area left for
    // the page.
    usr::send_message(tc, TCM_ADJUSTRECT, 0, reinterpret_cast<kvp::LPARAM>(&area));
    if (usr::send_message(tc, TCM_GETROWCOUNT, 0, 0) > 1) {
      const auto st = static_cast<std::uint32_t>(usr::get_window_long(tc, kvp::GWL_STYLE));
      // With several rows the ragged edge is switched off so that the tabs fill the width of each
      // row.
      usr::set_window_long(tc, kvp::GWL_STYLE, static_cast<std::int32_t>(st & ~TCS_RAGGEDRIGHT));
    }
  }
  // Must be set before the first selection, because create_page_window copies it into the page.
  s->pageRect = area;
  const gdi::Rect after = child_rect(s->window, tc);
  // The growth of the tab control is handed on to the rest. If it grows by 60 and 50, the sheet
  // does too, the buttons move by (60, 50), and the line moves down 50 and becomes 60 longer.
  const std::int32_t dx = (after.right - after.left) - (before.right - before.left);
  const std::int32_t dy = (after.bottom - after.top) - (before.bottom - before.top);
  gdi::Rect sheet{};
  usr::get_window_rect(s->window, &sheet);
  const std::int32_t w = sheet.right - sheet.left + dx, hgt = sheet.bottom - sheet.top + dy;
  gdi::Rect work{};
  if (!usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &work, 0)) {
    // Without a work area the sheet is centred on the whole screen.
    work = {0, 0, gdi::get_system_metrics(kvp::SM_CXSCREEN), gdi::get_system_metrics(kvp::SM_CYSCREEN)};
  }
  usr::move_window(s->window, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - hgt) / 2, w,
                   hgt, false);
  for (std::int32_t id : {kPsOk, kPsCancel, kPsApply, kPsHelp, kPsBack, kPsNext, kPsFinish}) {
    move_by(s->window, item(s, id), dx, dy);
  }
  move_by(s->window, item(s, kPsLine), 0, dy, dx);
  if ((s->header.dwFlags & PSH_USECALLBACK) && s->header.pfnCallback) {
    // The callback sees the sheet at its final size but before any page is selected.
    s->header.pfnCallback(s->window, PSCB_INITIALIZED, 0);
  }
  // Stays -1 when the start index is out of range, and the sheet then opens without a current
  // page.
  std::int32_t start = -1;
  if (s->header.dwFlags & PSH_USEPSTARTPAGE) {
    // A start page given by title falls back to the first page when no title matches.
    start = 0;
    const std::u16string wanted = text_or_id(s->header.hInstance, s->header.pStartPage);
    for (std::int32_t i = 0; i < s->count(); ++i) {
      const std::u16string& t = s->pages[static_cast<std::size_t>(i)]->title;
      // Equal lengths are required first, since std::equal reads as many characters from the
      // second string as the first one has. Case is ignored for ASCII letters only.
      if (t.size() == wanted.size() &&
          std::equal(t.begin(), t.end(), wanted.begin(), [](char16_t a, char16_t b) {
            return (a < 128 ? std::tolower(a) : a) == (b < 128 ? std::tolower(b) : b);
          })) {
        start = i;
        break;
      }
    }
  } else if (s->header.nStartPage < static_cast<std::uint32_t>(s->count())) {
    start = static_cast<std::int32_t>(s->header.nStartPage);
  }
  if (start >= 0) kvshared::propsheet::select_page(s, start, false);
}

// Changes the flag in the page and the state of its tab together. The meaning of on follows the
// mask: for KVTCIF_VISIBLE it clears the hidden flag, for KVTCIF_DISABLED it sets the disabled
// flag.
void tab_flag(KVPropSheetState* s, std::int32_t i, std::uint32_t mask, bool on) {
  if (i < 0 || i >= s->count()) return;
  KVPropSheetPage* p = s->pages[static_cast<std::size_t>(i)];
  KVTabItemInfo ti{};
  ti.mask = mask;
  if (mask == KVTCIF_VISIBLE) {
    p->psp.dwFlags = on ? (p->psp.dwFlags & ~KVPSP_HIDDEN) : (p->psp.dwFlags | KVPSP_HIDDEN);
    ti.visible = on ? 1 : 0;
  } else {
    p->psp.dwFlags = on ? (p->psp.dwFlags | KVPSP_DISABLED) : (p->psp.dwFlags & ~KVPSP_DISABLED);
    ti.disabled = on ? 1 : 0;
  }
  usr::send_message(tabs(s), TCM_SETITEMW, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&ti));
}

bool any_changed(const KVPropSheetState* s) {
  return std::any_of(s->pages.begin(), s->pages.end(), [](const KVPropSheetPage* p) { return p->changed != 0; });
}

// PSM_CHANGED lets an unknown window stand for the first page, whereas PSM_UNCHANGED passes false
// and ignores it.
KVPropSheetPage* page_of_window(KVPropSheetState* s, kvp::HWND w, bool firstWhenNone) {
  for (KVPropSheetPage* p : s->pages) {
    if (p->window == w) return p;
  }
  return firstWhenNone && !s->pages.empty() ? s->pages.front() : nullptr;
}

// Returns 1 for a handled message and leaves the answer in the message result. The colour messages
// and KVPSM_PAGEINDEX are different: they return their value directly.
std::intptr_t sheet_message(KVPropSheetState* s, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_COMMAND: {
      const auto code = static_cast<std::uint16_t>(wp >> 16);
      const auto id = static_cast<std::int32_t>(wp & 0xFFFF);
      // A button click has notification code 0; other notifications from the same controls are not
      // presses.
      if (code != 0) return 0;
      switch (id) {
        case kPsOk: case kPsCancel: case kPsHelp: case kPsBack: case kPsNext: case kPsFinish: case kPsApply:
          press_button(s, id);
          return 1;
        default: return 0;
      }
    }
    case kvp::WM_CLOSE:
      press_cancel(s);
      return 1;
    case kvp::WM_NOTIFY: {
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      if (!h || h->idFrom != static_cast<std::uintptr_t>(kPsTabs)) return 0;
      if (h->code == TCN_SELCHANGING) {
        // A result of 1 makes the tab control keep its selection.
        set_result(w, notify_current(s, PSN_KILLACTIVE) == 1 ? 1 : 0);
        return 1;
      }
      if (h->code == TCN_SELCHANGE) {
        // The page being left was asked at TCN_SELCHANGING, so passing true avoids asking it
        // twice.
        kvshared::propsheet::select_page(s, static_cast<std::int32_t>(usr::send_message(tabs(s), TCM_GETCURSEL, 0, 0)), true);
        return 1;
      }
      return 0;
    }
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
      gdi::set_bk_color(reinterpret_cast<kvp::HDC>(wp), gdi::get_sys_color(kvp::COLOR_BTNFACE));
      return reinterpret_cast<std::intptr_t>(s->brush);
    case kvp::WM_DESTROY: {
      usr::show_window(w, kvp::SW_HIDE);
      // The tab control lets go of the image list here, before release_state destroys it.
      if (kvp::HWND tc = tabs(s)) usr::send_message(tc, TCM_SETIMAGELIST, 0, 0);
      // Each page leaves the list before it is released, so messages sent during its release no
      // longer find it there.
      while (!s->pages.empty()) {
        KVPropSheetPage* p = s->pages.back();
        s->pages.pop_back();
        release_page(p);
      }
      s->current = -1;
      return 0;
    }
    case PSM_SETCURSEL: {
      std::int32_t i = static_cast<std::int32_t>(wp);
      // A page handle takes precedence over the index, and an unknown handle selects the first
      // page.
      if (lp) {
        i = index_of(s, reinterpret_cast<KVPropSheetPage*>(lp));
        if (i < 0) i = 0;
      }
      // Only a page that will not be left counts as a refusal; an index out of range or the
      // current page does not.
      const bool refused = i >= 0 && i < s->count() && i != s->current && !kvshared::propsheet::select_page(s, i, false);
      set_result(w, refused ? 1 : 0);
      return 1;
    }
    case PSM_REMOVEPAGE: remove_page(s, page_arg(s, wp, lp)); return 1;
    case PSM_ADDPAGE: add_page(s, reinterpret_cast<KVPropSheetPage*>(lp)); return 1;
    case PSM_CHANGED: {
      KVPropSheetPage* p = page_of_window(s, reinterpret_cast<kvp::HWND>(wp), true);
      // Only the step from unchanged to changed enables Apply; repeated messages from the same
      // page do nothing.
      if (p && !p->changed) {
        p->changed = 1;
        usr::enable_window(item(s, kPsApply), true);
      }
      return 1;
    }
    case PSM_UNCHANGED: {
      if (KVPropSheetPage* p = page_of_window(s, reinterpret_cast<kvp::HWND>(wp), false)) p->changed = 0;
      // Apply goes grey only when no page has changes left: with pages 0 and 2 changed, a message
      // from page 0 alone leaves it enabled.
      if (!any_changed(s)) usr::enable_window(item(s, kPsApply), false);
      return 1;
    }
    // This result is kept until a modal call returns it, unless Cancel sets it back to 0.
    case PSM_RESTARTWINDOWS: s->result = 2; return 1;
    case PSM_REBOOTSYSTEM: s->result = 3; return 1;
    case PSM_CANCELTOCLOSE:
      s->cancelToClose = true;
      // Once changes cannot be undone, a wizard loses its Cancel button, while a sheet only gets
      // another text on it.
      if (wizard(s)) {
        usr::enable_window(item(s, kPsCancel), false);
      } else {
        usr::set_window_text(item(s, kPsCancel), load_text(kvshared::os::module_handle(), 1021).c_str());
      }
      return 1;
    case PSM_QUERYSIBLINGS: {
      kvp::LRESULT r = 0;
      for (KVPropSheetPage* p : s->pages) {
        // The first answer that is not 0 ends the round and becomes the result. Pages that have no
        // window yet are not asked.
        if (p->window && (r = usr::send_message(p->window, PSM_QUERYSIBLINGS, wp, lp)) != 0) break;
      }
      set_result(w, r);
      return 1;
    }
    case PSM_APPLY: set_result(w, press_apply(s) ? 1 : 0); return 1;
    case PSM_SETWIZBUTTONS: set_wizard_buttons(s, lp); return 1;
    case PSM_PRESSBUTTON: {
      // The order is part of the interface, since the sender passes the position: 3 presses OK and
      // 6 Help. Values from 7 on are ignored.
      static constexpr std::int32_t kIds[7] = {kPsBack, kPsNext, kPsFinish, kPsOk, kPsApply, kPsCancel, kPsHelp};
      if (wp < 7) press_button(s, kIds[wp]);
      return 1;
    }
    case PSM_SETCURSELID:
      for (std::int32_t i = 0; i < s->count(); ++i) {
        const KVPropSheetPage* p = s->pages[static_cast<std::size_t>(i)];
        // Only a page whose template was given by number can match, and only the low 16 bits of
        // the argument are compared.
        if (!(p->psp.dwFlags & PSP_DLGINDIRECT) && is_int_resource(p->psp.pszTemplate) &&
            int_resource(p->psp.pszTemplate) == (static_cast<std::uint32_t>(lp) & 0xFFFF)) {
          kvshared::propsheet::select_page(s, i, false);
          break;
        }
      }
      return 1;
    case PSM_GETTABCONTROL: set_result(w, reinterpret_cast<std::intptr_t>(tabs(s))); return 1;
    case PSM_ISDIALOGMESSAGE: {
      auto* msg = reinterpret_cast<kvp::usr::Message*>(lp);
      kvp::HWND page = s->current_window();
      bool handled = false;
      // Messages for windows outside the sheet are left to the caller's own loop.
      if (msg && (msg->hwnd == w || usr::is_child(w, msg->hwnd))) {
        handled = kvshared::propsheet::sheet_keyboard(s, w, page, msg);
      }
      set_result(w, handled ? 1 : 0);
      return 1;
    }
    case PSM_GETCURRENTPAGEHWND:
      if (kvp::HWND page = s->current_window()) set_result(w, reinterpret_cast<std::intptr_t>(page));
      return 1;
    case PSM_SETTITLEW: set_title(s, (wp & 1) != 0, reinterpret_cast<const char16_t*>(lp)); return 1;
    case PSM_SETFINISHTEXTW:
      // A null text leaves the label alone, but Finish still takes the place of Next.
      if (lp) usr::set_window_text(item(s, kPsFinish), reinterpret_cast<const char16_t*>(lp));
      usr::show_window(item(s, kPsFinish), kvp::SW_SHOW);
      usr::show_window(item(s, kPsNext), kvp::SW_HIDE);
      return 1;
    case KVPSM_SHOWPAGE: tab_flag(s, page_arg(s, wp, lp), KVTCIF_VISIBLE, true); return 1;
    case KVPSM_HIDEPAGE: tab_flag(s, page_arg(s, wp, lp), KVTCIF_VISIBLE, false); return 1;
    case KVPSM_DISABLEPAGE: tab_flag(s, page_arg(s, wp, lp), KVTCIF_DISABLED, true); return 1;
    case KVPSM_ENABLEPAGE: tab_flag(s, page_arg(s, wp, lp), KVTCIF_DISABLED, false); return 1;
    case KVPSM_PAGEINDEX: return std::max(index_of(s, reinterpret_cast<KVPropSheetPage*>(lp)), 0);
    default: return 0;
  }
}

// Ends the life of the record. It runs when the creation failed, after the modal loop, or at
// WM_NCDESTROY of a modeless sheet, and nothing may use s afterwards.
void release_state(KVPropSheetState* s) {
  if ((s->header.dwFlags & PSH_USEICONID) && s->window && usr::is_window(s->window)) {
    auto icon = reinterpret_cast<kvp::HICON>(usr::send_message(s->window, kvp::WM_GETICON, kvp::ICON_BIG, 0));
    usr::send_message(s->window, kvp::WM_SETICON, kvp::ICON_BIG, 0);
    if (icon) gdi::destroy_icon(icon);
  }
  if (s->images) KVImageList_Destroy(s->images);
  if (s->brush) gdi::delete_object(s->brush);
  delete s;
}

}  // namespace

namespace kvshared::propsheet {

// Moves the default style from the button that has it to another one, with null standing for the
// sheet's own default button. The old button may have been destroyed with its page or have changed
// its style, so it is touched only if it still exists and still is a default button.
void set_default_button(KVPropSheetState* s, kvp::HWND button) {
  if (!button) button = s->defButton;
  if (s->curDefault && usr::is_window(s->curDefault) &&
      (static_cast<std::uint32_t>(usr::get_window_long(s->curDefault, kvp::GWL_STYLE)) & 0xF) == kvp::BS_DEFPUSHBUTTON) {
    usr::send_message(s->curDefault, kvp::BM_SETSTYLE, kvp::BS_PUSHBUTTON, 1);
  }
  s->curDefault = button;
  if (button && (static_cast<std::uint32_t>(usr::get_window_long(button, kvp::GWL_STYLE)) & 0xF) != kvp::BS_DEFPUSHBUTTON) {
    usr::send_message(button, kvp::BM_SETSTYLE, kvp::BS_DEFPUSHBUTTON, 1);
  }
}

// Makes page i current and creates its window if needed. It returns false only when the page being
// left refuses; an index out of range or the current page gives true with nothing done. tabAsked
// says that the refusal question has already been dealt with.
bool select_page(KVPropSheetState* s, std::int32_t i, bool tabAsked) {
  if (i < 0 || i >= s->count() || i == s->current) return true;
  if (!tabAsked && notify_current(s, PSN_KILLACTIVE) == 1) return false;
  const kvp::HWND previous = s->current_window();
  // Switched before the window is created, so messages sent during the creation already find the
  // new page as current.
  s->current = i;
  KVPropSheetPage* p = s->pages[static_cast<std::size_t>(i)];
  bool created = false;
  if (!p->window) {
    // Creating a dialog can take the focus away. It is given back to the tab control so that a
    // user moving through the tabs by keyboard stays there.
    const bool tabHadFocus = usr::get_focus() == tabs(s);
    create_page_window(s, p);
    created = true;
    if (tabHadFocus) usr::set_focus(tabs(s));
  }
  if (wizard(s)) {
    usr::set_window_text(s->window, p->title.c_str());
    const bool last = i == s->count() - 1;
    usr::show_window(item(s, kPsFinish), last ? kvp::SW_SHOW : kvp::SW_HIDE);
    usr::show_window(item(s, kPsNext), last ? kvp::SW_HIDE : kvp::SW_SHOW);
    // The defaults come before PSN_SETACTIVE, so a page can still change them in its answer. In a
    // wizard of three pages they are 2, 3 and 5; a single page gets 4.
    set_wizard_buttons(s, (last ? 4 : 2) | (i > 0 ? 1 : 0));
  }
  notify_page(s, p, PSN_SETACTIVE);
  if (s->header.dwFlags & PSH_HASHELP) usr::enable_window(item(s, kPsHelp), (p->psp.dwFlags & PSP_HASHELP) != 0);
  usr::send_message(tabs(s), TCM_SETCURSEL, static_cast<kvp::WPARAM>(i), 0);
  if (p->window) usr::show_window(p->window, kvp::SW_SHOW);
  if (previous && previous != p->window) usr::show_window(previous, kvp::SW_HIDE);
  kvp::HWND focus = usr::get_focus();
  // The focus is left alone while it is on the tab control or already somewhere inside the page.
  if (p->window && focus != tabs(s) && !(focus && usr::is_child(p->window, focus))) {
    usr::set_focus(p->window);
    focus = usr::get_focus();
  }
  if (p->window && focus && (focus == p->window || usr::is_child(p->window, focus))) {
    kvp::HWND child = focus;
    while (child && usr::get_parent(child) != p->window && child != p->window) child = usr::get_parent(child);
    // The focus may sit deeper, as in the edit field of a combo box; the climb above ends at the
    // control that is a direct child of the page.
    s->focus = child;
    s->inPage = true;
    const std::uint32_t code = child ? dlg_code(child) : 0;
    // A child whose dialog code has one of these bits becomes the default button itself; with any
    // other the default returns to the sheet's own.
    set_default_button(s, (code & 0x30) ? child : nullptr);
    // Returning to a text field selects its whole text. On a page just created the selection is
    // left as the page has set it up.
    if ((code & kvp::DLGC_HASSETSEL) && !created) usr::send_message(child, kvp::EM_SETSEL, 0, -1);
  }
  return true;
}

}  // namespace kvshared::propsheet

extern "C" {

// Returns -1 on failure, the window for a modeless sheet, and otherwise the result once the sheet
// has closed. The whole layout, start page included, runs inside the creation of the dialog.
std::intptr_t KVPropertySheet(const PROPSHEETHEADERW* header) {
  if (!header || header->dwSize != sizeof(PROPSHEETHEADERW)) return -1;
  auto* s = new (std::nothrow) KVPropSheetState();
  if (!s) return -1;
  s->header = *header;
  s->modeless = (header->dwFlags & PSH_MODELESS) != 0;
  s->brush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback) header->pfnCallback(nullptr, PSCB_PRECREATE, 0);
  const std::uint32_t id = (header->dwFlags & PSH_WIZARD) ? 1099 : 1098;
  kvp::HWND w = usr::create_dialog_param(kvshared::os::module_handle(), id, header->hwndParent, KVPSProc,
                                         reinterpret_cast<kvp::LPARAM>(s));
  if (!w) {
    release_state(s);
    return -1;
  }
  // The caller's arrays are not looked at after the creation.
  s->header.pszCaption = nullptr;
  s->header.nStartPage = 0;
  s->header.phpage = nullptr;
  s->owner = header->hwndParent;
  // A child window cannot be an owner, so the climb goes up to the top-level window, which is the
  // one to disable.
  while (s->owner && (usr::get_window_long(s->owner, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_CHILD))) {
    s->owner = usr::get_parent(s->owner);
  }
  usr::show_window(w, kvp::SW_SHOW);
  s->defButton = usr::get_dlg_item(w, kPsOk);
  kvshared::propsheet::set_default_button(s, s->defButton);
  if (s->modeless) return reinterpret_cast<std::intptr_t>(w);  // the record goes with the window
  // Disabled only once the sheet exists, so a failed creation leaves the owner usable; close_sheet
  // enables it again.
  if (s->owner) usr::enable_window(s->owner, false);
  bool quit = false;
  std::int32_t exitCode = 0;
  // The loop ends when a button handler has destroyed the window; the record itself is still valid
  // then, because the sheet is modal.
  while (usr::is_window(w)) {
    usr::Message msg{};
    if (!usr::peek_message(&msg, nullptr, 0, 0, kvp::PM_REMOVE)) {
      if (s->owner) usr::send_message(s->owner, kvp::WM_ENTERIDLE, 0, 0);
      // The owner's idle handling may have closed the sheet.
      if (!usr::is_window(w)) break;
      // Headless there is nobody at the sheet but its owner's idle: when
      // that brought nothing to do either, no message will ever come, and
      // the sheet ends as cancelled (as the platform's modal loops do), its
      // pages told as by the Cancel button.
      if (!usr::peek_message(&msg, nullptr, 0, 0, kvp::PM_NOREMOVE)) {
        broadcast(s, PSN_RESET, 1);
        s->result = 0;
        close_sheet(s);
        break;
      }
      // A return of 0 means WM_QUIT and a negative one an error; both leave the loop by the same
      // way.
      if (usr::get_message(&msg, nullptr, 0, 0) <= 0) {
        quit = true;
        exitCode = static_cast<std::int32_t>(msg.wParam);
        break;
      }
    } else if (msg.message == kvp::WM_QUIT) {
      quit = true;
      exitCode = static_cast<std::int32_t>(msg.wParam);
      break;
    }
    // The sheet's keyboard handling comes first, and only what it does not use is dispatched to
    // the windows.
    if (!kvshared::propsheet::sheet_keyboard(s, w, s->current_window(), &msg)) {
      usr::translate_message(&msg);
      usr::dispatch_message(&msg);
    }
  }
  if (quit) {
    // This way out does not pass through close_sheet, so the owner is enabled and the window
    // destroyed here. The quit message was taken from the queue and is posted again for the outer
    // loop.
    if (s->owner) usr::enable_window(s->owner, true);
    if (usr::is_window(w)) usr::destroy_window(w);
    usr::post_quit_message(exitCode);
  }
  // Read before the record is freed.
  const std::intptr_t result = s->result;
  release_state(s);
  return result;
}

HPROPSHEETPAGE KVCreatePropertySheetPage(const PROPSHEETPAGEW* page) { return make_page(page); }

// Meant for a page that was not handed to a sheet, as a sheet releases its own pages. Null is
// accepted.
std::int32_t KVDestroyPropertySheetPage(HPROPSHEETPAGE page) {
  release_page(page);
  return 1;
}

// The first useful message is WM_INITDIALOG, which brings the record in lParam. Its answer of 0
// tells the dialog manager not to set the focus, which select_page has already placed. Messages
// without a record attached are left to the default handling.
std::intptr_t KVPSProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_INITDIALOG) {
    auto* s = reinterpret_cast<KVPropSheetState*>(lp);
    if (!s) return 0;
    s->window = w;
    usr::set_prop(w, kSheetProp, s);
    layout(s);
    return 0;
  }
  KVPropSheetState* s = state_of(w);
  if (!s) return 0;
  if (m == kvp::WM_NCDESTROY) {
    usr::remove_prop(w, kSheetProp);
    // A modeless sheet's record lives with its window.
    if (s->modeless) release_state(s);
    return 0;
  }
  return sheet_message(s, w, m, wp, lp);
}

// Stands in for the page's own dialog procedure until the first message. It then puts that
// procedure into the window, turns the window into a child of the sheet and passes this first
// message on, so the page misses nothing.
std::intptr_t KVPSPProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  KVPropSheetPage* p = g_creating;
  if (!p) return 0;
  // Cleared before anything else is called, because the page's procedure may itself cause another
  // page to be created.
  g_creating = nullptr;
  p->window = w;
  usr::set_window_long_ptr(w, kvp::DWLP_DLGPROC, reinterpret_cast<std::intptr_t>(p->psp.pfnDlgProc));
  const auto style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
  // The template may describe a popup with a caption. The mask drops the popup, caption and
  // visible bits along with others, and WS_CHILD lets the window live inside the sheet.
  usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>((style & 0x0600FF7Fu) | kvp::WS_CHILD | kvp::DS_3DLOOK));
  const auto ex = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_EXSTYLE));
  usr::set_window_long(w, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex & ~0x101u));
  usr::set_parent(w, p->parent);
  usr::move_window(w, p->rect.left, p->rect.top, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top, false);
  return p->psp.pfnDlgProc ? p->psp.pfnDlgProc(w, m, wp, lp) : 0;
}

// Counts the sheet's direct children of the system's dialog class, so pages that were never
// selected are not included.
std::int32_t KVPropSheet_PagesCreated(kvp::HWND page) {
  kvp::HWND sheet = usr::get_parent(page);
  if (!sheet) return 0;
  std::int32_t n = 0;
  for (kvp::HWND c = usr::get_window(sheet, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    std::u16string cls = usr::get_class_name(c);
    if (cls.size() > 19) cls.resize(19);
    if (cls == u"#32770") ++n;
  }
  return n;
}

// Lets a page pass its messages through to find out whether the user changed something. On a
// change it sends PSM_CHANGED to the sheet and returns 1; everything else returns 0.
std::int32_t KVPropSheet_ChangeFilter(kvp::HWND page, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m != kvp::WM_COMMAND) return 0;
  auto control = reinterpret_cast<kvp::HWND>(lp);
  // Messages about hidden controls, or without a control such as menu commands, are not counted as
  // changes.
  if (!control || !usr::is_window_visible(control)) return 0;
  std::u16string cls = usr::get_class_name(control);
  if (cls.size() > 19) cls.resize(19);
  // Class names ignore case in Windows, so "Edit" and "EDIT" must both match below.
  for (char16_t& c : cls) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  const auto code = static_cast<std::uint16_t>(wp >> 16);
  bool change = false;
  if (cls == u"button") {
    const auto type = static_cast<std::uint32_t>(usr::get_window_long(control, kvp::GWL_STYLE)) & 0xF;
    // Types 0 and 1 are push buttons, whose click changes no setting; check boxes and radio
    // buttons start at 2.
    change = code == kvp::BN_CLICKED && type >= 2;
  } else if (cls == u"combobox") {
    change = code == kvp::CBN_SELCHANGE || code == kvp::CBN_EDITCHANGE;
  } else if (cls == u"edit" || cls == u"kvedit120") {
    change = code == kvp::EN_CHANGE;
  } else if (cls == u"listbox") {
    change = code == kvp::LBN_SELCHANGE;
  } else if (cls == u"kvrp120") {
    change = code == 256 || code == 2316;
  }
  if (!change) return 0;
  if (kvp::HWND sheet = usr::get_parent(page)) {
    usr::send_message(sheet, PSM_CHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
  }
  return 1;
}

// Answers 1 when there is no sheet or no Apply button, so a page used on its own can go on as if
// applying were possible.
std::int32_t KVPropSheet_IsApplyEnabled(kvp::HWND page) {
  kvp::HWND sheet = usr::get_parent(page);
  if (!sheet) return 1;
  kvp::HWND apply = usr::get_dlg_item(sheet, kPsApply);
  if (!apply) return 1;
  return usr::is_window_enabled(apply) ? 1 : 0;
}

}  // extern "C"

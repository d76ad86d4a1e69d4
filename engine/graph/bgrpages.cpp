// The graph's property pages: the host's request for the five page
// descriptions, the modal sheet of the dialog functions, the records the
// pages share, their apply steps, entry errors, help and the definition
// page's preview.
#include "engine/graph/bgrpages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/export.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrobject.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

// Two scratch buffers shared by the whole module. Slot 0 holds the last control text read, slot 1
// the last selected entry or specific error text, so a returned pointer is good only until the
// next call that uses the same slot; copy the text to keep it.
char16_t g_text[2][BGR_PAGE_TEXT_UNITS];

// The page index is added to this base, so page 3 takes its title from string 4003.
constexpr std::uint32_t kTitleBase = 4000;
constexpr std::uint32_t kEntryError = 3606, kEntryErrorTitle = 3607;

bool has_data(BGRGraph* graph) {
  // Categories alone count as data. The series are numbered from 1, hence the inclusive loop
  // below.
  if (graph->categories && graph->categories->Count() > 0) return true;
  for (std::int32_t s = 1; s <= graph->SeriesCount(); ++s)
    if (graph->Series(s) && graph->Series(s)->ItemCount() > 0) return true;
  return false;
}

// Walks all five slots however many were filled, so the array must start out zeroed. Each slot is
// nulled after its title is deleted, so no stale pointer stays behind.
void destroy_titles(BGRString* titles[BGR_PAGE_COUNT]) {
  for (std::int32_t i = 0; i < BGR_PAGE_COUNT; ++i) {
    bgrDelete(titles[i]);
    titles[i] = nullptr;
  }
}

std::u16string load(std::uint32_t id) {
  char16_t buffer[BGR_PAGE_TEXT_UNITS] = {};
  const int n = kvp::res::load_string(bgrModule(), id, buffer, BGR_PAGE_TEXT_UNITS);
  // A missing string gives an empty result rather than an error.
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

}  // namespace

char16_t* bgrPageText(std::int32_t which) { return g_text[which ? 1 : 0]; }

const char16_t* bgrControlText(kvp::HWND page, std::int32_t control) {
  char16_t* buffer = g_text[0];
  const std::u16string text = usr::get_dlg_item_text(page, control);
  // Longer text is cut to 4095 units, which leaves the last unit for the terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), BGR_PAGE_TEXT_UNITS - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return buffer;
}

// ---------------------------------------------------------------- page descriptions

std::int32_t BGRBuildPropertyPages(BGRGraph* copy, BGRPropertyPages* host, std::int32_t firstTextPart,
                                   BGRPageParam params[BGR_PAGE_COUNT], PROPSHEETPAGEW pages[BGR_PAGE_COUNT],
                                   BGRString* titles[BGR_PAGE_COUNT]) {
  for (std::int32_t i = 0; i < BGR_PAGE_COUNT; ++i) {
    // Pages 0 to 3 get their own index as code, while the text page gets the part to show first:
    // with firstTextPart 7 the codes are 0, 1, 2, 3 and 7.
    params[i] = BGRPageParam{host, i == 4 ? firstTextPart : i, copy};
    PROPSHEETPAGEW& p = pages[i];
    p = PROPSHEETPAGEW{};
    p.dwSize = sizeof(PROPSHEETPAGEW);
    p.dwFlags = PSP_USETITLE | PSP_HASHELP;
    p.hInstance = bgrModule();
    // The description keeps a pointer into the caller's params array, so that array has to live as
    // long as page windows can still be created from it.
    p.lParam = reinterpret_cast<kvp::LPARAM>(&params[i]);
    titles[i] = bgrNew<BGRString>(host->graph->Owner());
    if (!titles[i]) {
      // Failing at page 2 destroys titles 0 and 1 and leaves all five slots null, so a later
      // cleanup pass finds nothing to delete twice.
      destroy_titles(titles);
      return -1;
    }
    titles[i]->LoadResource(kTitleBase + static_cast<std::uint32_t>(i));
    // This borrows the title object's text. The titles may be destroyed only once the sheet no
    // longer needs the descriptions.
    p.pszTitle = titles[i]->Text();
    // The template is an integer resource id carried in the pointer field, not a string address.
    // Pages 1 to 3 share one template and one procedure and differ by their code.
    const std::uintptr_t templ = i == 0 ? BGR_DEF_PAGE_TEMPLATE : i == 4 ? BGR_TEXT_PAGE_TEMPLATE : BGR_AXIS_PAGE_TEMPLATE;
    p.pszTemplate = reinterpret_cast<const char16_t*>(templ);
    p.pfnDlgProc = i == 0 ? KVBGraphDefDlgProc : i == 4 ? KVBGraphTextDlgProc : KVBGraphAXDlgProc;
  }
  return 0;
}

KVPANE_EXTERN_C std::int32_t BGR_GetPropertyPages(BGRPropertyPages* request) {
  if (!request) return -1;
  BGRGraph* graph = request->graph;
  if (!graph) return -2;
  auto* block = static_cast<BGRPageBlock*>(kvstg_alc(graph->storage, sizeof(BGRPageBlock), graph->pool));
  if (!block) return -3;
  // Zeroing leaves the title slots null, as the cleanup in BGRBuildPropertyPages needs.
  std::memset(static_cast<void*>(block), 0, sizeof(BGRPageBlock));
  block->copy = BGR_CopyGraph(graph);
  if (!block->copy) {
    // Nothing has been stored in the request yet, so the block is released here and the host has
    // nothing to free.
    kvstg_fee(graph->storage, block);
    return -4;
  }
  // The preview shows a graph even when the host's has no data yet.
  if (!has_data(graph)) block->copy->CreateTestData();
  request->pages = block->pages;
  request->pageCount = BGR_PAGE_COUNT;
  request->workingCopy = block->copy;
  // Recorded before the selector is checked and the pages are built, so that a failure in either
  // step still leaves the block and the copy reachable for BGR_FreePropertyPages.
  request->block = block;
  request->applied = 0;
  std::int32_t firstTextPart = 1;
  switch (request->kind) {
    case 1: request->startPage = 0; break;
    case 2:
      // The axis codes 0 to 2 become pages 1 to 3, so selector 1 opens page 2.
      if (request->selector >= 0 && request->selector <= 2) request->startPage = request->selector + 1;
      break;
    case 3:
      if (request->selector < 1 || request->selector > 9) return -1;  // freed with the request
      request->startPage = 4;
      firstTextPart = request->selector;
      break;
    default: request->startPage = -1; break;
  }
  const std::int32_t r = BGRBuildPropertyPages(block->copy, request, firstTextPart, block->params, block->pages,
                                               block->titles);
  // A build failure of -1 becomes -5, which keeps it apart from the codes -1 to -4 returned above.
  return r != 0 ? r - 4 : 0;
}

KVPANE_EXTERN_C std::int32_t BGR_FreePropertyPages(BGRPropertyPages* request) {
  if (!request) return -1;
  BGRPageBlock* block = request->block;
  // The block pointer is cleared at the end, so freeing a request a second time does nothing and
  // returns 0.
  if (!block) return 0;
  // The copy and the titles go first because their pointers are stored in the block. The applied
  // mark is left alone, so the host can still read it afterwards.
  BGR_DestroyGraph(block->copy);
  destroy_titles(block->titles);
  kvstg_fee(request->graph->storage, block);
  request->block = nullptr;
  request->workingCopy = nullptr;
  request->pages = nullptr;  // they were in the block
  return 0;
}

// ---------------------------------------------------------------- modal sheet

std::intptr_t BGRRunPropertySheet(kvp::HWND owner, std::int32_t startPage, const BGRDialogRequest* request) {
  if (!request || !request->graph) return -1;
  BGRGraph* copy = BGR_CopyGraph(request->graph);
  if (!copy) return -1;
  // This request lives on the stack and its apply callback is null, so applying in the modal sheet
  // writes to the caller's graph without calling anyone back.
  BGRPropertyPages host{};
  host.graph = request->graph;
  host.hostContext = request->hostContext;
  BGRPageParam params[BGR_PAGE_COUNT];
  PROPSHEETPAGEW pages[BGR_PAGE_COUNT];
  BGRString* titles[BGR_PAGE_COUNT] = {};
  // The record's text part counts only when the sheet opens on the text page; otherwise that page
  // begins with part 1.
  const std::int32_t firstTextPart = startPage == 4 ? request->textPart : 1;
  const std::int32_t r = BGRBuildPropertyPages(copy, &host, firstTextPart, params, pages, titles);
  if (r != 0) {
    BGR_DestroyGraph(copy);
    // A build failure of -1 is returned as -11, distinct from the -1 for a bad request or a failed
    // copy.
    return r - 10;
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hwndParent = owner;
  header.hInstance = bgrModule();
  // The start page indexes the titles, so it must be 0 to 4; the dialog functions below check
  // their part of the record before they call.
  header.pszCaption = titles[startPage]->Text();
  header.nPages = BGR_PAGE_COUNT;
  header.nStartPage = static_cast<std::uint32_t>(startPage);
  header.ppsp = pages;
  // The call is modal and returns after the pages are gone, which is why the local arrays can back
  // the descriptions and the copy and titles can be destroyed right after.
  const std::intptr_t result = KVPropertySheet(&header);
  BGR_DestroyGraph(copy);
  destroy_titles(titles);
  return result;
}

KVPANE_EXTERN_C std::intptr_t BGR_Graph3DDlg(kvp::HWND owner, const BGRDialogRequest* request) {
  return BGRRunPropertySheet(owner, 0, request);
}
KVPANE_EXTERN_C std::intptr_t BGR_GraphDefDlg(kvp::HWND owner, const BGRDialogRequest* request) {
  return BGRRunPropertySheet(owner, 0, request);
}
KVPANE_EXTERN_C std::intptr_t BGR_GraphGalleryDlg(kvp::HWND owner, const BGRDialogRequest* request) {
  return BGRRunPropertySheet(owner, 0, request);
}
KVPANE_EXTERN_C std::intptr_t BGR_GraphAXDlg(kvp::HWND owner, const BGRDialogRequest* request) {
  // The range check keeps the start page within 1 to 3, since the axis code is shifted by one past
  // the definition page.
  if (!request || request->axis < 0 || request->axis > 2) return -1;
  return BGRRunPropertySheet(owner, request->axis + 1, request);
}
KVPANE_EXTERN_C std::intptr_t BGR_GraphTextDlg(kvp::HWND owner, const BGRDialogRequest* request) {
  if (!request || request->textPart < 1 || request->textPart > 9) return -1;
  return BGRRunPropertySheet(owner, 4, request);
}

KVPANE_EXTERN_C std::int32_t BGR_EnableChildWindowProc(kvp::HWND child, kvp::LPARAM enable) {
  std::u16string cls = usr::get_class_name(child);
  // Window class names ignore case, so a class reported as "Static" is lowered to "static" before
  // it is compared. Only the letters A to Z are changed.
  for (char16_t& c : cls)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  if (cls != u"static") usr::enable_window(child, enable != 0);
  // A nonzero answer keeps the enumeration going to the next child.
  return 1;
}

// ---------------------------------------------------------------- page records

BGRPageState* BGRNewPageState(kvp::HWND page, const PROPSHEETPAGEW* description) {
  const auto* param = description ? reinterpret_cast<const BGRPageParam*>(description->lParam) : nullptr;
  if (!param || !param->host || !param->host->graph || !param->copy) return nullptr;
  BGRGraph* graph = param->host->graph;
  auto* state = static_cast<BGRPageState*>(kvstg_alc(graph->storage, sizeof(BGRPageState), graph->pool));
  if (!state) return nullptr;
  // The zeroed record means no error is posted, no procedure is subclassed and the page's own
  // fields are empty until its initialisation fills them.
  std::memset(static_cast<void*>(state), 0, sizeof(BGRPageState));
  state->host = param->host;
  state->code = param->code;
  state->copy = param->copy;
  usr::set_window_long_ptr(page, kvp::DWLP_USER, reinterpret_cast<std::intptr_t>(state));
  return state;
}

BGRPageState* BGRGetPageState(kvp::HWND page) {
  return page ? reinterpret_cast<BGRPageState*>(usr::get_window_long_ptr(page, kvp::DWLP_USER)) : nullptr;
}

void BGRFreePageState(kvp::HWND page) {
  BGRPageState* state = BGRGetPageState(page);
  if (!state) return;
  // The window's word is cleared before the record is released, so a message arriving later finds
  // null instead of freed memory.
  usr::set_window_long_ptr(page, kvp::DWLP_USER, 0);
  // The storage is reached through the host request, so the request and its graph must outlive
  // every page window.
  kvstg_fee(state->host->graph->storage, state);
}

// ---------------------------------------------------------------- apply and errors

void BGRPageChanged(kvp::HWND page) {
  usr::send_message(usr::get_parent(page), PSM_CHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
}

std::intptr_t BGRPageChecked(kvp::HWND page, BGRPageState* state, std::uint32_t code, std::int32_t invalid,
                             void (*copyBack)(BGRPageState* state)) {
  // The value is the id of the offending control, with 0 meaning that all entries passed.
  if (invalid) {
    BGRPostEntryError(page, state, invalid);
    usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 1);  // the page stays
    return 1;
  }
  // Leaving a page checks it but copies nothing; the host's graph is written on apply alone.
  if (code == PSN_APPLY) {
    copyBack(state);
    BGRPropertyPages* host = state->host;
    // Set before the callback, so the host already sees the mark and the copied settings when it
    // is called.
    host->applied = 1;
    if (host->apply) host->apply(host->applyArgument);
    usr::send_message(usr::get_parent(page), PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
  }
  usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
  return 1;
}

void BGRPostEntryError(kvp::HWND page, BGRPageState* state, std::int32_t control) {
  // One error at a time: while the mark is set, further failed checks still hold the page but post
  // no second box.
  if (!state || state->errorPosted) return;
  // Posted rather than sent, so the sheet notification is answered before the message box starts
  // its own message loop. The control id travels in the long parameter.
  usr::post_message(page, kvp::WM_COMMAND, BGR_CMD_ENTRY_ERROR, control);
  state->errorPosted = 1;
}

std::int32_t BGREntryErrorText(std::int32_t control, char16_t* buffer, std::int32_t size) {
  if (!buffer || size < 1) return -1;
  buffer[0] = 0;
  std::uint32_t id = 0;
  switch (control) {
    case 1527: id = 1202; break;
    case 1528: id = 1201; break;
    case 1619: id = 1203; break;
    case 1715: id = 1206; break;
    case 1716: id = 1205; break;
    // 1 means the control has no specific text and -2 that its string did not load. The caller
    // appends the text on 0 alone.
    default: return 1;
  }
  return kvp::res::load_string(bgrModule(), id, buffer, size) > 0 ? 0 : -2;
}

void BGRShowEntryError(kvp::HWND page, std::int32_t control) {
  // Copied out of the shared buffer at once, so later reads of control texts cannot change it.
  const std::u16string typed(bgrControlText(page, control));
  std::u16string text = load(kEntryError);
  const std::size_t at = text.find(u"%s");
  // The typed text is inserted by plain replacement, not by a formatting call, so a percent sign
  // in it stays as typed.
  if (at != std::u16string::npos) text.replace(at, 2, typed);
  char16_t* specific = g_text[1];
  if (BGREntryErrorText(control, specific, BGR_PAGE_TEXT_UNITS) == 0) {
    text += u"\n\n";
    text += specific;
  }
  if (text.size() >= BGR_PAGE_TEXT_UNITS) text.resize(BGR_PAGE_TEXT_UNITS - 1);
  usr::message_box(page, text, load(kEntryErrorTitle), kvp::MB_OK);
}

// Command 1550 of every page: the posted error shown, the control focused.
void bgrShowPostedError(kvp::HWND page, BGRPageState* state, kvp::LPARAM control) {
  const auto id = static_cast<std::int32_t>(control);
  BGRShowEntryError(page, id);
  if (kvp::HWND c = usr::get_dlg_item(page, id)) usr::set_focus(c);
  // Cleared after the box has closed, so checks that fail while it is open do not queue another
  // error.
  if (state) state->errorPosted = 0;
}

std::int32_t BGRShowDialogHelp(BGRPageState* state, std::int32_t helpId) {
  kvp::HMODULE library = kvp::dl::load_library(u"kvsys120.dll");
  if (!library) {
    usr::message_box(nullptr, u"Error loading KVSYS.DLL", u"Library Load", kvp::MB_OK);
    return 0;
  }
  using HelpFn = std::int32_t (*)(std::intptr_t, std::int32_t);
  auto help = reinterpret_cast<HelpFn>(kvp::dl::get_proc_address(library, "KV_HelpForDialogEx"));
  // Without a page record the help function gets 0 as the host context.
  const std::int32_t result = help ? help(state && state->host ? state->host->hostContext : 0, helpId) : 0;
  kvp::dl::free_library(library);
  return result;
}

// ---------------------------------------------------------------- preview

KVPANE_EXTERN_C kvp::LRESULT GraphWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam) {
  // The record belongs to the page, so the preview must be a direct child of the page window.
  BGRPageState* state = BGRGetPageState(usr::get_parent(window));
  if (!state || !state->copy) return 0;
  if (message == kvp::WM_PAINT) {
    usr::PaintStruct ps{};
    if (kvp::HDC dc = usr::begin_paint(window, &ps)) {
      usr::Rect r{};
      usr::get_client_rect(window, &r);
      BGR_ShowGraph(state->copy, dc, 0, 0, r.right - r.left, r.bottom - r.top);
      usr::end_paint(window, &ps);
    }
  }
  // The control's own procedure sees every message, painting included. By then end_paint has
  // validated the window, so it has no update region left to draw over the graph.
  return state->subclassedProc ? usr::call_window_proc(state->subclassedProc, window, message, wParam, lParam) : 0;
}

std::int32_t BGRRefreshPreview(kvp::HWND page) {
  BGRPageState* state = BGRGetPageState(page);
  if (!state) return -1;
  if (!state->copy) return -2;
  kvp::HWND preview = usr::get_dlg_item(page, state->subclassedId);
  // The background is not erased, since the graph is painted over the old picture and erasing
  // would flicker.
  usr::invalidate_rect(preview, nullptr, false);
  usr::update_window(page);
  usr::update_window(preview);
  // A refresh also marks the page as changed, so call it after an edit, not merely to repaint.
  BGRPageChanged(page);
  return 0;
}

// ---------------------------------------------------------------- choice controls

const char16_t* bgrSelectedText(kvp::HWND page, std::int32_t control, bool list) {
  char16_t* buffer = g_text[1];
  // Emptied first, so each early return below hands back an empty string instead of the text of an
  // earlier call.
  buffer[0] = 0;
  kvp::HWND c = usr::get_dlg_item(page, control);
  const auto at = usr::send_message(c, list ? kvp::LB_GETCURSEL : kvp::CB_GETCURSEL, 0, 0);
  if (at < 0) return buffer;
  const auto n = usr::send_message(c, list ? kvp::LB_GETTEXTLEN : kvp::CB_GETLBTEXTLEN, static_cast<kvp::WPARAM>(at), 0);
  // The messages that fetch the text take no buffer size, so the length is checked beforehand.
  // 4095 units still fit with the terminator; 4096 do not.
  if (n < 0 || n >= BGR_PAGE_TEXT_UNITS) return buffer;
  usr::send_message(c, list ? kvp::LB_GETTEXT : kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(at),
                    reinterpret_cast<kvp::LPARAM>(buffer));
  buffer[n] = 0;
  return buffer;
}

bool bgrSelectName(kvp::HWND page, std::int32_t control, const char16_t* name, bool list) {
  kvp::HWND c = usr::get_dlg_item(page, control);
  // Starting at -1 searches the whole list from the top. The match covers the full entry but
  // ignores case, and a null name counts as not found.
  const auto at = name ? usr::send_message(c, list ? kvp::LB_FINDSTRINGEXACT : kvp::CB_FINDSTRINGEXACT,
                                           static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(name))
                       : -1;
  if (at < 0) return false;  // the selection stays
  usr::send_message(c, list ? kvp::LB_SETCURSEL : kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
  return true;
}

void bgrEnableItem(kvp::HWND page, std::int32_t id, bool on) {
  if (kvp::HWND c = usr::get_dlg_item(page, id)) usr::enable_window(c, on);
}

bool bgrIsChecked(kvp::HWND page, std::int32_t id) {
  // A three-state box in its indeterminate state reads as not checked.
  return usr::is_dlg_button_checked(page, id) == kvp::BST_CHECKED;
}

bool bgrEditModified(kvp::HWND page, std::int32_t id) {
  return usr::send_dlg_item_message(page, id, kvp::EM_GETMODIFY, 0, 0) != 0;
}

void bgrClearModified(kvp::HWND page, std::int32_t id) { usr::send_dlg_item_message(page, id, kvp::EM_SETMODIFY, 0, 0); }

bool bgrReadUnsigned(kvp::HWND page, std::int32_t id, std::uint32_t max, std::int32_t* out) {
  bool ok = false;
  const std::uint32_t value = usr::get_dlg_item_int(page, id, &ok, false);
  // Empty, non-numeric or overflowing text clears ok. With max 100, "100" is stored, while "101"
  // returns false and leaves the output untouched.
  if (!ok || value > max) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

std::intptr_t BGRPageNotify(kvp::HWND page, BGRPageState* state, std::uint32_t code, const BGRPageSteps& steps) {
  switch (code) {
    case PSN_SETACTIVE:
      steps.activate(page, state);
      // The result 0 accepts the activation, and the returned 1 tells the dialog manager that the
      // message was handled.
      usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
      return 1;
    case PSN_KILLACTIVE:
    // The page's check runs for both notifications, and BGRPageChecked decides from the code
    // whether copyBack runs.
    case PSN_APPLY: return BGRPageChecked(page, state, code, steps.check(page, state), steps.copyBack);
    case PSN_HELP: BGRShowDialogHelp(state, steps.helpId); return 1;
    default: return 0;
  }
}

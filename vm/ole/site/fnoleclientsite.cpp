// The window layer's container callbacks for the OLE controls of script
// windows: windows, rectangles, border space, design mode, colours and the
// OLE control events that reach the control's parent as WM_COMMAND codes.
#include "vm/ole/site/fnoleclientsite.h"

#include <atomic>
#include <new>

#include "base/heap/kvheap.h"
#include "base/render/ctldata.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fninit.h"
#include "vm/window/fnowner.h"
#include "vm/window/fntask.h"
#include "vm/window/fnownerdraw.h"

// The in-place window of a task (vm/builtins/windows), where it is linked.
extern "C" KVVM_API __attribute__((weak)) void FN_OleSetInPlaceWindow(ob_this* s, kvp::HWND control,
                                                                      std::int32_t active);

namespace {

using kvp::HRESULT;
using kvp::S_OK;
using kvp::gdi::Rect;
namespace usr = kvp::usr;

constexpr std::int32_t kMdiClientId = 2000;
constexpr std::int32_t kEventBase = 30;
// Posted to a control whose object refused to leave in-place activity.
constexpr std::uint32_t kRetryDeactivate = 1280;

class FnOleClientSite final : public IROIClientSite {
 public:
  FnOleClientSite(CTLDATA* record, ob_this* session) : m_record(record), m_hwnd(record->hwnd), m_task(session) {}

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvvm::ole::IID_IROIClientSite) {
      *out = static_cast<IROIClientSite*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) {
      this->~FnOleClientSite();
      KvHeap_free(this);
    }
    return left;
  }

  HRESULT Invalidate(I32* err) override {
    *err = 0;
    usr::invalidate_rect(m_hwnd, nullptr, true);
    return S_OK;
  }
  HRESULT OnInPlaceDeactivated(I32* err) override { return none(err); }
  HRESULT OnDragEnter(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnDragOver(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnDragLeave(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnViewChange(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnNotify(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnSave(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnInkPictureData(const I32*, I32* err) override { return none(err); }
  HRESULT OnRename(I32 code, I32* err) override { return notify(code, err); }
  HRESULT OnClose(I32 code, I32* err) override { return notify(code, err); }
  // No drag pictures of their own: the system cursors are used.
  HRESULT CopyCursor(I32* err) override { return *err = 0, S_OK; }
  HRESULT MoveCursor(I32* err) override { return *err = 0, S_OK; }
  HRESULT LinkCursor(I32* err) override { return *err = 0, S_OK; }
  HRESULT OnDrop(I32* err) override {
    *err = 0;
    return m_task ? S_OK : kvp::E_FAIL;
  }
  HRESULT OnUIActivate(I32* err) override { return in_place(1, err); }
  HRESULT OnUIDeactivate(I32* err) override { return in_place(0, err); }
  HRESULT OnInPlaceKillFocus(I32* err) override { return *err = 0, S_OK; }
  HRESULT TranslateAccelerator(kvp::usr::Message*, std::uint16_t, I32* err) override { return none(err); }
  HRESULT OnInPlaceActivate(I32* err) override { return none(err); }
  HRESULT OnInPlaceDeactivate(I32* err) override { return none(err); }
  HRESULT DeactivateAndUndo(I32* err) override { return none(err); }
  HRESULT DiscardUndoState(I32* err) override { return none(err); }
  HRESULT Scroll(I32* err) override { return none(err); }
  HRESULT OnInPlaceSetFocus(I32* err) override { return none(err); }
  HRESULT OnObjectInserted(I32* err) override { return none(err); }
  HRESULT OnObjectExtent(const Rect*, I32* err) override { return none(err); }
  // The control takes the new size; a rectangle at (0, 0) keeps its place.
  HRESULT OnPosRectChange(const Rect* rect, I32* err) override {
    *err = 0;
    if (!m_task || !rect) return kvp::E_FAIL;
    Rect window{}, client{};
    usr::get_window_rect(m_hwnd, &window);
    usr::get_client_rect(m_hwnd, &client);
    const std::int32_t w = (rect->right - rect->left) + (window.right - window.left) - client.right;
    const std::int32_t h = (rect->bottom - rect->top) + (window.bottom - window.top) - client.bottom;
    const bool keep = rect->left == 0 && rect->top == 0;
    usr::move_window(m_hwnd, keep ? m_record->x : rect->left, keep ? m_record->y : rect->top, w, h, true);
    return S_OK;
  }
  HRESULT OnObjectCleared(I32* err) override {
    *err = 0;
    return m_task ? S_OK : kvp::E_FAIL;
  }
  HRESULT SetFrameBorder(const Rect* widths, I32* err) override { return border(widths, true, err, m_windowBorder); }
  HRESULT SetWindowBorder(const Rect* widths, I32* err) override { return border(widths, true, err, m_windowBorder); }
  HRESULT EnableModeless(I32, I32* err) override { return none(err); }
  HRESULT SetStatusText(const char16_t*, I32* err) override { return none(err); }
  HRESULT ContextSensitiveHelp(I32, I32* err) override { return none(err); }
  HRESULT OnRectangleChanged(const Rect*, I32* err) override { return none(err); }
  HRESULT FrameRectangle(Rect* out, I32* err) override { return client_of(FN_OleDocumentWindow(m_hwnd), out, err); }
  HRESULT WindowRectangle(Rect* out, I32* err) override { return client_of(FN_OleDocumentWindow(m_hwnd), out, err); }
  HRESULT DocWindow(kvp::HWND* out, I32* err) override { return *err = 0, *out = FN_OleDocumentWindow(m_hwnd), S_OK; }
  HRESULT Window(kvp::HWND* out, I32* err) override { return *err = 0, *out = m_hwnd, S_OK; }
  HRESULT FrameWindow(kvp::HWND* out, I32* err) override {
    return *err = 0, *out = FN_GetTopLevelWindow(m_hwnd), S_OK;
  }
  HRESULT IsMDI(I32* out, I32* err) override {
    *err = 0;
    *out = usr::get_dlg_item(FN_GetTopLevelWindow(m_hwnd), kMdiClientId) ? 1 : 0;
    return S_OK;
  }
  HRESULT InPlaceAccelerators(void** table, std::uint32_t* count, I32* err) override {
    if (table) *table = nullptr;
    if (count) *count = 0;
    return none(err);
  }
  HRESULT Rectangle(Rect* out, I32* err) override {
    *err = 0;
    usr::get_client_rect(m_hwnd, out);
    kvp::gdi::Point corners[2] = {{out->left, out->top}, {out->right, out->bottom}};
    usr::map_window_points(m_hwnd, FN_OleDocumentWindow(m_hwnd), corners, 2);
    *out = Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return S_OK;
  }
  HRESULT ScrolledRectangle(Rect* out, I32* err) override { return Rectangle(out, err); }
  HRESULT ClippingRectangle(Rect* out, I32* err) override {
    Rect c{};
    client_of(FN_OleDocumentWindow(m_hwnd), &c, err);
    const Rect& b = m_windowBorder;
    *out = Rect{c.left + b.left, c.top + b.top, c.right - b.right, c.bottom - b.bottom};
    return S_OK;
  }
  HRESULT CheckFrameBorder(const Rect* widths, I32* err) override { return border(widths, false, err, m_frameBorder); }
  HRESULT CheckWindowBorder(const Rect* widths, I32* err) override {
    return border(widths, false, err, m_windowBorder);
  }
  // The site allocates its entries for the count answered last; no more
  // than that are written.
  HRESULT GetMenuEntryCount(I32* out, I32* err) override {
    *err = 0;
    const std::int32_t count = FN_OleMenuEntryCount(m_task, FN_OleDocumentWindow(m_hwnd));
    m_menuEntries = count > 0 ? count : 0;
    if (out) *out = m_menuEntries;
    return count < 0 ? kvp::E_FAIL : S_OK;
  }
  HRESULT GetMenuEntries(void* entries, I32* err) override {
    *err = 0;
    if (entries && m_menuEntries > 0)
      FN_OleMenuEntries(m_task, FN_OleDocumentWindow(m_hwnd), static_cast<KVROI_MenuEntry*>(entries), m_menuEntries);
    return S_OK;
  }
  HRESULT GetDesignMode(I32* out, I32* err) override { return *err = 0, *out = design() ? 1 : 0, S_OK; }
  HRESULT GetDesignModeAlt(I32* out, I32* err) override { return GetDesignMode(out, err); }
  HRESULT GetUserMode(I32* out, I32* err) override { return *err = 0, *out = design() ? 0 : 1, S_OK; }
  HRESULT IsDesignMode(I32* out, I32* err) override { return GetDesignMode(out, err); }
  HRESULT ForeColor(kvp::COLORREF* out, I32* err) override { return *err = 0, *out = m_record->textColor, S_OK; }
  HRESULT BackColor(kvp::COLORREF* out, I32* err) override { return *err = 0, *out = m_record->backColor, S_OK; }
  HRESULT Font(void** out, I32* err) override { return *err = 0, *out = &m_record->font, S_OK; }
  HRESULT TextAlign(I32* out, I32* err) override { return *err = 0, *out = 0, S_OK; }
  HRESULT PreferSiteWindow(I32*, I32* err) override { return none(err); }

 private:
  static HRESULT none(I32* err) { return *err = 0, kvp::E_NOTIMPL; }
  static HRESULT client_of(kvp::HWND w, Rect* out, I32* err) {
    *err = 0;
    *out = Rect{};
    if (w) usr::get_client_rect(w, out);
    return S_OK;
  }
  bool design() const { return !m_task || !kvvm::fn::task_running(m_task); }

  // The control's events: WM_COMMAND to its parent with the code + 30.
  HRESULT notify(I32 code, I32* err) {
    *err = 0;
    if (!m_task || code == 0) return S_OK;
    const auto id = static_cast<std::uint32_t>(usr::get_window_long(m_hwnd, kvp::GWL_ID)) & 0xFFFF;
    const auto w = static_cast<kvp::WPARAM>(id | (static_cast<std::uint32_t>(code + kEventBase) << 16));
    const auto r = static_cast<I32>(usr::send_message(usr::get_parent(m_hwnd), kvp::WM_COMMAND, w,
                                                      reinterpret_cast<kvp::LPARAM>(m_hwnd)));
    *err = r;
    return r < 0 ? kvp::E_FAIL : S_OK;
  }

  HRESULT in_place(std::int32_t active, I32* err) {
    *err = 0;
    if (!m_task) return kvp::E_FAIL;
    if (FN_OleSetInPlaceWindow) FN_OleSetInPlaceWindow(m_task, m_hwnd, active);
    return S_OK;
  }

  // The control's rectangle in its document must leave the widths free
  // around it; a setting stores them.
  HRESULT border(const Rect* widths, bool set, I32* err, Rect& kept) {
    *err = 0;
    if (!widths) return S_OK;
    kvp::HWND doc = FN_OleDocumentWindow(m_hwnd);
    Rect c{}, r{};
    usr::get_client_rect(doc, &c);
    usr::get_client_rect(m_hwnd, &r);
    kvp::gdi::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    usr::map_window_points(m_hwnd, doc, corners, 2);
    const bool fits = corners[0].y - c.top >= widths->top && corners[0].x - c.left >= widths->left &&
                      c.right - corners[1].x >= widths->right && c.bottom - corners[1].y >= widths->bottom;
    if (!fits) {
      *err = 1;
      return S_OK;
    }
    if (set) kept = *widths;
    return S_OK;
  }

  std::atomic<std::uint32_t> m_refs{0};
  CTLDATA* m_record;
  kvp::HWND m_hwnd;
  ob_this* m_task;
  Rect m_windowBorder{};
  Rect m_frameBorder{};
  std::int32_t m_menuEntries = 0;
};

}  // namespace

kvp::HWND FN_GetTopLevelWindow(kvp::HWND window) {
  while (window && (usr::get_window_long(window, kvp::GWL_STYLE) & kvp::WS_CHILD)) {
    kvp::HWND parent = usr::get_parent(window);
    if (!parent) break;
    window = parent;
  }
  return window;
}

kvp::HWND FN_OleDocumentWindow(kvp::HWND window) {
  kvp::HWND top = FN_GetTopLevelWindow(window);
  kvp::HWND client = top ? usr::get_dlg_item(top, kMdiClientId) : nullptr;
  if (!client) return top;
  for (kvp::HWND w = window; w; w = usr::get_parent(w)) {
    if (usr::get_parent(w) == client) return w;
  }
  return top;
}

IROIClientSite* FN_OleCreateClientSite(CTLDATA* record, ob_this* session) {
  if (!record || !record->hwnd) return nullptr;
  void* block = KvHeap_malloc(sizeof(FnOleClientSite));
  return block ? new (block) FnOleClientSite(record, session) : nullptr;
}

// ---- The run's in-place control ----

KVROICONTROL* FN_OleSiteOf(CTLDATA* record) {
  return reinterpret_cast<KVROICONTROL*>(kvvm::fn::run_value(record, FN_OLERUN_SITE));
}

std::int32_t FN_OleInPlaceDeactivate(ob_this* s, kvp::HWND window, std::int32_t noRetry, kvp::LPARAM param) {
  FnTaskState* task = kvvm::fn::task_state(s);
  kvp::HWND candidate = task ? task->inPlaceControl : nullptr;
  if (!candidate) return 1;
  if (window && FN_OleDocumentWindow(candidate) != window && FN_GetTopLevelWindow(candidate) != window) return 1;
  KVROICONTROL* site = FN_OleSiteOf(FN_GetCtlData(candidate));
  if (!site) return 1;
  task->inPlaceControl = nullptr;
  const std::uint32_t result = KVROI_ControlInPlaceDeactivate(site);
  if (static_cast<std::int16_t>(result >> 16) == kvvm::ole::kCannotDeactivate) {
    task->inPlaceControl = candidate;
    if (!noRetry) usr::post_message(candidate, kRetryDeactivate, reinterpret_cast<kvp::WPARAM>(window), param);
    return 0;
  }
  if (result == 0) kvp::usr::draw_menu_bar(FN_GetTopLevelWindow(candidate));
  return 1;
}

std::int32_t FN_OleInPlacePointTest(ob_this* s, kvp::gdi::Point screen) {
  FnTaskState* task = kvvm::fn::task_state(s);
  kvp::HWND candidate = task ? task->inPlaceControl : nullptr;
  KVROICONTROL* site = candidate ? FN_OleSiteOf(FN_GetCtlData(candidate)) : nullptr;
  if (!site) return 0;
  usr::screen_to_client(FN_OleDocumentWindow(candidate), &screen);
  return KVROI_ControlPointInIPWindow(site, screen.x, screen.y);
}

std::int32_t FN_OleActivate(CTLDATA* record, std::int32_t kind) {
  KVROI_ActivateInfo request{};
  request.kind = static_cast<std::uint32_t>(kind);
  return static_cast<std::int16_t>(KVROI_ControlActivate(FN_OleSiteOf(record), &request) & 0xFFFF);
}

void FN_OleUIActivate(CTLDATA* record) { KVROI_ControlUIActivate(FN_OleSiteOf(record)); }

// ---- The items of a document's menu bar that take part in menu merging ----

namespace {

constexpr std::uint32_t kMergeOptionAttr = 20;

// The collected records of the document's menu bar that take part, in
// collection order; the collection is freed by the caller.
struct MergeItems {
  MergeItems(ob_this* s, kvp::HWND document) : session(s) {
    if (s && document) all = FN_MenuCollect(s, document, 0, &count);
  }
  ~MergeItems() {
    if (all) kvstg_fee(storage(), all);
  }
  MergeItems(const MergeItems&) = delete;
  MergeItems& operator=(const MergeItems&) = delete;
  kvstg_context* storage() const {
    FnTaskState* task = kvvm::fn::task_state(session);
    return task && task->storage ? task->storage : session->storage;
  }
  std::uint32_t option(const rtmen* r) const {
    return static_cast<std::uint32_t>(kvvm::fn::Attrs(session, r->object).i16(kMergeOptionAttr));
  }
  bool takes_part(const rtmen* r) const {
    return r && r->topLevel && r->submenu && r->position >= 0 && r->object && KVROI_MergeTakesPart(option(r));
  }
  ob_this* session;
  rtmen** all = nullptr;
  std::int32_t count = 0;
};

// A maximized sheet of an MDI frame shows its system menu first on the bar.
bool maximized_sheet(kvp::HWND document) {
  kvp::HWND parent = usr::get_parent(document);
  return parent && usr::get_dlg_item(FN_GetTopLevelWindow(document), kMdiClientId) == parent &&
         usr::is_zoomed(document);
}

void copy_text(char16_t* to, const char16_t* from) {
  std::int32_t i = 0;
  for (; from && from[i] && i < KVROI_MENU_TEXT_CHARS - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

extern "C" {

std::int32_t FN_OleMenuEntryCount(ob_this* s, kvp::HWND document) {
  if (!s || !kvvm::fn::task_state(s)) return -1;
  MergeItems items(s, document);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < items.count; ++i) n += items.takes_part(items.all[i]) ? 1 : 0;
  return n;
}

std::int32_t FN_OleMenuEntries(ob_this* s, kvp::HWND document, KVROI_MenuEntry* out, std::int32_t room) {
  if (!s || !kvvm::fn::task_state(s) || !out) return 0;
  MergeItems items(s, document);
  const std::int32_t shift = maximized_sheet(document) ? 1 : 0;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < items.count && n < room; ++i) {
    const rtmen* r = items.all[i];
    if (!items.takes_part(r)) continue;
    KVROI_MenuEntry& e = out[n++];
    e = {};
    kvp::HMENU bar = r->container ? r->container : usr::get_menu(document);
    const auto at = static_cast<std::uint32_t>(r->position + shift);
    e.popup = r->submenu;
    e.flags = usr::get_menu_state(bar, at, kvp::MF_BYPOSITION | kvp::MF_POPUP) & 0xFF;
    if (r->flags & kvp::MF_OWNERDRAW) {
      copy_text(e.text, r->text);  // an owner-drawn item keeps its text in its record only
    } else {
      char16_t text[KVROI_MENU_TEXT_CHARS] = {};
      usr::get_menu_string(bar, at, text, KVROI_MENU_TEXT_CHARS, kvp::MF_BYPOSITION);
      copy_text(e.text, text);
    }
    e.mergeOption = items.option(r);
  }
  return n;
}

}  // extern "C"

// The client site that an OLE object's control calls back, and the
// notification function that answers the same questions by code.
#include <cstring>

#include "engine/definition/rplive.h"
#include "engine/styles/ole/rpolegob.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
using kvp::HRESULT;
using kvp::HWND;
using kvp::gdi::Rect;

namespace {

HWND hwnd(void* w) { return static_cast<HWND>(w); }

void* control_of(const RPOleDef* d) {
  return d && d->controlCount > 0 && d->controls && d->controls[0] ? d->controls[0]->control : nullptr;
}

// Repaints the report window unless the object is being painted.
void repaint(RPInstance* r, const RPOleDef* d) {
  if (!r || !d || (d->oleFlags & RP_OLE_PAINTING)) return;
  HWND w = hwnd(rpOleReportWindow(r));
  if (w && usr::is_window_visible(w)) usr::invalidate_rect(w, nullptr, true);
}

void notify(RPInstance* r, std::int16_t code) {
  if (r) rpDeliverNotification(r, code, false, nullptr);
}

// Client pixels of one window into those of another, both corners through
// the screen.
Rect between(HWND from, HWND to, Rect rect) {
  kvp::gdi::Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  for (kvp::gdi::Point& p : corners) {
    if (from) usr::client_to_screen(from, &p);
    if (to) usr::screen_to_client(to, &p);
  }
  return Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

bool is_ocx(void* control) {
  std::int32_t ocx = 0;
  if (control) rpOleLayer().GetIsOCX(control, &ocx);
  return ocx != 0;
}

// The object is shown at its display size while active in place.
bool in_frame_terms(RPInstance* r, const RPOleDef* d) {
  return (d->flags & RP_GOB_SIZETODISPLAY) && (r->oleFlags & RP_OLE_INPLACE_ACTIVE) && !is_ocx(control_of(d));
}

bool object_rect(RPInstance* r, const RPOleDef* d, Rect* out) {
  const RPOleControlEntry* e = d->controlCount > 0 && d->controls ? d->controls[0] : nullptr;
  if (!e || !e->control) return false;
  Rect rect{e->rect[0], e->rect[1], e->rect[2], e->rect[3]};
  if (in_frame_terms(r, d)) rect = between(hwnd(rpOleReportWindow(r)), hwnd(rpOleFrameWindow(r)), rect);
  *out = rect;
  return true;
}

bool frame_client(RPInstance* r, Rect* out) {
  HWND frame = hwnd(rpOleFrameWindow(r));
  return frame && usr::get_client_rect(frame, out);
}

bool clip_rect(RPInstance* r, const RPOleDef* d, Rect* out) {
  if (!frame_client(r, out)) return false;
  if (in_frame_terms(r, d)) *out = Rect{out->left + 1, out->top + 1, out->right - 1, out->bottom - 1};
  return true;
}

// The in-place activation: the owner told, the state filled.
void activated(RPInstance* r, RPOleDef* d) {
  RPOleState* s = rpOleStateOf(r);
  if (!s) return;
  notify(r, RP_OLE_NOTIFY_ACTIVATED);
  s->instance = r;
  s->reportWindow = r->window;
  s->activeObject = d;
  s->activeControl = control_of(d);
  r->oleFlags |= RP_OLE_INPLACE_ACTIVE;
}

// A border-space request: 1 refused, 0 granted (the in-place window moved
// and sized in frame mode).
std::int32_t border_space(RPInstance* r, const RPOleDef* d, const Rect* widths) {
  if (!widths) return 1;
  RPOleState* s = r->oleState;
  HWND frame = hwnd(rpOleFrameWindow(r));
  Rect client{};
  if (!frame || !usr::get_client_rect(frame, &client)) return 1;
  if (!s || !s->frameMode) {
    HWND report = hwnd(rpOleReportWindow(r));
    Rect own{};
    if (!report || !usr::get_client_rect(report, &own)) return 1;
    own = between(report, frame, own);
    const bool narrow = own.top - client.top < widths->top || own.left - client.left < widths->left ||
                        client.right - own.right < widths->right || client.bottom - own.bottom < widths->bottom;
    return narrow ? 1 : 0;
  }
  if (HWND w = hwnd(s->inPlaceWindow)) {
    std::int32_t x = widths->left, y = widths->top;
    std::int32_t cx = client.right - client.left - widths->left - widths->right;
    std::int32_t cy = client.bottom - client.top - widths->top - widths->bottom;
    if (!is_ocx(control_of(d))) {
      x -= 1, y -= 1, cx += 2, cy += 2;
    }
    usr::set_window_pos(w, nullptr, x, y, cx, cy, kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  }
  return 0;
}

void set(std::int32_t* err, std::int32_t v) {
  if (err) *err = v;
}

constexpr HRESULT kNotImpl = kvp::E_NOTIMPL;

}  // namespace

// ---------------------------------------------------------------- IUnknown

HRESULT RPClientSiteBase::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvvm::ole::IID_IROIClientSite) {
    *out = static_cast<IROIClientSite*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t RPClientSiteBase::AddRef() { return static_cast<std::uint32_t>(++count_); }

std::uint32_t RPClientSiteBase::Release() {
  const std::int32_t left = --count_;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<std::uint32_t>(left < 0 ? 0 : left);
}

// ---------------------------------------------------------------- repaints and notices

#define RPG_REPAINT(call)                       \
  HRESULT KVROIControlSite_RPG::call {          \
    repaint(instance_, definition_);            \
    set(err, 0);                                \
    return kvp::S_OK;                           \
  }
#define RPG_NOTIMPL(call) \
  HRESULT KVROIControlSite_RPG::call { \
    set(err, 0);                       \
    return kNotImpl;                   \
  }

RPG_REPAINT(Invalidate(I32* err))
RPG_NOTIMPL(OnInPlaceDeactivated(I32* err))
RPG_REPAINT(OnDragEnter(I32, I32* err))
RPG_REPAINT(OnDragOver(I32, I32* err))
RPG_REPAINT(OnDragLeave(I32, I32* err))
RPG_REPAINT(OnViewChange(I32, I32* err))
RPG_REPAINT(OnNotify(I32, I32* err))
RPG_REPAINT(OnSave(I32, I32* err))
RPG_NOTIMPL(OnInkPictureData(const I32*, I32* err))
RPG_REPAINT(OnRename(I32, I32* err))
RPG_REPAINT(OnClose(I32, I32* err))
RPG_NOTIMPL(CopyCursor(I32* err))
RPG_NOTIMPL(MoveCursor(I32* err))
RPG_NOTIMPL(LinkCursor(I32* err))
RPG_NOTIMPL(OnDrop(I32* err))
RPG_NOTIMPL(TranslateAccelerator(kvp::usr::Message*, std::uint16_t, I32* err))
RPG_NOTIMPL(OnInPlaceActivate(I32* err))
RPG_NOTIMPL(OnInPlaceDeactivate(I32* err))
RPG_NOTIMPL(DeactivateAndUndo(I32* err))
RPG_NOTIMPL(DiscardUndoState(I32* err))
RPG_NOTIMPL(Scroll(I32* err))
RPG_NOTIMPL(OnInPlaceSetFocus(I32* err))
RPG_NOTIMPL(OnObjectInserted(I32* err))
RPG_NOTIMPL(OnObjectExtent(const Rect*, I32* err))
RPG_NOTIMPL(OnPosRectChange(const Rect*, I32* err))
RPG_NOTIMPL(OnObjectCleared(I32* err))
RPG_NOTIMPL(SetWindowBorder(const Rect*, I32* err))
RPG_NOTIMPL(EnableModeless(I32, I32* err))
RPG_NOTIMPL(SetStatusText(const char16_t*, I32* err))
RPG_NOTIMPL(ContextSensitiveHelp(I32, I32* err))
RPG_NOTIMPL(OnRectangleChanged(const Rect*, I32* err))
RPG_NOTIMPL(InPlaceAccelerators(void**, std::uint32_t*, I32* err))
RPG_NOTIMPL(CheckFrameBorder(const Rect*, I32* err))
RPG_NOTIMPL(CheckWindowBorder(const Rect*, I32* err))
RPG_NOTIMPL(GetUserMode(I32*, I32* err))
#undef RPG_REPAINT
#undef RPG_NOTIMPL

HRESULT KVROIControlSite_RPG::OnUIActivate(I32* err) {
  activated(instance_, definition_);
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::OnUIDeactivate(I32* err) {
  notify(instance_, RP_OLE_NOTIFY_DEACTIVATED);
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::OnInPlaceKillFocus(I32* err) {
  rpOleDeactivate(instance_ ? instance_->window : nullptr, 0, nullptr);
  set(err, 0);
  return kvp::S_OK;
}

// ---------------------------------------------------------------- windows and rectangles

HRESULT KVROIControlSite_RPG::SetFrameBorder(const Rect* widths, I32* err) {
  set(err, instance_ ? border_space(instance_, definition_, widths) : 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::FrameRectangle(Rect* out, I32* err) {
  const bool ok = out && instance_ && frame_client(instance_, out);
  set(err, ok ? 0 : 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::WindowRectangle(Rect* out, I32* err) { return FrameRectangle(out, err); }

HRESULT KVROIControlSite_RPG::DocWindow(HWND* out, I32* err) {
  HWND report = instance_ ? hwnd(rpOleReportWindow(instance_)) : nullptr;
  if (out) *out = report ? usr::get_parent(report) : nullptr;
  set(err, out && *out ? 0 : 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::Window(HWND* out, I32* err) {
  if (out) *out = instance_ ? hwnd(rpOleReportWindow(instance_)) : nullptr;
  set(err, 0);
  return kNotImpl;
}

HRESULT KVROIControlSite_RPG::FrameWindow(HWND* out, I32* err) {
  if (out) *out = instance_ ? hwnd(rpOleFrameWindow(instance_)) : nullptr;
  set(err, out && *out ? 0 : 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::IsMDI(I32* out, I32* err) {
  if (out) *out = instance_ && instance_->oleState ? instance_->oleState->frameMode : 0;
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::Rectangle(Rect* out, I32* err) {
  const bool ok = out && instance_ && definition_ && object_rect(instance_, definition_, out);
  set(err, ok ? 0 : 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::ScrolledRectangle(Rect* out, I32* err) { return Rectangle(out, err); }

HRESULT KVROIControlSite_RPG::ClippingRectangle(Rect* out, I32* err) {
  const bool ok = out && instance_ && definition_ && clip_rect(instance_, definition_, out);
  set(err, ok ? 0 : 1);
  return kvp::S_OK;
}

// ---------------------------------------------------------------- menus and modes

HRESULT KVROIControlSite_RPG::GetMenuEntryCount(I32* out, I32* err) {
  notify(instance_, RP_OLE_NOTIFY_MENU_REQUEST);
  RPOleState* s = instance_ ? instance_->oleState : nullptr;
  if (out) *out = s ? s->menuCount : 0;
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::GetMenuEntries(void* entries, I32* err) {
  if (RPOleState* s = rpOleStateOf(instance_)) s->menuEntries = entries;
  notify(instance_, RP_OLE_NOTIFY_MENU_GIVEN);
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::GetDesignMode(I32* out, I32* err) {
  if (out) *out = definition_ && !(definition_->flags & RP_GOB_SIZETODISPLAY) ? 1 : 0;
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::GetDesignModeAlt(I32* out, I32* err) { return GetDesignMode(out, err); }

HRESULT KVROIControlSite_RPG::IsDesignMode(I32* out, I32* err) {
  if (out) *out = 0;
  set(err, 0);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::ForeColor(kvp::COLORREF*, I32* err) {
  set(err, 1);
  return kvp::S_OK;
}
HRESULT KVROIControlSite_RPG::BackColor(kvp::COLORREF*, I32* err) {
  set(err, 1);
  return kvp::S_OK;
}
HRESULT KVROIControlSite_RPG::Font(void**, I32* err) {
  set(err, 1);
  return kvp::S_OK;
}
HRESULT KVROIControlSite_RPG::TextAlign(I32*, I32* err) {
  set(err, 1);
  return kvp::S_OK;
}

HRESULT KVROIControlSite_RPG::PreferSiteWindow(I32* out, I32* err) {
  if (out) *out = 1;
  set(err, 0);
  return kvp::S_OK;
}

// ---------------------------------------------------------------- notification function

KVPANE_EXTERN_C std::int32_t RP_ole_control_notify(void* block, RPOleDef* d) {
  if (!d || !block) return 0;
  RPInstance* r = d->owner;
  if (!r) return 0;
  auto* words = static_cast<std::int32_t*>(block);
  const std::int32_t code = words[0];
  void* value = words + 2;
  auto put_window = [&](void* w) { std::memcpy(value, &w, sizeof w); };
  auto put_rect = [&](const Rect& rect) {
    const std::int32_t v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    std::memcpy(value, v, sizeof v);
  };
  auto put_word = [&](std::int32_t v) { std::memcpy(value, &v, sizeof v); };
  Rect rect{};
  switch (code) {
    case 0: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: repaint(r, d); return 0;
    case 18: activated(r, d); return 0;
    case 19: notify(r, RP_OLE_NOTIFY_DEACTIVATED); return 0;
    case 49: {
      HWND report = hwnd(rpOleReportWindow(r));
      put_window(report ? usr::get_parent(report) : nullptr);
      return 0;
    }
    case 50: put_window(rpOleReportWindow(r)); return 0;
    case 51: put_window(rpOleFrameWindow(r)); return 0;
    case 52:
    case 53:
      if (object_rect(r, d, &rect)) put_rect(rect);
      return 0;
    case 54:
      if (clip_rect(r, d, &rect)) put_rect(rect);
      return 0;
    case 55: put_word(r->oleState ? r->oleState->frameMode : 0); return 0;
    case 57:
    case 58:
      if (frame_client(r, &rect)) put_rect(rect);
      return 0;
    case 60: case 61: case 62: case 63: return 1;
    case 71: {
      std::int32_t w[4];
      std::memcpy(w, value, sizeof w);
      const Rect widths{w[0], w[1], w[2], w[3]};
      return border_space(r, d, &widths);
    }
    case 73: {
      notify(r, RP_OLE_NOTIFY_MENU_REQUEST);
      put_word(r->oleState ? r->oleState->menuCount : 0);
      return 0;
    }
    case 74: {
      void* entries = nullptr;
      std::memcpy(&entries, value, sizeof entries);
      if (RPOleState* s = rpOleStateOf(r)) s->menuEntries = entries;
      notify(r, RP_OLE_NOTIFY_MENU_GIVEN);
      return 0;
    }
    case 81: rpOleDeactivate(r->window, 0, nullptr); return 0;
    case 82:
    case 84: put_word((d->flags & RP_GOB_SIZETODISPLAY) ? 0 : 1); return 0;
    case 87: put_word(1); return 0;
    default: return 0;
  }
}

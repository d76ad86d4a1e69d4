/*
 * Draws and measures the themed parts of a control window through the Windows visual styles API.
 * The object keeps three theme handles of its own, while the base class works on whichever single
 * handle is attached to it, so every drawing or measuring call passes through with(), which lends
 * the matching handle for just that call. Opening and closing use the same attach and detach
 * steps. The two free functions at the end decide whether a control has such an object at all,
 * both at creation and after a theme change.
 */
#include "engine/control/rpctrldraw.h"

#include "base/render/drawservice.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// Parts of the theme classes.
constexpr int kPushButton = 1, kRadioButton = 2, kCheckBox = 3, kGroupBox = 4;
// Part numbers count within one theme class, so 1 means the drop-down here but the push button in
// the Button class; each must be used with its own class's handle.
constexpr int kComboDropDown = 1;
constexpr int kEditText = 1;
constexpr int kTextColor = 3803;  // TMT_TEXTCOLOR
// Direct drawing: no fill colour, scale 100.
constexpr std::uint32_t kNoFill = 0xFFFFFFFFu;
constexpr int kDirect = 100;

}  // namespace

// A class that fails to open leaves its handle null and raises no error here; callers find out
// through AllOpen().
RPCtrlDrawService::RPCtrlDrawService(kvp::HWND window) : window_(window) { Open(); }

RPCtrlDrawService::~RPCtrlDrawService() { Close(); }

void RPCtrlDrawService::Open() {
  auto open = [&](const char16_t* name) -> KVHTHEME {
    // The base is emptied first, so a handle still attached cannot be mixed up with the new one;
    // Detach then moves the opened handle out into the member.
    Attach(nullptr);
    if (OpenThemeData(window_, name) != 0) return nullptr;
    return static_cast<KVHTHEME>(Detach());
  };
  button_ = open(u"Button");
  combobox_ = open(u"Combobox");
  edit_ = open(u"Edit");
}

// Null handles are skipped and closed ones set to null, so this works after a partly failed Open
// and can be repeated.
void RPCtrlDrawService::Close() {
  for (KVHTHEME* theme : {&button_, &combobox_, &edit_}) {
    if (!*theme) continue;
    Attach(*theme);
    CloseThemeData();
    Attach(nullptr);
    *theme = nullptr;
  }
}

void RPCtrlDrawService::OnThemeChanged(std::uint32_t message) {
  if (message != KV_WM_THEMECHANGED) return;
  // Close has to come before Open, which overwrites the three members without closing what they
  // held.
  Close();
  Open();
  kvp::usr::invalidate_rect(window_, nullptr, true);
}

// A class that did not open gives E_FAIL without running the call. Calls must not be nested, since
// the inner Detach would leave the outer one without its handle.
template <typename F>
kvp::HRESULT RPCtrlDrawService::with(KVHTHEME theme, F&& call) {
  if (!theme) return kvp::E_FAIL;
  Attach(theme);
  const kvp::HRESULT result = call();
  Detach();
  return result;
}

kvp::HRESULT RPCtrlDrawService::DrawButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(button_, [&] {
    if (IsThemeBackgroundPartiallyTransparent(kPushButton, state) && rect) {
      // The parent's pass takes a writable rectangle, so it gets a copy of the caller's const one.
      // It comes before the button, whose see-through pixels let it show.
      kvp::gdi::Rect parent = *rect;
      KVXPThemeHelp::DrawThemeParentBackground(window_, dc, &parent);
    }
    return DrawThemeBackground(dc, kPushButton, state, rect, rect, kNoFill, kDirect);
  });
}

kvp::HRESULT RPCtrlDrawService::GetButtonContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect,
                                                     kvp::gdi::Rect* out) {
  return with(button_, [&] {
    const kvp::HRESULT hr = GetThemeBackgroundContentRect(dc, kPushButton, state, rect, out);
    // The content is drawn in by one pixel on each side: {3,3,97,22} becomes {4,4,96,21}. A failed
    // call leaves out unadjusted.
    if (hr == 0 && out) *out = {out->left + 1, out->top + 1, out->right - 1, out->bottom - 1};
    return hr;
  });
}

kvp::HRESULT RPCtrlDrawService::GetRadioSize(kvp::HDC dc, int state, kvp::gdi::Size* out) {
  // TS_TRUE asks for the part's own unstretched size, so no rectangle is needed.
  return with(button_, [&] { return GetThemePartSize(dc, kRadioButton, state, nullptr, TS_TRUE, out); });
}

kvp::HRESULT RPCtrlDrawService::DrawRadio(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(button_, [&] { return DrawThemeBackground(dc, kRadioButton, state, rect, nullptr, kNoFill, kDirect); });
}

kvp::HRESULT RPCtrlDrawService::GetCheckSize(kvp::HDC dc, int state, kvp::gdi::Size* out) {
  return with(button_, [&] { return GetThemePartSize(dc, kCheckBox, state, nullptr, TS_TRUE, out); });
}

kvp::HRESULT RPCtrlDrawService::DrawCheck(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(button_, [&] { return DrawThemeBackground(dc, kCheckBox, state, rect, nullptr, kNoFill, kDirect); });
}

kvp::HRESULT RPCtrlDrawService::DrawComboButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(combobox_,
              [&] { return DrawThemeBackground(dc, kComboDropDown, state, rect, nullptr, kNoFill, kDirect); });
}

kvp::HRESULT RPCtrlDrawService::DrawGroupBox(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(button_, [&] { return DrawThemeBackground(dc, kGroupBox, state, rect, nullptr, kNoFill, kDirect); });
}

kvp::HRESULT RPCtrlDrawService::GetGroupBoxContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect,
                                                       kvp::gdi::Rect* out) {
  return with(button_, [&] {
    const kvp::HRESULT hr = GetThemeBackgroundContentRect(dc, kGroupBox, state, rect, out);
    // Here the content grows by a pixel on each side, the reverse of the push button: {8,15,92,60}
    // becomes {7,14,93,61}.
    if (hr == 0 && out) *out = {out->left - 1, out->top - 1, out->right + 1, out->bottom + 1};
    return hr;
  });
}

kvp::HRESULT RPCtrlDrawService::GetGroupBoxTextColor(int state, std::uint32_t* out) {
  return with(button_, [&] { return GetThemeColor(kGroupBox, state, kTextColor, out); });
}

kvp::HRESULT RPCtrlDrawService::GetEditContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect,
                                                   kvp::gdi::Rect* out) {
  return with(edit_, [&] { return GetThemeBackgroundContentRect(dc, kEditText, state, rect, out); });
}

kvp::HRESULT RPCtrlDrawService::DrawEdit(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) {
  return with(edit_, [&] { return DrawThemeBackground(dc, kEditText, state, rect, nullptr, kNoFill, kDirect); });
}

kvp::HRESULT RPCtrlDrawService::DrawEditText(kvp::HDC dc, int state, const char16_t* text, int length,
                                             std::uint32_t flags, const kvp::gdi::Rect* rect) {
  return with(edit_, [&] { return DrawThemeText(dc, kEditText, state, text, length, flags, 0, rect, kNoFill, kDirect); });
}

RPCtrlDrawService* rpMakeCtrlDrawService(kvp::HWND window) {
  if (!window) return nullptr;
  auto* service = new RPCtrlDrawService(window);
  // The caller owns what is returned; on failure the destructor closes whichever classes did open.
  if (service->AllOpen() && KVXPThemeHelp::IsXpThemeSupported()) return service;
  delete service;
  return nullptr;
}

// The caller must replace its pointer with the result, because the service passed in may have been
// deleted. The window argument matters only when there is no service yet; an existing one keeps
// its own window.
RPCtrlDrawService* rpCtrlDrawServiceThemeChanged(RPCtrlDrawService* service, kvp::HWND window) {
  if (!service) return rpMakeCtrlDrawService(window);
  service->OnThemeChanged(KV_WM_THEMECHANGED);
  if (service->AllOpen() && KVXPThemeHelp::IsXpThemeSupported()) return service;
  delete service;
  return nullptr;
}

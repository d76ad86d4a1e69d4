/*
 * Draws the parts of themed controls by part and state number through the theme helper.
 * CCTRL_DrawServiceBase opens a theme class for the window and closes it at the end; in between,
 * PreMessageProcess reopens it when the theme changes, so the owner must pass the window's
 * messages on. Callers choose the state for each drawing call, and the services for spins, tabs
 * and arrows choose the part by setting m_nPart first. That member keeps its last value, so what
 * GetCtrlBackgroundContentRect measures depends on what was drawn before.
 */
#include "base/render/drawservice.h"

#include "platform/user/paint.h"

namespace gdi = kvp::gdi;

CCTRL_DrawService::CCTRL_DrawService() : CCTRL_DrawService(nullptr) {}
CCTRL_DrawService::CCTRL_DrawService(kvp::HWND)
    : KVXPThemeHelp(), m_hWnd(nullptr), m_nPart(0), m_bHovering(0), m_bPressed(0) {}
CCTRL_DrawService::~CCTRL_DrawService() = default;

void CCTRL_DrawService::SetMouseHover(int hover) { m_bHovering = hover; }
void CCTRL_DrawService::SetMousePressed(int pressed) { m_bPressed = pressed; }

kvp::HRESULT CCTRL_DrawService::DrawThemeParentBackground(kvp::HDC dc, gdi::Rect* rect) {
  // The qualified name is needed: this two-argument version hides the helper's, which also takes
  // the window.
  return KVXPThemeHelp::DrawThemeParentBackground(m_hWnd, dc, rect);
}

// Keeps the themeClass pointer itself for reopening the theme later, so the string must live as
// long as the service. The derived classes pass literals.
CCTRL_DrawServiceBase::CCTRL_DrawServiceBase(kvp::HWND window, int part, const char16_t* themeClass)
    : CCTRL_DrawService(window), m_themeClass(themeClass) {
  m_bHovering = 0;
  m_bPressed = 0;
  // The base constructor leaves m_hWnd null, so the window is stored here, before parent
  // backgrounds or theme changes need it.
  m_hWnd = window;
  m_nPart = part;
  OpenThemeData(window, themeClass);
  m_bHovering = 0;
}

CCTRL_DrawServiceBase::~CCTRL_DrawServiceBase() { CloseThemeData(); }

void CCTRL_DrawServiceBase::PreMessageProcess(std::uint32_t message, kvp::WPARAM, kvp::LPARAM) {
  if (message != KV_WM_THEMECHANGED) return;
  // Theme data opened under the old theme no longer fits the new one, so it is closed before the
  // class is opened again. The whole window is then repainted with the new look.
  CloseThemeData();
  OpenThemeData(m_hWnd, m_themeClass);
  kvp::usr::invalidate_rect(m_hWnd, nullptr, true);
}

kvp::HRESULT CCTRL_DrawServiceBase::GetCtrlBackgroundContentRect(kvp::HDC dc, int state, const gdi::Rect* bounds,
                                                                 gdi::Rect* content) {
  const kvp::HRESULT r = GetThemeBackgroundContentRect(dc, m_nPart, state, bounds, content);
  // Takes one more pixel off each side: 3, 3, 97, 27 becomes 4, 4, 96, 26. This happens whatever r
  // says, so r is to be checked before content is used.
  if (content) {
    ++content->left;
    ++content->top;
    --content->right;
    --content->bottom;
  }
  return r;
}

kvp::HRESULT CCTRL_DrawServiceBase::draw_part(kvp::HDC dc, int state, const gdi::Rect* rect, bool parent) {
  // The parent's background has to come first, because the part is drawn over it and lets it show
  // through. The copy is there because the parent call takes a rectangle it may write to; a null
  // rect becomes an empty one.
  if (parent && IsThemeBackgroundPartiallyTransparent(m_nPart, state)) {
    gdi::Rect r = rect ? *rect : gdi::Rect{};
    DrawThemeParentBackground(dc, &r);
  }
  return DrawThemeBackground(dc, m_nPart, state, rect, rect, 0xFFFFFFFFu, 100);
}

// ---- Picture button ---------------------------------------------------------

CCTRL_DrawService_PicButton::CCTRL_DrawService_PicButton(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 1, u"Button"), m_bFlat(0), m_bParentRedraw(0) {}

void CCTRL_DrawService_PicButton::SetMouseHover(int hover) {
  // Must run before m_bHovering is overwritten, as it compares old and new. A flat button that the
  // mouse has just left gets the flag, and the next drawing then repaints the parent's background
  // over the raised face.
  m_bParentRedraw = m_bHovering && !hover && m_bFlat ? 1 : 0;
  m_bHovering = hover;
}

// A flat button shows its face in states 2 and 3 alone. In state 1, say, it paints the parent's
// background, skips the theme part and returns S_OK; a button that is not flat draws its face in
// each state.
kvp::HRESULT CCTRL_DrawService_PicButton::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  gdi::Rect client{};
  kvp::usr::get_client_rect(m_hWnd, &client);
  const bool active = state == 2 || state == 3;
  if (m_bParentRedraw || (m_bFlat && !active) || IsThemeBackgroundPartiallyTransparent(m_nPart, state)) {
    gdi::Rect r = rect ? *rect : client;
    DrawThemeParentBackground(dc, &r);
  }
  kvp::HRESULT result = kvp::S_OK;
  // The face is laid out over the whole client area and merely clipped to rect, so a partial
  // repaint lines up with what is already on screen.
  if (!(m_bFlat && !active)) result = DrawThemeBackground(dc, m_nPart, state, &client, rect, 0xFFFFFFFFu, 100);
  // The request holds for one drawing.
  m_bParentRedraw = 0;
  return result;
}

// ---- Check box and radio button -------------------------------------------------

CCTRL_DrawService_CheckBox::CCTRL_DrawService_CheckBox(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 3, u"Button") {}
// Draws the part alone and, unlike draw_part, does not put the parent's background behind it.
kvp::HRESULT CCTRL_DrawService_CheckBox::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  return DrawThemeBackground(dc, 3, state, rect, rect, 0xFFFFFFFFu, 100);
}
// Asks for the same part number that DrawCtrlBackground paints, so the measured size belongs to
// the drawn box.
kvp::HRESULT CCTRL_DrawService_CheckBox::GetCheckBoxSize(kvp::HDC dc, int state, gdi::Size* size) {
  return GetThemePartSize(dc, 3, state, nullptr, TS_TRUE, size);
}

CCTRL_DrawService_RadioButton::CCTRL_DrawService_RadioButton(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 2, u"Button") {}
// As for the check box, no parent background is painted here.
kvp::HRESULT CCTRL_DrawService_RadioButton::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  return DrawThemeBackground(dc, 2, state, rect, rect, 0xFFFFFFFFu, 100);
}
kvp::HRESULT CCTRL_DrawService_RadioButton::GetRadioButtonSize(kvp::HDC dc, int state, gdi::Size* size) {
  return GetThemePartSize(dc, 2, state, nullptr, TS_TRUE, size);
}

// ---- Spin -------------------------------------------------------------------------

CCTRL_DrawService_SpinControl::CCTRL_DrawService_SpinControl(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 0, u"Spin"), m_bUpHover(0), m_bDownHover(0), m_rcUp{}, m_rcDown{} {}

// Draws whichever part m_nPart names. It starts at 0, so the four button methods set it before
// they come here.
kvp::HRESULT CCTRL_DrawService_SpinControl::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  return draw_part(dc, state, rect, true);
}

void CCTRL_DrawService_SpinControl::SetSpinRect(gdi::Rect r) {
  // An odd height gives the extra row to the upper half: top 0 and bottom 21 make middle 11, so
  // the halves are 11 and 10 rows high.
  const std::int32_t middle = (r.top + r.bottom + 1) / 2;
  m_rcUp = r;
  m_rcUp.bottom = middle;
  m_rcDown = r;
  m_rcDown.top = middle;
  // Twice the middle can pass the end by one after rounding up, here 22 against 21, so the lower
  // half is held inside r.
  m_rcDown.bottom = std::min(2 * middle - m_rcUp.top, r.bottom);
}

kvp::HRESULT CCTRL_DrawService_SpinControl::DrawUpSpinButton(kvp::HDC dc, int state, const gdi::Rect* rect) {
  m_nPart = 1;
  // A null rect stands for the half stored by SetSpinRect, which is empty until that has been
  // called.
  return DrawCtrlBackground(dc, state, rect ? rect : &m_rcUp);
}
kvp::HRESULT CCTRL_DrawService_SpinControl::DrawDownSpinButton(kvp::HDC dc, int state, const gdi::Rect* rect) {
  m_nPart = 2;
  return DrawCtrlBackground(dc, state, rect ? rect : &m_rcDown);
}
// The left and right buttons have no stored rectangle to fall back on, so the caller gives one.
kvp::HRESULT CCTRL_DrawService_SpinControl::DrawLeftSpinButton(kvp::HDC dc, int state, const gdi::Rect* rect) {
  m_nPart = 3;
  return DrawCtrlBackground(dc, state, rect);
}
kvp::HRESULT CCTRL_DrawService_SpinControl::DrawRightSpinButton(kvp::HDC dc, int state, const gdi::Rect* rect) {
  m_nPart = 4;
  return DrawCtrlBackground(dc, state, rect);
}

// ---- Tab ----------------------------------------------------------------------------

CCTRL_DrawService_TabControl::CCTRL_DrawService_TabControl(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 0, u"Tab") {}
kvp::HRESULT CCTRL_DrawService_TabControl::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  return draw_part(dc, state, rect, true);
}
// The caller picks the part here, and it stays set for later calls to DrawCtrlBackground.
kvp::HRESULT CCTRL_DrawService_TabControl::DrawTabItem(kvp::HDC dc, int part, int state, const gdi::Rect* rect) {
  m_nPart = part;
  return DrawCtrlBackground(dc, state, rect);
}
kvp::HRESULT CCTRL_DrawService_TabControl::DrawTabBody(kvp::HDC dc, const gdi::Rect* rect) {
  // Part 10 is laid down first and part 9 drawn over it in the same rectangle, so the order
  // matters. The result returned is that of part 9.
  m_nPart = 10;
  DrawCtrlBackground(dc, 0, rect);
  m_nPart = 9;
  return DrawCtrlBackground(dc, 0, rect);
}

// ---- Drop-down arrow ------------------------------------------------------------------

CCTRL_DrawService_DropdownArrow::CCTRL_DrawService_DropdownArrow(kvp::HWND window)
    : CCTRL_DrawServiceBase(window, 1, u"ComboBox"), m_rcButton{} {}
kvp::HRESULT CCTRL_DrawService_DropdownArrow::DrawCtrlBackground(kvp::HDC dc, int state, const gdi::Rect* rect) {
  return draw_part(dc, state, rect, true);
}
kvp::HRESULT CCTRL_DrawService_DropdownArrow::DrawArrowButton(kvp::HDC dc, int state, const gdi::Rect* rect) {
  m_nPart = 1;
  // Without a rect the one from SetButtonRect is used, and that is empty until it has been set.
  return DrawCtrlBackground(dc, state, rect ? rect : &m_rcButton);
}

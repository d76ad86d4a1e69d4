#pragma once
// Drawing services: one per control window, drawing that control's parts in
// the running theme's look by part and state number. They have no classic
// look: without the theme library or an open theme they draw nothing, so
// callers keep one only while KVXPThemeHelp::IsXpThemeSupported() is 1.
// Virtual operations after the helper's: SetMouseHover, SetMousePressed,
// PreMessageProcess, DrawCtrlBackground, GetCtrlBackgroundContentRect.
#include <cstdint>

#include "base/render/themehelp.h"

constexpr std::uint32_t KV_WM_THEMECHANGED = 0x031A;

class KVSHARED_API CCTRL_DrawService : public KVXPThemeHelp {
 public:
  CCTRL_DrawService();
  explicit CCTRL_DrawService(kvp::HWND window);
  ~CCTRL_DrawService() override;

  int IsMouseHovering() const { return m_bHovering; }
  int IsMousePressed() const { return m_bPressed; }
  virtual void SetMouseHover(int hover);
  virtual void SetMousePressed(int pressed);
  virtual void PreMessageProcess(std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) = 0;
  virtual kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) = 0;
  virtual kvp::HRESULT GetCtrlBackgroundContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* bounds,
                                                    kvp::gdi::Rect* content) = 0;

  // The parent's background behind this service's window.
  kvp::HRESULT DrawThemeParentBackground(kvp::HDC dc, kvp::gdi::Rect* rect);

 protected:
  kvp::HWND m_hWnd;
  int m_nPart;
  int m_bHovering;
  int m_bPressed;
};

// What every derived service shares: its theme class opened on its window.
class KVSHARED_API CCTRL_DrawServiceBase : public CCTRL_DrawService {
 public:
  ~CCTRL_DrawServiceBase() override;
  void PreMessageProcess(std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) override;
  kvp::HRESULT GetCtrlBackgroundContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* bounds,
                                            kvp::gdi::Rect* content) override;

 protected:
  CCTRL_DrawServiceBase(kvp::HWND window, int part, const char16_t* themeClass);
  // The part background with rect as rectangle and clip, after the parent's
  // background where the part is partly transparent (when asked).
  kvp::HRESULT draw_part(kvp::HDC dc, int state, const kvp::gdi::Rect* rect, bool parent);
  const char16_t* m_themeClass;
};

class KVSHARED_API CCTRL_DrawService_PicButton : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_PicButton(kvp::HWND window);
  void SetMouseHover(int hover) override;
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  int IsFlatStyle() const { return m_bFlat; }
  void SetFlatStyle(int flat) { m_bFlat = flat; }

 protected:
  int m_bFlat;
  int m_bParentRedraw;
};

class KVSHARED_API CCTRL_DrawService_CheckBox : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_CheckBox(kvp::HWND window);
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  kvp::HRESULT GetCheckBoxSize(kvp::HDC dc, int state, kvp::gdi::Size* size);
};

class KVSHARED_API CCTRL_DrawService_RadioButton : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_RadioButton(kvp::HWND window);
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  kvp::HRESULT GetRadioButtonSize(kvp::HDC dc, int state, kvp::gdi::Size* size);
};

class KVSHARED_API CCTRL_DrawService_SpinControl : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_SpinControl(kvp::HWND window);
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  // The upper half (bottom at (top + bottom + 1) / 2) and the lower half.
  void SetSpinRect(kvp::gdi::Rect rect);
  kvp::gdi::Rect* GetSpinUpRect() { return &m_rcUp; }
  kvp::gdi::Rect* GetSpinDownRect() { return &m_rcDown; }
  void SetUpSpinHover(int hover) { m_bUpHover = hover; }
  void SetDownSpinHover(int hover) { m_bDownHover = hover; }
  int IsUpSpinHover() const { return m_bUpHover; }
  int IsDownSpinHover() const { return m_bDownHover; }
  kvp::HRESULT DrawUpSpinButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawDownSpinButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawLeftSpinButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawRightSpinButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);

 protected:
  int m_bUpHover;
  int m_bDownHover;
  kvp::gdi::Rect m_rcUp;
  kvp::gdi::Rect m_rcDown;
};

class KVSHARED_API CCTRL_DrawService_TabControl : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_TabControl(kvp::HWND window);
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  kvp::HRESULT DrawTabItem(kvp::HDC dc, int part, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawTabBody(kvp::HDC dc, const kvp::gdi::Rect* rect);
};

class KVSHARED_API CCTRL_DrawService_DropdownArrow : public CCTRL_DrawServiceBase {
 public:
  explicit CCTRL_DrawService_DropdownArrow(kvp::HWND window);
  kvp::HRESULT DrawCtrlBackground(kvp::HDC dc, int state, const kvp::gdi::Rect* rect) override;
  void SetButtonRect(kvp::gdi::Rect rect) { m_rcButton = rect; }
  kvp::gdi::Rect* GetButtonRect() { return &m_rcButton; }
  kvp::HRESULT DrawArrowButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);

 protected:
  kvp::gdi::Rect m_rcButton;
};

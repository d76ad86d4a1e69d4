#pragma once
// The themed drawing of one control window: the push buttons, check boxes,
// radio buttons, drop-down buttons, group boxes and edit fields of a report
// drawn with the parts of the running theme, and the hover state the mouse
// handling keeps so that the item under the mouse is drawn hot. A control
// keeps its service only while all three theme classes are open and themes
// are in force; without one it draws the classic look.
#include <cstdint>

#include "base/render/themehelp.h"
#include "engine/definition/rprecords.h"

class RPCtrlDrawService : public KVXPThemeHelp {
 public:
  explicit RPCtrlDrawService(kvp::HWND window);
  ~RPCtrlDrawService() override;

  // Whether the three classes ("Button", "Combobox", "Edit") are open.
  bool AllOpen() const { return button_ && combobox_ && edit_; }
  // WM_THEMECHANGED: the classes are opened again and the window repainted.
  void OnThemeChanged(std::uint32_t message);

  kvp::HRESULT DrawButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT GetButtonContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect, kvp::gdi::Rect* out);
  kvp::HRESULT GetRadioSize(kvp::HDC dc, int state, kvp::gdi::Size* out);
  kvp::HRESULT DrawRadio(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT GetCheckSize(kvp::HDC dc, int state, kvp::gdi::Size* out);
  kvp::HRESULT DrawCheck(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawComboButton(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawGroupBox(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT GetGroupBoxContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect, kvp::gdi::Rect* out);
  kvp::HRESULT GetGroupBoxTextColor(int state, std::uint32_t* out);
  kvp::HRESULT GetEditContentRect(kvp::HDC dc, int state, const kvp::gdi::Rect* rect, kvp::gdi::Rect* out);
  kvp::HRESULT DrawEdit(kvp::HDC dc, int state, const kvp::gdi::Rect* rect);
  kvp::HRESULT DrawEditText(kvp::HDC dc, int state, const char16_t* text, int length, std::uint32_t flags,
                            const kvp::gdi::Rect* rect);

  kvp::HWND window() const { return window_; }

  // The item under the mouse.
  std::int32_t hotRow = -1;
  RPObjectDef* hotObject = nullptr;
  std::int16_t hotSubItem = -1;
  kvp::gdi::Rect hotRect{};
  std::int32_t hotPane = 0;

 private:
  void Open();
  void Close();
  // Runs a call of the base with the class's handle attached.
  template <typename F>
  kvp::HRESULT with(KVHTHEME theme, F&& call);

  kvp::HWND window_;
  KVHTHEME button_ = nullptr;
  KVHTHEME combobox_ = nullptr;
  KVHTHEME edit_ = nullptr;
};

// A service for the window when themes are in force and every class
// opened, else none (the one made is destroyed at once).
RPCtrlDrawService* rpMakeCtrlDrawService(kvp::HWND window);
// A theme change: a service is made when there is none, the existing one
// is told; it is destroyed when themes are then not in force. The service
// kept, or none.
RPCtrlDrawService* rpCtrlDrawServiceThemeChanged(RPCtrlDrawService* service, kvp::HWND window);

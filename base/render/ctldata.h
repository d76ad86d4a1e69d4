#pragma once
// The fields of the window layer's control record (the window property
// named by the atom "CTLDATA") that the drawing and three-dimensional look
// of kvshared read. The window layer keeps this record as the head of its own.
#include <cstdint>

class CCTRL_DrawService;

struct CTLDATA {
  // The themed drawing service of a check-box or radio-button window, kept
  // only while themes are supported; null otherwise.
  CCTRL_DrawService* drawService;
  // The control's text colour as a runtime colour value; bit 25 marks the
  // system's window-text colour.
  std::uint32_t textColor;
};

// The property the record is kept under.
inline constexpr const char16_t* kCtlDataProperty = u"CTLDATA";
// Bit 25 of a runtime colour value: the system's window-text colour.
inline constexpr std::uint32_t kCtlColorWindowText = 0x02000000u;

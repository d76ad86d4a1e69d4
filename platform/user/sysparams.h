#pragma once
// The system parameters the libraries ask for, window animation, and the one window
// whose drawing may be locked.
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

namespace kvp {

constexpr std::uint32_t SPI_GETNONCLIENTMETRICS = 0x0029;
constexpr std::uint32_t SPI_GETWORKAREA = 0x0030;
constexpr std::uint32_t SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr std::uint32_t SPI_SETWHEELSCROLLLINES = 0x0069;
constexpr std::uint32_t SPI_GETKEYBOARDCUES = 0x100A;
constexpr std::uint32_t SPI_SETKEYBOARDCUES = 0x100B;
constexpr std::uint32_t WHEEL_PAGESCROLL = 0xFFFFFFFF;

// animate_window flags.
constexpr std::uint32_t AW_HOR_POSITIVE = 0x00000001;
constexpr std::uint32_t AW_HOR_NEGATIVE = 0x00000002;
constexpr std::uint32_t AW_VER_POSITIVE = 0x00000004;
constexpr std::uint32_t AW_VER_NEGATIVE = 0x00000008;
constexpr std::uint32_t AW_CENTER = 0x00000010;
constexpr std::uint32_t AW_HIDE = 0x00010000;
constexpr std::uint32_t AW_ACTIVATE = 0x00020000;
constexpr std::uint32_t AW_SLIDE = 0x00040000;
constexpr std::uint32_t AW_BLEND = 0x00080000;

namespace usr {

// The platform's record of the non-client metrics, in its field order (500
// bytes without iPaddedBorderWidth, 504 with it).
struct NonClientMetrics {
  std::uint32_t cbSize;
  std::int32_t iBorderWidth;
  std::int32_t iScrollWidth;
  std::int32_t iScrollHeight;
  std::int32_t iCaptionWidth;
  std::int32_t iCaptionHeight;
  gdi::LogFont lfCaptionFont;
  std::int32_t iSmCaptionWidth;
  std::int32_t iSmCaptionHeight;
  gdi::LogFont lfSmCaptionFont;
  std::int32_t iMenuWidth;
  std::int32_t iMenuHeight;
  gdi::LogFont lfMenuFont;
  gdi::LogFont lfStatusFont;
  gdi::LogFont lfMessageFont;
  std::int32_t iPaddedBorderWidth;
};

// SPI_GETWORKAREA (a Rect: the whole screen, there is no task bar),
// SPI_GETWHEELSCROLLLINES (a uint32, 3 unless set), SPI_SETWHEELSCROLLLINES
// (uiParam), SPI_GETKEYBOARDCUES and SPI_SETKEYBOARDCUES (an int32 BOOL,
// pvParam for the setter, off unless set), SPI_GETNONCLIENTMETRICS (the
// record's cbSize must be 500 or 504; the fonts are Tahoma 8, the caption's
// bold). False with ERROR_INVALID_PARAMETER for anything else.
KVP_API bool system_parameters_info(std::uint32_t action, std::uint32_t uiParam, void* pvParam, std::uint32_t winIni);

// Shows or hides (AW_HIDE) the window at once, activating it with
// AW_ACTIVATE; false when it is already in that state. Every call is
// recorded, the refused ones too.
KVP_API bool animate_window(HWND window, std::uint32_t milliseconds, std::uint32_t flags);

struct AnimateRecord {
  HWND window;
  std::uint32_t milliseconds;
  std::uint32_t flags;
  bool operator==(const AnimateRecord& o) const = default;
};
// The animate_window calls so far (the most recent 1000), oldest first.
KVP_API std::vector<AnimateRecord> animate_log();
KVP_API void clear_animate_log();

// One window at a time may have its drawing locked: its DCs draw nothing
// until it is unlocked (null), which invalidates it. False when another
// window is locked, or when unlocking with nothing locked.
KVP_API bool lock_window_update(HWND window);

// The menu of a top-level window (GWL_ID's field); setting it changes the
// frame (the menu bar takes SM_CYMENU).
KVP_API HMENU get_menu(HWND window);
KVP_API bool set_menu(HWND window, HMENU menu);

}  // namespace usr
}  // namespace kvp

#pragma once
// The drop-down grids that toolbar items open: the drop-down button
// ("ButtonDD32_100"), the palette ("CPalette32_100") and the colour well
// ("Well32_100"). Each is an invisible controller window that the toolbar
// creates with a creation record, and a popup that it lays out beside the
// toolbar item, paints, tracks and closes on a pick or when the controller
// loses the focus. The classes are registered at process attach.
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "platform/user/controls/controls.h"
#include "vm/window/fnctlseams.h"

// The drop-down button's creation record.
struct FN_BUTTONDD_CREATE {
  std::int32_t count;
  std::int32_t perRow;
  const std::uint16_t* commandIds;  // one per item, when no item records are given
  void* toolbar;
  kvp::HWND notify;                 // the toolbar's owner
  std::uint16_t itemId;             // the drop-down item's own command id
  kvp::HMODULE strings;             // texts of ids below 600 or above 1256
  kvp::HMODULE strings600;          // texts of ids 600 to 1256
  kvp::gdi::Rect itemRect;          // screen coordinates
  std::uint16_t direction;          // 1 left, 2 up, 3 right, else down
  kvvm::fn::FN_TOOLITEM** items;    // or null
};

// The colour well's creation record.
struct FN_WELL_CREATE {
  std::uint32_t color;              // out: the toolbar item's current colour
  void* toolbar;
  kvp::HWND notify;
  std::uint16_t itemId;
  kvp::gdi::Rect itemRect;
  std::uint16_t direction;
};

class ISH_Registry;

// The settings object the palette reads its items from: its fourth
// operation hands out a key interface by id (failure: no items).
class FN_PaletteSettings : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetInterface(const kvp::IID& iid, void** out) = 0;

 protected:
  ~FN_PaletteSettings() = default;
};
inline constexpr kvp::IID IID_FN_PaletteKey = {
    0x00E541AC, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

// The palette's creation record.
struct FN_PALETTE_CREATE {
  char16_t name[10];
  void* toolbar;
  kvp::HWND notify;
  std::uint16_t itemId;
  kvp::gdi::Rect itemRect;
  std::uint16_t direction;
  FN_PaletteSettings* settings;     // the items are read from it
};

// The colour well's notifications (WM_NOTIFY codes).
inline constexpr std::int32_t FN_WELL_ASK_TRANSPARENT = -1000;
inline constexpr std::int32_t FN_WELL_PICKED = -1001;
// The picked colour follows the notification header.
struct FN_WELL_NOTIFY {
  kvp::NmHdr header;
  std::uint32_t color;
};

extern "C" {
KVVM_API kvp::LRESULT KVButtonDDProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVVM_API kvp::LRESULT KVButtonDDChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVVM_API kvp::LRESULT KVCPaletteProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVVM_API kvp::LRESULT KVCPaletteChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVVM_API kvp::LRESULT KVWellProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVVM_API kvp::LRESULT KVWellChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
}

// Each pair's registration: 1 when both classes were registered.
std::int32_t FN_ButtonDDRegister(kvp::HMODULE module);
void FN_ButtonDDUnregister(kvp::HMODULE module);
std::int32_t FN_PaletteRegister(kvp::HMODULE module);
void FN_PaletteUnregister(kvp::HMODULE module);
std::int32_t FN_WellRegister(kvp::HMODULE module);
void FN_WellUnregister(kvp::HMODULE module);

namespace kvvm::fn {

// Where a popup of a size goes beside the item (bounds: work area or screen).
kvp::gdi::Point drop_position(const kvp::gdi::Rect& item, std::int32_t width, std::int32_t height,
                              std::uint16_t direction, const kvp::gdi::Rect& bounds);
// Reads the palette's items ("Palettes\\Palette1", values "000" on) from the
// settings object, handing each (kind, first field, command id, label) to
// add until it refuses: the number of items read.
std::int32_t palette_read_items(FN_PaletteSettings* settings, void* out,
                                bool (*add)(void*, const std::u16string&, const std::u16string&,
                                            const std::u16string&, const std::u16string&));
// The 66 colour values of the well in cell order (custom cells white).
const std::uint32_t* well_colors();
// The cell whose label a colour gets: true for black, false for white.
bool well_label_black(std::uint32_t rgb);
// The well's label font height at a resolution (logical pixels per inch).
std::int32_t well_font_height(std::int32_t dpi);

}  // namespace kvvm::fn

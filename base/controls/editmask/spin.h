#pragma once
// The buttons of the edit mask: the spin object of each mask family with its
// "spin" window, and the drop-down calendar of date and date-time masks with
// its hidden date-time picker.
#include <cstdint>
#include <string>

#include "base/controls/editmask/emc.h"
#include "base/datetime/shtime.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"

class CCTRL_DrawService_SpinControl;
class CCTRL_DrawService_DropdownArrow;

namespace kvshared::editmask {

struct MaskSpin {
  virtual void SetSpin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes) = 0;
  virtual std::int32_t RangeCompare(EMC* c, const void* first, const void* second) = 0;
  virtual void Step(EMC* c) = 0;
  // Releases the pictures, the range text and the themed service.
  virtual ~MaskSpin();
  void release();

  kvp::HWND window = nullptr;
  kvp::HBITMAP pictures[2] = {};
  std::int32_t up = 0, down = 0;
  std::int32_t savedUp = 0, savedDown = 0;  // while the pointer is outside during a press
  std::u16string range;
  bool hasRange = false;
  std::int32_t increment = 1;
  std::uint32_t background = 0;
  CCTRL_DrawService_SpinControl* themed = nullptr;
  std::int32_t capturing = 0;
  std::int32_t hoverUp = 0, hoverDown = 0;
};

struct NumericSpin : MaskSpin {
  void SetSpin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes) override;
  std::int32_t RangeCompare(EMC* c, const void* first, const void* second) override;
  void Step(EMC* c) override;
  double maximum = 0, minimum = 0;
  bool hasMaximum = false;  // a maximum of 0 is a bound too
};

struct StringSpin : MaskSpin {
  void SetSpin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes) override;
  std::int32_t RangeCompare(EMC* c, const void* first, const void* second) override;
  void Step(EMC* c) override;
};

struct DateSpin : MaskSpin {
  void SetSpin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes) override;
  std::int32_t RangeCompare(EMC* c, const void* first, const void* second) override;
  void Step(EMC* c) override;
};

// The spin of the mask's class, set from the parameters, with its window
// when the edit has an area; null for a context without a mask.
MaskSpin* make_spin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes);
// Destroys the spin's window and frees it.
void destroy_spin(EMC* c);
// Shows the next (up) or previous code-table entry.
void code_table_step(EMC* c, bool up);
// Leaves room for a button at the right of the edit's text.
void set_format_rect(EMC* c);
// The spin window's painting into a device context and rectangle.
void paint_spin(EMC* c, MaskSpin* spin, kvp::HDC dc, const kvp::gdi::Rect& rect);
// The classic painters; both answer the button width.
std::int32_t paint_spin_once(const kvp::gdi::Rect& rect, kvp::HDC dc);
std::int32_t paint_buddy_once(const kvp::gdi::Rect& rect, kvp::HDC dc);
// Up (1) or down (0) on the spin: one step, EN_CHANGE, repainting.
void spin_key(EMC* c, bool up);

class DropCalendar {
 public:
  explicit DropCalendar(EMC* c);
  virtual std::int32_t Create(kvp::HWND parent, std::uint32_t style, std::uint32_t exStyle, void* param);
  virtual void Paint(kvp::HDC dc, const kvp::gdi::Rect* rect, std::int32_t pressed);
  virtual void Destroy();
  virtual ~DropCalendar();

  void position(const kvp::gdi::Rect& rect);
  std::int32_t open();
  kvp::HWND button() const { return button_; }
  kvp::HWND picker() const { return picker_; }
  std::int32_t dropped() const { return dropped_; }
  void set_no_value(std::int32_t v) { noValue_ = v; }
  void mouse(std::uint32_t message, kvp::LPARAM lp);
  void theme_changed(std::uint32_t message, kvp::WPARAM wp, kvp::LPARAM lp);
  kvp::LRESULT host_notify(const kvp::NmHdr* header, kvp::LPARAM lp);
  kvp::WNDPROC buttonProc = nullptr, hostProc = nullptr;

 private:
  CCTRL_DrawService_DropdownArrow* themed_ = nullptr;
  kvp::HWND button_ = nullptr;
  EMC* c_;
  std::uint32_t frame_;
  std::uint32_t background_ = 0;
  std::int32_t dropped_ = 0;
  SHTime saved_{};
  std::int32_t changed_ = 0;
  std::int32_t noValue_ = 0;
  std::int32_t cancelled_ = 0;
  kvp::HWND host_ = nullptr;
  kvp::HWND picker_ = nullptr;
};

DropCalendar* calendar_of(EMC* c);
// Makes the calendar with its windows as children of the edit.
void create_calendar(EMC* c);
void destroy_calendar(EMC* c);
// The calendar's button over the edit's client area's right end.
void place_calendar(EMC* c);
// F4: drops the calendar down at the control's value (1 January 1900 for none).
void calendar_key(EMC* c);

bool register_spin_class(kvp::HINSTANCE instance);
void unregister_spin_class(kvp::HINSTANCE instance);

}  // namespace kvshared::editmask

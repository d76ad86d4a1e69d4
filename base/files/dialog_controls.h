#pragma once
// The control messages that the directory listings send to a dialog's
// controls, behind a seam: until the window layer exists they go nowhere,
// and tests install a recorder.
#include <cstdint>
#include <string_view>

#include "platform/ui/msgbox.h"

namespace kvshared::files {

constexpr std::uint32_t WM_SETTEXT = 0x000C;
constexpr std::uint32_t CB_ADDSTRING = 0x0143;
constexpr std::uint32_t CB_RESETCONTENT = 0x014B;
constexpr std::uint32_t LB_ADDSTRING = 0x0180;
constexpr std::uint32_t LB_RESETCONTENT = 0x0184;

class DialogControls {
 public:
  virtual ~DialogControls() = default;
  // Sends a message to the control with the given id in the dialog. For
  // WM_SETTEXT and the add-string messages, text is the string parameter.
  virtual std::intptr_t send(kvp::HWND dialog, std::int32_t id, std::uint32_t message, std::uintptr_t wparam,
                             std::u16string_view text) = 0;
};

// Installs the controls (null restores the default) and returns the previous.
DialogControls* set_dialog_controls(DialogControls* controls);
DialogControls& dialog_controls();

}  // namespace kvshared::files

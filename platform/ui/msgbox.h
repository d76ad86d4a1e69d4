#pragma once
// Message boxes. The platform runs headless: a box never blocks. Each one is
// recorded (text, caption, flags) and answered by the installed responder,
// or by its default button when none is installed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace kvp {

using HWND = void*;

// Button sets and icons, with the numbers the callers use.
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
constexpr std::uint32_t MB_ICONHAND = 0x10;
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONSTOP = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONASTERISK = 0x40;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
constexpr std::uint32_t MB_APPLMODAL = 0x0000;
constexpr std::uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr std::uint32_t MB_TASKMODAL = 0x2000;
constexpr std::uint32_t MB_SETFOREGROUND = 0x10000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace usr {

struct MessageBoxRecord {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  std::uint32_t flags;
  int answer;
};

using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;

// Shows (records) a box and returns the answer.
KVP_API int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t flags);

// Installs the responder (an empty one restores the default answer) and
// returns the one it replaces.
KVP_API MessageBoxResponder set_message_box_responder(MessageBoxResponder responder);

// The boxes shown so far, oldest first, and a way to forget them.
KVP_API std::vector<MessageBoxRecord> message_box_log();
KVP_API void clear_message_box_log();

// On a test's request boxes are real: "#32770" dialogs with their icon,
// text and buttons, run in the modal loop (ModalKind::MessageBox) and
// answered by the button pressed. The window layer installs the runner.
KVP_API void set_real_message_boxes(bool real);
KVP_API bool real_message_boxes();
using MessageBoxRunner = int (*)(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t flags);
KVP_API void set_message_box_runner(MessageBoxRunner runner);

// The answer of the default button of a box with these flags.
KVP_API int default_answer(std::uint32_t flags);

// The beep that goes with a box (recorded as a count, nothing is played).
KVP_API void message_beep(std::uint32_t type);
KVP_API std::uint32_t beep_count();

}  // namespace usr
}  // namespace kvp

/*
 * Turns a fixed set of error numbers into English sentences. format_message checks the source
 * flags, gets the text from system_message_text, which scans the table and adds CR LF, then trims,
 * measures and copies it. Its failures set an error number, return 0 and leave the buffer
 * untouched.
 */
#include "platform/user/msgtext.h"

#include <cstring>

#include "platform/user/internal.h"

namespace kvp::usr {

namespace {

struct Text {
  std::uint32_t error;
  const char16_t* text;
};

// Our own wording for the numbers the platform layer sets.
constexpr Text kTexts[] = {
    {0, u"The operation completed successfully."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory is available to process this command."},
    {87, u"The parameter is incorrect."},
    {120, u"This function is not supported on this system."},
    {122, u"The data area passed to a system call is too small."},
    {183, u"Cannot create a file when that file already exists."},
    {258, u"The wait operation timed out."},
    {317, u"The system cannot find message text for the message number."},
    {1400, u"Invalid window handle."},
    {1407, u"Cannot find window class."},
    {1408, u"Invalid window; it belongs to another thread."},
    {1410, u"Class already exists."},
    {1411, u"Class does not exist."},
    {1412, u"Class still has open windows."},
    {1413, u"Invalid index."},
    {1444, u"Invalid thread identifier."},
};

constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorMessageNotFound = 317;

}  // namespace

std::u16string system_message_text(std::uint32_t error) {
  for (const Text& t : kTexts) {
    if (t.error == error) return std::u16string(t.text) + u"\r\n";
  }
  return {};
}

std::uint32_t format_message(std::uint32_t flags, std::uint32_t error, std::uint32_t, char16_t* buffer,
                             std::uint32_t size) {
  // The string and module sources are refused even beside the system flag, so 0x1000 | 0x400 fails
  // with 87.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !buffer) {
    detail::set_error(kErrorInvalidParameter);
    return 0;
  }
  std::u16string text = system_message_text(error);
  // Found texts hold at least their CR LF, so empty means the number is not in the table. It also
  // makes cutting two characters below possible.
  if (text.empty()) {
    detail::set_error(kErrorMessageNotFound);
    return 0;
  }
  // A maximum width drops the line end.
  if (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) text.resize(text.size() - 2);
  // The terminator needs room too: "Access is denied." is 17 characters, 19 with CR LF, so size
  // must be at least 20, or 18 with the width mask.
  if (text.size() + 1 > size) {
    detail::set_error(kErrorInsufficientBuffer);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  // The length leaves the terminator out.
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace kvp::usr

/*
 * Shows message boxes for failed internal checks and for features the platform lacks. Both reports
 * build their text as UTF-16 strings, cut them to fixed lengths and pass them to the platform's
 * message box. The assertion report turns the button pressed into a return value or ends the
 * process, while the feature report takes its wording from the string table and returns the answer
 * as it is.
 */
#include <cstdlib>
#include <string>

#include "base/os/os.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"

namespace {

std::u16string decimal(std::int64_t v) {
  std::u16string s;
  const bool neg = v < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 value valid, whose positive
  // counterpart does not fit the signed type.
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  // The body runs at least once, so 0 gives "0".
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u);
  if (neg) s.insert(s.begin(), u'-');
  return s;
}

// Replaces each "%d" of a format in turn by the next number.
std::u16string format_numbers(std::u16string_view format, std::initializer_list<std::int64_t> numbers) {
  std::u16string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%d" with no number left is copied as plain text.
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next != numbers.end()) {
      out += decimal(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

std::u16string clip(std::u16string s, std::size_t units) {
  // One unit stays reserved as if for a terminator: a limit of 1024 keeps 1023 units. The limit
  // must be at least 1.
  if (s.size() > units - 1) s.resize(units - 1);
  return s;
}

}  // namespace

extern "C" {

std::int32_t osAssert(const char16_t* message, const char16_t* file, std::uint32_t line) {
  // A window holding the mouse capture would keep the mouse input the box needs.
  kvp::usr::release_capture();
  kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_ARROW));
  std::u16string text = message ? message : u"";
  text += u",\nfile ";
  text += file ? file : u"";
  text += u", line ";
  text += decimal(line);
  text += u"\n\nAbort, Debug Break, Ignore?";
  // The cut takes the end, so a very long message loses the file, line and question.
  text = clip(std::move(text), 1024);
  const int answer = kvp::usr::message_box(nullptr, text, u"Assertion Failure",
                                           kvp::MB_ABORTRETRYIGNORE | kvp::MB_ICONHAND);
  if (answer == kvp::IDABORT) std::abort();
  if (answer == kvp::IDRETRY) {
    kvp::kernel::debug_break();
    return 0;
  }
  return 1;
}

std::int32_t KVSHARED_FeatureUnsupported(kvp::HWND owner) {
  const kvp::HMODULE module = kvshared::os::module_handle();
  char16_t release[40];
  kvp::res::load_string(module, kvshared::os::kStrRelease, release, 40);
  // "Release %d.%d" becomes "Release 12.1", well below the 29 units kept.
  const std::u16string title = clip(format_numbers(release, {12, 1}), 30);
  char16_t text[300];
  kvp::res::load_string(module, kvshared::os::kStrFeatureUnsupported, text, 300);
  kvp::usr::message_beep(0);
  return kvp::usr::message_box(owner, text, title, kvp::MB_OK | kvp::MB_ICONHAND);
}

void WEP(std::uint32_t) {}

}  // extern "C"

#pragma once
// The call frame that RichTextEdit's built-ins share: the receiver's
// window, the test that the library keeps a record for it, the export bound
// by name at every call, and texts fetched by length and copy.
//
// A call without a window answers the built-in's default; a window the
// library keeps no record for answers its "no record" value; a null
// receiver or argument answers null and calls nothing.
#include <cstdint>
#include <new>
#include <string>

#include "vm/builtins/controls/fnctlframe.h"
#include "vm/window/fnhelper.h"

namespace kvvm::ctl::rtc {

enum class Kind { Integer, Long, Boolean, Text };

inline std::uint16_t ot_type(Kind k) {
  switch (k) {
    case Kind::Long: return OT_LONG;
    case Kind::Boolean: return OT_BOOLEAN;
    case Kind::Text: return OT_STRING;
    default: return OT_INTEGER;
  }
}

inline std::int32_t answer(Call& c, Kind k, std::int32_t v) {
  switch (k) {
    case Kind::Long: return c.long_result(v);
    case Kind::Boolean: return c.bool_result(v != 0);
    default: return c.integer_result(v);
  }
}

// Binds the export and calls it; false (and *out untouched) when the
// library or the export is missing.
template <typename R, typename... A>
bool call_export(const char* name, R* out, A... args) {
  const auto f = reinterpret_cast<R (*)(A...)>(kvvm::fn::rich_text_export(name));
  if (!f) return false;
  *out = f(args...);
  return true;
}

// Where the frame looks for the library's record: the receiver's own
// window, or also the engine's window of a Rowpane receiver (the built-ins
// that the rich-text presentation of a report shares).
enum class Look { Own, AlsoEngine };

// The window that carries the library's record for the receiver, or null.
kvp::HWND record_window(Call& c, kvp::HWND own, Look look);

// The frame: the arguments are read (and the null flag set) before it.
// run(window, &result) binds and calls the export; it leaves the default
// when the export is missing.
template <typename Run>
std::int32_t frame(Call& c, Kind k, std::int32_t byDefault, std::int32_t noRecord, Run run, Look look = Look::Own) {
  if (c.null()) return c.null_result(ot_type(k));
  std::int32_t result = byDefault;
  if (const kvp::HWND own = c.window()) {
    const kvp::HWND w = record_window(c, own, look);
    if (!w) return answer(c, k, noRecord);
    run(w, &result);
  }
  return answer(c, k, result);
}

// A text the library hands out in two steps: length() gives its number of
// UTF-16 units (negative: no such text), copy(buffer) fills a buffer of one
// more. Empty when there is no text or no room for it.
template <typename Length, typename Copy>
std::u16string fetch_text(Length length, Copy copy) {
  const std::int32_t n = length();
  if (n < 0) return {};
  const std::size_t room = static_cast<std::size_t>(n) + 1;
  char16_t* block = new (std::nothrow) char16_t[room];
  if (!block) return {};
  block[0] = u'\0';
  block[n] = u'\0';
  copy(block);
  std::size_t used = 0;
  while (used < static_cast<std::size_t>(n) && block[used]) ++used;
  std::u16string text(block, used);
  delete[] block;
  return text;
}

// The same over two exports of the library: the length export takes the
// window (and what follows), the copy export the window, the same
// arguments and the buffer. A length export missing is no text.
template <typename... A>
std::u16string fetch_export_text(const char* lengthExport, const char* copyExport, bool shortLength, kvp::HWND w,
                                 A... args) {
  return fetch_text(
      [&] {
        std::int32_t n = -1;
        if (!call_export(lengthExport, &n, w, args...)) return -1;
        // Lengths of input-field names and data are signed 16-bit counts.
        return shortLength ? static_cast<std::int32_t>(static_cast<std::int16_t>(n)) : n;
      },
      [&](char16_t* buffer) {
        std::int32_t ignored = 0;
        call_export(copyExport, &ignored, w, args..., buffer);
      });
}

// The frame of a built-in whose result is a text: null for a null receiver
// or argument, empty without a window or a record; fetch(window) gives the
// text otherwise.
template <typename Fetch>
std::int32_t text_frame(Call& c, Fetch fetch, Look look = Look::Own) {
  if (c.null()) return c.null_result(OT_STRING);
  std::u16string text;
  if (const kvp::HWND own = c.window()) {
    if (const kvp::HWND w = record_window(c, own, look)) text = fetch(w);
  }
  return c.text_result(text);
}

}  // namespace kvvm::ctl::rtc

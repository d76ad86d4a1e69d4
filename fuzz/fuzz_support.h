#pragma once
// What every fuzz target shares: a scratch drive for readers that open files,
// message boxes answered without a retry loop, texts from the fuzzer's bytes,
// and a check that stops the run with a message when a reader breaks a
// promise of its own.
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/file/scratch_drive.h"
#include "platform/ui/msgbox.h"

namespace kvfuzz {

// The scratch drive C: of the process, made on first use.
inline kvp::testing::ScratchDrive& drive() {
  static auto* d = new kvp::testing::ScratchDrive(u'C');
  return *d;
}

// Writes the bytes to a file of the scratch drive; its Windows path.
inline std::u16string put_file(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream(drive().host() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return drive().root() + std::u16string(name, name + std::char_traits<char>::length(name));
}

// Boxes are answered by their default button, except that a box offering
// Cancel is cancelled: a failed read that asks to retry gives up at once.
inline void answer_boxes() {
  static const bool done = [] {
    kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord& box) {
      const std::uint32_t buttons = box.flags & 0xF;
      if (buttons == kvp::MB_RETRYCANCEL || buttons == kvp::MB_OKCANCEL || buttons == kvp::MB_YESNOCANCEL)
        return kvp::IDCANCEL;
      return kvp::usr::default_answer(box.flags);
    });
    return true;
  }();
  (void)done;
  kvp::usr::clear_message_box_log();
}

// The bytes as UTF-8 text (ill-formed sequences become U+FFFD), cut at the
// first zero: what a reader of a text meets.
inline std::u16string text_of(const std::uint8_t* data, std::size_t size) {
  std::size_t n = 0;
  while (n < size && data[n]) ++n;
  if (n > (1u << 20)) n = 1u << 20;
  std::u16string out(n + 1, u'\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length,
                       reinterpret_cast<const char*>(data), static_cast<std::int32_t>(n), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// A promise of the reader does not hold: the run stops as a finding.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "promise broken: %s\n", what);
  std::abort();
}

}  // namespace kvfuzz

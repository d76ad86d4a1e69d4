#pragma once
// System message texts by error number.
#include <cstdint>
#include <string>

#include "platform/export.h"

namespace kvp {

constexpr std::uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr std::uint32_t FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

namespace usr {

// The system's text of an error number, ending in CR LF, or empty when the
// number has no text. Every language id gives the same (English) texts.
KVP_API std::u16string system_message_text(std::uint32_t error);

// The text of an error number from the system table (FORMAT_MESSAGE_FROM_SYSTEM;
// inserts are never expanded) into buffer, terminated: its length in
// characters, or 0 with ERROR_MR_MID_NOT_FOUND (317) for a number without a
// text, ERROR_INSUFFICIENT_BUFFER (122) when it does not fit, and
// ERROR_INVALID_PARAMETER (87) for other sources.
KVP_API std::uint32_t format_message(std::uint32_t flags, std::uint32_t error, std::uint32_t languageId,
                                     char16_t* buffer, std::uint32_t size);

}  // namespace usr
}  // namespace kvp

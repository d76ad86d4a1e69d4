#pragma once
// The signature of the context a generated page carries, so that a
// post-back is applied only to a context this installation wrote.
//
// A signed context is the signature group followed by the text the page
// writer made:
//   "(MAC " length " '" 64 lower-case hexadecimal digits "')" text
// where length counts the UTF-16 units of text and the digits are the
// HMAC-SHA256 of text (its UTF-16 units, little-endian) under the key. The
// page's script appends the browser's changes after the signed text; they
// are not signed.
//
// The key is the installation's secret: the registry value "WebContextKey"
// (REG_SZ, 64 hexadecimal digits) of the product key
// Software\Halcyra\Kyvanestrand\12.0 under HKEY_LOCAL_MACHINE. When
// there is none, a random key is made on first use and stored there, so
// that every process of the installation accepts the pages of the others;
// a key that cannot be stored (or a value that is not 64 digits, which is
// left as it is) serves this process only. The key is read once per
// process. Without randomness from the system there is no key: contexts go
// out unsigned and no post-back is applied.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using RPWebContextKey = std::array<std::uint8_t, 32>;

// The most UTF-16 units a posted context may have.
inline constexpr std::size_t RP_CONTEXT_MAX_UNITS = 4u << 20;

// The installation's key; none without randomness.
const RPWebContextKey* rpWebContextKey();
// Tests: the key is read again at the next use (after the registry moved).
void rpWebContextForgetKey();

// The signed form of a context text, under the installation's key or the
// one given.
std::u16string rpWebContextSign(std::u16string_view text);
std::u16string rpWebContextSign(std::u16string_view text, const RPWebContextKey& key);

// Splits a posted context into the text its signature covers and what
// follows it. False when the context is longer than RP_CONTEXT_MAX_UNITS,
// has no signature group, or the signature is not that of the text under
// the installation's key.
bool rpWebContextVerify(std::u16string_view posted, std::u16string_view* signedText, std::u16string_view* appended);

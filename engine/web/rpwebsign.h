#pragma once
// The signature of the context a generated page carries, so that a
// post-back is applied only to a context this installation wrote.
//
// The page writer's text ends with its state group; the signature is that
// group's last item, a word of its own:
//   text-before-its-last-")" "(KVMAC_" 64 lower-case hexadecimal digits ")" ")"
// where the digits are the HMAC-SHA256 of everything before the item (its
// UTF-16 units, little-endian) under the key. The page's script appends the
// browser's change group after the state group; it is not signed.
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

// The signed form of a context text (one that ends with its state group's
// ")"), under the installation's key or the one given; another text, or
// one the crypto library cannot sign, stays as it is.
std::u16string rpWebContextSign(std::u16string_view text);
std::u16string rpWebContextSign(std::u16string_view text, const RPWebContextKey& key);

// Splits a posted context into the text the page writer made (the
// signature taken out) and what follows its state group. The signature is
// the first one outside a quoted text. False when the context is longer
// than RP_CONTEXT_MAX_UNITS, has no signature, the signature does not end
// the state group, or it is not that of the text before it under the
// installation's key.
bool rpWebContextVerify(std::u16string_view posted, std::u16string* written, std::u16string_view* appended);

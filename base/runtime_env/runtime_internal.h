#pragma once
// Pieces of the runtime services that the tests look at directly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvshared::runtime {

using Md5Digest = std::array<std::uint8_t, 16>;
Md5Digest md5(const std::uint8_t* data, std::size_t size);

// RC4 applied in place (encryption and decryption are the same).
void rc4(const std::uint8_t* key, std::size_t keySize, std::uint8_t* data, std::size_t size);

using CipherSeed = std::array<std::uint8_t, 32>;
// The seed every installation has unless the setting gives another.
const CipherSeed& builtin_cipher_seed();
// The seed in force: the setting's when it is present, the built-in one when
// it is absent; nullopt when the setting is present but not 64 hexadecimal
// digits (the cipher then refuses to work rather than fall back).
std::optional<CipherSeed> cipher_seed();

// The host locale names tried for a locale text, most likely first.
std::vector<std::string> locale_candidates(std::u16string_view name);

}  // namespace kvshared::runtime

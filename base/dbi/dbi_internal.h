#pragma once
// Helpers shared by the sources of the database interface layer.
#include <cstdint>
#include <string_view>

#include "base/dbi/dbi.h"

namespace kvshared::dbi {

// Messages of kvshared's string table used by the layer.
constexpr std::uint32_t kMsgSelectSyntax = 140;
constexpr std::uint32_t kMsgComponentContext = 178;
constexpr std::uint32_t kMsgComponentRefused = 179;
constexpr std::uint32_t kMsgLibraryNotLoaded = 180;
constexpr std::uint32_t kMsgNoRouter = 181;
constexpr std::uint32_t kMsgBadVendor = 182;
constexpr std::uint32_t kMsgNotLoggedIn = 183;

std::size_t length(const char16_t* text);
// A copy of the text in the block's sub-pool (null for null).
char16_t* dup(KvDbRequest* block, std::u16string_view text);
char16_t* dup(kvstg_context* storage, kvstg_pool* pool, std::u16string_view text);
// Copies into out, cut to capacity - 1 units; answers the units copied.
std::int32_t copy_to(char16_t* out, std::int32_t capacity, std::u16string_view text);
// Status 999, SQL code -1 and the message of the string table with the
// argument put in place of its "%s".
void fail(KvDbRequest* block, std::uint32_t message, std::u16string_view argument = {});
// Sets the code and calls the router; a block without one fails.
void send(KvDbRequest* block, std::int32_t code);

inline char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
bool equals_nocase(std::u16string_view a, std::u16string_view b);

}  // namespace kvshared::dbi

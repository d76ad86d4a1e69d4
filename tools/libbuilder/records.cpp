/*
 * Converts between simple type names, codes and type words, and keeps the lookup table that is
 * stored together with its constant pool. An entry holds its name as a pool offset, so adding an
 * entry puts the text into the pool first and a search reads it back from there. Entries are known
 * by their index, which the adding methods return, so existing entries must keep their positions.
 */
#include "tools/libbuilder/records.h"

#include <array>

namespace kvbuild {
namespace {

constexpr std::array<std::u16string_view, kSimpleTypeCount> kSimpleNames = {
    u"void",   u"integer",  u"long", u"real",   u"double",      u"decimal",   u"string",   u"boolean",
    u"any",    u"unsignedinteger", u"unsignedlong", u"blob", u"date", u"time", u"datetime", u"cursor",
    u"dbproc", u"basictype", u"character", u"objhandle", u"longlong", u"byte"};

// Indexed by type code like kSimpleNames, so both must keep the same order and length: code 6 is
// string and S, code 21 is byte and E.
constexpr std::u16string_view kSignatureLetters = u"QILFDMSBANUOYTWJPGHZKE";

}  // namespace

std::optional<std::uint16_t> simple_type_code(std::u16string_view name) {
  std::u16string lower(name);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (std::uint16_t i = 0; i < kSimpleTypeCount; ++i) {
    if (kSimpleNames[i] == lower) return i;
  }
  // The short forms are not in the name table, so they do not survive a round trip: INT is read as
  // 1, and simple_type_name(1) gives integer.
  if (lower == u"int") return kTypeInteger;
  if (lower == u"uint") return kTypeUInt;
  if (lower == u"ulong") return kTypeULong;
  if (lower == u"char") return kTypeChar;
  if (lower == u"bool") return kTypeBoolean;
  return std::nullopt;
}

std::u16string simple_type_name(std::uint16_t code) {
  return code < kSimpleTypeCount ? std::u16string(kSimpleNames[code]) : std::u16string();
}

std::u16string type_word_text(std::uint16_t word) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string s = u"0x";
  for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(word >> shift) & 0xF];
  return s;
}

char16_t signature_letter(std::uint16_t code) { return code < kSimpleTypeCount ? kSignatureLetters[code] : u'?'; }

std::uint16_t default_style(std::uint16_t type_word) {
  if (type_word >= 0x4000) return 0x0D00;  // object references
  switch (type_word) {
    case kTypeInteger:
    case kTypeBoolean:
    case kTypeUInt:
    case kTypeChar:
    case kTypeByte:
      return 0x0500;
    case kTypeLong:
    case kTypeULong:
    case kTypeObjHandle:
      return 0x1D00;
    case kTypeReal:
      return 0x0900;
    case kTypeDecimal:
      return 0x0D3E;  // no declared fraction digits
    default:
      return 0x0D00;
  }
}

std::optional<std::uint16_t> LookSym::find(std::u16string_view name) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries out of use have name offset 0, which is no name of their own, so the style bit is
    // tested before the text is compared.
    if ((entries[i].style & 0x0100) && pool.text_at(entries[i].name) == name) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

std::uint16_t LookSym::append(std::u16string_view name) {
  LookupEntry e;
  e.name = pool.add_text(name);
  entries.push_back(e);
  return static_cast<std::uint16_t>(entries.size() - 1);
}

std::uint16_t LookSym::declare(std::u16string_view name) {
  if (auto found = find(name)) return *found;
  return append(name);
}

std::optional<std::uint16_t> LookSym::place(std::uint16_t index, std::u16string_view name) {
  if (index < entries.size() && (entries[index].style & 0x0100)) return std::nullopt;
  // With 2 entries and index 5 the table grows to 6: entries 2 to 4 stay zeroed and 5 is
  // overwritten below. The zeros are set by hand because a default LookupEntry counts as in use.
  if (index >= entries.size()) {
    LookupEntry unused{};
    unused.array_def = 0;
    unused.style = 0;
    unused.type = 0;
    entries.resize(index + 1u, unused);
  }
  LookupEntry e;
  e.name = pool.add_text(name);
  entries[index] = e;
  return index;
}

void write_lookup_entry(ByteWriter& out, const LookupEntry& e) {
  out.u16(e.flags);
  out.u16(e.reserved);
  out.u32(e.array_def);
  out.u32(e.name);
  out.u32(e.value);
  out.u16(e.style);
  out.u16(e.type);
}

void LookSym::write(ByteWriter& out) const {
  out.u16(lookup_growth);
  out.u16(pool_growth);
  out.u16(buckets);
  pool.write(out);
  // 20 is the sum of the widths in write_lookup_entry (2+2+4+4+4+2+2), so a change to a field
  // there must be matched here.
  out.u16(static_cast<std::uint16_t>(entries.size() * 20));
  for (const LookupEntry& e : entries) write_lookup_entry(out, e);
}

}  // namespace kvbuild

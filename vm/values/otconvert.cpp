// The conversion table of simple values and the byte-order routine of texts.
#include <array>
#include <cstring>
#include <utility>

#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace kvvm::ot {
// Builds a table of functions that turn a simple-typed record into another simple type in place,
// and adds a few routines for texts and character arrays. The table is worked out at compile time:
// for each pair of types a predicate decides whether a converter exists, and a template picks or
// generates it, leaving a null entry where there is none. A number converter reads the source out
// of the record, computes the target value, overwrites the value word and only then sets the new
// type and style. That order matters, because the record is both input and output. The null flag
// survives a conversion through the table.
std::int64_t truncate64(double d);
}

namespace {

using kvvm::ot::truncate64;

constexpr bool is_number(std::uint16_t t) {
  return t == OT_INTEGER || t == OT_UINT || t == OT_BYTE || t == OT_LONG || t == OT_ULONG || t == OT_LONGLONG ||
         t == OT_REAL || t == OT_DOUBLE || t == OT_DECIMAL;
}
constexpr bool is_identity(std::uint16_t t) {
  return t == OT_BLOB || t == OT_DATE || t == OT_TIME || t == OT_DATETIME || t == OT_CURSOR || t == OT_DBPROC ||
         t == OT_BASICTYPE || t == OT_OBJHANDLE;
}

// Equal types have an entry only where is_identity holds. OT_LONG to OT_LONG or OT_STRING to
// OT_STRING therefore has a null entry, and a caller must test for it.
constexpr bool has_converter(std::uint16_t from, std::uint16_t to) {
  if (from == to) return is_identity(from);
  if (is_number(from) && is_number(to)) return true;
  return (from == OT_STRING && to == OT_CHARACTER) || (from == OT_CHARACTER && to == OT_STRING);
}

constexpr std::uint16_t style_of(std::uint16_t t) {
  switch (t) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BYTE:
    case OT_CHARACTER: return 0x0500;
    case OT_LONG:
    case OT_ULONG: return 0x1D00;
    case OT_REAL: return 0x0900;
    default: return 0x0D00;
  }
}

// Keeps only the null bit of the old style. Call it after the value has been read and replaced,
// since reading looks at the old style.
void finish(OT_DATA_NODE* r, std::uint16_t to) {
  r->style = static_cast<std::uint16_t>(style_of(to) | (r->style & OT_STYLE_NULL));
  r->type = to;
}

const void* source_data(ob_this* s, const OT_DATA_NODE* r, std::uint16_t from, std::uint16_t to) {
  // A null record has no data to follow. The callers keep their zeroed variable, so a null double
  // converts as 0.
  if (ot_is_null(r)) return nullptr;
  if (from == OT_LONGLONG && to == OT_DECIMAL) return ot_ptr<void>(r);
  return ot_get_valptr(s, r);
}

// The source as an exact integer (for integer sources) or a double.
struct Source {
  bool integral;
  std::int64_t i;
  double d;
};

// The small types take only their own low bits of the value word, so stray upper bits do no harm.
// The bits 0xFFFF read as -1 for OT_INTEGER and as 65535 for OT_UINT.
Source read(ob_this* s, const OT_DATA_NODE* r, std::uint16_t from, std::uint16_t to) {
  std::uint32_t w = static_cast<std::uint32_t>(r->value);
  switch (from) {
    case OT_INTEGER: return {true, static_cast<std::int16_t>(w), 0};
    case OT_UINT: return {true, static_cast<std::uint16_t>(w), 0};
    case OT_BYTE: return {true, static_cast<std::uint8_t>(w), 0};
    case OT_LONG: return {true, static_cast<std::int32_t>(w), 0};
    case OT_ULONG: return {true, w, 0};
    case OT_LONGLONG: {
      std::int64_t v = 0;
      if (const void* p = source_data(s, r, from, to)) std::memcpy(&v, p, 8);
      return {true, v, 0};
    }
    case OT_REAL: {
      float f;
      std::memcpy(&f, &w, 4);
      return {false, 0, f};
    }
    // Only OT_DOUBLE arrives here, because convert_number handles decimal sources without calling
    // read.
    default: {
      double d = 0.0;
      if (const void* p = source_data(s, r, from, to)) std::memcpy(&d, p, 8);
      return {false, 0, d};
    }
  }
}

// Pairs whose value word can stay as it is, since the target uses the same or fewer low bits.
// OT_INTEGER to OT_LONG is not among them: 0xFFFF must be widened to 0xFFFFFFFF to remain -1.
bool relabels(std::uint16_t from, std::uint16_t to) {
  auto narrowOrSame = [](std::uint16_t t) { return t == OT_INTEGER || t == OT_UINT || t == OT_BYTE; };
  if ((from == OT_INTEGER || from == OT_UINT) && narrowOrSame(to)) return true;
  if ((from == OT_LONG || from == OT_ULONG) && (narrowOrSame(to) || to == OT_LONG || to == OT_ULONG)) return true;
  return false;
}

void store_bits32(OT_DATA_NODE* r, std::uint32_t v) { r->value = v; }

void store_real(OT_DATA_NODE* r, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  r->value = bits;
}

// Replaces the value word with the address of a new copy of the data, so the source must have been
// read before this call.
void store_block(ob_this* s, OT_DATA_NODE* r, const void* data, std::uint32_t size) {
  r->value = ot_word(kvvm::ot::dup_bytes(s, data, size));
}

template <std::uint16_t From, std::uint16_t To>
std::int32_t convert_number(ob_this* s, OT_DATA_NODE* r) {
  if (relabels(From, To)) {
    finish(r, To);
    return 1;
  }
  if constexpr (From == OT_DECIMAL) {
    SHDEC d{};
    if (const void* p = source_data(s, r, From, To)) std::memcpy(&d, p, 16);
    switch (To) {
      case OT_INTEGER: {
        std::int16_t v = 0;
        shDecToInt(&v, &d);
        // The cast to unsigned stops sign extension: -1 is stored as 0xFFFF, not 0xFFFFFFFF.
        store_bits32(r, static_cast<std::uint16_t>(v));
        break;
      }
      case OT_UINT: {
        std::uint16_t v = 0;
        shDecToUint(&v, &d);
        store_bits32(r, v);
        break;
      }
      case OT_BYTE: {
        std::uint8_t v = 0;
        shDecToByte(&v, &d);
        store_bits32(r, v);
        break;
      }
      case OT_LONG: {
        std::int32_t v = 0;
        shDecToLong(&v, &d);
        store_bits32(r, static_cast<std::uint32_t>(v));
        break;
      }
      case OT_ULONG: {
        std::uint32_t v = 0;
        shDecToUlong(&v, &d);
        store_bits32(r, v);
        break;
      }
      case OT_LONGLONG: {
        std::int64_t v = 0;
        shDecToLonglong(&v, &d);
        store_block(s, r, &v, 8);
        break;
      }
      case OT_REAL: {
        float f = 0;
        shDecToFloat(&f, &d);
        store_real(r, f);
        break;
      }
      case OT_DOUBLE: {
        double v = 0;
        shDecToDouble(&v, &d);
        store_block(s, r, &v, 8);
        break;
      }
      default: break;
    }
    finish(r, To);
    return 1;
  } else {
    Source src = read(s, r, From, To);
    // Used by the integer targets only. Their casts keep the low bits without a range check: 70000
    // stored as OT_INTEGER becomes 70000 - 65536 = 4464, and 300 stored as OT_BYTE becomes 44.
    std::int64_t whole = src.integral ? src.i : truncate64(src.d);
    switch (To) {
      case OT_INTEGER:
      case OT_UINT: store_bits32(r, static_cast<std::uint16_t>(whole)); break;
      case OT_BYTE: store_bits32(r, static_cast<std::uint8_t>(whole)); break;
      case OT_LONG:
      case OT_ULONG: store_bits32(r, static_cast<std::uint32_t>(whole)); break;
      case OT_LONGLONG: store_block(s, r, &whole, 8); break;
      // Integers go straight to float, not by way of double, so they are rounded once.
      case OT_REAL: store_real(r, src.integral ? static_cast<float>(src.i) : static_cast<float>(src.d)); break;
      case OT_DOUBLE: {
        double d = src.integral ? static_cast<double>(src.i) : src.d;
        store_block(s, r, &d, 8);
        break;
      }
      case OT_DECIMAL: {
        SHDEC d{};
        // Each source type has its own routine, so a 64-bit integer reaches the decimal without
        // losing digits in a double.
        switch (From) {
          case OT_INTEGER: shIntToDec(&d, static_cast<std::int16_t>(src.i)); break;
          case OT_UINT: shUintToDec(&d, static_cast<std::uint16_t>(src.i)); break;
          case OT_BYTE: shByteToDec(&d, static_cast<std::uint8_t>(src.i)); break;
          case OT_LONG: shLongToDec(&d, static_cast<std::int32_t>(src.i)); break;
          case OT_ULONG: shUlongToDec(&d, static_cast<std::uint32_t>(src.i)); break;
          case OT_LONGLONG: shLonglongToDec(&d, &src.i); break;
          case OT_REAL: {
            // Exact, because read widened this double from a float.
            float f = static_cast<float>(src.d);
            shFloatToDec(&d, &f);
            break;
          }
          default: shDoubleToDec(&d, &src.d); break;
        }
        store_block(s, r, &d, 16);
        break;
      }
      default: break;
    }
    finish(r, To);
    return 1;
  }
}

std::int32_t identity(ob_this*, OT_DATA_NODE*) { return 1; }

std::int32_t string_to_char(ob_this* s, OT_DATA_NODE* r) {
  const char16_t* text = ot_is_null(r) ? nullptr : static_cast<const char16_t*>(ot_get_valptr(s, r));
  // Takes the first UTF-16 unit only, so a surrogate pair yields just its high half. Null and
  // empty texts both give 0, but only the null one keeps the null flag.
  r->value = text ? text[0] : 0;
  finish(r, OT_CHARACTER);
  return 1;
}

std::int32_t char_to_string(ob_this* s, OT_DATA_NODE* r) {
  // A null character becomes a null text with no string created for it.
  r->value = ot_is_null(r) ? 0 : ot_word(ot_get_string_from_char(s, static_cast<char16_t>(r->value)));
  finish(r, OT_STRING);
  return 1;
}

template <std::size_t Index>
constexpr OT_CONVERTER entry() {
  // Rows are source types and columns are targets. With 22 types, index 47 is row 2, column 3.
  constexpr std::uint16_t from = Index / OT_SIMPLE_COUNT, to = Index % OT_SIMPLE_COUNT;
  // Must be decided at compile time, so that convert_number is instantiated only for pairs of
  // different number types.
  if constexpr (!has_converter(from, to)) {
    return nullptr;
  } else if constexpr (from == to) {
    return &identity;
  } else if constexpr (from == OT_STRING) {
    return &string_to_char;
  } else if constexpr (from == OT_CHARACTER) {
    return &char_to_string;
  } else {
    return &convert_number<from, to>;
  }
}

template <std::size_t... I>
constexpr std::array<OT_CONVERTER, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {entry<I>()...};
}

constexpr auto kTable = make_table(std::make_index_sequence<OT_SIMPLE_COUNT * OT_SIMPLE_COUNT>());

}  // namespace

extern "C" {

// The macro spells out 22 rows of 22 columns, so it has to change together with OT_SIMPLE_COUNT.
const OT_CONVERTER OT_CONVERSION_TABLE[OT_SIMPLE_COUNT * OT_SIMPLE_COUNT] = {
#define KV_ROW(n)                                                                                             \
  kTable[n * 22 + 0], kTable[n * 22 + 1], kTable[n * 22 + 2], kTable[n * 22 + 3], kTable[n * 22 + 4],        \
      kTable[n * 22 + 5], kTable[n * 22 + 6], kTable[n * 22 + 7], kTable[n * 22 + 8], kTable[n * 22 + 9],    \
      kTable[n * 22 + 10], kTable[n * 22 + 11], kTable[n * 22 + 12], kTable[n * 22 + 13], kTable[n * 22 + 14], \
      kTable[n * 22 + 15], kTable[n * 22 + 16], kTable[n * 22 + 17], kTable[n * 22 + 18], kTable[n * 22 + 19], \
      kTable[n * 22 + 20], kTable[n * 22 + 21]
    KV_ROW(0),  KV_ROW(1),  KV_ROW(2),  KV_ROW(3),  KV_ROW(4),  KV_ROW(5),  KV_ROW(6),  KV_ROW(7),
    KV_ROW(8),  KV_ROW(9),  KV_ROW(10), KV_ROW(11), KV_ROW(12), KV_ROW(13), KV_ROW(14), KV_ROW(15),
    KV_ROW(16), KV_ROW(17), KV_ROW(18), KV_ROW(19), KV_ROW(20), KV_ROW(21),
#undef KV_ROW
};

// Works in place and answers -1 for a null or empty text. For example, 0x0041 becomes 0x4100. A
// nonzero unit never swaps to zero, so the loop still ends at the original terminator.
std::int32_t ot_swap_utf16_bytes(char16_t* text) {
  if (!text || !*text) return -1;
  for (char16_t* p = text; *p; ++p) {
    // A byte-order mark stays as it is in either order.
    if (*p != 0xFEFF && *p != 0xFFFE) *p = static_cast<char16_t>((*p << 8) | (*p >> 8));
  }
  return 0;
}

// The record supplies the text and also receives the array. A null record hands on a null text.
std::int32_t ot_convert_string_to_chararray(ob_this* s, OT_DATA_NODE* r) {
  const char16_t* text = ot_is_null(r) ? nullptr : static_cast<const char16_t*>(ot_get_valptr(s, r));
  ot_create_chararray_from_string(s, text, r);
  return 1;
}

std::int32_t ot_convert_chararray_to_string(ob_this* s, OT_DATA_NODE* r) {
  // Read the array before the lines below overwrite the value and the type that describe it.
  char16_t* text = ot_is_null(r) ? nullptr : ot_get_string_from_chararray(s, ot_ptr<void>(r));
  r->value = ot_word(text);
  r->style = static_cast<std::uint16_t>(0x0D00 | (r->style & OT_STYLE_NULL));
  r->type = OT_STRING;
  return 1;
}

}  // extern "C"

// The change and full-state blobs of the Rowpane control, the data store and
// the Rowpane child: the engine's bytes into and out of script variables of
// type blob or string, the string holding the text form "KVBLOB" and two
// hexadecimal digits a byte.
#include "vm/builtins/rowpane/rpblob.h"

#include <array>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

constexpr char16_t kPrefix[] = u"KVBLOB";
constexpr std::size_t kPrefixUnits = 6;
constexpr std::uint16_t kNoDigit = 0xFFFF;
constexpr std::int32_t kNotABlob = -5, kNoMemory = -6;

// The two digits of every byte, high nibble first.
constexpr std::array<std::array<char16_t, 2>, 256> kDigits = [] {
  constexpr char16_t hex[] = u"0123456789ABCDEF";
  std::array<std::array<char16_t, 2>, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = {hex[b >> 4], hex[b & 15]};
  return t;
}();

// The value of every character below 256 that is a digit; 0xFF for the others.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> v{};
  v.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return v;
}();

inline std::uint8_t value_of(char16_t c) { return kValues[c & 0xFF] | (c >> 8 ? 0xFF : 0); }

void write_digits(const std::uint8_t* bytes, std::size_t count, char16_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto& d = kDigits[bytes[i]];
    out[2 * i] = d[0];
    out[2 * i + 1] = d[1];
  }
}

// The blob argument of SetChanges and SetFullState: a blob in place, or a
// string's text form decoded into a block of the session's storage context
// (owned, released by the destructor).
struct BlobArg {
  explicit BlobArg(ob_this* s) : s(s) {}
  ~BlobArg() {
    if (decoded) kvstg_fee(s->storage, decoded);
  }
  BlobArg(const BlobArg&) = delete;
  BlobArg& operator=(const BlobArg&) = delete;

  ob_this* s;
  bool isNull = false;
  const void* blob = nullptr;  // count and bytes
  void* decoded = nullptr;
  std::int32_t failure = -1;  // the result when there is no blob

  void read() {
    const OT_DATA_NODE* r = sf::variable_arg(s).record;
    isNull = !r || ot_is_null(r);
    if (isNull) return;
    if (r->type == OT_BLOB) {
      blob = sf::blob_of(s, r);
    } else if (r->type == OT_STRING) {
      const char16_t* text = sf::text_of(s, r);
      failure = fnrpHexStringToBlob(text ? text : u"", s->storage, &decoded);
      blob = failure == 0 ? decoded : nullptr;
    }
  }
};

// Moves the engine's bytes into the variable by its type (a blob, or a
// string holding the text form; any other type is left alone).
void assign_bytes(ob_this* s, const sf::Variable& v, const std::uint8_t* bytes, std::int32_t count) {
  if (!v.record || count <= 0 || !bytes) return;
  if (v.record->type == OT_BLOB) {
    sf::assign_bytes(s, v, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)));
  } else if (v.record->type == OT_STRING) {
    sf::assign_text(s, v, kvvm::rp::blob_text(bytes, static_cast<std::size_t>(count)));
  }
}

bool null_variable(const sf::Variable& v) { return !v.record || ot_is_null(v.record); }

}  // namespace

namespace kvvm::rp {

std::u16string blob_text(const std::uint8_t* bytes, std::size_t count) {
  std::u16string text(kPrefixUnits + 2 * count, u'\0');
  std::memcpy(text.data(), kPrefix, kPrefixUnits * sizeof(char16_t));
  write_digits(bytes, count, text.data() + kPrefixUnits);
  return text;
}

}  // namespace kvvm::rp

extern "C" {

std::uint16_t fnrpHexDigitValue(char16_t c) {
  const std::uint8_t v = value_of(c);
  return v == 0xFF ? kNoDigit : v;
}

std::int32_t fnrpBlobToHexString(ob_this* s, const std::uint8_t* bytes, std::uint32_t count, char16_t** text) {
  if (text) *text = nullptr;
  const std::uint64_t units = kPrefixUnits + 2ull * count + 1;
  if (!text || units * sizeof(char16_t) > 0xFFFFFFF0u) return kNoMemory;
  auto* out = static_cast<char16_t*>(kvvm::ot::alloc_block(s, static_cast<std::uint32_t>(units * sizeof(char16_t))));
  if (!out) return kNoMemory;
  std::memcpy(out, kPrefix, kPrefixUnits * sizeof(char16_t));
  if (count) write_digits(bytes, count, out + kPrefixUnits);
  out[units - 1] = 0;
  *text = out;
  return 0;
}

std::int32_t fnrpHexStringToBlob(const char16_t* text, kvstg_context* storage, void** blob) {
  if (blob) *blob = nullptr;
  if (!text || !blob) return kNotABlob;
  const std::size_t units = sf::text_length(text);
  // The prefix alone (or less), or an odd number of digits, is no blob.
  if (units <= kPrefixUnits || (units - kPrefixUnits) % 2 != 0) return kNotABlob;
  if (std::memcmp(text, kPrefix, kPrefixUnits * sizeof(char16_t)) != 0) return kNotABlob;
  const std::size_t count = (units - kPrefixUnits) / 2;
  if (count > 0xFFFFFFF0u - 5) return kNoMemory;
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(4 + count + 1), nullptr));
  if (!block) return kNoMemory;
  const auto n = static_cast<std::uint32_t>(count);
  std::memcpy(block, &n, 4);
  const char16_t* digits = text + kPrefixUnits;
  // A character that is no digit has a value above 15: its mark is gathered
  // and looked at once, after the loop.
  std::uint8_t marks = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t high = value_of(digits[2 * i]);
    const std::uint8_t low = value_of(digits[2 * i + 1]);
    marks |= high | low;
    block[4 + i] = static_cast<std::uint8_t>(high << 4 | (low & 15));
  }
  if (marks & 0xF0) {
    kvstg_fee(storage, block);
    return kNotABlob;
  }
  block[4 + count] = 0;
  *blob = block;
  return 0;
}

std::int32_t fnrpGetChanges(ob_this* s, std::uint32_t argc) {
  const sf::Variable v = sf::variable_arg(s);
  bool isNull = null_variable(v);
  void* cookie = nullptr;
  if (argc > 1) {
    std::int32_t n = 0;
    cookie = ot_get_valptr_arg(s, &n);
    isNull = isNull || n;
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = -1;
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::uint8_t* blob = nullptr;
    std::int32_t count = 0;
    m->GetChanges(e, &blob, cookie, &code, &count);
    assign_bytes(s, v, blob, count);
    if (blob) {
      if (IKV_RP_ExternalFunctions* x = external(s, e)) x->FreeMem(e, blob);
    }
  }
  set_long(s, code, isNull);
  return 1;
}

std::int32_t fnrpGetFullState(ob_this* s, std::uint32_t) {
  const sf::Variable v = sf::variable_arg(s);
  const bool isNull = null_variable(v);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = -1;
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::uint8_t* blob = nullptr;
    std::int32_t count = 0;
    m->GetFullState(e, &blob, &count, &code);
    assign_bytes(s, v, blob, count);
    if (blob) {
      if (IKV_RP_ExternalFunctions* x = external(s, e)) x->FreeMem(e, blob);
    }
  }
  set_long(s, code, isNull);
  return 1;
}

std::int32_t fnSetChanges(ob_this* s, std::uint32_t argc) {
  BlobArg b(s);
  b.read();
  std::int16_t resolution = 0;
  if (argc > 1) {
    std::int32_t n = 0;
    resolution = static_cast<std::int16_t>(ot_get_simple_intarg(s, &n));
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = b.failure;
  if (b.blob) {
    result = -1;
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      std::int32_t code = -1;
      m->SetChanges(e, ot_blob_bytes(b.blob), static_cast<std::int32_t>(ot_blob_size(b.blob)), resolution, &code);
      result = code == 0 ? 1 : code == kNotABlob ? -1 : code;
    }
  }
  set_int(s, result, b.isNull);
  return 1;
}

std::int32_t fnSetFullState(ob_this* s, std::uint32_t) {
  BlobArg b(s);
  b.read();
  OB_OBJECT* self = receiver(s);
  std::int32_t result = b.failure;
  if (b.blob) {
    // The engine builds the Rowpane anew, also for a receiver that has no
    // instance yet: it is called without an engine handle too.
    Engine e = fnrpGetEngine(s, self);
    if (IKV_RP_SemanticFunctions* m = semantic_objects(s)) {
      std::int32_t code = -1;
      m->SetFullState(e, FN_RPGetHandle(s, self), ot_blob_bytes(b.blob), static_cast<std::int32_t>(ot_blob_size(b.blob)),
                      system_class(s, self) == kClassDataStore ? 1 : 0, s, s, self, &code);
      result = code;
    }
  }
  set_int(s, result, b.isNull);
  return 1;
}

}  // extern "C"

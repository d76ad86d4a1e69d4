// Calls of external functions in outside libraries.
#include "vm/values/otdll.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/extcall/extcall.h"
#include "base/strings/kvstgstr.h"
#include "base/textfile/textfile.h"
#include "base/process/kvprocess.h"
#include "platform/sync/guard.h"
#include "platform/text/text.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otrecord.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::int32_t kUnsupported = 20510;
constexpr std::int32_t kOpenFailed = 20514;
constexpr std::int32_t kCallFailed = 20515;
constexpr std::int32_t kStackMismatch = 20542;
constexpr std::int32_t kNullStructure = 20568;

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- the library cache

struct Library {
  std::u16string name;
  kvp::HMODULE module;
};

struct DllCache {
  std::vector<Library> libraries;
  std::map<std::uint64_t, void*> bound;  // by group id, class word and routine id
};

ob_this* root_of(ob_this* s) {
  while (s->parent && s->parent != s) s = s->parent;
  return s;
}

void free_cache(void* p) {
  auto* c = static_cast<DllCache*>(p);
  for (const Library& l : c->libraries) os_closelib(l.module);
  delete c;
}

DllCache& cache_of(ob_this* root) {
  kvvm::ot::SessionState& st = kvvm::ot::state(root);
  if (!st.dlls) {
    st.dlls = new DllCache;
    st.freeDlls = free_cache;
  }
  return *static_cast<DllCache*>(st.dlls);
}

struct TreeLock {
  explicit TreeLock(ob_this* s) : s_(s->lock ? ob_enter_critical_section(s) : nullptr) {}
  ~TreeLock() {
    if (s_) ob_leave_critical_section(s_);
  }
  ob_this* s_;
};

bool same_name(const std::u16string& a, const char16_t* b) {
  if (a.size() != std::char_traits<char16_t>::length(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------- texts in the code page

// Texts and characters of the "ansi" option go in the process's ANSI code
// page: the one the run time's text files and saves use (KV_ANSI_CODEPAGE,
// windows-1252 when unset), whatever the locale's codeset is.

// A text as the code page, in a scratch block of 2 x (length + 1) bytes, the
// room a UTF-16 text of that length holds.
struct AnsiText {
  std::vector<char> bytes;
};

// The units of a text in the code page (nul-terminated) as far as they
// convert: *failed tells whether a byte began no character.
std::u16string decode(const char* bytes, bool* failed) {
  const std::size_t n = std::strlen(bytes);
  std::u16string out(2 * n + 1, u'\0');
  std::int32_t bad = 0;
  const std::uint32_t units = mbstowcs_force(out.data(), bytes, static_cast<std::uint32_t>(out.size()), &bad);
  out.resize(units < out.size() ? units : out.size());
  *failed = bad != 0;
  return out;
}

// The character that the bytes at `at` begin: its units and the bytes it
// takes (at most 4, and what is left); no units when none begins there.
std::pair<std::u16string, std::size_t> char_at(std::string_view bytes, std::size_t at) {
  for (std::size_t k = 1; k <= 4 && at + k <= bytes.size(); ++k) {
    const std::string one(bytes.substr(at, k));
    bool failed = false;
    std::u16string units = decode(one.c_str(), &failed);
    if (!failed && !units.empty()) return {std::move(units), k};
  }
  return {std::u16string(), 0};
}

// One character (a unit, or a surrogate pair) in the code page; empty when
// it has no form there.
std::string ansi_of(std::u16string_view one) {
  char bytes[16];
  if (one.empty() || one.size() > 2) return std::string();
  const std::int32_t n = kvstg_strtoansi_with_zero(bytes, one.data(), static_cast<std::int32_t>(one.size()));
  return n > 0 && static_cast<std::size_t>(n) <= sizeof bytes ? std::string(bytes, static_cast<std::size_t>(n))
                                                               : std::string();
}

// What a callee wrote into a multibyte block (up to its first zero byte),
// back as UTF-16. A byte that has no character in the code page ends the
// text, or with KV_REPLACE_ERRCHAR set to a value beginning with "t"
// becomes "?" (the variable is read anew).
std::u16string from_ansi(std::vector<char>& bytes, bool repair) {
  if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
  for (;;) {
    bool failed = false;
    std::u16string whole = decode(bytes.data(), &failed);
    if (!failed) return whole;
    // The characters before the first byte that begins none.
    const std::string_view text(bytes.data(), std::strlen(bytes.data()));
    std::u16string out;
    std::size_t at = 0;
    while (at < text.size()) {
      auto [units, taken] = char_at(text, at);
      if (!taken) break;
      out += units;
      at += taken;
    }
    const char* replace = repair ? std::getenv("KV_REPLACE_ERRCHAR") : nullptr;
    if (at >= text.size() || !replace || (replace[0] != 't' && replace[0] != 'T')) return out;
    bytes[at] = '?';
  }
}

// The text in the code page in a block of room bytes, ended by a zero byte:
// a character without a form becomes "?", and characters that would pass
// the block's end are left out.
std::vector<char> to_ansi(const char16_t* text, std::size_t room) {
  std::vector<char> bytes(room, 0);
  if (!text || room == 0) return bytes;
  const std::u16string_view t(text);
  if (t.size() < 0x10000000u) {
    const auto units = static_cast<std::int32_t>(t.size());
    const std::int32_t n = kvstg_strtoansi_with_zero(nullptr, t.data(), units);
    if (n >= 0 && static_cast<std::size_t>(n) < room) {
      kvstg_strtoansi_with_zero(bytes.data(), t.data(), units);
      return bytes;
    }
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t units =
        i + 1 < t.size() && (t[i] & 0xFC00) == 0xD800 && (t[i + 1] & 0xFC00) == 0xDC00 ? 2 : 1;
    std::string one = ansi_of(t.substr(i, units));
    if (one.empty()) one = "?";
    if (k + one.size() >= room) break;
    std::memcpy(&bytes[k], one.data(), one.size());
    k += one.size();
    i += units;
  }
  return bytes;
}

// One character as its first byte in the code page, 0 staying 0; and back.
std::uint8_t char_to_ansi(char16_t c) {
  if (!c) return 0;
  const std::string one = ansi_of(std::u16string_view(&c, 1));
  return one.empty() ? 0 : static_cast<std::uint8_t>(one[0]);
}
// Decodes the character at bytes (at most `available`, 3 read): its unit and
// the bytes it took; 0 and 1 for a zero or undecodable byte.
std::pair<char16_t, std::size_t> char_from_ansi(const std::uint8_t* bytes, std::size_t available) {
  if (!available || !bytes[0]) return {0, 1};
  const std::string_view view(reinterpret_cast<const char*>(bytes), available < 3 ? available : 3);
  const auto [units, taken] = char_at(view.substr(0, strnlen(view.data(), view.size())), 0);
  return taken ? std::pair<char16_t, std::size_t>{units[0], taken} : std::pair<char16_t, std::size_t>{0, 1};
}

// ---------------------------------------------------------------- one call

// An argument passed by reference, or a structure or an array.
struct ArgRecord {
  std::int32_t kind;  // 0 simple by reference, 1 array, 2 structure
  Bytes buffer;
  bool hasBuffer = false;
  OT_DATA_NODE* target;
  OT_DATA_NODE* argument;
  bool byRef;
  std::uint16_t type;
  std::vector<char> ansi;  // a by-reference text passed in the code page
};

// Texts of structures and arrays passed in the code page, to find again on
// the way back.
struct CallState {
  ob_this* s;
  bool unicode;
  std::vector<std::vector<char>> texts;
};

bool is_structure(const OT_DATA_NODE* r) {
  return !ot_is_simple(r->type) && r->type < 0xC000 && ot_storage(r) == OT_STORE_POINTER && !ot_is_refpkt(r) &&
         !ot_is_array(r) && (r->style & OT_STYLE_AUTOINST);
}

template <typename T>
void put(Bytes& b, std::size_t& at, T v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
  at += sizeof v;
}
template <typename T>
T take(const Bytes& b, std::size_t& at) {
  T v{};
  if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
  at += sizeof v;
  return v;
}

void marshal_struct(CallState& c, Bytes& b, std::size_t& at, void* instance, bool* any);
void marshal_array(CallState& c, Bytes& b, std::size_t& at, void* array, std::uint16_t type, bool* any);

const char16_t* text_of(ob_this* s, const OT_DATA_NODE* r) {
  return static_cast<const char16_t*>(ot_is_null(r) ? nullptr : ot_get_valptr(s, r));
}

// A text's pointer for a structure or array: UTF-16 as it is, or a copy in
// the code page kept for the call.
std::uintptr_t text_pointer(CallState& c, const OT_DATA_NODE* r) {
  const char16_t* t = text_of(c.s, r);
  if (t && c.unicode && kvvm::ot::is_shared_empty_text(t)) {
    // The function may write into the text it is handed: the shared empty
    // text goes out as a copy of the call's, which comes back as a new text.
    c.texts.emplace_back(2, '\0');
    return ot_word(c.texts.back().data());
  }
  if (!t || c.unicode) return ot_word(t);
  c.texts.push_back(to_ansi(t, 2 * (std::char_traits<char16_t>::length(t) + 1)));
  return ot_word(c.texts.back().data());
}

const void* blob_bytes(ob_this* s, const OT_DATA_NODE* r) {
  const void* blob = ot_is_null(r) ? nullptr : ot_get_valptr(s, r);
  return blob ? ot_blob_bytes(blob) : nullptr;
}

// One value of a simple type by the layout table; false for a type without one.
bool marshal_simple(CallState& c, Bytes& b, std::size_t& at, const OT_DATA_NODE* r, std::uint16_t type, bool field) {
  ob_this* s = c.s;
  switch (type) {
    case OT_INTEGER: put<std::int16_t>(b, at, static_cast<std::int16_t>(ot_get_int_value(s, r))); return true;
    case OT_UINT: put<std::uint16_t>(b, at, static_cast<std::uint16_t>(ot_get_uint_value(s, r))); return true;
    case OT_BOOLEAN: put<std::uint16_t>(b, at, static_cast<std::uint16_t>(r->value)); return true;
    case OT_BYTE: put<std::uint8_t>(b, at, ot_get_byte_value(s, r)); return true;
    case OT_LONG: put<std::int32_t>(b, at, ot_get_long_value(s, r)); return true;
    case OT_ULONG: put<std::uint32_t>(b, at, ot_get_ulong_value(s, r)); return true;
    case OT_REAL: put<float>(b, at, ot_get_float_value(s, r)); return true;
    case OT_DOUBLE:
    case OT_DECIMAL: put<double>(b, at, r->value ? ot_get_double_value(s, r) : 0.0); return true;
    case OT_LONGLONG: put<std::int64_t>(b, at, r->value ? ot_get_longlong_value(s, r) : 0); return true;
    case OT_STRING: put<std::uintptr_t>(b, at, text_pointer(c, r)); return true;
    case OT_BLOB:
      if (field && (r->style & OT_STYLE_FIELD) == 0x0002) {
        const void* blob = ot_is_null(r) ? nullptr : ot_get_valptr(s, r);
        const std::uint32_t n = blob ? ot_blob_size(blob) : 0;
        if (b.size() < at + n) b.resize(at + n);
        if (n) std::memcpy(b.data() + at, ot_blob_bytes(blob), n);
        at += n;
      } else {
        put<std::uintptr_t>(b, at, ot_word(blob_bytes(s, r)));
      }
      return true;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: put<std::uintptr_t>(b, at, ot_word(ot_is_null(r) ? nullptr : ot_get_valptr(s, r))); return true;
    case OT_CHARACTER:
      if (c.unicode) {
        put<std::uint16_t>(b, at, static_cast<std::uint16_t>(r->value));
      } else {
        put<std::uint8_t>(b, at, char_to_ansi(static_cast<char16_t>(r->value)));
      }
      return true;
    default: return false;
  }
}

// Calls visit(index, copy of the field's record) for each field of the
// instance in declaration order.
template <typename Visit>
void each_field(void* instance, Visit visit) {
  if (!instance) return;
  auto* o = static_cast<OB_OBJECT*>(instance);
  std::uint32_t count = 0;
  std::uint16_t first = 0;
  o->getFieldCount(&count);
  o->getFirstUserField(&first);
  for (std::uint32_t i = first; i < count; ++i) {
    OT_DATA_NODE f{};
    if (o->getField(i, &f) >= 0) visit(o, i, f);
  }
}

void marshal_struct(CallState& c, Bytes& b, std::size_t& at, void* instance, bool* any) {
  each_field(instance, [&](OB_OBJECT*, std::uint32_t, OT_DATA_NODE f) {
    if (ot_is_array(&f)) {
      marshal_array(c, b, at, ot_ptr<void>(&f), f.type, any);
    } else if (is_structure(&f)) {
      marshal_struct(c, b, at, ot_ptr<void>(&f), any);
    } else if (marshal_simple(c, b, at, &f, f.type, true)) {
      *any = true;
    }
  });
}

bool holds_structures(ob_this* s, void* array, std::uint32_t count) {
  if (!count) return false;
  const OT_DATA_NODE* first = ot_array_index(s, array, 0);
  return first && is_structure(first);
}

// An array of structures: visit(instance) for each element that is set, in
// index order (null elements are skipped both ways); false for other arrays.
template <typename Visit>
bool each_structure(ob_this* s, void* array, std::uint32_t count, Visit visit) {
  if (!holds_structures(s, array, count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE* e = ot_array_index(s, array, i);
    if (e && e->value && !ot_is_null(e)) visit(ot_ptr<void>(e));
  }
  return true;
}

void marshal_array(CallState& c, Bytes& b, std::size_t& at, void* array, std::uint16_t type, bool* any) {
  if (!array) return;
  ob_this* s = c.s;
  const std::uint32_t count = ot_array_num_items(s, array);
  if (each_structure(s, array, count, [&](void* e) { marshal_struct(c, b, at, e, any); })) return;
  *any = true;
  if (type == OT_CHARACTER && !c.unicode) {
    // An area of exactly count bytes; characters that would pass its end are dropped.
    if (b.size() < at + count) b.resize(at + count);
    std::size_t k = 0, previous = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto ch = static_cast<char16_t>(ot_array_index(s, array, i)->value);
      char bytes[8] = {};
      std::size_t n = 1;
      if (ch) {
        const std::string one = ansi_of(std::u16string_view(&ch, 1));
        n = !one.empty() && one.size() <= sizeof bytes ? one.size() : previous;
        if (!one.empty() && one.size() <= sizeof bytes) std::memcpy(bytes, one.data(), one.size());
      }
      if (k + n > count) break;
      std::memcpy(b.data() + at + k, bytes, n);
      k += n;
      previous = n;
    }
    at += count;
    return;
  }
  if (b.size() < at) b.resize(at);
  for (std::uint32_t i = 0; i < count; ++i) marshal_simple(c, b, at, ot_array_index(s, array, i), type, false);
}

void unmarshal_struct(CallState& c, const Bytes& b, std::size_t& at, void* instance);
void unmarshal_array(CallState& c, const Bytes& b, std::size_t& at, void* array, std::uint16_t type);

// A text read back: p is the pointer now in the buffer. Answers whether the
// value changed (and must be stored back).
bool string_back(CallState& c, OT_DATA_NODE* r, std::uintptr_t p) {
  ob_this* s = c.s;
  const char16_t* own = text_of(s, r);
  std::vector<char>* copy = nullptr;
  if (!c.unicode && p)
    for (auto& t : c.texts)
      if (ot_word(t.data()) == p) copy = &t;
  if (copy) {
    // The copy in the code page that went out, back as UTF-16.
    std::u16string text = from_ansi(*copy, false);
    if (own && text == own) return false;
    ot_free_val_ptr(s, r);
    r->value = ot_word(kvvm::ot::dup_string(s, text.c_str()));
    return true;
  }
  if (p == ot_word(own)) return false;
  // The copy that went out for the shared empty text, left empty.
  if (c.unicode && own && kvvm::ot::is_shared_empty_text(own) && p && !*reinterpret_cast<const char16_t*>(p))
    return false;
  ot_free_val_ptr(s, r);
  const char16_t* incoming = reinterpret_cast<const char16_t*>(p);
  if (!incoming) {
    r->value = 0;
    r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER | OT_STYLE_NULL);
    return true;
  }
  std::u16string text;
  if (c.unicode) {
    text = incoming;
  } else {
    const char* bytes = reinterpret_cast<const char*>(p);
    std::vector<char> copy(bytes, bytes + std::strlen(bytes) + 1);
    text = from_ansi(copy, false);
  }
  r->value = ot_word(kvvm::ot::dup_string(s, text.c_str()));
  r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_STORAGE | OT_STYLE_NULL)) | OT_STORE_POINTER);
  return true;
}

// One value back by the layout table into the record; answers whether the
// record must be stored back into its instance.
bool unmarshal_simple(CallState& c, const Bytes& b, std::size_t& at, OT_DATA_NODE* r, std::uint16_t type, bool field) {
  ob_this* s = c.s;
  auto word = [&](std::uint32_t v, std::uintptr_t mask) {
    r->value = (r->value & ~mask) | (v & mask);
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    return true;
  };
  switch (type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BOOLEAN: return word(take<std::uint16_t>(b, at), 0xFFFF);
    case OT_BYTE: return word(take<std::uint8_t>(b, at), 0xFF);
    case OT_LONG:
    case OT_ULONG:
    case OT_REAL: return word(take<std::uint32_t>(b, at), 0xFFFFFFFFu);
    case OT_DOUBLE: ot_assign_lvalue_double(s, r, take<double>(b, at), 0); return true;
    case OT_DECIMAL: {
      const double d = take<double>(b, at);
      SHDEC v{};
      shDoubleToDec(&v, &d);
      ot_assign_lvalue_dec(s, r, &v, 0);
      return true;
    }
    case OT_LONGLONG: ot_assign_lvalue_longlong(s, r, take<std::int64_t>(b, at), 0); return true;
    case OT_STRING: return string_back(c, r, take<std::uintptr_t>(b, at));
    case OT_BLOB:
      if (field && (r->style & OT_STYLE_FIELD) == 0x0002) {
        void* blob = ot_is_null(r) ? nullptr : ot_get_valptr(s, r);
        const std::uint32_t n = blob ? ot_blob_size(blob) : 0;
        if (n && at + n <= b.size()) std::memcpy(ot_blob_bytes(blob), b.data() + at, n);
        at += n;
      } else {
        at += sizeof(std::uintptr_t);
      }
      return false;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: at += sizeof(std::uintptr_t); return false;
    case OT_CHARACTER:
      if (c.unicode) return word(take<std::uint16_t>(b, at), 0xFFFF);
      {
        const auto [ch, n] = char_from_ansi(b.data() + at, at < b.size() ? b.size() - at : 0);
        (void)n;
        at += 1;
        return word(ch, 0xFFFF);
      }
    default: return false;
  }
}

void unmarshal_struct(CallState& c, const Bytes& b, std::size_t& at, void* instance) {
  ob_this* s = c.s;
  each_field(instance, [&](OB_OBJECT* o, std::uint32_t i, OT_DATA_NODE f) {
    if (ot_is_array(&f)) {
      unmarshal_array(c, b, at, ot_ptr<void>(&f), f.type);
    } else if (is_structure(&f)) {
      unmarshal_struct(c, b, at, ot_ptr<void>(&f));
    } else {
      // A record of the field's own, stored back through the instance.
      OT_DATA_NODE copy = f;
      const bool inline_data = f.type == OT_DOUBLE || f.type == OT_DECIMAL || f.type == OT_LONGLONG;
      if (inline_data) copy = {0, static_cast<std::uint16_t>(f.style & ~OT_STYLE_NULL), f.type};
      if (f.type == OT_STRING) copy.value = ot_word(kvvm::ot::dup_string(s, text_of(s, &f) ? text_of(s, &f) : u""));
      if (f.type == OT_STRING && ot_is_null(&f)) {
        kvvm::ot::free_block(s, ot_ptr<void>(&copy));
        copy.value = 0;
      }
      // setField takes over the blocks of doubles, longlongs and texts and
      // copies a decimal.
      const bool stored = unmarshal_simple(c, b, at, &copy, f.type, true) && o->setField(i, &copy) == 0;
      if ((inline_data || f.type == OT_STRING) && (!stored || f.type == OT_DECIMAL)) ot_free_val_ptr(s, &copy);
    }
  });
}

void unmarshal_array(CallState& c, const Bytes& b, std::size_t& at, void* array, std::uint16_t type) {
  if (!array) return;
  ob_this* s = c.s;
  const std::uint32_t count = ot_array_num_items(s, array);
  if (each_structure(s, array, count, [&](void* e) { unmarshal_struct(c, b, at, e); })) return;
  if (type == OT_CHARACTER && !c.unicode) {
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      char16_t ch = 0;
      if (k < count) {
        const auto [unit, n] = char_from_ansi(b.data() + at + k, count - k);
        ch = unit;
        k += n;
      }
      OT_DATA_NODE* e = ot_array_index(s, array, i);
      e->value = ch;
      e->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    }
    at += count;
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) unmarshal_simple(c, b, at, ot_array_index(s, array, i), type, false);
}

// ---------------------------------------------------------------- the guard

// Runs the call inside the platform's structured-exception guard; a machine
// fault goes to the unexpected-exception handler (its log line and, when the
// environment asks, a dump) and ends the call. A C++ exception ends it too.
// 0 when the call did not return normally.
struct GuardedRun {
  void (*call)(void*);
  void* data;
  bool thrown;
};

void guarded_body(void* p) {
  auto* r = static_cast<GuardedRun*>(p);
  try {
    r->call(r->data);
  } catch (...) {
    r->thrown = true;
  }
}

std::int32_t guard_filter(kvp::ExceptionPointers* info, void*) {
  KV_HandleException(info, u"ot_run_dllfunccall");
  return kvp::EXCEPTION_EXECUTE_HANDLER;
}

std::int32_t guarded(void (*call)(void*), void* data, void*) {
  GuardedRun run{call, data, false};
  const std::uint32_t code = kvp::seh::guarded_call(guarded_body, &run, guard_filter, nullptr);
  return code == 0 && !run.thrown ? 1 : 0;
}

// ---------------------------------------------------------------- the return value

std::int32_t refuse(ob_this* s, const char16_t* name) {
  _rt_formatted_error(s, kUnsupported, name);
  return 0;
}

std::int32_t set_return(ob_this* s, std::uint16_t type, const std::uint8_t* result, bool unicode, const char16_t* name) {
  auto word = [&](std::uint32_t v, std::uint16_t style) {
    const OT_DATA_NODE r{v, style, type};
    ot_set_return_val(s, &r);
    return 1;
  };
  std::uint32_t w32 = 0;
  std::memcpy(&w32, result, 4);
  switch (type) {
    case OT_VOID: return 1;
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_UINT: return word(w32 & 0xFFFF, 0x0500);
    case OT_BYTE: return word(result[0], 0x0500);
    case OT_LONG:
    case OT_ULONG: return word(w32, 0x1D00);
    case OT_REAL: return word(w32, 0x0900);
    case OT_DOUBLE: {
      double d;
      std::memcpy(&d, result, 8);
      ot_set_return_double(s, &d, 0);
      return 1;
    }
    case OT_DECIMAL: {
      double d;
      std::memcpy(&d, result, 8);
      // The return slot takes the block over.
      auto* v = static_cast<SHDEC*>(kvvm::ot::alloc_block(s, sizeof(SHDEC)));
      if (!v) return 0;
      shDoubleToDec(v, &d);
      ot_set_return_dec(s, v, 0);
      return 1;
    }
    case OT_LONGLONG: {
      std::int64_t v;
      std::memcpy(&v, result, 8);
      ot_set_return_longlong(s, &v, 0);
      return 1;
    }
    case OT_STRING: {
      std::uintptr_t p = 0;
      std::memcpy(&p, result, sizeof p);
      std::u16string text;
      if (p && unicode) {
        text = reinterpret_cast<const char16_t*>(p);
      } else if (p) {
        const char* bytes = reinterpret_cast<const char*>(p);
        std::vector<char> copy(bytes, bytes + std::strlen(bytes) + 1);
        text = from_ansi(copy, false);
      }
      const OT_DATA_NODE r{ot_word(kvvm::ot::dup_string(s, text.c_str())), 0x0D00, OT_STRING};
      ot_set_return_val(s, &r);
      return 1;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      std::uintptr_t p = 0;
      std::memcpy(&p, result, sizeof p);
      static const std::uint8_t zeros[12] = {};
      const OT_DATA_NODE r{ot_word(kvvm::ot::dup_bytes(s, p ? reinterpret_cast<const void*>(p) : zeros, 12)), 0x0D00,
                           type};
      ot_set_return_val(s, &r);
      return 1;
    }
    case OT_CHARACTER:
      if (unicode) return word(w32 & 0xFFFF, 0x0500);
      return word(char_from_ansi(result, 1).first, 0x0500);
    default: return refuse(s, name);
  }
}

// ---------------------------------------------------------------- marshalling

struct Marshalled {
  std::vector<ArgRecord> records;
  CallState call;
  std::vector<std::vector<char>> byValueTexts;  // texts passed by value in the code page
  std::uint32_t count = 0;                      // the call's arguments

  // Both lists take room for every argument at their first entry: a call of
  // plain values by value allocates neither.
  ArgRecord& keep(ArgRecord&& rec) {
    if (records.empty()) records.reserve(count);
    records.push_back(std::move(rec));
    return records.back();
  }
  std::vector<char>& keep_text(std::vector<char>&& bytes) {
    if (byValueTexts.empty()) byValueTexts.reserve(count);
    byValueTexts.push_back(std::move(bytes));
    return byValueTexts.back();
  }
};

OT_DATA_NODE* packet_target(ob_this* s, const OT_DATA_NODE* argument) {
  return argument->value ? kvvm::ot::packet_record(s, ot_ptr<void>(argument)) : nullptr;
}

bool sql_config_data_source(const char16_t* name) { return name && kvp::text::lstrcmpi(name, u"sqlconfigdatasource") == 0; }

// Adds the pointer of a structure or array argument; 0 after an error.
std::int32_t add_aggregate(ob_this* s, Marshalled& m, os_vabuild* builder, OT_DATA_NODE* target, OT_DATA_NODE* argument,
                           std::uint16_t type, bool byRef, const char16_t* name) {
  ArgRecord rec{};
  rec.target = target;
  rec.argument = argument;
  rec.byRef = byRef;
  rec.type = type;
  bool any = false;
  std::size_t at = 0;
  if (ot_is_array(target)) {
    rec.kind = 1;
    marshal_array(m.call, rec.buffer, at, ot_ptr<void>(target), type, &any);
    // An array of a simple type has a buffer even with no elements.
    rec.hasBuffer = any || (target->value && !holds_structures(s, ot_ptr<void>(target), ot_array_num_items(s, ot_ptr<void>(target))));
  } else {
    if (!target->value) {
      _rt_formatted_error(s, kNullStructure, name);
      return 0;
    }
    rec.kind = 2;
    marshal_struct(m.call, rec.buffer, at, ot_ptr<void>(target), &any);
    rec.hasBuffer = any;
  }
  if (rec.hasBuffer && rec.buffer.empty()) rec.buffer.reserve(1);
  ArgRecord& kept = m.keep(std::move(rec));
  os_vabuild_ptrarg(s->storage, builder, kept.hasBuffer ? ot_word(kept.buffer.data()) : 0);
  return 1;
}

std::int32_t marshal_args(ob_this* s, const OT_DLL_DECL* d, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                          Marshalled& m, os_vabuild* builder) {
  const bool unicode = m.call.unicode;
  for (std::uint32_t i = 0; i < count && i < d->argCount; ++i) {
    OT_DATA_NODE* a = &args[i];
    const OT_DLL_ARGDESC& desc = d->args[i];
    if (desc.pass == 1) {
      OT_DATA_NODE* target = ot_is_refpkt(a) ? packet_target(s, a) : a;
      if (!target) return refuse(s, name);
      if (ot_is_array(target) || is_structure(target)) {
        if (!add_aggregate(s, m, builder, target, a, desc.type, true, name)) return 0;
        continue;
      }
      ArgRecord rec{};
      rec.kind = 0;
      rec.target = target;
      rec.argument = a;
      rec.byRef = true;
      rec.type = desc.type;
      std::uintptr_t pointer = ot_word(&target->value);
      switch (target->type) {
        case OT_DOUBLE:
        case OT_DECIMAL:
        case OT_LONGLONG:
        case OT_DATE:
        case OT_TIME:
        case OT_DATETIME: pointer = ot_word(ot_get_valptr(s, target)); break;
        case OT_BLOB: pointer = ot_word(blob_bytes(s, target)); break;
        case OT_STRING: {
          // The function may write into the text: a field's shared empty
          // text becomes a block of the field's own first.
          if (!ot_is_null(target) && kvvm::ot::is_shared_empty_text(ot_ptr<void>(target)))
            target->value = ot_word(kvvm::ot::dup_string(s, u""));
          const char16_t* t = text_of(s, target);
          pointer = ot_word(t);
          if (t && !unicode) {
            rec.ansi = to_ansi(t, 2 * (std::char_traits<char16_t>::length(t) + 1));
            pointer = ot_word(rec.ansi.data());
          }
          break;
        }
        case OT_CHARACTER:
          if (!unicode)
            target->value = (target->value & ~std::uintptr_t{0xFFFF}) | char_to_ansi(static_cast<char16_t>(target->value));
          break;
        default: break;
      }
      const ArgRecord& kept = m.keep(std::move(rec));
      if (kept.type == OT_STRING && !kept.ansi.empty()) pointer = ot_word(kept.ansi.data());
      os_vabuild_ptrarg(s->storage, builder, pointer);
      continue;
    }
    if (ot_is_array(a) || is_structure(a)) {
      if (!add_aggregate(s, m, builder, a, a, desc.type, false, name)) return 0;
      continue;
    }
    auto add32 = [&](std::int32_t v) { os_vabuild_add(s->storage, builder, 4, &v); };
    switch (desc.type) {
      case OT_INTEGER: add32(ot_get_int_value(s, a)); break;
      case OT_UINT: add32(static_cast<std::int32_t>(ot_get_uint_value(s, a))); break;
      case OT_LONG: add32(ot_get_long_value(s, a)); break;
      case OT_ULONG: add32(static_cast<std::int32_t>(ot_get_ulong_value(s, a))); break;
      case OT_BOOLEAN: add32(static_cast<std::int16_t>(a->value)); break;
      case OT_BYTE: add32(ot_get_byte_value(s, a)); break;
      case OT_REAL: {
        const float f = ot_get_float_value(s, a);
        os_vabuild_add_typed(s->storage, builder, 4, &f, OS_VA_FLOAT);
        break;
      }
      case OT_DOUBLE:
      case OT_DECIMAL: {
        const double v = ot_get_double_value(s, a);
        os_vabuild_add_typed(s->storage, builder, 8, &v, OS_VA_DOUBLE);
        break;
      }
      case OT_LONGLONG: {
        const std::int64_t v = ot_get_longlong_value(s, a);
        os_vabuild_add(s->storage, builder, 8, &v);
        break;
      }
      case OT_STRING: {
        char16_t* t = static_cast<char16_t*>(ot_is_null(a) ? nullptr : ot_get_valptr(s, a));
        // The configuration list of one ODBC function: items ended by ";" become
        // items ended by a zero unit, the list by a second one.
        if (t && i == 3 && sql_config_data_source(name))
          for (char16_t* p = t; *p; ++p)
            if (*p == u';') *p = 0;
        std::uintptr_t pointer = ot_word(t);
        if (t && !unicode) {
          std::size_t units = std::char_traits<char16_t>::length(t);
          if (i == 3 && sql_config_data_source(name))
            while (t[units + 1]) units += 1 + std::char_traits<char16_t>::length(t + units + 1);
          std::vector<char> bytes(2 * (units + 2), 0);
          std::size_t k = 0;
          for (std::size_t start = 0; start <= units;) {
            const std::vector<char> part = to_ansi(t + start, 2 * (units + 1));
            const std::size_t n = std::strlen(part.data());
            std::memcpy(bytes.data() + k, part.data(), n);
            k += n + 1;
            start += std::char_traits<char16_t>::length(t + start) + 1;
          }
          pointer = ot_word(m.keep_text(std::move(bytes)).data());
        }
        os_vabuild_ptrarg(s->storage, builder, pointer);
        break;
      }
      case OT_BLOB:
        // A null blob passes a null pointer, never the address after a missing count.
        os_vabuild_ptrarg(s->storage, builder, ot_word(blob_bytes(s, a)));
        break;
      case OT_DATE:
      case OT_TIME:
      case OT_DATETIME:
        os_vabuild_ptrarg(s->storage, builder, ot_word(ot_is_null(a) ? nullptr : ot_get_valptr(s, a)));
        break;
      case OT_CHARACTER:
        add32(unicode ? static_cast<std::int16_t>(a->value)
                      : static_cast<std::int8_t>(char_to_ansi(static_cast<char16_t>(a->value))));
        break;
      default: return refuse(s, name);
    }
  }
  return 1;
}

// By-reference texts and characters passed in the code page, back as UTF-16.
void restore_ref_args(ob_this* s, Marshalled& m) {
  for (ArgRecord& r : m.records) {
    if (r.kind != 0 || !r.target) continue;
    if (r.target->type == OT_STRING && !r.ansi.empty()) {
      char16_t* own = static_cast<char16_t*>(ot_get_valptr(s, r.target));
      if (!own) continue;
      const std::size_t room = std::char_traits<char16_t>::length(own) + 1;
      std::u16string text = from_ansi(r.ansi, true);
      // The text's storage holds what it held before the call: a longer text is cut.
      if (text.size() >= room) text.resize(room - 1);
      std::memcpy(own, text.c_str(), (text.size() + 1) * 2);
    } else if (r.target->type == OT_CHARACTER && !m.call.unicode) {
      const std::uint8_t byte = static_cast<std::uint8_t>(r.target->value);
      r.target->value = (r.target->value & ~std::uintptr_t{0xFFFF}) | char_from_ansi(&byte, 1).first;
    }
  }
}

// A store through a field or field-item packet is announced as any store
// through the packet is.
void announce(ob_this* s, const OT_DATA_NODE* argument) {
  if (!ot_is_refpkt(argument) || !argument->value) return;
  const auto* p = ot_ptr<OB_REFPKT>(argument);
  if (p->kind != OB_REFPKT_PLACE && p->notifier)
    p->notifier(s, static_cast<OB_OBJECT*>(p->target), p->fieldIndex, p->itemIndex);
}

void write_back(ob_this* s, Marshalled& m) {
  for (ArgRecord& r : m.records) {
    if (!r.byRef) continue;
    std::size_t at = 0;
    if (r.kind == 0) {
      // Written through its pointer during the call.
    } else if (r.kind == 1) {
      if (r.hasBuffer) {
        unmarshal_array(m.call, r.buffer, at, ot_ptr<void>(r.target), r.type);
      } else if (r.target && r.target->value) {
        ob_remove_array_data(s, ot_ptr<OB_NARRAY>(r.target), 1);
        r.target->style |= OT_STYLE_NULL;
      }
    } else if (r.hasBuffer) {
      unmarshal_struct(m.call, r.buffer, at, ot_ptr<void>(r.target));
    }
    announce(s, r.argument);
  }
}

// The arguments the call consumed: by value, neither read-only nor packets.
void release_args(ob_this* s, const OT_DLL_DECL* d, OT_DATA_NODE* args, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    OT_DATA_NODE* a = &args[i];
    const std::uint16_t pass = i < d->argCount ? d->args[i].pass : 0;
    if (pass == 3 || ot_is_refpkt(a)) continue;
    if (ot_is_array(a)) {
      ot_free_array(s, a);
    } else if (kvvm::ot::out_of_record(a)) {
      ot_free_out_node(s, a);
    }
  }
}

// ---------------------------------------------------------------- calls of plain values

// A declaration whose arguments are all passed by value as plain numbers,
// characters, dates or (in UTF-16) texts and blobs goes straight to words of
// its prepared call: no argument block, no records. Its call interface is
// prepared once per shape (the declared types and the result) on each thread
// and found again by that shape, so a declaration that changes between calls
// finds the one that fits it; the bound cell keeps only the entry point.
constexpr std::uint32_t kPlainArgs = OS_CALLC_PLAN_ARGS;

struct PlainShape {
  std::uint32_t count;
  std::uint16_t returnType;
  bool unicode;
  bool textFourth;  // a text fourth: the ODBC list below is looked for by name
  std::uint16_t types[kPlainArgs];
  os_callc_plan plan;
};
constexpr std::size_t kPlainShapes = 8;
// The thread's shapes, the oldest making room. Some 1.6 KB: the default
// model, as the library may be loaded late, reached once a call.
struct PlainShapes {
  PlainShape shapes[kPlainShapes];
  std::size_t used;
  std::size_t next;
};
thread_local PlainShapes t_plain;

// The width and class of a declared type passed by value; width 0 for one
// that takes the general way (texts in the code page are copied).
os_vabuild_arg plain_arg(std::uint16_t type, bool unicode) {
  switch (type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_LONG:
    case OT_ULONG:
    case OT_BOOLEAN:
    case OT_BYTE:
    case OT_CHARACTER: return {4, OS_VA_INTEGER};
    case OT_REAL: return {4, OS_VA_FLOAT};
    case OT_DOUBLE:
    case OT_DECIMAL: return {8, OS_VA_DOUBLE};
    case OT_LONGLONG:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return {8, OS_VA_INTEGER};
    case OT_STRING:
    case OT_BLOB: return {unicode ? 8u : 0u, OS_VA_INTEGER};
    default: return {0, OS_VA_INTEGER};
  }
}

// The configuration list of one ODBC function is rewritten on the way: its
// calls take the general way.
bool takes_config_list(const OT_DLL_DECL* d, std::uint32_t n, const char16_t* name) {
  return n > 3 && d->args[3].type == OT_STRING && sql_config_data_source(name);
}

// The prepared call of the declaration's shape (its first n arguments),
// prepared now when the thread has none; null when the declaration takes the
// general way.
const os_callc_plan* plain_plan(const OT_DLL_DECL* d, std::uint32_t n, bool unicode, std::int32_t size,
                                const char16_t* name) {
  PlainShapes& shapes = t_plain;
  for (std::size_t k = 0; k < shapes.used; ++k) {
    const PlainShape& p = shapes.shapes[k];
    if (p.count != n || p.returnType != d->returnType || p.unicode != unicode) continue;
    std::uint32_t i = 0;
    while (i < n && p.types[i] == d->args[i].type && d->args[i].pass != 1) ++i;
    if (i < n) continue;
    if (p.textFourth && sql_config_data_source(name)) return nullptr;
    return &p.plan;
  }
  if (n > kPlainArgs || size < 0 || d->returnType == OT_BLOB || takes_config_list(d, n, name)) return nullptr;
  os_vabuild_arg args[kPlainArgs];
  for (std::uint32_t i = 0; i < n; ++i) {
    if (d->args[i].pass == 1) return nullptr;
    args[i] = plain_arg(d->args[i].type, unicode);
    if (args[i].width == 0) return nullptr;
  }
  PlainShape& slot = shapes.shapes[shapes.next];
  // A pointer result is read as the whole integer result.
  const bool pointer = size == static_cast<std::int32_t>(sizeof(void*)) && d->returnType != OT_DOUBLE &&
                       d->returnType != OT_DECIMAL && d->returnType != OT_LONGLONG && d->returnType != OT_REAL;
  if (!os_callc_prepare(&slot.plan, args, n, static_cast<std::uint32_t>(size),
                        pointer ? OS_CALLC_LONGLONG : d->returnType))
    return nullptr;
  slot.count = n;
  slot.returnType = d->returnType;
  slot.unicode = unicode;
  slot.textFourth = n > 3 && d->args[3].type == OT_STRING;
  for (std::uint32_t i = 0; i < n; ++i) slot.types[i] = d->args[i].type;
  shapes.next = (shapes.next + 1) % kPlainShapes;
  if (shapes.used < kPlainShapes) ++shapes.used;
  return &slot.plan;
}

// The word of one argument by value, converted as marshal_args converts it.
std::uint64_t plain_word(ob_this* s, const OT_DATA_NODE* a, std::uint16_t type, bool unicode) {
  auto w32 = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); };
  switch (type) {
    case OT_INTEGER: return w32(ot_get_int_value(s, a));
    case OT_UINT: return w32(static_cast<std::int32_t>(ot_get_uint_value(s, a)));
    case OT_LONG: return w32(ot_get_long_value(s, a));
    case OT_ULONG: return w32(static_cast<std::int32_t>(ot_get_ulong_value(s, a)));
    case OT_BOOLEAN: return w32(static_cast<std::int16_t>(a->value));
    case OT_BYTE: return w32(ot_get_byte_value(s, a));
    case OT_CHARACTER:
      return w32(unicode ? static_cast<std::int16_t>(a->value)
                         : static_cast<std::int8_t>(char_to_ansi(static_cast<char16_t>(a->value))));
    case OT_REAL: {
      const float f = ot_get_float_value(s, a);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      return bits;
    }
    case OT_DOUBLE:
    case OT_DECIMAL: {
      const double v = ot_get_double_value(s, a);
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      return bits;
    }
    case OT_LONGLONG: return static_cast<std::uint64_t>(ot_get_longlong_value(s, a));
    case OT_STRING:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return ot_word(ot_is_null(a) ? nullptr : ot_get_valptr(s, a));
    case OT_BLOB: return ot_word(blob_bytes(s, a));  // a null blob passes a null pointer
    default: return 0;
  }
}

// The call of a declaration of plain values: answers false, having done
// nothing, when the declaration or a value takes the general way; else the
// call's answer in *result.
bool plain_call(ob_this* s, const OT_DLL_DECL* d, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                void* entry, bool unicode, std::int32_t size, std::int32_t* result) {
  // Values past the declared ones are released the general way.
  if (count > d->argCount || count > kPlainArgs) return false;
  // Which values the call consumes and frees afterwards (release_args' choice).
  std::uint32_t release = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE* a = &args[i];
    if (ot_is_array(a) || is_structure(a)) return false;
    if (d->args[i].pass != 3 && !ot_is_refpkt(a) && kvvm::ot::out_of_record(a)) release |= 1u << i;
  }
  const os_callc_plan* plan = plain_plan(d, count, unicode, size, name);
  if (!plan) return false;
  std::uint64_t words[kPlainArgs];
  for (std::uint32_t i = 0; i < count; ++i) words[i] = plain_word(s, &args[i], d->args[i].type, unicode);
  alignas(8) std::uint8_t answer[16] = {};
  const std::int32_t called = os_callc_prepared(plan, entry, words, answer, guarded, nullptr);
  if (called < 0) {
    // A fault inside the function: the call failed and nothing it left is read.
    _rt_formatted_error(s, kCallFailed, name);
    *result = 0;
  } else if (called == 0) {
    *result = _rt_formatted_error(s, kStackMismatch, name) == 1 ? 1 : 0;
  } else {
    *result = 1;
  }
  if (*result == 1) *result = set_return(s, d->returnType, answer, unicode, name) == 1 ? 1 : 0;
  for (std::uint32_t i = 0; release; ++i, release >>= 1)
    if (release & 1u) ot_free_out_node(s, &args[i]);
  return true;
}

}  // namespace

extern "C" {

kvp::HMODULE ot_dll_open_library(ob_this* s, const char16_t* library, std::int32_t* ok) {
  if (ok) *ok = 1;
  ob_this* root = root_of(s);
  TreeLock lock(root);
  DllCache& c = cache_of(root);
  const char16_t* name = library ? library : u"";
  for (const Library& l : c.libraries)
    if (same_name(l.name, name)) return l.module;
  std::int32_t opened = 1, loaded = 0;
  kvp::HMODULE module = os_openlib(name, &opened, &loaded);
  if (!module) {
    if (ok) *ok = 0;
    return nullptr;
  }
  c.libraries.push_back({name, module});
  return module;
}

void* ot_get_dll_funcptr_by_name(ob_this* s, const char16_t* library, const char16_t* function) {
  std::int32_t ok = 1;
  kvp::HMODULE module = ot_dll_open_library(s, library, &ok);
  if (!ok) {
    _rt_formatted_error(s, kOpenFailed, library ? library : u"");
    return nullptr;
  }
  std::u16string entry = function ? function : u"";
  entry = entry.substr(0, entry.find(u';'));
  void* address = os_get_funcptr(entry.c_str(), module);
  if (!address) _rt_formatted_error(s, kCallFailed, function ? function : u"");
  return address;
}

void* ot_dll_bind_function(ob_this* s, const OT_DLL_DECL* d, void** bound, const char16_t* name) {
  const std::u16string entry = d->alias && *d->alias ? std::u16string(d->alias) : std::u16string(name ? name : u"");
  void* address = ot_get_dll_funcptr_by_name(s, d->library, entry.c_str());
  if (address && bound) *bound = address;
  return address;
}

std::int32_t ot_dll_is_unicode(const OT_DLL_DECL* d) {
  if (!d->alias) return 1;
  // Most aliases name the entry only: no options to read.
  const std::size_t length = std::char_traits<char16_t>::length(d->alias);
  if (!std::char_traits<char16_t>::find(d->alias, length, u';')) return 1;
  const std::u16string alias(d->alias, length);
  std::size_t at = alias.find(u';');
  while (at != std::u16string::npos) {
    const std::size_t next = alias.find(u';', at + 1);
    const std::u16string option = alias.substr(at + 1, next == std::u16string::npos ? next : next - at - 1);
    if (kvp::text::lstrcmpi(option.c_str(), u"ansi") == 0) return 0;
    at = next;
  }
  return 1;
}

std::int32_t ot_dll_return_size(std::uint16_t type) {
  switch (type) {
    // Texts, blobs and date records come back as pointers: the machine's width.
    case 6: case 11: case 12: case 13: case 14: return static_cast<std::int32_t>(sizeof(void*));
    case 0: case 1: case 2: case 7: case 9: case 10: case 18: return 4;
    case 3: case 4: case 5: case 20: return 8;
    case 21: return 1;
    default: return -1;
  }
}

void ot_dll_release_libraries(ob_this* s) {
  ob_this* root = root_of(s);
  TreeLock lock(root);
  DllCache& c = cache_of(root);
  for (const Library& l : c.libraries) os_closelib(l.module);
  c.libraries.clear();
  c.bound.clear();
}

std::int32_t ot_run_dllfunccall(ob_this* s, const OT_DLL_DECL* d, const char16_t* name, OT_DATA_NODE* args,
                                std::uint32_t count, void** bound) {
  void* local = nullptr;
  if (!bound) bound = &local;
  void* entry = *bound;
  if (!entry) entry = ot_dll_bind_function(s, d, bound, name);
  if (!entry) {
    release_args(s, d, args, count);
    return 0;
  }
  const std::int32_t size = ot_dll_return_size(d->returnType);
  const bool unicode = ot_dll_is_unicode(d) != 0;
  std::int32_t plain = 0;
  if (plain_call(s, d, name, args, count, entry, unicode, size, &plain)) return plain;
  Marshalled m;
  m.call = {s, unicode, {}};
  m.count = count;
  os_vabuild builder;  // os_vabuild_start sets what the builder reads
  os_vabuild_start(s->storage, &builder, s->lvaluePool);
  std::int32_t result = marshal_args(s, d, name, args, count, m, &builder);
  if (result == 1 && size < 0) result = refuse(s, name);
  std::uint32_t bytes = 0;
  alignas(8) unsigned char room[OS_VABUILD_ROOM];
  void* block = os_vabuild_end_in(s->storage, &builder, room, sizeof room, &bytes);
  if (result == 1) {
    alignas(8) std::uint8_t answer[16] = {};
    // A pointer result is read as the whole integer result.
    const bool pointer = size == static_cast<std::int32_t>(sizeof(void*)) && d->returnType != OT_DOUBLE &&
                         d->returnType != OT_DECIMAL && d->returnType != OT_LONGLONG && d->returnType != OT_REAL;
    const std::int32_t called = os_callc_run(entry, block, bytes, answer, static_cast<std::uint32_t>(size),
                                             pointer ? OS_CALLC_LONGLONG : d->returnType, guarded, nullptr);
    if (called < 0) {
      // A fault inside the function: the call failed and nothing it left is read.
      _rt_formatted_error(s, kCallFailed, name);
      result = 0;
    } else if (called == 0) {
      result = _rt_formatted_error(s, kStackMismatch, name) == 1 ? 1 : 0;
    }
    if (result == 1) {
      if (d->returnType == OT_BLOB) {
        result = refuse(s, name);
      } else if (set_return(s, d->returnType, answer, m.call.unicode, name) == 1) {
        write_back(s, m);
      } else {
        result = 0;
      }
    }
    if (called >= 0 && !m.call.unicode) restore_ref_args(s, m);
  }
  if (block && block != room) kvstg_fee(s->storage, block);
  release_args(s, d, args, count);
  return result;
}

}  // extern "C"

namespace kvvm::ot {

void** dll_bound_cell(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId) {
  ob_this* root = root_of(s);
  TreeLock lock(root);
  const std::uint64_t key = (std::uint64_t{groupId} << 32) | (std::uint64_t{classWord} << 16) | routineId;
  return &cache_of(root).bound[key];  // map nodes stay where they are
}

}  // namespace kvvm::ot

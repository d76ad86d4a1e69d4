// The type-library file: "KVTL", the format version, then the library,
// its imports and its types, little-endian, each field written on its own.
//
//   header   : "KVTL" u16 version (1) u16 0
//   library  : text name, guid, u32 lcid, u16 major, u16 minor, u16 flags,
//              u16 syskind, text doc, text helpFile, u32 helpContext,
//              u32 imports, import*, u32 types, type*
//   import   : guid library, u16 major, u16 minor, guid type
//   type     : u16 kind, u16 flags, text name, guid, text doc,
//              u32 helpContext, u16 major, u16 minor, u16 cbSizeVft,
//              [typedesc alias when kind is alias],
//              u16 impls, {u32 ref, i32 flags}*, u16 funcs, func*, u16 vars, var*
//   func     : i32 memid, u16 funckind, u16 invkind, u16 callconv,
//              u16 flags, i16 oVft, i16 cParamsOpt, elemdesc result,
//              u8 named, text name, text doc, u32 helpContext,
//              u16 params, {elemdesc, text name}*
//   var      : i32 memid, u16 kind, u16 flags, elemdesc, u8 named, text name,
//              text doc, u32 helpContext, then for a constant a value
//              (u16 vt and its payload), otherwise u32 oInst
//   elemdesc : typedesc, u16 flags
//   typedesc : u16 vt, then for VT_PTR and VT_SAFEARRAY a typedesc, for
//              VT_CARRAY a typedesc and u16 dims {u32 count, i32 lbound}*,
//              for VT_USERDEFINED u32 ref
//   text     : u32 units (0xFFFFFFFF for none), then UTF-16LE units
//   guid     : u32, u16, u16, 8 bytes
#include <cstring>

#include "platform/com/typelib/model.h"

namespace kvp::com::tlb {

namespace {

// Turns a LibData into the bytes of a type-library file and back. write_file sends every field
// through a Writer, which appends to a byte vector, and read_file takes the fields back in the
// same order through a Reader that moves one position along the input. Nothing in the bytes names
// or tags a field, so the two functions must change together. The Reader remembers its first
// failure and then returns zeros, which lets read_file test for errors at a few points only. Once
// all bytes are consumed, read_file checks the type references, and only then is the result moved
// to the caller.
constexpr std::uint8_t kMagic[4] = {'K', 'V', 'T', 'L'};
// read_file accepts this number exactly, with no path for older or newer files, so a change of
// layout needs a new number here to keep old files from being misread.
constexpr std::uint16_t kVersion = 1;
constexpr int kMaxDepth = 16;           // nested type descriptions
// The limit is in UTF-16 units, 1048576 of them or 2 MiB, and is applied when reading.
constexpr std::uint32_t kMaxText = 1u << 20;

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  // Low byte first by shifting, so the output doesn't depend on the host's byte order: 0x1234
  // becomes 34 12. The wider writers build on this one.
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void text(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) u16(c);
  }
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    for (std::uint8_t b : g.Data4) u8(b);
  }
  // Recursive: the element type follows its vt directly, before an array's bounds. A pointer to an
  // int is thus VT_PTR, VT_INT, with no length or end mark.
  void type(const TypeDesc& t) {
    u16(t.vt);
    if (t.vt == VT_PTR || t.vt == VT_SAFEARRAY || t.vt == VT_CARRAY) {
      // The reader expects a nested description after these three kinds, so a null inner is
      // written as a default one to keep the following fields in step.
      type(t.inner ? *t.inner : TypeDesc{});
    }
    if (t.vt == VT_CARRAY) {
      u16(static_cast<std::uint16_t>(t.bounds.size()));
      for (const SafeArrayBound& b : t.bounds) {
        u32(b.cElements);
        u32(static_cast<std::uint32_t>(b.lLbound));
      }
    }
    if (t.vt == VT_USERDEFINED) u32(t.href);
  }
  void elem(const ElemDesc& e) {
    type(e.type);
    u16(e.flags);
  }
  // The vt decides how many payload bytes follow, and the cases must match Reader::value.
  // Floating-point, date and currency values travel as the raw bits of the integer member of the
  // same width.
  void value(const Var& v) {
    u16(v.value.vt);
    switch (v.value.vt) {
      case VT_I1:
      case VT_UI1: u8(v.value.bVal); break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: u16(static_cast<std::uint16_t>(v.value.iVal)); break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
      case VT_R4: u32(static_cast<std::uint32_t>(v.value.lVal)); break;
      case VT_I8:
      case VT_UI8:
      case VT_R8:
      case VT_DATE:
      case VT_CY: u64(static_cast<std::uint64_t>(v.value.llVal)); break;
      // A string constant's characters come from v.text; the BSTR member of the variant isn't
      // used.
      case VT_BSTR: text(v.text); break;
      default: break;
    }
  }
};

// A cursor with a sticky error. After a failure each read returns zero or an empty value and the
// position stays put, so callers may read several fields and check ok() afterwards, but must check
// it before trusting a value or looping on a count.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  HRESULT failure = S_OK;

  bool ok() const { return failure == S_OK; }
  bool at_end() const { return at_ == n_; }
  void short_read() {
    // Only the first failure is kept, because later ones are mere consequences of it.
    if (ok()) failure = TYPE_E_INVDATAREAD;
  }
  void inconsistent() {
    if (ok()) failure = TYPE_E_UNSUPFORMAT;
  }
  // The one place that advances at_; every other read goes through here, so the bounds check
  // covers them all.
  std::uint8_t u8() {
    if (!ok() || at_ >= n_) {
      short_read();
      return 0;
    }
    return p_[at_++];
  }
  std::uint16_t u16() {
    // The low half is read in its own statement because C++ leaves the evaluation order of the
    // operands of | open. u32 and u64 do the same.
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  std::uint64_t u64() {
    const std::uint64_t lo = u32();
    return lo | (static_cast<std::uint64_t>(u32()) << 32);
  }
  std::u16string text() {
    const std::uint32_t units = u32();
    std::u16string s;
    if (!ok()) return s;
    if (units > kMaxText) {
      inconsistent();
      return s;
    }
    // Tested before the resize, so a false length can't cause a large allocation. With 5 units
    // claimed and 8 bytes left, 10 > 8 and the read fails. The product is 64-bit so that it can't
    // wrap.
    if (static_cast<std::uint64_t>(units) * 2 > n_ - at_) {
      short_read();
      return s;
    }
    s.resize(units);
    for (std::uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(u16());
    return s;
  }
  GUID guid() {
    GUID g{};
    g.Data1 = u32();
    g.Data2 = u16();
    g.Data3 = u16();
    for (std::uint8_t& b : g.Data4) b = u8();
    return g;
  }
  // A count of records of at least `least` bytes each, checked against what is left.
  std::size_t count(std::uint32_t n, std::size_t least) {
    if (!ok()) return 0;
    // For example, 3 parameters of at least 8 bytes need 24; with 20 left the file is reported as
    // ending early. `least` must not exceed the smallest possible record, or valid files would be
    // refused.
    if (static_cast<std::uint64_t>(n) * least > n_ - at_) {
      short_read();
      return 0;
    }
    return n;
  }
  void type(TypeDesc* t, int depth) {
    t->vt = u16();
    if (!ok()) return;
    // Bounds the recursion against deeply nested input. The outermost description has depth 0, so
    // depth 16 still passes and 17 fails.
    if (depth > kMaxDepth) {
      inconsistent();
      return;
    }
    if (t->vt == VT_PTR || t->vt == VT_SAFEARRAY || t->vt == VT_CARRAY) {
      t->inner = std::make_unique<TypeDesc>();
      type(t->inner.get(), depth + 1);
    }
    if (t->vt == VT_CARRAY) {
      const std::size_t dims = count(u16(), 8);
      // An array needs at least one dimension. If count returned 0 because of a short read, that
      // earlier error stands.
      if (ok() && dims == 0) inconsistent();
      for (std::size_t i = 0; ok() && i < dims; ++i) {
        SafeArrayBound b{};
        b.cElements = u32();
        b.lLbound = static_cast<std::int32_t>(u32());
        t->bounds.push_back(b);
      }
    }
    if (t->vt == VT_USERDEFINED) t->href = u32();
  }
  void elem(ElemDesc* e) {
    type(&e->type, 0);
    e->flags = u16();
  }
  void value(Var* v) {
    variant_init(&v->value);
    v->value.vt = u16();
    switch (v->value.vt) {
      case VT_I1:
      case VT_UI1: v->value.bVal = u8(); break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: v->value.iVal = static_cast<std::int16_t>(u16()); break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
      case VT_R4: v->value.lVal = static_cast<std::int32_t>(u32()); break;
      case VT_I8:
      case VT_UI8:
      case VT_R8:
      case VT_DATE:
      case VT_CY: v->value.llVal = static_cast<std::int64_t>(u64()); break;
      // The string goes to v->text; the variant itself receives only the vt.
      case VT_BSTR: v->text = text(); break;
      case VT_EMPTY:
      case VT_NULL: break;
      // A vt with no known payload size would leave the position of the next field unknown, so it
      // ends the read.
      default: inconsistent(); break;
    }
  }

 private:
  // Borrowed: the buffer must outlive the Reader. Results hold copies, never pointers into it.
  const std::uint8_t* p_;
  std::size_t n_;
  // Never exceeds n_, which is why n_ - at_ can't wrap below zero.
  std::size_t at_ = 0;
};

bool kind_ok(std::uint16_t kind) { return kind < TKIND_MAX; }

// Every reference names a type or import that exists.
bool refs_ok(const LibData& lib, const TypeDesc& t) {
  if (t.vt == VT_USERDEFINED) {
    const std::size_t i = ref_index(t.href);
    // The reference itself says which table its index belongs to. With 2 imports, import indexes 0
    // and 1 pass and 2 is refused.
    if (is_import(t.href) ? i >= lib.imports.size() : i >= lib.types.size()) return false;
    // A reference with bit 1 set is refused even when its index is in range.
    if (t.href & 2) return false;
  }
  // Follows pointers, safe arrays and arrays down to the innermost type. For types that were read,
  // kMaxDepth bounds this recursion.
  return !t.inner || refs_ok(lib, *t.inner);
}

// Wraps a bare reference in a VT_USERDEFINED description, so implemented types obey the same rules
// as references inside types.
bool ref_ok(const LibData& lib, HREFTYPE ref) {
  TypeDesc t;
  t.vt = VT_USERDEFINED;
  t.href = ref;
  return refs_ok(lib, t);
}

}  // namespace

// Each list is written as its count followed by its records, and the order of the statements is
// the file format.
std::vector<std::uint8_t> write_file(const LibData& lib) {
  Writer w;
  for (std::uint8_t b : kMagic) w.u8(b);
  w.u16(kVersion);
  w.u16(0);
  w.text(lib.name);
  w.guid(lib.guid);
  w.u32(lib.lcid);
  w.u16(lib.major);
  w.u16(lib.minor);
  w.u16(lib.flags);
  w.u16(static_cast<std::uint16_t>(lib.syskind));
  w.text(lib.doc);
  w.text(lib.helpFile);
  w.u32(lib.helpContext);
  w.u32(static_cast<std::uint32_t>(lib.imports.size()));
  for (const Import& i : lib.imports) {
    w.guid(i.lib);
    w.u16(i.major);
    w.u16(i.minor);
    w.guid(i.type);
  }
  w.u32(static_cast<std::uint32_t>(lib.types.size()));
  for (const TypeData& t : lib.types) {
    w.u16(static_cast<std::uint16_t>(t.kind));
    w.u16(t.flags);
    w.text(t.name);
    w.guid(t.guid);
    w.text(t.doc);
    w.u32(t.helpContext);
    w.u16(t.major);
    w.u16(t.minor);
    w.u16(t.cbSizeVft);
    // Present for aliases only; the reader makes the same test on the kind it has just read.
    if (t.kind == TKIND_ALIAS) w.type(t.alias);
    w.u16(static_cast<std::uint16_t>(t.impls.size()));
    for (const Impl& i : t.impls) {
      w.u32(i.ref);
      w.u32(static_cast<std::uint32_t>(i.flags));
    }
    w.u16(static_cast<std::uint16_t>(t.funcs.size()));
    for (const Func& f : t.funcs) {
      w.u32(static_cast<std::uint32_t>(f.memid));
      w.u16(static_cast<std::uint16_t>(f.funckind));
      w.u16(static_cast<std::uint16_t>(f.invkind));
      w.u16(static_cast<std::uint16_t>(f.callconv));
      w.u16(f.flags);
      w.u16(static_cast<std::uint16_t>(f.oVft));
      w.u16(static_cast<std::uint16_t>(f.cParamsOpt));
      w.elem(f.ret);
      w.u8(f.named ? 1 : 0);
      w.text(f.name);
      w.text(f.doc);
      w.u32(f.helpContext);
      w.u16(static_cast<std::uint16_t>(f.params.size()));
      for (const Param& p : f.params) {
        w.elem(p.elem);
        w.text(p.name);
      }
    }
    w.u16(static_cast<std::uint16_t>(t.vars.size()));
    for (const Var& v : t.vars) {
      w.u32(static_cast<std::uint32_t>(v.memid));
      w.u16(static_cast<std::uint16_t>(v.kind));
      w.u16(v.flags);
      w.elem(v.elem);
      w.u8(v.named ? 1 : 0);
      w.text(v.name);
      w.text(v.doc);
      w.u32(v.helpContext);
      if (v.kind == VAR_CONST) {
        w.value(v);
      } else {
        w.u32(v.oInst);
      }
    }
  }
  // A member of a local object isn't moved implicitly on return, so without std::move the whole
  // buffer would be copied.
  return std::move(w.bytes);
}

HRESULT read_file(const std::uint8_t* data, std::size_t size, LibData* out) {
  // Null is accepted with size 0; such input then fails as a file that ends early.
  if (!data && size) return E_INVALIDARG;
  Reader r(data, size);
  // A braced list reads its items in order.
  const std::uint8_t magic[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
  // Comes before the comparison so that a 3-byte file reports TYPE_E_INVDATAREAD rather than a
  // wrong format.
  if (!r.ok()) return r.failure;
  if (std::memcmp(magic, kMagic, 4) != 0) return TYPE_E_UNSUPFORMAT;
  const std::uint16_t version = r.u16();
  // The second header word is skipped whatever its value, which puts the library name at byte 8.
  r.u16();
  if (!r.ok()) return r.failure;
  if (version != kVersion) return TYPE_E_UNSUPFORMAT;
  LibData lib;
  lib.name = r.text();
  lib.guid = r.guid();
  lib.lcid = r.u32();
  lib.major = r.u16();
  lib.minor = r.u16();
  lib.flags = r.u16();
  lib.syskind = static_cast<SYSKIND>(r.u16());
  lib.doc = r.text();
  lib.helpFile = r.text();
  lib.helpContext = r.u32();
  // 36 is two 16-byte GUIDs and two 16-bit version numbers.
  const std::size_t imports = r.count(r.u32(), 36);
  for (std::size_t i = 0; r.ok() && i < imports; ++i) {
    Import imp;
    imp.lib = r.guid();
    imp.major = r.u16();
    imp.minor = r.u16();
    imp.type = r.guid();
    lib.imports.push_back(imp);
  }
  const std::size_t types = r.count(r.u32(), 42);
  for (std::size_t k = 0; r.ok() && k < types; ++k) {
    TypeData t;
    const std::uint16_t kind = r.u16();
    // After this failure the remaining reads yield zeros and the loops stop; the half-filled type
    // goes away with the local lib.
    if (r.ok() && !kind_ok(kind)) r.inconsistent();
    t.kind = static_cast<TYPEKIND>(kind);
    t.flags = r.u16();
    t.name = r.text();
    t.guid = r.guid();
    t.doc = r.text();
    t.helpContext = r.u32();
    t.major = r.u16();
    t.minor = r.u16();
    t.cbSizeVft = r.u16();
    if (t.kind == TKIND_ALIAS) r.type(&t.alias, 0);
    const std::size_t impls = r.count(r.u16(), 8);
    for (std::size_t i = 0; r.ok() && i < impls; ++i) {
      Impl impl;
      impl.ref = r.u32();
      impl.flags = static_cast<std::int32_t>(r.u32());
      t.impls.push_back(impl);
    }
    // 35 is a function with empty texts, a 4-byte result description and no parameters.
    const std::size_t funcs = r.count(r.u16(), 35);
    for (std::size_t i = 0; r.ok() && i < funcs; ++i) {
      Func f;
      f.memid = static_cast<MEMBERID>(r.u32());
      f.funckind = static_cast<FUNCKIND>(r.u16());
      f.invkind = static_cast<INVOKEKIND>(r.u16());
      f.callconv = static_cast<CALLCONV>(r.u16());
      f.flags = r.u16();
      f.oVft = static_cast<std::int16_t>(r.u16());
      f.cParamsOpt = static_cast<std::int16_t>(r.u16());
      r.elem(&f.ret);
      f.named = r.u8() != 0;
      f.name = r.text();
      f.doc = r.text();
      f.helpContext = r.u32();
      // The smallest parameter is a 4-byte elemdesc and a 4-byte text length.
      const std::size_t params = r.count(r.u16(), 8);
      for (std::size_t p = 0; r.ok() && p < params; ++p) {
        Param param;
        r.elem(&param.elem);
        param.name = r.text();
        f.params.push_back(std::move(param));
      }
      // The invocation kind must be exactly one of 1, 2, 4 and 8, so 3 is refused. oVft must fall
      // on an 8-byte slot: 24 is slot 3, 20 is refused. With 2 parameters, cParamsOpt may run from
      // -1 to 2.
      if (r.ok() && (f.funckind > FUNC_DISPATCH || f.funckind < 0 ||
                     (f.invkind != INVOKE_FUNC && f.invkind != INVOKE_PROPERTYGET && f.invkind != INVOKE_PROPERTYPUT &&
                      f.invkind != INVOKE_PROPERTYPUTREF) ||
                     f.oVft < 0 || f.oVft % 8 != 0 || f.cParamsOpt < -1 ||
                     f.cParamsOpt > static_cast<std::int16_t>(f.params.size()))) {
        r.inconsistent();
      }
      t.funcs.push_back(std::move(f));
    }
    const std::size_t vars = r.count(r.u16(), 25);
    for (std::size_t i = 0; r.ok() && i < vars; ++i) {
      Var v;
      v.memid = static_cast<MEMBERID>(r.u32());
      v.kind = static_cast<VARKIND>(r.u16());
      v.flags = r.u16();
      r.elem(&v.elem);
      v.named = r.u8() != 0;
      v.name = r.text();
      v.doc = r.text();
      v.helpContext = r.u32();
      if (r.ok() && (v.kind < 0 || v.kind > VAR_DISPATCH)) r.inconsistent();
      if (v.kind == VAR_CONST) {
        r.value(&v);
      } else {
        v.oInst = r.u32();
      }
      t.vars.push_back(std::move(v));
    }
    lib.types.push_back(std::move(t));
  }
  if (!r.ok()) return r.failure;
  // Bytes left over after the last type make the file inconsistent.
  if (!r.at_end()) return TYPE_E_UNSUPFORMAT;
  // The references must lead somewhere.
  for (const TypeData& t : lib.types) {
    // Done after all types are loaded, because a type may refer to one that comes later in the
    // file. The alias is examined only for alias types, the only ones that have it filled.
    bool ok = t.kind != TKIND_ALIAS || refs_ok(lib, t.alias);
    for (const Impl& i : t.impls) ok = ok && ref_ok(lib, i.ref);
    for (const Func& f : t.funcs) {
      ok = ok && refs_ok(lib, f.ret.type);
      for (const Param& p : f.params) ok = ok && refs_ok(lib, p.elem.type);
    }
    for (const Var& v : t.vars) ok = ok && refs_ok(lib, v.elem.type);
    if (!ok) return TYPE_E_UNSUPFORMAT;
  }
  *out = std::move(lib);
  return S_OK;
}

}  // namespace kvp::com::tlb

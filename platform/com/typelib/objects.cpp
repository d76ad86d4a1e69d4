// Library and type objects: writing, laying out and reading type information.
#include "platform/com/typelib/objects.h"

#include <cstdio>
#include <cstring>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace kvp::com::tlb {

namespace {

// Answers the type object itself to this system's own code.
constexpr IID kOwnType = {0xCCCC12A0, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

// The memory of descriptions handed out.
struct Arena {
  // Each description has its own allocation, so an lptdesc that points to one stays valid when
  // this vector grows.
  std::vector<std::unique_ptr<TYPEDESC>> types;
  // Raw bytes, because an ARRAYDESC is followed by as many bounds as the array has dimensions.
  std::vector<std::unique_ptr<std::uint8_t[]>> arrays;
  // Must be one contiguous run, as lprgelemdescParam points to its first element. It is sized
  // once, before any address is taken from it.
  std::vector<ELEMDESC> params;
};

// The description must stay the first member. The caller gets only its address, and
// ReleaseFuncDesc casts that address back to the block to find the arena.
struct FuncBlock {
  FUNCDESC desc;
  Arena* arena;
};
// Laid out like FuncBlock, with the description first. The value pointer is set for constants only
// and is owned by the block.
struct VarBlock {
  VARDESC desc;
  Arena* arena;
  Variant* value;
};
// ReleaseTypeAttr relies on attr being the first member, in the same way as the function block.
struct AttrBlock {
  TYPEATTR attr;
  Arena* arena;
};

// Turns the stored tree into linked C structures, one level per call. A pointer to a user-defined
// type becomes a TYPEDESC with VT_PTR whose lptdesc leads to an arena entry holding VT_USERDEFINED
// and the reference. All memory it links to belongs to the arena and lives until the block is
// released.
void to_typedesc(const TypeDesc& t, TYPEDESC* out, Arena& a) {
  std::memset(out, 0, sizeof *out);
  out->vt = t.vt;
  if ((t.vt == VT_PTR || t.vt == VT_SAFEARRAY) && t.inner) {
    a.types.push_back(std::make_unique<TYPEDESC>());
    // The plain pointer is taken before the recursion, which may add to the same vector and move
    // its elements. The TYPEDESC itself does not move.
    TYPEDESC* inner = a.types.back().get();
    to_typedesc(*t.inner, inner, a);
    out->lptdesc = inner;
  } else if (t.vt == VT_CARRAY && t.inner) {
    // ARRAYDESC already has room for one bound, so three dimensions need two more. Counting an
    // empty list as one keeps the subtraction from wrapping around.
    const std::size_t dims = t.bounds.empty() ? 1 : t.bounds.size();
    const std::size_t bytes = sizeof(ARRAYDESC) + (dims - 1) * sizeof(SafeArrayBound);
    a.arrays.push_back(std::make_unique<std::uint8_t[]>(bytes));
    auto* ad = reinterpret_cast<ARRAYDESC*>(a.arrays.back().get());
    std::memset(ad, 0, bytes);
    to_typedesc(*t.inner, &ad->tdescElem, a);
    // The true count is stored here, so an empty list gives 0 even though room for one bound was
    // reserved.
    ad->cDims = static_cast<std::uint16_t>(t.bounds.size());
    for (std::size_t i = 0; i < t.bounds.size(); ++i) ad->rgbounds[i] = t.bounds[i];
    out->lpadesc = ad;
  } else if (t.vt == VT_USERDEFINED) {
    out->hreftype = t.href;
  }
}

// The reverse of to_typedesc: it makes a deep copy, so the caller's structures are not needed
// afterwards. Depths 0 to 16 are accepted, which allows 17 nested levels. The limit also ends the
// walk when a description points back to itself.
HRESULT from_typedesc(const TYPEDESC& in, TypeDesc* out, int depth = 0) {
  if (depth > 16) return E_INVALIDARG;
  out->vt = in.vt;
  // The target may hold an earlier description, as when an alias is set twice, so its old parts
  // are dropped first.
  out->inner.reset();
  out->bounds.clear();
  out->href = 0;
  if (in.vt == VT_PTR || in.vt == VT_SAFEARRAY) {
    if (!in.lptdesc) return E_INVALIDARG;
    out->inner = std::make_unique<TypeDesc>();
    return from_typedesc(*in.lptdesc, out->inner.get(), depth + 1);
  }
  if (in.vt == VT_CARRAY) {
    // An array needs at least one dimension here; a null description or a count of zero is refused
    // before the bounds are read.
    if (!in.lpadesc || in.lpadesc->cDims == 0) return E_INVALIDARG;
    out->inner = std::make_unique<TypeDesc>();
    for (std::uint16_t i = 0; i < in.lpadesc->cDims; ++i) out->bounds.push_back(in.lpadesc->rgbounds[i]);
    return from_typedesc(in.lpadesc->tdescElem, out->inner.get(), depth + 1);
  }
  if (in.vt == VT_USERDEFINED) out->href = in.hreftype;
  return S_OK;
}

// Only the flags of paramdesc are carried over; the rest of it stays zero from the memset.
void to_elemdesc(const ElemDesc& e, ELEMDESC* out, Arena& a) {
  std::memset(out, 0, sizeof *out);
  to_typedesc(e.type, &out->tdesc, a);
  out->paramdesc.wParamFlags = e.flags;
}

// Tells whether two functions can be accessors of one property, in either order. Get with put, get
// with putref and put with putref qualify. Two gets do not, and neither does anything paired with
// INVOKE_FUNC.
bool is_accessor_pair(INVOKEKIND a, INVOKEKIND b) {
  const bool aGet = a == INVOKE_PROPERTYGET, bGet = b == INVOKE_PROPERTYGET;
  const bool aPut = a == INVOKE_PROPERTYPUT || a == INVOKE_PROPERTYPUTREF;
  const bool bPut = b == INVOKE_PROPERTYPUT || b == INVOKE_PROPERTYPUTREF;
  return (aGet && bPut) || (aPut && bGet) || (a == INVOKE_PROPERTYPUT && b == INVOKE_PROPERTYPUTREF) ||
         (a == INVOKE_PROPERTYPUTREF && b == INVOKE_PROPERTYPUT);
}

}  // namespace

// A path that begins with a slash is taken as a host path already and is only converted to UTF-8.
// Others go through file::host_path, which may give no result, so callers must test for that.
std::optional<std::string> host_of(std::u16string_view path) {
  if (!path.empty() && path[0] == u'/') return text::to_utf8(path);
  return file::host_path(path);
}

// Allocates by length, so a zero character inside the text does not cut it short. The new string
// belongs to whoever receives it.
BSTR bstr(const std::u16string& s) { return ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size())); }

// Finds the TypeInfo behind an interface pointer by asking for the private kOwnType id. It gives
// null for a null pointer or for an object that does not know the id. The result is borrowed, so
// something else must keep its library alive.
TypeInfo* own(ITypeInfo* info) {
  if (!info) return nullptr;
  void* p = nullptr;
  if (FAILED(info->QueryInterface(kOwnType, &p)) || !p) return nullptr;
  return static_cast<TypeInfo*>(p);  // no reference is added for this answer
}

// ---- TypeInfo: identity ------------------------------------------------------------------

TypeData& TypeInfo::data() { return lib_->data.types[index_]; }
// The record is looked up by index on each call and not kept as a pointer, because adding a type
// can move the records. A reference taken here must not be held across CreateTypeInfo.
const TypeData& TypeInfo::data() const { return lib_->data.types[index_]; }

HRESULT TypeInfo::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The address of the TypeInfo itself is stored, not that of one of its interfaces, because own()
  // casts the void pointer straight back to TypeInfo.
  if (iid == kOwnType) {
    *out = this;
    return S_OK;
  }
  // IUnknown is answered with the same pointer each time, which COM needs for comparing object
  // identity.
  if (iid == IID_IUnknown || iid == IID_ITypeInfo || iid == IID_ITypeInfo2) {
    *out = static_cast<ITypeInfo2*>(this);
  } else if (iid == IID_ICreateTypeInfo || iid == IID_ICreateTypeInfo2) {
    *out = static_cast<ICreateTypeInfo2*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// A type has no count of its own. A reference to it is a reference to the library, so holding one
// type keeps the library and its other types alive, and releasing the last one may destroy this
// object too.
std::uint32_t TypeInfo::AddRef() { return lib_->AddRef(); }
std::uint32_t TypeInfo::Release() { return lib_->Release(); }

// ---- TypeInfo: reading ------------------------------------------------------------------

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
  if (!out) return E_INVALIDARG;
  const TypeData& t = data();
  // The block starts zeroed, so attributes not set below read as zero. It must be given back
  // through ReleaseTypeAttr, which frees the arena as well.
  auto* block = new AttrBlock{};
  block->arena = new Arena();
  TYPEATTR& a = block->attr;
  a.guid = t.guid;
  a.lcid = lib_->data.lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.typekind = t.kind;
  a.cFuncs = static_cast<std::uint16_t>(t.funcs.size());
  a.cVars = static_cast<std::uint16_t>(t.vars.size());
  a.cImplTypes = static_cast<std::uint16_t>(t.impls.size());
  a.cbSizeVft = t.cbSizeVft;
  a.cbAlignment = 8;
  a.cbSizeInstance = t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH || t.kind == TKIND_COCLASS ? 8 : 0;
  a.wTypeFlags = t.flags;
  a.wMajorVerNum = t.major;
  a.wMinorVerNum = t.minor;
  // Only an alias has a target description, so for the other kinds the arena stays empty.
  if (t.kind == TKIND_ALIAS) to_typedesc(t.alias, &a.tdescAlias, *block->arena);
  *out = &block->attr;
  return S_OK;
}

// Accepts only pointers handed out by GetTypeAttr, since it steps from the attribute to the block
// around it.
void TypeInfo::ReleaseTypeAttr(TYPEATTR* attr) {
  if (!attr) return;
  auto* block = reinterpret_cast<AttrBlock*>(attr);
  delete block->arena;
  delete block;
}

// Builds a separate copy of the stored function, so later edits to the type do not change a
// description already handed out. The index is a position in the function list, not a member id.
HRESULT TypeInfo::GetFuncDesc(std::uint32_t index, FUNCDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const TypeData& t = data();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const Func& f = t.funcs[index];
  auto* block = new FuncBlock{};
  block->arena = new Arena();
  FUNCDESC& d = block->desc;
  d.memid = f.memid;
  d.funckind = f.funckind;
  d.invkind = f.invkind;
  d.callconv = f.callconv;
  d.cParams = static_cast<std::int16_t>(f.params.size());
  d.cParamsOpt = f.cParamsOpt;
  d.oVft = f.oVft;
  d.wFuncFlags = f.flags;
  to_elemdesc(f.ret, &d.elemdescFunc, *block->arena);
  // The list gets its full size before the loop, which passes element addresses to to_elemdesc.
  // That call adds to the arena's other two lists but not to this one, so the addresses hold.
  block->arena->params.resize(f.params.size());
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    to_elemdesc(f.params[i].elem, &block->arena->params[i], *block->arena);
  }
  d.lprgelemdescParam = f.params.empty() ? nullptr : block->arena->params.data();
  *out = &block->desc;
  return S_OK;
}

void TypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
  if (!desc) return;
  auto* block = reinterpret_cast<FuncBlock*>(desc);
  delete block->arena;
  delete block;
}

// Works like GetFuncDesc, with one more allocation when the variable is a constant.
HRESULT TypeInfo::GetVarDesc(std::uint32_t index, VARDESC** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const TypeData& t = data();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  const Var& v = t.vars[index];
  auto* block = new VarBlock{};
  block->arena = new Arena();
  VARDESC& d = block->desc;
  d.memid = v.memid;
  d.varkind = v.kind;
  d.wVarFlags = v.flags;
  to_elemdesc(v.elem, &d.elemdescVar, *block->arena);
  // The value pointer and the instance offset share storage in VARDESC, so only the one that fits
  // the kind is written.
  if (v.kind == VAR_CONST) {
    block->value = new Variant();
    *block->value = v.value;
    // The stored value of a string constant carries just its type, while the characters are kept
    // in v.text. Each description gets a string of its own, which ReleaseVarDesc frees.
    if (v.value.vt == VT_BSTR) block->value->bstrVal = bstr(v.text);
    d.lpvarValue = block->value;
  } else {
    d.oInst = v.oInst;
  }
  *out = &block->desc;
  return S_OK;
}

void TypeInfo::ReleaseVarDesc(VARDESC* desc) {
  if (!desc) return;
  auto* block = reinterpret_cast<VarBlock*>(desc);
  // The pointer is null for anything but a constant, because GetVarDesc creates the block zeroed.
  // Clearing comes before the delete so that a string value is freed too.
  if (block->value) {
    variant_clear(block->value);
    delete block->value;
  }
  delete block->arena;
  delete block;
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, std::uint32_t max, std::uint32_t* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  // This type, then the interfaces it builds on (a bounded walk: a damaged
  // library may make them a circle).
  const TypeInfo* type = this;
  // Looks at no more than 16 types, counting this one. The first type that knows the id settles
  // the answer.
  for (int depth = 0; type && depth < 16; ++depth, type = type->base()) {
    const HRESULT hr = type->own_names(memid, names, max, count);
    if (hr != TYPE_E_ELEMENTNOTFOUND) return hr;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// Writes the member's name first and then its parameter names in order. Functions are tried before
// variables, and the first function with the id is used, so accessors that share an id give the
// names of the earlier one. With max at 0 a known id still succeeds and the count stays 0.
HRESULT TypeInfo::own_names(MEMBERID memid, BSTR* names, std::uint32_t max, std::uint32_t* count) const {
  const TypeData& t = data();
  for (const Func& f : t.funcs) {
    if (f.memid != memid) continue;
    if (max > 0) names[(*count)++] = bstr(f.name);
    for (const Param& p : f.params) {
      // Stops at the first parameter without a name. A put accessor with parameters "index" and an
      // unnamed value gives two names: its own and "index".
      if (*count >= max || p.name.empty()) break;
      names[(*count)++] = bstr(p.name);
    }
    return S_OK;
  }
  for (const Var& v : t.vars) {
    if (v.memid != memid) continue;
    if (max > 0) names[(*count)++] = bstr(v.name);
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) {
  if (!out) return E_INVALIDARG;
  const TypeData& t = data();
  if (index >= t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *out = t.impls[index].ref;
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(std::uint32_t index, std::int32_t* out) {
  if (!out) return E_INVALIDARG;
  const TypeData& t = data();
  if (index >= t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *out = t.impls[index].flags;
  return S_OK;
}

// Follows the first implemented type only. The result is null when there is none, when it cannot
// be loaded, or when own() does not recognise the object.
const TypeInfo* TypeInfo::base() const {
  const TypeData& t = data();
  if (t.impls.empty()) return nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(const_cast<TypeInfo*>(this)->GetRefTypeInfo(t.impls[0].ref, &info))) return nullptr;
  TypeInfo* b = own(info);
  info->Release();  // the library of a referenced type stays alive through the import
  return b;
}

// Searches in three steps: a function here with this id and kind, then the partner accessor of a
// property with this id, then the types this one builds on. On success owner receives the type
// that declares the function, which may not be the one asked. The depth limit ends the search when
// types refer to each other in a circle.
const Func* TypeInfo::find_func(MEMBERID memid, INVOKEKIND kind, const TypeInfo** owner, int depth) const {
  if (depth > 16) return nullptr;
  const TypeData& t = data();
  auto matches = [&](INVOKEKIND k) {
    if (kind == (INVOKE_FUNC | INVOKE_PROPERTYGET)) return k == INVOKE_FUNC || k == INVOKE_PROPERTYGET;
    // The requested kind is a mask, so a caller may combine kinds; put together with putref
    // matches either accessor.
    return (k & kind) != 0;
  };
  for (const Func& f : t.funcs) {
    if (f.memid == memid && matches(f.invkind)) {
      *owner = this;
      return &f;
    }
  }
  // A property's other accessor may carry a member id of its own.
  for (const Func& f : t.funcs) {
    // Say a get "Value" has id 5 and its put has id 6. A request for id 5 with the put kind finds
    // nothing in the first loop. Here the get is found by its id, and the put with the same name
    // is returned.
    if (f.memid != memid || (f.invkind != INVOKE_PROPERTYGET && f.invkind != INVOKE_PROPERTYPUT &&
                             f.invkind != INVOKE_PROPERTYPUTREF)) {
      continue;
    }
    for (const Func& g : t.funcs) {
      if (&g != &f && matches(g.invkind) && is_accessor_pair(f.invkind, g.invkind) && same_name(f.name, g.name)) {
        *owner = this;
        return &g;
      }
    }
  }
  // The types it builds on: the base interface, or a dispatch interface's implemented interfaces.
  for (std::size_t i = 0; i < t.impls.size(); ++i) {
    // Only a dispatch interface has all its entries searched; for other kinds the first entry is
    // the base and the rest are passed over.
    if (t.kind != TKIND_DISPATCH && i > 0) break;
    ITypeInfo* info = nullptr;
    // A type that cannot be loaded is skipped, so the remaining entries still get their turn.
    if (FAILED(const_cast<TypeInfo*>(this)->GetRefTypeInfo(t.impls[i].ref, &info))) continue;
    const TypeInfo* b = own(info);
    info->Release();
    if (!b) continue;
    if (const Func* f = b->find_func(memid, kind, owner, depth + 1)) return f;
  }
  return nullptr;
}

// The first name is the member, looked up here and then through the types below it. The other
// names are parameters of that member, and their ids are their zero-based positions.
HRESULT TypeInfo::GetIDsOfNames(char16_t** names, std::uint32_t count, MEMBERID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Every slot is filled first, so a name that is not found leaves MEMBERID_NIL, and the parameter
  // loop can use that value as its test.
  for (std::uint32_t k = 0; k < count; ++k) ids[k] = MEMBERID_NIL;
  const TypeInfo* type = this;
  const Func* found = nullptr;
  const Var* var = nullptr;
  for (int depth = 0; type && !found && !var && depth < 16; ++depth) {
    const TypeData& t = type->data();
    for (const Func& f : t.funcs) {
      if (same_name(f.name, names[0])) {
        found = &f;
        break;
      }
    }
    for (const Var& v : t.vars) {
      // A function takes precedence over a variable of the same name.
      if (!found && same_name(v.name, names[0])) {
        var = &v;
        break;
      }
    }
    if (found || var) break;
    // Dispatch interfaces look in every implemented interface, interfaces in their base.
    const TypeInfo* next = nullptr;
    for (std::size_t i = 0; i < t.impls.size() && !next; ++i) {
      if (t.kind != TKIND_DISPATCH && i > 0) break;
      ITypeInfo* info = nullptr;
      if (FAILED(const_cast<TypeInfo*>(type)->GetRefTypeInfo(t.impls[i].ref, &info))) continue;
      const TypeInfo* b = own(info);
      info->Release();
      if (!b) continue;
      // A dispatch interface's members come before IDispatch's own.
      if (t.kind == TKIND_DISPATCH && b->data().guid == IID_IDispatch && t.impls.size() > i + 1) continue;
      next = b;
    }
    type = next;
  }
  if (!found && !var) return DISP_E_UNKNOWNNAME;
  ids[0] = found ? found->memid : var->memid;
  HRESULT hr = S_OK;
  for (std::uint32_t k = 1; k < count; ++k) {
    if (found) {
      for (std::size_t p = 0; p < found->params.size(); ++p) {
        if (same_name(found->params[p].name, names[k])) ids[k] = static_cast<MEMBERID>(p);
      }
    }
    // The remaining names are still tried after a miss. For a function "Move" with parameters x
    // and y, the names Move, y, z give its id, 1 and MEMBERID_NIL, along with DISP_E_UNKNOWNNAME.
    // A variable has no parameters, so any further name fails.
    if (ids[k] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                                   BSTR* helpFile) {
  const TypeInfo* type = this;
  for (int depth = 0; type && depth < 16; ++depth, type = type->base()) {
    const HRESULT hr = type->own_documentation(memid, name, doc, helpContext, helpFile);
    // MEMBERID_NIL asks about the type itself, and its answer must come from this type and not
    // from a base.
    if (hr != TYPE_E_ELEMENTNOTFOUND || memid == MEMBERID_NIL) return hr;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// The four outputs are optional, and a null pointer skips that one. A member without a doc string
// gives a null string, not an empty one. The help file is the library's, whichever member is asked
// about.
HRESULT TypeInfo::own_documentation(MEMBERID memid, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                                    BSTR* helpFile) const {
  const TypeData& t = data();
  const std::u16string* n = nullptr;
  const std::u16string* d = nullptr;
  std::uint32_t context = 0;
  if (memid == MEMBERID_NIL) {
    n = &t.name;
    d = &t.doc;
    context = t.helpContext;
  } else {
    for (const Func& f : t.funcs) {
      if (f.memid == memid) {
        n = &f.name;
        d = &f.doc;
        context = f.helpContext;
        break;
      }
    }
    for (const Var& v : t.vars) {
      // The name pointer also serves as the found mark, so a function with this id is kept over a
      // variable.
      if (!n && v.memid == memid) {
        n = &v.name;
        d = &v.doc;
        context = v.helpContext;
        break;
      }
    }
    if (!n) return TYPE_E_ELEMENTNOTFOUND;
  }
  if (name) *name = bstr(*n);
  if (doc) *doc = d->empty() ? nullptr : bstr(*d);
  if (helpContext) *helpContext = context;
  if (helpFile) *helpFile = lib_->data.helpFile.empty() ? nullptr : bstr(lib_->data.helpFile);
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const std::size_t i = ref_index(ref);
  // An import may have to load another library on first use, so this call can fail for reasons
  // outside this library.
  if (is_import(ref)) return lib_->resolve(i, out);
  // What is not an import must have the bit of value 2 clear and name an existing type of this
  // library.
  if ((ref & 2) || i >= lib_->infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  *out = static_cast<ITypeInfo2*>(lib_->infos[i].get());
  (*out)->AddRef();
  return S_OK;
}

// Either output may be left null. The library is returned with a reference that the caller must
// release.
HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) {
  if (lib) {
    *lib = lib_;
    lib_->AddRef();
  }
  if (index) *index = static_cast<std::uint32_t>(index_);
  return S_OK;
}

HRESULT TypeInfo::GetTypeKind(TYPEKIND* out) {
  if (!out) return E_INVALIDARG;
  *out = data().kind;
  return S_OK;
}

HRESULT TypeInfo::GetTypeFlags(std::uint32_t* out) {
  if (!out) return E_INVALIDARG;
  *out = data().flags;
  return S_OK;
}

// Searches this type only, unlike find_func, and treats the kind as a mask. The index is good
// until a function is inserted or deleted before it.
HRESULT TypeInfo::GetFuncIndexOfMemId(MEMBERID memid, INVOKEKIND kind, std::uint32_t* index) {
  if (!index) return E_INVALIDARG;
  const TypeData& t = data();
  for (std::size_t i = 0; i < t.funcs.size(); ++i) {
    if (t.funcs[i].memid == memid && (t.funcs[i].invkind & kind)) {
      *index = static_cast<std::uint32_t>(i);
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetVarIndexOfMemId(MEMBERID memid, std::uint32_t* index) {
  if (!index) return E_INVALIDARG;
  const TypeData& t = data();
  for (std::size_t i = 0; i < t.vars.size(); ++i) {
    if (t.vars[i].memid == memid) {
      *index = static_cast<std::uint32_t>(i);
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// ---- TypeInfo: writing ------------------------------------------------------------------

HRESULT TypeInfo::SetGuid(const GUID& guid) {
  data().guid = guid;
  return S_OK;
}
HRESULT TypeInfo::SetTypeFlags(std::uint32_t flags) {
  // The flags are stored in 16 bits, so a larger value is refused and not cut down.
  if (flags > 0xFFFF) return E_INVALIDARG;
  data().flags = static_cast<std::uint16_t>(flags);
  return S_OK;
}
HRESULT TypeInfo::SetDocString(const char16_t* doc) {
  // A null string clears the text.
  data().doc = doc ? doc : u"";
  return S_OK;
}
HRESULT TypeInfo::SetHelpContext(std::uint32_t context) {
  data().helpContext = context;
  return S_OK;
}
HRESULT TypeInfo::SetVersion(std::uint16_t major, std::uint16_t minor) {
  data().major = major;
  data().minor = minor;
  return S_OK;
}

// Gives a reference that can be used in this library's descriptions. A type of this library gets a
// direct one. Any other is recorded as an import, named by the guid and version of its library and
// the guid of the type, so that resolve can find it again later.
HRESULT TypeInfo::AddRefTypeInfo(ITypeInfo* info, HREFTYPE* ref) {
  if (!info || !ref) return E_INVALIDARG;
  TypeInfo* other = own(info);
  // An own type must not become an import: the library would then hold a reference to itself,
  // which only its destructor gives back, and it would never be freed.
  if (other && other->lib_ == lib_) {
    *ref = own_ref(other->index_);
    return S_OK;
  }
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  // The guid is copied out because the attribute block is gone after the next line.
  const GUID typeGuid = attr->guid;
  info->ReleaseTypeAttr(attr);
  ITypeLib* container = nullptr;
  std::uint32_t index = 0;
  hr = info->GetContainingTypeLib(&container, &index);
  if (FAILED(hr)) return hr;
  TLIBATTR* la = nullptr;
  hr = container->GetLibAttr(&la);
  if (FAILED(hr)) {
    container->Release();
    return hr;
  }
  Import imp;
  imp.lib = la->guid;
  imp.major = la->wMajorVerNum;
  imp.minor = la->wMinorVerNum;
  imp.type = typeGuid;
  container->ReleaseTLibAttr(la);
  container->Release();
  // The same lock guards resolve, which works on an element of this list; adding an import may
  // move the elements.
  std::lock_guard<std::mutex> lock(lib_->m);
  auto& imports = lib_->data.imports;
  for (std::size_t i = 0; i < imports.size(); ++i) {
    // Adding the same type again returns the reference it already has.
    if (imports[i].lib == imp.lib && imports[i].type == imp.type) {
      *ref = import_ref(i);
      return S_OK;
    }
  }
  // The import list keeps this reference until the library is destroyed. With the object already
  // at hand, resolve does not need to load anything for this import.
  info->AddRef();
  imp.resolved = info;
  imports.push_back(imp);
  *ref = import_ref(imports.size() - 1);
  return S_OK;
}

// Copies the description into the type at the given position; an index equal to the current count
// appends. Functions after it move up by one. The new function has no name yet, and LayOut refuses
// the type until SetFuncAndParamNames gives it one.
HRESULT TypeInfo::AddFuncDesc(std::uint32_t index, const FUNCDESC* desc) {
  if (!desc) return E_INVALIDARG;
  TypeData& t = data();
  if (t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH && t.kind != TKIND_MODULE) return TYPE_E_WRONGTYPEKIND;
  if (index > t.funcs.size() || desc->cParams < 0 || (desc->cParams > 0 && !desc->lprgelemdescParam)) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Exactly one kind is required, since the pairing of accessors compares single kinds and not
  // masks.
  if (desc->invkind != INVOKE_FUNC && desc->invkind != INVOKE_PROPERTYGET && desc->invkind != INVOKE_PROPERTYPUT &&
      desc->invkind != INVOKE_PROPERTYPUTREF) {
    return E_INVALIDARG;
  }
  // The function is built apart from the type, so a description that fails halfway leaves the list
  // unchanged.
  Func f;
  f.memid = desc->memid;
  // In a dispatch interface the caller's function kind is replaced.
  f.funckind = t.kind == TKIND_DISPATCH ? FUNC_DISPATCH : desc->funckind;
  f.invkind = desc->invkind;
  f.callconv = desc->callconv;
  f.cParamsOpt = desc->cParamsOpt;
  f.flags = desc->wFuncFlags;
  HRESULT hr = from_typedesc(desc->elemdescFunc.tdesc, &f.ret.type);
  f.ret.flags = desc->elemdescFunc.paramdesc.wParamFlags;
  for (std::int16_t i = 0; SUCCEEDED(hr) && i < desc->cParams; ++i) {
    Param p;
    hr = from_typedesc(desc->lprgelemdescParam[i].tdesc, &p.elem.type);
    p.elem.flags = desc->lprgelemdescParam[i].paramdesc.wParamFlags;
    f.params.push_back(std::move(p));
  }
  if (FAILED(hr)) return hr;
  // With two parameters the values -1 to 2 are accepted; -1 is the convention for a variable
  // argument list.
  if (f.cParamsOpt < -1 || f.cParamsOpt > desc->cParams) return E_INVALIDARG;
  t.funcs.insert(t.funcs.begin() + index, std::move(f));
  return S_OK;
}

HRESULT TypeInfo::AddImplType(std::uint32_t index, HREFTYPE ref) {
  TypeData& t = data();
  if (t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH && t.kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
  if (index > t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  if (t.kind == TKIND_INTERFACE && !t.impls.empty()) return TYPE_E_WRONGTYPEKIND;  // one base only
  const std::size_t i = ref_index(ref);
  // Only the range of the reference is checked. An import is not loaded here, so a type that
  // cannot be found shows up when it is first resolved.
  if (is_import(ref) ? i >= lib_->data.imports.size() : i >= lib_->data.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.impls.insert(t.impls.begin() + index, Impl{ref, 0});
  return S_OK;
}

HRESULT TypeInfo::SetImplTypeFlags(std::uint32_t index, std::int32_t flags) {
  TypeData& t = data();
  if (index >= t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.impls[index].flags = flags;
  return S_OK;
}

// Follows AddFuncDesc: the variable is completed in a local before it is inserted, and it starts
// without a name. A constant must bring its value; other kinds keep the instance offset.
HRESULT TypeInfo::AddVarDesc(std::uint32_t index, const VARDESC* desc) {
  if (!desc) return E_INVALIDARG;
  TypeData& t = data();
  if (t.kind == TKIND_COCLASS || t.kind == TKIND_ALIAS || t.kind == TKIND_INTERFACE) return TYPE_E_WRONGTYPEKIND;
  if (index > t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  Var v;
  v.memid = desc->memid;
  v.kind = desc->varkind;
  v.flags = desc->wVarFlags;
  HRESULT hr = from_typedesc(desc->elemdescVar.tdesc, &v.elem.type);
  if (FAILED(hr)) return hr;
  v.elem.flags = desc->elemdescVar.paramdesc.wParamFlags;
  if (v.kind == VAR_CONST) {
    if (!desc->lpvarValue) return E_INVALIDARG;
    const Variant& value = *desc->lpvarValue;
    switch (value.vt) {
      case VT_BSTR:
        v.value.vt = VT_BSTR;
        // The characters are copied by their stored length, so zeros inside the string survive. A
        // null string becomes empty text. The pointer is not kept in v.value, as the caller still
        // owns it.
        v.text = value.bstrVal ? std::u16string(value.bstrVal, ole::sys_string_len(value.bstrVal)) : u"";
        break;
      case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_BOOL: case VT_I4: case VT_UI4: case VT_INT:
      case VT_UINT: case VT_ERROR: case VT_R4: case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
        // These kinds hold their whole value inside the variant, so a plain copy shares nothing
        // with the caller.
        v.value = value;
        break;
      default: return DISP_E_BADVARTYPE;
    }
  } else {
    v.oInst = desc->oInst;
  }
  t.vars.insert(t.vars.begin() + index, std::move(v));
  return S_OK;
}

// Looks for a named function or variable that would clash. The function given as except is
// ignored, so it can be given its present name again, and accessors of one property may share a
// name. Parameter names play no part.
bool TypeInfo::name_taken(std::u16string_view name, const Func* except) const {
  const TypeData& t = data();
  for (const Func& f : t.funcs) {
    if (&f == except || !f.named || !same_name(f.name, name)) continue;
    if (except && is_accessor_pair(f.invkind, except->invkind)) continue;
    return true;
  }
  for (const Var& v : t.vars) {
    if (v.named && same_name(v.name, name)) return true;
  }
  return false;
}

HRESULT TypeInfo::SetFuncAndParamNames(std::uint32_t index, char16_t** names, std::uint32_t count) {
  TypeData& t = data();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  if (!names || count == 0 || !names[0]) return E_INVALIDARG;
  Func& f = t.funcs[index];
  // A put accessor's value parameter goes without a name.
  if (count > f.params.size() + 1) return TYPE_E_ELEMENTNOTFOUND;
  // All names are checked before any is stored, so a refused call leaves the function as it was.
  for (std::uint32_t k = 1; k < count; ++k) {
    if (!names[k]) return E_INVALIDARG;
  }
  if (name_taken(names[0], &f)) return TYPE_E_NAMECONFLICT;
  f.name = names[0];
  f.named = true;
  for (std::uint32_t k = 1; k < count; ++k) f.params[k - 1].name = names[k];
  return S_OK;
}

HRESULT TypeInfo::SetVarName(std::uint32_t index, const char16_t* name) {
  TypeData& t = data();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  if (!name) return E_INVALIDARG;
  Var& v = t.vars[index];
  // A variable has no accessor partner, so any named function with this name is a conflict.
  for (const Func& f : t.funcs) {
    if (f.named && same_name(f.name, name)) return TYPE_E_NAMECONFLICT;
  }
  for (const Var& o : t.vars) {
    if (&o != &v && o.named && same_name(o.name, name)) return TYPE_E_NAMECONFLICT;
  }
  v.name = name;
  v.named = true;
  return S_OK;
}

HRESULT TypeInfo::SetTypeDescAlias(const TYPEDESC* alias) {
  if (!alias) return E_INVALIDARG;
  TypeData& t = data();
  if (t.kind != TKIND_ALIAS) return TYPE_E_WRONGTYPEKIND;
  return from_typedesc(*alias, &t.alias);
}

HRESULT TypeInfo::SetFuncDocString(std::uint32_t index, const char16_t* doc) {
  TypeData& t = data();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.funcs[index].doc = doc ? doc : u"";
  return S_OK;
}

HRESULT TypeInfo::SetVarDocString(std::uint32_t index, const char16_t* doc) {
  TypeData& t = data();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.vars[index].doc = doc ? doc : u"";
  return S_OK;
}

// Later functions move down by one index. Their ids and table offsets keep the old values until
// LayOut runs again, and that renews only the offsets.
HRESULT TypeInfo::DeleteFuncDesc(std::uint32_t index) {
  TypeData& t = data();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.funcs.erase(t.funcs.begin() + index);
  return S_OK;
}

HRESULT TypeInfo::DeleteVarDesc(std::uint32_t index) {
  TypeData& t = data();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  t.vars.erase(t.vars.begin() + index);
  return S_OK;
}

// Checks the function names, then gives out member ids and table offsets and records the table
// size. Ids that are already set are kept while offsets are computed afresh, so it can be run
// again after functions are added or removed.
HRESULT TypeInfo::LayOut() {
  TypeData& t = data();
  for (std::size_t i = 0; i < t.funcs.size(); ++i) {
    if (!t.funcs[i].named) return TYPE_E_INVALIDSTATE;
    for (std::size_t j = 0; j < i; ++j) {
      // The checks finish before anything is assigned, so a type refused here keeps its earlier
      // layout.
      if (same_name(t.funcs[i].name, t.funcs[j].name) && !is_accessor_pair(t.funcs[i].invkind, t.funcs[j].invkind)) {
        return TYPE_E_NAMECONFLICT;
      }
    }
  }
  std::uint16_t inherited = 0;
  if (t.kind == TKIND_INTERFACE) {
    // Reads the size recorded in the base, so a base in the same library has to be laid out before
    // the interfaces derived from it. Without a usable base the table starts at 0.
    if (const TypeInfo* b = base()) inherited = b->data().cbSizeVft;
  } else if (t.kind == TKIND_DISPATCH) {
    inherited = 7 * 8;  // IDispatch's slots
  }
  const std::uint16_t inheritedFuncs = static_cast<std::uint16_t>(inherited / 8);
  std::size_t slot = 0;
  for (std::size_t i = 0; i < t.funcs.size(); ++i) {
    Func& f = t.funcs[i];
    if (f.memid == MEMBERID_NIL) {
      // A property's accessors share the id of the one laid out first.
      for (std::size_t j = 0; j < i && f.memid == MEMBERID_NIL; ++j) {
        // Only earlier functions are compared, and those have received their ids by now.
        if (is_accessor_pair(f.invkind, t.funcs[j].invkind) && same_name(f.name, t.funcs[j].name)) {
          f.memid = t.funcs[j].memid;
        }
      }
      if (f.memid == MEMBERID_NIL) {
        // The number counts on from the inherited functions. An interface with 24 inherited bytes
        // has 3 of them, so its first function gets 0x60000003. In a dispatch interface the third
        // function gets 0x60020000 + 7 + 2 = 0x60020009.
        f.memid = static_cast<MEMBERID>((t.kind == TKIND_DISPATCH ? 0x60020000 : 0x60000000) + inheritedFuncs + i);
      }
    }
    if (t.kind == TKIND_DISPATCH) {
      // Members of a dispatch interface are reached through Invoke and have no table slot of their
      // own.
      f.oVft = 0;
    } else {
      // Slots are 8 bytes wide: after 24 inherited bytes the first two functions sit at 24 and 32.
      f.oVft = static_cast<std::int16_t>(inherited + 8 * slot++);
    }
  }
  for (std::size_t i = 0; i < t.vars.size(); ++i) {
    if (t.vars[i].memid == MEMBERID_NIL) t.vars[i].memid = static_cast<MEMBERID>(0x40000000 + i);
  }
  // An interface with 24 inherited bytes and two functions records 40, which is where an interface
  // derived from it will continue.
  t.cbSizeVft = t.kind == TKIND_INTERFACE ? static_cast<std::uint16_t>(inherited + 8 * slot)
                : t.kind == TKIND_DISPATCH ? inherited
                                           : 0;
  return S_OK;
}

// ---- Library ----------------------------------------------------------------------------

Library::~Library() {
  // Gives back the reference that each resolved import holds; imports that were never used hold
  // none.
  for (Import& i : data.imports) {
    if (i.resolved) i.resolved->Release();
  }
}

// Rebuilds the type objects so that infos[i] stands for data.types[i], a match the rest of the
// class depends on. Type pointers handed out earlier are no longer valid after this.
void Library::adopt() {
  infos.clear();
  for (std::size_t i = 0; i < data.types.size(); ++i) infos.push_back(std::make_unique<TypeInfo>(this, i));
}

// Loads an imported type at its first use and keeps it, so later calls return the same object. If
// its library cannot be loaded the import stays unresolved, and the next call tries again. The
// lock is held during the load, so two threads cannot both fill the entry.
HRESULT Library::resolve(std::size_t index, ITypeInfo** out) {
  std::lock_guard<std::mutex> lock(m);
  if (index >= data.imports.size()) return TYPE_E_ELEMENTNOTFOUND;
  Import& imp = data.imports[index];
  if (!imp.resolved) {
    ITypeLib* other = nullptr;
    HRESULT hr = load_reg_type_lib(imp.lib, imp.major, imp.minor, 0, &other);
    if (FAILED(hr)) return hr;
    hr = other->GetTypeInfoOfGuid(imp.type, &imp.resolved);
    other->Release();
    if (FAILED(hr)) return hr;
  }
  *out = imp.resolved;
  // One reference stays with the import and this one goes to the caller.
  imp.resolved->AddRef();
  return S_OK;
}

HRESULT Library::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITypeLib) {
    *out = static_cast<ITypeLib*>(this);
  } else if (iid == IID_ICreateTypeLib || iid == IID_ICreateTypeLib2) {
    *out = static_cast<ICreateTypeLib2*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

std::uint32_t Library::Release() {
  return release_ref(refs_, [this] { delete this; });
}

std::uint32_t Library::GetTypeInfoCount() { return static_cast<std::uint32_t>(infos.size()); }

HRESULT Library::GetTypeInfo(std::uint32_t index, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (index >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  *out = static_cast<ITypeInfo2*>(infos[index].get());
  // References to a type are counted on the library, so this is the reference the caller gets with
  // the type.
  AddRef();
  return S_OK;
}

HRESULT Library::GetTypeInfoType(std::uint32_t index, TYPEKIND* out) {
  if (!out) return E_INVALIDARG;
  if (index >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  *out = data.types[index].kind;
  return S_OK;
}

// With duplicate guids the first type in the list is returned.
HRESULT Library::GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  for (std::size_t i = 0; i < data.types.size(); ++i) {
    if (data.types[i].guid == guid) return GetTypeInfo(static_cast<std::uint32_t>(i), out);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT Library::GetLibAttr(TLIBATTR** out) {
  if (!out) return E_INVALIDARG;
  auto* a = new TLIBATTR{};
  a->guid = data.guid;
  a->lcid = data.lcid;
  a->syskind = data.syskind;
  a->wMajorVerNum = data.major;
  a->wMinorVerNum = data.minor;
  a->wLibFlags = data.flags;
  *out = a;
  return S_OK;
}

// The block came from new in GetLibAttr and owns nothing further, so a plain delete is enough.
void Library::ReleaseTLibAttr(TLIBATTR* attr) { delete attr; }

HRESULT Library::GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                                  BSTR* helpFile) {
  // Index -1 stands for the library itself. Other indexes pass on to the type, with MEMBERID_NIL
  // asking for the type's own documentation.
  if (index == -1) {
    if (name) *name = bstr(data.name);
    if (doc) *doc = data.doc.empty() ? nullptr : bstr(data.doc);
    if (helpContext) *helpContext = data.helpContext;
    if (helpFile) *helpFile = data.helpFile.empty() ? nullptr : bstr(data.helpFile);
    return S_OK;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  return infos[static_cast<std::size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
}

HRESULT Library::IsName(char16_t* name, std::uint32_t, std::int32_t* found) {
  if (!name || !found) return E_INVALIDARG;
  *found = 0;
  auto take = [&](const std::u16string& spelled) {
    if (!same_name(spelled, name)) return false;
    // Replaces the caller's spelling with the stored one, in the caller's own buffer. No
    // terminator is written, so this depends on same_name accepting only names of equal length.
    std::memcpy(name, spelled.data(), spelled.size() * sizeof(char16_t));
    *found = 1;
    return true;
  };
  for (const TypeData& t : data.types) {
    if (take(t.name)) return S_OK;
    for (const Func& f : t.funcs) {
      if (take(f.name)) return S_OK;
      for (const Param& p : f.params) {
        if (take(p.name)) return S_OK;
      }
    }
    for (const Var& v : t.vars) {
      if (take(v.name)) return S_OK;
    }
  }
  // An unknown name is not an error; the found flag, cleared at the start, tells the caller.
  return S_OK;
}

HRESULT Library::FindName(char16_t* name, std::uint32_t, ITypeInfo** found, MEMBERID* ids, std::uint16_t* count) {
  if (!name || !found || !ids || !count) return E_INVALIDARG;
  // On entry the count is the capacity of both output arrays; on return it is the number of types
  // found. With a capacity of 4 and two matching types it comes back as 2.
  const std::uint16_t max = *count;
  *count = 0;
  for (std::size_t i = 0; i < data.types.size() && *count < max; ++i) {
    const TypeData& t = data.types[i];
    MEMBERID id = MEMBERID_NIL;
    // A type is reported once, however many of its members match. When its own name matches, the
    // id stays MEMBERID_NIL; otherwise it is that of the first matching function, or else of the
    // first matching variable.
    bool hit = same_name(t.name, name);
    for (const Func& f : t.funcs) {
      if (!hit && same_name(f.name, name)) {
        hit = true;
        id = f.memid;
      }
    }
    for (const Var& v : t.vars) {
      if (!hit && same_name(v.name, name)) {
        hit = true;
        id = v.memid;
      }
    }
    if (!hit) continue;
    // Each type found carries a reference that the caller must release.
    GetTypeInfo(static_cast<std::uint32_t>(i), &found[*count]);
    ids[*count] = id;
    ++*count;
  }
  return S_OK;
}

HRESULT Library::CreateTypeInfo(const char16_t* name, TYPEKIND kind, ICreateTypeInfo** out) {
  if (!name || !out) return E_INVALIDARG;
  *out = nullptr;
  if (kind < 0 || kind >= TKIND_MAX) return E_INVALIDARG;
  for (const TypeData& t : data.types) {
    if (same_name(t.name, name)) return TYPE_E_NAMECONFLICT;
  }
  TypeData t;
  t.kind = kind;
  t.name = name;
  // Sets the size of the seven IDispatch slots, 56 bytes, at once, so it is right even before
  // LayOut runs.
  if (kind == TKIND_DISPATCH) t.cbSizeVft = 7 * 8;
  data.types.push_back(std::move(t));
  // The record goes in first, because the new object takes the last index as its own. Both lists
  // must grow together.
  infos.push_back(std::make_unique<TypeInfo>(this, data.types.size() - 1));
  *out = static_cast<ICreateTypeInfo2*>(infos.back().get());
  AddRef();
  return S_OK;
}

HRESULT Library::SetName(const char16_t* name) {
  if (!name) return E_INVALIDARG;
  data.name = name;
  return S_OK;
}
HRESULT Library::SetVersion(std::uint16_t major, std::uint16_t minor) {
  data.major = major;
  data.minor = minor;
  return S_OK;
}
HRESULT Library::SetGuid(const GUID& guid) {
  data.guid = guid;
  return S_OK;
}
HRESULT Library::SetDocString(const char16_t* doc) {
  data.doc = doc ? doc : u"";
  return S_OK;
}
HRESULT Library::SetHelpFileName(const char16_t* file) {
  data.helpFile = file ? file : u"";
  return S_OK;
}
HRESULT Library::SetHelpContext(std::uint32_t context) {
  data.helpContext = context;
  return S_OK;
}
HRESULT Library::SetLcid(LCID lcid) {
  data.lcid = lcid;
  return S_OK;
}
HRESULT Library::SetLibFlags(std::uint32_t flags) {
  if (flags > 0xFFFF) return E_INVALIDARG;
  data.flags = static_cast<std::uint16_t>(flags);
  return S_OK;
}

// Writes the whole library to the file it was created for. The bytes are made in memory before the
// file is opened, since opening with "wb" empties it.
HRESULT Library::SaveAllChanges() {
  if (file_.empty()) return TYPE_E_IOERROR;
  const std::vector<std::uint8_t> bytes = write_file(data);
  const std::optional<std::string> path = host_of(file_);
  if (!path) return TYPE_E_CANTCREATETMPFILE;
  FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return TYPE_E_CANTCREATETMPFILE;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing writes out what is still buffered, so its result counts as much as that of fwrite. It
  // is done on its own line so that the file is closed after a short write too.
  const bool closed = std::fclose(f) == 0;
  return ok && closed ? S_OK : TYPE_E_IOERROR;
}

HRESULT Library::DeleteTypeInfo(const char16_t* name) {
  if (!name) return E_INVALIDARG;
  for (std::size_t i = 0; i < data.types.size(); ++i) {
    if (!same_name(data.types[i].name, name)) continue;
    // Later types move down, so references to them would break: only the last may go.
    if (i + 1 != data.types.size()) return TYPE_E_INVALIDSTATE;
    // Both lists shrink together, so that each object keeps the index of its record.
    data.types.pop_back();
    infos.pop_back();
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

}  // namespace kvp::com::tlb

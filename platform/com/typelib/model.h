#pragma once
// The contents of a type library as the writer builds them and the reader
// hands them out, and the file form of them (internal to platform/com/typelib).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/typelib/typelib.h"
#include "platform/res/resources.h"

namespace kvp::com::tlb {

// A type description as a tree.
struct TypeDesc {
  VARTYPE vt = VT_EMPTY;
  HREFTYPE href = 0;                     // VT_USERDEFINED
  std::unique_ptr<TypeDesc> inner;       // VT_PTR, VT_SAFEARRAY, VT_CARRAY (the element)
  std::vector<SafeArrayBound> bounds;    // VT_CARRAY

  TypeDesc() = default;
  TypeDesc(const TypeDesc& o) { *this = o; }
  TypeDesc& operator=(const TypeDesc& o) {
    if (this != &o) {
      vt = o.vt;
      href = o.href;
      inner = o.inner ? std::make_unique<TypeDesc>(*o.inner) : nullptr;
      bounds = o.bounds;
    }
    return *this;
  }
  TypeDesc(TypeDesc&&) = default;
  TypeDesc& operator=(TypeDesc&&) = default;
};

struct ElemDesc {
  TypeDesc type;
  std::uint16_t flags = 0;  // PARAMFLAG_
};

struct Param {
  ElemDesc elem;
  std::u16string name;
};

// What a call through this function needs, made on its first call.
struct CallShape;

// The once of a function's call shape, and whether it has run: a call
// after the first reads the shape without the once's own cost.
struct CallShapeOnce {
  std::once_flag once;
  std::atomic<bool> made{false};
};

struct Func {
  MEMBERID memid = MEMBERID_NIL;
  FUNCKIND funckind = FUNC_PUREVIRTUAL;
  INVOKEKIND invkind = INVOKE_FUNC;
  CALLCONV callconv = CC_STDCALL;
  std::int16_t cParamsOpt = 0;
  std::int16_t oVft = 0;
  std::uint16_t flags = 0;
  ElemDesc ret;
  std::vector<Param> params;
  std::u16string name;
  bool named = false;
  std::u16string doc;
  std::uint32_t helpContext = 0;
  // Filled by the first call through type information.
  std::shared_ptr<CallShapeOnce> shapeOnce = std::make_shared<CallShapeOnce>();
  std::shared_ptr<CallShape> shape;
};

struct Var {
  MEMBERID memid = MEMBERID_NIL;
  VARKIND kind = VAR_PERINSTANCE;
  std::uint16_t flags = 0;
  ElemDesc elem;
  std::u16string name;
  bool named = false;
  std::uint32_t oInst = 0;
  Variant value{};  // VAR_CONST: a number, a boolean or a text
  std::u16string text;  // the text of a VT_BSTR constant
  std::u16string doc;
  std::uint32_t helpContext = 0;
};

struct Impl {
  HREFTYPE ref = 0;
  std::int32_t flags = 0;
};

struct TypeData {
  TYPEKIND kind = TKIND_INTERFACE;
  std::u16string name;
  GUID guid{};
  std::uint16_t flags = 0;
  std::u16string doc;
  std::uint32_t helpContext = 0;
  std::uint16_t major = 0, minor = 0;
  std::uint16_t cbSizeVft = 0;
  TypeDesc alias;  // TKIND_ALIAS
  std::vector<Impl> impls;
  std::vector<Func> funcs;
  std::vector<Var> vars;
};

// A type of another library: found again by the library's id and version
// and the type's id.
struct Import {
  GUID lib{};
  std::uint16_t major = 0, minor = 0;
  GUID type{};
  ITypeInfo* resolved = nullptr;  // held; set when the reference was made or first followed
};

struct LibData {
  std::u16string name;
  GUID guid{};
  LCID lcid = 0;
  std::uint16_t major = 0, minor = 0;
  std::uint16_t flags = 0;
  SYSKIND syskind = SYS_WIN32;
  std::u16string doc, helpFile;
  std::uint32_t helpContext = 0;
  std::vector<Import> imports;
  std::vector<TypeData> types;
};

// References: a type of the library itself is its index times 4; a type
// of another library is the import's index times 4, plus 1.
inline HREFTYPE own_ref(std::size_t index) { return static_cast<HREFTYPE>(index << 2); }
inline HREFTYPE import_ref(std::size_t index) { return static_cast<HREFTYPE>((index << 2) | 1); }
inline bool is_import(HREFTYPE ref) { return ref & 1; }
inline std::size_t ref_index(HREFTYPE ref) { return ref >> 2; }

// The file form. write gives the bytes; read refuses what does not end where
// it should (TYPE_E_INVDATAREAD) and what is not of this form or not
// consistent (TYPE_E_UNSUPFORMAT).
std::vector<std::uint8_t> write_file(const LibData& lib);
HRESULT read_file(const std::uint8_t* data, std::size_t size, LibData* out);

// Names compare without regard to case (ASCII letters), as resource names do.
using kvp::res::same_name;

}  // namespace kvp::com::tlb

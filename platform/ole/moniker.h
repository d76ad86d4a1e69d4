#pragma once
// Monikers and bind contexts: names of objects that bind to them on demand.
// A file moniker names the object a file holds (the file's class, loaded
// through IPersistFile::Load); an item moniker names an item of the object
// to its left (IOleItemContainer::GetObject); a composite binds its right
// part with its left part as the left. Display names are "file" and
// "file!item" (further "!item" parts name items of items).
//
// Monikers here are made and bound in this process only: they are not
// saved to streams, reduced or compared.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"

namespace kvp {

// {0000000E-0000-0000-C000-000000000046}
inline constexpr IID IID_IBindCtx = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000F-0000-0000-C000-000000000046}
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr HRESULT MK_E_SYNTAX = static_cast<HRESULT>(0x800401E4u);
constexpr HRESULT MK_E_CANTOPENFILE = static_cast<HRESULT>(0x800401EAu);
constexpr HRESULT MK_E_NEEDGENERIC = static_cast<HRESULT>(0x80040008u);

// Files that objects load themselves from.
class IPersistFile : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* out) = 0;
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const char16_t* fileName, std::uint32_t mode) = 0;
  virtual HRESULT Save(const char16_t* fileName, std::int32_t remember) = 0;
  virtual HRESULT SaveCompleted(const char16_t* fileName) = 0;
  virtual HRESULT GetCurFile(char16_t** out) = 0;

 protected:
  ~IPersistFile() = default;
};

// What one bind keeps: the objects bound on the way are held until the
// context lets them go (ReleaseBoundObjects, or its last reference).
class IBindCtx : public IUnknown {
 public:
  virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
  virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
  virtual HRESULT ReleaseBoundObjects() = 0;

 protected:
  ~IBindCtx() = default;
};

class IMoniker : public IUnknown {
 public:
  // The named object, asked for iid; left is the moniker to the left of
  // this one (null for none).
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
  // The display name, a block of the task allocator.
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, char16_t** out) = 0;

 protected:
  ~IMoniker() = default;
};

namespace ole {

KVP_API HRESULT create_bind_ctx(std::uint32_t reserved, IBindCtx** out);
KVP_API HRESULT create_file_moniker(const char16_t* path, IMoniker** out);
// The delimiter is written before the item in display names ("!").
KVP_API HRESULT create_item_moniker(const char16_t* delimiter, const char16_t* item, IMoniker** out);
KVP_API HRESULT create_generic_composite(IMoniker* left, IMoniker* right, IMoniker** out);
// "file" or "file!item..." (MK_E_SYNTAX for an empty name or an empty
// part); *eaten receives the characters read.
KVP_API HRESULT mk_parse_display_name(IBindCtx* context, const char16_t* name, std::uint32_t* eaten, IMoniker** out);

}  // namespace ole
}  // namespace kvp

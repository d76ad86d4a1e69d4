#pragma once
// The library and type objects: one object per library that is both its
// reader (ITypeLib) and its writer (ICreateTypeLib2), and one per type
// (ITypeInfo2 and ICreateTypeInfo2). A type's references count on its
// library, so a type keeps its library alive (internal to platform/com/typelib).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/typelib/model.h"

namespace kvp::com::tlb {

class Library;

class TypeInfo final : public ITypeInfo2, public ICreateTypeInfo2 {
 public:
  TypeInfo(Library* lib, std::size_t index) : lib_(lib), index_(index) {}

  TypeData& data();
  const TypeData& data() const;
  Library* library() const { return lib_; }
  std::size_t index() const { return index_; }

  // IUnknown (both faces)
  HRESULT QueryInterface(REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // ITypeInfo
  HRESULT GetTypeAttr(TYPEATTR** out) override;
  HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** out) override;
  HRESULT GetVarDesc(std::uint32_t index, VARDESC** out) override;
  HRESULT GetNames(MEMBERID memid, BSTR* names, std::uint32_t max, std::uint32_t* count) override;
  HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) override;
  HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* out) override;
  HRESULT GetIDsOfNames(char16_t** names, std::uint32_t count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID memid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                 EXCEPINFO* exception, std::uint32_t* argError) override;
  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, std::uint32_t* helpContext, BSTR* helpFile) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;
  // ITypeInfo2
  HRESULT GetTypeKind(TYPEKIND* out) override;
  HRESULT GetTypeFlags(std::uint32_t* out) override;
  HRESULT GetFuncIndexOfMemId(MEMBERID memid, INVOKEKIND kind, std::uint32_t* index) override;
  HRESULT GetVarIndexOfMemId(MEMBERID memid, std::uint32_t* index) override;

  // ICreateTypeInfo2
  HRESULT SetGuid(const GUID& guid) override;
  HRESULT SetTypeFlags(std::uint32_t flags) override;
  HRESULT SetDocString(const char16_t* doc) override;
  HRESULT SetHelpContext(std::uint32_t context) override;
  HRESULT SetVersion(std::uint16_t major, std::uint16_t minor) override;
  HRESULT AddRefTypeInfo(ITypeInfo* info, HREFTYPE* ref) override;
  HRESULT AddFuncDesc(std::uint32_t index, const FUNCDESC* desc) override;
  HRESULT AddImplType(std::uint32_t index, HREFTYPE ref) override;
  HRESULT SetImplTypeFlags(std::uint32_t index, std::int32_t flags) override;
  HRESULT AddVarDesc(std::uint32_t index, const VARDESC* desc) override;
  HRESULT SetFuncAndParamNames(std::uint32_t index, char16_t** names, std::uint32_t count) override;
  HRESULT SetVarName(std::uint32_t index, const char16_t* name) override;
  HRESULT SetTypeDescAlias(const TYPEDESC* alias) override;
  HRESULT SetFuncDocString(std::uint32_t index, const char16_t* doc) override;
  HRESULT SetVarDocString(std::uint32_t index, const char16_t* doc) override;
  HRESULT LayOut() override;
  HRESULT DeleteFuncDesc(std::uint32_t index) override;
  HRESULT DeleteVarDesc(std::uint32_t index) override;

  // A function of the type or of the types it builds on, by member id and
  // invocation kind (a property's other accessor by name); *owner is the
  // type that declares it.
  const Func* find_func(MEMBERID memid, INVOKEKIND kind, const TypeInfo** owner, int depth = 0) const;
  // The base interface (implemented type 0) as one of this system's types, or null.
  const TypeInfo* base() const;

 private:
  bool name_taken(std::u16string_view name, const Func* except) const;
  HRESULT own_names(MEMBERID memid, BSTR* names, std::uint32_t max, std::uint32_t* count) const;
  HRESULT own_documentation(MEMBERID memid, BSTR* name, BSTR* doc, std::uint32_t* helpContext, BSTR* helpFile) const;

  Library* lib_;
  std::size_t index_;
};

class Library final : public ITypeLib, public ICreateTypeLib2 {
 public:
  explicit Library(std::u16string file) : file_(std::move(file)) {}
  ~Library();

  LibData data;
  std::vector<std::unique_ptr<TypeInfo>> infos;  // one per type, same order

  // Builds the type objects after data.types was filled by the reader.
  void adopt();
  // The type object of another library's reference (held by the import).
  HRESULT resolve(std::size_t import, ITypeInfo** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override;

  // ITypeLib
  std::uint32_t GetTypeInfoCount() override;
  HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) override;
  HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* out) override;
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) override;
  HRESULT GetLibAttr(TLIBATTR** out) override;
  HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                           BSTR* helpFile) override;
  HRESULT IsName(char16_t* name, std::uint32_t hash, std::int32_t* found) override;
  HRESULT FindName(char16_t* name, std::uint32_t hash, ITypeInfo** infos, MEMBERID* ids,
                   std::uint16_t* found) override;
  void ReleaseTLibAttr(TLIBATTR* attr) override;

  // ICreateTypeLib2
  HRESULT CreateTypeInfo(const char16_t* name, TYPEKIND kind, ICreateTypeInfo** out) override;
  HRESULT SetName(const char16_t* name) override;
  HRESULT SetVersion(std::uint16_t major, std::uint16_t minor) override;
  HRESULT SetGuid(const GUID& guid) override;
  HRESULT SetDocString(const char16_t* doc) override;
  HRESULT SetHelpFileName(const char16_t* file) override;
  HRESULT SetHelpContext(std::uint32_t context) override;
  HRESULT SetLcid(LCID lcid) override;
  HRESULT SetLibFlags(std::uint32_t flags) override;
  HRESULT SaveAllChanges() override;
  HRESULT DeleteTypeInfo(const char16_t* name) override;

  std::mutex m;  // the imports' resolution

 private:
  RefCount refs_;
  std::u16string file_;
};

// The built-in "stdole" library (held for the process).
Library* stdole();
// One of this system's type objects behind an ITypeInfo, or null.
TypeInfo* own(ITypeInfo* info);

// The BSTR of a text.
BSTR bstr(const std::u16string& s);
// The host path of a file name (a name beginning with '/' is one already).
std::optional<std::string> host_of(std::u16string_view path);

}  // namespace kvp::com::tlb

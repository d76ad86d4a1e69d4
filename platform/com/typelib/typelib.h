#pragma once
// Type libraries: descriptions of interfaces, dispatch interfaces, classes,
// enumerations and records, made with ICreateTypeLib/ICreateTypeInfo, saved
// in this system's own file format, read back through ITypeLib/ITypeInfo,
// registered under HKEY_CLASSES_ROOT\TypeLib, and used to call an
// interface's methods late-bound (ITypeInfo::Invoke, DispInvoke,
// CreateStdDispatch).
//
// The file format is this system's own (only this code reads it): type
// libraries written by other programs cannot be read. "stdole32.tlb" and
// "stdole2.tlb" name a built-in library that describes IUnknown and IDispatch.
#include <cstdint>
#include <string>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {

constexpr HRESULT TYPE_E_BUFFERTOOSMALL = static_cast<HRESULT>(0x80028016u);
constexpr HRESULT TYPE_E_INVDATAREAD = static_cast<HRESULT>(0x80028018u);
constexpr HRESULT TYPE_E_UNSUPFORMAT = static_cast<HRESULT>(0x80028019u);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
constexpr HRESULT TYPE_E_UNDEFINEDTYPE = static_cast<HRESULT>(0x80028027u);
constexpr HRESULT TYPE_E_INVALIDSTATE = static_cast<HRESULT>(0x80028029u);
constexpr HRESULT TYPE_E_WRONGTYPEKIND = static_cast<HRESULT>(0x8002802Au);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
constexpr HRESULT TYPE_E_AMBIGUOUSNAME = static_cast<HRESULT>(0x8002802Cu);
constexpr HRESULT TYPE_E_NAMECONFLICT = static_cast<HRESULT>(0x8002802Du);
constexpr HRESULT TYPE_E_IOERROR = static_cast<HRESULT>(0x80028CA2u);
constexpr HRESULT TYPE_E_CANTCREATETMPFILE = static_cast<HRESULT>(0x80028CA3u);

using HREFTYPE = std::uint32_t;

enum TYPEKIND : std::int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8
};
enum FUNCKIND : std::int32_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum INVOKEKIND : std::int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
};
enum CALLCONV : std::int32_t { CC_FASTCALL = 0, CC_CDECL = 1, CC_PASCAL = 2, CC_MACPASCAL = 3, CC_STDCALL = 4 };
enum VARKIND : std::int32_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };
enum SYSKIND : std::int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum REGKIND : std::int32_t { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

constexpr std::uint16_t TYPEFLAG_FAPPOBJECT = 0x1;
constexpr std::uint16_t TYPEFLAG_FCANCREATE = 0x2;
constexpr std::uint16_t TYPEFLAG_FLICENSED = 0x4;
constexpr std::uint16_t TYPEFLAG_FPREDECLID = 0x8;
constexpr std::uint16_t TYPEFLAG_FHIDDEN = 0x10;
constexpr std::uint16_t TYPEFLAG_FCONTROL = 0x20;
constexpr std::uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr std::uint16_t TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr std::uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr std::uint16_t TYPEFLAG_FRESTRICTED = 0x200;
constexpr std::uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr std::int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr std::int32_t IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr std::int32_t IMPLTYPEFLAG_FRESTRICTED = 0x4;
constexpr std::int32_t IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

constexpr std::uint16_t PARAMFLAG_NONE = 0x0;
constexpr std::uint16_t PARAMFLAG_FIN = 0x1;
constexpr std::uint16_t PARAMFLAG_FOUT = 0x2;
constexpr std::uint16_t PARAMFLAG_FLCID = 0x4;
constexpr std::uint16_t PARAMFLAG_FRETVAL = 0x8;
constexpr std::uint16_t PARAMFLAG_FOPT = 0x10;
constexpr std::uint16_t PARAMFLAG_FHASDEFAULT = 0x20;
constexpr std::uint16_t IDLFLAG_NONE = PARAMFLAG_NONE;
constexpr std::uint16_t IDLFLAG_FIN = PARAMFLAG_FIN;
constexpr std::uint16_t IDLFLAG_FOUT = PARAMFLAG_FOUT;
constexpr std::uint16_t IDLFLAG_FLCID = PARAMFLAG_FLCID;
constexpr std::uint16_t IDLFLAG_FRETVAL = PARAMFLAG_FRETVAL;

constexpr std::uint16_t FUNCFLAG_FRESTRICTED = 0x1;
constexpr std::uint16_t FUNCFLAG_FSOURCE = 0x2;
constexpr std::uint16_t FUNCFLAG_FBINDABLE = 0x4;
constexpr std::uint16_t FUNCFLAG_FHIDDEN = 0x40;
constexpr std::uint16_t VARFLAG_FREADONLY = 0x1;
constexpr std::uint16_t VARFLAG_FHIDDEN = 0x40;

constexpr std::uint16_t LIBFLAG_FRESTRICTED = 0x1;
constexpr std::uint16_t LIBFLAG_FCONTROL = 0x2;
constexpr std::uint16_t LIBFLAG_FHIDDEN = 0x4;

struct ARRAYDESC;

// A type: for VT_PTR and VT_SAFEARRAY the pointed (element) type, for
// VT_CARRAY the array, for VT_USERDEFINED the referenced type.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct ARRAYDESC {
  TYPEDESC tdescElem;
  std::uint16_t cDims;
  SafeArrayBound rgbounds[1];  // cDims of them
};

struct PARAMDESC {
  void* pparamdescex;
  std::uint16_t wParamFlags;
};

struct IDLDESC {
  std::uintptr_t dwReserved;
  std::uint16_t wIDLFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  std::uint32_t dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  char16_t* lpstrSchema;
  std::uint32_t cbSizeInstance;
  TYPEKIND typekind;
  std::uint16_t cFuncs;
  std::uint16_t cVars;
  std::uint16_t cImplTypes;
  std::uint16_t cbSizeVft;
  std::uint16_t cbAlignment;
  std::uint16_t wTypeFlags;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

struct FUNCDESC {
  MEMBERID memid;
  HRESULT* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  std::int16_t cParams;
  std::int16_t cParamsOpt;
  std::int16_t oVft;  // byte offset of the function's slot in the vtable
  std::int16_t cScodes;
  ELEMDESC elemdescFunc;
  std::uint16_t wFuncFlags;
};

struct VARDESC {
  MEMBERID memid;
  char16_t* lpstrSchema;
  union {
    std::uint32_t oInst;
    Variant* lpvarValue;  // VAR_CONST
  };
  ELEMDESC elemdescVar;
  std::uint16_t wVarFlags;
  VARKIND varkind;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  std::uint16_t wMajorVerNum;
  std::uint16_t wMinorVerNum;
  std::uint16_t wLibFlags;
};

inline constexpr IID IID_ITypeInfo2 = {0x00020412, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib2 = {0x00020411, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICreateTypeInfo = {0x00020405, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICreateTypeInfo2 = {0x0002040E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICreateTypeLib = {0x00020406, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICreateTypeLib2 = {0x0002040F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// The library "stdole" that describes IUnknown and IDispatch.
inline constexpr GUID LIBID_STDOLE = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class ITypeLib;

class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR** out) = 0;
  virtual HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** out) = 0;
  virtual HRESULT GetVarDesc(std::uint32_t index, VARDESC** out) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, std::uint32_t max, std::uint32_t* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* out) = 0;
  virtual HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* out) = 0;
  // Names without regard to case: the member's id, then its parameters' positions.
  virtual HRESULT GetIDsOfNames(char16_t** names, std::uint32_t count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID memid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                         EXCEPINFO* exception, std::uint32_t* argError) = 0;
  // MEMBERID_NIL asks for the type's own documentation.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

class ITypeInfo2 : public ITypeInfo {
 public:
  virtual HRESULT GetTypeKind(TYPEKIND* out) = 0;
  virtual HRESULT GetTypeFlags(std::uint32_t* out) = 0;
  virtual HRESULT GetFuncIndexOfMemId(MEMBERID memid, INVOKEKIND kind, std::uint32_t* index) = 0;
  virtual HRESULT GetVarIndexOfMemId(MEMBERID memid, std::uint32_t* index) = 0;

 protected:
  ~ITypeInfo2() = default;
};

class ITypeLib : public IUnknown {
 public:
  virtual std::uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
  virtual HRESULT GetTypeInfoType(std::uint32_t index, TYPEKIND* out) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** out) = 0;
  // Index -1 asks for the library's own documentation.
  virtual HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                                   BSTR* helpFile) = 0;
  // Whether a type or member of that name (any case) is in the library; the
  // name is rewritten in the library's spelling.
  virtual HRESULT IsName(char16_t* name, std::uint32_t hash, std::int32_t* found) = 0;
  // Up to *found types holding a member of that name (or named so); *found
  // receives the number given.
  virtual HRESULT FindName(char16_t* name, std::uint32_t hash, ITypeInfo** infos, MEMBERID* ids,
                           std::uint16_t* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

class ICreateTypeInfo : public IUnknown {
 public:
  virtual HRESULT SetGuid(const GUID& guid) = 0;
  virtual HRESULT SetTypeFlags(std::uint32_t flags) = 0;
  virtual HRESULT SetDocString(const char16_t* doc) = 0;
  virtual HRESULT SetHelpContext(std::uint32_t context) = 0;
  virtual HRESULT SetVersion(std::uint16_t major, std::uint16_t minor) = 0;
  // A reference to another type (of this library or another), for
  // AddImplType and VT_USERDEFINED.
  virtual HRESULT AddRefTypeInfo(ITypeInfo* info, HREFTYPE* ref) = 0;
  virtual HRESULT AddFuncDesc(std::uint32_t index, const FUNCDESC* desc) = 0;
  virtual HRESULT AddImplType(std::uint32_t index, HREFTYPE ref) = 0;
  virtual HRESULT SetImplTypeFlags(std::uint32_t index, std::int32_t flags) = 0;
  virtual HRESULT AddVarDesc(std::uint32_t index, const VARDESC* desc) = 0;
  // TYPE_E_NAMECONFLICT when the name is taken by another member of the type
  // (a property's get and put accessors share one name).
  virtual HRESULT SetFuncAndParamNames(std::uint32_t index, char16_t** names, std::uint32_t count) = 0;
  virtual HRESULT SetVarName(std::uint32_t index, const char16_t* name) = 0;
  virtual HRESULT SetTypeDescAlias(const TYPEDESC* alias) = 0;
  virtual HRESULT SetFuncDocString(std::uint32_t index, const char16_t* doc) = 0;
  virtual HRESULT SetVarDocString(std::uint32_t index, const char16_t* doc) = 0;
  // Assigns member ids left as MEMBERID_NIL and vtable offsets, and checks
  // that every name is set and unique.
  virtual HRESULT LayOut() = 0;

 protected:
  ~ICreateTypeInfo() = default;
};

class ICreateTypeInfo2 : public ICreateTypeInfo {
 public:
  virtual HRESULT DeleteFuncDesc(std::uint32_t index) = 0;
  virtual HRESULT DeleteVarDesc(std::uint32_t index) = 0;

 protected:
  ~ICreateTypeInfo2() = default;
};

class ICreateTypeLib : public IUnknown {
 public:
  virtual HRESULT CreateTypeInfo(const char16_t* name, TYPEKIND kind, ICreateTypeInfo** out) = 0;
  virtual HRESULT SetName(const char16_t* name) = 0;
  virtual HRESULT SetVersion(std::uint16_t major, std::uint16_t minor) = 0;
  virtual HRESULT SetGuid(const GUID& guid) = 0;
  virtual HRESULT SetDocString(const char16_t* doc) = 0;
  virtual HRESULT SetHelpFileName(const char16_t* file) = 0;
  virtual HRESULT SetHelpContext(std::uint32_t context) = 0;
  virtual HRESULT SetLcid(LCID lcid) = 0;
  virtual HRESULT SetLibFlags(std::uint32_t flags) = 0;
  // Writes the file named at creation.
  virtual HRESULT SaveAllChanges() = 0;

 protected:
  ~ICreateTypeLib() = default;
};

class ICreateTypeLib2 : public ICreateTypeLib {
 public:
  virtual HRESULT DeleteTypeInfo(const char16_t* name) = 0;

 protected:
  ~ICreateTypeLib2() = default;
};

class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT GetClassInfo(ITypeInfo** out) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

namespace com {

// A new library to be written to `file` by SaveAllChanges (SYS_WIN32 and
// SYS_WIN64 are accepted).
KVP_API HRESULT create_type_lib(SYSKIND kind, const char16_t* file, ICreateTypeLib** out);
KVP_API HRESULT create_type_lib2(SYSKIND kind, const char16_t* file, ICreateTypeLib2** out);

// Reads a library file: STG_E_FILENOTFOUND or TYPE_E_CANTLOADLIBRARY when it
// cannot be read, TYPE_E_UNSUPFORMAT for another format or version or for
// inconsistent contents, TYPE_E_INVDATAREAD for a file that ends early.
// With REGKIND_REGISTER the library is also registered.
KVP_API HRESULT load_type_lib_ex(const char16_t* file, REGKIND kind, ITypeLib** out);
KVP_API HRESULT load_type_lib(const char16_t* file, ITypeLib** out);
// A library from bytes in memory (the file's contents).
KVP_API HRESULT load_type_lib_from_memory(const std::uint8_t* data, std::size_t size, ITypeLib** out);

// HKCR\TypeLib\{guid}\<major>.<minor>\<lcid hex>\win32 (decimal version
// numbers): of the major asked, the highest minor not below the one asked;
// the locale exactly, then its primary language, then 0.
// TYPE_E_LIBNOTREGISTERED when none is registered.
KVP_API HRESULT load_reg_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                                  ITypeLib** out);
KVP_API HRESULT query_path_of_reg_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                                           BSTR* path);
// The library's rows (TypeLib\{guid}\<version> with its name, locale path,
// FLAGS and HELPDIR) and one Interface\{iid} row per interface and
// dispatch interface, with ProxyStubClsid32 and the library.
KVP_API HRESULT register_type_lib(ITypeLib* lib, const char16_t* path, const char16_t* helpDir);
KVP_API HRESULT un_register_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                                     SYSKIND kind);

// Late-bound calls through type information: the function of `memid` and
// the invocation kind is called at its vtable slot of `instance`.
KVP_API HRESULT disp_invoke(void* instance, ITypeInfo* info, DISPID memid, std::uint16_t flags, DISPPARAMS* params,
                            Variant* result, EXCEPINFO* exception, std::uint32_t* argError);
KVP_API HRESULT disp_get_ids_of_names(ITypeInfo* info, char16_t** names, std::uint32_t count, DISPID* ids);
// An IDispatch for `instance` described by `info`, aggregated by outer
// (null: its own object). *out is its controlling IUnknown.
KVP_API HRESULT create_std_dispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** out);

// The library as sorted text: one line per library, type, implemented
// type, function, parameter and variable (for fixtures and for developers).
KVP_API std::string type_lib_text(ITypeLib* lib);

}  // namespace com
}  // namespace kvp

// Making, loading and registering type libraries, and the built-in "stdole".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/com/classreg.h"
#include "platform/com/typelib/objects.h"
#include "platform/storage/storage.h"

namespace kvp::com {

using namespace tlb;

namespace {

// ---- The built-in "stdole" ---------------------------------------------------------------

struct Slot {
  const char16_t* name;
  VARTYPE ret;
  int params;  // pointer-sized parameters
};

// One interface of the built-in library, its functions restricted.
void add_interface(Library* lib, const char16_t* name, const IID& iid, const Slot* slots, int count,
                   ITypeInfo* base) {
  ICreateTypeInfo* ct = nullptr;
  lib->CreateTypeInfo(name, TKIND_INTERFACE, &ct);
  ct->SetGuid(iid);
  ct->SetTypeFlags(TYPEFLAG_FHIDDEN);
  if (base) {
    HREFTYPE ref = 0;
    ct->AddRefTypeInfo(base, &ref);
    ct->AddImplType(0, ref);
  }
  TYPEDESC voidType{};
  voidType.vt = VT_VOID;
  TYPEDESC pointer{};
  pointer.vt = VT_PTR;
  pointer.lptdesc = &voidType;
  ELEMDESC params[4];
  for (ELEMDESC& e : params) {
    std::memset(&e, 0, sizeof e);
    // Parameters are all described alike, as input pointers to void. The functions share this one
    // array, so a slot may ask for at most 4 parameters.
    e.tdesc = pointer;
    e.paramdesc.wParamFlags = PARAMFLAG_FIN;
  }
  for (int i = 0; i < count; ++i) {
    FUNCDESC f{};
    // Member ids run on from the base. With a base the first function gets 0x60000003, because the
    // three functions of IUnknown hold 0x60000000 to 0x60000002. The 3 fits no other base, so a
    // deeper chain would need a real count.
    f.memid = static_cast<MEMBERID>(0x60000000 + (base ? 3 : 0) + i);
    f.funckind = FUNC_PUREVIRTUAL;
    f.invkind = INVOKE_FUNC;
    f.callconv = CC_STDCALL;
    f.cParams = static_cast<std::int16_t>(slots[i].params);
    f.lprgelemdescParam = params;
    f.elemdescFunc.tdesc.vt = slots[i].ret;
    f.wFuncFlags = FUNCFLAG_FRESTRICTED;
    ct->AddFuncDesc(static_cast<std::uint32_t>(i), &f);
    char16_t* names[1] = {const_cast<char16_t*>(slots[i].name)};
    // A count of 1 names the function alone; its parameters stay unnamed.
    ct->SetFuncAndParamNames(static_cast<std::uint32_t>(i), names, 1);
  }
  // Laid out once the base and all functions are in.
  ct->LayOut();
  ct->Release();
}

Library* make_stdole() {
  auto* lib = new Library(u"");
  lib->SetName(u"stdole");
  lib->SetGuid(LIBID_STDOLE);
  lib->SetVersion(2, 0);
  lib->SetLcid(0);
  lib->SetDocString(u"OLE Automation");
  static const Slot unknown[] = {{u"QueryInterface", VT_HRESULT, 2}, {u"AddRef", VT_UI4, 0}, {u"Release", VT_UI4, 0}};
  static const Slot dispatch[] = {{u"GetTypeInfoCount", VT_HRESULT, 1},
                                  {u"GetTypeInfo", VT_HRESULT, 3},
                                  {u"GetIDsOfNames", VT_HRESULT, 4},
                                  {u"Invoke", VT_HRESULT, 4}};
  add_interface(lib, u"IUnknown", IID_IUnknown, unknown, 3, nullptr);
  ITypeInfo* iunknown = nullptr;
  // Index 0 is the IUnknown added just above, so it has to be added before anything else.
  // IDispatch needs it as its base.
  lib->GetTypeInfo(0, &iunknown);
  add_interface(lib, u"IDispatch", IID_IDispatch, dispatch, 4, iunknown);
  iunknown->Release();
  return lib;
}

// Looks only at what follows the last slash of either kind, without regard to ASCII case.
// "C:\dir\STDOLE2.TLB" matches, whatever the directory holds.
bool is_stdole_name(std::u16string_view file) {
  std::size_t at = file.find_last_of(u"\\/");
  std::u16string_view name = at == std::u16string_view::npos ? file : file.substr(at + 1);
  return same_name(name, u"stdole32.tlb") || same_name(name, u"stdole2.tlb");
}

std::u16string decimal(std::uint32_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Upper case, with no prefix and no leading zeros, as the locale keys are spelled: 0x409 gives
// "409" and 0 gives "0". Eight digits and the terminator fit the buffer.
std::u16string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return std::u16string(buf, buf + std::strlen(buf));
}

// "<major>.<minor>" in decimal; false for anything else.
bool parse_version(const std::u16string& text, std::uint32_t* major, std::uint32_t* minor) {
  const std::size_t dot = text.find(u'.');
  // Refuses "2", ".0" and "2.". A second dot, as in "2.0.1", falls to the digit check below.
  if (dot == std::u16string::npos || dot == 0 || dot + 1 == text.size()) return false;
  auto number = [](std::u16string_view s, std::uint32_t* out) {
    std::uint32_t v = 0;
    for (char16_t c : s) {
      // Testing v before it is multiplied keeps it at 65539 or less, so no length of digits can
      // overflow. "65536" passes here with v at 6553 and is refused by the final range check;
      // "655360" stops here at its last digit.
      if (c < u'0' || c > u'9' || v > 6553) return false;
      v = v * 10 + (c - u'0');
    }
    *out = v;
    return v <= 0xFFFF;
  };
  return number(std::u16string_view(text).substr(0, dot), major) &&
         number(std::u16string_view(text).substr(dot + 1), minor);
}

// The registered path: of the major asked the highest minor not below the
// one asked; the locale exactly, its primary language, then 0.
HRESULT registered_path(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid, std::u16string* out) {
  const std::u16string root = u"TypeLib\\" + guid_to_string(guid);
  std::u16string best;
  // Starts below every real minor, so that a version x.0 can win, and doubles as the mark for
  // nothing found.
  std::int64_t bestMinor = -1;
  for (const std::u16string& version : detail::subkeys(root)) {
    std::uint32_t ma = 0, mi = 0;
    // Keys that aren't versions are passed over. Asked for 2.1 with 2.0, 2.1, 2.5 and 3.0 present,
    // the loop settles on 2.5.
    if (!parse_version(version, &ma, &mi) || ma != major || mi < minor) continue;
    if (static_cast<std::int64_t>(mi) > bestMinor) {
      bestMinor = mi;
      best = version;
    }
  }
  if (bestMinor < 0) return TYPE_E_LIBNOTREGISTERED;
  const std::u16string key = root + u"\\" + best + u"\\";
  // For 0x40C the keys tried are "40C", "C" and "0". Only the version chosen above is searched,
  // and an empty path counts as a missing one.
  for (const LCID tried : {lcid, lcid & 0x3FFu, 0u}) {
    if (detail::read_default(key + hex(tried) + u"\\win32", out) && !out->empty()) return S_OK;
  }
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

namespace tlb {
// Built on the first call, which the language makes safe between threads, and kept for the life of
// the process. The static holds the creation reference, so code that hands the library out must
// AddRef it first.
Library* stdole() {
  static Library* lib = make_stdole();
  return lib;
}
}  // namespace tlb

HRESULT create_type_lib2(SYSKIND kind, const char16_t* file, ICreateTypeLib2** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!file || !*file) return E_INVALIDARG;
  if (kind != SYS_WIN32 && kind != SYS_WIN64) return E_INVALIDARG;
  // The creation reference passes to the caller, hence no AddRef.
  auto* lib = new Library(file);
  lib->data.syskind = kind;
  *out = lib;
  return S_OK;
}

// On failure the inner call leaves its pointer null, so *out is null then too.
HRESULT create_type_lib(SYSKIND kind, const char16_t* file, ICreateTypeLib** out) {
  if (!out) return E_INVALIDARG;
  ICreateTypeLib2* lib = nullptr;
  const HRESULT hr = create_type_lib2(kind, file, &lib);
  *out = lib;
  return hr;
}

HRESULT load_type_lib_from_memory(const std::uint8_t* data, std::size_t size, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* lib = new Library(u"");
  // Reads straight into the new library's data. A refused file costs the whole object, so the
  // caller never sees one half filled.
  const HRESULT hr = read_file(data, size, &lib->data);
  if (FAILED(hr)) {
    lib->Release();
    return hr;
  }
  lib->adopt();
  *out = lib;
  return S_OK;
}

HRESULT load_type_lib_ex(const char16_t* file, REGKIND kind, ITypeLib** out) {
  if (!file || !out) return E_INVALIDARG;
  *out = nullptr;
  // Decided by name before the disk is touched. The file need not exist, and kind is ignored: the
  // built-in library is not registered here.
  if (is_stdole_name(file)) {
    Library* lib = stdole();
    lib->AddRef();
    *out = lib;
    return S_OK;
  }
  const std::optional<std::string> host = host_of(file);
  if (!host) return STG_E_FILENOTFOUND;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return STG_E_FILENOTFOUND;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return TYPE_E_CANTLOADLIBRARY;
  ITypeLib* lib = nullptr;
  HRESULT hr = load_type_lib_from_memory(bytes.data(), bytes.size(), &lib);
  if (FAILED(hr)) return hr;
  // Other kinds, REGKIND_DEFAULT included, load without registering. If registering fails the load
  // fails too, and *out stays null.
  if (kind == REGKIND_REGISTER) {
    hr = register_type_lib(lib, file, nullptr);
    if (FAILED(hr)) {
      lib->Release();
      return hr;
    }
  }
  *out = lib;
  return S_OK;
}

HRESULT load_type_lib(const char16_t* file, ITypeLib** out) { return load_type_lib_ex(file, REGKIND_DEFAULT, out); }

HRESULT query_path_of_reg_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid, BSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  std::u16string found;
  // Answers from the registry alone: the file isn't opened, and the built-in library has no
  // special case as it has in load_reg_type_lib.
  const HRESULT hr = registered_path(guid, major, minor, lcid, &found);
  if (FAILED(hr)) return hr;
  *path = bstr(found);
  return S_OK;
}

HRESULT load_reg_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // For major 2 the built-in library answers whatever minor or locale was asked. Other majors go
  // to the registry.
  if (guid == LIBID_STDOLE && major == 2) {
    Library* lib = stdole();
    lib->AddRef();
    *out = lib;
    return S_OK;
  }
  std::u16string path;
  const HRESULT hr = registered_path(guid, major, minor, lcid, &path);
  if (FAILED(hr)) return hr;
  return load_type_lib(path.c_str(), out);
}

HRESULT register_type_lib(ITypeLib* lib, const char16_t* path, const char16_t* helpDir) {
  if (!lib || !path) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied so that the attributes can be given back at once while their values are still used
  // below.
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks about the library itself rather than one of its types.
  lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  const std::u16string title = doc ? std::u16string(doc) : name ? std::u16string(name) : u"";
  ole::sys_free_string(name);
  ole::sys_free_string(doc);
  const std::u16string libid = guid_to_string(a.guid);
  const std::u16string key = u"TypeLib\\" + libid + u"\\" + decimal(a.wMajorVerNum) + u"." + decimal(a.wMinorVerNum);
  // Version 2.0 in locale 0x409 puts its path under "2.0\409\win32". The chain stops at the first
  // failed write, and rows already written stay.
  bool ok = detail::write_default(key, title) && detail::write_default(key + u"\\" + hex(a.lcid) + u"\\win32", path) &&
            detail::write_default(key + u"\\FLAGS", decimal(a.wLibFlags));
  if (ok && helpDir) ok = detail::write_default(key + u"\\HELPDIR", helpDir);
  // Interfaces are marshalled by the library: the automation marshaler for
  // dispatch interfaces, the type-library marshaler for the others.
  const std::u16string dispatchStub = u"{00020420-0000-0000-C000-000000000046}";
  const std::u16string typeLibStub = u"{00020424-0000-0000-C000-000000000046}";
  for (std::uint32_t i = 0; ok && i < lib->GetTypeInfoCount(); ++i) {
    // Starts as a kind the loop skips, so a query that leaves it unset registers nothing.
    TYPEKIND kind = TKIND_ENUM;
    lib->GetTypeInfoType(i, &kind);
    if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) continue;
    ITypeInfo* info = nullptr;
    // A type that can't be fetched is skipped without failing the registration; only a failed
    // write does that.
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    TYPEATTR* ta = nullptr;
    BSTR typeName = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
    if (SUCCEEDED(info->GetTypeAttr(&ta))) {
      const std::u16string row = u"Interface\\" + guid_to_string(ta->guid);
      ok = detail::write_default(row, typeName ? typeName : u"") &&
           detail::write_default(row + u"\\ProxyStubClsid32", kind == TKIND_DISPATCH ? dispatchStub : typeLibStub) &&
           detail::write_default(row + u"\\TypeLib", libid) &&
           detail::write_value(row + u"\\TypeLib", u"Version",
                               decimal(a.wMajorVerNum) + u"." + decimal(a.wMinorVerNum));
      info->ReleaseTypeAttr(ta);
    }
    ole::sys_free_string(typeName);
    info->Release();
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT un_register_type_lib(const GUID& guid, std::uint16_t major, std::uint16_t minor, LCID lcid, SYSKIND) {
  const std::u16string key = u"TypeLib\\" + guid_to_string(guid) + u"\\" + decimal(major) + u"." + decimal(minor);
  std::u16string path;
  // Version and locale must match exactly, with none of the fallbacks of registered_path. Without
  // a path nothing is deleted.
  if (!detail::read_default(key + u"\\" + hex(lcid) + u"\\win32", &path)) return TYPE_E_REGISTRYACCESS;
  // The interfaces of the library lose their rows when they name it.
  ITypeLib* lib = nullptr;
  // The interface ids are known only from the library file. If it no longer loads, their rows
  // stay, but the version is still unregistered below.
  if (SUCCEEDED(load_type_lib(path.c_str(), &lib))) {
    for (std::uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
      ITypeInfo* info = nullptr;
      if (FAILED(lib->GetTypeInfo(i, &info))) continue;
      TYPEATTR* ta = nullptr;
      if (SUCCEEDED(info->GetTypeAttr(&ta))) {
        const std::u16string row = u"Interface\\" + guid_to_string(ta->guid);
        std::u16string owner;
        // A row that names another library as its owner is kept.
        if (detail::read_default(row + u"\\TypeLib", &owner) && owner == guid_to_string(guid)) detail::delete_tree(row);
        info->ReleaseTypeAttr(ta);
      }
      info->Release();
    }
    lib->Release();
  }
  detail::delete_tree(key + u"\\" + hex(lcid));
  // The version goes with its last locale.
  bool localesLeft = false;
  for (const std::u16string& sub : detail::subkeys(key)) {
    // These two belong to the version as a whole; any other subkey counts as a locale. If "C"
    // remains after "409" is removed, the version stays.
    if (!same_name(sub, u"FLAGS") && !same_name(sub, u"HELPDIR")) localesLeft = true;
  }
  if (!localesLeft) detail::delete_tree(key);
  // Checked after the version key may have gone, so removing the last version removes the
  // library's own key as well.
  if (detail::subkeys(u"TypeLib\\" + guid_to_string(guid)).empty()) {
    detail::delete_tree(u"TypeLib\\" + guid_to_string(guid));
  }
  return S_OK;
}

}  // namespace kvp::com

// What an installation needs to publish a script class as a COM class: a
// new GUID, a registration file in the registry editor's text format, and a
// type library describing the class's public variables and functions whose
// registration rows are appended to that file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "platform/com/typelib/typelib.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/ole/ole.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/ole/server/kvoleserver.h"

using namespace kvvm::ole;
using kvp::HRESULT;

namespace {

std::u16string text_of(kvp::BSTR b) { return b ? std::u16string(b, kvp::ole::sys_string_len(b)) : std::u16string(); }

// A text as the value of a registration line: '\\' and '"' escaped with a
// backslash, as the registry editor reads them back.
std::u16string escaped(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out;
}

// No text of a registration file may end its line early.
bool one_line(const std::u16string& text) { return text.find_first_of(u"\r\n") == std::u16string::npos; }

// A part of a key path may not name another key below or beside it.
bool key_part(const std::u16string& text) { return text.find_first_of(u"\r\n\\]") == std::u16string::npos; }

std::u16string decimal(std::int64_t n) {
  const std::string d = std::to_string(n);
  return std::u16string(d.begin(), d.end());
}

std::u16string hex_upper(std::uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", n);
  return std::u16string(b, b + std::strlen(b));
}

// The lines of a registration file, written through the buffered file writer.
class RegistrationWriter {
 public:
  explicit RegistrationWriter(OS_FILE* file) : file_(file) {}
  bool line(const std::u16string& text) {
    const std::u16string l = text + u"\r\n";
    ok_ = ok_ && osFileWrite(file_, l.data(), static_cast<std::uint32_t>(l.size() * sizeof(char16_t))) != 0;
    return ok_;
  }
  // The values are written escaped.
  bool key(const std::u16string& path, const std::u16string& value) {
    line(u"[HKEY_CLASSES_ROOT\\" + path + u"]");
    return line(u"@=\"" + escaped(value) + u"\"");
  }
  bool named(const std::u16string& name, const std::u16string& value) {
    return line(u"\"" + name + u"\"=\"" + escaped(value) + u"\"");
  }
  bool ok() const { return ok_; }

 private:
  OS_FILE* file_;
  bool ok_ = true;
};

// The VARIANT type of a value's runtime type.
kvp::VARTYPE value_type(ob_this* s, OB_OBJECT* instance, const OT_DATA_NODE& value, std::uint16_t groupId) {
  std::uint16_t type = value.type;
  if (!ot_is_simple(type) && type != OT_NO_TYPE && !(value.style & OT_STYLE_ENUM)) {
    const std::uint16_t system = ob_get_system_class(s, static_cast<ob_class_hndl>(groupId) |
                                                            (static_cast<ob_class_hndl>(type) << 16));
    if (system && system != 0xC000) type = system;
  }
  (void)instance;
  const kvp::VARTYPE vt = runtime_to_vartype(type);
  return vt == kvp::VT_NULL ? kvp::VT_VARIANT : vt;
}

}  // namespace

extern "C" {

std::int32_t KVOLE_GenGUID(SCPPSTRING* out) {
  if (!out) return -9;
  kvp::HMODULE rpc = kvp::dl::load_library(u"rpcrt4.dll");
  if (!rpc) return kNoRpcLibrary;
  using CreateFn = std::int32_t (*)(kvp::GUID*);
  using ToStringFn = std::int32_t (*)(const kvp::GUID*, char16_t**);
  using FreeFn = std::int32_t (*)(char16_t**);
  auto create = reinterpret_cast<CreateFn>(kvp::dl::get_proc_address(rpc, "UuidCreate"));
  auto to_string = reinterpret_cast<ToStringFn>(kvp::dl::get_proc_address(rpc, "UuidToStringW"));
  auto free_string = reinterpret_cast<FreeFn>(kvp::dl::get_proc_address(rpc, "RpcStringFreeW"));
  std::int32_t result = 0;
  kvp::GUID guid{};
  char16_t* text = nullptr;
  if (!create || !to_string || !free_string) result = kNoRpcProcedures;
  else if (create(&guid) < 0) result = kUuidCreate;
  else if (to_string(&guid, &text) < 0 || !text) result = kUuidText;
  if (!result) {
    std::u16string braced = u"{";
    for (const char16_t* p = text; *p; ++p) braced += (*p >= u'a' && *p <= u'z') ? static_cast<char16_t>(*p - 32) : *p;
    braced += u"}";
    free_string(&text);
    if (out->Assign(braced.c_str()) != 0) result = -9;
  }
  kvp::dl::free_library(rpc);
  return result;
}

}  // extern "C"

HRESULT KVOLEKyvanestrandSession::NewGuidText(kvp::BSTR* text, std::int32_t* out) {
  std::int32_t result = 0;
  SCPPSTRING guid(m_data->m_storage, m_data->m_pool);
  const std::int32_t r = KVOLE_GenGUID(&guid);
  switch (r) {
    case 0: break;
    case kNoRpcLibrary: result = -1; break;
    case kNoRpcProcedures: result = -2; break;
    case kUuidCreate: result = -3; break;
    default: result = -9; break;
  }
  if (!result && text) {
    kvp::ole::sys_free_string(*text);
    *text = kvp::ole::sys_alloc_string_len(guid.TextOrEmpty(), guid.Length());
  }
  if (out) *out = result;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::WriteRegistrationFile(kvp::BSTR clsid, kvp::BSTR className, kvp::BSTR progId,
                                                         std::int16_t major, std::int16_t minor, kvp::BSTR description,
                                                         kvp::BSTR fileName, std::int32_t* out) {
  auto answer = [&](std::int32_t r) {
    if (out) *out = r;
    return kvp::S_OK;
  };
  const std::u16string file = text_of(fileName);
  if (file.empty()) return answer(-2);
  const std::u16string c = text_of(clsid), p = text_of(progId), n = text_of(className), d = text_of(description);
  const std::u16string libraries = m_libraryList.TextOrEmpty();
  // A text that would end its line, or a key part that names another key,
  // would write rows of its own into the file: no file is made.
  if (!key_part(c) || !key_part(p) || !one_line(n) || !one_line(d) || !one_line(libraries)) return answer(-5);
  OS_FILE f{};
  if (!osFileOpenNew(m_data->m_storage, m_data->m_pool, &f, file.c_str(), 4096)) return answer(-3);
  std::u16string v = p + u"." + decimal(static_cast<std::uint16_t>(major));
  if (minor > 0) v += u"." + decimal(minor);
  RegistrationWriter w(&f);
  const std::uint8_t mark[2] = {0xFF, 0xFE};
  bool ok = osFileWrite(&f, mark, 2) != 0;
  const std::u16string rule(16, u';');
  for (const std::u16string& l : {std::u16string(u"REGEDIT4"), rule, std::u16string(u";"),
                                  u"; Registry entries for " + p, std::u16string(u";"), u"; CLSID = " + c,
                                  std::u16string(u";"), std::u16string(u"; Kyvanestrand Generated Registry File"), rule,
                                  std::u16string(), std::u16string(u"; Version-independent entries:")})
    ok = ok && w.line(l);
  ok = ok && w.key(p, d) && w.key(p + u"\\CLSID", c) && w.key(p + u"\\CurVer", v) && w.key(p + u"\\NotInsertable", u"");
  ok = ok && w.line(u"") && w.line(u"; Version-specific entries:");
  ok = ok && w.key(u"AppID\\" + c, d) && w.key(v, d) && w.key(v + u"\\CLSID", c) && w.key(v + u"\\NotInsertable", u"");
  ok = ok && w.line(u"") && w.line(u"; CLSID entries:");
  const std::u16string k = u"CLSID\\" + c;
  ok = ok && w.key(k, d) && w.named(u"AppID", c);
  ok = ok && w.key(k + u"\\ProgID", v) && w.key(k + u"\\VersionIndependentProgID", p) &&
       w.key(k + u"\\InProcServer32", u"kvvm.dll") && w.named(u"ThreadingModel", u"Apartment") &&
       w.key(k + u"\\NotInsertable", u"") && w.key(k + u"\\Programmable", u"") &&
       w.key(k + u"\\Kyvanestrand\\ClassName", n) &&
       w.key(k + u"\\Kyvanestrand\\LibraryList", libraries) &&
       w.key(k + u"\\Kyvanestrand\\BinaryType", m_binaryKind == 1 ? u"MCODE" : u"PCODE");
  if (!ok) {
    osFileClose(&f, 0);
    return answer(-4);
  }
  return answer(osFileClose(&f, 1) ? 0 : -4);
}

namespace {

// The function descriptions of one interface being built.
class InterfaceBuilder {
 public:
  InterfaceBuilder(kvp::ICreateTypeInfo* info, ob_this* s) : info_(info), s_(s) {}

  std::int32_t Accessors(OB_OBJECT* instance) {
    std::uint32_t count = 0;
    OB_VAR_INFO* fields = ob_get_obinst_field_info(s_, instance, &count, 0);
    const std::uint16_t firstOwn = ob_get_first_user_field(s_, instance);
    OB_RUNTIME_CLASS* cls = nullptr;
    instance->getClassRef(&cls);
    const std::uint16_t groupId = cls && cls->group ? cls->group->groupId : 0xFFFF;
    std::int32_t result = 0;
    for (std::uint32_t i = 0; i < count && !result; ++i) {
      const OB_VAR_INFO& v = fields[i];
      const bool constant = (v.flags & OB_VINFO_CONSTANT) != 0, indirect = (v.flags & OB_VINFO_INDIRECT) != 0;
      const bool excluded = !v.name || !v.name[0] || v.name[0] == u'\x01';
      if (excluded || (!constant && !indirect && v.index < firstOwn)) continue;
      if (!constant && !indirect && !ob_get_field_data(s_, instance, v.index)) continue;
      kvp::TYPEDESC type{};
      std::vector<std::uint8_t> arrayBlock;
      type.vt = value_type(s_, instance, v.value, groupId);
      if (ot_is_array(&v.value)) {
        // An unbounded array that holds no item yet has one empty dimension from 1.
        OB_ARRAY_INFO* a = v.value.value ? ob_get_array_info(s_, &v.value) : nullptr;
        if (v.value.value && !a) {
          result = -101;
          break;
        }
        const std::uint32_t dims = a ? a->dims : 1;
        arrayBlock.assign(sizeof(kvp::ARRAYDESC) + dims * sizeof(kvp::SafeArrayBound), 0);
        auto* desc = reinterpret_cast<kvp::ARRAYDESC*>(arrayBlock.data());
        desc->tdescElem.vt = type.vt;
        desc->cDims = static_cast<std::uint16_t>(dims);
        desc->rgbounds[0] = kvp::SafeArrayBound{0, 1};
        for (std::uint32_t d = 0; a && d < dims; ++d) {
          desc->rgbounds[d].cElements = static_cast<std::uint32_t>(a->bounds[d].upper - a->bounds[d].lower + 1);
          desc->rgbounds[d].lLbound = static_cast<std::int32_t>(a->bounds[d].lower);
        }
        if (a) kvstg_fee(s_->storage, a);
        type.vt = kvp::VT_CARRAY;
        type.lpadesc = desc;
      }
      const bool noRead = v.access != 0 || v.readAccess != 0;
      const bool noWrite = v.access != 0 || v.writeAccess != 0;
      if (!noRead && (!indirect || v.getRoutine)) result = Add(v.name, kvp::INVOKE_PROPERTYGET, type, nullptr, 0);
      if (!result && !constant && !noWrite && (!indirect || v.setRoutine)) {
        kvp::ELEMDESC param{};
        param.tdesc = type;
        param.paramdesc.wParamFlags = kvp::PARAMFLAG_FIN;
        kvp::TYPEDESC none{};
        none.vt = kvp::VT_VOID;
        result = Add(v.name, kvp::INVOKE_PROPERTYPUT, none, &param, 1);
      }
    }
    if (fields) kvstg_fee(s_->storage, fields);
    return result;
  }

  std::int32_t Functions(OB_OBJECT* instance) {
    RT_CALL_TARGET target{0, instance, 0, 0};
    std::uint16_t visit = 0, functions = 0, events = 0;
    if (!rtRoutineCount(s_, target, &visit, &functions, &events)) return -201;
    for (std::uint16_t i = 0; i < visit; ++i) {
      RT_CALL_INFO info{};
      if (!rtRoutineInfo(s_, target, i, &info)) continue;
      std::int32_t result = 0;
      if (!info.isEvent && info.declarationFlags == 0 && info.name && info.name[0]) {
        std::vector<kvp::ELEMDESC> params(info.argCount);
        std::vector<kvp::TYPEDESC> pointed(info.argCount);
        std::vector<const char16_t*> names{info.name};
        for (std::uint32_t p = 0; p < info.argCount; ++p) {
          const OT_DATA_NODE& a = info.args[p];
          pointed[p].vt = runtime_to_vartype(a.type);
          if (pointed[p].vt == kvp::VT_NULL) pointed[p].vt = kvp::VT_VARIANT;
          if (ot_is_refpkt(&a)) {
            params[p].tdesc.vt = kvp::VT_PTR;
            params[p].tdesc.lptdesc = &pointed[p];
            params[p].paramdesc.wParamFlags = kvp::PARAMFLAG_FIN | kvp::PARAMFLAG_FOUT;
          } else {
            params[p].tdesc = pointed[p];
            params[p].paramdesc.wParamFlags = kvp::PARAMFLAG_FIN;
          }
          names.push_back(info.paramNames && info.paramNames[p] ? info.paramNames[p] : u"");
        }
        kvp::TYPEDESC ret{};
        ret.vt = info.returnType ? runtime_to_vartype(info.returnType) : kvp::VT_VOID;
        if (ret.vt == kvp::VT_NULL) ret.vt = kvp::VT_VARIANT;
        result = Add(info.name, kvp::INVOKE_FUNC, ret, params.data(), static_cast<std::int16_t>(params.size()),
                     &names, kvp::IDLFLAG_FRETVAL);
      }
      rtFreeInfo(s_, &info);
      if (result) return result;
    }
    return 0;
  }

 private:
  std::int32_t Add(const char16_t* name, kvp::INVOKEKIND kind, const kvp::TYPEDESC& ret, kvp::ELEMDESC* params,
                   std::int16_t count, std::vector<const char16_t*>* names = nullptr,
                   std::uint16_t retFlags = 0) {
    kvp::FUNCDESC f{};
    f.memid = static_cast<kvp::MEMBERID>(counter_);
    f.funckind = kvp::FUNC_PUREVIRTUAL;
    f.invkind = kind;
    f.callconv = kvp::CC_CDECL;
    f.cParams = count;
    f.lprgelemdescParam = params;
    f.elemdescFunc.tdesc = ret;
    f.elemdescFunc.idldesc.wIDLFlags = retFlags;
    if (kvp::FAILED(info_->AddFuncDesc(counter_, &f))) return kind == kvp::INVOKE_FUNC ? -203 : -102;
    std::vector<const char16_t*> own{name};
    std::vector<const char16_t*>& list = names ? *names : own;
    HRESULT hr = info_->SetFuncAndParamNames(counter_, const_cast<char16_t**>(list.data()),
                                             static_cast<std::uint32_t>(list.size()));
    if (hr == kvp::TYPE_E_NAMECONFLICT || hr == kvp::TYPE_E_AMBIGUOUSNAME) {
      if (kind != kvp::INVOKE_FUNC) {
        hr = kvp::S_OK;  // a property's get and put accessors share one name
      } else {
        const std::u16string renamed = std::u16string(name) + u"@" + decimal(counter_);
        list[0] = renamed.c_str();
        hr = info_->SetFuncAndParamNames(counter_, const_cast<char16_t**>(list.data()),
                                         static_cast<std::uint32_t>(list.size()));
        if (hr == kvp::TYPE_E_NAMECONFLICT || hr == kvp::TYPE_E_AMBIGUOUSNAME) return 0;
      }
    }
    if (kvp::FAILED(hr)) return -206;
    ++counter_;
    return 0;
  }

  kvp::ICreateTypeInfo* info_;
  ob_this* s_;
  std::uint32_t counter_ = 0;
};

// Releases the COM objects of a build whatever way it ends.
struct Held {
  std::vector<kvp::IUnknown*> objects;
  ~Held() {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
      if (*it) (*it)->Release();
  }
  template <class T>
  T* keep(T* p) {
    objects.push_back(p);
    return p;
  }
};

std::int32_t new_guid(KVOLEAPPLICATIONDATA* data, kvp::GUID* out) {
  SCPPSTRING text(data->m_storage, data->m_pool);
  if (KVOLE_GenGUID(&text) != 0 || !kvp::guid_from_string(text.TextOrEmpty(), out)) return -18;
  return 0;
}

}  // namespace

HRESULT KVOLEKyvanestrandSession::BuildTypeLibrary(kvp::BSTR clsid, kvp::BSTR className, kvp::BSTR, std::int32_t locale,
                                                    std::int16_t major, std::int16_t minor, kvp::BSTR description,
                                                    std::int32_t helpContext, kvp::BSTR helpFile, kvp::BSTR libId,
                                                    kvp::BSTR typeLibFile, kvp::BSTR registrationFile,
                                                    std::int32_t* out) {
  auto answer = [&](std::int32_t r) {
    if (out) *out = r;
    return kvp::S_OK;
  };
  const std::u16string file = text_of(typeLibFile), name = text_of(className), doc = text_of(description);
  if (file.empty()) return answer(-2);
  // The rows appended to the registration file hold the description and the
  // file name: neither may end its line.
  if (!one_line(doc) || !one_line(file)) return answer(-37);
  KVOLEInBoundAutomationObject* object = nullptr;
  if (KVOLEInBoundAutomationObject::Create(m_data, this, name.c_str(), kvp::CLSID{}, &object) != 0) return answer(-14);
  struct Drop {
    KVOLEInBoundAutomationObject* o;
    ~Drop() { o->Destroy(1); }
  } drop{object};
  ThreadBinding bind(m_context);
  Held held;
  kvp::ICreateTypeLib* lib = nullptr;
  if (kvp::FAILED(kvp::com::create_type_lib(kvp::SYS_WIN32, file.c_str(), &lib)) || !lib) return answer(-3);
  held.keep(lib);
  kvp::GUID libGuid{}, classGuid{};
  if (kvp::FAILED(lib->SetName(name.c_str()))) return answer(-4);
  if (kvp::FAILED(lib->SetLcid(static_cast<kvp::LCID>(locale)))) return answer(-5);
  if (!kvp::guid_from_string(text_of(libId), &libGuid)) return answer(-6);
  if (kvp::FAILED(lib->SetGuid(libGuid))) return answer(-7);
  if (kvp::FAILED(lib->SetDocString(doc.c_str()))) return answer(-8);
  if (kvp::FAILED(lib->SetVersion(static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor))))
    return answer(-9);
  if (kvp::FAILED(lib->SetHelpFileName(text_of(helpFile).c_str()))) return answer(-11);
  if (kvp::FAILED(lib->SetHelpContext(static_cast<std::uint32_t>(helpContext)))) return answer(-10);
  kvp::ITypeLib* stdole = nullptr;
  if (kvp::FAILED(kvp::com::load_type_lib(u"stdole32.tlb", &stdole)) || !stdole) return answer(-30);
  held.keep(stdole);
  kvp::ITypeInfo* unknownInfo = nullptr;
  kvp::ITypeInfo* dispatchInfo = nullptr;
  if (kvp::FAILED(stdole->GetTypeInfoOfGuid(kvp::IID_IUnknown, &unknownInfo))) return answer(-31);
  held.keep(unknownInfo);
  if (kvp::FAILED(stdole->GetTypeInfoOfGuid(kvp::IID_IDispatch, &dispatchInfo))) return answer(-32);
  held.keep(dispatchInfo);
  auto implement = [](kvp::ICreateTypeInfo* t, std::uint32_t index, kvp::ITypeInfo* other, std::int32_t flags) {
    kvp::HREFTYPE ref = 0;
    if (kvp::FAILED(t->AddRefTypeInfo(other, &ref))) return -33;
    if (kvp::FAILED(t->AddImplType(index, ref))) return -34;
    if (flags && kvp::FAILED(t->SetImplTypeFlags(index, flags))) return -34;
    return 0;
  };
  auto layout = [](kvp::ICreateTypeInfo* t) {
    const HRESULT hr = t->LayOut();
    return kvp::SUCCEEDED(hr) || hr == kvp::TYPE_E_NAMECONFLICT || hr == kvp::TYPE_E_AMBIGUOUSNAME ? 0 : -20;
  };
  auto info_of = [](kvp::ICreateTypeInfo* t) -> kvp::ITypeInfo* {
    void* p = nullptr;
    return kvp::SUCCEEDED(t->QueryInterface(kvp::IID_ITypeInfo, &p)) ? static_cast<kvp::ITypeInfo*>(p) : nullptr;
  };
  // The interface "I" + name: accessors, then functions.
  kvp::ICreateTypeInfo* iface = nullptr;
  if (kvp::FAILED(lib->CreateTypeInfo((u"I" + name).c_str(), kvp::TKIND_INTERFACE, &iface)) || !iface)
    return answer(-12);
  held.keep(iface);
  kvp::GUID guid{};
  if (new_guid(m_data, &guid)) return answer(-18);
  if (kvp::FAILED(iface->SetGuid(guid))) return answer(-17);
  if (kvp::FAILED(iface->SetTypeFlags(kvp::TYPEFLAG_FHIDDEN))) return answer(-16);
  InterfaceBuilder builder(iface, m_context);
  if (const std::int32_t r = builder.Accessors(object->ScriptObject())) return answer(r);
  if (const std::int32_t r = builder.Functions(object->ScriptObject())) return answer(r);
  if (const std::int32_t r = implement(iface, 0, unknownInfo, 0)) return answer(r);
  if (const std::int32_t r = layout(iface)) return answer(r);
  kvp::ITypeInfo* ifaceInfo = held.keep(info_of(iface));
  if (!ifaceInfo) return answer(-33);
  // The dispatch interface "D" + name.
  kvp::ICreateTypeInfo* disp = nullptr;
  if (kvp::FAILED(lib->CreateTypeInfo((u"D" + name).c_str(), kvp::TKIND_DISPATCH, &disp)) || !disp)
    return answer(-12);
  held.keep(disp);
  if (new_guid(m_data, &guid)) return answer(-18);
  if (kvp::FAILED(disp->SetGuid(guid))) return answer(-17);
  if (kvp::FAILED(disp->SetDocString(doc.c_str()))) return answer(-35);
  if (const std::int32_t r = implement(disp, 0, dispatchInfo, 0)) return answer(r);
  if (const std::int32_t r = implement(disp, 1, ifaceInfo, 0)) return answer(r);
  if (const std::int32_t r = layout(disp)) return answer(r);
  kvp::ITypeInfo* dispInfo = held.keep(info_of(disp));
  if (!dispInfo) return answer(-33);
  // The class.
  kvp::ICreateTypeInfo* coclass = nullptr;
  if (kvp::FAILED(lib->CreateTypeInfo(name.c_str(), kvp::TKIND_COCLASS, &coclass)) || !coclass) return answer(-12);
  held.keep(coclass);
  if (!kvp::guid_from_string(text_of(clsid), &classGuid)) return answer(-18);
  if (kvp::FAILED(coclass->SetGuid(classGuid))) return answer(-17);
  if (kvp::FAILED(coclass->SetDocString(doc.c_str()))) return answer(-35);
  if (const std::int32_t r = implement(coclass, 0, dispInfo, kvp::IMPLTYPEFLAG_FDEFAULT)) return answer(r);
  if (const std::int32_t r = implement(coclass, 1, ifaceInfo, 0)) return answer(r);
  if (const std::int32_t r = layout(coclass)) return answer(r);
  if (kvp::FAILED(lib->SaveAllChanges())) return answer(-13);
  // The library's rows, appended to the registration file.
  const std::optional<std::string> regHost = kvp::file::host_path(text_of(registrationFile));
  std::FILE* reg = regHost ? std::fopen(regHost->c_str(), "r+b") : nullptr;
  if (!reg) return answer(-36);
  std::fseek(reg, 0, SEEK_END);
  const std::u16string c = text_of(clsid), l = text_of(libId);
  const std::u16string version = decimal(static_cast<std::uint16_t>(major)) + u"." + decimal(static_cast<std::uint16_t>(minor));
  const std::u16string libKey = u"TypeLib\\" + l + u"\\" + version;
  std::u16string rows = u"\r\n; Type Library Registration entries:\r\n";
  rows += u"[HKEY_CLASSES_ROOT\\CLSID\\" + c + u"\\TypeLib]\r\n@=\"" + l + u"\"\r\n";
  rows += u"[HKEY_CLASSES_ROOT\\" + libKey + u"]\r\n@=\"Type Library for " + escaped(doc) + u"\"\r\n";
  rows += u"[HKEY_CLASSES_ROOT\\" + libKey + u"\\" + hex_upper(static_cast<std::uint32_t>(locale)) + u"\\Win32]\r\n";
  rows += u"@=\"" + escaped(file) + u"\"\r\n";
  const bool written = std::fwrite(rows.data(), sizeof(char16_t), rows.size(), reg) == rows.size();
  const bool closed = std::fclose(reg) == 0;
  return answer(written && closed ? 0 : -36);
}

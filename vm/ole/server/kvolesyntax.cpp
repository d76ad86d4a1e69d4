// Script declaration lines of the members of a registered class.
#include "vm/ole/server/kvolesyntax.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvoleserver.h"

namespace kvvm::ole {
namespace {

using namespace kvp;

constexpr LCID kLocales[] = {LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LOCALE_NEUTRAL, 9};

}  // namespace

}  // namespace kvvm::ole

using namespace kvvm::ole;
using namespace kvp;

namespace {

bool excluded(const KVOLEENUMSYNTAX* r, const char16_t* name) {
  for (SCPPSTRING** e = r->exclusions; e && *e; ++e) {
    if (name && std::char_traits<char16_t>::compare((*e)->TextOrEmpty(), name, (*e)->Length() + 1) == 0) return true;
  }
  return false;
}

// A function as a script sees it: a function of a dual interface that
// answers an HRESULT gives its [out, retval] parameter as its result, as its
// dispatch form does.
struct ScriptShape {
  TYPEDESC result{};
  std::int16_t params = 0;
};
ScriptShape shape_of(const FUNCDESC& f) {
  ScriptShape s{f.elemdescFunc.tdesc, f.cParams};
  if ((f.elemdescFunc.tdesc.vt & 0xFFF) != VT_HRESULT) return s;
  s.result = TYPEDESC{};
  s.result.vt = VT_VOID;
  if (f.cParams > 0 && (f.lprgelemdescParam[f.cParams - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL)) {
    const TYPEDESC& last = f.lprgelemdescParam[f.cParams - 1].tdesc;
    s.result = last.vt == VT_PTR && last.lptdesc ? *last.lptdesc : last;
    s.params = static_cast<std::int16_t>(f.cParams - 1);
  }
  return s;
}

bool takes(std::int32_t kind, const FUNCDESC& f, std::int16_t params) {
  const bool method = (f.invkind & INVOKE_FUNC) != 0;
  const bool accessor = (f.invkind & (INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT)) != 0;
  if (kind == 0) return method || (accessor && params > 0);
  if (kind == 1) return method;
  return accessor && params == 0;
}

// The default source interface: both the default and the source bit.
bool default_source(std::int32_t flags) { return (flags & 3) == 3; }

std::u16string text_of(BSTR b) { return b ? std::u16string(b, ole::sys_string_len(b)) : std::u16string(); }

// The class's "TypeLib" id and version under HKCR\CLSID\{id}.
std::int32_t library_of(const char16_t* clsid, GUID* libid, std::uint16_t* major, std::uint16_t* minor,
                        std::u16string* versionText) {
  const std::u16string key = std::u16string(u"CLSID\\") + (clsid ? clsid : u"");
  auto read = [&](const char16_t* sub, std::u16string* out) {
    return ReadDefaultValue(HKEY_CLASSES_ROOT, (key + u"\\" + sub).c_str(), out, 128);
  };
  std::u16string id, version;
  if (!read(u"TypeLib", &id) || !guid_from_string(id, libid)) return kNoTypeLibId;
  if (!read(u"Version", &version)) version = u"1.0";
  const std::size_t dot = version.find(u'.');
  const std::string a(version.begin(), dot == std::u16string::npos ? version.end() : version.begin() + static_cast<long>(dot));
  const std::string b = dot == std::u16string::npos ? "0" : std::string(version.begin() + static_cast<long>(dot) + 1, version.end());
  *major = static_cast<std::uint16_t>(std::strtoul(a.c_str(), nullptr, 10));
  *minor = static_cast<std::uint16_t>(std::strtoul(b.c_str(), nullptr, 10));
  if (versionText) *versionText = dot == std::u16string::npos ? version + u".0" : version;
  return 0;
}

bool reserved_builtin(const char16_t* name) {
  static const char16_t* const kNames[] = {
      u"TabOrder", u"DragIcon", u"DragAuto", u"BringToTop", u"HScrollBar", u"VScrollBar", u"Border", u"ObjectType",
      u"Control", u"Pointer", u"ClassName", u"LibraryName", u"Style", u"UnitsPerLine", u"LinesPerPage",
      u"UnitsPerColumn", u"ColumnsPerPage", u"BorderStyle", u"X", u"Y", u"Width", u"Height", u"Enabled",
      u"Visible", u"clicked", u"Error", u"externalexception", u"propertychanged", u"propertyrequestedit",
      u"datachange"};
  for (const char16_t* n : kNames)
    if (SameTextNoCase(n, name)) return true;
  return false;
}

}  // namespace

extern "C" {

std::int32_t KVOLE_EnumTypeInfo(ITypeInfo* info, KVOLEENUMSYNTAX* r) {
  if (!info || !r) return -1;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return -1;
  std::int32_t result = 0;
  std::vector<BSTR> names(25, nullptr);
  for (std::uint32_t i = 0; i < attr->cFuncs && result >= 0; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    const ScriptShape seen = shape_of(*f);
    if (!takes(r->kind, *f, seen.params) || (f->wFuncFlags & FUNCFLAG_FHIDDEN)) {
      info->ReleaseFuncDesc(f);
      continue;
    }
    const std::uint32_t wanted = static_cast<std::uint32_t>(f->cParams) + 1;
    if (wanted > names.size()) names.assign((wanted / 25 + 1) * 25, nullptr);
    std::uint32_t got = 0;
    std::vector<std::u16string> texts;
    if (SUCCEEDED(info->GetNames(f->memid, names.data(), wanted, &got))) {
      for (std::uint32_t n = 0; n < got; ++n) {
        texts.push_back(text_of(names[n]));
        ole::sys_free_string(names[n]);
        names[n] = nullptr;
      }
    }
    if (texts.empty() || excluded(r, texts[0].c_str())) {
      info->ReleaseFuncDesc(f);
      continue;
    }
    std::u16string line = TypeDescText(info, seen.result, 1);
    if (!line.empty()) line += u" ";
    line += texts[0];
    const bool brackets = r->kind == 0 || r->kind == 1 || seen.params > 0;
    if (brackets) line += r->kind == 2 ? u"[" : u"(";
    for (std::int16_t p = 0; p < seen.params; ++p) {
      if (p) line += u", ";
      const ELEMDESC& e = f->lprgelemdescParam[p];
      line += TypeDescText(info, e.tdesc, e.paramdesc.wParamFlags) + u" ";
      if (static_cast<std::size_t>(p) + 1 < texts.size()) line += texts[static_cast<std::size_t>(p) + 1];
    }
    if (brackets) line += r->kind == 2 ? u"]" : u")";
    info->ReleaseFuncDesc(f);
    result = r->consumer ? r->consumer(line.c_str(), r->context) : 0;
  }
  for (std::uint32_t i = 0; r->kind == 2 && i < attr->cVars && result >= 0; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(i, &v)) || !v) continue;
    if (v->wVarFlags & VARFLAG_FHIDDEN) {
      info->ReleaseVarDesc(v);
      continue;
    }
    BSTR name = nullptr;
    info->GetDocumentation(v->memid, &name, nullptr, nullptr, nullptr);
    const std::u16string n = text_of(name);
    ole::sys_free_string(name);
    if (n.empty() || n[0] == u'_' || excluded(r, n.c_str())) {
      info->ReleaseVarDesc(v);
      continue;
    }
    std::vector<std::u16string> items;
    const std::u16string line = TypeDescText(info, v->elemdescVar.tdesc, 0, &items) + u" " + n;
    info->ReleaseVarDesc(v);
    result = r->consumer ? r->consumer(line.c_str(), r->context) : 0;
    if (result < 0 || items.empty()) continue;
    // The items hang under the property's line in a nesting consumer.
    std::intptr_t saved = 0;
    if (r->nest && r->nest->parentSlot) {
      saved = *r->nest->parentSlot;
      *r->nest->parentSlot = r->nest->lastAdded;
    }
    for (std::size_t k = 0; k < items.size() && result >= 0; ++k) {
      if (items[k].empty()) continue;
      const std::string number = std::to_string(k);
      const std::u16string item = u"enum " + std::u16string(number.begin(), number.end()) + u" -- " + items[k];
      result = r->consumer ? r->consumer(item.c_str(), r->context) : 0;
    }
    if (r->nest && r->nest->parentSlot) *r->nest->parentSlot = saved;
  }
  info->ReleaseTypeAttr(attr);
  return result;
}

std::int32_t KVOLE_CountMembers(ITypeInfo* info, KVOLEENUMSYNTAX* r) {
  if (!info || !r) return -1;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return -1;
  if (r->kind == 5) {
    std::int32_t getters = 0;
    for (std::uint32_t i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
      if (f->invkind & INVOKE_PROPERTYGET) ++getters;
      info->ReleaseFuncDesc(f);
    }
    r->count = attr->cVars + getters;
  } else {
    r->count = attr->cFuncs;
  }
  info->ReleaseTypeAttr(attr);
  return r->consumer ? r->consumer(nullptr, r->context) : 0;
}

std::uint16_t KVOLE_CreateEventsFromTypeInfo(ITypeInfo* info, KVOLEENUMSYNTAX* r) {
  auto* target = r ? static_cast<KVOLEEVENTTARGET*>(r->context) : nullptr;
  TYPEATTR* attr = nullptr;
  if (!info || !target || !target->session || FAILED(info->GetTypeAttr(&attr)) || !attr)
    return static_cast<std::uint16_t>(-1);
  ob_this* s = target->session;
  HMODULE compiler = nullptr;
  KVROI_ReservedWordTest reserved = nullptr;
  KVROI_CompilerContextGetter context = nullptr;
  KVROI_LoadCompilerKeywordTest(&compiler, &reserved, &context);
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  kvstg_context* storage = app ? app->m_storage : s->storage;
  kvstg_pool* pool = app ? app->m_pool : nullptr;
  auto renamed = [&](const std::u16string& name) {
    SCPPSTRING text(storage, pool);
    text.Assign(name.c_str());
    KVROI_ConvertIfKeyWord(&text, reserved, context);
    return std::u16string(text.TextOrEmpty());
  };
  std::uint16_t result = 0;
  for (std::uint32_t i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    const ScriptShape seen = shape_of(*f);
    std::vector<BSTR> names(static_cast<std::size_t>(f->cParams) + 1, nullptr);
    std::uint32_t got = 0;
    if (FAILED(info->GetNames(f->memid, names.data(), static_cast<std::uint32_t>(names.size()), &got)) || !got) {
      info->ReleaseFuncDesc(f);
      continue;
    }
    std::vector<std::u16string> texts;
    for (std::uint32_t n = 0; n < got; ++n) {
      texts.push_back(text_of(names[n]));
      ole::sys_free_string(names[n]);
    }
    const std::u16string event = renamed(texts[0]);
    std::vector<std::u16string> argNames, argTypes;
    std::vector<std::uint16_t> modes;
    for (std::int16_t p = 0; p < seen.params; ++p) {
      // A parameter the type information gives no name is named by its position.
      const std::size_t at = static_cast<std::size_t>(p) + 1;
      const std::string position = std::to_string(p + 1);
      argNames.push_back(renamed(at < texts.size() && !texts[at].empty()
                                     ? texts[at]
                                     : u"arg" + std::u16string(position.begin(), position.end())));
      const ELEMDESC& e = f->lprgelemdescParam[p];
      const std::u16string type = TypeDescText(info, e.tdesc, e.paramdesc.wParamFlags);
      const bool byRef = type.compare(0, 2, u"RE") == 0;
      argTypes.push_back(byRef ? type.substr(4) : type);
      modes.push_back(byRef ? 1 : 0);
    }
    std::vector<const char16_t*> namePtrs, typePtrs;
    for (std::size_t k = 0; k < argNames.size(); ++k) {
      namePtrs.push_back(argNames[k].c_str());
      typePtrs.push_back(argTypes[k].c_str());
    }
    const std::uint16_t made =
        ob_new_event(s, target->classHandle, event.c_str(), nullptr, nullptr, static_cast<std::uint16_t>(seen.params),
                     namePtrs.empty() ? nullptr : namePtrs.data(), typePtrs.empty() ? nullptr : typePtrs.data(),
                     modes.empty() ? nullptr : modes.data(), 0);
    result = made;
    info->ReleaseFuncDesc(f);
  }
  if (compiler) dl::free_library(compiler);
  info->ReleaseTypeAttr(attr);
  return result;
}

std::int32_t KVOLE_EnumCoClassTypeInfo(ITypeInfo* info, KVOLEENUMSYNTAX* r) {
  if (!info || !r) return -1;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return -1;
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < attr->cImplTypes && result >= 0; ++i) {
    std::int32_t flags = 0;
    info->GetImplTypeFlags(i, &flags);
    const bool source = default_source(flags);
    const bool wanted = r->kind == 3 || r->kind == 5                  ? true
                        : r->kind == 1 || r->kind == 4 || r->kind == 6 ? source
                                                                       : !source;
    if (!wanted) continue;
    HREFTYPE ref = 0;
    ITypeInfo* face = nullptr;
    if (FAILED(info->GetRefTypeOfImplType(i, &ref)) || FAILED(info->GetRefTypeInfo(ref, &face)) || !face) continue;
    result = r->kind == 6   ? static_cast<std::int32_t>(KVOLE_CreateEventsFromTypeInfo(face, r))
             : r->kind >= 3 ? KVOLE_CountMembers(face, r)
                            : KVOLE_EnumTypeInfo(face, r);
    face->Release();
  }
  info->ReleaseTypeAttr(attr);
  return result;
}

std::int32_t KVOLE_LoadTypeLibOfClass(const char16_t* clsid, ITypeLib** out) {
  if (out) *out = nullptr;
  GUID libid{};
  std::uint16_t major = 1, minor = 0;
  if (const std::int32_t r = library_of(clsid, &libid, &major, &minor, nullptr)) return r;
  for (LCID lcid : kLocales) {
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(com::load_reg_type_lib(libid, major, minor, lcid, &lib)) && lib) {
      if (out) *out = lib;
      else lib->Release();
      return 0;
    }
  }
  return kTypeLibLoadFailed;
}

std::int32_t KVOLE_LoadRegTypeLibFromCLSID(const CLSID& clsid, ITypeLib** out) {
  const std::u16string text = guid_to_string(clsid);
  if (text.empty()) return kNoClsidText;
  return KVOLE_LoadTypeLibOfClass(text.c_str(), out);
}

std::int32_t KVOLE_GetTypeLibPathOfClass(BSTR clsid, SCPPSTRING* out) {
  const std::u16string id = text_of(clsid);
  ole::sys_free_string(clsid);
  if (out) out->Empty();
  GUID libid{};
  std::uint16_t major = 1, minor = 0;
  std::u16string version;
  if (const std::int32_t r = library_of(id.c_str(), &libid, &major, &minor, &version)) return r;
  for (LCID lcid : kLocales) {
    BSTR path = nullptr;
    if (SUCCEEDED(com::query_path_of_reg_type_lib(libid, major, minor, lcid, &path)) && path) {
      if (out) out->Assign(text_of(path).c_str());
      ole::sys_free_string(path);
      return 0;
    }
  }
  std::u16string path;
  const std::u16string key = u"TypeLib\\" + guid_to_string(libid) + u"\\" + version + u"\\9\\win32";
  if (!ReadDefaultValue(HKEY_CLASSES_ROOT, key.c_str(), &path, 260)) return kTypeLibLoadFailed;
  if (out) out->Assign(path.c_str());
  return 0;
}

std::int32_t KVOLE_EnumClassSyntax(const char16_t* clsid, KVOLEENUMSYNTAX* r) {
  if (!r || (r->kind != 6 && !r->consumer)) return -1;
  const HRESULT started = com::co_initialize(nullptr);
  ITypeLib* lib = nullptr;
  std::int32_t result = KVOLE_LoadTypeLibOfClass(clsid, &lib);
  if (result == 0) {
    CLSID id{};
    ITypeInfo* info = nullptr;
    if (guid_from_string(clsid ? clsid : u"", &id) && SUCCEEDED(lib->GetTypeInfoOfGuid(id, &info)) && info) {
      result = KVOLE_EnumCoClassTypeInfo(info, r);
      info->Release();
    } else {
      result = -1;
    }
    lib->Release();
  }
  if (SUCCEEDED(started)) com::co_uninitialize();
  return result;
}

void KVROI_ConvertIfKeyWord(SCPPSTRING* name, KVROI_ReservedWordTest test, KVROI_CompilerContextGetter context) {
  if (!name || name->IsEmpty()) return;
  const bool reserved = (test && test(context ? context() : nullptr, name->Text()) != 0) || reserved_builtin(name->Text());
  if (!reserved) return;
  const std::u16string renamed = std::u16string(u"OCX_") + name->Text();
  name->Assign(renamed.c_str());
}

void KVROI_LoadCompilerKeywordTest(HMODULE* library, KVROI_ReservedWordTest* test,
                                   KVROI_CompilerContextGetter* context) {
  HMODULE m = dl::load_library(u"kvcmp120.dll");
  if (library) *library = m;
  if (test) *test = m ? reinterpret_cast<KVROI_ReservedWordTest>(dl::get_proc_address(m, "cm_is_word_reserved")) : nullptr;
  if (context) *context = m ? reinterpret_cast<KVROI_CompilerContextGetter>(dl::get_proc_address(m, "cm_get_curr_this")) : nullptr;
}

}  // extern "C"

// The automation dispatcher behind OLEObject.
#include "vm/ole/auto/kvoledisp.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/dl/dl.h"
#include "platform/ole/moniker.h"
#include "platform/registry/registry.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/ole/auto/kvoleauto_layer.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

using namespace kvp;
using namespace kvvm::ole;

namespace {

// The transaction context of a client transaction (COM+).
constexpr CLSID CLSID_TransactionContextEx = {0x5CB66670, 0xD3D4, 0x11CF, {0xAC, 0xAB, 0x00, 0xA0, 0x24, 0xA5, 0x5A, 0xEF}};
constexpr IID IID_ITransactionContextEx = {0x7999FC22, 0xD3C6, 0x11CF, {0xAC, 0xAB, 0x00, 0xA0, 0x24, 0xA5, 0x5A, 0xEF}};
constexpr HRESULT kWordBusyCode = 5007;
// Bounds the linear search in method_description: a type with 128 functions is searched, one with
// 129 is not and its methods stay undescribed.
constexpr std::uint32_t kMaxSearchedFunctions = 128;

// Null and zero-length texts count as the same missing value in the connect and call blocks.
bool empty(const char16_t* text) { return !text || !text[0]; }

// False without an owner, which is how KVROI_DispatcherCreate makes its dispatchers.
bool is_txn_object(ob_this* s, OB_OBJECT* owner) {
  return owner && ob_get_obinst_system_class(s, owner) == kOleTxnObjectClass;
}

// Run after calls into the server and after connection changes. The null test is needed because a
// dispatcher can exist without a session.
void rebind(ob_this* s) {
  if (s) rt_move_thread(s);
}

// The description of a method (INVOKE_FUNC with that member id).
bool method_description(ITypeInfo* info, DISPID id, MethodDescription* out) {
  FUNCDESC* f = nullptr;
  void* p = nullptr;
  // ITypeInfo2 can map a member id to its function index directly. When it is present its answer
  // is final: a failed lookup there does not fall back to the linear search below.
  if (SUCCEEDED(info->QueryInterface(IID_ITypeInfo2, &p)) && p) {
    auto* info2 = static_cast<ITypeInfo2*>(p);
    std::uint32_t index = 0;
    if (SUCCEEDED(info2->GetFuncIndexOfMemId(id, INVOKE_FUNC, &index))) info->GetFuncDesc(index, &f);
    info2->Release();
  } else {
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
      // The count is copied because the attribute block is given back before the loop uses it.
      const std::uint32_t n = attr->cFuncs;
      info->ReleaseTypeAttr(attr);
      for (std::uint32_t i = 0; n <= kMaxSearchedFunctions && i < n && !f; ++i) {
        FUNCDESC* c = nullptr;
        if (FAILED(info->GetFuncDesc(i, &c)) || !c) continue;
        // A match stays allocated, because its fields are read below; the others are released as
        // the search passes them.
        if (c->memid == id && c->invkind == INVOKE_FUNC) f = c;
        else info->ReleaseFuncDesc(c);
      }
    }
  }
  if (!f) return false;
  out->returnType = f->elemdescFunc.tdesc.vt;
  out->paramCount = f->cParams > 0 ? static_cast<std::uint32_t>(f->cParams) : 0;
  // The description is cut at 32 parameters. CallMethod uses a description only when its count
  // equals the number of arguments, so a call with 40 arguments goes out without type conversion.
  if (out->paramCount > 32) out->paramCount = 32;
  for (std::uint32_t i = 0; i < out->paramCount; ++i) {
    const ELEMDESC& e = f->lprgelemdescParam[i];
    VARTYPE vt = e.tdesc.vt;
    // An out parameter counts as by-reference even when its type does not say so.
    bool byRef = (vt & VT_BYREF) != 0 || (e.paramdesc.wParamFlags & PARAMFLAG_FOUT) != 0;
    // One level of indirection is folded into the flag: VT_PTR to VT_BSTR becomes {VT_BSTR, true}.
    // A SAFEARRAY of VT_I4 becomes VT_ARRAY | VT_I4, the form that a VARIANT's own type has.
    if (vt == VT_PTR && e.tdesc.lptdesc) {
      vt = e.tdesc.lptdesc->vt;
      byRef = true;
    } else if (vt == VT_SAFEARRAY && e.tdesc.lptdesc) {
      vt = static_cast<VARTYPE>(VT_ARRAY | e.tdesc.lptdesc->vt);
    }
    out->params[i] = {static_cast<VARTYPE>(vt & ~VT_BYREF), byRef};
  }
  // The parameter array belongs to the FUNCDESC, so it is released only after the last parameter
  // has been copied.
  info->ReleaseFuncDesc(f);
  return true;
}

// The arguments of one call: the VARIANTs passed (last argument first) and
// the copies that own the values.
struct CallArgs {
  // Entries of passed are either bitwise copies of owned or pointers into it. They hold nothing of
  // their own and must not be cleared, or a string would be freed twice.
  std::vector<Variant> passed, owned;
  std::vector<OT_DATA_NODE*> nodes;  // the script's records, in the order of passed
  std::vector<DISPID> named;
  // Covers the early returns of CallMethod. After a normal call the entries have been cleared
  // already and are empty, so clearing them again does nothing.
  ~CallArgs() {
    for (Variant& v : owned) com::variant_clear(&v);
  }
  DISPPARAMS params() {
    // The result points into the vectors, so it holds only while they are not resized.
    return DISPPARAMS{passed.empty() ? nullptr : passed.data(), named.empty() ? nullptr : named.data(),
                      static_cast<std::uint32_t>(passed.size()), static_cast<std::uint32_t>(named.size())};
  }
  // Points each by-reference argument at its copy (done once the vectors stop growing).
  void bind(const std::vector<bool>& byRef, const std::vector<bool>& asVariant) {
    for (std::size_t i = 0; i < owned.size(); ++i) {
      // The server gets the address of the whole VARIANT and may change its type as well as its
      // value, so this case is tested before the plain by-reference one.
      if (asVariant[i]) {
        passed[i].vt = static_cast<VARTYPE>(VT_BYREF | VT_VARIANT);
        passed[i].pvarVal = &owned[i];
      } else if (byRef[i]) {
        // Expects owned[i].vt without VT_BYREF. An owned VT_I4 goes out as VT_BYREF | VT_I4 with
        // the address of its data. The scalar members share one union, so the address of llVal
        // serves for each of them, while an array needs the address of its parray pointer.
        passed[i].vt = static_cast<VARTYPE>(owned[i].vt | VT_BYREF);
        passed[i].byref = (owned[i].vt & VT_ARRAY) ? static_cast<void*>(&owned[i].parray) : &owned[i].llVal;
      } else {
        // A shallow copy: a string or interface pointer is still owned by owned[i], which has to
        // outlive the Invoke.
        passed[i] = owned[i];
      }
    }
  }
};

// Sorts a failed Invoke into three script errors: a wrong type (an overflow included), a wrong
// argument count, and the rest. Callers pass their own codes, so methods and property puts share
// the sorting.
std::int32_t failure_of(HRESULT hr, std::int32_t typeCode, std::int32_t countCode, std::int32_t other) {
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE || hr == DISP_E_OVERFLOW) return typeCode;
  if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL) return countCode;
  return other;
}

}  // namespace

// Error event scripts can be looked up only with both an object and its session. Without them
// ExternalException finds no script to run and the exception stands as a failure.
KVROIDISPATCHER::KVROIDISPATCHER(ob_this* session, OB_OBJECT* owner) {
  m_notify.session = session;
  m_notify.owner = owner;
  if (owner && session) FindErrorEventScripts(&m_notify);
  m_state = kReady;
}

// The state is set first, since Disconnect would otherwise mark the object as merely disconnected.
KVROIDISPATCHER::~KVROIDISPATCHER() {
  m_state = kDestroying;
  Disconnect();
  ClearExcepInfo();
}

// Drops one use and deletes at the last one, so the caller's pointer must not be used afterwards.
// Null is allowed.
void KVROIDISPATCHER::Release(KVROIDISPATCHER* d) {
  if (d && --d->m_useCount < 1) delete d;
}

// Runs before each new use of the record, because Invoke overwrites the string pointers without
// freeing them. Resetting the whole record also leaves no pointer to a freed string, so repeated
// calls do no harm.
void KVROIDISPATCHER::ClearExcepInfo() {
  EXCEPINFO& e = m_notify.excepinfo;
  kvp::ole::sys_free_string(e.bstrSource);
  kvp::ole::sys_free_string(e.bstrDescription);
  kvp::ole::sys_free_string(e.bstrHelpFile);
  e = EXCEPINFO{};
}

// Lets go of the server and of what was learned from it. It can run at any stage, also on a
// half-finished connection, because each pointer is tested by itself.
std::int32_t KVROIDISPATCHER::Disconnect() {
  if (m_dispatch) {
    m_dispatch->Release();
    m_dispatch = nullptr;
    // Balanced with active_up: m_counted is true only if that call returned 0, so an attach that
    // failed before counting does not lower the count.
    if (m_counted) layer().active_down();
    m_counted = false;
    rebind(m_notify.session);
  }
  if (m_reserved) m_reserved->Release(), m_reserved = nullptr;
  if (m_unknown) m_unknown->Release(), m_unknown = nullptr;
  // DISPIDs belong to the connected object. Kept across a reconnect, they could call a different
  // member of the next server.
  m_methods.clear();
  m_gets.clear();
  m_puts.clear();
  if (m_state != kDestroying) m_state = kDisconnected;
  return 0;
}

// Takes its own reference and leaves the caller's alone. Null just disconnects and succeeds, and
// attaching the object already held changes nothing, so its name caches survive.
std::int32_t KVROIDISPATCHER::AttachDispatch(IDispatch* dispatch) {
  if (dispatch == m_dispatch && dispatch) return 0;
  // The reference is taken before Disconnect, because the old connection may be what keeps the new
  // object alive.
  if (dispatch) dispatch->AddRef();
  Disconnect();
  if (!dispatch) return 0;
  m_dispatch = dispatch;
  void* u = nullptr;
  if (FAILED(dispatch->QueryInterface(IID_IUnknown, &u)) || !u) {
    // m_dispatch is set already, so Disconnect gives back the reference taken above.
    Disconnect();
    return kNoUnknown;
  }
  m_unknown = static_cast<IUnknown*>(u);
  // Disconnect left the state at kDisconnected.
  m_state = kReady;
  m_counted = layer().active_up() == 0;
  rebind(m_notify.session);
  return 0;
}

// Both dispatchers then share one server object, each with its own references and its own name
// caches. A null source disconnects this one.
std::int32_t KVROIDISPATCHER::Assign(const KVROIDISPATCHER* other) {
  return other ? AttachDispatch(other->m_dispatch) : Disconnect();
}

// Last step of OpenNew and Open. It takes over the caller's reference to unknown, storing it on
// success and releasing it on failure. The old connection must be gone before the call, since the
// members are overwritten without a release; both callers run Disconnect first.
std::int32_t KVROIDISPATCHER::Connected(IUnknown* unknown, std::int32_t noDispatch) {
  void* d = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IDispatch, &d)) || !d) {
    unknown->Release();
    Disconnect();
    return noDispatch;
  }
  m_unknown = unknown;
  m_dispatch = static_cast<IDispatch*>(d);
  m_state = kReady;
  m_counted = layer().active_up() == 0;
  rebind(m_notify.session);
  return 0;
}

// Creates a fresh server object from a class name. A dispatcher attached to a control refuses, as
// its connection belongs to the control's site.
std::int32_t KVROIDISPATCHER::OpenNew(const KVROI_ConnectInfo* info) {
  if (m_site) return kAttachedToControl;
  CLSID clsid{};
  // The name is resolved before Disconnect, so a misspelled class leaves the present connection in
  // place. A failure further down leaves the dispatcher disconnected.
  if (!info || empty(info->className) || FAILED(resolve_class_name(info->className, &clsid))) return kNewClassNotFound;
  Disconnect();
  void* u = nullptr;
  if (is_txn_object(m_notify.session, m_notify.owner)) {
    // Objects of a client transaction come from its transaction context,
    // which this system cannot create: there is no transaction server.
    void* context = nullptr;
    if (FAILED(com::co_create_instance(CLSID_TransactionContextEx, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITransactionContextEx, &context)) || !context)
      return kNoTxnContext;
    static_cast<IUnknown*>(context)->Release();
    return kNoTxnContext;
  }
  if (FAILED(com::co_create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &u)) ||
      !u)
    return kNewCreateFailed;
  return Connected(static_cast<IUnknown*>(u), kNewNoDispatch);
}

// Which names are filled in decides the way in: a class alone finds a running object, a file alone
// binds its moniker, both create the class and load the file into it, and neither fails with
// kOpenCreateFailed. Unlike OpenNew it disconnects first, so even a bad class name ends the old
// connection.
std::int32_t KVROIDISPATCHER::Open(const KVROI_ConnectInfo* info) {
  if (m_site) return kAttachedToControl;
  Disconnect();
  if (is_txn_object(m_notify.session, m_notify.owner)) return kNotForClass;
  if (!info) return kOpenCreateFailed;
  const bool hasClass = !empty(info->className), hasFile = !empty(info->fileName);
  CLSID clsid{};
  if (hasClass && FAILED(resolve_class_name(info->className, &clsid))) return kOpenClassNotFound;
  void* u = nullptr;
  if (hasClass && !hasFile) {
    IUnknown* active = nullptr;
    // Looks only at objects that registered themselves as active; no server is started here.
    if (FAILED(com::get_active_object(clsid, nullptr, &active)) || !active) return kNoActiveObject;
    return Connected(active, kOpenNoDispatch);
  }
  if (!hasClass && hasFile) {
    // The object the file's moniker names ("file" or "file!item").
    IBindCtx* context = nullptr;
    if (FAILED(ole::create_bind_ctx(0, &context)) || !context) return kNoBindContext;
    IMoniker* moniker = nullptr;
    std::uint32_t eaten = 0;
    if (FAILED(ole::mk_parse_display_name(context, info->fileName, &eaten, &moniker)) || !moniker) {
      context->Release();
      return kBadFileName;
    }
    void* bound = nullptr;
    const HRESULT hr = moniker->BindToObject(context, nullptr, IID_IUnknown, &bound);
    // Both helpers are released before the result is looked at, so the failure path needs no
    // cleanup of its own. The bound object has its own reference.
    moniker->Release();
    context->Release();
    if (FAILED(hr) || !bound) return kCannotBind;
    return Connected(static_cast<IUnknown*>(bound), kOpenNoDispatch);
  }
  // The two one-name cases have returned, so this leaves no names at all; below this line both are
  // present.
  if (!hasClass) return kOpenCreateFailed;
  if (FAILED(com::co_create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &u)) ||
      !u)
    return kOpenCreateFailed;
  auto* unknown = static_cast<IUnknown*>(u);
  void* pf = nullptr;
  // Only an object that can load files through IPersistFile can be opened by class and file
  // together.
  if (FAILED(unknown->QueryInterface(IID_IPersistFile, &pf)) || !pf) {
    unknown->Release();
    Disconnect();
    return kNoPersistFile;
  }
  const HRESULT loaded = static_cast<IPersistFile*>(pf)->Load(info->fileName, 0);
  // The interface is given back before the result is tested; unknown keeps the object alive in
  // both outcomes.
  static_cast<IPersistFile*>(pf)->Release();
  if (FAILED(loaded)) {
    unknown->Release();
    Disconnect();
    return -6122;
  }
  return Connected(unknown, kOpenNoDispatch);
}

namespace {

// A member's names: its own, then its parameters'.
std::vector<std::u16string> names_of(ITypeInfo* info, MEMBERID id, std::uint32_t count) {
  // One slot for the member itself plus one for each parameter. GetNames may fill fewer, so the
  // result can be shorter than count + 1 and callers check its size before indexing.
  std::vector<BSTR> names(count + 1, nullptr);
  std::uint32_t got = 0;
  std::vector<std::u16string> out;
  if (SUCCEEDED(info->GetNames(id, names.data(), count + 1, &got))) {
    for (std::uint32_t i = 0; i < got; ++i) {
      // The length comes from the string itself rather than from a terminator, and a null name
      // becomes an empty text so that later names keep their positions.
      out.emplace_back(names[i] ? names[i] : u"", names[i] ? ole::sys_string_len(names[i]) : 0);
      // GetNames hands over the strings, so they are freed once copied.
      ole::sys_free_string(names[i]);
    }
  }
  return out;
}

constexpr std::size_t kLongestMemberLine = 1000;

}  // namespace

// Fills a list box or combo box with the server's members, read from its type information. Kind 0
// lists methods and kind 2 property reads plus variables; other kinds list all functions, and 7
// adds the variables.
std::int32_t KVROIDISPATCHER::ListBox(const KVROI_ListBoxInfo* info) {
  if (!m_dispatch) return kNoDispatchHere;
  if (!info) return kNullBlock;
  if (!info->window) return kNullListWindow;
  const bool combo = info->combo != 0;
  // The list is emptied before the type information is asked for, so a server without any leaves
  // an empty list and not the previous server's members.
  usr::send_message(info->window, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
  auto add = [&](const std::u16string& line) {
    // The pointer is good only while the message is handled. That is enough because sending waits
    // for the window to finish.
    usr::send_message(info->window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  };
  ITypeInfo* type = nullptr;
  if (FAILED(m_dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &type)) || !type) return kNoTypeInfo;
  TYPEATTR* attr = nullptr;
  if (FAILED(type->GetTypeAttr(&attr)) || !attr) {
    type->Release();
    return kNoTypeInfo;
  }
  for (std::uint32_t i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(type->GetFuncDesc(i, &f)) || !f) continue;
    const bool wanted = info->kind == 0   ? f->invkind == INVOKE_FUNC
                        : info->kind == 2 ? f->invkind == INVOKE_PROPERTYGET
                                          : true;
    if (wanted) {
      const std::uint32_t params = f->cParams > 0 ? static_cast<std::uint32_t>(f->cParams) : 0;
      const std::vector<std::u16string> names = names_of(type, f->memid, params);
      std::u16string line = names.empty() ? std::u16string() : names[0];
      line += u"(";
      bool first = true;
      for (std::uint32_t p = 0; p < params; ++p) {
        const ELEMDESC& e = f->lprgelemdescParam[p];
        // Such a parameter holds the return value, which a script does not pass.
        if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) continue;  // the result of a dual interface's function
        // A flag is used instead of p > 0, because a skipped parameter at position 0 would
        // otherwise leave a leading comma.
        if (!first) line += u", ";
        first = false;
        line += TypeDescText(type, e.tdesc, e.paramdesc.wParamFlags) + u" ";
        // names[0] is the member, so parameter p has its name at p + 1. Names can be missing at
        // the end, and then only the type is shown.
        if (p + 1 < names.size()) line += names[p + 1];
      }
      line += u")";
      // A line of 1200 characters becomes its first 1000 plus three dots, 1003 in all.
      if (line.size() > kLongestMemberLine) line = line.substr(0, kLongestMemberLine) + u"...";
      add(line);
    }
    type->ReleaseFuncDesc(f);
  }
  // Dispatch interfaces can declare properties as variables instead of get functions; those would
  // be missing from the function loop.
  if (info->kind == 2 || info->kind == 7) {
    for (std::uint32_t i = 0; i < attr->cVars; ++i) {
      VARDESC* v = nullptr;
      if (FAILED(type->GetVarDesc(i, &v)) || !v) continue;
      const std::vector<std::u16string> names = names_of(type, v->memid, 0);
      if (!names.empty()) add(names[0]);
      type->ReleaseVarDesc(v);
    }
  }
  // Kept until here because both loops read their counts from the block. It has to go back through
  // the type info that gave it, so that one is released last.
  type->ReleaseTypeAttr(attr);
  type->Release();
  return 0;
}

// Remote objects come from the COM library's remote activation, looked up
// by name; a library without it makes every remote connect fail with -4164.
std::int32_t KVROIDISPATCHER::OpenNewRemote(const KVROI_ConnectInfo* info) {
  if (m_site) return kAttachedToControl;
  if (is_txn_object(m_notify.session, m_notify.owner)) return kNotForClass;
  if (!info || empty(info->hostName)) return kNoHost;
  CLSID clsid{};
  if (empty(info->className) || FAILED(resolve_class_name(info->className, &clsid))) return kNewClassNotFound;
  HMODULE ole32 = dl::load_library(u"ole32.dll");
  void* entry = ole32 ? dl::get_proc_address(ole32, "CoCreateInstanceEx") : nullptr;
  // The library was loaded only to look for the entry. After this the address serves as a yes or
  // no and must not be called.
  if (ole32) dl::free_library(ole32);
  if (!entry) return kNoRemote;
  return kNewCreateFailed;
}

// Needs a file and a host; the class is optional, but one that is given must resolve. The checks
// run in this order before the library is looked at, and the present connection is not touched.
std::int32_t KVROIDISPATCHER::OpenRemote(const KVROI_ConnectInfo* info) {
  if (m_site) return kAttachedToControl;
  if (is_txn_object(m_notify.session, m_notify.owner)) return kNotForClass;
  if (!info || empty(info->fileName)) return kBadFileName;
  if (empty(info->hostName)) return kNoHost;
  CLSID clsid{};
  if (!empty(info->className) && FAILED(resolve_class_name(info->className, &clsid))) return kOpenClassNotFound;
  HMODULE ole32 = dl::load_library(u"ole32.dll");
  void* a = ole32 ? dl::get_proc_address(ole32, "CoCreateInstanceEx") : nullptr;
  void* b = ole32 ? dl::get_proc_address(ole32, "CoGetInstanceFromFile") : nullptr;
  if (ole32) dl::free_library(ole32);
  if (!a || !b) return kNoRemote;
  return kNoActiveObject;
}

// Resolves a member name under the current locale and then under other ones. A locale that works
// is kept in m_locale, so the Invoke that follows, and later lookups, use the locale in which the
// name was found.
HRESULT KVROIDISPATCHER::GetIDsOfNamesWithFallback(const char16_t* name, DISPID* id) {
  // GetIDsOfNames takes non-const pointers, although the name is input only.
  char16_t* names[1] = {const_cast<char16_t*>(name)};
  HRESULT hr = m_dispatch->GetIDsOfNames(IID_NULL, names, 1, m_locale, id);
  rebind(m_notify.session);
  if (SUCCEEDED(hr)) return hr;
  for (LCID other : {LCID{LOCALE_SYSTEM_DEFAULT}, LCID{LOCALE_NEUTRAL}, LCID{9}}) {
    // This locale has just failed.
    if (other == m_locale) continue;
    hr = m_dispatch->GetIDsOfNames(IID_NULL, names, 1, other, id);
    rebind(m_notify.session);
    if (SUCCEEDED(hr)) {
      m_locale = other;
      return hr;
    }
  }
  // The caller sees the error of the last locale tried, not that of the first.
  return hr;
}

// Answers from the cache or asks the server and stores the result. Failures are not stored, so an
// unknown name is asked again next time. The returned entry lives in the cache and is gone after
// Disconnect. A hit is returned as first stored, whatever wantDescription says.
HRESULT KVROIDISPATCHER::LookupName(Cache& cache, const char16_t* name, bool wantDescription,
                                    const CacheEntry** out) {
  auto it = cache.find(name);
  if (it != cache.end()) {
    *out = &it->second;
    return S_OK;
  }
  CacheEntry e{};
  const HRESULT hr = GetIDsOfNamesWithFallback(name, &e.id);
  if (FAILED(hr)) return hr;
  if (wantDescription) {
    ITypeInfo* info = nullptr;
    // Type information is optional: without it the entry is stored with described false, and
    // arguments go out in their natural types.
    if (SUCCEEDED(m_dispatch->GetTypeInfo(0, m_locale, &info)) && info) {
      e.described = method_description(info, e.id, &e.description);
      info->Release();
    }
  }
  *out = &cache.emplace(name, e).first->second;
  return S_OK;
}

// Lets the script's event decide about a server exception. The exception record must be complete
// before this call, since the event reads it. The answer is the action that the callers' loops act
// on.
std::int16_t KVROIDISPATCHER::ExternalException(EventAnswer* answer) {
  if (m_notify.externalExceptionScript == kNoScript) return kExceptionFail;
  FireExternalExceptionEvent(m_notify.session, m_notify.owner, m_notify.externalExceptionScript,
                             exception_record(m_notify.excepinfo), answer);
  // If the event script itself left an exception pending, its chosen action is dropped and the
  // call fails.
  if (m_notify.session && kvvm::rt::run_context(m_notify.session).pendingException) return kExceptionFail;
  return answer->action;
}

// Runs a script's method call: look up the name, turn the records into VARIANTs, Invoke with
// fallbacks, let the event answer exceptions, copy references back and set the return value. The
// result reaches the script through the session's return value; the method itself answers only a
// code.
std::int32_t KVROIDISPATCHER::CallMethod(KVROI_CallInfo* info) {
  ClearExcepInfo();
  if (!m_dispatch) return kNotConnected;
  if (!info) return kNullBlock;
  if (empty(info->name)) return kNullMethodName;
  if (info->argCount && !info->args) return kNullArgs;
  ob_this* s = info->session ? info->session : m_notify.session;
  // An argument of the call-type enumeration makes the call a statement.
  std::vector<OT_DATA_NODE*> args;
  bool statement = false;
  for (std::uint16_t i = 0; i < info->argCount; ++i) {
    OT_DATA_NODE* a = &info->args[i];
    // The marker is taken out of the list, so the server does not see it and it does not count as
    // an argument.
    if (a->type == kCallTypeEnum) statement = true;
    else args.push_back(a);
  }
  const CacheEntry* entry = nullptr;
  // Descriptions serve only to convert arguments, so a call without any skips the cost of reading
  // type information.
  if (FAILED(LookupName(m_methods, info->name, !args.empty(), &entry))) return kBadMethodName;
  // Copied so that nothing after the first Invoke reads the cache entry; the entry would not
  // survive a disconnect. The description is used only before that Invoke, too.
  const DISPID id = entry->id;
  // With optional arguments left out the positions cannot be matched by count, so the values are
  // sent without conversion.
  const MethodDescription* desc =
      entry->described && entry->description.paramCount == args.size() ? &entry->description : nullptr;

  CallArgs call;
  const std::size_t n = args.size();
  // Sized once, since bind stores addresses of elements of owned.
  call.passed.resize(n);
  call.owned.resize(n);
  std::vector<bool> byRef(n), asVariant(n);
  for (std::size_t k = 0; k < n; ++k) {
    OT_DATA_NODE* node = args[n - 1 - k];  // the last argument is the first VARIANT
    call.nodes.push_back(node);
    Variant& v = call.owned[k];
    // No host session is given, so script objects go out as VT_NULL. On failure the VARIANTs made
    // so far are freed by the destructor of call.
    if (KVOLE_ObDataToVariant(s, node, &v, nullptr) != 0) return kBadParameter;
    byRef[k] = (v.vt & VT_BYREF) != 0;
    // The flag is remembered in byRef and removed, because the value sits in the VARIANT itself.
    // With the flag left on, conversion and clearing would take the data for a pointer. bind adds
    // it again on the passed copy.
    v.vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if (desc) {
      // Parameters are in declaration order and VARIANTs reversed: with three arguments, k = 0 is
      // the last one and reads params[2].
      const MethodDescription::Param& p = desc->params[n - 1 - k];
      if (v.vt == VT_BSTR && (p.vt == VT_I1 || p.vt == VT_UI1)) {
        // A text for a one-byte parameter sends its first character and not a parsed number: "7"
        // gives 55, and an empty text gives 0. The character is read before the clear below frees
        // the string, and only its low byte is kept.
        const char16_t first = v.bstrVal && v.bstrVal[0] ? v.bstrVal[0] : 0;
        com::variant_clear(&v);
        v.vt = p.vt;
        v.bVal = static_cast<std::uint8_t>(first);
      } else if (p.vt != VT_VARIANT && p.vt != v.vt && !(p.vt & VT_ARRAY)) {
        // The result is not tested: the call goes ahead, and a value the server cannot take comes
        // back as a failed Invoke, which failure_of turns into the script's error. Arrays are left
        // out and go as they are.
        com::variant_change_type(&v, &v, 0, p.vt);
      }
      // A server that declares a VARIANT by reference expects a pointer to a VARIANT, not to the
      // bare value in it.
      if (p.vt == VT_VARIANT && byRef[k]) asVariant[k] = true;
    }
  }
  // Must follow the conversions, since it copies the types and values that they produce.
  call.bind(byRef, asVariant);

  Variant result{};
  HRESULT hr = S_OK;
  EventAnswer answer;
  bool substituted = false, ignored = false;
  for (;;) {
    DISPPARAMS params = call.params();
    call.named.clear();
    params.cNamedArgs = 0;
    params.rgdispidNamedArgs = nullptr;
    std::uint32_t argError = 0;
    // A statement passes no place for a result, which tells the server that none is wanted.
    hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_METHOD, &params, statement ? nullptr : &result,
                            &m_notify.excepinfo, &argError);
    rebind(s);
    // A server may postpone filling in the record. It has to be complete before its code and
    // source are compared here and before the event reads it.
    if (hr == DISP_E_EXCEPTION && m_notify.excepinfo.pfnDeferredFillIn)
      m_notify.excepinfo.pfnDeferredFillIn(&m_notify.excepinfo);
    // For this one code from this one source, a call that wanted a result is repeated without a
    // place for one. If the repeat works, the script gets the conversion of the untouched result
    // VARIANT.
    if (hr == DISP_E_EXCEPTION && !statement && m_notify.excepinfo.wCode == kWordBusyCode &&
        m_notify.excepinfo.bstrSource &&
        std::u16string_view(m_notify.excepinfo.bstrSource) == layer_string(kStrWordSource)) {
      // Frees the strings of the first failure before the repeat can overwrite them.
      ClearExcepInfo();
      hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_METHOD, &params, nullptr, &m_notify.excepinfo,
                              &argError);
      rebind(s);
    } else if (FAILED(hr) && hr != DISP_E_EXCEPTION) {
      // The method call's own failure (a wrong argument type or count)
      // stands when the property forms below find no such member.
      const HRESULT methodFailure = hr;
      // Second form: the name may be a property with arguments that is read like a method. A
      // statement skips this, as it has no use for a value.
      if (!statement) {
        // Invoke writes over the VARIANT without clearing it.
        com::variant_clear(&result);
        hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result,
                                &m_notify.excepinfo, &argError);
        rebind(s);
      }
      if (FAILED(hr) && hr != DISP_E_EXCEPTION) {
        // Third form: a property put written as a call. The first VARIANT, the script's last
        // argument, becomes the named new value and the rest are subscripts: Item(3, "x") puts "x"
        // at subscript 3.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS named = params;
        named.cNamedArgs = 1;
        named.rgdispidNamedArgs = &put;
        hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_PROPERTYPUT, &named, nullptr, &m_notify.excepinfo,
                                &argError);
        rebind(s);
      }
      // Example: the method answers DISP_E_TYPEMISMATCH and both property forms find no member.
      // The script then gets kArgType and not the general kMethodFailed.
      if (hr == DISP_E_MEMBERNOTFOUND) hr = methodFailure;
    }
    if (hr != DISP_E_EXCEPTION) break;
    // A retry can come through here again, so the value left by the previous answer is freed
    // before the answer is reset.
    ot_free_out_node(s, &answer.returnValue);
    answer = EventAnswer{};
    const std::int16_t action = ExternalException(&answer);
    // Repeats from the method form with the same argument VARIANTs. They are not built anew, so a
    // by-reference copy keeps what the failed call wrote into it.
    if (action == kExceptionRetry) {
      ClearExcepInfo();
      continue;
    }
    if (action == kExceptionIgnore) ignored = true;
    if (action == kExceptionSubstitute) substituted = true;
    // From here on the call counts as successful, so by-reference arguments are copied back as
    // well. Any other action keeps the exception and ends in kMethodFailed.
    if (ignored || substituted) hr = S_OK;
    break;
  }
  std::int32_t code = 0;
  if (FAILED(hr)) code = failure_of(hr, kArgType, kArgCount, kMethodFailed);
  // By-reference arguments go back in reverse order after a success.
  for (std::size_t k = n; k-- > 0;) {
    // After a failure the script's variables keep their values and the copies are just freed.
    // CopyBackReferenceArgument clears its VARIANT itself.
    if (code == 0 && ot_is_refpkt(call.nodes[k])) CopyBackReferenceArgument(s, &call.owned[k], call.nodes[k]);
    else com::variant_clear(&call.owned[k]);
  }
  if (code == 0) {
    // A successful call sets a return value in each case, even when the script asked for none.
    if (statement) ot_set_return_null(s, OT_INTEGER);
    else if (substituted) ot_set_return_val(s, &answer.returnValue);
    else if (ignored) ot_set_return_null(s, OT_ANY);
    else code = VariantResultToReturnValue(s, &result);
  }
  // Freed only now, since the substituted value above was read from it.
  ot_free_out_node(s, &answer.returnValue);
  com::variant_clear(&result);
  return code;
}

// Reads a property, with subscripts if given, and leaves the value as the session's return value.
// It follows the exception loop of CallMethod but has no fallback forms.
std::int32_t KVROIDISPATCHER::GetProperty(KVROI_PropertyInfo* info) {
  ClearExcepInfo();
  if (!m_dispatch) return kNotConnected;
  if (!info) return kNullBlock;
  if (empty(info->name)) return kNullGetName;
  ob_this* s = info->session ? info->session : m_notify.session;
  const CacheEntry* entry = nullptr;
  const HRESULT found = LookupName(m_gets, info->name, false, &entry);
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(found)) {
    // A server whose type library is not registered may fail here although it can still answer.
    // The read goes on with DISPID_UNKNOWN and the server decides; other lookup errors end the
    // call.
    if (found != TYPE_E_LIBNOTREGISTERED) return kBadGetName;
  } else {
    id = entry->id;
  }
  std::vector<Variant> subs(info->subscriptCount);
  for (std::uint16_t k = 0; k < info->subscriptCount; ++k) {
    subs[k].vt = VT_I4;
    // Automation takes arguments last first: subscripts [1, 2] become 2, 1. They are plain
    // integers, so nothing has to be cleared afterwards.
    subs[k].lVal = info->subscripts[info->subscriptCount - 1 - k];
  }
  Variant result{};
  HRESULT hr;
  EventAnswer answer;
  bool given = false;
  for (;;) {
    DISPPARAMS params{subs.empty() ? nullptr : subs.data(), nullptr, static_cast<std::uint32_t>(subs.size()), 0};
    std::uint32_t argError = 0;
    // Both flags are set because some servers cannot tell a property read from a method without
    // arguments, and offer only one of the two.
    hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result,
                            &m_notify.excepinfo, &argError);
    rebind(s);
    if (hr == DISP_E_EXCEPTION && m_notify.excepinfo.pfnDeferredFillIn)
      m_notify.excepinfo.pfnDeferredFillIn(&m_notify.excepinfo);
    if (hr != DISP_E_EXCEPTION) break;
    ot_free_out_node(s, &answer.returnValue);
    answer = EventAnswer{};
    const std::int16_t action = ExternalException(&answer);
    if (action == kExceptionRetry) {
      ClearExcepInfo();
      continue;
    }
    if (action == kExceptionIgnore || action == kExceptionSubstitute) {
      hr = S_OK;
      given = true;
      // Drops whatever the failing server left, since the answer replaces it.
      com::variant_clear(&result);
    }
    break;
  }
  std::int32_t code = 0;
  if (FAILED(hr)) {
    // A wrong count can come only from the subscripts here. Other errors, type errors included,
    // share kGetFailed.
    code = (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL) ? kGetSubscripts : kGetFailed;
  } else if (given) {
    // The substituted value becomes the property's value; ignore gives an empty one.
    if (answer.action == kExceptionSubstitute) ot_set_return_val(s, &answer.returnValue);
    else ot_set_return_null(s, OT_ANY);
  } else {
    code = VariantResultToReturnValue(s, &result);
  }
  ot_free_out_node(s, &answer.returnValue);
  com::variant_clear(&result);
  return code;
}

// Writes a property. args[0] is the new value and the subscripts follow in reverse: for p[1, 2] =
// v the list is v, 2, 1. The value has to come first because it is the one named argument.
std::int32_t KVROIDISPATCHER::SetProperty(KVROI_PropertyInfo* info) {
  ClearExcepInfo();
  if (!m_dispatch) return kNotConnected;
  if (!info) return kNullBlock;
  if (empty(info->name)) return kNullSetName;
  ob_this* s = info->session ? info->session : m_notify.session;
  const CacheEntry* entry = nullptr;
  if (FAILED(LookupName(m_puts, info->name, false, &entry))) return kBadSetName;
  const DISPID id = entry->id;
  std::vector<Variant> args(1 + info->subscriptCount);
  if (info->value) {
    const std::int32_t r = KVOLE_ObDataToVariant(s, info->value, &args[0], nullptr);
    // The converter's code goes to the caller unchanged, unlike CallMethod, which reports
    // kBadParameter. No other argument owns anything yet.
    if (r) return r;
    // A reference record adds VT_BYREF although the value is inside the VARIANT, so the flag must
    // go before the server or variant_clear sees it.
    args[0].vt = static_cast<VARTYPE>(args[0].vt & ~VT_BYREF);
  }
  for (std::uint16_t k = 0; k < info->subscriptCount; ++k) {
    args[1 + k].vt = VT_I4;
    args[1 + k].lVal = info->subscripts[info->subscriptCount - 1 - k];
  }
  // The named-argument id that Invoke requires for a put. It is declared outside the loop, as
  // params keeps its address.
  DISPID put = DISPID_PROPERTYPUT;
  HRESULT hr;
  EventAnswer answer;
  for (;;) {
    DISPPARAMS params{args.data(), &put, static_cast<std::uint32_t>(args.size()), 1};
    std::uint32_t argError = 0;
    // An object is first put as a reference, which stores the object and not its default value.
    const bool byRef = args[0].vt == VT_DISPATCH;
    hr = m_dispatch->Invoke(id, IID_NULL, m_locale, byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, &params,
                            nullptr, &m_notify.excepinfo, &argError);
    rebind(s);
    // Servers that offer only a plain put get a second chance. An exception is not repeated,
    // because it means that the member was reached and ran.
    if (byRef && FAILED(hr) && hr != DISP_E_EXCEPTION) {
      hr = m_dispatch->Invoke(id, IID_NULL, m_locale, DISPATCH_PROPERTYPUT, &params, nullptr, &m_notify.excepinfo,
                              &argError);
      rebind(s);
    }
    if (hr == DISP_E_EXCEPTION && m_notify.excepinfo.pfnDeferredFillIn)
      m_notify.excepinfo.pfnDeferredFillIn(&m_notify.excepinfo);
    if (hr != DISP_E_EXCEPTION) break;
    ot_free_out_node(s, &answer.returnValue);
    answer = EventAnswer{};
    const std::int16_t action = ExternalException(&answer);
    if (action == kExceptionRetry) {
      ClearExcepInfo();
      continue;
    }
    // A write has no value to replace, so substitute acts like ignore and the answer's value is
    // merely freed.
    if (action == kExceptionIgnore || action == kExceptionSubstitute) hr = S_OK;
    break;
  }
  ot_free_out_node(s, &answer.returnValue);
  for (Variant& v : args) com::variant_clear(&v);
  return FAILED(hr) ? failure_of(hr, kSetType, kSetSubscripts, kSetFailed) : 0;
}

// Connects this dispatcher to the server of another OLEObject held in a script value. Arrays,
// reference packets and simple types are refused before the value is read as an object pointer.
// AttachDispatch takes its own reference, so the two objects can be disconnected independently.
std::int32_t KVROIDISPATCHER::SetAutomationPointer(const OT_DATA_NODE* value) {
  ob_this* s = m_notify.session;
  if (!value || ot_is_array(value) || ot_is_refpkt(value) || ot_is_simple(value->type)) return kNotReference;
  if (!value->value || ot_is_null(value)) return kNotOleObject;
  auto* o = reinterpret_cast<OB_OBJECT*>(value->value);
  const std::uint16_t c = ob_get_obinst_system_class(s, o);
  if (c != kOleObjectClass && c != kOleTxnObjectClass) return kNotOleObject;
  IDispatch* d = dispatch_of_object(s, o);
  if (!d) return kNoIDispatch;
  return AttachDispatch(d);
}

// The caller gets a counted reference and has to give it back through ReleaseNativePointer.
// Without a connection the out pointer is set to null.
std::int32_t KVROIDISPATCHER::GetNativePointer(IUnknown** out) {
  if (!out) return kNullBlock;
  *out = nullptr;
  if (!m_unknown) return kNoNative;
  m_unknown->AddRef();
  *out = m_unknown;
  return 0;
}

// Works on the pointer alone, so it can be called after the dispatcher has moved to another
// server.
std::int32_t KVROIDISPATCHER::ReleaseNativePointer(IUnknown* pointer) {
  if (pointer) pointer->Release();
  return 0;
}

std::int32_t KVROIDISPATCHER::ReportAutomationError(std::int32_t messageId, const char16_t* name, bool wantsResult) {
  // The qualification is needed: inside the class the bare name would find this member and not the
  // function of the namespace.
  return kvvm::ole::ReportAutomationError(m_notify, messageId, name, wantsResult);
}

namespace kvvm::ole {

// Makes a dispatcher for a script object, or a free one with null session and owner. The layer
// must have been started; this function does not start it. On failure the out pointer is null.
std::int32_t CreateDispatcher(ob_this* s, OB_OBJECT* owner, KVROIDISPATCHER** out) {
  if (out) *out = nullptr;
  if (!layer().ready()) return kLayerNotStarted;
  auto* d = new (std::nothrow) KVROIDISPATCHER(s, owner);
  if (!d) return -6096;
  if (d->GetState() == KVROIDISPATCHER::kNotConstructed || d->GetState() == KVROIDISPATCHER::kDestroying) {
    // The state is read before the delete below.
    const std::int32_t code = d->GetState() == KVROIDISPATCHER::kNotConstructed ? kConstructFailed : kDestructing;
    delete d;
    return code;
  }
  if (out) *out = d;
  return 0;
}

namespace {
// Finds the field in which an OLEObject keeps its dispatcher number. Null for a null object,
// another class or a missing field, so callers need no checks of their own.
OT_DATA_NODE* dispatcher_place(ob_this* s, OB_OBJECT* object) {
  if (!object) return nullptr;
  const std::uint16_t c = ob_get_obinst_system_class(s, object);
  if (c != kOleObjectClass && c != kOleTxnObjectClass) return nullptr;
  OT_DATA_NODE* place = nullptr;
  auto* base = static_cast<OB_OBJECT_BASE*>(object);
  if (base->getFieldPtrChecked(kDispatcherField, &place) != 1) return nullptr;
  return place;
}
}  // namespace

// Script objects keep their dispatcher as a 32-bit number.
std::mutex g_handlesLock;
// Maps numbers to dispatchers without owning them or counting a use. Both this map and the counter
// are used under g_handlesLock.
std::unordered_map<std::uint32_t, KVROIDISPATCHER*> g_handles;
std::uint32_t g_nextHandle = 0;

std::uint32_t register_dispatcher(KVROIDISPATCHER* d) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  do {
    // Zero is skipped because keep_dispatcher stores it for no dispatcher. After 0xFFFFFFFF the
    // counter wraps to 0 and moves on to 1, passing numbers still in use.
    ++g_nextHandle;
  } while (g_nextHandle == 0 || g_handles.count(g_nextHandle));
  g_handles[g_nextHandle] = d;
  return g_nextHandle;
}
// Withdraws the number only; the dispatcher itself lives on. An unknown number is ignored.
void forget_dispatcher(std::uint32_t handle) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  g_handles.erase(handle);
}
// Null for 0 and for numbers already withdrawn. The lock covers the lookup and not the
// dispatcher's life, which the caller must see to.
KVROIDISPATCHER* dispatcher_of_handle(std::uint32_t handle) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second;
}

KVROIDISPATCHER* dispatcher_of(ob_this* s, OB_OBJECT* object) {
  OT_DATA_NODE* place = dispatcher_place(s, object);
  return place && !ot_is_null(place) ? dispatcher_of_handle(static_cast<std::uint32_t>(place->value)) : nullptr;
}

// Registers the dispatcher under a new number and writes that into the object. An earlier number
// is not withdrawn here; take_dispatcher does that.
std::int32_t keep_dispatcher(ob_this* s, OB_OBJECT* object, KVROIDISPATCHER* d) {
  OT_DATA_NODE* place = dispatcher_place(s, object);
  if (!place) return kNotOleObject;
  ob_set_ulong_field(s, object, kDispatcherField, d ? register_dispatcher(d) : 0);
  return 0;
}

// Separates the dispatcher from its object and hands it to the caller without dropping a use. The
// field is set to 0, so a second call finds nothing and returns null.
KVROIDISPATCHER* take_dispatcher(ob_this* s, OB_OBJECT* object) {
  OT_DATA_NODE* place = dispatcher_place(s, object);
  if (!place || ot_is_null(place)) return nullptr;
  const auto handle = static_cast<std::uint32_t>(place->value);
  KVROIDISPATCHER* d = dispatcher_of_handle(handle);
  forget_dispatcher(handle);
  ob_set_ulong_field(s, object, kDispatcherField, 0);
  return d;
}

// The pointer is borrowed: no reference is added, and it holds only while the dispatcher stays
// connected.
IDispatch* dispatch_of_object(ob_this* s, OB_OBJECT* object) {
  KVROIDISPATCHER* d = dispatcher_of(s, object);
  return d ? d->Dispatch() : nullptr;
}

// Turns an interface pointer from a VARIANT into an object value. There are three outcomes: the
// script object behind an inbound wrapper, a null object, or an OLEObject connected to the
// pointer. The caller's reference is left alone; the function works with one of its own.
std::int32_t object_from_dispatch(ob_this* s, IUnknown* unknown, bool isUnknown, OT_DATA_NODE* node) {
  IDispatch* dispatch = nullptr;
  if (unknown) {
    if (isUnknown) {
      void* p = nullptr;
      if (SUCCEEDED(unknown->QueryInterface(IID_IDispatch, &p))) dispatch = static_cast<IDispatch*>(p);
    } else {
      dispatch = static_cast<IDispatch*>(unknown);
      // Matches the reference that QueryInterface adds in the other branch, so the paths below
      // release exactly one in either case.
      dispatch->AddRef();
    }
  }
  if (dispatch) {
    // An object of the inbound server made for a script object of this session is that object.
    void* p = nullptr;
    if (SUCCEEDED(dispatch->QueryInterface(IID_IKVInboundObject, &p)) && p) {
      auto* inbound = static_cast<IKVInboundObject*>(p);
      // A wrapper from another session is treated like a foreign server, since its script object
      // belongs to that session's pool.
      OB_OBJECT* script = inbound->IsInSession(s) ? inbound->ScriptObject() : nullptr;
      inbound->Release();
      if (script) {
        dispatch->Release();
        node->value = ot_word(script);
        node->style = OT_STORE_POINTER;
        node->type = kRootClass;
        return 0;
      }
    }
  }
  if (!dispatch) {
    // An empty result keeps the OLEObject type if the place had it; otherwise it becomes a null of
    // the root class.
    const std::uint16_t type = node->type == kOleObjectClass ? kOleObjectClass : kRootClass;
    node->value = 0;
    node->style = std::uint16_t{0x0C01};
    node->type = type;
    return 0;
  }
  OB_OBJECT* object = nullptr;
  // An OLEObject already in the place is reused and connected to the new server, so other
  // variables that refer to it follow. The tests before the class query make sure that value is an
  // object pointer.
  if (!ot_is_simple(node->type) && node->value && !ot_is_null(node) && !ot_is_array(node) &&
      ob_get_obinst_system_class(s, reinterpret_cast<OB_OBJECT*>(node->value)) == kOleObjectClass)
    object = reinterpret_cast<OB_OBJECT*>(node->value);
  if (!object) object = new_ole_object(s);
  if (!object) {
    dispatch->Release();
    return -6112;
  }
  KVROIDISPATCHER* d = dispatcher_of(s, object);
  std::int32_t result = d ? 0 : -6112;
  // An object attached to a control keeps its own connection and still counts as a success; one
  // that already has this server is left alone.
  if (d && !d->AttachedToControl() && d->Dispatch() != dispatch) result = d->AttachDispatch(dispatch);
  // The dispatcher holds its own reference by now.
  dispatch->Release();
  // The object is stored even when attaching failed; the code tells the caller about it.
  node->value = ot_word(object);
  node->style = OT_STORE_POINTER;
  node->type = kOleObjectClass;
  return result;
}

// Null without a session or system group, or when creation fails. Callers expect the new object to
// have a dispatcher already and look it up with dispatcher_of.
OB_OBJECT* new_ole_object(ob_this* s) {
  OB_OBJECT_LOCAL* o = nullptr;
  auto* system = static_cast<OB_GROUP_DATA*>(s ? s->systemGroup : nullptr);
  if (!system || OB_OBJECT_LOCAL::create(s, system, kOleObjectClass, nullptr, &o) != 0) return nullptr;
  return o;
}

// Accepts a ProgID, a braced class id, or "clsid:" followed by the id without braces. The name
// must not be null, which the connect methods check beforehand.
HRESULT resolve_class_name(const char16_t* name, CLSID* out) {
  if (SUCCEEDED(com::clsid_from_prog_id(name, out))) return S_OK;
  if (name[0] == u'{' && SUCCEEDED(com::clsid_from_string(name, out))) return S_OK;
  static constexpr char16_t kPrefix[] = u"clsid:";
  for (int i = 0; i < 6; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // A name shorter than the prefix stops here too: its terminator differs from the expected
    // letter, so nothing past the end is read.
    if (c != kPrefix[i]) return CO_E_CLASSSTRING;
  }
  std::u16string braced = u"{";
  // Exactly 36 characters are taken and later text is ignored. "clsid:" plus an id is 42
  // characters and becomes a braced text of 38; a shorter one fails.
  for (int i = 0; i < 36; ++i) {
    if (!name[6 + i]) return CO_E_CLASSSTRING;
    braced += name[6 + i];
  }
  braced += u"}";
  return com::clsid_from_string(braced.c_str(), out);
}

// Reduces the layer's codes to the small numbers that a connect call answers. The new and open
// variants of an error share a number, for example -2 for an unknown class, and codes without a
// case of their own give -9.
std::int16_t connect_result(std::int32_t code) {
  switch (code) {
    case 0: return 0;
    case kAttachedToControl: return -1;
    case kNewClassNotFound:
    case kOpenClassNotFound: return -2;
    case kNewCreateFailed:
    case kOpenCreateFailed: return -3;
    case kNewNoDispatch:
    case kOpenNoDispatch: return -4;
    case kNoActiveObject: return -5;
    case kBadFileName: return -6;
    case kCannotBind: return -7;
    case kNoPersistFile: return -8;
    case kNoRemote: return -10;
    case kNoHost: return -11;
    case kNotAllInterfaces: return -12;
    case kRemoteDenied: return -13;
    case kServerUnavailable: return -14;
    case kNoTxnContext: return -15;
    case kNotForClass: return -16;
    default: return -9;
  }
}

}  // namespace kvvm::ole

namespace {

// The current ProgIDs of the classes registered under HKEY_CLASSES_ROOT\CLSID.
std::int32_t list_class_names(HWND window, bool combo) {
  HKEY classes{};
  if (reg::open_key(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS)
    return kNoClassNames;
  if (window) usr::send_message(window, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
  std::vector<char16_t> name(1024);
  for (std::uint32_t i = 0;; ++i) {
    // Reset on each pass, because enum_key replaces the buffer size with the length of the name it
    // found.
    std::uint32_t chars = static_cast<std::uint32_t>(name.size());
    const LSTATUS r = reg::enum_key(classes, i, name.data(), &chars);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    CLSID id{};
    std::u16string progId;
    // Skips keys that are not class ids, the all-zero id and classes without a ProgID. With a null
    // window the keys are still walked, but nothing is added.
    if (FAILED(com::clsid_from_string(name.data(), &id)) || id == CLSID{} ||
        FAILED(com::prog_id_from_clsid(id, &progId)) || progId.empty() || !window)
      continue;
    const auto text = reinterpret_cast<LPARAM>(progId.c_str());
    // Several classes can share one current ProgID, so a text is added only if the list lacks it.
    // The search covers the whole list from -1, and a negative answer means not found.
    if (usr::send_message(window, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text) < 0)
      usr::send_message(window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, text);
  }
  reg::close_key(classes);
  if (window) usr::send_message(window, combo ? CB_SETCURSEL : LB_SETCURSEL, 0, 0);
  return 0;
}

// Packs the code into the upper half and the short result into the lower. -6112 with -9 gives
// 0xE820FFF7, as -6112 is 0xE820 and -9 is 0xFFF7 in 16 bits. Code 0 gives 0 whatever the result,
// so callers can test for success with zero.
std::uint32_t status_of(std::int32_t code, std::int16_t result) {
  return code ? (static_cast<std::uint32_t>(code) << 16) | static_cast<std::uint16_t>(result) : 0;
}
std::uint32_t plain_status(std::int32_t code) { return status_of(code, -9); }
// Same layout as status_of: 0xF018 is -4072 and 0xFFF7 is -9.
constexpr std::uint32_t kNullDispatcherStatus = 0xF018FFF7u;

// One call through a dispatcher that the call itself may let go of: the
// dispatcher is held for the call's length.
template <typename Info>
std::uint32_t held_call(KVROIDISPATCHER* d, std::int32_t (KVROIDISPATCHER::*call)(Info*), Info* info) {
  if (!d) return kNullDispatcherStatus;
  d->AddUse();
  // The code is kept in a local, since the Release below may delete the dispatcher.
  const std::int32_t code = (d->*call)(info);
  KVROIDISPATCHER::Release(d);
  return plain_status(code);
}
}  // namespace

extern "C" {

// Starts the layer on first use and passes a failed start's status on unchanged. The dispatcher
// has no session or owner, so calls on it must bring a session in their call block if they need
// one.
std::uint32_t KVROI_DispatcherCreate(KVROIDISPATCHER** out) {
  if (!out) return plain_status(kNullBlock);
  *out = nullptr;
  if (!layer().ready()) {
    const std::uint32_t started = layer().start();
    if (started) return started;
  }
  return plain_status(CreateDispatcher(nullptr, nullptr, out));
}

// Gives up the caller's use. If a call on this dispatcher is still running, held_call keeps it
// alive until that call returns.
std::uint32_t KVROI_DispatcherDestroy(KVROIDISPATCHER* d) {
  if (!d) return kNullDispatcherStatus;
  KVROIDISPATCHER::Release(d);
  return 0;
}

// A null dispatch disconnects and reports success. The caller keeps its own reference.
std::uint32_t KVROI_DispatcherAssign(KVROIDISPATCHER* d, IDispatch* dispatch) {
  if (!d) return kNullDispatcherStatus;
  return plain_status(d->AttachDispatch(dispatch));
}

std::uint32_t KVROI_DispatcherClear(KVROIDISPATCHER* d) {
  if (!d) return kNullDispatcherStatus;
  // A control's connection may not be cleared from outside, so this is refused with the same -1
  // that connect calls give.
  if (d->AttachedToControl()) return status_of(kAttachedToControl, -1);
  return plain_status(d->Disconnect());
}

std::uint32_t KVROI_DispatcherOpenNew(KVROIDISPATCHER* d, const KVROI_ConnectInfo* info) {
  if (!d) return kNullDispatcherStatus;
  const std::int32_t code = d->OpenNew(info);
  // Connect calls put their specific result into the lower half, where the other entry points have
  // -9.
  return status_of(code, connect_result(code));
}
std::uint32_t KVROI_DispatcherOpen(KVROIDISPATCHER* d, const KVROI_ConnectInfo* info) {
  if (!d) return kNullDispatcherStatus;
  const std::int32_t code = d->Open(info);
  return status_of(code, connect_result(code));
}
std::uint32_t KVROI_DispatcherOpenNewRemote(KVROIDISPATCHER* d, const KVROI_ConnectInfo* info) {
  if (!d) return kNullDispatcherStatus;
  const std::int32_t code = d->OpenNewRemote(info);
  return status_of(code, connect_result(code));
}
std::uint32_t KVROI_DispatcherOpenRemote(KVROIDISPATCHER* d, const KVROI_ConnectInfo* info) {
  if (!d) return kNullDispatcherStatus;
  const std::int32_t code = d->OpenRemote(info);
  return status_of(code, connect_result(code));
}

// Makes a script OLEObject in the session that shares the dispatcher's server. The given
// dispatcher stays connected and independent. If the connection cannot be shared, the out pointer
// stays null.
std::uint32_t KVROI_DispatcherCreateObInst(KVROIDISPATCHER* d, ob_this* s, OB_OBJECT** out) {
  if (!d) return kNullDispatcherStatus;
  if (!out) return plain_status(kNullBlock);
  *out = nullptr;
  OB_OBJECT* object = new_ole_object(s);
  KVROIDISPATCHER* made = object ? dispatcher_of(s, object) : nullptr;
  if (!made) return plain_status(kNoDispatcher);
  const std::int32_t code = made->Assign(d);
  if (code) return plain_status(code);
  *out = object;
  return 0;
}

std::uint32_t KVROI_DispatcherListBox(KVROIDISPATCHER* d, const KVROI_ListBoxInfo* info) {
  if (!d) return kNullDispatcherStatus;
  // Filling the list sends window messages, which can run code that gives up the caller's use, so
  // an extra use is held meanwhile.
  d->AddUse();
  const std::int32_t code = d->ListBox(info);
  KVROIDISPATCHER::Release(d);
  return plain_status(code);
}

// Needs no dispatcher, and the first argument is ignored. The layer is started if necessary, as in
// KVROI_DispatcherCreate.
std::uint32_t KVROI_DispatcherClassNameListBox(void*, HWND window, std::int32_t combo) {
  if (!layer().ready()) {
    const std::uint32_t started = layer().start();
    if (started) return started;
  }
  return plain_status(list_class_names(window, combo != 0));
}

std::uint32_t KVROI_DispatcherCallMethod(KVROIDISPATCHER* d, KVROI_CallInfo* info) {
  return held_call(d, &KVROIDISPATCHER::CallMethod, info);
}
std::uint32_t KVROI_DispatcherGetProperty(KVROIDISPATCHER* d, KVROI_PropertyInfo* info) {
  return held_call(d, &KVROIDISPATCHER::GetProperty, info);
}
std::uint32_t KVROI_DispatcherSetProperty(KVROIDISPATCHER* d, KVROI_PropertyInfo* info) {
  return held_call(d, &KVROIDISPATCHER::SetProperty, info);
}

}  // extern "C"

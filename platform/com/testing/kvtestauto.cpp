// The test automation server (see kvtestauto.h): a registered in-process
// server whose factory counts its creations and locks and whose objects
// answer late-bound calls, keeping a log of them.
#include "platform/com/testing/kvtestauto.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/moniker.h"
#include "platform/ole/oledata.h"
#include "platform/ole/olelink.h"
#include "platform/export.h"
#include "platform/registry/registry.h"

namespace {

using namespace kvp;
using namespace kvp::com;
using namespace kvtest;

// g_objects and g_locks together decide DllCanUnloadNow. g_created counts creations through the
// factory and does not go down when objects die.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};
std::atomic<int> g_created{0};
// Applies to all objects of the server at once. Die sets it, and KvTestAuto_SetDead sets or clears
// it.
std::atomic<bool> g_dead{false};
// The locale that late-bound calls must carry; 0xFFFFFFFF accepts any.
std::atomic<std::uint32_t> g_locale{0xFFFFFFFFu};
std::atomic<bool> g_byLook{false};

std::mutex g_logLock;
std::string g_log;

void log_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_log += line;
  g_log += '\n';
}

// Gives one character per 16-bit unit, with '?' for everything outside ASCII. Null gives an empty
// string, so callers can log a name without checking it.
std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

// Compares names without regard to case, for ASCII letters alone. The last comparison rejects
// prefixes: with "Add" and "Adder" the loop stops at the end of "Add", and the terminator differs
// from 'e'.
bool same_name(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

// The new string belongs to the caller. Its length is passed along, so text with embedded nulls
// stays whole.
BSTR text(const std::u16string& s) { return ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size())); }
std::u16string of(BSTR s) { return s ? std::u16string(s, ole::sys_string_len(s)) : std::u16string(); }

// ---- Members ------------------------------------------------------------------------------

struct Param {
  const char16_t* name;
  VARTYPE vt;  // VT_BYREF | kind for by-reference parameters; VT_ARRAY for any array
};

// params stands in declaration order, and the index in it is the identifier GetIDsOfNames gives
// for a parameter name. Invoke keeps the coerced arguments in an array of two, so a member with
// more parameters needs both arrays enlarged.
struct Member {
  DISPID id;
  const char16_t* name;
  bool property;
  int count;
  Param params[2];
};

// A new method needs a row here and a case in Object::call. Property rows do not reach call:
// Invoke sends id 0 to property() and the others to look().
const Member kMembers[] = {
    {0, u"Value", true, 0, {}},
    {1, u"Concat", false, 2, {{u"a", VT_BSTR}, {u"b", VT_BSTR}}},
    {2, u"Add", false, 2, {{u"a", VT_I4}, {u"b", VT_I4}}},
    {3, u"Scale", false, 2, {{u"x", VT_R8}, {u"f", VT_R8}}},
    {4, u"NextDay", false, 1, {{u"d", VT_DATE}}},
    {5, u"Sum", false, 1, {{u"values", VT_ARRAY}}},
    {6, u"Bump", false, 2, {{u"n", VT_BYREF | VT_I4}, {u"s", VT_BYREF | VT_BSTR}}},
    {7, u"Fail", false, 1, {{u"text", VT_BSTR}}},
    {8, u"FailLater", false, 1, {{u"text", VT_BSTR}}},
    {9, u"Die", false, 0, {}},
    {10, u"BorderStyle", true, 0, {}},
    {11, u"Caption", true, 0, {}},
};

// DKvTestAutoLook's caption, and the values of its border.
constexpr char16_t kCaption[] = u"KvTest";
constexpr std::int32_t kFlat = 0, kRaised = 1;

const Member* member(DISPID id) {
  for (const Member& m : kMembers) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// The texts of a failure, kept for the deferred fill-in.
thread_local std::u16string t_pending;

// The three strings are allocated here and pass to whoever receives the structure. The remaining
// fields are left as they are, so callers prepare them first.
HRESULT fill_exception(EXCEPINFO* e, const std::u16string& description) {
  e->wCode = 0;
  e->bstrSource = text(u"KvTest.Auto");
  e->bstrDescription = text(description);
  e->bstrHelpFile = text(u"kvtestauto.hlp");
  e->dwHelpContext = 42;
  e->scode = KVTEST_E_FAILED;
  return S_OK;
}

// The callback clears its own pointer first, which marks the structure as filled in. The
// description comes from t_pending, so this has to run on the thread that failed and before
// another failure there replaces the text.
HRESULT deferred_fill_in(EXCEPINFO* e) {
  if (!e) return E_INVALIDARG;
  e->pfnDeferredFillIn = nullptr;
  return fill_exception(e, t_pending);
}

// Publishes the failure as the thread's error information, for callers that use the interface
// directly. If the object can't be created, the thread's earlier information stays in place. Both
// local references are released because the thread holds its own.
void set_failure(const std::u16string& description) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(create_error_info(&create))) return;
  create->SetSource(u"KvTest.Auto");
  create->SetDescription(description.c_str());
  create->SetHelpFile(u"kvtestauto.hlp");
  create->SetHelpContext(42);
  create->SetGUID(IID_IKvTestAuto);
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, &info))) {
    set_error_info(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
}

// The type library beside this library ("kvtestauto.tlb").
std::u16string library_file() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&library_file), &info) || !info.dli_fname) return u"";
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kvtestauto.tlb";
  return text::from_utf8(path);
}

// {CCCC1298-CCCC-1000-8000-080009AC61A9}
constexpr IID IID_DKvTestAutoLook = {0xCCCC1298, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

// A type of the library by its identifier (one reference for the caller).
HRESULT type_info_of(const GUID& guid, ITypeInfo** out) {
  *out = nullptr;
  ITypeLib* lib = nullptr;
  const HRESULT hr = load_type_lib(library_file().c_str(), &lib);
  if (FAILED(hr)) return hr;
  const HRESULT got = lib->GetTypeInfoOfGuid(guid, out);
  // The library is released whether or not the type was found; the caller gets a reference to the
  // type alone.
  lib->Release();
  return got;
}

// One object with one reference count behind five interfaces. Factory creates it empty; GetObject
// creates further ones that carry an item's name as their value. The interface methods do the
// work, and Invoke reaches the same methods through call() and property().
class Object final : public IKvTestAuto,
                     public ISupportErrorInfo,
                     public IProvideClassInfo,
                     public IPersistFile,
                     public IOleItemContainer {
 public:
  Object() { ++g_objects; }
  // Delegates to the default constructor, so the object is counted once in g_objects and the
  // destructor's decrement balances it.
  explicit Object(std::u16string value) : Object() { value_ = std::move(value); }
  ~Object() { --g_objects; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Each base brings its own IUnknown, so the casts have to name one. IUnknown is answered
    // through IKvTestAuto whichever interface is asked, which gives the object the single identity
    // COM requires.
    return query_rows(iid, out, refs_,
                      {{&IID_IUnknown, static_cast<IKvTestAuto*>(this)},
                       {&IID_IDispatch, static_cast<IKvTestAuto*>(this)},
                       {&IID_IKvTestAuto, static_cast<IKvTestAuto*>(this)},
                       {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)},
                       {&IID_IProvideClassInfo, static_cast<IProvideClassInfo*>(this)},
                       {&IID_IPersistFile, static_cast<IPersistFile*>(this)},
                       {&IID_IOleItemContainer, static_cast<IOleItemContainer*>(this)}});
  }

  // ---- IPersistFile: a loaded object's value is the file's name ----
  HRESULT GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = CLSID_KvTestAuto;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  // No file is opened: the name itself becomes the value, so a test can tell from Value which file
  // a moniker asked for.
  HRESULT Load(const char16_t* fileName, std::uint32_t) override {
    if (!fileName) return E_INVALIDARG;
    log_line("Load " + narrow(fileName));
    value_ = fileName;
    return S_OK;
  }
  HRESULT Save(const char16_t*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(const char16_t*) override { return S_OK; }
  HRESULT GetCurFile(char16_t** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // ---- IOleItemContainer: an item is an object whose value is the item's name ----
  HRESULT ParseDisplayName(IUnknown*, char16_t*, std::uint32_t*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT EnumObjects(std::uint32_t, IEnumUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT LockContainer(std::int32_t) override { return S_OK; }
  HRESULT GetObject(char16_t* item, std::uint32_t, IUnknown*, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!item || !item[0]) return MK_E_NOOBJECT;
    log_line("GetObject " + narrow(item));
    // The part starts with one reference, and a successful query adds the caller's. The release
    // then leaves the caller as sole holder, or destroys the part when the interface is not
    // supported. g_created is not touched, as the factory takes no part.
    auto* part = new Object(item);
    const HRESULT hr = part->QueryInterface(iid, out);
    static_cast<IKvTestAuto*>(part)->Release();
    return hr;
  }
  HRESULT GetObjectStorage(char16_t*, IUnknown*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT IsRunning(char16_t*) override { return S_FALSE; }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  // Fail leaves error information behind when called through IKvTestAuto. For a late-bound call
  // Invoke takes it back and reports through the exception, so the other interfaces answer
  // S_FALSE.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IKvTestAuto ? S_OK : S_FALSE; }
  HRESULT GetClassInfo(ITypeInfo** out) override {
    if (!out) return E_POINTER;
    return type_info_of(CLSID_KvTestAuto, out);
  }

  // ---- IDispatch ----
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // The flag changes the description alone. Invoke serves the members of both descriptions at
    // any time.
    return type_info_of(g_byLook ? IID_DKvTestAutoLook : IID_IKvTestAuto, out);
  }
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t count, LCID lcid, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Logged before the checks on the server's state and the locale, so refused lookups show in
    // the log too.
    log_line("GetIDsOfNames " + narrow(names[0]) + " " + std::to_string(lcid));
    if (g_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
    if (!accepts(lcid)) return DISP_E_UNKNOWNLCID;
    HRESULT hr = S_OK;
    const Member* found = nullptr;
    for (const Member& m : kMembers) {
      if (same_name(names[0], m.name)) found = &m;
    }
    ids[0] = found ? found->id : DISPID_UNKNOWN;
    if (!found) hr = DISP_E_UNKNOWNNAME;
    // The names after the first are parameters of the member. "Add" with "b" gives 2 and 1; "Add"
    // with "c" gives 2 and DISPID_UNKNOWN, and the call as a whole answers DISP_E_UNKNOWNNAME.
    // With an unknown member every identifier comes back as DISPID_UNKNOWN.
    for (std::uint32_t k = 1; k < count; ++k) {
      ids[k] = DISPID_UNKNOWN;
      for (int p = 0; found && p < found->count; ++p) {
        if (same_name(names[k], found->params[p].name)) ids[k] = p;
      }
      if (ids[k] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                 EXCEPINFO* exception, std::uint32_t* argError) override {
    // The line holds the member, the flags, the number of arguments and the locale, in that order.
    // It is written even when the call is then refused.
    log_line("Invoke " + std::to_string(id) + " " + std::to_string(flags) + " " +
             std::to_string(params ? params->cArgs : 0) + " " + std::to_string(lcid));
    if (g_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
    if (!accepts(lcid)) return DISP_E_UNKNOWNLCID;
    if (!params) return E_INVALIDARG;
    const Member* m = member(id);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    if (m->property) return id == 0 ? property(flags, *params, result, argError) : look(id, flags, *params, result);
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (params->cArgs != static_cast<std::uint32_t>(m->count)) return DISP_E_BADPARAMCOUNT;
    Variant args[2];
    for (int p = 0; p < m->count; ++p) {
      variant_init(&args[p]);
      // IDispatch passes arguments last first. For Add(a, b), a is read from rgvarg[1] and b from
      // rgvarg[0].
      const std::uint32_t at = params->cArgs - 1 - static_cast<std::uint32_t>(p);
      const HRESULT hr = argument(params->rgvarg[at], m->params[p].vt, lcid, &args[p]);
      if (FAILED(hr)) {
        // The position reported is the one in rgvarg, not in the declaration: a bad first argument
        // of Add reports 1.
        if (argError) *argError = at;
        // Stops at the failing argument, because the ones after it have not been initialised yet.
        for (int q = 0; q <= p; ++q) variant_clear(&args[q]);
        return hr;
      }
    }
    Variant out;
    variant_init(&out);
    HRESULT hr = call(id, args, &out);
    for (int p = 0; p < m->count; ++p) variant_clear(&args[p]);
    if (hr == KVTEST_E_FAILED) {
      IErrorInfo* info = nullptr;
      if (get_error_info(0, &info) == S_OK) info->Release();  // reported through the exception instead
      if (exception) {
        *exception = EXCEPINFO{};
        // FailLater hands over just the code and the callback; the texts are produced when the
        // caller runs the callback. Fail fills them in at once.
        if (id == 8) {
          exception->scode = KVTEST_E_FAILED;
          exception->pfnDeferredFillIn = deferred_fill_in;
        } else {
          fill_exception(exception, t_pending);
        }
      }
      return DISP_E_EXCEPTION;
    }
    if (FAILED(hr)) return hr;
    if (result) {
      // The caller's old value is freed first, then the new one is moved in bit by bit. From here
      // the caller owns any string in it, so out must not be cleared as well.
      variant_clear(result);
      *result = out;
    } else {
      // A caller that wants no result still causes one to be made, such as the string of Concat,
      // and it has to be freed here.
      variant_clear(&out);
    }
    return S_OK;
  }

  // ---- IKvTestAuto ----
  HRESULT get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    if (g_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
    *out = text(value_);
    return S_OK;
  }
  HRESULT put_Value(BSTR value) override {
    if (g_dead) return RPC_S_SERVER_UNAVAILABLE_HR;
    value_ = of(value);
    return S_OK;
  }
  HRESULT Concat(BSTR a, BSTR b, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = text(of(a) + of(b));
    return S_OK;
  }
  // Adds as unsigned numbers so that an overflow wraps instead of being undefined: 2147483647 + 1
  // gives -2147483648.
  HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    return S_OK;
  }
  HRESULT Scale(double x, double f, double* out) override {
    if (!out) return E_POINTER;
    *out = x * f;
    return S_OK;
  }
  HRESULT NextDay(DATE d, DATE* out) override {
    if (!out) return E_POINTER;
    // A DATE counts days, with the time of day in the fraction, so adding 1.0 keeps the time.
    return var_date_from_r8(d + 1.0, out);
  }
  HRESULT Sum(SafeArray* values, double* out) override {
    if (!out) return E_POINTER;
    if (!values) return E_INVALIDARG;
    // The elements lie in one block whatever the number of dimensions, so the product of the
    // bounds is enough to walk them: 2 by 3 gives 6. One dimension of size 0 makes the product 0
    // and the sum 0.
    std::uint64_t n = 1;
    for (std::uint32_t d = 0; d < values->cDims; ++d) n *= values->rgsabound[d].cElements;
    double total = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
      Variant element;
      variant_init(&element);
      const auto* at = static_cast<const std::uint8_t*>(values->pvData) + k * values->cbElements;
      if (values->vt == VT_VARIANT) {
        variant_copy(&element, reinterpret_cast<const Variant*>(at));
      } else {
        element.vt = values->vt;
        std::memcpy(&element.llVal, at, values->cbElements);
        // The copied bytes are the array's own string pointer. It is replaced by a fresh copy,
        // since clearing the element below would otherwise free a string the array still owns.
        if (values->vt == VT_BSTR) element.bstrVal = text(of(element.bstrVal));
      }
      Variant number;
      variant_init(&number);
      const HRESULT hr = variant_change_type(&number, &element, 0, VT_R8);
      variant_clear(&element);
      // An element that does not convert to a number ends the sum with that failure and leaves
      // *out unwritten. Text that reads as a number is added like one.
      if (FAILED(hr)) return hr;
      total += number.dblVal;
    }
    *out = total;
    return S_OK;
  }
  HRESULT Bump(std::int32_t* n, BSTR* s) override {
    if (!n || !s) return E_POINTER;
    *n += 1;
    // The new string is made from the old one, so it has to exist before the old one is freed. A
    // null string counts as empty and becomes "!".
    BSTR grown = text(of(*s) + u"!");
    ole::sys_free_string(*s);
    *s = grown;
    return S_OK;
  }
  HRESULT Fail(BSTR description) override {
    // The text is kept twice: t_pending serves the exception of a late-bound call, the error
    // information serves direct callers.
    t_pending = of(description);
    set_failure(t_pending);
    return KVTEST_E_FAILED;
  }
  HRESULT FailLater(BSTR description) override { return Fail(description); }
  // Answers S_OK itself; the calls after it fail. Name lookups, Invoke and the two Value methods
  // check the flag, while Add and the other direct methods go on answering.
  HRESULT Die() override {
    g_dead = true;
    return S_OK;
  }

 private:
  static bool accepts(LCID lcid) { return g_locale == 0xFFFFFFFFu || g_locale == lcid; }

  // One argument coerced to its parameter's kind (by reference: the kind
  // must agree, as a caller's variable is written through it).
  static HRESULT argument(const Variant& given, VARTYPE vt, LCID lcid, Variant* out) {
    if (vt & VT_BYREF) {
      // No conversion is tried: Bump's n must be exactly VT_BYREF | VT_I4, with a pointer that is
      // not null. The argument then shares the caller's pointer, and what Bump writes lands in the
      // caller's variable.
      if (given.vt != vt || !given.byref) return DISP_E_TYPEMISMATCH;
      *out = given;
      return S_OK;
    }
    if (vt == VT_ARRAY) {
      Variant inner;
      variant_init(&inner);
      // Follows a reference before copying, so an array passed by value and one passed by
      // reference both arrive as a private copy that Invoke clears after the call.
      const HRESULT hr = variant_copy_ind(&inner, &given);
      if (FAILED(hr)) return hr;
      if (!(inner.vt & VT_ARRAY) || !inner.parray) {
        variant_clear(&inner);
        return DISP_E_TYPEMISMATCH;
      }
      *out = inner;
      return S_OK;
    }
    return variant_change_type_ex(out, &given, lcid, 0, vt);
  }

  HRESULT property(std::uint16_t flags, const DISPPARAMS& params, Variant* result, std::uint32_t* argError) {
    if (flags & DISPATCH_PROPERTYPUT) {
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      // A property put passes its new value as the one named argument DISPID_PROPERTYPUT; an
      // unnamed value is refused.
      if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
      Variant v;
      variant_init(&v);
      const HRESULT hr = variant_change_type(&v, &params.rgvarg[0], 0, VT_BSTR);
      if (FAILED(hr)) {
        if (argError) *argError = 0;
        return hr;
      }
      // put_Value keeps its own copy of the text, so the converted string is freed right after.
      put_Value(v.bstrVal);
      variant_clear(&v);
      return S_OK;
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params.cArgs) return DISP_E_BADPARAMCOUNT;
    if (result) {
      variant_clear(result);
      // The type is set before get_Value writes the string, so the variant owns it as soon as it
      // is there.
      result->vt = VT_BSTR;
      return get_Value(&result->bstrVal);
    }
    return S_OK;
  }

  // DKvTestAutoLook: BorderStyle (10) is Flat or Raised, Caption (11) is read only.
  HRESULT look(DISPID id, std::uint16_t flags, const DISPPARAMS& params, Variant* result) {
    // A put may bring one argument and a get none. A put without its value passes this check and
    // is answered DISP_E_TYPEMISMATCH further down.
    if (params.cArgs > (flags & DISPATCH_PROPERTYPUT ? 1u : 0u)) return DISP_E_BADPARAMCOUNT;
    if (flags & DISPATCH_PROPERTYPUT) {
      if (id != 10) return DISP_E_MEMBERNOTFOUND;
      Variant v;
      variant_init(&v);
      if (params.cArgs != 1 || FAILED(variant_change_type(&v, &params.rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
      // The value is converted before it is checked, so the text "1" sets kRaised, while 2 is
      // refused and leaves the border as it was.
      if (v.lVal != kFlat && v.lVal != kRaised) return E_INVALIDARG;
      border_ = v.lVal;
      return S_OK;
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    variant_clear(result);
    if (id == 10) {
      result->vt = VT_I4;
      result->lVal = border_;
    } else {
      result->vt = VT_BSTR;
      result->bstrVal = text(kCaption);
    }
    return S_OK;
  }

  // Runs a method on coerced arguments in declaration order. Each case sets the result's type to
  // match the union member its method writes. Cases 6 to 9 leave out empty, as Invoke initialised
  // it, because those methods return no value.
  HRESULT call(DISPID id, Variant* a, Variant* out) {
    switch (id) {
      case 1: out->vt = VT_BSTR; return Concat(a[0].bstrVal, a[1].bstrVal, &out->bstrVal);
      case 2: out->vt = VT_I4; return Add(a[0].lVal, a[1].lVal, &out->lVal);
      case 3: out->vt = VT_R8; return Scale(a[0].dblVal, a[1].dblVal, &out->dblVal);
      // DATE is a double, so dates travel in dblVal under the type VT_DATE.
      case 4: out->vt = VT_DATE; return NextDay(a[0].dblVal, &out->dblVal);
      case 5: out->vt = VT_R8; return Sum(a[0].parray, &out->dblVal);
      case 6: return Bump(a[0].plVal, a[1].pbstrVal);
      case 7: return Fail(a[0].bstrVal);
      case 8: return FailLater(a[0].bstrVal);
      case 9: return Die();
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

  RefCount refs_;
  std::u16string value_;
  std::int32_t border_ = kFlat;
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // No reference is added, since the factory is a static object whose counts are constants.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }  // lives as long as the library
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counted before the interface is asked for, so a creation that fails with an unsupported
    // interface counts as well.
    ++g_created;
    auto* o = new Object();
    const HRESULT hr = o->QueryInterface(iid, out);
    // Gives up the creation reference: the caller keeps the one from the query, or the object is
    // destroyed when the query failed.
    static_cast<IKvTestAuto*>(o)->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

Factory g_factory;

bool set_default(const std::u16string& path, const std::u16string& value) {
  HKEY key = HKEY_NULL;
  if (reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != 0) return false;
  // The null name addresses the key's default value. The size is in bytes and includes the
  // terminator: "1.0" takes (3 + 1) * 2 = 8.
  const bool ok = reg::set_value(key, nullptr, REG_SZ, value.c_str(),
                                 static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t))) == 0;
  reg::close_key(key);
  return ok;
}

}  // namespace

extern "C" {

KVP_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!(clsid == CLSID_KvTestAuto)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// References to the factory don't count here, so a client that holds on to the factory alone has
// to use LockServer to keep the library loaded.
KVP_API HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// The class, its ProgIDs, its server and its type library under HKEY_CLASSES_ROOT.
KVP_API HRESULT DllRegisterServer() {
  const std::u16string clsid = u"CLSID\\" + guid_to_string(CLSID_KvTestAuto);
  ITypeLib* lib = nullptr;
  // The type library is registered first; when that fails, none of the class keys below have been
  // written.
  if (FAILED(load_type_lib_ex(library_file().c_str(), REGKIND_REGISTER, &lib))) {
    return static_cast<HRESULT>(0x80040200u);  // SELFREG_E_TYPELIB
  }
  lib->Release();
  // The chain stops at the first key that fails. Keys written before it stay, and
  // DllUnregisterServer removes them.
  const bool ok = set_default(clsid, u"KvTest automation object") &&
                  set_default(clsid + u"\\TypeLib", guid_to_string(LIBID_KvTestAuto)) &&
                  set_default(clsid + u"\\Version", u"1.0") &&
                  set_default(clsid + u"\\InProcServer32", u"kvtestauto.dll") &&
                  set_default(clsid + u"\\ProgID", u"KvTest.Auto.1") &&
                  set_default(clsid + u"\\VersionIndependentProgID", u"KvTest.Auto") &&
                  set_default(u"KvTest.Auto\\CLSID", guid_to_string(CLSID_KvTestAuto)) &&
                  set_default(u"KvTest.Auto\\CurVer", u"KvTest.Auto.1") &&
                  set_default(u"KvTest.Auto.1\\CLSID", guid_to_string(CLSID_KvTestAuto));
  return ok ? S_OK : static_cast<HRESULT>(0x80040201u);  // SELFREG_E_CLASS
}

KVP_API HRESULT DllUnregisterServer() {
  const std::u16string clsid = u"CLSID\\" + guid_to_string(CLSID_KvTestAuto);
  // Subkeys come before their parents, because RegDeleteKey does not remove a key that still has
  // subkeys. A new subkey in DllRegisterServer needs an entry here, ahead of its parent. Results
  // are ignored, so unregistering twice still answers S_OK.
  for (const std::u16string& key :
       {clsid + u"\\InProcServer32", clsid + u"\\ProgID", clsid + u"\\VersionIndependentProgID",
        clsid + u"\\TypeLib", clsid + u"\\Version", clsid,
        std::u16string(u"KvTest.Auto\\CLSID"), std::u16string(u"KvTest.Auto\\CurVer"), std::u16string(u"KvTest.Auto"),
        std::u16string(u"KvTest.Auto.1\\CLSID"), std::u16string(u"KvTest.Auto.1")}) {
    reg::delete_key(HKEY_CLASSES_ROOT, key.c_str());
  }
  un_register_type_lib(LIBID_KvTestAuto, 1, 0, 0, SYS_WIN64);
  return S_OK;
}

KVP_API int KvTestAuto_Created() { return g_created; }
KVP_API void KvTestAuto_AcceptLocale(std::uint32_t lcid) { g_locale = lcid; }
KVP_API void KvTestAuto_SetDead(int dead) { g_dead = dead != 0; }
KVP_API void KvTestAuto_DescribeByLook(int on) { g_byLook = on != 0; }
KVP_API const char* KvTestAuto_Log() {
  std::lock_guard<std::mutex> lock(g_logLock);
  // The text is copied under the lock, so lines logged later can't move the memory the caller
  // reads. The pointer holds until the same thread calls this again or ends.
  thread_local std::string copy;
  copy = g_log;
  return copy.c_str();
}
// Empties the log alone; the creation count, the locale and the other switches keep their values
// between tests.
KVP_API void KvTestAuto_ClearLog() {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_log.clear();
}
}

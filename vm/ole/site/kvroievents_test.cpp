// A site around a stand-in ActiveX control whose class information names
// an event interface and whose connection points take the site's sinks:
// events reach the control object's scripts by name and argument list,
// the standard Error event reaches externalexception, bindable properties
// reach propertychanged and propertyrequestedit, the control's state goes
// into its stream and back, its property pages are asked for, and the
// site's dispatcher automates the control for scripts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/connpt.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/com/variant.h"
#include "platform/ole/olectl.h"
#include "platform/ole/olelink.h"
#include "platform/ole/testing/oleobject_stub.h"
#include "platform/registry/registry.h"
#include "platform/storage/storage.h"
#include "vm/interp/rtcall.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/site/kvroievents.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/ole/site/testing/fake_container.h"
#include "vm/typedef/td_testing.h"

namespace {

using namespace kvp;
using kvvm::ole::ScriptParam;

// kEventsIID must match in two places: the type information that names the event interface, and
// FindConnectionPoint, which hands out the event point for it. kControlIID does more than identify
// the property interface. GetPages also returns it as the control's one page, and the insertion
// test uses it as a class id that nothing registers.
constexpr IID kEventsIID = {0xCCCC1401, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr IID kControlIID = {0xCCCC1402, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr CLSID kControlClass = {0xCCCC1403, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
// The enum made under this id has no members, so the site can recognise the type of Value only by
// the enum's identity, not by its values.
constexpr GUID kTriState = {0x6650430A, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

// ---- The control's type information ----

ITypeInfo* g_propInfo = nullptr;  // the control's dispatch interface

// A member's place in the list sets its dispatch id, the index plus one, so reordering a list
// changes what the ids passed to fire mean.
struct Member {
  const char16_t* name;
  std::vector<std::pair<VARTYPE, bool>> params;  // type, by reference
};

// Takes over the caller's reference to the type being built and returns a reference of its own,
// which the caller must release. The checks are EXPECT rather than ASSERT because a function that
// returns a value cannot use ASSERT.
ITypeInfo* lay_out(ICreateTypeInfo* made) {
  EXPECT_EQ(made->LayOut(), S_OK);
  void* info = nullptr;
  made->QueryInterface(IID_ITypeInfo, &info);
  made->Release();
  return static_cast<ITypeInfo*>(info);
}

// The events (a dispatch interface of methods, ids from 1), the control's
// dispatch interface of properties (Caption 1 as text, Value 0 of the
// tri-state type) and the class that names both.
ITypeInfo* control_class(ICreateTypeLib2* lib, const std::vector<Member>& events) {
  // A dispatch interface is declared as derived from IDispatch, so that description is taken from
  // the standard type library. The type info holds its own reference, which lets the library be
  // released at once.
  ITypeLib* std = nullptr;
  EXPECT_EQ(com::load_type_lib(u"stdole32.tlb", &std), S_OK);
  ITypeInfo* dispatch = nullptr;
  std->GetTypeInfoOfGuid(IID_IDispatch, &dispatch);
  std->Release();
  auto dispinterface = [&](const char16_t* name, const IID& iid) {
    ICreateTypeInfo* t = nullptr;
    EXPECT_EQ(lib->CreateTypeInfo(name, TKIND_DISPATCH, &t), S_OK);
    t->SetGuid(iid);
    // A reference handle is valid only inside the type info that issued it, so each interface asks
    // for its own handle to IDispatch.
    HREFTYPE ref = 0;
    t->AddRefTypeInfo(dispatch, &ref);
    t->AddImplType(0, ref);
    return t;
  };
  ICreateTypeInfo* ev = dispinterface(u"DTestControlEvents", kEventsIID);
  for (std::uint32_t i = 0; i < events.size(); ++i) {
    // The descriptions of by-reference parameters point into inner, so it is sized once and must
    // live until AddFuncDesc has read them. For Edit, inner[0] holds VT_I4 and elems[0] becomes
    // VT_PTR pointing at it.
    std::vector<TYPEDESC> inner(events[i].params.size());
    std::vector<ELEMDESC> elems(events[i].params.size());
    std::vector<std::u16string> names{events[i].name};
    for (std::size_t p = 0; p < elems.size(); ++p) {
      const auto [vt, byRef] = events[i].params[p];
      if (byRef) {
        inner[p].vt = vt;
        elems[p].tdesc.vt = VT_PTR;
        elems[p].tdesc.lptdesc = &inner[p];
      } else {
        elems[p].tdesc.vt = vt;
      }
      // The parameters are named p0, p1 and so on, with one character for the index, so the names
      // are digits only up to ten parameters.
      names.push_back(u"p" + std::u16string(1, static_cast<char16_t>(u'0' + p)));
    }
    FUNCDESC f{};
    // Ids start at 1 because 0 is DISPID_VALUE, the default member. With the fixture's list,
    // Changed is 1, Close 2, Moved 3 and Edit 4.
    f.memid = static_cast<MEMBERID>(i + 1);
    f.invkind = INVOKE_FUNC;
    f.funckind = FUNC_DISPATCH;
    f.callconv = CC_STDCALL;
    f.elemdescFunc.tdesc.vt = VT_VOID;
    f.cParams = static_cast<std::int16_t>(elems.size());
    f.lprgelemdescParam = elems.empty() ? nullptr : elems.data();
    EXPECT_EQ(ev->AddFuncDesc(i, &f), S_OK);
    // SetFuncAndParamNames wants raw pointers, with the function's name first and its parameters
    // after it. The pointers are collected only once names has stopped growing, since a
    // reallocation would move the strings.
    std::vector<char16_t*> raw;
    for (std::u16string& n : names) raw.push_back(n.data());
    ev->SetFuncAndParamNames(i, raw.data(), static_cast<std::uint32_t>(raw.size()));
  }
  ITypeInfo* eventInfo = lay_out(ev);

  ICreateTypeInfo* tri = nullptr;
  EXPECT_EQ(lib->CreateTypeInfo(u"TriState", TKIND_ENUM, &tri), S_OK);
  tri->SetGuid(kTriState);
  ITypeInfo* triInfo = lay_out(tri);

  ICreateTypeInfo* props = dispinterface(u"DTestControl", kControlIID);
  HREFTYPE triRef = 0;
  props->AddRefTypeInfo(triInfo, &triRef);
  VARDESC caption{};
  caption.memid = 1;
  caption.varkind = VAR_DISPATCH;
  caption.elemdescVar.tdesc.vt = VT_BSTR;
  EXPECT_EQ(props->AddVarDesc(0, &caption), S_OK);
  props->SetVarName(0, u"Caption");
  VARDESC value{};
  // Member 0 is DISPID_VALUE, which makes Value the default property. The tri-state question is
  // answered from the type of this property.
  value.memid = 0;
  value.varkind = VAR_DISPATCH;
  value.elemdescVar.tdesc.vt = VT_USERDEFINED;
  value.elemdescVar.tdesc.hreftype = triRef;
  EXPECT_EQ(props->AddVarDesc(1, &value), S_OK);
  props->SetVarName(1, u"Value");
  ITypeInfo* propInfo = lay_out(props);

  ICreateTypeInfo* cls = nullptr;
  EXPECT_EQ(lib->CreateTypeInfo(u"TestControl", TKIND_COCLASS, &cls), S_OK);
  cls->SetGuid(kControlClass);
  // The class lists both interfaces as defaults, and the source flag separates them: the property
  // interface is the one the control implements, the event interface the one it calls on its
  // sinks. Without that flag the class would name no events to connect.
  HREFTYPE a = 0, b = 0;
  cls->AddRefTypeInfo(propInfo, &a);
  cls->AddRefTypeInfo(eventInfo, &b);
  cls->AddImplType(0, a);
  cls->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT);
  cls->AddImplType(1, b);
  cls->SetImplTypeFlags(1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ITypeInfo* classInfo = lay_out(cls);
  // propInfo is left out of this loop because its reference passes to g_propInfo, which TearDown
  // releases. The reference to classInfo passes to the caller.
  for (ITypeInfo* t : {dispatch, eventInfo, triInfo}) t->Release();
  g_propInfo = propInfo;
  return classInfo;
}

// ---- The stand-in control ----

class Point final : public IConnectionPoint {
 public:
  // A connection point that holds one sink at a time, under the fixed cookie 7. Tests read sink_
  // directly to see whether the site is connected.
  explicit Point(const IID& iid) : iid_(iid) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IConnectionPoint, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return refs_.release(); }
  HRESULT GetConnectionInterface(IID* iid) override { return *iid = iid_, S_OK; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override {
    // The sink is asked for the point's own interface, not for IUnknown, and that is what lets
    // fire and notifier cast sink_ down. The reference gained here is held until Unadvise. A
    // second Advise is refused while a sink is present, which the ConnectEvents test relies on.
    if (sink_ || FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&sink_)))) return CONNECT_E_CANNOTCONNECT;
    *cookie = 7;
    return S_OK;
  }
  HRESULT Unadvise(std::uint32_t cookie) override {
    if (cookie != 7 || !sink_) return CONNECT_E_NOCONNECTION;
    sink_->Release();
    sink_ = nullptr;
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  IUnknown* sink_ = nullptr;

 private:
  IID iid_;
  RefCount refs_;
};

// One object plays every part of the control and logs the calls that matter in calls. Its
// reference count never destroys it: the fixture holds one as a member and ControlFactory owns the
// others, so a test can still read the log after the site has let go.
class Control final : public kvp::testing::OleObjectStub,
                      public IOleControl,
                      public IProvideClassInfo,
                      public IConnectionPointContainer,
                      public IDispatch,
                      public IPersistStreamInit,
                      public IDataObject,
                      public IOleCache,
                      public ISpecifyPropertyPages {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // These switches are read at each query, so a test can take an interface away from a control
    // that is already loaded and see which other way the site chooses.
    if (iid == IID_IDataObject && !propertySets) return *out = nullptr, E_NOINTERFACE;
    if (iid == IID_IPersistStreamInit && !streams) return *out = nullptr, E_NOINTERFACE;
    if (iid == IID_ISpecifyPropertyPages && !pages) return *out = nullptr, E_NOINTERFACE;
    return query_rows(iid, out, refs,
                      {{&IID_IUnknown, static_cast<IOleObject*>(this)},
                       {&IID_IOleObject, static_cast<IOleObject*>(this)},
                       {&IID_IOleControl, static_cast<IOleControl*>(this)},
                       {&IID_IProvideClassInfo, static_cast<IProvideClassInfo*>(this)},
                       {&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                       {&IID_IDispatch, static_cast<IDispatch*>(this)},
                       {&IID_IPersistStreamInit, static_cast<IPersistStreamInit*>(this)},
                       {&IID_IDataObject, static_cast<IDataObject*>(this)},
                       {&IID_IOleCache, static_cast<IOleCache*>(this)},
                       {&IID_ISpecifyPropertyPages, static_cast<ISpecifyPropertyPages*>(this)}});
  }
  std::uint32_t AddRef() override { return refs.add(); }
  std::uint32_t Release() override { return refs.release(); }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
  HRESULT GetUserClassID(CLSID* out) override { return *out = kControlClass, S_OK; }
  // IOleCache (its SetData is the data object's)
  HRESULT Cache(FORMATETC* format, std::uint32_t advf, std::uint32_t* connection) override {
    // Logged as clipboard format, aspect and advise flags. The insertion test looks for "Cache 0 1
    // 2": no particular format, DVASPECT_CONTENT and ADVF_PRIMEFIRST.
    calls.push_back("Cache " + std::to_string(format->cfFormat) + " " + std::to_string(format->dwAspect) + " " +
                    std::to_string(advf));
    return *connection = 1, S_OK;
  }
  HRESULT Uncache(std::uint32_t) override { return S_OK; }
  HRESULT EnumCache(IEnumSTATDATA** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT InitCache(IDataObject* data) override {
    // Each interface base has its own address inside the object, so the pointer is compared with
    // this object's IDataObject part and not with plain this.
    calls.push_back(data == static_cast<IDataObject*>(this) ? "InitCache own" : "InitCache other");
    return S_OK;
  }
  HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override { return *status = 0, S_OK; }
  HRESULT Advise(IAdviseSink*, std::uint32_t* cookie) override { return *cookie = 1, S_OK; }
  HRESULT Unadvise(std::uint32_t) override { return S_OK; }
  // Extents are in hundredths of a millimetre, so 2540 by 1270 is one inch by half an inch.
  HRESULT GetExtent(std::uint32_t, SIZEL* size) override { return *size = SIZEL{2540, 1270}, S_OK; }
  HRESULT SetExtent(std::uint32_t, SIZEL*) override { return S_OK; }
  HRESULT Close(std::uint32_t) override { return S_OK; }
  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO* out) override { return out->dwFlags = CTRLINFO_EATS_RETURN, S_OK; }
  HRESULT OnMnemonic(usr::Message*) override { return S_OK; }
  HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
  HRESULT FreezeEvents(std::int32_t) override { return S_OK; }
  // IProvideClassInfo
  HRESULT GetClassInfo(ITypeInfo** out) override {
    // A null classInfo plays a control without class information. Otherwise the reference added
    // here belongs to the caller, and the control keeps its own.
    if (!classInfo) return E_NOTIMPL;
    classInfo->AddRef();
    return *out = classInfo, S_OK;
  }
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    // Just two interfaces can be connected, the control's events and the property notifications. A
    // request for another one clears *out and fails.
    Point* p = iid == kEventsIID ? &events : iid == IID_IPropertyNotifySink ? &notify : nullptr;
    if (!p) return *out = nullptr, CONNECT_E_NOCONNECTION;
    p->AddRef();
    return *out = p, S_OK;
  }
  // IDispatch: the property interface's type information.
  HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 1, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) override {
    // propInfo_ is borrowed from g_propInfo, so a reference is added for the caller before it is
    // handed out.
    if (!propInfo_) return TYPE_E_LIBNOTREGISTERED;
    propInfo_->AddRef();
    return *out = propInfo_, S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t, DISPPARAMS*, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    calls.push_back("Invoke " + std::to_string(member));
    if (result) result->vt = VT_I4, result->lVal = 42;
    return S_OK;
  }
  // IPersistStreamInit
  HRESULT GetClassID(CLSID* out) override { return *out = kControlClass, S_OK; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    char bytes[16]{};
    std::uint32_t n = 0;
    // At most 15 of the 16 bytes are read, and the log entry is built from the count, so a short
    // or empty stream gives exactly the text it holds.
    stream->Read(bytes, sizeof bytes - 1, &n);
    calls.push_back("Load " + std::string(bytes, n));
    return S_OK;
  }
  HRESULT Save(IStream* stream, std::int32_t) override {
    calls.push_back("Save stream");
    // This text differs from the "propset" that GetDataHere writes, so the bytes in the storage
    // show which of the two ways the site saved by.
    return stream->Write("stream", 6, nullptr);
  }
  HRESULT GetSizeMax(std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT InitNew() override { return S_OK; }
  // IDataObject: the state as a property set.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC* f, STGMEDIUM* m) override {
    // Both the format asked for and the medium supplied must be a stream. The data goes into the
    // caller's stream, so no medium is allocated here.
    if (f->tymed != TYMED_ISTREAM || m->tymed != TYMED_ISTREAM) return DV_E_TYMED;
    calls.push_back("GetDataHere");
    return m->pstm->Write("propset", 7, nullptr);
  }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM* m, std::int32_t) override {
    char bytes[16]{};
    std::uint32_t n = 0;
    m->pstm->Read(bytes, sizeof bytes - 1, &n);
    calls.push_back("SetData " + std::string(bytes, n));
    return S_OK;
  }
  HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* out) override {
    out->cElems = 1;
    // The array comes from the COM task allocator because the caller of GetPages has to free it
    // with that allocator.
    out->pElems = static_cast<GUID*>(com::co_task_mem_alloc(sizeof(GUID)));
    out->pElems[0] = kControlIID;
    return S_OK;
  }

  // The event the control fires: its arguments last first, as COM hands them.
  HRESULT fire(DISPID member, std::vector<Variant> args, Variant* result = nullptr, EXCEPINFO* e = nullptr) {
    auto* sink = static_cast<IDispatch*>(events.sink_);
    if (!sink) return E_UNEXPECTED;
    DISPPARAMS p{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
    EXCEPINFO local{};
    const HRESULT hr = sink->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &p, result, e ? e : &local, nullptr);
    for (Variant& a : args) com::variant_clear(&a);
    // The sink may fill in the strings of the exception record. A caller that passes its own
    // record must free the three strings itself, while those of the local record are freed here.
    if (!e) {
      ole::sys_free_string(local.bstrSource);
      ole::sys_free_string(local.bstrDescription);
      ole::sys_free_string(local.bstrHelpFile);
    }
    return hr;
  }
  IPropertyNotifySink* notifier() { return static_cast<IPropertyNotifySink*>(notify.sink_); }

  RefCount refs;
  std::vector<std::string> calls;
  // The fixture's control and each one the factory makes hold a counted reference to classInfo.
  // propInfo_ is not counted and must not outlive g_propInfo.
  ITypeInfo* classInfo = nullptr;
  ITypeInfo* propInfo_ = nullptr;
  Point events{kEventsIID}, notify{IID_IPropertyNotifySink};
  bool propertySets = true, streams = true, pages = true;
};

// Makes stand-in controls of the class, which live until the test ends.
class ControlFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return refs_.release(); }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    // The factory owns every control it makes, since releasing one only lowers its count. Keeping
    // them lets tests compare the first and second control of a save and reload. In return, the
    // site must drop its control before the factory goes out of scope.
    made.push_back(std::make_unique<Control>());
    Control* c = made.back().get();
    c->classInfo = classInfo;
    if (classInfo) classInfo->AddRef();
    c->propInfo_ = g_propInfo;
    return c->QueryInterface(iid, out);
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }
  ~ControlFactory() {
    for (auto& c : made)
      if (c->classInfo) c->classInfo->Release();
  }
  std::vector<std::unique_ptr<Control>> made;
  ITypeInfo* classInfo = nullptr;

 private:
  RefCount refs_;
};

// ---- The control object's scripts ----

struct Scripts {
  struct Event {
    std::vector<ScriptParam> params;
    std::uint16_t routine;
  };
  // Names are matched exactly, so the keys show what the site asks for: "changed" for the
  // control's Changed, and "OCX_Close" for Close, whose plain name is a reserved word.
  std::map<std::u16string, Event> events;
  std::vector<std::u16string> searched;
  std::vector<std::string> runs;
  std::uint32_t answer = 0;  // RT_CALL_RAN
  // Writes by-reference arguments: (routine, argument index) -> long value.
  std::map<std::pair<std::uint16_t, std::size_t>, std::int32_t> writes;
  // Zero means the routine returns nothing, and the result variant is then left as it was.
  std::int32_t returns = 0;
};
Scripts* g_scripts = nullptr;

// Renders an argument for the run log. A reference record is followed to the variable it stands
// for, so by-value and by-reference arguments look alike. Strings are narrowed character by
// character, which suits ASCII text only. Numbers print as signed 32-bit values, so 0x80004005
// appears as -2147467259.
std::string text_of(ob_this* s, const OT_DATA_NODE& n) {
  const OT_DATA_NODE* v = &n;
  if (ot_is_refpkt(v)) v = kvvm::ole::place_of(s, ot_ptr<OB_REFPKT>(v));
  if (!v || ot_is_null(v)) return "null";
  if (v->type == OT_STRING) {
    std::string out;
    for (const char16_t* c = ot_ptr<char16_t>(v); *c; ++c) out += static_cast<char>(*c);
    return "'" + out + "'";
  }
  return std::to_string(static_cast<std::int32_t>(ot_get_long_value(s, v)));
}

// The entries are positional and must stay in the order of KV_OLE_CONTROL_SCRIPTS: find_event,
// describe, run. The lambdas capture nothing, as plain function pointers require, and reach the
// current test through g_scripts.
const kvvm::ole::ControlScripts kFakeScripts{
    [](ob_this*, OB_OBJECT*, const char16_t* name, const ScriptParam* params, std::uint32_t count) -> std::uint16_t {
      g_scripts->searched.push_back(name);
      auto it = g_scripts->events.find(name);
      // An event is found only if the count, every type and every by-reference mark agree. With
      // "moved" declared for one long, a search with two ends here and returns 0xFFFF, the value
      // of kNoRoutine.
      if (it == g_scripts->events.end() || it->second.params.size() != count) return 0xFFFF;
      for (std::uint32_t i = 0; i < count; ++i)
        if (it->second.params[i].type != params[i].type || it->second.params[i].byRef != params[i].byRef)
          return 0xFFFF;
      return it->second.routine;
    },
    [](ob_this*, OB_OBJECT*, std::uint16_t routine, std::vector<ScriptParam>* params) {
      for (const auto& [name, e] : g_scripts->events)
        if (e.routine == routine) return *params = e.params, true;
      return false;
    },
    [](ob_this* s, OB_OBJECT*, std::uint16_t routine, OT_DATA_NODE* args, std::uint32_t count,
       Variant* result) -> std::uint32_t {
      // The line is recorded before any write is applied, so it shows the arguments as the routine
      // received them: "43 3", even though the variable holds 77 afterwards.
      std::string line = std::to_string(routine);
      for (std::uint32_t i = 0; i < count; ++i) line += " " + text_of(s, args[i]);
      g_scripts->runs.push_back(line);
      for (std::uint32_t i = 0; i < count; ++i) {
        auto w = g_scripts->writes.find({routine, i});
        // A planned write has an effect only on a reference record. An argument passed by value
        // has no place in the caller to write to.
        if (w == g_scripts->writes.end() || !ot_is_refpkt(&args[i])) continue;
        OT_DATA_NODE* place = kvvm::ole::place_of(s, ot_ptr<OB_REFPKT>(&args[i]));
        // An untyped place is first given a concrete type, here a boolean. This is how the return
        // value argument of externalexception turns from null into true.
        if (place->type == OT_ANY) *place = OT_DATA_NODE{0, OT_STORE_SHORT, OT_BOOLEAN};
        // A long keeps all 32 bits, and other types keep the low 16. Writing -1 would store
        // 0xFFFFFFFF in a long and 0xFFFF in a boolean.
        place->value = static_cast<std::uint32_t>(w->second) & (place->type == OT_LONG ? 0xFFFFFFFFu : 0xFFFFu);
        // The null flag is separate from the value, so without clearing it the place would still
        // read as null after the write.
        place->style = static_cast<std::uint16_t>(place->style & ~OT_STYLE_NULL);
      }
      if (result && g_scripts->returns) result->vt = VT_I4, result->lVal = g_scripts->returns;
      return g_scripts->answer;
    }};

// The string is allocated for the variant. When the variant is passed to fire, its clean-up frees
// the string.
Variant bstr(const char16_t* t) {
  Variant v{};
  v.vt = VT_BSTR;
  v.bstrVal = ole::sys_alloc_string(t);
  return v;
}
Variant i4(std::int32_t n) {
  Variant v{};
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// Sets up COM, the site library, the fake script table and a type library for each test, with one
// control_ and one owner object. Tests then call load to attach control_ directly, or
// insert_control to have a factory make the control from its class.
class ControlSite : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    char folder[] = "/tmp/kv_olectl_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // The registry is placed in the test's own temporary folder, so the class entries a test
    // writes go away with the folder in TearDown.
    reg::set_registry_folder(std::u16string(folder_.begin(), folder_.end()));
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
    ASSERT_EQ(KVROI_Init(), 0u);
    // g_scripts is set before the fake table is installed, because each entry of that table
    // dereferences it. TearDown takes them away in the opposite order.
    g_scripts = &scripts_;
    previous_ = kvvm::ole::install_control_scripts(&kFakeScripts);
    ASSERT_EQ(com::create_type_lib2(SYS_WIN64, u"C:\\unused.tlb", &lib_), S_OK);
    control_.classInfo = control_class(lib_, {{u"Changed", {{VT_BSTR, false}}},
                                              {u"Close", {{VT_I4, false}}},
                                              {u"Moved", {{VT_I4, false}, {VT_I4, false}}},
                                              {u"Edit", {{VT_I4, true}}}});
    control_.propInfo_ = g_propInfo;
    owner_ = kvvm::ole::new_ole_object(s_);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // The site is destroyed first, while the control, the type information and COM are still
    // there, because closing it must unadvise the sinks. Tests that destroy the site themselves
    // set site_ to null so that it is not destroyed twice.
    if (site_) KVROI_ControlDestroy(site_);
    EXPECT_EQ(control_.events.sink_, nullptr) << "the site unadvises when it closes";
    if (control_.classInfo) control_.classInfo->Release();
    if (g_propInfo) g_propInfo->Release();
    g_propInfo = nullptr;
    lib_->Release();
    kvvm::ole::install_control_scripts(previous_);
    g_scripts = nullptr;
    KVROI_Term();
    com::co_uninitialize();
    reg::set_registry_folder(u"");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    SystemGroupTest::TearDown();
  }
  // An empty site of the owner in the container, as site_.
  void make_site() {
    KVROI_ControlCreateInfo info{};
    info.session = s_;
    info.object = &owner_;
    info.clientSite = &container_;
    ASSERT_EQ(KVROI_ControlCreate(&info, &site_), 0u);
  }
  // A new site holding the control the dialog chose as `chosen`, made by the
  // factory registered for the control's class (its cookie in *cookie).
  void insert_control(ControlFactory* factory, std::uint32_t* cookie, const CLSID& chosen = kControlClass) {
    // The factory borrows this reference and adds one for each control it makes. It must be set
    // before the insertion, since the controls take their class information at creation.
    factory->classInfo = control_.classInfo;
    ASSERT_EQ(com::co_register_class_object(kControlClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie),
              S_OK);
    make_site();
    KVROI_OLEUIINSERTOBJECT choice{};
    choice.insertControl = 1;
    choice.clsid = chosen;
    ASSERT_EQ(KVROI_ControlInsertFromDialogResult(site_, &choice, nullptr), 0u);
  }
  // The site's object as object data.
  std::vector<std::uint8_t> object_data() {
    HGLOBAL block = nullptr;
    EXPECT_EQ(site_->GetBinary(&block), 0);
    if (!block) return {};
    std::vector<std::uint8_t> image(gmem::global_size(block));
    std::memcpy(image.data(), gmem::global_lock(block), image.size());
    gmem::global_unlock(block);
    gmem::global_free(block);
    return image;
  }
  // A site in run mode whose object is the control, loaded as a control.
  std::int32_t load() {
    KVROI_ControlCreateInfo info{};
    info.session = s_;
    info.object = &owner_;
    info.clientSite = &container_;
    EXPECT_EQ(KVROI_ControlCreate(&info, &site_), 0u);
    // The site releases its object when it closes, so it is given a reference of its own. The
    // object and the control mark are both in place before AfterLoad runs.
    control_.AddRef();
    site_->m_pOleObject = &control_;
    site_->SetIsOCX(1);
    return site_->AfterLoad(false);
  }

  std::string folder_;
  Scripts scripts_;
  const kvvm::ole::ControlScripts* previous_ = nullptr;
  ICreateTypeLib2* lib_ = nullptr;
  Control control_;
  OB_OBJECT* owner_ = nullptr;
  KVROICONTROL* site_ = nullptr;
  kvvm::ole::testing::FakeContainer container_{nullptr, nullptr};
};

TEST_F(ControlSite, EventsReachTheScriptEventsOfTheirNameAndArguments) {
  // Each entry tests one rule: a matching name and type, the OCX_ prefix, a wrong argument count,
  // and a by-reference argument.
  scripts_.events[u"changed"] = {{{OT_STRING, false}}, 40};
  scripts_.events[u"OCX_Close"] = {{{OT_LONG, false}}, 41};
  scripts_.events[u"moved"] = {{{OT_LONG, false}}, 42};  // one argument fewer than the control's
  scripts_.events[u"edit"] = {{{OT_LONG, true}}, 43};
  ASSERT_EQ(load(), 0);
  ASSERT_NE(control_.events.sink_, nullptr);
  ASSERT_NE(control_.notify.sink_, nullptr);
  std::int32_t eats = 0;
  EXPECT_EQ(KVROI_ControlEatsReturn(site_, &eats), 0);
  EXPECT_EQ(eats, 1);
  EXPECT_EQ(control_.fire(1, {bstr(u"new text")}), S_OK);
  EXPECT_EQ(control_.fire(2, {i4(5)}), S_OK) << "a reserved word's event is prefixed";
  EXPECT_EQ(scripts_.runs, (std::vector<std::string>{"40 'new text'", "41 5"}));
  EXPECT_EQ(control_.fire(3, {i4(1), i4(2)}), DISP_E_MEMBERNOTFOUND) << "no script event takes its arguments";
  // By-reference arguments come back into the control's variables.
  scripts_.writes[{43, 0}] = 77;
  // The variant refers to the local n, so the round trip is visible: the script sees 3, writes 77
  // into the reference's place, and the site copies 77 back into n before Invoke returns.
  std::int32_t n = 3;
  Variant ref{};
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  EXPECT_EQ(control_.fire(4, {ref}), S_OK);
  EXPECT_EQ(scripts_.runs.back(), "43 3");
  EXPECT_EQ(n, 77);
  // Frozen events are dropped.
  KVROI_ControlFreezeEvents(site_, 1);
  // A frozen event still reports success to the control, though no script runs. The count of three
  // below is the runs of routines 40, 41 and 43.
  EXPECT_EQ(control_.fire(1, {bstr(u"dropped")}), S_OK);
  KVROI_ControlFreezeEvents(site_, 0);
  EXPECT_EQ(scripts_.runs.size(), 3u);
  // A script that fails is reported to the control as an exception.
  scripts_.answer = RT_CALL_FAILED;
  EXCEPINFO e{};
  EXPECT_EQ(control_.fire(1, {bstr(u"x")}, nullptr, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.wCode, 1006);
  EXPECT_EQ(std::u16string(e.bstrDescription), u"An unexpected error occurred while executing a method script.");
  // fire was given this record, so its strings are the test's to free.
  ole::sys_free_string(e.bstrSource);
  ole::sys_free_string(e.bstrDescription);
  ole::sys_free_string(e.bstrHelpFile);
  scripts_.answer = RT_CALL_RAN;
}

TEST_F(ControlSite, TheShippedSiteLooksEventsUpInTheControlObjectsClass) {
  // Null selects the default table. The fake one is then never asked, which the empty searched
  // list confirms at the end.
  kvvm::ole::install_control_scripts(nullptr);
  EXPECT_EQ(&kvvm::ole::control_scripts(), &kvvm::ole::default_control_scripts());
  ASSERT_EQ(load(), 0);
  // The OLEObject standing in for the control object declares no such event.
  EXPECT_EQ(control_.fire(1, {bstr(u"text")}), DISP_E_MEMBERNOTFOUND);
  EXPECT_TRUE(scripts_.searched.empty());
}

TEST_F(ControlSite, TheErrorEventBecomesExternalExceptionAndMayCancelTheControlsDisplay) {
  // The argument types externalexception must declare. The last two are by reference: through
  // index 6 the script says what to do with the error, and through index 7 it supplies a return
  // value.
  const std::vector<ScriptParam> eight = {{OT_ULONG, false},  {OT_ULONG, false}, {OT_STRING, false},
                                          {OT_STRING, false}, {OT_STRING, false}, {OT_ULONG, false},
                                          {0x4016, true},     {OT_ANY, true}};
  ASSERT_EQ(load(), 0);
  VARIANT_BOOL cancel = VARIANT_FALSE;
  auto error = [&] {
    // CancelDisplay, HelpContext, HelpFile, Source, SCode, Description, Number.
    Variant c{};
    c.vt = VT_BYREF | VT_BOOL;
    c.pboolVal = &cancel;
    // COM hands arguments over last first, and the site also puts them in another order for the
    // script. The script receives SCode, Number, Source, Description, HelpFile and HelpContext,
    // followed by its two by-reference arguments, as the expected run line shows.
    return control_.fire(DISPID_ERROREVENT, {c, i4(12), bstr(u"ctl.hlp"), bstr(u"Ctl"), i4(0x80004005),
                                             bstr(u"broken"), i4(380)});
  };
  EXPECT_EQ(error(), DISP_E_EXCEPTION) << "without the event the control shows its error";
  scripts_.events[u"externalexception"] = {eight, 51};
  // The event ran but left index 6 at 0, so the control is still told of an exception and
  // CancelDisplay is not touched.
  EXPECT_EQ(error(), DISP_E_EXCEPTION);
  ASSERT_EQ(scripts_.runs.size(), 1u);
  EXPECT_EQ(scripts_.runs[0], "51 -2147467259 380 'Ctl' 'broken' 'ctl.hlp' 12 0 null");
  EXPECT_EQ(cancel, VARIANT_FALSE);
  // The script substitutes the return value: CancelDisplay says whether it is true.
  scripts_.writes[{51, 6}] = 3;
  // Starting from true proves that the site writes the flag: a null return value has to turn it to
  // false, not merely leave it.
  cancel = VARIANT_TRUE;
  EXPECT_EQ(error(), S_OK);
  EXPECT_EQ(cancel, VARIANT_FALSE) << "a null return value";
  // The earlier write to index 6 is still in force. This one makes the return value a boolean
  // true, which sets CancelDisplay.
  scripts_.writes[{51, 7}] = 1;
  EXPECT_EQ(error(), S_OK);
  EXPECT_EQ(cancel, VARIANT_TRUE);
  EXPECT_EQ(control_.fire(99, {}), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlSite, BindablePropertiesReachTheirEventsAndTheDefaultPropertySaysTriState) {
  scripts_.events[u"propertychanged"] = {{{OT_STRING, false}}, 60};
  scripts_.events[u"propertyrequestedit"] = {{{OT_STRING, false}, {OT_BOOLEAN, true}}, 61};
  ASSERT_EQ(load(), 0);
  std::int32_t flag = -1;
  EXPECT_EQ(KVROI_ControlGetIsTriState(site_, &flag), 0u);
  // Value, the default property, is declared with the tri-state enum, which makes the answer 1.
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KVROI_ControlGetIsExclusive(site_, &flag), 0u);
  EXPECT_EQ(flag, 0);
  IPropertyNotifySink* sink = control_.notifier();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->OnChanged(1), S_OK);
  EXPECT_EQ(sink->OnRequestEdit(1), S_OK) << "the script left the change allowed";
  // The second argument of propertyrequestedit starts at 0, which allows the change. Writing 1
  // there makes the sink answer S_FALSE. The script gets the property's name, so id 0 arrives as
  // 'Value'.
  scripts_.writes[{61, 1}] = 1;
  EXPECT_EQ(sink->OnRequestEdit(0), S_FALSE) << "the script refused the change";
  EXPECT_EQ(sink->OnChanged(5), S_OK) << "no such property: nothing runs";
  EXPECT_EQ(scripts_.runs, (std::vector<std::string>{"60 'Caption'", "61 'Caption' 0", "61 'Value' 0"}));
}

TEST_F(ControlSite, WithoutTheNotificationEventsEveryChangeIsAllowed) {
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(control_.notifier()->OnRequestEdit(1), S_OK);
  EXPECT_EQ(control_.notifier()->OnChanged(1), S_OK);
  EXPECT_TRUE(scripts_.runs.empty());
}

TEST_F(ControlSite, AControlWithoutConnectionsOrClassInformationReportsWhichIsMissing) {
  ITypeInfo* info = control_.classInfo;
  // The pointer is only set aside, not released, and must be put back so that TearDown can release
  // its reference. Loading still succeeds without class information; ConnectEvents is what reports
  // the lack of it.
  control_.classInfo = nullptr;
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(site_->ConnectEvents(), kvvm::ole::kNoClassTypeInfo);
  control_.classInfo = info;
  EXPECT_EQ(site_->ConnectEvents(), 0);
  // The call before this one connected the event point, which refuses a second sink.
  EXPECT_EQ(site_->ConnectEvents(), kvvm::ole::kNoEventConnection) << "the control takes one sink";
}

TEST_F(ControlSite, StateIsSavedAsAPropertySetOrThroughTheStreamAndLoadedBack) {
  ASSERT_EQ(load(), 0);
  IStorage* storage = nullptr;
  ASSERT_EQ(stg::create_memory_storage(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &storage), S_OK);
  auto stream_text = [&] {
    IStream* stream = nullptr;
    // The escape \x03 ends at K, which is not a hexadecimal digit, so the name is one control
    // character followed by the letters. The stream is opened exclusively and has to be released
    // again before the site can open it.
    if (FAILED(storage->OpenStream(u"\x03KVOCXSTREAM", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
      return std::string("none");
    char bytes[16]{};
    std::uint32_t n = 0;
    stream->Read(bytes, sizeof bytes, &n);
    stream->Release();
    return std::string(bytes, n);
  };
  // Both ways of saving are available here, and the property set is preferred.
  EXPECT_EQ(site_->SaveControlState(nullptr, storage), 0);
  EXPECT_EQ(stream_text(), "propset") << "the property set and nothing else";
  EXPECT_EQ(site_->LoadControlState(nullptr, storage), 0);
  EXPECT_EQ(control_.calls.back(), "SetData propset");
  // Removing the element ensures that the text read next comes from the next save and not from the
  // one before.
  storage->DestroyElement(u"\x03KVOCXSTREAM");
  control_.propertySets = false;
  EXPECT_EQ(site_->SaveControlState(nullptr, storage), 0);
  EXPECT_EQ(stream_text(), "stream");
  EXPECT_EQ(site_->LoadControlState(nullptr, storage), 0);
  EXPECT_EQ(control_.calls.back(), "Load stream");
  storage->DestroyElement(u"\x03KVOCXSTREAM");
  control_.streams = false;
  // With neither a property set nor a stream interface to save through, the site returns an error
  // code of its own.
  EXPECT_EQ(site_->SaveControlState(nullptr, storage), kvvm::ole::kNoStateSave);
  storage->Release();
}

TEST_F(ControlSite, PropertyPagesAreAskedOfTheFrameWithTheControlsPages) {
  ASSERT_EQ(load(), 0);
  // The log is kept outside the fixture, so it is emptied before the frames are counted.
  ole::clear_property_frame_log();
  IOleControlSite* controlSite = nullptr;
  ASSERT_EQ(site_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&controlSite)), S_OK);
  EXPECT_EQ(controlSite->ShowPropertyFrame(), S_OK);
  const auto frames = ole::property_frame_log();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].caption, u"OLE Control");
  EXPECT_EQ(frames[0].objectCount, 1u);
  ASSERT_EQ(frames[0].pages.size(), 1u);
  EXPECT_EQ(frames[0].pages[0], kControlIID);
  // 0x400 is LOCALE_USER_DEFAULT.
  EXPECT_EQ(frames[0].locale, 0x400u);
  control_.pages = false;
  // A control without property pages makes the request fail, and the unchanged log shows that no
  // frame was asked for.
  EXPECT_EQ(controlSite->ShowPropertyFrame(), E_FAIL);
  EXPECT_EQ(ole::property_frame_log().size(), 1u);
  controlSite->Release();
}

TEST_F(ControlSite, AnInsertedControlIsSavedAndOpenedAgainWithItsState) {
  ControlFactory factory;
  std::uint32_t cookie = 0;
  insert_control(&factory, &cookie);
  ASSERT_EQ(factory.made.size(), 1u);
  Control* first = factory.made[0].get();
  for (const char* primed : {"Cache 0 1 2", "InitCache own"})
    EXPECT_EQ(std::count(first->calls.begin(), first->calls.end(), primed), 1) << "its presentation is primed";
  EXPECT_NE(first->events.sink_, nullptr) << "its events are connected";
  std::int32_t isControl = 0;
  EXPECT_EQ(KVROI_ControlGetIsOCX(site_, &isControl), 0u);
  EXPECT_EQ(isControl, 1);
  // Saving again replaces the state saved before.
  EXPECT_EQ(site_->Save(1), 0);
  EXPECT_EQ(site_->Save(1), 0);
  EXPECT_EQ(std::count(first->calls.begin(), first->calls.end(), "GetDataHere"), 2);
  // As object data the control keeps its class and its state.
  std::vector<std::uint8_t> image = object_data();
  site_->Clear(true);
  EXPECT_EQ(first->events.sink_, nullptr) << "a cleared site lets the control's events go";
  ASSERT_EQ(site_->CreateFromImage(image.data(), static_cast<std::uint32_t>(image.size())), 0);
  ASSERT_EQ(factory.made.size(), 2u);
  Control* second = factory.made[1].get();
  // The log of the second control holds this single entry: loading restores the state but does not
  // prime the presentation again, as inserting did.
  EXPECT_EQ(second->calls, std::vector<std::string>{"SetData propset"});
  EXPECT_NE(second->events.sink_, nullptr);
  // A class that is not registered makes nothing.
  KVROI_OLEUIINSERTOBJECT chosen{};
  chosen.insertControl = 1;
  chosen.clsid = kControlIID;
  // The failed insertion returns a packed error, and the factory has still made only two controls.
  EXPECT_EQ(KVROI_ControlInsertFromDialogResult(site_, &chosen, nullptr), kvvm::ole::pack(-6197, -9));
  EXPECT_EQ(factory.made.size(), 2u);
  // The factory and its controls are locals that die before TearDown runs, so the site must let go
  // of them here, and the class registration must end too.
  KVROI_ControlDestroy(site_);
  site_ = nullptr;
  com::co_revoke_class_object(cookie);
}

// Registers that a class is replaced by another.
void auto_convert(const CLSID& from, const CLSID& to) {
  HKEY key = HKEY_NULL;
  const std::u16string path = u"CLSID\\" + guid_to_string(from) + u"\\AutoConvertTo";
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  const std::u16string text = guid_to_string(to);
  reg::set_value(key, nullptr, REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  reg::close_key(key);
}

TEST_F(ControlSite, AControlOfAReplacedClassIsInsertedAndLoadedAsItsNewClass) {
  constexpr CLSID kOld = {0xCCCC1404, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  constexpr CLSID kNewer = {0xCCCC1405, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  ControlFactory factory;
  std::uint32_t cookie = 0, newer = 0;
  // No factory is ever registered for kOld, so a control can be made only if the insertion follows
  // the replacement to kControlClass.
  auto_convert(kOld, kControlClass);
  insert_control(&factory, &cookie, kOld);
  ASSERT_EQ(factory.made.size(), 1u);
  std::vector<std::uint8_t> image = object_data();
  site_->Clear(true);

  // The saved class is replaced too: the control is made of the new class.
  // (This control keeps its class in a stream; the control storage names it
  // as a control with storage of its own does.)
  IStorage* root = nullptr;
  ASSERT_EQ(stg::open_memory_storage(image.data(), image.size(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
  IStorage* control = nullptr;
  ASSERT_EQ(root->OpenStorage(u"KVOCXSTORAGE", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &control),
            S_OK);
  // The inner storage is changed, committed and released before the root is committed, so that the
  // image taken from the root contains the new class.
  control->SetClass(kControlClass);
  control->Commit(STGC_DEFAULT);
  control->Release();
  root->Commit(STGC_DEFAULT);
  ASSERT_EQ(stg::storage_image(root, &image), S_OK);
  root->Release();
  com::co_revoke_class_object(cookie);
  // From here on only kNewer has a factory. A second control in made therefore proves that loading
  // went from the saved kControlClass to its replacement.
  ASSERT_EQ(com::co_register_class_object(kNewer, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &newer), S_OK);
  auto_convert(kControlClass, kNewer);
  ASSERT_EQ(site_->CreateFromImage(image.data(), static_cast<std::uint32_t>(image.size())), 0);
  EXPECT_EQ(factory.made.size(), 2u);
  KVROI_ControlDestroy(site_);
  site_ = nullptr;
  com::co_revoke_class_object(newer);
}

TEST_F(ControlSite, AControlWhoseClassIsGoneStaysInTheSiteWithItsSavedState) {
  ControlFactory factory;
  std::uint32_t cookie = 0;
  insert_control(&factory, &cookie);
  std::vector<std::uint8_t> image = object_data();
  site_->Clear(true);

  // Without its class the control is the default handler: it cannot run,
  // but saving it, in its own storage or as object data, keeps everything.
  com::co_revoke_class_object(cookie);
  // Loading succeeds although nothing can create the class any more. The object in the site still
  // reports the saved class id but is not running.
  ASSERT_EQ(site_->CreateFromImage(image.data(), static_cast<std::uint32_t>(image.size())), 0);
  ASSERT_NE(site_->m_pOleObject, nullptr);
  CLSID clsid{};
  EXPECT_EQ(site_->m_pOleObject->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kControlClass);
  EXPECT_FALSE(ole::ole_is_running(site_->m_pOleObject));
  EXPECT_EQ(site_->Save(1), 0);
  // This image is written while the class is missing. Loading it below with the class registered
  // again shows that the state passed through unharmed.
  image = object_data();
  site_->Clear(true);

  // With its class back, the control comes back with its state.
  ASSERT_EQ(com::co_register_class_object(kControlClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ASSERT_EQ(site_->CreateFromImage(image.data(), static_cast<std::uint32_t>(image.size())), 0);
  // The load without the class made no control, so this is the second one, and it receives the
  // same "propset" state that the first one saved.
  ASSERT_EQ(factory.made.size(), 2u);
  EXPECT_EQ(factory.made[1]->calls, std::vector<std::string>{"SetData propset"});
  KVROI_ControlDestroy(site_);
  site_ = nullptr;
  com::co_revoke_class_object(cookie);
}

TEST_F(ControlSite, TheSitesDispatcherAutomatesTheControlForScripts) {
  ASSERT_EQ(load(), 0);
  OB_OBJECT* automation = nullptr;
  ASSERT_EQ(KVROI_ControlGetDispatchObInst(site_, s_, &automation), 0u);
  ASSERT_NE(automation, nullptr);
  KVROIDISPATCHER* d = kvvm::ole::dispatcher_of(s_, automation);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->AttachedToControl());
  EXPECT_EQ(d->Dispatch(), static_cast<IDispatch*>(&control_));
  // The object's destruction lets the dispatcher go; the site keeps its own.
  KVROIDISPATCHER::Release(kvvm::ole::take_dispatcher(s_, automation));
  EXPECT_EQ(site_->m_pDispatcher, d);
  // A null site is answered with an error code.
  EXPECT_EQ(KVROI_ControlGetDispatchObInst(nullptr, s_, &automation), 0xF058FFF7u);

  // A class registered as an OLE 1 server cannot be automated.
  ASSERT_TRUE(kvp::ole::register_ole1_class(kControlClass));
  // Cleared first, so that the check below shows the failed call left no object behind.
  automation = nullptr;
  EXPECT_EQ(KVROI_ControlGetDispatchObInst(site_, s_, &automation), kvvm::ole::pack(-4135, -9));
  EXPECT_EQ(automation, nullptr);
}

}  // namespace

// An ActiveX control in a site: its events become script events of the
// control object, its bindable properties' notifications the events
// propertychanged and propertyrequestedit, its state lives in a stream of
// the site's storage, and its property pages show in the property frame.
#include "vm/ole/site/kvroievents.h"

#include <cctype>
#include <string>

#include "platform/clipboard/clipboard.h"
#include "platform/com/connpt.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/ole/ole.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroiscope.h"

using kvp::HRESULT;
using kvp::Variant;
using kvvm::ole::detail::query;
using namespace kvvm::ole;

namespace kvvm::ole {
namespace {

// The name of the state stream: the character 3, then the text.
constexpr char16_t kStateStream[] = u"\x03KVOCXSTREAM";
constexpr char16_t kFrameCaption[] = u"OLE Control";

// Null means that the default table is in use.
const ControlScripts* g_scripts = nullptr;

std::u16string lower(const char16_t* text) {
  std::u16string out = text ? text : u"";
  // Only ASCII is folded: "Click" becomes "click", while "É" stays. The test also keeps
  // std::tolower within its valid range, as larger values are undefined for it.
  for (char16_t& c : out)
    if (c < 128) c = static_cast<char16_t>(std::tolower(c));
  return out;
}

// A call into the control, with its fault guarded.
template <class F>
HRESULT guarded(F&& f) {
  // An exception becomes E_FAIL, so callers check one HRESULT for both a refusal and a fault, and
  // can still release what they hold.
  try {
    return f();
  } catch (...) {
    return kvp::E_FAIL;
  }
}

}  // namespace

const ControlScripts& control_scripts() { return g_scripts ? *g_scripts : default_control_scripts(); }
KV_SEAM_REGISTER(g_scriptsRegistration, "kvvm::ole::ControlScripts", KV_OLE_CONTROL_SCRIPTS, control_scripts(),
                 default_control_scripts());
// The table is held by pointer and must stay alive while installed. The returned table is the one
// in effect before, never null, so it can be passed back to restore it. Passing null returns to
// the default.
const ControlScripts* install_control_scripts(const ControlScripts* table) {
  const ControlScripts* previous = &control_scripts();
  g_scripts = table;
  return previous;
}

}  // namespace kvvm::ole

// ---- Connecting the event and property-notify sinks ----

namespace {

// The event map from the event interface's type information.
std::int32_t build_event_map(KVROICONTROL* site, kvp::ITypeInfo* events,
                             std::vector<KVROICONTROL::EventEntry>* map) {
  // Each function of the interface is matched with a script routine by name and parameter types.
  // The attributes, descriptions and names belong to this function and go back to the type
  // information before it ends.
  kvp::TYPEATTR* attr = nullptr;
  if (kvp::FAILED(events->GetTypeAttr(&attr)) || !attr) return kNoEventMapAttr;
  std::int32_t status = 0;
  for (std::uint32_t i = 0; i < attr->cFuncs; ++i) {
    kvp::FUNCDESC* f = nullptr;
    if (kvp::FAILED(events->GetFuncDesc(i, &f)) || !f) {
      status = kNoFuncDesc;
      break;
    }
    kvp::BSTR name = nullptr;
    std::uint32_t got = 0;
    if (kvp::FAILED(events->GetNames(f->memid, &name, 1, &got)) || got == 0 || !name) {
      events->ReleaseFuncDesc(f);
      break;
    }
    // The parameter count is a signed number, so a negative one is taken as none before the cast
    // to an unsigned size.
    std::vector<ScriptParam> params(static_cast<std::size_t>(f->cParams > 0 ? f->cParams : 0));
    // One parameter without a script type ends the loop, and the event is then left out of the map
    // while the walk continues.
    bool typed = true;
    for (std::size_t p = 0; p < params.size() && typed; ++p)
      typed = event_param_type(f->lprgelemdescParam[p].tdesc, &params[p]);
    std::uint16_t routine = kNoRoutine;
    if (typed && site->m_obThis && site->m_obInst) {
      const ControlScripts& scripts = control_scripts();
      // The lower-case name is tried first, then the prefix with the name as declared: for Click,
      // "click" and then "OCX_Click". The second form is looked up only when the first finds no
      // routine.
      const std::u16string lowered = lower(name);
      routine = scripts.find_event(site->m_obThis, site->m_obInst, lowered.c_str(), params.data(),
                                   static_cast<std::uint32_t>(params.size()));
      if (routine == kNoRoutine) {
        const std::u16string prefixed = u"OCX_" + std::u16string(name);
        routine = scripts.find_event(site->m_obThis, site->m_obInst, prefixed.c_str(), params.data(),
                                     static_cast<std::uint32_t>(params.size()));
      }
    }
    // Only events that a script handles get an entry, keyed by the member id that the control
    // passes to the sink's Invoke.
    if (routine != kNoRoutine) map->push_back({f->memid, name, routine});
    kvp::ole::sys_free_string(name);
    events->ReleaseFuncDesc(f);
  }
  events->ReleaseTypeAttr(attr);
  return status;
}

// The control's default source interface: its id and the event map.
std::int32_t find_event_interface(KVROICONTROL* site, std::vector<KVROICONTROL::EventEntry>* map) {
  // The path runs from the object to its class information, to the class's implemented interfaces,
  // and to the one that is its default event source. Each stage has its own failure status.
  auto* provide = query<kvp::IProvideClassInfo>(site->m_pOleObject, kvp::IID_IProvideClassInfo);
  if (!provide) return kNoClassInfo;
  kvp::ITypeInfo* cls = nullptr;
  const HRESULT got = guarded([&] { return provide->GetClassInfo(&cls); });
  provide->Release();
  if (kvp::FAILED(got) || !cls) return kNoClassTypeInfo;
  kvp::TYPEATTR* attr = nullptr;
  if (kvp::FAILED(cls->GetTypeAttr(&attr)) || !attr) {
    cls->Release();
    return kNoClassTypeAttr;
  }
  std::int32_t status = 0;
  for (std::uint32_t i = 0; i < attr->cImplTypes; ++i) {
    std::int32_t flags = 0;
    // An interface whose flags can't be read is passed over, since a later one may still be the
    // default source.
    if (kvp::FAILED(cls->GetImplTypeFlags(i, &flags))) continue;
    constexpr std::int32_t kWanted = kvp::IMPLTYPEFLAG_FDEFAULT | kvp::IMPLTYPEFLAG_FSOURCE;
    // Both bits are required. With default as 1 and source as 2, a plain default interface gives 1
    // and is skipped, while 3 matches, as does 7 with a further bit set.
    if ((flags & kWanted) != kWanted) continue;
    kvp::HREFTYPE ref = 0;
    kvp::ITypeInfo* events = nullptr;
    if (kvp::FAILED(cls->GetRefTypeOfImplType(i, &ref)) || kvp::FAILED(cls->GetRefTypeInfo(ref, &events)) ||
        !events) {
      status = kNoEventTypeInfo;
      break;
    }
    kvp::TYPEATTR* eventAttr = nullptr;
    if (kvp::FAILED(events->GetTypeAttr(&eventAttr)) || !eventAttr) {
      events->Release();
      status = kNoEventTypeAttr;
      break;
    }
    // Stored on the site because ConnectEvents advises with this id, the sink's QueryInterface
    // answers to it, and DisconnectEvents needs it again to find the same connection point.
    site->m_eventIID = eventAttr->guid;
    events->ReleaseTypeAttr(eventAttr);
    status = build_event_map(site, events, map);
    events->Release();
    // The first default source ends the search, so the map holds the events of one interface.
    break;
  }
  cls->ReleaseTypeAttr(attr);
  cls->Release();
  return status;
}

// Advises a connection point of the container: 0, or the status.
std::int32_t advise(kvp::IConnectionPointContainer* points, kvp::REFIID iid, kvp::IUnknown* sink,
                    std::uint32_t* cookie, std::int32_t failure) {
  kvp::IConnectionPoint* point = nullptr;
  if (kvp::FAILED(guarded([&] { return points->FindConnectionPoint(iid, &point); })) || !point) return failure;
  const HRESULT hr = guarded([&] { return point->Advise(sink, cookie); });
  // The connection point can be released at once, because the connection is identified by the
  // cookie and not by this pointer.
  point->Release();
  return kvp::FAILED(hr) ? failure : 0;
}

void unadvise(kvp::IUnknown* object, kvp::REFIID iid, std::uint32_t* cookie) {
  // A zero cookie means there is no connection, which makes a repeated call harmless. The cookie
  // is cleared at the end even if the control did not cooperate, so the site never tries the same
  // one twice.
  if (!*cookie) return;
  if (auto* points = query<kvp::IConnectionPointContainer>(object, kvp::IID_IConnectionPointContainer)) {
    kvp::IConnectionPoint* point = nullptr;
    if (kvp::SUCCEEDED(points->FindConnectionPoint(iid, &point)) && point) {
      guarded([&] { return point->Unadvise(*cookie); });
      point->Release();
    }
    points->Release();
  }
  *cookie = 0;
}

}  // namespace

std::int32_t KVROICONTROL::ConnectEvents() {
  if (!m_pOleObject) return kNoObject;
  if (m_pOleControl) {
    // The structure carries its own size in its first field, which has to be set before the
    // control fills in the rest.
    m_controlInfo = kvp::CONTROLINFO{sizeof(kvp::CONTROLINFO), nullptr, 0, 0};
    // Control information is optional: a failure is only noted in m_hasControlInfo and does not
    // stop the connection.
    m_hasControlInfo = kvp::SUCCEEDED(guarded([&] { return m_pOleControl->GetControlInfo(&m_controlInfo); }));
  }
  m_displayType = 1;
  if (!m_pEventMap) m_pEventMap = new std::vector<EventEntry>();
  // A map left by an earlier connection is emptied, or its events would be listed twice.
  m_pEventMap->clear();
  m_eventIID = kvp::IID{};
  // This must come before the advise below, as it finds the interface id to advise with and fills
  // the map that events are looked up in.
  if (const std::int32_t s = find_event_interface(this, m_pEventMap)) return s;
  auto* points = query<kvp::IConnectionPointContainer>(m_pOleObject, kvp::IID_IConnectionPointContainer);
  if (!points) return kNoConnectionPoints;
  std::int32_t status = advise(points, m_eventIID, static_cast<kvp::IDispatch*>(&m_eventSink), &m_eventCookie,
                               kNoEventConnection);
  // The property connection is tried only once events are connected. If it fails, the event
  // connection stays in place with its cookie, and DisconnectEvents ends it.
  if (status == 0)
    status = advise(points, kvp::IID_IPropertyNotifySink, static_cast<kvp::IPropertyNotifySink*>(&m_propertySink),
                    &m_propertyCookie, kNoPropertyConnection);
  points->Release();
  return status;
}

// The connections are ended first, while the object and the event id are still there, and only
// then is the map deleted that incoming events rely on.
void KVROICONTROL::DisconnectEvents() {
  if (m_pOleObject) {
    unadvise(m_pOleObject, m_eventIID, &m_eventCookie);
    unadvise(m_pOleObject, kvp::IID_IPropertyNotifySink, &m_propertyCookie);
  }
  // Without an object the calls above were skipped, so the cookies are cleared here as well.
  m_eventCookie = m_propertyCookie = 0;
  delete m_pEventMap;
  m_pEventMap = nullptr;
  delete m_pPropertyList;
  m_pPropertyList = nullptr;
  m_propertyChangedEvent = m_propertyRequestEditEvent = kNoRoutine;
  m_hasControlInfo = false;
  if (m_pOleControl) m_pOleControl->Release();
  m_pOleControl = nullptr;
}


std::int32_t KVROICONTROL::SetUpOCXPropertyNotificationEvents() {
  // Both routines start as absent, so the early return below also drops what an earlier setup
  // found. In design mode no property notification reaches a script.
  m_propertyChangedEvent = m_propertyRequestEditEvent = kNoRoutine;
  IsDesignMode();
  if (m_designMode || !m_obThis || !m_obInst) return 0;
  const ControlScripts& scripts = control_scripts();
  // The lookup goes by name and parameter list together, so a script event with the right name and
  // other parameters is not meant to match.
  const ScriptParam edit[2] = {{OT_STRING, false}, {OT_BOOLEAN, true}};
  m_propertyRequestEditEvent = scripts.find_event(m_obThis, m_obInst, u"propertyrequestedit", edit, 2);
  const ScriptParam changed[1] = {{OT_STRING, false}};
  m_propertyChangedEvent = scripts.find_event(m_obThis, m_obInst, u"propertychanged", changed, 1);
  return 0;
}

// The list is created on first use and deleted by DisconnectEvents. Duplicates are not filtered,
// and a null name is entered as empty text.
std::int32_t KVROICONTROL::AddPropertyToNotificationList(kvp::DISPID id, const char16_t* name) {
  if (!m_pPropertyList) m_pPropertyList = new std::vector<PropertyEntry>();
  m_pPropertyList->push_back({id, name ? name : u""});
  return 0;
}

namespace {
// These type ids are compared with the declared type of the control's default property, which
// shows whether it acts as an exclusive option or has three states.
constexpr kvp::GUID kOptionValueExclusive = {0x6650430B, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
constexpr kvp::GUID kTriState = {0x6650430A, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
}  // namespace

std::int32_t KVROICONTROL::SetUpOCXProperties() {
  // The notification events have to be looked up first, because their presence decides below
  // whether property names are collected.
  if (SetUpOCXPropertyNotificationEvents() != 0) return kNoPropertyEvents;
  auto* dispatch = query<kvp::IDispatch>(m_pOleObject, kvp::IID_IDispatch);
  if (!dispatch) return kNoControlDispatch;
  kvp::ITypeInfo* info = nullptr;
  const HRESULT got = guarded([&] { return dispatch->GetTypeInfo(0, 1024, &info); });
  dispatch->Release();
  // A type library that isn't registered is not treated as an error: the control works on, without
  // listed properties or flags.
  if (got == kvp::TYPE_E_LIBNOTREGISTERED) return 0;
  if (kvp::FAILED(got) || !info) return kNoControlTypeInfo;
  kvp::TYPEATTR* attr = nullptr;
  if (kvp::FAILED(info->GetTypeAttr(&attr)) || !attr) {
    info->Release();
    return kNoControlTypeAttr;
  }
  // Names are needed only to pass to a script, so without either event no list is built.
  const bool listed = m_propertyChangedEvent != kNoRoutine || m_propertyRequestEditEvent != kNoRoutine;
  // This walk covers members declared as variables. Properties declared through accessor functions
  // are not among them.
  for (std::uint32_t i = 0; i < attr->cVars; ++i) {
    kvp::VARDESC* var = nullptr;
    if (kvp::FAILED(info->GetVarDesc(i, &var)) || !var) break;
    if (listed) {
      kvp::BSTR name = nullptr;
      if (kvp::SUCCEEDED(info->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr)) && name)
        AddPropertyToNotificationList(var->memid, name);
      kvp::ole::sys_free_string(name);
    }
    bool stop = false;
    // Member id 0 is the default value of an automation object. Only a user-defined type can have
    // an id to compare, so a plain boolean or integer value is passed over.
    if (var->memid == 0 && var->elemdescVar.tdesc.vt == kvp::VT_USERDEFINED) {
      kvp::ITypeInfo* ref = nullptr;
      kvp::TYPEATTR* refAttr = nullptr;
      if (kvp::SUCCEEDED(info->GetRefTypeInfo(var->elemdescVar.tdesc.hreftype, &ref)) && ref &&
          kvp::SUCCEEDED(ref->GetTypeAttr(&refAttr)) && refAttr) {
        if (refAttr->guid == kOptionValueExclusive) m_isExclusive = 1;
        if (refAttr->guid == kTriState) m_isTriState = 1;
        ref->ReleaseTypeAttr(refAttr);
      } else {
        // The walk ends only after the description is released below, hence a flag in place of a
        // break here.
        stop = true;
      }
      // The type may have been found even though its attributes were not, so it is released on
      // both paths.
      if (ref) ref->Release();
    }
    info->ReleaseVarDesc(var);
    if (stop) break;
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  return 0;
}

// ---- The control's state ----

namespace {

// The format's name is the class id written as text. Registering a name again gives the same
// format number, so saving and loading agree without sharing a variable.
kvp::FORMATETC propset_format() {
  const std::u16string name = kvp::guid_to_string(kvp::CLSID_PersistPropset);
  const auto format = static_cast<kvp::CLIPFORMAT>(kvp::clip::register_clipboard_format(name.c_str()));
  return kvp::FORMATETC{format, nullptr, kvp::DVASPECT_CONTENT, -1, kvp::TYMED_ISTREAM};
}

// The object's formats for the direction (the registry's for its class when
// it defers to them); null when there are none.
kvp::IEnumFORMATETC* formats_of(kvp::IDataObject* data, kvp::IOleObject* object, std::uint32_t direction) {
  kvp::IEnumFORMATETC* list = nullptr;
  const HRESULT hr = guarded([&] { return data->EnumFormatEtc(direction, &list); });
  // This code is a success code, so it has to be tested apart from failures. The caller releases
  // the list returned here.
  if (hr == kvp::OLE_S_USEREG) {
    if (list) list->Release();
    list = nullptr;
    kvp::CLSID clsid{};
    if (object && kvp::SUCCEEDED(object->GetUserClassID(&clsid)))
      kvp::ole::ole_reg_enum_format_etc(clsid, direction, &list);
  } else if (kvp::FAILED(hr)) {
    list = nullptr;
  }
  return list;
}

// The first enumerated format that travels in a stream.
bool stream_format(kvp::IEnumFORMATETC* list, kvp::FORMATETC* out) {
  kvp::FORMATETC f{};
  std::uint32_t got = 0;
  while (list->Next(1, &f, &got) == kvp::S_OK && got == 1) {
    // The medium field is a set of bits, so a format may offer several. For example, 5 is global
    // memory (1) plus stream (4); it matches, and the copy is narrowed to 4, the one medium the
    // callers supply.
    if (f.tymed & kvp::TYMED_ISTREAM) {
      *out = f;
      out->tymed = kvp::TYMED_ISTREAM;
      return true;
    }
  }
  return false;
}

}  // namespace

std::int32_t KVROICONTROL::KeepControlState(kvp::IStorage* storage) {
  // The saved state is read from the site's own storage. With no such storage or no stream in it
  // there is nothing to keep, which counts as a failed save.
  kvp::IStream* kept = nullptr;
  if (!m_pOleStorage ||
      kvp::FAILED(m_pOleStorage->OpenStream(kStateStream, nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0, &kept)) ||
      !kept)
    return kNoStateSave;
  std::int32_t status = 0;
  // For the site's own storage, finding the stream is enough. Creating it anew there would wipe
  // the very state to be kept.
  if (storage != m_pOleStorage) {
    kvp::IStream* copy = nullptr;
    // Failure is assumed until the whole copy has succeeded.
    status = kNoStateSave;
    if (kvp::SUCCEEDED(storage->CreateStream(kStateStream, kvp::STGM_CREATE | kvp::STGM_WRITE | kvp::STGM_SHARE_EXCLUSIVE,
                                             0, 0, &copy)) &&
        copy) {
      // The largest possible count copies everything up to the end of the stream.
      if (kvp::SUCCEEDED(kept->CopyTo(copy, ~0ull, nullptr, nullptr))) status = 0;
      copy->Release();
    }
  }
  kept->Release();
  return status;
}

std::int32_t KVROICONTROL::SaveControlState(kvp::IOleObject* object, kvp::IStorage* storage) {
  // Null arguments stand for the site's own object and storage, so a caller can save another
  // object or save into another storage.
  if (!object) object = m_pOleObject;
  if (!storage) storage = m_pOleStorage;
  if (!object || !storage) return kNoStateSave;
  // An object that cannot write its state (the default handler of a class
  // that is gone) keeps the state saved before: left as it is in the site's
  // own storage, copied into another.
  bool writes = false;
  // Only the presence of an interface matters here: each one found is released at once, and one of
  // the three is enough.
  for (const kvp::IID* face : {&kvp::IID_IDataObject, &kvp::IID_IPersistStreamInit, &kvp::IID_IPersistStream}) {
    if (kvp::IUnknown* found = query<kvp::IUnknown>(object, *face)) {
      found->Release();
      writes = true;
    }
  }
  if (!writes) return KeepControlState(storage);
  kvp::IStream* stream = nullptr;
  // The stream is replaced: a state written before must not stay behind.
  if (kvp::FAILED(storage->CreateStream(kStateStream, kvp::STGM_CREATE | kvp::STGM_WRITE | kvp::STGM_SHARE_EXCLUSIVE, 0,
                                        0, &stream)) ||
      !stream)
    return kNoStateSave;
  // Ways of writing are tried in order: the property set format, then the first stream format the
  // object lists, and then its own stream persistence.
  bool saved = false;
  if (auto* data = query<kvp::IDataObject>(object, kvp::IID_IDataObject)) {
    kvp::FORMATETC format = propset_format();
    kvp::STGMEDIUM medium{};
    medium.tymed = kvp::TYMED_ISTREAM;
    // GetDataHere writes into a medium the caller provides, so the stream still belongs to this
    // method and is released at the end.
    medium.pstm = stream;
    saved = kvp::SUCCEEDED(guarded([&] { return data->GetDataHere(&format, &medium); }));
    if (!saved) {
      if (kvp::IEnumFORMATETC* list = formats_of(data, object, kvp::DATADIR_GET)) {
        if (stream_format(list, &format)) saved = kvp::SUCCEEDED(guarded([&] { return data->GetDataHere(&format, &medium); }));
        list->Release();
      }
    }
    data->Release();
  }
  std::int32_t status = 0;
  if (!saved) {
    if (auto* init = query<kvp::IPersistStreamInit>(object, kvp::IID_IPersistStreamInit)) {
      // The 0 leaves the object's modified mark as it is, so saving a copy does not make the
      // object look saved.
      guarded([&] { return init->Save(stream, 0); });
      init->Release();
    } else if (auto* persist = query<kvp::IPersistStream>(object, kvp::IID_IPersistStream)) {
      guarded([&] { return persist->Save(stream, 0); });
      persist->Release();
    } else {
      // Reached when the object offers only IDataObject and no format could be written.
      status = kNoStateSave;
    }
  }
  stream->Release();
  return status;
}

std::int32_t KVROICONTROL::LoadControlState(kvp::IOleObject* object, kvp::IStorage* storage) {
  if (!object) object = m_pOleObject;
  if (!storage) storage = m_pOleStorage;
  // Unlike in SaveControlState, a missing object or storage is not an error, since there is simply
  // no state to load.
  if (!object || !storage) return 0;
  kvp::IStream* stream = nullptr;
  // The pointer tells the outcome: it stays null when no state was saved, and the steps that need
  // a stream are skipped.
  storage->OpenStream(kStateStream, nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0, &stream);
  bool loaded = false;
  if (stream) {
    if (auto* data = query<kvp::IDataObject>(object, kvp::IID_IDataObject)) {
      kvp::FORMATETC format = propset_format();
      kvp::STGMEDIUM medium{};
      medium.tymed = kvp::TYMED_ISTREAM;
      medium.pstm = stream;
      // The 0 leaves ownership of the stream with this method, which may still need it for the
      // attempts below.
      loaded = kvp::SUCCEEDED(guarded([&] { return data->SetData(&format, &medium, 0); }));
      if (!loaded) {
        if (kvp::IEnumFORMATETC* list = formats_of(data, object, kvp::DATADIR_SET)) {
          if (stream_format(list, &format)) loaded = kvp::SUCCEEDED(guarded([&] { return data->SetData(&format, &medium, 0); }));
          list->Release();
        }
      }
      data->Release();
    }
  }
  std::int32_t status = 0;
  // The object's own storage comes second, and needs no state stream at all.
  if (!loaded && m_pControlStorage) {
    if (auto* persist = query<kvp::IPersistStorage>(object, kvp::IID_IPersistStorage)) {
      try {
        loaded = kvp::SUCCEEDED(persist->Load(m_pControlStorage));
      } catch (...) {
        // A fault gets its own status, unlike an ordinary refusal, which is why this call does not
        // use guarded.
        status = kStateLoadFault;
      }
      persist->Release();
    }
  }
  if (!loaded && stream) {
    // Starting from a failure code sends an object without IPersistStreamInit on to
    // IPersistStream, just like one whose load failed.
    HRESULT hr = kvp::E_NOINTERFACE;
    if (auto* init = query<kvp::IPersistStreamInit>(object, kvp::IID_IPersistStreamInit)) {
      hr = guarded([&] { return init->Load(stream); });
      init->Release();
    }
    if (kvp::FAILED(hr)) {
      if (auto* persist = query<kvp::IPersistStream>(object, kvp::IID_IPersistStream)) {
        // The attempt before may have read part of the stream, so it is rewound to the start.
        stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
        guarded([&] { return persist->Load(stream); });
        persist->Release();
      }
    }
  }
  if (stream) stream->Release();
  return status;
}

HRESULT KVROICONTROL::ShowPropertyPages() {
  kvp::LCID locale = 0x400;
  // The dispatcher's locale is preferred, so the pages follow the language used to automate the
  // object. The preset value serves when there is no dispatcher.
  if (m_pDispatcher) locale = m_pDispatcher->GetLCID();
  auto* specify = query<kvp::ISpecifyPropertyPages>(m_pOleObject, kvp::IID_ISpecifyPropertyPages);
  if (!specify) return kvp::E_FAIL;
  kvp::CAUUID pages{0, nullptr};
  const HRESULT got = guarded([&] { return specify->GetPages(&pages); });
  specify->Release();
  if (kvp::FAILED(got)) return kvp::E_FAIL;
  kvp::HWND owner = nullptr;
  // The frame needs an owner even when the site has no window of its own, so the active window
  // stands in.
  if (Window(&owner) != 0 || !owner) owner = kvp::usr::get_active_window();
  kvp::IUnknown* objects[] = {m_pOleObject};
  kvp::ole::ole_create_property_frame(owner, 0, 0, kFrameCaption, 1, objects, pages.cElems, pages.pElems, locale);
  // The control allocated the array of page ids and the caller has to free it, after the frame has
  // used it.
  kvp::com::co_task_mem_free(pages.pElems);
  return kvp::S_OK;
}

// ---- The sinks ----

HRESULT KVROIEVENTSINK::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  // A sink without a site answers no interface at all, not even IUnknown.
  if (!m_site) return kvp::E_FAIL;
  // Advise usually asks the sink for the event interface itself. Its events arrive through Invoke,
  // so the IDispatch pointer serves for that id too.
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch || iid == m_site->m_eventIID) {
    *out = static_cast<kvp::IDispatch*>(this);
    AddRef();
    return kvp::S_OK;
  }
  return kvp::E_NOINTERFACE;
}
// The sink has no count of its own: references to it count on the site, so a connected control
// holds the site until it is disconnected.
std::uint32_t KVROIEVENTSINK::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIEVENTSINK::Release() { return m_site ? m_site->ComRelease() : 0; }
// The sink offers no type information or name lookup, as the control calls it by member id.
HRESULT KVROIEVENTSINK::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return kvp::E_NOTIMPL;
}
HRESULT KVROIEVENTSINK::GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo** out) {
  if (out) *out = nullptr;
  return kvp::E_NOTIMPL;
}
HRESULT KVROIEVENTSINK::GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) {
  return kvp::E_NOTIMPL;
}
HRESULT KVROIEVENTSINK::Invoke(kvp::DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS* params,
                               Variant* result, kvp::EXCEPINFO* exception, std::uint32_t*) {
  // A late event, sent after the sink lost its site, fails here and reaches no script.
  if (!m_site) return kvp::E_FAIL;
  return m_site->FireEvent(member, params, result, exception);
}

HRESULT KVROIPROPERTYSINK::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_site) return kvp::E_FAIL;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IPropertyNotifySink) {
    *out = static_cast<kvp::IPropertyNotifySink*>(this);
    AddRef();
    return kvp::S_OK;
  }
  return kvp::E_NOINTERFACE;
}
std::uint32_t KVROIPROPERTYSINK::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIPROPERTYSINK::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIPROPERTYSINK::OnChanged(kvp::DISPID id) {
  // The outcome is not reported back: the change has already happened, so the control gets S_OK in
  // either case.
  if (m_site) m_site->PropertyChanged(id);
  return kvp::S_OK;
}
HRESULT KVROIPROPERTYSINK::OnRequestEdit(kvp::DISPID id) {
  // S_FALSE refuses the edit and is returned when PropertyRequestEdit gives true. Without a site
  // the edit is allowed.
  return m_site && m_site->PropertyRequestEdit(id) ? kvp::S_FALSE : kvp::S_OK;
}

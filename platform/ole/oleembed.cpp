// Creating, loading, running, saving and drawing embedded objects.
#include <mutex>
#include <unordered_set>

#include "platform/clipboard/clipboard.h"
#include "platform/com/classobj.h"
#include "platform/ole/olelink.h"
#include "platform/ole/oleobject.h"
#include "platform/storage/storage.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"

namespace kvp::ole {

// A stored link (olelink.cpp).
HRESULT load_link(IStorage* storage, REFIID iid, IOleClientSite* site, void** out);

namespace {

constexpr std::uint32_t kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

template <class T>
T* query(IUnknown* object, REFIID iid) {
  T* face = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face)))) return nullptr;
  return face;
}

// Gives the new object its site and storage, then answers the interface asked for.
HRESULT finish(IUnknown* object, REFIID iid, IOleClientSite* site, IStorage* storage, bool load, void** out) {
  IPersistStorage* persist = query<IPersistStorage>(object, IID_IPersistStorage);
  if (!persist) return E_NOINTERFACE;
  IOleObject* ole = query<IOleObject>(object, IID_IOleObject);
  std::uint32_t misc = 0;
  if (ole) ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
  const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
  if (ole && site && siteFirst) ole->SetClientSite(site);
  HRESULT hr = load ? persist->Load(storage) : persist->InitNew(storage);
  persist->Release();
  if (SUCCEEDED(hr) && ole && site && !siteFirst) hr = ole->SetClientSite(site);
  if (ole) ole->Release();
  if (FAILED(hr)) return hr;
  return object->QueryInterface(iid, out);
}

}  // namespace

HRESULT ole_create(const CLSID& clsid, REFIID iid, std::uint32_t, FORMATETC*, IOleClientSite* site,
                   IStorage* storage, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!storage) return E_INVALIDARG;
  IUnknown* object = nullptr;
  HRESULT hr = com::co_create_instance(clsid, nullptr, kServerContexts, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  hr = write_class_stg(storage, clsid);
  if (SUCCEEDED(hr)) hr = finish(object, iid, site, storage, false, out);
  object->Release();
  return hr;
}

HRESULT ole_load(IStorage* storage, REFIID iid, IOleClientSite* site, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid{};
  HRESULT hr = read_class_stg(storage, &clsid);
  if (FAILED(hr)) return hr;
  if (clsid == CLSID{}) return REGDB_E_CLASSNOTREG;
  if (clsid == CLSID_StdOleLink) return load_link(storage, iid, site, out);
  IUnknown* object = nullptr;
  hr = com::co_create_instance(clsid, nullptr, kServerContexts, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  hr = finish(object, iid, site, storage, true, out);
  object->Release();
  return hr;
}

HRESULT ole_create_from_file(const char16_t* file, REFIID iid, IOleClientSite* site, IStorage* storage, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!file || !storage) return E_INVALIDARG;
  // Only a compound file that holds an object becomes one: there is no
  // packager for other files.
  const HRESULT kind = stg::is_storage_file(file);
  if (kind == STG_E_FILENOTFOUND) return kind;
  if (kind != S_OK) return REGDB_E_CLASSNOTREG;
  IStorage* source = nullptr;
  HRESULT hr = stg::open_storage(file, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &source);
  if (FAILED(hr)) return hr;
  hr = source->CopyTo(0, nullptr, nullptr, storage);
  source->Release();
  if (FAILED(hr)) return hr;
  return ole_load(storage, iid, site, out);
}

HRESULT ole_save(IPersistStorage* object, IStorage* storage, std::int32_t sameAsLoad) {
  if (!object || !storage) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = object->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = write_class_stg(storage, clsid);
  if (SUCCEEDED(hr)) hr = object->Save(storage, sameAsLoad);
  return hr;
}

HRESULT read_class_stg(IStorage* storage, CLSID* out) {
  if (!storage || !out) return E_INVALIDARG;
  STATSTG stat{};
  const HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  *out = stat.clsid;
  return S_OK;
}

HRESULT write_class_stg(IStorage* storage, const CLSID& clsid) {
  return storage ? storage->SetClass(clsid) : E_INVALIDARG;
}

HRESULT ole_run(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IRunnableObject* run = query<IRunnableObject>(object, IID_IRunnableObject);
  if (!run) return S_OK;
  const HRESULT hr = run->Run(nullptr);
  run->Release();
  return hr;
}

bool ole_is_running(IOleObject* object) {
  if (!object) return false;
  IRunnableObject* run = query<IRunnableObject>(object, IID_IRunnableObject);
  if (!run) return true;
  const bool running = run->IsRunning() != 0;
  run->Release();
  return running;
}

HRESULT ole_lock_running(IUnknown* object, std::int32_t lock, std::int32_t lastUnlockCloses) {
  IRunnableObject* run = query<IRunnableObject>(object, IID_IRunnableObject);
  if (!run) return S_OK;
  const HRESULT hr = run->LockRunning(lock, lastUnlockCloses);
  run->Release();
  return hr;
}

HRESULT ole_set_contained_object(IUnknown* object, std::int32_t contained) {
  IRunnableObject* run = query<IRunnableObject>(object, IID_IRunnableObject);
  if (!run) return S_OK;
  const HRESULT hr = run->SetContainedObject(contained);
  run->Release();
  return hr;
}

namespace {

// The storage a data object offers as an embedding, or null.
IStorage* offered_storage(IDataObject* data) {
  for (const char16_t* name : {u"Embedded Object", u"Embed Source"}) {
    FORMATETC f{static_cast<CLIPFORMAT>(clip::register_clipboard_format(name)), nullptr, DVASPECT_CONTENT, -1,
                TYMED_ISTORAGE};
    STGMEDIUM m{};
    if (data->QueryGetData(&f) != S_OK || FAILED(data->GetData(&f, &m))) continue;
    if (m.tymed == TYMED_ISTORAGE && m.pstg) {
      IStorage* s = m.pstg;
      s->AddRef();
      release_stg_medium(&m);
      return s;
    }
    release_stg_medium(&m);
  }
  return nullptr;
}

}  // namespace

HRESULT ole_query_create_from_data(IDataObject* data) {
  if (!data) return E_INVALIDARG;
  if (IStorage* s = offered_storage(data)) {
    s->Release();
    return S_OK;
  }
  IPersistStorage* persist = query<IPersistStorage>(data, IID_IPersistStorage);
  if (!persist) return S_FALSE;
  persist->Release();
  return S_OK;
}

HRESULT ole_create_from_data(IDataObject* data, REFIID iid, std::uint32_t, FORMATETC*, IOleClientSite* site,
                             IStorage* storage, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data || !storage) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (IStorage* offered = offered_storage(data)) {
    hr = offered->CopyTo(0, nullptr, nullptr, storage);
    offered->Release();
  } else if (IPersistStorage* persist = query<IPersistStorage>(data, IID_IPersistStorage)) {
    hr = ole_save(persist, storage, 0);
    if (SUCCEEDED(hr)) persist->SaveCompleted(nullptr);
    persist->Release();
  } else {
    return DV_E_FORMATETC;
  }
  if (FAILED(hr)) return hr;
  return ole_load(storage, iid, site, out);
}

HRESULT ole_draw(IUnknown* object, std::uint32_t aspect, void* dc, const gdi::Rect* bounds) {
  IViewObject* view = query<IViewObject>(object, IID_IViewObject);
  if (!view) return E_NOINTERFACE;
  const RECTL r = bounds ? *bounds : RECTL{};
  const HRESULT hr = view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &r, nullptr, nullptr, 0);
  view->Release();
  return hr;
}

// ---- Shared in-place menus ----

namespace {

struct MenuDescriptor {
  HMENU shared;
  OLEMENUGROUPWIDTHS widths;
};
constexpr char16_t kDescriptorProp[] = u"KVOLEMENUDESC";
constexpr char16_t kObjectProp[] = u"KVOLEMENUOBJ";
// The frame's own procedure while the descriptor's routing stands in front of it.
constexpr char16_t kFrameProcProp[] = u"KVOLEMENUPROC";
// Which side's popup the frame opened last: 1 the object's, 2 the container's.
constexpr char16_t kLastPopupProp[] = u"KVOLEMENULAST";

// The live descriptors: a handle is followed only when it is one of them.
std::mutex g_descriptorsLock;
std::unordered_set<MenuDescriptor*>& descriptors() {
  static auto* live = new std::unordered_set<MenuDescriptor*>;
  return *live;
}
bool live(HOLEMENU h) {
  std::lock_guard lock(g_descriptorsLock);
  return descriptors().count(static_cast<MenuDescriptor*>(h)) != 0;
}

// Whether the popup is, or lies inside, a popup of the given top-level item.
bool holds_popup(HMENU menu, HMENU popup) {
  if (menu == popup) return true;
  for (std::int32_t i = 0, n = usr::get_menu_item_count(menu); i < n; ++i) {
    HMENU sub = usr::get_sub_menu(menu, i);
    if (sub && holds_popup(sub, popup)) return true;
  }
  return false;
}

// Whether a command id is an item of the popup or of one inside it.
bool holds_command(HMENU menu, std::uint32_t id) {
  for (std::int32_t i = 0, n = usr::get_menu_item_count(menu); i < n; ++i) {
    HMENU sub = usr::get_sub_menu(menu, i);
    if (sub ? holds_command(sub, id) : usr::get_menu_item_id(menu, i) == id) return true;
  }
  return false;
}

// Whether a top-level popup of the object's groups (1, 3 and 5), or of the
// container's (0, 2 and 4), of the shared menu passes the test.
template <class Test>
bool in_groups(const MenuDescriptor& d, bool objects, Test test) {
  std::int32_t position = 0;
  for (int group = 0; group < 6; ++group) {
    for (std::int32_t k = 0; k < d.widths.width[group]; ++k, ++position) {
      HMENU top = usr::get_sub_menu(d.shared, position);
      if ((group % 2 == 1) == objects && top && test(top)) return true;
    }
  }
  return false;
}

// The frame's procedure while a descriptor is installed: menu commands and
// popups of the object's groups go to the object's window, the rest to the
// frame's own procedure. A command id that both sides' groups hold goes
// where the popup opened last belongs.
LRESULT routing_proc(HWND frame, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  const auto own = reinterpret_cast<WNDPROC>(usr::get_prop(frame, kFrameProcProp));
  auto* d = static_cast<MenuDescriptor*>(usr::get_prop(frame, kDescriptorProp));
  auto* object = static_cast<HWND>(usr::get_prop(frame, kObjectProp));
  if (d && live(d) && object) {
    if (message == WM_INITMENUPOPUP) {
      const auto popup = reinterpret_cast<HMENU>(wParam);
      const bool objects = in_groups(*d, true, [&](HMENU top) { return holds_popup(top, popup); });
      usr::set_prop(frame, kLastPopupProp, reinterpret_cast<void*>(std::uintptr_t{objects ? 1u : 2u}));
      if (objects) return usr::send_message(object, message, wParam, lParam);
    } else if (message == WM_COMMAND && lParam == 0 && (wParam >> 16) == 0) {
      const auto id = static_cast<std::uint32_t>(wParam & 0xFFFF);
      const auto holds = [&](HMENU top) { return holds_command(top, id); };
      bool objects = in_groups(*d, true, holds);
      if (objects && in_groups(*d, false, holds))
        objects = reinterpret_cast<std::uintptr_t>(usr::get_prop(frame, kLastPopupProp)) == 1;
      if (objects) return usr::send_message(object, message, wParam, lParam);
    }
  }
  return own ? usr::call_window_proc(own, frame, message, wParam, lParam) : usr::def_window_proc(frame, message, wParam, lParam);
}

void route_frame(HWND frame) {
  if (usr::get_prop(frame, kFrameProcProp)) return;
  const std::intptr_t own = usr::set_window_long_ptr(frame, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&routing_proc));
  usr::set_prop(frame, kFrameProcProp, reinterpret_cast<void*>(own));
}

void unroute_frame(HWND frame) {
  usr::remove_prop(frame, kLastPopupProp);
  void* own = usr::remove_prop(frame, kFrameProcProp);
  if (own) usr::set_window_long_ptr(frame, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(own));
}

}  // namespace

HOLEMENU ole_create_menu_descriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths) {
  if (!shared || !widths) return nullptr;
  auto* d = new MenuDescriptor{shared, *widths};
  std::lock_guard lock(g_descriptorsLock);
  descriptors().insert(d);
  return d;
}

HRESULT ole_destroy_menu_descriptor(HOLEMENU descriptor) {
  auto* d = static_cast<MenuDescriptor*>(descriptor);
  {
    std::lock_guard lock(g_descriptorsLock);
    if (!descriptors().erase(d)) return E_INVALIDARG;
  }
  delete d;
  return S_OK;
}

HRESULT ole_set_menu_descriptor(HOLEMENU descriptor, HWND frame, HWND activeObject, IUnknown*, IUnknown*) {
  if (!frame || !usr::is_window(frame)) return E_INVALIDARG;
  if (!descriptor) {
    unroute_frame(frame);
    usr::remove_prop(frame, kDescriptorProp);
    usr::remove_prop(frame, kObjectProp);
    return S_OK;
  }
  if (!live(descriptor) || !activeObject || !usr::is_window(activeObject)) return E_INVALIDARG;
  usr::set_prop(frame, kDescriptorProp, descriptor);
  usr::set_prop(frame, kObjectProp, activeObject);
  route_frame(frame);
  return S_OK;
}

HOLEMENU ole_menu_descriptor_of(HWND frame, HWND* activeObject) {
  if (activeObject) *activeObject = frame ? static_cast<HWND>(usr::get_prop(frame, kObjectProp)) : nullptr;
  return frame ? usr::get_prop(frame, kDescriptorProp) : nullptr;
}

HMENU ole_menu_descriptor_menu(HOLEMENU descriptor, OLEMENUGROUPWIDTHS* widths) {
  auto* d = live(descriptor) ? static_cast<MenuDescriptor*>(descriptor) : nullptr;
  if (widths) *widths = d ? d->widths : OLEMENUGROUPWIDTHS{};
  return d ? d->shared : nullptr;
}

}  // namespace kvp::ole

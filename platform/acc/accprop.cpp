// The property services: servers registered for the objects of windows,
// asked by the standard objects for the properties they were registered for.
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/acc/acc.h"

namespace kvp::acc {

namespace {

// A window's identity string: the window, the object id and the child id.
struct HwndIdentity {
  std::uint32_t mark;
  std::uint32_t objectId;
  std::uint32_t childId;
  std::uint32_t reserved;
  std::uint64_t window;
};
constexpr std::uint32_t kIdentityMark = 0x4B564831;  // "KVH1"

struct Annotation {
  HWND window;
  std::uint32_t objectId;
  std::uint32_t childId;
  GUID property;
  IAccPropServer* server;
  std::int32_t scope;
};

struct Annotations {
  std::mutex m;
  std::vector<Annotation> rows;
};

Annotations& annotations() {
  static auto* a = new Annotations();
  return *a;
}

// Takes out the rows of windows that are gone; their servers are released
// by the caller, outside the lock.
void take_dead(std::vector<Annotation>& rows, std::vector<IAccPropServer*>* released) {
  for (auto it = rows.begin(); it != rows.end();) {
    if (!usr::is_window(it->window)) {
      released->push_back(it->server);
      it = rows.erase(it);
    } else {
      ++it;
    }
  }
}

void release_all(const std::vector<IAccPropServer*>& servers) {
  for (IAccPropServer* s : servers) s->Release();
}

class PropServices final : public IAccPropServices {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    IAccPropServices* self = this;
    return query_rows(iid, out, refs_, {{&IID_IUnknown, self}, {&IID_IAccPropServices, self}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }

  HRESULT SetHwndPropServer(HWND window, std::uint32_t objectId, std::uint32_t childId, const GUID* properties,
                            std::int32_t count, IAccPropServer* server, std::int32_t scope) override {
    if (!usr::is_window(window) || !server || count < 0 || (count > 0 && !properties)) return E_INVALIDARG;
    if (scope != ANNO_THIS && scope != ANNO_CONTAINER) return E_INVALIDARG;
    std::vector<IAccPropServer*> released;
    {
      Annotations& a = annotations();
      std::lock_guard<std::mutex> hold(a.m);
      take_dead(a.rows, &released);
      for (std::int32_t i = 0; i < count; ++i) {
        drop(a.rows, window, objectId, childId, properties[i], &released);
        server->AddRef();
        a.rows.push_back(Annotation{window, objectId, childId, properties[i], server, scope});
      }
    }
    release_all(released);
    return S_OK;
  }

  HRESULT ClearHwndProps(HWND window, std::uint32_t objectId, std::uint32_t childId, const GUID* properties,
                         std::int32_t count) override {
    if (count < 0 || (count > 0 && !properties)) return E_INVALIDARG;
    std::vector<IAccPropServer*> released;
    {
      Annotations& a = annotations();
      std::lock_guard<std::mutex> hold(a.m);
      for (std::int32_t i = 0; i < count; ++i) drop(a.rows, window, objectId, childId, properties[i], &released);
    }
    release_all(released);
    return S_OK;
  }

 private:
  static void drop(std::vector<Annotation>& rows, HWND window, std::uint32_t objectId, std::uint32_t childId,
                   const GUID& property, std::vector<IAccPropServer*>* released) {
    for (auto it = rows.begin(); it != rows.end();) {
      if (it->window == window && it->objectId == objectId && it->childId == childId && it->property == property) {
        released->push_back(it->server);
        it = rows.erase(it);
      } else {
        ++it;
      }
    }
  }

  RefCount refs_;
};

}  // namespace

HRESULT create_prop_services(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* services = new PropServices();
  const HRESULT hr = services->QueryInterface(iid, out);
  services->Release();
  return hr;
}

bool decompose_hwnd_identity(const std::uint8_t* identity, std::uint32_t length, HWND* window,
                             std::uint32_t* objectId, std::uint32_t* childId) {
  if (!identity || length != sizeof(HwndIdentity)) return false;
  HwndIdentity id;
  std::memcpy(&id, identity, sizeof id);
  if (id.mark != kIdentityMark) return false;
  if (window) *window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id.window));
  if (objectId) *objectId = id.objectId;
  if (childId) *childId = id.childId;
  return true;
}

HRESULT annotated_property(HWND window, std::uint32_t objectId, std::uint32_t childId, const GUID& property,
                           Variant* value) {
  if (!value) return E_INVALIDARG;
  *value = Variant{};
  IAccPropServer* server = nullptr;
  std::vector<IAccPropServer*> released;
  {
    Annotations& a = annotations();
    std::lock_guard<std::mutex> hold(a.m);
    take_dead(a.rows, &released);
    for (const Annotation& row : a.rows) {
      if (row.window != window || row.objectId != objectId || !(row.property == property)) continue;
      if (row.childId != childId && !(row.scope == ANNO_CONTAINER && row.childId == CHILDID_SELF)) continue;
      server = row.server;
      server->AddRef();
      break;
    }
  }
  release_all(released);
  if (!server) return S_FALSE;
  HwndIdentity id{kIdentityMark, objectId, childId, 0,
                  static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window))};
  std::uint8_t bytes[sizeof id];
  std::memcpy(bytes, &id, sizeof id);
  std::int32_t has = 0;
  const HRESULT hr = server->GetPropValue(bytes, sizeof bytes, property, value, &has);
  server->Release();
  if (hr < 0) return hr;
  return has ? S_OK : S_FALSE;
}

std::size_t annotation_count() {
  std::vector<IAccPropServer*> released;
  std::size_t n = 0;
  {
    Annotations& a = annotations();
    std::lock_guard<std::mutex> hold(a.m);
    take_dead(a.rows, &released);
    n = a.rows.size();
  }
  release_all(released);
  return n;
}

}  // namespace kvp::acc

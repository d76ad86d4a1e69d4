// The OLE container of the virtual machine, bound by name from the loaded
// "kvvm.dll", or in the second build the container compiled into it. The
// base class is the missing layer: no control is made and every request
// answers RP_OLE_NO_LAYER.
#include "engine/styles/ole/rpolelayer.h"

#include <atomic>
#include <mutex>

#include "base/seams/seams.h"
#include "engine/buildvariant.h"
#include "platform/dl/dl.h"

std::uint32_t RPOleLayer::Create(const KVROI_ControlCreateInfo*, void** control) {
  if (control) *control = nullptr;
  return RP_OLE_NO_LAYER;
}
std::uint32_t RPOleLayer::Destroy(void*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::SetClientSite(void*, IROIClientSite*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::SetDisplayType(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::SetContentsAllowed(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::SetLinkUpdateOptions(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::SetIsDropTarget(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::int32_t RPOleLayer::SetDisplayName(void*, const char16_t*) { return -4008; }
std::int32_t RPOleLayer::SetBinary(void*, const void*) { return -4008; }
std::uint32_t RPOleLayer::Activate(void*, KVROI_ActivateInfo*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::InPlaceDeactivate(void*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::InPlaceWindowActivated(void*, std::int32_t, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::InPlaceResizeBorder(void*, std::int32_t, const kvp::gdi::Rect*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::GetIsOCX(void*, std::int32_t* out) {
  if (out) *out = 0;
  return RP_OLE_NO_LAYER;
}
std::int32_t RPOleLayer::GetIUnknown(void*, kvp::IUnknown** out) {
  if (out) *out = nullptr;
  return -4008;
}
std::uint32_t RPOleLayer::SaveSameStorage(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::Show(void*, const KVROI_DrawInfo*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::InsertClass(void*, const KVROI_InsertClassInfo*) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::Open(void*, const KVROI_OpenInfo*) { return RP_OLE_NO_LAYER; }
std::int32_t RPOleLayer::GetBinary(void*, KVROI_BinaryInfo* out) {
  if (out) *out = KVROI_BinaryInfo{};
  return -4008;
}
std::int32_t RPOleLayer::FreeBinary(void*, KVROI_BinaryInfo*) { return -4008; }
std::int32_t RPOleLayer::HasBinary(void*, std::int32_t* out) {
  if (out) *out = 0;
  return -4008;
}
std::uint32_t RPOleLayer::DrawMode(void*, std::int32_t) { return RP_OLE_NO_LAYER; }
std::uint32_t RPOleLayer::Clear(void*) { return RP_OLE_NO_LAYER; }

namespace {

using Control = KVROICONTROL*;

struct Exports {
  std::uint32_t (*create)(const KVROI_ControlCreateInfo*, Control*);
  std::uint32_t (*destroy)(Control);
  std::uint32_t (*setClientSite)(Control, IROIClientSite*);
  std::uint32_t (*setDisplayType)(Control, std::int32_t);
  std::uint32_t (*setContentsAllowed)(Control, std::int32_t);
  std::uint32_t (*setLinkUpdateOptions)(Control, std::int32_t);
  std::uint32_t (*setIsDropTarget)(Control, std::int32_t);
  std::int32_t (*setDisplayName)(Control, const char16_t*);
  std::int32_t (*setBinary)(Control, const void*);
  std::uint32_t (*activate)(Control, KVROI_ActivateInfo*);
  std::uint32_t (*inPlaceDeactivate)(Control);
  std::uint32_t (*inPlaceWindowActivated)(Control, std::int32_t, std::int32_t);
  std::uint32_t (*inPlaceResizeBorder)(Control, std::int32_t, const kvp::gdi::Rect*);
  std::uint32_t (*getIsOCX)(Control, std::int32_t*);
  std::int32_t (*getIUnknown)(Control, kvp::IUnknown**);
  std::uint32_t (*saveSameStorage)(Control, std::int32_t);
  std::uint32_t (*show)(Control, const KVROI_DrawInfo*);
  std::uint32_t (*insertClass)(Control, const KVROI_InsertClassInfo*);
  std::uint32_t (*open)(Control, const KVROI_OpenInfo*);
  std::int32_t (*getBinary)(Control, KVROI_BinaryInfo*);
  std::int32_t (*freeBinary)(Control, KVROI_BinaryInfo*);
  std::int32_t (*hasBinary)(Control, std::int32_t*);
  std::uint32_t (*drawMode)(Control, std::int32_t);
  std::uint32_t (*clear)(Control);
};

template <typename F>
bool bind(kvp::HMODULE vm, const char* name, F* out) {
  *out = reinterpret_cast<F>(kvp::dl::get_proc_address(vm, name));
  return *out != nullptr;
}

std::mutex g_bindLock;
std::atomic<const Exports*> g_bound{nullptr};
Exports g_exports{};

// kvvm's exports, bound once kvvm is loaded; none before (tried again
// later). The second build uses its own container.
const Exports* vm() {
  if constexpr (kvengine::kSecondBuild) {
    // Its own container, compiled into it.
    static const Exports own{KVROI_ControlCreate,
                             KVROI_ControlDestroy,
                             KVROI_ControlSetIROIClientSite,
                             KVROI_ControlSetDisplayType,
                             KVROI_ControlSetContentsAllowed,
                             KVROI_ControlSetLinkUpdateOptions,
                             KVROI_ControlSetIsDropTarget,
                             KVROI_ControlSetDisplayName,
                             KVROI_ControlSetBinary,
                             KVROI_ControlActivate,
                             KVROI_ControlInPlaceDeactivate,
                             KVROI_ControlInPlaceWindowActivated,
                             KVROI_ControlInPlaceResizeBorder,
                             KVROI_ControlGetIsOCX,
                             KVROI_ControlGetIUnknown,
                             KVROI_ControlSaveSameStorage,
                             KVROI_ControlShow,
                             KVROI_ControlInsertClass,
                             KVROI_ControlOpen,
                             KVROI_ControlGetBinary,
                             KVROI_ControlFreeBinary,
                             KVROI_ControlHasBinary,
                             KVROI_ControlDrawMode,
                             KVROI_ControlClear};
    return &own;
  }
  if (const Exports* done = g_bound.load(std::memory_order_acquire)) return done;
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (const Exports* done = g_bound.load(std::memory_order_relaxed)) return done;
  const kvp::HMODULE m = kvp::dl::loaded_module(u"kvvm.dll");
  if (!m) return nullptr;
  Exports e{};
  const bool all =
      bind(m, "KVROI_ControlCreate", &e.create) && bind(m, "KVROI_ControlDestroy", &e.destroy) &&
      bind(m, "KVROI_ControlSetIROIClientSite", &e.setClientSite) &&
      bind(m, "KVROI_ControlSetDisplayType", &e.setDisplayType) &&
      bind(m, "KVROI_ControlSetContentsAllowed", &e.setContentsAllowed) &&
      bind(m, "KVROI_ControlSetLinkUpdateOptions", &e.setLinkUpdateOptions) &&
      bind(m, "KVROI_ControlSetIsDropTarget", &e.setIsDropTarget) &&
      bind(m, "KVROI_ControlSetDisplayName", &e.setDisplayName) && bind(m, "KVROI_ControlSetBinary", &e.setBinary) &&
      bind(m, "KVROI_ControlActivate", &e.activate) &&
      bind(m, "KVROI_ControlInPlaceDeactivate", &e.inPlaceDeactivate) &&
      bind(m, "KVROI_ControlInPlaceWindowActivated", &e.inPlaceWindowActivated) &&
      bind(m, "KVROI_ControlInPlaceResizeBorder", &e.inPlaceResizeBorder) &&
      bind(m, "KVROI_ControlGetIsOCX", &e.getIsOCX) && bind(m, "KVROI_ControlGetIUnknown", &e.getIUnknown) &&
      bind(m, "KVROI_ControlSaveSameStorage", &e.saveSameStorage) && bind(m, "KVROI_ControlShow", &e.show) &&
      bind(m, "KVROI_ControlInsertClass", &e.insertClass) && bind(m, "KVROI_ControlOpen", &e.open) &&
      bind(m, "KVROI_ControlGetBinary", &e.getBinary) && bind(m, "KVROI_ControlFreeBinary", &e.freeBinary) &&
      bind(m, "KVROI_ControlHasBinary", &e.hasBinary) && bind(m, "KVROI_ControlDrawMode", &e.drawMode) &&
      bind(m, "KVROI_ControlClear", &e.clear);
  if (!all) return nullptr;
  g_exports = e;
  g_bound.store(&g_exports, std::memory_order_release);
  return &g_exports;
}

Control as(void* control) { return static_cast<Control>(control); }

// The layer over kvvm's exports; the missing layer's answers until they
// are bound.
class VmLayer final : public RPOleLayer {
 public:
  std::uint32_t Create(const KVROI_ControlCreateInfo* info, void** control) override {
    const Exports* e = vm();
    if (!e) return RPOleLayer::Create(info, control);
    Control made = nullptr;
    const std::uint32_t status = e->create(info, &made);
    if (control) *control = made;
    return status;
  }
  std::uint32_t Destroy(void* c) override { return vm() ? vm()->destroy(as(c)) : RPOleLayer::Destroy(c); }
  std::uint32_t SetClientSite(void* c, IROIClientSite* s) override {
    return vm() ? vm()->setClientSite(as(c), s) : RPOleLayer::SetClientSite(c, s);
  }
  std::uint32_t SetDisplayType(void* c, std::int32_t v) override {
    return vm() ? vm()->setDisplayType(as(c), v) : RPOleLayer::SetDisplayType(c, v);
  }
  std::uint32_t SetContentsAllowed(void* c, std::int32_t v) override {
    return vm() ? vm()->setContentsAllowed(as(c), v) : RPOleLayer::SetContentsAllowed(c, v);
  }
  std::uint32_t SetLinkUpdateOptions(void* c, std::int32_t v) override {
    return vm() ? vm()->setLinkUpdateOptions(as(c), v) : RPOleLayer::SetLinkUpdateOptions(c, v);
  }
  std::uint32_t SetIsDropTarget(void* c, std::int32_t v) override {
    return vm() ? vm()->setIsDropTarget(as(c), v) : RPOleLayer::SetIsDropTarget(c, v);
  }
  std::int32_t SetDisplayName(void* c, const char16_t* n) override {
    return vm() ? vm()->setDisplayName(as(c), n) : RPOleLayer::SetDisplayName(c, n);
  }
  std::int32_t SetBinary(void* c, const void* b) override {
    return vm() ? vm()->setBinary(as(c), b) : RPOleLayer::SetBinary(c, b);
  }
  std::uint32_t Activate(void* c, KVROI_ActivateInfo* q) override {
    return vm() ? vm()->activate(as(c), q) : RPOleLayer::Activate(c, q);
  }
  std::uint32_t InPlaceDeactivate(void* c) override {
    return vm() ? vm()->inPlaceDeactivate(as(c)) : RPOleLayer::InPlaceDeactivate(c);
  }
  std::uint32_t InPlaceWindowActivated(void* c, std::int32_t f, std::int32_t a) override {
    return vm() ? vm()->inPlaceWindowActivated(as(c), f, a) : RPOleLayer::InPlaceWindowActivated(c, f, a);
  }
  std::uint32_t InPlaceResizeBorder(void* c, std::int32_t m, const kvp::gdi::Rect* r) override {
    return vm() ? vm()->inPlaceResizeBorder(as(c), m, r) : RPOleLayer::InPlaceResizeBorder(c, m, r);
  }
  std::uint32_t GetIsOCX(void* c, std::int32_t* out) override {
    return vm() ? vm()->getIsOCX(as(c), out) : RPOleLayer::GetIsOCX(c, out);
  }
  std::int32_t GetIUnknown(void* c, kvp::IUnknown** out) override {
    return vm() ? vm()->getIUnknown(as(c), out) : RPOleLayer::GetIUnknown(c, out);
  }
  std::uint32_t SaveSameStorage(void* c, std::int32_t f) override {
    return vm() ? vm()->saveSameStorage(as(c), f) : RPOleLayer::SaveSameStorage(c, f);
  }
  std::uint32_t Show(void* c, const KVROI_DrawInfo* q) override {
    return vm() ? vm()->show(as(c), q) : RPOleLayer::Show(c, q);
  }
  std::uint32_t InsertClass(void* c, const KVROI_InsertClassInfo* q) override {
    return vm() ? vm()->insertClass(as(c), q) : RPOleLayer::InsertClass(c, q);
  }
  std::uint32_t Open(void* c, const KVROI_OpenInfo* q) override {
    return vm() ? vm()->open(as(c), q) : RPOleLayer::Open(c, q);
  }
  std::int32_t GetBinary(void* c, KVROI_BinaryInfo* out) override {
    return vm() ? vm()->getBinary(as(c), out) : RPOleLayer::GetBinary(c, out);
  }
  std::int32_t FreeBinary(void* c, KVROI_BinaryInfo* record) override {
    return vm() ? vm()->freeBinary(as(c), record) : RPOleLayer::FreeBinary(c, record);
  }
  std::int32_t HasBinary(void* c, std::int32_t* out) override {
    return vm() ? vm()->hasBinary(as(c), out) : RPOleLayer::HasBinary(c, out);
  }
  std::uint32_t DrawMode(void* c, std::int32_t mode) override {
    return vm() ? vm()->drawMode(as(c), mode) : RPOleLayer::DrawMode(c, mode);
  }
  std::uint32_t Clear(void* c) override { return vm() ? vm()->clear(as(c)) : RPOleLayer::Clear(c); }
};

VmLayer g_vmLayer;
std::atomic<RPOleLayer*> g_layer{nullptr};
// The default layer asks the virtual machine's OLE layer (this build's own
// container in the second build).
KV_SEAM_REGISTER_ONE(g_layerRegistration, "rpSetOleLayer", "oleLayer", g_layer.load() == nullptr, KV_SEAM_REAL);

}  // namespace

RPOleLayer* rpSetOleLayer(RPOleLayer* layer) { return g_layer.exchange(layer); }

RPOleLayer& rpOleLayer() {
  RPOleLayer* installed = g_layer.load();
  return installed ? *installed : g_vmLayer;
}

bool rpOleLayerBound() { return vm() != nullptr; }

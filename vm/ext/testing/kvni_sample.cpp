// A small extension library for the tests: a counter class whose native
// objects add up what they are given, a global function, native objects for
// objects that stand for them (proxies), a visual class that makes its
// window (through the platform's window manager) and draws its picture, and
// a log of what the runtime asked of it.
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "vm/ext/kvni.h"

#define KVNI_SAMPLE_API extern "C" __attribute__((visibility("default")))

// Built twice: as a library of UTF-16 text, and with KVNI_SAMPLE_NARROW as a
// library of 8-bit text (no version entry), whose texts cross as char.
#ifdef KVNI_SAMPLE_NARROW
#define KVNI_TEXT(s) reinterpret_cast<const char16_t*>(s)
#else
#define KVNI_TEXT(s) u##s
#endif

namespace {

struct Log {
  std::int32_t namesRead = 0;
  std::int32_t created = 0;
  std::int32_t destroyed = 0;
  std::int32_t attached = 0;
  std::int32_t detached = 0;
  std::int32_t remotesDestroyed = 0;
  std::int32_t remoteCalls = 0;
  KVDrawInfo drawn{};
  std::u16string drawnClass;
  std::uint32_t gaugeExStyle = 0;  // the extended style the last gauge window was asked for
};
Log g_log;

class Counter final : public IKV_NativeObject {
 public:
  Counter(IKV_Session* session, KVObject object) {
    // The methods' ids, found once in the script class.
    KVClass cls = session->GetClass(object);
    add_ = session->FindMethod(cls, KVNI_TEXT("add"), 0, KVNI_TEXT("LL"), 1);
    label_ = session->FindMethod(cls, KVNI_TEXT("label"), 0, KVNI_TEXT(""), 1);
    bump_ = session->FindMethod(cls, KVNI_TEXT("bump"), 0, KVNI_TEXT("QRL"), 1);
    fail_ = session->FindMethod(cls, KVNI_TEXT("fail"), 0, KVNI_TEXT(""), 1);
    total_ = session->FindField(cls, KVNI_TEXT("total"));
    // The class's name reads back in the library's own text.
    const auto* name = reinterpret_cast<const char*>(session->GetClassName(cls));
#ifdef KVNI_SAMPLE_NARROW
    if (name && std::string(name) == "u_narrow") ++g_log.namesRead;
#else
    if (name && std::u16string(reinterpret_cast<const char16_t*>(name)) == u"u_counter") ++g_log.namesRead;
#endif
  }
  std::int32_t Invoke(IKV_Session* session, KVObject object, std::uint16_t id, KVCallInfo* call) override {
    if (id == add_) {
      IKV_Value* a = call->pArgs->getAt(0);
      sum_ += a->getLong();
      a->setLong(0);  // by value: the caller's variable keeps its value
      session->SetLongField(object, total_, sum_);
      return call->returnValue->setLong(sum_);
    }
    if (id == label_) return call->returnValue->setText(KVNI_TEXT("counter"));
    if (id == bump_) {
      IKV_Value* a = call->pArgs->getAt(0);
      return a->setLong(a->getLong() + 1);
    }
    return 5;  // fail and anything unknown
  }
  void Destroy() override {
    ++g_log.destroyed;
    delete this;
  }

 private:
  std::int32_t sum_ = 0;
  std::uint16_t add_, label_, bump_, fail_, total_;
};

bool named(const char16_t* given, const char* name) {
#ifdef KVNI_SAMPLE_NARROW
  return std::string(reinterpret_cast<const char*>(given)) == name;
#else
  return std::u16string(given) == std::u16string(name, name + std::char_traits<char>::length(name));
#endif
}

// The native object of a proxy: "add" keeps a sum, "greet" answers a text,
// anything else fails.
class Remote final : public IKV_ProxyNativeObject {
 public:
  std::int32_t InvokeByName(IKV_Session*, KVObject, const char16_t* method, KVCallInfo* call) override {
    ++g_log.remoteCalls;
    if (named(method, "add")) {
      sum_ += call->pArgs->getAt(0)->getLong();
      return call->returnValue->setLong(sum_);
    }
    if (named(method, "greet")) return call->returnValue->setText(KVNI_TEXT("hello"));
    if (named(method, "take")) return 0;
    return 7;
  }
  void* GetModule() override {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&module_marker), &info) ? info.dli_fbase : nullptr;
  }
  void Destroy() override {
    ++g_log.remotesDestroyed;
    delete this;
  }

 private:
  static void module_marker() {}
  std::int32_t sum_ = 0;
};

// A visual class: a window of its own class "kvgauge" ("boom" as its name
// makes creation throw) and one event, 5, for message 0x201 (message 0xDEAD
// throws).
constexpr const char16_t* kGaugeClass = u"kvgauge";

class Gauge final : public IKV_VisualNativeObject {
 public:
  std::int32_t Invoke(IKV_Session*, KVObject, std::uint16_t, KVCallInfo*) override { return 0; }
  void Destroy() override { delete this; }
  void Reserved3() override {}
  const char16_t* GetWindowClassName(std::int32_t) override { return kGaugeClass; }
  void* CreateControl(std::uint32_t exStyle, const char16_t* windowName, std::uint32_t style, std::int32_t x,
                      std::int32_t y, std::int32_t width, std::int32_t height, void* parent,
                      void* instance) override {
    if (named(windowName, "boom")) throw std::runtime_error("no window");
    g_log.gaugeExStyle = exStyle;
    kvp::usr::WindowClass wc{};
    if (!kvp::usr::get_class_info(nullptr, kGaugeClass, &wc)) {
      wc.proc = kvp::usr::def_window_proc;
      wc.className = kGaugeClass;
      kvp::usr::register_class(wc);
    }
    return kvp::usr::create_window(exStyle, kGaugeClass, u"", style, x, y, width, height,
                                   static_cast<kvp::HWND>(parent), nullptr, static_cast<kvp::HINSTANCE>(instance),
                                   nullptr);
  }
  std::uint16_t GetEventId(void*, std::uint32_t message, std::uintptr_t, std::intptr_t) override {
    if (message == 0xDEAD) throw std::runtime_error("no event");
    return message == 0x201 ? 5 : 0xFFFF;
  }
};

}  // namespace

#ifndef KVNI_SAMPLE_NARROW
KVNI_SAMPLE_API std::uint32_t KVX_GetVersion() { return 0x00010000u; }
#endif

namespace {
const void* g_description = nullptr;
}  // namespace

// For the tests: the description the library gives from now on (its own
// again with null), in the library's text.
KVNI_SAMPLE_API void kvni_sample_use_description(const void* text) { g_description = text; }

// What the library implements, as the import of its classes reads it.
KVNI_SAMPLE_API const void* KVX_GetDescription() {
  if (g_description) return g_description;
  return KVNI_TEXT(
      "class u_counter from nonvisualobject\n"
      "function long add(long amount)\n"
      "subroutine bump(ref long value)\n"
      "event long changed(long count)\n"
      "end class\n"
      "class u_dial from userobject\n"
      "end class\n"
      "globalfunctions\n"
      "function long triple(long x)\n"
      "end globalfunctions\n");
}

KVNI_SAMPLE_API std::int32_t KVX_CreateNonVisualObject(IKV_Session* session, KVObject object, const char16_t*,
                                                        IKV_NativeObject** out) {
  ++g_log.created;
  *out = new Counter(session, object);
  return 0;
}

KVNI_SAMPLE_API std::int32_t KVX_CreateVisualObject(IKV_Session*, KVObject, const char16_t*,
                                                     IKV_NativeObject** out) {
  *out = new Gauge;
  return 0;
}

// The picture of the visual class: its place filled in the gauge's blue.
KVNI_SAMPLE_API std::int32_t KVX_DrawVisualObject(void* dc, const char16_t* className, void* drawing) {
  g_log.drawn = *static_cast<const KVDrawInfo*>(drawing);
  if (dc) {
    const KVDrawInfo& d = g_log.drawn;
    const kvp::gdi::Rect place{d.x, d.y, d.x + d.width, d.y + d.height};
    kvp::HBRUSH blue = kvp::gdi::create_solid_brush(kvp::rgb(0x20, 0x60, 0xC0));
    kvp::gdi::fill_rect(static_cast<kvp::HDC>(dc), &place, blue);
    kvp::gdi::delete_object(blue);
  }
#ifdef KVNI_SAMPLE_NARROW
  const std::string name(reinterpret_cast<const char*>(className));
  g_log.drawnClass.assign(name.begin(), name.end());
#else
  g_log.drawnClass = className;
#endif
  return 3;
}

KVNI_SAMPLE_API std::int32_t KVX_InvokeGlobalFunction(IKV_Session*, const char16_t* name, KVCallInfo* call) {
#ifdef KVNI_SAMPLE_NARROW
  if (std::string(reinterpret_cast<const char*>(name)) != "triple") return -1;
#else
  if (std::u16string(name) != u"triple") return -1;
#endif
  return call->returnValue->setLong(3 * call->pArgs->getAt(0)->getLong());
}

KVNI_SAMPLE_API void KVX_Notify(IKV_Session*, std::int32_t code) {
  if (code == kvni::kSessionAttached) ++g_log.attached;
  if (code == kvni::kSessionDetached) ++g_log.detached;
}

// For the tests: what happened so far.
KVNI_SAMPLE_API void kvni_sample_log(std::int32_t* out) {
  out[0] = g_log.created;
  out[1] = g_log.destroyed;
  out[2] = g_log.attached;
  out[3] = g_log.detached;
  out[4] = g_log.namesRead;
  out[5] = g_log.remotesDestroyed;
  out[6] = g_log.remoteCalls;
}

// For the tests: a native object for a proxy.
KVNI_SAMPLE_API IKV_ProxyNativeObject* kvni_sample_new_remote() { return new Remote; }

// For the tests: the last picture drawn and its class name.
KVNI_SAMPLE_API const char16_t* kvni_sample_last_drawing(KVDrawInfo* out) {
  *out = g_log.drawn;
  return g_log.drawnClass.c_str();
}

// For the tests: the extended style the last gauge window was asked for.
KVNI_SAMPLE_API std::uint32_t kvni_sample_gauge_ex_style() { return g_log.gaugeExStyle; }

// Visual extension classes: the window layer's guarded calls into their
// native objects, and pictures of a class drawn by its library.
#include <string>

#include "vm/ext/kvextlib.h"
#include "vm/ext/kvsession.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"

using namespace kvvm::ext;

namespace {

// The library that implements a class: from the first routine slot's
// compiled record, when that routine is a native-extension method.
const char16_t* implementing_library(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  // The lookup gets copies by address, because it may move them to the group and class where the
  // routine was found. The caller's group and class number stay as they were.
  OB_GROUP_DATA* dg = g;
  std::uint16_t dw = w;
  OB_PROTO_ELEMENT* e = ob_get_prototype(c, &dg, &dw, 0);
  const OB_PROTOTYPE* p = e ? e->proto : nullptr;
  // Bits 9 to 11 hold the routine's kind; 0x0C00 gives 6, the native-extension kind.
  if (!p || ((p->bits >> 9) & 7) != 6) return nullptr;
  // The library is an index into a name pool, so it must be read from the section of dg, the group
  // the prototype came from, not of g.
  const auto* section = static_cast<const OB_TYPEDEF*>(dg->typeSection);
  return section ? kvvm::ob::conpool_text(section->names, p->library) : nullptr;
}

}  // namespace

void* ObQsppCreateControl(IKV_VisualNativeObject* native, std::uint32_t exStyle, const char16_t* windowName,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          void* parent, void* instance) {
  void* window = nullptr;
  if (!native) return nullptr;
  // The call runs extension code. When it throws, guarded_call reports it under this name and
  // answers false, and the control is left without a window.
  if (!guarded_call(u"ObQsppCreateControl", [&] {
        window = native->CreateControl(exStyle, windowName, style, x, y, width, height, parent, instance);
      })) {
    return nullptr;
  }
  return window;
}

std::uint16_t ObQsppGetEventID(IKV_VisualNativeObject* native, void* window, std::uint32_t message,
                               std::uintptr_t wParam, std::intptr_t lParam) {
  // Starts as kNotFound, so a missing native object and a failed call look to the caller like a
  // message without an event.
  std::uint16_t event = kvni::kNotFound;
  if (!native) return event;
  if (!guarded_call(u"ObQsppGetEventID", [&] { event = native->GetEventId(window, message, wParam, lParam); })) {
    return kvni::kNotFound;
  }
  return event;
}

std::int32_t DrawQsppObject(ob_this* c, void* deviceContext, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, std::uint16_t groupNumber, std::uint16_t classNumber,
                            std::int32_t arg9, std::int32_t arg10, std::int32_t arg11, std::int32_t flag12,
                            std::int32_t flag13, std::int32_t arg14) {
  if (!c) return 0;
  if (groupNumber == 0xFFFF) return 0;
  OB_GROUP_DATA* g = ob_group_data(c, groupNumber);
  // The session is asked for only once the group is known to exist.
  CKV_Session* session = g ? kvext_session_of(c) : nullptr;
  if (!session) return 0;
  const char16_t* library = implementing_library(c, g, classNumber);
  OBExtensionClass* cls = library ? extension_class(session, g, classNumber, library) : nullptr;
  if (!cls) return 0;
  // Positional: arg11 comes last, after arg14, and the two flags are reduced to 0 or 1.
  KVDrawInfo info{x, y, width, height, arg9, arg10, flag12 ? 1 : 0, flag13 ? 1 : 0, arg14, arg11};
  // The library's own answer is passed on; 0 also stands for every step above that found nothing.
  return cls->library()->draw(deviceContext, cls->name().c_str(), &info);
}

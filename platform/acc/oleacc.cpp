// The platform's accessibility library: the entry points of platform/acc
// under their C names.
#include "platform/acc/acc.h"

#define KVP_OLEACC_EXPORT extern "C" __attribute__((visibility("default")))

KVP_OLEACC_EXPORT kvp::HRESULT AccessibleObjectFromWindow(kvp::HWND window, std::uint32_t objectId, kvp::REFIID iid,
                                                          void** out) {
  return kvp::acc::accessible_object_from_window(window, objectId, iid, out);
}
KVP_OLEACC_EXPORT kvp::HRESULT CreateStdAccessibleObject(kvp::HWND window, std::int32_t objectId, kvp::REFIID iid,
                                                         void** out) {
  return kvp::acc::create_std_accessible_object(window, objectId, iid, out);
}
KVP_OLEACC_EXPORT kvp::LRESULT LresultFromObject(kvp::REFIID iid, kvp::WPARAM wParam, kvp::IUnknown* object) {
  return kvp::acc::lresult_from_object(iid, wParam, object);
}
KVP_OLEACC_EXPORT kvp::HRESULT ObjectFromLresult(kvp::LRESULT result, kvp::REFIID iid, kvp::WPARAM wParam, void** out) {
  return kvp::acc::object_from_lresult(result, iid, wParam, out);
}

/*
 * Lets code call the container's entry points without a link-time dependency on it: each function
 * is a weak reference, so a caller must test its address before the call. KVROI_ControlCreate
 * hands the control back through its second parameter, and the other functions take that pointer
 * first. The types are only forward declared, so this header alone allows passing pointers to them
 * but not looking inside.
 */
#pragma once
// The OLE container's site operations that the window layer calls, bound
// weakly: null where the container (vm/ole/site) is not linked.
#include <cstdint>

#include "vm/export.h"

class KVROICONTROL;
namespace kvp {
class IUnknown;
}
struct KVROI_ControlCreateInfo;
struct KVROI_DrawInfo;

extern "C" {
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlCreate(const KVROI_ControlCreateInfo*, KVROICONTROL**);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlDestroy(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlShow(KVROICONTROL*, const KVROI_DrawInfo*);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlSetBinary(KVROICONTROL*, const void*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetIsDropTarget(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetDisplayType(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetContentsAllowed(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetLinkUpdateOptions(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetSizeMode(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlGetInvisibleAtRuntime(KVROICONTROL*, std::int32_t*);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlSetDisplayName(KVROICONTROL*, const char16_t*);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlAttributeChanged(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSetResizeFlag(KVROICONTROL*, std::int32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlGetIUnknown(KVROICONTROL*, kvp::IUnknown**);
}
// Stands outside the extern "C" block, so its symbol name includes the parameter types; a
// definition with C linkage would not bind to it.
__attribute__((weak)) std::uint32_t KVROI_ControlDoVerb(KVROICONTROL* site, std::int32_t verb);

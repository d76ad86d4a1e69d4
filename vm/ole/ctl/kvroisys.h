#pragma once
// The built-ins of the OLE controls' common class (omcontrol) and of the
// embedded control (omembeddedcontrol) that read and write the object of
// the control's site. Each takes its receiver and arguments from the call,
// sets the call's value and answers 1; 0 without a value when the receiver
// has no site or an argument is missing, and for the property reads also
// when the read fails.
#include <cstdint>

#include "vm/export.h"

struct ob_this;
class KVROICONTROL;

namespace kvvm::ole {

// The object's properties that scripts and the engine read by name.
enum class SiteProperty { ClassLongName, ClassShortName, LinkItem, DocFileName, ObjectData };
// The property as the call's value: 1, or 0 without a site or when the
// read fails.
std::int32_t return_site_property(ob_this* s, KVROICONTROL* site, SiteProperty which);

}  // namespace kvvm::ole

extern "C" {

// classlongname, classshortname: the object's full or short user type.
KVVM_API std::int32_t KVROI_ControlsysGetClassLongName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysGetClassShortName(ob_this* s, std::uint32_t argCount);
// getdata(format, ref string | ref blob), setdata(format, string | blob):
// the format is a number or a registered format name (null or "" is
// CF_UNICODETEXT, 13). Integer 0, or -1 when the transfer fails (the
// variable is then unchanged).
KVVM_API std::int32_t KVROI_ControlsysGetDataString(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysGetDataBinary(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysSetDataString(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysSetDataBinary(ob_this* s, std::uint32_t argCount);
// getnativepointer(ref unsignedlong): a token holding a reference to the
// object's IUnknown goes to the argument; releasenativepointer(ref
// unsignedlong) drops the token's reference and sets the argument to 0.
// Integer 0, or -1 when there is no object or no live token.
KVVM_API std::int32_t KVROI_ControlsysGetNativePointer(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysReleaseNativePointer(ob_this* s, std::uint32_t argCount);
// linkitem: the source display name of a link, "" for an embedding.
KVVM_API std::int32_t KVROI_ControlsysGetLinkItem(ob_this* s, std::uint32_t argCount);
// objectdata: the object saved as the image of a compound file (a blob);
// setting it replaces the object with the one the image holds (an empty
// blob leaves the control empty): 1, or 0 when that fails, with no value.
KVVM_API std::int32_t KVROI_ControlsysGetObjectData(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ControlsysSetObjectData(ob_this* s, std::uint32_t argCount);
// docfilename: the object's document file, "" when it has none.
KVVM_API std::int32_t KVROI_ControlsysGetDocFileName(ob_this* s, std::uint32_t argCount);
// updatelinksdialog(): the site's UpdateLinksDialog; integer 0 (-1 for an
// empty site, -9 for another failure).
KVVM_API std::int32_t KVROI_ControlsysUpdateLinksDialog(ob_this* s, std::uint32_t argCount);

}  // extern "C"

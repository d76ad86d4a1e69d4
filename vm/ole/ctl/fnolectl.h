#pragma once
// The built-ins of the OLE control's embedded object (omembeddedcontrol):
// inserting, activating, transferring and saving the object of the
// control's site. Each answers the site operation's script result as an
// integer: -99 when the control has no site or a storage argument names no
// object, null for a null argument.
#include <cstdint>

#include "vm/export.h"

struct ob_this;
class OB_OBJECT;
class KVROICONTROL;

extern "C" {

// The OLE site kept in a control object's record, or null.
KVVM_API KVROICONTROL* FN_OleGetSite(ob_this* session, OB_OBJECT* control);
// Drag of an OLE control (the drag mode is not read): the site's drag and
// drop as a script result (-99 when the sites are not linked).
KVVM_API std::int32_t FN_OleDragDrop(ob_this* session, void* site);

KVVM_API std::int32_t fnOleCtlActivate(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlClear(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlCopy(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlCut(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlDoVerb(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlInsertClass(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlInsertFile(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlInsertObject(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlLinkTo(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlOpen(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlPaste(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlPasteLink(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlPasteSpecial(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSave(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSaveAs(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSelectObject(ob_this* s, std::uint32_t argCount);
// omcontrol's getdata, setdata, getnativepointer and releasenativepointer:
// the built-ins of the OLE layer (KVROI_Controlsys*, vm/ole/ctl/kvroisys.h);
// without that layer the call fails.
KVVM_API std::int32_t fnOleCtlGetDataString(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetDataBinary(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSetDataString(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSetDataBinary(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetNativePointer(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlReleaseNativePointer(ob_this* s, std::uint32_t argCount);
// omembeddedcontrol's updatelinksdialog (KVROI_ControlsysUpdateLinksDialog).
KVVM_API std::int32_t fnOleCtlUpdateLinksDialog(ob_this* s, std::uint32_t argCount);
// The accessors of omcontrol's classlongname and classshortname and of
// omembeddedcontrol's docfilename, linkitem and objectdata (the matching
// KVROI_Controlsys* built-ins).
KVVM_API std::int32_t fnOleCtlGetClassLongName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetClassShortName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetDocFileName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetLinkItem(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlGetObjectData(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOleCtlSetObjectData(ob_this* s, std::uint32_t argCount);

}  // extern "C"

extern "C" {

// The engine's automation of a report's OLE object. A method by name
// (case-blind) with an unsigned count of arguments and, when the count is
// not 0, an array of them: "Activate" (an optional activation type),
// "Copy", "DoVerb" (one integer verb); any other name does nothing. The
// operation's status, cut to 16 bits, is the call's integer value; 1, or 0
// when the arguments are missing.
KVVM_API std::int32_t KVROI_ControlInvokeKVMethod(KVROICONTROL* site, ob_this* session, std::uint32_t argCount);
// A property by name (case-blind): "ClassLongName", "ClassShortName" and
// "LinkItem" as strings, "ObjectData" as a blob, as the session's return
// value: 1, or 0 for no site or name, an unknown name or a failed read.
KVVM_API std::int32_t KVROI_ControlGetPropertyForRP(KVROICONTROL* site, ob_this* session, const char16_t* name);

}  // extern "C"

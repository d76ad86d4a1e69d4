// The OLE control's script methods over its site.
#include "vm/ole/ctl/fnolectl.h"

#include <cstring>

#include "base/render/ctldata.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"

// The sites (vm/ole/site), where they are linked: without them every
// method finds no site.
extern "C" {
// Script calls on an OLE control arrive here: a handler reads its arguments in order, finds the
// control's site, fills a request record and runs one site operation. on_site wraps that path,
// answering null for a null argument and -99 for a missing site, and script_result cuts the
// operation's answer to a signed status. Forms that carry a storage also write it to the control's
// parent storage field, once the operation has answered 0. The data and name accessors skip this
// path and hand the call unread to the OLE layer's handler. The operations are weak symbols, so
// each address is tested before use.
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlActivate(KVROICONTROL*, KVROI_ActivateInfo*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClear(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClipboardCopy(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClipboardCut(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClipboardPaste(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClipboardPasteLink(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlClipboardPasteSpecial(KVROICONTROL*, kvp::HWND*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlDoDragDrop(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlInsert(KVROICONTROL*, KVROI_InsertInfo*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlInsertClass(KVROICONTROL*, const KVROI_InsertClassInfo*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlOpen(KVROICONTROL*, const KVROI_OpenInfo*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSave(KVROICONTROL*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSaveAs(KVROICONTROL*, const KVROI_SaveAsInfo*);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlSelect(KVROICONTROL*, const KVROI_MenuInfo*);
// The built-ins over the object's data (vm/ole/ctl/kvroisys.cpp), where they are linked.
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetDataString(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetDataBinary(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysSetDataString(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysSetDataBinary(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetNativePointer(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysReleaseNativePointer(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysUpdateLinksDialog(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetClassLongName(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetClassShortName(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetDocFileName(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetLinkItem(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysGetObjectData(ob_this*, std::uint32_t);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlsysSetObjectData(ob_this*, std::uint32_t);
}

namespace {

using namespace kvvm::sysfunc;

constexpr std::int32_t kNoSite = -99;
// The two field numbers belong to different objects: 27 is written on the receiving control, 1 is
// read from the object passed as a storage argument.
constexpr std::uint32_t kParentStorageField = 27;
constexpr std::uint32_t kStorageHandleField = 1;
// The activation kind of a verb of the object's own list.
constexpr std::uint32_t kVerbKind = 6;

// The result may be null. on_site tests it before it runs an operation, which is why
// set_parent_storage, called from inside those operations, can use it unchecked.
OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The next argument as an object, null for an empty reference.
OB_OBJECT* object_arg(ob_this* s, bool* isNull) {
  // The flag is raised here but never lowered, so one flag can run through a whole argument list
  // and still tell of an earlier null. An argument can also come back without the flag and yet
  // without an object, so callers test the pointer as well.
  void* o = nullptr;
  std::int32_t null = 0;
  ot_get_obinstarg(s, &o, &null);
  if (null) *isNull = true;
  return null ? nullptr : static_cast<OB_OBJECT*>(o);
}

// Keeps the low 16 bits and reads them as signed. An answer of 0xF058FFF7 becomes 0xFFF7, which is
// -9; the upper half is dropped.
std::int32_t script_result(std::uint32_t answer) { return static_cast<std::int16_t>(answer & 0xFFFF); }

// A built-in of the OLE layer; without it the call fails (0, no value).
std::int32_t forward(std::int32_t (*handler)(ob_this*, std::uint32_t), ob_this* s, std::uint32_t argCount) {
  return handler ? handler(s, argCount) : 0;
}

// Copies a name into a request's field; false when it does not fit.
bool put(char16_t (&field)[129], const char16_t* text) {
  // The field holds 128 characters and the terminator: a length of 128 passes, 129 is refused. A
  // refused name leaves the field as it was.
  const std::size_t n = text_length(text);
  if (n >= 129) return false;
  std::memcpy(field, text, n * sizeof(char16_t));
  field[n] = u'\0';
  return true;
}

// The script result of a name that does not fit a request.
constexpr std::int32_t kBadName = -9;

// The frame of every method: null in, null out; -99 without a site; else
// the operation's result.
template <typename Op>
std::int32_t on_site(ob_this* s, bool isNull, Op op) {
  // Null is decided before the site is looked up, so a null argument gives null even on a control
  // that has no site.
  if (isNull || !receiver(s)) return null_result(s);
  KVROICONTROL* site = FN_OleGetSite(s, receiver(s));
  return int_result(s, site ? op(site) : kNoSite);
}

// The forms with a storage: its handle (0 when the argument names no
// object), and the control's parent storage after a success.
struct StorageArg {
  // The object is kept beside its handle because the request needs the handle, while the control's
  // field needs the object itself.
  OB_OBJECT* object = nullptr;
  std::uint32_t handle = 0;
};
StorageArg storage_arg(ob_this* s, bool* isNull) {
  StorageArg a;
  a.object = object_arg(s, isNull);
  // The handle is read now, before the operation runs. With no object the field is not touched and
  // the handle stays 0, the same value the forms without a storage send.
  if (a.object) a.handle = static_cast<std::uint32_t>(ob_get_long_field(s, a.object, kStorageHandleField));
  return a;
}
// Stored through the field's own store, which keeps the reference.
void set_parent_storage(ob_this* s, OB_OBJECT* storage) {
  constexpr std::uint16_t kStorageClass = 0x4126;
  // A null storage is written as a pointer value with the null style added. That is how the insert
  // forms empty the field.
  const OT_DATA_NODE value{ot_word(storage),
                           static_cast<std::uint16_t>(storage ? std::uint16_t{OT_STORE_POINTER}
                                                           : std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_NULL}),
                           kStorageClass};
  ob_set_field(s, receiver(s), kParentStorageField, &value);
}

// The trailing (storage, member name) of a form that has them; false when
// the storage argument names no object (the method answers -99).
struct MemberForm {
  // The defaults stand for a form without a storage: handle 0 and an empty member name, which put
  // always accepts.
  StorageArg storage;
  const char16_t* member = u"";
};
bool member_form(ob_this* s, bool given, bool* isNull, MemberForm* out) {
  if (!given) return true;
  // Arguments are taken from the call one after the other, so the storage must be read before the
  // member name, and both after whatever the method reads first.
  out->storage = storage_arg(s, isNull);
  out->member = string_arg(s, isNull);
  // Null wins over a missing object: when an argument read so far was null this answers true, and
  // on_site then gives null instead of -99.
  return *isNull || out->storage.object;
}

// Calls a weakly linked operation. When it is not linked the answer is -99 cut to 16 bits, 0xFF9D,
// which script_result turns back into -99, so callers need no separate test.
template <typename F>
std::uint32_t call(F* f, auto... args) {
  return f ? f(args...) : static_cast<std::uint32_t>(kNoSite & 0xFFFF);
}

// The forms (name) and (storage, member name) of Open and SaveAs: the
// request holds the name and the storage's handle; after a success the
// storage becomes the control's parent storage.
template <typename Request, typename Op>
std::int32_t name_or_member(ob_this* s, std::uint32_t argCount, Op op) {
  bool null = false;
  StorageArg storage;
  // With two or more arguments the storage comes first and the name second; with one argument the
  // name is the first. Reading them in another order would take the wrong argument.
  if (argCount >= 2) storage = storage_arg(s, &null);
  const char16_t* name = string_arg(s, &null);
  // This answer is given before the site is looked up. A null argument skips it, so that on_site
  // can answer null.
  if (!null && argCount >= 2 && !storage.object) return int_result(s, kNoSite);
  return on_site(s, null, [&](KVROICONTROL* site) {
    Request request{};
    // Refused before the operation is called, so neither the site nor the parent storage changes.
    if (!put(request.name, name)) return kBadName;
    request.storage = storage.handle;
    const std::int32_t r = script_result(op(site, &request));
    // The form with a name alone leaves the parent storage as it is, even after a success. A
    // failed operation leaves it too.
    if (r == 0 && storage.object) set_parent_storage(s, storage.object);
    return r;
  });
}

// The insert forms: the request's file, item, link flag, storage and
// member name; after a success the storage (or, when asked, none) becomes
// the control's parent storage.
std::int32_t insert(ob_this* s, bool null, const char16_t* file, const char16_t* item, bool link,
                    const MemberForm& form, bool clearParent) {
  return on_site(s, null, [&](KVROICONTROL* site) {
    KVROI_InsertInfo request{};
    // The request starts zeroed and is filled completely before the call; one name that is too
    // long stops the insert with -9 and the site is not asked.
    if (!put(request.fileName, file) || !put(request.itemName, item) || !put(request.memberName, form.member))
      return kBadName;
    request.link = link ? 1 : 0;
    request.storage = form.storage.handle;
    const std::int32_t r = script_result(call(KVROI_ControlInsert, site, &request));
    // There are three outcomes after a success: a given storage is stored, clearParent without a
    // storage stores null, and otherwise the field is left alone. A result other than 0 changes
    // nothing.
    if (r == 0 && (form.storage.object || clearParent)) set_parent_storage(s, form.storage.object);
    return r;
  });
}

}  // namespace

extern "C" {

// Goes from the control object to its CTLDATA record, and from there to the run value in slot
// FN_OLERUN_SITE. A null control, a control without a record and an empty slot all give null,
// which on_site reports as -99.
KVROICONTROL* FN_OleGetSite(ob_this* s, OB_OBJECT* control) {
  CTLDATA* r = control ? FN_GetCtlDataFromObject(s, control) : nullptr;
  return r ? reinterpret_cast<KVROICONTROL*>(kvvm::fn::run_value(r, FN_OLERUN_SITE)) : nullptr;
}

// Takes the site directly and returns the status as its own value, where the script methods go
// through on_site and int_result. The session is not used.
std::int32_t FN_OleDragDrop(ob_this*, void* site) {
  return script_result(call(KVROI_ControlDoDragDrop, static_cast<KVROICONTROL*>(site)));
}

std::int32_t fnOleCtlActivate(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t kind = int_arg(s, &null);
  return on_site(s, null, [&](KVROICONTROL* site) {
    KVROI_ActivateInfo request{};
    // The kind is passed on unchecked; it is the site that refuses one it does not know.
    request.kind = static_cast<std::uint32_t>(kind);
    return script_result(call(KVROI_ControlActivate, site, &request));
  });
}

// A verb of the object's own list runs as activation kind 6 with the verb
// (kind 0 would open the object in a window of its own, whatever the verb).
std::int32_t fnOleCtlDoVerb(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t verb = int_arg(s, &null);
  return on_site(s, null, [&](KVROICONTROL* site) {
    KVROI_ActivateInfo request{};
    request.kind = kVerbKind;
    // The verb is cut to a signed 16-bit number, so the standard negative verbs keep their sign:
    // -3 stays -3.
    request.verb = static_cast<std::int16_t>(verb);
    return script_result(call(KVROI_ControlActivate, site, &request));
  });
}

// This method and its neighbours that take no arguments pass false for the null flag, so they
// answer null only when there is no receiver.
std::int32_t fnOleCtlClear(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlClear, site)); });
}
std::int32_t fnOleCtlCopy(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlClipboardCopy, site)); });
}
std::int32_t fnOleCtlCut(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlClipboardCut, site)); });
}
std::int32_t fnOleCtlPaste(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlClipboardPaste, site)); });
}
std::int32_t fnOleCtlPasteLink(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlClipboardPasteLink, site)); });
}
// The dialog is owned by no window of the script's.
std::int32_t fnOleCtlPasteSpecial(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) {
    // The operation takes the owner by address, so the variable has to live until the call
    // returns.
    kvp::HWND owner = nullptr;
    return script_result(call(KVROI_ControlClipboardPasteSpecial, site, &owner));
  });
}
std::int32_t fnOleCtlSave(ob_this* s, std::uint32_t) {
  return on_site(s, false, [](KVROICONTROL* site) { return script_result(call(KVROI_ControlSave, site)); });
}

std::int32_t fnOleCtlInsertClass(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  MemberForm form;
  // Storage and member name count only as a pair: with two arguments the second is not read and
  // the class is inserted as if it had been given alone.
  if (!member_form(s, argCount >= 3, &null, &form)) return int_result(s, kNoSite);
  return on_site(s, null, [&](KVROICONTROL* site) {
    KVROI_InsertClassInfo request{};
    if (!put(request.className, name) || !put(request.memberName, form.member)) return kBadName;
    request.storage = form.storage.handle;
    const std::int32_t r = script_result(call(KVROI_ControlInsertClass, site, &request));
    if (r == 0 && form.storage.object) set_parent_storage(s, form.storage.object);
    return r;
  });
}

std::int32_t fnOleCtlInsertFile(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  const char16_t* file = string_arg(s, &null);
  MemberForm form;
  if (!member_form(s, argCount >= 3, &null, &form)) return int_result(s, kNoSite);
  // Without the storage pair a successful insert empties the parent storage field. This is the one
  // insert form that asks for that.
  return insert(s, null, file, u"", false, form, argCount < 3);
}

std::int32_t fnOleCtlInsertObject(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  MemberForm form;
  if (!member_form(s, argCount >= 2, &null, &form)) return int_result(s, kNoSite);
  // File and item stay empty, so the request carries at most the storage and member name. Without
  // the pair the parent storage is kept.
  return insert(s, null, u"", u"", false, form, false);
}

std::int32_t fnOleCtlLinkTo(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  const char16_t* source = string_arg(s, &null);
  // The item is optional and comes before the storage pair, which is therefore read from four
  // arguments on. With three, the third is ignored.
  const char16_t* item = argCount >= 2 ? string_arg(s, &null) : u"";
  MemberForm form;
  if (!member_form(s, argCount >= 4, &null, &form)) return int_result(s, kNoSite);
  return insert(s, null, source, item, true, form, false);
}

std::int32_t fnOleCtlOpen(ob_this* s, std::uint32_t argCount) {
  return name_or_member<KVROI_OpenInfo>(s, argCount, [](KVROICONTROL* site, const KVROI_OpenInfo* request) {
    return call(KVROI_ControlOpen, site, request);
  });
}

std::int32_t fnOleCtlSaveAs(ob_this* s, std::uint32_t argCount) {
  // Tested before an argument is read, so a refused call reaches neither the site nor the parent
  // storage.
  if (refused_secured(s, u"SaveAs")) return 0;
  return name_or_member<KVROI_SaveAsInfo>(s, argCount, [](KVROICONTROL* site, const KVROI_SaveAsInfo* request) {
    return call(KVROI_ControlSaveAs, site, request);
  });
}

std::int32_t fnOleCtlSelectObject(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t selected = int_arg(s, &null);
  return on_site(s, null, [&](KVROICONTROL* site) {
    KVROI_MenuInfo record{};
    // The script's integer goes into the record as it is: 1 selects the object and 0 takes the
    // selection away.
    record.objectPresent = static_cast<std::uint32_t>(selected);
    return script_result(call(KVROI_ControlSelect, site, &record));
  });
}

// From here on the handlers get the session with its arguments unread and the original count, and
// their return value is passed back unchanged. A control without a site is therefore answered by
// the handler itself, not with on_site's -99.
std::int32_t fnOleCtlGetDataString(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysGetDataString, s, n); }
std::int32_t fnOleCtlGetDataBinary(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysGetDataBinary, s, n); }
std::int32_t fnOleCtlSetDataString(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysSetDataString, s, n); }
std::int32_t fnOleCtlSetDataBinary(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysSetDataBinary, s, n); }
std::int32_t fnOleCtlGetNativePointer(ob_this* s, std::uint32_t n) {
  return forward(KVROI_ControlsysGetNativePointer, s, n);
}
std::int32_t fnOleCtlReleaseNativePointer(ob_this* s, std::uint32_t n) {
  return forward(KVROI_ControlsysReleaseNativePointer, s, n);
}
std::int32_t fnOleCtlUpdateLinksDialog(ob_this* s, std::uint32_t n) {
  return forward(KVROI_ControlsysUpdateLinksDialog, s, n);
}
std::int32_t fnOleCtlGetClassLongName(ob_this* s, std::uint32_t n) {
  return forward(KVROI_ControlsysGetClassLongName, s, n);
}
std::int32_t fnOleCtlGetClassShortName(ob_this* s, std::uint32_t n) {
  return forward(KVROI_ControlsysGetClassShortName, s, n);
}
std::int32_t fnOleCtlGetDocFileName(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysGetDocFileName, s, n); }
std::int32_t fnOleCtlGetLinkItem(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysGetLinkItem, s, n); }
std::int32_t fnOleCtlGetObjectData(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysGetObjectData, s, n); }
std::int32_t fnOleCtlSetObjectData(ob_this* s, std::uint32_t n) { return forward(KVROI_ControlsysSetObjectData, s, n); }

}  // extern "C"

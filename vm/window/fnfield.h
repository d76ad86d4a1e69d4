#pragma once
// The attribute readers: a script object's attributes (instance fields)
// become the control record that control creation makes the native window
// from. The record is cleared and filled by class, refreshed keeping its
// run-time block, and freed; menu items fill a menu record.
#include <cstdint>

#include "base/render/ctldata.h"
#include "base/render/menu/menurecords.h"
#include "vm/export.h"
#include "vm/window/fnblocks.h"

struct ob_this;
class OB_OBJECT;

// System class numbers (the window layer dispatches on the number less 16512).
enum : std::uint32_t {
  FN_CLASS_USEROBJECT = 16512,
  FN_CLASS_APPLICATION = 16513,
  FN_CLASS_WINDOW = 16517,
  FN_CLASS_ROWPANE = 16522,
  FN_CLASS_DATASTORE = 16523,
  FN_CLASS_PICTURE = 16540,
  FN_CLASS_STATICTEXT = 16541,
  FN_CLASS_CHECKBOX = 16542,
  FN_CLASS_COMMANDBUTTON = 16543,
  FN_CLASS_DROPDOWNLISTBOX = 16546,
  FN_CLASS_DROPDOWNPICTURELISTBOX = 16547,
  FN_CLASS_GRAPH = 16548,
  FN_CLASS_GROUPBOX = 16549,
  FN_CLASS_HPROGRESSBAR = 16550,
  FN_CLASS_HSCROLLBAR = 16551,
  FN_CLASS_HTRACKBAR = 16552,
  FN_CLASS_LINE = 16553,
  FN_CLASS_LISTBOX = 16554,
  FN_CLASS_PICTURELISTBOX = 16555,
  FN_CLASS_LISTVIEW = 16557,
  FN_CLASS_MDICLIENT = 16558,
  FN_CLASS_MENU = 16559,
  FN_CLASS_MULTILINEEDIT = 16561,
  FN_CLASS_OVAL = 16562,
  FN_CLASS_OLECONTROL = 16566,
  FN_CLASS_OLECUSTOMCONTROL = 16567,
  FN_CLASS_RADIOBUTTON = 16568,
  FN_CLASS_RECTANGLE = 16569,
  FN_CLASS_RICHTEXTEDIT = 16570,
  FN_CLASS_ROUNDRECTANGLE = 16571,
  FN_CLASS_SINGLELINEEDIT = 16572,
  FN_CLASS_STATICHYPERLINK = 16573,
  FN_CLASS_TAB = 16574,
  FN_CLASS_TREEVIEW = 16576,
  FN_CLASS_VPROGRESSBAR = 16577,
  FN_CLASS_VSCROLLBAR = 16578,
  FN_CLASS_VTRACKBAR = 16579,
  FN_CLASS_EDITMASK = 16580,
  FN_CLASS_PICTUREBUTTON = 16581,
  FN_CLASS_PICTUREHYPERLINK = 16582,
  FN_CLASS_MONTHCALENDAR = 16694,
  FN_CLASS_ANIMATION = 16695,
  FN_CLASS_INKEDIT = 16696,
  FN_CLASS_INKPICTURE = 16697,
  FN_CLASS_DATEPICKER = 16698,
};

extern "C" {

// Exported entries.
KVVM_API std::int32_t FN_FieldGetDS(ob_this* session, CTLDATA* record);
KVVM_API std::int32_t FN_FieldGetCtl(ob_this* session, OB_OBJECT* object, std::uint32_t classId, CTLDATA* record);
KVVM_API std::int32_t FN_FieldGetRP(ob_this* session, CTLDATA* record);
KVVM_API void FN_FieldGetMN(ob_this* session, OB_OBJECT* menu, rtmen* record, std::int32_t withRenderer);
KVVM_API std::int32_t FN_FieldGetUO(ob_this* session, OB_OBJECT* object, CTLDATA* record);
KVVM_API std::int32_t FN_FieldGetWN(ob_this* session, OB_OBJECT* object, CTLDATA* record);
// The string attribute of the running application object at index, or null.
KVVM_API const char16_t* FN_FieldGetAppString(ob_this* session, std::uint32_t index);
KVVM_API void FN_FieldGetEnhancedMN(ob_this* session, OB_OBJECT* item, rtmen* record);

}  // extern "C"

// Clears the record, stores the object and class and fills it by class: 1
// when a reader ran, 0 for a class without one.
std::int32_t FN_FieldGetRecord(ob_this* session, OB_OBJECT* object, std::uint32_t classId, CTLDATA* record);
std::int32_t FN_FieldGetByClass(ob_this* session, CTLDATA* record);
// Reads the attributes again, keeping the record's run-time block.
std::int32_t FN_FieldRecordRefresh(ob_this* session, CTLDATA* record);
// Releases what the record owns; the record itself stays with its allocator.
void FN_FieldRecordFree(ob_this* session, CTLDATA* record);
// The control-kind code (0 to 19) of a system class number.
std::int32_t FN_CtlKindOfClass(std::uint32_t classId);
// The same; otherwise for a class that is not a system class of the window layer.
std::int32_t FN_CtlKindOfClass(std::uint32_t classId, std::int32_t otherwise);

// The shared readers, each from a first attribute index.
void FN_FieldGetGeometry(CTLDATA* record, ob_this* session, OB_OBJECT* object, std::uint32_t first);
void FN_FieldGetFont(CTLDATA* record, ob_this* session, OB_OBJECT* object, std::uint32_t first);
void FN_FieldGetColors(CTLDATA* record, ob_this* session, OB_OBJECT* object, std::uint32_t first);
void FN_FieldGetDrag(CTLDATA* record, ob_this* session, OB_OBJECT* object, std::uint32_t first);
void FN_FieldGetPointer(CTLDATA* record, ob_this* session, OB_OBJECT* object, std::uint32_t first);
const char16_t* FN_FieldGetIconName(ob_this* session, OB_OBJECT* object, std::uint32_t index);
// The eight font attributes into a font description, a weight of 0 read
// (and written back) as 400; nothing when font is null.
void FN_FieldGetCalendarFont(std::uint32_t first, kvp::gdi::LogFont* font, ob_this* session, OB_OBJECT* object);
std::int32_t FN_FieldGetGraphDispAttr(ob_this* session, OB_OBJECT* object, std::uint32_t index,
                                      BGRDisplayAttrBlock* out);
void FN_FieldGetGraphAxis(ob_this* session, OB_OBJECT* object, std::uint32_t index, BGRAxisBlock* out);

// The window's menu object, or null after dropping a menu whose name is blank.
OB_OBJECT* FN_WndCheckMenuName(ob_this* session, OB_OBJECT* window);

// The entry of an icon file's directory that fits a menu picture best: the
// smallest size, and among entries of that size the deepest colour depth
// that the screen shows. False for a directory that is cut short or whose
// entries all lie outside the file.
struct FN_ICON_CHOICE {
  std::uint32_t offset;
  std::uint32_t bytes;
  std::int32_t size;  // width and height of the icon to make
};
bool FN_IconDirChoose(const std::uint8_t* file, std::uint32_t size, std::int32_t screenBits, FN_ICON_CHOICE* out);

#pragma once
// Object storage and property paths: the record behind each rpobject (one
// step of a dot-notation path into a report), the qualifier words, and the
// exports that the virtual machine's rpobject class calls for every step:
// they read the step's arguments, resolve the receiver's record and either
// give a further rpobject, an attribute's value through Describe and
// Modify, row data, or an OLE control's automation object. A failure goes
// to the control's "error" event first and becomes an RPRuntimeError when
// the event does not settle it.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "engine/api/rpscript.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"

// Flags of the record: what the path names so far.
inline constexpr std::uint16_t RP_OS_PRIMARY = 0x0010;
inline constexpr std::uint16_t RP_OS_CURRENT = 0x0020;
inline constexpr std::uint16_t RP_OS_SELECTED = 0x0080;
inline constexpr std::uint16_t RP_OS_ORIGINAL = 0x0100;
inline constexpr std::uint16_t RP_OS_FILTER = 0x0200;
inline constexpr std::uint16_t RP_OS_DELETE = 0x0400;
inline constexpr std::uint16_t RP_OS_MASTER_ROW = 0x0800;
inline constexpr std::uint16_t RP_OS_COMPUTE = 0x1000;
inline constexpr std::uint16_t RP_OS_COLUMN = 0x2000;
inline constexpr std::uint16_t RP_OS_DATA = 0x4000;
inline constexpr std::uint16_t RP_OS_OLE = 0x8000;

struct RPObjectStorage {
  void* window = nullptr;          // the control window; none for a data store or a descended record
  RPInstance* instance = nullptr;  // when there is no window, or the instance descended into
  std::u16string name;             // the path so far; empty for the report's data and after a descent
  RPObjectDef* object = nullptr;   // the object definition the path names
  std::int32_t firstRow = 0;
  std::int16_t firstColumn = 0;
  std::int32_t lastRow = 0;
  std::int16_t lastColumn = 0;
  std::int32_t masterRow = 0;      // 0-based row of the parent whose nested instance is meant
  std::int16_t column = 0;         // data-table column, 1-based
  std::uint16_t flags = 0;
  void* scriptObject = nullptr;    // the control's script object (owner of the "error" event)
};

// The message ids of property failures (the virtual machine's string table).
inline constexpr std::int32_t RP_MSG_PROP_ROWCOL = 20506;
inline constexpr std::int32_t RP_MSG_PROP_NOT_FOUND = 20536;
inline constexpr std::int32_t RP_MSG_PROP_TYPE = 20537;
inline constexpr std::int32_t RP_MSG_PROP_SUBSCRIPTS = 20538;
inline constexpr std::int32_t RP_MSG_PROP_ERROR = 20539;
inline constexpr std::int32_t RP_MSG_PROP_COLUMNS = 20559;
inline constexpr std::int32_t RP_MSG_PROP_ROWS = 20560;

// Sets the flag of a qualifier word (in any case) when the record's flags
// allow it: true then; false when the word is no qualifier here.
bool rpObjRefParseQualifier(RPObjectStorage* record, const char16_t* word);

// The instance a record means: its own instance, else the one of its
// window (which must still be a window); none otherwise.
RPInstance* rpObjectStorageInstance(const RPObjectStorage* record);

// A zeroed record for the instance: its window, or the instance itself when
// it has none; the control object becomes the owner of the "error" event.
RPObjectStorage* rpNewObjectStorage(RPInstance* instance, void* controlObject, ob_this* session);
void rpFreeObjectStorage(RPObjectStorage* record);

// An rpobject for a report object, a column by number or the report; none
// without a session or when the virtual machine makes none.
void* rpCreateScriptObject(RPInstance* instance, RPObjectDef* object, std::int16_t column);

// What the paths need of neighbours: the nested report instance of a
// master row (acquired for the path and released after it; by default
// through the engine's nested-report run time, rpNestedRuntime), and the
// live control of an OLE object (made on request, rpOleLiveControl, where
// the OLE objects of reports are linked). Entries left none answer none:
// such paths fail.
// X(entry, type, default, kind); the defaults are rpobjstore.cpp's.
#define RP_PROPERTY_HOOKS(X)                                                                                         \
  X(acquireNested, RPInstance*(RPInstance* parent, RPObjectDef* nested, std::int32_t masterRow),                     \
    acquire_nested, KV_SEAM_REAL)                                                                                    \
  X(releaseNested, void(RPInstance* nested), release_nested, KV_SEAM_REAL)                                           \
  X(oleControl, void*(RPInstance* instance, RPObjectDef* ole, bool create),                                          \
    ole_control, KV_SEAM_WEAK(rpOleLiveControl, "the OLE objects of reports are not in the program"))

struct RPPropertyHooks {
  RP_PROPERTY_HOOKS(KV_SEAM_MEMBER)
};
RPPropertyHooks& rpPropertyHooks();

// Reports a failure: to the "error" event of the instance's script object
// when it has one, else (or when the event leaves it failed) as an
// RPRuntimeError. 1 when the event settled it (the result set as the event
// asked when a value is expected), else 0.
std::int32_t rpRaisePropertyError(RPInstance* instance, ob_this* run, std::int32_t messageId,
                                  const std::u16string& text, bool returnExpected);

// The exports, called with the run context of the current built-in call
// and its argument count: 1 when the step succeeded or the "error" event
// settled its failure, 0 after an RPRuntimeError was raised.
KVPANE_EXTERN_C RPObjectStorage* rpCreateObjectStorage(void* window, void* controlObject, ob_this* session);
KVPANE_EXTERN_C std::int32_t rpDestroyObjectStorage(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t rpGetProperty(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t rpGetPropertyItem(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t rpSetProperty(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t rpSetPropertyItem(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t rpInvokeMethod(ob_this* run, std::uint32_t count);

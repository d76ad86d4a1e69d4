#pragma once
// The report control's C interface: functions exported by name that take
// the control window (a few the instance record or a file) and call one
// operation of the report object.
//
// Common pattern of the window exports: the window must be a window whose
// word 0 holds a live instance with a report object; otherwise the export
// does nothing and answers -5 in its result width (0 for the exports that
// answer a pointer or a flag, -1 for rpSaveAsAscii). Every other answer is
// the report object's own. Results named int16_t are 16-bit answers; those
// that give an instance or a text give a pointer.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"

struct RPRetrieveArgs;
namespace kvp { class IStorage; }
struct RPColumnDef;

// ---- reports, rows and items
KVPANE_EXTERN_C std::int32_t rpClearOriginalValues(void* window);
KVPANE_EXTERN_C std::int32_t rpFind(void* window, const char16_t* expression, std::int32_t start, std::int32_t end);
KVPANE_EXTERN_C std::int32_t rpGetCurrentCol(void* window, std::int16_t* column);
KVPANE_EXTERN_C std::int16_t rpGetCurrentRowCol(void* window, std::int32_t* row, std::int16_t* column);
KVPANE_EXTERN_C std::int16_t rpSetCurrentRowCol(void* window, std::int32_t row, std::int32_t column);
KVPANE_EXTERN_C std::int32_t rpGetCurrentText(void* window, char16_t* buffer, std::int32_t length);
KVPANE_EXTERN_C std::int32_t rpGetCurrentTextLength(void* window);
KVPANE_EXTERN_C std::int16_t rpSetCurrentText(void* window, const char16_t* text);
KVPANE_EXTERN_C std::int16_t rpPosition(void* window, const char16_t* object, const char16_t* band,
                                        std::int32_t toFront);
KVPANE_EXTERN_C std::int32_t rpGetNextModifiedRow(void* window, std::int32_t row, std::int32_t buffer);
KVPANE_EXTERN_C std::int32_t rpRetrieve(void* window, RPRetrieveArgs* arguments, std::int32_t routine);
KVPANE_EXTERN_C std::int16_t rpRowsDiscard(void* window, std::int32_t start, std::int32_t end, std::int32_t buffer);
KVPANE_EXTERN_C std::int16_t rpRowsMove(void* window, std::int32_t start, std::int32_t end, std::int32_t source,
                                        void* target, std::int32_t before, std::int32_t targetBuffer,
                                        std::int32_t flag);
KVPANE_EXTERN_C std::int16_t rpShareData(void* window, void* secondary);
KVPANE_EXTERN_C std::int16_t rpShareDataOff(void* window);
KVPANE_EXTERN_C std::int16_t rpSetDetailHeight(void* window, std::int32_t start, std::int32_t end,
                                               std::int32_t height);
KVPANE_EXTERN_C const char16_t* rpSQLGetSyntax(void* window);
KVPANE_EXTERN_C std::int16_t rpSQLSetSyntax(void* window, const char16_t* text);
KVPANE_EXTERN_C std::int16_t rpSetTrans(void* window, void* transaction);
KVPANE_EXTERN_C std::int16_t rpResetTrans(void* window);
// Delimited text of the rows: file name, column separator, quote, line end,
// flag; 1 written, -1 not written (also for a bad window).
KVPANE_EXTERN_C std::int32_t rpSaveAsAscii(void* window, const char16_t* file, const char16_t* separator,
                                           const char16_t* quote, const char16_t* lineEnd, std::int32_t flag);
// The XHTML template of the report through its renderer: -5 for a bad
// window, -1 while the report has no renderer.
KVPANE_EXTERN_C std::int32_t rpBuildXHTMLTemplate(void* window, void* first, void* second);
KVPANE_EXTERN_C std::int32_t rpGenerateHTMLForm(void* window, void* a1, void* a2, void* a3, void* a4, void* a5,
                                                void* a6, void* a7, void* a8);
KVPANE_EXTERN_C std::int16_t rpSetHTMLAction(void* window, const char16_t* action, const char16_t* context);
KVPANE_EXTERN_C std::int16_t rpDBCancel(void* window);
KVPANE_EXTERN_C std::int32_t rpFindGroupChange(void* window, std::int32_t row, std::int32_t level);
// The first missing required item from a cell on (row and column in and
// out, row 0 when none is missing) and the name of its column.
KVPANE_EXTERN_C std::int16_t rpFindRequired(void* window, std::int32_t buffer, std::int32_t* row,
                                            std::int32_t* column, const char16_t** name, std::int32_t onlyModified);
// The report's current message text; none for a bad window.
KVPANE_EXTERN_C const char16_t* rpGetMessageText(void* window);
KVPANE_EXTERN_C std::int16_t rpGroupCalc(void* window);
KVPANE_EXTERN_C std::int16_t rpOleActivateItem(void* window, std::int32_t row, std::int32_t column,
                                               std::int32_t verb);
KVPANE_EXTERN_C std::int16_t rpUpdateSQLGetQ(void* window);
KVPANE_EXTERN_C std::int32_t rpUpdateSQLGetRow(void* window);
// The rows saved in a storage ("data" and its companions) loaded into the
// window's report or into an instance.
KVPANE_EXTERN_C std::int16_t rpLoadData(kvp::IStorage* image, void* window);
KVPANE_EXTERN_C std::int16_t rpLoadDataProg(kvp::IStorage* image, RPInstance* instance);

// The report's renderer as the text exports reach it: by default the
// report's own renderer service (-1 without one: nothing is written), which
// a test may replace.
// X(entry, type, default, kind); the defaults are rpflat.cpp's.
class RPRowpane;
#define RP_FLAT_RENDERER(X)                                                                                          \
  X(saveAsAscii,                                                                                                     \
    std::int32_t(RPRowpane* report, const char16_t* file, const char16_t* separator, const char16_t* quote,          \
                 const char16_t* lineEnd, std::int32_t flag),                                                        \
    ascii, KV_SEAM_REAL)                                                                                             \
  X(buildXhtmlTemplate, std::int32_t(RPRowpane* report, void* first, void* second), xhtml_template, KV_SEAM_REAL)    \
  X(generateHtmlForm, std::int32_t(RPRowpane* report, void* const arguments[8]), html_form, KV_SEAM_REAL)            \
  X(setHtmlAction, std::int32_t(RPRowpane* report, const char16_t* action, const char16_t* context), html_action,    \
    KV_SEAM_REAL)

struct RPFlatRenderer {
  RP_FLAT_RENDERER(KV_SEAM_MEMBER)
};
RPFlatRenderer& rpFlatRenderer();

// ---- columns
KVPANE_EXTERN_C std::int16_t rpGetColumnNumber(void* window, const char16_t* name);
KVPANE_EXTERN_C std::int16_t rpGetColumnType(void* window, std::int32_t column);
KVPANE_EXTERN_C std::int16_t rpGetColumnFormat(void* window, std::int32_t column, char16_t** buffer,
                                               std::int32_t length);
KVPANE_EXTERN_C std::int16_t rpGetColumnFormatLength(void* window, std::int32_t column);
KVPANE_EXTERN_C std::int16_t rpSetColumnFormat(void* window, std::int32_t column, const char16_t* format);
KVPANE_EXTERN_C std::int16_t rpGetColumnValidation(void* window, std::int32_t column, char16_t* buffer,
                                                   std::int32_t length);
KVPANE_EXTERN_C std::int16_t rpGetColumnValidationLength(void* window, std::int32_t column);
KVPANE_EXTERN_C std::int16_t rpSetColumnValidation(void* window, std::int32_t column, const char16_t* rule);
KVPANE_EXTERN_C std::int16_t rpGetColumnValue(void* window, std::int32_t column, char16_t* buffer,
                                              std::int32_t length, std::int32_t entry);
KVPANE_EXTERN_C std::int16_t rpGetColumnValueLength(void* window, std::int32_t column, std::int32_t entry);
KVPANE_EXTERN_C std::int16_t rpSetColumnValue(void* window, std::int32_t column, std::int32_t entry,
                                              const char16_t* value);
KVPANE_EXTERN_C std::int16_t rpResetColumnValues(void* window, std::int32_t column);
// Widens the column to its widest text among the first rows (and the extra
// text): 0, -2 for a column without a display object. The width starts at
// 4 pixels and is applied in report units.
KVPANE_EXTERN_C std::int16_t rpFitColumn(void* window, std::int32_t column, std::int32_t rows, std::int32_t printer,
                                         const char16_t* extra);

// ---- typed items (rows from 1; buffers 0 primary, 1 delete, 2 filter)
KVPANE_EXTERN_C std::int16_t rpGetItemDateTime(void* window, std::int32_t row, std::int32_t column, SHTime* value,
                                               std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int16_t rpGetItemDecimal(void* window, std::int32_t row, std::int32_t column, SHDEC* value,
                                              std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int16_t rpGetItemDouble(void* window, std::int32_t row, std::int32_t column, double* value,
                                             std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int16_t rpSetItemString(void* window, std::int32_t row, std::int32_t column,
                                             const char16_t* value);
KVPANE_EXTERN_C std::int16_t rpSetItemDouble(void* window, std::int32_t row, std::int32_t column, double value);
KVPANE_EXTERN_C std::int16_t rpSetItemDateTime(void* window, std::int32_t row, std::int32_t column,
                                               const SHTime* value);
KVPANE_EXTERN_C std::int16_t rpSetItemDecimal(void* window, std::int32_t row, std::int32_t column,
                                              const SHDEC* value);
KVPANE_EXTERN_C std::int16_t rpSetItemReal(void* window, std::int32_t row, std::int32_t column, float value);
KVPANE_EXTERN_C std::int16_t rpSetItemLong(void* window, std::int32_t row, std::int32_t column, std::int32_t value);
KVPANE_EXTERN_C std::int16_t rpSetItemULong(void* window, std::int32_t row, std::int32_t column,
                                            std::uint32_t value);
KVPANE_EXTERN_C std::int16_t rpGetItemString(void* window, std::int32_t row, std::int32_t column, char16_t* text,
                                             std::int32_t length, std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int16_t rpGetItemStringLong(void* window, std::int32_t row, std::int32_t column,
                                                 char16_t* text, std::int32_t length, std::int32_t buffer,
                                                 std::int32_t original);
KVPANE_EXTERN_C std::int32_t rpGetItemLength(void* window, std::int32_t row, std::int32_t column,
                                             std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int32_t rpGetItemLengthLong(void* window, std::int32_t row, std::int32_t column,
                                                 std::int32_t buffer, std::int32_t original);
KVPANE_EXTERN_C std::int16_t rpGetItemStatus(void* window, std::int32_t row, std::int32_t column,
                                             std::int32_t buffer);
KVPANE_EXTERN_C std::int16_t rpSetItemStatus(void* window, std::int32_t row, std::int32_t column,
                                             std::int32_t buffer, std::int32_t status);
KVPANE_EXTERN_C std::int16_t rpGetItemType(void* window, std::int32_t column);

// ---- the report's own transaction fields
#define RP_FLAT_DB_FIELDS(X) \
  X(vendor, Vendor) X(logid, LogId) X(logpass, LogPass) X(server, Server) X(database, Database) \
  X(userid, UserId) X(databasepass, DatabasePass) X(parm, Parm)
#define RP_FLAT_DB_DECLARE(field, setter)                                                                     \
  KVPANE_EXTERN_C std::int16_t rpGetDB##field(void* window, char16_t* buffer, std::int32_t length);           \
  KVPANE_EXTERN_C std::int16_t rpGetDB##field##Length(void* window);                                          \
  KVPANE_EXTERN_C std::int16_t rpSetDB##field(void* window, const char16_t* text);
RP_FLAT_DB_FIELDS(RP_FLAT_DB_DECLARE)
#undef RP_FLAT_DB_DECLARE
KVPANE_EXTERN_C std::int32_t rpGetDBError(void* window, char16_t* buffer, std::int32_t length);
KVPANE_EXTERN_C std::int16_t rpGetDBErrorLength(void* window);

// ---- owner communication and points
// The two event-flag words into the instance given, else the window's.
KVPANE_EXTERN_C std::int16_t rpSetEventFlags(void* window, std::uint32_t first, std::uint32_t second,
                                             RPInstance* instance);
KVPANE_EXTERN_C std::int16_t rpGDICacheControl(void* window, std::int32_t flag);
KVPANE_EXTERN_C std::int32_t rpSetWebLoadCallback(void* window, void* callback);
// The window's instance, or none for a nested report's.
KVPANE_EXTERN_C RPInstance* rpGetProgram(void* window);
KVPANE_EXTERN_C std::int16_t rpStorageDump(void* window, const char* name);
// The row and column id under a client point: 1 when a row is there, else
// 0 (both outputs 0 then).
KVPANE_EXTERN_C std::int32_t rpGetRowColUnderPoint(void* window, std::int32_t x, std::int32_t y, std::int32_t* row,
                                                   std::int16_t* column);
KVPANE_EXTERN_C std::int32_t rpIsPointOutsideEditCol(void* window, std::int32_t x, std::int32_t y);
// The point made relative to the named object's top left corner in the
// row (clamped to the rows there are): 0, -6 when no object has the whole
// name.
KVPANE_EXTERN_C std::int16_t rpClientToObject(void* window, const char16_t* name, std::int32_t* point,
                                              std::int32_t row);
// The script object of the object under a client point (none without one)
// and its row: 0, -5 for null outputs or a bad window. The object lives
// until rpDragObjectDestroy.
KVPANE_EXTERN_C std::int16_t rpDragObjectCreate(void* window, std::int32_t x, std::int32_t y, void** object,
                                                std::int32_t* row);
KVPANE_EXTERN_C std::int16_t rpDragObjectDestroy(void* window, void* object);

// ---- the control object
// The control object's operations as the exports reach them: by default
// the control object's own slots; an entry left none counts as a missing
// control object.
// X(entry, type, default, kind); the defaults are rpflat.cpp's.
#define RP_FLAT_CONTROL(X)                                                                                           \
  X(sendMessage, std::intptr_t(void* control, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),   \
    send_message, KV_SEAM_REAL)                                                                                      \
  X(applyStyle, std::int32_t(void* control, std::int32_t style), apply_style, KV_SEAM_REAL)                          \
  X(crosstabDialog, std::int32_t(void* control), crosstab_dialog, KV_SEAM_REAL)                                      \
  X(expressionDialog,                                                                                                \
    std::int32_t(void* control, void* parent, std::int32_t zero, char16_t** expression, std::int32_t flags),         \
    expression_slot, KV_SEAM_REAL)                                                                                   \
  X(validationDialog,                                                                                                \
    std::int32_t(void* control, void* parent, std::int32_t zero, char16_t** expression, std::int32_t flags),         \
    condition_slot, KV_SEAM_REAL)

struct RPFlatControl {
  RP_FLAT_CONTROL(KV_SEAM_MEMBER)
};
RPFlatControl& rpFlatControl();

KVPANE_EXTERN_C std::intptr_t rpSendMessage(void* window, std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam);
KVPANE_EXTERN_C std::int16_t rpStyleChange(void* window, std::int32_t style);
KVPANE_EXTERN_C std::int32_t rpCrosstabDLG(void* window);
// The expression dialogs: 0 when the user accepted, -9 when no dialog was
// shown or it was cancelled, -5 for a null expression.
KVPANE_EXTERN_C std::int16_t rpExprDialog(void* window, void* parent, std::int32_t ignored, char16_t** expression,
                                          std::int32_t flags);
KVPANE_EXTERN_C std::int16_t rpValidationExprDialog(void* window, void* parent, std::int32_t ignored,
                                                    char16_t** expression, std::int32_t flags);
// 0 when the expression compiles for the report, -7 when it does not.
KVPANE_EXTERN_C std::int32_t rpExprValidate(void* window, const char16_t* expression);
// The band ("detail\t5", "trailer.3\t5" ...) and the object ("name\t5")
// under the mouse into the buffer, which holds RP_MOUSE_TEXT_SIZE units
// (longer texts are cut): 1, -5 without a report or buffer.
inline constexpr std::int32_t RP_MOUSE_TEXT_SIZE = 256;
KVPANE_EXTERN_C std::int16_t rpGetBandUnderMouse(void* window, char16_t* buffer);
KVPANE_EXTERN_C std::int16_t rpGetObjectUnderMouse(void* window, char16_t* buffer);

// ---- instances, libraries and files
// Replaces the instance's library list: 0, -5 for a null, foreign or
// nested instance.
KVPANE_EXTERN_C std::int16_t rpSetLibrary(RPInstance* instance, const char16_t* const* libraries,
                                          std::int32_t count);
// Writes the compiled report into a library entry: 1 written, 0 not.
KVPANE_EXTERN_C std::int16_t rpSaveLibrary(RPInstance* instance, const char16_t* library, const char16_t* entry);
// A new instance from a binary form in memory, or none.
KVPANE_EXTERN_C RPInstance* rpLoadMemory(const std::uint8_t* image);
// The version of the rows saved in a report file (its "data" stream), -1
// when there is none to read.
KVPANE_EXTERN_C std::int32_t rpGetZqrDataVersion(const char16_t* file);
// The report file exports: the definition (with its syntax text) into a
// new report file or a caller's storage, the OLE column data into a file
// and back, and a child report of a report loaded from a report file.
KVPANE_EXTERN_C std::int16_t rpSaveFile(const char16_t* file, const char16_t* syntax, RPInstance* instance,
                                        void* reserved1, void* reserved2);
KVPANE_EXTERN_C std::int16_t rpSaveStorage(kvp::IStorage* storage, const char16_t* syntax, RPInstance* instance,
                                           void* reserved1, void* reserved2);
KVPANE_EXTERN_C std::int16_t rpSaveOle(const char16_t* file, void* window);
// A new instance from the compiled report in a caller's storage, or none.
KVPANE_EXTERN_C RPInstance* rpLoadStorage(kvp::IStorage* storage, ob_this* context);
// The window's report definition into a new report file.
KVPANE_EXTERN_C std::int16_t rpSaveObjects(const char16_t* file, void* window);
// The window's rows into a report file or a caller's storage.
KVPANE_EXTERN_C std::int16_t rpSaveData(const char16_t* file, void* window);
KVPANE_EXTERN_C std::int16_t rpSaveDataStorage(kvp::IStorage* storage, void* window);
// The saved rows of one report file (storage) copied into another: the
// storage context and pool of the transfer, or one made for the call.
// -5 for a missing name, -8 when a file cannot be opened.
KVPANE_EXTERN_C std::int16_t rpSaveDataCopy(const char16_t* target, const char16_t* source, kvstg_context* context,
                                            kvstg_pool* pool);
KVPANE_EXTERN_C std::int16_t rpSaveDataCopyStorage(kvp::IStorage* target, kvp::IStorage* source,
                                                   kvstg_context* context, kvstg_pool* pool);
KVPANE_EXTERN_C void rpLoadDataOle(const char16_t* file, RPInstance* instance);
KVPANE_EXTERN_C RPInstance* rpLoadRP(RPInstance* instance, const char16_t* name);
KVPANE_EXTERN_C void DS_Destroy(RPInstance* instance);
KVPANE_EXTERN_C std::int32_t RP_User_Prompts_Are_NOT_Allowed(RPInstance* instance);
// Tab-sequence order of two column definitions; null ones sort last.
KVPANE_EXTERN_C std::int32_t rpTabSortCmp(const RPColumnDef* first, const RPColumnDef* second);

// The library list of an instance as rpLoadLibrary and rpSetLibrary build
// it: lower-case copies in the instance's pool, ending with none; the
// search pointer is none when no name is of a kind that holds nested
// definitions (".exe", ".dll", ".kvd").
void rpBuildLibraryList(RPInstance* instance, const char16_t* const* libraries, std::int16_t count);
void rpFreeLibraryList(RPInstance* instance);

/*
 * Declares one table of replaceable engine operations from a single macro list. RP_API_SEAMS names
 * each operation once with its signature, its default and a condition, and RPApiSeams expands that
 * list into its members, so the struct cannot drift from the list. Callers fetch the shared table
 * through rpApiSeams() and call a member; a replacement is an assignment to that same member, and
 * it stays in force for later callers until another assignment or rpApiResetSeams(). The two enums
 * at the end name the plain integers that the Tree entry and the database setting entries take.
 */
#pragma once
// The engine operations that the interface objects (semantic, external and
// graph functions, the rich-text callbacks) reach, as one table of function
// pointers. Each entry's default is the engine's own operation where it is
// built; an operation that is not built yet answers RP_API_NOT_BUILT (or
// none, for those that give a pointer): never a pretended success. Tests
// put spies in their place through rpApiSeams() and rpApiResetSeams().
#include <cstdint>

#include "base/seams/seams.h"

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"

// Left incomplete because the signatures below only pass it by pointer, so this header needs none
// of the report's own headers. Rows such as Find, SetItem and Update take it as r. Mind the runs
// of std::int32_t that follow r, since the compiler cannot catch two of them swapped: SetItem and
// SetItemNull take type before buffer, while SetItemTyped takes buffer before type.
// GetItemStringAlloc likewise puts length before buffer and original, but GetItemValue and
// GetItemFormatted put it after them.
class RPRowpane;
// The ink entries (ResetInk, SaveInk, SaveInkBlob, SaveInkPicture) and NestedInstance take an
// object by this pointer and not by name. A caller that has only a name goes through
// FindObjectByName first, which gives the matching type, and has to deal with a null answer before
// passing it on. SaveInk and SaveInkPicture have identical signatures, so a spy or default put on
// the wrong one of the two still compiles.
class RPGob;
// A second kind of handle beside RPRowpane, and the two are not interchangeable in a call.
// ShareData and RowsMove mix them: the report acted on is r, an RPRowpane, but the secondary or
// target report is an RPInstance. New instances come back in two ways: Compile gives one as its
// result, whereas CreateFromResultSet and LoadFromFullState return a status and write the instance
// through their last parameter, so there the status has to be looked at before the pointer is
// used.
struct RPInstance;
// Used by Retrieve alone. The pointer is not const, so a caller cannot assume from the signature
// that its arguments come back unchanged. Being a named type, it lets the compiler reject a wrong
// argument block, which ImportData and SaveAs cannot do: their request is a void pointer, and the
// caller and the operation must agree on what it points to without help from the compiler.
struct RPRetrieveArgs;
// Result sets cross the table in both directions: GenerateResultSetObject hands one out through
// its out parameter, and CreateFromResultSet takes one to make a report instance.
// GenerateResultSet is a different entry despite the close name, as it has no out parameter and
// returns only a number. Its std::uint16_t argument is a buffer, where the same position in
// GenerateResultSetObject is a kind, so changing one call into the other needs more than a new
// name.
class IKV_ResultSet;
// Filled in by RteColumnInfo, which returns void and so has no way to answer RP_API_NOT_BUILT; a
// caller that must notice an untouched block has to set it to a known state beforehand. Columns
// are std::int16_t in the rich-text entries that take a column number, but std::int32_t in the
// report entries. A wider number passed to, say, RteInitialValue is narrowed without an error:
// 40000 arrives as 40000 - 65536 = -25536. Keep column numbers at or below 32767 on this path.
struct RPRteColumnInfo;
// Reaches the engine only through SyntaxFromSQL, and as a pointer to const, so that operation
// works from the caller's argument list without changing it through this pointer. The caller has
// to keep the list alive at least until the call returns.
struct RPSyntaxArgList;
// The database side of SyntaxFromSQL, passed there under the name transaction. SetTransObject also
// has a parameter of that name, but as a void pointer, so any object pointer compiles there while
// SyntaxFromSQL accepts this type only. Do not read the shared name as a promise that the two
// expect the same object.
struct KvDbRequest;
// SyntaxFromSQL takes neither a report nor an instance, since its result is the text from which a
// report can be made. With no report to take storage from, the caller has to supply the storage
// context itself, as the first argument. The text it returns is char16_t, the same character type
// that Compile takes as its syntax.
struct kvstg_context;
// Goes with kvstg_context in SyntaxFromSQL, in the order context, pool, request. These are three
// unrelated types, so swapping two of them is a compile error, unlike the integer runs in the
// report entries. LoadFromFullState also has a storage parameter, but it is a pointer to a void
// pointer, so its value cannot be handed to SyntaxFromSQL without a cast.
struct kvstg_pool;
// The counterpart of RPRteColumnInfo for a compute, filled in by RteComputeInfo, which also
// returns void. The compute itself is named by a void pointer in RteComputeInfo and
// RteExprCompute, not by a number, so the compiler does not notice if the column pointer meant for
// RteColumnInfo is passed here. The two info types do differ, and that mismatch is caught.
struct RPRteComputeInfo;
// Receives the texts that CrosstabDefinition reads from an instance. Unlike the rich-text info
// entries, this one returns a number beside the block, so a caller can tell an answer of
// RP_API_NOT_BUILT from a filled block and should not use the texts in that case. CrosstabDialog
// takes the same instance but has no such block, so it gives its caller nothing but its result.
struct CrosstabDefinitionTexts;

// The answer of an operation that the engine does not have yet.
inline constexpr std::int32_t RP_API_NOT_BUILT = -1;

// X(entry, type, default, kind); the defaults are apiseams.cpp's.
#define RP_API_SEAMS(X)                                                                                              \
  /* report operations built in the engine */                                                                        \
  X(ResetColumnValues, std::int32_t(RPRowpane* r, std::int32_t column), d_ResetColumnValues, KV_SEAM_REAL)           \
  X(Find,                                                                                                            \
    std::int32_t(RPRowpane* r, const char16_t* expression, std::int32_t start, std::int32_t end, std::int32_t mode), \
    d_Find, KV_SEAM_REAL)                                                                                            \
  X(FindGroupChange, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t level),                               \
    d_FindGroupChange, KV_SEAM_REAL)                                                                                 \
  X(FindRequired,                                                                                                    \
    std::int32_t(RPRowpane* r, std::int32_t buffer, std::int32_t* row, std::int32_t* column,                         \
                 const char16_t** name, std::int32_t flag),                                                          \
    d_FindRequired, KV_SEAM_REAL)                                                                                    \
  X(GetObjectIdByName, RPInstance*(RPRowpane* r, const char16_t* name), d_GetObjectIdByName, KV_SEAM_REAL)           \
  X(GetNextModified, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t buffer),                              \
    d_GetNextModified, KV_SEAM_REAL)                                                                                 \
  X(GetSQLPreview, const char16_t*(RPRowpane* r), d_GetSQLPreview, KV_SEAM_REAL)                                     \
  X(GetUpdateSQLRow, std::int32_t(RPRowpane* r), d_GetUpdateSQLRow, KV_SEAM_REAL)                                    \
  X(GetUpdateSQLQueue, std::int32_t(RPRowpane* r), d_GetUpdateSQLQueue, KV_SEAM_REAL)                                \
  X(GetChanges, std::int32_t(RPRowpane* r, std::uint8_t** blob, void* second, std::int32_t* status),                 \
    d_GetChanges, KV_SEAM_REAL)                                                                                      \
  X(GroupCalc, std::int32_t(RPRowpane* r), d_GroupCalc, KV_SEAM_REAL)                                                \
  X(GetFullState, std::int32_t(RPRowpane* r, std::uint8_t** blob, std::int32_t* length),                             \
    d_GetFullState, KV_SEAM_REAL)                                                                                    \
  X(GetRowIdFromRow, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t buffer),                              \
    d_GetRowIdFromRow, KV_SEAM_REAL)                                                                                 \
  X(GetRowFromRowId, std::int32_t(RPRowpane* r, std::int32_t id, std::int32_t buffer),                               \
    d_GetRowFromRowId, KV_SEAM_REAL)                                                                                 \
  X(OleActivate, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t verb),               \
    d_OleActivate, KV_SEAM_REAL)                                                                                     \
  X(ResetUpdate, std::int32_t(RPRowpane* r), d_ResetUpdate, KV_SEAM_REAL)                                            \
  X(SetEditPosition, std::int32_t(RPRowpane* r, const char16_t* object, const char16_t* band, std::int32_t toFront), \
    d_SetEditPosition, KV_SEAM_REAL)                                                                                 \
  X(SetSQLSyntax, std::int32_t(RPRowpane* r, const char16_t* text), d_SetSQLSyntax, KV_SEAM_REAL)                    \
  X(ShareData, std::int32_t(RPRowpane* r, RPInstance* secondary), d_ShareData, KV_SEAM_REAL)                         \
  X(ShareDataOff, std::int32_t(RPRowpane* r), d_ShareDataOff, KV_SEAM_REAL)                                          \
  X(DBCancel, std::int32_t(RPRowpane* r), d_DBCancel, KV_SEAM_REAL)                                                  \
  X(GetDBError, std::int32_t(RPRowpane* r, char16_t* buffer, std::int32_t length), d_GetDBError, KV_SEAM_REAL)       \
  X(DeletedCount, std::int32_t(RPRowpane* r), d_DeletedCount, KV_SEAM_REAL)                                          \
  X(DeleteRow, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t flag), d_DeleteRow, KV_SEAM_REAL)           \
  X(Filter, std::int32_t(RPRowpane* r), d_Filter, KV_SEAM_REAL)                                                      \
  X(FilteredCount, std::int32_t(RPRowpane* r), d_FilteredCount, KV_SEAM_REAL)                                        \
  X(GetCurrentColumn, std::int32_t(RPRowpane* r), d_GetCurrentColumn, KV_SEAM_REAL)                                  \
  X(GetColumnFormat, std::int32_t(RPRowpane* r, std::int32_t column, char16_t* buffer, std::int32_t length),         \
    d_GetColumnFormat, KV_SEAM_REAL)                                                                                 \
  X(GetItemStringAlloc,                                                                                              \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t length,          \
                 std::int32_t buffer, std::int32_t original),                                                        \
    d_GetItemStringAlloc, KV_SEAM_REAL)                                                                              \
  X(GetCurrentRow, std::int32_t(RPRowpane* r), d_GetCurrentRow, KV_SEAM_REAL)                                        \
  X(GetSelectedRow, std::int32_t(RPRowpane* r, std::int32_t row), d_GetSelectedRow, KV_SEAM_REAL)                    \
  X(GetSQLSelect, std::int32_t(RPRowpane* r, char16_t** out), d_GetSQLSelect, KV_SEAM_REAL)                          \
  X(GetCurrentText, std::int32_t(RPRowpane* r, char16_t* buffer, std::int32_t length),                               \
    d_GetCurrentText, KV_SEAM_REAL)                                                                                  \
  X(GetDBSetting, std::int32_t(RPRowpane* r, std::int32_t setting, char16_t* buffer, std::int32_t length),           \
    d_GetDBSetting, KV_SEAM_REAL)                                                                                    \
  X(SetDBSetting, std::int32_t(RPRowpane* r, std::int32_t setting, const char16_t* text),                            \
    d_SetDBSetting, KV_SEAM_REAL)                                                                                    \
  X(GetColumnValidation, std::int32_t(RPRowpane* r, std::int32_t column, char16_t* buffer, std::int32_t length),     \
    d_GetColumnValidation, KV_SEAM_REAL)                                                                             \
  X(GetColumnValue,                                                                                                  \
    std::int32_t(RPRowpane* r, std::int32_t column, char16_t* buffer, std::int32_t length, std::int32_t index),      \
    d_GetColumnValue, KV_SEAM_REAL)                                                                                  \
  X(HasCodeTable, std::int32_t(RPRowpane* r, std::int32_t column, std::int32_t* has), d_HasCodeTable, KV_SEAM_REAL)  \
  X(ImportData, std::int32_t(RPRowpane* r, std::int32_t kind, void* request), d_ImportData, KV_SEAM_REAL)            \
  X(InsertRow, std::int32_t(RPRowpane* r, std::int32_t before, std::int32_t flag), d_InsertRow, KV_SEAM_REAL)        \
  X(IsSelected, std::int32_t(RPRowpane* r, std::int32_t row), d_IsSelected, KV_SEAM_REAL)                            \
  X(GetMessageText, const char16_t*(RPRowpane* r), d_GetMessageText, KV_SEAM_REAL)                                   \
  X(SetDetailHeight, std::int32_t(RPRowpane* r, std::int32_t start, std::int32_t end, std::int32_t height),          \
    d_SetDetailHeight, KV_SEAM_REAL)                                                                                 \
  X(PrintCancel, std::int32_t(RPRowpane* r), d_PrintCancel, KV_SEAM_REAL)                                            \
  X(RowsMove,                                                                                                        \
    std::int32_t(RPRowpane* r, std::int32_t start, std::int32_t end, std::int32_t source, RPInstance* target,        \
                 std::int32_t before, std::int32_t targetBuffer, std::int32_t flag),                                 \
    d_RowsMove, KV_SEAM_REAL)                                                                                        \
  X(RowsDiscard, std::int32_t(RPRowpane* r, std::int32_t start, std::int32_t end, std::int32_t buffer),              \
    d_RowsDiscard, KV_SEAM_REAL)                                                                                     \
  X(ModifiedCount, std::int32_t(RPRowpane* r), d_ModifiedCount, KV_SEAM_REAL)                                        \
  X(Reset, std::int32_t(RPRowpane* r), d_Reset, KV_SEAM_REAL)                                                        \
  X(ReselectRow, std::int32_t(RPRowpane* r, std::int32_t row), d_ReselectRow, KV_SEAM_REAL)                          \
  X(ResetTransObject, std::int32_t(RPRowpane* r), d_ResetTransObject, KV_SEAM_REAL)                                  \
  X(Retrieve, std::int32_t(RPRowpane* r, RPRetrieveArgs* arguments, std::int32_t rowNotify),                         \
    d_Retrieve, KV_SEAM_REAL)                                                                                        \
  X(ResetInk, std::int32_t(RPRowpane* r, RPGob* object, std::int32_t row), d_ResetInk, KV_SEAM_REAL)                 \
  X(SaveInk, std::int32_t(RPRowpane* r, RPGob* object, std::int32_t row, const char16_t* file, std::int32_t format), \
    d_SaveInk, KV_SEAM_REAL)                                                                                         \
  X(SaveInkBlob, std::int32_t(RPRowpane* r, RPGob* object, std::int32_t row, void** blob),                           \
    d_SaveInkBlob, KV_SEAM_REAL)                                                                                     \
  X(SaveInkPicture,                                                                                                  \
    std::int32_t(RPRowpane* r, RPGob* object, std::int32_t row, const char16_t* file, std::int32_t format),          \
    d_SaveInkPicture, KV_SEAM_REAL)                                                                                  \
  X(RowCount, std::int32_t(RPRowpane* r), d_RowCount, KV_SEAM_REAL)                                                  \
  X(SaveAs, std::int32_t(RPRowpane* r, void* request), d_SaveAs, KV_SEAM_REAL)                                       \
  X(SaveAsAscii,                                                                                                     \
    std::int32_t(RPRowpane* r, const char16_t* file, const char16_t* separator, const char16_t* quote,               \
                 const char16_t* lineEnd, std::int32_t flag),                                                        \
    d_SaveAsAscii, KV_SEAM_REAL)                                                                                     \
  X(ScrollToRow, std::int32_t(RPRowpane* r, std::int32_t row), d_ScrollToRow, KV_SEAM_REAL)                          \
  X(ScrollByCode, std::int32_t(RPRowpane* r, std::int32_t code), d_ScrollByCode, KV_SEAM_REAL)                       \
  X(SelectRow, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t select, std::int32_t repaint),              \
    d_SelectRow, KV_SEAM_REAL)                                                                                       \
  X(SetBorderStyle, std::int32_t(RPRowpane* r, std::int32_t column, std::int32_t style),                             \
    d_SetBorderStyle, KV_SEAM_REAL)                                                                                  \
  X(SetCurrentRowCol, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column),                             \
    d_SetCurrentRowCol, KV_SEAM_REAL)                                                                                \
  X(SetFilter, std::int32_t(RPRowpane* r, const char16_t* text), d_SetFilter, KV_SEAM_REAL)                          \
  X(SetColumnFormat, std::int32_t(RPRowpane* r, std::int32_t column, const char16_t* format),                        \
    d_SetColumnFormat, KV_SEAM_REAL)                                                                                 \
  X(SetChanges, std::int32_t(RPRowpane* r, const std::uint8_t* blob, std::int32_t length, std::int32_t flag),        \
    d_SetChanges, KV_SEAM_REAL)                                                                                      \
  X(SetSQLSelect, std::int32_t(RPRowpane* r, const char16_t* text), d_SetSQLSelect, KV_SEAM_REAL)                    \
  X(SetSort, std::int32_t(RPRowpane* r, const char16_t* text), d_SetSort, KV_SEAM_REAL)                              \
  X(SetTabOrder, std::int32_t(RPRowpane* r, std::int32_t column, std::int32_t value), d_SetTabOrder, KV_SEAM_REAL)   \
  X(SetEditText, std::int32_t(RPRowpane* r, const char16_t* text), d_SetEditText, KV_SEAM_REAL)                      \
  X(SetTransObject, std::int32_t(RPRowpane* r, void* transaction), d_SetTransObject, KV_SEAM_REAL)                   \
  X(SetColumnValidation, std::int32_t(RPRowpane* r, std::int32_t column, const char16_t* rule),                      \
    d_SetColumnValidation, KV_SEAM_REAL)                                                                             \
  X(SetColumnCodeTableValue,                                                                                         \
    std::int32_t(RPRowpane* r, std::int32_t column, std::int32_t index, const char16_t* text),                       \
    d_SetColumnCodeTableValue, KV_SEAM_REAL)                                                                         \
  X(Sort, std::int32_t(RPRowpane* r), d_Sort, KV_SEAM_REAL)                                                          \
  X(Update, std::int32_t(RPRowpane* r, std::int32_t accept, std::int32_t reset), d_Update, KV_SEAM_REAL)             \
  X(SetRowFocusIndicator,                                                                                            \
    std::int32_t(RPRowpane* r, std::int32_t offset, std::intptr_t kind, const char16_t* picture),                    \
    d_SetRowFocusIndicator, KV_SEAM_REAL)                                                                            \
  X(SetWSObject, std::int32_t(RPRowpane* r, const void* connection), d_SetWSObject, KV_SEAM_REAL)                    \
  X(FindObjectByName, RPGob*(RPRowpane* r, const char16_t* name), d_FindObjectByName, KV_SEAM_REAL)                  \
  X(HasTree, std::int32_t(RPRowpane* r), d_HasTree, KV_SEAM_REAL)                                                    \
  X(Describe, char16_t*(RPRowpane* r, const char16_t* request), d_Describe, KV_SEAM_REAL)                            \
  X(Modify, char16_t*(RPRowpane* r, const char16_t* request), d_Modify, KV_SEAM_REAL)                                \
  X(Compile, RPInstance*(const char16_t* syntax, char16_t* error), d_Compile, KV_SEAM_REAL)                          \
  X(CreateFromResultSet, std::int32_t(void* window, RPInstance* instance, IKV_ResultSet* set, RPInstance** out),     \
    d_CreateFromResultSet, KV_SEAM_REAL)                                                                             \
  X(GenerateResultSetObject, std::int32_t(RPRowpane* r, std::uint16_t kind, IKV_ResultSet** out),                    \
    d_GenerateResultSetObject, KV_SEAM_REAL)                                                                         \
  X(GenerateResultSet, std::int32_t(RPRowpane* r, std::uint16_t buffer), d_GenerateResultSet, KV_SEAM_REAL)          \
  X(BandUnderMouse, std::int32_t(RPInstance* instance, char16_t* buffer), d_BandUnderMouse, KV_SEAM_REAL)            \
  X(ObjectUnderMouse, std::int32_t(RPInstance* instance, char16_t* buffer), d_ObjectUnderMouse, KV_SEAM_REAL)        \
  X(ControlMessage,                                                                                                  \
    std::intptr_t(RPInstance* instance, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),         \
    d_ControlMessage, KV_SEAM_REAL)                                                                                  \
  X(CrosstabDialog, std::int32_t(RPInstance* instance), d_CrosstabDialog, KV_SEAM_REAL)                              \
  X(CrosstabDefinition, std::int32_t(RPInstance* instance, CrosstabDefinitionTexts* out),                            \
    d_CrosstabDefinition, KV_SEAM_REAL)                                                                              \
  X(SendWindowMessage,                                                                                               \
    std::intptr_t(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),                 \
    d_SendWindowMessage, KV_SEAM_REAL)                                                                               \
  X(NestedInstance, RPInstance*(RPInstance* parent, RPGob* object), d_NestedInstance, KV_SEAM_REAL)                  \
  /* report operations: the item ones built, the others that the engine does not have yet */                         \
  X(AcceptText, std::int32_t(RPRowpane* r, std::int32_t first, std::int32_t second), d_AcceptText, KV_SEAM_REAL)     \
  X(GetItemStatus, std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t buffer),           \
    d_GetItemStatus, KV_SEAM_REAL)                                                                                   \
  X(SetItemStatus,                                                                                                   \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t status),     \
    d_SetItemStatus, KV_SEAM_REAL)                                                                                   \
  X(GetBorderStyle, std::int32_t(RPRowpane* r, std::int32_t column), d_GetBorderStyle, KV_SEAM_REAL)                 \
  X(GetClickedColumn, std::int32_t(RPRowpane* r), d_GetClickedColumn, KV_SEAM_REAL)                                  \
  X(GetClickedRow, std::int32_t(RPRowpane* r), d_GetClickedRow, KV_SEAM_REAL)                                        \
  X(GetCurrentColumnName, std::intptr_t(RPRowpane* r), d_GetCurrentColumnName, KV_SEAM_REAL)                         \
  X(GetItemNumber,                                                                                                   \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, void* value, std::int32_t type,                \
                 std::int32_t buffer, std::int32_t original),                                                        \
    d_GetItemNumber, KV_SEAM_REAL)                                                                                   \
  X(GetItemValue,                                                                                                    \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,          \
                 std::int32_t original, std::int32_t length, std::int32_t* textLength, std::int32_t option),         \
    d_GetItemValue, KV_SEAM_REAL)                                                                                    \
  X(GetItemFormatted,                                                                                                \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,          \
                 std::int32_t original, std::int32_t length, std::int32_t* textLength),                              \
    d_GetItemFormatted, KV_SEAM_REAL)                                                                                \
  X(SetHTMLAction, std::int32_t(RPRowpane* r, const char16_t* action, const char16_t* context),                      \
    d_SetHTMLAction, KV_SEAM_REAL)                                                                                   \
  X(Print, std::int32_t(RPRowpane* r, std::int32_t flag, void* options), d_Print, KV_SEAM_REAL)                      \
  X(PrintStart, std::int32_t(RPRowpane* r, std::int32_t flag, void* options), d_PrintStart, KV_SEAM_REAL)            \
  X(SetPrinter, std::int32_t(const char16_t* name), d_SetPrinter, KV_SEAM_REAL)                                      \
  X(SetDevMode, std::int32_t(void* devMode), d_SetDevMode, KV_SEAM_REAL)                                             \
  X(SaveAsFormattedText,                                                                                             \
    std::int32_t(RPRowpane* r, const char16_t* file, std::int32_t encoding, const char16_t* separator,               \
                 const char16_t* quote, const char16_t* lineEnd, std::int32_t flag),                                 \
    d_SaveAsFormattedText, KV_SEAM_REAL)                                                                             \
  X(SetItem,                                                                                                         \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t type, std::int32_t buffer,        \
                 const void* value),                                                                                 \
    d_SetItem, KV_SEAM_REAL)                                                                                         \
  X(SetItemFromText,                                                                                                 \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, const char16_t* text, std::int32_t buffer),    \
    d_SetItemFromText, KV_SEAM_REAL)                                                                                 \
  X(SetItemTyped,                                                                                                    \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t type,        \
                 const void* value),                                                                                 \
    d_SetItemTyped, KV_SEAM_REAL)                                                                                    \
  X(GetItemType, std::int32_t(RPRowpane* r, std::int32_t column), d_GetItemType, KV_SEAM_REAL)                       \
  X(SetItemNull,                                                                                                     \
    std::int32_t(RPRowpane* r, std::int32_t row, std::int32_t column, std::int32_t type, std::int32_t buffer),       \
    d_SetItemNull, KV_SEAM_REAL)                                                                                     \
  X(Tree,                                                                                                            \
    std::int32_t(RPRowpane* r, std::int32_t operation, std::int32_t row, std::int32_t level, std::int32_t flag,      \
                 std::int32_t* state),                                                                               \
    d_Tree, KV_SEAM_REAL)                                                                                            \
  X(LoadFromFullState,                                                                                               \
    std::int32_t(RPInstance* previous, const std::uint8_t* blob, void* session, std::int32_t length,                 \
                 void** storage, RPInstance** made),                                                                 \
    d_LoadFromFullState, KV_SEAM_REAL)                                                                               \
  /* kvvm's switch of a script object to a report the engine rebuilt (1 done) */                                     \
  X(RowpaneChange, std::int32_t(void* context, void* object, void* window, RPInstance* instance),                    \
    d_RowpaneChange, KV_SEAM_WHEN(!kvengine::kSecondBuild, "the second build has no virtual machine"))               \
  X(EditorWindow, void*(RPInstance* instance), d_EditorWindow, KV_SEAM_REAL)                                         \
  X(CallOriginalWindowProc,                                                                                          \
    std::intptr_t(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),                 \
    d_CallOriginalWindowProc, KV_SEAM_REAL)                                                                          \
  X(ReevaluateEditColumn, void(RPInstance* instance), d_ReevaluateEditColumn, KV_SEAM_REAL)                          \
  /* the rich-text presentation's operations (engine/styles/richtext) */                                             \
  X(RteHasColumnCompute, std::int32_t(RPInstance* instance, std::int16_t column),                                    \
    d_RteHasColumnCompute, KV_SEAM_WEAK(rpRteHasColumnCompute, "the rich-text style is not in the program"))         \
  X(RteColumnInfo, void(RPInstance* instance, void* column, RPRteColumnInfo* info),                                  \
    d_RteColumnInfo, KV_SEAM_WEAK(rpRteColumnInfo, "the rich-text style is not in the program"))                     \
  X(RteComputeInfo, void(RPInstance* instance, void* compute, RPRteComputeInfo* info),                               \
    d_RteComputeInfo, KV_SEAM_WEAK(rpRteComputeInfo, "the rich-text style is not in the program"))                   \
  X(RteDeleteRow, std::int32_t(RPInstance* instance, std::int32_t row),                                              \
    d_RteDeleteRow, KV_SEAM_WEAK(rpRteDeleteRow, "the rich-text style is not in the program"))                       \
  X(RteInsertRow, std::int32_t(RPInstance* instance, std::int32_t row),                                              \
    d_RteInsertRow, KV_SEAM_WEAK(rpRteInsertRow, "the rich-text style is not in the program"))                       \
  X(RteExprCompute, char16_t*(RPInstance* instance, void* compute, std::int32_t row, std::int32_t pageFlag),         \
    d_RteExprCompute, KV_SEAM_WEAK(rpRteExprCompute, "the rich-text style is not in the program"))                   \
  X(RteFormatColumn,                                                                                                 \
    char16_t*(RPInstance* instance, const char16_t* format, std::int16_t column, std::int32_t row,                   \
              std::int32_t* status),                                                                                 \
    d_RteFormatColumn, KV_SEAM_WEAK(rpRteFormatColumn, "the rich-text style is not in the program"))                 \
  X(RteInitialValue, const char16_t*(RPInstance* instance, std::int16_t column),                                     \
    d_RteInitialValue, KV_SEAM_WEAK(rpRteInitialValue, "the rich-text style is not in the program"))                 \
  X(RtePrintCleanup, void(RPInstance* instance),                                                                     \
    d_RtePrintCleanup, KV_SEAM_WEAK(rpRtePrintCleanup, "the rich-text style is not in the program"))                 \
  X(RteRetrievePending, std::int32_t(RPInstance* instance),                                                          \
    d_RteRetrievePending, KV_SEAM_WEAK(rpRteRetrievePending, "the rich-text style is not in the program"))           \
  X(RteSetNotifyArgObject, std::int32_t(RPInstance* instance, std::int32_t index, void* first, std::int16_t column), \
    d_RteSetNotifyArgObject, KV_SEAM_WEAK(rpRteSetNotifyArgObject, "the rich-text style is not in the program"))     \
  X(RteUpdateInputField,                                                                                             \
    std::int32_t(RPInstance* instance, std::int32_t row, std::int16_t column, const char16_t* text, void* first,     \
                 std::int32_t notify, std::int32_t clear),                                                           \
    d_RteUpdateInputField, KV_SEAM_WEAK(rpRteUpdateInputField, "the rich-text style is not in the program"))         \
  X(NotifyOwner, std::int32_t(RPRowpane* r, std::int16_t code), d_NotifyOwner, KV_SEAM_REAL)                         \
  /* the external functions' neighbours */                                                                           \
  X(GenJSFile, std::int32_t(const char16_t* file, const std::int32_t* options), d_GenJSFile, KV_SEAM_REAL)           \
  X(CreateControlObject, void*(RPInstance* instance, void* window), d_CreateControlObject, KV_SEAM_REAL)             \
  X(SyntaxFromSQL,                                                                                                   \
    char16_t*(kvstg_context* storage, kvstg_pool* pool, KvDbRequest* transaction, const char16_t* statement,         \
              const RPSyntaxArgList* args, const char16_t* options, char16_t* error),                                \
    d_SyntaxFromSQL, KV_SEAM_REAL)                                                                                   \
  /* the graph functions' neighbours */                                                                              \
  X(FindGraph, void*(RPRowpane* r, const char16_t* name), d_FindGraph, KV_SEAM_REAL)                                 \
  X(GraphSaveAsPdf, std::int32_t(RPInstance* instance, const char16_t* name, const char16_t* file),                  \
    d_GraphSaveAsPdf, KV_SEAM_WEAK(rpGraphSaveAsPdf, "the PDF output is not in the program"))                        \
  /* an external operation whose engine side is not built yet, by name */                                            \
  X(Pending, std::int32_t(const char* operation), d_Pending, KV_SEAM_REAL)

// Members are plain function pointers, so a call looks like rpApiSeams().RowCount(r) and a spy is
// a function with the very same signature. A lambda fits only if it captures nothing, which means
// a spy has to keep its records in static or global data. rpApiSeams() returns a reference:
// copying it into a local RPApiSeams gives a separate table, and an entry changed in the copy is
// not seen by the interface objects. A test that leaves its spy in place passes it on to the next
// test in the same process.
struct RPApiSeams {
  RP_API_SEAMS(KV_SEAM_MEMBER)
};

// The table the interface objects call through; its defaults are the
// engine's own operations.
RPApiSeams& rpApiSeams();
// Puts every default back.
void rpApiResetSeams();

// The tree operations of Tree, in table order.
enum RPTreeOperation : std::int32_t {
  // Values count up from 0, so this line holds 0 to 4. The operation parameter of Tree is a
  // std::int32_t, and an unscoped enumerator converts to it without a cast; a scoped enum would
  // break those calls. Add a new operation at the end, because one put in the middle renumbers
  // those after it and any code that uses the plain numbers or indexes a table by them would
  // silently do something else. Up to value 7 each expand operation is even and its collapse
  // partner is the next odd number.
  RP_TREE_EXPAND, RP_TREE_COLLAPSE, RP_TREE_EXPAND_ALL, RP_TREE_COLLAPSE_ALL, RP_TREE_EXPAND_ALL_CHILDREN,
  // Continues with 5 to 8. Tree has one signature for all ten operations, so a caller has to pass
  // row, level, flag and state even where the operation has no use for some of them. The two level
  // operations, 6 and 7, act by level, as distinct from the ones that cover everything or the
  // children of a node. With RP_TREE_IS_EXPANDED, 8, the pairs end: it asks about a node and does
  // not change it, so it has no collapse counterpart.
  RP_TREE_COLLAPSE_ALL_CHILDREN, RP_TREE_EXPAND_LEVEL, RP_TREE_COLLAPSE_LEVEL, RP_TREE_IS_EXPANDED,
  // The last value, 9, so the valid range of the operation is 0 to 9. The enum's fixed
  // std::int32_t base lets a variable of this type hold other numbers too, for example after a
  // cast from a script's argument, so a switch over it cannot count on meeting only the names
  // listed here.
  RP_TREE_SELECT_NODE
};

// The connection settings of GetDBSetting and SetDBSetting: 0 vendor,
// 1 logid, 2 logpass, 3 server, 4 database, 5 userid, 6 database
// password, 7 parm.
enum RPDBSetting : std::int32_t {
  // These go as plain integers into the setting parameter: GetDBSetting(r, RP_DB_SERVER, buffer,
  // length) sends 3. The order is therefore part of the contract with whoever passes the bare
  // number, and inserting a name would shift the ones behind it. Values 2 and 6 are passwords, and
  // GetDBSetting writes the setting's text into the caller's buffer, so code that loops over the
  // settings to show or log them has to leave out those two. Enumerators of RPTreeOperation also
  // convert to this parameter, and the compiler does not object to such a mix-up.
  RP_DB_VENDOR, RP_DB_LOGID, RP_DB_LOGPASS, RP_DB_SERVER, RP_DB_DATABASE, RP_DB_USERID, RP_DB_DATABASEPASS,
  // Value 7 ends the range, so a loop over all settings runs from RP_DB_VENDOR to RP_DB_PARM
  // inclusive, eight in all. There is no separate count enumerator: a setting appended after this
  // one has to be added to the bounds of any such loop by hand.
  RP_DB_PARM
};

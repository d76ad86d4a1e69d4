#pragma once
// The engine operations that the interface objects (semantic, external and
// graph functions, the rich-text callbacks) reach, as one table of function
// pointers. Each entry's default is the engine's own operation where it is
// built; an operation that is not built yet answers RP_API_NOT_BUILT (or
// none, for those that give a pointer): never a pretended success. Tests
// put spies in their place through rpApiSeams() and rpApiResetSeams().
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"

class RPRowpane;
class RPGob;
struct RPInstance;
struct RPRetrieveArgs;
class IKV_ResultSet;
struct RPRteColumnInfo;
struct RPSyntaxArgList;
struct KvDbRequest;
struct kvstg_context;
struct kvstg_pool;
struct RPRteComputeInfo;
struct CrosstabDefinitionTexts;

// The answer of an operation that the engine does not have yet.
inline constexpr std::int32_t RP_API_NOT_BUILT = -1;

// X(name, return type, parameters, argument names)
#define RP_API_SEAMS(X)                                                                                             \
  /* report operations built in the engine */                                                                       \
  X(ResetColumnValues, std::int32_t, (RPRowpane * r, std::int32_t column), (r, column))                             \
  X(Find, std::int32_t,                                                                                             \
    (RPRowpane * r, const char16_t* expression, std::int32_t start, std::int32_t end, std::int32_t mode),          \
    (r, expression, start, end, mode))                                                                              \
  X(FindGroupChange, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t level), (r, row, level))          \
  X(FindRequired, std::int32_t,                                                                                     \
    (RPRowpane * r, std::int32_t buffer, std::int32_t* row, std::int32_t* column, const char16_t** name,           \
     std::int32_t flag),                                                                                            \
    (r, buffer, row, column, name, flag))                                                                           \
  X(GetObjectIdByName, RPInstance*, (RPRowpane * r, const char16_t* name), (r, name))                              \
  X(GetNextModified, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t buffer), (r, row, buffer))        \
  X(GetSQLPreview, const char16_t*, (RPRowpane * r), (r))                                                           \
  X(GetUpdateSQLRow, std::int32_t, (RPRowpane * r), (r))                                                            \
  X(GetUpdateSQLQueue, std::int32_t, (RPRowpane * r), (r))                                                          \
  X(GetChanges, std::int32_t, (RPRowpane * r, std::uint8_t** blob, void* second, std::int32_t* status),             \
    (r, blob, second, status))                                                                                      \
  X(GroupCalc, std::int32_t, (RPRowpane * r), (r))                                                                  \
  X(GetFullState, std::int32_t, (RPRowpane * r, std::uint8_t** blob, std::int32_t* length), (r, blob, length))      \
  X(GetRowIdFromRow, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t buffer), (r, row, buffer))        \
  X(GetRowFromRowId, std::int32_t, (RPRowpane * r, std::int32_t id, std::int32_t buffer), (r, id, buffer))          \
  X(OleActivate, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t verb),           \
    (r, row, column, verb))                                                                                         \
  X(ResetUpdate, std::int32_t, (RPRowpane * r), (r))                                                                \
  X(SetEditPosition, std::int32_t,                                                                                  \
    (RPRowpane * r, const char16_t* object, const char16_t* band, std::int32_t toFront), (r, object, band, toFront)) \
  X(SetSQLSyntax, std::int32_t, (RPRowpane * r, const char16_t* text), (r, text))                                  \
  X(ShareData, std::int32_t, (RPRowpane * r, RPInstance * secondary), (r, secondary))                               \
  X(ShareDataOff, std::int32_t, (RPRowpane * r), (r))                                                               \
  X(DBCancel, std::int32_t, (RPRowpane * r), (r))                                                                   \
  X(GetDBError, std::int32_t, (RPRowpane * r, char16_t* buffer, std::int32_t length), (r, buffer, length))          \
  X(DeletedCount, std::int32_t, (RPRowpane * r), (r))                                                               \
  X(DeleteRow, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t flag), (r, row, flag))                  \
  X(Filter, std::int32_t, (RPRowpane * r), (r))                                                                     \
  X(FilteredCount, std::int32_t, (RPRowpane * r), (r))                                                              \
  X(GetCurrentColumn, std::int32_t, (RPRowpane * r), (r))                                                           \
  X(GetColumnFormat, std::int32_t, (RPRowpane * r, std::int32_t column, char16_t* buffer, std::int32_t length),     \
    (r, column, buffer, length))                                                                                    \
  X(GetItemStringAlloc, std::int32_t,                                                                               \
    (RPRowpane * r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t length,                   \
     std::int32_t buffer, std::int32_t original),                                                                   \
    (r, row, column, text, length, buffer, original))                                                               \
  X(GetCurrentRow, std::int32_t, (RPRowpane * r), (r))                                                              \
  X(GetSelectedRow, std::int32_t, (RPRowpane * r, std::int32_t row), (r, row))                                      \
  X(GetSQLSelect, std::int32_t, (RPRowpane * r, char16_t** out), (r, out))                                          \
  X(GetCurrentText, std::int32_t, (RPRowpane * r, char16_t* buffer, std::int32_t length), (r, buffer, length))      \
  X(GetDBSetting, std::int32_t, (RPRowpane * r, std::int32_t setting, char16_t* buffer, std::int32_t length),       \
    (r, setting, buffer, length))                                                                                   \
  X(SetDBSetting, std::int32_t, (RPRowpane * r, std::int32_t setting, const char16_t* text), (r, setting, text))   \
  X(GetColumnValidation, std::int32_t, (RPRowpane * r, std::int32_t column, char16_t* buffer, std::int32_t length), \
    (r, column, buffer, length))                                                                                    \
  X(GetColumnValue, std::int32_t,                                                                                   \
    (RPRowpane * r, std::int32_t column, char16_t* buffer, std::int32_t length, std::int32_t index),               \
    (r, column, buffer, length, index))                                                                             \
  X(HasCodeTable, std::int32_t, (RPRowpane * r, std::int32_t column, std::int32_t* has), (r, column, has))          \
  X(ImportData, std::int32_t, (RPRowpane * r, std::int32_t kind, void* request), (r, kind, request))                \
  X(InsertRow, std::int32_t, (RPRowpane * r, std::int32_t before, std::int32_t flag), (r, before, flag))            \
  X(IsSelected, std::int32_t, (RPRowpane * r, std::int32_t row), (r, row))                                          \
  X(GetMessageText, const char16_t*, (RPRowpane * r), (r))                                                          \
  X(SetDetailHeight, std::int32_t, (RPRowpane * r, std::int32_t start, std::int32_t end, std::int32_t height),      \
    (r, start, end, height))                                                                                        \
  X(PrintCancel, std::int32_t, (RPRowpane * r), (r))                                                                \
  X(RowsMove, std::int32_t,                                                                                         \
    (RPRowpane * r, std::int32_t start, std::int32_t end, std::int32_t source, RPInstance * target,                \
     std::int32_t before, std::int32_t targetBuffer, std::int32_t flag),                                            \
    (r, start, end, source, target, before, targetBuffer, flag))                                                    \
  X(RowsDiscard, std::int32_t, (RPRowpane * r, std::int32_t start, std::int32_t end, std::int32_t buffer),          \
    (r, start, end, buffer))                                                                                        \
  X(ModifiedCount, std::int32_t, (RPRowpane * r), (r))                                                              \
  X(Reset, std::int32_t, (RPRowpane * r), (r))                                                                      \
  X(ReselectRow, std::int32_t, (RPRowpane * r, std::int32_t row), (r, row))                                         \
  X(ResetTransObject, std::int32_t, (RPRowpane * r), (r))                                                           \
  X(Retrieve, std::int32_t, (RPRowpane * r, RPRetrieveArgs * arguments, std::int32_t rowNotify),                    \
    (r, arguments, rowNotify))                                                                                      \
  X(ResetInk, std::int32_t, (RPRowpane * r, RPGob * object, std::int32_t row), (r, object, row))                    \
  X(SaveInk, std::int32_t, (RPRowpane * r, RPGob * object, std::int32_t row, const char16_t* file,                  \
                            std::int32_t format),                                                                   \
    (r, object, row, file, format))                                                                                 \
  X(SaveInkBlob, std::int32_t, (RPRowpane * r, RPGob * object, std::int32_t row, void** blob),                      \
    (r, object, row, blob))                                                                                         \
  X(SaveInkPicture, std::int32_t, (RPRowpane * r, RPGob * object, std::int32_t row, const char16_t* file,           \
                                   std::int32_t format),                                                            \
    (r, object, row, file, format))                                                                                 \
  X(RowCount, std::int32_t, (RPRowpane * r), (r))                                                                   \
  X(SaveAs, std::int32_t, (RPRowpane * r, void* request), (r, request))                                             \
  X(SaveAsAscii, std::int32_t,                                                                                      \
    (RPRowpane * r, const char16_t* file, const char16_t* separator, const char16_t* quote,                        \
     const char16_t* lineEnd, std::int32_t flag),                                                                   \
    (r, file, separator, quote, lineEnd, flag))                                                                     \
  X(ScrollToRow, std::int32_t, (RPRowpane * r, std::int32_t row), (r, row))                                         \
  X(ScrollByCode, std::int32_t, (RPRowpane * r, std::int32_t code), (r, code))                                      \
  X(SelectRow, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t select, std::int32_t repaint),          \
    (r, row, select, repaint))                                                                                      \
  X(SetBorderStyle, std::int32_t, (RPRowpane * r, std::int32_t column, std::int32_t style), (r, column, style))     \
  X(SetCurrentRowCol, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t column), (r, row, column))       \
  X(SetFilter, std::int32_t, (RPRowpane * r, const char16_t* text), (r, text))                                      \
  X(SetColumnFormat, std::int32_t, (RPRowpane * r, std::int32_t column, const char16_t* format), (r, column, format)) \
  X(SetChanges, std::int32_t, (RPRowpane * r, const std::uint8_t* blob, std::int32_t length, std::int32_t flag),   \
    (r, blob, length, flag))                                                                                        \
  X(SetSQLSelect, std::int32_t, (RPRowpane * r, const char16_t* text), (r, text))                                   \
  X(SetSort, std::int32_t, (RPRowpane * r, const char16_t* text), (r, text))                                        \
  X(SetTabOrder, std::int32_t, (RPRowpane * r, std::int32_t column, std::int32_t value), (r, column, value))        \
  X(SetEditText, std::int32_t, (RPRowpane * r, const char16_t* text), (r, text))                                    \
  X(SetTransObject, std::int32_t, (RPRowpane * r, void* transaction), (r, transaction))                             \
  X(SetColumnValidation, std::int32_t, (RPRowpane * r, std::int32_t column, const char16_t* rule), (r, column, rule)) \
  X(SetColumnCodeTableValue, std::int32_t, (RPRowpane * r, std::int32_t column, std::int32_t index,                 \
                                            const char16_t* text),                                                  \
    (r, column, index, text))                                                                                       \
  X(Sort, std::int32_t, (RPRowpane * r), (r))                                                                       \
  X(Update, std::int32_t, (RPRowpane * r, std::int32_t accept, std::int32_t reset), (r, accept, reset))             \
  X(SetRowFocusIndicator, std::int32_t,                                                                             \
    (RPRowpane * r, std::int32_t offset, std::intptr_t kind, const char16_t* picture), (r, offset, kind, picture)) \
  X(SetWSObject, std::int32_t, (RPRowpane * r, const void* connection), (r, connection))                            \
  X(FindObjectByName, RPGob*, (RPRowpane * r, const char16_t* name), (r, name))                                     \
  X(HasTree, std::int32_t, (RPRowpane * r), (r))                                                                    \
  X(Describe, char16_t*, (RPRowpane * r, const char16_t* request), (r, request))                                    \
  X(Modify, char16_t*, (RPRowpane * r, const char16_t* request), (r, request))                                      \
  X(Compile, RPInstance*, (const char16_t* syntax, char16_t* error), (syntax, error))                               \
  X(CreateFromResultSet, std::int32_t, (void* window, RPInstance* instance, IKV_ResultSet* set, RPInstance** out),  \
    (window, instance, set, out))                                                                                   \
  X(GenerateResultSetObject, std::int32_t, (RPRowpane * r, std::uint16_t kind, IKV_ResultSet** out), (r, kind, out)) \
  X(GenerateResultSet, std::int32_t, (RPRowpane * r, std::uint16_t buffer), (r, buffer))                            \
  X(BandUnderMouse, std::int32_t, (RPInstance * instance, char16_t* buffer), (instance, buffer))                    \
  X(ObjectUnderMouse, std::int32_t, (RPInstance * instance, char16_t* buffer), (instance, buffer))                  \
  X(ControlMessage, std::intptr_t,                                                                                  \
    (RPInstance * instance, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),                   \
    (instance, message, wParam, lParam))                                                                            \
  X(CrosstabDialog, std::int32_t, (RPInstance * instance), (instance))                                              \
  X(CrosstabDefinition, std::int32_t, (RPInstance * instance, CrosstabDefinitionTexts * out), (instance, out))        \
  X(SendWindowMessage, std::intptr_t,                                                                               \
    (void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),                            \
    (window, message, wParam, lParam))                                                                              \
  X(NestedInstance, RPInstance*, (RPInstance * parent, RPGob * object), (parent, object))                           \
  /* report operations: the item ones built, the others that the engine does not have yet */                        \
  X(AcceptText, std::int32_t, (RPRowpane * r, std::int32_t first, std::int32_t second), (r, first, second))         \
  X(GetItemStatus, std::int32_t, (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t buffer),       \
    (r, row, column, buffer))                                                                                       \
  X(SetItemStatus, std::int32_t,                                                                                    \
    (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t status),              \
    (r, row, column, buffer, status))                                                                               \
  X(GetBorderStyle, std::int32_t, (RPRowpane * r, std::int32_t column), (r, column))                                \
  X(GetClickedColumn, std::int32_t, (RPRowpane * r), (r))                                                           \
  X(GetClickedRow, std::int32_t, (RPRowpane * r), (r))                                                              \
  X(GetCurrentColumnName, std::intptr_t, (RPRowpane * r), (r))                                                      \
  X(GetItemNumber, std::int32_t,                                                                                    \
    (RPRowpane * r, std::int32_t row, std::int32_t column, void* value, std::int32_t type, std::int32_t buffer,    \
     std::int32_t original),                                                                                        \
    (r, row, column, value, type, buffer, original))                                                                \
  X(GetItemValue, std::int32_t,                                                                                     \
    (RPRowpane * r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,                   \
     std::int32_t original, std::int32_t length, std::int32_t* textLength, std::int32_t option),                   \
    (r, row, column, text, buffer, original, length, textLength, option))                                           \
  X(GetItemFormatted, std::int32_t,                                                                                 \
    (RPRowpane * r, std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,                   \
     std::int32_t original, std::int32_t length, std::int32_t* textLength),                                        \
    (r, row, column, text, buffer, original, length, textLength))                                                   \
  X(SetHTMLAction, std::int32_t, (RPRowpane * r, const char16_t* action, const char16_t* context),                 \
    (r, action, context))                                                                                           \
  X(Print, std::int32_t, (RPRowpane * r, std::int32_t flag, void* options), (r, flag, options))                     \
  X(PrintStart, std::int32_t, (RPRowpane * r, std::int32_t flag, void* options), (r, flag, options))                \
  X(SetPrinter, std::int32_t, (const char16_t* name), (name))                                                       \
  X(SetDevMode, std::int32_t, (void* devMode), (devMode))                                                           \
  X(SaveAsFormattedText, std::int32_t,                                                                              \
    (RPRowpane * r, const char16_t* file, std::int32_t encoding, const char16_t* separator, const char16_t* quote, \
     const char16_t* lineEnd, std::int32_t flag),                                                                   \
    (r, file, encoding, separator, quote, lineEnd, flag))                                                           \
  X(SetItem, std::int32_t,                                                                                          \
    (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t type, std::int32_t buffer,                 \
     const void* value),                                                                                            \
    (r, row, column, type, buffer, value))                                                                          \
  X(SetItemFromText, std::int32_t,                                                                                  \
    (RPRowpane * r, std::int32_t row, std::int32_t column, const char16_t* text, std::int32_t buffer),             \
    (r, row, column, text, buffer))                                                                                 \
  X(SetItemTyped, std::int32_t,                                                                                     \
    (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t type,                 \
     const void* value),                                                                                            \
    (r, row, column, buffer, type, value))                                                                          \
  X(GetItemType, std::int32_t, (RPRowpane * r, std::int32_t column), (r, column))                                   \
  X(SetItemNull, std::int32_t,                                                                                      \
    (RPRowpane * r, std::int32_t row, std::int32_t column, std::int32_t type, std::int32_t buffer),                \
    (r, row, column, type, buffer))                                                                                 \
  X(Tree, std::int32_t,                                                                                             \
    (RPRowpane * r, std::int32_t operation, std::int32_t row, std::int32_t level, std::int32_t flag,               \
     std::int32_t* state),                                                                                          \
    (r, operation, row, level, flag, state))                                                                        \
  X(LoadFromFullState, std::int32_t,                                                                                \
    (RPInstance * previous, const std::uint8_t* blob, void* session, std::int32_t length, void** storage,          \
     RPInstance** made),                                                                                            \
    (previous, blob, session, length, storage, made))                                                               \
  /* kvvm's switch of a script object to a report the engine rebuilt (1 done) */                                   \
  X(RowpaneChange, std::int32_t, (void* context, void* object, void* window, RPInstance* instance),                 \
    (context, object, window, instance))                                                                            \
  X(EditorWindow, void*, (RPInstance * instance), (instance))                                                       \
  X(CallOriginalWindowProc, std::intptr_t,                                                                          \
    (void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),                            \
    (window, message, wParam, lParam))                                                                              \
  X(ReevaluateEditColumn, void, (RPInstance * instance), (instance))                                                \
  /* the rich-text presentation's operations (engine/styles/richtext) */                                         \
  X(RteHasColumnCompute, std::int32_t, (RPInstance * instance, std::int16_t column), (instance, column))           \
  X(RteColumnInfo, void, (RPInstance * instance, void* column, RPRteColumnInfo* info), (instance, column, info))    \
  X(RteComputeInfo, void, (RPInstance * instance, void* compute, RPRteComputeInfo* info),                           \
    (instance, compute, info))                                                                                      \
  X(RteDeleteRow, std::int32_t, (RPInstance * instance, std::int32_t row), (instance, row))                         \
  X(RteInsertRow, std::int32_t, (RPInstance * instance, std::int32_t row), (instance, row))                         \
  X(RteExprCompute, char16_t*, (RPInstance * instance, void* compute, std::int32_t row, std::int32_t pageFlag),     \
    (instance, compute, row, pageFlag))                                                                             \
  X(RteFormatColumn, char16_t*,                                                                                     \
    (RPInstance * instance, const char16_t* format, std::int16_t column, std::int32_t row, std::int32_t* status),  \
    (instance, format, column, row, status))                                                                        \
  X(RteInitialValue, const char16_t*, (RPInstance * instance, std::int16_t column), (instance, column))             \
  X(RtePrintCleanup, void, (RPInstance * instance), (instance))                                                     \
  X(RteRetrievePending, std::int32_t, (RPInstance * instance), (instance))                                          \
  X(RteSetNotifyArgObject, std::int32_t,                                                                            \
    (RPInstance * instance, std::int32_t index, void* first, std::int16_t column), (instance, index, first, column)) \
  X(RteUpdateInputField, std::int32_t,                                                                              \
    (RPInstance * instance, std::int32_t row, std::int16_t column, const char16_t* text, void* first,              \
     std::int32_t notify, std::int32_t clear),                                                                      \
    (instance, row, column, text, first, notify, clear))                                                            \
  X(NotifyOwner, std::int32_t, (RPRowpane * r, std::int16_t code), (r, code))                                     \
  /* the external functions' neighbours */                                                                          \
  X(GenJSFile, std::int32_t, (const char16_t* file, const std::int32_t* options), (file, options))                  \
  X(CreateControlObject, void*, (RPInstance * instance, void* window), (instance, window))                          \
  X(SyntaxFromSQL, char16_t*,                                                                                       \
    (kvstg_context * storage, kvstg_pool * pool, KvDbRequest * transaction, const char16_t* statement,             \
     const RPSyntaxArgList* args, const char16_t* options, char16_t* error),                                       \
    (storage, pool, transaction, statement, args, options, error))                                                  \
  /* the graph functions' neighbours */                                                                              \
  X(FindGraph, void*, (RPRowpane * r, const char16_t* name), (r, name))                                             \
  X(GraphSaveAsPdf, std::int32_t, (RPInstance * instance, const char16_t* name, const char16_t* file),             \
    (instance, name, file))                                                                                         \
  /* an external operation whose engine side is not built yet, by name */                                          \
  X(Pending, std::int32_t, (const char* operation), (operation))

struct RPApiSeams {
#define RP_API_SEAM_FIELD(name, ret, params, args) ret(*name) params;
  RP_API_SEAMS(RP_API_SEAM_FIELD)
#undef RP_API_SEAM_FIELD
};

// The table the interface objects call through; its defaults are the
// engine's own operations.
RPApiSeams& rpApiSeams();
// Puts every default back.
void rpApiResetSeams();

// The tree operations of Tree, in table order.
enum RPTreeOperation : std::int32_t {
  RP_TREE_EXPAND, RP_TREE_COLLAPSE, RP_TREE_EXPAND_ALL, RP_TREE_COLLAPSE_ALL, RP_TREE_EXPAND_ALL_CHILDREN,
  RP_TREE_COLLAPSE_ALL_CHILDREN, RP_TREE_EXPAND_LEVEL, RP_TREE_COLLAPSE_LEVEL, RP_TREE_IS_EXPANDED,
  RP_TREE_SELECT_NODE
};

// The connection settings of GetDBSetting and SetDBSetting: 0 vendor,
// 1 logid, 2 logpass, 3 server, 4 database, 5 userid, 6 database
// password, 7 parm.
enum RPDBSetting : std::int32_t {
  RP_DB_VENDOR, RP_DB_LOGID, RP_DB_LOGPASS, RP_DB_SERVER, RP_DB_DATABASE, RP_DB_USERID, RP_DB_DATABASEPASS,
  RP_DB_PARM
};

/*
 * Gives the operations of the report API their defaults and keeps them in a table that can be
 * changed at run time. Most defaults forward to a method of the RPRowpane or to a free engine
 * function, reordering, dropping or converting arguments on the way. Several that rest on a linked
 * module, an installed hook or the virtual machine answer RP_API_NOT_BUILT, null or nothing where
 * that piece is absent. kDefaults is built from the entries above it and stays constant; g_seams
 * starts as its copy, rpApiSeams hands that copy out to be read or changed, and rpApiResetSeams
 * restores it.
 */
#include "engine/api/apiseams.h"

#include "base/print/printers.h"
#include "engine/api/rpflat.h"
#include "engine/api/rpresultset.h"
#include "engine/buildvariant.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpserviceif.h"
#include "engine/saveas/pdf/rppdfsaver.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/richtext/rprichtextrp.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "engine/web/rpjsfile.h"
#include "platform/dl/dl.h"
#include "platform/user/user.h"

#include <type_traits>

// The PDF output is called when it is linked into the program (it always is in
// the shipped library); a program without it gets RP_API_NOT_BUILT.
#pragma weak rpGraphSaveAsPdf

// The rich-text presentation's operations, the same way: a program without
// the style's module gets RP_API_NOT_BUILT (or none) from its seams.
#pragma weak rpRteHasColumnCompute
#pragma weak rpRteColumnInfo
#pragma weak rpRteComputeInfo
#pragma weak rpRteDeleteRow
#pragma weak rpRteInsertRow
#pragma weak rpRteExprCompute
#pragma weak rpRteFormatColumn
#pragma weak rpRteInitialValue
#pragma weak rpRtePrintCleanup
#pragma weak rpRteRetrievePending
#pragma weak rpRteSetNotifyArgObject
#pragma weak rpRteUpdateInputField

namespace {

// An operation the engine does not have yet.
template <typename F>
struct NotBuilt;
// Takes a function pointer type apart into its result and arguments, so that call has exactly that
// signature and can stand wherever the real function would. The primary template has no body, so
// any other kind of type fails to compile.
template <typename R, typename... A>
struct NotBuilt<R (*)(A...)> {
  // The arguments are ignored. Out parameters therefore keep whatever the caller put in them,
  // which matters most for the void operations, whose caller gets no other sign that nothing ran.
  static R call(A...) {
    // The result type picks the answer at compile time. A char16_t* result gives null, a void one
    // just returns, and a std::int32_t one gives the code itself. Pointers need their own branch
    // because an integer code does not static_cast to a pointer.
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_void_v<R>) return;
    else return static_cast<R>(RP_API_NOT_BUILT);
  }
};

// Reads one connection setting into b, whose size n is passed on as given. The getter's own result
// comes back unchanged, while an unknown setting gives -5 and leaves b untouched. r must not be
// null.
std::int32_t db_setting(RPRowpane* r, std::int32_t setting, char16_t* b, std::int32_t n) {
  switch (setting) {
    case RP_DB_VENDOR: return r->GetDBvendor(b, n);
    case RP_DB_LOGID: return r->GetDBlogid(b, n);
    case RP_DB_LOGPASS: return r->GetDBlogpass(b, n);
    case RP_DB_SERVER: return r->GetDBserver(b, n);
    case RP_DB_DATABASE: return r->GetDBdatabase(b, n);
    case RP_DB_USERID: return r->GetDBuserid(b, n);
    case RP_DB_DATABASEPASS: return r->GetDBdatabasepass(b, n);
    case RP_DB_PARM: return r->GetDBparm(b, n);
    default: return -5;
  }
}

// The writing side of db_setting, over the same eight settings and with the same -5 for an unknown
// one. A setting added to one switch needs its case in the other, or it can be read but not set,
// or the reverse.
std::int32_t set_db_setting(RPRowpane* r, std::int32_t setting, const char16_t* t) {
  switch (setting) {
    case RP_DB_VENDOR: return r->SetDBVendor(t);
    case RP_DB_LOGID: return r->SetDBLogId(t);
    case RP_DB_LOGPASS: return r->SetDBLogPass(t);
    case RP_DB_SERVER: return r->SetDBServer(t);
    case RP_DB_DATABASE: return r->SetDBDatabase(t);
    case RP_DB_USERID: return r->SetDBUserId(t);
    case RP_DB_DATABASEPASS: return r->SetDBDatabasePass(t);
    case RP_DB_PARM: return r->SetDBParm(t);
    default: return -5;
  }
}

// kvvm's FN_RowpaneChange, bound by name once the virtual machine is in the
// process (the engine never loads it); none before, and none in the build
// without the virtual machine.
using RowpaneChangeFn = void (*)(void* context, void* object, void* window, RPInstance* instance);
// Looks the function up afresh on each call and keeps nothing, so a virtual machine that enters
// the process later is still found, and no pointer outlives a module that has left it.
RowpaneChangeFn vm_rowpane_change() {
  // This is not a template, so the lines below are still compiled when the condition holds; they
  // are just never reached. The names they use must exist in both builds.
  if constexpr (kvengine::kSecondBuild) return nullptr;
  const kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll");
  // The cast is unchecked: RowpaneChangeFn has to match the exported function's real signature,
  // because neither the compiler nor the lookup by name would notice a difference.
  return vm ? reinterpret_cast<RowpaneChangeFn>(kvp::dl::get_proc_address(vm, "FN_RowpaneChange")) : nullptr;
}

// The entries from here on capture nothing, so each converts to a plain function pointer. Those
// that take an RPRowpane use it without a null check unless they say otherwise, so the caller must
// have resolved the report first.
constexpr auto d_ResetColumnValues = [](RPRowpane* r, std::int32_t c) { return r->ResetColumnValues(c); };
constexpr auto d_Find = [](RPRowpane* r, const char16_t* e, std::int32_t a, std::int32_t b, std::int32_t m) {
  return r->Find(e, a, b, m);
};
constexpr auto d_FindGroupChange = [](RPRowpane* r, std::int32_t row, std::int32_t l) {
  return r->FindGroupChange(row, l);
};
constexpr auto d_FindRequired = [](RPRowpane* r, std::int32_t b, std::int32_t* row, std::int32_t* c, const char16_t** n,
                                   std::int32_t f) { return r->FindRequired(b, row, c, n, f); };
constexpr auto d_GetObjectIdByName = [](RPRowpane* r, const char16_t* n) { return r->GetObjectIdByName(n); };
constexpr auto d_GetNextModified = [](RPRowpane* r, std::int32_t row, std::int32_t b) {
  return r->GetNextModified(row, b);
};
constexpr auto d_GetSQLPreview = [](RPRowpane* r) { return r->GetSQLPreview(); };
constexpr auto d_GetUpdateSQLRow = [](RPRowpane* r) { return r->GetUpdateSQLRow(); };
constexpr auto d_GetUpdateSQLQueue = [](RPRowpane* r) { return r->GetUpdateSQLQueue(); };
constexpr auto d_GetChanges = [](RPRowpane* r, std::uint8_t** b, void* x, std::int32_t* st) {
  return r->GetChanges(b, x, st);
};
constexpr auto d_GroupCalc = [](RPRowpane* r) { return r->GroupCalc(); };
constexpr auto d_GetFullState = [](RPRowpane* r, std::uint8_t** b, std::int32_t* n) { return r->GetFullState(b, n); };
constexpr auto d_GetRowIdFromRow = [](RPRowpane* r, std::int32_t row, std::int32_t b) {
  return r->GetRowIdFromRow(row, b);
};
constexpr auto d_GetRowFromRowId = [](RPRowpane* r, std::int32_t id, std::int32_t b) {
  return r->GetRowFromRowId(id, b);
};
constexpr auto d_OleActivate = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t v) {
  return r->OleActivate(row, c, v);
};
constexpr auto d_ResetUpdate = [](RPRowpane* r) { return r->ResetUpdate(); };
// The edit position goes through the general object positioning call: o names the object, b the
// band text and f the flag, in the order they came.
constexpr auto d_SetEditPosition = [](RPRowpane* r, const char16_t* o, const char16_t* b, std::int32_t f) {
  return r->SetObjectPosition(o, b, f);
};
constexpr auto d_SetSQLSyntax = [](RPRowpane* r, const char16_t* t) { return r->SetSQLSyntax(t); };
constexpr auto d_ShareData = [](RPRowpane* r, RPInstance* other) { return r->ShareData(other); };
constexpr auto d_ShareDataOff = [](RPRowpane* r) { return r->ShareDataOff(); };
constexpr auto d_DBCancel = [](RPRowpane* r) { return r->DBCancel(); };
constexpr auto d_GetDBError = [](RPRowpane* r, char16_t* b, std::int32_t n) { return r->GetDBError(b, n); };
constexpr auto d_DeletedCount = [](RPRowpane* r) { return r->DeletedCount(); };
constexpr auto d_DeleteRow = [](RPRowpane* r, std::int32_t row, std::int32_t f) { return r->DeleteRow(row, f); };
constexpr auto d_Filter = [](RPRowpane* r) { return r->Filter(); };
constexpr auto d_FilteredCount = [](RPRowpane* r) { return r->FilteredCount(); };
constexpr auto d_GetCurrentColumn = [](RPRowpane* r) { return r->GetCurrentColumn(); };
constexpr auto d_GetColumnFormat = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n) {
  return r->GetColumnFormat(c, b, n);
};
// The last argument is unnamed and has no effect: whatever the caller passes there, the method
// gets a null pointer in its final place.
constexpr auto d_GetItemStringAlloc = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t n,
                                         std::int32_t b, std::int32_t) {
  // The method reports the text's length through a pointer, but this operation has no way to hand
  // it on. The local only gives the method somewhere to write; a caller that needs the length has
  // d_GetItemValue or d_GetItemFormatted, which pass their length pointer through.
  std::int32_t length = 0;
  return r->GetItemStringAlloc(row, c, t, n, b, &length, nullptr);
};
constexpr auto d_GetCurrentRow = [](RPRowpane* r) { return r->GetCurrentRow(); };
constexpr auto d_GetSelectedRow = [](RPRowpane* r, std::int32_t row) { return r->GetSelectedRow(row); };
constexpr auto d_GetSQLSelect = [](RPRowpane* r, char16_t** out) { return r->GetSQLSelect(out); };
constexpr auto d_GetCurrentText = [](RPRowpane* r, char16_t* b, std::int32_t n) { return r->GetCurrentText(b, n); };
constexpr auto d_GetDBSetting = &db_setting;
constexpr auto d_SetDBSetting = &set_db_setting;
constexpr auto d_GetColumnValidation = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n) {
  return r->GetColumnValidation(c, b, n);
};
constexpr auto d_GetColumnValue = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n, std::int32_t i) {
  return r->GetColumnValue(c, b, n, i);
};
// The answer arrives through has; the returned number is the method's own result and should not be
// read as the yes or no.
constexpr auto d_HasCodeTable = [](RPRowpane* r, std::int32_t c, std::int32_t* has) {
  return r->ColumnHasAttribute(c, has);
};
constexpr auto d_ImportData = [](RPRowpane* r, std::int32_t k, void* q) { return r->ImportData(k, q); };
// The method's third argument is fixed at 0 here, so callers of this operation cannot choose it.
constexpr auto d_InsertRow = [](RPRowpane* r, std::int32_t before, std::int32_t f) {
  return r->InsertRow(before, f, 0);
};
constexpr auto d_IsSelected = [](RPRowpane* r, std::int32_t row) { return r->IsSelected(row); };
constexpr auto d_GetMessageText = [](RPRowpane* r) { return r->GetMessageText(); };
constexpr auto d_SetDetailHeight = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t h) {
  return r->SetDetailHeight(a, b, h);
};
constexpr auto d_PrintCancel = [](RPRowpane* r) { return r->PrintCancel(); };
constexpr auto d_RowsMove = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t src, RPInstance* t,
                               std::int32_t before, std::int32_t tb,
                               std::int32_t f) { return r->RowsMove(a, b, src, t, before, tb, f); };
constexpr auto d_RowsDiscard = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t buf) {
  return r->RowsDiscard(a, b, buf);
};
constexpr auto d_ModifiedCount = [](RPRowpane* r) { return r->ModifiedCount(); };
constexpr auto d_Reset = [](RPRowpane* r) { return r->Reset(); };
constexpr auto d_ReselectRow = [](RPRowpane* r, std::int32_t row) { return r->ReselectRow(row); };
constexpr auto d_ResetTransObject = [](RPRowpane* r) { return r->ResetTransObject(); };
// Any nonzero notify is narrowed to 1 before it reaches the method: 5 and -1 both arrive as 1, and
// 0 stays 0.
constexpr auto d_Retrieve = [](RPRowpane* r, RPRetrieveArgs* a, std::int32_t notify) {
  return r->Retrieve(a, notify ? 1 : 0);
};
constexpr auto d_ResetInk = [](RPRowpane* r, RPGob* o, std::int32_t row) { return r->ResetInk(o, row); };
constexpr auto d_SaveInk = [](RPRowpane* r, RPGob* o, std::int32_t row, const char16_t* f, std::int32_t k) {
  return r->SaveInk(o, row, f, k);
};
constexpr auto d_SaveInkBlob = [](RPRowpane* r, RPGob* o, std::int32_t row, void** b) {
  return r->SaveInkBlob(o, row, b);
};
constexpr auto d_SaveInkPicture = [](RPRowpane* r, RPGob* o, std::int32_t row, const char16_t* f, std::int32_t k) {
  return r->SaveInkPicture(o, row, f, k);
};
constexpr auto d_RowCount = [](RPRowpane* r) { return r->RowCount(); };
constexpr auto d_SaveAs = [](RPRowpane* r, void* q) { return r->SaveAs(q); };
constexpr auto d_SaveAsAscii = [](RPRowpane* r, const char16_t* f, const char16_t* s1, const char16_t* q,
                                  const char16_t* e, std::int32_t flag) {
  // The hook is read from the renderer table on each call, not when the defaults are built, so one
  // installed later is picked up. With none installed the caller gets RP_API_NOT_BUILT and no
  // render is attempted.
  const auto render = rpFlatRenderer().saveAsAscii;
  return render ? render(r, f, s1, q, e, flag) : RP_API_NOT_BUILT;
};
constexpr auto d_ScrollToRow = [](RPRowpane* r, std::int32_t row) { return r->ScrollToRow(row); };
constexpr auto d_ScrollByCode = [](RPRowpane* r, std::int32_t code) { return r->ScrollByCommand(code); };
constexpr auto d_SelectRow = [](RPRowpane* r, std::int32_t row, std::int32_t f, std::int32_t rp) {
  return r->SelectRow(row, f, rp);
};
constexpr auto d_SetBorderStyle = [](RPRowpane* r, std::int32_t c, std::int32_t st) {
  return r->SetBorderStyle(c, st);
};
constexpr auto d_SetCurrentRowCol = [](RPRowpane* r, std::int32_t row, std::int32_t c) {
  return r->SetCurrentRowCol(row, c);
};
constexpr auto d_SetFilter = [](RPRowpane* r, const char16_t* t) { return r->SetFilter(t); };
constexpr auto d_SetColumnFormat = [](RPRowpane* r, std::int32_t c, const char16_t* f) {
  return r->SetColumnFormat(c, f);
};
// The trailing number is ignored and the method's last argument is null, so this operation returns
// only the method's result.
constexpr auto d_SetChanges = [](RPRowpane* r, const std::uint8_t* b, std::int32_t n, std::int32_t) {
  return r->SetChanges(b, n, nullptr);
};
constexpr auto d_SetSQLSelect = [](RPRowpane* r, const char16_t* t) { return r->SetSQLSelect(t); };
constexpr auto d_SetSort = [](RPRowpane* r, const char16_t* t) { return r->SetSort(t); };
constexpr auto d_SetTabOrder = [](RPRowpane* r, std::int32_t c, std::int32_t v) {
  return r->SetColumnTabOrder(c, v, nullptr);
};
constexpr auto d_SetEditText = [](RPRowpane* r, const char16_t* t) { return r->SetEditText(t); };
constexpr auto d_SetTransObject = [](RPRowpane* r, void* t) { return r->SetTransObject(t); };
constexpr auto d_SetColumnValidation = [](RPRowpane* r, std::int32_t c, const char16_t* v) {
  return r->SetColumnValidation(c, v);
};
// The index and the text change places: the operation takes (c, i, t) and the method (c, t, i).
constexpr auto d_SetColumnCodeTableValue = [](RPRowpane* r, std::int32_t c, std::int32_t i, const char16_t* t) {
  return r->SetColumnCodeTableValue(c, t, i);
};
constexpr auto d_Sort = [](RPRowpane* r) { return r->Sort(); };
constexpr auto d_Update = [](RPRowpane* r, std::int32_t a, std::int32_t b) { return r->Update(a, b); };
constexpr auto d_SetRowFocusIndicator = [](RPRowpane* r, std::int32_t o, std::intptr_t k, const char16_t* p) {
  return r->SetRowFocusIndicator(o, k, p);
};
constexpr auto d_SetWSObject = [](RPRowpane* r, const void* c) { return r->SetWSObject(c); };
constexpr auto d_FindObjectByName = [](RPRowpane* r, const char16_t* n) { return r->FindObjectByName(n); };
// A report that has no instance yet counts as having no tree, so the answer is 0 in that case too.
// r itself must be valid.
constexpr auto d_HasTree = [](RPRowpane* r) { return r->instance && r->instance->tree ? 1 : 0; };
constexpr auto d_Describe = [](RPRowpane* r, const char16_t* q) { return rpDescribeRequest(r, q); };
constexpr auto d_Modify = [](RPRowpane* r, const char16_t* q) { return rpModifyApply(r, q); };
constexpr auto d_Compile = [](const char16_t* syntax, char16_t* error) { return rpCompile(syntax, error, nullptr, 0); };
constexpr auto d_CreateFromResultSet = [](void* w, RPInstance* i, IKV_ResultSet* set, RPInstance** out) {
  return rpCreateFromResultSet(w, i, set, out);
};
constexpr auto d_GenerateResultSetObject = [](RPRowpane* r, std::uint16_t k, IKV_ResultSet** out) {
  return rpGenerateResultSetObject(r, k, out);
};
constexpr auto d_GenerateResultSet = [](RPRowpane* r, std::uint16_t b) { return rpGenerateResultSet(r, b); };
// The query works on the instance's window, not on the report, so i must not be null. The buffer b
// is passed without a size; the caller has to provide the room the engine function expects.
constexpr auto d_BandUnderMouse = [](RPInstance* i, char16_t* b) {
  return static_cast<std::int32_t>(rpGetBandUnderMouse(i->window, b));
};
constexpr auto d_ObjectUnderMouse = [](RPInstance* i, char16_t* b) {
  return static_cast<std::int32_t>(rpGetObjectUnderMouse(i->window, b));
};
// Both the instance's control and the installed hook are needed. RP_API_NOT_BUILT comes back in
// the same intptr_t as a message's own result, so a caller cannot tell the two apart if a message
// happens to answer that value.
constexpr auto d_ControlMessage = [](RPInstance* i, std::uint32_t m, std::uintptr_t wp,
                                     std::intptr_t lp) -> std::intptr_t {
  const auto send = rpFlatControl().sendMessage;
  return i->control && send ? send(i->control, m, wp, lp) : RP_API_NOT_BUILT;
};
// Follows the same rule as d_ControlMessage: without a control or without the hook no dialog opens
// and the caller gets RP_API_NOT_BUILT.
constexpr auto d_CrosstabDialog = [](RPInstance* i) -> std::int32_t {
  const auto dialog = rpFlatControl().crosstabDialog;
  return i->control && dialog ? dialog(i->control) : RP_API_NOT_BUILT;
};
constexpr auto d_CrosstabDefinition = [](RPInstance* i, CrosstabDefinitionTexts* out) {
  return CrosstabReadDefinition(i, out);
};
constexpr auto d_SendWindowMessage = [](void* w, std::uint32_t m, std::uintptr_t wp,
                                        std::intptr_t lp) -> std::intptr_t {
  return kvp::usr::send_message(static_cast<kvp::HWND>(w), m, wp, lp);
};
// The one nested instance a report object of the parent made.
constexpr auto d_NestedInstance = [](RPInstance* parent, RPGob* object) -> RPInstance* {
  RPNestedReports& list = rpNestedReports();
  // Count is asked once, and only when both parent and object are given; otherwise n is 0 and the
  // body never runs. With a count of 3, k takes 0, 1 and 2. The list must not shrink or grow
  // during the walk, as n is not read again.
  for (std::int32_t k = 0, n = parent && object ? list.Count(parent) : 0; k < n; ++k) {
    RPNestedReportEntry e{};
    // The entries are matched by the object's definition, not by the RPGob itself. An index whose
    // entry cannot be read is passed over, and the first match ends the search.
    if (list.Entry(parent, k, &e) && e.object == object->definition) return e.child;
  }
  // Reached for a null argument, for a parent with no nested reports and for an object that made
  // none; the caller cannot tell these apart.
  return nullptr;
};
// The rich-text presentation's operations where the style is linked; a
// program without the style's module gets RP_API_NOT_BUILT (or none).
#define RP_RTE_DEFAULT(name, ret, params, args) \
  ret (*const d_##name) params = &rp##name ? &rp##name : &NotBuilt<ret(*) params>::call;
RP_RTE_DEFAULT(RteHasColumnCompute, std::int32_t, (RPInstance * i, std::int16_t c), (i, c))
RP_RTE_DEFAULT(RteColumnInfo, void, (RPInstance * i, void* c, RPRteColumnInfo* info), (i, c, info))
RP_RTE_DEFAULT(RteComputeInfo, void, (RPInstance * i, void* c, RPRteComputeInfo* info), (i, c, info))
RP_RTE_DEFAULT(RteDeleteRow, std::int32_t, (RPInstance * i, std::int32_t row), (i, row))
RP_RTE_DEFAULT(RteInsertRow, std::int32_t, (RPInstance * i, std::int32_t row), (i, row))
RP_RTE_DEFAULT(RteExprCompute, char16_t*, (RPInstance * i, void* c, std::int32_t row, std::int32_t page),
               (i, c, row, page))
RP_RTE_DEFAULT(RteFormatColumn, char16_t*,
               (RPInstance * i, const char16_t* f, std::int16_t c, std::int32_t row, std::int32_t* status),
               (i, f, c, row, status))
RP_RTE_DEFAULT(RteInitialValue, const char16_t*, (RPInstance * i, std::int16_t c), (i, c))
RP_RTE_DEFAULT(RtePrintCleanup, void, (RPInstance * i), (i))
RP_RTE_DEFAULT(RteRetrievePending, std::int32_t, (RPInstance * i), (i))
RP_RTE_DEFAULT(RteSetNotifyArgObject, std::int32_t, (RPInstance * i, std::int32_t index, void* first, std::int16_t c),
               (i, index, first, c))
RP_RTE_DEFAULT(RteUpdateInputField, std::int32_t,
               (RPInstance * i, std::int32_t row, std::int16_t c, const char16_t* t, void* first, std::int32_t notify,
                std::int32_t clear),
               (i, row, c, t, first, notify, clear))
#undef RP_RTE_DEFAULT
constexpr auto d_AcceptText = [](RPRowpane* r, std::int32_t flag, std::int32_t) { return r->AcceptText(flag); };
constexpr auto d_GetItemStatus = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b) {
  return r->GetItemStatus(row, c, b);
};
constexpr auto d_SetItemStatus = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b, std::int32_t st) {
  return r->SetItemStatus(row, c, b, st);
};
constexpr auto d_GetBorderStyle = [](RPRowpane* r, std::int32_t c) { return r->GetBorderStyle(c); };
constexpr auto d_GetClickedColumn = [](RPRowpane* r) { return r->GetClickedColumn(); };
constexpr auto d_GetClickedRow = [](RPRowpane* r) { return r->GetClickedRow(); };
// The name's address travels as an integer, so the caller has to cast it back to a text pointer.
// No copy of the text is made here.
constexpr auto d_GetCurrentColumnName = [](RPRowpane* r) {
  return reinterpret_cast<std::intptr_t>(r->GetCurrentColumnName());
};
constexpr auto d_GetItemNumber = [](RPRowpane* r, std::int32_t row, std::int32_t c, void* v, std::int32_t k,
                                    std::int32_t b, std::int32_t o) { return r->GetItemNumber(row, c, v, k, b, o); };
constexpr auto d_GetItemValue = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t b,
                                   std::int32_t o, std::int32_t n, std::int32_t* length,
                                   std::int32_t option) { return r->GetItemValue(row, c, t, b, o, n, length, option); };
constexpr auto d_GetItemFormatted = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t b,
                                       std::int32_t o, std::int32_t n, std::int32_t* length) {
  return r->GetItemFormatted(row, c, t, b, o, n, length);
};
constexpr auto d_SetHTMLAction = [](RPRowpane* r, const char16_t* a, const char16_t* c) {
  return rpFlatRenderer().setHtmlAction(r, a, c);
};
// The options of a print are the caller's device context (or none).
constexpr auto d_Print = [](RPRowpane* r, std::int32_t flag, void* dc) {
  return r->Print(flag, static_cast<kvp::HDC>(dc));
};
// Differs from d_Print in the method it reaches: this one goes through PrintWithDialog, with the
// same flag and device context.
constexpr auto d_PrintStart = [](RPRowpane* r, std::int32_t flag, void* dc) {
  return r->PrintWithDialog(flag, static_cast<kvp::HDC>(dc));
};
constexpr auto d_SetPrinter = [](const char16_t* name) { return PRP_SetPrinter(name); };
constexpr auto d_SetDevMode = [](void* devMode) -> std::int32_t { return PRP_SetDevMode(devMode) ? 1 : 0; };
// The report's renderer writes its presentation as text.
constexpr auto d_SaveAsFormattedText = [](RPRowpane* r, const char16_t* f, std::int32_t encoding, const char16_t* s1,
                                          const char16_t* q, const char16_t* e, std::int32_t flag) {
  // A report without a render service gives -1 here, not RP_API_NOT_BUILT as d_SaveAsAscii does
  // without its hook. The encoding also moves from second place in the operation to last in the
  // service's call.
  IRPRenderService* render = rpFindService<IRPRenderService>(r);
  return render ? render->SaveAsFormattedText(f, s1, q, e, flag, encoding) : -1;
};
// k comes before b here, but the method wants v, b, k. Both are std::int32_t, so a mix-up would
// compile silently. For example, row 5, column 2, k 7, b 1 becomes SetItem(5, 2, v, 1, 7).
constexpr auto d_SetItem = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t k, std::int32_t b,
                              const void* v) { return r->SetItem(row, c, v, b, k); };
constexpr auto d_SetItemFromText = [](RPRowpane* r, std::int32_t row, std::int32_t c, const char16_t* t,
                                      std::int32_t b) { return r->SetItemFromText(row, c, t, b); };
// Ends in the same method as d_SetItem, but b arrives before k. The example there, written for
// this operation, is row 5, column 2, b 1, k 7, and gives the same call.
constexpr auto d_SetItemTyped = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b, std::int32_t k,
                                   const void* v) { return r->SetItem(row, c, v, b, k); };
constexpr auto d_GetItemType = [](RPRowpane* r, std::int32_t c) { return r->GetItemType(c); };
// Swaps k and b on the way, as d_SetItem does.
constexpr auto d_SetItemNull = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t k, std::int32_t b) {
  return r->SetItemNull(row, c, b, k);
};
// One entry serves all the tree operations, so each uses only some of the arguments: the two for a
// whole level ignore row, the two for the whole tree ignore both row and level, flag counts only
// for selecting a node, and state is passed on only by the expanded query.
constexpr auto d_Tree = [](RPRowpane* r, std::int32_t operation, std::int32_t row, std::int32_t level,
                           std::int32_t flag, std::int32_t* state) -> std::int32_t {
  switch (operation) {
    case RP_TREE_EXPAND:
      return r->Expand(row, level);
    case RP_TREE_COLLAPSE:
      return r->Collapse(row, level);
    case RP_TREE_EXPAND_ALL:
      return r->ExpandAll();
    case RP_TREE_COLLAPSE_ALL:
      return r->CollapseAll();
    case RP_TREE_EXPAND_ALL_CHILDREN:
      return r->ExpandAllChildren(row, level);
    case RP_TREE_COLLAPSE_ALL_CHILDREN:
      return r->CollapseAllChildren(row, level);
    case RP_TREE_EXPAND_LEVEL:
      return r->ExpandLevel(level);
    case RP_TREE_COLLAPSE_LEVEL:
      return r->CollapseLevel(level);
    case RP_TREE_IS_EXPANDED:
      return r->IsExpanded(row, level, state);
    case RP_TREE_SELECT_NODE:
      return r->SelectTreeNode(row, level, flag);
    default:
      // An unknown operation changes nothing and leaves state as it was.
      return -5;
  }
};
constexpr auto d_LoadFromFullState = [](RPInstance* previous, const std::uint8_t* blob, void* session,
                                        std::int32_t length, void** storage, RPInstance** made) {
  // The rows come with the definition: no storage is left to load.
  if (storage) *storage = nullptr;
  // storage is already cleared by now, so it reads null even when the load fails. The length moves
  // ahead of the session in this call, and the session must really be an ob_this, since the cast
  // from void* is not checked.
  return RPRowpane::LoadFromMemoryStorage(previous, blob, length, static_cast<ob_this*>(session), made);
};
constexpr auto d_RowpaneChange = [](void* context, void* object, void* window, RPInstance* instance) -> std::int32_t {
  // Looked up once and held in a local, so the test and the call below use the same pointer.
  const RowpaneChangeFn change = vm_rowpane_change();
  if (!change) return RP_API_NOT_BUILT;
  change(context, object, window, instance);
  // The function returns nothing, so 1 says only that it was called, not that the change
  // succeeded.
  return 1;
};
// The in-place editor of the current edit column.
constexpr auto d_EditorWindow = [](RPInstance* i) -> void* {
  // Tolerates a null instance, and gives null as well when the report has no editor service.
  IRPEditorService* editor = i ? rpEditorService(i->report) : nullptr;
  return editor ? editor->EditWindow() : nullptr;
};
// The report control's own procedure: its window class's, under any
// subclass a host put on the window. A rich-text presentation's window
// hands the control's messages here, so it gets the report windows'
// procedure, not its own class's (which would hand them back).
constexpr auto d_CallOriginalWindowProc = [](void* w, std::uint32_t m, std::uintptr_t wp,
                                             std::intptr_t lp) -> std::intptr_t {
  const auto window = static_cast<kvp::HWND>(w);
  // The class's procedure is read, not the window's own, because subclassing a window replaces
  // only the latter. Going through the window's would run the host's subclass again.
  auto proc = reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_class_long_ptr(window, kvp::GCLP_WNDPROC));
  if (kvp::usr::get_class_name(window) == u"KVRICHTEXT120RP") {
    kvp::usr::WindowClass report{};
    // If the report class cannot be found, proc becomes null instead of keeping the rich-text
    // procedure, so the message ends below with RP_API_NOT_BUILT and does not loop.
    proc = kvp::usr::get_class_info(nullptr, kvengine::kReportClass, &report) ? report.proc : nullptr;
  }
  return proc ? kvp::usr::call_window_proc(proc, window, m, wp, lp) : RP_API_NOT_BUILT;
};
// The current column object's attributes again for the current row.
constexpr auto d_ReevaluateEditColumn = [](RPInstance* i) {
  RPDataTable* t = i ? i->dataTable : nullptr;
  // Leaves quietly when there is no column to work on. With tabObjectCount 4, currentColumn 0 to 3
  // pass, while -1 and 4 stop here, before the index is used on tabOrder.
  if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return;
  RPGob* column = t->tabOrder[t->currentColumn];
  // A slot in the tab order may be empty or its object may lack a definition; both are skipped.
  // The evaluation is for the table's current row only.
  if (column && column->definition) rpEvalObjectAttributes(i, column->definition, t->currentRow, 1);
};
constexpr auto d_NotifyOwner = [](RPRowpane* r, std::int16_t code) { return r->NotifyOwner(code); };
constexpr auto d_GenJSFile = [](const char16_t* file, const std::int32_t* options) {
  return rpGenJSFile(file, options);
};
// The control object of a window the rich-text control made.
constexpr auto d_CreateControlObject = [](RPInstance* i, void* window) -> void* {
  // The object is attached to its window and instance before anyone else sees it. If none could be
  // made the caller gets null. This function keeps no pointer to it and does not release it.
  IRPRowpaneCtrl* control = rpMakeControlObject();
  if (control) control->Attach(window, i);
  return control;
};
constexpr auto d_SyntaxFromSQL = [](kvstg_context* c, kvstg_pool* p, KvDbRequest* t, const char16_t* q,
                                    const RPSyntaxArgList* a, const char16_t* o,
                                    char16_t* e) { return rpSyntaxFromSQL(c, p, t, q, a, o, e); };
constexpr auto d_FindGraph = [](RPRowpane* r, const char16_t* n) { return r->FindGraphByName(n); };
constexpr auto d_GraphSaveAsPdf = [](RPInstance* i, const char16_t* n, const char16_t* f) -> std::int32_t {
  // The weak symbol is tested at each call here, where the rich-text entries settle it once at
  // initialisation. Without the test, a program linked without the PDF output would jump to a null
  // address.
  return rpGraphSaveAsPdf ? rpGraphSaveAsPdf(i, n, f) : RP_API_NOT_BUILT;
};
// An external operation whose engine side is not built reports itself here; the caller
// answers that it did not run.
std::int32_t d_Pending(const char*) { return RP_API_NOT_BUILT; }

// The list RP_API_SEAMS expands here to one default per operation, in the list's order. Being
// const, the table can be restored from at any time.
const RPApiSeams kDefaults = {RP_API_SEAMS(KV_SEAM_DEFAULT)};
// The working copy. It must come after kDefaults, since it is initialised from it.
RPApiSeams g_seams = kDefaults;

}  // namespace

// Returns the live table and not a copy, so an assignment through the reference is seen by the
// next reader. Code that has copied an entry out keeps calling the old one.
RPApiSeams& rpApiSeams() { return g_seams; }

// Overwrites the whole table, so replacements made by anyone are dropped together, not just the
// caller's own. References obtained earlier from rpApiSeams stay valid, as the object itself
// remains in place.
void rpApiResetSeams() { g_seams = kDefaults; }

// Names both the working table and the defaults, so it has to stand below their definitions.
KV_SEAM_REGISTER(g_registration, "rpApiSeams", RP_API_SEAMS, g_seams, kDefaults);

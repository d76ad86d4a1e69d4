#include "engine/api/apiseams.h"

#include "engine/api/rpflat.h"
#include "engine/api/rpresultset.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rprequest.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/richtext/rprichtextrp.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "engine/web/rpjsfile.h"
#include "engine/saveas/pdf/rppdfsaver.h"
#include "engine/buildvariant.h"
#include "engine/data/rpdatatable.h"
#include "engine/expr/rprefresh.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpserviceif.h"
#include "base/print/printers.h"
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
template <typename R, typename... A>
struct NotBuilt<R (*)(A...)> {
  static R call(A...) {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_void_v<R>) return;
    else return static_cast<R>(RP_API_NOT_BUILT);
  }
};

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
RowpaneChangeFn vm_rowpane_change() {
  if constexpr (kvengine::kSecondBuild) return nullptr;
  const kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll");
  return vm ? reinterpret_cast<RowpaneChangeFn>(kvp::dl::get_proc_address(vm, "FN_RowpaneChange")) : nullptr;
}

RPApiSeams defaults() {
  RPApiSeams s{};
  // Every entry starts as not built; the built ones follow.
#define RP_API_PENDING(name, ret, params, args) s.name = &NotBuilt<decltype(s.name)>::call;
  RP_API_SEAMS(RP_API_PENDING)
#undef RP_API_PENDING
  s.ResetColumnValues = [](RPRowpane* r, std::int32_t c) { return r->ResetColumnValues(c); };
  s.Find = [](RPRowpane* r, const char16_t* e, std::int32_t a, std::int32_t b, std::int32_t m) {
    return r->Find(e, a, b, m);
  };
  s.FindGroupChange = [](RPRowpane* r, std::int32_t row, std::int32_t l) { return r->FindGroupChange(row, l); };
  s.FindRequired = [](RPRowpane* r, std::int32_t b, std::int32_t* row, std::int32_t* c, const char16_t** n,
                      std::int32_t f) { return r->FindRequired(b, row, c, n, f); };
  s.GetObjectIdByName = [](RPRowpane* r, const char16_t* n) { return r->GetObjectIdByName(n); };
  // The one nested instance a report object of the parent made.
  s.NestedInstance = [](RPInstance* parent, RPGob* object) -> RPInstance* {
    RPNestedReports& list = rpNestedReports();
    for (std::int32_t k = 0, n = parent && object ? list.Count(parent) : 0; k < n; ++k) {
      RPNestedReportEntry e{};
      if (list.Entry(parent, k, &e) && e.object == object->definition) return e.child;
    }
    return nullptr;
  };
  s.GetNextModified = [](RPRowpane* r, std::int32_t row, std::int32_t b) { return r->GetNextModified(row, b); };
  s.GetSQLPreview = [](RPRowpane* r) { return r->GetSQLPreview(); };
  s.GetUpdateSQLRow = [](RPRowpane* r) { return r->GetUpdateSQLRow(); };
  s.GetUpdateSQLQueue = [](RPRowpane* r) { return r->GetUpdateSQLQueue(); };
  s.GetChanges = [](RPRowpane* r, std::uint8_t** b, void* x, std::int32_t* st) { return r->GetChanges(b, x, st); };
  s.GroupCalc = [](RPRowpane* r) { return r->GroupCalc(); };
  s.GetFullState = [](RPRowpane* r, std::uint8_t** b, std::int32_t* n) { return r->GetFullState(b, n); };
  s.GetRowIdFromRow = [](RPRowpane* r, std::int32_t row, std::int32_t b) { return r->GetRowIdFromRow(row, b); };
  s.GetRowFromRowId = [](RPRowpane* r, std::int32_t id, std::int32_t b) { return r->GetRowFromRowId(id, b); };
  s.OleActivate = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t v) {
    return r->OleActivate(row, c, v);
  };
  s.ResetUpdate = [](RPRowpane* r) { return r->ResetUpdate(); };
  s.SetEditPosition = [](RPRowpane* r, const char16_t* o, const char16_t* b, std::int32_t f) {
    return r->SetObjectPosition(o, b, f);
  };
  s.SetSQLSyntax = [](RPRowpane* r, const char16_t* t) { return r->SetSQLSyntax(t); };
  s.ShareData = [](RPRowpane* r, RPInstance* other) { return r->ShareData(other); };
  s.ShareDataOff = [](RPRowpane* r) { return r->ShareDataOff(); };
  s.DBCancel = [](RPRowpane* r) { return r->DBCancel(); };
  s.GetDBError = [](RPRowpane* r, char16_t* b, std::int32_t n) { return r->GetDBError(b, n); };
  s.DeletedCount = [](RPRowpane* r) { return r->DeletedCount(); };
  s.DeleteRow = [](RPRowpane* r, std::int32_t row, std::int32_t f) { return r->DeleteRow(row, f); };
  s.Filter = [](RPRowpane* r) { return r->Filter(); };
  s.FilteredCount = [](RPRowpane* r) { return r->FilteredCount(); };
  s.GetCurrentColumn = [](RPRowpane* r) { return r->GetCurrentColumn(); };
  s.GetColumnFormat = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n) {
    return r->GetColumnFormat(c, b, n);
  };
  s.GetItemStringAlloc = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t n,
                            std::int32_t b, std::int32_t) {
    std::int32_t length = 0;
    return r->GetItemStringAlloc(row, c, t, n, b, &length, nullptr);
  };
  s.GetCurrentRow = [](RPRowpane* r) { return r->GetCurrentRow(); };
  s.GetSelectedRow = [](RPRowpane* r, std::int32_t row) { return r->GetSelectedRow(row); };
  s.GetSQLSelect = [](RPRowpane* r, char16_t** out) { return r->GetSQLSelect(out); };
  s.GetCurrentText = [](RPRowpane* r, char16_t* b, std::int32_t n) { return r->GetCurrentText(b, n); };
  s.GetDBSetting = &db_setting;
  s.SetDBSetting = &set_db_setting;
  s.GetColumnValidation = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n) {
    return r->GetColumnValidation(c, b, n);
  };
  s.GetColumnValue = [](RPRowpane* r, std::int32_t c, char16_t* b, std::int32_t n, std::int32_t i) {
    return r->GetColumnValue(c, b, n, i);
  };
  s.HasCodeTable = [](RPRowpane* r, std::int32_t c, std::int32_t* has) { return r->ColumnHasAttribute(c, has); };
  s.ImportData = [](RPRowpane* r, std::int32_t k, void* q) { return r->ImportData(k, q); };
  s.InsertRow = [](RPRowpane* r, std::int32_t before, std::int32_t f) { return r->InsertRow(before, f, 0); };
  s.IsSelected = [](RPRowpane* r, std::int32_t row) { return r->IsSelected(row); };
  s.GetMessageText = [](RPRowpane* r) { return r->GetMessageText(); };
  s.SetDetailHeight = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t h) {
    return r->SetDetailHeight(a, b, h);
  };
  s.PrintCancel = [](RPRowpane* r) { return r->PrintCancel(); };
  // The options of a print are the caller's device context (or none).
  s.Print = [](RPRowpane* r, std::int32_t flag, void* dc) { return r->Print(flag, static_cast<kvp::HDC>(dc)); };
  s.PrintStart = [](RPRowpane* r, std::int32_t flag, void* dc) {
    return r->PrintWithDialog(flag, static_cast<kvp::HDC>(dc));
  };
  s.RowsMove = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t src, RPInstance* t, std::int32_t before,
                  std::int32_t tb, std::int32_t f) { return r->RowsMove(a, b, src, t, before, tb, f); };
  s.RowsDiscard = [](RPRowpane* r, std::int32_t a, std::int32_t b, std::int32_t buf) {
    return r->RowsDiscard(a, b, buf);
  };
  s.ModifiedCount = [](RPRowpane* r) { return r->ModifiedCount(); };
  s.Reset = [](RPRowpane* r) { return r->Reset(); };
  s.ReselectRow = [](RPRowpane* r, std::int32_t row) { return r->ReselectRow(row); };
  s.ResetTransObject = [](RPRowpane* r) { return r->ResetTransObject(); };
  s.Retrieve = [](RPRowpane* r, RPRetrieveArgs* a, std::int32_t notify) { return r->Retrieve(a, notify ? 1 : 0); };
  s.ResetInk = [](RPRowpane* r, RPGob* o, std::int32_t row) { return r->ResetInk(o, row); };
  s.SaveInk = [](RPRowpane* r, RPGob* o, std::int32_t row, const char16_t* f, std::int32_t k) {
    return r->SaveInk(o, row, f, k);
  };
  s.SaveInkBlob = [](RPRowpane* r, RPGob* o, std::int32_t row, void** b) { return r->SaveInkBlob(o, row, b); };
  s.SaveInkPicture = [](RPRowpane* r, RPGob* o, std::int32_t row, const char16_t* f, std::int32_t k) {
    return r->SaveInkPicture(o, row, f, k);
  };
  s.RowCount = [](RPRowpane* r) { return r->RowCount(); };
  s.SaveAs = [](RPRowpane* r, void* q) { return r->SaveAs(q); };
  s.SaveAsAscii = [](RPRowpane* r, const char16_t* f, const char16_t* s1, const char16_t* q, const char16_t* e,
                     std::int32_t flag) {
    const auto render = rpFlatRenderer().saveAsAscii;
    return render ? render(r, f, s1, q, e, flag) : RP_API_NOT_BUILT;
  };
  // The report's renderer writes its presentation as text.
  s.SaveAsFormattedText = [](RPRowpane* r, const char16_t* f, std::int32_t encoding, const char16_t* s1,
                             const char16_t* q, const char16_t* e, std::int32_t flag) {
    IRPRenderService* render = rpFindService<IRPRenderService>(r);
    return render ? render->SaveAsFormattedText(f, s1, q, e, flag, encoding) : -1;
  };
  s.ScrollToRow = [](RPRowpane* r, std::int32_t row) { return r->ScrollToRow(row); };
  s.ScrollByCode = [](RPRowpane* r, std::int32_t code) { return r->ScrollByCommand(code); };
  s.SelectRow = [](RPRowpane* r, std::int32_t row, std::int32_t f, std::int32_t rp) { return r->SelectRow(row, f, rp); };
  s.SetBorderStyle = [](RPRowpane* r, std::int32_t c, std::int32_t st) { return r->SetBorderStyle(c, st); };
  s.SetCurrentRowCol = [](RPRowpane* r, std::int32_t row, std::int32_t c) { return r->SetCurrentRowCol(row, c); };
  s.SetFilter = [](RPRowpane* r, const char16_t* t) { return r->SetFilter(t); };
  s.SetColumnFormat = [](RPRowpane* r, std::int32_t c, const char16_t* f) { return r->SetColumnFormat(c, f); };
  s.SetChanges = [](RPRowpane* r, const std::uint8_t* b, std::int32_t n, std::int32_t) {
    return r->SetChanges(b, n, nullptr);
  };
  s.SetSQLSelect = [](RPRowpane* r, const char16_t* t) { return r->SetSQLSelect(t); };
  s.SetSort = [](RPRowpane* r, const char16_t* t) { return r->SetSort(t); };
  s.SetTabOrder = [](RPRowpane* r, std::int32_t c, std::int32_t v) { return r->SetColumnTabOrder(c, v, nullptr); };
  s.SetEditText = [](RPRowpane* r, const char16_t* t) { return r->SetEditText(t); };
  s.SetTransObject = [](RPRowpane* r, void* t) { return r->SetTransObject(t); };
  s.SetColumnValidation = [](RPRowpane* r, std::int32_t c, const char16_t* v) { return r->SetColumnValidation(c, v); };
  s.SetColumnCodeTableValue = [](RPRowpane* r, std::int32_t c, std::int32_t i, const char16_t* t) {
    return r->SetColumnCodeTableValue(c, t, i);
  };
  s.Sort = [](RPRowpane* r) { return r->Sort(); };
  s.Update = [](RPRowpane* r, std::int32_t a, std::int32_t b) { return r->Update(a, b); };
  s.SetRowFocusIndicator = [](RPRowpane* r, std::int32_t o, std::intptr_t k, const char16_t* p) {
    return r->SetRowFocusIndicator(o, k, p);
  };
  s.SetWSObject = [](RPRowpane* r, const void* c) { return r->SetWSObject(c); };
  s.FindObjectByName = [](RPRowpane* r, const char16_t* n) { return r->FindObjectByName(n); };
  s.HasTree = [](RPRowpane* r) { return r->instance && r->instance->tree ? 1 : 0; };
  s.Tree = [](RPRowpane* r, std::int32_t operation, std::int32_t row, std::int32_t level, std::int32_t flag,
              std::int32_t* state) -> std::int32_t {
    switch (operation) {
      case RP_TREE_EXPAND: return r->Expand(row, level);
      case RP_TREE_COLLAPSE: return r->Collapse(row, level);
      case RP_TREE_EXPAND_ALL: return r->ExpandAll();
      case RP_TREE_COLLAPSE_ALL: return r->CollapseAll();
      case RP_TREE_EXPAND_ALL_CHILDREN: return r->ExpandAllChildren(row, level);
      case RP_TREE_COLLAPSE_ALL_CHILDREN: return r->CollapseAllChildren(row, level);
      case RP_TREE_EXPAND_LEVEL: return r->ExpandLevel(level);
      case RP_TREE_COLLAPSE_LEVEL: return r->CollapseLevel(level);
      case RP_TREE_IS_EXPANDED: return r->IsExpanded(row, level, state);
      case RP_TREE_SELECT_NODE: return r->SelectTreeNode(row, level, flag);
      default: return -5;
    }
  };
  s.Describe = [](RPRowpane* r, const char16_t* q) { return rpDescribeRequest(r, q); };
  s.Modify = [](RPRowpane* r, const char16_t* q) { return rpModifyApply(r, q); };
  s.Compile = [](const char16_t* syntax, char16_t* error) { return rpCompile(syntax, error, nullptr, 0); };
  s.CreateFromResultSet = [](void* w, RPInstance* i, IKV_ResultSet* set, RPInstance** out) {
    return rpCreateFromResultSet(w, i, set, out);
  };
  s.GenerateResultSetObject = [](RPRowpane* r, std::uint16_t k, IKV_ResultSet** out) {
    return rpGenerateResultSetObject(r, k, out);
  };
  s.GenerateResultSet = [](RPRowpane* r, std::uint16_t b) { return rpGenerateResultSet(r, b); };
  s.BandUnderMouse = [](RPInstance* i, char16_t* b) {
    return static_cast<std::int32_t>(rpGetBandUnderMouse(i->window, b));
  };
  s.ObjectUnderMouse = [](RPInstance* i, char16_t* b) {
    return static_cast<std::int32_t>(rpGetObjectUnderMouse(i->window, b));
  };
  s.ControlMessage = [](RPInstance* i, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
    const auto send = rpFlatControl().sendMessage;
    return i->control && send ? send(i->control, m, wp, lp) : RP_API_NOT_BUILT;
  };
  s.CrosstabDialog = [](RPInstance* i) -> std::int32_t {
    const auto dialog = rpFlatControl().crosstabDialog;
    return i->control && dialog ? dialog(i->control) : RP_API_NOT_BUILT;
  };
  s.CrosstabDefinition = [](RPInstance* i, CrosstabDefinitionTexts* out) { return CrosstabReadDefinition(i, out); };
  s.SendWindowMessage = [](void* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
    return kvp::usr::send_message(static_cast<kvp::HWND>(w), m, wp, lp);
  };
  s.SyntaxFromSQL = [](kvstg_context* c, kvstg_pool* p, KvDbRequest* t, const char16_t* q, const RPSyntaxArgList* a,
                       const char16_t* o, char16_t* e) { return rpSyntaxFromSQL(c, p, t, q, a, o, e); };
  s.FindGraph = [](RPRowpane* r, const char16_t* n) { return r->FindGraphByName(n); };
  s.GenJSFile = [](const char16_t* file, const std::int32_t* options) { return rpGenJSFile(file, options); };
  s.GraphSaveAsPdf = [](RPInstance* i, const char16_t* n, const char16_t* f) -> std::int32_t {
    return rpGraphSaveAsPdf ? rpGraphSaveAsPdf(i, n, f) : RP_API_NOT_BUILT;
  };
  s.NotifyOwner = [](RPRowpane* r, std::int16_t code) { return r->NotifyOwner(code); };
  // The rich-text presentation's operations where the style is linked.
#define RP_RTE_SEAM(seam)                           \
  if (&rp##seam) s.seam = &rp##seam;
  RP_RTE_SEAM(RteHasColumnCompute)
  RP_RTE_SEAM(RteColumnInfo)
  RP_RTE_SEAM(RteComputeInfo)
  RP_RTE_SEAM(RteDeleteRow)
  RP_RTE_SEAM(RteInsertRow)
  RP_RTE_SEAM(RteExprCompute)
  RP_RTE_SEAM(RteFormatColumn)
  RP_RTE_SEAM(RteInitialValue)
  RP_RTE_SEAM(RtePrintCleanup)
  RP_RTE_SEAM(RteRetrievePending)
  RP_RTE_SEAM(RteSetNotifyArgObject)
  RP_RTE_SEAM(RteUpdateInputField)
#undef RP_RTE_SEAM
  s.AcceptText = [](RPRowpane* r, std::int32_t flag, std::int32_t) { return r->AcceptText(flag); };
  s.GetItemStatus = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b) {
    return r->GetItemStatus(row, c, b);
  };
  s.SetItemStatus = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b, std::int32_t st) {
    return r->SetItemStatus(row, c, b, st);
  };
  s.GetItemNumber = [](RPRowpane* r, std::int32_t row, std::int32_t c, void* v, std::int32_t k, std::int32_t b,
                       std::int32_t o) { return r->GetItemNumber(row, c, v, k, b, o); };
  s.GetItemValue = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t b, std::int32_t o,
                      std::int32_t n, std::int32_t* length, std::int32_t option) {
    return r->GetItemValue(row, c, t, b, o, n, length, option);
  };
  s.GetItemFormatted = [](RPRowpane* r, std::int32_t row, std::int32_t c, char16_t** t, std::int32_t b,
                          std::int32_t o, std::int32_t n, std::int32_t* length) {
    return r->GetItemFormatted(row, c, t, b, o, n, length);
  };
  s.SetItem = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t k, std::int32_t b, const void* v) {
    return r->SetItem(row, c, v, b, k);
  };
  s.SetItemFromText = [](RPRowpane* r, std::int32_t row, std::int32_t c, const char16_t* t, std::int32_t b) {
    return r->SetItemFromText(row, c, t, b);
  };
  s.SetItemTyped = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t b, std::int32_t k,
                      const void* v) { return r->SetItem(row, c, v, b, k); };
  s.GetItemType = [](RPRowpane* r, std::int32_t c) { return r->GetItemType(c); };
  s.SetItemNull = [](RPRowpane* r, std::int32_t row, std::int32_t c, std::int32_t k, std::int32_t b) {
    return r->SetItemNull(row, c, b, k);
  };
  s.GetBorderStyle = [](RPRowpane* r, std::int32_t c) { return r->GetBorderStyle(c); };
  s.GetClickedColumn = [](RPRowpane* r) { return r->GetClickedColumn(); };
  s.GetClickedRow = [](RPRowpane* r) { return r->GetClickedRow(); };
  s.GetCurrentColumnName = [](RPRowpane* r) { return reinterpret_cast<std::intptr_t>(r->GetCurrentColumnName()); };
  s.SetHTMLAction = [](RPRowpane* r, const char16_t* a, const char16_t* c) {
    return rpFlatRenderer().setHtmlAction(r, a, c);
  };
  s.SetPrinter = [](const char16_t* name) { return PRP_SetPrinter(name); };
  s.SetDevMode = [](void* devMode) -> std::int32_t { return PRP_SetDevMode(devMode) ? 1 : 0; };
  // The in-place editor of the current edit column.
  s.EditorWindow = [](RPInstance* i) -> void* {
    IRPEditorService* editor = i ? rpEditorService(i->report) : nullptr;
    return editor ? editor->EditWindow() : nullptr;
  };
  // The report control's own procedure: its window class's, under any
  // subclass a host put on the window. A rich-text presentation's window
  // hands the control's messages here, so it gets the report windows'
  // procedure, not its own class's (which would hand them back).
  s.CallOriginalWindowProc = [](void* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
    const auto window = static_cast<kvp::HWND>(w);
    auto proc = reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_class_long_ptr(window, kvp::GCLP_WNDPROC));
    if (kvp::usr::get_class_name(window) == u"KVRICHTEXT120RP") {
      kvp::usr::WindowClass report{};
      proc = kvp::usr::get_class_info(nullptr, kvengine::kReportClass, &report) ? report.proc : nullptr;
    }
    return proc ? kvp::usr::call_window_proc(proc, window, m, wp, lp) : RP_API_NOT_BUILT;
  };
  // The current column object's attributes again for the current row.
  s.ReevaluateEditColumn = [](RPInstance* i) {
    RPDataTable* t = i ? i->dataTable : nullptr;
    if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return;
    RPGob* column = t->tabOrder[t->currentColumn];
    if (column && column->definition) rpEvalObjectAttributes(i, column->definition, t->currentRow, 1);
  };
  // The control object of a window the rich-text control made.
  s.CreateControlObject = [](RPInstance* i, void* window) -> void* {
    IRPRowpaneCtrl* control = rpMakeControlObject();
    if (control) control->Attach(window, i);
    return control;
  };
  s.LoadFromFullState = [](RPInstance* previous, const std::uint8_t* blob, void* session, std::int32_t length,
                           void** storage, RPInstance** made) {
    // The rows come with the definition: no storage is left to load.
    if (storage) *storage = nullptr;
    return RPRowpane::LoadFromMemoryStorage(previous, blob, length, static_cast<ob_this*>(session), made);
  };
  s.RowpaneChange = [](void* context, void* object, void* window, RPInstance* instance) -> std::int32_t {
    const RowpaneChangeFn change = vm_rowpane_change();
    if (!change) return RP_API_NOT_BUILT;
    change(context, object, window, instance);
    return 1;
  };
  return s;
}

}  // namespace

RPApiSeams& rpApiSeams() {
  static RPApiSeams seams = defaults();
  return seams;
}

void rpApiResetSeams() { rpApiSeams() = defaults(); }

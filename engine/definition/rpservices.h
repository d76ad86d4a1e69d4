#pragma once
// What the definition layer asks of the layers around it (screen metrics,
// the script session, windows, the presentation, web and export parts, the
// data store's tab order and code tables, expression rebinding): one object
// installed at run time. The base class answers as a report without those
// layers: a 96 dpi screen with a 16 x 10 character, no session, no window,
// and nothing made or done.
#include <cstdint>

#include "engine/definition/rprecords.h"

class RPRowpane;
class RPGob;
class RPObject;
class RPRuntimeService;
enum class RPReportPart : std::uint8_t;
enum class RPServiceSlot : std::uint8_t;
struct RPCompileContext;

struct RPScreenMetrics {
  std::int16_t charWidth;   // average character of the screen font
  std::int16_t charHeight;
  std::int16_t dpiX;        // pixels per logical inch
  std::int16_t dpiY;
};

class RPEngineServices {
 public:
  virtual ~RPEngineServices() = default;

  // Screen and session.
  virtual RPScreenMetrics ScreenMetrics() { return RPScreenMetrics{16, 10, 96, 96}; }
  // Non-zero when the session may show no message box.
  virtual std::int32_t SessionNoUserInterface(ob_this* session) { (void)session; return 0; }
  // The application's title for message boxes (text attribute 8 of the
  // session's application object), or none.
  virtual const char16_t* SessionAppTitle(ob_this* session) { (void)session; return nullptr; }
  // The instance held in window word 0 of a valid window, or none.
  virtual RPInstance* WindowInstance(void* window) { (void)window; return nullptr; }

  // Objects of the report.
  virtual RPGob* CreateGob(RPObjectDef* definition) { (void)definition; return nullptr; }
  // A presentation, web or export part over its record (the record field of
  // the instance, or the template of an export list).
  // The base asks the object classes (rpObjectHooks().createPart).
  virtual RPObject* CreatePart(RPRowpane* report, RPReportPart part, void* record);
  // The base asks the object classes (rpObjectHooks().createService).
  virtual RPRuntimeService* CreateService(RPRowpane* report, RPServiceSlot slot);
  // Makes the empty web-generation records and export and import template
  // lists that the instance lacks, with their parts.
  virtual void CreateMissingExportParts(RPRowpane* report) { (void)report; }
  // Releases the device context kept for painting against the window.
  virtual void ReleaseDeviceContext(RPInstance* instance, void* deviceContext) { (void)instance; (void)deviceContext; }

  // Steps at the end of a compile.
  virtual void RefreshColumnNames(RPInstance* instance) { (void)instance; }
  // Turns a computed column with a column object into a compute object:
  // the new definition takes the column definition's place in its band and
  // the column definition is freed. None when nothing was made. The base
  // asks the column class (rpObjectHooks).
  virtual RPObjectDef* ColumnToCompute(RPCompileContext* context, RPObjectDef* column, RPAttrValue* expression);
  // A column moved down in the column array (objects on it renumber). The
  // base asks the object classes (rpObjectHooks).
  virtual void ColumnMoved(RPInstance* instance, std::int16_t from, std::int16_t to);
  // Rebinding and attribute dependencies of one object of a band. The base
  // enters the object in the dependency lists, which rebinds its
  // expressions to the report (the base's steps that run the expression
  // engine and the hit test, here and below, are
  // engine/expr/rpservicesbase.cpp).
  virtual void BindObject(RPInstance* instance, RPObjectDef* definition);
  // A sort of one pending text is parsed into its keys (none: the data
  // table's sort), and the keys are rebound.
  // The base reads the simple form "a A, b D" (an expression, then A or D;
  // ascending without one).
  virtual void ParseGroupSort(RPInstance* instance, RPGroupDef* group);
  virtual void ParseTableSort(RPInstance* instance) { (void)instance; }
  // The compile-time step of a web-service data source: its proxies
  // generated; a failure leaves its text in the context's error text. The
  // base runs the step bound with rpSetWebServiceProxyStep.
  virtual void WebServiceCompileStep(RPCompileContext* context);

  // Steps of preparing a report.
  // The base parses the tab stops and sparse names (rpParseTabStops).
  virtual void ParseTabStops(RPInstance* instance);
  // Builds every data column's code table and the longest item length, and
  // fills the tab-order array.
  virtual void BuildCodeTables(RPInstance* instance) { (void)instance; }
  virtual void SortTabOrder(RPInstance* instance) { (void)instance; }
  virtual void BuildColumnList(RPRowpane* report) { (void)report; }

  // Attribute dependencies of an object definition: it leaves the report's
  // dependency lists, and is entered again (the expression engine's lists).
  virtual void UnregisterDependencies(RPInstance* instance, RPObjectDef* definition);
  virtual void RegisterDependencies(RPInstance* instance, RPObjectDef* definition);
  // The object's attributes are evaluated again for the visible rows and its
  // area repainted.
  virtual void RefreshGob(RPInstance* instance, RPObjectDef* definition);
  // The mouse cursor is chosen again for the current mouse position.
  virtual void ChooseCursor(RPInstance* instance);
  // The instance's object list changed; whether it holds the object with a
  // true visible value.
  virtual void ObjectListChanged(RPInstance* instance) { (void)instance; }
  virtual bool ObjectListContainsVisible(RPInstance* instance, RPObjectDef* definition) {
    (void)instance; (void)definition; return false;
  }
  // Evaluated attribute values for the instance's evaluation row: numbers in
  // pixels by the value's unit kind, texts as new copies in the instance's
  // pool (none for no text). The base answers the constants.
  virtual std::int32_t EvalLong(RPInstance* instance, const RPAttrValue* value);
  virtual char16_t* EvalText(RPInstance* instance, const RPAttrValue* value);
  // An expression's value for the evaluation row formatted with the display
  // format: a new text in the instance's pool, or none. The base formats a
  // constant's text as it stands.
  virtual char16_t* FormatValue(RPInstance* instance, const RPAttrValue* expression, const RPAttrValue* format);
  // The client y of the bottom of the last row of the primary buffer; false
  // when there is no such row on screen.
  virtual bool LastRowBottom(RPInstance* instance, std::int32_t* y) { (void)instance; (void)y; return false; }

  // The work after a whole Modify request, on the instance the request
  // changed (the control instance does it; the base has no window to lay
  // out, so it does nothing).
  virtual void RunLayout(RPInstance* instance) { (void)instance; }
  virtual void LabelRelayout(RPInstance* instance) { (void)instance; }
  virtual void RefreshObjectList(RPInstance* instance) { (void)instance; }
  virtual void RebuildGridColumnList(RPInstance* instance) { (void)instance; }
  virtual void RefreshGrid(RPInstance* instance) { (void)instance; }
  virtual void RecomputeAggregates(RPInstance* instance) { (void)instance; }
  virtual void UpdateScrollBars(RPInstance* instance) { (void)instance; }
  virtual void UpdateWindow(RPInstance* instance) { (void)instance; }
  // The in-place editor of a column made again after the request.
  virtual void RecreateEditor(RPInstance* instance, RPObjectDef* column) { (void)instance; (void)column; }
  // The crosstab's data built again from its stored data; false when the
  // data could not be loaded (the base has no stored data to load).
  virtual bool RebuildCrosstab(RPInstance* crosstab) { (void)crosstab; return false; }
  // The nested instance that a nested report bound to a parent row shows;
  // *bound tells whether the report is such a report (the base: it is not).
  virtual RPInstance* NestedInstance(RPInstance* instance, bool* bound) {
    (void)instance;
    *bound = false;
    return nullptr;
  }
  // Timer 1 of the instance's window.
  virtual void StopTimer(RPInstance* instance) { (void)instance; }
  virtual void StartTimer(RPInstance* instance, std::int32_t milliseconds) { (void)instance; (void)milliseconds; }
};

// Installs the services (none restores the base) and answers the ones they
// replace (none for the base).
RPEngineServices* rpSetEngineServices(RPEngineServices* services);
RPEngineServices& rpEngineServices();

// Reads the screen metrics into the record (128 to 138).
void rpReadScreenMetrics(RPInstance* instance);

// The in-place editors of a report's columns (the instance's editor
// entries) and the edit-mask control inside an edit-mask editor. Until the
// control instance provides them, the base answers as an instance without
// editors: no editor window, so nothing is passed on; the control calls
// refuse (a mask change answers 0, no data).
class RPColumnEditors {
 public:
  virtual ~RPColumnEditors() = default;

  // The edit-mask window of the column's editor entry; none without one.
  virtual void* EditMaskWindow(RPInstance* instance, const RPObjectDef* column) {
    (void)instance; (void)column; return nullptr;
  }
  // The edit-style code that the column's editor entry holds; 0 without one.
  virtual std::uint32_t EditorStyle(RPInstance* instance, const RPObjectDef* column) {
    (void)instance; (void)column; return 0;
  }
  // The in-place editor shown again on a row at a tab position.
  virtual void ShowEditor(RPInstance* instance, std::int32_t row, std::int32_t tabPosition) {
    (void)instance; (void)row; (void)tabPosition;
  }
  // The in-place editor made again for the column (after righttoleft).
  virtual void CreateEditor(RPInstance* instance, const RPObjectDef* column) { (void)instance; (void)column; }
  virtual void SetEditLimit(RPInstance* instance, std::int32_t limit) { (void)instance; (void)limit; }
  // A drop-down list editor filled again from the column's code table.
  virtual void FillDropDownList(RPInstance* instance, const RPObjectDef* column) { (void)instance; (void)column; }
  // The child report of a drop-down report column is marked for a new
  // retrieval and, with `retrieve`, retrieved again (the base has no child
  // reports, so there is nothing to mark).
  virtual void RetrieveDropDownAgain(RPInstance* instance, const RPObjectDef* column, bool retrieve) {
    (void)instance; (void)column; (void)retrieve;
  }
  virtual void SetDropDownPercentWidth(RPInstance* instance, const RPObjectDef* column, std::int16_t percent) {
    (void)instance; (void)column; (void)percent;
  }
  // The status of the live ink-edit control of the current column; 0 when none.
  virtual std::int32_t InkEditStatus(RPInstance* instance, const RPObjectDef* column) {
    (void)instance; (void)column; return 0;
  }

  // The edit-mask control. Mask kinds: 1 string, 2 number, 3 date, 4 time,
  // 5 datetime, 6 decimal. Data answered by FmtGetData is a new text in the
  // instance's pool, or none.
  virtual char16_t* FmtGetData(RPInstance* instance, void* window) { (void)instance; (void)window; return nullptr; }
  virtual std::int32_t FmtSetMask(void* window, const char16_t* mask, std::int32_t kind) {
    (void)window; (void)mask; (void)kind; return 0;
  }
  virtual void FmtSetDataString(void* window, const char16_t* text) { (void)window; (void)text; }
  virtual void SetAutoskip(void* window, std::int32_t on) { (void)window; (void)on; }
  virtual void SetSpin(void* window, std::int32_t increment, const char16_t* range, const char16_t* codeTable,
                       std::uint32_t style) {
    (void)window; (void)increment; (void)range; (void)codeTable; (void)style;
  }
  virtual void CreateSpin(void* window) { (void)window; }
  virtual void DestroySpin(void* window) { (void)window; }
  virtual void CreateBuddy(void* window) { (void)window; }
  virtual void DestroyBuddy(void* window) { (void)window; }
  virtual void SetDropAlign(void* window, std::int32_t right) { (void)window; (void)right; }
  // Colour indices: 0 text, 1 title text, 2 trailing text, 3 background,
  // 4 title background.
  virtual void SetCalendarColor(void* window, std::int32_t color, std::int32_t index) {
    (void)window; (void)color; (void)index;
  }
};

// Installs the editors (none restores the base) and answers the previous ones.
RPColumnEditors* rpSetColumnEditors(RPColumnEditors* editors);
RPColumnEditors& rpColumnEditors();

// The data store's changes of a live report's data source that a Modify
// request asks for, each reading its text from the request's tokenizer:
// one more column ("( column attributes )"), or a whole new table section
// ("( table attributes )"). 0 done, 1 failed with the report unchanged. The
// base has no data store and fails both.
class RPTableChanges {
 public:
  virtual ~RPTableChanges() = default;
  virtual std::int16_t AddColumn(RPRequestContext* request) { (void)request; return 1; }
  virtual std::int16_t ReplaceTable(RPRequestContext* request) { (void)request; return 1; }
};

// Installs the changes (none restores the base) and answers the previous ones.
RPTableChanges* rpSetTableChanges(RPTableChanges* changes);
RPTableChanges& rpTableChanges();

// The crosstab style's run-time changes of a crosstab's definition that a
// report-level Modify asks for, on the displayed crosstab of the request
// (its second record, else its target): one of the three lists given a new
// text, or the switch to the dynamic form with the lists it has. The
// crosstab is defined again over its source rows; on success the request
// names the crosstab's new source in followUp.crosstabSwitch (and, when it
// replaced the request's own target, keeps that one in
// followUp.replacedSource until the request is over: ReleaseSource lets it
// go). 0 done, 1 failed with the definition as it was. The base has no
// crosstab run time and fails both.
enum class RPCrosstabList : std::uint8_t { Columns, Rows, Values };
class RPCrosstabChanges {
 public:
  virtual ~RPCrosstabChanges() = default;
  virtual std::int16_t Change(RPRequestContext* request, RPCrosstabList list, const char16_t* text) {
    (void)request; (void)list; (void)text; return 1;
  }
  virtual std::int16_t DynamicOn(RPRequestContext* request) { (void)request; return 1; }
  virtual void ReleaseSource(RPInstance* replaced) { (void)replaced; }
};

// Installs the changes (none restores the base) and answers the previous ones.
RPCrosstabChanges* rpSetCrosstabChanges(RPCrosstabChanges* changes);
RPCrosstabChanges& rpCrosstabChanges();

// The proxy generation of a compiled definition's web services, bound by
// the data source's module where it is in the program; until then the step
// leaves a text saying that no proxy was made. Answers the previous step.
using RPWebServiceProxyStep = void (*)(RPCompileContext* context);
RPWebServiceProxyStep rpSetWebServiceProxyStep(RPWebServiceProxyStep step);

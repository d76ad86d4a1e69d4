#pragma once
// The engine's two interface objects as the Rowpane built-ins call them.
// Every operation takes the engine handle (an RPInstance the engine owns;
// opaque here) or a window first and writes its answer through its last
// parameter, which the caller presets. The window layer hands the objects
// over when it loads the engine (rp_set_engine_interfaces); until then none
// is installed and a built-in that would need one reports it and gives its
// failure value.
#include <cstdint>

#include "base/dbi/wsconnection.h"

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/contracts/rpinterfaces.h"
#include "platform/user/user.h"

struct KvDbRequest;
class IKV_ResultSet;
struct kvstg_context;
struct RPRetrieveArgs;
class OB_OBJECT;
struct ob_this;

namespace kvvm::rp {

using Engine = void*;  // the RPInstance behind a receiver

// The record that SetWSObject hands the engine.
using RpWsConnection = ::RPWSConnection;

// A window-less data store's notification function (the engine calls it
// with the store's messages, the session and the control object).
using NotifyFunc = std::intptr_t (*)(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                     void* session, void* object);

// The engine's two objects are the ones of engine/api/rpinterfaces.h: one
// word, the pointer to the table that the engine fills and every caller
// indexes by position. The built-ins call them through the members below,
// each of which reaches its position; the result the caller preset goes in
// and the answer comes back through the same pointer.
namespace detail {
inline RPInstance* instance(Engine e) { return static_cast<RPInstance*>(e); }
// A result of the table (pointer-sized) around a caller's narrower one.
template <typename T>
struct Result {
  explicit Result(T* target) : target(target), value(target ? static_cast<std::intptr_t>(*target) : 0) {}
  ~Result() {
    if (target) *target = static_cast<T>(value);
  }
  std::intptr_t* get() { return &value; }
  T* target;
  std::intptr_t value;
};
}  // namespace detail

class IKV_RP_ExternalFunctions : public ::kvrp::IKV_RP_ExternalFunctions {
 public:
  // Operation 0: the object is freed by the library that made it.
  void Destroy() { vtbl->Destroy(this); }
  // ---- Instances and their windows (the window layer's control creation) ----
  // The report window of an instance: the twelve values of CreateWindowEx
  // (the menu is the control id), the instance as the creation parameter.
  void CreateWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title, std::uint32_t style,
                      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, kvp::HWND parent,
                      kvp::HMENU menu, kvp::HINSTANCE instance, Engine e, kvp::HWND* window) {
    void* made = nullptr;
    vtbl->CreateWindowEx(this, exStyle, const_cast<char16_t*>(className), title, style, x, y, width, height, parent,
                         static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(menu)), instance,
                         detail::instance(e), &made);
    if (window) *window = static_cast<kvp::HWND>(made);
  }
  // The root record of the rpobject steps of a control object.
  void CreateObjectStorage(Engine e, OB_OBJECT* object, ob_this* session, void** storage) {
    vtbl->CreateObjectStorage(this, detail::instance(e), object, session, storage);
  }
  // The saved rows of the instance's data image.
  void LoadData(Engine e, const char16_t* image) {
    vtbl->LoadData(this, detail::instance(e), const_cast<char16_t*>(image));
  }
  void SetNotifyFunc(Engine e, NotifyFunc callback) {
    vtbl->SetNotifyFunc(this, detail::instance(e), reinterpret_cast<void*>(callback));
  }
  // New instances: from a library list, from a report file, from syntax.
  void LoadLibrary(const char16_t** libraries, std::int32_t count, const char16_t* name, ob_this* session, Engine* out) {
    RPInstance* made = nullptr;
    vtbl->LoadLibrary(this, libraries, count, name, session, &made);
    if (out) *out = made;
  }
  void LoadFile(const char16_t* fileName, ob_this* session, Engine* out) {
    RPInstance* made = nullptr;
    vtbl->LoadFile(this, fileName, session, &made);
    if (out) *out = made;
  }
  void Compile(const char16_t* syntax, char16_t* error, ob_this* session, std::int32_t flags, Engine* out) {
    RPInstance* made = nullptr;
    vtbl->Compile(this, syntax, error, session, flags, &made);
    if (out) *out = made;
  }
  void DestroyInstance(Engine e) { vtbl->DestroyInstance(this, detail::instance(e)); }
  // The two event masks, applied to the instance (or the window's when none).
  void SetEventFlags(kvp::HWND window, Engine e, std::uint32_t first, std::uint32_t second) {
    vtbl->SetEventFlags(this, window, detail::instance(e), first, second);
  }
  void SetLibrary(Engine e, const char16_t* const* libraries, std::int32_t count) {
    vtbl->SetLibrary(this, detail::instance(e), libraries, count);
  }
  // ---- Process-wide settings and control options ----
  // Whether data stores get a hidden window (0 or 1); the previous setting.
  void SetDataStoreHWndBehavior(std::int32_t flag, std::int32_t* previous) {
    vtbl->SetDataStoreHWndBehavior(this, flag, previous);
  }
  // A Rowpane control's toolbar activation, kept by its control object.
  void SetCtrlOption(Engine e, std::int32_t value) { vtbl->SetCtrlOption(this, detail::instance(e), value); }
  // ---- Reports ----
  void IsValid(Engine e, kvp::HWND window, std::int32_t* flag) { vtbl->IsValid(this, detail::instance(e), window, flag); }
  // The return code of the notification the instance's window is sending.
  void SetRC(kvp::HWND window, Engine e, std::int32_t code) { vtbl->SetRC(this, window, detail::instance(e), code); }
  void GetColumnNumber(Engine e, const char16_t* name, std::int16_t* column) {
    vtbl->GetColumnNumber(this, detail::instance(e), name, column);
  }
  void GetColumnType(Engine e, std::int16_t column, std::int32_t* type) {
    vtbl->GetColumnType(this, detail::instance(e), column, type);
  }
  void DragObjectCreate(kvp::HWND window, std::int32_t x, std::int32_t y, OB_OBJECT** object, std::int32_t* row) {
    vtbl->DragObjectCreate(this, window, x, y, reinterpret_cast<void**>(object), row);
  }
  // The script object made for a drag event goes when nothing refers to it.
  void DragObjectDestroy(kvp::HWND window, OB_OBJECT* object) { vtbl->DragObjectDestroy(this, window, object); }
  // The argument block of the notification the window (else the instance)
  // is sending; null when it sends none.
  const std::intptr_t* GetNotifyArgs(kvp::HWND window, Engine e) {
    void* block = nullptr;
    return vtbl->GetNotifyArgs(this, window, detail::instance(e), &block) ? static_cast<const std::intptr_t*>(block)
                                                                          : nullptr;
  }
  // The control's new window style word (its border and scroll bars).
  void SetStyleByWindow(kvp::HWND window, std::uint32_t style) {
    vtbl->SetStyleByWindow(this, window, static_cast<std::int32_t>(style));
  }
  void GetDBErrorLength(Engine e, std::int16_t* length) { vtbl->GetDBErrorLength(this, detail::instance(e), length); }
  // The eight connection settings: 0 vendor (dbms), 1 logid, 2 logpass,
  // 3 servername, 4 database, 5 userid, 6 dbpass, 7 dbparm.
  void GetTransLength(Engine e, std::int32_t setting, std::int16_t* length) {
    using Op = std::int32_t (*)(::kvrp::IKV_RP_ExternalFunctions*, RPInstance*, std::int16_t*);
    const Op ops[8] = {vtbl->GetTransVendorLength, vtbl->GetTransLogidLength, vtbl->GetTransLogpassLength,
                       vtbl->GetTransServerLength, vtbl->GetTransDatabaseLength, vtbl->GetTransUseridLength,
                       vtbl->GetTransDatabasepassLength, vtbl->GetTransParmLength};
    if (setting >= 0 && setting < 8) ops[setting](this, detail::instance(e), length);
  }
  void GetTextLength(Engine e, std::int32_t* length) { vtbl->GetTextLength(this, detail::instance(e), length); }
  void GetColumnFormatLength(Engine e, std::int16_t column, std::int16_t* length) {
    vtbl->GetColumnFormatLength(this, detail::instance(e), column, length);
  }
  void GetItemStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int32_t original,
                          std::int32_t* length) {
    vtbl->GetItemStringLength(this, detail::instance(e), row, column, buffer, original, length);
  }
  void GetItemFormattedStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                   std::int32_t original, std::int32_t* length) {
    vtbl->GetItemFormattedStringLength(this, detail::instance(e), row, column, buffer, original, length);
  }
  void GetItemUnformattedStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                     std::int32_t original, std::int32_t* length) {
    vtbl->GetItemUnformattedStringLength(this, detail::instance(e), row, column, buffer, original, length);
  }
  void GetValidateLength(Engine e, std::int16_t column, std::int16_t* length) {
    vtbl->GetValidateLength(this, detail::instance(e), column, length);
  }
  void GetValueLength(Engine e, std::int16_t column, std::int32_t index, std::int16_t* length) {
    vtbl->GetValueLength(this, detail::instance(e), column, index, length);
  }
  // A definition generated from a SELECT over the request block's connection.
  void SyntaxFromSQL(kvstg_context* storage, KvDbRequest* request, const char16_t* sql, const char16_t* presentation,
                     char16_t* error, char16_t** syntax) {
    vtbl->SyntaxFromSQL(this, storage, nullptr, request, sql, nullptr, presentation, error, syntax);
  }
  // Hands back a block the engine allocated for the caller (GetSQLSelect's text).
  void FreeMem(Engine e, void* block) { vtbl->FreeMem(this, detail::instance(e), block); }
};

class IKV_RP_SemanticFunctions : public ::kvrp::IKV_RP_SemanticFunctions {
  template <typename T>
  using R = detail::Result<T>;
  static RPInstance* in(Engine e) { return detail::instance(e); }

 public:
  // Operation 0: the object is freed by the library that made it.
  void Destroy() { vtbl->Destroy(this); }
  // A report built from a result set (the instance made, or none).
  void CreateFromResultSet(kvp::HWND window, Engine e, IKV_ResultSet* set, Engine* made, std::int32_t* r) {
    RPInstance* out = nullptr;
    vtbl->CreateFromResultSet(this, window, in(e), set, &out, R<std::int32_t>(r).get());
    if (made) *made = out;
  }
  // ---- Frame ----
  // The broadcast to data stores (a transaction object going away).
  void ResetTransObjectEx(Engine e, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                          kvp::LPARAM lParam, std::int32_t* result) {
    vtbl->BroadcastMessage(this, in(e), classId, message, wParam, lParam, R<std::int32_t>(result).get());
  }
  void ResetByWindow(kvp::HWND window, std::int32_t* result) {
    vtbl->ResetByWindow(this, window, R<std::int32_t>(result).get());
  }
  // ---- Transactions ----
  void SetTransObject(Engine e, KvDbRequest* request, std::int32_t* result) {
    vtbl->SetTransObject(this, in(e), request, R<std::int32_t>(result).get());
  }
  void SetTrans(Engine e, const char16_t* database, const char16_t* dbms, const char16_t* dbpass,
                const char16_t* logid, const char16_t* logpass, const char16_t* servername, const char16_t* userid,
                const char16_t* dbparm, std::int32_t* result) {
    vtbl->SetTrans(this, in(e), database, dbms, dbpass, logid, logpass, servername, userid, dbparm,
                   R<std::int32_t>(result).get());
  }
  // The setting (numbered as GetTransLength) into the buffer of room units.
  void GetTrans(Engine e, std::int32_t setting, char16_t* buffer, std::int32_t room, std::int32_t* result) {
    using Op = std::int32_t (*)(::kvrp::IKV_RP_SemanticFunctions*, RPInstance*, char16_t*, std::int32_t, std::intptr_t*);
    const Op ops[8] = {vtbl->GetTransVendor, vtbl->GetTransLogid, vtbl->GetTransLogpass, vtbl->GetTransServer,
                       vtbl->GetTransDatabase, vtbl->GetTransUserid, vtbl->GetTransDatabasepass, vtbl->GetTransParm};
    if (setting >= 0 && setting < 8) ops[setting](this, in(e), buffer, room, R<std::int32_t>(result).get());
  }
  void ResetTransObject(Engine e, std::int32_t* result) {
    vtbl->ResetTransObject(this, in(e), R<std::int32_t>(result).get());
  }
  void SetWSObject(Engine e, const RpWsConnection* record, std::int32_t* result) {
    vtbl->SetWSObject(this, in(e), record, R<std::int32_t>(result).get());
  }
  void DBCancel(Engine e, std::int32_t* result) { vtbl->DBCancel(this, in(e), R<std::int32_t>(result).get()); }
  void GetDBError(Engine e, char16_t* buffer, std::int32_t room, std::int32_t* code) {
    vtbl->GetDBError(this, in(e), buffer, room, R<std::int32_t>(code).get());
  }
  // ---- Retrieve and Update ----
  void Retrieve(Engine e, std::int32_t routineFlag, RPRetrieveArgs* arguments, std::int32_t* rows) {
    vtbl->Retrieve(this, in(e), routineFlag, arguments, R<std::int32_t>(rows).get());
  }
  void Update(Engine e, std::int32_t skipAccept, std::int16_t keepFlags, std::int32_t* result) {
    vtbl->Update(this, in(e), skipAccept, keepFlags, R<std::int32_t>(result).get());
  }
  void GetUpdateStatus(Engine e, std::int32_t* row, std::int16_t* buffer) {
    vtbl->GetUpdateStatus(this, in(e), row, buffer);
  }
  void ResetUpdate(Engine e, std::int32_t* result) { vtbl->ResetUpdate(this, in(e), R<std::int32_t>(result).get()); }
  void ReselectRow(Engine e, std::int32_t row, std::int32_t* result) {
    vtbl->ReselectRow(this, in(e), row, R<std::int32_t>(result).get());
  }
  // ---- Definition and shared data (texts the engine's, back with FreeMem) ----
  void Describe(Engine e, const char16_t* request, char16_t** answer) {
    std::intptr_t place = 0;
    vtbl->Describe(this, in(e), request, &place);
    if (answer) *answer = reinterpret_cast<char16_t*>(place);
  }
  void Modify(Engine e, const char16_t* modification, char16_t** error) {
    std::intptr_t place = 0;
    vtbl->Modify(this, in(e), modification, &place);
    if (error) *error = reinterpret_cast<char16_t*>(place);
  }
  void ShareData(Engine primary, Engine secondary, std::int32_t* r) {
    vtbl->ShareData(this, in(primary), in(secondary), R<std::int32_t>(r).get());
  }
  // 1 after the culture's formats were applied (nested reports too), 0 for
  // an unknown instance.
  std::int32_t SetCultureFormat(Engine e, const char16_t* culture) {
    return vtbl->SetCultureFormat(this, in(e), culture);
  }
  void ShareDataOff(Engine e, std::int32_t* r) { vtbl->ShareDataOff(this, in(e), R<std::int32_t>(r).get()); }
  void CrosstabDialogByWindow(kvp::HWND window, std::int32_t* r) {
    vtbl->CrosstabDialogByWindow(this, window, R<std::int32_t>(r).get());
  }
  // The child report of a drop-down column; none when the column has none.
  // The engine's table gives no window with the child: *window stays null.
  void GetChild(Engine e, const char16_t* name, Engine* child, kvp::HWND* window, std::int32_t* r) {
    void* found = nullptr;
    std::intptr_t answer = r ? *r : 0;
    vtbl->GetChild(this, in(e), name, &found, &answer);
    if (child) *child = found;
    if (window) *window = nullptr;
    if (r) *r = found ? 0 : -1;
  }
  // ---- Import and save-as ----
  void ImportData(Engine e, std::int32_t kind, RPImportRequest* request, std::int32_t* code) {
    vtbl->ImportData(this, in(e), kind, request, R<std::int32_t>(code).get());
  }
  // type: the engine's save-as number, negative with column headings.
  void SaveAs(Engine e, std::int32_t type, const char16_t* file, std::int32_t encoding, std::int32_t* code) {
    vtbl->SaveAs(this, in(e), type, file, encoding, R<std::int32_t>(code).get());
  }
  void SaveAsAscii(Engine e, const char16_t* file, const char16_t* separator, const char16_t* quote,
                   const char16_t* lineEnd, std::int32_t flag, std::int32_t* code) {
    vtbl->SaveAsAscii(this, in(e), file, separator, quote, lineEnd, flag, R<std::int32_t>(code).get());
  }
  void SaveAsFormattedText(Engine e, const char16_t* file, const char16_t* separator, const char16_t* quote,
                           const char16_t* lineEnd, std::int32_t flag, std::int32_t encoding, std::int32_t* code) {
    vtbl->SaveAsFormattedText(this, in(e), file, encoding, separator, quote, lineEnd, flag,
                              R<std::int32_t>(code).get());
  }
  // ---- Display, selection and pointer queries ----
  // request 1315 to the row, 1316 next row, 1317 prior row, 1318 next page,
  // 1319 prior page; the row that is current afterwards.
  void Scroll(Engine e, std::int32_t request, std::int32_t row, std::int32_t* r) {
    vtbl->Scroll(this, in(e), request, row, R<std::int32_t>(r).get());
  }
  // ---- Ink pictures of a named object (rows from 1; 0 or -1 resets every row) ----
  void ResetInk(Engine e, const char16_t* object, std::int32_t row, std::int32_t* r) {
    vtbl->ResetInk(this, in(e), object, row, R<std::int32_t>(r).get());
  }
  void SaveInk(Engine e, const char16_t* object, std::int32_t row, const char16_t* file, std::int32_t format,
               std::int32_t compression, std::int32_t* r) {
    vtbl->SaveInk(this, in(e), object, row, file, format, compression, R<std::int32_t>(r).get());
  }
  void SaveInkBlob(Engine e, const char16_t* object, std::int32_t row, void** blob, std::int32_t* r) {
    vtbl->SaveInkBlob(this, in(e), object, row, blob, R<std::int32_t>(r).get());
  }
  void SaveInkPicture(Engine e, const char16_t* object, std::int32_t row, const char16_t* file, std::int32_t format,
                      std::int32_t withInk, std::int32_t* r) {
    vtbl->SaveInkPicture(this, in(e), object, row, file, withInk, format, R<std::int32_t>(r).get());
  }
  void SelectRow(Engine e, std::int32_t row, std::int32_t select, std::int32_t* r) {
    vtbl->SelectRow(this, in(e), row, select, R<std::int32_t>(r).get());
  }
  void GetSelectedRow(Engine e, std::int32_t start, std::int32_t* r) {
    vtbl->GetSelectedRow(this, in(e), start, R<std::int32_t>(r).get());
  }
  void IsSelected(Engine e, std::int32_t row, std::int32_t* r) {
    vtbl->IsSelected(this, in(e), row, R<std::int32_t>(r).get());
  }
  void GetBorderStyle(Engine e, std::int16_t column, std::int32_t* r) {
    vtbl->GetBorderStyle(this, in(e), column, R<std::int32_t>(r).get());
  }
  void SetBorderStyle(Engine e, std::int16_t column, std::int32_t border, std::int32_t* r) {
    vtbl->SetBorderStyle(this, in(e), column, border, R<std::int32_t>(r).get());
  }
  void SetTabOrder(Engine e, std::int16_t column, std::int32_t tab, std::int32_t* r) {
    vtbl->SetTabOrder(this, in(e), column, tab, R<std::int32_t>(r).get());
  }
  void SetRowFocusIndicator(Engine e, std::int32_t indicator, std::int32_t offset, std::int32_t* r) {
    vtbl->SetRowFocusIndicator(this, in(e), indicator, offset, R<std::int32_t>(r).get());
  }
  void SetDetailHeight(Engine e, std::int32_t start, std::int32_t end, std::int32_t height, std::int32_t* r) {
    vtbl->SetDetailHeight(this, in(e), start, end, height, R<std::int32_t>(r).get());
  }
  void SetPosition(Engine e, const char16_t* object, const char16_t* band, std::int32_t toFront, std::int32_t* r) {
    vtbl->SetPosition(this, in(e), object, band, toFront, R<std::int32_t>(r).get());
  }
  void OleActivate(Engine e, std::int32_t row, std::int16_t column, std::int32_t verb, std::int32_t* r) {
    vtbl->OleActivate(this, in(e), row, column, verb, R<std::int32_t>(r).get());
  }
  // The band or object under the pointer and its row, into 256 units.
  void GetBandAtPointer(Engine e, char16_t* text) { vtbl->GetBandAtPointer(this, in(e), text); }
  void GetObjectAtPointer(Engine e, char16_t* text) { vtbl->GetObjectAtPointer(this, in(e), text); }
  // The instance's message text, the engine's own.
  void GetMessageText(Engine e, const char16_t** text) {
    std::intptr_t place = 0;
    vtbl->GetMessageText(this, in(e), &place);
    if (text) *text = reinterpret_cast<const char16_t*>(place);
  }
  void SetHTMLAction(Engine e, const char16_t* action, const char16_t* context, std::int32_t* r) {
    vtbl->SetHTMLAction(this, in(e), action, context, R<std::int32_t>(r).get());
  }
  // ---- Tree style: nodes by row and group level ----
  void Expand(Engine e, std::int32_t row, std::int32_t level, std::int32_t* r) {
    vtbl->Expand(this, in(e), row, level, R<std::int32_t>(r).get());
  }
  void Collapse(Engine e, std::int32_t row, std::int32_t level, std::int32_t* r) {
    vtbl->Collapse(this, in(e), row, level, R<std::int32_t>(r).get());
  }
  void ExpandAll(Engine e, std::int32_t* r) { vtbl->ExpandAll(this, in(e), R<std::int32_t>(r).get()); }
  void CollapseAll(Engine e, std::int32_t* r) { vtbl->CollapseAll(this, in(e), R<std::int32_t>(r).get()); }
  void ExpandAllChildren(Engine e, std::int32_t row, std::int32_t level, std::int32_t* r) {
    vtbl->ExpandAllChildren(this, in(e), row, level, R<std::int32_t>(r).get());
  }
  void CollapseAllChildren(Engine e, std::int32_t row, std::int32_t level, std::int32_t* r) {
    vtbl->CollapseAllChildren(this, in(e), row, level, R<std::int32_t>(r).get());
  }
  void ExpandLevel(Engine e, std::int32_t level, std::int32_t* r) {
    vtbl->ExpandLevel(this, in(e), level, R<std::int32_t>(r).get());
  }
  void CollapseLevel(Engine e, std::int32_t level, std::int32_t* r) {
    vtbl->CollapseLevel(this, in(e), level, R<std::int32_t>(r).get());
  }
  void IsExpanded(Engine e, std::int32_t row, std::int32_t level, std::int32_t* state, std::int32_t* r) {
    vtbl->IsExpanded(this, in(e), row, level, state, R<std::int32_t>(r).get());
  }
  void SelectTreeNode(Engine e, std::int32_t row, std::int32_t level, std::int32_t select, std::int32_t* r) {
    vtbl->SelectTreeNode(this, in(e), row, level, select, R<std::int32_t>(r).get());
  }
  // ---- Rich-text style of the field being edited ----
  void GetRichTextStyle(Engine e, std::int32_t style, std::int32_t* state, std::int32_t* r) {
    vtbl->GetRichTextStyle(this, in(e), style, state, R<std::int32_t>(r).get());
  }
  void SetRichTextStyle(Engine e, std::int32_t bold, std::int32_t underline, std::int32_t subscript,
                        std::int32_t superscript, std::int32_t italic, std::int32_t strikeout, std::int32_t* r) {
    vtbl->SetRichTextStyle(this, in(e), bold, underline, subscript, superscript, italic, strikeout,
                           R<std::int32_t>(r).get());
  }
  void GetRichTextColor(Engine e, std::int32_t* colour, std::int32_t* r) {
    vtbl->GetRichTextColor(this, in(e), colour, R<std::int32_t>(r).get());
  }
  void SetRichTextColor(Engine e, std::int32_t colour, std::int32_t* r) {
    vtbl->SetRichTextColor(this, in(e), colour, R<std::int32_t>(r).get());
  }
  void GetRichTextSize(Engine e, std::int32_t* size, std::int32_t* r) {
    vtbl->GetRichTextSize(this, in(e), size, R<std::int32_t>(r).get());
  }
  void SetRichTextSize(Engine e, std::int32_t size, std::int32_t* r) {
    vtbl->SetRichTextSize(this, in(e), size, R<std::int32_t>(r).get());
  }
  void GetRichTextAlign(Engine e, std::int32_t* alignment, std::int32_t* r) {
    vtbl->GetRichTextAlign(this, in(e), alignment, R<std::int32_t>(r).get());
  }
  void SetRichTextAlign(Engine e, std::int32_t alignment, std::int32_t* r) {
    vtbl->SetRichTextAlign(this, in(e), alignment, R<std::int32_t>(r).get());
  }
  void GetRichTextFaceName(Engine e, const char16_t** face, std::int32_t* r) {
    vtbl->GetRichTextFaceName(this, in(e), face, R<std::int32_t>(r).get());
  }
  void SetRichTextFaceName(Engine e, const char16_t* face, std::int32_t* r) {
    vtbl->SetRichTextFaceName(this, in(e), face, R<std::int32_t>(r).get());
  }
  // ---- Printing (the cancel-dialog flag 0/1) ----
  void Print(Engine e, std::int32_t cancelDialog, std::int32_t* result) {
    vtbl->Print(this, in(e), cancelDialog, R<std::int32_t>(result).get());
  }
  void PrintStart(Engine e, std::int32_t cancelDialog, std::int32_t* result) {
    vtbl->PrintStart(this, in(e), cancelDialog, R<std::int32_t>(result).get());
  }
  void PrintCancel(Engine e, std::int32_t* result) { vtbl->PrintCancel(this, in(e), R<std::int32_t>(result).get()); }
  // ---- Change and state blobs (the engine's blocks, handed back with FreeMem) ----
  // The changed rows' count in code, the blob's bytes in count (-1: none).
  void GetChanges(Engine e, std::uint8_t** blob, void* cookie, std::int32_t* code, std::int32_t* count) {
    std::intptr_t bytes = -1;
    vtbl->GetChanges(this, in(e), blob, cookie, code, &bytes);
    if (count) *count = static_cast<std::int32_t>(bytes);
  }
  void GetFullState(Engine e, std::uint8_t** blob, std::int32_t* count, std::int32_t* code) {
    vtbl->GetFullState(this, in(e), blob, count, R<std::int32_t>(code).get());
  }
  void SetChanges(Engine e, const std::uint8_t* bytes, std::int32_t count, std::int16_t resolution,
                  std::int32_t* code) {
    vtbl->SetChanges(this, in(e), bytes, count, resolution, R<std::int32_t>(code).get());
  }
  // The engine's table takes the receiver's window first (the instance it
  // rebuilds is found from it, or made anew); its three out-values are not read.
  void SetFullState(Engine, kvp::HWND window, const std::uint8_t* bytes, std::int32_t count, std::int32_t dataStore,
                    ob_this* session, void* context, OB_OBJECT* object, std::int32_t* code) {
    void* storage = nullptr;
    RPInstance* made = nullptr;
    void* madeWindow = nullptr;
    vtbl->SetFullState(this, window, bytes, count, dataStore, session, context, object, &storage, &made, &madeWindow,
                       R<std::int32_t>(code).get());
  }
  // ---- SQL text ----
  void SetSQLSelect(Engine e, const char16_t* text, std::int32_t* result) {
    vtbl->SetSQLSelect(this, in(e), text, R<std::int32_t>(result).get());
  }
  void GetSQLSelect(Engine e, char16_t** text, std::int32_t* result) {
    vtbl->GetSQLSelect(this, in(e), text, R<std::int32_t>(result).get());
  }
  // The statement about to be sent; the text stays the engine's.
  void GetSQLPreview(Engine e, const char16_t** text) {
    std::intptr_t place = 0;
    vtbl->GetSQLPreview(this, in(e), &place);
    if (text) *text = reinterpret_cast<const char16_t*>(place);
  }
  void SetSQLPreview(Engine e, const char16_t* text, std::int32_t* result) {
    vtbl->SetSQLPreview(this, in(e), text, R<std::int32_t>(result).get());
  }
  void GenerateResultSet(Engine e, std::int16_t buffer, std::int32_t* result) {
    vtbl->GenerateResultSet(this, in(e), buffer, R<std::int32_t>(result).get());
  }
  void GenerateResultSetRS(Engine e, std::int16_t buffer, IKV_ResultSet** set, std::int32_t* result) {
    vtbl->GenerateResultSetRS(this, in(e), buffer, set, R<std::int32_t>(result).get());
  }
  // ---- Items ----
  void GetItemString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                     std::int16_t buffer, std::int32_t original, std::int32_t* code) {
    vtbl->GetItemString(this, in(e), row, column, text, room, buffer, original, R<std::int32_t>(code).get());
  }
  void GetItemFormattedString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                              std::int16_t buffer, std::int32_t original, std::int32_t* code) {
    vtbl->GetItemFormattedString(this, in(e), row, column, text, room, buffer, original, R<std::int32_t>(code).get());
  }
  void GetItemNumber(Engine e, std::int32_t row, std::int16_t column, double* value, std::int16_t buffer,
                     std::int32_t original, std::int32_t* code) {
    vtbl->GetItemNumber(this, in(e), row, column, value, buffer, original, R<std::int32_t>(code).get());
  }
  void GetItemDateTime(Engine e, std::int32_t row, std::int16_t column, SHTime* value, std::int16_t buffer,
                       std::int32_t original, std::int32_t* code) {
    vtbl->GetItemDateTime(this, in(e), row, column, value, buffer, original, R<std::int32_t>(code).get());
  }
  void GetItemDecimal(Engine e, std::int32_t row, std::int16_t column, SHDEC* value, std::int16_t buffer,
                      std::int32_t original, std::int32_t* code) {
    vtbl->GetItemDecimal(this, in(e), row, column, value, buffer, original, R<std::int32_t>(code).get());
  }
  void SetItem(Engine e, std::int32_t kind, std::int32_t row, std::int16_t column, std::int16_t buffer,
               const void* value, std::int32_t* code) {
    vtbl->SetItem(this, in(e), kind, row, column, buffer, value, R<std::int32_t>(code).get());
  }
  void GetText(Engine e, char16_t* text, std::int32_t room, std::int32_t* code) {
    vtbl->GetText(this, in(e), text, room, R<std::int32_t>(code).get());
  }
  void GetItemUnformattedString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                                std::int16_t buffer, std::int32_t original, std::int32_t* code) {
    vtbl->GetItemUnformattedString(this, in(e), row, column, text, room, buffer, original,
                                   R<std::int32_t>(code).get());
  }
  void SetText(Engine e, const char16_t* text, std::int32_t* code) {
    vtbl->SetText(this, in(e), text, R<std::int32_t>(code).get());
  }
  void AcceptText(Engine e, std::int32_t* code) { vtbl->AcceptText(this, in(e), R<std::int32_t>(code).get()); }
  // The code table of a column: entry index (from 1) as text, set, emptied.
  void GetValue(Engine e, std::int16_t column, std::int32_t index, char16_t* text, std::int32_t room,
                std::int32_t* code) {
    vtbl->GetValue(this, in(e), column, index, text, room, R<std::int32_t>(code).get());
  }
  void SetValue(Engine e, std::int16_t column, const char16_t* value, std::int32_t index, std::int32_t* code) {
    vtbl->SetValue(this, in(e), column, index, value, R<std::int32_t>(code).get());
  }
  void ClearValues(Engine e, std::int16_t column, std::int32_t* code) {
    vtbl->ClearValues(this, in(e), column, R<std::int32_t>(code).get());
  }
  // The item's status (column 0: the row's), or a negative code.
  void GetItemStatus(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int32_t* status) {
    vtbl->GetItemStatus(this, in(e), row, column, buffer, R<std::int32_t>(status).get());
  }
  void SetItemStatus(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int16_t status,
                     std::int32_t* code) {
    vtbl->SetItemStatus(this, in(e), row, column, buffer, status, R<std::int32_t>(code).get());
  }
  // ---- Current row and column ----
  void GetRow(Engine e, std::int32_t* row) { vtbl->GetRow(this, in(e), R<std::int32_t>(row).get()); }
  void SetRow(Engine e, std::int32_t row, std::int32_t* code) {
    vtbl->SetRow(this, in(e), row, R<std::int32_t>(code).get());
  }
  void GetColumn(Engine e, std::int16_t* column) { vtbl->GetColumn(this, in(e), R<std::int16_t>(column).get()); }
  void SetColumn(Engine e, std::int16_t column, std::int32_t* code) {
    vtbl->SetColumn(this, in(e), column, R<std::int32_t>(code).get());
  }
  void GetFormat(Engine e, std::int16_t column, char16_t** buffer, std::int32_t room) {
    vtbl->GetFormat(this, in(e), column, buffer, room);
  }
  void SetFormat(Engine e, std::int16_t column, const char16_t* format, std::int32_t* code) {
    vtbl->SetFormat(this, in(e), column, format, R<std::int32_t>(code).get());
  }
  void GetValidate(Engine e, std::int16_t column, char16_t* text, std::int32_t room, std::int32_t* code) {
    vtbl->GetValidate(this, in(e), column, text, room, R<std::int32_t>(code).get());
  }
  void SetValidate(Engine e, std::int16_t column, const char16_t* rule, std::int32_t* code) {
    vtbl->SetValidate(this, in(e), column, rule, R<std::int32_t>(code).get());
  }
  // The current column's name inside the engine (not to be released); none
  // without a current column.
  void GetColumnName(Engine e, const char16_t** name) {
    std::intptr_t place = 0;
    vtbl->GetColumnName(this, in(e), &place);
    if (name) *name = reinterpret_cast<const char16_t*>(place);
  }
  void GetClickedRow(Engine e, std::int32_t* row) { vtbl->GetClickedRow(this, in(e), R<std::int32_t>(row).get()); }
  void GetClickedColumn(Engine e, std::int32_t* column) {
    vtbl->GetClickedColumn(this, in(e), R<std::int32_t>(column).get());
  }
  // ---- Rows and buffers ----
  void RowCount(Engine e, std::int32_t* count) { vtbl->RowCount(this, in(e), R<std::int32_t>(count).get()); }
  void RowsMove(Engine source, std::int32_t start, std::int32_t end, std::int16_t sourceBuffer, Engine target,
                std::int32_t before, std::int16_t targetBuffer, std::int32_t mode, std::int32_t* code) {
    vtbl->RowsMove(this, in(source), start, end, sourceBuffer, in(target), before, targetBuffer, mode,
                   R<std::int32_t>(code).get());
  }
  void Reset(Engine e, std::int32_t* code) { vtbl->Reset(this, in(e), R<std::int32_t>(code).get()); }
  void InsertRow(Engine e, std::int32_t row, std::int32_t* code) {
    vtbl->InsertRow(this, in(e), row, R<std::int32_t>(code).get());
  }
  void DeleteRow(Engine e, std::int32_t row, std::int32_t* code) {
    vtbl->DeleteRow(this, in(e), row, R<std::int32_t>(code).get());
  }
  void RowsDiscard(Engine e, std::int32_t start, std::int32_t end, std::int16_t buffer, std::int32_t* code) {
    vtbl->RowsDiscard(this, in(e), start, end, buffer, R<std::int32_t>(code).get());
  }
  void ModifiedCount(Engine e, std::int32_t* count) {
    vtbl->ModifiedCount(this, in(e), R<std::int32_t>(count).get());
  }
  void DeletedCount(Engine e, std::int32_t* count) { vtbl->DeletedCount(this, in(e), R<std::int32_t>(count).get()); }
  void FilteredCount(Engine e, std::int32_t* count) {
    vtbl->FilteredCount(this, in(e), R<std::int32_t>(count).get());
  }
  void GetRowIdFromRow(Engine e, std::int32_t row, std::int16_t buffer, std::int32_t* id) {
    vtbl->GetRowIdFromRow(this, in(e), row, buffer, R<std::int32_t>(id).get());
  }
  void GetRowFromRowId(Engine e, std::int32_t id, std::int16_t buffer, std::int32_t* row) {
    vtbl->GetRowFromRowId(this, in(e), id, buffer, R<std::int32_t>(row).get());
  }
  void GetNextModified(Engine e, std::int32_t row, std::int16_t buffer, std::int32_t* found) {
    vtbl->GetNextModified(this, in(e), row, buffer, R<std::int32_t>(found).get());
  }
  // ---- Find, filter and sort ----
  void Find(Engine e, const char16_t* expression, std::int32_t start, std::int32_t end, std::int16_t buffer,
            std::int32_t* row) {
    vtbl->Find(this, in(e), expression, start, end, buffer, R<std::int32_t>(row).get());
  }
  void FindRequired(Engine e, std::int16_t buffer, std::int32_t* row, std::int16_t* column, char16_t* name,
                    std::int32_t room, std::int32_t flag, std::int32_t* code) {
    std::int32_t wide = column ? *column : 0;
    vtbl->FindRequired(this, in(e), buffer, row, &wide, name, room, flag, R<std::int32_t>(code).get());
    if (column) *column = static_cast<std::int16_t>(wide);
  }
  void FindGroupChange(Engine e, std::int32_t row, std::int16_t level, std::int32_t* found) {
    vtbl->FindGroupChange(this, in(e), row, level, R<std::int32_t>(found).get());
  }
  void GroupCalc(Engine e, std::int32_t* code) { vtbl->GroupCalc(this, in(e), R<std::int32_t>(code).get()); }
  void Filter(Engine e) { vtbl->Filter(this, in(e)); }
  void SetFilter(Engine e, const char16_t* criteria, std::int32_t* code) {
    vtbl->SetFilter(this, in(e), criteria, R<std::int32_t>(code).get());
  }
  void Sort(Engine e, std::int32_t* code) { vtbl->Sort(this, in(e), R<std::int32_t>(code).get()); }
  void SetSort(Engine e, const char16_t* criteria, std::int32_t* code) {
    vtbl->SetSort(this, in(e), criteria, R<std::int32_t>(code).get());
  }
};

struct EngineInterfaces {
  IKV_RP_SemanticFunctions* semantic = nullptr;
  IKV_RP_ExternalFunctions* external = nullptr;
};

// The process-wide objects; both null until the engine is loaded.
const EngineInterfaces& engine_interfaces();
// Installs the objects (nulls to drop them); the previous pair.
EngineInterfaces rp_set_engine_interfaces(EngineInterfaces objects);

}  // namespace kvvm::rp

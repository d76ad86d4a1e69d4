#pragma once
// The engine's two interface objects as the Rowpane built-ins call them.
// Every operation takes the engine handle (an RPInstance the engine owns;
// opaque here) or a window first and writes its answer through its last
// parameter, which the caller presets. The window layer hands the objects
// over when it loads the engine (rp_set_engine_interfaces); until then none
// is installed and a built-in that would need one reports it and gives its
// failure value.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "platform/user/user.h"

struct KvDbRequest;
struct RPRetrieveArgs;
class OB_OBJECT;
struct ob_this;

namespace kvvm::rp {

using Engine = void*;  // the RPInstance behind a receiver

// The record that SetWSObject hands the engine: the connection object's
// fields in their order, texts as the object's own strings, natural layout.
struct RpWsConnection {
  const char16_t* endpoint;
  std::int32_t useWindowsIntegratedAuthentication;
  const char16_t* authenticationMode;
  const char16_t* userDomain;
  const char16_t* userName;
  const char16_t* password;
  const char16_t* clientCertificateFile;
  const char16_t* proxyServerHostName;
  std::uint16_t proxyServerPort;
  const char16_t* proxyServerUserName;
  const char16_t* proxyServerPassword;
  std::int32_t reserved1;
  std::int32_t reserved2;
  std::int32_t timeout;
  std::int32_t reserved4;
};

// A window-less data store's notification function (the engine calls it
// with the store's messages, the session and the control object).
using NotifyFunc = std::intptr_t (*)(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                     void* session, void* object);

class IKV_RP_ExternalFunctions {
 public:
  virtual ~IKV_RP_ExternalFunctions() = default;
  // ---- Instances and their windows (the window layer's control creation) ----
  // The report window of an instance: the twelve values of CreateWindowEx,
  // the instance as the creation parameter.
  virtual void CreateWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                              std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, kvp::HWND parent, kvp::HMENU menu, kvp::HINSTANCE instance,
                              Engine e, kvp::HWND* window) = 0;
  // The root record of the rpobject steps of a control object.
  virtual void CreateObjectStorage(Engine e, OB_OBJECT* object, ob_this* session, void** storage) = 0;
  // Loads the saved rows of a report file into the instance.
  virtual void LoadData(Engine e, const char16_t* fileName) = 0;
  virtual void SetNotifyFunc(Engine e, NotifyFunc callback) = 0;
  // New instances: from a library list, from a report file, from syntax.
  virtual void LoadLibrary(const char16_t** libraries, std::int32_t count, const char16_t* name, ob_this* session,
                           Engine* out) = 0;
  virtual void LoadFile(const char16_t* fileName, ob_this* session, Engine* out) = 0;
  virtual void Compile(const char16_t* syntax, char16_t* error, ob_this* session, std::int32_t flags,
                       Engine* out) = 0;
  // ---- Reports ----
  virtual void IsValid(Engine e, kvp::HWND window, std::int32_t* flag) = 0;
  virtual void GetColumnNumber(Engine e, const char16_t* name, std::int16_t* column) = 0;
  virtual void GetColumnType(Engine e, std::int16_t column, std::int32_t* type) = 0;
  virtual void DragObjectCreate(kvp::HWND window, std::int32_t x, std::int32_t y, OB_OBJECT** object,
                                std::int32_t* row) = 0;
  virtual void GetDBErrorLength(Engine e, std::int16_t* length) = 0;
  // The eight connection settings: 0 vendor (dbms), 1 logid, 2 logpass,
  // 3 servername, 4 database, 5 userid, 6 dbpass, 7 dbparm.
  virtual void GetTransLength(Engine e, std::int32_t setting, std::int16_t* length) = 0;
  virtual void GetTextLength(Engine e, std::int32_t* length) = 0;
  virtual void GetColumnFormatLength(Engine e, std::int16_t column, std::int16_t* length) = 0;
  virtual void GetItemStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                  std::int32_t original, std::int32_t* length) = 0;
  virtual void GetItemFormattedStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                           std::int32_t original, std::int32_t* length) = 0;
  // ---- Process-wide settings and control options ----
  // Whether data stores get a hidden window (0 or 1); the previous setting.
  virtual void SetDataStoreHWndBehavior(std::int32_t flag, std::int32_t* previous) = 0;
  // A Rowpane control's toolbar activation, kept by its control object.
  virtual void SetCtrlOption(Engine e, std::int32_t value) = 0;
};

class IKV_RP_SemanticFunctions {
 public:
  virtual ~IKV_RP_SemanticFunctions() = default;
  // ---- Frame ----
  virtual void ResetTransObjectEx(Engine e, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                                  kvp::LPARAM lParam, std::int32_t* result) = 0;
  virtual void ResetByWindow(kvp::HWND window, std::int32_t* result) = 0;
  // ---- Transactions ----
  virtual void SetTransObject(Engine e, KvDbRequest* request, std::int32_t* result) = 0;
  virtual void SetTrans(Engine e, const char16_t* database, const char16_t* dbms, const char16_t* dbpass,
                        const char16_t* logid, const char16_t* logpass, const char16_t* servername,
                        const char16_t* userid, const char16_t* dbparm, std::int32_t* result) = 0;
  // The setting (numbered as GetTransLength) into the buffer of room units.
  virtual void GetTrans(Engine e, std::int32_t setting, char16_t* buffer, std::int32_t room, std::int32_t* result) = 0;
  virtual void ResetTransObject(Engine e, std::int32_t* result) = 0;
  virtual void SetWSObject(Engine e, const RpWsConnection* record, std::int32_t* result) = 0;
  virtual void DBCancel(Engine e, std::int32_t* result) = 0;
  virtual void GetDBError(Engine e, char16_t* buffer, std::int32_t room, std::int32_t* code) = 0;
  // ---- Retrieve and Update ----
  virtual void Retrieve(Engine e, std::int32_t routineFlag, RPRetrieveArgs* arguments, std::int32_t* rows) = 0;
  virtual void Update(Engine e, std::int32_t skipAccept, std::int16_t keepFlags, std::int32_t* result) = 0;
  virtual void GetUpdateStatus(Engine e, std::int32_t* row, std::int16_t* buffer) = 0;
  virtual void ResetUpdate(Engine e, std::int32_t* result) = 0;
  virtual void ReselectRow(Engine e, std::int32_t row, std::int32_t* result) = 0;
  // ---- SQL text ----
  virtual void SetSQLSelect(Engine e, const char16_t* text, std::int32_t* result) = 0;
  virtual void GetSQLSelect(Engine e, char16_t** text, std::int32_t* result) = 0;
  // ---- Items ----
  virtual void GetItemString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                             std::int16_t buffer, std::int32_t original, std::int32_t* code) = 0;
  virtual void GetItemFormattedString(Engine e, std::int32_t row, std::int16_t column, char16_t* text,
                                      std::int32_t room, std::int16_t buffer, std::int32_t original,
                                      std::int32_t* code) = 0;
  virtual void GetItemNumber(Engine e, std::int32_t row, std::int16_t column, double* value, std::int16_t buffer,
                             std::int32_t original, std::int32_t* code) = 0;
  virtual void GetItemDateTime(Engine e, std::int32_t row, std::int16_t column, SHTime* value, std::int16_t buffer,
                               std::int32_t original, std::int32_t* code) = 0;
  virtual void GetItemDecimal(Engine e, std::int32_t row, std::int16_t column, SHDEC* value, std::int16_t buffer,
                              std::int32_t original, std::int32_t* code) = 0;
  virtual void SetItem(Engine e, std::int32_t kind, std::int32_t row, std::int16_t column, std::int16_t buffer,
                       const void* value, std::int32_t* code) = 0;
  virtual void GetText(Engine e, char16_t* text, std::int32_t room, std::int32_t* code) = 0;
  // ---- Current row and column ----
  virtual void GetRow(Engine e, std::int32_t* row) = 0;
  virtual void SetRow(Engine e, std::int32_t row, std::int32_t* code) = 0;
  virtual void GetColumn(Engine e, std::int16_t* column) = 0;
  virtual void SetColumn(Engine e, std::int16_t column, std::int32_t* code) = 0;
  virtual void GetFormat(Engine e, std::int16_t column, char16_t** buffer, std::int32_t room) = 0;
  // ---- Rows and buffers ----
  virtual void RowCount(Engine e, std::int32_t* count) = 0;
  virtual void RowsMove(Engine source, std::int32_t start, std::int32_t end, std::int16_t sourceBuffer,
                        Engine target, std::int32_t before, std::int16_t targetBuffer, std::int32_t mode,
                        std::int32_t* code) = 0;
  virtual void Reset(Engine e, std::int32_t* code) = 0;
  virtual void InsertRow(Engine e, std::int32_t row, std::int32_t* code) = 0;
  virtual void DeleteRow(Engine e, std::int32_t row, std::int32_t* code) = 0;
  virtual void RowsDiscard(Engine e, std::int32_t start, std::int32_t end, std::int16_t buffer, std::int32_t* code) = 0;
  virtual void ModifiedCount(Engine e, std::int32_t* count) = 0;
  virtual void DeletedCount(Engine e, std::int32_t* count) = 0;
  virtual void FilteredCount(Engine e, std::int32_t* count) = 0;
  // ---- Find, filter and sort ----
  virtual void Find(Engine e, const char16_t* expression, std::int32_t start, std::int32_t end, std::int16_t buffer,
                    std::int32_t* row) = 0;
  virtual void FindRequired(Engine e, std::int16_t buffer, std::int32_t* row, std::int16_t* column, char16_t* name,
                            std::int32_t room, std::int32_t flag, std::int32_t* code) = 0;
  virtual void FindGroupChange(Engine e, std::int32_t row, std::int16_t level, std::int32_t* found) = 0;
  virtual void GroupCalc(Engine e, std::int32_t* code) = 0;
  virtual void Filter(Engine e) = 0;
  virtual void SetFilter(Engine e, const char16_t* criteria, std::int32_t* code) = 0;
  virtual void Sort(Engine e, std::int32_t* code) = 0;
  virtual void SetSort(Engine e, const char16_t* criteria, std::int32_t* code) = 0;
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

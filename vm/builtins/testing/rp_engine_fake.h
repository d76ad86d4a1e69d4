#pragma once
// A recording stand-in for the engine's two interface objects, for tests and
// benchmarks: every operation records its call and answers what the caller
// forced for it.
#include <map>
#include <string>
#include <vector>

#include "vm/builtins/rowpane/rpengine.h"

namespace rptest {

// One engine call as recorded: the operation's name and its arguments as
// text ("Retrieve 1 -", "SetItem 1 2 3 0 ...").
struct EngineCall {
  std::string op;
  std::vector<std::string> args;
};

// Both engine interfaces. Each operation records its call and answers the
// code forced for its name (answers["Retrieve"] = 7), else its default.
// Items, texts and settings are served from the maps below.
//
// The engine's objects are tables by position: the fake's own tables send
// each position that the built-ins call to the member of that name; the
// others fail the test that reaches them.
class RecordingEngine : public kvvm::rp::IKV_RP_SemanticFunctions, public kvvm::rp::IKV_RP_ExternalFunctions {
 public:
  using Engine = kvvm::rp::Engine;
  RecordingEngine();
  RecordingEngine(const RecordingEngine&) = delete;
  RecordingEngine& operator=(const RecordingEngine&) = delete;

  std::vector<EngineCall> calls;
  std::map<std::string, std::int32_t> answers;
  std::map<std::u16string, std::int16_t> columns;     // name -> number
  std::map<std::int16_t, std::int32_t> columnTypes;   // number -> type code (missing: -2)
  std::map<std::pair<std::int32_t, std::int16_t>, std::u16string> texts;  // (row, column) -> text
  std::map<std::int32_t, std::u16string> settings;    // connection settings by number
  std::map<std::int16_t, std::u16string> formats;     // column -> display format
  std::u16string dbError;
  std::u16string editText;
  std::u16string foundName = u"emp_name";             // what FindRequired writes
  std::u16string sqlSelect;                           // GetSQLSelect's text (empty: none)
  std::u16string sqlPreview;                          // GetSQLPreview's text (empty: none)
  std::u16string columnName;                          // GetColumnName's text (empty: none)
  std::map<std::int16_t, std::u16string> rules;       // column -> validation rule
  std::map<std::pair<std::int16_t, std::int32_t>, std::u16string> values;  // (column, index) -> code table entry
  std::vector<void*> handedOut;                       // blocks given to the caller, not yet freed
  std::vector<std::uint8_t> changeBlob;               // what GetChanges and GetFullState hand out
  std::vector<std::uint8_t> lastBlob;                 // what SetChanges or SetFullState took
  Engine validEngine = nullptr;                       // IsValid's only live instance (null: every one)
  // What Retrieve saw of its block, copied before the block is freed.
  struct Entry {
    std::uint8_t type;
    std::uint16_t count;
    bool hasValue;
    std::vector<bool> elements;  // non-null elements
    std::u16string text;         // a single text
    double number = 0;
    SHTime time{};
    SHDEC dec{};
  };
  std::vector<Entry> lastArgs;
  bool lastArgsGiven = false;
  kvvm::rp::RpWsConnection lastWs{};
  SHTime lastTime{};
  double lastNumber = 0;

  // Records a call of an operation without a member of its own (the tree
  // and rich-text operations) and gives its forced answer.
  std::int32_t simple(std::string op, std::vector<std::string> args, std::int32_t fallback);
  std::u16string faceName = u"Arial";                 // GetRichTextFaceName's text
  std::u16string describeAnswer;                      // Describe's text (empty: none)
  std::u16string modifyError;                         // Modify's error text (empty: none)
  // A copy of the text in a block handed to the caller (FreeMem takes it back).
  char16_t* hand_out_text(const std::u16string& text);

  std::size_t count(const std::string& op) const;
  const EngineCall* last(const std::string& op) const;
  std::int32_t answer(const std::string& op, std::int32_t fallback) const;

  // The instance that LoadLibrary, LoadFile and Compile hand out (null: none)
  // and whether CreateWindowEx makes a window of the class it is given.
  Engine madeInstance = reinterpret_cast<Engine>(std::uintptr_t{0x5150});
  std::u16string compileError;  // what Compile writes when it makes nothing
  bool makeWindows = true;
  void* objectStorage = reinterpret_cast<void*>(std::uintptr_t{0x570});
  kvvm::rp::NotifyFunc notify = nullptr;
  std::vector<std::intptr_t> notifyBlock;  // what GetNotifyArgs hands out (empty: no notification)

  // ---- External ----
  void CreateWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title, std::uint32_t style,
                      std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, kvp::HWND parent,
                      kvp::HMENU menu, kvp::HINSTANCE instance, Engine e, kvp::HWND* window);
  void CreateObjectStorage(Engine e, OB_OBJECT* object, ob_this* session, void** storage);
  void LoadData(Engine e, const char16_t* fileName);
  void SetNotifyFunc(Engine e, kvvm::rp::NotifyFunc callback);
  void LoadLibrary(const char16_t** libraries, std::int32_t count, const char16_t* name, ob_this* session,
                   Engine* out);
  void LoadFile(const char16_t* fileName, ob_this* session, Engine* out);
  void Compile(const char16_t* syntax, char16_t* error, ob_this* session, std::int32_t flags, Engine* out);
  void SetDataStoreHWndBehavior(std::int32_t flag, std::int32_t* previous);
  void SetCtrlOption(Engine e, std::int32_t value);
  void IsValid(Engine e, kvp::HWND window, std::int32_t* flag);
  void GetColumnNumber(Engine e, const char16_t* name, std::int16_t* column);
  void GetColumnType(Engine e, std::int16_t column, std::int32_t* type);
  void DragObjectCreate(kvp::HWND window, std::int32_t x, std::int32_t y, OB_OBJECT** object,
                        std::int32_t* row);
  void GetDBErrorLength(Engine e, std::int16_t* length);
  void GetTransLength(Engine e, std::int32_t setting, std::int16_t* length);
  void GetTextLength(Engine e, std::int32_t* length);
  void GetColumnFormatLength(Engine e, std::int16_t column, std::int16_t* length);
  void GetItemStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int32_t original,
                          std::int32_t* length);
  void GetItemFormattedStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                   std::int32_t original, std::int32_t* length);
  void GetItemUnformattedStringAlloc(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                     std::int32_t original, std::int32_t* length);
  void GetValidateLength(Engine e, std::int16_t column, std::int16_t* length);
  void GetValueLength(Engine e, std::int16_t column, std::int32_t index, std::int16_t* length);
  void FreeMem(Engine e, void* block);
  // ---- Semantic ----
  void Print(Engine e, std::int32_t cancelDialog, std::int32_t* result);
  void PrintStart(Engine e, std::int32_t cancelDialog, std::int32_t* result);
  void PrintCancel(Engine e, std::int32_t* result);
  void GetChanges(Engine e, std::uint8_t** blob, void* cookie, std::int32_t* code, std::int32_t* count);
  void GetFullState(Engine e, std::uint8_t** blob, std::int32_t* count, std::int32_t* code);
  void SetChanges(Engine e, const std::uint8_t* bytes, std::int32_t count, std::int16_t resolution, std::int32_t* code);
  void SetFullState(Engine e, kvp::HWND window, const std::uint8_t* bytes, std::int32_t count, std::int32_t dataStore,
                    ob_this* session, void* context, OB_OBJECT* object, std::int32_t* code);
  void GetSQLPreview(Engine e, const char16_t** text);
  void SetSQLPreview(Engine e, const char16_t* text, std::int32_t* result);
  void GenerateResultSet(Engine e, std::int16_t buffer, std::int32_t* result);
  void GenerateResultSetRS(Engine e, std::int16_t buffer, IKV_ResultSet** set, std::int32_t* result);
  void GetItemUnformattedString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                                std::int16_t buffer, std::int32_t original, std::int32_t* code);
  void SetText(Engine e, const char16_t* text, std::int32_t* code);
  void AcceptText(Engine e, std::int32_t* code);
  void GetValue(Engine e, std::int16_t column, std::int32_t index, char16_t* text, std::int32_t room,
                std::int32_t* code);
  void SetValue(Engine e, std::int16_t column, const char16_t* value, std::int32_t index, std::int32_t* code);
  void ClearValues(Engine e, std::int16_t column, std::int32_t* code);
  void GetItemStatus(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int32_t* status);
  void SetItemStatus(Engine e, std::int32_t row, std::int16_t column, std::int16_t buffer, std::int16_t status,
                     std::int32_t* code);
  void SetFormat(Engine e, std::int16_t column, const char16_t* format, std::int32_t* code);
  void GetValidate(Engine e, std::int16_t column, char16_t* text, std::int32_t room, std::int32_t* code);
  void SetValidate(Engine e, std::int16_t column, const char16_t* rule, std::int32_t* code);
  void GetColumnName(Engine e, const char16_t** name);
  void GetClickedRow(Engine e, std::int32_t* row);
  void GetClickedColumn(Engine e, std::int32_t* column);
  void GetRowIdFromRow(Engine e, std::int32_t row, std::int16_t buffer, std::int32_t* id);
  void GetRowFromRowId(Engine e, std::int32_t id, std::int16_t buffer, std::int32_t* row);
  void GetNextModified(Engine e, std::int32_t row, std::int16_t buffer, std::int32_t* found);
  void ResetTransObjectEx(Engine e, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                          kvp::LPARAM lParam, std::int32_t* result);
  void ResetByWindow(kvp::HWND window, std::int32_t* result);
  void SetTransObject(Engine e, KvDbRequest* request, std::int32_t* result);
  void SetTrans(Engine e, const char16_t* database, const char16_t* dbms, const char16_t* dbpass,
                const char16_t* logid, const char16_t* logpass, const char16_t* servername, const char16_t* userid,
                const char16_t* dbparm, std::int32_t* result);
  void GetTrans(Engine e, std::int32_t setting, char16_t* buffer, std::int32_t room, std::int32_t* result);
  void ResetTransObject(Engine e, std::int32_t* result);
  void SetWSObject(Engine e, const kvvm::rp::RpWsConnection* record, std::int32_t* result);
  void DBCancel(Engine e, std::int32_t* result);
  void GetDBError(Engine e, char16_t* buffer, std::int32_t room, std::int32_t* code);
  void Retrieve(Engine e, std::int32_t routineFlag, RPRetrieveArgs* arguments, std::int32_t* rows);
  void Update(Engine e, std::int32_t skipAccept, std::int16_t keepFlags, std::int32_t* result);
  void GetUpdateStatus(Engine e, std::int32_t* row, std::int16_t* buffer);
  void ResetUpdate(Engine e, std::int32_t* result);
  void ReselectRow(Engine e, std::int32_t row, std::int32_t* result);
  void SetSQLSelect(Engine e, const char16_t* text, std::int32_t* result);
  void GetSQLSelect(Engine e, char16_t** text, std::int32_t* result);
  void GetItemString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                     std::int16_t buffer, std::int32_t original, std::int32_t* code);
  void GetItemFormattedString(Engine e, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                              std::int16_t buffer, std::int32_t original, std::int32_t* code);
  void GetItemNumber(Engine e, std::int32_t row, std::int16_t column, double* value, std::int16_t buffer,
                     std::int32_t original, std::int32_t* code);
  void GetItemDateTime(Engine e, std::int32_t row, std::int16_t column, SHTime* value, std::int16_t buffer,
                       std::int32_t original, std::int32_t* code);
  void GetItemDecimal(Engine e, std::int32_t row, std::int16_t column, SHDEC* value, std::int16_t buffer,
                      std::int32_t original, std::int32_t* code);
  void SetItem(Engine e, std::int32_t kind, std::int32_t row, std::int16_t column, std::int16_t buffer,
               const void* value, std::int32_t* code);
  void GetText(Engine e, char16_t* text, std::int32_t room, std::int32_t* code);
  void GetRow(Engine e, std::int32_t* row);
  void SetRow(Engine e, std::int32_t row, std::int32_t* code);
  void GetColumn(Engine e, std::int16_t* column);
  void SetColumn(Engine e, std::int16_t column, std::int32_t* code);
  void GetFormat(Engine e, std::int16_t column, char16_t** buffer, std::int32_t room);
  void RowCount(Engine e, std::int32_t* count);
  void RowsMove(Engine source, std::int32_t start, std::int32_t end, std::int16_t sourceBuffer, Engine target,
                std::int32_t before, std::int16_t targetBuffer, std::int32_t mode, std::int32_t* code);
  void Reset(Engine e, std::int32_t* code);
  void InsertRow(Engine e, std::int32_t row, std::int32_t* code);
  void DeleteRow(Engine e, std::int32_t row, std::int32_t* code);
  void RowsDiscard(Engine e, std::int32_t start, std::int32_t end, std::int16_t buffer, std::int32_t* code);
  void ModifiedCount(Engine e, std::int32_t* count);
  void DeletedCount(Engine e, std::int32_t* count);
  void FilteredCount(Engine e, std::int32_t* count);
  void Find(Engine e, const char16_t* expression, std::int32_t start, std::int32_t end, std::int16_t buffer,
            std::int32_t* row);
  void FindRequired(Engine e, std::int16_t buffer, std::int32_t* row, std::int16_t* column, char16_t* name,
                    std::int32_t room, std::int32_t flag, std::int32_t* code);
  void FindGroupChange(Engine e, std::int32_t row, std::int16_t level, std::int32_t* found);
  void GroupCalc(Engine e, std::int32_t* code);
  void Filter(Engine e);
  void SetFilter(Engine e, const char16_t* criteria, std::int32_t* code);
  void Sort(Engine e, std::int32_t* code);
  void SetSort(Engine e, const char16_t* criteria, std::int32_t* code);
  // A copy of the bytes in a block handed to the caller (FreeMem takes it back).
  void* hand_out(const void* bytes, std::size_t size);

 private:
  void rec(std::string op, std::vector<std::string> args = {});
};

std::string utf8(const char16_t* text);

}  // namespace rptest

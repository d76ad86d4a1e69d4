/*
 * Plays the engine for tests: served operations are logged in calls as a name and textual
 * arguments, and answered from fields a test sets beforehand. Callers enter through two tables of
 * function pointers; a slot finds the RecordingEngine behind the interface pointer, converts the
 * arguments and runs the matching method or simple. Results come from the answers map under the
 * operation's name, or from a default beside the call, while some setters store text or numbers
 * that getters read back. Memory given to the caller is listed in handedOut until FreeMem takes it
 * back. Slots that are not served abort the run.
 */
#include "vm/builtins/testing/rp_engine_fake.h"

#include <algorithm>
#include <cstring>

#include "base/contracts/retrieveargs.h"
#include "platform/user/user.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace rptest {

using Engine = kvvm::rp::Engine;

// Makes logged text plain ASCII. Null becomes "-" while an empty string stays empty, so a test can
// tell the two apart.
std::string utf8(const char16_t* text) {
  if (!text) return "-";
  std::string out;
  // Works on UTF-16 units, not characters: one unit from 0x80 up gives one '?', and a surrogate
  // pair gives two.
  for (const char16_t* p = text; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

namespace {

// Writes the address as a decimal number, "0" for null, so a test can compare it with the same
// conversion of its own pointer.
std::string ptr(const void* p) { return p ? std::to_string(reinterpret_cast<std::uintptr_t>(p)) : "0"; }
std::string num(std::int64_t v) { return std::to_string(v); }

// The room counts the terminating zero, and longer text is cut: "hello" with room 4 copies min(5,
// 3) = 3 units and leaves "hel". With a null buffer or no room nothing is written, not even the
// zero.
void copy_out(const std::u16string& text, char16_t* buffer, std::int32_t room) {
  if (!buffer || room <= 0) return;
  // The check above keeps room - 1 from going negative, which the cast would turn into a huge
  // size.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(room - 1));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
}

}  // namespace

void RecordingEngine::rec(std::string op, std::vector<std::string> args) { calls.push_back({std::move(op), std::move(args)}); }

// The short form for operations that need no state of their own: log the call, then give the
// forced answer or the fallback.
std::int32_t RecordingEngine::simple(std::string op, std::vector<std::string> args, std::int32_t fallback) {
  // The answer must be looked up first, because the next line moves op away.
  const std::int32_t a = answer(op, fallback);
  rec(std::move(op), std::move(args));
  return a;
}

// Copies the terminating zero along with the text. The caller owns the block until it returns it
// through FreeMem.
char16_t* RecordingEngine::hand_out_text(const std::u16string& text) {
  auto* made = static_cast<char16_t*>(hand_out(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
  return made;
}

// Adds the comparison itself, 1 for a match and 0 otherwise.
std::size_t RecordingEngine::count(const std::string& op) const {
  std::size_t n = 0;
  for (const EngineCall& c : calls) n += c.op == op;
  return n;
}

// Searches from the newest call back; null when the operation was never logged. The pointer leads
// into calls, so use it before more operations are recorded.
const EngineCall* RecordingEngine::last(const std::string& op) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->op == op) return &*it;
  }
  return nullptr;
}

// Reading an answer does not use it up: a forced value holds for every later call until the test
// changes the map. Keys need not be operation names; some methods ask for keys with a suffix, such
// as "GetUpdateStatus.row".
std::int32_t RecordingEngine::answer(const std::string& op, std::int32_t fallback) const {
  auto it = answers.find(op);
  return it == answers.end() ? fallback : it->second;
}

// ---- External ----

void RecordingEngine::CreateWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                                     std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, kvp::HWND parent, kvp::HMENU menu, kvp::HINSTANCE instance,
                                     Engine e, kvp::HWND* window) {
  // Logged whether or not a window is made. With makeWindows set, a platform window is really
  // created and given the engine as its last argument; otherwise the caller gets null.
  rec("CreateWindowEx", {num(exStyle), utf8(className), utf8(title), num(style), num(x), num(y), num(width),
                         num(height), ptr(parent), ptr(menu), ptr(instance), ptr(e)});
  *window = makeWindows ? kvp::usr::create_window(exStyle, className, title, style, x, y, width, height, parent, menu,
                                                  instance, e)
                        : nullptr;
}

void RecordingEngine::CreateObjectStorage(Engine e, OB_OBJECT* object, ob_this* session, void** storage) {
  // The storage handed back is whatever pointer the test put in objectStorage; nothing is
  // allocated here.
  rec("CreateObjectStorage", {ptr(e), ptr(object), ptr(session)});
  *storage = objectStorage;
}

void RecordingEngine::LoadData(Engine e, const char16_t* fileName) { rec("LoadData", {ptr(e), utf8(fileName)}); }

void RecordingEngine::SetNotifyFunc(Engine e, kvvm::rp::NotifyFunc callback) {
  // Logs the word "callback" instead of the address, so a test can expect fixed text. The function
  // itself is kept in notify.
  rec("SetNotifyFunc", {ptr(e), callback ? "callback" : "0"});
  notify = callback;
}

void RecordingEngine::LoadLibrary(const char16_t** libraries, std::int32_t count, const char16_t* name,
                                  ob_this* session, Engine* out) {
  // The fixed values come first and the library names follow from index 3, so two libraries give
  // five arguments. With a null list the count is still logged but no names follow.
  std::vector<std::string> args{num(count), utf8(name), ptr(session)};
  for (std::int32_t i = 0; libraries && i < count; ++i) args.push_back(utf8(libraries[i]));
  rec("LoadLibrary", std::move(args));
  *out = madeInstance;
}

void RecordingEngine::LoadFile(const char16_t* fileName, ob_this* session, Engine* out) {
  // As with LoadLibrary and Compile, the instance given back is madeInstance, whatever the name;
  // leaving it null plays a failed load.
  rec("LoadFile", {utf8(fileName), ptr(session)});
  *out = madeInstance;
}

void RecordingEngine::Compile(const char16_t* syntax, char16_t* error, ob_this* session, std::int32_t flags,
                              Engine* out) {
  rec("Compile", {utf8(syntax), ptr(session), num(flags)});
  *out = madeInstance;
  // The error text is written only when no instance is given. The caller's buffer must have room
  // for 258 units, of which the last is kept for the zero.
  if (!madeInstance && error) copy_out(compileError, error, 258);
}

void RecordingEngine::SetDataStoreHWndBehavior(std::int32_t flag, std::int32_t* previous) {
  rec("SetDataStoreHWndBehavior", {num(flag)});
  // The flag is not remembered between calls, so the previous value is 0 each time.
  if (previous) *previous = 0;
}

void RecordingEngine::SetCtrlOption(Engine e, std::int32_t value) { rec("SetCtrlOption", {ptr(e), num(value)}); }

void RecordingEngine::IsValid(Engine e, kvp::HWND window, std::int32_t* flag) {
  // With validEngine unset every engine counts as valid; once it is set, only that one does. The
  // window is logged but plays no part in the answer.
  rec("IsValid", {ptr(e), ptr(window)});
  *flag = !validEngine || e == validEngine ? 1 : 0;
}

void RecordingEngine::GetColumnNumber(Engine, const char16_t* name, std::int16_t* column) {
  // A null name is looked up as the empty name. A name absent from columns gives -1.
  rec("GetColumnNumber", {utf8(name)});
  auto it = columns.find(name ? std::u16string(name) : std::u16string());
  *column = it == columns.end() ? static_cast<std::int16_t>(-1) : it->second;
}

void RecordingEngine::GetColumnType(Engine, std::int16_t column, std::int32_t* type) {
  // Columns the test did not describe in columnTypes give -2.
  rec("GetColumnType", {num(column)});
  auto it = columnTypes.find(column);
  *type = it == columnTypes.end() ? -2 : it->second;
}

void RecordingEngine::DragObjectCreate(kvp::HWND window, std::int32_t x, std::int32_t y, OB_OBJECT** object,
                                       std::int32_t* row) {
  rec("DragObjectCreate", {ptr(window), num(x), num(y)});
  // No drag object is ever made; the answers entry sets the row alone.
  if (object) *object = nullptr;
  if (row) *row = answer("DragObjectCreate", 0);
}

void RecordingEngine::GetDBErrorLength(Engine, std::int16_t* length) {
  // The length leaves out the terminating zero, so a caller has to offer GetDBError this length
  // plus one to receive the whole text.
  rec("GetDBErrorLength");
  *length = static_cast<std::int16_t>(dbError.size());
}

void RecordingEngine::GetTransLength(Engine, std::int32_t setting, std::int16_t* length) {
  // Takes the setting numbers SetTrans stores under. A setting that was never stored has length 0.
  rec("GetTransLength", {num(setting)});
  auto it = settings.find(setting);
  *length = it == settings.end() ? 0 : static_cast<std::int16_t>(it->second.size());
}

void RecordingEngine::GetTextLength(Engine, std::int32_t* length) {
  // Measures editText, the same string that SetText replaces and GetText copies out.
  rec("GetTextLength");
  *length = static_cast<std::int32_t>(editText.size());
}

void RecordingEngine::GetColumnFormatLength(Engine, std::int16_t column, std::int16_t* length) {
  // Sees the formats stored by SetFormat, and gives 0 for a column without one.
  rec("GetColumnFormatLength", {num(column)});
  auto it = formats.find(column);
  *length = it == formats.end() ? 0 : static_cast<std::int16_t>(it->second.size());
}

void RecordingEngine::GetItemStringAlloc(Engine, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                         std::int32_t original, std::int32_t* length) {
  // Despite the name only a length is given back and nothing is allocated. The text is found by
  // row and column alone: the buffer and the original flag are logged but do not select another
  // text. A stored text takes precedence over a forced answer.
  rec("GetItemStringAlloc", {num(row), num(column), num(buffer), num(original)});
  auto it = texts.find({row, column});
  *length = it == texts.end() ? answer("GetItemStringAlloc", -1) : static_cast<std::int32_t>(it->second.size());
}

void RecordingEngine::GetItemFormattedStringAlloc(Engine, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                                  std::int32_t original, std::int32_t* length) {
  // Reads the same texts map as the plain and unformatted variants, so one stored cell text has
  // the same length in all three.
  rec("GetItemFormattedStringAlloc", {num(row), num(column), num(buffer), num(original)});
  auto it = texts.find({row, column});
  *length = it == texts.end() ? answer("GetItemFormattedStringAlloc", -1) : static_cast<std::int32_t>(it->second.size());
}

// ---- Semantic ----

void RecordingEngine::ResetTransObjectEx(Engine e, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam, std::int32_t* result) {
  // Reached through the BroadcastMessage slot, so a test has to look for that call under the name
  // ResetTransObjectEx.
  rec("ResetTransObjectEx", {ptr(e), num(classId), num(message), num(static_cast<std::int64_t>(wParam)), num(lParam)});
  *result = answer("ResetTransObjectEx", 0);
}

void RecordingEngine::ResetByWindow(kvp::HWND window, std::int32_t* result) {
  // The default is 1 here, where the neighbouring transaction calls default to 0.
  rec("ResetByWindow", {ptr(window)});
  *result = answer("ResetByWindow", 1);
}

void RecordingEngine::SetTransObject(Engine e, KvDbRequest* request, std::int32_t* result) {
  // Logs both addresses, which lets a test check that the expected request was passed; the request
  // itself is not read.
  rec("SetTransObject", {ptr(e), ptr(request)});
  *result = answer("SetTransObject", 0);
}

void RecordingEngine::SetTrans(Engine, const char16_t* database, const char16_t* dbms, const char16_t* dbpass,
                               const char16_t* logid, const char16_t* logpass, const char16_t* servername,
                               const char16_t* userid, const char16_t* dbparm, std::int32_t* result) {
  rec("SetTrans", {utf8(database), utf8(dbms), utf8(dbpass), utf8(logid), utf8(logpass), utf8(servername),
                   utf8(userid), utf8(dbparm)});
  // Kept as the engine keeps them, numbered as GetTransLength numbers them.
  const char16_t* byNumber[8] = {dbms, logid, logpass, servername, database, userid, dbpass, dbparm};
  // All eight settings are replaced on every call, a null by empty text. The numbers do not follow
  // the argument order: dbms is the second argument but setting 0, and database is the first but
  // setting 4.
  for (int i = 0; i < 8; ++i) settings[i] = byNumber[i] ? byNumber[i] : u"";
  *result = answer("SetTrans", 0);
}

void RecordingEngine::GetTrans(Engine, std::int32_t setting, char16_t* buffer, std::int32_t room, std::int32_t* result) {
  rec("GetTrans", {num(setting), num(room)});
  // An unknown setting is created empty by the lookup, so the buffer receives an empty string. The
  // result is 0 in either case and cannot be forced.
  copy_out(settings[setting], buffer, room);
  *result = 0;
}

void RecordingEngine::ResetTransObject(Engine, std::int32_t* result) {
  rec("ResetTransObject");
  *result = answer("ResetTransObject", 0);
}

void RecordingEngine::SetWSObject(Engine, const kvvm::rp::RpWsConnection* record, std::int32_t* result) {
  rec("SetWSObject");
  // Copies the record, so the caller may drop it after the call. It must not be null.
  lastWs = *record;
  *result = answer("SetWSObject", 0);
}

void RecordingEngine::DBCancel(Engine, std::int32_t* result) {
  rec("DBCancel");
  *result = answer("DBCancel", 0);
}

void RecordingEngine::GetDBError(Engine, char16_t* buffer, std::int32_t room, std::int32_t* code) {
  rec("GetDBError", {num(room)});
  // The text comes from dbError and the code from the answers map, so a test sets the two
  // separately.
  copy_out(dbError, buffer, room);
  *code = answer("GetDBError", 0);
}

void RecordingEngine::Retrieve(Engine e, std::int32_t routineFlag, RPRetrieveArgs* arguments, std::int32_t* rows) {
  // Logs the number of arguments, or "-" for no argument block; the values themselves go into
  // lastArgs, because they do not fit a plain text log.
  rec("Retrieve", {ptr(e), num(routineFlag), arguments ? num(arguments->count) : "-"});
  // Tells a null block from a block with no entries, since both leave lastArgs empty.
  lastArgsGiven = arguments != nullptr;
  // Entries describe the latest Retrieve only.
  lastArgs.clear();
  for (std::uint16_t i = 0; arguments && i < arguments->count; ++i) {
    const RPRetrieveArg& a = arguments->entries[i];
    // Starts with type, count and whether a value was given. The copies below stay at their
    // defaults when the value is null or the type is not handled.
    Entry x{a.type, a.count, a.value != nullptr, {}, {}, 0, {}, {}};
    // For a single value the pointer leads straight to the data. The data is copied now because
    // the caller's memory need not outlive the call.
    if (a.count == RP_SINGLE_VALUE && a.value) {
      if (a.type == 1) x.text = static_cast<const char16_t*>(a.value);
      if (a.type == 2) std::memcpy(&x.number, a.value, sizeof(double));
      // Types 3, 4 and 5 share the SHTime layout here, so a test reads all three from time.
      if (a.type >= 3 && a.type <= 5) std::memcpy(&x.time, a.value, sizeof(SHTime));
      if (a.type == 10) std::memcpy(&x.dec, a.value, sizeof(SHDEC));
    } else if (a.count != RP_SINGLE_VALUE && a.value) {
      // Otherwise value is an array of a.count pointers. For each one only null or not null is
      // noted, and the contents are copied from the first alone, for types 1 and 2. Three items
      // with the middle one null give elements true, false, true.
      auto** items = static_cast<void**>(a.value);
      for (std::uint16_t k = 0; k < a.count; ++k) x.elements.push_back(items[k] != nullptr);
      if (a.count > 0 && items[0] && a.type == 1) x.text = static_cast<const char16_t*>(items[0]);
      if (a.count > 0 && items[0] && a.type == 2) std::memcpy(&x.number, items[0], sizeof(double));
    }
    lastArgs.push_back(std::move(x));
  }
  *rows = answer("Retrieve", 0);
}

void RecordingEngine::Update(Engine, std::int32_t skipAccept, std::int16_t keepFlags, std::int32_t* result) {
  // The default result 1 is shared with ResetUpdate and ReselectRow.
  rec("Update", {num(skipAccept), num(keepFlags)});
  *result = answer("Update", 1);
}

void RecordingEngine::GetUpdateStatus(Engine, std::int32_t* row, std::int16_t* buffer) {
  // Two values come back, so each has its own answer key: ".row" defaults to -1 and ".buffer" to
  // 0. An entry under the bare name has no effect.
  rec("GetUpdateStatus");
  *row = answer("GetUpdateStatus.row", -1);
  *buffer = static_cast<std::int16_t>(answer("GetUpdateStatus.buffer", 0));
}

void RecordingEngine::ResetUpdate(Engine, std::int32_t* result) {
  rec("ResetUpdate");
  *result = answer("ResetUpdate", 1);
}

void RecordingEngine::ReselectRow(Engine, std::int32_t row, std::int32_t* result) {
  rec("ReselectRow", {num(row)});
  *result = answer("ReselectRow", 1);
}

void RecordingEngine::SetSQLSelect(Engine, const char16_t* text, std::int32_t* result) {
  // The text is logged but not kept: GetSQLSelect goes on giving the sqlSelect field.
  rec("SetSQLSelect", {utf8(text)});
  *result = answer("SetSQLSelect", 0);
}

void RecordingEngine::GetSQLSelect(Engine, char16_t** text, std::int32_t* result) {
  rec("GetSQLSelect");
  *text = nullptr;
  // An empty sqlSelect gives a null pointer, while the result code still comes from the answers
  // map.
  if (!sqlSelect.empty()) {
    // A block of the engine's, handed back with FreeMem.
    auto* made = static_cast<char16_t*>(hand_out(nullptr, (sqlSelect.size() + 1) * sizeof(char16_t)));
    // hand_out got no bytes to copy, so the block is filled here. The room equals the size
    // allocated, hence nothing is cut.
    copy_out(sqlSelect, made, static_cast<std::int32_t>(sqlSelect.size() + 1));
    *text = made;
  }
  *result = answer("GetSQLSelect", 0);
}

// Checks the caller's memory handling. A pointer not in handedOut stops the run at the faulty
// call, and so does a second release, because the first one removed the entry. Blocks still listed
// at the end of a test were never given back.
void RecordingEngine::FreeMem(Engine, void* block) {
  rec("FreeMem");
  auto it = std::find(handedOut.begin(), handedOut.end(), block);
  if (it == handedOut.end()) {
    std::fputs("FreeMem of a block the recording engine did not hand out\n", stderr);
    std::abort();
  }
  // Only the one entry is removed; the block must have come from malloc, as those of hand_out do.
  handedOut.erase(it);
  std::free(block);
}

void* RecordingEngine::hand_out(const void* bytes, std::size_t size) {
  // Asks for at least one byte, so that an empty block still gets an address of its own to track.
  void* block = std::malloc(size ? size : 1);
  // With null bytes the block is left uninitialised, and the caller has to fill it.
  if (bytes && size) std::memcpy(block, bytes, size);
  handedOut.push_back(block);
  return block;
}

void RecordingEngine::Print(Engine, std::int32_t cancelDialog, std::int32_t* result) {
  rec("Print", {num(cancelDialog)});
  *result = answer("Print", 1);
}

void RecordingEngine::PrintStart(Engine, std::int32_t cancelDialog, std::int32_t* result) {
  rec("PrintStart", {num(cancelDialog)});
  *result = answer("PrintStart", 1);
}

void RecordingEngine::PrintCancel(Engine, std::int32_t* result) {
  // Defaults to -1, unlike Print and PrintStart, which default to 1.
  rec("PrintCancel");
  *result = answer("PrintCancel", -1);
}

void RecordingEngine::GetChanges(Engine, std::uint8_t** blob, void* cookie, std::int32_t* code, std::int32_t* count) {
  // The cookie is logged only as present or "-". An empty changeBlob gives a null block and a
  // count of -1; otherwise a fresh copy is handed out on each call, and each copy needs its own
  // FreeMem.
  rec("GetChanges", {cookie ? "cookie" : "-"});
  *blob = changeBlob.empty() ? nullptr : static_cast<std::uint8_t*>(hand_out(changeBlob.data(), changeBlob.size()));
  *count = changeBlob.empty() ? -1 : static_cast<std::int32_t>(changeBlob.size());
  *code = answer("GetChanges", 1);
}

void RecordingEngine::GetFullState(Engine, std::uint8_t** blob, std::int32_t* count, std::int32_t* code) {
  // Shares changeBlob with GetChanges, but an empty one counts 0 here instead of -1. The last two
  // parameters also stand the other way round: count first, then code.
  rec("GetFullState");
  *blob = changeBlob.empty() ? nullptr : static_cast<std::uint8_t*>(hand_out(changeBlob.data(), changeBlob.size()));
  *count = static_cast<std::int32_t>(changeBlob.size());
  *code = answer("GetFullState", 0);
}

void RecordingEngine::SetChanges(Engine, const std::uint8_t* bytes, std::int32_t count, std::int16_t resolution,
                                 std::int32_t* code) {
  rec("SetChanges", {num(count), num(resolution)});
  // Keeps a copy for the test to inspect. It is separate from changeBlob, so GetChanges does not
  // return what was set here. The count must not be negative, as it bounds the range.
  lastBlob.assign(bytes, bytes + count);
  *code = answer("SetChanges", 0);
}

void RecordingEngine::SetFullState(Engine, kvp::HWND window, const std::uint8_t* bytes, std::int32_t count,
                                   std::int32_t dataStore, ob_this*, void*, OB_OBJECT* object, std::int32_t* code) {
  rec("SetFullState", {ptr(window), num(count), num(dataStore), ptr(object)});
  // Overwrites the copy SetChanges may have left, since both store to lastBlob.
  lastBlob.assign(bytes, bytes + count);
  *code = answer("SetFullState", 1);
}

void RecordingEngine::GetSQLPreview(Engine, const char16_t** text) {
  // Points into the engine's own string, which is not in handedOut: passing it to FreeMem would
  // abort. It stays good only while sqlPreview is unchanged.
  rec("GetSQLPreview");
  *text = sqlPreview.empty() ? nullptr : sqlPreview.c_str();
}

void RecordingEngine::SetSQLPreview(Engine, const char16_t* text, std::int32_t* result) {
  // Logged only; sqlPreview keeps its value, so GetSQLPreview does not show the new text.
  rec("SetSQLPreview", {utf8(text)});
  *result = answer("SetSQLPreview", 0);
}

void RecordingEngine::GenerateResultSet(Engine, std::int16_t buffer, std::int32_t* result) {
  rec("GenerateResultSet", {num(buffer)});
  *result = answer("GenerateResultSet", 0);
}

void RecordingEngine::GenerateResultSetRS(Engine, std::int16_t buffer, IKV_ResultSet** set, std::int32_t* result) {
  // The set is the bare number 0x5E7, not an object, and must not be dereferenced or released. It
  // serves to be recognised later: CreateFromResultSet logs it through ptr as "1511".
  rec("GenerateResultSetRS", {num(buffer)});
  *set = reinterpret_cast<IKV_ResultSet*>(std::uintptr_t{0x5E7});
  *result = answer("GenerateResultSetRS", 0);
}

void RecordingEngine::GetItemUnformattedStringAlloc(Engine, std::int32_t row, std::int16_t column,
                                                    std::int16_t buffer, std::int32_t original, std::int32_t* length) {
  // Serves the GetItemUnformattedStringLength slot, and looks the cell up by row and column like
  // the other two length methods.
  rec("GetItemUnformattedStringAlloc", {num(row), num(column), num(buffer), num(original)});
  auto it = texts.find({row, column});
  *length = it == texts.end() ? answer("GetItemUnformattedStringAlloc", -1) : static_cast<std::int32_t>(it->second.size());
}

void RecordingEngine::GetItemUnformattedString(Engine, std::int32_t row, std::int16_t column, char16_t* text,
                                               std::int32_t room, std::int16_t buffer, std::int32_t original,
                                               std::int32_t* code) {
  rec("GetItemUnformattedString", {num(row), num(column), num(room), num(buffer), num(original)});
  auto it = texts.find({row, column});
  // A cell without text leaves the caller's buffer untouched and may have a forced code. A cell
  // with text gives 0, whatever the answers map says.
  if (it == texts.end()) {
    *code = answer("GetItemUnformattedString", -1);
    return;
  }
  copy_out(it->second, text, room);
  *code = 0;
}

void RecordingEngine::SetText(Engine, const char16_t* text, std::int32_t* code) {
  rec("SetText", {utf8(text)});
  // A null leaves the old text in place. The text is stored even when a failing code is forced, so
  // GetText and GetTextLength will show it.
  if (text) editText = text;
  *code = answer("SetText", 0);
}

void RecordingEngine::AcceptText(Engine, std::int32_t* code) {
  rec("AcceptText");
  *code = answer("AcceptText", 0);
}

void RecordingEngine::GetValidateLength(Engine, std::int16_t column, std::int16_t* length) {
  // A stored rule decides the length; the forced answer counts only for a column with no entry in
  // rules.
  rec("GetValidateLength", {num(column)});
  auto it = rules.find(column);
  *length = it == rules.end() ? static_cast<std::int16_t>(answer("GetValidateLength", 0))
                              : static_cast<std::int16_t>(it->second.size());
}

void RecordingEngine::GetValidate(Engine, std::int16_t column, char16_t* text, std::int32_t room,
                                  std::int32_t* code) {
  rec("GetValidate", {num(column), num(room)});
  // The lookup adds an empty rule for an unknown column. From then on GetValidateLength finds that
  // entry and gives 0, no longer its forced answer.
  copy_out(rules[column], text, room);
  *code = answer("GetValidate", 0);
}

void RecordingEngine::SetValidate(Engine, std::int16_t column, const char16_t* rule, std::int32_t* code) {
  rec("SetValidate", {num(column), utf8(rule)});
  // Null keeps the earlier rule; an empty string replaces it.
  if (rule) rules[column] = rule;
  *code = answer("SetValidate", 0);
}

void RecordingEngine::SetFormat(Engine, std::int16_t column, const char16_t* format, std::int32_t* code) {
  rec("SetFormat", {num(column), utf8(format)});
  // GetFormat and GetColumnFormatLength read this entry back.
  if (format) formats[column] = format;
  *code = answer("SetFormat", 0);
}

void RecordingEngine::GetValueLength(Engine, std::int16_t column, std::int32_t index, std::int16_t* length) {
  // Entries are keyed by column and index together. A missing one has the length -15, which a
  // caller must not take for a size.
  rec("GetValueLength", {num(column), num(index)});
  auto it = values.find({column, index});
  *length = it == values.end() ? static_cast<std::int16_t>(-15) : static_cast<std::int16_t>(it->second.size());
}

void RecordingEngine::GetValue(Engine, std::int16_t column, std::int32_t index, char16_t* text, std::int32_t room,
                               std::int32_t* code) {
  rec("GetValue", {num(column), num(index), num(room)});
  auto it = values.find({column, index});
  // A missing entry gives -15 and leaves the buffer alone; a forced answer is used only when the
  // entry exists.
  if (it == values.end()) {
    *code = -15;
    return;
  }
  copy_out(it->second, text, room);
  *code = answer("GetValue", 0);
}

void RecordingEngine::SetValue(Engine, std::int16_t column, const char16_t* value, std::int32_t index,
                               std::int32_t* code) {
  rec("SetValue", {num(column), utf8(value), num(index)});
  // Adds the entry or replaces the one at the same column and index. Null is logged and changes
  // nothing.
  if (value) values[{column, index}] = value;
  *code = answer("SetValue", 0);
}

void RecordingEngine::ClearValues(Engine, std::int16_t column, std::int32_t* code) {
  rec("ClearValues", {num(column)});
  // Removes every index of this column and leaves the other columns' entries.
  std::erase_if(values, [column](const auto& v) { return v.first.first == column; });
  *code = answer("ClearValues", 0);
}

void RecordingEngine::GetItemStatus(Engine, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                    std::int32_t* status) {
  // Not linked to SetItemStatus: a status set there is logged but not given back here.
  rec("GetItemStatus", {num(row), num(column), num(buffer)});
  *status = answer("GetItemStatus", 0);
}

void RecordingEngine::SetItemStatus(Engine, std::int32_t row, std::int16_t column, std::int16_t buffer,
                                    std::int16_t status, std::int32_t* code) {
  rec("SetItemStatus", {num(row), num(column), num(buffer), num(status)});
  *code = answer("SetItemStatus", 0);
}

void RecordingEngine::GetColumnName(Engine, const char16_t** name) {
  // Lends a pointer into columnName, or null when that is empty; the caller must not free it.
  rec("GetColumnName");
  *name = columnName.empty() ? nullptr : columnName.c_str();
}

void RecordingEngine::GetClickedRow(Engine, std::int32_t* row) {
  rec("GetClickedRow");
  *row = answer("GetClickedRow", -1);
}

void RecordingEngine::GetClickedColumn(Engine, std::int32_t* column) {
  rec("GetClickedColumn");
  *column = answer("GetClickedColumn", -1);
}

void RecordingEngine::GetRowIdFromRow(Engine, std::int32_t row, std::int16_t buffer, std::int32_t* id) {
  // Ids are the row plus 100, so row 3 has id 103 and GetRowFromRowId turns 103 back into 3.
  // Forcing an answer for only one of the two breaks that round trip.
  rec("GetRowIdFromRow", {num(row), num(buffer)});
  *id = answer("GetRowIdFromRow", row + 100);
}

void RecordingEngine::GetRowFromRowId(Engine, std::int32_t id, std::int16_t buffer, std::int32_t* row) {
  rec("GetRowFromRowId", {num(id), num(buffer)});
  *row = answer("GetRowFromRowId", id - 100);
}

void RecordingEngine::GetNextModified(Engine, std::int32_t row, std::int16_t buffer, std::int32_t* found) {
  rec("GetNextModified", {num(row), num(buffer)});
  *found = answer("GetNextModified", 0);
}

void RecordingEngine::GetItemString(Engine, std::int32_t row, std::int16_t column, char16_t* text, std::int32_t room,
                                    std::int16_t buffer, std::int32_t original, std::int32_t* code) {
  rec("GetItemString", {num(row), num(column), num(room), num(buffer), num(original)});
  auto it = texts.find({row, column});
  // For a missing cell the code can be forced and defaults to -1, with the buffer left as it was.
  if (it == texts.end()) {
    *code = answer("GetItemString", -1);
    return;
  }
  copy_out(it->second, text, room);
  *code = 0;
}

void RecordingEngine::GetItemFormattedString(Engine, std::int32_t row, std::int16_t column, char16_t* text,
                                             std::int32_t room, std::int16_t buffer, std::int32_t original,
                                             std::int32_t* code) {
  rec("GetItemFormattedString", {num(row), num(column), num(room), num(buffer), num(original)});
  auto it = texts.find({row, column});
  // Unlike GetItemString, a missing cell gives a fixed -1 that the answers map cannot change.
  if (it == texts.end()) {
    *code = -1;
    return;
  }
  copy_out(it->second, text, room);
  *code = 0;
}

void RecordingEngine::GetItemNumber(Engine, std::int32_t row, std::int16_t column, double* value, std::int16_t buffer,
                                    std::int32_t original, std::int32_t* code) {
  rec("GetItemNumber", {num(row), num(column), num(buffer), num(original)});
  *code = answer("GetItemNumber", 0);
  // All cells share one number, the last that SetItem stored or the test set; row and column are
  // only logged. On any code but 0 the caller's value is not touched.
  if (*code == 0) *value = lastNumber;
}

void RecordingEngine::GetItemDateTime(Engine, std::int32_t row, std::int16_t column, SHTime* value,
                                      std::int16_t buffer, std::int32_t original, std::int32_t* code) {
  rec("GetItemDateTime", {num(row), num(column), num(buffer), num(original)});
  *code = answer("GetItemDateTime", 0);
  // Follows GetItemNumber: one shared time, written only with code 0.
  if (*code == 0) *value = lastTime;
}

void RecordingEngine::GetItemDecimal(Engine, std::int32_t row, std::int16_t column, SHDEC* value, std::int16_t buffer,
                                     std::int32_t original, std::int32_t* code) {
  // Gives a default-constructed decimal whatever the cell, and writes it even when a failing code
  // is forced.
  rec("GetItemDecimal", {num(row), num(column), num(buffer), num(original)});
  *value = SHDEC{};
  *code = answer("GetItemDecimal", 0);
}

void RecordingEngine::SetItem(Engine, std::int32_t kind, std::int32_t row, std::int16_t column, std::int16_t buffer,
                              const void* value, std::int32_t* code) {
  // The value is logged as "v" or "null" because its layout depends on kind; the contents have to
  // be checked in texts, lastNumber or lastTime.
  rec("SetItem", {num(kind), num(row), num(column), num(buffer), value ? "v" : "null"});
  // Kinds 1, 2 and 3 are kept so that the getters can read them. Other kinds, and a null of any
  // kind, are logged without a change, which leaves earlier text in the cell.
  if (value && kind == 1) texts[{row, column}] = static_cast<const char16_t*>(value);
  if (value && kind == 2) std::memcpy(&lastNumber, value, sizeof(double));
  if (value && kind == 3) std::memcpy(&lastTime, value, sizeof(SHTime));
  *code = answer("SetItem", 0);
}

void RecordingEngine::GetText(Engine, char16_t* text, std::int32_t room, std::int32_t* code) {
  rec("GetText", {num(room)});
  // Copies what fits of editText and gives 0 in any case.
  copy_out(editText, text, room);
  *code = 0;
}

void RecordingEngine::GetRow(Engine, std::int32_t* row) {
  // Defaults to 1, and SetRow does not alter it: a test that needs another current row forces the
  // answer. GetColumn and SetColumn work the same way.
  rec("GetRow");
  *row = answer("GetRow", 1);
}

void RecordingEngine::SetRow(Engine, std::int32_t row, std::int32_t* code) {
  rec("SetRow", {num(row)});
  *code = answer("SetRow", 0);
}

void RecordingEngine::GetColumn(Engine, std::int16_t* column) {
  rec("GetColumn");
  *column = static_cast<std::int16_t>(answer("GetColumn", 1));
}

void RecordingEngine::SetColumn(Engine, std::int16_t column, std::int32_t* code) {
  rec("SetColumn", {num(column)});
  *code = answer("SetColumn", 0);
}

void RecordingEngine::GetFormat(Engine, std::int16_t column, char16_t** buffer, std::int32_t room) {
  rec("GetFormat", {num(column), num(room)});
  // Writes into the block that *buffer already points to instead of providing one. The operation
  // has no result code, and a column without a format gives an empty string.
  if (buffer) copy_out(formats[column], *buffer, room);
}

void RecordingEngine::RowCount(Engine, std::int32_t* count) {
  rec("RowCount");
  *count = answer("RowCount", 0);
}

void RecordingEngine::RowsMove(Engine source, std::int32_t start, std::int32_t end, std::int16_t sourceBuffer,
                               Engine target, std::int32_t before, std::int16_t targetBuffer, std::int32_t mode,
                               std::int32_t* code) {
  // Both engines are logged, source at index 0 and target at index 4, so that a move within one
  // engine can be told from a move between two.
  rec("RowsMove", {ptr(source), num(start), num(end), num(sourceBuffer), ptr(target), num(before), num(targetBuffer),
                   num(mode)});
  *code = answer("RowsMove", 0);
}

void RecordingEngine::Reset(Engine, std::int32_t* code) {
  rec("Reset");
  *code = answer("Reset", 1);
}

void RecordingEngine::Find(Engine, const char16_t* expression, std::int32_t start, std::int32_t end,
                           std::int16_t buffer, std::int32_t* row) {
  rec("Find", {utf8(expression), num(start), num(end), num(buffer)});
  *row = answer("Find", 0);
}

void RecordingEngine::FindRequired(Engine, std::int16_t buffer, std::int32_t* row, std::int16_t* column,
                                   char16_t* name, std::int32_t room, std::int32_t flag, std::int32_t* code) {
  // Row and column are both input and output. Their incoming values have to be logged before the
  // next lines clear them.
  rec("FindRequired", {num(buffer), num(*row), num(*column), num(room), num(flag)});
  *row = 0;
  *column = 0;
  if (name && room > 0) name[0] = 0;
  // The ".found" key switches between the two outcomes. Left at 0, row and column come back as 0
  // with an empty name; set, they come from ".row" and ".column", each 1 by default, with
  // foundName as the name. The code is separate again, under the bare name.
  if (answer("FindRequired.found", 0)) {
    *row = answer("FindRequired.row", 1);
    *column = static_cast<std::int16_t>(answer("FindRequired.column", 1));
    copy_out(foundName, name, room);
  }
  *code = answer("FindRequired", 0);
}

void RecordingEngine::InsertRow(Engine, std::int32_t row, std::int32_t* code) {
  // Without a forced answer the requested row itself comes back: asking for row 4 gives 4. No row
  // count is kept, so RowCount does not change.
  rec("InsertRow", {num(row)});
  *code = answer("InsertRow", row);
}

void RecordingEngine::DeleteRow(Engine, std::int32_t row, std::int32_t* code) {
  rec("DeleteRow", {num(row)});
  *code = answer("DeleteRow", 0);
}

void RecordingEngine::RowsDiscard(Engine, std::int32_t start, std::int32_t end, std::int16_t buffer,
                                  std::int32_t* code) {
  rec("RowsDiscard", {num(start), num(end), num(buffer)});
  *code = answer("RowsDiscard", 0);
}

void RecordingEngine::ModifiedCount(Engine, std::int32_t* count) {
  rec("ModifiedCount");
  *count = answer("ModifiedCount", 0);
}

void RecordingEngine::DeletedCount(Engine, std::int32_t* count) {
  rec("DeletedCount");
  *count = answer("DeletedCount", 0);
}

void RecordingEngine::FilteredCount(Engine, std::int32_t* count) {
  rec("FilteredCount");
  *count = answer("FilteredCount", 0);
}

void RecordingEngine::FindGroupChange(Engine, std::int32_t row, std::int16_t level, std::int32_t* found) {
  rec("FindGroupChange", {num(row), num(level)});
  *found = answer("FindGroupChange", 0);
}

void RecordingEngine::GroupCalc(Engine, std::int32_t* code) {
  rec("GroupCalc");
  *code = answer("GroupCalc", 0);
}

// Has no result, so calls is the only trace it leaves.
void RecordingEngine::Filter(Engine) { rec("Filter"); }

void RecordingEngine::SetFilter(Engine, const char16_t* criteria, std::int32_t* code) {
  rec("SetFilter", {utf8(criteria)});
  *code = answer("SetFilter", 0);
}

void RecordingEngine::Sort(Engine, std::int32_t* code) {
  rec("Sort");
  *code = answer("Sort", 0);
}

void RecordingEngine::SetSort(Engine, const char16_t* criteria, std::int32_t* code) {
  rec("SetSort", {utf8(criteria)});
  *code = answer("SetSort", 0);
}

}  // namespace rptest

// ---------------------------------------------------------------- the fake's tables

namespace rptest {
namespace {

using S = ::kvrp::IKV_RP_SemanticFunctions*;
using X = ::kvrp::IKV_RP_ExternalFunctions*;
using kvrp::IKV_RP_ExternalFunctionsVtbl;
using kvrp::IKV_RP_SemanticFunctionsVtbl;
using I32 = std::int32_t;
using I16 = std::int16_t;
using Res = std::intptr_t;
using Text = const char16_t*;

// The engine has two interface bases, each with its own vtbl, so they lie at different addresses
// inside it. The casts go through the exact base in order to adjust the pointer; reinterpreting it
// would miss the start of the object for at least one of them.
RecordingEngine* of(S s) { return static_cast<RecordingEngine*>(static_cast<kvvm::rp::IKV_RP_SemanticFunctions*>(s)); }
RecordingEngine* of(X x) { return static_cast<RecordingEngine*>(static_cast<kvvm::rp::IKV_RP_ExternalFunctions*>(x)); }

// The caller's pointer-sized result around the fake's narrower one.
template <typename T>
struct Narrow {
  // Starts from the caller's value, cut to T, so a method that writes nothing leaves that cut
  // value in place. A null result is allowed: the method still gets a valid place to write.
  explicit Narrow(Res* r) : r(r), v(r ? static_cast<T>(*r) : T{}) {}
  ~Narrow() {
    // Widens with the sign. A method that wrote 32-bit -1 straight into a zeroed 64-bit result
    // would leave 4294967295; going through v, the caller reads -1.
    if (r) *r = v;
  }
  // Meant for use as N32(r).get() inside an argument list. The temporary lives until the whole
  // call expression ends, so the value is written back after the method has returned.
  T* get() { return &v; }
  Res* r;
  T v;
};
using N32 = Narrow<I32>;

// A position the built-ins do not call: reaching it stops the run.
template <typename F>
struct Unfaked;
// Takes the signature apart from the slot's own pointer type, so that each slot gets a function of
// exactly its type and no cast is needed.
template <typename R, typename... A>
struct Unfaked<R (*)(A...)> {
  static R call(A...) {
    std::fputs("an engine position the recording engine does not serve was called\n", stderr);
    std::abort();
  }
};

// Builds the table in two steps: every position first gets the stub that aborts, then the served
// ones are replaced by captureless lambdas, which convert to plain function pointers. Most of them
// return 1 and pass the operation's own result through r.
IKV_RP_SemanticFunctionsVtbl semantic_table() {
  IKV_RP_SemanticFunctionsVtbl t{};
// Has to stay ahead of the assignments below, which it would otherwise overwrite. A position added
// to the entry list is thereby covered until it is given a lambda.
#define RP_FAKE_UNFAKED(name) t.name = &Unfaked<decltype(t.name)>::call;
  RP_SEMANTIC_ENTRIES(RP_FAKE_UNFAKED)
#undef RP_FAKE_UNFAKED
  // Operation 0 of an engine made with new (the stand-in library's).
  t.Destroy = [](S s) -> I32 {
    delete of(s);
    return 1;
  };
  // The slot and the method have different names; the log shows the method's.
  t.BroadcastMessage = [](S s, RPInstance* i, std::uint32_t c, std::uint32_t m, std::uintptr_t w, std::intptr_t l,
                          Res* r) -> I32 {
    of(s)->ResetTransObjectEx(i, c, m, w, l, N32(r).get());
    return 1;
  };
  t.ResetByWindow = [](S s, void* w, Res* r) -> I32 {
    of(s)->ResetByWindow(static_cast<kvp::HWND>(w), N32(r).get());
    return 1;
  };
  t.SetTransObject = [](S s, RPInstance* i, void* q, Res* r) -> I32 {
    of(s)->SetTransObject(i, static_cast<KvDbRequest*>(q), N32(r).get());
    return 1;
  };
  // Passes the eight texts on in the same order, from database to dbparm; SetTrans does the
  // renumbering.
  t.SetTrans = [](S s, RPInstance* i, Text a, Text b, Text c, Text d, Text e, Text f, Text g, Text h, Res* r) -> I32 {
    of(s)->SetTrans(i, a, b, c, d, e, f, g, h, N32(r).get());
    return 1;
  };
// Makes one getter per setting, all of them landing in GetTrans, so the log has that name with the
// setting number as its first argument.
#define RP_FAKE_TRANS(name, setting)                                                  \
  t.name = [](S s, RPInstance* i, char16_t* b, I32 n, Res* r) -> I32 {             \
    of(s)->GetTrans(i, setting, b, n, N32(r).get());                                \
    return 1;                                                                       \
  };
  // These numbers must agree with byNumber in SetTrans and with the length entries of the external
  // table. For example, GetTransServer reads setting 3, where SetTrans put servername.
  RP_FAKE_TRANS(GetTransVendor, 0)
  RP_FAKE_TRANS(GetTransLogid, 1)
  RP_FAKE_TRANS(GetTransLogpass, 2)
  RP_FAKE_TRANS(GetTransServer, 3)
  RP_FAKE_TRANS(GetTransDatabase, 4)
  RP_FAKE_TRANS(GetTransUserid, 5)
  RP_FAKE_TRANS(GetTransDatabasepass, 6)
  RP_FAKE_TRANS(GetTransParm, 7)
#undef RP_FAKE_TRANS
  t.ResetTransObject = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->ResetTransObject(i, N32(r).get());
    return 1;
  };
  t.SetWSObject = [](S s, RPInstance* i, const void* c, Res* r) -> I32 {
    of(s)->SetWSObject(i, static_cast<const kvvm::rp::RpWsConnection*>(c), N32(r).get());
    return 1;
  };
  t.DBCancel = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->DBCancel(i, N32(r).get());
    return 1;
  };
  t.GetDBError = [](S s, RPInstance* i, char16_t* b, I32 n, Res* r) -> I32 {
    of(s)->GetDBError(i, b, n, N32(r).get());
    return 1;
  };
  t.Retrieve = [](S s, RPInstance* i, I32 f, RPRetrieveArgs* a, Res* r) -> I32 {
    of(s)->Retrieve(i, f, a, N32(r).get());
    return 1;
  };
  // Slots carry 32-bit arguments where some methods take 16 bits; the casts here and below drop
  // the upper half, so 65537 would be logged as 1.
  t.Update = [](S s, RPInstance* i, I32 a, I32 b, Res* r) -> I32 {
    of(s)->Update(i, a, static_cast<I16>(b), N32(r).get());
    return 1;
  };
  t.GetUpdateStatus = [](S s, RPInstance* i, I32* row, I16* b) -> I32 {
    of(s)->GetUpdateStatus(i, row, b);
    return 1;
  };
  t.ResetUpdate = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->ResetUpdate(i, N32(r).get());
    return 1;
  };
  t.ReselectRow = [](S s, RPInstance* i, I32 row, Res* r) -> I32 {
    of(s)->ReselectRow(i, row, N32(r).get());
    return 1;
  };
  t.SetSQLSelect = [](S s, RPInstance* i, Text q, Res* r) -> I32 {
    of(s)->SetSQLSelect(i, q, N32(r).get());
    return 1;
  };
  t.GetSQLSelect = [](S s, RPInstance* i, char16_t** q, Res* r) -> I32 {
    of(s)->GetSQLSelect(i, q, N32(r).get());
    return 1;
  };
  t.GetSQLPreview = [](S s, RPInstance* i, Res* r) -> I32 {
    // The result is a pointer here, so it goes into r whole: passing it through N32 would cut a
    // 64-bit address in half. GetColumnName does the same.
    const char16_t* text = nullptr;
    of(s)->GetSQLPreview(i, &text);
    *r = reinterpret_cast<Res>(text);
    return 1;
  };
  t.SetSQLPreview = [](S s, RPInstance* i, Text q, Res* r) -> I32 {
    of(s)->SetSQLPreview(i, q, N32(r).get());
    return 1;
  };
  t.GenerateResultSet = [](S s, RPInstance* i, I16 b, Res* r) -> I32 {
    of(s)->GenerateResultSet(i, b, N32(r).get());
    return 1;
  };
  t.GenerateResultSetRS = [](S s, RPInstance* i, I16 b, IKV_ResultSet** set, Res* r) -> I32 {
    of(s)->GenerateResultSetRS(i, b, set, N32(r).get());
    return 1;
  };
  t.GetItemUnformattedString = [](S s, RPInstance* i, I32 row, I32 c, char16_t* x, I32 n, I32 b, I32 o,
                                  Res* r) -> I32 {
    of(s)->GetItemUnformattedString(i, row, static_cast<I16>(c), x, n, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.SetText = [](S s, RPInstance* i, Text x, Res* r) -> I32 {
    of(s)->SetText(i, x, N32(r).get());
    return 1;
  };
  t.AcceptText = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->AcceptText(i, N32(r).get());
    return 1;
  };
  t.GetValue = [](S s, RPInstance* i, I32 c, I32 k, char16_t* x, I32 n, Res* r) -> I32 {
    of(s)->GetValue(i, static_cast<I16>(c), k, x, n, N32(r).get());
    return 1;
  };
  // The slot has the index before the text and the method has it after, hence k and v change
  // places.
  t.SetValue = [](S s, RPInstance* i, I32 c, I32 k, Text v, Res* r) -> I32 {
    of(s)->SetValue(i, static_cast<I16>(c), v, k, N32(r).get());
    return 1;
  };
  t.ClearValues = [](S s, RPInstance* i, I32 c, Res* r) -> I32 {
    of(s)->ClearValues(i, static_cast<I16>(c), N32(r).get());
    return 1;
  };
  t.GetItemStatus = [](S s, RPInstance* i, I32 row, I32 c, I32 b, Res* r) -> I32 {
    of(s)->GetItemStatus(i, row, static_cast<I16>(c), static_cast<I16>(b), N32(r).get());
    return 1;
  };
  t.SetItemStatus = [](S s, RPInstance* i, I32 row, I32 c, I32 b, I32 st, Res* r) -> I32 {
    of(s)->SetItemStatus(i, row, static_cast<I16>(c), static_cast<I16>(b), static_cast<I16>(st), N32(r).get());
    return 1;
  };
  t.SetFormat = [](S s, RPInstance* i, I32 c, Text f, Res* r) -> I32 {
    of(s)->SetFormat(i, static_cast<I16>(c), f, N32(r).get());
    return 1;
  };
  t.GetValidate = [](S s, RPInstance* i, I32 c, char16_t* x, I32 n, Res* r) -> I32 {
    of(s)->GetValidate(i, static_cast<I16>(c), x, n, N32(r).get());
    return 1;
  };
  t.SetValidate = [](S s, RPInstance* i, I32 c, Text v, Res* r) -> I32 {
    of(s)->SetValidate(i, static_cast<I16>(c), v, N32(r).get());
    return 1;
  };
  t.GetColumnName = [](S s, RPInstance* i, Res* r) -> I32 {
    const char16_t* name = nullptr;
    of(s)->GetColumnName(i, &name);
    *r = reinterpret_cast<Res>(name);
    return 1;
  };
  t.GetClickedRow = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->GetClickedRow(i, N32(r).get());
    return 1;
  };
  t.GetClickedColumn = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->GetClickedColumn(i, N32(r).get());
    return 1;
  };
  t.GetRowIdFromRow = [](S s, RPInstance* i, I32 row, I32 b, Res* r) -> I32 {
    of(s)->GetRowIdFromRow(i, row, static_cast<I16>(b), N32(r).get());
    return 1;
  };
  t.GetRowFromRowId = [](S s, RPInstance* i, I32 id, I32 b, Res* r) -> I32 {
    of(s)->GetRowFromRowId(i, id, static_cast<I16>(b), N32(r).get());
    return 1;
  };
  t.GetNextModified = [](S s, RPInstance* i, I32 row, I32 b, Res* r) -> I32 {
    of(s)->GetNextModified(i, row, static_cast<I16>(b), N32(r).get());
    return 1;
  };
  // Tree and rich-text operations: recorded by name; a getter writes the
  // value forced as "<name>.value" unless its answer is -1 (no field).
#define RP_FAKE_CODE(name, params, args)                                       \
  t.name = [](S s, RPInstance*, RP_FAKE_UNPACK params, Res* r) -> I32 {        \
    *r = of(s)->simple(#name, RP_FAKE_UNPACK args, 0);                         \
    return 1;                                                                  \
  };
// Removes the parentheses around a list. They are needed because a comma inside braces would
// otherwise split the macro argument. Being defined after RP_FAKE_CODE does no harm, since names
// are resolved where the macro is used.
#define RP_FAKE_UNPACK(...) __VA_ARGS__
  // Each line makes a slot that only logs and answers. Expand called with 2 and 1 is logged as
  // "Expand" with "2" and "1", and gives 0 unless answers has an entry for it. The instance is not
  // logged.
  RP_FAKE_CODE(Expand, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(Collapse, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(ExpandAllChildren, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(CollapseAllChildren, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(ExpandLevel, (I32 a), ({num(a)}))
  RP_FAKE_CODE(CollapseLevel, (I32 a), ({num(a)}))
  RP_FAKE_CODE(SelectTreeNode, (I32 a, I32 b, I32 c), ({num(a), num(b), num(c)}))
  RP_FAKE_CODE(SetRichTextStyle, (I32 a, I32 b, I32 c, I32 d, I32 e, I32 f),
               ({num(a), num(b), num(c), num(d), num(e), num(f)}))
  RP_FAKE_CODE(SetRichTextColor, (I32 a), ({num(a)}))
  RP_FAKE_CODE(SetRichTextSize, (I32 a), ({num(a)}))
  RP_FAKE_CODE(SetRichTextAlign, (I32 a), ({num(a)}))
  RP_FAKE_CODE(SetRichTextFaceName, (Text a), ({utf8(a)}))
  RP_FAKE_CODE(Scroll, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(SelectRow, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(GetSelectedRow, (I32 a), ({num(a)}))
  RP_FAKE_CODE(IsSelected, (I32 a), ({num(a)}))
  RP_FAKE_CODE(GetBorderStyle, (I32 a), ({num(a)}))
  RP_FAKE_CODE(SetBorderStyle, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(SetTabOrder, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(SetRowFocusIndicator, (I32 a, I32 b), ({num(a), num(b)}))
  RP_FAKE_CODE(SetDetailHeight, (I32 a, I32 b, I32 c), ({num(a), num(b), num(c)}))
  RP_FAKE_CODE(SetPosition, (Text a, Text b, I32 c), ({utf8(a), utf8(b), num(c)}))
  RP_FAKE_CODE(OleActivate, (I32 a, I32 b, I32 c), ({num(a), num(b), num(c)}))
  RP_FAKE_CODE(SetHTMLAction, (Text a, Text b), ({utf8(a), utf8(b)}))
  RP_FAKE_CODE(ResetInk, (Text a, I32 b), ({utf8(a), num(b)}))
  RP_FAKE_CODE(SaveInk, (Text a, I32 b, Text c, I32 d, I32 e), ({utf8(a), num(b), utf8(c), num(d), num(e)}))
  RP_FAKE_CODE(SaveInkPicture, (Text a, I32 b, Text c, I32 d, I32 e), ({utf8(a), num(b), utf8(c), num(d), num(e)}))
#undef RP_FAKE_CODE
#undef RP_FAKE_UNPACK
  // The ink of a row: "INK" and the row number, in a block handed out.
  t.SaveInkBlob = [](S s, RPInstance*, Text a, I32 row, void** blob, Res* r) -> I32 {
    *r = of(s)->simple("SaveInkBlob", {utf8(a), num(row)}, 0);
    // The block is a 4-byte length in the machine's byte order, followed by the bytes without a
    // terminator. Row 12 gives "INK12", so the length is 5 and the block is 9 bytes long. It is
    // handed out only when the code is not negative; otherwise the caller gets null.
    const std::string bytes = "INK" + std::to_string(row);
    std::string block(4, '\0');
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(block.data(), &n, 4);
    block += bytes;
    *blob = *r >= 0 ? of(s)->hand_out(block.data(), block.size()) : nullptr;
    return 1;
  };
  t.Describe = [](S s, RPInstance*, Text q, Res* r) -> I32 {
    // The number simple returns is dropped: the answer is the text in describeAnswer, so an entry
    // in answers has no effect.
    of(s)->simple("Describe", {utf8(q)}, 0);
    // Empty text gives a null result; other text is a fresh block that the caller returns with
    // FreeMem.
    const std::u16string& a = of(s)->describeAnswer;
    *r = a.empty() ? 0 : reinterpret_cast<Res>(of(s)->hand_out_text(a));
    return 1;
  };
  t.Modify = [](S s, RPInstance*, Text q, Res* r) -> I32 {
    of(s)->simple("Modify", {utf8(q)}, 0);
    // Null stands for a change without error. To play a rejected change the test sets modifyError,
    // and the caller then owns the copy of that text.
    const std::u16string& a = of(s)->modifyError;
    *r = a.empty() ? 0 : reinterpret_cast<Res>(of(s)->hand_out_text(a));
    return 1;
  };
  // The forced answer doubles as the child pointer: 5 gives result 5 and a child at address 5,
  // good for comparing but not for use. Zero or a negative answer gives a null child.
  t.GetChild = [](S s, RPInstance*, Text name, void** child, Res* r) -> I32 {
    *r = of(s)->simple("GetChild", {utf8(name)}, 0);
    *child = *r > 0 ? reinterpret_cast<void*>(static_cast<std::intptr_t>(*r)) : nullptr;
    return 1;
  };
  // The import block as text: flags, source, rows, columns, target column.
  t.ImportData = [](S s, RPInstance*, I32 kind, void* request, Res* r) -> I32 {
    std::vector<std::string> args{num(kind)};
    // A missing request is logged as the single word "none" after the kind, so the log has two
    // entries instead of eight.
    if (const auto* q = static_cast<const RPImportRequest*>(request)) {
      // The source kind is shown as an unsigned 16-bit number, so a value of -1 would read
      // "65535".
      args.insert(args.end(), {num(static_cast<std::uint16_t>(q->sourceKind)), utf8(q->source), num(q->firstRow),
                               num(q->lastRow), num(q->firstColumn), num(q->lastColumn), num(q->firstReportColumn)});
    } else {
      args.push_back("none");
    }
    *r = of(s)->simple("ImportData", args, 3);
    return 1;
  };
  t.SaveAs = [](S s, RPInstance*, I32 type, Text file, I32 encoding, Res* r) -> I32 {
    *r = of(s)->simple("SaveAs", {num(type), utf8(file), num(encoding)}, 1);
    return 1;
  };
  t.SaveAsAscii = [](S s, RPInstance*, Text file, Text sep, Text quote, Text end, I32 flag, Res* r) -> I32 {
    *r = of(s)->simple("SaveAsAscii", {utf8(file), utf8(sep), utf8(quote), utf8(end), num(flag)}, 1);
    return 1;
  };
  t.SaveAsFormattedText = [](S s, RPInstance*, Text file, I32 encoding, Text sep, Text quote, Text end, I32 flag,
                             Res* r) -> I32 {
    *r = of(s)->simple("SaveAsFormattedText",
                       {utf8(file), num(encoding), utf8(sep), utf8(quote), utf8(end), num(flag)}, 1);
    return 1;
  };
  // The made instance is madeInstance whatever the code says, so a test of a failure has to set
  // both.
  t.CreateFromResultSet = [](S s, void* w, RPInstance* i, IKV_ResultSet* set, RPInstance** made, Res* r) -> I32 {
    *r = of(s)->simple("CreateFromResultSet", {ptr(w), ptr(i), ptr(set)}, 0);
    *made = static_cast<RPInstance*>(of(s)->madeInstance);
    return 1;
  };
  t.ShareData = [](S s, RPInstance* i, RPInstance* other, Res* r) -> I32 {
    *r = of(s)->simple("ShareData", {ptr(i), ptr(other)}, 0);
    return 1;
  };
  t.SetCultureFormat = [](S s, RPInstance*, Text culture) -> I32 {
    // There is no result parameter, so the answer is the return value of the slot itself.
    return of(s)->simple("SetCultureFormat", {utf8(culture)}, 1);
  };
  t.ShareDataOff = [](S s, RPInstance*, Res* r) -> I32 {
    *r = of(s)->simple("ShareDataOff", {}, 0);
    return 1;
  };
  t.CrosstabDialogByWindow = [](S s, void* w, Res* r) -> I32 {
    *r = of(s)->simple("CrosstabDialogByWindow", {ptr(w)}, 1);
    return 1;
  };
  t.GetBandAtPointer = [](S s, RPInstance*, char16_t* text) -> I32 {
    of(s)->simple("GetBandAtPointer", {}, 0);
    // Writes the same text wherever the pointer is: a name, a tab and a number. The buffer must
    // take the 8 units and the zero; 256 is merely the upper bound given to copy_out.
    copy_out(u"detail\t3", text, 256);
    return 1;
  };
  t.GetObjectAtPointer = [](S s, RPInstance*, char16_t* text) -> I32 {
    of(s)->simple("GetObjectAtPointer", {}, 0);
    copy_out(u"emp_name\t3", text, 256);
    return 1;
  };
  t.GetMessageText = [](S s, RPInstance*, Res* r) -> I32 {
    // Lends a pointer into editText. A later SetText may invalidate it, and it must not go to
    // FreeMem.
    of(s)->simple("GetMessageText", {}, 0);
    *r = reinterpret_cast<Res>(of(s)->editText.c_str());
    return 1;
  };
  t.ExpandAll = [](S s, RPInstance*, Res* r) -> I32 {
    *r = of(s)->simple("ExpandAll", {}, 0);
    return 1;
  };
  t.CollapseAll = [](S s, RPInstance*, Res* r) -> I32 {
    *r = of(s)->simple("CollapseAll", {}, 0);
    return 1;
  };
  // The state is written whatever the code is, unlike in the rich-text getters that follow.
  t.IsExpanded = [](S s, RPInstance*, I32 a, I32 b, I32* state, Res* r) -> I32 {
    *r = of(s)->simple("IsExpanded", {num(a), num(b)}, 0);
    *state = of(s)->answer("IsExpanded.value", 1);
    return 1;
  };
  t.GetRichTextStyle = [](S s, RPInstance*, I32 style, I32* on, Res* r) -> I32 {
    *r = of(s)->simple("GetRichTextStyle", {num(style)}, 0);
    // With the code forced to -1 the caller's value stays as it was, which lets a test see whether
    // the caller relies on it.
    if (*r != -1) *on = of(s)->answer("GetRichTextStyle.value", 1);
    return 1;
  };
// The key is joined from literals, such as "GetRichTextSize.value", and the value is 7 unless
// forced. As above, the code -1 suppresses the write.
#define RP_FAKE_GETTER(name)                                                   \
  t.name = [](S s, RPInstance*, I32* v, Res* r) -> I32 {                       \
    *r = of(s)->simple(#name, {}, 0);                                          \
    if (*r != -1) *v = of(s)->answer(#name ".value", 7);                       \
    return 1;                                                                  \
  };
  RP_FAKE_GETTER(GetRichTextColor)
  RP_FAKE_GETTER(GetRichTextSize)
  RP_FAKE_GETTER(GetRichTextAlign)
#undef RP_FAKE_GETTER
  t.GetRichTextFaceName = [](S s, RPInstance*, const char16_t** face, Res* r) -> I32 {
    *r = of(s)->simple("GetRichTextFaceName", {}, 0);
    // Any negative code suppresses the name here, not just -1. The pointer is lent from faceName.
    if (*r >= 0) *face = of(s)->faceName.c_str();
    return 1;
  };
  t.Print = [](S s, RPInstance* i, I32 f, Res* r) -> I32 {
    of(s)->Print(i, f, N32(r).get());
    return 1;
  };
  t.PrintStart = [](S s, RPInstance* i, I32 f, Res* r) -> I32 {
    of(s)->PrintStart(i, f, N32(r).get());
    return 1;
  };
  t.PrintCancel = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->PrintCancel(i, N32(r).get());
    return 1;
  };
  t.GetChanges = [](S s, RPInstance* i, std::uint8_t** blob, void* cookie, I32* status, Res* r) -> I32 {
    // The slot returns the byte count as its result and the code through status, so the count
    // needs a local of its own. An empty changeBlob therefore shows up as the result -1.
    I32 count = 0;
    of(s)->GetChanges(i, blob, cookie, status, &count);
    *r = count;
    return 1;
  };
  t.GetFullState = [](S s, RPInstance* i, std::uint8_t** blob, I32* length, Res* r) -> I32 {
    // The other way round from GetChanges: the length has its own parameter and the code is the
    // result.
    of(s)->GetFullState(i, blob, length, N32(r).get());
    return 1;
  };
  t.SetChanges = [](S s, RPInstance* i, const std::uint8_t* b, I32 n, I32 f, Res* r) -> I32 {
    of(s)->SetChanges(i, b, n, static_cast<I16>(f), N32(r).get());
    return 1;
  };
  // No storage, instance or window is ever made: the three outputs are set to null, and the method
  // is called with a null engine, which it does not log.
  t.SetFullState = [](S s, void* w, const std::uint8_t* b, I32 n, I32 ds, void* session, void* context,
                      void* object, void** storage, RPInstance** made, void** madeWindow, Res* r) -> I32 {
    *storage = nullptr;
    *made = nullptr;
    *madeWindow = nullptr;
    of(s)->SetFullState(nullptr, static_cast<kvp::HWND>(w), b, n, ds, static_cast<ob_this*>(session), context,
                        static_cast<OB_OBJECT*>(object), N32(r).get());
    return 1;
  };
  t.GetItemString = [](S s, RPInstance* i, I32 row, I32 c, char16_t* x, I32 n, I32 b, I32 o, Res* r) -> I32 {
    of(s)->GetItemString(i, row, static_cast<I16>(c), x, n, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.GetItemFormattedString = [](S s, RPInstance* i, I32 row, I32 c, char16_t* x, I32 n, I32 b, I32 o,
                                Res* r) -> I32 {
    of(s)->GetItemFormattedString(i, row, static_cast<I16>(c), x, n, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.GetItemNumber = [](S s, RPInstance* i, I32 row, I32 c, double* v, I32 b, I32 o, Res* r) -> I32 {
    of(s)->GetItemNumber(i, row, static_cast<I16>(c), v, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.GetItemDateTime = [](S s, RPInstance* i, I32 row, I32 c, SHTime* v, I32 b, I32 o, Res* r) -> I32 {
    of(s)->GetItemDateTime(i, row, static_cast<I16>(c), v, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.GetItemDecimal = [](S s, RPInstance* i, I32 row, I32 c, SHDEC* v, I32 b, I32 o, Res* r) -> I32 {
    of(s)->GetItemDecimal(i, row, static_cast<I16>(c), v, static_cast<I16>(b), o, N32(r).get());
    return 1;
  };
  t.SetItem = [](S s, RPInstance* i, I32 k, I32 row, I32 c, I32 b, const void* v, Res* r) -> I32 {
    of(s)->SetItem(i, k, row, static_cast<I16>(c), static_cast<I16>(b), v, N32(r).get());
    return 1;
  };
  t.GetText = [](S s, RPInstance* i, char16_t* x, I32 n, Res* r) -> I32 {
    of(s)->GetText(i, x, n, N32(r).get());
    return 1;
  };
  t.GetRow = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->GetRow(i, N32(r).get());
    return 1;
  };
  t.SetRow = [](S s, RPInstance* i, I32 row, Res* r) -> I32 {
    of(s)->SetRow(i, row, N32(r).get());
    return 1;
  };
  t.GetColumn = [](S s, RPInstance* i, Res* r) -> I32 {
    // GetColumn writes 16 bits, so it needs the 16-bit Narrow; the write-back widens its value to
    // the full result.
    of(s)->GetColumn(i, Narrow<I16>(r).get());
    return 1;
  };
  t.SetColumn = [](S s, RPInstance* i, I32 c, Res* r) -> I32 {
    of(s)->SetColumn(i, static_cast<I16>(c), N32(r).get());
    return 1;
  };
  t.GetFormat = [](S s, RPInstance* i, I32 c, char16_t** b, I32 n) -> I32 {
    of(s)->GetFormat(i, static_cast<I16>(c), b, n);
    return 1;
  };
  t.RowCount = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->RowCount(i, N32(r).get());
    return 1;
  };
  t.RowsMove = [](S s, RPInstance* i, I32 a, I32 b, I32 src, RPInstance* tg, I32 before, I32 tb, I32 f,
                  Res* r) -> I32 {
    of(s)->RowsMove(i, a, b, static_cast<I16>(src), tg, before, static_cast<I16>(tb), f, N32(r).get());
    return 1;
  };
  t.Reset = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->Reset(i, N32(r).get());
    return 1;
  };
  t.InsertRow = [](S s, RPInstance* i, I32 row, Res* r) -> I32 {
    of(s)->InsertRow(i, row, N32(r).get());
    return 1;
  };
  t.DeleteRow = [](S s, RPInstance* i, I32 row, Res* r) -> I32 {
    of(s)->DeleteRow(i, row, N32(r).get());
    return 1;
  };
  t.RowsDiscard = [](S s, RPInstance* i, I32 a, I32 b, I32 buf, Res* r) -> I32 {
    of(s)->RowsDiscard(i, a, b, static_cast<I16>(buf), N32(r).get());
    return 1;
  };
  t.ModifiedCount = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->ModifiedCount(i, N32(r).get());
    return 1;
  };
  t.DeletedCount = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->DeletedCount(i, N32(r).get());
    return 1;
  };
  t.FilteredCount = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->FilteredCount(i, N32(r).get());
    return 1;
  };
  t.Find = [](S s, RPInstance* i, Text e, I32 a, I32 b, I32 m, Res* r) -> I32 {
    of(s)->Find(i, e, a, b, static_cast<I16>(m), N32(r).get());
    return 1;
  };
  t.FindRequired = [](S s, RPInstance* i, I32 b, I32* row, I32* c, char16_t* n, I32 room, I32 f, Res* r) -> I32 {
    // The slot's column is 32 bits wide and the method's is 16, so the value travels through a
    // local in both directions. A null column starts as 0 and is skipped at the end. The row is
    // passed straight on and must not be null, as the method reads it.
    I16 column = c ? static_cast<I16>(*c) : 0;
    of(s)->FindRequired(i, static_cast<I16>(b), row, &column, n, room, f, N32(r).get());
    if (c) *c = column;
    return 1;
  };
  t.FindGroupChange = [](S s, RPInstance* i, I32 row, I32 l, Res* r) -> I32 {
    of(s)->FindGroupChange(i, row, static_cast<I16>(l), N32(r).get());
    return 1;
  };
  t.GroupCalc = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->GroupCalc(i, N32(r).get());
    return 1;
  };
  t.Filter = [](S s, RPInstance* i) -> I32 {
    of(s)->Filter(i);
    return 1;
  };
  t.SetFilter = [](S s, RPInstance* i, Text f, Res* r) -> I32 {
    of(s)->SetFilter(i, f, N32(r).get());
    return 1;
  };
  t.Sort = [](S s, RPInstance* i, Res* r) -> I32 {
    of(s)->Sort(i, N32(r).get());
    return 1;
  };
  t.SetSort = [](S s, RPInstance* i, Text f, Res* r) -> I32 {
    of(s)->SetSort(i, f, N32(r).get());
    return 1;
  };
  return t;
}

// Built like the semantic table: aborting stubs first, served positions after. Many slots here
// give lengths, which callers use to size a buffer before the semantic table fills it.
IKV_RP_ExternalFunctionsVtbl external_table() {
  IKV_RP_ExternalFunctionsVtbl t{};
#define RP_FAKE_UNFAKED(name) t.name = &Unfaked<decltype(t.name)>::call;
  RP_EXTERNAL_ENTRIES(RP_FAKE_UNFAKED)
#undef RP_FAKE_UNFAKED
  t.Destroy = [](X x) -> I32 {
    // Both interfaces belong to one object, so Destroy through either deletes it whole. Calling
    // the other one afterwards would use freed memory.
    delete of(x);
    return 1;
  };
  t.CreateWindowEx = [](X x, std::uint32_t ex, void* cls, Text title, std::uint32_t style, I32 px, I32 py, I32 w, I32 h,
                        void* parent, I32 id, void* module, RPInstance* i, void** window) -> I32 {
    // Received in a local so that the caller may pass a null window.
    kvp::HWND made = nullptr;
    // The control id travels in the menu parameter, as Win32 does for child windows. The class
    // must be a name, not an atom, because it is read as text for the log.
    of(x)->CreateWindowEx(ex, static_cast<const char16_t*>(cls), title, style, px, py, w, h,
                          static_cast<kvp::HWND>(parent), reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id)),
                          static_cast<kvp::HINSTANCE>(module), i, &made);
    if (window) *window = made;
    return 1;
  };
  t.CreateObjectStorage = [](X x, RPInstance* i, void* object, ob_this* session, void** storage) -> I32 {
    of(x)->CreateObjectStorage(i, static_cast<OB_OBJECT*>(object), session, storage);
    return 1;
  };
  t.LoadData = [](X x, RPInstance* i, void* image) -> I32 {
    // The image is treated as zero-terminated UTF-16 text, and the log reads it up to its zero; a
    // caller must not pass arbitrary binary data.
    of(x)->LoadData(i, static_cast<const char16_t*>(image));
    return 1;
  };
  // Only logged: the instance stays as it is, and deleting the engine is left to Destroy.
  t.DestroyInstance = [](X x, RPInstance* i) -> I32 { return of(x)->simple("DestroyInstance", {ptr(i)}, 1); };
  t.SetEventFlags = [](X x, void* w, RPInstance* i, std::uint32_t a, std::uint32_t b) -> I32 {
    char masks[32];
    // Two masks in fixed-width hexadecimal, logged as one argument: 0x1F and 0 give "0000001F
    // 00000000". That is 17 characters and a zero, well within the 32.
    std::snprintf(masks, sizeof masks, "%08X %08X", a, b);
    return of(x)->simple("SetEventFlags", {ptr(w), ptr(i), masks}, 1);
  };
  // Logs the number of libraries but not their names, unlike LoadLibrary.
  t.SetLibrary = [](X x, RPInstance* i, const char16_t* const*, I32 n) -> I32 {
    return of(x)->simple("SetLibrary", {ptr(i), num(n)}, 1);
  };
  t.SetNotifyFunc = [](X x, RPInstance* i, void* callback) -> I32 {
    of(x)->SetNotifyFunc(i, reinterpret_cast<kvvm::rp::NotifyFunc>(callback));
    return 1;
  };
  t.LoadLibrary = [](X x, const char16_t* const* libraries, I32 count, Text name, ob_this* session,
                     RPInstance** made) -> I32 {
    // The method writes its output without a check, so it gets a local, and a null made is
    // accepted. LoadFile and Compile do likewise.
    Engine out = nullptr;
    of(x)->LoadLibrary(const_cast<const char16_t**>(libraries), count, name, session, &out);
    if (made) *made = static_cast<RPInstance*>(out);
    return 1;
  };
  t.LoadFile = [](X x, Text file, ob_this* session, RPInstance** made) -> I32 {
    Engine out = nullptr;
    of(x)->LoadFile(file, session, &out);
    if (made) *made = static_cast<RPInstance*>(out);
    return 1;
  };
  t.Compile = [](X x, Text syntax, char16_t* error, ob_this* session, I32 flags, RPInstance** made) -> I32 {
    Engine out = nullptr;
    of(x)->Compile(syntax, error, session, flags, &out);
    if (made) *made = static_cast<RPInstance*>(out);
    return 1;
  };
  t.SetDataStoreHWndBehavior = [](X x, I32 flag, I32* previous) -> I32 {
    of(x)->SetDataStoreHWndBehavior(flag, previous);
    return 1;
  };
  t.SetCtrlOption = [](X x, RPInstance* i, std::intptr_t value) -> I32 {
    // The value is pointer-sized in the slot but logged and passed as 32 bits.
    of(x)->SetCtrlOption(i, static_cast<I32>(value));
    return 1;
  };
  t.IsValid = [](X x, RPInstance* i, void* w, I32* f) -> I32 {
    of(x)->IsValid(i, static_cast<kvp::HWND>(w), f);
    return 1;
  };
  t.SetRC = [](X x, void* w, RPInstance* i, I32 code) -> I32 {
    // The forced answer is dropped and 1 returned, so answers cannot make this call fail; the same
    // goes for DragObjectDestroy.
    of(x)->simple("SetRC", {ptr(w), ptr(i), num(code)}, 1);
    return 1;
  };
  t.GetColumnNumber = [](X x, RPInstance* i, Text n, I16* c) -> I32 {
    of(x)->GetColumnNumber(i, n, c);
    return 1;
  };
  t.GetColumnType = [](X x, RPInstance* i, I32 c, I32* type) -> I32 {
    of(x)->GetColumnType(i, static_cast<I16>(c), type);
    return 1;
  };
  t.DragObjectCreate = [](X x, void* w, I32 px, I32 py, void** o, I32* row) -> I32 {
    of(x)->DragObjectCreate(static_cast<kvp::HWND>(w), px, py, reinterpret_cast<OB_OBJECT**>(o), row);
    return 1;
  };
  t.DragObjectDestroy = [](X x, void* w, void* o) -> I32 {
    of(x)->simple("DragObjectDestroy", {ptr(w), ptr(o)}, 1);
    return 1;
  };
  t.GetNotifyArgs = [](X x, void* w, RPInstance* i, void** block) -> I32 {
    RecordingEngine* e = of(x);
    e->simple("GetNotifyArgs", {ptr(w), ptr(i)}, 1);
    // Without a prepared block the slot returns 0 and leaves *block untouched, though the call is
    // logged. Otherwise the caller borrows notifyBlock's own memory, which must not be freed and
    // moves if the test resizes it.
    if (e->notifyBlock.empty()) return 0;
    *block = e->notifyBlock.data();
    return 1;
  };
  t.SetStyleByWindow = [](X x, void* w, I32 style) -> I32 {
    return of(x)->simple("SetStyleByWindow", {ptr(w), num(style)}, 1);
  };
  t.GetDBErrorLength = [](X x, RPInstance* i, I16* n) -> I32 {
    of(x)->GetDBErrorLength(i, n);
    return 1;
  };
// The counterpart of the text getters in the semantic table: each slot passes its setting number
// to GetTransLength.
#define RP_FAKE_TRANS_LENGTH(name, setting)               \
  t.name = [](X x, RPInstance* i, I16* n) -> I32 {       \
    of(x)->GetTransLength(i, setting, n);                 \
    return 1;                                             \
  };
  RP_FAKE_TRANS_LENGTH(GetTransVendorLength, 0)
  RP_FAKE_TRANS_LENGTH(GetTransLogidLength, 1)
  RP_FAKE_TRANS_LENGTH(GetTransLogpassLength, 2)
  RP_FAKE_TRANS_LENGTH(GetTransServerLength, 3)
  RP_FAKE_TRANS_LENGTH(GetTransDatabaseLength, 4)
  RP_FAKE_TRANS_LENGTH(GetTransUseridLength, 5)
  RP_FAKE_TRANS_LENGTH(GetTransDatabasepassLength, 6)
  RP_FAKE_TRANS_LENGTH(GetTransParmLength, 7)
#undef RP_FAKE_TRANS_LENGTH
  t.GetTextLength = [](X x, RPInstance* i, I32* n) -> I32 {
    of(x)->GetTextLength(i, n);
    return 1;
  };
  t.GetColumnFormatLength = [](X x, RPInstance* i, I32 c, I16* n) -> I32 {
    of(x)->GetColumnFormatLength(i, static_cast<I16>(c), n);
    return 1;
  };
  t.GetItemStringLength = [](X x, RPInstance* i, I32 row, I32 c, I32 b, I32 o, I32* n) -> I32 {
    // Logged as GetItemStringAlloc, not under the slot's name, and the key for a forced length is
    // that same name. The unformatted and formatted slots differ in the same way.
    of(x)->GetItemStringAlloc(i, row, static_cast<I16>(c), static_cast<I16>(b), o, n);
    return 1;
  };
  t.GetItemUnformattedStringLength = [](X x, RPInstance* i, I32 row, I32 c, I32 b, I32 o, I32* n) -> I32 {
    of(x)->GetItemUnformattedStringAlloc(i, row, static_cast<I16>(c), static_cast<I16>(b), o, n);
    return 1;
  };
  t.GetValidateLength = [](X x, RPInstance* i, I32 c, I16* n) -> I32 {
    of(x)->GetValidateLength(i, static_cast<I16>(c), n);
    return 1;
  };
  t.GetValueLength = [](X x, RPInstance* i, I32 c, I32 k, I16* n) -> I32 {
    of(x)->GetValueLength(i, static_cast<I16>(c), k, n);
    return 1;
  };
  t.FreeMem = [](X x, RPInstance* i, void* block) -> I32 {
    // Takes back the blocks of Describe, Modify, GetSQLSelect, GetChanges, GetFullState and
    // SaveInkBlob, which are handed out through the other table.
    of(x)->FreeMem(i, block);
    return 1;
  };
  t.GetItemFormattedStringLength = [](X x, RPInstance* i, I32 row, I32 c, I32 b, I32 o, I32* n) -> I32 {
    of(x)->GetItemFormattedStringAlloc(i, row, static_cast<I16>(c), static_cast<I16>(b), o, n);
    return 1;
  };
  return t;
}

// One pair of tables serves all engines. They need static lifetime because each engine keeps their
// addresses; they hold no state, which lives in the engine that of finds.
const IKV_RP_SemanticFunctionsVtbl kFakeSemantic = semantic_table();
const IKV_RP_ExternalFunctionsVtbl kFakeExternal = external_table();

}  // namespace

RecordingEngine::RecordingEngine() {
  // Both bases have a member called vtbl, so each has to be named through its own base. Until both
  // are set, a call through the interface pointers would go nowhere.
  kvvm::rp::IKV_RP_SemanticFunctions::vtbl = &kFakeSemantic;
  kvvm::rp::IKV_RP_ExternalFunctions::vtbl = &kFakeExternal;
}

}  // namespace rptest

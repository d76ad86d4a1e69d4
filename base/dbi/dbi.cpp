// The DBI_ calls: each fills the request block, calls the router of the
// block's interface library and reads the answer back.
#include <cstdarg>
#include <cstring>
#include <string>

#include "base/dbi/dbi.h"
#include "base/dbi/dbi_internal.h"
#include "base/printf/wformat.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"

namespace kvshared::dbi {

namespace {
// Read in two ways: fail puts its argument in place of the first %s itself, while DBI_LoadString
// formats the entry with the caller's arguments. A changed placeholder therefore needs a matching
// change at the callers; 1115, for instance, takes a number and then a text.
const kvp::res::StringEntry kStrings[] = {
    {kMsgSelectSyntax, u"The select statement could not be converted into SQL."},
    {kMsgComponentContext, u"The transaction belongs to a component transaction whose context object is in use."},
    {kMsgComponentRefused, u"The connection was refused inside a component transaction."},
    {kMsgLibraryNotLoaded, u"The database interface library %s could not be loaded."},
    {kMsgNoRouter, u"The database interface library %s has no entry KV_DB_Rout."},
    {kMsgBadVendor, u"The vendor \"%s\" does not name a database interface library."},
    {kMsgNotLoggedIn, u"The request block is not bound to a database interface library."},
    // The XML export and import.
    {1100, u"Error initializing XML Service.\nPlease check whether XML parser libraries can be located in the path."},
    {1101, u"XML Import Error"},
    {1102, u"XML Parsing Error"},
    {1103, u"Line: %d, Position: %d."},
    {1104, u"Error parsing XML document:"},
    {1106, u"Unknown error in XML parser."},
    {1107, u"Error getting XML import template or template does not exist."},
    {1108, u"Error parsing XML import template:"},
    {1109, u"USING XML IMPORT TEMPLATE: %s"},
    {1110, u"CREATING SAX PARSER."},
    {1111, u"Error setting SAX template source handler."},
    {1112, u"Error setting SAX template import handler."},
    {1113, u"Error setting SAX default import handler."},
    {1114, u"XML NAMES MAPPING TO ROWPANE IMPORT COLUMNS: "},
    {1115, u"ROWPANE COLUMN: %d, NAME: '%s'"},
    {1116, u">>> NOT A ROWPANE COLUMN: '%s' - ITEM WILL BE IGNORED"},
    {1117, u"ATTRIBUTE: %s NAME: '%s'"},
    {1118, u"ELEMENT: %s"},
    {1119, u"Error with column argument."},
    {1120, u"NO XML IMPORT TEMPLATE SET - STARTING XML DEFAULT IMPORT."},
    {1121, u"ROWPANE ROWSIZE USED FOR IMPORT: %d"},
    {1122, u">>> RESERVED TEMPLATE NAME - ITEM WILL BE IGNORED"},
    {1123, u">>> DUPLICATE ROWPANE COLUMN REFERENCE: %d, NAME: '%s' - ITEM WILL BE IGNORED"},
    {1127, u"Error setting row size."},
    {1128, u"Internal error with XML template."},
    {1129, u"No matching Rowpane column reference within XML template."},
};
}  // namespace

}  // namespace kvshared::dbi

KVP_RESOURCE_TABLES(kvshared::dbi::kStrings, sizeof kvshared::dbi::kStrings / sizeof kvshared::dbi::kStrings[0],
                    nullptr, 0)

namespace kvshared::dbi {

// Counts UTF-16 units, not bytes. Null counts as 0, so a view can be built from a pointer that may
// be null.
std::size_t length(const char16_t* text) {
  std::size_t n = 0;
  if (text) while (text[n]) ++n;
  return n;
}

// Allocates two bytes per unit plus the terminator, 8 bytes for "abc". Returns null without a
// storage or when the allocation fails; callers store that null as it is.
char16_t* dup(kvstg_context* storage, kvstg_pool* pool, std::u16string_view text) {
  if (!storage) return nullptr;
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((text.size() + 1) * 2), pool));
  if (!out) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * 2);
  out[text.size()] = 0;
  return out;
}

char16_t* dup(KvDbRequest* block, std::u16string_view text) { return dup(block->storage, block->pool, text); }

// The capacity counts units including the terminator, and the result is the number of units
// written without it: "hello" into a capacity of 4 leaves "hel" and returns 3. Longer text is cut
// silently, and the output is terminated whenever it has room for one unit.
std::int32_t copy_to(char16_t* out, std::int32_t capacity, std::u16string_view text) {
  if (!out || capacity <= 0) return 0;
  std::size_t n = text.size() < static_cast<std::size_t>(capacity - 1) ? text.size() : capacity - 1;
  if (n) std::memcpy(out, text.data(), n * 2);
  out[n] = 0;
  return static_cast<std::int32_t>(n);
}

bool equals_nocase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Records a failure of this layer in the same fields that callers read after a request. Only the
// first %s is replaced, and the text is cut to the size of the message field. The module is found
// from this function's own address, so the strings come from this library and not from the program
// that loaded it.
void fail(KvDbRequest* block, std::uint32_t message, std::u16string_view argument) {
  block->status = KVDB_ERROR;
  block->sqlCode = KVDB_SQL_ERROR;
  std::u16string text(kvp::res::find_string(kvp::kernel::module_of(reinterpret_cast<const void*>(&fail)), message));
  auto at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  copy_to(block->message, KVDB_MESSAGE_SIZE, text);
}

// The single way to the interface for nearly all calls: arguments must be in the block before it,
// and status and answer are read from the block after it. It does not clear the inputs, so a call
// that lends a pointer has to do that itself.
void send(KvDbRequest* block, std::int32_t code) {
  block->opCode = code;
  if (!block->router) {
    // Without a router nobody would write the answer, and a value left by an earlier request would
    // look like this one's result.
    block->answer = 0;
    fail(block, kMsgNotLoggedIn);
    return;
  }
  block->router(block);
}

namespace {

// Null means leave the field alone, while an empty text is stored as an empty copy. The copy is
// made before the old text is freed, because the new text may point into the old one.
void set_text(KvDbRequest* block, char16_t*& field, const char16_t* text) {
  if (!text) return;
  if (field == text) return;
  char16_t* copy = dup(block, std::u16string_view(text, length(text)));
  if (field) kvstg_fee(block->storage, field);
  field = copy;
}

// The statement text: a copy of the layer's own, freed only by the layer.
void set_statement(KvDbRequest* block, const char16_t* text) {
  // Null keeps the statement already in the block, which lets DBI_Execute run what DBI_Prepare
  // set. Only statementCopy is freed below, since statement may point to a buffer that the caller
  // put there.
  if (!text || block->statement == text) return;
  char16_t* copy = dup(block, std::u16string_view(text, length(text)));
  if (block->statementCopy) kvstg_fee(block->storage, block->statementCopy);
  block->statementCopy = copy;
  block->statement = copy;
}

// The value of a connection parameter ("Key=value" or "Key='value'", items
// separated by commas), compared without case; false when absent.
bool parm_value(const char16_t* parms, std::u16string_view key, std::u16string& value) {
  // Scans the items from left to right and the first one with the key wins; value is written only
  // then. In "A=1, DecimalSeparator=','" the quotes keep the comma from ending the second item. An
  // item without "=" counts as present with an empty value.
  if (!parms) return false;
  std::u16string_view s(parms);
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u',' || s[i] == u'\t')) ++i;
    std::size_t k = i;
    while (i < s.size() && s[i] != u'=' && s[i] != u',') ++i;
    std::u16string_view name = s.substr(k, i - k);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    std::u16string v;
    if (i < s.size() && s[i] == u'=') {
      ++i;
      while (i < s.size() && s[i] == u' ') ++i;
      if (i < s.size() && (s[i] == u'\'' || s[i] == u'"')) {
        char16_t q = s[i++];
        while (i < s.size()) {
          if (s[i] == q) {
            // A doubled quote stands for one quote character, so 'it''s' is read as it's. A single
            // one ends the value, and whatever follows it up to the next comma is ignored.
            if (i + 1 < s.size() && s[i + 1] == q) { v.push_back(q); i += 2; continue; }
            ++i;
            break;
          }
          v.push_back(s[i++]);
        }
        while (i < s.size() && s[i] != u',') ++i;
      } else {
        while (i < s.size() && s[i] != u',') v.push_back(s[i++]);
        while (!v.empty() && v.back() == u' ') v.pop_back();
      }
    }
    if (equals_nocase(name, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

// An empty value is not false, so a bare key without "=" leaves the setting on.
bool is_false(std::u16string_view v) {
  return equals_nocase(v, u"no") || equals_nocase(v, u"false") || v == u"0";
}

// The block's settings taken from its connection parameters.
void read_parms(KvDbRequest* block) {
  // Both settings are written on each call, so a key that is missing from a new parameter text
  // falls back to its default: commit on disconnect, and a point as separator.
  std::u16string value;
  block->commitOnDisconnect =
      parm_value(block->dbParm, u"commitondisconnect", value) && is_false(value) ? 0 : 1;
  // Only a quoted comma can select the comma. Unquoted, it would end the item and leave an empty
  // value, which gives the point.
  block->decimalSeparator = parm_value(block->dbParm, u"DecimalSeparator", value) && value == u"," ? u',' : u'.';
}

// "kv" + the vendor's first three letters + "120.dll"; empty when the
// vendor's letters are not letters and digits.
std::u16string library_name(const char16_t* vendor) {
  // "ODBC" gives "kvodb120.dll", and a short "ab" gives "kvab120.dll". Checking stops after three
  // characters, so what follows them does not matter, but "a-b" is refused. As only letters and
  // digits pass, no path separator gets into the file name.
  std::u16string_view v(vendor ? vendor : u"");
  while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
  std::u16string letters;
  for (std::size_t i = 0; i < v.size() && letters.size() < 3; ++i) {
    char16_t c = v[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!ok) return {};
    letters.push_back(lower(c));
  }
  if (letters.empty()) return {};
  return u"kv" + letters + u"120.dll";
}

// The folder of the module that holds this code, found from a function's address, and not the
// program's folder or the working directory. A path without a slash gives the current folder.
std::string kvshared_folder() {
  std::string path = kvp::text::to_utf8(
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&library_name))));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Each block gets a pool of its own and lies in it itself, so freeing that pool ends the block
// together with its texts. The caller of a failed call has nothing to free.
KvDbRequest* new_block(kvstg_context* storage, std::uint32_t flags) {
  kvstg_pool* pool = kvstg_new_pool(storage);
  if (!pool) return nullptr;
  auto* block = static_cast<KvDbRequest*>(kvstg_alc(storage, sizeof(KvDbRequest), pool));
  if (!block) {
    kvstg_free_pool(storage, pool);
    return nullptr;
  }
  // Zeroing makes each pointer null, which set_text, send and DBI_TerminateSQL rely on to tell
  // unset fields. The two defaults below are those that read_parms gives for an empty parameter
  // text.
  std::memset(static_cast<void*>(block), 0, sizeof(KvDbRequest));
  block->storage = storage;
  block->pool = pool;
  block->flags = flags;
  block->commitOnDisconnect = 1;
  block->decimalSeparator = u'.';
  return block;
}

// The walk goes by the list's own position, so an entry can be freed before the next is fetched;
// the list itself goes last. Entries and their two buffers must come from the block's storage.
void free_parms(KvDbRequest* block, shlist* parms) {
  if (!parms) return;
  for (void* e = shlist_get_first(parms); e; e = shlist_get_next(parms)) {
    auto* p = static_cast<RTDB_INPUT_PARM*>(e);
    if (p->value) kvstg_fee(block->storage, p->value);
    if (p->buffer2) kvstg_fee(block->storage, p->buffer2);
    kvstg_fee(block->storage, p);
  }
  shlist_delete(parms);
}

void free_columns(KvDbRequest* block) {
  shlist* list = block->columns;
  if (!list) return;
  // Cleared before the entries go, so the block never points to a half-freed list. A second call
  // then finds null and does nothing.
  block->columns = nullptr;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* c = static_cast<KvDbColumnDesc*>(e);
    for (char16_t* text : {c->name, c->label, c->heading, c->format, c->validation, c->initial, c->qualifier,
                           c->editStyle})
      if (text) kvstg_fee(block->storage, text);
    kvstg_fee(block->storage, c);
  }
  shlist_delete(list);
}

// A second block with the log-in data of the given one, logged in and connected.
KvDbRequest* login_again(KvDbRequest* block, const char16_t* extraParm) {
  // The extra parameter is appended after a comma: "A=1" becomes "A=1,KVBlobConnection=1". The
  // comma is left out when the block had no parameters.
  std::u16string parms(block->dbParm ? block->dbParm : u"");
  if (extraParm) {
    if (!parms.empty()) parms += u",";
    parms += extraParm;
  }
  KvDbRequest* other = nullptr;
  DBI_LogIn(block->storage, block->vendor, block->serverName, block->logId, block->logPass, parms.c_str(),
            block->flags, &other);
  if (!other) return nullptr;
  // DBI_LogIn hands out a block even when it fails, so its status decides whether connecting makes
  // sense.
  if (other->status == KVDB_OK) DBI_Connect(other, block->database, block->userId, block->password, block->lock);
  if (other->status != KVDB_OK) {
    // A connected block has to send the disconnect request first; one that never got that far is
    // only terminated. Both ways free the block, hence the null result.
    if (other->connected) DBI_Disconnect(other);
    else DBI_TerminateSQL(other);
    return nullptr;
  }
  other->parent = block;
  return other;
}

// Cursor blocks: a copy that shares the connection (request 116), or a new
// log-in with the same settings (35, 3, 113).
KvDbRequest* cursor_block(KvDbRequest* block) {
  // The copy borrows the library that the given block loaded, so it must not carry the flag that
  // makes DBI_TerminateSQL unload it. Otherwise closing a cursor would pull the code from under
  // the connection.
  KvDbRequest* copy = new_block(block->storage, block->flags & ~KVDB_FREE_LIBRARY);
  if (copy) {
    std::memcpy(copy->vendor, block->vendor, sizeof copy->vendor);
    copy->router = block->router;
    copy->module = block->module;
    // The interface takes the connection from this source block; new_block left the copy without
    // log-in data.
    copy->input1 = reinterpret_cast<std::intptr_t>(block);
    send(copy, KVDB_REQ_COPY_BLOCK);
    if (copy->status == KVDB_OK) {
      copy->parent = block;
      copy->connected = 1;
      return copy;
    }
    // With the router null, DBI_TerminateSQL sends no terminate request and just frees the memory.
    copy->router = nullptr;  // the copy never reached the interface
    DBI_TerminateSQL(copy);
  }
  // Reached when the interface refuses to share or no copy could be allocated. This costs a full
  // second log-in and connection, and may still give null.
  KvDbRequest* other = login_again(block, nullptr);
  if (other) send(other, KVDB_REQ_CURSOR_LOGIN);
  return other;
}

}  // namespace

}  // namespace kvshared::dbi

using namespace kvshared::dbi;

extern "C" {

// The block is handed out before anything can go wrong with the library, so that the caller can
// read status and message from it. After an error with a non-null *out the caller still has to end
// the block, for example with DBI_TerminateSQL. *out is null only when there was no storage or no
// memory.
std::int32_t DBI_LogIn(kvstg_context* storage, const char16_t* vendor, const char16_t* server, const char16_t* logId,
                       const char16_t* logPass, const char16_t* dbParm, std::uint32_t flags, KvDbRequest** out) {
  if (!out) return KVDB_ERROR;
  *out = nullptr;
  if (!storage) return KVDB_ERROR;
  KvDbRequest* block = new_block(storage, flags);
  if (!block) return KVDB_ERROR;
  *out = block;
  copy_to(block->vendor, KVDB_VENDOR_SIZE, std::u16string_view(vendor ? vendor : u"", length(vendor)));
  // Null arguments become empty texts here because set_text would otherwise leave the fields null.
  set_text(block, block->serverName, server ? server : u"");
  set_text(block, block->logId, logId ? logId : u"");
  set_text(block, block->logPass, logPass ? logPass : u"");
  set_text(block, block->dbParm, dbParm ? dbParm : u"");
  // Has to follow the copying of dbParm, which it reads, and to precede the first request, so that
  // the interface finds the settings in place.
  read_parms(block);

  std::u16string name = library_name(block->vendor);
  if (name.empty()) {
    fail(block, kMsgBadVendor, block->vendor);
    return block->status;
  }
  // The flag decides two things: the library is loaded from this module's own folder, and
  // DBI_TerminateSQL unloads it again. Without the flag it stays loaded when the block ends.
  kvp::HMODULE module = (flags & KVDB_FREE_LIBRARY)
                            ? kvp::dl::load_library_in(kvshared_folder(), name)
                            : kvp::dl::load_library_for(name, reinterpret_cast<const void*>(&DBI_LogIn));
  if (!module) {
    fail(block, kMsgLibraryNotLoaded, name);
    return block->status;
  }
  auto router = reinterpret_cast<KvDbRouter>(kvp::dl::get_proc_address(module, "KV_DB_Rout"));
  if (!router) {
    // The module is not in the block yet, so DBI_TerminateSQL would not know of it; it is released
    // here whatever the flag says.
    kvp::dl::free_library(module);
    fail(block, kMsgNoRouter, name);
    return block->status;
  }
  // Set only once both are known. A block whose loading failed keeps a null router, and send turns
  // later requests on it into the not-logged-in error.
  block->module = module;
  block->router = router;
  // No component transaction server runs here: the connection never comes
  // from a server's cache, so the answer to 296 is not acted on.
  send(block, KVDB_REQ_POOL_ASK);
  send(block, KVDB_REQ_LOGIN);
  if (block->status == KVDB_OK) block->quoteStyle = 0;
  return block->status;
}

std::int32_t DBI_DBHandle(KvDbRequest* block, std::int16_t kind, void** handle) {
  if (handle) *handle = nullptr;
  if (!block) return KVDB_ERROR;
  // A preset answer: the native handle for a connection, the block itself for any other kind. The
  // interface may replace it below, and if it doesn't, or no router is bound, the preset is the
  // result.
  block->answer = kind == KVDB_HANDLE_CONNECTION ? reinterpret_cast<std::intptr_t>(block->nativeHandle)
                                                 : reinterpret_cast<std::intptr_t>(block);
  block->handleKind = kind;
  if (kind != KVDB_HANDLE_BLOCK && block->router) {
    // Calls the router directly because send would set the answer to 0 and report an error for a
    // block without a router.
    block->opCode = KVDB_REQ_DB_HANDLE;
    block->router(block);
  }
  if (handle) *handle = reinterpret_cast<void*>(block->answer);
  return KVDB_OK;
}

// Agrees with DBI_LogIn, which does not act on the answer to the pool request.
std::int32_t DBI_IsConnFromServer(KvDbRequest*) { return 0; }

// Null clears the parameters here, whereas DBI_Connect takes null as no change. The settings are
// read again before the request goes out, so the interface sees text and settings that match.
std::int32_t DBI_NewDBParm(KvDbRequest* block, const char16_t* dbParm) {
  if (!block) return KVDB_ERROR;
  set_text(block, block->dbParm, dbParm ? dbParm : u"");
  read_parms(block);
  send(block, KVDB_REQ_NEW_DBPARM);
  return block->status;
}

const char16_t* DBI_LoadString(std::uint32_t id, ...) {
  // One buffer serves all calls, so a caller must use or copy the text before anything calls this
  // again. Longer results are limited to the buffer's size.
  static char16_t text[KVDB_LOAD_STRING_SIZE];
  std::u16string_view entry =
      kvp::res::find_string(kvp::kernel::module_of(reinterpret_cast<const void*>(&DBI_LoadString)), id);
  // The entry is a view, and the formatter needs a terminated text.
  std::u16string format(entry);
  va_list args;
  va_start(args, id);
  kvshared::format::vformat_to(text, KVDB_LOAD_STRING_SIZE, format.c_str(), args);
  va_end(args);
  return text;
}

// A null argument keeps what the block already holds, so connecting again can change the password
// alone.
std::int32_t DBI_Connect(KvDbRequest* block, const char16_t* database, const char16_t* userId,
                         const char16_t* password, const char16_t* lock) {
  if (!block) return KVDB_ERROR;
  set_text(block, block->database, database);
  set_text(block, block->userId, userId);
  set_text(block, block->password, password);
  set_text(block, block->lock, lock);
  send(block, KVDB_REQ_CONNECT);
  return block->status;
}

std::int32_t DBI_DialogConnect(KvDbRequest* block, void* parentWindow, const char16_t* caption) {
  if (!block) return KVDB_ERROR;
  block->input1 = reinterpret_cast<std::intptr_t>(parentWindow);
  block->input2 = reinterpret_cast<std::intptr_t>(caption);
  send(block, KVDB_REQ_DIALOG_CONNECT);
  // The window and the caption belong to the caller and are lent for this one request, so no
  // pointer to them stays behind.
  block->input1 = 0;
  block->input2 = 0;
  return block->status;
}

std::int32_t DBI_ViewText(KvDbRequest* block, const char16_t* viewName, const char16_t* owner, char16_t** text) {
  if (text) *text = nullptr;
  if (!block || !text) return KVDB_ERROR;
  // The block's own names are set aside while the caller's stand in for them without being copied.
  // They are put back right after the request; otherwise the block would keep pointers to texts
  // that it does not own and lose its own.
  char16_t* savedTable = block->tableName;
  char16_t* savedOwner = block->owner;
  block->tableName = const_cast<char16_t*>(viewName);
  block->owner = const_cast<char16_t*>(owner);
  send(block, KVDB_REQ_VIEW_TEXT);
  block->tableName = savedTable;
  block->owner = savedOwner;
  *text = reinterpret_cast<char16_t*>(block->answer);
  // Once handed over, the pointer is removed from the answer, so that later code that tests the
  // answer for non-zero does not take it for a yes.
  block->answer = 0;
  return block->status;
}

// Lends the names to the block as DBI_ViewText does and takes the table list out of the answer. A
// null table or owner reaches the interface as null for this request, whatever the block's own
// fields held.
std::int32_t DBI_TableLoad(KvDbRequest* block, const char16_t* table, const char16_t* owner, shlist** tables) {
  if (tables) *tables = nullptr;
  if (!block || !tables) return KVDB_ERROR;
  char16_t* savedTable = block->tableName;
  char16_t* savedOwner = block->owner;
  block->tableName = const_cast<char16_t*>(table);
  block->owner = const_cast<char16_t*>(owner);
  send(block, KVDB_REQ_TABLE_LOAD);
  block->tableName = savedTable;
  block->owner = savedOwner;
  *tables = reinterpret_cast<shlist*>(block->answer);
  block->answer = 0;
  return block->status;
}

// The key names arrive as one text in the answer. The names are lent and restored as in
// DBI_ViewText, also when the request fails.
std::int32_t DBI_UniqueKey(KvDbRequest* block, const char16_t* table, const char16_t* owner, char16_t** keys) {
  if (keys) *keys = nullptr;
  if (!block || !keys) return KVDB_ERROR;
  char16_t* savedTable = block->tableName;
  char16_t* savedOwner = block->owner;
  block->tableName = const_cast<char16_t*>(table);
  block->owner = const_cast<char16_t*>(owner);
  send(block, KVDB_REQ_UNIQUE_KEY);
  block->tableName = savedTable;
  block->owner = savedOwner;
  *keys = reinterpret_cast<char16_t*>(block->answer);
  block->answer = 0;
  return block->status;
}

// For memory of this block's storage, such as the result of DBI_Text2CtrlChars; a null block or
// pointer is ignored.
void DBI_FreeMem(KvDbRequest* block, void* memory) {
  if (block && memory) kvstg_fee(block->storage, memory);
}

// Turns ~r, ~n and ~~ into CR, LF and a single tilde. The result is allocated outside the block's
// pool, so the caller should free it with DBI_FreeMem while the block still exists.
std::int32_t DBI_Text2CtrlChars(KvDbRequest* block, const char16_t* text, char16_t** out) {
  if (out) *out = nullptr;
  if (!block || !text || !out) return KVDB_ERROR;
  std::u16string r;
  for (const char16_t* p = text; *p; ++p) {
    // Pairs are taken from the left: "~~n" gives "~n", not a tilde and a line feed. Any other pair
    // such as "~x" is copied unchanged, as is a tilde at the very end, where p[1] is the
    // terminator.
    if (*p == u'~' && (p[1] == u'r' || p[1] == u'n' || p[1] == u'~')) {
      r.push_back(p[1] == u'r' ? u'\r' : p[1] == u'n' ? u'\n' : u'~');
      ++p;
    } else {
      r.push_back(*p);
    }
  }
  *out = dup(block->storage, nullptr, r);
  return *out ? KVDB_OK : KVDB_ERROR;
}

// The block is gone after this call whatever the status says. The status returned is that of the
// disconnect request, saved first because DBI_TerminateSQL frees the block it is stored in.
std::int32_t DBI_Disconnect(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  if (block->router) send(block, KVDB_REQ_DISCONNECT);
  std::int32_t status = block->status;
  DBI_TerminateSQL(block);
  return status;
}

std::int32_t DBI_TerminateSQL(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  // Sent while the block is still whole, since the interface may need its fields. A block whose
  // log-in found no library skips this and returns its earlier error as the status.
  if (block->router) send(block, KVDB_REQ_TERMINATE);
  std::int32_t status = block->status;
  if (block->blobConnection) {
    KvDbRequest* blob = block->blobConnection;
    // The blob connection is a full block with its own pool, so freeing this pool would not end
    // it. The field is cleared before the nested call, which comes back into this function for the
    // other block.
    block->blobConnection = nullptr;
    DBI_Disconnect(blob);
  }
  free_columns(block);
  if (block->inputParms) free_parms(block, block->inputParms);
  block->inputParms = nullptr;
  // These are copied to locals because the block lies in the pool that is freed next and cannot be
  // read afterwards.
  kvp::HMODULE module = block->module;
  bool freeLibrary = (block->flags & KVDB_FREE_LIBRARY) != 0;
  kvstg_context* storage = block->storage;
  kvstg_pool* pool = block->pool;
  kvstg_free_pool(storage, pool);  // the block, its texts and lists
  // Comes last: the router's code must stay loaded until the requests above have returned. A
  // cursor block made by cursor_block lacks the flag and so leaves the shared library in place.
  if (module && freeLibrary) kvp::dl::free_library(module);
  return status;
}

// A constant answer, so DBI_StartTran goes on to send its request.
std::int32_t DBI_IsConnInServerTrans(KvDbRequest*) { return 0; }

std::int32_t DBI_StartTran(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  if (DBI_IsConnInServerTrans(block)) return KVDB_OK;
  send(block, KVDB_REQ_START_TRAN);
  return block->status;
}

std::int32_t DBI_Commit(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_COMMIT);
  return block->status;
}

std::int32_t DBI_RollBack(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_ROLLBACK);
  return block->status;
}

std::int32_t DBI_CursorConnect(KvDbRequest* block, KvDbRequest** cursor) {
  if (cursor) *cursor = nullptr;
  if (!block || !cursor) return KVDB_ERROR;
  // The result of this request is not looked at; the next one's answer decides whether cursors
  // need a block of their own.
  send(block, KVDB_REQ_CURSOR_CONNECT);
  send(block, KVDB_REQ_CURSOR_SEPARATE);
  bool separate = block->answer != 0;
  block->answer = 0;
  // A failed question just means no separate block, so its error is wiped before it can be
  // mistaken for one of the connection. The call returns KVDB_OK, and a null *cursor covers both
  // no need and no success.
  block->status = KVDB_OK;
  block->sqlCode = KVDB_SQL_OK;
  if (separate) *cursor = cursor_block(block);
  return KVDB_OK;
}

// Two steps where DBI_CursorConnect needs one answer: the interface is asked first, and the second
// request is sent only after a yes. Unless both succeed *cursor stays null, and the block's status
// is reset as there.
std::int32_t DBI_RPCursorConnect(KvDbRequest* block, KvDbRequest** cursor) {
  if (cursor) *cursor = nullptr;
  if (!block || !cursor) return KVDB_ERROR;
  send(block, KVDB_REQ_RP_CURSOR_ASK);
  bool separate = block->status == KVDB_OK && block->answer != 0;
  if (separate) {
    send(block, KVDB_REQ_RP_CURSOR);
    separate = block->status == KVDB_OK;
  }
  block->answer = 0;
  block->status = KVDB_OK;
  block->sqlCode = KVDB_SQL_OK;
  if (separate) *cursor = cursor_block(block);
  return KVDB_OK;
}

// Always a new log-in, never a shared copy, since the extra parameter has to be part of the
// log-in. The new block is not stored in blobConnection here, so DBI_TerminateSQL on the first
// block does not end it unless the caller stores it there.
std::int32_t DBI_GetBlobConnect(KvDbRequest* block, KvDbRequest** blob) {
  if (blob) *blob = nullptr;
  if (!block || !blob) return KVDB_ERROR;
  *blob = login_again(block, u"KVBlobConnection=1");
  return *blob ? KVDB_OK : KVDB_ERROR;
}

std::int32_t DBI_SQLCacheStatistics(KvDbRequest* block, std::int32_t) {
  if (!block) return KVDB_ERROR;
  // No statement cache is kept: the statistics are the empty text.
  if (block->returnData) kvstg_fee(block->storage, block->returnData);
  // Even the empty text is an allocated copy, because the next call frees returnData.
  block->returnData = dup(block, u"");
  return KVDB_OK;
}

// A null text prepares the statement that the block already holds.
std::int32_t DBI_Prepare(KvDbRequest* block, const char16_t* text, std::int32_t flag) {
  if (!block) return KVDB_ERROR;
  set_statement(block, text);
  block->input1 = flag;
  send(block, KVDB_REQ_PREPARE);
  return block->status;
}

std::int32_t DBI_PrepareWithParms(KvDbRequest* block, const char16_t* text, shlist* parms,
                                  const char16_t* cursorName) {
  if (!block) return KVDB_ERROR;
  set_statement(block, text);
  // The block takes over parms: a different earlier list is freed now, and this one in
  // DBI_TerminateSQL. Passing the same list again is fine because of the comparison, and null
  // keeps the list from before. To free it earlier, use DBI_ReleaseInputParms.
  if (parms && block->inputParms && block->inputParms != parms) free_parms(block, block->inputParms);
  if (parms) block->inputParms = parms;
  block->input1 = reinterpret_cast<std::intptr_t>(cursorName);
  send(block, KVDB_REQ_PREPARE_PARMS);
  return block->status;
}

std::int32_t DBI_ProcPrepare(KvDbRequest* block, const char16_t* text, std::int32_t resultSet) {
  if (!block) return KVDB_ERROR;
  set_statement(block, text);
  // The input slots hold plain numbers here and pointers in other calls; the request code alone
  // tells the interface how to read them.
  block->input1 = resultSet;
  send(block, KVDB_REQ_PROC_PREPARE);
  return block->status;
}

std::int32_t DBI_Describe(KvDbRequest* block, std::int32_t flag, shlist** columns) {
  if (columns) *columns = nullptr;
  if (!block) return KVDB_ERROR;
  // Frees the list of the last description, so column pointers from an earlier call are dead from
  // here on. The list handed out stays the block's, and DBI_CleanUpColumnList frees it.
  free_columns(block);
  block->input1 = flag;
  send(block, KVDB_REQ_DESCRIBE);
  if (columns) *columns = block->columns;
  return block->status;
}

// A fixed chain of requests that stops at the first failure. The opening question can end it
// early: an answer of 0 returns its status and leaves the statement and the old column list
// untouched.
std::int32_t DBI_DescribeOutput(KvDbRequest* block, const char16_t* text) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_DESCRIBE_OUTPUT_ASK);
  if (block->status != KVDB_OK || block->answer == 0) {
    block->answer = 0;
    return block->status;
  }
  free_columns(block);
  set_statement(block, text);
  send(block, KVDB_REQ_DESCRIBE_PREPARE);
  if (block->status != KVDB_OK) return block->status;
  send(block, KVDB_REQ_DESCRIBE_SEPARATE);
  if (block->status != KVDB_OK) return block->status;
  send(block, KVDB_REQ_DESCRIBE_OUTPUT);
  if (block->status != KVDB_OK) return block->status;
  // The list is held over the closing request and put back, so it survives even if the interface
  // resets the field while it finishes.
  shlist* columns = block->columns;
  send(block, KVDB_REQ_DESCRIBE_END);
  block->columns = columns;
  return block->status;
}

std::int32_t DBI_DynamicBind(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_BIND);
  return block->status;
}

std::int32_t DBI_Execute(KvDbRequest* block, std::int32_t bind, const char16_t* text) {
  if (!block) return KVDB_ERROR;
  set_statement(block, text);
  // Binding has to follow the setting of the statement and precede the execution; if it fails
  // nothing is executed and its status is returned.
  if (bind) {
    send(block, KVDB_REQ_BIND);
    if (block->status != KVDB_OK) return block->status;
  }
  send(block, KVDB_REQ_EXECUTE);
  return block->status;
}

std::int32_t DBI_RuntimeExecute(KvDbRequest* block, const char16_t* cursorName, std::int32_t procedure,
                                const char16_t* text) {
  if (!block) return KVDB_ERROR;
  set_statement(block, text);
  block->input1 = reinterpret_cast<std::intptr_t>(cursorName);
  block->input2 = procedure;
  send(block, KVDB_REQ_RUNTIME_EXECUTE);
  return block->status;
}

// The count is narrowed from the answer whatever the status is, so check the status before
// trusting it.
std::int32_t DBI_Rows(KvDbRequest* block, std::int32_t* count) {
  if (count) *count = 0;
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_ROWS);
  if (count) *count = static_cast<std::int32_t>(block->answer);
  return block->status;
}

std::int32_t DBI_Cancel(KvDbRequest* block) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_CANCEL);
  return block->status;
}

std::int32_t DBI_GetTimestamp(KvDbRequest* block, char16_t* text, std::int32_t capacity) {
  // Empties the caller's buffer before any test, so it holds a valid text after each failure.
  // copy_to accepts a null buffer or a capacity of 0.
  copy_to(text, capacity, u"");
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_GET_TIMESTAMP);
  auto* given = reinterpret_cast<const char16_t*>(block->answer);
  if (block->status == KVDB_OK && given) copy_to(text, capacity, std::u16string_view(given, length(given)));
  return block->status;
}

std::int32_t DBI_GetIdentityValue(KvDbRequest* block, void* buffer, std::int32_t bufferLength, std::int32_t type,
                                  const char16_t* table, const char16_t* column, std::int32_t precision,
                                  std::int32_t* found) {
  if (found) *found = 0;
  if (!block) return KVDB_ERROR;
  // The arguments travel in a structure on this stack frame, and the interface writes found back
  // into it. That is why input1 is cleared after the request: its target ends with this call.
  KvDbIdentityArgs args{buffer, bufferLength, type, table, column, precision, 0};
  block->input1 = reinterpret_cast<std::intptr_t>(&args);
  send(block, KVDB_REQ_GET_IDENTITY);
  block->input1 = 0;
  if (found) *found = args.found;
  return block->status;
}

void DBI_CleanUpColumnList(KvDbRequest* block) {
  if (block) free_columns(block);
}

void DBI_ReleaseInputParms(KvDbRequest* block, shlist* parms) {
  if (!block || !parms) return;
  // If the block still holds this list it has to forget it, or DBI_TerminateSQL would free it a
  // second time. Another list is accepted too, provided that its memory came from the block's
  // storage.
  if (block->inputParms == parms) block->inputParms = nullptr;
  free_parms(block, parms);
}

// For requests that need no arguments beyond what the block already holds; the fetch calls below
// are this with a fixed code.
std::int32_t DBI_Direct(KvDbRequest* block, std::int32_t code) {
  if (!block) return KVDB_ERROR;
  send(block, code);
  return block->status;
}

std::int32_t DBI_FetchNext(KvDbRequest* block, shlist** columns) {
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_FETCH_NEXT);
  // The same list that DBI_Describe hands out, still owned by the block; it must not be freed by
  // the caller.
  if (columns) *columns = block->columns;
  return block->status;
}

std::int32_t DBI_RuntimeFetchNext(KvDbRequest* block) { return DBI_Direct(block, KVDB_REQ_RUNTIME_FETCH); }
std::int32_t DBI_FetchFirst(KvDbRequest* block) { return DBI_Direct(block, KVDB_REQ_FETCH_FIRST); }
std::int32_t DBI_FetchPrev(KvDbRequest* block) { return DBI_Direct(block, KVDB_REQ_FETCH_PREV); }
std::int32_t DBI_FetchLast(KvDbRequest* block) { return DBI_Direct(block, KVDB_REQ_FETCH_LAST); }

std::int32_t DBI_GetSelectItems(KvDbRequest* block, std::int32_t* count) {
  if (count) *count = 0;
  if (!block) return KVDB_ERROR;
  send(block, KVDB_REQ_SELECT_ITEMS);
  // The number arrives in the answer and is 0 when no interface is bound.
  if (count) *count = static_cast<std::int32_t>(block->answer);
  return block->status;
}

std::int32_t DBI_GetSelectInfo(KvDbRequest* block, RTDB_COLUMN_BUF* columns, std::int32_t count) {
  if (!block) return KVDB_ERROR;
  block->input1 = reinterpret_cast<std::intptr_t>(columns);
  block->input2 = count;
  send(block, KVDB_REQ_SELECT_INFO);
  return block->status;
}

// Fills the same two slots as DBI_GetSelectInfo, the array and its number of entries, and differs
// in the request code alone.
std::int32_t DBI_BindSelectBuffer(KvDbRequest* block, RTDB_COLUMN_BUF* columns, std::int32_t count) {
  if (!block) return KVDB_ERROR;
  block->input1 = reinterpret_cast<std::intptr_t>(columns);
  block->input2 = count;
  send(block, KVDB_REQ_BIND_SELECT);
  return block->status;
}

std::int32_t DBI_ReadBlob(KvDbRequest* block, kvstg_context* storage, kvstg_pool* pool, const char16_t* column,
                          const char16_t* table, const char16_t* where, void** blob) {
  if (blob) *blob = nullptr;
  if (!block) return KVDB_ERROR;
  // Storage and pool go together: without a storage both come from the block, and a pool passed
  // alone is ignored, since it would belong to some other storage.
  KvDbBlobArgs args{storage ? storage : block->storage, storage ? pool : block->pool, column, table, where, nullptr};
  block->input1 = reinterpret_cast<std::intptr_t>(&args);
  send(block, KVDB_REQ_READ_BLOB);
  block->input1 = 0;
  // The answer counts as a blob only after success; on failure the caller keeps the null from the
  // start.
  if (blob && block->status == KVDB_OK) *blob = reinterpret_cast<void*>(block->answer);
  block->answer = 0;
  return block->status;
}

std::int32_t DBI_WriteBlob(KvDbRequest* block, kvstg_context* storage, kvstg_pool* pool, const char16_t* column,
                           const char16_t* table, const char16_t* where, const void* blob) {
  if (!block) return KVDB_ERROR;
  // The same structure as for reading, with the blob to write in its last member, which
  // DBI_ReadBlob leaves null.
  KvDbBlobArgs args{storage ? storage : block->storage, storage ? pool : block->pool, column, table, where, blob};
  block->input1 = reinterpret_cast<std::intptr_t>(&args);
  send(block, KVDB_REQ_WRITE_BLOB);
  block->input1 = 0;
  block->answer = 0;
  return block->status;
}

// The result is 1 for success and 0 for failure, not a KVDB_ status as in most calls here. A null
// block gives 0 as well.
std::int32_t DBI_RPC_DoCall(KvDbRequest* block, const char16_t* name, shlist* parms, std::int32_t returnType,
                            void** returnBuffer, std::int32_t returnSize) {
  if (!block) return 0;
  KvDbRpcArgs args{name, parms, returnType, returnBuffer, returnSize};
  block->input1 = reinterpret_cast<std::intptr_t>(&args);
  send(block, KVDB_REQ_RPC_CALL);
  block->input1 = 0;
  return block->status == KVDB_OK ? 1 : 0;
}

// The caller puts the request code and its inputs into the block beforehand; send merely stores
// the same code again. Without a block or a router the result is 0, so only the status tells that
// from a real 0.
std::intptr_t DBI_AttrInfo(KvDbRequest* block) {
  if (!block) return 0;
  send(block, block->opCode);
  return block->answer;
}

std::intptr_t DBI_DatabaseInfo(KvDbRequest* block) { return DBI_AttrInfo(block); }

}  // extern "C"

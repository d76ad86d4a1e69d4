// Synchronisation client objects.
#include "base/sync/ferrysync.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/heap/kvheap.h"
#include "base/settings/settings.h"
#include "base/strings/kvstgstr.h"
#include "base/values/values.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

const kvp::res::StringEntry kStrings[] = {
    {KV_STR_SYNC_REVISION, u"Error reading ObjectRevision value."},
    {KV_STR_SYNC_DATASOURCE, u"Datasource property is required."},
    {KV_STR_SYNC_PUBLICATION, u"Publication property is required."},
    {KV_STR_SYNC_FYUSER, u"FyUser property is required."},
    {KV_STR_SYNC_NOAGENT, u"WARNING: Unable to determine path to ferryagent.exe."},
    {KV_STR_SYNC_VERSION, u"FYServerVersion must be specified."},
    {KV_STR_SYNC_QUOTE, u"%s property must not contain a quotation mark."},
};

}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)

namespace {

using std::u16string;
using std::u16string_view;

// Must stay lower case, since SetCommandLine looks for it in a lowered copy of the text and steps
// over it with a literal 14, its length.
constexpr char16_t kProgram[] = u"ferryagent.exe";

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

bool is_empty(const char16_t* t) { return !t || !*t; }
u16string_view view(const char16_t* t) { return t ? u16string_view(t) : u16string_view(); }

// Returns a zero-terminated block from KvHeap that the caller owns, or null. The size limit keeps
// the byte count, (size + 1) * 2, within 32 bits.
char16_t* copy_of(u16string_view text) {
  if (text.size() >= 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((text.size() + 1) * 2)));
  if (!block) return nullptr;
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * 2);
  block[text.size()] = 0;
  return block;
}

// Overwrites a text before its block is freed. The volatile pointer keeps the compiler from
// dropping writes to memory that nothing reads again.
void wipe(char16_t* text) {
  if (!text) return;
  volatile char16_t* p = text;
  while (*p) *p++ = 0;
}

void wipe(u16string& text) {
  volatile char16_t* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

// The wipe has to come before the free. The field is nulled, so the destructor and later setters
// do not meet the old pointer again.
void release(char16_t*& field, bool secret = false) {
  if (secret) wipe(field);
  KvHeap_free(field);
  field = nullptr;
}

// The set operations: a copy of text in a new block (null frees the field).
std::int32_t set_field(char16_t*& field, const char16_t* text, bool secret = false) {
  char16_t* copy = nullptr;
  // The copy is made before the old block is released: on failure the field keeps its value, and
  // text may point into the field itself, as in SetHost(GetHost()). The result is 1, or -1 without
  // memory.
  if (text && !(copy = copy_of(text))) return -1;
  release(field, secret);
  field = copy;
  return 1;
}

// Folds ASCII letters only, one unit for one, so a position found in the result is also valid in
// the input; SetCommandLine relies on that.
u16string lower(u16string_view text) {
  u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

bool ends_with_nocase(u16string_view text, u16string_view tail) {
  return text.size() >= tail.size() && lower(text.substr(text.size() - tail.size())) == lower(tail);
}

// ---- Registry -----------------------------------------------------------------

template <class T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p_) p_->Release();
  }
  // Meant for an empty holder: the callee overwrites the pointer without the holder releasing what
  // it held before.
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The copy supplies the terminator a view may lack. Failure shows as an empty holder, which
// callers test through the returned reference.
Held<ISH_String>& text_object(Held<ISH_String>& holder, u16string_view text) {
  u16string t(text);
  CreateString(t.c_str(), holder.out());
  return holder;
}

// A store over HKEY_CURRENT_USER\path; false when it cannot be had.
bool open_user_key(u16string_view path, kvp::REGSAM access, Held<ISH_Registry>& out) {
  Held<ISH_String> name;
  if (!text_object(name, path)) return false;
  return KV_CreateNTRegistry(kvp::HKEY_CURRENT_USER, name.get(), access, out.out()) >= 0 && out;
}

bool open_key_in(kvp::HKEY root, u16string_view path, Held<ISH_Registry>& out) {
  Held<ISH_String> name;
  if (!text_object(name, path)) return false;
  return KV_CreateNTRegistry(root, name.get(), kvp::KEY_QUERY_VALUE, out.out()) >= 0 && out;
}

bool write_text(ISH_Registry* key, const char16_t* name, const char16_t* text) {
  Held<ISH_String> n, t;
  if (!text_object(n, name) || !text_object(t, view(text))) return false;
  return key->SetStringValue(n.get(), t.get()) >= 0;
}

bool write_long(ISH_Registry* key, const char16_t* name, std::int32_t value) {
  Held<ISH_String> n;
  return text_object(n, name) && key->SetLongValue(n.get(), value) >= 0;
}

// The text value, or false when it cannot be read.
bool read_text(ISH_Registry* key, const char16_t* name, u16string* out) {
  Held<ISH_String> n, t;
  // On failure out keeps its old content; a value object without text reads as empty.
  if (!text_object(n, name) || key->GetStringValue(n.get(), t.out()) < 0 || !t) return false;
  const char16_t* text = nullptr;
  t->GetText(&text);
  *out = text ? text : u"";
  return true;
}

bool read_long(ISH_Registry* key, const char16_t* name, std::int32_t* out) {
  Held<ISH_String> n;
  return text_object(n, name) && key->GetLongValue(n.get(), out) >= 0;
}

u16string message_text(std::uint32_t id) { return u16string(kvp::res::find_string(own_module(), id)); }

void report(CKV_SyncBase& o, std::uint32_t id) {
  const u16string text = message_text(id);
  o.AppendMessage(text.c_str(), 1);
}

void registry_error(CKV_SyncBase& o, u16string_view path) {
  o.AppendMessage(u"Error reading registry key: ", 1);
  const u16string p(path);
  o.AppendMessage(p.c_str(), 1);
}

// A value that is to go between quotation marks holds one where it may not.
bool refuse_quote(CKV_SyncBase& o, const char16_t* value, const char16_t* property, bool endsMayQuote = false) {
  u16string_view v = view(value);
  // BuildCommandLine strips one mark at either end of such a value, so those two are let through:
  // "a=b" passes, a"b is refused.
  if (endsMayQuote) {
    if (!v.empty() && v.front() == u'"') v.remove_prefix(1);
    if (!v.empty() && v.back() == u'"') v.remove_suffix(1);
  }
  if (v.find(u'"') == u16string_view::npos) return false;
  u16string text = message_text(KV_STR_SYNC_QUOTE);
  const std::size_t at = text.find(u"%s");
  // The message gets the property's name and not its value, so a password does not end up in the
  // message text.
  if (at != u16string::npos) text.replace(at, 2, property);
  o.AppendMessage(text.c_str(), 1);
  return true;
}

// Closes a quoted part: backslashes just before the closing quotation mark
// are doubled, so that they stay backslashes.
void close_quote(u16string& line, std::size_t contentStart) {
  std::size_t n = 0;
  while (line.size() > contentStart + n && line[line.size() - 1 - n] == u'\\') ++n;
  line.append(n, u'\\');
  line += u'"';
}

void append_quoted(u16string& line, u16string_view text) {
  line += u'"';
  const std::size_t start = line.size();
  line += text;
  close_quote(line, start);
}

// One row for a server version: the registry key whose Location value gives a base folder, and the
// part between that folder and the program name.
struct AgentLocation {
  std::int32_t version;
  const char16_t* key;
  const char16_t* folder;
};

constexpr AgentLocation kLocations[] = {
    {8, u"Software\\Halcyra\\Corvid Server\\8.0", u"\\win32\\"},
    {9, u"Software\\Halcyra\\Corvid Server\\9.0", u"\\win32\\"},
    {10, u"Software\\Halcyra\\Corvid SQL\\10.0", u"\\win32\\"},
    {11, u"Software\\Halcyra\\Corvid SQL\\11.0", u"\\Bin32\\"},
    {12, u"Software\\Halcyra\\Corvid SQL\\12.0", u"\\Bin32\\"},
};

// The revision of a derived object: keyPath\subkey's "ObjectRevision".
std::int32_t read_revision(CKV_SyncBase& o, const char16_t* subkey, std::int32_t* out) {
  // Set to -1 first, so a caller that ignores the result still sees no valid revision; with a null
  // out the call merely tells whether the value can be read.
  if (out) *out = -1;
  const u16string path = u16string(view(o.keyPath)) + u"\\" + subkey;
  Held<ISH_Registry> key;
  if (!open_user_key(path, kvp::KEY_QUERY_VALUE, key)) {
    registry_error(o, path);
    return -1;
  }
  std::int32_t revision = 0;
  if (!read_long(key.get(), u"ObjectRevision", &revision)) {
    report(o, KV_STR_SYNC_REVISION);
    return -1;
  }
  if (out) *out = revision;
  return 1;
}

}  // namespace

// ---- CKV_SyncBase -------------------------------------------------------------

CKV_SyncBase::CKV_SyncBase() : module(own_module()) {
  // A null message means the allocation failed; the factories check for it and delete the object.
  message = static_cast<char16_t*>(KvHeap_calloc(messageCapacity, sizeof(char16_t)));
}

CKV_SyncBase::~CKV_SyncBase() {
  for (char16_t** field : {&fyUser, &host, &port, &publication, &logFileName, &loggingOptions, &additionalOptions,
                           &extendedOptions, &message})
    release(*field);
  release(newFyPassword, true);
}

// Being noexcept, a null result makes the new expression yield null without running a constructor,
// which is what the factories test.
void* CKV_SyncBase::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}

void CKV_SyncBase::operator delete(void* block) { KvHeap_free(block); }

// Opens path, creates subkey under it and writes the settings both derived classes share. The
// result tells whether the subkey was reached; the results of the single writes are not looked at.
// None of the password fields is among the values.
std::int32_t CKV_SyncBase::SaveToRegistry(const char16_t* path, const char16_t* subkey) {
  Held<ISH_Registry> key, sub;
  Held<ISH_String> subName;
  bool ok = open_user_key(view(path), kvp::KEY_ALL_ACCESS, key) && text_object(subName, view(subkey));
  ok = ok && key->CreateKey(subName.get(), kvp::KEY_WRITE, sub.out()) >= 0 && sub;
  if (!ok) {
    registry_error(*this, u16string(view(path)) + u"\\" + u16string(view(subkey)));
    return -1;
  }
  ISH_Registry* k = sub.get();
  write_text(k, u"Publication", publication);
  write_text(k, u"FyUser", fyUser);
  write_text(k, u"Host", host);
  write_text(k, u"Port", port);
  write_text(k, u"LoggingOptions", loggingOptions);
  write_text(k, u"LogFileName", logFileName);
  write_text(k, u"AdditionalOptions", additionalOptions);
  write_text(k, u"ExtendedOptions", extendedOptions);
  write_long(k, u"FYServerVersion", serverVersion);
  write_long(k, u"UseWindow", useWindow);
  write_long(k, u"UseLogFile", useLogFile);
  write_long(k, u"ProcessOption", processOption);
  write_long(k, u"ObjectRevision", objectRevision);
  return 1;
}

std::int32_t CKV_SyncBase::LoadFromRegistry(const char16_t* path) {
  Held<ISH_Registry> key;
  if (!open_user_key(view(path), kvp::KEY_QUERY_VALUE, key)) {
    registry_error(*this, view(path));
    return -1;
  }
  struct TextValue {
    const char16_t* name;
    std::int32_t (CKV_SyncBase::*set)(const char16_t*);
  };
  static constexpr TextValue kTexts[] = {
      {u"Publication", &CKV_SyncBase::SetPublication},
      {u"FyUser", &CKV_SyncBase::SetFyUser},
      {u"Host", &CKV_SyncBase::SetHost},
      {u"Port", &CKV_SyncBase::SetPort},
      {u"LoggingOptions", &CKV_SyncBase::SetLoggingOptions},
      {u"LogFileName", &CKV_SyncBase::SetLogFileName},
      {u"AdditionalOptions", &CKV_SyncBase::SetAdditionalOptions},
      {u"ExtendedOptions", &CKV_SyncBase::SetExtendedOptions},
  };
  for (const TextValue& v : kTexts) {
    u16string text;
    // The text goes through the setter, which makes the object's own copy. A value that cannot be
    // read leaves the current field as it is.
    if (read_text(key.get(), v.name, &text)) (this->*v.set)(text.c_str());
  }
  read_long(key.get(), u"FYServerVersion", &serverVersion);
  read_long(key.get(), u"UseWindow", &useWindow);
  read_long(key.get(), u"UseLogFile", &useLogFile);
  read_long(key.get(), u"ProcessOption", &processOption);
  read_long(key.get(), u"ObjectRevision", &objectRevision);
  return 1;
}

// The base has no subkey to read from; the derived classes answer with their own through
// read_revision. -100 differs from the -1 of a failed read.
std::int32_t CKV_SyncBase::GetObjectRevision(std::int32_t*) { return -100; }

// The getters return the object's own block, which may be null; it is good until the field is set
// again or the object is destroyed.
const char16_t* CKV_SyncBase::GetFyUser() { return fyUser; }
std::int32_t CKV_SyncBase::SetFyUser(const char16_t* text) { return set_field(fyUser, text); }
const char16_t* CKV_SyncBase::GetHost() { return host; }
std::int32_t CKV_SyncBase::SetHost(const char16_t* text) { return set_field(host, text); }
const char16_t* CKV_SyncBase::GetPort() { return port; }
std::int32_t CKV_SyncBase::SetPort(const char16_t* text) { return set_field(port, text); }
const char16_t* CKV_SyncBase::GetPublication() { return publication; }
std::int32_t CKV_SyncBase::SetPublication(const char16_t* text) { return set_field(publication, text); }
const char16_t* CKV_SyncBase::GetLogFileName() { return logFileName; }
std::int32_t CKV_SyncBase::SetLogFileName(const char16_t* text) { return set_field(logFileName, text); }
const char16_t* CKV_SyncBase::GetLoggingOptions() { return loggingOptions; }
std::int32_t CKV_SyncBase::SetLoggingOptions(const char16_t* text) { return set_field(loggingOptions, text); }
const char16_t* CKV_SyncBase::GetAdditionalOptions() { return additionalOptions; }
std::int32_t CKV_SyncBase::SetAdditionalOptions(const char16_t* text) { return set_field(additionalOptions, text); }
const char16_t* CKV_SyncBase::GetExtendedOptions() { return extendedOptions; }
std::int32_t CKV_SyncBase::SetExtendedOptions(const char16_t* text) { return set_field(extendedOptions, text); }
std::int32_t CKV_SyncBase::SetNewFypass(const char16_t* text) { return set_field(newFyPassword, text, true); }
const char16_t* CKV_SyncBase::GetMessage() { return message; }

// With append 0 the text replaces the message; otherwise it follows the old one after a line
// break, which is left out when the old one is empty.
std::int32_t CKV_SyncBase::AppendMessage(const char16_t* text, std::int32_t append) {
  const u16string_view add = view(text);
  const u16string_view old = append && message ? u16string_view(message) : u16string_view();
  // The joined text is built apart and copied last, so text may point into message, and a failed
  // allocation leaves the old message intact.
  u16string joined(old);
  if (append && !old.empty()) joined += u"\r\n";
  joined += add;
  if (joined.size() + 1 > messageCapacity || !message) {
    // Grows with 1000 characters to spare, so that short additions need no new block: a joined
    // text of 1500 gets 2501. The limit below keeps the size in bytes within 0x7FFFFFF0.
    const std::uint64_t capacity = joined.size() + 1 + 1000;
    if (capacity > 0x7FFFFFF0u / 2) return -1;
    auto* bigger = static_cast<char16_t*>(KvHeap_calloc(static_cast<std::uint32_t>(capacity), sizeof(char16_t)));
    if (!bigger) return -1;
    KvHeap_free(message);
    message = bigger;
    messageCapacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(message, joined.data(), joined.size() * 2);
  message[joined.size()] = 0;
  return 1;
}

// ---- CKV_FySync ---------------------------------------------------------------

CKV_FySync::CKV_FySync() = default;

CKV_FySync::~CKV_FySync() {
  for (char16_t** field : {&dbUser, &dataSource, &dbKey, &programPath, &windowClass}) release(*field);
  release(dbPassword, true);
  // Both texts hold the passwords that were set when they were built, so they are wiped like
  // dbPassword.
  release(commandLine, true);
  release(arguments, true);
}

std::int32_t CKV_FySync::GetObjectRevision(std::int32_t* out) { return read_revision(*this, u"Ferrylink", out); }

std::int32_t CKV_FySync::SaveSettings() {
  // The base call must come first, since it creates the subkey that is opened again below for the
  // two values of this class.
  const std::int32_t result = SaveToRegistry(keyPath, u"Ferrylink");
  if (result != 1) return result;
  const u16string path = u16string(view(keyPath)) + u"\\Ferrylink";
  Held<ISH_Registry> key;
  if (!open_user_key(path, kvp::KEY_ALL_ACCESS, key)) {
    registry_error(*this, path);
    return -1;
  }
  write_text(key.get(), u"DbUser", dbUser);
  write_text(key.get(), u"Datasource", dataSource);
  return result;
}

std::int32_t CKV_FySync::LoadSettings() {
  const u16string path = u16string(view(keyPath)) + u"\\Ferrylink";
  const std::int32_t result = LoadFromRegistry(path.c_str());
  if (result != 1) return result;
  Held<ISH_Registry> key;
  // The base values alone decide the result; if this second open fails, DbUser and Datasource keep
  // what they had.
  if (open_user_key(path, kvp::KEY_QUERY_VALUE, key)) {
    u16string text;
    if (read_text(key.get(), u"DbUser", &text)) SetDbUser(text.c_str());
    if (read_text(key.get(), u"Datasource", &text)) SetDataSource(text.c_str());
  }
  return result;
}

const char16_t* CKV_FySync::GetDbUser() { return dbUser; }
std::int32_t CKV_FySync::SetDbUser(const char16_t* text) { return set_field(dbUser, text); }
const char16_t* CKV_FySync::GetDataSource() { return dataSource; }
std::int32_t CKV_FySync::SetDataSource(const char16_t* text) { return set_field(dataSource, text); }
const char16_t* CKV_FySync::GetDbPassword() { return dbPassword; }
std::int32_t CKV_FySync::SetDbPassword(const char16_t* text) { return set_field(dbPassword, text, true); }
const char16_t* CKV_FySync::GetDbKey() { return dbKey; }
std::int32_t CKV_FySync::SetDbKey(const char16_t* text) { return set_field(dbKey, text); }
const char16_t* CKV_FySync::GetWindowClass() { return windowClass; }
const char16_t* CKV_FySync::GetArguments() { return arguments; }

// Sets programPath from the registry by serverVersion. Version 11 with a Location of D:\corvid
// gives D:\corvid\Bin32\ferryagent.exe. An unknown version ends in -1 with a message, while a
// known one without a readable Location still succeeds, with the bare program name and a warning.
std::int32_t CKV_FySync::FindAgentPath(const char16_t** out) {
  if (out) *out = nullptr;
  const AgentLocation* location = nullptr;
  for (const AgentLocation& l : kLocations)
    if (l.version == serverVersion) location = &l;
  if (!location) {
    report(*this, KV_STR_SYNC_VERSION);
    return -1;
  }
  u16string path;
  // The user's own key wins over the machine's, as the loop stops at the first Location it can
  // read.
  for (kvp::HKEY root : {kvp::HKEY_CURRENT_USER, kvp::HKEY_LOCAL_MACHINE}) {
    Held<ISH_Registry> key;
    u16string folder;
    if (open_key_in(root, location->key, key) && read_text(key.get(), u"Location", &folder)) {
      path = folder + location->folder + kProgram;
      break;
    }
  }
  if (path.empty()) {
    report(*this, KV_STR_SYNC_NOAGENT);
    path = kProgram;  // run from the folders of PATH
  }
  if (set_field(programPath, path.c_str()) < 0) return -1;
  if (out) *out = programPath;
  return 1;
}

std::int32_t CKV_FySync::GetAgentPath(const char16_t** out) {
  if (out) *out = nullptr;
  const std::int32_t result = FindAgentPath(nullptr);
  if (out) *out = programPath;
  return result;
}

// Builds the full command line and, from the same text, the arguments without the program. Missing
// or refused properties set failed instead of returning, so one call can report several problems
// in the message; the line is then wiped and -1 returned. Earlier pointers to commandLine and
// arguments are dead once this starts.
std::int32_t CKV_FySync::BuildCommandLine(const char16_t** out, std::int32_t ping) {
  release(commandLine, true);
  release(arguments, true);
  if (out) *out = nullptr;
  const std::int32_t found = FindAgentPath(nullptr);
  if (found != 1) return found;

  bool failed = false;
  // Values that go between quotation marks.
  failed |= refuse_quote(*this, dataSource, u"Datasource");
  // The compound assignment evaluates its right side even when failed is already true, so each
  // check can add its own message.
  failed |= refuse_quote(*this, dbUser, u"DbUser");
  failed |= refuse_quote(*this, dbPassword, u"DbPassword");
  failed |= refuse_quote(*this, dbKey, u"DbKey");
  failed |= refuse_quote(*this, authParameters, u"AuthenticationParameters", true);
  failed |= refuse_quote(*this, fyPassword, u"FyPassword");
  failed |= refuse_quote(*this, newFyPassword, u"NewFyPassword");
  if (useLogFile == 1) failed |= refuse_quote(*this, logFileName, u"LogFileName");
  failed |= refuse_quote(*this, host, u"Host");
  failed |= refuse_quote(*this, port, u"Port");
  failed |= refuse_quote(*this, extendedOptions, u"ExtendedOptions", true);

  // One block large enough for everything, so that growing leaves no copy of
  // a password behind.
  std::size_t room = 512;
  // Twice the length covers a value made of backslashes that close_quote doubles, and the second
  // use of publication and fyUser in the window class; the 16 and the 512 take the switches and
  // fixed words.
  for (const char16_t* t : {static_cast<const char16_t*>(programPath), static_cast<const char16_t*>(dataSource),
                            static_cast<const char16_t*>(dbUser), static_cast<const char16_t*>(dbPassword),
                            static_cast<const char16_t*>(dbKey), authParameters, static_cast<const char16_t*>(publication),
                            static_cast<const char16_t*>(fyUser), fyPassword, static_cast<const char16_t*>(newFyPassword),
                            static_cast<const char16_t*>(windowClass), static_cast<const char16_t*>(logFileName),
                            static_cast<const char16_t*>(loggingOptions), static_cast<const char16_t*>(host),
                            static_cast<const char16_t*>(port), static_cast<const char16_t*>(extendedOptions),
                            static_cast<const char16_t*>(additionalOptions)})
    room += 2 * view(t).size() + 16;
  u16string line;
  line.reserve(room);
  line += view(programPath);
  const std::size_t programLength = line.size();
  if (ping) line += u" -pi";

  // The connection string.
  line += u" -c \"";
  const std::size_t connection = line.size();
  // Adds name and value with a semicolon between parts; empty values vanish whole. A source demo
  // and a user amy give DSN=demo;UID=amy.
  const auto part = [&](u16string_view name, const char16_t* value) {
    if (is_empty(value)) return;
    if (line.size() > connection) line += u';';
    line += name;
    line += value;
  };
  if (is_empty(dataSource)) {
    report(*this, KV_STR_SYNC_DATASOURCE);
    failed = true;
  } else {
    const u16string_view ds = dataSource;
    // A name ending in .dsn in any case, or one that starts like C:\, is a file and goes in as
    // FILEDSN. The length test comes first to keep the indexing in range.
    const bool fileDsn = ends_with_nocase(ds, u".dsn") ||
                         (ds.size() >= 3 && ((ds[0] >= u'a' && ds[0] <= u'z') || (ds[0] >= u'A' && ds[0] <= u'Z')) &&
                          ds[1] == u':' && ds[2] == u'\\');
    part(fileDsn ? u"FILEDSN=" : u"DSN=", dataSource);
  }
  part(u"UID=", dbUser);
  part(u"PWD=", dbPassword);
  part(u"DBKEY=", dbKey);
  close_quote(line, connection);
  line += u' ';

  if (!is_empty(authParameters)) {
    // In quotation marks; the text's own marks at either end stand for them.
    u16string_view ap = authParameters;
    if (ap.front() == u'"') ap.remove_prefix(1);
    if (!ap.empty() && ap.back() == u'"') ap.remove_suffix(1);
    line += u" -ap ";
    append_quoted(line, ap);
  }
  if (is_empty(publication)) {
    report(*this, KV_STR_SYNC_PUBLICATION);
    failed = true;
  } else {
    line += u" -n ";
    line += publication;
  }
  if (is_empty(fyUser)) {
    report(*this, KV_STR_SYNC_FYUSER);
    failed = true;
  } else {
    line += u" -u ";
    line += fyUser;
  }
  // Unlike the new password, an empty one still counts here and gives -mp with an empty pair of
  // marks; null leaves the switch out.
  if (fyPassword) {
    line += u" -mp ";
    append_quoted(line, fyPassword);
  }
  if (!is_empty(newFyPassword)) {
    line += u" -mn ";
    append_quoted(line, newFyPassword);
  }

  // Made once and then reused, until SetCommandLine releases it. It takes the publication up to
  // the first comma: sales,stock and amy give sales_amy_sync.
  if (!windowClass) {
    u16string made;
    if (is_empty(publication)) {
      made = u"Defaultpub_";
    } else {
      const u16string_view p = publication;
      made = p.substr(0, p.find(u','));
    }
    made += u'_';
    made += is_empty(fyUser) ? u16string_view(u"Defaultuser") : u16string_view(fyUser);
    made += u"_sync";
    set_field(windowClass, made.c_str());
  }
  if (!is_empty(windowClass)) {
    line += u" -wc ";
    line += windowClass;
  }

  if (useLogFile == 1 && !is_empty(logFileName)) {
    line += u" -o ";
    append_quoted(line, logFileName);
  }
  if (!is_empty(loggingOptions)) {
    // These options come as free text, so a blank is put in front when they bring none; otherwise
    // they could run into the previous switch.
    if (loggingOptions[0] != u' ') line += u' ';
    line += loggingOptions;
    line += u' ';
  }

  // The extended part: the address, then the extended options.
  const bool hasHost = !is_empty(host), hasPort = !is_empty(port), hasExtended = !is_empty(extendedOptions);
  // A host db1, port 1234 and options a=b give -e "adr='host=db1;PORT=1234';a=b". The semicolons
  // go in only between parts that are present, which is why start is kept for comparison.
  if (hasHost || hasPort || hasExtended) {
    line += u" -e \"";
    const std::size_t start = line.size();
    if (hasHost || hasPort) {
      line += u"adr='";
      if (hasHost) {
        line += u"host=";
        line += host;
      }
      if (hasPort) {
        if (hasHost) line += u';';
        line += u"PORT=";
        line += port;
      }
      line += u'\'';
    }
    if (hasExtended) {
      // The options' own quotation marks at either end stand for the part's.
      u16string_view ext = extendedOptions;
      if (ext.front() == u'"') ext.remove_prefix(1);
      if (!ext.empty() && ext.back() == u'"') ext.remove_suffix(1);
      if (line.size() > start) line += u';';
      line += ext;
    }
    close_quote(line, start);
  }

  if (!is_empty(additionalOptions)) {
    if (additionalOptions[0] != u' ') line += u' ';
    line += additionalOptions;
    if (line.back() != u' ') line += u' ';
  }
  if (processOption == 1) line += u" -ds ";
  if (processOption == 2) line += u" -uo ";
  line += u" -q -k ";
  // The free options may already carry these two, so they are added only when the line does not
  // contain them.
  if (line.find(u" -op") == u16string::npos) line += u" -op ";
  if (line.find(u" -ow") == u16string::npos) line += u" -ow ";

  std::int32_t result = -1;
  if (!failed) {
    commandLine = copy_of(line);
    // The tail begins right after the program, so it starts with a blank; SetArguments and
    // SetCommandLine keep that form too.
    arguments = copy_of(u16string_view(line).substr(programLength));
    if (commandLine && arguments) {
      result = 1;
      if (out) *out = commandLine;
    } else {
      release(commandLine, true);
      release(arguments, true);
    }
  }
  // The working line holds the passwords, so it is wiped on success and failure alike.
  wipe(line);
  return result;
}

// Splits a given command line into programPath and arguments instead of building it from
// properties. commandLine stays null afterwards, and windowClass is dropped, so a later build
// makes a new one.
std::int32_t CKV_FySync::SetCommandLine(const char16_t* text) {
  release(windowClass);
  release(commandLine, true);
  release(arguments, true);
  const u16string_view given = view(text);
  u16string low = lower(given);
  std::size_t end = u16string::npos;
  std::size_t at = low.find(kProgram);
  if (at != u16string::npos) {
    // For C:\My Apps\ferryagent.exe -n p the name starts at 11 and ends at 25. Looking for the
    // blank from there on keeps the one inside My Apps in the path.
    end = at + 14;
  } else {
    at = low.find(u"ferryagent ");
    // The short name needs a blank and something after it; 10 is its length without the blank.
    if (at != u16string::npos && at + 11 < low.size()) end = at + 10;
  }
  std::int32_t result;
  std::size_t restStart = 0;
  if (end != u16string::npos) {
    const std::size_t space = given.find(u' ', end);
    const std::size_t pathEnd = space == u16string::npos ? given.size() : space;
    if (set_field(programPath, u16string(given.substr(0, pathEnd)).c_str()) < 0) return -1;
    restStart = space == u16string::npos ? given.size() : space + 1;
    result = 1;
  } else {
    result = FindAgentPath(nullptr);
  }
  const u16string_view rest = given.substr(restStart);
  const u16string restLow = lower(rest);
  u16string args = u" ";
  args.reserve(rest.size() + 32);
  args += rest;
  if (restLow.find(u" -op") == u16string::npos) args += u" -op ";
  if (restLow.find(u" -ow") == u16string::npos) args += u" -ow ";
  if (restLow.find(u" -q ") == u16string::npos) args += u" -q";
  if (restLow.find(u" -k ") == u16string::npos) args += u" -k";
  arguments = copy_of(args);
  wipe(args);
  wipe(low);
  if (!arguments) return -1;
  return result;
}

std::int32_t CKV_FySync::SetArguments(const char16_t* text) {
  if (is_empty(text)) return -1;
  release(commandLine, true);
  u16string args;
  if (text[0] != u' ') args = u" ";
  args += text;
  char16_t* copy = copy_of(args);
  wipe(args);
  if (!copy) return -1;
  // Released after the copy is made, so text may be what GetArguments returned, and a failed
  // allocation keeps the old arguments.
  release(arguments, true);
  arguments = copy;
  return 1;
}

// Puts the handle as hexadecimal behind -wh in the arguments, replacing an earlier one. Without a
// handle or arguments there is nothing to do, which counts as success. commandLine is not touched.
std::int32_t CKV_FySync::SetWindowHandle(std::uint32_t handle) {
  if (!handle || !arguments) return 1;
  char hex[9];
  int n = 0;
  // Digits come out lowest first, at most eight for 32 bits, and the loop below turns them round:
  // 0x1A2B is stored as b2a1 and read back as 1a2b.
  for (std::uint32_t v = handle; v; v >>= 4) hex[n++] = "0123456789abcdef"[v & 15];
  u16string value;
  while (n) value += static_cast<char16_t>(hex[--n]);
  u16string args = arguments;
  const std::size_t at = args.find(u" -wh ");
  if (at != u16string::npos) {
    const std::size_t start = at + 5;
    std::size_t stop = args.find(u' ', start);
    if (stop == u16string::npos) stop = args.size();
    args.replace(start, stop - start, value);
  } else {
    args += u" -wh ";
    args += value;
  }
  char16_t* copy = copy_of(args);
  wipe(args);
  if (!copy) return -1;
  release(arguments, true);
  arguments = copy;
  return 1;
}

// ---- CKV_FbSync ---------------------------------------------------------------

CKV_FbSync::CKV_FbSync() = default;
CKV_FbSync::~CKV_FbSync() { release(text); }

std::int32_t CKV_FbSync::GetObjectRevision(std::int32_t* out) { return read_revision(*this, u"Featherbase", out); }
std::int32_t CKV_FbSync::SaveSettings() { return SaveToRegistry(keyPath, u"Featherbase"); }

std::int32_t CKV_FbSync::LoadSettings() {
  const u16string path = u16string(view(keyPath)) + u"\\Featherbase";
  return LoadFromRegistry(path.c_str());
}

const char16_t* CKV_FbSync::GetText() { return text; }

// ---- Factories ----------------------------------------------------------------

extern "C" {

// Both failures, no memory for the object and no message block, come back as E_FAIL with a null in
// out. On success the caller owns the object and gives it back to CKV_FySync_Destroy.
kvp::HRESULT CKV_FySync_Factory(CKV_FySync** out) {
  if (!out) return kvp::E_POINTER;
  *out = new CKV_FySync;
  if (*out && !(*out)->message) {
    delete *out;
    *out = nullptr;
  }
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

kvp::HRESULT CKV_FbSync_Factory(CKV_FbSync** out) {
  if (!out) return kvp::E_POINTER;
  *out = new CKV_FbSync;
  if (*out && !(*out)->message) {
    delete *out;
    *out = nullptr;
  }
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

std::int32_t CKV_FySync_Destroy(CKV_FySync* object) {
  // Deleting null does nothing, so a null pointer is accepted here; the class's operator delete
  // returns the block to KvHeap.
  delete object;
  return 0;
}

std::int32_t CKV_FbSync_Destroy(CKV_FbSync* object) {
  delete object;
  return 0;
}

}  // extern "C"

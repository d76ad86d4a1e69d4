// The synchronisation objects: their settings objects, the fields copied to
// and from them, the registry, and the runs of the client program.
#include "vm/builtins/services/fnsync.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/process/kvprocess.h"
#include "base/sync/ferrysync.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/sync/sync.h"
#include "platform/ui/input.h"
#include "platform/user/bridge.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace usr = kvp::usr;

namespace kvvm::services {
namespace {

using namespace kvvm::sysfunc;

constexpr char16_t kWindowClass[] = u"SyncComClass";
constexpr std::uintptr_t kPollTimer = 60;
constexpr std::uint32_t kMessageRoom = 100;     // characters of a loaded message
constexpr std::size_t kNotifyTextLimit = 4096;  // characters of a notification's text
constexpr std::uint32_t kSysCommandCancel = 102;

// ---- The settings objects by id ----

enum class Kind { Fy, Fb };

struct Entry {
  CKV_SyncBase* object;
  Kind kind;
};

std::mutex g_lock;
std::map<std::uint32_t, Entry> g_objects;
std::uint32_t g_nextId = 1;

std::uint32_t add_object(CKV_SyncBase* o, Kind kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  while (g_nextId == 0 || g_objects.count(g_nextId)) ++g_nextId;
  const std::uint32_t id = g_nextId++;
  g_objects[id] = Entry{o, kind};
  return id;
}

std::optional<Entry> find_object(std::uint32_t id, Kind kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_objects.find(id);
  if (it == g_objects.end() || it->second.kind != kind) return std::nullopt;
  return it->second;
}

std::optional<Entry> take_object(std::uint32_t id, Kind kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_objects.find(id);
  if (it == g_objects.end() || it->second.kind != kind) return std::nullopt;
  const Entry e = it->second;
  g_objects.erase(it);
  return e;
}

// ---- Fields ----

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

OT_DATA_NODE field(ob_this* s, OB_OBJECT* o, std::uint32_t index) {
  OT_DATA_NODE v{0, OT_STYLE_NULL, 0};
  ob_get_field(s, o, index, &v);
  return v;
}

// The text of a field; nullopt when it is null.
std::optional<std::u16string> text_field(ob_this* s, OB_OBJECT* o, std::uint32_t index) {
  const OT_DATA_NODE v = field(s, o, index);
  const char16_t* t = text_of(s, &v);
  if (!t) return std::nullopt;
  return std::u16string(t);
}

std::int32_t number_field(ob_this* s, OB_OBJECT* o, std::uint32_t index, std::int32_t otherwise) {
  const OT_DATA_NODE v = field(s, o, index);
  return ot_is_null(&v) ? otherwise : ot_get_long_value(s, &v);
}

void set_text_field(ob_this* s, OB_OBJECT* o, std::uint32_t index, const char16_t* text) {
  char16_t* copy = kvvm::ot::dup_string(s, text ? text : u"");
  if (!copy) return;
  const OT_DATA_NODE v{ot_word(copy), OT_STORE_POINTER, OT_STRING};
  ob_set_field(s, o, index, &v);
}

void set_number_field(ob_this* s, OB_OBJECT* o, std::uint32_t index, std::int32_t value) {
  const OT_DATA_NODE v{static_cast<std::uint32_t>(value), OT_STORE_LONG, OT_LONG};
  ob_set_field(s, o, index, &v);
}

// The settings object of the receiver, by the id in `__ptrdata`.
CKV_SyncBase* settings_of(ob_this* s, OB_OBJECT* o, Kind kind) {
  if (!o) return nullptr;
  const std::int32_t id = number_field(s, o, FN_SYNC_PTRDATA, 0);
  if (id <= 0) return nullptr;
  const std::optional<Entry> e = find_object(static_cast<std::uint32_t>(id), kind);
  return e ? e->object : nullptr;
}

void wipe(std::u16string& text) {
  std::fill(text.begin(), text.end(), u'\0');
  text.clear();
}

// The texts that the settings object reads without copying: copies of ours,
// lent for one method and wiped when it ends.
class Lent {
 public:
  explicit Lent(CKV_SyncBase* o) : o_(o) {}
  ~Lent() {
    o_->keyPath = nullptr;
    o_->fyPassword = nullptr;
    o_->authParameters = nullptr;
    for (Text* t : {&key_, &password_, &auth_}) wipe(t->text);
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

  void key(const std::optional<std::u16string>& v) { o_->keyPath = lend(key_, v); }
  void password(const std::optional<std::u16string>& v) { o_->fyPassword = lend(password_, v); }
  void auth(const std::optional<std::u16string>& v) { o_->authParameters = lend(auth_, v); }

 private:
  struct Text {
    std::u16string text;
  };
  static const char16_t* lend(Text& slot, const std::optional<std::u16string>& v) {
    wipe(slot.text);
    if (!v) return nullptr;
    slot.text = *v;
    return slot.text.c_str();
  }
  CKV_SyncBase* o_;
  Text key_, password_, auth_;
};

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

void append_message(CKV_SyncBase* o, std::uint32_t id) {
  char16_t text[kMessageRoom] = {};
  kvp::res::load_string(own_module(), id, text, static_cast<int>(kMessageRoom));
  o->AppendMessage(text, 1);
}

void clear_message(CKV_SyncBase* o) { o->AppendMessage(u"", 0); }

// The settings object's error text into `errortext`, when it has one.
void copy_message(ob_this* s, OB_OBJECT* self, CKV_SyncBase* o) {
  if (const char16_t* m = o->GetMessage()) set_text_field(s, self, FN_SYNC_ERRORTEXT, m);
}

const char16_t* or_null(const std::optional<std::u16string>& v) { return v ? v->c_str() : nullptr; }

void put_base(ob_this* s, OB_OBJECT* self, CKV_SyncBase* o, Lent& lent) {
  struct Copied {
    std::uint32_t field;
    std::int32_t (CKV_SyncBase::*set)(const char16_t*);
  };
  static const Copied kCopied[] = {{FN_SYNC_FYUSER, &CKV_SyncBase::SetFyUser},
                                   {FN_SYNC_HOST, &CKV_SyncBase::SetHost},
                                   {FN_SYNC_PORT, &CKV_SyncBase::SetPort},
                                   {FN_SYNC_PUBLICATION, &CKV_SyncBase::SetPublication},
                                   {FN_SYNC_LOGFILENAME, &CKV_SyncBase::SetLogFileName},
                                   {FN_SYNC_LOGOPTS, &CKV_SyncBase::SetLoggingOptions},
                                   {FN_SYNC_ADDITIONALOPTS, &CKV_SyncBase::SetAdditionalOptions},
                                   {FN_SYNC_EXTENDEDOPTS, &CKV_SyncBase::SetExtendedOptions}};
  for (const Copied& c : kCopied) {
    std::optional<std::u16string> v = text_field(s, self, c.field);
    (o->*c.set)(or_null(v));
    if (v) wipe(*v);
  }
  lent.password(text_field(s, self, FN_SYNC_FYPASS));
  lent.key(text_field(s, self, FN_SYNC_SYNCREGISTRYKEY));
  lent.auth(text_field(s, self, FN_SYNC_AUTHENTICATEPARMS));
  o->useWindow = number_field(s, self, FN_SYNC_USEWINDOW, 0);
  o->useLogFile = number_field(s, self, FN_SYNC_USELOGFILE, 0);
  o->processOption = number_field(s, self, FN_SYNC_PROCESSOPTION, 0);
  o->objectRevision = number_field(s, self, FN_SYNC_OBJECTREVISION, 1);
  o->serverVersion = number_field(s, self, FN_SYNC_FYSERVERVERSION, 0);
}

void put_fy(ob_this* s, OB_OBJECT* self, CKV_FySync* o) {
  struct Copied {
    std::uint32_t field;
    std::int32_t (CKV_FySync::*set)(const char16_t*);
  };
  static const Copied kCopied[] = {{FN_SYNC_DBUSER, &CKV_FySync::SetDbUser},
                                   {FN_SYNC_DBPASS, &CKV_FySync::SetDbPassword},
                                   {FN_SYNC_DATASOURCE, &CKV_FySync::SetDataSource},
                                   {FN_SYNC_ENCRYPTIONKEY, &CKV_FySync::SetDbKey}};
  for (const Copied& c : kCopied) {
    std::optional<std::u16string> v = text_field(s, self, c.field);
    (o->*c.set)(or_null(v));
    if (v) wipe(*v);
  }
}

void put_all(ob_this* s, OB_OBJECT* self, CKV_SyncBase* o, Kind kind, Lent& lent) {
  put_base(s, self, o, lent);
  if (kind == Kind::Fy) put_fy(s, self, static_cast<CKV_FySync*>(o));
}

// The values of a successful registry read back into the fields; passwords,
// the key and the authentication parameters are never taken back.
void get_all(ob_this* s, OB_OBJECT* self, CKV_SyncBase* o, Kind kind) {
  const std::pair<std::uint32_t, const char16_t*> texts[] = {
      {FN_SYNC_FYUSER, o->GetFyUser()},
      {FN_SYNC_HOST, o->GetHost()},
      {FN_SYNC_PORT, o->GetPort()},
      {FN_SYNC_PUBLICATION, o->GetPublication()},
      {FN_SYNC_LOGFILENAME, o->GetLogFileName()},
      {FN_SYNC_LOGOPTS, o->GetLoggingOptions()},
      {FN_SYNC_ADDITIONALOPTS, o->GetAdditionalOptions()},
      {FN_SYNC_EXTENDEDOPTS, o->GetExtendedOptions()},
      {FN_SYNC_DBUSER, kind == Kind::Fy ? static_cast<CKV_FySync*>(o)->GetDbUser() : nullptr},
      {FN_SYNC_DATASOURCE, kind == Kind::Fy ? static_cast<CKV_FySync*>(o)->GetDataSource() : nullptr}};
  for (const auto& [index, text] : texts)
    if (text) set_text_field(s, self, index, text);
  if (o->serverVersion != 0) set_number_field(s, self, FN_SYNC_FYSERVERVERSION, o->serverVersion);
  if (o->objectRevision != 0) set_number_field(s, self, FN_SYNC_OBJECTREVISION, o->objectRevision);
  if (o->useWindow != -1) set_number_field(s, self, FN_SYNC_USEWINDOW, o->useWindow);
  if (o->useLogFile != -1) set_number_field(s, self, FN_SYNC_USELOGFILE, o->useLogFile);
  if (o->processOption != -1) set_number_field(s, self, FN_SYNC_PROCESSOPTION, o->processOption);
}

// ---- The events ----

void d_run_event(ob_this* s, OB_OBJECT* object, std::uint16_t index, SyncEventArg* args, std::uint32_t count) {
  constexpr std::uint32_t kMax = 2;
  OT_DATA_NODE v[kMax]{}, own[kMax]{};
  bool byRef[kMax]{};
  count = std::min(count, kMax);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (args[i].isText) {
      char16_t* copy = kvvm::ot::dup_string(s, args[i].text.c_str());
      v[i] = copy ? OT_DATA_NODE{ot_word(copy), OT_STORE_POINTER, OT_STRING} : OT_DATA_NODE{0, OT_STYLE_NULL, OT_STRING};
    } else {
      v[i] = OT_DATA_NODE{static_cast<std::uint32_t>(args[i].number), OT_STORE_LONG, OT_LONG};
    }
    own[i] = v[i];
    if (args[i].byRef) {
      RT_REFERENCE_SOURCE source{nullptr, &own[i]};
      byRef[i] = rtReferenceArgCreate(s, &v[i], &source) != 0;
      if (!byRef[i]) v[i] = own[i];
    }
  }
  rtRoutineExec(s, RT_CALL_TARGET{0, object, 0, 0}, count ? v : nullptr, count, index, 1, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (byRef[i]) rtReferenceArgFree(s, &v[i]);
    if (args[i].byRef) {
      if (args[i].isText) {
        const char16_t* t = text_of(s, &own[i]);
        args[i].text = t ? t : u"";
      } else if (!ot_is_null(&own[i])) {
        args[i].number = ot_get_long_value(s, &own[i]);
      }
    }
    if (own[i].type == OT_STRING) ot_free_out_node(s, &own[i]);
  }
}

void d_pause(std::uint32_t milliseconds) { kvp::kernel::sleep_ms(milliseconds); }

constexpr SyncSeams kDefaults = {KV_FN_SYNC_SEAMS(KV_SEAM_DEFAULT)};
const SyncSeams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::services::SyncSeams", KV_FN_SYNC_SEAMS, *g_seams, kDefaults);

void fire(ob_this* s, OB_OBJECT* self, std::uint16_t index, std::initializer_list<SyncEventArg> list = {}) {
  SyncEventArg args[2];
  std::uint32_t n = 0;
  for (const SyncEventArg& a : list)
    if (n < 2) args[n++] = a;
  g_seams->run_event(s, self, index, n ? args : nullptr, n);
}

SyncEventArg long_arg_of(std::int32_t v) { return SyncEventArg{false, false, v, {}}; }
SyncEventArg text_arg_of(std::u16string t) { return SyncEventArg{true, false, 0, std::move(t)}; }

// ---- One client run ----

struct FnSyncRun {
  ob_this* session;
  OB_OBJECT* self;
  kvp::HANDLE process;
  std::uint32_t processId;
  std::int32_t result;
  CKV_FySync* settings;
};

std::int32_t g_classCount = 0;

// Multi-byte text of a notification: up to the block's end or its first
// zero, at most 4096 characters.
std::u16string notify_text(const std::uint8_t* data, std::size_t bytes, std::size_t chars) {
  std::u16string t = from_multibyte(std::string_view(reinterpret_cast<const char*>(data), bytes));
  if (t.size() > chars) t.resize(chars);
  return t;
}

std::int32_t int_at(const std::uint8_t* data, std::size_t offset) {
  std::int32_t v = 0;
  std::memcpy(&v, data + offset, 4);
  return v;
}

// A notification of the client; blocks shorter than their code needs are
// ignored.
void notify(FnSyncRun* run, const usr::CopyDataStruct* cds) {
  ob_this* s = run->session;
  OB_OBJECT* self = run->self;
  const auto* data = static_cast<const std::uint8_t*>(cds->lpData);
  const std::size_t bytes = data ? cds->cbData : 0;
  const auto ints = [&](std::size_t n) { return bytes >= 4 * n; };
  switch (cds->dwData) {
    case 0:
    case 1:
    case 2:
    case 4: {
      static const std::uint16_t kEvents[] = {FN_SYNC_EV_DISPLAYMESSAGE, FN_SYNC_EV_FILEMESSAGE,
                                              FN_SYNC_EV_WARNINGMESSAGE, 0, FN_SYNC_EV_ERRORMESSAGE};
      std::u16string text = notify_text(data, bytes, kNotifyTextLimit);
      if (cds->dwData == 4) run->settings->AppendMessage(text.c_str(), 1);
      fire(s, self, kEvents[cds->dwData], {text_arg_of(std::move(text))});
      return;
    }
    case 3:
      if (ints(2)) fire(s, self, FN_SYNC_EV_PROGRESSINDEX, {long_arg_of(int_at(data, 0)), long_arg_of(int_at(data, 4))});
      return;
    case 101:
      if (bytes < 128) return;
      fire(s, self, FN_SYNC_EV_BEGINSYNC,
           {text_arg_of(notify_text(data, 128, 127)),
            text_arg_of(notify_text(data + 128, std::min<std::size_t>(bytes - 128, 256), 255))});
      return;
    case 102:
      if (ints(1)) fire(s, self, FN_SYNC_EV_BEGINLOGSCAN, {long_arg_of(int_at(data, 0))});
      return;
    case 103: fire(s, self, FN_SYNC_EV_ENDLOGSCAN); return;
    case 104: fire(s, self, FN_SYNC_EV_CONNECT); return;
    case 105: fire(s, self, FN_SYNC_EV_DISCONNECT); return;
    case 106: fire(s, self, FN_SYNC_EV_BEGINUPLOAD); return;
    case 107: fire(s, self, FN_SYNC_EV_ENDUPLOAD); return;
    case 108: fire(s, self, FN_SYNC_EV_WAITFORUPLOADACK); return;
    case 109:
      if (ints(1)) fire(s, self, FN_SYNC_EV_UPLOADACK, {long_arg_of(int_at(data, 0))});
      return;
    case 110: fire(s, self, FN_SYNC_EV_BEGINDOWNLOAD); return;
    case 111:
      if (ints(2)) fire(s, self, FN_SYNC_EV_ENDDOWNLOAD, {long_arg_of(int_at(data, 0)), long_arg_of(int_at(data, 4))});
      return;
    case 112: {
      if (!ints(1)) return;
      SyncEventArg args[2] = {long_arg_of(int_at(data, 0)), long_arg_of(run->settings->reserved2)};
      args[1].byRef = true;
      g_seams->run_event(s, self, FN_SYNC_EV_ENDSYNC, args, 2);
      run->result = int_at(data, 0);
      run->settings->reserved2 = static_cast<std::uint8_t>(args[1].number & 0xFF);
      return;
    }
    default: return;
  }
}

FnSyncRun* run_of(kvp::HWND w) { return reinterpret_cast<FnSyncRun*>(usr::get_window_long_ptr(w, 0)); }

kvp::LRESULT SyncComWndProc(kvp::HWND w, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  switch (message) {
    case kvp::WM_TIMER: {
      FnSyncRun* run = run_of(w);
      if (wParam != kPollTimer || !run || !run->process) return 0;
      // The child's own status: an exit code of 259 is an end like any other.
      if (kvp::sync::wait_for_single_object(run->process, 0) != kvp::WAIT_OBJECT_0) return 0;
      std::uint32_t code = 0;
      if (kvp::sync::get_exit_code_process(run->process, &code)) run->result = static_cast<std::int32_t>(code);
      usr::send_message(w, kvp::WM_CLOSE, 0, 0);
      return 0;
    }
    case kvp::WM_CLOSE:
      usr::kill_timer(w, kPollTimer);
      usr::destroy_window(w);
      return 0;
    case kvp::WM_DESTROY:
      usr::unpublish_window(w);
      usr::post_quit_message(0);
      return 0;
    case kvp::WM_COPYDATA: {
      FnSyncRun* run = run_of(w);
      const auto* cds = reinterpret_cast<const usr::CopyDataStruct*>(lParam);
      // Only the client that this run started is heard.
      if (run && cds && run->processId && usr::copydata_sender_pid() == run->processId) notify(run, cds);
      return 0;
    }
    case kvp::WM_CREATE:
    case kvp::WM_SIZE:
    case kvp::WM_SETFOCUS:
    case kvp::WM_SETTINGCHANGE:
    case kvp::WM_COMMAND: return 0;
    default: return usr::def_window_proc(w, message, wParam, lParam);
  }
}

bool register_class() {
  if (g_classCount > 0) return true;
  usr::WindowClass wc{};
  wc.style = kvp::CS_HREDRAW | kvp::CS_VREDRAW;
  wc.proc = SyncComWndProc;
  wc.windowExtra = sizeof(void*);
  wc.instance = own_module();
  wc.icon = kvp::gdi::load_icon(nullptr, kvp::gdi::make_int_resource(kvp::IDI_APPLICATION));
  wc.cursor = usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.background = kvp::gdi::get_stock_object(kvp::WHITE_BRUSH);
  wc.className = kWindowClass;
  if (!usr::register_class(wc)) return false;
  ++g_classCount;
  return true;
}

kvp::HWND create_window(FnSyncRun* run) {
  kvp::HWND w = usr::create_window(0, kWindowClass, u"RunFerryAgent", kvp::WS_OVERLAPPEDWINDOW, kvp::CW_USEDEFAULT,
                                   kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, nullptr, nullptr,
                                   own_module(), nullptr);
  if (!w) return nullptr;
  if (!usr::publish_window(w)) {
    usr::destroy_window(w);
    return nullptr;
  }
  usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(run));
  usr::show_window(w, kvp::SW_HIDE);
  usr::update_window(w);
  return w;
}

// One run of the client: 1 for exit code 0, -1 for 1 or a run that did not
// happen, else the exit code.
std::int32_t run_client(ob_this* s, OB_OBJECT* self, CKV_FySync* o, bool preview) {
  o->reserved2 = 0;
  if (!register_class()) return -1;
  FnSyncRun run{s, self, 0, 0, 0, o};
  kvp::HWND w = create_window(&run);
  if (!w) return -1;
  // Window handles are small table values: they fit the client's 32 bits.
  o->SetWindowHandle(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(w)));
  std::u16string program = o->programPath ? o->programPath : u"";
  std::u16string arguments = o->GetArguments() ? o->GetArguments() : u"";
  if (preview) {
    SyncEventArg a = text_arg_of(arguments);
    a.byRef = true;
    g_seams->run_event(s, self, FN_SYNC_EV_SYNCPREVIEW, &a, 1);
    if (a.text != arguments) {
      o->SetArguments(a.text.c_str());
      wipe(arguments);
      arguments = o->GetArguments() ? o->GetArguments() : u"";
    }
    wipe(a.text);
  }
  // The argument text follows the program's own name, as the child expects.
  std::u16string command = u"\"" + program + u"\"";
  if (!arguments.empty() && arguments[0] != u' ') command += u' ';
  command += arguments;
  wipe(arguments);
  std::uint32_t exitCode = 0;
  const bool started = !program.empty() && KV_SpawnProcess(program.c_str(), command.c_str(), &exitCode, 0, 0, nullptr,
                                                           nullptr, nullptr, nullptr, 0, 0, &run.process,
                                                           &run.processId) != 0;
  wipe(command);
  if (!started || !run.process) {
    if (run.process) kvp::sync::close_handle(run.process);
    usr::set_window_long_ptr(w, 0, 0);
    usr::destroy_window(w);
    // The quit message of the window's end is not ours to keep.
    usr::Message m{};
    usr::peek_message(&m, nullptr, kvp::WM_QUIT, kvp::WM_QUIT, kvp::PM_REMOVE);
    append_message(o, FN_IDS_SYNC_NO_PROCESS);
    return -1;
  }
  usr::set_timer(w, kPollTimer, 1000, nullptr);
  usr::Message m{};
  while (usr::get_message(&m, nullptr, 0, 0) > 0) {
    usr::translate_message(&m);
    usr::dispatch_message(&m);
  }
  if (usr::is_window(w)) {
    usr::set_window_long_ptr(w, 0, 0);
    usr::destroy_window(w);
  }
  kvp::sync::close_handle(run.process);
  if (run.result == 0) return 1;
  if (run.result == 1) return -1;
  return run.result;
}

// ---- The frames of the handlers ----

struct Call {
  ob_this* s;
  OB_OBJECT* self;
  CKV_SyncBase* o;
};

Call open(ob_this* s, Kind kind) {
  OB_OBJECT* self = receiver(s);
  return Call{s, self, settings_of(s, self, kind)};
}

std::int32_t create_object(ob_this* s, Kind kind) {
  OB_OBJECT* self = receiver(s);
  if (!self) return int_result(s, -1);
  CKV_SyncBase* o = nullptr;
  if (kind == Kind::Fy) {
    CKV_FySync* f = nullptr;
    if (CKV_FySync_Factory(&f) == kvp::S_OK) o = f;
  } else {
    CKV_FbSync* f = nullptr;
    if (CKV_FbSync_Factory(&f) == kvp::S_OK) o = f;
  }
  set_number_field(s, self, FN_SYNC_PTRDATA, o ? static_cast<std::int32_t>(add_object(o, kind)) : 0);
  return int_result(s, 1);
}

void destroy(const Entry& e) {
  if (e.kind == Kind::Fy) {
    CKV_FySync_Destroy(static_cast<CKV_FySync*>(e.object));
  } else {
    CKV_FbSync_Destroy(static_cast<CKV_FbSync*>(e.object));
  }
}

std::int32_t destroy_object(ob_this* s, Kind kind) {
  OB_OBJECT* self = receiver(s);
  if (!self) return 1;
  const std::int32_t id = number_field(s, self, FN_SYNC_PTRDATA, 0);
  if (id > 0) {
    if (std::optional<Entry> e = take_object(static_cast<std::uint32_t>(id), kind)) destroy(*e);
  }
  set_number_field(s, self, FN_SYNC_PTRDATA, 0);
  return 1;
}

std::int32_t set_parm(ob_this* s, Kind kind) {
  bool isNull = false;
  OT_DATA_NODE* a = any_arg(s, &isNull);
  const Call c = open(s, kind);
  OB_OBJECT* p = (!a || isNull) ? nullptr : ot_ptr<OB_OBJECT>(a);
  if (!c.o || !p) return int_result(s, -1);
  struct Member {
    std::uint32_t from, to;
  };
  static const Member kFy[] = {{FN_SYNCPARM_DBUSER, FN_SYNC_DBUSER},
                               {FN_SYNCPARM_DBPASS, FN_SYNC_DBPASS},
                               {FN_SYNCPARM_ENCRYPTIONKEY, FN_SYNC_ENCRYPTIONKEY},
                               {FN_SYNCPARM_AUTHENTICATEPARMS, FN_SYNC_AUTHENTICATEPARMS},
                               {FN_SYNCPARM_FYUSER, FN_SYNC_FYUSER},
                               {FN_SYNCPARM_FYPASS, FN_SYNC_FYPASS}};
  const Member* first = kind == Kind::Fy ? kFy : kFy + 3;
  for (const Member* m = first; m != kFy + 6; ++m) {
    std::optional<std::u16string> v = text_field(s, p, m->from);
    if (!v) continue;
    set_text_field(s, c.self, m->to, v->c_str());
    wipe(*v);
  }
  return int_result(s, 1);
}

std::int32_t get_sync_reg(ob_this* s, Kind kind) {
  const Call c = open(s, kind);
  if (!c.o) return int_result(s, -1);
  clear_message(c.o);
  std::int32_t result = -1;
  const std::optional<std::u16string> key = text_field(s, c.self, FN_SYNC_SYNCREGISTRYKEY);
  if (!key) {
    append_message(c.o, FN_IDS_SYNC_KEY_NULL);
  } else {
    Lent lent(c.o);
    lent.key(key);
    result = kind == Kind::Fy ? static_cast<CKV_FySync*>(c.o)->LoadSettings() : static_cast<CKV_FbSync*>(c.o)->LoadSettings();
    if (result == 1) get_all(s, c.self, c.o, kind);
  }
  copy_message(s, c.self, c.o);
  return int_result(s, result);
}

std::int32_t set_sync_reg(ob_this* s, Kind kind) {
  if (refused_secured(s, u"setsyncregistryproperties")) return 0;
  const Call c = open(s, kind);
  if (!c.self) return null_result(s, OT_INTEGER);
  if (!c.o) return int_result(s, -1);
  clear_message(c.o);
  std::int32_t result = -1;
  {
    Lent lent(c.o);
    put_all(s, c.self, c.o, kind, lent);
    if (!c.o->keyPath || !*c.o->keyPath) {
      append_message(c.o, FN_IDS_SYNC_KEY_REQUIRED);
    } else {
      result = kind == Kind::Fy ? static_cast<CKV_FySync*>(c.o)->SaveSettings() : static_cast<CKV_FbSync*>(c.o)->SaveSettings();
    }
  }
  copy_message(s, c.self, c.o);
  return int_result(s, result);
}

std::int32_t get_revision(ob_this* s, Kind kind) {
  const Call c = open(s, kind);
  if (!c.o) return int_result(s, -1);
  clear_message(c.o);
  std::int32_t result = -1;
  const std::optional<std::u16string> key = text_field(s, c.self, FN_SYNC_SYNCREGISTRYKEY);
  if (!key) {
    append_message(c.o, FN_IDS_SYNC_KEY_NULL);
  } else {
    Lent lent(c.o);
    lent.key(key);
    std::int32_t revision = -1;
    if (c.o->GetObjectRevision(&revision) == 1) result = revision;
  }
  copy_message(s, c.self, c.o);
  return int_result(s, result);
}

std::int32_t unsupported(ob_this* s) { return int_result(s, -100); }

}  // namespace

const SyncSeams& sync_seams() { return *g_seams; }
const SyncSeams& default_sync_seams() { return kDefaults; }

const SyncSeams* install_sync_seams(const SyncSeams* seams) {
  const SyncSeams* previous = g_seams;
  g_seams = seams ? seams : &kDefaults;
  return previous;
}

std::uint32_t sync_object_count() {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<std::uint32_t>(g_objects.size());
}

}  // namespace kvvm::services

using namespace kvvm::services;
using namespace kvvm::sysfunc;

extern "C" {

// ---- The base class supports nothing ----
std::int32_t fnSyncBase_CreateObject(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_DestroyObject(ob_this*, std::uint32_t) { return 1; }
std::int32_t fnSyncBase_SetParm(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_GetSyncReg(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_SetSyncReg(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_NewFypass(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_Sync(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_Cancel(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnSyncBase_GetObjectRevisionFromRegistry(ob_this* s, std::uint32_t) { return unsupported(s); }

// ---- fysync ----
std::int32_t fnFySync_CreateObject(ob_this* s, std::uint32_t) { return create_object(s, Kind::Fy); }
std::int32_t fnFySync_DestroyObject(ob_this* s, std::uint32_t) { return destroy_object(s, Kind::Fy); }
std::int32_t fnFySync_SetParm(ob_this* s, std::uint32_t) { return set_parm(s, Kind::Fy); }
std::int32_t fnFySync_GetSyncReg(ob_this* s, std::uint32_t) { return get_sync_reg(s, Kind::Fy); }
std::int32_t fnFySync_SetSyncReg(ob_this* s, std::uint32_t) { return set_sync_reg(s, Kind::Fy); }
std::int32_t fnFySync_GetObjectRevisionFromRegistry(ob_this* s, std::uint32_t) { return get_revision(s, Kind::Fy); }

std::int32_t fnFySync_GetCmdString(ob_this* s, std::uint32_t) {
  const Call c = open(s, Kind::Fy);
  if (!c.self) return null_result(s, OT_STRING);
  if (!c.o) {
    return_text(s, u"");
    return 1;
  }
  auto* o = static_cast<CKV_FySync*>(c.o);
  clear_message(o);
  std::u16string line;
  {
    Lent lent(o);
    put_all(s, c.self, o, Kind::Fy, lent);
    const char16_t* built = nullptr;
    if (o->BuildCommandLine(&built, 0) == 1 && built) line = built;
  }
  copy_message(s, c.self, o);
  return_text(s, line);
  wipe(line);
  return 1;
}

std::int32_t fnFySync_GetFerryagentPath(ob_this* s, std::uint32_t) {
  const Call c = open(s, Kind::Fy);
  if (!c.self) return null_result(s, OT_STRING);
  if (!c.o) {
    return_text(s, u"");
    return 1;
  }
  auto* o = static_cast<CKV_FySync*>(c.o);
  std::u16string path;
  {
    Lent lent(o);
    put_base(s, c.self, o, lent);
    const char16_t* found = nullptr;
    if (o->GetAgentPath(&found) == 1 && found) path = found;
  }
  return_text(s, path);
  return 1;
}

std::int32_t fnFySync_Sync(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"synchronize")) return 0;
  bool commandGiven = argCount >= 1, commandNull = false;
  const char16_t* command = commandGiven ? string_arg(s, &commandNull) : nullptr;
  const Call c = open(s, Kind::Fy);
  if (!c.o) return int_result(s, -1);
  auto* o = static_cast<CKV_FySync*>(c.o);
  clear_message(o);
  std::int32_t result = -1;
  {
    Lent lent(o);
    bool ready = false;
    if (commandGiven && commandNull) {
      append_message(o, FN_IDS_SYNC_NULL_COMMAND);
    } else {
      put_all(s, c.self, o, Kind::Fy, lent);
      result = commandGiven ? o->SetCommandLine(command) : o->BuildCommandLine(nullptr, 0);
      ready = result == 1;
    }
    if (ready) {
      result = run_client(s, c.self, o, true);
      while (o->reserved2) {
        if (o->serverVersion < 10) g_seams->pause(1000);
        result = run_client(s, c.self, o, true);
      }
    }
  }
  copy_message(s, c.self, o);
  return int_result(s, result);
}

std::int32_t fnFySync_NewFypass(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"setnewferrylinkpassword")) return 0;
  bool isNull = false;
  const char16_t* given = string_arg(s, &isNull);
  const Call c = open(s, Kind::Fy);
  if (!c.o) return int_result(s, -1);
  auto* o = static_cast<CKV_FySync*>(c.o);
  clear_message(o);
  std::u16string password = given ? given : u"";
  std::int32_t result = -1;
  if (password.empty()) {
    append_message(o, FN_IDS_SYNC_NEW_PASSWORD);
  } else {
    Lent lent(o);
    o->SetNewFypass(password.c_str());
    put_all(s, c.self, o, Kind::Fy, lent);
    result = o->BuildCommandLine(nullptr, 1);
    if (result == 1) {
      const std::int32_t run = run_client(s, c.self, o, false);
      if (run == 1) {
        const char16_t* m = o->GetMessage();
        result = (!m || !*m) ? 1 : -1;
        if (result == 1) set_text_field(s, c.self, FN_SYNC_FYPASS, password.c_str());
      } else {
        result = run;
      }
    }
    o->SetNewFypass(nullptr);
  }
  wipe(password);
  copy_message(s, c.self, o);
  return int_result(s, result);
}

std::int32_t fnFySync_Cancel(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"cancelsync")) return 0;
  const Call c = open(s, Kind::Fy);
  if (!c.o) return int_result(s, -1);
  auto* o = static_cast<CKV_FySync*>(c.o);
  const char16_t* cls = o->GetWindowClass();
  kvp::HWND client = cls && *cls ? usr::find_window(cls, nullptr) : nullptr;
  if (!client) return int_result(s, -1);
  if (o->serverVersion >= 10) {
    usr::send_message(client, kvp::WM_SYSCOMMAND, kSysCommandCancel, 0);
    g_seams->pause(1000);
  } else {
    usr::post_message(client, kvp::WM_CLOSE, 0, 0);
  }
  return int_result(s, 1);
}

// ---- fbsync ----
std::int32_t fnFbSync_CreateObject(ob_this* s, std::uint32_t) { return create_object(s, Kind::Fb); }
std::int32_t fnFbSync_DestroyObject(ob_this* s, std::uint32_t) { return destroy_object(s, Kind::Fb); }
std::int32_t fnFbSync_SetParm(ob_this* s, std::uint32_t) { return set_parm(s, Kind::Fb); }
std::int32_t fnFbSync_GetSyncReg(ob_this* s, std::uint32_t) { return get_sync_reg(s, Kind::Fb); }
std::int32_t fnFbSync_SetSyncReg(ob_this* s, std::uint32_t) { return set_sync_reg(s, Kind::Fb); }
std::int32_t fnFbSync_NewFypass(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnFbSync_Sync(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnFbSync_Cancel(ob_this* s, std::uint32_t) { return unsupported(s); }
std::int32_t fnFbSync_GetObjectRevisionFromRegistry(ob_this* s, std::uint32_t) { return get_revision(s, Kind::Fb); }

}  // extern "C"

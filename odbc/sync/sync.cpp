#include "odbc/sync/sync.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/contracts/calls.h"
#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "base/heap/kvheap.h"
#include "base/process/kvprocess.h"
#include "base/strings/kvstgstr.h"
#include "odbc/sync/sync_internal.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/sync/sync.h"
#include "platform/ui/input.h"
#include "platform/user/bridge.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

namespace kvodb::sync {
namespace {

using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

constexpr const char16_t* kClass = u"SampleClass";
constexpr std::uintptr_t kTimer = 60;
constexpr std::size_t kCommandUnits = 4096;  // the terminator included
constexpr std::size_t kTextChars = 4096;
constexpr std::uint16_t kLongStyle = 0x1D00;
constexpr std::uint16_t kStringStyle = 0x0DC0;

using SetReturnFn = void (*)(ob_this*, const OT_DATA_NODE*);
using GetArgFn = void* (*)(ob_this*, std::int32_t*);
using ReturnValFn = OT_DATA_NODE* (*)(ob_this*);
using ExecByNameFn = std::uint32_t (*)(ob_this*, const char16_t*, RT_CALL_TARGET, OT_DATA_NODE*, std::uint32_t,
                                       std::uint32_t, std::uint32_t);

struct SyncVmBinding {
  std::int32_t loaded;
  kvp::HMODULE instance;  // kvodb120
  kvp::HMODULE vm;
  SetReturnFn setReturn;
  GetArgFn getArg;
  ReturnValFn returnVal;
  ExecByNameFn execByName;
};

struct SyncLaunchRecord {
  const char16_t* arguments[7];
  std::int32_t nulls[7];
  ob_this* session;
  kvp::HANDLE process;
  std::int32_t result;
};

struct SyncWindowData {
  HWND window;
  HWND edit;
  kvp::HMODULE instance;
  SyncLaunchRecord* run;
  bool looping;  // the run's message loop waits for this window's end
};

SyncVmBinding* gBinding = nullptr;
std::u16string gVmLibrary = u"kvvm.dll";

SyncVmBinding* bind() {
  if (gBinding) return gBinding;
  auto* b = static_cast<SyncVmBinding*>(KvHeap_malloc(sizeof(SyncVmBinding)));
  if (!b) return nullptr;  // nothing recorded: the next call tries again
  *b = SyncVmBinding{};
  b->instance = kvp::kernel::module_of(reinterpret_cast<const void*>(&bind));
  b->vm = kvp::dl::load_library(gVmLibrary);
  if (b->vm) {
    b->setReturn = reinterpret_cast<SetReturnFn>(kvp::dl::get_proc_address(b->vm, "ot_set_return_val"));
    if (b->setReturn)
      b->getArg = reinterpret_cast<GetArgFn>(kvp::dl::get_proc_address(b->vm, "ot_get_valptr_arg"));
    if (b->getArg) b->returnVal = reinterpret_cast<ReturnValFn>(kvp::dl::get_proc_address(b->vm, "rtReturnValGet"));
    if (b->returnVal)
      b->execByName = reinterpret_cast<ExecByNameFn>(kvp::dl::get_proc_address(b->vm, "rtRoutineExecByName"));
    b->loaded = b->execByName ? 1 : 0;
  }
  kvp::usr::WindowClass wc{};
  wc.style = kvp::CS_HREDRAW | kvp::CS_VREDRAW;
  wc.proc = SyncControlWindowProc;
  wc.windowExtra = sizeof(void*);  // the window data's pointer
  wc.instance = b->instance;
  wc.icon = kvp::gdi::load_icon(b->instance, kvp::gdi::make_int_resource(32512));
  wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.background = kvp::gdi::get_stock_object(kvp::WHITE_BRUSH);
  wc.className = kClass;
  kvp::usr::register_class(wc);
  gBinding = b;
  return b;
}

void set_long_result(SyncVmBinding* b, ob_this* s, std::int32_t value, bool null) {
  OT_DATA_NODE r{};
  r.value = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value));
  r.style = static_cast<std::uint16_t>(kLongStyle | (null ? 1 : 0));
  r.type = OT_LONG;
  b->setReturn(s, &r);
}

// A value quoted by the spawn's splitting rules when it holds a blank, a tab
// or a quotation mark: backslashes before a quotation mark (or the closing
// one) doubled, quotation marks escaped.
std::u16string quoted(std::u16string_view v) {
  if (!v.empty() && v.find_first_of(u" \t\"") == std::u16string_view::npos) return std::u16string(v);
  std::u16string out = u"\"";
  std::size_t slashes = 0;
  for (char16_t c : v) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') {
      out.append(slashes * 2 + 1, u'\\');
    } else {
      out.append(slashes, u'\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string hex_of(std::uintptr_t v) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string s;
  do {
    s.insert(s.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v);
  return s;
}

bool given(const char16_t* t) { return t && *t; }

// The text of a payload: at most `bytes` bytes up to a zero, in the
// process's multibyte code page, at most `chars` characters.
std::u16string payload_text(const std::uint8_t* data, std::size_t bytes, std::size_t chars) {
  std::string raw(reinterpret_cast<const char*>(data), bytes);
  raw.resize(std::strlen(raw.c_str()));
  std::vector<char16_t> out(chars + 1, u'\0');
  const std::uint32_t n = mbstowcs_force(out.data(), raw.c_str(), static_cast<std::uint32_t>(chars), nullptr);
  return std::u16string(out.data(), n < chars ? n : chars);
}

struct Event {
  const char16_t* name;
  int longs;    // integers read from the payload
  int strings;  // 1: the whole payload is one text; 2: the two texts of kind 101
};

const Event* event_of(std::uintptr_t kind) {
  static const Event kTexts[] = {{u"ue_display_msg", 0, 1},
                                 {u"ue_file_msg", 0, 1},
                                 {u"ue_warning_msg", 0, 1},
                                 {u"ue_progress_info", 2, 0},
                                 {u"ue_error_msg", 0, 1}};
  static const Event kSync[] = {{u"ue_begin_sync", 0, 2},        {u"ue_begin_logscan", 1, 0},
                                {u"ue_end_logscan", 0, 0},       {u"ue_connect_ferrylink", 0, 0},
                                {u"ue_disconnect_ferrylink", 0, 0}, {u"ue_begin_upload", 0, 0},
                                {u"ue_end_upload", 0, 0},        {u"ue_wait_for_upload_ack", 0, 0},
                                {u"ue_upload_ack", 1, 0},        {u"ue_begin_download", 0, 0},
                                {u"ue_end_download", 2, 0},      {u"ue_end_sync", 1, 0}};
  if (kind <= 4) return &kTexts[kind];
  if (kind >= 101 && kind <= 112) return &kSync[kind - 101];
  return nullptr;
}

// The receiver of the session's current call: the script object that called
// the launcher. The session's type lives in the virtual machine, which this
// library does not link, so its dynamic type cannot be checked here.
__attribute__((no_sanitize("vptr"))) void* receiver_of(ob_this* s) { return s ? s->currentInstance : nullptr; }

// A client notification becomes an event of the script object that started
// the run. Payloads shorter than their kind needs are ignored.
void notify(SyncWindowData* d, const kvp::usr::CopyDataStruct* cds) {
  SyncVmBinding* b = gBinding;
  if (!b || !b->loaded || !d->run || !cds) return;
  const Event* e = event_of(cds->dwData);
  if (!e) return;
  const auto* data = static_cast<const std::uint8_t*>(cds->lpData);
  const std::size_t bytes = data ? cds->cbData : 0;
  std::int32_t longs[2] = {};
  if (bytes < static_cast<std::size_t>(e->longs) * 4) return;
  for (int i = 0; i < e->longs; ++i) std::memcpy(&longs[i], data + 4 * i, 4);
  std::u16string texts[2];
  if (e->strings == 1) texts[0] = payload_text(data, bytes, kTextChars);
  if (e->strings == 2) {
    if (bytes < 128) return;
    texts[0] = payload_text(data, 128, 127);
    texts[1] = payload_text(data + 128, bytes - 128 < 256 ? bytes - 128 : 256, 255);
  }
  OT_DATA_NODE args[2]{};
  std::uint32_t count = 0;
  for (int i = 0; i < e->longs; ++i, ++count) {
    args[count].value = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(longs[i]));
    args[count].style = kLongStyle;
    args[count].type = OT_LONG;
  }
  for (int i = 0; i < e->strings; ++i, ++count) {
    args[count].value = reinterpret_cast<std::uintptr_t>(texts[i].c_str());
    args[count].style = kStringStyle;
    args[count].type = OT_STRING;
  }
  ob_this* s = d->run->session;
  RT_CALL_TARGET target{0, receiver_of(s), 0, 1};
  b->execByName(s, e->name, target, count ? args : nullptr, count, 1, 0);
  if (cds->dwData == 112) {
    d->run->result = longs[0];
    kvp::usr::send_message(d->window, kvp::WM_CLOSE, 0, 0);
  }
}

SyncWindowData* data_of(HWND window) {
  return reinterpret_cast<SyncWindowData*>(kvp::usr::get_window_long_ptr(window, 0));
}

// The hidden launcher window with its edit child, published so that the
// client can reach it; null when any part could not be made.
HWND make_window(SyncVmBinding* b, SyncLaunchRecord* run) {
  HWND w = kvp::usr::create_window(0, kClass, u"RunFerryAgent", kvp::WS_OVERLAPPEDWINDOW, kvp::CW_USEDEFAULT,
                                   kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, nullptr, nullptr,
                                   b->instance, nullptr);
  if (!w) return nullptr;
  kvp::usr::Rect r{};
  kvp::usr::get_client_rect(w, &r);
  HWND edit = kvp::usr::create_window(0, u"EDIT", u"", 0x503000C4u, 0, 0, r.right, r.bottom, w,
                                      reinterpret_cast<kvp::HMENU>(static_cast<std::uintptr_t>(100)), b->instance,
                                      nullptr);
  auto* d = edit ? static_cast<SyncWindowData*>(KvHeap_malloc(sizeof(SyncWindowData))) : nullptr;
  if (!d || !kvp::usr::publish_window(w)) {
    if (d) KvHeap_free(d);
    kvp::usr::destroy_window(w);
    return nullptr;
  }
  *d = SyncWindowData{w, edit, b->instance, run, false};
  kvp::usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
  kvp::usr::show_window(w, kvp::SW_HIDE);
  kvp::usr::update_window(w);
  return w;
}

HWND find_class(const char16_t* className) {
  return className ? kvp::usr::find_window(className, nullptr) : nullptr;
}

}  // namespace

std::optional<std::u16string> command_line(const char16_t* const a[7], HWND launcher) {
  std::u16string c;
  if (a[4]) c += a[4];
  if (given(a[1])) c += u" -n " + quoted(a[1]);
  if (given(a[2])) c += u" -u " + quoted(a[2]);
  if (given(a[3])) c += u" -mp " + quoted(a[3]);
  if (given(a[6])) c += u" -wc " + quoted(a[6]);
  if (given(a[5])) {
    const std::u16string_view more(a[5]);
    if (more.front() != u' ') c += u' ';
    c += more;
    if (more.back() != u' ') c += u' ';
  }
  if (launcher) c += u" -wh " + hex_of(reinterpret_cast<std::uintptr_t>(launcher));
  if (c.find(u" -op") == std::u16string::npos) c += u" -op ";
  if (c.find(u" -ow") == std::u16string::npos) c += u" -ow ";
  if (c.size() + 1 > kCommandUnits) return std::nullopt;
  return c;
}

void set_vm_library(const char16_t* name) {
  release_binding();
  gVmLibrary = name ? name : u"kvvm.dll";
}

bool vm_bound() {
  SyncVmBinding* b = bind();
  return b && b->loaded;
}

void release_binding() {
  if (!gBinding) return;
  kvp::usr::unregister_class(kClass, gBinding->instance);
  if (gBinding->vm) kvp::dl::free_library(gBinding->vm);
  KvHeap_free(gBinding);
  gBinding = nullptr;
}

}  // namespace kvodb::sync

using namespace kvodb::sync;

KVODB_EXTERN_C std::int32_t kv_run_ferryagent(ob_this* session, std::int32_t argumentCount) {
  if (argumentCount != 7) return -1;
  SyncVmBinding* b = bind();
  if (!b || !b->loaded) return -1;
  SyncLaunchRecord run{};
  for (int i = 0; i < 7; ++i) {
    void* v = b->getArg(session, &run.nulls[i]);
    run.arguments[i] = run.nulls[i] ? nullptr : static_cast<const char16_t*>(v);
  }
  run.session = session;
  run.result = -1;
  kvp::HWND w = make_window(b, &run);
  if (w) {
    const std::optional<std::u16string> command = command_line(run.arguments, w);
    std::uint32_t exitCode = 0;
    if (command && KV_SpawnProcess(run.arguments[0], command->c_str(), &exitCode, 0, 0, nullptr, nullptr, nullptr,
                                   nullptr, 0, 0, &run.process, nullptr)) {
      run.result = 0;
      data_of(w)->looping = true;
      kvp::usr::set_timer(w, kTimer, 1000, nullptr);
      kvp::usr::Message m{};
      while (kvp::usr::get_message(&m, nullptr, 0, 0) > 0) {
        kvp::usr::translate_message(&m);
        kvp::usr::dispatch_message(&m);
      }
    } else {
      kvp::usr::destroy_window(w);
    }
    if (run.process) kvp::sync::close_handle(run.process);
  }
  set_long_result(b, session, run.result, false);
  return 1;
}

KVODB_EXTERN_C std::int32_t kv_cancel_ferryagent(const char16_t* className) {
  kvp::HWND w = find_class(className);
  if (!w) return -1;
  kvp::usr::post_message(w, kvp::WM_CLOSE, 0, 0);
  return 0;
}

KVODB_EXTERN_C std::int32_t kv_cancel_ferryagent_ex(ob_this* session, std::int32_t) {
  SyncVmBinding* b = bind();
  if (!b || !b->loaded) return -1;
  std::int32_t null = 0;
  const auto* name = static_cast<const char16_t*>(b->getArg(session, &null));
  if (null || !name) {
    set_long_result(b, session, -100, null != 0);
    return 1;
  }
  set_long_result(b, session, kv_cancel_ferryagent(name), false);
  return 1;
}

KVODB_EXTERN_C kvp::LRESULT SyncControlWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam) {
  SyncWindowData* d = data_of(window);
  switch (message) {
    case kvp::WM_CREATE:
    case kvp::WM_WININICHANGE:
    case kvp::WM_COMMAND:
      return 0;
    case kvp::WM_SIZE:
      if (d) kvp::usr::move_window(d->edit, 0, 0, lParam & 0xFFFF, (lParam >> 16) & 0xFFFF, true);
      return 0;
    case kvp::WM_SETFOCUS:
      if (d) kvp::usr::set_focus(d->edit);
      return 0;
    case kvp::WM_CLOSE:
      kvp::usr::kill_timer(window, kTimer);
      kvp::usr::destroy_window(window);
      return 0;
    case kvp::WM_DESTROY:
      kvp::usr::unpublish_window(window);
      if (d) {
        // Only a running loop waits for this window's end: a window given up
        // before its client started must not end the application's own loop.
        if (d->looping) kvp::usr::post_quit_message(0);
        kvp::usr::set_window_long_ptr(window, 0, 0);
        KvHeap_free(d);
      }
      return 0;
    case kvp::WM_TIMER:
      if (d && d->run && wParam == kTimer) {
        std::uint32_t code = kvp::STILL_ACTIVE;
        if (kvp::sync::get_exit_code_process(d->run->process, &code) && code != kvp::STILL_ACTIVE) {
          d->run->result = static_cast<std::int32_t>(code);
          kvp::usr::send_message(window, kvp::WM_CLOSE, 0, 0);
        }
      }
      return 0;
    case kvp::WM_COPYDATA:
      if (d) notify(d, reinterpret_cast<const kvp::usr::CopyDataStruct*>(lParam));
      return 0;
    default:
      return kvp::usr::def_window_proc(window, message, wParam, lParam);
  }
}

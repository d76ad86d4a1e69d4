// The application, the environment, message boxes, colours, programs and
// window messages.
#include "vm/sysfunc/fnsystem.h"

#include <string>
#include <unordered_set>

#include "base/process/kvprocess.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fnformat.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otseams.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

// The thread now showing a message box (process-wide, used from the thread
// that owns the windows).
std::uint32_t g_boxThread = 0;

// Texts handed to Post: the receiver reads them after Post has returned, so
// each stays for the rest of the process; a text posted again reuses its copy.
std::unordered_set<std::u16string>& posted_texts() {
  static std::unordered_set<std::u16string> texts;
  return texts;
}

std::uint32_t box_flags(std::int32_t icon, std::int32_t button, std::int32_t defaultButton) {
  std::uint32_t flags = kvp::MB_TASKMODAL;
  switch (icon) {
    case 1: flags |= kvp::MB_ICONSTOP; break;
    case 2: flags |= kvp::MB_ICONEXCLAMATION; break;
    case 3: flags |= kvp::MB_ICONQUESTION; break;
    case 4: break;
    default: flags |= kvp::MB_ICONINFORMATION; break;
  }
  static constexpr std::uint32_t kButtons[] = {kvp::MB_OK,    kvp::MB_OKCANCEL, kvp::MB_RETRYCANCEL,
                                               kvp::MB_ABORTRETRYIGNORE, kvp::MB_YESNO, kvp::MB_YESNOCANCEL};
  if (button >= 0 && button <= 5) flags |= kButtons[button];
  if (defaultButton == 2) flags |= kvp::MB_DEFBUTTON2;
  if (defaultButton == 3) flags |= kvp::MB_DEFBUTTON3;
  return flags;
}

// The chosen button counted from the left.
std::int32_t button_number(int answer, std::uint32_t flags) {
  const std::uint32_t set = flags & 0xF;
  switch (answer) {
    case kvp::IDOK:
    case kvp::IDYES:
    case kvp::IDABORT: return 1;
    case kvp::IDRETRY: return set == kvp::MB_ABORTRETRYIGNORE ? 2 : 1;
    case kvp::IDCANCEL: return set == kvp::MB_YESNOCANCEL ? 3 : 2;
    case kvp::IDNO: return 2;
    case kvp::IDIGNORE: return 3;
    default: return -1;
  }
}

// An optional integer argument: absent gives the fallback; a null one sets
// *null.
std::int32_t optional_int(ob_this* s, std::uint32_t argCount, std::uint32_t index, std::int32_t fallback, bool* null) {
  if (argCount <= index) return fallback;
  bool n = false;
  const std::int32_t v = int_arg(s, &n);
  if (n) *null = true;
  return v;
}

kvp::HWND window_of(std::int32_t handle) {
  return reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}

// Post and Send share their arguments; false (and a null result of the type)
// when one is null. A text's copy is in *text.
struct MessageArgs {
  kvp::HWND window;
  std::uint32_t message;
  kvp::WPARAM word;
  kvp::LPARAM lparam;
  bool isText;
  std::u16string text;
};

bool message_args(ob_this* s, std::uint16_t resultType, MessageArgs* out) {
  bool nw = false, nm = false, np = false;
  out->window = window_of(long_arg(s, &nw));
  out->message = static_cast<std::uint16_t>(int_arg(s, &nm));
  out->word = static_cast<kvp::WPARAM>(static_cast<std::uint32_t>(long_arg(s, &np)));
  bool nl = false;
  OT_DATA_NODE* l = any_arg(s, &nl);
  if (nw || nm || np || nl || !l) {
    return_null(s, resultType);
    return false;
  }
  out->isText = l->type == OT_STRING;
  if (out->isText) {
    const char16_t* t = text_of(s, l);
    out->text = t ? std::u16string(view(t)) : std::u16string();
    out->lparam = 0;
  } else {
    out->lparam = static_cast<kvp::LPARAM>(static_cast<std::int32_t>(l->value));
  }
  return true;
}

bool window_usable(kvp::HWND w) { return w == kvp::HWND_BROADCAST || kvp::usr::is_window(w); }

void set_bool_field(OB_OBJECT* o, std::uint32_t field, bool v) {
  const OT_DATA_NODE r{v ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
  o->setField(field, &r);
}

}  // namespace

std::uint32_t message_box_thread() { return g_boxThread; }

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

std::uint32_t KVX_GetVersion() { return 0x10A00; }

std::int32_t fnCommandParm(ob_this* s, std::uint32_t) {
  const FnTaskState* task = kvvm::fn::task_state(s);
  return_text(s, task && task->commandLine ? view(task->commandLine) : std::u16string_view());
  return 1;
}

std::int32_t fnCPU(ob_this* s, std::uint32_t) {
  const FnTaskState* task = kvvm::fn::task_state(s);
  return_long(s, static_cast<std::int32_t>(kvp::usr::get_tick_count() - (task ? task->startTick : 0)));
  return 1;
}

std::int32_t fnGetEnvironment(ob_this* s, std::uint32_t) {
  const Variable v = variable_arg(s);
  if (!v.record || ot_is_null(v.record)) return null_result(s);
  if (ot_is_simple(v.record->type) || ot_is_array(v.record) || !v.record->value) return int_result(s, -1);
  auto* env = ot_ptr<OB_OBJECT>(v.record);
  const FnTaskState* task = kvvm::fn::task_state(s);
  const std::uint32_t version = kvp::kernel::get_version();
  ob_set_int_field(s, env, kEnvKvType, static_cast<std::int16_t>(task && (task->runFlags & 2) ? 0 : 1));
  ob_set_int_field(s, env, kEnvKvMajor, 12);
  ob_set_int_field(s, env, kEnvKvMinor, 1);
  ob_set_int_field(s, env, kEnvKvFixes, 0);
  ob_set_int_field(s, env, kEnvKvBuild, 7228);
  ob_set_int_field(s, env, kEnvOsType, static_cast<std::int16_t>(version & 0x80000000u ? 0 : 1));
  ob_set_int_field(s, env, kEnvOsMajor, static_cast<std::int16_t>(version & 0xFF));
  ob_set_int_field(s, env, kEnvOsMinor, static_cast<std::int16_t>((version >> 8) & 0xFF));
  ob_set_int_field(s, env, kEnvOsFixes, 0);
  // The processor is none of the kinds the enumeration names.
  ob_set_int_field(s, env, kEnvCpuType, 0);
  set_bool_field(env, kEnvWin16, false);
  set_bool_field(env, kEnvMachineCode, false);
  ob_set_int_field(s, env, kEnvScreenWidth, static_cast<std::int16_t>(kvp::gdi::get_system_metrics(0)));
  ob_set_int_field(s, env, kEnvScreenHeight, static_cast<std::int16_t>(kvp::gdi::get_system_metrics(1)));
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const int bits = dc ? kvp::gdi::get_device_caps(dc, kvp::BITSPIXEL) * kvp::gdi::get_device_caps(dc, kvp::PLANES) : 0;
  if (dc) kvp::gdi::release_dc(nullptr, dc);
  const std::int64_t colours = bits > 0 && bits < 63 ? std::int64_t{1} << bits : 0;
  const OT_DATA_NODE count{ot_word(kvvm::ot::dup_bytes(s, &colours, sizeof colours)), OT_STORE_POINTER, OT_LONGLONG};
  env->setField(kEnvNumberOfColors, &count);
  // The language of the machine's own texts is English: languageenglish.
  ob_set_int_field(s, env, kEnvLanguage, 9);
  ob_set_int_field(s, env, kEnvCharset, 1);  // charsetunicode
  return int_result(s, 1);
}

std::int32_t fnMessageBox(ob_this* s, std::uint32_t argCount) {
  bool nt = false, nx = false, nullArg = false;
  const char16_t* title = string_arg(s, &nt);
  OT_DATA_NODE* textArg = any_arg(s, &nx);
  const std::int32_t icon = optional_int(s, argCount, 2, 0, &nullArg);
  const std::int32_t button = optional_int(s, argCount, 3, 0, &nullArg);
  const std::int32_t defaultButton = optional_int(s, argCount, 4, 1, &nullArg);
  if (nt || nx || nullArg || !textArg) return null_result(s);

  std::u16string text;
  if (textArg->type == OT_STRING) {
    text = view(text_of(s, textArg));
  } else {
    char16_t buffer[256] = {};
    FN_FormatData(s, textArg, buffer, 255);
    text = view(buffer);
  }
  const std::uint32_t flags = box_flags(icon, button, defaultButton);

  if (kvp::HWND f = kvp::usr::get_focus()) kvp::usr::send_message(f, kvp::WM_CANCELMODE, 0, 0);
  if (kvp::HWND c = kvp::usr::get_capture()) kvp::usr::send_message(c, kvp::WM_CANCELMODE, 0, 0);
  const std::uint32_t thread = kvp::kernel::current_thread_id();
  if (g_boxThread == thread || kvp::usr::get_capture()) return int_result(s, -1);

  g_boxThread = thread;
  kvp::usr::Message quit{};
  const bool hadQuit = kvp::usr::peek_message(&quit, nullptr, kvp::WM_QUIT, kvp::WM_QUIT, kvp::PM_REMOVE) &&
                       quit.message == kvp::WM_QUIT;
  const FnTaskState* task = kvvm::fn::task_state(s);
  kvp::HWND owner = task && task->appActive && task->frameWindow && kvp::usr::is_window_visible(task->frameWindow)
                        ? task->frameWindow
                        : nullptr;
  const int answer = kvp::usr::message_box(owner, text, title, flags);
  if (hadQuit) kvp::usr::post_quit_message(0);
  g_boxThread = 0;
  return int_result(s, button_number(answer, flags));
}

std::int32_t fnBeep(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t n = int_arg(s, &null);
  if (null) return null_result(s);
  for (std::int32_t i = 0; i < n && i < 10; ++i) kvp::usr::message_beep(0);
  return int_result(s, 1);
}

std::int32_t fnRgb(ob_this* s, std::uint32_t) {
  bool nr = false, ng = false, nb = false;
  const std::int32_t r = int_arg(s, &nr);
  const std::int32_t g = int_arg(s, &ng);
  const std::int32_t b = int_arg(s, &nb);
  if (nr || ng || nb) return null_result(s, OT_LONG);
  return_long(s, (r & 255) + (g & 255) * 256 + (b & 255) * 65536);
  return 1;
}

std::int32_t fnRun(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"Run")) return -1;
  bool nc = false, ns = false;
  const char16_t* command = string_arg(s, &nc);
  const std::int32_t state = optional_int(s, argCount, 1, 0, &ns);
  if (nc || ns) return null_result(s);
  const std::int32_t show = state == 0 ? 1 : state == 1 ? 2 : state == 2 ? 3 : state;
  std::uint32_t exitCode = 0;
  // The command line is split into the program and its arguments by the
  // Windows rules and started directly: no shell ever reads it.
  const std::int32_t started = KV_SpawnProcess(nullptr, command, &exitCode, show, 0, nullptr, nullptr, nullptr,
                                               nullptr, 0, 1, nullptr, nullptr);
  return int_result(s, started ? 1 : -1);
}

std::int32_t fnPost(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"Post")) return 0;
  MessageArgs m{};
  if (!message_args(s, OT_BOOLEAN, &m)) return 1;
  if (!window_usable(m.window)) {
    return_bool(s, false);
    return 1;
  }
  if (m.isText) m.lparam = reinterpret_cast<kvp::LPARAM>(posted_texts().insert(std::move(m.text)).first->c_str());
  return_bool(s, kvp::usr::post_message(m.window, m.message, m.word, m.lparam));
  return 1;
}

std::int32_t fnSend(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"Send")) return 0;
  MessageArgs m{};
  if (!message_args(s, OT_LONG, &m)) return 1;
  if (!window_usable(m.window)) {
    return_long(s, -1);
    return 1;
  }
  if (m.isText) m.lparam = reinterpret_cast<kvp::LPARAM>(m.text.c_str());
  return_long(s, static_cast<std::int32_t>(kvp::usr::send_message(m.window, m.message, m.word, m.lparam)));
  return 1;
}

std::int32_t fnDoScript(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"DoScript")) return 0;
  bool null = false;
  string_arg(s, &null);
  const Variable result = variable_arg(s);
  if (result.record) assign_text(s, result, u"");
  return null ? null_result(s) : int_result(s, -1);
}

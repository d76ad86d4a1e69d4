// The application, the environment, message boxes, colours, programs and
// window messages.
#include "vm/sysfunc/fnsystem.h"

#include <string>
#include <unordered_set>

#include "base/process/kvprocess.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ole/ole.h"
#include "platform/print/printdlg.h"
#include "platform/res/resources.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fnformat.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otseams.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fninit.h"
#include "vm/window/fnres.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

// The string of the machine's table that names the language of its texts.
constexpr std::uint32_t kLanguageString = 322;

// The thread now showing a message box (process-wide, used from the thread
// that owns the windows).
std::uint32_t g_boxThread = 0;

// The custom colours of the colour dialog, reset to white before each one.
kvp::COLORREF g_customColors[16];

// The pointer value SetPointer set last (arrow at first, 0 after a name or a
// null) and the shared pointer it loaded from a name last.
std::int32_t g_pointer = 0;
kvp::HCURSOR g_namedPointer = nullptr;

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

// The system cursor of a pointer value; arrow for arrow, icon and any value
// the enumeration does not name.
std::uintptr_t cursor_id(std::int32_t pointer) {
  static constexpr std::uintptr_t kIds[] = {kvp::IDC_ARROW,    kvp::IDC_CROSS,   kvp::IDC_IBEAM,   kvp::IDC_SIZENESW,
                                            kvp::IDC_SIZENS,   kvp::IDC_SIZENWSE, kvp::IDC_SIZEWE, kvp::IDC_UPARROW,
                                            kvp::IDC_WAIT,     kvp::IDC_ARROW,   kvp::IDC_SIZEALL, kvp::IDC_NO,
                                            kvp::IDC_APPSTARTING, kvp::IDC_HELP, kvp::IDC_HAND};
  return pointer >= 0 && pointer < 15 ? kIds[pointer] : kvp::IDC_ARROW;
}

// The Unicode text on the open clipboard, empty when none.
std::u16string clipboard_text() {
  kvp::HGLOBAL data = kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT);
  const auto* p = data ? static_cast<const char16_t*>(kvp::gmem::global_lock(data)) : nullptr;
  if (!p) return {};
  // The block may lack a terminator: read no further than its size.
  const std::size_t room = kvp::gmem::global_size(data) / sizeof(char16_t);
  std::size_t n = 0;
  while (n < room && p[n]) ++n;
  std::u16string text(p, n);
  kvp::gmem::global_unlock(data);
  return text;
}

// Replaces the open clipboard's contents with a copy of the text.
void set_clipboard_text(std::u16string_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, bytes);
  auto* p = block ? static_cast<char16_t*>(kvp::gmem::global_lock(block)) : nullptr;
  if (!p) {
    if (block) kvp::gmem::global_free(block);
    return;
  }
  text.copy(p, text.size());
  p[text.size()] = 0;
  kvp::gmem::global_unlock(block);
  kvp::clip::empty_clipboard();
  if (!kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, block)) kvp::gmem::global_free(block);
}

// The item i of an array value as a record; null when there is none (and
// extend is false).
OT_DATA_NODE* array_item(ob_this* s, const OT_DATA_NODE* array, std::uint32_t i, bool extend) {
  if (!array || !ot_is_array(array) || !array->value || !kvvm::ob::is_narray(ot_ptr<void>(array))) return nullptr;
  auto* a = ot_ptr<OB_NARRAY>(array);
  if (!extend && i >= ob_narray_count(s, a)) return nullptr;
  return static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, extend ? 1 : 0));
}

}  // namespace

std::uint32_t message_box_thread() { return g_boxThread; }

std::int16_t language_id(std::u16string_view name) {
  static constexpr std::pair<std::u16string_view, std::int16_t> kLanguages[] = {
      {u"french", 1036}, {u"danish", 1030},    {u"german", 1031},  {u"dutch", 1043},    {u"italian", 1040},
      {u"norwegian", 20}, {u"spanish", 10},    {u"swedish", 1053}, {u"japanese", 1041}};
  std::u16string lower(name);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (const auto& [text, id] : kLanguages)
    if (lower == text) return id;
  return 9;
}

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
  set_bool_field(env, kEnvMachineCode, s->executableKind == 1);
  ob_set_int_field(s, env, kEnvScreenWidth, static_cast<std::int16_t>(kvp::gdi::get_system_metrics(0)));
  ob_set_int_field(s, env, kEnvScreenHeight, static_cast<std::int16_t>(kvp::gdi::get_system_metrics(1)));
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const int bits = dc ? kvp::gdi::get_device_caps(dc, kvp::BITSPIXEL) * kvp::gdi::get_device_caps(dc, kvp::PLANES) : 0;
  if (dc) kvp::gdi::release_dc(nullptr, dc);
  const std::int64_t colours = bits > 0 && bits < 63 ? std::int64_t{1} << bits : 0;
  const OT_DATA_NODE count{ot_word(kvvm::ot::dup_bytes(s, &colours, sizeof colours)), OT_STORE_POINTER, OT_LONGLONG};
  env->setField(kEnvNumberOfColors, &count);
  // The language of the machine's own texts, named in its string table.
  char16_t language[64] = {};
  kvp::res::load_string(kvvm::fn::module_handle(), kLanguageString, language, 64);
  ob_set_int_field(s, env, kEnvLanguage, language_id(language));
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

std::int32_t fnGetApplication(ob_this* s, std::uint32_t) {
  const FnTaskState* task = kvvm::fn::task_state(s);
  return_object(s, task ? task->appObject : nullptr, 0x4081);
  return 1;
}

std::int32_t fnRestart(ob_this* s, std::uint32_t) {
  if (FnTaskState* task = kvvm::fn::task_state(s)) {
    task->restartRequested = 1;
    // Marks the session as terminating and closes the windows, newest first.
    FN_WndCloseAll(s, 1);
  }
  return int_result(s, 1);
}

std::int32_t fnChooseColor(ob_this* s, std::uint32_t argCount) {
  const Variable color = variable_arg(s);
  const Variable custom = argCount > 1 ? variable_arg(s) : Variable{};
  for (kvp::COLORREF& c : g_customColors) c = 0xFFFFFF;
  if (!color.record || ot_is_null(color.record) || (argCount > 1 && (!custom.record || ot_is_null(custom.record))))
    return int_result(s, -1);
  for (std::uint32_t i = 0; i < 16; ++i) {
    const OT_DATA_NODE* item = array_item(s, custom.record, i, false);
    if (!item) break;
    if (!ot_is_null(item)) g_customColors[i] = static_cast<kvp::COLORREF>(item->value);
  }
  const FnTaskState* task = kvvm::fn::task_state(s);
  if (!task || !task->frameWindow || !FN_WndListFind(s, task->frameWindow)) return int_result(s, -1);
  kvp::print::ChooseColorRecord r{};
  r.lStructSize = sizeof r;
  r.hwndOwner = task->frameWindow;
  r.rgbResult = static_cast<kvp::COLORREF>(color.record->value);
  r.lpCustColors = g_customColors;
  r.Flags = kvp::print::CC_FULLOPEN | kvp::print::CC_RGBINIT;
  if (!kvp::print::choose_color_w(&r)) return int_result(s, 0);
  assign_long(s, color, static_cast<std::int32_t>(r.rgbResult));
  if (custom.record) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      OT_DATA_NODE* item = array_item(s, custom.record, i, true);
      if (!item) break;
      ot_free_val_ptr(s, item);
      *item = OT_DATA_NODE{g_customColors[i], OT_STORE_LONG, OT_LONG};
    }
  }
  return int_result(s, 1);
}

std::int32_t fnClipboardSys(ob_this* s, std::uint32_t argCount) {
  const char16_t* text = nullptr;
  if (argCount > 0) {
    bool null = false;
    text = string_arg(s, &null);
    if (null) return null_result(s, OT_STRING);
  }
  if (!kvp::clip::open_clipboard(nullptr)) {
    return_text(s, u"");
    return 1;
  }
  const std::u16string previous = clipboard_text();
  if (text) set_clipboard_text(view(text));
  kvp::clip::close_clipboard();
  return_text(s, previous);
  return 1;
}

std::int32_t fnKeyDown(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t key = int_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  return_bool(s, (kvp::usr::get_key_state(key) & 0x8000) != 0);
  return 1;
}

std::int32_t fnSetPointer(ob_this* s, std::uint32_t) {
  bool null = false;
  const OT_DATA_NODE* p = any_arg(s, &null);
  const std::int32_t previous = g_pointer;
  if (null || !p) {
    g_pointer = 0;
    return null_result(s);
  }
  if (p->type == OT_STRING) {
    const char16_t* name = text_of(s, p);
    kvp::HCURSOR loaded = name ? FN_ResCreateCursor(s, nullptr, name, 0) : nullptr;
    if (loaded) kvp::usr::set_cursor(loaded);
    if (g_namedPointer && !FN_ResRelease(s, g_namedPointer)) kvp::gdi::destroy_cursor(g_namedPointer);
    g_namedPointer = loaded;
    g_pointer = 0;
  } else {
    g_pointer = static_cast<std::int16_t>(p->value);
    kvp::usr::set_cursor(kvp::usr::load_stock_cursor(cursor_id(g_pointer)));
  }
  return int_result(s, previous);
}

std::int32_t fnSignalError(ob_this* s, std::uint32_t) {
  rt_call_error_hook(s, nullptr, 0);
  const FnTaskState* task = kvvm::fn::task_state(s);
  // The SystemError event of the application by its class event id.
  if (task && task->appObject) FN_TriggerVtableEvent(s, task->appObject, 22);
  return int_result(s, 1);
}

namespace {

std::int32_t user_error(ob_this* s, bool signal) {
  bool nn = false, nt = false;
  const std::int32_t number = int_arg(s, &nn);
  const char16_t* text = string_arg(s, &nt);
  return_int(s, 1);
  if (nn || nt) return 1;
  if (signal) return rt_user_error(s, number, text, 1);
  // Populate-only: the Error object is filled and nothing is raised.
  auto& e = kvvm::rt::run_context(s).err;
  const std::uint32_t flags = e.errorFlags;
  e.errorFlags |= 0x20;
  const std::int32_t answer = rt_user_error(s, number, text, 0);
  e.errorFlags = flags;
  return answer;
}

}  // namespace

std::int32_t fnSignalErrorMsg(ob_this* s, std::uint32_t) { return user_error(s, true); }
std::int32_t fnPopulateError(ob_this* s, std::uint32_t) { return user_error(s, false); }

std::int32_t fnRuntimeErrorCreate(ob_this* s, std::uint32_t) {
  if (s->currentInstance) kvvm::rt::locate_created_exception(s, s->currentInstance);
  return 1;
}

// Run-time errors, exception objects, the uncaught-exception handler, the
// error hook, the default box; the try, catch, throw and gosub opcodes.
#include "vm/interp/rtevthnd.h"

#include <cstring>
#include <new>
#include <string>

#include "base/services/services.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/trace/trhook.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {

// ---------------------------------------------------------------- formatter

std::u16string vformat_message(const char16_t* f, va_list args) {
  std::u16string out;
  if (!f) return out;
  for (; *f; ++f) {
    if (*f != u'%') {
      out += *f;
      continue;
    }
    ++f;
    if (*f == u'%') {
      out += u'%';
      continue;
    }
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == u'-') left = true;
      else if (*f == u'0') zero = true;
      else if (*f == u'#' || *f == u'+' || *f == u' ') continue;
      else break;
    }
    int width = 0;
    while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
    while (*f == u'l' || *f == u'h') ++f;
    std::u16string piece;
    switch (*f) {
      case u's': {
        const char16_t* t = va_arg(args, const char16_t*);
        piece = t ? t : u"(null)";
        break;
      }
      case u'c': piece = static_cast<char16_t>(va_arg(args, int)); break;
      case u'd':
      case u'i': {
        std::int32_t v = va_arg(args, std::int32_t);
        std::string n = std::to_string(v);
        if (zero && !left && v < 0 && static_cast<int>(n.size()) < width) {
          n.erase(0, 1);
          while (static_cast<int>(n.size()) + 1 < width) n.insert(n.begin(), '0');
          n.insert(n.begin(), '-');
        } else if (zero && !left) {
          while (static_cast<int>(n.size()) < width) n.insert(n.begin(), '0');
        }
        piece.assign(n.begin(), n.end());
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        std::uint32_t v = va_arg(args, std::uint32_t);
        char buf[16];
        std::snprintf(buf, sizeof buf, *f == u'u' ? "%u" : *f == u'x' ? "%x" : "%X", v);
        std::string n = buf;
        if (zero && !left)
          while (static_cast<int>(n.size()) < width) n.insert(n.begin(), '0');
        piece.assign(n.begin(), n.end());
        break;
      }
      case 0: return out;
      default: piece = *f; break;
    }
    if (static_cast<int>(piece.size()) < width) {
      std::u16string pad(static_cast<std::size_t>(width) - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

std::u16string format_message(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = vformat_message(format, args);
  va_end(args);
  return out;
}

}  // namespace kvvm::rt

namespace {

using kvvm::rt::call_seams;
using kvvm::rt::error_state;
using kvvm::rt::run_context;

constexpr std::uint16_t kSystemErrorSlot = 22;
constexpr std::uint32_t kErrorStopReason = 0x7FFFFFFD;

// Below, with the uncaught-exception handler that it serves.
void report_unhandled(ob_this* s, RT_ERROR_STRUCT& r, bool fatal);

std::u16string message(std::int32_t id) {
  const char16_t* t = kvvm::rt::message_text(id);
  return t ? std::u16string(t).substr(0, 1000) : std::u16string();
}

char16_t* pool_copy(ob_this* s, std::u16string_view text) {
  auto* out = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>((text.size() + 1) * 2),
                                               s->lvaluePool));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * 2);
  out[text.size()] = 0;
  return out;
}

void free_text(ob_this* s, char16_t* t) {
  if (t) kvstg_fee(s->storage, t);
}

bool equal_nocase(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char16_t x = (*a >= u'A' && *a <= u'Z') ? *a + 32 : *a, y = (*b >= u'A' && *b <= u'Z') ? *b + 32 : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The place of the running routine; the names stay the object manager's.
struct Place {
  bool known = false;
  bool event = false;
  std::uint16_t line = 0;
  const char16_t* object = u"<no group>";
  const char16_t* cls = u"<no class>";
  const char16_t* routine = u"<no rout>";
};

Place current_place(ob_this* s) {
  Place p;
  std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS, routineId = 0, kind = 0;
  if (!call_seams().current_place(s, &groupId, &classWord, &routineId, &kind) || groupId == OB_NO_GROUP) return p;
  p.known = true;
  p.event = kind > 1;
  if (const char16_t* n = call_seams().group_name(s, groupId)) p.object = n;
  if (const char16_t* n = call_seams().class_name(s, groupId, classWord)) p.cls = n;
  if (const char16_t* n = call_seams().routine_name(s, groupId, classWord, routineId, false)) p.routine = n;
  p.line = static_cast<std::uint16_t>(rt_find_line_entry_prev(s));
  return p;
}

// The place of an activation of the object manager's stack, on a line.
Place frame_place(ob_this* s, const OB_ROUTINE_FRAME& f, std::uint32_t line) {
  Place p;
  if (f.groupId == OB_NO_GROUP) return p;
  p.known = true;
  if (const char16_t* n = call_seams().group_name(s, f.groupId)) p.object = n;
  if (const char16_t* n = call_seams().class_name(s, f.groupId, f.classId)) p.cls = n;
  OB_GROUP_DATA* g = ob_group_data(s, f.groupId);
  if (const char16_t* n = g ? ob_get_module_name(kvvm::ob::type_descriptor(g, f.classId), f.moduleId) : nullptr)
    p.routine = n;
  p.line = static_cast<std::uint16_t>(line);
  return p;
}

void fill_place(ob_this* s, RT_ERROR_STRUCT* out, const Place& p, const char16_t* text, std::int32_t number) {
  out->session = s;
  out->line = p.line;
  out->objectName = const_cast<char16_t*>(p.object);
  out->className = const_cast<char16_t*>(p.cls);
  out->routineName = const_cast<char16_t*>(p.routine);
  out->text = pool_copy(s, text ? text : u"");
  out->number = static_cast<std::int16_t>(number);
}

// Sets a field of an instance to a text (a copy the field owns) or a number.
void set_text_field(ob_this* s, void* instance, std::uint16_t index, const char16_t* text) {
  OT_DATA_NODE v{ot_word(kvvm::ot::dup_string(s, text ? text : u"")), 0x0D00, OT_STRING};
  call_seams().set_field(s, instance, index, &v);
}
void set_number_field(ob_this* s, void* instance, std::uint16_t index, std::int32_t number, std::uint16_t type) {
  OT_DATA_NODE v{static_cast<std::uint32_t>(number), type == OT_INTEGER ? std::uint16_t{0x0500} : std::uint16_t{0x1D00},
                 type};
  if (type == OT_INTEGER) v.value = static_cast<std::uint16_t>(number);
  call_seams().set_field(s, instance, index, &v);
}
std::u16string text_field(ob_this* s, void* instance, std::uint16_t index) {
  OT_DATA_NODE v{};
  if (!call_seams().get_field(s, instance, index, &v) || ot_is_null(&v) || !v.value) return u"";
  const char16_t* t = static_cast<const char16_t*>(ot_get_valptr(s, &v));
  return t ? t : u"";
}
std::int32_t number_field(ob_this* s, void* instance, std::uint16_t index) {
  OT_DATA_NODE v{};
  if (!call_seams().get_field(s, instance, index, &v)) return 0;
  return ot_get_long_value(s, &v);
}

void set_location_fields(ob_this* s, void* exception, const RT_ERROR_STRUCT& r) {
  set_text_field(s, exception, RT_EXC_OBJECTNAME, r.objectName);
  set_text_field(s, exception, RT_EXC_CLASS, r.className);
  set_text_field(s, exception, RT_EXC_ROUTINENAME, r.routineName);
  set_number_field(s, exception, RT_EXC_LINE, r.line, OT_INTEGER);
}

const char16_t* class_for_number(std::int32_t number) {
  switch (number) {
    case 1: return u"DivideByZeroError";
    case 2: return u"NullObjectError";
    case 69: return u"RPRuntimeError";
    default: return u"RuntimeError";
  }
}

void* make_exception_object(ob_this* s, const char16_t* className) {
  kvvm::rt::RunContext& rc = run_context(s);
  if (rc.makingException) return nullptr;
  rc.makingException = true;
  void* exc = nullptr;
  const bool made = rt_create_obinst(s, className, &exc) != 0;
  rc.makingException = false;
  return made ? exc : nullptr;
}

void* create_exception(ob_this* s, const RT_ERROR_STRUCT* r, const char16_t* className) {
  void* exc = make_exception_object(s, className ? className : class_for_number(r->number));
  // A class that cannot be made falls back to the general one.
  if (!exc) exc = make_exception_object(s, u"RuntimeError");
  if (!exc) return nullptr;
  set_text_field(s, exc, RT_EXC_OBJECTNAME, r->objectName);
  set_text_field(s, exc, RT_EXC_CLASS, r->className);
  set_text_field(s, exc, RT_EXC_ROUTINENAME, r->routineName);
  set_text_field(s, exc, RT_EXC_TEXT, r->text);
  set_number_field(s, exc, RT_EXC_LINE, r->line, OT_INTEGER);
  set_number_field(s, exc, RT_EXC_NUMBER, r->number, OT_LONG);
  kvvm::rt::RunContext& rc = run_context(s);
  if (rc.raisingFatal) rc.fatalExceptions.push_back(exc);
  return exc;
}

void maybe_notify_debugger(ob_this* s) {
  auto& e = error_state(s);
  if (!e.errorSilence && !s->haltFlag && !e.inSystemError && call_seams().debugger_callback(s))
    call_seams().notify_debugger_stop(s, kErrorStopReason);
}

void show_default_box(ob_this* s, const RT_ERROR_STRUCT* r, bool fatal) {
  std::u16string t = kvvm::rt::format_message(message(fatal ? 20101 : 20100).c_str(),
                                              static_cast<std::int32_t>(r->number));
  OB_TRACE(s, 0, u"%s\n", r->text ? r->text : u"");
  if (!(error_state(s).noDialogFlags & 0x5)) {
    // The body is sized to the text, however long the location made it.
    std::u16string body = kvvm::rt::format_message(message(20103).c_str(), r->text ? r->text : u"");
    rt_error_message_box(body.c_str(), t.c_str(), 0);
  }
}

// Raises error id with its text; ids from 25000 on are fatal while raised.
std::int32_t raise_error_text(ob_this* s, std::int32_t id, const std::u16string& text) {
  RT_ERROR_STRUCT r{};
  rt_fill_error_struct(s, &r, text.c_str(), id);
  run_context(s).raisingFatal = id >= 25000;
  std::int32_t result = rt_error_using_struct(s, &r, nullptr);
  run_context(s).raisingFatal = false;
  free_text(s, r.text);
  return result;
}

}  // namespace

extern "C" {

std::int32_t rt_normalize_error_id(void*, std::int32_t id) { return id < 25000 ? id - 20500 : id - 24999; }

char16_t* rt_format_message_arg(ob_this* s, std::int32_t id, const char16_t* argument) {
  std::u16string text = kvvm::rt::format_message(message(id).c_str(), argument);
  if (text.size() > 999) text.resize(999);
  return pool_copy(s, text);
}

std::int32_t rt_context_service_check() {
  KVContextService* service = KV_GetContextService(3);
  return service && service->Which() > 0 ? 1 : 0;
}

void rt_set_error_hook(ob_this* s, RT_ERROR_HOOK hook) { error_state(s).hook = reinterpret_cast<void*>(hook); }

std::int32_t rt_unhandled_error_halted(ob_this* s) { return s && error_state(s).unhandledHalt ? 1 : 0; }

void rt_fill_error_struct(ob_this* s, RT_ERROR_STRUCT* out, const char16_t* text, std::int32_t id) {
  Place p = current_place(s);
  out->session = s;
  out->line = p.line;
  out->objectName = const_cast<char16_t*>(p.object);
  out->className = const_cast<char16_t*>(p.cls);
  out->routineName = const_cast<char16_t*>(p.routine);
  if (error_state(s).errorFlags & 0x20) {
    out->text = pool_copy(s, text ? text : u"");
    out->number = static_cast<std::int16_t>(id);
    return;
  }
  out->number = static_cast<std::int16_t>(rt_normalize_error_id(nullptr, id));
  std::u16string t = text ? text : u"";
  if (id < 25000) {
    if (p.event)
      t += kvvm::rt::format_message(message(20104).c_str(), static_cast<std::int32_t>(p.line), p.routine);
    else
      t += kvvm::rt::format_message(message(20105).c_str(), static_cast<std::int32_t>(p.line), p.routine);
    if (p.known) {
      if (equal_nocase(p.cls, p.object))
        t += kvvm::rt::format_message(message(20107).c_str(), p.cls);
      else
        t += kvvm::rt::format_message(message(20106).c_str(), p.cls, p.object);
    }
  }
  out->text = pool_copy(s, t);
}

std::int32_t rt_error_using_struct(ob_this* s, RT_ERROR_STRUCT* r, const char16_t* className) {
  auto& e = error_state(s);
  std::int32_t result;
  if (ob_get_mode(s) == OB_MODE_MINIMAL || e.compilerFlag == 1) {
    call_seams().terminate(s, 1);
    return 0;
  }
  if (e.errorSilence) {
    result = 1;
  } else if (s->haltFlag) {
    return 0;
  } else if (run_context(s).makingException) {
    // Raised while an exception object is being made: the error that is
    // making it is the one that reports.
    return 0;
  } else {
    void* exc = create_exception(s, r, className);
    if (!exc) {
      // No exception object can be made (a class look-up without the
      // exception classes): the error is reported as one that nobody
      // handles, and the run stops.
      report_unhandled(s, *r, run_context(s).raisingFatal);
      return 0;
    }
    run_context(s).pendingException = exc;
    result = 1;
  }
  maybe_notify_debugger(s);
  return result;
}

std::int32_t rt_error(ob_this* s, std::int32_t id) {
  if (ob_get_mode(s) == OB_MODE_PENDING_RUN && error_state(s).compilerFlag == 1) return 0;
  return raise_error_text(s, id, message(id));
}

std::int32_t _rt_formatted_error(ob_this* s, std::int32_t id, ...) {
  if (ob_get_mode(s) == OB_MODE_PENDING_RUN && error_state(s).compilerFlag == 1) return 0;
  va_list args;
  va_start(args, id);
  std::u16string text = kvvm::rt::vformat_message(message(id).c_str(), args);
  va_end(args);
  return raise_error_text(s, id, text);
}

RT_ERROR_STRUCT* _rt_build_error_struct(ob_this* s, std::int32_t id, const char16_t* argument) {
  auto* r = static_cast<RT_ERROR_STRUCT*>(kvstg_alc(s->storage, sizeof(RT_ERROR_STRUCT), s->lvaluePool));
  if (!r) return nullptr;
  std::u16string text = kvvm::rt::format_message(message(id).c_str(), argument);
  rt_fill_error_struct(s, r, text.c_str(), id);
  r->objectName = pool_copy(s, r->objectName);
  r->className = pool_copy(s, r->className);
  r->routineName = pool_copy(s, r->routineName);
  return r;
}

RT_ERROR_STRUCT* _rt_get_current_error_struct(ob_this* s, ob_this* owner) {
  void* err = call_seams().error_object(s);
  if (!err) return nullptr;
  std::int32_t number = number_field(s, err, RT_ERROBJ_NUMBER);
  if (!number) return nullptr;
  ob_this* o = owner ? owner : s;
  auto* r = static_cast<RT_ERROR_STRUCT*>(kvstg_alc(o->storage, sizeof(RT_ERROR_STRUCT), o->lvaluePool));
  if (!r) return nullptr;
  r->session = s;
  r->number = static_cast<std::int16_t>(number);
  r->line = static_cast<std::uint16_t>(number_field(s, err, RT_ERROBJ_LINE));
  r->text = pool_copy(o, text_field(s, err, RT_ERROBJ_TEXT));
  r->objectName = pool_copy(o, text_field(s, err, RT_ERROBJ_WINDOWMENU));
  r->className = pool_copy(o, text_field(s, err, RT_ERROBJ_OBJECT));
  r->routineName = pool_copy(o, text_field(s, err, RT_ERROBJ_OBJECTEVENT));
  return r;
}

RT_ERROR_STRUCT* rt_build_error_struct_from_exception(ob_this* s, void* exception) {
  std::uint16_t gid = 0, cw = 0;
  if (!s || !exception || !call_seams().instance_class(s, exception, &gid, &cw) ||
      !call_seams().descends_from(s, gid, cw, u"runtimeerror"))
    return nullptr;
  auto* r = static_cast<RT_ERROR_STRUCT*>(kvstg_alc(s->storage, sizeof(RT_ERROR_STRUCT), s->lvaluePool));
  if (!r) return nullptr;
  *r = {};
  r->session = s;
  r->text = pool_copy(s, text_field(s, exception, RT_EXC_TEXT));
  r->objectName = pool_copy(s, text_field(s, exception, RT_EXC_OBJECTNAME));
  r->className = pool_copy(s, text_field(s, exception, RT_EXC_CLASS));
  r->routineName = pool_copy(s, text_field(s, exception, RT_EXC_ROUTINENAME));
  r->number = static_cast<std::int16_t>(number_field(s, exception, RT_EXC_NUMBER));
  r->line = static_cast<std::uint16_t>(number_field(s, exception, RT_EXC_LINE));
  return r;
}

void rt_free_error_struct(ob_this* s, RT_ERROR_STRUCT* r) {
  if (!r) return;
  free_text(s, r->text);
  free_text(s, r->objectName);
  free_text(s, r->className);
  free_text(s, r->routineName);
  kvstg_fee(s->storage, r);
}

void rt_set_error_object(ob_this* s, const RT_ERROR_STRUCT* r) {
  void* err = call_seams().error_object(s);
  if (!err) return;
  set_number_field(s, err, RT_ERROBJ_NUMBER, r->number, OT_INTEGER);
  set_text_field(s, err, RT_ERROBJ_TEXT, r->text);
  set_text_field(s, err, RT_ERROBJ_WINDOWMENU, r->objectName);
  set_text_field(s, err, RT_ERROBJ_OBJECT, r->className);
  set_text_field(s, err, RT_ERROBJ_OBJECTEVENT, r->routineName);
  set_number_field(s, err, RT_ERROBJ_LINE, r->line, OT_INTEGER);
}

std::int32_t rt_call_error_hook(ob_this* s, RT_ERROR_STRUCT* r, std::int32_t mayHalt) {
  // Every error raised goes to the session's trace as an error event.
  if (r && kvvm::trace::wants(s, 8)) kvvm::trace::report(s, 8, 3, nullptr, 0, r->number, r->text ? r->text : u"");
  auto hook = reinterpret_cast<RT_ERROR_HOOK>(error_state(s).hook);
  if (!hook) return 1;
  RT_ERROR_STRUCT empty{};
  empty.session = s;
  std::int32_t showBox = 0, action = 0;
  hook(r ? r : &empty, &showBox, &action);
  if (mayHalt && action != 1) kvvm::rt::seams().halt(s, action != 2);
  return showBox;
}

}  // extern "C"

// With C++ linkage, as declared above.
namespace {

std::uint32_t fire_system_error(ob_this* s) {
  std::uint16_t gid = 0, cw = 0;
  call_seams().app_class(s, &gid, &cw);
  RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(cw) << 16),
                        call_seams().app_object(s), 0, 0};
  return rtRoutineExec(s, target, nullptr, 0, kSystemErrorSlot, 1, 0);
}

// Reports an error that nobody handles, from its record: the application's
// SystemError event, or the error hook and the default box, and the end of
// the application. The record's text stays the caller's.
void report_unhandled(ob_this* s, RT_ERROR_STRUCT& r, bool fatal) {
  auto& e = error_state(s);
  const bool mayStop = !e.errorSilence && !s->haltFlag && !e.callerContext && !e.inSystemError &&
                       !call_seams().debugger_callback(s);
  const bool app = call_seams().app_object(s) != nullptr;
  if (!e.callerContext) {
    std::uint16_t agid = 0, acw = 0;
    bool hasScript = call_seams().app_class(s, &agid, &acw) &&
                     call_seams().event_script_exists(s, agid, acw, kSystemErrorSlot);
    if (!fatal && hasScript && !e.inSystemError && app) {
      e.inSystemError = 1;
      rt_set_error_object(s, &r);
      fire_system_error(s);
      rt_call_error_hook(s, &r, 1);
      e.inSystemError = 0;
      return;
    }
    if (!fatal && app) rt_set_error_object(s, &r);
    call_seams().suspend(s, 1);
    if (rt_call_error_hook(s, &r, 1) == 1 && (!e.hostingContext || rt_context_service_check()))
      show_default_box(s, &r, fatal);
    OB_TRACE(s, 32, u"Initiating shutdown code\n");
    if (!mayStop) {
      call_seams().terminate(s, 1);
      OB_TRACE(s, 32, u"Terminating shutdown code\n");
    }
    s->haltFlag = 1;
    // The halt is this error's: the window layer ends the run on it and its
    // starter hears that the run failed.
    e.unhandledHalt = 1;
    return;
  }
  std::int32_t mode = ob_get_mode(s);
  if (mode != OB_MODE_DEVELOPMENT && mode != OB_MODE_EXTERNAL) {
    if (!fatal && app) rt_set_error_object(s, &r);
    if (rt_call_error_hook(s, &r, 1) == 1 && (!e.hostingContext || rt_context_service_check()))
      show_default_box(s, &r, fatal);
    call_seams().terminate(s, 1);
    OB_TRACE(s, 32, u"Terminating shutdown code\n");
  }
}

}  // namespace

extern "C" {

void rt_handle_uncaught_exception(ob_this* s) {
  kvvm::rt::RunContext& rc = run_context(s);
  void* exc = rc.pendingException;
  if (!exc) return;
  // The record of the exception.
  RT_ERROR_STRUCT r{};
  std::u16string text, object, cls, routine;
  std::uint16_t gid = 0, cw = 0;
  bool runtimeError = call_seams().instance_class(s, exc, &gid, &cw) &&
                      call_seams().descends_from(s, gid, cw, u"runtimeerror");
  if (runtimeError) {
    text = text_field(s, exc, RT_EXC_TEXT);
    object = text_field(s, exc, RT_EXC_OBJECTNAME);
    cls = text_field(s, exc, RT_EXC_CLASS);
    routine = text_field(s, exc, RT_EXC_ROUTINENAME);
    r.number = static_cast<std::int16_t>(number_field(s, exc, RT_EXC_NUMBER));
    r.line = static_cast<std::uint16_t>(number_field(s, exc, RT_EXC_LINE));
    r.session = s;
    r.text = pool_copy(s, text);
    r.objectName = const_cast<char16_t*>(object.c_str());
    r.className = const_cast<char16_t*>(cls.c_str());
    r.routineName = const_cast<char16_t*>(routine.c_str());
  } else {
    rt_fill_error_struct(s, &r, message(20596).c_str(), 20596);
  }
  rc.pendingException = nullptr;
  // Errors of message ids from 25000 on are fatal: no SystemError, no Error object, the fatal title.
  bool fatal = false;
  for (auto it = rc.fatalExceptions.begin(); it != rc.fatalExceptions.end(); ++it) {
    if (*it == exc) {
      fatal = true;
      rc.fatalExceptions.erase(it);
      break;
    }
  }
  report_unhandled(s, r, fatal);
  free_text(s, r.text);
  // Reported: a thrown object goes unless something else holds it.
  kvvm::rt::release_thrown_holds(s, false);
}

void rt_set_exception_location(ob_this* s, void* exception) {
  auto& e = error_state(s);
  const std::uint32_t flags = e.errorFlags;
  e.errorFlags |= 0x20;
  RT_ERROR_STRUCT r{};
  rt_fill_error_struct(s, &r, u"", 0);
  e.errorFlags = flags;
  set_location_fields(s, exception, r);
  free_text(s, r.text);
}

void rt_fill_error_struct_of_caller(ob_this* s, RT_ERROR_STRUCT* out, const char16_t* text, std::int32_t number) {
  const std::size_t n = kvvm::ob::frame_count(s);
  const OB_ROUTINE_FRAME* current = n > 1 ? kvvm::ob::frame_at(s, n - 1) : nullptr;
  const OB_ROUTINE_FRAME* caller = n > 1 ? kvvm::ob::frame_at(s, n - 2) : nullptr;
  // The caller's line is where it made the call: the run it left is saved
  // with the activation above it.
  const Place p = caller ? frame_place(s, *caller, kvvm::rt::line_before(current->runBlock, current->runResume))
                         : Place{};
  fill_place(s, out, p, text, number);
}

std::int32_t rt_user_error(ob_this* s, std::int32_t number, const char16_t* text, std::int32_t fire) {
  std::uint16_t agid = 0, acw = 0;
  bool hasScript =
      call_seams().app_class(s, &agid, &acw) && call_seams().event_script_exists(s, agid, acw, kSystemErrorSlot);
  if (fire && !hasScript) {
    RT_ERROR_STRUCT r{};
    r.session = s;
    r.text = const_cast<char16_t*>(text ? text : u"");
    r.number = static_cast<std::int16_t>(number);
    rt_call_error_hook(s, &r, 0);
    return 1;
  }
  auto& e = error_state(s);
  std::uint32_t flags = e.errorFlags;
  e.errorFlags |= 0x20;  // text and number as given
  RT_ERROR_STRUCT r{};
  rt_fill_error_struct(s, &r, text, number);
  e.errorFlags = flags;
  rt_set_error_object(s, &r);
  rt_call_error_hook(s, &r, 0);
  std::int32_t result = 1;
  if (fire == 1 && fire_system_error(s) != 0) result = 0;
  free_text(s, r.text);
  return result;
}

std::int32_t ot_handle_exception(ob_this* s, const void* table, std::int32_t count) {
  kvvm::rt::RunContext& rc = run_context(s);
  if (count == 0) {
    ot_set_return_null(s, OT_ANY);
    return 0;
  }
  rc.heldException = rc.pendingException;
  rc.pendingException = nullptr;
  std::uint32_t kind;
  std::memcpy(&kind, static_cast<const std::uint8_t*>(table) + 6 * (count - 1), 4);
  return kind == 1 ? 2 : kind == 2 ? 3 : 0;
}

void rt_throw_kvx_runtime_error(ob_this* s, std::int32_t id, const char16_t* text, const char16_t* className,
                                const char16_t* routineName) {
  void* exc = make_exception_object(s, u"KVXRuntimeError");
  if (!exc) return;
  std::u16string m = message(id);
  set_text_field(s, exc, RT_EXC_TEXT, m.c_str());
  set_text_field(s, exc, RT_EXC_DLLNAME, text);
  set_text_field(s, exc, RT_EXC_CLASS, className);
  set_text_field(s, exc, RT_EXC_ROUTINENAME, routineName);
  run_context(s).pendingException = exc;
}

// ---------------------------------------------------------------- try and gosub stacks

void ob_push_exception(ob_this* s, std::uint32_t catchLoc, std::uint32_t finallyLoc) {
  kvvm::rt::RunContext& rc = run_context(s);
  rc.tryStack.push_back({catchLoc, finallyLoc, s->callLevel, kvvm::rt::stack_depth(s->runContext ? s->runContext : s), 0});
  OB_TRACE(s, 20, u"Pushing catchLoc = %x, finallyLoc = %x, routine_level = %d\n", catchLoc, finallyLoc,
           s->callLevel);
}

kvvm::rt::TryRecord* ob_pop_exception(ob_this* s) {
  kvvm::rt::RunContext& rc = run_context(s);
  if (!rc.tryStack.empty()) {
    const auto& t = rc.tryStack.back();
    OB_TRACE(s, 20, u"Popping catchLoc = %x, finallyLoc = %04x, routine_level = %d\n", t.catchLoc, t.finallyLoc,
             t.level);
    rc.tryStack.pop_back();
  }
  if (rc.heldException) {
    rc.pendingException = rc.heldException;
    rc.heldException = nullptr;
  }
  return rc.tryStack.empty() ? nullptr : &rc.tryStack.back();
}

void ob_push_gosub(ob_this* s, std::uint32_t returnLoc) {
  kvvm::rt::RunContext& rc = run_context(s);
  rc.gosubStack.push_back({returnLoc, rc.heldException, s->callLevel});
  rc.heldException = nullptr;
  OB_TRACE(s, 20, u"Pushing returnLoc = %x, routine_level = %d\n", returnLoc, s->callLevel);
}

kvvm::rt::GosubRecord* ob_pop_gosub(ob_this* s) {
  kvvm::rt::RunContext& rc = run_context(s);
  if (rc.gosubStack.empty()) return nullptr;
  auto g = rc.gosubStack.back();
  OB_TRACE(s, 20, u"Popping gosub stack returnLoc = %x, routine_level = %d\n", g.returnLoc, g.level);
  rc.gosubStack.pop_back();
  if (!rc.heldException) rc.heldException = g.heldException;
  return rc.gosubStack.empty() ? nullptr : &rc.gosubStack.back();
}

}  // extern "C"

// A script-created exception names the place that created it: the running
// routine, or, while a script create of the exception's own class runs, the
// routine that called it. Without an activation the interpreter's place is
// asked.
void kvvm::rt::locate_created_exception(ob_this* s, void* exception) {
  const OB_ROUTINE_FRAME* top = kvvm::ob::current_frame(s);
  if (!top) {
    rt_set_exception_location(s, exception);
    return;
  }
  std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS;
  const bool own = call_seams().instance_class(s, exception, &groupId, &classWord) && groupId == top->groupId &&
                   classWord == top->classId;
  RT_ERROR_STRUCT r{};
  if (own) rt_fill_error_struct_of_caller(s, &r, u"", 0);
  else fill_place(s, &r, frame_place(s, *top, rt_find_line_entry_prev(s)), u"", 0);
  set_location_fields(s, exception, r);
  free_text(s, r.text);
}

// ---------------------------------------------------------------- thrown objects in flight

namespace kvvm::rt {
namespace {

bool in_flight(const RunContext& rc, const void* object) {
  if (rc.pendingException == object || rc.heldException == object) return true;
  for (const GosubRecord& g : rc.gosubStack) {
    if (g.heldException == object) return true;
  }
  return false;
}

// Holds the thrown object from its throw on, once however often it is
// thrown again.
void hold_thrown(ob_this* s, void* object) {
  RunContext& rc = run_context(s);
  for (const OT_DATA_NODE* hold : rc.thrownHolds) {
    if (hold->value == ot_word(object)) return;
  }
  auto* hold = new (std::nothrow) OT_DATA_NODE{ot_word(object), static_cast<std::uint16_t>(OT_STORE_POINTER), OT_ANY};
  if (!hold) return;
  kvvm::ot::seams().add_reference(s, object, hold, true);
  rc.thrownHolds.push_back(hold);
}

// Lets go of the holds that answer `release`; the object of the last goes
// when nothing else refers to it.
template <typename Release>
void let_go_thrown(ob_this* s, Release release) {
  RunContext& rc = run_context(s);
  for (std::size_t i = rc.thrownHolds.size(); i-- > 0;) {
    OT_DATA_NODE* hold = rc.thrownHolds[i];
    if (!release(ot_ptr<void>(hold))) continue;
    rc.thrownHolds.erase(rc.thrownHolds.begin() + static_cast<std::ptrdiff_t>(i));
    if (hold->value) kvvm::ot::seams().clear_instance_ref(s, hold);
    delete hold;
  }
}
void let_go_of_thrown(ob_this* s, const void* object) {
  let_go_thrown(s, [object](const void* held) { return held == object; });
}

}  // namespace

void release_thrown_holds(ob_this* s, bool all) {
  if (!s || !s->runtimeState || run_context(s).thrownHolds.empty()) return;
  const RunContext& rc = run_context(s);
  let_go_thrown(s, [&rc, all](const void* held) { return all || !in_flight(rc, held); });
}

}  // namespace kvvm::rt

// ---------------------------------------------------------------- the opcodes

namespace kvvm::rt {
namespace {

TryRecord* top_try(ob_this* s) {
  RunContext& rc = run_context(s);
  return !rc.tryStack.empty() && rc.tryStack.back().level == s->callLevel ? &rc.tryStack.back() : nullptr;
}
GosubRecord* top_gosub(ob_this* s) {
  RunContext& rc = run_context(s);
  return !rc.gosubStack.empty() && rc.gosubStack.back().level == s->callLevel ? &rc.gosubStack.back() : nullptr;
}

}  // namespace

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

KV_HANDLER(sm_push_try) {
  (void)s, (void)result;
  ob_push_exception(run, ip[1], ip[2]);
  return 1;
}

KV_HANDLER(sm_pop_try) {
  (void)ip, (void)s, (void)result;
  ob_pop_exception(run);
  return 1;
}

KV_HANDLER(sm_catch_exception) {
  (void)ip, (void)result;
  RunContext& rc = run_context(run);
  OT_EXPR_SLOT* var = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  bool match = false;
  if (rc.heldException) {
    std::uint16_t vg = var->groupId, vc = var->node.type, eg = 0, ec = 0;
    if (call_seams().instance_class(run, rc.heldException, &eg, &ec))
      match = call_seams().ancestor_distance(run, vg, vc, eg, ec) >= 1;
  }
  if (match) {
    void* exception = rc.heldException;
    OT_DATA_NODE* place = call_seams().packet_place(run, ot_ptr<void>(&var->node));
    if (place && place->value != ot_word(exception)) {
      // The variable lets go of the object it held (a thrown object's hold
      // keeps one caught again here alive) and refers to the exception.
      if (place->value && ot_storage(place) == OT_STORE_POINTER && !ot_is_refpkt(place))
        kvvm::ot::seams().clear_instance_ref(run, place);
      place->value = ot_word(exception);
      kvvm::ot::seams().add_reference(run, exception, place, true);
    }
    if (place)
      place->style = static_cast<std::uint16_t>((place->style & ~OT_STYLE_NULL & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
    rc.heldException = nullptr;
    // The catch variable holds it now.
    let_go_of_thrown(run, exception);
  }
  // The packet's slot becomes the boolean answer.
  if (var->flags & OT_SLOT_OWNS_PACKET) seams().free_refpak(run, ot_ptr<void>(&var->node));
  var->node = {match ? 1u : 0u, 0x0500, OT_BOOLEAN};
  var->flags = 0;
  return 1;
}

KV_HANDLER(sm_throw_exception) {
  (void)ip, (void)result;
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  void* obj = ot_is_null(&t->node) ? nullptr : ot_ptr<void>(&t->node);
  if (!obj) return static_cast<std::uint32_t>(rt_error(run, 20502));
  std::uint16_t gid = 0, cw = 0;
  if (call_seams().instance_class(run, obj, &gid, &cw) && call_seams().descends_from(run, gid, cw, u"runtimeerror")) {
    rt_set_exception_location(run, obj);
  }
  run_context(run).pendingException = obj;
  // The object is the exception's until a catch clause takes it: the
  // variables that hold it now may go as the routines unwind.
  release_thrown_holds(run, false);
  hold_thrown(run, obj);
  maybe_notify_debugger(run);
  return 1;
}

KV_HANDLER(sm_gosub) {
  (void)s, (void)result;
  RunContext& rc = run_context(run);
  if (TryRecord* t = top_try(run)) t->state = 2;
  ob_push_gosub(run, rc.pc);
  rc.pc = ip[1];
  return 1;
}

KV_HANDLER(sm_return_sub) {
  (void)ip, (void)s, (void)result;
  RunContext& rc = run_context(run);
  TryRecord* t = top_try(run);
  GosubRecord* g = top_gosub(run);
  if (t && g) {
    rc.pc = g->returnLoc;
    t->state = 3;
  } else {
    rt_error(run, 25014);
  }
  ob_pop_gosub(run);
  return 1;
}

#undef KV_HANDLER

}  // namespace kvvm::rt

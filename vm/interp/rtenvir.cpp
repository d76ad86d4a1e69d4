// Run start and stop, the interpreter's environment and the per-thread slots.
#include "vm/interp/rtenvir.h"

#include "vm/interp/rtdebug.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>

#include "base/libsession/libsession.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obcollect.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {
namespace {

struct Message {
  std::int32_t id;
  const char16_t* text;
};

// kvvm's string table: the texts of the interpreter's messages.
const Message kMessages[] = {
    {20100, u"Kyvanestrand application execution error (R%04d)"},
    {20101, u"Kyvanestrand Fatal Execution Error (R%04d)"},
    {20103, u"Application terminated.\n\nError: %s"},
    {20104, u" at line %d in %s event"},
    {20105, u" at line %d in function %s"},
    {20106, u" of object %s of %s."},
    {20107, u" of object %s."},
    {20501, u"Divide by zero"},
    {20502, u"Null object reference"},
    {20503, u"Array boundary exceeded"},
    {20505, u"Negative value encountered in function"},
    {20506, u"Invalid Rowpane row/column specified"},
    {20507, u"Unresolvable external %s when linking reference"},
    {20508, u"Reference of array with null subscript"},
    {20510, u"Unsupported argument type in DLL function %s"},
    {20511, u"Object file %s is out of date, must be converted to current version"},
    {20512, u"Rowpane column type does not match GetItem type"},
    {20513, u"Unresolved property reference"},
    {20514, u"Error opening DLL library %s for external function"},
    {20515, u"Error calling external function %s"},
    {20516, u"Maximum string size exceeded"},
    {20519, u"Cannot convert %s in Any variable to %s"},
    {20520, u"Database command not successfully prepared"},
    {20521, u"Bad runtime function reference"},
    {20522, u"Unknown object type: %s"},
    {20523, u"Cannot assign object of type %s to variable of type %s"},
    {20525, u"Double or Real expression caused overflow"},
    {20526, u"Field %s assignment not supported"},
    {20527, u"Cannot take a negative to a non-integer power"},
    {20529, u"Non-array expected in ANY variable"},
    {20530, u"Cannot find data type %s"},
    {20531, u"Cannot 'create' autoinstantiate user object %s"},
    {20532, u"Name not found calling external object function %s"},
    {20533, u"Invalid parameter type calling external object function %s"},
    {20534, u"Incorrect number of parameters calling external object function %s"},
    {20535, u"Error calling external object function %s"},
    {20536, u"Name not found accessing external object property %s"},
    {20537, u"Type mismatch accessing external object property %s"},
    {20538, u"Incorrect number of subscripts accessing external object property %s"},
    {20539, u"Error accessing external object property %s"},
    {20540, u"Mismatched ANY datatypes in expression: %s, %s"},
    {20541, u"Illegal ANY datatype in expression: %s"},
    {20542,
     u"Specified argument type differs from required argument type at runtime in DLL function %s.\n"
     u" (invalid stack pointer on return from function call)"},
    {20543, u"Parent object does not exist"},
    {20546, u"Null object reference cannot be assigned or passed to a variable of this type"},
    {20547, u"Array expected in ANY variable"},
    {20548, u"Size mismatch in array-to-object conversion"},
    {20549, u"Type mismatch in array-to-object conversion"},
    {20551, u"Bad argument list for function/event: %s"},
    {20561, u"Invalid conversion of %d dimensional array to object"},
    {20563, u"Function/event with no return value used in expression"},
    {20564, u"Object array expected on left side of assignment"},
    {20565, u"Dynamic function not found. Possible causes include:\npass by value/reference mismatch."},
    {20566, u"Invalid subscript for array index operation."},
    {20568, u"NULL object reference cannot be passed to external DLL function %s"},
    {20569, u"Function %s cannot be called from a secured runtime session"},
    {20570, u"External DLL function %s cannot be called from a secured runtime session"},
    {20573, u"Reference parameters cannot be passed to an asynchronous shared/remote object method"},
    {20577, u"Object passed to shared/remote object method is not a nonvisual user object"},
    {20583, u"Attempt to invoke a function or event that is not accessible"},
    {20584, u"Wrong number of arguments passed to function/event call"},
    {20585, u"Error in reference argument passed in function/event call"},
    {20586, u"Ambiguous function/event reference"},
    {20588, u"Cannot ask for ClassDefinition Information on open painter: %s."},
    {20589,
     u"5.0 style proxy objects are not supported. Copy the new style proxy that was generated at migration time."},
    {20591, u"Cannot convert %s in Any variable to %s. Possible cause: uninitialized value."},
    {20593, u"CORBA User Exception: %s"},
    {20594, u"CORBA System Exception: %s"},
    {20595, u"CORBA Objects cannot be created locally."},
    {20596, u"Exception Thrown has not been handled"},
    {20597,
     u"Cannot save %s because of a circular reference problem.\n"
     u"Possible causes:\n"
     u"\t1. This object references another class, which in turn references this object.\n"
     u"\t2. Some other circular reference is pointing back to this object, causing a deadlock condition.\n"
     u"\n"
     u"Suggested actions:\n"
     u"\t1. Temporarily remove the circular reference from the referenced object.\n"
     u"\t2. Make required changes to this object to refer to that object.\n"
     u"\t3. Add back the circular reference you removed in step 1.\n"
     u"\t4. Perform a full rebuild (recommended)."},
    {20599, u"Error calling method of a KVNI object"},
    {20602, u"Error creating KVNI object"},
    {20603, u"Error destroying KVNI object"},
    {20605, u"Executing a HALT statement in a server component is strictly forbidden and is throwing this "
            u"runtime error."},
    {20607, u"Argument is out of range"},
    {20608, u"Not enough memory to execute the operation"},
    {20609, u"Cannot assign a null value to array variables"},
    {25000, u"Application reference could not be resolved"},
    {25001, u"Failure loading dynamic library"},
    {25002, u"Missing ancestor object %s"},
    {25003, u"Missing ancestor object %s in %s"},
    {25004, u"Conflicting ancestor object %s in %s and %s"},
    {25005, u"Window close occurred while processing yield function"},
    {25006, u"Database Interface does not support Remote Procedure Calls"},
    {25007, u"Database Interface does not support Array variables (function %s)"},
    {25009, u"Maximum %s size %ld (%ld) exceeded for %s"},
    {25010, u"Internal Runtime Engine failure. Contact Halcyra Technical Support. (NOOP)"},
    {25011, u""},
    {25012, u"Cursor is not open"},
    {25013, u"Procedure has not been executed or has no results"},
    {25014, u"Internal Runtime Engine failure. Contact Technical Support (GOSUB_RETURN)"},
    {25015, u"Fatal Error when running machine code. Contact Technical Support"},
    {25703, u"Cursor is already open"},
    {25704, u"Procedure has already been executed"},
    {25705, u"Mismatch between retrieve columns and fetch columns"},
    {25706, u"Select returned more than one row"},
    {25708, u"Transaction not connected"},
    {25709, u"Transaction already connected"},
    {25712, u"Database does not support WHERE CURRENT OF <cursor-name>"},
    {25713, u"Mismatch between prepared number of substitution variables and execute parameters"},
    {25714, u"Database does not support FETCH ( FIRST/LAST/PRIOR )"},
    {25715, u"Open <cursor> or execute <procedure> must reference DESCRIPTOR"},
    {25716, u"Database statement must refer to blob variable"},
    {25717, u"Blob variable for UPDATEBLOB cannot be empty"},
    {25718, u"Transaction not connected. Transaction Pool limit exceeded"},
    {25962, u"The SQL command is stopped by SQLPreview event."},
};

}  // namespace

const char16_t* message_text(std::int32_t id) {
  for (const auto& m : kMessages)
    if (m.id == id) return m.text;
  return nullptr;
}

std::string system_locale_name() {
  for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char line[256];
    std::string found;
    while (std::fgets(line, sizeof line, f)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      if (l.rfind("LANG=", 0) == 0) {
        found = l.substr(5);
        if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
      }
    }
    std::fclose(f);
    if (!found.empty()) return found;
  }
  return "C.UTF-8";
}

}  // namespace kvvm::rt

extern "C" {

// ---------------------------------------------------------------- environment

// The process's locale is set by every run that starts; runs started on
// several threads at once (sessions of components and shared objects) set
// it one at a time.
ob_this* rt_init(ob_this* s, kvstg_context*) {
  static std::mutex localeLock;
  std::lock_guard<std::mutex> guard(localeLock);
  const char* value = std::getenv("KV_DEFAULT_LOCALE");
  std::string v = value ? value : "";
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "system") {
    // The system's own locale, as the machine is configured, whatever the user's settings say.
    std::string name = kvvm::rt::system_locale_name();
    if (name.empty() || !std::setlocale(LC_ALL, name.c_str())) std::setlocale(LC_ALL, "C.UTF-8");
  } else {
    std::setlocale(LC_ALL, "");
  }
  kvp::text::set_user_locale(nullptr);
  return s;
}

std::int32_t rt_start_run(ob_this* s) {
  ob_begin_run(s);
  s->haltFlag = 0;
  kvvm::rt::run_context(s).halting = 0;
  kvvm::rt::run_context(s).err.unhandledHalt = 0;
  kvvm::rt::reset_breakpoint_hits(s);
  LMI_StartRuntimeSession(s, 1);
  return 1;
}

std::int32_t rt_stop_run(ob_this* s) {
  LMI_StopRuntimeSession(s, 1);
  ob_end_run(s);
  s->haltFlag = 0;
  kvvm::rt::run_context(s).halting = 0;
  kvvm::rt::run_context(s).err.unhandledHalt = 0;
  return 1;
}

void rt_set_class_handle(ob_this* s, std::uint32_t classHandle, void* applicationObject) {
  if (!s) return;
  if (s->applObject) ob_clear_instance_ref_no_del(s, &s->applObject);
  s->applClassHandle = classHandle;
  s->applObject = applicationObject;
  if (applicationObject)
    ob_insert_inst_ref_dbg(s, static_cast<OB_OBJECT*>(applicationObject), &s->applObject, "rtenvir", 128);
}

char16_t* rt_load_message(ob_this* s, std::int32_t id, kvstg_pool* pool) {
  const char16_t* text = kvvm::rt::message_text(id);
  std::u16string t = text ? std::u16string(text).substr(0, 1000) : std::u16string();
  char16_t* out = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>((t.size() + 1) * 2), pool));
  if (!out) return nullptr;
  std::memcpy(out, t.c_str(), (t.size() + 1) * 2);
  return out;
}

std::int32_t rt_error_message_box(const char16_t* text, const char16_t* title, std::int32_t systemModal) {
  kvp::usr::Message quit{};
  bool hadQuit = kvp::usr::peek_message(&quit, nullptr, kvp::WM_QUIT, kvp::WM_QUIT, kvp::PM_REMOVE);
  std::uint32_t flags = systemModal ? kvp::MB_SYSTEMMODAL : (kvp::MB_TASKMODAL | kvp::MB_ICONSTOP);
  kvp::usr::message_box(kvp::usr::get_active_window(), text ? text : u"", title ? title : u"", flags | kvp::MB_OK);
  if (hadQuit) kvp::usr::post_quit_message(0);
  return 1;
}

std::int32_t rt_set_pcode_to_line(ob_this* s, std::uint32_t line) {
  kvvm::rt::RunContext& rc = kvvm::rt::run_context(s);
  const kvvm::rt::PcodeBlock* b = rc.currPcodeBlk;
  if (!line || !b || !b->lines) return 0;
  for (std::uint32_t i = 0; i < b->lineCount; ++i) {
    if (b->lines[i].line < line) continue;
    if (b->lines[i].line != line) return 0;
    rc.pc = b->lines[i].offset;
    rc.redirectPc = b->lines[i].offset;
    rc.lineIndex = i;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- task slots

void* vmGetInstance() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&vmGetInstance)); }

void rt_garbage_collection_hack() {
  if (ob_this* s = kvvm::rt::task_slots().current) ob_run_garbage_collection(s, 1);
}

ob_this* rt_get_current_this() { return kvvm::rt::task_slots().current; }
std::int32_t rt_set_current_this(ob_this* s) {
  kvvm::rt::task_slots().current = s;
  return 1;
}
std::int32_t rt_add_task(ob_this* s) { return rt_set_current_this(s); }
std::int32_t rt_move_thread(ob_this* s) {
  auto& t = kvvm::rt::task_slots();
  t.current = s;
  for (auto& slot : t.task) slot = nullptr;
  return 1;
}
void rt_clear_thread() { kvvm::rt::task_slots() = kvvm::rt::TaskSlots{}; }
std::int32_t rt_free_task() {
  rt_clear_thread();
  return 1;
}
void* rt_get_current_task_info(std::int32_t kind) {
  return kind >= 0 && kind < 4 ? kvvm::rt::task_slots().task[kind] : nullptr;
}
std::int32_t rt_set_current_task_info(std::int32_t kind, void* value) {
  if (kind < 0 || kind >= 4) return 0;
  kvvm::rt::task_slots().task[kind] = value;
  return 1;
}
std::int32_t rt_get_free_task_slot() { return -1; }
std::int32_t rt_is_running_exe() {
  ob_this* s = kvvm::rt::task_slots().current;
  return s && ob_get_mode(s) == OB_MODE_RUNTIME ? 1 : 0;
}

}  // extern "C"

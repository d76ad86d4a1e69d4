// The data pipeline object over the outside pipeline library.
#include "vm/sysfunc/fnpipeline.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "platform/dl/dl.h"
#include "platform/user/input.h"
#include "vm/builtins/rowpane/rpretrieve.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sql/rtdb.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"
#include "vm/window/fnwndopen.h"

namespace kvvm::sysfunc {

namespace {

// ---- The library binding (process-wide, made once) ----

struct Binding {
  // Set before the load is tried, so a library that failed to load is not looked for again until
  // reset_pipeline_binding.
  bool made = false;
  kvp::HMODULE module = nullptr;
  DP_RTRPRegister_t registerPipe = nullptr;
  DP_RTCreatePipe_t createPipe = nullptr;
  DP_RTPipe_t cancelPipe = nullptr;
  DP_RTPipe_t closePipe = nullptr;
  DP_RTRepairPipe_t repairPipe = nullptr;
  DP_RTRunPipe_t runPipe = nullptr;
};

std::mutex& binding_lock() {
  static std::mutex m;
  return m;
}
Binding& binding_state() {
  static Binding b;
  return b;
}

// Loads the library on first use and hands out the shared record. The lock covers the binding
// itself, not the later use of the reference. When the library or one of its entries is absent the
// pointer stays null, so callers test the entry they need before calling it.
const Binding& binding() {
  std::lock_guard<std::mutex> hold(binding_lock());
  Binding& b = binding_state();
  if (b.made) return b;
  b.made = true;
  b.module = kvp::dl::load_library(u"kvdpl120.dll");
  if (!b.module) return b;
  auto find = [&](const char* name) { return kvp::dl::get_proc_address(b.module, name); };
  b.registerPipe = reinterpret_cast<DP_RTRPRegister_t>(find("DP_RTRPRegister"));
  b.createPipe = reinterpret_cast<DP_RTCreatePipe_t>(find("DP_RTCreatePipe"));
  b.cancelPipe = reinterpret_cast<DP_RTPipe_t>(find("DP_RTCancelPipe"));
  b.closePipe = reinterpret_cast<DP_RTPipe_t>(find("DP_RTClosePipe"));
  b.repairPipe = reinterpret_cast<DP_RTRepairPipe_t>(find("DP_RTRepairPipe"));
  b.runPipe = reinterpret_cast<DP_RTRunPipe_t>(find("DP_RTRunPipe"));
  return b;
}

// ---- Seams ----

std::uint32_t d_trigger(ob_this* s, OB_OBJECT* o, std::uint16_t token) { return FN_TriggerObjectEvent(s, o, 0, 0, token); }
CTLDATA* d_control_record(ob_this* s, OB_OBJECT* o) { return FN_GetCtlDataFromObject(s, o); }
// The window layer's own subclassing, sheet focus, last focus and tab chain.
void d_unsubclass(ob_this* s, CTLDATA* r) { FN_CtlUnsubclass(s, r); }
void d_subclass(ob_this* s, CTLDATA* r) { FN_CtlSubclass(s, r); }
void d_replace_sheet_focus(ob_this* s, kvp::HWND old, kvp::HWND made) { FN_FieldReplaceSheetFocus(s, old, made); }
void d_set_last_focus(ob_this*, kvp::HWND w) { FN_WndSetLastFocus(w); }
void d_build_tab_chain(ob_this* s, kvp::HWND parent) { FN_CtlBuildTabChain(s, parent); }

const PipelineSeams kDefaults = {KV_FN_PIPELINE_SEAMS(KV_SEAM_DEFAULT)};
// Null means the defaults; seams() looks at it on each call, so a newly installed table takes
// effect at once.
const PipelineSeams* installed = nullptr;
const PipelineSeams& seams() { return installed ? *installed : kDefaults; }
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::PipelineSeams", KV_FN_PIPELINE_SEAMS, seams(), kDefaults);

// ---- The receiver and its attributes ----

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The pipeline object keeps a 32-bit token in its anchor field, not the address of the record. A
// zero anchor means that no pipe was created, and gives null without asking the token table.
KvPipeRecord* pipe_of(ob_this* s, OB_OBJECT* pipeline) {
  const auto token = static_cast<std::uint32_t>(ob_get_long_field(s, pipeline, FN_PIPE_ANCHOR));
  return token ? static_cast<KvPipeRecord*>(const_cast<void*>(FN_TokenResolve(token))) : nullptr;
}

// Stores a terminated copy made in the session's storage. The size is in bytes: "abc" takes (3 +
// 1) * 2 = 8. If the allocation fails, the field keeps its former value.
void set_text_field(ob_this* s, OB_OBJECT* o, std::uint32_t field, std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), nullptr));
  if (!copy) return;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * 2);
  copy[text.size()] = 0;
  ob_set_ptr_field(s, o, field, copy);
}

std::int32_t integer_result(ob_this* s, std::int32_t v) {
  return_int(s, v);
  return 1;
}
std::int32_t null_integer(ob_this* s) {
  return_null(s, OT_INTEGER);
  return 1;
}
// A library answer as the script sees it: 0 becomes 1.
std::int32_t answer(std::int32_t code) { return code == 0 ? 1 : code; }

// Transaction attribute numbers.
enum : std::uint32_t { kSqlcode = 8, kSqldbcode = 10, kSqlerrtext = 11, kAutocommit = 13 };

// ---- State 3: the error object's window replaced by the library's ----

// The control record's window property: the "CTLDATA" atom while the window
// layer runs, else the name.
const char16_t* property_key() {
  // An atom travels in the pointer argument as a small integer, the Windows convention for
  // property names. The removal from the old window and the setting on the new one both take their
  // key from here.
  const kvp::ATOM atom = kvvm::fn::ctldata_atom_fast();
  return atom ? reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(atom)) : u"CTLDATA";
}

// Puts the library's window in the place of the control's own: same position, id, focus and tab
// chain. What is needed from the old window is read before it is destroyed, and the record points
// at the new one before it is subclassed again.
void swap_window(ob_this* s, CTLDATA* record, kvp::HWND replacement) {
  namespace usr = kvp::usr;
  const kvp::HWND old = record->hwnd;
  const kvp::HWND parent = record->hwndParent ? record->hwndParent : usr::get_parent(old);
  // Asked now, because destroying the window takes the focus away from it.
  const bool hadFocus = old && usr::get_focus() == old;
  kvp::gdi::Rect box{};
  std::int32_t id = 0;
  if (old) {
    usr::get_window_rect(old, &box);
    // The window rectangle is in screen coordinates, while a child window is placed in those of
    // its parent. With the parent's client area at (100, 50), a box from (120, 80) to (220, 110)
    // becomes (20, 30) to (120, 60).
    kvp::gdi::Point corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
    usr::map_window_points(nullptr, parent, corners, 2);
    box = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    id = usr::get_dlg_ctrl_id(old);
    // The subclassing and the property come off while the window still exists; the property holds
    // the address of the record, which lives on.
    seams().unsubclass(s, record);
    usr::remove_prop(old, property_key());
    usr::destroy_window(old);
    seams().replace_sheet_focus(s, old, replacement);
  }
  const bool datastore = record->classId == 0x408B;
  // SWP_NOZORDER makes the null second argument ignored. A data store has nothing to show, so its
  // window is hidden in the same call. Without an old window the box is still all zero.
  usr::set_window_pos(replacement, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                      kvp::SWP_NOZORDER | (datastore ? kvp::SWP_HIDEWINDOW : 0u));
  record->hwnd = replacement;
  usr::set_prop(replacement, property_key(), record);
  usr::set_window_long(replacement, kvp::GWL_ID, id);
  // Focus moves only if the replaced control had it, so a swap in the background doesn't take it
  // from another window.
  if (hadFocus) {
    usr::set_focus(replacement);
    seams().set_last_focus(s, replacement);
  }
  // The old handle is gone, so a control with a tab position needs the parent's chain built again
  // around the new one.
  if (record->tabOrder > 0) seams().build_tab_chain(s, parent);
  // Comes last, since it works from the record and so must find the new window in it.
  seams().subclass(s, record);
}

// ---- The definition of a data object ----

// The whole text of an entry of a library of the list; nothing when no
// library holds it or it does not read whole.
std::optional<std::u16string> definition_text(ob_this* s, const std::u16string& entry) {
  // The libraries are searched in list order and the first that holds the entry decides. If that
  // entry cannot be read whole, the result is nothing, even if a later library holds the same
  // name.
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(s, &count);
  std::optional<std::u16string> text;
  bool found = false;
  for (std::uint32_t i = 0; i < count && !found; ++i) {
    LmiLibrary* lib = LMI_OpenRuntimeLibrary(s, s->storage, names[i]);
    // A library that doesn't open is passed over and the search goes on.
    if (!lib) continue;
    if (LMI_OpenEntry(lib, entry.c_str(), LMI_MODE_READ, nullptr) == LMI_OK) {
      found = true;
      LmiEntryInfo info{};
      // The entry's size is in bytes: as many are read, and the whole
      // characters of them make the text.
      if (LMI_EntryInformation(lib, entry.c_str(), &info) == LMI_OK) {
        std::string bytes(info.size, '\0');
        // An empty entry is not read at all, and gives an empty text, which differs from nothing.
        const std::int32_t got = info.size ? LMI_ReadEntry(lib, bytes.data(), info.size) : 0;
        if (got >= 0 && static_cast<std::uint32_t>(got) == info.size) {
          // An odd last byte is dropped: 7 bytes give 3 characters. Zeros at the end are then cut,
          // so a stored terminator doesn't count as text.
          std::u16string t(info.size / 2, u'\0');
          if (!t.empty()) std::memcpy(t.data(), bytes.data(), t.size() * 2);
          while (!t.empty() && t.back() == 0) t.pop_back();
          text = std::move(t);
        }
      }
      LMI_CloseEntry(lib);
    }
    LMI_CloseLibrary(lib);
  }
  if (names) ob_free_memory(s, names);
  return text;
}

}  // namespace

const PipelineSeams& default_pipeline_seams() { return kDefaults; }

// Keeps the pointer, not a copy, so the table must outlive its installation. Null brings back the
// defaults; the returned value is what a caller installs again to undo the change.
const PipelineSeams* install_pipeline_seams(const PipelineSeams* table) {
  const PipelineSeams* previous = installed;
  installed = table;
  return previous;
}

// Unloads the library and clears the record, so that the next binding() loads it anew. References
// handed out earlier name this same record and see its entries turn null; no pipeline call may be
// under way.
void reset_pipeline_binding() {
  std::lock_guard<std::mutex> hold(binding_lock());
  Binding& b = binding_state();
  if (b.module) kvp::dl::free_library(b.module);
  b = Binding{};
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

// Answers the token of a new pipe, or 0 when there is no receiver, no active application, no
// library or no pipe. The anchor field isn't written here; the other functions find the pipe only
// once it holds this token.
std::int32_t fnpipeCreate(ob_this* s, std::uint32_t) {
  const Binding& b = binding();
  OB_OBJECT* self = receiver(s);
  std::uint32_t handle = 0;
  const FnTaskState* task = kvvm::fn::task_state(s);
  if (self && task && task->appActive && b.createPipe) {
    if (KvPipeRecord* pipe = b.createPipe(s, FN_PipelineNotify)) {
      if (pipe->host) pipe->host->attach = FN_PipeBindObject;
      // The context is what FN_PipelineNotify gets its session and objects from. It starts with
      // the session alone; fnpipeStart fills in the objects, and the notice of state 4 frees it.
      auto* context = static_cast<FnPipeContext*>(kvstg_alc(s->storage, sizeof(FnPipeContext), nullptr));
      if (context) {
        *context = FnPipeContext{s, nullptr, nullptr, nullptr, nullptr};
        pipe->context = context;
      }
      pipe->cleared = 0;
      handle = FN_TokenAdd(pipe);
    }
  }
  // Called whenever the library has the entry, whether or not a pipe was created above.
  if (b.registerPipe) b.registerPipe(0);
  return_long(s, static_cast<std::int32_t>(handle));
  return 1;
}

// Closes the pipe and clears the anchor. Without an active application nothing is closed: the
// answer is -1 and the token stays valid in its field.
std::int32_t fnpipeDestroy(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  if (!self) return null_integer(s);
  const Binding& b = binding();
  const FnTaskState* task = kvvm::fn::task_state(s);
  const auto token = static_cast<std::uint32_t>(ob_get_long_field(s, self, FN_PIPE_ANCHOR));
  KvPipeRecord* pipe = pipe_of(s, self);
  if (!pipe || !b.closePipe) return integer_result(s, -1);
  std::int32_t result = -1;
  if (task && task->appActive) {
    result = answer(b.closePipe(pipe));
    // Token and anchor go together whatever the library answered, so a second Destroy finds no
    // pipe and answers -1.
    FN_TokenRelease(token);
    ob_set_long_field(s, self, FN_PIPE_ANCHOR, 0);
  }
  return integer_result(s, result);
}

// Start(source, destination, errorObject [, argument ...]).
std::int32_t fnpipeStart(ob_this* s, std::uint32_t argCount) {
  // Takes all arguments first, then checks them, fills the pipe record and runs it. A null
  // receiver or object gives null, a missing object or an unusable transaction, control or pipe
  // gives -1, arguments that can't be packed give -6, and otherwise the library's code is the
  // result.
  OB_OBJECT* self = receiver(s);
  std::int32_t objectsNull[3] = {};
  void* objects[3] = {};
  // The arguments are taken in sequence, so the three objects must be read before the loop below
  // asks for the next ones.
  for (std::uint32_t i = 0; i < 3 && i < argCount; ++i) ot_get_obinstarg(s, &objects[i], &objectsNull[i]);
  // The further arguments, packed as the retrieval arguments are.
  RPRetrieveArgs* block = nullptr;
  std::uint16_t packed = 0;
  bool unpackable = false;
  // Five arguments give two extra ones, packed at index 0 and 1.
  const std::uint32_t extra = argCount > 3 ? argCount - 3 : 0;
  // The block's count is 16 bits wide; 65536 would be cut to 0 by the cast below.
  if (extra > 0xFFFF) {
    unpackable = true;
  } else if (extra) {
    block = fnrpAllocArgBlock(s, static_cast<std::uint16_t>(extra));
    unpackable = !block;
    for (std::uint32_t i = 0; !unpackable && i < extra; ++i) {
      OT_DATA_NODE* v = ot_get_next_evaled_arg(s);
      const auto index = static_cast<std::uint16_t>(i);
      if (v && ot_is_array(v)) {
        std::int32_t error = 0;
        fnrpPackArrayArg(s, block, index, v, &error);
        unpackable = error != 0;
      } else {
        fnrpPackScalarArg(s, block, index, v);
      }
      // Counts the slot just tried, even one that failed: an array refused at index 2 leaves 3 for
      // the release of the block.
      packed = static_cast<std::uint16_t>(i + 1);
    }
  }
  // Each return below goes through here, so the argument block is released on failure as well as
  // after the run.
  auto finish = [&](std::int32_t result, bool isNull) {
    if (block) fnrpFreeArgBlock(s, block, packed);
    if (isNull) return null_integer(s);
    return integer_result(s, result);
  };
  if (!self || objectsNull[0] || objectsNull[1] || objectsNull[2]) return finish(0, true);
  auto* source = static_cast<OB_OBJECT*>(objects[0]);
  auto* destination = static_cast<OB_OBJECT*>(objects[1]);
  auto* errorObject = static_cast<OB_OBJECT*>(objects[2]);
  if (argCount < 3 || !source || !destination || !errorObject) return finish(-1, false);
  RTDB_TRANS_ENTRY* from = rtdb_transaction_resolve(s, source, 1);
  RTDB_TRANS_ENTRY* to = rtdb_transaction_resolve(s, destination, 1);
  CTLDATA* record = seams().control_record(s, errorObject);
  KvPipeRecord* pipe = pipe_of(s, self);
  const Binding& b = binding();
  if (!from || !to || !record || !pipe || !b.runPipe) return finish(-1, false);
  // Tested after the checks above, so an unusable transaction answers -1 even when the arguments
  // could not be packed either.
  if (unpackable) return finish(-6, false);
  const char16_t* syntax = static_cast<const char16_t*>(ob_get_ptr_field(s, self, FN_PIPE_SYNTAX));
  const bool datastore = record->classId == 0x408B;
  pipe->sourceRequest = from->request;
  pipe->destinationRequest = to->request;
  pipe->arguments = block;
  // For a data store bit 0x40000000 is taken out of the style, so 0x50000000 goes over as
  // 0x10000000; other controls pass theirs unchanged.
  pipe->errorStyle = datastore ? record->style & ~0x40000000u : record->style;
  const FnTaskState* task = kvvm::fn::task_state(s);
  pipe->vmInstance = task ? task->vmInstance : nullptr;
  pipe->errorParent = record->hwndParent;
  pipe->sourceAutocommit = static_cast<std::int16_t>(ob_get_int_field(s, source, kAutocommit));
  pipe->destinationAutocommit = static_cast<std::int16_t>(ob_get_int_field(s, destination, kAutocommit));
  pipe->errorKind = datastore ? 2 : 1;
  // Null when its allocation failed in fnpipeCreate; the run goes on without it. The objects are
  // set anew on each start, as they may differ from the last one's.
  if (FnPipeContext* c = pipe->context) {
    c->pipeline = self;
    c->errorObject = errorObject;
    c->source = source;
    c->destination = destination;
  }
  // An empty syntax is passed as null, the same as an unset one.
  const std::int32_t result = answer(b.runPipe(pipe, syntax && *syntax ? syntax : nullptr));
  // finish frees the block next, and the pipe outlives this call, so it must not keep the address.
  pipe->arguments = nullptr;
  return finish(result, false);
}

std::int32_t fnpipeCancel(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  if (!self) return null_integer(s);
  const Binding& b = binding();
  KvPipeRecord* pipe = pipe_of(s, self);
  return integer_result(s, pipe && b.cancelPipe ? answer(b.cancelPipe(pipe)) : -1);
}

// A null destination gives null, but an absent object or one that doesn't resolve to a transaction
// gives -1. Unlike in fnpipeStart, the request and the autocommit value go over as arguments and
// not through the pipe record.
std::int32_t fnpipeRepair(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  void* destination = nullptr;
  std::int32_t isNull = 0;
  ot_get_obinstarg(s, &destination, &isNull);
  if (!self || isNull) return null_integer(s);
  const Binding& b = binding();
  RTDB_TRANS_ENTRY* to = destination ? rtdb_transaction_resolve(s, destination, 1) : nullptr;
  KvPipeRecord* pipe = pipe_of(s, self);
  if (!to || !pipe || !b.repairPipe) return integer_result(s, -1);
  const std::int32_t autocommit = ob_get_int_field(s, static_cast<OB_OBJECT*>(destination), kAutocommit);
  return integer_result(s, answer(b.repairPipe(pipe, to->request, autocommit)));
}

// The library's way back into the session: it turns notices into fields and events of the
// pipeline, fields of a transaction, or the swap of the error window. The objects come from the
// last fnpipeStart and are null before it, so each case tests the one it uses.
void FN_PipelineNotify(KvPipeNotice* notice, FnPipeContext* context) {
  if (!notice || !context || !context->session) return;
  ob_this* s = context->session;
  switch (notice->state) {
    case 0:
      if (!context->pipeline) return;
      // The three counts are stored before the event, so that its script reads the current ones.
      ob_set_long_field(s, context->pipeline, FN_PIPE_ROWSREAD, notice->rowsRead);
      ob_set_long_field(s, context->pipeline, FN_PIPE_ROWSWRITTEN, notice->rowsWritten);
      ob_set_long_field(s, context->pipeline, FN_PIPE_ROWSINERROR, notice->rowsInError);
      seams().trigger(s, context->pipeline, FN_EVT_pipemeter);
      return;
    case 1:
      if (context->pipeline) seams().trigger(s, context->pipeline, FN_EVT_pipestart);
      return;
    case 2:
      if (context->pipeline) seams().trigger(s, context->pipeline, FN_EVT_pipeend);
      return;
    case 3:
      // The record is looked up for each notice and not kept in the context. Without a record or a
      // window in the notice, the control stays as it is.
      if (CTLDATA* record = context->errorObject ? seams().control_record(s, context->errorObject) : nullptr;
          record && notice->window)
        swap_window(s, record, notice->window);
      return;
    case 4:
      // The context came from the same session storage in fnpipeCreate. It is gone after this
      // notice and must not be used again.
      kvstg_fee(s->storage, context);
      return;
    case 5: {
      // Source -16 puts the error on the source transaction; any other value puts it on the
      // destination.
      OB_OBJECT* transaction = notice->source == -16 ? context->source : context->destination;
      if (!transaction) return;
      // The code is -1 for any database error, and the database's own number goes into the next
      // field. A notice without a text clears the old message.
      ob_set_long_field(s, transaction, kSqlcode, -1);
      ob_set_long_field(s, transaction, kSqldbcode, notice->dbCode);
      set_text_field(s, transaction, kSqlerrtext, notice->errorText ? view(notice->errorText) : u"");
      return;
    }
    default:
      return;
  }
}

// Reached through the attach pointer that fnpipeCreate puts into the pipe's host. Answers 0 in
// either case, so the caller can't tell a skipped binding from one made.
std::int32_t FN_PipeBindObject(ob_this* session, OB_OBJECT* object, void* native) {
  if (session && object) ob_set_underlying_object(session, object, native);
  return 0;
}

// Fills the syntax field that fnpipeStart later hands to the library. A data object named
// "copy_rows" is looked up as the entry "copy_rows.srp". On 0 the syntax field is left as it was.
std::int32_t FN_PipeLoadDefinition(ob_this* s, OB_OBJECT* pipeline) {
  if (!s || !pipeline) return 0;
  const auto* name = static_cast<const char16_t*>(ob_get_ptr_field(s, pipeline, FN_PIPE_DATAOBJECT));
  if (!name || !*name) return 0;
  const std::optional<std::u16string> text = definition_text(s, std::u16string(view(name)) + u".srp");
  if (!text) return 0;
  set_text_field(s, pipeline, FN_PIPE_SYNTAX, *text);
  return 1;
}

}  // extern "C"

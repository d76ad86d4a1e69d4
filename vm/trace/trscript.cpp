// The tracefile class: a trace file read record by record from a script.
// Field 0 of the script object holds the token of its native reader while
// one is bound; nextactivity answers one object of the activity classes per
// record.
#include <cstring>
#include <string>

#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/trace/trargs.h"
#include "vm/trace/trreader.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/window/fntoken.h"

namespace kvvm::trace {

namespace {

// Type numbers put on the script values. kActivityNodeType is also the class for kinds without one
// of their own, and the declared type of what nextactivity returns.
constexpr std::uint16_t kTraceActivityType = 0x4181, kTraceCategoryType = 0x4182, kActivityNodeType = 0x4183;

// Fields of the activity classes: the base's three, then each class's own.
enum : std::uint32_t { kFieldKind = 0, kFieldCategory = 1, kFieldTimer = 2, kFieldOwn = 3 };
// Fields of tracefile after the reader's token.
enum : std::uint32_t {
  // These numbers are positions in the script object, so they have to match the order of the
  // class's fields.
  kFieldReader = 0,
  kFieldCollectionTime = 1,
  kFieldLastError = 2,
  kFieldActivities = 3,
  kFieldFileName = 4,
  kFieldApplication = 5,
};

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// Null means no current object, no token, or a token that resolves to nothing. A reader that is
// found may still have no open file, so callers that use its header check is_open too.
TraceFile* bound_reader(ob_this* s) {
  OB_OBJECT* self = receiver(s);
  if (!self) return nullptr;
  const std::uint32_t token = ob_get_ulong_field(s, self, kFieldReader);
  return token ? static_cast<TraceFile*>(const_cast<void*>(FN_TokenResolve(token))) : nullptr;
}

// Allocates one unit more than the text for the closing zero: "abc" takes four units, of which six
// bytes are copied. If the allocation fails, the result is a null string node, with style 0x0D01
// in place of 0x0D00.
OT_DATA_NODE text_node(ob_this* s, std::u16string_view text) {
  char16_t* block = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(text.size() + 1));
  if (!block) return {0, 0x0D01, OT_STRING};
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * 2);
  block[text.size()] = 0;
  return {ot_word(block), 0x0D00, OT_STRING};
}

OT_DATA_NODE decimal_node(ob_this* s, const SHDEC& value) {
  // The node carries the address of the block and not of value, which may be a temporary of the
  // caller.
  void* block = kvvm::ot::dup_bytes(s, &value, sizeof value);
  return block ? OT_DATA_NODE{ot_word(block), 0x0D00, OT_DECIMAL} : OT_DATA_NODE{0, 0x0D01, OT_DECIMAL};
}

void set(ob_this* s, OB_OBJECT* o, std::uint32_t field, OT_DATA_NODE value) { ob_set_field(s, o, field, &value); }
void set_text(ob_this* s, OB_OBJECT* o, std::uint32_t field, std::u16string_view t) { set(s, o, field, text_node(s, t)); }
void set_word(ob_this* s, OB_OBJECT* o, std::uint32_t field, std::uint32_t v, std::uint16_t style, std::uint16_t type) {
  set(s, o, field, {v, style, type});
}

// A value of an enumeration of the system group.
void set_enum(ob_this* s, OB_OBJECT* o, std::uint32_t field, std::uint32_t v, std::uint16_t type) {
  // Cut to 16 bits to match the short storage style set beside it.
  set_word(s, o, field, static_cast<std::uint16_t>(v), std::uint16_t{OT_STORE_SHORT} | OT_STYLE_ENUM, type);
}

// The properties of the script object, as the reader stands.
void show(ob_this* s, OB_OBJECT* self, TraceFile* f) {
  // Three states meet here: no reader gives kFileNotOpenError, a reader whose open failed gives
  // its own error, and an open one gives its result. The first two leave the count at 0, the names
  // empty and the collection time null.
  ob_set_int_field(s, self, kFieldLastError, static_cast<std::int16_t>(f ? f->last_error : kFileNotOpenError));
  const bool open = f && f->is_open();
  set_word(s, self, kFieldActivities, open ? f->header().activityCount : 0, 0x1D00, OT_LONG);
  set_text(s, self, kFieldFileName, open ? std::u16string_view(f->file_name()) : std::u16string_view());
  set_text(s, self, kFieldApplication, open ? field_text(f->header().application) : std::u16string());
  if (open) {
    set(s, self, kFieldCollectionTime,
        decimal_node(s, ticks_to_seconds(f->header().timeSkew, f->header().ticksPerSecond)));
  } else {
    set(s, self, kFieldCollectionTime, {0, 0x0D01, OT_DECIMAL});
  }
}

// The system class of an activity kind's objects.
std::uint16_t class_of(std::uint32_t kind) {
  // Creation and destruction share one class; make_activity tells them apart by a boolean field.
  switch (kind) {
    case kActRoutine: return 0x4184;
    case kActLine: return 0x4185;
    case kActEsql: return 0x4186;
    case kActObjectCreate:
    case kActObjectDestroy: return 0x4187;
    case kActUser: return 0x4188;
    case kActError: return 0x4189;
    case kActBegin: return 0x418A;
    case kActGarbageCollect: return 0x418B;
    default: return kActivityNodeType;
  }
}

// The script object of an activity: its class by the node's name, its fields set.
OB_OBJECT* make_activity(ob_this* s, TraceFile& f, const Activity& a) {
  // Null when the session has no system group or the object cannot be created. Names are optional:
  // without a map the fields that depend on it get empty text, or "<unknown>" for a routine.
  OB_OBJECT_LOCAL* made = nullptr;
  auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  if (!system || OB_OBJECT_LOCAL::create(s, system, class_of(a.kind), nullptr, &made) != 0 || !made) return nullptr;
  OB_OBJECT* o = made;
  const std::uint64_t perSecond = f.header().ticksPerSecond;
  set_enum(s, o, kFieldKind, a.kind, kTraceActivityType);
  set_enum(s, o, kFieldCategory, a.category, kTraceCategoryType);
  set(s, o, kFieldTimer, decimal_node(s, ticks_to_seconds(a.timer, perSecond)));
  TraceNames* names = f.names();
  auto library = [&] {
    // Some class words have no library to name, so those leave the field empty without asking the
    // map.
    return names && !class_without_library(a.classWord) ? names->library_name(a.groupId) : std::u16string();
  };
  auto cls = [&] {
    return names && a.classWord != kSystemFunctionsClass ? names->qualified_class_name(a.groupId, a.classWord)
                                                         : std::u16string();
  };
  // n walks the fields after the three shared ones, so the order of the calls below is the field
  // order of each class. For a routine that is library 3, class 4, name 5, event flag 6 and
  // identity 7.
  std::uint32_t n = kFieldOwn;
  switch (a.kind) {
    case kActRoutine: {
      set_text(s, o, n++, library());
      set_text(s, o, n++, cls());
      const bool pseudo = a.groupId == kPseudoGroup;
      set_text(s, o, n++,
               names && !pseudo ? names->routine_display_name(a.groupId, a.classWord, a.routine) : u"<unknown>");
      // Asked for with its marker kept, since the display name comes without it: "+clicked" sets
      // the event flag, "of_load" does not.
      const std::u16string raw =
          names && !pseudo ? names->routine_name(a.groupId, a.classWord, a.routine, false) : std::u16string();
      set_word(s, o, n++, !raw.empty() && raw[0] == u'+', 0x0500, OT_BOOLEAN);
      set_word(s, o, n++, a.identity, 0x1D00, OT_ULONG);
      break;
    }
    case kActLine: set_word(s, o, n, a.word, 0x1D00, OT_ULONG); break;
    case kActEsql: set_text(s, o, n, esql_name(a.word)); break;
    case kActObjectCreate:
    case kActObjectDestroy:
      set_text(s, o, n++, library());
      set_text(s, o, n++, cls());
      set_word(s, o, n++, a.identity, 0x1D00, OT_ULONG);
      set_word(s, o, n++, a.is_create(), 0x0500, OT_BOOLEAN);
      break;
    case kActUser:
    case kActError:
      set_text(s, o, n++, a.text);
      set_word(s, o, n++, static_cast<std::uint32_t>(a.value), 0x1D00, OT_LONG);
      break;
    // Text is read for entry records only, so any other category shows an empty label here.
    case kActBegin: set_text(s, o, n, a.text); break;
    default: break;
  }
  return o;
}

// Answers 1 even for a null object, which goes back as a null value of the given type and not as a
// failed call.
std::int32_t return_object(ob_this* s, OB_OBJECT* o, std::uint16_t type) {
  const OT_DATA_NODE r{ot_word(o), static_cast<std::uint16_t>(o ? 0x0D00 : 0x0D01), type};
  ot_set_return_val(s, &r);
  // The type number belongs to the system group, so the slot has to name that group as well. This
  // comes after the value is set, so that the group written here is the last one.
  if (OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s))
    slot->groupId = s->systemGroup ? kvvm::ot::seams().group_id(s->systemGroup) : s->systemGroupId;
  return 1;
}

// Does nothing but report kFileNotOpenError when no reader is bound, so a destroy after a close is
// harmless.
std::int32_t close_reader(ob_this* s) {
  OB_OBJECT* self = receiver(s);
  TraceFile* f = bound_reader(s);
  if (!f) return kFileNotOpenError;
  // The token is fetched before its field is cleared, and the field is cleared before the reader
  // is deleted, so bound_reader cannot find a reader that is gone.
  const std::uint32_t token = ob_get_ulong_field(s, self, kFieldReader);
  ob_set_ulong_field(s, self, kFieldReader, 0);
  FN_TokenRelease(token);
  f->close();
  delete f;
  // Passes null because f no longer exists; the properties fall back to their closed state.
  show(s, self, nullptr);
  return kSuccess;
}

}  // namespace

}  // namespace kvvm::trace

using namespace kvvm::trace;

extern "C" {

KVVM_API std::int32_t traceFile_Open(ob_this* s, std::uint32_t) {
  // Without a name to work on, the call ends before a reader is created or the object is touched.
  const std::optional<const char16_t*> name = text_arg(s);
  if (!name) return null_result(s);
  OB_OBJECT* self = receiver(s);
  if (!self) return result(s, kFileNotOpenError);
  // A reader stays bound even when its open failed, which keeps its last_error readable. Such an
  // object needs a close before it can open another file.
  if (bound_reader(s)) return result(s, kFileAlreadyOpenError);
  auto* f = new TraceFile;
  const std::uint32_t token = FN_TokenAdd(f);
  // From here the script object owns the reader through this token, and close_reader is what
  // deletes it.
  ob_set_ulong_field(s, self, kFieldReader, token);
  std::int32_t r = f->open(*name);
  // The map is built only for a file that opened. reset comes last, so reading starts at the first
  // record whatever the map building did, and its result becomes the result of the call.
  if (r == kSuccess) r = f->build_group_map(s) < 0 ? kSourceKvlError : f->reset();
  f->last_error = r;
  show(s, self, f);
  return result(s, r);
}

KVVM_API std::int32_t traceFile_Close(ob_this* s, std::uint32_t) { return result(s, close_reader(s)); }

// The destroy event of the class: the reader goes with its script object.
KVVM_API std::int32_t traceFile_Destroy(ob_this* s, std::uint32_t) {
  // The result is dropped, since an object that was closed or never opened has nothing to release.
  close_reader(s);
  return 1;
}

KVVM_API std::int32_t traceFile_Reset(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  // kFileNotOpenError can also come from reset itself, when a reader is bound but its open failed.
  return result(s, f ? f->reset() : kFileNotOpenError);
}

// The script sees a null object both at the end and at a damaged record; last_error is what
// separates the two.
KVVM_API std::int32_t traceFile_NextActivity(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  if (!f) return return_object(s, nullptr, kActivityNodeType);
  const std::optional<Activity> a = f->read_activity();
  if (!a) {
    // damaged describes the latest read only, so it has to be asked before another one.
    f->last_error = f->damaged() ? kFileInvalidFormatError : kTraceNoMoreNodes;
    return return_object(s, nullptr, kActivityNodeType);
  }
  OB_OBJECT* o = make_activity(s, *f, *a);
  // Returns 0, unlike the null-object cases that answer 1. The record has already been consumed,
  // so the next call goes on with the one after it.
  if (!o) return 0;
  f->last_error = kSuccess;
  return return_object(s, o, kActivityNodeType);
}

KVVM_API std::int32_t traceFile_GetLastError(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  // Taken from the reader itself, so it reflects the latest nextactivity.
  return result(s, f ? f->last_error : kFileNotOpenError);
}

KVVM_API std::int32_t traceFile_GetNumberOfActivities(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  // The count recorded in the header, not a count of records read; 0 without an open file.
  const OT_DATA_NODE r{f && f->is_open() ? f->header().activityCount : 0u, 0x1D00, OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

KVVM_API std::int32_t traceFile_GetFileName(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  // Gives an empty string, not null, when no file is open.
  const OT_DATA_NODE r = text_node(s, f && f->is_open() ? std::u16string_view(f->file_name()) : std::u16string_view());
  ot_set_return_val(s, &r);
  return 1;
}

KVVM_API std::int32_t traceFile_GetApplicationName(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  const OT_DATA_NODE r = text_node(s, f && f->is_open() ? field_text(f->header().application) : std::u16string());
  ot_set_return_val(s, &r);
  return 1;
}

KVVM_API std::int32_t traceFile_GetCollectionTime(ob_this* s, std::uint32_t) {
  TraceFile* f = bound_reader(s);
  if (!f || !f->is_open()) {
    // The last argument is the null flag: 1 with no block here, and again below if the copy cannot
    // be allocated.
    ot_set_return_dec(s, nullptr, 1);
    return 1;
  }
  SHDEC d = ticks_to_seconds(f->header().timeSkew, f->header().ticksPerSecond);
  // d is local to this call, so the return value gets a block from the session instead of its
  // address.
  auto* block = static_cast<SHDEC*>(kvvm::ot::dup_bytes(s, &d, sizeof d));
  ot_set_return_dec(s, block, block ? 0 : 1);
  return 1;
}

}  // extern "C"

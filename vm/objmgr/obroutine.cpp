// Routines, variables, routine activations and call states.
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obroutine.h"

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otrecord.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
constexpr std::uint16_t kNameStyle = 0x1500;

struct RuntimeLevel {
  void* previous;
  OB_VALUE result;
};

// A frame the debugger popped, with the context's state above it.
struct PoppedFrame {
  OB_ROUTINE_FRAME* frame;
  std::uint16_t groupId;
  bool hadLevel;
  RuntimeLevel level;
  void* currentGroup;
  void* currentRoutine;
  std::uint32_t currentClassHandle;
  void* currentInstance;
  void* currentStackLocation;
  void* lastArray;
  void* argList;
  std::uint16_t* argPassing;
  std::uint32_t argNext;
  void* currentPcode;
  std::uint32_t currentLineNo;
  std::uint32_t currentLocation;
  void* returnRecord;
  // The run engine's block, resume position, line and location at the pop.
  const OB_PCODE_BLOCK* runBlock;
  std::uint32_t runResume;
  std::uint32_t runLine;
  std::uint32_t runLocation;
};

// The run engine's place: saved and given back around debug frames.
void save_run(ob_this* c, const OB_PCODE_BLOCK** block, std::uint32_t* resume, std::uint32_t* line,
              std::uint32_t* location) {
  const kvvm::rt::RunContext& rc = kvvm::rt::run_context(c);
  *block = rc.currPcodeBlk;
  *resume = rc.pc;
  *line = rc.currLine;
  *location = rc.tracedLine;
}
void restore_run(ob_this* c, const OB_PCODE_BLOCK* block, std::uint32_t resume, std::uint32_t line,
                 std::uint32_t location) {
  kvvm::rt::run_context(c).currPcodeBlk = block;
  rt_set_resume_pcode(c, resume);
  rt_set_curr_line_no(c, line);
  rt_set_curr_location(c, location);
}

// A popped frame kept for the next activation (a spare of the frame list):
// its local lookup table (header and entry block, of the table's sub-pool)
// stays allocated, its values released; its roomBlock and room are its
// table's entry block and that block's room.
constexpr std::size_t kSpareFrames = 64;

// The routine the last activation opened, and how many of the values sent
// it took: the next activation of the same module with as many values finds
// them here while the look-up stamp is the one they were found under.
struct OpenedRoutine {
  const OB_GROUP_DATA* group = nullptr;
  const OB_TYPE_DESCRIPTOR* descriptor = nullptr;
  std::uint16_t moduleId = 0;
  std::uint32_t sent = 0;
  std::uint32_t taken = 0;
  std::uint64_t stamp = 0;
  OB_ROUTINE_ENTRY* routine = nullptr;
};

struct RoutineState : RoutineFrames {
  OpenedRoutine opened;
  std::vector<PoppedFrame> popped;
  std::vector<OB_CALL_STATE> callStates;
  std::deque<RuntimeLevel>* levels = nullptr;  // the runtime-instance stack (records never move)
  ~RoutineState() { delete levels; }
};

RoutineState& state(ob_this* c) {
  if (!c->routineFrames) c->routineFrames = static_cast<RoutineFrames*>(new RoutineState());
  return *static_cast<RoutineState*>(static_cast<RoutineFrames*>(c->routineFrames));
}

void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

OB_ROUTINE_ENTRY* current(ob_this* c) { return static_cast<OB_ROUTINE_ENTRY*>(c->currentRoutine); }

// The block a local operation works on: the current routine's, or the
// group's variables as the session holds them.
OB_LOOKSYM* local_block(ob_this* c, OB_GROUP_DATA* g) {
  if (OB_ROUTINE_ENTRY* r = current(c)) return &r->locals;
  return group_vars(c, g);
}

// The block a declaration works on: the current routine's, or the group's
// own declarations (which the session's copy then follows).
OB_LOOKSYM* declaring_block(ob_this* c, OB_GROUP_DATA* g) {
  if (OB_ROUTINE_ENTRY* r = current(c)) return &r->locals;
  return g ? &g->shared : nullptr;
}

// After a declaration in the group's block, the session's copy takes it.
std::uint16_t declared_in_group(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  if (index != OB_NO_INDEX) sync_group_var(c, g, index);
  return index;
}

OB_LOOKUP_ENTRY* entry_of(OB_LOOKSYM* b, std::uint16_t index) {
  OB_LOOKUP_ENTRY* e = b ? lookup_entry(b->lookup, index) : nullptr;
  return e && (e->value.style & OB_STYLE_INUSE) ? e : nullptr;
}

// What the entry of an index is; false when it is out of use.
bool describe(OB_LOOKSYM* b, std::uint16_t i, std::uint16_t* type, std::uint16_t* style, std::uint16_t* flags,
              OB_VALUE** slot, const void** arrayDef) {
  OB_LOOKUP_ENTRY* e = entry_of(b, i);
  if (!e) return false;
  if (type) *type = e->value.type;
  if (style) *style = e->value.style;
  if (flags) *flags = e->flags;
  if (slot) *slot = &e->value;
  if (arrayDef) {
    const std::uint32_t off = e->arrayDef & 0x7FFFFFFFu;
    *arrayDef = (e->value.style & OB_STYLE_ARRAY) && b->pool && b->pool->data && off < b->pool->dataUsed
                    ? b->pool->data + off
                    : nullptr;
  }
  return true;
}

std::uint16_t reference(ob_this* c, OB_LOOKSYM* b, const char16_t* name, std::uint16_t* type, std::uint16_t* style,
                        std::uint16_t* flags, OB_VALUE** slot, const void** arrayDef) {
  if (!b || !b->lookup || !name) return OB_NO_INDEX;
  const std::uint16_t i = ob_var_reference(c, b, name, nullptr, nullptr);
  return describe(b, i, type, style, flags, slot, arrayDef) ? i : OB_NO_INDEX;
}

void set_var(OB_LOOKSYM* b, std::uint16_t index, std::uint32_t value, bool idOnly) {
  OB_LOOKUP_ENTRY* e = b ? lookup_entry(b->lookup, index) : nullptr;
  if (!e) return;
  e->value.value = idOnly ? ((e->value.value & ~static_cast<std::uintptr_t>(0xFFFF)) | (value & 0xFFFF)) : value;
}

// The routine copy's local values become its own: constants are copied out
// of their pools, arrays are made from their definitions. The entries below
// from are left as copied (arguments replace them). The copy is current
// only while a value is made.
// Whether a copied entry's value is made anew for its copy (init_values
// makes it): a direct value in use that is an array or lives outside its
// record; any other is its copy as it stands.
inline bool made_for_copy(const OB_LOOKUP_ENTRY& e) {
  const std::uint16_t style = e.value.style;
  if (!(style & OB_STYLE_INUSE) || ref_kind(style) != kRefDirect) return false;
  return (style & OB_STYLE_ARRAY) || kvvm::ot::materializes(reinterpret_cast<const OT_DATA_NODE*>(&e.value));
}

[[gnu::noinline]] void init_values(ob_this* c, OB_GROUP_DATA* g, OB_LOOKSYM* b, OB_ROUTINE_ENTRY* copy, std::uint32_t from = 0) {
  OB_LOOKUP_TABLE* t = b ? b->lookup : nullptr;
  const std::uint32_t high = t ? t->highWater : 0;
  void* previous = c->currentRoutine;
  bool made = false;
  for (std::uint32_t i = from; i < high; ++i) {
    if (!t->entries || i >= t->allocated) break;
    OB_LOOKUP_ENTRY* e = &t->entries[i];
    const std::uint16_t style = e->value.style;
    if (!made_for_copy(*e)) continue;
    auto* node = reinterpret_cast<OT_DATA_NODE*>(&e->value);
    if (!made) {
      c->currentRoutine = copy;
      made = true;
    }
    if (!(style & OB_STYLE_ARRAY)) {
      ot_materialize_value(c, g, node);
    } else if (((style >> 10) & 7) == 4) {
      ob_array_from_constant(c, &e->value, g ? g->groupId : OB_NO_GROUP);
    } else {
      OB_ARRAYDEF* def = arraydef_from_pool(b->pool, e->arrayDef);
      OB_NARRAY* a = def ? ob_init_array(c, def, g, e->value.type, 1) : nullptr;
      if (def) KvHeap_free(def);
      e->value.value = reinterpret_cast<std::uintptr_t>(a);
    }
  }
  if (made) c->currentRoutine = previous;
}

// A value the copy owns outside its record is freed.
[[gnu::noinline]] void release_value(ob_this* c, OB_LOOKUP_ENTRY* e) {
  if (ref_kind(e->value.style) != kRefDirect || !e->value.value) return;
  if (((e->value.style >> 10) & 7) != 3) return;
  if ((e->value.style & OB_STYLE_ARRAY) && is_narray(reinterpret_cast<void*>(e->value.value))) {
    narray_release(c, reinterpret_cast<OB_NARRAY*>(e->value.value));
    e->value.value = 0;
  } else if (!(e->value.style & OB_STYLE_ARRAY)) {
    ot_free_out_node(c, reinterpret_cast<OT_DATA_NODE*>(&e->value));
  }
}

[[gnu::always_inline]] inline void release_values(ob_this* c, OB_LOOKSYM* b) {
  OB_LOOKUP_TABLE* t = b ? b->lookup : nullptr;
  if (!t || !t->entries) return;
  const std::uint32_t high = t->highWater < t->allocated ? t->highWater : t->allocated;
  for (std::uint32_t i = 0; i < high; ++i) {
    OB_LOOKUP_ENTRY* e = &t->entries[i];
    const std::uint16_t style = e->value.style;
    // Only a direct value whose data lives outside its record has anything to free.
    if ((style & OB_STYLE_INUSE) && ((style >> 10) & 7) == 3 && e->value.value) release_value(c, e);
  }
}

[[gnu::noinline]] bool copy_entry(ob_this* c, OB_ROUTINE_ENTRY* r, kvstg_pool* pool, OB_ROUTINE_ENTRY* out) {
  *out = *r;
  out->locals.lookup = r->locals.lookup ? ob_lookup_copy(c, r->locals.lookup, pool ? pool : c->lvaluePool) : nullptr;
  return !r->locals.lookup || out->locals.lookup;
}

[[gnu::noinline]] void free_copy(ob_this* c, OB_ROUTINE_ENTRY* copy) {
  release_values(c, &copy->locals);
  ob_del_lookup(c, copy->locals.lookup);
  copy->locals.lookup = nullptr;
}

// The most entries of a local table that a kept frame's copy takes one by one.
constexpr std::uint32_t kInlineEntries = 4;

// A fill no plain opening has taken yet.
constexpr std::uint32_t kNoPlainShape = 0xFFFFFFFFu;

// Whether a spare frame's copy of its routine entry and its table's header
// still stand: filled from the same routine, neither table changed since,
// under the same look-up stamp.
inline bool fill_stands(const OB_ROUTINE_FRAME* frame, const OB_ROUTINE_ENTRY* r, const OB_LOOKUP_TABLE* table,
                        std::uint64_t mark, std::uint64_t stamp) {
  return frame->filledBy == r && frame->filledMark == mark && frame->copyMark == table->changes &&
         frame->filledStamp == stamp;
}

// A fresh copy of the routine entry onto the frame's table, and what it was
// made under (fill_stands reads it).
inline void note_fill(OB_ROUTINE_FRAME* frame, const OB_ROUTINE_ENTRY* r, OB_LOOKUP_TABLE* table, std::uint64_t mark,
                      std::uint64_t stamp) {
  frame->copy = *r;
  frame->copy.locals.lookup = table;
  frame->filledBy = r;
  frame->filledMark = mark;
  frame->copyMark = table->changes;
  frame->filledStamp = stamp;
  frame->plainTaken = kNoPlainShape;
  frame->plainDescriptor = nullptr;
}

// copy_entry into a kept frame: the routine's local table is copied into the
// kept table when it comes from the same sub-pool, as ob_lookup_copy would
// make it (only the entry block may be larger than the entries).
bool copy_entry_into(ob_this* c, OB_ROUTINE_ENTRY* r, kvstg_pool* pool, OB_ROUTINE_FRAME* frame,
                     std::uint64_t stamp) {
  OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  OB_LOOKUP_TABLE* from = r->locals.lookup;
  kvstg_pool* subPool = pool ? pool : c->lvaluePool;
  if (!table || !from || table->subPool != subPool) {
    if (table) ob_del_lookup(c, table);
    frame->roomBlock = nullptr;
    frame->filledBy = nullptr;
    return copy_entry(c, r, pool, &frame->copy);
  }
  // Read before the copy (the stamp by the caller, before it found the
  // routine): a change made meanwhile leaves the fill old.
  const std::uint64_t mark = from->changes;
  const std::uint32_t n = from->highWater < from->allocated ? from->highWater : from->allocated;
  const auto bytes = static_cast<std::uint32_t>(n * sizeof(OB_LOOKUP_ENTRY));
  OB_LOOKUP_ENTRY* entries = table->entries;
  std::uint32_t roomBytes = frame->room;
  if (bytes > roomBytes || !entries) [[unlikely]] {
    auto* room = bytes ? static_cast<OB_LOOKUP_ENTRY*>(kvstg_alc(c->storage, bytes, subPool)) : nullptr;
    if (bytes && !room) {
      ob_del_lookup(c, table);
      frame->copy.locals.lookup = nullptr;
      return false;
    }
    if (entries) kvstg_fee(c->storage, entries);
    entries = room;
    roomBytes = room ? kvstg_sz(c->storage, room) : 0;
  }
  // A routine's few locals are copied in place; more go through memcpy.
  if (n <= kInlineEntries) {
    for (std::uint32_t i = 0; i < kInlineEntries && i < n; ++i) entries[i] = from->entries[i];
  } else {
    std::memcpy(entries, from->entries, bytes);
  }
  // The same routine, unchanged, and a copy untouched since: the entry and
  // the table's header stand as the last fill made them.
  const bool filled = fill_stands(frame, r, table, mark, stamp);
  if (!filled) ob_lookup_reset(table, from->growStep, from->pool, from->symtab, subPool);
  table->entries = entries;
  table->allocated = table->highWater = n;
  table->allocatedBytes = static_cast<std::uint16_t>(n * OB_LOOKUP_ENTRY_SIZE);
  if (!filled) note_fill(frame, r, table, mark, stamp);
  frame->roomBlock = entries;
  frame->room = roomBytes;
  return true;
}

// A frame for the next activation: a kept one when there is one.
OB_ROUTINE_FRAME* take_frame(ob_this* c, RoutineState& st, OB_ROUTINE_ENTRY* r, kvstg_pool* pool,
                             std::uint64_t stamp) {
  if (!st.frames.next_spare()) {
    auto* frame = new OB_ROUTINE_FRAME();
    if (copy_entry(c, r, pool, &frame->copy)) return frame;
    delete frame;
    return nullptr;
  }
  OB_ROUTINE_FRAME* frame = st.frames.take_spare();
  const bool copied = copy_entry_into(c, r, pool, frame, stamp);
  if (copied) return frame;
  delete frame;
  return nullptr;
}

// A popped frame's values are released; the frame and its table are kept
// for the next activation while there is room (true: the caller makes it a
// spare), else its table is freed and the caller deletes the frame. Only
// tables of the session's own sub-pool are kept: it lives until the frames
// are freed.
bool keep_frame(ob_this* c, RoutineState& st, OB_ROUTINE_FRAME* frame) {
  OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  if (st.frames.spare_count() >= kSpareFrames || !table || table->subPool != c->lvaluePool) {
    free_copy(c, &frame->copy);
    return false;
  }
  release_values(c, &frame->copy.locals);
  const std::uint32_t room = !table->entries               ? 0
                             : table->entries == frame->roomBlock ? frame->room
                                                                  : kvstg_sz(c->storage, table->entries);
  frame->roomBlock = table->entries;
  frame->room = room;
  return true;
}

OB_ROUTINE_ENTRY* routine_of(OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId) {
  OB_LOOKUP_ENTRY* name = d ? lookup_entry(d->routineNames.lookup, moduleId) : nullptr;
  if (!name || !(name->value.style & OB_STYLE_INUSE)) return nullptr;
  const auto proto = static_cast<std::uint16_t>(name->value.value);
  if (proto == 0xFFFF || !d->classDef || proto >= d->classDef->w[OB_CDEF_PROTOS] || !d->protoElements) return nullptr;
  const std::uint16_t routine = d->protoElements[proto].proto->routineId;
  if (routine == 0xFFFF) return nullptr;
  // ob_fetch_routine's entry; a routine decoded already is taken from its list as it stands.
  OB_ROUTLIST* l = d->routines;
  const std::uint32_t n = routine & 0x7FFFu;
  OB_ROUTINE_ENTRY* r = l && l->entries && n < l->slots && !routine_undecoded(l->entries[n]) ? &l->entries[n]
                                                                                             : routine_at(l, n);
  return r && r->record && r->record->inUse ? r : nullptr;
}

// How many of the values sent a routine it takes: as many as its prototype
// declares. An event script may declare fewer arguments than the event it
// handles is sent with; the rest are dropped, so that they never land in its
// locals. A routine ending in a variable list takes them all.
std::uint32_t args_taken(OB_GROUP_DATA* g, const OB_TYPE_DESCRIPTOR* d, const OB_ROUTINE_ENTRY* r,
                         std::uint32_t sent) {
  const std::uint16_t proto = r->record->proto;
  if (!d->classDef || !d->protoElements || proto >= d->classDef->w[OB_CDEF_PROTOS]) return sent;
  const OB_PROTOTYPE* p = d->protoElements[proto].proto;
  if (!p) return sent;
  const std::uint32_t declared = p->bits & 0xFFu;
  if (sent <= declared) return sent;
  OB_PROTO_ARG last{};
  if (declared && proto_arg(g, *p, declared - 1, &last) && ((last.flags >> 1) & 3) == 2) return sent;
  return declared;
}

// The slot of the global variable declared under that name and its group.
OB_VALUE* declared_global(ob_this* c, const char16_t* name, OB_GROUP_DATA** declaringOut) {
  std::uint16_t groupId = OB_NO_GROUP;
  const std::uint16_t found = name ? ob_global_decl_search(c, name, &groupId) : OB_NO_INDEX;
  OB_GROUP_DATA* declaring = found == OB_NO_INDEX || groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  OB_LOOKSYM* vars = group_vars(c, declaring);
  OB_LOOKUP_ENTRY* target = vars ? lookup_entry(vars->lookup, found) : nullptr;
  if (!target) return nullptr;
  if (declaringOut) *declaringOut = declaring;
  return &target->value;
}

// ob_push_routine; its trace line only when traced says it may be written.
// The first `given` locals keep the values copied from the routine: the
// caller puts arguments in their place. The look-up stamp is the one read
// before the routine was found.
[[gnu::always_inline]] inline OB_ROUTINE_ENTRY* push_routine(ob_this* c, RoutineState& st, OB_ROUTINE_ENTRY* r,
                                                             std::uint64_t stamp, kvstg_pool* pool,
                                                             std::uint16_t groupId,
                                                             std::uint16_t classId, std::uint16_t moduleId,
                                                             std::uint32_t caller, std::uint32_t argCount, bool traced,
                                                             std::uint32_t given = 0, bool door = false) {
  if (!r) return nullptr;
  if (traced) {
    OB_TRACE(c, kTraceDecl, u"Pushing Group_id = %d, Class_id = %04x, Mod_id = %d\n",
             static_cast<std::uint32_t>(groupId), static_cast<std::uint32_t>(classId),
             static_cast<std::uint32_t>(moduleId));
  }
  OB_ROUTINE_FRAME* frame = take_frame(c, st, r, pool, stamp);
  if (!frame) return nullptr;
  frame->plainDescriptor = nullptr;  // the head is this opening's
  frame->door = door;
  frame->groupId = groupId;
  frame->classId = classId;
  frame->moduleId = moduleId;
  frame->caller = caller;
  frame->argCount = argCount;
  frame->traced = traced;
  frame->placesMade = false;
  save_run(c, &frame->runBlock, &frame->runResume, &frame->runLine, &frame->runLocation);
  // Only locals past the arguments are made; the group is looked up when there are any.
  const OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  if (table && given < table->highWater)
    init_values(c, groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId), &frame->copy.locals, &frame->copy,
                given);
  st.frames.push_back(frame);
  // The call door has raised the call level for its call already.
  if (!door) c->callLevel++;
  return &frame->copy;
}

// pop_routine of a context with an activation.
[[gnu::always_inline]] inline OB_ROUTINE_ENTRY* pop_frame(ob_this* c, RoutineState& st) {
  auto& frames = st.frames;
  OB_ROUTINE_FRAME* frame = frames.back();
  if constexpr (kvvm::rt::kCallLevelKept) rt_notify_call_level(c, c->callLevel);
  if (frame->traced || (c->trace && c->trace->active)) {
    OB_TRACE(c, kTraceDecl, u"Popping Group_id = %d, Class_id = %04x, Mod_id = %d\n",
             static_cast<std::uint32_t>(frame->groupId), static_cast<std::uint32_t>(frame->classId),
             static_cast<std::uint32_t>(frame->moduleId));
  }
  const bool kept = keep_frame(c, st, frame);
  if (c->currentRoutine == &frame->copy) c->currentRoutine = nullptr;
  if (kept) {
    frames.keep_back();
  } else {
    frames.pop_back();
    delete frame;
  }
  if (c->callLevel > 0) {
    c->callLevel--;
    const auto& states = st.callStates;
    if (c->callLevel == 0 || (!states.empty() && static_cast<std::uint32_t>(c->callLevel) == states.back().callLevel)) {
      rt_hit_level_0(c);
    }
  }
  return frames.empty() ? nullptr : &frames.back()->copy;
}

// The places of the activations pushed since the last writer of the
// context's p-code, line and location: the ones the context holds now. The
// frames without theirs are the innermost ones (every frame has its place
// once this has run, and a frame the debugger pushes back comes with its own).
void make_places(ob_this* c, RoutineState& st) {
  auto& frames = st.frames;
  for (std::size_t i = frames.size(); i > 0 && !frames[i - 1]->placesMade; --i) {
    OB_ROUTINE_FRAME* frame = frames[i - 1];
    frame->savedPcode = c->currentPcode ? c->currentPcode : frame->copy.pcode;
    frame->savedLine = c->currentLineNo;
    frame->savedLocation = c->currentLocation;
    frame->placesMade = true;
  }
}

// ob_pop_routine: the innermost activation popped, its values released; the
// activation now innermost, or null.
OB_ROUTINE_ENTRY* pop_routine(ob_this* c) {
  if (!c || !c->routineFrames) return nullptr;
  RoutineState& st = state(c);
  return st.frames.empty() ? nullptr : pop_frame(c, st);
}

}  // namespace

OB_ROUTINE_FRAME* current_frame(ob_this* c) {
  if (!c->routineFrames) return nullptr;
  auto& frames = state(c).frames;
  return frames.empty() ? nullptr : frames.back();
}

std::size_t frame_count(ob_this* c) { return c->routineFrames ? state(c).frames.size() : 0; }

OB_ROUTINE_FRAME* frame_at(ob_this* c, std::size_t index) {
  return c->routineFrames && index < state(c).frames.size() ? state(c).frames[index] : nullptr;
}

void empty_debug_stack(ob_this* c) {
  if (!c || !c->routineFrames) return;
  for (PoppedFrame& p : state(c).popped) {
    free_copy(c, &p.frame->copy);
    delete p.frame;
  }
  state(c).popped.clear();
}

void free_routine_frames(ob_this* c) {
  if (!c->routineFrames) return;
  empty_debug_stack(c);
  while (!state(c).frames.empty()) ob_pop_routine(c);
  FrameStack& frames = state(c).frames;
  for (std::size_t i = 0; i < frames.spare_count(); ++i) {
    OB_ROUTINE_FRAME* kept = frames.spare_at(i);
    ob_del_lookup(c, kept->copy.locals.lookup);
    delete kept;
  }
  frames.clear_spares();
  delete &state(c);
  c->routineFrames = nullptr;
}

namespace {

// The routine of the module, kept as the last one opened with how many of
// the values sent it takes; null when there is none.
[[gnu::noinline]] OB_ROUTINE_ENTRY* find_opened(OpenedRoutine& opened, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                                std::uint16_t moduleId, std::uint32_t sent, std::uint64_t stamp) {
  OB_ROUTINE_ENTRY* r = routine_of(d, moduleId);
  if (!r) return nullptr;
  const std::uint32_t taken = args_taken(g, d, r, sent);
  opened = OpenedRoutine{g, d, moduleId, sent, taken, stamp, r};
  return r;
}

// An argument becomes the value of its local.
[[gnu::always_inline]] inline void take_argument(ob_this* c, OB_GROUP_DATA* g, OB_LOOKUP_ENTRY& e, const OB_VALUE& arg) {
  if (ref_kind(arg.style) == kRefInherited) {
    // A reference packet: the argument designates the caller's value.
    e.value.value = arg.value;
    e.value.style = static_cast<std::uint16_t>((e.value.style & ~OB_STYLE_REFKIND) | (arg.style & OB_STYLE_REFKIND));
    return;
  }
  e.value.value = arg.value;
  e.value.style = static_cast<std::uint16_t>((e.value.style & ~(OB_STYLE_STORAGE | OB_STYLE_NULL)) |
                                             (arg.style & (OB_STYLE_STORAGE | OB_STYLE_NULL)));
  if (((arg.style >> 10) & 7) == 3 && arg.value) {
    ot_copy_value(c, g ? g->groupId : OB_NO_GROUP, reinterpret_cast<OT_DATA_NODE*>(&e.value), 1, 0, 1);
  }
}

// possible: TraceScope::possible's answer for the opening, asked by the caller.
OB_ROUTINE_ENTRY* open_frame(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId,
                             OB_VALUE* args, std::uint32_t argCount, std::uint32_t caller, bool door, bool possible) {
  // One decision for the entering and leaving lines and the push's line.
  const TraceEnter entering(c, kTraceDecl, u"ob_open_routine_inst", possible);
  RoutineState& st = state(c);
  OpenedRoutine& opened = st.opened;
  const std::uint64_t stamp = lookup_stamp();
  OB_ROUTINE_ENTRY* r = opened.routine;
  if (opened.stamp == stamp && opened.descriptor == d && opened.moduleId == moduleId && opened.group == g &&
      opened.sent == argCount && r->record && r->record->inUse) {
    argCount = opened.taken;
  } else {
    r = find_opened(opened, g, d, moduleId, argCount, stamp);
    if (!r) return nullptr;
    argCount = opened.taken;
  }
  const std::uint32_t given = args ? argCount : 0;
  // Locals that arguments replace are not made first, when every argument
  // has its local; else all are made and the assignment fails as it reaches
  // the missing one.
  // (entry_of for each of them, with the table's bounds asked once).
  const OB_LOOKUP_TABLE* locals = r->locals.lookup;
  bool placed = !given || (locals && locals->entries && given <= locals->highWater && given <= locals->allocated);
  for (std::uint32_t i = 0; i < given && placed; ++i) placed = (locals->entries[i].value.style & OB_STYLE_INUSE) != 0;
  OB_ROUTINE_ENTRY* copy = push_routine(c, st, r, stamp, c->lvaluePool, g ? g->groupId : OB_NO_GROUP,
                                        d->slot ? d->slot->classWord : OB_NO_CLASS, moduleId, caller, argCount,
                                        entering.possible(), placed ? given : 0, door);
  if (!copy) return nullptr;
  if (placed) {
    // Every argument has its local, in use: the copy's table, a copy of the
    // routine's entry for entry, has them as well.
    OB_LOOKUP_ENTRY* const entries = given ? copy->locals.lookup->entries : nullptr;
    for (std::uint32_t i = 0; i < given; ++i) take_argument(c, g, entries[i], args[i]);
  } else {
    for (std::uint32_t i = 0; i < given; ++i) {
      OB_LOOKUP_ENTRY* e = entry_of(&copy->locals, static_cast<std::uint16_t>(i));
      if (!e) {
        // The door's activation is popped as its close would pop it.
        if (door) ++c->callLevel;
        pop_routine(c);
        return nullptr;
      }
      // The argument takes the place of the value the local was given.
      release_value(c, e);
      take_argument(c, g, *e, args[i]);
    }
  }
  c->currentRoutine = copy;
  return copy;
}

}  // namespace

OB_ROUTINE_ENTRY* open_activation(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId,
                                  OB_VALUE* args, std::uint32_t argCount, std::uint32_t caller) {
  return open_frame(c, g, d, moduleId, args, argCount, caller, false, TraceScope::possible(c));
}

namespace {

[[gnu::flatten, gnu::noinline]] OB_ROUTINE_ENTRY* open_door_frame(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                                                std::uint16_t moduleId, OB_VALUE* args,
                                                                std::uint32_t argCount, bool possible) {
  return open_frame(c, g, d, moduleId, args, argCount, 0, true, possible);
}

// What a plain opening asks of the routine's and the spare frame's tables,
// asked once a fill (open_plain keeps the answer in plainTaken): every
// argument has its local in use, no local past them is made anew for the
// copy, and the frame's table of the session's sub-pool takes the entries
// in its room. Then the copy's entry and its table's header are made as
// copy_entry_into makes them, unless the fill stands, and true.
[[gnu::noinline, gnu::cold]] bool shape_plain(ob_this* c, OB_ROUTINE_FRAME* frame, const OB_ROUTINE_ENTRY* r,
                                   std::uint32_t given, std::uint32_t room, std::uint64_t stamp) {
  OB_LOOKUP_TABLE* from = r->locals.lookup;
  OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  const std::uint32_t n = from->highWater < from->allocated ? from->highWater : from->allocated;
  if (n < given || !from->entries || !table->entries || n * sizeof(OB_LOOKUP_ENTRY) > room) return false;
  for (std::uint32_t i = 0; i < given; ++i)
    if (!(from->entries[i].value.style & OB_STYLE_INUSE)) return false;
  for (std::uint32_t i = given; i < n; ++i)
    if (made_for_copy(from->entries[i])) return false;
  const std::uint64_t mark = from->changes;
  const bool filled = fill_stands(frame, r, table, mark, stamp);
  OB_LOOKUP_ENTRY* entries = table->entries;
  if (!filled) ob_lookup_reset(table, from->growStep, from->pool, from->symtab, c->lvaluePool);
  table->entries = entries;
  table->allocated = table->highWater = n;
  table->allocatedBytes = static_cast<std::uint16_t>(n * OB_LOOKUP_ENTRY_SIZE);
  if (!filled) note_fill(frame, r, table, mark, stamp);
  frame->plainTaken = given;
  return true;
}

// Whether the group table's entry of the id is bound to a group's data
// (ob_group_data answers it from the table); the look-up stamp covers it.
inline bool group_bound(const ob_this* c, std::uint16_t id) {
  if (id == OB_NO_GROUP || id >= c->groupTableSize) return false;
  const OB_GROUP_ENTRY& e = static_cast<const OB_GROUP_ENTRY*>(c->groupTable)[id];
  return e.ref && e.ref->loadState != 1;
}

// open_door_frame of an untraced activation that needs nothing beyond a
// kept frame and the lists: the routine the last opening found, every
// argument in its local and none that owns data outside its record, no
// local past the arguments that its copy makes anew (init_values), a spare
// frame whose table takes the routine's entries in its room, and room on
// the frame list. Null, with nothing done, for any other; then
// open_door_frame opens it. Without the rare paths of open_frame beside it,
// the common opening keeps its values in registers. A frame whose fill
// stands and that a plain opening took with as many arguments has what
// shape_plain asks and made.
[[gnu::always_inline]] inline OB_ROUTINE_ENTRY* open_plain(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                                           std::uint16_t moduleId, OB_VALUE* args,
                                                           std::uint32_t argCount) {
  if (!c->routineFrames || !args) return nullptr;
  RoutineState& st = state(c);
  const OpenedRoutine& opened = st.opened;
  const std::uint64_t stamp = lookup_stamp();
  OB_ROUTINE_ENTRY* r = opened.routine;
  if (opened.stamp != stamp || opened.descriptor != d || opened.moduleId != moduleId || opened.group != g ||
      opened.sent != argCount || !r->record || !r->record->inUse)
    return nullptr;
  const std::uint32_t given = opened.taken;
  const OB_LOOKUP_TABLE* from = r->locals.lookup;
  OB_ROUTINE_FRAME* frame = st.frames.next_spare();
  if (!frame || !from) return nullptr;
  OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  if (!table || table->subPool != c->lvaluePool) return nullptr;
  if (!(frame->plainTaken == given && fill_stands(frame, r, table, from->changes, stamp)) &&
      !shape_plain(c, frame, r, given, frame->room, stamp))
    return nullptr;
  // As take_frame, copy_entry_into and push_routine make it.
  const std::uint32_t n = table->highWater;
  OB_LOOKUP_ENTRY* entries = table->entries;
  const OB_LOOKUP_ENTRY* source = from->entries;
  // A routine's few locals are copied in place, as copy_entry_into copies them.
  static_assert(kInlineEntries == 4, "one case for each of the few");
  switch (n) {
    case 4: entries[3] = source[3]; [[fallthrough]];
    case 3: entries[2] = source[2]; [[fallthrough]];
    case 2: entries[1] = source[1]; [[fallthrough]];
    case 1: entries[0] = source[0]; [[fallthrough]];
    case 0: break;
    default: std::memcpy(entries, source, n * sizeof(OB_LOOKUP_ENTRY));
  }
  // The arguments, as take_argument gives them. One that owns data outside
  // its record is not for this opening: the frame stays spare, its entries
  // a copy of the routine's that owns nothing (the next fill copies them
  // again).
  for (std::uint32_t i = 0; i < given; ++i) {
    OB_LOOKUP_ENTRY& e = entries[i];
    const OB_VALUE& arg = args[i];
    const bool inherited = ref_kind(arg.style) == kRefInherited;
    if (((arg.style >> 10) & 7) == 3 && !inherited && arg.value) return nullptr;
    e.value.value = arg.value;
    e.value.style = inherited
                        ? static_cast<std::uint16_t>((e.value.style & ~OB_STYLE_REFKIND) | (arg.style & OB_STYLE_REFKIND))
                        : static_cast<std::uint16_t>((e.value.style & ~(OB_STYLE_STORAGE | OB_STYLE_NULL)) |
                                                     (arg.style & (OB_STYLE_STORAGE | OB_STYLE_NULL)));
  }
  st.frames.take_spare();
  // push_routine looks the group up to make the locals past the arguments.
  if (n > given && g) ob_group_data(c, g->groupId);
  frame->roomBlock = entries;
  frame->door = true;
  frame->groupId = g ? g->groupId : OB_NO_GROUP;
  frame->classId = d->slot ? d->slot->classWord : OB_NO_CLASS;
  frame->moduleId = moduleId;
  frame->caller = 0;
  frame->argCount = given;
  frame->traced = false;
  frame->placesMade = false;
  frame->plainGroup = g;
  frame->plainDescriptor = d;
  frame->plainSent = argCount;
  frame->plainBound = group_bound(c, frame->groupId);
  save_run(c, &frame->runBlock, &frame->runResume, &frame->runLine, &frame->runLocation);
  st.frames.push_back(frame);
  c->currentRoutine = &frame->copy;
  return &frame->copy;
}

}  // namespace

namespace {

// open_plain of a frame whose fill stands for the routine with as many
// arguments taken as a plain opening took before (shape_plain has made it),
// while the trace is surely quiet, without a call: it saves no registers.
// Locals past the arguments are copied only while the group is bound (the
// look-up push_routine makes finds it in the group table). Null, with
// nothing of the session changed, for any other. With Turn, the call's
// group of turnId is made current as well, as group_for_turn and
// turn_group make it, when the group the last call turned to stands for
// that id (the same look-up stamp) and the group stack has room inline;
// turn receives what the turn back needs.
template <bool Turn>
[[gnu::always_inline]] inline OB_ROUTINE_ENTRY* door_plain(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                                           std::uint16_t moduleId, OB_VALUE* args,
                                                           std::uint32_t argCount, std::uint16_t turnId,
                                                           DoorTurn* turn) {
  if (!c->routineFrames || !args) return nullptr;
  auto& st = *static_cast<RoutineState*>(static_cast<RoutineFrames*>(c->routineFrames));
  const std::uint64_t stamp = lookup_stamp();
  if constexpr (Turn) {
    if (st.turnStamp != stamp || st.turnId != turnId) return nullptr;
    // group_for_turn's answer from the group the last call turned to (the
    // caller reads it only once an opening answered).
    turn->group = st.turnGroup;
    turn->kept = stamp;
  }
  OB_ROUTINE_FRAME* frame = st.frames.next_spare();
  if (!frame) return nullptr;
  // The spare's last plain opening was of this routine with as many values,
  // under the look-up stamp its fill was made under: the routine is the one
  // filled from, its shape as shape_plain found it and the head as written.
  if (frame->plainDescriptor != d || frame->plainGroup != g || frame->moduleId != moduleId ||
      frame->plainSent != argCount || frame->filledStamp != stamp)
    return nullptr;
  const OB_ROUTINE_ENTRY* r = frame->filledBy;
  const OB_LOOKUP_TABLE* from = r->locals.lookup;
  OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  if (!r->record || !r->record->inUse || !from || from->changes != frame->filledMark ||
      table->changes != frame->copyMark || !TraceScope::surely_quiet(c))
    return nullptr;
  const auto* engine = static_cast<const kvvm::ot::SessionState*>(c->runtimeState);
  if (!engine || !engine->interp) return nullptr;
  const std::uint32_t given = frame->argCount;
  // A routine without code is opened but not turned to.
  if constexpr (Turn) {
    if (!frame->copy.pcode) return nullptr;
  }
  const std::uint32_t n = table->highWater;
  if (n > given && g) {
    // The entry bound under the stamp stands bound. What the group's
    // look-up gives a bound entry (every other opening of the activation
    // looks it up as well).
    if (!frame->plainBound) return nullptr;
    if constexpr (!Turn) c->groupSearchResult = 0;
  }
  OB_LOOKUP_ENTRY* entries = table->entries;
  const OB_LOOKUP_ENTRY* source = from->entries;
  switch (n) {
    case 4: entries[3] = source[3]; [[fallthrough]];
    case 3: entries[2] = source[2]; [[fallthrough]];
    case 2: entries[1] = source[1]; [[fallthrough]];
    case 1: entries[0] = source[0]; [[fallthrough]];
    case 0: break;
    default:
      // Entry by entry, kept a loop (not a call of memcpy).
      for (std::uint32_t i = 0; i < n; ++i) {
        entries[i] = source[i];
        asm("" : "+r"(i));
      }
  }
  // As take_argument gives them; one that owns data outside its record is not for this opening.
  for (std::uint32_t i = 0; i < given; ++i) {
    OB_LOOKUP_ENTRY& e = entries[i];
    const std::uint16_t style = args[i].style;
    const std::uintptr_t value = args[i].value;
    std::uint16_t taken = OB_STYLE_STORAGE | OB_STYLE_NULL;
    if ((style & OB_STYLE_REFKIND) == (kRefInherited << 6)) [[unlikely]] {
      taken = OB_STYLE_REFKIND;
    } else if ((style & OB_STYLE_STORAGE) == (3 << 10) && value) {
      return nullptr;
    }
    e.value.value = value;
    e.value.style = static_cast<std::uint16_t>(e.value.style ^ ((e.value.style ^ style) & taken));
  }
  if constexpr (Turn) {
    // turn_group, while the group stack has room inline (the last way out:
    // the entries written so far leave the frame a spare that owns nothing).
    if (const auto* current = static_cast<const OB_GROUP_DATA*>(c->currentGroup)) {
      if (c->groupStack.size() >= ob_group_stack::kInline) return nullptr;
      c->groupStack.push(current->groupId);
    }
    c->currentGroup = st.turnGroup;
  }
  frame->roomBlock = entries;
  frame->placesMade = false;
  const auto& rc = *static_cast<const kvvm::rt::RunContext*>(engine->interp);
  frame->runBlock = rc.currPcodeBlk;
  frame->runResume = rc.pc;
  frame->runLine = rc.currLine;
  frame->runLocation = rc.tracedLine;
  st.frames.open_spare();
  c->currentRoutine = &frame->copy;
  if constexpr (Turn) c->groupSearchResult = 0;
  return &frame->copy;
}

}  // namespace

[[gnu::noinline]] OB_ROUTINE_ENTRY* open_door_plain(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                                    std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount) {
  return door_plain<false>(c, g, d, moduleId, args, argCount, 0, nullptr);
}

[[gnu::noinline]] OB_ROUTINE_ENTRY* open_door_turned(ob_this* c, const kvvm::rt::RoutineEntry& entry, OB_VALUE* args,
                                                     std::uint32_t argCount, std::uint16_t turnId, DoorTurn* turn) {
  return door_plain<true>(c, static_cast<OB_GROUP_DATA*>(entry.declaringGroup),
                          static_cast<OB_TYPE_DESCRIPTOR*>(entry.classEntry), entry.moduleId, args, argCount, turnId,
                          turn);
}

[[gnu::noinline]] OB_ROUTINE_ENTRY* open_door_turned_other(ob_this* c, const kvvm::rt::RoutineEntry& entry,
                                                           OB_VALUE* args, std::uint32_t argCount, std::uint16_t turnId,
                                                           DoorTurn* turn) {
  OB_ROUTINE_ENTRY* copy = open_door_activation(c, static_cast<OB_GROUP_DATA*>(entry.declaringGroup),
                                                static_cast<OB_TYPE_DESCRIPTOR*>(entry.classEntry), entry.moduleId,
                                                args, argCount);
  if (!copy || !copy->pcode) return copy;
  // The opening's check stands for the line's: made just before on this
  // thread, it answers as a second one would (the session's own trace is
  // off on this path), and a debug log registered meanwhile is seen by the
  // next checks as soon as by a second one here.
  if (opened_traced(c)) OB_TRACE(c, 30, u"Executing function %s\n", entry.name);
  turn->group = group_for_turn(c, turnId, &turn->kept);
  if (turn->group) turn_group(c, turn->group);
  return copy;
}

OB_ROUTINE_ENTRY* open_door_other(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId,
                                  OB_VALUE* args, std::uint32_t argCount) {
  // One check for the opening, whichever way it is made.
  const bool possible = TraceScope::possible(c);
  if (!possible) {
    if (OB_ROUTINE_ENTRY* copy = open_plain(c, g, d, moduleId, args, argCount)) return copy;
  }
  return open_door_frame(c, g, d, moduleId, args, argCount, possible);
}

namespace {

// ob_get_unupdated_var and ob_get_local_var_slot.
OB_VALUE* unupdated_var(ob_this* c, OB_GROUP_DATA** g, OB_LOOKSYM* b, std::uint16_t index) {
  OB_LOOKUP_ENTRY* e = b ? lookup_entry(b->lookup, index) : nullptr;
  if (!e) return nullptr;
  if (ref_kind(e->value.style) != kRefGlobalIndirect) return &e->value;
  return ob_get_unupdated_global_var(c, g, static_cast<std::uint16_t>(e->value.value & 0xFFFF));
}

OB_VALUE* local_var_slot(ob_this* c, OB_GROUP_DATA** g, std::uint16_t index) {
  OB_ROUTINE_ENTRY* r = current(c);
  return unupdated_var(c, g, r ? &r->locals : (g ? group_vars(c, *g) : nullptr), index);
}

}  // namespace

[[gnu::flatten]] OB_VALUE* innermost_local(ob_this* c, std::uint16_t index, std::uint16_t* groupId) {
  auto* g = static_cast<OB_GROUP_DATA*>(c->currentGroup);
  const OB_ROUTINE_FRAME* frame = current_frame(c);
  if (frame && !g) g = ob_group_data(c, frame->groupId);
  OB_VALUE* slot = local_var_slot(c, &g, index);
  if (groupId) *groupId = frame && frame->groupId != OB_NO_GROUP ? frame->groupId : (g ? g->groupId : OB_NO_GROUP);
  return slot;
}

namespace {

// The door's activation closed: the pop with the steps under it in one function.
[[gnu::flatten, gnu::noinline]] void close_door_frame(ob_this* c, RoutineState& st) {
  // The level the door raised is its own to give back: the pop lowers it
  // as it would for the activation's own raise.
  ++c->callLevel;
  c->currentRoutine = pop_frame(c, st);
}

}  // namespace

void keep_frame_places(ob_this* c) {
  if (c && c->routineFrames) make_places(c, state(c));
}

namespace {

// close_door_frame of a frame whose pop needs nothing beyond the frame and
// the lists: untraced, with a kept table whose values own nothing outside
// their records in its entry block as the frame took it, room in the spare
// list, and a call level that reaches no level of its own. False, with
// nothing done, for any other; then close_door_frame pops it. It makes no
// call, so that the common close saves no registers.
[[gnu::always_inline]] inline bool close_plain(ob_this* c, RoutineState& st) {
  if constexpr (kvvm::rt::kCallLevelKept) return false;
  OB_ROUTINE_FRAME* frame = st.frames.back();
  if (frame->traced || (c->trace && c->trace->active)) return false;
  // The door's frames have tables of the session's sub-pool (its openings make or keep only those).
  const OB_LOOKUP_TABLE* table = frame->copy.locals.lookup;
  if (st.frames.spare_count() >= kSpareFrames || !table || !table->entries || table->entries != frame->roomBlock)
    return false;
  const std::int32_t level = c->callLevel;
  const auto& states = st.callStates;
  if (level <= 0 || (!states.empty() && static_cast<std::uint32_t>(level) == states.back().callLevel)) return false;
  const std::uint32_t high = table->highWater < table->allocated ? table->highWater : table->allocated;
  // (In use, with data outside the record: release_values' test in one.)
  for (std::uint32_t i = 0; i < high; ++i) {
    const OB_VALUE& v = table->entries[i].value;
    if ((v.style & (OB_STYLE_INUSE | OB_STYLE_STORAGE)) == (OB_STYLE_INUSE | 3 << 10) && v.value) return false;
  }
  // A spare with its entry block's room as the frame took it.
  st.frames.keep_back();
  c->currentRoutine = st.frames.empty() ? nullptr : &st.frames.back()->copy;
  return true;
}

}  // namespace

void close_door_activation(ob_this* c) {
  if (!c->routineFrames) return;
  RoutineState& st = state(c);
  if (st.frames.empty() || !st.frames.back()->door) return;
  if (close_plain(c, st)) return;
  close_door_frame(c, st);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Declaring and compiling ----------------------------------------------------------

std::uint16_t ob_rout_declare(ob_this* c, OB_GROUP_DATA*, OB_TYPE_DESCRIPTOR* d, const char16_t* name,
                              const char16_t* alias, std::int32_t event, std::uint16_t kind, std::uint16_t proto,
                              std::uint32_t referenceValue, std::uint16_t* routineId, kvstg_pool* pool,
                              std::int32_t reuse, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceDecl, u"ob_rout_declare");
  set_status(status, 0);
  if (routineId) *routineId = 0xFFFF;
  const char16_t* base = alias ? alias : name;
  if (!d || !d->classDef || !base) {
    set_status(status, 1);
    return OB_NO_INDEX;
  }
  const std::u16string stored = (event ? u"+" : u"") + std::u16string(base);
  OB_LOOKSYM* names = &d->routineNames;
  std::uint16_t found = OB_NO_INDEX;
  const std::int32_t mode = c->mode;
  c->mode = OB_MODE_DEVELOPMENT;  // a positioned search over the duplicates
  for (std::uint16_t i = ob_looksym_reference(c, names, stored.c_str()); i != OB_NO_INDEX && found == OB_NO_INDEX;
       i = ob_looksym_next_reference(c, names, stored.c_str())) {
    const OB_LOOKUP_ENTRY* e = entry_of(names, i);
    if (e && static_cast<std::uint16_t>(e->value.value) == proto) found = i;
  }
  c->mode = mode;
  const bool fresh = found == OB_NO_INDEX;
  if (fresh) {
    std::int32_t st = 0;
    found = ob_looksym_dup_declare(c, names, stored.c_str(), &st);
    if (found == OB_NO_INDEX) {
      set_status(status, 1);
      return OB_NO_INDEX;
    }
  }
  OB_LOOKUP_ENTRY* e = &names->lookup->entries[found];
  if (kind != 0) {
    e->value.value = referenceValue;
  } else {
    std::uint16_t id = 0xFFFF;
    if (routineId) {
      if (!fresh && proto < d->classDef->w[OB_CDEF_PROTOS] && d->protoElements &&
          d->protoElements[proto].proto->routineId != 0xFFFF) {
        // The entry keeps its routine, made ready again in place.
        id = d->protoElements[proto].proto->routineId;
        ob_reuse_routine(c, d->routines, id, proto, pool, reuse);
      } else {
        id = ob_add_routine(c, d->routines, event ? 1 : 0, proto, pool);
      }
      *routineId = id;
    }
    e = &names->lookup->entries[found];
    e->value.value = proto;
  }
  e->value.style = static_cast<std::uint16_t>((kNameStyle & ~0x003E) | ((kind & 0x1F) << 1));
  e->value.type = OB_NO_CLASS;
  return found;
}

OB_ROUTINE_ENTRY* ob_open_routine(ob_this* c, OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId) {
  OB_ENTER(c, kTraceDecl, u"ob_open_routine");
  OB_ROUTINE_ENTRY* r = routine_of(d, moduleId);
  if (r) c->currentRoutine = r;
  return r;
}

void ob_close_routine(ob_this* c) {
  OB_ENTER(c, kTraceDecl, u"ob_close_routine");
  c->currentRoutine = nullptr;
}

const char16_t* ob_get_module_name(OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId) {
  return d ? lookup_name(d->routineNames.lookup, moduleId) : nullptr;
}

// ---- Variables ---------------------------------------------------------------------------

std::uint16_t ob_global_var_declare(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t type,
                                    std::uint16_t flags, std::uint16_t style, std::int32_t* status) {
  OB_ENTER(c, kTraceDecl, u"ob_global_var_declare");
  if (!g) return OB_NO_INDEX;
  return declared_in_group(c, g, ob_var_declare(c, &g->shared, name, type, flags, style, status));
}

std::uint16_t ob_local_var_declare(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t type,
                                   std::uint16_t flags, std::uint16_t style, std::int32_t* status) {
  OB_ENTER(c, kTraceDecl, u"ob_local_var_declare");
  if (OB_ROUTINE_ENTRY* r = current(c)) return ob_var_declare(c, &r->locals, name, type, flags, style, status);
  return ob_global_var_declare(c, g, name, type, flags, style, status);
}

std::uint16_t ob_global_array_declare(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t style,
                                      std::uint16_t flags, std::uint16_t type, void* def, std::int32_t* status) {
  OB_ENTER(c, kTraceDecl, u"ob_global_array_declare");
  if (!g) return OB_NO_INDEX;
  return declared_in_group(c, g, ob_array_declare(c, &g->shared, name, style, flags, type, def, status));
}

std::uint16_t ob_local_array_declare(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t style,
                                     std::uint16_t flags, std::uint16_t type, void* def, std::int32_t* status) {
  OB_ENTER(c, kTraceDecl, u"ob_local_array_declare");
  if (OB_ROUTINE_ENTRY* r = current(c)) return ob_array_declare(c, &r->locals, name, style, flags, type, def, status);
  return ob_global_array_declare(c, g, name, style, flags, type, def, status);
}

std::uint16_t ob_local_var_reference(ob_this* c, OB_GROUP_DATA*, const char16_t* name, std::uint16_t* type,
                                     std::uint16_t* style, std::uint16_t* flags, OB_VALUE** slot,
                                     const void** arrayDef) {
  OB_ROUTINE_ENTRY* r = current(c);
  return r ? reference(c, &r->locals, name, type, style, flags, slot, arrayDef) : OB_NO_INDEX;
}

std::uint16_t ob_shared_var_reference(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t* type,
                                      std::uint16_t* style, std::uint16_t* flags, OB_VALUE** slot,
                                      const void** arrayDef) {
  return g ? reference(c, group_vars(c, g), name, type, style, flags, slot, arrayDef) : OB_NO_INDEX;
}

void ob_local_set_var(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index, std::uint32_t value) {
  if (current(c)) return set_var(&current(c)->locals, index, value, false);
  ob_global_set_var(c, g, index, value);
}
void ob_local_set_id_var(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index, std::uint16_t id) {
  if (current(c)) return set_var(&current(c)->locals, index, id, true);
  ob_global_set_id_var(c, g, index, id);
}
void ob_global_set_var(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index, std::uint32_t value) {
  set_var(g ? &g->shared : nullptr, index, value, false);
  declared_in_group(c, g, index);
}
void ob_global_set_id_var(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index, std::uint16_t id) {
  set_var(g ? &g->shared : nullptr, index, id, true);
  declared_in_group(c, g, index);
}

std::int32_t ob_convert_vars_to_const(ob_this* c, OB_GROUP_DATA* g) {
  OB_ENTER(c, kTraceDecl, u"ob_convert_vars_to_const");
  OB_LOOKSYM* b = declaring_block(c, g);
  const std::uint32_t high = b && b->lookup ? b->lookup->highWater : 0;
  void* previous = c->currentGroup;
  c->currentGroup = g;
  std::int32_t result = 1;
  for (std::uint32_t i = 0; i < high && result == 1; ++i) {
    OB_LOOKUP_ENTRY* e = entry_of(b, static_cast<std::uint16_t>(i));
    if (!e || ref_kind(e->value.style) != kRefDirect) continue;
    if (e->value.style & OB_STYLE_ARRAY) {
      if (!(e->flags & 0x0002) && ob_array_to_constant(c, g, &e->value) != 1) result = 0;
    } else if (((e->value.style >> 10) & 7) == 3 && e->value.value) {
      std::int32_t ok = 1;
      ot_move_value_to_conpool(c, reinterpret_cast<OT_DATA_NODE*>(&e->value), &ok);
      if (ok != 1) result = 0;
    }
    if (!current(c)) declared_in_group(c, g, static_cast<std::uint16_t>(i));
  }
  c->currentGroup = previous;
  return result;
}

void ob_clear_shared_vars(ob_this* c, OB_GROUP_DATA* g, std::int32_t mode) {
  OB_LOOKSYM* b = g ? &g->shared : nullptr;
  const std::uint32_t high = b && b->lookup ? b->lookup->highWater : 0;
  for (std::uint32_t i = 0; i < high; ++i) {
    const OB_LOOKUP_ENTRY* e = entry_of(b, static_cast<std::uint16_t>(i));
    if (!e) continue;
    const bool marked = (e->value.style & 0x0200) != 0;
    if ((mode == 2 && marked) || (mode == 1 && !marked)) {
      ob_looksym_delete(c, b, static_cast<std::uint16_t>(i));
      declared_in_group(c, g, static_cast<std::uint16_t>(i));
    }
  }
}

// ---- Running -------------------------------------------------------------------------------

OB_ROUTINE_ENTRY* ob_push_routine(ob_this* c, OB_ROUTINE_ENTRY* r, kvstg_pool* pool, std::uint16_t groupId,
                                  std::uint16_t classId, std::uint16_t moduleId, std::uint32_t caller,
                                  std::uint32_t argCount) {
  if (!c || !r) return nullptr;
  return kvvm::ob::push_routine(c, kvvm::ob::state(c), r, kvvm::ob::lookup_stamp(), pool, groupId, classId, moduleId,
                                caller, argCount, true);
}

OB_ROUTINE_ENTRY* ob_pop_routine(ob_this* c) { return kvvm::ob::pop_routine(c); }

std::int32_t ob_open_routine_inst(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId,
                                  OB_VALUE* args, std::uint32_t argCount, std::uint32_t caller) {
  return kvvm::ob::open_activation(c, g, d, moduleId, args, argCount, caller) ? 1 : 0;
}

void ob_close_routine_inst(ob_this* c) { c->currentRoutine = kvvm::ob::pop_routine(c); }

std::int32_t ob_does_event_script_exist(ob_this* c, std::uint32_t h, std::uint16_t vtableId) {
  const std::uint16_t groupId = ob_class_hndl_group(h), w = ob_class_hndl_class(h);
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, w) : nullptr;
  if (!d || !d->classDef || !d->protoVtable || vtableId >= d->classDef->w[OB_CDEF_VTABLE]) return 0;
  const OB_VTABLE_ENTRY& slot = d->protoVtable[vtableId];
  if (slot.groupId != groupId || slot.classWord != w || slot.routineId == 0xFFFF) return 0;
  // A group whose source was not read counts every routine as written.
  if (groupId >= c->groupTableSize || !static_cast<OB_GROUP_ENTRY*>(c->groupTable)[groupId].sourceFlag) return 1;
  const OB_ROUTINE_ENTRY* r = routine_at(d->routines, slot.routineId & 0x7FFFu);
  return r && r->sourceSize ? 1 : 0;
}

OB_PCODE_BLOCK* ob_get_current_pcode_blk(ob_this* c) {
  OB_ROUTINE_ENTRY* r = current(c);
  return r ? r->pcode : nullptr;
}

OB_VALUE* ob_get_unupdated_var(ob_this* c, OB_GROUP_DATA** g, OB_LOOKSYM* b, std::uint16_t index) {
  return kvvm::ob::unupdated_var(c, g, b, index);
}

OB_VALUE* ob_get_global_var_data(ob_this* c, const char16_t* name) {
  return declared_global(c, name, nullptr);
}

OB_VALUE* ob_get_unupdated_global_var(ob_this* c, OB_GROUP_DATA** g, std::uint16_t index) {
  OB_ENTER(c, kTraceDecl, u"ob_get_unupdated_global_var");
  OB_GROUP_DATA* referring = g ? *g : nullptr;
  OB_GLBSYM* table = referring ? referring->glbsym : nullptr;
  if (!table || index >= table->count) return nullptr;
  OB_GROUP_DATA* declaring = nullptr;
  OB_VALUE* slot = declared_global(c, glbsym_name(referring, table->entries[index]), &declaring);
  if (slot) *g = declaring;
  return slot;
}

OB_VALUE* ob_global_indirect(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* index) {
  OB_GLBSYM* table = g && *g ? (*g)->glbsym : nullptr;
  if (!table || !index || *index >= table->count) return nullptr;
  OB_GLBSYM_ENTRY* e = &table->entries[*index];
  if ((e->flags & 0x0060) != 0x0020 && !ob_resolve_glbsym_ref(c, *g, e)) {
    OB_TRACE(c, 0, u"Variable not resolved correctly in ob_global_indirect\n");
    return nullptr;
  }
  OB_GROUP_DATA* declaring = group_data_of(c, e->first);
  OB_LOOKSYM* vars = group_vars(c, declaring);
  OB_LOOKUP_ENTRY* target = vars ? lookup_entry(vars->lookup, e->third) : nullptr;
  if (!target) {
    OB_TRACE(c, 0, u"Variable not resolved correctly in ob_global_indirect\n");
    return nullptr;
  }
  *g = declaring;
  *index = e->third;
  if (c->runtimeSwitch && ((target->value.style >> 10) & 7) == 4) {
    ot_materialize_value(c, declaring, reinterpret_cast<OT_DATA_NODE*>(&target->value));
  }
  return &target->value;
}

OB_VALUE* ob_get_var(ob_this* c, OB_GROUP_DATA** g, OB_LOOKSYM* b, std::uint16_t index) {
  OB_LOOKUP_ENTRY* e = b ? lookup_entry(b->lookup, index) : nullptr;
  if (!e) return nullptr;
  switch (ref_kind(e->value.style)) {
    case kRefDirect:
      return &e->value;
    case kRefGlobalIndirect: {
      auto symbol = static_cast<std::uint16_t>(e->value.value & 0xFFFF);
      return ob_global_indirect(c, g, &symbol);
    }
    default:
      return nullptr;
  }
}

std::int32_t ob_func_indirect(ob_this* c, OB_GROUP_DATA** g, OB_TYPE_DESCRIPTOR** d, std::uint16_t* moduleId) {
  if (!g || !d || !moduleId) return 0;
  for (int step = 0; step < 64; ++step) {
    OB_LOOKUP_ENTRY* e = *d ? lookup_entry((*d)->routineNames.lookup, *moduleId) : nullptr;
    if (!e || ((e->value.style >> 1) & 0x1F) != 1) return 1;
    OB_GLBSYM* table = *g ? (*g)->glbsym : nullptr;
    const auto symbol = static_cast<std::uint16_t>(e->value.value & 0xFFFF);
    if (!table || symbol >= table->count) return 0;
    OB_GLBSYM_ENTRY* sym = &table->entries[symbol];
    if ((sym->flags & 0x0060) != 0x0020 && !ob_resolve_glbsym_ref(c, *g, sym)) return 0;
    OB_GROUP_DATA* declaring = group_data_of(c, sym->first);
    OB_TYPE_DESCRIPTOR* cls = declaring ? type_descriptor(declaring, sym->second) : nullptr;
    if (!cls) return 0;
    *g = declaring;
    *d = cls;
    *moduleId = sym->third;
  }
  return 0;
}

OB_VALUE* ob_get_argref_lv(ob_this* c, std::uint16_t* groupId, std::uint16_t index) {
  if (groupId) *groupId = OB_NO_GROUP;
  OB_ROUTINE_ENTRY* r = current(c);
  OB_LOOKUP_ENTRY* e = r ? lookup_entry(r->locals.lookup, index) : nullptr;
  if (!e || ref_kind(e->value.style) != kRefInherited || !e->value.value) return nullptr;
  const auto* packet = reinterpret_cast<const OB_REFPKT*>(e->value.value);
  if (groupId) *groupId = packet->groupId;
  switch (packet->kind) {
    case OB_REFPKT_PLACE: return static_cast<OB_VALUE*>(packet->target);
    case OB_REFPKT_FIELD: return ob_instance_lv(c, static_cast<OB_OBJECT*>(packet->target), packet->fieldIndex);
    case OB_REFPKT_FIELD_ITEM: {
      OB_VALUE* field = ob_instance_lv(c, static_cast<OB_OBJECT*>(packet->target), packet->fieldIndex);
      return field && ot_is_array(field) ? ob_array_index(c, ot_ptr<void>(field), packet->itemIndex + 1, nullptr)
                                         : nullptr;
    }
    default: return nullptr;
  }
}

OB_VALUE* ob_get_local_var_slot(ob_this* c, OB_GROUP_DATA** g, std::uint16_t index) {
  return kvvm::ob::local_var_slot(c, g, index);
}

OB_VALUE* ob_get_shared_var_slot(ob_this* c, OB_GROUP_DATA** g, std::uint16_t index) {
  return g && *g ? ob_get_unupdated_var(c, g, group_vars(c, *g), index) : nullptr;
}

OB_VALUE* ob_get_unconverted_var(ob_this* c, OB_GROUP_DATA** g, std::uint16_t index, std::int32_t useGroup) {
  if (useGroup) return g && *g ? ob_get_unupdated_var(c, g, group_vars(c, *g), index) : nullptr;
  OB_ROUTINE_ENTRY* r = current(c);
  return r ? ob_get_unupdated_var(c, g, &r->locals, index) : nullptr;
}

OB_LOOKSYM* ob_get_symtab(ob_this* c, OB_GROUP_DATA** g, OB_LOOKSYM* b, std::uint16_t* index) {
  OB_LOOKUP_ENTRY* e = b && index ? lookup_entry(b->lookup, *index) : nullptr;
  if (!e || ref_kind(e->value.style) != kRefGlobalIndirect || !g || !*g) return b;
  OB_GLBSYM* table = (*g)->glbsym;
  const auto symbol = static_cast<std::uint16_t>(e->value.value & 0xFFFF);
  const char16_t* name = table && symbol < table->count ? glbsym_name(*g, table->entries[symbol]) : nullptr;
  std::uint16_t groupId = OB_NO_GROUP;
  const std::uint16_t found = name ? ob_global_decl_search(c, name, &groupId) : OB_NO_INDEX;
  OB_GROUP_DATA* declaring = found == OB_NO_INDEX || groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  if (!declaring) {
    *index = OB_NO_INDEX;
    return b;
  }
  *g = declaring;
  *index = found;
  return group_vars(c, declaring);
}

OB_LOOKSYM* ob_get_local_symtab(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* index) {
  return ob_get_symtab(c, g, local_block(c, g ? *g : nullptr), index);
}

std::int32_t ob_lookup_shared_var_info(ob_this* c, std::uint16_t groupId, std::uint16_t index, std::uint16_t* type,
                                       std::uint16_t* style, std::uint16_t* flags, OB_VALUE** slot,
                                       const void** arrayDef) {
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  return g && describe(group_vars(c, g), index, type, style, flags, slot, arrayDef) ? 1 : 0;
}

OB_GROUP_DATA* ob_resolve_global_symbol_group(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  OB_GLBSYM* table = g ? g->glbsym : nullptr;
  if (!table || index >= table->count) return nullptr;
  OB_GLBSYM_ENTRY* e = &table->entries[index];
  if ((e->flags & 0x0060) != 0x0020 && !ob_resolve_glbsym_ref(c, g, e)) return nullptr;
  return group_data_of(c, e->first);
}

void* ob_get_const_addr(ob_this* c, std::uint16_t groupId, std::uint32_t ref) {
  if (!(ref & OB_CONST_IN_GROUP)) return ob_get_const(c, nullptr, ref);
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  return g ? ob_get_const(c, g, ref) : nullptr;
}

void ob_init_var_data(ob_this* c, OB_VALUE* record, kvstg_pool* pool) {
  if (!record || ot_type_loc(c, record) != 1) return;
  ot_instantiate_value(c, record, c->currentGroup, pool ? pool : c->lvaluePool);
}

void ob_init_var_values(ob_this* c, OB_GROUP_DATA* g, OB_LOOKSYM* b, OB_ROUTINE_ENTRY* copy) {
  init_values(c, g, b, copy);
}

void ob_init_group_var_values(ob_this* c, OB_GROUP_DATA* g) {
  if (c->mode == OB_MODE_COMPILE_LISTS || c->mode == OB_MODE_BUILD || c->mode == OB_MODE_OBJECT_REPORT) return;
  if (c->runtimeSwitch != 1) return;
  // Only the session's copy takes values of a run: the group's own block
  // keeps its declarations for every session.
  OB_SHRSYM* r = group_vars_copy(c, g);
  if (!r || !r->vars.lookup || r->valuesSet) return;
  r->valuesSet = 1;
  init_values(c, g, &r->vars, nullptr);
}

// ---- Group objects ------------------------------------------------------------------------

}  // extern "C"

namespace {
// The group's object variables that the group creates itself (style bit 2).
template <typename F>
std::int32_t each_group_object(ob_this* c, OB_GROUP_DATA* g, F&& f) {
  std::int32_t any = 0;
  OB_LOOKSYM* vars = kvvm::ob::group_vars(c, g);
  OB_LOOKUP_TABLE* t = vars ? vars->lookup : nullptr;
  for (std::uint32_t i = 0; t && i < t->highWater; ++i) {
    OB_LOOKUP_ENTRY* e = lookup_entry(t, static_cast<std::uint16_t>(i));
    if (!e) continue;
    OB_VALUE& v = e->value;
    if (!(v.type & 0xC000) || v.type >= 0xC000 || ot_storage(&v) != OT_STORE_POINTER || ot_is_array(&v) ||
        ot_is_refpkt(&v) || ref_kind(v.style) != kRefDirect || !(v.style & 0x0004)) {
      continue;
    }
    any |= f(v);
  }
  return any;
}
}  // namespace

extern "C" {

void ob_init_group_objects(ob_this* c, OB_GROUP_DATA* g) {
  each_group_object(c, g, [&](OB_VALUE& v) {
    if (v.value) return 0;
    OB_OBJECT_LOCAL* instance = nullptr;
    OB_OBJECT_LOCAL::create(c, g, v.type, nullptr, &instance);
    if (!instance) return 0;
    v.value = ot_word(static_cast<OB_OBJECT*>(instance));
    v.style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    ob_insert_inst_ref_dbg(c, instance, reinterpret_cast<void**>(&v.value), "obcurent", __LINE__);
    return 1;
  });
}

std::int32_t ob_clear_group_objects(ob_this* c, OB_GROUP_DATA* g) {
  return each_group_object(c, g, [&](OB_VALUE& v) {
    if (!v.value) return 0;
    ob_clear_instance_ref(c, reinterpret_cast<void**>(&v.value));
    v.value = 0;
    return 1;
  });
}

// ---- Routine lists and call-frame copies -----------------------------------------------------

std::int32_t ob_reuse_routine(ob_this* c, OB_ROUTLIST* l, std::uint16_t routineId, std::uint16_t proto,
                              kvstg_pool* pool, std::int32_t withCode) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceDecl, u"ob_reuse_routine");
  OB_ROUTINE_ENTRY* routine = routine_at(l, routineId & 0x7FFF);
  if (!routine) return 0;
  OB_ROUTINE_ENTRY& e = *routine;
  if (e.record->inUse) {
    ob_looksym_free(c, &e.locals);
    std::memset(&e.locals, 0, sizeof e.locals);
    if (withCode) {
      if (e.pool) ob_del_conpool(c, e.pool);
      if (e.pcode) ob_del_pcode_blk(c, e.pcode);
      e.pool = nullptr;
      e.pcode = nullptr;
    }
  }
  e.record->inUse = 1;
  e.record->proto = proto;
  if (!ob_looksym_init(c, &e.locals, 8, 16, 100, pool)) return 0;
  if (withCode || !e.pool) e.pool = ob_init_conpool(c, 100, pool);
  if (withCode || !e.pcode) e.pcode = ob_init_pcode_blk(c, 100, 32, pool);
  return e.pool && e.pcode ? 1 : 0;
}

OB_ROUTINE_ENTRY* ob_copy_routine(ob_this* c, OB_GROUP_DATA* g, OB_ROUTINE_ENTRY* r, kvstg_pool* pool) {
  if (!r) return nullptr;
  expect_decoded(r);
  auto* copy = static_cast<OB_ROUTINE_ENTRY*>(kvstg_alc(c->storage, sizeof(OB_ROUTINE_ENTRY), pool ? pool : c->lvaluePool));
  if (!copy) return nullptr;
  if (!copy_entry(c, r, pool, copy)) {
    kvstg_fee(c->storage, copy);
    return nullptr;
  }
  init_values(c, g, &copy->locals, copy);
  return copy;
}

std::int32_t ob_free_routine_copy(ob_this* c, OB_ROUTINE_ENTRY* copy) {
  if (!copy) return 1;
  free_copy(c, copy);
  if (c->currentRoutine == copy) c->currentRoutine = nullptr;
  kvstg_fee(c->storage, copy);
  return 1;
}

// ---- The runtime-instance stack ---------------------------------------------------------------

void ob_create_rtinst_stack(ob_this* c) {
  RoutineState& s = state(c);
  if (!s.levels) s.levels = new std::deque<RuntimeLevel>();
  c->rtInstStack = s.levels;
}

OB_VALUE* ob_set_curr_rtinst_and_return(ob_this* c, void* instance) {
  ob_create_rtinst_stack(c);
  auto& levels = *state(c).levels;
  levels.push_back(RuntimeLevel{c->currentInstance, OB_VALUE{0, 0x1D01, 8}});
  c->currentInstance = instance;
  c->returnRecord = &levels.back().result;
  return &levels.back().result;
}

OB_VALUE* ob_unset_curr_rtinst_and_return(ob_this* c) {
  auto* levels = c->routineFrames ? state(c).levels : nullptr;
  if (!levels || levels->empty()) {
    c->currentInstance = nullptr;
    c->returnRecord = nullptr;
    return nullptr;
  }
  c->currentInstance = levels->back().previous;
  levels->pop_back();
  c->returnRecord = levels->empty() ? nullptr : &levels->back().result;
  return static_cast<OB_VALUE*>(c->returnRecord);
}

void ob_unlink_rtinst(ob_this* c, void* instance) {
  if (!instance) return;
  if (c->currentInstance == instance) c->currentInstance = nullptr;
  auto* levels = c->routineFrames ? state(c).levels : nullptr;
  for (std::size_t i = 0; levels && i < levels->size(); ++i) {
    RuntimeLevel& l = (*levels)[i];
    if (l.previous == instance) l.previous = nullptr;
    if (l.result.value == reinterpret_cast<std::uintptr_t>(instance)) l.result.value = 0;
  }
}

std::int32_t ob_is_rtinst_on_stack(ob_this* c, void* instance) {
  if (!instance) return 0;
  if (c->currentInstance == instance) return 1;
  auto* levels = c->routineFrames ? state(c).levels : nullptr;
  for (std::size_t i = 0; levels && i < levels->size(); ++i) {
    const RuntimeLevel& l = (*levels)[i];
    if (l.previous == instance || l.result.value == reinterpret_cast<std::uintptr_t>(instance)) return 1;
  }
  return 0;
}

// ---- Debug frames ----------------------------------------------------------------------------

std::int32_t ob_pop_debug_frame(ob_this* c) {
  if (!c || !c->routineFrames || state(c).frames.empty()) return 0;
  if (c->groupStack.size() == 0) return 0;
  RoutineState& st = state(c);
  // The remaining frame's place is given back below; this frame's is kept with it.
  make_places(c, st);
  PoppedFrame p{};
  p.frame = st.frames.back();
  p.groupId = c->groupStack.top();
  p.currentGroup = c->currentGroup;
  p.currentRoutine = c->currentRoutine;
  p.currentClassHandle = c->currentClassHandle;
  p.currentInstance = c->currentInstance;
  p.currentStackLocation = c->currentStackLocation;
  p.lastArray = c->lastArray;
  p.argList = c->argList;
  p.argPassing = c->argPassing;
  p.argNext = c->argNext;
  p.currentPcode = c->currentPcode;
  p.currentLineNo = c->currentLineNo;
  p.currentLocation = c->currentLocation;
  p.returnRecord = c->returnRecord;
  save_run(c, &p.runBlock, &p.runResume, &p.runLine, &p.runLocation);
  st.frames.pop_back();
  if (st.levels && !st.levels->empty()) {
    p.hadLevel = true;
    p.level = st.levels->back();
    ob_unset_curr_rtinst_and_return(c);
  }
  c->argList = nullptr;
  c->argPassing = nullptr;
  c->argNext = 0;
  if (c->callLevel > 0) --c->callLevel;
  c->currentRoutine = st.frames.empty() ? nullptr : &st.frames.back()->copy;
  ob_pop_curr_group(c, 0);
  if (!st.frames.empty()) {
    c->currentLineNo = p.frame->savedLine;
    c->currentLocation = p.frame->savedLocation;
    c->currentPcode = p.frame->savedPcode;
    // The run stands where the remaining frame made its call.
    restore_run(c, p.frame->runBlock, p.frame->runResume, p.frame->runLine, p.frame->runLocation);
    const OB_ROUTINE_FRAME* top = st.frames.back();
    c->currentClassHandle = static_cast<std::uint32_t>(top->groupId) | (static_cast<std::uint32_t>(top->classId) << 16);
  }
  st.popped.push_back(p);
  return 1;
}

std::int32_t ob_dbg_pop_call_stack_ntimes(ob_this* c, std::uint32_t n) {
  std::int32_t r = 1;
  for (std::uint32_t i = 0; i < n && r; ++i) r = ob_pop_debug_frame(c);
  return r;
}

std::int32_t ob_dbg_push_call_stack_ntimes(ob_this* c, std::uint32_t n) {
  std::int32_t r = 1;
  for (std::uint32_t i = 0; i < n && r; ++i) {
    if (!c || !c->routineFrames || state(c).popped.empty()) {
      r = 0;
      break;
    }
    RoutineState& st = state(c);
    const PoppedFrame p = st.popped.back();
    st.popped.pop_back();
    c->groupStack.push(p.groupId);
    ob_create_rtinst_stack(c);
    if (p.hadLevel) st.levels->push_back(p.level);
    // The frame comes back with the place it was popped with, above frames whose places are made now.
    make_places(c, st);
    st.frames.push_back(p.frame);
    c->currentGroup = p.currentGroup;
    c->currentRoutine = p.currentRoutine;
    c->currentClassHandle = p.currentClassHandle;
    c->currentInstance = p.currentInstance;
    c->currentStackLocation = p.currentStackLocation;
    c->lastArray = p.lastArray;
    c->argList = p.argList;
    c->argPassing = p.argPassing;
    c->argNext = p.argNext;
    c->currentPcode = p.currentPcode;
    c->currentLineNo = p.currentLineNo;
    c->currentLocation = p.currentLocation;
    c->returnRecord = p.returnRecord;
    restore_run(c, p.runBlock, p.runResume, p.runLine, p.runLocation);
    ++c->callLevel;
  }
  return r;
}

OB_STACK_LOCATION* ob_get_current_stack_location(ob_this* c) {
  const OB_ROUTINE_FRAME* f = current_frame(c);
  if (!f) return nullptr;
  auto* r = static_cast<OB_STACK_LOCATION*>(kvstg_alc(c->storage, sizeof(OB_STACK_LOCATION), c->compilePool));
  if (!r) return nullptr;
  *r = OB_STACK_LOCATION{static_cast<std::uint32_t>(f->groupId) | (static_cast<std::uint32_t>(f->classId) << 16),
                         rt_find_line_entry(c), 0, c};
  c->currentStackLocation = r;
  return r;
}

void ob_mark_references_in_rtinst_stack(ob_this* c) {
  if (auto* current = static_cast<OB_OBJECT*>(c->currentInstance)) {
    if (auto* b = dynamic_cast<OB_OBJECT_BASE*>(current)) b->markUsed();
  }
  auto* levels = c->routineFrames ? state(c).levels : nullptr;
  for (std::size_t i = 0; levels && i < levels->size(); ++i) {
    RuntimeLevel& l = (*levels)[i];
    if (auto* b = dynamic_cast<OB_OBJECT_BASE*>(static_cast<OB_OBJECT*>(l.previous))) b->markUsed();
    ob_mark_value_used(c, &l.result);
  }
}

// ---- Call states ----------------------------------------------------------------------------

void ob_push_call_state(ob_this* c) {
  const std::size_t depth =
      c->exprStackBase && c->exprStackTop
          ? static_cast<std::size_t>(static_cast<std::uint8_t*>(c->exprStackTop) - static_cast<std::uint8_t*>(c->exprStackBase)) /
                sizeof(OT_EXPR_SLOT)
          : 0;
  state(c).callStates.push_back({static_cast<std::uint32_t>(c->callLevel), static_cast<std::uint32_t>(depth)});
}

void ob_pop_call_state(ob_this* c) {
  if (!c->routineFrames) return;
  auto& states = state(c).callStates;
  if (!states.empty()) states.pop_back();
  if (states.empty()) states.shrink_to_fit();
}

std::int32_t ob_is_at_call_state_level(ob_this* c) {
  if (!c->routineFrames) return 0;
  const auto& states = state(c).callStates;
  return !states.empty() && states.back().callLevel == static_cast<std::uint32_t>(c->callLevel) ? 1 : 0;
}

}  // extern "C"

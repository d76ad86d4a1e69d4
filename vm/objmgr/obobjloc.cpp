// Local instances: creation, initialisation, the constructor and destructor
// events, field values, copying, the group instance list and marking.
#include "vm/objmgr/obobjloc.h"

#include <cstring>
#include <string>

#include "base/containers/shgrwblk.h"
#include "base/containers/shlist.h"
#include "base/heap/kvheap.h"
#include "base/heap/kvheap_lines.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/trace/trhook.h"
#include "vm/values/otassign.h"
#include "vm/values/otrecord.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

using kvvm::ob::seams;

// The size is tested before it is narrowed to 32 bits, as a larger one would wrap to a small
// block. Because this operator is noexcept, a null return makes the new expression yield null
// without running the constructor, which is why make and clone test what new gives them.
void* OB_OBJECT_LOCAL::operator new(std::size_t size) noexcept {
  return size > 0x7FFFFFFFu ? nullptr : KvHeap_mallocLines(static_cast<std::uint32_t>(size));
}
void OB_OBJECT_LOCAL::operator delete(void* block) noexcept {
  if (block) KvHeap_free(block);
}

namespace {

constexpr std::int32_t kTraceInstance = 23;
constexpr std::int32_t kTraceDetail = 25;
constexpr std::int32_t kTraceMark = 110;

// Creations in progress on this thread, and the locked-menu flag the
// outermost one saw. Kept per thread, so that sessions on several threads
// create instances independently.
thread_local std::int32_t t_depth = 0;
// Written by a creation that starts at depth 0 and read by those started inside it. It has to be
// kept here because make clears the session's own flag before anything nested can look at it.
thread_local std::int32_t t_lockedMenu = 0;

// Gives an empty text instead of null, so the result can go straight into a %s of a trace line or
// into an error's argument.
const char16_t* name_of(const OB_RUNTIME_CLASS* rc) {
  const char16_t* n = rc ? kvvm::ob::class_name(rc->group, rc->classWord) : nullptr;
  return n ? n : u"";
}

// Null stands for no entry: no session, no group, no table yet, or a group id at or beyond the
// table's size. Callers treat that as nothing to do.
OB_GROUP_ENTRY* entry_of(ob_this* c, const OB_GROUP_DATA* g) {
  if (!c || !g || !c->groupTable || g->groupId >= c->groupTableSize) return nullptr;
  return &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[g->groupId];
}

bool is_menu(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_GROUP_DATA* sys = kvvm::ob::system_group(c);
  // Only an answer of exactly 1 counts, so a failed ancestor check reads as not a menu, as does a
  // session without a system group.
  return sys && ob_is_an_ancestor(c, sys, OB_MENU_CLASS, g, w, nullptr) == 1;
}

bool errors_silenced(ob_this* c) { return kvvm::rt::run_context(c).err.errorSilence != 0; }

// The result of the last call, kept while a destruction runs. The
// destructor's call takes the next call record, which is the record the
// last call's result lies in once that call has returned, and its return
// makes its own result the last one; it may also read results of its own,
// which clears the flag that a result was set. A destruction between a
// call's return and the read of its result (a hold or an argument released
// after the call, a collection when the call level falls) would hand the
// reader the destructor's answer: the result, its place and its flag are
// put back.
class PendingResult {
 public:
  // A session without call state yet has no result to keep, and gets none
  // made here; nor is anything put back into call state that went meanwhile.
  explicit PendingResult(ob_this* c)
      : c_(c),
        state_(c && c->runtimeState ? &kvvm::ot::state(c) : nullptr),
        slot_(state_ ? state_->callResult : nullptr),
        set_(state_ ? state_->returnSet : 0) {
    // The slot is copied by value, since the destructor's call may write into the very record this
    // pointer leads to.
    if (slot_) kept_ = *slot_;
  }
  ~PendingResult() {
    // If the session's state was dropped or replaced during the destruction, state_ and slot_ may
    // point at freed memory, so neither is touched.
    if (!state_ || c_->runtimeState != state_) return;
    // The value goes back into its slot, then the slot becomes the current result again, then the
    // flag. All three are needed, because a reader goes by the pointer and the flag as well as by
    // the value.
    if (slot_) *slot_ = kept_;
    state_->callResult = slot_;
    state_->returnSet = set_;
  }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

 private:
  ob_this* c_;
  kvvm::ot::SessionState* state_;
  OT_EXPR_SLOT* slot_;
  std::uint32_t set_;
  OT_EXPR_SLOT kept_{};
};

// True only for a single, non-null pointer to an instance. Arrays, reference packets and enum
// values can share the class type range below 0xC000, so each is ruled out before the caller may
// cast the value to an object.
bool holds_instance(const OT_DATA_NODE& r) {
  return !ot_is_simple(r.type) && r.type < 0xC000 && ot_storage(&r) == OT_STORE_POINTER && !ot_is_array(&r) &&
         !ot_is_refpkt(&r) && r.value && !(r.style & OT_STYLE_ENUM);
}

// Raises the run-time error of a failed invocation, unless errors are
// silenced or the call already raised its own: an exception pending (an
// external function's 20515, an error of the routine's code) is the one the
// script sees, and a second error would put it aside.
void invocation_error(ob_this* c, std::int32_t result, bool dynamic, bool isStatic) {
  if (result >= 0 || errors_silenced(c) || kvvm::rt::run_context(c).pendingException) return;
  // The general id stands unless the code has one of its own below. A failed dynamic call with
  // 0x80040C46 raises 20583, while one with an unlisted code raises 20565.
  std::int32_t id = dynamic ? 20565 : 20521;
  switch (static_cast<std::uint32_t>(result)) {
    case 0x80040C43u: id = 20584; break;
    case 0x80040C46u: id = 20583; break;
    case 0x80040C47u: id = 20585; break;
    case 0x80040C48u: id = 20586; break;
    case 0x80040C61u:
    case 0x80040C62u:
      // For a static call these two codes raise nothing here, though the caller still gets them as
      // its result. Dynamic and posted calls break out instead and raise the general id.
      if (isStatic) return;
      break;
    default: break;
  }
  seams().rt_error(c, id, nullptr);
}

}  // namespace

namespace kvvm::ob {
// 0 means no creation is running on this thread. The count still includes an instance whose
// constructor event is running, because make lowers it only after that event.
std::int32_t creation_depth() { return t_depth; }
void static_call_error(ob_this* context, std::int32_t result) { invocation_error(context, result, false, true); }
}  // namespace kvvm::ob

// ---- Creation ------------------------------------------------------------------------------

namespace {
// The first instance under construction of a session on this thread: kept
// here, not in the session's guard list, while the list is empty, so that a
// creation inside none makes no list. The list holds the instances started
// while this one is taken, all after it.
struct Building {
  ob_this* session;
  OB_OBJECT_LOCAL* instance;
};
thread_local Building t_building{nullptr, nullptr};
}  // namespace

bool kvvm::ob::MadeClass::operator==(const MadeClass& o) const {
  const kvvm::rt::RoutineEntry &a = constructor, &b = o.constructor;
  // Each member is compared by hand, the routine entry's included. A member added to either type
  // has to be added here too, or two records that differ only in it would count as equal.
  return group == o.group && classWord == o.classWord && searchResult == o.searchResult &&
         runtimeClass == o.runtimeClass && descriptor == o.descriptor && nested == o.nested && menu == o.menu &&
         ancestorNewer == o.ancestorNewer && event == o.event && a.codeIndex == b.codeIndex && a.kind == b.kind &&
         a.returnType == b.returnType && a.isEvent == b.isEvent && a.name == b.name &&
         a.declaringGroup == b.declaringGroup && a.classEntry == b.classEntry && a.prototype == b.prototype &&
         a.moduleId == b.moduleId;
}

std::int32_t OB_OBJECT_LOCAL::create(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT* parent,
                                     OB_OBJECT_LOCAL** out) {
  return make(c, g, w, parent, out, nullptr, nullptr);
}

// Works as create does without a parent, and fills learn on the way with what the look-ups found,
// for create_made to use later. A null learn is allowed and makes it a plain creation.
std::int32_t OB_OBJECT_LOCAL::create_learning(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT_LOCAL** out,
                                              kvvm::ob::MadeClass* learn) {
  return make(c, g, w, nullptr, out, nullptr, learn);
}

// Creates from a record that create_learning filled. The group and class in it are already the
// resolved ones, so make skips the indirection, and start with its descriptor and runtime class
// look-ups is passed over.
std::int32_t OB_OBJECT_LOCAL::create_made(ob_this* c, const kvvm::ob::MadeClass& made, OB_OBJECT_LOCAL** out) {
  return make(c, made.group, made.classWord, nullptr, out, &made, nullptr);
}

std::int32_t OB_OBJECT_LOCAL::make(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT* parent,
                                   OB_OBJECT_LOCAL** out, const kvvm::ob::MadeClass* made,
                                   kvvm::ob::MadeClass* learn) {
  using Event = kvvm::ob::MadeClass::Event;
  *out = nullptr;
  OB_ENTER(c, kTraceInstance, u"OB_OBJECT_LOCAL::create");
  // The indirection may replace both g and w. Everything after this line, the learnt record
  // included, works with the class it leads to and not the one asked for.
  if (!made && !ob_class_indirect(c, &g, &w)) return OB_E_FAIL;
  if (!g) return OB_E_FAIL;
  if (learn) {
    learn->group = g;
    learn->classWord = w;
  }
  // A locked menu may not be built inside another creation.
  if (t_depth == 0) {
    t_lockedMenu = c->lockedMenuFlag;
  } else if (t_lockedMenu) {
    // A negative menu in the record means the question was not answered when the class was learnt,
    // so it is asked now. The same holds for ancestorNewer in fill.
    const bool menu = made && made->menu >= 0 ? made->menu != 0 : is_menu(c, g, w);
    if (learn) learn->menu = menu ? 1 : 0;
    const OB_GROUP_ENTRY* e = menu ? entry_of(c, g) : nullptr;
    if (e && (e->lockState == OB_LOCK_LOCKED || e->lockState == OB_LOCK_WRITE)) {
      c->lockedMenuFlag = 0;
      return OB_E_FAIL;
    }
  }
  // Cleared for every creation that goes on, so code run by this one does not find the flag still
  // set. Nested creations go by the copy in t_lockedMenu.
  c->lockedMenuFlag = 0;

  // Raised only after the early returns above, and lowered at the single exit at the end. A return
  // added between the two would leave the depth too high, and later creations on this thread would
  // be taken for nested ones.
  ++t_depth;
  const std::uint16_t gid = g->groupId;
  const bool traced = kvvm::trace::wants(c, 5);
  if (traced) kvvm::trace::report_object(c, 5, 1, gid, w, nullptr);
  // The class's group is current only while the instance is filled. It is popped before the
  // constructor event, on success and on failure alike.
  ob_push_curr_group(c, g);
  auto* inst = new OB_OBJECT_LOCAL;
  std::int32_t result = OB_E_FAIL;
  if (inst && made) {
    inst->context = c;
    inst->runtimeClass = made->runtimeClass;
    // What the class's resolutions leave.
    c->groupSearchResult = made->searchResult;
    result = inst->fill(c, g, w, parent, made->descriptor, made, nullptr);
  } else if (inst) {
    result = inst->start(c, g, w, parent, learn);
  }
  ob_pop_curr_group(c, 1);
  if (inst && result < 0) {
    // Its constructor never ran: neither does its destructor.
    inst->noDestructor = 1;
    // The force argument has the object deleted whatever deinitialize returns, so the pointer is
    // dead after this call and is cleared at once.
    inst->destroy(0, 1);
    inst = nullptr;
  }
  if (inst) {
    // The constructor event. The static invoke's look-ups are skipped only
    // while it is the object manager's own, which looks up nothing for a
    // class without the event and runs a script routine's entry as found.
    const bool own = kvvm::ob::seams().invoke_static == kvvm::ob::invoke_routine;
    std::int32_t event;
    if (made && made->event != Event::Invoked && own) {
      // A class learnt to have no constructor event costs no call at all. A known one runs the
      // entry kept in the record without a look-up.
      event = made->event == Event::None ? 0 : inst->invokeKnown(nullptr, 0, 0, made->constructor);
    } else if (learn && own && inst->runtimeClass->group && !inst->runtimeClass->functionTable) {
      const OB_RUNTIME_CLASS* rc = inst->runtimeClass;
      kvvm::rt::RoutineEntry e;
      OB_NATIVE_HANDLER inherited = nullptr;
      if (!kvvm::ob::call_routine_entry(c, rc->group->groupId, rc->classWord, 0, &e)) {
        // Without an event of its own, the create routine of the compiled
        // class it descends from runs, when that class has one.
        kvvm::ob::native_class(c, inst->runtimeClass, 0, &inherited);
        // An inherited create routine is recorded as Invoked, not Known, because no script entry
        // exists to keep. A later create_made therefore takes the full static invoke for it.
        learn->event = inherited ? Event::Invoked : Event::None;
        OT_DATA_NODE ret{0, 0x1D01, OT_ANY};
        event = inherited ? inst->invokeStatic(nullptr, 0, 0, nullptr, &ret) : 0;
      } else if (e.kind <= 1) {
        learn->event = Event::Known;
        learn->constructor = e;
        event = inst->invokeKnown(nullptr, 0, 0, e);
      } else {
        OT_DATA_NODE ret{0, 0x1D01, OT_ANY};
        event = inst->invokeStatic(nullptr, 0, 0, nullptr, &ret);
      }
    } else {
      OT_DATA_NODE ret{0, 0x1D01, OT_ANY};
      event = inst->invokeStatic(nullptr, 0, 0, nullptr, &ret);
    }
    // Here the instance was complete, so noDestructor is not set and the destructor event does
    // run, unlike after a failed fill. The constructor's own code becomes the result.
    if (event < 0) {
      inst->destroy(0, 1);
      inst = nullptr;
      result = event;
    } else {
      result = 0;
      // An instance created while errors are silenced never gets its destructor event.
      // deinitialize reads this mark when the instance ends.
      if (errors_silenced(c)) inst->noDestructor = 1;
    }
  }
  // Tracing may be switched on or off by the constructor event, so the closing line is written
  // only if the opening one was and tracing is still wanted.
  if (traced && kvvm::trace::wants(c, 5)) kvvm::trace::report_object(c, 5, 2, gid, w, inst);
  --t_depth;
  *out = inst;
  return inst ? 0 : result;
}

// The number is kept in the shared runtime class, not in the instance. fill sets it before it
// allocates the image, so a null image together with a count above 0 means that the allocation did
// not succeed.
std::uint32_t OB_OBJECT_LOCAL::field_count() const { return runtimeClass ? runtimeClass->imageCount : 0; }

std::int32_t OB_OBJECT_LOCAL::initialize(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT* given) {
  return start(c, g, w, given, nullptr);
}

std::int32_t OB_OBJECT_LOCAL::start(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT* given,
                                    kvvm::ob::MadeClass* learn) {
  // Set before the first way out, because destroy and the destructor reach the session through it
  // when the rest of the initialisation fails.
  context = c;
  if (!ob_class_indirect(c, &g, &w) || !g) return OB_E_FAIL;
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, w);
  if (!d || !d->classDef) return OB_E_FAIL;
  runtimeClass = ob_get_runtime_class(c, g, w);
  if (!runtimeClass) return OB_E_FAIL;
  if (learn) {
    learn->runtimeClass = runtimeClass;
    learn->descriptor = d;
    // Taken right after the look-ups that set it. make writes it back for create_made, so later
    // code sees the same search result whether or not the look-ups ran.
    learn->searchResult = c->groupSearchResult;
  }
  return fill(c, g, w, given, d, nullptr, learn);
}

std::int32_t OB_OBJECT_LOCAL::fill(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT* given,
                                   OB_TYPE_DESCRIPTOR* d, const kvvm::ob::MadeClass* made,
                                   kvvm::ob::MadeClass* learn) {
  // Guard against an instance of the class being built inside its own building.
  const bool guarded = !c->creationGuardSwitch;
  // A set switch turns the check off. The check covers fill alone: the instance has left the guard
  // by the time make runs the constructor event, so a constructor may create another instance of
  // its own class.
  if (guarded) {
    shlist* guard = c->creationGuardList;
    OB_OBJECT_LOCAL* first = t_building.session == c ? t_building.instance : nullptr;
    // Instances are compared by runtime class. If building an A leads to a B and that to another
    // A, the first A sits in t_building and the B in the list, and the second A is refused here
    // before it has an image.
    bool again = first && first->runtimeClass == runtimeClass;
    for (void* p = guard && !again ? shlist_get_first(guard) : nullptr; p; p = shlist_get_next(guard)) {
      if (static_cast<OB_OBJECT_LOCAL*>(p)->runtimeClass == runtimeClass) {
        again = true;
        break;
      }
    }
    if (again) {
      // The error names the outermost instance under construction, which need not be of the class
      // that came up again.
      if (!first && guard) first = static_cast<OB_OBJECT_LOCAL*>(shlist_get_first(guard));
      seams().rt_error(c, 20597, first ? name_of(first->runtimeClass) : u"");
      return OB_E_FAIL;
    }
    // The thread's place is used only when it is free and the session has no list. If another
    // session on this thread holds it, this one starts its own list and the other's entry stays
    // untouched.
    if (!guard && !t_building.session) {
      t_building = Building{c, this};
    } else {
      if (!guard) guard = c->creationGuardList = shlist_new(c->storage, nullptr);
      if (guard) shlist_insert(guard, this);
    }
  }
  // Every way out of here leaves the list of instances under construction.
  struct LeaveGuard {
    ob_this* c;
    OB_OBJECT_LOCAL* self;
    // The list is read from the session again, because nested creations may have made or deleted
    // it since this one entered. shlist_remove takes out the item the walk stands on, so the walk
    // ends there. An emptied list is deleted, which lets the next outermost creation use
    // t_building again.
    ~LeaveGuard() {
      if (t_building.instance == self && t_building.session == c) {
        t_building = Building{nullptr, nullptr};
        return;
      }
      shlist* guard = c->creationGuardList;
      if (!guard) return;
      for (void* q = shlist_get_first(guard); q; q = shlist_get_next(guard)) {
        if (q != self) continue;
        shlist_remove(guard);
        break;
      }
      if (shlist_get_count(guard) == 0) {
        shlist_delete(guard);
        c->creationGuardList = nullptr;
      }
    }
  } leave{c, this};

  // The number of fields. A class with 0 gets no image, and the steps that read or copy one are
  // skipped.
  std::uint32_t n = d->classDef->w[OB_CDEF_N8];
  if (n && c->ancestorCheck) {
    const bool newer =
        made && made->ancestorNewer >= 0 ? made->ancestorNewer != 0 : ob_is_ancestor_group_newer(c, g, w) != 0;
    if (learn) learn->ancestorNewer = newer ? 1 : 0;
    // A newer ancestor alone does not force a rebuild: the group's stamp must also be older than
    // the class's rebuild time. A non-zero answer from the build counts as failure.
    if (newer && g->secondStamp < runtimeClass->rebuildTime && ob_build_instance_image(c, g, w) != 0)
      return OB_E_FAIL;
  }
  if (n && !d->image && ob_build_instance_image(c, g, w) != 0) return OB_E_FAIL;
  // Read again because a build may have run since the first reading. The allocation and the copy
  // below must both use the number that goes with d->image.
  n = d->classDef->w[OB_CDEF_N8];
  // The remembered list of fields to mark holds indexes into the old image. It is dropped before
  // the new image is set, or marking could read the wrong fields of instances made from now on.
  if (runtimeClass->image != d->image) kvvm::ob::forget_fields_to_mark(c, runtimeClass);
  runtimeClass->image = d->image;
  runtimeClass->imageCount = n;
  if (n) {
    image = static_cast<OT_DATA_NODE*>(kvstg_alc(c->storage, n * static_cast<std::uint32_t>(sizeof(OT_DATA_NODE)),
                                                 nullptr));
    if (!image) return OB_E_FAIL;
    // This copies the records bit by bit, so pointer values still lead to blocks of the class's
    // image. The loop below has to visit each record before the instance can be used or freed on
    // its own.
    std::memcpy(static_cast<void*>(image), d->image, n * sizeof(OT_DATA_NODE));
    for (std::uint32_t i = 0; i < n; ++i) {
      OT_DATA_NODE& r = image[i];
      if (ot_is_array(&r)) {
        ob_init_array_field(this, g, &r);
        continue;
      }
      // An empty text (or none, which would become one) is the text all
      // instances share: no block to make now or to free with the instance.
      if (ot_storage(&r) == OT_STORE_POINTER && r.type == OT_STRING && !ot_is_refpkt(&r) &&
          (r.value ? !ot_is_null(&r) && *ot_ptr<const char16_t>(&r) == 0 : true)) {
        // A text with no value loses its null flag, as it becomes an empty text and not a null
        // one. A null text that does have a value does not come this way and takes the general
        // steps below.
        if (!r.value) r.style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
        r.value = ot_word(kvvm::ot::kSharedEmptyText);
        r.style &= static_cast<std::uint16_t>(~OT_STYLE_MADE);
        continue;
      }
      // Gives the instance its own block for a simple value kept outside the record. Without it, a
      // change in one instance would show in the class's image and in its other instances.
      if (ot_storage(&r) == OT_STORE_POINTER && ot_is_simple(r.type)) ot_dup_value_data(c, &r);
      ot_materialize_value(c, g, &r);
      r.style &= static_cast<std::uint16_t>(~OT_STYLE_MADE);
    }
  }

  OB_OBJECT* p = given;
  if (!p) {
    // With no parent given, an instance of a nested class belongs to the current instance, which
    // may be null. An instance of any other class then stays without a parent.
    const bool nested = made ? made->nested : ob_get_nested_class(c, g, w) != OB_NO_CLASS;
    if (learn) learn->nested = nested;
    if (nested) p = static_cast<OB_OBJECT*>(c->currentInstance);
  }
  if (p) {
    parent = p;
    // The address of the member itself is registered, so the same address has to be passed on
    // removal, as deinitialize and the destructor do. Moving the object in memory would break
    // this.
    p->ob_reflist_add(reinterpret_cast<void**>(&parent), 1, "obobjloc.cpp", 443);
  }
  add_to_group_list();

  // The comparison with n makes sure the owner field exists before image is indexed with it
  // further down.
  if (c->runtimeSwitch && n > OB_MENU_OWNER_FIELD) {
    const bool menu = made && made->menu >= 0 ? made->menu != 0 : is_menu(c, g, w);
    if (learn) learn->menu = menu ? 1 : 0;
    if (menu) {
      OB_OBJECT* owner = nullptr;
      auto* current = static_cast<OB_OBJECT*>(c->currentInstance);
      if (current) {
        OB_RUNTIME_CLASS* rc = nullptr;
        // If the current instance is itself a menu, the new one takes over that menu's owner, so a
        // chain of menus shares one owner.
        if (current->getClassRef(&rc) >= 0 && rc && is_menu(c, rc->group, rc->classWord)) {
          OT_DATA_NODE f{};
          current->getField(OB_MENU_OWNER_FIELD, &f);
          owner = holds_instance(f) ? ot_ptr<OB_OBJECT>(&f) : nullptr;
        } else {
          owner = current;
          // Climbs to the outermost parent: with C current, B its parent and A the parent of B,
          // the owner ends as A. up is set to null before each step, so a getParent that fails or
          // writes nothing ends the walk.
          for (OB_OBJECT* up = nullptr; owner->getParent(&up) >= 0 && up; up = nullptr) owner = up;
        }
      }
      ot_assign_lvalue_obinst(c, &image[OB_MENU_OWNER_FIELD], owner, 0);
    }
  }

  if (kvvm::ob::TraceScope scope(c, kTraceDetail); scope) {
    _sh_dbg_out(kTraceDetail,
                u"In OB_OBJECT_LOCAL::initialize, Class:     %s\n%I                       Obinst id: %#08lX Class id: %d\n",
                name_of(runtimeClass), kvvm::ob::trace_id(this), static_cast<std::int32_t>(w));
  }

  return 0;
}

// ---- The group instance list ----------------------------------------------------------------

void OB_OBJECT_LOCAL::add_to_group_list() {
  OB_GROUP_DATA* g = runtimeClass ? runtimeClass->group : nullptr;
  OB_GROUP_ENTRY* e = entry_of(context, g);
  if (!e) return;
  // The slot block is made on the first instance of the group. When it cannot be made or grown,
  // the instance simply stays unlisted and its listIndex is not set.
  if (!e->instanceSlots) e->instanceSlots = sh_new_grwblk(context->storage, 20, sizeof(void*), context->groupPool);
  if (!e->instanceSlots) return;
  void* self = this;
  // Free slots form a chain in the block itself: freeSlot points at the last one freed and each
  // free slot holds the address of the next. If slot 3 is freed and then slot 5, the next two
  // instances take 5 and then 3. The block grows only when this chain is empty, so no chain
  // address can point into a block that growing has moved.
  if (!e->freeSlot) {
    const std::int32_t index = sh_add_to_grwblk(context->storage, e->instanceSlots, &self, context->groupPool);
    if (index < 0) return;
    listIndex = static_cast<std::uint32_t>(index);
  } else {
    auto* slot = static_cast<void**>(e->freeSlot);
    e->freeSlot = *slot;
    *slot = self;
    listIndex = static_cast<std::uint32_t>(slot - static_cast<void**>(e->instanceSlots->data));
  }
  ++e->instancesPresent;
  OB_TRACE(context, kTraceInstance, u"Adding object to group %d '%s' instlist: %#08lX\n",
           static_cast<std::int32_t>(g->groupId), ob_get_group_name(context, g->groupId), kvvm::ob::trace_id(this));
}

void OB_OBJECT_LOCAL::remove_from_group_list() {
  OB_GROUP_DATA* g = runtimeClass ? runtimeClass->group : nullptr;
  OB_GROUP_ENTRY* e = entry_of(context, g);
  // An unlisted instance has index 0xFFFFFFFF, which is never below the count, so it returns here.
  // That also makes a second removal do nothing.
  if (!e || !e->instanceSlots || listIndex >= e->instanceSlots->count) return;
  auto* slot = static_cast<void**>(e->instanceSlots->data) + listIndex;
  // The slot must still hold this instance. Otherwise it is free or belongs to another, and
  // writing to it would damage the chain or lose that entry.
  if (*slot != this) return;
  *slot = e->freeSlot;
  e->freeSlot = slot;
  --e->instancesPresent;
  listIndex = 0xFFFFFFFFu;
  // An instance marked during a collection was counted for its group, so its mark is taken off the
  // count when it leaves the list. ob_mark_rtinst_used does the adding, also only for listed
  // instances.
  if (used) kvvm::ob::uncounted_mark(context, g->groupId);
  OB_TRACE(context, kTraceInstance, u"Removing object to group %d '%s' instlist: %#08lX\n",
           static_cast<std::int32_t>(g->groupId), ob_get_group_name(context, g->groupId), kvvm::ob::trace_id(this));
}

// ---- Ending ---------------------------------------------------------------------------------

void OB_OBJECT_LOCAL::free_image() {
  // The pointer is set to null at the end, so the destructor may call this again after
  // deinitialize has.
  if (!image) return;
  // Most records of an image hold their value in the record, or hold none:
  // the record alone tells, in line, which ones have a block or a
  // reference to give up (a collection frees thousands of images).
  const std::uint32_t n = field_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    OT_DATA_NODE& r = image[i];
    if (ot_is_array(&r)) {
      // A reference packet in an array field is not the instance's array, so no array is freed for
      // it. The value is cleared either way.
      if (r.value && !ot_is_refpkt(&r)) ot_free_array_value(context, ot_ptr<void>(&r));
      r.value = 0;
    } else if (r.value && kvvm::ot::out_of_record(&r)) {
      ot_free_out_node(context, &r);
    }
  }
  kvstg_fee(context->storage, image);
  image = nullptr;
}

// The order matters: the destructor event runs while the fields, the parent and the list entry are
// still in place, so its script can use them. Only then are they given up, the image last.
std::int32_t OB_OBJECT_LOCAL::deinitialize() {
  OB_ENTER(context, kTraceInstance, u"OB_OBJECT_LOCAL::deinitialize");
  ob_this* c = context;
  std::int32_t result = 0;
  if (c) {
    const std::int32_t stop = c->stopFlag;
    // Lets the destructor's script run even when the session is stopping, and the suspension is
    // lifted below for the same reason. Both are put back after the call.
    c->stopFlag = 0;
    const kvvm::rt::CallSeams& rt = kvvm::rt::call_seams();
    const bool suspended = rt.suspended(c);
    if (suspended) rt.suspend(c, 0);
    if (!noDestructor && runtimeClass) {
      OT_DATA_NODE ret{0, 0x1D01, OT_ANY};
      result = invokeStatic(nullptr, 1, 0, nullptr, &ret);
    }
    if (suspended) rt.suspend(c, 1);
    // A stop asked for by the destructor itself wins over the earlier one. With 1 saved, a
    // destructor that leaves 0 gets 1 back, while one that sets 2 keeps 2.
    if (!c->stopFlag) c->stopFlag = stop;
  }
  ob_reflist_clear();
  // A positive answer counts as success. A negative one is passed on, and destroy then deletes the
  // object only when forced.
  if (result >= 0) result = 0;
  if (c) {
    if (kvvm::ob::TraceScope scope(c, kTraceDetail); scope) {
      _sh_dbg_out(kTraceDetail,
                  u"In OB_OBJECT_LOCAL::deinitialize, Class:     %s\n%I                      Obinst id: %#08lX\n",
                  name_of(runtimeClass), kvvm::ob::trace_id(this));
    }
    ob_unlink_rtinst(c, this);
    if (parent) parent->ob_reflist_remove(reinterpret_cast<void**>(&parent));
    parent = nullptr;
    remove_from_group_list();
    free_image();
  }
  return result;
}

OB_OBJECT_LOCAL::~OB_OBJECT_LOCAL() {
  // An instance whose deinitialisation never ran (a failed initialise)
  // still leaves its lists.
  if (context && (image || parent || listIndex != 0xFFFFFFFFu)) {
    if (parent) parent->ob_reflist_remove(reinterpret_cast<void**>(&parent));
    parent = nullptr;
    remove_from_group_list();
    free_image();
  }
}

std::int32_t OB_OBJECT_LOCAL::destroy(std::int32_t, std::int32_t force) {
  ob_this* c = context;
  // Whatever the destruction runs (the destructor, what the instance's
  // unlinking ends, what the call level's fall to 0 runs) leaves the last
  // call's result as it found it.
  const PendingResult pending(c);
  // Keeps the destructor's call from bringing the level down to 0, or to a marked level, in the
  // middle of the destruction. The matching fall below comes when the object is already gone.
  if (c) ++c->callLevel;
  const bool traced = c && runtimeClass && runtimeClass->group && kvvm::trace::wants(c, 6);
  // The ids and the address are taken now because no member may be read once the object is
  // deleted. From there on this method uses locals only, and identity serves just to name the
  // object in the trace.
  const std::uint16_t gid = traced ? runtimeClass->group->groupId : 0, cw = traced ? runtimeClass->classWord : 0;
  const void* identity = this;
  if (traced) kvvm::trace::report_object(c, 6, 1, gid, cw, identity);
  const std::int32_t result = deinitialize();
  if (force || result >= 0) delete this;
  if (traced && kvvm::trace::wants(c, 6)) kvvm::trace::report_object(c, 6, 2, gid, cw, identity);
  if (c && c->callLevel > 0) {
    --c->callLevel;
    const std::vector<std::int32_t>& marks = kvvm::rt::run_context(c).levelStack;
    // The last mark acts as a floor that counts like level 0. With a mark at 3, going from 3 to 4
    // and back runs the level 0 work although outer calls are still active. pending is destroyed
    // after this, so results left by that work are undone too.
    if (c->callLevel == 0 || (!marks.empty() && c->callLevel == marks.back())) rt_hit_level_0(c);
  }
  return result;
}

// ---- Questions and fields -------------------------------------------------------------------

std::int32_t OB_OBJECT_LOCAL::getClassRef(OB_RUNTIME_CLASS** out) {
  *out = runtimeClass;
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getClassName(const char16_t** out) {
  // Without a class the call fails and leaves *out as it was. A class with no name to be found
  // still succeeds, with an empty text.
  if (!runtimeClass) return OB_E_FAIL;
  *out = name_of(runtimeClass);
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getParent(OB_OBJECT** out) {
  *out = parent;
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getFieldCount(std::uint32_t* out) {
  *out = field_count();
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getFirstUserField(std::uint16_t* out) {
  const OB_TYPE_DESCRIPTOR* d = runtimeClass ? kvvm::ob::type_descriptor(runtimeClass->group, runtimeClass->classWord)
                                             : nullptr;
  *out = d && d->classDef ? d->classDef->w[OB_CDEF_FIRST_USER_FIELD] : 0;
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getField(std::uint32_t index, OT_DATA_NODE* out) {
  // A bad index or a missing image gives a fixed empty record along with the error, so out is set
  // in both cases. On success the record is copied as it stands: a pointer in it still leads to
  // the instance's own block, which the caller must not free.
  if (index >= field_count() || !image) {
    *out = OT_DATA_NODE{0, 7, 2};
    return OB_E_FAIL;
  }
  *out = image[index];
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getFieldEx(std::uint32_t, OT_DATA_NODE* out) { return getField(0, out); }
// Tests nothing, so the caller must know that the image exists and that index is below the field
// count. getFieldPtrChecked is the one for an index that is not yet known to be good.
std::int32_t OB_OBJECT_LOCAL::getFieldPtr(std::uint32_t index, OT_DATA_NODE** out) {
  *out = image + index;
  return 0;
}
std::int32_t OB_OBJECT_LOCAL::getFieldPtrChecked(std::uint32_t index, OT_DATA_NODE** out) {
  if (index < field_count() && image) {
    *out = image + index;
    // Success is 1 here, not 0 as in the other field calls. ob_instance_lv compares with 1.
    return 1;
  }
  *out = nullptr;
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT_LOCAL::setField(std::uint32_t index, const OT_DATA_NODE* value) {
  ob_this* c = context;
  OT_DATA_NODE& f = image[index];
  // The class's image tells the declared type. The instance's record may carry another one for the
  // moment, since an any field or a native pointer changes f.type.
  const OT_DATA_NODE& decl = runtimeClass->image[index];
  // Works on a copy of the record, so that releasing the field's old value cannot change it if
  // value points at the field itself.
  const OT_DATA_NODE v = *value;
  const bool valueArray = ot_is_array(&v);
  const bool valueNull = ot_is_null(&v);

  // Hold the instance being stored while the field lets its old value go.
  void* held = nullptr;
  void* guard = nullptr;
  if (!valueNull && !valueArray && v.type >= 0x4000 && v.type < 0xC000 && ot_storage(&v) == OT_STORE_POINTER &&
      v.value) {
    // Matters most when the field is given the instance it already holds: letting go of the old
    // value could otherwise drop the last reference before the new one is taken. The hold ends
    // after the assignment.
    held = ot_ptr<void>(&v);
    guard = held;
    static_cast<OB_OBJECT*>(held)->ob_reflist_add(&guard, 0, "obobjloc.cpp", 1011);
  }

  std::int32_t result = 0;
  const bool declaredArray = ot_is_array(&decl);
  // The old value is freed first, with two exceptions. A single non-null value for an array field
  // is refused below, so the array must survive. A blob field also keeps its value at this point,
  // unless it is an array being set to null.
  if (!(decl.type == OT_BLOB && (!declaredArray || !valueNull)) && !(declaredArray && !valueArray && !valueNull)) {
    ot_free_out_node(c, &f);
  }
  if (declaredArray) {
    if (valueArray) {
      ot_assign_lvalue_array(c, &f, ot_ptr<void>(&v), valueNull);
    } else if (valueNull) {
      if (f.value && kvvm::ob::is_narray(ot_ptr<void>(&f))) ob_remove_array_data(c, ot_ptr<OB_NARRAY>(&f), 1);
      f.style |= OT_STYLE_NULL;
    } else {
      result = OB_E_FAIL;
    }
  } else if (v.type == OT_VOID && (v.style & 0xFF00) == 0x0C00) {
    // A native pointer (ob_set_ptr_field) is kept whole, whatever number
    // type the field declares: addresses are 64-bit here.
    f.value = v.value;
    f.style = v.style;
    f.type = OT_VOID;
  } else if (valueNull) {
    f.style |= OT_STYLE_NULL;
    // An any field takes on the type of the null it is given, so a null of a certain type stays
    // one of that type.
    if (decl.type == OT_ANY) f.type = v.type;
  } else {
    auto clear_null = [&] { f.style &= static_cast<std::uint16_t>(~OT_STYLE_NULL); };
    switch (decl.type) {
      case OT_INTEGER:
      case OT_BOOLEAN:
      case OT_UINT:
      case OT_CHARACTER:
        // Only the low 16 bits are kept: 0x12345 is stored as 0x2345. The null flag has to be
        // cleared by hand here, as the field may have been null before and no assign function is
        // called.
        f.value = v.value & 0xFFFF;
        clear_null();
        break;
      case OT_BYTE:
        f.value = v.value & 0xFF;
        clear_null();
        break;
      case OT_LONG:
      case OT_REAL:
      case OT_ULONG:
      case OT_CURSOR:
      case OT_DBPROC:
      case OT_BASICTYPE:
      case OT_OBJHANDLE:
        // These types fill 32 bits of the 64-bit value, and the upper half is cleared so that
        // nothing of the source's remains there.
        f.value = v.value & 0xFFFFFFFFu;
        clear_null();
        break;
      case OT_DOUBLE:
        ot_assign_lvalue_double(c, &f, ot_get_double_value(c, &v), 0);
        // The number has been copied into the field, so the block it came in is freed. A caller
        // passing a double or longlong by pointer gives that block away and must not use it
        // afterwards.
        if (ot_storage(&v) == OT_STORE_POINTER && v.value) kvvm::ot::free_block(c, ot_ptr<void>(&v));
        break;
      case OT_LONGLONG:
        ot_assign_lvalue_longlong(c, &f, ot_get_longlong_value(c, &v), 0);
        if (ot_storage(&v) == OT_STORE_POINTER && v.value) kvvm::ot::free_block(c, ot_ptr<void>(&v));
        break;
      case OT_DECIMAL: ot_assign_lvalue_dec(c, &f, ot_get_dec_value(c, &v), 0); break;
      case OT_BLOB: ot_assign_lvalue_blob(c, &f, ot_get_valptr(c, &v), 0); break;
      case OT_ANY: ot_assign_lvalue_any(c, &f, &v, OT_ANY); break;
      case OT_STRING:
      case OT_DATE:
      case OT_TIME:
      case OT_DATETIME:
        ot_free_val_ptr(c, &f);
        // The field takes over the pointer itself and makes no copy, so from here on the block is
        // the field's to free. The style is set to pointer storage to match, with the old null
        // flag removed.
        f.value = ot_word(ot_get_valptr(c, &v));
        f.style = static_cast<std::uint16_t>((f.style & ~(OT_STYLE_STORAGE | OT_STYLE_NULL)) | OT_STORE_POINTER |
                                             (v.style & OT_STYLE_NULL));
        break;
      default:
        if (decl.type >= 0x4000 && decl.type < 0xC000) {
          // A type in this range need not mean an instance. Without pointer storage the field
          // holds a 16-bit number in the record, stored as the integer types are.
          if (ot_storage(&decl) == OT_STORE_POINTER) {
            ot_assign_lvalue_obinst(c, &f, ot_ptr<void>(&v), 0);
          } else {
            f.value = v.value & 0xFFFF;
            clear_null();
          }
        }
        break;
    }
  }
  if (held) static_cast<OB_OBJECT*>(held)->ob_reflist_remove(&guard);
  // Only a successful change marks the group as changed; a refused array value leaves it alone.
  if (result == 0 && runtimeClass->group) runtimeClass->group->changed = 1;
  return result;
}

// ---- Calls ------------------------------------------------------------------------------------

std::int32_t OB_OBJECT_LOCAL::invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                           OT_DATA_NODE* args, OT_DATA_NODE* result) {
  // A null cls means the instance's own class. Another class can be named to run its routine on
  // this instance. The error is raised before returning, but the code still reaches the caller, as
  // make needs for the constructor event.
  const std::int32_t r =
      seams().invoke_static(context, cls ? cls : runtimeClass, this, routine, argCount, args, result);
  invocation_error(context, r, false, true);
  return r;
}
std::int32_t OB_OBJECT_LOCAL::invokeKnown(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                          const kvvm::rt::RoutineEntry& entry) {
  // Like invokeStatic, but with the routine entry already found, so no look-up is made. The caller
  // must pass the entry that belongs to this class and routine.
  const std::int32_t r = kvvm::ob::invoke_known(context, cls ? cls : runtimeClass, this, routine, argCount, entry);
  invocation_error(context, r, false, true);
  return r;
}
std::int32_t OB_OBJECT_LOCAL::invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                            std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  const std::int32_t r =
      seams().invoke_dynamic(context, cls ? cls : runtimeClass, this, optional, name, argCount, args, result);
  invocation_error(context, r, true, false);
  return r;
}
std::int32_t OB_OBJECT_LOCAL::invokeStaticAsync(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                                OT_DATA_NODE* args) {
  // This only posts the call, so r tells whether posting worked and not how the routine ended. It
  // counts as not static for the errors, so the two codes a direct static call keeps quiet do
  // raise 20521 here.
  const std::int32_t r = seams().post_static(context, cls ? cls : runtimeClass, this, routine, argCount, args);
  invocation_error(context, r, false, false);
  return r;
}
std::int32_t OB_OBJECT_LOCAL::invokeDynamicAsync(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                                 std::uint32_t argCount, OT_DATA_NODE* args) {
  const std::int32_t r =
      seams().post_dynamic(context, cls ? cls : runtimeClass, this, optional, name, argCount, args);
  invocation_error(context, r, true, false);
  return r;
}

// ---- Marking and copying ------------------------------------------------------------------------

std::int32_t OB_OBJECT_LOCAL::markUsed() { return ob_mark_rtinst_used(context, this); }
std::int32_t OB_OBJECT_LOCAL::markIfHeld() {
  // An instance without strong references is left unmarked, so it stays in use only if marking
  // reaches it from another one. The answer is 0 either way.
  if (strongCount() != 0) ob_mark_rtinst_used(context, this);
  return 0;
}

// The image and the list index are not taken from the source, because both belong to one instance
// alone; the copy gets its own below. No constructor event runs for a copy, but noDestructor is
// carried over.
OB_OBJECT_LOCAL::OB_OBJECT_LOCAL(const OB_OBJECT_LOCAL& from)
    : OB_OBJECT_BASE(from),
      context(from.context),
      runtimeClass(from.runtimeClass),
      parent(from.parent),
      noDestructor(from.noDestructor) {
  ob_this* c = context;
  if (parent) parent->ob_reflist_add(reinterpret_cast<void**>(&parent), 1, "obobjloc.cpp", 443);
  OB_ENTER(c, kTraceInstance, u"OB_OBJECT_LOCAL copy constructor");
  const std::uint32_t n = field_count();
  if (n && from.image) {
    image = static_cast<OT_DATA_NODE*>(kvstg_alc(c->storage, n * static_cast<std::uint32_t>(sizeof(OT_DATA_NODE)),
                                                 nullptr));
    if (image) {
      std::memcpy(static_cast<void*>(image), from.image, n * sizeof(OT_DATA_NODE));
      const std::uint16_t gid = runtimeClass->group ? runtimeClass->group->groupId : OB_NO_GROUP;
      for (std::uint32_t i = 0; i < n; ++i) {
        OT_DATA_NODE& r = image[i];
        // After the raw copy the records still share blocks with the source, and ot_copy_value
        // gives this instance its own. A single null value has nothing to copy, while an array is
        // copied even when it is marked null.
        if (!ot_is_null(&r) || ot_is_array(&r)) ot_copy_value(c, gid, &r, 1, 1, 1);
      }
    }
  }
  add_to_group_list();
  if (kvvm::ob::TraceScope scope(c, kTraceDetail); scope) {
    _sh_dbg_out(kTraceDetail,
                u"In OB_OBJECT_LOCAL::copy constructor, Class:     %s\n%I                 From Obinst id: %#08lX\n"
                u"%I                   To Obinst id: %#08lX class id: %d\n",
                name_of(runtimeClass), kvvm::ob::trace_id(&from), kvvm::ob::trace_id(this),
                static_cast<std::int32_t>(runtimeClass ? runtimeClass->classWord : OB_NO_CLASS));
  }
}

std::int32_t OB_OBJECT_LOCAL::clone(OB_OBJECT_BASE** out) {
  auto* copy = new OB_OBJECT_LOCAL(*this);
  // A constructor cannot report failure, so a missing image in a class with fields is taken as
  // one. A class without fields never has an image and passes. The caller has to test *out, since
  // the result is 0 in both cases.
  if (copy && field_count() && !copy->image) {
    delete copy;
    copy = nullptr;
  }
  *out = copy;
  return 0;
}

extern "C" {

std::int32_t ob_mark_rtinst_used(ob_this* c, OB_OBJECT_LOCAL* inst) {
  // One decision for the entering and leaving lines and the object's line.
  const kvvm::ob::TraceEnter entering(c, kTraceMark, u"ob_mark_rtinst_used");
  if (inst->used) {
    if (entering.possible())
      OB_TRACE(c, kTraceMark, u"Already used object is: %#08lX of class %s\n", kvvm::ob::trace_id(inst),
               name_of(inst->runtimeClass));
    return 0;
  }
  if (entering.possible())
    OB_TRACE(c, kTraceMark, u"New used object is: %#08lX of class %s\n", kvvm::ob::trace_id(inst),
             name_of(inst->runtimeClass));
  // Set before the parent and the fields are followed. Instances that refer to each other in a
  // ring then stop at the test above instead of recursing without end.
  inst->used = 1;
  // Only an instance in this session's list is counted, to match remove_from_group_list, which
  // takes the count back when a marked instance leaves.
  if (inst->context == c && inst->listIndex != 0xFFFFFFFFu && inst->runtimeClass && inst->runtimeClass->group)
    kvvm::ob::counted_mark(c, inst->runtimeClass->group->groupId);
  if (inst->runtimeClass && inst->runtimeClass->group) ob_mark_group_in_use(c, inst->runtimeClass->group);
  // A used child keeps its parent in use, though no field need refer to it. The cast gives null
  // for no parent or for one that is not an OB_OBJECT_BASE, and both are passed over.
  if (auto* p = dynamic_cast<OB_OBJECT_BASE*>(inst->parent)) p->markUsed();
  // Marking changes no image: its place and length are read once.
  const OT_DATA_NODE* image = inst->image;
  const std::uint32_t count = image && inst->runtimeClass ? inst->runtimeClass->imageCount : 0;
  // A simple value refers to no instance.
  auto mark = [c](const OT_DATA_NODE& r) {
    // Reference packets and arrays go on whatever their type, because what they lead to may hold
    // instances. Of the single values, only types from 0x4000 to 0xBFFF do.
    if (!ot_is_refpkt(&r) && !ot_is_array(&r) && (r.type < 0x4000 || r.type >= 0xC000)) return;
    ob_mark_value_used(c, &r);
  };
  const std::uint16_t* fields = nullptr;
  std::uint32_t marked = 0;
  if (count && kvvm::ob::fields_to_mark(c, inst->runtimeClass, &fields, &marked)) {
    // Only the fields that may refer to one are read: most of a large image
    // is not. They are asked for together, so that their lines are not
    // waited for one after the other.
    for (std::uint32_t k = 0; k < marked; ++k) __builtin_prefetch(&image[fields[k]]);
    // What the fields hold is asked for in the same way once they are in:
    // the instances they name and the arrays' headers, then the arrays'
    // item blocks, so that marking a chain of instances waits for each
    // instance's lines once instead of for each of them in turn.
    for (std::uint32_t k = 0; k < marked; ++k) {
      const OT_DATA_NODE& r = image[fields[k]];
      if (!r.value || ot_is_refpkt(&r) || !(ot_is_array(&r) || ot_storage(&r) == OT_STORE_POINTER)) continue;
      __builtin_prefetch(ot_ptr<void>(&r));
      // Asks for the next 64 bytes as well, since an instance takes up more than its first line.
      if (!ot_is_array(&r)) __builtin_prefetch(ot_ptr<char>(&r) + 64);
    }
    for (std::uint32_t k = 0; k < marked; ++k) {
      const OT_DATA_NODE& r = image[fields[k]];
      if (!r.value || ot_is_refpkt(&r) || !ot_is_array(&r)) continue;
      // This pass reads the array headers, which the pass before asked for. Joining the two loops
      // would make each header read wait for memory.
      const auto* a = ot_ptr<const OB_NARRAY>(&r);
      if (kvvm::ob::is_narray(a) && a->items) __builtin_prefetch(a->items);
    }
    for (std::uint32_t k = 0; k < marked; ++k) mark(image[fields[k]]);
    return 0;
  }
  // Used when no field list could be had for the class: every record is looked at, which gives the
  // same marks more slowly.
  for (std::uint32_t i = 0; i < count; ++i) mark(image[i]);
  return 0;
}

// ---- Creation entry points --------------------------------------------------------------------

std::int32_t ob_create_object(ob_this* c, OT_DATA_NODE* out, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_ENTER(c, kTraceInstance, u"ob_create_object");
  const std::int32_t resolved = ob_class_indirect(c, &g, &w);
  // Any answer but 1 is handed back unchanged, with out untouched.
  if (resolved != 1) return resolved;
  OB_OBJECT_LOCAL* inst = nullptr;
  OB_OBJECT_LOCAL::create(c, g, w, nullptr, &inst);
  // 1 means created and 0 means not, the other way round from create_object_using, where 0 is
  // success. out is left alone when nothing was made.
  if (!inst) return 0;
  *out = OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(inst)), 0x0D00, w};
  return 1;
}

std::int32_t ob_create_object_using(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* scope, const char16_t* name) {
  return kvvm::ob::create_object_using(c, out, scope, name, nullptr);
}

}  // extern "C"

namespace kvvm::ob {

std::int32_t create_object_using(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* scope, const char16_t* name,
                                 CreationClass* found) {
  OB_ENTER(c, kTraceInstance, u"ob_create_object_using");
  std::uint16_t w = OB_NO_CLASS;
  OB_GROUP_DATA* g = nullptr;
  std::u16string lower(name ? name : u"");
  for (char16_t& ch : lower) {
    // Only the letters A to Z are lowered, so W_Main is looked up as w_main and letters outside
    // ASCII stay as they are. The errors below still show the name as given.
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  }
  OB_RUNTIME_CLASS* rc = nullptr;
  // The group of the scope's class is searched first, so a type that can be named from there wins
  // over one of the same name found by the general search further down.
  if (scope && scope->getClassRef(&rc) >= 0 && rc && rc->group) {
    const std::uint16_t found = ob_type_reference(c, rc->group, lower.c_str());
    // The search has two ways to say not found, and both have to be tested before the word is used
    // as a class.
    if (found != OB_NO_CLASS && found != 0xFFFF) {
      g = rc->group;
      w = found;
    }
  }
  std::int32_t result = 0;
  if (w == OB_NO_CLASS) {
    std::uint16_t gid = OB_NO_GROUP;
    const std::uint16_t found = ob_class_srch_by_name(c, lower.c_str(), &gid);
    if (found == 0xFFFF || found == OB_NO_CLASS) {
      result = OB_E_NO_SUCH_TYPE;
    } else {
      w = found;
      g = ob_group_data(c, gid);
      if (!g) result = OB_E_NO_SUCH_TYPE;
    }
  }
  // Class words with both top bits set are refused: 0xC005 is no class to create, while 0x8005
  // passes.
  if (!result && (w & 0xC000) == 0xC000) result = OB_E_NO_SUCH_TYPE;
  if (!result && ob_is_type_enum(c, g, w)) result = OB_E_TYPE_IS_ENUM;
  if (!result) {
    // Copies are resolved here, because g and w must stay the class that was asked for: the
    // packet's type and the remembered class are taken from them.
    OB_GROUP_DATA* rg = g;
    std::uint16_t rw = w;
    const OB_TYPE_DESCRIPTOR* d = ob_class_indirect(c, &rg, &rw) ? kvvm::ob::type_descriptor(rg, rw) : nullptr;
    if (d && d->slot && (d->slot->word & OB_SLOT_AUTOINSTANTIATE)) {
      seams().rt_error(c, 20531, name);
      *out = OT_DATA_NODE{0, 0x0D01, w};
      // Returns at once, as going on to the common end would raise 20530 on top of the error just
      // raised.
      return OB_E_AUTOINSTANTIATE;
    }
    // Filled only after every check has passed, so create_object_found need not repeat them. The
    // creation then adds what it learns to found->made, and if it stops early the runtime class
    // there may stay unset.
    if (found) *found = CreationClass{g, w, c->groupSearchResult, {}};
    OB_OBJECT_LOCAL* inst = nullptr;
    OB_OBJECT_LOCAL::create_learning(c, g, w, &inst, found ? &found->made : nullptr);
    if (inst) {
      *out = OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(inst)), 0x0D00, w};
      return 0;
    }
    result = OB_E_NOT_CREATED;
  }
  seams().rt_error(c, 20530, name);
  *out = OT_DATA_NODE{0, 0x0D01, w};
  return result;
}

// The name comes through a function because it is needed only for tracing or for an error, and the
// usual path never asks for it.
std::int32_t create_object_found(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* scope, const CreationClass& found,
                                 const char16_t* (*name)(ob_this*, const void*), const void* at) {
  // A session that may trace writes the look-ups' lines too.
  if (TraceScope::possible(c)) return create_object_using(c, out, scope, name(c, at), nullptr);
  OB_ENTER(c, kTraceInstance, u"ob_create_object_using");
  // The look-ups skipped here would have set this, so the remembered answer is put in their place
  // before the instance is made.
  c->groupSearchResult = found.searchResult;
  OB_OBJECT_LOCAL* inst = nullptr;
  // Without a runtime class the record was never filled far enough to build from, so the class
  // goes through the normal creation with its look-ups.
  if (found.made.runtimeClass) {
    OB_OBJECT_LOCAL::create_made(c, found.made, &inst);
  } else {
    OB_OBJECT_LOCAL::create(c, found.group, found.classWord, nullptr, &inst);
  }
  if (inst) {
    *out = OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(inst)), 0x0D00, found.classWord};
    return 0;
  }
  seams().rt_error(c, 20530, name(c, at));
  *out = OT_DATA_NODE{0, 0x0D01, found.classWord};
  return OB_E_NOT_CREATED;
}

}  // namespace kvvm::ob

extern "C" {

// ---- Field places and packets ---------------------------------------------------------------------

OT_DATA_NODE* ob_instance_lv(ob_this*, OB_OBJECT* instance, std::uint32_t field) {
  auto* base = dynamic_cast<OB_OBJECT_BASE*>(instance);
  OT_DATA_NODE* place = nullptr;
  // Null covers every failure: no instance, an object that is not an OB_OBJECT_BASE, an index out
  // of range or no image. Callers test for null instead of checking the index first.
  if (!base || base->getFieldPtrChecked(field, &place) != 1) return nullptr;
  return place;
}

namespace {
std::uint16_t class_group_id(OB_OBJECT* instance) {
  OB_RUNTIME_CLASS* rc = nullptr;
  return instance->getClassRef(&rc) >= 0 && rc && rc->group ? rc->group->groupId : OB_NO_GROUP;
}
}  // namespace

void ob_instance_fldupdate_refpkt(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* instance, std::uint32_t field) {
  OB_REFPKT* p = ot_build_field_refpak(c, class_group_id(instance), instance, field, 0, 1);
  if (!p) return;
  const OT_DATA_NODE* f = ob_instance_lv(c, instance, field);
  // The style comes from the field when it can be reached, and from the packet otherwise. Below,
  // the 0x0040 bit is cleared and 0x0080 set, so a field style of 0x0D41 gives 0x0D81. Without a
  // packet, out is not written.
  const std::uint16_t style = f ? f->style : p->style;
  *out = OT_DATA_NODE{ot_word(p), static_cast<std::uint16_t>((style & ~0x0040) | 0x0080), p->type};
}

void ob_instance_flditemupdate_refpkt(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* instance, std::uint16_t groupId,
                                      std::uint32_t field, OT_DATA_NODE* item, std::uint32_t itemIndex) {
  // Here the caller gives the group id, and the type is the item's own when there is an item, so
  // that an element's actual type wins over the one in the packet.
  OB_REFPKT* p = ot_build_flditem_refpak(c, item, groupId, instance, field, itemIndex);
  if (!p) return;
  *out = OT_DATA_NODE{ot_word(p), 0x0080, item ? item->type : p->type};
}

void ob_instance_simple_refpkt(ob_this* c, OT_DATA_NODE* out, OB_OBJECT* instance, std::uint32_t field) {
  OT_DATA_NODE* f = ob_instance_lv(c, instance, field);
  // This packet is built on the field's place itself, so without a field there is nothing to build
  // and out stays as it was.
  if (!f) return;
  OB_REFPKT* p = ot_build_simple_refpak(c, f, class_group_id(instance));
  if (!p) return;
  *out = OT_DATA_NODE{ot_word(p), 0x0080, f->type};
}

}  // extern "C"

/*
 * Replays the entry, exit and line records of a trace as nested activations and turns their times
 * into figures for calls, lines and routines. build() drives the pass: advance() puts the next
 * relevant record in cur_, accumulate() follows one top-level activation to its exit, and finish()
 * sums the calls of a routine and works out percentages once the model total is known. Merged call
 * lists are made later, on request. Routines, lines and calls refer to each other by plain
 * pointers into storage that destroy() clears, so no such pointer may be kept past it.
 */
#include "vm/trace/obprof.h"

#include <algorithm>
#include <map>

#include "vm/objmgr/obinternal.h"

namespace kvvm::trace {

namespace {

constexpr std::int64_t kFailed = -1;
constexpr std::uint32_t kDebugClass = 400;

bool relevant(const Activity& a) {
  switch (a.kind) {
    case kActRoutine:
    case kActLine:
    case kActEsql:
    case kActObjectCreate:
    case kActObjectDestroy:
    case kActGarbageCollect: return true;
    default: return false;
  }
}

// The subtraction is unsigned and the result is read as signed, so a timer that steps back from 5
// to 3 gives -2 and not a huge count.
std::int64_t elapsed(std::uint64_t from, std::uint64_t to) {
  return static_cast<std::int64_t>(to - from);
}

// Figures without hits keep their starting minimum, the largest int64, so merging them in never
// lowers a minimum.
void take_extremes(Figures* into, const Figures& from) {
  into->minSelf = std::min(into->minSelf, from.minSelf);
  into->maxSelf = std::max(into->maxSelf, from.maxSelf);
  into->minTotal = std::min(into->minTotal, from.minTotal);
  into->maxTotal = std::max(into->maxTotal, from.maxTotal);
}

}  // namespace

// e is the whole time and child the part spent in nested activations. With e = 20 and child = 8,
// self grows by 12 and total by 20.
void Figures::add(std::int64_t e, std::int64_t child) {
  ++hits;
  self += e - child;
  total += e;
  minSelf = std::min(minSelf, e - child);
  maxSelf = std::max(maxSelf, e - child);
  minTotal = std::min(minTotal, e);
  maxTotal = std::max(maxTotal, e);
}

double percent(std::int64_t x, std::int64_t base) {
  if (base == 0) return 0.0;
  // The product is taken in 128 bits because x * 100000 can exceed 64. The division truncates to
  // three decimals: 2 of 3 gives 66666, hence 66.666.
  const auto scaled = static_cast<std::int64_t>(static_cast<__int128>(x) * 100000 / base);
  return static_cast<double>(scaled) * 0.001;
}

ProfileRoutine* ProfileCall::calling_routine() const {
  // A merged copy stands for several lines and so has no callingLine; its caller is kept
  // separately.
  if (merged) return mergedCaller;
  return callingLine ? callingLine->routine : nullptr;
}

// Finds or creates the line and keeps the vector sorted by number. The lines are held by
// unique_ptr, so pointers to them survive the shifting of an insertion.
ProfileLine* ProfileRoutine::line(std::uint32_t n) {
  auto it = std::lower_bound(lines.begin(), lines.end(), n,
                             [](const std::unique_ptr<ProfileLine>& l, std::uint32_t v) { return l->number < v; });
  if (it != lines.end() && (*it)->number == n) return it->get();
  auto made = std::make_unique<ProfileLine>();
  made->number = n;
  made->routine = this;
  if (n != 0) hasLines = true;
  return lines.insert(it, std::move(made))->get();
}

// Leaves cur_ at the next record the profile uses, or empty at the end of the trace. Records that
// count_activity() turns down are skipped as well.
void Profiling::advance() {
  for (;;) {
    cur_ = reader_.read_activity();
    if (!cur_) return;
    if (!relevant(*cur_)) continue;
    // The text is made only when the debug trace takes it.
    if (session_) OB_TRACE(session_, kDebugClass, u"%s\n", reader_.describe(*cur_).c_str());
    if (!count_activity()) continue;
    return;
  }
}

// owned_ keeps the routine alive in either case; one that is not listed gets no finish() and does
// not appear in routines().
ProfileRoutine* Profiling::make_routine(std::int32_t kind, std::uint16_t number, ProfileClass* cls, bool listed) {
  owned_.push_back(std::make_unique<ProfileRoutine>());
  ProfileRoutine* r = owned_.back().get();
  r->kind = kind;
  r->number = number;
  r->cls = cls;
  if (listed) routineList_.push_back(r);
  return r;
}

ProfileClass* Profiling::class_for(std::uint16_t group, std::uint16_t classWord) {
  if (group >= groups_.size() || !groups_[group]) {
    // A group the table does not list still gets its classes.
    if (group >= groups_.size()) groups_.resize(static_cast<std::size_t>(group) + 1);
    groups_[group] = std::make_unique<ProfGroup>();
    groups_[group]->id = group;
  }
  ProfGroup* g = groups_[group].get();
  // The low 14 bits choose the slot, so 0x0005 and 0x4005 share class 5, which keeps the class
  // word seen first.
  const std::uint16_t number = classWord & 0x3FFF;
  if (number >= g->classes.size()) g->classes.resize(static_cast<std::size_t>(number) + 1);
  if (!g->classes[number]) {
    g->classes[number] = std::make_unique<ProfileClass>();
    g->classes[number]->classWord = classWord;
    g->classes[number]->group = g;
  }
  return g->classes[number].get();
}

// Maps a record to its routine, creating it on first sight. Entry and exit records both come
// through here, so a matching pair must yield the same pointer; accumulate() compares them.
ProfileRoutine* Profiling::routine_for(const Activity& a) {
  auto in_class = [this](ProfileClass* c, std::uint16_t number, std::int32_t kind) {
    auto it = std::lower_bound(c->routines.begin(), c->routines.end(), number,
                               [](const ProfileRoutine* r, std::uint16_t v) { return r->number < v; });
    if (it != c->routines.end() && (*it)->number == number) return *it;
    ProfileRoutine* r = make_routine(kind, number, c, true);
    c->routines.insert(it, r);
    return r;
  };
  switch (a.kind) {
    case kActRoutine:
      if (a.groupId == kPseudoGroup) {
        // One unlisted routine stands for all spans of the pseudo group, whatever their class or
        // routine number.
        if (!unnamedRoot_) unnamedRoot_ = make_routine(kRoutineFunction, 0xFFFF, nullptr, false);
        return unnamedRoot_;
      }
      return in_class(class_for(a.groupId, a.classWord), a.routine, kRoutineFunction);
    case kActEsql:
      // This class has no group, and class_name() and library_name() recognise it by that.
      if (!esqlClass_) esqlClass_ = std::make_unique<ProfileClass>();
      return in_class(esqlClass_.get(), static_cast<std::uint16_t>(a.word), kRoutineEsql);
    case kActObjectCreate:
    case kActObjectDestroy: {
      ProfileClass* c = class_for(a.groupId, a.classWord);
      // Creation and destruction have fields of their own because both are numbered 0 and would
      // otherwise collide with a function of that number in the sorted list.
      ProfileRoutine*& r = a.is_create() ? c->createRoutine : c->destroyRoutine;
      if (!r) r = make_routine(a.is_create() ? kRoutineObjectCreation : kRoutineObjectDestruction, 0, c, true);
      return r;
    }
    default:
      if (!gc_) gc_ = make_routine(kRoutineGarbageCollection, 0, nullptr, true);
      return gc_;
  }
}

// There is one call object for each pair of calling line and called routine. A new one is entered
// with the line, the line's routine and the callee.
ProfileCall* Profiling::call_for(ProfileLine* from, ProfileRoutine* to) {
  for (ProfileCall* c : to->incoming) {
    if (c->callingLine == from) return c;
  }
  calls_.push_back(std::make_unique<ProfileCall>());
  ProfileCall* c = calls_.back().get();
  c->callingLine = from;
  c->calledRoutine = to;
  if (from) {
    from->outgoing.push_back(c);
    from->routine->outgoing.push_back(c);
  }
  to->incoming.push_back(c);
  return c;
}

// One activation and everything nested in it, with the open activations on
// a stack of their own rather than the thread's: a trace may nest as deep as
// kMaxTraceDepth whatever the thread's stack.
std::int64_t Profiling::accumulate(const Activity& entry, ProfileLine* callingLine) {
  std::vector<Activation>& open = activations_;
  open.clear();
  auto enter = [&](const Activity& e, ProfileLine* from) {
    if (open.size() >= kMaxTraceDepth) {
      trace(u"Consistency error in trace file\n");
      return false;
    }
    ProfileRoutine* r = routine_for(e);
    ++r->depth;
    open.push_back(Activation{r, from, e.timer, e.timer, r->line(0), 0, 0});
    advance();
    return true;
  };
  // A failed activation leaves those around it open: they are not counted as
  // nested in later ones.
  auto fail = [&](const char16_t* why) {
    if (why) trace(why);
    for (const Activation& a : open) {
      // Without this the depth would never return to 0, and later calls of the routine would add
      // nothing to outermostTotal.
      if (a.routine->depth > 0) --a.routine->depth;
    }
    open.clear();
    return kFailed;
  };
  // enter() has already traced its reason, so fail() gets no text.
  if (!enter(entry, callingLine)) return fail(nullptr);
  for (;;) {
    Activation& a = open.back();
    if (!cur_) return fail(u"Fell off end of trace file\n");
    if (cur_->kind == kActLine) {
      ProfileLine* l = a.routine->line(cur_->word);
      // A repeated record for the current line neither closes the stretch nor adds a hit.
      if (l != a.current) {
        a.current->add(elapsed(a.lineStart, cur_->timer), a.lineChild);
        a.lineChild = 0;
        a.lineStart = cur_->timer;
        a.current = l;
      }
      advance();
      continue;
    }
    if (cur_->category == kEntry) {
      const Activity child = *cur_;
      // The pseudo routine of a traced span calls nothing itself: what runs
      // inside it is called from where the span stands.
      ProfileLine* from = a.routine == unnamedRoot_ ? a.callingLine : a.current;
      if (!enter(child, from)) return fail(nullptr);
      continue;
    }
    ProfileRoutine* r = a.routine;
    ProfileRoutine* ending = routine_for(*cur_);
    // An exit must match the innermost open activation, except when either side is the pseudo
    // routine.
    if (ending != r && r != unnamedRoot_ && ending != unnamedRoot_)
      return fail(u"Consistency error in trace file\n");
    a.current->add(elapsed(a.lineStart, cur_->timer), a.lineChild);
    std::int64_t total = elapsed(a.entryTimer, cur_->timer);
    // Keeps the self time of the call from going below zero when the timer is inconsistent.
    if (total < a.childTotal) total = a.childTotal;
    if (r->depth > 0) --r->depth;
    if (r != unnamedRoot_) {
      ProfileCall* c = call_for(a.callingLine, r);
      c->add(total, a.childTotal);
      // Only the outermost activation of a recursive routine counts here. If A runs 100 and calls
      // itself for 40, the inner exit leaves depth 1 and adds nothing, so the routine's total is
      // 100 and not 140.
      if (r->depth == 0) c->outermostTotal += total;
    }
    advance();
    open.pop_back();
    if (open.empty()) return total;
    // The enclosing activation takes this time off both its own self time and that of its current
    // line.
    open.back().childTotal += total;
    open.back().lineChild += total;
  }
}

// Hits and self are summed over the incoming calls, but total comes from outermostTotal so that
// recursion is not counted twice. A call gets its callee percentages when the callee is finished
// and its caller percentage when the caller is.
void Profiling::finish(ProfileRoutine* r, std::int64_t modelTotal) {
  Figures f;
  std::int64_t outermost = 0;
  for (const ProfileCall* c : r->incoming) {
    f.hits += c->hits;
    f.self += c->self;
    outermost += c->outermostTotal;
    take_extremes(&f, *c);
  }
  // Assigns the Figures part only; lists, depth and identity stay as they are.
  static_cast<Figures&>(*r) = f;
  r->total = outermost;
  r->percentSelf = percent(r->self, modelTotal);
  r->percentTotal = percent(r->total, modelTotal);
  for (ProfileCall* c : r->incoming) {
    c->percentCalleeSelf = percent(c->self, r->self);
    c->percentCalleeTotal = percent(c->total, r->total);
  }
  for (ProfileCall* c : r->outgoing) c->percentCallerTotal = percent(c->total, r->total);
  for (auto& l : r->lines) {
    l->percentSelf = percent(l->self, r->self);
    l->percentTotal = percent(l->total, r->total);
  }
}

std::int32_t Profiling::build(ob_this* s, Progress progress) {
  const std::int32_t r = begin_build(s, std::move(progress));
  if (r != kSuccess) return r;
  for (const GroupEntry& g : reader_.groups()) {
    if (g.id >= groups_.size()) groups_.resize(static_cast<std::size_t>(g.id) + 1);
    groups_[g.id] = std::make_unique<ProfGroup>();
    groups_[g.id]->id = g.id;
    groups_[g.id]->name = g.name;
    groups_[g.id]->time = g.time;
  }
  system_ = make_routine(kRoutineRoot, 0, nullptr, true);
  ProfileLine* top = system_->line(0);
  std::int64_t modelTotal = 0;
  advance();
  while (cur_) {
    if (cur_->category == kEntry) {
      const Activity entry = *cur_;
      const std::int64_t t = accumulate(entry, top);
      // A broken activation adds nothing to the model total. cur_ stays on the record that stopped
      // it, which is skipped next or, if it is an entry, starts a new top-level activation.
      if (t != kFailed) modelTotal += t;
    } else {
      advance();
    }
  }
  activations_ = {};
  for (ProfileRoutine* routine : routineList_) {
    // The root has no incoming calls, so finish() would leave it with zero hits and time; its
    // figures are set by hand below.
    if (routine != system_) finish(routine, modelTotal);
  }
  Figures& sys = *system_;
  sys = Figures{};
  sys.hits = 1;
  sys.minSelf = sys.maxSelf = 0;
  sys.total = sys.minTotal = sys.maxTotal = modelTotal;
  system_->percentSelf = 0.0;
  system_->percentTotal = 100.0;
  for (ProfileCall* c : system_->outgoing) c->percentCallerTotal = percent(c->total, modelTotal);
  for (auto& l : system_->lines) {
    l->percentSelf = 0.0;
    l->percentTotal = percent(l->total, modelTotal);
  }
  end_build();
  return kSuccess;
}

std::int32_t Profiling::destroy() {
  if (!end_model()) return kModelNotExistsError;
  groups_.clear();
  routineList_.clear();
  calls_.clear();
  owned_.clear();
  esqlClass_.reset();
  system_ = unnamedRoot_ = gc_ = nullptr;
  return kSuccess;
}

// The SQL class comes first, then the others by group id and class number.
std::vector<ProfileClass*> Profiling::classes() const {
  std::vector<ProfileClass*> out;
  if (esqlClass_) out.push_back(esqlClass_.get());
  for (const auto& g : groups_) {
    if (!g) continue;
    for (const auto& c : g->classes) {
      if (c) out.push_back(c.get());
    }
  }
  return out;
}

std::u16string Profiling::routine_name(const ProfileRoutine* r) {
  switch (r->kind) {
    case kRoutineEsql: return esql_name(r->number);
    case kRoutineRoot: return u"<System>";
    case kRoutineGarbageCollection: return u"<Garbage Collect>";
    case kRoutineObjectCreation: return u"<Object Create>";
    case kRoutineObjectDestruction: return u"<Object Destroy>";
    default: break;
  }
  TraceNames* names = reader_.names();
  if (!names || !r->cls || !r->cls->group) return u"<unknown>";
  return names->routine_display_name(r->cls->group->id, r->cls->classWord, r->number);
}

// The kind is tested first, so names are looked up for functions only. The stored kind stays
// kRoutineFunction.
bool Profiling::is_event(const ProfileRoutine* r) {
  TraceNames* names = reader_.names();
  if (r->kind != kRoutineFunction || !names || !r->cls || !r->cls->group) return false;
  const std::u16string name = names->routine_name(r->cls->group->id, r->cls->classWord, r->number, false);
  return !name.empty() && name[0] == u'+';
}

std::int32_t Profiling::routine_kind(const ProfileRoutine* r) { return is_event(r) ? kRoutineEvent : r->kind; }

std::u16string Profiling::class_name(const ProfileClass* c) {
  if (!c->group) return u"<ESQL>";
  TraceNames* names = reader_.names();
  return names ? names->qualified_class_name(c->group->id, c->classWord) : std::u16string();
}

std::u16string Profiling::library_name(const ProfileClass* c) {
  TraceNames* names = reader_.names();
  if (!c->group || !names || class_without_library(c->classWord)) return {};
  return names->library_name(c->group->id);
}

bool Profiling::build_merged_outgoing(ProfileRoutine* r) {
  if (r->mergedBuilt) return !r->mergedOutgoing.empty();
  r->mergedBuilt = true;
  std::vector<ProfileCall*> list;
  std::map<ProfileRoutine*, std::size_t> at;
  bool merged = false;
  for (ProfileCall* c : r->outgoing) {
    auto it = at.find(c->calledRoutine);
    if (it == at.end()) {
      at[c->calledRoutine] = list.size();
      list.push_back(c);
      continue;
    }
    ProfileCall*& slot = list[it->second];
    if (!slot->merged) {
      // The sum goes into a copy, because the original still holds the figures of its single line.
      calls_.push_back(std::make_unique<ProfileCall>(*slot));
      ProfileCall* copy = calls_.back().get();
      copy->merged = true;
      copy->mergedCaller = r;
      copy->callingLine = nullptr;
      slot = copy;
    }
    slot->hits += c->hits;
    slot->self += c->self;
    slot->total += c->total;
    slot->outermostTotal += c->outermostTotal;
    take_extremes(slot, *c);
    merged = true;
  }
  if (!merged) return false;
  for (ProfileCall* c : list) {
    if (!c->merged) continue;
    c->percentCalleeSelf = percent(c->self, c->calledRoutine->self);
    c->percentCalleeTotal = percent(c->total, c->calledRoutine->total);
    c->percentCallerTotal = percent(c->total, r->total);
  }
  r->mergedOutgoing = std::move(list);
  return true;
}

const std::vector<ProfileCall*>& Profiling::outgoing_calls(ProfileRoutine* r, bool aggregate) {
  if (aggregate && r->hasLines && build_merged_outgoing(r)) return r->mergedOutgoing;
  return r->outgoing;
}

// Merged incoming calls are picked from the outgoing lists of the callers, so both directions show
// the same call objects. The result is built once and kept.
const std::vector<ProfileCall*>& Profiling::incoming_calls(ProfileRoutine* r, bool aggregate) {
  if (!aggregate) return r->incoming;
  if (!r->incomingBuilt) {
    r->incomingBuilt = true;
    std::vector<ProfileRoutine*> callers;
    bool any = false;
    for (ProfileCall* c : r->incoming) {
      ProfileRoutine* caller = c->calling_routine();
      // A caller appears in incoming once per calling line but must be visited once, or its merged
      // call would be listed repeatedly.
      if (!caller || std::find(callers.begin(), callers.end(), caller) != callers.end()) continue;
      callers.push_back(caller);
      if (build_merged_outgoing(caller)) any = true;
    }
    if (any) {
      for (ProfileRoutine* caller : callers) {
        // A caller that needed no merge contributes its original calls.
        const std::vector<ProfileCall*>& list = caller->mergedOutgoing.empty() ? caller->outgoing : caller->mergedOutgoing;
        for (ProfileCall* c : list) {
          if (c->calledRoutine == r) r->mergedIncoming.push_back(c);
        }
      }
    }
  }
  return r->mergedIncoming.empty() ? r->incoming : r->mergedIncoming;
}

}  // namespace kvvm::trace

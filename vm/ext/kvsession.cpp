// The extension session: its life, call contexts and frames, counted
// references, named properties, pending requests, classes and routine calls.
#include "vm/ext/kvsession.h"

#include "vm/ext/kvextlib.h"
#include "vm/ext/kvfacade.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "vm/objmgr/obclassdecl.h"
#include "base/memory/kvstg.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otarray.h"
#include "vm/window/fnevents.h"
#include "vm/window/fntask.h"

// The window layer's count of open objects (not data stores), where it is linked.
extern "C" std::int32_t FN_WndCountOpen(ob_this* session) __attribute__((weak));

namespace kvvm::ext {

namespace {

// The call level falls back after a call: at 0, or at the level a nested
// loop saved, the step for reaching level 0 runs.
void leave_call_level(ob_this* c) {
  // A level already at 0 is left alone, so an unmatched leave cannot make it negative.
  if (c->callLevel < 1) return;
  if (--c->callLevel == 0) {
    rt_hit_level_0(c);
    return;
  }
  // With 2 on top of levelStack, falling from 3 to 2 runs the step, while falling from 4 to 3 does
  // not.
  const auto& marks = kvvm::rt::run_context(c).levelStack;
  if (!marks.empty() && marks.back() == c->callLevel) rt_hit_level_0(c);
}

// The class word of a class record and its own group, resolved.
bool class_of(ob_this* c, KVClass cls, OB_GROUP_DATA** g, std::uint16_t* w) {
  // g and w go in as the class's own group and word, and ob_class_indirect may replace both with
  // the place that really holds the class. Callers must use the pair together, and not at all
  // after false.
  if (!cls || !cls->group) return false;
  *g = cls->group;
  *w = cls->classWord;
  return ob_class_indirect(c, g, w) && *g;
}

std::int32_t map_call_result(std::int32_t hr) {
  // Success codes above 0 are folded into 0 as well. Failures are compared as unsigned because the
  // listed codes have the top bit set and are negative as std::int32_t. A failure without a case
  // of its own becomes kCallFailed.
  if (hr >= 0) return 0;
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x80040C43u: return kvni::kCallArgumentCount;
    case 0x80040C46u: return kvni::kCallNotAccessible;
    case 0x80040C47u: return kvni::kCallReference;
    case 0x80040C48u: return kvni::kCallAmbiguous;
    default: return kvni::kCallFailed;
  }
}

CKV_ValueList* list_of(KVCallInfo* call) { return static_cast<CKV_ValueList*>(call->pArgs); }

}  // namespace

// ---- Call contexts ---------------------------------------------------------------

OBNativeMethod::OBNativeMethod(ob_this* context) : context_(context) { frames_.emplace_back(); }

// Frames go newest first, then the cells of the local references. A reference is dropped here
// whatever its count, so forgotten RemoveLocalReference calls end with the call context.
OBNativeMethod::~OBNativeMethod() {
  while (!frames_.empty()) {
    free_frame(context_, frames_.back());
    frames_.pop_back();
  }
  for (KVCountedRef& r : locals_) drop_object_cell(context_, r.cell);
  locals_.clear();
}

// ---- Life --------------------------------------------------------------------------

CKV_Session::CKV_Session(ob_this* context) : context_(context) {
  // The session registers itself with its context, which is how kvext_session_of finds it again.
  // The first call context is made here and serves as the base that pop_call refuses to remove.
  context_->nativeExtSession = this;
  calls_.push_back(new OBNativeMethod(context_));
}

// Tears down in order: notify the libraries, free held values, properties and texts, then global
// references, and last the call contexts from newest to oldest. The context and its storage must
// still be alive, since nearly every step frees through them.
CKV_Session::~CKV_Session() {
  // The extension libraries hear first that the session ends (when its end did not tell them).
  ending_ = true;
  OBExtensionLibraryManager::instance().session_ended(this);
  for (IKV_Value* v : acquired_) {
    auto* owned = static_cast<CKV_Value*>(v);
    // The record's data is freed before the wrapper that contains the record is deleted.
    ot_free_out_node(context_, owned->own_record());
    delete v;
  }
  acquired_.clear();
  // This list does not own its values: they belong to their KVCallInfo and are deleted by
  // FreeCall, so here the pointers are just forgotten.
  callValues_.clear();
  for (auto& p : props_) kvstg_fee(context_->storage, p.first);
  props_.clear();
  // The pointer is cleared only if it still names this session, so a different session registered
  // since then stays registered.
  if (context_->nativeExtSession == this) context_->nativeExtSession = nullptr;
  // These texts come from the heap and not from the context's storage, hence KvHeap_free where the
  // property names above use kvstg_fee.
  for (char* t : narrowTexts_) KvHeap_free(t);
  narrowTexts_.clear();
  for (KVCountedRef& r : globals_) drop_object_cell(context_, r.cell);
  globals_.clear();
  while (!calls_.empty()) {
    delete calls_.back();
    calls_.pop_back();
  }
}

OBNativeMethod& CKV_Session::current_call() { return *calls_.back(); }

KVLocalFrame& CKV_Session::frame() {
  auto& frames = current_call().frames();
  // PopLocalFrame can remove the last frame, so one is made on demand and callers can count on a
  // valid frame. The reference may dangle after another frame is pushed; do not keep it.
  if (frames.empty()) frames.emplace_back();
  return frames.back();
}

void CKV_Session::pop_call(OBNativeMethod* call) {
  auto it = std::find(calls_.begin(), calls_.end(), call);
  // The base context at the front stays, which keeps current_call valid. The context is taken off
  // the list but not deleted, so whoever calls this still has to dispose of it.
  if (it != calls_.end() && it != calls_.begin()) calls_.erase(it);
}

void CKV_Session::hold_in_frame(OB_OBJECT* object) {
  if (!object) return;
  // The frame keeps the cell, not the bare object pointer. free_frame later gives the cell up, and
  // mark_used reads the object through it.
  if (void** cell = hold_object(context_, object)) frame().objects.push_back(cell);
}

OT_DATA_NODE* CKV_Session::cell_in_frame() {
  // Returns null when no cell could be made. The cell belongs to the frame, so callers fill it but
  // must not free it.
  OT_DATA_NODE* cell = new_cell(context_);
  if (cell) frame().cells.push_back(cell);
  return cell;
}

// Reports to the object manager what the session holds: call and acquired values, global
// references, and the locals and frames of all call contexts, not just the current one. A new
// place that holds objects or values must be added here, or its contents go unreported.
void CKV_Session::mark_used() {
  auto mark_value = [&](IKV_Value* v) {
    if (auto* cv = static_cast<CKV_Value*>(v)) ob_mark_value_used(context_, cv->record());
  };
  for (IKV_Value* v : callValues_) mark_value(v);
  for (IKV_Value* v : acquired_) mark_value(v);
  auto mark_object = [&](OB_OBJECT* o) {
    OB_RUNTIME_CLASS* cls = o ? ob_get_obinst_class_ref(o) : nullptr;
    if (!cls) return;
    // References hold bare objects, but the marking routine takes a record, so a temporary one is
    // built with the object's class word. An object without a class is skipped.
    const OT_DATA_NODE held{ot_word(o), OT_STORE_POINTER, cls->classWord};
    ob_mark_value_used(context_, &held);
  };
  for (KVCountedRef& r : globals_) mark_object(r.object);
  for (OBNativeMethod* call : calls_) {
    for (KVCountedRef& r : call->locals()) mark_object(r.object);
    for (KVLocalFrame& f : call->frames()) {
      for (void** cell : f.objects) mark_object(static_cast<OB_OBJECT*>(*cell));
      for (OT_DATA_NODE* cell : f.cells) ob_mark_value_used(context_, cell);
    }
  }
}

// Frees what the newest frame holds but leaves the frame in place and the call level unchanged,
// unlike PopLocalFrame. With no frame left it makes an empty one.
void CKV_Session::Release() {
  auto& frames = current_call().frames();
  if (!frames.empty()) {
    free_frame(context_, frames.back());
  } else {
    frames.emplace_back();
  }
  if (OB_LOCAL_SESSION* classes = ob_get_local_classes(context_)) classes->Release();
}

// ---- References and frames -----------------------------------------------------------

void CKV_Session::add_ref(std::vector<KVCountedRef>& refs, OB_OBJECT* object) {
  if (!object) return;
  // One entry per object: adding the same object three times leaves one cell with count 3, and it
  // takes three removals to drop it.
  for (KVCountedRef& r : refs) {
    if (r.object == object) {
      ++r.count;
      return;
    }
  }
  if (void** cell = hold_object(context_, object)) refs.push_back(KVCountedRef{object, cell, 1});
}

void CKV_Session::remove_ref(std::vector<KVCountedRef>& refs, OB_OBJECT* object) {
  for (auto it = refs.begin(); it != refs.end(); ++it) {
    if (it->object != object) continue;
    if (--it->count <= 0) {
      // The cell is copied out first because erase invalidates the iterator. With count 2, the
      // first removal leaves 1 and keeps the entry, and the second reaches 0 and drops the cell.
      // An object not in the list is ignored.
      void** cell = it->cell;
      refs.erase(it);
      drop_object_cell(context_, cell);
    }
    return;
  }
}

void CKV_Session::AddLocalReference(KVObject object) { add_ref(current_call().locals(), object); }
void CKV_Session::RemoveLocalReference(KVObject object) { remove_ref(current_call().locals(), object); }
void CKV_Session::AddGlobalReference(KVObject object) { add_ref(globals_, object); }
void CKV_Session::RemoveGlobalReference(KVObject object) { remove_ref(globals_, object); }

// Each push raises the call level by one and PopLocalFrame lowers it again, so the two must be
// paired. The new level is returned.
std::int32_t CKV_Session::PushLocalFrame() {
  current_call().frames().emplace_back();
  return ++context_->callLevel;
}

void CKV_Session::PopLocalFrame() {
  auto& frames = current_call().frames();
  if (!frames.empty()) {
    free_frame(context_, frames.back());
    frames.pop_back();
  }
  // The frame's contents are freed before the level falls, because reaching level 0 or a saved
  // level runs rt_hit_level_0. The level is lowered even if there was no frame to pop.
  leave_call_level(context_);
}

// ---- Properties and requests ---------------------------------------------------------

void CKV_Session::SetProp(const char16_t* name, void* datum) {
  if (!name) return;
  for (auto& p : props_) {
    if (std::u16string_view(p.first) == name) {
      p.second = datum;
      return;
    }
  }
  // If the name cannot be copied, nothing is stored and the caller is not told. GetProp then
  // answers null for that name.
  if (char16_t* copy = kvvm::ob::ob_pool_dup_wstring(context_, name, nullptr)) props_.emplace_back(copy, datum);
}

void* CKV_Session::GetProp(const char16_t* name) {
  if (!name) return nullptr;
  for (auto& p : props_) {
    if (std::u16string_view(p.first) == name) return p.second;
  }
  return nullptr;
}

void CKV_Session::RemoveProp(const char16_t* name) {
  if (!name) return;
  for (auto it = props_.begin(); it != props_.end(); ++it) {
    if (std::u16string_view(it->first) == name) {
      // The name is freed while the entry still exists, because erasing it would lose the only
      // pointer to the copy.
      kvstg_fee(context_->storage, it->first);
      props_.erase(it);
      return;
    }
  }
}

KVBool CKV_Session::ProcessPendingRequest() {
  // A thread that does not own the session's loop may not dispatch: the step refuses it.
  std::int32_t more = 0;
  const std::int32_t step = ob_execute_single_message(context_, 0, 0, &more);
  // Answers 1 when a step was carried out, and 0 when the loop was idle or the step failed, so a
  // caller can repeat until 0.
  return step == OB_S_IDLE || step < 0 ? 0 : 1;
}

// ---- Exceptions, groups, classes ----------------------------------------------------------

KVBool CKV_Session::IsExceptionPending() { return kvvm::rt::run_context(context_).pendingException ? 1 : 0; }
KVObject CKV_Session::GetPendingException() {
  return static_cast<KVObject>(kvvm::rt::run_context(context_).pendingException);
}
void CKV_Session::ClearPendingException() { kvvm::rt::run_context(context_).pendingException = nullptr; }
void CKV_Session::SetPendingException(KVObject exception) {
  kvvm::rt::run_context(context_).pendingException = exception;
}

KVClass CKV_Session::GetClass(KVObject object) { return object ? ob_get_obinst_class_ref(object) : nullptr; }
KVGroup CKV_Session::GetSystemGroup() { return static_cast<KVGroup>(context_->systemGroup); }
KVGroup CKV_Session::GetCurrentGroup() { return static_cast<KVGroup>(context_->currentGroup); }

KVGroup CKV_Session::FindGroup(const char16_t* name, std::uint16_t kind) {
  if (!name) return nullptr;
  static constexpr std::uint16_t kTypes[] = {OB_OBJ_APPLICATION, OB_OBJ_ROWPANE, OB_OBJ_FUNCTION,
                                             OB_OBJ_MENU,        OB_OBJ_PROXY,   OB_OBJ_STRUCTURE,
                                             OB_OBJ_USEROBJECT,  OB_OBJ_WINDOW,  0xFFFF};
  // Kinds 0 to 8 index the table: 0 is OB_OBJ_APPLICATION, 7 is OB_OBJ_WINDOW and 8 gives 0xFFFF.
  // Larger values are passed on as object types as they stand.
  const std::uint16_t type = kind <= 8 ? kTypes[kind] : kind;
  char16_t* qualified = ob_get_qualified_name(context_, name, type);
  char16_t* lower = lower_copy(context_, qualified);
  OB_GROUP_DATA* g = nullptr;
  if (lower) {
    // The group is loaded only if the application's search names a library for it. Otherwise g
    // stays null, and both name copies are still freed below.
    if (const char16_t* library = ob_grp_srch_in_appl(context_, lower)) {
      g = ob_loader_load_group(context_, library, lower, OB_LOCK_UNLOCKED, 0);
    }
  }
  if (lower) kvstg_fee(context_->storage, lower);
  if (qualified) kvstg_fee(context_->storage, qualified);
  return g;
}

KVClass CKV_Session::FindClass(KVGroup group, const char16_t* name) {
  if (!group || !name) return nullptr;
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return nullptr;
  const std::uint16_t w = ob_type_reference(context_, group, lower);
  kvstg_fee(context_->storage, lower);
  // The lookup can also yield a simple type's word, which has no class record to return.
  if (w == OB_NO_CLASS || ot_is_simple(w)) return nullptr;
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(context_, group, w);
  const char16_t* own = cls ? GetClassName(cls) : nullptr;
  // The class found must bear the requested name itself. If the word led to a class of another
  // name, the answer is null.
  return own && same_name(own, name) ? cls : nullptr;
}

KVClass CKV_Session::GetClassByHandle(KVGroup group, std::uint16_t classWord) {
  return group ? ob_get_runtime_class(context_, group, classWord) : nullptr;
}

const char16_t* CKV_Session::GetClassName(KVClass cls) {
  return cls && cls->group ? kvvm::ob::call_class_name(context_, cls->group->groupId, cls->classWord) : nullptr;
}

KVClass CKV_Session::GetAncestorClass(KVClass cls) {
  if (!cls || !cls->group || cls->ancestor == OB_NO_CLASS) return nullptr;
  OB_GROUP_DATA* g = cls->group;
  // The ancestor's word is read relative to the descendant's group, and ob_class_indirect moves
  // the pair to where the ancestor is held. Passing the word on with the unresolved group could
  // name a different class.
  std::uint16_t w = cls->ancestor;
  if (!ob_class_indirect(context_, &g, &w) || !g) return nullptr;
  return ob_get_runtime_class(context_, g, w);
}

KVClass CKV_Session::GetSystemClass(KVClass cls) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!class_of(context_, cls, &g, &w)) return nullptr;
  const std::uint16_t system = ob_get_ancestor_system_class(context_, &g, w);
  if (system == OB_NO_CLASS || !context_->systemGroup) return nullptr;
  // The word found for the system ancestor belongs to the system group, so the record is fetched
  // from there and not from the group left in g.
  return ob_get_runtime_class(context_, static_cast<OB_GROUP_DATA*>(context_->systemGroup), system);
}

KVBool CKV_Session::IsAutoInstantiate(KVClass cls) {
  return cls && cls->group && obIsClassAutoinstantiate(context_, ob_make_class_hndl(cls->group->groupId, cls->classWord))
             ? 1
             : 0;
}

KVObject CKV_Session::NewObject(KVClass cls) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!class_of(context_, cls, &g, &w)) return nullptr;
  OB_OBJECT_LOCAL* object = nullptr;
  // OB_OBJECT_LOCAL::create reports success as 0. The new object is then held in the current
  // frame; a caller that needs it beyond the frame must add a reference of its own before the
  // frame goes.
  if (OB_OBJECT_LOCAL::create(context_, g, w, nullptr, &object) != 0 || !object) return nullptr;
  hold_in_frame(object);
  return object;
}

KVBool CKV_Session::IsNativeObject(KVObject object) {
  OB_RUNTIME_CLASS* cls = object ? ob_get_obinst_class_ref(object) : nullptr;
  return cls && cls->nativeObject ? 1 : 0;
}

void* CKV_Session::GetNativeClass(KVClass cls) { return cls ? cls->nativeObject : nullptr; }

KVBool CKV_Session::IsRestartRequested() {
  return context_->windowState && context_->windowState->restartRequested ? 1 : 0;
}
// The function is a weak symbol, so its address is null when the window layer is not linked.
// Testing it first makes such a build answer 0 instead of calling through null.
KVBool CKV_Session::HasOpenWindows() { return FN_WndCountOpen && FN_WndCountOpen(context_) > 0 ? 1 : 0; }

std::uintptr_t CKV_Session::GetHandleDatum(const void* handle) {
  std::uintptr_t word = 0;
  // Copies the first pointer-sized word the handle points at, without needing the handle to be
  // aligned or of a known type. A null handle gives 0.
  if (handle) std::memcpy(&word, handle, sizeof word);
  return word;
}

// ---- Methods ---------------------------------------------------------------------------

std::uint16_t CKV_Session::FindMethod(KVClass cls, const char16_t* name, KVBool event, const char16_t* signature,
                                      KVBool publicOnly) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  // The signature is required here; FindMatchingMethod is the variant that works from argument
  // type texts.
  if (!name || !signature || !class_of(context_, cls, &g, &w)) return kvni::kNotFound;
  // The object manager's search compares names without an event's "+":
  // the routine it finds must be of the kind asked for.
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return kvni::kNotFound;
  std::uint16_t id = kvni::kNotFound;
  std::int32_t status = 0;
  OB_PROTO_ELEMENT* element = nullptr;
  const std::int32_t hr = ob_method_srch_by_signature(context_, g, w, lower, signature, &id, nullptr, &element,
                                                      &status, publicOnly ? 1 : 0);
  kvstg_fee(context_->storage, lower);
  if (hr != 0 || !element || !element->proto) return kvni::kNotFound;
  const bool isEvent = (element->proto->bits & 0x0100) != 0;
  // The id is returned only if the routine is an event exactly when an event was asked for. A
  // function found under an event's name therefore answers kNotFound.
  return isEvent == (event != 0) ? id : kvni::kNotFound;
}

namespace {

std::u16string trim(std::u16string s) {
  auto blank = [](char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; };
  while (!s.empty() && blank(s.front())) s.erase(s.begin());
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}

bool starts_word(const std::u16string& s, std::u16string_view word) {
  // The word must be followed by a blank, so the text has to be longer than the word. "ref long"
  // matches "ref", while "reference" and a bare "ref" do not. The word itself must be given in
  // lower case.
  if (s.size() <= word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower_ascii(s[i]) != word[i]) return false;
  }
  const char16_t next = s[word.size()];
  return next == u' ' || next == u'\t';
}

bool parse_number(const std::u16string& text, std::int32_t* out) {
  const std::u16string t = trim(text);
  if (t.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == u'-') {
    negative = true;
    i = 1;
  }
  if (i >= t.size()) return false;
  std::int64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    n = n * 10 + (t[i] - u'0');
    // Checked after each digit, so n never grows far enough to overflow 64 bits. Accepted values
    // run from -2147483647 to 2147483647. A lone "-", a "+" sign or a blank inside the number is
    // refused.
    if (n > 0x7FFFFFFF) return false;
  }
  *out = static_cast<std::int32_t>(negative ? -n : n);
  return true;
}

// One dimension: "n" (1 to n) or "lower to upper".
bool parse_bound(const std::u16string& text, std::int32_t* lower, std::int32_t* upper) {
  std::u16string t = trim(text);
  // The lowered copy serves just to find "to" in any case; the numbers are cut from the original
  // text at the same positions. "-5 TO 5" gives lower -5 and upper 5, and "10" gives 1 and 10.
  std::u16string low = t;
  for (char16_t& ch : low) ch = lower_ascii(ch);
  const std::size_t to = low.find(u"to");
  if (to == std::u16string::npos) {
    *lower = 1;
    return parse_number(t, upper);
  }
  return parse_number(t.substr(0, to), lower) && parse_number(t.substr(to + 2), upper);
}

}  // namespace

std::uint16_t CKV_Session::FindMatchingMethod(KVClass cls, const char16_t* name, KVBool event,
                                              const char16_t* argumentTypes) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!name || !class_of(context_, cls, &g, &w)) return kvni::kNotFound;
  // The argument texts, split at commas outside brackets.
  std::vector<std::u16string> texts;
  const std::u16string list = argumentTypes ? argumentTypes : u"";
  // A blank list means no arguments. Without this test the split would yield one empty text, which
  // would then be looked up as a type.
  if (!trim(list).empty()) {
    std::u16string cur;
    int depth = 0;
    for (char16_t ch : list) {
      if (ch == u'[') ++depth;
      if (ch == u']') --depth;
      // "long[1 to 3, 4], ref string" splits into two texts, because its first comma stands at
      // depth 1.
      if (ch == u',' && depth == 0) {
        texts.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    texts.push_back(cur);
  }
  std::vector<OB_ARG_DESC> args;
  // Sized once, before the loop: the descriptors keep pointers into these vectors, so they must
  // neither move nor go away until the search is over.
  std::vector<std::vector<std::int32_t>> bounds(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::u16string t = trim(texts[i]);
    bool byRef = false;
    // The 8 and 3 cut off below are the lengths of the two words. Readonly is accepted but leaves
    // no mark on the descriptor, while ref sets OB_ARG_ASSIGNABLE further down.
    if (starts_word(t, u"readonly")) {
      t = trim(t.substr(8));
    } else if (starts_word(t, u"ref")) {
      t = trim(t.substr(3));
      byRef = true;
    }
    OB_ARG_DESC a{};
    const std::size_t open = t.find(u'[');
    std::u16string type = t;
    if (open != std::u16string::npos) {
      const std::size_t close = t.find(u']', open);
      if (close == std::u16string::npos) return kvni::kNotFound;
      type = trim(t.substr(0, open));
      const std::u16string inner = trim(t.substr(open + 1, close - open - 1));
      a.flags |= OB_ARG_ARRAY;
      // Empty brackets mark an array without bounds, so dimCount stays 0 and bounds null. "[1 to
      // 5, 3]" stores 1, 5, 1, 3 and gives dimCount 2.
      if (!inner.empty()) {
        std::size_t start = 0;
        while (true) {
          const std::size_t comma = inner.find(u',', start);
          std::int32_t lo = 0, hi = 0;
          if (!parse_bound(inner.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start),
                           &lo, &hi)) {
            return kvni::kNotFound;
          }
          bounds[i].push_back(lo);
          bounds[i].push_back(hi);
          if (comma == std::u16string::npos) break;
          start = comma + 1;
        }
      }
    }
    char16_t* lowerType = lower_copy(context_, type.c_str());
    // Type names are resolved from the class's resolved group, and one unknown type ends the whole
    // search with kNotFound.
    const std::uint16_t word = lowerType ? ob_type_srch_any(context_, g, lowerType) : OB_NO_CLASS;
    if (lowerType) kvstg_fee(context_->storage, lowerType);
    if (word == OB_NO_CLASS || word == 0xFFFF) return kvni::kNotFound;
    a.type = word;
    a.groupId = ot_is_simple(word) ? 0 : g->groupId;
    if (byRef) a.flags |= OB_ARG_ASSIGNABLE;
    a.dimCount = static_cast<std::uint32_t>(bounds[i].size() / 2);
    a.bounds = bounds[i].empty() ? nullptr : bounds[i].data();
    args.push_back(a);
  }
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return kvni::kNotFound;
  // The search takes group and class word by address and may change them, so it works on copies.
  OB_GROUP_DATA* sg = g;
  std::uint16_t sw = w;
  std::int32_t status = 0;
  std::uint16_t protoIndex = 0xFFFF, vtableId = 0xFFFF;
  OB_PROTO_ELEMENT* found =
      ob_type_proto_search(context_, &sg, &sw, lower, event ? 1 : 0, 0, args.empty() ? nullptr : args.data(),
                           static_cast<std::uint16_t>(args.size()), &status, &protoIndex, &vtableId, 0);
  kvstg_fee(context_->storage, lower);
  return found ? vtableId : kvni::kNotFound;
}

// Two steps: the name becomes a system event token, then the class is asked which routine answers
// to that token. A negative result from either one becomes kNotFound.
std::uint16_t CKV_Session::FindSystemEvent(KVClass cls, const char16_t* tokenName) {
  if (!cls || !cls->group || !tokenName) return kvni::kNotFound;
  const std::int32_t token = FN_SysEvtSrch(tokenName);
  if (token < 0) return kvni::kNotFound;
  const std::int32_t routine = ob_get_event_id_from_token(
      context_, ob_make_class_hndl(cls->group->groupId, cls->classWord), static_cast<std::uint16_t>(token));
  return routine < 0 ? kvni::kNotFound : static_cast<std::uint16_t>(routine);
}

// ---- Call descriptions -------------------------------------------------------------------

void CKV_Session::track_call_values(KVCallInfo* call) {
  if (call->returnValue) callValues_.push_back(call->returnValue);
  if (auto* list = list_of(call)) {
    for (std::uint16_t i = 0; i < list->getCount(); ++i) callValues_.push_back(list->item(i));
  }
}

void CKV_Session::untrack_call_values(KVCallInfo* call) {
  auto drop = [&](IKV_Value* v) {
    auto it = std::find(callValues_.begin(), callValues_.end(), v);
    if (it != callValues_.end()) callValues_.erase(it);
  };
  if (call->returnValue) drop(call->returnValue);
  if (auto* list = list_of(call)) {
    for (std::uint16_t i = 0; i < list->getCount(); ++i) drop(list->item(i));
  }
}

// Prepares call from the routine's prototype: an empty return value of the declared type and one
// record per formal argument. It overwrites the pointers in call without freeing them, so a call
// used before must go through FreeCall first.
std::int32_t CKV_Session::InitCall(KVClass cls, std::uint16_t methodId, KVCallInfo* call) {
  if (!cls || !cls->group || !call) return kvni::kNullArgument;
  if (methodId == kvni::kNotFound) return kvni::kNoMethod;
  OB_GROUP_DATA* g = cls->group;
  std::uint16_t w = cls->classWord;
  // The class's group is made current while the prototype and its types are resolved. Every return
  // after this point has to pop it again, as the failure path below does.
  ob_push_curr_group(context_, cls->group);
  OB_PROTO_ELEMENT* element = ob_get_prototype(context_, &g, &w, methodId);
  if (!element || !element->proto) {
    ob_pop_curr_group(context_, 1);
    return kvni::kNullArgument;
  }
  const OB_PROTOTYPE& proto = *element->proto;
  // The return value.
  auto* ret = new CKV_OwnedValue(context_);
  ot_init_class_data_node(context_, &ret->own_, proto.returnType);
  ret->declare(ot_is_simple(proto.returnType) ? OB_NO_GROUP : g->groupId, proto.returnType);
  call->returnClass = nullptr;
  if (!ot_is_simple(proto.returnType) && proto.returnType != OT_NO_TYPE) {
    // An enumerated type is stored as a long and has no returnClass. For other class types
    // returnClass is set if the class can be resolved, and stays null otherwise.
    if (ob_is_class_enum(context_, ob_make_class_hndl(g->groupId, proto.returnType))) {
      ret->own_.style = static_cast<std::uint16_t>((ret->own_.style & ~OT_STYLE_STORAGE) | OT_STORE_LONG);
    } else {
      OB_GROUP_DATA* rg = g;
      std::uint16_t rw = proto.returnType;
      if (ob_class_indirect(context_, &rg, &rw) && rg) call->returnClass = ob_get_runtime_class(context_, rg, rw);
    }
  }
  call->returnValue = ret;
  // The arguments.
  std::vector<OB_PROTO_ARG> formals = kvvm::ob::proto_args(g, proto);
  // A variable argument list gets no record of its own. The caller supplies those values through
  // the Add...Argument methods, which append to the list. The pass mode sits in bits 1 and 2 of
  // flags.
  if (!formals.empty() && ((formals.back().flags >> 1) & 3) == OB_PASS_VARLIST) formals.pop_back();
  auto* list = new CKV_ValueList(context_, static_cast<std::uint16_t>(formals.size()), nullptr, true);
  const auto* section = static_cast<const OB_TYPEDEF*>(g->typeSection);
  for (std::uint16_t i = 0; i < list->getCount(); ++i) {
    const OB_PROTO_ARG& a = formals[i];
    OT_DATA_NODE* r = &list->records()[i];
    ot_init_class_data_node(context_, r, a.type);
    list->item(i)->declare(ot_is_simple(a.type) ? OB_NO_GROUP : g->groupId, a.type);
    if (!ot_is_simple(a.type)) {
      const ob_class_hndl h = ob_make_class_hndl(g->groupId, a.type);
      const std::uint16_t sub = ob_is_class_enum(context_, h) ? OT_STYLE_ENUM
                                : obIsClassAutoinstantiate(context_, h) ? OT_STYLE_AUTOINST
                                                                         : 0;
      r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_FIELD | OT_STYLE_STORAGE)) | sub |
                                            (sub == OT_STYLE_ENUM ? OT_STORE_LONG : OT_STORE_POINTER));
    }
    if (kvvm::ob::proto_arg_is_array(g, a)) {
      // If the prototype names an array definition, the array is built from it and the definition
      // copy is freed at once. When that gives no array, an empty unbounded one with lower bound 1
      // takes its place.
      OB_ARRAYDEF* def = section ? kvvm::ob::arraydef_from_pool(section->signatures, a.arrayDef) : nullptr;
      OB_NARRAY* array = nullptr;
      if (def) {
        array = ob_init_array(context_, def, g, a.type, 1);
        KvHeap_free(def);
      }
      if (!array) {
        array = ob_narray_create_dynamic(context_, context_->lvaluePool, ot_is_simple(a.type) ? OB_NO_GROUP : g->groupId,
                                         a.type, 8, 0, 0, 1, ob_array_item_init_callback);
      }
      r->value = ot_word(array);
      r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | kPointerArrayStyle);
    }
    r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_REFKIND) | OT_STYLE_MADE);
    const std::uint16_t pass = (a.flags >> 1) & 3;
    if (pass == OB_PASS_READONLY) {
      r->style |= OT_STYLE_READONLY;
    } else if (pass == OB_PASS_REF) {
      // For an argument by reference, the prepared record moves into a cell of its own and the
      // list's record becomes a packet that points at it. The routine can then write to the cell,
      // and FreeCall has to free both cell and packet.
      OT_DATA_NODE* cell = new_cell(context_);
      if (cell) {
        *cell = *r;
        OB_REFPKT* packet = ot_build_simple_refpak(context_, cell, ot_is_simple(a.type) ? OB_NO_GROUP : g->groupId);
        r->value = ot_word(packet);
        r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT);
      }
    }
  }
  call->pArgs = list;
  ob_pop_curr_group(context_, 1);
  // Done last, when both the return value and the list are in place, so that all of them are
  // listed.
  track_call_values(call);
  return 0;
}

// Frees the data in the records first, then the wrappers that contain them. The pointers are
// cleared at the end, so a second FreeCall on the same call finds nothing to free.
void CKV_Session::FreeCall(KVCallInfo* call) {
  if (!call) return;
  if (auto* ret = static_cast<CKV_OwnedValue*>(call->returnValue)) ot_free_out_node(context_, &ret->own_);
  if (auto* list = list_of(call)) {
    for (std::uint16_t i = 0; i < list->getCount(); ++i) {
      OT_DATA_NODE* r = &list->records()[i];
      if (ot_is_refpkt(r)) {
        auto* packet = ot_ptr<OB_REFPKT>(r);
        // The cell behind a reference packet was made by InitCall. It is freed here, and target is
        // cleared before the packet itself goes, so the packet no longer points at freed memory.
        if (packet && packet->kind == OB_REFPKT_PLACE && packet->target) {
          auto* cell = static_cast<OT_DATA_NODE*>(packet->target);
          free_cell(context_, cell);
          packet->target = nullptr;
        }
        if (packet) ot_free_refpak(context_, packet);
        r->value = 0;
      } else {
        ot_free_out_node(context_, r);
      }
    }
  }
  untrack_call_values(call);
  delete call->returnValue;
  delete call->pArgs;
  call->returnValue = nullptr;
  call->pArgs = nullptr;
}

// Lists have a fixed size, so adding an argument builds one that is longer by one and moves the
// old records over. The returned record stays valid until the next append, which deletes this
// list.
OT_DATA_NODE* CKV_Session::append_argument(KVCallInfo* call, std::int32_t* result) {
  *result = kvni::kNoCallInfo;
  if (!call) return nullptr;
  // The old list's values are about to be deleted, so they leave callValues_ first. Both ways out
  // below track the call again.
  untrack_call_values(call);
  auto* old = list_of(call);
  const std::uint16_t n = old ? old->getCount() : 0;
  auto* list = new CKV_ValueList(context_, static_cast<std::uint16_t>(n + 1), nullptr, true);
  // Catches a list that did not get its records, and also the count limit: with 65535 arguments
  // the size wraps to 0 while n + 1 is 65536. The call then keeps its old list and the caller gets
  // kNoCallInfo.
  if (list->getCount() != n + 1) {
    delete list;
    track_call_values(call);
    return nullptr;
  }
  for (std::uint16_t i = 0; i < n; ++i) {
    // A plain copy of the record: the data it points to now belongs to the new list. The declared
    // type is kept by the item and not the record, so it is carried over separately.
    list->records()[i] = old->records()[i];
    list->item(i)->declare(old->item(i)->declared_group(), old->item(i)->declared_type());
  }
  delete old;
  call->pArgs = list;
  track_call_values(call);
  *result = 0;
  return &list->records()[n];
}

#define KVEXT_ADD_INLINE(Name, T, code, styleWord, conv)                                       \
  std::int32_t CKV_Session::Add##Name##Argument(KVCallInfo* call, T value, KVBool isNull) { \
    std::int32_t rc = 0;                                                                   \
    OT_DATA_NODE* r = append_argument(call, &rc);                                          \
    if (!r) return rc;                                                                     \
    r->value = conv;                                                                       \
    r->style = static_cast<std::uint16_t>(styleWord | (isNull ? OT_STYLE_NULL : 0));       \
    r->type = code;                                                                        \
    return 0;                                                                              \
  }
// The value sits in the record itself. It goes through an unsigned type of its own width, so an
// int of -1 is stored as 0xFFFF without sign bits above it. A null argument still gets its type,
// with OT_STYLE_NULL added.
KVEXT_ADD_INLINE(Int, std::int16_t, OT_INTEGER, 0x500, static_cast<std::uint16_t>(value))
KVEXT_ADD_INLINE(Boolean, KVBool, OT_BOOLEAN, 0x500, static_cast<std::uint16_t>(value ? 1 : 0))
KVEXT_ADD_INLINE(Uint, std::uint16_t, OT_UINT, 0x500, value)
KVEXT_ADD_INLINE(Char, char16_t, OT_CHARACTER, 0x500, value)
KVEXT_ADD_INLINE(Byte, std::uint8_t, OT_BYTE, 0x500, value)
KVEXT_ADD_INLINE(Long, std::int32_t, OT_LONG, 0x1D00, static_cast<std::uint32_t>(value))
KVEXT_ADD_INLINE(Ulong, std::uint32_t, OT_ULONG, 0x1D00, value)
#undef KVEXT_ADD_INLINE

std::int32_t CKV_Session::AddRealArgument(KVCallInfo* call, float value, KVBool isNull) {
  std::int32_t rc = 0;
  OT_DATA_NODE* r = append_argument(call, &rc);
  if (!r) return rc;
  std::uint32_t word;
  // The float's bits are stored, not its value converted to an integer: 1.0 becomes 0x3F800000.
  std::memcpy(&word, &value, 4);
  *r = OT_DATA_NODE{word, static_cast<std::uint16_t>(0x900 | (isNull ? OT_STYLE_NULL : 0)), OT_REAL};
  return 0;
}

// The pointer-held types: with the null flag the record stays empty.
#define KVEXT_ADD_POINTER(Name, T, code, copy)                                             \
  std::int32_t CKV_Session::Add##Name##Argument(KVCallInfo* call, T value, KVBool isNull) { \
    std::int32_t rc = 0;                                                                   \
    OT_DATA_NODE* r = append_argument(call, &rc);                                          \
    if (!r || isNull) return rc;                                                           \
    r->style = 0xD00;                                                                      \
    r->type = code;                                                                        \
    r->value = ot_word(copy);                                                              \
    return 0;                                                                              \
  }
// The copy expression is evaluated after the null test, so a null argument allocates nothing. A
// null pointer passed without the null flag is not a null argument: it becomes a fresh decimal,
// date or time, an empty text or an empty blob.
KVEXT_ADD_POINTER(Double, double, OT_DOUBLE, ob_dup_double(context_, &value))
KVEXT_ADD_POINTER(LongLong, std::int64_t, OT_LONGLONG, ob_dup_longlong(context_, &value))
KVEXT_ADD_POINTER(Decimal, const SHDEC*, OT_DECIMAL, value ? ob_dup_dec(context_, value) : ob_alloc_dec(context_))
KVEXT_ADD_POINTER(Date, const SHTime*, OT_DATE, value ? ob_dup_time(context_, value) : ob_alloc_time(context_))
KVEXT_ADD_POINTER(Time, const SHTime*, OT_TIME, value ? ob_dup_time(context_, value) : ob_alloc_time(context_))
KVEXT_ADD_POINTER(DateTime, const SHTime*, OT_DATETIME,
                  value ? ob_dup_time(context_, value) : ob_alloc_time(context_))
KVEXT_ADD_POINTER(Text, const char16_t*, OT_STRING, dup_text(context_, value ? value : u""))
KVEXT_ADD_POINTER(String, KVString, OT_STRING,
                  dup_text(context_, value && ot_ptr<char16_t>(static_cast<OT_DATA_NODE*>(value))
                                         ? ot_ptr<char16_t>(static_cast<OT_DATA_NODE*>(value))
                                         : u""))
KVEXT_ADD_POINTER(Blob, KVBlob, OT_BLOB,
                  value && ot_ptr<void>(static_cast<OT_DATA_NODE*>(value))
                      ? ob_dup_blob(context_, ot_ptr<void>(static_cast<OT_DATA_NODE*>(value)))
                      : dup_blob_bytes(context_, nullptr, 0))
#undef KVEXT_ADD_POINTER

std::int32_t CKV_Session::AddObjectArgument(KVCallInfo* call, KVObject value, KVBool isNull) {
  std::int32_t rc = 0;
  OT_DATA_NODE* r = append_argument(call, &rc);
  // A null object leaves the appended record as the new list made it. The argument still counts,
  // so those after it keep their positions.
  if (!r || isNull || !value) return rc;
  OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(value);
  std::uint16_t sub = 0;
  if (cls && cls->group) {
    const ob_class_hndl h = ob_make_class_hndl(cls->group->groupId, cls->classWord);
    sub = ob_is_class_enum(context_, h) ? OT_STYLE_ENUM : obIsClassAutoinstantiate(context_, h) ? OT_STYLE_AUTOINST : 0;
  }
  r->style = static_cast<std::uint16_t>(0xD00 | sub);
  // The argument takes the object's actual class, not a declared one. An object without a class
  // record is passed as any.
  r->type = cls ? cls->classWord : static_cast<std::uint16_t>(OT_ANY);
  store_object(context_, r, value);
  return 0;
}

std::int32_t CKV_Session::AddArrayArgument(KVCallInfo* call, KVArray value, KVBool isNull) {
  std::int32_t rc = 0;
  OT_DATA_NODE* r = append_argument(call, &rc);
  if (!r || isNull || !value) return rc;
  r->style = 0x2D00 | OT_STYLE_NULL;
  r->type = OT_ANY;
  // The record is marked null first, then setArray fills it. The item is looked up as the last in
  // the list, because append_argument has just replaced the list.
  return list_of(call)->item(static_cast<std::uint16_t>(list_of(call)->getCount() - 1))->setArray(value);
}

// ---- Invoking -------------------------------------------------------------------------------

std::int32_t CKV_Session::invoke(KVClass cls, OB_OBJECT* object, std::uint16_t methodId, KVCallInfo* call) {
  if ((!cls && !object) || !call) return kvni::kNullArgument;
  if (methodId == kvni::kNotFound) return kvni::kNoMethod;
  ++context_->callLevel;
  auto* list = list_of(call);
  const std::uint32_t n = list ? list->getCount() : 0;
  // The routine gets copies of the records, so the list in call keeps its own data and can be used
  // for another call.
  std::vector<OT_DATA_NODE> args(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    OT_DATA_NODE a = list->records()[i];
    const std::uint16_t kind = a.style & OT_STYLE_REFKIND;
    if (kind == OT_STYLE_REFPKT && a.value) {
      // The called routine's frame frees the packet it is given: a packet of
      // its own designates the same place.
      const auto* p = ot_ptr<OB_REFPKT>(&a);
      OT_DATA_NODE* place = resolve(context_, &a);
      OB_REFPKT* copy = place ? ot_build_simple_refpak(context_, place, p->groupId) : nullptr;
      a.value = ot_word(copy);
    } else if (!ot_is_null(&a) && a.value) {
      // Arrays and simple values held by pointer are duplicated, since the copied record would
      // otherwise share their data with the list. Objects are passed as the same instance. For the
      // other reference kinds just double, decimal and longlong are duplicated.
      const bool deep = kind == 0 ? (ot_is_array(&a) || (ot_is_simple(a.type) && ot_storage(&a) == OT_STORE_POINTER))
                                  : (a.type == OT_DOUBLE || a.type == OT_DECIMAL || a.type == OT_LONGLONG);
      if (deep) {
        a.value = ot_word(ot_is_array(&a) ? ot_copy_array(context_, ot_ptr<void>(&a)) : ot_dup_value_data(context_, &a));
      }
    }
    args[i] = a;
  }
  auto* ret = static_cast<CKV_OwnedValue*>(call->returnValue);
  OT_DATA_NODE result{};
  // With an object the call goes to that instance, otherwise to the class. An empty argument list
  // is passed as a null pointer.
  const std::int32_t hr = object ? object->invokeStatic(nullptr, methodId, n, n ? args.data() : nullptr, &result)
                                 : ob_runtime_class_invoke_static(cls, context_, nullptr, methodId, n,
                                                                  n ? args.data() : nullptr, &result);
  // After a failed call the return value keeps what it held before. On success the old data is
  // freed first, so repeated calls with one KVCallInfo do not pile up results.
  if (hr >= 0 && ret) {
    ot_free_out_node(context_, &ret->own_);
    ret->own_ = result;
    if (!ot_is_null(&result) && result.value && ot_storage(&result) == OT_STORE_POINTER) {
      if (ot_is_array(&result)) {
        // The return value needs data of its own, which outlives the call: an array or simple
        // value is duplicated, and an object gets a reference registered at the place that holds
        // it.
        ret->own_.value = ot_word(ot_copy_array(context_, ot_ptr<void>(&result)));
      } else if (ot_is_simple(result.type)) {
        ret->own_.value = ot_word(ot_dup_value_data(context_, &result));
      } else {
        ob_insert_instance_ref(context_, ot_ptr<OB_OBJECT>(&result), reinterpret_cast<void**>(&ret->own_.value));
      }
    }
  }
  // Comes after the result is copied, because falling to level 0 runs rt_hit_level_0.
  leave_call_level(context_);
  return map_call_result(hr);
}

std::int32_t CKV_Session::InvokeClassFunction(KVClass cls, std::uint16_t methodId, KVCallInfo* call) {
  if (!cls) return kvni::kNullArgument;
  return invoke(cls, nullptr, methodId, call);
}
std::int32_t CKV_Session::InvokeObjectFunction(KVObject object, std::uint16_t methodId, KVCallInfo* call) {
  if (!object) return kvni::kNullArgument;
  return invoke(nullptr, object, methodId, call);
}
std::int32_t CKV_Session::TriggerEvent(KVObject object, std::uint16_t methodId, KVCallInfo* call) {
  if (!object) return kvni::kNullArgument;
  return invoke(nullptr, object, methodId, call);
}

}  // namespace kvvm::ext

// Creates the session on first use. The constructor stores the new session in the context, so
// later calls return the same one, and kvext_end_session deletes it.
kvvm::ext::CKV_Session* kvext_session_of(ob_this* context) {
  if (!context) return nullptr;
  if (auto* s = static_cast<kvvm::ext::CKV_Session*>(context->nativeExtSession)) return s;
  return new kvvm::ext::CKV_Session(context);
}

extern "C" void kvext_end_session(ob_this* context) {
  if (!context) return;
  // The extension libraries hear first (in their text mode), then the 8-bit form goes, then the session.
  if (auto* s = static_cast<kvvm::ext::CKV_Session*>(context->nativeExtSession)) {
    kvvm::ext::OBExtensionLibraryManager::instance().session_ended(s);
  }
  // The facade is deleted before the session. Its pointer is cleared by hand here, whereas the
  // session's destructor clears nativeExtSession itself. Deleting null is harmless, so a context
  // that never had a session or facade passes through.
  delete static_cast<kvvm::ext::CKV_SessionFacade*>(context->nativeExtFacade);
  context->nativeExtFacade = nullptr;
  delete static_cast<kvvm::ext::CKV_Session*>(context->nativeExtSession);
}

extern "C" void kvext_mark_used(ob_this* context) {
  // Does not create a session: a context without one holds nothing to mark.
  if (auto* s = context ? static_cast<kvvm::ext::CKV_Session*>(context->nativeExtSession) : nullptr) s->mark_used();
}

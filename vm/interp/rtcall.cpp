// The routine-call door: rtRoutineExec, argument matching and conversion, the
// dispatcher by routine kind, posted calls, instance creation by class name
// and the level-0 check.
#include "vm/interp/rtcall.h"

#include "vm/interp/rtdebug.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/trace/trhook.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtsteps.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obinternal.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otdll.h"
#include "vm/values/otrecord.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::rt {

namespace {

// ---- Defaults: the object manager's classes, routines and instances; what
// it does not know yet answers nothing ----
bool d_descends(ob_this*, std::uint16_t, std::uint16_t, const char16_t*) { return false; }
void* d_none(ob_this*) { return nullptr; }
bool d_app_class(ob_this*, std::uint16_t*, std::uint16_t*) { return false; }
void d_flag(ob_this*, std::int32_t) {}
bool d_false(ob_this*) { return false; }
// A function of an outside library: its declaration from the prototype, its
// entry point kept per routine.
std::int32_t call_external(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId, OT_DATA_NODE* args,
                           std::uint32_t count) {
  RoutineEntry e;
  Prototype p;
  if (!call_seams().routine_entry(s, gid, cw, routineId, &e) || !call_seams().prototype(s, gid, cw, routineId, &p))
    return 0;
  std::vector<OT_DLL_ARGDESC> descs;
  for (const Parameter& q : p.params) descs.push_back({q.type, static_cast<std::uint16_t>(q.pass)});
  const OT_DLL_DECL d{p.library, p.alias, e.returnType, descs.data(), static_cast<std::uint32_t>(descs.size())};
  void** bound = kvvm::ot::dll_bound_cell(s, gid, cw, routineId);
  // In the development environment a group that is write-locked may have had
  // its library rebuilt: its functions are bound again on every call.
  const std::int32_t mode = ob_get_mode(s);
  const bool development = mode == OB_MODE_DEVELOPMENT || mode == OB_MODE_DEV_RUN || mode == OB_MODE_PENDING_RUN ||
                           mode == OB_MODE_EXTERNAL;
  if (*bound && development && gid < s->groupTableSize &&
      static_cast<const OB_GROUP_ENTRY*>(s->groupTable)[gid].lockState == 3)
    *bound = nullptr;
  // The call consumes what its by-value arguments hold outside their
  // records; the caller's records share a variable's data, the constant
  // pool's text or the stack slot's room, which stay the caller's. Those
  // arguments go as copies of their own (the function may also write into
  // what it is handed by value without touching the variable).
  OT_DATA_NODE kept[8];
  std::vector<OT_DATA_NODE> more;
  OT_DATA_NODE* given = args;
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE& a = args[i];
    const std::uint16_t pass = i < descs.size() ? descs[i].pass : 0;
    const bool consumed = pass != 3 && !ot_is_refpkt(&a) && a.value && !ot_is_null(&a) &&
                          (ot_is_array(&a) || (ot_is_simple(a.type) && ot_storage(&a) == OT_STORE_POINTER)) &&
                          kvvm::ot::out_of_record(&a);
    if (!consumed) continue;
    if (given == args) {
      if (count <= 8) {
        std::copy(args, args + count, kept);
        given = kept;
      } else {
        more.assign(args, args + count);
        given = more.data();
      }
    }
    ot_copy_value(s, gid, &given[i], 1, 0, 0);
  }
  return ot_run_dllfunccall(s, &d, e.name, given, count, bound);
}
RpcRunner g_rpc_runner = nullptr;
std::int32_t d_rpc(ob_this* s, void* transaction, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                   OT_DATA_NODE* args, std::uint32_t count) {
  return g_rpc_runner ? g_rpc_runner(s, transaction, gid, cw, routineId, args, count) : 0;
}
// The shape of a script array: bounded with its bound pairs, or unbounded.
bool d_shape(ob_this*, void* array, ArrayShape* out) {
  if (!array || !kvvm::ob::is_narray(array)) return false;
  const auto* a = static_cast<const OB_NARRAY*>(array);
  out->bounded = a->kind == OB_NARRAY_BOUNDED;
  out->bounds.clear();
  if (out->bounded) out->bounds.assign(a->bounds, a->bounds + 2u * a->dims);
  return true;
}
// An array converted to the element type and shape of a parameter.
void* d_convert_array(ob_this* s, void* array, std::uint16_t elemType, const Parameter& to) {
  if (!array || !kvvm::ob::is_narray(array)) return nullptr;
  const bool fromBounded = static_cast<const OB_NARRAY*>(array)->kind == OB_NARRAY_BOUNDED;
  if (!to.bounded) {
    return fromBounded ? ot_convert_bounded_to_unbounded(s, array, elemType)
                       : ot_convert_unbounded_to_unbounded(s, array, elemType);
  }
  const auto dims = static_cast<std::uint16_t>(to.bounds.size() / 2);
  std::uint64_t count = dims ? 1 : 0;
  for (std::uint16_t d = 0; d < dims; ++d) {
    const std::int64_t n = static_cast<std::int64_t>(to.bounds[2 * d + 1]) - to.bounds[2 * d] + 1;
    count = n > 0 ? count * static_cast<std::uint64_t>(n) : 0;
    if (count > 0x0FFFFFFF) return nullptr;
  }
  const auto n = static_cast<std::uint32_t>(count);
  return fromBounded ? ot_convert_bounded_to_bounded(s, array, elemType, n, dims, to.bounds.data(), 0)
                     : ot_convert_unbounded_to_bounded(s, array, elemType, n, dims, to.bounds.data());
}
// The three counts the class definition keeps for its routine table.
bool d_counts(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t* size, std::uint16_t* functions,
              std::uint16_t* events) {
  OB_GROUP_DATA* g = ob_group_data(s, gid);
  if (!g || !ob_class_indirect(s, &g, &cw) || !g) return false;
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, cw);
  if (!d || !d->classDef) return false;
  *size = d->classDef->w[OB_CDEF_VTABLE];
  *functions = d->classDef->w[OB_CDEF_FUNCTIONS];
  *events = d->classDef->w[OB_CDEF_EVENTS];
  return true;
}
using MachineEntry = std::int32_t (*)(ob_this*, std::uint32_t);
MachineEntry d_machine_entry(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId) {
  OB_GROUP_DATA* g = ob_group_data(s, gid);
  if (!g || !ob_class_indirect(s, &g, &cw) || !g) return nullptr;
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s, g, cw);
  return cls ? kvvm::ob::native_handler(s, cls, routineId) : nullptr;
}

// The places a reference packet names: a record, an instance's field or an
// item of an array field.
OT_DATA_NODE* d_packet_place_real(ob_this* s, void* packet) {
  const auto* p = static_cast<const OB_REFPKT*>(packet);
  if (!p || !p->target) return nullptr;
  switch (p->kind) {
    case OB_REFPKT_PLACE: return static_cast<OT_DATA_NODE*>(p->target);
    case OB_REFPKT_FIELD: return ob_instance_lv(s, static_cast<OB_OBJECT*>(p->target), p->fieldIndex);
    case OB_REFPKT_FIELD_ITEM: {
      OT_DATA_NODE* f = ob_instance_lv(s, static_cast<OB_OBJECT*>(p->target), p->fieldIndex);
      return f && ot_is_array(f) ? ob_array_index(s, ot_ptr<void>(f), p->itemIndex + 1, nullptr) : nullptr;
    }
    default: return nullptr;
  }
}
const char16_t* d_group_name_real(ob_this* s, std::uint16_t id) { return ob_get_group_name(s, id); }

using namespace kvvm::ob;
const CallSeams kDefaults = {KV_RT_CALL_SEAMS(KV_SEAM_DEFAULT)};
const CallSeams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::rt::CallSeams", KV_RT_CALL_SEAMS, *g_seams, kDefaults);

}  // namespace

void set_rpc_runner(RpcRunner runner) { g_rpc_runner = runner; }
void run_collection(ob_this* s, std::int32_t force) { ob_run_garbage_collection(s, force); }
const CallSeams& default_call_seams() { return kDefaults; }
const CallSeams& call_seams() { return *g_seams; }
const CallSeams* install_call_seams(const CallSeams* table) {
  const CallSeams* old = g_seams;
  g_seams = table ? table : &kDefaults;
  return old;
}

namespace {

void* group_of(ob_this* s, std::uint16_t id) { return id == OB_NO_GROUP ? nullptr : kvvm::ot::seams().group_data(s, id); }

bool is_inline(const OT_DATA_NODE& n) {
  return !ot_is_array(&n) && (n.type == OT_DOUBLE || n.type == OT_DECIMAL || n.type == OT_LONGLONG);
}

// Whether argument and parameter have the same type and shape. Equal simple
// types count whatever their bounds, but never a single value against an array.
bool same(ob_this* s, const OT_DATA_NODE& a, std::uint16_t aGroup, const Parameter& p) {
  if (ot_is_array(&a) != p.array) return false;
  if (a.type != p.type) return false;
  if (ot_is_simple(a.type)) return true;
  if (aGroup != p.groupId) return false;
  if (!p.array) return true;
  ArrayShape shape;
  if (!call_seams().array_shape(s, ot_ptr<void>(&a), &shape)) return false;
  if (shape.bounded != p.bounded) return false;
  return !p.bounded || shape.bounds == p.bounds;
}

enum class Match { Accepted, Converted, Refused };

// An argument that is not of the parameter's type and shape: accepted,
// converted or refused.
Match match_other(ob_this* s, OT_DATA_NODE& a, std::uint16_t aGroup, const Parameter& p, bool refPacket) {
  if (refPacket) return Match::Refused;
  std::int32_t distance = 0;
  if (ot_check_types(s, group_of(s, p.groupId), p.type, p.array, group_of(s, aGroup), a.type, ot_is_array(&a),
                     &distance) != 0)
    return Match::Refused;
  if (ot_is_null(&a) || p.type == OT_ANY) return Match::Accepted;
  if (distance == 1) return Match::Accepted;
  if (distance != 0) return Match::Refused;
  if (p.array && ot_is_array(&a)) {
    void* converted = call_seams().convert_array(s, ot_ptr<void>(&a), p.type, p);
    if (!converted) return Match::Refused;
    a.value = ot_word(converted);
    a.type = p.type;
    return Match::Converted;
  }
  if (p.array && p.type == OT_CHARACTER && a.type == OT_STRING)
    return ot_convert_string_to_chararray(s, &a) == 1 ? Match::Converted : Match::Refused;
  if (ot_is_array(&a) && a.type == OT_CHARACTER && p.type == OT_STRING)
    return ot_convert_chararray_to_string(s, &a) == 1 ? Match::Converted : Match::Refused;
  if (!ot_is_simple(a.type) || !ot_is_simple(p.type) || a.type >= OT_SIMPLE_COUNT || p.type >= OT_SIMPLE_COUNT)
    return Match::Refused;
  OT_CONVERTER c = OT_CONVERSION_TABLE[a.type * OT_SIMPLE_COUNT + p.type];
  if (!c) return Match::Refused;
  return c(s, &a) == 1 ? Match::Converted : Match::Refused;
}

inline Match match(ob_this* s, OT_DATA_NODE& a, std::uint16_t aGroup, const Parameter& p, bool refPacket) {
  // The usual case first: a single value of the simple type declared.
  if (a.type == p.type && ot_is_simple(a.type) && !ot_is_array(&a) && !p.array) return Match::Accepted;
  return same(s, a, aGroup, p) ? Match::Accepted : match_other(s, a, aGroup, p, refPacket);
}

// An owned copy of a value (texts, blobs and pool numbers duplicated).
OT_DATA_NODE owned_copy(ob_this* s, const OT_DATA_NODE& from) {
  OT_DATA_NODE c = from;
  c.style &= static_cast<std::uint16_t>(~OT_STYLE_REFKIND);
  if (ot_type_loc(s, &c) == 1 && c.value) {
    if (ot_storage(&c) == OT_STORE_CONST) {
      ot_get_const_valptr(s, s->currentGroup, &c);
    } else {
      ot_copy_value(s, OB_NO_GROUP, &c, 1, 0, 1);
    }
  }
  return c;
}

// A call's own copy of something per argument: in the call's frame for the
// usual few arguments, on the heap past them.
template <typename T>
class CallArray {
 public:
  CallArray() = default;
  CallArray(const CallArray&) = delete;
  CallArray& operator=(const CallArray&) = delete;
  void assign(const T* first, const T* last) {
    resize(static_cast<std::size_t>(last - first));
    std::copy(first, last, data_);
  }
  void assign(std::size_t n, const T& value) {
    resize(n);
    std::fill_n(data_, n, value);
  }
  T* data() { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kInline = 8;
  void resize(std::size_t n) {
    if (n > kInline) {
      heap_ = std::make_unique<T[]>(n);
      data_ = heap_.get();
    } else {
      data_ = inline_;
    }
    size_ = n;
  }
  T inline_[kInline];  // only the first size_ items are read, each assigned first
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  std::size_t size_ = 0;
};

struct Prepared {
  CallArray<OT_DATA_NODE> args;
  // Per argument, made with the first copy or conversion: whether it is one.
  CallArray<std::uint8_t> derefCopy;
  CallArray<std::uint8_t> converted;
  bool temporaries = false;  // some argument was copied or converted
  void note_temporary() {
    if (temporaries) return;
    derefCopy.assign(args.size(), 0);
    converted.assign(args.size(), 0);
    temporaries = true;
  }
};

// What the door keeps of the object manager's answers in a session, made on
// first use: the routine entries of the routines last called and the
// prototype of the routine last checked. Each answer is kept with the
// look-up stamp read before it was asked and with the session's loader and
// system group (group ids are the loader's own), and is used only while all
// of them stand.
struct DoorKept {
  struct Key {
    std::uint64_t stamp = 0;  // 0: nothing kept
    const void* loader = nullptr;
    const void* systemGroup = nullptr;
    std::uint64_t ids = 0;  // the group id, class word and routine id, one word
    static std::uint64_t ids_of(std::uint16_t g, std::uint16_t c, std::uint16_t r) {
      return g | static_cast<std::uint64_t>(c) << 16 | static_cast<std::uint64_t>(r) << 32;
    }
    bool holds(const ob_this* s, std::uint64_t now, std::uint16_t g, std::uint16_t c, std::uint16_t r) const {
      return stamp == now && ids == ids_of(g, c, r) && loader == s->groupLoader && systemGroup == s->systemGroup;
    }
    void set(const ob_this* s, std::uint64_t now, std::uint16_t g, std::uint16_t c, std::uint16_t r) {
      stamp = now;
      loader = s->groupLoader;
      systemGroup = s->systemGroup;
      ids = ids_of(g, c, r);
    }
    bool same(const Key& o) const {
      return stamp == o.stamp && loader == o.loader && systemGroup == o.systemGroup && ids == o.ids;
    }
  };
  // The parameters of a routine whose every parameter is a simple type
  // passed by value, as its prototype declares them: a call whose every
  // argument is a plain value of its parameter's type goes in as it is.
  static constexpr std::size_t kPlainMost = 8;
  struct PlainDeclaration {
    std::uint8_t count = 0xFF;  // 0xFF: not made (or not plain)
    // Per parameter, the style and type words of an argument that goes in as
    // it is, read as one (style low, type high) under kMask.
    static constexpr std::uint32_t kMask = 0xFFFF0000u | OT_STYLE_REFKIND | OT_STYLE_ARRAY;
    std::uint32_t words[kPlainMost];
    static std::uint32_t word_of(const OT_DATA_NODE& a) {
      static_assert(offsetof(OT_DATA_NODE, type) == offsetof(OT_DATA_NODE, style) + 2);
      static_assert(std::endian::native == std::endian::little);
      std::uint32_t w;
      std::memcpy(&w, &a.style, sizeof w);
      return w;
    }
    // Whether the arguments go in as they are: their count and each type
    // equal to the declaration's, no reference kind and no array.
    [[gnu::always_inline]] bool takes(const OT_DATA_NODE* args, std::uint32_t n) const {
      if (n != count) return false;
      const auto other = [&](std::uint32_t i) { return (word_of(args[i]) & kMask) ^ words[i]; };
      std::uint32_t any = 0;
      // Straight on from the last argument: no loop for the usual few.
      switch (n) {
        case 8:
          any |= other(7);
          [[fallthrough]];
        case 7:
          any |= other(6);
          [[fallthrough]];
        case 6:
          any |= other(5);
          [[fallthrough]];
        case 5:
          any |= other(4);
          [[fallthrough]];
        case 4:
          any |= other(3);
          [[fallthrough]];
        case 3:
          any |= other(2);
          [[fallthrough]];
        case 2:
          any |= other(1);
          [[fallthrough]];
        case 1:
          any |= other(0);
          [[fallthrough]];
        default:
          break;
      }
      return any == 0;
    }
    // Made from the prototype, when it is plain.
    void make(const Prototype& proto) {
      count = 0xFF;
      const std::size_t n = proto.params.size();
      if (proto.varArgs || n > kPlainMost) return;
      for (std::size_t i = 0; i < n; ++i) {
        const Parameter& par = proto.params[i];
        if (par.pass != 0 || par.array || (par.type & 0xC000) != 0) return;
        words[i] = static_cast<std::uint32_t>(par.type) << 16;
      }
      count = static_cast<std::uint8_t>(n);
    }
  };
  // The routine entries found, by routine and class (kEntries places). An
  // entry is read in place by the calls that use it (users); a place in use
  // is not filled again until they end.
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    Key key;
    std::uint32_t users = 0;
    RoutineEntry entry;
    // Made by the first checked call that holds the entry, from the
    // prototype asked under the same key.
    PlainDeclaration plain;
    // Whether the entry is a function's whose run a kept call site's call
    // would make (kept_routine), answered with the entry.
    bool keptRun = false;
  };
  Entry entries[kEntries];
  // The prototype the checks use: its lists keep their room from call to
  // call; busy while a check reads it.
  Prototype proto;
  bool busy = false;
  Key protoKey;  // the object manager's answer in proto, when its stamp is not 0
  bool found = false;

  static DoorKept& of(RunContext& rc) {
    if (!rc.callCheck) [[unlikely]] {
      rc.callCheck = new DoorKept;
      rc.freeCallCheck = [](void* p) { delete static_cast<DoorKept*>(p); };
    }
    return *static_cast<DoorKept*>(rc.callCheck);
  }
};

// A call's use of a kept routine entry, ended with the call.
class EntryUse {
 public:
  EntryUse() = default;
  EntryUse(const EntryUse&) = delete;
  EntryUse& operator=(const EntryUse&) = delete;
  ~EntryUse() {
    if (used_) --used_->users;
  }
  const RoutineEntry* hold(DoorKept::Entry& e) {
    ++e.users;
    used_ = &e;
    return &e.entry;
  }
  // The kept entry the call reads, or null.
  DoorKept::Entry* held() const { return used_; }

 private:
  DoorKept::Entry* used_ = nullptr;
};

// The routine-entry seam's answer for the routine: the entry, or null when
// the seam found none (what it left is then in asked). The object manager's
// answer is kept, so that calls of the same few routines ask it once while
// nothing it reads changes; a routine not found is asked again.
inline const RoutineEntry* door_entry(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t cw,
                                      std::uint16_t routine, EntryUse& use, std::optional<RoutineEntry>& asked) {
  const auto seam = call_seams().routine_entry;
  if (seam != kvvm::ob::call_routine_entry) return seam(s, gid, cw, routine, &asked.emplace()) ? &*asked : nullptr;
  // The stamp is read before the look-up: a change made meanwhile leaves
  // the answer old.
  const std::uint64_t stamp = kvvm::ob::lookup_stamp();
  DoorKept::Entry& k = DoorKept::of(rc).entries[(routine ^ cw) & (DoorKept::kEntries - 1)];
  if (k.key.holds(s, stamp, gid, cw, routine)) [[likely]]
    return use.hold(k);
  if (!seam(s, gid, cw, routine, &asked.emplace())) return nullptr;
  if (!k.users) {
    k.entry = *asked;
    k.key.set(s, stamp, gid, cw, routine);
    k.plain.count = 0xFF;
    k.keptRun = !k.entry.isEvent && k.entry.classEntry && k.entry.kind <= 1 && k.entry.codeIndex != 0xFFFF;
  }
  return &*asked;
}

// The prototype a call checks its arguments against. Each session keeps one
// whose lists keep their room from call to call; the check is over before the
// routine runs, so a call made while it is still in use gets one of its own.
// The session's one holds the object manager's answer for the routine last
// asked while the look-up stamp stays where it was when that was asked, so
// that checked calls of one routine ask only once.
class CheckedPrototype {
 public:
  explicit CheckedPrototype(RunContext& rc)
      : slot_(DoorKept::of(rc)),
        kept_(!slot_.busy),
        seam_(call_seams().prototype),
        ownSeam_(seam_ == kvvm::ob::call_prototype) {
    if (kept_) {
      slot_.busy = true;
      // The object manager's prototype empties the one it fills (and one it
      // does not fill is not read); another seam is given an empty one.
      if (!ownSeam_) {
        slot_.proto.reset();
        slot_.protoKey.stamp = 0;
      }
      proto_ = &slot_.proto;
    } else {
      proto_ = &own_.emplace();
    }
  }
  ~CheckedPrototype() { release(); }
  CheckedPrototype(const CheckedPrototype&) = delete;
  CheckedPrototype& operator=(const CheckedPrototype&) = delete;
  // The prototype seam's answer for the routine, in get().
  bool ask(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine) {
    if (!kept_ || !ownSeam_) return seam_(s, gid, cw, routine, proto_);
    // The stamp is read before the look-up: a change made meanwhile leaves
    // the answer old.
    const std::uint64_t stamp = kvvm::ob::lookup_stamp();
    DoorKept& k = slot_;
    if (k.protoKey.holds(s, stamp, gid, cw, routine)) return k.found;
    k.found = seam_(s, gid, cw, routine, &k.proto);
    k.protoKey.set(s, stamp, gid, cw, routine);
    return k.found;
  }
  Prototype& get() { return *proto_; }
  // Whether get() is the object manager's answer, found and kept under key.
  bool kept_under(const DoorKept::Key& key) const {
    return kept_ && ownSeam_ && slot_.found && slot_.protoKey.same(key);
  }
  // The check is over: a call made from now on may have the session's slot.
  void release() {
    if (kept_) slot_.busy = false;
    kept_ = false;
  }

 private:
  DoorKept& slot_;
  bool kept_;
  decltype(CallSeams::prototype) seam_;
  bool ownSeam_;
  std::optional<Prototype> own_;
  Prototype* proto_ = nullptr;
};

// One argument that does not go in as it is: copied, converted or accepted
// as the parameter asks; false when refused.
[[gnu::noinline]] bool prepare_other(ob_this* s, Prepared& p, std::size_t i, const Parameter& par) {
  OT_DATA_NODE& a = p.args[i];
  const std::uint16_t kind = a.style & OT_STYLE_REFKIND;
  std::uint16_t group = a.type & 0xC000 ? OB_NO_GROUP : OB_NO_GROUP;
  Match m;
  if (kind == OT_STYLE_REFPKT) {
    OT_DATA_NODE* place = call_seams().packet_place(s, ot_ptr<void>(&a));
    if (par.pass == 1) return match(s, a, group, par, true) != Match::Refused;
    if (!place) return false;
    a = owned_copy(s, *place);
    p.note_temporary();
    p.derefCopy[i] = 1;
    if (par.pass == 3) a.style |= OT_STYLE_READONLY;
  } else if (kind == OT_STYLE_READONLY) {
    if (par.pass == 1) return false;
    if (par.pass == 0) {
      a = owned_copy(s, a);
      p.note_temporary();
      p.derefCopy[i] = 1;
    }
  } else {
    if (par.pass == 1) return false;
    if (par.pass == 3) a.style |= OT_STYLE_READONLY;
  }
  OT_DATA_NODE earlier = a;
  m = match(s, a, group, par, false);
  if (m == Match::Refused) return false;
  if (m == Match::Converted) {
    p.note_temporary();
    p.converted[i] = 1;
    // A copy of ours that was converted gives back its earlier data.
    if (p.derefCopy[i] && ot_type_loc(s, &earlier) == 1 && earlier.value != a.value) ot_free_out_node(s, &earlier);
    p.derefCopy[i] = 0;
  }
  return true;
}

// Where the arguments' check against the prototype needs more than a look:
// kPlain when every argument goes in as it is (a plain value passed by value
// to a parameter of its own simple type), kRefused when the count does not
// fit, else the index of the first argument that does not go in as it is.
constexpr std::size_t kPlain = static_cast<std::size_t>(-1);
constexpr std::size_t kRefused = static_cast<std::size_t>(-2);
std::size_t first_other(const Prototype& proto, const OT_DATA_NODE* args, std::size_t count) {
  const std::size_t declared = proto.params.size();
  if (count != declared && !(proto.varArgs && count >= declared)) return kRefused;
  const Parameter* const params = proto.params.data();
  for (std::size_t i = 0; i < declared; ++i) {
    const OT_DATA_NODE& a = args[i];
    const Parameter& par = params[i];
    // No reference kind, no array, a type word below 0x4000 (the tests in
    // one word, so that the usual case takes two branches).
    const std::uint32_t other = static_cast<std::uint32_t>((a.style & (OT_STYLE_REFKIND | OT_STYLE_ARRAY)) |
                                                           (a.type & 0xC000)) |
                                static_cast<std::uint32_t>(par.pass) | static_cast<std::uint32_t>(par.array);
    if (a.type != par.type || other != 0) [[unlikely]]
      return i;
  }
  return kPlain;
}

// The rest of the check from the first argument that does not go in as it
// is; the arguments are read from the caller's records (args), which the
// call's copies still equal.
[[gnu::noinline]] bool prepare(ob_this* s, Prepared& p, const Prototype& proto, const OT_DATA_NODE* args,
                               std::size_t first) {
  const std::size_t declared = proto.params.size();
  const Parameter* const params = proto.params.data();
  for (std::size_t i = first; i < declared; ++i) {
    const OT_DATA_NODE& a = args[i];
    const Parameter& par = params[i];
    const std::uint32_t other = static_cast<std::uint32_t>((a.style & (OT_STYLE_REFKIND | OT_STYLE_ARRAY)) |
                                                           (a.type & 0xC000)) |
                                static_cast<std::uint32_t>(par.pass) | static_cast<std::uint32_t>(par.array);
    if (a.type == par.type && other == 0) continue;
    if (!prepare_other(s, p, i, par)) return false;
  }
  return true;
}

void free_temporaries(ob_this* s, Prepared& p, bool dispatched) {
  if (!p.temporaries) return;
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    OT_DATA_NODE& a = p.args[i];
    if ((p.derefCopy[i] && !dispatched) || p.converted[i]) {
      if (ot_type_loc(s, &a) == 1 && !ot_is_refpkt(&a)) ot_free_out_node(s, &a);
    } else if (p.derefCopy[i] && dispatched && ot_type_loc(s, &a) == 1 && !ot_is_refpkt(&a)) {
      // The copy was the routine's to read; nothing kept it.
      ot_free_out_node(s, &a);
    }
  }
}

[[gnu::noinline, gnu::cold]] void set_null_return(ob_this* s, std::uint16_t type) {
  kvvm::ot::push_call_record(s, nullptr);
  ot_set_return_null(s, type ? type : static_cast<std::uint16_t>(OT_ANY));
  kvvm::ot::pop_call_record(s);
}

// A routine of an executable compiled to machine code: its entry in the
// class's native function table, called with the session and the argument
// count under the run's halt rules.
[[gnu::noinline]] std::uint32_t machine_code_call(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                                OT_DATA_NODE* args, std::uint32_t count, void* instance, const RoutineEntry* e,
                                std::uint32_t kind) {
  const auto entry = call_seams().machine_code_entry(s, gid, cw, routineId);
  if (!entry) {
    if (!kind) return RT_CALL_FAILED;
    set_null_return(s, e ? e->returnType : static_cast<std::uint16_t>(OT_ANY));
    return RT_CALL_NOTHING;
  }
  if (run_context(s).halting == 0 && s->haltFlag) return RT_CALL_FAILED;
  void* savedArgs = s->argList;
  std::uint16_t* savedPassing = s->argPassing;
  const std::uint32_t savedNext = s->argNext;
  s->argList = nullptr;
  s->argPassing = nullptr;
  s->argNext = 0;
  if (count) ot_set_arglist(s, args, nullptr);
  kvvm::ot::push_call_record(s, instance);
  void* group = group_of(s, gid);
  if (group) ob_push_curr_group(s, group);
  std::int32_t answer = entry(s, count);
  if (s->haltFlag) answer = 0;
  if (group) ob_pop_curr_group(s, 1);
  kvvm::ot::pop_call_record(s);
  s->argList = savedArgs;
  s->argPassing = savedPassing;
  s->argNext = savedNext;
  return answer ? RT_CALL_RAN : RT_CALL_FAILED;
}

// Routines that are not script code: external functions, database
// procedures and native library functions.
[[gnu::noinline]] std::uint32_t run_other_kind(ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                                               OT_DATA_NODE* args, std::uint32_t count, void* instance,
                                               const RoutineEntry& e) {
  std::uint32_t result = RT_CALL_RAN;
  switch (e.kind) {
    case 2:
      OB_TRACE(s, 30, u"Executing external function\n");
      if (!call_seams().external_call(s, gid, cw, routineId, args, count)) result = RT_CALL_FAILED;
      break;
    case 4:
      if (!instance) {
        result = RT_CALL_FAILED;
        break;
      }
      OB_TRACE(s, 30, u"Executing rpc function\n");
      if (!call_seams().rpc_call(s, instance, gid, cw, routineId, args, count)) result = RT_CALL_FAILED;
      break;
    default: {
      OB_TRACE(s, 30, u"Executing system dll function\n");
      void* savedArgs = s->argList;
      std::uint16_t* savedPassing = s->argPassing;
      std::uint32_t savedNext = s->argNext;
      if (count) ot_set_arglist(s, args, nullptr);
      std::int32_t answer = call_seams().native_call(s, gid, cw, routineId, count);
      s->argList = savedArgs;
      s->argPassing = savedPassing;
      s->argNext = savedNext;
      if (answer < 0 && e.kind == 3) {
        // A built-in runs only through its dispatch entry.
        OB_TRACE(s, 0, u"Internal Error: We should never be executing an OB_SYSTEM_FUNC_DEF\n");
        kvvm::ot::seams().internal_error(s, u"We should never be executing an OB_SYSTEM_FUNC_DEF", "rtevthnd", 1069);
        result = RT_CALL_FAILED;
      } else if (answer < 0) {
        result = RT_CALL_NOTHING;
      } else if (answer == 0 || s->haltFlag) {
        result = RT_CALL_FAILED;
      }
      break;
    }
  }
  return result;
}

// The application object's close event runs during a halt; its destroy
// event ends stepping. True for the close event of a halt.
[[gnu::noinline]] bool app_event_begins(ob_this* s, const RoutineEntry& e) {
  std::u16string name = e.name ? e.name : u"";
  for (char16_t& ch : name)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  if (name == u"close" && run_context(s).halting) {
    s->haltFlag = 0;
    s->closeNesting++;
    return true;
  }
  if (name == u"destroy") s->debuggerStepMode = 0;
  return false;
}

}  // namespace

namespace {

// What of the door a call may do without its seams: the open and close of
// the routine (the object manager's own open and close seams), the turn of
// the current group (the object manager's and the values' own group seams).
enum : unsigned { kOwnOpen = 1, kOwnGroups = 2 };

// rt_run_pcode of a routine the door opened. When rt_run_pcode would run the
// block translated and untraced, which is read here as it reads it (the
// session's trace off, the recorder's and the debugger lists' seams their
// defaults, read inline, no run pending), the run is the one a kept call
// makes: its jump buffer is armed only for a block whose steps may leave
// the loop's own code.
[[gnu::always_inline]] inline std::int32_t run_opened(ob_this* s, RunContext& rc, void* classEntry,
                                                      const PcodeBlock* block) {
  const Seams& sm = seams();
  if (sm.recorder_on == session_recorder_on && sm.debugger_lists == debugger_lists &&
      !(s->trace && s->trace->active) && !(s->profilingTrace && s->tracingActive && sm.recorder_wants_lines(s)) &&
      s->mode != OB_MODE_PENDING_RUN && !(rc.debug && debugger_lists(s)) && translated_runs()) [[likely]]
    return run_translated(s, rc, classEntry, block);
  return rt_run_pcode(s, classEntry, block);
}

// translated_runs read in place (the environment is read once, then the
// word answers).
[[gnu::always_inline]] inline bool translated_runs_inline() {
  const int on = g_translated_runs.load(std::memory_order_relaxed);
  return on > 0 || (on < 0 && read_translated_runs());
}

// Whether the door's own call of a script function may run it as a kept
// call site's call does (run_door_kept): while dispatch would run it
// untraced and its run would be the one run_opened hands to
// run_translated. The routine-entry, open, close and group seams are the
// caller's to have checked.
[[gnu::always_inline]] inline bool door_runs_kept(ob_this* s, const RunContext& rc) {
  const Seams& sm = seams();
  return !kvvm::trace::wants(s, 1) && sm.recorder_on == session_recorder_on && sm.debugger_lists == debugger_lists &&
         !(s->trace && s->trace->active) && !(s->profilingTrace && s->tracingActive && sm.recorder_wants_lines(s)) &&
         s->mode != OB_MODE_PENDING_RUN && !(rc.debug && debugger_lists(s)) && translated_runs_inline();
}

// dispatch's run of a script routine: opened with its arguments, run with
// its group current and closed, through the door's seams or without those
// that Own says are the object manager's own. RT_CALL_RAN, RT_CALL_NOTHING
// or RT_CALL_FAILED.
template <unsigned Own>
[[gnu::always_inline]] inline std::uint32_t run_script(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t cw,
                                                       std::uint16_t routineId, OT_DATA_NODE* args, std::uint32_t count,
                                                       void* instance, const RoutineEntry& e, std::uint32_t callKind) {
  void* classEntry = nullptr;
  const PcodeBlock* block;
  if constexpr ((Own & kOwnOpen) != 0) {
    block = e.classEntry ? kvvm::ob::open_known_routine(s, args, count, &classEntry, e)
                         : kvvm::ob::call_open_routine(s, gid, cw, routineId, args, count, instance, &classEntry, e);
  } else {
    block = call_seams().open_routine(s, gid, cw, routineId, args, count, instance, &classEntry, e);
  }
  if (!block) return RT_CALL_NOTHING;
  // After the door's own opening, its trace check stands for the line's (as
  // for a kept call's line): made just before on this thread, it answers as
  // a second one would.
  if ((Own & kOwnOpen) == 0 || kvvm::ob::opened_traced(s))
    OB_TRACE(s, callKind == 2 ? 33 : 30, callKind == 2 ? u"Executing event %s\n" : u"Executing function %s\n", e.name);
  const bool closeEvent =
      callKind == 2 && instance && instance == call_seams().app_object(s) && app_event_begins(s, e);
  std::int32_t r;
  if constexpr ((Own & kOwnGroups) != 0) {
    std::uint64_t kept;
    void* group = kvvm::ob::group_for_turn(s, gid, &kept);
    if (group) kvvm::ob::turn_group(s, group);
    r = run_opened(s, rc, classEntry, block);
    if (group) kvvm::ob::turn_group_back(s, group, gid, kept);
  } else {
    void* group = group_of(s, gid);
    if (group) ob_push_curr_group(s, group);
    r = rt_run_pcode(s, classEntry, block);
    if (group) ob_pop_curr_group(s, 1);
  }
  // The debugger hears of watches on the routine's locals while they still live.
  if (rc.debug && debugger_lists(s)) rt_dbg_watch_scope_end(s);
  if constexpr ((Own & kOwnOpen) != 0) {
    kvvm::ob::close_door_activation(s);
  } else {
    call_seams().close_routine(s);
  }
  if (closeEvent && --s->closeNesting == 0) {
    s->haltFlag = 1;
    run_context(s).halting = 0;
  }
  return r < 0 ? RT_CALL_FAILED : RT_CALL_RAN;
}

}  // namespace

namespace {

// Whether the group seams that a door's run turns the current group with are
// the object manager's and the values' own.
[[gnu::always_inline]] inline bool own_groups() {
  return kvvm::ob::door_turns_groups() && kvvm::ot::seams().group_data == kvvm::ot::g_default_seams.group_data;
}

// The door's own parts that a call of routine_exec may take (kOwnOpen,
// kOwnGroups).
[[gnu::always_inline]] inline unsigned door_own() {
  if (!own_groups()) return 0;
  const CallSeams& seams = call_seams();
  return seams.open_routine == kvvm::ob::call_open_routine && seams.close_routine == kvvm::ob::call_close_routine
             ? kOwnOpen | kOwnGroups
             : kOwnGroups;
}

}  // namespace

bool own_door() {
  return call_seams().open_routine == kvvm::ob::call_open_routine &&
         call_seams().close_routine == kvvm::ob::call_close_routine && own_groups();
}

namespace {

// hit_level_0 for a call that ends at level 0 (or at a nested loop's): with
// no pending exception and the object manager's own collection seam, a
// collection that would not start is not asked for.
[[gnu::always_inline]] inline void level_0_reached(ob_this* s, RunContext& rc) {
  if (!rc.pendingException && call_seams().collect_garbage == run_collection && ob_collection_idle(s)) [[likely]]
    return;
  hit_level_0(s, rc);
}

// dispatch's work, made in place where routine_exec runs a routine it found.
[[gnu::always_inline]] inline std::uint32_t dispatch_inline(ob_this* s, RunContext& rc, std::uint16_t gid,
                                                            std::uint16_t cw, std::uint16_t routineId,
                                                            OT_DATA_NODE* args, std::uint32_t count, void* instance,
                                                            const RoutineEntry& e, std::uint32_t callKind,
                                                            unsigned own) {
  std::uint32_t result = RT_CALL_RAN;
  kvvm::ot::push_call_record(s, instance);
  s->callLevel++;
  // Script and external routines enter the session's trace; built-ins do
  // not, so that the trace built-ins never leave an exit without its entry.
  const bool traced = e.kind <= 2 && kvvm::trace::wants(s, 1);
  if (traced) kvvm::trace::report_routine(s, 1, gid, cw, routineId, instance);
  switch (e.kind) {
    case 0:
    case 1:
      switch (own) {
        case kOwnOpen | kOwnGroups:
          result = run_script<kOwnOpen | kOwnGroups>(s, rc, gid, cw, routineId, args, count, instance, e, callKind);
          break;
        case kOwnGroups:
          result = run_script<kOwnGroups>(s, rc, gid, cw, routineId, args, count, instance, e, callKind);
          break;
        default:
          result = run_script<0>(s, rc, gid, cw, routineId, args, count, instance, e, callKind);
          break;
      }
      break;
    default:
      result = run_other_kind(s, gid, cw, routineId, args, count, instance, e);
      break;
  }
  if (traced && kvvm::trace::wants(s, 1)) kvvm::trace::report_routine(s, 2, gid, cw, routineId, instance);
  if (s->callLevel == 0) {
    if (s->exprStackBase) s->exprStackTop = s->exprStackBase;
    if (!(e.kind <= 1 && routineId <= 1)) call_seams().collect_garbage(s, 0);
  } else {
    s->callLevel--;
    if (s->callLevel == 0 || (!rc.levelStack.empty() && s->callLevel == rc.levelStack.back())) level_0_reached(s, rc);
  }
  kvvm::ot::pop_call_record(s);
  return result;
}

}  // namespace

std::uint32_t dispatch(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                       OT_DATA_NODE* args, std::uint32_t count, void* instance, const RoutineEntry& e,
                       std::uint32_t callKind, bool own) {
  return dispatch_inline(s, rc, gid, cw, routineId, args, count, instance, e, callKind,
                         own ? kOwnOpen | kOwnGroups : 0);
}

}  // namespace kvvm::rt

using namespace kvvm::rt;

namespace kvvm::rt {
namespace {

// What routine_exec knows of the call once it has the routine's entry.
struct DoorCall {
  std::uint16_t gid;
  std::uint16_t cw;
  std::uint16_t routineId;
  bool haveEntry;
  void* instance;
  OT_DATA_NODE* args;  // the caller's records
  std::uint32_t count;
  std::uint32_t kind;
  std::uint32_t check;
  const RoutineEntry* entry;  // the answer, or what the seam left
};

// Runs the routine found for a call with the arguments it is given (the
// call's own copies): code compiled to machine code from the class's native
// table, a routine that has no code as nothing (a null return value when the
// call wants one), any other through dispatch. RT_CALL_RAN, RT_CALL_NOTHING
// or RT_CALL_FAILED; dispatched set when the routine was handed on.
[[gnu::always_inline]] inline std::uint32_t door_run(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t cw,
                                                     std::uint16_t routineId, OT_DATA_NODE* given, std::uint32_t count,
                                                     void* instance, const RoutineEntry* found,
                                                     const RoutineEntry& entry, std::uint32_t kind, unsigned own,
                                                     bool* dispatched) {
  if (s->executableKind == 1) {
    // Code compiled to machine code runs from the class's native table.
    *dispatched = true;
    return machine_code_call(s, gid, cw, routineId, given, count, instance, found, kind);
  }
  if (!found || (entry.codeIndex == 0xFFFF && entry.kind <= 1)) {
    // No entry, or a script routine without code: nothing to run.
    if (kind) set_null_return(s, found ? entry.returnType : static_cast<std::uint16_t>(OT_ANY));
    return RT_CALL_NOTHING;
  }
  *dispatched = true;
  return dispatch_inline(s, rc, gid, cw, routineId, given, count, instance, entry, kind ? 2 : 1, own);
}
inline std::uint32_t door_run(ob_this* s, RunContext& rc, const DoorCall& c, OT_DATA_NODE* given, bool* dispatched) {
  return door_run(s, rc, c.gid, c.cw, c.routineId, given, c.count, c.instance, c.haveEntry ? c.entry : nullptr,
                  *c.entry, c.kind, door_own(), dispatched);
}

[[gnu::noinline, gnu::cold]] std::uint32_t door_refused(ob_this* s, const DoorCall& c) {
  if (!c.kind) _rt_formatted_error(s, 20551, c.haveEntry ? c.entry->name : u"");
  return RT_CALL_REFUSED;
}

// routine_exec for a call whose arguments are not all taken as they are
// (copied, converted or checked further from the first such, first, against
// the prototype checked already, when checked is not null) or that passes
// more than the usual few: the records of each copy and conversion kept
// for the end of the call.
[[gnu::noinline]] std::uint32_t door_prepared(ob_this* s, RunContext& rc, const DoorCall& c,
                                              CheckedPrototype* checked, std::size_t first) {
  Prepared p;
  if (c.count) p.args.assign(c.args, c.args + c.count);
  bool refused = false;
  if (checked) {
    refused = !prepare(s, p, checked->get(), c.args, first);
    checked->release();
  } else if (c.check == 1) {
    CheckedPrototype proto(rc);
    if (!proto.ask(s, c.gid, c.cw, c.routineId)) {
      refused = true;
    } else {
      first = first_other(proto.get(), c.args, c.count);
      refused = first == kRefused || (first != kPlain && !prepare(s, p, proto.get(), c.args, first));
    }
  }
  bool dispatched = false;
  const std::uint32_t result =
      refused ? door_refused(s, c) : door_run(s, rc, c, p.args.empty() ? nullptr : p.args.data(), &dispatched);
  // The copies and conversions made for the call go, whether it ran or not.
  free_temporaries(s, p, dispatched);
  return result;
}

// The usual few arguments, whose copies a call keeps on its frame.
constexpr std::uint32_t kFew = 8;

// routine_exec once its call-scoped state is set up: the routine's entry
// (the caller's, or the routine-entry seam's answer), the arguments checked
// and copied, and the run, for a call that does not take the door's straight
// way (straight_entry): in place for a call with the caller's entry, and
// door_general for the others.
[[gnu::always_inline]] inline std::uint32_t door_steps(ob_this* s, RunContext& rc, const RT_CALL_TARGET& target,
                                                       std::uint16_t gid, std::uint16_t cw, void* instance,
                                                       OT_DATA_NODE* args, std::uint32_t count, std::uint16_t routineId,
                                                       std::uint32_t kind, std::uint32_t check,
                                                       const RoutineEntry* known) {
  // The entry the caller holds, or the routine-entry seam's answer.
  std::optional<RoutineEntry> asked;
  EntryUse use;
  const RoutineEntry* found = known && target.mode != 0 ? known : nullptr;
  if (!found) found = door_entry(s, rc, gid, cw, routineId, use, asked);
  // Without the caller's entry the seam was asked: asked holds what it left.
  const RoutineEntry& entry = found ? *found : *asked;
  const auto call = [&] {
    return DoorCall{gid, cw, routineId, found != nullptr, instance, args, count, kind, check, &entry};
  };
  // The arguments. The call's own copies of the usual few, each taken as
  // it is, live on this frame; any other call keeps its records of copies and
  // conversions (door_prepared).
  if (count > kFew) [[unlikely]]
    return door_prepared(s, rc, call(), nullptr, 0);
  std::size_t first = kPlain;
  DoorKept::Entry* const held = use.held();
  // A kept entry whose prototype declares plain parameters takes plain
  // arguments of their types without asking for the prototype again: the
  // declaration was made under the entry's key, which still stands.
  if (check == 1 && !(held && held->plain.takes(args, count) && call_seams().prototype == kvvm::ob::call_prototype)) {
    CheckedPrototype proto(rc);
    first = proto.ask(s, gid, cw, routineId) ? first_other(proto.get(), args, count) : kRefused;
    if (held && held->plain.count == 0xFF && proto.kept_under(held->key)) held->plain.make(proto.get());
    if (first != kPlain && first != kRefused) return door_prepared(s, rc, call(), &proto, first);
  }
  if (first == kRefused) [[unlikely]]
    return door_refused(s, call());
  const unsigned own = door_own();
  OT_DATA_NODE few[kFew];
  OT_DATA_NODE* given = nullptr;
  if (count && found && entry.kind <= 1 && (own & kOwnOpen) && s->executableKind != 1) {
    // The door's own open of a script routine reads each argument once, into
    // the routine's frame, and keeps nothing of the records it was given.
    given = args;
  } else if (count) {
    for (std::uint32_t i = 0; i < count; ++i) few[i] = args[i];
    given = few;
  }
  bool dispatched = false;  // nothing of the call's own to give back either way
  return door_run(s, rc, gid, cw, routineId, given, count, instance, found, entry, kind, own, &dispatched);
}
[[gnu::noinline]] std::uint32_t door_general(ob_this* s, RunContext& rc, const RT_CALL_TARGET& target,
                                             std::uint16_t gid, std::uint16_t cw, void* instance, OT_DATA_NODE* args,
                                             std::uint32_t count, std::uint16_t routineId, std::uint32_t kind,
                                             std::uint32_t check) {
  return door_steps(s, rc, target, gid, cw, instance, args, count, routineId, kind, check, nullptr);
}

// The kept entry of the routine when the call may take the door's straight
// way, else null: the object manager's routine-entry seam, whose answer for
// the routine is kept and still stands; a script routine with code, not
// compiled to machine code; the usual few arguments and, for a checked
// call, each taken as it is by the entry's plain declaration while the
// prototype seam is the object manager's own. Such a call is what
// door_general makes of it with the kept entry, no prototype asked and the
// caller's records given to the routine as they are; nothing is asked or
// changed here.
[[gnu::always_inline]] inline DoorKept::Entry* straight_entry(ob_this* s, RunContext& rc, std::uint16_t gid,
                                                              std::uint16_t cw, std::uint16_t routineId,
                                                              const OT_DATA_NODE* args, std::uint32_t count,
                                                              std::uint32_t check) {
  if (!rc.callCheck || count > kFew || call_seams().routine_entry != kvvm::ob::call_routine_entry) return nullptr;
  // The stamp is read before the key is compared, as door_entry reads it.
  const std::uint64_t stamp = kvvm::ob::lookup_stamp();
  DoorKept::Entry& k = static_cast<DoorKept*>(rc.callCheck)->entries[(routineId ^ cw) & (DoorKept::kEntries - 1)];
  if (!k.key.holds(s, stamp, gid, cw, routineId)) return nullptr;
  if (k.entry.kind > 1 || k.entry.codeIndex == 0xFFFF || s->executableKind == 1) return nullptr;
  if (check == 1 && !(k.plain.takes(args, count) && call_seams().prototype == kvvm::ob::call_prototype)) return nullptr;
  return &k;
}

// CallScope's keeping of the caller's context word and halt, for a call
// with nothing suspended, and the hold of a kept entry, for door_exec's
// run of a kept function.
class StraightScope {
 public:
  StraightScope(ob_this* s, ErrorState& err, std::uint32_t callerContext, DoorKept::Entry& k)
      : s_(s), err_(err), k_(k), savedCaller_(err.callerContext), savedHalted_(s->haltFlag) {
    err.callerContext = callerContext;
    s->haltFlag = 0;
    ++k.users;
  }
  ~StraightScope() {
    --k_.users;
    err_.callerContext = savedCaller_;
    if (!s_->haltFlag) s_->haltFlag = savedHalted_;
  }
  StraightScope(const StraightScope&) = delete;
  StraightScope& operator=(const StraightScope&) = delete;

 private:
  ob_this* s_;
  ErrorState& err_;
  DoorKept::Entry& k_;
  std::uint32_t savedCaller_;
  std::int32_t savedHalted_;
};

// routine_exec without the caller's entry, as rtRoutineExec makes it.
[[gnu::always_inline]] inline std::uint32_t door_exec(ob_this* s, const RT_CALL_TARGET& target, OT_DATA_NODE* args,
                                          std::uint32_t count, std::uint16_t routineId, std::uint32_t kind,
                                          std::uint32_t check) {
  // The class of the call: the target's own, or its instance's.
  std::uint16_t gid = static_cast<std::uint16_t>(target.classHandle);
  std::uint16_t cw = static_cast<std::uint16_t>(target.classHandle >> 16);
  void* instance = target.mode == 1 ? nullptr : target.instance;
  if (target.mode == 0 && (!instance || !call_seams().instance_class(s, instance, &gid, &cw))) return RT_CALL_FAILED;
  RunContext& rc = run_context(s);
  // The straight way: the kept entry's routine run as dispatch runs it with
  // the door's own open, close and group turn. What it reads is asked before
  // the call-scoped state is set up, which changes none of it (the
  // suspension's seam is asked, which answers only) unless it lifts the
  // window layer's suspension: window code then runs first, and the call
  // goes the general way. The entry is held from here on.
  DoorKept::Entry* const k = straight_entry(s, rc, gid, cw, routineId, args, count, check);
  const bool own = k && door_own() == (kOwnOpen | kOwnGroups);
  // A function whose run a kept call site's call would make is run so, in
  // one activation, while the suspension seam is its default (nothing is
  // suspended): the call-scoped state CallScope keeps is kept here, the
  // entry held for the run.
  if (own && !kind && k->keptRun && call_seams().suspended == d_false && door_runs_kept(s, rc)) [[likely]] {
    const StraightScope scope(s, rc.err, target.callerContext, *k);
    return run_door_kept(s, rc, gid, routineId, count ? args : nullptr, count, instance, k->entry);
  }
  EntryUse use;
  const RoutineEntry* const straight = own ? use.hold(*k) : nullptr;
  // Call-scoped state, given back when the call returns. The suspension seam's
  // default answers that nothing is suspended without being asked.
  CallScope scope(s, rc, target.callerContext, call_seams().suspended == d_false);
  if (straight && !scope.lifted())
    return dispatch_inline(s, rc, gid, cw, routineId, count ? args : nullptr, count, instance, *straight,
                           kind ? 2 : 1, kOwnOpen | kOwnGroups);
  return door_general(s, rc, target, gid, cw, instance, args, count, routineId, kind, check);
}

[[gnu::noinline]] std::uint32_t door_exec_other(ob_this* s, const RT_CALL_TARGET& target, OT_DATA_NODE* args,
                                                std::uint32_t count, std::uint16_t routineId, std::uint32_t kind,
                                                std::uint32_t check) {
  return door_exec(s, target, args, count, routineId, kind, check);
}

}  // namespace
}  // namespace kvvm::rt

std::uint32_t kvvm::rt::routine_exec(ob_this* s, const RT_CALL_TARGET& target, OT_DATA_NODE* args, std::uint32_t count,
                                     std::uint16_t routineId, std::uint32_t kind, std::uint32_t check,
                                     const RoutineEntry* known) {
  // A call without the caller's entry (an instance's call asks its class).
  if (!known || target.mode == 0) return rtRoutineExec(s, target, args, count, routineId, kind, check);
  // The class of the call: the target's own.
  const auto gid = static_cast<std::uint16_t>(target.classHandle);
  const auto cw = static_cast<std::uint16_t>(target.classHandle >> 16);
  void* instance = target.mode == 1 ? nullptr : target.instance;
  RunContext& rc = run_context(s);
  // Call-scoped state, given back when the call returns.
  CallScope scope(s, rc, target.callerContext, call_seams().suspended == d_false);
  return door_steps(s, rc, target, gid, cw, instance, args, count, routineId, kind, check, known);
}

extern "C" {

std::uint32_t rtRoutineExec(ob_this* s, RT_CALL_TARGET target, OT_DATA_NODE* args, std::uint32_t count,
                            std::uint16_t routineId, std::uint32_t kind, std::uint32_t check) {
  // The kept function's run, as door_exec makes it, in a frame that holds
  // only what it needs; any other call is door_exec's.
  if (target.mode != 0 && !kind) [[likely]] {
    const auto gid = static_cast<std::uint16_t>(target.classHandle);
    const auto cw = static_cast<std::uint16_t>(target.classHandle >> 16);
    RunContext& rc = run_context(s);
    DoorKept::Entry* const k = straight_entry(s, rc, gid, cw, routineId, args, count, check);
    if (k && k->keptRun && door_own() == (kOwnOpen | kOwnGroups) && call_seams().suspended == d_false &&
        door_runs_kept(s, rc)) [[likely]] {
      const StraightScope scope(s, rc.err, target.callerContext, *k);
      return run_door_kept(s, rc, gid, routineId, count ? args : nullptr, count,
                           target.mode == 1 ? nullptr : target.instance, k->entry);
    }
  }
  return door_exec_other(s, target, args, count, routineId, kind, check);
}

}  // extern "C"

namespace {

bool resolve(ob_this* s, const RT_CALL_TARGET& t, std::uint16_t* gid, std::uint16_t* cw) {
  *gid = static_cast<std::uint16_t>(t.classHandle);
  *cw = static_cast<std::uint16_t>(t.classHandle >> 16);
  if (t.mode == 0) return t.instance && call_seams().instance_class(s, t.instance, gid, cw);
  return true;
}

template <typename T>
T* pool_array(ob_this* s, std::size_t n) {
  if (!n) return nullptr;
  void* p = kvstg_alc(s->storage, static_cast<std::uint32_t>(n * sizeof(T)), s->lvaluePool);
  if (p) std::memset(p, 0, n * sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace

extern "C" {

std::int32_t rtRoutineInfo(ob_this* s, RT_CALL_TARGET target, std::uint16_t routineId, RT_CALL_INFO* info) {
  std::memset(info, 0, sizeof *info);
  std::uint16_t gid, cw;
  RoutineEntry e;
  if (!resolve(s, target, &gid, &cw) || !call_seams().routine_entry(s, gid, cw, routineId, &e)) return 0;
  Prototype proto;
  call_seams().prototype(s, gid, cw, routineId, &proto);
  info->groupId = gid;
  info->name = e.name && e.name[0] == u'+' ? e.name + 1 : e.name;
  info->alias = proto.alias;
  info->libraryName = proto.library;
  info->returnType = e.returnType;
  info->argCount = static_cast<std::uint32_t>(proto.params.size());
  info->isEvent = e.isEvent ? 1 : 0;
  info->declarationFlags = proto.declarationFlags & 3;
  info->varArgs = proto.varArgs ? 1 : 0;
  info->systemEventName = proto.systemEvent;
  if (info->argCount) {
    info->args = pool_array<OT_DATA_NODE>(s, info->argCount);
    info->paramNames = pool_array<const char16_t*>(s, info->argCount);
    if (!info->args || !info->paramNames) {
      rtFreeInfo(s, info);
      return 0;
    }
    for (std::uint32_t i = 0; i < info->argCount; ++i) {
      const Parameter& p = proto.params[i];
      std::uint16_t kind = p.pass == 1 ? OT_STYLE_REFPKT : p.pass == 3 ? OT_STYLE_READONLY : 0;
      info->args[i] = OT_DATA_NODE{0, static_cast<std::uint16_t>(kind | (p.array ? OT_STYLE_ARRAY : 0)), p.type};
      info->paramNames[i] = i < proto.names.size() ? proto.names[i] : nullptr;
    }
    if (!proto.classNames.empty()) {
      info->classNames = pool_array<const char16_t*>(s, proto.classNames.size());
      for (std::size_t i = 0; info->classNames && i < proto.classNames.size(); ++i)
        info->classNames[i] = proto.classNames[i];
    }
  }
  return 1;
}

void rtFreeInfo(ob_this* s, RT_CALL_INFO* info) {
  if (info->args) kvstg_fee(s->storage, info->args);
  if (info->paramNames) kvstg_fee(s->storage, info->paramNames);
  if (info->classNames) kvstg_fee(s->storage, info->classNames);
  info->args = nullptr;
  info->paramNames = nullptr;
  info->classNames = nullptr;
}

std::int32_t rtInitializeInfoForCall(ob_this* s, RT_CALL_INFO* info) {
  for (std::uint32_t i = 0; i < info->argCount; ++i) {
    OT_DATA_NODE& a = info->args[i];
    if ((a.style & OT_STYLE_REFKIND) != OT_STYLE_REFPKT) {
      a.style |= OT_STYLE_NULL;
      continue;
    }
    auto* var = static_cast<OT_DATA_NODE*>(kvstg_alc(s->storage, sizeof(OT_DATA_NODE), s->lvaluePool));
    if (!var) return 0;
    *var = a;
    var->style = static_cast<std::uint16_t>((var->style & ~OT_STYLE_REFKIND) | OT_STYLE_NULL);
    std::uint16_t style = 0, type = 0;
    void* packet = kvvm::rt::seams().build_refpak(s, var, OB_NO_GROUP, &style, &type);
    if (!packet) {
      kvstg_fee(s->storage, var);
      return 0;
    }
    a.value = ot_word(packet);
    a.style = OT_STYLE_REFPKT;
  }
  return 1;
}

std::int32_t rtCleanupInfoAfterCall(ob_this* s, RT_CALL_INFO* info) {
  for (std::uint32_t i = 0; i < info->argCount; ++i) {
    OT_DATA_NODE& a = info->args[i];
    if (!ot_is_refpkt(&a) || !a.value) continue;
    OT_DATA_NODE* place = call_seams().packet_place(s, ot_ptr<void>(&a));
    if (place) {
      ot_free_out_node(s, place);
      kvstg_fee(s->storage, place);
    }
    kvvm::rt::seams().free_refpak(s, ot_ptr<void>(&a));
    a.value = 0;
  }
  return 1;
}

}  // extern "C"

namespace {

// The search by name and argument types on group ids: found, with the
// declaring class, the routine and whether its script exists (an event's
// script; always for a function); else the prototype search's failure code.
bool search_ids(ob_this* s, std::uint16_t* gid, std::uint16_t* cw, const char16_t* name, const OT_DATA_NODE* args,
                std::uint32_t count, std::uint32_t eventFlag, std::uint16_t* routineId, std::int32_t* failure,
                bool* scriptExists) {
  *failure = 1;
  *scriptExists = false;
  std::uint16_t routine = 0xFFFF;
  if (!call_seams().proto_search(s, gid, cw, name, args, count, eventFlag, &routine, failure) || *failure) {
    if (!*failure) *failure = 1;
    return false;
  }
  *routineId = routine;
  *scriptExists = eventFlag != 1 || call_seams().event_script_exists(s, *gid, *cw, routine);
  return true;
}

bool search_core(ob_this* s, std::uint16_t* gid, std::uint16_t* cw, const char16_t* name, const OT_DATA_NODE* args,
                 std::uint32_t count, std::uint32_t eventFlag, std::uint16_t* routineId, bool* scriptExists) {
  std::int32_t failure = 0;
  return search_ids(s, gid, cw, name, args, count, eventFlag, routineId, &failure, scriptExists);
}

}  // namespace

extern "C" {

std::int32_t rt_routine_srch_core(ob_this* s, void** groupData, std::uint16_t* classWord, const char16_t* name,
                                  OT_DATA_NODE* args, std::uint32_t count, std::uint32_t eventFlag,
                                  std::uint16_t* protoAnswer, std::uint16_t* routineId, std::uint32_t* protoWord,
                                  std::int32_t* scriptExists, std::int32_t* failure, std::uint16_t* protoWord2) {
  if (scriptExists) *scriptExists = 0;
  if (protoWord) *protoWord = 0;
  if (protoWord2) *protoWord2 = 0;
  if (protoAnswer) *protoAnswer = 0xFFFF;
  auto* g = groupData ? static_cast<OB_GROUP_DATA*>(*groupData) : nullptr;
  std::int32_t code = 1;
  bool script = false;
  std::uint16_t routine = 0xFFFF;
  std::uint16_t gid = g ? g->groupId : OB_NO_GROUP;
  const bool found =
      g && classWord && search_ids(s, &gid, classWord, name, args, count, eventFlag, &routine, &code, &script);
  if (failure) *failure = code;
  if (!found) return 0;
  *groupData = ob_group_data(s, gid);
  if (routineId) *routineId = routine;
  if (protoAnswer) *protoAnswer = routine;
  if (scriptExists) *scriptExists = script ? 1 : 0;
  return 1;
}

std::int32_t rt_routine_srch_target(ob_this* s, const char16_t* name, RT_CALL_TARGET target, OT_DATA_NODE* args,
                                    std::uint32_t count, std::uint32_t kind, RT_CALL_TARGET* resolved,
                                    std::uint16_t* routineId) {
  std::uint16_t gid, cw;
  bool script = false;
  *routineId = 0xFFFF;
  if (!resolve(s, target, &gid, &cw) || !search_core(s, &gid, &cw, name, args, count, kind ? 1 : 0, routineId, &script))
    return 0;
  *resolved = target;
  resolved->classHandle = static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(cw) << 16);
  if (resolved->mode == 0) resolved->mode = 2;
  return 1;
}

std::uint32_t rtRoutineExecByName(ob_this* s, const char16_t* name, RT_CALL_TARGET target, OT_DATA_NODE* args,
                                  std::uint32_t count, std::uint32_t kind, std::uint32_t check) {
  std::uint16_t routineId = 0xFFFF;
  RT_CALL_TARGET resolved{};
  if (!rt_routine_srch_target(s, name, target, args, count, kind, &resolved, &routineId)) {
    _rt_formatted_error(s, 20551, name ? name : u"");
    return RT_CALL_REFUSED;
  }
  return rtRoutineExec(s, resolved, args, count, routineId, kind, check);
}

std::int32_t rtRoutineSearch(ob_this* s, RT_CALL_TARGET target, const char16_t* name, OT_DATA_NODE* args,
                             std::uint32_t count, std::uint32_t kind, std::uint16_t* routineId) {
  *routineId = 0xFFFF;
  std::uint16_t gid, cw;
  bool script = false;
  if (!resolve(s, target, &gid, &cw) || !search_core(s, &gid, &cw, name, args, count, kind, routineId, &script)) {
    *routineId = 0xFFFF;
    return 0;
  }
  if (kind == 1 && !script) {
    *routineId = 0xFFFF;
    return 0;
  }
  return 1;
}

std::int32_t rtRoutineCount(ob_this* s, RT_CALL_TARGET target, std::uint16_t* size, std::uint16_t* functions,
                            std::uint16_t* events) {
  *size = *functions = *events = 0;
  std::uint16_t gid, cw;
  if (resolve(s, target, &gid, &cw)) call_seams().routine_counts(s, gid, cw, size, functions, events);
  return 1;
}

std::int32_t rtReferenceArgCreate(ob_this* s, OT_DATA_NODE* out, const RT_REFERENCE_SOURCE* source) {
  OT_DATA_NODE* var = source ? source->variable : nullptr;
  if (!var) return 0;
  std::uint16_t style = 0, type = 0;
  void* packet = kvvm::rt::seams().build_refpak(s, var, OB_NO_GROUP, &style, &type);
  if (!packet) return 0;
  out->value = ot_word(packet);
  out->style = static_cast<std::uint16_t>((var->style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT);
  out->type = var->type;
  return 1;
}

std::int32_t rtReferenceArgFree(ob_this* s, OT_DATA_NODE* node) {
  if (node && ot_is_refpkt(node) && node->value) kvvm::rt::seams().free_refpak(s, ot_ptr<void>(node));
  if (node) node->value = 0;
  return 1;
}

void rtDataCopy(ob_this* s, OT_DATA_NODE* destination, const OT_DATA_NODE* source, std::int32_t flag) {
  *destination = *source;
  if (ot_is_refpkt(source) && source->value) {
    std::uint32_t size = kvstg_sz(s->storage, ot_ptr<void>(source));
    void* copy = size ? kvstg_alc(s->storage, size, s->lvaluePool) : nullptr;
    if (copy) std::memcpy(copy, ot_ptr<void>(source), size);
    destination->value = ot_word(copy);
    destination->style = OT_STYLE_REFPKT;
    return;
  }
  if (ot_storage(source) == OT_STORE_POINTER) ot_copy_value(s, OB_NO_GROUP, destination, flag, 0, 1);
}

OT_DATA_NODE* rtReturnValGet(ob_this* s) {
  OT_EXPR_SLOT* r = kvvm::ot::state(s).callResult;
  return r ? &r->node : nullptr;
}

void rtReturnValFree(ob_this* s) {
  OT_DATA_NODE* r = rtReturnValGet(s);
  if (!r || is_inline(*r)) return;
  rtDataFree(s, r);
}

void rtDataFree(ob_this* s, OT_DATA_NODE* node) {
  if (node && ot_type_loc(s, node) == 1) ot_free_out_node(s, node);
}

std::int32_t rt_create_obinst(ob_this* s, const char16_t* className, void** instance) {
  *instance = nullptr;
  std::uint16_t gid = 0, cw = OB_NO_CLASS;
  if (!call_seams().global_class(s, className, &gid, &cw) || cw == OB_NO_CLASS) return 0;
  *instance = call_seams().create_instance(s, gid, cw);
  return *instance ? 1 : 0;
}

void rt_hit_level_0(ob_this* s) { kvvm::rt::hit_level_0(s, run_context(s)); }

}  // extern "C"

namespace kvvm::rt {

void hit_level_0(ob_this* s, RunContext& rc) {
  if (rc.pendingException) {
    if (s->haltFlag) {
      rc.pendingException = nullptr;
      call_seams().terminate(s, 1);
    } else {
      rt_handle_uncaught_exception(s);
    }
  }
  // A thrown object that the code let fall goes before the collection.
  release_thrown_holds(s, false);
  call_seams().collect_garbage(s, 0);
}

}  // namespace kvvm::rt

namespace {

// A call queued for the owner thread.
class PostedCall final : public OB_REQUEST {
 public:
  PostedCall(ob_this* s, RT_CALL_TARGET target, std::uint32_t extra, OT_DATA_NODE* args, std::uint16_t routineId,
             std::uint32_t kind, std::uint16_t count, std::uint32_t check)
      : session_(s), target_(target), extra_(extra), routineId_(routineId), kind_(kind), check_(check) {
    if (args && count) args_.assign(args, args + count);
  }
  kvp::HRESULT execute(ob_this* context) override {
    OB_TRACE(context, 30, u"Starting posted function or event\n");
    std::uint32_t result = RT_CALL_RAN;
    bool alive = target_.mode == 1 || (target_.instance && call_seams().instance_alive(context, target_.instance));
    if (alive) {
      result = rtRoutineExec(context, target_, args_.empty() ? nullptr : args_.data(),
                             static_cast<std::uint32_t>(args_.size()), routineId_, kind_, check_);
    }
    release(context);
    return result == RT_CALL_FAILED ? static_cast<kvp::HRESULT>(0x80004005u) : 0;
  }
  void cancel(ob_this* context) override { release(context); }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }

 private:
  void release(ob_this* context) {
    if (released_) return;
    released_ = true;
    if (target_.mode != 1 && target_.instance) call_seams().drop_reference(context, target_.instance);
    for (OT_DATA_NODE& a : args_) {
      if (ot_is_refpkt(&a)) {
        if (a.value) kvvm::rt::seams().free_refpak(context, ot_ptr<void>(&a));
      } else if (!ot_is_simple(a.type) && !ot_is_array(&a) && ot_storage(&a) == OT_STORE_POINTER && a.value) {
        call_seams().drop_reference(context, ot_ptr<void>(&a));
      } else if (ot_type_loc(context, &a) == 1) {
        ot_free_out_node(context, &a);
      }
      a.value = 0;
    }
    args_.clear();
  }
  [[maybe_unused]] ob_this* session_;
  RT_CALL_TARGET target_;
  [[maybe_unused]] std::uint32_t extra_;
  std::uint16_t routineId_;
  std::uint32_t kind_;
  std::uint32_t check_;
  std::vector<OT_DATA_NODE> args_;
  bool released_ = false;
};

}  // namespace

extern "C" {

OB_REQUEST* create_posted_call_info(ob_this* s, RT_CALL_TARGET target, std::uint32_t extra, OT_DATA_NODE* args,
                                    std::uint16_t routineId, std::uint32_t kind, std::uint16_t count,
                                    std::uint32_t check) {
  return new PostedCall(s, target, extra, args, routineId, kind, count, check);
}

std::uint32_t rtRoutineExecPosted(std::uint32_t) { return RT_CALL_FAILED; }

}  // extern "C"

/*
 * Stands in for the object manager behind the value layer's seams, so that value code can run
 * without loaded classes. The seam table starts from the defaults and replaces the group,
 * constant, class, instance and error entries with plain functions, which reach their state
 * through the single pointer fake(). The fixture sets that pointer before it installs the table
 * and clears it after the former table is back, since most of the fakes would go through null
 * outside that span. Calls leave their traces in the log, the error list and the reference counts.
 */
#include "vm/values/ot_testing.h"

namespace ottest {
namespace {

FakeGroup* as_group(void* g) { return static_cast<FakeGroup*>(g); }

void* f_group_data(ob_this*, std::uint16_t id) {
  auto it = fake()->groups.find(id);
  return it == fake()->groups.end() ? nullptr : it->second;
}
std::uint16_t f_group_id(void* g) { return g ? as_group(g)->id : OB_NO_GROUP; }
void* f_get_const(ob_this*, void* g, std::uint32_t ref) {
  // One flag bit of the reference chooses the pool: set, the given group's; clear, the open
  // routine's. The remaining bits are a byte offset into it.
  FakeGroup* pool = (ref & OT_CONST_GROUP_POOL) ? as_group(g) : &fake()->routinePool;
  std::uint32_t offset = ref & ~OT_CONST_GROUP_POOL;
  // An offset equal to the pool's size is already past the end, so it gives null as well.
  if (!pool || offset >= pool->pool.size()) return nullptr;
  return pool->pool.data() + offset;
}
std::uint32_t f_set_const(ob_this*, void* g, const void* data, std::int32_t kind, std::uint32_t size) {
  fake()->log.push_back("set_const kind " + std::to_string(kind) + " size " + std::to_string(size));
  // A test sets poolFull to play the failure; a missing group fails in the same way. The call is
  // logged in either case.
  if (fake()->poolFull || !g) return OT_CONST_FAILED;
  return fake()->add(as_group(g), data, size);
}
std::uint16_t f_add_glbsym(ob_this*, void* g, std::uint16_t other) {
  auto& syms = as_group(g)->glbsyms;
  // The count so far serves as the next symbol, which is free as long as symbols are numbered from
  // 0 without gaps.
  std::uint16_t index = static_cast<std::uint16_t>(syms.size());
  syms[index] = other;
  return index;
}
void* f_glbsym_group(ob_this* s, void* g, std::uint16_t symbol) {
  auto& syms = as_group(g)->glbsyms;
  auto it = syms.find(symbol);
  return it == syms.end() ? nullptr : f_group_data(s, it->second);
}
bool f_class_flags(ob_this*, void*, std::uint16_t type, std::uint16_t* entry, std::uint16_t* cls) {
  auto it = fake()->classes.find(type);
  if (it == fake()->classes.end()) return false;
  *entry = it->second.entryFlags;
  *cls = it->second.classFlags;
  return true;
}
std::int32_t f_ancestor(ob_this*, void*, std::uint16_t cls, void*, std::uint16_t of) {
  // A pair that the test did not enter counts as unrelated, distance 0.
  auto it = fake()->ancestors.find({cls, of});
  return it == fake()->ancestors.end() ? 0 : it->second;
}
// Types below 0xC000 are reported as resolved with group and type left as they came; those from
// 0xC000 up fail.
std::int32_t f_class_indirect(ob_this*, void**, std::uint16_t* type) { return *type < 0xC000; }
const char16_t* f_class_name(ob_this*, void*, std::uint16_t) { return u"w_main"; }
void* f_create(ob_this*, void*, std::uint16_t type) {
  fake()->log.push_back("create " + std::to_string(type));
  auto* i = new FakeInstance;
  // The list owns the instance; it is deleted with the FakeObjects, whatever its reference count.
  fake()->instances.push_back(i);
  return i;
}
void f_add_ref(ob_this*, void* instance, OT_DATA_NODE*, bool strong) {
  static_cast<FakeInstance*>(instance)->refs++;
  fake()->log.push_back(strong ? "ref strong" : "ref weak");
}
void f_clear_ref(ob_this*, OT_DATA_NODE* holder) {
  // Reaching zero deletes nothing, so the count can still be read afterwards. The holder is
  // emptied so that it no longer points at the instance.
  static_cast<FakeInstance*>(ot_ptr<void>(holder))->refs--;
  fake()->log.push_back("clear ref");
  holder->value = 0;
}
void* f_copy(ob_this*, void* instance) {
  // The copy is a new instance with no references, marked by copyOf; nothing is taken from the
  // source.
  auto* i = new FakeInstance;
  i->copyOf = 1;
  fake()->instances.push_back(i);
  (void)instance;
  fake()->log.push_back("copy instance");
  return i;
}
void f_internal_error(ob_this*, const char16_t* text, const char*, std::uint32_t) {
  fake()->internalErrors.push_back(text);
}

kvvm::ot::Seams make_seams() {
  kvvm::ot::Seams t = kvvm::ot::default_seams();
  t.group_data = f_group_data;
  t.group_id = f_group_id;
  t.get_const = f_get_const;
  t.set_const = f_set_const;
  t.add_glbsym_group = f_add_glbsym;
  t.glbsym_group = f_glbsym_group;
  t.class_flags = f_class_flags;
  t.find_type_ancestor = f_ancestor;
  t.class_indirect = f_class_indirect;
  t.class_name = f_class_name;
  t.create_local_instance = f_create;
  t.add_reference = f_add_ref;
  t.clear_instance_ref = f_clear_ref;
  t.copy_rtinst = f_copy;
  t.internal_error = f_internal_error;
  return t;
}

}  // namespace

FakeObjects*& fake() {
  static FakeObjects* current = nullptr;
  return current;
}

const kvvm::ot::Seams& fake_seams() {
  // The table is built once and lives to the end of the program, so the installed pointer cannot
  // outlive it.
  static const kvvm::ot::Seams table = make_seams();
  return table;
}

void ValueTest::SetUp() {
  // The pointer comes first, because once the table is installed any seam call reads it.
  fake() = &objects_;
  previous_ = kvvm::ot::install_seams(&fake_seams());
  storage_ = kvstg_begin(0);
  s_ = ob_mgr_init(nullptr, storage_);
  ASSERT_NE(s_, nullptr);
  s_->currentGroup = objects_.group(3);
}

void ValueTest::TearDown() {
  // The order is the reverse of SetUp: the stack is freed while its session lives, the session
  // ends before its storage, and the fakes stay reachable until both are gone.
  ot_free_expr_stack(s_);
  ob_mgr_terminate(s_);
  kvstg_end(storage_);
  kvvm::ot::install_seams(previous_);
  fake() = nullptr;
}

void ValueTest::make_stack(std::uint32_t slots) {
  void* base = kvstg_alc(storage_, slots * sizeof(OT_EXPR_SLOT), nullptr);
  std::memset(base, 0, slots * sizeof(OT_EXPR_SLOT));
  s_->exprStackBase = base;
  s_->exprStackSize = slots;
  // Top equal to base means empty; depth() is the distance between the two in slots.
  s_->exprStackTop = base;
}

OT_DATA_NODE ValueTest::owned_double(double d) {
  return OT_DATA_NODE{ot_word(kvvm::ot::dup_bytes(s_, &d, 8)), 0x0D00, OT_DOUBLE};
}
OT_DATA_NODE ValueTest::owned_longlong(std::int64_t v) {
  return OT_DATA_NODE{ot_word(kvvm::ot::dup_bytes(s_, &v, 8)), 0x0D00, OT_LONGLONG};
}
OT_DATA_NODE ValueTest::owned_decimal(const char16_t* text) {
  SHDEC d;
  shAsciiToDec(&d, text);
  // The bytes are copied into the session's storage because d ends with this function.
  return OT_DATA_NODE{ot_word(kvvm::ot::dup_bytes(s_, &d, 16)), 0x0D00, OT_DECIMAL};
}
OT_DATA_NODE ValueTest::owned_string(const char16_t* text) {
  return OT_DATA_NODE{ot_word(kvvm::ot::dup_string(s_, text)), 0x0D00, OT_STRING};
}

}  // namespace ottest

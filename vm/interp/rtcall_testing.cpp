/*
 * Stands in for the class library, object store and routine tables behind the call code, so that a
 * test can script their answers. Each fake reads or records in the FakeCalls object that calls()
 * points to. CallTest::SetUp sets that pointer and installs the table of fakes; TearDown removes
 * them in the opposite order. Tests fill in routines, classes and flags before a call and read the
 * log, run counts and last arguments after it.
 */
#include "vm/interp/rtcall_testing.h"

#include "platform/ui/msgbox.h"

namespace rttest {
namespace {

// Dereferences without a check, so the fakes work only between SetUp and TearDown of a CallTest.
FakeCalls& c() { return *calls(); }
FakeObj* obj(void* p) { return static_cast<FakeObj*>(p); }

bool f_place(ob_this*, std::uint16_t* g, std::uint16_t* cw, std::uint16_t* r, std::uint16_t* k) {
  if (!c().placeKnown) return false;
  *g = c().placeGroup, *cw = c().placeClass, *r = c().placeRoutine, *k = c().placeKind;
  return true;
}
// The name functions return pointers into the test's own strings, which hold only until the test
// changes those strings.
const char16_t* f_group_name(ob_this*, std::uint16_t) { return c().groupName.c_str(); }
const char16_t* f_class_name(ob_this*, std::uint16_t, std::uint16_t) { return c().className.c_str(); }
const char16_t* f_routine_name(ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, bool) {
  return c().routineName.c_str();
}
bool f_global_class(ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  auto it = c().classes.find(name);
  if (it == c().classes.end()) return false;
  *g = 1;
  *cw = it->second;
  return true;
}
// A class listed as uncreatable gives null and leaves no log entry. Others are logged in decimal,
// so class 0x4101 appears as "create 16641".
void* f_create(ob_this*, std::uint16_t, std::uint16_t cw) {
  if (c().uncreatable.count(cw)) return nullptr;
  c().log.push_back("create " + std::to_string(cw));
  return c().make(cw);
}
bool f_instance_class(ob_this*, void* i, std::uint16_t* g, std::uint16_t* cw) {
  if (!i) return false;
  *g = obj(i)->gid;
  *cw = obj(i)->cw;
  return true;
}
// The ancestor's name is ignored: a class in runtimeErrors counts as a descendant of whatever is
// asked for.
bool f_descends(ob_this*, std::uint16_t, std::uint16_t cw, const char16_t*) { return c().runtimeErrors.count(cw) > 0; }
// The same class is at distance 1, so 0 is free to mean unrelated. Other distances must be entered
// by the test, in the direction they are asked for.
std::int32_t f_distance(ob_this*, std::uint16_t, std::uint16_t a, std::uint16_t, std::uint16_t b) {
  if (a == b) return 1;
  auto it = c().distance.find({a, b});
  return it == c().distance.end() ? 0 : it->second;
}
// Stores the node as it is, so the instance takes over whatever it points to and TearDown frees it
// later. The old value must be freed before it is overwritten, or its data would be lost.
void f_set_field(ob_this* s, void* i, std::uint16_t index, const OT_DATA_NODE* v) {
  auto& f = obj(i)->fields;
  auto it = f.find(index);
  if (it != f.end()) ot_free_out_node(s, &it->second);
  f[index] = *v;
}
// Hands out a plain copy of the node that points at the field's own data, which still belongs to
// the instance.
bool f_get_field(ob_this*, void* i, std::uint16_t index, OT_DATA_NODE* out) {
  auto it = obj(i)->fields.find(index);
  if (it == obj(i)->fields.end()) return false;
  *out = it->second;
  return true;
}
// Records only that a reference was dropped, not which one, so tests compare the number of drops.
void f_drop(ob_this*, void*) { c().dropped.push_back(1); }
bool f_alive(ob_this*, void* i) { return i && obj(i)->alive; }
void* f_error_object(ob_this*) { return c().errorObject; }
void* f_app(ob_this*) { return c().app; }
bool f_app_class(ob_this*, std::uint16_t* g, std::uint16_t* cw) {
  if (!c().app) return false;
  *g = 1;
  *cw = c().app->cw;
  return true;
}
bool f_script(ob_this*, std::uint16_t, std::uint16_t, std::uint16_t slot) {
  return slot == 22 && c().systemErrorScript;
}
void f_terminate(ob_this*, std::int32_t flag) { c().log.push_back("terminate " + std::to_string(flag)); }
void f_suspend(ob_this*, std::int32_t flag) {
  c().suspendedFlag = flag != 0;
  c().log.push_back("suspend " + std::to_string(flag));
}
bool f_suspended(ob_this*) { return c().suspendedFlag; }
// A missing routine gives false and leaves the output as it was. The entry is copied, so a test's
// later changes show up only at the next look-up.
bool f_entry(ob_this*, std::uint16_t, std::uint16_t cw, std::uint16_t r, kvvm::rt::RoutineEntry* out) {
  auto it = c().routines.find({cw, r});
  if (it == c().routines.end()) return false;
  *out = it->second.entry;
  return true;
}
bool f_proto(ob_this*, std::uint16_t, std::uint16_t cw, std::uint16_t r, kvvm::rt::Prototype* out) {
  auto it = c().routines.find({cw, r});
  if (it == c().routines.end() || !it->second.hasProto) return false;
  *out = it->second.proto;
  return true;
}
// Counts the run and keeps the arguments when the routine is opened, so a run that stops part-way
// is counted too. The nodes are copied but not the data they point to, so a kept string or array
// may be gone by the time a test looks.
const kvvm::rt::PcodeBlock* f_open(ob_this*, std::uint16_t, std::uint16_t cw, std::uint16_t r, OT_DATA_NODE* args,
                                   std::uint32_t count, void*, void** entry, const kvvm::rt::RoutineEntry&) {
  auto it = c().routines.find({cw, r});
  if (it == c().routines.end()) return nullptr;
  it->second.runs++;
  it->second.lastArgs.assign(args, args + count);
  *entry = nullptr;
  return &it->second.block;
}
std::int32_t f_native(ob_this* s, std::uint16_t, std::uint16_t cw, std::uint16_t r, std::uint32_t count) {
  auto& fr = c().routines[{cw, r}];
  fr.runs++;
  if (fr.native) return fr.native(s, count);
  return fr.entry.kind == 3 ? -1 : 1;  // a built-in without a dispatch entry
}
OT_DATA_NODE* f_place_of(ob_this*, void* packet) {
  return static_cast<FakeRuntime::Packet*>(packet)->target;
}
// Reports the lower bound as 1 and the upper as the element count, whatever bounds the array was
// created with.
bool f_shape(ob_this* s, void* array, kvvm::rt::ArrayShape* out) {
  out->bounded = true;
  out->bounds = {1, static_cast<std::int32_t>(kvvm::ot::seams().array_count(s, array))};
  return true;
}
// Builds a new array with the parameter's bounds, which must therefore be given, and leaves the
// source alone. Copying stops at the shorter of the two: from 1 to 2 into 1 to 3, two items are
// copied and the third stays as created.
void* f_convert_array(ob_this* s, void* array, std::uint16_t type, const kvvm::rt::Parameter& to) {
  c().log.push_back("convert array");
  void* made = kvvm::ot::seams().array_create_static(s, to.bounds[0], to.bounds[1], 0x1D00, type);
  std::uint32_t n = kvvm::ot::seams().array_count(s, made), m = kvvm::ot::seams().array_count(s, array);
  for (std::uint32_t i = 0; i < n && i < m; ++i) {
    OT_DATA_NODE* from = kvvm::ot::seams().array_item(s, array, i, false);
    OT_DATA_NODE* item = kvvm::ot::seams().array_item(s, made, i, false);
    item->value = static_cast<std::uint32_t>(ot_get_long_value(s, from));
  }
  return made;
}

// Starts from the default table, so a seam not replaced here, such as proto_search, keeps its
// default behaviour.
kvvm::rt::CallSeams make() {
  kvvm::rt::CallSeams t = kvvm::rt::default_call_seams();
  t.current_place = f_place;
  t.group_name = f_group_name;
  t.class_name = f_class_name;
  t.routine_name = f_routine_name;
  t.global_class = f_global_class;
  t.create_instance = f_create;
  t.instance_class = f_instance_class;
  t.descends_from = f_descends;
  t.ancestor_distance = f_distance;
  t.set_field = f_set_field;
  t.get_field = f_get_field;
  t.drop_reference = f_drop;
  t.instance_alive = f_alive;
  t.error_object = f_error_object;
  t.app_object = f_app;
  t.app_class = f_app_class;
  t.event_script_exists = f_script;
  t.terminate = f_terminate;
  t.suspend = f_suspend;
  t.suspended = f_suspended;
  t.routine_entry = f_entry;
  t.prototype = f_proto;
  t.open_routine = f_open;
  t.native_call = f_native;
  t.packet_place = f_place_of;
  t.array_shape = f_shape;
  t.convert_array = f_convert_array;
  return t;
}

}  // namespace

// Returns a reference so that SetUp and TearDown can assign the pointer itself.
FakeCalls*& calls() {
  static FakeCalls* current = nullptr;
  return current;
}

const kvvm::rt::CallSeams& fake_call_seams() {
  static const kvvm::rt::CallSeams t = make();
  return t;
}

void CallTest::SetUp() {
  InterpTest::SetUp();
  // Set before the table is installed, since the fakes dereference it.
  calls() = &calls_;
  previousCalls_ = kvvm::rt::install_call_seams(&fake_call_seams());
  // Errors go through the real rt_error.
  static kvvm::rt::Seams withErrors = [] {
    kvvm::rt::Seams t = fake_rt_seams();
    t.raise_error = kvvm::rt::default_seams().raise_error;
    return t;
  }();
  // The installed table is static because it is used long after SetUp has returned.
  kvvm::rt::install_seams(&withErrors);
  // The classes are numbered in list order, from 0x4101 for DivideByZeroError to 0x4105 for
  // KVXRuntimeError, so inserting a name shifts those after it.
  std::uint16_t cw = 0x4101;
  for (const char16_t* n : {u"DivideByZeroError", u"NullObjectError", u"RPRuntimeError", u"RuntimeError",
                            u"KVXRuntimeError"}) {
    calls_.classes[n] = cw;
    calls_.classNames[cw] = n;
    calls_.runtimeErrors.insert(cw);
    ++cw;
  }
  kvp::usr::clear_message_box_log();
}

void CallTest::TearDown() {
  // The fields are freed first, while the session and the fakes are still in place.
  for (auto* o : calls_.objects)
    for (auto& f : o->fields) ot_free_out_node(s_, &f.second);
  // Only the pointers are cleared, so that the session keeps no link to the exception objects of
  // the finished test.
  kvvm::rt::run_context(s_).pendingException = nullptr;
  kvvm::rt::run_context(s_).heldException = nullptr;
  kvvm::rt::install_call_seams(previousCalls_);
  calls() = nullptr;
  InterpTest::TearDown();
}

// A missing field and one with a zero value both read as (none).
std::u16string CallTest::text_of(FakeObj* o, std::uint16_t field) {
  auto it = o->fields.find(field);
  if (it == o->fields.end() || !it->second.value) return u"(none)";
  return ot_ptr<char16_t>(&it->second);
}

// -99999 marks a missing field, so it cannot be mistaken for a stored 0.
std::int32_t CallTest::number_of(FakeObj* o, std::uint16_t field) {
  auto it = o->fields.find(field);
  return it == o->fields.end() ? -99999 : ot_get_long_value(s_, &it->second);
}

}  // namespace rttest

#include "vm/sql/rtdb_testing.h"

#include <algorithm>
#include <cstring>

#include "base/dbi/testing/odbc_setup.h"
#include "platform/file/testing/scratch_folder.h"
#include "vm/sql/rtdb_scripted_router.h"
#include "vm/sql/rtdbhost.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otstate.h"

namespace rtdbtest {
namespace {

bool f_get_field(ob_this*, void* object, std::uint16_t index, OT_DATA_NODE* out) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  auto* t = static_cast<FakeTrans*>(object);
  if (index == RTDB_F_AUTOCOMMIT) {
    *out = {t->autocommit ? 1u : 0u, 0x0500, OT_BOOLEAN};
    return true;
  }
  auto it = t->texts.find(index);
  if (t->longs.count(index)) {
    *out = {static_cast<std::uint16_t>(t->longs[index]), 0x0500, OT_INTEGER};
    return true;
  }
  *out = {it == t->texts.end() ? 0 : ot_word(it->second.c_str()), OT_STORE_POINTER, OT_STRING};
  return true;
}
void f_set_long(ob_this*, void* object, std::uint16_t index, std::int32_t value) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  static_cast<FakeTrans*>(object)->longs[index] = value;
}
void f_set_text(ob_this*, void* object, std::uint16_t index, const char16_t* text) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  static_cast<FakeTrans*>(object)->texts[index] = text ? text : u"";
}
void f_set_int(ob_this*, void* object, std::uint16_t index, std::int16_t value) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  static_cast<FakeTrans*>(object)->longs[index] = value;
}
void* f_get_object(ob_this*, void* object, std::uint16_t index) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  return static_cast<FakeTrans*>(object)->objects[index];
}
void f_set_object(ob_this*, void* object, std::uint16_t index, void* value) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  static_cast<FakeTrans*>(object)->objects[index] = value;
}
bool f_run_event(ob_this* s, void* object, std::int32_t kind, OT_DATA_NODE* args, std::uint32_t count,
                 std::int32_t* result) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  std::int32_t code = static_cast<std::int32_t>(kind == RTDB_EVENT_DBERROR ? static_cast<std::int32_t>(args[0].value)
                                                                           : static_cast<std::int16_t>(args[0].value));
  std::u16string text = count > 1 ? static_cast<const char16_t*>(ot_get_valptr(s, &args[1])) : u"";
  fake().events.push_back({object, kind, code, text});
  *result = kind == RTDB_EVENT_SQLPREVIEW ? static_cast<FakeTrans*>(object)->previewAnswer : 0;
  return true;
}
void f_broadcast(ob_this*, std::uint32_t classId, std::uint32_t message, std::uintptr_t, std::intptr_t l) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  EXPECT_EQ(message, RTDB_BROADCAST_MESSAGE);
  fake().broadcasts.push_back({classId, l});
}
bool f_running(ob_this*) { return fake().running; }
void* f_app(ob_this*) { return nullptr; }
void f_raise(ob_this*, std::int32_t id, const char16_t*) {
  std::lock_guard<std::recursive_mutex> hold(fake().lock);
  fake().errors.push_back(id);
}
void f_close_cursors(ob_this* s, RTDB_TRANS_ENTRY* e) { kvvm::sql::close_all_cursors(s, e); }
OT_DATA_NODE* f_field_place(ob_this*, void* object, std::uint16_t index) {
  auto* t = static_cast<FakeTrans*>(object);
  auto it = t->nodes.find(index);
  return it == t->nodes.end() ? nullptr : &it->second;
}
std::uint32_t f_trace_options(ob_this*) { return fake().traceOptions; }
void f_trace_event(ob_this*, std::int32_t kind, std::int32_t phase, std::int32_t value) {
  fake().activities.push_back({kind, phase, value});
}

const kvvm::sql::Seams kFake = {f_get_field,   f_set_long,      f_set_text,   f_set_int,      f_get_object,
                                f_set_object,  f_run_event,     f_broadcast,  f_running,      f_app,
                                f_raise,       f_close_cursors, f_field_place, f_trace_options, f_trace_event};

// The statements' pool: a mutable copy of the builder's bytes, grown when
// records are added.
struct StatementPool {
  kvbuild::ConstPool pool;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1 << 16, 0);
  std::size_t copied = 0;
};
StatementPool* g_pool = nullptr;
int g_group = 0;  // the current group's address stands for the pool

void* v_get_const(ob_this* s, void* group, std::uint32_t ref) {
  if (group == &g_group && g_pool) {
    EXPECT_NE(ref & 0x80000000u, 0u) << "statement records lie in the group's pool";
    return g_pool->bytes.data() + (ref & 0x7FFFFFFF);
  }
  return kvvm::ot::default_seams().get_const(s, group, ref);
}
kvvm::ot::Seams g_values;

}  // namespace

Fake& fake() {
  static Fake f;
  return f;
}
const kvvm::sql::Seams& fake_seams() { return kFake; }

void SqlTest::SetUp() {
  std::memset(&kvscr_script, 0, sizeof kvscr_script);
  fake().events.clear();
  fake().broadcasts.clear();
  fake().errors.clear();
  fake().running = true;
  fake().traceOptions = 0;
  fake().activities.clear();
  previous_ = kvvm::sql::install_seams(&kFake);
  g_values = kvvm::ot::default_seams();
  g_values.get_const = v_get_const;
  previousValues_ = kvvm::ot::install_seams(&g_values);
  g_pool = new StatementPool;
  storage_ = kvstg_begin(0);
  s_ = ob_mgr_init(nullptr, storage_);
  ASSERT_NE(s_, nullptr);
  s_->currentGroup = &g_group;
  void* stack = kvstg_alc(storage_, 64 * sizeof(OT_EXPR_SLOT), nullptr);
  std::memset(stack, 0, 64 * sizeof(OT_EXPR_SLOT));
  s_->exprStackBase = s_->exprStackTop = stack;
  s_->exprStackSize = 64;
}

void SqlTest::TearDown() {
  for (ob_this* c : children_) {
    rtdb_close_trans_pool(c);
    c->parent = nullptr;
    ob_mgr_terminate(c);
  }
  rtdb_close_trans_pool(s_);
  s_->currentGroup = nullptr;
  ot_free_expr_stack(s_);
  ob_mgr_terminate(s_);
  kvstg_end(storage_);
  for (FakeTrans* t : objects_) delete t;
  kvvm::sql::install_seams(previous_);
  kvvm::ot::install_seams(previousValues_);
  delete g_pool;
  g_pool = nullptr;
}

kvbuild::ConstPool& SqlTest::pool() { return g_pool->pool; }

std::uint32_t SqlTest::add(const kvbuild::SqlStatement& statement) {
  const std::uint32_t offset = kvbuild::add_sql_statement(g_pool->pool, statement);
  const auto& data = g_pool->pool.data();
  EXPECT_LE(data.size(), g_pool->bytes.size());
  // Bytes already copied stay as they are: the run time writes column counts into its records.
  std::size_t& copied = g_pool->copied;
  std::memcpy(g_pool->bytes.data() + copied, data.data() + copied, data.size() - copied);
  copied = data.size();
  return offset;
}

void* SqlTest::record(std::uint32_t offset) { return g_pool->bytes.data() + offset; }

void SqlTest::push(OT_DATA_NODE node) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
  std::memset(t, 0, sizeof *t);
  t->node = node;
  t->groupId = OB_NO_GROUP;
  s_->exprStackTop = t + 1;
}

void SqlTest::push_ref(OT_DATA_NODE* place) {
  OB_REFPKT* p = ot_build_simple_refpak(s_, place, OB_NO_GROUP);
  push({ot_word(p), static_cast<std::uint16_t>(OT_STYLE_REFPKT | static_cast<std::uint16_t>(OT_STORE_POINTER)),
        place->type});
}

std::uint32_t SqlTest::depth() {
  return static_cast<std::uint32_t>(static_cast<OT_EXPR_SLOT*>(s_->exprStackTop) -
                                    static_cast<OT_EXPR_SLOT*>(s_->exprStackBase));
}

std::uint32_t SqlTest::run(std::vector<std::uint16_t> instruction) {
  OT_EXPR_SLOT result{};
  return kvvm::rt::opcode_handler(instruction[0])(s_, instruction.data(), s_, &result, 0);
}

FakeTrans* SqlTest::description_area() {
  FakeTrans* area = trans();
  const std::uint16_t in[] = {OT_INTEGER, OT_LONG, OT_REAL, OT_DOUBLE, OT_DECIMAL, OT_STRING, OT_BOOLEAN,
                              OT_UINT, OT_ULONG, OT_DATE, OT_TIME, OT_DATETIME, OT_LONGLONG, OT_BYTE};
  auto make = [&](std::uint16_t field, std::uint16_t type) {
    void* a = ot_array_create_unbounded(s_, static_cast<std::uint32_t>(type) << 16 | OB_NO_GROUP,
                                        ot_array_elem_type(s_, static_cast<std::uint32_t>(type) << 16 | OB_NO_GROUP));
    area->nodes[field] = {ot_word(a), 0x2D00, type};
  };
  make(2, 0x4053);
  make(18, 0x4053);
  for (std::uint16_t i = 0; i < 14; ++i) {
    make(static_cast<std::uint16_t>(3 + i), in[i]);
    make(static_cast<std::uint16_t>(19 + i), in[i]);
  }
  return area;
}

std::vector<std::uint16_t> SqlTest::items(FakeTrans* area, std::uint16_t field) {
  std::vector<std::uint16_t> out;
  void* a = reinterpret_cast<void*>(area->nodes[field].value);
  for (std::uint32_t i = 0; a && i < ot_array_num_items(s_, a); ++i)
    out.push_back(static_cast<std::uint16_t>(ot_array_index(s_, a, i)->value));
  return out;
}

std::vector<std::int32_t> SqlTest::codes() {
  const std::int32_t n = std::min(kvscr_script.count, KvScriptedRouter::kMaxCodes);
  std::vector<std::int32_t> out(kvscr_script.codes + std::min(seen_, n), kvscr_script.codes + n);
  seen_ = n;
  return out;
}

FakeTrans* SqlTest::trans(std::u16string userid, std::u16string dbparm) {
  auto* t = new FakeTrans;
  t->texts[RTDB_F_DBMS] = u"SCRIPTED";
  t->texts[RTDB_F_DATABASE] = u"db";
  t->texts[RTDB_F_USERID] = userid;
  t->texts[RTDB_F_DBPARM] = dbparm;
  objects_.push_back(t);
  return t;
}

FakeTrans* SqlTest::connected() {
  FakeTrans* t = trans();
  t->autocommit = true;
  rtdb_start(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);
  codes();
  return t;
}

ob_this* SqlTest::child() {
  ob_this* c = ob_mgr_init(nullptr, storage_);
  c->parent = s_;
  children_.push_back(c);
  return c;
}

std::int32_t SqlTest::set_pool(ob_this* s, std::int32_t minimum, std::int32_t maximum, std::int32_t timeout) {
  OT_DATA_NODE args[3] = {{static_cast<std::uint16_t>(minimum), 0x0500, OT_INTEGER},
                          {static_cast<std::uint16_t>(maximum), 0x0500, OT_INTEGER},
                          {static_cast<std::uint16_t>(timeout), 0x0500, OT_INTEGER}};
  kvvm::ot::push_call_record(s, nullptr);
  ot_set_arglist(s, args, nullptr);
  rtdb_set_trans_pool(s, 3);
  const auto answer = static_cast<std::int16_t>(kvvm::ot::return_slot(s)->node.value);
  kvvm::ot::pop_call_record(s);
  return answer;
}

std::int32_t SqlTest::events_of(std::int32_t kind, std::int32_t code) {
  std::int32_t n = 0;
  for (const Event& e : fake().events) n += e.kind == kind && e.code == code;
  return n;
}

void OdbcFolderTest::SetUp() {
  SqlTest::SetUp();
  static const std::filesystem::path folder = kvp::testing::make_scratch_folder("kvrtdb.");
  ASSERT_FALSE(folder.empty());
  dir_ = folder;
  std::filesystem::create_directories(dir_);
  kvodb::testing::write_odbc_setup(dir_, "");
}

void OdbcFolderTest::TearDown() {
  SqlTest::TearDown();
  std::filesystem::remove_all(dir_);
}

}  // namespace rtdbtest

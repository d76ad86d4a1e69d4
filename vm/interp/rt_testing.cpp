/*
 * Routes the interpreter's seams to plain functions that read canned answers from, and log calls
 * into, the one FakeRuntime that runtime() points to. InterpTest's SetUp points it at the
 * fixture's own record and installs the table; TearDown undoes both. Between them, routine text is
 * assembled into a PcodeBlock whose code and line storage the fixture owns, and then run against
 * these fakes.
 */
#include "vm/interp/rt_testing.h"

#include "vm/interp/rttask.h"

namespace rttest {
namespace {

// Valid only between SetUp and TearDown; outside them runtime() is null and this dereferences it.
FakeRuntime& rt() { return *runtime(); }

// The id is logged whether or not an exception is left pending. The token's address serves only as
// a non-null marker.
std::int32_t f_raise(ob_this* s, std::int32_t id) {
  rt().errors.push_back(id);
  if (rt().raisePending) kvvm::rt::run_context(s).pendingException = &rt().exceptionToken;
  return rt().errorAnswer;
}
std::uint32_t f_hook(ob_this*, std::uint32_t, const kvvm::rt::PcodeBlock*, const std::uint16_t*) {
  rt().hookCalls++;
  rt().slot0SeenByHook.push_back(kvvm::rt::task_slots().task[0]);
  return 1;
}
bool f_lists(ob_this*) { return rt().lists; }
std::int32_t f_kind(ob_this*) { return rt().hostingKind; }
void f_halt(ob_this* s, bool close) {
  rt().halts.push_back(close ? 1 : 0);
  s->haltFlag = 1;
}
// The pointer leads into the map's own node, so writes through it change the fake variable, and
// later insertions do not move it. An index not in the map gives null.
OT_DATA_NODE* lookup(std::map<std::uint16_t, OT_DATA_NODE>& m, std::uint16_t i) {
  auto it = m.find(i);
  return it == m.end() ? nullptr : &it->second;
}
// The group is written even when the variable is not found.
OT_DATA_NODE* f_local(ob_this*, std::uint16_t i, std::uint16_t* g) {
  *g = rt().routineGroup;
  return lookup(rt().locals, i);
}
OT_DATA_NODE* f_shared(ob_this*, std::uint16_t i) { return lookup(rt().shareds, i); }
OT_DATA_NODE* f_global(ob_this*, std::uint16_t i, std::uint16_t* g) {
  *g = rt().globalGroup;
  return lookup(rt().globals, i);
}
OT_DATA_NODE* f_argplace(ob_this*, std::uint16_t i, std::uint16_t* g) {
  *g = rt().packetGroup;
  return lookup(rt().argPlaces, i);
}
// The packet stays owned by FakeRuntime, whose destructor deletes it. f_free_pak only counts, so a
// test can still inspect a packet after its release.
void* f_build(ob_this*, OT_DATA_NODE* r, std::uint16_t g, std::uint16_t* style, std::uint16_t* type) {
  auto* p = new FakeRuntime::Packet{r, r->style, r->type, g};
  rt().packets.push_back(p);
  *style = r->style;
  *type = r->type;
  return p;
}
void f_info(ob_this*, void* packet, std::uint16_t* style, std::uint16_t* type, std::uint16_t* g) {
  auto* p = static_cast<FakeRuntime::Packet*>(packet);
  *style = p->style;
  *type = p->type;
  *g = p->group;
}
void f_free_pak(ob_this*, void*) { rt().packetsFreed++; }
std::uint16_t f_class(ob_this*, void* instance, std::uint16_t* g) {
  *g = 5;
  // An instance not registered by the test gets class 0, and operator[] adds it to the map.
  return rt().classOf[instance];
}
void* f_parent(ob_this*, void* instance) {
  auto it = rt().parents.find(instance);
  return it == rt().parents.end() ? nullptr : it->second;
}

kvvm::rt::Seams make() {
  // Seams not replaced below keep their default behaviour.
  kvvm::rt::Seams t = kvvm::rt::default_seams();
  t.raise_error = f_raise;
  t.debugger_hook = f_hook;
  t.debugger_lists = f_lists;
  t.hosting_kind = f_kind;
  t.halt = f_halt;
  t.local_var = f_local;
  t.shared_var = f_shared;
  t.global_var = f_global;
  t.argref_place = f_argplace;
  t.build_refpak = f_build;
  t.refpak_info = f_info;
  t.free_refpak = f_free_pak;
  t.instance_class = f_class;
  t.parent = f_parent;
  return t;
}

// Constants of the assembled text go into the current group's pool.
class Resolver : public kvbuild::AsmResolver {
 public:
  explicit Resolver(ottest::FakeObjects* o) : objects_(o) {}
  std::optional<std::uint32_t> constant(std::string_view kind, std::u16string_view text) override {
    ottest::FakeGroup* g = objects_->group(3);
    if (kind == "str" || kind == "gstr") return objects_->add_text(g, std::u16string(text).c_str());
    std::string t(text.begin(), text.end());
    if (kind == "dbl" || kind == "gdbl") {
      double d = std::stod(t);
      return objects_->add(g, &d, 8);
    }
    // Any remaining kind is stored as an eight-byte integer: "42" becomes the 64-bit value 42.
    // Text that is not a number makes stoll throw.
    std::int64_t v = std::stoll(t);
    return objects_->add(g, &v, 8);
  }
  std::optional<std::uint16_t> name(std::string_view, std::u16string_view) override { return std::nullopt; }

 private:
  ottest::FakeObjects* objects_;
};

}  // namespace

FakeRuntime*& runtime() {
  static FakeRuntime* r = nullptr;
  return r;
}

const kvvm::rt::Seams& fake_rt_seams() {
  // One table serves all tests because the fakes hold no state and look up runtime() on each call.
  static const kvvm::rt::Seams t = make();
  return t;
}

void InterpTest::SetUp() {
  ValueTest::SetUp();
  // Set before the seams are installed, so that no fake can run without a record; TearDown goes in
  // reverse.
  runtime() = &rt_;
  previousRt_ = kvvm::rt::install_seams(&fake_rt_seams());
}

void InterpTest::TearDown() {
  kvvm::rt::install_seams(previousRt_);
  runtime() = nullptr;
  ValueTest::TearDown();
}

std::int32_t InterpTest::run_checked(const std::string& text) {
  std::string error;
  auto a = kvbuild::assemble(text, nullptr, &error);
  EXPECT_TRUE(a.has_value()) << error;
  // EXPECT_TRUE does not end the function, so a failed assembly must return before a is read.
  if (!a) return -1;
  const auto check = kvbuild::check_stack(a->code);
  EXPECT_TRUE(check.ok) << check.error;
  return run(text);
}

kvvm::rt::PcodeBlock InterpTest::assemble(const std::string& text, std::uint16_t maxStack) {
  Resolver resolver(&objects_);
  std::string error;
  auto a = kvbuild::assemble(text, &resolver, &error);
  EXPECT_TRUE(a.has_value()) << error;
  // The block points into these vectors. Growth of codes_ moves the inner vectors but keeps their
  // buffers, so blocks assembled earlier stay valid.
  codes_.push_back(a ? a->code : std::vector<std::uint16_t>{});
  lines_.emplace_back();
  if (a)
    for (auto& l : a->lines) lines_.back().push_back({l.line, l.offset});
  kvvm::rt::PcodeBlock b{};
  b.code = codes_.back().data();
  // Sizes are in bytes: five code words give 10.
  b.codeSize = static_cast<std::uint16_t>(codes_.back().size() * 2);
  b.codeUsed = b.codeSize;
  b.lines = lines_.back().empty() ? nullptr : lines_.back().data();
  b.lineCount = static_cast<std::uint16_t>(lines_.back().size());
  b.maxStack = maxStack;
  return b;
}

}  // namespace rttest

#pragma once
// For the window layer's tests: a session with a storage context of its own,
// an object whose attributes the test sets and whose write-backs it sees,
// and a seam table that records what the window layer asks of others.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/ob_fields_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/ottools.h"
#include "platform/user/user.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnseams.h"
#ifdef KV_ENGINE_STANDIN
#include "platform/dl/dl.h"
#include "vm/builtins/testing/rp_engine_fake.h"
#include "vm/window/fnengine.h"
#endif

namespace fntest {

// A session as the window layer uses one: its storage context and state.
struct Session {
  Session() { s.storage = kvstg_begin(0); }
  ~Session() { kvstg_end(s.storage); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ob_this s;
};

// A script object with as many attributes as asked; every attribute starts
// as 0 (texts and objects null).
class Object : public ob_testing::FieldRecords<OB_OBJECT> {
 public:
  explicit Object(std::uint32_t count = 70) : FieldRecords(count) {}

  std::int32_t setField(std::uint32_t i, const OT_DATA_NODE* v) override {
    if (FieldRecords::setField(i, v) != 0) return -1;
    writes.push_back(i);
    return 0;
  }
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    destroyed = true;
    return 0;
  }

  Object& integer(std::uint32_t i, std::int16_t v) {
    fields_[i] = OT_DATA_NODE{static_cast<std::uint16_t>(v), OT_STORE_SHORT, OT_INTEGER};
    return *this;
  }
  Object& boolean(std::uint32_t i, bool v) {
    fields_[i] = OT_DATA_NODE{v ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
    return *this;
  }
  Object& longint(std::uint32_t i, std::int32_t v) {
    fields_[i] = OT_DATA_NODE{static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG};
    return *this;
  }
  Object& text(std::uint32_t i, std::u16string v) {
    texts_.push_back(std::move(v));
    fields_[i] = OT_DATA_NODE{ot_word(texts_.back().c_str()), OT_STORE_POINTER, OT_STRING};
    return *this;
  }
  Object& real(std::uint32_t i, double v) {
    reals_.push_back(v);
    fields_[i] = OT_DATA_NODE{ot_word(&reals_.back()), OT_STORE_POINTER, OT_DOUBLE};
    return *this;
  }
  Object& time(std::uint32_t i, const SHTime& t) {
    times_.push_back(t);
    fields_[i] = OT_DATA_NODE{ot_word(&times_.back()), OT_STORE_POINTER, OT_DATETIME};
    return *this;
  }
  Object& object(std::uint32_t i, OB_OBJECT* o) {
    fields_[i] = OT_DATA_NODE{ot_word(o), static_cast<std::uint16_t>(o ? std::uint16_t{OT_STORE_POINTER} : std::uint16_t{OT_STYLE_NULL}), 0x4000};
    return *this;
  }
  Object& array(std::uint32_t i, OB_NARRAY* a) {
    fields_[i] = OT_DATA_NODE{ot_word(a), static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_ARRAY}), OT_ANY};
    return *this;
  }
  std::int16_t int_at(std::uint32_t i) const { return static_cast<std::int16_t>(fields_[i].value & 0xFFFF); }
  bool written(std::uint32_t i) const {
    for (std::uint32_t w : writes) {
      if (w == i) return true;
    }
    return false;
  }

  std::vector<std::uint32_t> writes;
  bool destroyed = false;

 private:
  std::deque<std::u16string> texts_;
  std::deque<SHTime> times_;
  std::deque<double> reals_;
};

// An object of a system class.
class Typed : public Object {
 public:
  explicit Typed(std::uint16_t classId) { rc_.classWord = classId; }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

// Arrays of integers and of texts, freed with the fixture.
class Arrays {
 public:
  explicit Arrays(ob_this* s) : s_(s) {}
  ~Arrays() {
    for (OB_NARRAY* a : made_) ob_narray_free(s_, a);
  }
  OB_NARRAY* ints(std::initializer_list<std::int16_t> values) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_INTEGER, sizeof(OT_DATA_NODE), OT_STORE_SHORT,
                                            0, 1, nullptr);
    std::uint32_t i = 0;
    for (std::int16_t v : values) {
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) =
          OT_DATA_NODE{static_cast<std::uint16_t>(v), OT_STORE_SHORT, OT_INTEGER};
    }
    made_.push_back(a);
    return a;
  }
  OB_NARRAY* texts(std::initializer_list<std::u16string> values) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_STRING, sizeof(OT_DATA_NODE),
                                            OT_STORE_POINTER, 0, 0, nullptr);
    std::uint32_t i = 0;
    for (const std::u16string& v : values) {
      texts_.push_back(v);
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) =
          OT_DATA_NODE{ot_word(texts_.back().c_str()), OT_STORE_POINTER, OT_STRING};
    }
    made_.push_back(a);
    return a;
  }

 private:
  ob_this* s_;
  std::vector<OB_NARRAY*> made_;
  std::deque<std::u16string> texts_;
};

// What the recording seams saw.
struct Calls {
  std::mutex m;
  std::vector<std::string> events;
  std::int32_t hostingKind = -1;
  void add(std::string e) {
    std::lock_guard<std::mutex> hold(m);
    events.push_back(std::move(e));
  }
  std::size_t count(const std::string& e) {
    std::lock_guard<std::mutex> hold(m);
    std::size_t n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(m);
    events.clear();
  }
};

inline Calls& calls() {
  static Calls c;
  return c;
}

// The defaults with the hosting kind, OLE, the three-dimensional look, the
// registrar and the OLE layer recording into calls(); border styles change
// nothing.
inline kvvm::fn::Seams recording_seams() {
  kvvm::fn::Seams t = kvvm::fn::default_seams();
  t.hosting_kind = [] { return calls().hostingKind; };
  t.ole_initialize = []() -> kvp::HRESULT {
    calls().add("OleInitialize");
    return 0;
  };
  t.ole_uninitialize = [] { calls().add("OleUninitialize"); };
  t.kvroi_term = [] { calls().add("KVROI_Term"); };
  t.kvc_initialize = [](kvp::HINSTANCE) -> std::int32_t {
    calls().add("KVC_Initialize");
    return 1;
  };
  t.kvc_terminate = [] { calls().add("KVC_Terminate"); };
  t.kvc_style = [](std::uint32_t style, std::int32_t) { return style; };
  t.kvc_style_ex = [](std::uint32_t style, std::int32_t) { return style; };
  t.test_api_start = [](ob_this*, kvp::HINSTANCE) -> void* {
    calls().add("TestApiStart");
    static int registrar;
    return &registrar;
  };
  t.test_api_stop = [](ob_this*, void*) { calls().add("TestApiStop"); };
  t.class_flag = [](ob_this*, OB_OBJECT*) -> std::uint32_t { return 0; };
  return t;
}

// Installs a table for the life of the object.
class SeamScope {
 public:
  explicit SeamScope(const kvvm::fn::Seams& t) : table_(t) {
    calls().clear();
    calls().hostingKind = -1;
    kvvm::fn::install_seams(&table_);
  }
  ~SeamScope() { kvvm::fn::install_seams(nullptr); }
  SeamScope(const SeamScope&) = delete;
  SeamScope& operator=(const SeamScope&) = delete;
  kvvm::fn::Seams& table() { return table_; }

 private:
  kvvm::fn::Seams table_;
};

// A record of the class for the window and the object, attached under the
// parent; a window's record gets a run-time block of that kind.
inline CTLDATA* attach_record(ob_this* s, std::uint32_t classId, OB_OBJECT* o, kvp::HWND w, kvp::HWND parent,
                              std::int16_t kind = 0, std::uint32_t style = 0) {
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = classId;
  r->object = o;
  r->hwnd = w;
  r->style = style;
  if (classId == FN_CLASS_WINDOW) {
    auto* run = static_cast<FN_WINDOW_RUN*>(kvstg_alc(s->storage, sizeof(FN_WINDOW_RUN), nullptr));
    *run = FN_WINDOW_RUN{};
    run->field[FN_WINRUN_KIND] = static_cast<std::uint32_t>(kind);
    r->runData = run;
  }
  return FN_CtlAttach(s, r, parent);
}

// A session with the window layer's state and the windows a test makes,
// detached and destroyed (newest first) before the session ends.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(s_, nullptr);
    s_->windowState = &state_;
    state_.storage = storage_;
  }
  void TearDown() override {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      FN_WndDetach(s_, *it);
      kvp::usr::destroy_window(*it);
    }
    s_->windowState = nullptr;
    ob_mgr_terminate(s_);
    kvstg_end(storage_);
  }
  // Registers a window class once per name: false when it could not be.
  static bool register_class(const char16_t* name, kvp::WNDPROC proc) {
    kvp::usr::WindowClass wc{};
    wc.proc = proc;
    wc.className = name;
    return kvp::usr::register_class(wc) != 0;
  }
  kvp::HWND make(const char16_t* className, kvp::HWND parent, std::int32_t x, std::int32_t y, std::int32_t id = 0) {
    kvp::HWND w = kvp::usr::create_window(0, className, u"", parent ? kvp::WS_CHILD : 0, x, y, 40, 30, parent,
                                          reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                                          nullptr);
    windows_.push_back(w);
    return w;
  }
  // A record of the class for the window, attached under the parent; a
  // window's record gets a run-time block of that kind.
  CTLDATA* attach(std::uint32_t classId, OB_OBJECT* o, kvp::HWND w, kvp::HWND parent, std::int16_t kind = 0) {
    return attach_record(s_, classId, o, w, parent, kind);
  }

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  FnTaskState state_{};
  std::vector<kvp::HWND> windows_;
};

#ifdef KV_ENGINE_STANDIN
// The engine library bound to the recording stand-in for a test's length,
// as the window layer binds it; null when the binding failed.
class StandInEngine {
 public:
  StandInEngine() {
    kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_STANDIN));
    FN_EngineLoad();
  }
  ~StandInEngine() { FN_EngineUnload(); }
  StandInEngine(const StandInEngine&) = delete;
  StandInEngine& operator=(const StandInEngine&) = delete;
  rptest::RecordingEngine* get() const { return static_cast<rptest::RecordingEngine*>(kvvm::fn::engine_external()); }
};
#endif

}  // namespace fntest

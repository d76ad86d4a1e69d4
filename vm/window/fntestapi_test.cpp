// The test-automation objects: registration of the class objects and what
// creation through them answers, the dispatch part without a type library,
// and the members over runtime controls (a Rowpane control over a fake
// engine, a rich-text control answering its private messages, a button).
#include "vm/window/fntestapi.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/typelib/typelib.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/user/oleinit.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/sysfunc/fnexport.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnfield.h"

namespace {

using kvp::VARIANT_FALSE;
using kvp::VARIANT_TRUE;
using kvvm::fn::CLSID_KVTestObject;
using kvvm::fn::CLSID_KVTestRichText;
using kvvm::fn::CLSID_KVTestRowpane;
using kvvm::fn::IKVTestObject;
using kvvm::fn::IKVTestRichText;
using kvvm::fn::IKVTestRowpane;
using Res = std::intptr_t;

// These class numbers go into the control records that SetUp attaches to the test windows. Attach
// goes by them: a Rowpane object accepts a window of the first kind and refuses one of the other
// two.
constexpr std::uint32_t kRowpaneClass = 0x408A;
constexpr std::uint32_t kRichTextClass = 0x40BA;
constexpr std::uint32_t kButtonClass = 0x4084;

// What the fake engine answers and saw.
struct Engine {
  // The order matters to GetSelectedRow below, which stops at the first row above its start. An
  // unsorted list would make it skip rows.
  std::vector<std::int32_t> selected;  // rows, ascending
  SHTime item{};
  std::vector<std::string> calls;
};
// The table entries are lambdas without captures, since they must convert to plain function
// pointers. They therefore reach the current test's data through this global, which SetUp sets and
// TearDown clears.
Engine* g_engine = nullptr;

// Builds the engine's function table by hand and points the inherited vtbl at its own member. A
// copy of the object would still point at the table of the original. Entries not assigned here
// stay null, so a test that leads the code to another engine function has to add that function
// first.
class FakeSemantic : public kvvm::rp::IKV_RP_SemanticFunctions {
 public:
  FakeSemantic() {
    using S = ::kvrp::IKV_RP_SemanticFunctions*;
    // Answers the first selected row above start, or 0 when there is none. With rows 3 and 5
    // selected, start 0 gives 3, start 3 gives 5 and start 5 gives 0. The row travels through r;
    // the function's own return value is 1 in both cases.
    t_.GetSelectedRow = [](S, RPInstance*, std::int32_t start, Res* r) -> std::int32_t {
      *r = 0;
      for (std::int32_t row : g_engine->selected) {
        if (row > start) {
          *r = row;
          break;
        }
      }
      return 1;
    };
    t_.IsSelected = [](S, RPInstance*, std::int32_t row, Res* r) -> std::int32_t {
      *r = 0;
      // Each comparison adds 0 or 1, so the answer is 1 if one of the selected rows matches and 0
      // for an empty selection.
      for (std::int32_t s : g_engine->selected) *r |= s == row;
      return 1;
    };
    t_.GetItemDateTimeByWindow = [](S, void*, std::int32_t row, std::int32_t column, SHTime* v, std::int32_t,
                                    std::int32_t, Res* r) -> std::int32_t {
      // The log lets a test check that row and column arrive unchanged and in this order, since
      // the item handed back is the same for each cell.
      g_engine->calls.push_back("GetItemDateTime " + std::to_string(row) + " " + std::to_string(column));
      *v = g_engine->item;
      *r = 0;
      return 1;
    };
    vtbl = &t_;
  }

 private:
  ::kvrp::IKV_RP_SemanticFunctionsVtbl t_{};
};

class FakeExternal : public kvvm::rp::IKV_RP_ExternalFunctions {
 public:
  FakeExternal() {
    using X = ::kvrp::IKV_RP_ExternalFunctions*;
    t_.GetColumnType = [](X, RPInstance*, std::int32_t, std::int32_t* type) -> std::int32_t {
      *type = 4;  // a date-time column
      return 1;
    };
    vtbl = &t_;
  }

 private:
  ::kvrp::IKV_RP_ExternalFunctionsVtbl t_{};
};

// A rich-text control as far as its private messages go.
struct RichText {
  std::vector<std::uint32_t> messages;
};
// The window procedure is a plain function and finds the test's record here. It can be null while
// windows still receive messages, because TearDown clears it before the base class tears down;
// hence the check before recording.
RichText* g_rich = nullptr;

kvp::LRESULT rich_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  using namespace kvvm::sysfunc;
  // Ordinary window traffic goes to the default procedure and is not recorded, so a test can
  // compare the recorded list exactly without knowing what window creation sends.
  if (m < 3000 || m > 3200) return kvp::usr::def_window_proc(w, m, wp, lp);
  if (g_rich) g_rich->messages.push_back(m);
  switch (m) {
    case kRtePlaceCaret: return 1;
    case kRteGetSelection: {
      auto* r = reinterpret_cast<RteSelectionRecord*>(lp);
      // Fills as many outputs as the caller asks for with distinct values: a count of 2 gives 10
      // and 11. A test can tell from them both how many values were requested and which output
      // each one landed in.
      for (std::int32_t i = 0; i < r->count; ++i) *r->outputs[i] = 10 + i;
      return 1;
    }
    case kRteCharFormat: {
      // The record is written by byte offset: the height at 12, a single byte at 20 and the face
      // name from 22. The offsets have to follow the layout that the code under test reads back in
      // GetCharFormat.
      auto* record = reinterpret_cast<std::uint8_t*>(lp);
      const std::int32_t height = 240;
      std::memcpy(record + 12, &height, 4);
      record[20] = 1;
      const std::u16string face = u"Liberation Sans";
      // Copies the 15 characters as 30 bytes without the terminating zero. The name therefore ends
      // correctly only if the sender's record already holds a zero after it.
      std::memcpy(record + 22, face.c_str(), face.size() * 2);
      // A value found nowhere else in the answer, so that the test can recognise the message
      // result when GetCharFormat passes it on.
      return 7;
    }
    default: return 0;
  }
}
kvp::LRESULT plain_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// The automation members take window handles as 32-bit integers, so a handle is narrowed here.
// This works as long as its value fits 32 bits.
std::int32_t handle(kvp::HWND w) { return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(w)); }

class TestApi : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // Window classes outlive a single test, and registering a name twice fails. The static
    // initialiser runs once per process, while the assertion after it is repeated for each test.
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = plain_proc;
      // Room for the per-window value that SetUp stores at offset 0 of the Rowpane window. Without
      // extra bytes there would be no place for it.
      wc.windowExtra = 16;
      wc.className = u"FnTestApiControl";
      kvp::usr::WindowClass rich{};
      rich.proc = rich_proc;
      rich.className = u"FnTestApiRich";
      return kvp::usr::register_class(wc) != 0 && kvp::usr::register_class(rich) != 0;
    }();
    ASSERT_TRUE(registered);
    g_engine = &engine_;
    g_rich = &rich_;
    // The interfaces are process-wide and now point at members of this fixture. The earlier ones
    // are kept so that TearDown can put them back before those members are destroyed.
    previous_ = kvvm::rp::rp_set_engine_interfaces({&semantic_, &external_});
    // The parent comes first because the other windows are its children. It gets no control
    // record, which a later test uses as its case of a window without a runtime object.
    parent_ = make(u"FnTestApiControl", nullptr, 0, 0);
    rowpane_ = make(u"FnTestApiControl", parent_, 0, 0);
    attach(kRowpaneClass, nullptr, rowpane_, nullptr);
    // The fake functions ignore the instance they are given, so the address serves merely as a
    // non-null value.
    kvp::usr::set_window_long_ptr(rowpane_, 0, reinterpret_cast<std::intptr_t>(&engine_));  // its instance
    rich_window_ = make(u"FnTestApiRich", parent_, 0, 0);
    attach(kRichTextClass, nullptr, rich_window_, nullptr);
    button_ = make(u"FnTestApiControl", parent_, 0, 0);
    attach(kButtonClass, nullptr, button_, nullptr);
  }
  void TearDown() override {
    kvvm::rp::rp_set_engine_interfaces(previous_);
    g_engine = nullptr;
    g_rich = nullptr;
    TaskTest::TearDown();
  }
  template <class Face>
  Face* create(const kvp::CLSID& clsid, const kvp::IID& iid) {
    // Asks for the interface named by iid but casts the result to Face in either case. That relies
    // on the object answering IDispatch and its own interface with the same pointer, which the
    // interface lookup test checks for KVTestObject. A failed creation is recorded and gives null,
    // so callers assert the pointer before using it.
    void* out = nullptr;
    EXPECT_EQ(kvvm::fn::test_object_create(clsid, iid, &out), kvp::S_OK);
    return static_cast<Face*>(out);
  }

  Engine engine_;
  RichText rich_;
  FakeSemantic semantic_;
  FakeExternal external_;
  kvvm::rp::EngineInterfaces previous_{};
  kvp::HWND parent_ = nullptr, rowpane_ = nullptr, rich_window_ = nullptr, button_ = nullptr;
};

TEST_F(TestApi, TheClassObjectsServeCreationWhileRegistered) {
  // The window layer's start has initialised OLE on the thread by then.
  ASSERT_GE(kvp::usr::ole_initialize(), 0);
  void* out = nullptr;
  // Creation has to fail before the registrar exists; otherwise the successes below would not show
  // that the registrar caused them.
  EXPECT_NE(kvp::com::co_create_instance(CLSID_KVTestObject, nullptr, kvp::CLSCTX_INPROC_SERVER,
                                         kvp::IID_IDispatch, &out),
            kvp::S_OK);
  kvvm::fn::KVTestRegistrar* registrar = kvvm::fn::test_registrar_create();
  ASSERT_NE(registrar, nullptr);
  for (const kvp::CLSID* clsid : {&CLSID_KVTestObject, &CLSID_KVTestRowpane, &CLSID_KVTestRichText}) {
    out = nullptr;
    ASSERT_EQ(kvp::com::co_create_instance(*clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IDispatch, &out),
              kvp::S_OK);
    static_cast<kvp::IUnknown*>(out)->Release();
  }

  kvp::IClassFactory* factory = nullptr;
  ASSERT_EQ(kvp::com::co_get_class_object(CLSID_KVTestRowpane, kvp::CLSCTX_INPROC_SERVER, nullptr,
                                          kvp::IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            kvp::S_OK);
  struct Case {
    // For these classes one identifier serves as both class and interface id, so the CLSID
    // constants can stand in this column.
    const kvp::IID* iid;
    kvp::HRESULT expected;
    const char* what;
  };
  const Case cases[] = {{&CLSID_KVTestRowpane, kvp::S_OK, "its own interface"},
                        {&kvp::IID_IDispatch, kvp::S_OK, "IDispatch"},
                        {&kvp::IID_IUnknown, kvp::S_OK, "IUnknown"},
                        {&CLSID_KVTestRichText, kvp::E_NOINTERFACE, "another class's interface"},
                        {&CLSID_KVTestObject, kvp::E_NOINTERFACE, "another class's interface"}};
  for (const Case& c : cases) {
    // A non-null start value shows that a refused request clears the output itself. Starting from
    // null, the comparison below would pass even if the factory never wrote to it.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &out), c.expected) << c.what;
    EXPECT_EQ(out == nullptr, c.expected != kvp::S_OK) << c.what;
    if (out) static_cast<kvp::IUnknown*>(out)->Release();
  }
  out = reinterpret_cast<void*>(1);
  // A non-null outer object asks for aggregation. The request names IUnknown, the one interface
  // COM permits there, so the refusal is due to the aggregation and not to the interface.
  EXPECT_EQ(factory->CreateInstance(factory, kvp::IID_IUnknown, &out), kvp::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->LockServer(1), kvp::S_OK);
  // The test gives up its own reference to the factory before the registrar is destroyed, so the
  // check that follows sees the revocation alone.
  factory->Release();

  kvvm::fn::test_registrar_destroy(registrar);
  out = nullptr;
  EXPECT_NE(kvp::com::co_create_instance(CLSID_KVTestObject, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IDispatch,
                                         &out),
            kvp::S_OK)
      << "revoked";
  EXPECT_EQ(out, nullptr);
  kvp::usr::ole_uninitialize();
}

TEST_F(TestApi, WithoutTheTypeLibraryOnlyTheInterfaceTableAnswers) {
  auto* o = create<IKVTestObject>(CLSID_KVTestObject, CLSID_KVTestObject);
  ASSERT_NE(o, nullptr);
  kvp::ITypeLib* lib = nullptr;
  // The failure code is kept because the four dispatch methods below have to pass on exactly this
  // result, not just some error.
  const kvp::HRESULT load = kvp::com::load_reg_type_lib(kvvm::fn::kTestTypeLibId, 1, 0, 9, &lib);
  ASSERT_LT(load, 0) << "no type library is registered here";
  // Starts at a wrong value to prove that the failing call still writes a count of 0.
  std::uint32_t count = 7;
  EXPECT_EQ(o->GetTypeInfoCount(&count), load);
  EXPECT_EQ(count, 0u);
  kvp::ITypeInfo* info = reinterpret_cast<kvp::ITypeInfo*>(1);
  EXPECT_EQ(o->GetTypeInfo(3, 1033, &info), load);
  EXPECT_EQ(info, nullptr);
  char16_t name[] = u"Version";
  char16_t* names[] = {name};
  kvp::DISPID id = 0;
  EXPECT_EQ(o->GetIDsOfNames(kvp::IID_NULL, names, 1, 9, &id), load);
  kvp::DISPPARAMS none{};
  EXPECT_EQ(o->Invoke(1, kvp::IID_NULL, 9, 1, &none, nullptr, nullptr, nullptr), load);

  // The members through the table.
  float version = 0;
  EXPECT_EQ(o->Version(&version), kvp::S_OK);
  EXPECT_FLOAT_EQ(version, 12.1f);
  // Five separate outputs, compared as one list further down, so a swapped pair shows up as well
  // as a wrong number.
  std::int32_t v[5] = {};
  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(o->GetVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &ok), kvp::S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(std::vector<std::int32_t>(v, v + 5), (std::vector<std::int32_t>{12, 1, 0, 7228, 65552}));

  // Interface lookup: its own, IDispatch and IUnknown, and nothing else.
  void* out = nullptr;
  EXPECT_EQ(o->QueryInterface(kvp::IID_IDispatch, &out), kvp::S_OK);
  EXPECT_EQ(out, o);
  // Gives back the reference that the successful lookup added. The final Release of the test can
  // then reach 0, which also shows that the refused lookup added none.
  o->Release();
  EXPECT_EQ(o->QueryInterface(CLSID_KVTestRowpane, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(o->Release(), 0u);
}

TEST_F(TestApi, AttachTakesOnlyARuntimeControlOfItsKind) {
  auto* rp = create<IKVTestRowpane>(CLSID_KVTestRowpane, CLSID_KVTestRowpane);
  auto* rt = create<IKVTestRichText>(CLSID_KVTestRichText, kvp::IID_IDispatch);
  ASSERT_TRUE(rp && rt);
  // Created and destroyed at once, which leaves a handle that was valid and is now stale. That is
  // a different case from the null handle in the table.
  kvp::HWND closed = kvp::usr::create_window(0, u"FnTestApiControl", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr,
                                             nullptr);
  kvp::usr::destroy_window(closed);
  kvp::HWND plain = make(u"FnTestApiControl", parent_, 0, 0);  // a window without a control record
  struct Case {
    kvp::HWND window;
    kvp::VARIANT_BOOL rowpane, richText;
    const char* what;
  };
  const Case cases[] = {{closed, VARIANT_FALSE, VARIANT_FALSE, "a closed window"},
                        {nullptr, VARIANT_FALSE, VARIANT_FALSE, "no handle"},
                        {plain, VARIANT_FALSE, VARIANT_FALSE, "not a runtime object"},
                        {button_, VARIANT_FALSE, VARIANT_FALSE, "a command button"},
                        {rowpane_, VARIANT_TRUE, VARIANT_FALSE, "a Rowpane control"},
                        {rich_window_, VARIANT_FALSE, VARIANT_TRUE, "a rich-text control"}};
  for (const Case& c : cases) {
    // 7 is neither of the two boolean values, so the comparison fails if Attach leaves its output
    // alone.
    kvp::VARIANT_BOOL ok = 7;
    rp->Attach(handle(c.window), &ok);
    EXPECT_EQ(ok, c.rowpane) << c.what;
    rt->Attach(handle(c.window), &ok);
    EXPECT_EQ(ok, c.richText) << c.what;
  }
  // A failed Attach leaves the object detached.
  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  // First a working attachment, shown by row 3 coming back, then a refused one on the same object.
  // If the object kept its old control, the second query would give 3 again instead of 0 and
  // false.
  rp->Attach(handle(rowpane_), &ok);
  engine_.selected = {3};
  std::int32_t row = 0;
  rp->GetSelectedRow(&row, &ok);
  EXPECT_EQ(row, 3);
  rp->Attach(handle(button_), &ok);
  rp->GetSelectedRow(&row, &ok);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(ok, VARIANT_FALSE) << "detached";
  rp->Release();
  rt->Release();
}

TEST_F(TestApi, RowpaneMembers) {
  auto* rp = create<IKVTestRowpane>(CLSID_KVTestRowpane, CLSID_KVTestRowpane);
  ASSERT_NE(rp, nullptr);
  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  rp->Attach(handle(rowpane_), &ok);
  ASSERT_EQ(ok, VARIANT_TRUE);

  struct Selection {
    std::vector<std::int32_t> rows;
    std::int32_t first;
    kvp::VARIANT_BOOL ok;
  };
  // The list covers a selection of several rows, where the lowest one is reported, and an empty
  // one, where the row becomes 0 and the flag false. The row starts at -1, so that 0 has to be
  // written.
  for (const Selection& c : {Selection{{3, 5}, 3, VARIANT_TRUE}, Selection{{}, 0, VARIANT_FALSE}}) {
    engine_.selected = c.rows;
    std::int32_t row = -1;
    rp->GetSelectedRow(&row, &ok);
    EXPECT_EQ(row, c.first);
    EXPECT_EQ(ok, c.ok);
  }
  engine_.selected = {3, 5};
  // Row 4 lies between two selected rows, so a test for a range from 3 to 5 instead of membership
  // would be caught.
  for (std::int32_t row : {3, 4, 5}) {
    kvp::VARIANT_BOOL selected = 7;
    rp->IsSelected(row, &selected);
    EXPECT_EQ(selected, row == 4 ? VARIANT_FALSE : VARIANT_TRUE) << row;
  }

  // The record counts years from 1900, so 110 comes back as 2010. The month gets no such shift: 0
  // goes in and 0 comes out.
  engine_.item = SHTime{0, 110, 0, 15, 14, 30, 5};  // 2010-01-15 14:30:05
  std::int32_t t[7];
  // None of the expected values is -1, so an output that was not written shows up in the
  // comparison, including those expected to be 0.
  std::fill(t, t + 7, -1);
  rp->GetItemDateTime(2, 3, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(std::vector<std::int32_t>(t, t + 7), (std::vector<std::int32_t>{2010, 0, 15, 14, 30, 5, 0}))
      << "the month as the record holds it";
  EXPECT_EQ(engine_.calls.back(), "GetItemDateTime 2 3");
  rp->Release();
}

TEST_F(TestApi, RichTextMembers) {
  auto* rt = create<IKVTestRichText>(CLSID_KVTestRichText, CLSID_KVTestRichText);
  ASSERT_NE(rt, nullptr);
  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  rt->SetCursorPosition(2, 3, &ok);
  EXPECT_EQ(ok, VARIANT_FALSE) << "not attached";
  rt->Attach(handle(rich_window_), &ok);
  ASSERT_EQ(ok, VARIANT_TRUE);

  // Drops whatever the control received up to here, so the checks below see just the messages of
  // the cursor calls.
  rich_.messages.clear();
  rt->SetCursorPosition(0, 3, &ok);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_TRUE(rich_.messages.empty()) << "a line below 1 sends nothing";
  rt->SetCursorPosition(2, 3, &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(rich_.messages, (std::vector<std::uint32_t>{kvvm::sysfunc::kRtePlaceCaret}));
  rt->SetSelection(1, 1, 0, 2, &ok);
  EXPECT_EQ(ok, VARIANT_FALSE) << "an end line of 0 with an end column";

  std::int32_t line = 0, column = 0;
  rt->GetCursorPosition(&line, &column, &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(line, 10);
  EXPECT_EQ(column, 11) << "two values asked for";

  std::int32_t v[7] = {};
  kvp::BSTR face = nullptr;
  rt->GetCharFormat(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &face, &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // The seven numbers come from different places: the first is the message's return value, the
  // fourth the height at offset 12 and the sixth the byte at offset 20.
  EXPECT_EQ(v[0], 7) << "the helper's answer";
  EXPECT_EQ(v[3], 240);
  EXPECT_EQ(v[5], 1);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(std::u16string(face), u"Liberation Sans");
  // The string is handed over to the caller, who has to free it.
  kvp::ole::sys_free_string(face);
  rt->Release();
}

TEST_F(TestApi, GetObjectHandsOutAnAttachedObjectForTheControlsKind) {
  auto* o = create<IKVTestObject>(CLSID_KVTestObject, CLSID_KVTestObject);
  ASSERT_NE(o, nullptr);
  // GetObject takes the class as text. The GUID in its string form is one spelling it accepts, and
  // the table adds a name that resolves to no class.
  const std::u16string rowpaneId = kvp::guid_to_string(CLSID_KVTestRowpane);
  struct Case {
    kvp::HWND window;
    std::u16string name;
    bool handsOut;
    const char* what;
  };
  const Case cases[] = {{rowpane_, rowpaneId, true, "the Rowpane class for a Rowpane"},
                        {rowpane_, kvp::guid_to_string(CLSID_KVTestObject), false, "KVTestObject's own class"},
                        {rowpane_, kvp::guid_to_string(CLSID_KVTestRichText), false, "a mismatching control"},
                        {rowpane_, u"No.Such.Class", false, "neither a CLSID nor a ProgID"},
                        {button_, rowpaneId, false, "a button"}};
  for (const Case& c : cases) {
    kvp::BSTR name = kvp::ole::sys_alloc_string(c.name.c_str());
    kvp::IDispatch* got = reinterpret_cast<kvp::IDispatch*>(1);
    kvp::VARIANT_BOOL ok = 7;
    // A refusal is not an error of the call: the method answers S_OK in each case, and the outcome
    // stands in the flag and the object pointer.
    EXPECT_EQ(o->GetObject(handle(c.window), name, &got, &ok), kvp::S_OK) << c.what;
    EXPECT_EQ(std::u16string(name), c.name) << c.what << ": the caller's text is intact";
    kvp::ole::sys_free_string(name);
    EXPECT_EQ(ok, c.handsOut ? VARIANT_TRUE : VARIANT_FALSE) << c.what;
    EXPECT_EQ(got != nullptr, c.handsOut) << c.what;
    if (!got) continue;
    IKVTestRowpane* rp = nullptr;
    // The lookup adds a second reference to the same object, so two releases follow. The last one
    // must answer 0, which shows that GetObject handed over one reference and kept none itself.
    ASSERT_EQ(got->QueryInterface(CLSID_KVTestRowpane, reinterpret_cast<void**>(&rp)), kvp::S_OK);
    engine_.selected = {5};
    std::int32_t row = 0;
    rp->GetSelectedRow(&row, &ok);
    EXPECT_EQ(row, 5) << "attached already";
    rp->Release();
    EXPECT_EQ(got->Release(), 0u);
  }
  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  o->IsKyvobject(handle(rowpane_), &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  o->IsKyvobject(handle(parent_), &ok);
  EXPECT_EQ(ok, VARIANT_FALSE) << "a window without a runtime object";
  o->Release();
}

// A test tool's calls by name, through the type library its installer
// registers: each object loads and keeps its own type information.
TEST_F(TestApi, LateBoundCallsGoThroughTheRegisteredTypeLibrary) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal. The registration below goes into this folder, apart from the registry that other
  // tests see.
  char folder[] = "/tmp/fn_testapi_registry_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  kvp::reg::set_registry_folder(std::u16string(dir.begin(), dir.end()));
  const std::string tlb = KV_TESTAPI_TLB;
  kvp::ITypeLib* lib = nullptr;
  ASSERT_EQ(kvp::com::load_type_lib_ex(std::u16string(tlb.begin(), tlb.end()).c_str(), kvp::REGKIND_REGISTER, &lib),
            kvp::S_OK);
  // Only the loaded library is released. Its registration stays in the registry folder, and that
  // is what the objects find when they load their type information.
  lib->Release();

  auto* a = create<IKVTestRowpane>(CLSID_KVTestRowpane, kvp::IID_IDispatch);
  auto* b = create<IKVTestRowpane>(CLSID_KVTestRowpane, kvp::IID_IDispatch);
  ASSERT_TRUE(a && b);
  std::uint32_t count = 0;
  EXPECT_EQ(a->GetTypeInfoCount(&count), kvp::S_OK);
  EXPECT_EQ(count, 1u);
  kvp::ITypeInfo* first = nullptr;
  kvp::ITypeInfo* again = nullptr;
  kvp::ITypeInfo* other = nullptr;
  EXPECT_EQ(a->GetTypeInfo(0, 9, &first), kvp::S_OK);
  EXPECT_EQ(a->GetTypeInfo(5, 1033, &again), kvp::S_OK);
  EXPECT_EQ(b->GetTypeInfo(0, 9, &other), kvp::S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, again) << "any index or locale: the same type information";
  // Each successful GetTypeInfo gives its own reference. Two of the pointers are equal but still
  // need a release each.
  for (kvp::ITypeInfo* t : {first, again, other}) {
    if (t) t->Release();
  }

  kvp::VARIANT_BOOL ok = VARIANT_FALSE;
  a->Attach(handle(rowpane_), &ok);
  engine_.selected = {3, 5};
  char16_t name[] = u"GetSelectedRow";
  char16_t* names[] = {name};
  kvp::DISPID id = -1;
  ASSERT_EQ(a->GetIDsOfNames(kvp::IID_NULL, names, 1, 9, &id), kvp::S_OK);
  std::int32_t row = 0;
  kvp::VARIANT_BOOL flag = VARIANT_FALSE;
  // Automation passes arguments in reverse, so for GetSelectedRow(row, ok) the flag is element 0
  // and the row element 1. Both are by-reference variants, through which the member writes into
  // the locals above.
  kvp::Variant args[2] = {};  // last first
  args[0].vt = kvp::VT_BYREF | kvp::VT_BOOL;
  args[0].pboolVal = &flag;
  args[1].vt = kvp::VT_BYREF | kvp::VT_I4;
  args[1].plVal = &row;
  kvp::DISPPARAMS params{args, nullptr, 2, 0};
  EXPECT_EQ(a->Invoke(id, kvp::IID_NULL, 9, kvp::DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), kvp::S_OK);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The objects go first, then the registry is pointed elsewhere, and the folder is deleted last,
  // when nothing here uses it any more.
  a->Release();
  b->Release();
  kvp::reg::set_registry_folder(u"");
  std::filesystem::remove_all(dir);
}

}  // namespace

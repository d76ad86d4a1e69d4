// The ink controls' hosts and built-ins over fake ink controls served by
// class id, with their programmatic identifiers in the registry.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/controls/ink/testing/fake_ink.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/file/scratch_drive.h"
#include "platform/registry/registry.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fninkhost.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"


namespace {

using namespace kvp;
using ctltest::Control;
using kvink::testing::FakeInk;
using kvink::testing::FakeInkEdit;
using kvink::testing::FakeInkPicture;

// Serves fakes of one control class; each gets the ink window the test
// made for it.
template <class Fake>
class ControlFactory final : public kvink::testing::FakeFactory<Fake> {
 public:
  void Prepare(Fake& made) override {
    made.window = nextWindow;
    if constexpr (std::is_same_v<Fake, FakeInkPicture>) made.ink = &ink;
    if constexpr (std::is_same_v<Fake, FakeInkEdit>) made.MultiLine = multiLine ? -1 : 0;
  }
  HWND nextWindow = nullptr;
  bool multiLine = false;
  FakeInk ink;
};

// A gesture of a gesture event.
class FakeGesture final : public kvink::testing::Fake<IInkGesture> {
 public:
  explicit FakeGesture(InkApplicationGesture id) : id_(id) {}
  HRESULT get_Id(InkApplicationGesture* id) override {
    *id = id_;
    return S_OK;
  }

 protected:
  void* Answer(REFIID iid) override { return iid == IID_IInkGesture ? static_cast<IInkGesture*>(this) : Fake::Answer(iid); }

 private:
  InkApplicationGesture id_;
};

// A pen, upright or upside down.
class FakeCursor final : public kvink::testing::Fake<IInkCursor> {
 public:
  HRESULT get_Inverted(VARIANT_BOOL* v) override {
    *v = inverted ? -1 : 0;
    return S_OK;
  }
  bool inverted = false;

 protected:
  void* Answer(REFIID iid) override { return iid == IID_IInkCursor ? static_cast<IInkCursor*>(this) : Fake::Answer(iid); }
};

// The script events the sinks raise, by name, with their arguments; each
// answers `answer`.
struct RaisedEvents {
  std::vector<std::string> log;
  std::string pending;  // the name of the event being raised
  std::int32_t answer = 0;
};
RaisedEvents* g_events = nullptr;
std::string narrow(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

class InkTest : public ctltest::CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    drive_.use_for_registry();
    com::co_initialize(nullptr);
    register_prog_id(CLSID_InkEdit, u"InkEd.InkEdit");
    register_prog_id(CLSID_InkPicture, u"msinkaut.InkPicture");
    ASSERT_EQ(com::co_register_class_object(CLSID_InkEdit, &edits_, CLSCTX_INPROC_SERVER, 0, &cookies_[0]), S_OK);
    ASSERT_EQ(com::co_register_class_object(CLSID_InkPicture, &pictures_, CLSCTX_INPROC_SERVER, 0, &cookies_[1]),
              S_OK);
    ASSERT_EQ(com::co_register_class_object(CLSID_InkDisp, &inks_, CLSCTX_INPROC_SERVER, 0, &cookies_[2]), S_OK);
    seams_ = kvvm::fn::default_dispatch_seams();
    seams_.event_by_name = [](ob_this*, OB_OBJECT*, const char16_t* name, std::uint16_t* token) -> std::uint16_t {
      *token = 0xFFFF;
      g_events->pending = narrow(name);
      return 50;
    };
    seams_.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE* args, std::uint32_t n) -> std::uint32_t {
      std::string line = g_events->pending;
      for (std::uint32_t i = 0; i < n; ++i) line += " " + std::to_string(static_cast<std::int32_t>(args[i].value));
      g_events->log.push_back(line);
      return 0;
    };
    seams_.return_value = [](ob_this*) -> std::int32_t { return g_events->answer; };
    previous_ = kvvm::fn::install_dispatch_seams(&seams_);
    g_events = &events_;
  }
  void TearDown() override {
    for (CTLDATA* r : records_) {
      if (r->classId == FN_CLASS_INKEDIT) FN_InkEditRelease(s_, r);
      if (r->classId == FN_CLASS_INKPICTURE) FN_InkPictureRelease(s_, r);
    }
    kvvm::fn::install_dispatch_seams(previous_);
    g_events = nullptr;
    for (std::uint32_t c : cookies_) com::co_revoke_class_object(c);
    CtlTest::TearDown();
    com::co_uninitialize();
    reg::set_registry_folder(u"");
  }
  static void register_prog_id(const CLSID& clsid, const std::u16string& progId) {
    char16_t text[40];
    com::string_from_guid2(clsid, text, 40);
    set_text(u"CLSID\\" + std::u16string(text) + u"\\ProgID", progId);
    set_text(progId + u"\\CLSID", text);
  }
  static void set_text(const std::u16string& key, const std::u16string& value) {
    HKEY k{};
    ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr), 0);
    reg::set_value(k, u"", REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
    reg::close_key(k);
  }

  // A control of the class with its creation block, its ink window and a
  // host made the way the window layer makes it.
  template <class Block, class Factory>
  Control& ink_control(std::uint16_t classId, Factory& factory, bool passive) {
    Control& o = control(classId, u"static", 0, 200, 100);
    CTLDATA* r = record_of(o);
    auto* block = static_cast<Block*>(kvstg_alc(s_->storage, sizeof(Block), nullptr));
    *block = Block{};
    r->createData = block;
    factory.nextWindow = usr::create_window(0, u"static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, r->hwnd, nullptr,
                                            nullptr, nullptr);
    block->inkHandle = FN_InkHostCreate(s_, r, classId == FN_CLASS_INKPICTURE, passive);
    *kvvm::fn::run_field(r, FN_INKRUN_HOST) = reinterpret_cast<std::uintptr_t>(block->inkHandle);
    return o;
  }
  Control& edit(bool passive = false) { return ink_control<FN_INKEDIT_CREATE>(FN_CLASS_INKEDIT, edits_, passive); }
  Control& picture(bool passive = false) {
    return ink_control<FN_INKPICTURE_CREATE>(FN_CLASS_INKPICTURE, pictures_, passive);
  }
  CKVInkEditHost* edit_host(Control& o) { return kvvm::ctl::ink_edit_host(record_of(o)); }
  CKVInkPictureHost* picture_host(Control& o) { return kvvm::ctl::ink_picture_host(record_of(o)); }

  // The control's event through the host's sink; arguments first to last.
  static HRESULT fire(IDispatch* sink, DISPID id, std::vector<Variant> args) {
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS p{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
  }
  static Variant i4(std::int32_t v) {
    Variant x{};
    x.vt = VT_I4;
    x.lVal = v;
    return x;
  }
  static Variant cancel(VARIANT_BOOL* flag) {
    Variant x{};
    x.vt = VT_BYREF | VT_BOOL;
    x.pboolVal = flag;
    return x;
  }
  static Variant object(IUnknown* o) {
    Variant x{};
    x.vt = VT_DISPATCH;
    x.punkVal = o;
    return x;
  }
  // The WM_COMMAND codes posted to the window, in order.
  static std::vector<std::uint32_t> commands(HWND window) {
    std::vector<std::uint32_t> out;
    usr::Message m{};
    while (usr::peek_message(&m, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      out.push_back(static_cast<std::uint32_t>(m.wParam >> 16));
    return out;
  }
  static std::vector<std::uint32_t> mouse(HWND window) {
    std::vector<std::uint32_t> out;
    usr::Message m{};
    while (usr::peek_message(&m, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) out.push_back(m.message);
    return out;
  }

  kvp::testing::ScratchDrive drive_;
  ControlFactory<FakeInkEdit> edits_;
  ControlFactory<FakeInkPicture> pictures_;
  kvink::testing::InkFactory inks_;
  std::uint32_t cookies_[3] = {};
  kvvm::fn::DispatchSeams seams_{};
  const kvvm::fn::DispatchSeams* previous_ = nullptr;
  RaisedEvents events_;
};

TEST_F(InkTest, AnInkEditIsHostedSubclassedAndListensToItsGestures) {
  Control& o = edit();
  CKVInkEditHost* h = edit_host(o);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(edits_.made.size(), 1u);
  FakeInkEdit& c = *edits_.made[0];
  ASSERT_NE(h->m_pEvents, nullptr);
  EXPECT_TRUE(h->m_pEvents->IsConnected());
  EXPECT_EQ(usr::get_prop(c.window, u"IEThis"), static_cast<void*>(h));
  for (InkApplicationGesture g : {0xF05A, 0xF05B, 0xF065, 0xF066, 0xF069, 0xF06A}) EXPECT_EQ(c.gestures[g], -1) << g;
  EXPECT_EQ(FN_InkHostWindow(static_cast<CKVInkBase*>(h)), c.window);
  // The focus reaches the container window; a passive host sends a double
  // click there instead of to the control.
  usr::send_message(c.window, WM_SETFOCUS, 0, 0);
  usr::Message m{};
  EXPECT_TRUE(usr::peek_message(&m, record_of(o)->hwnd, WM_SETFOCUS, WM_SETFOCUS, PM_REMOVE));
  Control& passive = edit(true);
  FakeInkEdit& pc = *edits_.made[1];
  EXPECT_TRUE(pc.gestures.empty());
  usr::send_message(pc.window, WM_LBUTTONDBLCLK, 1, 0x00050006);
  EXPECT_TRUE(usr::peek_message(&m, record_of(passive)->hwnd, WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(m.lParam, 0x00050006);
}

TEST_F(InkTest, InkEditEventsBecomeNotificationsMessagesAndScriptEvents) {
  Control& o = edit();
  CKVInkEditHost* h = edit_host(o);
  IDispatch* sink = h->m_pEvents;
  const HWND container = record_of(o)->hwnd;
  // Change: EN_CHANGE always, the modified notification once until the
  // flag is cleared again.
  fire(sink, 1, {});
  fire(sink, 1, {});
  EXPECT_EQ(commands(parent_), (std::vector<std::uint32_t>{0x0300, 0x060C, 0x0300}));
  EXPECT_EQ(h->GetModified(), 1);
  EXPECT_EQ(int_on(o, fnInkEditGetModified), 1);
  on(o, fnInkEditSetModified, {boolean(false)});
  EXPECT_EQ(h->GetModified(), 0);
  fire(sink, 1, {});
  EXPECT_EQ(commands(parent_), (std::vector<std::uint32_t>{0x0300, 0x060C}));
  // Buttons: a right MouseUp posts nothing; a right MouseDown posts and
  // raises rbuttondown with the flags (2 + 4 for shift) and the point.
  fire(sink, 5, {i4(2), i4(0), i4(1), i4(1)});
  EXPECT_TRUE(mouse(container).empty());
  fire(sink, 5, {i4(1), i4(2), i4(3), i4(4)});
  fire(sink, 6, {i4(2), i4(1), i4(7), i4(8)});
  EXPECT_EQ(mouse(container), (std::vector<std::uint32_t>{WM_LBUTTONUP, WM_RBUTTONDOWN}));
  EXPECT_EQ(events_.log, std::vector<std::string>{"rbuttondown 6 7 8"});
  // A stroke that the script answers 1 is cancelled; 0 keeps it.
  VARIANT_BOOL cancelled = 0;
  events_.answer = 1;
  fire(sink, 22, {object(nullptr), object(nullptr), cancel(&cancelled)});
  EXPECT_EQ(cancelled, -1);
  events_.answer = 0;
  fire(sink, 22, {object(nullptr), object(nullptr), cancel(&cancelled)});
  EXPECT_EQ(cancelled, 0);
  // Gestures by their number; an unknown first gesture gives -1.
  for (auto [id, want] : {std::pair<InkApplicationGesture, int>{0xF05C, -1}, {0xF066, 3}}) {
    FakeGesture g(id);
    SafeArray* a = com::safe_array_create_vector(VT_DISPATCH, 0, 1);
    *static_cast<IDispatch**>(a->pvData) = &g;
    Variant gestures{};
    gestures.vt = VT_ARRAY | VT_DISPATCH;
    gestures.parray = a;
    events_.log.clear();
    fire(sink, 23, {object(nullptr), object(nullptr), gestures, cancel(&cancelled)});
    *static_cast<IDispatch**>(a->pvData) = nullptr;
    com::safe_array_destroy(a);
    EXPECT_EQ(events_.log, std::vector<std::string>{"gesture " + std::to_string(static_cast<std::uint16_t>(want))});
  }
}

TEST_F(InkTest, InkEditBuiltinsActOnTheWrapper) {
  Control& o = edit();
  FakeInkEdit& c = *edits_.made[0];
  c.Text = u"abcde";
  EXPECT_EQ(long_on(o, fnInkEditSelectText, {ulng(3), ulng(100)}), 3);
  EXPECT_EQ(c.SelStart, 2);
  EXPECT_EQ(c.SelLength, 3);
  for (auto [start, length] : {std::pair<std::uint32_t, std::uint32_t>{6, 1}, {0, 2}}) {
    EXPECT_EQ(long_on(o, fnInkEditSelectText, {ulng(start), ulng(length)}), 0) << start;
    EXPECT_EQ(c.SelLength, 0) << start;
  }
  c.SelStart = 0;
  EXPECT_EQ(int_on(o, fnInkEditPosition), 1);
  const std::size_t calls = c.calls.size();
  on(o, fnInkEditReplaceText, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(c.calls.size(), calls);
  EXPECT_EQ(int_on(o, fnInkEditReplaceText, {str(u"xy")}), 1);
  EXPECT_EQ(c.SelText, u"xy");
  c.Status = 2;
  EXPECT_EQ(int_on(o, fnInkEditGetStatus), 2);
  // Without a window, the missing-host values and no error.
  Control& bare = windowless(FN_CLASS_INKEDIT);
  EXPECT_EQ(int_on(bare, fnInkEditClear), -1);
  EXPECT_EQ(int_on(bare, fnInkEditPosition), -1);
  EXPECT_EQ(text_on(bare, fnInkEditSelectedText), u"");
  EXPECT_EQ(int_on(bare, fnInkEditGetStatus), 0);
  EXPECT_EQ(int_on(bare, fnInkEditGetModified), 0);
  EXPECT_EQ(long_on(bare, fnInkEditSelectText, {ulng(1), ulng(1)}), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(InkTest, AnInkPictureListensToItsEventsAndErasesWithAnInvertedPen) {
  Control& o = picture();
  CKVInkPictureHost* h = picture_host(o);
  ASSERT_NE(h, nullptr);
  FakeInkPicture& c = *pictures_.made[0];
  for (InkCollectorEventInterest i : {-1, 8, 11, 13, 12, 3}) EXPECT_EQ(c.interests[i], 1) << i;  // as the wrapper passes it
  EXPECT_EQ(usr::get_prop(c.window, u"IPThis"), static_cast<void*>(h));
  IDispatch* sink = h->m_pEvents;
  // An inverted pen switches to deleting while automatic erasing is on.
  h->put_AutoErase(1);
  c.EditingMode = 0;
  FakeCursor pen;
  pen.inverted = true;
  fire(sink, 4, {object(&pen), i4(1), object(nullptr)});
  EXPECT_EQ(c.EditingMode, 1);
  EXPECT_EQ(h->m_pEvents->m_savedEditingMode, 0);
  pen.inverted = false;
  fire(sink, 4, {object(&pen), i4(1), object(nullptr)});
  EXPECT_EQ(c.EditingMode, 0);
  EXPECT_EQ(h->m_pEvents->m_savedEditingMode, -1);
  // Clicks and gestures: tap 1, double tap 2, anything else 0.
  fire(sink, 27, {i4(1), i4(0), i4(3), i4(4), cancel(nullptr)});
  for (InkApplicationGesture id : {0xF0F0, 0xF0F1, 0xF05A}) {
    FakeGesture g(id);
    SafeArray* a = com::safe_array_create_vector(VT_DISPATCH, 0, 1);
    *static_cast<IDispatch**>(a->pvData) = &g;
    Variant gestures{};
    gestures.vt = VT_ARRAY | VT_DISPATCH;
    gestures.parray = a;
    fire(sink, 10, {object(nullptr), object(nullptr), gestures, cancel(nullptr)});
    *static_cast<IDispatch**>(a->pvData) = nullptr;
    com::safe_array_destroy(a);
  }
  fire(sink, 41, {i4(1), i4(2), i4(3), i4(4)});
  EXPECT_EQ(events_.log,
            (std::vector<std::string>{"clicked", "gesture 1", "gesture 2", "gesture 0", "sizechanged 1 2 3 4"}));
  // A passive ink picture is neither subclassed nor given interests.
  picture(true);
  FakeInkPicture& pc = *pictures_.made[1];
  EXPECT_TRUE(pc.interests.empty());
  EXPECT_EQ(usr::get_prop(pc.window, u"IPThis"), nullptr);
}

TEST_F(InkTest, InkPictureBuiltinsSaveIntoBlobVariablesOnlyWhenTheyHoldABlob) {
  Control& o = picture();
  pictures_.ink.bytes = {'I', 'N', 'K', '9'};
  // A null blob variable: a null result, the variable as it was.
  on(o, fnInkPictureSaveInkBlob, {null(OT_BLOB)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(ot_is_null(&args_[0]));
  // An empty blob: replaced by the saved ink.
  EXPECT_EQ(int_on(o, fnInkPictureSaveInkBlob, {blob("")}), 1);
  const void* b = ot_ptr<const void>(&args_[0]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)), "INK9");
  EXPECT_EQ(int_on(o, fnInkPictureLoadInkBlob, {blob("INK7")}), 1);
  EXPECT_EQ(int_on(o, fnInkPictureLoadInkBlob, {blob("bad")}), -1);
  EXPECT_EQ(int_on(o, fnInkPictureResetInk), 1);
  EXPECT_EQ(int_on(o, fnInkPictureGetStatus), 0);
  Control& bare = windowless(FN_CLASS_INKPICTURE);
  EXPECT_EQ(int_on(bare, fnInkPictureResetInk), -1);
  EXPECT_EQ(int_on(bare, fnInkPictureGetStatus), 0);
  EXPECT_EQ(text_on(bare, fnInkPictureGetInkFilename), u"");
  EXPECT_EQ(int_on(bare, fnInkPictureSaveInkBlob, {blob("")}), -1);
}

// The window layer's set-up of a new ink control gives it its start values:
// while the task runs all of them and the control's pointer, otherwise only
// its looks and text, with the cross pointer.
TEST_F(InkTest, SetUpGivesTheInkControlsTheirStartValues) {
  edits_.multiLine = true;
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running);
    state_.appActive = running ? 1 : 0;
    CTLDATA* r = record_of(control(FN_CLASS_INKEDIT, u"static", 0, 200, 100));
    auto* block = static_cast<FN_INKEDIT_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_INKEDIT_CREATE), nullptr));
    *block = FN_INKEDIT_CREATE{};
    block->limit = 10;
    block->inkColor = 255;
    block->inkFlags = 1 | WS_HSCROLL | WS_VSCROLL;  // centred, both scroll bars
    r->createData = block;
    r->text = const_cast<char16_t*>(u"abc");
    r->pointerName = u"IBeam!";
    edits_.nextWindow = usr::create_window(0, u"static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, r->hwnd, nullptr,
                                           nullptr, nullptr);
    FN_OwnerInit(s_, r);
    ASSERT_NE(block->inkHandle, nullptr);
    FakeInkEdit& c = *edits_.made.back();
    EXPECT_EQ(c.MaxLength, running ? 10 : 0);
    EXPECT_EQ(c.attributes.Color, running ? 255u : 0u);
    EXPECT_EQ(c.Text, u"abc");
    EXPECT_EQ(c.SelAlignment.lVal, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(usr::get_window_long(c.window, GWL_STYLE)) & (WS_HSCROLL | WS_VSCROLL),
              WS_HSCROLL | WS_VSCROLL);
    EXPECT_EQ(c.MousePointer, running ? 3 : 2) << "IBeam! while running, else Cross!";
  }

  state_.appActive = 1;
  CTLDATA* r = record_of(control(FN_CLASS_INKPICTURE, u"static", 0, 200, 100));
  auto* block = static_cast<FN_INKPICTURE_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_INKPICTURE_CREATE), nullptr));
  *block = FN_INKPICTURE_CREATE{};
  block->autoErase = 1;
  block->eraserWidth = 7;
  r->createData = block;
  pictures_.nextWindow =
      usr::create_window(0, u"static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, r->hwnd, nullptr, nullptr, nullptr);
  FN_OwnerInit(s_, r);
  ASSERT_NE(block->inkHandle, nullptr);
  EXPECT_EQ(static_cast<CKVInkPicture*>(block->inkHandle)->get_AutoErase(), 1);
  EXPECT_EQ(pictures_.made.back()->EraserWidth, 7);
  state_.appActive = 0;
}

TEST_F(InkTest, ReleasingClearsTheSlotAndTheHostCell) {
  Control& o = edit();
  CTLDATA* r = record_of(o);
  const HWND ink = edits_.made[0]->window;
  FN_InkEditRelease(s_, r);
  EXPECT_EQ(static_cast<FN_INKEDIT_CREATE*>(r->createData)->inkHandle, nullptr);
  EXPECT_EQ(kvvm::fn::run_value(r, FN_INKRUN_HOST), 0u);
  EXPECT_EQ(usr::get_prop(ink, u"IEThis"), nullptr);  // the window no longer runs into the host
  usr::send_message(ink, WM_SETFOCUS, 0, 0);
  // A record whose host was never made: only the cell is cleared.
  Control& bare = control(FN_CLASS_INKPICTURE, u"static", 0);
  *kvvm::fn::run_field(record_of(bare), FN_INKRUN_HOST) = 5;
  FN_InkPictureRelease(s_, record_of(bare));
  EXPECT_EQ(kvvm::fn::run_value(record_of(bare), FN_INKRUN_HOST), 0u);
}

}  // namespace

// The message-to-event road with a stand-in object manager: the Message
// object, kvm_other, processed and return values, suspended events, the
// triggers' refusals, the arguments by shape with their write-back, the
// current and frame windows after an event, and the tokens of texts.
#include "vm/window/fndispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rttask.h"
#include "base/containers/shlist.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/controls/treeview/treeview.h"
#include "vm/values/otargs.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntoken.h"

namespace {

// The stand-in: the class's events by token, and the script of each run.
struct Script {
  std::map<std::uint16_t, std::uint16_t> events;  // token -> class event id
  std::vector<std::uint16_t> ran;                 // event ids in order
  // Shallow copies of the argument records: a text or object argument still points at what the
  // dispatch passed. A by-reference argument has to be changed from inside body, because the copy
  // back happens before a test can look at this vector.
  std::vector<OT_DATA_NODE> args;                 // of the last run
  std::function<std::int32_t(ob_this*, OT_DATA_NODE*, std::uint32_t)> body;  // the return value
  std::int32_t returned = 0;
};
Script* g_script = nullptr;

kvvm::fn::DispatchSeams stand_in() {
  kvvm::fn::DispatchSeams t = kvvm::fn::default_dispatch_seams();
  t.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    const auto it = g_script->events.find(token);
    return it == g_script->events.end() ? FN_TOKEN_NONE : it->second;
  };
  // One id is enough to tell the two outcomes of a virtual-table trigger apart: 33 runs, 34 gives
  // FN_TRIGGER_NO_SCRIPT.
  t.has_vtable_routine = [](ob_this*, OB_OBJECT*, std::uint16_t id) { return id == 33; };
  t.run_event = [](ob_this* s, OB_OBJECT*, std::uint16_t id, OT_DATA_NODE* args, std::uint32_t count) -> std::uint32_t {
    g_script->ran.push_back(id);
    g_script->args.assign(args, args + count);
    // The script's value is kept here because the road asks for it separately, through
    // return_value, after run_event has reported 0 for "the routine ran". Without a body the value
    // is 0, so the original procedure is still called unless the processed attribute was set.
    g_script->returned = g_script->body ? g_script->body(s, args, count) : 0;
    return 0;
  };
  t.return_value = [](ob_this*) { return g_script->returned; };
  return t;
}

// Reference packets that are the record they name.
kvvm::rt::Seams packets() {
  kvvm::rt::Seams t = kvvm::rt::default_seams();
  // Handing back the record itself as the packet means a by-reference argument's value is directly
  // the address of the dispatch's own record. The style and type outputs are optional. Nothing is
  // allocated, so free_refpak has nothing to do.
  t.build_refpak = [](ob_this*, OT_DATA_NODE* record, std::uint16_t, std::uint16_t* style, std::uint16_t* type) -> void* {
    if (style) *style = record->style;
    if (type) *type = record->type;
    return record;
  };
  t.free_refpak = [](ob_this*, void*) {};
  return t;
}
// Follows a by-reference argument to the record behind it. Writing through the result is what a
// script's assignment amounts to here, and the dispatch copies that record back after the event.
OT_DATA_NODE* target(OT_DATA_NODE* ref) { return ot_ptr<OT_DATA_NODE>(ref); }

// SetUp does not reset this value or the two flags below. A test that depends on one sets it
// first, and the test that turns g_commands on turns it off again before it ends.
kvp::LRESULT g_selection = -1;  // what list boxes answer for LB_GETCURSEL
bool g_modified = false;          // an edit's modify flag (EM_GETMODIFY)
bool g_commands = false;          // WM_COMMAND goes to the control-notification dispatch

// The log is shared by all tests in the process, so SetUp empties it after creating the first
// window. Tests compare it as a whole and in order.
std::vector<std::uint32_t>& original() {
  static std::vector<std::uint32_t> calls;
  return calls;
}
// Serves both as the window class's procedure and as the "original" that send() hands to the road.
// Only messages from 0x400 up, WM_LBUTTONDOWN and WM_GETTEXT are logged, so window creation and
// the list, edit and command messages below 0x400 do not disturb comparisons of the log.
kvp::LRESULT original_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m >= 0x400 || m == kvp::WM_LBUTTONDOWN || m == kvp::WM_GETTEXT) original().push_back(m);
  if (m == kvp::LB_GETCURSEL || m == kvp::CB_GETCURSEL) return g_selection;
  if (m == kvp::EM_GETMODIFY) return g_modified ? 1 : 0;
  // There is no return here, so the message goes on to the default procedure. Remembering the flag
  // lets a later EM_GETMODIFY, and the test itself, see that the dispatch cleared it.
  if (m == kvp::EM_SETMODIFY) g_modified = wp != 0;
  // With the flag on, a WM_COMMAND sent to a test window while a notification is being handled
  // re-enters FN_CtlCommand, as it would in a real parent window. With it off, the message gets
  // default handling.
  if (m == kvp::WM_COMMAND && g_commands) return FN_CtlCommand(w, m, wp, lp);
  // Must agree with CB_GETLBTEXT below: "green" has 5 characters, and the copy there moves 6 to
  // include the closing zero. The caller's buffer needs room for all 6.
  if (m == kvp::CB_GETLBTEXTLEN) return 5;
  if (m == 0x0C19) {  // the rich-text control's event block
    // Static because its address is the message's result and is read after this procedure has
    // returned. The first two words come out as the arguments of the kvm_renkey event, 'K' and 2.
    static std::uintptr_t block[3] = {'K', 2, 0};
    return reinterpret_cast<kvp::LRESULT>(block);
  }
  if (m == kvp::CB_GETLBTEXT) {
    std::char_traits<char16_t>::copy(reinterpret_cast<char16_t*>(lp), u"green", 6);
    return 5;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// The fixture gives each test a session with a window state, a Message object and one attached
// top-level window, with both seam tables replaced. SetUp installs the tables before attaching
// anything; TearDown detaches the windows while the tables are still in place, and only then
// restores the defaults.
class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser registers the window class once for the process. Later tests see the
    // same result instead of registering the same name again.
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = original_proc;
      wc.className = u"FnRoadTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_script = &script_;
    table_ = stand_in();
    // The installed table is used in place, not copied: tests assign to table_ entries later and
    // the dispatch picks the change up at once. So table_ has to stay alive until TearDown puts
    // the defaults back.
    kvvm::fn::install_dispatch_seams(&table_);
    rt_ = packets();
    kvvm::rt::install_seams(&rt_);
    state_ = {};
    // The state is emptied and hung on the session before the first attach, because attached
    // records are kept in its windowList and the road finds the Message object through it.
    s_.s.windowState = &state_;
    state_.messageObject = &message_;
    window_ = make_window(nullptr);
    record_ = attach(FN_CLASS_WINDOW, &object_, window_, nullptr);
    original().clear();
  }
  void TearDown() override {
    // Windows are visited in creation order, parents before their children. Destroying a parent
    // takes its children with it, and some events destroy a window themselves, so a handle may be
    // dead by the time it is reached and is then skipped.
    for (kvp::HWND w : windows_) {
      if (kvp::usr::is_window(w)) {
        // Detached while the window still exists, and before the fixture's objects go, since the
        // record holds a pointer to its object.
        FN_WndDetach(&s_.s, w);
        kvp::usr::destroy_window(w);
      }
    }
    kvvm::fn::install_dispatch_seams(nullptr);
    kvvm::rt::install_seams(nullptr);
    ot_free_expr_stack(&s_.s);
  }
  // Without a parent the window is top level, otherwise a child. The handle is remembered for
  // TearDown, so a test need not destroy it, but a record bound to an object local to the test has
  // to be detached before that object goes out of scope.
  kvp::HWND make_window(kvp::HWND parent) {
    kvp::HWND w = kvp::usr::create_window(0, u"FnRoadTest", u"", parent ? kvp::WS_CHILD : 0, 0, 0, 10, 10, parent,
                                          nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // Binds an object to a window through a fresh control record from the session's storage, which
  // is cleared before its fields are set. The object is referred to, not owned. The window may be
  // null, as for a data store, and such a record is out of reach of TearDown's loop over windows.
  CTLDATA* attach(std::uint32_t classId, OB_OBJECT* o, kvp::HWND w, kvp::HWND parent) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_.s.storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->object = o;
    r->hwnd = w;
    return FN_CtlAttach(&s_.s, r, parent);
  }
  // Calls the road directly instead of sending a window message, so the test picks the token
  // itself and can pair any message with any event, or with FN_TOKEN_NONE.
  kvp::LRESULT send(std::uint32_t m, kvp::WPARAM w, kvp::LPARAM l, std::uint16_t token) {
    return FN_CtlProcessMessage(original_proc, window_, m, w, l, token);
  }
  // Declared first and therefore destroyed last, after the state, objects and records' owners that
  // use it.
  fntest::Session s_;
  FnTaskState state_{};
  fntest::Object object_{30}, message_{10}, extra_{30};  // extra_ outlives the detach in TearDown
  Script script_;
  kvvm::fn::DispatchSeams table_{};
  kvvm::rt::Seams rt_{};
  kvp::HWND window_ = nullptr;
  CTLDATA* record_ = nullptr;
  std::vector<kvp::HWND> windows_;
};

// Follows one rule through its cases: a non-zero return value is the result; with 0, the processed
// attribute decides between a result of 0 and calling the original procedure; while events are
// suspended the original is called and no script runs.
TEST_F(Road, OtherProcessedReturnValuesAndSuspendedEvents) {
  script_.events = {{FN_EVT_other, 40}, {FN_EVT_lbuttondown, 41}};
  // Stale values on purpose. If the road did not reset both attributes before the event, the
  // message would count as processed and the original procedure would not appear in the log below.
  ob_set_int_field(&s_.s, &message_, FN_MSG_PROCESSED, 1);
  ob_set_long_field(&s_.s, &message_, FN_MSG_RETURNVALUE, 3);
  // Token 65535 runs kvm_other with the Message attributes set.
  EXPECT_EQ(send(0x4321, 7, 9, FN_TOKEN_NONE), 0);
  EXPECT_EQ(script_.ran, (std::vector<std::uint16_t>{40}));
  {
    // Whole records, as the one-field setters store them.
    fntest::Object expected{10};
    // The handle attribute is a 32-bit long, so a 64-bit handle keeps just its low half. The
    // expected value goes through the same cast.
    ob_set_long_field(&s_.s, &expected, FN_MSG_HANDLE,
                      static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window_)));
    ob_set_ulong_field(&s_.s, &expected, FN_MSG_NUMBER, 0x4321);
    ob_set_long_field(&s_.s, &expected, FN_MSG_WORDPARM, 7);
    ob_set_long_field(&s_.s, &expected, FN_MSG_LONGPARM, 9);
    ob_set_int_field(&s_.s, &expected, FN_MSG_PROCESSED, 0);
    ob_set_long_field(&s_.s, &expected, FN_MSG_RETURNVALUE, 0);
    // Relies on the Message fields being numbered without gaps from the handle to the return
    // value. Value, style and type are compared, so a field set with the right number but the
    // wrong type fails too.
    for (std::uint32_t f = FN_MSG_HANDLE; f <= FN_MSG_RETURNVALUE; ++f) {
      EXPECT_TRUE(message_.at(f).value == expected.at(f).value && message_.at(f).style == expected.at(f).style &&
                  message_.at(f).type == expected.at(f).type)
          << "field " << f;
    }
  }
  EXPECT_EQ(ob_get_ulong_field(&s_.s, &message_, FN_MSG_NUMBER), 0x4321u);
  EXPECT_EQ(ob_get_long_field(&s_.s, &message_, FN_MSG_WORDPARM), 7);
  EXPECT_EQ(ob_get_long_field(&s_.s, &message_, FN_MSG_LONGPARM), 9);
  EXPECT_EQ(ob_get_long_field(&s_.s, &message_, FN_MSG_HANDLE),
            static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window_)));
  EXPECT_EQ(original(), (std::vector<std::uint32_t>{0x4321})) << "returned 0, not processed: the original runs";
  EXPECT_EQ(script_.args.size(), 2u) << "kvm_other gets the word and long parameters";
  // processed: result 0, the original is not called.
  original().clear();
  // The attribute is set from inside the event because the road clears it beforehand; a value set
  // before send() would be lost.
  script_.body = [this](ob_this* s, OT_DATA_NODE*, std::uint32_t) {
    ob_set_int_field(s, &message_, FN_MSG_PROCESSED, 1);
    return 0;
  };
  EXPECT_EQ(send(kvp::WM_LBUTTONDOWN, 0, 0, FN_EVT_lbuttondown), 0);
  EXPECT_TRUE(original().empty());
  // A return value is the result.
  script_.body = [](ob_this*, OT_DATA_NODE*, std::uint32_t) { return 5; };
  // The processed attribute is not set this time: a non-zero return value is enough to keep the
  // original procedure from running.
  EXPECT_EQ(send(kvp::WM_LBUTTONDOWN, 0, 0, FN_EVT_lbuttondown), 5);
  EXPECT_TRUE(original().empty());
  // Suspended: nothing runs, every message reaches the original procedure.
  state_.eventsSuspended = 1;
  script_.ran.clear();
  send(kvp::WM_LBUTTONDOWN, 0, 0, FN_EVT_lbuttondown);
  send(0x4321, 0, 0, FN_TOKEN_NONE);
  EXPECT_TRUE(script_.ran.empty());
  EXPECT_EQ(original(), (std::vector<std::uint32_t>{kvp::WM_LBUTTONDOWN, 0x4321}));
  EXPECT_EQ(FN_TriggerObjectEvent(&s_.s, &object_, 0, 0, FN_EVT_lbuttondown), FN_TRIGGER_REFUSED);
  EXPECT_EQ(FN_TriggerWndEvent(window_, 0, 0, FN_EVT_lbuttondown), FN_TRIGGER_REFUSED);
  EXPECT_EQ(FN_TriggerVtableEvent(&s_.s, &object_, 33), FN_TRIGGER_REFUSED);
}

TEST_F(Road, TriggersRefuseOrFindNoScript) {
  script_.events = {{FN_EVT_bnclicked, 50}};
  EXPECT_EQ(FN_TriggerObjectEvent(&s_.s, &object_, 3, 4, FN_EVT_bnclicked), FN_TRIGGER_RAN);
  // A trigger fills in the Message object just as a real message does, so a script can read the
  // word parameter 3 from it.
  EXPECT_EQ(ob_get_long_field(&s_.s, &message_, FN_MSG_WORDPARM), 3);
  EXPECT_EQ(FN_TriggerObjectEvent(&s_.s, &object_, 0, 0, FN_EVT_open), FN_TRIGGER_NO_SCRIPT);
  EXPECT_EQ(FN_TriggerObjectEvent(&s_.s, nullptr, 0, 0, FN_EVT_bnclicked), FN_TRIGGER_REFUSED);
  EXPECT_EQ(FN_TriggerWndEvent(window_, 0, 0, FN_EVT_bnclicked), FN_TRIGGER_RAN);
  EXPECT_EQ(FN_TriggerWndEvent(make_window(nullptr), 0, 0, FN_EVT_bnclicked), FN_TRIGGER_REFUSED) << "no record";
  EXPECT_EQ(FN_TriggerVtableEvent(&s_.s, &object_, 33), FN_TRIGGER_RAN);
  EXPECT_TRUE(script_.args.empty()) << "by virtual-table id: no arguments";
  EXPECT_EQ(FN_TriggerVtableEvent(&s_.s, &object_, 34), FN_TRIGGER_NO_SCRIPT);
  // The object and token are the ones that ran at the top of the test, so the mode alone causes
  // the refusal.
  for (std::int32_t mode : {5, 9}) {
    s_.s.mode = mode;
    EXPECT_EQ(FN_TriggerObjectEvent(&s_.s, &object_, 0, 0, FN_EVT_bnclicked), FN_TRIGGER_REFUSED) << mode;
  }
  // Put back first, so that the next refusal is due to the null object and not to the mode.
  s_.s.mode = 0;
  EXPECT_EQ(FN_EventDispatch(&s_.s, nullptr, 0, 0, FN_EVT_bnclicked, 50), FN_TRIGGER_REFUSED);
}

// Cuts to 16 bits and then restores the sign, whatever the upper bits of the value hold: 0xFFD2
// reads as -46.
std::int16_t short_of(const OT_DATA_NODE& r) { return static_cast<std::int16_t>(r.value & 0xFFFF); }
std::int32_t long_of(const OT_DATA_NODE& r) { return static_cast<std::int32_t>(r.value & 0xFFFFFFFFu); }
// A null text gets its own spelling, so a comparison can tell it from an empty string.
std::u16string text_of(const OT_DATA_NODE& r) { return ot_is_null(&r) ? u"<null>" : ot_ptr<const char16_t>(&r); }

TEST_F(Road, ArgumentsByShape) {
  // Mouse positions in layout units, negative ones included (96 dpi).
  FN_EventDispatch(&s_.s, &object_, 1, static_cast<kvp::LPARAM>(0xFFFCFFF6u), FN_EVT_lbuttondown, 1);
  // The long parameter 0xFFFCFFF6 packs y = -4 in its high word and x = -10 in its low word, both
  // signed. At 96 dpi, 96 pixels are 439 units across and 384 down, so x becomes -10 * 439 / 96 =
  // -45.7, rounded to -46, and y becomes -4 * 4 = -16. Reading the words as unsigned would give
  // large positive positions.
  ASSERT_EQ(script_.args.size(), 3u);
  EXPECT_EQ(long_of(script_.args[0]), 1);
  EXPECT_EQ(short_of(script_.args[1]), -46);
  EXPECT_EQ(short_of(script_.args[2]), -16);
  EXPECT_EQ(script_.args[1].type, OT_INTEGER);
  // Key flags at dispatch time.
  std::uint8_t keys[256] = {};
  // The high bit of a key's byte means the key is down. The two keys together make up the flags
  // value 3 expected below.
  keys[kvp::VK_SHIFT] = keys[kvp::VK_CONTROL] = 0x80;
  kvp::usr::set_keyboard_state(keys);
  FN_EventDispatch(&s_.s, &object_, 'A', 0, FN_EVT_keydown, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(short_of(script_.args[0]), 'A');
  EXPECT_EQ(long_of(script_.args[1]), 3);
  // The keyboard state outlives this test, so the keys are released again for whatever runs next.
  keys[kvp::VK_SHIFT] = keys[kvp::VK_CONTROL] = 0;
  kvp::usr::set_keyboard_state(keys);
  // No token, no arguments.
  FN_EventDispatch(&s_.s, &object_, 1, 2, FN_TOKEN_NONE, 1);
  EXPECT_TRUE(script_.args.empty());
  // Texts are copies; a null pointer gives a null string.
  char16_t text[] = u"hello";
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(text), FN_EVT_settext, 1);
  ASSERT_EQ(script_.args.size(), 1u);
  EXPECT_EQ(text_of(script_.args[0]), u"hello");
  EXPECT_NE(ot_ptr<const char16_t>(&script_.args[0]), text);
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_settext, 1);
  EXPECT_EQ(text_of(script_.args[0]), u"<null>");
  // Shape 36: the window position in layout units.
  kvp::usr::WindowPos pos{nullptr, nullptr, 96, 96, 192, 96, 5};
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&pos), FN_EVT_windowposchanged, 1);
  // Position and size are scaled by axis: x = 96 gives 439 and the width 192 gives 878, while y =
  // 96 gives 384. The flags word, 5, is passed on unscaled.
  ASSERT_EQ(script_.args.size(), 6u);
  EXPECT_EQ(long_of(script_.args[1]), 439);
  EXPECT_EQ(long_of(script_.args[2]), 384);
  EXPECT_EQ(long_of(script_.args[3]), 878);
  EXPECT_EQ(long_of(script_.args[5]), 5);
  // The selection of a list box: 1-based, -1 for none.
  fntest::Object& list = extra_;
  kvp::HWND lw = make_window(window_);
  attach(FN_CLASS_LISTBOX, &list, lw, window_);
  for (auto [selection, expected] : {std::pair{kvp::LRESULT{-1}, -1}, std::pair{kvp::LRESULT{0}, 1}}) {
    // The dispatch asks the list box itself, through LB_GETCURSEL. Index 0 becomes 1, but -1 stays
    // -1; adding 1 without that check would turn "no selection" into 0.
    g_selection = selection;
    FN_EventDispatch(&s_.s, &list, 0, 0, FN_EVT_lbnselchange, 1);
    ASSERT_EQ(script_.args.size(), 1u);
    EXPECT_EQ(short_of(script_.args[0]), expected);
  }
}

TEST_F(Road, ByReferenceArgumentsAreWrittenBack) {
  // kvm_gettext with a 5-character buffer: what the script assigns is cut to 4.
  char16_t buffer[8] = u"zzzzzzz";
  script_.body = [](ob_this*, OT_DATA_NODE* args, std::uint32_t count) {
    // Static because the record keeps only the address, and the dispatch reads the text after this
    // body has returned.
    static char16_t assigned[] = u"abcdefgh";
    *target(&args[count - 1]) = OT_DATA_NODE{ot_word(assigned), OT_STORE_POINTER, OT_STRING};
    return 0;
  };
  FN_EventDispatch(&s_.s, &object_, 5, reinterpret_cast<kvp::LPARAM>(buffer), FN_EVT_gettext, 1);
  // The word parameter 5 counts the closing zero, so four characters of "abcdefgh" fit and the
  // zero goes into buffer[4].
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(buffer[5], u'z') << "nothing past the buffer";
  // kvm_lbgettext: bound by the item's text that the buffer held.
  char16_t item[] = u"ab";
  // Here the word parameter 2 is an item index and the message carries no buffer size. The 2
  // characters already in the buffer are the limit, so "abcdefgh" is cut to "ab" and the zero
  // lands in the last of the array's 3 elements.
  FN_EventDispatch(&s_.s, &object_, 2, reinterpret_cast<kvp::LPARAM>(item), FN_EVT_lbgettext, 1);
  EXPECT_EQ(std::u16string(item), u"ab") << "two characters and the zero";
  // A rectangle in layout units, written back in pixels.
  kvp::gdi::Rect r{96, 96, 192, 192};
  script_.body = [](ob_this*, OT_DATA_NODE* args, std::uint32_t count) {
    // The four arguments are left, top, right and bottom. The first two are left as they came,
    // which also checks that 439 and 384 convert back to exactly 96 pixels and do not drift by
    // one.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(static_cast<std::int32_t>(target(&args[0])->value), 439);
    EXPECT_EQ(static_cast<std::int32_t>(target(&args[1])->value), 384);
    target(&args[2])->value = 878 * 2;  // right: 384 pixels
    target(&args[3])->value = 768;      // bottom: 192 pixels
    return 0;
  };
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&r), FN_EVT_emgetrect, 1);
  EXPECT_EQ(r.left, 96);
  EXPECT_EQ(r.top, 96);
  EXPECT_EQ(r.right, 384);
  EXPECT_EQ(r.bottom, 192);
}

TEST_F(Road, TheCurrentWindowIsRestoredAndAClosedFrameRetaken) {
  fntest::Object& child = extra_;
  kvp::HWND cw = make_window(window_);
  attach(FN_CLASS_COMMANDBUTTON, &child, cw, window_);
  state_.frameWindow = window_;
  kvp::HWND outer = make_window(nullptr);
  // A window other than the frame, so that the test can tell "restored to what it was" from "set
  // to the frame".
  state_.currentWindow = outer;
  kvp::HWND during = nullptr;
  script_.body = [&](ob_this*, OT_DATA_NODE*, std::uint32_t) {
    during = state_.currentWindow;
    return 0;
  };
  FN_EventDispatch(&s_.s, &child, 0, 0, FN_EVT_bnclicked, 1);
  EXPECT_EQ(during, window_) << "a control's event runs for its parent window";
  EXPECT_EQ(state_.currentWindow, outer);
  // The event closes the frame: the current window becomes the frame.
  kvp::HWND other = make_window(nullptr);
  // The event destroys the very window it runs for, so the dispatch resumes with the record
  // detached and the frame handle dead. It has to notice that and take the current window, which
  // the script moved to other, as the new frame.
  script_.body = [&](ob_this*, OT_DATA_NODE*, std::uint32_t) {
    state_.currentWindow = other;
    FN_WndDetach(&s_.s, window_);
    kvp::usr::destroy_window(window_);
    return 0;
  };
  state_.currentWindow = nullptr;
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_close, 1);
  EXPECT_EQ(state_.frameWindow, other);
}

TEST_F(Road, TextsReachTheMessageObjectAsTokens) {
  script_.events = {{FN_EVT_settext, 60}};
  char16_t text[] = u"title";
  std::u16string seen;
  std::uint32_t token = 0;
  script_.body = [&](ob_this* s, OT_DATA_NODE*, std::uint32_t) {
    // The attribute is a 32-bit long and cannot hold a 64-bit address, so the road stores a token
    // for the text. It has to be resolved inside the event, since it is released when the event is
    // over.
    token = static_cast<std::uint32_t>(ob_get_long_field(s, &message_, FN_MSG_LONGPARM));
    const auto* p = static_cast<const char16_t*>(FN_TokenResolve(token));
    seen = p ? p : u"";
    return 0;
  };
  send(kvp::WM_SETTEXT, 0, reinterpret_cast<kvp::LPARAM>(text), FN_EVT_settext);
  EXPECT_EQ(seen, u"title");
  EXPECT_NE(token, 0u);
  EXPECT_EQ(FN_TokenResolve(token), nullptr) << "released after the event";
  const std::uint32_t again = FN_TokenAdd(text);
  // A script may have saved the old token. Because the new one differs even when it reuses the
  // slot, the saved token resolves to null and not to some later text.
  EXPECT_NE(again, token) << "a reused slot has a new generation";
  EXPECT_EQ(FN_TokenResolve(token), nullptr);
  // The table stores the address and not a copy of the text, so the text has to outlive its token,
  // and whoever adds a token releases it.
  EXPECT_EQ(FN_TokenResolve(again), text);
  FN_TokenRelease(again);
  // Values that were not handed out, 0 among them, resolve to null instead of being treated as
  // addresses. Adding a null text gives token 0, so "no text" goes through both functions
  // consistently.
  for (std::uint32_t foreign : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) EXPECT_EQ(FN_TokenResolve(foreign), nullptr);
  EXPECT_EQ(FN_TokenAdd(nullptr), 0u);
}

TEST_F(Road, ListViewNotificationArguments) {
  table_.item_at_mouse = [](ob_this*, CTLDATA*) { return 4; };
  kvp::NmListView nm{};
  nm.iItem = 2;
  nm.uNewState = kvp::LVIS_SELECTED;
  nm.uOldState = kvp::LVIS_SELECTED;
  nm.uChanged = 0x0002;  // LVIF_IMAGE: only the image changed
  // Both states say "selected" and uChanged lacks the state bit. So item 2 is reported as 3,
  // nothing counts as a focus or selection change, "selected" still holds, and the "other" flag is
  // set for the image.
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&nm), FN_EVT_lvnitemchanged, 1);
  ASSERT_EQ(script_.args.size(), 6u);
  EXPECT_EQ(short_of(script_.args[0]), 3);
  const bool expected[5] = {false, false, false, true, true};  // focus changed, has focus, selection changed, selected, other
  for (int i = 0; i < 5; ++i) EXPECT_EQ(script_.args[i + 1].value, expected[i] ? 1u : 0u) << i;
  nm.uChanged = kvp::LVIF_STATE;
  nm.uNewState = kvp::LVIS_FOCUSED;
  nm.iItem = -1;
  // Now the state bit is set, the old state is "selected" and the new one "focused". Focus was
  // gained and selection lost, so both change flags are set, along with "has focus". Item -1 stays
  // -1 and does not become 0.
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&nm), FN_EVT_lvnitemchanging, 1);
  EXPECT_EQ(short_of(script_.args[0]), -1);
  const bool expected2[5] = {true, true, true, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(script_.args[i + 1].value, expected2[i] ? 1u : 0u) << i;
  // The long parameter is 0, so the item cannot come from a notification record; it comes from
  // item_at_mouse, index 4 reported as 5.
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_lvnclicked, 1);
  ASSERT_EQ(script_.args.size(), 1u);
  EXPECT_EQ(short_of(script_.args[0]), 5) << "the item under the mouse, 1-based";
  kvp::NmLvDispInfo info{};
  // The label text pointer stays null, which is how the control reports a cancelled edit; the
  // script sees a null string and not an empty one.
  info.item.iItem = 0;
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&info), FN_EVT_lvnendlabeledit, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(short_of(script_.args[0]), 1);
  EXPECT_EQ(text_of(script_.args[1]), u"<null>") << "a cancelled edit";
}

TEST_F(Road, TabAndTreeViewNotificationArguments) {
  KVNmTabSelChange sel{};
  sel.oldIndex = -1;
  sel.newIndex = 0;
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&sel), FN_EVT_tcnselchanged, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(short_of(script_.args[0]), -1);
  EXPECT_EQ(short_of(script_.args[1]), 1);
  // Multiplying by 10 makes the runtime's handle differ from the raw item, so passing the raw
  // value 3 or 4 through would be caught.
  table_.tree_item = [](ob_this*, CTLDATA*, void* item) {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(item) * 10);
  };
  NMTREEVIEWW tv{};
  tv.itemOld.hItem = reinterpret_cast<HTREEITEM>(std::uintptr_t{3});
  tv.itemNew.hItem = reinterpret_cast<HTREEITEM>(std::uintptr_t{4});
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&tv), FN_EVT_tvnselchanged, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(long_of(script_.args[0]), 30) << "the runtime's handles of the items";
  EXPECT_EQ(long_of(script_.args[1]), 40);
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&tv), FN_EVT_tvnitemexpanding, 1);
  // Both items are still filled in, but expanding concerns a single one: the new item, 4, which
  // comes out as 40.
  ASSERT_EQ(script_.args.size(), 1u);
  EXPECT_EQ(long_of(script_.args[0]), 40);
  NMTVDISPINFOW info{};
  info.item.hItem = tv.itemNew.hItem;
  char16_t label[] = u"renamed";
  info.item.pszText = label;
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&info), FN_EVT_tvnendlabeledit, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(text_of(script_.args[1]), u"renamed");
}

TEST_F(Road, RichTextAndDragArguments) {
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_renkey, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(short_of(script_.args[0]), 'K');
  EXPECT_EQ(long_of(script_.args[1]), 2);
  table_.item_at_mouse = [](ob_this*, CTLDATA*) { return 0; };
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_lbndragdrop, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_TRUE(ot_is_null(&script_.args[0])) << "no drag source";
  EXPECT_EQ(short_of(script_.args[1]), 1);
  // This event takes the drag source alone, without an index, unlike the list box drop before it.
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_dragdrop, 1);
  EXPECT_EQ(script_.args.size(), 1u);
}

// The engine's SetRC calls as the stand-in engine recorded them: window,
// instance and answer.
std::vector<std::vector<std::string>> set_rc_calls(const rptest::RecordingEngine* engine) {
  std::vector<std::vector<std::string>> calls;
  for (const rptest::EngineCall& c : engine->calls) {
    if (c.op == "SetRC") calls.push_back(c.args);
  }
  return calls;
}
std::string word(const void* p) { return p ? std::to_string(reinterpret_cast<std::uintptr_t>(p)) : "0"; }

// A drag under way names its source: the object of the control it began
// on, typed by its class. A Rowpane drop gets the engine's row and object
// at the mouse, and the object goes back to the engine after the event.
TEST_F(Road, DragEventsNameTheirSourceAndTheRowpaneObjectUnderTheMouse) {
  fntest::StandInEngine bound;
  rptest::RecordingEngine* engine = bound.get();
  ASSERT_NE(engine, nullptr);
  rt_set_current_this(&s_.s);
  fntest::Typed button(FN_CLASS_COMMANDBUTTON);
  kvp::HWND bw = make_window(window_);
  attach(FN_CLASS_COMMANDBUTTON, &button, bw, window_);
  fntest::Typed pane(FN_CLASS_ROWPANE);
  kvp::HWND rw = make_window(window_);
  attach(FN_CLASS_ROWPANE, &pane, rw, window_);
  // Static because the rowpane_at_mouse lambda below captures nothing and can only refer to
  // objects of static duration.
  static fntest::Typed hit(0x40A0);
  table_.item_at_mouse = [](ob_this*, CTLDATA*) { return 3; };
  table_.rowpane_at_mouse = [](ob_this*, OB_OBJECT*, OB_OBJECT** object, std::int32_t* row) {
    *object = &hit;
    *row = 2;
  };
  ASSERT_EQ(FN_DragBegin(bw, 0), 1);
  FN_EventDispatch(&s_.s, &object_, 0, 0, FN_EVT_lbndragdrop, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  EXPECT_EQ(script_.args[0].value, ot_word(&button));
  // The argument carries the source's own class as its type, so a script can tell what kind of
  // control is being dragged.
  EXPECT_EQ(script_.args[0].type, FN_CLASS_COMMANDBUTTON);
  EXPECT_EQ(short_of(script_.args[1]), 4) << "the list index under the pointer, 1-based";
  FN_EventDispatch(&s_.s, &pane, 0, 0, FN_EVT_rpndragdrop, 1);
  ASSERT_EQ(script_.args.size(), 3u);
  EXPECT_EQ(script_.args[0].value, ot_word(&button));
  EXPECT_EQ(long_of(script_.args[1]), 2);
  EXPECT_EQ(script_.args[2].value, ot_word(&hit));
  const rptest::EngineCall* destroyed = engine->last("DragObjectDestroy");
  ASSERT_NE(destroyed, nullptr);
  // The object under the mouse is handed back with the pane's window. The count that follows makes
  // sure this happens once, as a second return would destroy the object twice.
  EXPECT_EQ(destroyed->args, (std::vector<std::string>{word(rw), word(&hit)}));
  EXPECT_EQ(engine->count("DragObjectDestroy"), 1u);
  FN_DragCancel(bw);
  // Without a drag the source is null; no object under the mouse is none to give back.
  table_.rowpane_at_mouse = [](ob_this*, OB_OBJECT*, OB_OBJECT** object, std::int32_t* row) {
    *object = nullptr;
    *row = 0;
  };
  FN_EventDispatch(&s_.s, &pane, 0, 0, FN_EVT_rpndragwithin, 1);
  ASSERT_EQ(script_.args.size(), 3u);
  EXPECT_TRUE(ot_is_null(&script_.args[0]));
  EXPECT_TRUE(ot_is_null(&script_.args[2]));
  EXPECT_EQ(engine->count("DragObjectDestroy"), 1u);
  rt_set_current_this(nullptr);
  // The button and the pane are local to this test and would be gone by the time TearDown
  // detaches, so their records are removed here.
  FN_WndDetach(&s_.s, bw);
  FN_WndDetach(&s_.s, rw);
}

std::vector<std::u16string>& reported() {
  static std::vector<std::u16string> r;
  return r;
}

// An exception that a control's event left pending is reported once, as
// "Exception Thrown has not been handled".
TEST_F(Road, APendingExceptionAfterANotificationIsReportedOnce) {
  // Replaces the parts of error reporting that look for an application object, suspend or end the
  // program, or call a debugger, so that the report reaches the error hook and the test goes on.
  kvvm::rt::CallSeams calls = kvvm::rt::default_call_seams();
  calls.instance_class = [](ob_this*, void*, std::uint16_t*, std::uint16_t*) { return false; };
  calls.app_object = [](ob_this*) -> void* { return nullptr; };
  calls.app_class = [](ob_this*, std::uint16_t*, std::uint16_t*) { return false; };
  calls.suspend = [](ob_this*, std::int32_t) {};
  calls.terminate = [](ob_this*, std::int32_t) {};
  calls.debugger_callback = [](ob_this*) { return false; };
  kvvm::rt::install_call_seams(&calls);
  rt_set_error_hook(&s_.s, [](RT_ERROR_STRUCT* r, std::int32_t* showBox, std::int32_t* action) {
    EXPECT_EQ(r->number, 96) << "message 20596";
    reported().push_back(r->text ? r->text : u"");
    *showBox = 0;
    *action = 1;
  });
  reported().clear();
  fntest::Object button{40};
  kvp::HWND bw = make_window(window_);
  attach(FN_CLASS_COMMANDBUTTON, &button, bw, window_);
  script_.events = {{FN_EVT_bnclicked, 80}};
  // Only its address matters: any non-null pointer counts as a pending exception. It is static
  // because the body below captures nothing.
  static int thrown;
  script_.body = [](ob_this* s, OT_DATA_NODE*, std::uint32_t) {
    kvvm::rt::run_context(s).pendingException = &thrown;
    return 0;
  };
  // The high word of the word parameter is the notification code, 0 for a button click, and the
  // long parameter is the control's window, by which the dispatch finds the object to fire on.
  FN_CtlCommand(window_, kvp::WM_COMMAND, 0, reinterpret_cast<kvp::LPARAM>(bw));
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_NE(reported()[0].find(u"Exception Thrown has not been handled"), std::u16string::npos);
  // Reporting also clears the pending exception. If it stayed set, the second click, whose event
  // throws nothing, would report it again.
  EXPECT_EQ(kvvm::rt::run_context(&s_.s).pendingException, nullptr);
  script_.body = nullptr;
  // The second click should start from the same state as the first, without a halt left behind by
  // the reported error.
  s_.s.haltFlag = 0;
  FN_CtlCommand(window_, kvp::WM_COMMAND, 0, reinterpret_cast<kvp::LPARAM>(bw));
  EXPECT_EQ(reported().size(), 1u) << "once";
  FN_WndDetach(&s_.s, bw);
  rt_set_error_hook(&s_.s, nullptr);
  kvvm::rt::install_call_seams(nullptr);
}

TEST_F(Road, DatePickerNotificationArguments) {
  // Its address goes through the long parameter and is read there as the control's own
  // notification record, so the order and types of these fields have to match that layout.
  struct NmDateTimeString {
    kvp::NmHdr hdr;
    const char16_t* pszUserString;
    kvp::SystemTime st;
    std::uint32_t dwFlags;
  };
  NmDateTimeString nm{};
  nm.pszUserString = u"tomorrow";
  // A value that is neither of the two possible answers. It shows that the script sees 0 at entry,
  // not this number, and that the dispatch overwrites it afterwards.
  nm.dwFlags = 7;
  script_.body = [](ob_this*, OT_DATA_NODE* args, std::uint32_t count) {
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(target(&args[0])->value, 0u) << "0 at entry";
    EXPECT_EQ(text_of(args[1]), u"tomorrow");
    target(&args[0])->value = 0;  // the script found a date
    // The date is changed in place. Its year counts from 1900 and its month from 0, so 127 and 0
    // come back as 2027 and 1; the day is unchanged and 250000 microseconds become 250
    // milliseconds.
    auto* t = ot_ptr<SHTime>(target(&args[2]));
    t->year = 127;  // 2027
    t->month = 0;
    t->day = 2;
    t->microseconds = 250000;
    return 0;
  };
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&nm), FN_EVT_dtpuserstring, 1);
  EXPECT_EQ(nm.dwFlags, 0u) << "GDT_VALID";
  EXPECT_EQ(nm.st.wYear, 2027);
  EXPECT_EQ(nm.st.wMonth, 1);
  EXPECT_EQ(nm.st.wDay, 2);
  EXPECT_EQ(nm.st.wMilliseconds, 250);
  EXPECT_EQ(nm.st.wDayOfWeek, 0);
  script_.body = [](ob_this*, OT_DATA_NODE* args, std::uint32_t) {
    target(&args[0])->value = 1;  // no date
    return 0;
  };
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&nm), FN_EVT_dtpuserstring, 1);
  EXPECT_EQ(nm.dwFlags, 1u) << "GDT_NONE";
  kvp::NmDateTimeChange change{};
  change.dwFlags = 0;
  change.st.wYear = 2026;
  change.st.wMonth = 12;
  change.st.wDay = 29;
  change.st.wMilliseconds = 5;
  script_.body = nullptr;
  // The same conversion in the other direction: 2026 becomes 126, month 12 becomes 11 and 5
  // milliseconds become 5000 microseconds. This event passes its date by value, so it is read from
  // the argument itself and nothing is written back.
  FN_EventDispatch(&s_.s, &object_, 0, reinterpret_cast<kvp::LPARAM>(&change), FN_EVT_dtpvaluechanged, 1);
  ASSERT_EQ(script_.args.size(), 2u);
  const auto* t = ot_ptr<const SHTime>(&script_.args[1]);
  EXPECT_EQ(t->year, 126);
  EXPECT_EQ(t->month, 11);
  EXPECT_EQ(t->day, 29);
  EXPECT_EQ(t->microseconds, 5000);
}

TEST_F(Road, AnEditLosingTheFocusChangedHearsOfTheChangeFirst) {
  fntest::Object edit{40};
  kvp::HWND ew = make_window(window_);
  attach(FN_CLASS_SINGLELINEEDIT, &edit, ew, window_);
  script_.events = {{FN_EVT_enmodified, 81}, {FN_EVT_enkillfocus, 82}};
  g_commands = true;
  struct Case {
    bool modified;
    std::vector<std::uint16_t> ran;
  };
  // Changed: modified, then the focus event; the flag is cleared, so the
  // next loss of the focus without typing is the focus event only.
  for (const Case& c : {Case{true, {81, 82}}, Case{false, {82}}}) {
    g_modified = c.modified;
    script_.ran.clear();
    // 512 is the edit's "focus lost" code, placed in the high word. The dispatch asks the edit for
    // its modify flag first: with it set, event 81 runs before 82; without it, 82 runs alone.
    FN_CtlCommand(window_, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(512u << 16), reinterpret_cast<kvp::LPARAM>(ew));
    EXPECT_EQ(script_.ran, c.ran) << c.modified;
    EXPECT_FALSE(g_modified);
  }
  g_commands = false;
  FN_WndDetach(&s_.s, ew);
}

TEST_F(Road, ControlNotificationsBecomeEventsOfTheControl) {
  // The engine bound as the window layer binds it: the stand-in's block
  // becomes the event's arguments and a non-zero answer its SetRC.
  fntest::StandInEngine bound;
  rptest::RecordingEngine* engine = bound.get();
  ASSERT_NE(engine, nullptr);
  // A Rowpane control: its answer goes back to the engine only when not 0.
  kvp::HWND rw = make_window(window_);
  attach(FN_CLASS_ROWPANE, &extra_, rw, window_);
  script_.events = {{FN_EVT_rpnitemchange, 70}, {FN_EVT_cbnselchange, 71}, {FN_EVT_cbnmodified, 72},
                    {FN_EVT_rpnretrieverow, 75}};
  char16_t data[] = u"new";
  engine->notifyBlock = {12, 0, reinterpret_cast<std::intptr_t>(data), 0};  // row, no column object, data
  // The engine may reuse its block once the event runs: the text is a copy.
  script_.body = [&](ob_this*, OT_DATA_NODE*, std::uint32_t) {
    // Overwrites the engine's text while the event is running. The argument must still read "new"
    // afterwards, which it could not do if it pointed into the block.
    data[0] = u'x';
    return 0;
  };
  EXPECT_EQ(FN_CtlCommand(window_, kvp::WM_COMMAND, 256u << 16, reinterpret_cast<kvp::LPARAM>(rw)), 0);
  EXPECT_TRUE(set_rc_calls(engine).empty()) << "an answer of 0 is not handed back";
  ASSERT_NE(engine->last("GetNotifyArgs"), nullptr);
  EXPECT_EQ(engine->last("GetNotifyArgs")->args[0], word(rw));
  ASSERT_EQ(script_.args.size(), 3u);
  EXPECT_EQ(long_of(script_.args[0]), 12);
  EXPECT_TRUE(ot_is_null(&script_.args[1])) << "a block word of 0: a null column object";
  EXPECT_EQ(text_of(script_.args[2]), u"new");
  script_.body = [](ob_this*, OT_DATA_NODE*, std::uint32_t) { return 7; };
  EXPECT_EQ(FN_CtlCommand(window_, kvp::WM_COMMAND, 256u << 16, reinterpret_cast<kvp::LPARAM>(rw)), 7);
  // A control is named to the engine by its window, with 0 as the instance.
  EXPECT_EQ(set_rc_calls(engine), (std::vector<std::vector<std::string>>{{word(rw), "0", "7"}}));
  // The object word: the engine's column object, held for the event and
  // gone after it unless the script kept it; a word that is no column
  // object gives a null object and is left alone.
  script_.body = nullptr;
  struct ObjectCase {
    const char* what;
    std::uint16_t classId;  // 0: the word is a number
    // kept means a reference is registered on the object, as when a script stores it; passed, that
    // the script receives it; destroyed, that the dispatch removes it after the event. Only an
    // object that was passed may be destroyed, and not if it is still referred to.
    bool kept;
    bool passed;
    bool destroyed;
  };
  for (const ObjectCase& c : {ObjectCase{"a column object", 0x40A0, false, true, true},
                              ObjectCase{"one the script keeps", 0x40A0, true, true, false},
                              ObjectCase{"an object of another class", FN_CLASS_COMMANDBUTTON, false, false, false},
                              ObjectCase{"a column number", 0, false, false, false}}) {
    SCOPED_TRACE(c.what);
    fntest::Typed column(c.classId);
    void* keeper = nullptr;
    if (c.kept) {
      keeper = &column;
      // The registered reference is what the dispatch checks after the event. It is removed again
      // at the end of the round, before keeper and column go out of scope.
      column.ob_reflist_add(&keeper, 0, __FILE__, __LINE__);
    }
    const std::intptr_t object = c.classId ? reinterpret_cast<std::intptr_t>(&column) : 3;
    engine->notifyBlock = {2, object, reinterpret_cast<std::intptr_t>(data), 0};
    FN_CtlCommand(window_, kvp::WM_COMMAND, 256u << 16, reinterpret_cast<kvp::LPARAM>(rw));
    ASSERT_EQ(script_.args.size(), 3u);
    if (c.passed) {
      EXPECT_EQ(script_.args[1].value, ot_word(&column));
    } else {
      EXPECT_TRUE(ot_is_null(&script_.args[1]));
    }
    EXPECT_EQ(column.destroyed, c.destroyed);
    if (c.kept) column.ob_reflist_remove(&keeper);
  }
  // No notification under way: the event runs without arguments.
  engine->notifyBlock.clear();
  script_.body = [](ob_this*, OT_DATA_NODE*, std::uint32_t) { return 7; };
  // An empty block removes the arguments but not the answer: the event still runs and its 7 is
  // returned.
  EXPECT_EQ(FN_CtlCommand(window_, kvp::WM_COMMAND, 256u << 16, reinterpret_cast<kvp::LPARAM>(rw)), 7);
  EXPECT_EQ(script_.args.size(), 0u);
  // Forgets the earlier SetRC calls, so that the data store's answer below is the only one
  // compared.
  engine->calls.clear();
  EXPECT_EQ(FN_CtlCommand(window_, kvp::WM_COMMAND, 771u << 16, reinterpret_cast<kvp::LPARAM>(rw)), 0)
      << "a code without event";
  FN_WndDetach(&s_.s, rw);
  // A data store without window: the engine's notification reaches its object.
  fntest::Object store{40};
  attach(FN_CLASS_DATASTORE, &store, nullptr, nullptr);
  rt_set_current_this(&s_.s);
  script_.body = [](ob_this*, OT_DATA_NODE*, std::uint32_t) { return 3; };
  EXPECT_EQ(FN_RPNotifyDataStore(nullptr, kvp::WM_COMMAND, 770u << 16, 0, nullptr, &store), 3);
  // The mirror image of the control's case: no window, and the underlying object as the instance.
  EXPECT_EQ(set_rc_calls(engine),
            (std::vector<std::vector<std::string>>{{"0", word(ob_get_underlying_object(&s_.s, &store)), "3"}}));
  EXPECT_EQ(FN_RPNotifyDataStore(nullptr, kvp::WM_COMMAND, 771u << 16, 0, nullptr, &store), 0) << "no event";
  rt_set_current_this(nullptr);
  // The store has no window, so TearDown would not reach its record. The loop is an "if" in effect
  // and runs at most once. It drops the record's reference from the object, then walks windowList
  // to the record, because shlist_remove takes out the current element; the walk stops there, its
  // position no longer being valid.
  for (CTLDATA* r = FN_GetCtlDataFromObject(&s_.s, &store); r; r = nullptr) {
    r->object->ob_reflist_remove(reinterpret_cast<void**>(&r->object));
    shlist* list = state_.windowList;
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
      if (e == r) {
        shlist_remove(list);
        break;
      }
    }
  }
  script_.body = nullptr;
  // A drop-down list's selection change: text first, kvm_cbnmodified after.
  fntest::Object list{40};
  kvp::HWND dw = make_window(window_);
  attach(FN_CLASS_DROPDOWNLISTBOX, &list, dw, window_);
  g_selection = 2;
  std::u16string textDuringEvent;
  script_.ran.clear();
  script_.body = [&](ob_this*, OT_DATA_NODE*, std::uint32_t) {
    // Field 27 holds the list's text. It is read during the event because the dispatch has to
    // store the newly selected item's text, "green", before the script looks at it.
    const OT_DATA_NODE& t = list.at(27);
    textDuringEvent = ot_is_null(&t) || !t.value ? u"" : ot_ptr<const char16_t>(&t);
    return 0;
  };
  FN_CtlCommand(window_, kvp::WM_COMMAND, 1u << 16, reinterpret_cast<kvp::LPARAM>(dw));
  EXPECT_EQ(textDuringEvent, u"green");
  // One notification gives two events, the selection change and then kvm_cbnmodified, in that
  // order.
  EXPECT_EQ(script_.ran, (std::vector<std::uint16_t>{71, 72}));
  ASSERT_EQ(script_.args.size(), 0u) << "kvm_cbnmodified has no arguments";
  FN_WndDetach(&s_.s, dw);
  // WM_NOTIFY from a list view.
  fntest::Object view{40};
  kvp::HWND vw = make_window(window_);
  attach(FN_CLASS_LISTVIEW, &view, vw, window_);
  script_.events = {{FN_EVT_lvnclicked, 73}};
  script_.ran.clear();
  // For WM_NOTIFY the control is named inside the record, by its window in the header, and not by
  // the long parameter itself. Code -2 is the common controls' click notification.
  kvp::NmHdr header{vw, 0, static_cast<std::uint32_t>(-2)};
  FN_CtlNotify(window_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&header));
  EXPECT_EQ(script_.ran, (std::vector<std::uint16_t>{73}));
  FN_WndDetach(&s_.s, vw);
  // A null record gives 0 without being read.
  EXPECT_EQ(FN_CtlNotify(window_, kvp::WM_NOTIFY, 0, 0), 0);
  // A scroll bar's thumb position reaches its attribute before the event.
  fntest::Object bar{40};
  kvp::HWND bw = make_window(window_);
  attach(FN_CLASS_HSCROLLBAR, &bar, bw, window_);
  script_.events = {{FN_EVT_sbnthumbposition, 74}};
  std::int16_t during = 0;
  script_.body = [&](ob_this* s, OT_DATA_NODE*, std::uint32_t) {
    during = ob_get_int_field(s, &bar, 18);
    return 0;
  };
  // The low word 4 is the "thumb position" code and the high word is the position, 42. It has to
  // be in field 18 before the event runs, so that script and control agree.
  FN_CtlCommand(window_, kvp::WM_HSCROLL, (42u << 16) | 4u, reinterpret_cast<kvp::LPARAM>(bw));
  EXPECT_EQ(during, 42);
  ASSERT_EQ(script_.args.size(), 1u);
  EXPECT_EQ(short_of(script_.args[0]), 42) << "shape 43: the position";
  FN_WndDetach(&s_.s, bw);
  // An ink edit takes its text from its first child window.
  fntest::Object ink{40};
  kvp::HWND iw = make_window(window_);
  kvp::HWND inner = make_window(iw);
  // The text is given to the inner window and not to the ink edit's own, so finding "ink words" in
  // field 36 shows where it was taken from.
  kvp::usr::set_window_text(inner, u"ink words");
  attach(FN_CLASS_INKEDIT, &ink, iw, window_);
  script_.events = {{FN_EVT_enchange, 76}};
  std::u16string inkText;
  script_.body = [&](ob_this*, OT_DATA_NODE*, std::uint32_t) {
    const OT_DATA_NODE& t = ink.at(36);
    inkText = ot_is_null(&t) || !t.value ? u"" : ot_ptr<const char16_t>(&t);
    return 0;
  };
  FN_CtlCommand(window_, kvp::WM_COMMAND, 768u << 16, reinterpret_cast<kvp::LPARAM>(iw));
  EXPECT_EQ(inkText, u"ink words");
  FN_WndDetach(&s_.s, iw);
  // A hyperlink's click opens its address after the event.
  static std::vector<std::u16string> opened;
  table_.open_url = [](const char16_t* address) {
    opened.push_back(address);
    return 1;
  };
  fntest::Object link{40};
  kvp::HWND hw = make_window(window_);
  CTLDATA* hr = attach(FN_CLASS_STATICHYPERLINK, &link, hw, window_);
  FN_STATIC_CREATE create{};
  create.url = u"https://example.org/";
  // The creation data lives on this test's stack. The pointer is cleared before the detach below,
  // so the detach is not given storage that it does not own.
  hr->createData = &create;
  script_.events = {{FN_EVT_bnclicked, 77}};
  script_.body = nullptr;
  FN_CtlCommand(window_, kvp::WM_COMMAND, 0, reinterpret_cast<kvp::LPARAM>(hw));
  EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://example.org/"}));
  hr->createData = nullptr;
  FN_WndDetach(&s_.s, hw);
}

}  // namespace

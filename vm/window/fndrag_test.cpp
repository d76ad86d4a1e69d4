// Drag and drop driven by injected mouse input: the events each window
// receives, the cursors, the outlines and what ends a drag.
#include "vm/window/fndrag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/listview/header.h"
#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnres.h"
#include "vm/window/fnwndopen.h"

namespace {

using namespace kvp;

namespace gdi = kvp::gdi;
namespace kt = kvp::testing;

// Indexed by event number, in the order of FN_DRAG_ENTER to FN_DRAG_DROP.
const char* const kEvents[] = {"enter", "within", "leave", "drop"};

// The window procedures are free functions without access to the fixture, so what they share with
// the tests lives in function statics. SetUp clears the labels and events, since they outlast a
// test.
std::map<HWND, std::string>& labels() {
  static std::map<HWND, std::string> l;
  return l;
}
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}
// The drag's source as the last drop event found it.
HWND& drop_source() {
  static HWND h = nullptr;
  return h;
}
// Turns a code back into its event by trying the four codes of the kind. A notification that is
// not a drag event matches none and leaves no entry.
void note(HWND w, std::int32_t kind, std::uint32_t code) {
  for (std::int32_t e = 0; e < 4; ++e) {
    if (kvvm::fn::drag_code(kind, e) != code) continue;
    events().push_back(labels()[w] + " " + kEvents[e]);
    // Read while the drop event is being handled, which is the moment the source must still be
    // set; after FN_DragDrop returns it is null.
    if (e == 3) drop_source() = kvvm::fn::drag_source();
  }
}

// A runtime window: the drag events it receives as messages or, for its
// controls, as WM_COMMAND notifications.
LRESULT host_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) {
    const auto control = reinterpret_cast<HWND>(lp);
    // The notification code is in the upper half of wParam. A command whose handle has no record
    // is ignored.
    if (CTLDATA* r = FN_GetCtlData(control)) note(control, r->kind, static_cast<std::uint32_t>(wp >> 16));
    return 0;
  }
  // The range covers the four codes of kind -1.
  if (m >= 0x801 && m <= 0x804) {
    note(w, -1, m);
    return 0;
  }
  return usr::def_window_proc(w, m, wp, lp);
}
// A control procedure: the common handling first.
LRESULT control_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // A nonzero result means the message is dealt with and the default procedure must not see it.
  if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
  return usr::def_window_proc(w, m, wp, lp);
}
LRESULT foreign_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Ends the message loop of the foreign thread, which in turn lets the destructor's join return.
  if (m == WM_DESTROY) usr::post_quit_message(0);
  return usr::def_window_proc(w, m, wp, lp);
}

// A window of another thread, without a control record.
class Foreign {
 public:
  // The window is created inside the thread because its messages go to the queue of the thread
  // that made it. It covers x from 400 to 550 and y from 0 to 150, well clear of the host, which
  // is 300 wide.
  Foreign() {
    thread_ = std::thread([this] {
      window_ = usr::create_window(0, u"FnDragForeign", u"", WS_POPUP | WS_VISIBLE, 400, 0, 150, 150, nullptr, nullptr,
                                   nullptr, nullptr);
      // Stored after `window_`; the constructor waits for this atomic flag, so the handle is
      // readable on the test's thread once the loop below ends.
      ready_ = true;
      usr::Message m{};
      while (usr::get_message(&m, nullptr, 0, 0) > 0) usr::dispatch_message(&m);
    });
    while (!ready_) std::this_thread::yield();
  }
  ~Foreign() {
    // WM_CLOSE destroys the window by default, WM_DESTROY posts the quit message, get_message
    // returns 0 and the thread runs out.
    usr::post_message(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  // Started in the constructor's body, not in an initialiser, so the members declared after it are
  // ready before the thread touches them.
  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND window_ = nullptr;
};

class Drags : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ob_set_mode(s_, OB_MODE_RUNTIME);
    kvvm::fn::install_evt_seams(nullptr);
    // A static, so the classes are registered once per process however many tests run.
    static const bool registered = register_class(u"FNWNDRAGHOST", host_proc) &&
                                   register_class(u"FnDragControl", control_proc) &&
                                   register_class(u"FnDragForeign", foreign_proc);
    ASSERT_TRUE(registered);
    usr::WindowClass wc{};
    // The list view classes are registered here just when nobody has done so yet.
    if (!usr::get_class_info(nullptr, u"KVListView32_100", &wc)) {
      KVHeader_Register(nullptr);
      KVListView_Register(nullptr);
    }
    labels().clear();
    events().clear();
    // The class name begins with "FNWN", which is what FN_DragTopWindow looks for when it needs a
    // window to draw outlines on.
    host_ = usr::create_window(0, u"FNWNDRAGHOST", u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    windows_.push_back(host_);
    labels()[host_] = "host";
    attach(FN_CLASS_WINDOW, object(), host_, nullptr, FN_KIND_MAIN);
    // The two controls do not overlap: a spans x from 10 to 90 and starts drags by itself, b spans
    // 120 to 200 and does not.
    a_ = control(FN_CLASS_COMMANDBUTTON, "a", 10, 10, true);
    b_ = control(FN_CLASS_SINGLELINEEDIT, "b", 120, 10, false);
    usr::update_window(host_);
    // The tests compare this handle with the current cursor, which relies on a second request for
    // the same name giving the same cursor.
    noDrop_ = FN_ResCreateCursor(s_, host_, u"nosymbol!", 0);
    ASSERT_NE(noDrop_, nullptr);
  }
  void TearDown() override {
    // Cancelled before the button is let go, so a test that failed in the middle of a drag does
    // not cause a drop here.
    FN_DragCancel(nullptr);
    kt::release();
    // Released while the session still exists; the base class's TearDown comes after.
    FN_ResRelease(s_, noDrop_);
    TaskTest::TearDown();
  }
  OB_OBJECT* object() {
    // Held through unique_ptr, so the returned pointer stays valid when the vector grows.
    objects_.push_back(std::make_unique<fntest::Object>());
    return objects_.back().get();
  }
  HWND control(std::uint32_t classId, const char* label, std::int32_t x, std::int32_t y, bool dragAuto,
               const char16_t* nativeClass = u"FnDragControl", std::int32_t cx = 80, std::int32_t cy = 40) {
    // The id comes from the number of labels so far: the host's is the first, so a gets 11 and b
    // gets 12.
    HWND c = usr::create_window(0, nativeClass, u"", WS_CHILD | WS_VISIBLE, x, y, cx, cy, host_,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(labels().size() + 10)), nullptr,
                                nullptr);
    windows_.push_back(c);
    labels()[c] = label;
    auto* o = static_cast<fntest::Object*>(object());
    // Attribute 12 is the one FN_DragIsAuto reads from the object.
    o->boolean(12, dragAuto);
    attach(classId, o, c, host_);
    return c;
  }
  // The host's pixels as the screen shows them.
  gdi::Pixels picture() {
    // One file a test: the tests run side by side.
    const std::string path = std::string(KV_DRAG_OUT) + "/drag_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    // Taken from a snapshot of the window, so an outline inverted on top of it is part of the
    // picture.
    EXPECT_TRUE(gdi::snapshot_window_png(host_, path));
    gdi::Pixels p;
    EXPECT_TRUE(gdi::load_png(path, &p));
    return p;
  }
  static bool same(const gdi::Pixels& x, const gdi::Pixels& y) {
    return gdi::compare_pixels(x, y, 0, 0, "drag_outline").match;
  }

  HWND host_ = nullptr, a_ = nullptr, b_ = nullptr;
  HCURSOR noDrop_ = nullptr;
  std::vector<std::unique_ptr<fntest::Object>> objects_;
};

using Log = std::vector<std::string>;

TEST_F(Drags, EventsFollowTheCursorAndAForeignWindowGetsNoneAndTakesNoDrop) {
  Foreign foreign;
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  // FN_DragBegin sends this itself; the mouse has not moved since the press.
  EXPECT_EQ(events(), (Log{"a enter"})) << "the source itself, at once";
  EXPECT_EQ(kvvm::fn::drag_source(), a_);
  kt::move_to(a_, 30, 25);
  kt::pump();
  kt::move_to(b_, 10, 10);
  kt::pump();
  kt::move_to(b_, 20, 12);
  kt::pump();
  // The first step stays inside a and gives "within". The second crosses to b, which gives the
  // leave and the enter, and the third is within b.
  EXPECT_EQ(events(), (Log{"a enter", "a within", "a leave", "b enter", "b within"}));
  events().clear();
  // Over a window of another thread without a record: one leave, no drop.
  kt::move_to(450, 50);
  kt::pump();
  // No record is found there, so cursor_at takes its first branch.
  EXPECT_EQ(usr::get_cursor(), noDrop_);
  kt::move_to(460, 60);
  kt::pump();
  EXPECT_EQ(events(), (Log{"b leave"}));
  // The target is null by now, so FN_DragDrop ends the drag and sends nothing.
  kt::release();
  kt::pump();
  EXPECT_EQ(events(), (Log{"b leave"})) << "no drop there";
  EXPECT_EQ(kvvm::fn::drag_source(), nullptr);
  // Dropped on a control, and on the window around it.
  for (const auto& [at, y, dropped] : {std::tuple{b_, 20, "b drop"}, std::tuple{host_, 120, "host drop"}}) {
    events().clear();
    drop_source() = nullptr;
    kt::move_to(a_, 20, 20);
    kt::press();
    kt::pump();
    // The height picks the target: 20 is inside b, which is 40 high, and 120 in the host lies
    // below both controls, which end at 50.
    kt::move_to(at, 5, y);
    kt::release();
    kt::pump();
    ASSERT_FALSE(events().empty());
    // Just the last entry is compared, as enter, within and leave events of the way there come
    // before it.
    EXPECT_EQ(events().back(), dropped);
    EXPECT_EQ(drop_source(), a_) << "the drop event names what was dropped";
    EXPECT_EQ(kvvm::fn::drag_source(), nullptr) << "and the drag is over after it";
  }
}

TEST_F(Drags, LosingTheCaptureOrAControlWithoutDragAutoStartsOrDropsNothing) {
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  kt::move_to(b_, 10, 10);
  kt::pump();
  // The source no longer holds the capture, so the drag is cancelled and the release finds nothing
  // to drop. Ending a drag sends no leave event, which is why the log stops at "b enter".
  usr::set_capture(host_);  // another window takes the capture
  kt::release();
  kt::pump();
  EXPECT_EQ(events(), (Log{"a enter", "a leave", "b enter"}));
  EXPECT_EQ(kvvm::fn::drag_source(), nullptr);
  // The host would otherwise keep the mouse, and the press on b below would not reach it.
  usr::release_capture();
  events().clear();
  kt::move_to(b_, 20, 20);
  kt::press();
  kt::pump();
  // The press was on a control without the attribute, so even a release over a, which has it,
  // gives no event.
  kt::move_to(a_, 20, 20);
  kt::release();
  kt::pump();
  EXPECT_TRUE(events().empty());
  // The caption of a window is no place to drop: the no-drop cursor shows.
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  gdi::Rect wr{};
  usr::get_window_rect(host_, &wr);
  // Eight pixels below the host's upper edge is its caption, where the hit test does not answer
  // HTCLIENT.
  kt::move_to(100, wr.top + 8);
  kt::pump();
  EXPECT_EQ(usr::get_cursor(), noDrop_);
  kt::release();
  kt::pump();
}

TEST_F(Drags, TheOutlineInvertsWhatItCoversAndEveryPixelComesBack) {
  // The reference for the whole test; the controls were painted in SetUp, so later differences
  // come from the outline.
  const gdi::Pixels before = picture();
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  EXPECT_FALSE(same(picture(), before)) << "drawn at the start";
  kt::move_to(b_, 30, 30);
  kt::pump();
  EXPECT_FALSE(same(picture(), before));
  // Over the caption it is hidden, back over the client area it shows again.
  gdi::Rect wr{};
  usr::get_window_rect(host_, &wr);
  // A place without a drop after one with a drop makes FN_DragMove hide the outline, and the
  // second inversion has to give back the exact pixels.
  kt::move_to(100, wr.top + 8);
  kt::pump();
  EXPECT_TRUE(same(picture(), before)) << "hidden over the caption";
  kt::move_to(b_, 20, 20);
  kt::pump();
  EXPECT_FALSE(same(picture(), before));
  // Dropping ends the drag first, which erases the outline before the drop event goes out.
  kt::release();
  kt::pump();
  EXPECT_TRUE(same(picture(), before)) << "erased at the end";
}

TEST_F(Drags, SeveralListItemsDragTheirFrameAndOneItemItsImage) {
  HWND list = control(FN_CLASS_LISTVIEW, "list", 10, 60, true, u"KVListView32_100", 260, 100);
  for (const char16_t* text : {u"one", u"two", u"three", u"four"}) {
    LvItem it{};
    it.mask = LVIF_TEXT;
    it.iItem = static_cast<std::int32_t>(usr::send_message(list, 0x1004, 0, 0));
    it.pszText = const_cast<char16_t*>(text);
    usr::send_message(list, 0x104D, 0, reinterpret_cast<LPARAM>(&it));
  }
  auto select = [&](std::int32_t item, std::uint32_t state) {
    LvItem it{};
    // The mask names both bits, so each call sets or clears both, and a state of 0 wipes what the
    // previous case left.
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    it.state = state;
    usr::send_message(list, 0x102B, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  };
  // Three selected items with a focused one give the frame, a single focused and selected item its
  // image, and a list without focus the rectangle, since dragged_items then returns early.
  const struct {
    std::vector<std::uint32_t> states;
    std::int32_t kind;
  } cases[] = {
      {{LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED, LVIS_SELECTED, 0}, kvvm::fn::FN_DRAG_OUTLINE_REGION},
      {{0, LVIS_SELECTED | LVIS_FOCUSED, 0, 0}, kvvm::fn::FN_DRAG_OUTLINE_IMAGE},
      {{0, 0, 0, 0}, kvvm::fn::FN_DRAG_OUTLINE_RECT},
  };
  for (const auto& k : cases) {
    for (std::int32_t i = 0; i < 4; ++i) select(i, k.states[i]);
    // Painted before the picture is taken, so the change of selection is already in the reference.
    usr::update_window(host_);
    const gdi::Pixels shown = picture();
    // The point is packed with y above x: (30 << 16) | 20 is client point (20, 30).
    ASSERT_EQ(FN_DragBegin(list, (30 << 16) | 20), 1);
    EXPECT_EQ(kvvm::fn::drag_outline_kind(), k.kind);
    if (k.kind == kvvm::fn::FN_DRAG_OUTLINE_IMAGE) {
      std::int32_t cx = 0, cy = 0;
      // Asks the library for the image of the running drag, not the one the list view made, so the
      // merged cursor counts in its size.
      KVImageList_GetIconSize(KVImageList_GetDragImage(nullptr, nullptr), &cx, &cy);
      EXPECT_GE(cy, gdi::get_system_metrics(SM_CYCURSOR)) << "the cursor is drawn into the image";
    }
    // Each case ends here, or the next FN_DragBegin would answer -1 for a drag under way.
    FN_DragCancel(list);
    EXPECT_TRUE(same(picture(), shown)) << k.kind;
  }
}

TEST_F(Drags, ADeactivatedWindowEndsTheDragWithoutADropAndLeavesNoDragBehind) {
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  kt::move_to(b_, 10, 10);
  kt::pump();
  events().clear();
  kvvm::fn::evt_seams().drag_end(host_);  // what a window of the task does when it is deactivated
  EXPECT_EQ(kvvm::fn::drag_source(), nullptr);
  // The capture has to go with the drag, or the source would go on receiving the mouse.
  EXPECT_EQ(usr::get_capture(), nullptr);
  // b has no dragauto, so a 1 here could only come from a drag still standing.
  EXPECT_EQ(FN_DragIsAuto(b_), 0) << "no drag left to follow";
  kt::release();
  kt::pump();
  EXPECT_TRUE(events().empty()) << "no drop";
}

// A new drag icon shows at once while its control is dragged, and waits for
// the next drag otherwise.
TEST_F(Drags, ANewDragIconShowsAtOnceDuringADrag) {
  // The icon name is attribute 11 of the object, while the record holds its own copy;
  // FN_FieldUpdateDragIcon carries the one to the other.
  CTLDATA* r = FN_GetCtlData(a_);
  auto* o = static_cast<fntest::Object*>(r->object);
  o->text(11, u"Question!");
  FN_FieldUpdateDragIcon(s_, r, 11);  // no drag: the name only
  EXPECT_EQ(std::u16string(r->dragIconName), u"Question!");
  o->text(11, u"");
  FN_FieldUpdateDragIcon(s_, r, 11);
  EXPECT_EQ(std::u16string(r->dragIconName), u"none!");
  kt::move_to(a_, 20, 20);
  kt::press();
  kt::pump();
  ASSERT_EQ(kvvm::fn::drag_source(), a_);
  const HCURSOR arrow = usr::get_cursor();  // "none!" gives no icon: the arrow
  o->text(11, u"Question!");
  // The same call now finds a drag under way and replaces the cursor at once, without waiting for
  // the mouse to move.
  FN_FieldUpdateDragIcon(s_, r, 11);
  EXPECT_NE(usr::get_cursor(), arrow);
  EXPECT_NE(usr::get_cursor(), nullptr);
  // Lets the drag end in the ordinary way, through the release of the button.
  kt::release();
  kt::pump();
}

TEST_F(Drags, BeginDragNotificationsOfListAndTreeViewsStartAnAutomaticDrag) {
  // Both controls lie in the same place. That does no harm, because the notifications are handed
  // over directly and no mouse input is used.
  HWND list = control(FN_CLASS_LISTVIEW, "list", 10, 60, true, u"KVListView32_100", 200, 80);
  HWND tree = control(FN_CLASS_TREEVIEW, "tree", 10, 60, true, u"KVTreeView32_100", 200, 80);
  HTREEITEM items[2]{};
  for (HTREEITEM& item : items) {
    TVINSERTSTRUCTW add{};
    add.hParent = TVI_ROOT;
    add.hInsertAfter = TVI_LAST;
    add.item.mask = TVIF_TEXT;
    add.item.pszText = const_cast<char16_t*>(u"item");
    item = reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&add)));
  }
  // The pass without the attribute comes first and shows that no drag starts; the tree's item is
  // expected to be selected even then.
  for (bool dragAuto : {false, true}) {
    static_cast<fntest::Object*>(FN_GetCtlData(list)->object)->boolean(12, dragAuto);
    static_cast<fntest::Object*>(FN_GetCtlData(tree)->object)->boolean(12, dragAuto);
    NmListView lv{};
    lv.hdr = {list, 0, LVN_BEGINDRAG};
    lv.ptAction = {20, 10};
    FN_CtlNotify(host_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&lv));
    EXPECT_EQ(kvvm::fn::drag_source(), dragAuto ? list : nullptr);
    // Needed in the second pass, where the list's drag would keep the tree's from starting.
    // Without a drag it changes nothing.
    FN_DragCancel(list);
    NMTREEVIEWW tv{};
    tv.hdr = {tree, 0, TVN_BEGINDRAGW};
    // The second item is used, so a selection that merely fell on the first one would not pass.
    tv.itemNew.hItem = items[1];
    tv.ptDrag = {20, 25};
    FN_CtlNotify(host_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tv));
    EXPECT_EQ(usr::send_message(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), reinterpret_cast<LRESULT>(items[1]))
        << "the dragged item is selected first";
    EXPECT_EQ(kvvm::fn::drag_source(), dragAuto ? tree : nullptr);
    FN_DragCancel(tree);
  }
}

TEST(DragCodes, EachKindHasItsNotificationsAndDrawingObjectsNone) {
  // The fields follow the event numbers. The kinds probe the edges: -1 is the first row, 0 and 8
  // have no events, 10 and 19 are the two ends of the shared range, and 20 is the first kind
  // beyond it.
  const struct {
    std::int32_t kind;
    std::uint32_t enter, within, leave, drop;
  } cases[] = {
      {-1, 0x802, 0x804, 0x803, 0x801}, {0, 0, 0, 0, 0},           {1, 0x13, 0x15, 0x14, 0x12},
      {2, 0xA01, 0xA03, 0xA02, 0xA00},  {3, 0x15, 0x17, 0x16, 0x14}, {4, 0x60E, 0x610, 0x60F, 0x60D},
      {5, 0x11, 0x13, 0x12, 0x10},      {6, 0x16, 0x18, 0x17, 0x15}, {7, 0x1A, 0x1C, 0x1B, 0x19},
      {8, 0, 0, 0, 0},                  {9, 0x20, 0x21, 0x22, 0x23}, {10, 0x5B, 0x5D, 0x5C, 0x5A},
      {19, 0x5B, 0x5D, 0x5C, 0x5A},     {20, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvvm::fn::drag_code(c.kind, kvvm::fn::FN_DRAG_ENTER), c.enter) << c.kind;
    EXPECT_EQ(kvvm::fn::drag_code(c.kind, kvvm::fn::FN_DRAG_WITHIN), c.within) << c.kind;
    EXPECT_EQ(kvvm::fn::drag_code(c.kind, kvvm::fn::FN_DRAG_LEAVE), c.leave) << c.kind;
    EXPECT_EQ(kvvm::fn::drag_code(c.kind, kvvm::fn::FN_DRAG_DROP), c.drop) << c.kind;
  }
}

}  // namespace

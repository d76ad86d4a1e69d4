// Tab pages over the shared library's tab control: moving keeps every
// field of the item and the selected position, selection by number, class
// name and page, invisible tabs, pages created on demand, opening pages at
// a position and closing them.
#include "vm/builtins/windows/fntab.h"

#include <gtest/gtest.h>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "platform/user/input.h"
#include "vm/builtins/windows/fnuser.h"
#include "vm/builtins/windows/fnwin_testing.h"
#include "vm/window/fndispatch.h"
#include <deque>
#include "vm/window/fnresimage.h"

namespace {

using namespace kvp;
using wintest::Receiver;

bool g_refuse = false;
LRESULT form_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NmHdr*>(lp);
    if (h->code == TCN_SELCHANGING) return g_refuse ? 1 : 0;
    FN_CtlNotify(w, m, wp, lp);
    return 0;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

class Tabs : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    g_refuse = false;
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = form_proc;
      wc.className = u"FNWNS3120";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    form_ = window(&object(FN_CLASS_WINDOW), FN_KIND_MAIN, nullptr, FN_CLASS_WINDOW, u"FNWNS3120");
    tabObject_ = &object(FN_CLASS_TAB);
    names.push_back({tabObject_, "tab"});
    tabWindow_ = window(tabObject_, 0, form_, FN_CLASS_TAB, u"KVTabControl32_100");
    tab_ = record(tabWindow_);
    create_ = static_cast<FN_TAB_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_TAB_CREATE), nullptr));
    *create_ = FN_TAB_CREATE{};
    tab_->createData = create_;
    seams_.class_name = [](ob_this*, OB_OBJECT* o) -> const char16_t* {
      auto* t = static_cast<Tabs*>(current());
      for (auto& [p, n] : t->classNames)
        if (p == o) return n.c_str();
      return nullptr;
    };
    seams_.ctl_create_all = [](ob_this*, OB_OBJECT* o, HWND) -> CTLDATA* {
      current()->log.push_back("controls of " + current()->name_of(o));
      return nullptr;
    };
    // The window layer's page creation: a window inside the tab, its tab
    // item appended, its controls made unless they wait.
    seams_.ctl_create = [](ob_this* s, CTLDATA* r, HWND parent) -> std::int32_t {
      auto* t = static_cast<Tabs*>(current());
      t->log.push_back("window of " + t->name_of(r->object));
      r->hwnd = usr::create_window(0, u"KvWinTest", u"", WS_CHILD, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
      t->made_.push_back(r->hwnd);
      usr::set_prop(r->hwnd, kCtlDataProperty, r);
      FN_TabPageInsertTab(s, r);
      if (!usr::get_prop(parent, u"CreateOnDemand")) static_cast<FN_USEROBJ_RUN*>(r->runData)->field[FN_TABPAGE_RUN_CREATED] = 1;
      return 1;
    };
  }
  void TearDown() override {
    for (CTLDATA* p : pages()) ob_set_array_field(s_, p->object, 19, nullptr);
    ob_set_array_field(s_, tabObject_, 15, nullptr);
    WinTest::TearDown();
  }
  // A page with its label and class name, made like the window layer does.
  Receiver& page(const std::string& label, bool created = true) {
    Receiver& o = object(FN_CLASS_USEROBJECT);
    names.push_back({&o, label});
    std::u16string l(label.begin(), label.end());
    classNames.push_back({&o, u"u_" + l});
    o.text(24, l);
    HWND w = window(&o, 0, tabWindow_, FN_CLASS_USEROBJECT);
    CTLDATA* r = record(w);
    auto* run = static_cast<FN_USEROBJ_RUN*>(kvstg_alc(s_->storage, sizeof(FN_USEROBJ_RUN), nullptr));
    *run = {};
    r->runData = run;
    texts_.push_back(l);
    r->text = texts_.back().data();
    FN_TabPageInsertTab(s_, r);
    run->field[FN_TABPAGE_RUN_CREATED] = created ? 1 : 0;
    CTLDATA** link = &tab_->firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = r;
    return o;
  }
  std::vector<CTLDATA*> pages() {
    std::vector<CTLDATA*> out;
    for (CTLDATA* c = tab_->firstChild; c; c = c->nextSibling) out.push_back(c);
    return out;
  }
  // The labels of the tab items, and the chain's page names with their indexes.
  std::string labels() {
    std::string out;
    const auto n = usr::send_message(tabWindow_, TCM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char16_t buffer[512] = {};
      KVTabItemInfo item{};
      item.mask = TCIF_TEXT | TCIF_PARAM;
      item.pszText = buffer;
      item.cchTextMax = 512;
      usr::send_message(tabWindow_, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      out += fntest::narrow(buffer);
      const auto* r = reinterpret_cast<CTLDATA*>(item.lParam);
      std::string chain = i < static_cast<LRESULT>(pages().size()) ? name_of(pages()[static_cast<std::size_t>(i)]->object) : "?";
      const auto index = r && r->runData ? static_cast<FN_USEROBJ_RUN*>(r->runData)->field[FN_TABPAGE_RUN_INDEX] : 99;
      if (chain != fntest::narrow(buffer) || index != static_cast<std::uintptr_t>(i)) out += "(chain " + chain + ")";
    }
    return out;
  }
  std::int32_t selected() { return static_cast<std::int32_t>(usr::send_message(tabWindow_, TCM_GETCURSEL, 0, 0)); }

  HWND form_ = nullptr;
  HWND tabWindow_ = nullptr;
  Receiver* tabObject_ = nullptr;
  CTLDATA* tab_ = nullptr;
  FN_TAB_CREATE* create_ = nullptr;
  std::vector<std::pair<const void*, std::u16string>> classNames;
  std::deque<std::u16string> texts_;
};

TEST_F(Tabs, MovingAPageKeepsTheSelectedPosition) {
  const struct {
    std::int16_t from, to;
    std::string order;
  } cases[] = {
      {1, 3, "BAC"}, {3, 1, "CAB"}, {1, 0, "BCA"}, {2, 9, "ACB"}, {3, 3, "ABC"},
  };
  for (const auto& c : cases) {
    for (CTLDATA* p : pages()) {
      usr::send_message(tabWindow_, TCM_DELETEITEM, 0, 0);
      (void)p;
    }
    tab_->firstChild = nullptr;
    page("A");
    page("B");
    page("C");
    ASSERT_EQ(labels(), "ABC");
    usr::send_message(tabWindow_, TCM_SETCURSEL, 1, 0);
    call_on(*tabObject_, &fnTCMoveTab, {i16(c.from), i16(c.to)});
    EXPECT_EQ(int_value(), 1);
    EXPECT_EQ(labels(), c.order) << c.from << " to " << c.to;
    EXPECT_EQ(selected(), 1);
  }
  call_on(*tabObject_, &fnTCMoveTab, {i16(4), i16(1)});
  EXPECT_EQ(int_value(), -1);
  call_on(*tabObject_, &fnTCMoveTab, {i16(0), i16(1)});
  EXPECT_EQ(int_value(), -1);
  call_on(*tabObject_, &fnTCMoveTab, {null(OT_INTEGER), i16(1)});
  EXPECT_TRUE(is_null());
}

// The tab under the last message's position, as the window layer's click
// and drag events read it: 0-based through the dispatch seam, -1 off the tabs.
TEST_F(Tabs, TheTabUnderTheMouseIsTheOneTheClickEventsName) {
  usr::move_window(tabWindow_, 0, 0, 300, 200, false);
  page("A");
  page("B");
  page("C");
  auto pointer_at = [&](gdi::Point at) {
    usr::client_to_screen(tabWindow_, &at);
    usr::set_cursor_pos(at.x, at.y);
    usr::post_message(form_, WM_USER, 0, 0);
    usr::Message m{};
    ASSERT_TRUE(usr::peek_message(&m, form_, WM_USER, WM_USER, PM_REMOVE));
  };
  for (std::int32_t i = 0; i < 3; ++i) {
    gdi::Rect r{};
    ASSERT_TRUE(usr::send_message(tabWindow_, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    pointer_at({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    EXPECT_EQ(FN_TabItemAtPointer(s_, tabObject_), i + 1);
    EXPECT_EQ(kvvm::fn::dispatch_seams().item_at_mouse(s_, tab_), i) << "tab " << i;
  }
  pointer_at({150, 150});
  EXPECT_EQ(kvvm::fn::dispatch_seams().item_at_mouse(s_, tab_), -1);
}

TEST_F(Tabs, AMovedPageKeepsItsWholeLabelAndItsTip) {
  const std::string label(200, 'L');
  page("A");
  Receiver& b = page(label);
  CTLDATA* rb = pages()[1];
  KVTabItemInfo tip{};
  tip.mask = KVTCIF_TIP;
  tip.pszTip = const_cast<char16_t*>(u"the tip");
  usr::send_message(tabWindow_, TCM_SETITEMW, 1, reinterpret_cast<LPARAM>(&tip));
  (void)b;
  ASSERT_EQ(FN_TabMovePage(tab_, 1, 0), 1);
  char16_t text[512] = {}, tipText[64] = {};
  KVTabItemInfo item{};
  item.mask = TCIF_TEXT | KVTCIF_TIP | TCIF_PARAM;
  item.pszText = text;
  item.cchTextMax = 512;
  item.pszTip = tipText;
  item.cchTipMax = 64;
  usr::send_message(tabWindow_, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(fntest::narrow(text), label);
  EXPECT_EQ(fntest::narrow(tipText), "the tip");
  EXPECT_EQ(reinterpret_cast<CTLDATA*>(item.lParam), rb);
}

TEST_F(Tabs, SelectingByNumberClassNameOrPage) {
  Receiver& a = page("A");
  Receiver& b = page("B");
  page("C");
  call_on(*tabObject_, &fnTCSelectTab, {str(u"U_C")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(tabObject_->int_at(39), 3) << "selectedtab follows";
  EXPECT_TRUE(usr::is_window_visible(pages()[2]->hwnd));
  EXPECT_FALSE(usr::is_window_visible(pages()[0]->hwnd));
  call_on(*tabObject_, &fnTCSelectTab, {obj(&a, FN_CLASS_USEROBJECT)});
  EXPECT_EQ(selected(), 0);
  call_on(*tabObject_, &fnTCSelectTab, {i16(2)});
  EXPECT_EQ(selected(), 1);
  for (const OT_DATA_NODE& none : {str(u"a"), i16(4), i16(0), obj(&object(FN_CLASS_USEROBJECT), FN_CLASS_USEROBJECT)}) {
    call_on(*tabObject_, &fnTCSelectTab, {none});
    EXPECT_EQ(int_value(), -1);
  }
  // A refused change still answers 1 and leaves the page shown.
  g_refuse = true;
  call_on(*tabObject_, &fnTCSelectTab, {i16(1)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(selected(), 1);
  (void)b;
}

TEST_F(Tabs, AnInvisibleTabIsSelectedButKeepsItsPageHidden) {
  page("A");
  page("B");
  KVTabItemInfo item{};
  item.mask = KVTCIF_VISIBLE;
  item.visible = 0;
  usr::send_message(tabWindow_, TCM_SETITEMW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(FN_TabSetCurSel(s_, tab_, 1), 1);
  EXPECT_EQ(selected(), 1);
  EXPECT_FALSE(usr::is_window_visible(pages()[1]->hwnd));
  EXPECT_FALSE(usr::is_window_visible(pages()[0]->hwnd));
}

TEST_F(Tabs, PagesCreatedOnDemand) {
  create_->createOnDemand = 1;
  page("A");
  Receiver& b = page("B", false);
  call_on(b, &fnPageCreated);
  EXPECT_EQ(type(), OT_BOOLEAN);
  EXPECT_EQ(result_.node.value, 0u);
  call_on(b, &fnCreatePage);
  EXPECT_EQ(int_value(), 1);
  call_on(b, &fnCreatePage);
  EXPECT_EQ(int_value(), -1);
  call_on(b, &fnPageCreated);
  EXPECT_EQ(result_.node.value, 1u);
  EXPECT_EQ(logged(), "controls of B; constructor B");
  // Selection creates a waiting page once, its constructor guarded.
  log.clear();
  Receiver& c = page("C", false);
  call_on(*tabObject_, &fnTCSelectTab, {obj(&c, FN_CLASS_USEROBJECT)});
  call_on(*tabObject_, &fnTCSelectTab, {i16(1)});
  call_on(*tabObject_, &fnTCSelectTab, {i16(3)});
  EXPECT_EQ(logged(), "controls of C; constructor C");
  call_on(object(FN_CLASS_USEROBJECT), &fnCreatePage);
  EXPECT_EQ(int_value(), -1) << "not a page";
}

TEST_F(Tabs, OpeningAtANumberAndClosing) {
  page("A");
  page("B");
  createWord = FN_CLASS_USEROBJECT;
  const struct {
    std::int16_t number;
    std::string order;
  } cases[] = {{0, "AB1"}, {9, "AB12"}, {1, "3AB12"}};
  for (const auto& c : cases) {
    call_on(*tabObject_, &fnTCOpenTab, {var(nullptr, FN_CLASS_USEROBJECT), str(u"u_new"), i16(c.number)});
    EXPECT_EQ(int_value(), 1);
    const std::string made = std::to_string(created.size());
    std::string order = labels();
    // The new pages have no labels: name them by their order of making.
    std::string named;
    for (CTLDATA* p : pages()) named += name_of(p->object).starts_with("made") ? name_of(p->object).substr(4) : name_of(p->object);
    EXPECT_EQ(named, c.order);
  }
  EXPECT_NE(logged().find("constructor made1"), std::string::npos);
  // With a parameter: the Message object gets it before the page exists; a
  // null one makes all three null and the result null, and the page opens.
  OT_DATA_NODE text = str(u"for the page");
  call_on(*tabObject_, &fnTCOpenTabWithParm, {var(nullptr, FN_CLASS_USEROBJECT), text, i16(0)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(parm_text(), "for the page");
  call_on(*tabObject_, &fnTCOpenTabWithParm, {var(nullptr, FN_CLASS_USEROBJECT), null(OT_STRING), i16(0)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(parms_null());
  EXPECT_EQ(pages().size(), 7u);
  // Closing: the destructor, the item gone and the rest renumbered.
  log.clear();
  CTLDATA* first = pages()[0];
  OB_OBJECT* firstObject = first->object;
  call_on(*tabObject_, &fnTCCloseTab, {obj(firstObject, FN_CLASS_USEROBJECT)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(logged(), "destructor made3; destroy made3");
  EXPECT_EQ(usr::send_message(tabWindow_, TCM_GETITEMCOUNT, 0, 0), 6);
  EXPECT_EQ(labels().substr(0, 2), "AB");
  call_on(*tabObject_, &fnTCCloseTab, {obj(&object(FN_CLASS_USEROBJECT), FN_CLASS_USEROBJECT)});
  EXPECT_EQ(int_value(), -1);
}

}  // namespace

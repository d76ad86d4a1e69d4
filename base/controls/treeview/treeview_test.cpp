#include "base/controls/treeview/treeview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "base/controls/imagelist/imagelist.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/testing/testing.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"

namespace {

namespace usr = kvp::usr;

struct Note {
  std::uint32_t code;
  HTREEITEM item;      // itemNew, or itemOld for deletions
  std::u16string text;  // label-edit end
};

class TreeView : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVTreeView32_100", &wc)) {
      ASSERT_TRUE(kvshared::treeview::KVTreeView_Register());
    }
    kvp::testing::register_test_class(u"TreeParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"TreeParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 400, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      Note n{h->code, nullptr, {}};
      const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lp);
      if (h->code == TVN_DELETEITEMW) n.item = tv->itemOld.hItem;
      if (h->code == TVN_SELCHANGINGW || h->code == TVN_SELCHANGEDW || h->code == TVN_ITEMEXPANDINGW ||
          h->code == TVN_BEGINDRAGW) {
        n.item = tv->itemNew.hItem;
      }
      if (h->code == TVN_ENDLABELEDITW) {
        const auto* di = reinterpret_cast<const NMTVDISPINFOW*>(lp);
        n.item = di->item.hItem;
        if (di->item.pszText) n.text = di->item.pszText;
      }
      notes_.push_back(n);
      const auto refuse = refuse_.find(h->code);
      return refuse != refuse_.end() ? refuse->second : 0;
    });
    tree_ = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS);
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  kvp::HWND make(std::uint32_t style) {
    return usr::create_window(0, u"KVTreeView32_100", u"", style, 0, 0, 200, 200, parent_,
                              reinterpret_cast<kvp::HMENU>(7), nullptr, nullptr);
  }
  kvp::LRESULT send(std::uint32_t m, kvp::WPARAM wp, const void* lp) {
    return usr::send_message(tree_, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
  }
  kvp::LRESULT send(std::uint32_t m, kvp::WPARAM wp, HTREEITEM h) {
    return usr::send_message(tree_, m, wp, reinterpret_cast<kvp::LPARAM>(h));
  }
  HTREEITEM add(const char16_t* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW is{};
    is.hParent = parent;
    is.hInsertAfter = after;
    is.item.mask = TVIF_TEXT;
    is.item.pszText = const_cast<char16_t*>(text);
    return reinterpret_cast<HTREEITEM>(send(TVM_INSERTITEMW, 0, &is));
  }
  HTREEITEM next(std::uint32_t code, HTREEITEM h = nullptr) {
    return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, code, h));
  }
  // An item's text in the tree t, or none when it has no item h.
  static std::u16string text_of(kvp::HWND t, HTREEITEM h, const char16_t* none = u"<none>") {
    char16_t buf[64] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = h;
    tv.pszText = buf;
    tv.cchTextMax = 64;
    return usr::send_message(t, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&tv)) ? std::u16string(buf)
                                                                                      : std::u16string(none);
  }
  std::u16string text(HTREEITEM h) { return text_of(tree_, h); }
  std::uint32_t state(HTREEITEM h) {
    TVITEMW tv{};
    tv.mask = TVIF_STATE | TVIF_CHILDREN;
    tv.hItem = h;
    send(TVM_GETITEMW, 0, &tv);
    return tv.state;
  }
  std::int32_t child_count(HTREEITEM h) {
    TVITEMW tv{};
    tv.mask = TVIF_CHILDREN;
    tv.hItem = h;
    send(TVM_GETITEMW, 0, &tv);
    return tv.cChildren;
  }
  // The texts of the children of `parent` in order, comma separated.
  std::u16string order(HTREEITEM parent) {
    std::u16string s;
    for (HTREEITEM c = next(TVGN_CHILD, parent); c; c = next(TVGN_NEXT, c)) s += (s.empty() ? u"" : u",") + text(c);
    return s;
  }
  std::size_t count(std::uint32_t code) const {
    std::size_t n = 0;
    for (const Note& x : notes_) n += x.code == code;
    return n;
  }
  // TVM_GETITEMRECT takes the handle in the rectangle it fills.
  void rect_with(HTREEITEM h) {
    std::memset(rect_, 0, sizeof rect_);
    std::memcpy(rect_, &h, sizeof h);
  }
  kvp::gdi::Rect rect_[1] = {};
  kvp::HWND parent_ = nullptr, tree_ = nullptr;
  std::vector<Note> notes_;
  std::map<std::uint32_t, kvp::LRESULT> refuse_;
};

TEST_F(TreeView, HandlesComeFromTheLiveTableAndStaleOnesAreRefusedEverywhere) {
  HTREEITEM a = add(u"a");
  HTREEITEM b = add(u"b", a);
  add(u"c");
  for (HTREEITEM h : {a, b}) {
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_GE(v, 0x01000000u);
    EXPECT_LT(v, 0xFFFF0000u);
  }
  // A handle read back from a 32-bit slot, sign-extended, is the same item.
  const auto slot = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(b));
  EXPECT_EQ(text(reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(slot))), u"b");
  EXPECT_EQ(send(TVM_DELETEITEM, 0, b), 1);
  char16_t buf[8];
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_STATE;
  tv.hItem = b;
  tv.pszText = buf;
  tv.cchTextMax = 8;
  TVINSERTSTRUCTW is{};
  is.hParent = b;
  is.hInsertAfter = TVI_LAST;
  rect_with(b);
  TVSORTCB cb{b, nullptr, 0};
  struct Case {
    const char* what;
    kvp::LRESULT got;
  } cases[] = {
      {"delete", send(TVM_DELETEITEM, 0, b)},
      {"get", send(TVM_GETITEMW, 0, &tv)},
      {"set", send(TVM_SETITEMW, 0, &tv)},
      {"insert under", send(TVM_INSERTITEMW, 0, &is)},
      {"expand", send(TVM_EXPAND, TVE_EXPAND, b)},
      {"next", send(TVM_GETNEXTITEM, TVGN_NEXT, b)},
      {"parent", send(TVM_GETNEXTITEM, TVGN_PARENT, b)},
      {"child", send(TVM_GETNEXTITEM, TVGN_CHILD, b)},
      {"select", send(TVM_SELECTITEM, TVGN_CARET, b)},
      {"ensure visible", send(TVM_ENSUREVISIBLE, 0, b)},
      {"item rect", send(TVM_GETITEMRECT, 1, rect_)},
      {"edit label", send(TVM_EDITLABELW, 0, b)},
      {"drag image", send(TVM_CREATEDRAGIMAGE, 0, b)},
      {"sort", send(TVM_SORTCHILDRENCB, 0, &cb)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, 0) << c.what;
  EXPECT_EQ(next(TVGN_CARET), nullptr);
  EXPECT_EQ(send(TVM_GETCOUNT, 0, static_cast<const void*>(nullptr)), 2);
}

TEST_F(TreeView, ModelLevelsCountsBuffersAndSortedInserts) {
  HTREEITEM a = add(u"a");
  EXPECT_EQ(child_count(a), 0);
  HTREEITEM c = add(u"c", a);
  EXPECT_EQ(child_count(a), 1);  // never set: the first child gives it one
  EXPECT_EQ(KVTreeView_GetLevel(tree_, a), 0);
  EXPECT_EQ(KVTreeView_GetLevel(tree_, c), 1);
  EXPECT_EQ(KVTreeView_GetLevel(tree_, nullptr), 0);
  EXPECT_EQ(next(TVGN_CHILD, nullptr), a);
  EXPECT_EQ(next(TVGN_CHILD, TVI_ROOT), a);

  // TVI_SORT: after the last sibling that does not compare greater, equal texts after.
  HTREEITEM b1 = add(u"B", a, TVI_SORT);
  HTREEITEM b2 = add(u"b", a, TVI_SORT);
  add(u"A", a, TVI_SORT);
  EXPECT_EQ(order(a), u"A,B,b,c");
  EXPECT_EQ(next(TVGN_NEXT, b1), b2);

  // A buffer one unit short of the text and its terminator fails.
  char16_t buf[4] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = c;
  tv.pszText = buf;
  tv.cchTextMax = 1;
  EXPECT_EQ(send(TVM_GETITEMW, 0, &tv), 0);
  tv.cchTextMax = 2;
  EXPECT_EQ(send(TVM_GETITEMW, 0, &tv), 1);
  EXPECT_EQ(std::u16string(buf), u"c");

  // Deleting the last child takes the count and the expanded bit away.
  EXPECT_EQ(send(TVM_EXPAND, TVE_EXPAND, a), 1);
  for (HTREEITEM x = next(TVGN_CHILD, a); x; x = next(TVGN_CHILD, a)) send(TVM_DELETEITEM, 0, x);
  EXPECT_EQ(child_count(a), 0);
  EXPECT_EQ(state(a) & TVIS_EXPANDED, 0u);
  EXPECT_EQ(count(TVN_DELETEITEMW), 4u);
}

// Sorted inserts go after the last sibling that does not compare greater,
// case-insensitively, whether the level is sorted (found in the kept run) or
// not (walked back from its end), through inserts elsewhere in the level,
// deletes and changed texts.
TEST_F(TreeView, SortedInsertsFollowTheWalkBackFromTheLastChild) {
  struct Entry {
    std::u16string text;
    kvp::LPARAM id;
  };
  const auto lower = [](std::u16string t) {
    for (char16_t& c : t) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    return t;
  };
  std::vector<Entry> model;
  std::uint32_t seed = 3;
  const auto pick = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };
  const auto child = [&](std::size_t i) {
    HTREEITEM h = next(TVGN_CHILD, TVI_ROOT);
    while (i--) h = next(TVGN_NEXT, h);
    return h;
  };
  for (kvp::LPARAM id = 1; id <= 400; ++id) {
    const char16_t* const keys[] = {u"b", u"B", u"ab", u"aB", u"c", u"A", u"b1"};
    const std::u16string text = keys[pick(7)];
    TVINSERTSTRUCTW is{};
    is.hParent = TVI_ROOT;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = const_cast<char16_t*>(text.c_str());
    is.item.lParam = id;
    const std::size_t what = pick(20);
    if (what == 0 && !model.empty()) {  // an insert out of order
      is.hInsertAfter = TVI_FIRST;
      model.insert(model.begin(), Entry{text, id});
    } else {
      is.hInsertAfter = TVI_SORT;
      std::size_t at = model.size();
      while (at > 0 && lower(model[at - 1].text) > lower(text)) --at;
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), Entry{text, id});
    }
    ASSERT_NE(send(TVM_INSERTITEMW, 0, &is), 0);
    if (what == 1) {  // a delete
      const std::size_t i = pick(model.size());
      send(TVM_DELETEITEM, 0, child(i));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (what == 2) {  // a text changed
      const std::size_t i = pick(model.size());
      TVITEMW tv{};
      tv.mask = TVIF_TEXT;
      tv.hItem = child(i);
      tv.pszText = const_cast<char16_t*>(u"b");
      send(TVM_SETITEMW, 0, &tv);
      model[i].text = u"b";
    }
  }
  std::vector<kvp::LPARAM> want, got;
  for (const Entry& e : model) want.push_back(e.id);
  for (HTREEITEM h = next(TVGN_CHILD, TVI_ROOT); h; h = next(TVGN_NEXT, h)) {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = h;
    send(TVM_GETITEMW, 0, &tv);
    got.push_back(tv.lParam);
  }
  EXPECT_EQ(got, want);
}

std::int32_t by_param_desc(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }

TEST_F(TreeView, SortingRefusesRecursionAndSortAllSortsEveryLevel) {
  HTREEITEM z = add(u"z");
  add(u"m");
  HTREEITEM y = add(u"y", z);
  add(u"x", z);
  add(u"q", y);
  add(u"p", y);
  EXPECT_EQ(send(TVM_SORTCHILDREN, 1, TVI_ROOT), 0);
  EXPECT_EQ(order(TVI_ROOT), u"z,m");
  // A sorted insert into an unsorted level goes after the last sibling not greater.
  HTREEITEM n = add(u"n", TVI_ROOT, TVI_SORT);
  EXPECT_EQ(order(TVI_ROOT), u"z,m,n");
  send(TVM_DELETEITEM, 0, n);
  TVSORTCB cb{TVI_ROOT, nullptr, 0};
  EXPECT_EQ(KVTreeView_SortAllCB(tree_, &cb), 1);
  EXPECT_EQ(order(TVI_ROOT), u"m,z");
  EXPECT_EQ(order(z), u"x,y");
  EXPECT_EQ(order(y), u"p,q");

  // A comparison function gets the application values.
  for (HTREEITEM h = next(TVGN_CHILD, z); h; h = next(TVGN_NEXT, h)) {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = h;
    tv.lParam = text(h) == u"x" ? 1 : 2;
    send(TVM_SETITEMW, 0, &tv);
  }
  TVSORTCB byValue{z, by_param_desc, 0};
  EXPECT_EQ(send(TVM_SORTCHILDRENCB, 0, &byValue), 1);
  EXPECT_EQ(order(z), u"y,x");
}

TEST_F(TreeView, DeletingTheSelectionMovesItOn) {
  HTREEITEM a = add(u"a");
  HTREEITEM a1 = add(u"a1", a);
  HTREEITEM a2 = add(u"a2", a);
  HTREEITEM b = add(u"b");
  send(TVM_EXPAND, TVE_EXPAND, a);
  struct Case {
    HTREEITEM select, remove, expected;
  } cases[] = {
      {a1, a1, a2},  // next sibling
      {a2, a2, a},   // else the parent
      {b, b, a},     // else the first visible item
  };
  for (const Case& c : cases) {
    ASSERT_EQ(send(TVM_SELECTITEM, TVGN_CARET, c.select), 1);
    send(TVM_DELETEITEM, 0, c.remove);
    EXPECT_EQ(next(TVGN_CARET), c.expected);
    EXPECT_NE(state(c.expected) & TVIS_SELECTED, 0u);
  }
}

TEST_F(TreeView, CollapseAboveTheSelectionAndExpandNotifications) {
  HTREEITEM a = add(u"a");
  HTREEITEM a1 = add(u"a1", a);
  send(TVM_EXPAND, TVE_EXPAND, a);
  send(TVM_SELECTITEM, TVGN_CARET, a1);
  // A refused selection change fails the collapse.
  refuse_[TVN_SELCHANGINGW] = 1;
  EXPECT_EQ(send(TVM_EXPAND, TVE_COLLAPSE, a), 0);
  EXPECT_NE(state(a) & TVIS_EXPANDED, 0u);
  EXPECT_EQ(next(TVGN_CARET), a1);
  refuse_.clear();
  EXPECT_EQ(send(TVM_EXPAND, TVE_COLLAPSE, a), 1);
  EXPECT_EQ(next(TVGN_CARET), a);
  // Expanded once already: expanding still asks the parent, and a refusal holds.
  ASSERT_NE(state(a) & TVIS_EXPANDEDONCE, 0u);
  notes_.clear();
  refuse_[TVN_ITEMEXPANDINGW] = 1;
  EXPECT_EQ(send(TVM_EXPAND, TVE_EXPAND, a), 0);
  EXPECT_EQ(count(TVN_ITEMEXPANDINGW), 1u);
  refuse_.clear();
  EXPECT_EQ(send(TVM_EXPAND, TVE_TOGGLE, a), 1);
  EXPECT_EQ(count(TVN_ITEMEXPANDINGW), 2u);
  EXPECT_EQ(count(TVN_ITEMEXPANDEDW), 1u);
  EXPECT_EQ(send(TVM_EXPAND, TVE_EXPAND, a), 0);  // already expanded
}

TEST_F(TreeView, ExpandAllReachesEveryItemAndTellsTheParentOfEachExpansion) {
  HTREEITEM a = add(u"a");
  HTREEITEM a1 = add(u"a1", a);
  add(u"a11", a1);
  HTREEITEM b = add(u"b");
  add(u"b1", b);
  send(TVM_EXPAND, TVE_EXPAND, b);
  send(TVM_EXPAND, TVE_COLLAPSE, b);  // b is expanded once
  notes_.clear();
  KVTreeView_ExpandAll(tree_, TVI_ROOT);
  for (HTREEITEM h : {a, a1, b}) EXPECT_NE(state(h) & TVIS_EXPANDED, 0u);
  // b, expanded once, is announced by the helper and again by the control.
  std::map<HTREEITEM, int> asked;
  for (const Note& n : notes_) asked[n.item] += n.code == TVN_ITEMEXPANDINGW;
  EXPECT_EQ(asked[a], 1);
  EXPECT_EQ(asked[a1], 1);
  EXPECT_EQ(asked[b], 2);
  EXPECT_EQ(count(TVN_ITEMEXPANDEDW), 4u);
  // The helper's own announcement can refuse.
  send(TVM_EXPAND, TVE_COLLAPSE, b);
  refuse_[TVN_ITEMEXPANDINGW] = 1;
  KVTreeView_ExpandAll(tree_, b);
  EXPECT_EQ(state(b) & TVIS_EXPANDED, 0u);
}

// What a subclass of the tree sees while ExpandAll runs.
kvp::WNDPROC g_underTree = nullptr;
std::vector<std::uint32_t> g_treeMessages;
kvp::LRESULT watching_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  g_treeMessages.push_back(m);
  return usr::call_window_proc(g_underTree, w, m, wp, lp);
}

// ExpandAll goes by direct calls while nobody else would see the control's
// messages; a subclass sees them all (TVM_EXPAND for leaves too). Either
// way the parent hears the same notifications in the same order, and the
// view ends on the same first visible item and scroll position, also when
// the parent deletes an item in the middle of the walk.
TEST_F(TreeView, ExpandAllIsTheSameWithAndWithoutASubclass) {
  struct Run {
    std::vector<std::pair<std::uint32_t, std::u16string>> notes;
    std::u16string first;
    std::int32_t pos = 0;
    std::u16string last;
    kvp::LRESULT result = 0;
  };
  const auto label = [](kvp::HWND t, HTREEITEM h) { return text_of(t, h, u"-"); };
  const auto run = [&](bool subclass, bool deleting) {
    kvp::HWND t = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS);
    const auto put = [&](const std::u16string& text, HTREEITEM parent) {
      TVINSERTSTRUCTW is{};
      is.hParent = parent;
      is.hInsertAfter = TVI_LAST;
      is.item.mask = TVIF_TEXT;
      is.item.pszText = const_cast<char16_t*>(text.c_str());
      return reinterpret_cast<HTREEITEM>(usr::send_message(t, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&is)));
    };
    HTREEITEM doomed = nullptr;
    for (char16_t r = u'a'; r <= u'c'; ++r) {
      HTREEITEM root = put(std::u16string(1, r), TVI_ROOT);
      for (char16_t c = u'0'; c <= u'2'; ++c) {
        HTREEITEM child = put(std::u16string{r, c}, root);
        for (char16_t l = u'a'; l <= u'o'; ++l) put(std::u16string{r, c, l}, child);
        if (r == u'b' && c == u'1') doomed = child;
      }
    }
    // b0 expanded once: the helper announces it itself.
    HTREEITEM b0 = reinterpret_cast<HTREEITEM>(usr::send_message(
        t, TVM_GETNEXTITEM, TVGN_CHILD,
        usr::send_message(t, TVM_GETNEXTITEM, TVGN_NEXT, usr::send_message(t, TVM_GETNEXTITEM, TVGN_ROOT, 0))));
    usr::send_message(t, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<kvp::LPARAM>(b0));
    usr::send_message(t, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<kvp::LPARAM>(b0));
    Run out;
    kvp::testing::set_window_handler(parent_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                  kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
      const bool expanding = nm->hdr.code == TVN_ITEMEXPANDINGW || nm->hdr.code == TVN_ITEMEXPANDEDW;
      out.notes.emplace_back(nm->hdr.code, expanding ? label(t, nm->itemNew.hItem) : u"");
      // b0's expansion deletes b1, a sibling the walk has not reached.
      if (deleting && doomed && nm->hdr.code == TVN_ITEMEXPANDEDW && nm->itemNew.hItem == b0) {
        usr::send_message(t, TVM_DELETEITEM, 0, reinterpret_cast<kvp::LPARAM>(doomed));
        doomed = nullptr;
      }
      return 0;
    });
    g_treeMessages.clear();
    if (subclass) {
      g_underTree = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(t, kvp::GWLP_WNDPROC));
      usr::set_window_long_ptr(t, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&watching_proc));
    }
    out.result = KVTreeView_ExpandAll(t, TVI_ROOT);
    if (subclass) usr::set_window_long_ptr(t, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_underTree));
    kvp::testing::set_window_handler(parent_, nullptr);
    out.first = label(t, reinterpret_cast<HTREEITEM>(usr::send_message(t, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)));
    out.last = label(t, reinterpret_cast<HTREEITEM>(usr::send_message(t, TVM_GETNEXTITEM, KV_TVGN_LASTVISIBLE, 0)));
    out.pos = usr::get_scroll_pos(t, kvp::SB_VERT);
    usr::destroy_window(t);
    return out;
  };
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "deleting" : "plain");
    const Run direct = run(false, deleting);
    const Run messages = run(true, deleting);
    // Every item is read and asked to expand: 3 + 9 + 135 items, one fewer deleting.
    const auto expands = std::count(g_treeMessages.begin(), g_treeMessages.end(), TVM_EXPAND);
    EXPECT_EQ(expands, deleting ? 147 - 16 : 147);
    EXPECT_EQ(direct.notes, messages.notes);
    EXPECT_EQ(direct.first, messages.first);
    EXPECT_EQ(direct.last, messages.last);
    EXPECT_EQ(direct.pos, messages.pos);
    EXPECT_EQ(direct.result, messages.result);
    EXPECT_EQ(direct.first, u"a");
    EXPECT_EQ(direct.last, u"c2o");
    // b0, expanded once, is announced twice; 12 items with children expand.
    std::size_t asked = 0;
    for (const auto& n : direct.notes) asked += n.first == TVN_ITEMEXPANDINGW;
    EXPECT_EQ(asked, deleting ? 12u : 13u);
  }
}

// The direct walk passes over children that would refuse to expand and have
// none of their own. After any mix of inserts, deletes, expansions, collapse
// resets, child counts and states set by message, ExpandAll with and without
// a subclass tells the parent the same things and leaves every item and the
// view the same.
TEST_F(TreeView, ExpandAllIsTheSameWithAndWithoutASubclassAfterAnyChanges) {
  struct Run {
    std::vector<std::pair<std::uint32_t, std::u16string>> notes;
    std::vector<std::pair<std::u16string, std::uint32_t>> items;
    std::u16string first;
    std::int32_t pos = 0;
  };
  const auto run = [&](std::uint32_t seed, bool subclass) {
    kvp::HWND t = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS);
    const auto call = [&](std::uint32_t m, kvp::WPARAM wp, const void* lp) {
      return usr::send_message(t, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
    };
    const auto pick = [&](std::size_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<std::size_t>((seed >> 8) % n);
    };
    const auto all = [&] {
      std::vector<HTREEITEM> out;
      for (auto h = reinterpret_cast<HTREEITEM>(call(TVM_GETNEXTITEM, TVGN_ROOT, nullptr)); h;
           h = reinterpret_cast<HTREEITEM>(call(TVM_GETNEXTITEM, KV_TVGN_NEXTFULL, h))) {
        out.push_back(h);
      }
      return out;
    };
    int serial = 0;
    for (int step = 0; step < 300; ++step) {
      const std::vector<HTREEITEM> items = all();
      HTREEITEM some = items.empty() ? nullptr : items[pick(items.size())];
      TVITEMW tv{};
      tv.hItem = some;
      switch (pick(9)) {
        case 0:
        case 1:
        case 2: {
          const std::u16string text = u"i" + std::u16string(1, static_cast<char16_t>(u'A' + serial % 26)) +
                                      std::u16string(1, static_cast<char16_t>(u'a' + serial / 26 % 26));
          ++serial;
          TVINSERTSTRUCTW is{};
          is.hParent = some && pick(4) ? some : TVI_ROOT;
          is.hInsertAfter = pick(2) ? TVI_LAST : TVI_FIRST;
          is.item.mask = TVIF_TEXT;
          is.item.pszText = const_cast<char16_t*>(text.c_str());
          call(TVM_INSERTITEMW, 0, &is);
          break;
        }
        case 3:
          if (items.size() > 20) call(TVM_DELETEITEM, 0, some);
          break;
        case 4: call(TVM_EXPAND, TVE_TOGGLE, some); break;
        case 5: call(TVM_EXPAND, pick(3) ? TVE_COLLAPSE : TVE_COLLAPSE | TVE_COLLAPSERESET, some); break;
        case 6:
          tv.mask = TVIF_CHILDREN;
          tv.cChildren = static_cast<std::int32_t>(pick(3)) - 1;  // the callback, 0 or 1
          call(TVM_SETITEMW, 0, &tv);
          break;
        case 7:
          tv.mask = TVIF_STATE;
          tv.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
          tv.state = pick(2) ? TVIS_EXPANDEDONCE : 0;
          call(TVM_SETITEMW, 0, &tv);
          break;
        default: break;
      }
    }
    Run out;
    const auto label = [&](HTREEITEM h) { return text_of(t, h, u"-"); };
    kvp::testing::set_window_handler(parent_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                  kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
      const auto* di = reinterpret_cast<const NMTVDISPINFOW*>(lp);
      out.notes.emplace_back(nm->hdr.code, nm->hdr.code == TVN_GETDISPINFOW || nm->hdr.code == TVN_SETDISPINFOW
                                               ? label(di->item.hItem)
                                               : label(nm->itemNew.hItem));
      return 0;
    });
    if (subclass) {
      g_underTree = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(t, kvp::GWLP_WNDPROC));
      usr::set_window_long_ptr(t, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&watching_proc));
    }
    KVTreeView_ExpandAll(t, TVI_ROOT);
    if (subclass) usr::set_window_long_ptr(t, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_underTree));
    kvp::testing::set_window_handler(parent_, nullptr);
    for (HTREEITEM h : all()) {
      TVITEMW tv{};
      tv.mask = TVIF_STATE;
      tv.hItem = h;
      call(TVM_GETITEMW, 0, &tv);
      out.items.emplace_back(label(h), tv.state);
    }
    out.first = label(reinterpret_cast<HTREEITEM>(call(TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, nullptr)));
    out.pos = usr::get_scroll_pos(t, kvp::SB_VERT);
    usr::destroy_window(t);
    return out;
  };
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const Run direct = run(seed, false);
    const Run messages = run(seed, true);
    EXPECT_GT(direct.items.size(), 20u);
    EXPECT_EQ(direct.notes, messages.notes);
    EXPECT_EQ(direct.items, messages.items);
    EXPECT_EQ(direct.first, messages.first);
    EXPECT_EQ(direct.pos, messages.pos);
  }
}

// The control finds an item's row by passing whole subtrees whose rows it
// counts; through inserts, deletes, expansions by message and by state,
// collapse-resets and sorts, making a shown item visible brings it into the
// window and leaves the scroll position on the first visible item's row.
TEST_F(TreeView, MakingAnItemVisibleFindsItsRowThroughEveryChangeOfTheTree) {
  std::uint32_t seed = 7;
  const auto pick = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };
  const auto items = [&] {
    std::vector<HTREEITEM> all;
    for (HTREEITEM h = next(TVGN_ROOT); h; h = next(KV_TVGN_NEXTFULL, h)) all.push_back(h);
    return all;
  };
  const auto row = [&](HTREEITEM h) {
    std::int32_t n = 0;
    while ((h = next(TVGN_PREVIOUSVISIBLE, h))) ++n;
    return n;
  };
  const std::int32_t rows = static_cast<std::int32_t>(usr::send_message(tree_, TVM_GETVISIBLECOUNT, 0, 0));
  ASSERT_GT(rows, 2);
  const char16_t* const words[] = {u"k", u"c", u"x", u"c", u"a"};
  for (int i = 0; i < 40; ++i) add(words[i % 5]);
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const std::vector<HTREEITEM> all = items();
    HTREEITEM some = all.empty() ? nullptr : all[pick(all.size())];
    switch (pick(8)) {
      case 0:
      case 1: {
        const HTREEITEM after[] = {TVI_LAST, TVI_FIRST, TVI_SORT};
        add(words[pick(5)], all.size() < 160 ? some : TVI_ROOT, after[pick(3)]);
        break;
      }
      case 2:
        if (all.size() > 30) send(TVM_DELETEITEM, 0, some);
        break;
      case 3: send(TVM_EXPAND, TVE_TOGGLE, some); break;
      case 4: {
        TVITEMW tv{};
        tv.mask = TVIF_STATE;
        tv.hItem = some;
        tv.stateMask = TVIS_EXPANDED;
        tv.state = (state(some) & TVIS_EXPANDED) ? 0 : TVIS_EXPANDED;
        send(TVM_SETITEMW, 0, &tv);
        break;
      }
      case 5:
        if (pick(4) == 0 && all.size() > 60) {
          send(TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, some);
        } else {
          send(TVM_SORTCHILDREN, 0, pick(2) ? some : TVI_ROOT);
        }
        break;
      default: break;
    }
    // A shown item: one in a collapsed branch has its ancestors expanded
    // first, which may add rows above the view.
    std::vector<HTREEITEM> shown;
    for (HTREEITEM h = next(TVGN_ROOT); h; h = next(TVGN_NEXTVISIBLE, h)) shown.push_back(h);
    if (shown.empty()) continue;
    some = shown[pick(shown.size())];
    // A fresh layout first (an expansion by state alone leaves it as it was):
    // the position is the first visible item's row from there.
    send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, next(TVGN_FIRSTVISIBLE));
    rect_with(some);
    send(TVM_GETITEMRECT, 0, rect_);
    if (send(TVM_ENSUREVISIBLE, 0, some) == 0) continue;
    const HTREEITEM first = next(TVGN_FIRSTVISIBLE);
    ASSERT_EQ(usr::get_scroll_pos(tree_, kvp::SB_VERT), row(first));
    const std::int32_t at = row(some) - row(first);
    EXPECT_GE(at, 0);
    EXPECT_LT(at, rows);
  }
}

// Each change that adds or takes rows above the first visible item, or moves
// it: the first visible item is where it belongs, and the scroll position and
// the vertical bar agree with it at once, as a fresh layout finds them; a
// scroll by one line goes on from there.
TEST_F(TreeView, RowsChangedAboveTheFirstVisibleItemMoveTheScrollPositionAtOnce) {
  // Ten roots of three children; r2 and r6 to r9 expanded; r2's second child
  // has two children of its own.
  std::vector<HTREEITEM> r;
  std::vector<std::vector<HTREEITEM>> c;
  HTREEITEM g = nullptr;
  const auto build = [&] {
    send(TVM_DELETEITEM, 0, TVI_ROOT);
    r.clear();
    c.clear();
    const char16_t* const names[] = {u"r0", u"r1", u"r2", u"r3", u"r4", u"r5", u"r6", u"r7", u"r8", u"r9"};
    for (const char16_t* n : names) {
      r.push_back(add(n));
      c.push_back({add(u"a", r.back()), add(u"b", r.back()), add(u"c", r.back())});
    }
    g = add(u"g", c[2][1]);
    add(u"h", c[2][1]);
    for (int i : {2, 6, 7, 8, 9}) send(TVM_EXPAND, TVE_EXPAND, r[static_cast<std::size_t>(i)]);
  };
  const auto row = [&](HTREEITEM h) {
    std::int32_t n = 0;
    while ((h = next(TVGN_PREVIOUSVISIBLE, h))) ++n;
    return n;
  };
  const auto bar = [&] {
    usr::ScrollInfo si{};
    si.cbSize = sizeof si;
    si.fMask = kvp::SIF_ALL;
    usr::get_scroll_info(tree_, kvp::SB_VERT, &si);
    return std::vector<std::int64_t>{si.nMin, si.nMax, si.nPage, si.nPos, usr::get_scroll_pos(tree_, kvp::SB_VERT)};
  };
  const auto set_expanded = [&](HTREEITEM h, bool on) {
    TVITEMW tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = h;
    tv.stateMask = TVIS_EXPANDED;
    tv.state = on ? TVIS_EXPANDED : 0;
    send(TVM_SETITEMW, 0, &tv);
  };
  const auto insert_after = [&](HTREEITEM parent, HTREEITEM after) { return add(u"new", parent, after); };
  struct Case {
    const char* what;
    int top;  // the first visible item before: a root, or -1 for r2's second child
    std::function<HTREEITEM()> change;  // answers the first visible item after
  };
  const std::vector<Case> cases = {
      {"expand above", 4, [&] { send(TVM_EXPAND, TVE_EXPAND, r[1]); return r[1]; }},
      {"collapse above", 4, [&] { send(TVM_EXPAND, TVE_COLLAPSE, r[2]); return r[4]; }},
      {"collapse over the first visible item", -1, [&] { send(TVM_EXPAND, TVE_COLLAPSE, r[2]); return r[2]; }},
      {"collapse-reset above", 4,
       [&] { send(TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, r[2]); return r[4]; }},
      {"expanded set by state", 4, [&] { set_expanded(r[1], true); return r[4]; }},
      {"expanded cleared by state", 4, [&] { set_expanded(r[2], false); return r[4]; }},
      {"ensure-visible of a hidden item above", 4, [&] { send(TVM_ENSUREVISIBLE, 0, c[3][0]); return r[3]; }},
      {"ensure-visible of a hidden grandchild above", 5, [&] {
         send(TVM_EXPAND, TVE_COLLAPSE, c[2][1]);
         send(TVM_ENSUREVISIBLE, 0, g);
         return c[2][1];
       }},
      {"insert above", 4, [&] { insert_after(r[2], TVI_FIRST); return r[4]; }},
      {"insert at the top", 4, [&] { insert_after(TVI_ROOT, TVI_FIRST); return r[4]; }},
      {"insert just before the first visible item", 4, [&] { return insert_after(TVI_ROOT, r[3]); }},
      {"delete above", 4, [&] { send(TVM_DELETEITEM, 0, c[2][1]); return r[4]; }},
      {"delete a subtree above", 4, [&] { send(TVM_DELETEITEM, 0, r[2]); return r[4]; }},
      {"delete the first visible item", 4, [&] { send(TVM_DELETEITEM, 0, r[4]); return r[5]; }},
      {"sort the roots", 4, [&] { send(TVM_SORTCHILDREN, 0, TVI_ROOT); return r[0]; }},
      {"sort a shown level above", 4, [&] { send(TVM_SORTCHILDREN, 0, r[2]); return c[2][0]; }},
      {"sort a shown level below", 4, [&] { send(TVM_SORTCHILDREN, 0, r[6]); return c[6][0]; }},
      {"sort a collapsed level", 4, [&] { send(TVM_SORTCHILDREN, 0, r[3]); return r[4]; }},
      {"sort a level under a collapsed item", 4, [&] { send(TVM_SORTCHILDREN, 0, c[2][1]); return r[4]; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build();
    send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, k.top < 0 ? c[2][1] : r[static_cast<std::size_t>(k.top)]);
    rect_with(r[0]);
    send(TVM_GETITEMRECT, 0, rect_);
    const HTREEITEM expected = k.change();
    const HTREEITEM first = next(TVGN_FIRSTVISIBLE);
    EXPECT_EQ(text(first), text(expected));
    EXPECT_EQ(first, expected);
    EXPECT_EQ(usr::get_scroll_pos(tree_, kvp::SB_VERT), row(first));
    const std::vector<std::int64_t> now = bar();
    // A fresh layout of the same view.
    send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, first);
    send(TVM_GETITEMRECT, 0, rect_);
    ASSERT_EQ(next(TVGN_FIRSTVISIBLE), first);
    EXPECT_EQ(now, bar());
    send(kvp::WM_VSCROLL, kvp::SB_LINEDOWN, static_cast<const void*>(nullptr));
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), next(TVGN_NEXTVISIBLE, first));
    EXPECT_EQ(usr::get_scroll_pos(tree_, kvp::SB_VERT), row(first) + 1);
  }
}

// Only an item of the visible order starts the view: an item of a collapsed
// branch is refused and the first visible item and the scroll position stay.
TEST_F(TreeView, AnItemOfACollapsedBranchDoesNotBecomeTheFirstVisibleItem) {
  // Thirty roots, more than the window shows; r0 collapsed over its child,
  // r1 expanded over its own.
  std::vector<HTREEITEM> r;
  for (int i = 0; i < 30; ++i) r.push_back(add(u"r"));
  HTREEITEM hidden = add(u"hidden", r[0]);
  HTREEITEM shown = add(u"shown", r[1]);
  send(TVM_EXPAND, TVE_EXPAND, r[1]);
  struct Case {
    const char* what;
    HTREEITEM item;
    kvp::LRESULT answer;
    HTREEITEM first;  // the first visible item after
  } cases[] = {
      {"a shown child", shown, 1, shown},
      {"a hidden child", hidden, 0, shown},
      {"a root", r[5], 1, r[5]},
      {"a hidden child again", hidden, 0, r[5]},
      {"none: the first root", nullptr, 1, r[0]},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, k.item), k.answer);
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), k.first);
  }
}

// An expansion redraws from the item's row down, or the whole view when it
// scrolls to bring the children into view; either way the item stays in view.
TEST_F(TreeView, AnExpansionRedrawsFromItsRowDownOrTheWholeViewWhenItScrolls) {
  namespace gdi = kvp::gdi;
  std::vector<HTREEITEM> roots;
  for (int i = 0; i < 30; ++i) {
    roots.push_back(add(u"root"));
    for (int c = 0; c < 6; ++c) add(u"child", roots.back());
  }
  gdi::Rect client{};
  usr::get_client_rect(tree_, &client);
  const std::int32_t rows = static_cast<std::int32_t>(usr::send_message(tree_, TVM_GETVISIBLECOUNT, 0, 0));
  ASSERT_GT(rows, 8);
  const auto row_of = [&](HTREEITEM h) {
    rect_with(h);
    EXPECT_EQ(send(TVM_GETITEMRECT, 0, rect_), 1);
    return rect_[0];
  };
  // The second root, its children fitting below it: no scroll.
  usr::update_window(tree_);
  const gdi::Rect second = row_of(roots[1]);
  ASSERT_EQ(send(TVM_EXPAND, TVE_EXPAND, roots[1]), 1);
  gdi::Rect update{};
  ASSERT_TRUE(usr::get_update_rect(tree_, &update, false));
  EXPECT_EQ(update.top, second.top);
  EXPECT_EQ(update.bottom, client.bottom);
  EXPECT_EQ(next(TVGN_FIRSTVISIBLE), roots[0]);
  // The root in the last row: its children come into view, the root stays.
  usr::update_window(tree_);
  const HTREEITEM low = roots[static_cast<std::size_t>(rows) - 1 - 6];
  ASSERT_EQ(send(TVM_EXPAND, TVE_EXPAND, low), 1);
  ASSERT_TRUE(usr::get_update_rect(tree_, &update, false));
  EXPECT_EQ(update.top, client.top);
  EXPECT_EQ(update.bottom, client.bottom);
  EXPECT_NE(next(TVGN_FIRSTVISIBLE), roots[0]);
  const gdi::Rect lowRow = row_of(low);
  EXPECT_GE(lowRow.top, 0);
  EXPECT_LE(lowRow.bottom, client.bottom);
  HTREEITEM lastChild = next(TVGN_CHILD, low);
  while (HTREEITEM n = next(TVGN_NEXT, lastChild)) lastChild = n;
  EXPECT_LE(row_of(lastChild).bottom, client.bottom);
}

// Notifications carry the control's id as a signed 16-bit value, from a
// child window and from an owned popup alike, and none go out without a
// parent or owner.
TEST_F(TreeView, NotificationsCarryTheControlsIdFromAChildAndFromAnOwnedPopup) {
  std::vector<std::pair<kvp::WPARAM, std::uintptr_t>> ids;
  kvp::testing::set_window_handler(parent_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_NOTIFY) return std::nullopt;
    ids.emplace_back(wp, reinterpret_cast<const kvp::NmHdr*>(lp)->idFrom);
    return 0;
  });
  const auto expand_one = [&](kvp::HWND t) {
    TVINSERTSTRUCTW is{};
    is.hParent = TVI_ROOT;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT;
    is.item.pszText = const_cast<char16_t*>(u"a");
    const auto a = usr::send_message(t, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&is));
    is.hParent = reinterpret_cast<HTREEITEM>(a);
    usr::send_message(t, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&is));
    ids.clear();
    usr::send_message(t, TVM_EXPAND, TVE_EXPAND, a);
    return ids;
  };
  const auto minus2 = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(-2));
  usr::set_window_long(tree_, kvp::GWL_ID, 0xFFFE);
  for (const auto& [wp, from] : expand_one(tree_)) {
    EXPECT_EQ(wp, minus2);
    EXPECT_EQ(from, minus2);
  }
  kvp::HWND popup = usr::create_window(0, u"KVTreeView32_100", u"", kvp::WS_POPUP, 0, 0, 100, 100, parent_, nullptr,
                                       nullptr, nullptr);
  usr::set_window_long(popup, kvp::GWL_ID, 9);
  const auto popupIds = expand_one(popup);
  EXPECT_EQ(popupIds.size(), 3u);  // expanding, the state, expanded
  for (const auto& [wp, from] : popupIds) {
    EXPECT_EQ(wp, 9u);
    EXPECT_EQ(from, 9u);
  }
  kvp::HWND alone = usr::create_window(0, u"KVTreeView32_100", u"", kvp::WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                       nullptr, nullptr, nullptr);
  EXPECT_TRUE(expand_one(alone).empty());
  usr::destroy_window(alone);
  usr::destroy_window(popup);
  kvp::testing::set_window_handler(parent_, nullptr);
}

TEST_F(TreeView, DisplayStyleRectanglesAndLeftArrow) {
  // Buttons and lines at the root go without lines, at the first paint.
  kvp::HWND plain = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT);
  usr::update_window(plain);
  usr::invalidate_rect(plain, nullptr, true);
  usr::update_window(plain);
  EXPECT_EQ(static_cast<std::uint32_t>(usr::get_window_long(plain, kvp::GWL_STYLE)) &
                (TVS_HASBUTTONS | TVS_LINESATROOT),
            0u);

  HTREEITEM a = add(u"a");
  HTREEITEM a1 = add(u"a1", a);
  HTREEITEM a11 = add(u"a11", a1);
  HTREEITEM b = add(u"b");
  send(TVM_EXPAND, TVE_EXPAND, a);
  send(TVM_EXPAND, TVE_EXPAND, a1);
  send(TVM_EXPAND, TVE_COLLAPSE, a1);
  rect_with(a11);
  EXPECT_EQ(send(TVM_GETITEMRECT, 1, rect_), 0);  // inside a collapsed branch
  rect_with(a1);
  EXPECT_EQ(send(TVM_GETITEMRECT, 1, rect_), 1);
  // Left on a collapsed root: the previous sibling's last visible descendant.
  send(TVM_SELECTITEM, TVGN_CARET, b);
  usr::send_message(tree_, kvp::WM_KEYDOWN, kvp::VK_LEFT, 0);
  EXPECT_EQ(next(TVGN_CARET), a1);
  EXPECT_EQ(count(TVN_KEYDOWN), 1u);
}

// A parent that destroys the tree when it hears of a new selection (a
// window that closes on it): the click that selected the item finishes on
// the control's state, which goes once the click is handled (ASan).
TEST_F(TreeView, AParentMayDestroyTheTreeWhenTheSelectionChanges) {
  bool closing = false;
  kvp::testing::set_window_handler(parent_, [this, &closing](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                             kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_NOTIFY) return std::nullopt;
    const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
    notes_.push_back({h->code, nullptr, {}});
    if (closing && h->code == TVN_SELCHANGEDW) usr::destroy_window(tree_);
    return 0;
  });
  // A click on the second item, then Down from the first.
  for (const bool byKey : {false, true}) {
    if (byKey) tree_ = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS);
    HTREEITEM a = add(u"alpha");
    HTREEITEM b = add(u"beta");
    send(TVM_SELECTITEM, TVGN_CARET, a);
    rect_with(b);
    ASSERT_EQ(send(TVM_GETITEMRECT, 1, rect_), 1);
    const auto at = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(rect_[0].top + 3) << 16) |
                                             static_cast<std::uint16_t>(rect_[0].left + 3));
    notes_.clear();
    closing = true;
    if (byKey) {
      usr::send_message(tree_, kvp::WM_KEYDOWN, kvp::VK_DOWN, 0);
    } else {
      usr::send_message(tree_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at);
      usr::send_message(tree_, kvp::WM_LBUTTONUP, 0, at);
    }
    closing = false;
    EXPECT_FALSE(usr::is_window(tree_)) << byKey;
    EXPECT_EQ(count(TVN_SELCHANGEDW), 1u) << byKey;
  }
}

TEST_F(TreeView, DragStartsPastFourPixels) {
  HTREEITEM a = add(u"alpha");
  rect_with(a);
  ASSERT_EQ(send(TVM_GETITEMRECT, 1, rect_), 1);
  const std::int32_t x = rect_[0].left + 3, y = rect_[0].top + 3;
  const auto at = [](std::int32_t px, std::int32_t py) {
    return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(py) << 16) | static_cast<std::uint16_t>(px));
  };
  for (const auto& [move, drags] : {std::pair{4, 0u}, std::pair{5, 1u}}) {
    notes_.clear();
    usr::send_message(tree_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(x, y));
    EXPECT_EQ(next(TVGN_DROPHILITE), a);
    usr::send_message(tree_, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(x + move, y));
    EXPECT_EQ(count(TVN_BEGINDRAGW), drags) << move;
    usr::send_message(tree_, kvp::WM_LBUTTONUP, 0, at(x + move, y));
    EXPECT_EQ(next(TVGN_DROPHILITE), nullptr);
  }
}

TEST_F(TreeView, IncrementalSearchExtendsWithinTwoSeconds) {
  kvp::testing::VirtualClock clock;
  add(u"apple");
  HTREEITEM box = add(u"box");
  HTREEITEM bob = add(u"Bob");
  HTREEITEM owl = add(u"owl");
  usr::send_message(tree_, kvp::WM_CHAR, u'b', 0);
  EXPECT_EQ(next(TVGN_CARET), box);
  usr::send_message(tree_, kvp::WM_CHAR, u'o', 0);
  EXPECT_EQ(next(TVGN_CARET), box);  // "bo": the selection matches and stays
  usr::send_message(tree_, kvp::WM_CHAR, u'b', 0);
  EXPECT_EQ(next(TVGN_CARET), bob);  // "bob"
  char16_t s[8] = {};
  EXPECT_EQ(send(TVM_GETISEARCHSTRINGW, 0, s), 3);
  EXPECT_EQ(std::u16string(s), u"bob");
  kvp::testing::advance_and_pump(2100);
  EXPECT_EQ(send(TVM_GETISEARCHSTRINGW, 0, s), 0);
  usr::send_message(tree_, kvp::WM_CHAR, u'o', 0);
  EXPECT_EQ(next(TVGN_CARET), owl);
}

TEST_F(TreeView, EndOfLabelEditReportsTheEditedItem) {
  HTREEITEM a = add(u"a");
  HTREEITEM b = add(u"b");
  kvp::HWND edit = reinterpret_cast<kvp::HWND>(send(TVM_EDITLABELW, 0, a));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(reinterpret_cast<kvp::HWND>(send(TVM_GETEDITCONTROL, 0, static_cast<const void*>(nullptr))), edit);
  usr::set_window_text(edit, u"renamed");
  notes_.clear();
  // Moving the selection ends the edit, reported for the item that was edited.
  send(TVM_SELECTITEM, TVGN_CARET, b);
  EXPECT_EQ(send(TVM_GETEDITCONTROL, 0, static_cast<const void*>(nullptr)), 0);
  bool seen = false;
  for (const Note& n : notes_) {
    if (n.code != TVN_ENDLABELEDITW) continue;
    seen = true;
    EXPECT_EQ(n.item, a);
    EXPECT_EQ(n.text, u"renamed");
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(text(a), u"a");  // the parent sets the text itself
}

}  // namespace
namespace {

// The glyph columns of a tree with lines, buttons and lines at the root, in
// the default font (rows 14 pixels high, indent 19): '.' background, 'o' the
// dotted lines and the box, '#' the plus or minus sign.
constexpr const char* kCollapsed[] = {
    // row of "a": a box with plus, a line down towards "b" and one to the right
    "...................", "...................", "...................", "...................",
    ".....ooooooo.......", ".....o..#..o.......", ".....o..#..o.......", ".....o#####oo.o.o.o",
    ".....o..#..o.......", ".....o..#..o.......", ".....ooooooo.......", "........o..........",
    "...................", "........o..........",
    // row of "b": no children, so no box; the line comes from above
    "...................", "........o..........", "...................", "........o..........",
    "...................", "........o..........", "...................", "........o.o.o.o.o.o",
    "...................", "...................", "...................", "...................",
    "...................", "...................",
};
constexpr const char* kExpandedChildRow[] = {
    // row of "a1": the line of "a" going on to "b", then the child's own glyph
    "......................................", "........o..................o..........",
    "......................................", "........o..................o..........",
    "......................................", "........o..................o..........",
    "......................................", "........o..................o.o.o.o.o.o",
    "......................................", "........o.............................",
    "......................................", "........o.............................",
    "......................................", "........o.............................",
};

TEST_F(TreeView, GlyphsMatchTheirPictures) {
  tree_ = make(kvp::WS_CHILD | kvp::WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT);
  HTREEITEM a = add(u"a");
  add(u"a1", a);
  add(u"b");
  const auto picture = [&](std::int32_t top, std::size_t rows, std::size_t width) {
    usr::invalidate_rect(tree_, nullptr, true);
    usr::update_window(tree_);
    std::vector<std::string> out;
    kvp::HDC dc = kvp::gdi::get_dc(tree_);
    const kvp::COLORREF line = kvp::gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
    const kvp::COLORREF sign = kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
    for (std::size_t y = 0; y < rows; ++y) {
      std::string s;
      for (std::size_t x = 0; x < width; ++x) {
        const kvp::COLORREF c = kvp::gdi::get_pixel(dc, static_cast<std::int32_t>(x), top + static_cast<std::int32_t>(y));
        s += c == line ? 'o' : c == sign ? '#' : c == kvp::gdi::get_sys_color(kvp::COLOR_WINDOW) ? '.' : '?';
      }
      out.push_back(s);
    }
    kvp::gdi::release_dc(tree_, dc);
    return out;
  };
  rect_with(a);
  ASSERT_EQ(send(TVM_GETITEMRECT, 0, rect_), 1);
  ASSERT_EQ(rect_[0].bottom - rect_[0].top, 14);
  EXPECT_EQ(picture(0, std::size(kCollapsed), 19), std::vector<std::string>(std::begin(kCollapsed), std::end(kCollapsed)));
  send(TVM_EXPAND, TVE_EXPAND, a);
  std::vector<std::string> minus = picture(0, 11, 19);
  EXPECT_EQ(minus[5], ".....o.....o.......");  // the plus lost its upright
  EXPECT_EQ(minus[7], ".....o#####oo.o.o.o");
  EXPECT_EQ(picture(14, std::size(kExpandedChildRow), 38),
            std::vector<std::string>(std::begin(kExpandedChildRow), std::end(kExpandedChildRow)));
}

TEST_F(TreeView, WheelNotchesScrollByTheSettingAndScreenSettingScrollsAPage) {
  for (int i = 0; i < 40; ++i) add(u"row");  // 14-pixel rows in a 200-pixel window: 14 whole rows
  const auto wheel = [&](std::int16_t delta) {
    usr::send_message(tree_, kvp::WM_MOUSEWHEEL, static_cast<kvp::WPARAM>(static_cast<std::uint16_t>(delta)) << 16, 0);
  };
  const auto top = [&] {
    std::int32_t n = 0;
    for (HTREEITEM h = next(TVGN_FIRSTVISIBLE); (h = next(TVGN_PREVIOUSVISIBLE, h));) ++n;
    return n;
  };
  kvp::gdi::set_system_metric(kvp::SM_MOUSEWHEELPRESENT, 1);
  ASSERT_TRUE(usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 3, nullptr, 0));
  wheel(-240);
  EXPECT_EQ(top(), 6);
  wheel(60);
  EXPECT_EQ(top(), 6);
  wheel(60);
  EXPECT_EQ(top(), 3);
  // -1 (scroll by screens) moves a page per notch, not -1 lines.
  ASSERT_TRUE(usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 0xFFFFFFFFu, nullptr, 0));
  wheel(-120);
  EXPECT_EQ(top(), 3 + 14);
  usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
}

}  // namespace

namespace {

TEST_F(TreeView, DragImageIsTheItemsPictureAndLabel) {
  namespace gdi = kvp::gdi;
  HTREEITEM a = add(u"Drag me");
  HTREEITEM b = add(u"Other");
  // An image list of 8 x 8 red squares.
  HKVIMAGELIST images = KVImageList_Create(8, 8, ILC_COLOR24, 1, 1);
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP red = gdi::create_compatible_bitmap(screen, 8, 8);
  kvp::HDC mem = gdi::create_compatible_dc(screen);
  gdi::release_dc(nullptr, screen);
  kvp::HGDIOBJ old = gdi::select_object(mem, red);
  const gdi::Rect all{0, 0, 8, 8};
  kvp::HBRUSH brush = gdi::create_solid_brush(kvp::rgb(255, 0, 0));
  gdi::fill_rect(mem, &all, brush);
  gdi::delete_object(brush);
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  KVImageList_Add(images, red, nullptr);
  gdi::delete_object(red);
  send(TVM_SETIMAGELIST, TVSIL_NORMAL, images);
  TVITEMW tv{};
  tv.mask = TVIF_IMAGE;
  tv.hItem = a;
  send(TVM_SETITEMW, 0, &tv);

  auto* drag = reinterpret_cast<HKVIMAGELIST>(send(TVM_CREATEDRAGIMAGE, 0, a));
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(KVImageList_GetImageCount(drag), 1);
  std::int32_t w = 0, h = 0;
  KVImageList_GetIconSize(drag, &w, &h);
  // The row's height, from the image to the label's end.
  rect_with(a);
  ASSERT_EQ(send(TVM_GETITEMRECT, 1, rect_), 1);
  const gdi::Rect label = rect_[0];
  EXPECT_EQ(h, label.bottom - label.top);
  EXPECT_EQ(w, 8 + 3 + (label.right - label.left));
  // Drawn on white: the image half blended, the text in the window text
  // colour, nothing else.
  kvp::gdi::test_support::Canvas c(w, h);
  KVImageList_Draw(drag, 0, c.dc(), 0, 0, ILD_TRANSPARENT);
  int text = 0, reddish = 0, other = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const kvp::COLORREF p = c.at(x, y);
      if (x < 8) {
        reddish += kvp::get_r(p) > kvp::get_g(p) + 40;
      } else if (x >= 11) {
        text += p == gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
        other += p != 0xFFFFFF && p != gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
      }
    }
  }
  EXPECT_GT(reddish, 0);
  EXPECT_GT(text, 5);
  EXPECT_EQ(other, 0) << "the mask keeps the label's background clear";
  KVImageList_Destroy(drag);
  send(TVM_DELETEITEM, 0, a);
  EXPECT_EQ(send(TVM_CREATEDRAGIMAGE, 0, a), 0) << "a stale handle";
  (void)b;
}

}  // namespace

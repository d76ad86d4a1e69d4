// Tree views: the script handles and their table, the expand button kept
// in step, pictures per level, population on the first expansion, and the
// built-ins of the treeview class.
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "vm/builtins/controls/view_testing.h"

namespace {

using ctltest::Control;
using kvvm::ctl::kTvRunCapacity;

// Tests drive the tree through the script built-ins and read the outcome back from the native
// control, so a table of handles that no longer matches the window shows up as a wrong label,
// order or state. Call tree() first in a test: it makes the window and sets attrs_, which the
// later steps may change.
class TreeViewTest : public viewtest::ViewTest {
 protected:
  // The sort type goes into the create block once the control exists. With 0, items stay where the
  // insertions put them, which the order checks below depend on.
  Control& tree(std::int32_t sortType = 0) {
    Control& o = control(FN_CLASS_TREEVIEW, u"KVTreeView32_100", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 220, 200);
    CTLDATA* r = record_of(o);
    r->kind = 13;
    attrs_ = block_for<FN_TREEVIEW_CREATE>(r);
    attrs_->sortType = sortType;
    return o;
  }
  // Returns the script handle, not the native item. Parent 0 is the top level. Picture numbers
  // count from 1 while the control's images count from 0, so 7 is read back as 6; 0 gives the item
  // no picture of its own.
  std::int32_t add(Control& o, std::int32_t parent, const char16_t* label, std::int32_t picture = 0) {
    return long_on(o, fnTVInsertItemLast, {lng(parent), str(label), i16(picture)});
  }
  HTREEITEM item(Control& o, std::int32_t handle) { return FN_TreeViewGetHItem(s_, record_of(o), handle); }
  // Asks the control itself, so the checks do not depend on what the built-ins report. The state
  // mask covers the low 16 bits, which hold the overlay number in bits 8 to 11 and the state
  // picture in bits 12 to 15.
  TVITEMW read(Control& o, std::int32_t handle) {
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN;
    tv.stateMask = 0xFFFF;
    tv.hItem = item(o, handle);
    send(o, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&tv));
    return tv;
  }
  std::u16string label(Control& o, std::int32_t handle) {
    fntest::Object& out = structure(16);
    if (int_on(o, fnTVGetItem, {lng(handle), object_arg(&out)}) != 1) return u"<none>";
    return text_of(out.at(10));
  }
  // The labels of a parent's children (0: the top level), in order.
  std::vector<std::u16string> children(Control& o, std::int32_t parent) {
    std::vector<std::u16string> out;
    const kvp::HWND w = window_of(o);
    // The order comes from the native control. TVGN_ROOT needs no item, hence the null for the top
    // level.
    HTREEITEM x = reinterpret_cast<HTREEITEM>(kvp::usr::send_message(
        w, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<kvp::LPARAM>(parent ? item(o, parent) : nullptr)));
    // Follows the siblings and turns each native item back into its script handle, so the walk
    // tests the reverse lookup as well as the order.
    for (; x; x = reinterpret_cast<HTREEITEM>(kvp::usr::send_message(w, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<kvp::LPARAM>(x))))
      out.push_back(label(o, FN_TreeViewGetItem(s_, record_of(o), x)));
    return out;
  }
  // Logs each of the expansion events by name.
  void log_expansion(std::vector<std::string>* log, std::int32_t expandingAnswer = 0) {
    const std::pair<std::uint16_t, const char*> names[] = {
        {FN_EVT_tvnitempopulate, "populate"},   {FN_EVT_tvnitemexpanding, "expanding"},
        {FN_EVT_tvnitemexpanded, "expanded"},   {FN_EVT_tvnitemcollapsing, "collapsing"},
        {FN_EVT_tvnitemcollapsed, "collapsed"}};
    for (const auto& [token, name] : names) {
      const std::string n = name;
      // Only the expanding event can refuse, so it alone gets the caller's answer; the others
      // return 0.
      const std::int32_t answer = token == FN_EVT_tvnitemexpanding ? expandingAnswer : 0;
      // The log is held by pointer and must outlive the events; TearDown clears the scripts before
      // it destroys the windows, so none runs on a test's dead vector. The name is copied because
      // the loop's string ends with its pass. A second call replaces the bodies, so nothing is
      // logged twice.
      on_event(token, [log, n, answer](OT_DATA_NODE*, std::uint32_t) {
        log->push_back(n);
        return answer;
      });
    }
  }

  // The block of the latest tree() call, taken from the session's storage and reachable from the
  // record as createData; null until then.
  FN_TREEVIEW_CREATE* attrs_ = nullptr;
};

// Handles: the first is 1, a freed one is handed out again most recently
// freed first, and the hundredth insert grows the table to 200 slots
// without a gap.
TEST_F(TreeViewTest, Handles) {
  Control& o = tree();
  EXPECT_EQ(add(o, 0, u"first"), 1);
  EXPECT_EQ(int_on(o, fnTVDeleteItem, {lng(1)}), 1);
  EXPECT_EQ(item(o, 1), nullptr);
  EXPECT_EQ(add(o, 0, u"again"), 1);
  // Slot 0 is no handle, so the first 100 slots hold the 99 handles 1 to 99. The table is full
  // here but has not grown yet.
  for (std::int32_t want = 2; want <= 99; ++want) ASSERT_EQ(add(o, 0, u"n"), want);
  // The run data is read as an array of pointer-sized words, with the capacity in one of them.
  EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uintptr_t*>(record_of(o)->runData)[kTvRunCapacity]), 100);
  EXPECT_EQ(add(o, 0, u"hundredth"), 100);
  EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uintptr_t*>(record_of(o)->runData)[kTvRunCapacity]), 200);
  EXPECT_EQ(label(o, 100), u"hundredth");
  EXPECT_EQ(int_on(o, fnTVDeleteItem, {lng(3)}), 1);
  EXPECT_EQ(int_on(o, fnTVDeleteItem, {lng(5)}), 1);
  // 3 was freed before 5, so 5 comes back first, then 3. With both used up, the third insertion
  // takes the next new number, 101.
  EXPECT_EQ(add(o, 0, u"x"), 5);
  EXPECT_EQ(add(o, 0, u"y"), 3);
  EXPECT_EQ(add(o, 0, u"z"), 101);
  // A native item whose value is below the capacity is still an item.
  const std::int32_t small = FN_TreeViewAllocHandle(s_, record_of(o), kv_tree_handle(5));
  EXPECT_EQ(small, 102);
  EXPECT_EQ(item(o, small), kv_tree_handle(5));
  // Freed straight in the table, since this value was never inserted into the control and there is
  // no item to delete.
  FN_TreeViewFreeHandle(s_, record_of(o), small);
  EXPECT_EQ(item(o, small), nullptr);
  // Handles that name nothing reach nothing.
  for (std::int32_t bad : {0, -1, 4000}) EXPECT_EQ(item(o, bad), nullptr) << bad;
  EXPECT_EQ(int_on(o, fnTVDeleteItem, {lng(4000)}), -1);
  // 100 items after the hundredth insertion, less 2 deleted, plus 3 added. The made-up native item
  // counts for nothing here, as it was only in the table.
  EXPECT_EQ(children(o, 0).size(), 101u);
}

// The expand button follows the children; level pictures fill in what an
// item does not give, for the levels set.
TEST_F(TreeViewTest, StructureAndLevelPictures) {
  Control& o = tree();
  const std::int32_t parent = add(o, 0, u"parent");
  const std::int32_t child = add(o, parent, u"child");
  EXPECT_EQ(read(o, parent).cChildren, 1);
  EXPECT_EQ(int_on(o, fnTVDeleteItem, {lng(child)}), 1);
  // Deleting the last child must take the button away, or the parent would still offer to open
  // with nothing below it.
  EXPECT_EQ(read(o, parent).cChildren, 0);
  add(o, parent, u"again");
  EXPECT_EQ(read(o, parent).cChildren, 1);

  // Sets level 3 before it has items: picture 4, selected picture 5, state picture 2, overlay 1.
  // Levels count from 1 at the top, so "third" below is the first item to get them.
  EXPECT_EQ(int_on(o, fnTVSetLevelPictures, {i16(3), i16(4), i16(5), i16(2), i16(1)}), 1);
  // Level 0 and a negative picture number are refused. The second call names level 2, and "second"
  // further down shows that it left nothing behind.
  EXPECT_EQ(int_on(o, fnTVSetLevelPictures, {i16(0), i16(1), i16(1), i16(1), i16(1)}), -1);
  EXPECT_EQ(int_on(o, fnTVSetLevelPictures, {i16(2), i16(-1), i16(1), i16(1), i16(1)}), -1);
  const std::int32_t top = add(o, 0, u"top");
  const std::int32_t second = add(o, top, u"second");
  const std::int32_t third = add(o, second, u"third");
  const std::int32_t own = add(o, second, u"own", 7);
  // -1 is I_IMAGECALLBACK: the control will ask for the image when it draws. Levels 1 and 2 have
  // no pictures set, so their items keep it.
  EXPECT_EQ(read(o, top).iImage, -1);
  EXPECT_EQ(read(o, second).iImage, -1);
  const TVITEMW t = read(o, third);
  EXPECT_EQ(t.iImage, 3);
  EXPECT_EQ(t.iSelectedImage, 4);
  // State picture and overlay numbers are stored as given, 2 and 1, because 0 means none in these
  // bits; only the two image indexes are lowered by one.
  EXPECT_EQ((t.state >> 12) & 0xF, 2u);
  EXPECT_EQ((t.state >> 8) & 0xF, 1u);
  // The item's own picture 7, index 6, wins over the level's picture 4.
  EXPECT_EQ(read(o, own).iImage, 6);
  // Setting them again reaches the items of that level only.
  EXPECT_EQ(int_on(o, fnTVSetLevelPictures, {i16(2), i16(9), i16(9), i16(0), i16(0)}), 1);
  EXPECT_EQ(read(o, second).iImage, 8);
  EXPECT_EQ(read(o, third).iImage, 3);
  EXPECT_EQ(read(o, top).iImage, -1);
  // The control asks for pictures of the items without one: none.
  NMTVDISPINFOW info{};
  info.item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  FN_TreeViewGetDispInfo(&info);
  // -2 is I_IMAGENONE. Leaving the field at 0 would make the control draw the first picture of its
  // list.
  EXPECT_EQ(info.item.iImage, -2);
  EXPECT_EQ(info.item.iSelectedImage, -2);
}

// The events of expansion and collapse, by the built-ins.
TEST_F(TreeViewTest, ExpansionEvents) {
  Control& o = tree();
  const std::int32_t node = add(o, 0, u"node");
  add(o, node, u"leaf");
  std::vector<std::string> log;
  log_expansion(&log);
  EXPECT_EQ(int_on(o, fnTVExpandItem, {lng(node)}), 1);
  // Populate has to come first, so that the script can add children before the item opens.
  EXPECT_EQ(log, (std::vector<std::string>{"populate", "expanding", "expanded"}));
  log.clear();
  // Expanding an open item still succeeds but runs no event.
  EXPECT_EQ(int_on(o, fnTVExpandItem, {lng(node)}), 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(int_on(o, fnTVCollapseItem, {lng(node)}), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"collapsing", "collapsed"}));
  log.clear();
  EXPECT_EQ(int_on(o, fnTVExpandItem, {lng(node)}), 1);
  // Populate is not run again: the item has been expanded once, and a script that fills it there
  // would add its children twice.
  EXPECT_EQ(log, (std::vector<std::string>{"expanding", "expanded"}));
  // Collapsed again so that the refusal below starts from a closed item.
  EXPECT_EQ(int_on(o, fnTVCollapseItem, {lng(node)}), 1);

  // A script that refuses keeps the item collapsed.
  log.clear();
  log_expansion(&log, 1);
  EXPECT_EQ(int_on(o, fnTVExpandItem, {lng(node)}), -1);
  // The refusal stops the sequence after the first event; "expanded" must not follow.
  EXPECT_EQ(log, (std::vector<std::string>{"expanding"}));
  EXPECT_EQ(read(o, node).state & TVIS_EXPANDED, 0u);
}

// The first expansion populates: the items the script adds then are there
// when the item opens.
TEST_F(TreeViewTest, PopulateOnFirstExpand) {
  Control& o = tree();
  const std::int32_t node = add(o, 0, u"folder");
  TVITEMW tv{};
  tv.mask = TVIF_CHILDREN;
  tv.hItem = item(o, node);
  // Marks the item as having children though it has none yet, so that it can be expanded and the
  // script gets its chance to fill it.
  tv.cChildren = 1;
  send(o, TVM_SETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&tv));
  std::int32_t populated = 0;
  on_event(FN_EVT_tvnitempopulate, [&](OT_DATA_NODE* args, std::uint32_t n) {
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(static_cast<std::int32_t>(args[0].value), node);
    ++populated;
    // Works on native items rather than script handles, so the node's handle is looked up first.
    // The insertion happens while the expansion is still under way.
    FN_TreeViewInsertLabel(s_, record_of(o), item(o, node), TVI_LAST, u"filled", 0);
    return 0;
  });
  EXPECT_EQ(int_on(o, fnTVExpandItem, {lng(node)}), 1);
  EXPECT_EQ(populated, 1);
  EXPECT_EQ(children(o, node), (std::vector<std::u16string>{u"filled"}));
  EXPECT_NE(read(o, node).state & TVIS_EXPANDED, 0u);
}

// Insertion places, finds, state pictures, sorts and long labels.
TEST_F(TreeViewTest, Builtins) {
  Control& o = tree();
  // Parent 0 means the top level, but 0 as the item to insert after names nothing and is refused.
  // No handle is used up: b, a and c below get 1, 2 and 3.
  EXPECT_EQ(long_on(o, fnTVInsertItem, {lng(0), lng(0), str(u"x"), i16(0)}), -1);
  const std::int32_t b = add(o, 0, u"ab");
  const std::int32_t a = long_on(o, fnTVInsertItemFirst, {lng(0), str(u"abc"), i16(0)});
  const std::int32_t c = long_on(o, fnTVInsertItem, {lng(0), lng(a), str(u"B"), i16(0)});
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"abc", u"B", u"ab"}));
  EXPECT_EQ(long_on(o, fnTVFindItem, {i16(0), lng(c)}), a);  // roottreeitem ignores the handle
  EXPECT_EQ(long_on(o, fnTVFindItem, {i16(4), lng(b)}), -1);  // a leaf has no child
  // Code 1 asks for the next sibling; c was inserted right after a.
  EXPECT_EQ(long_on(o, fnTVFindItem, {i16(1), lng(a)}), c);
  EXPECT_EQ(long_on(o, fnTVFindItem, {i16(12), lng(a)}), -1);

  // Sorting all levels needs a real item and refuses 0, while fnTVSort below takes 0 as the top
  // level.
  EXPECT_EQ(int_on(o, fnTVSortAll, {lng(0), i16(1)}), -1);
  EXPECT_EQ(int_on(o, fnTVSort, {lng(0), i16(2)}), 1);
  // Type 2 sorts downwards without regard to case. By character codes "B" (66) would come before
  // "a" (97) and so end up last here.
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"B", u"abc", u"ab"}));
  EXPECT_EQ(int_on(o, fnTVSort, {lng(0), i16(1)}), 1);
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"ab", u"abc", u"B"}));
  const std::int32_t kid1 = add(o, c, u"z"), kid2 = add(o, c, u"y");
  EXPECT_EQ(int_on(o, fnTVSortAll, {lng(c), i16(1)}), 1);
  EXPECT_EQ(children(o, c), (std::vector<std::u16string>{u"y", u"z"}));
  EXPECT_GT(kid1 + kid2, 0);

  // The user sort asks the script with both handles.
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  on_event(FN_EVT_tvnsort, [&](OT_DATA_NODE* args, std::uint32_t) {
    asked.emplace_back(static_cast<std::int32_t>(args[0].value), static_cast<std::int32_t>(args[1].value));
    // A positive answer puts the second item first, so higher handles lead: for 1 and 3 the answer
    // is 2, and 3 goes before 1.
    return static_cast<std::int32_t>(args[1].value) - static_cast<std::int32_t>(args[0].value);
  });
  EXPECT_EQ(int_on(o, fnTVSort, {lng(0), i16(3)}), 1);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"B", u"abc", u"ab"}));  // handles 3, 2, 1

  const std::u16string longLabel(300, u'q');
  const std::int32_t tall = add(o, 0, longLabel.c_str());
  // 300 units go in and 259 come back. Only the length is checked, so the test does not tell
  // whether insertion or reading cuts the label.
  EXPECT_EQ(label(o, tall).size(), 259u);

  // A structure both ways.
  fntest::Object& in = structure(16);
  // Fields 8 and 9 are left alone on purpose of the check below: they are answers, not input.
  in.boolean(2, true).text(10, u"bold one").integer(11, 2).integer(12, 3).integer(13, 1);
  in.longint(15, 42);
  const std::int32_t made = long_on(o, fnTVInsertItemLast, {lng(a), object_arg(&in)});
  ASSERT_GT(made, 0);
  fntest::Object& out = structure(16);
  EXPECT_EQ(int_on(o, fnTVGetItem, {lng(made), object_arg(&out)}), 1);
  EXPECT_EQ(text_of(out.at(10)), u"bold one");
  EXPECT_EQ(out.at(2).value, 1u);
  // Field 8 brings back the item's own handle and field 9 its level, 2 for a child of the
  // top-level item a.
  EXPECT_EQ(out.at(8).value, static_cast<std::uint32_t>(made));
  EXPECT_EQ(out.at(9).value, 2u);
  EXPECT_EQ(out.at(11).value, 2u);
  EXPECT_EQ(out.at(12).value, 3u);
  EXPECT_EQ(out.at(13).value, 1u);
  EXPECT_EQ(out.at(15).value, 42u);
  in.text(10, u"renamed");
  EXPECT_EQ(int_on(o, fnTVSetItem, {lng(made), object_arg(&in)}), 1);
  EXPECT_EQ(label(o, made), u"renamed");
  EXPECT_EQ(int_on(o, fnTVSetItem, {lng(4000), object_arg(&in)}), -1);

  // Null arguments give a null result; no window gives -1.
  on(o, fnTVExpandItem, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  Control& gone = windowless(FN_CLASS_TREEVIEW);
  EXPECT_EQ(long_on(gone, fnTVInsertItemLast, {lng(0), str(u"x"), i16(0)}), -1);
  // This built-in answers 0 without a window, not -1.
  EXPECT_EQ(long_on(gone, fnTVGetItemAtPointer), 0);
}

// State pictures count from 1 behind the filler at 0, which stays.
TEST_F(TreeViewTest, StatePictures) {
  Control& o = tree();
  o.integer(49, 16).integer(50, 16);
  EXPECT_EQ(int_on(o, fnTVAddStatePicture, {str(u"NotFound!")}), 1);
  EXPECT_EQ(int_on(o, fnTVAddStatePicture, {str(u"NotFound!")}), 2);
  auto* list = reinterpret_cast<HKVIMAGELIST>(send(o, TVM_GETIMAGELIST, TVSIL_STATE));
  ASSERT_NE(list, nullptr);
  // Two pictures and the filler.
  EXPECT_EQ(KVImageList_GetImageCount(list), 3);
  EXPECT_EQ(int_on(o, fnTVDeleteStatePicture, {i16(0)}), -1);
  EXPECT_EQ(int_on(o, fnTVDeleteStatePicture, {i16(3)}), -1);
  // The higher number goes first, so picture 1 keeps its number for the next deletion.
  EXPECT_EQ(int_on(o, fnTVDeleteStatePicture, {i16(2)}), 1);
  EXPECT_EQ(KVImageList_GetImageCount(list), 2);
  EXPECT_EQ(int_on(o, fnTVDeleteStatePicture, {i16(1)}), 1);
  // With the last real picture gone the filler does not keep the list alive: the control has no
  // state list any more, and the pointer held above must not be used from here on.
  EXPECT_EQ(send(o, TVM_GETIMAGELIST, TVSIL_STATE), 0);
  EXPECT_EQ(int_on(o, fnTVDeleteStatePictures), -1);
  o.integer(45, 16).integer(46, 16);
  EXPECT_EQ(int_on(o, fnTVAddPicture, {str(u"NotFound!")}), 1);
  EXPECT_EQ(int_on(o, fnTVSetOverlayPicture, {i16(1), i16(1)}), 1);
  EXPECT_EQ(int_on(o, fnTVDeletePicture, {i16(1)}), 1);
  EXPECT_EQ(send(o, TVM_GETIMAGELIST, TVSIL_NORMAL), 0);
  // The run data must forget the list together with the control, or a later addition would work on
  // a list that is no longer attached.
  EXPECT_EQ(static_cast<std::uintptr_t*>(record_of(o)->runData)[kvvm::ctl::kTvRunImages], 0u);
}

// Delete key and the end of a label edit, through the window layer.
TEST_F(TreeViewTest, KeysAndLabelEdit) {
  Control& o = tree();
  attrs_->deleteItems = 1;
  const std::int32_t node = add(o, 0, u"node");
  add(o, node, u"leaf");
  const std::int32_t other = add(o, 0, u"other");
  EXPECT_EQ(int_on(o, fnTVSelectItem, {lng(node)}), 1);
  NMTVKEYDOWN key{};
  // The notification is built by hand and sent to the parent, whose procedure passes it to
  // FN_CtlNotify as it would a real one. 46 is the virtual key code of Delete, which acts on the
  // selected item.
  key.hdr = kvp::NmHdr{window_of(o), 0, TVN_KEYDOWN};
  key.wVKey = 46;
  // Taken after the insertions and the selection, so the drop measured below comes from the
  // deletion.
  const std::uint32_t before = held();
  kvp::usr::send_message(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&key));
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"other"}));
  EXPECT_LT(held(), before);  // both records released
  // A script answer of 1 refuses the edit, a null text means the user cancelled it, and the last
  // case goes through. That case must stay last, because the first two expect the old label.
  for (const auto& [answer, text, after] :
       {std::tuple{1, u"new", u"other"}, std::tuple{0, u"", u"other"}, std::tuple{0, u"new", u"new"}}) {
    on_event(FN_EVT_tvnendlabeledit, answer);
    std::u16string edited = text;
    NMTVDISPINFOW info{};
    info.hdr = kvp::NmHdr{window_of(o), 0, TVN_ENDLABELEDITW};
    info.item.hItem = item(o, other);
    // The structure only points at the text, so the string has to live until the message has
    // returned.
    info.item.pszText = edited.empty() ? nullptr : edited.data();
    // The answer is 0 even for the accepted edit. No real edit is running, so the new label can
    // only come from the window layer setting it.
    EXPECT_EQ(kvp::usr::send_message(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&info)), 0);
    EXPECT_EQ(label(o, other), after);
  }
}

}  // namespace

namespace {

// A new sort type sorts every level; later insertions go to their place.
TEST_F(TreeViewTest, SortTypeSortsEveryLevel) {
  Control& o = tree();
  const std::int32_t a = add(o, 0, u"a");
  add(o, 0, u"c");
  add(o, a, u"x");
  add(o, a, u"z");
  // Changing the block sorts nothing by itself; the call below does that for the items already
  // there.
  attrs_->sortType = 2;
  FN_TreeViewSortAll(s_, record_of(o));
  EXPECT_EQ(children(o, 0), (std::vector<std::u16string>{u"c", u"a"}));
  EXPECT_EQ(children(o, a), (std::vector<std::u16string>{u"z", u"x"}));
  add(o, a, u"y");
  // "y" was inserted as the last item, yet the sort type overrides that place and puts it between
  // "z" and "x".
  EXPECT_EQ(children(o, a), (std::vector<std::u16string>{u"z", u"y", u"x"}));
}

}  // namespace

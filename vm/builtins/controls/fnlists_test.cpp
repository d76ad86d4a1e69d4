// Drop-down lists and list boxes over the native combo and list boxes.
#include <cstring>

#include "base/controls/imagelist/imagelist.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "platform/user/input.h"
#include "platform/ole/ole.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "base/heap/kvheap.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fndispatch.h"

namespace {

using ctltest::Control;

// Script-side numbers in these tests count from 1, while messages sent straight to the control
// with send() count from 0. The same row is therefore item 1 for a built-in and index 0 for
// CB_GETITEMDATA.
class ListsTest : public ctltest::CtlTest {
 protected:
  // The default style has an edit child, which the edit-field tests need. Pass CBS_DROPDOWNLIST
  // for a box without one.
  Control& dropdown(std::uint32_t style = kvp::CBS_DROPDOWN, std::uint16_t classId = FN_CLASS_DROPDOWNLISTBOX) {
    return control(classId, u"combobox", style);
  }
  Control& listbox(std::uint32_t style = 0, std::uint16_t classId = FN_CLASS_LISTBOX) {
    return control(classId, u"listbox", style | kvp::LBS_NOTIFY);
  }
  // The add message is a parameter because combo boxes and list boxes use different messages for
  // it. The rows go straight to the control, so the setup does not depend on the built-ins being
  // tested.
  void fill(Control& o, std::initializer_list<const char16_t*> items, std::uint32_t add) {
    for (const char16_t* t : items) send(o, add, 0, reinterpret_cast<kvp::LPARAM>(t));
  }
  void clipboard(const char16_t* text) {
    // The count includes the terminator, which readers of CF_UNICODETEXT rely on to find the end:
    // "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
    kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, bytes);
    std::memcpy(kvp::gmem::global_lock(h), text, bytes);
    kvp::gmem::global_unlock(h);
    ASSERT_TRUE(kvp::clip::open_clipboard(parent_));
    kvp::clip::empty_clipboard();
    // The block is handed over to the clipboard here, so it is not freed afterwards.
    kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h);
    kvp::clip::close_clipboard();
  }
};

// Insert and select: 1-based numbers, the bounds of insertitem, and a
// selection that matches nothing leaving the text attribute as the control
// shows it.
TEST_F(ListsTest, DropDownInsertAndSelect) {
  Control& dd = dropdown();
  fill(dd, {u"apple", u"banana"}, kvp::CB_ADDSTRING);
  struct Case {
    const char16_t* text;
    std::int32_t item;
    std::int32_t want;
  };
  // Starting from apple, banana: 0 and 99 both append, giving 3 and 4, then 1 inserts at the
  // front, and -1 is refused. The list ends as first, apple, banana, zero, far, which the checks
  // below rely on.
  for (const Case& c : {Case{u"zero", 0, 3}, Case{u"far", 99, 4}, Case{u"first", 1, 1}, Case{u"bad", -1, -1}})
    EXPECT_EQ(int_on(dd, fnCOMBOInsertItem, {str(c.text), i16(c.item)}), c.want) << fntest::narrow(c.text);
  EXPECT_EQ(text_on(dd, fnCOMBOText, {i16(3)}), u"banana");
  EXPECT_EQ(text_on(dd, fnCOMBOText, {i16(9)}), u"");
  EXPECT_EQ(text_on(dd, fnCOMBOText, {i16(5)}), u"far");
  EXPECT_EQ(int_on(dd, fnCOMBOTotalItems), 5);

  // A search matches the beginning of an item, so "ban" finds banana at 3. The later "FA" finding
  // far at 5 shows that case is ignored.
  EXPECT_EQ(int_on(dd, fnCOMBOSelectItem, {str(u"ban"), i16(0)}), 3);
  EXPECT_EQ(int_on(dd, fnCOMBOSelectItem, {i16(2)}), 2);
  EXPECT_EQ(int_on(dd, fnCOMBOFindItem, {str(u"FA"), i16(0)}), 5);
  kvp::usr::set_window_text(window_of(dd), u"typed");
  EXPECT_EQ(int_on(dd, fnCOMBOSelectItem, {str(u"kiwi"), i16(0)}), 0);
  // The attribute is compared with the window's own text instead of a literal, so the test holds
  // whatever the control does with the typed text after the failed search.
  EXPECT_EQ(text_field(dd, kvvm::ctl::kDropDownText), kvvm::ctl::window_text(window_of(dd)));
  // Deleting answers how many items remain: 5 - 1 = 4.
  EXPECT_EQ(int_on(dd, fnCOMBODeleteItem, {i16(1)}), 4);
}

// The edit field: selection, replace, and the clipboard through the combo box.
TEST_F(ListsTest, DropDownEditField) {
  Control& dd = dropdown();
  // Both spellings of the class must lead to the same child. The next assertion rules out that
  // they are equal merely because both are null.
  EXPECT_EQ(FN_FindChildByClass(window_of(dd), u"EDIT"), FN_FindChildByClass(window_of(dd), u"edit"));
  ASSERT_NE(FN_FindChildByClass(window_of(dd), u"edit"), nullptr);
  clipboard(u"abc");
  EXPECT_EQ(int_on(dd, fnCOMBOPaste), 3);
  EXPECT_EQ(kvvm::ctl::window_text(window_of(dd)), u"abc");
  // Nothing is selected after the paste and the caret stands at the end, so the replacement is
  // appended. The result is the number of characters put in.
  EXPECT_EQ(int_on(dd, fnCOMBOReplaceText, {str(u"XY")}), 2);
  EXPECT_EQ(kvvm::ctl::window_text(window_of(dd)), u"abcXY");
  // Positions count from 1: start 2 with length 3 in "abcXY" covers b, c and X. Cutting them
  // leaves "aY".
  EXPECT_EQ(int_on(dd, fnCOMBOSelectText, {i16(2), i16(3)}), 3);
  EXPECT_EQ(int_on(dd, fnCOMBOSelectedStart), 2);
  EXPECT_EQ(int_on(dd, fnCOMBOPosition), 2);
  EXPECT_EQ(int_on(dd, fnCOMBOSelectedLength), 3);
  EXPECT_EQ(text_on(dd, fnCOMBOSelectedText), u"bcX");
  EXPECT_EQ(int_on(dd, fnCOMBOCut), 3);
  EXPECT_EQ(kvvm::ctl::window_text(window_of(dd)), u"aY");

  // A drop-down list has no edit child, so the editing calls answer -1 and the selected text is
  // empty.
  Control& list = dropdown(kvp::CBS_DROPDOWNLIST);
  EXPECT_EQ(int_on(list, fnCOMBOReplaceText, {str(u"x")}), -1);
  EXPECT_EQ(int_on(list, fnCOMBOPaste), -1);
  EXPECT_EQ(text_on(list, fnCOMBOSelectedText), u"");
}

// Null receivers and arguments give null; a control without a window its default.
TEST_F(ListsTest, NullsAndControlsWithoutWindow) {
  Control& dd = dropdown();
  Control& bare = windowless(FN_CLASS_DROPDOWNLISTBOX);
  Control& lbBare = windowless(FN_CLASS_LISTBOX);
  struct Case {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
  };
  // The null stands in a different position from case to case, and one null argument is enough to
  // make the whole result null. fnSetState gets its null here on a drop-down, so the null has to
  // decide before the kind of control matters.
  const std::vector<Case> cases{{fnCOMBOAddItem, {null(OT_STRING)}}, {fnCOMBOInsertItem, {str(u"a"), null(OT_INTEGER)}},
                                {fnCOMBOSelectItem, {null(OT_STRING), i16(0)}}, {fnCOMBOText, {null(OT_INTEGER)}},
                                {fnLISTAddItem, {null(OT_STRING)}}, {fnSetState, {i16(1), null(OT_BOOLEAN)}}};
  for (const Case& c : cases) {
    on(dd, c.h, c.args);
    EXPECT_TRUE(is_null());
  }
  call(fnCOMBOTotalItems, {}, nullptr);
  EXPECT_TRUE(is_null());
  // Without a window, calls that return a number answer -1 and calls that return text answer an
  // empty string.
  EXPECT_EQ(int_on(bare, fnCOMBOTotalItems), -1);
  EXPECT_EQ(int_on(bare, fnCOMBOAddItem, {str(u"a")}), -1);
  EXPECT_EQ(text_on(bare, fnCOMBOSelectedText), u"");
  EXPECT_EQ(int_on(lbBare, fnLISTTotalItems), -1);
  EXPECT_EQ(text_on(lbBare, fnLISTText, {i16(1)}), u"");
  // The four methods of a list box that raise for no object at all.
  for (fntest::Handler h : {fnSelectedIndex, fnSetTop, fnState, fnTop}) {
    // Cleared for each handler, so that the count of one error below belongs to this call alone.
    rt_.errors.clear();
    call(h, {i16(1)}, nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], 20502);
  }
}

// Sorted and multiple-selection list boxes follow the styles they were made with.
TEST_F(ListsTest, ListBoxStyles) {
  Control& sorted = listbox(kvp::LBS_SORT);
  fill(sorted, {u"a", u"c"}, kvp::LB_ADDSTRING);
  // The sort order decides the place, not the requested number: "b" is asked for at 1 but lands
  // between "a" and "c" at 2. A negative number is still refused.
  EXPECT_EQ(int_on(sorted, fnLISTInsertItem, {str(u"b"), i16(1)}), 2);
  EXPECT_EQ(text_on(sorted, fnLISTText, {i16(2)}), u"b");
  EXPECT_EQ(int_on(sorted, fnLISTInsertItem, {str(u"d"), i16(-1)}), -1);

  Control& multi = listbox(kvp::LBS_MULTIPLESEL);
  fill(multi, {u"one", u"two", u"three", u"four", u"five"}, kvp::LB_ADDSTRING);
  // Selecting by number is refused on a multiple-selection box and must leave the item unselected,
  // which the next line checks.
  EXPECT_EQ(int_on(multi, fnLISTSelectItem, {i16(2)}), -1);
  EXPECT_EQ(int_on(multi, fnState, {i16(2)}), 0);
  // Item 5 is selected before item 3, so the 3 expected from fnSelectedIndex shows that the lowest
  // selected item is reported, not the first or last one chosen.
  EXPECT_EQ(int_on(multi, fnSetState, {i16(5), boolean(true)}), 1);
  EXPECT_EQ(int_on(multi, fnSetState, {i16(3), boolean(true)}), 1);
  EXPECT_EQ(int_on(multi, fnSelectedIndex), 3);
  EXPECT_EQ(text_on(multi, fnSelectedItem), u"three");
  EXPECT_EQ(int_on(multi, fnTotalSelected), 2);
  EXPECT_EQ(int_on(multi, fnState, {i16(0)}), -1);
  EXPECT_EQ(int_on(multi, fnState, {i16(5)}), 1);

  Control& single = listbox();
  fill(single, {u"x", u"y", u"z"}, kvp::LB_ADDSTRING);
  // Counting selections and setting an item's state belong to multiple selection, so both answer
  // -1 on a single-selection box.
  EXPECT_EQ(int_on(single, fnTotalSelected), -1);
  EXPECT_EQ(int_on(single, fnSetState, {i16(1), boolean(true)}), -1);
  EXPECT_EQ(int_on(single, fnSelectedIndex), -1);
  EXPECT_EQ(int_on(single, fnLISTSelectItem, {i16(2)}), 2);
  EXPECT_EQ(int_on(single, fnSelectedIndex), 2);
  EXPECT_EQ(int_on(single, fnLISTSelectItem, {str(u"Z"), i16(0)}), 3);
  // A search that finds nothing answers 0, unlike the -1 of a call that is refused.
  EXPECT_EQ(int_on(single, fnLISTSelectItem, {str(u"q"), i16(0)}), 0);
  EXPECT_EQ(int_on(single, fnLISTFindItem, {str(u"y"), i16(0)}), 2);
  EXPECT_EQ(int_on(single, fnSetTop, {i16(2)}), 1);
  EXPECT_EQ(int_on(single, fnTop), 2);
  EXPECT_EQ(int_on(single, fnLISTDeleteItem, {i16(1)}), 2);
  EXPECT_EQ(int_on(single, fnLISTReset), 1);
  EXPECT_EQ(int_on(single, fnLISTTotalItems), 0);
}

// The item under the pointer of the last message, for the drag events:
// signed screen positions (a window above the primary screen), -1 below
// the last item; the window layer's default asks the list box.
TEST_F(ListsTest, IndexAtPointer) {
  // The parent lies above the primary screen, so the pointer's y is negative. Read as an unsigned
  // 16-bit half, -150 would become 65386 and miss the list.
  kvp::usr::move_window(parent_, 0, -200, 400, 300, false);
  Control& lb = listbox();
  fill(lb, {u"a", u"b", u"c"}, kvp::LB_ADDSTRING);
  const auto h = static_cast<std::int32_t>(send(lb, kvp::LB_GETITEMHEIGHT));
  ASSERT_GT(h, 0);
  kvp::gdi::Point origin{0, 0};
  kvp::usr::client_to_screen(window_of(lb), &origin);
  ASSERT_LT(origin.y, 0);
  // The code under test reads the position recorded with the last message retrieved. Moving the
  // cursor alone does not change that, so a message is posted and taken out of the queue.
  auto pointer_at = [&](std::int32_t y) {
    kvp::usr::set_cursor_pos(origin.x + 5, origin.y + y);
    kvp::usr::post_message(parent_, kvp::WM_USER, 0, 0);
    kvp::usr::Message m{};
    ASSERT_TRUE(kvp::usr::peek_message(&m, parent_, kvp::WM_USER, kvp::WM_USER, kvp::PM_REMOVE));
  };
  // One pixel into the second row. The built-in answers 2 and the window layer's seam answers one
  // less for the same pointer.
  pointer_at(h + 1);
  EXPECT_EQ(FN_ListBoxIndexAtPointer(s_, &lb), 2);
  EXPECT_EQ(kvvm::fn::dispatch_seams().item_at_mouse(s_, record_of(lb)), 1);
  // Three rows end at 3 * h, so this point lies below the last item.
  pointer_at(3 * h + 2);
  EXPECT_EQ(FN_ListBoxIndexAtPointer(s_, &lb), -1);
}

// Pictures: the first picture raises the items to the picture height; the
// extents fit the widest item.
TEST_F(ListsTest, PicturesAndExtents) {
  // The table is installed by pointer and has to outlive this statement, hence static. It starts
  // as a copy of the defaults, so image_list_add is the one entry that differs.
  static kvvm::fn::CtlSeams seams = kvvm::fn::default_ctl_seams();
  seams.image_list_add = [](ob_this*, OB_OBJECT*, std::int32_t list, kvp::HWND, const char16_t*, std::int32_t* width,
                            std::int32_t* height, std::uint32_t*, void* current, void** made) -> std::int32_t {
    if (list != 42 && list != 40) return -1;
    *width = 24;
    *height = 40;
    // The first call has no current list, so it creates one and hands it back through made. Later
    // calls add to the list they are given.
    if (!current) *made = KVImageList_Create(24, 40, 0, 1, 1);
    void* images = current ? current : *made;
    kvp::HBITMAP b = kvp::gdi::create_bitmap(24, 40, 1, 32, nullptr);
    KVImageList_Add(static_cast<HKVIMAGELIST>(images), b, nullptr);
    kvp::gdi::delete_object(b);
    return KVImageList_GetImageCount(static_cast<HKVIMAGELIST>(images));
  };
  const kvvm::fn::CtlSeams* old = kvvm::fn::install_ctl_seams(&seams);
  Control& pdd = dropdown(kvp::CBS_DROPDOWNLIST, FN_CLASS_DROPDOWNPICTURELISTBOX);
  // The height must start below 40, otherwise the check after the first picture would prove
  // nothing.
  ASSERT_LT(send(pdd, kvp::CB_GETITEMHEIGHT), 40);
  EXPECT_EQ(int_on(pdd, fnPDDAddPicture, {str(u"Custom001!")}), 1);
  EXPECT_GE(send(pdd, kvp::CB_GETITEMHEIGHT), 40);
  EXPECT_EQ(int_on(pdd, fnPDDAddItem, {str(u"pictured"), i16(1)}), 1);
  // The picture number is kept as the item's data, as the script gave it and still counted from 1.
  EXPECT_EQ(send(pdd, kvp::CB_GETITEMDATA, 0), 1);
  // There is one picture, so number 2 is refused. Removing number 1 empties the list, which is why
  // deleting all pictures then answers -1.
  EXPECT_EQ(int_on(pdd, fnPDDDeletePicture, {i16(2)}), -1);
  EXPECT_EQ(int_on(pdd, fnPDDDeletePicture, {i16(1)}), 1);
  EXPECT_EQ(int_on(pdd, fnPDDDeletePictures), -1);

  Control& plb = listbox(kvp::LBS_SORT, FN_CLASS_PICTURELISTBOX);
  EXPECT_EQ(int_on(plb, fnPLBAddPicture, {str(u"Custom001!")}), 1);
  EXPECT_GE(send(plb, kvp::LB_GETITEMHEIGHT), 40);
  EXPECT_EQ(int_on(plb, fnPLBAddItem, {str(u"m"), i16(1)}), 1);
  // The box is sorted, so "a" goes in front of "m" and its number is 1.
  EXPECT_EQ(int_on(plb, fnPLBInsertItem, {str(u"a"), i16(1), i16(2)}), 1);
  EXPECT_EQ(int_on(plb, fnPLBDeletePictures), 1);
  kvvm::fn::install_ctl_seams(old);

  // The extents through the window layer's default, which calls the built-ins.
  Control& dd = dropdown();
  fill(dd, {u"a", u"a much longer item"}, kvp::CB_ADDSTRING);
  kvvm::fn::ctl_seams().combo_drop_width(s_, record_of(dd));
  const auto ddExtent = send(dd, kvp::CB_GETHORIZONTALEXTENT);
  Control& lb = listbox();
  fill(lb, {u"a", u"a much longer item"}, kvp::LB_ADDSTRING);
  kvvm::fn::ctl_seams().listbox_extent(s_, record_of(lb));
  const auto lbExtent = send(lb, kvp::LB_GETHORIZONTALEXTENT);
  EXPECT_GT(ddExtent, 40);
  EXPECT_EQ(lbExtent, ddExtent + 2);  // the same widest text, 4 pixels over it against 2
}

}  // namespace

namespace {

// The text a drop-down's attribute takes has room for its terminator.
TEST_F(ListsTest, AttributeTextHasRoomForItsEnd) {
  Control& dd = dropdown();
  // Lengths 8, 16 and 0 need at least 18, 34 and 2 bytes, so even the empty text must own room for
  // its terminator.
  for (const char16_t* text : {u"abcdefgh", u"abcdefghabcdefgh", u""}) {
    const char16_t* kept = kvvm::fn::set_text(s_, &dd, kvvm::ctl::kDropDownText, text);
    ASSERT_NE(kept, nullptr);
    const std::size_t n = std::char_traits<char16_t>::length(text);
    EXPECT_GE(KvHeap_size(const_cast<char16_t*>(kept)), (n + 1) * 2) << fntest::narrow(text);
    EXPECT_EQ(std::u16string(kept), text);
  }
}

}  // namespace

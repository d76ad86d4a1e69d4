// The owner-drawn menu interface against real platform menus: the style
// switch, rendering, editing items, the host's pictures, records of the
// window layer, bounded texts and the tracked popup's owner.
#include "base/render/menu/ownerdrawn.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/install/test_ini.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/test_support.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
using kvp::HMENU;
using usr::MenuItemInfo;

// The development environment: command ids with a picture, and how often
// each id was asked for.
class FakeHost final : public KVHostService, public KVHostCommandImages, public KVHostImageLists {
 public:
  // The list holds one picture, an all-red 16 x 16 bitmap at index 0, which is the index
  // ImageIndex gives for its known ids. The record points back at this object without holding a
  // reference.
  FakeHost() {
    list_ = KVImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    kvp::gdi::test_support::Canvas red(16, 16);
    red.clear(kvp::rgb(255, 0, 0));
    KVImageList_Add(list_, red.bitmap(), nullptr);
    record.service = this;
  }
  // The list belongs to this object; ImageList() only lends the handle.
  ~FakeHost() { KVImageList_Destroy(list_); }

  kvp::HRESULT QueryInterface(kvp::REFIID, void**) override { return kvp::E_NOINTERFACE; }
  // The counts are constant because the host lives as a member of the test fixture, so no Release
  // can end its life.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  // Each cast picks the base class that was asked for. With several bases their addresses differ,
  // so storing plain `this` in the void pointer would hand out the wrong interface. An unknown id
  // leaves the output untouched.
  kvp::HRESULT QueryService(kvp::REFIID iid, void** out) override {
    if (iid == IID_KVHostCommandImages) {
      *out = static_cast<KVHostCommandImages*>(this);
    } else if (iid == IID_KVHostImageLists) {
      *out = static_cast<KVHostImageLists*>(this);
    } else {
      return kvp::E_NOINTERFACE;
    }
    return kvp::S_OK;
  }
  // Counts the request before answering, so a test can tell "asked, but no picture" from "not
  // asked". Id 102 does have a picture here; if a renderer lacks it, the cause is that the id was
  // skipped, not the host's answer.
  std::int32_t ImageIndex(std::uint32_t id) override {
    ++asked[id];
    return id == 100 || id == 102 ? 0 : -1;
  }
  kvp::HRESULT Reserved3() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved4() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved5() override { return kvp::E_FAIL; }
  void* ImageList() override { return list_; }

  tagThis record{};
  std::map<std::uint32_t, int> asked;

 private:
  HKVIMAGELIST list_;
};

// Reads by position. The checks are EXPECTs because a function that returns a value cannot use
// ASSERT; a failed query is reported with its position and the caller still gets the structure.
MenuItemInfo read(HMENU menu, std::uint32_t pos) {
  MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA | kvp::MIIM_ID | kvp::MIIM_SUBMENU;
  EXPECT_TRUE(usr::get_menu_item_info(menu, pos, true, &info)) << pos;
  return info;
}

// Goes through the registry instead of casting the item data, so an item whose data is not a
// registered record gives null.
rtmen* record_at(HMENU menu, std::uint32_t pos) { return kvshared::menu::find_record(read(menu, pos).dwItemData); }

// Builds the result from the returned count, not from the terminator, so a wrong count shows up as
// a wrong string. Texts of more than 63 characters would be cut.
std::u16string string_of(HMENU menu, std::uint32_t item, std::uint32_t flags) {
  char16_t buffer[64] = {};
  const std::int32_t n = KV_GetMenuString(menu, item, buffer, 64, flags);
  return std::u16string(buffer, static_cast<std::size_t>(n));
}

// This test must run before the style is turned on in its process (ctest
// runs each test in a process of its own; a whole run keeps file order).
TEST(OwnerDrawnOff, EveryFunctionIsThePlatformCall) {
  // The setting goes to an ini file of the test's own. Together with a host whose flags are zero
  // it keeps the style off; the fixture below sets 0x10000 to get the opposite.
  kvshared::install::testing::OwnIniFile ini;
  ASSERT_EQ(OS_UtilPutProfStr(u"kv", u"XPStyleTB", u"0"), 1);
  tagThis host{};
  ASSERT_EQ(KV_InitContempMenus(&host), 0);

  HMENU menu = usr::create_popup_menu();
  EXPECT_EQ(KV_AppendMenu(menu, kvp::MF_STRING, 1, u"&Open"), 1);
  MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_TYPE | kvp::MIIM_ID;
  info.fType = kvp::MFT_SEPARATOR;
  EXPECT_EQ(KV_InsertMenuItem(menu, 1, 1, &info), 1);
  EXPECT_EQ(info.fType, kvp::MFT_SEPARATOR) << "the caller's information is left alone";
  EXPECT_EQ(KV_RenderPopupMenu(menu, u""), 0);
  EXPECT_EQ(KV_RenderMenuBar(menu, u"FORM"), 0);
  // Item 1 is found by its command id and becomes item 2, still at position 0, so the loop below
  // covers the changed string and the inserted separator.
  EXPECT_EQ(KV_ModifyMenu(menu, 1, kvp::MF_BYCOMMAND | kvp::MF_STRING, 2, u"&Close"), 1);
  for (std::uint32_t pos = 0; pos < 2; ++pos) {
    EXPECT_EQ(read(menu, pos).dwItemData, 0u) << pos;
    EXPECT_FALSE(read(menu, pos).fType & kvp::MFT_OWNERDRAW) << pos;
  }
  EXPECT_EQ(string_of(menu, 2, kvp::MF_BYCOMMAND), u"&Close");
  // Both structures are zeroed and name no item: with the style off the answer is 1 whatever they
  // hold.
  kvp::DrawItemStruct draw{};
  kvp::MeasureItemStruct measure{};
  EXPECT_EQ(KV_MenuDrawItem(&draw, 0), 1);
  EXPECT_EQ(KV_MenuMeasureItem(&measure, 0), 1);
  EXPECT_EQ(KV_DeleteMenu(menu, 0, kvp::MF_BYPOSITION), 1);
  EXPECT_EQ(usr::get_menu_item_count(menu), 1);
  EXPECT_EQ(KV_DestroyMenu(menu), 1);
  EXPECT_FALSE(usr::is_menu(menu));
}

class OwnerDrawn : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    host.record.flags = 0x10000;  // the host turns the style on whatever the settings say
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
    // menus that are still plain.
    ASSERT_NE(KV_InitContempMenus(&host.record), 0);
  }
  FakeHost host;
};

TEST_F(OwnerDrawn, RendersEveryItemOnceWithTheHostsPictures) {
  HMENU sub = usr::create_popup_menu();
  usr::append_menu(sub, kvp::MF_STRING, 201, u"Inner");
  HMENU menu = usr::create_popup_menu();
  usr::append_menu(menu, kvp::MF_STRING, 100, u"&Open");
  usr::append_menu(menu, kvp::MF_STRING, 102, u"Excluded");
  usr::append_menu(menu, kvp::MF_SEPARATOR, 0, nullptr);
  usr::append_menu(menu, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), u"More");

  // The result counts the items of this menu alone: three entries and the popup entry make 4, and
  // the submenu's "Inner" is not added.
  EXPECT_EQ(KV_RenderPopupMenu(menu, u""), 4);
  for (std::uint32_t pos = 0; pos < 4; ++pos) {
    EXPECT_TRUE(read(menu, pos).fType & kvp::MFT_OWNERDRAW) << pos;
    ASSERT_NE(record_at(menu, pos), nullptr) << pos;
  }
  rtmen* open = record_at(menu, 0);
  EXPECT_EQ(open->id, 100);
  EXPECT_EQ(std::u16string(open->text), u"&Open");
  EXPECT_EQ(open->attr1 + open->attr2 + open->attr3, 3);
  EXPECT_TRUE(open->renderer->IsIDEMenu());
  EXPECT_NE(open->renderer->GetBitmap(100), nullptr) << "the host's picture";
  // The host would have answered index 0 for 102, so a null picture here shows that the renderer's
  // own exclusion took effect.
  EXPECT_EQ(open->renderer->GetBitmap(102), nullptr);
  EXPECT_EQ(host.asked.count(102), 0u) << "an excluded id is not even asked for";
  ASSERT_NE(record_at(sub, 0), nullptr) << "submenus first";
  EXPECT_EQ(record_at(menu, 2)->flags & kvp::MFT_SEPARATOR, kvp::MFT_SEPARATOR);

  // A second time nothing changes.
  const std::uintptr_t before = read(menu, 0).dwItemData;
  // 1 is the answer for a menu rendered before. The unchanged item data and the single request for
  // id 100 show that neither the records nor the pictures were made again.
  EXPECT_EQ(KV_RenderPopupMenu(menu, u""), 1);
  EXPECT_EQ(read(menu, 0).dwItemData, before);
  EXPECT_EQ(host.asked[100], 1);

  // The records name their renderer: it measures and draws through them.
  kvp::MeasureItemStruct measure{};
  measure.CtlType = kvp::ODT_MENU;
  // The separator's record is enough to find the renderer, so no menu handle has to be passed.
  measure.itemData = read(menu, 2).dwItemData;
  EXPECT_EQ(KV_MenuMeasureItem(&measure, 0), 1);
  EXPECT_EQ(measure.itemHeight, 3u) << "an IDE menu's separator";
  // The platform sends 0 in wParam when a menu asks and a control's id otherwise, so 1 is refused
  // although the item data is a valid record.
  EXPECT_EQ(KV_MenuMeasureItem(&measure, 1), 0) << "not from a menu";

  // Destroying gives back every record and, with them, the renderers.
  KVBaseMenuRenderer* renderer = open->renderer;
  // The renderer pointers and the item data are saved first, because the records they come from
  // are gone after the destruction. Afterwards they serve only as keys to look up and are not
  // followed.
  KVBaseMenuRenderer* inner = record_at(sub, 0)->renderer;
  const std::uintptr_t data = read(menu, 0).dwItemData;
  EXPECT_EQ(KV_DestroyMenu(menu), 1);
  EXPECT_EQ(kvshared::menu::find_record(data), nullptr);
  EXPECT_FALSE(kvshared::menu::renderer_alive(renderer));
  EXPECT_FALSE(kvshared::menu::renderer_alive(inner));
}

TEST_F(OwnerDrawn, EmptyPopupsAndSeparatorsBecomeOwnerDrawnItems) {
  HMENU menu = usr::create_popup_menu();
  // An empty popup gives the same 1 as one rendered earlier, so the result does not mean that any
  // item was converted. Items appended later still get records, as the next lines show.
  EXPECT_EQ(KV_RenderPopupMenu(menu, u""), 1) << "no items: rendered";
  ASSERT_EQ(KV_AppendMenu(menu, kvp::MF_STRING | kvp::MF_GRAYED, 7, u"Seven"), 1);
  ASSERT_NE(record_at(menu, 0), nullptr);
  EXPECT_TRUE(read(menu, 0).fType & kvp::MFT_OWNERDRAW);
  EXPECT_EQ(record_at(menu, 0)->id, 7);
  EXPECT_EQ(string_of(menu, 7, kvp::MF_BYCOMMAND), u"Seven");
  // The grayed state has to survive the change to an owner-drawn item.
  EXPECT_EQ(usr::get_menu_state(menu, 7, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, kvp::MF_GRAYED);

  MenuItemInfo sep{};
  sep.cbSize = sizeof sep;
  sep.fMask = kvp::MIIM_TYPE | kvp::MIIM_ID;
  sep.fType = kvp::MFT_SEPARATOR;
  ASSERT_EQ(KV_InsertMenuItem(menu, 1, 1, &sep), 1);
  // 0x900 is MFT_OWNERDRAW (0x100) together with MFT_SEPARATOR (0x800): the separator bit stays
  // and the owner-drawn bit is added, both in the caller's structure and in the menu.
  EXPECT_EQ(sep.fType, 0x900u);
  EXPECT_EQ(read(menu, 1).fType, 0x900u);
  rtmen* record = record_at(menu, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->renderer, record_at(menu, 0)->renderer) << "the menu's renderer";
  kvp::MeasureItemStruct measure{};
  // The insertion wrote the new record into the caller's structure even though the mask did not
  // name the data field, so it can be used here directly.
  measure.itemData = sep.dwItemData;
  ASSERT_EQ(KV_MenuMeasureItem(&measure, 0), 1);
  EXPECT_EQ(measure.itemHeight, 3u);
  KV_DestroyMenu(menu);
}

TEST_F(OwnerDrawn, EditingKeepsItemsOwnerDrawn) {
  HMENU menu = usr::create_popup_menu();
  usr::append_menu(menu, kvp::MF_STRING, 100, u"&Open");
  usr::append_menu(menu, kvp::MF_STRING, 5, u"&Save");
  ASSERT_EQ(KV_RenderPopupMenu(menu, u""), 2);
  KVBaseMenuRenderer* renderer = record_at(menu, 0)->renderer;

  // A new id and text: the record follows, the picture moves to the new id.
  ASSERT_EQ(KV_ModifyMenu(menu, 100, kvp::MF_BYCOMMAND | kvp::MF_STRING, 104, u"&Close"), 1);
  EXPECT_EQ(record_at(menu, 0)->id, 104);
  EXPECT_EQ(string_of(menu, 104, kvp::MF_BYCOMMAND), u"&Close");
  EXPECT_EQ(renderer->GetBitmap(100), nullptr);
  // The host has no picture for 104, so the request itself is the only trace that the renderer
  // looked for one.
  EXPECT_EQ(host.asked[104], 1);

  // New information replaces the record; the text stays when none is given.
  const std::uintptr_t old = read(menu, 1).dwItemData;
  MenuItemInfo info{};
  info.cbSize = sizeof info;
  // The mask names neither a type nor a text, so "&Save" must be carried over from the old record
  // to its replacement.
  info.fMask = kvp::MIIM_STATE | kvp::MIIM_ID;
  info.fState = kvp::MFS_CHECKED;
  // Id 100 is free again because the first item became 104, and its picture was dropped then. A
  // picture under 100 after this call must therefore have been fetched anew.
  info.wID = 100;
  ASSERT_EQ(KV_SetMenuItemInfo(menu, 1, 1, &info), 1);
  EXPECT_EQ(kvshared::menu::find_record(old), nullptr) << "the old record is gone";
  rtmen* fresh = record_at(menu, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->id, 100);
  EXPECT_EQ(std::u16string(fresh->text), u"&Save");
  EXPECT_TRUE(fresh->flags & kvp::MFT_OWNERDRAW);
  EXPECT_NE(renderer->GetBitmap(100), nullptr) << "the host's picture under the new id";

  // Mnemonics compare the lower-cased text exactly.
  EXPECT_EQ(KV_FindMenuMnemonic(menu, u's') & 0xFFFFu, 1u);
  EXPECT_EQ(KV_FindMenuMnemonic(menu, u'c') & 0xFFFFu, 0u);
  // Only the item's text is lower-cased, not the character passed in: "&Save" is compared as
  // "&save", so 's' finds position 1 and 'S' finds nothing. Only the low 16 bits are compared
  // because only they carry the position.
  EXPECT_EQ(KV_FindMenuMnemonic(menu, u'S') & 0xFFFFu, 0xFFFFu);

  // Deleting gives the record back and leaves a plain item count.
  const std::uintptr_t first = read(menu, 0).dwItemData;
  ASSERT_EQ(KV_DeleteMenu(menu, 0, kvp::MF_BYPOSITION), 1);
  EXPECT_EQ(kvshared::menu::find_record(first), nullptr);
  EXPECT_EQ(usr::get_menu_item_count(menu), 1);
  // The records share one renderer, which lives until the last of them is given back: it survives
  // this deletion and ends with the menu.
  EXPECT_TRUE(kvshared::menu::renderer_alive(renderer)) << "the other item still holds it";
  KV_DestroyMenu(menu);
  EXPECT_FALSE(kvshared::menu::renderer_alive(renderer));
}

TEST_F(OwnerDrawn, ItemDataIsFollowedOnlyToKnownRecords) {
  HMENU menu = usr::create_popup_menu();
  // A script menu's item: its record and renderer belong to the window layer.
  auto* script = new KVContempMenuRenderer;
  // The first reference is the test's own; the record takes a second one below, as a window-layer
  // record would.
  script->AddRef();
  // 300 characters exceed the 260 of the text buffer, and the leading "&" makes 'x' the mnemonic.
  std::u16string longText(300, u'x');
  longText[0] = u'&';
  // The record lives on the stack and its text points into longText, so this layer must not free
  // either, and the record has to leave the registry before the test returns.
  rtmen record{};
  record.text = longText.data();
  record.renderer = script;
  record.renderer->AddRef();
  kvshared::menu::register_record(&record);
  // For an owner-drawn item the text argument carries the item data, hence the cast. The platform
  // call is used directly so that this layer does not put a record of its own in its place.
  usr::append_menu(menu, kvp::MF_OWNERDRAW, 9, reinterpret_cast<const char16_t*>(&record));
  // And an item whose data is something else altogether.
  std::uint32_t stranger[16] = {};
  usr::append_menu(menu, kvp::MF_OWNERDRAW, 10, reinterpret_cast<const char16_t*>(stranger));

  // Texts are cut to the caller's 260 characters.
  MenuItemInfo info{};
  info.dwItemData = reinterpret_cast<std::uintptr_t>(&record);
  // Eight extra characters serve as a guard. The text takes indexes 0 to 258 and the terminator
  // 259, so index 260 is the first that must still hold '#'.
  std::vector<char16_t> buffer(kvshared::menu::kMenuTextCapacity + 8, u'#');
  EXPECT_EQ(KV_GetMenuText(buffer.data(), &info), buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()).size(), 259u);
  EXPECT_EQ(buffer[kvshared::menu::kMenuTextCapacity], u'#') << "nothing written past the buffer";
  EXPECT_EQ(KV_FindMenuMnemonic(menu, u'x') & 0xFFFFu, 0u);

  info.dwItemData = reinterpret_cast<std::uintptr_t>(stranger);
  // The marker tells the two null results apart: a record without text empties the buffer, while
  // unknown data leaves it alone.
  buffer[0] = u'#';
  EXPECT_EQ(KV_GetMenuText(buffer.data(), &info), nullptr);
  EXPECT_EQ(buffer[0], u'#') << "unknown data is no record";
  EXPECT_EQ(string_of(menu, 10, kvp::MF_BYCOMMAND), u"");
  kvp::DrawItemStruct draw{};
  draw.itemData = reinterpret_cast<std::uintptr_t>(stranger);
  EXPECT_EQ(KV_MenuDrawItem(&draw, 0), 0);

  // Deleting the script menu's item leaves its record to the window layer.
  ASSERT_EQ(KV_DeleteMenu(menu, 9, kvp::MF_BYCOMMAND), 1);
  EXPECT_EQ(kvshared::menu::find_record(reinterpret_cast<std::uintptr_t>(&record)), &record);
  // AddRef is used here to read the count: the test's reference, the record's and this new one
  // make 3. Had the deletion released the record's reference, it would be 2. The three Release
  // calls below balance all of them.
  EXPECT_EQ(script->AddRef(), 3) << "its reference was not given back";
  kvshared::menu::unregister_record(&record);
  EXPECT_EQ(kvshared::menu::find_record(reinterpret_cast<std::uintptr_t>(&record)), nullptr);
  script->Release();
  script->Release();
  script->Release();
  // The only item left carries unknown data, so there is no record to give back and the platform
  // call is enough.
  usr::destroy_menu(menu);
}

TEST_F(OwnerDrawn, TrackedPopupHooksItsOwnerUntilThePopupCloses) {
  ASSERT_NE(kvp::testing::register_test_class(u"Owner Drawn Owner", kvp::testing::handler_proc), 0);
  kvp::HWND owner = usr::create_window(0, u"Owner Drawn Owner", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0,
                                       0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // Taken before tracking starts, as the value to compare both later readings with.
  const std::intptr_t own = usr::get_window_long_ptr(owner, kvp::GWLP_WNDPROC);
  HMENU menu = usr::create_popup_menu();
  // The menu is left plain on purpose: tracking it has to render it, which the record check near
  // the end confirms.
  usr::append_menu(menu, kvp::MF_STRING, 100, u"&Open");
  std::intptr_t atInit = 0, atUninit = 0;
  int measuredByOwner = 0;
  // The handler only watches and gives no result of its own. It captures locals by reference, so
  // the window must not outlive them; it is destroyed at the end of the test.
  kvp::testing::set_window_handler(owner, [&](kvp::HWND w, std::uint32_t msg, kvp::WPARAM, kvp::LPARAM)
                                              -> std::optional<kvp::LRESULT> {
    if (msg == kvp::WM_INITMENUPOPUP) atInit = usr::get_window_long_ptr(w, kvp::GWLP_WNDPROC);
    // The owner sees its own procedure already in place while it handles this message, so the hook
    // must be removed before the message is passed on.
    if (msg == kvp::WM_UNINITMENUPOPUP) atUninit = usr::get_window_long_ptr(w, kvp::GWLP_WNDPROC);
    if (msg == kvp::WM_MEASUREITEM) ++measuredByOwner;
    return std::nullopt;
  });
  {
    // The inner block ends the responder as soon as the tracking call has returned.
    kvp::testing::ScopedResponder responder(usr::ModalKind::Menu, [](usr::ModalKind, kvp::HWND) {});
    KV_TrackPopupMenu(menu, kvp::TPM_RETURNCMD, 10, 10, 0, owner, nullptr);
  }
  // Checked first because a value still at 0 would also differ from the owner's procedure, and the
  // next check would then pass without the message ever having arrived.
  EXPECT_NE(atInit, 0);
  EXPECT_NE(atInit, own) << "hooked while the popup is open";
  EXPECT_EQ(atUninit, own) << "its own procedure is back when the popup closes";
  EXPECT_EQ(measuredByOwner, 0) << "the hook measured the owner-drawn item";
  EXPECT_NE(record_at(menu, 0), nullptr);
  KV_DestroyMenu(menu);
  usr::destroy_window(owner);
}

}  // namespace

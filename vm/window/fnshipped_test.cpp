// The window layer as libkvvm.so ships it: the version refusal through the
// message box with the library's own text, and a run's start and stop with
// the real neighbours (OLE of the thread, the three-dimensional look).
#include <dlfcn.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/user/winevent.h"
#include "platform/com/classobj.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/ui/input.h"
#include "platform/user/oleinit.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/typedef/tdtrigevent.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnradio.h"
#include "vm/window/fnres.h"
#include "vm/window/fntestapi.h"

namespace {

TEST(ShippedWindowLayer, TheEntriesComeFromTheLibrary) {
  for (const char* name : {"FN_Init", "FN_Uninit", "FN_MinimumVersion", "FN_GetDataStoreHWNDUsage", "FN_FieldGetDS",
                           "FN_FieldGetCtl", "FN_FieldGetRP", "FN_FieldGetMN", "FN_FieldGetUO", "FN_FieldGetWN",
                           "FN_FieldGetAppString", "FN_FieldGetEnhancedMN", "FN_ConvertUnits"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

// The TrigEvent table and the system types that the window layer reads are
// the ones the build made from the catalogue, inside the library; so are the
// menu lists, the write-backs and the window procedures.
TEST(ShippedWindowLayer, TheCataloguesTablesAndTheMenuAndWriteBackEntriesAreInTheLibrary) {
  for (const char* name : {"td_trig_events", "td_system_type", "FN_MenuFree", "FN_MenuAttach", "FN_WndMenuMessage",
                           "FN_MenuNextCommandId", "FN_WndSyncPosition", "FN_CtlSyncCheck", "FN_CtlNotifyIfModified",
                           "FN_WndProc", "FN_WndAnimationFlags", "FN_WndOpen", "FN_WndOpenSheet", "FN_WndCreated",
                           "FN_WindowWnd", "FN_CtlKindProc", "FN_CheckBoxWnd", "FN_RowpaneWnd", "FN_UserCustomWnd",
                           "FN_CtlCommonProc", "FN_CtlCommonBody", "FN_CtlNavigateKey", "FN_CtlMnemonicKey", "FN_RadioBuildGroups", "FN_DragBegin", "FN_DragIsAuto", "FN_WndSetMicroHelp", "FN_HelpWnd", "FN_WndCreateMicroHelp"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
  std::uint32_t count = 0;
  ASSERT_NE(td_trig_events(&count), nullptr);
  EXPECT_EQ(count, 699u);
  EXPECT_EQ(td_system_type(u"DragObject"), 0x407D);
  EXPECT_EQ(td_system_type(u"rpobject"), 0x40A0);
  EXPECT_EQ(td_system_type(u"keycode"), 0x4009);  // the key of the key events
  EXPECT_EQ(td_system_type(u"nosuchtype"), 0);
}

// The neighbours that the attribute updates reach by name are linked into
// the library: the tab control's pages, the menu layer, the toolbar
// manager, the views' sorts, the embedded-SQL runtime and the pipeline's
// definition.
TEST(ShippedWindowLayer, TheAttributeUpdatesReachTheirNeighboursInTheLibrary) {
  for (const char* name : {"FN_FieldUpdate", "FN_TabUpdatePage", "FN_TabResize", "FN_TabSetCurSel",
                           "FN_TabCreatePendingPages", "FN_MenuShowItem", "FN_MenuEnableItem", "FN_ToolBarShowText",
                           "FN_ToolBarTextMode", "FN_ToolBarShowTips", "FN_ToolBarTipsMode", "rtdb_find_trans_entry",
                           "rtdb_reset_autocommit", "FN_PipeLoadDefinition", "FN_ListViewSort", "FN_TreeViewSortAll",
                           "FN_ToolBarWindowShow", "FN_ToolBarUpdateMenuItem", "FN_ToolBarSetFloatTitle"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

// What opening and closing windows reach by weak reference is linked into
// the library: the drag's end, the toolbar sets of sheets and their
// renderers.
TEST(ShippedWindowLayer, OpeningAndClosingReachTheirNeighboursInTheLibrary) {
  for (const char* name : {"FN_DragEnd", "FN_ToolSetDestroy", "FN_ToolSetActivate", "FN_ToolBarMakeRenderer",
                           "FN_ToolBarSwapRenderer", "FN_ToolBarFromMenu", "FN_ToolBarFromWnd"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

// The accessibility handlers behind WM_GETOBJECT are the library's own.
TEST(ShippedWindowLayer, TheAccessibilityHandlersAreInTheLibrary) {
  for (const char* name : {"FN_CtlGetAccessible", "FN_RowpaneGetAccessible", "FN_AccessibleErrorBox"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
  // Without a record nothing is asked of the accessibility service.
  using Handler = std::int32_t (*)(kvp::HWND, kvp::LPARAM);
  auto handler = reinterpret_cast<Handler>(::dlsym(RTLD_DEFAULT, "FN_CtlGetAccessible"));
  EXPECT_EQ(handler(nullptr, kvp::OBJID_CLIENT), 0);
}

// The library's common control handling is the real one: Tab is taken even
// without a tab chain, and the record goes with the window.
TEST(ShippedWindowLayer, TheCommonControlHandlingTakesTabAndReleasesTheRecord) {
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"FnShippedCommon";
  ASSERT_NE(kvp::usr::register_class(wc), 0);
  kvp::HWND parent = kvp::usr::create_window(0, u"FnShippedCommon", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                             nullptr);
  kvp::HWND w = kvp::usr::create_window(0, u"FnShippedCommon", u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                        nullptr, nullptr);
  CTLDATA r{};
  r.classId = FN_CLASS_SINGLELINEEDIT;
  r.hwnd = w;
  kvp::usr::set_prop(w, kCtlDataProperty, &r);
  EXPECT_EQ(FN_CtlCommonProc(w, kvp::WM_KEYDOWN, 0x09, 0), 1);
  EXPECT_EQ(FN_CtlCommonProc(w, kvp::WM_NCDESTROY, 0, 0), 0);
  EXPECT_EQ(kvp::usr::get_prop(w, kCtlDataProperty), nullptr);
  kvp::usr::destroy_window(parent);
}

// A shown top-level window of a plain class and a shown child of it at a
// height, both of the same class.
kvp::HWND plain_window(const char16_t* className) {
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = className;
  kvp::usr::register_class(wc);
  return kvp::usr::create_window(0, className, u"", kvp::WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
}
kvp::HWND plain_child(kvp::HWND parent, std::int32_t y) {
  return kvp::usr::create_window(0, kvp::usr::get_class_name(parent).c_str(), u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0,
                                 y, 20, 20, parent, nullptr, nullptr, nullptr);
}

// The library's radio groups and "&" letters are the real ones: arrows move
// within a group worked out from the buttons, a letter finds its button.
TEST(ShippedWindowLayer, ArrowsAndLettersMoveTheFocusThroughTheRealRadioGroups) {
  kvp::HWND parent = plain_window(u"FnShippedRadio");
  ASSERT_NE(parent, nullptr);
  CTLDATA window{};
  window.classId = FN_CLASS_WINDOW;
  window.hwnd = parent;
  kvp::usr::set_prop(parent, kCtlDataProperty, &window);
  CTLDATA radios[2]{};
  std::uintptr_t groups[2][6]{};
  char16_t second[] = u"&Beta";
  for (int i = 0; i < 2; ++i) {
    CTLDATA& r = radios[i];
    r.classId = FN_CLASS_RADIOBUTTON;
    r.y = 30 * i;
    r.runData = groups[i];
    r.hwnd = plain_child(parent, r.y);
    kvp::usr::set_prop(r.hwnd, kCtlDataProperty, &r);
  }
  radios[1].text = second;
  window.firstChild = &radios[0];
  radios[0].nextSibling = &radios[1];
  FN_RadioBuildGroups(parent);
  kvp::usr::set_focus(radios[0].hwnd);
  EXPECT_EQ(FN_CtlCommonProc(radios[0].hwnd, kvp::WM_KEYDOWN, kvp::VK_DOWN, 0), 1);
  EXPECT_EQ(kvp::usr::get_focus(), radios[1].hwnd);
  kvp::usr::set_focus(radios[0].hwnd);
  EXPECT_EQ(FN_CtlCommonProc(radios[0].hwnd, kvp::WM_CHAR, 'B', 0), 1);
  EXPECT_EQ(kvp::usr::get_focus(), radios[1].hwnd);
  kvp::usr::destroy_window(parent);
}

// The library's common handling starts a drag of a control that drags
// itself on a press, holding the capture, and cancels it on WM_CANCELMODE.
TEST(ShippedWindowLayer, APressStartsTheRealDragAndCancelModeEndsIt) {
  kvp::HWND parent = plain_window(u"FnShippedDrag");
  ASSERT_NE(parent, nullptr);
  kvp::HWND w = plain_child(parent, 0);
  CTLDATA r{};
  r.classId = FN_CLASS_COMMANDBUTTON;
  r.kind = 1;
  r.dragAuto = 1;
  r.hwnd = w;
  kvp::usr::set_prop(w, kCtlDataProperty, &r);
  EXPECT_EQ(FN_CtlCommonProc(w, kvp::WM_LBUTTONDOWN, 0, (5 << 16) | 5), 1);
  EXPECT_EQ(kvp::usr::get_capture(), w);
  EXPECT_EQ(FN_CtlCommonProc(w, kvp::WM_CANCELMODE, 0, 0), 0);
  EXPECT_EQ(kvp::usr::get_capture(), nullptr);
  kvp::usr::destroy_window(parent);
}

// The micro-help bar's default text is the library's string 310.
TEST(ShippedWindowLayer, TheDefaultMicroHelpTextIsInTheLibrarysTable) {
  void* self = kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_MinimumVersion));
  char16_t text[32] = {};
  ASSERT_GT(kvp::res::load_string(static_cast<kvp::HMODULE>(self), 310, text, 32), 0);
  EXPECT_EQ(std::u16string(text), u"Ready");
}

TEST(ShippedWindowLayer, SystemsBelowVersionFourOrOutsideTheFamilyAreRefused) {
  std::vector<kvp::usr::MessageBoxRecord> shown;
  kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord& r) {
    shown.push_back(r);
    return 1;
  });
  void* self = kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_MinimumVersion));
  const struct {
    std::uint32_t version;
    std::int32_t result;
  } cases[] = {{0x80000004u, 0}, {0x00000003u, 0}, {0x00000004u, 1}, {0x00000A04u, 1}, {0x00000005u, 1},
               {0x1DB10106u, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    shown.clear();
    kvp::kernel::set_version(c.version);
    EXPECT_EQ(FN_MinimumVersion(self), c.result);
    ASSERT_EQ(shown.size(), c.result ? 0u : 1u);
    if (!c.result) {
      EXPECT_EQ(shown[0].text, u"Microsoft Windows NT version 4.0 or greater\r\n is required for execution");
      EXPECT_EQ(shown[0].caption, kvp::kernel::module_path(self).substr(0, 127));
      EXPECT_EQ(shown[0].flags, kvp::MB_ICONHAND);
    }
  }
  kvp::kernel::set_version(0);
  kvp::usr::set_message_box_responder(nullptr);
}

TEST(ShippedWindowLayer, ARunStartsOleAndTheClassesAndStopsThem) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* session = ob_mgr_init(nullptr, storage);
  ASSERT_NE(session, nullptr);
  FnTaskState* state = FN_Init(session, storage, nullptr, 1);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(kvp::usr::find_atom(u"CTLDATA"), 0);
  // The thread's OLE was started by the run: a second start counts on it.
  EXPECT_EQ(kvp::usr::ole_initialize(), 1);
  kvp::usr::ole_uninitialize();
  FN_Uninit(session);
  EXPECT_EQ(kvp::usr::find_atom(u"CTLDATA"), 0);
  ob_mgr_terminate(session);
  kvstg_end(storage);
}

// An executable run's window layer registers the test-automation class
// objects of the library only when "EnableTestAPI" says so, and revokes
// them when it stops.
TEST(ShippedWindowLayer, TheTestAutomationClassesFollowTheSettingAndTheRun) {
  char folder[] = "/tmp/fn_shipped_registry_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  kvp::reg::set_registry_folder(std::u16string(dir.begin(), dir.end()));
  auto creatable = [] {
    void* out = nullptr;
    const kvp::HRESULT hr = kvp::com::co_create_instance(kvvm::fn::CLSID_KVTestObject, nullptr,
                                                         kvp::CLSCTX_INPROC_SERVER, kvp::IID_IDispatch, &out);
    if (out) static_cast<kvp::IUnknown*>(out)->Release();
    return hr == kvp::S_OK;
  };
  struct Case {
    bool set;
    std::uint32_t value;
    bool registers;
  };
  for (const Case& c : {Case{false, 0, false}, Case{true, 0, false}, Case{true, 1, true}}) {
    if (c.set) {
      kvp::HKEY key = kvp::HKEY_NULL;
      ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_CURRENT_USER, u"Software\\Halcyra\\Kyvanestrand\\12.0", 0,
                                     kvp::KEY_ALL_ACCESS, &key, nullptr),
                0);
      ASSERT_EQ(kvp::reg::set_value(key, u"EnableTestAPI", kvp::REG_DWORD, &c.value, 4), 0);
      kvp::reg::close_key(key);
    }
    kvstg_context* storage = kvstg_begin(0);
    ob_this* session = ob_mgr_init(nullptr, storage);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(FN_Init(session, storage, nullptr, 0), nullptr);
    EXPECT_EQ(creatable(), c.registers) << c.set << " " << c.value;
    FN_Uninit(session);
    EXPECT_FALSE(creatable()) << "the stop revokes them";
    ob_mgr_terminate(session);
    kvstg_end(storage);
  }
  kvp::reg::set_registry_folder(u"");
  std::filesystem::remove_all(dir);
}

// Control creation in the library takes its brushes from the task's
// resource list.
// A session of the library's object manager with window-layer state.
struct LibrarySession {
  LibrarySession() : storage(kvstg_begin(0)), session(ob_mgr_init(nullptr, storage)) {
    state.storage = storage;
    if (session) session->windowState = &state;
  }
  ~LibrarySession() {
    if (session) {
      session->windowState = nullptr;
      ob_mgr_terminate(session);
    }
    kvstg_end(storage);
  }
  kvstg_context* storage;
  ob_this* session;
  FnTaskState state{};
};

TEST(ShippedWindowLayer, ControlResourcesComeFromTheTasksList) {
  LibrarySession ls;
  ob_this* session = ls.session;
  ASSERT_NE(session, nullptr);
  FnTaskState& state = ls.state;
  CTLDATA r{};
  r.classId = FN_CLASS_SINGLELINEEDIT;
  r.backColor = 0x00FF00;
  r.font.lfHeight = -1;
  FN_CtlResCreate(session, &r);
  ASSERT_NE(r.hBackBrush, nullptr);
  EXPECT_EQ(FN_ResCreateBrush(session, 0x00FF00), r.hBackBrush);  // shared, count 2
  EXPECT_EQ(FN_ResRelease(session, r.hBackBrush), 1);
  EXPECT_EQ(FN_ResRelease(session, r.hBackBrush), 1);
  EXPECT_EQ(state.resourceList, nullptr);
}

// An attribute that needs a new window reaches the library's own
// re-creation: the record gets a new list box in place of the old one.
TEST(ShippedWindowLayer, AControlIsRecreatedByTheLibrary) {
  LibrarySession ls;
  ob_this* session = ls.session;
  ASSERT_NE(session, nullptr);
  kvp::HWND parent = plain_window(u"FnShippedRecreate");
  kvp::HWND old = kvp::usr::create_window(0, u"listbox", u"", kvp::WS_CHILD, 0, 0, 50, 50, parent, nullptr, nullptr,
                                          nullptr);
  CTLDATA r{};
  r.classId = FN_CLASS_LISTBOX;
  r.hwnd = old;
  kvp::usr::set_prop(old, kCtlDataProperty, &r);
  EXPECT_EQ(FN_CtlRecreate(session, old), 1);
  EXPECT_FALSE(kvp::usr::is_window(old));
  ASSERT_NE(r.hwnd, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(r.hwnd), u"ListBox");
  EXPECT_EQ(kvp::usr::get_parent(r.hwnd), parent);
  FN_CtlFree(session, &r);
  kvp::usr::destroy_window(parent);
}

// The resource exports and the stock pictures, icons, pointers and texts
// that they load are the library's own.
TEST(ShippedWindowLayer, TheStockResourcesAreTheLibrarys) {
  for (const char* name : {"FN_ColorToRGB", "FN_ResCreateBitmap", "FN_ResRelease", "FN_ResGetBitmapID",
                           "FN_ResGetBitmapTable", "FN_ResLoadCursor"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
  void* self = kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_ResGetBitmapID));
  std::int32_t stock = 0;
  std::uint32_t trans = 0;
  kvp::HBITMAP open = FN_ResLoadBitmap(nullptr, nullptr, u"Open!", &stock, &trans, 0, 1);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(stock, 1);
  kvp::gdi::delete_object(open);
  EXPECT_NE(FN_ResLoadCursor(nullptr, nullptr, u"HyperLink!", &stock, 0), nullptr);
  EXPECT_NE(kvp::gdi::load_icon(static_cast<kvp::HMODULE>(self), kvp::gdi::make_int_resource(300)), nullptr);
  char16_t text[32] = {};
  EXPECT_GT(kvp::res::load_string(static_cast<kvp::HMODULE>(self), 325, text, 32), 0);
  EXPECT_EQ(std::u16string(text), u"Kyvanestrand");
  EXPECT_GT(kvp::res::load_string(static_cast<kvp::HMODULE>(self), 310, text, 32), 0);
  EXPECT_EQ(std::u16string(text), u"Ready");
}

}  // namespace

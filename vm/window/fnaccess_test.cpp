// Accessibility of the runtime's controls: a native control's standard
// object annotated once through the accessibility library (a logging
// stand-in), the Rowpane control's object and its ini switch, and the error
// boxes, once per run and text.
#include "vm/window/fnaccess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "base/install/install.h"
#include "platform/acc/acc.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnevtseams.h"

namespace {

using namespace kvp;

class ControlAccessibility : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // A registry of this process's own: the class registration is not
    // shared with tests running beside it.
    registry_ = kvp::testing::make_scratch_folder("kvacc-reg-");
    ASSERT_FALSE(registry_.empty());
    const std::string folder = registry_.string();
    reg::set_registry_folder(std::u16string(folder.begin(), folder.end()));
    // The ini switch in a file of this process's own too: the program's ini
    // file is shared with the other cases of this suite, which ctest runs at
    // the same time and whose tear-down removes the switch.
    ini_ = file::from_host_path(folder + "/kv.ini").value_or(u"");
    ASSERT_FALSE(ini_.empty());
    FDCC_New_INI_Installed(ini_.c_str());
    ASSERT_GE(com::co_initialize(nullptr), 0);
    dl::set_library_double(u"oleacc.dll", KV_OLEACC_LIBRARY);
    dl::set_library_double(u"kvacc120.dll", KV_ACC_FAKE);
    dl::set_library_double(u"kvpane.dll", KV_ACC_FAKE);
    fake_ = dl::load_library(u"kvacc120.dll");
    ASSERT_NE(fake_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(dl::get_proc_address(fake_, "KvAccFake_Log"));
    reinterpret_cast<void (*)()>(dl::get_proc_address(fake_, "KvAccFake_Clear"))();
    register_services(true);
    usr::clear_message_box_log();
    kvvm::fn::accessible_setting_reset();
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = [](HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_window_proc(w, m, wp, lp); };
      wc.className = u"FnAccNative";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    parent_ = make(u"FnAccNative", nullptr, 0, 0);
  }
  void TearDown() override {
    // What the Rowpane's WM_DESTROY would let go.
    for (HWND w : rowpanes_) {
      CTLDATA* r = FN_GetCtlData(w);
      if (r && r->accessible) static_cast<IUnknown*>(r->accessible)->Release();
      if (r) r->accessible = nullptr;
    }
    TaskTest::TearDown();
    FN_AccessibleServiceRelease(&state_);
    register_services(false);
    OS_UtilPutProfStr(u"Row Pane", u"ACCESSIBILITY", nullptr);
    kvvm::fn::accessible_setting_reset();
    dl::free_library(fake_);
    dl::clear_library_doubles();
    com::co_uninitialize();
    reg::set_registry_folder(u"");
    FDCC_New_INI_Installed(u"");
    std::filesystem::remove_all(registry_);
  }
  static void register_services(bool on) {
    HMODULE oleacc = dl::load_library(u"oleacc.dll");
    ASSERT_NE(oleacc, nullptr);
    auto fn = reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(oleacc, on ? "DllRegisterServer" : "DllUnregisterServer"));
    ASSERT_EQ(fn(), S_OK);
    dl::free_library(oleacc);
  }
  // A native control with the runtime's procedure of its class in front.
  HWND control(std::uint32_t classId, const char16_t* text) {
    HWND c = usr::create_window(0, u"FnAccNative", text, WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, parent_, nullptr,
                                nullptr, nullptr);
    windows_.push_back(c);
    objects_.push_back(std::make_unique<fntest::Object>());
    CTLDATA* r = attach(classId, objects_.back().get(), c, parent_);
    FN_CtlSubclass(s_, r);
    return c;
  }
  HWND rowpane() {
    HWND c = control(FN_CLASS_ROWPANE, u"");
    rowpanes_.push_back(c);
    return c;
  }
  std::string log() const { return log_(); }
  static std::u16string name_of(HWND w) {
    IAccessible* object = nullptr;
    if (acc::accessible_object_from_window(w, static_cast<std::uint32_t>(OBJID_CLIENT), IID_IAccessible,
                                           reinterpret_cast<void**>(&object)) != S_OK)
      return u"(none)";
    BSTR name = nullptr;
    object->get_accName(child_id(0), &name);
    std::u16string out = name ? std::u16string(name, ole::sys_string_len(name)) : u"";
    ole::sys_free_string(name);
    object->Release();
    return out;
  }
  static std::vector<std::u16string> boxes() {
    std::vector<std::u16string> out;
    for (const auto& b : usr::message_box_log()) {
      EXPECT_EQ(b.caption, u"Kyvanestrand Accessibility Error");
      EXPECT_EQ(b.flags, MB_ICONHAND | MB_TASKMODAL);
      EXPECT_EQ(b.owner, nullptr);
      out.push_back(b.text);
    }
    return out;
  }

  std::filesystem::path registry_;
  std::u16string ini_;
  HMODULE fake_ = nullptr;
  const char* (*log_)() = nullptr;
  HWND parent_ = nullptr;
  std::vector<HWND> rowpanes_;
  std::vector<std::unique_ptr<fntest::Object>> objects_;
};

TEST_F(ControlAccessibility, ANativeControlIsAnnotatedOnceAndOnlyForItsClientObject) {
  HWND button = control(FN_CLASS_COMMANDBUTTON, u"OK");
  // OBJID_WINDOW and other ids leave the control alone.
  usr::send_message(button, WM_GETOBJECT, 0, OBJID_WINDOW);
  usr::send_message(button, WM_GETOBJECT, 0, -3);
  EXPECT_EQ(FN_GetCtlData(button)->accessibleMade, 0u);
  EXPECT_EQ(log(), "");

  // The client's request reaches the native control with the server
  // registered: the standard object answers the server's name and role.
  EXPECT_EQ(name_of(button), u"Annotated OK");
  EXPECT_EQ(FN_GetCtlData(button)->accessibleMade, 1u);
  EXPECT_EQ(acc::annotation_count(), 4u);  // name, description, role, keyboard shortcut
  EXPECT_EQ(name_of(button), u"Annotated OK");
  EXPECT_EQ(log(), "server for services\nname\nname\n");  // a second request registers nothing new
  EXPECT_EQ(acc::annotation_count(), 4u);

  IAccessible* object = nullptr;
  ASSERT_EQ(acc::accessible_object_from_window(button, static_cast<std::uint32_t>(OBJID_CLIENT), IID_IAccessible,
                                               reinterpret_cast<void**>(&object)),
            S_OK);
  Variant role{};
  EXPECT_EQ(object->get_accRole(child_id(0), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
  BSTR shortcut = nullptr;
  EXPECT_EQ(object->get_accKeyboardShortcut(child_id(0), &shortcut), S_FALSE);  // the server has none
  object->Release();
  EXPECT_TRUE(boxes().empty());

  // The registration goes with the window.
  FN_WndDetach(s_, button);
  usr::destroy_window(button);
  windows_.erase(std::find(windows_.begin(), windows_.end(), button));
  EXPECT_EQ(acc::annotation_count(), 0u);
  EXPECT_NE(log().find("server released"), std::string::npos);
}

TEST_F(ControlAccessibility, FailuresShowTheirTextOncePerRun) {
  const struct {
    const char* library;  // the accessibility library, null: the stand-in
    bool registered;      // the property services class
    const char16_t* text;
  } cases[] = {
      {"/nonexistent/libkvacc120.so", true,
       u"Error loading library.\nPlease check whether Kyvanestrand Accessibility library can be located in the path."},
      {KV_OLEACC_LIBRARY, true, u"Error loading Kyvanestrand GraphicObject Accessibility PropServer object."},
      {nullptr, false,
       u"Error creating Accessibility PropServer.\nPossible reason: OLEACC not registered. Run regsvr32 oleacc.dll."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library ? c.library : "stand-in");
    FN_AccessibleServiceRelease(&state_);
    state_.accessibleBoxes = 0;
    usr::clear_message_box_log();
    if (c.library) dl::set_library_double(u"kvacc120.dll", std::string(c.library));
    register_services(c.registered);
    HWND first = control(FN_CLASS_COMMANDBUTTON, u"A");
    HWND second = control(FN_CLASS_SINGLELINEEDIT, u"B");
    for (HWND w : {first, first, second}) {
      EXPECT_EQ(FN_CtlGetAccessible(w, OBJID_CLIENT), 0);
      EXPECT_EQ(FN_GetCtlData(w)->accessibleMade, 0u);  // the next request tries again
    }
    EXPECT_EQ(boxes(), std::vector<std::u16string>{c.text});
    dl::set_library_double(u"kvacc120.dll", KV_ACC_FAKE);
    register_services(true);
  }
}

TEST_F(ControlAccessibility, ARowpaneHandsOutItsObjectUnlessTheIniSwitchesItOff) {
  HWND grid = rowpane();
  const LRESULT answer = usr::send_message(grid, WM_GETOBJECT, 0, OBJID_CLIENT);
  ASSERT_GT(answer, 0);
  IAccessible* object = nullptr;
  ASSERT_EQ(acc::object_from_lresult(answer, IID_IAccessible, 0, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(object), FN_GetCtlData(grid)->accessible);  // the record holds it
  object->Release();
  EXPECT_EQ(usr::send_message(grid, WM_GETOBJECT, 0, OBJID_WINDOW), 0);  // not the client: the native road
  EXPECT_EQ(log(), "rowpane object\n");

  EXPECT_EQ(FN_RowpaneGetAccessible(control(FN_CLASS_COMMANDBUTTON, u"x"), 0, OBJID_CLIENT, 0), 0);  // not a Rowpane

  // ACCESSIBILITY=0 in "Row Pane": 0 and no box, not even without the engine.
  OS_UtilPutProfStr(u"Row Pane", u"ACCESSIBILITY", u"0");
  kvvm::fn::accessible_setting_reset();
  dl::set_library_double(u"kvpane.dll", std::string("/nonexistent/libkvpane.so"));
  HWND off = rowpane();
  EXPECT_EQ(usr::send_message(off, WM_GETOBJECT, 0, OBJID_CLIENT), 0);
  EXPECT_TRUE(boxes().empty());

  // Switched on again, a missing engine library: text 1202 under 1200, once.
  OS_UtilPutProfStr(u"Row Pane", u"ACCESSIBILITY", u"1");
  kvvm::fn::accessible_setting_reset();
  FN_AccessibleServiceRelease(&state_);
  EXPECT_EQ(usr::send_message(off, WM_GETOBJECT, 0, OBJID_CLIENT), 0);
  EXPECT_EQ(usr::send_message(off, WM_GETOBJECT, 0, OBJID_CLIENT), 0);
  EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Error loading library.\nPlease check whether Kyvanestrand "
                                                 u"Accessibility library can be located in the path."});
}

TEST_F(ControlAccessibility, TheWindowLayersDefaultsAreTheseHandlers) {
  const kvvm::fn::EvtSeams& d = kvvm::fn::default_evt_seams();
  EXPECT_EQ(d.rowpane_accessible, &FN_RowpaneGetAccessible);
  HWND edit = control(FN_CLASS_SINGLELINEEDIT, u"E");
  d.get_accessible(edit, OBJID_CLIENT);
  EXPECT_EQ(FN_GetCtlData(edit)->accessibleMade, 1u);
}

}  // namespace

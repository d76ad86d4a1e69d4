// Ink controls created in their container window by the second build: the
// hook replaces the hosting's procedure once, and messages the host does
// not handle reach the container's own procedure.
#include "engine/hostbuild/rpinkhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/controls/ink/testing/fake_ink.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/hooks.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;

// A number from the range Windows leaves to window classes, so only container_proc gives it a
// meaning.
constexpr std::uint32_t kProbe = WM_USER + 7;
std::vector<std::uint32_t> g_seen;

// Answers the probe with 42 and records it, so a test can tell from the result and from g_seen
// that a message came all the way to the container's own procedure.
LRESULT container_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kProbe) {
    g_seen.push_back(m);
    return 42;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

// Gives each test a visible container window, COM and a registry on a scratch drive. The ink class
// is not registered until a test calls serve_ink_picture, so the failing case needs no further
// preparation.
class InkHosting : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    com::co_initialize(nullptr);
    drive_.use_for_registry();
    kvp::testing::register_test_class(u"KVInkContainer", container_proc);
    container_ = usr::create_window(0, u"KVInkContainer", u"", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                    nullptr);
    g_seen.clear();
  }
  void TearDown() override {
    // The window goes first, while COM and the class object are still there for whatever its
    // hosted control does as it is destroyed. A cookie of 0 means no class object was registered.
    usr::destroy_window(container_);
    if (cookie_) com::co_revoke_class_object(cookie_);
    reg::set_registry_folder(u"");
    com::co_uninitialize();
    WindowTest::TearDown();
  }
  // Writes both directions of the registration: class to name, which rpInkHostCreateControl looks
  // up, and name to class, which leads from the name it passes on back to the class. A GUID's text
  // takes 38 characters and a terminator, so 40 units hold it.
  void serve_ink_picture() {
    char16_t text[40];
    com::string_from_guid2(CLSID_InkPicture, text, 40);
    set_text(u"CLSID\\" + std::u16string(text) + u"\\ProgID", u"msinkaut.InkPicture");
    set_text(u"msinkaut.InkPicture\\CLSID", text);
    ASSERT_EQ(com::co_register_class_object(CLSID_InkPicture, &factory_, CLSCTX_INPROC_SERVER, 0, &cookie_), S_OK);
  }
  static void set_text(const std::u16string& key, const std::u16string& value) {
    HKEY k{};
    ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr), 0);
    // The size is in bytes and includes the terminator: the 19 characters of msinkaut.InkPicture
    // give (19 + 1) * 2 = 40.
    reg::set_value(k, u"", REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
    reg::close_key(k);
  }
  WNDPROC proc() const { return reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(container_, GWL_WNDPROC)); }

  kvp::testing::ScratchDrive drive_;
  kvink::testing::FakeFactory<kvink::testing::FakeInkPicture> factory_;
  std::uint32_t cookie_ = 0;
  HWND container_ = nullptr;
};

TEST_F(InkHosting, AnUnregisteredClassFailsBeforeAnythingIsSet) {
  const WNDPROC before = proc();
  IUnknown* control = nullptr;
  // Without a ProgID entry the function returns before it touches the window, which the unchanged
  // procedure and the absent property confirm.
  EXPECT_FALSE(rpInkHostCreateControl(container_, CLSID_InkPicture, &control));
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(proc(), before);
  EXPECT_EQ(usr::get_prop(container_, kRPInkHostProperty), nullptr);
}

TEST_F(InkHosting, TheHostingProcedureIsReplacedOnceAndOtherMessagesReachTheContainer) {
  serve_ink_picture();
  IUnknown* control = nullptr;
  ASSERT_TRUE(rpInkHostCreateControl(container_, CLSID_InkPicture, &control));
  ASSERT_NE(control, nullptr);
  control->Release();
  EXPECT_EQ(proc(), &InkHostWndProc);
  EXPECT_NE(usr::get_prop(container_, kRPInkHostProperty), nullptr);
  EXPECT_EQ(usr::get_prop(container_, kRPInkOriginalProcProperty), nullptr);  // only while creating
  // The 42 can come only from container_proc, so the message went through InkHostWndProc and the
  // host object and on to the procedure that hosting had replaced.
  EXPECT_EQ(usr::send_message(container_, kProbe, 0, 0), 42);
  EXPECT_EQ(g_seen, std::vector<std::uint32_t>{kProbe});
  // The hook leaves windows alone that are not being given a control, and
  // one that already runs our procedure.
  HWND other = usr::create_window(0, u"KVInkContainer", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
  const WNDPROC otherProc = reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(other, GWL_WNDPROC));
  usr::HHOOK hook = usr::set_windows_hook_ex(usr::WH_CALLWNDPROC, &InkHostCallWndProcHook, nullptr, 0);
  // Marks the container by hand as if a creation were running. Now the hook's comparison with
  // InkHostWndProc is what stops it, whereas the other window has no property and is passed over
  // before that.
  usr::set_prop(container_, kRPInkOriginalProcProperty, reinterpret_cast<void*>(&container_proc));
  usr::send_message(other, kProbe, 0, 0);
  usr::send_message(container_, kProbe, 0, 0);
  usr::unhook_windows_hook_ex(hook);
  usr::remove_prop(container_, kRPInkOriginalProcProperty);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(other, GWL_WNDPROC)), otherProc);
  EXPECT_EQ(proc(), &InkHostWndProc);
  usr::destroy_window(other);
}

}  // namespace

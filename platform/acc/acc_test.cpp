#include "platform/acc/acc.h"

#include <gtest/gtest.h>

#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/input.h"
#include "platform/user/testing/testing.h"

namespace kvp {
namespace {

class Accessibility : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    testing::register_test_class(u"kvacctest", testing::handler_proc);
  }
  HWND Window(const char16_t* text, std::uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    return usr::create_window(0, u"kvacctest", text, style, 10, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
  }
  static std::u16string Name(IAccessible* a) {
    BSTR s = nullptr;
    if (a->get_accName(child_id(CHILDID_SELF), &s) != S_OK) return u"<none>";
    std::u16string out(s);
    ole::sys_free_string(s);
    return out;
  }
};

TEST_F(Accessibility, AnObjectTravelsThroughTheLresultOnce) {
  HWND w = Window(u"Orders");
  IAccessible* object = nullptr;
  ASSERT_EQ(acc::create_std_accessible_object(w, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object)), S_OK);
  const LRESULT token = acc::lresult_from_object(IID_IAccessible, 0, object);
  ASSERT_GT(token, 0);
  EXPECT_EQ(acc::pending_lresults(), 1u);
  IDispatch* back = nullptr;
  EXPECT_EQ(acc::object_from_lresult(token, IID_IDispatch, 0, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(static_cast<void*>(back), static_cast<void*>(static_cast<IDispatch*>(object)));
  back->Release();
  EXPECT_EQ(acc::object_from_lresult(token, IID_IAccessible, 0, reinterpret_cast<void**>(&back)), E_INVALIDARG);
  EXPECT_EQ(acc::pending_lresults(), 0u);
  EXPECT_EQ(acc::lresult_from_object(IID_IAccessible, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(acc::lresult_from_object(IID_IMarshal, 0, object), E_NOINTERFACE);
  object->Release();
}

TEST_F(Accessibility, WindowsAnswerWithTheirOwnObjectOrTheStandardOne) {
  HWND plain = Window(u"Plain");
  HWND own = Window(u"Own");
  // The second window hands out the client object of the first.
  testing::set_window_handler(own, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m != WM_GETOBJECT || static_cast<std::int32_t>(lp) != OBJID_CLIENT) return std::nullopt;
    IAccessible* a = nullptr;
    acc::create_std_accessible_object(plain, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&a));
    const LRESULT r = acc::lresult_from_object(IID_IAccessible, wp, a);
    a->Release();
    return r;
  });
  IAccessible* a = nullptr;
  ASSERT_EQ(acc::accessible_object_from_window(own, static_cast<std::uint32_t>(OBJID_CLIENT), IID_IAccessible,
                                               reinterpret_cast<void**>(&a)),
            S_OK);
  EXPECT_EQ(Name(a), u"Plain");
  a->Release();
  ASSERT_EQ(acc::accessible_object_from_window(own, static_cast<std::uint32_t>(OBJID_WINDOW), IID_IAccessible,
                                               reinterpret_cast<void**>(&a)),
            S_OK);
  EXPECT_EQ(Name(a), u"Own");
  Variant role{};
  EXPECT_EQ(a->get_accRole(child_id(0), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_WINDOW);
  std::int32_t l = 0, t = 0, wd = 0, h = 0;
  EXPECT_EQ(a->accLocation(&l, &t, &wd, &h, child_id(0)), S_OK);
  EXPECT_EQ(wd, 200);
  EXPECT_EQ(h, 100);
  Variant state{};
  usr::show_window(own, SW_HIDE);
  EXPECT_EQ(a->get_accState(child_id(0), &state), S_OK);
  EXPECT_EQ(state.lVal & STATE_SYSTEM_INVISIBLE, STATE_SYSTEM_INVISIBLE);
  BSTR s = nullptr;
  EXPECT_EQ(a->get_accName(child_id(3), &s), E_INVALIDARG);
  // Once the window is gone every request fails.
  usr::destroy_window(own);
  EXPECT_EQ(a->get_accName(child_id(0), &s), E_FAIL);
  EXPECT_EQ(a->get_accRole(child_id(0), &role), E_FAIL);
  a->Release();
  EXPECT_EQ(acc::accessible_object_from_window(own, 0, IID_IAccessible, reinterpret_cast<void**>(&a)), E_INVALIDARG);
}

TEST_F(Accessibility, TheLibraryExportsTheEntryPoints) {
  HMODULE library = dl::load_library(u"oleacc.dll");
  ASSERT_NE(library, nullptr);
  for (const char* name : {"AccessibleObjectFromWindow", "CreateStdAccessibleObject", "LresultFromObject",
                           "ObjectFromLresult"})
    EXPECT_NE(dl::get_proc_address(library, name), nullptr) << name;
  using FromWindow = HRESULT (*)(HWND, std::uint32_t, REFIID, void**);
  auto from_window = reinterpret_cast<FromWindow>(dl::get_proc_address(library, "AccessibleObjectFromWindow"));
  HWND w = Window(u"Through the library");
  IAccessible* a = nullptr;
  ASSERT_EQ(from_window(w, 0, IID_IAccessible, reinterpret_cast<void**>(&a)), S_OK);
  EXPECT_EQ(Name(a), u"Through the library");
  a->Release();
  dl::free_library(library);
}

}  // namespace
}  // namespace kvp

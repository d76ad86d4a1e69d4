#include "base/controls/tooltip/tooltip.h"

#include <gtest/gtest.h>

#include "platform/gdi/syscolor.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
namespace tt = kvshared::tooltip;

class Tooltip : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::set_tooltips_hidden(true);
    tt::KVTooltip_Unregister();
    ASSERT_TRUE(tt::KVTooltip_Register());
    kvp::testing::register_test_class(u"TipHost", kvp::testing::handler_proc);
    host_ = usr::create_window(0, u"TipHost", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    tip_ = usr::create_window(0, u"KVTooltips16_100", u"", KV_TTS_ALWAYSTIP, 0, 0, 10, 10, host_, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(tip_, nullptr);
  }
  void TearDown() override {
    usr::destroy_window(tip_);
    usr::destroy_window(host_);
    tt::KVTooltip_Unregister();
    usr::set_tooltips_hidden(false);
    WindowTest::TearDown();
  }
  kvp::ToolInfo tool(std::uintptr_t id, kvp::gdi::Rect r, const char16_t* text, std::uint32_t flags = kvp::TTF_SUBCLASS) {
    kvp::ToolInfo ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = flags;
    ti.hwnd = host_;
    ti.uId = id;
    ti.rect = r;
    ti.lpszText = const_cast<char16_t*>(text);
    return ti;
  }
  bool add(kvp::ToolInfo ti) { return usr::send_message(tip_, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti)) == 1; }
  bool showing() { return usr::is_window_visible(tip_); }
  kvp::HWND host_ = nullptr, tip_ = nullptr;
};

TEST_F(Tooltip, DelaysOnTheVirtualClock) {
  kvp::testing::VirtualClock clock;
  EXPECT_EQ(tt::delays_of(tip_).initial, 750);
  EXPECT_EQ(tt::delays_of(tip_).autopop, 5000);
  EXPECT_EQ(tt::delays_of(tip_).reshow, 250);
  ASSERT_TRUE(add(tool(1, {0, 0, 100, 100}, u"first")));
  ASSERT_TRUE(add(tool(2, {100, 0, 200, 100}, u"second")));
  kvp::testing::move_to(host_, 50, 50);
  kvp::testing::pump();
  kvp::testing::advance_and_pump(700);
  EXPECT_FALSE(showing());
  kvp::testing::advance_and_pump(100);
  EXPECT_TRUE(showing());
  EXPECT_EQ(usr::get_window_text(tip_), u"first");
  // The neighbour's tip comes after the reshow delay.
  kvp::testing::move_to(host_, 150, 50);
  kvp::testing::pump();
  EXPECT_FALSE(showing());
  kvp::testing::advance_and_pump(300);
  EXPECT_TRUE(showing());
  EXPECT_EQ(usr::get_window_text(tip_), u"second");
  kvp::testing::advance_and_pump(5300);
  EXPECT_FALSE(showing());  // popped after about 5 seconds
  usr::send_message(tip_, kvp::TTM_SETDELAYTIME, kvp::TTDT_AUTOMATIC, 400);
  EXPECT_EQ(tt::delays_of(tip_).initial, 400);
  EXPECT_EQ(tt::delays_of(tip_).autopop, 4000);
  EXPECT_EQ(tt::delays_of(tip_).reshow, 400);
}

TEST_F(Tooltip, RecordsTextsAndPrefixes) {
  kvp::ToolInfo bad = tool(1, {0, 0, 10, 10}, u"x");
  bad.cbSize = 44;
  EXPECT_FALSE(add(bad));
  // The text is copied: the caller's buffer may change after adding.
  char16_t caller[] = u"Save && close";
  ASSERT_TRUE(add(tool(1, {0, 0, 100, 100}, caller)));
  caller[0] = u'X';
  char16_t out[80] = {};
  kvp::ToolInfo q = tool(1, {}, out);
  EXPECT_EQ(usr::send_message(tip_, kvp::TTM_GETTOOLINFOW, 0, reinterpret_cast<kvp::LPARAM>(&q)), 1);
  EXPECT_EQ(std::u16string(out), u"Save && close");
  // A text over 80 units is bounded.
  const std::u16string longText(200, u'w');
  ASSERT_TRUE(add(tool(2, {100, 0, 200, 100}, longText.c_str())));
  char16_t out2[80] = {};
  kvp::ToolInfo q2 = tool(2, {}, out2);
  usr::send_message(tip_, kvp::TTM_GETTEXTW, 80, reinterpret_cast<kvp::LPARAM>(&q2));
  EXPECT_EQ(std::u16string(out2).size(), 79u);

  kvp::testing::VirtualClock clock;
  kvp::testing::move_to(host_, 50, 50);
  kvp::testing::advance_and_pump(800);
  ASSERT_TRUE(showing());
  EXPECT_EQ(usr::get_window_text(tip_), u"Save & close");
  // A press hides the tip until the pointer leaves the tool.
  kvp::testing::press();
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_FALSE(showing());
  kvp::testing::advance_and_pump(1000);
  EXPECT_FALSE(showing());
}

TEST_F(Tooltip, NoPrefixAndPlacementNearTheBottom) {
  usr::set_window_long(tip_, kvp::GWL_STYLE,
                       usr::get_window_long(tip_, kvp::GWL_STYLE) | static_cast<std::int32_t>(KV_TTS_NOPREFIX));
  ASSERT_TRUE(add(tool(1, {0, 0, 400, 300}, u"a && b")));
  kvp::testing::VirtualClock clock;
  const int screenH = kvp::gdi::get_system_metrics(kvp::SM_CYSCREEN);
  usr::set_window_pos(host_, nullptr, 0, screenH - 100, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
  kvp::testing::move_to(host_, 50, 95);  // 5 pixels above the screen's bottom
  kvp::testing::advance_and_pump(800);
  ASSERT_TRUE(showing());
  EXPECT_EQ(usr::get_window_text(tip_), u"a && b");
  kvp::gdi::Rect r{};
  usr::get_window_rect(tip_, &r);
  usr::Point cursor{};
  usr::get_cursor_pos(&cursor);
  EXPECT_LT(r.bottom, cursor.y);  // above the pointer
}

TEST_F(Tooltip, RemovingASubclassKeepsALaterProcedure) {
  ASSERT_TRUE(add(tool(1, {0, 0, 100, 100}, u"tip")));
  static kvp::WNDPROC under = nullptr;
  static int seen = 0;
  under = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(host_, kvp::GWLP_WNDPROC));
  EXPECT_EQ(under, &tt::KVTooltipSubclassProc);
  auto on_top = +[](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> kvp::LRESULT {
    if (m == kvp::WM_USER + 99) ++seen;
    return usr::call_window_proc(under, w, m, wp, lp);
  };
  usr::set_window_long_ptr(host_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(on_top));
  // The tool loses TTF_SUBCLASS: the subclass is removed, but a procedure sits on top.
  kvp::ToolInfo plain = tool(1, {0, 0, 100, 100}, u"tip", 0);
  usr::send_message(tip_, kvp::TTM_SETTOOLINFOW, 0, reinterpret_cast<kvp::LPARAM>(&plain));
  EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(host_, kvp::GWLP_WNDPROC)), on_top);
  usr::send_message(host_, kvp::WM_USER + 99, 0, 0);
  EXPECT_EQ(seen, 1);  // the chain still reaches the host's own procedure through the subclass
  kvp::testing::VirtualClock clock;
  kvp::testing::move_to(host_, 50, 50);
  kvp::testing::advance_and_pump(800);
  EXPECT_FALSE(showing());  // relaying stopped
}

}  // namespace

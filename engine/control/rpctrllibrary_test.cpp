// The shipped engine library paints its report windows: rpPaintDC reaches
// the paint service through the control object, not the failing default.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/definition/rprecords.h"
#include "engine/instance/shipped_engine.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"
#include "platform/user/user.h"

namespace {

TEST(EngineLibraryPaint, ReportWindowsPaintTheirBands) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto compile = engine.compile;
  auto create = engine.create;
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  ASSERT_TRUE(compile && create && paint);
  char16_t error[300] = {};
  RPInstance* r = compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\nheader(height=20 color=\"255\")\ndetail(height=20)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibpaintowner");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  kvp::gdi::test_support::Canvas canvas(100, 50);
  EXPECT_EQ(paint(window, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(50, 10), 0x0000FFu);  // the header band's colour
  EXPECT_EQ(canvas.at(50, 40), 0xFFFFFFu);
  kvp::usr::destroy_window(parent);
}

}  // namespace

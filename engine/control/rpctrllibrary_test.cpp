// The shipped engine library paints its report windows: rpPaintDC reaches
// the paint service through the control object, not the failing default.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/definition/rprecords.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"
#include "platform/user/user.h"

namespace {

TEST(EngineLibraryPaint, ReportWindowsPaintTheirBands) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto compile = reinterpret_cast<RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t)>(
      dlsym(library, "rpCompile"));
  auto create = reinterpret_cast<void* (*)(void*, const char16_t*, std::uint32_t, std::int32_t, std::int32_t,
                                           std::int32_t, std::int32_t, void*, std::int32_t, void*, RPInstance*)>(
      dlsym(library, "rpCreateWindow"));
  auto paint = reinterpret_cast<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>(dlsym(library, "rpPaintDC"));
  ASSERT_TRUE(compile && create && paint);
  char16_t error[300] = {};
  RPInstance* r = compile(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                          u"rowpane(units=1)\nheader(height=20 color=\"255\")\ndetail(height=20)\n",
                          error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"kvlibpaintowner";
  kvp::usr::register_class(wc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvlibpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                             nullptr, nullptr, nullptr, nullptr);
  void* window = create(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, parent, 1, nullptr, r);
  ASSERT_NE(window, nullptr);
  kvp::gdi::test_support::Canvas canvas(100, 50);
  EXPECT_EQ(paint(window, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(50, 10), 0x0000FFu);  // the header band's colour
  EXPECT_EQ(canvas.at(50, 40), 0xFFFFFFu);
  kvp::usr::destroy_window(parent);
  dlclose(library);
}

}  // namespace

// The three-dimensional page view of report windows over the stand-in of
// the outside chart library, which logs every viewport call: building the
// pages, the scene, the mouse that moves the view, size changes and the
// window without the library.
#include "engine/styles/rpviewport3dview.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/graph/bgr3d.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/styles/rpviewport3d.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"

namespace {

using namespace window_fixture;

// The stand-in's log, one call a line, and its test controls.
struct Fake {
  Fake() {
    kvp::HMODULE m = kvp::dl::load_library(u"kvD3DCHART120.dll");
    module = m;
    log = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(m, "kvd3d_fake_log"));
    clear = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(m, "kvd3d_fake_clear"));
    underMouse = reinterpret_cast<void (*)(std::int32_t)>(kvp::dl::get_proc_address(m, "kvd3d_fake_set_page_under_mouse"));
  }
  ~Fake() {
    if (module) kvp::dl::free_library(module);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(log ? log() : "");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The lines that begin with a call's name.
  std::vector<std::string> Calls(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.rfind(name, 0) == 0) out.push_back(l);
    return out;
  }
  kvp::HMODULE module = nullptr;
  const char* (*log)() = nullptr;
  void (*clear)() = nullptr;
  void (*underMouse)(std::int32_t) = nullptr;
};

using Lines = std::vector<std::string>;

class PageView : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallViewport3D();
    rpInstallViewport3DView();
  }
  static void TearDownTestSuite() {
    rpSetViewportPainterMaker(nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    bgr3dResetLibrary();
    kvp::dl::set_library_double(u"kvD3DCHART120.dll", KV_D3D_FAKE);
    fake_ = new Fake();
    ASSERT_NE(fake_->log, nullptr);
    fake_->clear();
    fake_->underMouse(0);
  }
  void TearDown() override {
    ReportWindowTest::TearDown();
    bgr3dResetLibrary();
    delete fake_;
    kvp::dl::set_library_double(u"kvD3DCHART120.dll", std::nullopt);
  }
  // A report of one char column with 20-pixel rows and the page view's
  // settings: pages of 200 x 100 pixels (five rows each).
  RPInstance* OpenView(const std::u16string& settings, int rows) {
    const std::u16string text =
        Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
            u"retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=20 color=\"16777215\")\n"
            u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" name=a)\n"
            u"viewport3d(quality=1 pages.width=200 pages.height=100 " +
            settings + u")\n");
    return Open(text, rows, kvp::WS_VSCROLL, 300, 200);
  }
  void Paint() {
    usr::invalidate_rect(window_, nullptr, false);
    usr::update_window(window_);
  }
  // The client size as the library is told it, "WxH".
  std::string ClientSize() {
    gdi::Rect c{};
    usr::get_client_rect(window_, &c);
    return std::to_string(c.right - c.left) + "x" + std::to_string(c.bottom - c.top);
  }
  static kvp::LPARAM At(int x, int y) { return static_cast<kvp::LPARAM>((y << 16) | (x & 0xFFFF)); }
  Fake* fake_ = nullptr;
};

// Building: with the focal position 2 and the report at its start, the
// first page is blank; the others take one screen each; then the scene is
// set up page by page (the attributes evaluated for each page's number),
// the camera set and the scene rendered into the picture the window shows.
TEST_F(PageView, TheFirstPaintBuildsThePagesAndRendersTheScene) {
  RPInstance* r = OpenView(u"pages.total.visible=\"3\" pages.focal.position=\"2\" camera.distance=700 "
                           u"camera.rotation=15 camera.elevation=20 orthogonal=1 rotation.y=\"0\tv3dcurrentpage() * 10\" "
                           u"scaling.width=\"50\" transparency=\"30\"",
                           12);
  ASSERT_NE(r, nullptr);
  Paint();
  const Lines expected = {
      "CreateSession",
      "CreateViewportI 5E",
      "SetNumberOfPagesI 3",
      "GetNumberOfPagesI",
      "DisablePageI 0",
      "SetPageI 1 200x100 ink",
      "SetPageI 2 200x100 ink",
      "SetBackgroundI " + ClientSize(),
      "ResetPageTransformI 0",
      "ApplyScalingI 0 0.5 1 1",
      "ApplyRotationI 0 0 10 0",
      "ApplyTranslationI 0 0 0 0",
      "SetPageTransparencyI 0 30",
      "SetPageReflectionI 0 0",
      "ResetPageTransformI 1",
      "ApplyScalingI 1 0.5 1 1",
      "ApplyRotationI 1 0 20 0",
      "ApplyTranslationI 1 0 0 0",
      "SetPageTransparencyI 1 30",
      "SetPageReflectionI 1 0",
      "ResetPageTransformI 2",
      "ApplyScalingI 2 0.5 1 1",
      "ApplyRotationI 2 0 30 0",
      "ApplyTranslationI 2 0 0 0",
      "SetPageTransparencyI 2 30",
      "SetPageReflectionI 2 0",
      "SetCameraI 700 15 20",
      "SetOrthogonalI 1",
      "RenderI",
  };
  EXPECT_EQ(fake_->Lines(), expected);
  // The scene is what the window shows; the report keeps its own scroll
  // position, rows and client size.
  EXPECT_EQ(Shown(false).at(5, 5), 0x30A050u);
  EXPECT_EQ(r->view.scrollY, 0);
  EXPECT_EQ(r->dataTable->firstPageRow, 0);
  EXPECT_EQ(r->paintClientHeight, 200);
  // A picture already made is only copied again.
  fake_->clear();
  Paint();
  EXPECT_TRUE(fake_->Lines().empty());
}

// The mouse event named by current.page.on.click (1 left down, 2 left up,
// 3 right down, 4 right up, 5 left double click, 6 right double click)
// asks the library for the page under the pointer; the others do not.
TEST_F(PageView, OnlyTheSelectingMouseEventAsksForThePage) {
  const std::uint32_t messages[] = {kvp::WM_LBUTTONDOWN, kvp::WM_LBUTTONUP,     kvp::WM_RBUTTONDOWN,
                                    kvp::WM_RBUTTONUP,   kvp::WM_LBUTTONDBLCLK, kvp::WM_RBUTTONDBLCLK};
  for (int code = 1; code <= 6; ++code) {
    SCOPED_TRACE(code);
    ASSERT_NE(OpenView(u"current.page.on.click=" + Num(code), 3), nullptr);
    Paint();
    for (int m = 0; m < 6; ++m) {
      fake_->clear();
      usr::send_message(window_, messages[m], 0, At(40, 30));
      EXPECT_EQ(fake_->Calls("PageUnderMouseI").size(), m + 1 == code ? 1u : 0u) << "message " << messages[m];
    }
    usr::destroy_window(window_);
    window_ = nullptr;
  }
}

// Clicking the focal page does nothing; a page after it moves the view
// forwards by the difference (screens after the report's end are blank
// pages), one before it backwards (screens before its start are blank).
TEST_F(PageView, AClickedPageComesToTheFocalPosition) {
  struct Case {
    const char16_t* settings;
    int rows, page;
    Lines moves;
  } cases[] = {
      {u"pages.total.visible=\"3\" pages.focal.position=\"2\"", 30, 2, {}},
      {u"pages.total.visible=\"3\" pages.focal.position=\"2\"", 30, 0, {}},
      {u"pages.total.visible=\"3\" pages.focal.position=\"1\"", 30, 3, {"PagePushBackI", "PagePushBackI"}},
      // Thirty rows fill six screens: of screens 5 and 6 the second is past the end.
      {u"pages.total.visible=\"5\" pages.focal.position=\"1\"", 30, 3,
       {"PagePushBackI", "PagePushBackI", "DisablePageI 4"}},
      // Six rows fill two screens: the screens pushed are past the end.
      {u"pages.total.visible=\"3\" pages.focal.position=\"1\"", 6, 3,
       {"PagePushBackI", "DisablePageI 2", "PagePushBackI", "DisablePageI 2"}},
      {u"pages.total.visible=\"3\" pages.focal.position=\"2\"", 30, 1, {"PagePushFrontI", "DisablePageI 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.settings) + " page " + std::to_string(c.page));
    ASSERT_NE(OpenView(std::u16string(c.settings) + u" current.page.on.click=1", c.rows), nullptr);
    Paint();
    fake_->clear();
    fake_->underMouse(c.page);
    usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
    Lines moves;
    for (const std::string& l : fake_->Lines())
      if (l.rfind("PagePush", 0) == 0 || l.rfind("DisablePage", 0) == 0) moves.push_back(l);
    EXPECT_EQ(moves, c.moves);
    // A move renders the scene again (the press paints the window at once),
    // on the same viewport.
    EXPECT_EQ(fake_->Calls("RenderI").size(), c.moves.empty() ? 0u : 1u);
    EXPECT_TRUE(fake_->Calls("CreateViewportI").empty());
    usr::destroy_window(window_);
    window_ = nullptr;
  }
}

// After a forward move the next page's screen is the one after the last
// page: moving back again returns to the first screens (none blank).
TEST_F(PageView, MovesForwardsAndBackKeepTheScreensInStep) {
  RPInstance* r = OpenView(u"pages.total.visible=\"3\" pages.focal.position=\"2\" current.page.on.click=1 "
                           u"rotation.x=\"0\tv3dcurrentpage()\"",
                           30);
  ASSERT_NE(r, nullptr);
  Paint();
  RPViewport3D* part = rpViewport3DPart(r->report);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->currentPage, 1);
  EXPECT_EQ(part->pageCount, 3);
  // Pages show screens -1 (blank), 0 and 1; two steps forwards show 1 to 3.
  fake_->underMouse(3);
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
  EXPECT_EQ(part->currentPage, 3);
  fake_->clear();
  fake_->underMouse(1);
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
  // Screen 0 comes back to the front: a painted page, not a blank one.
  EXPECT_EQ(fake_->Calls("PagePushFrontI").size(), 1u);
  EXPECT_TRUE(fake_->Calls("DisablePageI").empty());
  EXPECT_EQ(part->currentPage, 2);
  EXPECT_EQ(r->view.scrollY, 0);
}

// With refresh.on.mouseover a new page under the mouse renders the scene
// again (the page handed to the expressions); the same page does not;
// without it the mouse never reaches the library.
TEST_F(PageView, TheMouseOverAPageRendersAgainOnlyWhenThePageChanges) {
  RPInstance* r = OpenView(u"refresh.on.mouseover=1", 3);
  ASSERT_NE(r, nullptr);
  Paint();
  fake_->clear();
  fake_->underMouse(1);
  usr::send_message(window_, kvp::WM_MOUSEMOVE, 0, At(10, 10));
  usr::update_window(window_);
  EXPECT_EQ(fake_->Calls("RenderI").size(), 1u);
  EXPECT_EQ(rpViewport3DPart(r->report)->pageUnderMouse, 1);
  fake_->clear();
  usr::send_message(window_, kvp::WM_MOUSEMOVE, 0, At(12, 10));
  usr::update_window(window_);
  EXPECT_EQ(fake_->Calls("PageUnderMouseI").size(), 1u);
  EXPECT_TRUE(fake_->Calls("RenderI").empty());
  usr::destroy_window(window_);

  ASSERT_NE(OpenView(u"refresh.on.mouseover=0", 3), nullptr);
  Paint();
  fake_->clear();
  usr::send_message(window_, kvp::WM_MOUSEMOVE, 0, At(10, 10));
  EXPECT_TRUE(fake_->Calls("PageUnderMouseI").empty());
}

// A size change destroys the viewport: the next paint builds the scene
// anew at the new size. A changed sibling (2062) only renders again.
TEST_F(PageView, AResizeRebuildsTheSceneAtTheNextPaint) {
  ASSERT_NE(OpenView(u"pages.total.visible=\"2\"", 12), nullptr);
  Paint();
  const std::string before = ClientSize();
  fake_->clear();
  usr::move_window(window_, 0, 0, 260, 150, true);
  EXPECT_EQ(fake_->Lines(), Lines{"DestroyI"});
  usr::update_window(window_);
  EXPECT_EQ(fake_->Calls("CreateViewportI").size(), 1u);
  EXPECT_EQ(fake_->Calls("SetPageI").size(), 2u);
  EXPECT_EQ(fake_->Calls("SetBackgroundI"), Lines{"SetBackgroundI " + ClientSize()});
  EXPECT_NE(ClientSize(), before);

  fake_->clear();
  usr::send_message(window_, 2062, 0, 0);
  usr::update_window(window_);
  EXPECT_TRUE(fake_->Calls("CreateViewportI").empty());
  EXPECT_EQ(fake_->Calls("RenderI").size(), 1u);
}

// Message 1372 holds the pages: they are erased but not painted, and a
// leading blank page is taken as a page.
TEST_F(PageView, HeldPagesAreTakenUnpaintedAndNoneIsDisabled) {
  ASSERT_NE(OpenView(u"pages.total.visible=\"2\" pages.focal.position=\"2\"", 12), nullptr);
  usr::send_message(window_, 1372, 0, 0);
  Paint();
  EXPECT_TRUE(fake_->Calls("DisablePageI").empty());
  EXPECT_EQ(fake_->Calls("SetPageI"), (Lines{"SetPageI 0 200x100 plain", "SetPageI 1 200x100 plain"}));
}

// Without the library the window shows only the background; the report
// itself is not painted and nothing is rendered.
TEST_F(PageView, WithoutTheLibraryOnlyTheBackgroundIsPainted) {
  bgr3dResetLibrary();
  kvp::dl::set_library_double(u"kvD3DCHART120.dll", "/nonexistent/libkvD3DCHART120.so");
  ASSERT_NE(OpenView(u"pages.total.visible=\"2\" current.page.on.click=1 refresh.on.mouseover=1", 3), nullptr);
  Paint();
  // White where the first row's text would stand.
  const gdi::Pixels p = Shown(false);
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) ink += p.at(x, y) != 0xFFFFFFu;
  EXPECT_EQ(ink, 0);
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
  usr::send_message(window_, kvp::WM_MOUSEMOVE, 0, At(40, 30));
  EXPECT_EQ(bgr3dLibrary().module, nullptr);
}

// A quality of 0 leaves the report painted as usual: the library is never
// asked.
TEST_F(PageView, QualityZeroPaintsTheReport) {
  ASSERT_NE(Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
                     u"retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=20)\n"
                     u"viewport3d(quality=0 current.page.on.click=1)\n"),
                 3, kvp::WS_VSCROLL, 300, 200),
            nullptr);
  Paint();
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, At(40, 30));
  EXPECT_TRUE(fake_->Lines().empty());
  EXPECT_EQ(bgr3dLibrary().module, nullptr);
}

}  // namespace

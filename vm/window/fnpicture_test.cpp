// Pictures and picture buttons as their windows run them: an animated
// picture steps frame by frame on timer 13, and a picture's palette is
// realized when the palette messages come.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/driver.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnowner.h"

namespace {

constexpr std::uintptr_t kAnimation = 13;
constexpr kvp::COLORREF kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// A parent that hands its children's owner drawing to the window layer, as
// a window's own procedure does.
kvp::LRESULT parent_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_DRAWITEM) return FN_OwnerDrawDispatch(w, reinterpret_cast<kvp::DrawItemStruct*>(lp));
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class Pictures : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    state_.appActive = 1;  // a running task plays animations
    folder_ = kvp::testing::make_scratch_folder("kvpictures.");
    ASSERT_FALSE(folder_.empty());
    register_class(u"FnPictureTestParent", parent_proc);
    parent_ = make(u"FnPictureTestParent", nullptr, 0, 0);
    kvp::usr::set_window_pos(parent_, nullptr, 0, 0, 200, 100, kvp::SWP_NOZORDER);
    kvp::usr::show_window(parent_, kvp::SW_SHOW);
    kvp::usr::driver::set_virtual_clock(true, 1000);
  }
  void TearDown() override {
    for (CTLDATA* r : records_) {
      kvp::HWND w = r->hwnd;
      FN_CtlFree(s_, r);
      FN_WndDetach(s_, w);
      kvp::usr::destroy_window(w);
    }
    kvp::usr::driver::set_virtual_clock(false, 0);
    kvp::gdi::set_display_settings(display_);
    TaskTest::TearDown();
    std::filesystem::remove_all(folder_);
  }

  // A picture control or a picture button showing the file, made, attached
  // and given its kind's procedure as a window's opening does.
  CTLDATA* control(std::uint32_t classId, const std::string& file, std::int32_t x) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->className = kvvm::fn::copy_text(s_, u"button");
    r->style = kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::BS_OWNERDRAW;
    r->x = x;
    r->width = 40;
    r->height = 30;
    r->font.lfHeight = -1;
    names_.push_back(std::filesystem::path(file).u16string());
    if (classId == FN_CLASS_PICTUREBUTTON) {
      auto* c = static_cast<FN_PICBUTTON_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_PICBUTTON_CREATE), nullptr));
      *c = FN_PICBUTTON_CREATE{};
      c->originalSize = 1;
      c->pictureName = names_.back().c_str();
      r->createData = c;
    } else {
      auto* c = static_cast<FN_PICTURE_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_PICTURE_CREATE), nullptr));
      *c = FN_PICTURE_CREATE{};
      c->originalSize = 1;
      c->pictureName = names_.back().c_str();
      r->createData = c;
    }
    r->runData = kvstg_alc(s_->storage, 6 * sizeof(std::uintptr_t), nullptr);
    std::memset(r->runData, 0, 6 * sizeof(std::uintptr_t));
    EXPECT_EQ(FN_CtlCreate(s_, r, parent_), 1);
    EXPECT_EQ(FN_CtlAttach(s_, r, parent_), r);
    FN_CtlSubclass(s_, r);
    records_.push_back(r);
    return r;
  }
  OS_IMAGE* picture_of(CTLDATA* r) {
    const std::uint32_t field = r->classId == FN_CLASS_PICTUREBUTTON ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE;
    return reinterpret_cast<OS_IMAGE*>(static_cast<std::uintptr_t*>(r->runData)[field]);
  }
  // The colour the control shows at the point of its client area.
  static kvp::COLORREF shown(kvp::HWND w, std::int32_t x, std::int32_t y) {
    kvp::HDC dc = kvp::gdi::get_dc(w);
    const kvp::COLORREF c = kvp::gdi::get_pixel(dc, x, y) & 0xFFFFFF;
    kvp::gdi::release_dc(w, dc);
    return c;
  }
  // Whether timer 13 of the window comes due exactly after ms (taking the
  // WM_TIMER from the queue); without a timer it never does.
  static bool due_after(kvp::HWND w, std::uint32_t ms) {
    kvp::usr::Message m{};
    kvp::usr::driver::advance_clock(ms - 1);
    if (kvp::usr::peek_message(&m, w, kvp::WM_TIMER, kvp::WM_TIMER, 0)) return false;
    kvp::usr::driver::advance_clock(1);
    return kvp::usr::peek_message(&m, w, kvp::WM_TIMER, kvp::WM_TIMER, kvp::PM_REMOVE) && m.wParam == kAnimation;
  }
  static bool never_due(kvp::HWND w) {
    kvp::usr::Message m{};
    kvp::usr::driver::advance_clock(10000);
    return !kvp::usr::peek_message(&m, w, kvp::WM_TIMER, kvp::WM_TIMER, kvp::PM_REMOVE);
  }
  // Pictures that Pillow writes: three solid frames (red, blue, green)
  // shown 50, 80 and 120 ms, played once; and one still picture.
  std::string write_gif(const char* name, bool animated) {
    const std::string path = (folder_ / name).string();
    const std::string frames = animated ? "[(255,0,0),(0,0,255),(0,255,0)]" : "[(255,0,0)]";
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; f=[Image.new('RGB',(20,16),c) for c in " +
                            frames + "]; f[0].save('" + path +
                            "', save_all=True, append_images=f[1:], duration=[50,80,120][:len(f)])\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }
  // An 8-bit bitmap of 4 x 4 pixels whose colour table holds five colours.
  std::string write_five_colour_bitmap() {
    const std::uint32_t table = 5 * 4, pixels = 4 * 4, offset = 14 + 40 + table;
    std::vector<std::uint8_t> b(offset + pixels, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    b[26] = 1;
    b[28] = 8;
    put32(34, pixels);
    put32(46, 5);
    const std::uint8_t colours[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int i = 0; i < 5; ++i) std::memcpy(&b[54 + i * 4], colours[i], 3);
    for (std::uint32_t i = 0; i < pixels; ++i) b[offset + i] = static_cast<std::uint8_t>(i % 5);
    const std::string path = (folder_ / "five.bmp").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
    return path;
  }

  std::filesystem::path folder_;
  kvp::HWND parent_ = nullptr;
  std::vector<std::u16string> names_;
  std::vector<CTLDATA*> records_;
  const kvp::gdi::DisplaySettings display_ = kvp::gdi::display_settings();
};

TEST_F(Pictures, AnAnimatedPictureStepsOnItsTimerWithEachFramesDelay) {
  const std::string gif = write_gif("three.gif", true);
  struct Case {
    const char* name;
    std::uint32_t classId;
    std::int32_t at;  // where the frame is drawn in the control
  };
  for (const Case& c : {Case{"picture", FN_CLASS_PICTURE, 0}, Case{"picture button", FN_CLASS_PICTUREBUTTON, 3}}) {
    SCOPED_TRACE(c.name);
    CTLDATA* r = control(c.classId, gif, c.classId == FN_CLASS_PICTURE ? 0 : 100);
    ASSERT_NE(picture_of(r), nullptr);
    kvp::usr::update_window(parent_);
    EXPECT_EQ(shown(r->hwnd, c.at + 5, c.at + 5), kRed) << "the first frame is drawn";
    EXPECT_TRUE(due_after(r->hwnd, 50)) << "drawing it set timer 13 with its delay";
    kvp::usr::send_message(r->hwnd, kvp::WM_TIMER, kAnimation, 0);
    EXPECT_EQ(shown(r->hwnd, c.at + 5, c.at + 5), kBlue);
    EXPECT_EQ(shown(r->hwnd, c.at + 19, c.at + 15), kBlue) << "the whole frame, at its place";
    EXPECT_TRUE(due_after(r->hwnd, 80));
    kvp::usr::send_message(r->hwnd, kvp::WM_TIMER, kAnimation, 0);
    EXPECT_EQ(shown(r->hwnd, c.at + 5, c.at + 5), kGreen);
    EXPECT_TRUE(due_after(r->hwnd, 120));
    // The one pass it plays is over: the last frame stays and no timer is set.
    kvp::usr::send_message(r->hwnd, kvp::WM_TIMER, kAnimation, 0);
    EXPECT_EQ(shown(r->hwnd, c.at + 5, c.at + 5), kGreen);
    EXPECT_TRUE(never_due(r->hwnd));
  }

  // A still picture sets no timer.
  CTLDATA* still = control(FN_CLASS_PICTURE, write_gif("still.gif", false), 50);
  kvp::usr::update_window(parent_);
  EXPECT_EQ(shown(still->hwnd, 5, 5), kRed);
  EXPECT_TRUE(never_due(still->hwnd));
}

TEST_F(Pictures, APicturesPaletteIsRealizedOnAPaletteDevice) {
  kvp::gdi::DisplaySettings palette = display_;
  palette.bitsPixel = 8;
  kvp::gdi::set_display_settings(palette);
  const std::string bitmap = write_five_colour_bitmap();
  for (std::uint32_t classId : {FN_CLASS_PICTUREBUTTON, FN_CLASS_PICTURE}) {
    SCOPED_TRACE(classId);
    CTLDATA* r = control(classId, bitmap, classId == FN_CLASS_PICTURE ? 0 : 100);
    ASSERT_NE(picture_of(r), nullptr);
    ASSERT_NE(picture_of(r)->palette, nullptr);
    kvp::usr::update_window(parent_);
    EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::WM_QUERYNEWPALETTE, 0, 0), 5);
    kvp::usr::Rect update{};
    EXPECT_TRUE(kvp::usr::get_update_rect(r->hwnd, &update, false)) << "repainted";
    kvp::usr::validate_rect(r->hwnd, nullptr);
    EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::WM_PALETTECHANGED, reinterpret_cast<kvp::WPARAM>(parent_), 0), 5)
        << "another window changed the palette";
    EXPECT_TRUE(kvp::usr::get_update_rect(r->hwnd, &update, false));
    kvp::usr::validate_rect(r->hwnd, nullptr);
    EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::WM_PALETTECHANGED, reinterpret_cast<kvp::WPARAM>(r->hwnd), 0), 0)
        << "its own change goes to the event road";
    EXPECT_FALSE(kvp::usr::get_update_rect(r->hwnd, &update, false));
  }

  // Without a picture there is nothing to realize.
  CTLDATA* empty = control(FN_CLASS_PICTUREBUTTON, (folder_ / "missing.bmp").string(), 50);
  EXPECT_EQ(picture_of(empty), nullptr);
  EXPECT_EQ(kvp::usr::send_message(empty->hwnd, kvp::WM_QUERYNEWPALETTE, 0, 0), 0);

  // On a true-colour display no entry changes and nothing is repainted.
  kvp::gdi::set_display_settings(display_);
  CTLDATA* r = records_.front();
  kvp::usr::validate_rect(r->hwnd, nullptr);
  EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::WM_QUERYNEWPALETTE, 0, 0), 0);
  kvp::usr::Rect update{};
  EXPECT_FALSE(kvp::usr::get_update_rect(r->hwnd, &update, false));
}

}  // namespace

// The task's shared resources, colour values and the stock names.
#include "vm/window/fnres.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/render/colormap.h"
#include "base/render/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "vm/window/fn_testing.h"
#include "base/controls/imagelist/imagelist.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fninit.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnresimage.h"

namespace {

using fntest::TaskTest;

// Records the fonts asked of the drawing helpers and answers a fixed dpi.
struct FontLog {
  // Holds the descriptions as they reach the drawing helper, after the height and character set
  // were worked out, so a test can compare them with what the caller passed in.
  std::vector<kvp::gdi::LogFont> made;
};
// The recording lambda captures nothing, so it finds its log through this static. The log
// therefore outlives a single test and has to be cleared for the next one.
FontLog& font_log() {
  static FontLog l;
  return l;
}

// Starts from a copy of the default table, replaces two entries and installs its own member. The
// installed table lives inside this object, so the scope must outlast the calls that go through
// the seams, and the destructor puts the defaults back before the member goes.
class ResSeamScope {
 public:
  ResSeamScope() : table_(kvvm::fn::default_res_seams()) {
    font_log().made.clear();
    table_.create_font = [](const kvp::gdi::LogFont* f) -> kvp::HFONT {
      // Recorded first, then passed on to the real helper, so tests get a true font handle that
      // can be shared, released and destroyed.
      font_log().made.push_back(*f);
      return shCreateFontIndirect(f);
    };
    // A fixed value keeps the expected font heights the same on every screen: 12 points give 12 *
    // 96 / 72 = 16 pixels, and 10 points give 13.33, rounded to 13.
    table_.screen_dpi_y = [] { return 96; };
    // The address is handed over, not a copy made here. A test that later changes an entry through
    // table() counts on the change being seen at once.
    kvvm::fn::install_res_seams(&table_);
  }
  ~ResSeamScope() { kvvm::fn::install_res_seams(nullptr); }
  kvvm::fn::ResSeams& table() { return table_; }

 private:
  kvvm::fn::ResSeams table_;
};

// Looks into the task's resource list beside the exported calls, so tests can check use counts,
// keys and ownership as well as handles. The seam scope is a member, so it is in place before
// SetUp and stays until after TearDown.
class ResTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    register_class(u"ResSeamPicture", kvp::usr::def_window_proc);
  }
  // Read from the task state at each call, because the list is made by the first acquisition and
  // goes with the last record. A pointer kept across releases could dangle.
  FnResourceList* list() { return static_cast<FnResourceList*>(state_.resourceList); }
  FnResource* find(std::int32_t kind, const void* key) { return FN_ResTableFind(list(), kind, key); }
  // Answers -1 when there is no record, which keeps "never recorded" apart from a real count.
  // Where several records share a key, it is the oldest one that is counted.
  std::int32_t count(std::int32_t kind, const void* key) {
    FnResource* r = find(kind, key);
    return r ? r->useCount : -1;
  }
  // A 32 x 32 pointer file in the temporary folder.
  std::u16string cursor_file() {
    const std::string path = ::testing::TempDir() + "res_pointer.cur";
    std::vector<std::uint8_t> image(308, 0);
    const std::uint8_t header[] = {40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 1, 0};
    std::copy(std::begin(header), std::end(header), image.begin());
    image[40 + 4] = image[40 + 5] = image[40 + 6] = 255;  // white in the palette
    // The stream is flushed and closed when the function returns, so the file is complete before
    // the caller loads it by name.
    std::ofstream f(path, std::ios::binary);
    const std::uint8_t dir[] = {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 1, 0, 1, 0, 52, 1, 0, 0, 22, 0, 0, 0};
    f.write(reinterpret_cast<const char*>(dir), sizeof dir);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return std::u16string(path.begin(), path.end());
  }
  ResSeamScope res_;
  std::int32_t probe_stock_ = 0;
  std::uint32_t probe_trans_ = 0;
};

// Follows one record through its life: the count goes 1, 2, 1, 0, and the object must survive the
// first release and be destroyed by the second. A null resourceList afterwards shows that no
// record was left behind.
TEST_F(ResTest, TwoAcquisitionsShareOneBitmapUntilTheLastRelease) {
  kvp::HBITMAP a = FN_ResCreateBitmap(s_, nullptr, u"Save!", 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FN_ResCreateBitmap(s_, nullptr, u"Save!", 0), a);
  EXPECT_EQ(count(FN_RES_BITMAP, u"Save!"), 2);
  // The same name in lower case is a key of its own.
  kvp::HBITMAP lowered = FN_ResCreateBitmap(s_, nullptr, u"save!", 0);
  ASSERT_NE(lowered, nullptr);
  EXPECT_NE(lowered, a);
  EXPECT_EQ(FN_ResRelease(s_, lowered), 1);

  EXPECT_EQ(FN_ResRelease(s_, a), 1);
  EXPECT_EQ(kvp::gdi::get_object_type(a), kvp::OBJ_BITMAP);
  EXPECT_EQ(FN_ResRelease(s_, a), 1);
  EXPECT_EQ(state_.resourceList, nullptr);  // the list goes with its last record
  EXPECT_EQ(kvp::gdi::get_object_type(a), 0u);
  // The record is gone, so the old handle value matches nothing and the release answers 0 without
  // touching any object.
  EXPECT_EQ(FN_ResRelease(s_, a), 0);
  // A handle the caller made itself is left to the caller.
  kvp::HBRUSH own = kvp::gdi::create_solid_brush(0x123456);
  EXPECT_EQ(FN_ResRelease(s_, own), 0);
  EXPECT_EQ(kvp::gdi::get_object_type(own), kvp::OBJ_BRUSH);
  kvp::gdi::delete_object(own);
  // The next acquisition makes a new list.
  kvp::HBITMAP again = FN_ResCreateBitmap(s_, nullptr, u"Open!", 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(state_.resourceList, nullptr);
  EXPECT_EQ(FN_ResRelease(s_, again), 1);
}

// A stock pointer and a file pointer take the same path in and out. The systemOwned mark decides
// whether the last release destroys the object or drops just the record.
TEST_F(ResTest, StockPointersStayAndFilePointersGo) {
  kvp::HCURSOR arrow = FN_ResCreateCursor(s_, nullptr, u"Arrow!", 0);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(find(FN_RES_CURSOR, u"Arrow!")->systemOwned, 1);
  EXPECT_EQ(FN_ResRelease(s_, arrow), 1);
  std::int32_t w = 0, h = 0;
  // icon_size serves as a probe for a living handle: it succeeds for the shared arrow after its
  // last release and fails below for the destroyed file pointer.
  EXPECT_TRUE(kvp::gdi::icon_size(arrow, &w, &h, nullptr, nullptr));

  const std::u16string file = cursor_file();
  kvp::HCURSOR loaded = FN_ResCreateCursor(s_, nullptr, file.c_str(), 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(find(FN_RES_CURSOR, file.c_str())->systemOwned, 0);
  EXPECT_EQ(FN_ResRelease(s_, loaded), 1);
  EXPECT_FALSE(kvp::gdi::icon_size(loaded, &w, &h, nullptr, nullptr));
}

// The record's key is the description in points, while the font is made from a scaled one. If the
// scaled height were stored as the key, the same request would not be found again and a second
// font would be made.
TEST_F(ResTest, FontsAreMadeAtThePointSizeAndKeyedByTheDescription) {
  kvp::gdi::LogFont f{};
  f.lfHeight = -12;
  std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), f.lfFaceName);
  kvp::HFONT a = FN_ResCreateFont(s_, &f);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(font_log().made.size(), 1u);
  // A negative height is taken as points and scaled by the dpi: -12 becomes -(12 * 96 / 72) = -16.
  // The positive height of the second font below goes through unchanged.
  EXPECT_EQ(font_log().made[0].lfHeight, -16);
  EXPECT_EQ(static_cast<const kvp::gdi::LogFont*>(find(FN_RES_FONT, &f)->key)->lfHeight, -12);
  EXPECT_EQ(FN_ResCreateFont(s_, &f), a);
  EXPECT_EQ(font_log().made.size(), 1u);

  // A " CYR" face is stored with its character set, so the unchanged
  // description does not match it again.
  kvp::gdi::LogFont cyr{};
  cyr.lfHeight = 10;
  face = u"Courier CYR";
  std::copy(face.begin(), face.end(), cyr.lfFaceName);
  // Copied before the call, because the call writes the character set into the caller's
  // description.
  kvp::gdi::LogFont asGiven = cyr;
  kvp::HFONT b = FN_ResCreateFont(s_, &cyr);
  EXPECT_EQ(cyr.lfCharSet, 204);
  EXPECT_EQ(font_log().made.back().lfHeight, 10);
  kvp::HFONT c = FN_ResCreateFont(s_, &asGiven);
  EXPECT_NE(b, c);
  // One font for Arial and two for the same CYR face, since the lookup for asGiven ran with
  // character set 0 against a stored 204.
  EXPECT_EQ(font_log().made.size(), 3u);
  // Each handle stands here once for each acquisition, so a appears twice. One release fewer would
  // leave a record, and the list would not be null.
  for (kvp::HFONT h : {a, a, b, c}) EXPECT_EQ(FN_ResRelease(s_, h), 1);
  EXPECT_EQ(state_.resourceList, nullptr);
}

// Brush records are told apart by key value, not by the object behind them. The two transparent
// keys differ in their low bits, so they have a record each although both hold the same stock
// handle.
TEST_F(ResTest, TransparentBrushKeysShareTheNullBrush) {
  kvp::HBRUSH a = FN_ResCreateBrush(s_, 0x20000000u);
  kvp::HBRUSH b = FN_ResCreateBrush(s_, 0x20FF00FFu);
  EXPECT_EQ(a, kvp::gdi::get_stock_object(kvp::NULL_BRUSH));
  EXPECT_EQ(b, a);
  kvp::HBRUSH red = FN_ResCreateBrush(s_, 0x0000FFu);
  // The top byte is 5, so this is a hatch of style 5 - 1 = 4 in the colour of the low three bytes.
  kvp::HBRUSH hatch = FN_ResCreateBrush(s_, 0x050000FFu);
  EXPECT_EQ(FN_ResCreateBrush(s_, 0x0000FFu), red);
  EXPECT_NE(hatch, red);
  kvp::gdi::LogBrush lb{};
  ASSERT_GT(kvp::gdi::get_object(hatch, sizeof lb, &lb), 0);
  EXPECT_EQ(lb.lbStyle, kvp::BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, 4u);
  // a and b are the same handle, so each of the two releases uses up one of the two records that
  // hold it.
  for (kvp::HBRUSH h : {a, b, red, red, hatch}) EXPECT_EQ(FN_ResRelease(s_, h), 1);
  EXPECT_EQ(kvp::gdi::get_stock_object(kvp::NULL_BRUSH), a);  // deleting a stock object does nothing
  EXPECT_EQ(state_.resourceList, nullptr);
}

// Covers two ways to a picture on the button face: loaded by name, where the key is folded to
// lower case and shared, and drawn from an icon, where each call adds a record of its own under
// the name as written.
TEST_F(ResTest, ButtonFaceBitmapsKeepTheCallersTextAndAreFoundAgain) {
  // Light grey of the stock picture becomes the button face colour.
  std::vector<std::uint32_t> replaced;
  // The lambda can't capture the local vector, so it goes through this static pointer, which is
  // set anew on each run and is valid just while the vector lives.
  static std::vector<std::uint32_t>* seen;
  seen = &replaced;
  res_.table().replace_color = [](kvp::HBITMAP b, kvp::COLORREF from, kvp::COLORREF to, kvp::HDC dc) {
    seen->push_back(from);
    seen->push_back(to);
    return shReplaceColor(b, from, to, dc);
  };
  // A writable array, so that folding the name in place would show up in the comparison after the
  // call.
  char16_t name[] = u"Save!";
  kvp::HBITMAP a = FN_ResCreateBitmap3D(s_, nullptr, name, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::u16string(name), u"Save!");
  EXPECT_NE(find(FN_RES_BITMAP3D, u"save!"), nullptr);
  EXPECT_EQ(FN_ResCreateBitmap3D(s_, nullptr, name, 0), a);
  EXPECT_EQ(FN_ResCreateBitmap3D(s_, nullptr, u"SAVE!", 0), a);
  // Three acquisitions under "Save!" and "SAVE!" meet in one record, whose key is "save!".
  EXPECT_EQ(count(FN_RES_BITMAP3D, u"save!"), 3);
  EXPECT_EQ(FN_ResGetTransColor(s_, nullptr, u"save!", 1), 0xC0C0C0u);
  // A single from and to pair for three acquisitions: the colour is replaced when the picture is
  // made, not when it is found again.
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0], 0xC0C0C0u);
  EXPECT_EQ(replaced[1], kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE));

  // Drawn from an icon: a new bitmap at every call, the first found by name.
  kvp::HBITMAP i1 = FN_ResCreateBitmapFromIcon(s_, nullptr, u"Information!", 0, 0);
  kvp::HBITMAP i2 = FN_ResCreateBitmapFromIcon(s_, nullptr, u"Information!", 0, 0);
  ASSERT_NE(i1, nullptr);
  EXPECT_NE(i1, i2);
  // This lookup raises the count of i1 to 2, which is why the loop below releases it twice. The
  // lookup takes the oldest record, so i2 stays at 1.
  EXPECT_EQ(FN_ResCreateBitmap3D(s_, nullptr, u"Information!", 0), i1);
  for (kvp::HBITMAP h : {i1, i1}) EXPECT_EQ(FN_ResRelease(s_, h), 1);
  // The second drawing is found by the name once the first is gone.
  ASSERT_NE(find(FN_RES_BITMAP3D, u"Information!"), nullptr);
  EXPECT_EQ(find(FN_RES_BITMAP3D, u"Information!")->handle, i2);
  for (kvp::HBITMAP h : {a, a, a, i2}) EXPECT_EQ(FN_ResRelease(s_, h), 1);
  EXPECT_EQ(state_.resourceList, nullptr);
}

// A failed load must not leave a record with a null handle, nor an empty list. The cases are a
// null name, an empty name, a missing file, an unknown name limited to the libraries, and the icon
// name that stands for no icon.
TEST_F(ResTest, NamesThatNothingLoadsRecordNothing) {
  EXPECT_EQ(FN_ResCreateBitmap(s_, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(FN_ResCreateBitmap(s_, nullptr, u"", 0), nullptr);
  EXPECT_EQ(FN_ResCreateBitmap(s_, nullptr, u"no such picture.bmp", 0), nullptr);
  EXPECT_EQ(FN_ResCreateCursor(s_, nullptr, u"NoSuch!", 1), nullptr);
  EXPECT_EQ(FN_ResListAdd(s_, nullptr, u"None!", 0, 0), nullptr);
  EXPECT_EQ(state_.resourceList, nullptr);
}

// Takes a control record through build, rebuild and clearing. Each rebuild step has to give back
// what the record held before it takes the new object, or the counts would grow with each property
// change.
TEST_F(ResTest, ControlRecordsTakeTheirObjectsFromTheList) {
  CTLDATA r{};
  r.classId = FN_CLASS_WINDOW;
  FN_WINDOW_CREATE create{};
  create.iconName = u"Question!";
  r.createData = &create;
  // Colour index 129 stands for 0x0000FF. The brush is recorded under that converted value, as the
  // count below shows, and not under the flagged one.
  r.backColor = 0x08000000u | 129;
  r.pointerName = u"Cross!";
  r.font.lfHeight = -10;
  FN_CtlRebuildBrush(s_, &r);
  FN_CtlRebuildCursor(s_, &r);
  FN_CtlRebuildFont(s_, &r, 0);
  FN_CtlRebuildIcon(s_, &r);
  // A brush key travels in the pointer argument as a plain number and is compared by value, so it
  // must not point at anything.
  EXPECT_EQ(count(FN_RES_BRUSH, reinterpret_cast<void*>(std::uintptr_t{0x0000FF})), 1);
  EXPECT_EQ(r.hCursor, kvp::gdi::load_cursor(nullptr, kvp::gdi::make_int_resource(32515)));
  EXPECT_EQ(count(FN_RES_FONT, &r.font), 1);
  // 10 points at 96 dpi are 13.33 pixels, so the font is made with -13 while its key keeps -10.
  EXPECT_EQ(font_log().made.back().lfHeight, -13);
  EXPECT_NE(r.hIconLarge, nullptr);
  EXPECT_EQ(count(FN_RES_SMALLICON, u"Question!"), 1);
  // A rebuild gives the old object back first; nothing is left at the end.
  FN_CtlRebuildBrush(s_, &r);
  // Still 1 after the second build: the old brush was released and the same key acquired again.
  EXPECT_EQ(count(FN_RES_BRUSH, reinterpret_cast<void*>(std::uintptr_t{0x0000FF})), 1);
  r.backColor = 0x20000000u;  // transparent: no brush of its own
  r.pointerName = nullptr;
  // With this height the rebuild gives the old font back and takes no new one, as the null list at
  // the end shows.
  r.font.lfHeight = -1;
  create.iconName = nullptr;
  FN_CtlRebuildBrush(s_, &r);
  FN_CtlRebuildCursor(s_, &r);
  FN_CtlRebuildFont(s_, &r, 0);
  FN_CtlRebuildIcon(s_, &r);
  EXPECT_EQ(r.hBackBrush, nullptr);
  EXPECT_EQ(state_.resourceList, nullptr);
}

// Control creation takes its resources from the list itself (through the
// rebuild steps); its owner-object seam reaches the owner set-up by default.
TEST_F(ResTest, TheControlSeamsDefaultToTheResourceList) {
  const kvvm::fn::CtlSeams& d = kvvm::fn::default_ctl_seams();
  // The owner set-up of a picture makes its picture record.
  FN_PICTURE_CREATE create{};
  create.pictureName = u"Save!";
  create.originalSize = 1;
  // Starts zeroed, since a picture field of 0 is what tells "no picture record" from a record that
  // was made.
  FN_RUN_BLOCK<6> run{};
  CTLDATA r{};
  r.classId = FN_CLASS_PICTURE;
  r.hwnd = make(u"ResSeamPicture", nullptr, 0, 0);
  r.createData = &create;
  r.runData = &run;
  d.owner_init(s_, &r);
  EXPECT_NE(run.field[FN_PICTURERUN_PICTURE], 0u);
  // Frees the picture record made by the set-up and clears its field, so a later look at the run
  // data finds no stale value.
  FN_OwnerFree(s_, &r);
  EXPECT_EQ(run.field[FN_PICTURERUN_PICTURE], 0u);
}

// Where several flag bits are set, the first one tested wins: 0x40000000 with 0x04000000 gives the
// window colour, not the button face. Index 5 goes to the system colours, while 128 and up come
// from fixed values. With bit 29 just the low three bytes count, so 0x20123456 gives 0x123456.
TEST(ResColor, FlagBitsAreTestedInOrder) {
  const struct {
    std::uint32_t value;
    std::uint32_t rgb;
  } cases[] = {
      {0x08000000u | 5, kvp::gdi::get_sys_color(5)},
      {0x08000000u | 128, 0xFF0000u},
      {0x08000000u | 129, 0x0000FFu},
      {0x08000000u | 131, 0x800080u},
      {0x08000000u | 144, 0xFFFFFFu},
      {0x40000000u | 0x04000000u, kvp::gdi::get_sys_color(kvp::COLOR_WINDOW)},
      {0x04000000u, kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE)},
      {0x02000000u | 0x10000000u, kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)},
      {0x20123456u, 0x123456u},
      {0x00654321u, 0x654321u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FN_ColorToRGB(c.value), c.rgb) << std::hex << c.value;
    EXPECT_EQ(FN_ResGetColor(c.value), c.rgb);
  }
  // The window layer's seam converts with it.
  EXPECT_EQ(kvvm::fn::default_seams().color_to_rgb(0x08000000u | 129), 0x0000FFu);
}

// The window layer's resource seams reach the resource list by default.
TEST_F(ResTest, TheSeamsDefaultToTheResourceList) {
  const kvvm::fn::Seams& d = kvvm::fn::default_seams();
  EXPECT_EQ(d.res_get_bitmap_id(u"Open!"), 2300u);
  EXPECT_EQ(d.res_get_icon_id(u"Window!"), 1002u);
  kvp::HBITMAP b = d.res_create_bitmap(s_, u"Open!");
  ASSERT_NE(b, nullptr);
  // A count of 1 shows that the seam went through the shared list and did not load a private copy.
  EXPECT_EQ(count(FN_RES_BITMAP, u"Open!"), 1);
  kvp::HICON i = d.res_list_add_icon(s_, u"Question!");
  EXPECT_EQ(count(FN_RES_ICON, u"Question!"), 1);
  // Each count is 1 here, so these two calls end both records and with them the list.
  d.res_destroy(s_, b);
  d.res_destroy(s_, i);
  EXPECT_EQ(state_.resourceList, nullptr);
  // The first pixel of the "Open!" picture: light grey.
  kvp::HBITMAP probe = FN_ResLoadBitmap(s_, nullptr, u"Open!", &probe_stock_, &probe_trans_, 0, 1);
  EXPECT_EQ(d.background_color(probe), 0xC0C0C0u);
  // The loader works beside the list and makes no record, so the bitmap belongs to the test, and
  // the one-argument seam above left it alive.
  kvp::gdi::delete_object(probe);
}

// Calls the loaders directly, so nothing here is counted. The stock flag tells the caller who owns
// the result: 1 for a shared object that must stay, 0 for anything looked for in libraries and
// files.
TEST_F(ResTest, StockNamesFollowTheirRules) {
  std::int32_t stock = 0;
  // The loader ignores case in stock names, unlike the exact comparison of keys in the resource
  // list.
  EXPECT_EQ(FN_ResLoadCursor(s_, nullptr, u"arrow!", &stock, 0), kvp::gdi::load_cursor(nullptr, kvp::gdi::make_int_resource(32512)));
  EXPECT_EQ(stock, 1);
  EXPECT_EQ(FN_ResLoadCursor(s_, nullptr, u"Icon!", &stock, 0), kvp::gdi::load_cursor(nullptr, kvp::gdi::make_int_resource(32512)));
  // Without the exclamation mark the name is not a stock name, so the search goes to the libraries
  // alone and fails. The flag left at 1 by the call before must be reset to 0.
  EXPECT_EQ(FN_ResLoadCursor(s_, nullptr, u"Arrow", &stock, 1), nullptr);
  EXPECT_EQ(stock, 0);
  kvp::HCURSOR link = FN_ResLoadCursor(s_, nullptr, u"HyperLink!", &stock, 0);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link, kvp::gdi::load_cursor(kvvm::fn::module_handle(), kvp::gdi::make_int_resource(301)));
  EXPECT_EQ(FN_ResGetCursorID(u"HyperLink!"), 301);
  EXPECT_NE(FN_ResLoadCursor(s_, nullptr, u"NoSymbol!", &stock, 0), nullptr);

  // Set to an icon other than the 32517 that the name table gives for "AppIcon!", so the test can
  // tell that the loader takes the task's icon first.
  state_.appIcon = kvp::gdi::load_icon(nullptr, kvp::gdi::make_int_resource(32516));
  EXPECT_EQ(FN_ResLoadIcon(s_, nullptr, u"AppIcon!", &stock, 0, 0), state_.appIcon);
  EXPECT_EQ(stock, 1);
  EXPECT_EQ(FN_ResGetIconID(u"AppIcon!"), 32517);
  // For icons "None!" is a valid stock name with no object: the handle is null but stock is 1,
  // which keeps it apart from a failed load.
  EXPECT_EQ(FN_ResLoadIcon(s_, nullptr, u"None!", &stock, 0, 0), nullptr);
  EXPECT_EQ(stock, 1);
  // "None!" is no stock picture: it goes on to the libraries and files.
  std::uint32_t trans = 7;
  EXPECT_EQ(FN_ResLoadBitmap(s_, nullptr, u"None!", &stock, &trans, 1, 0), nullptr);
  EXPECT_EQ(stock, 0);
  EXPECT_NE(FN_ResLoadIcon(s_, nullptr, u"Window!", &stock, 0, 1), nullptr);
  EXPECT_NE(FN_ResLoadIcon(s_, nullptr, u"NoSymbol!", &stock, 0, 1), nullptr);
  EXPECT_NE(FN_ResLoadSmallIcon(s_, nullptr, u"Window!", &stock, 0, 1), nullptr);
  // A stock picture leaves the transparent colour as the caller set it.
  EXPECT_NE(FN_ResLoadBitmap(s_, nullptr, u"open!", &stock, &trans, 0, 1), nullptr);
  EXPECT_EQ(stock, 1);
  EXPECT_EQ(trans, 7u);

  // 470 is the last valid index of the 471 names. The next index answers null instead of reading
  // past the table.
  EXPECT_EQ(std::u16string(FN_ResGetBitmapName(470)), u"Custom101!");
  EXPECT_EQ(FN_ResGetBitmapName(471), nullptr);
  EXPECT_EQ(FN_ResGetBitmapID(u"notfound!"), 2568);
  EXPECT_EQ(FN_ResGetBitmapID(u"Open!"), 2300);
  EXPECT_EQ(FN_ResGetBitmapID(u"Custom001!"), 2410);
  // In this run the ids go up in steps of 2: 2410 + 2 * 49 = 2508.
  EXPECT_EQ(FN_ResGetBitmapID(u"Custom050!"), 2508);
  EXPECT_EQ(FN_ResGetBitmapID(u"None!"), 0);
}

// Loads every row of the picture and icon tables, so a row whose id has no resource behind it
// fails here with its index.
TEST(ResTables, EveryRowNamesAResourceOfTheRuntime) {
  std::int32_t n = 0;
  const FnStockName* pictures = FN_ResGetBitmapTable(&n);
  ASSERT_EQ(n, 471);
  const kvp::HMODULE own = kvvm::fn::module_handle();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint16_t id = pictures[i].id;
    EXPECT_TRUE(id >= 1010 && id <= 2908 && id % 2 == 0) << i;
    kvp::HBITMAP b = kvp::gdi::load_bitmap(own, kvp::gdi::make_int_resource(id));
    EXPECT_NE(b, nullptr) << i;
    // Each load makes a bitmap of its own, so it is deleted within the loop.
    kvp::gdi::delete_object(b);
  }
  const FnStockName* icons = FN_ResGetIconTable(&n);
  ASSERT_EQ(n, 37);
  for (std::int32_t i = 0; i < n; ++i) {
    // These ids belong to the system and load with a null module. The other rows come from the
    // runtime's own module.
    const bool system = icons[i].id >= 32512 && icons[i].id <= 32517;
    EXPECT_NE(kvp::gdi::load_icon(system ? nullptr : own, kvp::gdi::make_int_resource(icons[i].id)), nullptr) << i;
  }
  ASSERT_NE(FN_ResGetCursorTable(&n), nullptr);
  EXPECT_EQ(n, 15);
  kvp::HBITMAP pattern = kvp::gdi::load_bitmap(own, kvp::gdi::make_int_resource(FN_RES_TOOLBAR_PATTERN));
  EXPECT_NE(pattern, nullptr);
  kvp::gdi::delete_object(pattern);
}

// ---- Image lists and tab items ----

// A 16 x 16 GIF: navy square on magenta, magenta transparent.
const std::uint8_t kTransparentGif[] = {
    71, 73, 70, 56, 57, 97, 16, 0, 16, 0, 129, 0, 0, 255, 0, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 33, 249, 4, 1, 0, 0,
    0, 0, 44, 0, 0, 0, 0, 16, 0, 16, 0, 64, 8, 48, 0, 1, 8, 28, 72, 176, 96, 193, 0, 8, 19, 34, 52, 40, 80, 161, 66,
    134, 16, 35, 74, 52, 232, 48, 33, 196, 138, 11, 39, 106, 220, 200, 241, 32, 198, 139, 31, 25, 98, 12, 0, 178,
    98, 199, 147, 5, 3, 2, 0, 59};

// Tests fill image lists through the resource list and look at the pixels drawn. The lists made
// are kept in lists_ and destroyed while the task set-up is still in place.
class ImageListTest : public ResTest {
 protected:
  void TearDown() override {
    for (void* l : lists_) KVImageList_Destroy(l);
    ResTest::TearDown();
  }
  std::u16string gif_file() {
    const std::string path = ::testing::TempDir() + "res_transparent.gif";
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(kTransparentGif), sizeof kTransparentGif);
    return std::u16string(path.begin(), path.end());
  }
  // Adds without an object; the list made is kept for the tear-down.
  std::int32_t add(const char16_t* name, std::int32_t w, std::int32_t h, std::uint32_t mask, void** list) {
    // Kept because the call may write *list. Comparing afterwards records a list just once, when
    // it is new, so repeated adds to the same list don't make the tear-down destroy it twice.
    void* given = *list;
    const std::int32_t answer = FN_ResImageListAdd(s_, nullptr, 0, nullptr, name, &w, &h, &mask, given, list, 0);
    if (*list && *list != given) lists_.push_back(*list);
    // The call may change the size it was given, so the values it leaves are kept for the test to
    // compare.
    width_ = w;
    height_ = h;
    return answer;
  }
  // The picture drawn transparently over red: the colour of its corner.
  kvp::COLORREF corner(void* list, std::int32_t index) {
    kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
    kvp::gdi::BitmapInfo bi{};
    bi.bmiHeader.biSize = 40;
    bi.bmiHeader.biWidth = 40;
    bi.bmiHeader.biHeight = 40;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    kvp::HBITMAP canvas = kvp::gdi::create_dib_section(dc, &bi, 0, &bits, nullptr, 0);
    kvp::HGDIOBJ old = kvp::gdi::select_object(dc, canvas);
    const kvp::gdi::Rect all{0, 0, 40, 40};
    kvp::HBRUSH red = kvp::gdi::create_solid_brush(0x0000FF);
    kvp::gdi::fill_rect(dc, &all, red);
    kvp::gdi::delete_object(red);
    KVImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
    const kvp::COLORREF c = kvp::gdi::get_pixel(dc, 0, 0);
    // The canvas is taken out of the device context before it is deleted, since GDI does not
    // delete a bitmap that is still selected.
    kvp::gdi::select_object(dc, old);
    kvp::gdi::delete_object(canvas);
    kvp::gdi::delete_dc(dc);
    return c;
  }
  std::vector<void*> lists_;
  std::int32_t width_ = 0, height_ = 0;
};

// A size of 0 by 0 is filled in from the first picture: the small icon size for an icon, 16 by 16
// for "Save!". The answer is the picture's position counted from 1, so it is one above the index
// used for drawing.
TEST_F(ImageListTest, AnEmptySizeTakesTheFirstPicturesSize) {
  void* list = nullptr;
  EXPECT_EQ(add(u"Information!", 0, 0, 0x20000000u, &list), 1);
  ASSERT_NE(list, nullptr);
  const std::int32_t small = kvp::gdi::get_system_metrics(kvp::SM_CXSMICON);
  EXPECT_EQ(width_, small);
  std::int32_t cx = 0, cy = 0;
  KVImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, small);
  EXPECT_EQ(state_.resourceList, nullptr);  // every picture given back
  // With an object the size comes from its attributes and goes back there.
  fntest::Object o;
  // Attribute 20 is passed as the first of three in a row: width, height and mask colour. The
  // local values start at 0, so the mask checked below can come from attribute 22 alone.
  o.integer(20, 0).integer(21, 0).longint(22, 0x20000000);
  std::int32_t w = 0, h = 0;
  std::uint32_t mask = 0;
  void* second = nullptr;
  EXPECT_EQ(FN_ResImageListAdd(s_, &o, 20, nullptr, u"Save!", &w, &h, &mask, nullptr, &second, 0), 1);
  // This list was made without the add helper, so it is handed to the tear-down by hand. The later
  // add finds it as the given list and does not record it again.
  lists_.push_back(second);
  EXPECT_EQ(o.int_at(20), 16);
  EXPECT_EQ(o.int_at(21), 16);
  EXPECT_EQ(mask, 0x20000000u);
  EXPECT_EQ(add(u"Save!", 0, 0, 0, &second), 2);  // a given list is not handed out again
  EXPECT_EQ(KVImageList_GetImageCount(second), 2);
}

// The three pictures go into one list, so each check draws with its own index, one below the
// answer of its add.
TEST_F(ImageListTest, MaskColoursChooseTheTransparentPixels) {
  void* list = nullptr;
  const std::u16string gif = gif_file();
  // The picture's own transparent colour, asked for by bit 29.
  ASSERT_EQ(add(gif.c_str(), 16, 16, 0x20000000u, &list), 1);
  // The corner pixel of the GIF is transparent, so the red ground stays.
  EXPECT_EQ(corner(list, 0), 0x0000FFu);
  // A stock bitmap has none of its own: added without a mask.
  ASSERT_EQ(add(u"Save!", 16, 16, 0x20000000u, &list), 2);
  EXPECT_EQ(corner(list, 1), 0xC0C0C0u);
  // A given colour masks its pixels.
  ASSERT_EQ(add(u"Save!", 16, 16, 0xC0C0C0u, &list), 3);
  EXPECT_EQ(corner(list, 2), 0x0000FFu);
  // A file-only name: the first pass, in the libraries, does not have it.
  EXPECT_EQ(FN_ResCreateBitmap(s_, nullptr, gif.c_str(), 1), nullptr);
  // Nothing of that name: -1, the list unchanged.
  EXPECT_EQ(add(u"no such picture", 16, 16, 0, &list), -1);
  // The failed add left no blank picture, so the count is still that of the three good ones.
  EXPECT_EQ(KVImageList_GetImageCount(list), 3);
  EXPECT_EQ(state_.resourceList, nullptr);
}

// A tab control stand-in that keeps what was inserted.
struct TabLog {
  std::vector<std::uint32_t> masks;
  std::vector<std::int32_t> images;
  void* list = nullptr;
};
TabLog& tab_log() {
  static TabLog l;
  return l;
}
kvp::LRESULT tab_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  TabLog& l = tab_log();
  switch (m) {
    case TCM_GETITEMCOUNT: return static_cast<kvp::LRESULT>(l.masks.size());
    case TCM_GETIMAGELIST: return reinterpret_cast<kvp::LRESULT>(l.list);
    case TCM_SETIMAGELIST: l.list = reinterpret_cast<void*>(lp); return 0;
    case TCM_INSERTITEMW: {
      // The item is read during the message and just its fields are kept, not the pointer, which
      // need not outlive the call.
      const auto* item = reinterpret_cast<const KVTabItemInfo*>(lp);
      l.masks.push_back(item->mask);
      // The position asked for is returned as the new tab's index, as a tab control does when the
      // insertion succeeds.
      l.images.push_back(item->iImage);
      return static_cast<kvp::LRESULT>(wp);
    }
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

TEST_F(ImageListTest, TabItemsAnnounceTheirFields) {
  ASSERT_TRUE(register_class(u"ResTabStandIn", tab_proc) || true);
  tab_log() = TabLog{};
  kvp::HWND tab = make(u"ResTabStandIn", nullptr, 0, 0);
  // The expected masks build on 0x7609: a tip adds 0x8000, giving 0xF609, a picture name adds 2,
  // giving 0x760B, and both together give 0xF60B. Without a picture the image index is -1.
  const struct {
    const char16_t* tip;
    const char16_t* picture;
    std::uint32_t mask;
    std::int32_t image;
  } cases[] = {
      {u"", u"", 0x7609, -1},
      {u"a tip", u"", 0xF609, -1},
      {u"", u"Save!", 0x760B, 0},
      {u"a tip", u"no such picture", 0xF60B, 1},  // shown as "NotFound!"
  };
  // The three vectors get their full size at once, because each page record keeps pointers into
  // the other two. Growing them in the loop could move the blocks and leave those pointers
  // dangling.
  std::vector<FN_USEROBJ_CREATE> blocks(std::size(cases));
  std::vector<FN_RUN_BLOCK<12>> runs(std::size(cases));
  std::vector<CTLDATA> pages(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    blocks[i] = FN_USEROBJ_CREATE{};
    blocks[i].kyvTipText = cases[i].tip;
    blocks[i].pictureName = cases[i].picture;
    runs[i] = FN_RUN_BLOCK<12>{};
    pages[i] = CTLDATA{};
    pages[i].hwnd = make(u"ResTabStandIn", tab, 0, 0);
    pages[i].createData = &blocks[i];
    pages[i].runData = &runs[i];
    pages[i].style = kvp::WS_VISIBLE;
    EXPECT_EQ(FN_TabPageInsertTab(s_, &pages[i]), static_cast<std::int32_t>(i));
    EXPECT_EQ(runs[i].field[FN_TABPAGE_RUN_INDEX], i);
    ASSERT_EQ(tab_log().masks.size(), i + 1);
    EXPECT_EQ(tab_log().masks[i], cases[i].mask) << i;
    EXPECT_EQ(tab_log().images[i], cases[i].image) << i;
  }
  ASSERT_NE(tab_log().list, nullptr);
  lists_.push_back(tab_log().list);
  // One image for "Save!" and one for the picture shown in place of the missing one. The two pages
  // without a picture name added none.
  EXPECT_EQ(KVImageList_GetImageCount(tab_log().list), 2);
}

}  // namespace

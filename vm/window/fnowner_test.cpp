// Owner drawing and the set-up of pictures, animations, ink controls,
// graphs and OLE controls.
#include "vm/window/fnowner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/render/ctldata.h"
#include "base/render/drawservice.h"
#include "base/render/menu/menurecords.h"
#include "base/strings/kvtext.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "tools/libbuilder/group.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnres.h"
#include "vm/window/fnwndopen.h"

namespace {

using fntest::TaskTest;

// A 32-bit canvas in a memory device context, filled green.
class Canvas {
 public:
  // The selected bitmap gives the memory device context its drawing surface, so a drawing function
  // can be pointed at it without a window. The green fill marks untouched pixels: wherever at()
  // still reads 0x00FF00, nothing was drawn.
  Canvas(std::int32_t w, std::int32_t h) {
    dc_ = kvp::gdi::create_compatible_dc(nullptr);
    kvp::gdi::BitmapInfo bi{};
    bi.bmiHeader.biSize = 40;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, so that row 0 of the bitmap is the
    // top row of the picture.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = kvp::gdi::create_dib_section(dc_, &bi, 0, &bits, nullptr, 0);
    // The object that was selected before is kept because the destructor has to put it back before
    // it can delete the bitmap.
    old_ = kvp::gdi::select_object(dc_, bitmap_);
    const kvp::gdi::Rect all{0, 0, w, h};
    kvp::HBRUSH green = kvp::gdi::create_solid_brush(0x00FF00);
    kvp::gdi::fill_rect(dc_, &all, green);
    kvp::gdi::delete_object(green);
  }
  // The order matters: a bitmap can't be deleted while it is selected into a device context, so
  // the old object goes back first, then the bitmap goes, then the context.
  ~Canvas() {
    kvp::gdi::select_object(dc_, old_);
    kvp::gdi::delete_object(bitmap_);
    kvp::gdi::delete_dc(dc_);
  }
  kvp::HDC dc() const { return dc_; }
  // Colours come back as 0x00BBGGRR, so 0x0000FF is red, 0xFF0000 is blue and 0x00FFFF is yellow.
  // The coordinates are logical ones and move with the viewport origin of the context.
  kvp::COLORREF at(std::int32_t x, std::int32_t y) const { return kvp::gdi::get_pixel(dc_, x, y); }
  // Keeps the picture as a PNG in the test's output folder.
  std::string save(const std::string& name) const {
    const std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(kvp::gdi::snapshot_png(dc_, path));
    return path;
  }

 private:
  kvp::HDC dc_;
  kvp::HBITMAP bitmap_;
  kvp::HGDIOBJ old_;
};

// Asks Pillow, independently of the drawing layer, whether the pixels hold
// the colours: "x,y,r,g,b" each; exit 0 when all do.
int pil_check(const std::string& png, const std::vector<std::string>& expected) {
  // The strings become a Python list of tuples: "6,6,0,0,0" turns into "(6,6,0,0,0),", and Python
  // accepts the trailing comma. The colour parts are red, green, blue, the reverse of the
  // hexadecimal order that at() returns.
  std::string list;
  for (const auto& e : expected) list += "(" + e + "),";
  const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open('" + png +
                          "').convert('RGB'); bad = [e for e in [" + list +
                          "] if im.getpixel((e[0], e[1])) != (e[2], e[3], e[4])]; print(bad, [im.getpixel((e[0], "
                          "e[1])) for e in bad]); sys.exit(1 if bad else 0)\"";
  // The value is 0 when the script ran and found no differing pixel. A missing interpreter or an
  // unreadable picture gives another value, so callers compare with 0. The script prints the
  // entries that differ, with the colours found.
  return std::system(cmd.c_str());
}

// Draws the item of a record into a canvas area.
kvp::DrawItemStruct item_of(kvp::HDC dc, kvp::HWND w, kvp::gdi::Rect r, std::uint32_t state = 0,
                            std::uint32_t action = kvp::ODA_DRAWENTIRE) {
  // Other fields stay zero, itemData among them. The type is that of a button; tests of list items
  // and menu items overwrite CtlType afterwards.
  kvp::DrawItemStruct di{};
  di.CtlType = kvp::ODT_BUTTON;
  di.itemAction = action;
  di.itemState = state;
  di.hwndItem = w;
  di.hDC = dc;
  di.rcItem = r;
  return di;
}

// Records what the owner drawing and set-up ask of the graph engine, the
// OLE container, the tooltips and the ink hosts.
struct OwnerLog {
  // Descriptions are stored by value, so a test can look at them after the set-up that built them
  // has returned.
  std::vector<BGRDefinitionBlock> graphs;
  std::vector<std::string> calls;
  std::vector<std::u16string> appNames;
  std::vector<std::u16string> pointers;
  std::vector<const void*> blocks;
  std::vector<std::vector<std::uint8_t>> blockBytes;  // each block with its count
};
// One log serves the whole process, since the recording entries are lambdas without captures and
// can't reach a fixture. Tests that use it have to clear it first.
OwnerLog& log() {
  static OwnerLog l;
  return l;
}
// Its address stands for graphs, client sites, OLE sites and ink hosts alike. The recording
// entries never read through it; it just has to be a pointer that isn't null.
int g_object = 0;

// Starts from the default table, so entries not replaced below, such as ole_binary_source,
// graph_show and ink_window, keep their default behaviour.
kvvm::fn::OwnerSeams recording_owner_seams() {
  kvvm::fn::OwnerSeams t = kvvm::fn::default_owner_seams();
  t.graph_create = [](ob_this*, kvstg_context*, const BGRDefinitionBlock* d) -> void* {
    // The block is copied before the call returns, and the result that isn't null makes the set-up
    // take the graph as made.
    log().graphs.push_back(*d);
    return &g_object;
  };
  t.graph_destroy = [](void*) { log().calls.push_back("graph_destroy"); };
  t.ole_client_site = [](CTLDATA*, ob_this*) -> void* { return &g_object; };
  t.ole_create = [](const FN_OLE_SITE_CREATE* c) -> void* {
    log().appNames.push_back(c->appName);
    return &g_object;
  };
  t.ole_destroy = [](void*) { log().calls.push_back("ole_destroy"); };
  t.ole_set_binary = [](void*, const void* b) {
    log().blocks.push_back(b);
    std::uint32_t count = 0;
    // The count is copied out bytewise because a block can start at an odd address: in an entry
    // whose first blocks hold 2 and 1 bytes, the third starts at offset 11.
    std::memcpy(&count, b, 4);
    const auto* bytes = static_cast<const std::uint8_t*>(b);
    // Takes the count's own 4 bytes as well as the data, so a block of 3 bytes is logged as 7.
    log().blockBytes.emplace_back(bytes, bytes + 4 + count);
  };
  t.ole_set_option = [](void*, std::int32_t, std::int32_t) {};
  t.window_tooltip = [](ob_this*, kvp::HWND) -> kvp::HWND {
    log().calls.push_back("tooltip");
    // With null the set-up has no tooltip control to add a tool to; the log entry alone shows that
    // it asked for one.
    return nullptr;
  };
  t.ink_host = [](ob_this*, CTLDATA*, bool, bool inactive) -> void* {
    log().calls.push_back(inactive ? "ink_host inactive" : "ink_host");
    return &g_object;
  };
  t.ink_apply = [](ob_this*, CTLDATA*, void*, bool running, const char16_t* pointer) {
    log().calls.push_back(running ? "ink_apply running" : "ink_apply");
    // A null name is logged as an empty string, because a std::u16string can't be built from a
    // null pointer.
    log().pointers.push_back(pointer ? pointer : u"");
  };
  return t;
}

class OwnerTest : public TaskTest {
 protected:
  void SetUp() override {
    // The base set-up comes first; the windows and records made later depend on the session it
    // provides.
    TaskTest::SetUp();
    log() = OwnerLog{};
    table_ = recording_owner_seams();
    // The table is a member so that it outlives the installation. The test of the tips changes an
    // entry of table_ after this call and counts on the change taking effect.
    kvvm::fn::install_owner_seams(&table_);
    register_class(u"OwnerTestControl", kvp::usr::def_window_proc);
    register_class(u"OwnerTestParent", kvp::usr::def_window_proc);
    parent_ = make(u"OwnerTestParent", nullptr, 0, 0);
  }
  void TearDown() override {
    // Records are released while the recording table is still installed. Their graphs, sites and
    // hosts are the address of g_object, which must reach the recording destroy entries and not
    // the default ones.
    for (CTLDATA* r : records_) FN_OwnerFree(s_, r);
    kvvm::fn::install_owner_seams(nullptr);
    TaskTest::TearDown();
  }
  // A record of the class with a window of the size under the parent.
  CTLDATA* record(std::uint32_t classId, void* create, std::int32_t runFields, std::int32_t w = 40,
                  std::int32_t h = 30) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->hwnd = make(u"OwnerTestControl", parent_, 0, 0);
    kvp::usr::set_window_pos(r->hwnd, nullptr, 0, 0, w, h, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
    r->width = w;
    r->height = h;
    r->createData = create;
    // Fields of the run-time block are as wide as a pointer, since handles and record pointers are
    // stored in them next to plain numbers.
    r->runData = kvstg_alc(s_->storage, static_cast<std::uint32_t>(runFields * sizeof(std::uintptr_t)), nullptr);
    // Zero means "not made yet" for pictures, hosts, graphs and brushes, so drawing or freeing
    // before a set-up finds nothing to use.
    std::memset(r->runData, 0, runFields * sizeof(std::uintptr_t));
    records_.push_back(r);
    return r;
  }
  // Reads the run-time block as an array of words indexed by the FN_...RUN_ constants. The same
  // index means different things for different classes, and it must be below the runFields the
  // record was made with.
  static std::uintptr_t& field(CTLDATA* r, std::uint32_t i) { return static_cast<std::uintptr_t*>(r->runData)[i]; }

  kvvm::fn::OwnerSeams table_{};
  kvp::HWND parent_ = nullptr;
  // Holds the records that TearDown releases. A test that frees one itself relies on the release
  // having cleared the run-time field, so that the second call finds nothing.
  std::vector<CTLDATA*> records_;
};

// A themed drawing service that records the states it is asked to draw.
class RecordingService : public CCTRL_DrawService {
 public:
  void PreMessageProcess(std::uint32_t, kvp::WPARAM, kvp::LPARAM) override {}
  kvp::HRESULT DrawCtrlBackground(kvp::HDC, int state, const kvp::gdi::Rect*) override {
    // Nothing is painted; the sequence of states is what a test compares.
    states.push_back(state);
    return 0;
  }
  kvp::HRESULT GetCtrlBackgroundContentRect(kvp::HDC, int, const kvp::gdi::Rect* bounds,
                                            kvp::gdi::Rect* content) override {
    *content = *bounds;
    // The border is 4 on every side, which makes a themed button 8 larger than its picture in both
    // directions.
    content->left += 4;
    content->top += 4;
    content->right -= 4;
    content->bottom -= 4;
    return 0;
  }
  // Sets the base class's hover flag directly, in place of the mouse messages that would otherwise
  // change it.
  void hover(int on) { m_bHovering = on; }
  std::vector<int> states;
};

TEST_F(OwnerTest, ButtonsDrawTheirFramesByLookAndState) {
  // The last value selects the flat look: a flat button shows a raised frame while the mouse is
  // over it, and otherwise a plain black rectangle.
  FN_BUTTON_CREATE flat{0, 0, 1};
  FN_BUTTON_CREATE plain{0, 0, 0};
  CTLDATA* away = record(FN_CLASS_COMMANDBUTTON, &flat, 2);
  CTLDATA* hovered = record(FN_CLASS_COMMANDBUTTON, &flat, 2);
  field(hovered, FN_BUTTONRUN_HOVER) = 1;
  CTLDATA* disabled = record(FN_CLASS_COMMANDBUTTON, &plain, 2);
  // Only the style bit of the window is set and the item state passed later stays 0, so the
  // disabled look has to come from the window itself.
  kvp::usr::set_window_long(disabled->hwnd, kvp::GWL_STYLE,
                            kvp::usr::get_window_long(disabled->hwnd, kvp::GWL_STYLE) | kvp::WS_DISABLED);
  char16_t text[] = u"Ok";
  for (CTLDATA* r : {away, hovered, disabled}) r->text = text;

  Canvas canvas(150, 30);
  const kvp::gdi::Rect cells[] = {{0, 0, 40, 30}, {50, 0, 90, 30}, {100, 0, 140, 30}};
  CTLDATA* order[] = {away, hovered, disabled};
  for (int i = 0; i < 3; ++i) {
    // Each button draws into its own area, as a button window's DC would.
    kvp::gdi::set_viewport_org_ex(canvas.dc(), cells[i].left, 0, nullptr);
    kvp::DrawItemStruct di = item_of(canvas.dc(), order[i]->hwnd, kvp::gdi::Rect{0, 0, 40, 30});
    EXPECT_EQ(FN_OwnerDraw(s_, order[i], &di), 1);
  }
  // The origin must be back at 0,0 before the pixels are read, because at() would otherwise look
  // in the last cell's coordinates.
  kvp::gdi::set_viewport_org_ex(canvas.dc(), 0, 0, nullptr);
  const std::string png = canvas.save("owner_buttons.png");
  kvp::gdi::Pixels drawn;
  ASSERT_TRUE(kvp::gdi::load_png(png, &drawn));
  const kvp::gdi::CompareResult r =
      kvp::gdi::compare_golden(drawn, std::string(KV_WINDOW_TESTDATA) + "/owner_buttons.png", 8, 20);
  EXPECT_TRUE(r.match) << r.message;
  EXPECT_EQ(pil_check(png, {
                               // Away: the black rectangle with the current brush, no frame.
                               "0,0,0,0,0", "39,29,0,0,0", "1,1,255,255,255", "5,15,255,255,255",
                               // Hovered: the raised frame and the button face.
                               "50,0,255,255,255", "89,29,0,0,0", "55,15,192,192,192",
                               // Disabled: the face under the text.
                               "103,15,192,192,192",
                           }),
            0);
  // The disabled text is in the shadow colour, whatever the text colour.
  bool shadow = false, black = false;
  for (std::int32_t x = 100; x < 140; ++x) {
    for (std::int32_t y = 0; y < 30; ++y) {
      const kvp::COLORREF c = canvas.at(x, y);
      shadow |= c == 0x808080u;
      // The black frame must not count as text, so just the inside is searched: x from 104 to 135
      // and y from 4 to 25 of the cell that starts at 100.
      black |= c == 0u && x > 103 && x < 136 && y > 3 && y < 26;
    }
  }
  EXPECT_TRUE(shadow);
  EXPECT_FALSE(black);
}

TEST_F(OwnerTest, APressedPictureButtonShiftsItsPictureByOnePixel) {
  FN_PICBUTTON_CREATE c{};
  c.pictureName = u"Save!";
  // With the original size asked for, the button takes its size from the picture and not the
  // reverse: 16 plus 3 on each side gives 22, whatever the 40 by 30 of the window.
  c.originalSize = 1;
  CTLDATA* r = record(FN_CLASS_PICTUREBUTTON, &c, 6, 40, 30);
  r->backColor = 0;
  FN_OwnerInit(s_, r);
  auto* image = reinterpret_cast<OS_IMAGE*>(field(r, FN_PICBUTTONRUN_PICTURE));
  ASSERT_NE(image, nullptr);
  // Made from the stock bitmap, and the button fits it plus 6.
  EXPECT_EQ(image->naturalWidth, 16);
  EXPECT_EQ(r->width, 22);
  EXPECT_EQ(r->height, 22);
  Canvas up(22, 22), down(22, 22);
  kvp::DrawItemStruct a = item_of(up.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 22, 22});
  // ODS_SELECTED in the item state is how a button is told to draw itself pressed.
  kvp::DrawItemStruct b = item_of(down.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 22, 22}, kvp::ODS_SELECTED);
  ASSERT_EQ(FN_OwnerDraw(s_, r, &a), 1);
  ASSERT_EQ(FN_OwnerDraw(s_, r, &b), 1);
  // The stock "Save!" picture has a black outline at (2, 2) of its own.
  EXPECT_EQ(up.at(3 + 2, 3 + 2), 0u);
  EXPECT_EQ(down.at(4 + 2, 4 + 2), 0u);
  // Compares the two states pixel by pixel: what is at (3,3) when up must be at (4,4) when
  // pressed. This covers 15 by 15 pixels of the 16 by 16 picture.
  for (std::int32_t y = 3; y < 18; ++y) {
    for (std::int32_t x = 3; x < 18; ++x) EXPECT_EQ(up.at(x, y), down.at(x + 1, y + 1)) << x << "," << y;
  }
  // Pixel 6,6 is the picture's outline point (2,2) after a shift to 4,4. Pixel 5,5 is its point
  // (1,1), which shows the face colour.
  EXPECT_EQ(pil_check(down.save("owner_pressed.png"), {"6,6,0,0,0", "5,5,192,192,192"}), 0);

  // Themed: the service draws the frame, and the size takes 8.
  RecordingService service;
  r->drawService = &service;
  // The size is cleared so that the 24 below can only come from the second set-up: 16 for the
  // picture plus 4 on each side from the service's content rectangle.
  r->width = r->height = 0;
  FN_OwnerInit(s_, r);
  EXPECT_EQ(r->width, 24);
  service.hover(1);
  // The item is selected while the service is hovering, and the state recorded is 3, so pressed
  // wins over hovered.
  kvp::DrawItemStruct c2 = item_of(up.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 24, 24}, kvp::ODS_SELECTED);
  FN_OwnerDraw(s_, r, &c2);
  service.hover(0);
  kvp::usr::set_window_long(r->hwnd, kvp::GWL_STYLE,
                            kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE) | kvp::WS_DISABLED);
  // The same item, still marked selected, is drawn for a window that is now disabled. State 4
  // shows that disabled wins over pressed.
  FN_OwnerDraw(s_, r, &c2);
  EXPECT_EQ(service.states, (std::vector<int>{3, 4}));
  // The service is a local object and the record lives until TearDown, so the pointer is taken out
  // before the service goes.
  r->drawService = nullptr;
}

TEST_F(OwnerTest, StaticTextBordersAndPicturePlaceholders) {
  FN_STATIC_CREATE box{};
  box.borderColor = 0x0000FF;
  CTLDATA* styled = record(FN_CLASS_STATICTEXT, &box, 2);
  styled->borderCode = FN_BORDER_STYLEBOX;
  CTLDATA* plain = record(FN_CLASS_STATICTEXT, &box, 2);
  // This control has the same red border colour but another border style, so the check below shows
  // that the style decides whether the box is drawn.
  plain->borderCode = 1;
  // Both windows were made at the same place; this one moves to x 50 so that neither covers the
  // corner that is read from the other.
  kvp::usr::set_window_pos(plain->hwnd, nullptr, 50, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
  for (CTLDATA* r : {styled, plain}) kvp::usr::show_window(r->hwnd, kvp::SW_SHOW);
  kvp::usr::show_window(parent_, kvp::SW_SHOW);
  FN_StaticTextNCPaint(styled);
  FN_StaticTextNCPaint(plain);
  for (CTLDATA* r : {styled, plain}) {
    // A window device context covers the whole window including its border, so 0,0 is the corner
    // of the non-client area that FN_StaticTextNCPaint draws into.
    kvp::HDC dc = kvp::gdi::get_window_dc(r->hwnd);
    const kvp::COLORREF corner = kvp::gdi::get_pixel(dc, 0, 0);
    kvp::gdi::release_dc(r->hwnd, dc);
    if (r == styled) EXPECT_EQ(corner, 0x0000FFu);
    else EXPECT_NE(corner, 0x0000FFu);
  }

  // A picture without a record: the dotted frame in the window frame colour.
  FN_PICTURE_CREATE pc{};
  pc.pictureName = u"no such picture.bmp";
  CTLDATA* picture = record(FN_CLASS_PICTURE, &pc, 6);
  FN_OwnerInit(s_, picture);
  // A picture that can't be found is not an error for the set-up: the field stays 0, and the
  // drawing takes that as the sign to show the placeholder.
  EXPECT_EQ(field(picture, FN_PICTURERUN_PICTURE), 0u);
  Canvas canvas(40, 30);
  kvp::DrawItemStruct di = item_of(canvas.dc(), picture->hwnd, kvp::gdi::Rect{0, 0, 40, 30});
  EXPECT_EQ(FN_OwnerDraw(s_, picture, &di), 1);
  const std::uint32_t frame = kvp::gdi::get_sys_color(kvp::COLOR_WINDOWFRAME);
  const std::string png = canvas.save("owner_placeholder.png");
  char expect[64];
  // The low byte of the system colour is red, so the three shifts give the order red, green, blue
  // that pil_check expects.
  std::snprintf(expect, sizeof expect, "0,0,%u,%u,%u", frame & 0xFF, (frame >> 8) & 0xFF, (frame >> 16) & 0xFF);
  int gaps = 0;
  // Counts the pixels of the top row that don't have the frame colour; a solid line would give 0.
  for (std::int32_t x = 0; x < 40; ++x) gaps += canvas.at(x, 0) != frame;
  EXPECT_GT(gaps, 5);  // dotted, not solid
  EXPECT_EQ(pil_check(png, {expect, "20,15,255,255,255"}), 0);  // the current brush inside

  // Drawn in the system colours: the name is trimmed in a copy.
  char16_t name[] = u"Save!  ";
  FN_PICTURE_CREATE mapped{};
  mapped.pictureName = name;
  mapped.map3DColors = 1;
  mapped.originalSize = 1;
  CTLDATA* stock = record(FN_CLASS_PICTURE, &mapped, 6);
  FN_OwnerInit(s_, stock);
  ASSERT_NE(field(stock, FN_PICTURERUN_PICTURE), 0u);
  Canvas second(40, 30);
  kvp::DrawItemStruct d2 = item_of(second.dc(), stock->hwnd, kvp::gdi::Rect{0, 0, 40, 30});
  EXPECT_EQ(FN_OwnerDraw(s_, stock, &d2), 1);
  // The trailing blanks are still there, although the picture was found without them. The caller's
  // string must not be changed by the lookup.
  EXPECT_EQ(std::u16string(name), u"Save!  ");
  // The canvas green shows through at the corner, while 2,2 holds the black outline. In a picture
  // control the bitmap starts at 0,0, without the 3 pixels of a button.
  EXPECT_EQ(second.at(0, 0), 0x00FF00u);  // light grey drawn transparent
  EXPECT_EQ(second.at(2, 2), 0u);
  // A name of a stock icon only: the icon drawn on the button face.
  FN_PICTURE_CREATE icon{};
  icon.pictureName = u"Information!";
  icon.originalSize = 1;
  CTLDATA* fromIcon = record(FN_CLASS_PICTURE, &icon, 6);
  FN_OwnerInit(s_, fromIcon);
  auto* image = reinterpret_cast<OS_IMAGE*>(field(fromIcon, FN_PICTURERUN_PICTURE));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->naturalWidth, kvp::gdi::get_system_metrics(kvp::SM_CXSMICON));
  EXPECT_EQ(state_.resourceList, nullptr);  // the shared bitmaps went back
}

TEST_F(OwnerTest, SelectActionsAreLeftToTheDefaultHandling) {
  FN_STATIC_CREATE st{};
  FN_PICTURE_CREATE pc{};
  FN_GRAPH_CREATE* graph = static_cast<FN_GRAPH_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_GRAPH_CREATE), nullptr));
  *graph = FN_GRAPH_CREATE{};
  FN_OLE_CREATE ole{};
  FN_BUTTON_CREATE button{};
  const struct {
    std::uint32_t classId;
    void* create;
    // Expected results of FN_OwnerDraw for the two actions: 1 when the control handles the
    // message, 0 when it is left to the default handling. Buttons and animations answer both,
    // lines and ink edits neither.
    std::int32_t select;
    std::int32_t entire;
  } cases[] = {
      {FN_CLASS_STATICTEXT, &st, 0, 1},  {FN_CLASS_PICTURE, &pc, 0, 1},        {FN_CLASS_GRAPH, graph, 0, 1},
      {FN_CLASS_OLECONTROL, &ole, 0, 1}, {FN_CLASS_COMMANDBUTTON, &button, 1, 1}, {FN_CLASS_ANIMATION, nullptr, 1, 1},
      {FN_CLASS_LINE, nullptr, 0, 0},    {FN_CLASS_INKEDIT, nullptr, 0, 0},
  };
  Canvas canvas(40, 30);
  for (const auto& c : cases) {
    // One size serves all the classes here: 13 words is the largest run-time block used in these
    // tests, and the fields a class doesn't use stay zero.
    CTLDATA* r = record(c.classId, c.create, 13);
    kvp::DrawItemStruct sel = item_of(canvas.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 40, 30}, 0, kvp::ODA_SELECT);
    kvp::DrawItemStruct all = item_of(canvas.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 40, 30});
    EXPECT_EQ(FN_OwnerDraw(s_, r, &sel), c.select) << std::hex << c.classId;
    EXPECT_EQ(FN_OwnerDraw(s_, r, &all), c.entire) << std::hex << c.classId;
  }
  // No record: the dispatch leaves the message alone.
  kvp::DrawItemStruct none = item_of(canvas.dc(), parent_, kvp::gdi::Rect{0, 0, 40, 30});
  // The parent is a plain window to which this test has attached no control record.
  EXPECT_EQ(FN_OwnerDrawDispatch(parent_, &none), 0);
  // A menu item whose record has no renderer is answered, not drawn.
  rtmen item{};
  Canvas fresh(40, 30);
  kvp::DrawItemStruct menu = item_of(fresh.dc(), nullptr, kvp::gdi::Rect{0, 0, 40, 30});
  menu.CtlType = kvp::ODT_MENU;
  // With itemData still 0 there is no menu item record, and the answer is 0. Once it points to a
  // record, the answer turns to 1 even though nothing gets drawn.
  EXPECT_EQ(FN_OwnerDrawDispatch(parent_, &menu), 0);
  menu.itemData = reinterpret_cast<std::uintptr_t>(&item);
  EXPECT_EQ(FN_OwnerDrawDispatch(parent_, &menu), 1);
  EXPECT_EQ(fresh.at(20, 15), 0x00FF00u);
  kvp::MeasureItemStruct measure{};
  measure.CtlType = kvp::ODT_MENU;
  measure.itemData = menu.itemData;
  // Measuring differs from drawing here: the same item without a renderer leaves the measure
  // message unanswered.
  EXPECT_EQ(FN_OwnerMeasure(parent_, &measure), 0);
}

TEST_F(OwnerTest, PictureButtonsShowTheirDisabledPictureAndPicturesRefit) {
  FN_PICBUTTON_CREATE c{};
  c.pictureName = u"Save!";
  c.disabledName = u"Open!";
  CTLDATA* r = record(FN_CLASS_PICTUREBUTTON, &c, 6, 40, 30);
  // The window is disabled before the set-up, because it is FN_OwnerInit that chooses between the
  // two picture names.
  kvp::usr::set_window_long(r->hwnd, kvp::GWL_STYLE,
                            kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE) | kvp::WS_DISABLED);
  FN_OwnerInit(s_, r);
  auto* image = reinterpret_cast<OS_IMAGE*>(field(r, FN_PICBUTTONRUN_PICTURE));
  ASSERT_NE(image, nullptr);
  // Shown at the client size less 3 on every side, from the "Open!" picture.
  EXPECT_EQ(image->width, 34);
  EXPECT_EQ(image->height, 24);
  Canvas open(34, 24);
  kvp::HDC mem = kvp::gdi::create_compatible_dc(open.dc());
  // The record's bitmap is read through a second memory context, then deselected again, since the
  // record still owns it.
  kvp::HGDIOBJ old = kvp::gdi::select_object(mem, image->bitmap);
  const kvp::COLORREF folder = kvp::gdi::get_pixel(mem, 17, 14);
  kvp::gdi::select_object(mem, old);
  kvp::gdi::delete_dc(mem);
  EXPECT_EQ(folder, 0x00FFFFu);  // the yellow of the open folder
  // A picture without a name takes its new size; one with a name is made again.
  FN_PICTURE_CREATE pc{};
  pc.pictureName = u"Save!";
  CTLDATA* p = record(FN_CLASS_PICTURE, &pc, 6, 40, 30);
  FN_OwnerInit(s_, p);
  p->width = 50;
  FN_OwnerResizePicture(s_, p);
  // The name is still set, so this resize may put a new record in the field. Any pointer taken
  // before it could be stale.
  EXPECT_NE(field(p, FN_PICTURERUN_PICTURE), 0u);
  pc.pictureName = u"";
  // Read after the first resize for that reason. The second resize has no name to load from, so it
  // changes the width in this same record, and the pointer stays good for the check.
  auto* kept = reinterpret_cast<OS_IMAGE*>(field(p, FN_PICTURERUN_PICTURE));
  p->width = 60;
  FN_OwnerResizePicture(s_, p);
  EXPECT_EQ(kept->width, 60);
}

TEST_F(OwnerTest, PictureListItemsFillTheirBackgroundByTheColourValue) {
  FN_LISTBOX_CREATE list{};
  CTLDATA* r = record(FN_CLASS_PICTURELISTBOX, &list, 6);
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(0xFF0000);
  field(r, FN_PICLISTRUN_BRUSH) = reinterpret_cast<std::uintptr_t>(brush);
  // The picture column is 16 wide, so the point 30,10 read below lies to the right of it, on the
  // item's background.
  field(r, FN_PICLISTRUN_WIDTH) = 16;
  const struct {
    std::uint32_t back;
    std::uint32_t state;
    kvp::COLORREF fill;
  } cases[] = {
      {0x20000000u, kvp::ODS_SELECTED, 0xFF0000u},  // transparent: the list's brush, even when selected
      {0x20000000u, 0, 0xFF0000u},
      {0x0000FFu, 0, 0x0000FFu},
      {0x0000FFu, kvp::ODS_SELECTED, kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT)},
  };
  for (const auto& c : cases) {
    r->backColor = c.back;
    Canvas canvas(60, 20);
    kvp::DrawItemStruct di = item_of(canvas.dc(), r->hwnd, kvp::gdi::Rect{0, 0, 60, 20}, c.state);
    // List items are drawn through the same FN_OwnerDraw as buttons; the item type is set to match
    // what a list box would send.
    di.CtlType = kvp::ODT_LISTBOX;
    EXPECT_EQ(FN_OwnerDraw(s_, r, &di), 1);
    EXPECT_EQ(canvas.at(30, 10), c.fill) << std::hex << c.back << " " << c.state;
  }
  // The brush belongs to the test. The field is cleared before the brush is deleted, so the
  // release in TearDown doesn't find a dead handle.
  field(r, FN_PICLISTRUN_BRUSH) = 0;
  kvp::gdi::delete_object(brush);
  // Disabled items: the drop-down shows them on the button face, the list
  // box on its own colour.
  FN_DROPDOWN_CREATE dd{};
  CTLDATA* drop = record(FN_CLASS_DROPDOWNPICTURELISTBOX, &dd, 9);
  for (CTLDATA* list : {r, drop}) {
    list->backColor = 0x0000FFu;
    Canvas canvas(60, 20);
    kvp::DrawItemStruct di = item_of(canvas.dc(), list->hwnd, kvp::gdi::Rect{0, 0, 60, 20}, kvp::ODS_DISABLED);
    EXPECT_EQ(FN_OwnerDraw(s_, list, &di), 1);
    // The same red background colour gives two results for a disabled item: the drop-down replaces
    // it with the button face, the list box keeps it.
    EXPECT_EQ(canvas.at(30, 10), list == drop ? kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE) : 0x0000FFu);
  }
}

TEST_F(OwnerTest, OutsideARunningTaskNothingPlaysOrTips) {
  // With appActive at 0 the set-up behaves as it does outside a running task: the objects are
  // made, but they don't act.
  state_.appActive = 0;
  FN_ANIMATION_CREATE anim{};
  anim.autoPlay = 1;
  anim.kyvTipText = u"a tip";
  anim.animationName = u"clip.avi";
  CTLDATA* a = record(FN_CLASS_ANIMATION, &anim, 5);
  FN_OwnerInit(s_, a);
  auto window = reinterpret_cast<kvp::HWND>(field(a, FN_ANIMRUN_WINDOW));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(kvp::usr::get_window_long(window, kvp::GWL_STYLE) & 0x4, 0);  // no ACS_AUTOPLAY
  FN_INKEDIT_CREATE ink{};
  CTLDATA* i = record(FN_CLASS_INKEDIT, &ink, 1);
  i->pointerName = u"IBeam!";
  FN_OwnerInit(s_, i);
  EXPECT_EQ(ink.inkHandle, &g_object);
  // The host is handed over in the creation block's inkHandle, while the run-time field stays 0,
  // so a later release finds no host there.
  EXPECT_EQ(field(i, FN_INKRUN_HOST), 0u);  // kept only for a running task
  ASSERT_EQ(log().pointers.size(), 1u);
  // The control's own pointer name is IBeam!, but outside a running task it gets the cross.
  EXPECT_EQ(log().pointers[0], u"Cross!");
  FN_OLE_CREATE ole{};
  CTLDATA* o = record(FN_CLASS_OLECONTROL, &ole, 11);
  FN_OwnerInit(s_, o);
  ASSERT_EQ(log().appNames.size(), 1u);
  EXPECT_EQ(log().appNames[0], u"Kyvanestrand");
  EXPECT_EQ(std::count(log().calls.begin(), log().calls.end(), "tooltip"), 0);
  EXPECT_EQ(std::count(log().calls.begin(), log().calls.end(), "ink_host inactive"), 1);

  // Running: the animation plays, and the ink control gets its pointer.
  state_.appActive = 1;
  // The set-up runs again on a record that already has its animation window. The style is read
  // from the old handle, so the window must be kept and updated, not replaced.
  FN_OwnerInit(s_, a);
  EXPECT_NE(kvp::usr::get_window_long(window, kvp::GWL_STYLE) & 0x4, 0);
  FN_OwnerInit(s_, i);
  EXPECT_EQ(log().pointers.back(), u"IBeam!");
  state_.appActive = 0;
}

// The tip of a picture or an animation goes to the tooltip control of its
// window (the window layer's own): one tool per control, its text updated
// by a later set-up, and none outside a running task.
TEST_F(OwnerTest, TipsGoToTheWindowsTooltipOncePerControl) {
  // Puts the default tooltip entry back in place of the recording one, so that real tools are
  // added and can be counted.
  table_.window_tooltip = kvvm::fn::default_owner_seams().window_tooltip;
  // The tooltip's handle is kept in the run-time block of the parent window's record, so the
  // parent needs a record of its own here.
  attach(FN_CLASS_WINDOW, nullptr, parent_, nullptr);
  FN_PICTURE_CREATE picture{};
  FN_ANIMATION_CREATE animation{};
  const struct {
    std::uint32_t classId;
    void* create;
    const char16_t** tip;
    std::int32_t runFields;
  } kinds[] = {{FN_CLASS_PICTURE, &picture, &picture.kyvTipText, 3},
               {FN_CLASS_ANIMATION, &animation, &animation.kyvTipText, 5}};
  // The count runs on over both kinds of control, because they share the parent's tooltip: 1 after
  // the picture, 2 after the animation.
  std::int32_t tools = 0;
  for (const auto& k : kinds) {
    *k.tip = u"Save the file";
    CTLDATA* r = record(k.classId, k.create, k.runFields);
    state_.appActive = 0;
    FN_OwnerInit(s_, r);
    auto tooltip = reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(FN_GetCtlData(parent_), FN_WINRUN_TOOLTIP));
    // Checked in the first round alone; in the second the tooltip already exists from the picture.
    if (tools == 0) { EXPECT_EQ(tooltip, nullptr) << k.classId; }  // not even made
    state_.appActive = 1;
    FN_OwnerInit(s_, r);
    // The second set-up of the same control must find its tool again, or the count below would be
    // one too high.
    FN_OwnerInit(s_, r);
    tooltip = reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(FN_GetCtlData(parent_), FN_WINRUN_TOOLTIP));
    ASSERT_NE(tooltip, nullptr) << k.classId;
    EXPECT_EQ(kvp::usr::get_class_name(tooltip), u"KVTooltips16_100");
    EXPECT_EQ(kvp::usr::send_message(tooltip, kvp::TTM_GETTOOLCOUNT, 0, 0), ++tools) << k.classId;
    auto text = [&] {
      char16_t buffer[80] = {};
      kvp::ToolInfo ti{};
      ti.cbSize = 40;
      ti.hwnd = parent_;
      // A tool is identified by the parent window together with the control's handle as its id;
      // both must match what the set-up registered, or the text comes back empty.
      ti.uId = reinterpret_cast<std::uintptr_t>(r->hwnd);
      ti.lpszText = buffer;
      kvp::usr::send_message(tooltip, kvp::TTM_GETTEXTW, 80, reinterpret_cast<kvp::LPARAM>(&ti));
      return std::u16string(buffer);
    };
    EXPECT_EQ(text(), u"Save the file") << k.classId;
    *k.tip = u"Save it now";
    FN_OwnerInit(s_, r);
    EXPECT_EQ(kvp::usr::send_message(tooltip, kvp::TTM_GETTOOLCOUNT, 0, 0), tools) << k.classId;
    EXPECT_EQ(text(), u"Save it now") << k.classId;
  }
  state_.appActive = 0;
}

TEST_F(OwnerTest, GraphsAreDescribedFromTheirAttributes) {
  auto* g = static_cast<FN_GRAPH_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_GRAPH_CREATE), nullptr));
  const struct {
    // Type 17 becomes 0 while 16 and 7 pass unchanged. A spacing of -1 asks for the defaults and
    // gives gap 0; a spacing of 0 also gives gap 0 but leaves the defaults flag off, so the two
    // stay distinct.
    std::int32_t type, spacing, wantType, wantDefaults, wantGap;
  } cases[] = {{17, -1, 0, 1, 0}, {16, 50, 16, 0, 50}, {0, 10, 0, 0, 10}, {7, 0, 7, 0, 0}};
  for (const auto& c : cases) {
    *g = FN_GRAPH_CREATE{};
    g->graphType = c.type;
    g->spacing = c.spacing;
    g->seriesAxis.majorDivs = 5;
    CTLDATA* r = record(FN_CLASS_GRAPH, g, 13);
    r->backColor = 0x20123456;
    // This isn't a plain colour value: the description must hold the colour it stands for,
    // 0x0000FF, whereas the background is passed on with its high bits as stored.
    r->textColor = 0x08000000u | 129;
    FN_OwnerInit(s_, r);
    ASSERT_FALSE(log().graphs.empty());
    const BGRDefinitionBlock& d = log().graphs.back();
    EXPECT_EQ(d.type, c.wantType) << c.type;
    EXPECT_EQ(d.defaults, c.wantDefaults) << c.spacing;
    EXPECT_EQ(d.gap, c.wantGap);
    EXPECT_EQ(d.bkColor, 0x20123456u);  // transparent: as stored
    EXPECT_EQ(d.color, 0x0000FFu);
    EXPECT_EQ(d.seriesAxis.majorDivs, 5);
    EXPECT_EQ(d.window, r->hwnd);
    // The release also clears the field, so the second release of this record in TearDown destroys
    // nothing twice.
    FN_OwnerFree(s_, r);
    EXPECT_EQ(field(r, FN_GRAPHRUN_GRAPH), 0u);
  }
  // Freeing a control record frees what its set-up made.
  CTLDATA* r = records_.back();
  FN_OwnerInit(s_, r);
  // The count before the call is kept, since the releases in the loop above have already logged
  // their own destroys.
  const auto destroyed = std::count(log().calls.begin(), log().calls.end(), "graph_destroy");
  // The records of the loop all point to the one block g, so the record lets go of it before
  // FN_FieldRecordFree would release it.
  r->createData = nullptr;  // the block is the test's
  r->runData = kvvm::fn::block(s_, 13 * sizeof(std::uintptr_t));
  // The new run-time block gets a graph by hand, which the release has to find and destroy exactly
  // once.
  field(r, FN_GRAPHRUN_GRAPH) = reinterpret_cast<std::uintptr_t>(&g_object);
  FN_FieldRecordFree(s_, r);
  EXPECT_EQ(std::count(log().calls.begin(), log().calls.end(), "graph_destroy"), destroyed + 1);
  EXPECT_EQ(r->runData, nullptr);
}

// Without the engine library the graph entries fail visibly: no graph.
TEST(OwnerGraphEngine, WithoutTheEngineNoGraphIsMade) {
  const kvvm::fn::OwnerSeams& d = kvvm::fn::default_owner_seams();
  BGRDefinitionBlock block{};
  // The check needs a process without the engine; where it is already loaded, its absence can't be
  // shown.
  if (kvvm::fn::engine_bound()) GTEST_SKIP() << "an engine library is in the process";
  // Sends the load of the engine library to a path that doesn't exist, so binding fails even on a
  // machine that has the library.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string("/nonexistent/libkvpane.so"));
  EXPECT_EQ(d.graph_create(nullptr, nullptr, &block), nullptr);
  d.graph_show(&g_object, nullptr, 0, 0, 10, 10);  // reported, nothing drawn
  EXPECT_FALSE(kvvm::fn::engine_bound());
  // Takes the redirection away again, because it would otherwise hold for tests that run later in
  // the process.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::nullopt);
}

TEST(OwnerOleBinary, LengthPrefixedBlocksAreSkippedWithinTheEntry) {
  // Three blocks of 2, 0 and 3 bytes.
  const std::uint8_t data[] = {2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
  const std::uint32_t size = sizeof data;
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, size, 0), data);
  // Block 0 takes 4 bytes of count and 2 of data, so block 1 starts at 6. It is empty and takes
  // just its count, which puts block 2 at 10.
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, size, 1), data + 6);
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, size, 2), data + 10);  // two blocks skipped
  // Block 2 ends at 10 + 4 + 3 = 17, the size of the data, so there is no room for another count.
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, size, 3), nullptr);
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, size, -1), nullptr);
  // A count that runs past the entry leaves the site empty.
  const std::uint8_t bad[] = {2, 0, 0, 0, 'a', 'b', 0xFF, 0xFF, 0xFF, 0x7F, 1};
  // Block 1 starts at 6 and claims 0x7FFFFFFF bytes, with one byte left after its count. Asking
  // for the block itself and skipping over it must both give null.
  EXPECT_EQ(kvvm::fn::ole_binary_block(bad, sizeof bad, 1), nullptr);
  EXPECT_EQ(kvvm::fn::ole_binary_block(bad, sizeof bad, 2), nullptr);
  // Three bytes can't hold a count. In the next check the count 2 can be read, but the block needs
  // 6 bytes and the size given is 5.
  EXPECT_EQ(kvvm::fn::ole_binary_block(bad, 3, 0), nullptr);
  EXPECT_EQ(kvvm::fn::ole_binary_block(data, 5, 0), nullptr);
}

}  // namespace

namespace {

// An OLE control's stored data comes from the group of the class its key
// names (extension cut off): the block of its index in the group's ".bin"
// entry, read from that class's library.
class OwnerOleData : public obtest::ClassTest {};

TEST_F(OwnerOleData, TheKeysClassGivesTheEntryWhoseBlockTheSiteLoads) {
  start({obtest::user_group(u"w_orders", u"window")});
  ASSERT_NE(load(kvbuild::compiled_entry_name(u"w_orders", kvbuild::kObjUserObject)), nullptr);
  // Three blocks with 2, 1 and 3 bytes of data, at offsets 0, 6 and 11. Index 2 therefore means
  // the block with count 3.
  const std::vector<std::uint8_t> entry = {2, 0, 0, 0, 0xA1, 0xA2, 1, 0, 0, 0, 0xB1, 3, 0, 0, 0, 0xC1, 0xC2, 0xC3};
  LmiLibrary* lib = LMI_OpenLibrary(s_->storage, kLib, LMI_MODE_WRITE, 0);
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(LMI_OpenEntry(lib, u"w_orders.bin", LMI_MODE_WRITE, u""), 0);
  LMI_WriteEntry(lib, entry.data(), static_cast<std::uint32_t>(entry.size()));
  // The entry is closed before its library, and both before the set-up below, which opens the
  // library for itself to read the entry.
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);

  log() = OwnerLog{};
  kvvm::fn::OwnerSeams table = recording_owner_seams();
  table.ole_binary_source = kvvm::fn::default_owner_seams().ole_binary_source;
  // The table is a local variable here, so the defaults have to be installed again before the test
  // returns.
  kvvm::fn::install_owner_seams(&table);
  const struct {
    const char16_t* key;
    std::vector<std::uint8_t> loaded;  // empty: nothing loaded
  } cases[] = {{u"w_orders.srw", {3, 0, 0, 0, 0xC1, 0xC2, 0xC3}},
               {u"W_ORDERS", {3, 0, 0, 0, 0xC1, 0xC2, 0xC3}},
               {u"w_invoices.srw", {}}};
  for (const auto& k : cases) {
    FN_OLE_CREATE create{};
    // The first two keys lead to the same class: ".srw" is cut off and letter case doesn't matter.
    // The third names no class that was made, and the site must then stay without data.
    create.binaryKey = k.key;
    create.binaryIndex = 2;
    FN_OLE_RUN run{};
    CTLDATA r{};
    r.classId = FN_CLASS_OLECONTROL;
    r.createData = &create;
    r.runData = &run;
    // Cleared for every case, so a block loaded by the case before can't pass for this one's.
    log().blockBytes.clear();
    FN_OwnerInit(s_, &r);
    if (k.loaded.empty()) {
      EXPECT_TRUE(log().blockBytes.empty()) << "case " << (&k - cases);
    } else {
      ASSERT_EQ(log().blockBytes.size(), 1u);
      EXPECT_EQ(log().blockBytes[0], k.loaded);
    }
    // Record, creation block and run-time block are local to this round of the loop, so the site
    // is released before they go.
    FN_OwnerFree(s_, &r);
  }
  kvvm::fn::install_owner_seams(nullptr);
}

// With an object, the key is compared with the group of the object's class
// and then of each ancestor's.
TEST_F(OwnerOleData, AnObjectsKeyIsSoughtAmongItsClassesGroups) {
  run_no_routines();
  start({obtest::user_group(u"u_base", u"userobject"), obtest::user_group(u"u_orders", u"u_base")});
  std::int32_t enumeration = 0;
  OB_OBJECT* o = ob_create_obinst(s_, ob_get_class_from_name(s_, u"u_orders", &enumeration));
  ASSERT_NE(o, nullptr);
  // The default entry is called directly, without installing a table, since the lookup alone is of
  // interest here.
  const auto& source = kvvm::fn::default_owner_seams().ole_binary_source;
  for (const char16_t* key : {u"u_orders", u"U_Base", u"u_other"}) {
    char16_t* library = nullptr;
    char16_t* group = nullptr;
    const bool found = source(s_, o, key, &library, &group);
    // u_orders matches the object's own class and U_Base its ancestor, again without regard to
    // case. u_other is in neither group, so the search ends with false and the two strings stay
    // unused.
    EXPECT_EQ(found, std::u16string(key) != u"u_other");
    if (!found) continue;
    EXPECT_EQ(std::u16string(library), kLib);
    EXPECT_TRUE(kvshared::text::same_ascii_nocase(group, key));
    // On success both strings are the caller's to free, from the session's storage.
    kvstg_fee(s_->storage, library);
    kvstg_fee(s_->storage, group);
  }
  ob_destroy_obinst(s_, o);
}

}  // namespace

// Menu items: the menu record, the contemporary renderer's settings, and the
// choice of an icon file's entry for an item's picture, bad directories
// included.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/render/menu/menurenderer.h"
#include "platform/gdi/icons.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnfield.h"
#include "vm/window/fntask.h"

namespace {

using fntest::Object;

// Reads menu objects into records under the recording seams. The session is declared after the
// seams and is thus destroyed before them, and the arrays helper comes after the session whose
// address it takes.
class MenuItems : public ::testing::Test {
 protected:
  void TearDown() override {
    // Each renderer is deleted once, through the record that read() filled. Records a test makes
    // on its own stack only borrow these pointers and must not delete them.
    for (rtmen& m : records_) delete m.renderer;
  }
  rtmen& read(Object& menu, std::int32_t withRenderer) {
    // A deque keeps references to its elements valid when more are appended, so a record returned
    // earlier can still be used after another read().
    records_.emplace_back();
    rtmen& m = records_.back();
    m = rtmen{};
    FN_FieldGetMN(&session_.s, &menu, &m, withRenderer);
    return m;
  }
  // An unchecked cast: use it only on a record whose renderer is known to be a contemporary one.
  static KVContempMenuRenderer* renderer(const rtmen& m) { return static_cast<KVContempMenuRenderer*>(m.renderer); }

  fntest::SeamScope seams_{fntest::recording_seams()};
  fntest::Session session_;
  fntest::Arrays arrays_{&session_.s};
  std::deque<rtmen> records_;
};

TEST_F(MenuItems, TheRecordTakesTextStateAndItems) {
  Object child, menu;
  menu.text(3, u"&File").boolean(2, true).boolean(4, false).boolean(5, true).boolean(6, true).integer(7, 1089);
  menu.text(1, u"tag");
  OB_NARRAY* items = ob_narray_create_dynamic(&session_.s, nullptr, OB_NO_GROUP, 0x4000, sizeof(OT_DATA_NODE),
                                              OT_STORE_POINTER, 0, 0, nullptr);
  *static_cast<OT_DATA_NODE*>(ob_narray_item(&session_.s, items, 0, 1)) =
      OT_DATA_NODE{ot_word(&child), OT_STORE_POINTER, 0x4000};
  menu.array(8, items);
  rtmen& m = read(menu, 1);
  EXPECT_EQ(std::u16string(m.text), u"&File");
  EXPECT_EQ(m.visible, 1);
  EXPECT_EQ(m.enabled, 0);
  // The 0x0010 bit is MF_POPUP, which is_popup in fnmenu.cpp tests. It is expected here because
  // the item array has a child; the record with an empty array further down must not have it.
  EXPECT_EQ(m.flags, 0x0001 | 0x0008 | 0x1000 | 0x0010);
  EXPECT_EQ(m.shortcut, 1089);
  EXPECT_EQ(std::u16string(m.tag), u"tag");
  ASSERT_NE(m.items, nullptr);
  EXPECT_EQ(m.items[0], &child);
  // The items end with a null pointer, so an empty array still gives a list, with null as its
  // first element.
  EXPECT_EQ(m.items[1], nullptr);
  // The renderer was asked for, but attribute 23 was not set; the contemporary menus of the next
  // test set it to 1.
  EXPECT_EQ(m.renderer, nullptr) << "a traditional menu gets no renderer";
  ob_narray_free(&session_.s, items);

  Object empty;
  empty.boolean(4, true).array(8, arrays_.texts({}));
  rtmen& e = read(empty, 1);
  EXPECT_EQ(e.enabled, 1);
  EXPECT_EQ(e.flags & 0x0010, 0);
  ASSERT_NE(e.items, nullptr);
  EXPECT_EQ(e.items[0], nullptr);
}

TEST_F(MenuItems, AContemporaryMenuGetsARendererWithItsSettings) {
  const struct {
    std::int16_t weight;
    std::int32_t bold;
  } cases[] = {{699, 0}, {700, 1}, {900, 1}};
  // The weights 699 and 700 stand on either side of the limit from which a font counts as bold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    Object menu;
    menu.integer(23, 1).integer(28, c.weight).integer(27, -10).text(32, u"Verdana").boolean(33, true);
    menu.longint(24, 0x0000FF).boolean(38, true).boolean(39, true);
    rtmen& m = read(menu, 1);
    ASSERT_NE(m.renderer, nullptr);
    KVContempMenuRenderer* r = renderer(m);
    EXPECT_EQ(r->GetFontBold(), c.bold);
    // The size was given as -10 and is read back without its sign.
    EXPECT_EQ(r->GetPointSize(), 10);
    EXPECT_EQ(std::u16string(r->GetFontFamiy()), u"Verdana");
    EXPECT_EQ(r->GetFontItalic(), 1);
    EXPECT_EQ(r->GetTextColor(), 0x0000FFu);
    EXPECT_EQ(r->GetShowTitleBar(), 1);
    // The menu above sets neither 17 nor Arial nor the bitmap width of 16, so these checks cover
    // values that hold when a menu doesn't give its own.
    EXPECT_EQ(r->GetTitleBarWidth(), 17);
    EXPECT_EQ(std::u16string(r->GetTitleFontFamiy()), u"Arial");
    EXPECT_EQ(r->GetBitmapWidth(), 16);
    EXPECT_EQ(r->GetShowBitmaps(), 1);
  }
  Object plain;
  plain.integer(23, 1);
  EXPECT_EQ(read(plain, 0).renderer, nullptr) << "without the flag";
}

// An icon file: a directory of entries {width, height, colours, bits}, each
// followed by a few bytes of its own.
std::vector<std::uint8_t> icon_file(const std::vector<std::array<int, 4>>& entries) {
  // The layout is a 6-byte header and 16 bytes for each entry, with the image bytes behind them
  // all. Two entries put the first image at 38 and the second at 46, and the file is 54 bytes
  // long.
  std::vector<std::uint8_t> f(6 + 16 * entries.size());
  f[2] = 1;
  // Only the low byte of the count is written, so a file can have at most 255 entries.
  f[4] = static_cast<std::uint8_t>(entries.size());
  std::uint32_t offset = static_cast<std::uint32_t>(f.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* e = f.data() + 6 + 16 * i;
    e[0] = static_cast<std::uint8_t>(entries[i][0]);
    e[1] = static_cast<std::uint8_t>(entries[i][1]);
    e[2] = static_cast<std::uint8_t>(entries[i][2]);
    e[4] = 1;
    e[6] = static_cast<std::uint8_t>(entries[i][3]);
    const std::uint32_t bytes = 8;
    // Copied bytewise because the field is not aligned: in the first entry it starts at byte 14.
    // The order of the bytes is the host's, which must be little-endian to match the icon format.
    std::memcpy(e + 8, &bytes, 4);
    std::memcpy(e + 12, &offset, 4);
    offset += bytes;
  }
  // The image bytes are all 0xEE and hold no picture; only their place and length matter to the
  // directory tests.
  f.resize(offset, 0xEE);
  return f;
}

// Repeats the arithmetic of icon_file with its 8 bytes per image: index 1 of 2 gives 6 + 32 + 8 =
// 46.
std::uint32_t entry_offset(std::size_t index, std::size_t count) {
  return static_cast<std::uint32_t>(6 + 16 * count + 8 * index);
}

// Size decides first, then depth. On a 24-bit screen the 32-bit entry drops out and 8 bits beat 4,
// giving index 3; on a 32-bit screen the 32-bit entry wins. An entry without bits is judged by its
// colour count, where 0 beats 16. A lone 32-bit entry is still chosen on an 8-bit screen.
TEST(IconDirectory, TheSmallestSizeWithTheDeepestColoursTheScreenShows) {
  const struct {
    const char* name;
    std::vector<std::array<int, 4>> entries;
    std::int32_t screen;
    std::size_t chosen;
    std::int32_t size;
  } cases[] = {
      {"smallest, deepest shown", {{32, 32, 0, 8}, {16, 16, 0, 4}, {16, 16, 0, 32}, {16, 16, 0, 8}}, 24, 3, 16},
      {"deepest when the screen shows it", {{32, 32, 0, 8}, {16, 16, 0, 4}, {16, 16, 0, 32}}, 32, 2, 16},
      {"depth from the colour count", {{16, 16, 16, 0}, {16, 16, 0, 0}}, 24, 1, 16},
      {"a single entry", {{48, 48, 0, 32}}, 8, 0, 48},
      {"not square: the smaller side", {{32, 24, 0, 8}}, 24, 0, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = icon_file(c.entries);
    FN_ICON_CHOICE choice{};
    ASSERT_TRUE(FN_IconDirChoose(file.data(), static_cast<std::uint32_t>(file.size()), c.screen, &choice));
    // The images are all alike and 8 bytes long, so the offset is what tells which entry was
    // chosen.
    EXPECT_EQ(choice.offset, entry_offset(c.chosen, c.entries.size()));
    EXPECT_EQ(choice.bytes, 8u);
    EXPECT_EQ(choice.size, c.size);
  }
}

TEST(IconDirectory, CutAndLyingDirectoriesAreReadOnlyWithinTheFile) {
  const std::vector<std::uint8_t> good = icon_file({{32, 32, 0, 8}, {16, 16, 0, 8}});
  FN_ICON_CHOICE choice{};
  // A copy cut inside the second entry: only the first is read.
  {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 6 + 16 + 10);
    // The block is exactly as long as the data, so a memory checker can report any read past the
    // end.
    auto* heap = new std::uint8_t[cut.size()];
    std::memcpy(heap, cut.data(), cut.size());
    // The cut leaves 32 bytes, while the first entry's image begins at 38.
    EXPECT_FALSE(FN_IconDirChoose(heap, static_cast<std::uint32_t>(cut.size()), 32, &choice))
        << "the first entry's bytes lie beyond the cut";
    delete[] heap;
  }
  // A count far beyond the entries.
  {
    std::vector<std::uint8_t> lying = good;
    // The count becomes 65535. The 16 image bytes after the two real entries then read as a third
    // entry whose offset is 0xEEEEEEEE, far outside the file, and a fourth would begin at the end
    // of the file. The 16-pixel entry must still win.
    lying[4] = 0xFF;
    lying[5] = 0xFF;
    auto* heap = new std::uint8_t[lying.size()];
    std::memcpy(heap, lying.data(), lying.size());
    ASSERT_TRUE(FN_IconDirChoose(heap, static_cast<std::uint32_t>(lying.size()), 32, &choice));
    EXPECT_EQ(choice.size, 16);
    delete[] heap;
  }
  // An entry whose bytes run past the end is passed over.
  {
    std::vector<std::uint8_t> past = good;
    const std::uint32_t huge = 0xFFFFFFF0u;
    // Overwrites the byte count of the second entry, whose image begins at 46. In 32 bits 46 +
    // 0xFFFFFFF0 wraps round to 30, which is less than the file's 54 bytes, so a plain sum would
    // let the entry pass.
    std::memcpy(past.data() + 6 + 16 + 8, &huge, 4);
    auto* heap = new std::uint8_t[past.size()];
    std::memcpy(heap, past.data(), past.size());
    ASSERT_TRUE(FN_IconDirChoose(heap, static_cast<std::uint32_t>(past.size()), 32, &choice));
    EXPECT_EQ(choice.size, 32);
    EXPECT_EQ(choice.offset, entry_offset(0, 2));
    delete[] heap;
  }
  std::uint8_t tiny[4] = {};
  // Four bytes are less than the 6-byte header, so there is no count to read.
  EXPECT_FALSE(FN_IconDirChoose(tiny, 4, 32, &choice));
}

TEST_F(MenuItems, AnIconPictureTheRendererRefusesByNameIsReadFromTheIconFile) {
  // The replacement functions below are lambdas without captures, to fit plain function pointers,
  // so what they share with the test must be static. Statics outlive a run, hence the fresh
  // assignment and the clear.
  static std::vector<std::uint8_t> file;
  file = icon_file({{32, 32, 0, 8}, {16, 16, 0, 8}});
  static std::vector<std::string> loads;
  loads.clear();
  kvvm::fn::Seams& t = seams_.table();
  t.load_icon_file = [](ob_this* s, const char16_t**, const char16_t* name, std::int32_t* size) -> void* {
    loads.emplace_back(name, name + std::char_traits<char16_t>::length(name));
    // Each call returns a new copy in the session's storage, so the static file stays intact
    // whatever becomes of the copy.
    void* copy = kvstg_alc(s->storage, static_cast<std::uint32_t>(file.size()), nullptr);
    std::memcpy(copy, file.data(), file.size());
    *size = static_cast<std::int32_t>(file.size());
    return copy;
  };
  // A null icon means that the name alone gives no picture, which leads the reader on to the icon
  // file.
  t.res_list_add_icon = [](ob_this*, const char16_t*) -> kvp::HICON { return nullptr; };
  // Without a library list the file is not looked for.
  Object first;
  first.integer(23, 1).text(22, u"no-such-picture.ico");
  rtmen alone{};
  Object top;
  top.integer(23, 1);
  alone.renderer = read(top, 1).renderer;
  FN_FieldGetEnhancedMN(&session_.s, &first, &alone);
  EXPECT_TRUE(loads.empty());

  FnTaskState state{};
  const char16_t* libraries[] = {u"app.kvl", nullptr};
  // The names end with a null pointer, as the library list carries no count.
  state.libraryNames = const_cast<char16_t**>(libraries);
  session_.s.windowState = &state;
  Object menu;
  menu.integer(23, 1);
  rtmen& parent = read(menu, 1);
  ASSERT_NE(parent.renderer, nullptr);
  Object item;
  item.integer(23, 1).text(22, u"no-such-picture.ico").integer(40, 2).text(35, u"Reports");
  rtmen m{};
  m.renderer = parent.renderer;
  m.id = 42;
  m.parent = &parent;
  FN_FieldGetEnhancedMN(&session_.s, &item, &m);
  // The library list is the difference from the first item: the same picture name now leads to
  // exactly one load.
  EXPECT_EQ(loads.size(), 1u);
  EXPECT_EQ(m.animation, 2);
  EXPECT_EQ(m.pictureTransparent, -1);
  // The icon entries hold no real picture, so none is made; the way there is
  // what this shows. The title goes to the parent's renderer.
  EXPECT_EQ(std::u16string(renderer(parent)->GetTitleBarText()), u"Reports");

  // A traditional item adds nothing.
  Object traditional;
  // Attribute 23 is not set, so the picture name is ignored although the library list is still in
  // place.
  traditional.text(22, u"x.ico");
  loads.clear();
  FN_FieldGetEnhancedMN(&session_.s, &traditional, &m);
  EXPECT_TRUE(loads.empty());
  // The state lives on this test's stack, while the session lasts until the fixture is destroyed,
  // so the pointer is cleared before the state goes.
  session_.s.windowState = nullptr;
}

}  // namespace

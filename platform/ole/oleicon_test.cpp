// Icon pictures: the records of a picture in their order, the picture drawn,
// and the icons and labels of classes and files from the registry.
#include "platform/ole/oleicon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/windowdc.h"
#include "platform/gdi/wmf.h"
#include "platform/ole/oleobject.h"
#include "platform/ole/testing/icon_file.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/storage/storage.h"

namespace {

using namespace kvp;

// What a picture's records say: bitmap records, comments and texts in order.
struct Records {
  std::vector<std::string> items;
  // Joins the comments that follow the marker, each ended by a semicolon. A source of "C:\red.ico"
  // with index 0 reads "C:\red.ico;0;", and an empty source reads ";0;". Text records in between
  // are passed over.
  std::string comments_after_marker() const {
    std::string out;
    bool marker = false;
    for (const std::string& s : items) {
      if (s == "comment:IconOnly") {
        marker = true;
      } else if (marker && s.rfind("comment:", 0) == 0) {
        out += s.substr(8) + ";";
      }
    }
    return out;
  }
};

// Called by enum_meta_file once for each record, with the Records to fill passed through the data
// argument.
int collect(HDC, gdi::MetaHandleTable*, const std::uint8_t* r, std::uint32_t size, std::int32_t, std::intptr_t data) {
  auto* out = reinterpret_cast<Records*>(data);
  const auto u16 = [&](std::uint32_t at) { return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8)); };
  // A record starts with its size in four bytes, so the function number is at offset 4 and the
  // first parameter at 6.
  const std::uint16_t function = u16(4);
  if (function == 0x0626 && u16(6) == 15) {
    // The escape number is at 6, the length in bytes at 8 and the text at 10. Using the stored
    // length leaves out the padding byte of an odd text.
    out->items.push_back("comment:" + std::string(reinterpret_cast<const char*>(r + 10), u16(8)));
  } else if (function == 0x0A32) {
    // The parameters are y at 6, x at 8, the count at 10 and the options at 12. With options of 0
    // the characters follow at once, at 14.
    out->items.push_back("text:" + std::string(reinterpret_cast<const char*>(r + 14), u16(10)));
  } else if (function == 0x0B41 || function == 0x0940) {
    const std::uint16_t bits = u16(6 + 20 + 14);  // the DIB header's depth
    out->items.push_back("bitmap:" + std::to_string(bits));
  }
  (void)size;
  // A nonzero result keeps the enumeration going; zero would end it after this record.
  return 1;
}

Records records_of(HGLOBAL picture) {
  Records out;
  auto* p = static_cast<ole::MetafilePict*>(gmem::global_lock(picture));
  if (!p) return out;
  HDC screen = gdi::get_dc(nullptr);
  gdi::enum_meta_file(screen, p->hMF, collect, reinterpret_cast<std::intptr_t>(&out));
  gdi::release_dc(nullptr, screen);
  gmem::global_unlock(picture);
  return out;
}

void free_picture(HGLOBAL picture) {
  if (!picture) return;
  if (auto* p = static_cast<ole::MetafilePict*>(gmem::global_lock(picture))) {
    // The metafile handle is stored in the block, so it has to be read and deleted before the
    // block is freed.
    gdi::delete_meta_file(p->hMF);
    gmem::global_unlock(picture);
  }
  gmem::global_free(picture);
}

void set_default(const std::u16string& path, const std::u16string& text) {
  HKEY k{};
  // A failed assertion returns from this helper only. The calling test is marked as failed but
  // runs on.
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  // The size is in bytes and includes the terminator: "Drawing Object" has 14 characters and takes
  // 30 bytes.
  reg::set_value(k, nullptr, REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  reg::close_key(k);
}

constexpr CLSID kDrawing = {0x6A1B2C3D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

class IconPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.use_for_registry();
    drive_.put("red.ico", kvp::testing::icon_file_text(0xFFE00000u));
    icon_ = shell::extract_icon(nullptr, u"C:\\red.ico", 0);
    // Without the icon neither test has anything to draw, and a fatal failure in SetUp keeps the
    // test body from running.
    ASSERT_NE(icon_, nullptr);
  }
  void TearDown() override { gdi::destroy_icon(icon_); }
  kvp::testing::ScratchDrive drive_;
  HICON icon_ = nullptr;
};

// The icon's two halves come first, then the marker, the label and the two
// source comments, so that a reader stopping at the marker has the icon
// alone. The picture draws the icon centred above the label.
TEST_F(IconPicture, ThePictureHoldsTheIconTheMarkerTheLabelAndItsSourceInOrder) {
  // The index 7 is only recorded in the picture. The icon was extracted with index 0, so the
  // expected "7" shows that the argument is passed through unchanged.
  HGLOBAL picture = ole::ole_metafile_pict_from_icon_and_label(icon_, u"Quarterly report", u"C:\\red.ico", 7);
  ASSERT_NE(picture, nullptr);
  const Records r = records_of(picture);
  const std::vector<std::string> expected = {
      "bitmap:1", "bitmap:24", "comment:IconOnly", "text:Quarterly report", "comment:C:\\red.ico", "comment:7"};
  EXPECT_EQ(r.items, expected);

  auto* p = static_cast<ole::MetafilePict*>(gmem::global_lock(picture));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mm, MM_ANISOTROPIC);
  // The icon is 16 pixels wide, which is 423 HIMETRIC units, so a larger value can come only from
  // the label.
  EXPECT_GT(p->xExt, 16 * 2540 / 96) << "as wide as the label";
  EXPECT_GT(p->yExt, 16 * 2540 / 96) << "the label below the icon";
  HDC screen = gdi::get_dc(nullptr);
  HDC dc = gdi::create_compatible_dc(screen);
  HBITMAP surface = gdi::create_compatible_bitmap(screen, 200, 60);
  HGDIOBJ old = gdi::select_object(dc, surface);
  gdi::Rect all{0, 0, 200, 60};
  HBRUSH white = gdi::create_solid_brush(0xFFFFFF);
  // The icon is drawn with AND and XOR, so its result depends on what is already on the surface; a
  // white ground makes the expected pixels definite.
  gdi::fill_rect(dc, &all, white);
  gdi::delete_object(white);
  // A new device context maps one unit to one pixel, and in that mode the window extent record has
  // no effect. Positions in the picture can therefore be checked as pixels.
  ASSERT_TRUE(gdi::play_meta_file(dc, p->hMF));
  // Converting to HIMETRIC and back truncates twice and can lose a pixel: 80 becomes 2116 and then
  // 79. The middle still falls well inside the icon.
  const std::int32_t width = p->xExt * 96 / 2540;
  gmem::global_unlock(picture);
  // A GDI colour keeps red in its lowest byte, so the 0xE0 of the icon file's 0xFFE00000 reads
  // back as 0x0000E0. Row 8 is halfway down the icon.
  EXPECT_EQ(gdi::get_pixel(dc, width / 2, 8), 0x0000E0u) << "the icon's red, centred";
  EXPECT_EQ(gdi::get_pixel(dc, 1, 8), 0xFFFFFFu) << "beside the icon nothing is drawn";
  // The old bitmap is selected back first, since the surface cannot be deleted while the context
  // holds it.
  gdi::select_object(dc, old);
  gdi::delete_object(surface);
  gdi::delete_dc(dc);
  gdi::release_dc(nullptr, screen);
  free_picture(picture);

  // Without a label or source: no text, empty source, index 0; a label beyond
  // Latin-1 is written with '?'.
  picture = ole::ole_metafile_pict_from_icon_and_label(icon_, nullptr, nullptr, 0);
  EXPECT_EQ(records_of(picture).comments_after_marker(), ";0;");
  free_picture(picture);
  picture = ole::ole_metafile_pict_from_icon_and_label(icon_, u"x\u20ACy", nullptr, 0);
  // Item 3 is the text record, after the two bitmaps and the marker.
  EXPECT_EQ(records_of(picture).items[3], "text:x?y");
  free_picture(picture);
  EXPECT_EQ(ole::ole_metafile_pict_from_icon_and_label(nullptr, u"none", nullptr, 0), nullptr);
}

// A class's picture takes its DefaultIcon and its short type name; a file's
// takes its class's icon (the class of a compound file or of its
// extension), else its file type's icon, labelled with its name.
TEST_F(IconPicture, ClassesAndFilesGetTheIconsAndLabelsTheRegistryNames) {
  const std::u16string key = u"CLSID\\" + guid_to_string(kDrawing);
  // No AuxUserType key is set for this class, so the type label has to come from this default
  // value of the class key.
  set_default(key, u"Drawing Object");
  set_default(key + u"\\DefaultIcon", u"C:\\red.ico,0");
  set_default(u"KVTest.Sketch", u"Sketch");
  set_default(u"KVTest.Sketch\\CLSID", guid_to_string(kDrawing));
  set_default(u".sketch", u"KVTest.Sketch");
  drive_.put("blue.ico", kvp::testing::icon_file_text(0xFF0000E0u));
  set_default(u".notes", u"notesfile");
  set_default(u"notesfile\\DefaultIcon", u"C:\\blue.ico,0");
  // The content is not a compound file, so the class must be found by way of ".sketch", then
  // "KVTest.Sketch", then its CLSID key.
  drive_.put("plan.sketch", "not a compound file");
  drive_.put("todo.notes", "text");
  drive_.put("plain.bin", "bytes");
  IStorage* storage = nullptr;
  ASSERT_EQ(stg::create_docfile(u"C:\\held.doc", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
            S_OK);
  // The test registers nothing for ".doc", so this file's class can come only from what is written
  // into its root storage.
  ole::write_class_stg(storage, kDrawing);
  // The storage was created for exclusive use and has to be closed before the cases below open the
  // file again.
  storage->Release();

  // All pictures are made while the array is initialised, so every key and file they need must
  // exist by this point. The loop below frees each one after its checks.
  struct Case {
    const char* what;
    HGLOBAL picture;
    const char* label;
    const char* source;
  } cases[] = {
      {"class, type as label", ole::ole_get_icon_of_class(kDrawing, nullptr, true), "Drawing Object", "C:\\red.ico;0;"},
      {"class, label given", ole::ole_get_icon_of_class(kDrawing, u"Mine", true), "Mine", "C:\\red.ico;0;"},
      {"unknown class", ole::ole_get_icon_of_class(CLSID{}, nullptr, true), "Document", ";0;"},
      {"compound file", ole::ole_get_icon_of_file(u"C:\\held.doc", true), "held.doc", "C:\\red.ico;0;"},
      {"class by extension", ole::ole_get_icon_of_file(u"C:\\plan.sketch", true), "plan.sketch", "C:\\red.ico;0;"},
      {"file type", ole::ole_get_icon_of_file(u"C:\\todo.notes", true), "todo.notes", "C:\\blue.ico;0;"},
      {"nothing known", ole::ole_get_icon_of_file(u"C:\\plain.bin", false), nullptr, ";0;"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.picture, nullptr) << c.what;
    const Records r = records_of(c.picture);
    std::string label;
    for (const std::string& s : r.items)
      if (s.rfind("text:", 0) == 0) label = s.substr(5);
    // A null label in a case means that no text record is expected at all.
    EXPECT_EQ(label, c.label ? c.label : "") << c.what;
    EXPECT_EQ(r.comments_after_marker(), c.source) << c.what;
    free_picture(c.picture);
  }

  CLSID clsid{};
  EXPECT_EQ(ole::get_class_file(u"C:\\held.doc", &clsid), S_OK);
  EXPECT_EQ(clsid, kDrawing);
  EXPECT_EQ(ole::get_class_file(u"C:\\plain.bin", &clsid), ole::MK_E_INVALIDEXTENSION);
  // The file does not exist, and its result must differ from the one for an existing file of
  // unknown class.
  EXPECT_EQ(ole::get_class_file(u"C:\\missing.doc", &clsid), STG_E_FILENOTFOUND);
}

}  // namespace

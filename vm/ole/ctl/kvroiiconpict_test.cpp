// Icon pictures read back: the label after the "IconOnly" comment, the
// source comments, freeing; and the program of a file extension.
#include "vm/ole/ctl/kvroiiconpict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/registry/registry.h"
#include "vm/ole/ctl/ctl_testing.h"

namespace {

using namespace kvp;

// A metafile of 16-bit records: comments, text outputs and the end record.
class MetafileBytes {
 public:
  // Function 0x0626 is the metafile escape record, and escape 15 is a comment. The byte count
  // holds the text's true length, while bytes() may add a padding byte that isn't counted, so a
  // reader must go by the count.
  MetafileBytes& comment(const std::string& text) {
    std::vector<std::uint8_t> p;
    word(&p, 15);
    word(&p, static_cast<std::uint16_t>(text.size()));
    bytes(&p, text);
    return record(0x0626, p);
  }
  // Function 0x0A32 is an extended text output: y, x, length, options, then the characters. Option
  // 4 (clipped) puts a rectangle of four words before the characters, so the text of a clipped
  // record starts 8 bytes later than that of a plain one.
  MetafileBytes& text(const std::string& label, bool clipped = false) {
    std::vector<std::uint8_t> p;
    word(&p, 10);
    word(&p, 20);
    word(&p, static_cast<std::uint16_t>(label.size()));
    word(&p, clipped ? 4 : 0);
    if (clipped)
      for (int i = 0; i < 4; ++i) word(&p, 0);
    bytes(&p, label);
    return record(0x0A32, p);
  }
  // A bit-block record of a 2 x 2 bitmap of the depth (1 or 24 bits).
  MetafileBytes& bitmap(std::uint16_t bits) {
    // Four bytes of raster operation, then six words of source, size and destination, all left
    // zero except the operation.
    std::vector<std::uint8_t> p(4 + 12, 0);
    p[2] = 0xCC;  // SRCCOPY's high word
    // Bitmap rows are padded to four bytes: two pixels take 1 byte at 1 bit and 6 bytes at 24
    // bits, giving 4 and 8.
    const std::uint32_t stride = bits == 1 ? 4 : 8;
    const std::uint32_t colours = bits == 1 ? 2 : 0;
    const std::uint32_t header[] = {40, 2, 2};
    for (std::uint32_t v : header)
      for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    word(&p, 1);
    word(&p, bits);
    for (int i = 0; i < 24; ++i) p.push_back(0);  // compression .. important colours
    for (std::uint32_t c = 0; c < colours; ++c)
      for (int i = 0; i < 4; ++i) p.push_back(c ? 0xFF : 0);
    // In the 1-bit image 0x40 sets the second pixel of each row; in the 24-bit one the bytes are
    // mid-grey.
    for (std::uint32_t i = 0; i < stride * 2; ++i) p.push_back(bits == 1 ? 0x40 : 0x80);
    return record(0x0940, p);
  }
  // Ends the chain: it appends the end record, puts the 18-byte header in front and wraps the
  // metafile in a global block. The caller owns the block and releases it with
  // KVROI_FreeIconPicture.
  HGLOBAL picture() {
    record(0, {});
    std::vector<std::uint8_t> all;
    word(&all, 1);
    word(&all, 9);
    word(&all, 0x0300);
    // The header gives the file's size in 16-bit words, low word first, counting the header's own
    // 18 bytes.
    const auto words = static_cast<std::uint32_t>((18 + records_.size()) / 2);
    word(&all, static_cast<std::uint16_t>(words & 0xFFFF));
    word(&all, static_cast<std::uint16_t>(words >> 16));
    word(&all, 0);
    word(&all, 64);
    word(&all, 0);
    word(&all, 0);
    all.insert(all.end(), records_.begin(), records_.end());
    HGLOBAL block = gmem::global_alloc(GMEM_MOVEABLE, sizeof(KVROI_MetafilePict));
    auto* p = static_cast<KVROI_MetafilePict*>(gmem::global_lock(block));
    *p = KVROI_MetafilePict{8, 1000, 1000, gdi::set_meta_file_bits_ex(static_cast<std::uint32_t>(all.size()), all.data())};
    gmem::global_unlock(block);
    return block;
  }

 private:
  static void word(std::vector<std::uint8_t>* out, std::uint16_t v) {
    out->push_back(static_cast<std::uint8_t>(v & 0xFF));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void bytes(std::vector<std::uint8_t>* out, const std::string& text) {
    out->insert(out->end(), text.begin(), text.end());
    if (text.size() % 2) out->push_back(0);
  }
  // The size counts 16-bit words and includes the record's own head: two words of size and one of
  // function. The comment "12" has 6 parameter bytes, so its size is 3 + 3 = 6. The parameters
  // must be of even length, which bytes() sees to.
  MetafileBytes& record(std::uint16_t function, const std::vector<std::uint8_t>& params) {
    const auto words = static_cast<std::uint32_t>(3 + params.size() / 2);
    for (int i = 0; i < 4; ++i) records_.push_back(static_cast<std::uint8_t>(words >> (8 * i)));
    word(&records_, function);
    records_.insert(records_.end(), params.begin(), params.end());
    return *this;
  }
  std::vector<std::uint8_t> records_;
};

// "before" stands ahead of the marker and must not appear in the label. The two later texts are
// joined, 10 + 6 = 16 characters, the second from a clipped record so that the skipped rectangle
// is covered too.
TEST(IconPictures, TheLabelAndTheSourceComeAfterTheIconOnlyMarker) {
  HGLOBAL picture = MetafileBytes()
                        .bitmap(1)
                        .bitmap(24)
                        .text("before")
                        .comment("IconOnly")
                        .text("Quarterly ")
                        .text("Report", true)
                        .comment("C:\\apps\\report.exe")
                        .comment("12")
                        .picture();
  char16_t label[41] = {};
  std::uint32_t count = 0;
  EXPECT_EQ(KVROI_MetafilePictExtractLabel(picture, label, 41, &count), 16u);
  EXPECT_EQ(std::u16string(label), u"Quarterly Report");
  EXPECT_EQ(count, 16u);
  char16_t cut[6] = {};
  // Six characters of room include the terminator, so five are left for text; a null count is
  // allowed.
  EXPECT_EQ(KVROI_MetafilePictExtractLabel(picture, cut, 6, nullptr), 5u) << "as much as the capacity allows";
  EXPECT_EQ(std::u16string(cut), u"Quart");
  char16_t file[256] = {};
  // The start value differs from the expected 12, so an index that was never written would show.
  std::uint32_t index = 99;
  ASSERT_NE(KVROI_MetafilePictExtractIconSource(picture, file, &index), 0);
  EXPECT_EQ(std::u16string(file), u"C:\\apps\\report.exe");
  EXPECT_EQ(index, 12u);
  HICON icon = KVROI_MetafilePictExtractIcon(picture);
  ASSERT_NE(icon, nullptr) << "made from the mask and the colour image";
  gdi::IconInfo info{};
  ASSERT_TRUE(gdi::get_icon_info(icon, &info));
  gdi::BitmapDesc d{};
  gdi::get_object(info.hbmColor, sizeof d, &d);
  EXPECT_EQ(d.bmWidth, 2);
  // get_icon_info hands out bitmaps that belong to the caller, apart from the icon itself, so all
  // three are released.
  gdi::delete_object(info.hbmColor);
  gdi::delete_object(info.hbmMask);
  gdi::destroy_icon(icon);
  KVROI_FreeIconPicture(picture);

  // Without the marker, or without the index, there is no source.
  for (HGLOBAL partial : {MetafileBytes().comment("C:\\a.exe").comment("1").picture(),
                          MetafileBytes().comment("iconONLY").comment("C:\\a.exe").picture()}) {
    EXPECT_EQ(KVROI_MetafilePictExtractIconSource(partial, file, &index), 0);
    EXPECT_EQ(KVROI_MetafilePictExtractIcon(partial), nullptr) << "no bitmaps";
    KVROI_FreeIconPicture(partial);
  }
}

TEST(IconPictures, TheProgramOfAnExtensionIsTheFirstWordOfItsOpenCommand) {
  kvp::testing::ScratchDrive drive;
  drive.use_for_registry();
  const auto value = kvvm::ole::testing::set_class_value;
  value(u".rpt", u"Report.File");
  // The blanks before the path and the quoted argument after it must both be left out of the
  // result.
  value(u"Report.File\\Shell\\Open\\Command", u" \tC:\\apps\\report.exe \"%1\"");
  value(u".none", u"Nothing.File");
  char16_t path[256] = {};
  EXPECT_EQ(KVROI_ProgramOfExtension(u".rpt", path, 256), 1);
  EXPECT_EQ(std::u16string(path), u"C:\\apps\\report.exe");
  // ".none" leads to a class without an open command, and ".xyz" has no class; both answer 0.
  EXPECT_EQ(KVROI_ProgramOfExtension(u".none", path, 256), 0);
  EXPECT_EQ(KVROI_ProgramOfExtension(u".xyz", path, 256), 0);
  reg::set_registry_folder(u"");
}

}  // namespace

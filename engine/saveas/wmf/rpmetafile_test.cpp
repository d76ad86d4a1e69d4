// A report as a metafile picture: every row drawn by the paint service into
// an enhanced metafile, the Windows metafile picture of the clipboard, and
// the save-as files of both kinds.
#include "engine/saveas/wmf/rpmetafile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/runtime_env/runtime_env.h"
#include "base/saveas/saveas_testing.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/saveas/pdf/rppdfsaver.h"
#include "engine/saveas/rprenderer.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/wmf.h"
#include "platform/ole/ole.h"

namespace {

using window_fixture::ReportWindowTest;

// Heights are pixels here, which the tests count on: a header of 20 and 18 for each row. The
// column kind is in the table but is not drawn.
const std::u16string kPicture = Def(
    u"rowpane(units=1)\n"
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=char(10) name=kind dbname=\"emp.kind\"))\n"
    u"header(height=20) detail(height=18)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"120\" text=\"Staff\" font.height=\"-10\" name=title_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"100\" name=name)\n");

// Enhanced metafiles store text as little-endian UTF-16, so each ASCII character is followed by a
// zero byte before the search. The text must lie in one piece in the file, and "row 1" is also
// found inside "row 10".
bool HasUtf16(const std::string& bytes, const char* text) {
  std::string wide;
  for (const char* p = text; *p; ++p) wide += std::string(1, *p) + std::string(1, '\0');
  return bytes.find(wide) != std::string::npos;
}

// Reads a little-endian number whatever the byte order of the machine, highest byte first: D7 CD
// C6 9A gives 0x9AC6CDD7. Four bytes must exist from the offset on, so the tests check the file's
// size first.
std::uint32_t Word32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
// The casts to unsigned bytes matter where char is signed: a byte such as 0xCD would otherwise be
// sign-extended and spoil the upper half.
std::uint16_t Word16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Gives the tests a report either in a window, through the base class's Open, or as a data store
// without one, through Store. Saves go through the report object to the scratch drive, and Read
// fetches the bytes from the host folder behind it. The data stores are freed before the base
// class takes its own state down.
class Metafile : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallRenderer();
  }
  static std::int32_t Save(RPInstance* r, const std::u16string& file, std::int32_t type) {
    RPSaveAsBlock block{};
    // The block starts zeroed and the loop stops one unit short of the room, so the name keeps its
    // closing NUL however long it is.
    for (std::size_t i = 0; i < file.size() && i + 1 < RP_SAVEAS_NAME_UNITS; ++i) block.file[i] = file[i];
    block.type = type;
    block.options = 2;
    return r->report->SaveAs(&block);
  }
  std::string Read(const std::string& name) const {
    // A file that does not exist reads as an empty string, so a missing save shows up in the size
    // or text checks that follow.
    std::ifstream in(drive_.host() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return std::ifstream(drive_.host() + "/" + name).good(); }
  // Copies the recording's bytes in two calls, size first. The metafile stays the caller's to
  // delete.
  static std::string Bits(kvp::HENHMETAFILE e) {
    std::string bits(kvp::gdi::get_enh_meta_file_bits(e, 0, nullptr), '\0');
    kvp::gdi::get_enh_meta_file_bits(e, static_cast<std::uint32_t>(bits.size()),
                                     reinterpret_cast<std::uint8_t*>(bits.data()));
    return bits;
  }
  RPInstance* Store(std::int32_t rows) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(kPicture.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    // Registered before Init is checked, so that TearDown frees the report even if the test stops
    // early.
    stores_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    for (std::int32_t i = 0; i < rows; ++i) {
      // Row 0 appends: the next call writes to the zero-based row i, which is the row just added.
      // The texts therefore run from "row 1" in buffer order.
      tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      tblSetItemString(r, i, 1, (u"row " + window_fixture::Num(i + 1)).c_str());
    }
    return r;
  }
  void TearDown() override {
    for (RPInstance* r : stores_) rpFree(r);
    ReportWindowTest::TearDown();
  }

  // Stands for drive C: of the saves: what is written to C:\rows.emf is read from rows.emf in the
  // drive's host folder.
  kvp::testing::ScratchDrive drive_;
  std::vector<RPInstance*> stores_;
};

TEST_F(Metafile, TheWindowsReportIsDrawnWithEveryRow) {
  // Thirty rows of 18 pixels need 540 pixels, far more than the window's height of 100, so a
  // picture of the visible part alone would miss "row 30".
  RPInstance* r = Open(kPicture, 30, kvp::WS_VSCROLL, 200, 100);
  ASSERT_NE(r, nullptr);
  // Zero for both sides has the picture measured from the report.
  kvp::HENHMETAFILE e = rpEnhMetaFile(window_, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  const std::string bits = Bits(e);
  EXPECT_NE(kvp::gdi::get_enh_meta_file_description(e).find(u"Kyvanestrand Rowpane Enhanced Metafile"),
            std::u16string::npos);
  kvp::gdi::delete_enh_meta_file(e);
  // All thirty rows, though the window shows a few.
  for (const char* text : {"Staff", "row 1", "row 30"}) EXPECT_TRUE(HasUtf16(bits, text)) << text;

  // The clipboard's picture: the anisotropic mode, a size and the metafile.
  kvp::HGLOBAL block = rpMetaFile(window_, 0, 0, 0);
  ASSERT_NE(block, nullptr);
  const auto* picture = static_cast<const RPMetaFilePict*>(kvp::gmem::global_lock(block));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->mapMode, 8);
  EXPECT_GT(picture->width, 0);
  EXPECT_GT(picture->height, picture->width) << "thirty rows are taller than wide";
  std::string wmf(kvp::gdi::get_meta_file_bits_ex(picture->metafile, 0, nullptr), '\0');
  kvp::gdi::get_meta_file_bits_ex(picture->metafile, static_cast<std::uint32_t>(wmf.size()),
                                  reinterpret_cast<std::uint8_t*>(wmf.data()));
  // Texts in a Windows metafile have one byte a character, so this search needs no widening,
  // unlike HasUtf16.
  EXPECT_NE(wmf.find("row 30"), std::string::npos);
  // The metafile's handle is read from the locked block, so it is deleted before the block is
  // unlocked and freed; freeing the memory alone would leave the metafile behind.
  kvp::gdi::delete_meta_file(picture->metafile);
  kvp::gmem::global_unlock(block);
  kvp::gmem::global_free(block);

  // A size the caller gives is the picture's.
  kvp::HENHMETAFILE sized = rpEnhMetaFile(window_, 0, 300, 150);
  ASSERT_NE(sized, nullptr);
  kvp::gdi::EnhMetaHeader header{};
  kvp::gdi::get_enh_meta_file_header(sized, sizeof header, &header);
  // The frame is in 0.01 mm, so only the ratio is compared: 300 to 150 pixels is 2, and the
  // tolerance takes up rounding and a screen whose pixels are not quite square.
  EXPECT_NEAR(static_cast<double>(header.rclFrame.right - header.rclFrame.left) /
                  (header.rclFrame.bottom - header.rclFrame.top), 2.0, 0.05);
  kvp::gdi::delete_enh_meta_file(sized);
  EXPECT_EQ(rpEnhMetaFile(nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(rpMetaFile(parent_, 0, 0, 0), nullptr) << "a window without a report";
}

TEST_F(Metafile, ADataStoreIsSavedAsBothKindsOfFileFromAHiddenCopy) {
  RPInstance* r = Store(3);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->window, nullptr);
  ASSERT_EQ(Save(r, u"C:\\rows.emf", 21), 3);
  const std::string emf = Read("rows.emf");
  // 108 bytes is the full length of an enhanced metafile header with its later extensions; a file
  // of just that length would hold no drawing.
  ASSERT_GT(emf.size(), 108u);
  // The first record must be the header record, type 1, with the signature at byte 40.
  EXPECT_EQ(Word32(emf, 0), 1u);
  EXPECT_EQ(Word32(emf, 40), kvp::gdi::ENHMETA_SIGNATURE);
  for (const char* text : {"Staff", "row 1", "row 3"}) EXPECT_TRUE(HasUtf16(emf, text)) << text;

  ASSERT_EQ(Save(r, u"C:\\rows.wmf", 13), 3);
  const std::string wmf = Read("rows.wmf");
  // 22 bytes of placeable header and 18 of the Windows metafile's own header make 40, so a longer
  // file has records too.
  ASSERT_GT(wmf.size(), 40u);
  EXPECT_EQ(Word32(wmf, 0), 0x9AC6CDD7u);
  std::uint16_t sum = 0;
  // The checksum is the exclusive or of the ten words before it, kept as the eleventh word at byte
  // 20.
  for (std::size_t i = 0; i < 10; ++i) sum ^= Word16(wmf, 2 * i);
  EXPECT_EQ(Word16(wmf, 20), sum);
  // The frame rectangle starts at byte 24 with its left side, and the right side is at byte 32.
  const std::int32_t frameWidth = static_cast<std::int32_t>(Word32(emf, 32) - Word32(emf, 24));
  // Both files are recordings of the same report, so the placeable header's right side, at byte
  // 10, repeats the frame's width. This picture is small enough to need no scaling, which leaves
  // 2540 units to the inch.
  EXPECT_EQ(Word16(wmf, 10), frameWidth);
  EXPECT_EQ(Word16(wmf, 14), 2540);
  // set_meta_file_bits_ex takes a plain Windows metafile, so the 22 bytes of the placeable header
  // are left out.
  const std::vector<std::uint8_t> bits(wmf.begin() + 22, wmf.end());
  kvp::HMETAFILE windows = kvp::gdi::set_meta_file_bits_ex(static_cast<std::uint32_t>(bits.size()), bits.data());
  EXPECT_NE(windows, nullptr) << "a Windows metafile after the placeable header";
  kvp::gdi::delete_meta_file(windows);
  for (const char* text : {"Staff", "row 1", "row 3"}) EXPECT_NE(wmf.find(text), std::string::npos) << text;
}

// An outside reader of both files: the placeable header and the Windows
// metafile's header and records, the enhanced metafile's header; its
// answers as "name value" lines.
constexpr const char* kMetafileReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def out(*words): print(' '.join(str(w) for w in words))
if sys.argv[1].endswith('.wmf'):
    key, handle, left, top, right, bottom, inch, reserved, checksum = struct.unpack('<IHhhhhHIH', data[:22])
    words = struct.unpack('<10H', data[:20])
    total = 0
    for w in words: total ^= w
    out('key', hex(key)); out('checksum', checksum == total); out('inch', inch); out('bounds', left, top, right, bottom)
    kind, size, version, words, objects, largest, params = struct.unpack('<HHHIHIH', data[22:40])
    out('header', kind, size, hex(version)); out('words', words * 2 == len(data) - 22)
    at, longest, last = 22 + size * 2, size, None
    while at < len(data):
        length, function = struct.unpack('<IH', data[at:at + 6])
        if length < 3: break
        longest, last, at = max(longest, length), (length, function), at + length * 2
    out('largest', largest == longest); out('end', at == len(data), last == (3, 0))
else:
    kind, size = struct.unpack('<II', data[:8])
    bounds = struct.unpack('<4i', data[8:24]); frame = struct.unpack('<4i', data[24:40])
    signature, version, total, records = struct.unpack('<IIII', data[40:56])
    count, offset = struct.unpack('<II', data[60:68])
    out('header', kind, hex(signature)); out('bytes', total == len(data))
    out('frame', *frame); out('bounds', *bounds)
    out('description', data[offset:offset + 2 * count].decode('utf-16-le').split('\0')[0])
    at, seen, last = 0, 0, None
    while at < len(data):
        kind, length = struct.unpack('<II', data[at:at + 8])
        if length < 8: break
        seen, last, at = seen + 1, kind, at + length
    out('end', at == len(data), last == 14, seen == records)
)";

// The value of a "name value" line of the reader's answer.
std::string Answer(const std::string& answers, const std::string& name) {
  // The name must be followed by a space, so a longer name that starts alike does not match, and
  // the first matching line wins. A reader that failed has no such line, and "(none)" then fails
  // the comparison, with the whole answer printed beside it.
  std::istringstream lines(answers);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
  return "(none)";
}

// Both kinds of file of a report, read by other programs: the headers hold
// the picture's true size (in 0.01 mm, 2540 to the inch), the records end
// with the end record at the file's end, and the Windows metafile converts
// to SVG with its texts.
TEST_F(Metafile, OutsideReadersFindTheHeadersRecordsAndTextsOfBothFiles) {
  RPInstance* r = Store(3);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Save(r, u"C:\\staff.wmf", 13), 3);
  ASSERT_EQ(Save(r, u"C:\\staff.emf", 21), 3);
  std::int32_t width = 0, height = 0;
  // Measured on the data store itself, as the save does, so the headers can be compared with these
  // pixels.
  rpMetafilePictureSize(r, &width, &height);
  ASSERT_GT(width, 0);
  const std::string wmf = kvshared::saveas::testing::run_python(drive_, kMetafileReader, drive_.host() + "/staff.wmf");
  EXPECT_EQ(Answer(wmf, "key"), "0x9ac6cdd7") << wmf;
  EXPECT_EQ(Answer(wmf, "checksum"), "True") << wmf;
  EXPECT_EQ(Answer(wmf, "inch"), "2540") << wmf;
  // Type 1 is a metafile in memory form, its header is 9 words long, and 0x300 is the format's
  // version 3.0.
  EXPECT_EQ(Answer(wmf, "header"), "1 9 0x300") << wmf;
  EXPECT_EQ(Answer(wmf, "words"), "True") << wmf;
  EXPECT_EQ(Answer(wmf, "largest"), "True") << wmf;
  // The first answer says that the record lengths lead exactly to the end of the file, the second
  // that the last record is the end record of 3 words with function 0.
  EXPECT_EQ(Answer(wmf, "end"), "True True") << wmf;
  // The left and top start at -1, so that an answer that cannot be parsed fails the checks for 0
  // instead of passing by accident.
  int left = -1, top = -1, right = 0, bottom = 0;
  std::istringstream(Answer(wmf, "bounds")) >> left >> top >> right >> bottom;
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  // The picture's size at 96 pixels to the inch, in 0.01 mm.
  EXPECT_NEAR(right, width * 2540.0 / 96, width * 2540.0 / 96 / 100 + 2) << wmf;
  // The save uses the screen's reported size, which need not be exactly 96 pixels to the inch; the
  // tolerance is one percent and 2 units.
  EXPECT_NEAR(bottom, height * 2540.0 / 96, height * 2540.0 / 96 / 100 + 2) << wmf;

  const std::string emf = kvshared::saveas::testing::run_python(drive_, kMetafileReader, drive_.host() + "/staff.emf");
  EXPECT_EQ(Answer(emf, "header"), "1 0x464d4520") << emf;
  EXPECT_EQ(Answer(emf, "bytes"), "True") << emf;
  EXPECT_EQ(Answer(emf, "description"), "Kyvanestrand Rowpane Enhanced Metafile") << emf;
  // The three answers are: the walk ends at the file's end, the last record has the end type 14,
  // and as many records were passed as the header states.
  EXPECT_EQ(Answer(emf, "end"), "True True True") << emf;
  int frame[4] = {-1, -1, 0, 0};
  std::istringstream(Answer(emf, "frame")) >> frame[0] >> frame[1] >> frame[2] >> frame[3];
  EXPECT_EQ(frame[2] - frame[0], right) << "the placeable bounds are the frame";
  EXPECT_EQ(frame[3] - frame[1], bottom);
  int bounds[4] = {};
  std::istringstream(Answer(emf, "bounds")) >> bounds[0] >> bounds[1] >> bounds[2] >> bounds[3];
  // These bounds are in pixels and enclose what was really painted, unlike the frame, which is the
  // size asked for.
  EXPECT_LE(bounds[2], width) << "what is drawn lies in the picture";
  EXPECT_GT(bounds[2], bounds[0]);

  // wmf2svg draws the Windows metafile with the header text and the rows.
  int status = 0;
  // Error output is joined to the drawing, so that a failed conversion prints its reason in the
  // checks below.
  const std::string svg =
      kvshared::saveas::testing::run_program("wmf2svg -o /dev/stdout '" + drive_.host() + "/staff.wmf' 2>&1", &status);
  EXPECT_EQ(status, 0) << svg;
  // Its text elements (one a character) in the order drawn, and the font
  // sizes of the header's: the header text's font height reaches the reader.
  std::string texts;
  std::vector<double> sizes;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t open = svg.find('>', at), close = svg.find("</text>", at);
    if (open != std::string::npos && close != std::string::npos && open < close) texts += svg.substr(open + 1, close - open - 1);
    const std::size_t size = svg.find("font-size:", at);
    // A font size counts only if it stands inside the opening tag, before its closing bracket;
    // otherwise it would belong to a later element. The 10 skips the characters of "font-size:".
    if (size != std::string::npos && size < open) sizes.push_back(std::atof(svg.c_str() + size + 10));
  }
  EXPECT_EQ(texts, "Staffrow 1row 2row 3") << svg;
  // With one element a character, the first five sizes belong to the letters of "Staff", the first
  // text drawn.
  ASSERT_GE(sizes.size(), 5u) << svg;
  for (std::size_t i = 0; i < 5; ++i) EXPECT_GT(sizes[i], 1.0) << "Staff"[i];
}

// A picture wider than 32767 hundredths of a millimetre keeps its shape
// and its size: its bounds and units per inch are scaled alike.
TEST_F(Metafile, ALargePictureHasScaledBoundsOfItsShape) {
  // The header text makes the report 1492 pixels wide, while a header of 20 and twenty rows of 49
  // come to 1000 pixels. The width is therefore the larger side, the one that must be scaled to
  // the limit.
  const std::u16string wide = Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\"))\n"
      u"header(height=20) detail(height=49)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"1492\" text=\"Staff\" font.height=\"-10\" name=title_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"100\" name=name)\n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(wide.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  stores_.push_back(r);
  ASSERT_EQ(r->report->Init(), 1);
  // The rows stay without names, since only the height they add matters here.
  for (std::int32_t i = 0; i < 20; ++i) tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
  std::int32_t width = 0, height = 0;
  rpMetafilePictureSize(r, &width, &height);
  // Guards the test's own premise: from 1239 pixels on, the width passes 32767 units and scaling
  // is needed at all.
  ASSERT_GT(width * 2540 / 96, 32767) << width;
  ASSERT_EQ(Save(r, u"C:\\wide.wmf", 13), 20);
  const std::string wmf = Read("wide.wmf");
  const int right = Word16(wmf, 10), bottom = Word16(wmf, 12), inch = Word16(wmf, 14);
  EXPECT_EQ(right, 32767) << "the larger side";
  EXPECT_NEAR(static_cast<double>(right) / bottom, static_cast<double>(width) / height, 0.01) << width << "x" << height;
  // Scaling the units per inch along with the bounds keeps the real size. For 1500 pixels, 39687
  // units shrink to 32767 and 2540 to about 2097, and 32767 * 96 / 2097 gives 1500 again.
  EXPECT_NEAR(right * 96.0 / inch, width, width / 100.0 + 1) << "the width in pixels at 96 to the inch";
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum ^= Word16(wmf, 2 * i);
  // The checksum must cover the scaled bounds and units, not those from before the scaling.
  EXPECT_EQ(Word16(wmf, 20), sum);
}

// A data store is drawn from its hidden copy, or, in the host whose
// environment asks for it, from itself in the copy's window; either way the
// picture holds its rows and no window stays behind.
TEST_F(Metafile, ADataStoreIsDrawnFromItselfInTheHostThatAsksForIt) {
  for (const std::uint32_t environment : {0u, 0x10002u}) {
    // Each environment gets a fresh data store, so nothing left by the first drawing can help the
    // second.
    RPInstance* r = Store(3);
    ASSERT_NE(r, nullptr);
    const std::int16_t clientWidth = r->paintClientWidth;
    const std::uint32_t previous = KV_RT_GetEnvironment();
    KV_RT_SetEnvironment(environment);
    const std::int32_t saved = Save(r, u"C:\\rows.emf", 21);
    // Put back before the first assertion on the result, because a failed one leaves the test at
    // once and later tests would run in the changed environment.
    KV_RT_SetEnvironment(previous);
    ASSERT_EQ(saved, 3) << environment;
    const std::string emf = Read("rows.emf");
    for (const char* text : {"Staff", "row 1", "row 3"}) EXPECT_TRUE(HasUtf16(emf, text)) << environment << " " << text;
    EXPECT_EQ(r->window, nullptr);
    EXPECT_EQ(r->paintClientWidth, clientWidth) << "the data store's own sizes are put back";
  }
}

TEST_F(Metafile, APictureTallerThanTheLimitIsNotMadeAndAnEmptyReportShowsItsBands) {
  RPInstance* empty = Store(0);
  ASSERT_NE(empty, nullptr);
  // An empty report saves successfully, with 0 as its row count; failure would be -1.
  EXPECT_EQ(Save(empty, u"C:\\empty.emf", 21), 0);
  EXPECT_TRUE(HasUtf16(Read("empty.emf"), "Staff"));
  // 2000 rows of 18 pixels make 36000, above the 32767 that a side may have. The limit applies to
  // both kinds of file, since each starts from the enhanced recording.
  RPInstance* tall = Store(2000);
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(Save(tall, u"C:\\tall.emf", 21), -1);
  EXPECT_EQ(Save(tall, u"C:\\tall.wmf", 13), -1);
  // The refusal comes before a file is created, so not even an empty one is left.
  EXPECT_FALSE(Exists("tall.emf"));
  EXPECT_FALSE(Exists("tall.wmf"));
}

// A grouped report's picture reaches below the last row by the trailers of
// the groups that end there.
TEST_F(Metafile, TheGroupTrailersOfTheLastRowAreInThePicture) {
  const std::u16string grouped = Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=char(10) name=kind dbname=\"emp.kind\"))\n"
      u"header(height=20) detail(height=18)\n"
      u"group(level=1 header.height=0 trailer.height=30 by=(\"kind\"))\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"120\" text=\"Staff\" font.height=\"-10\" name=title_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"100\" name=name)\n"
      u"text(band=trailer.1 x=\"0\" y=\"8\" height=\"16\" width=\"100\" text=\"Total\" name=total_t)\n");
  // The same three rows without a group serve as the measure that the grouped report's height is
  // compared with.
  RPInstance* plain = Store(3);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(grouped.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  stores_.push_back(r);
  ASSERT_EQ(r->report->Init(), 1);
  for (std::int32_t i = 0; i < 3; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, i, 1, (u"row " + window_fixture::Num(i + 1)).c_str());
    // All rows share one value, so they form a single group whose only trailer comes after the
    // last row.
    tblSetItemString(r, i, 2, u"a");
  }
  // The groups are computed once the values they break on are set; the trailer of the last row
  // depends on this.
  r->report->GroupCalc();
  std::int32_t w = 0, h = 0, plainW = 0, plainH = 0;
  rpMetafilePictureSize(plain, &plainW, &plainH);
  rpMetafilePictureSize(r, &w, &h);
  // One trailer of 30 pixels is the whole difference; header, rows and detail height are the same
  // in both reports.
  EXPECT_EQ(h, plainH + 30);
  ASSERT_EQ(Save(r, u"C:\\grouped.emf", 21), 3);
  EXPECT_TRUE(HasUtf16(Read("grouped.emf"), "Total"));
}

// A report in print preview is drawn as the screen shows it and goes back
// to its pages afterwards.
TEST_F(Metafile, AReportInPrintPreviewReturnsToItsPages) {
  RPInstance* r = Open(kPicture, 80, kvp::WS_VSCROLL, 300, 200);
  ASSERT_NE(r, nullptr);
  char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes");
  ASSERT_EQ(error, nullptr) << Ascii(error);
  r->report->PrinterComputeMetrics(nullptr);
  Relayout(r);
  ASSERT_TRUE(r->stateFlags & RP_STATE_PRINT_PREVIEW);
  // These are values that drawing replaces or measures again: the page height of the preview and
  // the row range of the page shown.
  const std::int32_t pageHeight = r->previewPageHeight, first = r->dataTable->firstPageRow,
                     last = r->dataTable->lastPageRow;
  kvp::HENHMETAFILE e = rpEnhMetaFile(window_, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  // The last of the 80 rows is in the picture, so the drawing was not confined to the preview's
  // current page.
  EXPECT_TRUE(HasUtf16(Bits(e), "row 80"));
  kvp::gdi::delete_enh_meta_file(e);
  // Drawing clears the preview flag while it paints, so this and the checks below show that the
  // flag, the page measure and the row range all came back.
  EXPECT_TRUE(r->stateFlags & RP_STATE_PRINT_PREVIEW);
  EXPECT_EQ(r->previewPageHeight, pageHeight);
  EXPECT_EQ(r->dataTable->firstPageRow, first);
  EXPECT_EQ(r->dataTable->lastPageRow, last);
}

}  // namespace

/*
 * Runs print jobs against a printer whose port is a PDF file in a scratch folder, then checks both
 * the results of the calls and the file. The fixture sets up the printer and empties the job log;
 * each test starts a job, draws, ends it and only then reads the PDF with the command-line tools
 * pdfinfo, pdftotext, pdffonts and pdfimages. Cursor positions are in thousandths of an inch,
 * while boxes measured in the PDF are in points, 72 to the inch. Later jobs in a test reuse the
 * same PDF path, so each result is read before the next job is started.
 */
#include "base/print/jobs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/print/printers.h"
#include "base/render/fonts.h"
#include "base/print/testing/pdf_testing.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

namespace fs = std::filesystem;

std::u16string u16(const fs::path& p) { return kvp::text::from_utf8(p.string()); }

// Returns what the command writes to standard output. The exit status is dropped, so a missing
// tool shows up as empty text and the caller's check fails on that.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

// Takes the number behind "Pages:" in the pdfinfo output; stoi skips the blanks before it. Without
// such a line, as for a missing PDF, the result is -1.
int pages(const fs::path& pdf) {
  std::istringstream in(run("pdfinfo '" + pdf.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

// The lines of a page's text as laid out, without the blank ones.
std::vector<std::string> text_lines(const fs::path& pdf, int page) {
  std::string p = std::to_string(page);
  // The same first and last page limits the output to one page, and "-" sends it to standard
  // output. The layout option turns horizontal position into leading blanks, which the indentation
  // checks need.
  std::istringstream in(run("pdftotext -layout -f " + p + " -l " + p + " '" + pdf.string() + "' - 2>/dev/null"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Gives each test its own folder, profile and PDF path, so that no test sees the output of
// another.
class JobsTest : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "kvjobs-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so the string must be writable and dir_
    // is set after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    pdf_ = dir_ / "job.pdf";
    kvp::profile::set_profile_file(u16(dir_ / "win.ini"));
    std::u16string entry = u"winspool," + u16(pdf_);
    // The "devices" entry defines the printer and the "windows" entry makes it the default, which
    // a start without a dialog uses.
    kvp::profile::write_profile_string(u"devices", u"Office", entry.c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office," + entry).c_str());
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
    kvp::print::clear_job_log();
  }
  // The library doubles and the profile are let go before the folder, since both can point to
  // files in it.
  void TearDown() override {
    kvp::dl::clear_library_doubles();
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
    WindowTest::TearDown();
  }
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  PRP_HJOB start() {
    PRP_HJOB job = PRP_Start_Print(nullptr, u"Test", 0);
    EXPECT_NE(job, reinterpret_cast<PRP_HJOB>(static_cast<std::intptr_t>(-1)));
    return job;
  }
  fs::path dir_, pdf_;
};

// Walks the cursor through line ends, tabs, page overflow and font changes, with a new job for
// each group of checks.
TEST_F(JobsTest, PagesTextAndTheCursor) {
  // No output: no page.
  PRP_HJOB job = start();
  EXPECT_EQ(PRP_End_Print(job), 0);
  EXPECT_EQ(kvp::print::job_log().back().pages, 0);
  EXPECT_TRUE(kvp::print::job_log().back().ended);

  // A new page on a fresh job leaves one blank page.
  job = start();
  PRP_New_Page(job);
  PRP_End_Print(job);
  EXPECT_EQ(pages(pdf_), 1);

  // Lines ending CR LF land on successive lines; a tab moves to the next
  // stop; a tab beyond the 40 widths leaves the cursor.
  job = start();
  // The height returned here is the base of the expected line positions below.
  std::int32_t height = PRP_Set_Font(job, 0);
  ASSERT_GT(height, 0);
  PRP_Print_String(job, u"first line\r\nsecond line\r\n");
  EXPECT_EQ(PRP_Print_X(job), 0);
  EXPECT_EQ(PRP_Print_Y(job), 2 * (12 * height / 10));
  PRP_Print_String(job, u"\t");
  EXPECT_EQ(PRP_Print_X(job), 300);
  // Puts the cursor at 12050, just past the last of 40 stops that are 300 apart, so the next tab
  // has nowhere to go.
  PRP_Draw_Text(job, nullptr, 40 * 300 + 50, PRP_Print_Y(job), -1);
  PRP_Print_String(job, u"\t");
  EXPECT_EQ(PRP_Print_X(job), 40 * 300 + 50);
  EXPECT_EQ(PRP_Set_LineSpace(job, 0), -1);
  std::int32_t y = PRP_Print_Y(job);
  PRP_Print_String(job, u"\n");
  EXPECT_EQ(PRP_Print_Y(job) - y, 12 * height / 10);  // spacing stays 12
  EXPECT_EQ(PRP_Set_LineSpace(job, 2.0), 0);
  PRP_End_Print(job);
  EXPECT_EQ(text_lines(pdf_, 1), (std::vector<std::string>{"first line", "second line"}));

  // Text reaching the bottom goes on at the top of page 2 at the same x.
  job = start();
  PRP_Print_String(job, u"top");
  PRP_Draw_Text(job, nullptr, 3000, 10000 * 1000, -1);  // far below the page
  PRP_Print_String(job, u"X");
  // However far below the page the cursor was, one new page is started, as the count of 2 below
  // confirms.
  EXPECT_EQ(PRP_Print_Y(job), 0);
  EXPECT_EQ(PRP_Print_X(job), 3000 + PRP_Get_StringWidth(job, u"X"));
  // The line end brings the cursor back to x 0, so "left" has no indentation.
  PRP_Print_String(job, u"\r\nleft");
  PRP_End_Print(job);
  EXPECT_EQ(pages(pdf_), 2);
  std::vector<std::string> second = text_lines(pdf_, 2);
  ASSERT_EQ(second.size(), 2u);
  // X is the last character of its line, with nothing but the indentation expected before it.
  EXPECT_EQ(second[0].find('X'), second[0].size() - 1);
  EXPECT_GT(second[0].size(), 4u);  // indented by the 3 inches
  EXPECT_EQ(second[1], "left");

  // Fonts: numbers 1 to 8 only; the height in points.
  job = start();
  EXPECT_EQ(PRP_Define_Font(job, 9, u"Arial", -12, 700, 0, 0, 0, 0), -1);
  EXPECT_EQ(PRP_Define_Font(job, 2, u"Arial", -12, 700, 0, 0, 0, 0), 2);
  std::int32_t h2 = PRP_Set_Font(job, 2);
  EXPECT_GT(h2, 12 * 1000 / 72);  // the cell is taller than the character
  // Number 5 was not defined in this job, so the height must equal that of the default font
  // measured earlier.
  EXPECT_EQ(PRP_Set_Font(job, 5), height);  // undefined: the default font
  EXPECT_EQ(PRP_Draw_Rect(job, 100, 100, 1000, 500, 3), 0);
  EXPECT_EQ(PRP_Draw_Line(job, 100, 100, 2000, 2000, 1), 0);
  EXPECT_EQ(PRP_Draw_Ellipse(job, 100, 100, 1000, 500, 0), 0);
  EXPECT_EQ(PRP_Cancel_Print(job), 0);
  EXPECT_TRUE(kvp::print::job_log().back().aborted);

  // A handle that is no job.
  PRP_HJOB bogus = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, 4);
  // The handle refers to real memory that holds no job, so it is the check of the job itself that
  // must refuse it. The position query answers 0 instead of -1.
  EXPECT_EQ(PRP_End_Print(bogus), -1);
  EXPECT_EQ(PRP_Define_Font(bogus, 1, nullptr, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(PRP_Print_X(bogus), 0);
  // The refused calls leave the block alone, so it still belongs to the test.
  kvp::gmem::global_free(bogus);
}

// A job's fonts take the character set that the font look-up reports for
// their face, and are made by the system's font creation: 0 becomes the
// default set, and the faces of "kvfnt110.ini" are substituted.
TEST_F(JobsTest, FontsTakeTheFaceCharacterSetAndTheSubstitutes) {
  // The set expected in the finished font for each face: one symbol face, and one ordinary face
  // for which the default set must come out.
  struct Case {
    const char16_t* face;
    std::uint8_t charSet;
  } cases[] = {
      {u"Wingdings", kvp::SYMBOL_CHARSET},
      {u"DejaVu Sans", kvp::DEFAULT_CHARSET},
  };
  for (const Case& c : cases) {
    shFontFace info{};
    ASSERT_EQ(shGetFontInfoByFaceName(c.face, 2, &info), 1);
    PRP_HJOB job = start();
    // A symbol font first, so that a face does not keep the set of the font it replaces.
    ASSERT_EQ(PRP_Define_Font(job, 1, u"Wingdings", -10, 400, 0, 0, 0, 0), 1);
    ASSERT_EQ(PRP_Define_Font(job, 1, c.face, -12, 400, 0, 0, 0, 0), 1);
    PRP_Set_Font(job, 1);
    kvp::gdi::LogFont lf{};
    // Reads the font back from the device context, which shows what was really selected there and
    // not just what the job was told.
    ASSERT_NE(kvp::gdi::get_object(kvp::gdi::get_current_object(PRP_GetDC(job), kvp::OBJ_FONT), sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfCharSet, c.charSet) << kvp::text::to_utf8(c.face);
    // Ties the font to the look-up's own answer as well, with 0 turned into the default set.
    EXPECT_EQ(lf.lfCharSet, info.charSet == 0 ? kvp::DEFAULT_CHARSET : info.charSet);
    PRP_Cancel_Print(job);
  }

  const fs::path ini = dir_ / "kvfnt110.ini";
  std::ofstream(ini) << "[FontSubstitutes]\nKyvanestrand Ledger=Courier New\n";
  // This setting is not part of a job. It must be in force when the font is made and is put back
  // after the job has ended.
  kvshared::render::set_font_settings_file(u16(ini));
  PRP_HJOB job = start();
  ASSERT_EQ(PRP_Define_Font(job, 1, u"Kyvanestrand Ledger", -12, 400, 0, 0, 0, 0), 1);
  PRP_Set_Font(job, 1);
  PRP_Print_String(job, u"ledger line\r\n");
  PRP_End_Print(job);
  kvshared::render::set_font_settings_file(u"");
  // Asks fontconfig which installed font answers to Courier New, as that differs between machines.
  const std::string substitute = run("fc-match -f '%{postscriptname}' 'Courier New'");
  ASSERT_FALSE(substitute.empty());
  // If the unknown face led to the same font without the substitution, the check on the PDF would
  // prove nothing.
  EXPECT_NE(substitute, run("fc-match -f '%{postscriptname}' 'Kyvanestrand Ledger'"));
  const std::string fonts = run("pdffonts '" + pdf_.string() + "' 2>/dev/null");
  // Embedded subsets are listed as a tag, "+" and the font name. The plus sign and the blank
  // enclose the name, so a longer name with the same beginning does not match.
  EXPECT_NE(fonts.find("+" + substitute + " "), std::string::npos) << fonts;
  EXPECT_EQ(text_lines(pdf_, 1), std::vector<std::string>{"ledger line"});
}

// Puts a picture, raw data and a report into one job, then looks for the picture in the PDF and
// for the raw bytes in the file beside it.
TEST_F(JobsTest, PicturesRawDataAndReports) {
  // A 96 x 48 picture at width 0 takes its natural size (96 pixels per inch
  // on the screen), so the page holds it at 96 pixels per inch.
  fs::path bmp = dir_ / "pic.bmp";
  {
    std::ofstream f(bmp, std::ios::binary);
    const std::int32_t w = 96, h = 48;
    // A row is 96 * 3 = 288 bytes, already a multiple of 4 as bitmap rows must be, so no padding
    // is needed. The image is 288 * 48 = 13824 bytes.
    const std::uint32_t row = w * 3, image = row * h;
    // Writes the number in the byte order of the machine; the bitmap format wants the low byte
    // first.
    auto put32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("BM", 2);
    put32(14 + 40 + image);
    put32(0);
    // Offset of the pixels: 14 bytes of file header and 40 of information header.
    put32(14 + 40);
    put32(40);
    put32(w);
    put32(h);
    put16(1);
    put16(24);
    put32(0);
    put32(image);
    // Pixels per metre, across and then down: 3780 * 0.0254 is about 96 per inch.
    put32(3780);
    put32(3780);
    put32(0);
    put32(0);
    std::vector<char> pixels(image, '\x80');
    f.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  }
  PRP_HJOB job = start();
  EXPECT_EQ(PRP_Draw_Bitmap(job, u16(bmp).c_str(), nullptr, 500, 500, 0, 0), 0);
  EXPECT_EQ(PRP_Draw_Bitmap(job, u16(dir_ / "missing.bmp").c_str(), nullptr, 0, 0, 0, 0), -1);

  // Raw data: "|" becomes a zero byte, after a 16-bit little-endian count.
  EXPECT_EQ(PRP_Send_To_Printer(job, u"a|b", '|'), 3);
  EXPECT_EQ(PRP_Send_To_Printer(job, u"", 0), -1);

  // The report: without the engine -1; with its double 1 and message 1303.
  kvp::dl::set_library_double(u"kvpane.dll", (dir_ / "no-engine.so").string());
  // The window value is made up. It serves to choose the window path, and the double has no need
  // of a real window.
  EXPECT_EQ(PRP_Print_Rowpane(job, reinterpret_cast<kvp::HWND>(0x10), nullptr), -1);
  kvp::dl::set_library_double(u"kvpane.dll", std::string(KV_PANE_DOUBLE));
  EXPECT_EQ(PRP_Print_Rowpane(job, reinterpret_cast<kvp::HWND>(0x10), nullptr), 1);
  // Loads the double once more to reach its query functions; the matching free_library follows
  // when they are no longer needed.
  kvp::HMODULE engine = kvp::dl::load_library(u"kvpane.dll");
  ASSERT_NE(engine, nullptr);
  auto last = reinterpret_cast<std::uint32_t (*)()>(kvp::dl::get_proc_address(engine, "double_last_message"));
  auto lastDc = reinterpret_cast<void* (*)()>(kvp::dl::get_proc_address(engine, "double_last_dc"));
  EXPECT_EQ(last(), 1303u);
  // The report must be drawn on the job's own device context, or it would not land in the same
  // document.
  EXPECT_EQ(lastDc(), PRP_GetDC(job));
  EXPECT_EQ(PRP_Print_Rowpane(job, nullptr, nullptr), -1);  // the object's print failed
  kvp::dl::free_library(engine);
  PRP_End_Print(job);

  std::string list = run("pdfimages -list '" + pdf_.string() + "' 2>/dev/null");
  std::istringstream in(list);
  std::string line;
  std::getline(in, line);  // the heading
  std::getline(in, line);  // the rule
  // The first row after heading and rule is the bitmap; the missing file must not have added one
  // before it.
  ASSERT_TRUE(std::getline(in, line)) << list;
  std::istringstream cols(line);
  std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, xppi, yppi;
  // The columns are read by position, and "object ID" counts as two, which puts the resolutions in
  // places 13 and 14.
  cols >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> xppi >> yppi;
  EXPECT_EQ(width, "96");
  EXPECT_EQ(height, "48");
  EXPECT_EQ(xppi, "96");
  EXPECT_EQ(yppi, "96");

  std::ifstream raw(pdf_.string() + ".raw", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // The length of 5 keeps the zero bytes from ending the string. The literal is split because "a"
  // and "b" are hex digits and would otherwise be taken into the escape before them.
  EXPECT_EQ(bytes, std::string("\x03\x00" "a\x00" "b", 5));
}

// Covers where the older functions answer differently: tab results, spacing in tenths, form feeds
// and the default font number.
TEST_F(JobsTest, OlderFamilyDifferences) {
  PRP_HJOB job = PRP_StartPrint(nullptr, u"Old", 0);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(PRP_GetValue(job, 3), 8);  // the profile's default font is font 8
  std::int32_t height = PRP_GetStringHeight(job, u"x");
  // 8 points are 8 * 1000 / 72 = 111 thousandths in whole numbers, so the height must be at least
  // 111.
  EXPECT_GT(height, 8 * 1000 / 72 - 1);
  EXPECT_EQ(PRP_SetDefaultTab(job, -1), -1);
  EXPECT_EQ(PRP_SetDefaultTab(job, 500), 32);
  PRP_PrintString(job, u"\t");
  EXPECT_EQ(PRP_PrintX(job), 500);
  EXPECT_EQ(PRP_Tab(job, 800), 0);
  EXPECT_EQ(PRP_PrintX(job), 800);
  // The cursor is at 800, so a tab to 700 reports the 100 units it is too far right.
  EXPECT_EQ(PRP_Tab(job, 700), 100);
  EXPECT_EQ(PRP_SetLineSpace(job, 100000), -1);
  // The refused spacing has left the starting value of 12 tenths in place.
  EXPECT_EQ(PRP_GetValue(job, 2), 12);
  EXPECT_EQ(PRP_SetLineSpace(job, 15), 0);
  PRP_PrintString(job, u"\r\n");
  // This family divides before it multiplies: a height of 168 gives 16 * 15 = 240, not 252.
  EXPECT_EQ(PRP_PrintY(job), (height / 10) * 15);
  PRP_PrintString(job, u"a\fb");  // a form feed starts the next page at once
  EXPECT_EQ(PRP_PrintY(job), 0);
  EXPECT_EQ(PRP_DefineFont(job, 0, u"Arial", 200, 0, 0, 0, 0, 0), -1);
  // Three points as x and y pairs, which is why the count passed below is 3.
  std::int32_t poly[] = {0, 0, 1000, 1000, 2000, 0};
  EXPECT_EQ(PRP_DrawPolyline(job, poly, 3, 2), 0);
  EXPECT_EQ(PRP_ConvertKVU(job, 64, 3), -1);
  EXPECT_GT(PRP_ConvertKVU(job, 64, 2), 0);
  EXPECT_EQ(PRP_EndPrint(job), 0);
  EXPECT_EQ(pages(pdf_), 2);
  // The form feed split the string, so "a" stays on page 1 and "b" stands alone on page 2.
  EXPECT_EQ(text_lines(pdf_, 2), (std::vector<std::string>{"b"}));
}

// A PNG picture (kept as a picture with alpha, without device-independent
// bits) at its natural size: 96 x 48 pixels at 96 per inch.
TEST_F(JobsTest, PngPictureDrawsAtItsNaturalSize) {
  static const unsigned char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x60\x00\x00\x00\x30\x08\x02\x00"
      "\x00\x00\x61\x74\xe8\x98\x00\x00\x00\x56\x49\x44\x41\x54\x78\xda\xed\xd0\x41\x09\x00\x00\x08\x04\xb0\x8b\x62"
      "\x14\xa3\x1b\xcd\x06\xfe\x85\xc1\x12\x2c\xd5\xc3\x21\x0a\x04\x09\x12\x24\x48\x90\x20\x41\x82\x10\x24\x48\x90"
      "\x20\x41\x82\x04\x09\x42\x90\x20\x41\x82\x04\x09\x12\x24\x08\x41\x82\x04\x09\x12\x24\x48\x90\x20\x41\x08\x12"
      "\x24\x48\x90\x20\x41\x82\x04\x21\x48\x90\x20\x41\x82\x7e\x58\x1d\x25\x41\x2d\xe3\x1b\xdc\x78\x00\x00\x00\x00"
      "\x49\x45\x4e\x44\xae\x42\x60\x82";
  fs::path png = dir_ / "pic.png";
  // One byte less than the array, to leave out the zero that ends the string literal.
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng - 1);
  fs::path broken = dir_ / "broken.png";
  // Cut off after 40 bytes, so the file begins like a picture but cannot be loaded in full.
  std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(kPng), 40);

  PRP_HJOB job = start();
  EXPECT_EQ(PRP_Draw_Bitmap(job, u16(png).c_str(), nullptr, 500, 500, 0, 0), 0);
  EXPECT_EQ(PRP_Draw_Bitmap(job, u16(broken).c_str(), nullptr, 500, 500, 0, 0), -1);
  EXPECT_EQ(PRP_End_Print(job), 0);
  ASSERT_EQ(pages(pdf_), 1);
  pdf_testing::Box box = pdf_testing::ColourBox(pdf_, 1, 0x20, 0x40, 0xC0);
  // The box is in points: 96 pixels at 96 per inch are 72 points, and 48 pixels are 36. The
  // tolerance of 2 allows for rounding at the edges.
  EXPECT_NEAR(box.width(), 72, 2);
  EXPECT_NEAR(box.height(), 36, 2);
}

// What a headless window shows, its rectangle given in screen pixels.
TEST_F(JobsTest, ScreenImageOfAWindow) {
  ASSERT_NE(kvp::testing::register_test_class(u"Test Print Screen", kvp::testing::handler_proc), 0);
  // Makes a window that paints itself in one colour, so its image can be found on the page by that
  // colour.
  auto make = [](std::uint32_t style) {
    kvp::HWND w = kvp::usr::create_window(0, u"Test Print Screen", u"", style, 40, 30, 200, 100, nullptr, nullptr,
                                          nullptr, nullptr);
    kvp::testing::set_window_handler(w, [](kvp::HWND self, std::uint32_t m, kvp::WPARAM,
                                           kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      // Messages other than painting are left unanswered by this handler.
      if (m != kvp::WM_PAINT) return std::nullopt;
      kvp::usr::PaintStruct ps{};
      kvp::HDC dc = kvp::usr::begin_paint(self, &ps);
      kvp::HBRUSH b = kvp::gdi::create_solid_brush(0xC04020);  // blue 0xC0, green 0x40, red 0x20
      kvp::gdi::fill_rect(dc, &ps.rcPaint, b);
      kvp::gdi::delete_object(b);
      kvp::usr::end_paint(self, &ps);
      return 0;
    });
    return w;
  };
  kvp::HWND shown = make(kvp::WS_POPUP | kvp::WS_VISIBLE);
  // Without WS_VISIBLE there is no screen image to take from this window.
  kvp::HWND hidden = make(kvp::WS_POPUP);
  ASSERT_NE(shown, nullptr);

  PRP_HJOB job = start();
  EXPECT_EQ(PRP_Print_Screen(job, nullptr, hidden, 0, 0, 200, 100, 1), -1);  // nothing to take
  EXPECT_EQ(PRP_Print_Screen(job, nullptr, shown, 1000, 1000, 200, 100, 1), 1);
  EXPECT_EQ(PRP_End_Print(job), 0);
  ASSERT_EQ(pages(pdf_), 1);
  pdf_testing::Box box = pdf_testing::ColourBox(pdf_, 1, 0x20, 0x40, 0xC0);  // 200 x 100 pixels at 96 per inch
  // 200 pixels * 72 / 96 = 150 points across, and 100 pixels give 75 points down.
  EXPECT_NEAR(box.width(), 150, 2);
  EXPECT_NEAR(box.height(), 75, 2);
}

}  // namespace

// Vector DCs: PDF and PostScript pages checked with poppler's tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/vector.h"
#include "platform/kernel/kernel.h"

using namespace kvp;
using namespace kvp::gdi;

namespace {

// Collects what a shell command prints until end of file. A command that cannot be started gives
// an empty string, so the checks on its text fail.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The value of a "Name:   value" line of pdfinfo.
std::string field(const std::string& info, const std::string& name) {
  // For "Pages:   2" this finds the P, steps over five letters and the colon, skips the spaces and
  // returns "2". An absent name gives an empty string.
  const std::size_t at = info.find(name + ":");
  if (at == std::string::npos) return {};
  std::size_t v = info.find_first_not_of(' ', at + name.size() + 1);
  const std::size_t end = info.find('\n', v);
  return info.substr(v, end - v);
}

// The process id keeps test processes that run at the same time from writing over each other's
// files.
std::string temp_file(const char* name) {
  return std::string("/tmp/kvp_gdi_") + std::to_string(getpid()) + "_" + name;
}

VectorDevice letter(const std::string& path, VectorKind kind = VectorKind::Pdf) {
  VectorDevice d;
  d.kind = kind;
  d.dpiX = d.dpiY = 600;
  d.paperWidth = 5100;  // 8.5 x 11 inches
  d.paperHeight = 6600;
  // At 600 units per inch, 75 is an eighth of an inch. The printable width stays 0, so HORZRES
  // comes out as 5100 - 2 * 75 = 4950.
  d.offsetX = d.offsetY = 75;
  d.output = kvp::text::from_utf8(path);
  return d;
}

// A failed ASSERT leaves only this helper; the test that called it goes on with its next
// statement.
void page(HDC dc, const char16_t* text) {
  ASSERT_GT(start_page(dc), 0);
  // A negative height asks for the character height: 100 of 600 units per inch, which is 12
  // points.
  HFONT f = create_font(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = select_object(dc, f);
  text_out(dc, 300, 300, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
  // The old font goes back into the DC first, because a GDI object must not be deleted while it is
  // selected.
  select_object(dc, old);
  delete_object(f);
  HGDIOBJ b = select_object(dc, get_stock_object(LTGRAY_BRUSH));
  rectangle(dc, 300, 600, 2000, 1200);
  select_object(dc, b);
  ASSERT_GT(end_page(dc), 0);
}

}  // namespace

TEST(GdiVector, TwoPageLetterPdf) {
  const std::string path = temp_file("two.pdf");
  HDC dc = create_vector_dc(letter(path));
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(get_device_caps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(get_device_caps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(get_device_caps(dc, PHYSICALWIDTH), 5100);
  EXPECT_EQ(get_device_caps(dc, PHYSICALHEIGHT), 6600);
  EXPECT_EQ(get_device_caps(dc, PHYSICALOFFSETX), 75);
  EXPECT_EQ(get_device_caps(dc, HORZRES), 4950);
  EXPECT_EQ(get_device_caps(dc, NUMCOLORS), -1);
  DocInfo info{sizeof(DocInfo), u"Two pages", nullptr, nullptr, 0};
  ASSERT_GT(start_doc(dc, &info), 0);
  page(dc, u"First page");
  page(dc, u"Second page");
  EXPECT_EQ(vector_page_count(dc), 2);
  ASSERT_GT(end_doc(dc), 0);
  delete_dc(dc);
  const std::string meta = run("pdfinfo " + path);
  EXPECT_EQ(field(meta, "Pages"), "2") << meta;
  // 5100 / 600 * 72 = 612 and 6600 / 600 * 72 = 792 points. Searching backwards from position 0 is
  // a prefix test, so a paper name after the size does no harm.
  EXPECT_EQ(field(meta, "Page size").rfind("612 x 792 pts", 0), 0u) << meta;
  const std::string text = run("pdftotext " + path + " -");
  EXPECT_NE(text.find("First page"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page"), std::string::npos) << text;
  std::remove(path.c_str());
}

TEST(GdiVector, PostScriptAbortAndMissingOutput) {
  const std::string ps = temp_file("one.ps");
  HDC dc = create_vector_dc(letter(ps, VectorKind::PostScript));
  ASSERT_GT(start_doc(dc, nullptr), 0);
  page(dc, u"Hello");
  end_doc(dc);
  std::ifstream in(ps);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("%!PS-Adobe", 0), 0u) << first;
  // With the finished file removed, the access check further down sees only what the aborted
  // document left at the same path.
  std::remove(ps.c_str());
  // An aborted document leaves no file.
  const std::string gone = temp_file("aborted.pdf");
  ASSERT_GT(start_doc(dc, nullptr), 0);
  const std::u16string goneName = kvp::text::from_utf8(gone);
  DocInfo other{sizeof(DocInfo), u"x", goneName.c_str(), nullptr, 0};
  EXPECT_EQ(start_doc(dc, &other), SP_ERROR);  // one document at a time
  abort_doc(dc);
  EXPECT_NE(access(ps.c_str(), F_OK), 0);
  delete_dc(dc);
  // Without an output file a document cannot start.
  VectorDevice d = letter("");
  HDC none = create_vector_dc(d);
  EXPECT_EQ(start_doc(none, nullptr), SP_ERROR);
  delete_dc(none);
}

TEST(GdiVector, AFileThatCannotBeWrittenFailsTheDocument) {
  // Writes to /dev/full fail as on a full disk; both kinds report it at the
  // end of the document instead of answering success for a lost file.
  for (VectorKind kind : {VectorKind::Pdf, VectorKind::PostScript}) {
    HDC dc = create_vector_dc(letter("/dev/full", kind));
    ASSERT_NE(dc, nullptr);
    // Starting is expected to succeed even here, since the device can be opened and fails only
    // when written to.
    ASSERT_GT(start_doc(dc, nullptr), 0);
    page(dc, u"Lost");
    EXPECT_EQ(end_doc(dc), SP_ERROR) << static_cast<int>(kind);
    delete_dc(dc);
  }
}

TEST(GdiVector, TextCairoRefusesDoesNotSpoilThePage) {
  const std::string path = temp_file("odd.pdf");
  HDC dc = create_vector_dc(letter(path));
  ASSERT_GT(start_doc(dc, nullptr), 0);
  // U+FFFE and U+1FFFF are noncharacters, and the second is a surrogate pair, so text_out is given
  // five units. The check below looks only for the text of the following page.
  page(dc, u"a\uFFFEb\U0001FFFF");
  page(dc, u"Still here");
  end_doc(dc);
  delete_dc(dc);
  const std::string text = run("pdftotext " + path + " -");
  EXPECT_NE(text.find("Still here"), std::string::npos) << text;
  std::remove(path.c_str());
}

TEST(GdiVector, PaperChangesBetweenPages) {
  const std::string path = temp_file("mixed.pdf");
  HDC dc = create_vector_dc(letter(path));
  ASSERT_GT(start_doc(dc, nullptr), 0);
  page(dc, u"Portrait");
  VectorDevice landscape = letter(path);
  std::swap(landscape.paperWidth, landscape.paperHeight);
  // The reset falls between end_page and start_page: the finished page keeps its size and the next
  // one takes the new paper.
  ASSERT_TRUE(reset_vector_dc(dc, landscape));
  EXPECT_EQ(get_device_caps(dc, PHYSICALWIDTH), 6600);
  page(dc, u"Landscape");
  end_doc(dc);
  delete_dc(dc);
  // Given a page range, pdfinfo prints a size for each page, so both sizes can be found in one
  // output.
  const std::string meta = run("pdfinfo -f 1 -l 2 " + path);
  EXPECT_NE(meta.find("792 x 612 pts"), std::string::npos) << meta;
  EXPECT_NE(meta.find("612 x 792 pts"), std::string::npos) << meta;
  std::remove(path.c_str());
}

/*
 * Drives the print spooler and the print dialog end to end in a throwaway folder and checks both
 * the returned values and the files that jobs leave behind. The fixture points the profile at a
 * fresh win.ini that declares the printer Office, so each test starts from known printers and an
 * empty job log. A job runs from create_printer_dc through start_doc, the pages and end_doc to
 * delete_printer_dc; its PDF is then measured with the external pdfinfo tool and its record read
 * from job_log. Profile path, spool folder and responders are process-wide, so they must be set
 * before use and cleared afterwards.
 */
#include "platform/print/spooler.h"
#include "platform/print/printdlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/ui/msgbox.h"

namespace kvp::print {
namespace {

namespace fs = std::filesystem;

// Returns what the command prints to standard output. A failed popen gives an empty string, just
// like a silent command, and the exit status is dropped, so callers must judge success from the
// text.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

struct PdfInfo {
  // Stays -1 when pdfinfo is missing or cannot read the file, so a failed measurement cannot pass
  // for a document of zero pages.
  int pages = -1;
  double width = 0, height = 0;
};

PdfInfo pdfinfo(const fs::path& file) {
  PdfInfo info;
  std::istringstream in(run("pdfinfo '" + file.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix only. "Pages:" has 6 characters and "Page size:"
    // has 10, hence the two skips; "Page size: 612 x 792 pts" gives width 612 and height 792, in
    // points.
    if (line.rfind("Pages:", 0) == 0) info.pages = std::stoi(line.substr(6));
    if (line.rfind("Page size:", 0) == 0) std::sscanf(line.c_str() + 10, " %lf x %lf", &info.width, &info.height);
  }
  return info;
}

// Binary mode and the explicit range keep zero bytes, which the pass-through test compares. A file
// that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::u16string u16(const fs::path& p) { return text::from_utf8(p.string()); }

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvp::testing::make_scratch_folder(std::string("kvspool-") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // without its folder.
    ASSERT_FALSE(dir_.empty());
    // Must precede the profile writes below: they go to whichever file is current, which would
    // otherwise be the default win.ini.
    profile::set_profile_file(u16(dir_ / "win.ini"));
    std::u16string port = u16(dir_ / "office.pdf");
    // In "devices" the value is the driver followed by the ports, so Office has two: the PDF path
    // first, then LPT1:. In "windows" the value is printer, driver, port, and it names the default
    // printer that the dialog test expects.
    profile::write_profile_string(u"devices", u"Office", (u"winspool," + port + u",LPT1:").c_str());
    profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + port).c_str());
    set_spool_folder(u16(dir_));
    clear_job_log();
  }
  void TearDown() override {
    // A responder may capture the fixture, as the one for "chosen.pdf" does, so it must be dropped
    // before the fixture is destroyed.
    set_print_to_file_responder({});
    set_properties_responder({});
    set_spool_folder(u"");
    profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  // Prints pages of a line each on the printer; the job's file.
  std::u16string print_pages(const char16_t* device, int pages, const std::vector<std::uint8_t>& dm = {},
                             AbortProc abort = nullptr) {
    // data() of an empty vector need not be null, so "no device mode" is passed as an explicit
    // null.
    HDC dc = create_printer_dc(nullptr, device, nullptr, dm.empty() ? nullptr : dm.data(), dm.size());
    // ASSERT_NE cannot be used here because it returns void and this method returns a string; the
    // check below does the early exit instead.
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    if (abort) set_abort_proc(dc, abort);
    // Each call uses the same path, so a caller must examine one job's file before printing the
    // next.
    std::u16string out = u16(dir_ / "job.out");
    gdi::DocInfo di{sizeof(gdi::DocInfo), u"Doc", out.c_str(), nullptr, 0};
    EXPECT_GT(print::start_doc(dc, &di), 0);
    bool aborted = false;
    for (int i = 0; i < pages && !aborted; ++i) {
      start_page(dc);
      gdi::text_out(dc, 100, 100, u"page", 4);
      // A result of zero or less means the job is over: no more pages are started and end_doc is
      // skipped, but the DC is still deleted.
      aborted = end_page(dc) <= 0;
    }
    if (!aborted) end_doc(dc);
    delete_printer_dc(dc);
    return out;
  }
  fs::path dir_;
};

TEST_F(SpoolerTest, PrintersDriversAndCapabilities) {
  ASSERT_TRUE(add_printer_driver({u"KV PostScript", u"PSCRIPT5.DLL", u"ADIST5.PPD", u"PS5UI.DLL"}));
  // A printer may only name a driver already added, which is why the driver comes first for
  // Distiller below.
  EXPECT_FALSE(add_printer({u"Nowhere", u"LPT2:", u"No Such Driver", u"winprint"}));
  ASSERT_TRUE(add_printer({u"Distiller", u"FILE:", u"KV PostScript", u"winprint"}));
  EXPECT_FALSE(add_printer({u"Distiller", u"FILE:", u"KV PostScript", u"winprint"}));  // exists
  auto printers = enum_printers();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].name, u"Office");
  EXPECT_EQ(printers[0].ports.size(), 2u);
  EXPECT_FALSE(printers[0].postScript);
  EXPECT_TRUE(printers[1].postScript);
  EXPECT_EQ(enum_print_processors(), std::vector<std::u16string>{u"winprint"});

  struct Cap {
    std::uint16_t index;
    std::int32_t want;
  };
  // DC_SIZE and DC_EXTRA add up to 220 + 16 = 236, the size document_properties reports in the
  // next test. In the last row 999 is the index, not a count, and an unknown index answers -1.
  for (Cap c : {Cap{DC_COPIES, 999}, Cap{DC_PAPERS, 3}, Cap{DC_BINS, 1}, Cap{DC_SIZE, 220}, Cap{DC_EXTRA, 16},
                Cap{DC_ORIENTATION, 90}, Cap{DC_DUPLEX, 1}, Cap{DC_COLLATE, 1}, Cap{999, -1}})
    EXPECT_EQ(device_capabilities(u"Office", nullptr, c.index, nullptr, nullptr, 0), c.want) << c.index;
  std::uint16_t papers[3] = {};
  ASSERT_EQ(device_capabilities(u"Office", nullptr, DC_PAPERS, papers, nullptr, 0), 3);
  EXPECT_EQ(papers[0], DMPAPER_LETTER);
  EXPECT_EQ(papers[1], DMPAPER_LEGAL);
  EXPECT_EQ(papers[2], DMPAPER_A4);
  // Two values, width and height, for each of the three papers. A4 is third, so it sits at indices
  // 4 and 5: 2100 by 2970 tenths of a millimetre.
  std::int32_t sizes[6] = {};
  device_capabilities(u"Office", nullptr, DC_PAPERSIZE, sizes, nullptr, 0);
  EXPECT_EQ(sizes[4], 2100);
  EXPECT_EQ(sizes[5], 2970);
  EXPECT_EQ(device_capabilities(u"Nobody", nullptr, DC_COPIES, nullptr, nullptr, 0), -1);
  // A printer's own section changes its defaults.
  profile::write_profile_string(u"Office", u"Copies", u"9");
  // The list now holds one paper, so the count falls from 3 to 1. Nothing is reloaded in between:
  // a profile change must show in the next query.
  profile::write_profile_string(u"Office", u"Papers", u"9");
  EXPECT_EQ(device_capabilities(u"Office", nullptr, DC_COPIES, nullptr, nullptr, 0), 9);
  EXPECT_EQ(device_capabilities(u"Office", nullptr, DC_PAPERS, nullptr, nullptr, 0), 1);
}

TEST_F(SpoolerTest, DeviceModesMergeOnlyTheirFieldsAndBadOnesAreRefused) {
  PrinterHandle h = open_printer(u"Office");
  ASSERT_NE(h, nullptr);
  // With no buffers and mode 0 the call only reports the bytes needed, which size the buffers
  // below.
  std::int32_t size = document_properties(nullptr, h, nullptr, nullptr, 0, nullptr, 0, 0);
  ASSERT_EQ(size, 236);
  std::vector<std::uint8_t> base(static_cast<std::size_t>(size));
  ASSERT_EQ(document_properties(nullptr, h, nullptr, base.data(), base.size(), nullptr, 0, DM_OUT_BUFFER), IDOK);
  DevMode def{};
  ASSERT_TRUE(decode_devmode(base.data(), base.size(), &def, nullptr));
  EXPECT_EQ(std::u16string(def.dmDeviceName), u"Office");
  EXPECT_EQ(def.dmSize, 220);
  EXPECT_EQ(def.dmDriverExtra, 16);
  // Bytes at the platform's offsets.
  std::uint16_t at68 = 0;
  // The device name takes 32 units of 2 bytes and two 16-bit versions follow, so dmSize lies at 64
  // + 4 = 68 and dmDriverExtra at 70.
  std::memcpy(&at68, base.data() + 68, 2);
  EXPECT_EQ(at68, 220);

  // An input that names only the orientation changes only the orientation,
  // whatever else it holds.
  DevMode in = def;
  in.dmFields = DM_ORIENTATION;
  in.dmOrientation = DMORIENT_LANDSCAPE;
  in.dmCopies = 7;
  in.dmPaperSize = DMPAPER_A4;
  std::vector<std::uint8_t> inBytes = encode_devmode(in, {});
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  ASSERT_EQ(document_properties(nullptr, h, nullptr, out.data(), out.size(), inBytes.data(), inBytes.size(),
                                DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  DevMode merged{};
  ASSERT_TRUE(decode_devmode(out.data(), out.size(), &merged, nullptr));
  EXPECT_EQ(merged.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(merged.dmCopies, 1);
  EXPECT_EQ(merged.dmPaperSize, DMPAPER_LETTER);
  // The result lists the full set of default fields, not just the one the input named.
  EXPECT_EQ(merged.dmFields, def.dmFields);

  // The prompt goes to the responder; cancelling answers IDCANCEL.
  set_properties_responder([](const std::u16string&, DevMode& dm) {
    dm.dmCopies = 3;
    return true;
  });
  ASSERT_EQ(document_properties(nullptr, h, nullptr, out.data(), out.size(), nullptr, 0, DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  ASSERT_TRUE(decode_devmode(out.data(), out.size(), &merged, nullptr));
  EXPECT_EQ(merged.dmCopies, 3);
  set_properties_responder([](const std::u16string&, DevMode&) { return false; });
  EXPECT_EQ(document_properties(nullptr, h, nullptr, out.data(), out.size(), nullptr, 0, DM_IN_PROMPT | DM_OUT_BUFFER),
            IDCANCEL);

  // Sizes that run past the data are refused, never read.
  struct Bad {
    std::uint16_t dmSize, dmExtra;
    std::size_t given;
  };
  // In turn: 220 + 16 = 236 needs one byte more than the 235 given; 220 needs one more than 219;
  // 40 fits in the data but is too small for the structure itself; 220 + 65535 runs far past 236.
  for (Bad b : {Bad{220, 16, 235}, Bad{220, 0, 219}, Bad{40, 0, 220}, Bad{220, 0xFFFF, 236}}) {
    std::vector<std::uint8_t> bytes = base;
    // The sizes are patched while the copy still has its full 236 bytes, and only then is the data
    // cut to the length given.
    std::memcpy(bytes.data() + 68, &b.dmSize, 2);
    std::memcpy(bytes.data() + 70, &b.dmExtra, 2);
    bytes.resize(b.given);
    EXPECT_FALSE(decode_devmode(bytes.data(), bytes.size(), nullptr, nullptr)) << b.dmSize << " " << b.given;
    EXPECT_EQ(document_properties(nullptr, h, nullptr, out.data(), out.size(), bytes.data(), bytes.size(),
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              -1);
    EXPECT_EQ(create_printer_dc(nullptr, u"Office", nullptr, bytes.data(), bytes.size()), nullptr);
  }
  close_printer(h);
}

// Continues on the first call (1 < 2) and cancels from the second on (2 < 2). The count is static
// because the procedure receives no context of its own.
bool g_abortAtTwo(HDC, int) {
  static int calls = 0;
  return ++calls < 2;
}

TEST_F(SpoolerTest, JobsMakeRealPages) {
  ASSERT_TRUE(add_printer_driver({u"KV PostScript", u"PSCRIPT5.DLL", u"ADIST5.PPD", u"PS5UI.DLL"}));
  ASSERT_TRUE(add_printer({u"Distiller", u"LPT1:", u"KV PostScript", u"winprint"}));

  struct Case {
    const char* name;
    const char16_t* device;
    std::int16_t paper, orientation;
    int pages;
    // In points, 72 to the inch: Letter is 8.5 x 72 = 612 by 11 x 72 = 792. A4 comes to about
    // 595.28 by 841.89, hence the rounding in the checks, and landscape swaps the two.
    double width, height;
  };
  const Case cases[] = {
      {"5 pages on Letter", u"Office", DMPAPER_LETTER, DMORIENT_PORTRAIT, 5, 612, 792},
      {"A4 landscape", u"Office", DMPAPER_A4, DMORIENT_LANDSCAPE, 1, 842, 595},
      {"Legal", u"Office", DMPAPER_LEGAL, DMORIENT_PORTRAIT, 2, 612, 1008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevMode dm{};
    dm.dmSize = 220;
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmPaperSize = c.paper;
    dm.dmOrientation = c.orientation;
    std::u16string out = print_pages(c.device, c.pages, encode_devmode(dm, {}));
    PdfInfo info = pdfinfo(text::to_utf8(out));
    EXPECT_EQ(info.pages, c.pages);
    EXPECT_EQ(std::lround(info.width), c.width);
    EXPECT_EQ(std::lround(info.height), c.height);
  }
  // The PostScript driver writes PostScript.
  std::u16string ps = print_pages(u"Distiller", 5);
  std::string body = slurp(text::to_utf8(ps));
  EXPECT_EQ(body.rfind("%!PS", 0), 0u);
  std::size_t pages = 0;
  // The colon matters: "%%Page:" does not match the "%%Pages:" comment that holds the total.
  for (std::size_t at = body.find("%%Page:"); at != std::string::npos; at = body.find("%%Page:", at + 1)) ++pages;
  EXPECT_EQ(pages, 5u);

  // The abort procedure cancels at page 2: no file and an aborted record.
  std::u16string gone = print_pages(u"Office", 5, {}, g_abortAtTwo);
  // The PostScript job before this one wrote to the same path, so the aborted job must leave
  // nothing there, not even the older file.
  EXPECT_FALSE(fs::exists(text::to_utf8(gone)));
  auto log = job_log();
  // Three table cases, the PostScript job and the aborted one, in that order; index 3 is therefore
  // Distiller. The page at which the job was cancelled still counts, giving 2.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log.back().aborted);
  EXPECT_FALSE(log.back().ended);
  EXPECT_EQ(log.back().pages, 2);
  EXPECT_EQ(log[0].pages, 5);
  EXPECT_EQ(log[0].devMode.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(log[1].devMode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_TRUE(log[3].postScript);
  EXPECT_EQ(log[0].document, u"Doc");
}

TEST_F(SpoolerTest, PortsPassThroughAndEscapes) {
  // Without an output the job goes to the port's file.
  HDC dc = create_printer_dc(nullptr, u"Office", nullptr, nullptr, 0);
  ASSERT_NE(dc, nullptr);
  gdi::DocInfo di{sizeof(gdi::DocInfo), u"Port", nullptr, nullptr, 0};
  ASSERT_GT(print::start_doc(dc, &di), 0);
  std::uint8_t data[] = {3, 0, 'a', 0, 'b', 9};  // count 3, then the bytes
  // The input length is 5, the 2-byte count plus 3 bytes, so the trailing 9 lies outside it and
  // must not be sent.
  EXPECT_EQ(escape(dc, PASSTHROUGH, 5, data, nullptr), 3);
  std::uint8_t bad[] = {9, 0, 'x'};  // a count past the input
  EXPECT_EQ(escape(dc, PASSTHROUGH, 3, bad, nullptr), SP_ERROR);
  std::uint16_t which = 26;
  // An unsupported escape answers 0 both when queried and when called, unlike malformed input to a
  // supported one, which gives SP_ERROR.
  EXPECT_EQ(escape(dc, QUERYESCSUPPORT, 2, &which, nullptr), 0);
  EXPECT_EQ(escape(dc, 26, 0, nullptr, nullptr), 0);
  // A pattern rectangle: a 20-byte record; a short or empty one fails.
  which = DRAWPATTERNRECT;
  EXPECT_EQ(escape(dc, QUERYESCSUPPORT, 2, &which, nullptr), 1);
  // Little-endian fields: position 10, 20, then size 1 by 8, then four bytes for style and
  // pattern. Byte 8 is the low byte of the width, so clearing it below makes the width 0.
  std::uint8_t rule[20] = {10, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(escape(dc, DRAWPATTERNRECT, 20, rule, nullptr), 1);
  EXPECT_EQ(escape(dc, DRAWPATTERNRECT, 19, rule, nullptr), SP_ERROR);
  rule[8] = 0;  // no width
  EXPECT_EQ(escape(dc, DRAWPATTERNRECT, 20, rule, nullptr), SP_ERROR);
  which = PASSTHROUGH;
  EXPECT_EQ(escape(dc, QUERYESCSUPPORT, 2, &which, nullptr), 1);
  std::int32_t size[2] = {};
  EXPECT_EQ(escape(dc, GETPHYSPAGESIZE, 0, nullptr, size), 1);
  // Letter at 600 dots per inch: 8.5 x 600 = 5100 and 11 x 600 = 6600.
  EXPECT_EQ(size[0], 5100);
  EXPECT_EQ(size[1], 6600);
  start_page(dc);
  end_page(dc);
  end_doc(dc);
  delete_printer_dc(dc);
  EXPECT_EQ(pdfinfo(dir_ / "office.pdf").pages, 1);
  // The raw file keeps the 2-byte count and holds nothing of the refused record. The literal is
  // split because "a" and "b" would otherwise be read as hex digits, and its length is given
  // because it contains zeros.
  EXPECT_EQ(slurp(dir_ / "office.pdf.raw"), std::string("\x03\x00" "a\x00" "b", 5));
  EXPECT_EQ(job_log().back().rawFile, u16(dir_ / "office.pdf.raw"));

  // "FILE:" asks the responder; no answer fails the start.
  dc = create_printer_dc(nullptr, u"Office", u"FILE:", nullptr, 0);
  // The failed start leaves the DC usable: the same one starts the job once a responder is set.
  EXPECT_EQ(print::start_doc(dc, &di), SP_USERABORT);
  set_print_to_file_responder([this](const std::u16string& doc) {
    EXPECT_EQ(doc, u"Port");
    return u16(dir_ / "chosen.pdf");
  });
  ASSERT_GT(print::start_doc(dc, &di), 0);
  end_doc(dc);  // no page
  delete_printer_dc(dc);
  EXPECT_EQ(job_log().back().file, u16(dir_ / "chosen.pdf"));
  EXPECT_EQ(job_log().back().pages, 0);
  // Other ports write into the spool folder.
  dc = create_printer_dc(nullptr, u"Office", u"LPT1:", nullptr, 0);
  ASSERT_GT(print::start_doc(dc, &di), 0);
  start_page(dc);
  // ResetDC is refused inside a page and takes effect for the next one.
  DevMode dm{};
  dm.dmSize = 220;
  dm.dmFields = DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  auto bytes = encode_devmode(dm, {});
  EXPECT_EQ(reset_dc(dc, bytes.data(), bytes.size()), nullptr);
  end_page(dc);
  // Success returns the same DC, so dc stays the one to delete.
  EXPECT_EQ(reset_dc(dc, bytes.data(), bytes.size()), dc);
  start_page(dc);
  end_page(dc);
  end_doc(dc);
  delete_printer_dc(dc);
  std::u16string spooled = job_log().back().file;
  EXPECT_EQ(fs::path(text::to_utf8(spooled)).parent_path(), dir_);
  PdfInfo info = pdfinfo(text::to_utf8(spooled));
  EXPECT_EQ(info.pages, 2);
}

TEST_F(SpoolerTest, PrintDialogDefaultsRangesCopiesAndDevNames) {
  PrintDlg pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  ASSERT_EQ(print_dlg(&pd), 1);
  std::u16string driver, device, output;
  ASSERT_TRUE(read_devnames(pd.hDevNames, &driver, &device, &output));
  EXPECT_EQ(device, u"Office");
  EXPECT_EQ(driver, u"winspool");
  auto* names = static_cast<const std::uint16_t*>(gmem::global_lock(pd.hDevNames));
  // Offsets count 16-bit units from the start of the block. The header is four such units, so the
  // first string begins at 4.
  EXPECT_EQ(names[0], 4);  // the driver at offset 4 units
  EXPECT_EQ(names[3], 1);  // the default printer
  gmem::global_unlock(pd.hDevNames);
  EXPECT_TRUE(is_printer_dc(pd.hDC));
  delete_printer_dc(pd.hDC);

  // Nothing answers: Cancel without an extended error.
  PrintDlg cancel = pd;
  cancel.Flags = 0;
  EXPECT_EQ(print_dlg(&cancel), 0);
  EXPECT_EQ(comm_dlg_extended_error(), 0u);

  set_print_dialog_responder([](const PrintDialogRecord& r) {
    PrintDialogAnswer a;
    a.ok = true;
    a.range = PD_PAGENUMS;
    a.fromPage = 2;
    // Taking the upper page from the record shows that the caller's nMaxPage reached the
    // responder.
    a.toPage = r.maxPage;
    a.copies = 3;
    a.collate = true;
    DevMode dm = r.devMode;
    dm.dmPrintQuality = DMRES_DRAFT;
    a.devMode = dm;
    return a;
  });
  // Copies pd's global handles, not their blocks, so they are freed once, through run, at the end
  // of its use.
  PrintDlg run = pd;
  run.hDC = nullptr;
  run.Flags = PD_USEDEVMODECOPIES | PD_RETURNDC | PD_NOSELECTION;
  run.nMinPage = 1;
  run.nMaxPage = 9;
  ASSERT_EQ(print_dlg(&run), 1);
  EXPECT_TRUE(run.Flags & PD_PAGENUMS);
  EXPECT_EQ(run.nFromPage, 2);
  EXPECT_EQ(run.nToPage, 9);
  // The 3 copies and the collation go into the device mode, so nCopies stays 1; a caller honouring
  // both would otherwise print copies of copies.
  EXPECT_EQ(run.nCopies, 1);  // the device mode holds the copies
  DevMode back{};
  const void* p = gmem::global_lock(run.hDevMode);
  ASSERT_TRUE(decode_devmode(p, gmem::global_size(run.hDevMode), &back, nullptr));
  gmem::global_unlock(run.hDevMode);
  EXPECT_EQ(back.dmCopies, 3);
  EXPECT_EQ(back.dmCollate, DMCOLLATE_TRUE);
  EXPECT_EQ(back.dmPrintQuality, DMRES_DRAFT);
  DevMode onDc{};
  ASSERT_TRUE(printer_dc_devmode(run.hDC, &onDc));
  EXPECT_EQ(onDc.dmCopies, 3);
  delete_printer_dc(run.hDC);
  EXPECT_EQ(print_dialog_log().back().maxPage, 9);

  // A range outside the minimum and maximum is refused.
  run.hDC = nullptr;
  // nFromPage and nToPage still hold 2 and 9 from the call before, both beyond the new maximum of
  // 1.
  run.nMaxPage = 1;
  EXPECT_EQ(print_dlg(&run), 0);
  set_print_dialog_responder({});
  gmem::global_free(run.hDevMode);
  gmem::global_free(run.hDevNames);

  // A DEVNAMES block whose offsets run past it is refused.
  HGLOBAL bad = gmem::global_alloc(GMEM_MOVEABLE, 10);
  auto* b = static_cast<std::uint16_t*>(gmem::global_lock(bad));
  b[0] = 4;
  // The block has 10 bytes, or 5 units, so a device name at unit 40 lies outside it. The other two
  // offsets point at the zero in unit 4, a valid empty string, which leaves the device as the only
  // reason to refuse.
  b[1] = 40;
  b[2] = 4;
  b[3] = 0;
  b[4] = 0;
  gmem::global_unlock(bad);
  EXPECT_FALSE(read_devnames(bad, nullptr, &device, nullptr));
  gmem::global_free(bad);
}

}  // namespace
}  // namespace kvp::print

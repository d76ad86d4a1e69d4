/*
 * Checks the printer functions against a private profile file whose "devices" and "windows"
 * entries stand for the installed printers, and lets responders answer the modal dialogs so that
 * no user is needed. The current printer and the job device mode outlive a single call, so the
 * fixture clears both before each test. Within a test the steps build on each other: a printer set
 * early is what later calls read back.
 */
#include "base/print/printers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/render/winutil.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/print/printdlg.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"

namespace {

namespace fs = std::filesystem;

std::u16string u16(const fs::path& p) { return kvp::text::from_utf8(p.string()); }

// Fixture with two printers: Office has two ports and Laser one, so a list by port has three lines
// for two entries.
class PrintersTest : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // mkdtemp writes the final name into the string it is given, so the template must be mutable
    // and dir_ is taken from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kvprinters-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The profile is redirected before the first write; otherwise the entries below would land in
    // whatever profile was in use.
    kvp::profile::set_profile_file(u16(dir_ / "win.ini"));
    kvp::profile::write_profile_string(u"devices", u"Office", u"winspool,office.pdf,LPT1:");
    kvp::profile::write_profile_string(u"devices", u"Laser", u"winspool,LPT2:");
    kvp::profile::write_profile_string(u"windows", u"device", u"Office,winspool,office.pdf");
    // With an empty current printer, PRP_GetPrinter falls back to the profile's "device" entry,
    // which the first test relies on.
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
  }
  void TearDown() override {
    kvp::print::set_print_dialog_responder({});
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
    WindowTest::TearDown();
  }
  // The string is built from the returned pointer before buf goes out of scope.
  std::u16string current() {
    char16_t buf[300];
    return PRP_GetPrinterAsIs(buf);
  }
  fs::path dir_;
};

TEST_F(PrintersTest, ListsCurrentPrinterAndInfo) {
  std::vector<char16_t> buf(static_cast<std::size_t>(PRP_GetPrintersLen()));
  EXPECT_EQ(buf.size(), 2u * 260 + 1);
  // The result counts the devices entries, not the lines: 2 here, although Office fills two of the
  // three lines.
  EXPECT_EQ(PRP_GetPrinters(buf.data(), 0), 2);
  EXPECT_EQ(std::u16string(buf.data()),
            u"Office\twinspool\toffice.pdf\r\nOffice\twinspool\tLPT1:\r\nLaser\twinspool\tLPT2:");

  char16_t tabs[300];
  EXPECT_EQ(std::u16string(PRP_GetPrinter(tabs)), u"Office\twinspool\toffice.pdf");  // from the profile

  struct Case {
    const char16_t* text;
    std::int32_t result;
    const char16_t* after;
  };
  // The order of the rows matters, because a refused text leaves the printer of the row before:
  // the last row still expects LPT1: from the third.
  const Case cases[] = {
      {u"Nobody", -1, u"Office,winspool,office.pdf"},           // unknown: kept
      {u"Laser", 0, u"Laser,winspool,LPT2:"},                    // the devices entry
      {u"Office\twinspool\tLPT1:", 0, u"Office,winspool,LPT1:"},  // device, driver, port
      {u"Office\twinspool", -1, u"Office,winspool,LPT1:"},       // the second tab is needed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PRP_SetPrinter(c.text), c.result);
    EXPECT_EQ(current(), c.after);
  }
  char16_t* driver = nullptr;
  char16_t* device = nullptr;
  char16_t* port = nullptr;
  char16_t info[300];
  EXPECT_EQ(PRP_GetPrinterInfo(&driver, &device, &port, info), 1);
  EXPECT_EQ(std::u16string(driver), u"winspool");
  EXPECT_EQ(std::u16string(device), u"Office");
  EXPECT_EQ(std::u16string(port), u"LPT1:");
  // The as-is setter takes a text without a port, and only the later split into three parts
  // reports 0.
  PRP_SetPrinterAsIs(u"Office,winspool");
  EXPECT_EQ(PRP_GetPrinterInfo(&driver, &device, &port, info), 0);
}

TEST_F(PrintersTest, PrinterSetupDialogListsEveryPort) {
  PRP_SetPrinter(u"Office\twinspool\toffice.pdf");
  std::vector<std::u16string> lines;
  std::u16string selected;
  // Runs while PRP_PrinterSetup is still inside its modal dialog, so the results are gathered in
  // the captured variables and checked after the call returns.
  kvp::testing::ScopedResponder responder(kvp::usr::ModalKind::Dialog, [&](kvp::usr::ModalKind, kvp::HWND dlg) {
    EXPECT_EQ(kvp::usr::get_window_text(dlg), u"Printer Setup");
    kvp::HWND list = kvp::usr::get_dlg_item(dlg, 100);
    for (kvp::LRESULT i = 0; i < kvp::usr::send_message(list, kvp::LB_GETCOUNT, 0, 0); ++i) {
      char16_t line[300];
      kvp::usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(line));
      lines.emplace_back(line);
    }
    char16_t line[300];
    // The preselected line has to be read before LB_SETCURSEL below replaces it.
    kvp::usr::send_message(list, kvp::LB_GETTEXT,
                           static_cast<kvp::WPARAM>(kvp::usr::send_message(list, kvp::LB_GETCURSEL, 0, 0)),
                           reinterpret_cast<kvp::LPARAM>(line));
    selected = line;
    EXPECT_GT(kvp::usr::send_message(list, kvp::LB_GETHORIZONTALEXTENT, 0, 0), 0);
    kvp::usr::send_message(list, kvp::LB_SETCURSEL, 1, 0);  // "Office on LPT1:"
    kvp::usr::send_message(dlg, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDOK, kvp::BN_CLICKED), 0);
  });
  EXPECT_EQ(PRP_PrinterSetup(nullptr), 1);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"Office on office.pdf", u"Office on LPT1:", u"Laser on LPT2:"}));
  EXPECT_EQ(selected, u"Office on office.pdf");
  EXPECT_EQ(current(), u"Office,winspool,LPT1:");
  // Nobody answers: Cancel.
  kvp::testing::ScopedResponder none(kvp::usr::ModalKind::Dialog, {});
  EXPECT_EQ(PRP_PrinterSetup(nullptr), -1);
}

TEST_F(PrintersTest, PrintDialogRangesQualityAndDevModes) {
  std::vector<kvp::print::PrintDialogRecord> seen;
  // Plays the user: it echoes the pages and device mode it was shown, so what comes back in the
  // settings went through both conversions. Only the copies differ, 2 instead of 1, which is what
  // sets severalCopies.
  kvp::print::set_print_dialog_responder([&](const kvp::print::PrintDialogRecord& r) {
    seen.push_back(r);
    kvp::print::PrintDialogAnswer a;
    a.ok = true;
    a.range = r.flags & kvp::PD_PAGENUMS;
    a.fromPage = r.fromPage;
    a.toPage = r.toPage;
    a.copies = 2;
    a.devMode = r.devMode;
    return a;
  });
  char16_t name[256] = {};
  // Range 2 asks for a page range, so the four page numbers passed in are the ones examined.
  auto settings = [&](std::int32_t from, std::int32_t to, std::int32_t min, std::int32_t max) {
    PRP_DLGSETTINGS s{};
    s.range = 2;
    s.copies = 1;
    s.fromPage = from;
    s.toPage = to;
    s.minPage = min;
    s.maxPage = max;
    s.printerName = name;
    s.orientation = 1;
    s.quality = 4;
    return s;
  };
  PRP_DLGSETTINGS s = settings(0, 0, 1, 9);
  ASSERT_EQ(PRP_PrintDlg(nullptr, &s), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].fromPage, 1);  // 0 to 0 starts at the minimum to the maximum
  EXPECT_EQ(seen[0].toPage, 9);
  EXPECT_EQ(seen[0].devMode.dmPrintQuality, kvp::DMRES_DRAFT);
  // The settings count landscape as 1, whereas the Windows device mode uses 2, so the value is
  // translated on the way in and back.
  EXPECT_EQ(seen[0].devMode.dmOrientation, kvp::DMORIENT_LANDSCAPE);
  EXPECT_EQ(s.quality, 4);  // draft reads back as 4
  EXPECT_EQ(s.orientation, 1);
  EXPECT_EQ(s.range, 2);
  EXPECT_EQ(s.copies, 2);
  EXPECT_EQ(s.severalCopies, 1);
  EXPECT_EQ(std::u16string(name), u"Office");
  ASSERT_NE(s.dc, nullptr);
  EXPECT_TRUE(kvp::print::is_printer_dc(s.dc));
  kvp::print::delete_printer_dc(s.dc);

  struct Bad {
    std::int32_t from, to, min, max, result;
  };
  // In turn: 12 lies past the maximum 9 (-2); 1 and -3 lie below their minimums 2 and 0 (-3); page
  // 0 is refused even where the minimum allows it (-4); and 0 to 0 with a minimum of 0 still
  // starts at page 0 (-4).
  for (Bad b : {Bad{1, 12, 1, 9, -2}, Bad{1, 5, 2, 9, -3}, Bad{-3, 5, 0, 9, -3}, Bad{0, 5, 0, 9, -4}, Bad{0, 0, 0, 0, -4}}) {
    PRP_DLGSETTINGS bad = settings(b.from, b.to, b.min, b.max);
    EXPECT_EQ(PRP_PrintDlg(nullptr, &bad), b.result) << b.from << " " << b.to;
  }

  // The job device mode: copied by its own sizes, refused past its block.
  std::vector<std::uint8_t> out(kvp::print::kDevModeSize + kvp::print::kDriverExtra);
  kvp::print::document_properties(nullptr, nullptr, u"Office", out.data(), out.size(), nullptr, 0, kvp::DM_OUT_BUFFER);
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, out.size());
  std::memcpy(kvp::gmem::global_lock(h), out.data(), out.size());
  // This is the second lock of the block, hence the two unlocks before it is freed.
  void* p = kvp::gmem::global_lock(h);
  ASSERT_NE(PRP_SetDevMode(p), nullptr);
  EXPECT_NE(PRP_GetDevMode(), p);  // a copy
  // Byte 70 is the low byte of dmDriverExtra: 64 bytes of device name, then three 16-bit fields.
  static_cast<std::uint8_t*>(p)[70] = 200;  // driver bytes past the block
  EXPECT_EQ(PRP_SetDevMode(p), nullptr);
  // A refused device mode also drops the one accepted before; it does not stay in force.
  EXPECT_EQ(PRP_GetDevMode(), nullptr);
  kvp::gmem::global_unlock(h);
  kvp::gmem::global_unlock(h);
  kvp::gmem::global_free(h);
}

}  // namespace

TEST_F(PrintersTest, DefaultDeviceModeOfAPrinter) {
  // Both exported names must behave alike, so each goes through the same checks.
  for (auto* get : {&PRP_GetPrinterDevMode, &PrinterDevModeOf}) {
    kvp::HGLOBAL h = get(u"Laser");
    ASSERT_NE(h, nullptr);
    const auto* dm = static_cast<const char16_t*>(kvp::gmem::global_lock(h));
    EXPECT_EQ(std::u16string(dm), u"Laser");  // dmDeviceName leads the record
    EXPECT_GE(kvp::gmem::global_size(h), 220u);
    kvp::gmem::global_unlock(h);
    // The caller owns the returned memory and frees it after unlocking.
    kvp::gmem::global_free(h);
    EXPECT_EQ(get(u""), nullptr);
    EXPECT_EQ(get(nullptr), nullptr);
    EXPECT_EQ(get(u"Nobody"), nullptr);
  }
  EXPECT_EQ(shIsThereAPrinter(), 1);
  // A null value deletes the entry. Office and Laser are still listed under "devices", so the 0
  // below shows that the default printer decides, not the list.
  kvp::profile::write_profile_string(u"windows", u"device", nullptr);
  PRP_SetPrinterAsIs(u"");
  EXPECT_EQ(shIsThereAPrinter(), 0);
}

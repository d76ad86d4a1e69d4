#include "base/print/ps2pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"

namespace {

namespace fs = std::filesystem;

std::u16string u16(const fs::path& p) { return kvp::text::from_utf8(p.string()); }

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// pdfinfo's report of a file, its errors included; what went wrong when it
// could not be run at all.
std::string pdfinfo(const fs::path& p) {
  FILE* f = popen(("pdfinfo '" + p.string() + "' 2>&1").c_str(), "r");
  if (!f) return "pdfinfo could not be started: " + std::string(std::strerror(errno));
  std::string out;
  char line[256];
  while (std::fgets(line, sizeof line, f)) out += line;
  int status = pclose(f);
  if (status != 0) out += "pdfinfo status " + std::to_string(status) + "\n";
  return out;
}

int pages_of(const std::string& info) {
  std::size_t at = info.rfind("\nPages:");
  if (info.rfind("Pages:", 0) == 0) at = 0;
  else if (at != std::string::npos) ++at;
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// A stand-in for the console program that records its arguments (one a
// line) and GS_LIB, and writes the output file; it exits with `code`.
void fake_gs(const fs::path& program, int code) {
  fs::create_directories(program.parent_path());
  std::ofstream f(program);
  f << "#!/bin/sh\n"
       "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
       "out=$(printf '%s' \"$out\" | /usr/bin/sed 's/%%/%/g')\n"
       "printf '%s\\n' \"$@\" > \"" << program.string() << ".args\"\n"
       "printf '%s' \"${GS_LIB-unset}\" > \"" << program.string() << ".env\"\n"
       "/usr/bin/sleep 0.2\n"
       ": > \"$out\"\n"
       "exit " << code << "\n";
  f.close();
  fs::permissions(program, fs::perms::owner_all);
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder no other test process can share, whatever its process id.
    std::string tmpl = (fs::temp_directory_path() / "kvps2pdf-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "reg");
    kvp::reg::set_registry_folder(u16(dir_ / "reg"));
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    // The application's folder, of this test's own.
    fs::create_directories(dir_ / "app");
    kvp::file::set_application_folder(u16(dir_ / "app"));
    app_ = dir_ / "app" / "gs";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    kvp::reg::set_registry_folder(u"");
    kvp::file::set_application_folder(std::nullopt);
    fs::remove_all(dir_);
  }
  void set_registry(const std::u16string& dll, const std::u16string& lib) {
    kvp::HKEY key{};
    ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_LOCAL_MACHINE, u"SOFTWARE\\GPL Ghostscript\\9.99", 0,
                                   kvp::KEY_ALL_ACCESS, &key, nullptr),
              kvp::ERROR_SUCCESS);
    kvp::reg::set_value(key, u"GS_DLL", kvp::REG_SZ, dll.c_str(), static_cast<std::uint32_t>((dll.size() + 1) * 2));
    kvp::reg::set_value(key, u"GS_LIB", kvp::REG_SZ, lib.c_str(), static_cast<std::uint32_t>((lib.size() + 1) * 2));
    kvp::reg::close_key(key);
  }
  void write_ps(const fs::path& p) {
    std::ofstream(p) << "%!PS\n72 720 moveto showpage\n";
  }
  fs::path dir_, app_;
  std::string savedPath_;
};

TEST_F(ConvertTest, PostScriptPrinterJobBecomesAPdfWithItsPages) {
  // A job on a PostScript printer writes out.prn.
  kvp::profile::set_profile_file(u16(dir_ / "win.ini"));
  kvp::print::add_printer_driver({u"KV PostScript", u"PSCRIPT5.DLL", u"ADIST5.PPD", u"PS5UI.DLL"});
  kvp::print::add_printer({u"Distiller", u"LPT1:", u"KV PostScript", u"winprint"});
  kvp::HDC dc = kvp::print::create_printer_dc(nullptr, u"Distiller", nullptr, nullptr, 0);
  ASSERT_NE(dc, nullptr);
  std::u16string prn = u16(dir_ / "out.prn");
  kvp::gdi::DocInfo di{sizeof(kvp::gdi::DocInfo), u"Report", prn.c_str(), nullptr, 0};
  ASSERT_GT(kvp::print::start_doc(dc, &di), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(kvp::print::start_page(dc), 0);
    kvp::gdi::text_out(dc, 300, 300, u"page", 4);
    ASSERT_GT(kvp::print::end_page(dc), 0);
  }
  ASSERT_GT(kvp::print::end_doc(dc), 0);  // the spooler wrote the whole file
  kvp::print::delete_printer_dc(dc);
  kvp::profile::set_profile_file(u"");

  // No registry key and no "gs" folder: the gs of the search path runs.
  ASSERT_EQ(KV_ConvertPS2PDF(prn.c_str(), nullptr, 0x2), 1);
  std::error_code ec;
  const std::string info = pdfinfo(dir_ / "out.pdf");
  EXPECT_EQ(pages_of(info), 3) << info << "out.pdf: " << fs::file_size(dir_ / "out.pdf", ec) << " bytes";
  EXPECT_FALSE(fs::exists(dir_ / "out.prn"));  // flag 0x2 after success

  // A name whose only "." is in a folder has no extension to replace.
  fs::create_directories(dir_ / "a.b");
  write_ps(dir_ / "a.b" / "noext");
  EXPECT_EQ(KV_ConvertPS2PDF(u16(dir_ / "a.b" / "noext").c_str(), nullptr, 0), -1);
  EXPECT_FALSE(fs::exists(dir_ / "a.pdf"));
  EXPECT_EQ(KV_ConvertPS2PDF(nullptr, nullptr, 0), -1);
}

TEST_F(ConvertTest, ArgumentsEnvironmentCursorAndExitCode) {
  fs::path program = dir_ / "gsroot" / "bin" / "gs";
  fake_gs(program, 0);
  set_registry(u16(dir_ / "gsroot" / "bin" / "gsdll64.dll"), u"/opt/gs/lib:/opt/gs/fonts");
  fs::path ps = dir_ / "my report && rm -x.ps";
  write_ps(ps);
  fs::path pdf = dir_ / "100% done.pdf";

  kvp::HCURSOR before = kvp::usr::load_stock_cursor(32512);
  kvp::usr::set_cursor(before);
  std::atomic<bool> done{false}, sawWait{false};
  kvp::HCURSOR wait = kvp::usr::load_stock_cursor(kvp::IDC_WAIT);
  ASSERT_NE(wait, before);
  std::thread watcher([&] {
    for (int i = 0; i < 5000 && !done; ++i) {
      if (kvp::usr::get_cursor() == wait) sawWait = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(KV_ConvertPS2PDF(u16(ps).c_str(), u16(pdf).c_str(), 0x1 | 0x2), 1);
  done = true;
  watcher.join();
  EXPECT_TRUE(sawWait);
  EXPECT_EQ(kvp::usr::get_cursor(), before);

  // One argument per option and file; "%" doubled in the output name.
  std::string args = slurp(program.string() + ".args");
  EXPECT_EQ(args, "-q\n-dNOPAUSE\n-dBATCH\n-dSAFER\n-sDEVICE=pdfwrite\n-sOutputFile=" + dir_.string() +
                      "/100%% done.pdf\n-c\n/.setpdfwrite where { pop .setpdfwrite } if\n-f\n" + ps.string() + "\n");
  EXPECT_EQ(slurp(program.string() + ".env"), "/opt/gs/lib:/opt/gs/fonts");
  EXPECT_FALSE(fs::exists(ps));

  // A failing run gives -1 and keeps the PostScript file.
  fake_gs(program, 1);
  write_ps(ps);
  EXPECT_EQ(KV_ConvertPS2PDF(u16(ps).c_str(), u16(dir_ / "failed.pdf").c_str(), 0x2), -1);
  EXPECT_TRUE(fs::exists(ps));
  EXPECT_FALSE(fs::exists(dir_ / "failed.pdf"));
}

TEST_F(ConvertTest, WhereTheProgramIsLookedFor) {
  fs::path ps = dir_ / "in.ps";
  write_ps(ps);
  // Nothing anywhere, and a planted "gs" in the current folder that an empty
  // or relative search-path entry would find: -1, and the plant never runs.
  fs::path cwd = dir_ / "cwd";
  fake_gs(cwd / "gs", 0);
  fs::path oldCwd = fs::current_path();
  fs::current_path(cwd);
  setenv("PATH", (":.:" + (dir_ / "empty").string()).c_str(), 1);
  EXPECT_EQ(KV_ConvertPS2PDF(u16(ps).c_str(), u16(dir_ / "x.pdf").c_str(), 0x2), -1);
  EXPECT_FALSE(fs::exists(cwd / "gs.args"));
  EXPECT_TRUE(fs::exists(ps));  // kept: the conversion failed

  // A registry GS_DLL folder without the program falls back to the "gs"
  // folders beside the application.
  set_registry(u16(dir_ / "nothing" / "gsdll64.dll"), u"/reg/lib");
  fake_gs(app_ / "gs9.99" / "bin" / "gs", 0);
  EXPECT_EQ(KV_ConvertPS2PDF(u16(ps).c_str(), u16(dir_ / "y.pdf").c_str(), 0), 1);
  EXPECT_TRUE(fs::exists(app_ / "gs9.99" / "bin" / "gs.args"));
  EXPECT_EQ(slurp(app_ / "gs9.99" / "bin" / "gs.env"),
            (app_ / "gs9.99" / "lib").string() + ":" + (app_ / "fonts").string() + ":" + (app_ / "gs9.99" / "Resource").string());
  fs::current_path(oldCwd);
}

}  // namespace

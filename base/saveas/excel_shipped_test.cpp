// The Excel 97 writer of the shipped library readies the shipped virtual
// machine's OLE layer when that library is loaded, and writes the same
// workbook as without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/saveas/saveas.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"

namespace {

// A sheet of a text and a number column, two rows, with column headers.
bool save_sheet(const char16_t* file) {
  kvstg_context* context = kvstg_begin(4096);
  OS_FILETYPE* w = CreateFileType(13);
  bool ok = w != nullptr;
  OS_SAVE* s = w ? w->ops->Begin(w, context, nullptr, file, 2, 2, OS_SAVE_HEADER, 0) : nullptr;
  ok = ok && s;
  if (s) {
    ok = w->ops->Column(w, s, u"name", 10, OS_SAVE_TEXT) == 1 && ok;
    ok = w->ops->Column(w, s, u"count", 10, OS_SAVE_NUMBER) == 1 && ok;
    const double one = 1.5, two = -42;
    ok = w->ops->Value(w, s, u"alpha") == 1 && w->ops->Value(w, s, &one) == 1 && ok;
    ok = w->ops->Value(w, s, u"beta") == 1 && w->ops->Value(w, s, &two) == 1 && ok;
    ok = w->ops->End(w, s) == 1 && ok;
  }
  if (w) KvHeap_free(w);
  kvstg_end(context);
  return ok;
}

// Every cell of the first sheet as xlrd reads it, one row a line.
std::string xlrd_cells(const std::string& file) {
  const std::string script = file + ".py";
  std::ofstream(script) << "import os, sys, xlrd\n"
                           "s = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, 'w')).sheet_by_index(0)\n"
                           "for r in range(s.nrows): print('|'.join(repr(s.cell_value(r, c)) for c in range(s.ncols)))\n";
  std::string out;
  if (FILE* p = popen(("/usr/bin/python3 '" + script + "' '" + file + "' 2>&1").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  std::remove(script.c_str());
  return out;
}

TEST(ShippedWorkbooks, Excel97WithTheVirtualMachineLoaded) {
  kvp::testing::ScratchDrive drive;
  ASSERT_FALSE(kvp::dl::is_loaded(u"kvvm.dll"));
  ASSERT_TRUE(save_sheet(u"C:\\without.xls"));

  kvp::HMODULE vm = kvp::dl::load_library_in(std::filesystem::path(KVVM_PATH).parent_path().string(), u"kvvm.dll");
  ASSERT_NE(vm, nullptr) << kvp::dl::last_error();
  auto init = reinterpret_cast<std::uint32_t (*)()>(kvp::dl::get_proc_address(vm, "KVROI_Init"));
  auto term = reinterpret_cast<std::uint32_t (*)()>(kvp::dl::get_proc_address(vm, "KVROI_Term"));
  ASSERT_TRUE(init && term);
  // The layer is ready before the save; the save's own KVROI_Init counts
  // up its use, so that the first release leaves it in use.
  ASSERT_EQ(init(), 0u);
  ASSERT_TRUE(save_sheet(u"C:\\with.xls"));
  EXPECT_NE(term(), 0u);
  EXPECT_EQ(term(), 0u);

  const std::string without = xlrd_cells(drive.host() + "/without.xls");
  EXPECT_EQ(without, "'name'|'count'\n'alpha'|1.5\n'beta'|-42.0\n");
  EXPECT_EQ(xlrd_cells(drive.host() + "/with.xls"), without);
  kvp::dl::free_library(vm);
}

}  // namespace

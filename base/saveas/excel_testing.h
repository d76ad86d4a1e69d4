#pragma once
// For the workbook writer tests: binary records, streams of compound files,
// and the test double of the virtual machine's library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/saveas/excel_internal.h"
#include "base/saveas/saveas_testing.h"
#include "platform/dl/dl.h"
#include "platform/storage/storage.h"

namespace kvshared::saveas::testing {

struct Record {
  std::uint16_t number;
  std::string data;
  std::size_t offset;  // of its header in the stream
};

inline std::uint16_t u16at(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t u32at(const std::string& s, std::size_t at) {
  return u16at(s, at) | static_cast<std::uint32_t>(u16at(s, at + 2)) << 16;
}
inline double f64at(const std::string& s, std::size_t at) {
  double d;
  std::memcpy(&d, s.data() + at, 8);
  return d;
}

// The records of a stream; the test fails when one runs past the end.
inline std::vector<Record> records_of(const std::string& bytes) {
  std::vector<Record> out;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const std::uint16_t n = u16at(bytes, at), len = u16at(bytes, at + 2);
    EXPECT_LE(at + 4 + len, bytes.size()) << "record " << n << " at " << at;
    if (at + 4 + len > bytes.size()) break;
    out.push_back({n, bytes.substr(at + 4, len), at});
    at += 4 + len;
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

inline std::vector<Record> only(const std::vector<Record>& all, std::uint16_t number) {
  std::vector<Record> out;
  for (const Record& r : all)
    if (r.number == number) out.push_back(r);
  return out;
}

// The bytes of a stream of a compound file ("<none>" when it cannot be read).
inline std::string stream_bytes(const std::u16string& file, const char16_t* name) {
  kvp::IStorage* root = nullptr;
  if (kvp::FAILED(kvp::stg::open_storage(file.c_str(), nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                    &root)))
    return "<none>";
  kvp::IStream* s = nullptr;
  std::string out = "<none>";
  if (kvp::SUCCEEDED(root->OpenStream(name, nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0, &s))) {
    out.clear();
    char buf[65536];
    std::uint32_t got = 0;
    do {
      s->Read(buf, sizeof buf, &got);
      out.append(buf, got);
    } while (got == sizeof buf);
    s->Release();
  }
  root->Release();
  return out;
}

// The names of the streams and storages of a compound file, as olefile
// lists them, one a line.
inline std::string olefile_list(const kvp::testing::ScratchDrive& drive, const std::string& host_file) {
  return run_python(drive,
                    "import olefile, sys\n"
                    "o = olefile.OleFileIO(sys.argv[1])\n"
                    "for p in sorted(o.listdir(streams=True, storages=True)): print('/'.join(p))\n",
                    host_file);
}

// Every cell of the first sheet as xlrd reads it, one row a line, cells
// separated by '|': texts as hex of their UTF-8 bytes, numbers by repr,
// dates as "d:" and xlrd's date tuple ("d=" and the serial for the days
// before 1 March 1900, which xlrd will not convert), empty cells as "-".
inline std::string xlrd_cells(const kvp::testing::ScratchDrive& drive, const std::string& host_file) {
  return run_python(drive,
                    "import os, sys, xlrd\n"
                    "b = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, 'w'))\n"
                    "s = b.sheet_by_index(0)\n"
                    "print(s.name)\n"
                    "for r in range(s.nrows):\n"
                    "  out = []\n"
                    "  for c in range(s.ncols):\n"
                    "    cell = s.cell(r, c)\n"
                    "    if cell.ctype == xlrd.XL_CELL_TEXT: out.append(cell.value.encode('utf-8').hex())\n"
                    "    elif cell.ctype == xlrd.XL_CELL_NUMBER: out.append(repr(cell.value))\n"
                    "    elif cell.ctype == xlrd.XL_CELL_DATE:\n"
                    "      try: out.append('d:' + ','.join(str(x) for x in xlrd.xldate_as_tuple(cell.value, b.datemode)))\n"
                    "      except xlrd.xldate.XLDateAmbiguous: out.append('d=' + repr(cell.value))\n"
                    "    else: out.append('-')\n"
                    "  print('|'.join(out))\n",
                    host_file);
}

inline std::string hex(std::u16string_view text) { return hex_utf8(text); }

// A date as the writers format it as text.
inline std::u16string format_date_text(std::uint8_t kind, const SHTime& value) {
  kvstg_context* context = kvstg_begin(4096);
  OS_SAVE* s = InitDataExporter(context, nullptr, nullptr, 1, 1, 0, 0, nullptr);
  std::u16string out = s ? format_date(s, kind, &value) : u"<none>";
  if (s) osSaveEnd(s);
  kvstg_end(context);
  return out;
}

// The virtual machine's double, loaded for the life of an object.
class KvvmDouble {
 public:
  KvvmDouble() {
    kvp::dl::set_library_double(u"kvvm.dll", std::string(KV_KVVM_DOUBLE));
    module_ = kvp::dl::load_library(u"kvvm.dll");
    EXPECT_NE(module_, nullptr) << kvp::dl::last_error();
  }
  ~KvvmDouble() {
    if (module_) kvp::dl::free_library(module_);
    kvp::dl::set_library_double(u"kvvm.dll", std::nullopt);
  }
  int calls() const {
    auto f = reinterpret_cast<std::int32_t (*)()>(kvp::dl::get_proc_address(module_, "kvvm_double_calls"));
    return f ? f() : -1;
  }

 private:
  kvp::HMODULE module_ = nullptr;
};

}  // namespace kvshared::saveas::testing

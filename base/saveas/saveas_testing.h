#pragma once
// For the writer tests: a scratch drive, cells of every kind, a driver that
// runs a writer through its calling order, and outside readers run as child
// processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "base/locale/intl.h"
#include "base/locale/settings.h"
#include "base/locale/test_settings.h"
#include "base/saveas/saveas.h"
#include "base/textfile/textfile.h"
#include "platform/file/scratch_drive.h"

namespace kvshared::saveas::testing {

inline SHTime date_time(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  SHTime t;
  shdtBuildTime(&t, y, mo, d, h, mi, s, us);
  return t;
}
inline SHTime date_only(int y, int mo, int d) {
  SHTime t = date_time(y, mo, d, 0, 0, 0);
  t.hour = SHTIME_NO_TIME;
  return t;
}
inline SHTime time_only(int h, int mi, int s, int us = 0) {
  SHTime t = date_time(1900, 1, 1, h, mi, s, us);
  t.year = SHTIME_NO_DATE;
  return t;
}

// One cell; the pointer handed to Value follows from what it holds.
struct Cell {
  enum Type { Missing, Text, Number, Time, Decimal } type = Missing;
  std::u16string text;
  double number = 0;
  SHTime time{};
  SHDEC dec{};
  const void* pointer() const {
    switch (type) {
      case Text: return text.c_str();
      case Number: return &number;
      case Time: return &time;
      case Decimal: return &dec;
      default: return nullptr;
    }
  }
};
inline Cell null_cell() { return Cell{}; }
inline Cell text(std::u16string t) {
  Cell c;
  c.type = Cell::Text;
  c.text = std::move(t);
  return c;
}
inline Cell num(double v) {
  Cell c;
  c.type = Cell::Number;
  c.number = v;
  return c;
}
inline Cell when(const SHTime& t) {
  Cell c;
  c.type = Cell::Time;
  c.time = t;
  return c;
}
inline Cell dec(const char16_t* digits) {
  Cell c;
  c.type = Cell::Decimal;
  shAsciiToDec(&c.dec, digits);
  return c;
}

struct Col {
  std::u16string name;
  std::int32_t width;
  std::int32_t kind;
};

using Rows = std::vector<std::vector<Cell>>;

// What each operation answered.
struct SaveRun {
  bool begun = false;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> values;
  std::int32_t end = -1;
  bool all_ok() const {
    if (!begun || end != 1) return false;
    for (auto r : columns)
      if (r != 1) return false;
    for (auto r : values)
      if (r != 1) return false;
    return true;
  }
};

// Runs a writer of the given type over the columns and rows. rowCount < 0
// announces the number of rows given.
inline SaveRun save(std::uint32_t type, const char16_t* file, const std::vector<Col>& cols, const Rows& rows,
                std::uint32_t flags = 0, std::uint32_t encoding = 0, std::int32_t rowCount = -1) {
  SaveRun run;
  kvstg_context* context = kvstg_begin(4096);
  OS_FILETYPE* w = CreateFileType(type);
  EXPECT_NE(w, nullptr);
  if (!w) return run;
  const auto announced = rowCount < 0 ? static_cast<std::int32_t>(rows.size()) : rowCount;
  OS_SAVE* s = w->ops->Begin(w, context, nullptr, file, announced, static_cast<std::int32_t>(cols.size()), flags,
                             encoding);
  if (s) {
    run.begun = true;
    for (const Col& c : cols) run.columns.push_back(w->ops->Column(w, s, c.name.c_str(), c.width, c.kind));
    for (const auto& row : rows)
      for (const Cell& cell : row) run.values.push_back(w->ops->Value(w, s, cell.pointer()));
    run.end = w->ops->End(w, s);
  }
  KvHeap_free(w);
  kvstg_end(context);
  return run;
}

inline std::u16string u16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Lines of UTF-16 little-endian bytes after the byte-order mark FF FE.
inline std::u16string from_utf16le(const std::string& bytes, bool mark = true) {
  std::size_t at = 0;
  if (mark) {
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    at = 2;
  }
  std::u16string out;
  for (std::size_t i = at; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

inline std::vector<std::u16string> split_lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The decimal comma and the point as thousands separator while it lives.
class DecimalComma {
 public:
  DecimalComma() {
    locale::settings::write_profile_string(u"win.ini", u"intl", u"sDecimal", u",");
    locale::settings::write_profile_string(u"win.ini", u"intl", u"sThousand", u".");
    kvshared_intl();
  }
  ~DecimalComma() {
    locale::settings::write_profile_string(u"win.ini", u"intl", u"sDecimal", nullptr);
    locale::settings::write_profile_string(u"win.ini", u"intl", u"sThousand", nullptr);
    kvshared_intl();
  }
};

// Runs a program with the shell; its standard output, and its exit status.
inline std::string run_program(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// Runs a Python script with the system's Python (the one the set-up script
// installs the readers for) and the given arguments; its output. The test fails
// when the script fails.
inline std::string run_python(const kvp::testing::ScratchDrive& drive, const std::string& script,
                              const std::string& args) {
  const std::string path = drive.host() + "/check.py";
  std::ofstream(path) << script;
  int status = 0;
  const std::string out = run_program("PYTHONIOENCODING=utf-8 /usr/bin/python3 " + path + " " + args + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// UTF-8 bytes as lower-case hex, as Python's bytes.hex() writes them.
inline std::string hex_utf8(std::u16string_view text) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : utf8) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Rows as the readers' scripts print them: fields as hex of their UTF-8
// bytes, joined by '|', one row per line.
inline std::string hex_rows(const std::vector<std::vector<std::u16string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out.push_back('|');
      out += hex_utf8(row[i]);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace kvshared::saveas::testing

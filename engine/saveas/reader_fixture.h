#pragma once
// For tests: outside readers of saved files, as Python programs that print
// what they read of the file named by their one argument.
#include <cstdio>
#include <string>

namespace rptest {

// What a Python program prints of a file (its one argument).
inline std::string python_reads(const std::string& program, const std::string& file) {
  std::string out;
  const std::string command = "/usr/bin/python3 -c '" + program + "' '" + file + "' 2>&1";
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) out += line;
    ::pclose(p);
  }
  return out;
}

// The fields of tab-separated lines, joined by "|", a line a row.
inline constexpr char kTabFields[] =
    "import sys, csv\n"
    "for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8-sig\"), delimiter=\"\\t\"): "
    "print(\"|\".join(r))\n";

// The texts of the cells of an HTML table, "|" between them, a line a row.
inline constexpr char kHtmlCells[] =
    "import sys, html.parser\n"
    "class P(html.parser.HTMLParser):\n"
    "    rows, cell = [], None\n"
    "    def handle_starttag(self, tag, attrs):\n"
    "        if tag == \"tr\": self.rows.append([])\n"
    "        if tag == \"td\": self.cell = \"\"\n"
    "    def handle_endtag(self, tag):\n"
    "        if tag == \"td\" and self.cell is not None: self.rows[-1].append(self.cell.strip()); self.cell = None\n"
    "    def handle_data(self, data):\n"
    "        if self.cell is not None: self.cell += data\n"
    "p = P(); p.feed(open(sys.argv[1], encoding=\"utf-8-sig\").read())\n"
    "print(\"\\n\".join(\"|\".join(r) for r in p.rows if r))\n";

}  // namespace rptest

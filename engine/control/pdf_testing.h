#pragma once
// Test helpers: what a printed PDF file holds, read with the poppler tools
// (pdfinfo for the page count, pdftotext for each page's text).
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace pdf_testing {

inline std::u16string U16(const std::filesystem::path& p) { return kvp::text::from_utf8(p.string()); }

// The standard output of a shell command ("" when it cannot run).
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  return out;
}

struct Printed {
  int pages = -1;
  std::vector<std::string> texts;
};

// The page count and each page's text in layout order; `joined` makes each
// page's text one line without its line breaks and outer blanks.
inline Printed ReadPdf(const std::filesystem::path& file, bool joined) {
  Printed out;
  std::istringstream info(RunCommand("pdfinfo '" + file.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("Pages:", 0) == 0) out.pages = std::stoi(line.substr(6));
  for (int page = 1; page <= out.pages; ++page) {
    std::string text = RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                  " '" + file.string() + "' - 2>/dev/null");
    if (joined) {
      std::string trimmed;
      for (char c : text)
        if (c != '\f' && c != '\n' && c != '\r') trimmed += c;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
      text = trimmed;
    }
    out.texts.push_back(text);
  }
  return out;
}

}  // namespace pdf_testing

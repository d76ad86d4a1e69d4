#pragma once
// Test helpers: what a printed PDF file holds, read with the poppler tools
// (pdfinfo for the page count, pdftotext for each page's text).
#include <cstdio>
#include <cstdlib>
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

// The box, in pixels at 72 per inch, of the pixels of a page close to one colour.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  int width() const { return left < 0 ? 0 : right - left + 1; }
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
};
// A page rasterised by pdftoppm (the options go to it) in 8-bit RGB: three
// bytes a pixel in row order; empty when it cannot be read.
struct Raster {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};
inline Raster RasterPage(const std::filesystem::path& pdf, int page, const std::string& options) {
  Raster out;
  const std::string p = std::to_string(page);
  FILE* f = popen(("pdftoppm " + options + " -f " + p + " -l " + p + " '" + pdf.string() + "' 2>/dev/null").c_str(), "r");
  if (!f) return out;
  std::string ppm;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) ppm.append(buf, n);
  pclose(f);
  std::istringstream head(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  const auto start = static_cast<std::size_t>(head.tellg()) + 1;
  const std::size_t size = static_cast<std::size_t>(w) * h * 3;
  if (magic != "P6" || max != 255 || ppm.size() < start + size) return out;
  out.width = w;
  out.height = h;
  out.rgb = ppm.substr(start, size);
  return out;
}

inline Box ColourBox(const std::filesystem::path& pdf, int page, int r, int g, int b) {
  Box box;
  const Raster raster = RasterPage(pdf, page, "-r 72");
  auto near = [](unsigned char have, int want) { return std::abs(have - want) <= 8; };
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      const unsigned char* px = raster.at(x, y);
      if (!near(px[0], r) || !near(px[1], g) || !near(px[2], b)) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (box.top < 0) box.top = y;
      box.bottom = y;
    }
  return box;
}

}  // namespace pdf_testing

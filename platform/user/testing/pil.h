#pragma once
// For tests that check pictures: pixels of a PNG file read back by an
// independent reader (Python's PIL), as {red, green, blue} at each point.
// Not part of any deliverable.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/types.h"

namespace kvp::testing {

inline std::vector<std::array<int, 3>> pil_pixels(const std::string& png, const std::vector<gdi::Point>& at) {
  std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]).convert('RGB'); "
                    "[print(*im.getpixel((int(a), int(b)))) for a, b in zip(sys.argv[2::2], sys.argv[3::2])]\" " +
                    png;
  for (const gdi::Point& p : at) cmd += " " + std::to_string(p.x) + " " + std::to_string(p.y);
  std::vector<std::array<int, 3>> out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  std::array<int, 3> px{};
  while (std::fscanf(f, "%d %d %d", &px[0], &px[1], &px[2]) == 3) out.push_back(px);
  pclose(f);
  return out;
}

}  // namespace kvp::testing

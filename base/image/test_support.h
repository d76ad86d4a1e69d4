/*
 * Gives the picture tests a fixture with a scratch drive, a storage context and a display DC, and
 * the means to compare two decodings of one picture. A test writes files with put or with shell
 * commands through run, then loads them with load, which takes its parameters from parms. rgb_of
 * turns a bitmap into the same byte layout that oracle gets from ImageMagick, so the two results
 * compare directly. The names handed to the image functions are kept in the fixture and stay valid
 * until the test object goes.
 */
#pragma once
// For the picture tests: a scratch drive, a storage context, a target DC,
// fixtures made by ImageMagick and its decoding as the oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"

namespace kvshared::image::testing {

using Bytes = std::vector<std::uint8_t>;

// Widens byte by byte without decoding UTF-8, so it suits ASCII names.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Little-endian; b must reach to at + 3. The top byte is widened before the shift, since as an int
// a value from 0x80 up would run into the sign bit.
inline std::uint32_t rd32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void wr32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = kvstg_begin(0);
    hdc = kvp::gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    kvp::gdi::delete_dc(hdc);
    kvstg_end(ctx);
  }

  static bool have_convert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

  // Runs a shell command in the drive's folder; its standard output.
  Bytes run(const std::string& command) const {
    Bytes out;
    const std::string full = "cd '" + drive.host() + "' && " + command;
    FILE* p = ::popen(full.c_str(), "r");
    // An empty result also stands for a command that could not be started.
    if (!p) return out;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
    return out;
  }
  // The pixels of a file as ImageMagick decodes them, 3 bytes a pixel, top row first.
  Bytes oracle(const std::string& file, const std::string& options = "") const {
    return run("convert '" + file + "' " + options + " -depth 8 rgb:-");
  }

  Bytes file(const std::string& name) const {
    std::ifstream in(drive.host() + "/" + name, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const Bytes& b) const { drive.put(name, std::string(b.begin(), b.end())); }

  OS_IMAGE_PARMS parms(const std::string& name, std::uint32_t flags = 0, const char16_t** libraries = nullptr) {
    // The deque keeps earlier strings in place as it grows; a vector would move them and leave the
    // name pointers of earlier parameters dangling.
    names.push_back(u16(name));
    OS_IMAGE_PARMS p{};
    p.context = ctx;
    p.hdc = hdc;
    p.name = names.back().c_str();
    p.libraries = libraries;
    p.flags = flags;
    p.width = 10;
    p.height = 10;
    return p;
  }
  OS_IMAGE* load(const std::string& name, std::uint32_t flags = OSIMG_NATURAL_SIZE,
                 const char16_t** libraries = nullptr) {
    const OS_IMAGE_PARMS p = parms(name, flags, libraries);
    return osImageCreate(&p);
  }

  // A bitmap as 3 bytes a pixel, top row first.
  static Bytes rgb_of(kvp::HBITMAP bitmap) {
    kvp::gdi::Pixels px;
    Bytes out;
    if (!kvp::gdi::read_bitmap_pixels(bitmap, &px)) return out;
    // A pixel is 0xRRGGBB, so red comes out first, as in oracle.
    for (std::uint32_t v : px.px) {
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }

  kvp::testing::ScratchDrive drive;
  kvstg_context* ctx = nullptr;
  kvp::HDC hdc = nullptr;
  std::deque<std::u16string> names;
};

}  // namespace kvshared::image::testing

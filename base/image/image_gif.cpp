// GIF pictures: the decoder (GIF87a and GIF89a: colour tables, graphic
// control and application extensions, LZW codes up to 12 bits, interlacing)
// into the first frame and, with OSIMG_ANIMATE, further frames with their
// delays, positions and masks; and the animation steps over them. Damaged
// data fail the frame or the decode, never a write outside the buffers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace kvshared::image {
namespace {

using kvp::gdi::BitmapInfoHeader;

// Room for the 40-byte header and a full table of 256 four-byte entries, 1064 bytes in all. Every
// frame gets this size, so a colour index up to 255 can be patched even when the file's own table
// is shorter.
constexpr std::uint32_t kHeaderBytes = 40 + 256 * 4;

// Frames above this many pixels must be describable by the data that remain.
constexpr std::uint64_t kLargeFramePixels = 4096 * 4096;

// A cursor over the caller's bytes. p and left must move together, as every bounds check here
// rests on left; code that steps p by hand has to lower left by the same amount.
struct Input {
  const std::uint8_t* p;
  std::uint32_t left;
  // Takes all n bytes or none: on a short input nothing is copied and the position stays where it
  // was.
  bool read(void* out, std::uint32_t n) {
    if (n > left) return false;
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  int byte() {
    if (!left) return -1;
    --left;
    return *p++;
  }
};

// Skips data sub-blocks up to and including the empty one; false when the
// data end first.
bool skip_blocks(Input& in) {
  for (;;) {
    const int n = in.byte();
    if (n < 0) return false;
    if (n == 0) return true;
    // The length byte is checked against what remains before p moves, so a sub-block cut short
    // ends in false and p stays inside the data.
    if (static_cast<std::uint32_t>(n) > in.left) return false;
    in.p += n;
    in.left -= static_cast<std::uint32_t>(n);
  }
}

// One frame's LZW decoder over the image data's sub-blocks.
class Lzw {
 public:
  // Keeps a reference to the caller's Input, so what the decoder consumes also advances the
  // caller's position. The table is not set up here: fresh_ leaves that to the first next().
  Lzw(Input& in, int codeSize) : in_(in), initial_(codeSize) {}

  // The first codes are one bit wider than initial_, so 11 is the largest value that keeps them
  // within the 12 bits for which the 4096-entry tables are sized. Call this before next(), since
  // reset() shifts by initial_.
  bool valid() const { return initial_ >= 1 && initial_ <= 11; }

  // The next pixel index, -1 on damaged or missing data, -2 at the end code.
  int next() {
    // A string is pushed last byte first, so popping yields its pixels in order. A new code is
    // read only once the stack is empty.
    if (sp_ > 0) return stack_[--sp_];
    if (fresh_) {
      fresh_ = false;
      return restart();
    }
    int code = read_code();
    if (code < 0) return -1;
    if (code == clear_) return restart();
    if (code == end_) return finish();
    const int in = code;
    if (code >= max_) {
      // The string not yet in the table: the last string and its first byte.
      if (code > max_) return -1;
      if (!push(first_)) return -1;
      code = old_;
    }
    // Walks from the string's last byte towards its first. An entry's prefix is a code defined
    // before it, so the codes fall until one below clear_ is reached, which stands for a single
    // pixel.
    while (code > clear_) {
      if (!push(suffix_[code])) return -1;
      if (prefix_[code] == code) return -1;
      code = prefix_[code];
    }
    first_ = suffix_[code];
    if (!push(first_)) return -1;
    // Each code after the first adds one entry: the previous string plus the first byte of the
    // present one. Once 4096 entries exist the table stays as it is, and codes go on being read at
    // 12 bits until a clear code.
    if (max_ < 4096) {
      prefix_[max_] = static_cast<std::uint16_t>(old_);
      suffix_[max_] = static_cast<std::uint8_t>(first_);
      ++max_;
      // Codes widen as soon as the next free entry no longer fits the present width. With initial_
      // 8, codes start at 9 bits and maxSize_ at 512; when max_ reaches 512 they go to 10 bits. At
      // 4096 the width stops at 12.
      if (max_ >= maxSize_ && maxSize_ < 4096) {
        maxSize_ *= 2;
        ++size_;
      }
    }
    old_ = in;
    return stack_[--sp_];
  }

  // Fills out with up to n pixels, a decoded string at a time; the count
  // written, with *status -1 (damaged or missing data), -2 (end code) or 0.
  int read(std::uint8_t* out, int n, int* status) {
    int i = 0;
    while (i < n) {
      // Pixels already on the stack are copied in one run. A string longer than the space left
      // stays on the stack, and the next call, usually for the following row, goes on with it.
      if (sp_ > 0) {
        const int k = std::min(sp_, n - i);
        for (int j = 0; j < k; ++j) out[i++] = stack_[--sp_];
        continue;
      }
      const int v = next();
      if (v < 0) {
        *status = v;
        return i;
      }
      out[i++] = static_cast<std::uint8_t>(v);
    }
    *status = 0;
    return i;
  }

  // Consumes the rest of the image data; false when it runs past the data.
  bool drain() {
    if (lastEmpty_) return true;
    return skip_blocks(in_);
  }

 private:
  // At the start or after a clear code: the table anew and the first code
  // that is not another clear code.
  int restart() {
    reset();
    int code;
    do {
      code = read_code();
      if (code < 0) return -1;
    } while (code == clear_);
    if (code == end_) return finish();
    if (code > clear_) return -1;
    // The first code after a clear has no string before it, so it adds no table entry. It only
    // seeds old_ and first_ for the next code, and has to be a plain pixel value.
    first_ = old_ = code;
    return code;
  }

  // Entries from max_ upwards keep their old contents, which does no harm: next() refuses a code
  // above max_, and an entry is written before max_ moves past it. The bit accumulator is left
  // alone, because the codes after a clear code follow it without a gap.
  void reset() {
    clear_ = 1 << initial_;
    end_ = clear_ + 1;
    size_ = initial_ + 1;
    maxSize_ = 2 * clear_;
    max_ = clear_ + 2;
    sp_ = 0;
    for (int i = 0; i < clear_; ++i) {
      prefix_[i] = 0;
      suffix_[i] = static_cast<std::uint8_t>(i);
    }
  }
  int finish() {
    // The rest of the sub-blocks, unless the last one read was the empty one.
    if (!lastEmpty_) {
      if (!skip_blocks(in_)) return -1;
      lastEmpty_ = true;
    }
    return -2;
  }
  // Refuses to go past the stack's 8192 bytes; next() turns that into -1.
  bool push(int v) {
    if (sp_ >= static_cast<int>(sizeof stack_)) return false;
    stack_[sp_++] = static_cast<std::uint8_t>(v);
    return true;
  }
  // Codes are packed from the low bit up and may span bytes and sub-blocks, so acc_, bits_ and
  // blockLeft_ carry over between calls. At most 11 bits are waiting when a byte is added, so acc_
  // holds 19 bits at most. With size_ 9, two bytes are loaded and 7 bits remain for the next code.
  int read_code() {
    while (bits_ < size_) {
      if (blockLeft_ == 0) {
        if (done_) return -1;
        const int n = in_.byte();
        if (n < 0) return -1;
        if (n == 0) {
          // The empty sub-block closes the image data. done_ stops later calls from reading on
          // into the next block, and lastEmpty_ records that the closing block has been consumed.
          done_ = true;
          lastEmpty_ = true;
          return -1;
        }
        blockLeft_ = n;
      }
      const int b = in_.byte();
      if (b < 0) return -1;
      --blockLeft_;
      acc_ |= static_cast<std::uint32_t>(b) << bits_;
      bits_ += 8;
    }
    const int code = static_cast<int>(acc_ & ((1u << size_) - 1));
    acc_ >>= size_;
    bits_ -= size_;
    return code;
  }

  Input& in_;
  int initial_;
  bool fresh_ = true, done_ = false, lastEmpty_ = false;
  int clear_ = 0, end_ = 0, size_ = 0, maxSize_ = 0, max_ = 0, first_ = 0, old_ = 0;
  std::uint32_t acc_ = 0;
  int bits_ = 0, blockLeft_ = 0;
  std::uint16_t prefix_[4096] = {};
  std::uint8_t suffix_[4096] = {};
  std::uint8_t stack_[8192] = {};
  int sp_ = 0;
};

// What the graphic control extensions have set so far. A single object serves the whole decode, so
// a frame without such an extension sees the values of an earlier one; transparent is -1 until an
// index is given.
struct Control {
  int transparent = -1;
  int delay = 0;
  int disposal = 0;
};

// Table entries are laid out blue, green, red, zero, as a DIB colour table wants them, while the
// file stores red first.
kvp::COLORREF entry_colour(const std::uint8_t* table, int i) {
  return kvp::rgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]);
}
void set_entry(std::uint8_t* table, int i, kvp::COLORREF c) {
  table[i * 4] = kvp::get_b(c);
  table[i * 4 + 1] = kvp::get_g(c);
  table[i * 4 + 2] = kvp::get_r(c);
  table[i * 4 + 3] = 0;
}

// Decodes the pixels into the bottom-up buffer; the outcome does not stop
// the decode (rows that did not arrive keep the prefill).
bool decode_pixels(Input& in, std::uint8_t* pixels, std::uint32_t stride, std::int32_t w, std::int32_t h,
                   bool interlaced) {
  const int codeSize = in.byte();
  if (codeSize < 0) return false;
  Lzw lzw(in, codeSize);
  // An unusable code size costs the frame its pixels but not the decode: the image data are
  // stepped over and the buffer keeps its prefill.
  if (!lzw.valid()) return skip_blocks(in);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
  const bool passes = interlaced && h > 8;
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int pass = 0, y = 0;
  bool ended = false;
  while (!ended && y < h) {
    int status = 0;
    // A row that comes up short is not copied at all, so its place in the buffer keeps the prefill
    // from osGifDecode.
    if (lzw.read(row.data(), w, &status) < w) {
      // The rows decoded so far stay.
      return status == -2 || lzw.drain();
    }
    // Row 0 of the picture is the last row of the buffer: with h 10, y 0 goes to buffer row 9.
    // Only w bytes are copied, not the padding up to stride.
    std::memcpy(pixels + static_cast<std::size_t>(h - 1 - y) * stride, row.data(), static_cast<std::size_t>(w));
    if (passes) {
      y += kStep[pass];
      // Moves to the next interlace pass when the present one leaves the picture. With h 20 the
      // rows come as 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then 1, 3 and so on up to 19;
      // after the fourth pass the frame is full.
      while (y >= h) {
        if (++pass >= 4) {
          ended = true;
          break;
        }
        y = kStart[pass];
      }
    } else {
      ++y;
    }
  }
  // The end code and whatever follows it in the image data.
  const int last = lzw.next();
  if (last != -2) return lzw.drain();
  return true;
}

bool read_extension(Input& in, int label, Control& gc, int& loopCount) {
  if (label == 0xF9) {
    const int n = in.byte();
    if (n < 0) return false;
    if (n >= 4) {
      std::uint8_t b[4];
      if (!in.read(b, 4)) return false;
      // The flag byte holds the disposal in bits 2 to 4 and the transparency flag in bit 0: 0x09
      // gives disposal 2 and a transparent index. The delay is in hundredths of a second, low byte
      // first.
      gc.disposal = (b[0] >> 2) & 7;
      gc.delay = b[1] | (b[2] << 8);
      if (b[0] & 1) gc.transparent = b[3];
      if (static_cast<std::uint32_t>(n - 4) > in.left) return false;
      in.p += n - 4;
      in.left -= static_cast<std::uint32_t>(n - 4);
    } else if (n > 0) {
      if (static_cast<std::uint32_t>(n) > in.left) return false;
      in.p += n;
      in.left -= static_cast<std::uint32_t>(n);
    } else {
      // A length of zero was itself the closing sub-block. Calling skip_blocks here would swallow
      // the block that follows.
      return true;
    }
    return skip_blocks(in);
  }
  if (label == 0xFF) {
    const int n = in.byte();
    if (n < 0) return false;
    if (n == 0) return true;
    std::uint8_t id[255];
    if (!in.read(id, static_cast<std::uint32_t>(n))) return false;
    if (n == 11 && std::memcmp(id, "NETSCAPE2.0", 11) == 0) {
      const int m = in.byte();
      if (m < 0) return false;
      if (m == 0) return true;
      std::uint8_t sub[255];
      if (!in.read(sub, static_cast<std::uint32_t>(m))) return false;
      // Sub-block 1 of this extension carries the repeat count, low byte first; 0 means without
      // end. Other sub-blocks and other applications are stepped over.
      if (m == 3 && sub[0] == 1) loopCount = sub[1] | (sub[2] << 8);
    }
    return skip_blocks(in);
  }
  return skip_blocks(in);
}

}  // namespace
}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" {

// Returns 1 when the trailer is reached, or on a sound first frame if only that was asked for, and
// 0 on damage. A 0 does not mean an empty image: the first frame and the frames linked before the
// damage stay in image, so the caller still has them to release.
std::int32_t osGifDecode(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data, std::uint32_t size,
                         OS_IMAGE* image) {
  if (!image || !data) return 0;
  Input in{static_cast<const std::uint8_t*>(data), size};
  std::uint8_t head[13];
  if (!in.read(head, 13)) return 0;
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return 0;
  const std::uint8_t packed = head[10];
  std::uint8_t global[256 * 3] = {};
  int globalSize = 0;
  if (packed & 0x80) {
    // The low three bits give the table size as a power of two: 3 makes 16 colours and 48 bytes, 7
    // makes 256 and fills the array exactly.
    globalSize = 2 << (packed & 7);
    if (!in.read(global, static_cast<std::uint32_t>(globalSize) * 3)) return 0;
  }
  int c = in.byte();
  if (c < 0 || c == ';') return 0;

  Control gc;
  int loopCount = -1;
  bool first = true;
  bool pendingCopy = false;   // a first-frame copy waits for the second frame
  bool madeTransparent = false;
  std::vector<std::uint8_t> copyHeader, copyBits;
  const bool animate = (image->flags & OSIMG_ANIMATE) != 0;
  // New frames go to the end of a list the image may already have, so its tail is found first.
  OS_IMAGE_FRAME* last = image->firstFrame;
  while (last && last->next) last = last->next;

  for (;;) {
    int disposal = 0;
    if (!first) {
      if (!animate) return 1;
      // Disposal tells what happens after a frame has been shown, so a later frame works with its
      // predecessor's value. It has to be taken here, before this frame's own extensions overwrite
      // gc; the first frame has no predecessor and uses its own.
      disposal = gc.disposal;  // left by the frame before
    }
    while (c == '!') {
      const int label = in.byte();
      if (label < 0) return 0;
      if (label == ';') return 1;
      if (!read_extension(in, label, gc, loopCount)) return 0;
      c = in.byte();
      if (c < 0) return 0;
    }
    if (c == ';') return 1;
    if (c != ',') return 0;
    if (first) disposal = gc.disposal;

    std::uint8_t d[9];
    if (!in.read(d, 9)) return 0;
    const std::int32_t left = d[0] | (d[1] << 8), top = d[2] | (d[3] << 8);
    const std::int32_t w = d[4] | (d[5] << 8), h = d[6] | (d[7] << 8);
    const bool local = (d[8] & 0x80) != 0, interlaced = (d[8] & 0x40) != 0;
    const int localSize = 1 << ((d[8] & 7) + 1);
    if (w == 0 || h == 0) return 0;  // nothing to hold the frame's pixels
    // A large frame with more pixels than its data could ever describe (as if
    // every code took one bit and gave 4096 pixels) is refused before its
    // buffer is made; a frame cut short of a sound size still loads.
    const std::uint64_t framePixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    // At 32768 pixels for each remaining byte, a frame of 8192 by 8192 needs at least 2048 bytes
    // of input to pass.
    if (framePixels > kLargeFramePixels && framePixels > static_cast<std::uint64_t>(in.left) * 8 * 4096) return 0;
    // Rows are padded to four bytes, as a DIB requires: a width of 5 takes 8. The largest frame,
    // 65535 by 65535, needs 65536 * 65535 bytes, which still fits in 32 bits, so the products
    // below do not wrap.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3) & ~3u;

    auto* header = static_cast<std::uint8_t*>(kvstg_alc(ctx, kHeaderBytes, pool));
    auto* pixels = static_cast<std::uint8_t*>(kvstg_alc(ctx, stride * static_cast<std::uint32_t>(h), pool));
    if (!header || !pixels) {
      if (header) kvstg_fee(ctx, header);
      if (pixels) kvstg_fee(ctx, pixels);
      return 0;
    }
    std::memset(header, 0, kHeaderBytes);
    auto* bih = reinterpret_cast<BitmapInfoHeader*>(header);
    bih->biSize = 40;
    bih->biWidth = w;
    bih->biHeight = h;
    bih->biPlanes = 1;
    bih->biBitCount = 8;
    bih->biCompression = kvp::BI_RGB;
    bih->biClrUsed = static_cast<std::uint32_t>(local ? localSize : globalSize);
    bih->biSizeImage = stride * static_cast<std::uint32_t>(h);
    // Rows that never arrive then show as transparent, or as colour 0 if no transparent index is
    // known.
    std::memset(pixels, gc.transparent >= 0 ? gc.transparent : 0, bih->biSizeImage);
    std::uint8_t* table = header + 40;
    // For the paths on which neither the image nor a list node has taken over the two blocks. Once
    // keep_first or a node holds them they must not be dropped.
    auto drop = [&] {
      kvstg_fee(ctx, header);
      kvstg_fee(ctx, pixels);
    };
    // The first frame becomes the image's bitmap, bits and header.
    auto keep_first = [&](std::int32_t loopPasses) {
      image->palette = osDibPalette(ctx, pool, bih);
      image->bitmap = device_bitmap(hdc, bih, pixels, image->palette);
      image->naturalWidth = w;
      image->naturalHeight = h;
      image->firstDelay = gc.delay;
      image->loopPasses = loopPasses;
      image->bits = pixels;
      image->header = bih;
      image->kind = OSIMG_KIND_BITMAP;
    };
    if (local) {
      std::uint8_t map[256 * 3];
      if (!in.read(map, static_cast<std::uint32_t>(localSize) * 3)) {
        drop();
        return 0;
      }
      for (int i = 0; i < localSize; ++i) set_entry(table, i, kvp::rgb(map[i * 3], map[i * 3 + 1], map[i * 3 + 2]));
    } else {
      for (int i = 0; i < globalSize; ++i) {
        set_entry(table, i, kvp::rgb(global[i * 3], global[i * 3 + 1], global[i * 3 + 2]));
      }
    }

    // Transparency.
    const int t = gc.transparent;
    const kvp::COLORREF face = kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE);
    // The transparent index gets a colour that suits how the frame will be drawn. Under disposal 2
    // or 3 it is painted in the image's transparent colour or the button face. A first frame
    // otherwise keeps its own colour, which becomes the image's transparent colour unless the
    // caller had set one.
    if (t >= 0) {
      if (!local && (disposal == 2 || disposal == 3)) {
        if (first && animate) {
          image->flags |= OSIMG_TRANSPARENT;
          pendingCopy = true;
        }
        image->colour = kvp::rgb(global[t * 3], global[t * 3 + 1], global[t * 3 + 2]);
      }
      if (disposal == 2 || disposal == 3) {
        if (pendingCopy && !first) {
          image->flags &= ~OSIMG_TRANSPARENT;
          set_entry(table, t, face);
        } else {
          set_entry(table, t, (image->flags & OSIMG_TRANSPARENT) ? image->colour : face);
        }
      } else if (first) {
        if (!(image->flags & OSIMG_TRANSPARENT)) {
          image->colour = entry_colour(table, t);
          image->flags |= OSIMG_TRANSPARENT;
          madeTransparent = true;
        }
      } else {
        // Black, because osAnimatedPictureDraw combines a masked frame with the canvas by OR: zero
        // bits leave the pixels below as they are.
        set_entry(table, t, 0);
      }
    }

    if (!decode_pixels(in, pixels, stride, w, h, interlaced)) {
      // Image data that run past the end of the data end the decode; the
      // rows that arrived are kept for the first frame.
      if (first) {
        keep_first(1);
      } else {
        drop();
      }
      return 0;
    }

    if (first) {
      // The file counts repeats, loopPasses counts showings. No count gives 1, a count of 2 gives
      // 3, and 0 stays 0, which osAnimatedPictureNext takes as endless.
      keep_first(loopCount < 0 ? 1 : loopCount == 0 ? 0 : loopCount + 1);
      if (pendingCopy) {
        copyHeader.assign(header, header + kHeaderBytes);
        copyBits.assign(pixels, pixels + bih->biSizeImage);
        // Only the copy gets the button face. If no second frame follows, the picture keeps its
        // transparent form; if one does, the bitmap is rebuilt from this copy, as the animation
        // canvas is opaque.
        set_entry(copyHeader.data() + 40, t, face);
      }
      first = false;
    } else {
      if (pendingCopy) {
        kvp::HBITMAP fresh = device_bitmap(hdc, reinterpret_cast<BitmapInfoHeader*>(copyHeader.data()),
                                           copyBits.data(), image->palette);
        // If the new bitmap cannot be made, the old one stays in use.
        if (fresh) {
          if (image->bitmap) kvp::gdi::delete_object(image->bitmap);
          image->bitmap = fresh;
        }
        image->flags &= ~OSIMG_TRANSPARENT;
        copyHeader.clear();
        copyBits.clear();
        pendingCopy = false;
      }
      // Takes back the flag only where the decoder itself set it for the first frame; a flag the
      // caller passed in is left alone by this step.
      if (madeTransparent) {
        image->flags &= ~OSIMG_TRANSPARENT;
        madeTransparent = false;
      }
      kvp::HBITMAP bm = device_bitmap(hdc, bih, pixels, image->palette);
      kvp::HBITMAP mask = nullptr;
      if (t >= 0 && (disposal == 0 || disposal == 1)) {
        // Monochrome bitmap rows are padded to two bytes, not four: a width of 17 takes 4 bytes.
        // They also run top first, so the bottom-up pixels are read in reverse row order.
        const std::size_t maskStride = ((static_cast<std::size_t>(w) + 15) / 16) * 2;
        std::vector<std::uint8_t> bits(maskStride * static_cast<std::size_t>(h), 0);
        for (std::int32_t yy = 0; yy < h; ++yy) {
          const std::uint8_t* src = pixels + static_cast<std::size_t>(h - 1 - yy) * stride;
          for (std::int32_t x = 0; x < w; ++x) {
            // Sets a bit for each transparent pixel, leftmost pixel in the high bit: x 10 is bit
            // 0x20 of byte 1. These are the places where the canvas will show through.
            if (src[x] == t) bits[static_cast<std::size_t>(yy) * maskStride + x / 8] |= 0x80 >> (x % 8);
          }
        }
        mask = kvp::gdi::create_bitmap(w, h, 1, 1, bits.data());
      }
      auto* node = static_cast<OS_IMAGE_FRAME*>(kvstg_alc(ctx, sizeof(OS_IMAGE_FRAME), pool));
      if (!node) {
        if (bm) kvp::gdi::delete_object(bm);
        if (mask) kvp::gdi::delete_object(mask);
        drop();
        return 0;
      }
      *node = OS_IMAGE_FRAME{gc.delay, left, top, w, h, pixels, bih, bm, mask, nullptr};
      if (last) {
        last->next = node;
      } else {
        image->firstFrame = node;
      }
      last = node;
    }

    c = in.byte();
    if (c < 0) return 0;
    if (c == ';') return 1;
  }
}

// A null currentFrame stands for the first frame, which lives in the image itself and not in the
// list. Stepping off the last node therefore leads back to it. With loopPasses 2 and one further
// frame the steps are node, null, node, and then it stays.
OS_IMAGE* osAnimatedPictureNext(OS_IMAGE* image) {
  if (!image || !image->firstFrame) return image;
  OS_IMAGE_FRAME* cur = image->currentFrame;
  if (image->loopPasses > 0 && cur && !cur->next) {
    ++image->passesDone;
    if (image->passesDone >= image->loopPasses) {
      // Holds the counter at the limit, so further calls on a finished animation do not push it
      // upwards.
      image->passesDone = image->loopPasses;
      return image;  // stays on the last frame
    }
  }
  image->currentFrame = cur ? cur->next : image->firstFrame;
  return image;
}

// Changes nothing: it answers 1 while the picture has further frames and showings left, and
// osAnimatedPictureTimer relies on it for that.
std::int32_t osAnimatedPictureReset(OS_IMAGE* image) {
  if (!image || !image->firstFrame) return 0;
  if (image->loopPasses > 0 && image->passesDone >= image->loopPasses) return 0;
  return 1;
}

std::int32_t osAnimatedPictureTimer(OS_IMAGE* image, std::int32_t* milliseconds) {
  if (!osAnimatedPictureReset(image)) return 0;
  const std::int32_t delay = image->currentFrame ? image->currentFrame->delay : image->firstDelay;
  // From hundredths of a second to milliseconds: a delay of 7 gives 70. When 0 is returned, the
  // caller's value is not touched.
  if (milliseconds) *milliseconds = delay * 10;
  return 1;
}

std::int32_t osAnimatedPictureDraw(OS_IMAGE* image, kvp::HWND window, std::int32_t x, std::int32_t y) {
  if (!image || !image->firstFrame || !image->bitmap) return 0;
  kvp::HDC hdc = kvp::gdi::get_dc(window);
  if (!hdc) return 0;
  kvp::HPALETTE oldPalette = nullptr;
  if (image->palette) {
    oldPalette = kvp::gdi::select_palette(hdc, image->palette, true);
    kvp::gdi::realize_palette(hdc);
  }
  kvp::HDC canvas = kvp::gdi::create_compatible_dc(hdc), frame = kvp::gdi::create_compatible_dc(hdc);
  kvp::gdi::set_stretch_blt_mode(canvas, kvp::COLORONCOLOR);
  kvp::gdi::set_stretch_blt_mode(frame, kvp::COLORONCOLOR);
  // The image's own bitmap is the canvas, so each frame is composed onto what the earlier draws
  // left there. Frames must therefore be drawn in order, without skipping any.
  kvp::HGDIOBJ oldCanvas = kvp::gdi::select_object(canvas, image->bitmap);
  const std::int32_t nw = image->naturalWidth, nh = image->naturalHeight;
  // This must come before anything is drawn to the canvas, because the first frame is later
  // restored from this copy.
  if (!image->object) {
    // An untouched copy of the canvas, made on the first draw.
    kvp::HBITMAP copy = kvp::gdi::create_bitmap(nw, nh, 1, 32, nullptr);
    kvp::HGDIOBJ o = kvp::gdi::select_object(frame, copy);
    kvp::gdi::bit_blt(frame, 0, 0, nw, nh, canvas, 0, 0, kvp::SRCCOPY);
    kvp::gdi::select_object(frame, o);
    image->object = copy;
  }
  std::int32_t rx = 0, ry = 0, rw = nw, rh = nh;
  if (OS_IMAGE_FRAME* f = image->currentFrame) {
    rx = f->left;
    ry = f->top;
    rw = f->width;
    rh = f->height;
    if (f->mask) {
      // Blitting a monochrome bitmap to a colour one turns its 1 bits into the background colour
      // and its 0 bits into the text colour. White under AND keeps the canvas where the frame is
      // transparent, black clears the rest, and the OR that follows fills the cleared part.
      kvp::gdi::set_bk_color(canvas, kvp::rgb(255, 255, 255));
      kvp::gdi::set_text_color(canvas, 0);
      kvp::HGDIOBJ o = kvp::gdi::select_object(frame, f->mask);
      kvp::gdi::bit_blt(canvas, f->left, f->top, f->width, f->height, frame, 0, 0, kvp::SRCAND);
      kvp::gdi::select_object(frame, f->bitmap);
      kvp::gdi::bit_blt(canvas, f->left, f->top, f->width, f->height, frame, 0, 0, kvp::SRCPAINT);
      kvp::gdi::select_object(frame, o);
    } else {
      kvp::HGDIOBJ o = kvp::gdi::select_object(frame, f->bitmap);
      kvp::gdi::bit_blt(canvas, f->left, f->top, f->width, f->height, frame, 0, 0, kvp::SRCCOPY);
      kvp::gdi::select_object(frame, o);
    }
  } else {
    kvp::HGDIOBJ o = kvp::gdi::select_object(frame, image->object);
    kvp::gdi::bit_blt(canvas, 0, 0, nw, nh, frame, 0, 0, kvp::SRCCOPY);
    kvp::gdi::select_object(frame, o);
  }
  // The changed area, scaled to the display size.
  auto sx = [&](std::int32_t v) {
    return image->width == nw || nw == 0
               ? v
               : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * static_cast<std::uint32_t>(image->width) /
                                           static_cast<std::uint32_t>(nw));
  };
  auto sy = [&](std::int32_t v) {
    return image->height == nh || nh == 0
               ? v
               : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * static_cast<std::uint32_t>(image->height) /
                                           static_cast<std::uint32_t>(nh));
  };
  kvp::gdi::set_stretch_blt_mode(hdc, kvp::COLORONCOLOR);
  kvp::gdi::stretch_blt(hdc, x + sx(rx), y + sy(ry), sx(rw), sy(rh), canvas, rx, ry, rw, rh, kvp::SRCCOPY);
  // A bitmap can be selected into only one device context at a time, so the image's bitmap is
  // taken out before the context goes; the next draw selects it again.
  kvp::gdi::select_object(canvas, oldCanvas);
  kvp::gdi::delete_dc(canvas);
  kvp::gdi::delete_dc(frame);
  if (image->palette) {
    kvp::gdi::select_palette(hdc, oldPalette, true);
    kvp::gdi::realize_palette(hdc);
  }
  return kvp::gdi::release_dc(window, hdc);
}

}  // extern "C"

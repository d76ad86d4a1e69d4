// Enhanced metafiles: recording, the header, playing back, and bytes that do
// not hold up.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

// Checks enhanced metafiles by drawing one scene both straight onto a canvas and through a
// recording DC, then comparing what comes back. The recording helper makes the metafile that each
// test examines and deletes: one replays it, one reads its header and records, one takes it
// through a file and scales it, and one damages its bytes. The scene size is shared, because the
// header's bounds, the replay rectangle and the canvases have to agree on it.
constexpr int kW = 120, kH = 80;

// A scene that touches most kinds of record.
void scene(HDC dc) {
  HBRUSH white = static_cast<HBRUSH>(get_stock_object(WHITE_BRUSH));
  Rect all{0, 0, kW, kH};
  // Covers the whole area, so the recorded bounds reach every edge and a replay hides whatever the
  // canvas held before.
  fill_rect(dc, &all, white);
  HPEN pen = create_pen(PS_SOLID, 3, rgb(200, 0, 0));
  HBRUSH hatch = create_hatch_brush(HS_CROSS, rgb(0, 0, 160));
  HGDIOBJ oldPen = select_object(dc, pen);
  HGDIOBJ oldBrush = select_object(dc, hatch);
  rectangle(dc, 5, 5, 50, 40);
  ellipse(dc, 55, 5, 115, 45);
  const Point tri[] = {{10, 75}, {40, 50}, {60, 75}};
  polygon(dc, tri, 3);
  select_object(dc, get_stock_object(BLACK_PEN));
  move_to_ex(dc, 0, 79, nullptr);
  line_to(dc, 119, 50);
  set_pixel_v(dc, 2, 2, rgb(0, 200, 0));
  HFONT font = create_font(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ oldFont = select_object(dc, font);
  set_text_color(dc, rgb(0, 90, 0));
  set_bk_mode(dc, TRANSPARENT);
  text_out(dc, 62, 55, u"Kyv", 3);
  save_dc(dc);
  // The band filled below is larger than this clip on all sides, so only x 70 to 110 and y 60 to
  // 70 may change colour; a replay that loses the clip paints visibly more.
  intersect_clip_rect(dc, 70, 60, 110, 70);
  HBRUSH solid = create_solid_brush(rgb(250, 200, 0));
  Rect band{60, 50, 118, 78};
  fill_rect(dc, &band, solid);
  restore_dc(dc, -1);
  // A small bitmap through a blit.
  HDC mem = create_compatible_dc(nullptr);
  HBITMAP bm = create_bitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ oldBm = select_object(mem, bm);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) set_pixel_v(mem, x, y, rgb(static_cast<std::uint8_t>(x * 60), 0, static_cast<std::uint8_t>(y * 60)));
  // Each source pixel becomes a 4 x 4 block. The change of size is what makes this a stretch
  // record, which the record test looks for.
  stretch_blt(dc, 100, 2, 16, 16, mem, 0, 0, 4, 4, SRCCOPY);
  // The bitmap has to leave the memory DC first: delete_object refuses one that is still selected.
  select_object(mem, oldBm);
  delete_object(bm);
  delete_dc(mem);
  select_object(dc, oldFont);
  select_object(dc, oldPen);
  select_object(dc, oldBrush);
  delete_object(font);
  delete_object(solid);
  delete_object(pen);
  delete_object(hatch);
}

// The caller owns the returned metafile and deletes it. With no frame given, the frame comes from
// the drawing's bounds.
HENHMETAFILE record_scene(const char16_t* file = nullptr) {
  // The literal's own terminator supplies the second of the two closing nulls.
  static const char16_t kDesc[] = u"Kyvanestrand\0Scene\0";
  HDC meta = create_enh_meta_file(nullptr, file, nullptr, kDesc);
  EXPECT_EQ(get_device_caps(meta, TECHNOLOGY), DT_METAFILE);
  scene(meta);
  return close_enh_meta_file(meta);
}

}  // namespace

TEST(GdiMetafile, ReplayEqualsDirectDrawing) {
  Canvas direct(kW, kH);
  scene(direct.dc());
  HENHMETAFILE emf = record_scene();
  ASSERT_NE(emf, nullptr);
  Canvas played(kW, kH);
  // A colour the scene does not use, so anything the replay fails to paint shows up in the
  // comparison.
  played.clear(rgb(1, 2, 3));
  Rect r{0, 0, kW, kH};
  ASSERT_TRUE(play_enh_meta_file(played.dc(), emf, &r));
  const CompareResult cmp = compare_pixels(played.pixels(), direct.pixels(), 0, 0, "metafile_replay");
  EXPECT_TRUE(cmp.match) << cmp.message;
  // The DC is as it was: no clipping, the caller's objects.
  Rect box;
  // The scene narrows the clip and selects its own pen, so these checks fail if the player leaks
  // state into the caller's DC.
  EXPECT_EQ(get_clip_box(played.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, kW);
  EXPECT_EQ(get_current_object(played.dc(), OBJ_PEN), get_stock_object(BLACK_PEN));
  delete_enh_meta_file(emf);
}

TEST(GdiMetafile, HeaderAndRecords) {
  HENHMETAFILE emf = record_scene();
  EnhMetaHeader h{};
  ASSERT_EQ(get_enh_meta_file_header(emf, sizeof h, &h), sizeof h);
  EXPECT_EQ(h.iType, 1u);
  EXPECT_EQ(h.dSignature, ENHMETA_SIGNATURE);
  EXPECT_EQ(h.nVersion, 0x10000u);
  EXPECT_EQ(h.rclBounds.left, 0);
  EXPECT_EQ(h.rclBounds.top, 0);
  EXPECT_EQ(h.rclBounds.right, kW - 1);  // inclusive
  EXPECT_EQ(h.rclBounds.bottom, kH - 1);
  EXPECT_EQ(h.szlDevice.cx, 1280);
  // 1280 pixels over 339 mm is not exactly 96 dpi: 120 pixels come to 120 * 33900 / 1280 = 3178
  // units rather than 3175, hence the tolerance on the frame's width below.
  EXPECT_EQ(h.szlMillimeters.cx, 339);
  // The frame in 0.01 mm: 120 pixels at 96 dpi are 31.75 mm.
  EXPECT_NEAR(h.rclFrame.right - h.rclFrame.left, 3175, 15);
  // The length is passed because the text holds nulls; without it the string would end after the
  // first part.
  EXPECT_EQ(get_enh_meta_file_description(emf), std::u16string(u"Kyvanestrand\0Scene\0\0", 20));
  const auto records = enh_meta_file_records(emf);
  EXPECT_EQ(records.size(), h.nRecords);
  EXPECT_EQ(records.front().first, 1u);
  EXPECT_EQ(records.back().first, 14u);  // EMR_EOF
  // The record sizes, header included, must add up to the byte count in the header, leaving no gap
  // between records.
  std::uint32_t total = 0;
  bool font = false, text = false, rect = false, blt = false;
  for (const auto& [type, size] : records) {
    total += size;
    // 82, 84, 43 and 77 are the font, text, rectangle and stretch blit records the scene must have
    // produced.
    font |= type == 82;
    text |= type == 84;
    rect |= type == 43;
    blt |= type == 77;
  }
  EXPECT_EQ(total, h.nBytes);
  EXPECT_TRUE(font && text && rect && blt);
  delete_enh_meta_file(emf);
}

TEST(GdiMetafile, FilesBitsAndScaling) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path = "/tmp/kvp_gdi_" + std::to_string(getpid()) + ".emf";
  HENHMETAFILE emf = record_scene(kvp::text::from_utf8(path).c_str());
  ASSERT_NE(emf, nullptr);
  HENHMETAFILE loaded = get_enh_meta_file(kvp::text::from_utf8(path).c_str());
  ASSERT_NE(loaded, nullptr);
  // A null buffer asks for the size, which then dimensions both vectors.
  const std::uint32_t n = get_enh_meta_file_bits(emf, 0, nullptr);
  std::vector<std::uint8_t> a(n), b(n);
  get_enh_meta_file_bits(emf, n, a.data());
  EXPECT_EQ(get_enh_meta_file_bits(loaded, n, b.data()), n);
  EXPECT_EQ(a, b);
  // Removed before playback, so the loaded metafile has to play without its file being there.
  std::remove(path.c_str());
  // Played at twice the size, the hatched rectangle's corner moves to twice its place.
  Canvas big(2 * kW, 2 * kH);
  Rect r{0, 0, 2 * kW, 2 * kH};
  play_enh_meta_file(big.dc(), loaded, &r);
  // The corner at (5, 5) lands at (10, 10) and the 3 wide pen scales with it, so (11, 11) is on
  // the outline while (6, 6) still shows the background.
  EXPECT_EQ(big.at(2 * 5 + 1, 2 * 5 + 1), rgb(200, 0, 0));
  EXPECT_EQ(big.at(2 * 3, 2 * 3), kWhite);
  delete_enh_meta_file(loaded);
  delete_enh_meta_file(emf);
}

TEST(GdiMetafile, BytesThatDoNotHoldUpFailCleanly) {
  HENHMETAFILE emf = record_scene();
  std::vector<std::uint8_t> bytes(get_enh_meta_file_bits(emf, 0, nullptr));
  get_enh_meta_file_bits(emf, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  delete_enh_meta_file(emf);
  // Fewer bytes than the header counts, a wrong signature, a header larger than the data.
  EXPECT_EQ(set_enh_meta_file_bits(static_cast<std::uint32_t>(bytes.size() - 4), bytes.data()), nullptr);
  std::vector<std::uint8_t> sig = bytes;
  // Offset 40 is the first byte of the signature: type and size take 8 bytes, bounds and frame 16
  // each.
  sig[40] = 'X';
  EXPECT_EQ(set_enh_meta_file_bits(static_cast<std::uint32_t>(sig.size()), sig.data()), nullptr);
  EXPECT_EQ(set_enh_meta_file_bits(40, bytes.data()), nullptr);
  // Records with sizes, counts and offsets past their ends are skipped or
  // stop the player; nothing is read outside the bytes (the sanitizer checks).
  std::mt19937 rng(1234);
  // The low 16 bits of the header's nSize field, stored little-endian at offset 4.
  const std::uint32_t headerSize = bytes[4] | (bytes[5] << 8);
  Canvas c(kW, kH);
  Rect r{0, 0, kW, kH};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> m = bytes;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; ++k) {
      // Only bytes after the header change, so loading must still succeed and the damage reaches
      // the player.
      const std::size_t at = headerSize + rng() % (m.size() - headerSize);
      // About a third of the changes are 0xFF, which tends to give very large sizes, counts and
      // offsets.
      m[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    HENHMETAFILE bad = set_enh_meta_file_bits(static_cast<std::uint32_t>(m.size()), m.data());
    ASSERT_NE(bad, nullptr);
    // The result is ignored, since a damaged record may or may not stop playback; the call only
    // has to return without a bad access.
    play_enh_meta_file(c.dc(), bad, &r);
    delete_enh_meta_file(bad);
  }
}

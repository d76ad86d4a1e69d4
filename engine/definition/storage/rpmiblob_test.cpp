/*
 * Checks the blob's byte layout, growth, failure answers and round trips through its public
 * interface. The tests write values, read them back in the same order with an iterator, and
 * compare the values or the raw bytes. The guards Blob and Iter release their object at scope end,
 * also when an assertion leaves the test early. An Iter declared after its Blob is destroyed
 * before it, which keeps the rule that the blob outlives its iterators.
 */
#include "engine/definition/storage/rpmiblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"

namespace {

using kvp::HRESULT;
using kvp::S_OK;

// Copies the whole blob, header included: NewIterator starts at byte 0, so its pointer is good for
// GetLength bytes. Later writes do not affect the copy.
std::vector<std::uint8_t> bytes_of(RP_IMI_BLOB* blob) {
  RP_IMI_BLOB_ITER* it = blob->NewIterator();
  std::vector<std::uint8_t> out(it->GetPointer(), it->GetPointer() + blob->GetLength());
  it->Release();
  return out;
}

// Releases a blob at the end of a scope.
struct Blob {
  RP_MI_DATA_BLOB* p = rpMIBlobCreate();
  ~Blob() {
    if (p) p->Release();
  }
  RP_MI_DATA_BLOB* operator->() const { return p; }
};

struct Iter {
  RP_IMI_BLOB_ITER* p;
  ~Iter() {
    if (p) p->Release();
  }
  RP_IMI_BLOB_ITER* operator->() const { return p; }
};

TEST(RPMIBlob, NewBlobIsTheHeaderAndValuesAreWrittenMostSignificantFirst) {
  Blob blob;
  ASSERT_NE(blob.p, nullptr);
  EXPECT_EQ(bytes_of(blob.p), (std::vector<std::uint8_t>{0x00, 0x0A, 'M', 'I', 'B', 'L', 'O', 'B', 0x00, 0x01}));
  EXPECT_TRUE(blob->IsWide());
  EXPECT_FALSE(blob->IsRaw());

  // Positions count from the 10-byte header: 10 + 4 = 14 for the long. The string adds a 4-byte
  // count of 3 units and 6 bytes, giving 24. The null string is the count 0xFFFFFFFF alone, giving
  // 28.
  EXPECT_EQ(blob->WriteLong(1), 14u);
  EXPECT_EQ(blob->WriteString(u"ab"), 24u);
  EXPECT_EQ(blob->WriteString(nullptr), 28u);
  const std::vector<std::uint8_t> all = bytes_of(blob.p);
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + 10, all.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 3, 0, 0x61, 0, 0x62, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

  Iter it{blob->OpenIterator()};
  std::int32_t one = 0;
  ASSERT_EQ(it->ReadLong(&one), S_OK);
  EXPECT_EQ(one, 1);
  char16_t* text = nullptr;
  ASSERT_EQ(it->ReadString(nullptr, nullptr, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"ab");
  KvHeap_free(text);
  // Starts as a non-null value, so the check below proves that the reader stored null.
  text = reinterpret_cast<char16_t*>(0x10);
  ASSERT_EQ(it->ReadString(nullptr, nullptr, &text), S_OK);
  EXPECT_EQ(text, nullptr);  // the null string comes back null
  EXPECT_EQ(it->GetPosition(), 28u);
}

TEST(RPMIBlob, ReservingGrowsTheLengthAtOnce) {
  Blob blob;
  // The length covers the reserved room at once, 10 + 5000, while the write position stays at 10.
  // That is why the Advance below ends at 5010 and not at 10010.
  EXPECT_EQ(blob->RewindAndReserve(5000), 5010u);
  EXPECT_EQ(blob->GetLength(), 5010u);
  const std::vector<std::uint8_t> all = bytes_of(blob.p);
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + 10, all.end()), std::vector<std::uint8_t>(5000, 0));
  // The room is writable to its last byte.
  std::uint8_t* p = blob->WritePointer(5000);
  ASSERT_NE(p, nullptr);
  p[4999] = 0x5A;
  EXPECT_EQ(blob->Advance(5000), 5010u);
  EXPECT_EQ(bytes_of(blob.p).back(), 0x5A);
}

TEST(RPMIBlob, ShortReadsAnswerEndOfDataAndKeepThePosition) {
  struct Case {
    const char* what;
    // One byte less than the value needs. The counted cases include the 4-byte count: a string of
    // 3 units needs 4 + 6 = 10 bytes and gets 9, a binary of 3 bytes needs 4 + 3 = 7 and gets 6.
    std::uint32_t available;
    bool counted;  // a count of 3 first, then fewer bytes than it names
    HRESULT (*read)(RP_IMI_BLOB_ITER*);
  };
  const Case cases[] = {
      {"byte", 0, false, [](RP_IMI_BLOB_ITER* i) { std::uint8_t v; return i->ReadByte(&v); }},
      {"short", 1, false, [](RP_IMI_BLOB_ITER* i) { std::int16_t v; return i->ReadShort(&v); }},
      {"long", 3, false, [](RP_IMI_BLOB_ITER* i) { std::int32_t v; return i->ReadLong(&v); }},
      {"64-bit", 7, false, [](RP_IMI_BLOB_ITER* i) { std::uint64_t v; return i->Read64(&v); }},
      {"date-time", 10, false, [](RP_IMI_BLOB_ITER* i) { SHTime v; return i->ReadDateTime(&v); }},
      {"decimal", 15, false, [](RP_IMI_BLOB_ITER* i) { SHDEC v; return i->ReadDecimal(&v); }},
      {"string body", 9, true, [](RP_IMI_BLOB_ITER* i) { char16_t* v; return i->ReadString(nullptr, nullptr, &v); }},
      {"binary body", 6, true, [](RP_IMI_BLOB_ITER* i) { shBinary* v; return i->ReadBinary(nullptr, nullptr, &v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blob blob;
    blob->WriteByte(0x77);  // one byte read first, so that the position is not the header's end
    if (c.counted) {
      blob->WriteULong(3);
      // Starts at 4 because the count already supplied four of the available bytes; for the string
      // five zeros follow.
      for (std::uint32_t k = 4; k < c.available; ++k) blob->WriteByte(0);
    } else {
      for (std::uint32_t k = 0; k < c.available; ++k) blob->WriteByte(0x11);
    }
    Iter it{blob->OpenIterator()};
    std::uint8_t first = 0;
    ASSERT_EQ(it->ReadByte(&first), S_OK);
    const std::uint32_t before = it->GetPosition();
    EXPECT_EQ(c.read(it.p), RPMI_E_ENDOFDATA);
    // The position is checked only for the plain values; the counted ones have a readable count in
    // front of the short body.
    if (!c.counted) {
      EXPECT_EQ(it->GetPosition(), before);
    }
  }

  // A blob of the header alone: the rewind fails and nothing can be read.
  Blob empty;
  // Position 10 equals the length here, and a move to the length itself is refused, so Rewind
  // fails just as Seek(10) does.
  Iter it{empty->OpenIterator()};
  EXPECT_EQ(it->Rewind(), RPMI_E_ENDOFDATA);
  std::uint8_t b;
  EXPECT_EQ(it->ReadByte(&b), RPMI_E_ENDOFDATA);
  EXPECT_EQ(it->Seek(10), RPMI_E_ENDOFDATA);
}

TEST(RPMIBlob, ReceivedImageWithoutTheWideFlagRefusesTexts) {
  Blob blob;
  // Raw mode writes from byte 0, so the image brings its own header, whose last byte, the flags,
  // is 0. OpenIterator takes over those flags, hence the IsWide check after it.
  blob->BeginRaw();
  EXPECT_TRUE(blob->IsRaw());
  const std::uint8_t image[] = {0x00, 0x0A, 'M', 'I', 'B', 'L', 'O', 'B', 0x00, 0x00, 0, 0, 0, 2, 0, 0x41, 0, 0};
  ASSERT_EQ(blob->WriteBytes(image, sizeof image), sizeof image);
  Iter it{blob->OpenIterator()};
  EXPECT_FALSE(blob->IsWide());
  char16_t* text = nullptr;
  EXPECT_EQ(it->ReadString(nullptr, nullptr, &text), RPMI_E_NOTWIDE);
  char16_t unit = 0;
  EXPECT_EQ(it->ReadWChar(&unit), RPMI_E_NOTWIDE);
  // Both refused reads left the position alone, so the string's count is still next.
  std::uint32_t count = 0;
  ASSERT_EQ(it->ReadULong(&count), S_OK);  // the other reads still work
  EXPECT_EQ(count, 2u);
}

TEST(RPMIBlob, RecordsAndWideValuesRoundTripWithEveryField) {
  SHDEC big{};
  ASSERT_NE(shAsciiToDec(&big, u"-123456789012345678901234.567890"), nullptr);
  ASSERT_EQ(big.scale, 6);
  // The fields of this value all differ, so swapped fields would show. The next two carry the
  // marker for a missing time in the hour and for a missing date in the year.
  const SHTime stamp{123456, 126, 11, 31, 23, 59, 58};
  const SHTime date_only{0, 99, 1, 29, SHTIME_NO_TIME, 0, 0};
  const SHTime time_only{999999, SHTIME_NO_DATE, 0, 0, 7, 8, 9};
  const std::uint64_t wide = 0x0123456789ABCDEFull;
  const double real = -2.5e300;

  Blob blob;
  std::uint32_t at = blob->WriteDecimal(big);
  EXPECT_EQ(at, 26u);  // 16 bytes: nothing of the record is cut
  at = blob->WriteDateTime(stamp);
  EXPECT_EQ(at, 37u);  // 11 bytes
  blob->WriteDateTime(date_only);
  blob->WriteDateTime(time_only);
  blob->Write64(wide);
  blob->WriteDouble(real);
  blob->WriteBool(true);
  blob->WriteUShort(0xBEEF);
  const std::uint8_t raw[] = {9, 8, 7};
  std::vector<std::uint8_t> bin_block(4 + sizeof raw);
  const std::uint32_t n = sizeof raw;
  std::memcpy(bin_block.data(), &n, 4);
  std::memcpy(bin_block.data() + 4, raw, sizeof raw);
  blob->WriteBinary(reinterpret_cast<const shBinary*>(bin_block.data()));

  Iter it{blob->OpenIterator()};
  SHDEC d{};
  ASSERT_EQ(it->ReadDecimal(&d), S_OK);
  EXPECT_EQ(std::memcmp(&d, &big, sizeof d), 0);
  char16_t text[64];
  shDecToAscii(text, &d);
  EXPECT_EQ(std::u16string(text), u"-123456789012345678901234.567890");
  for (const SHTime& want : {stamp, date_only, time_only}) {
    SHTime got{};
    ASSERT_EQ(it->ReadDateTime(&got), S_OK);
    EXPECT_EQ(got.microseconds, want.microseconds);
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.day, want.day);
    EXPECT_EQ(got.hour, want.hour);
    EXPECT_EQ(got.minute, want.minute);
    EXPECT_EQ(got.second, want.second);
  }
  // GetPointer does not move the position, so the same eight bytes are seen first raw and then
  // decoded by Read64.
  const std::uint8_t* p = it->GetPointer();
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 8), (std::vector<std::uint8_t>{1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  std::uint64_t w = 0;
  ASSERT_EQ(it->Read64(&w), S_OK);
  EXPECT_EQ(w, wide);
  double r = 0;
  ASSERT_EQ(it->Read64(&r), S_OK);
  EXPECT_EQ(r, real);
  std::int32_t flag = 0;
  ASSERT_EQ(it->ReadBool(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  std::uint16_t u = 0;
  ASSERT_EQ(it->ReadUShort(&u), S_OK);
  EXPECT_EQ(u, 0xBEEF);

  // The binary is allocated in this context, so kvstg_end frees it and the comparisons must come
  // before.
  kvstg_context* ctx = kvstg_begin(4096);
  shBinary* bin = nullptr;
  ASSERT_EQ(it->ReadBinary(ctx, nullptr, &bin), S_OK);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->count, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(shBinary_bytes(bin), shBinary_bytes(bin) + 3), (std::vector<std::uint8_t>{9, 8, 7}));
  kvstg_end(ctx);
  std::uint8_t b;
  EXPECT_EQ(it->ReadByte(&b), RPMI_E_ENDOFDATA);
}

TEST(RPMIBlob, AnIteratorSeesTheLengthOfItsTimeAndInterfacesAreNotQueried) {
  Blob blob;
  blob->WriteLong(5);
  Iter it{blob->OpenIterator()};
  blob->WriteLong(6);
  // The iterator keeps the length 10 + 4 it was made with, while the second long takes the blob to
  // 18.
  EXPECT_EQ(it->GetLength(), 14u);
  EXPECT_EQ(blob->GetLength(), 18u);
  void* out = reinterpret_cast<void*>(0x10);
  EXPECT_EQ(blob->QueryInterface(kvp::IID_IUnknown, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(0x10);
  EXPECT_EQ(it->QueryInterface(kvp::IID_IUnknown, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Creation gave one reference, so this makes two. Release then answers 0 although one remains.
  EXPECT_EQ(blob->AddRef(), 2u);
  EXPECT_EQ(blob->Release(), 0u);  // still alive: the scope's reference remains
  EXPECT_EQ(blob->GetLength(), 18u);
}

}  // namespace

/*
 * Exercises the blob and its iterators mainly through the exported C functions, going to DataBlob
 * directly for the buffer, capacity and position. The tests check the exact bytes of each
 * encoding, reading back, refused reads, and the growth and clearing of the buffer. Small owners
 * release blobs and iterators at scope end, and load_image replays the block-write sequence for
 * hand-made images. Offsets in the expectations count from the start of the 10-byte header, so the
 * first value sits at 10.
 */
#include "base/blob/kvblob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/blob/blob_impl.h"
#include "base/heap/kvheap.h"

namespace {

using kv::blob::DataBlob;

// Owns the reference that creation returns. Declare it before any IterPtr on the same blob: locals
// are destroyed in reverse order, and the iterator only borrows the blob.
struct BlobPtr {
  SH_IMI_BLOB* p = shmi_CreateDataBlob();
  ~BlobPtr() {
    if (p) shmi_DataBlob_Release(p);
  }
  DataBlob* impl() const { return static_cast<DataBlob*>(p); }
  // Returns a copy from the offset up to the blob's length, so the result stays valid when later
  // writes move the buffer.
  std::vector<std::uint8_t> bytes(std::uint32_t from = 0) const {
    const std::uint8_t* b = impl()->buffer();
    return std::vector<std::uint8_t>(b + from, b + shmi_DataBlob_GetSize(p));
  }
};

// Takes over the iterator's single reference. Build it in place and do not copy it, since each
// copy would release the same iterator.
struct IterPtr {
  SH_IMI_BLOB_ITER* p;
  explicit IterPtr(SH_IMI_BLOB_ITER* it) : p(it) {}
  ~IterPtr() {
    if (p) shmi_DataIter_Release(p);
  }
};

// Loads an image as callers do: block write, then a data iterator.
SH_IMI_BLOB_ITER* load_image(SH_IMI_BLOB* blob, const std::vector<std::uint8_t>& image) {
  // The order matters: the block write rewinds to offset 0, the pointer reserves the room, Advance
  // moves past the copied bytes, and the data iterator then picks up the flags from the new
  // header.
  shmi_DataBlob_DoingBlockWrite(blob);
  std::uint8_t* at = shmi_DataBlob_GetBlockPointer(blob, static_cast<std::uint32_t>(image.size()));
  if (!at) return nullptr;
  std::memcpy(at, image.data(), image.size());
  shmi_DataBlob_Advance(blob, static_cast<std::uint32_t>(image.size()));
  return shmi_DataBlob_GetDataIterator(blob);
}

// Spelled out separately from the constant in blob.cpp, so a change to the header there makes
// these tests fail.
const std::vector<std::uint8_t> kHeader = {0x00, 0x0A, 'M', 'I', 'B', 'L', 'O', 'B', 0x00, 0x01};

// The magnitude halves all differ, so swapped bytes or swapped halves show up in the encoding
// test.
SHDEC sample_decimal() {
  SHDEC d{};
  d.mag[0] = 0x12345678;
  d.mag[1] = 0x9ABCDEF0;
  d.mag[2] = 0x0FEDCBA9;
  d.magHigh = 0x0102;
  d.flags = SHDEC_NEGATIVE;
  d.scale = 7;
  return d;
}

SHTime sample_time() {
  // Zeroed first so that bytes not set below, padding included, have a known value.
  SHTime t{};
  t.microseconds = 0x01020304;
  t.year = 104;
  t.month = 2;
  t.day = 3;
  t.hour = 4;
  t.minute = 5;
  t.second = 6;
  return t;
}

TEST(Blob, NewBlobIsHeaderOnly) {
  BlobPtr blob;
  ASSERT_NE(blob.p, nullptr);
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), 10u);
  EXPECT_EQ(blob.bytes(), kHeader);
  EXPECT_EQ(blob.impl()->capacity(), 4096u);
  EXPECT_EQ(blob.impl()->position(), 10u);
  EXPECT_TRUE(blob.p->IsWideChar());
  // Points at itself to start non-null; the later null check then proves that the call wrote to
  // it.
  void* out = &out;
  EXPECT_EQ(blob.p->QueryInterface(kvp::IID_IUnknown, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // An iterator over no values is at its end.
  IterPtr it(shmi_DataBlob_GetDataIterator(blob.p));
  std::uint8_t b;
  std::uint32_t u;
  char16_t* s = nullptr;
  EXPECT_EQ(shmi_DataIter_GetByte(it.p, &b), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_GetULong(it.p, &u), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_GetString(it.p, nullptr, nullptr, &s), SHMI_E_NOROOM);
  // Position 10 equals the length of an empty blob, and moving to the end is refused.
  EXPECT_EQ(shmi_DataIter_MoveTo(it.p, 10), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 10u);
}

TEST(Blob, EncodingsAreBigEndianAsLaidOut) {
  BlobPtr blob;
  // The magnitude word 0x12345678 is expected as 56 78 12 34: on a little-endian host its low half
  // comes first in memory, and each half is then stored high byte first.
  const SHDEC dec = sample_decimal();
  const SHTime time = sample_time();
  std::vector<std::uint8_t> binary = {0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};  // count 2 in memory order
  struct Step {
    // Lambdas without captures convert to this plain function pointer, so arguments that are
    // structures travel through the untyped arg.
    std::uint32_t (*write)(SH_IMI_BLOB*, const void*);
    const void* arg;
    std::vector<std::uint8_t> bytes;
  };
  const Step steps[] = {
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addULong(b, 0x01020304); }, nullptr, {1, 2, 3, 4}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addString(b, u"ab"); }, nullptr,
       {0, 0, 0, 3, 0, 0x61, 0, 0x62, 0, 0}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addString(b, nullptr); }, nullptr,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addBool(b, 5); }, nullptr, {1}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addShort(b, -2); }, nullptr, {0xFF, 0xFE}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addChar(b, u'\u20AC'); }, nullptr, {0x20, 0xAC}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addFloat(b, 1.0f); }, nullptr, {0x3F, 0x80, 0, 0}},
      {[](SH_IMI_BLOB* b, const void*) { return shmi_DataBlob_addDouble(b, -2.0); }, nullptr,
       {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {[](SH_IMI_BLOB* b, const void* a) { return shmi_DataBlob_addDecimal(b, static_cast<const SHDEC*>(a)); }, &dec,
       {0x56, 0x78, 0x12, 0x34, 0xDE, 0xF0, 0x9A, 0xBC, 0xCB, 0xA9, 0x0F, 0xED, 0x01, 0x02, 0x07, 0x01}},
      {[](SH_IMI_BLOB* b, const void* a) { return shmi_DataBlob_addShBlob(b, static_cast<const shBinary*>(a)); },
       binary.data(), {0, 0, 0, 2, 0xAB, 0xCD}},
      {[](SH_IMI_BLOB* b, const void* a) { return shmi_DataBlob_addDateTime(b, static_cast<const SHTime*>(a)); },
       &time, {1, 2, 3, 4, 0x00, 0x68, 2, 3, 4, 5, 6}},
  };
  // All steps append to the same blob, so each value is compared from the length noted before it
  // was written. The writers return the new position, which equals the length while appending.
  for (const Step& s : steps) {
    const std::uint32_t before = shmi_DataBlob_GetSize(blob.p);
    const std::uint32_t after = s.write(blob.p, s.arg);
    EXPECT_EQ(after, before + s.bytes.size());
    EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), after);
    EXPECT_EQ(blob.bytes(before), s.bytes) << "value written at " << before;
  }
  const std::uint32_t end = shmi_DataBlob_GetSize(blob.p);
  // An empty or null source must add nothing, not even a count.
  shmi_DataBlob_addBytes(blob.p, "xy", 0);
  shmi_DataBlob_addBytes(blob.p, nullptr, 2);
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), end);
  shmi_DataBlob_addBytes(blob.p, "xy", 2);
  EXPECT_EQ(blob.bytes(end), (std::vector<std::uint8_t>{'x', 'y'}));
  EXPECT_EQ(blob.bytes().size(), end + 2u);
  EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), blob.bytes().begin()));
}

TEST(Blob, EveryTypeReadsBack) {
  // The values carry no type tags, so the reads below must follow the writes in exactly the same
  // order and with the same types.
  kvstg_context* context = kvstg_begin(0);
  BlobPtr blob;
  const SHDEC dec = sample_decimal();
  const SHTime time = sample_time();
  // An shBinary laid out by hand: the count 3 in little-endian memory order, then its three bytes.
  std::uint8_t binary[8] = {3, 0, 0, 0, 'p', 'q', 'r'};
  shmi_DataBlob_addByte(blob.p, 0xFE);
  shmi_DataBlob_addBool(blob.p, 1);
  shmi_DataBlob_addBool(blob.p, 0);
  shmi_DataBlob_addShort(blob.p, -12345);
  shmi_DataBlob_addUShort(blob.p, 54321);
  shmi_DataBlob_addLong(blob.p, -123456789);
  shmi_DataBlob_addULong(blob.p, 0xFEDCBA98);
  shmi_DataBlob_addFloat(blob.p, 3.25f);
  shmi_DataBlob_addDouble(blob.p, -1.0 / 3.0);
  shmi_DataBlob_addChar(blob.p, u'\u00E9');
  shmi_DataBlob_addString(blob.p, u"h\u00E9llo");
  shmi_DataBlob_addString(blob.p, nullptr);
  shmi_DataBlob_addString(blob.p, u"");
  shmi_DataBlob_addDecimal(blob.p, &dec);
  shmi_DataBlob_addShBlob(blob.p, reinterpret_cast<const shBinary*>(binary));
  shmi_DataBlob_addBytes(blob.p, "raw", 3);
  shmi_DataBlob_addDateTime(blob.p, &time);
  shmi_DataBlob_addByte(blob.p, 2);  // a bool byte other than 1

  IterPtr it(shmi_DataBlob_GetDataIterator(blob.p));
  EXPECT_EQ(shmi_DataIter_GetSize(it.p), shmi_DataBlob_GetSize(blob.p));
  std::uint8_t b = 0;
  std::int32_t flag = -1;
  std::int16_t s16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t s32 = 0;
  std::uint32_t u32 = 0;
  float f = 0;
  double d = 0;
  char16_t ch = 0;
  char16_t* text = nullptr;
  ASSERT_EQ(shmi_DataIter_GetByte(it.p, &b), kvp::S_OK);
  EXPECT_EQ(b, 0xFE);
  ASSERT_EQ(shmi_DataIter_GetBool(it.p, &flag), kvp::S_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(shmi_DataIter_GetBool(it.p, &flag), kvp::S_OK);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(shmi_DataIter_GetShort(it.p, &s16), kvp::S_OK);
  EXPECT_EQ(s16, -12345);
  ASSERT_EQ(shmi_DataIter_GetUShort(it.p, &u16), kvp::S_OK);
  EXPECT_EQ(u16, 54321);
  ASSERT_EQ(shmi_DataIter_GetLong(it.p, &s32), kvp::S_OK);
  EXPECT_EQ(s32, -123456789);
  ASSERT_EQ(shmi_DataIter_GetULong(it.p, &u32), kvp::S_OK);
  EXPECT_EQ(u32, 0xFEDCBA98u);
  ASSERT_EQ(shmi_DataIter_GetFloat(it.p, &f), kvp::S_OK);
  EXPECT_EQ(f, 3.25f);
  ASSERT_EQ(shmi_DataIter_GetDouble(it.p, &d), kvp::S_OK);
  EXPECT_EQ(d, -1.0 / 3.0);
  ASSERT_EQ(shmi_DataIter_GetChar(it.p, &ch), kvp::S_OK);
  EXPECT_EQ(ch, u'\u00E9');
  ASSERT_EQ(shmi_DataIter_GetString(it.p, context, nullptr, &text), kvp::S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"h\u00E9llo");
  // Set to a non-null value first, because the null text must come back as a successful read that
  // overwrites the pointer with null.
  text = reinterpret_cast<char16_t*>(&text);
  ASSERT_EQ(shmi_DataIter_GetString(it.p, context, nullptr, &text), kvp::S_OK);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(shmi_DataIter_GetString(it.p, nullptr, nullptr, &text), kvp::S_OK);  // from the heap
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  // Read with a null context, so this text belongs to the heap and is freed here; those read with
  // the context are not freed one by one.
  KvHeap_free(text);
  SHDEC decBack{};
  ASSERT_EQ(shmi_DataIter_GetDecimal(it.p, &decBack), kvp::S_OK);
  EXPECT_EQ(std::memcmp(&decBack, &dec, sizeof dec), 0);
  shBinary* bin = nullptr;
  ASSERT_EQ(shmi_DataIter_GetShBlob(it.p, context, nullptr, &bin), kvp::S_OK);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->count, 3u);
  EXPECT_EQ(std::memcmp(shBinary_bytes(bin), "pqr", 4), 0);  // with its spare zero byte
  // Four bytes of count, three of data and the spare zero add up to 8.
  EXPECT_GE(kvstg_sz(context, bin), 8u);
  void* raw = nullptr;
  ASSERT_EQ(shmi_DataIter_GetBytes(it.p, context, nullptr, &raw, 3), kvp::S_OK);
  EXPECT_EQ(std::memcmp(raw, "raw", 3), 0);
  SHTime timeBack{};
  ASSERT_EQ(shmi_DataIter_GetDateTime(it.p, &timeBack), kvp::S_OK);
  // Compares the 11 encoded bytes rather than sizeof, which could include padding that does not
  // travel.
  EXPECT_EQ(std::memcmp(&timeBack, &time, 11), 0);
  ASSERT_EQ(shmi_DataIter_GetBool(it.p, &flag), kvp::S_OK);
  EXPECT_EQ(flag, 0);
  // Reading is what brings an iterator exactly to the end; any further read is then refused.
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), shmi_DataBlob_GetSize(blob.p));
  EXPECT_EQ(shmi_DataIter_GetByte(it.p, &b), SHMI_E_NOROOM);

  // Reset goes back to the first value; a blob iterator starts at the header.
  ASSERT_EQ(shmi_DataIter_Reset(it.p), kvp::S_OK);
  ASSERT_EQ(shmi_DataIter_GetByte(it.p, &b), kvp::S_OK);
  EXPECT_EQ(b, 0xFE);
  // A second iterator on the same blob has its own position and does not disturb the first.
  IterPtr whole(shmi_DataBlob_GetBlobIterator(blob.p));
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(whole.p), 0u);
  EXPECT_EQ(std::memcmp(shmi_DataIter_GetBlockPointer(whole.p), kHeader.data(), 10), 0);
  kvstg_end(context);
}

TEST(Blob, ShortReadsKeepThePosition) {
  BlobPtr blob;
  shmi_DataBlob_addUShort(blob.p, 7);
  shmi_DataBlob_addByte(blob.p, 1);  // three bytes of values
  IterPtr it(shmi_DataBlob_GetDataIterator(blob.p));
  // A non-zero start value shows that a refused read leaves the output alone as well as the
  // position.
  std::uint32_t u32 = 99;
  double d;
  SHTime t;
  EXPECT_EQ(shmi_DataIter_GetULong(it.p, &u32), SHMI_E_NOROOM);
  EXPECT_EQ(u32, 99u);
  EXPECT_EQ(shmi_DataIter_GetDouble(it.p, &d), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_GetDateTime(it.p, &t), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 10u);
  EXPECT_EQ(shmi_DataIter_MoveTo(it.p, 13), SHMI_E_NOROOM);  // the size
  // The blob is 10 + 2 + 1 = 13 bytes long, so 12 is the last position that can be moved to.
  EXPECT_EQ(shmi_DataIter_MoveTo(it.p, 12), kvp::S_OK);
  EXPECT_EQ(shmi_DataIter_Advance(it.p, 1), SHMI_E_NOROOM);
  EXPECT_EQ(shmi_DataIter_Advance(it.p, 0xFFFFFFFFu), SHMI_E_NOROOM);  // no wrap to a small position
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 12u);
  EXPECT_EQ(shmi_DataIter_GetBlockPointer(it.p), blob.impl()->buffer() + 12);
}

// Counts taken from the data must be checked against the bytes left before
// anything is allocated: 2 x n and n + 5 wrap in 32 bits.
TEST(Blob, HugeCountsFromTheDataAllocateNothing) {
  kvstg_context* context = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(context);
  // Taken after the pool exists, so the pool itself is part of the baseline and only later
  // allocations would change the figure.
  const std::uint32_t held = kvstg_stat(context, nullptr);
  // In 32 bits, 0x80000001 doubled would become 2, 0xFFFFFFFC + 5 would become 1 and 0xFFFFFFFB +
  // 5 would become 0. The count 6 is the boundary: as text it needs 12 bytes and is refused, as a
  // binary it fits exactly.
  for (std::uint32_t count : {0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFCu, 0xFFFFFFFBu, 6u}) {
    std::vector<std::uint8_t> image = kHeader;
    image.insert(image.end(), {static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                               static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
    image.resize(20, 0x41);  // a 20-byte blob: 6 bytes after the count
    BlobPtr blob;
    IterPtr it(load_image(blob.p, image));
    ASSERT_NE(it.p, nullptr);
    ASSERT_EQ(shmi_DataIter_GetSize(it.p), 20u);
    char16_t* text = reinterpret_cast<char16_t*>(&text);
    EXPECT_EQ(shmi_DataIter_GetString(it.p, context, pool, &text), SHMI_E_NOROOM) << count;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 10u);
    shBinary* bin = reinterpret_cast<shBinary*>(&bin);
    const kvp::HRESULT hr = shmi_DataIter_GetShBlob(it.p, context, pool, &bin);
    if (count == 6u) {  // exactly the bytes left
      ASSERT_EQ(hr, kvp::S_OK);
      EXPECT_EQ(bin->count, 6u);
      kvstg_fee(context, bin);
      // This read succeeded and moved the iterator to the end, so the checks for a refused read
      // below do not apply.
      continue;
    }
    EXPECT_EQ(hr, SHMI_E_NOROOM) << count;
    EXPECT_EQ(bin, nullptr);
    EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 10u);
    void* raw = &raw;
    // Ten bytes are left from position 10 to 20, so 11 is the smallest length that must fail.
    EXPECT_EQ(shmi_DataIter_GetBytes(it.p, context, pool, &raw, 11), SHMI_E_NOROOM);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(kvstg_stat(context, nullptr), held) << count;
  }
  kvstg_end(context);
}

TEST(Blob, TextWithoutTerminatorIsTerminatedOrRefused) {
  // Count 2, units 'a' 'b': the stored text lacks its terminator. The
  // lenient read cuts the last unit; the terminated read refuses the text
  // and stays where it was.
  std::vector<std::uint8_t> image = kHeader;
  image.insert(image.end(), {0, 0, 0, 2, 0, 'a', 0, 'b'});
  BlobPtr blob;
  IterPtr it(load_image(blob.p, image));
  char16_t* text = reinterpret_cast<char16_t*>(&text);
  // Called through the interface, since the exported functions used here offer just the lenient
  // read.
  EXPECT_EQ(it.p->GetTerminatedString(nullptr, nullptr, &text), SHMI_E_NOTERMINATOR);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it.p), 10u);
  // Uses the same iterator, so success here also proves that the refused read gave back the four
  // count bytes.
  ASSERT_EQ(shmi_DataIter_GetString(it.p, nullptr, nullptr, &text), kvp::S_OK);
  ASSERT_NE(text, nullptr);
  // The unit 'b' was replaced by the terminator, as the block has room for just the two units
  // counted.
  EXPECT_EQ(std::u16string(text), u"a");
  KvHeap_free(text);

  // A null text stands both for a refusal and for the stored null marker; the result code tells
  // the two apart.
  struct Case {
    std::vector<std::uint8_t> bytes;
    kvp::HRESULT result;
    const char16_t* text;  // null: no text
  } cases[] = {
      {{0, 0, 0, 3, 0, 'a', 0, 'b', 0, 0}, kvp::S_OK, u"ab"},
      {{0, 0, 0, 1, 0, 0}, kvp::S_OK, u""},
      {{0, 0, 0, 0}, SHMI_E_NOTERMINATOR, nullptr},  // not even the terminator
      {{0xFF, 0xFF, 0xFF, 0xFF}, kvp::S_OK, nullptr},
      {{0, 0, 0, 3, 0, 'a', 0, 0}, SHMI_E_NOROOM, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> one = kHeader;
    one.insert(one.end(), c.bytes.begin(), c.bytes.end());
    BlobPtr b;
    IterPtr i(load_image(b.p, one));
    text = nullptr;
    EXPECT_EQ(i.p->GetTerminatedString(nullptr, nullptr, &text), c.result) << c.bytes.size();
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else if (text != nullptr) {
      EXPECT_EQ(std::u16string(text), c.text);
    } else {
      // Reports the absence as a failure, because building a string from a null pointer would be
      // undefined.
      ADD_FAILURE() << "no text";
    }
    // Failure codes are negative. After a success the iterator has rightly moved on, so the
    // position is checked for refusals alone.
    if (c.result < 0) { EXPECT_EQ(shmi_DataIter_GetCurrentPosition(i.p), 10u); }
    KvHeap_free(text);
  }
}

TEST(Blob, BlockWriteTakesFlagsFromTheImage) {
  BlobPtr source;
  shmi_DataBlob_addString(source.p, u"xy");
  shmi_DataBlob_addChar(source.p, u'z');
  shmi_DataBlob_addULong(source.p, 42);
  std::vector<std::uint8_t> image = source.bytes();

  BlobPtr wide;
  IterPtr it(load_image(wide.p, image));
  EXPECT_TRUE(wide.p->IsBlockWrite());
  // The length must be the image's 26 bytes: 10 of header, 10 for the text, 2 for the character
  // and 4 for the number.
  EXPECT_EQ(shmi_DataBlob_GetSize(wide.p), image.size());
  char16_t* text = nullptr;
  char16_t ch = 0;
  ASSERT_EQ(shmi_DataIter_GetString(it.p, nullptr, nullptr, &text), kvp::S_OK);
  EXPECT_EQ(std::u16string(text), u"xy");
  KvHeap_free(text);
  ASSERT_EQ(shmi_DataIter_GetChar(it.p, &ch), kvp::S_OK);
  EXPECT_EQ(ch, u'z');

  image[9] = 0;  // characters not marked as 16-bit
  BlobPtr narrow;
  IterPtr it2(load_image(narrow.p, image));
  EXPECT_FALSE(narrow.p->IsWideChar());
  text = reinterpret_cast<char16_t*>(&text);
  EXPECT_EQ(shmi_DataIter_GetString(it2.p, nullptr, nullptr, &text), SHMI_E_NOTWIDE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(shmi_DataIter_GetChar(it2.p, &ch), SHMI_E_NOTWIDE);
  EXPECT_EQ(shmi_DataIter_GetCurrentPosition(it2.p), 10u);
  std::uint32_t u32 = 0;
  // Steps over the unreadable characters to offset 22. Numbers do not depend on the character
  // flag, so this read must still work.
  ASSERT_EQ(shmi_DataIter_MoveTo(it2.p, static_cast<std::uint32_t>(image.size() - 4)), kvp::S_OK);
  ASSERT_EQ(shmi_DataIter_GetULong(it2.p, &u32), kvp::S_OK);
  EXPECT_EQ(u32, 42u);
}

TEST(Blob, GrowsInSteps) {
  BlobPtr blob;
  std::vector<std::uint8_t> data(5000, 0x5A);
  shmi_DataBlob_addBytes(blob.p, data.data(), 5000);
  // The need is 10 + 5000 = 5010, more than the initial 4096, so one step of 8192 is added.
  EXPECT_EQ(blob.impl()->capacity(), 12288u);
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), 5010u);
  EXPECT_EQ(blob.impl()->buffer()[12287], 0);  // the added bytes are cleared

  // A value written as it grows the buffer: the room past it is cleared,
  // and so are the bytes a later reserve takes into the image.
  BlobPtr value;
  {
    void* dirty = KvHeap_malloc(40000);  // the heap's block comes back with these bytes
    std::memset(dirty, 0xEE, 40000);
    KvHeap_free(dirty);
  }
  shBinary* bin = static_cast<shBinary*>(KvHeap_malloc(sizeof(shBinary) + 30000));
  bin->count = 30000;
  std::memset(shBinary_bytes(bin), 0x5A, 30000);
  // 10 of header, 4 of count and 30000 of data.
  EXPECT_EQ(shmi_DataBlob_addShBlob(value.p, bin), 30014u);
  KvHeap_free(bin);
  EXPECT_EQ(shmi_DataBlob_Reserve(value.p, 100), 30114u);
  const std::uint8_t* bytes = value.impl()->buffer();
  // Offset 14 is the first data byte and 30013 the last, so these catch clearing that reaches into
  // the value from either side.
  EXPECT_EQ(bytes[14], 0x5A);
  EXPECT_EQ(bytes[30013], 0x5A);
  std::size_t nonzero = 0;
  // Runs to the capacity, not the length, because growth must clear the whole new tail and not
  // just the bytes reserved.
  for (std::uint32_t i = 30014; i < value.impl()->capacity(); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);

  BlobPtr big;
  EXPECT_EQ(shmi_DataBlob_SetSize(big.p, 19990), 20000u);  // one need of 20000 bytes
  // From 4096, two steps of 8192 are needed to cover 20000.
  EXPECT_EQ(big.impl()->capacity(), 20480u);
  EXPECT_EQ(big.impl()->position(), 10u);
  // The position is still 10, so this needs only 20 bytes; the result is the unchanged total
  // length.
  EXPECT_EQ(shmi_DataBlob_Reserve(big.p, 10), 20000u);  // below the capacity: no change
  EXPECT_EQ(big.impl()->capacity(), 20480u);

  // A need beyond 32 bits fails and changes nothing.
  EXPECT_EQ(shmi_DataBlob_Reserve(big.p, 0xFFFFFFFFu), 0u);
  // Added to position 10 this comes to 0x100000002, which in 32 bits would look like a need of 2
  // bytes.
  EXPECT_EQ(shmi_DataBlob_GetBlockPointer(big.p, 0xFFFFFFF8u), nullptr);
  EXPECT_EQ(shmi_DataBlob_Advance(big.p, 0xFFFFFFF8u), 0u);
  EXPECT_EQ(shmi_DataBlob_GetSize(big.p), 20000u);
  EXPECT_EQ(big.impl()->position(), 10u);

  // Advance raises the size; Reset only moves the position.
  EXPECT_EQ(shmi_DataBlob_Advance(big.p, 20100), 20110u);
  EXPECT_EQ(shmi_DataBlob_GetSize(big.p), 20110u);
  shmi_DataBlob_Reset(big.p);
  EXPECT_EQ(big.impl()->position(), 10u);
  EXPECT_EQ(shmi_DataBlob_GetSize(big.p), 20110u);
}

// A frame received into room that was kept and taken for writing without
// being cleared: only the bytes written join the length, and whatever is
// taken in past them reads zero, also when the heap's block held other bytes.
TEST(Blob, RoomTakenForWritingExposesOnlyWhatWasWritten) {
  {
    void* dirty = KvHeap_malloc(40000);  // the heap's block comes back with these bytes
    std::memset(dirty, 0xEE, 40000);
    KvHeap_free(dirty);
  }
  BlobPtr blob;
  // Room is counted from the position, so 30010 bytes are needed and the buffer grows to 36864,
  // with everything from 4096 on left uncleared.
  ASSERT_EQ(shmi_DataBlob_KeepRoom(blob.p, 30000), 1);
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), SHMI_HEADER_SIZE);  // kept room is not in the length
  ASSERT_GE(blob.impl()->capacity(), 30000u + SHMI_HEADER_SIZE);

  shmi_DataBlob_DoingBlockWrite(blob.p);
  std::uint8_t* room = shmi_DataBlob_WriteRoom(blob.p, 25000);
  ASSERT_NE(room, nullptr);
  // The block write set the length to zero, and taking room for writing must not add to it.
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), 0u);
  // A body read in two pieces, the second one short: 15,000 of 25,000.
  for (std::uint32_t i = 0; i < 10000; ++i) room[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Only the 10000 bytes reported join the length, although room for 25000 was given.
  EXPECT_EQ(shmi_DataBlob_Advance(blob.p, 10000), 10000u);
  // Room must be asked for again after each Advance, which ends the earlier grant. The new pointer
  // starts at offset 10000.
  room = shmi_DataBlob_WriteRoom(blob.p, 15000);
  ASSERT_NE(room, nullptr);
  for (std::uint32_t i = 0; i < 5000; ++i) room[i] = static_cast<std::uint8_t>((10000 + i) * 7 + 1);
  EXPECT_EQ(shmi_DataBlob_Advance(blob.p, 5000), 15000u);
  EXPECT_EQ(shmi_DataBlob_GetSize(blob.p), 15000u);
  std::vector<std::uint8_t> got = blob.bytes();
  std::size_t wrong = 0;
  // The expected value depends on the offset, so bytes cleared by mistake or written at a shifted
  // place are noticed.
  for (std::uint32_t i = 0; i < got.size(); ++i) wrong += got[i] != static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_EQ(wrong, 0u);

  // Past the bytes written, every way of taking room in reads zero: an
  // Advance beyond the room given, a Reserve, a block pointer, a SetSize.
  room = shmi_DataBlob_WriteRoom(blob.p, 10);
  ASSERT_NE(room, nullptr);
  std::memset(room, 0x33, 10);
  // Ten bytes were written but 100 are taken in, so offsets 15010 to 15100 have to be zeroed while
  // the ten stay.
  EXPECT_EQ(shmi_DataBlob_Advance(blob.p, 100), 15100u);
  EXPECT_EQ(shmi_DataBlob_Reserve(blob.p, 1000), 16100u);
  // From position 15100 this extends the length to 30100, still inside the kept room, so clearing
  // happens here without any growth.
  ASSERT_NE(shmi_DataBlob_GetBlockPointer(blob.p, 15000), nullptr);
  got = blob.bytes(15000);
  ASSERT_EQ(got.size(), 15100u);
  std::size_t nonzero = 0;
  for (std::uint32_t i = 10; i < got.size(); ++i) nonzero += got[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  EXPECT_EQ(got[0], 0x33);
  // Goes back to position 10 and needs 50010 bytes, which forces growth; the check below starts at
  // the previous length, 30100.
  EXPECT_EQ(shmi_DataBlob_SetSize(blob.p, 50000), 50010u);
  nonzero = 0;
  for (std::uint8_t b : blob.bytes(30100)) nonzero += b != 0;
  EXPECT_EQ(nonzero, 0u);
}

TEST(Blob, ReferenceCounts) {
  SH_IMI_BLOB* blob = shmi_CreateDataBlob();
  EXPECT_EQ(shmi_DataBlob_AddRef(blob), 2u);
  EXPECT_EQ(shmi_DataBlob_Release(blob), 1u);
  // Creating the iterator does not raise the blob's count, which is why the last Release of the
  // blob below returns 0. The iterator has to be released before that.
  SH_IMI_BLOB_ITER* it = shmi_DataBlob_GetDataIterator(blob);
  void* out = &out;
  EXPECT_EQ(it->QueryInterface(kvp::IID_IUnknown, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(shmi_DataIter_AddRef(it), 2u);
  EXPECT_EQ(shmi_DataIter_Release(it), 1u);
  EXPECT_EQ(shmi_DataIter_Release(it), 0u);
  EXPECT_EQ(shmi_DataBlob_Release(blob), 0u);
}

}  // namespace

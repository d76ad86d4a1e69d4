/*
 * Checks blobs through their public interfaces: the factories, cutting, inserting, conversion to
 * text and reference counting. Most tests build a blob from a byte list with blob_of, call one
 * method and read the result back with bytes_of, so expectations are plain byte vectors. A
 * hand-written blob with a failing data call covers errors that come from another implementation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/valobj/valobj.h"
#include "base/values/test_support.h"

namespace {

using kvtest::Ref;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(ISH_Blob* b) {
  std::uint32_t size = 0;
  std::uint8_t* data = nullptr;
  EXPECT_EQ(b->GetSize(&size), kvp::S_OK);
  EXPECT_EQ(b->GetData(&data), kvp::S_OK);
  // Null data yields as many zero bytes as the reported size, so a blob that claims a size without
  // having data does not pass for an empty one.
  return data ? Bytes(data, data + size) : Bytes(size, 0);
}

Ref<ISH_Blob> blob_of(const Bytes& bytes) {
  ISH_Blob* b = nullptr;
  // For an empty vector data() may be null, which the factory accepts together with size 0.
  EXPECT_EQ(CreateBlobFromBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &b), kvp::S_OK);
  // Ref takes over the reference made by the factory without adding one; the count checks in the
  // last test depend on that.
  return Ref<ISH_Blob>(b);
}

std::u16string text_via_to_string(ISH_Blob* b) {
  Ref<ISH_ToString> ts;
  // The text is reached by asking the blob for its second interface, so every use also exercises
  // QueryInterface.
  EXPECT_EQ(b->QueryInterface(IID_ISH_ToString, reinterpret_cast<void**>(ts.out())), kvp::S_OK);
  Ref<ISH_String> s;
  EXPECT_EQ(ts->ToString(s.out()), kvp::S_OK);
  return kvtest::text_of(s.get());
}

// A foreign blob whose data cannot be read.
class BrokenBlob final : public ISH_Blob {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the test's stack and must not delete
  // itself.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  // The size call succeeds, so InsertBlob gets as far as GetData and the failure can come only
  // from there.
  kvp::HRESULT GetSize(std::uint32_t* out) override {
    *out = 4;
    return kvp::S_OK;
  }
  kvp::HRESULT GetData(std::uint8_t**) override { return kFailure; }
  kvp::HRESULT SubBlob(std::uint32_t, std::uint32_t, ISH_Blob**) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT InsertBytes(std::uint32_t, const std::uint8_t*, std::uint32_t, ISH_Blob**) override {
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT InsertBlob(std::uint32_t, ISH_Blob*, ISH_Blob**) override { return kvp::E_NOTIMPL; }
  // A code that blob.cpp does not return itself, so seeing it proves that it was passed through.
  static constexpr kvp::HRESULT kFailure = static_cast<kvp::HRESULT>(0x80040123u);
};

TEST(Blob, FactoriesAndTheirSizes) {
  Ref<ISH_Blob> empty;
  ASSERT_EQ(CreateBlob(empty.out()), kvp::S_OK);
  // Starts as a non-null pointer, so the null seen afterwards must have been written by GetData.
  std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
  EXPECT_EQ(empty->GetData(&data), kvp::S_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes_of(empty.get()).size(), 0u);

  Ref<ISH_Blob> sized;
  ASSERT_EQ(CreateBlobWithSize(3, sized.out()), kvp::S_OK);
  sized->GetData(&data);
  // GetData exposes the blob's own storage, so these writes show up when the blob is read again.
  data[0] = 7, data[1] = 8, data[2] = 9;
  EXPECT_EQ(bytes_of(sized.get()), (Bytes{7, 8, 9}));

  // A text's code units without the terminator; a string's ToBlob keeps it.
  Ref<ISH_Blob> fromText;
  ASSERT_EQ(CreateBlobFromLPTSTR(u"abc", fromText.out()), kvp::S_OK);
  // Three code units of two bytes make 6; the string's ToBlob below adds the two-byte terminator
  // and gives 8.
  EXPECT_EQ(bytes_of(fromText.get()).size(), 6u);
  Ref<ISH_String> s = kvtest::make_string(u"abc");
  Ref<ISH_ToBlob> tb;
  ASSERT_EQ(s->QueryInterface(IID_ISH_ToBlob, reinterpret_cast<void**>(tb.out())), kvp::S_OK);
  Ref<ISH_Blob> viaString;
  ASSERT_EQ(tb->ToBlob(viaString.out()), kvp::S_OK);
  EXPECT_EQ(bytes_of(viaString.get()).size(), 8u);

  ISH_Blob* out = nullptr;
  EXPECT_EQ(CreateBlob(nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(CreateBlobFromBytes(nullptr, 2, &out), kvp::E_INVALIDARG);
  EXPECT_EQ(CreateBlobFromLPTSTR(nullptr, &out), kvp::E_INVALIDARG);
}

TEST(Blob, SubBlobCutsTheLengthAndChecksTheOffset) {
  Ref<ISH_Blob> b = blob_of({1, 2, 3, 4, 5});
  // Offset 3 with length 100 is cut to the two bytes left. Offset 5 is the end and gives an empty
  // blob, while offset 6 fails even for length 0.
  struct Case {
    std::uint32_t offset, length;
    kvp::HRESULT hr;
    Bytes expected;
  } cases[] = {
      {0, 2, kvp::S_OK, {1, 2}},
      {3, 100, kvp::S_OK, {4, 5}},
      {5, 1, kvp::S_OK, {}},
      {6, 0, kvp::E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Ref<ISH_Blob> sub;
    ASSERT_EQ(b->SubBlob(c.offset, c.length, sub.out()), c.hr);
    if (c.hr == kvp::S_OK) {
      EXPECT_EQ(bytes_of(sub.get()), c.expected);
    }
  }
  EXPECT_EQ(b->SubBlob(0, 1, nullptr), kvp::E_INVALIDARG);
}

TEST(Blob, InsertsMakeNewBlobs) {
  Ref<ISH_Blob> b = blob_of({1, 2, 3});
  const std::uint8_t add[] = {8, 9};
  // Covers the start, the middle and the end. For offset 1 the new block is the 1, then 8 and 9,
  // then the remaining 2 and 3.
  struct Case {
    std::uint32_t offset;
    Bytes expected;
  } cases[] = {{0, {8, 9, 1, 2, 3}}, {1, {1, 8, 9, 2, 3}}, {3, {1, 2, 3, 8, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Ref<ISH_Blob> r;
    ASSERT_EQ(b->InsertBytes(c.offset, add, 2, r.out()), kvp::S_OK);
    EXPECT_EQ(bytes_of(r.get()), c.expected);
  }
  EXPECT_EQ(bytes_of(b.get()), (Bytes{1, 2, 3}));  // unchanged

  Ref<ISH_Blob> r;
  // Offset 4 is one past the end of a three-byte blob; offset 3 in the table above is the last
  // valid one.
  EXPECT_EQ(b->InsertBytes(4, add, 2, r.out()), kvp::E_INVALIDARG);
  EXPECT_EQ(b->InsertBytes(0, nullptr, 2, r.out()), kvp::E_INVALIDARG);
  EXPECT_EQ(b->InsertBytes(0, add, 2, nullptr), kvp::E_INVALIDARG);

  // Another blob, the empty one (no data) included; a failure of the other
  // blob's own slot comes back unchanged.
  Ref<ISH_Blob> other = blob_of({7});
  ASSERT_EQ(b->InsertBlob(2, other.get(), r.out()), kvp::S_OK);
  EXPECT_EQ(bytes_of(r.get()), (Bytes{1, 2, 7, 3}));
  Ref<ISH_Blob> empty;
  ASSERT_EQ(CreateBlob(empty.out()), kvp::S_OK);
  // The empty blob reports size 0 and null data, a pair InsertBlob accepts; the result is a copy
  // of the original bytes.
  ASSERT_EQ(b->InsertBlob(1, empty.get(), r.out()), kvp::S_OK);
  EXPECT_EQ(bytes_of(r.get()), (Bytes{1, 2, 3}));
  BrokenBlob broken;
  EXPECT_EQ(b->InsertBlob(0, &broken, r.out()), BrokenBlob::kFailure);
  EXPECT_EQ(b->InsertBlob(0, nullptr, r.out()), kvp::E_INVALIDARG);
}

TEST(Blob, ToStringReadsCodeUnitsUpToAZero) {
  // Five bytes make two whole units, so the 'c' is never read.
  EXPECT_EQ(text_via_to_string(blob_of({'a', 0, 'b', 0, 'c'}).get()), u"ab");  // odd last byte ignored
  // The second unit is zero and ends the text, although another unit follows.
  EXPECT_EQ(text_via_to_string(blob_of({'a', 0, 0, 0, 'b', 0}).get()), u"a");
  EXPECT_EQ(text_via_to_string(blob_of({}).get()), u"");

  // One count behind both interfaces.
  Ref<ISH_Blob> b = blob_of({1});
  ISH_ToString* ts = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_ISH_ToString, reinterpret_cast<void**>(&ts)), kvp::S_OK);
  // The count is 1 from the factory, 2 after QueryInterface and 3 here. Releasing through ts then
  // lowers the same count.
  EXPECT_EQ(b->AddRef(), 3u);
  EXPECT_EQ(b->Release(), 2u);
  EXPECT_EQ(ts->Release(), 1u);
  void* none = reinterpret_cast<void*>(1);
  // An unknown interface must also clear the output, which is why none starts as non-null.
  EXPECT_EQ(b->QueryInterface(IID_ISH_Decimal, &none), kvp::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/values/test_support.h"
#include "base/values/values.h"

using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;

namespace {

// A stand-in blob for this test executable; a linked blob object takes its
// place (this definition is weak).
class TestBlob final : public ISH_Blob {
 public:
  TestBlob(const std::uint8_t* bytes, std::uint32_t size) : data_(bytes, bytes + size) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    std::uint32_t left = --refs_;
    if (!left) delete this;
    return left;
  }
  kvp::HRESULT GetSize(std::uint32_t* out) override {
    *out = static_cast<std::uint32_t>(data_.size());
    return kvp::S_OK;
  }
  kvp::HRESULT GetData(std::uint8_t** out) override {
    *out = data_.data();
    return kvp::S_OK;
  }
  kvp::HRESULT SubBlob(std::uint32_t, std::uint32_t, ISH_Blob**) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT InsertBytes(std::uint32_t, const std::uint8_t*, std::uint32_t, ISH_Blob**) override {
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT InsertBlob(std::uint32_t, ISH_Blob*, ISH_Blob**) override { return kvp::E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> data_;
  std::uint32_t refs_ = 1;
};

}  // namespace

extern "C" __attribute__((weak)) kvp::HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size,
                                                                   ISH_Blob** out) {
  *out = new TestBlob(bytes, size);
  return kvp::S_OK;
}

namespace {

std::vector<std::uint8_t> blob_bytes(ISH_Blob* b) {
  std::uint32_t size = 0;
  std::uint8_t* data = nullptr;
  b->GetSize(&size);
  b->GetData(&data);
  return std::vector<std::uint8_t>(data, data + size);
}

std::u16string buffer_text(ISH_StringBuffer* b) {
  const char16_t* t = nullptr;
  b->GetText(&t);
  return t;
}

std::uint32_t size_of(ISH_String* s) {
  std::uint32_t n = 0;
  s->GetSize(&n);
  return n;
}

std::uint32_t size_of(ISH_StringBuffer* s) {
  std::uint32_t n = 0;
  s->GetSize(&n);
  return n;
}

TEST(String, NullAndEmptyTextHaveSizeOne) {
  Ref<ISH_String> null = make_string(nullptr);
  const char16_t* t = u"x";
  ASSERT_EQ(null->GetText(&t), kvp::S_OK);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(size_of(null.get()), 1u);

  Ref<ISH_String> empty = make_string(u"");
  EXPECT_EQ(size_of(empty.get()), 1u);
  char16_t c = u'x';
  EXPECT_EQ(empty->GetChar(0, &c), kvp::S_OK);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(empty->GetChar(1, &c), kvp::E_INVALIDARG);

  // Reading operations treat the null text as empty.
  Ref<ISH_String> m;
  ASSERT_EQ(null->Mid(0, 5, m.out()), kvp::S_OK);
  EXPECT_EQ(text_of(m.get()), u"");
  std::int32_t r = 7;
  ASSERT_EQ(null->Compare(empty.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, 0);

  EXPECT_EQ(CreateString(u"a", nullptr), kvp::E_INVALIDARG);
}

TEST(String, MidCutsAndChecksStart) {
  Ref<ISH_String> s = make_string(u"abc");
  Ref<ISH_String> m;
  ASSERT_EQ(s->Mid(4, 1, m.out()), kvp::S_OK);  // start at the size
  EXPECT_EQ(text_of(m.get()), u"");
  EXPECT_EQ(size_of(m.get()), 1u);
  EXPECT_EQ(s->Mid(5, 1, m.out()), kvp::E_INVALIDARG);
  ASSERT_EQ(s->Mid(1, 0xFFFFFFFFu, m.out()), kvp::S_OK);
  EXPECT_EQ(text_of(m.get()), u"bc");
  ASSERT_EQ(s->Mid(0, 2, m.out()), kvp::S_OK);
  EXPECT_EQ(text_of(m.get()), u"ab");
}

TEST(String, TrimModes) {
  struct Case {
    const char16_t* text;
    char16_t c;
    std::int32_t mode;
    const char16_t* want;
  } cases[] = {
      {u"xxaxx", u'x', -1, u"axx"}, {u"xxaxx", u'x', 1, u"xxa"}, {u"xxaxx", u'x', 0, u"a"},
      {u"xxaxx", u'x', 2, u"xxaxx"}, {u"xxx", u'x', -1, u""},     {u"xxx", u'x', 1, u""},
      {u"xxx", u'x', 0, u""},        {u"xxaxx", 0, 0, u"xxaxx"},  {u"", u'x', 0, u""},
  };
  for (const Case& c : cases) {
    Ref<ISH_String> s = make_string(c.text);
    Ref<ISH_String> t;
    ASSERT_EQ(s->Trim(c.c, c.mode, t.out()), kvp::S_OK);
    EXPECT_EQ(text_of(t.get()), c.want) << "mode " << c.mode;

    ISH_StringBuffer* raw = nullptr;
    ASSERT_EQ(CreateStringBufferFromLPTSTR(c.text, &raw), kvp::S_OK);
    Ref<ISH_StringBuffer> b(raw);
    ASSERT_EQ(b->TrimInPlace(c.c, c.mode), kvp::S_OK);
    EXPECT_EQ(buffer_text(b.get()), c.want) << "mode " << c.mode;
    EXPECT_EQ(size_of(b.get()), std::char_traits<char16_t>::length(c.want) + 1);
  }
}

TEST(String, FindFromStart) {
  Ref<ISH_String> s = make_string(u"abcb");
  Ref<ISH_String> b = make_string(u"b");
  Ref<ISH_String> z = make_string(u"z");
  std::uint32_t pos = 99;
  EXPECT_EQ(s->Find(2, b.get(), &pos), kvp::S_OK);
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(s->Find(0, b.get(), &pos), kvp::S_OK);
  EXPECT_EQ(pos, 1u);
  pos = 99;
  EXPECT_EQ(s->Find(0, z.get(), &pos), kvp::E_FAIL);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(s->Find(4, b.get(), &pos), kvp::E_FAIL);        // at the terminator
  EXPECT_EQ(s->Find(5, b.get(), &pos), kvp::E_INVALIDARG);  // past it
  EXPECT_EQ(s->Find(0, nullptr, &pos), kvp::E_INVALIDARG);
}

TEST(String, CompareGivesSignOnly) {
  Ref<ISH_String> abc = make_string(u"abc");
  Ref<ISH_String> abz = make_string(u"abz");
  Ref<ISH_String> upper = make_string(u"ABC");
  std::int32_t r = 0;
  ASSERT_EQ(abc->Compare(abz.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, -1);
  ASSERT_EQ(abz->Compare(abc.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(upper->Compare(abc.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, -1);
  ASSERT_EQ(upper->CompareNoCase(abc.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(abc->Compare(nullptr, &r), kvp::E_INVALIDARG);
  EXPECT_EQ(abc->Compare(abz.get(), nullptr), kvp::E_INVALIDARG);
}

TEST(String, ConcatAndCaseMapping) {
  Ref<ISH_String> a = make_string(u"ab");
  Ref<ISH_String> b = make_string(u"c\u00E4");
  Ref<ISH_String> r;
  ASSERT_EQ(a->Concat(b.get(), r.out()), kvp::S_OK);
  EXPECT_EQ(text_of(r.get()), u"abc\u00E4");
  EXPECT_EQ(size_of(r.get()), 5u);
  Ref<ISH_String> up;
  ASSERT_EQ(r->Upper(up.out()), kvp::S_OK);
  EXPECT_EQ(text_of(up.get()), u"ABC\u00C4");
  Ref<ISH_String> low;
  ASSERT_EQ(up->Lower(low.out()), kvp::S_OK);
  EXPECT_EQ(text_of(low.get()), u"abc\u00E4");
  // The source never changes.
  EXPECT_EQ(text_of(r.get()), u"abc\u00E4");
}

TEST(String, ReferencesAndInterfaces) {
  ISH_String* s = nullptr;
  ASSERT_EQ(CreateString(u"ab", &s), kvp::S_OK);
  void* p = nullptr;
  ASSERT_EQ(s->QueryInterface(kvp::IID_IUnknown, &p), kvp::S_OK);
  EXPECT_EQ(p, static_cast<void*>(s));
  ISH_ToBlob* tb = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_ISH_ToBlob, reinterpret_cast<void**>(&tb)), kvp::S_OK);
  EXPECT_EQ(s->QueryInterface(IID_ISH_StringBuffer, &p), kvp::E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  Ref<ISH_Blob> blob;
  ASSERT_EQ(tb->ToBlob(blob.out()), kvp::S_OK);
  std::vector<std::uint8_t> bytes = blob_bytes(blob.get());
  ASSERT_EQ(bytes.size(), 6u);  // "ab" and the terminator
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[5], 0);
  char16_t first;
  std::memcpy(&first, bytes.data(), 2);
  EXPECT_EQ(first, u'a');

  // One count serves both interfaces: 3 references now (create, IUnknown, ToBlob).
  EXPECT_EQ(s->AddRef(), 4u);
  EXPECT_EQ(tb->Release(), 3u);
  EXPECT_EQ(s->Release(), 2u);
  EXPECT_EQ(tb->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);
}

TEST(StringBuffer, EditsKeepSizeAndTerminator) {
  ISH_StringBuffer* raw = nullptr;
  ASSERT_EQ(CreateStringBuffer(&raw), kvp::S_OK);
  Ref<ISH_StringBuffer> b(raw);
  EXPECT_EQ(size_of(b.get()), 1u);
  Ref<ISH_String> abc = make_string(u"abc");
  ASSERT_EQ(b->Append(abc.get()), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"abc");
  EXPECT_EQ(size_of(b.get()), 4u);

  Ref<ISH_String> xy = make_string(u"xy");
  ASSERT_EQ(b->Insert(3, xy.get()), kvp::S_OK);  // size-1 appends
  EXPECT_EQ(buffer_text(b.get()), u"abcxy");
  ASSERT_EQ(b->Insert(0, xy.get()), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"xyabcxy");
  EXPECT_EQ(b->Insert(8, xy.get()), kvp::E_INVALIDARG);

  ASSERT_EQ(b->Replace(2, 3, xy.get()), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"xyxyxy");
  ASSERT_EQ(b->Delete(4, 100), kvp::S_OK);  // cut before the terminator
  EXPECT_EQ(buffer_text(b.get()), u"xyxy");
  EXPECT_EQ(size_of(b.get()), 5u);
  EXPECT_EQ(b->Delete(5, 1), kvp::E_INVALIDARG);

  EXPECT_EQ(b->SetChar(3, u'Z'), kvp::S_OK);
  EXPECT_EQ(b->SetChar(4, u'Z'), kvp::E_INVALIDARG);  // the terminator
  EXPECT_EQ(b->SetChar(0xFFFFFFFFu, u'Z'), kvp::E_INVALIDARG);
  ASSERT_EQ(b->MakeUpper(), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"XYXZ");
  ASSERT_EQ(b->MakeLower(), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"xyxz");

  std::uint32_t pos = 0;
  EXPECT_EQ(b->Find(1, xy.get(), &pos), kvp::E_FAIL);
  EXPECT_EQ(b->Find(0, xy.get(), &pos), kvp::S_OK);
  EXPECT_EQ(pos, 0u);

  Ref<ISH_String> m;
  ASSERT_EQ(b->Mid(1, 2, m.out()), kvp::S_OK);
  EXPECT_EQ(text_of(m.get()), u"yx");

  EXPECT_EQ(b->SetText(nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(buffer_text(b.get()), u"xyxz");
  ASSERT_EQ(b->SetText(u"hello"), kvp::S_OK);
  EXPECT_EQ(size_of(b.get()), 6u);
  ASSERT_EQ(b->Assign(abc.get()), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"abc");
  EXPECT_EQ(b->Append(nullptr), kvp::E_INVALIDARG);
}

TEST(StringBuffer, CloneCompareAndConversions) {
  ISH_StringBuffer* raw = nullptr;
  ASSERT_EQ(CreateStringBufferFromLPTSTR(u"Text", &raw), kvp::S_OK);
  Ref<ISH_StringBuffer> b(raw);
  Ref<ISH_StringBuffer> c;
  ASSERT_EQ(b->Clone(c.out()), kvp::S_OK);
  ASSERT_EQ(c->MakeLower(), kvp::S_OK);
  EXPECT_EQ(buffer_text(b.get()), u"Text");  // the clone has its own text
  std::int32_t r = 0;
  ASSERT_EQ(b->Compare(c.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, -1);
  ASSERT_EQ(b->CompareNoCase(c.get(), &r), kvp::S_OK);
  EXPECT_EQ(r, 0);

  Ref<ISH_ToString> ts;
  ASSERT_EQ(b->QueryInterface(IID_ISH_ToString, reinterpret_cast<void**>(ts.out())), kvp::S_OK);
  Ref<ISH_String> s;
  ASSERT_EQ(ts->ToString(s.out()), kvp::S_OK);
  EXPECT_EQ(text_of(s.get()), u"Text");

  Ref<ISH_ToBlob> tb;
  ASSERT_EQ(b->QueryInterface(IID_ISH_ToBlob, reinterpret_cast<void**>(tb.out())), kvp::S_OK);
  Ref<ISH_Blob> blob;
  ASSERT_EQ(tb->ToBlob(blob.out()), kvp::S_OK);
  EXPECT_EQ(blob_bytes(blob.get()).size(), 10u);

  void* p = nullptr;
  EXPECT_EQ(b->QueryInterface(IID_ISH_String, &p), kvp::E_NOINTERFACE);
  EXPECT_EQ(CreateStringBufferFromLPTSTR(nullptr, &raw), kvp::E_INVALIDARG);
}

}  // namespace

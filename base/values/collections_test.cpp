/*
 * Tests the dictionary, vector, list and enumerator through their exported factories, looking at
 * contents, order and result codes. Probe objects serve as values and expose their reference
 * count, so many tests drop the container and then expect a count of 1, which reveals a leaked or
 * an extra release. Enumerators are read through drain, which gives back the references it
 * receives and returns bare pointers for comparison. A collection or enumerator still alive holds
 * references, so it has to be reset or leave scope before the counts are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/values/test_support.h"
#include "base/values/values.h"

using kvtest::make_string;
using kvtest::Probe;
using kvtest::Ref;
using kvtest::text_of;

namespace {

// Drains an enumerator; every element handed out is released again.
std::vector<kvp::IUnknown*> drain(ISH_EnumUnknown* e) {
  std::vector<kvp::IUnknown*> out;
  kvp::IUnknown* v = nullptr;
  // A null fetched pointer is accepted because one element is asked for at a time; the enumerator
  // test shows it refused for two.
  while (e->Next(1, &v, nullptr) == kvp::S_OK) {
    out.push_back(v);
    // Gives back the reference that Next added. The pointers returned are therefore not owned, and
    // stay valid only while something else holds the objects.
    if (v) v->Release();
  }
  return out;
}

// The texts are read after drain has released its references, so the enumerator, still held by the
// caller, must keep the strings alive. The cast expects enumerated keys to be ISH_String objects.
std::vector<std::u16string> drain_texts(ISH_EnumUnknown* e) {
  std::vector<std::u16string> out;
  for (kvp::IUnknown* v : drain(e)) out.push_back(text_of(static_cast<ISH_String*>(v)));
  return out;
}

// Bit 1 of flags makes text keys compare without regard to case; size is the number of buckets.
Ref<ISH_StringDictionary> make_dictionary(std::uint32_t size, std::uint32_t flags) {
  ISH_StringDictionary* d = nullptr;
  EXPECT_EQ(CreateStringDictionaryWithFlags(size, flags, &d), kvp::S_OK);
  return Ref<ISH_StringDictionary>(d);
}

TEST(Dictionary, CaseFlagDecidesTextEquality) {
  Probe v;
  for (std::uint32_t flags : {1u, 0u}) {
    Ref<ISH_StringDictionary> d = make_dictionary(101, flags);
    Ref<ISH_String> key = make_string(u"Name");
    ASSERT_EQ(d->Add(key.get(), &v), kvp::S_OK);
    Ref<kvp::IUnknown> found;
    EXPECT_EQ(d->LookupText(u"NAME", found.out()), flags ? kvp::S_OK : kvp::E_FAIL);
    EXPECT_EQ(found.get(), flags ? &v : nullptr);
    EXPECT_EQ(d->TestFlags(1), flags ? kvp::S_OK : kvp::E_FAIL);
  }
  // The dictionary and the found reference end with each pass of the loop, leaving just the
  // probe's initial count.
  EXPECT_EQ(v.refs, 1u);
}

TEST(Dictionary, LookupsInOneLongChainFindTheRightKeyWithAndWithoutCase) {
  // One bucket holds every key, so each lookup walks the whole chain.
  std::vector<Probe> values(60);
  for (std::uint32_t flags : {1u, 0u}) {
    Ref<ISH_StringDictionary> d = make_dictionary(1, flags);
    std::vector<std::u16string> texts;
    // The letter cycles with i % 26 and the digit counts full cycles: i = 36 gives K and 1, which
    // is why Key_K1 must find values[36]. The keys run from Key_A0 to Key_F2.
    for (int i = 0; i < 58; ++i)
      texts.push_back(u"Key_" + std::u16string(1, char16_t(u'A' + i % 26)) +
                      std::u16string(1, char16_t(u'0' + i / 26)));
    // These two land at positions 58 and 59 and differ only in the case of a non-ASCII letter.
    texts.push_back(u"\u00C4rger");
    texts.push_back(u"\u00E4rger");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Ref<ISH_String> key = make_string(texts[i].c_str());
      ASSERT_EQ(d->Add(key.get(), &values[i]), kvp::S_OK);
    }
    Ref<ISH_StringDictionary> copy;
    ASSERT_EQ(d->Clone(copy.out()), kvp::S_OK);
    // The clone goes through the same lookups, since it must keep the chain order that decides
    // which of two equal keys answers.
    for (ISH_StringDictionary* dict : {d.get(), copy.get()}) {
      Ref<kvp::IUnknown> found;
      EXPECT_EQ(dict->LookupText(u"Key_K1", found.out()), kvp::S_OK);
      EXPECT_EQ(found.get(), &values[36]);
      // Emptied so that the earlier hit cannot satisfy the next check.
      found.reset();
      EXPECT_EQ(dict->LookupText(u"KEY_K1", found.out()), flags ? kvp::S_OK : kvp::E_FAIL);
      found.reset();
      // Folded, the two spellings are one key and the first added answers.
      EXPECT_EQ(dict->LookupText(u"\u00C4RGER", found.out()), flags ? kvp::S_OK : kvp::E_FAIL);
      EXPECT_EQ(found.get(), flags ? &values[58] : nullptr);
      found.reset();
      EXPECT_EQ(dict->LookupText(u"\u00E4rger", found.out()), kvp::S_OK);
      EXPECT_EQ(found.get(), flags ? &values[58] : &values[59]);
      found.reset();
      // A mere prefix of stored keys such as Key_K0 and Key_K1 must not match.
      EXPECT_EQ(dict->LookupText(u"Key_K", found.out()), kvp::E_FAIL);
    }
  }
}

TEST(Dictionary, KeysOfEveryLengthFoldOnlyLettersWhereverTheTextLies) {
  // Keys of 0 to 11 units with one special unit at each place: a capital, a
  // neighbour of the capitals that has no case, a non-ASCII capital. Each is
  // looked up from texts at two alignments, in capitals and in small letters.
  const char16_t specials[] = {u'Q', u'@', u'[', u'`', u'{', u'\u00C9', u'\u0100'};
  // The neighbours come in pairs 32 apart, @ with ` and [ with {, just like a capital and its
  // small letter. A fold that flipped that bit for any unit would merge such keys, and the later
  // one of a pair would find the wrong value.
  for (std::uint32_t flags : {0u, 1u}) {
    std::vector<std::u16string> keys;
    for (std::size_t len = 0; len < 12; ++len) {
      // Length 0 still gets one pass, so the empty key is included.
      for (std::size_t at = 0; at < (len ? len : 1); ++at) {
        for (char16_t special : specials) {
          std::u16string k(len, u'k');
          if (len) k[at] = special;
          // Only the empty key repeats, once per special unit. That leaves 1 + 7 * (1 + 2 + ... +
          // 11) = 463 keys.
          if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        }
      }
    }
    // The dictionary keeps the addresses of these probes, so the vector gets its full size at once
    // and is declared first, to be destroyed after the dictionary.
    std::vector<Probe> values(keys.size());
    // 463 keys in 50 buckets make chains of more than nine on average, so lookups must also reject
    // neighbours in the same bucket.
    Ref<ISH_StringDictionary> d = make_dictionary(50, flags);
    for (std::size_t i = 0; i < keys.size(); ++i)
      ASSERT_EQ(d->Add(make_string(keys[i].c_str()).get(), &values[i]), kvp::S_OK);
    // Units without a case, such as @ and {, pass through unchanged. U+0100 is a capital already
    // and needs no rule here.
    auto upper = [](std::u16string s) {
      for (char16_t& c : s) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c == u'\u00E9' ? u'\u00C9' : c;
      return s;
    };
    // Maps U+0100 to U+0101 as well, so a folding dictionary has to match letters outside Latin-1
    // too.
    auto lower = [](std::u16string s) {
      for (char16_t& c : s)
        c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c == u'\u00C9' ? u'\u00E9' : c == u'\u0100' ? u'\u0101' : c;
      return s;
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (const std::u16string& form : {keys[i], upper(keys[i]), lower(keys[i])}) {
        for (std::size_t shift : {0u, 1u}) {
          // One leading # moves the start of the text by a single two-byte unit, so a lookup that
          // reads several units at once meets both alignments.
          std::u16string buffer = std::u16string(shift, u'#') + form;
          const char16_t* text = buffer.c_str() + shift;
          Ref<kvp::IUnknown> found;
          // An unchanged spelling must be found with either flag; a changed one must be found only
          // when the dictionary folds case.
          const bool same = form == keys[i];
          const kvp::HRESULT hr = d->LookupText(text, found.out());
          if (same || flags) {
            ASSERT_EQ(hr, kvp::S_OK) << "flags " << flags << " key " << i;
            EXPECT_EQ(found.get(), &values[i]) << "flags " << flags << " key " << i;
          } else if (hr == kvp::S_OK) {
            // Without case folding another spelling finds only a key spelt that way.
            EXPECT_NE(std::find(keys.begin(), keys.end(), form), keys.end());
          }
        }
      }
    }
  }
}
TEST(Dictionary, DuplicateKeysKeepInsertionOrder) {
  Probe first, second;
  Ref<ISH_StringDictionary> d = make_dictionary(101, 0);
  Ref<ISH_String> key = make_string(u"k");
  ASSERT_EQ(d->Add(key.get(), &first), kvp::S_OK);
  ASSERT_EQ(d->Add(key.get(), &second), kvp::S_OK);

  Ref<kvp::IUnknown> found;
  // With equal keys a plain lookup returns the oldest entry, while LookupAll returns them all in
  // the order they were added.
  ASSERT_EQ(d->Lookup(key.get(), found.out()), kvp::S_OK);
  EXPECT_EQ(found.get(), &first);
  found.reset();

  Ref<ISH_EnumUnknown> all;
  ASSERT_EQ(d->LookupAll(key.get(), all.out()), kvp::S_OK);
  EXPECT_EQ(drain(all.get()), (std::vector<kvp::IUnknown*>{&first, &second}));
  // The enumerator holds references to both probes and would upset the counts checked below.
  all.reset();

  // One call takes out both entries, so the second finds nothing and reports E_FAIL.
  EXPECT_EQ(d->RemoveAll(key.get()), kvp::S_OK);
  EXPECT_EQ(d->RemoveAll(key.get()), kvp::E_FAIL);
  std::int32_t n = -1;
  d->GetCount(&n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 1u);
  // The key's bucket is empty now: no enumerator at all.
  ISH_EnumUnknown* none = reinterpret_cast<ISH_EnumUnknown*>(1);
  // The marker must be replaced by null even though the call fails.
  EXPECT_EQ(d->LookupAllText(u"k", &none), kvp::E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST(Dictionary, RemoveMatchesKeyAndValueIdentity) {
  Probe a, b;
  Ref<ISH_StringDictionary> d = make_dictionary(10, 0);
  Ref<ISH_String> key = make_string(u"key");
  Ref<ISH_String> same = make_string(u"key");  // another object, equal text
  d->Add(key.get(), &a);
  d->Add(key.get(), &b);
  // The entry for a comes first and has an equal key, yet it must stay: removal needs the key's
  // text and the value's pointer to match.
  EXPECT_EQ(d->Remove(same.get(), &b), kvp::S_OK);
  EXPECT_EQ(d->Remove(same.get(), &b), kvp::E_FAIL);
  Ref<kvp::IUnknown> found;
  EXPECT_EQ(d->Lookup(same.get(), found.out()), kvp::S_OK);
  EXPECT_EQ(found.get(), &a);
  EXPECT_EQ(b.refs, 1u);
}

TEST(Dictionary, BucketDependsOnlyOnTheSecondHalfOfLongKeys) {
  Probe v;
  Ref<ISH_StringDictionary> d = make_dictionary(101, 0);
  Ref<ISH_String> key = make_string(u"AAAAAAAAAAAAAAA_the_second_part");
  d->Add(key.get(), &v);
  // Same bucket, no equal key: an empty enumerator rather than E_FAIL.
  Ref<ISH_EnumUnknown> e;
  // The two texts share their tail and differ only in the leading run of letters, so they meet in
  // one bucket without being equal.
  ASSERT_EQ(d->LookupAllText(u"BBBBBBBBBBBBBBB_the_second_part", e.out()), kvp::S_OK);
  EXPECT_TRUE(drain(e.get()).empty());
  // One unit more in the hashed part moves the key to the next bucket.
  EXPECT_EQ(d->LookupAllText(u"AAAAAAAAAAAAAAA_uhe_second_part", e.out()), kvp::E_FAIL);
}

TEST(Dictionary, NumericViewAndKeyTexts) {
  ISH_UlongDictionary* raw = nullptr;
  ASSERT_EQ(CreateUlongDictionaryWithSize(1, &raw), kvp::S_OK);  // one bucket for everything
  Ref<ISH_UlongDictionary> d(raw);
  Probe v42, vText;
  ASSERT_EQ(d->Add(42, &v42), kvp::S_OK);

  Ref<ISH_StringDictionary> text;
  // This is a second view of the same object, not a copy: entries added through either view go
  // into one table.
  ASSERT_EQ(d->QueryInterface(IID_ISH_StringDictionary, reinterpret_cast<void**>(text.out())), kvp::S_OK);
  Ref<ISH_String> key = make_string(u"t");
  ASSERT_EQ(text->Add(key.get(), &vText), kvp::S_OK);

  Ref<ISH_EnumUnknown> keys;
  ASSERT_EQ(d->GetKeys(keys.out()), kvp::S_OK);
  // A numeric key is listed as its decimal text, and the order is that of insertion across both
  // kinds of key.
  EXPECT_EQ(drain_texts(keys.get()), (std::vector<std::u16string>{u"42", u"t"}));
  Ref<ISH_EnumUnknown> values;
  ASSERT_EQ(text->GetValues(values.out()), kvp::S_OK);
  EXPECT_EQ(drain(values.get()), (std::vector<kvp::IUnknown*>{&v42, &vText}));
  values.reset();

  // A text entry is no numeric key 0, and a numeric entry never equals a text.
  Ref<kvp::IUnknown> found;
  EXPECT_EQ(d->Lookup(0, found.out()), kvp::E_FAIL);
  EXPECT_EQ(d->RemoveAll(0), kvp::E_FAIL);
  EXPECT_EQ(text->LookupText(u"42", found.out()), kvp::E_FAIL);
  ASSERT_EQ(d->Lookup(42, found.out()), kvp::S_OK);
  EXPECT_EQ(found.get(), &v42);
  found.reset();

  // The key is present but stored with another value, so nothing may be removed.
  EXPECT_EQ(d->Remove(42, &vText), kvp::E_FAIL);
  EXPECT_EQ(d->Remove(42, &v42), kvp::S_OK);
  std::int32_t empty = -1;
  d->IsEmpty(&empty);
  // The text entry is still there after the numeric one has gone.
  EXPECT_EQ(empty, 0);
  d->Clear();
  d->IsEmpty(&empty);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(v42.refs, 1u);
  EXPECT_EQ(vText.refs, 1u);
}

TEST(Dictionary, CloneKeepsEntriesAndOrder) {
  Probe a, b, c;
  Ref<ISH_StringDictionary> d = make_dictionary(5, 1);
  Ref<ISH_String> k1 = make_string(u"one");
  // Under the case flag this is a duplicate of the first key, so both entries must come back, in
  // order, for the spelling One.
  Ref<ISH_String> k2 = make_string(u"ONE");
  d->Add(k1.get(), &a);
  d->Add(k2.get(), &b);
  Ref<ISH_UlongDictionary> numeric;
  d->QueryInterface(IID_ISH_UlongDictionary, reinterpret_cast<void**>(numeric.out()));
  numeric->Add(7, &c);

  Ref<ISH_StringDictionary> copy;
  ASSERT_EQ(d->Clone(copy.out()), kvp::S_OK);
  // Both views are released, which destroys the original; from here on the clone lives on its own
  // references.
  d.reset();
  numeric.reset();
  std::int32_t n = 0;
  copy->GetCount(&n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(copy->TestFlags(1), kvp::S_OK);
  Ref<ISH_EnumUnknown> all;
  ASSERT_EQ(copy->LookupAllText(u"One", all.out()), kvp::S_OK);
  EXPECT_EQ(drain(all.get()), (std::vector<kvp::IUnknown*>{&a, &b}));
  copy.reset();
  all.reset();
  // Three probes with one reference each, once the clone and its enumerator are gone.
  EXPECT_EQ(a.refs + b.refs + c.refs, 3u);
}

TEST(Dictionary, RejectsBadArguments) {
  // The marker only gives the call a non-null start value and is never dereferenced.
  ISH_StringDictionary* d = reinterpret_cast<ISH_StringDictionary*>(1);
  EXPECT_EQ(CreateStringDictionaryWithSize(0, &d), kvp::E_INVALIDARG);
  EXPECT_EQ(CreateStringDictionary(nullptr), kvp::E_INVALIDARG);
  Ref<ISH_StringDictionary> ok = make_dictionary(3, 0);
  Ref<ISH_String> key = make_string(u"k");
  Probe v;
  EXPECT_EQ(ok->Add(nullptr, &v), kvp::E_INVALIDARG);
  EXPECT_EQ(ok->Add(key.get(), nullptr), kvp::E_INVALIDARG);
  kvp::IUnknown* out = nullptr;
  EXPECT_EQ(ok->LookupText(nullptr, &out), kvp::E_INVALIDARG);
  EXPECT_EQ(ok->GetKeys(nullptr), kvp::E_INVALIDARG);
}

TEST(Vector, EmptySlotsGrowthAndClone) {
  ISH_DynamicVector* raw = nullptr;
  ASSERT_EQ(CreateDynamicVectorWithSize(3, &raw), kvp::S_OK);
  Ref<ISH_DynamicVector> v(raw);
  kvp::IUnknown* got = reinterpret_cast<kvp::IUnknown*>(1);
  // An unset slot within the size is a success code of its own with null stored, whereas index 3
  // in a vector of three is an invalid argument.
  EXPECT_EQ(v->GetAt(2, &got), SHVAL_S_EMPTYSLOT);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(v->GetAt(3, &got), kvp::E_INVALIDARG);

  Probe a, b, c;
  ASSERT_EQ(v->SetAt(0, &a), kvp::S_OK);
  // Writing past the end grows the vector to index + 1, here 6, and leaves slots 1 to 4 empty.
  ASSERT_EQ(v->SetAt(5, &b), kvp::S_OK);
  std::uint32_t size = 0;
  v->GetSize(&size);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(v->GetAt(0, &got), kvp::S_OK);
  EXPECT_EQ(got, &a);
  // GetAt adds a reference for the caller, which has to be returned for the final counts to hold.
  got->Release();
  EXPECT_EQ(v->GetAt(4, &got), SHVAL_S_EMPTYSLOT);

  ASSERT_EQ(v->SetSize(2), kvp::S_OK);  // never shrinks
  v->GetSize(&size);
  EXPECT_EQ(size, 6u);
  // Null is refused, so SetAt cannot be used to empty a slot.
  EXPECT_EQ(v->SetAt(1, nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(v->SetAt(0xFFFFFFFFu, &c), kvp::E_OUTOFMEMORY);  // 2^32 slots cannot be counted
  v->GetSize(&size);
  EXPECT_EQ(size, 6u);

  ASSERT_EQ(v->SetAt(0, &c), kvp::S_OK);  // replaces and releases the old value
  EXPECT_EQ(a.refs, 1u);
  Ref<ISH_DynamicVector> copy;
  ASSERT_EQ(v->Clone(copy.out()), kvp::S_OK);
  // The clone must hold references of its own, since the values are read from it after the source
  // is gone.
  v.reset();
  ASSERT_EQ(copy->GetAt(5, &got), kvp::S_OK);
  EXPECT_EQ(got, &b);
  got->Release();
  copy.reset();
  EXPECT_EQ(b.refs, 1u);
  EXPECT_EQ(c.refs, 1u);

  // Reusing raw is fine because the Ref above took over the first vector. A size of zero is
  // allowed and makes an empty vector.
  ASSERT_EQ(CreateDynamicVectorWithSize(0, &raw), kvp::S_OK);
  Ref<ISH_DynamicVector> none(raw);
  std::int32_t empty = 0;
  none->IsEmpty(&empty);
  EXPECT_EQ(empty, 1);
  ASSERT_EQ(CreateDynamicVector(&raw), kvp::S_OK);
  Ref<ISH_DynamicVector> ten(raw);
  // Without a given size the factory starts with ten slots.
  ten->GetSize(&size);
  EXPECT_EQ(size, 10u);
}

// Starts each test with a list of a, b and c, with x left spare. TearDown drops the list and
// expects the four probes back at a count of 1, so a test must release whatever it takes out of
// the list.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvp::IUnknown* items[] = {&a, &b, &c};
    ASSERT_EQ(CreateListFromArray(items, 3, list.out()), kvp::S_OK);
  }
  std::vector<kvp::IUnknown*> contents() {
    Ref<ISH_EnumUnknown> e;
    EXPECT_EQ(list->GetEnumerator(e.out()), kvp::S_OK);
    return drain(e.get());
  }
  void TearDown() override {
    list.reset();
    for (Probe* p : {&a, &b, &c, &x}) EXPECT_EQ(p->refs, 1u);
  }

  Probe a, b, c, x;
  Ref<ISH_List> list;
};

TEST_F(ListTest, TakeInsertAndRemove) {
  kvp::IUnknown* got = nullptr;
  // Takes out the element after a, not a itself, and passes a reference to the caller.
  ASSERT_EQ(list->TakeNext(&a, &got), kvp::S_OK);
  EXPECT_EQ(got, &b);
  got->Release();
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&a, &c}));
  ASSERT_EQ(list->InsertBefore(&a, &x), kvp::S_OK);
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&x, &a, &c}));
  EXPECT_EQ(list->Remove(&b), kvp::E_FAIL);
  // x is now the head and c the tail, so neither has a neighbour on the side asked for.
  EXPECT_EQ(list->TakePrevious(&x, &got), kvp::E_FAIL);
  EXPECT_EQ(list->TakeNext(&c, &got), kvp::E_FAIL);
  ASSERT_EQ(list->InsertAfter(&c, &b), kvp::S_OK);
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&x, &a, &c, &b}));
  EXPECT_EQ(list->Contains(&b), kvp::S_OK);
  EXPECT_EQ(list->InsertAfter(&b, nullptr), kvp::E_INVALIDARG);
}

TEST_F(ListTest, TakeNextRemovesThatVeryNode) {
  // b, a, b: the value after a is the second b, which is the one that goes.
  ASSERT_EQ(list->RemoveAll(), kvp::S_OK);
  list->AddTail(&b);
  list->AddTail(&a);
  list->AddTail(&b);
  kvp::IUnknown* got = nullptr;
  ASSERT_EQ(list->TakeNext(&a, &got), kvp::S_OK);
  got->Release();
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&b, &a}));
  // The list is b, a at this point, so the value before a is the remaining b.
  ASSERT_EQ(list->TakePrevious(&a, &got), kvp::S_OK);
  got->Release();
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&a}));
}

TEST_F(ListTest, EmptyListAnswersFail) {
  kvp::IUnknown* got = nullptr;
  ASSERT_EQ(list->RemoveHead(&got), kvp::S_OK);
  EXPECT_EQ(got, &a);  // the list's reference passed to us
  got->Release();
  ASSERT_EQ(list->RemoveTail(&got), kvp::S_OK);
  EXPECT_EQ(got, &c);
  got->Release();
  // Head and tail are gone, so b is the last element and removing it empties the list.
  ASSERT_EQ(list->Remove(&b), kvp::S_OK);
  std::int32_t empty = 0;
  list->IsEmpty(&empty);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(list->RemoveHead(&got), kvp::E_FAIL);
  EXPECT_EQ(list->RemoveTail(&got), kvp::E_FAIL);
  EXPECT_EQ(list->Remove(&a), kvp::E_FAIL);  // nothing was removed, so no success
  // Each new head goes in front of the last one, so adding x and then a reads as a, x.
  list->AddHead(&x);
  list->AddHead(&a);
  EXPECT_EQ(contents(), (std::vector<kvp::IUnknown*>{&a, &x}));
}

TEST_F(ListTest, CopyHoldsItsOwnReferences) {
  Ref<ISH_List> copy;
  ASSERT_EQ(list->Copy(copy.out()), kvp::S_OK);
  // Emptying the source must not affect the copy, which still counts three elements.
  list->RemoveAll();
  std::int32_t n = 0;
  copy->GetCount(&n);
  EXPECT_EQ(n, 3);
  Ref<ISH_EnumUnknown> e;
  copy->GetEnumerator(e.out());
  EXPECT_EQ(drain(e.get()), (std::vector<kvp::IUnknown*>{&a, &b, &c}));
  void* p = nullptr;
  ASSERT_EQ(copy->QueryInterface(IID_ISH_EnumUnknown, &p), kvp::S_OK);  // shared identifier
  // The list answers the enumerator's identifier with its ISH_List interface, so the void pointer
  // has to be cast to that type before the release.
  static_cast<ISH_List*>(p)->Release();
  // One null among the items makes the factory refuse the whole array.
  kvp::IUnknown* withNull[] = {&a, nullptr};
  ISH_List* bad = nullptr;
  EXPECT_EQ(CreateListFromArray(withNull, 2, &bad), kvp::E_INVALIDARG);
}

TEST(Enumerator, NextSkipResetAndClone) {
  Probe a, b, c;
  kvp::IUnknown* items[] = {&a, &b, &c};
  {
    Ref<ISH_EnumUnknown> e;
    ASSERT_EQ(CreateEnumUnknown(items, 3, 0, e.out()), kvp::S_OK);
    kvp::IUnknown* got[2] = {};
    std::uint32_t fetched = 99;
    EXPECT_EQ(e->Next(2, got, &fetched), kvp::S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1], &b);
    got[0]->Release();
    got[1]->Release();
    // One element is left when two are asked for: a short batch is still S_OK, and fetched tells
    // how many entries of got are valid. S_FALSE comes only when nothing is left.
    EXPECT_EQ(e->Next(2, got, &fetched), kvp::S_OK);
    EXPECT_EQ(fetched, 1u);
    got[0]->Release();
    EXPECT_EQ(e->Next(2, got, &fetched), kvp::S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(e->Next(2, got, nullptr), kvp::E_INVALIDARG);

    ASSERT_EQ(e->Reset(), kvp::S_OK);
    EXPECT_EQ(e->Skip(1), kvp::S_OK);
    Ref<ISH_EnumUnknown> clone;
    // The clone starts at the current position, so it yields b and c. Draining it does not move e.
    ASSERT_EQ(e->Clone(clone.out()), kvp::S_OK);
    EXPECT_EQ(drain(clone.get()), (std::vector<kvp::IUnknown*>{&b, &c}));
    // Skipping more than the two remaining elements gives S_FALSE and leaves the enumerator at its
    // end, as the next call confirms.
    EXPECT_EQ(e->Skip(5), kvp::S_FALSE);
    EXPECT_EQ(e->Next(1, got, nullptr), kvp::S_FALSE);
  }
  {
    Ref<ISH_EnumUnknown> late;
    // The third argument is the start position. One beyond the end, 7 of 3, is accepted and gives
    // an enumerator with nothing to return.
    ASSERT_EQ(CreateEnumUnknown(items, 3, 7, late.out()), kvp::S_OK);
    EXPECT_TRUE(drain(late.get()).empty());
  }
  // The enumerators lived in the blocks above, so their references are gone by now.
  EXPECT_EQ(a.refs + b.refs + c.refs, 3u);
  ISH_EnumUnknown* e = nullptr;
  EXPECT_EQ(CreateEnumUnknown(nullptr, 0, 0, &e), kvp::E_INVALIDARG);
}

}  // namespace

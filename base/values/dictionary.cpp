// The dictionary: fixed buckets of chained entries, reached through a numeric
// and a text view.
#include <cstring>

#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

struct Entry {
  Entry* next;
  Entry* prev;
  IUnknown* value;       // one reference held
  ISH_String* key;       // one reference held; null for a numeric key
  std::uint32_t number;  // the numeric key; 0 for a text key
  // A hash of the whole key text (folded when the dictionary ignores case)
  // and its length, compared before the texts: the buckets keep their own hash, whose
  // chains are long for keys that differ only at their ends.
  std::uint32_t fingerprint;
  std::uint64_t length;  // of the key text, in code units
  // The next text entry of the same slot of the look-up index, in the order
  // the entries were added.
  Entry* indexNext;
};

// The fingerprint of a key text and its length in code units.
struct Digest {
  std::uint32_t hash;
  std::uint64_t length;
};

inline std::uint64_t mix(std::uint64_t h, std::uint64_t word) noexcept {
  h = (h ^ word) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

constexpr std::uint64_t kLaneHigh = 0xFF80FF80FF80FF80ull;  // set in a lane when its unit is not ASCII
constexpr std::uint64_t kLanes = 0x0001000100010001ull;

// Four ASCII units in their 16-bit lanes, the capitals lowered.
inline std::uint64_t lower_ascii_lanes(std::uint64_t w) noexcept {
  const std::uint64_t fromA = w + (0x80 - u'A') * kLanes;      // lane >= 0x80 when the unit is 'A' or more
  const std::uint64_t pastZ = w + (0x80 - u'Z' - 1) * kLanes;  // lane >= 0x80 when the unit is past 'Z'
  return w | ((fromA & ~pastZ & 0x80 * kLanes) >> 2);
}

// Hashes the text four units at a time (folded when the dictionary ignores
// case); the same text gives the same digest wherever it lies.
Digest digest_of(const char16_t* text, bool fold) noexcept {
  if (!text) text = u"";
  const std::uint64_t length = text_length(text);
  std::uint64_t h = 0x243F6A8885A308D3ull;
  std::uint64_t i = 0;
  for (; i + 4 <= length; i += 4) {
    std::uint64_t w;
    std::memcpy(&w, text + i, sizeof w);
    if (fold) {
      if ((w & kLaneHigh) == 0) {
        w = lower_ascii_lanes(w);
      } else {
        w = 0;
        for (int k = 3; k >= 0; --k) w = (w << 16) | to_lower(text[i + k]);
      }
    }
    h = mix(h, w);
  }
  if (i < length) {
    std::uint64_t w = 0;
    for (std::uint64_t k = length; k-- > i;) w = (w << 16) | (fold ? to_lower(text[k]) : text[k]);
    h = mix(h, w);
  }
  h = mix(h, length);
  return Digest{static_cast<std::uint32_t>(h ^ (h >> 32)), length};
}

// The look-up index has a power of two slots, at least as many as buckets
// (up to 2^28).
std::uint32_t index_size_for(std::uint64_t bucketCount) noexcept {
  std::uint32_t n = 1;
  while (n < bucketCount && n < (1u << 28)) n <<= 1;
  return n;
}

constexpr std::uint32_t kDefaultSize = 101;
constexpr std::uint32_t kFoldFlag = 1;

class DictionaryObject final : public ISH_UlongDictionary, public ISH_StringDictionary {
 public:
  // Takes over the zeroed bucket and index arrays.
  DictionaryObject(Entry** buckets, std::uint32_t bucketCount, Entry** index, std::uint32_t indexSize,
                   std::uint32_t flags) noexcept
      : buckets_(buckets),
        bucketCount_(bucketCount),
        index_(index),
        indexMask_(indexSize - 1),
        flags_(flags),
        caseSensitive_((flags & kFoldFlag) ? 0 : 1) {}
  ~DictionaryObject() {
    Clear();
    KvHeap_free(buckets_);
    KvHeap_free(index_);
  }

  static HRESULT create(std::uint64_t bucketCount, std::uint32_t flags, DictionaryObject** out) noexcept {
    *out = nullptr;
    if (bucketCount > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    const std::uint32_t indexSize = index_size_for(bucketCount);
    Entry** buckets = heap_array<Entry*>(bucketCount);
    Entry** index = buckets ? heap_array<Entry*>(indexSize) : nullptr;
    if (!index) {
      if (buckets) KvHeap_free(buckets);
      return E_OUTOFMEMORY;
    }
    std::memset(buckets, 0, bucketCount * sizeof(Entry*));
    std::memset(index, 0, std::size_t{indexSize} * sizeof(Entry*));
    DictionaryObject* d =
        heap_new<DictionaryObject>(buckets, static_cast<std::uint32_t>(bucketCount), index, indexSize, flags);
    if (!d) {
      KvHeap_free(buckets);
      KvHeap_free(index);
      return E_OUTOFMEMORY;
    }
    *out = d;
    return S_OK;
  }

  ISH_StringDictionary* text_view() noexcept { return this; }
  ISH_UlongDictionary* number_view() noexcept { return this; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, text_view()},
                            {&IID_ISH_StringDictionary, text_view()},
                            {&IID_ISH_UlongDictionary, number_view()}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  // Numeric view.
  HRESULT Add(std::uint32_t key, IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    return append(key % bucketCount_, nullptr, key, value);
  }
  HRESULT Remove(std::uint32_t key, IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    std::uint32_t b = key % bucketCount_;
    for (Entry* e = buckets_[b]; e; e = e->next) {
      if (number_matches(e, key) && e->value == value) {
        drop(b, e);
        return S_OK;
      }
    }
    return E_FAIL;
  }
  HRESULT RemoveAll(std::uint32_t key) override {
    std::uint32_t b = key % bucketCount_;
    bool any = false;
    for (Entry* e = buckets_[b]; e;) {
      Entry* next = e->next;
      if (number_matches(e, key)) {
        drop(b, e);
        any = true;
      }
      e = next;
    }
    return any ? S_OK : E_FAIL;
  }
  HRESULT Lookup(std::uint32_t key, IUnknown** out) override {
    if (!out) return E_INVALIDARG;
    for (Entry* e = buckets_[key % bucketCount_]; e; e = e->next) {
      if (number_matches(e, key)) return hand_out(e->value, out);
    }
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT LookupAll(std::uint32_t key, ISH_EnumUnknown** out) override {
    if (!out) return E_INVALIDARG;
    return collect(
        key % bucketCount_, [key](Entry* e) { return number_matches(e, key); }, out);
  }
  HRESULT GetKeys(ISH_EnumUnknown** out) override {
    if (!out) return E_INVALIDARG;
    IUnknown** keys = nullptr;
    if (count_) {
      keys = heap_array<IUnknown*>(static_cast<std::uint32_t>(count_));
      if (!keys) {
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    // Every filled slot holds one reference of ours: added for key objects,
    // the creator's for the digit strings of numeric keys.
    std::uint32_t made = 0;
    HRESULT hr = S_OK;
    for (std::uint32_t b = 0; b < bucketCount_ && hr >= 0; ++b) {
      for (Entry* e = buckets_[b]; e && hr >= 0; e = e->next) {
        ISH_String* key = e->key;
        if (key) {
          key->AddRef();
        } else {
          hr = number_text(e->number, &key);
          if (hr < 0) break;
        }
        keys[made++] = key;
      }
    }
    if (hr >= 0) {
      hr = make_enumerator(keys, made, 0, out);
    } else {
      *out = nullptr;
    }
    for (std::uint32_t i = 0; i < made; ++i) keys[i]->Release();
    if (keys) KvHeap_free(keys);
    return hr;
  }
  HRESULT GetValues(ISH_EnumUnknown** out) override {
    if (!out) return E_INVALIDARG;
    IUnknown** values = nullptr;
    if (count_) {
      values = heap_array<IUnknown*>(static_cast<std::uint32_t>(count_));
      if (!values) {
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    std::uint32_t k = 0;
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
      for (Entry* e = buckets_[b]; e; e = e->next) values[k++] = e->value;
    }
    HRESULT hr = make_enumerator(values, k, 0, out);
    if (values) KvHeap_free(values);
    return hr;
  }
  HRESULT GetCount(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_;
    return S_OK;
  }
  HRESULT IsEmpty(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_ == 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT Clear() override {
    for (std::uint32_t b = 0; b < bucketCount_; ++b) {
      while (buckets_[b]) drop(b, buckets_[b]);
    }
    return S_OK;
  }
  HRESULT Clone(ISH_UlongDictionary** out) override {
    if (!out) return E_INVALIDARG;
    DictionaryObject* d = nullptr;
    HRESULT hr = clone(&d);
    *out = d ? d->number_view() : nullptr;
    return hr;
  }
  HRESULT TestFlags(std::uint32_t mask) override { return (flags_ & mask) ? S_OK : E_FAIL; }

  // Text view.
  HRESULT Add(ISH_String* key, IUnknown* value) override {
    if (!key || !value) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = key->GetText(&t);
    if (hr < 0) return hr;
    return append(bucket_of(t), key, 0, value);
  }
  HRESULT Remove(ISH_String* key, IUnknown* value) override {
    if (!key || !value) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = key->GetText(&t);
    if (hr < 0) return hr;
    std::uint32_t b = bucket_of(t);
    const Digest fp = fingerprint(t);
    for (Entry* e = buckets_[b]; e; e = e->next) {
      if (e->value == value && text_matches(e, t, fp)) {
        drop(b, e);
        return S_OK;
      }
    }
    return E_FAIL;
  }
  HRESULT RemoveAll(ISH_String* key) override {
    if (!key) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = key->GetText(&t);
    if (hr < 0) return hr;
    std::uint32_t b = bucket_of(t);
    const Digest fp = fingerprint(t);
    bool any = false;
    for (Entry* e = buckets_[b]; e;) {
      Entry* next = e->next;
      if (text_matches(e, t, fp)) {
        drop(b, e);
        any = true;
      }
      e = next;
    }
    return any ? S_OK : E_FAIL;
  }
  // Through the index: equal keys share a bucket and an index slot, and both
  // keep them in the order they were added, so the first match is the one the
  // bucket's chain would give.
  HRESULT LookupText(const char16_t* key, IUnknown** out) override {
    if (!key || !out) return E_INVALIDARG;
    const Digest fp = fingerprint(key);
    for (Entry* e = index_[slot_of(fp.hash)]; e; e = e->indexNext) {
      if (text_matches(e, key, fp)) return hand_out(e->value, out);
    }
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT LookupAllText(const char16_t* key, ISH_EnumUnknown** out) override {
    if (!key || !out) return E_INVALIDARG;
    const Digest fp = fingerprint(key);
    return collect(
        bucket_of(key), [this, key, fp](Entry* e) { return text_matches(e, key, fp); }, out);
  }
  HRESULT Lookup(ISH_String* key, IUnknown** out) override {
    if (!key || !out) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = key->GetText(&t);
    if (hr < 0) return hr;
    return LookupText(t ? t : u"", out);
  }
  HRESULT LookupAll(ISH_String* key, ISH_EnumUnknown** out) override {
    if (!key || !out) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = key->GetText(&t);
    if (hr < 0) return hr;
    return LookupAllText(t ? t : u"", out);
  }
  HRESULT Clone(ISH_StringDictionary** out) override {
    if (!out) return E_INVALIDARG;
    DictionaryObject* d = nullptr;
    HRESULT hr = clone(&d);
    *out = d ? d->text_view() : nullptr;
    return hr;
  }

 private:
  // Numeric lookups see only entries added with a numeric key.
  static bool number_matches(const Entry* e, std::uint32_t key) noexcept { return !e->key && e->number == key; }

  Digest fingerprint(const char16_t* text) const noexcept { return digest_of(text, caseSensitive_ == 0); }

  // Equal keys have equal lengths, folded or not: the texts are compared only
  // when fingerprint and length agree, an exact match first.
  bool text_matches(const Entry* e, const char16_t* text, const Digest& fp) const noexcept {
    if (!e->key || e->fingerprint != fp.hash || e->length != fp.length) return false;
    const char16_t* k = nullptr;
    if (e->key->GetText(&k) < 0) return false;
    if (!k) k = u"";
    if (!text) text = u"";
    if (std::memcmp(k, text, fp.length * sizeof(char16_t)) == 0) return true;
    return !caseSensitive_ && compare_text_nocase(k, text) == 0;
  }

  std::uint32_t slot_of(std::uint32_t fp) const noexcept { return (fp ^ (fp >> 15) ^ (fp >> 27)) & indexMask_; }

  std::uint32_t bucket_of(const char16_t* text) const noexcept {
    return text_hash(text, caseSensitive_ == 0) % bucketCount_;
  }

  static HRESULT hand_out(IUnknown* value, IUnknown** out) noexcept {
    value->AddRef();
    *out = value;
    return S_OK;
  }

  HRESULT append(std::uint32_t b, ISH_String* key, std::uint32_t number, IUnknown* value) noexcept {
    Entry* n = heap_new<Entry>();
    if (!n) return E_OUTOFMEMORY;
    value->AddRef();
    if (key) key->AddRef();
    n->value = value;
    n->key = key;
    n->number = number;
    n->fingerprint = 0;
    n->length = 0;
    n->indexNext = nullptr;
    if (key) {
      const char16_t* t = nullptr;
      if (key->GetText(&t) >= 0) {
        const Digest d = fingerprint(t);
        n->fingerprint = d.hash;
        n->length = d.length;
      }
      Entry** slot = &index_[slot_of(n->fingerprint)];
      while (*slot) slot = &(*slot)->indexNext;
      *slot = n;
    }
    Entry** link = &buckets_[b];
    Entry* prev = nullptr;
    while (*link) {
      prev = *link;
      link = &prev->next;
    }
    n->prev = prev;
    *link = n;
    ++count_;
    return S_OK;
  }

  void drop(std::uint32_t b, Entry* e) noexcept {
    (e->prev ? e->prev->next : buckets_[b]) = e->next;
    if (e->next) e->next->prev = e->prev;
    if (e->key) {
      Entry** slot = &index_[slot_of(e->fingerprint)];
      while (*slot != e) slot = &(*slot)->indexNext;
      *slot = e->indexNext;
    }
    --count_;
    IUnknown* value = e->value;
    ISH_String* key = e->key;
    heap_delete(e);
    value->Release();
    if (key) key->Release();
  }

  // An enumerator of the values of the bucket's matching entries, in chain
  // order; E_FAIL when the bucket is empty.
  template <class Match>
  HRESULT collect(std::uint32_t b, Match match, ISH_EnumUnknown** out) noexcept {
    if (!buckets_[b]) {
      *out = nullptr;
      return E_FAIL;
    }
    std::uint32_t n = 0;
    for (Entry* e = buckets_[b]; e; e = e->next) n += match(e) ? 1 : 0;
    IUnknown** values = nullptr;
    if (n) {
      values = heap_array<IUnknown*>(n);
      if (!values) {
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
      std::uint32_t k = 0;
      for (Entry* e = buckets_[b]; e; e = e->next) {
        if (match(e)) values[k++] = e->value;
      }
    }
    HRESULT hr = make_enumerator(values, n, 0, out);
    if (values) KvHeap_free(values);
    return hr;
  }

  static HRESULT number_text(std::uint32_t number, ISH_String** out) noexcept {
    char16_t digits[11];
    char16_t* p = digits + 10;
    *p = 0;
    do {
      *--p = static_cast<char16_t>(u'0' + number % 10);
      number /= 10;
    } while (number);
    return CreateString(p, out);
  }

  HRESULT clone(DictionaryObject** out) noexcept {
    DictionaryObject* d = nullptr;
    HRESULT hr = create(bucketCount_, flags_, &d);
    for (std::uint32_t b = 0; hr >= 0 && b < bucketCount_; ++b) {
      for (Entry* e = buckets_[b]; hr >= 0 && e; e = e->next) {
        hr = e->key ? d->text_view()->Add(e->key, e->value) : d->number_view()->Add(e->number, e->value);
      }
    }
    if (hr < 0) {
      if (d) d->Release();
      *out = nullptr;
      return hr;
    }
    *out = d;
    return S_OK;
  }

  Entry** buckets_;
  std::uint32_t bucketCount_;
  Entry** index_;  // text entries by their fingerprint
  std::uint32_t indexMask_;
  std::uint32_t flags_;
  kvp::RefCount refs_;
  std::int32_t count_ = 0;
  std::uint32_t caseSensitive_;
};

HRESULT create_dictionary(std::uint32_t size, std::uint32_t flags, DictionaryObject** out) noexcept {
  if (size == 0) return E_INVALIDARG;
  return DictionaryObject::create(static_cast<std::uint64_t>(size) * 6 / 5, flags, out);
}

}  // namespace
}  // namespace kvshared::values

using kvshared::values::create_dictionary;
using kvshared::values::DictionaryObject;
using kvshared::values::kDefaultSize;

extern "C" {

KVSHARED_API kvp::HRESULT CreateStringDictionary(ISH_StringDictionary** out) {
  return CreateStringDictionaryWithFlags(kDefaultSize, 0, out);
}

KVSHARED_API kvp::HRESULT CreateStringDictionaryWithSize(std::uint32_t size, ISH_StringDictionary** out) {
  return CreateStringDictionaryWithFlags(size, 0, out);
}

KVSHARED_API kvp::HRESULT CreateStringDictionaryWithFlags(std::uint32_t size, std::uint32_t flags,
                                                          ISH_StringDictionary** out) {
  if (!out) return kvp::E_INVALIDARG;
  DictionaryObject* d = nullptr;
  kvp::HRESULT hr = create_dictionary(size, flags, &d);
  *out = d ? d->text_view() : nullptr;
  return hr;
}

KVSHARED_API kvp::HRESULT CreateUlongDictionary(ISH_UlongDictionary** out) {
  return CreateUlongDictionaryWithFlags(kDefaultSize, 0, out);
}

KVSHARED_API kvp::HRESULT CreateUlongDictionaryWithSize(std::uint32_t size, ISH_UlongDictionary** out) {
  return CreateUlongDictionaryWithFlags(size, 0, out);
}

KVSHARED_API kvp::HRESULT CreateUlongDictionaryWithFlags(std::uint32_t size, std::uint32_t flags,
                                                         ISH_UlongDictionary** out) {
  if (!out) return kvp::E_INVALIDARG;
  DictionaryObject* d = nullptr;
  kvp::HRESULT hr = create_dictionary(size, flags, &d);
  *out = d ? d->number_view() : nullptr;
  return hr;
}

}  // extern "C"

// The scalar value objects of generated components and their factories.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/render/realtext.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/ext/component/obptrlist.h"

namespace {

using kvvm::ext::kvi::answer;
using kvvm::ext::kvi::Counted;
using kvvm::ext::kvi::hand_out;

// Used where a null object takes in data: Held::from_blob, both fromText parsers and
// CreateKVIDateTime start from it. A time parsed into a null TimeObject therefore starts from a
// record whose year is 1900, while relativeTime and CreateKVITime start from plain zeros.
SHTime zero_record() {
  SHTime t{};
  t.year = 1900;  // a record made for a null value: zero with the year field 1900
  return t;
}

// ---- Strings ----------------------------------------------------------------------------

class StringObject final : public IKVIString, Counted {
 public:
  explicit StringObject(const char16_t* text) {
    // A null pointer leaves text_ disengaged, which is the null string. An empty text engages it,
    // so null and empty stay distinct and isNull tells them apart.
    if (text) text_ = std::u16string(text);
  }
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIString, static_cast<IKVIString*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  // Succeeds on a null string and hands back a null pointer, so callers check both the result and
  // the pointer, as text_of and compare do. The pointer is borrowed from text_: append, insert or
  // the end of the object can invalidate it.
  KVIRESULT getText(const char16_t** out) override {
    if (!out) return KVI_FAIL;
    *out = text_ ? text_->c_str() : nullptr;
    return KVI_OK;
  }
  KVIRESULT getLength(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = text_ ? static_cast<std::int32_t>(text_->size()) : 0;
    return KVI_OK;
  }
  KVIRESULT charAt(std::int32_t index, char16_t* out) override {
    if (!out || !text_ || index < 0 || static_cast<std::size_t>(index) >= text_->size()) return KVI_FAIL;
    *out = (*text_)[static_cast<std::size_t>(index)];
    return KVI_OK;
  }
  // A null argument counts as nothing to add and succeeds. Appending "ab" to a null string makes
  // it "ab".
  KVIRESULT append(IKVIString* other) override {
    if (!other) return KVI_OK;
    // A copy is taken before text_ changes, so a string can be appended to itself.
    const std::u16string more = text_of(other);
    // Without this early return, adding empty text to a null string would turn it into an empty,
    // non-null one.
    if (more.empty() && (!text_ || text_->empty())) return KVI_OK;
    text_ = text_.value_or(u"") + more;
    return KVI_OK;
  }
  KVIRESULT insert(std::int32_t index, IKVIString* other) override {
    // The index must name an existing character, so the end position is refused: in "abc", 2 is
    // the highest index accepted. An empty string accepts none; text is added at the end with
    // append.
    if (!text_ || index < 0 || static_cast<std::size_t>(index) >= text_->size()) return KVI_FAIL;
    if (other) text_->insert(static_cast<std::size_t>(index), text_of(other));
    return KVI_OK;
  }
  // Takes the half-open range from start up to but not including end: on "abcd", start 1 and end 3
  // give "bc". An empty range is refused, so a success yields at least one character.
  KVIRESULT substring(std::int32_t start, std::int32_t end, IKVIString** out) override {
    if (!out || !text_) return KVI_FAIL;
    const auto n = static_cast<std::int32_t>(text_->size());
    if (start < 0 || start >= n || end > n || end <= start) return KVI_FAIL;
    const std::u16string part = text_->substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    return CreateKVIString(part.c_str(), out);
  }
  KVIRESULT copy(IKVIString** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) StringObject(*this), out);
  }
  KVIRESULT isNull(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = text_ ? 0 : 1;
    return KVI_OK;
  }
  // Orders by UTF-16 code units, with no locale rules, and reduces the result to -1, 0 or 1. A
  // null string on either side has no order and fails.
  KVIRESULT compare(IKVIString* other, std::int32_t* out) override {
    const char16_t* theirs = nullptr;
    if (!out || !other || !text_ || other->getText(&theirs) < 0 || !theirs) return KVI_FAIL;
    const int c = text_->compare(theirs);
    *out = c < 0 ? -1 : c > 0 ? 1 : 0;
    return KVI_OK;
  }

 private:
  // Counted is default-constructed instead of copied, so the duplicate starts its own reference
  // count and does not inherit the holders of the source.
  StringObject(const StringObject& from) : IKVIString(), Counted(), text_(from.text_) {}
  ~StringObject() = default;
  // Flattens a missing object, a failed call and a null string to empty text. Append and insert
  // can then treat them alike.
  static std::u16string text_of(IKVIString* s) {
    const char16_t* t = nullptr;
    return s && s->getText(&t) >= 0 && t ? std::u16string(t) : std::u16string();
  }
  // Disengaged means the null string; engaged but empty means a real string of length 0. Methods
  // that need text test this before they dereference it.
  std::optional<std::u16string> text_;
};

// An ordered collection that owns one reference for each entry it holds. The walking methods take
// no position, so the place in the list is kept in items_ and two callers walking the same object
// disturb each other.
class StringListObject final : public IKVIStringList, Counted {
 public:
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIStringList, static_cast<IKVIStringList*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT add(IKVIString* s) override {
    // The reference is taken after the append has succeeded, so a failed add leaves the count of
    // the string untouched. Adding the same string twice takes two references.
    if (!s || items_.append(s) < 0) return KVI_FAIL;
    s->addRef();
    return KVI_OK;
  }
  KVIRESULT remove(IKVIString* s) override {
    // The reference is given up just when an entry was really removed. Releasing a string that was
    // not in the list would take away a reference owned by someone else.
    if (!s || !items_.remove(s)) return KVI_FAIL;
    s->release();
    return KVI_OK;
  }
  KVIRESULT count(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = static_cast<std::int32_t>(items_.count());
    return KVI_OK;
  }
  KVIRESULT first(IKVIString** out) override { return handed(items_.first(), out); }
  KVIRESULT next(IKVIString** out) override { return handed(items_.next(), out); }
  KVIRESULT last(IKVIString** out) override { return handed(items_.firstNode(), out); }
  KVIRESULT previous(IKVIString** out) override { return handed(items_.nextNode(), out); }

 private:
  ~StringListObject() {
    // Gives back the references still held, one per entry, so strings that other holders keep live
    // on after the list is gone.
    for (void* s = items_.first(); s; s = items_.next()) static_cast<IKVIString*>(s)->release();
  }
  // Each item leaves with an extra reference that the caller must release. A null item, such as
  // the one that ends a walk, becomes KVI_FAIL with the output untouched, so a caller loops until
  // failure.
  static KVIRESULT handed(void* item, IKVIString** out) {
    if (!out || !item) return KVI_FAIL;
    *out = static_cast<IKVIString*>(item);
    (*out)->addRef();
    return KVI_OK;
  }
  ObPtrList items_;
};

// ---- Blobs ------------------------------------------------------------------------------

class BlobObject final : public IKVIBlob, public IKVIBlobRecord, Counted {
 public:
  // A length-prefixed block: the count, the bytes, one zero byte.
  BlobObject(std::int32_t count, const void* bytes) {
    const std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    // Three data bytes need 4 + 3 + 1 = 8 bytes. A count of 0 still gives a block of 5, so an
    // empty blob is never mistaken for the null blob, whose block has no bytes at all.
    block_.assign(sizeof n + n + 1, 0);
    std::memcpy(block_.data(), &n, sizeof n);
    // With a count but no source bytes the data stays zero from the assign above, which makes a
    // zero-filled blob of that size.
    if (bytes && n) std::memcpy(block_.data() + sizeof n, bytes, n);
  }
  BlobObject() = default;  // the null blob

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIBlob, static_cast<IKVIBlob*>(this)},
                             {&IID_IKVIBlobRecord, static_cast<IKVIBlobRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  // Fails on the null blob, unlike StringObject::getLength, which reports 0 for a null string.
  KVIRESULT getLength(std::int32_t* out) override {
    if (!out || block_.empty()) return KVI_FAIL;
    *out = static_cast<std::int32_t>(length());
    return KVI_OK;
  }
  // Points past the length prefix into block_. The memory belongs to this object, and writes
  // through the pointer change the blob.
  KVIRESULT getData(void** out) override {
    if (!out || block_.empty()) return KVI_FAIL;
    *out = block_.data() + sizeof(std::uint32_t);
    return KVI_OK;
  }
  // Overwrites bytes in place from the whole of the other blob and never grows this one. At offset
  // 6 of an 8-byte blob, 2 bytes fit and 3 are refused.
  KVIRESULT write(std::int32_t offset, IKVIBlob* other) override {
    std::int32_t n = 0;
    void* data = nullptr;
    if (!other || block_.empty() || offset < 0 || other->getLength(&n) < 0 || other->getData(&data) < 0) {
      return KVI_FAIL;
    }
    // The sum is formed in 64 bits so it cannot wrap round. A negative n becomes a value above the
    // largest length a block can have and fails here too.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint32_t>(n) > length()) return KVI_FAIL;
    // The other blob may be this same object, so source and target can overlap; memcpy would not
    // allow that.
    std::memmove(block_.data() + sizeof(std::uint32_t) + offset, data, static_cast<std::size_t>(n));
    return KVI_OK;
  }
  // The result is an independent copy, so later writes to either blob do not show in the other. A
  // length of 0 is allowed, even at the very end, and gives an empty blob that is not null.
  KVIRESULT subBlob(std::int32_t offset, std::int32_t n, IKVIBlob** out) override {
    if (!out || block_.empty() || offset < 0 || n < 0 ||
        static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(n) > length()) {
      return KVI_FAIL;
    }
    return CreateKVIBlob(n, block_.data() + sizeof(std::uint32_t) + offset, out);
  }
  KVIRESULT copy(IKVIBlob** out) override {
    if (!out) return KVI_FAIL;
    auto* made = new (std::nothrow) BlobObject();
    // Copying the block whole keeps the null state: an empty vector stays empty. Going through the
    // count constructor would turn a null blob into a zero-length one.
    if (made) made->block_ = block_;
    return hand_out(made, out);
  }
  KVIRESULT isNull(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = block_.empty() ? 1 : 0;
    return KVI_OK;
  }
  // Hands out the block from its length prefix on, the same layout CreateKVIBlobRuntime reads,
  // where getData skips the prefix. The null blob succeeds with a null pointer.
  KVIRESULT getRecord(void** out) override {
    if (!out) return KVI_FAIL;
    *out = block_.empty() ? nullptr : block_.data();
    return KVI_OK;
  }

 private:
  ~BlobObject() = default;
  // Read by memcpy because the prefix is stored as raw bytes. The null blob counts as 0.
  std::uint32_t length() const {
    std::uint32_t n = 0;
    if (!block_.empty()) std::memcpy(&n, block_.data(), sizeof n);
    return n;
  }
  std::vector<unsigned char> block_;
};

// The bytes of a blob of at least `size` bytes, else null.
const void* blob_bytes(IKVIBlob* blob, std::size_t size) {
  std::int32_t n = 0;
  void* data = nullptr;
  // The sign of n is tested before the cast, since a negative length would become a huge size and
  // pass the comparison. Longer blobs are accepted and their extra bytes ignored by from_blob.
  if (!blob || blob->getLength(&n) < 0 || n < 0 || static_cast<std::size_t>(n) < size || blob->getData(&data) < 0) {
    return nullptr;
  }
  return data;
}

// A value held as a record, or none (the null value).
template <typename Record>
class Held {
 public:
  std::optional<Record> value;
  // Gives a place to write to, first filling a null value with fresh. After this call the value is
  // no longer null, so callers check their input before it.
  Record& made(const Record& fresh) {
    if (!value) value = fresh;
    return *value;
  }
  // The pointer leads into the held value itself: writes through it change the object, and it is
  // valid no longer than the object. A null value gives a null pointer and still succeeds.
  KVIRESULT record(Record** out) {
    if (!out) return KVI_FAIL;
    *out = value ? &*value : nullptr;
    return KVI_OK;
  }
  KVIRESULT is_null(std::int32_t* out) const {
    if (!out) return KVI_FAIL;
    *out = value ? 0 : 1;
    return KVI_OK;
  }
  KVIRESULT to_blob(IKVIBlob** out) const {
    if (!out) return KVI_FAIL;
    // The blob holds the raw memory of the record, in the layout of this build. A null value gives
    // a zero-length blob, which from_blob refuses as too short for a record.
    return value ? CreateKVIBlob(sizeof(Record), &*value, out) : CreateKVIBlob(0, nullptr, out);
  }
  KVIRESULT from_blob(IKVIBlob* blob, const Record& fresh) {
    const void* bytes = blob_bytes(blob, sizeof(Record));
    // Leaving before made runs keeps a null value null and an old value unchanged when the blob is
    // missing or too short.
    if (!bytes) return KVI_FAIL;
    std::memcpy(&made(fresh), bytes, sizeof(Record));
    return KVI_OK;
  }
};

// The record behind another object's record interface, or null.
template <typename RecordFace, typename Record>
bool record_of(IKVIUnknown* object, const KVIID& iid, std::optional<Record>* out) {
  // The result tells whether the object could be asked, not whether it had a value. A null value
  // returns true and leaves out empty, so comparing methods also test theirs, while
  // CreateKVIDateTime accepts the empty case.
  void* face = nullptr;
  if (!object || object->queryInterface(iid, &face) < 0 || !face) return false;
  auto* r = static_cast<RecordFace*>(face);
  Record* record = nullptr;
  const bool ok = r->getRecord(&record) >= 0;
  // The record lives inside the other object, so it is copied before the release below, which may
  // end that object.
  if (ok && record) *out = *record;
  r->release();
  return ok;
}

std::int32_t sign(std::int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// ---- Dates and times ------------------------------------------------------------------------

class DateObject final : public IKVIDate, public IKVIDateBinary, public IKVIDateText, public IKVIDateRecord, Counted {
 public:
  // The whole SHTime is kept, including time fields that came along from CreateKVIDateToday or
  // DateTimeObject::getDate. Comparison ignores them, but toBlob and getRecord pass them on.
  explicit DateObject(std::optional<SHTime> value) { held_.value = value; }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IKVIDate, static_cast<IKVIDate*>(this)}, {&IID_IKVIDateBinary, static_cast<IKVIDateBinary*>(this)},
                   {&IID_IKVIDateText, static_cast<IKVIDateText*>(this)},
                   {&IID_IKVIDateRecord, static_cast<IKVIDateRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  // A null date fails here, whereas getMonth, getDay and getDayOfWeek report 0 with success for
  // it.
  KVIRESULT getYear(std::int16_t* out) override {
    if (!out || !held_.value) return KVI_FAIL;
    *out = held_.value->year;
    return KVI_OK;
  }
  KVIRESULT getMonth(std::int32_t* out) override { return field(out, held_.value ? held_.value->month : 0); }
  KVIRESULT getDay(std::int32_t* out) override { return field(out, held_.value ? held_.value->day : 0); }
  KVIRESULT getDayOfWeek(std::int32_t* out) override {
    return field(out, held_.value ? shdtDayOfWeek(&*held_.value) : 0);
  }
  KVIRESULT daysAfter(IKVIDate* other, std::int32_t* out) override {
    std::optional<SHTime> theirs;
    if (!out || !held_.value || !record_of<IKVIDateRecord>(other, IID_IKVIDateRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    *out = shdtDiffDate(&*held_.value, &*theirs);
    return KVI_OK;
  }
  KVIRESULT relativeDate(std::int32_t days, IKVIDate** out) override {
    if (!out || !held_.value) return KVI_FAIL;
    SHTime moved{};
    shdtRelativeDate(&moved, &*held_.value, days);
    return hand_out(new (std::nothrow) DateObject(moved), out);
  }
  KVIRESULT copy(IKVIDate** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) DateObject(held_.value), out);
  }
  KVIRESULT isNull(std::int32_t* out) override { return held_.is_null(out); }
  KVIRESULT compare(IKVIDate* other, std::int32_t* out) override {
    std::optional<SHTime> theirs;
    if (!out || !held_.value || !record_of<IKVIDateRecord>(other, IID_IKVIDateRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    *out = compare_dates(*held_.value, *theirs);
    return KVI_OK;
  }
  KVIRESULT toBlob(IKVIBlob** out) override { return held_.to_blob(out); }
  KVIRESULT fromBlob(IKVIBlob* blob) override { return held_.from_blob(blob, zero_record()); }
  KVIRESULT toText(IKVIString**) override { return KVI_FAIL; }
  KVIRESULT fromText(IKVIString* text) override { return parse(text, 2); }
  KVIRESULT dayName(IKVIString** out) override {
    char16_t name[60] = {};
    if (!out || !held_.value || !shdtDayName(static_cast<std::int16_t>(shdtDayOfWeek(&*held_.value)), name)) {
      return KVI_FAIL;
    }
    return CreateKVIString(name, out);
  }
  KVIRESULT getRecord(SHTime** out) override { return held_.record(out); }

  // Returns the difference of the first field that differs, so just the sign has a fixed meaning:
  // 2024 against 2020 gives 4. It is static and public because DateTimeObject::compare uses it as
  // well.
  static std::int32_t compare_dates(const SHTime& a, const SHTime& b) {
    if (a.year != b.year) return a.year - b.year;
    if (a.month != b.month) return a.month - b.month;
    return a.day - b.day;
  }

 private:
  ~DateObject() = default;
  static KVIRESULT field(std::int32_t* out, std::int32_t value) {
    if (!out) return KVI_FAIL;
    *out = value;
    return KVI_OK;
  }
  KVIRESULT parse(IKVIString* text, int kind) {
    const char16_t* t = nullptr;
    if (!text || text->getText(&t) < 0 || !t) return KVI_FAIL;
    // Parsing works on a copy, so text that is refused leaves the held date, or the null state, as
    // it was.
    SHTime parsed = held_.value.value_or(zero_record());
    if (shdtParse(&parsed, t, kind) != SHDT_OK) return KVI_FAIL;
    held_.value = parsed;
    return KVI_OK;
  }
  Held<SHTime> held_;
};

// A time of day kept in a full SHTime record whose date fields take no part in comparison. The
// binary and text ids are answered with the IKVITime pointer, as the class has no separate bases
// for them.
class TimeObject final : public IKVITime, public IKVITimeRecord, Counted {
 public:
  explicit TimeObject(std::optional<SHTime> value) { held_.value = value; }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IKVITime, static_cast<IKVITime*>(this)}, {&IID_IKVITimeBinary, static_cast<IKVITime*>(this)},
                   {&IID_IKVITimeText, static_cast<IKVITime*>(this)},
                   {&IID_IKVITimeRecord, static_cast<IKVITimeRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT getHour(std::int32_t* out) override { return field(out, &SHTime::hour); }
  KVIRESULT getMinute(std::int32_t* out) override { return field(out, &SHTime::minute); }
  KVIRESULT getSecond(std::int32_t* out) override { return field(out, &SHTime::second); }
  KVIRESULT secondsAfter(IKVITime* other, std::int32_t* out) override {
    std::optional<SHTime> theirs;
    if (!out || !held_.value || !record_of<IKVITimeRecord>(other, IID_IKVITimeRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    *out = shdtDiffTime(&*held_.value, &*theirs);
    return KVI_OK;
  }
  KVIRESULT relativeTime(std::int32_t seconds, IKVITime** out) override {
    if (!out || !held_.value) return KVI_FAIL;
    const SHTime& t = *held_.value;
    // The first operand is 64 bits wide, so the whole sum is, and a large shift in either
    // direction cannot overflow.
    std::int64_t at = std::int64_t{t.hour} * 3600 + t.minute * 60 + t.second + seconds;
    // The result stops at the ends of the day and does not wrap past midnight: 23:59:30 plus 60
    // seconds is 86430, which is cut to 86399 and gives 23:59:59.
    at = std::clamp<std::int64_t>(at, 0, 86399);
    SHTime moved{};
    // For 01:00:00 plus 125 seconds, at is 3725: 3725 / 3600 is hour 1, 3725 / 60 % 60 is minute 2
    // and 3725 % 60 is second 5. Microseconds are not carried over.
    moved.hour = static_cast<std::uint8_t>(at / 3600);
    moved.minute = static_cast<std::uint8_t>(at / 60 % 60);
    moved.second = static_cast<std::uint8_t>(at % 60);
    return hand_out(new (std::nothrow) TimeObject(moved), out);
  }
  KVIRESULT copy(IKVITime** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) TimeObject(held_.value), out);
  }
  KVIRESULT isNull(std::int32_t* out) override { return held_.is_null(out); }
  KVIRESULT compare(IKVITime* other, std::int32_t* out) override {
    std::optional<SHTime> theirs;
    if (!out || !held_.value || !record_of<IKVITimeRecord>(other, IID_IKVITimeRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    *out = compare_times(*held_.value, *theirs);
    return KVI_OK;
  }
  KVIRESULT toBlob(IKVIBlob** out) override { return held_.to_blob(out); }
  KVIRESULT fromBlob(IKVIBlob* blob) override { return held_.from_blob(blob, zero_record()); }
  KVIRESULT toText(IKVIString**) override { return KVI_FAIL; }
  KVIRESULT fromText(IKVIString* text) override {
    const char16_t* t = nullptr;
    if (!text || text->getText(&t) < 0 || !t) return KVI_FAIL;
    SHTime parsed = held_.value.value_or(zero_record());
    if (shdtParse(&parsed, t, 3) != SHDT_OK) return KVI_FAIL;
    held_.value = parsed;
    return KVI_OK;
  }
  KVIRESULT getRecord(SHTime** out) override { return held_.record(out); }

  // Hours, minutes and seconds give their plain difference, so 10:00 against 08:30 gives 2.
  // Microseconds count just when all three are equal, and are reduced to -1, 0 or 1.
  static std::int32_t compare_times(const SHTime& a, const SHTime& b) {
    if (a.hour != b.hour) return a.hour - b.hour;
    if (a.minute != b.minute) return a.minute - b.minute;
    if (a.second != b.second) return a.second - b.second;
    return sign(a.microseconds - b.microseconds);
  }

 private:
  ~TimeObject() = default;
  // The member pointer lets the three getters share one null check.
  KVIRESULT field(std::int32_t* out, std::uint8_t SHTime::*member) {
    if (!out || !held_.value) return KVI_FAIL;
    *out = (*held_.value).*member;
    return KVI_OK;
  }
  Held<SHTime> held_;
};

// Date and time in one record, compared with the static helpers of DateObject and TimeObject.
// Splitting it hands the full record to the new object, so a null value splits into a null date
// and a null time.
class DateTimeObject final : public IKVIDateTime,
                             public IKVIDateTimeBinary,
                             public IKVIDateTimeText,
                             public IKVIDateTimeRecord,
                             Counted {
 public:
  explicit DateTimeObject(std::optional<SHTime> value) { held_.value = value; }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IKVIDateTime, static_cast<IKVIDateTime*>(this)},
                   {&IID_IKVIDateTimeBinary, static_cast<IKVIDateTimeBinary*>(this)},
                   {&IID_IKVIDateTimeText, static_cast<IKVIDateTimeText*>(this)},
                   {&IID_IKVIDateTimeRecord, static_cast<IKVIDateTimeRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT getDate(IKVIDate** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) DateObject(held_.value), out);
  }
  KVIRESULT getTime(IKVITime** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) TimeObject(held_.value), out);
  }
  KVIRESULT copy(IKVIDateTime** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) DateTimeObject(held_.value), out);
  }
  KVIRESULT isNull(std::int32_t* out) override { return held_.is_null(out); }
  KVIRESULT compare(IKVIDateTime* other, std::int32_t* out) override {
    std::optional<SHTime> theirs;
    if (!out || !held_.value || !record_of<IKVIDateTimeRecord>(other, IID_IKVIDateTimeRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    // The date decides first; the time is looked at when year, month and day are all equal.
    const std::int32_t byDate = DateObject::compare_dates(*held_.value, *theirs);
    *out = byDate ? byDate : TimeObject::compare_times(*held_.value, *theirs);
    return KVI_OK;
  }
  KVIRESULT toBlob(IKVIBlob** out) override { return held_.to_blob(out); }
  KVIRESULT fromBlob(IKVIBlob* blob) override { return held_.from_blob(blob, zero_record()); }
  // The text of the fields (year field, month field, day, hour, minute, second).
  KVIRESULT toText(IKVIString** out) override {
    if (!out) return KVI_FAIL;
    // A null value gives this literal as an ordinary string, so isNull on the resulting string
    // reports 0.
    if (!held_.value) return CreateKVIString(u"(Null)", out);
    const SHTime& t = *held_.value;
    // Fields are written without leading zeros and without microseconds, as in 2024/3/5 7:4:9.
    const std::string s = std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
                          std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
    // The text is plain ASCII, so widening it char by char gives correct UTF-16.
    return CreateKVIString(std::u16string(s.begin(), s.end()).c_str(), out);
  }
  KVIRESULT fromText(IKVIString*) override { return KVI_FAIL; }
  KVIRESULT getRecord(SHTime** out) override { return held_.record(out); }

 private:
  ~DateTimeObject() = default;
  Held<SHTime> held_;
};

// ---- Decimals -----------------------------------------------------------------------------

// Zero with two fraction digits.
SHDEC zero_decimal() {
  SHDEC d{};
  d.scale = 2;
  return d;
}

// A decimal that may be null. Arithmetic stays with the sh functions; this class adds the null
// state and the interfaces around one SHDEC.
class DecimalObject final : public IKVIDecimal,
                            public IKVIDecimalBinary,
                            public IKVIDecimalText,
                            public IKVIDecimalRecord,
                            Counted {
 public:
  explicit DecimalObject(std::optional<SHDEC> value) { held_.value = value; }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IKVIDecimal, static_cast<IKVIDecimal*>(this)},
                   {&IID_IKVIDecimalBinary, static_cast<IKVIDecimalBinary*>(this)},
                   {&IID_IKVIDecimalText, static_cast<IKVIDecimalText*>(this)},
                   {&IID_IKVIDecimalRecord, static_cast<IKVIDecimalRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT copy(IKVIDecimal** out) override {
    if (!out) return KVI_FAIL;
    return hand_out(new (std::nothrow) DecimalObject(held_.value), out);
  }
  KVIRESULT isNull(std::int32_t* out) override { return held_.is_null(out); }
  KVIRESULT compare(IKVIDecimal* other, std::int32_t* out) override {
    std::optional<SHDEC> theirs;
    if (!out || !held_.value || !record_of<IKVIDecimalRecord>(other, IID_IKVIDecimalRecord, &theirs) || !theirs) {
      return KVI_FAIL;
    }
    *out = shCompareDec(&*held_.value, &*theirs);
    return KVI_OK;
  }
  KVIRESULT toDouble(double* out) override {
    if (!out || !held_.value) return KVI_FAIL;
    shDecToDouble(out, &*held_.value);
    return KVI_OK;
  }
  KVIRESULT fromDouble(double value) override {
    // A null decimal becomes a value here, because made creates the record that the conversion
    // then writes into.
    shDoubleToDec(&held_.made(SHDEC{}), &value);
    return KVI_OK;
  }
  KVIRESULT toBlob(IKVIBlob** out) override { return held_.to_blob(out); }
  KVIRESULT fromBlob(IKVIBlob* blob) override { return held_.from_blob(blob, SHDEC{}); }
  KVIRESULT toText(IKVIString**) override { return KVI_FAIL; }
  // The decimal of a valid number of the locale; any other text fails and
  // leaves the value as it was.
  KVIRESULT fromText(IKVIString* text) override {
    const char16_t* t = nullptr;
    if (!text || text->getText(&t) < 0 || !t) return KVI_FAIL;
    const std::u16string given(t);
    // At most 99 characters are accepted, and validity is checked before the text is normalised.
    if (given.size() >= 100 || !shIsValidReal(given.c_str())) return KVI_FAIL;
    // Room for the given length plus the terminator, so the normalised form must not be longer
    // than the input.
    std::u16string normal(given.size() + 1, u'\0');
    shNormalizeReal(normal.data(), given.c_str());
    SHDEC d = zero_decimal();
    if (!shAsciiToDec(&d, normal.c_str())) return KVI_FAIL;
    held_.value = d;
    return KVI_OK;
  }
  KVIRESULT getRecord(SHDEC** out) override { return held_.record(out); }

 private:
  ~DecimalObject() = default;
  Held<SHDEC> held_;
};

// Hands out the record interface of a new object.
template <typename RecordFace, typename Object, typename Value>
KVIRESULT runtime_object(Value value, RecordFace** out) {
  if (!out) return KVI_FAIL;
  // The cast is needed because the record interface is one of several bases and may sit at another
  // address in the object. A null from a failed allocation stays null through the cast.
  return hand_out(static_cast<RecordFace*>(new (std::nothrow) Object(value)), out);
}

// Turns the pointer convention of the runtime factories, where null means the null value, into the
// optional that the constructors take. The record is copied, so the caller keeps its own.
template <typename T>
std::optional<T> maybe(const T* p) {
  return p ? std::optional<T>(*p) : std::nullopt;
}

}  // namespace

extern "C" {

// A null text is no error: it creates an object that holds the null string. The caller's text is
// copied.
KVIRESULT CreateKVIString(const char16_t* text, IKVIString** out) {
  if (!out) return KVI_FAIL;
  return hand_out(new (std::nothrow) StringObject(text), out);
}

KVIRESULT CreateKVIStringList(IKVIStringList** out) {
  if (!out) return KVI_FAIL;
  return hand_out(new (std::nothrow) StringListObject(), out);
}

// The fields are stored as given, so the caller must supply a real date. The time fields stay
// zero.
KVIRESULT CreateKVIDate(std::int16_t year, std::uint8_t month, std::uint8_t day, IKVIDate** out) {
  if (!out) return KVI_FAIL;
  SHTime t{};
  t.year = year;
  t.month = month;
  t.day = day;
  return hand_out(new (std::nothrow) DateObject(t), out);
}

// The current time of day stays in the record behind the date and can be seen through getRecord or
// toBlob.
KVIRESULT CreateKVIDateToday(IKVIDate** out) {
  if (!out) return KVI_FAIL;
  SHTime now{};
  shdtNow(&now);
  return hand_out(new (std::nothrow) DateObject(now), out);
}

KVIRESULT CreateKVIDateRuntime(const SHTime* record, IKVIDateRecord** out) {
  return runtime_object<IKVIDateRecord, DateObject>(maybe(record), out);
}

KVIRESULT CreateKVITime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, IKVITime** out) {
  if (!out) return KVI_FAIL;
  SHTime t{};
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return hand_out(new (std::nothrow) TimeObject(t), out);
}

KVIRESULT CreateKVITimeNow(IKVITime** out) {
  if (!out) return KVI_FAIL;
  SHTime now{};
  shdtNow(&now);
  return hand_out(new (std::nothrow) TimeObject(now), out);
}

KVIRESULT CreateKVITimeRuntime(const SHTime* record, IKVITimeRecord** out) {
  return runtime_object<IKVITimeRecord, TimeObject>(maybe(record), out);
}

// Both objects must be present and offer their record interface, but either may hold a null value.
// A null date leaves year 1900 with month and day 0, a null time leaves midnight, and the result
// is non-null even when both are null.
KVIRESULT CreateKVIDateTime(IKVIDate* date, IKVITime* time, IKVIDateTime** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  std::optional<SHTime> d, t;
  if (!record_of<IKVIDateRecord>(date, IID_IKVIDateRecord, &d) ||
      !record_of<IKVITimeRecord>(time, IID_IKVITimeRecord, &t)) {
    return KVI_FAIL;
  }
  SHTime r = zero_record();
  if (d) {
    r.year = d->year;
    r.month = d->month;
    r.day = d->day;
  }
  if (t) {
    r.hour = t->hour;
    r.minute = t->minute;
    r.second = t->second;
    r.microseconds = t->microseconds;
  }
  return hand_out(new (std::nothrow) DateTimeObject(r), out);
}

KVIRESULT CreateKVIDateTimeRuntime(const SHTime* record, IKVIDateTimeRecord** out) {
  return runtime_object<IKVIDateTimeRecord, DateTimeObject>(maybe(record), out);
}

// Starts as null; fromDouble, fromText or fromBlob gives it a value.
KVIRESULT CreateKVIDecimal(IKVIDecimal** out) {
  if (!out) return KVI_FAIL;
  return hand_out(new (std::nothrow) DecimalObject(std::nullopt), out);
}

KVIRESULT CreateKVIDecimalRuntime(const SHDEC* value, IKVIDecimalRecord** out) {
  return runtime_object<IKVIDecimalRecord, DecimalObject>(maybe(value), out);
}

// A count of 0 makes an empty blob and null bytes make a zero-filled one. This function cannot
// produce the null blob, which comes from CreateKVIBlobRuntime with a null block.
KVIRESULT CreateKVIBlob(std::int32_t count, const void* bytes, IKVIBlob** out) {
  if (!out) return KVI_FAIL;
  if (count < 0) {
    *out = nullptr;
    return KVI_FAIL;
  }
  return hand_out(new (std::nothrow) BlobObject(count, bytes), out);
}

KVIRESULT CreateKVIBlobRuntime(const void* block, IKVIBlobRecord** out) {
  if (!out) return KVI_FAIL;
  BlobObject* made = nullptr;
  if (block) {
    std::uint32_t n = 0;
    // The prefix is copied out because the block need not be aligned for a 32-bit read. The caller
    // must provide that many bytes after it, as they are all copied.
    std::memcpy(&n, block, sizeof n);
    made = new (std::nothrow) BlobObject(static_cast<std::int32_t>(n), static_cast<const unsigned char*>(block) + sizeof n);
  } else {
    made = new (std::nothrow) BlobObject();
  }
  return hand_out(static_cast<IKVIBlobRecord*>(made), out);
}

}  // extern "C"

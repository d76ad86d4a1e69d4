// The value objects of generated components and the identifier utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"

namespace {

using kvitest::Ref;

// Each UTF-16 unit is cut to one char, so only ASCII text comes through whole, which is enough for
// the failure messages. A null pointer gives an empty string.
std::string utf8(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

// A null object, a failed getText and a null text all give the marker <null>, so a failed step
// shows up as a mismatch instead of a crash.
std::u16string text(IKVIString* s) {
  const char16_t* t = nullptr;
  return s && s->getText(&t) == 0 && t ? std::u16string(t) : std::u16string(u"<null>");
}

// Callers pass str(...).p straight into a call. That is valid because the temporary Ref lives
// until the end of the full expression, but the raw pointer must not be kept beyond it.
Ref<IKVIString> str(const char16_t* t) {
  Ref<IKVIString> s;
  EXPECT_EQ(CreateKVIString(t, s.out()), KVI_OK);
  return s;
}

TEST(KviStrings, EditsAndTheirBounds) {
  Ref<IKVIString> abc = str(u"abc");
  // From start up to the end, which may be the length; null: refused.
  struct Range {
    // The end is exclusive: 1 to 3 of "abc" gives "bc". Empty ranges such as 1 to 1 are refused
    // and do not give an empty string.
    std::int32_t start, end;
    const char16_t* part;
  } ranges[] = {{0, 2, u"ab"}, {0, 3, u"abc"}, {1, 3, u"bc"}, {2, 3, u"c"},
                {0, 4, nullptr}, {3, 3, nullptr}, {1, 1, nullptr}, {-1, 2, nullptr}};
  // An address that is never dereferenced. Unlike null, it shows whether a refused substring wrote
  // anything at all to the out pointer.
  IKVIString* const untouched = reinterpret_cast<IKVIString*>(std::uintptr_t{1});
  for (const Range& r : ranges) {
    IKVIString* part = untouched;
    if (!r.part) {
      EXPECT_EQ(abc->substring(r.start, r.end, &part), KVI_FAIL) << r.start << ".." << r.end;
      EXPECT_EQ(part, untouched);
      continue;
    }
    ASSERT_EQ(abc->substring(r.start, r.end, &part), KVI_OK) << r.start << ".." << r.end;
    EXPECT_EQ(text(part), r.part);
    // The part arrives in a raw pointer with a reference of its own, and no Ref is there to give
    // it back.
    part->release();
  }
  EXPECT_EQ(abc->insert(1, str(u"XY").p), KVI_OK);
  EXPECT_EQ(text(abc.p), u"aXYbc");
  // Position 5 is the length of "aXYbc". Insert refuses it, so text cannot be added at the end
  // this way. charAt has the same limit: 4 is the last index.
  EXPECT_EQ(abc->insert(5, str(u"Z").p), KVI_FAIL);
  char16_t c = 0;
  EXPECT_EQ(abc->charAt(4, &c), KVI_OK);
  EXPECT_EQ(c, u'c');
  EXPECT_EQ(abc->charAt(5, &c), KVI_FAIL);

  Ref<IKVIString> none = str(nullptr);
  std::int32_t isNull = 0;
  // Appending goes by whether either side is null: null and null stay null, while null and "b"
  // become plain "b".
  EXPECT_EQ(none->append(str(nullptr).p), KVI_OK);
  none->isNull(&isNull);
  EXPECT_EQ(isNull, 1) << "null and null stay null";
  EXPECT_EQ(none->append(str(u"b").p), KVI_OK);
  EXPECT_EQ(text(none.p), u"b");
  std::int32_t order = 0;
  EXPECT_EQ(none->compare(str(u"c").p, &order), KVI_OK);
  // Only the sign of the order is relied on, not its size.
  EXPECT_LT(order, 0);
  EXPECT_EQ(none->compare(str(nullptr).p, &order), KVI_FAIL);

  // The base identifier answers the first table; an unknown one touches nothing.
  void* face = nullptr;
  ASSERT_EQ(abc->queryInterface(IID_IKVIUnknown, &face), KVI_OK);
  EXPECT_EQ(face, static_cast<void*>(abc.p));
  // This gives back the reference that queryInterface added. The returned count of 1 is the one
  // abc still holds.
  EXPECT_EQ(static_cast<IKVIString*>(face)->release(), 1u);
  // The address of order serves as a marker: a refused query must leave the pointer alone and not
  // even clear it.
  face = &order;
  EXPECT_EQ(abc->queryInterface(IID_IKVIDate, &face), KVI_FAIL);
  EXPECT_EQ(face, &order);
}

TEST(KviStrings, ListsWalkBothWaysAndHoldTheirStrings) {
  Ref<IKVIStringList> list;
  ASSERT_EQ(CreateKVIStringList(list.out()), KVI_OK);
  Ref<IKVIString> a = str(u"a"), b = str(u"b"), c = str(u"c");
  for (IKVIString* s : {a.p, b.p, c.p}) ASSERT_EQ(list->add(s), KVI_OK);
  EXPECT_EQ(list->add(nullptr), KVI_FAIL);
  std::u16string walked;
  Ref<IKVIString> item;
  // Every successful step hands out a reference, which the body releases. Clearing the pointer as
  // well keeps the Ref from holding an object whose reference it has already given up.
  for (KVIRESULT r = list->first(item.out()); r == KVI_OK; r = list->next(item.out())) {
    walked += text(item.p);
    item.p->release();
    item.p = nullptr;
  }
  // The walk back from the last item adds to the same string, so "abc" followed by "cba" gives
  // "abccba".
  for (KVIRESULT r = list->last(item.out()); r == KVI_OK; r = list->previous(item.out())) {
    walked += text(item.p);
    item.p->release();
    item.p = nullptr;
  }
  EXPECT_EQ(walked, u"abccba");
  EXPECT_EQ(list->remove(b.p), KVI_OK);
  // The first removal took the only entry for b, so a second one finds nothing and fails. The
  // entries a and c remain.
  EXPECT_EQ(list->remove(b.p), KVI_FAIL);
  std::int32_t n = 0;
  list->count(&n);
  EXPECT_EQ(n, 2);
}

TEST(KviDates, FieldsComparisonsAndForms) {
  Ref<IKVIDate> d;
  ASSERT_EQ(CreateKVIDate(2010, 2, 5, d.out()), KVI_OK);
  std::int16_t year = 0;
  d->getYear(&year);
  EXPECT_EQ(year, 2010) << "the field as stored";
  Ref<IKVIDate> same, later;
  CreateKVIDate(2010, 2, 5, same.out());
  CreateKVIDate(2010, 3, 1, later.out());
  // Starting from 7 proves that compare wrote the 0 expected below.
  std::int32_t order = 7;
  ASSERT_EQ(d->compare(same.p, &order), KVI_OK);
  EXPECT_EQ(order, 0);
  // The days alone would order these the other way, 5 against 1. The negative result therefore
  // shows that the month is weighed before the day.
  ASSERT_EQ(d->compare(later.p, &order), KVI_OK);
  EXPECT_LT(order, 0) << "by month first";

  // Binary form: a null date gives an empty blob; 11 bytes are too few.
  Ref<IKVIDateRecord> nullRecord;
  ASSERT_EQ(CreateKVIDateRuntime(nullptr, nullRecord.out()), KVI_OK);
  Ref<IKVIDateBinary> binary;
  ASSERT_EQ(nullRecord->queryInterface(IID_IKVIDateBinary, reinterpret_cast<void**>(binary.out())), KVI_OK);
  Ref<IKVIBlob> blob;
  ASSERT_EQ(binary->toBlob(blob.out()), KVI_OK);
  // Starting from -1 tells a length written as 0 from one that was never written.
  std::int32_t length = -1;
  blob->getLength(&length);
  EXPECT_EQ(length, 0);
  Ref<IKVIBlob> short11;
  CreateKVIBlob(11, nullptr, short11.out());
  EXPECT_EQ(binary->fromBlob(short11.p), KVI_FAIL);
  Ref<IKVIDateBinary> full;
  d->queryInterface(IID_IKVIDateBinary, reinterpret_cast<void**>(full.out()));
  Ref<IKVIBlob> bytes;
  ASSERT_EQ(full->toBlob(bytes.out()), KVI_OK);
  // binary and nullRecord are two interfaces of one object. Bytes read in through the first
  // therefore give the second, which began as a null date, a record to return.
  ASSERT_EQ(binary->fromBlob(bytes.p), KVI_OK);
  SHTime* record = nullptr;
  ASSERT_EQ(nullRecord->getRecord(&record), KVI_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->year, 2010);
  EXPECT_EQ(record->day, 5);
}

TEST(KviTimes, RelativeTimesStayWithinTheDay) {
  // The field by is a shift in seconds. 23:00:00 plus 7200 would pass midnight and stops at
  // 23:59:59; 0:00:10 less 20 stops at 0:00:00. 10:59:30 plus 45 stays inside the day and carries
  // through minute and hour to 11:00:15.
  struct Case {
    std::uint8_t h, m, s;
    std::int32_t by;
    std::int32_t hour, minute, second;
  } cases[] = {{23, 0, 0, 7200, 23, 59, 59}, {0, 0, 10, -20, 0, 0, 0}, {10, 59, 30, 45, 11, 0, 15}};
  for (const Case& c : cases) {
    Ref<IKVITime> t, moved;
    ASSERT_EQ(CreateKVITime(c.h, c.m, c.s, t.out()), KVI_OK);
    ASSERT_EQ(t->relativeTime(c.by, moved.out()), KVI_OK);
    std::int32_t h = -1, m = -1, s = -1;
    moved->getHour(&h);
    moved->getMinute(&m);
    moved->getSecond(&s);
    // The three fields are packed into one number, so 11:00:15 becomes 110015 and a single
    // comparison covers them all.
    EXPECT_EQ(h * 10000 + m * 100 + s, c.hour * 10000 + c.minute * 100 + c.second) << int{c.h} << " by " << c.by;
  }
  // The typed, binary and text forms share one table; the record has its own.
  Ref<IKVITime> t;
  CreateKVITime(1, 2, 3, t.out());
  void* binary = nullptr;
  ASSERT_EQ(t->queryInterface(IID_IKVITimeBinary, &binary), KVI_OK);
  EXPECT_EQ(binary, static_cast<void*>(t.p));
  // The cast from void* to IKVITime holds only because the binary interface has the same address
  // as t. The record below has another address and must be released through its own type.
  static_cast<IKVITime*>(binary)->release();
  void* record = nullptr;
  ASSERT_EQ(t->queryInterface(IID_IKVITimeRecord, &record), KVI_OK);
  EXPECT_NE(record, static_cast<void*>(t.p));
  static_cast<IKVITimeRecord*>(record)->release();

  // A date-time from a date and a time, compared by date and then time.
  Ref<IKVIDate> d;
  CreateKVIDate(124, 0, 31, d.out());
  Ref<IKVIDateTime> a, b;
  ASSERT_EQ(CreateKVIDateTime(d.p, t.p, a.out()), KVI_OK);
  Ref<IKVITime> later;
  CreateKVITime(1, 2, 4, later.out());
  ASSERT_EQ(CreateKVIDateTime(d.p, later.p, b.out()), KVI_OK);
  std::int32_t order = 0;
  // Both values share the date d, so the times decide: 1:02:03 comes before 1:02:04.
  ASSERT_EQ(a->compare(b.p, &order), KVI_OK);
  EXPECT_LT(order, 0);
  Ref<IKVIDate> back;
  ASSERT_EQ(a->getDate(back.out()), KVI_OK);
  ASSERT_EQ(back->compare(d.p, &order), KVI_OK);
  EXPECT_EQ(order, 0);
}

// A text that is no number fails and leaves the value as it was.
TEST(KviDecimals, TextThatIsNoNumberFailsAndKeepsTheValue) {
  Ref<IKVIDecimal> d;
  ASSERT_EQ(CreateKVIDecimal(d.out()), KVI_OK);
  double v = 0;
  EXPECT_EQ(d->toDouble(&v), KVI_FAIL) << "the null decimal";
  Ref<IKVIDecimalText> asText;
  // asText is another interface of d, so whatever fromText stores is seen through d and through
  // record too.
  ASSERT_EQ(d->queryInterface(IID_IKVIDecimalText, reinterpret_cast<void**>(asText.out())), KVI_OK);
  EXPECT_EQ(asText->fromText(str(u"abc").p), KVI_FAIL);
  std::int32_t isNull = 0;
  d->isNull(&isNull);
  EXPECT_EQ(isNull, 1) << "still the null decimal";
  ASSERT_EQ(asText->fromText(str(u"12.50").p), KVI_OK);
  Ref<IKVIDecimalRecord> record;
  d->queryInterface(IID_IKVIDecimalRecord, reinterpret_cast<void**>(record.out()));
  // Fetches the record again on every call, so it reflects the latest fromText. If there is no
  // record, the zeroed buffer gives an empty text.
  auto shown = [&] {
    SHDEC* value = nullptr;
    record->getRecord(&value);
    char16_t t[SHDEC_TEXT_SIZE] = {};
    if (value) shDecToAscii(t, value);
    return std::u16string(t);
  };
  // The trailing zero survives, so the number of decimal places in the text is kept along with the
  // value.
  EXPECT_EQ(shown(), u"12.50");
  // A hundred digits must be refused outright, not cut to what a decimal can hold.
  const std::u16string longText(100, u'1');
  for (const char16_t* bad : {u"abc", u"1.2.3", u"", longText.c_str()}) {
    EXPECT_EQ(asText->fromText(str(bad).p), KVI_FAIL) << utf8(bad);
    EXPECT_EQ(shown(), u"12.50") << utf8(bad);
  }
  // A string object that is null and a missing object are separate cases, and both are refused
  // without touching the value.
  EXPECT_EQ(asText->fromText(str(nullptr).p), KVI_FAIL);
  EXPECT_EQ(asText->fromText(nullptr), KVI_FAIL);
  EXPECT_EQ(shown(), u"12.50");
  ASSERT_EQ(asText->fromText(str(u"3.5").p), KVI_OK);
  d->toDouble(&v);
  EXPECT_EQ(v, 3.5);
  Ref<IKVIDecimal> other;
  CreateKVIDecimal(other.out());
  other->fromDouble(20.0);
  std::int32_t order = 0;
  // The order is numeric: 3.5 is below 20, whereas as texts "3.5" would sort after "20".
  ASSERT_EQ(d->compare(other.p, &order), KVI_OK);
  EXPECT_LT(order, 0);
}

TEST(KviBlobs, WritesAndPartsStayInside) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  Ref<IKVIBlob> b, two, part;
  ASSERT_EQ(CreateKVIBlob(5, bytes, b.out()), KVI_OK);
  const unsigned char patch[] = {9, 9};
  CreateKVIBlob(2, patch, two.out());
  // Two bytes at offset 3 end exactly at the length of 5 and give 1, 2, 3, 9, 9. From offset 4
  // they would end at 6, so that write is refused whole and does not extend the blob.
  EXPECT_EQ(b->write(3, two.p), KVI_OK);
  EXPECT_EQ(b->write(4, two.p), KVI_FAIL);
  // The arguments are a start and a length: three bytes from offset 2 are 3, 9, 9. The same length
  // from offset 3 would need a sixth byte.
  ASSERT_EQ(b->subBlob(2, 3, part.out()), KVI_OK);
  void* data = nullptr;
  part->getData(&data);
  EXPECT_EQ(std::memcmp(data, "\x03\x09\x09", 3), 0);
  IKVIBlob* none = nullptr;
  EXPECT_EQ(b->subBlob(3, 3, &none), KVI_FAIL);
  Ref<IKVIBlobRecord> null;
  ASSERT_EQ(CreateKVIBlobRuntime(nullptr, null.out()), KVI_OK);
  Ref<IKVIBlob> nullBlob;
  null->queryInterface(IID_IKVIBlob, reinterpret_cast<void**>(nullBlob.out()));
  std::int32_t n = 0;
  // A null blob has no length, so the call fails and does not answer 0. The blob made from a null
  // date above is different: it exists and is empty.
  EXPECT_EQ(nullBlob->getLength(&n), KVI_FAIL);
}

TEST(KviUtilities, IdentifierTextsAndLibraryLists) {
  const KVIID id = IID_IKVIString;
  Ref<IKVIString> t;
  ASSERT_EQ(KVUtil_StringForKVIID(&id, t.out()), KVI_OK);
  EXPECT_EQ(text(t.p), u"{08851B54-9A48-11D0-98B6-00805F8A0DA5}");
  // Leading blanks, lower case and text after the closing brace are accepted. A missing opening
  // brace, a short group, or a blank or sign among the digits is not.
  struct Case {
    const char16_t* text;
    bool parses;
  } cases[] = {{u"{08851B54-9A48-11D0-98B6-00805F8A0DA5}", true},
               {u"   {08851b54-9a48-11d0-98b6-00805f8a0da5} trailing", true},
               {u"{08851B54-9A48-11D0-98B6-00805F8A0DA}", false},
               {u"08851B54-9A48-11D0-98B6-00805F8A0DA5}}", false},
               // Every group is hexadecimal throughout, none is cut at a wrong digit.
               {u"{08851B54-9A48-11D0-98B6-00805F8A0DAZ}", false},
               {u"{Z8851B54-9A48-11D0-98B6-00805F8A0DA5}", false},
               {u"{08851B54-9A48-11D0-98B6-0 805F8A0DA5}", false},
               {u"{08851B54-9A48-11D0-98B6-+0805F8A0DA5}", false}};
  for (const Case& c : cases) {
    KVIID back{};
    EXPECT_EQ(KVUtil_KVIIDForString(str(c.text).p, &back), c.parses ? KVI_OK : KVI_FAIL) << utf8(c.text);
    if (c.parses) {
      EXPECT_EQ(KVUtil_IsEqualKVIID(&back, &id), 1);
    }
  }
  Ref<IKVIString> moved;
  // Each entry between semicolons keeps only what follows its last backslash and gets the new
  // directory in front. "three" has no directory and is prefixed all the same.
  ASSERT_EQ(KVUtil_ReplaceLibraryPathsIn(str(u"C:\\a\\one.lib;D:\\b\\two.dat;three").p, str(u"E:\\new").p,
                                         moved.out()),
            KVI_OK);
  EXPECT_EQ(text(moved.p), u"E:\\new\\one.lib;E:\\new\\two.dat;E:\\new\\three");
  IKVIString* none = nullptr;
  EXPECT_EQ(KVUtil_ReplaceLibraryPathsIn(str(nullptr).p, str(u"E:").p, &none), KVI_FAIL);
  EXPECT_EQ(none, nullptr);
  Ref<IKVIString> d0, dFail;
  KVUtil_DescriptionFor(0, d0.out());
  KVUtil_DescriptionFor(KVI_FAIL, dFail.out());
  EXPECT_EQ(text(d0.p), u"KVRESULT_OK");
  EXPECT_EQ(text(dFail.p), u"KVRESULT_FAIL");
}

// Random identifiers, made and written by Python's uuid, read and written
// here: the 16 bytes and the braced upper-case text agree both ways.
TEST(KviUtilities, IdentifierTextsAgreeWithPythonsUuid) {
  // The fixed seed yields the same thousand identifiers on every run, so a failure can be
  // repeated.
  const char* script =
      "import random,uuid\n"
      "r=random.Random(209)\n"
      "for _ in range(1000):\n"
      "  u=uuid.UUID(int=r.getrandbits(128))\n"
      "  print(u.bytes.hex(), '{'+str(u).upper()+'}')\n";
  // The shell receives the script inside double quotes, so the script itself must hold no double
  // quote, dollar sign, backquote or backslash. Its Python strings use single quotes for that
  // reason.
  const std::string cmd = std::string("/usr/bin/python3 -c \"") + script + "\"";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[160];
  int lines = 0;
  while (std::fgets(line, sizeof line, f)) {
    char hexBytes[40] = {}, braced[48] = {};
    // The widths keep both reads inside their buffers with room for the terminator. A proper line
    // has 32 hex digits and 38 braced characters.
    ASSERT_EQ(std::sscanf(line, "%32s %40s", hexBytes, braced), 2) << line;
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(std::stoul(std::string(hexBytes + 2 * i, 2), nullptr, 16));
    // The uuid's bytes are big-endian fields: Data1, Data2, Data3, then Data4.
    KVIID id{};
    // The fields are assembled by shifts, so the result does not depend on the byte order of the
    // machine: 08 85 1B 54 gives 0x08851B54.
    id.Data1 = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    id.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    id.Data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
    std::memcpy(id.Data4, b + 8, 8);
    const std::u16string expected(braced, braced + std::strlen(braced));
    Ref<IKVIString> written;
    ASSERT_EQ(KVUtil_StringForKVCLSID(&id, written.out()), KVI_OK);
    EXPECT_EQ(text(written.p), expected);
    KVCLSID read{};
    ASSERT_EQ(KVUtil_KVCLSIDForString(str(expected.c_str()).p, &read), KVI_OK) << braced;
    EXPECT_EQ(KVUtil_IsEqualKVCLSID(&read, &id), 1) << braced;
    ++lines;
  }
  // A nonzero status means that the interpreter failed. Together with the line count this keeps
  // the test from passing when the loop saw no input.
  EXPECT_EQ(pclose(f), 0);
  EXPECT_EQ(lines, 1000);
}

TEST(KviExceptions, MessagesAreHeldAndHandedOutWithAReference) {
  Ref<IKVIException> e;
  ASSERT_EQ(CreateKVIException(nullptr, e.out()), KVI_OK);
  Ref<IKVIString> message;
  ASSERT_EQ(e->getMessage(message.out()), KVI_OK);
  std::int32_t isNull = 0;
  message->isNull(&isNull);
  EXPECT_EQ(isNull, 1) << "the null string until one is set";
  EXPECT_EQ(e->setMessage(nullptr), KVI_FAIL);
  ASSERT_EQ(e->setMessage(str(u"No matching method").p), KVI_OK);
  ASSERT_EQ(e->getMessage(message.out()), KVI_OK) << "the string in the place is released first";
  EXPECT_EQ(text(message.p), u"No matching method");
  Ref<IKVIException> copy;
  ASSERT_EQ(e->copy(copy.out()), KVI_OK);
  Ref<IKVIString> copied;
  ASSERT_EQ(copy->getMessage(copied.out()), KVI_OK);
  // The copy is shallow: it shares the message object and does not duplicate the text.
  EXPECT_EQ(copied.p, message.p) << "the same message object";
  void* face = nullptr;
  ASSERT_EQ(e->queryInterface(IID_IKVIUnknown, &face), KVI_OK);
  static_cast<IKVIException*>(face)->release();
}

}  // namespace

// Simple values cross a loopback server's request stream: the server reads
// the primitives that the writer sent and sends them back, and the reader
// makes records of the session from them.
#include "vm/dkv/appserver/zephvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"

using namespace kvvm::dkv;
namespace orb = kvp::orb;

namespace {

// Reads one primitive of the value type, describes it and writes it back.
std::string echo(std::uint16_t type, orb::Stream* in) {
  // A value of 0 or null stands ready before each read, and the description is made from what was
  // read, so seen_ shows what was on the wire and not what the writer meant to send.
  switch (type) {
    case OT_INTEGER: {
      std::int16_t v = 0;
      in->readShort(&v);
      in->writeShort(v);
      return "short " + std::to_string(v);
    }
    case OT_LONG: {
      std::int32_t v = 0;
      in->readLong(&v);
      in->writeLong(v);
      return "long " + std::to_string(v);
    }
    case OT_UINT: {
      std::uint16_t v = 0;
      in->readUShort(&v);
      in->writeUShort(v);
      return "ushort " + std::to_string(v);
    }
    // A handle and an unsigned long look the same on the wire, one 32-bit primitive, which is why
    // the handle cannot come back as a handle and the reader reports OT_ULONG for it.
    case OT_ULONG:
    case OT_OBJHANDLE: {
      std::uint32_t v = 0;
      in->readULong(&v);
      in->writeULong(v);
      return "ulong " + std::to_string(v);
    }
    case OT_REAL: {
      float v = 0;
      in->readFloat(&v);
      in->writeFloat(v);
      return "float " + std::to_string(v);
    }
    // A date or a time alone is a single double: the day number for the one, the fraction of a day
    // for the other.
    case OT_DOUBLE:
    case OT_DATE:
    case OT_TIME: {
      double v = 0;
      in->readDouble(&v);
      in->writeDouble(v);
      return "double " + std::to_string(v);
    }
    case OT_DATETIME: {
      // The first half is read in a statement of its own because the operands of + have no fixed
      // order of evaluation. With both calls in one expression the fraction could be read before
      // the day.
      const std::string day = echo(OT_DOUBLE, in);
      return day + ", " + echo(OT_DOUBLE, in);
    }
    case OT_LONGLONG: {
      std::int64_t v = 0;
      in->readLongLong(&v);
      in->writeLongLong(v);
      return "longlong " + std::to_string(v);
    }
    case OT_BOOLEAN: {
      std::int32_t v = 0;
      in->readBoolean(&v);
      in->writeBoolean(v);
      return v != 0 ? "true" : "false";
    }
    case OT_BYTE: {
      std::uint8_t v = 0;
      in->readOctet(&v);
      in->writeOctet(v);
      return "octet " + std::to_string(v);
    }
    // Only the byte count is described. The contents are checked by the tests after the reader has
    // turned the echoed octets back into a record.
    case OT_DECIMAL:
    case OT_BLOB: {
      std::uint8_t* data = nullptr;
      std::uint32_t n = 0;
      in->readOctets(&data, &n);
      in->writeOctets(data, n);
      orb::memory_free(data, 1);
      return "octets " + std::to_string(n);
    }
    case OT_CHARACTER: {
      // A character travels as UTF-8 text, at most four bytes and a terminator, so eight bytes are
      // enough. The terminator is needed because c is appended below as a C string.
      char c[8];
      in->readChar(c);
      in->writeChar(c);
      return std::string("char '") + c + "'";
    }
    case OT_STRING: {
      char* t = nullptr;
      std::uint32_t n = 0;
      in->readString(&t, &n);
      in->writeString(t, n);
      // The text is copied by its length, not up to a terminator, and before the buffer is freed
      // on the next line.
      std::string s(t, n);
      orb::memory_free(t, 1);
      return "string '" + s + "'";
    }
    // Nothing is read for an unlisted type, so the stream stays where it was and the next type in
    // the list starts at the same place.
    default: return "?";
  }
}

// Fixture with a loopback server whose handler works through types_ and adds one line to seen_ for
// each entry. A test sets types_ before it invokes, in exactly the order in which the primitives
// were written, since the stream itself does not tell their types. The handler holds lock_ while
// it runs, so no test may hold that mutex across invoke().
class AppServerValues : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Constructors and destructors have no script.
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    // A structure: the root's tag, a long and a text.
    const kvbuild::Group point = obtest::structure_group(u"pt", {{u"x", u"long"}, {u"label", u"string"}});
    // The tests of structures load this group as pt.udo, so it has to be part of the application
    // before any of them runs. If the server does not start, the fatal assertion keeps the test
    // body from running.
    start({point});
    ASSERT_TRUE(server_.start());
  }
  // Sends the values; the server echoes the primitives of the types given;
  // the records are read back as the templates say.
  std::vector<std::string> RoundTripAs(const std::vector<OT_DATA_NODE>& values, std::vector<std::uint16_t> wire,
                                       std::vector<OT_DATA_NODE>* back, std::uint16_t group = 0xFFFF) {
    {
      // The inner scope ends the lock before the call; held any longer, it would block the
      // handler, which takes the same mutex.
      const std::lock_guard<std::mutex> hold(lock_);
      types_ = std::move(wire);
      seen_.clear();
    }
    orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
    ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
    // The reference can go at once: the stream is written, invoked and read after this without it.
    orb::delete_object_ref(target);
    ZephValueCodec codec(s_, s, nullptr);
    codec.setGroup(group);
    for (const OT_DATA_NODE& v : values) EXPECT_EQ(codec.writeValue(&v), 0) << v.type;
    s->invoke();
    EXPECT_EQ(s->errorCode(), 0);
    // After the invoke the same stream yields the reply. Each record must come in with its type
    // word set, and for a bounded array or a structure also with what readValue needs to find the
    // shape or the class.
    for (OT_DATA_NODE& r : *back) EXPECT_EQ(codec.readValue(&r), 0) << r.type;
    s->Release();
    const std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  // Sends the values, and reads back into records of the same types.
  std::vector<std::string> RoundTrip(const std::vector<OT_DATA_NODE>& values, std::vector<OT_DATA_NODE>* back) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      types_.clear();
      // One wire type per value is right for simple values only. An array or a structure spreads
      // over several primitives, so those tests list the primitives themselves and use
      // RoundTripAs.
      for (const OT_DATA_NODE& v : values) types_.push_back(v.type);
      seen_.clear();
    }
    orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
    ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
    orb::delete_object_ref(target);
    ZephValueCodec codec(s_, s, nullptr);
    for (const OT_DATA_NODE& v : values) EXPECT_EQ(codec.writeValue(&v), 0) << v.type;
    s->invoke();
    EXPECT_EQ(s->errorCode(), 0);
    for (const OT_DATA_NODE& v : values) {
      // Only the type is given, with value and style left 0, so the styles that a test finds
      // afterwards were set by the reader.
      OT_DATA_NODE r{0, 0, v.type};
      EXPECT_EQ(codec.readValue(&r), 0) << v.type;
      back->push_back(r);
    }
    s->Release();
    const std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  // The record must hold a text; a null pointer here would be handed to the string's constructor.
  std::u16string Text(const OT_DATA_NODE& r) { return ot_ptr<char16_t>(&r); }
  // A point with its x and the label "p".
  OB_OBJECT_LOCAL* Point(OB_GROUP_DATA* g, std::uint16_t pt, const OT_DATA_NODE& x) {
    // Returns null when the instance cannot be made, so callers assert on the result before using
    // it. The caller destroys the instance.
    OB_OBJECT_LOCAL* point = nullptr;
    if (OB_OBJECT_LOCAL::create(s_, g, pt, nullptr, &point) != 0) return nullptr;
    const OT_DATA_NODE label{ot_word(ob_dup_string(s_, u"p")), 0x0D00, OT_STRING};
    // Fields count from 0 and the root's tag comes first, so x is field 1 and label field 2. The
    // tag is not set here, yet it travels as the first of three fields.
    point->setField(1, &x);
    point->setField(2, &label);
    return point;
  }

  std::mutex lock_;
  std::vector<std::uint16_t> types_;
  std::vector<std::string> seen_;
  // Declared last on purpose of order: the handler uses lock_, types_ and seen_ through this, and
  // members are built in declaration order and destroyed in reverse, so the three exist for as
  // long as the server does.
  orb::Server server_{[this](const std::string&, const std::string&, orb::Stream* in) {
                        const std::lock_guard<std::mutex> hold(lock_);
                        for (std::uint16_t t : types_) seen_.push_back(echo(t, in));
                      },
                      nullptr};
};

TEST_F(AppServerValues, SimpleValuesTravelAsThePrimitivesOfTheirWidth) {
  SHTime date{};
  // The year counts from 1900 and the month from 0, while the day counts from 1: 124, 2 and 5 make
  // 5 March 2024.
  date.year = 124;  // 2024-03-05 10:30:15.5
  date.month = 2;
  date.day = 5;
  date.hour = 10;
  date.minute = 30;
  date.second = 15;
  date.microseconds = 500000;
  // One time value serves both the DATE and the DATETIME record below. The DATE sends only the day
  // number, the DATETIME also the fraction.
  SHTime* d = ob_alloc_time(s_);
  *d = date;
  double* dbl = ob_alloc_double(s_);
  *dbl = 2.5;
  std::int64_t* big = ob_alloc_longlong(s_);
  *big = -(std::int64_t{1} << 40);
  SHDEC* dec = ob_alloc_dec(s_);
  shAsciiToDec(dec, u"-12.345");
  // A blob begins with its 32-bit count, low byte first: 4, 0, 0, 0 means four bytes, here 1, 2, 3
  // and 0xFF. Only those four are counted on the wire, hence "octets 4".
  const std::uint8_t bytes[] = {4, 0, 0, 0, 1, 2, 3, 0xFF};
  void* blob = ob_dup_blob(s_, bytes);
  // A real is kept as its bit pattern in the record's value word, so the bits are copied; a
  // conversion of 0.25 to an integer would give 0.
  float quarter = 0.25f;
  std::uint32_t quarterBits = 0;
  std::memcpy(&quarterBits, &quarter, 4);
  const std::vector<OT_DATA_NODE> values = {
      {static_cast<std::uint16_t>(-7), 0x0500, OT_INTEGER},
      {static_cast<std::uint32_t>(-70000), 0x1D00, OT_LONG},
      {quarterBits, 0x0900, OT_REAL},
      {ot_word(dbl), 0x0D00, OT_DOUBLE},
      {ot_word(dec), 0x0D00, OT_DECIMAL},
      {ot_word(ob_dup_string(s_, u"\uFEFFh\u00e9llo \u4e16")), 0x0D00, OT_STRING},
      {1, 0x0500, OT_BOOLEAN},
      {65535, 0x0500, OT_UINT},
      {4000000000u, 0x1D00, OT_ULONG},
      {77, 0x1D00, OT_OBJHANDLE},
      {ot_word(blob), 0x0D00, OT_BLOB},
      {ot_word(d), 0x0D00, OT_DATE},
      {ot_word(d), 0x0D00, OT_DATETIME},
      {u'\u00e9', 0x0500, OT_CHARACTER},
      {ot_word(big), 0x0D00, OT_LONGLONG},
      {200, 0x0500, OT_BYTE},
  };
  std::vector<OT_DATA_NODE> back;
  const std::vector<std::string> wire = RoundTrip(values, &back);
  ASSERT_EQ(wire.size(), values.size());
  EXPECT_EQ(wire[0], "short -7");
  EXPECT_EQ(wire[1], "long -70000");
  EXPECT_EQ(wire[2], "float 0.250000");
  EXPECT_EQ(wire[3], "double 2.500000");
  // The length of a decimal's octets is left open here; its value is checked as text after the way
  // back.
  EXPECT_TRUE(wire[4].starts_with("octets ")) << wire[4];
  // The byte-order mark is not sent; the text is UTF-8.
  EXPECT_EQ(wire[5], "string 'h\xC3\xA9llo \xE4\xB8\x96'");
  EXPECT_EQ(wire[6], "true");
  EXPECT_EQ(wire[7], "ushort 65535");
  EXPECT_EQ(wire[8], "ulong 4000000000");
  EXPECT_EQ(wire[9], "ulong 77");
  EXPECT_EQ(wire[10], "octets 4");
  EXPECT_EQ(wire[11], "double 60374.000000");  // Modified Julian Day of 2024-03-05
  // 10:30:15.5 is 37815.5 seconds, and divided by 86400 that gives 0.437679 of a day in the six
  // decimals of std::to_string.
  EXPECT_EQ(wire[12], "double 60374.000000, double 0.437679");
  EXPECT_EQ(wire[13], "char '\xC3\xA9'");
  EXPECT_EQ(wire[14], "longlong -1099511627776");
  EXPECT_EQ(wire[15], "octet 200");

  // The value word is wider than a short, so it is narrowed before the comparison to bring back
  // the sign of -7.
  EXPECT_EQ(static_cast<std::int16_t>(back[0].value), -7);
  EXPECT_EQ(back[0].style, 0x0500);
  EXPECT_EQ(static_cast<std::int32_t>(back[1].value), -70000);
  EXPECT_EQ(back[1].style, 0x1D00);
  EXPECT_EQ(back[2].value, quarterBits);
  EXPECT_EQ(back[2].style, 0x0900);
  EXPECT_EQ(*ot_ptr<double>(&back[3]), 2.5);
  EXPECT_EQ(back[3].style, 0x0D00);
  char16_t text[SHDEC_TEXT_SIZE];
  shDecToAscii(text, ot_ptr<SHDEC>(&back[4]));
  EXPECT_EQ(std::u16string(text), u"-12.345");
  EXPECT_EQ(Text(back[5]), u"h\u00e9llo \u4e16");
  EXPECT_EQ(back[6].value, 1u);
  EXPECT_EQ(back[7].value, 65535u);
  EXPECT_EQ(back[8].value, 4000000000u);
  // An object handle arrives as an unsigned long.
  EXPECT_EQ(back[9].type, OT_ULONG);
  // The bytes follow the count directly, so b + 1 is the first of them and matches the source from
  // its fifth byte on.
  const auto* b = ot_ptr<shBinary>(&back[10]);
  ASSERT_EQ(b->count, 4u);
  EXPECT_EQ(std::memcmp(b + 1, bytes + 4, 4), 0);
  // Only year, month and day are compared, because the time of day was never sent for this record.
  const auto* day = ot_ptr<SHTime>(&back[11]);
  EXPECT_EQ(day->year, 124);
  EXPECT_EQ(day->month, 2);
  EXPECT_EQ(day->day, 5);
  const auto* stamp = ot_ptr<SHTime>(&back[12]);
  EXPECT_EQ(stamp->day, 5);
  EXPECT_EQ(stamp->hour, 10);
  EXPECT_EQ(stamp->minute, 30);
  EXPECT_EQ(stamp->second, 15);
  EXPECT_EQ(back[13].value, u'\u00e9');
  EXPECT_EQ(*ot_ptr<std::int64_t>(&back[14]), -(std::int64_t{1} << 40));
  EXPECT_EQ(back[15].value, 200u);
}

// The styles of these records end in 1, which marks them null, and their value words are 0, so
// whatever reaches the server was chosen by the writer from the type alone.
TEST_F(AppServerValues, NullsTravelAsTheReplacementsOfTheirTypes) {
  const std::vector<OT_DATA_NODE> values = {
      {0, 0x0D01, OT_STRING}, {0, 0x0501, OT_CHARACTER}, {0, 0x0D01, OT_DATE},    {0, 0x0D01, OT_DATETIME},
      {0, 0x1D01, OT_LONG},   {0, 0x0D01, OT_BLOB},      {0, 0x0D01, OT_DECIMAL}, {0, 0x0D01, OT_TIME},
  };
  std::vector<OT_DATA_NODE> back;
  const std::vector<std::string> wire = RoundTrip(values, &back);
  // 15020 is the Modified Julian Day of 1900-01-01, 45354 days before the 60374 of the test above.
  // A null DATETIME is that day with the fraction 0. The decimal's entry is compared with itself,
  // so that one vector can cover the rest, and its form is checked separately below.
  EXPECT_EQ(wire, (std::vector<std::string>{"string ' '", "char ' '", "double 15020.000000",
                                            "double 15020.000000, double 0.000000", "long 0", "octets 0",
                                            wire[6], "double 0.000000"}));
  EXPECT_TRUE(wire[6].starts_with("octets ")) << wire[6];
  EXPECT_EQ(Text(back[0]), u" ");
  EXPECT_EQ(back[1].value, u' ');
  EXPECT_EQ(ot_ptr<SHTime>(&back[2])->year, 0);  // 1900-01-01
  EXPECT_EQ(ot_ptr<shBinary>(&back[5])->count, 0u);
  // Without null indicators the reader cannot tell a replacement from a real value, so a null text
  // comes back as an ordinary one-space text.
  for (const OT_DATA_NODE& r : back) EXPECT_FALSE(ot_is_null(&r));
}

TEST_F(AppServerValues, ArraysTravelAsTheirItemsAndStructuresAsTheirFields) {
  // An unbounded long array: its count, then its items.
  OB_NARRAY* longs = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1C00, 0, 1,
                                              ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 3; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, longs, i, 1)) = {10 + i, 0x1D00, OT_LONG};
  // A bounded integer[2,3]: six items and no count.
  const std::int32_t bounds[] = {1, 2, 1, 3};
  // The bounds are pairs of lower and upper limit, 1 to 2 and 1 to 3, which makes 2 * 3 = 6 items.
  OB_NARRAY* grid = ob_narray_create_static(s_, s_->lvaluePool, 6, 0xFFFF, OT_INTEGER, sizeof(OT_DATA_NODE), 2, bounds,
                                            0x0400, 0, 1, ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 6; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, grid, i, 1)) = {i + 1, 0x0500, OT_INTEGER};
  // A structure: its fields only.
  OB_GROUP_DATA* g = load(u"pt.udo");
  ASSERT_NE(g, nullptr);
  const std::uint16_t pt = word(g, u"pt");
  OB_OBJECT_LOCAL* point = Point(g, pt, {5, 0x1D00, OT_LONG});
  ASSERT_NE(point, nullptr);
  const std::vector<OT_DATA_NODE> values = {{ot_word(longs), 0x2D00, OT_LONG},
                                            {ot_word(grid), 0x2D00, OT_INTEGER},
                                            {ot_word(static_cast<OB_OBJECT*>(point)), 0x0D04, pt}};
  // The templates differ in what they must hold: the unbounded array needs only its item type, the
  // bounded one points to grid because no count or shape is on the wire, and the structure names
  // its class word, looked up in the group passed to RoundTripAs.
  std::vector<OT_DATA_NODE> back = {{0, 0x2D00, OT_LONG}, {ot_word(grid), 0x2D00, OT_INTEGER}, {0, 0x0D04, pt}};
  // The handler needs the flat sequence: one count and three longs, six shorts without a count,
  // then the tag, x and label of the structure, 13 primitives in all.
  std::vector<std::uint16_t> wire = {OT_ULONG, OT_LONG, OT_LONG, OT_LONG};
  for (int i = 0; i < 6; ++i) wire.push_back(OT_INTEGER);
  for (std::uint16_t t : {OT_STRING, OT_LONG, OT_STRING}) wire.push_back(t);
  const std::vector<std::string> seen = RoundTripAs(values, wire, &back, g->groupId);
  EXPECT_EQ(seen, (std::vector<std::string>{"ulong 3", "long 10", "long 11", "long 12", "short 1", "short 2",
                                            "short 3", "short 4", "short 5", "short 6", "string ''", "long 5",
                                            "string 'p'"}));
  auto* a = ot_ptr<OB_NARRAY>(&back[0]);
  ASSERT_TRUE(ot_is_array(&back[0]));
  ASSERT_EQ(ob_narray_count(s_, a), 3u);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, 2, 0))->value, 12u);
  auto* b = ot_ptr<OB_NARRAY>(&back[1]);
  // This has to be a fatal check: b and grid are both freed at the end, and if they were the same
  // array it would be freed twice.
  ASSERT_NE(b, grid) << "a new array of the shape the record held";
  EXPECT_EQ(b->kind, OB_NARRAY_BOUNDED);
  EXPECT_EQ(b->dims, 2u);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, b, 5, 0))->value, 6u);
  auto* copy = ot_ptr<OB_OBJECT>(&back[2]);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, static_cast<OB_OBJECT*>(point));
  OT_DATA_NODE got{};
  copy->getField(2, &got);
  EXPECT_EQ(Text(got), u"p");
  copy->getField(1, &got);
  EXPECT_EQ(got.value, 5u);
  // Arrays and instances made by the reader belong to the caller and are freed apart from the ones
  // that were sent.
  for (OT_DATA_NODE* r : {&back[0], &back[1]}) ob_narray_free(s_, ot_ptr<OB_NARRAY>(r));
  copy->destroy(1, 1);
  point->destroy(1, 1);
  ob_narray_free(s_, longs);
  ob_narray_free(s_, grid);
}

TEST_F(AppServerValues, NestedValuesSendTheirNullFlagsAfterTheTopLevelOnes) {
  OB_GROUP_DATA* g = load(u"pt.udo");
  ASSERT_NE(g, nullptr);
  const std::uint16_t pt = word(g, u"pt");
  OB_OBJECT_LOCAL* point = Point(g, pt, {0, 0x1D01, OT_LONG});
  ASSERT_NE(point, nullptr);
  OB_NARRAY* longs = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1C00, 0, 1,
                                              ob_array_item_init_callback);
  // Item 1 is null but still has the value 1 in its word. It is the flag that has to arrive,
  // whatever the item's value was.
  for (std::uint32_t i = 0; i < 3; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, longs, i, 1)) = {i, static_cast<std::uint16_t>(i == 1 ? 0x1D01 : 0x1D00), OT_LONG};
  const std::vector<OT_DATA_NODE> values = {{ot_word(static_cast<OB_OBJECT*>(point)), 0x0D04, pt},
                                            {ot_word(longs), 0x2D00, OT_LONG}};
  // Three fields and three items follow the result's and the two arguments' flags.
  std::vector<std::uint16_t> wire = {OT_STRING, OT_LONG, OT_STRING, OT_ULONG, OT_LONG, OT_LONG, OT_LONG, OT_ULONG};
  // Nine flags: three at top level (the result and two arguments) and six nested ones, from three
  // fields and three items.
  for (int i = 0; i < 9; ++i) wire.push_back(OT_BOOLEAN);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    types_ = wire;
  }
  orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
  ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
  orb::delete_object_ref(target);
  ZephValueCodec codec(s_, s, nullptr);
  codec.setGroup(g->groupId);
  // This has to be on before the first value is written, since nested values are noted while they
  // are written; a value written earlier would have no flag in the block.
  codec.setNullIndicators(true);
  for (const OT_DATA_NODE& v : values) ASSERT_EQ(codec.writeValue(&v), 0);
  // The last argument is flagged null although its array was sent, to see that top-level flags are
  // passed through as given.
  ASSERT_EQ(codec.writeNullFlags({false, false, true}), 0);
  s->invoke();
  ASSERT_EQ(s->errorCode(), 0);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Seven primitives come before the block: three fields, the array's count and its three items.
    // What follows is the count 9, the top flags false, false, true, the fields' false, true,
    // false for the null x, and the items' false, true, false for item 1.
    const std::vector<std::string> block(seen_.begin() + 7, seen_.end());
    EXPECT_EQ(block, (std::vector<std::string>{"ulong 9", "false", "false", "true", "false", "true", "false", "false",
                                               "true", "false"}));
  }
  std::vector<OT_DATA_NODE> back = {{0, 0x0D04, pt}, {0, 0x2D00, OT_LONG}};
  // The values are read in the order in which they were written, because the nested flags are
  // matched to the nested values by position alone.
  for (OT_DATA_NODE& r : back) ASSERT_EQ(codec.readValue(&r), 0);
  std::vector<bool> top;
  // Of the nine flags three are top-level, and the six left equal the six nested values just read,
  // so each of them is applied. The top-level ones are only handed back: the array flagged null is
  // still there to be checked below.
  ASSERT_EQ(codec.readNullFlags(3, false, &top), 0);
  EXPECT_EQ(top, (std::vector<bool>{false, false, true}));
  auto* copy = ot_ptr<OB_OBJECT>(&back[0]);
  OT_DATA_NODE got{};
  copy->getField(1, &got);
  EXPECT_TRUE(ot_is_null(&got)) << "a null field arrives null, not as 0";
  copy->getField(2, &got);
  EXPECT_FALSE(ot_is_null(&got));
  auto* a = ot_ptr<OB_NARRAY>(&back[1]);
  for (std::uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(ot_is_null(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0))), i == 1) << i;
  s->Release();
  ob_narray_free(s_, a);
  copy->destroy(1, 1);
  point->destroy(1, 1);
  ob_narray_free(s_, longs);
}

TEST_F(AppServerValues, TheNullBlocksCountSaysWhetherNestedFlagsFollow) {
  // The reader has read a structure of three fields; the block heads two
  // top-level flags (a result and one argument).
  OB_GROUP_DATA* g = load(u"pt.udo");
  ASSERT_NE(g, nullptr);
  const std::uint16_t pt = word(g, u"pt");
  struct Case {
    std::uint32_t count;
    bool request;
    std::size_t top;     // flags the reader takes as top-level ones
    bool nestedApplied;  // whether the second field became null
  } cases[] = {
      {0, true, 0, false}, {2, true, 2, false}, {5, true, 2, true},
      {3, true, 0, false}, {3, false, 2, false},  // no more than the nested values read
      {4, true, 1, false},                        // neither form
  };
  // Three nested values are read in every case and two top-level flags are asked for. A count of 5
  // is 2 + 3, so both kinds are present; 2 is the top-level flags alone. With 4, one flag is left
  // for the top level after the three nested ones, which is not the two asked for, so nothing is
  // applied.
  for (const Case& k : cases) {
    std::vector<std::uint16_t> wire = {OT_STRING, OT_LONG, OT_STRING, OT_ULONG};
    for (std::uint32_t i = 0; i < k.count; ++i) wire.push_back(OT_BOOLEAN);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      types_ = wire;
    }
    orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
    ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
    orb::delete_object_ref(target);
    // The structure is written primitive by primitive, with no codec, so that the count after it
    // can be one that the codec's own writer would not produce.
    s->writeString("", 0);
    s->writeLong(4);
    s->writeString("p", 1);
    s->writeULong(k.count);
    // Every flag is true: the second field (index 1 of the nested ones) is the one checked.
    for (std::uint32_t i = 0; i < k.count; ++i) s->writeBoolean(1);
    s->invoke();
    // A new codec for each case starts with no nested values noted; those of an earlier case would
    // shift the flags and point into a destroyed instance.
    ZephValueCodec codec(s_, s, nullptr);
    codec.setGroup(g->groupId);
    codec.setNullIndicators(true);
    OT_DATA_NODE r{0, 0x0D04, pt};
    ASSERT_EQ(codec.readValue(&r), 0);
    std::vector<bool> top;
    // The result is 0 for every case, also where the count fits neither form, so a caller learns
    // how many flags it got only from the size of top.
    EXPECT_EQ(codec.readNullFlags(2, k.request, &top), 0) << k.count;
    EXPECT_EQ(top.size(), k.top) << k.count << " " << k.request;
    auto* copy = ot_ptr<OB_OBJECT>(&r);
    OT_DATA_NODE got{};
    // x is field 1 and also the second nested value, as the tag before it takes the first flag.
    copy->getField(1, &got);
    EXPECT_EQ(ot_is_null(&got), k.nestedApplied) << k.count;
    copy->destroy(1, 1);
    s->Release();
  }
}

TEST_F(AppServerValues, ACountTheStreamDoesNotBackFailsWithNothingLeftBehind) {
  // The reply holds a count of a million longs and two of them.
  std::vector<OT_DATA_NODE> back = {{0, 0x2D00, OT_LONG}};
  orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
  ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
  orb::delete_object_ref(target);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    types_ = {OT_ULONG, OT_LONG, OT_LONG};
  }
  ZephValueCodec codec(s_, s, nullptr);
  // The count and the items are written by hand, since the codec's writer takes the count from the
  // array. The handler echoes just three primitives, so reading has to stop after the second long.
  s->writeULong(1000000);
  s->writeLong(1);
  s->writeLong(2);
  s->invoke();
  EXPECT_EQ(codec.readValue(&back[0]), kvp::E_FAIL);
  // The value word stays 0 on failure, so the caller has nothing to free.
  EXPECT_EQ(back[0].value, 0u) << "no array is left in the record";
  s->Release();
}

// types_ is still empty in this test, as every test gets its own fixture, so the handler reads
// nothing and sends nothing back.
TEST_F(AppServerValues, WhatCannotTravelIsRefused) {
  orb::ObjectRef* target = server_.reference("IDL:Echo:1.0", "echo");
  ZephStream* s = orb::new_stream(nullptr, target, 0, "echo");
  orb::delete_object_ref(target);
  ZephValueCodec codec(s_, s, nullptr);
  for (std::uint16_t type : {OT_ANY, OT_CURSOR, OT_DBPROC, OT_BASICTYPE}) {
    const OT_DATA_NODE v{0, 0x0500, type};
    EXPECT_EQ(codec.writeValue(&v), ZEPH_E_UNSUPPORTED) << type;
  }
  // A value of a class type not held as an object is neither written nor read.
  const OT_DATA_NODE enumerated{3, 0x0502, 0x8001};
  // The type is the same as in the next record and only the style differs, so it is the style that
  // decides whether a class-typed value is taken as an object. Both writes return 0: success does
  // not mean that something was put on the stream.
  EXPECT_EQ(codec.writeValue(&enumerated), 0);
  // An object variable without an instance sends a nil reference.
  const OT_DATA_NODE object{0, 0x0D00, 0x8001};
  EXPECT_EQ(codec.writeValue(&object), 0);
  s->invoke();
  // Nothing was answered: reading runs out.
  OT_DATA_NODE r{0, 0, OT_LONG};
  // The type is one that can be read, so the failure comes from the empty reply and not from a
  // refusal as above.
  EXPECT_EQ(codec.readValue(&r), kvp::E_FAIL);
  s->Release();
}

// These functions work on text alone, so this test needs neither a session nor the server of the
// fixture.
TEST(AppServerNames, RoutinesAndPropertiesAreCalledUnderTheirIdlOperations) {
  struct Case {
    std::u16string name, alias, signature;
    std::string operation;
  } cases[] = {
      {u"_narrow", u"", u"LRCkyvobject.XS", "_narrow__LRCkyvobject__CXS"},
      {u"_is_a", u"", u"BXS", "_is_a__BXS"},
      {u"+ue_go", u"", u"LXL[],S", "KVEVT_ue_go__LXL_____S"},
      {u"of_add", u"add", u"LLL", "add"},
      {u"of_total", u"", u"LL__N", "of_total__LL__N"},
  };
  // In "LXL[],S" each bracket becomes two underscores and the comma one, which gives the five
  // between LXL and S. An alias is used as it is and the signature dropped, so "add" carries no
  // trace of LLL; of_total keeps the "__N" of its signature and with it the null indicators.
  for (const Case& k : cases) EXPECT_EQ(zeph_operation_name(k.name, k.alias, k.signature), k.operation);
  EXPECT_EQ(zeph_property_operation(false, u"total"), "_get_total");
  EXPECT_EQ(zeph_property_operation(true, u"total"), "_set_total");
  EXPECT_TRUE(zeph_has_null_indicators("of_total__LL__N"));
  EXPECT_FALSE(zeph_has_null_indicators("of_total__LL"));
  // The mark is the ending "__out" with two underscores; a name that merely ends in "_out" is an
  // ordinary parameter and is sent.
  EXPECT_TRUE(zeph_is_out_only(u"value__out"));
  EXPECT_FALSE(zeph_is_out_only(u"value_out"));
  EXPECT_FALSE(zeph_is_out_only(u"value"));
}

}  // namespace

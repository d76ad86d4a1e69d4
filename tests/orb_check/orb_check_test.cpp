// The application server's request stream against an independent ORB: the
// bytes the runtime's value writers put on the ORB client library's stream
// are decoded by omniORB (tests/orb_check) to the values that were written,
// and the bytes omniORB writes for those values are read back by the
// runtime's readers to equal values. Object references travel as IORs,
// which omniORB decodes on the stream and catior as texts; dates and decimals are checked against the tables that
// Python's datetime and decimal modules write (tables.py).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "engine/api/rpresultset.h"
#include "platform/orb/orb.h"
#include "platform/text/text.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "vm/ext/kvresultset.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/ext/zeph/testing/zeph_rows_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/typedef/td_testing.h"

namespace {

namespace orb = kvp::orb;
using kvvm::dkv::ZephValueCodec;

// ---- Texts of values ---------------------------------------------------------------

std::string hex(const void* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}
std::string hex(const std::string& bytes) { return hex(bytes.data(), bytes.size()); }
std::string hex(const std::vector<std::uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }
std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  // The bound i + 1 drops a single digit left at the end, where the checker's own unhex throws. An
  // empty text gives no bytes, which is what a case without an encoding needs.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}
std::string g17(double v) {
  char t[64];
  // Seventeen significant digits tell any two different doubles apart, and the checker prints its
  // d values with the same format. Expected texts built with g17 therefore compare doubles to the
  // last bit.
  std::snprintf(t, sizeof t, "%.17g", v);
  return t;
}
std::string utf8(const char16_t* text) { return kvp::text::to_utf8(text != nullptr ? text : u""); }
// How the checker shows a text, a blob or a character.
std::string x(const std::string& bytes) { return "x" + hex(bytes); }

// A command's output; its exit status in *status.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[512];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  // pclose gives the wait status, not the bare exit code: on Linux a command that exits with 1
  // yields 256. Comparing it with 0 still tells success from failure, and -1 stands for a pipe
  // that could not be opened.
  const int rc = p != nullptr ? pclose(p) : -1;
  if (status != nullptr) *status = rc;
  return out;
}

// ---- The checker -------------------------------------------------------------------------

struct Checked {
  std::string shown;                // omniORB's view of the values
  std::vector<std::uint8_t> bytes;  // omniORB's encoding of them
};

// Runs the checker once over every case: name, layout and the bytes.
std::map<std::string, Checked> run_checker(const std::vector<std::array<std::string, 3>>& cases, std::string* error) {
  std::map<std::string, Checked> out;
  // This must be a writable array and not a pointer to a literal, because mkdtemp writes the
  // folder's real name over the six X's.
  char folder[] = "/tmp/kvorbcheckXXXXXX";
  if (mkdtemp(folder) == nullptr) {
    *error = "no scratch folder";
    return out;
  }
  const std::string in = std::string(folder) + "/cases.txt", result = std::string(folder) + "/decoded.txt";
  {
    // The inner block closes the file before the checker starts. Without it, lines still in the
    // stream's buffer would be missing from what the checker reads.
    std::ofstream f(in);
    for (const auto& [name, layout, bytes] : cases) f << name << '\t' << layout << '\t' << bytes << '\n';
  }
  int status = 0;
  *error += run(std::string(KV_ORB_CHECK) + " " + in + " " + result + " 2>&1", &status);
  // The checker's own messages were appended just before this through 2>&1, so the caller sees
  // which case failed and why. An error left empty means that the run succeeded.
  if (status != 0) *error += "the checker failed (" + std::to_string(status) + ")";
  // The results are read after a failure too: the checker writes a line for a failing case and
  // goes on, so the other cases can still be compared.
  std::ifstream f(result);
  std::string line;
  while (std::getline(f, line)) {
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos) continue;
    Checked c;
    // A good line has two tabs: name, shown values, bytes. A failed one has one, as in "union",
    // tab, "failed: ...". Then b is npos, the rest of the line becomes the shown text and the
    // bytes stay empty, so the comparison prints the reason.
    c.shown = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) c.bytes = unhex(line.substr(b + 1));
    out[line.substr(0, a)] = c;
  }
  std::remove(in.c_str());
  std::remove(result.c_str());
  // rmdir removes an empty folder only, so both files have to go first.
  rmdir(folder);
  return out;
}

// ---- The session ---------------------------------------------------------------------------

kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, const char* code, const char16_t* ret) {
  kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
  r.assembly = code;
  return r;
}

// A union of a long discriminator that selects a long member, both kept in
// shared variables of its group.
kvbuild::Group union_group() {
  kvbuild::Group g;
  g.name = u"u_choice";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_choice", u"corbaunion");
  // The name called and the variable read are separate, since both getters share one body: _d
  // returns dv and GetValue returns mv.
  const auto getter = [](const char16_t* name, const char* variable) {
    return routine(name, {}, (std::string("SM_PUSH_SHARED_VAR shared:") + variable + "\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n").c_str(),
                   u"long");
  };
  const auto setter = [](const char16_t* name, const char* variable) {
    // The order of the instructions matters: first the variable as the target, then the argument
    // a0, then the assignment that uses both.
    return routine(name, {kvnitest::arg(u"long")},
                   (std::string("SM_PUSH_SHARED_VAR_LV shared:") + variable +
                    "\nSM_PUSH_LOCAL_VAR local:a0\nSM_ASSIGN_LONG 0\nSM_RETURN\n")
                       .c_str(),
                   u"");
  };
  // The name _d is there twice, once without arguments as the getter and once with a long as the
  // setter. Call chooses between them by the number of arguments it passes.
  c.routines = {routine(u"GetDiscriminatorType", {}, "SM_PUSH_CONST_LONG 2L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
                getter(u"_d", "dv"),
                setter(u"_d", "dv"),
                routine(u"_v", {}, "SM_PUSH_CONST_STRING str:\"\x02\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"string"),
                getter(u"GetValue", "mv"),
                setter(u"SetValue", "mv")};
  for (const char16_t* name : {u"dv", u"mv"}) {
    kvbuild::Variable v;
    v.name = name;
    v.type = u"long";
    g.variables.push_back(v);
  }
  return g;
}

class IndependentOrb : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    // The skip comes before the library is built and the groups are loaded, and gtest then leaves
    // out the test's body. The group pointers are still null at that point, so nothing below may
    // be used by a skipped test.
    if (std::string(KV_ORB_CHECK).empty())
      GTEST_SKIP() << "omniORB's headers were missing at configure time: install libomniorb4-dev (scripts/setup.sh) "
                      "and configure again";
    library({obtest::structure_group(u"pt", {{u"x", u"long"}, {u"label", u"string"}}), union_group()});
    points_ = load(u"pt.udo");
    unions_ = load(u"u_choice.udo");
    ASSERT_NE(points_, nullptr);
    ASSERT_NE(unions_, nullptr);
    // The numbers of the classes within their own groups. They serve as the type of a node that
    // holds an instance, so they mean something only together with the group a codec is given.
    pt_ = word(points_, u"pt");
    choice_ = word(unions_, u"u_choice");
  }

  // A value's text as the tests compare them: simple values by type, arrays
  // and structures by their items, result sets by their cells, unions by
  // their discriminator and member.
  std::string Describe(const OT_DATA_NODE& v) {
    if (ot_is_null(&v)) return "NULL";
    // Arrays are tested before the type is looked at, because an array's node carries the type of
    // its items: the node of an array of longs says OT_LONG. Looking at the type first would print
    // the array's address as a number.
    if (ot_is_array(&v)) {
      auto* a = ot_ptr<OB_NARRAY>(&v);
      std::string out = "[";
      // Items are taken by their flat position, whatever the number of dimensions, so an
      // integer[2,3] filled with 1 to 6 reads [1 2 3 4 5 6].
      for (std::uint32_t i = 0; i < ob_narray_count(s_, a); ++i)
        out += (i ? " " : "") + Describe(*static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0)));
      return out + "]";
    }
    if (!ot_is_simple(v.type)) {
      auto* o = ot_ptr<OB_OBJECT>(&v);
      if (o == nullptr) return "NULL";
      const std::uint16_t system = ob_get_system_class(s_, ob_get_obinst_class_hndl(s_, o));
      if (system == kvvm::dkv::ZEPH_CLASS_RESULTSET) return Rows(static_cast<IKV_ResultSet*>(ob_get_ptr_field(s_, o, 1)));
      if (system == kvvm::dkv::ZEPH_CLASS_UNION) return "union(" + Call(o, u"_d") + " " + Call(o, u"GetValue") + ")";
      std::string out = "{";
      // An instance that is neither a result set nor a union is taken for a pt, the one structure
      // of this fixture. A second structure type would need its own field names here.
      for (std::uint16_t f : {Field(o, u"x"), Field(o, u"label")}) {
        OT_DATA_NODE got{};
        o->getField(f, &got);
        out += (out.size() > 1 ? " " : "") + Describe(got);
      }
      return out + "}";
    }
    char t[96];
    switch (v.type) {
      // The node keeps its value as unsigned bits, so the sign comes back through the cast to the
      // type's width: -7 is stored as 65529, and the cast to 16 bits makes it -7 again.
      case OT_INTEGER: return std::to_string(static_cast<std::int16_t>(v.value));
      case OT_LONG: return std::to_string(static_cast<std::int32_t>(v.value));
      case OT_UINT: case OT_ULONG: case OT_BYTE: case OT_BOOLEAN: case OT_CHARACTER: return std::to_string(v.value);
      case OT_REAL: {
        // A real lies in the node as its bit pattern and is copied out, not converted. Doubles,
        // long longs, texts, decimals, blobs and times are reached through a pointer instead.
        float f = 0;
        std::memcpy(&f, &v.value, 4);
        return g17(f);
      }
      case OT_DOUBLE: return g17(*ot_ptr<double>(&v));
      case OT_LONGLONG: return std::to_string(*ot_ptr<std::int64_t>(&v));
      case OT_STRING: return "'" + utf8(ot_ptr<char16_t>(&v)) + "'";
      case OT_DECIMAL: {
        char16_t text[SHDEC_TEXT_SIZE] = {};
        shDecToAscii(text, ot_ptr<SHDEC>(&v));
        return "dec " + utf8(text);
      }
      case OT_BLOB: {
        const auto* b = ot_ptr<shBinary>(&v);
        // The count stands in front of the bytes, so b + 1 is the address of the first byte.
        return "blob " + hex(b + 1, b->count);
      }
      case OT_DATE: case OT_TIME: case OT_DATETIME: {
        const auto* d = ot_ptr<SHTime>(&v);
        // Years count from 1900 and months from 0: year 124 and month 2 print as 2024-3. A zeroed
        // SHTime prints as 1900-1-0, with day 0, and that is how the date part of a time without a
        // date appears in the expected texts.
        std::snprintf(t, sizeof t, "%d-%d-%d %d:%d:%d.%06d", d->year + 1900, d->month + 1, d->day, d->hour, d->minute,
                      d->second, d->microseconds);
        return t;
      }
      default: return "type " + std::to_string(v.type);
    }
  }
  // The number of a field of the instance's class.
  std::uint16_t Field(OB_OBJECT* o, const char16_t* name) {
    std::uint32_t count = 0;
    OB_VAR_INFO* fields = ob_get_class_field_info(s_, ob_get_obinst_class_hndl(s_, o), &count);
    // 0xFFFF remains if no field has the name. The index comes from the field's own record, not
    // from its place in the list.
    std::uint16_t found = 0xFFFF;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (std::u16string(fields[i].name) == name) found = fields[i].index;
    }
    // The list belongs to the caller and goes back to the session's storage, so the index has to
    // be taken out before this.
    kvstg_fee(s_->storage, fields);
    return found;
  }
  std::string Rows(IKV_ResultSet* rows) {
    std::int32_t count = 0, columns = 0;
    rows->GetRowCount(&count);
    rows->GetColumnCount(&columns);
    std::string out = "rows(";
    // Rows and columns are numbered from 1, hence the loops up to and including the counts.
    for (std::int32_t r = 1; r <= count; ++r) {
      for (std::int32_t c = 1; c <= columns; ++c) {
        ISH_String* s = nullptr;
        double d = 0;
        std::int32_t isNull = 0;
        // A cell is tried as a text, then as a number, and one that gives neither shows as a dash,
        // as the blob column does. A space follows each cell, which is why the expected text has
        // one before the closing parenthesis.
        if (rows->GetString(r, c, &s) == 0) {
          const char16_t* text = nullptr;
          if (s != nullptr) s->GetText(&text);
          out += s != nullptr ? "'" + utf8(text) + "' " : "NULL ";
          if (s != nullptr) s->Release();
        } else if (rows->GetDouble(r, c, &d, &isNull) == 0) {
          out += isNull ? "NULL " : g17(d) + " ";
        } else {
          out += "- ";
        }
      }
    }
    return out + ")";
  }
  std::string Call(OB_OBJECT* o, const char16_t* name, std::int32_t argument = -1) {
    // The default of -1 means that no argument is passed, so a negative number cannot be handed to
    // a routine this way. Zero can, and the test uses it to clear the union.
    OT_DATA_NODE arg{static_cast<std::uint32_t>(argument), 0x1D00, OT_LONG};
    const RT_CALL_TARGET target{0, o, 0, 0};
    if (rtRoutineExecByName(s_, name, target, argument >= 0 ? &arg : nullptr, argument >= 0 ? 1 : 0, 0, 0) !=
        RT_CALL_RAN)
      return "?";
    // "none" means that the routine ran without returning a value, while "?" above means that it
    // did not run. The number is copied into the text before the return value is freed.
    std::string out = "none";
    if (OT_DATA_NODE* r = rtReturnValGet(s_)) out = std::to_string(static_cast<std::int32_t>(r->value));
    rtReturnValFree(s_);
    return out;
  }

  // Values written through the runtime's codec onto a buffer stream.
  std::string Write(const std::vector<OT_DATA_NODE>& values, const std::vector<bool>* topFlags = nullptr) {
    orb::Stream* s = orb::new_buffer_stream(nullptr, 0);
    ZephValueCodec codec(s_, s, nullptr);
    // Classes are numbered within a group, so the codec needs the group before it meets a value
    // whose type is a class number.
    codec.setGroup(points_->groupId);
    codec.setNullIndicators(topFlags != nullptr);
    for (const OT_DATA_NODE& v : values) EXPECT_EQ(codec.writeValue(&v), 0) << Describe(v);
    // The flags go after the values, because the block that holds them follows the values on the
    // wire. Read takes them in the same order.
    if (topFlags != nullptr) { EXPECT_EQ(codec.writeNullFlags(*topFlags), 0); }
    // The bytes are turned into a text of their own while the stream still exists; after Release
    // they could no longer be asked for.
    const std::string bytes = hex(orb::buffer_stream_bytes(s));
    s->Release();
    return bytes;
  }
  // omniORB's bytes read back into records of the templates' types.
  std::vector<std::string> Read(const std::vector<std::uint8_t>& bytes, std::vector<OT_DATA_NODE> templates,
                                std::uint16_t group, std::uint32_t topFlags = 0) {
    orb::Stream* s = orb::new_buffer_stream(bytes.data(), bytes.size());
    ZephValueCodec codec(s_, s, nullptr);
    codec.setGroup(group);
    codec.setNullIndicators(topFlags != 0);
    std::vector<std::string> out;
    std::vector<bool> read;
    for (OT_DATA_NODE& r : templates) {
      // Reading stops at the first value that fails, since the position in the stream means
      // nothing for the values behind it. The result then ends with "not read" and is shorter than
      // the expected list.
      read.push_back(codec.readValue(&r) == 0);
      if (!read.back()) break;
    }
    std::vector<bool> top;
    if (topFlags != 0) { EXPECT_EQ(codec.readNullFlags(topFlags, false, &top), 0); }
    std::uint8_t left = 0;
    // One more octet has to be refused here. If it can be read, the codec took fewer bytes than
    // omniORB wrote, even though the values may look right.
    EXPECT_NE(s->readOctet(&left), 0) << "every byte was read";
    for (std::size_t i = 0; i < read.size(); ++i) {
      // The first flag is the result's, so value i has flag i + 1. With the flags 0 0 1, value 0
      // looks at the second and is described, while value 1 looks at the third and gives "NULL".
      // Without flags the list is empty, and the size test keeps the index within it.
      out.push_back(!read[i] ? "not read" : i + 1 < top.size() && top[i + 1] ? "NULL" : Describe(templates[i]));
      if (read[i]) Free(templates[i]);
    }
    s->Release();
    return out;
  }
  void Free(OT_DATA_NODE& v) {
    if (ot_is_null(&v) || v.value == 0) return;
    // The array test comes first for the same reason as in Describe: an array of longs has a
    // simple type and would otherwise be passed over. Simple values are not released here.
    if (ot_is_array(&v)) ob_narray_free(s_, ot_ptr<OB_NARRAY>(&v));
    else if (!ot_is_simple(v.type)) ot_ptr<OB_OBJECT>(&v)->destroy(1, 1);
  }

  OT_DATA_NODE Pool(double v) {
    // The value is put in storage obtained from the session, and the node refers to it through
    // ot_word; ot_ptr leads back to it. Text, Decimal, Blob and Time build their nodes the same
    // way.
    double* d = ob_alloc_double(s_);
    *d = v;
    return {ot_word(d), 0x0D00, OT_DOUBLE};
  }
  OT_DATA_NODE Text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  OT_DATA_NODE Decimal(const char16_t* t) {
    SHDEC* d = ob_alloc_dec(s_);
    EXPECT_NE(shAsciiToDec(d, t), nullptr) << utf8(t);
    return {ot_word(d), 0x0D00, OT_DECIMAL};
  }
  OT_DATA_NODE Blob(const std::vector<std::uint8_t>& bytes) {
    // The block is a four-byte count followed by the bytes, the form that Describe reads back. It
    // is a local, so the node gets the session's duplicate and not this memory.
    std::vector<std::uint8_t> block(4 + bytes.size());
    const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(block.data(), &n, 4);
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (n) std::memcpy(block.data() + 4, bytes.data(), n);
    return {ot_word(ob_dup_blob(s_, block.data())), 0x0D00, OT_BLOB};
  }
  OT_DATA_NODE Time(std::uint16_t type, const SHTime& t) {
    SHTime* d = ob_alloc_time(s_);
    *d = t;
    return {ot_word(d), 0x0D00, type};
  }
  OB_OBJECT* Point(std::uint32_t xValue, bool xNull) {
    OB_OBJECT_LOCAL* point = nullptr;
    if (OB_OBJECT_LOCAL::create(s_, points_, pt_, nullptr, &point) != 0) return nullptr;
    // The lowest bit of the style marks the null: 0x1D01 against 0x1D00. The number stays in the
    // node beside it, and the caller passes 0 for a null x because the wire then shows 0.
    const OT_DATA_NODE xv{xValue, static_cast<std::uint16_t>(xNull ? 0x1D01 : 0x1D00), OT_LONG};
    const OT_DATA_NODE label = Text(u"p");
    point->setField(Field(point, u"x"), &xv);
    point->setField(Field(point, u"label"), &label);
    return point;
  }

  OB_GROUP_DATA* points_ = nullptr;
  OB_GROUP_DATA* unions_ = nullptr;
  std::uint16_t pt_ = 0, choice_ = 0;
};

// Takes each case through the whole circle: the runtime writes it, omniORB decodes it to a text
// and encodes it again, and the runtime reads those bytes. Two comparisons per case keep the
// directions apart: the shown text judges the writers, the values read back judge the readers.
TEST_F(IndependentOrb, EveryValueKindDecodesToWhatWasWrittenAndReadsBackFromOmniOrbsBytes) {
  SHTime stamp{};
  stamp.year = 124;  // 2024-03-05 10:30:15.5
  stamp.month = 2;
  stamp.day = 5;
  stamp.hour = 10;
  stamp.minute = 30;
  stamp.second = 15;
  stamp.microseconds = 500000;
  float quarter = 0.25f;
  std::uint32_t quarterBits = 0;
  std::memcpy(&quarterBits, &quarter, 4);
  // 10:30:15.5 is 37815.5 seconds, about 0.43768 of a day. The expected text holds all 17 digits
  // of this quotient, so it has to equal the double that the runtime sends exactly.
  const double fraction = (10 * 3600.0 + 30 * 60.0 + 15 + 0.5) / 86400;
  const std::string text = "h\xC3\xA9llo \xE4\xB8\x96\xF0\x9F\x98\x80";  // a CJK and a non-BMP character

  struct Case {
    std::string name, layout;
    std::vector<OT_DATA_NODE> values;
    std::string shown;                  // what omniORB is to decode
    std::vector<std::string> readBack;  // what the runtime reads from omniORB's bytes (empty: the values)
    std::vector<bool> topFlags;         // null indicators follow (a call whose name ends in "__N")
    std::vector<OT_DATA_NODE> templates;
    std::uint16_t group = 0xFFFF;
  };
  std::vector<Case> cases;
  // The layout names values on the wire, not nodes: the 19 values here need 20 letters, because a
  // date with its time travels as two doubles while a date or a time alone is one.
  cases.push_back({"simple", "slfdOtbSLLOOddddccqo",
                   {{static_cast<std::uint16_t>(-7), 0x0500, OT_INTEGER},
                    {static_cast<std::uint32_t>(-70000), 0x1D00, OT_LONG},
                    {quarterBits, 0x0900, OT_REAL},
                    Pool(2.5),
                    Decimal(u"-12.345"),
                    Text(u"\uFEFFh\u00e9llo \u4e16\U0001F600"),
                    {1, 0x0500, OT_BOOLEAN},
                    {65535, 0x0500, OT_UINT},
                    {4000000000u, 0x1D00, OT_ULONG},
                    {77, 0x1D00, OT_OBJHANDLE},
                    Blob({1, 2, 3, 0xFF}),
                    Blob({}),
                    Time(OT_DATE, stamp),
                    Time(OT_TIME, stamp),
                    Time(OT_DATETIME, stamp),
                    {u'\u00e9', 0x0500, OT_CHARACTER},
                    {u'\u4e16', 0x0500, OT_CHARACTER},
                    {0, 0, OT_LONGLONG},
                    {200, 0x0500, OT_BYTE}},
                   "-7 -70000 0.25 2.5 xcd12a345 " + x(text) + " 1 65535 4000000000 77 x010203ff x 60374 " +
                       g17(fraction) + " 60374 " + g17(fraction) + " xc3a9 xe4b896 -1099511627776 200",
                   {}, {}, {}, 0xFFFF});
  std::int64_t* big = ob_alloc_longlong(s_);
  *big = -(std::int64_t{1} << 40);
  // Index 17 is the long long that the list above holds as an empty node. A value inserted before
  // it moves the index, and then another value would be overwritten.
  cases.back().values[17] = {ot_word(big), 0x0D00, OT_LONGLONG};
  {
    // A byte-order mark is not sent; an object handle arrives as an unsigned
    // long; a date arrives without its time.
    std::vector<std::string>& back = cases.back().readBack;
    // Characters are described by their code units, so U+00E9 reads 233 and U+4E16 reads 19990.
    back = {"-7", "-70000", "0.25", "2.5", "dec -12.345", "'h\xC3\xA9llo \xE4\xB8\x96\xF0\x9F\x98\x80'", "1", "65535",
            "4000000000", "77", "blob 010203ff", "blob ", "2024-3-5 0:0:0.000000", "1900-1-0 10:30:15.500000",
            "2024-3-5 10:30:15.500000", "233", "19990", "-1099511627776", "200"};
  }

  // Without null indicators a null travels as its type's replacement.
  cases.push_back({"nulls", "tcdddlOOd",
                   {{0, 0x0D01, OT_STRING}, {0, 0x0501, OT_CHARACTER}, {0, 0x0D01, OT_DATE}, {0, 0x0D01, OT_DATETIME},
                    {0, 0x1D01, OT_LONG}, {0, 0x0D01, OT_BLOB}, {0, 0x0D01, OT_DECIMAL}, {0, 0x0D01, OT_TIME}},
                   "x20 x20 15020 15020 0 0 x xc0 0",
                   {"' '", "32", "1900-1-1 0:0:0.000000", "1900-1-1 0:0:0.000000", "0", "blob ", "dec 0",
                    "1900-1-0 0:0:0.000000"},
                   {}, {}, 0xFFFF});

  // Arrays: a bounded integer[2,3] as its six items, an unbounded one as
  // its count and items.
  OB_NARRAY* longs = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1C00, 0, 1,
                                              ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 3; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, longs, i, 1)) = {10 + i, 0x1D00, OT_LONG};
  // The bounds are pairs of a lower and an upper limit, one pair for each dimension: 1 to 2 and 1
  // to 3. They give 2 * 3 = 6 items, the number that is also passed to the call below.
  const std::int32_t bounds[] = {1, 2, 1, 3};
  OB_NARRAY* grid = ob_narray_create_static(s_, s_->lvaluePool, 6, 0xFFFF, OT_INTEGER, sizeof(OT_DATA_NODE), 2, bounds,
                                            0x0400, 0, 1, ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 6; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, grid, i, 1)) = {i + 1, 0x0500, OT_INTEGER};
  cases.push_back({"arrays", "[6:s]<l>",
                   {{ot_word(grid), 0x2D00, OT_INTEGER}, {ot_word(longs), 0x2D00, OT_LONG}},
                   "[1 2 3 4 5 6] <3 10 11 12>",
                   {},
                   {},
                   {{ot_word(grid), 0x2D00, OT_INTEGER}, {0, 0x2D00, OT_LONG}},
                   0xFFFF});

  // A structure as its fields (the root's tag first).
  OB_OBJECT* point = Point(5, false);
  ASSERT_NE(point, nullptr);
  // The class number means something only in the group it was looked up in, so the case names that
  // group for the reading codec. The shown x70 is the letter p that Point puts into label.
  cases.push_back({"structure", "{lt}", {{ot_word(point), 0x0D04, pt_}}, "{5 x70}", {}, {}, {{0, 0x0D04, pt_}},
                   points_->groupId});

  // A call whose name ends in "__N": a structure with a null field and an
  // array with a null item; the block after the values holds the result's
  // and the arguments' flags, then one per field and item.
  OB_OBJECT* holey = Point(0, true);
  OB_NARRAY* gaps = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1C00, 0, 1,
                                             ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 3; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, gaps, i, 1)) = {i, static_cast<std::uint16_t>(i == 1 ? 0x1D01 : 0x1D00),
                                                                    OT_LONG};
  // The eight flags are 0 0 1 for the result, the structure and the array, then 1 0 for x and
  // label, then 0 1 0 for the three items. The array's items are sent all the same, as 0 0 2, but
  // its own flag is set, so it reads back as "NULL". The structure is not null itself and shows
  // its null field.
  cases.push_back({"indicators", "{lt}<l><b>",
                   {{ot_word(holey), 0x0D04, pt_}, {ot_word(gaps), 0x2D00, OT_LONG}},
                   "{0 x70} <3 0 0 2> <8 0 0 1 1 0 0 1 0>",
                   {"{NULL 'p'}", "NULL"},
                   {false, false, true},
                   {{0, 0x0D04, pt_}, {0, 0x2D00, OT_LONG}},
                   points_->groupId});

  // A result set of an extension's rows: its blob column is not carried,
  // each of its items goes as a null.
  using zephtest::NativeRows;
  // The adapter below is given the address of this local, so the result set that uses it is freed
  // at the end of the test, while the rows still exist.
  NativeRows native;
  native.columns = {{u"id", OT_LONG, 4}, {u"city", OT_STRING, 20}, {u"photo", OT_BLOB, 0}};
  native.rows = {{NativeRows::number(10), NativeRows::text(u"Z\u00fcrich \u4e16"), NativeRows::bytes({1, 2, 3})},
                 {NativeRows::null(), NativeRows::null(), NativeRows::bytes({1, 2, 3})}};
  OT_DATA_NODE set{};
  {
    // Two zero counts of four bytes each, no rows and no columns, are the smallest result set the
    // codec can read. Reading them is a way to get a real result set instance, whose rows are then
    // exchanged.
    const std::vector<std::uint8_t> empty = unhex("0000000000000000");
    orb::Stream* s = orb::new_buffer_stream(empty.data(), empty.size());
    ZephValueCodec reader(s_, s, nullptr);
    set = {0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSET};
    ASSERT_EQ(reader.readValue(&set), 0);
    s->Release();
  }
  // The instance holds the interface of its empty rows in field 1. It is released before the field
  // is overwritten, since nothing would refer to it afterwards.
  static_cast<IKV_ResultSet*>(ob_get_ptr_field(s_, ot_ptr<OB_OBJECT>(&set), 1))->Release();
  ob_set_ptr_field(s_, ot_ptr<OB_OBJECT>(&set), 1, kvvm::ext::new_result_set_adapter(&native));
  const std::string city = "Z\xC3\xBCrich \xE4\xB8\x96";
  // The last number before the two sequences is the SQL type, and the checker chooses the
  // sequence's layout by it: 4 gives longs, 12 texts, -4 octets. Null cells keep a place in the
  // data, as in <2 10 0>, and are told apart by the booleans <2 0 1>. Both photo cells are empty
  // and flagged.
  cases.push_back({"result set", "R",
                   {set},
                   "R(2 {0 4 0 x6964 x 4 <2 10 0> <2 0 1>} {0 20 0 x63697479 x 12 <2 " + x(city) +
                       " x> <2 0 1>} {0 0 0 x70686f746f x -4 <2 x x> <2 1 1>})",
                   {"rows(10 '" + city + "' - NULL NULL - )"},
                   {},
                   {{0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSET}},
                   0xFFFF});

  // A union as its discriminator and the member it selects.
  OB_OBJECT_LOCAL* choice = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, unions_, choice_, nullptr, &choice), 0);
  Call(choice, u"_d", 7);
  Call(choice, u"SetValue", 99);
  cases.push_back({"union", "ll", {{ot_word(static_cast<OB_OBJECT*>(choice)), 0x0D00, choice_}}, "7 99",
                   {"union(7 99)"}, {}, {{0, 0x0D00, choice_}}, unions_->groupId});

  std::vector<std::array<std::string, 3>> input;
  // The loop takes the cases by reference because the lists it fills in are used again after the
  // checker has run.
  for (Case& k : cases) {
    if (k.readBack.empty())
      for (const OT_DATA_NODE& v : k.values) k.readBack.push_back(Describe(v));
    // A template tells readValue the type to expect. An object handle has to be expected as an
    // unsigned long, since the wire does not distinguish the two.
    if (k.templates.empty())
      for (const OT_DATA_NODE& v : k.values) k.templates.push_back({0, 0, static_cast<std::uint16_t>(v.type == OT_OBJHANDLE ? std::uint16_t{OT_ULONG} : v.type)});
    input.push_back({k.name, k.layout, Write(k.values, k.topFlags.empty() ? nullptr : &k.topFlags)});
  }
  // Object references as the library's stream writes them (for remote
  // objects): an IOR of one IIOP profile, and a nil one.
  const std::string key("k\0\xff", 3);
  // The key holds a zero byte, so its length is passed along; as a plain C string it would end
  // after the k.
  orb::ObjectRef* teller = orb::make_object_ref("IDL:Bank/Teller:1.0", "127.0.0.1", 2809, key.data(), key.size());
  {
    orb::Stream* s = orb::new_buffer_stream(nullptr, 0);
    s->writeObjectRef(teller);
    s->writeObjectRef(nullptr);
    input.push_back({"references", "II", hex(orb::buffer_stream_bytes(s))});
    s->Release();
  }
  // The member is read back into the union's variables: clear them first.
  Call(choice, u"_d", 0);
  // Both nodes of the union case refer to one set of shared variables. If 7 and 99 were still in
  // them, the text "union(7 99)" would come out even if the codec had read nothing.
  Call(choice, u"SetValue", 0);

  std::string error;
  // All cases go through a single run of the checker, and the results are found again by name, so
  // the names have to differ from each other.
  const std::map<std::string, Checked> checked = run_checker(input, &error);
  EXPECT_EQ(error, "");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto found = checked.find(k.name);
    ASSERT_NE(found, checked.end());
    EXPECT_EQ(found->second.shown, k.shown);
    EXPECT_EQ(Read(found->second.bytes, k.templates, k.group == 0xFFFF ? points_->groupId : k.group,
                   k.topFlags.empty() ? 0 : static_cast<std::uint32_t>(k.topFlags.size())),
              k.readBack);
  }
  {
    SCOPED_TRACE("references");
    auto found = checked.find("references");
    ASSERT_NE(found, checked.end());
    EXPECT_EQ(found->second.shown, "I(x" + hex(std::string("IDL:Bank/Teller:1.0")) + " iiop(1.0 x" +
                                       hex(std::string("127.0.0.1")) + " 2809 x6b00ff)) I(x)");
    const std::vector<std::uint8_t>& bytes = found->second.bytes;
    orb::Stream* s = orb::new_buffer_stream(bytes.data(), bytes.size());
    orb::ObjectRef* back = nullptr;
    // The pointer starts as something other than null, so the check below proves that reading a
    // nil reference sets it.
    auto* nil = reinterpret_cast<orb::ObjectRef*>(1);
    EXPECT_EQ(s->readObjectRef(&back), 0);
    EXPECT_EQ(s->readObjectRef(&nil), 0);
    EXPECT_EQ(nil, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(orb::object_ref_type_id(back), "IDL:Bank/Teller:1.0");
    EXPECT_EQ(orb::object_ref_key(back), key);
    // Comparing the texts of both references covers the whole IOR, host and port included, without
    // an accessor for each part.
    char* ours = orb::object_to_string(nullptr, nullptr, teller);
    char* theirs = orb::object_to_string(nullptr, nullptr, back);
    EXPECT_STREQ(theirs, ours) << "host and port too";
    orb::memory_free(ours, 1);
    orb::memory_free(theirs, 1);
    orb::delete_object_ref(back);
    s->Release();
  }
  orb::delete_object_ref(teller);
  Free(set);
  choice->destroy(1, 1);
  point->destroy(1, 1);
  holey->destroy(1, 1);
  for (OB_NARRAY* a : {longs, grid, gaps}) ob_narray_free(s_, a);
}

TEST_F(IndependentOrb, CatiorDecodesTheReferencesThatTheLibraryWrites) {
  ASSERT_FALSE(std::string(KV_CATIOR).empty()) << "catior is missing: install omniorb (scripts/setup.sh)";
  // The handler does nothing, because no request is sent: the server is there to make references
  // that carry its port.
  orb::Server server([](const std::string&, const std::string&, orb::Stream*) {}, nullptr);
  ASSERT_TRUE(server.start());
  for (const std::string& key : {std::string("echo"), std::string("k\0\xff/1", 5)}) {
    orb::ObjectRef* reference = server.reference("IDL:Bank/Teller:1.0", key);
    char* text = orb::object_to_string(nullptr, nullptr, reference);
    ASSERT_NE(text, nullptr);
    // The reference stands unquoted in the shell's command line: its text is "IOR:" followed by
    // hex digits, with nothing the shell would interpret.
    const std::string decoded = run(std::string(KV_CATIOR) + " " + text + " 2>&1");
    orb::memory_free(text, 1);
    orb::delete_object_ref(reference);
    EXPECT_NE(decoded.find("Type ID: \"IDL:Bank/Teller:1.0\""), std::string::npos) << decoded;
    // catior shows a key's printable characters as they are, the others escaped.
    const std::string shown = key == "echo" ? "\"echo\"" : "\"k\\x00\\xff/1\"";
    EXPECT_NE(decoded.find("IIOP 1.2 127.0.0.1 " + std::to_string(server.port()) + " " + shown), std::string::npos)
        << decoded;
    // Texts are UTF-8, wide texts UTF-16, with no conversions offered.
    std::string words;
    // Runs of blanks and line ends become one space and leading ones vanish, so the text searched
    // for below does not depend on how catior breaks and indents its lines.
    for (char c : decoded)
      if (!std::isspace(static_cast<unsigned char>(c)) || (!words.empty() && words.back() != ' '))
        words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(words.find("TAG_CODE_SETS char native code set: UTF-8 char conversion code sets: "
                         "wchar native code set: UTF-16 wchar conversion code sets: "),
              std::string::npos)
        << decoded;
  }
  server.stop();
}

// The tables of tables.py: the date and time forms and the packed decimals
// that the runtime writes, and the values it reads from them.
TEST_F(IndependentOrb, DatesAndDecimalsMatchTheTablesOfPythonsDatetimeAndDecimal) {
  // The script's exit status is not asked for. If it writes nothing, the loop has no lines to
  // test, and the count of rows at the end makes the test fail.
  const std::string table = run("/usr/bin/python3 " KV_ORB_TABLES);
  std::istringstream lines(table);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
    ASSERT_GE(f.size(), 3u) << line;
    SCOPED_TRACE(line);
    ++rows;
    const bool null = f[1] == "null";
    if (f[0] == "date" || f[0] == "datetime") {
      SHTime t{};
      if (!null) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
        // Parts missing from the text keep their zeros, as the time does for a plain date. The
        // fraction is read as a whole number, so it counts microseconds only when written with six
        // digits: .500000 gives 500000, but .5 would give 5.
        std::sscanf(f[1].c_str(), "%d-%d-%dT%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &us);
        // The order is that of SHTime's members, microseconds first. This undoes the offsets that
        // Describe adds: 2024-03 becomes year 124 and month 2.
        t = {us, static_cast<std::int16_t>(y - 1900), static_cast<std::uint8_t>(mo - 1), static_cast<std::uint8_t>(d),
             static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
      }
      const std::uint16_t type = f[0] == "date" ? OT_DATE : OT_DATETIME;
      OT_DATA_NODE v = Time(type, t);
      // The value is made first and marked as null afterwards, so the codec has to go by the style
      // and not by a missing pointer.
      if (null) v.style |= OT_STYLE_NULL;
      const std::vector<std::uint8_t> bytes = unhex(Write({v}));
      // The day number, then for a date and time the fraction of the day.
      ASSERT_EQ(bytes.size(), type == OT_DATE ? 8u : 16u);
      double day = 0, fraction = 0;
      auto decode = [&](std::size_t at) {
        std::uint64_t bits = 0;
        // The most significant byte comes first on the wire. The bytes are shifted together into
        // an integer and its bits copied to a double, which works whatever the byte order of the
        // machine.
        for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | bytes[at + i];
        double r = 0;
        std::memcpy(&r, &bits, 8);
        return r;
      };
      day = decode(0);
      // Day numbers are whole and small enough for a double to hold exactly, so they are compared
      // for equality.
      EXPECT_EQ(day, std::stod(f[2]));
      if (type == OT_DATETIME) {
        fraction = decode(8);
        // Two ways of dividing may differ in the last bits. The tolerance of 1e-12 of a day is
        // about 0.09 microseconds, less than the smallest step that SHTime can express.
        EXPECT_NEAR(fraction, std::stod(f[3]), 1e-12);
      }
      // Python's numbers read back as the value.
      orb::Stream* s = orb::new_buffer_stream(nullptr, 0);
      s->writeDouble(std::stod(f[2]));
      if (type == OT_DATETIME) s->writeDouble(std::stod(f[3]));
      const std::vector<std::uint8_t> python = orb::buffer_stream_bytes(s);
      s->Release();
      // A null is not compared on the way back: without indicators it travels as a replacement
      // date and arrives as that date, not as a null.
      if (!null) {
        const std::vector<std::string> back = Read(python, {{0, 0, type}}, points_->groupId);
        OT_DATA_NODE expected = Time(type, t);
        EXPECT_EQ(back, std::vector<std::string>{Describe(expected)});
      }
    } else if (f[0] == "decimal") {
      // Python's packed form reads back as the number, or, beyond the 30
      // digits that a decimal holds, fails.
      std::vector<std::uint8_t> packed = unhex(f[2]);
      orb::Stream* s = orb::new_buffer_stream(nullptr, 0);
      // writeOctets puts the count before the bytes, the form in which the codec sends a decimal,
      // so this buffer serves both for reading here and for comparing with Write below.
      s->writeOctets(packed.data(), static_cast<std::uint32_t>(packed.size()));
      const std::vector<std::uint8_t> python = orb::buffer_stream_bytes(s);
      s->Release();
      std::u16string text(f[1].begin(), f[1].end());
      // The significant digits: those after the sign and the leading zeros.
      std::size_t digits = 0;
      // Zeros count once another digit has been seen: -0.0120 has the three digits 1, 2 and 0. The
      // sign and the point are passed over.
      bool leading = true;
      for (char c : f[1]) {
        if (c < '0' || c > '9' || (leading && c == '0')) continue;
        leading = false;
        ++digits;
      }
      const bool fits = null || digits <= 30;
      orb::Stream* in = orb::new_buffer_stream(python.data(), python.size());
      ZephValueCodec codec(s_, in, nullptr);
      OT_DATA_NODE r{0, 0, OT_DECIMAL};
      const kvp::HRESULT hr = codec.readValue(&r);
      in->Release();
      if (!fits) {
        EXPECT_EQ(hr, kvp::E_FAIL) << "a number the runtime cannot hold is refused, not cut: " << (hr == 0 ? Describe(r) : "");
        // The rest would turn the text into a decimal and write it, which needs a number that the
        // runtime can hold.
        continue;
      }
      ASSERT_EQ(hr, 0);
      EXPECT_EQ(Describe(r), "dec " + (null ? std::string("0") : f[1]));
      // The runtime writes the packed form that Python wrote.
      OT_DATA_NODE v = null ? OT_DATA_NODE{0, 0x0D01, OT_DECIMAL} : Decimal(text.c_str());
      // The whole encoding is compared, count and bytes, so a number packed with a different
      // length would be noticed even if its value were the same.
      EXPECT_EQ(Write({v}), hex(python));
    }
  }
  // Guards against a table that is empty or cut short, with which the checks above would pass for
  // lack of lines.
  EXPECT_GT(rows, 25);
}

}  // namespace

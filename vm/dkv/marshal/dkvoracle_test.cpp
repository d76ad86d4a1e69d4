// The value encoding against a Python encoder and decoder written from the
// wire format alone (testdata/dkv_values.py): values written here are
// decoded there and values encoded there are read here, each side printing
// what it has in one common text, which must agree line by line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/decimal/shdec.h"
#include "vm/dkv/marshal/dkvvalue.h"
#include "vm/dkv/smi_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/ot_class_testing.h"

using namespace kvvm::dkv;
using kvvm::smi::Message;
using kvvm::smi::MessageReader;
using kvvm::smi::ServiceManager;
using kvvm::smi::testing::frame;
using kvvm::smi::testing::received;
using kvvm::smi::testing::run_python;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kScript = KV_DKV_VALUES_SCRIPT;
constexpr std::size_t kBodyStart = 28;  // after the blob and message headers

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string lower(const char16_t* name) {
  std::string out;
  for (const char16_t* p = name; p != nullptr && *p != 0; ++p)
    out += static_cast<char>(*p >= u'A' && *p <= u'Z' ? *p + 32 : *p);
  return out;
}

const char* simple_name(std::uint16_t code) {
  switch (code) {
    case OT_VOID: return "void";
    case OT_INTEGER: return "integer";
    case OT_LONG: return "long";
    case OT_REAL: return "real";
    case OT_DOUBLE: return "double";
    case OT_DECIMAL: return "decimal";
    case OT_STRING: return "string";
    case OT_BOOLEAN: return "boolean";
    case OT_ANY: return "any";
    case OT_UINT: return "uint";
    case OT_ULONG: return "ulong";
    case OT_BLOB: return "blob";
    case OT_DATE: return "date";
    case OT_TIME: return "time";
    case OT_DATETIME: return "datetime";
    case OT_CHARACTER: return "char";
    case OT_OBJHANDLE: return "objhandle";
    default: return "?";
  }
}

class DkvOracleTest;

// Exports get ids from 100 on; a proxy is a new instance of "u_p" that
// remembers the reference it stands for.
class OracleSide final : public DkvSessionSide {
 public:
  struct Reference {
    std::uint32_t id;
    std::u16string className, declared;
  };
  explicit OracleSide(DkvOracleTest* test) : test_(test) {}
  std::uint32_t SessionNumber() override { return 5; }
  HRESULT ExportObject(OB_OBJECT* object, std::uint32_t* id) override {
    *id = next_++;
    exported[object] = *id;
    return 0;
  }
  HRESULT CreateProxy(std::uint32_t id, const char16_t* className, const char16_t* declaredClass, OB_OBJECT** proxy,
                      std::uint16_t* type, std::uint16_t* groupId) override;
  std::map<const OB_OBJECT*, std::uint32_t> exported;
  std::map<const OB_OBJECT*, Reference> proxies;

 private:
  DkvOracleTest* test_;
  std::uint32_t next_ = 100;
};

class DkvOracleTest : public ottest::ClassValueTest {
  friend class OracleSide;

 protected:
  void SetUp() override {
    ClassValueTest::SetUp();
    manager_ = ServiceManager::CreateDetached();
    manager_->CreateConnection(&connection_);
    codec_ = new DkvValueCodec(s_, connection_, &side_);
    char pattern[] = "/tmp/kvdkvoracleXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    delete codec_;
    if (message_ != nullptr) message_->Release();
    connection_->Release();
    manager_->Release();
    for (const char* name : {"/ours.bin", "/ours.txt", "/theirs.bin", "/theirs.txt", "/fixtures.txt"})
      std::remove((folder_ + name).c_str());
    rmdir(folder_.c_str());
    ClassValueTest::TearDown();
  }

  Bytes Written(const OT_DATA_NODE& r) {
    if (message_ != nullptr) message_->Release();
    message_ = Message::Create();
    message_->AddRef();
    message_->InitRequest(0, 1);
    codec_->SetMessage(message_);
    EXPECT_EQ(codec_->WriteValue(&r, nullptr), 0) << Show(r);
    const Bytes all = frame(message_);
    return Bytes(all.begin() + kBodyStart, all.end());
  }
  // A received message whose body is the bytes, with the caller's reference.
  Message* Arrived(const Bytes& body) {
    Message* m = Message::Create();
    m->AddRef();
    m->InitRequest(0, 1);
    const Bytes head = frame(m);
    m->Release();
    Bytes all(head.begin(), head.begin() + kBodyStart);
    all.insert(all.end(), body.begin(), body.end());
    return received(all);
  }
  // Runs the script with the arguments: its exit status; its output goes to out.
  int Python(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all{kScript};
    all.insert(all.end(), args.begin(), args.end());
    return run_python(all, std::chrono::seconds(120), out);
  }

  ob_class_hndl EnumType() {
    return ob_make_class_hndl(s_->systemGroupId,
                              ob_type_reference(s_, static_cast<OB_GROUP_DATA*>(s_->systemGroup), u"errorreturn"));
  }

  // The common text of a value record (as dkv_values.py's show prints it).
  std::string Show(const OT_DATA_NODE& r) {
    const bool null = ot_is_null(&r);
    if (ot_is_array(&r)) {
      auto* a = static_cast<OB_NARRAY*>(ot_get_valptr(s_, &r));
      std::string what;
      if (ot_is_simple(a->elemType)) {
        what = simple_name(a->elemType);
      } else {
        const ob_class_hndl h = ob_make_class_hndl(a->elemGroupId, a->elemType);
        const int tag = obIsClassAutoinstantiate(s_, h) != 0 ? 0x7C : ob_is_class_enum(s_, h) != 0 ? 0x7A : 0x7E;
        char head[8];
        std::snprintf(head, sizeof head, "%02x:", tag);
        what = head + lower(ob_class_name(s_, h));
      }
      std::string dims = "-";
      if (a->kind == OB_NARRAY_BOUNDED) {
        dims.clear();
        for (std::uint16_t d = 0; d < a->dims; ++d)
          dims += (d ? "," : "") + std::to_string(a->bounds[2 * d]) + ".." + std::to_string(a->bounds[2 * d + 1]);
      }
      char style[8];
      std::snprintf(style, sizeof style, "%04x", a->elemStyle);
      std::string out = "array(" + what + "," + dims + "," + style + ",[";
      for (std::uint32_t i = 0; i < ob_narray_count(s_, a); ++i)
        out += (i ? " " : "") + Show(*static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0)));
      return out + "])";
    }
    if (!ot_is_simple(r.type)) {
      if (ot_storage(&r) != OT_STORE_POINTER) {
        if (null) return "enum:null";
        const char16_t* name = ob_class_name(s_, ob_make_class_hndl(s_->systemGroupId, r.type));
        return "enum(" + lower(name) + "," + std::to_string(static_cast<std::int16_t>(r.value)) + ")";
      }
      if (null) return "obj:null";
      auto* instance = static_cast<OB_OBJECT*>(ot_get_valptr(s_, &r));
      if (instance == nullptr) return "noinst";
      const char16_t* name = nullptr;
      instance->getClassName(&name);
      // A reference: the object sent, or the proxy of one received.
      if (auto it = side_.exported.find(instance); it != side_.exported.end())
        return "ref(" + std::to_string(it->second) + "," + lower(name) + ",)";
      if (auto it = side_.proxies.find(instance); it != side_.proxies.end())
        return "ref(" + std::to_string(it->second.id) + "," + lower(it->second.className.c_str()) + "," +
               lower(it->second.declared.c_str()) + ")";
      std::uint32_t count = 0;
      instance->getFieldCount(&count);
      std::string out = "struct(" + lower(name) + ",[";
      for (std::uint32_t i = 0; i < count; ++i) {
        OT_DATA_NODE* f = nullptr;
        instance->getFieldPtr(i, &f);
        out += (i ? " " : "") + (f != nullptr ? Show(*f) : std::string("?"));
      }
      return out + "])";
    }
    const std::uint16_t code = r.type;
    const std::string name = simple_name(code);
    if (null) return name + ":null";
    const void* p = code == OT_VOID || code == OT_ANY ? nullptr : ot_get_valptr(s_, &r);
    switch (code) {
      case OT_VOID:
      case OT_ANY: return name;
      case OT_INTEGER: return name + ":" + std::to_string(static_cast<std::int16_t>(r.value));
      case OT_LONG: return name + ":" + std::to_string(static_cast<std::int32_t>(r.value));
      case OT_UINT:
      case OT_CHARACTER: return name + ":" + std::to_string(r.value & 0xFFFF);
      case OT_ULONG:
      case OT_OBJHANDLE: return name + ":" + std::to_string(static_cast<std::uint32_t>(r.value));
      case OT_BOOLEAN: return name + ((r.value & 0xFFFF) != 0 ? ":1" : ":0");
      case OT_REAL: {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%08x", static_cast<std::uint32_t>(r.value));
        return name + ":" + bits;
      }
      case OT_DOUBLE: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, p, 8);
        char text[24];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
        return name + ":" + text;
      }
      case OT_DECIMAL: return name + ":" + hex(static_cast<const std::uint8_t*>(p), sizeof(SHDEC));
      case OT_STRING: {
        std::string out = name + ":";
        char unit[8];
        for (const auto* t = static_cast<const char16_t*>(p); *t != 0; ++t) {
          std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(*t));
          out += unit;
        }
        return out;
      }
      case OT_BLOB: {
        const auto* b = static_cast<const shBinary*>(p);
        return name + ":" + hex(shBinary_bytes(b), b->count);
      }
      case OT_DATE:
      case OT_TIME:
      case OT_DATETIME: {
        const auto* t = static_cast<const SHTime*>(p);
        char text[64];
        std::snprintf(text, sizeof text, ":%u,%d,%d,%d,%d,%d,%d", static_cast<unsigned>(t->microseconds), t->year,
                      t->month, t->day, t->hour, t->minute, t->second);
        return name + text;
      }
      default: return "?";
    }
  }

  // ---- random values, seeded ----

  using Rng = std::mt19937;
  static std::int64_t Between(Rng& rng, std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
  }

  // The style of a plain value of the simple type, as variables hold them.
  static std::uint16_t StyleOf(std::uint16_t code) {
    switch (code) {
      case OT_ANY: return 0;
      case OT_VOID:
      case OT_INTEGER:
      case OT_BOOLEAN:
      case OT_UINT:
      case OT_CHARACTER: return 0x0500;
      case OT_LONG:
      case OT_ULONG:
      case OT_OBJHANDLE: return 0x1D00;
      case OT_REAL: return 0x0900;
      default: return 0x0D00;
    }
  }
  OT_DATA_NODE RandomSimple(Rng& rng, std::uint16_t code, bool nulls = true) {
    const std::uint16_t style = StyleOf(code);
    if (nulls && Between(rng, 0, 99) < 15) return {0, static_cast<std::uint16_t>(style | 1), code};
    switch (code) {
      case OT_VOID:
      case OT_ANY: return {0, style, code};
      case OT_INTEGER: return {static_cast<std::uint16_t>(Between(rng, -32768, 32767)), style, code};
      case OT_LONG: return {static_cast<std::uint32_t>(Between(rng, INT32_MIN, INT32_MAX)), style, code};
      case OT_UINT: return {static_cast<std::uint32_t>(Between(rng, 0, 0xFFFF)), style, code};
      case OT_CHARACTER: return {static_cast<std::uint32_t>(Between(rng, 1, 0xD7FF)), style, code};
      case OT_ULONG:
      case OT_OBJHANDLE: return {static_cast<std::uint32_t>(Between(rng, 0, UINT32_MAX)), style, code};
      case OT_BOOLEAN: return {static_cast<std::uint32_t>(Between(rng, 0, 3)), style, code};  // any non-zero is true
      case OT_REAL: {
        const float f = std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return {bits, style, code};
      }
      case OT_DOUBLE: {
        double* cell = ob_alloc_double(s_);
        *cell = std::uniform_real_distribution<double>(-1e12, 1e12)(rng);
        return {ot_word(cell), style, code};
      }
      case OT_DECIMAL: {
        SHDEC* cell = ob_alloc_dec(s_);
        auto* bytes = reinterpret_cast<std::uint8_t*>(cell);
        for (std::size_t i = 0; i < sizeof(SHDEC); ++i) bytes[i] = static_cast<std::uint8_t>(Between(rng, 0, 255));
        return {ot_word(cell), style, code};
      }
      case OT_STRING: {
        std::u16string t;
        for (std::int64_t n = Between(rng, 0, 12); n > 0; --n) {
          const std::int64_t which = Between(rng, 0, 2);
          t += static_cast<char16_t>(which == 0 ? Between(rng, 1, 0x7F)
                                     : which == 1 ? Between(rng, 0x80, 0xD7FF)
                                                  : Between(rng, 0xE000, 0xFFFD));
        }
        return {ot_word(ob_dup_string(s_, t.c_str())), style, code};
      }
      case OT_BLOB: {
        Bytes block(4 + static_cast<std::size_t>(Between(rng, 0, 20)));
        const auto n = static_cast<std::uint32_t>(block.size() - 4);
        std::memcpy(block.data(), &n, 4);
        for (std::size_t i = 4; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(Between(rng, 0, 255));
        return {ot_word(ob_dup_blob(s_, block.data())), style, code};
      }
      default: {  // the date-time types
        SHTime* cell = ob_alloc_time(s_);
        *cell = SHTime{static_cast<std::int32_t>(Between(rng, 0, 999999)), static_cast<std::int16_t>(Between(rng, 0, 200)),
                       static_cast<std::uint8_t>(Between(rng, 0, 11)), static_cast<std::uint8_t>(Between(rng, 1, 28)),
                       static_cast<std::uint8_t>(Between(rng, 0, 23)), static_cast<std::uint8_t>(Between(rng, 0, 59)),
                       static_cast<std::uint8_t>(Between(rng, 0, 59))};
        return {ot_word(cell), style, code};
      }
    }
  }
  static std::uint16_t RandomCode(Rng& rng, bool plain) {
    static constexpr std::uint16_t kCodes[] = {OT_INTEGER, OT_LONG,  OT_REAL, OT_DOUBLE, OT_DECIMAL, OT_STRING,
                                               OT_BOOLEAN, OT_UINT,  OT_ULONG, OT_BLOB,  OT_DATE,    OT_TIME,
                                               OT_DATETIME, OT_CHARACTER, OT_VOID, OT_ANY, OT_OBJHANDLE};
    // Plain: a type that an array's items can hold as their own.
    return kCodes[Between(rng, 0, plain ? 13 : 16)];
  }
  OT_DATA_NODE RandomEnum(Rng& rng) {
    const std::uint16_t type = ob_class_hndl_class(EnumType());
    if (Between(rng, 0, 4) == 0) return {0, 0x0501, type};
    return {static_cast<std::uint32_t>(Between(rng, 0, 6)), 0x0500, type};
  }
  OT_DATA_NODE RandomStructure(Rng& rng) {
    OB_OBJECT* q = make(u"u_q");
    for (const char16_t* name : {u"i", u"l", u"c", u"d"}) {
      OT_DATA_NODE* f = nullptr;
      q->getFieldPtr(field(u"u_q", name), &f);
      const std::uint16_t type = f->type;
      ot_free_out_node(s_, f);
      *f = RandomSimple(rng, type);
    }
    return {ot_word(q), 0x0D00, word(g_, u"u_q")};
  }
  OT_DATA_NODE RandomArray(Rng& rng, int depth) {
    const std::int64_t kind = Between(rng, 0, 99);
    std::uint16_t group = 0xFFFF, type = OT_ANY, style = 0;
    if (kind < 45) {
      type = RandomCode(rng, true);
      style = StyleOf(type);
    } else if (kind < 70) {
      const ob_class_hndl h = EnumType();
      group = ob_class_hndl_group(h);
      type = ob_class_hndl_class(h);
      style = 0x0500;
    }
    const bool bounded = Between(rng, 0, 9) < 3;
    OB_NARRAY* a = nullptr;
    std::uint32_t count = 0;
    if (bounded) {
      std::int32_t bounds[4];
      const auto dims = static_cast<std::uint16_t>(Between(rng, 1, 2));
      count = 1;
      for (std::uint16_t d = 0; d < dims; ++d) {
        bounds[2 * d] = static_cast<std::int32_t>(Between(rng, -3, 3));
        bounds[2 * d + 1] = bounds[2 * d] + static_cast<std::int32_t>(Between(rng, 0, 2));
        count *= static_cast<std::uint32_t>(bounds[2 * d + 1] - bounds[2 * d] + 1);
      }
      a = ob_narray_create_static(s_, s_->lvaluePool, count, group, type, sizeof(OT_DATA_NODE), dims, bounds, style, 0, 1,
                                  ob_array_item_init_callback);
    } else {
      count = static_cast<std::uint32_t>(Between(rng, 0, 4));
      a = ob_narray_create_dynamic(s_, s_->lvaluePool, group, type, sizeof(OT_DATA_NODE), style, 0, 1,
                                   ob_array_item_init_callback);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1));
      ot_free_out_node(s_, item);
      *item = group != 0xFFFF ? RandomEnum(rng) : type == OT_ANY ? Random(rng, depth + 1) : RandomSimple(rng, type);
    }
    return {ot_word(a), 0x2D00, type};
  }
  OT_DATA_NODE Random(Rng& rng, int depth = 0) {
    const std::int64_t r = Between(rng, 0, 99);
    if (depth < 4 && r < 20) return RandomArray(rng, depth);
    if (r < 30) return RandomEnum(rng);
    if (r < 36) return RandomStructure(rng);
    if (r < 38) return {0, static_cast<std::uint16_t>(0x0D00 | Between(rng, 0, 1)), word(g_, u"u_p")};
    if (r < 41) return {ot_word(make(u"u_p")), 0x0D00, word(g_, u"u_p")};
    return RandomSimple(rng, RandomCode(rng, false));
  }

  static void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ServiceManager* manager_ = nullptr;
  kvvm::smi::Connection* connection_ = nullptr;
  OracleSide side_{this};
  DkvValueCodec* codec_ = nullptr;
  Message* message_ = nullptr;
  std::string folder_;
};

HRESULT OracleSide::CreateProxy(std::uint32_t id, const char16_t* className, const char16_t* declaredClass,
                                OB_OBJECT** proxy, std::uint16_t* type, std::uint16_t* groupId) {
  *proxy = test_->make(u"u_p");
  *type = test_->word(test_->g_, u"u_p");
  *groupId = 0;
  proxies[*proxy] = {id, className, declaredClass};
  return 0;
}

TEST_F(DkvOracleTest, FixedValuesHaveTheirBytesOnBothSides) {
  const std::int32_t bounds[] = {1, 2, 0, 1};
  OB_NARRAY* square = ob_narray_create_static(s_, s_->lvaluePool, 4, 0xFFFF, OT_INTEGER, sizeof(OT_DATA_NODE), 2,
                                              bounds, 0x0500, 0, 1, ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 4; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, square, i, 0)) = {i + 10, 0x0500, OT_INTEGER};
  struct Case {
    OT_DATA_NODE value;
    std::string wire;  // hex
  } cases[] = {
      {text(u"abc"), "06" "00000004" "0061" "0062" "0063" "0000"},
      {{0, 0x0501, OT_INTEGER}, "81"},
      // Element tag 0x81 (bounded integers), the style, two dimensions and
      // their bounds, the count, the four items.
      {{ot_word(square), 0x2D00, OT_INTEGER},
       "79" "81" "0500" "0002" "00000001" "00000002" "00000000" "00000001" "00000004" "01000a" "01000b" "01000c" "01000d"},
      {{3, 0x0500, ob_class_hndl_class(EnumType())},
       "7a" "0000000c" "006500720072006f007200720065007400750072006e" "0000" "0003"},
  };
  // Ours, decoded there; theirs, compared with ours and read here.
  Bytes ours;
  std::string shown;
  for (const Case& c : cases) {
    const Bytes wire = Written(c.value);
    EXPECT_EQ(hex(wire.data(), wire.size()), c.wire);
    ours.insert(ours.end(), wire.begin(), wire.end());
    shown += Show(c.value) + "\n";
  }
  Save(folder_ + "/ours.bin", ours);
  std::ofstream(folder_ + "/ours.txt") << shown;
  std::string output;
  EXPECT_EQ(Python({"check", folder_ + "/ours.bin", folder_ + "/ours.txt", "--", "fixtures", folder_ + "/fixtures.txt"},
                   &output),
            0)
      << output;
  const std::vector<std::string> theirs = Lines(folder_ + "/fixtures.txt");
  ASSERT_EQ(theirs.size(), std::size(cases)) << output;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const std::string wire = theirs[i].substr(0, theirs[i].find(' '));
    EXPECT_EQ(wire, cases[i].wire);
    Bytes body;
    for (std::size_t at = 0; at + 1 < wire.size(); at += 2) body.push_back(static_cast<std::uint8_t>(std::stoi(wire.substr(at, 2), nullptr, 16)));
    Message* in = Arrived(body);
    MessageReader* reader = nullptr;
    ASSERT_GE(in->GetReader(&reader), 0);
    OT_DATA_NODE got{};
    std::uint16_t group = 0;
    ASSERT_EQ(codec_->ReadValue(reader, &got, false, &group), 0) << theirs[i];
    EXPECT_EQ(Show(got), theirs[i].substr(wire.size() + 1));
    EXPECT_EQ(Show(got), Show(cases[i].value));
    ot_free_out_node(s_, &got);
    reader->Release();
    in->Release();
  }
  for (Case& c : cases) ot_free_out_node(s_, &c.value);
}

TEST_F(DkvOracleTest, RandomValuesRoundTripThroughTheIndependentCodecBothWays) {
  constexpr int kValues = 10000;
  // Ours: written here, decoded there, compared with what we printed.
  Rng rng(20270101);
  Bytes ours;
  std::string shown;
  for (int i = 0; i < kValues; ++i) {
    OT_DATA_NODE v = Random(rng);
    const Bytes wire = Written(v);
    ours.insert(ours.end(), wire.begin(), wire.end());
    shown += Show(v) + "\n";
    ot_free_out_node(s_, &v);
  }
  Save(folder_ + "/ours.bin", ours);
  std::ofstream(folder_ + "/ours.txt") << shown;

  // Theirs: encoded there (with what a receiver keeps of each), read here.
  std::string output;
  const int status = Python({"check", folder_ + "/ours.bin", folder_ + "/ours.txt", "--", "make", "20270102",
                             std::to_string(kValues), folder_ + "/theirs.bin", folder_ + "/theirs.txt"},
                            &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("checked 10000 values, 0 differ"), std::string::npos) << output;
  const std::vector<std::string> expected = Lines(folder_ + "/theirs.txt");
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kValues)) << output;
  Message* in = Arrived(Load(folder_ + "/theirs.bin"));
  MessageReader* reader = nullptr;
  ASSERT_GE(in->GetReader(&reader), 0);
  int differ = 0;
  for (int i = 0; i < kValues; ++i) {
    OT_DATA_NODE got{};
    std::uint16_t group = 0;
    const HRESULT hr = codec_->ReadValue(reader, &got, false, &group);
    ASSERT_EQ(hr, 0) << "value " << i << ": " << expected[i];
    const std::string line = Show(got);
    if (line != expected[i] && ++differ <= 10) ADD_FAILURE() << "value " << i << "\n  sent " << expected[i] << "\n  read " << line;
    ot_free_out_node(s_, &got);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(reader->GetCurrentPosition(), in->GetSize());
  reader->Release();
  in->Release();
}

}  // namespace

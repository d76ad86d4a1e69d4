// External function calls against a library built with the tests: every
// type both ways, texts in UTF-16 and in the code page, packed structures
// and arrays of structures, refused types, a faulting callee.
#include "vm/values/otdll.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/extcall/extcall.h"
#include "base/strings/kvstgstr.h"
#include "platform/text/text.h"
#include "vm/objmgr/obloader.h"
#include "vm/values/otarray.h"
#include "vm/values/otstate.h"
#include "vm/values/ot_class_testing.h"

namespace ottest {
namespace {

// The process's ANSI code page is UTF-8 in these tests (the test library
// reads the same setting), whatever the locale says.
[[maybe_unused]] const bool kUtf8CodePage = (setenv("KV_ANSI_CODEPAGE", "65001", 1), true);

// The test library by its name on the system's side: "C:" and the folder with
// backslashes, the library as "kvexttest.dll".
const char16_t* test_library() {
  static const std::u16string name = [] {
    std::u16string n = kvp::text::from_utf8(std::string("C:") + KV_EXTTEST_DIR + "/kvexttest.dll");
    for (char16_t& c : n)
      if (c == u'/') c = u'\\';
    return n;
  }();
  return name.c_str();
}
#define KV_EXTTEST_LIB test_library()

class ExternalCalls : public ClassValueTest {
 protected:
  void SetUp() override {
    ClassValueTest::SetUp();
    ASSERT_EQ(kvstg_ansi_codepage(), 65001u);
    kvp::text::set_user_locale("en_US.UTF-8");
  }
  void TearDown() override {
    kvp::text::set_user_locale(nullptr);
    unsetenv("KV_REPLACE_ERRCHAR");
    ClassValueTest::TearDown();
  }
  struct Result {
    std::int32_t status;
    OT_EXPR_SLOT ret;
  };
  // Calls fn of the test library with the arguments as declared.
  Result call(const char16_t* fn, std::uint16_t returnType, std::vector<OT_DLL_ARGDESC> descs,
              std::vector<OT_DATA_NODE>& args, const char16_t* alias = nullptr, const char16_t* name = nullptr) {
    OT_DLL_DECL d{KV_EXTTEST_LIB, alias, returnType, descs.data(), static_cast<std::uint32_t>(descs.size())};
    kvvm::ot::push_call_record(s_, nullptr);
    Result r{};
    r.status = ot_run_dllfunccall(s_, &d, name ? name : fn, args.data(), static_cast<std::uint32_t>(args.size()),
                                  nullptr);
    OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s_);
    r.ret = *slot;
    if (slot->node.value == ot_word(slot->room)) r.ret.node.value = ot_word(r.ret.room);
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  OT_DATA_NODE blob(std::vector<std::uint8_t> bytes) {
    void* b = kvvm::ot::alloc_blob(s_, static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(ot_blob_bytes(b), bytes.data(), bytes.size());
    return {ot_word(b), 0x0D00, OT_BLOB};
  }
  OT_DATA_NODE ref(OT_DATA_NODE* target) {
    return {ot_word(ot_build_simple_refpak(s_, target, 0xFFFF)), OT_STYLE_REFPKT, target->type};
  }
  void set(OB_OBJECT* o, const char16_t* cls, const char16_t* name, OT_DATA_NODE v) {
    ASSERT_EQ(o->setField(field(cls, name), &v), 0);
  }
  OT_DATA_NODE get(OB_OBJECT* o, const char16_t* cls, const char16_t* name) {
    OT_DATA_NODE v{};
    o->getField(field(cls, name), &v);
    return v;
  }
  static OT_DATA_NODE single(float f, std::uint16_t style = 0x0900) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {bits, style, OT_REAL};
  }
  static OT_DATA_NODE structure(OB_OBJECT* o, std::uint16_t type) { return {ot_word(o), 0x0C04, type}; }
  std::u16string text_of(const OT_DATA_NODE& r) {
    const auto* t = static_cast<const char16_t*>(ot_get_valptr(s_, &r));
    return t ? t : u"";
  }
};

const OT_DLL_ARGDESC by_value(std::uint16_t type) { return {type, 0}; }
const OT_DLL_ARGDESC by_ref(std::uint16_t type) { return {type, 1}; }

TEST_F(ExternalCalls, EveryTypeByValueAndAsResult) {
  struct Case {
    const char16_t* fn;
    std::uint16_t argType, returnType;
    std::function<OT_DATA_NODE()> arg;
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  auto word = [](std::uint32_t v, std::uint16_t style, std::uint16_t type) {
    return [=] { return OT_DATA_NODE{v, style, type}; };
  };
  auto is = [](double v, std::uint16_t type) {
    return [=](ob_this* s, const OT_DATA_NODE& r) { return r.type == type && ot_get_double_value(s, &r) == v; };
  };
  const Case cases[] = {
      {u"ext_int", OT_INTEGER, OT_INTEGER, word(41, 0x0500, OT_INTEGER), is(42, OT_INTEGER)},
      {u"ext_int", OT_INTEGER, OT_INTEGER, word(0xFFFF, 0x0500, OT_INTEGER), is(0, OT_INTEGER)},
      {u"ext_int", OT_UINT, OT_UINT, word(65534, 0x0500, OT_UINT), is(65535, OT_UINT)},
      {u"ext_long", OT_LONG, OT_LONG, word(21, 0x1D00, OT_LONG), is(42, OT_LONG)},
      {u"ext_real", OT_REAL, OT_REAL, [] { return single(1.25f); }, is(2.5, OT_REAL)},
      {u"ext_double", OT_DOUBLE, OT_DOUBLE, [this] { return dbl(10.0); }, is(2.5, OT_DOUBLE)},
      {u"ext_double", OT_DECIMAL, OT_DECIMAL, [this] { return dec(u"10"); }, is(2.5, OT_DECIMAL)},
      {u"ext_bool", OT_BOOLEAN, OT_BOOLEAN, word(0, 0x0500, OT_BOOLEAN),
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_BOOLEAN && r.value == 1; }},
      {u"ext_char", OT_CHARACTER, OT_CHARACTER, word(u'\u0101', 0x0500, OT_CHARACTER),
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_CHARACTER && r.value == 0x102; }},
      {u"ext_ulong", OT_ULONG, OT_ULONG, word(0xFFFFFFFEu, 0x1D00, OT_ULONG), is(4294967295.0, OT_ULONG)},
      {u"ext_longlong", OT_LONGLONG, OT_LONGLONG, [this] { return ll(-5000000000); }, is(-15000000000.0, OT_LONGLONG)},
      {u"ext_byte", OT_BYTE, OT_BYTE, word(255, 0x0500, OT_BYTE), is(0, OT_BYTE)},
      {u"ext_strlen16", OT_STRING, OT_LONG, [this] { return text(u"h\u00e9llo"); }, is(5, OT_LONG)},
      {u"ext_strlen16", OT_STRING, OT_LONG, word(0, 0x0D01, OT_STRING), is(-1, OT_LONG)},
      {u"ext_blob_first", OT_BLOB, OT_LONG, [this] { return blob({7, 8}); }, is(7, OT_LONG)},
      // A null blob passes a null pointer.
      {u"ext_blob_first", OT_BLOB, OT_LONG, word(0, 0x0D01, OT_BLOB), is(-1, OT_LONG)},
      {u"ext_date_year", OT_DATE, OT_LONG,
       [this] {
         auto* t = static_cast<SHTime*>(kvvm::ot::alloc_block(s_, 12));
         *t = SHTime{0, 124, 0, 5, 0, 0, 0};
         return OT_DATA_NODE{ot_word(t), 0x0D00, OT_DATE};
       },
       is(124, OT_LONG)},
  };
  for (const Case& k : cases) {
    std::vector<OT_DATA_NODE> args{k.arg()};
    const Result r = call(k.fn, k.returnType, {by_value(k.argType)}, args);
    const std::string what(k.fn, k.fn + std::char_traits<char16_t>::length(k.fn));
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_TRUE(errors().empty()) << what;
    EXPECT_TRUE(k.check(s_, r.ret.node)) << what << " type " << k.argType;
    // Arguments by value are consumed: what they held outside their record is freed.
    if (ot_type_loc(s_, &args[0]) == 1) {
      EXPECT_EQ(args[0].value, 0u) << what;
    }
  }
  // A read-only argument stays with its owner.
  std::vector<OT_DATA_NODE> kept{text(u"keep")};
  EXPECT_EQ(call(u"ext_strlen16", OT_LONG, {{OT_STRING, 3}}, kept).ret.node.value, 4u);
  EXPECT_EQ(text_of(kept[0]), u"keep");
  ot_free_val_ptr(s_, &kept[0]);
  // Texts returned are copied; a null one becomes the empty text.
  std::vector<OT_DATA_NODE> none;
  Result r = call(u"ext_hello16", OT_STRING, {}, none);
  EXPECT_EQ(text_of(r.ret.node), u"hello");
  EXPECT_NE(r.ret.node.value, 0u);
  ot_free_val_ptr(s_, &r.ret.node);
  r = call(u"ext_null_text", OT_STRING, {}, none);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(text_of(r.ret.node), u"");
  EXPECT_NE(r.ret.node.value, 0u);
  ot_free_val_ptr(s_, &r.ret.node);
}

// Calls of plain values take their call interface from those the thread
// prepared, by the declaration's shape: more shapes than it keeps, in turn,
// each with its entry point kept; a declaration that changes between two
// calls of one entry point (another argument or result type, fewer values,
// the code page) is called as it now reads.
TEST_F(ExternalCalls, EachDeclarationIsCalledAsItReads) {
  struct Case {
    const char16_t* fn;
    const char16_t* alias;
    std::vector<OT_DLL_ARGDESC> descs;
    std::uint16_t returnType;
    std::function<std::vector<OT_DATA_NODE>()> args;
    double expected;
  };
  auto longs = [](std::vector<std::uint32_t> v) {
    return [v] {
      std::vector<OT_DATA_NODE> a;
      for (std::uint32_t x : v) a.push_back({x, 0x1D00, OT_LONG});
      return a;
    };
  };
  const Case cases[] = {
      {u"ext_add4", nullptr, std::vector<OT_DLL_ARGDESC>(4, by_value(OT_LONG)), OT_LONG, longs({1, 2, 3, 4}), 10},
      {u"ext_real", nullptr, {by_value(OT_REAL)}, OT_REAL, [] { return std::vector<OT_DATA_NODE>{single(1.25f)}; }, 2.5},
      {u"ext_long", nullptr, {by_value(OT_LONG)}, OT_LONG, longs({21}), 42},
      {u"ext_double", nullptr, {by_value(OT_DOUBLE)}, OT_DOUBLE,
       [this] { return std::vector<OT_DATA_NODE>{dbl(10.0)}; }, 2.5},
      {u"ext_double", nullptr, {by_value(OT_DECIMAL)}, OT_DECIMAL,
       [this] { return std::vector<OT_DATA_NODE>{dec(u"10")}; }, 2.5},
      {u"ext_longlong", nullptr, {by_value(OT_LONGLONG)}, OT_LONGLONG,
       [this] { return std::vector<OT_DATA_NODE>{ll(-5000000000)}; }, -15000000000.0},
      {u"ext_int", nullptr, {by_value(OT_INTEGER)}, OT_INTEGER,
       [] { return std::vector<OT_DATA_NODE>{{41, 0x0500, OT_INTEGER}}; }, 42},
      {u"ext_byte", nullptr, {by_value(OT_BYTE)}, OT_BYTE,
       [] { return std::vector<OT_DATA_NODE>{{7, 0x0500, OT_BYTE}}; }, 8},
      {u"ext_strlen16", nullptr, {by_value(OT_STRING)}, OT_LONG,
       [this] { return std::vector<OT_DATA_NODE>{text(u"four")}; }, 4},
      {u"ext_ansi_len", u"ext_ansi_len;ansi", {by_value(OT_STRING)}, OT_LONG,
       [this] { return std::vector<OT_DATA_NODE>{text(u"h\u00e9")}; }, 3},
      // Fewer values than the declaration names: the call passes those given.
      {u"ext_long", nullptr, {by_value(OT_LONG), by_value(OT_LONG)}, OT_LONG, longs({5}), 10},
  };
  std::vector<void*> bound(std::size(cases), nullptr);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      std::vector<OT_DATA_NODE> args = c.args();
      OT_DLL_DECL d{KV_EXTTEST_LIB, c.alias, c.returnType, c.descs.data(), static_cast<std::uint32_t>(c.descs.size())};
      kvvm::ot::push_call_record(s_, nullptr);
      EXPECT_EQ(ot_run_dllfunccall(s_, &d, c.fn, args.data(), static_cast<std::uint32_t>(args.size()), &bound[k]), 1)
          << k;
      const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
      EXPECT_EQ(r.type, c.returnType) << k;
      EXPECT_EQ(ot_get_double_value(s_, &r), c.expected) << k << " round " << round;
      kvvm::ot::pop_call_record(s_);
      EXPECT_NE(bound[k], nullptr);
    }
  }
  // One entry point, its declaration changed between calls.
  void* entry = nullptr;
  auto call_int = [&](std::uint16_t argType, std::uint16_t returnType, OT_DATA_NODE v) {
    const OT_DLL_ARGDESC desc = by_value(argType);
    OT_DLL_DECL d{KV_EXTTEST_LIB, nullptr, returnType, &desc, 1};
    kvvm::ot::push_call_record(s_, nullptr);
    EXPECT_EQ(ot_run_dllfunccall(s_, &d, u"ext_int", &v, 1, &entry), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  };
  OT_DATA_NODE r = call_int(OT_INTEGER, OT_INTEGER, {0xFFFF, 0x0500, OT_INTEGER});
  EXPECT_EQ(r.type, OT_INTEGER);
  EXPECT_EQ(ot_get_double_value(s_, &r), 0);
  r = call_int(OT_LONG, OT_LONG, {0xFFFF, 0x1D00, OT_LONG});
  EXPECT_EQ(r.type, OT_LONG);
  EXPECT_EQ(ot_get_double_value(s_, &r), 65536);
  r = call_int(OT_LONG, OT_VOID, {1, 0x1D00, OT_LONG});
  EXPECT_TRUE(errors().empty());
}

TEST_F(ExternalCalls, EveryTypeByReference) {
  struct Case {
    const char16_t* fn;
    std::function<OT_DATA_NODE()> target;
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  auto word = [](std::uint32_t v, std::uint16_t style, std::uint16_t type) {
    return [=] { return OT_DATA_NODE{v, style, type}; };
  };
  auto is = [](double v) { return [=](ob_this* s, const OT_DATA_NODE& r) { return ot_get_double_value(s, &r) == v; }; };
  const Case cases[] = {
      {u"ext_ref_int", word(5, 0x0400, OT_INTEGER), is(6)},
      {u"ext_ref_long", word(21, 0x1C00, OT_LONG), is(42)},
      {u"ext_ref_real", [] { return single(1.0f, 0x0800); }, is(1.5)},
      {u"ext_ref_double", [this] { return dbl(2.0); }, is(20.0)},
      {u"ext_ref_decimal", [this] { return dec(u"3.5"); }, is(-3.5)},
      {u"ext_ref_longlong", [this] { return ll(9); }, is(-9)},
      {u"ext_ref_bool", word(1, 0x0400, OT_BOOLEAN), [](ob_this*, const OT_DATA_NODE& r) { return r.value == 0; }},
      {u"ext_ref_ulong", word(1, 0x1C00, OT_ULONG), is(2)},
      {u"ext_ref_byte", word(255, 0x0400, OT_BYTE), is(0)},
      {u"ext_ref_char", word(u'a', 0x0400, OT_CHARACTER), [](ob_this*, const OT_DATA_NODE& r) { return r.value == u'b'; }},
      {u"ext_ref_text16", [this] { return text(u"abc"); },
       [this](ob_this*, const OT_DATA_NODE& r) { return text_of(r) == u"Xbc"; }},
      {u"ext_ref_blob", [this] { return blob({1, 2}); },
       [](ob_this*, const OT_DATA_NODE& r) {
         const void* b = ot_ptr<void>(&r);
         return ot_blob_bytes(b)[0] == 0xAB && ot_blob_bytes(b)[1] == 2;
       }},
  };
  for (const Case& k : cases) {
    OT_DATA_NODE target = k.target();
    std::vector<OT_DATA_NODE> args{ref(&target)};
    const Result r = call(k.fn, OT_VOID, {by_ref(target.type)}, args);
    const std::string what(k.fn, k.fn + std::char_traits<char16_t>::length(k.fn));
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_TRUE(errors().empty()) << what;
    EXPECT_TRUE(k.check(s_, target)) << what;
    EXPECT_NE(args[0].value, 0u) << what << ": a packet stays with its owner";
    ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
    ot_free_out_node(s_, &target);
  }
}

// A by-reference field of an instance: the function writes into the field,
// and the store is announced through the packet's notifier.
TEST_F(ExternalCalls, FieldsByReferenceAreAnnounced) {
  static int announced = 0;
  announced = 0;
  OB_OBJECT* o = make(u"u_q");
  const std::uint32_t l = field(u"u_q", u"l");
  set(o, u"u_q", u"l", {21, 0x1D00, OT_LONG});
  OB_REFPKT* p = ot_build_field_refpak(s_, g_->groupId, o, l, 0, 0);
  ASSERT_NE(p, nullptr);
  p->notifier = [](ob_this*, OB_OBJECT*, std::uint32_t, std::uint32_t) { ++announced; };
  std::vector<OT_DATA_NODE> args{{ot_word(p), OT_STYLE_REFPKT, OT_LONG}};
  EXPECT_EQ(call(u"ext_ref_long", OT_VOID, {by_ref(OT_LONG)}, args).status, 1);
  EXPECT_EQ(get(o, u"u_q", u"l").value & 0xFFFFFFFFu, 42u);
  EXPECT_EQ(announced, 1);
  ot_free_refpak(s_, p);
  EXPECT_TRUE(errors().empty());
}

// The empty text fields of new instances share one text: a function handed
// one by reference, in UTF-16 or in the code page, writes into a block of the
// field's own, and the other instances' texts stay as they were.
TEST_F(ExternalCalls, AnEmptyTextFieldByReferenceGetsABlockOfItsOwn) {
  for (const char16_t* alias : {u"ext_ref_clear16", u"ext_ref_clear16;ansi"}) {
    OB_OBJECT* o = make(u"u_p");
    OB_OBJECT* other = make(u"u_p");
    const std::uint32_t b = field(u"u_p", u"b");
    auto shared = [&](OB_OBJECT* i) {
      const OT_DATA_NODE r = get(i, u"u_p", u"b");
      return r.type == OT_STRING && kvvm::ot::is_shared_empty_text(ot_ptr<void>(&r));
    };
    ASSERT_TRUE(shared(o));
    OB_REFPKT* p = ot_build_field_refpak(s_, g_->groupId, o, b, 0, 0);
    ASSERT_NE(p, nullptr);
    std::vector<OT_DATA_NODE> args{{ot_word(p), OT_STYLE_REFPKT, OT_STRING}};
    EXPECT_EQ(call(u"f", OT_VOID, {by_ref(OT_STRING)}, args, alias).status, 1);
    const OT_DATA_NODE written = get(o, u"u_p", u"b");
    EXPECT_EQ(text_of(written), u"");
    EXPECT_FALSE(ot_is_null(&written));
    EXPECT_FALSE(kvvm::ot::is_shared_empty_text(ot_ptr<void>(&written)));
    EXPECT_TRUE(shared(other));
    EXPECT_EQ(kvvm::ot::kSharedEmptyText[0], u'\0');
    ot_free_refpak(s_, p);
    EXPECT_TRUE(errors().empty());
  }
}

TEST_F(ExternalCalls, RefusedTypesFailBeforeTheCall) {
  // ext_crash would fault if it were called: every refusal comes first.
  for (std::uint16_t type : {OT_ANY, OT_CURSOR, OT_DBPROC, OT_BASICTYPE, OT_OBJHANDLE, OT_VOID}) {
    std::vector<OT_DATA_NODE> args{{1, 0x0500, type}};
    EXPECT_EQ(call(u"ext_crash", OT_LONG, {by_value(type)}, args).status, 0) << type;
    EXPECT_EQ(errors(), std::vector<std::int32_t>{20510}) << type;
  }
  for (std::uint16_t type : {OT_ANY, OT_CURSOR, OT_OBJHANDLE}) {
    std::vector<OT_DATA_NODE> args{{1, 0x0500, OT_INTEGER}};
    EXPECT_EQ(call(u"ext_crash", type, {by_value(OT_INTEGER)}, args).status, 0) << type;
    EXPECT_EQ(errors(), std::vector<std::int32_t>{20510}) << type;
  }
  // A blob return type fails after the call.
  std::vector<OT_DATA_NODE> args{{1, 0x0500, OT_INTEGER}};
  EXPECT_EQ(call(u"ext_int", OT_BLOB, {by_value(OT_INTEGER)}, args).status, 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20510});
  // A structure whose variable holds nothing.
  std::vector<OT_DATA_NODE> nothing{structure(nullptr, word(g_, u"u_q"))};
  EXPECT_EQ(call(u"ext_crash", OT_LONG, {by_value(word(g_, u"u_q"))}, nothing).status, 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20568});
  // A missing library and a missing entry point.
  std::vector<OT_DATA_NODE> empty;
  OT_DLL_DECL missing{u"no_such_library_here.dll", nullptr, OT_VOID, nullptr, 0};
  EXPECT_EQ(ot_run_dllfunccall(s_, &missing, u"f", empty.data(), 0, nullptr), 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20514});
  EXPECT_EQ(call(u"ext_not_there", OT_VOID, {}, empty).status, 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20515});
}

TEST_F(ExternalCalls, AFaultInTheCalleeFailsTheCallAndTheProcessGoesOn) {
  std::vector<OT_DATA_NODE> args{{1, 0x0500, OT_INTEGER}};
  const Result r = call(u"ext_crash", OT_LONG, {by_value(OT_INTEGER)}, args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20515});
  EXPECT_EQ(r.ret.node.type, OT_ANY) << "no result is read";
  std::vector<OT_DATA_NODE> again{{1, 0x0500, OT_INTEGER}};
  EXPECT_EQ(call(u"ext_int", OT_INTEGER, {by_value(OT_INTEGER)}, again).ret.node.value, 2u);
  EXPECT_TRUE(errors().empty());
  // The guard holds for the next fault too.
  std::vector<OT_DATA_NODE> twice{{1, 0x0500, OT_INTEGER}};
  EXPECT_EQ(call(u"ext_crash", OT_LONG, {by_value(OT_INTEGER)}, twice).status, 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20515});
}

TEST_F(ExternalCalls, TextsInTheCodePage) {
  std::vector<OT_DATA_NODE> args{text(u"h\u00e9llo")};
  EXPECT_EQ(call(u"ext_ansi_len", OT_LONG, {by_value(OT_STRING)}, args, u"ext_ansi_len;ansi").ret.node.value, 6u);
  // Every option counts, in any case; without one the text goes as UTF-16.
  args = {text(u"h\u00e9llo")};
  EXPECT_EQ(call(u"f", OT_LONG, {by_value(OT_STRING)}, args, u"ext_ansi_len;other;ANSI").ret.node.value, 6u);
  args = {text(u"abc")};
  EXPECT_EQ(call(u"f", OT_LONG, {by_value(OT_STRING)}, args, u"ext_ansi_len;other").ret.node.value, 1u)
      << "the UTF-16 text read as bytes ends after its first";
  // A character passes as its first byte, widened with its sign.
  args = {{u'\u00e9', 0x0500, OT_CHARACTER}};
  EXPECT_EQ(static_cast<std::int32_t>(
                call(u"ext_ansi_char", OT_LONG, {by_value(OT_CHARACTER)}, args, u"ext_ansi_char;ansi").ret.node.value),
            -61);
  // By reference a text comes back converted; a byte without a character ends
  // it, or becomes "?" with KV_REPLACE_ERRCHAR set.
  OT_DATA_NODE target = text(u"abc");
  args = {ref(&target)};
  call(u"ext_ansi_upper", OT_VOID, {by_ref(OT_STRING)}, args, u"ext_ansi_upper;ansi");
  EXPECT_EQ(text_of(target), u"ABC");
  for (const char* env : {static_cast<const char*>(nullptr), "true", "false"}) {
    if (env) setenv("KV_REPLACE_ERRCHAR", env, 1);
    OT_DATA_NODE bad = text(u"wxyz");
    std::vector<OT_DATA_NODE> refs{ref(&bad)};
    call(u"ext_ansi_put_bad", OT_VOID, {by_ref(OT_STRING)}, refs, u"ext_ansi_put_bad;ansi");
    EXPECT_EQ(text_of(bad), env && env[0] == 't' ? u"a?b" : u"a") << (env ? env : "unset");
    ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&refs[0]));
    ot_free_out_node(s_, &bad);
  }
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
  ot_free_out_node(s_, &target);
  EXPECT_TRUE(errors().empty());
}

// The "ansi" option converts with the process's ANSI code page, the one the
// run time's text files use, and not with the locale's codeset: the test
// library checks the bytes it is handed, and writes its own, in the code
// page, under locales of either codeset.
TEST_F(ExternalCalls, TextsInTheAnsiCodePageWhateverTheLocale) {
  for (const char* locale : {"de_DE.ISO-8859-1", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    kvp::text::set_user_locale(locale);
    std::vector<OT_DATA_NODE> args{text(u"caf\u00e9")};
    EXPECT_EQ(call(u"ext_ansi_len", OT_LONG, {by_value(OT_STRING)}, args, u"ext_ansi_len;ansi").ret.node.value, 5u);
    args = {text(u"caf\u00e9")};
    EXPECT_EQ(call(u"ext_ansi_is_cafe", OT_LONG, {by_value(OT_STRING)}, args, u"ext_ansi_is_cafe;ansi").ret.node.value,
              1u);
    std::vector<OT_DATA_NODE> none;
    Result r = call(u"ext_ansi_ete", OT_STRING, {}, none, u"ext_ansi_ete;ansi");
    EXPECT_EQ(text_of(r.ret.node), u"\u00e9t\u00e9");
    ot_free_val_ptr(s_, &r.ret.node);
    OT_DATA_NODE target = text(u"abc");
    args = {ref(&target)};
    EXPECT_EQ(call(u"ext_ansi_put_umlaut", OT_LONG, {by_ref(OT_STRING)}, args, u"ext_ansi_put_umlaut;ansi")
                  .ret.node.value,
              1u);
    EXPECT_EQ(text_of(target), u"\u00c4bc");
    ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
    ot_free_out_node(s_, &target);
    // A character passes as its first byte in the code page.
    args = {{u'\u00e9', 0x0500, OT_CHARACTER}};
    EXPECT_EQ(static_cast<std::int32_t>(
                  call(u"ext_ansi_char", OT_LONG, {by_value(OT_CHARACTER)}, args, u"ext_ansi_char;ansi").ret.node.value),
              -61);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ExternalCalls, TheOdbcConfigurationList) {
  for (const char16_t* alias : {static_cast<const char16_t*>(nullptr), u"ext_list16"}) {
    std::vector<OT_DATA_NODE> args{{0, 0x1D00, OT_LONG}, {1, 0x1D00, OT_LONG}, text(u"drv"), text(u"a=1;b=2;"),
                                   text(u"x;y")};
    const std::vector<OT_DLL_ARGDESC> descs{by_value(OT_LONG), by_value(OT_LONG), by_value(OT_STRING),
                                            by_value(OT_STRING), by_value(OT_STRING)};
    // Any other function gets the text as it stands.
    const Result r = call(u"ext_list16", OT_LONG, descs, args, alias ? alias : u"ext_fourth_len16",
                          alias ? u"SqlConfigDataSource" : u"other");
    EXPECT_EQ(r.ret.node.value, alias ? 201u : 8u);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(ExternalCalls, PackedStructures) {
  const std::uint16_t q = word(g_, u"u_q");
  OB_OBJECT* o = make(u"u_q");
  set(o, u"u_q", u"i", {3, 0x0500, OT_INTEGER});
  set(o, u"u_q", u"l", {4, 0x1D00, OT_LONG});
  set(o, u"u_q", u"c", {u'Q', 0x0500, OT_CHARACTER});
  set(o, u"u_q", u"d", dbl(5.0));  // the field takes the block over
  // 16 bytes in UTF-16, 15 in the code page; by value nothing comes back.
  std::vector<OT_DATA_NODE> args{structure(o, q)};
  EXPECT_EQ(call(u"ext_struct_read", OT_LONG, {by_value(q)}, args).ret.node.value, 103045u);
  args = {structure(o, q)};
  EXPECT_EQ(call(u"f", OT_LONG, {by_value(q)}, args, u"ext_struct_read_ansi;ansi").ret.node.value, 103045u);
  // By reference what the function wrote is read back field by field.
  OT_DATA_NODE holder = structure(o, q);
  args = {ref(&holder)};
  EXPECT_EQ(call(u"ext_struct_write", OT_VOID, {by_ref(q)}, args).status, 1);
  EXPECT_EQ(static_cast<std::int16_t>(get(o, u"u_q", u"i").value), -7);
  EXPECT_EQ(static_cast<std::int32_t>(get(o, u"u_q", u"l").value), 123456);
  EXPECT_EQ(get(o, u"u_q", u"c").value, u'Z');
  OT_DATA_NODE d = get(o, u"u_q", u"d");
  EXPECT_EQ(ot_get_double_value(s_, &d), 2.5);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));

  // A nested structure and an array field lie inline, and come back.
  const std::uint16_t st = word(g_, u"u_s");
  OB_OBJECT* outer = make(u"u_s");
  set(outer, u"u_s", u"i", {1, 0x0500, OT_INTEGER});
  const std::uint32_t nField = field(u"u_s", u"r") + 1;  // the structure field n follows r
  OB_OBJECT* n = make(u"u_n");
  set(n, u"u_n", u"x", {2, 0x0500, OT_INTEGER});
  const OT_DATA_NODE inner{ot_word(n), 0x0C04, word(g_, u"u_n")};
  ASSERT_EQ(outer->setField(nField, &inner), 0);
  void* values = ints({3, 4});
  const OT_DATA_NODE arrValue{ot_word(values), 0x2D00, OT_INTEGER};
  ASSERT_EQ(outer->setField(nField + 1, &arrValue), 0);  // the field takes the array over
  OT_DATA_NODE arr{};
  outer->getField(nField + 1, &arr);
  ASSERT_NE(arr.value, 0u);
  holder = structure(outer, st);
  args = {ref(&holder)};
  EXPECT_EQ(call(u"ext_nested", OT_LONG, {by_ref(st)}, args).ret.node.value, 4321u);
  OT_DATA_NODE held{};
  outer->getField(nField, &held);  // the field holds a copy of the nested instance
  EXPECT_EQ(get(ot_ptr<OB_OBJECT>(&held), u"u_n", u"x").value & 0xFFFF, 42u);
  EXPECT_EQ(ot_array_index(s_, ot_ptr<void>(&arr), 1)->value & 0xFFFF, 77u);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
  EXPECT_TRUE(errors().empty());
}

TEST_F(ExternalCalls, ArraysOfStructures) {
  const std::uint16_t nt = word(g_, u"u_n");
  const std::int32_t bounds[2] = {1, 4};
  void* a = ot_array_create_bounded(s_, 4, ot_class_hndl(g_->groupId, nt), 0, 1, bounds);
  ASSERT_NE(a, nullptr);
  std::vector<OB_OBJECT*> made;
  for (std::uint32_t i : {0u, 2u, 3u}) {
    OB_OBJECT* o = make(u"u_n");
    set(o, u"u_n", u"x", {static_cast<std::uint16_t>(i + 1), 0x0500, OT_INTEGER});
    *ot_array_index(s_, a, i) = structure(o, nt);
    made.push_back(o);
  }
  *ot_array_index(s_, a, 1) = {0, 0x0C05, nt};  // the second is null
  // Three structures of 2 bytes pass; on the way back the third buffer entry
  // goes to the fourth element.
  OT_DATA_NODE holder{ot_word(a), 0x2C00, nt};
  std::vector<OT_DATA_NODE> args{ref(&holder), {3, 0x1D00, OT_LONG}};
  EXPECT_EQ(call(u"ext_scale_x", OT_LONG, {by_ref(nt), by_value(OT_LONG)}, args).ret.node.value, 1u + 3u + 4u);
  EXPECT_EQ(get(made[0], u"u_n", u"x").value & 0xFFFF, 10u);
  EXPECT_EQ(get(made[1], u"u_n", u"x").value & 0xFFFF, 30u);
  EXPECT_EQ(get(made[2], u"u_n", u"x").value & 0xFFFF, 40u);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
  // None set: a null pointer passes and the array comes back null.
  void* empty = ot_array_create_bounded(s_, 2, ot_class_hndl(g_->groupId, nt), 0, 1, bounds);
  *ot_array_index(s_, empty, 0) = {0, 0x0C05, nt};
  *ot_array_index(s_, empty, 1) = {0, 0x0C05, nt};
  OT_DATA_NODE none{ot_word(empty), 0x2C00, nt};
  args = {ref(&none)};
  EXPECT_EQ(call(u"ext_is_null", OT_LONG, {by_ref(nt)}, args).ret.node.value, 1u);
  EXPECT_TRUE(ot_is_null(&none));
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&args[0]));
  // An array of longs with no elements passes a pointer all the same.
  void* longs = kvvm::ot::seams().array_create_dynamic(s_, 0x1C00, OT_LONG);
  args = {{ot_word(longs), 0x2C00, OT_LONG}};
  EXPECT_EQ(call(u"ext_is_null", OT_LONG, {{OT_LONG, 3}}, args).ret.node.value, 0u);
  ot_free_array_value(s_, longs);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ExternalCalls, LibrariesAreLoadedOnceAndFoundWithoutCase) {
  std::int32_t ok = 0;
  kvp::HMODULE first = ot_dll_open_library(s_, KV_EXTTEST_LIB, &ok);
  EXPECT_EQ(ok, 1);
  ASSERT_NE(first, nullptr);
  std::u16string upper = KV_EXTTEST_LIB;
  for (char16_t& c : upper) c = kvp::text::char_upper(c);
  // The cache answers for a name that differs in case only, without loading.
  EXPECT_EQ(ot_dll_open_library(s_, upper.c_str(), &ok), first);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(ot_dll_open_library(s_, u"no_such_library_here.dll", &ok), nullptr);
  EXPECT_EQ(ok, 0);
  void* bound = nullptr;
  OT_DLL_DECL d{KV_EXTTEST_LIB, u"ext_int;ansi", OT_INTEGER, nullptr, 0};
  EXPECT_EQ(ot_dll_bind_function(s_, &d, &bound, u"anything"), bound);
  EXPECT_NE(bound, nullptr);
  EXPECT_EQ(ot_dll_is_unicode(&d), 0);
  ot_dll_release_libraries(s_);
  EXPECT_TRUE(errors().empty());
}

// The shipped call door runs a routine of the external kind through this
// layer: the declaration from the prototype, the entry point kept per routine.
TEST_F(ExternalCalls, TheCallDoorCallsTheLibrary) {
  kvvm::rt::CallSeams seams = kvvm::rt::default_call_seams();
  ASSERT_EQ(seams.external_call, kvvm::rt::default_call_seams().external_call);
  seams.routine_entry = [](ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::RoutineEntry* out) {
    *out = kvvm::rt::RoutineEntry{0xFFFF, 2, OT_LONG, false, u"ext_add4"};
    return true;
  };
  seams.prototype = [](ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::Prototype* out) {
    *out = kvvm::rt::Prototype{};
    out->params.assign(4, kvvm::rt::Parameter{OT_LONG, OB_NO_GROUP, false, false, {}, 0});
    out->library = test_library();
    return true;
  };
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&seams);
  for (int round = 0; round < 2; ++round) {
    OT_DATA_NODE args[4] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}, {3, 0x1D00, OT_LONG}, {4, 0x1D00, OT_LONG}};
    const RT_CALL_TARGET target{static_cast<std::uint32_t>(g_->groupId) | (0x8001u << 16), nullptr, 1, 0};
    EXPECT_EQ(rtRoutineExec(s_, target, args, 4, 7, 0, 0), RT_CALL_RAN);
    const OT_DATA_NODE* r = rtReturnValGet(s_);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 10u);
  }
  void** cell = kvvm::ot::dll_bound_cell(s_, g_->groupId, 0x8001, 7);
  EXPECT_NE(*cell, nullptr) << "bound once, kept";
  // The kept entry point is used as it is, except in a development session
  // whose group is write-locked, where the function is bound again.
  void* add4 = *cell;
  *cell = ot_get_dll_funcptr_by_name(s_, test_library(), u"ext_long");  // twice its first argument
  auto& entry = static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[g_->groupId];
  const std::uint32_t lockState = entry.lockState;
  const std::int32_t mode = ob_get_mode(s_);
  for (std::uint32_t state : {2u, 3u}) {
    entry.lockState = state;
    ob_set_mode(s_, OB_MODE_DEVELOPMENT);
    OT_DATA_NODE args[4] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}, {3, 0x1D00, OT_LONG}, {4, 0x1D00, OT_LONG}};
    const RT_CALL_TARGET target{static_cast<std::uint32_t>(g_->groupId) | (0x8001u << 16), nullptr, 1, 0};
    EXPECT_EQ(rtRoutineExec(s_, target, args, 4, 7, 0, 0), RT_CALL_RAN);
    EXPECT_EQ(rtReturnValGet(s_)->value, state == 3 ? 10u : 2u) << state;
  }
  EXPECT_EQ(*cell, add4);
  entry.lockState = lockState;
  ob_set_mode(s_, mode);
  kvvm::rt::install_call_seams(previous);
  EXPECT_TRUE(errors().empty());
}

// Through the call door a text passed by value stays its owner's: the call
// consumes a copy of its own, so the caller's text (a variable's, the
// constant pool's) is whole after the call and the caller still frees it.
TEST_F(ExternalCalls, TheCallDoorLeavesTheCallersTexts) {
  kvvm::rt::CallSeams seams = kvvm::rt::default_call_seams();
  seams.routine_entry = [](ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::RoutineEntry* out) {
    *out = kvvm::rt::RoutineEntry{0xFFFF, 2, OT_LONG, false, u"ext_strlen16"};
    return true;
  };
  seams.prototype = [](ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::Prototype* out) {
    *out = kvvm::rt::Prototype{};
    out->params.assign(1, kvvm::rt::Parameter{OT_STRING, OB_NO_GROUP, false, false, {}, 0});
    out->library = test_library();
    return true;
  };
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&seams);
  OT_DATA_NODE args[1] = {text(u"a\U0001F600b")};
  for (int round = 0; round < 2; ++round) {
    const RT_CALL_TARGET target{static_cast<std::uint32_t>(g_->groupId) | (0x8001u << 16), nullptr, 1, 0};
    EXPECT_EQ(rtRoutineExec(s_, target, args, 1, 9, 0, 0), RT_CALL_RAN);
    ASSERT_NE(rtReturnValGet(s_), nullptr);
    EXPECT_EQ(rtReturnValGet(s_)->value, 4u);
    EXPECT_EQ(text_of(args[0]), u"a\U0001F600b") << round;
  }
  ot_free_val_ptr(s_, &args[0]);
  kvvm::rt::install_call_seams(previous);
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace ottest

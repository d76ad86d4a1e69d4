#include "base/extcall/extcall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kLib = KV_CALLTEST_LIB;

struct Seen {
  std::int32_t i;
  std::int16_t s;
  float f;
  double d;
  std::int64_t big;
};

struct Triple {
  std::int32_t a, b, c;
};

class ExtCall : public ::testing::Test {
 public:
  void SetUp() override {
    ctx_ = kvstg_begin(0);
    std::int32_t ok = 0, loaded = 0;
    lib_ = os_openlib(u"kvcalltest.dll", &ok, &loaded);
    ASSERT_NE(lib_, nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(loaded, 1);
  }
  void TearDown() override {
    EXPECT_EQ(os_closelib(lib_), 1);
    kvstg_end(ctx_);
  }

  void* fn(const char16_t* name) {
    void* f = os_get_funcptr(name, lib_);
    EXPECT_NE(f, nullptr);
    return f;
  }

  // Builds a block, calls through it and frees it.
  struct Call {
    ExtCall* t;
    os_vabuild b{};
    explicit Call(ExtCall* test) : t(test) { os_vabuild_start(t->ctx_, &b, nullptr); }
    template <typename T>
    Call& add(T v, std::int32_t cls = OS_VA_INTEGER) {
      os_vabuild_add_typed(t->ctx_, &b, sizeof v, &v, cls);
      return *this;
    }
    Call& ptr(const void* p) {
      os_vabuild_ptrarg(t->ctx_, &b, reinterpret_cast<std::uintptr_t>(p));
      return *this;
    }
    std::int32_t run(void* f, void* result, std::uint32_t width, std::int32_t type) {
      std::uint32_t n = 0;
      void* block = os_vabuild_end(t->ctx_, &b, &n);
      const std::int32_t r = os_callc(f, block, n, result, width, type);
      kvstg_fee(t->ctx_, block);
      return r;
    }
  };

  kvstg_context* ctx_ = nullptr;
  kvp::HMODULE lib_ = nullptr;
};

TEST_F(ExtCall, BlockKeepsAnEvenByteCount) {
  os_vabuild b{};
  os_vabuild_start(ctx_, &b, nullptr);
  const unsigned char three[3] = {0x11, 0x22, 0x33};
  os_vabuild_add(ctx_, &b, 3, three);
  const std::int16_t s = 0x4455;
  os_vabuild_add(ctx_, &b, 2, &s);
  os_vabuild_ptrarg(ctx_, &b, 0x0102030405060708u);
  std::uint32_t n = 0;
  auto* block = static_cast<unsigned char*>(os_vabuild_end(ctx_, &b, &n));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(n, 14u);
  const unsigned char want[14] = {0x11, 0x22, 0x33, 0x00, 0x55, 0x44, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(block, want, 14), 0);
  // The block is read only with the count it was made for.
  std::int32_t r = 0;
  EXPECT_EQ(os_callc(fn(u"kvct_noargs"), block, 12, &r, 4, 0), 0);
  kvstg_fee(ctx_, block);
}

// A block made in the caller's room when it fits, in storage of its own when
// it does not or when its arguments outgrew the builder; either is called alike.
TEST_F(ExtCall, BlocksInTheCallersRoom) {
  alignas(8) unsigned char room[OS_VABUILD_ROOM];
  struct Case {
    std::uint32_t roomSize;
    int args;  // int32 arguments: 17 and more outgrow the builder
    bool inRoom;
  };
  for (const Case c : {Case{sizeof room, 1, true}, Case{sizeof room, 16, true}, Case{8, 1, false},
                       Case{sizeof room, 17, false}}) {
    SCOPED_TRACE(testing::Message() << c.args << " arguments, room " << c.roomSize);
    os_vabuild b;
    os_vabuild_start(ctx_, &b, nullptr);
    for (std::int32_t i = 0; i < c.args; ++i) {
      const std::int32_t v = 100 + i;
      os_vabuild_add(ctx_, &b, 4, &v);
    }
    std::uint32_t n = 0;
    void* block = os_vabuild_end_in(ctx_, &b, room, c.roomSize, &n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(n, 4u * c.args);
    EXPECT_EQ(block == room, c.inRoom);
    std::int32_t r = 0;
    EXPECT_EQ(os_callc(fn(u"kvct_ret32"), block, n, &r, 4, 0), 1);
    EXPECT_EQ(r, 100);
    if (block != room) kvstg_fee(ctx_, block);
  }
}

TEST_F(ExtCall, MixedIntegersPointersFloatsAndDoubles) {
  Seen seen{};
  double r = 0;
  EXPECT_EQ(Call(this)
                .add(std::int32_t{7})
                .ptr(&seen)
                .add(1.5f, OS_VA_FLOAT)
                .add(std::int16_t{-2})
                .add(2.25, OS_VA_DOUBLE)
                .add(std::int64_t{0x123456789A})
                .run(fn(u"kvct_mixed"), &r, 8, 5),
            1);
  EXPECT_EQ(r, 10.75);
  EXPECT_EQ(seen.i, 7);
  EXPECT_EQ(seen.s, -2);
  EXPECT_EQ(seen.f, 1.5f);
  EXPECT_EQ(seen.d, 2.25);
  EXPECT_EQ(seen.big, 0x123456789A);

  // Beyond the registers of both kinds, and a record passed by value.
  std::int64_t big = 0;
  Call many(this);
  for (int i = 1; i <= 9; ++i) many.add(std::int32_t{i}).add(0.5 * i, OS_VA_DOUBLE);
  many.add(5.5f, OS_VA_FLOAT);
  EXPECT_EQ(many.run(fn(u"kvct_many"), &big, 8, OS_CALLC_LONGLONG), 1);
  EXPECT_EQ(big, 987654321LL * 1000 + 28);  // 0.5 * 45 + 5.5

  std::int32_t t = 0;
  EXPECT_EQ(Call(this).add(Triple{1, 2, 3}).add(std::int32_t{4}).run(fn(u"kvct_triple"), &t, 4, 0), 1);
  EXPECT_EQ(t, 4123);

  char16_t out[8] = {};
  std::int32_t copied = 0;
  EXPECT_EQ(Call(this).ptr(u"external").ptr(out).add(std::int32_t{8}).run(fn(u"kvct_copy"), &copied, 4, 0), 1);
  EXPECT_EQ(copied, 7);
  EXPECT_EQ(std::u16string(out), u"externa");
}

TEST_F(ExtCall, ResultStoredByWidthAndType) {
  struct Case {
    const char16_t* function;
    std::uint64_t arg;  // the argument's bits
    std::int32_t cls;
    std::uint32_t argWidth;
    std::uint32_t width;
    std::int32_t type;
    std::vector<unsigned char> want;  // the result place afterwards (0xEE untouched)
  };
  float f15 = 1.5f;
  double d225 = 2.25;
  std::uint32_t fbits;
  std::uint64_t dbits;
  std::memcpy(&fbits, &f15, 4);
  std::memcpy(&dbits, &d225, 8);
  const unsigned char* fb = reinterpret_cast<unsigned char*>(&fbits);
  const unsigned char* db = reinterpret_cast<unsigned char*>(&dbits);
  const Case cases[] = {
      {u"kvct_ret32", 0x12345678, OS_VA_INTEGER, 4, 4, 0, {0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_ret32", 0x12345678, OS_VA_INTEGER, 4, 2, 0, {0x78, 0x56, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_ret32", 0x12345678, OS_VA_INTEGER, 4, 0, 0, {0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_ret32", 0x12345678, OS_VA_INTEGER, 4, 1, 0, {0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_ret32", 0x12345678, OS_VA_INTEGER, 4, 3, 0, {0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_ret64", 0x1122334455667788, OS_VA_INTEGER, 8, 8, OS_CALLC_LONGLONG,
       {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {u"kvct_retfloat", fbits, OS_VA_FLOAT, 4, 8, OS_CALLC_REAL, {fb[0], fb[1], fb[2], fb[3], 0xEE, 0xEE, 0xEE, 0xEE}},
      {u"kvct_retdouble", dbits, OS_VA_DOUBLE, 8, 8, 5, {db[0], db[1], db[2], db[3], db[4], db[5], db[6], db[7]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.type);
    unsigned char place[8];
    std::memset(place, 0xEE, sizeof place);
    os_vabuild b{};
    os_vabuild_start(ctx_, &b, nullptr);
    os_vabuild_add_typed(ctx_, &b, c.argWidth, &c.arg, c.cls);
    std::uint32_t n = 0;
    void* block = os_vabuild_end(ctx_, &b, &n);
    EXPECT_EQ(os_callc(fn(c.function), block, n, place, c.width, c.type), 1);
    kvstg_fee(ctx_, block);
    EXPECT_EQ(std::vector<unsigned char>(place, place + 8), c.want);
  }
}

// Calls of many shapes made from inside a called function, between two calls
// of one shape and after a shape was last used: each passes its own arguments
// and takes its own kind of result.
ExtCall* g_inside = nullptr;

std::int32_t calls_of_every_shape(std::int32_t v) {
  ExtCall* t = g_inside;
  void* ret32 = t->fn(u"kvct_ret32");
  void* retdouble = t->fn(u"kvct_retdouble");
  std::int32_t failures = 0;
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t extra = 0; extra < 16; ++extra) {
      ExtCall::Call c(t);
      c.add(std::int32_t{v + extra});
      for (std::int32_t k = 0; k < extra; ++k) c.add(std::int32_t{-1});
      std::int32_t r = 0;
      if (c.run(ret32, &r, 4, 0) != 1 || r != v + extra) ++failures;
      double d = 0;
      if (ExtCall::Call(t).add(0.5 * extra, OS_VA_DOUBLE).run(retdouble, &d, 8, 5) != 1 || d != 0.5 * extra)
        ++failures;
    }
  }
  return failures == 0 ? v : -1000;
}

TEST_F(ExtCall, CallsMadeFromInsideACallKeepTheirShapes) {
  g_inside = this;
  void* outer = fn(u"kvct_callback");
  for (std::int32_t v : {5, 6}) {
    std::int32_t r = 0;
    auto back = &calls_of_every_shape;
    EXPECT_EQ(Call(this).ptr(reinterpret_cast<const void*>(back)).add(v).run(outer, &r, 4, 0), 1);
    EXPECT_EQ(r, v * 2 + 1);
  }
  // The outer shape once more after the inner calls replaced what this thread
  // kept, and a changed result type for the same arguments.
  std::int64_t wide = 0;
  EXPECT_EQ(Call(this).add(std::int64_t{0x0102030405060708}).run(fn(u"kvct_ret64"), &wide, 8, OS_CALLC_LONGLONG), 1);
  EXPECT_EQ(wide, 0x0102030405060708);
  std::int32_t low = 0;
  EXPECT_EQ(Call(this).add(std::int64_t{0x0102030405060708}).run(fn(u"kvct_ret64"), &low, 4, 0), 1);
  EXPECT_EQ(low, 0x05060708);
  g_inside = nullptr;
}

// A plan prepared once serves call after call: integers and a pointer, a
// float and doubles in their registers, the result by width and type, and a
// plan overwritten by a call made from inside a call made through it.
TEST_F(ExtCall, PreparedCalls) {
  const os_vabuild_arg mixed[] = {{4, OS_VA_INTEGER}, {8, OS_VA_INTEGER}, {4, OS_VA_FLOAT},
                                  {2, OS_VA_INTEGER}, {8, OS_VA_DOUBLE},  {8, OS_VA_INTEGER}};
  os_callc_plan plan{};
  ASSERT_EQ(os_callc_prepare(&plan, mixed, 6, 8, 5), 1);
  for (int round = 1; round <= 2; ++round) {
    Seen seen{};
    const float f = 1.5f * round;
    const double d = 2.25;
    std::uint64_t words[6] = {7, reinterpret_cast<std::uintptr_t>(&seen), 0, static_cast<std::uint16_t>(-2), 0,
                              0x123456789A};
    std::memcpy(&words[2], &f, 4);
    std::memcpy(&words[4], &d, 8);
    double r = 0;
    EXPECT_EQ(os_callc_prepared(&plan, fn(u"kvct_mixed"), words, &r, nullptr, nullptr), 1);
    EXPECT_EQ(r, 9.25 + f);
    EXPECT_EQ(seen.s, -2);
    EXPECT_EQ(seen.f, f);
    EXPECT_EQ(seen.big, 0x123456789A);
  }
  // A copy of a plan is a plan; widths other than 2, 4 and 8 are refused.
  const os_vabuild_arg one[] = {{8, OS_VA_INTEGER}};
  os_callc_plan wide{}, narrow{};
  ASSERT_EQ(os_callc_prepare(&wide, one, 1, 8, OS_CALLC_LONGLONG), 1);
  ASSERT_EQ(os_callc_prepare(&narrow, one, 1, 4, 0), 1);
  const os_callc_plan copy = wide;
  const std::uint64_t v = 0x0102030405060708;
  std::int64_t big = 0;
  std::int32_t low = 0;
  EXPECT_EQ(os_callc_prepared(&copy, fn(u"kvct_ret64"), &v, &big, nullptr, nullptr), 1);
  EXPECT_EQ(big, 0x0102030405060708);
  EXPECT_EQ(os_callc_prepared(&narrow, fn(u"kvct_ret64"), &v, &low, nullptr, nullptr), 1);
  EXPECT_EQ(low, 0x05060708);
  const os_vabuild_arg odd[] = {{12, OS_VA_INTEGER}};
  EXPECT_EQ(os_callc_prepare(&narrow, odd, 1, 4, 0), 0);
  EXPECT_EQ(os_callc_prepared(&wide, nullptr, &v, &big, nullptr, nullptr), 0);

  // The callee calls back, and the call back overwrites the plan the outer
  // call went through; the outer call's result is still read by its own.
  static os_callc_plan shared;
  static void* inner;
  inner = fn(u"kvct_ret64");
  const os_vabuild_arg outerArgs[] = {{8, OS_VA_INTEGER}, {4, OS_VA_INTEGER}};
  ASSERT_EQ(os_callc_prepare(&shared, outerArgs, 2, 4, 0), 1);
  std::int32_t (*back)(std::int32_t) = [](std::int32_t x) {
    const os_vabuild_arg in[] = {{8, OS_VA_INTEGER}};
    os_callc_prepare(&shared, in, 1, 8, OS_CALLC_LONGLONG);
    const std::uint64_t w = static_cast<std::uint32_t>(x + 1);
    std::int64_t r = 0;
    os_callc_prepared(&shared, inner, &w, &r, nullptr, nullptr);
    return static_cast<std::int32_t>(r);
  };
  const std::uint64_t outerWords[2] = {reinterpret_cast<std::uintptr_t>(back), 20};
  std::int32_t r = 0;
  EXPECT_EQ(os_callc_prepared(&shared, fn(u"kvct_callback"), outerWords, &r, nullptr, nullptr), 1);
  EXPECT_EQ(r, 21 * 2 + 1);
}

TEST_F(ExtCall, EmptyBlocks) {
  std::int32_t r = 0;
  EXPECT_EQ(Call(this).run(fn(u"kvct_noargs"), &r, 4, 0), 1);
  EXPECT_EQ(r, 0x5A5A);
  r = 0;
  EXPECT_EQ(os_callc(fn(u"kvct_noargs"), nullptr, 0, &r, 4, 0), 1);
  EXPECT_EQ(r, 0x5A5A);
}

TEST_F(ExtCall, FunctionLookup) {
  EXPECT_EQ(os_get_funcptr(u"kvct_missing", lib_), nullptr);
  EXPECT_EQ(os_get_funcptr(u"malloc", lib_), nullptr);  // not this library's own
  EXPECT_EQ(os_get_funcptr(nullptr, lib_), nullptr);
  EXPECT_EQ(os_get_funcptr(std::u16string(1024, u'a').c_str(), lib_), nullptr);
}

// A library planted in the current folder must not be loaded by a bare name;
// given with its folder it is, from there only.
TEST(OpenLib, CurrentFolderIsNotSearched) {
  char tmpl[] = "/tmp/kvextXXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  fs::copy_file(kLib, dir / "libkvplanted.so");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::int32_t ok = -1, loaded = -1;
  EXPECT_EQ(os_openlib(u"kvplanted.dll", &ok, &loaded), nullptr);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(loaded, 0);
  fs::current_path(old);

  const std::u16string path = kvp::text::from_utf8("C:" + dir.string() + "/") + u"KVPLANTED.DLL";
  std::u16string windows = path;
  for (char16_t& c : windows)
    if (c == u'/') c = u'\\';
  kvp::HMODULE m = os_openlib(windows.c_str(), &ok, &loaded);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_NE(os_get_funcptr(u"kvct_ret32", m), nullptr);
  EXPECT_EQ(os_closelib(m), 1);
  EXPECT_EQ(os_closelib(m), 0);

  EXPECT_EQ(os_openlib(u"", &ok, &loaded), nullptr);
  EXPECT_EQ(ok, 0);
  fs::remove_all(dir);
}

}  // namespace

// Layout units: the conversion at several resolutions against an exact
// model, the script functions' 16-bit results and nulls.
#include "vm/sysfunc/fnunits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

namespace {

// Checks FN_ConvertUnits and the two script functions built on it against results worked out
// beforehand. The converter keeps the screen values it read on its first conversion, so the
// fixture sets the display's pixels per inch and empties that cache before and after each test.
// One test uses a fixed table at 96, one compares a whole range of values with a Python model, and
// the last passes arguments to the handlers through an argument list and a call record.
class LayoutUnits : public ::testing::Test {
 protected:
  void SetUp() override { resolution(96); }
  void TearDown() override { resolution(96); }
  // The cache is dropped after the setting changes: FN_ConvertUnits reads the resolution only
  // while the cached width and height are both 0, and would otherwise go on with the earlier one.
  static void resolution(std::int32_t dpi) {
    kvp::gdi::DisplaySettings d = kvp::gdi::display_settings();
    d.dpi = dpi;
    kvp::gdi::set_display_settings(d);
    kvvm::sysfunc::reset_units_cache();
  }
};

// For 96 of kind 1 the code computes (96 * 6144 + 672) / 1344, which truncates to 439. Values 2
// and 3 of kind 3 lie on either side of a half: 0.4375 pixel gives 0 and 0.65625 gives 1. Kinds 5
// and 0 are outside the enumeration.
TEST_F(LayoutUnits, At96PixelsPerInch) {
  const struct {
    std::int32_t value;
    std::int32_t kind;
    std::int32_t result;
  } cases[] = {
      {96, 1, 439}, {439, 3, 96}, {96, 2, 384}, {384, 4, 96}, {-96, 1, -439}, {-439, 3, -96},
      {2, 3, 0},    {3, 3, 1},    {0, 1, 0},    {1, 2, 4},    {96, 5, 0},     {96, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FN_ConvertUnits(c.value, c.kind), c.result) << c.value << " kind " << c.kind;
  }
}

// The model: round(value * numerator / denominator) half away from zero, in
// exact integers, computed by Python for every value of the range.
TEST_F(LayoutUnits, AgreesWithAnExactModelAtSeveralResolutions) {
  const char* script =
      "from fractions import Fraction\n"
      "import sys\n"
      "def r(f):\n"
      "    n = abs(f)\n"
      "    q = int(n + Fraction(1, 2))\n"
      "    return q if f >= 0 else -q\n"
      "for d in (96, 120, 144):\n"
      "    ks = {1: Fraction(3072, 7 * d), 2: Fraction(384, d), 3: Fraction(7 * d, 3072), 4: Fraction(d, 384)}\n"
      "    for k in (1, 2, 3, 4):\n"
      "        s = 0\n"
      "        x = 0\n"
      "        for v in range(-100000, 100001):\n"
      "            y = r(v * ks[k])\n"
      "            s += y\n"
      "            x ^= (y & 0xFFFFFFFF) * (v + 100001) & 0xFFFFFFFF\n"
      "        print(d, k, s, x)\n";
  char tmpl[] = "/tmp/fn_units_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string py = std::string(tmpl) + ".py";
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before python3 opens it.
  std::ofstream(py) << script;
  const std::string command = "python3 " + py + " > " + tmpl;
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 is installed by the set-up script";
  std::ifstream in(tmpl);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::int64_t dpi = 0, kind = 0, sum = 0;
    std::uint64_t mix = 0;
    fields >> dpi >> kind >> sum >> mix;
    resolution(static_cast<std::int32_t>(dpi));
    std::int64_t s = 0;
    std::uint64_t x = 0;
    for (std::int64_t v = -100000; v <= 100000; ++v) {
      const std::int32_t y = FN_ConvertUnits(static_cast<std::int32_t>(v), static_cast<std::int32_t>(kind));
      s += y;
      // The range and the rounding are symmetric about 0, so a correct sum is 0, and two opposite
      // errors would leave it there. The mix weights each result by its position, 1 to 200001, so
      // that such a pair can still show.
      x ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) * static_cast<std::uint64_t>(v + 100001)) &
           0xFFFFFFFFu;
    }
    EXPECT_EQ(s, sum) << dpi << " dpi, kind " << kind;
    EXPECT_EQ(x, mix) << dpi << " dpi, kind " << kind;
    ++rows;
  }
  // Three resolutions by four kinds. Without this count, empty output would pass with nothing
  // compared.
  EXPECT_EQ(rows, 12);
  std::remove(py.c_str());
  std::remove(tmpl);
}

TEST_F(LayoutUnits, TheScriptFunctionsGiveSixteenBitsAndPassNullsOn) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this& s = *ob_mgr_init(nullptr, storage);
  const struct {
    OT_DATA_NODE value;
    std::int32_t kind;
    bool null;
    std::int16_t result;
  } cases[] = {
      {{96, OT_STORE_SHORT, OT_INTEGER}, 1, false, 439},
      {{96, OT_STORE_SHORT, OT_INTEGER}, 3, false, 21},
      {{static_cast<std::uint16_t>(-96), OT_STORE_SHORT, OT_INTEGER}, 1, false, -439},
      {{30000, OT_STORE_SHORT, OT_INTEGER}, 1, false, static_cast<std::int16_t>(137143 & 0xFFFF)},
      {{0, static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_NULL}), OT_INTEGER}, 1, true, 0},
  };
  for (const auto& c : cases) {
    // The kind argument alone chooses the direction, so one expected value serves both handlers.
    for (auto handler : {fnPixelsToUnits, fnUnitsToPixels}) {
      OT_DATA_NODE args[2] = {c.value, {static_cast<std::uint16_t>(c.kind), OT_STORE_SHORT, OT_INTEGER}};
      std::uint16_t groups[2] = {0, 0};
      ot_set_arglist(&s, args, groups);
      kvvm::ot::push_call_record(&s, nullptr);
      ASSERT_EQ(handler(&s, 2), 1);
      const OT_EXPR_SLOT* result = kvvm::ot::return_slot(&s);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(ot_is_null(&result->node), c.null);
      if (!c.null) {
        EXPECT_EQ(static_cast<std::int16_t>(result->node.value & 0xFFFF), c.result);
      }
      kvvm::ot::pop_call_record(&s);
    }
  }
  ob_mgr_terminate(&s);
  kvstg_end(storage);
}

}  // namespace

// The handlers against an independent model of their rules (testdata/
// fn_model.py): 10,000 random cases each of Mid, Replace, Pos, LastPos,
// Fill, Trim, Mod, Int and Rand, from a fixed seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "vm/sysfunc/fn_testing.h"
#include "vm/sysfunc/fnnumber.h"
#include "vm/sysfunc/fnstring.h"
#include "vm/values/otservices.h"

namespace {

// Replays the output of a Python model against the handlers. The test runs the script into a
// temporary file and reads it back line by line; the first word of a line picks the branch, which
// reads the other fields, calls the handler and compares the fixture's result with the expected
// field. Strings travel as hex through decode, so blanks and empty strings survive the split on
// white space. SEED and RAND lines share the session's generator, so the lines must be replayed in
// file order.
std::u16string decode(const std::string& hex) {
  std::u16string out;
  // A dash stands for the empty string; with no field at all the later ones would shift by one.
  if (hex == "-") return out;
  // Four hex digits make one UTF-16 unit: "00410042" gives "AB".
  for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
    out += static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
  return out;
}

class Model : public fntest::SysFuncTest {};

TEST_F(Model, HandlersAgreeWithTheModelOverRandomInputs) {
  // mkstemp writes the final name into this array, so it must be writable. The shell later opens
  // the file by that name, and the descriptor is not needed.
  char tmpl[] = "/tmp/fn_model_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string command = std::string("/usr/bin/python3 ") + FN_MODEL_SCRIPT + " 10000 > " + tmpl;
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 is installed by the set-up script";
  std::ifstream in(tmpl);
  std::string line;
  std::map<std::string, int> seen, failed;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    bool ok = true;
    if (kind == "MID") {
      std::string s, start, n, expected;
      f >> s >> start >> n >> expected;
      std::vector<OT_DATA_NODE> args{str(decode(s).c_str()), lng(std::stoi(start))};
      // "~" marks an argument left out, so the call gets two nodes instead of three.
      if (n != "~") args.push_back(lng(std::stoi(n)));
      call(fnMid, args);
      ok = text() == decode(expected);
    } else if (kind == "REPLACE") {
      std::string s, start, n, with, expected;
      f >> s >> start >> n >> with >> expected;
      call(fnReplace, {str(decode(s).c_str()), lng(std::stoi(start)), lng(std::stoi(n)), str(decode(with).c_str())});
      ok = text() == decode(expected);
    } else if (kind == "POS" || kind == "LASTPOS") {
      std::string s, find, start;
      std::int32_t expected = 0;
      f >> s >> find >> start >> expected;
      std::vector<OT_DATA_NODE> args{str(decode(s).c_str()), str(decode(find).c_str())};
      if (start != "~") args.push_back(lng(std::stoi(start)));
      call(kind == "POS" ? fnPos : fnLastPos, args);
      ok = !is_null() && long_value() == expected;
    } else if (kind == "FILL") {
      std::string chars, expected;
      std::int32_t n = 0;
      f >> chars >> n >> expected;
      call(fnFill, {str(decode(chars).c_str()), lng(n)});
      ok = text() == decode(expected);
    } else if (kind == "TRIM") {
      std::string s, which, all, expected;
      f >> s >> which >> all >> expected;
      std::vector<OT_DATA_NODE> args{str(decode(s).c_str())};
      if (all != "~") args.push_back(boolean(all == "1"));
      call(which == "L" ? fnLeftTrim : which == "R" ? fnRightTrim : fnTrim, args);
      ok = text() == decode(expected);
    } else if (kind == "MOD") {
      std::int64_t a = 0, b = 0;
      std::string expected;
      f >> a >> b >> expected;
      // Errors kept from an earlier line would spoil the exact comparison of the error list below.
      rt_.errors.clear();
      rt_.errorAnswer = 1;
      call(fnMod, {lng(static_cast<std::int32_t>(a)), lng(static_cast<std::int32_t>(b))});
      // "E" expects a null result and exactly one error; a number expects a value and no error.
      ok = expected == "E" ? (is_null() && errors() == std::vector<std::int32_t>{20501})
                           : (!is_null() && errors().empty() && double_value() == std::stod(expected));
    } else if (kind == "INT") {
      std::string v;
      std::int32_t expected = 0;
      f >> v >> expected;
      call(fnInt, {dbl(std::strtod(v.c_str(), nullptr))});
      ok = int_value() == expected;
    } else if (kind == "SEED") {
      std::uint64_t seed = 0;
      f >> seed;
      // Reseeds the generator for the RAND lines that follow. It is no case of its own, so it
      // skips the counting.
      ot_randomize(s_, static_cast<std::uint32_t>(seed));
      continue;
    } else if (kind == "RAND") {
      std::int32_t n = 0, expected = 0;
      f >> n >> expected;
      call(fnRand, {lng(n)});
      ok = long_value() == expected;
    } else {
      ADD_FAILURE() << "unknown case " << line;
      continue;
    }
    ++seen[kind];
    // Prints only the first five failures of a kind, while the count runs on for the check at the
    // end.
    if (!ok && failed[kind]++ < 5) ADD_FAILURE() << line;
  }
  for (const char* kind : {"MID", "REPLACE", "POS", "LASTPOS", "FILL", "TRIM", "MOD", "INT", "RAND"}) {
    // Without this count, an empty or short output would pass unnoticed.
    EXPECT_EQ(seen[kind], 10000) << kind;
    EXPECT_EQ(failed[kind], 0) << kind;
  }
  std::remove(tmpl);
}

}  // namespace

// A stand-in for the script compiler library: exports its eleven entry
// points, each of which records its call (name and arguments) in a log that
// the tests read through stand_in_log.
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string& log() {
  static std::string text;
  return text;
}

void note(const char* name, std::intptr_t a = 0, std::intptr_t b = 0) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %ld %ld\n", name, static_cast<long>(a), static_cast<long>(b));
  log() += line;
}

}  // namespace

#define STAND_IN extern "C" __attribute__((visibility("default")))
using Pv = std::intptr_t;

STAND_IN const char* stand_in_log() { return log().c_str(); }
STAND_IN void stand_in_clear() { log().clear(); }

STAND_IN void _cm_compiler_error(void*, std::int32_t number, const char16_t*) { note("_cm_compiler_error", number); }
STAND_IN void cm_free_error_list(void*) { note("cm_free_error_list"); }
STAND_IN void* cm_get_curr_this(void*, Pv a, Pv b) {
  note("cm_get_curr_this", a, b);
  return nullptr;
}
STAND_IN Pv cm_group_compile(Pv a, Pv b) {
  note("cm_group_compile", a, b);
  return 11;
}
STAND_IN Pv cm_src_block_compile(void*, Pv a, Pv b, Pv, Pv, Pv) {
  note("cm_src_block_compile", a, b);
  return 12;
}
STAND_IN void* scn_init(void*, void*) {
  note("scn_init");
  static int scanner;
  return &scanner;
}
STAND_IN std::int32_t scn_source(void*, void*) {
  note("scn_source");
  return 1;
}
STAND_IN Pv cm_evaluate_expression(void*, Pv a, Pv b) {
  note("cm_evaluate_expression", a, b);
  return a + b;
}
STAND_IN Pv cm_gen_exe_setup(Pv a, Pv b) {
  note("cm_gen_exe_setup", a, b);
  return 1;
}
STAND_IN Pv cm_gen_group_code(Pv a, Pv b, Pv) {
  note("cm_gen_group_code", a, b);
  return 1;
}
STAND_IN Pv cm_gen_finish_up(Pv a, Pv b, Pv, Pv) {
  note("cm_gen_finish_up", a, b);
  return 1;
}

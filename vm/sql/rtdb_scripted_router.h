#pragma once
// The script of the scripted interface library of the embedded-SQL tests.
#include <cstdint>

#include "base/dbi/dbi.h"

struct KvScriptedRouter {
  static constexpr std::int32_t kMaxCodes = 512;
  static constexpr std::int32_t kMaxAnswers = 400;
  std::int32_t codes[kMaxCodes];
  std::int32_t count;
  std::intptr_t answers[kMaxAnswers];  // the answer word of each code
  std::int32_t failCodes[4];           // these codes fail with failStatus (999 when 0)
  std::int32_t failStatus;
  std::int32_t logins;                 // requests 35 seen
  OT_RPC_CAPS caps;                    // copied into the record of request 249
  void (*hook)(KvDbRequest* block);    // called last for every request
};

extern "C" KvScriptedRouter kvscr_script;

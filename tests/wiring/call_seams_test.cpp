// The interpreter's call seams as the shipped libraries answer them, with
// no test table installed: a script error that no script catches reaches
// the application's SystemError event, which reads the error and its place
// from the global Error object.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/wiring/app_run.h"

namespace {

namespace fs = std::filesystem;

// "NAME VALUE" lines after the UTF-8 byte-order mark, by name.
std::map<std::string, std::string> fields(std::string log) {
  if (log.rfind("\xEF\xBB\xBF", 0) == 0) log.erase(0, 3);
  std::map<std::string, std::string> out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    out[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return out;
}

// Runs an application of the build in a scratch folder: its exit status,
// and what it wrote to the log file of that name (with its output when the
// run failed).
int run_app(const char* app, const char* log, std::string* written) {
  kvwiring::Scratch scratch;
  const fs::path dir = scratch.path();
  if (dir.empty()) return -3;
  const int status = kvwiring::run_application(dir, app);
  *written = kvwiring::read(dir / log);
  if (status != 0) *written += kvwiring::read(dir / "out.txt") + kvwiring::read(dir / "err.txt");
  return status;
}

TEST(CallSeams, AnUncaughtErrorReachesTheApplicationsSystemErrorEvent) {
  std::string log;
  ASSERT_EQ(run_app(KV_ERRORS_APP, "errors.log", &log), 0) << log;
  // The event ran for the application object of the application's class;
  // the Error object holds the exception's record, located where the
  // division ran (a divide-by-zero error descends from runtimeerror).
  const std::map<std::string, std::string> expected = {
      {"number", "1"},
      {"text", "Divide by zero at line 7 in open event of object errors_app."},
      {"object", "errors_app"},
      {"objectevent", "open"},
      {"line", "7"},
  };
  EXPECT_EQ(fields(log), expected) << log;
}

// An error while SystemError runs has the window layer end the run: its
// window is closed, so the run ends instead of waiting for input, and its
// exit code says that an error nobody handled ended it (125,
// FN_EXIT_UNHANDLED_ERROR).
TEST(CallSeams, AnErrorInSystemErrorEndsTheRun) {
  std::string output;
  EXPECT_EQ(run_app(KV_HALT_APP, "none", &output), 125) << output;
}

}  // namespace

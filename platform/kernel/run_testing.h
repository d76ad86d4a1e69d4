#pragma once
// For tests: runs a program with arguments and an environment of its own,
// and waits for it. A sanitizer report of the program fails the running
// test, with the report.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/testing/child_reports.h"

namespace kvp::testing {

// The exit status of the program run with the arguments, its environment
// this process's with the given "NAME=value" settings in place of any of
// the same names; -1 when it could not be started or did not end normally.
inline int run_program(const std::string& program, std::vector<std::string> args,
                       const std::vector<std::string>& settings = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const kvtesting::ChildReports reports;
  std::vector<std::string> env = reports.Environment(settings);
  std::vector<char*> envp = kvtesting::EnvironmentList(env);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  const bool ended = waitpid(pid, &status, 0) == pid;
  reports.Check(program);
  if (!ended || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kvp::testing

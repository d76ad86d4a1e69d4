#pragma once
// For tests: runs a program with arguments and an environment of its own,
// and waits for it.
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace kvp::testing {

// The exit status of the program run with the arguments, its environment
// this process's with the given "NAME=value" settings in place of any of
// the same names; -1 when it could not be started or did not end normally.
inline int run_program(const std::string& program, std::vector<std::string> args,
                       const std::vector<std::string>& settings = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env(settings);
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& s : settings) replaced |= entry.rfind(s.substr(0, s.find('=') + 1), 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kvp::testing

#pragma once
// For the tests that talk to another process over the ORB: a serving
// process that writes its object's reference to a file and is ended by its
// pid, and a program run to its end with its output read; every wait ends
// after 10 seconds. A sanitizer report of either fails the test that
// started it, with the report. And a scratch folder of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/testing/child_reports.h"

namespace kvorbtest {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10);

inline std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A folder of this process's own in the temporary folder, removed with it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Waits for the process to end, up to the wait; its exit status, or -1.
inline int wait_for(pid_t pid, Clock::duration wait = kWait) {
  const auto end = Clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || Clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A process that serves an object and writes its reference (one line) to
// the file named by its last argument.
class Served {
 public:
  Served(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& iorFile,
         const std::vector<std::string>& environment = {})
      : program_(program) {
    std::filesystem::remove(iorFile);
    arguments.push_back(iorFile.string());
    std::vector<std::string> env = reports_.Environment(environment);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv_of(program, arguments).data(),
                    kvtesting::EnvironmentList(env).data()) != 0) {
      pid_ = -1;
      return;
    }
    const auto end = Clock::now() + kWait;
    while (Clock::now() < end && ior_.empty()) {
      std::ifstream in(iorFile);
      std::getline(in, ior_);
      if (ior_.empty()) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          reports_.Check(program_);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  ~Served() { End(); }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  // The reference, empty when none came within the wait.
  const std::string& ior() const { return ior_; }
  pid_t pid() const { return pid_; }
  // Ends the process by its pid (asked first, then forced); its exit status.
  // The reports it wrote fail the test now.
  int End() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = wait_for(pid_);
    if (status < 0) {
      ::kill(pid_, SIGKILL);
      status = wait_for(pid_);
    }
    pid_ = -1;
    reports_.Check(program_);
    return status;
  }

 private:
  std::string program_;
  kvtesting::ChildReports reports_;
  pid_t pid_ = -1;
  std::string ior_;
};

// The output of the program run with the arguments, or what came of it
// with "<timed out>" after it when it did not end within the wait (it is
// then ended by its pid). Its sanitizer reports fail the running test.
inline std::string output_of(const std::string& program, const std::vector<std::string>& arguments,
                             int* status = nullptr) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  kvtesting::ChildReports reports;
  std::vector<std::string> env = reports.Environment();
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_of(program, arguments).data(),
                             kvtesting::EnvironmentList(env).data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return "<not started>";
  }
  std::string text;
  const auto end = Clock::now() + kWait;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (timedOut) {
    ::kill(pid, SIGKILL);
    text += "<timed out>";
  }
  const int code = wait_for(pid);
  reports.Check(program);
  if (status != nullptr) *status = code;
  return text;
}

}  // namespace kvorbtest

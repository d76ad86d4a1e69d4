#pragma once
// The processes of the distributed-object protocol's tests: dkv_host (or
// another program) with its input and output on pipes, ended by its pid;
// every wait ends after 10 seconds. A sanitizer report of the process fails
// the test that started it, with the report. And a scratch folder of the
// test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/testing/child_reports.h"

namespace kvdkvtest {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10);

// A process (dkv_host, or the program that program names) with its input
// and output on pipes. Its sanitizer reports are read when it is let go of:
// each fails the running test.
class Host {
 public:
  explicit Host(const std::vector<std::string>& arguments, const char* program = KV_DKV_HOST) : name_(program) {
    for (const std::string& a : arguments) name_ += " " + a;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = reports_.Environment();
    if (posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), kvtesting::EnvironmentList(environment).data()) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Host() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
    reports_.Check(name_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  bool started() const { return pid_ > 0; }

  // The next line of output, or "<none>" when none came within the wait.
  std::string Line(std::chrono::steady_clock::duration wait = kWait) {
    const auto end = Clock::now() + wait;
    for (;;) {
      if (const std::size_t at = buffer_.find('\n'); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{output_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "<none>";
      char chunk[512];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return "<none>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // A line to the process's input.
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit status once the process ended within the wait, else -1. The
  // reports it wrote fail the test now.
  int Exit(std::chrono::steady_clock::duration wait = kWait) {
    const auto end = Clock::now() + wait;
    while (Clock::now() < end) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        reports_.Check(name_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  std::string name_;  // the command line, in a report's failure
  kvtesting::ChildReports reports_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// A server host that is listening: its port, or "" when it printed none.
inline std::string PortOf(Host& server) {
  const std::string line = server.Line();
  return line.rfind("port ", 0) == 0 && line != "port 0" ? line.substr(5) : std::string();
}

// A folder of the test's own, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/kvdkvXXXXXX";
    path_ = ::mkdtemp(name) != nullptr ? name : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kvdkvtest

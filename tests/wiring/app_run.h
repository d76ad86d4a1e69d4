#pragma once
// Running an application executable of the shipped libraries as the
// launcher runs it, in a scratch folder of its own. A sanitizer report of
// the application fails the test that ran it, with the report.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/testing/child_reports.h"

namespace kvwiring {

namespace fs = std::filesystem;

inline std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program in the folder with the extra environment (in place of
// this process's settings of the same names), its output in out.txt and
// err.txt there: the exit status, -1 when it did not end within the time.
// Its sanitizer reports are failures of the running test.
inline int run(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const kvtesting::ChildReports reports;
  // The list of the suppressions used is no report: it is not written.
  std::vector<std::string> given(env);
  for (std::string& e : given)
    if (e.rfind("LSAN_OPTIONS=", 0) == 0) e += (e.size() > 13 ? ":" : "") + std::string("print_suppressions=0");
  std::vector<std::string> all = reports.Environment(given);
  std::vector<char*> envp = kvtesting::EnvironmentList(all);
  std::vector<char*> args;
  std::vector<std::string> copy(argv);
  for (std::string& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, (folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -2;
  int status = 0;
  for (int waited = 0; waited < 1200; ++waited) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reports.Check(argv[0]);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  reports.Check(argv[0]);
  return -1;
}

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/kvwiringXXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs an application executable of the build (KV_WIRING_BIN holds the
// libraries) in the folder, as the launcher runs it with a settings folder
// of its own: its exit status, as run() gives it.
inline int run_application(const fs::path& folder, const fs::path& app) {
  fs::create_directories(folder / "config" / "kyvanestrand");
  const fs::path exe = folder / app.filename();
  fs::copy_file(app, exe, fs::copy_options::overwrite_existing);
  const char* asan = std::getenv("ASAN_OPTIONS");
  return run(folder, {exe.string()},
             {"XDG_CONFIG_HOME=" + (folder / "config").string(), "LD_LIBRARY_PATH=" KV_WIRING_BIN,
              "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0",
              "LSAN_OPTIONS=suppressions=" KV_WIRING_SUPPRESSIONS});
}

}  // namespace kvwiring

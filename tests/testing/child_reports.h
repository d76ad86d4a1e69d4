#pragma once
// The sanitizer reports of the processes a test starts. A child started with
// Environment() writes whatever AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer report to a file of its own in a folder of this
// record's (report.PID), and Reports() reads them, so that a child's report
// fails the test that started it even when the child's exit status says
// nothing of it (a report the sanitizer recovers from, a child the test
// ends by its pid, a status the test does not look at). In a build without
// the sanitizers no file is written.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kvtesting {

class ChildReports {
 public:
  ChildReports() {
    char name[] = "/tmp/kvreportsXXXXXX";
    if (::mkdtemp(name) != nullptr) folder_ = name;
  }
  ~ChildReports() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ChildReports(const ChildReports&) = delete;
  ChildReports& operator=(const ChildReports&) = delete;

  // The environment for a child: the entries given, then this process's own
  // that they do not name; each sanitizer's options (given or inherited)
  // end with this record's log path.
  std::vector<std::string> Environment(const std::vector<std::string>& given = {}) const {
    std::vector<std::string> all(given);
    const auto named = [&](const std::string& entry) {
      const std::string key = entry.substr(0, entry.find('=') + 1);
      return std::any_of(given.begin(), given.end(), [&](const std::string& g) { return g.rfind(key, 0) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e)
      if (!named(*e)) all.emplace_back(*e);
    if (folder_.empty()) return all;
    for (const char* options : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="}) {
      const std::string log = "log_path=" + folder_ + "/report";
      auto it = std::find_if(all.begin(), all.end(), [&](const std::string& e) { return e.rfind(options, 0) == 0; });
      if (it == all.end())
        all.push_back(options + log);
      else
        *it += (it->size() > std::string(options).size() ? ":" : "") + log;
    }
    return all;
  }

  // Every report written so far, each after the name of its file; empty
  // when there is none.
  std::string Reports() const {
    std::string text;
    std::error_code error;
    if (folder_.empty()) return text;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      text += "--- " + file.filename().string() + "\n" +
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }

  // A failure of the running test for each report written so far, named
  // after the child; the reports are then gone, so none is counted twice.
  void Check(const std::string& child) const {
    const std::string text = Reports();
    if (text.empty()) return;
    ADD_FAILURE() << child << " reported a sanitizer error:\n" << text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
      std::filesystem::remove(entry.path(), ignored);
  }

 private:
  std::string folder_;
};

// The entries of an environment as a null-ended list for posix_spawn; it
// points into the strings, which must outlive it.
inline std::vector<char*> EnvironmentList(std::vector<std::string>& entries) {
  std::vector<char*> list;
  for (std::string& e : entries) list.push_back(e.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace kvtesting

#pragma once
// The tests' local SOAP service (soap_service.py beside this header):
// started on 127.0.0.1 at a free port in a folder of its own, stopped by
// its process id; every wait has a deadline. And the fixture of the tests
// against it, which records the engine's message boxes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data/retrieve/rpdataservices.h"

extern char** environ;

namespace soaptest {

class Service {
 public:
  Service() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvsoap-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string portFile = dir_ + "/port", script = KV_SOAP_SERVICE;
    log_ = dir_ + "/calls.log";
    std::ofstream(log_).close();
    const char* argv[] = {"/usr/bin/python3", script.c_str(), portFile.c_str(), log_.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
      return;
    }
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      std::ifstream in(portFile);
      if (in >> port_) break;
    }
  }
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool running() const { return port_ > 0; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& folder() const { return dir_; }
  // The calls received, one line each, and the log emptied.
  std::string TakeCalls() {
    std::ifstream in(log_);
    std::ostringstream all;
    all << in.rdbuf();
    in.close();
    std::ofstream(log_, std::ios::trunc).close();
    return all.str();
  }

 private:
  std::string dir_, log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ServiceTest : public ::testing::Test, public RPDataServices {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.running());
    previous_ = rpSetDataServices(this);
  }
  void TearDown() override { rpSetDataServices(previous_); }
  std::int32_t MessageBox(RPInstance*, const char16_t* text, const char16_t*, std::uint32_t) override {
    boxes.emplace_back(text ? text : u"");
    return 1;
  }
  // The last box's text, for a failure's message.
  std::string LastBox() const {
    std::string out;
    for (char16_t c : boxes.empty() ? std::u16string() : boxes.back()) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }

  Service service;
  std::vector<std::u16string> boxes;

 private:
  RPDataServices* previous_ = nullptr;
};

}  // namespace soaptest

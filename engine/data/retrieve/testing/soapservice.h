#pragma once
// The tests' local SOAP service (soap_service.py beside this header):
// started on 127.0.0.1 at a free port in a folder of its own, stopped by
// its process id; every wait has a deadline. And the fixture of the tests
// against it, which records the engine's message boxes.
#include <gtest/gtest.h>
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

#include "engine/data/retrieve/rpdataservices.h"

extern char** environ;

namespace soaptest {

// Runs a program to its end within 30 seconds: true when it exits with 0.
inline bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       waitpid(pid, &status, WNOHANG) == 0; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Service {
 public:
  // With tls, over TLS with a certificate of its own for 127.0.0.1
  // (cert.pem in its folder), which nothing trusts unless told to; with
  // clients too, only for a client that shows the certificate of client.pem
  // in its folder (which holds its key as well).
  // With proxy, a proxy server instead, which passes requests on.
  explicit Service(bool tls = false, bool clients = false, bool proxy = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvsoap-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const std::string portFile = dir_ + "/port", script = KV_SOAP_SERVICE;
    const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    log_ = dir_ + "/calls.log";
    std::ofstream(log_).close();
    if (tls && !run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                     "subjectAltName=IP:127.0.0.1"}))
      return;
    const std::string client = dir_ + "/client.pem", clientCert = dir_ + "/client.crt",
                      clientKey = dir_ + "/client.key";
    if (clients) {
      if (!run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", clientKey, "-out", clientCert, "-days", "2", "-subj", "/CN=client"}))
        return;
      std::ofstream both(client);
      both << std::ifstream(clientCert).rdbuf() << std::ifstream(clientKey).rdbuf();
    }
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str()};
    if (proxy) argv.push_back("proxy");
    argv.insert(argv.end(), {portFile.c_str(), log_.c_str()});
    if (tls) argv.insert(argv.end(), {cert.c_str(), key.c_str()});
    if (clients) argv.push_back(clientCert.c_str());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
      pid_ = 0;
      return;
    }
    scheme_ = tls ? "https" : "http";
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
  int port() const { return port_; }
  std::string url(const std::string& path) const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path; }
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
  std::string dir_, log_, scheme_ = "http";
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

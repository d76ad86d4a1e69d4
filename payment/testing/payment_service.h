#pragma once
// The local payment service of the tests and the benchmark
// (tests/fixtures/payment_service.py): certificates made for the run, a
// service started on 127.0.0.1 and stopped by its process id, each wait with
// a deadline, its canned replies and its request log.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cpprest/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tbtest {

inline std::string fixtures_dir() {
  if (const char* d = std::getenv("KV_TEST_FIXTURES"); d && *d) return d;
#ifdef TB_FIXTURES_DIR
  return TB_FIXTURES_DIR;
#else
  return "tests/fixtures";
#endif
}

// A folder of its own under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tillbridge-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program to its end within the deadline; its exit status, or -1.
inline int run_program(const std::vector<std::string>& argv, std::chrono::seconds deadline) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The certificate set of this process, made on first use: ca.pem and the
// server pairs localhost, otherhost, expired, rogue.
inline const std::string& cert_dir() {
  static TempDir* dir = [] {
    auto* d = new TempDir;
    const std::string script = fixtures_dir() + "/payment_service.py";
    if (run_program({"/usr/bin/python3", script, "certs", d->path()}, std::chrono::seconds(60)) != 0)
      std::fprintf(stderr, "payment service: certificates not made\n");
    return d;
  }();
  return dir->path();
}

// Trust the run's authority, and nothing else, in this process.
inline void trust_test_authority() {
  const std::string& dir = cert_dir();
  std::filesystem::create_directories(dir + "/empty");
  setenv("SSL_CERT_FILE", (dir + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (dir + "/empty").c_str(), 1);
}

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  double delay = 0;
  bool drop = false;
  bool no_length = false;
  int chunks = 0;    // the body in this many chunks of the chunked coding
  double pause = 0;  // seconds between chunks
  // A body made of prefix + unit * count + suffix in place of body.
  std::string prefix, unit, suffix;
  std::int64_t count = -1;
};

class Service {
 public:
  // "localhost", "otherhost", "expired", "rogue", or "" for plain HTTP.
  explicit Service(std::string cert = "localhost", int max_requests = 0) {
    const std::string script = fixtures_dir() + "/payment_service.py";
    replies_path_ = dir_.path() + "/replies.json";
    log_path_ = dir_.path() + "/log.jsonl";
    sent_path_ = dir_.path() + "/sent.jsonl";
    write_replies();
    std::vector<std::string> argv = {"/usr/bin/python3", script, "serve", "--replies", replies_path_, "--log", log_path_,
                                     "--sent", sent_path_, "--idle", "120"};
    if (cert.empty()) {
      argv.push_back("--plain");
    } else {
      argv.insert(argv.end(), {"--cert", cert_dir() + "/" + cert + ".crt", "--key", cert_dir() + "/" + cert + ".key"});
    }
    if (max_requests > 0) argv.insert(argv.end(), {"--max-requests", std::to_string(max_requests)});
    start(argv);
  }
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }
  std::string host(const char* name = "localhost") const { return std::string(name) + ":" + std::to_string(port_); }

  // The reply to requests for path ("*" for every other path).
  void reply(const std::string& path, const Reply& r) {
    replies_[path] = r;
    write_replies();
  }
  void reply(const std::string& path, const std::string& body) {
    Reply r;
    r.body = body;
    reply(path, r);
  }

  void clear_replies() {
    replies_.clear();
    write_replies();
  }

  // The requests logged so far, one JSON object each; clear_log() forgets
  // them and what sent() reports.
  std::vector<web::json::value> log() const { return read_lines(log_path_); }
  void clear_log() {
    std::ofstream(log_path_, std::ios::trunc);
    std::ofstream(sent_path_, std::ios::trunc);
  }

  // How the body of each reply answered so far went out, in order: its path
  // and whether it was written to the end before the client closed.
  std::vector<web::json::value> sent() const { return read_lines(sent_path_); }

  // Stops the service: SIGTERM, then SIGKILL after five seconds.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
  }

 private:
  static std::vector<web::json::value> read_lines(const std::string& path) {
    std::vector<web::json::value> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) out.push_back(web::json::value::parse(line));
    }
    return out;
  }

  static std::string quoted(const std::string& s) {
    return web::json::value::string(s).serialize();
  }

  void write_replies() {
    std::ostringstream o;
    o << "{";
    bool first = true;
    for (const auto& [path, r] : replies_) {
      if (!first) o << ",";
      first = false;
      o << quoted(path) << ":{\"status\":" << r.status << ",\"content_type\":" << quoted(r.content_type)
        << ",\"body\":" << quoted(r.body) << ",\"delay\":" << r.delay << ",\"drop\":" << (r.drop ? "true" : "false")
        << ",\"no_length\":" << (r.no_length ? "true" : "false") << ",\"chunks\":" << r.chunks
        << ",\"pause\":" << r.pause;
      if (r.count >= 0)
        o << ",\"repeat\":{\"prefix\":" << quoted(r.prefix) << ",\"unit\":" << quoted(r.unit)
          << ",\"count\":" << r.count << ",\"suffix\":" << quoted(r.suffix) << "}";
      o << "}";
    }
    o << "}";
    const std::string temp = replies_path_ + ".new";
    std::ofstream(temp, std::ios::trunc) << o.str();
    std::filesystem::rename(temp, replies_path_);
  }

  void start(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // "port N" within twenty seconds.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[64];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (std::sscanf(line.c_str(), "port %d", &port_) != 1) {
      port_ = 0;
      std::fprintf(stderr, "payment service: no port\n");
      stop();
    }
  }

  TempDir dir_;
  std::string replies_path_, log_path_, sent_path_;
  std::map<std::string, Reply> replies_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace tbtest

// The distributed-object protocol under load, over Winsock on 127.0.0.1:
// one server host; client hosts with many connections each (every
// connection creates an object, makes its calls, checks every answer,
// destroys the object and disconnects) while raw Python clients make and
// end sessions in a loop. After each round the server's sessions and
// threads are back where they started, and the run-time heap's blocks in
// use after a second, identical round are within 1% of what the first left.
// Prints the figures; nothing is checked against a speed. A sanitizer
// report of any process fails the test (process_host.h).
// Sizes from the environment: KV_DKV_LOAD_CLIENTS (4), _CONNECTIONS (16),
// _CALLS (200), _PEERS (16), _SECONDS (10, the Python clients' loop).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dkv/process_host.h"

namespace {

using namespace kvdkvtest;

int Size(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

struct Stats {
  int sessions = -1;
  int threads = -1;
  unsigned long long heap = 0;    // held by the process's allocator
  unsigned long long blocks = 0;  // the run-time heap's blocks in use
};

// The server's figures, asked for on its input.
Stats Ask(Host& server) {
  Stats s;
  if (!server.Send("stats")) return s;
  const std::string line = server.Line();
  std::sscanf(line.c_str(), "stats sessions %d threads %d heap %llu blocks %llu", &s.sessions, &s.threads, &s.heap,
              &s.blocks);
  return s;
}

struct Round {
  std::vector<std::string> clients;  // each client's "load ..." line
  std::vector<std::string> peers;    // each Python client's "sessions N" line
  int peakSessions = 0;
  int peakThreads = 0;
  bool settled = false;
  Stats after;
};

class ProtocolLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KV_DKV_FOLDER", scratch_.path().c_str(), 1);
    server_ = std::make_unique<Host>(std::vector<std::string>{"server"});
    ASSERT_TRUE(server_->started());
    port_ = PortOf(*server_);
    ASSERT_FALSE(port_.empty());
    start_ = Ask(*server_);
    ASSERT_GT(start_.threads, 0);
  }
  // The server ends when its input closes, and its leak check with it.
  void TearDown() override {
    if (server_ == nullptr) return;
    server_->CloseInput();
    EXPECT_EQ(server_->Exit(std::chrono::seconds(60)), 0) << "the server ends cleanly when its input closes";
    server_.reset();
  }

  Round Run() {
    Round r;
    const std::string seconds = std::to_string(Size("KV_DKV_LOAD_SECONDS", 10));
    std::vector<std::unique_ptr<Host>> peers, clients;
    for (int i = 0; i < Size("KV_DKV_LOAD_PEERS", 16); ++i)
      peers.push_back(std::make_unique<Host>(std::vector<std::string>{KV_SESSION_LOOP, port_, seconds}, "python3"));
    for (int i = 0; i < Size("KV_DKV_LOAD_CLIENTS", 4); ++i)
      clients.push_back(std::make_unique<Host>(std::vector<std::string>{
          "load", port_, std::to_string(Size("KV_DKV_LOAD_CONNECTIONS", 16)),
          std::to_string(Size("KV_DKV_LOAD_CALLS", 200))}));
    // The server's peaks while the round runs; every client answers within
    // its own round's time.
    const auto limit = std::chrono::seconds(100);
    const auto end = Clock::now() + limit;
    for (auto& c : clients) {
      std::string line;
      while (Clock::now() < end) {
        const Stats s = Ask(*server_);
        r.peakSessions = std::max(r.peakSessions, s.sessions);
        r.peakThreads = std::max(r.peakThreads, s.threads);
        if ((line = c->Line(std::chrono::milliseconds(100))) != "<none>") break;
      }
      r.clients.push_back(line);
      EXPECT_EQ(c->Exit(), 0);
    }
    for (auto& p : peers) {
      r.peers.push_back(p->Line(limit));
      EXPECT_EQ(p->Exit(), 0);
    }
    // Every session ends and its thread with it.
    const auto settle = Clock::now() + kWait;
    do {
      r.after = Ask(*server_);
      r.settled = r.after.sessions == 0 && r.after.threads <= start_.threads;
      if (!r.settled) ::usleep(50000);
    } while (!r.settled && Clock::now() < settle);
    return r;
  }

  Scratch scratch_;
  std::unique_ptr<Host> server_;
  std::string port_;
  Stats start_;
};

TEST_F(ProtocolLoad, ManyClientsAndSessionsGetEveryAnswerAndLeaveNothingBehind) {
  const auto began = Clock::now();
  Round first = Run();
  Round second = Run();
  const double took = std::chrono::duration<double>(Clock::now() - began).count();
  for (const Round* r : {&first, &second}) {
    for (const std::string& line : r->clients) EXPECT_EQ(line.rfind("load ok ", 0), 0u) << line;
    for (const std::string& line : r->peers) EXPECT_EQ(line.rfind("sessions ", 0), 0u) << line;
    EXPECT_TRUE(r->settled) << "sessions " << r->after.sessions << ", threads " << r->after.threads << " (started with "
                            << start_.threads << ")";
  }
  // What the first round left the heap (caches that fill once) the second
  // leaves it too: a session, connection or object left behind grows the
  // run-time heap's blocks in use by several per cent a round.
  const double grewBlocks = static_cast<double>(second.after.blocks) - static_cast<double>(first.after.blocks);
  ASSERT_GT(first.after.blocks, 0u) << "the server reports its heap's blocks";
  EXPECT_LE(grewBlocks, 0.01 * static_cast<double>(first.after.blocks))
      << "blocks in use after the first round " << first.after.blocks << ", after the second "
      << second.after.blocks;
  // The process's allocator holds more: the run-time heap's records of its
  // address regions come from it, and when the second round's peak needs
  // one more region its records (about 2%) stay for the process's life.
  constexpr double kGrowth = 0.05;
  const double grew = static_cast<double>(second.after.heap) - static_cast<double>(first.after.heap);
  EXPECT_LE(grew, kGrowth * static_cast<double>(first.after.heap))
      << "heap after the first round " << first.after.heap << ", after the second " << second.after.heap;
  EXPECT_LT(took, 120.0);

  std::ostringstream figures;
  figures << "connections " << Size("KV_DKV_LOAD_CLIENTS", 4) * Size("KV_DKV_LOAD_CONNECTIONS", 16)
          << " per round, peak sessions " << first.peakSessions << "/" << second.peakSessions << "\n";
  for (const Round* r : {&first, &second})
    for (const std::string& line : r->clients) figures << "  " << line << "\n";
  figures << "python sessions:";
  for (const std::string& line : first.peers) figures << " " << line.substr(line.find(' ') + 1);
  figures << "\nserver threads start " << start_.threads << ", peak " << first.peakThreads << "/" << second.peakThreads
          << ", after " << first.after.threads << "/" << second.after.threads << "\nheap in use before "
          << start_.heap << ", after the first round " << first.after.heap << ", after the second "
          << second.after.heap << "\nrun-time heap's blocks in use before " << start_.blocks
          << ", after the first round " << first.after.blocks << ", after the second " << second.after.blocks
          << "\nrun " << took << " s\n";
  std::printf("%s", figures.str().c_str());
}

}  // namespace

#pragma once
// For the object manager's tests: recording seams, requests that record what
// is done with them, a context fixture and a watchdog that ends a hung test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obsession.h"

namespace obtest {

// A log of named events, safe across threads.
class Log {
 public:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(m_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
  }
  std::size_t count(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }
  // Waits (at most ten seconds) until the event has been logged.
  bool wait_for(const std::string& event) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

inline Log& log() {
  static Log l;
  return l;
}

// The default seams with every later-part step, the window runtime's runtime
// destroy and the exception filter recording into log().
inline kvvm::ob::Seams recording_seams() {
  kvvm::ob::Seams s = kvvm::ob::default_seams();
  s.rt_release_external_libraries = [](ob_this*) { log().add("release_external_libraries"); };
  s.ot_reset_expr_stack = [](ob_this* c) {
    log().add("reset_expr_stack");
    kvvm::ob::default_seams().ot_reset_expr_stack(c);
  };
  s.ot_free_expr_stack = [](ob_this* c) {
    log().add("free_expr_stack");
    kvvm::ob::default_seams().ot_free_expr_stack(c);
  };
  s.fn_runtime_destroy = [](ob_this* c) {
    log().add("runtime_destroy");
    ob_mgr_terminate(c);
    log().add("runtime_destroyed");
  };
  s.kv_handle_exception = [](kvp::ExceptionPointers*, const char16_t* place) {
    std::string p;
    for (const char16_t* q = place; q && *q; ++q) p += static_cast<char>(*q);
    log().add("exception " + p);
  };
  s.set_empty_liblist = [](ob_this*) { log().add("set_empty_liblist"); };
  s.free_liblist = [](ob_this*) { log().add("free_liblist"); };
  s.close_liblist = [](ob_this*) { log().add("close_liblist"); };
  s.install_lookup_key = [](ob_this*) { log().add("install_lookup_key"); };
  s.release_group_loader = [](ob_this* c) {
    log().add(std::string("release_group_loader") + (c->stateFlags & OB_STATE_LOCKED ? " locked" : ""));
  };
  s.free_group_table = [](ob_this*) { log().add("free_group_table"); };
  s.grow_group_table = [](ob_this*) { log().add("grow_group_table"); };
  s.clear_unlocked_groups = [](ob_this*) { log().add("clear_unlocked_groups"); };
  s.init_locked_groups = [](ob_this*) { log().add("init_locked_groups"); };
  s.reset_locked_groups = [](ob_this*) { log().add("reset_locked_groups"); };
  s.empty_debug_stack = [](ob_this*) { log().add("empty_debug_stack"); };
  s.get_appl_info = [](ob_this*) { log().add("get_appl_info"); };
  s.stop_runtime_sessions = [](ob_this*) { log().add("stop_runtime_sessions"); };
  s.reset_prototype_table = [] { log().add("reset_prototype_table"); };
  s.session_context_ends = [](ob_this*) { log().add("session_context_ends"); };
  return s;
}

// Ends the process when a test runs longer than a minute, so that a hung
// thread cannot hang the suite. A test that is long by design (on a busy
// machine) gives itself more time with allow().
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(m_);
          while (!done_) {
            if (cv_.wait_until(lock, deadline_) == std::cv_status::timeout && !done_ &&
                std::chrono::steady_clock::now() >= deadline_) {
              std::fprintf(stderr, "watchdog: test hung\n");
              std::_Exit(3);
            }
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // From now on the test may run for the time given.
  void allow(std::chrono::seconds time) {
    {
      std::lock_guard<std::mutex> lock(m_);
      deadline_ = std::chrono::steady_clock::now() + time;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::thread thread_;
};

// A request of a chosen kind whose operations log "<name> <operation>".
class Request : public OB_REQUEST {
 public:
  struct Kind {
    bool synchronous = false;
    bool local = false;
    bool reply = false;
  };
  static constexpr Kind kAsyncRemote{false, false, false};
  static constexpr Kind kAsyncLocal{false, true, false};
  static constexpr Kind kSync{true, false, false};
  static constexpr Kind kReply{true, false, true};

  Request(std::string name, Kind kind, kvp::HRESULT result = 0) : name_(std::move(name)), kind_(kind), result_(result) {}

  std::function<kvp::HRESULT(ob_this*)> onExecute;
  std::function<kvp::HRESULT(ob_this*)> onAbort;

  kvp::HRESULT execute(ob_this* c) override {
    log().add(name_ + " execute");
    return onExecute ? onExecute(c) : result_;
  }
  kvp::HRESULT abort(ob_this* c) override {
    log().add(name_ + " abort");
    return onAbort ? onAbort(c) : OB_E_FAIL;
  }
  void cancel(ob_this*) override { log().add(name_ + " cancel"); }
  std::int32_t isSynchronous() override { return kind_.synchronous; }
  std::int32_t isLocal() override { return kind_.local; }
  std::int32_t isReply() override { return kind_.reply; }
  std::int32_t refs() const { return refs_.load(); }

 protected:
  ~Request() override { log().add(name_ + " destroyed"); }

 private:
  std::string name_;
  Kind kind_;
  kvp::HRESULT result_;
};

// A reply to the request with a sequence number.
inline Request* make_reply(const std::string& name, std::uint32_t sequenceNumber) {
  auto* r = new Request(name, Request::kReply);
  r->setSequenceNumber(sequenceNumber);
  return r;
}

// A storage context and the recording seams for each test, checked for
// leaks by the sanitizer build.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log().clear();
    seams_ = recording_seams();
    previous_ = kvvm::ob::install_seams(&seams_);
    storage_ = kvstg_begin(0);
  }
  void TearDown() override {
    kvvm::ob::install_seams(previous_);
    kvstg_end(storage_);
  }

  ob_this* make() { return ob_mgr_init(nullptr, storage_); }
  void set_owner(ob_this* c, std::uint32_t owner) {
    ob_enter_critical_section(c);
    c->ownerThread = owner;
    ob_leave_critical_section(c);
  }
  std::uint32_t owner(ob_this* c) {
    ob_enter_critical_section(c);
    const std::uint32_t o = c->ownerThread;
    ob_leave_critical_section(c);
    return o;
  }

  Watchdog watchdog_;
  kvvm::ob::Seams seams_{};
  const kvvm::ob::Seams* previous_ = nullptr;
  kvstg_context* storage_ = nullptr;
};

// A thread id that is none of the test's threads.
constexpr std::uint32_t kOtherThread = 0x7FFFFFF1u;

// Ends the process manager and waits until the runtime of each of its
// sessions has gone (a test's fn_runtime_destroy seam logs
// "runtime_destroyed"), then deletes the manager's record.
inline void end_process_sessions() {
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  const std::size_t sessions = m != nullptr ? m->sessionCount() : 0;
  ob_destroy_process_mgr();
  while (log().count("runtime_destroyed") < sessions) {
    if (!log().wait_for("runtime_destroyed")) break;
  }
  kvvm::ob::delete_process_mgr();
}

}  // namespace obtest

#include "vm/objmgr/obrequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/shsort.h"
#include "base/trace/shdbg.h"
#include "platform/file/scratch_drive.h"
#include "platform/user/user.h"
#include "vm/objmgr/ob_testing.h"

namespace {

using obtest::log;
using obtest::Request;
using Events = std::vector<std::string>;

class Queue : public obtest::ContextTest {};

// A synchronous request that carries the given call id.
Request* sync_with_id(const std::string& name, const kvp::GUID& id) {
  auto* r = new Request(name, Request::kSync);
  r->setCallId(id);
  return r;
}

TEST_F(Queue, EachKindTakesItsListsInOrder) {
  struct Case {
    std::int32_t kind;
    Events taken;
  } cases[] = {
      {OB_KIND_ALL, {"nested1 execute", "nested2 execute", "sync execute", "local execute", "remote execute"}},
      {OB_KIND_LOCAL, {"nested1 execute", "nested2 execute", "local execute"}},
      {OB_KIND_NESTED, {"nested1 execute", "nested2 execute"}},
  };
  for (const Case& k : cases) {
    ob_this* c = make();
    set_owner(c, obtest::kOtherThread);  // so that a synchronous request is queued
    kvp::GUID current{};
    ob_queue_new_request_id(c, &current);
    kvp::GUID other = current;
    other.Data1 ^= 1;
    Request* added[] = {sync_with_id("nested1", current), sync_with_id("sync", other),
                        new Request("remote", Request::kAsyncRemote), new Request("local", Request::kAsyncLocal),
                        sync_with_id("nested2", current)};
    for (Request* r : added) {
      ASSERT_EQ(ob_add_request(c, r), 0);
      EXPECT_EQ(r->refs(), 2) << "the list holds a reference";
      r->Release();
    }
    log().clear();
    for (OB_REQUEST* r = nullptr; c->requestQueue->nextRequest(k.kind, &r) == 0 && r; r = nullptr) {
      r->execute(c);
      r->Release();
    }
    Events executed;
    for (const auto& e : log().events()) {
      if (e.find(" execute") != std::string::npos) executed.push_back(e);
    }
    EXPECT_EQ(executed, k.taken) << "kind " << k.kind;
    EXPECT_EQ(c->requestQueue->hasRequests(k.kind), 0);
    EXPECT_EQ(c->requestQueue->hasRequests(OB_KIND_ALL), k.kind == OB_KIND_ALL ? 0 : 1);
    ob_mgr_terminate(c);
  }
}

TEST_F(Queue, ASynchronousRequestFromTheOwnerRunsInline) {
  ob_this* c = make();
  for (std::uint32_t owner : {OB_NO_OWNER, kvp::kernel::current_thread_id()}) {
    set_owner(c, owner);
    auto* r = new Request("inline", Request::kSync, 0x1234);
    log().clear();
    EXPECT_EQ(ob_add_request(c, r), 0x1234) << "the execute result is returned";
    EXPECT_EQ(log().events(), (Events{"inline execute"}));
    EXPECT_EQ(c->requestQueue->hasRequests(OB_KIND_ALL), 0);
    EXPECT_EQ(r->refs(), 1) << "nothing kept it";
    r->Release();
  }
  ob_mgr_terminate(c);
}

TEST_F(Queue, AReplyLandsInTheEntryOfItsSequenceNumber) {
  ob_this* c = make();
  OB_REQUEST_QUEUE* q = c->requestQueue;
  ob_queue_send_request(c, 7);
  ob_queue_send_request(c, 9);

  Request* reply7 = obtest::make_reply("reply7", 7);
  EXPECT_EQ(ob_add_request(c, reply7), 0);
  EXPECT_EQ(q->replyReady(), 0) << "entry 9 is on top";
  OB_REQUEST* got = nullptr;
  EXPECT_EQ(q->getReply(&got), OB_E_FAIL);

  Request* stray = obtest::make_reply("stray", 8);
  EXPECT_EQ(ob_add_request(c, stray), OB_E_NO_WAIT_ENTRY);
  EXPECT_EQ(stray->refs(), 1) << "a reply nobody waits for is not kept";
  stray->Release();

  // A second reply for 7 takes the place of the first.
  Request* again7 = obtest::make_reply("again7", 7);
  EXPECT_EQ(ob_add_request(c, again7), 0);
  EXPECT_EQ(reply7->refs(), 1) << "the entry let go of the first reply";

  Request* reply9 = obtest::make_reply("reply9", 9);
  EXPECT_EQ(ob_add_request(c, reply9), 0);
  ASSERT_EQ(q->replyReady(), 1);
  ASSERT_EQ(q->getReply(&got), 0);
  EXPECT_EQ(got, reply9);
  got->Release();
  ASSERT_EQ(q->replyReady(), 1) << "entry 7 is on top again and holds its reply";
  ASSERT_EQ(q->getReply(&got), 0);
  EXPECT_EQ(got, again7);
  got->Release();
  EXPECT_EQ(q->getReply(&got), OB_E_FAIL) << "no entry left";

  reply7->Release();
  again7->Release();
  reply9->Release();
  ob_mgr_terminate(c);
}

// A reply finds its call by the number alone: requests made on several
// threads at once never share a number with each other nor with a number
// drawn from the sequence meanwhile.
TEST(RequestNumbers, AreUniqueAcrossThreadsAndTheSequencesOtherDraws) {
  constexpr int kThreads = 6, kEach = 300;
  std::vector<std::vector<std::uint32_t>> got(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) {
        auto* r = new Request("r", Request::kAsyncRemote);
        got[static_cast<std::size_t>(t)].push_back(r->getSequenceNumber());
        r->Release();
      }
    });
  }
  for (int i = 0; i < kEach; ++i) got[kThreads].push_back(sh_get_next_sequence_number());
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  std::size_t drawn = 0;
  for (const auto& v : got) {
    all.insert(v.begin(), v.end());
    drawn += v.size();
  }
  EXPECT_EQ(all.size(), drawn);
}

TEST_F(Queue, AClosedQueueRefusesAndASecondShutDownFails) {
  ob_this* c = make();
  EXPECT_EQ(ob_deactivate_session(c, 0), 0) << "a session without owner: no wait";
  auto* r = new Request("late", Request::kAsyncLocal);
  EXPECT_EQ(ob_add_request(c, r), OB_E_FAIL);
  EXPECT_EQ(r->refs(), 1);
  r->Release();
  ob_queue_send_request(c, 5);
  Request* reply = obtest::make_reply("reply", 5);
  EXPECT_EQ(ob_add_request(c, reply), OB_E_FAIL) << "replies too";
  reply->Release();
  EXPECT_EQ(c->requestQueue->isShuttingDown(), 1);
  EXPECT_EQ(ob_deactivate_session(c, 0), OB_E_FAIL);
  EXPECT_EQ(log().count("late execute"), 0u);
  ob_mgr_terminate(c);
}

// Takes the notify messages out of the calling thread's queue.
std::vector<kvp::usr::Message> take_notifies() {
  const std::uint32_t notify = kvp::usr::register_window_message(kObNotifyMessageName);
  std::vector<kvp::usr::Message> taken;
  kvp::usr::Message m{};
  while (kvp::usr::peek_message(&m, nullptr, notify, notify, kvp::PM_REMOVE)) taken.push_back(m);
  return taken;
}

void add_async(ob_this* c, const char* name) {
  auto* r = new Request(name, Request::kAsyncLocal);
  ob_add_request(c, r);
  r->Release();
}

TEST_F(Queue, ANotifyWindowGetsOneMessageUntilItHasServedIt) {
  ob_this* c = make();
  take_notifies();
  EXPECT_EQ(ob_set_external_message_loop(c, 1), 0);
  kvp::usr::WindowClass wc{};
  ASSERT_TRUE(kvp::usr::get_class_info(nullptr, kObNotifyClassName, &wc));
  EXPECT_EQ(wc.style, kvp::CS_HREDRAW | kvp::CS_VREDRAW);
  EXPECT_EQ(wc.windowExtra, static_cast<std::int32_t>(sizeof(void*)));

  for (const char* name : {"first", "second"}) {
    auto* r = new Request(name, Request::kAsyncLocal);
    ob_add_request(c, r);
    r->Release();
  }
  std::vector<kvp::usr::Message> posted = take_notifies();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(kvp::usr::is_window_visible(posted[0].hwnd));
  EXPECT_EQ(kvp::usr::get_window_text(posted[0].hwnd), kObNotifyWindowTitle);

  // The window serves it: the queued requests run, and the mark is cleared.
  log().clear();
  kvp::usr::dispatch_message(&posted[0]);
  EXPECT_EQ(log().events(), (Events{"first execute", "first destroyed", "second execute", "second destroyed"}));
  auto* r = new Request("third", Request::kAsyncLocal);
  ob_add_request(c, r);
  r->Release();
  posted = take_notifies();
  ASSERT_EQ(posted.size(), 1u) << "a new notify after the first was served";
  kvp::usr::dispatch_message(&posted[0]);
  EXPECT_EQ(log().count("third execute"), 1u);
  ob_mgr_terminate(c);
}

TEST_F(Queue, ANotifyWindowOutlivesItsQueueSafely) {
  ob_this* c = make();
  take_notifies();
  ob_set_external_message_loop(c, 1);
  add_async(c, "pending");
  std::vector<kvp::usr::Message> posted = take_notifies();
  ASSERT_EQ(posted.size(), 1u);
  const kvp::HWND window = posted[0].hwnd;
  // The context ends on another thread, which cannot destroy this thread's
  // window: the message that was on its way finds no queue, and the window
  // closes itself here.
  std::thread([&] { ob_mgr_terminate(c); }).join();
  EXPECT_EQ(kvp::usr::dispatch_message(&posted[0]), 0);
  kvp::usr::Message m{};
  ASSERT_TRUE(kvp::usr::peek_message(&m, window, 0, 0, kvp::PM_REMOVE));
  EXPECT_EQ(m.message, kvp::WM_CLOSE);
  kvp::usr::dispatch_message(&m);
  EXPECT_FALSE(kvp::usr::is_window(window));
}

// The trace file, decoded from UTF-16LE (its lines are ASCII).
std::string read_trace(const kvp::testing::ScratchDrive& drive) {
  const std::string raw = drive.read("queue.dbg");
  std::string text;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text += raw[i];
  return text;
}

std::string hex8(const void* p) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
  return buffer;
}

TEST_F(Queue, TraceLinesNameTheQueueAndTheRequest) {
  kvp::testing::ScratchDrive drive(u'Q');
  ShDbgContext* trace = sh_dbg_init(storage_);
  sh_dbg_outfile(trace, u"Q:\\queue.dbg");
  sh_dbg_set(trace, 38);
  sh_dbg_on(trace);
  ob_this* c = ob_mgr_init(trace, storage_);
  OB_REQUEST_QUEUE* q = c->requestQueue;
  ob_queue_send_request(c, 7);
  Request* reply = obtest::make_reply("reply", 7);
  ob_add_request(c, reply);
  auto* r = new Request("async", Request::kAsyncRemote, 0x2A);
  ob_add_request(c, r);
  EXPECT_EQ(ob_run_dispatch_loop(c, 0, 1), 0x2A) << "the last step's result";
  ob_deactivate_session(c, 0);
  ob_add_request(c, r);

  const std::string text = read_trace(drive);
  for (const std::string& line :
       {"Queue(" + hex8(q) + ") Got Reply: (" + hex8(reply) + ") sequenceNo(7)",
        "Queue(" + hex8(q) + ") Add Remote ASYNC Request: (" + hex8(r) + ")",
        "Queue(" + hex8(q) + ") Returning Remote ASYNC request: (" + hex8(r) + ")",
        "Queue(" + hex8(q) + ") ExecutedRequest: (" + hex8(r) + ") result(0000002A)",
        "Queue(" + hex8(q) + ") exiting ob_run_dispatch_loop: bExitLoop(0), bExitOnIdle(1), bWaitResult(1) result(0000002A)",
        "Queue(" + hex8(q) + ") Shutting Down...", "Queue(" + hex8(q) + ") Ignoring Request: (" + hex8(r) + ")"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  r->Release();
  reply->Release();
  ob_mgr_terminate(c);
  sh_dbg_term(trace);
}

}  // namespace

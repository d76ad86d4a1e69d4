// The OLE layer's per-thread state: start and stop counting, the thread
// table, start-up failures, the layer's strings and tables, and the
// container documents of windows.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/com/runtime.h"
#include "platform/user/oleinit.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/window/fnseams.h"

namespace {

using namespace kvp;

// Runs the body on a thread of its own, so that each test's OLE state starts clean.
template <class Body>
void on_thread(Body body) {
  // Joining before returning keeps locals captured by reference alive and lets the thread's own
  // end-of-thread cleanup finish first. A failed ASSERT inside the body returns from the body
  // alone; the test then goes on after the join.
  std::thread t(body);
  t.join();
}

// Starts are counted per thread: two calls of KVROI_Init need two of KVROI_Term, and the same
// application stays in place until the second.
TEST(OleLayer, InitAndTermCountPerThread) {
  on_thread([] {
    EXPECT_EQ(KVROI_Term(), 0u);  // nothing to stop
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    ASSERT_EQ(KVROI_Init(), 0u);
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->Data(), nullptr);
    EXPECT_EQ(app->Data()->m_automationTimeout, 300000u);
    EXPECT_EQ(usr::ole_init_count(), 1u);
    EXPECT_EQ(KVROI_Init(), 0u);
    EXPECT_EQ(KVROI_GetThreadData(), app);
    // The answer is not zero here although nothing failed: status 1 in the high word, code 0x63
    // (99) in the low word.
    EXPECT_EQ(KVROI_Term(), 0x00010063u);  // one start left
    EXPECT_EQ(KVROI_GetThreadData(), app);
    EXPECT_EQ(KVROI_Term(), 0u);
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    EXPECT_EQ(usr::ole_init_count(), 0u);
    // Starts non-null so that the check below proves the call cleared it: without a layer it
    // answers 0 but hands out no memory.
    void* block = &block;
    EXPECT_EQ(KVROI_AllocAppMem(&block, 8, u"test"), 0);
    EXPECT_EQ(block, nullptr);
  });
}

TEST(OleLayer, AppMemoryAndActiveCountNeedTheLayer) {
  on_thread([] {
    EXPECT_EQ(kvvm::ole::active_count_up(), -6024);
    EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
    ASSERT_EQ(KVROI_Init(), 0u);
    void* block = nullptr;
    KVROI_AllocAppMem(&block, 4, u"test");
    ASSERT_NE(block, nullptr);
    // The count is in characters, not bytes: the last of the 4 asked for must be there and be
    // zero.
    EXPECT_EQ(static_cast<char16_t*>(block)[3], 0);
    KVROI_FreeAppMem(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(kvvm::ole::active_count_up(), 0);
    EXPECT_EQ(kvvm::ole::active_count_up(), 0);
    kvvm::ole::active_count_down();
    // Two up and one down leave 1, and the refused call before KVROI_Init added nothing. Stopping
    // the layer still answers 0 with that one outstanding.
    EXPECT_EQ(KVROI_GetActiveObjectCount(), 1);
    EXPECT_EQ(KVROI_Term(), 0u);
  });
}

TEST(OleLayer, StartUpFailuresLeaveNothingBehind) {
  on_thread([] {
    // COM is started multithreaded first, so the layer cannot have the apartment mode it needs on
    // this thread. pack(-4186, -99) is 0xEFA6FF9D, and the failed start must also leave no thread
    // data.
    ASSERT_EQ(com::co_initialize_ex(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(KVROI_Init(), kvvm::ole::pack(-4186, -99));
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    com::co_uninitialize();
  });
}

TEST(OleLayer, AnOutsideCallersProcessKeepsItsOle) {
  on_thread([] {
    // The flag needs to be set only around KVROI_Init. The data object remembers the outcome in
    // m_oleNotStarted, and KVROI_Term must then not undo an OLE start that was never made, so the
    // count is 0 before and after.
    kvvm::ole::set_class_object_flag(true);
    ASSERT_EQ(KVROI_Init(), 0u);
    kvvm::ole::set_class_object_flag(false);
    EXPECT_TRUE(KVROI_GetThreadData()->Data()->m_oleNotStarted);
    EXPECT_EQ(usr::ole_init_count(), 0u);
    EXPECT_EQ(KVROI_Term(), 0u);
    EXPECT_EQ(usr::ole_init_count(), 0u);
  });
}

TEST(OleLayer, TheThreadTableDoublesAndReusesFreedEntries) {
  // One more than the starting capacity of 50. The threads must all hold their entries at the same
  // time, otherwise freed entries would be reused and the table would never double.
  constexpr int kThreads = 51;
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // A failure is counted rather than ending the body, because a thread that left early would
      // not raise started and the main thread would wait for 51 forever.
      if (KVROI_Init() != 0 || !KVROI_GetThreadData()) ++failures;
      std::unique_lock<std::mutex> hold(lock);
      ++started;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
      // Unlocked before stopping so that the threads can leave the layer side by side instead of
      // one after another.
      hold.unlock();
      KVROI_Term();
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started == kThreads; });
    // Read while all 51 threads are still parked, so 50 has doubled to 100. This is an EXPECT
    // since returning here would destroy threads that were not joined, which ends the process.
    EXPECT_EQ(kvvm::ole::thread_table_capacity(), 100u);
    release = true;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // With the entries given back, a new thread fits in the table as it is: the capacity neither
  // grows again nor shrinks.
  on_thread([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    EXPECT_EQ(kvvm::ole::thread_table_capacity(), 100u);
    KVROI_Term();
  });
}

// A thread that ends without stopping the layer leaves no entry behind.
TEST(OleLayer, AThreadThatEndsWithoutTermLeavesNoEntry) {
  // Compared with a starting value instead of 0, so the test does not depend on what ran before it
  // in the process.
  const std::uint32_t used = kvvm::ole::thread_table_used();
  on_thread([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    ASSERT_EQ(KVROI_Init(), 0u);  // twice: the count does not keep it
    ASSERT_NE(KVROI_GetThreadData(), nullptr);
  });
  EXPECT_EQ(kvvm::ole::thread_table_used(), used);
  on_thread([] {
    // The system may give a new thread the id of one that has ended, so a leftover entry could be
    // found here as this thread's own.
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    ASSERT_EQ(KVROI_Init(), 0u);
    EXPECT_EQ(KVROI_Term(), 0u);
  });
  EXPECT_EQ(kvvm::ole::thread_table_used(), used);
}

TEST(OleLayer, ApplicationsMoveBetweenThreadsByDetachAndAttach) {
  KVROIAPPLICATION* moved = nullptr;
  on_thread([&] {
    ASSERT_EQ(KVROI_Init(), 0u);
    // Detaching empties the thread's entry without destroying the application, which therefore
    // outlives the thread and must be attached elsewhere to be stopped.
    moved = KVROI_DetachFromThread();
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
  });
  ASSERT_NE(moved, nullptr);
  on_thread([&] {
    EXPECT_EQ(KVROI_AttachToThread(moved), 0);
    EXPECT_EQ(KVROI_GetThreadData(), moved);
    // Attaching has to start OLE on the new thread as well, and a single KVROI_Term there then
    // ends the application.
    EXPECT_EQ(usr::ole_init_count(), 1u);
    EXPECT_EQ(KVROI_Term(), 0u);
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
  });
}

TEST(OleLayer, SmallEntriesAnswerTheirErrors) {
  on_thread([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    ob_this* session = nullptr;
    // Kinds and owned slots both run from 0 to 1, so 2 is the first value refused.
    EXPECT_EQ(app->GetMasterRuntime(2, &session), -4161);
    EXPECT_EQ(app->SetObject(2, nullptr), -4011);
    std::int32_t object[16] = {};
    std::int32_t info[4] = {};
    EXPECT_EQ(KVROI_FillInInitInfo(nullptr, info), -1);
    EXPECT_EQ(KVROI_FillInInitInfo(object, nullptr), -1);
    EXPECT_EQ(KVROI_FillInInitInfo(object, info), 0);
    EXPECT_EQ(info[3], 1);
    KVROI_Term();
  });
}

// ---- Strings and tables ----

class LayerObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = kvstg_begin(0);
    pool_ = kvstg_new_pool(storage_);
  }
  // Objects local to a test body are destroyed before this runs, so they still have their storage
  // when their destructors need it.
  void TearDown() override { kvstg_end(storage_); }
  kvstg_context* storage_ = nullptr;
  kvstg_pool* pool_ = nullptr;
};

// The order is no text, then empty text, then other text. Two strings without text are equal, but
// one without text differs from an empty one.
TEST_F(LayerObjects, StringsCompareWithoutTextBelowAnyText) {
  SCPPSTRING none(storage_, pool_), empty(storage_, pool_, u""), a(storage_, pool_, u"abc"),
      b(storage_, pool_, u"abd");
  EXPECT_TRUE(none == SCPPSTRING(storage_, pool_));
  EXPECT_FALSE(none == empty);
  EXPECT_TRUE(none < empty);
  EXPECT_FALSE(none > a);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  a.Append(u"-x");
  EXPECT_EQ(std::u16string(a.Text()), u"abc-x");
  EXPECT_EQ(a.Length(), 5u);
  // Concat makes a new string that the caller deletes; a and b keep their own text.
  SCPPSTRING* joined = SCPPSTRING::Concat(a, b);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(std::u16string(joined->Text()), u"abc-xabd");
  delete joined;
  // Asking a string without text for its buffer gives it an empty, terminated one instead of null.
  char16_t* w = none.WritableBuffer();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0);
}

TEST_F(LayerObjects, TablesAreOneBasedAndGrowByTheirStep) {
  SCPPREFTABLE t(storage_, pool_, 25);
  int items[4] = {};
  EXPECT_EQ(t.Get(0), nullptr);
  EXPECT_EQ(t.Append(&items[0]), 1);
  EXPECT_EQ(t.Capacity(), 25u);
  // Setting past the end stretches the table: the count goes from 1 to 30, the capacity from 25 to
  // 50 in one step of 25, and the gap reads as null.
  EXPECT_EQ(t.Set(30, &items[1]), 0);
  EXPECT_EQ(t.Count(), 30u);
  EXPECT_EQ(t.Capacity(), 50u);
  EXPECT_EQ(t.Get(29), nullptr);
  EXPECT_EQ(t.Insert(1, &items[2]), 0);  // later items move up
  EXPECT_EQ(t.Get(1), &items[2]);
  EXPECT_EQ(t.Get(2), &items[0]);
  EXPECT_EQ(t.Get(31), &items[1]);
  EXPECT_EQ(t.Remove(0), -1);
  // The insertion made the count 31, so 32 is the first index past the end.
  EXPECT_EQ(t.Remove(32), -1);
  EXPECT_EQ(t.Remove(1), 0);
  EXPECT_EQ(t.Get(1), &items[0]);
  EXPECT_EQ(t.Count(), 30u);
  EXPECT_EQ(t.Get(31), nullptr);
  EXPECT_EQ(t.Swap(0, 1), -1);
  // Item 0 was back at index 1 after the removal, so the swap takes it to 30.
  EXPECT_EQ(t.Swap(1, 30), 0);
  EXPECT_EQ(t.Get(30), &items[0]);
  SCPPREFTABLE copy(t);
  EXPECT_EQ(copy.Count(), 30u);
  EXPECT_EQ(copy.Get(30), &items[0]);
  // Clearing gives up the slots as well as the items; the copy made above has its own.
  t.Clear();
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(t.Capacity(), 0u);
}

TEST_F(LayerObjects, ListNodesLinkAtTheirHeadAndUnlinkThemselves) {
  SCPPLISTNODE* head = nullptr;
  auto* a = new (storage_, pool_) SCPPLISTNODE(storage_, pool_, &head);
  auto* b = new (storage_, pool_) SCPPLISTNODE(storage_, pool_, &head);
  // The last argument links the node at the tail, so the list reads b, a, c although c was made
  // last.
  auto* c = new (storage_, pool_) SCPPLISTNODE(storage_, pool_, &head, true);
  EXPECT_EQ(head, b);
  EXPECT_EQ(b->m_next, a);
  EXPECT_EQ(a->m_next, c);
  delete b;
  EXPECT_EQ(head, a);
  EXPECT_EQ(a->m_prev, nullptr);
  delete a;
  delete c;
  EXPECT_EQ(head, nullptr);
}

// ---- Container documents ----

// A site identity that counts its references.
class FakeSite final : public IUnknown {
 public:
  explicit FakeSite(bool answers = true) : answers_(answers) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // A site made with answers false refuses even IUnknown, which is how the enumerator meets a
    // site it has to pass over.
    if (!answers_ || iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    ++refs;
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Only counts and never deletes, since the sites live on the test's stack.
  std::uint32_t Release() override { return --refs; }
  int refs = 0;

 private:
  bool answers_;
};

TEST(OleDocuments, WindowsHaveOneDocumentEach) {
  on_thread([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    // Windows serve only as addresses to tell apart; their contents do not matter.
    int w1 = 0, w2 = 0;
    EXPECT_EQ(app->FindDocWindow(&w1), -4158);
    EXPECT_EQ(app->AddDocWindow(&w1), 1);
    EXPECT_EQ(app->AddDocWindow(&w2), 2);
    EXPECT_EQ(app->AddDocWindow(&w1), 1);
    EXPECT_EQ(app->GetDocWindow(2)->Window(), &w2);
    EXPECT_EQ(app->RemoveDocWindow(&w1), 0);
    EXPECT_EQ(app->RemoveDocWindow(&w1), -4158);
    // Removing the first document moves the second from index 2 to 1, so an index must not be kept
    // across a removal.
    EXPECT_EQ(app->FindDocWindow(&w2), 1);
    KVROI_Term();
  });
}

TEST(OleDocuments, TheContainerEnumeratesTheWindowsSites) {
  on_thread([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    int window = 0;
    KVROIDOCWINDOW* doc = app->GetDocWindow(app->AddDocWindow(&window));
    FakeSite s1, mute(false), s3;
    doc->AddControl(&s1);
    doc->AddControl(&mute);
    doc->AddControl(&s3);
    KVROICONTAINER* c = doc->Container();
    ASSERT_NE(c, nullptr);
    // Fixed answers: the container lives as long as its document, whatever its callers count.
    EXPECT_EQ(c->AddRef(), 999u);
    EXPECT_EQ(c->Release(), 0u);
    void* face = nullptr;
    EXPECT_EQ(c->QueryInterface(IID_IOleItemContainer, &face), S_OK);
    EXPECT_EQ(face, static_cast<IOleItemContainer*>(c));
    EXPECT_EQ(c->GetObject(nullptr, 0, nullptr, IID_IUnknown, &face), E_OUTOFMEMORY);
    // The pointer was set by the query above, so this shows that a failing call clears it.
    EXPECT_EQ(face, nullptr);

    IEnumUnknown* e = nullptr;
    ASSERT_EQ(c->EnumObjects(0, &e), S_OK);
    IUnknown* got[4] = {};
    std::uint32_t fetched = 9;
    EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);
    // Without an output array nothing is fetched and the position stays, so the next call still
    // begins at the first site.
    EXPECT_EQ(e->Next(4, nullptr, &fetched), S_FALSE);
    EXPECT_EQ(e->Next(4, got, &fetched), S_FALSE);  // the mute site is passed over
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], &s1);
    EXPECT_EQ(got[1], &s3);
    // Next hands each site over with a reference that belongs to the caller.
    EXPECT_EQ(s1.refs, 1);
    // Three sites are listed, so the walk stands at position 4 and there is nothing left to skip.
    EXPECT_EQ(e->Skip(1), S_FALSE);
    e->Reset();
    IEnumUnknown* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], &s1);
    clone->Release();
    e->Release();

    // The directed enumeration runs backwards on request.
    KVROIENUMCONTROLS* controls = nullptr;
    ASSERT_EQ(c->QueryInterface(kvvm::ole::IID_IEnumControls, reinterpret_cast<void**>(&controls)), S_OK);
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(controls->EnumControls(0, kvvm::ole::kEnumBackwards, &e), S_OK);
    // The walk goes 3, 2, 1 and passes over the mute site at 2. Both requested places are filled,
    // hence S_OK.
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(got[0], &s3);
    EXPECT_EQ(got[1], &s1);
    e->Release();
    KVROI_Term();
  });
}

}  // namespace

namespace {

TEST(OleLayer, TheWindowLayerStopsTheRealLayer) {
  std::thread t([] {
    ASSERT_EQ(KVROI_Init(), 0u);
    // Goes through the window layer's table of functions instead of calling KVROI_Term directly;
    // the one start made above must be gone afterwards.
    kvvm::fn::seams().kvroi_term();
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
  });
  t.join();
}

}  // namespace

#pragma once
// Requests between sessions and the request queue of a session.
//
// A thread that wants work done in another session hands it a request. Every
// context owns one queue with four first-in-first-out lists (NESTED, SYNC,
// Local ASYNC, Remote ASYNC), a stack of wait entries for the replies its
// session waits for, an auto-reset event that wakes the session's loop, an
// optional hidden notify window for sessions whose message loop a host runs,
// and the current call id that tells nested requests from new ones.
//
// Lock order: the queue's lock may be held while the context lock is taken,
// never the other way round. Requests are executed outside the queue lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

// Request kinds a step or a wait selects.
constexpr std::int32_t OB_KIND_ALL = 0;     // every request
constexpr std::int32_t OB_KIND_LOCAL = 1;   // NESTED and Local ASYNC
constexpr std::int32_t OB_KIND_NESTED = 2;  // NESTED only

// The interface and base of every request. Slots 0 to 8 and 15 are the base's;
// the kinds supply execute and the three answers. Requests live on the heap.
class OB_REQUEST : public kvp::IUnknown {
 public:
  OB_REQUEST();

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // 0: E_NOINTERFACE
  std::uint32_t AddRef() override;                                     // 1
  std::uint32_t Release() override;                                    // 2: destroy(1) at 0
  virtual void destroy(std::uint32_t flags);                           // 3: bit 0 frees
  virtual void replaceCallId(const kvp::GUID& id);                     // 4: a new block with a copy
  virtual void setCallId(const kvp::GUID& id);                         // 5: copies into the block
  virtual void getCallId(kvp::GUID* out);                              // 6
  virtual void setSequenceNumber(std::uint32_t sequenceNumber);        // 7
  virtual std::uint32_t getSequenceNumber();                           // 8
  virtual kvp::HRESULT execute(ob_this* context) = 0;                  // 9
  virtual kvp::HRESULT abort(ob_this* context);                        // 10: after execute failed; E_FAIL
  virtual void cancel(ob_this* context);                               // 11: discarded unexecuted; nothing
  virtual std::int32_t isSynchronous() = 0;                            // 12
  virtual std::int32_t isLocal() = 0;                                  // 13
  virtual std::int32_t isReply() = 0;                                  // 14
  virtual void notifyLocalAsync(ob_this* context);                     // 15: nothing

  // Null when the heap is out of memory (the new-expression then gives null).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  virtual ~OB_REQUEST();

  std::atomic<std::int32_t> refs_{1};
  std::uint32_t sequenceNumber_;
  kvp::GUID* callId_;  // the block of the call id: the request's own until replaced

 private:
  kvp::GUID ownCallId_{};  // zeroed at construction
};

// One wait of the session for a reply.
struct ob_wait_entry {
  std::uint32_t sequenceNumber;
  OB_REQUEST* reply;  // held with a reference until taken
  std::uint32_t cancelled;
};

// The queue's operations in slot order.
class OB_REQUEST_QUEUE {
 public:
  virtual void destroy() = 0;                                                   // 0
  virtual void setCurrentCallId(const kvp::GUID& id) = 0;                       // 1
  virtual void getCurrentCallId(kvp::GUID* out) = 0;                            // 2
  virtual std::int32_t hasRequests(std::int32_t kind) = 0;                      // 3
  virtual std::int32_t busy() = 0;                                              // 4
  virtual std::int32_t isShuttingDown() = 0;                                    // 5
  virtual std::int32_t wait(std::int32_t kind) = 0;                             // 6: 1, or 0 to end the loop
  virtual kvp::HRESULT addRequest(OB_REQUEST* request) = 0;                     // 7
  virtual void notifyLocalAsyncRequests() = 0;                                  // 8
  virtual kvp::HRESULT nextRequest(std::int32_t kind, OB_REQUEST** out) = 0;    // 9
  virtual kvp::HRESULT expectReply(std::uint32_t sequenceNumber) = 0;           // 10
  virtual std::int32_t replyReady() = 0;                                        // 11
  virtual kvp::HRESULT getReply(OB_REQUEST** out) = 0;                          // 12
  virtual kvp::HRESULT shutDown() = 0;                                          // 13
  virtual std::int32_t threadHasEnded() = 0;                                    // 14
  virtual void cancelAllRequests() = 0;                                         // 15
  virtual void cancelAllWaits() = 0;                                            // 16
  virtual std::int32_t setLoopRunning(std::int32_t running) = 0;                // 17: the old mark
  virtual void serveNotify() = 0;                                               // 18
  virtual void useNotifyWindow(std::int32_t flag) = 0;                          // 19

 protected:
  ~OB_REQUEST_QUEUE() = default;
};

// A new queue for a context (on the heap).
OB_REQUEST_QUEUE* ob_request_queue_create(ob_this* context);

namespace kvvm::ob {
// Held shared while a request is linked into a context's queue from a thread
// that need not own the context, and exclusively while a context lets go of
// its queue and while the context itself is freed: a reply arriving on a
// connection's thread as the context ends never finds either freed.
std::shared_mutex& request_queues_lock();
// Links the request into the context's queue without running it: *runNow
// says that the caller must run it itself (a synchronous request the calling
// thread owns), once the lock above is let go. The caller holds that lock
// shared, which keeps the queue alive until the queue's wake-up, made after
// the queue's own lock is let go, is done.
kvp::HRESULT link_request(ob_this* context, OB_REQUEST* request, bool* runNow);
}  // namespace kvvm::ob

// The notify window's class and registered message.
inline constexpr char16_t kObNotifyClassName[] = u"Object Manager - Request Queue Notify";
inline constexpr char16_t kObNotifyMessageName[] = u"Ombrel - Unowned Notify";
inline constexpr char16_t kObNotifyWindowTitle[] = u"Request Queue - notify window";

extern "C" {

// Adds a request to the context's queue: 0, OB_E_FAIL for a closed queue,
// OB_E_NO_WAIT_ENTRY for a reply nobody waits for, or, for a synchronous
// request from the session's owner (or to a session without owner), the
// request's own execute result (it runs at once, unqueued).
KVVM_API std::int32_t ob_add_request(ob_this* context, OB_REQUEST* request);
// Registers a wait entry for a request about to be sent; 0.
KVVM_API std::int32_t ob_queue_send_request(ob_this* context, std::uint32_t sequenceNumber);
// The call id a new request carries (the queue's current call id); 0.
KVVM_API std::int32_t ob_queue_new_request_id(ob_this* context, kvp::GUID* out);
// Asks the queue for a notify window (a host runs the message loop).
KVVM_API std::int32_t ob_set_external_message_loop(ob_this* context, std::int32_t flag);

}  // extern "C"

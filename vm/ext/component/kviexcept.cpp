// Exceptions of generated components' member calls.
#include <atomic>
#include <new>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"

namespace {

// Counted with interlocked operations: exceptions cross threads with their calls.
class ExceptionObject final : public IKVIException, kvvm::ext::kvi::AtomicCounted {
 public:
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    if (!out || !(iid == IID_IKVIException || iid == IID_IKVIUnknown)) return KVI_FAIL;
    addRef();
    *out = static_cast<IKVIException*>(this);
    return KVI_OK;
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  // A string already in *inOut is released before it is replaced, so the caller must pass null or
  // a reference it owns, never an unset pointer. On failure *inOut is left as it was.
  KVIRESULT getMessage(IKVIString** inOut) override {
    if (!inOut || !message_) return KVI_FAIL;
    if (*inOut) (*inOut)->release();
    message_->addRef();
    *inOut = message_;
    return KVI_OK;
  }
  KVIRESULT setMessage(IKVIString* message) override {
    if (!message) return KVI_FAIL;
    // Taking the new reference first keeps a string alive that is set again over itself; releasing
    // message_ first could free it.
    message->addRef();
    if (message_) message_->release();
    message_ = message;
    return KVI_OK;
  }
  // The copy shares the message string by reference; a later setMessage on either exception
  // replaces only that one's pointer.
  KVIRESULT copy(IKVIException** out) override { return CreateKVIException(message_, out); }

  // The null string as the first message.
  KVIRESULT start() { return CreateKVIString(nullptr, &message_); }

 private:
  ~ExceptionObject() {
    if (message_) message_->release();
  }
  IKVIString* message_ = nullptr;
};

}  // namespace

extern "C" KVIRESULT CreateKVIException(IKVIString* message, IKVIException** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  auto* made = new (std::nothrow) ExceptionObject();
  if (!made) return KVI_FAIL;
  made->addRef();
  KVIRESULT status = made->start();
  if (status >= 0 && message) status = made->setMessage(message);
  if (status < 0) {
    // Gives up the one reference, which deletes the object and releases whatever message it holds;
    // *out is still null.
    made->release();
    return status;
  }
  *out = made;
  return KVI_OK;
}

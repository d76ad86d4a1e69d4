// The process-wide object of hosts that load the virtual machine as a
// library: sessions made through the process manager, and applications run
// with their open and close events and a message loop of their own.
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/user/user.h"
#include "vm/ext/kvfacade.h"
#include "vm/ext/kvsession.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/export.h"

namespace kvvm::ext {

namespace {

// A UTF-16 copy of an 8-bit text (the locale's code set), cut at 259 units
// for the application name and the command line.
std::u16string wide_of(const char* text, std::size_t limit = 0) {
  // A null text gives an empty string, so narrow_call can hand over a null application name
  // without a check of its own.
  if (!text) return {};
  const std::size_t bytes = std::strlen(text);
  // One unit more than the bytes, all zero. The zeros matter when the conversion fails: the resize
  // below then looks for the first zero unit to find how much was converted.
  std::u16string out(bytes + 1, u'\0');
  std::size_t failedAt = 0;
  const std::int64_t n = kvp::text::from_multibyte(text, bytes, out.data(), out.size(), &failedAt);
  // A negative count means failure, and the part converted before it is kept rather than dropped.
  // Otherwise the count is the length, which also removes the spare unit.
  out.resize(n < 0 ? std::char_traits<char16_t>::length(out.c_str()) : static_cast<std::size_t>(n));
  // A limit of 0 means no cut, as for the library names. With 259, a text of 300 units keeps its
  // first 259.
  if (limit && out.size() > limit) out.resize(limit);
  return out;
}

// The 8-bit operations convert the names and hand out the session's 8-bit form.
class CKV_VM final : public IKV_VM {
 public:
  std::int32_t CreateSessionA(const char* application, const char* const* libraries, std::uint16_t count,
                              IKV_Session** out) override {
    return narrow_call(application, libraries, count, nullptr, out);
  }
  std::int32_t RunApplicationA(const char* application, const char* const* libraries, std::uint16_t count,
                               const char* commandLine, IKV_Session** out) override {
    // A null command line becomes an empty one here, because narrow_call takes null to mean
    // "create a session without running".
    return narrow_call(application, libraries, count, commandLine ? commandLine : "", out);
  }
  // Does nothing: KV_GetVM gives every caller the same object, so no single caller may end it.
  void ReleaseMachine(std::int32_t) override {}
  std::int32_t CreateSession(const char16_t* application, const char16_t* const* libraries, std::uint16_t count,
                             IKV_Session** out) override;
  std::int32_t RunApplication(const char16_t* application, const char16_t* const* libraries, std::uint16_t count,
                              const char16_t* commandLine, IKV_Session** out) override;

 private:
  std::int32_t narrow_call(const char* application, const char* const* libraries, std::uint16_t count,
                           const char* commandLine, IKV_Session** out) {
    if (out) *out = nullptr;
    const std::u16string name = wide_of(application, 259);
    std::vector<std::u16string> names;
    std::vector<const char16_t*> list;
    // All names are converted before a pointer is taken. Growth of the vector moves the strings,
    // and a short string holds its text inside itself, so pointers taken in this loop could
    // dangle.
    for (std::uint16_t i = 0; libraries && i < count; ++i) names.push_back(wide_of(libraries[i]));
    for (const std::u16string& n : names) list.push_back(n.c_str());
    IKV_Session* made = nullptr;
    const std::int32_t rc =
        commandLine ? RunApplication(name.c_str(), list.data(), count, wide_of(commandLine, 259).c_str(), &made)
                    : CreateSession(name.c_str(), list.data(), count, &made);
    // Tests the session, not rc: RunApplication hands out its session before the open event, so
    // one can be there although the run failed. The caller gets the 8-bit facade of the session's
    // context, not the session itself.
    if (made && out) *out = facade_of(static_cast<CKV_Session*>(made)->context());
    return rc;
  }
};

std::int32_t CKV_VM::CreateSession(const char16_t* application, const char16_t* const* libraries,
                                   std::uint16_t count, IKV_Session** out) {
  if (out) *out = nullptr;
  OB_PROCESS_MGR* manager = nullptr;
  if (ob_get_process_mgr(&manager) < 0 || !manager) return kvni::kNoSession;
  kvp::IUnknown* made = nullptr;
  if (manager->createSessionWith(nullptr, application, count, libraries, 0, &made) < 0 || !made) {
    return kvni::kNoSession;
  }
  ob_this* context = static_cast<OB_LOCAL_SESSION*>(made)->context();
  CKV_Session* session = context ? kvext_session_of(context) : nullptr;
  if (!session) {
    // Without an extension session nobody could end this one later, so the reference is given back
    // here.
    made->Release();
    return kvni::kNoSession;
  }
  // The session's reference stays with the runtime: the extension's last
  // Release of the session ends it (through the context's session object).
  if (out) *out = session;
  return 0;
}

// Triggers the application object's event of that name and signature.
std::int32_t trigger(IKV_Session* s, KVObject app, const char16_t* name, const char16_t* signature,
                     const char16_t* argument) {
  const std::uint16_t id = s->FindMethod(s->GetClass(app), name, 1, signature, 1);
  // An application object without the event counts as no application, so a missing "open" ends the
  // run before its message loop.
  if (id == kvni::kNotFound) return kvni::kNoApplication;
  KVCallInfo call{};
  if (s->InitCall(s->GetClass(app), id, &call) != 0) return kvni::kNoApplication;
  if (argument && call.pArgs && call.pArgs->getAt(0)) call.pArgs->getAt(0)->setText(argument);
  // The result is not looked at: the 0 returned below says that the event was found and its call
  // set up, not how its script ended.
  s->TriggerEvent(app, id, &call);
  s->FreeCall(&call);
  return 0;
}

std::int32_t CKV_VM::RunApplication(const char16_t* application, const char16_t* const* libraries,
                                    std::uint16_t count, const char16_t* commandLine, IKV_Session** out) {
  IKV_Session* s = nullptr;
  // Each round is one life of the application; a restart request begins another with a new session
  // and the same names and command line.
  while (true) {
    if (CreateSession(application, libraries, count, &s) != 0) return kvni::kNoSession;
    if (out) *out = s;
    KVBool isNull = 1;
    // The application object is the global variable that bears the application's own name.
    KVObject app = s->GetObjectGlobalVar(s->FindGlobalVar(application), &isNull);
    if (!app || isNull) return kvni::kNoApplication;
    if (trigger(s, app, u"open", u"QS", commandLine ? commandLine : u"") != 0) return kvni::kNoApplication;
    // Asked again after each message, so the loop ends once the last window is gone. An
    // application that opens no window in "open" goes straight on to "close".
    while (s->HasOpenWindows()) {
      kvp::usr::Message message{};
      // Zero or less ends the loop even with windows still open; the restart check and the close
      // event follow all the same.
      if (kvp::usr::get_message(&message, nullptr, 0, 0) <= 0) break;
      kvp::usr::translate_message(&message);
      kvp::usr::dispatch_message(&message);
    }
    // A restart skips the close event. Otherwise the result of "close" is the result of the whole
    // run.
    if (!s->IsRestartRequested()) return trigger(s, app, u"close", u"", nullptr);
  }
}

}  // namespace

}  // namespace kvvm::ext

// Returns 0 on every path, so a caller learns of a failure only from the null left in its pointer.
extern "C" KVVM_API std::int32_t KV_GetVM(IKV_VM** out) {
  if (!out) return 0;
  *out = nullptr;
  OB_PROCESS_MGR* manager = nullptr;
  if (ob_get_process_mgr(&manager) < 0 || !manager) return 0;
  static IKV_VM* vm = nullptr;
  // The process manager's lock keeps two first callers from each making an object. The one made is
  // kept for the life of the process.
  kvp::sync::CriticalSection* lock = manager->lock();
  if (lock) lock->enter();
  if (!vm) vm = new kvvm::ext::CKV_VM;
  if (lock) lock->leave();
  *out = vm;
  return 0;
}

/*
 * Carries the ORB's SSL questions to script code and lets scripts set and read the provider's
 * global properties. Setting callbackimpl creates a DKV_SslCallbackRecord and stores its identity
 * text under userData, from which current_registration finds the record again. A question passes
 * as a lambda through in_session, which picks the thread, then Question makes the script objects
 * and runs the function, and throw_for turns the status into an exception for the ORB. The
 * statuses on that path are 0 (ran), 1 (could not be called), 2 (the script left an exception) and
 * 3 (no Question could be made ready).
 */
#include "vm/dkv/appserver/zephssl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/appserver/zephorb.h"
#include "vm/dkv/remote/dkvsslcb.h"
#include "vm/dkv/smiinternal.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"

namespace kvvm::dkv {

namespace {

// A class word that counts only within the system group, so callback_class passes it together with
// that group's data.
constexpr std::uint16_t kSslCallback = 0x4109;
constexpr const char* kUserData = "userData";
// Replaces the identity text in userData when the callback implementation is destroyed, so the
// property stops naming a record that is about to be freed.
constexpr const char* kDestroyed = "kvsslcbimpl::dtor";

ZephClientLib* lib() { return ob_get_orb_client_lib(nullptr, 1); }

// The process's multibyte form of a text (UTF-8 for a character the code
// page lacks), and back.
std::string multibyte(std::u16string_view text) {
  // The view need not end in a terminator, which the conversion's c_str() argument needs.
  const std::u16string t(text);
  // The call without a buffer only measures. For "abc" n is 3, the buffer gets 4 bytes to hold the
  // terminator, and the last resize cuts it back to 3.
  const std::int64_t n = kvp::text::to_multibyte(t.c_str(), nullptr, 0);
  if (n < 0) return kvp::text::to_utf8(t);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  kvp::text::to_multibyte(t.c_str(), out.data(), out.size());
  out.resize(static_cast<std::size_t>(n));
  return out;
}
std::u16string wide(const std::string& text) {
  // Room for one UTF-16 unit per input byte and one spare: five bytes get six units, and the
  // resize below keeps only the n units written.
  std::u16string out(text.size() + 1, u'\0');
  std::size_t failed = 0;
  const std::int64_t n = kvp::text::from_multibyte(text.c_str(), text.size(), out.data(), out.size(), &failed);
  if (n < 0) return kvp::text::from_utf8(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The SSL service provider, reached through an ORB of its own; every ORB
// object made is released at the end.
class Provider {
 public:
  // Each step runs only if the one before it succeeded, so a null get() stands for every kind of
  // failure and is the one thing callers test.
  Provider() {
    std::int32_t ex = 0;
    if (lib() == nullptr || (orb_ = lib()->new_ZephORB(&ex, 0, nullptr)) == nullptr) return;
    object_ = lib()->ZephORB_string_to_object(&ex, orb_, "SSLServiceProvider");
    if (object_ != nullptr && ex == 0) provider_ = lib()->ZephObjectRef_narrow(&ex, object_, kvp::orb::SSL_PROVIDER_ID);
    // A reference that arrived together with an exception is given back here. Clearing the pointer
    // makes get() report no provider and keeps the destructor from deleting it a second time.
    if (ex != 0 && provider_ != nullptr) {
      lib()->delete_ZephObjectRef(provider_);
      provider_ = nullptr;
    }
  }
  ~Provider() {
    // The narrowed reference goes first, then the object it came from, and the ORB that made both
    // goes last.
    for (ZephObjectRef* r : {provider_, object_})
      if (r != nullptr) lib()->delete_ZephObjectRef(r);
    kvp::orb::orb_release(orb_);
  }
  // A copy would release the same references and ORB twice.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  // Borrowed: the reference lives no longer than this Provider.
  ZephObjectRef* get() const { return provider_; }

 private:
  ZephORB* orb_ = nullptr;
  ZephObjectRef* object_ = nullptr;
  ZephObjectRef* provider_ = nullptr;
};

// The registration that "userData" names, or none.
DKV_SslCallbackRecord* current_registration() {
  std::vector<std::u16string> data;
  // No provider, an unset property and an empty list all count as no registration. Every call asks
  // the provider afresh, so a record replaced in the meantime is not remembered here.
  if (zeph_ssl_get_global_property(u"userData", &data) < 0 || data.empty()) return nullptr;
  return DKV_SslCallbackRecord::fromText(data[0].c_str());
}

// The session's class of the name when it descends from sslcallback.
bool callback_class(ob_this* s, const char16_t* name, ob_class_hndl* out) {
  std::uint16_t group = OB_NO_GROUP;
  const ob_class_hndl h = ob_global_reference(s, name, &group);
  const std::uint16_t word = ob_class_hndl_class(h);
  OB_GROUP_DATA* system = ob_group_data(s, s->systemGroupId);
  std::int32_t resolved = 0;
  // The two cheap tests keep an unknown class or a missing system group away from the ancestor
  // call. Only the answer 1 counts as descent, and *out is written on success alone.
  if (word == OB_NO_CLASS || system == nullptr ||
      ob_is_an_ancestor(s, ob_group_data(s, group), word, system, kSslCallback, &resolved) != 1)
    return false;
  *out = h;
  return true;
}

// Question's constructor needs this false before it starts, and run() reads it afterwards to tell
// status 2 from 0.
bool pending(ob_this* s) { return kvvm::rt::run_context(s).pendingException != nullptr; }

// One question to the application: a new instance of the registered class
// and the ORB's session information as a CORBAObject of the session.
class Question {
 public:
  explicit Question(ZephObjectRef* sessionInfo) {
    DKV_SslCallbackRecord* record = current_registration();
    // With an exception already pending no question starts: run() would take it for one left by
    // the script and clear it.
    if (record == nullptr || (s_ = record->session()) == nullptr || pending(s_)) return;
    OB_LOCAL_SESSION* session = ob_get_local_classes(s_);
    if (session == nullptr || session->context() != s_) return;
    void* made = nullptr;
    if (!rt_create_obinst(s_, record->className(), &made) || made == nullptr) return;
    object_ = static_cast<OB_OBJECT*>(made);
    ZephConnection* connection = nullptr;
    ZephSessionProxy* channel = nullptr;
    std::int32_t ex = 0;
    ZephObjectRef* copy = nullptr;
    // The connection and channel serve only to wrap the reference as a script object, and both are
    // released as soon as makeRemote has returned.
    if (sessionInfo != nullptr && zeph_create_client_connection(session, &connection, &channel, nullptr) >= 0) {
      connection->setProperty(u"__DriverName", u"zephran");
      // makeRemote gets a duplicate, so the reference the ORB passed in is not the one handed
      // over.
      copy = lib()->ZephObjectRef_dup(&ex, sessionInfo);
      if (copy != nullptr && connection->makeRemote(channel, copy, u"CORBAObject", u"CORBAObject", &info_) < 0)
        info_ = nullptr;
      channel->Release();
      connection->Release();
    }
    // Without session information the question is not asked. The instance is destroyed directly
    // because the reference that the destructor would clear is taken only further down, and the
    // null object_ makes ready() false.
    if (info_ == nullptr) {
      ob_destroy_obinst(s_, object_);
      object_ = nullptr;
      return;
    }
    // Both are held while the question runs: the end of the call collects
    // what nothing refers to.
    ob_insert_inst_ref_dbg(s_, object_, reinterpret_cast<void**>(&object_), "zephssl", 1);
    ob_insert_inst_ref_dbg(s_, info_, reinterpret_cast<void**>(&info_), "zephssl", 2);
  }
  ~Question() {
    // Either pointer is null when the constructor stopped early, and then there is no reference to
    // clear.
    if (info_ != nullptr) ob_clear_instance_ref(s_, reinterpret_cast<void**>(&info_));
    if (object_ != nullptr) ob_clear_instance_ref(s_, reinterpret_cast<void**>(&object_));
  }
  // The engine was given the addresses of object_ and info_ when the references were taken, so a
  // Question has to stay where it was built.
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;

  bool ready() const { return object_ != nullptr; }
  ob_this* session() const { return s_; }
  // Call this only after ready() has returned true, since the class is read from the instance
  // itself.
  OT_DATA_NODE info() const {
    const ob_class_hndl h = ob_get_obinst_class_hndl(s_, info_);
    return {ot_word(info_), 0x0D00, ob_class_hndl_class(h)};
  }
  // Runs the function: 0 it ran, 2 it ran and left an exception (cleared
  // here: the ORB gets it), 1 it could not be called. The result is the caller's.
  std::int32_t run(const char16_t* name, OT_DATA_NODE* args, std::uint32_t count, OT_DATA_NODE* result) {
    *result = {0, OT_STYLE_NULL, OT_ANY};
    RT_CALL_TARGET target{0, object_, 0, 0};
    // When the call did not run, the result stays the null node set above, so callers may still
    // read and free it.
    if (rtRoutineExecByName(s_, name, target, args, count, 0, 0) != RT_CALL_RAN) return 1;
    if (OT_DATA_NODE* r = rtReturnValGet(s_)) {
      *result = *r;
      // The value now belongs to *result. Emptying the engine's node keeps rtReturnValFree from
      // freeing the same text.
      r->value = 0;
      r->style |= OT_STYLE_NULL;
    }
    rtReturnValFree(s_);
    if (!pending(s_)) return 0;
    kvvm::rt::run_context(s_).pendingException = nullptr;
    return 2;
  }
  // Consumes the node: it is freed whatever its type, so anything else wanted from it must be read
  // first. A null or non-string result gives an empty string.
  std::string text(OT_DATA_NODE* result) {
    std::string out;
    if (result->type == OT_STRING && !ot_is_null(result) && result->value != 0) out = multibyte(ot_ptr<char16_t>(result));
    ot_free_out_node(s_, result);
    return out;
  }
  OT_DATA_NODE strings(const std::vector<std::string>& items) {
    std::vector<std::u16string> texts;
    for (const std::string& i : items) texts.push_back(wide(i));
    return {ot_word(kvvm::sysfunc::string_array(s_, texts)), 0x2D00, OT_STRING};
  }

 private:
  ob_this* s_ = nullptr;
  OB_OBJECT* object_ = nullptr;
  OB_OBJECT* info_ = nullptr;
};

// How long a question asked on another thread waits for its session to take
// it up.
std::atomic<std::uint32_t> g_question_wait_ms{ZEPH_SSL_QUESTION_WAIT_MS};

// A question posted to the session's queue: it runs there, or not at all
// once the asker has stopped waiting for it. Once it runs, the asker waits
// for its answer (the application may be asking its user).
class PostedQuestion final : public OB_REQUEST {
 public:
  // The job is copied, but the lambdas passed in capture the asker's locals by reference. The
  // asker must therefore not return while the job can still run, which the states below ensure.
  explicit PostedQuestion(const std::function<std::int32_t()>& job) : job_(job) {}

  kvp::HRESULT execute(ob_this*) override {
    {
      // Test and change happen under one lock, so either this call claims the question or the
      // asker abandons it, not both.
      std::lock_guard<std::mutex> g(lock_);
      if (state_ != State::Waiting) return 0;
      state_ = State::Running;
    }
    // Runs with the lock released, so an asker whose wait ends can look at the state instead of
    // blocking on the mutex for as long as the script takes.
    const std::int32_t status = job_();
    {
      std::lock_guard<std::mutex> g(lock_);
      status_ = status;
      state_ = State::Done;
    }
    done_.notify_all();
    return 0;
  }
  // Dropped unexecuted (the session ends): the asker stops waiting.
  void cancel(ob_this*) override { give_up(); }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

  // The question's status: 1 when the session did not take it up in time.
  std::int32_t answer(std::uint32_t waitMs) {
    std::unique_lock<std::mutex> g(lock_);
    // Going to Running sends no notification, so this wait ends at Done, at Abandoned or at the
    // timeout. With a wait of 10000 ms and a job running from 9000 to 12000 ms, it ends at 10000
    // and the next wait lasts until 12000.
    done_.wait_for(g, std::chrono::milliseconds(waitMs), [this] { return state_ != State::Waiting; });
    // From here a late execute() returns without touching the job, whose captured locals are about
    // to go out of scope.
    if (state_ == State::Waiting) state_ = State::Abandoned;
    // Has no time limit on purpose: a running job writes into the asker's locals.
    done_.wait(g, [this] { return state_ != State::Running; });
    // Only Done carries the job's own status. An abandoned question gives 1, which throw_for
    // reports as NO_IMPLEMENT.
    return state_ == State::Done ? status_ : 1;
  }
  void give_up() {
    {
      std::lock_guard<std::mutex> g(lock_);
      // A question already running or done keeps its state, so giving up cannot discard an answer.
      if (state_ == State::Waiting) state_ = State::Abandoned;
    }
    done_.notify_all();
  }

 private:
  // Private, so outside code cannot delete the request and lets go of it through Release, as
  // in_session does.
  ~PostedQuestion() override = default;
  enum class State { Waiting, Running, Done, Abandoned };
  std::function<std::int32_t()> job_;
  std::mutex lock_;
  std::condition_variable done_;
  State state_ = State::Waiting;
  std::int32_t status_ = 1;
};

// Runs the question in the registered session: at once on the session's own
// thread (or for a session no thread owns), else through the session's
// queue with a bounded wait. The question's status.
std::int32_t in_session(const std::function<std::int32_t()>& job) {
  DKV_SslCallbackRecord* record = current_registration();
  ob_this* s = record != nullptr ? record->session() : nullptr;
  if (s == nullptr) return job();  // nothing registered: the question answers so itself
  // The owner is read inside the session's critical section because another thread may be changing
  // it.
  ob_enter_critical_section(s);
  const std::uint32_t owner = s->ownerThread;
  ob_leave_critical_section(s);
  // Posting to a session owned by this very thread would make the thread wait for a queue that
  // only it could serve, until the wait ran out.
  if (owner == OB_NO_OWNER || owner == kvvm::ob::current_thread()) return job();
  auto* posted = new PostedQuestion(job);
  if (posted == nullptr) return 1;
  // The session's current call: the question is served also while the
  // session waits for a reply (the call whose connection asks it).
  kvp::GUID id{};
  ob_queue_new_request_id(s, &id);
  posted->setCallId(id);
  // A refused request would never be executed. Abandoning it at once lets answer() return 1
  // without sitting out the wait.
  if (ob_add_request(s, posted) < 0) posted->give_up();
  const std::int32_t status = posted->answer(g_question_wait_ms.load());
  posted->Release();
  return status;
}

// The exception due for a status (none for 0).
void throw_for(std::int32_t status, std::int32_t* ex) {
  // Statuses 2 and 3 both become USER_EXCEPTION. A caller that passes a null ex gets no exception
  // report.
  if (ex != nullptr) *ex = status == 0 ? 0 : status == 1 ? kvp::orb::NO_IMPLEMENT : kvp::orb::USER_EXCEPTION;
}

}  // namespace

std::int32_t zeph_ssl_set_global_property(ob_this* s, const char16_t* name, const char16_t* value) {
  Provider provider;
  // Tested before the arguments, so a null name without a provider gives -10 and not -11.
  if (provider.get() == nullptr) return ZEPH_SSL_NO_PROVIDER;
  if (name == nullptr || value == nullptr) return ZEPH_SSL_MISSING_ARGUMENT;
  std::string sent = multibyte(value);
  std::int32_t ex = 0;
  if (smi::detail::same_name(name, u"callbackimpl")) {
    ob_class_hndl cls = 0;
    // The class is checked before the present registration is deleted, so a refused name leaves
    // that registration in force.
    if (s == nullptr || !callback_class(s, value, &cls)) return ZEPH_SSL_REFUSED;
    // One registration is current: the one before it goes.
    delete current_registration();
    auto* record = new (std::nothrow) DKV_SslCallbackRecord(s, cls, value);
    if (record == nullptr) return ZEPH_SSL_REFUSED;
    // The ORB is sent this fixed component name; the script class name stays in the record.
    sent = ZEPH_SSL_CALLBACK_COMPONENT;
    // The identity goes out before callbackimpl itself, so the record can already be found when
    // the ORB learns of the component.
    kvp::orb::ssl_set_global_property(&ex, provider.get(), kUserData, kvp::text::to_utf8(record->identityText()).c_str());
    // With its identity not stored, the record could not be found again, so it is freed here.
    if (ex != 0) {
      delete record;
      return ZEPH_SSL_NO_PROVIDER;
    }
  }
  kvp::orb::ssl_set_global_property(&ex, provider.get(), multibyte(name).c_str(), sent.c_str());
  return ex != 0 ? ZEPH_SSL_NO_PROVIDER : 0;
}

std::int32_t zeph_ssl_get_global_property(const char16_t* name, std::vector<std::u16string>* values) {
  // Cleared before anything can fail, so old values do not survive an error.
  values->clear();
  Provider provider;
  if (provider.get() == nullptr) return ZEPH_SSL_NO_PROVIDER;
  std::int32_t ex = 0;
  for (const std::string& v :
       kvp::orb::ssl_get_global_property(&ex, provider.get(), multibyte(name != nullptr ? name : u"").c_str()))
    values->push_back(wide(v));
  if (ex != 0) return ZEPH_SSL_NO_PROVIDER;
  // Succeeding with no values counts as REFUSED, so a result of 0 promises at least one entry.
  return values->empty() ? ZEPH_SSL_REFUSED : 0;
}

ZephSslCallbackImpl::~ZephSslCallbackImpl() {
  DKV_SslCallbackRecord* record = current_registration();
  if (record == nullptr) return;
  Provider provider;
  std::int32_t ex = 0;
  // Done before the delete, so userData does not go on naming freed memory. Without a provider the
  // record is still freed.
  if (provider.get() != nullptr) kvp::orb::ssl_set_global_property(&ex, provider.get(), kUserData, kDestroyed);
  delete record;
}

std::string ZephSslCallbackImpl::getCertificateLabel(ZephObjectRef* sessionInfo, const std::vector<std::string>& labels,
                                                     std::int32_t* ex) {
  // Filled by the job, perhaps on another thread. Reading it after in_session is sound because by
  // then the job has finished or will not run.
  std::string answer;
  const std::int32_t status = in_session([&] {
    Question q(sessionInfo);
    // Covers no registration, an exception already pending, and a failure to make the instance or
    // its session information.
    if (!q.ready()) return 3;
    OT_DATA_NODE args[2] = {q.info(), q.strings(labels)};
    OT_DATA_NODE result{};
    const std::int32_t ran = q.run(u"getCertificateLabel", args, 2, &result);
    // Called whatever the status, because it also frees the result. When the call did not run, the
    // answer is an empty string.
    answer = q.text(&result);
    return ran;
  });
  throw_for(status, ex);
  return answer;
}

std::vector<char> ZephSslCallbackImpl::getPin(ZephObjectRef* sessionInfo, bool timedOut, std::int32_t* ex) {
  std::vector<char> pin;
  const std::int32_t status = in_session([&] {
    Question q(sessionInfo);
    if (!q.ready()) return 3;
    OT_DATA_NODE args[2] = {q.info(), {timedOut ? 1u : 0u, 0x0500, OT_BOOLEAN}};
    OT_DATA_NODE result{};
    const std::int32_t ran = q.run(u"getPin", args, 2, &result);
    // A null text leaves the sequence empty; else the text and its terminator.
    const bool none = ot_is_null(&result) || result.value == 0;
    // text() frees the result, which is why the null test comes before it.
    const std::string text = q.text(&result);
    if (!none) {
      // "1234" becomes five chars with the terminator, and an empty but non-null text becomes the
      // terminator alone, so the two kinds of empty answer stay distinct.
      pin.assign(text.begin(), text.end());
      pin.push_back('\0');
    }
    return ran;
  });
  throw_for(status, ex);
  return pin;
}

std::int32_t ZephSslCallbackImpl::trustVerify(ZephObjectRef* sessionInfo, std::int16_t reason, std::int32_t* ex) {
  std::int32_t answer = 0;
  const std::int32_t status = in_session([&] {
    Question q(sessionInfo);
    if (!q.ready()) return 3;
    // Widened through a signed 32-bit value so that the sign survives: -1 is passed as 0xFFFFFFFF,
    // not 0x0000FFFF.
    OT_DATA_NODE args[2] = {q.info(),
                            {static_cast<std::uint32_t>(static_cast<std::int32_t>(reason)), 0x1D00, OT_LONG}};
    OT_DATA_NODE result{};
    const std::int32_t ran = q.run(u"trustVerify", args, 2, &result);
    // A null result, a failed call or a script exception gives 0; only a clean run passes the
    // script's number on.
    answer = ran == 0 && !ot_is_null(&result) ? ot_get_long_value(q.session(), &result) : 0;
    ot_free_out_node(q.session(), &result);
    return ran;
  });
  // Nothing registered: trusted as the default body answers.
  if (status == 3) {
    if (ex != nullptr) *ex = 0;
    return 2;
  }
  throw_for(status, ex);
  return answer;
}

// Follows the same path as getCertificateLabel but with three arguments in fixed order: session
// information, attribute number (sign kept as for trustVerify's reason) and the values as an
// array.
std::string ZephSslCallbackImpl::getCredentialAttribute(ZephObjectRef* sessionInfo, std::int16_t attribute,
                                                        const std::vector<std::string>& values, std::int32_t* ex) {
  std::string answer;
  const std::int32_t status = in_session([&] {
    Question q(sessionInfo);
    if (!q.ready()) return 3;
    OT_DATA_NODE args[3] = {q.info(),
                            {static_cast<std::uint32_t>(static_cast<std::int32_t>(attribute)), 0x1D00, OT_LONG},
                            q.strings(values)};
    OT_DATA_NODE result{};
    const std::int32_t ran = q.run(u"getCredentialAttribute", args, 3, &result);
    answer = q.text(&result);
    return ran;
  });
  throw_for(status, ex);
  return answer;
}

// The swap is one atomic step. Questions already waiting keep the time they loaded, and a wait of
// 0 abandons a question unless the session has taken it up by the first check.
std::uint32_t zeph_ssl_set_question_wait(std::uint32_t milliseconds) { return g_question_wait_ms.exchange(milliseconds); }

}  // namespace kvvm::dkv

// ---- The script classes ----------------------------------------------------------------------------

namespace {

// The cast through an unsigned 32-bit value leaves the upper half of a 64-bit word zero: -10 is
// stored as 0xFFFFFFF6. The null flag changes only the style, and the value is still stored.
std::int32_t long_result(ob_this* s, std::int32_t value, bool null = false) {
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)),
                       static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

// If the string cannot be duplicated, the script gets a null string in place of an empty one.
std::int32_t empty_text(ob_this* s) {
  char16_t* text = ob_dup_string(s, u"");
  const OT_DATA_NODE r = text != nullptr ? OT_DATA_NODE{ot_word(text), 0x0D00, OT_STRING}
                                         : OT_DATA_NODE{0, 0x0D01, OT_STRING};
  ot_set_return_val(s, &r);
  return 1;
}

}  // namespace

extern "C" {

// Create and Destroy have nothing to set up or free, since the settings live in the provider and
// not in the script object.
KVVM_API std::int32_t KVSSLSP_Create(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, 0); }
KVVM_API std::int32_t KVSSLSP_Destroy(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, 0); }

KVVM_API std::int32_t KVSSLSP_SetGlobalProperty(ob_this* s, std::uint32_t argc) {
  // A wrong count returns 0 with no argument taken and no return value set; the other paths return
  // 1.
  if (argc != 2) return 0;
  bool nameNull = false, valueNull = false;
  // Arguments are taken in the order the script passed them, so the name must be read before the
  // value.
  const char16_t* name = kvvm::sysfunc::string_arg(s, &nameNull);
  const char16_t* value = kvvm::sysfunc::string_arg(s, &valueNull);
  // A null argument gives -11 marked as null, while a missing pointer without the null flag gives
  // a plain -11.
  if (nameNull || valueNull || name == nullptr || value == nullptr)
    return long_result(s, kvvm::dkv::ZEPH_SSL_MISSING_ARGUMENT, nameNull || valueNull);
  return long_result(s, kvvm::dkv::zeph_ssl_set_global_property(s, name, value));
}

KVVM_API std::int32_t KVSSLSP_GetGlobalProperty(ob_this* s, std::uint32_t argc) {
  if (argc != 2) return 0;
  bool nameNull = false;
  const char16_t* name = kvvm::sysfunc::string_arg(s, &nameNull);
  // The second argument is a variable to write to, not a value; it receives the array of results.
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  if (nameNull || name == nullptr || v.record == nullptr) return long_result(s, kvvm::dkv::ZEPH_SSL_MISSING_ARGUMENT);
  std::vector<std::u16string> values;
  const std::int32_t result = kvvm::dkv::zeph_ssl_get_global_property(name, &values);
  // On an error the caller's variable is still assigned, with an array made from no values, so it
  // does not keep what it held before.
  if (result < 0) values.clear();
  kvvm::sysfunc::assign_array(s, v, kvvm::sysfunc::string_array(s, values));
  return long_result(s, result);
}

// The default answers of sslcallback, which an application's class overrides.
KVVM_API std::int32_t KVSSLCB_Create(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, 0); }
KVVM_API std::int32_t KVSSLCB_Destroy(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, 0); }
KVVM_API std::int32_t KVSSLCB_GetCertLabels(ob_this* s, std::uint32_t) { return empty_text(s); }
// The text is empty but not null, so a getPin answered by this body reaches the ORB as a lone
// terminator, not as an empty sequence.
KVVM_API std::int32_t KVSSLCB_GetPin(ob_this* s, std::uint32_t) { return empty_text(s); }
// The same 2 that ZephSslCallbackImpl::trustVerify returns for status 3; keep the two in step.
KVVM_API std::int32_t KVSSLCB_TrustVerify(ob_this* s, std::uint32_t) { return long_result(s, 2); }
KVVM_API std::int32_t KVSSLCB_GetCredentialAttribute(ob_this* s, std::uint32_t) { return empty_text(s); }

}  // extern "C"

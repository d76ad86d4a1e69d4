// The failure policy of the component host: the server log, the two
// settings read from the environment, the guard around every operation the
// server calls, and what a fatal or a runtime failure does to the server's
// transaction and process.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/heap/kvheap.h"
#include "base/process/kvprocess.h"
#include "base/services/services.h"
#include "platform/sync/guard.h"
#include "vm/ext/zeph/zephhost.h"

namespace kvvm::zeph {
namespace {

// Folds ASCII letters only. The final comparison catches differing lengths: for "no" and "n" the
// loop stops at 'o' against the terminator, and the result is false.
bool same_no_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Values that are not recognised leave the defaults of Settings in place. The first variable can
// only switch the rollback off: "No" does so, "0" does not.
Settings read_settings() {
  Settings s;
  if (const char* v = std::getenv("KVRollbackOnRTError")) {
    if (same_no_case(v, "false") || same_no_case(v, "no") || same_no_case(v, "n")) s.rollbackOnRuntimeError = false;
  }
  if (const char* v = std::getenv("KVOnFatalError")) {
    if (same_no_case(v, "continue")) s.fatalPolicy = 0;
    if (same_no_case(v, "restart")) s.fatalPolicy = 1;
    if (same_no_case(v, "shutdown")) s.fatalPolicy = 2;
  }
  return s;
}

// Fixed when the library is loaded.
bool g_logSwitch = std::getenv("ZEPH_LOGFILE") != nullptr;
std::once_flag g_settingsOnce;
Settings g_settings;
bool g_settingsRead = false;

// Formats like wvsprintfW: %s takes a UTF-16 text, %d an int, %c a char16_t,
// %% a percent; a precision (%.120s) limits a text. At most max units.
std::u16string format_line(const char16_t* format, va_list args, std::size_t max) {
  std::u16string out;
  // The limit is tested between items, so a long %s can run past it; the substr at the end cuts
  // the result to max.
  for (const char16_t* p = format; *p && out.size() < max; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    // The largest value stands for no limit, since the %s loop compares its index with it.
    std::size_t precision = static_cast<std::size_t>(-1);
    if (*p == u'.') {
      // Digits build up from 0: "%.120s" passes through 1 and 12 to 120, and "%.s" yields an empty
      // text. A precision before another conversion is read and ignored.
      precision = 0;
      for (++p; *p >= u'0' && *p <= u'9'; ++p) precision = precision * 10 + static_cast<std::size_t>(*p - u'0');
    }
    switch (*p) {
      case u's': {
        const char16_t* t = va_arg(args, const char16_t*);
        if (!t) t = u"(null)";
        for (std::size_t i = 0; t[i] && i < precision; ++i) out += t[i];
        break;
      }
      case u'd': {
        const std::string n = std::to_string(va_arg(args, int));
        out.append(n.begin(), n.end());
        break;
      }
      case u'c':
        out += static_cast<char16_t>(va_arg(args, int));
        break;
      case u'%':
        out += u'%';
        break;
      case 0:
        // A percent at the very end returns here, before the loop's increment would step past the
        // terminator.
        return out.substr(0, max);
      default:
        // An unknown conversion is printed as it stands and takes no argument from the list.
        out += u'%';
        out += *p;
        break;
    }
  }
  return out.substr(0, std::min(out.size(), max));
}

void write_log(const char16_t* format, va_list args) {
  // A buffer of 512 units: at most 511 characters.
  const std::u16string text = format_line(format, args, 511);
  // With no log service the message is dropped silently, so logging never changes the outcome of
  // an operation.
  auto* service = static_cast<KVServerLogService*>(KV_GetContextService(3));
  if (!service) return;
  // The two extra units are the newline and the terminator: a text of 511 units needs a block of
  // 513.
  const std::size_t units = text.size() + 2;
  auto* block = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>(units * sizeof(char16_t))));
  if (!block) return;
  std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  block[text.size()] = u'\n';
  block[text.size() + 1] = 0;
  service->WriteLog(block);
  KvHeap_free(block);
}

// Texts of one operation. A null runtime text means that guarded neither logs nor rolls back for a
// bad stream status; exception is the name given to KV_HandleException.
struct OpInfo {
  const char16_t* fatal;
  const char16_t* runtime;
  const char16_t* exception;
};

// Indexed by the value of Op, so the rows must stay in the order of its enumerators. The Invoke
// row alone takes three texts, the member first.
const OpInfo& info_of(Op op) {
  static const OpInfo table[] = {
      {u"Fatal Error Occurs When try to load KV Component: %s/%s.", nullptr, u"CKV_Component::load"},
      {u"Fatal Error Occurs When try to create KV Component: %s/%s.", nullptr, u"CKV_Component::create"},
      {u"Fatal Error Occurs when try to activate KV Component %s/%s.",
       u"Runtime Error Occurs when try to activate KV Component %s/%s.", u"CKV_Component::activate"},
      {u"Fatal Error Occurs when try to deActivate KV Component %s/%s.",
       u"Runtime Error Occurs when try to deActivate KV Component %s/%s.", u"CKV_Component::deactivate"},
      {u"Fatal Error Occurs when try to determine resuability of KV Component %s/%s.",
       u"Runtime Error Occurs when try to determine resuability of KV Component %s/%s.", u"CKV_Component::canReuse"},
      {u"Fatal Error Occurs when try to invoke KV method %s in %s/%s.",
       u"CORBA Runtime Error Occurs when try to invoke KV method %s in %s/%s.", u"CKV_Component::invoke"},
      {u"Fatal Error Occurs when try to destroy KV Component %s/%s.",
       u"Runtime Error Occurs when try to destroy KV Component %s/%s.", u"CKV_Component::destroy"},
      {u"Fatal Error Occurs when try to initialize KV Object %s/%s.", nullptr, u"IKV_Object::Initialize"},
  };
  return table[static_cast<int>(op)];
}

// Activate, Deactivate and Invoke treat only -99 and -10 as fatal: -5 from Invoke is not, while -5
// from Destroy is. Initialize never fails by its result, but a fault in it is still caught through
// the guard's code.
bool is_fatal(Op op, std::int32_t result) {
  switch (op) {
    case Op::Activate:
    case Op::Deactivate:
    case Op::Invoke:
      return result == -99 || result == -10;
    case Op::Initialize:
      return false;
    default:
      return result < 0;
  }
}

// The argument order has to match the formats in info_of. A non-null member, even an empty one,
// selects the form with three texts.
void log_component_message(const char16_t* format, CKV_Component* c, const char16_t* member) {
  const char16_t* package = c ? c->packageName() : u"";
  const char16_t* name = c ? c->componentName() : u"";
  if (member) {
    log_line(format, member, package, name);
  } else {
    log_line(format, package, name);
  }
}

// Takes the place of the server's forward function when none is installed, with the same
// signature.
std::int32_t direct_forward(std::int32_t (*op)(void*, ZephStream*), void* object, ZephStream* stream) {
  return op(object, stream);
}

}  // namespace

// The environment is read on the first call only; threads arriving at the same time wait until the
// values are there.
const Settings& settings() {
  std::call_once(g_settingsOnce, [] {
    g_settings = read_settings();
    g_settingsRead = true;
  });
  return g_settings;
}

bool log_switch() { return g_logSwitch; }

// Assigns past the once flag, so new values take effect even after settings() has run. If it has
// not, its first call reads the environment again.
void reset_settings_for_testing() {
  g_settings = read_settings();
  g_logSwitch = std::getenv("ZEPH_LOGFILE") != nullptr;
}

void log_line(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  write_log(format, args);
  va_end(args);
}

void runtime_error_rollback() {
  if (settings().rollbackOnRuntimeError) KVROI_TxnServerSetAbort();
}

void fatal_policy(bool signalled) {
  // The transaction is marked before the policy is applied, because two of the branches below do
  // not return.
  KVROI_TxnServerSetAbort();
  // After a fault the guard left the frames between the fault and itself
  // without their destructors, with their locks held and their memory
  // owned: the process cannot go on, whatever the setting says.
  const std::int32_t policy = signalled && settings().fatalPolicy == 0 ? 1 : settings().fatalPolicy;
  switch (policy) {
    case 1:
      log_line(u"Fatal Error Occurs in KV Component, Zephran Restarted.");
      // _Exit runs neither static destructors nor atexit handlers. The exit status, 2 here and 0
      // for a shutdown, lets the parent process tell the two apart.
      std::_Exit(2);
    case 2:
      log_line(u"Fatal Error Occurs in KV Component, Zephran Terminated.");
      std::_Exit(0);
    default:
      log_line(u"Fatal Error Occurs in KV Component, Transaction Rollbacked.");
      break;
  }
}

// Runs inner through the server's forward function under the fault guard, then sorts the outcome
// into fatal, runtime failure or normal. It returns the operation's result, or -99 after a fault,
// provided that fatal_policy lets the process go on.
std::int32_t guarded(Op op, std::int32_t (*inner)(void*, ZephStream*), void* object, ZephStream* stream,
                     CKV_Component* component, const char16_t* member) {
  const OpInfo& info = info_of(op);
  auto forward = orb_calls().forward ? orb_calls().forward : direct_forward;
  // The guard's body and filter are plain functions over this frame: each
  // call of a member passes here, and builds no function object.
  struct Frame {
    decltype(forward) call;
    std::int32_t (*inner)(void*, ZephStream*);
    void* object;
    ZephStream* stream;
    const OpInfo* info;
    std::int32_t result;
  } frame{forward, inner, object, stream, &info, 0};
  const std::uint32_t code = kvp::seh::guarded_call(
      [](void* data) {
        auto* f = static_cast<Frame*>(data);
        f->result = f->call(f->inner, f->object, f->stream);
      },
      &frame,
      [](kvp::ExceptionPointers* pointers, void* data) -> std::int32_t {
        // The report is made in the filter, while the exception pointers are at hand; the returned
        // value then makes guarded_call end with a non-zero code.
        KV_HandleException(pointers, static_cast<Frame*>(data)->info->exception);
        return kvp::EXCEPTION_EXECUTE_HANDLER;
      },
      &frame);
  std::int32_t result = frame.result;
  const bool invoke = op == Op::Invoke;
  if (code != 0 || is_fatal(op, result)) [[unlikely]] {
    // After a fault the frame still holds its initial 0, which would read as success.
    if (code != 0) result = -99;
    // Status and message come before fatal_policy, which may end the process.
    if (stream) set_status(stream, kStatusFatal);
    // A null member is replaced by an empty text for Invoke, whose format always needs three
    // arguments.
    log_component_message(info.fatal, component, invoke ? (member ? member : u"") : nullptr);
    fatal_policy(code != 0);
    return result;
  }
  // Reached when the result was not fatal but the stream carries a bad status. kStatusScriptFailed
  // is passed over, so it causes neither a message nor a rollback here.
  if (info.runtime && stream && status_of(stream) != kStatusOk && status_of(stream) != kStatusScriptFailed)
      [[unlikely]] {
    log_component_message(info.runtime, component, invoke ? (member ? member : u"") : nullptr);
    runtime_error_rollback();
  }
  return result;
}

}  // namespace kvvm::zeph

// Calls write_log directly because a va_list cannot be passed on through the ellipsis of log_line.
extern "C" void KVZephLog(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  kvvm::zeph::write_log(format, args);
  va_end(args);
}

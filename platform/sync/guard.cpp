#include "platform/sync/guard.h"
#include "platform/sync/faultable.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kvp::seh {

namespace {

struct Frame {
  sigjmp_buf jump;
  GuardFilter plain;
  void* plainData;
  Frame* outer;
  std::uint32_t code;
};

// Read by every guarded call: the initial-exec model spares a lookup each.
[[gnu::tls_model("initial-exec")]] thread_local Frame* t_top = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool t_in_unhandled = false;
[[gnu::tls_model("initial-exec")]] thread_local std::uintptr_t t_stack_low = 0;
// The thread's signal stack was found or set up by an earlier guard.
[[gnu::tls_model("initial-exec")]] thread_local bool t_signal_stack_ready = false;

constexpr std::size_t kSignalStack = 256 * 1024;
constexpr std::size_t kStackGuardReach = 64 * 1024;

// The signal stack this module gave the thread, released when the thread ends.
struct SignalStack {
  void* base = nullptr;
  ~SignalStack() {
    t_signal_stack_ready = false;
    if (!base) return;
    stack_t cur{};
    if (::sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == base) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(base, kSignalStack);
  }
};
thread_local SignalStack t_signal_stack;

// The faultable read the thread is inside, and the bytes it reads.
struct FaultableRead {
  sigjmp_buf jump;
  std::uintptr_t from;
  std::uintptr_t to;
};
thread_local std::atomic<FaultableRead*> t_faultable{nullptr};

std::atomic<UnhandledFilter> g_unhandled{nullptr};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[NSIG];
std::once_flag g_installed;

void pass_on(int sig, siginfo_t* si, void* ctx) {
  const struct sigaction& p = g_previous[sig];
  if ((p.sa_flags & SA_SIGINFO) && p.sa_sigaction) {
    p.sa_sigaction(sig, si, ctx);
    return;
  }
  if (!(p.sa_flags & SA_SIGINFO) && p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
    p.sa_handler(sig);
    return;
  }
  // The default action: a fault happens again on return and ends the process;
  // a signal that was sent is sent again.
  ::signal(sig, SIG_DFL);
  if (si->si_code <= 0) ::raise(sig);
}

void fill_record(int sig, const siginfo_t* si, void* ctx, ExceptionRecord* r) {
  r->flags = 0;
  r->nested = nullptr;
  r->parameter_count = 0;
  r->address = nullptr;
  std::uintptr_t write = 0;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  r->address = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
  write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
#elif defined(__aarch64__)
  const auto* uc = static_cast<const ucontext_t*>(ctx);
  r->address = reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)ctx;
#endif
  const auto fault = reinterpret_cast<std::uintptr_t>(si->si_addr);
  switch (sig) {
    case SIGSEGV:
      if (t_stack_low != 0 && fault < t_stack_low + 4096 && fault + kStackGuardReach >= t_stack_low) {
        r->code = EXCEPTION_STACK_OVERFLOW;
        break;
      }
      r->code = EXCEPTION_ACCESS_VIOLATION;
      r->parameter_count = 2;
      r->parameters[0] = write;
      r->parameters[1] = fault;
      break;
    case SIGBUS:
      if (si->si_code == BUS_ADRALN) {
        r->code = EXCEPTION_DATATYPE_MISALIGNMENT;
      } else {
        r->code = EXCEPTION_IN_PAGE_ERROR;
        r->parameter_count = 2;
        r->parameters[0] = write;
        r->parameters[1] = fault;
      }
      break;
    case SIGFPE:
      switch (si->si_code) {
        case FPE_INTDIV: r->code = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: r->code = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: r->code = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: r->code = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: r->code = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: r->code = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTSUB: r->code = EXCEPTION_ARRAY_BOUNDS_EXCEEDED; break;
        default: r->code = EXCEPTION_FLT_INVALID_OPERATION; break;
      }
      break;
    default:  // SIGILL
      r->code = (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                         : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
  }
}

// Offers an exception to the thread's guards, innermost first. Jumps to the
// guard that handles it; returns true when a filter continues execution and
// false when no guard took it.
bool dispatch(ExceptionPointers* info) {
  Frame* const top = t_top;
  for (Frame* f = top; f; f = f->outer) {
    t_top = f->outer;  // a fault inside the filter belongs to the guards outside
    const std::int32_t answer = f->plain(info, f->plainData);
    if (answer == EXCEPTION_EXECUTE_HANDLER) {
      f->code = info->record->code;
      siglongjmp(f->jump, 1);
    }
    if (answer == EXCEPTION_CONTINUE_EXECUTION) {
      t_top = top;
      return true;
    }
  }
  t_top = top;
  return false;
}

// The unhandled filter's answer, or CONTINUE_SEARCH without one.
std::int32_t ask_unhandled(ExceptionPointers* info) {
  UnhandledFilter uf = g_unhandled.load();
  if (!uf || t_in_unhandled) return EXCEPTION_CONTINUE_SEARCH;
  t_in_unhandled = true;
  const std::int32_t answer = uf(info);
  t_in_unhandled = false;
  return answer;
}

void on_signal(int sig, siginfo_t* si, void* ctx) {
  const int saved_errno = errno;
  if (si->si_code > 0 && (sig == SIGBUS || sig == SIGSEGV)) {
    FaultableRead* read = t_faultable.load(std::memory_order_relaxed);
    const auto fault = reinterpret_cast<std::uintptr_t>(si->si_addr);
    if (read && fault >= read->from && fault < read->to) {
      t_faultable.store(nullptr, std::memory_order_relaxed);
      errno = saved_errno;
      // The handler runs with the thread's own mask (SA_NODEFER, no extra
      // signals blocked), so the jump needs none restored.
      siglongjmp(read->jump, 1);
    }
  }
  if (si->si_code > 0) {  // raised by the faulting instruction
    ExceptionRecord record{};
    fill_record(sig, si, ctx, &record);
    ExceptionPointers info{&record, ctx};
    if (dispatch(&info) || ask_unhandled(&info) == EXCEPTION_CONTINUE_EXECUTION) {
      errno = saved_errno;
      return;
    }
  }
  pass_on(sig, si, ctx);
  errno = saved_errno;
}

// Set once the handlers are in place: a guarded call then skips call_once,
// which reaches for two thread-locals of the C++ library each time.
std::atomic<bool> g_handlers_in{false};

void install() {
  if (g_handlers_in.load(std::memory_order_acquire)) return;
  std::call_once(g_installed, [] {
    for (int sig : kSignals) {
      struct sigaction sa {};
      sa.sa_sigaction = on_signal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, &g_previous[sig]);
    }
    g_handlers_in.store(true, std::memory_order_release);
  });
}

// A signal stack for the thread (unless it has one) and the low end of its
// stack, so that overflows reach the filters.
void prepare_thread() {
  if (t_stack_low == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stack_low = reinterpret_cast<std::uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
  }
  // Asked once a thread: a guard per call of a busy path would otherwise
  // pay a system call each time.
  if (t_signal_stack_ready) return;
  stack_t cur{};
  if (::sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) {
    t_signal_stack_ready = true;
    return;
  }
  if (!t_signal_stack.base) {
    void* p = ::mmap(nullptr, kSignalStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    t_signal_stack.base = p;
  }
  stack_t ss{};
  ss.ss_sp = t_signal_stack.base;
  ss.ss_size = kSignalStack;
  t_signal_stack_ready = ::sigaltstack(&ss, nullptr) == 0;
}

struct RestoreTop {
  Frame* outer;
  ~RestoreTop() { t_top = outer; }
};

}  // namespace

std::uint32_t guarded_call(GuardedBody body, void* bodyData, GuardFilter filter, void* filterData) {
  install();
  prepare_thread();
  Frame frame;
  frame.plain = filter;
  frame.plainData = filterData;
  frame.outer = t_top;
  frame.code = 0;
  // The handler runs with the thread's own mask (SA_NODEFER, no extra
  // signals blocked): the jump back needs no mask restored, and the guard
  // saves none, which would cost a system call per guarded call.
  if (sigsetjmp(frame.jump, 0) == 0) {
    t_top = &frame;
    RestoreTop restore{frame.outer};
    body(bodyData);
    return 0;
  }
  t_top = frame.outer;
  return frame.code;
}

std::uint32_t guarded_call(const std::function<void()>& body, const Filter& filter) {
  return guarded_call([](void* d) { (*static_cast<const std::function<void()>*>(d))(); },
                      const_cast<std::function<void()>*>(&body),
                      [](ExceptionPointers* info, void* d) { return (*static_cast<const Filter*>(d))(info); },
                      const_cast<Filter*>(&filter));
}

namespace {

// Runs read (a copy or a comparison of the n bytes at mapped) so that a fault
// on those bytes makes it answer false.
template <typename Read>
bool faultable(const void* mapped, std::size_t n, Read&& read) {
  install();
  FaultableRead frame;
  frame.from = reinterpret_cast<std::uintptr_t>(mapped);
  frame.to = frame.from + n;
  if (sigsetjmp(frame.jump, 0) != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  t_faultable.store(&frame, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_faultable.store(nullptr, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool copy_faultable(void* to, const void* mapped, std::size_t n) {
  return faultable(mapped, n, [&] { std::memcpy(to, mapped, n); });
}

bool equal_faultable(const void* mapped, const void* other, std::size_t n, bool* equal) {
  bool same = false;
  if (!faultable(mapped, n, [&] { same = std::memcmp(mapped, other, n) == 0; })) return false;
  *equal = same;
  return true;
}

UnhandledFilter set_unhandled_exception_filter(UnhandledFilter filter) {
  install();
  return g_unhandled.exchange(filter);
}

void raise_exception(std::uint32_t code, std::uint32_t flags, std::uint32_t count, const std::uintptr_t* parameters) {
  ExceptionRecord record{};
  record.code = code;
  record.flags = flags & EXCEPTION_NONCONTINUABLE;
  record.address = __builtin_return_address(0);
  record.parameter_count = count < EXCEPTION_MAXIMUM_PARAMETERS ? count : EXCEPTION_MAXIMUM_PARAMETERS;
  for (std::uint32_t i = 0; i < record.parameter_count && parameters; ++i) record.parameters[i] = parameters[i];
  ExceptionPointers info{&record, nullptr};
  bool resumed = dispatch(&info);
  if (!resumed) resumed = ask_unhandled(&info) == EXCEPTION_CONTINUE_EXECUTION;
  if (!resumed) std::abort();
  if (record.flags & EXCEPTION_NONCONTINUABLE) {
    ExceptionRecord again{};
    again.code = EXCEPTION_NONCONTINUABLE_EXCEPTION;
    again.flags = EXCEPTION_NONCONTINUABLE;
    again.nested = &record;
    again.address = record.address;
    ExceptionPointers info2{&again, nullptr};
    if (!dispatch(&info2)) ask_unhandled(&info2);
    std::abort();
  }
}

}  // namespace kvp::seh

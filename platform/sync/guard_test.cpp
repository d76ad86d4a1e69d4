#include "platform/sync/guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace kvp;

// An address the compiler cannot see through.
volatile std::uintptr_t g_low_address = 0x10;

void write_low() { *reinterpret_cast<volatile int*>(g_low_address) = 1; }
int read_low() { return *reinterpret_cast<volatile int*>(g_low_address); }

#if defined(__x86_64__)
void divide_by_zero() {
  volatile int zero = 0;
  int a = 7, d = zero;
  asm volatile("cltd\n\tidivl %1" : "+a"(a) : "r"(d) : "edx", "cc");
}
#endif

struct Seen {
  std::uint32_t code = 0;
  std::uint32_t count = 0;
  std::uintptr_t p0 = 0, p1 = 0;
};

seh::Filter recording(Seen* seen, std::int32_t answer = EXCEPTION_EXECUTE_HANDLER) {
  return [seen, answer](ExceptionPointers* info) {
    seen->code = info->record->code;
    seen->count = info->record->parameter_count;
    seen->p0 = info->record->parameters[0];
    seen->p1 = info->record->parameters[1];
    return answer;
  };
}

TEST(Guard, FaultsBecomeExceptionRecords) {
  Seen w;
  EXPECT_EQ(seh::guarded_call(write_low, recording(&w)), EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(w.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(w.count, 2u);
  EXPECT_EQ(w.p0, 1u);  // writing
  EXPECT_EQ(w.p1, 0x10u);

  Seen r;
  EXPECT_EQ(seh::guarded_call([] { (void)read_low(); }, recording(&r)), EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(r.p0, 0u);  // reading
  EXPECT_EQ(r.p1, 0x10u);

#if defined(__x86_64__)
  Seen d;
  EXPECT_EQ(seh::guarded_call(divide_by_zero, recording(&d)), EXCEPTION_INT_DIVIDE_BY_ZERO);
#endif

  // The guard is usable again after a fault, and a body without one returns 0.
  int ran = 0;
  EXPECT_EQ(seh::guarded_call([&] { ran = 1; }, recording(&w)), 0u);
  EXPECT_EQ(ran, 1);
}

TEST(Guard, GuardsAreThreadsOwn) {
  // A fault on another thread is handled by that thread's guard, on a signal
  // stack of its own that goes with the thread.
  std::uint32_t codes[4] = {};
  std::vector<std::thread> threads;
  for (auto& code : codes) {
    threads.emplace_back([&code] {
      Seen s;
      code = seh::guarded_call(write_low, recording(&s));
    });
  }
  for (auto& t : threads) t.join();
  for (std::uint32_t code : codes) EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(Guard, InnerFilterPassesToTheOuterGuard) {
  Seen inner, outer;
  bool after_inner = false;
  const std::uint32_t code = seh::guarded_call(
      [&] {
        seh::guarded_call(write_low, recording(&inner, EXCEPTION_CONTINUE_SEARCH));
        after_inner = true;
      },
      recording(&outer));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(inner.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(outer.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_FALSE(after_inner);

  // A fault inside a filter goes to the guards outside it.
  Seen outer2;
  EXPECT_EQ(seh::guarded_call([] { seh::guarded_call(write_low, [](ExceptionPointers*) { return read_low(); }); },
                              recording(&outer2)),
            EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(outer2.p0, 0u);  // the read inside the filter
}

// The guard of a plain function and its filter: the data reach both, a
// body that returns answers 0, and it nests with a guard of function objects
// either way round.
TEST(Guard, PlainFunctionGuards) {
  struct Ask {
    Seen seen;
    std::int32_t answer;
  };
  const seh::GuardFilter ask = [](ExceptionPointers* info, void* data) {
    auto* a = static_cast<Ask*>(data);
    a->seen.code = info->record->code;
    a->seen.p1 = info->record->parameters[1];
    return a->answer;
  };
  int runs = 0;
  Ask handles{{}, EXCEPTION_EXECUTE_HANDLER};
  EXPECT_EQ(seh::guarded_call([](void* n) { ++*static_cast<int*>(n); }, &runs, ask, &handles), 0u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(handles.seen.code, 0u);
  EXPECT_EQ(seh::guarded_call([](void*) { write_low(); }, nullptr, ask, &handles), EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(handles.seen.p1, g_low_address);

  // Passed on from a plain inner guard to an outer guard of function objects,
  // and from an inner guard of function objects to a plain outer one.
  Ask passes{{}, EXCEPTION_CONTINUE_SEARCH};
  Seen outer;
  EXPECT_EQ(seh::guarded_call([&] { seh::guarded_call([](void*) { write_low(); }, nullptr, ask, &passes); },
                              recording(&outer)),
            EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(passes.seen.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(outer.code, EXCEPTION_ACCESS_VIOLATION);
  Ask plainOuter{{}, EXCEPTION_EXECUTE_HANDLER};
  Seen inner;
  struct Nest {
    Seen* inner;
  } nest{&inner};
  EXPECT_EQ(seh::guarded_call(
                [](void* n) {
                  seh::guarded_call(write_low, recording(static_cast<Nest*>(n)->inner, EXCEPTION_CONTINUE_SEARCH));
                },
                &nest, ask, &plainOuter),
            EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(inner.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(plainOuter.seen.code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(Guard, RaisedExceptions) {
  const std::uintptr_t params[2] = {5, 6};
  Seen s;
  EXPECT_EQ(seh::guarded_call([&] { seh::raise_exception(0xE0000001u, 0, 2, params); }, recording(&s)),
            0xE0000001u);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.p1, 6u);
  // Continued: the raise returns; non-continuable: a second exception follows.
  bool returned = false;
  EXPECT_EQ(seh::guarded_call(
                [&] {
                  seh::raise_exception(0xE0000002u, 0, 0, nullptr);
                  returned = true;
                },
                [](ExceptionPointers*) { return EXCEPTION_CONTINUE_EXECUTION; }),
            0u);
  EXPECT_TRUE(returned);
  std::uint32_t second = 0;
  EXPECT_EQ(seh::guarded_call([] { seh::raise_exception(0xE0000003u, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
                              [&](ExceptionPointers* info) {
                                if (info->record->code == 0xE0000003u) return EXCEPTION_CONTINUE_EXECUTION;
                                second = info->record->code;
                                return EXCEPTION_EXECUTE_HANDLER;
                              }),
            EXCEPTION_NONCONTINUABLE_EXCEPTION);
  EXPECT_EQ(second, EXCEPTION_NONCONTINUABLE_EXCEPTION);
}

std::int32_t print_and_die(ExceptionPointers* info) {
  std::fprintf(stderr, "unhandled %08X at %p\n", info->record->code,
               reinterpret_cast<void*>(info->record->parameters[1]));
  return EXCEPTION_EXECUTE_HANDLER;
}

TEST(GuardDeathTest, UnhandledFaultReachesTheUnhandledFilterThenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        seh::set_unhandled_exception_filter(print_and_die);
        write_low();
      },
      "unhandled C0000005 at 0x10");
}

}  // namespace

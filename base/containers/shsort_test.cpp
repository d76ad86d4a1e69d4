/*
 * Tests the sorts through their exported functions: heapsort output must match a sorted key
 * string, grouping must give exact positions, and sequence numbers must have no gap or repeat over
 * several threads. Elements are pointers into a vector of records, so that vector must not grow
 * once the pointers are taken. The key comparison can count its calls through the parameter that
 * the _param forms hand on. The sequence test needs an untouched counter, so it can pass only once
 * per process.
 */
#include "base/containers/shsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// Elements point at records with a key and an input position.
struct Rec {
  char key;
  int pos;
};

// Both chars are promoted to int before the subtraction, so the difference cannot overflow: 'b'
// against 'a' gives 1.
std::int32_t by_key(void* param, void* a, void* b) {
  if (param) ++*static_cast<int*>(param);
  return static_cast<Rec*>(a)->key - static_cast<Rec*>(b)->key;
}

std::int32_t by_key_plain(void* a, void* b) { return by_key(nullptr, a, b); }

std::int32_t always_equal(void*, void*) { return 0; }

std::vector<void*> pointers(std::vector<Rec>& recs) {
  std::vector<void*> out;
  for (Rec& r : recs) out.push_back(&r);
  return out;
}

std::string keys(const std::vector<void*>& a) {
  std::string s;
  for (void* p : a) s += static_cast<Rec*>(p)->key;
  return s;
}

TEST(HeapSort, SmallArrays) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "a"}, {"ba", "ab"}, {"ab", "ab"}, {"cba", "abc"}, {"bcab", "abbc"}};
  for (const Case& c : cases) {
    std::vector<Rec> recs;
    for (char k : c.in) recs.push_back({k, 0});
    std::vector<void*> a = pointers(recs);
    sh_heapsort(a.data(), static_cast<std::int32_t>(a.size()), by_key_plain);
    EXPECT_EQ(keys(a), c.out) << c.in;
  }
}

TEST(HeapSort, RandomArraysAgainstStdSortInAllForms) {
  std::mt19937 rng(12345);
  for (int n : {2, 3, 17, 100, 1000, 16001}) {
    std::vector<Rec> recs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) recs[static_cast<std::size_t>(i)] = {static_cast<char>('a' + rng() % 26), i};
    std::vector<void*> expected = pointers(recs);
    std::stable_sort(expected.begin(), expected.end(), [](void* x, void* y) { return by_key_plain(x, y) < 0; });
    for (int form = 0; form < 4; ++form) {
      std::vector<void*> a = pointers(recs);
      int calls = 0;
      switch (form) {
        case 0: sh_heapsort(a.data(), n, by_key_plain); break;
        case 1: sh_hugeheapsort(a.data(), n, by_key_plain); break;
        case 2: sh_heapsort_param(&calls, a.data(), n, by_key); break;
        case 3: sh_hugeheapsort_param(&calls, a.data(), n, by_key); break;
      }
      // Only keys are compared, not pointers: heapsort may leave records with equal keys in
      // another order than stable_sort does.
      EXPECT_EQ(keys(a), keys(expected)) << n << " form " << form;
      // Forms 0 and 1 go through by_key_plain, which passes null, so calls stays 0 there.
      if (form >= 2) {
        EXPECT_GT(calls, 0);
      }
    }
  }
}

TEST(HeapSort, AllEqualKeepsAPermutation) {
  std::vector<Rec> recs(50);
  for (int i = 0; i < 50; ++i) recs[static_cast<std::size_t>(i)] = {'x', i};
  std::vector<void*> a = pointers(recs);
  sh_heapsort(a.data(), 50, always_equal);
  // Keys cannot show a lost or doubled element when all are 'x'. Fifty distinct pointers, each
  // inside recs, prove that the sort only moved them.
  std::set<void*> seen(a.begin(), a.end());
  EXPECT_EQ(seen.size(), 50u);
  for (void* p : a) EXPECT_TRUE(p >= &recs.front() && p <= &recs.back());
}

TEST(Grouping, EqualElementsGatherBehindTheFirst) {
  // For "xyxzx" the scan from the end finds x5 and moves it behind x1, then skips z4 and moves x3
  // behind x5, which gives 1, 5, 3, 2, 4.
  struct Case {
    std::string in, keys;
    std::vector<int> positions;
  } cases[] = {
      // Later equals come first, scanning from the end.
      {"xyxzx", "xxxyz", {1, 5, 3, 2, 4}},
      {"xyx", "xyx", {1, 2, 3}},  // three or fewer stay
      {"abab", "aabb", {1, 3, 2, 4}},
      {"aaab", "aaab", {1, 2, 3, 4}},
      {"abcab", "aabbc", {1, 4, 2, 5, 3}},
  };
  for (const Case& c : cases) {
    std::vector<Rec> recs;
    for (std::size_t i = 0; i < c.in.size(); ++i) recs.push_back({c.in[i], static_cast<int>(i) + 1});
    for (auto sort : {sh_simplesort_param, sh_hugesimplesort_param}) {
      std::vector<void*> a = pointers(recs);
      int calls = 0;
      sort(&calls, a.data(), static_cast<std::int32_t>(a.size()), by_key);
      EXPECT_EQ(keys(a), c.keys) << c.in;
      std::vector<int> positions;
      for (void* p : a) positions.push_back(static_cast<Rec*>(p)->pos);
      EXPECT_EQ(positions, c.positions) << c.in;
    }
  }
}

TEST(SequenceNumbers, CountUpAndNeverRepeatAcrossThreads) {
  // Nothing else in this program draws numbers, so the sequence starts here.
  const std::uint32_t first = sh_get_next_sequence_number();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(sh_get_next_sequence_number(), 2u);

  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own vector, and got has its full size before the first
    // thread starts, so no lock is needed.
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[static_cast<std::size_t>(t)].push_back(sh_get_next_sequence_number());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  // 16000 distinct values with minimum 3 and maximum 16002 leave no room for a gap.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), first + 2);
  EXPECT_EQ(*all.rbegin(), first + 1 + kThreads * kEach);
}

}  // namespace

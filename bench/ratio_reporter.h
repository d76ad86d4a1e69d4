#pragma once
// Console output as usual, and the figures each benchmark's main needs to
// print its ratios against the baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[name] = static_cast<double>(it->second);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Mean seconds per iteration of the named run; 0 when it did not run.
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

  // The same for the first run (in name order) whose name begins with prefix.
  double seconds_prefix(const std::string& prefix) const {
    for (const auto& [name, s] : seconds_) {
      if (name.rfind(prefix, 0) == 0) return s;
    }
    return 0;
  }

  // Mean seconds of the first runs under two prefixes: a measurement and
  // its baseline; true when both ran.
  struct Pair {
    double ours = 0;
    double base = 0;
    explicit operator bool() const { return ours > 0 && base > 0; }
    double ratio() const { return ours / base; }
  };
  Pair pair(const std::string& ours, const std::string& base) const {
    return {seconds_prefix(ours), seconds_prefix(base)};
  }

  // Items per second of each run that counted items, by run name.
  const std::map<std::string, double>& rates() const { return rates_; }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> rates_;
};

}  // namespace kvbench

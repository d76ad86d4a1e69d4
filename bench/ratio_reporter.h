#pragma once
// Console output as usual, and the figures each benchmark's main needs to
// print its ratios against the baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace kvbench {

// Repetitions of a measured run and of its baseline, whose medians the
// ratio lines compare.
inline constexpr int kRepetitions = 7;

// The time a repetition runs at least (->MinTime) in a case of micro- or
// milliseconds an iteration whose repetitions agree within a few percent: a
// tenth of a second is thousands of iterations of the one and tens of the
// other, where the library's default of half a second only made the run
// five times as long.
inline constexpr double kShortMinTime = 0.1;

// Such a case's settings: kRepetitions repetitions of kShortMinTime each, its
// times printed in Unit (->Apply(kvbench::short_repetitions<Unit>)).
template <benchmark::TimeUnit Unit>
void short_repetitions(benchmark::internal::Benchmark* b) {
  b->Unit(Unit)->MinTime(kShortMinTime)->Repetitions(kRepetitions);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Reads the command line, runs the benchmarks it names through this
  // reporter and ends the library's use of it.
  void run(int* argc, char** argv) {
    if (!colour_wanted(*argc, argv))
      output_options_ = static_cast<OutputOptions>(output_options_ & ~OO_Color);
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks(this);
    benchmark::Shutdown();
  }
  // The same with the repetitions of all the benchmarks run in one random
  // order (unless the command line says otherwise), so that a spell of
  // other work on the machine falls on a measurement and its baseline
  // alike instead of on whichever ran then.
  void run_interleaved(int* argc, char** argv) { run_interleaved(argc, argv, {}); }
  // The same for the benchmarks whose names match each of groups (regular
  // expressions) in turn: a group's repetitions run in one random order,
  // after the groups before it.
  void run_interleaved(int* argc, char** argv, const std::vector<std::string>& groups) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), interleave);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (groups.empty()) {
      run(&count, args.data());
      return;
    }
    if (!colour_wanted(count, args.data()))
      output_options_ = static_cast<OutputOptions>(output_options_ & ~OO_Color);
    benchmark::Initialize(&count, args.data());
    for (const std::string& group : groups) benchmark::RunSpecifiedBenchmarks(this, group);
    benchmark::Shutdown();
  }

  // A benchmark run in repetitions (->Repetitions(n)) is figured by the
  // median of its repetitions, which a burst of other work on the machine
  // during one of them leaves as it is; any other by its single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.error_occurred) {
        // A run whose work failed gives no figure: its ratios read "failed".
        failed_runs_.insert(name);
        seconds_.erase(name);
        rates_.erase(name);
        continue;
      }
      if (run.iterations == 0 || failed_runs_.count(name)) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (run.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (median) medians_.insert(name);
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

  // One ratio line of the shared form that scripts/bench.sh collects:
  //   "<label>: <ratio> (measured <time>, baseline <time>, goal <= <goal>)"
  // or "<label>: failed (goal <= <goal>)" when either run failed or did not
  // run; a failed line makes exit_code() non-zero. goal <= 0: none stated.
  // The ratio is measured time over baseline time (lower is better).
  bool ratio_line(const std::string& label, const std::string& ours, const std::string& base, double goal) {
    return ratio_line(label, pair(ours, base), goal);
  }
  bool ratio_line(const std::string& label, const Pair& p, double goal) {
    char goalText[32] = "none";
    if (goal > 0) std::snprintf(goalText, sizeof goalText, "<= %g", goal);
    if (!p) {
      failed_ = true;
      std::printf("%s: failed (goal %s)\n", label.c_str(), goalText);
      return false;
    }
    std::printf("%s: %.2f (measured %s, baseline %s, goal %s)\n", label.c_str(), p.ratio(), time_text(p.ours).c_str(),
                time_text(p.base).c_str(), goalText);
    return true;
  }
  // A memory line of the same shared form, the measured and baseline
  // figures in bytes of each item held (`unit` names the item: "a row"):
  //   "<label>: <ratio> (measured <n> B <unit>, baseline <n> B <unit>, goal <= <goal>)"
  // or the failed form when either figure is not above 0.
  bool memory_line(const std::string& label, double ours, double base, const char* unit, double goal) {
    char goalText[32] = "none";
    if (goal > 0) std::snprintf(goalText, sizeof goalText, "<= %g", goal);
    if (!(ours > 0 && base > 0)) {
      failed_ = true;
      std::printf("%s: failed (goal %s)\n", label.c_str(), goalText);
      return false;
    }
    std::printf("%s: %.2f (measured %.0f B %s, baseline %.0f B %s, goal %s)\n", label.c_str(), ours / base, ours, unit,
                base, unit, goalText);
    return true;
  }
  // A summary line "<label> ratio <r> (<ours> <unit> vs <base> <unit>)" with
  // the label padded to `width` and the times in `unit` ("ms" or "us") with
  // `digits` decimals, or "<label> failed" when `failed` or either run did
  // not give a figure.
  void summary_line(const char* label, const char* ours, const char* base, bool failed, int width, const char* unit,
                    int digits) const {
    const Pair p = pair(ours, base);
    if (failed || !p) {
      std::printf("%-*s failed\n", width, label);
      return;
    }
    const double scale = std::string(unit) == "us" ? 1e6 : 1e3;
    std::printf("%-*s ratio %.2f (%.*f %s vs %.*f %s)\n", width, label, p.ratio(), digits, p.ours * scale, unit, digits,
                p.base * scale, unit);
  }
  // Marks the run as failed for work the benchmark checked after its runs.
  void fail(const std::string& what) {
    failed_ = true;
    std::printf("%s: failed\n", what.c_str());
  }
  // 1 when a ratio line failed or a run reported an error, else 0: main's
  // exit status.
  int exit_code() const { return failed_ || !failed_runs_.empty() ? 1 : 0; }

  // Whether the command line's --benchmark_color (true, false or auto, the
  // library's default, which colours a terminal only) asks for colour. The
  // library applies the flag to its own console reporter only; this one
  // would otherwise colour every line and end its table with an escape
  // sequence that the first ratio line then follows on the same line.
  static bool colour_wanted(int argc, char** argv) {
    static constexpr char kFlag[] = "--benchmark_color=";
    std::string value = "auto";
    for (int i = 1; i < argc; ++i) {
      if (argv[i] && std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) value = argv[i] + sizeof kFlag - 1;
    }
    if (value == "false" || value == "no" || value == "0") return false;
    if (value == "auto") return isatty(fileno(stdout)) != 0;
    return true;
  }

  // A time in seconds as text with a unit that keeps three or four digits.
  static std::string time_text(double s) {
    char text[32];
    if (s >= 1) std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else if (s >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.2f ns", s * 1e9);
    return text;
  }

  // Items per second of each run that counted items, by run name.
  const std::map<std::string, double>& rates() const { return rates_; }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> rates_;
  std::set<std::string> failed_runs_;
  std::set<std::string> medians_;  // runs whose figure is their repetitions' median
  bool failed_ = false;
};

}  // namespace kvbench

// Console reporter that, after the usual table, prints for every benchmark
// named "ours/<tag>" the time of "<peer>/<tag>" beside it and their ratio
// (ours / peer): the figure to read on a noisy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cvbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string peer, std::string tag_header)
      : peer_(std::move(peer)), tag_header_(std::move(tag_header)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::string peer_ns = peer_ + " ns";
    std::printf("\n%-22s %14s %14s %8s\n", tag_header_.c_str(), "ours ns", peer_ns.c_str(), "ratio");
    for (const auto& [name, t] : times_) {
      if (name.rfind("ours/", 0) != 0) continue;
      std::string tag = name.substr(5);
      auto it = times_.find(peer_ + "/" + tag);
      if (it == times_.end() || it->second <= 0) continue;
      std::printf("%-22s %14.1f %14.1f %8.2f\n", tag.c_str(), t, it->second, t / it->second);
    }
  }

 private:
  std::string peer_;
  std::string tag_header_;
  std::map<std::string, double> times_;
};

}  // namespace cvbench

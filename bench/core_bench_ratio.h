// A console reporter that also keeps each benchmark's real time per iteration, so that a program
// can print ratios between peers measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints numerator / denominator when both ran.
    void PrintRatio(const std::string& label, const std::string& numerator, const std::string& denominator) const {
        auto n = times_.find(numerator), d = times_.find(denominator);
        if (n == times_.end() || d == times_.end() || d->second <= 0) return;
        std::printf("ratio %-44s %8.3f  (%s / %s)\n", label.c_str(), n->second / d->second, numerator.c_str(),
                    denominator.c_str());
    }

private:
    std::map<std::string, double> times_;
};

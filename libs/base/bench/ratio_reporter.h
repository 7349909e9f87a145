// The reporter of the benchmark programs: the usual console table, then the measurements as
// ratios to baselines measured in the same run.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/bench/console_reporter.h"

namespace ov::bench {

class RatioReporter : public ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                if (run.iterations > 0)
                    seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
    }

    // The time of `name` over the time of `baseline`; nothing when either has no time.
    std::optional<double> ratio(const std::string& name, const std::string& baseline) const {
        const auto a = times_.find(name), b = times_.find(baseline);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return std::nullopt;
        return a->second / b->second;
    }

    // Real seconds per iteration of `name`, whatever unit its table shows; nothing without a run.
    std::optional<double> seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

    // One line "name / baseline: ratio".
    void printRatio(const std::string& name, const std::string& baseline) const {
        if (const auto r = ratio(name, baseline)) std::printf("%s / %s: %.2f\n", name.c_str(), baseline.c_str(), *r);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> seconds_;
};

}  // namespace ov::bench

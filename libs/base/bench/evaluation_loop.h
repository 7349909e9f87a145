// The timed loop of the evaluation benchmarks: every query once per iteration, the
// results summed so that no call is optimised away, and the rate as evaluations/s.
#pragma once

#include <array>
#include <vector>

#include <benchmark/benchmark.h>

namespace ov::bench {

template <class Query, class Evaluate>
void timeEvaluations(benchmark::State& state, const std::vector<Query>& queries, const Evaluate& evaluate) {
    float sum = 0;
    for (auto _ : state) {
        for (const Query& q : queries) {
            std::array<float, 3> rgb;
            evaluate(q, rgb);
            sum += rgb[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations/s"] = benchmark::Counter(
        static_cast<double>(queries.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace ov::bench

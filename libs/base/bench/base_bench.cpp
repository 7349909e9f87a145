// Costs of the hot paths of ov-base, each beside its baseline measured in the same run:
// number reading against strtod, and a safe call against calling the function directly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/crash_handling.h"
#include "libs/base/string_conversion.h"

namespace {

const std::vector<std::string>& numbers() {
    static const std::vector<std::string> texts = {"0.5", "-12.75e3", "3.14159265358979", "1e-7", "42", "6.02214076e23"};
    return texts;
}

void BM_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& t : numbers()) {
            double v = 0;
            benchmark::DoNotOptimize(ov::detail::from_chars(t.data(), t.data() + t.size(), v));
            benchmark::DoNotOptimize(v);
        }
    }
}
BENCHMARK(BM_FromChars);

void BM_StrtodBaseline(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& t : numbers()) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
    }
}
BENCHMARK(BM_StrtodBaseline);

__attribute__((noinline)) int work(int x) { return x * 3 + 1; }

void BM_SafeCall(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) x = ov::CrashHandling::SafeCall("bench", [&] { return work(x); });
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_SafeCall);

void BM_DirectCallBaseline(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(x = work(x));
}
BENCHMARK(BM_DirectCallBaseline);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_FromChars", "BM_StrtodBaseline");
    reporter.printRatio("BM_SafeCall", "BM_DirectCallBaseline");
    benchmark::Shutdown();
    return 0;
}

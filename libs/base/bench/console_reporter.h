// The console table of the benchmark programs, coloured as Google Benchmark colours its own
// table: by --benchmark_color, whose "auto" (the default) colours a terminal only. The library
// gives that choice only to the reporter it makes itself; one that a program hands to
// RunSpecifiedBenchmarks would write colour codes into files and pipes, whatever the flag says.
#pragma once

#include <benchmark/benchmark.h>

namespace benchmark::internal {
// The library's own choice from its flags (exported by libbenchmark, not declared in its header).
ConsoleReporter::OutputOptions GetOutputOptions(bool force_no_color);
}  // namespace benchmark::internal

namespace ov::bench {

class ConsoleReporter : public benchmark::ConsoleReporter {
public:
    // The flags are read by the time the first benchmark runs. Counters stay in columns.
    bool ReportContext(const Context& context) override {
        const bool colour = (benchmark::internal::GetOutputOptions(false) & OO_Color) != 0;
        output_options_ = colour ? OO_ColorTabular : OO_Tabular;
        return benchmark::ConsoleReporter::ReportContext(context);
    }
};

}  // namespace ov::bench

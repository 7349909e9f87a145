// Speed of the archive format on its two heavy shapes: a large float buffer (image and
// spectrum data), against memcpy of the same bytes measured in the same run, and a vector of
// 100,000 small records holding a short wide string (a job's log lines).
//
//   ov-serialization-bench [Google Benchmark flags]
// prints the usual table, then the ratios of buffer throughput to memcpy throughput (goal:
// at least 0.5) and the log-line rates.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "libs/base/bench/console_reporter.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/eigen_archiving.h"

namespace {

using namespace ov::serialization;

constexpr std::size_t kFloats = std::size_t{16} << 20;  // 64 MiB
constexpr std::size_t kLogLines = 100'000;

std::vector<float> makeFloats() {
    std::vector<float> values(kFloats);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
    return values;
}

// Filled on the first call and then shared. The benchmarks call this before their timing loop, so
// the fill is not measured.
const std::vector<float>& floats() {
    static const std::vector<float> values = makeFloats();
    return values;
}

// An archiver and unarchiver over memory that is reused between iterations.
class Sink {
public:
    explicit Sink(std::size_t capacity) { bytes_.reserve(capacity); }
    // Starts a new archive in the same memory. Clearing keeps the vector's capacity, so later
    // iterations append without allocating again. The archiver's callback holds this sink's
    // address, so the sink must outlive it, and a second call discards the bytes of the first
    // archive.
    Archiver archiver() {
        bytes_.clear();
        return Archiver([this](const void* p, std::uint64_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            bytes_.insert(bytes_.end(), b, b + n);
        });
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The returned unarchiver keeps references to both the bytes and the caller's position, so both
// must outlive it. Resetting the position lets each iteration decode the same archive from its
// start.
Unarchiver source(const std::vector<std::uint8_t>& bytes, std::size_t& position, bool limited) {
    position = 0;
    Unarchiver u([&bytes, &position](void* destination, std::uint64_t n) {
        // Comparing with the remaining bytes avoids the sum position + n, which could wrap for a
        // huge n. The subtraction cannot underflow, because position only advances after this
        // check has passed.
        if (n > bytes.size() - position) throw std::out_of_range("end of input");
        std::memcpy(destination, bytes.data() + position, n);
        position += n;
    });
    if (limited) u.setByteLimit(static_cast<std::int64_t>(bytes.size()));
    return u;
}

// The baseline for the summary, which looks this benchmark up by its name; after a rename there,
// no ratios would be printed.
void BM_Memcpy(benchmark::State& state) {
    const auto& in = floats();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        // These two calls make the compiler treat the copied memory as observed, so it cannot drop
        // the memcpy as a dead store.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The float benchmarks count only the payload, iterations times 64 MiB, and not what the
    // archive adds. Their rates can therefore be divided by the memcpy rate directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * sizeof(float)));
}

void BM_EncodeFloatBuffer(benchmark::State& state) {
    const auto& in = floats();
    // The capacity is payload plus a small margin. It is a reservation and not a limit: a larger
    // archive would make the vector grow.
    Sink sink(in.size() * sizeof(float) + 64);
    for (auto _ : state) {
        Archiver a = sink.archiver();
        a.writeRawBuffer(in.data(), in.size());
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * sizeof(float)));
}

// state.range(0): 1 reads with a byte limit (RPC frames), 0 without (files).
void BM_DecodeFloatBuffer(benchmark::State& state) {
    const auto& in = floats();
    Sink sink(in.size() * sizeof(float) + 64);
    // The archive is built once ahead of the loop, so the loop times decoding alone.
    sink.archiver().writeRawBuffer(in.data(), in.size());
    std::vector<float> out(in.size());
    std::size_t position = 0;
    for (auto _ : state) {
        Unarchiver u = source(sink.bytes(), position, state.range(0) != 0);
        u.readRawBuffer(out, in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * sizeof(float)));
}

// Unlike the raw buffer benchmark, this goes through the general write and read calls with an
// Eigen vector.
void BM_DecodeFloatVector(benchmark::State& state) {
    const auto& in = floats();
    // The map only views the shared floats; assigning it to a VectorXf makes a copy that the
    // benchmark owns.
    const Eigen::VectorXf vector = Eigen::Map<const Eigen::VectorXf>(in.data(), static_cast<Eigen::Index>(in.size()));
    Sink sink(in.size() * sizeof(float) + 64);
    {
        // The inner scope destroys the archiver before its bytes are decoded.
        Archiver a = sink.archiver();
        a.write(vector);
    }
    Eigen::VectorXf out(vector.size());
    std::size_t position = 0;
    for (auto _ : state) {
        Unarchiver u = source(sink.bytes(), position, state.range(0) != 0);
        u.read(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size() * sizeof(float)));
}

// The shape of a job's log line: a time, a kind and a short text.
struct LogLine {
    static constexpr std::int32_t archiveVersion = 1;
    std::chrono::system_clock::time_point time;
    std::uint32_t kind = 0;
    std::wstring text;
    // The fields are read back in the order they are written here, so a change to the order or to
    // a field's type must be made in both methods.
    void archive(Archiver& a, std::int32_t) const { a.write(time).write(kind).write(text); }
    void unarchive(Unarchiver& u, std::int32_t) { u.read(time).read(kind).read(text); }
};

std::vector<LogLine> makeLog() {
    std::vector<LogLine> lines(kLogLines);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].time = start + std::chrono::milliseconds(i);
        lines[i].kind = static_cast<std::uint32_t>(i % 4);
        lines[i].text = L"Processing step " + std::to_wstring(i) + L" of the measurement: done";
    }
    return lines;
}

void BM_EncodeLogLines(benchmark::State& state) {
    const auto lines = makeLog();
    Sink sink(16 << 20);
    for (auto _ : state) {
        Archiver a = sink.archiver();
        a.write(lines);
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    // The sink is emptied for each archive, so its size is that of the last one. All iterations
    // encode the same lines, which makes size times iterations the total. Here the encoded bytes
    // count, not the size in memory.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.bytes().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_DecodeLogLines(benchmark::State& state) {
    const auto lines = makeLog();
    Sink sink(16 << 20);
    {
        Archiver a = sink.archiver();
        a.write(lines);
    }
    std::size_t position = 0;
    for (auto _ : state) {
        Unarchiver u = source(sink.bytes(), position, true);
        // A new vector per iteration means that the time includes allocating the records and their
        // strings and freeing them again.
        std::vector<LogLine> read;
        u.read(read);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.bytes().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFloatBuffer)->Unit(benchmark::kMillisecond);
// The argument arrives as state.range(0) and is appended to the name, as in
// BM_DecodeFloatBuffer/1, so the limited and unlimited variants get separate rows in the summary.
BENCHMARK(BM_DecodeFloatBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFloatVector)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLogLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLogLines)->Unit(benchmark::kMillisecond);

// Keeps the rates of every run for the summary.
class SummaryReporter : public ov::bench::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Aggregates such as mean and median, which appear with repetitions, are skipped along
            // with failed runs.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto bytes = run.counters.find("bytes_per_second");
            const auto items = run.counters.find("items_per_second");
            // A counter that a benchmark does not set is stored as 0; the float benchmarks have no
            // item rate. A later run with the same name replaces the earlier one.
            rates_[run.benchmark_name()] = {bytes == run.counters.end() ? 0.0 : double(bytes->second),
                                            items == run.counters.end() ? 0.0 : double(items->second)};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // If a filter flag excluded the memcpy run, this lookup inserts a zero rate. The loop
        // below then skips every ratio instead of dividing by zero.
        const auto memcpyRate = rates_["BM_Memcpy"].first;
        std::printf("\nfloat buffer throughput as a ratio to memcpy (goal >= 0.5):\n");
        for (const auto& [name, rate] : rates_) {
            if (name == "BM_Memcpy" || name.find("Float") == std::string::npos || memcpyRate <= 0) continue;
            // For example, 6 GB/s against a memcpy rate of 10 GB/s prints 0.60.
            std::printf("  %-28s %.2f\n", name.c_str(), rate.first / memcpyRate);
        }
        std::printf("log lines (100,000 records with a short wide string):\n");
        for (const auto& [name, rate] : rates_) {
            if (name.find("LogLines") == std::string::npos) continue;
            // Megabytes here are 10^6 bytes, not MiB.
            std::printf("  %-28s %8.1f MB/s %12.0f records/s\n", name.c_str(), rate.first / 1e6, rate.second);
        }
    }

private:
    // Maps a benchmark's name to its bytes per second and items per second, in that order.
    // Iteration is sorted by name, so decode rows come before encode rows.
    std::map<std::string, std::pair<double, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it recognises from argv, so whatever is left counts as a
    // mistake and ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Throughput of BPR packing and unpacking at 10 and 12 bits and of OpenEXR reading and writing
// of a 4k RGB float image, each printed at the end as a ratio to a plain memcpy (BPR) or
// fwrite/fread (OpenEXR) of the same bytes measured in the same run.
#include "libs/imageio/bpr_reader.h"
#include "libs/imageio/bpr_writer.h"
#include "libs/imageio/detail/bpr_packing.h"
#include "libs/imageio/exr_reader.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/imageio/exr_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The frame is 3840 x 2160 x 3 = 24,883,200 values, so a pass moves 49,766,400 bytes of 16-bit
// data or 99,532,800 bytes of floats. The byte counts reported below are this figure times the
// iterations.
constexpr std::uint64_t kWidth = 3840;
constexpr std::uint64_t kHeight = 2160;
constexpr std::uint64_t kValues = kWidth * kHeight * 3;

// Builds the image for a depth on its first request and hands out the same one afterwards, so
// filling it costs each depth only once. The returned reference stays valid when another depth is
// added, because std::map does not move its elements.
const ov::Image<unsigned short>& sixteenBitImage(unsigned bits) {
    static std::map<unsigned, ov::Image<unsigned short>> images;
    auto& image = images[bits];
    if (image.isEmpty()) {
        image.resize(ov::ImageDimensions(kWidth, kHeight, 1, 3));
        // A fixed seed gives the same values in each run, which keeps timings of different runs
        // comparable.
        std::mt19937 random(5489);
        // Every row reaches the top of its range, so every row packs at `bits`.
        for (std::uint64_t i = 0; i < kValues; ++i) image.data()[i] = static_cast<unsigned short>(random() & ((1u << bits) - 1));
        // The first value of a row is set to the largest of the depth, 1023 for 10 bits and 4095
        // for 12, because the writer picks a row's depth from its maximum.
        for (std::uint64_t y = 0; y < kHeight; ++y) image.data()[y * kWidth * 3] = static_cast<unsigned short>((1u << bits) - 1);
    }
    return image;
}

const ov::Image<float>& floatImage() {
    static ov::Image<float> image;
    if (image.isEmpty()) {
        image.resize(ov::ImageDimensions(kWidth, kHeight, 1, 3));
        // Deterministic values from 0 to 0.999: i = 1 gives 919 / 1000 = 0.919 and i = 2 gives
        // 0.838. The pattern repeats after 1000 values, which matters when judging how well the
        // compressed runs do.
        for (std::uint64_t i = 0; i < kValues; ++i) image.data()[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
    }
    return image;
}

// The process id keeps two benchmark processes running at once from sharing a file. The result has
// no extension, so the callers below state the image format instead of relying on the path.
std::filesystem::path scratchFile(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("ov-image-io-bench-") + std::to_string(getpid()) + "-" + name);
}

// --- baselines

void BM_Memcpy16BitImage(benchmark::State& state) {
    // The 10-bit image serves as the baseline for the 12-bit runs too, since memcpy moves the same
    // number of bytes whatever the values are.
    const auto& image = sixteenBitImage(10);
    std::vector<unsigned short> out(kValues);
    for (auto _ : state) {
        std::memcpy(out.data(), image.data(), kValues * 2);
        // Nothing reads the copy, so without these two calls the compiler could drop the memcpy
        // and the loop would time nothing.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 2));
}

void BM_FwriteFloatImage(benchmark::State& state) {
    const auto& image = floatImage();
    const auto path = scratchFile("raw");
    for (auto _ : state) {
        // Opening and closing are timed with the write, as the OpenEXR writer also has to produce
        // a complete file in each iteration. fclose hands over what stdio still buffers, but
        // nothing here forces the data onto the disk.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(image.data(), 4, kValues, f);
        std::fclose(f);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 4));
}

void BM_FreadFloatImage(benchmark::State& state) {
    const auto& image = floatImage();
    const auto path = scratchFile("raw");
    // The file is prepared before the loop starts the timer, so only opening, reading and closing
    // count.
    FILE* w = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 4, kValues, w);
    std::fclose(w);
    std::vector<float> in(kValues);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(in.data(), 4, kValues, f));
        std::fclose(f);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 4));
}

// --- BPR

void BM_BprPack(benchmark::State& state) {
    const auto bits = static_cast<unsigned>(state.range(0));
    const auto& image = sixteenBitImage(bits);
    std::vector<std::uint8_t> packed(*ov::detail::bpr::packedByteCount(kValues, bits));
    for (auto _ : state) {
        ov::detail::bpr::pack(image.data(), kValues, bits, packed.data());
        benchmark::ClobberMemory();
    }
    // Counts the unpacked size, two bytes a value, at both depths. That makes the throughput
    // directly comparable with the memcpy baseline, although fewer bytes are produced.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 2));
}

void BM_BprUnpack(benchmark::State& state) {
    const auto bits = static_cast<unsigned>(state.range(0));
    const auto& image = sixteenBitImage(bits);
    std::vector<std::uint8_t> packed(*ov::detail::bpr::packedByteCount(kValues, bits));
    // Packed once outside the timed loop, which then measures unpacking alone.
    ov::detail::bpr::pack(image.data(), kValues, bits, packed.data());
    std::vector<unsigned short> out(kValues);
    for (auto _ : state) {
        ov::detail::bpr::unpack(packed.data(), kValues, bits, out.data(), [](unsigned v) { return static_cast<unsigned short>(v); });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 2));
}

// Whole files in memory: the writer chooses the row depths, the reader reads them back.
void BM_BprWriteMemory(benchmark::State& state) {
    const auto& image = sixteenBitImage(static_cast<unsigned>(state.range(0)));
    std::vector<std::byte> out;
    for (auto _ : state) {
        // Each iteration starts from an empty vector, since the writer reserves room on top of
        // what is already there. It also asks to shrink the vector at the end, so allocation can
        // be part of each iteration's time.
        out.clear();
        ov::ImageWriterBPR().writeImage(image, out, ov::ImageFormat::Bpr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 2));
}

void BM_BprReadMemory(benchmark::State& state) {
    const auto& image = sixteenBitImage(static_cast<unsigned>(state.range(0)));
    std::vector<std::byte> file;
    // No bits per value are set on the writer, so the header states 16 while the rows pack at 10
    // or 12. The reader therefore returns a 16-bit image.
    ov::ImageWriterBPR().writeImage(image, file, ov::ImageFormat::Bpr);
    for (auto _ : state) {
        // A new reader per iteration, whose image is released and destroyed, puts the allocation
        // of the image into the measured time.
        ov::ImageReaderBPR reader;
        reader.readMemory(file.data(), file.size());
        benchmark::DoNotOptimize(reader.releaseImage());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 2));
}

// --- OpenEXR

void BM_ExrWrite(benchmark::State& state) {
    const auto& image = floatImage();
    const auto path = scratchFile("exr");
    ov::ImageWriterOpenEXR writer;
    writer.setCompression(static_cast<ov::ImageWriterOpenEXR::Compression>(state.range(0)));
    for (auto _ : state) writer.writeImage(image, path, ov::ImageFormat::Exr);
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 4));
}

void BM_ExrRead(benchmark::State& state) {
    const auto& image = floatImage();
    const auto path = scratchFile("exr");
    ov::ImageWriterOpenEXR writer;
    writer.setCompression(static_cast<ov::ImageWriterOpenEXR::Compression>(state.range(0)));
    // Written once before the timing, so the compression setting matters here only through the
    // file that is then read.
    writer.writeImage(image, path, ov::ImageFormat::Exr);
    for (auto _ : state) {
        ov::ImageReaderOpenEXR reader;
        reader.readFile(path);
        benchmark::DoNotOptimize(reader.releaseImage());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 4));
}

BENCHMARK(BM_Memcpy16BitImage)->Unit(benchmark::kMillisecond);
// Each argument becomes a suffix of the run's name, as in BM_BprPack/10, and main looks the runs
// up by exactly these names.
BENCHMARK(BM_BprPack)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BprUnpack)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BprWriteMemory)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BprReadMemory)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteFloatImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadFloatImage)->Unit(benchmark::kMillisecond);
// The suffix is the enumerator's number, which main spells out as /3 and /0. Changing the
// compressions here means changing those names as well.
BENCHMARK(BM_ExrWrite)->Arg(ov::ImageWriterOpenEXR::ZIP_COMPRESSION)->Arg(ov::ImageWriterOpenEXR::NO_COMPRESSION)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrRead)->Arg(ov::ImageWriterOpenEXR::ZIP_COMPRESSION)->Arg(ov::ImageWriterOpenEXR::NO_COMPRESSION)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Prints one line for a pair of runs, or nothing when the reporter has no ratio for it.
    auto ratio = [&](const std::string& name, const std::string& baseline) {
        if (const auto r = reporter.ratio(name, baseline))
            std::printf("%-32s %8.2f x %s\n", name.c_str(), *r, baseline.c_str());
    };
    std::printf("\nTime relative to a plain copy of the same bytes (lower is faster):\n");
    for (const char* name : {"BM_BprPack/10", "BM_BprPack/12", "BM_BprUnpack/10", "BM_BprUnpack/12",
                             "BM_BprWriteMemory/10", "BM_BprWriteMemory/12", "BM_BprReadMemory/10", "BM_BprReadMemory/12"})
        ratio(name, "BM_Memcpy16BitImage");
    ratio("BM_ExrWrite/3", "BM_FwriteFloatImage");
    ratio("BM_ExrWrite/0", "BM_FwriteFloatImage");
    ratio("BM_ExrRead/3", "BM_FreadFloatImage");
    ratio("BM_ExrRead/0", "BM_FreadFloatImage");
    benchmark::Shutdown();
    return 0;
}

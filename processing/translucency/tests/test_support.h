// What the translucency tests share: vector and spectrum helpers, the XPath reader of written
// files, and path samplers that hand out given numbers or pseudo-random numbers from a fixed
// seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/tests/command_output.h"
#include "processing/translucency/geometry.h"
#include "processing/translucency/render_spectrum.h"
#include "processing/translucency/sample_generator.h"

namespace KORVELT::translucency::test_support {

constexpr double kPi = 3.14159265358979323846;

inline double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double length(const Vector3d& a) { return std::sqrt(dot(a, a)); }
inline Vector3d unit(double x, double y, double z) { return utils::normalized3({x, y, z}); }

// The mean of independent batches of a Monte-Carlo answer and its standard error.
struct BatchMean {
    double mean = 0.0;
    double standardError = 0.0;
};

inline BatchMean batchMean(const std::vector<double>& batches) {
    const double n = static_cast<double>(batches.size());
    double sum = 0.0, squares = 0.0;
    for (double v : batches) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares - n * mean * mean) / (n - 1) / n)};
}

// A render spectrum of the given values, one channel each.
inline RenderSpectrumT<float> channels(std::initializer_list<float> values) {
    RenderSpectrumT<float> out;
    for (float v : values) out.values[out.count++] = v;
    return out;
}

// What xmllint's XPath makes of the file, as an independent reader of the written form.
inline std::string xpath(const std::filesystem::path& file, const std::string& expression) {
    const std::string command = "xmllint --xpath '" + expression + "' '" + file.string() + "' 2>&1";
    std::string out = ov::test::commandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The call throws std::runtime_error with exactly this text.
inline void expectRuntimeError(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
}

class FixedSampler : public PathSampleGenerator {
public:
    explicit FixedSampler(std::vector<double> numbers_) : numbers(std::move(numbers_)) {}

    void generate(int count, double* out) override {
        for (int k = 0; k < count; ++k) out[k] = numbers[next++ % numbers.size()];
    }
    int nextStep() override { return 0; }
    void startSample(std::uint64_t) override {}

    std::vector<double> numbers;
    std::size_t next = 0;
};

class RandomSampler : public PathSampleGenerator {
public:
    explicit RandomSampler(std::uint64_t seed) : engine(seed) {}

    void generate(int count, double* out) override {
        for (int k = 0; k < count; ++k) out[k] = static_cast<double>(engine() >> 11) * 0x1p-53;
    }
    int nextStep() override { return 0; }
    void startSample(std::uint64_t) override {}

    std::mt19937_64 engine;
};

}  // namespace KORVELT::translucency::test_support

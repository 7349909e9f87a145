// Linear-light-source samples for the normal-estimation tests: a tube of radius 1 parallel to the
// y axis, at an LLS angle θ about that axis (centre (−sin θ, 0, cos θ)), seen from a surface point
// at the origin, filled into a sample set through the sample-set tests' fake input.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::testing {

struct LlsSample {
    std::array<float, 3> view;
    float angle;  // degrees
    float value;
    float weight = 1.0f;
};

constexpr double kLlsHalfLength = 3.0;
constexpr std::size_t kLlsLightCount = 5;

inline std::array<double, 3> tubeCentre(double angle) {
    const double a = angle * M_PI / 180.0;
    return {-std::sin(a), 0.0, std::cos(a)};
}

// The tube's light directions, evenly along it, each with the same share of the intensity.
inline LightList<float> tubeLights(float angle) {
    const std::array<double, 3> c = tubeCentre(angle);
    LightList<float> lights;
    for (std::size_t i = 0; i < kLlsLightCount; ++i) {
        const double y = -kLlsHalfLength + 2.0 * kLlsHalfLength * static_cast<double>(i) / (kLlsLightCount - 1);
        const double length = std::sqrt(c[0] * c[0] + y * y + c[2] * c[2]);
        lights.directions.push_back({static_cast<float>(c[0] / length), static_cast<float>(y / length),
                                     static_cast<float>(c[2] / length)});
        lights.intensities.push_back(1.0f / kLlsLightCount);
    }
    const float x = static_cast<float>(c[0]);
    const float z = static_cast<float>(c[2]);
    const float h = static_cast<float>(kLlsHalfLength);
    lights.emitterBox = svbrdffitting::EmitterBox<float>{{x, -h, z}, {x, h, z}, {0.0f, 1.0f, 0.0f}};
    return lights;
}

// Single-channel area-light records, in the order given.
inline void fillLlsSamples(brdffitting::BrdfInputSamples& set, FakeSvbrdfInput<float>& input, const std::vector<LlsSample>& samples) {
    std::vector<SampleIndex> indices;
    for (const LlsSample& s : samples) {
        FakeSample<float> sample;
        sample.view = s.view;
        sample.lights = tubeLights(s.angle);
        sample.values[ColorType::Luminance] = {s.value};
        sample.weight = s.weight;
        indices.push_back(input.add(sample, ColorType::Luminance, LightType::SecondaryLight));
    }
    set.setSamples(input, indices, false);
}

inline std::vector<const brdffitting::BrdfSampleRecord*> llsRecords(const brdffitting::BrdfInputSamples& set) {
    std::vector<const brdffitting::BrdfSampleRecord*> records;
    const brdffitting::BrdfSampleRecord* r = set.getSingleChannelHead();
    for (std::uint64_t i = 0; i < set.getNumSingleChannelSamples(); ++i, r = r->next) {
        records.push_back(r);
    }
    return records;
}

}  // namespace KORVELT::fitting::testing

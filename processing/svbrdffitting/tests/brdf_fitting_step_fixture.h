// What the BRDF fitting step tests and benchmark run on: a W x H input of three single-channel
// samples per pixel whose values differ by pixel (lights tilted by 0, 0.2 and 0.4 about x), maps of per-pixel values, and a stub fitter
// whose results follow from the samples it is given, so that every result can be predicted.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/tests/grid_input.h"

namespace KORVELT::fitting::svbrdffitting::test {

// Sum s of the single-channel values: diffuse channel c gains s (c + 1), specular becomes 0.5,
// lobe (s / 2, 0.75), the rotation `rotationOut`; the error is s. Remembers each debug name.
class SumFitter : public brdffitting::BrdfFitter {
public:
    SumFitter() : BrdfFitter(nullptr, nullptr, false) {}

    std::int64_t failAtColumn = -1;  // throws for an item whose first pixel has this column
    std::uint64_t cost = 0;          // extra work per fit, for the benchmark
    float rotationOut = 0.1f;
    // When set, a fit waits (at most 10 s) until this many fits of all fitters have begun, so
    // that the items spread over the threads.
    std::atomic<int>* begun = nullptr;
    int waitFor = 0;
    std::vector<std::wstring> names;

    float fit(const brdffitting::BrdfInputSamples& samples, float, float, float, float, float*, float* rotation,
              float* diffuseColor, float* specularColor, float* lobe, float*, float*, float*, float*, float*,
              const std::wstring& debugName, float, float*, float*) override {
        names.push_back(debugName);
        if (begun != nullptr) {
            ++*begun;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (begun->load() < waitFor && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        }
        if (!samples.getPositions().empty() && samples.getPositions().begin()->first.first == failAtColumn)
            throw std::runtime_error("stub failure");
        float sum = 0.0f;
        const brdffitting::BrdfSampleRecord* record = samples.getSingleChannelHead();
        for (std::uint64_t i = 0; i < samples.getNumSingleChannelSamples(); ++i, record = record->next)
            sum += record->channels()[0].value;
        double busy = 0.0;
        for (std::uint64_t i = 0; i < cost; ++i) busy += std::sqrt(static_cast<double>(i) + sum);
        if (busy < 0.0) sum = 0.0f;  // never: keeps the loop
        for (int c = 0; c < 3; ++c) {
            diffuseColor[c] += sum * static_cast<float>(c + 1);
            specularColor[c] = 0.5f;
        }
        lobe[0] = sum * 0.5f;
        lobe[1] = 0.75f;
        *rotation = rotationOut;
        return sum;
    }
};

struct StepFixture {
    GridInput input;
    FittingData fd;
    std::vector<boost::shared_ptr<SumFitter>> fitters;  // one per context, in context order

    StepFixture(std::uint64_t width, std::uint64_t height) : input(width, height, 3) {
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                for (std::uint64_t i = 0; i < 3; ++i) {
                    const float v = 0.01f * static_cast<float>(x + 3 * y) + 0.1f * static_cast<float>(i) + 0.05f;
                    const float t = 0.2f * static_cast<float>(i);
                    input.at(x, y).push_back(GridSample{{v}, 1.0f, {0.0f, std::sin(t), std::cos(t)}});
                }
        const auto map = [&](std::uint64_t channels, float base) {
            auto t = boost::make_shared<KORVELT::utils::Texture<float>>(width, height, 1, channels);
            for (std::uint64_t k = 0; k < t->getValueCount(); ++k) t->data()[k] = base + 0.001f * static_cast<float>(k);
            return t;
        };
        fd.normal = map(3, 0.0f);
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x) {
                fd.normal->at(x, y, 0, 0) = 0.0f;
                fd.normal->at(x, y, 0, 1) = 0.0f;
                fd.normal->at(x, y, 0, 2) = 1.0f;
            }
        fd.diffuse = map(3, 0.2f);
        fd.specular = map(3, 0.1f);
        fd.lobe = map(2, 0.3f);
        fd.fresnel = map(1, 0.04f);
        fd.anisorot = map(1, 0.0f);
        fd.error = map(1, 7.0f);
    }

    // Gives every context its own stub fitter and the provider with the options of these tests.
    void attach(BrdfFittingStep<float>& step, const boost::shared_ptr<SampleIndexProvider<float>>& provider,
                std::int32_t strategy = PIXELS_REGULAR) {
        fitters.clear();
        step.initializeThreads([this](auto& fitter, auto& samples, auto&, auto& converter) {
            auto stub = boost::make_shared<SumFitter>();
            fitters.push_back(stub);
            fitter = stub;
            samples = boost::make_shared<brdffitting::BrdfInputSamples>(0.0f, 0.0f, 0.0f);
            converter = boost::make_shared<ColorConverter<float>>();
        });
        SamplingOptions options;
        options.colorType = ColorType::Luminance;
        options.lightType = LightType::DirectionalLight;
        options.strategy = strategy;
        step.setSampleIndexProvider(provider, options);
    }

    // A deep copy of the maps.
    FittingData copy() const {
        FittingData out;
        fd.copyMasked(out, FittingData::allFields, nullptr, 0.0f);
        return out;
    }

    float sampleSum(std::uint64_t x, std::uint64_t y = 0) const {
        float sum = 0.0f;
        for (const GridSample& s : input.at(x, y)) sum += s.values[0];
        return sum;
    }
};

}  // namespace KORVELT::fitting::svbrdffitting::test

// A small SVBRDF input for the sample-set tests: samples listed by hand, each with its lights
// and its values per colour type. An index addresses a sample by its sample number; sizing
// answers can be made to differ from what the sample then delivers. Samples can instead belong
// to the pixels of an image (per pixel and light type, counted from 0), and the coating and
// sample-mask calls of the steps are recorded.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace KORVELT::utils {
template <class T>
class Texture;
}

namespace KORVELT::fitting::testing {

using svbrdffitting::ColorType;
using svbrdffitting::EmitterBox;
using svbrdffitting::LightList;
using svbrdffitting::LightType;
using svbrdffitting::SampleIndex;

template <typename T>
struct FakeSample {
    std::array<T, 3> view{T(0), T(0), T(1)};
    LightList<T> lights;
    std::optional<LightList<T>> sizingLights;  // what getLights answers, when unlike getSample
    std::map<ColorType, std::vector<T>> values;
    std::optional<std::uint64_t> reportedChannels;
    T weight = T(1);
    boost::shared_ptr<const axf::resource::ColorSpec> colorSpec;
};

template <typename T>
LightList<T> pointLight(std::array<T, 3> direction) {
    LightList<T> lights;
    lights.directions.push_back(direction);
    lights.intensities.push_back(T(1));
    return lights;
}

// An extended emitter of `count` directions whose box centre is `centre`, seen about `axis`.
template <typename T>
LightList<T> areaLight(std::array<T, 3> centre, std::size_t count, std::array<T, 3> axis = {T(0), T(1), T(0)}) {
    LightList<T> lights;
    for (std::size_t i = 0; i < count; ++i) {
        lights.directions.push_back(centre);
        lights.intensities.push_back(T(1) / static_cast<T>(count));
    }
    lights.emitterBox = EmitterBox<T>{centre, centre, axis};
    return lights;
}

template <typename T>
class FakeSvbrdfInput : public svbrdffitting::SvbrdfInputData<T> {
public:
    using typename svbrdffitting::SvbrdfInputData<T>::ColorSpecPtr;
    using typename svbrdffitting::SvbrdfInputData<T>::Position;
    using typename svbrdffitting::SvbrdfInputData<T>::Vector3;
    using typename svbrdffitting::SvbrdfInputData<T>::ColorSpaceSet;
    using typename svbrdffitting::SvbrdfInputData<T>::ResponseMatrix;

    std::vector<FakeSample<T>> samples;
    bool globalFlag = false;
    std::set<Position> flagged;

    // Image mode: with any pixel sample, an index counts among the samples of its pixel and
    // light type, and the input is width x height pixels.
    std::uint64_t width = 1;
    std::uint64_t height = 1;
    using PixelKey = std::tuple<std::uint64_t, std::uint64_t, LightType>;
    std::map<PixelKey, std::vector<std::size_t>> pixelSamples;
    const KORVELT::utils::Texture<float>* mask = nullptr;  // borrowed; null: every pixel valid
    bool coating = false;                         // what hasCoating answers

    struct CoatingCall {
        std::uint64_t x, y;
        std::array<float, 3> normal;
        float ior;
    };
    std::vector<CoatingCall> coatingCalls;
    std::vector<std::pair<SampleIndex, T>> sampleMaskCalls;

    // Appends a sample of the pixel; returns its index with the given colour type.
    SampleIndex addToPixel(const FakeSample<T>& sample, std::uint64_t x, std::uint64_t y, ColorType colorType,
                           LightType lightType) {
        std::vector<std::size_t>& list = pixelSamples[PixelKey(x, y, lightType)];
        SampleIndex index = add(sample, colorType, lightType, x, y);
        list.push_back(index.sample);
        index.sample = list.size() - 1;
        return index;
    }

    // Appends a sample; returns its index with the given colour and light type.
    SampleIndex add(const FakeSample<T>& sample, ColorType colorType, LightType lightType, std::uint64_t x = 0,
                    std::uint64_t y = 0) {
        samples.push_back(sample);
        SampleIndex index;
        index.x = x;
        index.y = y;
        index.sample = samples.size() - 1;
        index.colorType = colorType;
        index.lightType = lightType;
        return index;
    }

    bool isValid(const SampleIndex& index, std::uint64_t flags) const override {
        if (!(flags == 0 || (flags & 1) != 0)) return false;
        const std::optional<std::size_t> number = sampleNumber(index);
        return number && samples[*number].values.count(index.colorType) > 0;
    }
    std::uint64_t getNumChannels(const SampleIndex& index) const override {
        const FakeSample<T>& sample = at(index);
        if (sample.reportedChannels) {
            return *sample.reportedChannels;
        }
        return values(index).size();
    }
    void getLights(const SampleIndex& index, LightList<T>& lights, bool) const override {
        const FakeSample<T>& sample = at(index);
        lights = sample.sizingLights ? *sample.sizingLights : sample.lights;
    }
    void getRadiance(const SampleIndex& index, std::vector<T>& out) const override { out = values(index); }
    ColorSpecPtr getColorSpec(const SampleIndex& index) const override {
        if (index.colorType == ColorType::Luminance || !isValid(index, 1)) {
            return {};
        }
        return at(index).colorSpec;
    }
    void getSample(const SampleIndex& index, Vector3& view, LightList<T>& lights, std::vector<T>& out,
                   T& weight) const override {
        const FakeSample<T>& sample = at(index);
        view = sample.view;
        lights = sample.lights;
        const auto found = sample.values.find(index.colorType);
        out = found != sample.values.end() ? found->second : std::vector<T>();
        weight = found != sample.values.end() ? sample.weight : T(0);
    }
    // Every sample sits at its own index, whatever the pixel: the sets read only the listed ones.
    std::uint64_t getWidth() const override { return width; }
    std::uint64_t getHeight() const override { return height; }
    float getWidthMM() const override { return 1.0f; }
    float getHeightMM() const override { return 1.0f; }
    // In image mode the longest list of a pixel.
    std::uint64_t getNumSamples(LightType lightType) const override {
        if (pixelSamples.empty()) return samples.size();
        std::uint64_t count = 0;
        for (const auto& [key, list] : pixelSamples)
            if (lightType == LightType::AllLights || std::get<2>(key) == lightType)
                count = std::max<std::uint64_t>(count, list.size());
        return count;
    }
    std::int32_t getNumLights() const override { return 1; }
    std::uint64_t getNumValidSamples(ColorType colorType, LightType, bool) const override {
        std::uint64_t count = 0;
        for (const FakeSample<T>& sample : samples) count += sample.values.count(colorType);
        return count;
    }
    std::optional<std::vector<float>> getWavelengths() const override { return std::nullopt; }
    void getColorSpecs(ColorSpaceSet&) const override {}
    bool isDirectional(const SampleIndex& index) const override {
        return index.lightType == LightType::DirectionalLight;
    }
    Vector3 getViewDirection(const SampleIndex& index, bool) const override { return at(index).view; }
    T getWeight(const SampleIndex& index) const override {
        return at(index).values.count(index.colorType) > 0 ? at(index).weight : T(0);
    }
    void getSpectralResponse(ColorType, ResponseMatrix&) const override {
        throw std::runtime_error("no spectral response");
    }
    void getSampleSpectralResponse(const SampleIndex&, ResponseMatrix&) const override {
        throw std::runtime_error("no spectral response");
    }
    bool getGlobalFlag() const override { return globalFlag; }
    bool isPositionFlagged(const Position& position) const override { return flagged.count(position) > 0; }
    const KORVELT::utils::Texture<float>* getMask() const override { return mask; }
    bool hasCoating() const override { return coating; }
    void setCoating(std::uint64_t x, std::uint64_t y, const std::array<float, 3>& normal, float ior,
                    std::vector<float>&) override {
        coatingCalls.push_back({x, y, normal, ior});
    }
    void setSampleMask(const SampleIndex& index, T value) override { sampleMaskCalls.emplace_back(index, value); }

private:
    std::optional<std::size_t> sampleNumber(const SampleIndex& index) const {
        if (pixelSamples.empty()) {
            if (index.sample < samples.size()) return static_cast<std::size_t>(index.sample);
            return std::nullopt;
        }
        const auto found = pixelSamples.find(PixelKey(index.x, index.y, index.lightType));
        if (found == pixelSamples.end() || index.sample >= found->second.size()) return std::nullopt;
        return found->second[index.sample];
    }
    const FakeSample<T>& at(const SampleIndex& index) const {
        const std::optional<std::size_t> number = sampleNumber(index);
        if (!number) throw std::out_of_range("no such sample");
        return samples[*number];
    }
    const std::vector<T>& values(const SampleIndex& index) const {
        const auto found = at(index).values.find(index.colorType);
        if (found == at(index).values.end()) {
            throw std::runtime_error("there is no sample for the given color index!");
        }
        return found->second;
    }
};

}  // namespace KORVELT::fitting::testing

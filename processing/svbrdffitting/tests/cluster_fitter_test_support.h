// Helpers of the clustered fitter's tests: a surveyed input, fitters that open their tree and
// their factories, and the tree of one model and one set of options built without running it.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/call_step.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/step_tree_walk.h"

namespace KORVELT::fitting::svbrdffitting::cluster_test {

using test::CallStep;
using test::GridInput;
using test::GridSample;

// Trichromatic or spectral samples, one per pixel.
class CountedInput : public GridInput {
public:
    CountedInput(std::uint64_t width, std::uint64_t height, bool trichromatic)
        : GridInput(width, height, 1), trichromatic(trichromatic) {
        // Assigning replaces whatever the base put into the pixel by exactly one grey sample, so
        // the counts reported below hold for each pixel.
        for (auto& pixel : pixels) pixel.assign(1, GridSample{{0.5f, 0.5f, 0.5f}});
        // One wavelength for each of the three rows of the spectral response below. A trichromatic
        // input leaves the member as the base made it.
        if (!trichromatic) wavelengths = std::vector<float>{450.0f, 550.0f, 650.0f};
    }

    bool trichromatic;

    // Exactly one of the two colour types reports a sample, which lets a survey tell the two kinds
    // of input apart. Any other type, luminance for instance, counts zero; the light type and the
    // flag are ignored.
    std::uint64_t getNumValidSamples(ColorType colorType, LightType, bool) const override {
        if (colorType == ColorType::Trichromatic) return trichromatic ? 1 : 0;
        if (colorType == ColorType::Spectral) return trichromatic ? 0 : 1;
        return 0;
    }
    void getSpectralResponse(ColorType, ResponseMatrix& response) const override {
        // Three rows and one column, whatever colour type is asked for; the weights 0.2, 0.7 and
        // 0.1 add up to 1.
        response = ResponseMatrix::Zero(3, 1);
        response(0) = 0.2;
        response(1) = 0.7;
        response(2) = 0.1;
    }
};

// Builds the clustered tree on its own, after the input survey, so that it can be read.
class TreeFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    using ClusterSvbrdfFitterL2::createFittingSteps;
    using ClusterSvbrdfFitterL2::dataMethod;
    using ClusterSvbrdfFitterL2::fitAssumption;
    using ClusterSvbrdfFitterL2::numColorChannels;
    using ClusterSvbrdfFitterL2::options;
    using ClusterSvbrdfFitterL2::separateColorFitting;

    // The reference points into the fitter, so it must not be used after the fitter is gone.
    const MultiStep<float>& chain() const { return *rootStep; }
};

// Keeps the clustered map preparation but runs only a capturing step.
class MapFitter : public ClusterSvbrdfFitterL2 {
public:
    using ClusterSvbrdfFitterL2::ClusterSvbrdfFitterL2;
    // Holds nothing useful until the capture step has run.
    FittingData seen;

protected:
    void createFittingSteps(InputData&, Model*) override {
        // The step keeps a pointer to this fitter, which therefore has to stay at its address
        // until the steps have run.
        rootStep->addStep(boost::make_shared<CallStep>([this](FittingData& data) {
                              data.copyMasked(seen, FittingData::allFields, nullptr, 0.0f);
                          }),
                          "capture", 1.0);
    }
};

// One fitting context filled by a factory of a fitter on three-channel data.
struct Context {
    // A factory given to FactoryFixture::run has to set all four pointers; run reports a test
    // failure if one is null.
    ClusterSvbrdfFitterL2::FitterPtr fitter;
    ClusterSvbrdfFitterL2::SamplesPtr samples;
    ClusterSvbrdfFitterL2::MetricPtr metric;
    ClusterSvbrdfFitterL2::ConverterPtr converter;
};

// No input is surveyed here, so the constructor sets the data method and the three channels by
// hand before a factory can use the fitter.
struct FactoryFixture {
    explicit FactoryFixture(const std::function<void(SvbrdfFittingOptions&)>& configure = {})
        : fitter({}, options(configure), {}) {
        fitter.dataMethod = 0;
        fitter.numColorChannels = 3;
    }
    // Static because the constructor calls it while the fitter member is still being initialised.
    // An empty function leaves the default options.
    static SvbrdfFittingOptions options(const std::function<void(SvbrdfFittingOptions&)>& configure) {
        SvbrdfFittingOptions o;
        if (configure) configure(o);
        return o;
    }
    template <typename F>
    Context run(F factory) {
        Context c;
        factory(fitter, c);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a failure the context is still returned, null pointers included.
        EXPECT_TRUE(c.fitter && c.samples && c.metric && c.converter);
        return c;
    }

    TreeFitter fitter;
};

// The caller owns the new model through the returned pointer.
inline std::unique_ptr<brdf::LambertBasedBrdfModel<float>> makeModel(const brdf::BrdfModelInfo& info) {
    return std::unique_ptr<brdf::LambertBasedBrdfModel<float>>(info.createModel());
}

// Looks at the direct children only and keeps their order. The pointers belong to the fitter and
// must not outlive its steps.
template <typename Step>
inline std::vector<const Step*> stepsOf(const brdffitting::BrdfFitter& fitter) {
    std::vector<const Step*> steps;
    for (const auto& child : fitter.getSteps().getChildren())
        if (const auto* step = dynamic_cast<const Step*>(child.get())) steps.push_back(step);
    return steps;
}

inline std::vector<std::string> stepKinds(const brdffitting::BrdfFitter& fitter) {
    std::vector<std::string> result;
    for (const auto& child : fitter.getSteps().getChildren()) result.push_back(test::shortTypeName(typeid(*child)));
    return result;
}

inline brdf::svbrdf makeOutput(const brdf::BrdfModelInfo& info) {
    brdf::svbrdf out;
    out.setModel(info, 0);
    out.physicalSize = {10.0, 10.0};
    return out;
}

// The tree keeps its own copy of the model description. The fitter is declared after the model and
// so is destroyed before it, which matters because the steps are built from a raw pointer to that
// model.
struct Tree {
    Tree(const brdf::BrdfModelInfo& info, const SvbrdfFittingOptions& options, const ClusterFittingOptions& clusterOptions)
        : info(info), model(info.createModel()), fitter({}, options, clusterOptions) {}

    // Surveys the input as fitSvbrdf does, then builds.
    void build(SvbrdfInputData<float>& input) {
        // The survey has to come first, as the steps are created from the state it leaves in the
        // fitter.
        fitter.analyzeInputSamples(input);
        // One of the three conditions is enough: a Fresnel model gets its colours fitted
        // separately even when the option is off.
        fitter.separateColorFitting = info.hasFresnel || fitter.options.fitColorSeparately || info.hasSheen;
        fitter.createFittingSteps(input, model.get());
    }
    std::vector<std::string> names() const { return test::entryNames(fitter.chain()); }
    std::vector<test::ChainEntry> entries() const { return test::walkChain(fitter.chain()); }
    // Valid as long as the tree: the chain does not change once built.
    const test::ChainEntry& entry(const std::string& name) const {
        // The chain is walked on the first lookup and the returned reference points into this
        // cache. Call build before that; an unbuilt tree would have none of the clustered entries.
        // With equal names the first entry wins.
        if (cache.empty()) cache = entries();
        for (const auto& e : cache)
            if (e.name == name) return e;
        throw std::runtime_error("no entry " + name);
    }

    brdf::BrdfModelInfo info;
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model;
    TreeFitter fitter;
    mutable std::vector<test::ChainEntry> cache;
};

// The defaults for these two switches bring extra store and scale steps into the tree, so tests of
// the plain chain start from here.
inline ClusterFittingOptions driverOptions() {
    ClusterFittingOptions o;
    o.refineSpecularPerPixel = false;
    o.scaleColorByIntegral = false;
    return o;
}

inline const brdf::BrdfModelInfo& ggx() {
    // Built on first use and kept until the program ends, so callers may store its address.
    static const brdf::BrdfModelInfo info = brdf::test::describe(L"GGX", nullptr, L"Schlick1994Normalized");
    return info;
}

// The gloss filter and the sorting flag keep their defaults; a test that expects other values sets
// them on the result.
inline SamplingOptions samplingOf(ColorType colorType, std::int32_t strategy, bool flag) {
    SamplingOptions o;
    o.colorType = colorType;
    o.lightType = LightType::AllLights;
    o.strategy = strategy;
    o.includeOverexposed = flag;
    return o;
}

// The six values in field order.
inline std::vector<int> fields(const SamplingOptions& o) {
    // Enums and flags become plain integers so that two option sets can be compared, and printed
    // on failure, as vectors.
    return {static_cast<int>(o.colorType), static_cast<int>(o.lightType), o.strategy, o.includeOverexposed,
            o.glossFilter, o.sortByScore};
}

inline bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace KORVELT::fitting::svbrdffitting::cluster_test

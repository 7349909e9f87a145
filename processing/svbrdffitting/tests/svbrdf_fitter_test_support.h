// Helpers of the tests of the SVBRDF fitter: a fitter whose mode members can be set, a fixture
// holding one fitting context's objects, the display names of a single-BRDF fitter's chain and
// the values of an svbrdf texture slot.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/resource/resource.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"

namespace KORVELT::fitting::svbrdffitting::test {

class OpenFitter : public SvbrdfFitterL2 {
public:
    using SvbrdfFitterL2::SvbrdfFitterL2;
    using SvbrdfFitterL2::dataMethod;
    using SvbrdfFitterL2::fitAssumption;
    using SvbrdfFitterL2::numColorChannels;
    using SvbrdfFitterL2::rootStep;
    using SvbrdfFitterL2::separateColorFitting;
    using SvbrdfFitterL2::createFittingSteps;
};

// The fitter (trichromatic data, three channels), the model and one context's objects, with
// an empty single-BRDF fitter to add to.
struct AdderFixture {
    explicit AdderFixture(const brdf::BrdfModelInfo& info,
                          const std::function<void(SvbrdfFittingOptions&)>& configure = {})
        : fitter(brdffitting::InputColorSpace(), options(configure)), model(info.createModel()) {
        fitter.dataMethod = 0;
        fitter.numColorChannels = 3;
        fitter.createInputSamplesAndMetric(samples, metric, converter);
        single = boost::make_shared<brdffitting::BrdfFitter>(metric.get(), model.get(), false);
    }

    static SvbrdfFittingOptions options(const std::function<void(SvbrdfFittingOptions&)>& configure) {
        SvbrdfFittingOptions o;
        if (configure) configure(o);
        return o;
    }

    OpenFitter fitter;
    std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model;
    boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
    boost::shared_ptr<brdffitting::metrics::FitMetric<float>> metric;
    boost::shared_ptr<ColorConverter<float>> converter;
    boost::shared_ptr<brdffitting::BrdfFitter> single;
};

// One entry per step of the chain: its registered name, empty for unnamed steps.
inline std::vector<std::string> stepNames(const brdffitting::BrdfFitter& fitter) {
    std::vector<std::string> names;
    for (const auto& step : fitter.getSteps().getChildren()) {
        const auto found = fitter.getNamedSteps().find(step);
        names.push_back(found == fitter.getNamedSteps().end() ? std::string() : found->second);
    }
    return names;
}

// The slot's values as one image (a uniform value is 1 x 1; an empty slot gives an empty image).
inline KORVELT::utils::Texture<float> slotImage(const brdf::svbrdf& out, std::int32_t type) {
    KORVELT::utils::Texture<float> image;
    const auto& resource = out.parameterResources.at(static_cast<std::size_t>(type));
    if (!resource) return image;
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    resource->toImage(&image, origin, 0, true, nullptr, nullptr, nullptr, false);
    return image;
}

}  // namespace KORVELT::fitting::svbrdffitting::test

/*
 * Prepares a measurement and its BRDF input samples for fitting car paint. Some functions change
 * the measurement itself, by removing samples or adding a virtual texture sample, while the two
 * adjustWeights functions only change weights, one set for the BRDF fit and another for the colour
 * table. SampleFilter switches the steps on and off, and geometry names such as r45as15 select the
 * samples they touch. The image lookups at the end serve createVirtualSample and report a miss as
 * an empty pair.
 */
#include "processing/carpaint/sample_preparation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/constants/constants.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/measurement_sample_filters.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

namespace m = ov::measurement;
using WeightTable = std::map<std::wstring, float>;

// Boost.Log evaluates the streamed expressions only when the record passes the filter, so work
// with side effects has to be done before the log statement, as the counts below are.
#define OV_CARPAINT_LOG(severity) \
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::severity))

std::size_t scaleWeightsByName(brdffitting::BrdfInputSamples& samples, const std::vector<std::wstring>& names,
                        const WeightTable& table) {
    return samples.scaleWeightsByGeometryName(names, table);
}

bool hasGeometryName(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Works in place and in this order: if the device turns out to be unsupported, the highlight
// samples are already gone when the exception leaves.
void prepareMeasurement(m::Measurement& measurement, const SampleFilter& filter) {
    if (filter.removeHighlightSamples) {
        const std::size_t removed = removeHighlightSamples(measurement, 10.0);
        if (removed > 0) OV_CARPAINT_LOG(trace) << L"Removed " << removed << L" highlight samples from measurement.";
    }
    // An empty name means that no device restricts the geometries.
    if (filter.targetDevice.empty()) return;

    // The cast shares ownership, so the description outlives the temporary pointer. It yields null
    // for a device without fixed geometries too, and that case is reported as unsupported below.
    const auto device = std::dynamic_pointer_cast<const m::FixedGeometryDeviceDescription>(
        std::shared_ptr<const m::DeviceDescription>(
            constants::createSupportedDeviceDescription(filter.targetDevice, L"(unknown)")));
    if (!device) {
        OV_CARPAINT_LOG(error)
            << L"Could not downstrip measurement to match geometries. Unsupported virtual device '"
            << filter.targetDevice << L"'";
        // A standard exception, so that callers catching std::exception keep the text.
        throw std::runtime_error("Unsupported target constraint device");
    }
    const std::size_t removed = keepSamplesOfDevice(measurement, *device);
    OV_CARPAINT_LOG(trace) << L"Removed " << removed << L" samples in order to match geometries of virtual device '"
                           << filter.targetDevice << L"'";
}

// Counts the non-spatial samples whose values are all finite: {0.2, NaN, 0.1} adds nothing. A
// sample with no values at all would count, because all_of is true for an empty range.
std::size_t countColorSamples(const m::Measurement& measurement) {
    std::size_t count = 0;
    for (const m::Sample& sample : measurement) {
        if (sample.isSpatial()) continue;
        const ov::Image<float>& value = sample.getValue();
        count += std::all_of(value.data(), value.data() + value.getValueCount(),
                             [](float v) { return std::isfinite(v); })
                     ? 1
                     : 0;
    }
    return count;
}

// Decides by the class of the instrument, including classes derived from these two, and not by the
// samples present. The pointer form of dynamic_cast gives null on a mismatch where the reference
// form would throw.
bool measuredWithR15Instrument(const m::Measurement& measurement) {
    const m::DeviceDescription& instrument = measurement.getInstrument();
    return dynamic_cast<const m::Jyxol2BetaDeviceDescription*>(&instrument) != nullptr ||
           dynamic_cast<const m::ZR5FDeviceDescription*>(&instrument) != nullptr;
}

void adjustWeightsForBrdfFit(brdffitting::BrdfInputSamples& samples, const SampleFilter& filter,
                             bool measuredWithR15, const std::vector<std::wstring>& names) {
    // Near-highlight samples stay in the fit with reduced reliability; the colour table passes 0
    // instead to drop them.
    if (filter.reduceNearHighlightReliability) {
        const std::size_t n = samples.markNearHighlightSamples(0.01f, 7.0f);
        OV_CARPAINT_LOG(trace) << L"Reduced reliability of " << n << L" near highlight samples for BRDF fit.";
    }
    if (filter.boostR45as45) {
        scaleWeightsByName(samples, names, {{L"r45as45", 5.0f}});
        OV_CARPAINT_LOG(trace) << L"Increased weight of r45as45 for BRDF fit.";
    }
    // Here r15as-5 is switched off by the factor 0, r15as-15 keeps its weight and the other three
    // are halved.
    if (measuredWithR15) {
        const std::size_t n = scaleWeightsByName(
            samples, names,
            {{L"r15as-15", 1.0f}, {L"r15as-5", 0.0f}, {L"r15as15", 0.5f}, {L"r15as45", 0.5f}, {L"r15as80", 0.5f}});
        OV_CARPAINT_LOG(trace) << L"Reduced weight of " << n << L" r15 trichromatic samples for BRDF fit.";
    }
    // The asymmetry shifts weight from one side of the pair to the other, so both geometries must
    // be present. With asymmetry 0.2 and scale 2 the factors are 2.4 and 1.6; their sum stays at
    // twice the scale whatever the asymmetry.
    if (filter.sparseLobeHeuristic && hasGeometryName(names, L"r45as15") && hasGeometryName(names, L"r45as-15")) {
        scaleWeightsByName(samples, names,
                    {{L"r45as15", (1.0f + filter.r45Asymmetry) * filter.r45WeightScale},
                     {L"r45as-15", (1.0f - filter.r45Asymmetry) * filter.r45WeightScale}});
        OV_CARPAINT_LOG(trace) << L"Adjusted weight of r45as15 and r45as-15 samples for BRDF fit.";
    }
    // The marks and factors change base weights only; the counts the encoder checks next must
    // see them.
    samples.updateWeights();
}

// Samples are excluded by a weight of 0 and not erased.
void adjustWeightsForColorTable(brdffitting::BrdfInputSamples& samples, SampleFilter filter, bool measuredWithR15,
                                const std::vector<std::wstring>& names) {
    if (filter.reduceNearHighlightReliability) {
        const std::size_t n = samples.markNearHighlightSamples(0.0f, 7.0f);
        OV_CARPAINT_LOG(trace) << L"Removed " << n << L" near highlight samples for color table computation.";
    }
    // Without keepR15ForColorTable all five r15 geometries are zeroed, whatever the other flag
    // says. With it, only r15as80 is zeroed, and only if excludeR15as80FromColorTable is set.
    if (measuredWithR15 && (!filter.keepR15ForColorTable || filter.excludeR15as80FromColorTable)) {
        const std::size_t n =
            !filter.keepR15ForColorTable
                ? scaleWeightsByName(samples, names,
                              {{L"r15as-15", 0.0f}, {L"r15as-5", 0.0f}, {L"r15as15", 0.0f}, {L"r15as45", 0.0f},
                               {L"r15as80", 0.0f}})
                : scaleWeightsByName(samples, names, {{L"r15as80", 0.0f}});
        OV_CARPAINT_LOG(trace) << L"Removed " << n << L" r15 trichromatic samples for color table computation.";
    }
    // Marks and factors alter base weights only, so without this call the changes above would not
    // take effect.
    samples.updateWeights();
}

void addVirtualFlakeSample(m::Measurement& measurement, const SampleFilter& filter) {
    if (!filter.useVirtualFlakeSample) return;
    // A null result, either because r15as-45 already has an image sample or because r15as45 has
    // none, leaves the measurement as it was.
    if (auto sample = createVirtualSample(measurement, L"r15as-45", L"r15as45")) {
        measurement.addSample(std::move(sample));
        OV_CARPAINT_LOG(trace) << L"Added virtual flake texture sample r15as-45.";
    }
}

// Reuses the source's image under the target's light and view directions. The pixel values are
// passed on without resampling, so the result is an approximation of the target and not a measured
// texture.
std::shared_ptr<m::ReflectanceSample> createVirtualSample(const m::Measurement& measurement,
                                                          const std::wstring& target, const std::wstring& source) {
    // Only an image sample blocks the creation; a target geometry that has just non-image samples
    // still gets a virtual one. This exit is silent, while a missing source is logged.
    if (findImageReflectanceSample(measurement.getSamplesByGeometryName(target)).second) return nullptr;
    const ImageReflectanceSample found = findImageReflectanceSample(measurement.getSamplesByGeometryName(source));
    if (!found.second) {
        OV_CARPAINT_LOG(warning) << L"Could not find source sample to create virtual target sample from";
        return nullptr;
    }
    m::BidirectionalGeometry::Vector3 light(0.0, 0.0, 0.0), view(0.0, 0.0, 0.0);
    // The names asked for here always convert; the result is not needed.
    (void)m::BidirectionalGeometry::convertThetaAspecularStringToCartesian(target, light, view);
    // The geometry is set whenever the sample is, because asImageReflectanceSample fills both or
    // neither; testing found.second above is therefore enough.
    const m::BidirectionalImageGeometry& geometry = *found.first;
    // Pixel size, physical size and illumination come from the source, so the texture keeps its
    // scale; only the directions and the name change.
    const auto targetGeometry = m::BidirectionalImageGeometry::fromCartesianCoordinates(
        geometry.getSizePixel(), geometry.getSizeMM(), light, view, target, geometry.getIllumination());
    return m::ReflectanceSample::fromReflectanceFactor(found.second->getValueAsReflectanceFactor(),
                                                       found.second->getColorSpecification(), targetGeometry)
        .get();
}

// Returns both pointers or an empty pair, which lets callers test the second one alone. A null
// sample, one that is not a reflectance sample and one without an image geometry all give the
// empty pair.
ImageReflectanceSample asImageReflectanceSample(const std::shared_ptr<const m::Sample>& sample) {
    auto reflectance = std::dynamic_pointer_cast<const m::ReflectanceSample>(sample);
    if (!reflectance) return {};
    auto geometry = sharedImageGeometry(reflectance->getGeometry());
    if (!geometry) return {};
    return {std::move(geometry), std::move(reflectance)};
}

// The first match in list order wins, so with several image samples of one geometry the order
// decides which is used. An empty list gives an empty pair.
ImageReflectanceSample findImageReflectanceSample(
    const std::vector<ov::not_null<std::shared_ptr<const m::Sample>>>& samples) {
    for (const auto& sample : samples) {
        ImageReflectanceSample found = asImageReflectanceSample(sample.get());
        if (found.second) return found;
    }
    return {};
}

// Gives null for a geometry of another kind, and asImageReflectanceSample relies on that to reject
// non-image samples.
std::shared_ptr<const m::BidirectionalImageGeometry> sharedImageGeometry(const m::Geometry& geometry) {
    return m::sharedGeometryCast<m::BidirectionalImageGeometry>(geometry);
}

#undef OV_CARPAINT_LOG

}  // namespace KORVELT::fitting::carpaint::v2

/*
 * Splits a measurement that holds several samples of one geometry into one measurement per such
 * sample, and finds the wavelengths a set of samples has in common. Splitting groups the samples
 * by geometry, and at most one group may hold more than one sample.
 */
#include "libs/measurement/data/measurement_splitting.h"

#include <algorithm>
#include <stdexcept>

#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

std::vector<ov::not_null<std::shared_ptr<const Measurement>>> splitMeasurementWithMultipleDominantColors(
    ov::not_null<std::shared_ptr<const Measurement>> measurement) {
    // Fewer than two samples leave nothing to split, and the same object is returned, not a copy.
    if (measurement->getNumSamples() < 2) return {measurement};

    std::vector<Measurement::SampleList> groups;
    for (const auto& sample : measurement->getSamples()) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Measurement::SampleList& g) {
            return g.front()->getGeometry().isSameGeometry(sample->getGeometry());
        });
        if (group == groups.end())
            groups.push_back({sample});
        else
            group->push_back(sample);
    }
    // Brings the group to split to the front, where the loop below expects it. Geometries A, B, B,
    // C give the groups B B, A, C and so two measurements: B1 A C and B2 A C.
    std::stable_partition(groups.begin(), groups.end(), [](const Measurement::SampleList& g) { return g.size() >= 2; });
    const auto ambiguous = std::count_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() >= 2; });
    if (ambiguous > 1)
        throw std::runtime_error("cannot split into multiple dominant colors: the sample geometry to split is ambiguous.");
    if (ambiguous == 0) return {measurement};

    std::vector<ov::not_null<std::shared_ptr<const Measurement>>> result;
    for (const auto& colorSample : groups.front()) {
        // The clone keeps the identifier, time and instrument, so the results differ only in the
        // color sample and, where that has an explicit name, in their own name.
        const ov::not_null<std::shared_ptr<Measurement>> copy = measurement->clone();
        if (colorSample->hasExplicitName()) copy->setName(measurement->getName() + L" " + colorSample->getName());
        copy->clearSamples();
        copy->addSample(colorSample);
        for (auto group = groups.begin() + 1; group != groups.end(); ++group) copy->addSample(group->front());
        result.push_back(ov::not_null<std::shared_ptr<const Measurement>>(copy.get()));
    }
    return result;
}

std::optional<Eigen::VectorXf> getCommonWavelengths(const std::vector<ov::not_null<std::shared_ptr<const Sample>>>& samples,
                                                    bool) {
    // Stays empty when no sample has wavelengths; samples without them are skipped. The qualified
    // call is needed because this function hides the one in ov.
    std::optional<Eigen::VectorXf> common;
    for (const auto& sample : samples) {
        const std::optional<Eigen::VectorXf> wavelengths = sample->getWavelengths();
        if (!wavelengths) continue;
        if (!common)
            common = *wavelengths;
        else
            common = ov::getCommonWavelengths(*common, *wavelengths);
    }
    return common;
}

}  // namespace ov::measurement

/*
 * Drops samples from a measurement in place, by the angle to the mirror direction or by the
 * geometries a device offers. Both public functions only supply a predicate; one shared helper
 * collects the survivors in their old order, swaps the list and returns the number removed. A
 * sample whose geometry is of a kind the predicate does not handle is removed, not kept.
 */
#include "processing/fitting/measurement_sample_filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/image_geometry.h"

namespace KORVELT::fitting {
namespace {

namespace m = ov::measurement;

// Replaces the sample list only when something goes, so an untouched measurement keeps its
// list object as it was.
template <class Keep>
std::size_t filterSamples(m::Measurement& measurement, Keep&& keep) {
    m::Measurement::SampleList kept;
    for (const auto& sample : measurement.getSamples())
        if (keep(*sample)) kept.push_back(sample);
    // Counted before the swap below, while the measurement still holds the full list.
    const std::size_t removed = measurement.getSamples().size() - kept.size();
    if (removed > 0) {
        measurement.clearSamples();
        measurement.addSamples(kept);
    }
    return removed;
}

// Both the sample's geometry and the device's must be of Kind, so an image geometry does not match
// a spot geometry that happens to share its name.
template <class Kind>
bool hasNamedGeometryOfKind(const std::vector<m::DeviceDescription::GeometryPtr>& geometries, const m::Geometry& geometry) {
    if (!dynamic_cast<const Kind*>(&geometry)) return false;
    const std::wstring name = geometry.getName();
    return std::any_of(geometries.begin(), geometries.end(), [&](const auto& candidate) {
        return dynamic_cast<const Kind*>(candidate.get().get()) && candidate->getName() == name;
    });
}

}  // namespace

std::size_t removeHighlightSamples(m::Measurement& measurement, double minAspecularAngle) {
    // Angles come back from the stored directions with round-off (a nominal -10 degrees reads
    // -10.000000000000002), so a sample at the limit is only kept clearly beyond it.
    constexpr double roundOff = 1e-6;
    return filterSamples(measurement, [&](const m::Sample& sample) {
        const auto* bidirectional = dynamic_cast<const m::BidirectionalGeometry*>(&sample.getGeometry());
        if (!bidirectional) return false;
        const auto coordinates =
            bidirectional->getThetaAspecularCoordinates(m::BidirectionalGeometry::ThetaAspecularConvention::SignedTheta);
        // The sign is dropped, so both sides of the mirror direction are cut alike: with a limit
        // of 15, samples at -15 and 10 go and those at -20 and 25 stay.
        return std::fabs(coordinates.aspecular) > minAspecularAngle + roundOff;
    });
}

std::size_t keepSamplesOfDevice(m::Measurement& measurement, const m::FixedGeometryDeviceDescription& device) {
    // Fetched once and captured by reference for the whole pass; a device without geometries
    // matches nothing, so every sample is removed.
    const std::vector<m::DeviceDescription::GeometryPtr> geometries = device.getGeometries();
    return filterSamples(measurement, [&](const m::Sample& sample) {
        const m::Geometry& geometry = sample.getGeometry();
        return hasNamedGeometryOfKind<m::ImageGeometry>(geometries, geometry) ||
               hasNamedGeometryOfKind<m::BidirectionalSpotGeometry>(geometries, geometry);
    });
}

}  // namespace KORVELT::fitting

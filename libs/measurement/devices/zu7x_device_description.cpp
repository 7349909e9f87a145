/*
 * Builds the fixed set of measurement geometries for one instrument line and answers lookups
 * against it. The constructor crosses the aperture tables with two illuminations and stores the
 * result through setGeometries(). The getOrCreate methods search that list first and, on a miss,
 * build an equivalent geometry that they return without storing, so two misses give two separate
 * objects. emplaceGeometry() is the way to extend the list: it sorts a geometry by its runtime
 * type and passes it to the matching typed overload.
 */
#include "libs/measurement/devices/zu7x_device_description.h"

#include <array>
#include <stdexcept>

#include "libs/color/spectrum.h"
#include "libs/measurement/devices/detail/family_support.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace ov::measurement {
namespace {

// kDiameters (millimetres) and kNames are parallel: one index names one aperture, so index 2 is
// 10.0 and MAV. Insert, remove or reorder entries in both together.
constexpr std::array<double, 5> kDiameters = {3.5, 6.0, 10.0, 17.0, 25.0};
constexpr std::array<const wchar_t*, 5> kNames = {L"XSAV", L"SAV", L"MAV", L"LAV", L"XLAV"};
// Each value must be the same literal as in kDiameters, because the constructor matches the two
// tables with an exact std::find. The 3.5 mm aperture is absent, so it gets no transmission
// geometries.
constexpr std::array<double, 4> kTransmissionDiameters = {6.0, 10.0, 17.0, 25.0};

// Compares through sameDiameter() instead of ==, since d comes from a caller and need not equal
// the table's literal bit for bit.
template <std::size_t N>
bool inTable(const std::array<double, N>& table, double d) {
    for (double t : table)
        if (devices_detail::sameDiameter(t, d)) return true;
    return false;
}

SphereDeviceDescription::AperturePtr discFor(double d) {
    return devices_detail::discOfDiameter(d, devices_detail::nameOfDiameter(kDiameters, kNames, d));
}

[[noreturn]] void throwUnsupported(double d) {
    throw std::invalid_argument(devices_detail::formatMM(d) + " mm is not among the supported apertures");
}

using devices_detail::illumination;

}  // namespace

Zu7xDeviceDescription::Zu7xDeviceDescription(const std::wstring& model, const std::wstring& serialNumber)
    : SphereDeviceDescription(L"Orvane", model, serialNumber) {
    std::vector<GeometryPtr> list;
    // Three geometries per aperture and illumination give 5 x 2 x 3 = 30 entries, and the two
    // transmission kinds add 4 x 2 x 2 = 16, so the list holds 46.
    for (std::size_t a = 0; a < kDiameters.size(); ++a) {
        const AperturePtr aperture = devices_detail::discOfDiameter(kDiameters[a], kNames[a]);
        const bool transmission = std::find(kTransmissionDiameters.begin(), kTransmissionDiameters.end(), kDiameters[a]) !=
                                  kTransmissionDiameters.end();
        for (auto i : {StandardIlluminationBase::M0_Incandescent, StandardIlluminationBase::M2_UVExcluded}) {
            list.push_back(std::shared_ptr<const Geometry>(createD8Spex(aperture, illumination(i)).get()));
            list.push_back(std::shared_ptr<const Geometry>(createD8Spin(aperture, illumination(i)).get()));
            if (transmission) {
                list.push_back(std::shared_ptr<const Geometry>(createT0(aperture, illumination(i)).get()));
                list.push_back(std::shared_ptr<const Geometry>(createDirectTransmissionGeometry(aperture, illumination(i)).get()));
            }
            list.push_back(std::shared_ptr<const Geometry>(
                GlossGeometry::fromGlossAngle(60.0, aperture, std::wstring(), illumination(i)).get()));
        }
    }
    setGeometries(std::move(list));
    setSphereRadiusMM(75.0);
    setSphereOpeningRadiusMM(18.8);
    // Must follow setGeometries(): the lookup then finds the listed 3.5 mm M0 entry, and the
    // preview is that same object. Run earlier, it would miss and create a separate one.
    setPreviewGeometry(getOrCreateSpexGeometry(3.5, illumination(StandardIlluminationBase::M0_Incandescent)).get());
}

// Sets no geometry list, radii or preview of its own; only the base class sees the key.
Zu7xDeviceDescription::Zu7xDeviceDescription(const serialization::UnarchivingKey& key) : SphereDeviceDescription(key) {}

// Forty samples from 360 to 750 with both ends counted lie 390 / 39 = 10 nm apart.
Eigen::VectorXf Zu7xDeviceDescription::getWavelengths() { return ov::getRegularWavelengths(360.0f, 750.0f, ov::SampleCount{40}); }

std::shared_ptr<const geometry::Aperture> Zu7xDeviceDescription::createDefaultAperture(const std::wstring& name) const {
    return devices_detail::discNamed(kDiameters, kNames, name);
}

// The first cast that succeeds decides the overload. Each result is wrapped in its concrete
// not_null type on purpose: passing the plain geometry on would select this method again and
// recurse without end. A type that matches none of the three throws.
DeviceDescription::GeometryPtr Zu7xDeviceDescription::emplaceGeometry(GeometryPtr geometry) {
    if (auto gloss = std::dynamic_pointer_cast<const GlossGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const GlossGeometry>>(gloss)).get());
    if (auto sphere = std::dynamic_pointer_cast<const SphereGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(emplaceGeometry(ov::not_null<std::shared_ptr<const SphereGeometry>>(sphere)).get());
    if (auto direct = std::dynamic_pointer_cast<const BidirectionalSpotGeometry>(geometry.get()))
        return std::shared_ptr<const Geometry>(
            emplaceGeometry(ov::not_null<std::shared_ptr<const BidirectionalSpotGeometry>>(direct)).get());
    throw std::runtime_error("invalid geometry type");
}

ov::not_null<std::shared_ptr<const GlossGeometry>> Zu7xDeviceDescription::emplaceGeometry(
    ov::not_null<std::shared_ptr<const GlossGeometry>> geometry) {
    // emplaceUnique() works on the Geometry base type, so its result is cast back to the gloss
    // type the caller expects.
    return devices_detail::sharedCast<GlossGeometry>(*emplaceUnique(std::shared_ptr<const Geometry>(geometry.get())));
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu7xDeviceDescription::getOrCreateSpexGeometry(
    double d, StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    // The list is searched before the diameter is checked, so a geometry added later with an
    // unlisted diameter can still be found. Only a miss has to pass the table check, which throws
    // std::invalid_argument before any disc is made.
    if (auto found = devices_detail::findSpot<SphereGeometry>(getGeometries(), d, [&](const SphereGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted) && g.isSpecularExcluded();
        }))
        return std::shared_ptr<const SpotGeometry>(found);
    if (!inTable(kDiameters, d)) throwUnsupported(d);
    return std::shared_ptr<const SpotGeometry>(createD8Spex(discFor(d), wanted).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu7xDeviceDescription::getOrCreateSpinGeometry(
    double d, StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    if (auto found = devices_detail::findSpot<SphereGeometry>(getGeometries(), d, [&](const SphereGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted) && g.isSpecularIncluded();
        }))
        return std::shared_ptr<const SpotGeometry>(found);
    if (!inTable(kDiameters, d)) throwUnsupported(d);
    return std::shared_ptr<const SpotGeometry>(createD8Spin(discFor(d), wanted).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu7xDeviceDescription::getOrCreateTotalTransmissionGeometry(
    double d, StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    if (auto found = devices_detail::findSpot<SphereGeometry>(getGeometries(), d, [&](const SphereGeometry& g) {
            return isEqualIllumination(g.getIllumination(), wanted) && g.isForTransmission();
        }))
        return std::shared_ptr<const SpotGeometry>(found);
    // Checks the narrower transmission table: a miss at 3.5 mm throws here, although the same
    // diameter is accepted for d/8 reflectance.
    if (!inTable(kTransmissionDiameters, d)) throwUnsupported(d);
    return std::shared_ptr<const SpotGeometry>(createT0(discFor(d), wanted).get());
}

ov::not_null<std::shared_ptr<const SpotGeometry>> Zu7xDeviceDescription::getOrCreateDirectTransmissionGeometry(
    double d, StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    if (auto found = devices_detail::findSpot<BidirectionalSpotGeometry>(
            getGeometries(), d, [&](const BidirectionalSpotGeometry& g) { return isEqualIllumination(g.getIllumination(), wanted); }))
        return std::shared_ptr<const SpotGeometry>(found);
    return std::shared_ptr<const SpotGeometry>(createDirectTransmissionGeometry(discFor(d), wanted).get());
}

ov::not_null<std::shared_ptr<const GlossGeometry>> Zu7xDeviceDescription::getOrCreateGlossGeometry(
    double d, StandardIllumination illumination) const {
    const Illumination wanted(illumination);
    if (auto found = devices_detail::findSpot<GlossGeometry>(
            getGeometries(), d, [&](const GlossGeometry& g) { return isEqualIllumination(g.getIllumination(), wanted); }))
        return found;
    return std::shared_ptr<const GlossGeometry>(GlossGeometry::fromGlossAngle(60.0, discFor(d), std::wstring(), wanted).get());
}

}  // namespace ov::measurement

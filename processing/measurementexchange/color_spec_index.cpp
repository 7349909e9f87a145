/*
 * Turns the colour specs of a parsed CxF3 document into maps keyed by colour spec identifier, from
 * which the getters answer without going back to the document. Each spec goes through
 * addColorSpecification, which stores the wavelength grid first, then the instrument, then the
 * geometry or a refusal; a step that fails ends the spec but keeps what was stored before it. The
 * helpers report trouble in two ways: a null result is logged and skipped, while a thrown Refusal
 * is kept so that getGeometry can repeat its text later. Instruments are shared pointers that
 * several identifiers may hold, so geometries of several specs can gather on one instrument.
 */
#include "processing/measurementexchange/color_spec_index.h"

#include <cmath>
#include <stdexcept>
#include <system_error>

#include <Eigen/Core>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

namespace {

namespace m = ov::measurement;

using AperturePointer = std::shared_ptr<const m::geometry::Aperture>;
using NewGeometry = std::shared_ptr<m::Geometry>;

void warn(const std::wstring& text) { BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << text; }

std::wstring inQuotes(const std::wstring& id) { return L"\"" + id + L"\""; }

const std::wstring& forColorSpec() {
    static const std::wstring text = L" for color specification ";
    return text;
}

// Message texts carry the identifier in Latin-1, "?" for whatever it cannot hold.
std::string quotedLatin1(const std::wstring& id) { return "\"" + ov::wstring_to_latin1_strict(id) + "\""; }

// Tries the known instruments by model and serial number first and falls back to a generic one,
// which also takes the manufacturer and the geometry choice. The caller still has to check the
// result for null.
InstrumentPointer identifyDevice(const cc::Device& device, int geometryChoice) {
    if (auto known = identifyInstrument(device.get_Model(), device.get_SerialNumber(), std::nullopt)) return known;
    return createGenericInstrument(device.get_Manufacturer(), device.get_Model(), device.get_SerialNumber(),
                                   geometryChoice);
}

// A value that reads but describes no geometry: the colour spec's measurements are refused with
// this text, the rest of the file reads.
struct Refusal {
    // Points at a string literal, so it outlives the throw; the index copies it into a std::string
    // when it records the refusal.
    const char* message;
};

constexpr Refusal kBadAperture{"CxF3 aperture diameter out of range"};
constexpr Refusal kBadAngle{"CxF3 geometry angle out of range"};

// Non-finite angles would give directions, and through them every value of the sample, of NaN.
template <class... Angles>
void requireFinite(Angles... angles) {
    // The fold stops at the first angle that is NaN or infinite; one is enough to refuse the whole
    // colour spec.
    if (!(std::isfinite(angles) && ...)) throw kBadAngle;
}

// Has three outcomes: a usable number gives a disc aperture, text that is no number gives null so
// that the caller can try other sources, and a number that cannot be a diameter throws and ends
// the search.
AperturePointer parseApertureDiameter(const std::wstring& text) {
    double diameter = 0.0;
    const auto parsed = ov::from_string(text, diameter);
    if (parsed.ec == std::errc{}) {
        // The finite test is needed beside the comparison, because NaN <= 0.0 is false and would
        // pass.
        if (!std::isfinite(diameter) || diameter <= 0.0) throw kBadAperture;
        // Half the diameter is handed over, so 8 becomes 4.0. The original text is kept as the
        // name when the number did not use all of it; a plain number gets an empty name.
        return std::make_shared<m::geometry::DiscAperture>(diameter * 0.5, parsed.complete ? std::wstring() : text);
    }
    // An empty text means that the colour spec named no aperture, which is not worth a log entry.
    if (!text.empty()) {
        BOOST_LOG_SEV(logger(), utils::logSeverity(1))
            << L"Cannot interpret \"" << ov::latin1_to_wstring(ov::wstring_to_latin1_strict(text))
            << L"\" as aperture diameter";
    }
    return nullptr;
}

// Gives an aperture only when there is no choice to make: null for an instrument without
// geometries, and null as soon as one geometry differs from the first.
AperturePointer commonAperture(const std::vector<m::DeviceDescription::GeometryPtr>& geometries) {
    if (geometries.empty()) return nullptr;
    const m::Geometry::AperturePtr first = geometries.front()->getAperture();
    for (const auto& geometry : geometries)
        if (!geometry->getAperture()->isSameAperture(*first)) return nullptr;
    return first.get();
}

// The order matters: an aperture the instrument already has under this name comes before a newly
// made disc, then the instrument's default for the name, and last the one all its geometries
// share. A diameter such as "0" throws in the second step, so it is not replaced by a default.
AperturePointer resolveAperture(const m::FixedGeometryDeviceDescription& instrument, const std::wstring& name) {
    // Folds case for ASCII letters only, so names that differ in the case of other letters do not
    // match.
    const auto upper = [](char16_t c) { return ov::ascii_upper(c); };
    for (const auto& geometry : instrument.getGeometries()) {
        const m::Geometry::AperturePtr aperture = geometry->getAperture();
        if (ov::utf16_equal(aperture->getName(), name, upper)) return aperture.get();
    }
    if (auto parsed = parseApertureDiameter(name)) return parsed;
    if (auto byDefault = instrument.createDefaultAperture(name)) return byDefault;
    return commonAperture(instrument.getGeometries());
}

// The illumination is left unset here because addColorSpecification sets it on the finished
// geometry. The measurement type matters for sphere value 3 alone.
NewGeometry createSphereGeometry(int sphereValue, const m::Geometry::AperturePtr& aperture, int measurementType) {
    const m::StandardIllumination unset;
    switch (sphereValue) {
    case 1:
        return m::SphereDeviceDescription::createD8Spin(aperture, unset).get();
    case 2:
        return m::SphereDeviceDescription::createD8Spex(aperture, unset).get();
    case 3:
        // Type 2 is directional transmittance: straight through the sample.
        if (measurementType == 2) return m::SphereDeviceDescription::createDirectTransmissionGeometry(aperture, unset).get();
        return m::SphereDeviceDescription::createT0(aperture, unset).get();
    default:
        warn(L"unknown sphere geometry type.");
        return nullptr;
    }
}

NewGeometry createSingleAngleGeometry(const cc::SingleAngle& angle, const m::Geometry::AperturePtr& aperture) {
    const m::StandardIllumination unset;
    switch (angle.getenum_SingleAngleConfiguration()) {
    case 1:
        requireFinite(angle.get_IlluminationAngle(), angle.get_MeasurementAngle());
        return m::AnnularSpotGeometry::fromAngles(angle.get_IlluminationAngle(), angle.get_MeasurementAngle(), aperture,
                                                  L"", unset)
            .get();
    case 2:
        requireFinite(angle.get_IlluminationAngle(), angle.get_MeasurementAngle());
        // The measurement direction comes first here, the reverse of fromAngles above:
        // illumination 45 and measurement 0 are passed as 0, 0, 45, 0.
        return m::BidirectionalSpotGeometry::fromPolarCoordinates(angle.get_MeasurementAngle(), 0,
                                                                  angle.get_IlluminationAngle(), 0, aperture, L"", unset)
            .get();
    default:
        warn(L"unknown single angle geometry type.");
        return nullptr;
    }
}

// One colour spec describes one geometry: the first angle of the first group that has one.
NewGeometry createMultiAngleGeometry(const cc::MultiAngle& multiAngle, const m::Geometry::AperturePtr& aperture) {
    for (std::size_t i = 0; i < multiAngle.size_inner_MultiAngleType(); ++i) {
        const cc::inner_MultiAngleType& group = multiAngle.get_inner_MultiAngleType(i);
        // An empty group is passed over, as index 0 would not exist in it.
        if (group.size_BRDFAngle() == 0) continue;
        const cc::BRDFAngle& angle = group.get_BRDFAngle(0);
        m::BidirectionalGeometry::ThetaAspecular coordinates;
        coordinates.theta = angle.get_IlluminationAngle();
        coordinates.aspecular = angle.get_Aspecular();
        requireFinite(coordinates.theta, coordinates.aspecular);
        // The azimuth is optional; without it the coordinates keep their initial state, so it is
        // checked apart from the other two angles.
        if (angle.isset_Azimuth()) {
            requireFinite(angle.get_Azimuth());
            coordinates.azimuth = angle.get_Azimuth();
        }
        return m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates(coordinates, aperture, angle.get_Notation(),
                                                                           m::StandardIllumination())
            .get();
    }
    warn(L"no suitable multi angle geometry found.");
    return nullptr;
}

// Takes the first source that says something: the explicit illumination, then polarization, then
// the filter. A polarization flag that is set to false does not count, and the filter is looked at
// next.
m::StandardIllumination illuminationOf(const cc::Device& device) {
    using Base = m::StandardIlluminationBase;
    m::StandardIllumination illumination;
    const int value = device.getenum_DeviceIllumination();
    if (value >= 1 && value <= 8) {
        // The document counts from 1 and the enumeration from 0, so 1 becomes 0 and 8 becomes 7.
        // This relies on both listing the conditions in the same order.
        illumination.assign(static_cast<Base::value_type>(value - 1));
    } else if (device.isset_DevicePolarization() && device.get_DevicePolarization()) {
        illumination.assign(Base::M3_Polarized);
    } else if (device.isset_DeviceFilter()) {
        switch (device.getenum_DeviceFilter()) {
        case 1: illumination.assign(Base::M0_Incandescent); break;
        case 2: illumination.assign(Base::M2_UVExcluded); break;
        case 3: illumination.assign(Base::M1_Daylight); break;
        case 4:
        case 5: illumination.assign(Base::Custom); break;
        default: break;
        }
    }
    return illumination;
}

}  // namespace

ColorSpecificationIndex::ColorSpecificationIndex(const cc::CxF& document) {
    // A document without colour specs gives an empty index, and each getter then throws for
    // whatever identifier it is asked.
    if (!document.isset_Resources() || !document.get_Resources().isset_ColorSpecificationCollection()) return;
    const cc::ColorSpecificationCollection& collection = document.get_Resources().get_ColorSpecificationCollection();
    for (std::size_t i = 0; i < collection.size_ColorSpecification(); ++i)
        addColorSpecification(collection.get_ColorSpecification(i));
}

void ColorSpecificationIndex::addColorSpecification(const cc::ColorSpecification& spec) {
    const std::wstring& id = spec.get_Id();
    const cc::MeasurementSpec& ms = spec.get_MeasurementSpec();
    // The grid counts even when nothing else of this colour spec can be used; the first one stays.
    if (ms.isset_WavelengthRange())
        wavelengthRanges.try_emplace(id, ms.get_WavelengthRange().get_StartWL(), ms.get_WavelengthRange().get_Increment());

    if (!ms.isset_Device()) {
        warn(L"No device" + forColorSpec() + inQuotes(id));
        return;
    }
    const cc::Device& device = ms.get_Device();
    const int geometryChoice = ms.get_GeometryChoice().getchosen();
    // Looking among the instruments already kept comes first, so that specs of one device share a
    // single instrument instead of each making its own.
    InstrumentPointer instrument = findKnownInstrument(device);
    if (!instrument) instrument = identifyDevice(device, geometryChoice);
    if (!instrument) {
        warn(L"Failed to identify instrument" + forColorSpec() + inQuotes(id));
        return;
    }
    // Instruments are shared between identifiers: this shows on all of them.
    if (ms.isset_CalibrationStandard()) instrument->setCalibrationStandard(ms.get_CalibrationStandard());
    // Stored before the aperture and geometry are worked out, so getInstrument answers even for a
    // spec whose geometry fails. A repeated identifier takes the later instrument, unlike the
    // wavelength grid.
    instruments.insert_or_assign(id, instrument);

    NewGeometry geometry;
    try {
        const AperturePointer aperture =
            resolveAperture(*instrument, ms.isset_Aperture() ? ms.get_Aperture() : std::wstring());
        if (!aperture) {
            warn(L"Failed to identify the aperture" + forColorSpec() + inQuotes(id));
            return;
        }
        const cc::GeometryChoice& choice = ms.get_GeometryChoice();
        switch (geometryChoice) {
        case 1:
            geometry = createSphereGeometry(choice.getenum_SphereGeometry(), aperture, ms.getenum_MeasurementType());
            break;
        case 2:
            geometry = createSingleAngleGeometry(choice.get_SingleAngle(), aperture);
            break;
        case 4:
            geometry = createMultiAngleGeometry(choice.get_MultiAngle(), aperture);
            break;
        // Leaves the geometry null, so the general message below is logged as well, this time with
        // the identifier.
        default:
            warn(L"unknown geometry type.");
            break;
        }
    } catch (const Refusal& refusal) {
        // Checked before the geometry; the last colour spec of an identifier wins, as for geometries.
        warn(ov::latin1_to_wstring(refusal.message) + forColorSpec() + inQuotes(id));
        refusals.insert_or_assign(id, refusal.message);
        return;
    }
    if (!geometry) {
        warn(L"Failed to identify geometry" + forColorSpec() + inQuotes(id));
        return;
    }

    // With the device's illumination the geometry differs from the instrument's unlit ones,
    // so a lit spec adds a geometry of its own.
    geometry->setIllumination(illuminationOf(device));
    // The instrument may hand back another object than the one passed in, so the index keeps what
    // emplaceGeometry returns.
    const m::DeviceDescription::GeometryPtr kept = instrument->emplaceGeometry(geometry);
    if (auto spot = m::sharedGeometryCast<m::SpotGeometry>(*kept)) {
        geometries.insert_or_assign(id, std::move(spot));
        // getGeometry looks at refusals first, so one left by an earlier spec with this identifier
        // would hide the geometry just stored.
        refusals.erase(id);
    } else {
        warn(L"Identified geometry" + forColorSpec() + inQuotes(id) + L" is not a single spot geometry");
    }
}

// A text the device leaves out is not compared: a device that gives only a model matches the first
// instrument of that model, whatever its serial number.
InstrumentPointer ColorSpecificationIndex::findKnownInstrument(const cc::Device& device) const {
    for (const auto& [id, instrument] : instruments) {
        if (device.isset_Manufacturer() && instrument->getManufacturer() != device.get_Manufacturer()) continue;
        if (device.isset_Model() && instrument->getModel() != device.get_Model()) continue;
        if (device.isset_SerialNumber() && instrument->getSerialNumber() != device.get_SerialNumber()) continue;
        return instrument;
    }
    return nullptr;
}

ov::not_null<InstrumentPointer> ColorSpecificationIndex::getInstrument(const std::wstring& identifier) const {
    const auto found = instruments.find(identifier);
    if (found == instruments.end()) throw std::runtime_error("No instrument for " + quotedLatin1(identifier));
    // Cannot be null, because addColorSpecification stores an instrument only after checking it.
    return found->second;
}

ov::not_null<ColorSpecificationIndex::GeometryPointer> ColorSpecificationIndex::getGeometry(
    const std::wstring& identifier) const {
    // Comes before the lookup because an earlier spec with the same identifier may have left a
    // geometry that the later, refused spec replaces.
    if (const auto refused = refusals.find(identifier); refused != refusals.end())
        throw std::runtime_error(refused->second);
    const auto found = geometries.find(identifier);
    if (found == geometries.end()) throw std::runtime_error("No geometry for " + quotedLatin1(identifier));
    return found->second;
}

ov::Spectrum ColorSpecificationIndex::getSpectrum(const std::wstring& identifier, const std::vector<float>& values) const {
    const auto found = wavelengthRanges.find(identifier);
    if (found == wavelengthRanges.end())
        throw std::runtime_error("No wavelength range information for " + quotedLatin1(identifier));
    const auto [startWL, increment] = found->second;
    const std::size_t n = values.size();
    // The last wavelength follows from the count: start 400, step 10 and 31 values give 400 + 10 *
    // 30 = 700. The count becomes a double before 1 is taken off, so zero values give -1 and no
    // unsigned wrap.
    const double last = static_cast<double>(startWL) + static_cast<double>(increment) * (static_cast<double>(n) - 1.0);
    Eigen::VectorXf wavelengths =
        ov::getRegularWavelengths(static_cast<float>(startWL), static_cast<float>(last), ov::SampleCount{n});
    // One value, or a step of 0 or less, gives no grid: a sample would not match its values.
    if (static_cast<std::size_t>(wavelengths.size()) != n)
        throw std::runtime_error("Invalid wavelength range for " + quotedLatin1(identifier));
    // The map views the caller's vector without copying it; value i belongs to wavelength i, which
    // the size check above makes sure of.
    return ov::Spectrum(wavelengths, Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(n)));
}

}  // namespace KORVELT::cxf

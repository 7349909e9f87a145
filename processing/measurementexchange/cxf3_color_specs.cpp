/*
 * Finds the colour spec that a sample refers to in a CxF3 document, or builds it when its id is
 * new. ensureColorSpecification drives the work: it derives the id, searches the collection, and
 * on a miss appends a spec that the write helpers fill in place through one shared MeasurementSpec
 * reference. The helpers translate devices, geometries and illuminations into the document model's
 * numbered enumerations and choices, where 0 means unset. Cases they cannot translate end in an
 * exception, which passes through ensureColorSpecification to its caller.
 */
#include "processing/measurementexchange/cxf3_color_specs.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <Eigen/Core>

#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"
#include "processing/measurementexchange/detail/wavelength_fields.h"

namespace KORVELT::cxf {

namespace {

namespace m = ov::measurement;

constexpr int kDeviceClassSpot = 1;

// Limited to ASCII by explicit ranges, so the result does not depend on the locale: "é" counts as
// neither letter nor digit.
bool isAsciiLetterOrDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Radians to degrees, with whole turns removed. fmod keeps the sign of its first argument, so
// results lie strictly between -360 and 360: -π/4 gives about -45, not 315, and 5π/2 gives about
// 90.
double degrees(double radians) { return std::fmod(radians * 180.0 / 3.141592653589793, 360.0); }

void writeDevice(cc::MeasurementSpec& ms, const m::DeviceDescription& instrument) {
    cc::Device& device = ms.get_Device();
    throwOnCxFError(device.set_Manufacturer(instrument.getManufacturer()));
    throwOnCxFError(device.set_Model(instrument.getModel()));
    throwOnCxFError(device.set_SerialNumber(instrument.getSerialNumber()));
    if (!device.setenum_DeviceClass(kDeviceClassSpot)) throw std::runtime_error("failed to set device class to spot");
    // An empty standard leaves the optional element unset instead of writing an empty text.
    if (!instrument.getCalibrationStandard().empty())
        throwOnCxFError(ms.set_CalibrationStandard(instrument.getCalibrationStandard()));
}

// Gives the model's SphereGeometry number: 1 specular included, 2 specular excluded, 3
// transmission. Transmission is tested first, so the specular setting has no influence there.
int sphereCode(const m::Geometry& geometry) {
    if (const auto sphere = m::sharedGeometryCast<m::SphereGeometry>(geometry)) {
        if (sphere->isForTransmission()) return 3;
        return sphere->isSpecularIncluded() ? 1 : 2;
    }
    // Direct transmission straight through the sample, measured in the sphere's port.
    if (const auto spot = m::sharedGeometryCast<m::BidirectionalSpotGeometry>(geometry))
        if (spot->isForTransmission() && spot->isParallel()) return 3;
    // Also reached by a bidirectional spot that is not for transmission or not parallel.
    throw std::runtime_error("unsupported sphere geometry");
}

// Fills the nested elements from the inside out as local values and attaches them in the last
// statement. The geometry choice therefore stays untouched when an earlier setter throws.
void writeMultiAngle(cc::MeasurementSpec& ms, const m::Geometry& geometry) {
    const auto spot = m::sharedGeometryCast<m::BidirectionalSpotGeometry>(geometry);
    if (!spot) throw std::runtime_error("non bidirectional geometries are not supported for multi angle devices");
    const auto coordinates = spot->getThetaAspecularCoordinates(m::BidirectionalGeometry::ThetaAspecularConvention::SignedTheta);
    cc::BRDFAngle angle;
    throwOnCxFError(angle.set_Notation(geometry.getName()));
    throwOnCxFError(angle.set_IlluminationAngle(coordinates.theta));
    throwOnCxFError(angle.set_Aspecular(coordinates.aspecular));
    // Azimuth is optional in the model and is written when the coordinates hold one.
    if (coordinates.azimuth) throwOnCxFError(angle.set_Azimuth(*coordinates.azimuth));
    cc::inner_MultiAngleType group;
    throwOnCxFError(group.assign_BRDFAngle(angle));
    cc::MultiAngle multiAngle;
    throwOnCxFError(multiAngle.assign_inner_MultiAngleType(group));
    throwOnCxFError(ms.get_GeometryChoice().assign_MultiAngle(multiAngle));
}

void writeSingleAngle(cc::MeasurementSpec& ms, int configuration, double illuminationAngle, double measurementAngle) {
    // The writable getter already selects the SingleAngle alternative and discards any other
    // geometry chosen before, so the choice is made even if a setter below throws.
    cc::SingleAngle& angle = ms.get_GeometryChoice().get_SingleAngle();
    if (!angle.setenum_SingleAngleConfiguration(configuration))
        throw std::runtime_error("failed to set single device angle configuration");
    throwOnCxFError(angle.set_IlluminationAngle(illuminationAngle));
    throwOnCxFError(angle.set_MeasurementAngle(measurementAngle));
}

// The device kind is tested before the geometry kind, because multi-angle and sphere devices can
// have bidirectional spots too, which the third branch would otherwise write as a single angle. A
// geometry that matches no branch leaves the choice unset without an error.
void writeGeometry(cc::MeasurementSpec& ms, const m::DeviceDescription& instrument, const m::Geometry& geometry) {
    if (dynamic_cast<const m::MultiAngleDeviceDescription*>(&instrument)) {
        writeMultiAngle(ms, geometry);
    } else if (dynamic_cast<const m::SphereDeviceDescription*>(&instrument)) {
        if (!ms.get_GeometryChoice().setenum_SphereGeometry(sphereCode(geometry)))
            throw std::runtime_error("failed to set sphere geometry choice");
    } else if (const auto spot = m::sharedGeometryCast<m::BidirectionalSpotGeometry>(geometry)) {
        if (!spot->isCoplanar())
            throw std::runtime_error("non-coplanar bidirectional geometries are not supported for single angle devices");
        const auto polar = spot->getPolarCoordinates();
        // Configuration 2 stands for angles in one plane. Element 2 of the polar coordinates is
        // the illumination angle and element 0 the measurement angle, both in radians: π/4 and 0
        // are written as about 45 and 0.
        writeSingleAngle(ms, 2, degrees(polar[2]), degrees(polar[0]));
    } else if (const auto annular = m::sharedGeometryCast<m::AnnularSpotGeometry>(geometry)) {
        // Configuration 1 is annular. These angles are passed on as they come, without the
        // conversion from radians used above.
        writeSingleAngle(ms, 1, annular->getLightAngle(), annular->getViewAngle());
    }
}

void writeIllumination(cc::Device& device, const m::Illumination& illumination) {
    // An illumination equal to the default one is left unset. This test has to stay ahead of the
    // refusals below, so that a default illumination is accepted whether or not it counts as a
    // known value.
    if (m::isEqualIllumination(illumination, m::Illumination{m::StandardIllumination()})) return;
    const auto* standard = std::get_if<m::StandardIllumination>(&illumination);
    if (standard == nullptr) throw std::runtime_error("custom illumination spectra are not supported");
    if (!standard->isKnownValue()) throw std::runtime_error("unsupported standard illumination value");
    // The model counts from 1 because 0 means unset, so the enumerator with value 0 is written as
    // 1. The number follows from the enumerators' values; renumbering them would change what is
    // written.
    if (!device.setenum_DeviceIllumination(static_cast<int>(standard->value()) + 1))
        throw std::runtime_error("failed to set device illumination value");
}

// Gives the model's MeasurementType number, from the way the sample holds its values and from its
// class. A combination not listed gives 0, unset.
int measurementType(const m::Sample& sample) {
    const bool reflectance = dynamic_cast<const m::ReflectanceSample*>(&sample) != nullptr;
    const bool transmittance = dynamic_cast<const m::TransmittanceSample*>(&sample) != nullptr;
    if (sample.isSpectral()) {
        if (reflectance) return 1;
        if (transmittance) {
            const auto emitter = sample.getGeometry().getEmitter();
            // Ideal diffuse illumination separates type 3 from directional transmittance, type 2.
            return dynamic_cast<const m::geometry::IdealDiffuseIllumination*>(emitter.get().get()) ? 3 : 2;
        }
    } else if (sample.isTrichromatic()) {
        if (reflectance) return 5;
        if (transmittance) return 6;
    }
    return 0;
}

void writeMeasurementType(cc::MeasurementSpec& ms, const m::Sample& sample) {
    const int type = measurementType(sample);
    if (!ms.setenum_MeasurementType(type)) throw std::runtime_error("failed to set sample measurement type");
    if (type == 1 && !ms.setenum_LuminanceUnitsType(1))
        throw std::runtime_error("failed to set sample luminance unit type");
}

void writeWavelengthRange(cc::MeasurementSpec& ms, const m::Sample& sample) {
    // A sample whose colour specification is not a vector of wavelengths is refused here, even if
    // measurementType had a number for it, as it does for trichromatic samples.
    const auto* wavelengths = std::get_if<Eigen::VectorXf>(&sample.getColorSpecification());
    if (wavelengths == nullptr) throw std::runtime_error("only spectral sample values supported");
    const auto [startWL, increment] = detail::wavelengthFields(*wavelengths);
    cc::WavelengthRange range;
    throwOnCxFError(range.set_StartWL(startWL));
    throwOnCxFError(range.set_Increment(increment));
    throwOnCxFError(ms.assign_WavelengthRange(range));
}

}  // namespace

// Unlike writeIllumination this has a name for every input, so an id can be formed before it is
// known whether the illumination can be written. All custom spectra share the name "Custom".
std::wstring illuminationName(const m::Illumination& illumination) {
    const auto* standard = std::get_if<m::StandardIllumination>(&illumination);
    if (standard == nullptr) return L"Custom";
    if (!standard->isKnownValue()) return L"Other";
    switch (standard->value()) {
    case m::StandardIlluminationBase::M0_Incandescent: return L"M0";
    case m::StandardIlluminationBase::M1_Daylight: return L"M1";
    case m::StandardIlluminationBase::M2_UVExcluded: return L"M2";
    case m::StandardIlluminationBase::M3_Polarized: return L"M3";
    case m::StandardIlluminationBase::Flash: return L"Flash";
    case m::StandardIlluminationBase::LED: return L"LED";
    case m::StandardIlluminationBase::Ambient: return L"Ambient";
    case m::StandardIlluminationBase::Custom: return L"Custom";
    }
    // Reached when the value matches none of the enumerators above.
    return L"Other";
}

// The joining underscores are replaced as well: "Dev 1", "45/0", "2mm" and M1 give
// "Dev-1-45-0-2mm-M1".
std::wstring colorSpecificationId(const m::DeviceDescription& instrument, const m::Geometry& geometry) {
    const std::wstring joined = instrument.getName() + L"_" + geometry.getName() + L"_" +
                                geometry.getAperture()->getName() + L"_" + illuminationName(geometry.getIllumination());
    // One character per UTF-16 unit, as identifiers of the original platform count them.
    std::wstring id;
    // A starting size, not a limit: where wchar_t has 32 bits, a character beyond U+FFFF is one
    // element of joined but two units, and adds two "-" to the id.
    id.reserve(joined.size());
    for (ov::Utf16Units units(joined); !units.done();) {
        const char16_t unit = units.next();
        id.push_back(isAsciiLetterOrDigit(unit) ? static_cast<wchar_t>(unit) : L'-');
    }
    return id;
}

// The parsed number merely decides which text is used; its value is dropped. A name "4 mm" with a
// diameter of 3.5 gives "3.5", while a name "Large" is returned as it is.
std::wstring apertureLabel(const m::geometry::Aperture& aperture) {
    const std::wstring name = aperture.getName();
    double number = 0.0;
    if (ov::from_string(name, number).ec != std::errc{}) return name;
    // The shortest form of a double takes at most 24 characters, so the conversion fits and its
    // error code needs no test. to_chars adds no terminating zero, hence the end pointer below.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, aperture.getDiameterMM());
    return std::wstring(text, written.ptr);
}

std::wstring ensureColorSpecification(cc::CxF& document, const m::DeviceDescription& instrument,
                                      const m::Sample& sample) {
    const m::Geometry& geometry = sample.getGeometry();
    const std::wstring id = colorSpecificationId(instrument, geometry);
    // The colour spec keeps what its first sample wrote, whatever later samples of that id are.
    if (document.isset_Resources() && document.get_Resources().isset_ColorSpecificationCollection()) {
        const cc::ColorSpecificationCollection& existing = document.get_Resources().get_ColorSpecificationCollection();
        for (std::size_t i = 0; i < existing.size_ColorSpecification(); ++i)
            if (existing.get_ColorSpecification(i).get_Id() == id) return id;
    }
    // These getters run without the isset tests used above, since on this path either element may
    // still be absent.
    cc::ColorSpecificationCollection& collection = document.get_Resources().get_ColorSpecificationCollection();
    throwOnCxFError(collection.append_ColorSpecification());
    cc::ColorSpecification& spec = collection.back_ColorSpecification();
    throwOnCxFError(spec.set_Id(id));
    cc::MeasurementSpec& ms = spec.get_MeasurementSpec();
    // The document is written in the schema's order whatever the order here, so the sequence of
    // these steps decides which refusal comes first and how much of the spec is filled by then.
    writeDevice(ms, instrument);
    writeGeometry(ms, instrument, geometry);
    writeIllumination(ms.get_Device(), geometry.getIllumination());
    throwOnCxFError(ms.set_Aperture(apertureLabel(*geometry.getAperture())));
    writeMeasurementType(ms, sample);
    writeWavelengthRange(ms, sample);
    return id;
}

}  // namespace KORVELT::cxf

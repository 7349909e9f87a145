/*
 * Turns a parsed CxF2 document into measurements on demand. readCxF2File loads the document and
 * hands it to the adaptor, which owns it and flattens its groups into one numbered list through
 * entries(). A request for a measurement picks its entry and runs convert, which settles the
 * instrument first, then the aperture, then one geometry and sample per colour space. The helpers
 * report content they cannot represent by throwing, and getMeasurement turns such a throw into an
 * unsupported measurement that keeps the entry's name.
 */
#include "processing/measurementexchange/cxf2_read_adaptor.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "libs/measurement/geometry/standard_illumination.h"
#include "processing/measurementexchange/instrument_identification.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::cxf {

namespace m = ov::measurement;

namespace {

using Instrument = std::shared_ptr<m::FixedGeometryDeviceDescription>;
using AperturePointer = std::shared_ptr<const m::geometry::Aperture>;

// A known instrument wins. Otherwise a generic description is built from the device texts, and the
// number of colour spaces decides its kind: one gives a single-angle device, two or more a
// multi-angle device.
Instrument instrumentOf(const swatchml_v2::DeviceType& device, std::size_t colorSpaces) {
    if (Instrument known = identifyInstrument(device.get_Model(), device.get_SerialNumber(), colorSpaces)) return known;
    // Without colour spaces there is no angle count to choose a generic device by, so only an
    // identified instrument gets past this point.
    if (colorSpaces == 0) throw std::runtime_error("Failed to identify instrument");
    if (colorSpaces == 1)
        return std::make_shared<m::SingleAngleDeviceDescription>(device.get_Manufacturer(), device.get_Model(),
                                                                 device.get_SerialNumber());
    return std::make_shared<m::MultiAngleDeviceDescription>(device.get_Manufacturer(), device.get_Model(),
                                                            device.get_SerialNumber());
}

// Never returns null: either the aperture comes from the file or the instrument's default has been
// checked. geometryOf relies on this when it wraps the pointer in not_null.
AperturePointer apertureOf(const swatchml_v2::DeviceType& device, const m::FixedGeometryDeviceDescription& instrument) {
    const swatchml_v2::DeviceSettings& settings = device.get_DeviceSettings();
    // The field holds a diameter and the disc is made from half of it: 8 gives 4.0.
    if (settings.isset_Aperture()) return createDiscAperture(settings.get_Aperture() * 0.5).get();
    AperturePointer fallback = instrument.createDefaultAperture(std::wstring());
    if (!fallback)
        throw std::runtime_error("No aperture specified for geometry and no default aperture for instrument " +
                                 ov::wstring_to_latin1_strict(instrument.getName()));
    // Logged after the null check, so the message appears only when a default is really used.
    BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << L"No aperture diameter specified for geometry. Using default aperture.";
    return fallback;
}

// Polarization is looked at before the filter because the filter alone is ambiguous. The write
// adaptor stores M3_Polarized as filter 1 with polarization true; testing the filter first would
// read it back as M0_Incandescent.
m::StandardIllumination illuminationOf(const swatchml_v2::ColorSpaceSpecificationSpectrumSpectral& spec) {
    const swatchml_v2::DevicePolarization& polarization = spec.get_DevicePolarization();
    if (!polarization.isnil_DevicePolarization() && polarization.get_DevicePolarization())
        return m::StandardIllumination(std::wstring(L"M3_Polarized"));
    // The spec is const here, so a nil filter is not created but reads as type 0 and gives the
    // default illumination. That is the counterpart of the write adaptor, which sets the filter to
    // nil for that illumination.
    switch (spec.get_DeviceFilter().getenum_DeviceFilterType()) {
        case 0: return m::StandardIllumination();
        case 1: return m::StandardIllumination(std::wstring(L"M0_Incandescent"));
        case 2: return m::StandardIllumination(std::wstring(L"M2_UVExcluded"));
        case 3: return m::StandardIllumination(std::wstring(L"M1_Daylight"));
        case 5: return m::StandardIllumination(std::wstring(L"Custom"));
        // Filter type 4 is within the model's range but has no illumination here, so it ends up as
        // an error like an unknown number.
        default: throw std::runtime_error("unsupported device filter type");
    }
}

m::DeviceDescription::GeometryPtr geometryOf(const swatchml_v2::ColorSpaceSpecificationSpectrumSpectral& spec,
                                const AperturePointer& aperture) {
    const m::Illumination illumination = illuminationOf(spec);
    const swatchml_v2::GeometryChoice& choice = spec.get_GeometryChoice();
    const ov::not_null<AperturePointer> disc(aperture);
    switch (choice.getchosen()) {
        case swatchml_v2::GeometryChoice::kAngle:
            // The Angle alternative holds one number, the light angle, so the second angle is
            // fixed at 0.0. The write adaptor refuses annular geometries with a slanted view,
            // which would not fit this form.
            return m::AnnularSpotGeometry::fromAngles(choice.get_Angle(), 0.0, disc, std::wstring(), illumination);
        case swatchml_v2::GeometryChoice::kUnknownGeometry: {
            const std::wstring& text = choice.get_UnknownGeometry();
            m::BidirectionalGeometry::Vector3 light, view;
            // Two notations are tried in turn, the second only when the first does not parse.
            // Whichever succeeds fills light and view. The write adaptor produces the polar form,
            // so its own files match on the first attempt.
            if (!m::BidirectionalGeometry::convertPolarCoordinateStringToCartesian(text, light, view) &&
                !m::BidirectionalGeometry::convertThetaAspecularStringToCartesian(text, light, view))
                throw std::runtime_error("Geometry string \"" + ov::wstring_to_latin1_strict(text) +
                                         "\" could not be interpreted as a bidirectional geometry");
            return m::BidirectionalSpotGeometry::fromCartesianCoordinates(light, view, disc, text, illumination);
        }
        // Reached by a choice that was never made and by a sphere geometry, as this reader builds
        // spot geometries only.
        default: throw std::runtime_error("Unsupported geometric choice");
    }
}

ov::not_null<std::shared_ptr<m::Sample>> sampleOf(const swatchml_v2::ColorSpaceSpectralType& spectral,
                                                  const ov::not_null<std::shared_ptr<const m::SpotGeometry>>& geometry) {
    // Both vectors are sized before the loop and Eigen leaves their entries uninitialised, so the
    // loop has to assign each index of both.
    const std::size_t count = spectral.size_ReflectancePoint();
    Eigen::VectorXf wavelengths(static_cast<Eigen::Index>(count)), values(static_cast<Eigen::Index>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const swatchml_v2::ReflectancePointType& point = spectral.get_ReflectancePoint(i);
        wavelengths[static_cast<Eigen::Index>(i)] = static_cast<float>(point.get_Wavelength());
        const auto value = static_cast<float>(point.get_ReflectancePointType());
        // As in CxF3: a value that is not finite refuses the measurement.
        utils::requireFinite(value, std::to_wstring(value), L"reflectance point " + std::to_wstring(i + 1));
        values[static_cast<Eigen::Index>(i)] = value;
    }
    const ov::Spectrum spectrum(wavelengths, values);
    // The type decides how the same numbers are understood: 1 takes them as reflectance factors,
    // the scale the write adaptor stores, and 2 as transmittance. An unset type, 0, is refused
    // rather than assumed to be reflectance.
    switch (spectral.get_ColorSpaceSpecificationSpectrumSpectral().get_Spectrum().getenum_SpectrumType()) {
        case 1: return m::ReflectanceSample::fromReflectanceFactor(spectrum, geometry);
        case 2:
            return ov::not_null<std::shared_ptr<m::Sample>>(std::make_shared<m::TransmittanceSample>(spectrum, geometry));
        default: throw std::runtime_error("Unsupported spectrum type");
    }
}

// The order matters: the colour space count helps to choose the instrument, the instrument may
// supply the default aperture, and both must exist before the geometries are made. The measurement
// holds the instrument as const, while the local pointer stays writable so that the loop can still
// add geometries to it.
ov::not_null<std::shared_ptr<m::Measurement>> convert(const swatchml_v2::ColorType& color,
                                                      const swatchml_v2::DeviceType& device) {
    const std::size_t colorSpaces = color.size_ColorSpace();
    const Instrument instrument = instrumentOf(device, colorSpaces);
    const AperturePointer aperture = apertureOf(device, *instrument);
    auto measurement = createMeasurement(ov::not_null<std::shared_ptr<const m::DeviceDescription>>(instrument),
                                         color.get_ColorName());
    // Only the first history entry is used as the measurement's time. Without a history the time
    // is not set here.
    if (color.size_ChangeHistory() > 0) measurement->setDateTime(toTimePoint(color.get_ChangeHistory(0)));
    for (std::size_t i = 0; i < colorSpaces; ++i) {
        const swatchml_v2::sg_ColorSpace& colorSpace = color.get_ColorSpace(i);
        // Checked before the read-only getter, which would otherwise return an empty spectral
        // colour space for an unchosen one and hide what is really missing.
        if (colorSpace.getchosen() != swatchml_v2::sg_ColorSpace::kColorSpaceSpectral)
            throw std::runtime_error("Reading non-spectral data from CxF2 not supported!");
        const swatchml_v2::ColorSpaceSpectralType& spectral = colorSpace.get_ColorSpaceSpectral();
        // The sample is tied to the geometry that the instrument hands back, not to the one just
        // built, so that sample and instrument refer to the same object.
        const auto kept =
            instrument->emplaceGeometry(geometryOf(spectral.get_ColorSpaceSpecificationSpectrumSpectral(), aperture));
        const std::shared_ptr<const m::SpotGeometry> spot = m::sharedGeometryCast<m::SpotGeometry>(*kept);
        if (!spot) throw std::runtime_error("CxF2 reader supports only single spot geometries");
        auto sample = sampleOf(spectral, ov::not_null<std::shared_ptr<const m::SpotGeometry>>(spot));
        if (spectral.isset_Name()) sample->setName(spectral.get_Name());
        measurement->addSample(sample);
    }
    return measurement;
}

}  // namespace

// Null covers both a file that cannot be opened and one that does not unmarshal. The document is
// given to an adaptor only after it was read completely.
std::unique_ptr<CxFReadAdaptor> readCxF2File(const std::wstring& path) {
    auto document = std::make_unique<swatchml_v2::CxF>();
    const lmx::c_xml_reader_file reader(path);
    if (!reader.is_open() || document->unmarshal(reader) != lmx::ELMX_OK) return nullptr;
    return std::make_unique<CxF2ReadAdaptor>(std::move(document));
}

// The document must not be null, as the other methods dereference it without a check.
CxF2ReadAdaptor::CxF2ReadAdaptor(std::unique_ptr<swatchml_v2::CxF> document_) : document(std::move(document_)) {}

CxF2ReadAdaptor::~CxF2ReadAdaptor() = default;

// The pointers lead into the document, so they hold only while it lives and its lists stay
// unchanged. A pair with two measurements takes three places: 0 and 1 for the measurements, 2 for
// the standard.
std::vector<const swatchml_v2::ColorAndDevice*> CxF2ReadAdaptor::entries() const {
    std::vector<const swatchml_v2::ColorAndDevice*> list;
    for (std::size_t g = 0; g < document->size_ColorQualityControl(); ++g) {
        const swatchml_v2::ColorQualityControlType& group = document->get_ColorQualityControl(g);
        for (std::size_t p = 0; p < group.size_StandardAndMeasurement(); ++p) {
            const swatchml_v2::StandardAndMeasurementType& pair = group.get_StandardAndMeasurement(p);
            for (std::size_t i = 0; i < pair.size_Measurement(); ++i) list.push_back(&pair.get_Measurement(i));
            list.push_back(&pair.get_Standard());
        }
    }
    return list;
}

// The index is compared in its full 64 bits before it is narrowed to size_t. Narrowing first could
// turn a huge index into a valid one where size_t is smaller.
const swatchml_v2::ColorAndDevice& CxF2ReadAdaptor::entry(std::uint64_t index) const {
    const auto list = entries();
    if (index >= list.size()) throw std::out_of_range("invalid measurement index");
    return *list[static_cast<std::size_t>(index)];
}

// Counts without building the list, but must agree with entries(), since callers take the result
// as the upper bound for an index. The 1 stands for the pair's standard: pairs with two and zero
// measurements give 3 + 1 = 4, so indexes 0 to 3 are valid.
std::uint64_t CxF2ReadAdaptor::getNumMeasurements() {
    std::uint64_t count = 0;
    for (std::size_t g = 0; g < document->size_ColorQualityControl(); ++g) {
        const swatchml_v2::ColorQualityControlType& group = document->get_ColorQualityControl(g);
        for (std::size_t p = 0; p < group.size_StandardAndMeasurement(); ++p)
            count += group.get_StandardAndMeasurement(p).size_Measurement() + 1;
    }
    return count;
}

// Reads the name without converting the entry, so it also works for entries that getMeasurement
// can only return as unsupported.
std::wstring CxF2ReadAdaptor::getMeasurementName(std::uint64_t index) { return entry(index).get_Color().get_ColorName(); }

ov::not_null<std::shared_ptr<m::AnyMeasurement>> CxF2ReadAdaptor::getMeasurement(std::uint64_t index) {
    // Looked up outside the try block on purpose: a wrong index is the caller's error and reaches
    // the caller as out_of_range, while a failed conversion concerns one entry and must not stop
    // the reading of the others.
    const swatchml_v2::ColorAndDevice& chosen = entry(index);
    try {
        return convert(chosen.get_Color(), chosen.get_Device());
    } catch (...) {
        return createUnsupportedMeasurement(chosen.get_Color().get_ColorName());
    }
}

}  // namespace KORVELT::cxf

/*
 * Builds a CxF2 document in memory from measurements and writes it out at the end. The constructor
 * prepares the header, the setters and addTag change it, and each addMeasurement appends one group
 * whose standard holds the measurement, with one colour space per sample. Helpers translate
 * geometry, illumination and aperture into the document's fields and throw where the format has no
 * place for a value. The numbers and texts chosen here have to stay in step with what the read
 * adaptor understands.
 */
#include "processing/measurementexchange/cxf2_write_adaptor.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <variant>

#include <Eigen/Core>

#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/geometry/standard_illumination.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::cxf {

namespace m = ov::measurement;

namespace {

// The system clock may tick more finely than TimePoint, and a conversion that loses precision has
// to be explicit, hence the cast.
TimePoint currentTime() {
    return std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
}

// The whole millimetres of the diameter; a value the field cannot hold is refused rather than
// converted with an undefined result.
unsigned int apertureField(double diameterMM) {
    // The finite test is needed for NaN, which would pass both comparisons. The bound is the
    // maximum plus one because the conversion cuts off the fraction: with a 32-bit unsigned int,
    // 4294967295.5 still fits, as 4294967295, while 4294967296.0 does not.
    if (!std::isfinite(diameterMM) || diameterMM < 0.0 ||
        diameterMM >= static_cast<double>(std::numeric_limits<unsigned int>::max()) + 1.0)
        throw std::runtime_error("CxF2 aperture diameter out of range");
    // The fraction is dropped, not rounded: 3.9 is stored as 3, from which the read adaptor makes
    // a disc of radius 1.5.
    return static_cast<unsigned int>(diameterMM);
}

// Tries the geometry kinds one after another and fills exactly one alternative of the choice; a
// kind that matches none of them is refused.
void writeGeometry(const m::Geometry& geometry, swatchml_v2::GeometryChoice& choice) {
    if (const auto bidirectional = m::sharedGeometryCast<m::BidirectionalSpotGeometry>(geometry)) {
        // Stored as text in the polar notation, which is the first one the read adaptor tries to
        // parse.
        throwOnCxFError(choice.set_UnknownGeometry(bidirectional->getPolarCoordinateString()));
    } else if (const auto annular = m::sharedGeometryCast<m::AnnularSpotGeometry>(geometry)) {
        // Only the light angle is stored, so a slanted view would be lost without notice. It is
        // refused instead.
        if (!annular->isRotationalSymmetric())
            throw std::runtime_error("annular geometry with slanted view not supported in CxF2");
        throwOnCxFError(choice.set_Angle(annular->getLightAngle()));
    } else if (const auto sphere = m::sharedGeometryCast<m::SphereGeometry>(geometry)) {
        if (sphere->isForTransmission())
            throw std::runtime_error("transmission sphere geometries are not supported in CxF2");
        // The enumeration setters report success as a bool, not as an error code, so they are
        // checked here and below by hand instead of through throwOnCxFError.
        if (!choice.setenum_SphereGeometry(sphere->isSpecularIncluded() ? 1 : 2))
            throw std::runtime_error("failed to set sphere geometry type");
    } else {
        throw std::runtime_error("unsupported sample geometry");
    }
}

// The filter numbers of the standard illuminations in key order; -1 is refused. M3_Polarized
// shares the incandescent filter and is told apart by the polarization.
constexpr int kFilterOfIllumination[] = {1, 3, 2, 1, -1, -1, -1, 5};

// Three cases: the default illumination leaves the filter nil, an illumination that is not a
// standard one is refused, and the remaining ones go through the table. The default is tested
// first so that it never reaches the table.
void writeFilterAndPolarization(const m::Geometry& geometry, swatchml_v2::ColorSpaceSpecificationSpectrumSpectral& spec) {
    const m::Illumination illumination = geometry.getIllumination();
    const auto* standard = std::get_if<m::StandardIllumination>(&illumination);
    if (standard != nullptr && *standard == m::StandardIllumination()) {
        spec.setnil_DeviceFilter();
    } else if (standard == nullptr) {
        throw std::runtime_error("custom illumination spectra are not supported");
    } else {
        // The value serves as the table index: 1 gives filter 3, which the read adaptor turns into
        // M1_Daylight. The cast makes a negative value a huge index, so the single comparison
        // guards both ends of the table. A value past the end gives filter 0.
        const auto index = static_cast<std::size_t>(standard->value());
        const int filter = index < std::size(kFilterOfIllumination) ? kFilterOfIllumination[index] : 0;
        if (filter < 0) throw std::runtime_error("unsupported standard illumination type");
        // The writable getter creates the filter if it is still nil, so it must not be called for
        // the default illumination.
        if (!spec.get_DeviceFilter().setenum_DeviceFilterType(filter))
            throw std::runtime_error("failed to set device filter");
    }
    // Written for each accepted illumination, as false where it does not apply, so the element is
    // never nil in a spec that passed through here. For M3_Polarized this flag is the only
    // difference from the incandescent entry with the same filter.
    const bool polarized = standard != nullptr && *standard == m::StandardIllumination(std::wstring(L"M3_Polarized"));
    throwOnCxFError(spec.get_DevicePolarization().set_DevicePolarization(polarized));
}

}  // namespace

CxF2WriteAdaptor::CxF2WriteAdaptor() : document(std::make_unique<swatchml_v2::CxF>()) {
    swatchml_v2::Header fresh;
    // Index 0 on an empty history appends, because set_ChangeHistory accepts the index one past
    // the last entry.
    throwOnCxFError(fresh.set_ChangeHistory(0, toCxFDateTime(currentTime())));
    swatchml_v2::Preamble preamble;
    throwOnCxFError(preamble.assign_Header(fresh));
    throwOnCxFError(document->assign_Preamble(preamble));
    // Defaults that stay in the file unless setCreator or setName replaces them. The creator
    // version gets no default.
    throwOnCxFError(header().set_Creator(L"KORVELT CxF2 Adaptor"));
    throwOnCxFError(header().set_Name(L"KORVELT CxF2 File"));
}

CxF2WriteAdaptor::~CxF2WriteAdaptor() = default;

// Returns the header inside the document, not a copy, so changes through it end up in the written
// file.
swatchml_v2::Header& CxF2WriteAdaptor::header() { return document->get_Preamble().get_Header(); }

void CxF2WriteAdaptor::setCreator(const std::wstring& creator) { throwOnCxFError(header().set_Creator(creator)); }

void CxF2WriteAdaptor::setCreatorVersion(const std::wstring& version) {
    throwOnCxFError(header().set_CreatorVersion(version));
}

void CxF2WriteAdaptor::setName(const std::wstring& name) { throwOnCxFError(header().set_Name(name)); }

// Tags share the one comments field, one line each: Lot with 7 and then Site with B give "Lot: 7",
// a line feed and "Site: B". The isset test keeps the first tag from starting with an empty line.
void CxF2WriteAdaptor::addTag(const std::wstring& name, const std::wstring& value) {
    const std::wstring line = name + L": " + value;
    throwOnCxFError(header().set_Comments(header().isset_Comments() ? header().get_Comments() + L"\n" + line : line));
}

// A quick test of a single sample. True does not promise that addMeasurement succeeds, as slanted
// views, some illuminations, differing apertures and values that are not finite are only found
// there.
bool CxF2WriteAdaptor::canWriteSample(const m::Sample& sample) {
    if (!sample.isUniform() || !sample.isSpectral()) return false;
    return !(m::sharedGeometryCast<m::SphereGeometry>(sample.getGeometry()) &&
             dynamic_cast<const m::TransmittanceSample*>(&sample) != nullptr);
}

// The measurement becomes the standard of a new group with a single pair and no Measurement
// element, so the read adaptor counts it as 0 + 1 = 1 entry.
void CxF2WriteAdaptor::addMeasurement(const m::Measurement& measurement) {
    // At least one sample is needed further down, where the aperture taken from the samples is
    // dereferenced.
    if (measurement.getNumSamples() == 0) throw std::runtime_error("measurement is empty");
    const std::wstring name = measurement.getName();
    const lmx::c_datetime t = toCxFDateTime(measurement.getDateTime());

    throwOnCxFError(document->append_ColorQualityControl());
    swatchml_v2::ColorQualityControlType& group = document->back_ColorQualityControl();
    throwOnCxFError(group.set_Name(name));
    throwOnCxFError(group.append_ChangeHistory(t));
    throwOnCxFError(group.append_StandardAndMeasurement());
    swatchml_v2::Standard& standard = group.back_StandardAndMeasurement().get_Standard();

    std::shared_ptr<const m::geometry::Aperture> aperture;
    // The format keeps one aperture per device, not per colour space, so the first sample's
    // aperture is the reference and each later one has to equal it.
    for (const auto& sample : measurement.getSamples()) {
        const auto sampleAperture = sample->getGeometry().getAperture();
        if (!aperture)
            aperture = sampleAperture;
        else if (!aperture->isSameAperture(*sampleAperture))
            throw std::runtime_error("CxF2 does not support different apertures per measurement sample");
    }

    const m::DeviceDescription& instrument = measurement.getInstrument();
    swatchml_v2::DeviceType& device = standard.get_Device();
    if (!instrument.getModel().empty()) throwOnCxFError(device.set_Model(instrument.getModel()));
    if (!instrument.getManufacturer().empty()) throwOnCxFError(device.set_Manufacturer(instrument.getManufacturer()));
    if (!instrument.getSerialNumber().empty()) throwOnCxFError(device.set_SerialNumber(instrument.getSerialNumber()));
    throwOnCxFError(device.get_DeviceSettings().set_Aperture(apertureField(aperture->getDiameterMM())));

    swatchml_v2::ColorType& color = standard.get_Color();
    throwOnCxFError(color.set_ColorName(name));
    throwOnCxFError(color.append_ChangeHistory(t));

    std::size_t sampleNumber = 0;
    for (const auto& samplePointer : measurement.getSamples()) {
        const m::Sample& sample = *samplePointer;
        ++sampleNumber;
        throwOnCxFError(color.append_ColorSpace());
        const std::optional<Eigen::VectorXf> wavelengths = sample.getWavelengths();
        // This test must come before the loop over the points, which dereferences the optional
        // wavelengths.
        if (!sample.isUniform() || !wavelengths)
            throw std::runtime_error("unsupported sample type (only uniform spectral samples)");

        // The writable getter also chooses the spectral alternative. A colour space left unchosen
        // would be rejected by the read adaptor.
        swatchml_v2::ColorSpaceSpectralType& spectral = color.back_ColorSpace().get_ColorSpaceSpectral();
        swatchml_v2::ColorSpaceSpecificationSpectrumSpectral& spec = spectral.get_ColorSpaceSpecificationSpectrumSpectral();
        // The name is left unset when the sample has no explicit one; the read adaptor then does
        // not set a name either.
        if (sample.hasExplicitName()) throwOnCxFError(spectral.set_Name(sample.getName()));
        throwOnCxFError(spectral.append_ChangeHistory(t));
        throwOnCxFError(spec.append_ChangeHistory(t));

        writeGeometry(sample.getGeometry(), spec.get_GeometryChoice());
        writeFilterAndPolarization(sample.getGeometry(), spec);

        Eigen::RowVectorXf values;
        int spectrumType = 0;
        // Reflectance is stored as reflectance factor because the read adaptor rebuilds the sample
        // from that scale. The sample is known to be uniform at this point, so the value at 0, 0
        // stands for all of it.
        if (const auto* reflectance = dynamic_cast<const m::ReflectanceSample*>(&sample)) {
            values = reflectance->getValueAsReflectanceFactor(0, 0);
            spectrumType = 1;
        } else if (dynamic_cast<const m::TransmittanceSample*>(&sample) != nullptr) {
            values = sample.getValue(0, 0);
            spectrumType = 2;
        } else {
            throw std::runtime_error("unsupported sample type (only reflectance or transmittance)");
        }
        // One index runs through both arrays and the wavelengths set the count, so values must
        // hold at least as many entries.
        for (Eigen::Index i = 0; i < wavelengths->size(); ++i) {
            // The text form would take "NaN" and "INF", which our reader refuses: such a
            // measurement is not written.
            const std::wstring place = L"reflectance point " + std::to_wstring(i + 1) + L" of sample " +
                                       std::to_wstring(sampleNumber);
            // Both numbers are checked before the point is appended. The place counts from one:
            // the first point of the second sample is "reflectance point 1 of sample 2".
            utils::requireFinite((*wavelengths)[i], std::to_wstring((*wavelengths)[i]), L"the wavelength of " + place);
            utils::requireFinite(values[i], std::to_wstring(values[i]), place);
            throwOnCxFError(spectral.append_ReflectancePoint());
            swatchml_v2::ReflectancePointType& point = spectral.back_ReflectancePoint();
            throwOnCxFError(point.set_Wavelength(static_cast<double>((*wavelengths)[i])));
            throwOnCxFError(point.set_ReflectancePointType(static_cast<double>(values[i])));
        }
        if (!spec.get_Spectrum().setenum_SpectrumType(spectrumType))
            throw std::runtime_error("failed to set spectrum type");
    }
}

// The only step that touches the disk; the other methods change just the document in memory.
// Writing leaves the document unchanged, so more measurements can be added and the file written
// again.
void CxF2WriteAdaptor::writeFile(const std::wstring& path) { throwOnCxFError(document->writeFile(path.c_str())); }

}  // namespace KORVELT::cxf

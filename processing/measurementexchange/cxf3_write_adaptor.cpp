/*
 * Builds a CxF3 document in memory from measurements and writes it out on request. The constructor
 * fills in default file information, which the setters replace; addMeasurement appends one Object
 * per measurement, with spectra as colour values and gloss values as physical attributes, and
 * ensures a colour spec for each spectral sample. All of this works on one document held by the
 * adaptor, and writeFile saves its state at the time of the call, so the setters and additions
 * have to come before it. Error codes from the document model are turned into exceptions.
 */
#include "processing/measurementexchange/cxf3_write_adaptor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <locale>
#include <stdexcept>

#include <boost/format.hpp>
#include <Eigen/Core>

#include "libs/base/string_conversion.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/cxf3_color_specs.h"
#include "processing/measurementexchange/detail/wavelength_fields.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::cxf {

namespace {

namespace m = ov::measurement;

const wchar_t* const kVersionTag = L"ApplicationVersion";

// A tag message with name and value in Latin-1, then the library's description of the code.
[[noreturn]] void throwTagError(const char* format, const std::wstring& name, const std::wstring& value,
                                lmx::elmx_error code) {
    // The classic locale keeps the message the same whatever the global locale is.
    const std::string text = (boost::format(format, std::locale::classic()) % ov::wstring_to_latin1_strict(name) %
                              ov::wstring_to_latin1_strict(value))
                                 .str();
    throw std::runtime_error(text + ": " + lmx::get_error_description(code));
}

// "60.0_Degrees-ASTM_D523_Gloss"; without a standard only the angle part.
std::wstring glossMethod(const m::GlossGeometry& geometry) {
    // The classic locale guarantees a decimal point, which matters because the reading adaptor
    // parses the leading number back as the angle. One decimal is kept: an angle of 60 gives
    // "60.0_Degrees", and 59.96 gives the same text.
    std::wstring method =
        ov::latin1_to_wstring((boost::format("%.1f_Degrees", std::locale::classic()) % geometry.getGlossAngle()).str());
    const m::StandardGeometry standard = geometry.getStandard();
    if (standard.isSet()) method += L"-" + standard.wstring();
    return method;
}

// Builds either kind of spectrum; the append function comes in as a member pointer because each
// class names its own.
template <class Spectrum>
Spectrum spectrumValue(const std::wstring& colorSpecification, const m::Sample& sample,
                       const Eigen::VectorXf& wavelengths, const Eigen::RowVectorXf& values,
                       lmx::elmx_error (Spectrum::*append)(double)) {
    Spectrum spectrum;
    throwOnCxFError(spectrum.set_StartWL(detail::wavelengthFields(wavelengths).first));
    // Only a name given explicitly is written, so an unnamed sample reads back without a Name
    // attribute.
    if (sample.hasExplicitName()) throwOnCxFError(spectrum.set_Name(sample.getName()));
    throwOnCxFError(spectrum.set_ColorSpecification(colorSpecification));
    // Widening float to double is exact, so this step does not alter the values.
    for (Eigen::Index i = 0; i < values.size(); ++i) throwOnCxFError((spectrum.*append)(static_cast<double>(values[i])));
    return spectrum;
}

// The text would take "NaN" and "INF", which our reader refuses with these messages: such a
// measurement is refused before anything of it enters the document. A wavelength has no text of
// its own in the file (the colour spec holds the range), so it is named as its value's.
void requireFiniteValues(const m::Measurement& measurement) {
    const m::DeviceDescription& instrument = measurement.getInstrument();
    // Mirrors the sample loop of addMeasurement, but only looks: it changes nothing in the
    // document, and names the colour spec by its id without adding it.
    for (const m::Sample& sample : measurement) {
        if (const auto* gloss = dynamic_cast<const m::GlossSample*>(&sample)) {
            const float value = gloss->getGlossValue();
            utils::requireFinite(value, std::to_wstring(value), L"gloss \"" + glossMethod(gloss->getGeometry()) + L"\"");
            continue;
        }
        const auto wavelengths = sample.getWavelengths();
        const auto* reflectance = dynamic_cast<const m::ReflectanceSample*>(&sample);
        const auto* transmittance = dynamic_cast<const m::TransmittanceSample*>(&sample);
        // Refused as unsupported where it would be written.
        if (!sample.isUniform() || !wavelengths || (reflectance == nullptr && transmittance == nullptr)) continue;
        // The same values that addMeasurement writes, taken at position (0, 0), which is enough
        // because the sample is uniform.
        const Eigen::RowVectorXf values =
            reflectance != nullptr ? reflectance->getValueAsReflectanceFactor(0, 0) : sample.getValue(0, 0);
        const std::wstring value =
            L"color value \"" + colorSpecificationId(instrument, sample.getGeometry()) + L"\", value ";
        // The two lengths may differ, so the loop runs to the longer one and tests each side
        // against its own size. With 3 values and 2 wavelengths, the last round checks only the
        // value. Positions in the messages count from 1, as in the reading adaptor.
        for (Eigen::Index k = 0; k < std::max(values.size(), wavelengths->size()); ++k) {
            const std::wstring place = value + std::to_wstring(k + 1);
            if (k < wavelengths->size())
                utils::requireFinite((*wavelengths)[k], std::to_wstring((*wavelengths)[k]), L"the wavelength of " + place);
            if (k < values.size()) utils::requireFinite(values[k], std::to_wstring(values[k]), place);
        }
    }
}

}  // namespace

// The file information is obtained through the document, so the document member has to be
// initialised first.
CxF3WriteAdaptor::CxF3WriteAdaptor()
    : document(std::make_unique<cc::CxF>()), fileInformation(document->get_FileInformation()) {
    fileInformation.clear_Tag();
    // The clock's time is cut to the resolution of TimePoint, the type the date conversion works
    // with.
    const auto now = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
    throwOnCxFError(fileInformation.set_CreationDate(toCxFDateTime(now)));
    throwOnCxFError(fileInformation.set_Creator(L"KORVELT CxF3 Adaptor"));
    throwOnCxFError(fileInformation.set_Description(L"KORVELT CxF3 File"));
}

CxF3WriteAdaptor::~CxF3WriteAdaptor() = default;

void CxF3WriteAdaptor::setCreator(const std::wstring& creator) { throwOnCxFError(fileInformation.set_Creator(creator)); }

// Overwrites the value of the first tag with the version name and adds a tag only if there is
// none, so setting "1.0" and then "1.1" leaves a single tag with "1.1".
void CxF3WriteAdaptor::setCreatorVersion(const std::wstring& version) {
    for (std::size_t i = 0; i < fileInformation.size_Tag(); ++i) {
        cc::Tag& tag = fileInformation.get_Tag(i);
        if (tag.get_Name() != kVersionTag) continue;
        if (const auto code = tag.set_Value(version); code != lmx::ELMX_OK)
            throwTagError("failed to set existing tag \"%s\" to value\"%s\" to CxF document", kVersionTag, version, code);
        return;
    }
    addTag(kVersionTag, version);
}

// The name is stored in the file's Description field and replaces the default text from the
// constructor.
void CxF3WriteAdaptor::setName(const std::wstring& name) { throwOnCxFError(fileInformation.set_Description(name)); }

// Always appends, without looking for a tag of the same name. The code carries the first failure
// past the remaining steps to the throw at the end.
void CxF3WriteAdaptor::addTag(const std::wstring& name, const std::wstring& value) {
    lmx::elmx_error code = fileInformation.append_Tag();
    if (code == lmx::ELMX_OK) code = fileInformation.back_Tag().set_Name(name);
    if (code == lmx::ELMX_OK) code = fileInformation.back_Tag().set_Value(value);
    if (code != lmx::ELMX_OK) throwTagError("failed to add tag \"%s\"=\"%s\" to CxF document", name, value, code);
}

void CxF3WriteAdaptor::addMeasurement(const m::Measurement& measurement) {
    // A refused measurement keeps its number, so that the next one's does not depend on it.
    const std::uint64_t number = ++objectCounter;
    requireFiniteValues(measurement);
    // Nothing of the measurement is in the document before this point; the finite check above must
    // stay ahead of it.
    cc::ObjectCollection& objects = document->get_Resources().get_ObjectCollection();
    throwOnCxFError(objects.append_Object());
    cc::Object& object = objects.back_Object();
    throwOnCxFError(object.set_ObjectType(L"Measurement"));
    throwOnCxFError(object.set_Id(L"m" + std::to_wstring(number)));
    throwOnCxFError(object.set_Name(measurement.getName()));
    throwOnCxFError(object.set_CreationDate(toCxFDateTime(measurement.getDateTime())));

    // Spectra and gloss values go to different parts of the object, so the order between the two
    // kinds is not kept, only the order within each.
    cc::ColorValues& colorValues = object.get_ColorValues();
    cc::PhysicalAttributes& physicalAttributes = object.get_PhysicalAttributes();
    const m::DeviceDescription& instrument = measurement.getInstrument();
    for (const m::Sample& sample : measurement) {
        // Gloss samples are handled first and skip the rest: they get no colour spec, and their
        // geometry survives only as the method text.
        if (const auto* gloss = dynamic_cast<const m::GlossSample*>(&sample)) {
            throwOnCxFError(physicalAttributes.append_Gloss());
            cc::Gloss& value = physicalAttributes.back_Gloss();
            throwOnCxFError(value.set_Gloss(static_cast<double>(gloss->getGlossValue())));
            throwOnCxFError(value.set_Method(glossMethod(gloss->getGeometry())));
            continue;
        }
        // The colour spec comes first and stays even when the value is refused below.
        const std::wstring specId = ensureColorSpecification(*document, instrument, sample);
        const auto wavelengths = sample.getWavelengths();
        const auto* reflectance = dynamic_cast<const m::ReflectanceSample*>(&sample);
        const auto* transmittance = dynamic_cast<const m::TransmittanceSample*>(&sample);
        // The same condition under which requireFiniteValues passes a sample over, so a sample
        // skipped there is stopped here. Keep the two in step.
        if (!sample.isUniform() || !wavelengths || (reflectance == nullptr && transmittance == nullptr))
            throw std::runtime_error("Unsupported sample");
        throwOnCxFError(colorValues.append_inner_ColorValues());
        cc::inner_ColorValues& value = colorValues.back_inner_ColorValues();
        // Reflectance is converted to reflectance factors, matching the reading adaptor, which
        // takes the stored numbers as such; transmittance values are written as they are.
        if (reflectance != nullptr) {
            throwOnCxFError(value.assign_ReflectanceSpectrum(
                spectrumValue(specId, sample, *wavelengths, reflectance->getValueAsReflectanceFactor(0, 0),
                              &cc::ReflectanceSpectrum::append_ReflectanceSpectrum)));
        } else {
            throwOnCxFError(value.assign_TransmittanceSpectrum(
                spectrumValue(specId, sample, *wavelengths, sample.getValue(0, 0),
                              &cc::TransmittanceSpectrum::append_TransmittanceSpectrum)));
        }
    }
}

// Lets a caller ask about a sample before adding its measurement. Gloss samples are accepted at
// once, whatever their geometry.
bool CxF3WriteAdaptor::canWriteSample(const m::Sample& sample) {
    if (dynamic_cast<const m::GlossSample*>(&sample)) return true;
    const bool kind = (dynamic_cast<const m::TransmittanceSample*>(&sample) && sample.isUniform()) ||
                      (dynamic_cast<const m::ReflectanceSample*>(&sample) && sample.isSpectral());
    // Other samples need one of these three geometry kinds, or a type derived from them, besides a
    // suitable sample type.
    const m::Geometry* geometry = &sample.getGeometry();
    const bool knownGeometry = dynamic_cast<const m::BidirectionalSpotGeometry*>(geometry) ||
                               dynamic_cast<const m::SphereGeometry*>(geometry) ||
                               dynamic_cast<const m::AnnularSpotGeometry*>(geometry);
    return kind && knownGeometry && sample.isSpectral();
}

void CxF3WriteAdaptor::writeFile(const std::wstring& path) { throwOnCxFError(document->writeFile(path.c_str())); }

}  // namespace KORVELT::cxf

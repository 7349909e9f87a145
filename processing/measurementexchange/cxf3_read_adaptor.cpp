/*
 * Turns each Object of a parsed CxF3 document into a measurement. readCxF3File parses the file and
 * builds the adaptor, whose constructor indexes the colour specs; getMeasurement then works on
 * demand, one object at a time. It groups the object's colour values by spec reference and name,
 * finds the one instrument they share and makes a sample from one value of each group. Gloss
 * samples come last because they borrow the aperture of the samples before them. Errors in an
 * object's data are thrown by the helpers and end in getMeasurement, which hands back an
 * unsupported measurement instead.
 */
#include "processing/measurementexchange/cxf3_read_adaptor.h"

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::cxf {

namespace {

namespace m = ov::measurement;

using AperturePointer = std::shared_ptr<const m::geometry::Aperture>;

// The colour values of one object that share a colour spec reference and a name.
struct GroupKey {
    std::wstring reference;
    // An absent name and an empty one are different keys: a value without a Name attribute does
    // not fall in with one whose Name is "".
    std::optional<std::wstring> name;
};

// By reference in UTF-16 units, then by name, an absent name first.
struct GroupKeyLess {
    bool operator()(const GroupKey& a, const GroupKey& b) const {
        const ov::Utf16Less less;
        if (less(a.reference, b.reference)) return true;
        if (less(b.reference, a.reference)) return false;
        // Two absent names compare false both ways, so the map treats them as one key. With equal
        // references, an unnamed key sorts before one named "a", and the reverse call gives false,
        // which keeps the ordering strict.
        if (!a.name || !b.name) return !a.name && b.name;
        return less(*a.name, *b.name);
    }
};

using Groups = std::map<GroupKey, std::vector<const cc::inner_ColorValues*>, GroupKeyLess>;

// The attributes of whichever alternative the value holds.
const cc::ColorValue& attributesOf(const cc::inner_ColorValues& value) {
    // The numbers are the choice numbers the file reader assigns from its table of element names,
    // so both must keep the same order. A number outside 0 to 13 throws, and since grouping asks
    // this of each value, one such value makes the whole object unsupported.
    switch (value.getchosen()) {
    case 0: return value.get_ReflectanceSpectrum();
    case 1: return value.get_TransmittanceSpectrum();
    case 2: return value.get_EmissiveSpectrum();
    case 3: return value.get_CustomSpectrum();
    case 4: return value.get_ColorSRGB();
    case 5: return value.get_ColorAdobeRGB();
    case 6: return value.get_ColorCIELab();
    case 7: return value.get_ColorCIELCh();
    case 8: return value.get_ColorCIEXYZ();
    case 9: return value.get_ColorEmissiveCIEXYZ();
    case 10: return value.get_ColorCIExyY();
    case 11: return value.get_ColorEmissiveCIExyY();
    case 12: return value.get_ColorCIELuv();
    case 13: return value.get_ColorDensity();
    default: throw std::runtime_error("unsupported color value type");
    }
}

const std::wstring& colorSpecificationOf(const cc::inner_ColorValues& value) {
    return attributesOf(value).get_ColorSpecification();
}

std::optional<std::wstring> nameOf(const cc::inner_ColorValues& value) {
    const cc::ColorValue& attributes = attributesOf(value);
    if (!attributes.isset_Name()) return std::nullopt;
    return attributes.get_Name();
}

// Each spectrum class names its size and element getters after itself, so they come in as member
// pointers. The values are narrowed to float.
template <class SpectrumElement, class Size, class Get>
std::vector<float> valuesOf(const SpectrumElement& spectrum, Size size, Get get) {
    std::vector<float> values((spectrum.*size)());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((spectrum.*get)(i));
    return values;
}

// There are three outcomes: the values for choices 0 to 2, an exception for a custom spectrum, and
// no value for the rest, which createSample then refuses.
std::optional<std::vector<float>> storedSpectralValuesOf(const cc::inner_ColorValues& value) {
    switch (value.getchosen()) {
    case 0:
        return valuesOf(value.get_ReflectanceSpectrum(), &cc::ReflectanceSpectrum::size_ReflectanceSpectrum,
                        &cc::ReflectanceSpectrum::get_ReflectanceSpectrum);
    case 1:
        return valuesOf(value.get_TransmittanceSpectrum(), &cc::TransmittanceSpectrum::size_TransmittanceSpectrum,
                        &cc::TransmittanceSpectrum::get_TransmittanceSpectrum);
    case 2:
        return valuesOf(value.get_EmissiveSpectrum(), &cc::EmissiveSpectrum::size_EmissiveSpectrum,
                        &cc::EmissiveSpectrum::get_EmissiveSpectrum);
    case 3:
        throw std::runtime_error("unsupported spectral data type");
    default:
        return std::nullopt;
    }
}

// A value that is not finite refuses the measurement, as non-finite angles do.
std::optional<std::vector<float>> spectralValuesOf(const cc::inner_ColorValues& value) {
    // The check runs on the narrowed floats, so a stored 1e39, which is infinity as an IEEE float,
    // is refused as well. Positions in the message count from 1.
    std::optional<std::vector<float>> values = storedSpectralValuesOf(value);
    if (values)
        for (std::size_t k = 0; k < values->size(); ++k)
            utils::requireFinite((*values)[k], std::to_wstring((*values)[k]),
                                 L"color value \"" + colorSpecificationOf(value) + L"\", value " + std::to_wstring(k + 1));
    return values;
}

// The result holds pointers into the object, so it must not outlive the document. Within a group
// the values keep document order; the groups follow the key order, so values for specs "c2" and
// then "c1" come out as "c1", "c2".
Groups groupColorValues(const cc::Object& object) {
    Groups groups;
    if (!object.isset_ColorValues()) return groups;
    const cc::ColorValues& values = object.get_ColorValues();
    for (std::size_t i = 0; i < values.size_inner_ColorValues(); ++i) {
        const cc::inner_ColorValues& value = values.get_inner_ColorValues(i);
        groups[GroupKey{colorSpecificationOf(value), nameOf(value)}].push_back(&value);
    }
    return groups;
}

// The groups must not be empty, so an object that holds gloss values but no colour values has no
// instrument to hang them on and ends as an unsupported measurement.
ov::not_null<InstrumentPointer> getCommonInstrument(const Groups& groups, const ColorSpecificationIndex& index) {
    if (groups.empty()) throw std::runtime_error("Measurement has no color samples");
    // The same instrument object, not merely equal texts.
    InstrumentPointer instrument;
    for (const auto& group : groups) {
        InstrumentPointer next = index.getInstrument(group.first.reference);
        if (!instrument)
            instrument = std::move(next);
        else if (next != instrument)
            throw std::runtime_error("Measurement samples refer to different instruments");
    }
    if (!instrument) throw std::runtime_error("Color specs define ambiguous instruments");
    return instrument;
}

// The first get() unwraps the not-null wrapper, the second the shared pointer. Being a
// dynamic_cast, it also matches types derived from T.
template <class T>
bool isKind(const m::DeviceDescription::GeometryPtr& geometry) {
    return dynamic_cast<const T*>(geometry.get().get()) != nullptr;
}

// Null means that there is no common aperture, either because there are no samples or because they
// differ; createGlossSample then picks a default.
AperturePointer commonSampleAperture(const m::Measurement::SampleList& samples) {
    if (samples.empty()) return nullptr;
    AperturePointer first = samples.front()->getGeometry().getAperture().get();
    return samplesShareAperture(samples, first) ? first : nullptr;
}

// Tries the instrument's gloss geometries, then its spot geometries, then its own default
// aperture. The last resort is a disc made from half the diameter: the 4.0 from createGlossSample
// becomes 2.0.
m::Geometry::AperturePtr defaultGlossAperture(const m::FixedGeometryDeviceDescription& instrument, double diameter) {
    for (const auto& geometry : instrument.getGeometries())
        if (isKind<m::GlossGeometry>(geometry)) return geometry->getAperture();
    for (const auto& geometry : instrument.getGeometries())
        if (isKind<m::SpotGeometry>(geometry)) return geometry->getAperture();
    if (auto byDefault = instrument.createDefaultAperture(L"")) return byDefault;
    return createDiscAperture(diameter * 0.5);
}

// A default-constructed standard illumination counts as not set and is passed over, so a later
// geometry with a real one can still supply it. Gloss geometries go before spot geometries, as for
// the aperture; if none has one, the unset value is returned.
m::Illumination glossIlluminationOf(const m::FixedGeometryDeviceDescription& instrument) {
    const m::Illumination unset{m::StandardIllumination()};
    for (const auto& geometry : instrument.getGeometries())
        if (isKind<m::GlossGeometry>(geometry) && !m::isEqualIllumination(geometry->getIllumination(), unset))
            return geometry->getIllumination();
    for (const auto& geometry : instrument.getGeometries())
        if (isKind<m::SpotGeometry>(geometry) && !m::isEqualIllumination(geometry->getIllumination(), unset))
            return geometry->getIllumination();
    return unset;
}

// The method's leading number is the angle ("60", "60.0_Degrees-ASTM_D523_Gloss").
std::shared_ptr<m::GlossGeometry> createGlossGeometry(const cc::Gloss& gloss, const m::Geometry::AperturePtr& aperture,
                                                      const m::Illumination& illumination) {
    // Null, for a missing method or one without a usable angle, is turned into an exception by
    // createGlossSample.
    if (!gloss.isset_Method()) return nullptr;
    double angle = 0.0;
    // "NaN" and "inf" read as numbers, but give no direction.
    if (ov::from_string(gloss.get_Method(), angle).ec != std::errc{} || !std::isfinite(angle)) return nullptr;
    return m::GlossGeometry::fromGlossAngle(angle, aperture, L"", illumination).get();
}

m::Measurement::SamplePointer createGlossSample(const cc::Gloss& gloss, m::FixedGeometryDeviceDescription& instrument,
                                                const AperturePointer& aperture) {
    // The aperture shared by the colour samples wins over the instrument's defaults.
    const m::Geometry::AperturePtr used = aperture ? m::Geometry::AperturePtr(aperture) : defaultGlossAperture(instrument, 4.0);
    const auto geometry = createGlossGeometry(gloss, used, glossIlluminationOf(instrument));
    if (!geometry) throw std::runtime_error("gloss value does not have geometry information");
    // Checked before the geometry joins the instrument.
    const auto value = static_cast<float>(gloss.get_Gloss());
    utils::requireFinite(value, std::to_wstring(value), L"gloss \"" + gloss.get_Method() + L"\"");
    // The sample is built on the geometry that emplaceGeometry hands back, not on the one made
    // above, so that it refers to what the instrument holds.
    const auto stored = m::sharedGeometryCast<m::GlossGeometry>(*instrument.emplaceGeometry(geometry));
    if (!stored) throw std::runtime_error("invalid geometry type");
    return m::GlossSample::fromGlossValue(value, stored,
                                          m::getASTM_D523SystemResponse());
}

// Needs the finished colour samples, from which the shared aperture is taken. One bad gloss value
// throws and so costs the whole measurement, not just that value.
m::Measurement::SampleList createGlossSamples(const cc::Object& object, m::FixedGeometryDeviceDescription& instrument,
                                              const m::Measurement::SampleList& samples) {
    m::Measurement::SampleList glossSamples;
    if (!object.isset_PhysicalAttributes()) return glossSamples;
    const AperturePointer aperture = commonSampleAperture(samples);
    const cc::PhysicalAttributes& physical = object.get_PhysicalAttributes();
    for (std::size_t i = 0; i < physical.size_Gloss(); ++i)
        glossSamples.push_back(createGlossSample(physical.get_Gloss(i), instrument, aperture));
    return glossSamples;
}

}  // namespace

std::unique_ptr<CxFReadAdaptor> readCxF3File(const std::wstring& path) {
    cc::CxF document;
    if (document.unmarshal(path.c_str()) != lmx::ELMX_OK) return nullptr;
    // A file whose colour specs cannot be indexed is no readable CxF3 file: null, as for any
    // other file this reader cannot read, so the caller can try elsewhere.
    try {
        // The adaptor takes the document by move; its constructor is what throws when the specs
        // cannot be indexed.
        return std::make_unique<CxF3ReadAdaptor>(std::move(document));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The index is built from the member, not from the parameter, which has been moved from by then.
// This relies on the document being declared before the index.
CxF3ReadAdaptor::CxF3ReadAdaptor(cc::CxF document_) : document(std::move(document_)), colorSpecifications(document) {}

CxF3ReadAdaptor::~CxF3ReadAdaptor() = default;

std::uint64_t CxF3ReadAdaptor::getNumMeasurements() {
    if (!document.isset_Resources() || !document.get_Resources().isset_ObjectCollection()) return 0;
    return document.get_Resources().get_ObjectCollection().size_Object();
}

const cc::Object& CxF3ReadAdaptor::getObject(std::uint64_t index) const {
    if (!document.isset_Resources() || !document.get_Resources().isset_ObjectCollection())
        throw std::out_of_range("cxf has no objects");
    const cc::ObjectCollection& objects = document.get_Resources().get_ObjectCollection();
    // Checked in 64 bits before the cast, so the index is known to fit std::size_t when it is
    // narrowed.
    if (index >= objects.size_Object()) throw std::out_of_range("invalid measurement index");
    return objects.get_Object(static_cast<std::size_t>(index));
}

std::wstring CxF3ReadAdaptor::getMeasurementName(std::uint64_t index) { return getObject(index).get_Name(); }

ov::not_null<std::shared_ptr<m::AnyMeasurement>> CxF3ReadAdaptor::getMeasurement(std::uint64_t index) {
    // Stays outside the try block so that a bad index reaches the caller as std::out_of_range,
    // while faults in the object's content do not.
    const cc::Object& object = getObject(index);
    try {
        const Groups groups = groupColorValues(object);

        const auto instrument = getCommonInstrument(groups, colorSpecifications);
        auto measurement = createMeasurement(instrument, object.get_Id(), object.get_Name());
        measurement->setDateTime(toTimePoint(object.get_CreationDate()));

        for (const auto& [key, values] : groups) {
            // The value of the lowest choice number stands for its group (spectra before
            // colorimetric values); the earliest wins among equals.
            std::size_t chosen = 0;
            // With choice numbers 6, 0 and 0 the second value is chosen: 0 is less than 6, and the
            // third is not less than the second.
            for (std::size_t i = 1; i < values.size(); ++i)
                if (values[i]->getchosen() < values[chosen]->getchosen()) chosen = i;
            BOOST_LOG_SEV(logger(), utils::logSeverity(1))
                << L"found " << values.size() << L" alternative values for color spec \"" << key.reference
                << L"\" and name \"" << (key.name ? *key.name : std::wstring(L"[unnamed]")) << L"\"."
                << L"Selecting value " << chosen + 1;
            // A group with only colorimetric values, say a lone CIELab value, makes createSample
            // throw, so the object becomes unsupported as a whole.
            measurement->addSample(createSample(*values[chosen]));
        }
        for (const auto& gloss : createGlossSamples(object, *instrument, measurement->getSamples()))
            measurement->addSample(gloss);
        return measurement;
    } catch (...) {
        // The measurement built so far is dropped; only the object's name is carried over.
        return createUnsupportedMeasurement(object.get_Name());
    }
}

// Looks up the geometry by the spec reference, then pairs it with a spectrum that the index builds
// from the same reference and the stored values.
m::Measurement::SamplePointer CxF3ReadAdaptor::createSample(const cc::inner_ColorValues& value) const {
    const std::wstring& reference = colorSpecificationOf(value);
    const auto geometry = colorSpecifications.getGeometry(reference);
    const auto values = spectralValuesOf(value);
    std::shared_ptr<m::Sample> sample;
    // An emissive spectrum does yield values, but has no sample type here and falls through to the
    // exception with the colorimetric ones.
    if (values && value.getchosen() == 0) {
        sample = m::ReflectanceSample::fromReflectanceFactor(colorSpecifications.getSpectrum(reference, *values), geometry)
                     .get();
    } else if (values && value.getchosen() == 1) {
        sample = std::make_shared<m::TransmittanceSample>(colorSpecifications.getSpectrum(reference, *values),
                                                          ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry));
    } else {
        throw std::runtime_error("unsupported sample type for color value \"" + ov::wstring_to_latin1_strict(reference) +
                                 "\"");
    }
    // The name is set only when the file gives one, so unnamed values stay without an explicit
    // name.
    if (auto name = nameOf(value)) sample->setName(*name);
    return sample;
}

}  // namespace KORVELT::cxf

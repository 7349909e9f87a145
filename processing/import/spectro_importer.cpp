// The spectro importer front end and the measurement classification.
#include "processing/import/spectro_importer.h"

#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/geometry/standard_illumination.h"
#include "processing/import/material_source.h"
#include "processing/import/spectro_brdf_importer.h"
#include "processing/import/spectro_cpa2_importer.h"
#include "processing/import/spectro_volumetric_importer.h"

namespace KORVELT::import {

namespace m = ov::measurement;

namespace {

// Used for both kinds of failure: an input that cannot be read at all and a single measurement
// inside a readable one.
constexpr int kSourceError = 4;

// The cast also matches classes derived from Kind. Casting the address rather than the reference
// gives null on a mismatch, where a reference cast would throw std::bad_cast.
template <class Kind>
bool is(const m::Sample& sample) {
    return dynamic_cast<const Kind*>(&sample) != nullptr;
}

template <class Kind>
bool instrumentIs(const m::Measurement& measurement) {
    return dynamic_cast<const Kind*>(&measurement.getInstrument()) != nullptr;
}

// A sphere instrument counts here too, so one with a lone reflectance sample is classed as
// "SingleAngle_" and becomes a BRDF, not a volumetric material.
bool singleAngleOrSphere(const m::Measurement& measurement) {
    return instrumentIs<m::SingleAngleDeviceDescription>(measurement) ||
           instrumentIs<m::SphereDeviceDescription>(measurement);
}

// The predicates below compare this count with the total number of samples, or with a fixed
// number, to tell "all of this kind" from "exactly one of this kind".
template <class Kind>
std::size_t countOf(const m::Measurement& measurement) {
    std::size_t n = 0;
    for (const m::Sample& sample : measurement) n += is<Kind>(sample) ? 1 : 0;
    return n;
}

struct SphereCounts {
    std::size_t reflectance = 0;
    std::size_t transmittance = 0;
};

// Zero counts stand for "not a candidate": no samples, an odd number of them, or an instrument
// that is no sphere. Both callers need a reflectance count above zero, so zero counts make them
// answer false. One reflectance and one transmittance sample give {1, 1}; adding a third sample of
// any kind gives {0, 0}.
SphereCounts spherePairCounts(const m::Measurement& measurement) {
    const std::uint64_t n = measurement.getNumSamples();
    if (n == 0 || n % 2 != 0 || !instrumentIs<m::SphereDeviceDescription>(measurement)) return {};
    return {countOf<m::ReflectanceSample>(measurement), countOf<m::TransmittanceSample>(measurement)};
}

// The known-value test comes first so that an unset class matches none of the three supported
// ones.
bool isRepresentation(const axf::RepresentationClass& c, axf::ERepresentationClassBase::value_type value) {
    return c.isKnownValue() && c == value;
}

// The tests overlap, so their order decides. Two sphere samples, one with the specular part
// excluded and one with it included, satisfy both isSphereSpecularPair and isSphereBackingPair;
// the earlier test makes them "SingleAngleGloss_". acceptsRepresentationClass tests in the same
// order, and the two must stay in step, or a filter would be asked about a kind that does not fit
// the class on offer.
std::string measurementKindPart(const m::Measurement& measurement) {
    if (isMultiAngle(measurement)) return "MultiAngle_";
    if (isSingleAngle(measurement)) return "SingleAngle_";
    if (isSingleAngleGloss(measurement) || isSphereSpecularPair(measurement)) return "SingleAngleGloss_";
    if (isSphereReflectanceTransmittance(measurement) || isSphereBackingPair(measurement)) return "Sphere_";
    return {};
}

std::string classPart(const axf::RepresentationClass& c) {
    if (isRepresentation(c, axf::ERepresentationClassBase::SVBRDF)) return "BRDF";
    if (isRepresentation(c, axf::ERepresentationClassBase::DodAzuze2)) return "CPA2";
    if (isRepresentation(c, axf::ERepresentationClassBase::Volumetric)) return "Volumetric";
    return {};
}

// The chosen name: the part's own, else the first "<name>_<n>" (n = 2, 3, ...) not yet used.
std::wstring uniqueName(const std::wstring& name, std::set<std::wstring>& used) {
    std::wstring chosen = name;
    // With "Red" and "Red_2" already used, another "Red" tries "Red_2" and settles on "Red_3". The
    // suffix is added to the original name, not to the last attempt, so suffixes do not pile up.
    for (unsigned long long n = 2; used.count(chosen) != 0; ++n) chosen = name + L"_" + std::to_wstring(n);
    used.insert(chosen);
    return chosen;
}

}  // namespace

SpectroImporter::FileMeasurementSource::~FileMeasurementSource() = default;

// Control runs in two stages. Opening the input and counting its measurements either succeeds as a
// whole or ends the call with one log entry. After that, each measurement is converted, split by
// illumination, named and offered to the three representation classes inside its own try block, so
// a failure costs that measurement only and the sources already collected stay.
std::vector<std::shared_ptr<MaterialSource>> SpectroImporter::getMaterialSources(const std::wstring& path,
                                                                                 MaterialSourceFilter* filter,
                                                                                 void* /*reserved*/,
                                                                                 std::size_t* itemCount) {
    std::vector<std::shared_ptr<MaterialSource>> sources;
    // Returns before the path is opened and leaves itemCount as the caller set it; the other exits
    // write it.
    if (filter == nullptr) return sources;

    // A file refused with a reason (a header that makes no spectrum, a value that is no number)
    // is reported as one that cannot be read, with the reason: a caller gets the sources or the
    // log, never an exception.
    std::shared_ptr<FileMeasurementSource> source;
    std::size_t count = 0;
    std::wstring reason;
    try {
        source = createMeasurementSource(path);
        if (source) count = source->getMeasurementCount();
    } catch (const std::exception& e) {
        // The count may fail after the source was created. Dropping the source sends that case
        // through the same error branch as a failed open.
        source = nullptr;
        reason = L": " + ov::from_utf8(e.what());
    }
    if (!source) {
        BOOST_LOG_SEV(logger(), utils::logSeverity(kSourceError)) << L"Cannot read file " + path + reason;
        if (itemCount != nullptr) *itemCount = 0;
        return sources;
    }

    // Lives for the whole input, so names are unique across all its measurements and not just
    // among the parts of one.
    std::set<std::wstring> used;
    std::size_t examined = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Declared outside the try block so that the handler can log it. It is still empty there
        // when getMeasurement itself threw.
        std::wstring currentName;
        try {
            // A null result is no special case here: toMeasurement turns it into an exception,
            // which is logged below under this index.
            const std::shared_ptr<m::AnyMeasurement> any = source->getMeasurement(i);
            if (any) currentName = any->getName();
            for (const std::shared_ptr<m::Measurement>& part : splitByIllumination(toMeasurement(any))) {
                // Counts parts after splitting, whether or not a source comes of them. A
                // measurement under two illuminations adds 2, and one that fails before the split
                // adds nothing.
                ++examined;
                // The name is taken once per part, before the classes are tried. A multi-angle
                // part therefore offers its BRDF and its DodAzuze2 source under the same name, and
                // a part that no class accepts still uses up its name.
                const std::wstring name = uniqueName(part->getName(), used);
                for (const auto value : {axf::ERepresentationClassBase::SVBRDF, axf::ERepresentationClassBase::DodAzuze2,
                                         axf::ERepresentationClassBase::Volumetric}) {
                    axf::RepresentationClass representationClass;
                    representationClass.assign(value);
                    if (acceptsRepresentationClass(representationClass, *part) &&
                        filterAcceptsSource(representationClass, *part, filter))
                        sources.push_back(createMaterialSource(representationClass, name, part));
                }
            }
        } catch (const std::exception& e) {
            // The number in the message is the zero-based index, so the first measurement is
            // reported as #0.
            BOOST_LOG_SEV(logger(), utils::logSeverity(kSourceError))
                << L"Cannot read measurement #" + std::to_wstring(i) + L" '" + currentName + L"' in file " + path +
                       L": " + ov::from_utf8(e.what());
        }
    }
    if (itemCount != nullptr) *itemCount = examined;
    return sources;
}

// Being virtual, this lets a derived importer replace the source made for a class. The classes
// handled here match those that getMaterialSources tries and acceptsRepresentationClass can
// accept; a new class needs an entry in all three, and in classPart for its filter name.
std::shared_ptr<MaterialSource> SpectroImporter::createMaterialSource(const axf::RepresentationClass& representationClass,
                                                                      const std::wstring& materialName,
                                                                      const std::shared_ptr<m::Measurement>& measurement) {
    if (isRepresentation(representationClass, axf::ERepresentationClassBase::SVBRDF))
        return std::make_shared<SpectroBRDFMaterialSource>(materialName, measurement);
    if (isRepresentation(representationClass, axf::ERepresentationClassBase::DodAzuze2))
        return std::make_shared<SpectroCPA2MaterialSource>(materialName, measurement);
    if (isRepresentation(representationClass, axf::ERepresentationClassBase::Volumetric))
        return std::make_shared<SpectroVolumetricMaterialSource>(materialName, measurement);
    return nullptr;
}

std::shared_ptr<m::Measurement> toMeasurement(const std::shared_ptr<m::AnyMeasurement>& measurement) {
    // Casting a null pointer gives null, so a missing measurement falls through both casts to the
    // final exception.
    if (auto plain = std::dynamic_pointer_cast<m::Measurement>(measurement)) return plain;
    if (auto unsupported = std::dynamic_pointer_cast<m::UnsupportedMeasurement>(measurement))
        std::rethrow_exception(unsupported->getException().get());
    throw std::runtime_error("measurement has an unexpected type");
}

// Gloss samples are set aside first because they do not decide the split but belong to every part.
// Two reflectance samples under different illuminations plus one gloss sample give two parts of
// two samples each, and on a single-angle device each part then passes isSingleAngleGloss.
std::vector<std::shared_ptr<m::Measurement>> splitByIllumination(const std::shared_ptr<m::Measurement>& measurement) {
    m::Measurement::SampleList gloss;
    std::map<m::StandardIllumination, m::Measurement::SampleList> groups;
    for (const m::Measurement::SamplePointer& sample : measurement->getSamples()) {
        if (is<m::GlossSample>(*sample)) {
            gloss.push_back(sample);
            continue;
        }
        // Held in a local variable because get_if below returns a pointer into it. Whatever is not
        // a standard illumination gets the one Custom key, so samples under different custom
        // illuminations stay together in one part.
        const m::Illumination illumination = sample->getGeometry().getIllumination();
        m::StandardIllumination key;
        if (const auto* standard = std::get_if<m::StandardIllumination>(&illumination))
            key = *standard;
        else
            key.assign(m::StandardIlluminationBase::Custom);
        groups[key].push_back(sample);
    }
    // Zero groups, meaning no samples or gloss samples only, also ends here. The same object comes
    // back, with its name unchanged.
    if (groups.size() < 2) return {measurement};

    std::vector<std::shared_ptr<m::Measurement>> parts;
    for (const auto& [illumination, samples] : groups) {
        // Cloning and then clearing the samples gives each part the measurement's other data
        // without touching the original, which the caller may still hold.
        std::shared_ptr<m::Measurement> part = measurement->clone().get();
        part->clearSamples();
        part->setName(measurement->getName() + L" " + illumination.wstring());
        part->addSamples(samples);
        part->addSamples(gloss);
        parts.push_back(std::move(part));
    }
    return parts;
}

std::shared_ptr<m::Measurement> combineSamples(const std::vector<std::shared_ptr<m::Measurement>>& measurements,
                                               const SampleFilter& filter, const std::wstring& name) {
    // Must come first, since front() on an empty vector is undefined.
    if (measurements.empty()) throw std::runtime_error("cannot combine samples of empty measurement list");
    auto combined = std::make_shared<m::Measurement>(measurements.front()->getSharedInstrumentPointer(), name);
    for (const std::shared_ptr<m::Measurement>& measurement : measurements) {
        if (!measurement->getInstrument().isSameDevice(combined->getInstrument()))
            throw std::runtime_error("cannot combine samples from different instruments");
        const std::wstring measurementName = measurement->getName();
        for (const m::Sample& sample : *measurement) {
            if (filter && !filter(sample)) continue;
            // The name is set on the clone, so the samples of the input measurements keep theirs.
            ov::not_null<std::shared_ptr<m::Sample>> clone = sample.clone();
            const std::wstring sampleName = sample.getName();
            // Sample "door" of measurement "red" becomes "door/red", and a nameless sample becomes
            // "red". When the measurement has no name, the clone keeps the sample's own.
            if (!measurementName.empty() && !sampleName.empty())
                clone->setName(sampleName + L"/" + measurementName);
            else if (!measurementName.empty())
                clone->setName(measurementName);
            combined->addSample(clone);
        }
    }
    return combined;
}

// Every sample must be a reflectance sample: a single gloss sample among them makes this false.
bool isMultiAngle(const m::Measurement& measurement) {
    return measurement.getNumSamples() > 1 && instrumentIs<m::MultiAngleDeviceDescription>(measurement) &&
           countOf<m::ReflectanceSample>(measurement) == measurement.getNumSamples();
}

bool isMultiAngleSpatial(const m::Measurement& measurement) {
    if (!isMultiAngle(measurement)) return false;
    for (const m::Sample& sample : measurement)
        if (sample.isSpatial()) return true;
    return false;
}

// The count is tested first, so getSample(0) is reached only when that sample exists.
bool isSingleAngle(const m::Measurement& measurement) {
    return measurement.getNumSamples() == 1 && singleAngleOrSphere(measurement) &&
           is<m::ReflectanceSample>(measurement.getSample(0));
}

// Counting the kinds instead of looking at positions accepts the two samples in either order.
bool isSingleAngleGloss(const m::Measurement& measurement) {
    return measurement.getNumSamples() == 2 && singleAngleOrSphere(measurement) &&
           countOf<m::ReflectanceSample>(measurement) == 1 && countOf<m::GlossSample>(measurement) == 1;
}

// Samples that are no reflectance or have no sphere geometry are passed over, so a gloss sample
// beside the pair does no harm. A second reflectance sample of either specular kind does: two
// excluded and one included give false.
bool isSphereSpecularPair(const m::Measurement& measurement) {
    if (measurement.getNumSamples() < 2 || !instrumentIs<m::SphereDeviceDescription>(measurement)) return false;
    std::size_t excluded = 0, included = 0;
    for (const m::Sample& sample : measurement) {
        if (!is<m::ReflectanceSample>(sample)) continue;
        const auto* sphere = dynamic_cast<const m::SphereGeometry*>(&sample.getGeometry());
        if (sphere == nullptr) continue;
        (sphere->isSpecularExcluded() ? excluded : included) += 1;
    }
    return excluded == 1 && included == 1;
}

bool isSphereReflectanceTransmittance(const m::Measurement& measurement) {
    const SphereCounts counts = spherePairCounts(measurement);
    return counts.reflectance != 0 && counts.reflectance == counts.transmittance;
}

bool isSphereBackingPair(const m::Measurement& measurement) {
    const SphereCounts counts = spherePairCounts(measurement);
    return counts.reflectance == 2 && counts.transmittance == 0;
}

bool hasSpectralSample(const m::Measurement& measurement) {
    for (const m::Sample& sample : measurement)
        if (sample.isSpectral()) return true;
    return false;
}

// The tests run from the more specific to the more general, and the first match decides alone. A
// specular pair on a sphere device is thus offered as SVBRDF only, although it would also pass
// isSphereBackingPair.
bool acceptsRepresentationClass(const axf::RepresentationClass& representationClass, const m::Measurement& measurement) {
    using C = axf::ERepresentationClassBase;
    if (isMultiAngle(measurement))
        return isRepresentation(representationClass, C::SVBRDF) || isRepresentation(representationClass, C::DodAzuze2);
    if (isSingleAngle(measurement) || isSingleAngleGloss(measurement) || isSphereSpecularPair(measurement))
        return isRepresentation(representationClass, C::SVBRDF);
    if (isSphereReflectanceTransmittance(measurement) || isSphereBackingPair(measurement))
        return isRepresentation(representationClass, C::Volumetric);
    return false;
}

// A multi-angle measurement offered as DodAzuze2 is asked about as
// "SpectroImport_MultiAngle_CPA2". Importers ask again through this function when they run, so
// changing the pieces of the name changes both answers.
bool filterAcceptsSource(const axf::RepresentationClass& representationClass, const m::Measurement& measurement,
                         const MaterialSourceFilter* filter) {
    if (filter == nullptr) return true;
    return filter->accepts("SpectroImport_" + measurementKindPart(measurement) + classPart(representationClass));
}

bool isGreyImage(const ov::Image<float>& image, float tolerance) {
    if (image.isEmpty()) return false;
    const std::uint64_t channels = image.getChannels();
    if (channels == 0) return false;
    // A single channel has nothing to differ from, so its values are not read, not even for NaN.
    if (channels == 1) return true;
    const float* values = image.data();
    const std::uint64_t count = image.getValueCount();
    // Values are interleaved by pixel, and the bound leaves out an incomplete last pixel. The
    // comparison is negated so that a NaN difference counts as not grey. With tolerance 0.01, the
    // pixel 0.50, 0.505, 0.52 fails at its third channel, 0.02 away from the first.
    for (std::uint64_t p = 0; p + channels <= count; p += channels)
        for (std::uint64_t c = 1; c < channels; ++c)
            if (!(std::fabs(values[p + c] - values[p]) <= tolerance)) return false;
    return true;
}

}  // namespace KORVELT::import

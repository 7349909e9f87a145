/*
 * Holds one measurement's samples and metadata in memory and selects samples by geometry. Most
 * geometry queries scan the sample list in order and return lists that share the samples. The
 * preview query combines them: it asks the instrument for its preview geometry, tries that
 * geometry and then its name, and falls back to ranking the samples. A second class stands in for
 * an entry that could not be read and carries the error as an exception pointer.
 */
#include "libs/measurement/data/measurement.h"

#include <chrono>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/uninitialized_device_description.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/image_geometry.h"

namespace ov::measurement {

namespace {

// The cast drops any precision of the system clock that the metadata's time point does not hold; a
// coarser type would not accept the clock's value implicitly.
metadata::time_point now() {
    return std::chrono::time_point_cast<metadata::time_point::duration>(std::chrono::system_clock::now());
}

// Integral samples rank lowest, spectral or trichromatic spot samples next, spectral or
// trichromatic image samples highest.
int previewRank(const Sample& sample) {
    // Tested before the geometry, so an integral sample ranks 0 even when its geometry is an image
    // geometry.
    if (sample.isIntegral()) return 0;
    return dynamic_cast<const ImageGeometry*>(&sample.getGeometry()) ? 2 : 1;
}

// Reduces the candidates to one geometry and one class of sample, integral or not, in their given
// order. The first candidate of the highest rank sets both: with ranks 0, 1, 2, 2 the third one is
// the reference.
Measurement::SampleList previewPick(const Measurement::SampleList& candidates) {
    if (candidates.empty()) return {};
    const Sample* reference = &*candidates.front();
    int referenceRank = previewRank(*reference);
    for (const auto& candidate : candidates) {
        // Only a strictly higher rank replaces the reference, so the earliest candidate wins a
        // tie.
        const int rank = previewRank(*candidate);
        if (rank > referenceRank) {
            reference = &*candidate;
            referenceRank = rank;
        }
    }
    // One geometry may carry both integral and other samples; comparing this flag as well keeps
    // the two from being mixed in the result.
    const bool referenceColored = !reference->isIntegral();
    Measurement::SampleList picked;
    for (const auto& candidate : candidates)
        if (candidate->getGeometry().isSameGeometry(reference->getGeometry()) &&
            !candidate->isIntegral() == referenceColored)
            picked.push_back(candidate);
    return picked;
}

}  // namespace

AnyMeasurement::~AnyMeasurement() = default;

Measurement::Measurement(ov::not_null<std::shared_ptr<const DeviceDescription>> instrument_,
                         const std::wstring& identifier_, const std::wstring& name)
    : identifier(identifier_), instrument(std::move(instrument_)), principal(name, now(), SpectralCorrectionMode::None) {}

// Without a name of its own, the measurement is named after its identifier.
Measurement::Measurement(ov::not_null<std::shared_ptr<const DeviceDescription>> instrument_,
                         const std::wstring& identifier_)
    : Measurement(std::move(instrument_), identifier_, identifier_) {}

// The instrument pointer can't be null, so a placeholder object fills it until unarchive()
// replaces it. The time set here is the current one and is likewise replaced there.
Measurement::Measurement(const ov::serialization::UnarchivingKey&)
    : Measurement(ov::not_null<std::shared_ptr<const DeviceDescription>>(
                      std::make_shared<serialization_detail::UninitializedDeviceDescription>()),
                  std::wstring()) {}

Measurement::Measurement(const Measurement& other) = default;

// The instrument is copied, not moved: the source stays a valid object whose instrument pointer is
// still non-null. The base class has no state to take over.
Measurement::Measurement(Measurement&& other) noexcept
    : AnyMeasurement(other),
      identifier(std::move(other.identifier)),
      instrument(other.instrument),
      principal(std::move(other.principal)),
      extended(std::move(other.extended)),
      samples(std::move(other.samples)) {}

Measurement& Measurement::operator=(const Measurement& other) = default;

Measurement& Measurement::operator=(Measurement&& other) noexcept {
    identifier = std::move(other.identifier);
    // Copied for the same reason as in the move constructor.
    instrument = other.instrument;
    principal = std::move(other.principal);
    extended = std::move(other.extended);
    samples = std::move(other.samples);
    return *this;
}

Measurement::~Measurement() = default;

std::wstring Measurement::getIdentifier() const { return identifier; }
void Measurement::setIdentifier(const std::wstring& newIdentifier) { identifier = newIdentifier; }
std::wstring Measurement::getName() const { return principal.getName(); }
void Measurement::setName(const std::wstring& name) { principal.setName(name); }
const Measurement::time_point& Measurement::getDateTime() const { return principal.getDateTime(); }
void Measurement::setDateTime(const time_point& dateTime) { principal.setDateTime(dateTime); }
SpectralCorrectionMode Measurement::getCorrectionMode() const { return principal.getCorrectionMode(); }
void Measurement::setCorrectionMode(SpectralCorrectionMode mode) { principal.setCorrectionMode(mode); }
metadata::ExtendedMetadata& Measurement::getExtendedMetadata() { return extended; }
const metadata::ExtendedMetadata& Measurement::getExtendedMetadata() const { return extended; }
// getExtendedMetadata() hands out a reference to the member itself, so a caller can pass that same
// object back; the assignment is then skipped.
void Measurement::setExtendedMetadata(const metadata::ExtendedMetadata& metadata) {
    if (&metadata != &extended) extended = metadata;
}

const DeviceDescription& Measurement::getInstrument() const { return *instrument; }
ov::not_null<std::shared_ptr<const DeviceDescription>> Measurement::getSharedInstrumentPointer() const {
    return instrument;
}

std::uint64_t Measurement::getNumSamples() const { return samples.size(); }
const Measurement::SampleList& Measurement::getSamples() const { return samples; }

const Sample& Measurement::getSample(std::size_t index) const {
    // Valid indexes run from 0 to size() - 1, so an empty measurement refuses 0 as well.
    if (index >= samples.size()) throw std::out_of_range("sample index is out of range");
    return *samples[index];
}

// The iterator dereferences twice, so a range-for over a measurement yields const Sample& rather
// than pointers. Like the vector iterators it wraps, it can be invalidated by adding samples and
// is invalidated by clearing them.
Measurement::const_iterator Measurement::begin() const { return const_iterator(samples.cbegin()); }
Measurement::const_iterator Measurement::end() const { return const_iterator(samples.cend()); }
Measurement::const_iterator Measurement::cbegin() const { return begin(); }
Measurement::const_iterator Measurement::cend() const { return end(); }

void Measurement::addSample(SamplePointer sample) { samples.push_back(std::move(sample)); }
void Measurement::addSamples(const SampleList& more) { samples.insert(samples.end(), more.begin(), more.end()); }
void Measurement::clearSamples() { samples.clear(); }

// Creates exactly a Measurement, so a derived class has to override this to keep its type. The new
// object has its own sample list, and changing that list leaves this one as it was.
ov::not_null<std::shared_ptr<Measurement>> Measurement::clone() const {
    return ov::not_null<std::shared_ptr<Measurement>>(std::make_shared<Measurement>(*this));
}

bool Measurement::containsGeometry(const Geometry& geometry) const {
    for (const auto& sample : samples)
        if (sample->getGeometry().isSameGeometry(geometry)) return true;
    return false;
}

// Each sample is compared with the geometries collected so far, so the cost grows with samples
// times distinct geometries. Samples with geometries A, B, A give clones of A and B.
std::vector<ov::not_null<std::shared_ptr<Geometry>>> Measurement::getAllGeometries() const {
    std::vector<ov::not_null<std::shared_ptr<Geometry>>> geometries;
    for (const auto& sample : samples) {
        bool known = false;
        for (const auto& collected : geometries) {
            if (collected->isSameGeometry(sample->getGeometry())) {
                known = true;
                break;
            }
        }
        if (!known) geometries.push_back(sample->getGeometry().clone());
    }
    return geometries;
}

Measurement::SampleList Measurement::getSamplesByGeometry(const Geometry& geometry) const {
    SampleList matching;
    for (const auto& sample : samples)
        if (sample->getGeometry().isSameGeometry(geometry)) matching.push_back(sample);
    return matching;
}

Measurement::SampleList Measurement::getSamplesByGeometryName(const std::wstring& name) const {
    SampleList matching;
    for (const auto& sample : samples)
        if (sample->getGeometry().isKnownBy(name)) matching.push_back(sample);
    return matching;
}

Measurement::SampleList Measurement::getPreviewSamples() const {
    if (const std::shared_ptr<const Geometry> preview = instrument->getPreviewGeometry()) {
        // An exact geometry match returns all its samples, integral ones included, without
        // ranking.
        SampleList result = getSamplesByGeometry(*preview);
        // Several geometries may be known by the same name, so this wider match is narrowed to one
        // of them by rank.
        if (result.empty()) result = previewPick(getSamplesByGeometryName(preview->getName()));
        if (!result.empty()) return result;
    }
    // Reached when the instrument names no preview geometry or no sample matches it; a measurement
    // without samples gives an empty list.
    return previewPick(samples);
}

// The text is wrapped in a runtime_error, so both constructors leave the same kind of state and
// getErrorMessage() needs just one path.
UnsupportedMeasurement::UnsupportedMeasurement(const std::wstring& identifier_, const std::wstring& errorMessage)
    : identifier(identifier_),
      error(std::make_exception_ptr(std::runtime_error(ov::wstring_to_latin1_strict(errorMessage)))) {}

UnsupportedMeasurement::UnsupportedMeasurement(const std::wstring& identifier_, ov::not_null<std::exception_ptr> error_)
    : identifier(identifier_), error(std::move(error_)) {}

UnsupportedMeasurement::~UnsupportedMeasurement() = default;

std::wstring UnsupportedMeasurement::getIdentifier() const { return identifier; }
// There is no separate name for an entry that could not be read, so the identifier serves as both.
std::wstring UnsupportedMeasurement::getName() const { return identifier; }
std::uint64_t UnsupportedMeasurement::getNumSamples() const { return 0; }
const ov::not_null<std::exception_ptr>& UnsupportedMeasurement::getException() const { return error; }

std::wstring UnsupportedMeasurement::getErrorMessage() const {
    try {
        // An exception_ptr can't be inspected directly; rethrowing it is the way to reach what().
        // Nothing escapes, since the last handler takes every other type.
        std::rethrow_exception(error.get());
    } catch (const std::exception& e) {
        return ov::latin1_to_wstring(e.what());
    } catch (...) {
        return L"measurement unsupported";
    }
}

}  // namespace ov::measurement

// A measurement: the ordered samples one instrument took of one specimen, with an identifier,
// the principal metadata (name, time, spectral correction) and free-form extended metadata.
// Copies share samples, instrument and metadata entries; samples are never changed through a
// measurement. An UnsupportedMeasurement keeps a list entry that an importer could not read.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <boost/iterator/indirect_iterator.hpp>

#include "libs/base/not_null.h"
#include "libs/measurement/common/serialization_fwd.h"
#include "libs/measurement/data/metadata.h"

namespace ov::measurement {

class DeviceDescription;
class Geometry;
class Sample;

class AnyMeasurement {
public:
    static constexpr int version = 1;

    AnyMeasurement() = default;
    AnyMeasurement(const AnyMeasurement&) {}
    AnyMeasurement& operator=(const AnyMeasurement&) { return *this; }
    virtual ~AnyMeasurement();

    virtual std::wstring getIdentifier() const = 0;
    virtual std::wstring getName() const = 0;
    virtual std::uint64_t getNumSamples() const = 0;
};

class Measurement : public AnyMeasurement {
public:
    using SamplePointer = ov::not_null<std::shared_ptr<const Sample>>;
    using SampleList = std::vector<SamplePointer>;
    using const_iterator = boost::indirect_iterator<SampleList::const_iterator, const Sample>;
    using time_point = metadata::time_point;

    static constexpr std::int32_t archiveVersion = 2;
    static constexpr std::uint64_t archiveSizeTag = 152;

    // The current time, no correction, no metadata entries, no samples.
    Measurement(ov::not_null<std::shared_ptr<const DeviceDescription>> instrument, const std::wstring& identifier,
                const std::wstring& name);
    Measurement(ov::not_null<std::shared_ptr<const DeviceDescription>> instrument, const std::wstring& identifier);
    // The state an archive reader fills: a placeholder instrument, empty identifier and name.
    explicit Measurement(const ov::serialization::UnarchivingKey& key);

    Measurement(const Measurement& other);
    Measurement(Measurement&& other) noexcept;
    Measurement& operator=(const Measurement& other);
    Measurement& operator=(Measurement&& other) noexcept;
    ~Measurement() override;

    std::wstring getIdentifier() const override;
    void setIdentifier(const std::wstring& identifier);
    std::wstring getName() const override;
    void setName(const std::wstring& name);
    const time_point& getDateTime() const;
    void setDateTime(const time_point& dateTime);
    SpectralCorrectionMode getCorrectionMode() const;
    void setCorrectionMode(SpectralCorrectionMode mode);
    metadata::ExtendedMetadata& getExtendedMetadata();
    const metadata::ExtendedMetadata& getExtendedMetadata() const;
    void setExtendedMetadata(const metadata::ExtendedMetadata& metadata);

    const DeviceDescription& getInstrument() const;
    ov::not_null<std::shared_ptr<const DeviceDescription>> getSharedInstrumentPointer() const;

    std::uint64_t getNumSamples() const override;
    const SampleList& getSamples() const;
    // std::out_of_range "sample index is out of range".
    const Sample& getSample(std::size_t index) const;
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;
    void addSample(SamplePointer sample);
    void addSamples(const SampleList& samples);
    void clearSamples();

    virtual ov::not_null<std::shared_ptr<Measurement>> clone() const;

    // Geometry comparisons ask the samples' geometries (isSameGeometry is the receiver's).
    bool containsGeometry(const Geometry& geometry) const;
    // One clone per distinct geometry, in order of first occurrence.
    std::vector<ov::not_null<std::shared_ptr<Geometry>>> getAllGeometries() const;
    SampleList getSamplesByGeometry(const Geometry& geometry) const;
    SampleList getSamplesByGeometryName(const std::wstring& name) const;
    // The samples of the instrument's preview geometry, else the best-ranked geometry's.
    SampleList getPreviewSamples() const;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    std::wstring identifier;
    ov::not_null<std::shared_ptr<const DeviceDescription>> instrument;
    metadata::PrincipalMetadata principal;
    metadata::ExtendedMetadata extended;
    SampleList samples;
};

class UnsupportedMeasurement : public AnyMeasurement {
public:
    // The message is kept as Latin-1 ("?" for what it cannot hold).
    UnsupportedMeasurement(const std::wstring& identifier, const std::wstring& errorMessage);
    UnsupportedMeasurement(const std::wstring& identifier, ov::not_null<std::exception_ptr> error);
    ~UnsupportedMeasurement() override;

    std::wstring getIdentifier() const override;
    std::wstring getName() const override;
    std::uint64_t getNumSamples() const override;

    const ov::not_null<std::exception_ptr>& getException() const;
    // "measurement unsupported" for an error that is no std::exception.
    std::wstring getErrorMessage() const;

private:
    std::wstring identifier;
    ov::not_null<std::exception_ptr> error;
};

}  // namespace ov::measurement

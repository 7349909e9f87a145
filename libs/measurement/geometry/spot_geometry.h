// The base of every geometry that yields one value per sample: one aperture, a grid of one row
// and one column.
#pragma once

#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

class SpotGeometry : public Geometry {
public:
    SpotGeometry(AperturePtr aperture, const std::wstring& name, Illumination illumination);
    // The reading constructor: a placeholder aperture until the archive supplies the real one.
    explicit SpotGeometry(const serialization::UnarchivingKey& key);

    std::size_t getRows() const override { return 1; }
    std::size_t getColumns() const override { return 1; }
    bool hasSpatiallyConstantEmitter() const override { return true; }
    bool hasSpatiallyConstantPickup() const override { return true; }
    using Geometry::getEmitter;
    using Geometry::getPickup;
    SourcePtr getEmitter(std::size_t row, std::size_t column) const override;
    SourcePtr getPickup(std::size_t row, std::size_t column) const override;
    AperturePtr getAperture(std::size_t row, std::size_t column) const override;
    AperturePtr getAperture() const override;

    double getApertureDiameter() const;
    // Same kind of aperture and the same size within 0.001 mm.
    bool hasSameAperture(const SpotGeometry& other) const;

protected:
    SpotGeometry(const SpotGeometry&) = default;

    void archiveSpotRecord(serialization::Archiver& archiver) const;
    void unarchiveSpotRecord(serialization::Unarchiver& unarchiver);

private:
    AperturePtr aperture_;
};

}  // namespace ov::measurement

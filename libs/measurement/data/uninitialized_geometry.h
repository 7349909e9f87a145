// The geometry a sample holds while an archive reader builds it, until the sample's record
// supplies the real one. It has no pixels, no sources and no aperture, and is never copied.
#pragma once

#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement::serialization_detail {

class UninitializedGeometry : public Geometry {
public:
    UninitializedGeometry();
    ~UninitializedGeometry() override;

    std::size_t getRows() const override { return 0; }
    std::size_t getColumns() const override { return 0; }
    bool hasSpatiallyConstantEmitter() const override { return true; }
    bool hasSpatiallyConstantPickup() const override { return true; }
    // Each throws std::out_of_range "no emitter".
    SourcePtr getEmitter(std::size_t row, std::size_t column) const override;
    SourcePtr getEmitter() const override;
    SourcePtr getPickup(std::size_t row, std::size_t column) const override;
    SourcePtr getPickup() const override;
    AperturePtr getAperture(std::size_t row, std::size_t column) const override;
    AperturePtr getAperture() const override;
    // std::runtime_error "must not be cloned".
    ov::not_null<std::shared_ptr<Geometry>> clone() const override;
};

}  // namespace ov::measurement::serialization_detail

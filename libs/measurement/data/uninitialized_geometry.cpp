/*
 * Stands in for a geometry that is not known yet: asking it for a source or an aperture throws,
 * and so does cloning it. The base is built with an empty name and a default illumination.
 */
#include "libs/measurement/data/uninitialized_geometry.h"

#include <stdexcept>

#include "libs/measurement/data/sample.h"

namespace ov::measurement::serialization_detail {

namespace {
// Being noreturn lets the getters below end without a return value. Pickup and aperture queries
// report the same "no emitter" text.
[[noreturn]] void noEmitter() { throw std::out_of_range("no emitter"); }
}  // namespace

UninitializedGeometry::UninitializedGeometry() : Geometry(std::wstring(), Illumination()) {}
UninitializedGeometry::~UninitializedGeometry() = default;

Geometry::SourcePtr UninitializedGeometry::getEmitter(std::size_t, std::size_t) const { noEmitter(); }
Geometry::SourcePtr UninitializedGeometry::getEmitter() const { noEmitter(); }
Geometry::SourcePtr UninitializedGeometry::getPickup(std::size_t, std::size_t) const { noEmitter(); }
Geometry::SourcePtr UninitializedGeometry::getPickup() const { noEmitter(); }
Geometry::AperturePtr UninitializedGeometry::getAperture(std::size_t, std::size_t) const { noEmitter(); }
Geometry::AperturePtr UninitializedGeometry::getAperture() const { noEmitter(); }

ov::not_null<std::shared_ptr<Geometry>> UninitializedGeometry::clone() const {
    throw std::runtime_error("must not be cloned");
}

// Each call makes a new object, handed out as const.
std::shared_ptr<const Geometry> makeUninitializedGeometry() { return std::make_shared<UninitializedGeometry>(); }

}  // namespace ov::measurement::serialization_detail

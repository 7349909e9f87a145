/*
 * Serves the grid-style queries of a one-value geometry from its single aperture and from the
 * argument-free getters. Row and column are ignored and not range-checked, so an index outside the
 * 1 by 1 grid gets the same answer as (0, 0).
 */
#include "libs/measurement/geometry/spot_geometry.h"

#include "libs/measurement/geometry/aperture.h"

namespace ov::measurement {

SpotGeometry::SpotGeometry(AperturePtr aperture, const std::wstring& name, Illumination illumination)
    : Geometry(name, illumination), aperture_(std::move(aperture)) {}

SpotGeometry::SpotGeometry(const serialization::UnarchivingKey& key)
    : Geometry(key), aperture_(std::make_shared<serialization_detail::UninitializedAperture>()) {}

// The argument-free call is virtual, so a derived class such as SphereGeometry supplies the
// source.
Geometry::SourcePtr SpotGeometry::getEmitter(std::size_t, std::size_t) const { return getEmitter(); }

Geometry::SourcePtr SpotGeometry::getPickup(std::size_t, std::size_t) const { return getPickup(); }

Geometry::AperturePtr SpotGeometry::getAperture(std::size_t, std::size_t) const { return aperture_; }

Geometry::AperturePtr SpotGeometry::getAperture() const { return aperture_; }

double SpotGeometry::getApertureDiameter() const { return aperture_->getDiameterMM(); }

bool SpotGeometry::hasSameAperture(const SpotGeometry& other) const { return aperture_->isSameAperture(*other.aperture_); }

}  // namespace ov::measurement

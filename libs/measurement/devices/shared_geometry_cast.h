// A geometry as a shared pointer of a derived kind, through the geometry's own shared owner,
// for code that holds a geometry by reference and keeps what it finds.
#pragma once

#include <memory>

#include "libs/measurement/geometry/geometry.h"

namespace ov::measurement {

namespace devices_detail {
// std::runtime_error "trying to cast non-shared geometry " + the name in Latin-1.
[[noreturn]] void throwNonSharedGeometry(const Geometry& geometry);
}  // namespace devices_detail

// Null when the geometry is of another kind; a geometry that no shared pointer owns throws.
template <class T>
std::shared_ptr<const T> sharedGeometryCast(const Geometry& geometry) {
    std::shared_ptr<const Geometry> owner = geometry.weak_from_this().lock();
    if (!owner) devices_detail::throwNonSharedGeometry(geometry);
    return std::dynamic_pointer_cast<const T>(owner);
}

}  // namespace ov::measurement

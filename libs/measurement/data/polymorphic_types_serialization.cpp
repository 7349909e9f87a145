/*
 * Builds the strategy by which the library's class hierarchies are archived. Each family alias
 * pairs a base type with a tuple of its concrete types, and getStrategy creates one object per
 * family and joins them. A type's index follows from its place in its tuple and from the families
 * before it, so inserting, removing or moving an entry changes how existing archives are read. The
 * programs on both sides of an exchange therefore need the same lists in the same order. A
 * concrete type that is in no tuple has no index here.
 */
#include "libs/measurement/data/polymorphic_types_serialization.h"

#include <tuple>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/brumali_device_description.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/devices/jyxol2_device_description.h"
#include "libs/measurement/devices/portable_device_descriptions.h"
#include "libs/measurement/devices/zr5_device_description.h"
#include "libs/measurement/devices/zr5f_device_description.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/devices/zu6x_device_description.h"
#include "libs/measurement/devices/zu7x_device_description.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/serialization/polymorphic.h"

namespace ov::measurement {

namespace {

namespace ser = ov::serialization;

// The tuple order fixes the type indices: it is part of the archive format.
using SampleFamily = ser::PolymorphicArchiving<Sample, std::tuple<ReflectanceSample, TransmittanceSample, GlossSample>>;

using GeometryFamily =
    ser::PolymorphicArchiving<Geometry, std::tuple<BidirectionalSpotGeometry, BidirectionalImageGeometry,
                                                   DiffuseOrthoImageGeometry, SphereGeometry, GlossGeometry,
                                                   AnnularSpotGeometry, AnnularImageGeometry>>;

using ApertureFamily =
    ser::PolymorphicArchiving<geometry::Aperture, std::tuple<geometry::DiscAperture, geometry::RectangularAperture>>;

using SampleSourceFamily =
    ser::PolymorphicArchiving<geometry::SampleSource, std::tuple<geometry::SingleDirection, geometry::IdealDiffuseIllumination,
                                                                 geometry::IdealAnnularIllumination>>;

using DeviceDescriptionFamily = ser::PolymorphicArchiving<
    DeviceDescription,
    std::tuple<SingleAngleDeviceDescription, MultiAngleDeviceDescription, SphereDeviceDescription, Zu7xDeviceDescription,
               WendixDeviceDescription, ZR5DeviceDescription, ZR5FDeviceDescription, QZMNebuloskDeviceDescription,
               ZR5FGenericDeviceDescription, ZR9xDeviceDescription, ZR96DeviceDescription, ZR98DeviceDescription,
               ZR98UnofficialGeometriesDeviceDescription, ZRKxDeviceDescription, ZRK6DeviceDescription,
               ZRK12DeviceDescription, BrumaliDeviceDescription, ZenofluxXIDeviceDescription,
               QZMJaduscoDeviceDescription, uLmorDeviceDescription, ZR91DeviceDescription, ZR94DeviceDescription,
               Jyxol2AlphaDeviceDescription, Zu6xDeviceDescription>>;

using MeasurementFamily = ser::PolymorphicArchiving<AnyMeasurement, std::tuple<Measurement>>;

}  // namespace

// Counted in argument order, the samples take indices 1 to 3, the geometries 4 to 10, the
// apertures 11 and 12, the sample sources 13 to 15, the device descriptions 16 to 39 and the
// measurement 40.
std::shared_ptr<const ov::serialization::ArchivingStrategy> PolymorphicTypesSerialization::getStrategy() {
    // The order of these arguments matters as much as the order inside the tuples: a fourth sample
    // type would move BidirectionalSpotGeometry from 4 to 5 and every later type up by one. The
    // result converts to a pointer to the const base, so callers need only the forward declaration
    // in the header to pass it on.
    return std::make_shared<ser::CombinedArchiving>(std::make_shared<const SampleFamily>(), std::make_shared<const GeometryFamily>(),
                                                    std::make_shared<const ApertureFamily>(),
                                                    std::make_shared<const SampleSourceFamily>(),
                                                    std::make_shared<const DeviceDescriptionFamily>(),
                                                    std::make_shared<const MeasurementFamily>());
}

}  // namespace ov::measurement

// The archive records of the geometries, apertures and sample sources. Every record has
// version 1; intermediate records (Geometry, SpotGeometry, ImageGeometry, the bidirectional and
// annular parts, the empty Aperture and SampleSource records) are written whole inside the
// bodies that contain them. Pointer members are never empty and are read as not_null.
#include <cmath>
#include <stdexcept>

#include "libs/measurement/data/value_archiving.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/image_archiving.h"

namespace ov::measurement {

namespace ser = ov::serialization;

namespace {

// One constant serves the nested records below, for writing and reading alike, so changing it
// alters the format of them all at once.
constexpr std::int32_t kRecordVersion = 1;

template <class T>
void readNotNull(ser::Unarchiver& unarchiver, ov::not_null<std::shared_ptr<const T>>& member) {
    // The right side is read completely before the assignment, so a read that throws leaves the
    // member's earlier pointer in place.
    member = unarchiver.read<ov::not_null<std::shared_ptr<const T>>>();
}

// An empty record: version 1 and the byte count 0.
void writeEmptyRecord(ser::Archiver& archiver) { archiver.endRecord(archiver.beginRecord(kRecordVersion)); }

void readEmptyRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    // Nothing is read between the version and this call, so the current position is also the start
    // of the body. The other readers must save it in a variable first.
    unarchiver.endRecord(unarchiver.getBytesRead());
}

// A point is a record of its own with version and byte count, unlike the sizes, which are handed
// to the archiver directly.
void writePointMM(ser::Archiver& archiver, const ov::PointT<double>& point) {
    const auto start = archiver.beginRecord(kRecordVersion);
    archiver.write(point.x).write(point.y);
    archiver.endRecord(start);
}

void readPointMM(ser::Unarchiver& unarchiver, ov::PointT<double>& point) {
    unarchiver.beginRecord(kRecordVersion);
    const auto start = unarchiver.getBytesRead();
    // Both coordinates go into a local and reach the caller's point only after the record has
    // closed, so a failed read does not leave half a point.
    ov::PointT<double> read;
    unarchiver.read(read.x).read(read.y);
    unarchiver.endRecord(start);
    point = read;
}

}  // namespace

// --- sample sources

namespace geometry {

void SampleSource::archiveBaseRecord(ser::Archiver& archiver) { writeEmptyRecord(archiver); }
void SampleSource::unarchiveBaseRecord(ser::Unarchiver& unarchiver) { readEmptyRecord(unarchiver); }

// The empty base record comes first in each sample source and aperture. It carries no data but
// occupies bytes, so the reader has to consume it before the first field.
void SingleDirection::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBaseRecord(archiver);
    archiver.write(direction_);
}

void SingleDirection::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBaseRecord(unarchiver);
    unarchiver.read(direction_);
}

void IdealAnnularIllumination::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBaseRecord(archiver);
    archiver.write(inclination_);
}

void IdealAnnularIllumination::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBaseRecord(unarchiver);
    unarchiver.read(inclination_);
}

void IdealDiffuseIllumination::DirectionCone::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.write(centralDirection_);
    archiver.write(cosHalfApex_);
}

// The axis of a cone that was read is made a unit vector: the cone's test and the sampler take
// it as one. An axis without a direction cannot be.
void IdealDiffuseIllumination::DirectionCone::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    ov::MatrixT<double, 3, 1> axis;
    unarchiver.read(axis);
    unarchiver.read(cosHalfApex_);
    const double length = axisLength(axis);
    // The negated comparison refuses NaN as well as zero, and isfinite refuses infinity, so the
    // division below has a usable divisor.
    if (!(length > 0.0) || !std::isfinite(length))
        throw std::invalid_argument("the axis of the excluded cone is zero or not finite");
    centralDirection_ = ov::MatrixT<double, 3, 1>(axis[0] / length, axis[1] / length, axis[2] / length);
}

// Order of the body: base record, hemisphere, flag byte, then the cone as a nested record only if
// there is one.
void IdealDiffuseIllumination::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBaseRecord(archiver);
    archiving::writeEnumerationField(archiver, hemisphere_);
    // The byte is 1 when there is no cone.
    archiver.write(static_cast<std::uint8_t>(excluded_ ? 0 : 1));
    if (excluded_) archiver.writeRecord(*excluded_);
}

void IdealDiffuseIllumination::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBaseRecord(unarchiver);
    archiving::readEnumerationField(unarchiver, hemisphere_);
    std::uint8_t noCone = 1;
    unarchiver.read(noCone);
    // Any non-zero byte means no cone, not just the 1 that the writer produces.
    if (noCone != 0) {
        // The object may already hold a cone, which must go when the archive has none.
        excluded_.reset();
        return;
    }
    DirectionCone cone;
    cone.centralDirection_ = ov::MatrixT<double, 3, 1>();
    unarchiver.readRecord(cone);
    // Stored only after the cone has been read and its axis accepted. If that throws, excluded_
    // keeps its former value although hemisphere_ has already been replaced.
    excluded_ = cone;
}

// --- apertures

void Aperture::archiveBaseRecord(ser::Archiver& archiver) { writeEmptyRecord(archiver); }
void Aperture::unarchiveBaseRecord(ser::Unarchiver& unarchiver) { readEmptyRecord(unarchiver); }

void DiscAperture::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBaseRecord(archiver);
    archiver.write(radius_);
    archiver.writeWideString(name_);
}

void DiscAperture::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBaseRecord(unarchiver);
    unarchiver.read(radius_);
    unarchiver.readWideString(name_);
}

// The size is a plain field, the centre a nested point record, and the name comes last; unarchive
// depends on exactly this sequence.
void RectangularAperture::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBaseRecord(archiver);
    archiver.write(size_);
    writePointMM(archiver, center_);
    archiver.writeWideString(name_);
}

void RectangularAperture::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBaseRecord(unarchiver);
    unarchiver.read(size_);
    readPointMM(unarchiver, center_);
    unarchiver.readWideString(name_);
}

}  // namespace geometry

// --- intermediate geometry records

void Geometry::archiveGeometryRecord(ser::Archiver& archiver) const {
    // The returned mark lets endRecord work out the byte count, so every field of the record has
    // to be written between the two calls.
    const auto start = archiver.beginRecord(kRecordVersion);
    archiver.writeWideString(name_);
    archiving::writeIllumination(archiver, illumination_);
    archiver.endRecord(start);
}

void Geometry::unarchiveGeometryRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    // Taken after beginRecord, so the version is not part of the counted body.
    const auto start = unarchiver.getBytesRead();
    // Fields are read straight into the members, so an exception further on leaves the geometry
    // partly filled.
    unarchiver.readWideString(name_);
    archiving::readIllumination(unarchiver, illumination_);
    unarchiver.endRecord(start);
}

void SpotGeometry::archiveSpotRecord(ser::Archiver& archiver) const {
    const auto start = archiver.beginRecord(kRecordVersion);
    // The Geometry record is written whole inside this one, so its version and count are part of
    // the spot record's own byte count.
    archiveGeometryRecord(archiver);
    archiver.write(aperture_);
    archiver.endRecord(start);
}

void SpotGeometry::unarchiveSpotRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    const auto start = unarchiver.getBytesRead();
    unarchiveGeometryRecord(unarchiver);
    readNotNull(unarchiver, aperture_);
    unarchiver.endRecord(start);
}

void ImageGeometry::archiveImageRecord(ser::Archiver& archiver) const {
    const auto start = archiver.beginRecord(kRecordVersion);
    archiveGeometryRecord(archiver);
    // The pixel size stands between the Geometry record and the aperture, and this is the only
    // field the spot record does not have.
    archiver.write(size_);
    archiver.write(aperture_);
    archiver.endRecord(start);
}

void ImageGeometry::unarchiveImageRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    const auto start = unarchiver.getBytesRead();
    unarchiveGeometryRecord(unarchiver);
    unarchiver.read(size_);
    readNotNull(unarchiver, aperture_);
    unarchiver.endRecord(start);
}

// Holds the two directions only. Name, illumination and aperture come from the spot or image
// record that the concrete kinds write next to it.
void BidirectionalGeometry::archiveBidirectionalRecord(ser::Archiver& archiver) const {
    const auto start = archiver.beginRecord(kRecordVersion);
    archiver.write(emitter_).write(pickup_);
    archiver.endRecord(start);
}

void BidirectionalGeometry::unarchiveBidirectionalRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    const auto start = unarchiver.getBytesRead();
    // Emitter before pickup, as written; swapping the two lines would exchange light and view
    // without any type error, as both are directions.
    readNotNull(unarchiver, emitter_);
    readNotNull(unarchiver, pickup_);
    unarchiver.endRecord(start);
}

// Same layout as the bidirectional record: emitter, then pickup.
void AnnularGeometry::archiveAnnularRecord(ser::Archiver& archiver) const {
    const auto start = archiver.beginRecord(kRecordVersion);
    archiver.write(emitter_).write(pickup_);
    archiver.endRecord(start);
}

void AnnularGeometry::unarchiveAnnularRecord(ser::Unarchiver& unarchiver) {
    unarchiver.beginRecord(kRecordVersion);
    const auto start = unarchiver.getBytesRead();
    readNotNull(unarchiver, emitter_);
    readNotNull(unarchiver, pickup_);
    unarchiver.endRecord(start);
}

// --- concrete geometries

void BidirectionalSpotGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    // The kinds with a bidirectional or annular part write that part first and the spot or image
    // record second, and their readers keep the same order.
    archiveBidirectionalRecord(archiver);
    archiveSpotRecord(archiver);
}

void BidirectionalSpotGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveBidirectionalRecord(unarchiver);
    unarchiveSpotRecord(unarchiver);
}

void GlossGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    // Both directions are stored, although a newly built gloss geometry derives its pickup from
    // the light.
    archiveBidirectionalRecord(archiver);
    archiveSpotRecord(archiver);
}

void GlossGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    // The pickup is taken as stored and is not mirrored again from the light.
    unarchiveBidirectionalRecord(unarchiver);
    unarchiveSpotRecord(unarchiver);
}

void BidirectionalImageGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveBidirectionalRecord(archiver);
    archiveImageRecord(archiver);
}

void BidirectionalImageGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    // Same first part as the spot kind, followed by an image record in place of the spot record.
    unarchiveBidirectionalRecord(unarchiver);
    unarchiveImageRecord(unarchiver);
}

void AnnularSpotGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveAnnularRecord(archiver);
    archiveSpotRecord(archiver);
}

void AnnularSpotGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    // Replaces the emitter and pickup that the object was constructed with; the spot record then
    // supplies name, illumination and aperture.
    unarchiveAnnularRecord(unarchiver);
    unarchiveSpotRecord(unarchiver);
}

void AnnularImageGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveAnnularRecord(archiver);
    archiveImageRecord(archiver);
}

void AnnularImageGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveAnnularRecord(unarchiver);
    unarchiveImageRecord(unarchiver);
}

// The two diffuse kinds store their members in opposite orders; both are the format.
void SphereGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    // Here the spot record precedes the object's own pointers, the reverse of the bidirectional
    // and annular kinds.
    archiveSpotRecord(archiver);
    archiver.write(emitter_).write(pickup_);
}

void SphereGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveSpotRecord(unarchiver);
    // Emitter first. The two pointers have different types, so reading them in the other order
    // would ask for one type where the other is stored.
    readNotNull(unarchiver, emitter_);
    readNotNull(unarchiver, pickup_);
}

void DiffuseOrthoImageGeometry::archive(ser::Archiver& archiver, std::int32_t) const {
    archiveImageRecord(archiver);
    archiver.write(pickup_).write(emitter_);
}

void DiffuseOrthoImageGeometry::unarchive(ser::Unarchiver& unarchiver, std::int32_t) {
    unarchiveImageRecord(unarchiver);
    // Pickup first, unlike the sphere kind above; these two lines cannot be shared with it or
    // reordered.
    readNotNull(unarchiver, pickup_);
    readNotNull(unarchiver, emitter_);
}

}  // namespace ov::measurement

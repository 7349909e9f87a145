// Apertures: the measured area of a sample's surface, in millimetres on the sample plane
// (z = 0). Spot geometries hold any aperture; image geometries hold a rectangle that covers
// the whole image and derive one rectangle per pixel from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libs/color/half_open_rect.h"
#include "libs/color/matrix.h"
#include "libs/color/point.h"
#include "libs/image/size.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::measurement::geometry {

class Aperture {
public:
    // The position's meaning depends on the kind: normalised coordinates for a disc,
    // millimetres relative to the centre for a rectangle.
    struct SurfaceSample {
        ov::MatrixT<double, 2, 1> position;
        double weight = 0.0;
    };

    virtual ~Aperture();

    virtual std::wstring getName() const = 0;
    virtual bool isSameAperture(const Aperture& other) const = 0;
    virtual double getDiameterMM() const = 0;
    virtual ov::MatrixT<double, 3, 1> getLocationMM(double u, double v) const = 0;
    ov::MatrixT<double, 3, 1> getLocationMM(const ov::MatrixT<double, 2, 1>& uv) const;

    // Without an engine these use the library's aperture engine: one thread at a time.
    virtual std::vector<SurfaceSample> getSurfaceSamples(std::size_t n) const;
    virtual std::vector<SurfaceSample> getSurfaceSamples(std::size_t n, std::mt19937& engine) const = 0;
    virtual SurfaceSample getSurfaceSample() const;
    virtual SurfaceSample getSurfaceSample(std::mt19937& engine) const;

protected:
    Aperture() = default;
    Aperture(const Aperture&) = default;
    Aperture& operator=(const Aperture&) = default;

    static void archiveBaseRecord(serialization::Archiver& archiver);
    static void unarchiveBaseRecord(serialization::Unarchiver& unarchiver);
};

class DiscAperture : public Aperture {
public:
    static constexpr std::int32_t archiveVersion = 1;

    // An empty name becomes the diameter, "%.1f mm".
    DiscAperture(double radiusMM, const std::wstring& name);
    explicit DiscAperture(const serialization::UnarchivingKey&);

    double getRadiusMM() const { return radius_; }
    double getDiameterMM() const override { return 2.0 * radius_; }
    std::wstring getName() const override { return name_; }
    using Aperture::getLocationMM;
    // u and v run over the square that encloses the disc, centred on the origin.
    ov::MatrixT<double, 3, 1> getLocationMM(double u, double v) const override;
    using Aperture::getSurfaceSamples;
    std::vector<SurfaceSample> getSurfaceSamples(std::size_t n, std::mt19937& engine) const override;
    // Another disc whose diameter differs by less than 0.001 mm.
    bool isSameAperture(const Aperture& other) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    double radius_ = 0.0;
    std::wstring name_;
};

class RectangularAperture : public Aperture {
public:
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = 72;

    // An empty name becomes the size, "%.1f x %.1f mm".
    RectangularAperture(const ov::SizeT<double>& sizeMM, const ov::PointT<double>& centerMM, const std::wstring& name);
    RectangularAperture(const ov::SizeT<double>& sizeMM, const std::wstring& name);
    explicit RectangularAperture(const serialization::UnarchivingKey&);

    const ov::SizeT<double>& getSizeMM() const { return size_; }
    double getWidthMM() const { return size_.width; }
    double getHeightMM() const { return size_.height; }
    const ov::PointT<double>& getCenterMM() const { return center_; }
    ov::HalfOpenRect<double> getRectangleMM() const;
    // The diagonal.
    double getDiameterMM() const override;
    std::wstring getName() const override { return name_; }
    using Aperture::getLocationMM;
    // u from the left edge (0) to the right (1), v from the edge of smaller y to larger y.
    ov::MatrixT<double, 3, 1> getLocationMM(double u, double v) const override;
    using Aperture::getSurfaceSamples;
    std::vector<SurfaceSample> getSurfaceSamples(std::size_t n, std::mt19937& engine) const override;
    // Another rectangle of the same width and height within 0.001 mm; centres are not compared.
    bool isSameAperture(const Aperture& other) const override;

    void archive(serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(serialization::Unarchiver& unarchiver, std::int32_t version);

private:
    ov::SizeT<double> size_;
    ov::PointT<double> center_;
    std::wstring name_;
};

}  // namespace ov::measurement::geometry

namespace ov::measurement::serialization_detail {

// What a spot geometry made for reading holds until the archive supplies its aperture.
class UninitializedAperture : public geometry::Aperture {
public:
    std::wstring getName() const override { return {}; }
    bool isSameAperture(const Aperture&) const override { return false; }
    double getDiameterMM() const override { return 0.0; }
    using Aperture::getLocationMM;
    ov::MatrixT<double, 3, 1> getLocationMM(double u, double v) const override;
    using Aperture::getSurfaceSamples;
    std::vector<SurfaceSample> getSurfaceSamples(std::size_t n, std::mt19937& engine) const override;
};

}  // namespace ov::measurement::serialization_detail

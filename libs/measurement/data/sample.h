// A sample: what an instrument measured on one measurement geometry, as a value image with the
// `ColorSpecification` that says what its channels mean (wavelengths, a conversion to CIE XYZ
// or the system response of an integrating detector). The three kinds of sample_kinds.h say
// which physical quantity the values are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "libs/base/not_null.h"
#include "libs/color/half_open_rect.h"
#include "libs/color/matrix.h"
#include "libs/color/spectrum.h"
#include "libs/image/image.h"
#include "libs/measurement/common/serialization_fwd.h"

namespace ov::options {
class Option;
}


namespace ov::measurement {

class Geometry;
class SpotGeometry;
class ImageGeometry;

// 0: wavelengths of a spectral sample (one channel each); 1: the matrix that converts the three
// channels to CIE XYZ; 2: the system response of an integral sample (one channel).
using ColorSpecification = std::variant<Eigen::VectorXf, ov::MatrixT<float, 3, 3>, ov::Spectrum>;

// std::bad_variant_access for a variant without value.
std::size_t getNumberOfChannels(const ColorSpecification& colorSpecification);

class Sample {
public:
    using AuxiliaryDataList = std::vector<ov::not_null<std::shared_ptr<ov::options::Option>>>;

    // The image is taken over unchanged.
    Sample(ov::Image<float>&& value, ColorSpecification colorSpecification,
           ov::not_null<std::shared_ptr<const ImageGeometry>> geometry);
    // One pixel with one channel per element.
    Sample(const Eigen::RowVectorXf& value, ColorSpecification colorSpecification,
           ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    Sample(const ov::MatrixT<float, 3, 1>& value, const ov::MatrixT<float, 3, 3>& conversionToXYZ,
           ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    Sample(const ov::Spectrum& spectrum, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    Sample(float value, ov::Spectrum systemResponse, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);
    // The empty state an archive reader fills: a placeholder geometry, no value, no wavelengths.
    explicit Sample(const ov::serialization::UnarchivingKey& key);

    // Copies copy the value image and share the geometry and the auxiliary entries.
    Sample(const Sample& other);
    Sample(Sample&& other) noexcept;
    Sample& operator=(const Sample& other);
    Sample& operator=(Sample&& other) noexcept;
    virtual ~Sample();

    // Here a copy of the value image; the kinds convert it.
    virtual ov::Image<float> getPreview() const;
    virtual ov::not_null<std::shared_ptr<Sample>> clone() const = 0;

    const Geometry& getGeometry() const;
    const ov::not_null<std::shared_ptr<const Geometry>>& getSharedGeometryPtr() const;
    const ColorSpecification& getColorSpecification() const;
    std::optional<Eigen::VectorXf> getWavelengths() const;
    std::optional<ov::MatrixT<float, 3, 3>> getConversionToXYZ() const;
    std::optional<ov::Spectrum> getSystemResponse() const;

    const ov::Image<float>& getValue() const;
    // The channel values of one pixel; std::out_of_range outside the image.
    Eigen::RowVectorXf getValue(std::size_t row, std::size_t column) const;
    std::size_t getRows() const;
    std::size_t getColumns() const;

    bool isSpectral() const;
    bool isTrichromatic() const;
    bool isIntegral() const;
    bool isUniform() const;
    bool isSpatial() const;

    // The explicit name, else the geometry's name.
    std::wstring getName() const;
    bool hasExplicitName() const;
    void setName(const std::wstring& name);

    AuxiliaryDataList& getAuxiliaryDataList();
    const AuxiliaryDataList& getAuxiliaryDataList() const;
    void setAuxiliaryDataList(const AuxiliaryDataList& list);

    // The overall aperture's rectangle, or the square of its diameter centred on the origin.
    ov::HalfOpenRect<double> getMeasurementSpot() const;
    // Cuts an image sample down to a sub-rectangle of its geometry; unchanged on failure.
    void cropToGeometry(const ImageGeometry& target);

    // Archive record of the sample body; the kinds wrap it in their own record.
    static constexpr std::int32_t archiveVersion = 3;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    bool hasValue() const;
    bool hasMatchingGeometry() const;
    bool hasMatchingColorSpecification() const;

private:
    Sample(ov::not_null<std::shared_ptr<const Geometry>> geometry, ColorSpecification colorSpecification,
           ov::Image<float>&& value);

    ov::not_null<std::shared_ptr<const Geometry>> geometry;
    ColorSpecification colorSpecification;
    ov::Image<float> value;
    std::optional<std::wstring> name;
    AuxiliaryDataList auxiliaryData;
};

// Refuses, before a walk over the pixels, a value image whose columns, rows and depth are not
// the geometry's: archive-read samples are never checked against their geometry otherwise.
void checkImageMatchesGeometry(const ov::Image<float>& image, const Geometry& geometry);

namespace serialization_detail {
// The geometry of a sample being read from an archive until its record arrives.
std::shared_ptr<const Geometry> makeUninitializedGeometry();
}  // namespace serialization_detail

}  // namespace ov::measurement

// The three sample kinds. Reflectance and gloss samples store radiance: factories convert the
// reflectance factors or gloss values they are given, accessors and previews convert back.
// Transmittance samples store their values unconverted.
#pragma once

#include "libs/measurement/data/sample.h"

namespace ov::measurement {

class GlossGeometry;

class ReflectanceSample : public Sample {
public:
    using Sample::Sample;

    // Converts the reflectance factors in place to radiance, pixel by pixel.
    static ov::not_null<std::shared_ptr<ReflectanceSample>> fromReflectanceFactor(
        ov::Image<float>&& reflectanceFactors, ColorSpecification colorSpecification,
        ov::not_null<std::shared_ptr<const ImageGeometry>> geometry);
    static ov::not_null<std::shared_ptr<ReflectanceSample>> fromReflectanceFactor(
        const ov::Spectrum& reflectanceFactors, ov::not_null<std::shared_ptr<const SpotGeometry>> geometry);

    ov::Image<float> getValueAsReflectanceFactor() const;
    Eigen::RowVectorXf getValueAsReflectanceFactor(std::size_t row, std::size_t column) const;

    // Reflectance factors by the overall emitter, for every pixel alike.
    ov::Image<float> getPreview() const override;
    ov::not_null<std::shared_ptr<Sample>> clone() const override;

    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
};

class TransmittanceSample : public Sample {
public:
    using Sample::Sample;

    ov::not_null<std::shared_ptr<Sample>> clone() const override;

    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
};

// An integral spot sample on a gloss geometry whose value is the gloss value times the gloss
// factor of the geometry's light direction.
class GlossSample : public Sample {
public:
    // Stores the radiance unchanged.
    GlossSample(float radiance, ov::not_null<std::shared_ptr<const GlossGeometry>> geometry,
                ov::Spectrum systemResponse);
    explicit GlossSample(const ov::serialization::UnarchivingKey& key);

    static ov::not_null<std::shared_ptr<GlossSample>> fromGlossValue(
        float glossValue, ov::not_null<std::shared_ptr<const GlossGeometry>> geometry, ov::Spectrum systemResponse);

    float getRadianceValue() const;
    float getGlossValue() const;
    // std::bad_cast when the geometry is of another kind.
    const GlossGeometry& getGeometry() const;

    // Gloss values divided by 100.
    ov::Image<float> getPreview() const override;
    ov::not_null<std::shared_ptr<Sample>> clone() const override;

    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

protected:
    bool hasGlossGeometry() const;
};

// The system response of gloss samples: CIE D65 times the photopic luminosity function y-bar,
// on the wavelengths of D65.
ov::Spectrum getASTM_D523SystemResponse();

}  // namespace ov::measurement

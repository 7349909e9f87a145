// The colour transform that moves spectral pixels (one channel per wavelength) to another
// wavelength grid, optionally followed by a matrix transform (to XYZ, to RGB).
#pragma once

#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace ov {

class SpectralResampleColorTransform final : public ColorTransform {
public:
    // std::runtime_error "invalid post-transform" when `post` (an identity included) does not
    // take one input per target wavelength; an identity post-transform is not kept.
    SpectralResampleColorTransform(const Eigen::VectorXf& source, const Eigen::VectorXf& target,
                                   const std::shared_ptr<const MatrixColorTransform>& post);
    // Empty grids and no post-transform, for an archive reader to fill.
    explicit SpectralResampleColorTransform(const serialization::UnarchivingKey&);

    std::size_t getInputChannelCount() const override;
    std::size_t getOutputChannelCount() const override;
    void apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const override;
    // The resampling back to the source grid; null with a post-transform.
    std::shared_ptr<const ColorTransform> getInverse(const std::shared_ptr<const ColorTransform>& self) const override;
    std::shared_ptr<const ColorTransform> composeWithMatrix(
        const std::shared_ptr<const ColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const override;

    const SpectrumResampler& getResampler() const { return m_resampler; }
    const std::shared_ptr<const MatrixColorTransform>& getPostTransform() const { return m_postTransform; }

    // `first` then `second`: two resamplings meet when their middle grids are equal and the
    // first has no post-transform; a matrix transform is appended to the first.
    static std::shared_ptr<const ColorTransform> makeComposed(
        const std::shared_ptr<const SpectralResampleColorTransform>& first,
        const std::shared_ptr<const ColorTransform>& second);

private:
    SpectralResampleColorTransform(const SpectrumResampler& resampler,
                                   const std::shared_ptr<const MatrixColorTransform>& post);

    SpectrumResampler m_resampler;
    std::shared_ptr<const MatrixColorTransform> m_postTransform;
};

}  // namespace ov

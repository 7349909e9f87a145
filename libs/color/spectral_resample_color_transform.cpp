/*
 * Moves spectral pixels from a source wavelength grid to a target grid and then through an
 * optional matrix. A missing or identity matrix is stored as null, so the pointer alone tells the
 * other methods whether there is a second step. Composing with further matrices folds them into
 * that one matrix and reuses the resampler. The XYZ factory at the end is built from the same
 * parts: a resampling step, followed by a matrix that integrates against the observer curves.
 */
#include "libs/color/spectral_resample_color_transform.h"

#include "libs/color/cie.h"
#include "libs/color/detail/scratch_floats.h"

#include <stdexcept>

namespace ov {

namespace {

std::shared_ptr<const MatrixColorTransform> keptPost(const std::shared_ptr<const MatrixColorTransform>& post) {
    return post && !post->isIdentityTransform() ? post : nullptr;
}

// One pixel of target values between resampling and post-transform.
using PixelScratch = detail::ScratchFloats<1024>;

}  // namespace

SpectralResampleColorTransform::SpectralResampleColorTransform(
    const Eigen::VectorXf& source, const Eigen::VectorXf& target,
    const std::shared_ptr<const MatrixColorTransform>& post)
    : m_resampler(source, target), m_postTransform(keptPost(post)) {
    // Checks the argument and not the stored pointer, so that an identity of the wrong count is
    // refused although it would be dropped.
    if (post && post->getInputChannelCount() != static_cast<std::size_t>(target.size()))
        throw std::runtime_error("invalid post-transform");
}

SpectralResampleColorTransform::SpectralResampleColorTransform(const serialization::UnarchivingKey&) {}

// Makes no check of its own: composeWithMatrix has compared the counts before it comes here.
SpectralResampleColorTransform::SpectralResampleColorTransform(
    const SpectrumResampler& resampler, const std::shared_ptr<const MatrixColorTransform>& post)
    : m_resampler(resampler), m_postTransform(keptPost(post)) {}

std::size_t SpectralResampleColorTransform::getInputChannelCount() const {
    return static_cast<std::size_t>(m_resampler.getSourceWavelengths().size());
}

std::size_t SpectralResampleColorTransform::getOutputChannelCount() const {
    if (m_postTransform) return m_postTransform->getOutputChannelCount();
    return static_cast<std::size_t>(m_resampler.getTargetWavelengths().size());
}

void SpectralResampleColorTransform::apply(const StridedRange<const float*>& in,
                                           const StridedOpenRange<float*>& out) const {
    const std::size_t a = getInputChannelCount();
    const std::size_t b = static_cast<std::size_t>(m_resampler.getTargetWavelengths().size());
    const std::size_t c = getOutputChannelCount();
    // Only c values per pixel have to fit the output, not the b intermediate ones: 36 samples
    // resampled to 81 and reduced to XYZ need an output stride of at least 3.
    detail::checkStrides(in.stride, a, out.stride, c);
    const std::size_t count = static_cast<std::size_t>(in.end - in.begin) / in.stride;

    if (m_postTransform && c != b) {
        // The output pixel cannot hold the b resampled values: go through one pixel of scratch.
        PixelScratch scratch(b);
        for (std::size_t k = 0; k < count; ++k) {
            m_resampler.resample(in.begin + k * in.stride, scratch.data());
            m_postTransform->apply(StridedRange<const float*>{scratch.data(), b, scratch.data() + b},
                                   StridedOpenRange<float*>{out.begin + k * out.stride, out.stride});
        }
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        m_resampler.resample(in.begin + k * in.stride, out.begin + k * out.stride);
    // Here c equals b, so the resampled values already lie in the output and the matrix runs in
    // place. The end is taken from count, which makes the post-transform see the same number of
    // pixels.
    if (m_postTransform)
        m_postTransform->apply(StridedRange<const float*>{out.begin, out.stride, out.begin + count * out.stride},
                               StridedOpenRange<float*>{out.begin, out.stride});
}

std::shared_ptr<const ColorTransform> SpectralResampleColorTransform::getInverse(
    const std::shared_ptr<const ColorTransform>&) const {
    // The post-transform is not undone here, so its presence means no inverse. Otherwise the grids
    // swap places; detail lost on a coarser target grid does not come back.
    if (m_postTransform) return nullptr;
    try {
        return std::make_shared<SpectralResampleColorTransform>(m_resampler.getTargetWavelengths(),
                                                                m_resampler.getSourceWavelengths(), nullptr);
    } catch (const std::invalid_argument&) {
        return nullptr;  // a target grid of fewer than two wavelengths cannot be resampled from
    }
}

std::shared_ptr<const ColorTransform> SpectralResampleColorTransform::composeWithMatrix(
    const std::shared_ptr<const ColorTransform>& self, const std::shared_ptr<const MatrixColorTransform>& next) const {
    if (!next) return nullptr;
    if (next->isIdentityTransform())
        return next->getInputChannelCount() == getOutputChannelCount() ? self : nullptr;
    // The old matrix runs first, then next, and their product replaces both. If their counts do
    // not chain, combined is null; without an old matrix, the count test below does that work.
    const std::shared_ptr<const MatrixColorTransform> combined =
        m_postTransform ? m_postTransform->composeWithMatrixTransform(m_postTransform, next) : next;
    if (!combined ||
        combined->getInputChannelCount() != static_cast<std::size_t>(m_resampler.getTargetWavelengths().size()))
        return nullptr;
    return std::shared_ptr<const ColorTransform>(new SpectralResampleColorTransform(m_resampler, combined));
}

std::shared_ptr<const ColorTransform> SpectralResampleColorTransform::makeComposed(
    const std::shared_ptr<const SpectralResampleColorTransform>& first,
    const std::shared_ptr<const ColorTransform>& second) {
    if (!first || !second) return nullptr;
    if (const auto resample = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(second)) {
        // The middle grid is skipped, so it has to be the same grid, not only as long.
        if (first->m_postTransform ||
            !detail::equalWavelengths(first->m_resampler.getTargetWavelengths(),
                                      resample->m_resampler.getSourceWavelengths()))
            return nullptr;
        // Goes straight from the first source to the last target. A chain from 10 nm to 5 nm and
        // back to the same 10 nm grid thus ends in an identity, unless a post-transform needs a
        // resampling object to carry it.
        const Eigen::VectorXf& source = first->m_resampler.getSourceWavelengths();
        const Eigen::VectorXf& target = resample->m_resampler.getTargetWavelengths();
        if (resample->m_postTransform)
            return std::make_shared<SpectralResampleColorTransform>(source, target, resample->m_postTransform);
        return makeSpectralToSpectral(source, target);
    }
    if (const auto matrix = std::dynamic_pointer_cast<const MatrixColorTransform>(second))
        return first->composeWithMatrix(first, matrix);
    return nullptr;
}

std::shared_ptr<const ColorTransform> ColorTransform::makeSpectralToSpectral(const Eigen::VectorXf& source,
                                                                             const Eigen::VectorXf& target) {
    if (detail::equalWavelengths(source, target))
        return std::make_shared<IdentityColorTransform>(static_cast<std::size_t>(source.size()));
    return std::make_shared<SpectralResampleColorTransform>(source, target, nullptr);
}

std::shared_ptr<const ColorTransform> ColorTransform::makeSpectralToCIEXYZ_1931(const Eigen::VectorXf& wavelengths) {
    const SpectrumArray cmf = getCIEXYZ_1931();
    const Eigen::VectorXf common =
        getCommonWavelengths(wavelengths, cmf.wavelengths, detail::name_argument_type<float, 0>{1.0f});
    if (common.size() == 0) return nullptr;  // no overlap with the observer's range
    const std::shared_ptr<const ColorTransform> toCommon = makeSpectralToSpectral(wavelengths, common);
    RowMajorMatrixXf integration = rectangularIntegrationMatrix(resampled(cmf, common), false);
    // One divisor serves all three columns, so X and Z keep their ratio to Y. If the Y column sums
    // to 20, every entry is divided by 20 and a constant 1 spectrum gives Y = 1.
    integration /= integration.col(1).sum();
    const auto toXYZ = GenericMatrixColorTransform::makeFromSpectral(integration, nullptr);
    if (!toCommon || !toXYZ) return nullptr;
    // When the wavelengths already are the common grid, toCommon is an identity and the result is
    // toXYZ itself.
    return toCommon->composeWithMatrix(toCommon, toXYZ);
}

}  // namespace ov

/*
 * Moves spectral values from one wavelength grid to another and finds a grid on which two data
 * sets can be compared. Setting the wavelengths checks the source grid and, for a coarser target,
 * builds a smoothing matrix. The raw resample then smooths if needed, solves for the spline's
 * curvatures and evaluates it at each target. The vector, spectrum and array forms add length
 * checks and pass their data to that raw form. The common grid comes either straight from one of
 * the inputs or from a regular grid over their overlap.
 */
#include "libs/color/spectrum_resampler.h"

#include "libs/color/detail/scratch_floats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ov {

namespace {

// Scratch of the source length.
using Scratch = detail::ScratchFloats<512>;

}  // namespace

bool detail::equalWavelengths(const Eigen::VectorXf& a, const Eigen::VectorXf& b) {
    if (a.size() != b.size()) return false;
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

SpectrumResampler::SpectrumResampler(const Eigen::VectorXf& source, const Eigen::VectorXf& target) {
    setWavelengths(source, target);
}

void SpectrumResampler::setWavelengths(const Eigen::VectorXf& source, const Eigen::VectorXf& target) {
    // The spline needs two samples and divides by every step: a repeated, descending or NaN
    // wavelength would give infinities or read from the wrong interval.
    bool ascending = source.size() >= 2;
    for (Eigen::Index i = 1; ascending && i < source.size(); ++i) ascending = source[i - 1] < source[i];
    if (!ascending)
        throw std::invalid_argument(
            "Spectral resampling needs at least two strictly ascending source wavelengths");

    // Nothing is stored until the source has passed the check, so a rejected grid leaves the
    // previous setup in place.
    m_sourceWavelengths = source;
    m_targetWavelengths = target;
    // The first step stands for the whole grid when choosing whether to smooth. A target with
    // fewer than two samples counts as step 0 and so is never smoothed.
    const float g = source[1] - source[0];
    const float h = target.size() >= 2 ? target[1] - target[0] : 0.0f;
    if (g >= h) {
        m_smoothing = false;
        // Drops the matrix that an earlier call with a coarser target may have left.
        m_smoothingMatrix.resize(0, 0);
        return;
    }
    m_smoothing = true;
    // The Gaussian is measured in source samples, not nanometres. Going from a 5 nm to a 10 nm
    // step gives r = 2, sigma = 0.67 and a half width of 4 samples, which is at least six sigma
    // and cuts off negligible weights.
    const float r = h / g;
    const float sigma = r / 3.0f;
    const auto halfWidth = static_cast<Eigen::Index>(std::ceil(2.0f * r));
    const Eigen::Index n = source.size();
    m_smoothingMatrix = RowMajorMatrixXf::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // The window is cut at the ends of the grid; entries outside it keep the zero from the
        // initial fill.
        const Eigen::Index lo = std::max<Eigen::Index>(i - halfWidth, 0);
        const Eigen::Index hi = std::min<Eigen::Index>(i + halfWidth, n - 1);
        for (Eigen::Index j = lo; j <= hi; ++j) {
            const float t = static_cast<float>(j - i) / sigma;
            m_smoothingMatrix(i, j) = std::exp(-0.5f * t * t);
        }
        // Each row sums to 1, so a constant spectrum stays constant, even at the ends where part
        // of the window is missing.
        m_smoothingMatrix.row(i) /= m_smoothingMatrix.row(i).sum();
    }
}

void SpectrumResampler::resample(const float* in, float* out) const {
    const Eigen::Index n = m_sourceWavelengths.size();
    const Eigen::Index m = m_targetWavelengths.size();
    if (n < 2) return;  // a default-constructed resampler has nothing to do
    const float* x = m_sourceWavelengths.data();
    const std::size_t un = static_cast<std::size_t>(n);

    Eigen::VectorXf smoothed;
    // Writing output while the spline still reads its input would corrupt later targets, so a
    // shared buffer is copied first. Smoothing already puts its result in a separate vector, and
    // then no copy is needed.
    Scratch copy(in == out && !m_smoothing ? un : 0);
    const float* y = in;
    if (m_smoothing) {
        smoothed = m_smoothingMatrix * Eigen::Map<const Eigen::VectorXf>(in, n);
        y = smoothed.data();
    } else if (in == out) {
        std::memcpy(copy.data(), in, un * sizeof(float));
        y = copy.data();
    }

    // Curvature terms of the natural cubic spline.
    Scratch y2(un);
    Scratch u(un);
    y2[0] = 0.0f;
    u[0] = 0.0f;
    // Forward elimination of the tridiagonal system for the second derivatives. Until the backward
    // pass, y2 holds elimination factors and u the reduced right-hand side.
    for (std::size_t i = 1; i + 1 < un; ++i) {
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        // With ascending wavelengths sig lies between 0 and 1 and the previous factor between -1
        // and 0, so p stays above 1 and the divisions are well defined.
        const float p = sig * y2[i - 1] + 2.0f;
        y2[i] = (sig - 1.0f) / p;
        const float d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * d / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    // Zero curvature at both ends is what makes the spline natural. With only two samples both
    // curvatures are 0 and the curve is a straight line.
    y2[un - 1] = 0.0f;
    // Back substitution turns each factor into the final curvature, from the end to the start.
    // Testing before decrementing lets the unsigned index reach 0 without wrapping.
    for (std::size_t k = un - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];

    // The search index only moves forward: targets are ascending.
    std::size_t k = 1;
    for (Eigen::Index j = 0; j < m; ++j) {
        const float t = m_targetWavelengths[j];
        if (t < x[0] || t > x[un - 1]) {
            out[j] = 0.0f;
            continue;
        }
        while (k < un - 1 && x[k] < t) ++k;
        // k starts at 1 and stops at the last sample, so both neighbours exist, even for a target
        // equal to the first or last source wavelength.
        const std::size_t hi = k;
        const std::size_t lo = k - 1;
        const float h = x[hi] - x[lo];
        const float a = (x[hi] - t) / h;
        const float b = (t - x[lo]) / h;
        // The weights a and b add up to 1, and the cubic terms vanish at the samples, so the curve
        // passes through them. For samples 1 at 400 and 3 at 410, a target of 405 gives a = b =
        // 0.5 and the value 2.
        out[j] = a * y[lo] + b * y[hi] +
                 ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0f;
    }
}

namespace {

// A spectrum read from a file can hold another number of values than wavelengths; the raw form
// would read or write past one of them.
void requireLength(Eigen::Index actual, Eigen::Index expected) {
    if (actual != expected)
        throw std::invalid_argument("Spectral resampling needs one value per wavelength");
}

}  // namespace

Eigen::VectorXf SpectrumResampler::resample(const Eigen::VectorXf& in) const {
    Eigen::VectorXf out(m_targetWavelengths.size());
    resample(in, out);
    return out;
}

void SpectrumResampler::resample(const Eigen::VectorXf& in, Eigen::VectorXf& out) const {
    // This comes before the length checks, so a default-constructed resampler leaves `out`
    // untouched instead of throwing.
    if (m_sourceWavelengths.size() < 2) return;
    requireLength(in.size(), m_sourceWavelengths.size());
    requireLength(out.size(), m_targetWavelengths.size());
    resample(in.data(), out.data());
}

void resample(Spectrum& spectrum, const Eigen::VectorXf& target) {
    if (spectrum.values.size() == 0 || detail::equalWavelengths(spectrum.wavelengths, target)) return;
    requireLength(spectrum.values.size(), spectrum.wavelengths.size());
    // The resampler holds its own copy of the old grid. Values and wavelengths are replaced after
    // the checks have passed, so a rejected grid or length leaves the spectrum unchanged.
    const SpectrumResampler resampler(spectrum.wavelengths, target);
    spectrum.values = resampler.resample(spectrum.values);
    spectrum.wavelengths = target;
}

void resample(SpectrumArray& spectra, const Eigen::VectorXf& target) {
    if (detail::equalWavelengths(spectra.wavelengths, target)) return;
    RowMajorMatrixXf values(spectra.values.rows(), target.size());
    // An array without spectra just takes over the new grid; its old wavelengths need not be valid
    // for a spline.
    if (spectra.values.rows() > 0) {
        requireLength(spectra.values.cols(), spectra.wavelengths.size());
        const SpectrumResampler resampler(spectra.wavelengths, target);
        // One resampler serves all rows, so the smoothing matrix is built once. Row-major storage
        // makes each row contiguous, as the raw form requires.
        for (Eigen::Index s = 0; s < spectra.values.rows(); ++s)
            resampler.resample(spectra.values.row(s).data(), values.row(s).data());
    }
    spectra.values = std::move(values);
    spectra.wavelengths = target;
}

Spectrum resampled(const Spectrum& spectrum, const Eigen::VectorXf& target) {
    Spectrum out = spectrum;
    resample(out, target);
    return out;
}

SpectrumArray resampled(const SpectrumArray& spectra, const Eigen::VectorXf& target) {
    SpectrumArray out = spectra;
    resample(out, target);
    return out;
}

CommonWavelengths::CommonWavelengths(std::optional<detail::name_argument_type<float, 0>> resolution)
    : m_requiredResolution(resolution) {}

CommonWavelengths::CommonWavelengths(const Eigen::VectorXf& first, const Eigen::VectorXf& second,
                                     std::optional<detail::name_argument_type<float, 0>> resolution)
    : m_requiredResolution(resolution) {
    setWavelengths(first, second);
}

void CommonWavelengths::setWavelengths(const Eigen::VectorXf& first, const Eigen::VectorXf& second) {
    // Clears the results of an earlier call, so the early return for an empty grid reports no
    // common grid and no subset.
    m_firstSubsetOfSecond = false;
    m_secondSubsetOfFirst = false;
    m_commonWavelengths.resize(0);
    if (first.size() == 0 || second.size() == 0) return;

    const float c = mean_interval(first).value;
    const float f = mean_interval(second).value;
    const float firstLast = first[first.size() - 1];
    const float secondLast = second[second.size() - 1];
    float g;
    if (m_requiredResolution) {
        const float r = m_requiredResolution->value;
        // With a required 5 nm, grids at 4.97 and 10 still use 5, while one at 4.9 falls below the
        // 4.95 limit and sets the step to 4.9. The subset flags stay false on this path.
        g = (c <= r - 0.05f || f <= r - 0.05f) ? std::min(c, f) : r;
    } else if (first[0] >= second[0] && firstLast <= secondLast && c <= f) {
        // Identical grids end up here, so only this flag is set for them.
        m_firstSubsetOfSecond = true;
        m_commonWavelengths = first;
        return;
    } else if (first[0] <= second[0] && firstLast >= secondLast && c >= f) {
        m_secondSubsetOfFirst = true;
        m_commonWavelengths = second;
        return;
    } else {
        // Reached, for example, when one grid has the narrower range and the other the finer step:
        // 400-700 at 10 and 380-780 at 5 give 400-700 at 5, which is 61 samples.
        g = std::min(c, f);
    }

    // The overlap at the step g; none for grids that do not overlap, and none for a step of 0 or
    // less (a resolution of 0, single-sample grids).
    const float lo = std::max(first[0], second[0]);
    const float hi = std::min(firstLast, secondLast);
    m_commonWavelengths = getRegularWavelengths(lo, hi, detail::name_argument_type<float, 0>{g});
}

Eigen::VectorXf getCommonWavelengths(const Eigen::VectorXf& first, const Eigen::VectorXf& second,
                                     std::optional<detail::name_argument_type<float, 0>> resolution) {
    return CommonWavelengths(first, second, resolution).getCommonWavelengths();
}

}  // namespace ov

// Colour converters of the SVBRDF fits.
#include "processing/svbrdffitting/color_converter.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// Below this determinant the matrix counts as singular (the float epsilon).
constexpr float kSingularDeterminant = 1.1920929e-7f;

// The arithmetic below indexes entries 0 to 2 directly, so a shorter vector would be read past its
// end. Both converting methods call this before they touch the colour, so a refused colour stays
// unchanged.
template <typename T>
void checkThreeChannels(const std::vector<T>& colour) {
    if (colour.size() != 3) {
        throw std::runtime_error("TrichromaticColorConverter expects input vectors with 3 channels");
    }
}

// The inverse by cofactors, all zero for a (nearly) singular matrix; both by rows.
template <typename T>
void invert(const T (&m)[9], T (&out)[9]) {
    // These cofactors of the first row serve twice: they expand the determinant here and fill the
    // first column of the inverse below. The diagonal matrix (2, 4, 5) gives c00 = 20, det = 40
    // and out[0] = 0.5.
    const T c00 = m[4] * m[8] - m[5] * m[7];
    const T c01 = m[5] * m[6] - m[3] * m[8];
    const T c02 = m[3] * m[7] - m[4] * m[6];
    const T det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // Dividing by a vanishing determinant would spread infinities or NaN; the zero matrix turns a
    // finite colour into zero instead.
    if (std::abs(det) <= kSingularDeterminant) {
        for (T& v : out) v = T(0);
        return;
    }
    // adj(M) = transposed cofactor matrix.
    out[0] = c00 / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = c01 / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = c02 / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

// The three inputs are copied first because v is overwritten row by row; the second row would
// otherwise use the new v[0].
template <typename T>
void multiply(const T (&m)[9], std::vector<T>& v) {
    const T x = v[0];
    const T y = v[1];
    const T z = v[2];
    for (std::size_t i = 0; i < 3; ++i) {
        v[i] = m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z;
    }
}

}  // namespace

template <typename T>
ColorConverter<T>::~ColorConverter() = default;

// The colour (0.2, 0.4, 0.9) gives 0.5. The parameter is not const because the three-channel
// override changes it.
template <typename T>
T ColorConverter<T>::computeLuminance(std::vector<T>& colour) const {
    T sum = T(0);
    for (const T v : colour) sum += v;
    return sum / static_cast<T>(colour.size());
}

template <typename T>
void ColorConverter<T>::convertInPlace(std::vector<T>&) const {}

// The product of these equal weights with a colour matches the mean from computeLuminance; n = 4
// gives 0.25 per channel.
template <typename T>
LuminanceWeights ColorConverter<T>::getLuminanceWeights(std::uint64_t n) const {
    return LuminanceWeights::Constant(static_cast<Eigen::Index>(n), 1.0 / static_cast<double>(n));
}

// Only the matrix and the weights are kept, so source, target and response are not needed after
// construction.
template <typename T>
TrichromaticColorConverter<T>::TrichromaticColorConverter(const brdffitting::InputColorSpace& source,
                                                          const brdffitting::InputColorSpace& target,
                                                          const LuminanceResponse& response) {
    // The transforms report their matrices column by column; asking for the transpose gives rows.
    const brdffitting::ColorMatrix m = source.getMatrixTo(target.colorSpec, true);
    const brdffitting::ColorMatrix b = source.getToXyzMatrix(true);
    for (std::size_t i = 0; i < 9; ++i) matrix[i] = static_cast<T>(m[i]);
    const T y[3] = {static_cast<T>(response(0)), static_cast<T>(response(1)), static_cast<T>(response(2))};
    for (std::size_t i = 0; i < 3; ++i) {
        weights[i] = static_cast<T>(b[3 * i]) * y[0] + static_cast<T>(b[3 * i + 1]) * y[1] +
                     static_cast<T>(b[3 * i + 2]) * y[2];
    }
}

// The weights apply to source channels, so the colour is first taken back through the inverse,
// which is worked out anew on each call. A caller that still needs the target colour must pass a
// copy.
template <typename T>
T TrichromaticColorConverter<T>::computeLuminance(std::vector<T>& colour) const {
    checkThreeChannels(colour);
    T inverse[9];
    invert(matrix, inverse);
    multiply(inverse, colour);
    return weights[0] * colour[0] + weights[1] * colour[1] + weights[2] * colour[2];
}

template <typename T>
void TrichromaticColorConverter<T>::convertInPlace(std::vector<T>& colour) const {
    checkThreeChannels(colour);
    multiply(matrix, colour);
}

template <typename T>
LuminanceWeights TrichromaticColorConverter<T>::getLuminanceWeights(std::uint64_t n) const {
    if (n != 3) {
        throw std::runtime_error("TrichromaticColorConverter expects only 3 channels");
    }
    LuminanceWeights w(3);
    for (Eigen::Index i = 0; i < 3; ++i) w(i) = static_cast<double>(weights[i]);
    return w;
}

// With channelCount 4, (0.1, 0.2) becomes (0.1, 0.2, 0, 0). The luminance methods are inherited,
// so the padded zeros count in the mean: 0.075 instead of 0.15.
template <typename T>
void FillupColorConverter<T>::convertInPlace(std::vector<T>& colour) const {
    if (colour.size() > channelCount) {
        throw std::runtime_error("This FillupColorConverter expects input vectors with " +
                                 std::to_string(channelCount) + " channels");
    }
    colour.resize(channelCount, T(0));
}

// The header declares these instantiations extern, so a further scalar type needs a line both
// there and here.
template class ColorConverter<float>;
template class TrichromaticColorConverter<float>;
template class FillupColorConverter<float>;

}  // namespace KORVELT::fitting::svbrdffitting

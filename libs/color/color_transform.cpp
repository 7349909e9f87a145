/*
 * Applies, inverts and composes linear maps between channel sets, run over strided pixels of
 * floats. The static apply compares pixel counts and turns exceptions into false; the virtual
 * apply it calls checks strides, takes its pixel count from the input range and loops. The general
 * matrix kind stores one row per input and the 3x3 kind one row per output, and the transposed
 * helpers convert between the two. Inverting and composing build a new transform or hand back an
 * existing shared pointer, and null means that there is no result.
 */
#include "libs/color/color_transform.h"

#include "libs/color/color_space.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ov {

namespace {

// The division truncates, so floats after the last full stride are not counted: 10 floats at
// stride 4 give 2 pixels. The stride must not be zero.
std::size_t pixelCount(const float* begin, const float* end, std::size_t stride) {
    return static_cast<std::size_t>(end - begin) / stride;
}

bool isNearIdentity(const RowMajorMatrixXf& m) {
    if (m.rows() != m.cols()) return false;
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) {
            const float a = m(i, j);
            if (i == j) {
                // The comparisons are negated so that a NaN fails them and the matrix is not taken
                // for an identity. On the diagonal the tolerance shrinks with values below 1;
                // 1.000005 passes and 1.00002 does not.
                if (!(std::fabs(a - 1.0f) <= 1e-5f * std::min(std::fabs(a), 1.0f))) return false;
            } else if (!(std::fabs(a) <= 1e-5f)) {
                return false;
            }
        }
    return true;
}

// Element (i, j) of the result is the weight of input i in output j, which the column-vector
// matrix holds at (j, i).
RowMajorMatrixXf transposed(const MatrixT<float, 3, 3>& t) {
    RowMajorMatrixXf m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = t(j, i);
    return m;
}

MatrixT<float, 3, 3> transposed(const RowMajorMatrixXf& m) {
    MatrixT<float, 3, 3> t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t(i, j) = m(j, i);
    return t;
}

}  // namespace

void detail::checkStrides(std::size_t inStride, std::size_t inputCount, std::size_t outStride,
                          std::size_t outputCount) {
    // Only too small a stride is refused; a larger one leaves gaps between pixels. With a channel
    // count above zero this also refuses a zero stride before pixelCount divides by it.
    if (inStride < inputCount || outStride < outputCount)
        throw std::runtime_error("Stride of given range is too small");
}

// ---- ColorTransform ----

bool ColorTransform::getTrichromaticMatrix(MatrixT<float, 3, 3>&) const { return false; }

bool ColorTransform::apply(const std::shared_ptr<const ColorTransform>& transform,
                           const StridedRange<const float*>& in, const StridedRange<float*>& out) {
    // A zero stride has no pixel count; refusing it keeps the count from dividing by zero.
    if (!transform || in.stride == 0 || out.stride == 0) return false;
    // The open output range passed on below has no end, so this is the last place where an output
    // shorter than the input can be noticed.
    if (pixelCount(in.begin, in.end, in.stride) != pixelCount(out.begin, out.end, out.stride)) return false;
    try {
        transform->apply(in, StridedOpenRange<float*>{out.begin, out.stride});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ColorTransform::isIdentityTransform() const {
    return dynamic_cast<const IdentityColorTransform*>(this) != nullptr;
}

// ---- MatrixColorTransform ----

std::shared_ptr<const ColorTransform> MatrixColorTransform::getInverse(
    const std::shared_ptr<const ColorTransform>& self) const {
    // The cast is unchecked: self has to hold this very object, which makes it a matrix transform.
    return getInverseMatrixTransform(std::static_pointer_cast<const MatrixColorTransform>(self));
}

std::shared_ptr<const ColorTransform> MatrixColorTransform::composeWithMatrix(
    const std::shared_ptr<const ColorTransform>& self,
    const std::shared_ptr<const MatrixColorTransform>& next) const {
    return composeWithMatrixTransform(std::static_pointer_cast<const MatrixColorTransform>(self), next);
}

std::shared_ptr<const MatrixColorTransform> MatrixColorTransform::makeFromTransformMatrix(
    const RowMajorMatrixXf& matrix) {
    // The identity test comes first, because a 3x3 identity would otherwise become a trichromatic
    // transform. Deviations within the tolerance are dropped, not stored.
    if (isNearIdentity(matrix))
        return std::make_shared<IdentityColorTransform>(static_cast<std::size_t>(matrix.rows()));
    if (matrix.rows() == 3 && matrix.cols() == 3)
        return std::make_shared<TrichromaticColorTransform>(transposed(matrix));
    return std::make_shared<GenericMatrixColorTransform>(matrix);
}

std::shared_ptr<const MatrixColorTransform> MatrixColorTransform::makeFromTransformMatrix(
    const MatrixT<float, 3, 3>& matrix) {
    if (isNearIdentity(transposed(matrix))) return std::make_shared<IdentityColorTransform>(3);
    return std::make_shared<TrichromaticColorTransform>(matrix);
}

std::shared_ptr<const MatrixColorTransform> MatrixColorTransform::makeComposed(
    const std::shared_ptr<const MatrixColorTransform>& pre, const RowMajorMatrixXf& a,
    const RowMajorMatrixXf& b, const std::shared_ptr<const MatrixColorTransform>& post) {
    if (b.rows() != a.cols()) return nullptr;
    if (pre && pre->getOutputChannelCount() != static_cast<std::size_t>(a.rows())) return nullptr;
    if (post && post->getInputChannelCount() != static_cast<std::size_t>(b.cols())) return nullptr;
    // The inner size vanishes here: with a 3x31 and b 31x3, c is 3x3, so pre and post multiply a
    // small matrix and the result may even become an identity.
    RowMajorMatrixXf c = a * b;
    // Row vectors meet the leftmost matrix first, so pre goes to the left and post to the right.
    // Eigen evaluates a product into a temporary before it assigns, which lets c stand on both
    // sides.
    if (pre && !pre->isIdentityTransform()) c = pre->getTransformMatrix() * c;
    if (post && !post->isIdentityTransform()) c = c * post->getTransformMatrix();
    return makeFromTransformMatrix(c);
}

// ---- IdentityColorTransform ----

IdentityColorTransform::IdentityColorTransform(std::size_t channelCount) : m_channelCount(channelCount) {}
IdentityColorTransform::IdentityColorTransform(const serialization::UnarchivingKey&) {}

void IdentityColorTransform::apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const {
    const std::size_t n = m_channelCount;
    detail::checkStrides(in.stride, n, out.stride, n);
    if (in.begin == out.begin && in.stride == out.stride) return;
    if (in.stride == n && out.stride == n) {
        std::memmove(out.begin, in.begin, static_cast<std::size_t>(in.end - in.begin) * sizeof(float));
        return;
    }
    const std::size_t count = pixelCount(in.begin, in.end, in.stride);
    // Only n floats are written per pixel, so whatever lies in the output gaps keeps its value.
    // With n = 3 and strides 4 and 5, pixel 2 moves from offset 8 to offset 10.
    for (std::size_t k = 0; k < count; ++k)
        std::memmove(out.begin + k * out.stride, in.begin + k * in.stride, n * sizeof(float));
}

bool IdentityColorTransform::getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const {
    // The argument is overwritten even when the channel count is not 3 and the result is false, so
    // callers must go by the return value.
    out = MatrixT<float, 3, 3>::identity();
    return m_channelCount == 3;
}

RowMajorMatrixXf IdentityColorTransform::getTransformMatrix() const {
    const auto n = static_cast<Eigen::Index>(m_channelCount);
    return RowMajorMatrixXf::Identity(n, n);
}

std::shared_ptr<const MatrixColorTransform> IdentityColorTransform::getInverseMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>& self) const {
    return self;
}

std::shared_ptr<const MatrixColorTransform> IdentityColorTransform::composeWithMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>&, const std::shared_ptr<const MatrixColorTransform>& next) const {
    if (next && next->getInputChannelCount() == m_channelCount) return next;
    return nullptr;
}

// ---- GenericMatrixColorTransform ----

GenericMatrixColorTransform::GenericMatrixColorTransform(const RowMajorMatrixXf& matrix) : m_matrix(matrix) {}
GenericMatrixColorTransform::GenericMatrixColorTransform(const serialization::UnarchivingKey&) {}

void GenericMatrixColorTransform::apply(const StridedRange<const float*>& in,
                                        const StridedOpenRange<float*>& out) const {
    const auto r = static_cast<std::size_t>(m_matrix.rows());
    const auto c = static_cast<std::size_t>(m_matrix.cols());
    detail::checkStrides(in.stride, r, out.stride, c);
    const std::size_t count = pixelCount(in.begin, in.end, in.stride);
    // All inputs are read before any output is written, so the transform can run in place.
    std::vector<float> scratch(c);
    const float* m = m_matrix.data();
    for (std::size_t k = 0; k < count; ++k) {
        const float* pixel = in.begin + k * in.stride;
        // The sums below accumulate, so the values of the previous pixel have to go first. For
        // inputs (1, 2) and rows (1, 0, 2) and (0, 1, 1), scratch becomes (1, 0, 2) and then (1,
        // 2, 4).
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (std::size_t i = 0; i < r; ++i) {
            const float v = pixel[i];
            const float* row = m + i * c;
            for (std::size_t j = 0; j < c; ++j) scratch[j] += v * row[j];
        }
        std::copy(scratch.begin(), scratch.end(), out.begin + k * out.stride);
    }
}

bool GenericMatrixColorTransform::getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const {
    if (m_matrix.rows() != 3 || m_matrix.cols() != 3) return false;
    out = transposed(m_matrix);
    return true;
}

std::shared_ptr<const MatrixColorTransform> GenericMatrixColorTransform::getInverseMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>&) const {
    if (m_matrix.rows() != m_matrix.cols()) return nullptr;
    // Full pivoting reveals the rank, so a matrix found singular gives null instead of a
    // meaningless inverse.
    const Eigen::FullPivLU<Eigen::MatrixXf> lu(m_matrix);
    if (!lu.isInvertible()) return nullptr;
    return std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf(lu.inverse()));
}

std::shared_ptr<const MatrixColorTransform> GenericMatrixColorTransform::composeWithMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>& self, const std::shared_ptr<const MatrixColorTransform>& next) const {
    if (!next) return nullptr;
    if (next->isIdentityTransform())
        return next->getInputChannelCount() == static_cast<std::size_t>(m_matrix.cols()) ? self : nullptr;
    const RowMajorMatrixXf n = next->getTransformMatrix();
    if (n.rows() != m_matrix.cols()) return nullptr;
    // M * N applies this matrix first. The product is not tested for identity, so composing with
    // an inverse still gives a generic transform.
    return std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf(m_matrix * n));
}

std::shared_ptr<const GenericMatrixColorTransform> GenericMatrixColorTransform::makeFromSpectral(
    const RowMajorMatrixXf& s, const std::shared_ptr<const MatrixColorTransform>& post) {
    // The size is checked before the identity shortcut, so that an identity of the wrong count is
    // refused too.
    if (post && static_cast<std::size_t>(s.cols()) != post->getInputChannelCount()) return nullptr;
    if (!post || post->isIdentityTransform()) return std::make_shared<GenericMatrixColorTransform>(s);
    return std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf(s * post->getTransformMatrix()));
}

std::shared_ptr<const GenericMatrixColorTransform> GenericMatrixColorTransform::makeToSpectral(
    const std::shared_ptr<const MatrixColorTransform>& pre, const RowMajorMatrixXf& s) {
    if (pre && static_cast<std::size_t>(s.rows()) != pre->getOutputChannelCount()) return nullptr;
    if (!pre || pre->isIdentityTransform()) return std::make_shared<GenericMatrixColorTransform>(s);
    // pre runs first and so stands on the left: 3x3 times 3x31 gives 3 inputs and 31 spectral
    // outputs.
    return std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf(pre->getTransformMatrix() * s));
}

// ---- TrichromaticColorTransform ----

TrichromaticColorTransform::TrichromaticColorTransform(const MatrixT<float, 3, 3>& matrix) : m_matrix(matrix) {}
TrichromaticColorTransform::TrichromaticColorTransform(const serialization::UnarchivingKey&) {}

void TrichromaticColorTransform::apply(const StridedRange<const float*>& in,
                                       const StridedOpenRange<float*>& out) const {
    detail::checkStrides(in.stride, 3, out.stride, 3);
    const std::size_t count = pixelCount(in.begin, in.end, in.stride);
    const MatrixT<float, 3, 3>& t = m_matrix;
    for (std::size_t k = 0; k < count; ++k) {
        const float* p = in.begin + k * in.stride;
        // All three inputs are read before the first output is written; in place, o and p are the
        // same address and writing o[0] would otherwise replace p[0] too early.
        const float a = p[0], b = p[1], c = p[2];
        float* o = out.begin + k * out.stride;
        o[0] = t(0, 0) * a + t(0, 1) * b + t(0, 2) * c;
        o[1] = t(1, 0) * a + t(1, 1) * b + t(1, 2) * c;
        o[2] = t(2, 0) * a + t(2, 1) * b + t(2, 2) * c;
    }
}

bool TrichromaticColorTransform::getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const {
    out = m_matrix;
    return true;
}

RowMajorMatrixXf TrichromaticColorTransform::getTransformMatrix() const { return transposed(m_matrix); }

std::shared_ptr<const MatrixColorTransform> TrichromaticColorTransform::getInverseMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>&) const {
    const MatrixT<float, 3, 3>& m = m_matrix;
    const float det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                      m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                      m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    // Negated so that a NaN determinant also gives null. Two equal rows, for example, make the
    // determinant 0 up to rounding.
    if (!(std::fabs(det) > 1.1920929e-7f)) return nullptr;
    return std::make_shared<TrichromaticColorTransform>(inverse3x3(m));
}

std::shared_ptr<const MatrixColorTransform> TrichromaticColorTransform::composeWithMatrixTransform(
    const std::shared_ptr<const MatrixColorTransform>& self, const std::shared_ptr<const MatrixColorTransform>& next) const {
    if (!next) return nullptr;
    if (next->isIdentityTransform()) return next->getInputChannelCount() == 3 ? self : nullptr;
    MatrixT<float, 3, 3> n;
    // Column vectors reverse the written order: N * (T * in) = (N * T) * in. A generic 3x3 next
    // also takes this path, since it can supply its matrix in this form.
    if (next->getTrichromaticMatrix(n)) return std::make_shared<TrichromaticColorTransform>(n * m_matrix);
    const RowMajorMatrixXf m = next->getTransformMatrix();
    if (m.rows() != 3) return nullptr;
    return std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf(getTransformMatrix() * m));
}

}  // namespace ov

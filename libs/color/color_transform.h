// Colour transforms: immutable mappings from one channel set to another (spectral samples to
// XYZ, one RGB space to another), applied to strided float pixel ranges.
//
// Matrix transforms follow the row-vector convention: a row-major matrix M with one row per
// input and one column per output computes out_j = sum_i in_i * M(i, j), so A followed by B
// is M_A * M_B. Only the trichromatic transform keeps a column-vector MatrixT (out = T * in).
// Factories and compositions return null when channel counts do not fit; they never throw
// for that.
#pragma once

#include "libs/color/matrix.h"
#include "libs/color/spectrum.h"
#include "libs/color/strided_range.h"

#include <cstddef>
#include <memory>

namespace ov::serialization {
class UnarchivingKey;
}

namespace ov {

class MatrixColorTransform;

class ColorTransform {
public:
    virtual ~ColorTransform() = default;

    virtual std::size_t getInputChannelCount() const = 0;
    virtual std::size_t getOutputChannelCount() const = 0;
    // std::runtime_error "Stride of given range is too small" before anything is written when
    // a stride is below its channel count. May run in place (the same range for both).
    virtual void apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const = 0;
    // The matrix T (out = T * in) of a 3-to-3 matrix transform.
    virtual bool getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const;
    // `self` is the shared pointer that holds this object.
    virtual std::shared_ptr<const ColorTransform> getInverse(const std::shared_ptr<const ColorTransform>& self) const = 0;
    // This transform followed by `next`.
    virtual std::shared_ptr<const ColorTransform> composeWithMatrix(
        const std::shared_ptr<const ColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const = 0;

    // False for a null transform, ranges of different pixel counts or any exception of the
    // transform (which is not passed on).
    static bool apply(const std::shared_ptr<const ColorTransform>& transform,
                      const StridedRange<const float*>& in, const StridedRange<float*>& out);

    // The object is an IdentityColorTransform (no numeric test).
    bool isIdentityTransform() const;

    // An identity over the source count when the grids are equal, else a spectral resampling.
    static std::shared_ptr<const ColorTransform> makeSpectralToSpectral(const Eigen::VectorXf& source,
                                                                        const Eigen::VectorXf& target);
    // Spectral pixels on `wavelengths` to CIE 1931 XYZ, Y = 1 for a constant 1 spectrum; the
    // spectra are first resampled to the common grid at 1 nm (or finer).
    static std::shared_ptr<const ColorTransform> makeSpectralToCIEXYZ_1931(const Eigen::VectorXf& wavelengths);
};

class MatrixColorTransform : public ColorTransform {
public:
    std::shared_ptr<const ColorTransform> getInverse(const std::shared_ptr<const ColorTransform>& self) const override;
    std::shared_ptr<const ColorTransform> composeWithMatrix(
        const std::shared_ptr<const ColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const override;

    // The matrix in the row-vector convention.
    virtual RowMajorMatrixXf getTransformMatrix() const = 0;
    virtual std::shared_ptr<const MatrixColorTransform> getInverseMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self) const = 0;
    virtual std::shared_ptr<const MatrixColorTransform> composeWithMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const = 0;

    // An identity when M is square and within 1e-5 of the identity, a trichromatic transform
    // for any other 3x3 matrix, else a generic one.
    static std::shared_ptr<const MatrixColorTransform> makeFromTransformMatrix(const RowMajorMatrixXf& matrix);
    static std::shared_ptr<const MatrixColorTransform> makeFromTransformMatrix(const MatrixT<float, 3, 3>& matrix);
    // pre, then A * B, then post; null unless the counts chain.
    static std::shared_ptr<const MatrixColorTransform> makeComposed(
        const std::shared_ptr<const MatrixColorTransform>& pre, const RowMajorMatrixXf& a,
        const RowMajorMatrixXf& b, const std::shared_ptr<const MatrixColorTransform>& post);
};

class IdentityColorTransform final : public MatrixColorTransform {
public:
    explicit IdentityColorTransform(std::size_t channelCount);
    explicit IdentityColorTransform(const serialization::UnarchivingKey&);

    std::size_t getInputChannelCount() const override { return m_channelCount; }
    std::size_t getOutputChannelCount() const override { return m_channelCount; }
    void apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const override;
    bool getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const override;
    RowMajorMatrixXf getTransformMatrix() const override;
    std::shared_ptr<const MatrixColorTransform> getInverseMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self) const override;
    std::shared_ptr<const MatrixColorTransform> composeWithMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const override;

private:
    std::size_t m_channelCount = 0;
};

class GenericMatrixColorTransform final : public MatrixColorTransform {
public:
    explicit GenericMatrixColorTransform(const RowMajorMatrixXf& matrix);
    explicit GenericMatrixColorTransform(const serialization::UnarchivingKey&);

    std::size_t getInputChannelCount() const override { return static_cast<std::size_t>(m_matrix.rows()); }
    std::size_t getOutputChannelCount() const override { return static_cast<std::size_t>(m_matrix.cols()); }
    void apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const override;
    bool getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const override;
    RowMajorMatrixXf getTransformMatrix() const override { return m_matrix; }
    std::shared_ptr<const MatrixColorTransform> getInverseMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self) const override;
    std::shared_ptr<const MatrixColorTransform> composeWithMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const override;

    // Spectral values (one row per wavelength) to the outputs of S, then `post`.
    static std::shared_ptr<const GenericMatrixColorTransform> makeFromSpectral(
        const RowMajorMatrixXf& s, const std::shared_ptr<const MatrixColorTransform>& post);
    // `pre`, then S to spectral values (one column per wavelength).
    static std::shared_ptr<const GenericMatrixColorTransform> makeToSpectral(
        const std::shared_ptr<const MatrixColorTransform>& pre, const RowMajorMatrixXf& s);

private:
    RowMajorMatrixXf m_matrix;
};

class TrichromaticColorTransform final : public MatrixColorTransform {
public:
    explicit TrichromaticColorTransform(const MatrixT<float, 3, 3>& matrix);
    explicit TrichromaticColorTransform(const serialization::UnarchivingKey&);

    std::size_t getInputChannelCount() const override { return 3; }
    std::size_t getOutputChannelCount() const override { return 3; }
    void apply(const StridedRange<const float*>& in, const StridedOpenRange<float*>& out) const override;
    bool getTrichromaticMatrix(MatrixT<float, 3, 3>& out) const override;
    RowMajorMatrixXf getTransformMatrix() const override;
    std::shared_ptr<const MatrixColorTransform> getInverseMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self) const override;
    std::shared_ptr<const MatrixColorTransform> composeWithMatrixTransform(
        const std::shared_ptr<const MatrixColorTransform>& self,
        const std::shared_ptr<const MatrixColorTransform>& next) const override;

private:
    MatrixT<float, 3, 3> m_matrix;  // out = T * in
};

namespace detail {
// The "Stride of given range is too small" check shared by every transform.
void checkStrides(std::size_t inStride, std::size_t inputCount, std::size_t outStride, std::size_t outputCount);
}  // namespace detail

}  // namespace ov

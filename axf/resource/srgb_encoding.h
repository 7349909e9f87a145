// Non-linear colour encodings: strided pixel data between linear values and display-encoded
// 8-bit, 16-bit or float values, with an optional colour transform, extra matrix and
// chromatic adaptation on the way. The sRGB curve is the one encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "libs/color/matrix.h"
#include "libs/color/strided_range.h"

namespace ov {
// A declaration is enough because this header only names the type inside a shared_ptr; code that
// calls the transform needs its full header.
class ColorTransform;
}

namespace axf::resource {

using WhitePoint = std::optional<ov::MatrixT<float, 2, 1>>;
using TransformPtr = std::shared_ptr<const ov::ColorTransform>;
using Matrix3 = ov::MatrixT<float, 3, 3>;

// Encoding side of the interface. In the sRGB implementation the three optional inputs can each be
// left out: a null transform and a null matrix act as the identity, and an empty white point means
// no adaptation. Strides count elements of the range's type, not bytes.
class ColorSpaceNonlinear {
public:
    // Virtual so that an encoding can be destroyed through a pointer to this interface.
    virtual ~ColorSpaceNonlinear() = default;
    virtual float getUnitValue() const { return 1.0f; }
    virtual void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<float*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
    virtual void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<std::uint16_t*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
    // Integer output is clamped to the full range and rounded to nearest; float output is not
    // clamped.
    virtual void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<std::uint8_t*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
};

// Adds the way back. It is a layer of its own, so an encoding that cannot be inverted can
// implement the base alone.
class ColorSpaceNonlinearReversible : public ColorSpaceNonlinear {
public:
    virtual void decode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<float*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
    virtual void decode(const ov::StridedRange<const std::uint16_t*>& input, const ov::StridedOpenRange<float*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
    virtual void decode(const ov::StridedRange<const std::uint8_t*>& input, const ov::StridedOpenRange<float*>& output,
                        const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const = 0;
};

// Every conversion throws std::runtime_error "Stride of given range is too small" before
// writing anything when a stride is below what it needs.
class ColorSpaceNonlinear_sRGB final : public ColorSpaceNonlinearReversible {
public:
    // The adaptation number is the value of an ov::ChromaticAdaptation and is cast to that type on
    // use. The white is a chromaticity pair.
    ColorSpaceNonlinear_sRGB(bool withOffset, int adaptation, const ov::MatrixT<float, 2, 1>& white);

    using ColorSpaceNonlinear::encode;
    // Input and output may be the same floats if both strides are equal and no separate transform
    // has to run.
    void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<float*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;
    void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<std::uint16_t*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;
    void encode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<std::uint8_t*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;
    // Results are linear and not clamped. Without a separate transform, an output stride below 3
    // receives one averaged value per pixel.
    void decode(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<float*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;
    void decode(const ov::StridedRange<const std::uint16_t*>& input, const ov::StridedOpenRange<float*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;
    void decode(const ov::StridedRange<const std::uint8_t*>& input, const ov::StridedOpenRange<float*>& output,
                const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const override;

private:
    // Both templates are defined in the .cpp file and instantiated by the overloads there, so a
    // new pixel type needs an overload in that file as well.
    template <class Out>
    void encodeAny(const ov::StridedRange<const float*>& input, const ov::StridedOpenRange<Out*>& output,
                   const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const;
    template <class In>
    void decodeAny(const ov::StridedRange<const In*>& input, const ov::StridedOpenRange<float*>& output,
                   const TransformPtr& transform, const Matrix3* matrix, const WhitePoint& whitePoint) const;

    std::int32_t adaptation;
    // Encoding adapts to this white and decoding adapts away from it. It has no effect on a call
    // without a white point.
    ov::MatrixT<float, 2, 1> white;
    // In linear units, either 0 or 0.0125; both directions rescale by 1 minus this value so that 1
    // maps to 1.
    float offset;
};

// A becomes B * A.
void multiplyMatrix3(Matrix3& a, const Matrix3& b);

}  // namespace axf::resource

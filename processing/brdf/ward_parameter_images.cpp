// Covariance lobe images of the Ward models in the stored form: principal roughness values and
// the rotation of the principal axes, read through the same clamping as the evaluation.
#include "processing/brdf/ward_brdf_model.h"

#include <cmath>

#include "axf/nodes/texture_types.h"
#include "libs/image/image.h"

namespace KORVELT::brdf {

namespace {

// The covariance of texel i, (1, 1, 1) without a lobe image.
void covarianceAt(const ov::Image<float>* lobes, std::uint64_t i, float* s) {
    // Without a lobe image the ones skip the clamping; the code below turns them into roughness
    // values sqrt(2) and 0 and the angle -pi/4.
    if (!lobes) {
        s[0] = s[1] = s[2] = 1.0f;
        return;
    }
    clampWardLobeMatrix(lobes->data() + 3 * i, s);
}

// A null image passes because the inputs are optional; one that is present must agree in every
// dimension, as the loops index it by the target's texel count.
bool matches(const ov::Image<float>* image, std::uint64_t width, std::uint64_t height, std::uint64_t depth,
             std::uint64_t channels) {
    return !image || image->getDimensions() == ov::ImageDimensions(width, height, depth, channels);
}

constexpr float smallestAxis = 5.9604645e-8f;  // 2^-24
constexpr float halfTurn = 3.1415927f, quarterTurn = 1.5707964f;

}  // namespace

// For SpecularLobes source holds the lobes; for AnisoRotation it holds the rotations and
// secondSource the lobes. The checks precede the resize, so a false return leaves target
// untouched.
bool convertCovarianceParameterImage(int direction, axf::AxFTextureType type, ov::Image<float>* target,
                                     std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                                     const ov::Image<float>* source, const ov::Image<float>* secondSource) {
    if (!target) return false;
    const std::uint64_t texels = width * height * depth;
    if (type == axf::SpecularLobes) {
        if (!matches(source, width, height, depth, 3)) return false;
        target->resize(ov::ImageDimensions(width, height, depth, 2));
        float* out = target->data();
        for (std::uint64_t i = 0; i < texels; ++i) {
            float s[3];
            covarianceAt(source, i, s);
            // m is the gap between the eigenvalues (trace +- m) / 2. The larger roughness comes
            // first whichever axis it lies on: (0.01, 0, 0.04) gives m = 0.03 and the values 0.2
            // and 0.1.
            const float m = std::sqrt((s[0] - s[2]) * (s[0] - s[2]) + (2.0f * s[1]) * (2.0f * s[1]));
            out[2 * i] = std::sqrt((s[0] + s[2] + m) / 2.0f);
            out[2 * i + 1] = std::sqrt(std::max((s[0] + s[2] - m) / 2.0f, 0.0f));
        }
        return true;
    }
    if (type != axf::AnisoRotation) return false;
    const ov::Image<float>* rotations = source;
    const ov::Image<float>* lobes = secondSource;
    if (!matches(rotations, width, height, depth, 1) || !matches(lobes, width, height, depth, 3)) return false;
    const bool asVector = direction == 1;
    target->resize(ov::ImageDimensions(width, height, depth, asVector ? 2 : 1));
    float* out = target->data();
    for (std::uint64_t i = 0; i < texels; ++i) {
        float s[3];
        covarianceAt(lobes, i, s);
        const float m = std::sqrt((s[0] - s[2]) * (s[0] - s[2]) + (2.0f * s[1]) * (2.0f * s[1]));
        // (x, -y) is an eigenvector of the larger eigenvalue. The sign of y is flipped to match
        // wardMatrixFromRotationTerms, where a positive angle with alphaX > alphaY means a
        // negative off-diagonal covariance.
        const float x = s[0] - s[2] + m, y = -2.0f * s[1];
        // With s[1] = 0 and s[0] <= s[2] both components vanish up to rounding and atan2f would
        // report 0, though the long axis is then y; hence the quarter turn.
        const bool defined = x > smallestAxis;
        const float theta = defined ? ::atan2f(y, x) : quarterTurn;
        if (asVector) {
            if (rotations) {
                const float angle = theta + rotations->data()[i];
                out[2 * i] = std::cos(angle);
                out[2 * i + 1] = std::sin(angle);
            } else if (defined) {
                const float length = std::sqrt(x * x + y * y);
                out[2 * i] = length != 0.0f ? x / length : x;
                out[2 * i + 1] = length != 0.0f ? y / length : y;
            } else {
                out[2 * i] = 0.0f;
                out[2 * i + 1] = 1.0f;
            }
        } else {
            // Wrapped into (-pi/2, pi/2]: a lobe and its half-turned copy are the same lobe.
            const float angle = theta + (rotations ? rotations->data()[i] : 0.0f);
            // fmodf keeps the sign of its first argument, so the two signs need opposite shifts:
            // 2.0 leaves 0.429 and becomes -1.142, while -2.0 leaves -0.429 and becomes 1.142.
            const float t = ::fmodf(angle + quarterTurn, halfTurn);
            out[i] = t > 0.0f ? t - quarterTurn : t + quarterTurn;
        }
    }
    return true;
}

}  // namespace KORVELT::brdf

// The two cost functions of the linear-light-source normal estimation: a sum of Gaussians fitted
// to one view's profile of values over the LLS angle, and the surface normal whose mirror
// reflections of the view directions pass closest to the light segments at the highlights.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::fitting::brdffitting {

struct BrdfSampleRecord;

// One component of a mixture over the LLS angle; centre and width in degrees.
struct GaussianComponent {
    float width;
    float centre;
    float amplitude;
};

// A · (1/σ) · 1/√(2π) · exp(−½ ((x − μ)/σ)²).
float evaluateGaussian(const GaussianComponent& component, float x);
float evaluateGaussianMixture(const std::vector<GaussianComponent>& components, float x);

// The specular highlight of one view, and the light segment at its angle.
struct LLSHighlight {
    float viewDirection[3];
    float fitError;   // RMS error of the view's Gaussian fit
    float peakValue;  // the peak value the start mixture was built from
    float weight;     // weight in the normal fit
    std::vector<float> widths;      // every component, narrowest first
    std::vector<float> amplitudes;  // in the order of `widths`
    float lightPoint[3];
    float lightDirection[3];  // unit
};

// The unit normal of the two fit parameters: z from x² + y² + z² = 1, or (x, y, 0) normalised
// when x² + y² exceeds 1.
std::array<float, 3> normalFromParameters(float x, float y);

// The closest points of the mirrored view ray {t r} and the light line {P + s D}.
struct MirrorLineDistance {
    float distance;
    float s;  // along the light line, from its point
    float t;  // along the mirrored ray; negative when the ray points away from the light
};
MirrorLineDistance computeMirrorLineDistance(const LLSHighlight& highlight, const std::array<float, 3>& normal);

// Σ weight · distance / Σ weight.
float computeNormalError(const std::vector<LLSHighlight>& highlights, const std::array<float, 3>& normal);

// A run of missing samples between two measured ones.
//
// A hole's constraint points are at most this many, evenly spread: a reference step of almost
// nothing gives a count in the billions, whose points would be allocated and evaluated in every
// residual while adding nothing to the shape of the fit.
constexpr std::uint64_t kMaxHoleConstraintPoints = 4096;

struct LLSHole {
    const BrdfSampleRecord* first = nullptr;
    const BrdfSampleRecord* second = nullptr;
    std::uint64_t missing = 0;
};

// A value the mixture should reach at an angle where no usable sample exists.
struct LLSConstraintPoint {
    float angle;
    float value;
    float weight;
};

// Residuals: one per selected sample, then one per constraint point. The parameters are the
// optimizer images (bounded by mode 2) of, per component, its centre (first and last component
// only; the inner ones take the first centre), its width and its amplitude.
template <typename T>
class LLSGaussCostFunction : public minimizer::MultiBlockNonlinearCostFunction<T> {
public:
    // The records are not owned. Constraint points come from the saturated samples when there
    // are any, else from the hole.
    LLSGaussCostFunction(const std::vector<const BrdfSampleRecord*>& samples, std::uint64_t numComponents,
                         bool shareCentres, float referencePeak, float saturationValue, const LLSHole& hole,
                         const std::vector<const BrdfSampleRecord*>& saturated);
    ~LLSGaussCostFunction() override;

    void setParameters(const T* parameters) override;
    std::int64_t getNumBlocks() override;
    // std::runtime_error: the residuals come only all at once.
    void getBlockResiduals(std::int64_t block, T* residuals) override;
    void getAllResiduals(T* residuals, int residualsPerBlock) override;

    // 2 n + 2 with shared centres and n > 2, else 3 n. Unshared, n > 2 leaves the entries
    // beyond 2 n + 2 unread.
    int getNumParameters() const;
    void setBounds(std::size_t component, const GaussianComponent& lower, const GaussianComponent& upper);
    // Writes the first 2 n + 2 (n < 3: 3 n) entries.
    void packParameters(const std::vector<GaussianComponent>& mixture, T* parameters) const;

    const std::vector<GaussianComponent>& getComponents() const { return components; }
    const std::vector<LLSConstraintPoint>& getConstraintPoints() const { return constraintPoints; }

private:
    std::vector<const BrdfSampleRecord*> samples;
    std::vector<GaussianComponent> components;
    std::vector<GaussianComponent> lowerBounds;
    std::vector<GaussianComponent> upperBounds;
    std::vector<LLSConstraintPoint> constraintPoints;
    bool shareCentres;
    float referencePeak;
    std::uint64_t numComponents;
};

// Residual of highlight i: its mirror line distance times its weight, times 100 when the
// mirrored ray points away from the light, and with a light length, times
// 1 + 0.1 · (distance of the closest light point beyond the segment's ends).
template <typename T>
class LLSNormalFitCostFunction : public minimizer::MultiBlockNonlinearCostFunction<T> {
public:
    // The highlights are not owned and must outlive the cost function.
    LLSNormalFitCostFunction(const std::vector<LLSHighlight>& highlights, float lightLength);
    ~LLSNormalFitCostFunction() override;

    void setParameters(const T* parameters) override;
    std::int64_t getNumBlocks() override;
    void getBlockResiduals(std::int64_t block, T* residuals) override;

    int getNumParameters() const { return 2; }
    const std::array<float, 3>& getNormal() const { return normal; }

private:
    const std::vector<LLSHighlight>* highlights;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    float lightLength;
};

extern template class LLSGaussCostFunction<float>;
extern template class LLSNormalFitCostFunction<float>;

}  // namespace KORVELT::fitting::brdffitting

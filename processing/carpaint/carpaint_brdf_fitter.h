// The multi-lobe BRDF fit of the car-paint encoder: a Lambert value and up to five specular
// lobes (and optionally a tilt of the normal) fitted to a paint's brightness samples by seeded
// random restarts, run in parallel, with a majority vote among the best numerically equal
// results. Passes run from the most lobes down; fewer lobes replace the result only when they
// fit at least as well. The result does not depend on the number of worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "processing/carpaint/carpaint_data.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::fitting::carpaint::v2 {

class CarPaintBRDFFitCostFunction;

class CarPaintBRDFFitter {
public:
    struct Sample {
        cpa2::Vec3 light;  // towards the light, z along the surface normal
        cpa2::Vec3 view;   // towards the observer
        float value;
        float weight;
    };

    // The leading fields of the car-paint record, written into it as one block.
    using Solution = cpa2::CarPaintBrdfParameters;

    struct ScoredSolution {
        Solution solution;
        double cost = std::numeric_limits<double>::infinity();
    };

    explicit CarPaintBRDFFitter(std::int32_t model);

    void setMaxIterations(std::int32_t n);
    // Clamped to 0..5.
    void setMaxLobes(std::int32_t n);
    void setResidualMode(std::int32_t mode);
    // Copies the samples and moves them under the clear coat: values divided by the coat's
    // two-way transmittance T(light, view) and, for a refracting coat, directions refracted
    // into it. The fit then models the lobes at (view, light).
    // std::runtime_error "Invalid input samples" without samples or when a factor is not a
    // normal number (the samples are then partly corrected).
    void setClearCoatSamples(float indexOfRefraction, bool nonRefractive, const Sample* input, unsigned count);

    // The best cost found (+infinity when no pass found any); the chosen solution goes into the
    // leading fields of `result`. norm is 1 (L1) or 2 (L2). Throws
    // base::OperationCanceledException when the listener cancels before a pass.
    double fit(unsigned numStarts, std::mt19937& engine, cpa2::CarPaintData& result, int norm,
               utils::ProgressListener* listener);

    std::int32_t model;
    std::vector<Sample> samples;
    float meanSampleValue = 0.0f;
    std::int32_t maxIterations = 1000;
    std::int32_t maxLobes = 3;
    double stopThreshold = 0.125;
    float fixedF0 = -1.0f;  // fixes every lobe's F0 when greater than 0
    float ior = 1.0f;
    bool nonRefractiveCoating = false;
    float minHalfAngle = 0.0f;  // degrees
    bool fitNormalTilt = false;
    std::int32_t residualMode = 0;  // 0 relative, 1 absolute, 2 cube root

protected:
    // The steps of fit, kept apart so that each can be checked on its own.
    // The budgets of one start that ran out before its fit ended.
    struct RunOut {
        bool rounds = false;        // the repeated least-squares minimisations
        bool l1Steps = false;       // the L1 fit's trust-region steps
        bool vertexSteps = false;   // a linear program's vertex steps
    };
    void randomStart(std::int32_t lobeCount, std::mt19937& engine, Solution& start) const;
    double fitFromStart(Solution& start, int norm, RunOut* runOut = nullptr) const;
    // Carries x, in the cost function's parameters, to a minimum of the L1 cost (below); its
    // amounts are normalised ones or, where not, bounded by amount x F0 <= 1.
    void reachL1Minimum(CarPaintBRDFFitCostFunction& cost, std::vector<double>& x, bool normalizedAmounts,
                        RunOut& runOut) const;
    // The indices with the smallest cost not above the bound, in index order; NaN never counts.
    static std::vector<std::size_t> selectBest(const std::vector<ScoredSolution>& results, double bound);
    static Solution majorityVote(const std::vector<ScoredSolution>& results, const std::vector<std::size_t>& indices,
                                 utils::ProgressListener* listener);
};

}  // namespace KORVELT::fitting::carpaint::v2

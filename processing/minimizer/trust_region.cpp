/*
 * Minimizes the norm of a cost function's residuals by stepping inside a region whose radius
 * follows how well a quadratic model predicts the cost. Each pass of minimize picks a step from
 * the gradient and two matrices, B for the Hessian and H for its inverse, evaluates cost and
 * gradient at the trial point, updates both matrices, then accepts or rejects the point and
 * resizes the radius. B and H must change together, since the dogleg step mixes both. Cost
 * evaluations share one residual buffer, so it holds the latest evaluated point, which need not be
 * the accepted one.
 */
#include "processing/minimizer/trust_region.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KORVELT::minimizer {

namespace {

template <typename T>
using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
template <typename T>
using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// -g, shortened to the radius when longer.
template <typename T>
Vector<T> steepestDescentStep(const Vector<T>& g, T radius) {
    Vector<T> s = -g;
    const T length = s.norm();
    if (length > radius) s *= radius / length;
    return s;
}

// Takes the full quasi-Newton step pB if it fits the radius. Otherwise it follows the path from
// the origin to pU, the model's minimum along -g, and on towards pB, stopping where that path
// meets the radius. gg must be g.g for the same g.
template <typename T>
Vector<T> doglegStep(const Vector<T>& g, T gg, const Matrix<T>& B, const Matrix<T>& H, T radius) {
    const Vector<T> pB = -(H * g);
    if (pB.norm() <= radius) return pB;
    const T gBg = g.dot(B * g);
    const Vector<T> pU = -(gg / gBg) * g;
    const T pUNorm = pU.norm();
    if (pUNorm >= radius) return (radius / pUNorm) * pU;

    // The point where the path from pU towards pB leaves the region: |pU + tau e| = radius.
    const Vector<T> e = pB - pU;
    // The squared length of pU + tau e equals radius^2 where a tau^2 + b tau + c = 0. Here pU lies
    // inside the region, so c is negative and, for a > 0, the roots have opposite signs; the
    // larger one points towards pB. With pU = (1, 0), pB = (3, 0) and radius 2: a = 4, b = 4, c =
    // -3, q = -6, the roots are -1.5 and 0.5, and the step is (2, 0).
    const T a = e.dot(e);
    const T b = T(2) * pU.dot(e);
    const T c = pU.dot(pU) - radius * radius;
    std::optional<T> tau;
    if (a == 0) {
        if (b != 0) tau = -c / b;
    } else {
        const T d = b * b - T(4) * a * c;
        if (d >= 0) {
            // The stable form: the second root from the product of the roots.
            const T q = -(b + std::copysign(std::sqrt(d), b)) / T(2);
            // q adds two terms of equal sign, so no digits cancel. q is 0 only when b and d both
            // are, and then r1 serves for both roots.
            const T r1 = q / a;
            const T r2 = q != 0 ? c / q : r1;
            tau = std::max(r1, r2);
        }
    }
    // Reached when no root exists, which includes NaN in the step or the coefficients, as every
    // comparison with NaN fails.
    if (!tau) return steepestDescentStep<T>(g, radius);
    return pU + *tau * e;
}

}  // namespace

template <typename T, typename Norm>
TrustRegionQuasiNewtonMinimizer<T, Norm>::TrustRegionQuasiNewtonMinimizer(NonlinearCostFunction<T>* costFunction,
                                                                          int numParameters, int residualsPerBlock,
                                                                          NonlinearCallback<T>* callback,
                                                                          T initialRadius, T maxRadius,
                                                                          T gradientStep)
    : numParameters_(numParameters),
      residualsPerBlock_(residualsPerBlock),
      initialRadius_(initialRadius),
      maxRadius_(maxRadius),
      callback_(callback),
      costFunction_(costFunction),
      gradientStep_(gradientStep),
      blockResiduals_(static_cast<std::size_t>(residualsPerBlock)),
      blockJacobian_(static_cast<std::size_t>(residualsPerBlock) * static_cast<std::size_t>(numParameters)) {}

// With null residuals the values go to the member buffer, resized when the block count changes;
// otherwise the caller's array needs room for residualsPerBlock_ times the number of blocks.
template <typename T, typename Norm>
T TrustRegionQuasiNewtonMinimizer<T, Norm>::evaluateCost(const T* parameters, T* residuals) {
    const std::size_t count = static_cast<std::size_t>(residualsPerBlock_ * costFunction_->getNumBlocks());
    costFunction_->setParameters(parameters);
    if (residuals == nullptr) {
        if (residuals_.size() != count) residuals_.resize(count);
        residuals = residuals_.data();
    }
    costFunction_->getAllResiduals(residuals, residualsPerBlock_);
    return Norm::cost(residuals, count);
}

// Divides by the residual count for norm 1 and by its square root for norm 2: residuals (-3, -8)
// give 11 / 2 = 5.5 and sqrt(73 / 2), about 6.04.
template <typename T, typename Norm>
T TrustRegionQuasiNewtonMinimizer<T, Norm>::evaluateRmsError(const T* parameters, T* residuals) {
    const T cost = evaluateCost(parameters, residuals);
    const T count = static_cast<T>(residualsPerBlock_ * costFunction_->getNumBlocks());
    return detail::NormNumber<Norm>::value == 1 ? cost / count : cost / std::sqrt(count);
}

// f0 must be the cost at x: the norm 2 chain rule divides by it and the forward differences
// subtract it. Without derivatives this costs one full evaluation per parameter.
template <typename T, typename Norm>
void TrustRegionQuasiNewtonMinimizer<T, Norm>::computeGradient(const T* x, T f0, T* gradient) {
    constexpr int norm = detail::NormNumber<Norm>::value;
    const int n = numParameters_;
    if (costFunction_->hasDerivatives()) {
        costFunction_->setParameters(x);
        // A cost function that returns true has filled the gradient itself; on false the gradient
        // is cleared and summed from the blocks.
        if (costFunction_->computeCostGradient(norm, gradient, x, gradientStep_)) return;
        for (int p = 0; p < n; ++p) gradient[p] = 0;
        // The norm has no derivative at zero cost, and 1 / f0 would divide by zero. The zero
        // gradient left here makes minimize stop for a positive tolerance.
        if (f0 == 0) return;
        const std::int64_t blocks = costFunction_->getNumBlocks();
        const int perBlock = residualsPerBlock_;
        for (std::int64_t b = 0; b < blocks; ++b) {
            costFunction_->getBlockResiduals(b, blockResiduals_.data());
            costFunction_->getBlockJacobian(b, blockJacobian_.data(), x, gradientStep_);
            for (int p = 0; p < n; ++p)
                for (int k = 0; k < perBlock; ++k) {
                    const T r = blockResiduals_[static_cast<std::size_t>(k)];
                    // The block Jacobian is stored parameter by parameter: with 2 residuals per
                    // block, the derivative of residual 1 by parameter 1 is at index 3.
                    const T J = blockJacobian_[static_cast<std::size_t>(k + p * perBlock)];
                    if constexpr (norm == 1) {
                        if (r < 0)
                            gradient[p] -= J;
                        else if (r > 0)
                            gradient[p] += J;
                    } else {
                        gradient[p] += (T(1) / f0) * r * J;
                    }
                }
        }
        return;
    }

    // Absolute forward steps, doubled until they change the parameter at all. A step of 0 (or one
    // that is not a number) could never be doubled into one that does: the step relative to the
    // parameter's size takes its place.
    const bool usable = gradientStep_ != 0 && std::isfinite(gradientStep_);
    const T relative = std::sqrt(std::numeric_limits<T>::epsilon());
    std::vector<T> shifted(x, x + n);
    for (int i = 0; i < n; ++i) {
        T h = usable ? gradientStep_ : relative * std::max(std::fabs(x[i]), T(1));
        shifted[static_cast<std::size_t>(i)] = x[i] + h;
        // The step that rounding really left, used as the divisor instead of h. In float at x =
        // 1000 neighbouring values are about 6.1e-5 apart, so h = 1e-5 is doubled to 4e-5 before
        // the sum moves, and d is then about 6.1e-5.
        T d = shifted[static_cast<std::size_t>(i)] - x[i];
        while (d == 0) {
            h *= 2;
            shifted[static_cast<std::size_t>(i)] = x[i] + h;
            d = shifted[static_cast<std::size_t>(i)] - x[i];
        }
        const T f1 = evaluateCost(shifted.data(), nullptr);
        // Restored so that the next difference shifts its own parameter alone.
        shifted[static_cast<std::size_t>(i)] = x[i];
        gradient[i] = (f1 - f0) / d;
    }
}

template <typename T, typename Norm>
int TrustRegionQuasiNewtonMinimizer<T, Norm>::minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance,
                                                       int maxIterations) {
    const int n = numParameters_;
    Vector<T> x = Eigen::Map<const Vector<T>>(parameters, n);
    const Matrix<T> I = Matrix<T>::Identity(n, n);
    Matrix<T> B = I;
    Matrix<T> H = I;
    T radius = initialRadius_;
    T f = evaluateCost(x.data(), nullptr);
    Vector<T> g(n);
    computeGradient(x.data(), f, g.data());

    Vector<T> trial(n);
    Vector<T> trialGradient(n);
    int i = 0;
    for (; i < maxIterations; ++i) {
        const T gg = g.dot(g);
        // Called ahead of the stop tests, so even a run that ends at the start point reports
        // iteration 0.
        if (callback_ != nullptr) callback_->onIteration(i, f, x.data());
        if (gg < tolerance * tolerance || this->costThreshold > f) break;

        Vector<T> s = i == 0 ? steepestDescentStep<T>(g, radius) : doglegStep<T>(g, gg, B, H, radius);
        if (s.norm() < tolerance) break;
        T kappa = s.dot(B * s);
        if (kappa < 0) {
            // Lost positive curvature along the step: start the approximation afresh.
            B = I;
            H = I;
            s = steepestDescentStep<T>(g, radius);
            if (s.norm() < tolerance) break;
            kappa = s.dot(s);
        }

        trial = x + s;
        const T trialCost = evaluateCost(trial.data(), nullptr);
        computeGradient(trial.data(), trialCost, trialGradient.data());

        // Updated whether or not the trial point is accepted.
        const Vector<T> y = trialGradient - g;
        const T rho = T(1) / y.dot(s);
        // BFGS update of the inverse, followed by the matching one for B. Both make the matrices
        // map between s and y, so H y = s and B s = y afterwards.
        H = (I - rho * s * y.transpose()) * H * (I - rho * y * s.transpose()) + rho * s * s.transpose();
        const Vector<T> Bs = B * s;
        B = B - (Bs * Bs.transpose()) / kappa + rho * y * y.transpose();
        // A division by y.s = 0 or an overflow shows in the first element.
        if (!std::isfinite(H(0, 0)) || !std::isfinite(B(0, 0))) break;

        const T predicted = -g.dot(s) - T(0.5) * kappa;
        const T actual = f - trialCost;
        // Both reductions must be small; a step that gained more than the model promised carries
        // on.
        if (predicted < tolerance && actual < tolerance) break;

        // For cost x^4 / 4 + 0.01 at x = 2 with B = 1 and s = -8, predicted is 64 - 32 = 32 and
        // actual is 4.01 - 324.01 = -320. The ratio -10 rejects the point and sets the radius to 8
        // / 4 = 2.
        const T ratio = actual / predicted;
        if (ratio > T(0.001)) {
            x = trial;
            f = trialCost;
            g = trialGradient;
        }
        // Shrinking starts from the step's length, which may be well below the radius. Growing
        // needs a step that reached the boundary, as a shorter one says nothing about a larger
        // region.
        const T stepLength = s.norm();
        if (ratio < T(0.25))
            radius = T(0.25) * stepLength;
        else if (ratio > T(0.75) && stepLength >= T(0.9999) * radius)
            radius = std::min(T(2) * radius, maxRadius_);
    }

    Eigen::Map<Vector<T>>(parameters, n) = x;
    if (finalCost != nullptr) *finalCost = f;
    // Evaluated again because the member buffer may hold the residuals of a rejected trial.
    if (finalResiduals != nullptr) {
        costFunction_->setParameters(parameters);
        costFunction_->getAllResiduals(finalResiduals, residualsPerBlock_);
    }
    return i;
}

// The templates are defined in this source file, so these instantiations supply the ones the
// header declares extern; another value type or norm needs a line in both places.
template class TrustRegionQuasiNewtonMinimizer<float, NormL<1>>;
template class TrustRegionQuasiNewtonMinimizer<float, NormL<2>>;
template class TrustRegionQuasiNewtonMinimizer<double, NormL<1>>;
template class TrustRegionQuasiNewtonMinimizer<double, NormL<2>>;

}  // namespace KORVELT::minimizer

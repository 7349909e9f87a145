// The contract between the fitting code and the nonlinear minimizers: a cost function that
// produces residuals, an optional per-iteration callback, the two residual norms, the abstract
// minimizer and the factory that picks and builds one of the three minimizers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace KORVELT::minimizer {

// Norm policies: one running sum in T, in index order.
template <int N>
struct NormL;

namespace detail {
// The N of NormL<N>, as the minimizers pass it to computeCostGradient.
template <typename Norm>
struct NormNumber;
template <int N>
struct NormNumber<NormL<N>> {
    static constexpr int value = N;
};
}  // namespace detail

template <>
struct NormL<1> {
    template <typename T>
    static T cost(const T* residuals, std::size_t count) {
        T sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum += std::abs(residuals[i]);
        return sum;
    }
};

// The Euclidean norm itself, not its square.
template <>
struct NormL<2> {
    template <typename T>
    static T cost(const T* residuals, std::size_t count) {
        T sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum += residuals[i] * residuals[i];
        return std::sqrt(sum);
    }
};

// The number of parameters and of residuals per block are not asked of the cost function: the
// creator of the minimizer passes them to the factory. `setParameters` always precedes the
// residual and derivative requests that refer to it.
template <typename T>
class NonlinearCostFunction {
public:
    virtual ~NonlinearCostFunction() = default;
    virtual bool isSimple() { return false; }
    virtual void setParameters(const T* parameters) = 0;
    virtual std::int64_t getNumBlocks() = 0;
    virtual void getBlockResiduals(std::int64_t block, T* residuals) = 0;
    virtual void getAllResiduals(T* residuals, int residualsPerBlock) = 0;
    virtual bool hasDerivatives() { return false; }
    // Column-major residualsPerBlock x numParameters: d residual r / d parameter p at r + p * residualsPerBlock.
    virtual void getBlockJacobian(std::int64_t /*block*/, T* /*jacobian*/, const T* /*parameters*/, T /*step*/) {
        throw std::runtime_error("Derivatives not implemented for this cost function");
    }
    // True when `gradient` received the gradient of the whole cost under `norm` (1 or 2).
    virtual bool computeCostGradient(int /*norm*/, T* /*gradient*/, const T* /*parameters*/, T /*step*/) {
        return false;
    }
};

// Residuals in blocks of a fixed size, typically one block per measured sample.
template <typename T>
class MultiBlockNonlinearCostFunction : public NonlinearCostFunction<T> {
public:
    void getAllResiduals(T* residuals, int residualsPerBlock) override {
        const std::int64_t blocks = this->getNumBlocks();
        for (std::int64_t b = 0; b < blocks; ++b) this->getBlockResiduals(b, residuals + b * residualsPerBlock);
    }
};

// A cost function with a single residual.
template <typename T>
class SimpleNonlinearCostFunction : public NonlinearCostFunction<T> {
public:
    bool isSimple() override { return true; }
    std::int64_t getNumBlocks() override { return 1; }
    void getBlockResiduals(std::int64_t /*block*/, T* residuals) override { getResidual(residuals); }
    void getAllResiduals(T* residuals, int /*residualsPerBlock*/) override { getResidual(residuals); }
    virtual void getResidual(T* residual) = 0;
};

template <typename T>
class NonlinearCallback {
public:
    virtual void onIteration(int iteration, T cost, const T* parameters) = 0;

protected:
    // Never deleted through this interface: minimizers only borrow their callback.
    ~NonlinearCallback() = default;
};

// Minimizers borrow the cost function and the callback; both must outlive them. One minimizer
// with its cost function serves one thread at a time.
template <typename T>
class NonlinearMinimizer {
public:
    virtual ~NonlinearMinimizer() = default;
    // Overwrites `parameters` with the result; finalCost and finalResiduals may be null.
    virtual int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int maxIterations) = 0;
    virtual void setGradientStep(T step) = 0;
    virtual void setTrustRegion(T initialRadius, T maxRadius) = 0;
    virtual void setParameterTolerance(const std::optional<T>& value) = 0;
    virtual void setGradientTolerance(const std::optional<T>& value) = 0;
    virtual T evaluateCost(const T* parameters, T* residuals) = 0;
    virtual T evaluateRmsError(const T* parameters, T* residuals) = 0;

    // Stops the trust region below it, reshapes the downhill simplex objective; LM ignores it.
    T costThreshold = 0;
};

// The `kind` of the factories.
namespace NonlinearMinimizerKind {
enum Value : int { Automatic = 0, LevenbergMarquardt = 1, TrustRegionQuasiNewton = 2, DownhillSimplex = 3 };
}

// The caller owns the result. Null for a norm other than 1 or 2 or an unknown kind;
// std::invalid_argument when the chosen minimizer cannot serve the cost function.
NonlinearMinimizer<float>* createNonlinearMinimizer(int norm, NonlinearCostFunction<float>* costFunction,
                                                    int numParameters, int residualsPerBlock,
                                                    NonlinearCallback<float>* callback, int kind);
NonlinearMinimizer<double>* createNonlinearMinimizerDouble(int norm, NonlinearCostFunction<double>* costFunction,
                                                           int numParameters, int residualsPerBlock,
                                                           NonlinearCallback<double>* callback, int kind);

}  // namespace KORVELT::minimizer

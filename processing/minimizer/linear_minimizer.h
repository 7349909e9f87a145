// Linear minimizers: solvers of A x ~ b that the caller builds one equation at a time, behind one
// interface and one factory. This header holds the interface, the factory, the two unconstrained
// least-squares solvers and the view of a linear system as a nonlinear cost function.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer {

template <typename T>
class LinearMinimizer {
public:
    virtual ~LinearMinimizer() = default;
    // Forgets all equations.
    virtual void reset() = 0;
    // `row` holds numParameters coefficients.
    virtual void addEquation(const T* row, T rhs) = 0;
    // Writes numParameters values to x. Returns a condition estimate (a ratio of singular values
    // of A), +infinity for a system that cannot be solved (x is then zero), or -1 when none was
    // computed. The equations stay: solving again solves the same system.
    virtual T solve(T* x) = 0;
    // The relative precision of a solution.
    virtual T getRankTolerance() const = 0;
};

// The caller owns the result; null for a norm other than 1 or 2. `numEquations` is the largest
// number of equations that may be added (the few-parameter solvers ignore it). Sizes whose
// matrix cannot be allocated (negative, or a product beyond a signed 64-bit count) throw
// std::bad_alloc.
LinearMinimizer<float>* createLinearMinimizer(int norm, std::int64_t numEquations, int numParameters, bool nonNegative,
                                              bool estimateCondition);

// Unconstrained least squares of any size, by a singular value decomposition of the equations.
template <typename T>
class UnconstrainedLinearL2Minimizer : public LinearMinimizer<T> {
public:
    UnconstrainedLinearL2Minimizer(std::int64_t numEquations, int numParameters);

    void reset() override { count_ = 0; }
    // std::runtime_error "Linear minimizer got more equations than specified" beyond numEquations.
    void addEquation(const T* row, T rhs) override;
    T solve(T* x) override;
    T getRankTolerance() const override;

private:
    std::int64_t numEquations_;
    int numParameters_;
    // Row-major, allocated once at full capacity: the first k equations are the first k rows.
    std::vector<T> A_;
    std::vector<T> b_;
    std::int64_t count_ = 0;
};

// Unconstrained least squares of N = 1 to 4 unknowns over the normal equations in double; the
// equations themselves are not kept, so there is no limit on their number.
template <typename T, int N>
class UnconstrainedLinearL2MinimizerFewParameters : public LinearMinimizer<T> {
    static_assert(N >= 1 && N <= 4);

public:
    explicit UnconstrainedLinearL2MinimizerFewParameters(bool estimateCondition)
        : estimateCondition_(estimateCondition) {}

    void reset() override;
    void addEquation(const T* row, T rhs) override;
    T solve(T* x) override;
    T getRankTolerance() const override;

private:
    // Row-major, both triangles stored and kept equal.
    std::array<double, N * N> AtA_{};
    std::array<double, N> Atb_{};
    // Saturates at N: it only tells whether the normal matrix can have full rank.
    std::int32_t count_ = 0;
    bool estimateCondition_;
};

// A linear system as a cost function with one residual per equation, for the nonlinear
// minimizers. With squaredParameters the system's unknown j is p_j^2, which keeps it
// non-negative.
template <typename T>
class GenericLinearCostFunction : public MultiBlockNonlinearCostFunction<T> {
public:
    GenericLinearCostFunction(std::int64_t numEquations, int numParameters, bool squaredParameters);

    bool isSimple() override { return false; }
    void setParameters(const T* p) override;
    std::int64_t getNumBlocks() override { return count_; }
    void getBlockResiduals(std::int64_t block, T* residuals) override;
    bool hasDerivatives() override { return true; }
    // Uses the stored parameters, not the ones passed in.
    void getBlockJacobian(std::int64_t block, T* jacobian, const T* parameters, T step) override;
    bool computeCostGradient(int, T*, const T*, T) override { return false; }

    // Filled by the owner the way the general solver is filled; the caller checks the capacity.
    void storeEquation(const T* row, T rhs);
    void reset() { count_ = 0; }
    std::int64_t count() const { return count_; }
    std::int64_t capacity() const { return numEquations_; }

private:
    std::int64_t numEquations_;
    int numParameters_;
    std::int64_t count_ = 0;
    std::vector<T> A_;
    std::vector<T> parameters_;
    std::vector<T> b_;
    bool squaredParameters_;
};

namespace detail {
// numEquations x numParameters as an element count; std::bad_alloc when negative or beyond a
// signed 64-bit count.
std::int64_t matrixElements(std::int64_t numEquations, int numParameters);
// The rank tolerance of k equations or unknowns: v + v with v = k * FLT_EPSILON, in single
// precision.
float rankTolerance(std::int64_t k);
// The message of every linear minimizer that is given one equation too many.
inline constexpr const char* tooManyEquations = "Linear minimizer got more equations than specified";
}  // namespace detail

extern template class UnconstrainedLinearL2Minimizer<float>;
extern template class UnconstrainedLinearL2MinimizerFewParameters<float, 1>;
extern template class UnconstrainedLinearL2MinimizerFewParameters<float, 2>;
extern template class UnconstrainedLinearL2MinimizerFewParameters<float, 3>;
extern template class UnconstrainedLinearL2MinimizerFewParameters<float, 4>;
extern template class GenericLinearCostFunction<float>;

}  // namespace KORVELT::minimizer

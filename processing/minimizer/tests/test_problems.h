// Cost functions of the minimizer tests: residual vectors given as lambdas, in blocks or as one
// residual, counting what the minimizers ask of them; and the published test problems.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer::testing {

template <typename T>
using Residuals = std::function<void(const T* x, T* r)>;
// Column-major m x n: d r_k / d x_p at k + p * m.
template <typename T>
using Derivatives = std::function<void(const T* x, T* jacobian)>;

// m residuals in blocks of `perBlock`; with derivatives when `derivatives` is set.
template <typename T>
class BlockCost : public MultiBlockNonlinearCostFunction<T> {
public:
    // m should be a multiple of perBlock, since getNumBlocks() divides with truncation. The
    // current point is all zeros until the first setParameters().
    BlockCost(int n, int m, int perBlock, Residuals<T> residuals, Derivatives<T> derivatives = {})
        : n_(n), m_(m), perBlock_(perBlock), residuals_(std::move(residuals)), derivatives_(std::move(derivatives)),
          x_(static_cast<std::size_t>(n)), r_(static_cast<std::size_t>(m)) {}

    void setParameters(const T* parameters) override {
        ++setCount;
        x_.assign(parameters, parameters + n_);
        // Only neighbours are compared: the points A, A, B, A are kept as A, B, A. setCount still
        // counts all four.
        if (seen.empty() || seen.back() != x_) seen.push_back(x_);
    }
    std::int64_t getNumBlocks() override { return m_ / perBlock_; }
    // Evaluates the whole residual vector at the current point and copies out one part: with two
    // per block, block 1 is r_[2] and r_[3].
    void getBlockResiduals(std::int64_t block, T* residuals) override {
        ++blockCount;
        residuals_(x_.data(), r_.data());
        for (int k = 0; k < perBlock_; ++k) residuals[k] = r_[static_cast<std::size_t>(block * perBlock_ + k)];
    }
    void getAllResiduals(T* residuals, int perBlock) override {
        ++allCount;
        MultiBlockNonlinearCostFunction<T>::getAllResiduals(residuals, perBlock);
        // Takes one getBlockResiduals() call for each block off again, so blockCount stands for
        // the blocks asked for singly and allCount for the full evaluations.
        blockCount -= getNumBlocks();
    }
    // An empty std::function converts to false, so leaving out the last constructor argument means
    // no derivatives.
    bool hasDerivatives() override { return static_cast<bool>(derivatives_); }
    // The point passed in is ignored in favour of the one from the last setParameters(). The step
    // is only recorded, because the derivatives are given as formulas.
    void getBlockJacobian(std::int64_t block, T* jacobian, const T*, T step) override {
        ++jacobianCount;
        lastStep = step;
        std::vector<T> full(static_cast<std::size_t>(m_ * n_));
        derivatives_(x_.data(), full.data());
        // Both arrays are column-major, but a column has m_ entries in full and perBlock_ in the
        // result. With m = 4, two per block, block 1, k = 0 and p = 1, full[2 + 0 + 4] goes to
        // jacobian[2].
        for (int p = 0; p < n_; ++p)
            for (int k = 0; k < perBlock_; ++k)
                jacobian[k + p * perBlock_] = full[static_cast<std::size_t>(block * perBlock_ + k + p * m_)];
    }

    // The points made current, consecutive repeats dropped.
    std::vector<std::vector<T>> seen;
    int setCount = 0;
    int allCount = 0;
    std::int64_t blockCount = 0;
    int jacobianCount = 0;
    // Stays at -1 until a Jacobian has been asked for.
    T lastStep = -1;

private:
    int n_;
    int m_;
    int perBlock_;
    Residuals<T> residuals_;
    Derivatives<T> derivatives_;
    std::vector<T> x_;
    std::vector<T> r_;
};

// One residual.
template <typename T>
class OneResidualCost : public SimpleNonlinearCostFunction<T> {
public:
    OneResidualCost(int n, std::function<T(const T*)> residual) : n_(n), residual_(std::move(residual)) {}

    void setParameters(const T* parameters) override {
        x_.assign(parameters, parameters + n_);
        // Keeps every point, repeats included, unlike BlockCost.
        seen.push_back(x_);
    }
    // Evaluates at each call and stores nothing, so evaluations is the true number of calls of the
    // residual function.
    void getResidual(T* residual) override {
        ++evaluations;
        *residual = residual_(x_.data());
    }

    int evaluations = 0;
    std::vector<std::vector<T>> seen;

private:
    int n_;
    std::function<T(const T*)> residual_;
    std::vector<T> x_;
};

template <typename T>
struct Recorder : NonlinearCallback<T> {
    struct Call {
        int iteration;
        T cost;
        std::vector<T> parameters;
    };
    // The callback receives no length, so n must be the number of parameters of the problem.
    explicit Recorder(int n) : n(n) {}
    void onIteration(int iteration, T cost, const T* parameters) override {
        // Copies the parameters, so each record keeps its own point whatever happens to the array
        // behind the pointer later.
        calls.push_back({iteration, cost, std::vector<T>(parameters, parameters + n)});
    }
    int n;
    std::vector<Call> calls;
};

// A published least-squares test problem: residuals, Jacobian, start and minimum.
template <typename T>
struct Problem {
    const char* name;
    int n;
    int m;
    Residuals<T> residuals;
    Derivatives<T> derivatives;
    std::vector<T> start;
    std::vector<T> minimum;
    // The plain sum of the squared residuals, without a factor 1/2 or a root.
    double minimumSumOfSquares;
};

template <typename T>
std::vector<Problem<T>> publishedProblems() {
    // The lambdas below capture these by value, because they live on in the returned problems
    // after this function has ended.
    const T s5 = std::sqrt(T(5)), s10 = std::sqrt(T(10));
    return {
        {"Rosenbrock", 2, 2,
         [](const T* x, T* r) {
             r[0] = T(10) * (x[1] - x[0] * x[0]);
             r[1] = T(1) - x[0];
         },
         [](const T* x, T* J) {
             // Column by column: the derivatives of both residuals by x[0], then those by x[1].
             J[0] = T(-20) * x[0];
             J[1] = T(-1);
             J[2] = T(10);
             J[3] = T(0);
         },
         {T(-1.2), T(1)}, {T(1), T(1)}, 0.0},
        {"Beale", 2, 3,
         [](const T* x, T* r) {
             r[0] = T(1.5) - x[0] * (T(1) - x[1]);
             r[1] = T(2.25) - x[0] * (T(1) - x[1] * x[1]);
             r[2] = T(2.625) - x[0] * (T(1) - x[1] * x[1] * x[1]);
         },
         [](const T* x, T* J) {
             // At the start (1, 1) this whole first column is zero, so the Jacobian has rank one
             // there and a plain Gauss-Newton step is not defined.
             J[0] = -(T(1) - x[1]);
             J[1] = -(T(1) - x[1] * x[1]);
             J[2] = -(T(1) - x[1] * x[1] * x[1]);
             J[3] = x[0];
             J[4] = T(2) * x[0] * x[1];
             J[5] = T(3) * x[0] * x[1] * x[1];
         },
         {T(1), T(1)}, {T(3), T(0.5)}, 0.0},
        {"Freudenstein-Roth", 2, 2,
         [](const T* x, T* r) {
             // The recorded minimum is a local one, with residuals of about 4.949 and -4.949,
             // whose squares add up to 48.98. At (5, 4) both residuals are zero: -13 + 5 + 2 * 4
             // and -29 + 5 + 6 * 4. A minimizer that ends there has not failed.
             r[0] = T(-13) + x[0] + ((T(5) - x[1]) * x[1] - T(2)) * x[1];
             r[1] = T(-29) + x[0] + ((x[1] + T(1)) * x[1] - T(14)) * x[1];
         },
         [](const T* x, T* J) {
             J[0] = T(1);
             J[1] = T(1);
             J[2] = T(10) * x[1] - T(3) * x[1] * x[1] - T(2);
             J[3] = T(3) * x[1] * x[1] + T(2) * x[1] - T(14);
         },
         {T(0.5), T(-2)}, {T(11.4128), T(-0.896805)}, 48.9842},
        {"Powell singular", 4, 4,
         [s5, s10](const T* x, T* r) {
             r[0] = x[0] + T(10) * x[1];
             r[1] = s5 * (x[2] - x[3]);
             r[2] = (x[1] - T(2) * x[2]) * (x[1] - T(2) * x[2]);
             r[3] = s10 * (x[0] - x[3]) * (x[0] - x[3]);
         },
         [s5, s10](const T* x, T* J) {
             // Only eight of the sixteen entries are set below, so the rest must be cleared in
             // whatever buffer the caller passes.
             for (int i = 0; i < 16; ++i) J[i] = 0;
             // Both are zero at the minimum, which empties the last two rows: the Jacobian drops
             // to rank two there, and convergence is slow.
             const T a = x[1] - T(2) * x[2], b = x[0] - x[3];
             J[0 + 0 * 4] = T(1);
             J[0 + 1 * 4] = T(10);
             J[1 + 2 * 4] = s5;
             J[1 + 3 * 4] = -s5;
             J[2 + 1 * 4] = T(2) * a;
             J[2 + 2 * 4] = T(-4) * a;
             J[3 + 0 * 4] = T(2) * s10 * b;
             J[3 + 3 * 4] = T(-2) * s10 * b;
         },
         {T(3), T(-1), T(0), T(1)}, {T(0), T(0), T(0), T(0)}, 0.0},
    };
}

}  // namespace KORVELT::minimizer::testing

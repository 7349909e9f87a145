// The weighted non-negative factorisation as it was before its blocked products: plain Eigen
// products over the whole table, one after the other, on one thread. The tests and the sampler
// benchmark hold the factorisation against it (same stopping iteration, factors within float
// rounding).
#pragma once

#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <vector>

namespace KORVELT::minimizer::testing {

struct ReferenceRun {
    float error = 0.0f;
    long iterations = 0;  // iterations run
};

// The arguments of factorizeWeightedNonNegative without its callbacks; `errors` receives the
// start error and the measured ones.
inline ReferenceRun referenceFactorize(float* data, const float* weights, int rows, int cols, float* W, float* H,
                                       int rank, float* product, int minIterations, int maxIterations,
                                       std::vector<double>* errors = nullptr) {
    using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using Map = Eigen::Map<Matrix>;
    using ConstMap = Eigen::Map<const Matrix>;
    Map V(data, rows, cols);
    Map w(W, rows, rank);
    Map h(H, rank, cols);
    Map P(product, rows, cols);
    const Matrix V0 = V;
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);

    P.noalias() = w * h;
    float e0 = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float m = weights != nullptr ? weights[i] : 1.0f;
        const float d = data[i] - product[i];
        e0 += m * (d * d);
    }
    if (errors != nullptr) errors->push_back(e0);
    if (weights != nullptr) {
        const ConstMap M(weights, rows, cols);
        V.array() *= M.array();
        P.array() *= M.array();
    }

    Matrix NW(rows, rank), DW(rows, rank), NH(rank, cols), DH(rank, cols);
    Eigen::Matrix<float, 1, Eigen::Dynamic> columnSums(rank);
    // Without weights P = W H, so P H^T = W (H H^T) and W'^T P = (W'^T W) H.
    const bool plain = weights == nullptr;
    Matrix previousW(plain ? rows : 0, plain ? rank : 0), gram(rank, rank);
    ReferenceRun run{e0, 0};
    for (long it = 0;; ++it) {
        if (maxIterations != 0 && it >= maxIterations) break;
        run.iterations = it + 1;
        NW.noalias() = V * h.transpose();
        if (plain) {
            gram.noalias() = h * h.transpose();
            DW.noalias() = w * gram;
            previousW = w;
        } else {
            DW.noalias() = P * h.transpose();
        }
        w.array() *= (NW.array() / DW.array());
        columnSums = w.colwise().sum();
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < rank; ++j) w(i, j) = w(i, j) / columnSums(j);

        NH.noalias() = w.transpose() * V;
        if (plain) {
            gram.noalias() = w.transpose() * previousW;
            DH.noalias() = gram * h;
        } else {
            DH.noalias() = w.transpose() * P;
        }
        h.array() *= (NH.array() / DH.array());

        const bool measured = it % 100 == 0;
        if (!plain || measured) P.noalias() = w * h;
        if (measured) {
            float sum = 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const double m = weights != nullptr ? weights[i] : 1.0;
                const auto term = static_cast<float>(m * (static_cast<double>(V0.data()[i]) - product[i]));
                sum += term * term;
            }
            const float e = sum / 2.0f;
            if (errors != nullptr) errors->push_back(e);
            if ((it > minIterations && (e > run.error || run.error - e < 0.001f)) || !std::isfinite(e)) {
                run.error = e;
                break;
            }
            run.error = e;
        }
        if (weights != nullptr) P.array() *= ConstMap(weights, rows, cols).array();
    }
    P.noalias() = w * h;
    return run;
}

}  // namespace KORVELT::minimizer::testing

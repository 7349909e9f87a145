#include "processing/minimizer/non_negative_factorization.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include <Eigen/Core>

#include "processing/minimizer/table_products.h"

namespace KORVELT::minimizer {

namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Map = Eigen::Map<Matrix>;
using ConstMap = Eigen::Map<const Matrix>;

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

float factorizeWeightedNonNegative(float* data, const float* weights, int rows, int cols, float* W, float* H,
                                   int rank, float* product, int minIterations, int maxIterations,
                                   FactorizationProgress progress, void* context, FactorizationIteration onIteration,
                                   std::vector<double>* times, std::vector<double>* errors) {
    Map V(data, rows, cols);
    Map w(W, rows, rank);
    Map h(H, rank, cols);
    Map P(product, rows, cols);
    const Matrix V0 = V;
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);

    detail::times(W, H, rows, cols, rank, product);
    float e0 = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float m = weights != nullptr ? weights[i] : 1.0f;
        const float d = data[i] - product[i];
        e0 += m * (d * d);
    }

    const double steps = static_cast<double>(maxIterations) + 2.0;
    unsigned t = 0;
    if (progress != nullptr) {
        progress(1.0 / steps, context);
        t = 1;
    }
    if (times != nullptr) times->push_back(0.0);
    if (errors != nullptr) errors->push_back(e0);

    if (weights != nullptr) {
        const ConstMap M(weights, rows, cols);
        V.array() *= M.array();
        P.array() *= M.array();
    }

    Matrix NW(rows, rank), DW(rows, rank), NH(rank, cols), DH(rank, cols);
    Eigen::Matrix<float, 1, Eigen::Dynamic> columnSums(rank);
    // Without weights P is W H of the current factors, so the denominators P H^T and W'^T P
    // are W (H H^T) and (W'^T W) H: rank x rank products in place of two of the three products
    // over the whole table each iteration. P itself is formed only where the error is measured.
    const bool plain = weights == nullptr;
    Matrix previousW(plain ? rows : 0, plain ? rank : 0), gram(rank, rank);
    std::int64_t start = nowMilliseconds();
    double elapsed = 0.0;
    float result = e0;

    for (long it = 0;; ++it) {
        if (maxIterations != 0 && it >= maxIterations) break;

        detail::timesTransposed(data, H, rows, cols, rank, NW.data());
        if (plain) {
            gram.noalias() = h * h.transpose();
            DW.noalias() = w * gram;
            previousW = w;
        } else {
            detail::timesTransposed(product, H, rows, cols, rank, DW.data());
        }
        w.array() *= (NW.array() / DW.array());
        columnSums = w.colwise().sum();
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < rank; ++j) w(i, j) = w(i, j) / columnSums(j);

        // The new W in both products, the approximation of the previous factors.
        detail::transposedTimes(W, data, rows, cols, rank, NH.data());
        if (plain) {
            gram.noalias() = w.transpose() * previousW;
            DH.noalias() = gram * h;
        } else {
            detail::transposedTimes(W, product, rows, cols, rank, DH.data());
        }
        h.array() *= (NH.array() / DH.array());

        const bool measured = it % 100 == 0;
        if (!plain || measured) detail::times(W, H, rows, cols, rank, product);
        if (onIteration != nullptr) onIteration(static_cast<unsigned>(it), W, H, static_cast<unsigned>(rows), cols, rank);
        if (progress != nullptr) {
            ++t;
            if (t % 20 == 0) progress(static_cast<double>(t) / steps, context);
        }

        if (measured) {
            elapsed += static_cast<double>(nowMilliseconds() - start) / 1000.0;
            float sum = 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const double m = weights != nullptr ? weights[i] : 1.0;
                const auto term = static_cast<float>(m * (static_cast<double>(V0.data()[i]) - product[i]));
                sum += term * term;
            }
            const float e = sum / 2.0f;
            if (times != nullptr) times->push_back(elapsed);
            if (errors != nullptr) errors->push_back(e);
            if (it > minIterations && (e > result || result - e < 0.001f)) {
                result = e;
                break;
            }
            // A NaN error never passes the test above: without an iteration limit the run
            // would not end.
            if (!std::isfinite(e)) {
                result = e;
                break;
            }
            start = nowMilliseconds();
            result = e;
        }

        if (weights != nullptr) P.array() *= ConstMap(weights, rows, cols).array();
    }

    detail::times(W, H, rows, cols, rank, product);
    if (progress != nullptr) progress(1.0, context);
    return result;
}

}  // namespace KORVELT::minimizer

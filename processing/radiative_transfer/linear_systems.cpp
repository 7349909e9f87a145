#include "processing/radiative_transfer/linear_systems.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace {

int gaussJordan(double* a, double* b, int n, double smallestPivot) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    auto at = [a, size](std::size_t r, std::size_t c) -> double& { return a[r * size + c]; };
    for (std::size_t d = 0; d < size; ++d) {
        // The first of equal magnitudes wins.
        std::size_t pivotRow = d;
        double p = at(d, d);
        for (std::size_t r = d + 1; r < size; ++r)
            if (std::fabs(at(r, d)) > std::fabs(p)) {
                p = at(r, d);
                pivotRow = r;
            }
        if (std::fabs(p) < smallestPivot) return 1;
        // Columns left of d are never read again, so only d .. n - 1 are exchanged.
        if (pivotRow != d) {
            for (std::size_t c = d; c < size; ++c) std::swap(at(d, c), at(pivotRow, c));
            std::swap(b[d], b[pivotRow]);
        }
        // a[d][d] is not rescaled and a[r][d] not cleared: neither is read again.
        const double h = 1.0 / p;
        for (std::size_t c = d + 1; c < size; ++c) at(d, c) *= h;
        b[d] *= h;
        for (std::size_t r = 0; r < size; ++r) {
            if (r == d) continue;
            const double f = at(r, d);
            for (std::size_t c = d + 1; c < size; ++c) at(r, c) -= at(d, c) * f;
            b[r] -= f * b[d];
        }
    }
    return 0;
}

}  // namespace

int simeqsolver(double* a, double* b, int n) { return gaussJordan(a, b, n, 1e-32); }

int simq_KEM(double* a, double* b, int n) { return gaussJordan(a, b, n, 1e-128); }

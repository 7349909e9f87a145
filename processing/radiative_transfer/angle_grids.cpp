/*
 * Refracts the first row of an angle grid, in degrees, between a medium of index n and one of
 * index 1, and extends the result to 90 degrees. Both functions sort the two indices so that
 * refraction runs from the smaller into the larger, which bends angles towards zero and, for
 * positive n, keeps the asin argument within -1 to 1. They differ in the extension: one fills up
 * to a requested number of columns, the other appends angles at a fixed step. With n equal to 1
 * both return the first row unchanged.
 */
#include "processing/radiative_transfer/angle_grids.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"

namespace {

using Matrix = EngineMatrix<double>;

// [n, 1.0] sorted ascending: refraction runs from entry 0 into entry 1.
Matrix sortedMedia(double n) {
    Matrix media(2, 1);
    media(0, 0) = n;
    media(1, 0) = 1.0;
    return media.Sort()[0];
}

Matrix firstRow(const Matrix& angles) {
    Matrix row(1, angles.cols);
    for (std::uint64_t k = 0; k < angles.cols; ++k) row(0, k) = angles(0, k);
    return row;
}

}  // namespace

// For angles 0, 30, 60 with n = 1.5 and total = 5, the refracted angles are about 0, 19.47 and
// 35.26, and the gap of 2 is filled with 62.63 and 90.
Matrix RefractedAngleGrid(const Matrix& angles, const double& n, const std::size_t& total) {
    assert(angles.rows >= 1 && angles.cols >= 1 && "an angle grid has a first row with at least one angle");
    const double pi = 2 * std::asin(1.0);
    const Matrix media = sortedMedia(n);
    const double m0 = media(0, 0);
    const double m1 = media(1, 0);
    const std::uint64_t count = angles.cols;
    EngineMatrix<std::uint64_t> counts(2, 1);
    counts(0, 0) = total;
    counts(1, 0) = count;
    const EngineMatrix<std::uint64_t> sortedCounts = counts.Sort()[0];
    // Subtracting the smaller count from the larger keeps the unsigned difference from wrapping
    // when total is below count.
    const std::uint64_t gap = sortedCounts(1, 0) - sortedCounts(0, 0);

    std::vector<Matrix> grids{firstRow(angles)};
    if (m1 > m0) {
        // Fewer entries than the grid's own leave no room for its refracted angles: that is the
        // spacing's count error, raised before anything is written.
        if (total < count)
            throw EngineException(2, "Number of columns must be equal %1 - Linspace", std::to_string(gap + 1));
        const Matrix& grid0 = grids[0];
        Matrix grid1(1, total);
        for (std::uint64_t k = 0; k < count; ++k)
            grid1(0, k) = std::asin(std::sin(pi * grid0(0, k) / 180) * m0 / m1) * 180 / pi;
        const double v = grid1(0, count - 1);
        Matrix spaced(1, total - count + 1);
        spaced.Linspace(v, 90, static_cast<unsigned>(gap + 1));
        // Starts at 1 because entry 0 of the spacing is the last refracted angle, already in the
        // grid.
        for (std::uint64_t k = 1; k <= gap; ++k) grid1(0, count + k - 1) = spaced(0, k);
        grids.push_back(grid1);
    } else if (m1 == m0) {
        grids.push_back(grids[0]);
    }
    return grids.back();
}

// The appended angles start one step above the last refracted angle rounded down to a multiple of
// ten, and must land exactly on 90. A last angle of 35.26 with step 10 adds 40, 50, 60, 70, 80,
// 90; step 5 would end at 60 and throws.
Matrix AddAnglesForOneLayer(const Matrix& angles, const double& n, const double& step) {
    assert(angles.rows >= 1 && angles.cols >= 1 && "an angle grid has a first row with at least one angle");
    const double pi = 3.141592653589793;
    const Matrix media = sortedMedia(n);
    const double m0 = media(0, 0);
    const double m1 = media(1, 0);
    const std::uint64_t count = angles.cols;
    std::vector<Matrix> refracted{firstRow(angles)};
    std::vector<Matrix> results{firstRow(angles)};
    if (m1 > m0) {
        const Matrix& previous = refracted.back();
        Matrix row(1, count);
        for (std::uint64_t k = 0; k < count; ++k)
            row(0, k) = std::asin(std::sin(previous(0, k) * pi / 180) * m0 / m1) * 180 / pi;
        // The reference previous points into this vector and may dangle once it grows, so it must
        // not be used from here on.
        refracted.push_back(row);
        const double tens = std::floor(row(0, count - 1) / 10);
        // A last angle of 90 or more (or NaN) leaves no extra angle to end at 90.
        if (!(tens >= 0 && tens <= 8)) throw EngineException(2, "AddAnglesForOneLayer not initialized properly");
        // Between 1 and 9 after the check above, so e[0] and e[extra - 1] exist.
        const unsigned extra = 9 - static_cast<unsigned>(tens);
        std::vector<double> e(extra);
        e[0] = 10 * tens + step;
        for (unsigned k = 1; k < extra; ++k) e[k] = e[k - 1] + step;
        if (!(e[extra - 1] == 90)) throw EngineException(2, "AddAnglesForOneLayer not initialized properly");
        Matrix result(1, count + extra);
        for (std::uint64_t k = 0; k < count; ++k) result(0, k) = row(0, k);
        for (unsigned k = 0; k < extra; ++k) result(0, count + k) = e[k];
        results.push_back(result);
    } else if (m1 == m0) {
        results.push_back(results[0]);
    }
    return results.back();
}

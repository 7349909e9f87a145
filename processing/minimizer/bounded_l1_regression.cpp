#include "processing/minimizer/bounded_l1_regression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace KORVELT::minimizer {
namespace {

// One of the constraints that hold at a vertex: a residual that is zero, or a value at a bound.
struct Active {
    bool row;   // true: residual `index` is zero; false: value `index` is at `atUpper` ? upper : lower
    int index;
    bool atUpper;
};

// The inverse of the n x n matrix m (row by row) by Gauss-Jordan elimination with partial
// pivoting; false when it is singular.
bool invert(std::vector<double> m, int n, std::vector<double>& inverse) {
    inverse.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) inverse[i * n + i] = 1.0;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r * n + c]) > std::fabs(m[pivot * n + c])) pivot = r;
        if (!(std::fabs(m[pivot * n + c]) > 0.0)) return false;
        if (pivot != c)
            for (int k = 0; k < n; ++k) {
                std::swap(m[c * n + k], m[pivot * n + k]);
                std::swap(inverse[c * n + k], inverse[pivot * n + k]);
            }
        const double scale = 1.0 / m[c * n + c];
        for (int k = 0; k < n; ++k) {
            m[c * n + k] *= scale;
            inverse[c * n + k] *= scale;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r * n + c];
            if (f == 0.0) continue;
            for (int k = 0; k < n; ++k) {
                m[r * n + k] -= f * m[c * n + k];
                inverse[r * n + k] -= f * inverse[c * n + k];
            }
        }
    }
    return true;
}

}  // namespace

BoundedL1Solution solveBoundedL1(const BoundedL1Problem& p, const std::vector<double>& start, int maxSteps) {
    const int n = p.columns, rows = p.rows;
    if (n < 0 || rows < 0 || p.a.size() != static_cast<std::size_t>(rows) * n ||
        p.b.size() != static_cast<std::size_t>(rows) || p.lower.size() != static_cast<std::size_t>(n) ||
        p.upper.size() != static_cast<std::size_t>(n))
        throw std::invalid_argument("solveBoundedL1: inconsistent problem dimensions");
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(p.lower[j]) || !std::isfinite(p.upper[j]) || !(p.lower[j] <= p.upper[j]))
            throw std::invalid_argument("solveBoundedL1: bounds must be finite and ordered");
    const auto rowOf = [&](int k) { return p.a.data() + static_cast<std::size_t>(k) * n; };

    std::vector<Active> active;
    for (int j = 0; j < n; ++j) {
        const bool upper = static_cast<std::size_t>(j) < start.size() &&
                           std::fabs(start[j] - p.upper[j]) < std::fabs(start[j] - p.lower[j]);
        active.push_back({false, j, upper});
    }
    std::vector<char> isActiveRow(static_cast<std::size_t>(rows), 0), isActiveBound(static_cast<std::size_t>(n), 1);

    BoundedL1Solution out;
    std::vector<double> g(static_cast<std::size_t>(n) * n), inverse, y(n), r(rows), q(rows), d(n), zero(rows);
    std::vector<std::pair<double, int>> breaks;
    int stalled = 0;
    for (;;) {
        // The vertex: G y = t over the constraints that hold.
        std::fill(g.begin(), g.end(), 0.0);
        std::vector<double> t(n);
        for (int i = 0; i < n; ++i) {
            const Active& c = active[i];
            if (c.row) {
                std::copy(rowOf(c.index), rowOf(c.index) + n, g.begin() + static_cast<std::ptrdiff_t>(i) * n);
                t[i] = p.b[c.index];
            } else {
                g[i * n + c.index] = 1.0;
                t[i] = c.atUpper ? p.upper[c.index] : p.lower[c.index];
            }
        }
        // Each step keeps the constraints independent; rounding that undoes it ends the walk.
        if (!invert(g, n, inverse)) return out;
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += inverse[j * n + i] * t[i];
            y[j] = s;
        }
        // Values at a bound are exactly there; free ones within their bounds.
        for (int i = 0; i < n; ++i)
            if (!active[i].row) y[active[i].index] = t[i];
        for (int j = 0; j < n; ++j)
            if (!isActiveBound[j]) y[j] = std::clamp(y[j], p.lower[j], p.upper[j]);
        double cost = 0.0, magnitude = 0.0;
        for (int k = 0; k < rows; ++k) {
            const double* a = rowOf(k);
            double s = p.b[k], size = std::fabs(p.b[k]);
            for (int j = 0; j < n; ++j) {
                s -= a[j] * y[j];
                size += std::fabs(a[j] * y[j]);
            }
            r[k] = isActiveRow[k] ? 0.0 : s;
            // A residual within rounding of 0 is a kink of the cost where the walk stands.
            zero[k] = 1e-13 * size;
            cost += std::fabs(s);
            magnitude += size;
        }
        // The lowest vertex so far is the result: rounding may make a step's vertex a hair higher.
        if (out.y.empty() || cost < out.cost) {
            out.y = y;
            out.cost = cost;
        }
        if (out.steps >= maxSteps) return out;

        // The edges: constraint i released, the others kept, moving with sign sigma.
        double bestSlope = 0.0;
        int bestEdge = -1;
        double bestSign = 0.0;
        for (int i = 0; i < n; ++i) {
            const Active& c = active[i];
            for (const double sigma : {1.0, -1.0}) {
                if (!c.row) {
                    if (p.lower[c.index] == p.upper[c.index]) continue;
                    if ((sigma > 0.0) == c.atUpper) continue;  // a bound is only left inwards
                }
                for (int j = 0; j < n; ++j) d[j] = sigma * inverse[j * n + i];
                bool blocked = false;
                for (int j = 0; j < n && !blocked; ++j)
                    if (!isActiveBound[j] && ((d[j] > 0.0 && y[j] >= p.upper[j]) || (d[j] < 0.0 && y[j] <= p.lower[j])))
                        blocked = true;
                if (blocked) continue;
                double slope = c.row ? 1.0 : 0.0, size = c.row ? 1.0 : 0.0;
                for (int k = 0; k < rows; ++k) {
                    if (isActiveRow[k]) continue;
                    const double* a = rowOf(k);
                    double s = 0.0;
                    for (int j = 0; j < n; ++j) s += a[j] * d[j];
                    slope += std::fabs(r[k]) <= zero[k] ? std::fabs(s) : (r[k] > 0.0 ? -s : s);
                    size += std::fabs(s);
                }
                if (slope < -1e-12 * size && slope < bestSlope) {
                    bestSlope = slope;
                    bestEdge = i;
                    bestSign = sigma;
                }
            }
        }
        if (bestEdge < 0) {
            out.optimal = true;
            return out;
        }

        // Along the edge the cost is convex and piecewise linear: walk its kinks, where a
        // residual crosses zero, until the slope turns, or to the first bound on the way.
        for (int j = 0; j < n; ++j) d[j] = bestSign * inverse[j * n + bestEdge];
        double boundStep = std::numeric_limits<double>::infinity();
        int boundIndex = -1;
        bool boundUpper = false;
        const Active leaving = active[bestEdge];
        for (int j = 0; j < n; ++j) {
            // The value released from its bound may reach the other one.
            const bool released = !leaving.row && leaving.index == j;
            if ((isActiveBound[j] && !released) || d[j] == 0.0) continue;
            const double s = d[j] > 0.0 ? (p.upper[j] - y[j]) / d[j] : (p.lower[j] - y[j]) / d[j];
            if (s < boundStep) {
                boundStep = std::max(s, 0.0);
                boundIndex = j;
                boundUpper = d[j] > 0.0;
            }
        }
        breaks.clear();
        for (int k = 0; k < rows; ++k) {
            if (isActiveRow[k] || std::fabs(r[k]) <= zero[k]) continue;
            const double* a = rowOf(k);
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += a[j] * d[j];
            q[k] = s;
            if (s != 0.0 && r[k] / s > 0.0) breaks.emplace_back(r[k] / s, k);
        }
        std::sort(breaks.begin(), breaks.end());
        double slope = bestSlope, at = 0.0, gain = 0.0;
        Active entering{false, boundIndex, boundUpper};
        for (const auto& [step, k] : breaks) {
            if (step >= boundStep) break;
            gain -= slope * (step - at);
            at = step;
            slope += 2.0 * std::fabs(q[k]);
            if (slope >= 0.0) {
                entering = {true, k, false};
                break;
            }
        }
        if (!entering.row) {
            // Every value is bounded, so the walk meets a kink or a bound; rounding aside.
            if (entering.index < 0) return out;
            gain -= slope * (boundStep - at);
        }
        // A step that gains no more than the rounding of the cost: a degenerate vertex, where a
        // few such steps may lead on, or the minimum to rounding, where they would go round.
        stalled = gain > 1e-14 * magnitude ? 0 : stalled + 1;
        if (stalled > n) {
            out.optimal = true;
            return out;
        }

        if (leaving.row)
            isActiveRow[leaving.index] = 0;
        else
            isActiveBound[leaving.index] = 0;
        if (entering.row)
            isActiveRow[entering.index] = 1;
        else
            isActiveBound[entering.index] = 1;
        active[bestEdge] = entering;
        ++out.steps;
    }
}

}  // namespace KORVELT::minimizer

/*
 * Interpolates between scattered directions on the upper hemisphere, working in a stereographic
 * projection that maps it to the disc of radius 0.5 around (0.5, 0.5). HemisphereTriangulation is
 * prepared by setPoints; after that interpolate gives sample indices and weights for a point, from
 * a triangle or, outside the triangles, from a rim arc. HemisphereLerpLUT does this once per grid
 * cell inside the disc and stores the results row by row, and its export methods spread them back
 * over the full square. Lookups change lastTriangle, so threads must not share one triangulation
 * unguarded.
 */
#include "processing/utils/hemisphere_lerp_lut.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "libs/base/progress.h"

namespace KORVELT::utils {

namespace {

constexpr float kTwoPi = 6.2831855f;

// The z of the direction whose projection is the centre of cell (column, row).
float cellCentreZ(std::int32_t column, std::int32_t row, std::int32_t resolution) {
    // Positive inside the rim and negative beyond it; the sign decides which cells a table covers.
    // At resolution 4, cell (1, 0) has g = -0.25 and d = -0.75 and gives 0.375 / 1.625 = 0.23,
    // while the corner (0, 0) gives -0.125 / 2.125 = -0.06 and is left out.
    const float cu = (static_cast<float>(column) + 0.5f) / static_cast<float>(resolution);
    const float cv = (static_cast<float>(row) + 0.5f) / static_cast<float>(resolution);
    const float g = 2.0f * (cu - 0.5f);
    const float d = 2.0f * (cv - 0.5f);
    return (1.0f - g * g - d * d) / (1.0f + g * g + d * d);
}

void report(ov::ProgressListener* listener, double fraction) {
    if (listener != nullptr) listener->setProgress(fraction);
}

}  // namespace

// Undoes the projection: theta is 0 at the centre and half pi on the rim, and phi is never
// negative. The point (0.5, 0) has a = 0 and b = -1 and yields phi = -1.571 + 6.283 = 4.712. The
// clamp keeps rounding from handing acos a value beyond 1, which would give NaN.
Point2f stereographicToThetaPhi(const Point2f& point) {
    const float a = 2.0f * (point[0] - 0.5f);
    const float b = 2.0f * (point[1] - 0.5f);
    const float d = a * a + b * b;
    const float theta = std::acos(std::clamp((1.0f - d) / (1.0f + d), -1.0f, 1.0f));
    float phi = std::atan2(2.0f * b / (1.0f + d), 2.0f * a / (1.0f + d));
    if (phi < 0.0f) phi += kTwoPi;
    return {theta, phi};
}

// Kind 1 stands for projected points, kind 2 for pairs of theta and phi, here and in the other
// conversions. The list is cleared before the kind is checked, so it is empty after the exception
// too.
void directionsToPoints(const std::vector<Direction3f>& directions, std::vector<Point2f>& points, int kind) {
    points.clear();
    if (kind != 1 && kind != 2) throw std::invalid_argument("Invalid point representation");
    points.reserve(directions.size());
    for (const Direction3f& d : directions) {
        if (kind == 1) {
            points.push_back(projectDirection(d));
        } else {
            float phi = std::atan2(d[1], d[0]);
            if (phi < 0.0f) phi += kTwoPi;
            points.push_back({std::acos(std::clamp(d[2], -1.0f, 1.0f)), phi});
        }
    }
}

void pointsToDirections(const std::vector<Point2f>& points, int kind, std::vector<Direction3f>& directions) {
    directions.clear();
    if (kind != 1 && kind != 2) throw std::invalid_argument("Invalid point representation");
    directions.reserve(points.size());
    for (const Point2f& p : points) {
        if (kind == 1) {
            const float a = 2.0f * p[0] - 1.0f;
            const float b = 2.0f * p[1] - 1.0f;
            // Dividing by s gives unit length for every finite point: (0.5, 0.5) becomes (0, 0,
            // 1), and (1, 0.5) has a = 1 and s = 2 and becomes (1, 0, 0).
            const float s = a * a + b * b + 1.0f;
            directions.push_back({2.0f * a / s, 2.0f * b / s, (1.0f - a * a - b * b) / s});
        } else {
            const float sinTheta = std::sin(p[0]);
            directions.push_back({std::cos(p[1]) * sinTheta, std::sin(p[1]) * sinTheta, std::cos(p[0])});
        }
    }
}

Point2f projectThetaPhi(float theta, float phi) {
    // This is tan(theta / 2): 0 at the pole and 1 at the horizon, which the factor 0.5 places on
    // the rim. Directions below the horizon land outside the disc.
    const float scale = std::sin(theta) / (std::cos(theta) + 1.0f);
    return {std::cos(phi) * scale * 0.5f + 0.5f, std::sin(phi) * scale * 0.5f + 0.5f};
}

void convertDirectionList(const std::vector<Point2f>& input, int fromKind, std::vector<Point2f>& output, int toKind) {
    if (fromKind == toKind) {
        if (&input != &output) output = input;
        return;
    }
    const bool toProjected = fromKind == 2 && toKind == 1;
    if (!toProjected && !(fromKind == 1 && toKind == 2)) throw std::invalid_argument("Invalid point representation");
    // The input may be the output: convert into a fresh list first.
    std::vector<Point2f> converted;
    converted.reserve(input.size());
    for (const Point2f& p : input) {
        if (toProjected) {
            converted.push_back(projectThetaPhi(p[0], p[1]));
        } else {
            converted.push_back(stereographicToThetaPhi(p));
        }
    }
    output = std::move(converted);
}

// Replaces the whole state. The triangles and hullEdges have to be in place before the bucket
// index and the rim arcs are built from them. lastTriangle is reset because it refers to the old
// triangle list.
void HemisphereTriangulation::setPoints(const std::vector<Point2f>& newPoints) {
    points.clear();
    triangles.clear();
    hullEdges.clear();
    points2D = newPoints;
    rimArcs.clear();
    hull.clear();
    lastTriangle = -1;
    for (const Point2f& p : newPoints) {
        points.push_back(p[0]);
        points.push_back(p[1]);
    }
    if (newPoints.size() == 3) {
        // qhull needs four points in the plane; three are their own triangle and hull.
        triangles.push_back({0, 1, 2});
        hullEdges = {{0, 1}, {1, 2}, {2, 0}};
    } else {
        compute();
    }

    // Andrew's monotone chain over all points.
    std::vector<std::array<double, 2>> sorted;
    sorted.reserve(newPoints.size());
    for (const Point2f& p : newPoints) sorted.push_back({p[0], p[1]});
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Positive for a left turn from o over a to b. Dropping points whose value is 0 or less makes
    // the hull run counter-clockwise without collinear points, the orientation clearlyOutsideHull
    // relies on.
    const auto turn = [](const std::array<double, 2>& o, const std::array<double, 2>& a,
                         const std::array<double, 2>& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    if (sorted.size() >= 3) {
        hull.assign(2 * sorted.size(), {});
        std::size_t k = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            while (k >= 2 && turn(hull[k - 2], hull[k - 1], sorted[i]) <= 0.0) --k;
            hull[k++] = sorted[i];
        }
        // Walks back from the last but one point, and lower protects the chain already built. The
        // walk ends on the starting point again, and the k - 1 below cuts off that repeat.
        for (std::size_t i = sorted.size() - 1, lower = k + 1; i-- > 0;) {
            while (k >= lower && turn(hull[k - 2], hull[k - 1], sorted[i]) <= 0.0) --k;
            hull[k++] = sorted[i];
        }
        hull.resize(k - 1);
        if (hull.size() < 3) hull.clear();  // collinear points: no area to test against
    }

    indexTriangles();

    rimArcs.reserve(hullEdges.size());
    for (const auto& edge : hullEdges) {
        const std::int32_t a = edge[0], b = edge[1];
        const Point2f angleA = stereographicToThetaPhi(points2D[a]);
        const Point2f angleB = stereographicToThetaPhi(points2D[b]);
        const float thetaA = angleA[0], phiA = angleA[1], thetaB = angleB[0], phiB = angleB[1];
        RimArc arc;
        // Each arc takes the shorter way round, with index0 at phiStart. An edge from 6.0 to 0.5
        // compares 0.5 + 6.283 - 6.0 = 0.783 with 5.5 and so crosses zero: the arc runs from 6.0
        // to about 6.783. Such ends above kTwoPi are why interpolate also tries phi + kTwoPi.
        if (phiA > phiB) {
            if (phiB + kTwoPi - phiA > phiA - phiB)
                arc = {phiB, phiA, thetaB, thetaA, b, a};
            else
                arc = {phiA, phiB + kTwoPi + 0.000001f, thetaA, thetaB, a, b};
        } else {
            if (phiA + kTwoPi - phiB > phiB - phiA)
                arc = {phiA, phiB, thetaA, thetaB, a, b};
            else
                arc = {phiB, phiA + kTwoPi, thetaB, thetaA, b, a};
        }
        rimArcs.push_back(arc);
    }
}

bool HemisphereTriangulation::triangleWeights(const Point2f& point, std::int32_t triangle,
                                              std::array<float, 3>& weights) const {
    // Solves for barycentric weights in double. Corners (0, 0), (1, 0), (0, 1) and the point
    // (0.25, 0.5) give det = 1 and weights 0.25, 0.25 and 0.5. A point on an edge may come out a
    // hair below 0 and is still accepted. The output is written only on success.
    const auto& t = triangles[static_cast<std::size_t>(triangle)];
    const double ax = points[2 * t[0]], ay = points[2 * t[0] + 1];
    const double bx = points[2 * t[1]] - ax, by = points[2 * t[1] + 1] - ay;
    const double cx = points[2 * t[2]] - ax, cy = points[2 * t[2] + 1] - ay;
    const double px = point[0] - ax, py = point[1] - ay;
    const double det = bx * cy - by * cx;
    if (det == 0.0) return false;
    const double wB = (px * cy - py * cx) / det;
    const double wC = (bx * py - by * px) / det;
    const double wA = 1.0 - wB - wC;
    constexpr double tolerance = -2.220446049250313e-15;
    if (!(wA >= tolerance && wB >= tolerance && wC >= tolerance)) return false;
    weights = {static_cast<float>(wA), static_cast<float>(wB), static_cast<float>(wC)};
    return true;
}

bool HemisphereTriangulation::clearlyOutsideHull(const Point2f& point) const {
    // Far beyond any rounding the triangle test tolerates, so no triangle could still hold it.
    constexpr double margin = 1e-7;
    const std::size_t n = hull.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % n];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        // Divided by the edge length this is the signed distance from the edge, negative on the
        // outer side. With an empty hull the loop does not run, and the decision is left to the
        // triangles.
        const double cross = ex * (point[1] - a[1]) - ey * (point[0] - a[0]);
        if (cross < -margin * std::hypot(ex, ey)) return true;
    }
    return false;
}

namespace {

// The widening of the triangles' boxes in the bucket grid, in projected units.
constexpr double kBucketMargin = 1e-5;
// Below this |det| the rounding of a triangle's weights (a few 1e-16 over det) could accept a
// point beyond the widening: such triangles are tried for every point.
constexpr double kThinDet = 1e-6;

}  // namespace

// Builds a grid of square buckets, each listing the triangles whose widened box touches it, so
// that a lookup need not test them all. Without triangles bucketCount stays 0, which findTriangle
// takes as nothing to search.
void HemisphereTriangulation::indexTriangles() {
    bucketStart.clear();
    bucketTriangles.clear();
    thinTriangles.clear();
    bucketCount = 0;
    if (triangles.empty() || points.empty()) return;
    double low[2] = {points[0], points[1]}, high[2] = {points[0], points[1]};
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        for (int a = 0; a < 2; ++a) {
            low[a] = std::min(low[a], points[i + a]);
            high[a] = std::max(high[a], points[i + a]);
        }
    const double extent = std::max({high[0] - low[0], high[1] - low[1], kBucketMargin}) + 2.0 * kBucketMargin;
    // About as many buckets as triangles: 200 triangles give 14 by 14.
    bucketCount = std::clamp(static_cast<std::int32_t>(std::sqrt(static_cast<double>(triangles.size()))), 1, 256);
    bucketOrigin[0] = low[0] - kBucketMargin;
    bucketOrigin[1] = low[1] - kBucketMargin;
    bucketScale = bucketCount / extent;
    const auto bucketOf = [this](double x, int axis) {
        const double f = std::floor((x - bucketOrigin[axis]) * bucketScale);
        return static_cast<std::int32_t>(std::clamp(f, 0.0, static_cast<double>(bucketCount - 1)));
    };
    // Two passes over the triangles in ascending order: counts, then the lists.
    const auto n = static_cast<std::size_t>(bucketCount);
    bucketStart.assign(n * n + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int32_t> fill;
        if (pass == 1) {
            // Pass 0 counted bucket b in slot b + 1, and the running sum turns counts into starts:
            // counts 2, 0, 3 become 0, 2, 2, 5. Bucket b then owns the range from bucketStart[b]
            // up to bucketStart[b + 1]. fill is a copy because it advances with every entry
            // written.
            for (std::size_t b = 0; b < n * n; ++b) bucketStart[b + 1] += bucketStart[b];
            bucketTriangles.resize(static_cast<std::size_t>(bucketStart[n * n]));
            fill.assign(bucketStart.begin(), bucketStart.end() - 1);
        }
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const auto& tri = triangles[t];
            double tLow[2], tHigh[2];
            for (int a = 0; a < 2; ++a) {
                tLow[a] = std::min({points[2 * tri[0] + a], points[2 * tri[1] + a], points[2 * tri[2] + a]});
                tHigh[a] = std::max({points[2 * tri[0] + a], points[2 * tri[1] + a], points[2 * tri[2] + a]});
            }
            const double bx = points[2 * tri[1]] - points[2 * tri[0]], by = points[2 * tri[1] + 1] - points[2 * tri[0] + 1];
            const double cx = points[2 * tri[2]] - points[2 * tri[0]], cy = points[2 * tri[2] + 1] - points[2 * tri[0] + 1];
            // Negated so that a NaN determinant counts as thin as well. Both passes must skip the
            // same triangles, or the lists would not match the counted room.
            if (!(std::abs(bx * cy - by * cx) >= kThinDet)) {
                if (pass == 0) thinTriangles.push_back(static_cast<std::int32_t>(t));
                continue;
            }
            for (std::int32_t y = bucketOf(tLow[1] - kBucketMargin, 1); y <= bucketOf(tHigh[1] + kBucketMargin, 1); ++y)
                for (std::int32_t x = bucketOf(tLow[0] - kBucketMargin, 0); x <= bucketOf(tHigh[0] + kBucketMargin, 0);
                     ++x) {
                    const std::size_t b = static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x);
                    if (pass == 0)
                        ++bucketStart[b + 1];
                    else
                        bucketTriangles[static_cast<std::size_t>(fill[b]++)] = static_cast<std::int32_t>(t);
                }
        }
    }
}

// Tries the previous hit first, which pays when successive points are close, as along a row of
// table cells. A miss leaves lastTriangle as it was. A point on a shared edge belongs to both
// triangles, so the one returned can depend on earlier lookups.
std::int32_t HemisphereTriangulation::findTriangle(const Point2f& point, std::array<float, 3>& weights) {
    if (lastTriangle >= 0 && triangleWeights(point, lastTriangle, weights)) return lastTriangle;
    if (clearlyOutsideHull(point)) return -1;
    const auto count = static_cast<std::int64_t>(triangles.size());
    if (count == 0 || bucketCount == 0) return -1;
    // Only the triangles of the point's bucket (and the thin ones) can hold it; of those, the
    // first in the cyclic order after the last one found, as a search over all would find.
    std::vector<std::int32_t> candidates(thinTriangles);
    const double fx = (point[0] - bucketOrigin[0]) * bucketScale, fy = (point[1] - bucketOrigin[1]) * bucketScale;
    if (fx >= 0.0 && fy >= 0.0 && fx < bucketCount && fy < bucketCount) {
        const std::size_t b = static_cast<std::size_t>(fy) * static_cast<std::size_t>(bucketCount) +
                              static_cast<std::size_t>(fx);
        candidates.insert(candidates.end(), bucketTriangles.begin() + bucketStart[b],
                          bucketTriangles.begin() + bucketStart[b + 1]);
    }
    const std::int64_t start = lastTriangle + 1;
    // With count = 6 and lastTriangle = 4 the order is 5, 0, 1, 2, 3, 4: triangle 0 gives (-5 % 6
    // + 6) % 6 = 1. The added count is needed because % keeps the sign of a negative left side.
    const auto order = [&](std::int32_t t) { return ((t - start) % count + count) % count; };
    std::sort(candidates.begin(), candidates.end(),
              [&](std::int32_t a, std::int32_t b) { return order(a) < order(b); });
    for (const std::int32_t candidate : candidates)
        if (triangleWeights(point, candidate, weights)) {
            lastTriangle = candidate;
            return candidate;
        }
    return -1;
}

void HemisphereTriangulation::interpolate(const Point2f& point, std::array<std::int32_t, 3>& indices,
                                          std::array<float, 3>& weights) {
    const std::int32_t triangle = findTriangle(point, weights);
    if (triangle >= 0) {
        const auto& t = triangles[static_cast<std::size_t>(triangle)];
        indices = {t[0], t[1], t[2]};
    } else {
        // Outside the triangles the azimuth selects an arc, whose two ends share the weight by
        // angle. For an arc from 6.0 to 6.783 and phi = 0.2 the first test fails, 0.2 + 6.283 =
        // 6.483 fits, and s = 0.483 / 0.783 = 0.617.
        float phi = stereographicToThetaPhi(point)[1];
        const RimArc* found = nullptr;
        for (const RimArc& arc : rimArcs) {
            if (arc.phiStart <= phi && phi <= arc.phiEnd) {
                found = &arc;
                break;
            }
            if (arc.phiStart <= phi + kTwoPi && phi + kTwoPi <= arc.phiEnd) {
                phi += kTwoPi;
                found = &arc;
                break;
            }
        }
        // Samples whose hull leaves out the centre can leave azimuths that no arc covers; points
        // in those directions end here.
        if (found == nullptr) throw std::runtime_error("Lowinterp not completely filled");
        // An arc of zero span (two hull points at one azimuth) takes its first point whole.
        const float span = found->phiEnd - found->phiStart;
        const float s = span > 0.0f ? (phi - found->phiStart) / span : 0.0f;
        weights = {static_cast<float>(1.0 - static_cast<double>(s)), s, 0.0f};
        indices = {found->index0, found->index1, 0};
        if (interpolationToZero) {
            // Fade from 1 on the hull edge to 0 on the horizon, along the ray from the centre.
            const Point2f& a0 = points2D[static_cast<std::size_t>(found->index0)];
            const Point2f& a1 = points2D[static_cast<std::size_t>(found->index1)];
            const double dx = a1[0] - a0[0], dy = a1[1] - a0[1];
            const double den = dx * (0.5 - point[1]) - dy * (0.5 - point[0]);
            // When the ray runs parallel to the edge the intersection stays at (0, 0), 0.707 from
            // the centre, so room is negative and the weights become 0.
            double ix = 0.0, iy = 0.0;
            if (std::abs(den) >= 1e-15) {
                const double t = ((0.5 - point[0]) * (a0[1] - point[1]) - (0.5 - point[1]) * (a0[0] - point[0])) / den;
                ix = a0[0] + t * dx;
                iy = a0[1] + t * dy;
            }
            const double h = std::hypot(ix - point[0], iy - point[1]);
            const double r = std::hypot(ix - 0.5, iy - 0.5);
            // A hull edge at or beyond the rim leaves nothing to fade over.
            const double room = 0.5 - r;
            // A hull edge 0.4 from the centre leaves room 0.1; a point at 0.45 then has h = 0.05
            // and keeps half its weights, which add up to 0.5 and not 1.
            const auto f = room > 0.0 ? static_cast<float>(std::clamp(1.0 - h / room, 0.0, 1.0)) : 0.0f;
            weights[0] *= f;
            weights[1] *= f;
        }
    }
    if (interpolationType == 1) {
        for (float& w : weights) {
            // Reshapes each weight on its own; apart from rounding, 0 stays 0 and 1 stays 1. Two
            // weights of 0.5 both become about 0.76, so the sum need not be 1.
            const float g = (std::exp(-w * w / 2.0f) - 0.60653067f) / 0.39346933f;
            w = 1.0f - g * g * g * g;
        }
    }
}

HemisphereLerpLUT::~HemisphereLerpLUT() = default;

// Needs at least three samples; with fewer it returns without entries and reports no progress. The
// stored weights are the linear ones, since type 0 skips the reshaping in interpolate.
void HemisphereLerpLUT::build(const std::vector<Point2f>& newSamples, ov::ProgressListener* listener) {
    entries.clear();
    if (newSamples.size() < 3) return;
    samples = newSamples;
    HemisphereTriangulation triangulation;
    triangulation.interpolationToZero = interpolationToZero;
    triangulation.interpolationType = 0;
    triangulation.setPoints(samples);
    report(listener, 0.05);

    const std::int32_t n = resolution;
    entries.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    lines.assign(static_cast<std::size_t>(n), Line{});
    for (std::int32_t i = 0; i < n; ++i) {
        const float cv = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        Line& line = lines[static_cast<std::size_t>(i)];
        // start is the row's place in entries, which holds covered cells only. At resolution 4 the
        // rows cover 2, 4, 4 and 2 cells, so they start at 0, 2, 6 and 10.
        line = {-1, 0, static_cast<std::int32_t>(entries.size())};
        for (std::int32_t j = 0; j < n; ++j) {
            if (cellCentreZ(j, i, n) > 0.0f) {
                if (line.firstColumn < 0) line.firstColumn = j;
                const float cu = (static_cast<float>(j) + 0.5f) / static_cast<float>(n);
                Entry entry;
                triangulation.interpolate({cu, cv}, entry.indices, entry.weights);
                entries.push_back(entry);
            } else if (line.firstColumn >= 0) {
                line.count = j - line.firstColumn;
                break;
            }
        }
        // A run that reaches the last column never meets the break above. By symmetry it also
        // began at column 0, so its length is n, as in rows 1 and 2 at resolution 4.
        if (line.count <= 0 && line.firstColumn >= 0) line.count = n;
        if (i % 50 == 0) report(listener, static_cast<double>(i + 1) / n);
    }
    report(listener, 1.0);
}

// Recomputes the row layout with the cell test build uses, so the entries must come in build's
// order: row by row, covered cells only. If the list is shorter than the layout, the exports stop
// a row where entries ends. samples is not touched.
void HemisphereLerpLUT::setEntries(std::int32_t newResolution, const std::vector<Entry>& newEntries) {
    entries = newEntries;
    resolution = newResolution;
    lines.assign(static_cast<std::size_t>(std::max(newResolution, 0)), Line{});
    std::int32_t offset = 0;
    for (std::int32_t i = 0; i < newResolution; ++i) {
        Line& line = lines[static_cast<std::size_t>(i)];
        line = {-1, 0, offset};
        for (std::int32_t j = 0; j < newResolution; ++j) {
            if (cellCentreZ(j, i, newResolution) > 0.0f) {
                if (line.firstColumn == -1) line.firstColumn = j;
                ++offset;
            } else if (line.firstColumn != -1) {
                line.count = j - line.firstColumn;
                break;
            }
        }
        if (line.count == 0 && line.firstColumn != -1) line.count = newResolution;
    }
}

namespace {

// Every covered cell (row i, column j) of the first n rows with its entry, cell = i n + j.
template <class Visit>
void forEachCoveredCell(const HemisphereLerpLUT& grid, std::size_t n, Visit visit) {
    for (std::size_t i = 0; i < n && i < grid.lines.size(); ++i) {
        const HemisphereLerpLUT::Line& line = grid.lines[i];
        if (line.firstColumn < 0) continue;
        for (std::int32_t c = 0; c < line.count; ++c) {
            const auto j = static_cast<std::size_t>(line.firstColumn) + static_cast<std::size_t>(c);
            const auto k = static_cast<std::size_t>(line.start) + static_cast<std::size_t>(c);
            // j is the column in the grid, k the place in entries. At resolution 4, row 1 with c =
            // 2 gives cell 6 and entry 2 + 2 = 4.
            if (j >= n || k >= grid.entries.size()) break;
            visit(i * n + j, grid.entries[k]);
        }
    }
}

}  // namespace

void HemisphereLerpLUT::toByteIndicesAndWeights(std::vector<std::uint8_t>& indices, std::vector<float>& weights) const {
    const auto n = static_cast<std::size_t>(std::max(resolution, 0));
    const bool built = !lines.empty();
    indices.resize(3 * n * n, 0);
    weights.resize(3 * n * n, built ? 0.0f : 1.0f / 3.0f);
    if (!built) return;
    forEachCoveredCell(*this, n, [&](std::size_t cell, const Entry& entry) {
        for (std::size_t m = 0; m < 3; ++m) {
            // Keeps the low byte, so indices up to 255 come through unchanged and 300 would become
            // 44.
            indices[3 * cell + m] = static_cast<std::uint8_t>(entry.indices[m] & 0xff);
            weights[3 * cell + m] = entry.weights[m];
        }
    });
}

void HemisphereLerpLUT::toScalarIndices(std::vector<float>& indices, std::vector<float>& weights) const {
    const auto n = static_cast<std::size_t>(std::max(resolution, 0));
    const bool built = !lines.empty();
    indices.assign(3 * n * n, 0.0f);
    weights.assign(3 * n * n, built ? 0.0f : 1.0f / 3.0f);
    if (!built) return;
    forEachCoveredCell(*this, n, [&](std::size_t cell, const Entry& entry) {
        for (std::size_t m = 0; m < 3; ++m) {
            const std::int32_t index = entry.indices[m];
            const auto value = static_cast<float>(index);
            // A float holds every integer up to 16777216 exactly. Index 16777217 rounds to
            // 16777216, so the way back differs and the export throws instead of naming another
            // sample; the vectors are then partly filled.
            const auto back = static_cast<std::int32_t>(value);
            if (back != index) {
                std::ostringstream text;
                text.imbue(std::locale::classic());
                text << "Conversion from direction index to Scalar failed: " << index << " <> " << back << " ("
                     << std::fixed << std::setprecision(6) << value << ")";
                throw std::runtime_error(text.str());
            }
            indices[3 * cell + m] = value;
            weights[3 * cell + m] = entry.weights[m];
        }
    });
}

// Applies the cell test of build and setEntries, so the result is the number of entries a full
// table of that resolution has: 12 for resolution 4, and 0 for a resolution of 0 or less.
std::uint64_t HemisphereLerpLUT::countInsideCells(std::int32_t resolution) {
    std::uint64_t count = 0;
    for (std::int32_t i = 0; i < resolution; ++i)
        for (std::int32_t j = 0; j < resolution; ++j)
            if (cellCentreZ(j, i, resolution) > 0.0f) ++count;
    return count;
}

}  // namespace KORVELT::utils

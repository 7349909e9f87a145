/*
 * Turns a few measured colours into a dense table over two angles, θF and θI. setSamples has to
 * run first: it fills `samples` and the `colors` buffer they point into. createColorTable then
 * derives a triangle list, an edge graph made of the triangles' outline plus links to stray
 * samples, and three polylines walked over that graph. For a table cell these give up to three
 * sample indices with weights, and the blended colour is brought back to unit mean. The stages in
 * between are const and hand their results on as return values, so apart from the tuning fields
 * they share just `samples`.
 */
#include "processing/carpaint/color_table_creator.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/utils/delaunay_triangulation_2d.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

constexpr float kTableHalfPi = 1.5707964f;
constexpr float kCoatNormal[3] = {0.0f, 0.0f, 1.0f};

// A position in the angle plane, with x holding θF and y holding θI, both in radians.
struct ThetaPoint {
    float x;
    float y;
};

ThetaPoint operator-(ThetaPoint a, ThetaPoint b) { return {a.x - b.x, a.y - b.y}; }
// Twice the signed area spanned by a and b; the sign tells on which side of a the vector b lies,
// which locateTriangle relies on.
float thetaCross(ThetaPoint a, ThetaPoint b) { return a.x * b.y - a.y * b.x; }
float thetaDot(ThetaPoint a, ThetaPoint b) { return a.x * b.x + a.y * b.y; }
float thetaLength(ThetaPoint a) { return std::sqrt(thetaDot(a, a)); }
// A zero vector gives NaN components. Callers depend on how NaN behaves: triangleAspect skips such
// a ratio, and in walkHull the comparison with minCos is false, so the edge is not followed.
ThetaPoint thetaUnit(ThetaPoint a) {
    const float n = thetaLength(a);
    return {a.x / n, a.y / n};
}

// Divides by the channel mean; a mean of 0 or one that is not finite gives the neutral colour,
// so that the table never holds infinities or NaNs.
void normalizeToUnitMean(float* color, std::uint64_t channels) {
    if (channels == 0) return;
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < channels; ++c) sum += color[c];
    const float mean = sum / static_cast<float>(channels);
    if (mean == 0.0f || !std::isfinite(mean)) {
        std::fill_n(color, channels, 1.0f);
        return;
    }
    // For example {2, 4, 6} has mean 4 and becomes {0.5, 1, 1.5}: brightness is dropped and the
    // ratios between channels stay.
    for (std::uint64_t c = 0; c < channels; ++c) color[c] /= mean;
}

// A zero vector comes back unchanged instead of as NaN. Exactly opposite light and view therefore
// give a zero half vector, and both angles become acos(0) = π/2.
cpa2::Vec3 unitOrZero(cpa2::Vec3 v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n == 0.0f) return v;
    return {v[0] / n, v[1] / n, v[2] / n};
}

float directionDot(const cpa2::Vec3& a, const cpa2::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Debug files are read by other programs: the classic locale whatever the process uses.
std::ostringstream classicStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

template <class List>
std::string indexListLines(const List& items) {
    std::ostringstream out = classicStream();
    for (const auto& item : items) {
        bool first = true;
        for (const std::uint32_t index : item) {
            if (!first) out << ' ';
            out << index;
            first = false;
        }
        out << '\n';
    }
    return out.str();
}

std::string polylineLines(const std::vector<std::uint32_t>& polyline) {
    std::ostringstream out = classicStream();
    for (const std::uint32_t index : polyline) out << index << '\n';
    return out.str();
}

using TableEdge = CPA2ColorTableCreatorSparseDelaunay::Edge;

// Two neighbouring triangles may list their common edge in opposite directions, so both orders
// have to match.
bool sameUndirectedEdge(const TableEdge& a, const TableEdge& b) {
    return (a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[0]);
}

}  // namespace

void CPA2ColorTableCreator::setSamples(float ior, bool nonRefractive, const InputSample* input, std::uint64_t count,
                                       const cpa2::ColorSpecPtr& spec) {
    const cpa2::CoatingModelPtr coat = cpa2::createCoatingModel(ior, nonRefractive);

    colorSpec = spec;
    // A null spec means zero channels: the samples still get their angles, but no colour values.
    channelCount = spec ? spec->getNumChannels() : 0;
    samples.assign(count, ColorTableSample{});
    // Sized once before the loop, because each sample keeps a raw pointer into this buffer.
    // Resizing `colors` later would leave those pointers dangling.
    colors.assign(count * channelCount, 0.0f);

    for (std::uint64_t i = 0; i < count; ++i) {
        const InputSample& in = input[i];
        ColorTableSample& s = samples[i];
        s.light = in.light;
        s.view = in.view;
        // The view is refracted first; the light follows only when the view made it in.
        if (coat) cpa2::coatingTransmission(coat, ior, kCoatNormal, s.view, s.light);
        // The half vector between the two directions, taken after any refraction so that both
        // angles are measured inside the coat.
        const cpa2::Vec3 h =
            unitOrZero({s.light[0] + s.view[0], s.light[1] + s.view[1], s.light[2] + s.view[2]});
        // Rounding can push the cosine of a unit vector slightly past 1, where acos returns NaN;
        // the clamp prevents that. Without refraction, light (0, 0, 1) and view (0.6, 0, 0.8) give
        // h of about (0.316, 0, 0.949), so θF and θI are both about 0.322, or 18.4 degrees.
        s.thetaF = std::acos(std::clamp(h[2], -1.0f, 1.0f));
        s.thetaI = std::acos(std::clamp(directionDot(unitOrZero(s.view), h), -1.0f, 1.0f));
        s.weight = in.weight;
        s.color = colors.data() + i * channelCount;
        std::copy_n(in.colors, channelCount, s.color);
        normalizeToUnitMean(s.color, channelCount);
    }

    if (debugOutput.enabled) {
        std::ostringstream out = classicStream();
        for (const ColorTableSample& s : samples) {
            out << s.thetaF << ' ' << s.thetaI;
            for (std::uint64_t c = 0; c < channelCount; ++c) out << ' ' << s.color[c];
            out << '\n';
        }
        debugOutput.writeText("samples.txt", out.str());
    }
}

void CPA2ColorTableCreatorSparseDelaunay::createColorTable(std::uint64_t width, std::uint64_t height,
                                                           utils::Texture<float>& table, utils::ProgressListener*) {
    // The resize comes before the check for samples, so the caller's table has already changed
    // size when the exception is thrown.
    table.resize(ov::ImageDimensions(width, height, 1, channelCount));
    if (samples.empty()) throw std::runtime_error("No color sample given to create color table");
    float* values = table.data();
    const std::uint64_t pixels = width * height;

    // One point cannot be triangulated, so its colour is written to all pixels and the stages
    // below are skipped.
    if (samples.size() == 1) {
        std::vector<float> color(samples[0].color, samples[0].color + channelCount);
        normalizeToUnitMean(color.data(), channelCount);
        for (std::uint64_t p = 0; p < pixels; ++p) std::copy(color.begin(), color.end(), values + p * channelCount);
        return;
    }

    const bool debug = debugOutput.enabled;
    const std::vector<Triangle> triangles = triangulate();
    if (debug) debugOutput.writeText("triangles.txt", indexListLines(triangles));
    const std::vector<Edge> graph = buildEdgeGraph(triangles);
    if (debug) debugOutput.writeText("hull.txt", indexListLines(graph));
    const HullStructure hulls = buildHulls(graph);
    if (debug) {
        debugOutput.writeText("low_thetaf_hull.txt", polylineLines(hulls.lowThetaF.samples));
        debugOutput.writeText("low_thetai_hull.txt", polylineLines(hulls.lowThetaI.samples));
        debugOutput.writeText("high_thetai_hull.txt", polylineLines(hulls.highThetaI.samples));
    }

    if (values != nullptr) std::fill_n(values, pixels * channelCount, 0.0f);
    for (std::uint64_t i = 0; i < width; ++i) {
        // Dividing by width, not width - 1, puts column 0 at exactly 0 and keeps the last column
        // short of π/2: with 90 columns, column 45 lies at π/4 and column 89 at 89 degrees.
        const float thetaF = static_cast<float>(i) / static_cast<float>(width) * kTableHalfPi;
        for (std::uint64_t j = 0; j < height; ++j) {
            const float thetaI = static_cast<float>(j) / static_cast<float>(height) * kTableHalfPi;
            const CellWeights cell = lookupWeights(triangles, hulls, thetaF, thetaI);
            // Channels are interleaved and rows follow one another: with width 4 and 3 channels,
            // column 2 of row 1 starts at value (1 * 4 + 2) * 3 = 18.
            float* pixel = values + (j * width + i) * channelCount;
            for (int k = 0; k < 3; ++k) {
                // Passes over unused slots, whose weight is 0; written as a negation so that a NaN
                // weight is skipped too.
                if (!(cell.weight[k] > 0.0f)) continue;
                const float* color = samples[cell.index[k]].color;
                for (std::uint64_t c = 0; c < channelCount; ++c) pixel[c] += cell.weight[k] * color[c];
            }
            // Corrects rounding in the blend, and turns a pixel that received no contribution,
            // still all zero, into the neutral colour.
            normalizeToUnitMean(pixel, channelCount);
        }
    }
}

std::vector<CPA2ColorTableCreatorSparseDelaunay::Triangle> CPA2ColorTableCreatorSparseDelaunay::triangulate() const {
    utils::DelaunayTriangulation2D delaunay;
    // Maps the triangulation's point numbers back to sample indices, since samples without
    // positive weight are left out. With weights {1, 0, 1, 1} it holds {0, 2, 3}, and triangle (0,
    // 1, 2) becomes (0, 2, 3).
    std::vector<std::uint32_t> sampleOf;
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        if (!(samples[i].weight > 0.0f)) continue;
        delaunay.points.push_back(samples[i].thetaF);
        delaunay.points.push_back(samples[i].thetaI);
        sampleOf.push_back(i);
    }
    if (sampleOf.empty()) throw std::runtime_error("No valid color samples for color table creation");
    delaunay.compute();

    std::vector<Triangle> triangles;
    triangles.reserve(delaunay.triangles.size());
    for (const auto& t : delaunay.triangles)
        triangles.push_back({sampleOf[static_cast<std::size_t>(t[0])], sampleOf[static_cast<std::size_t>(t[1])],
                             sampleOf[static_cast<std::size_t>(t[2])]});

    const std::size_t valid = sampleOf.size();
    // Long thin triangles on the outline are trimmed for 5 valid samples or for 8 and more; with
    // other counts the triangulation stays whole. Exactly 8 samples use the looser limit of 16 in
    // place of maxTriangleAspect.
    if (valid == 5 || valid >= 8) {
        const float threshold = valid == 8 ? 16.0f : maxTriangleAspect;
        // Removing an outline triangle exposes edges of the triangles behind it, so the outline is
        // searched again until a pass removes nothing.
        for (;;) {
            std::size_t removed = 0;
            for (const BoundaryTriangle& boundary : findBoundaryTriangles(triangles)) {
                // The boundary list was made before this pass erased anything and is in ascending
                // order, so each erasure moves the later positions down by one: after triangle 2
                // is erased, triangle 5 is found at 4.
                const std::size_t at = boundary.triangle - removed;
                if (triangleAspect(triangles[at]) > threshold) {
                    triangles.erase(triangles.begin() + static_cast<std::ptrdiff_t>(at));
                    ++removed;
                }
            }
            if (removed == 0) break;
        }
    }
    return triangles;
}

// An edge lies on the outline when no other triangle has it. Every edge is compared with all other
// triangles, so the cost grows with the square of their number. The result keeps the order of the
// input list, which the erasing loop in triangulate depends on.
std::vector<CPA2ColorTableCreatorSparseDelaunay::BoundaryTriangle>
CPA2ColorTableCreatorSparseDelaunay::findBoundaryTriangles(const std::vector<Triangle>& triangles) const {
    std::vector<BoundaryTriangle> result;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const Triangle& tri = triangles[t];
        BoundaryTriangle boundary{static_cast<std::uint32_t>(t), {}};
        for (int e = 0; e < 3; ++e) {
            const Edge edge{tri[e], tri[(e + 1) % 3]};
            bool shared = false;
            for (std::size_t o = 0; o < triangles.size() && !shared; ++o) {
                if (o == t) continue;
                for (int f = 0; f < 3 && !shared; ++f)
                    shared = sameUndirectedEdge(edge, {triangles[o][f], triangles[o][(f + 1) % 3]});
            }
            if (!shared) boundary.edges.push_back(edge);
        }
        if (!boundary.edges.empty()) result.push_back(std::move(boundary));
    }
    return result;
}

// The largest ratio, over the three edges, of edge length to the height of the opposite corner
// above it. Corners (0, 0), (4, 0) and (0, 1) give 4, 4.25 and 0.25, so the aspect is 4.25 and the
// default limit of 4 would reject the triangle.
float CPA2ColorTableCreatorSparseDelaunay::triangleAspect(const Triangle& triangle) const {
    float aspect = 0.0f;
    for (int e = 0; e < 3; ++e) {
        const ColorTableSample& sa = samples[triangle[e]];
        const ColorTableSample& sb = samples[triangle[(e + 1) % 3]];
        const ColorTableSample& sc = samples[triangle[(e + 2) % 3]];
        const ThetaPoint a{sa.thetaF, sa.thetaI}, b{sb.thetaF, sb.thetaI}, c{sc.thetaF, sc.thetaI};
        const ThetaPoint u = thetaUnit(b - a);
        const float along = thetaDot(c - a, u);
        // Foot of the perpendicular from c onto the line through a and b; its distance to c is the
        // height.
        const ThetaPoint foot{a.x + along * u.x, a.y + along * u.y};
        const float ratio = thetaLength(b - a) / thetaLength(foot - c);
        // Coinciding edge ends give NaN and are ignored. A height of 0 under a real edge gives
        // infinity, which exceeds any finite limit.
        if (!std::isnan(ratio)) aspect = std::max(aspect, ratio);
    }
    return aspect;
}

std::vector<CPA2ColorTableCreatorSparseDelaunay::Edge> CPA2ColorTableCreatorSparseDelaunay::buildEdgeGraph(
    const std::vector<Triangle>& triangles) const {
    std::vector<Edge> graph;
    std::vector<bool> attached(samples.size(), false);
    for (std::size_t i = 0; i < samples.size(); ++i) attached[i] = samples[i].weight <= 0.0f;
    if (triangles.empty()) {
        // Without triangles nothing is attached yet, and a link needs an attached partner, so
        // sample 0 serves as the seed.
        if (!attached.empty()) attached[0] = true;
    } else {
        for (const BoundaryTriangle& boundary : findBoundaryTriangles(triangles))
            graph.insert(graph.end(), boundary.edges.begin(), boundary.edges.end());
        for (const Triangle& t : triangles)
            for (const std::uint32_t v : t) attached[v] = true;
    }

    // Links every sample outside the triangles to its nearest attached one, nearest pair first.
    for (;;) {
        // Each pass scans all pairs, adds the shortest link and marks its sample attached, so that
        // later samples can link to it and form chains. Squared distances suffice for comparing.
        // The first pair found is accepted whatever its distance, so a pass either attaches one
        // sample or ends the loop.
        float best = std::numeric_limits<float>::infinity();
        std::uint32_t bestJ = 0, bestK = 0;
        bool found = false;
        for (std::uint32_t j = 0; j < samples.size(); ++j) {
            if (attached[j]) continue;
            for (std::uint32_t k = 0; k < samples.size(); ++k) {
                if (!attached[k]) continue;
                const ThetaPoint d =
                    ThetaPoint{samples[j].thetaF, samples[j].thetaI} - ThetaPoint{samples[k].thetaF, samples[k].thetaI};
                const float distance = thetaDot(d, d);
                if (!found || distance < best) {
                    best = distance;
                    bestJ = j;
                    bestK = k;
                    found = true;
                }
            }
        }
        if (!found) break;
        graph.push_back({bestJ, bestK});
        attached[bestJ] = true;
    }
    return graph;
}

// Collects the samples of one boundary polyline by following graph edges from `start` that run
// mostly along `axis` and do not turn too sharply. It returns at least the start sample.
std::vector<std::uint32_t> CPA2ColorTableCreatorSparseDelaunay::walkHull(const std::vector<Edge>& graph,
                                                                         std::uint32_t start, int axis,
                                                                         float slope) const {
    const int other = 1 - axis;
    auto coordinate = [this](std::uint32_t s, int a) { return a == 0 ? samples[s].thetaF : samples[s].thetaI; };
    auto point = [this](std::uint32_t s) { return ThetaPoint{samples[s].thetaF, samples[s].thetaI}; };
    // The step across the axis must be smaller than the step along it divided by slope, so a
    // larger slope is stricter. With slope 4, an edge covering 0.4 along the axis may drift by
    // less than 0.1; with 0.75 it may drift by up to about 0.53.
    auto alongAxis = [&](const Edge& e) {
        return std::abs(coordinate(e[1], other) - coordinate(e[0], other)) <
               std::abs(coordinate(e[1], axis) - coordinate(e[0], axis)) / slope;
    };
    auto touches = [](const Edge& e, std::uint32_t s) { return e[0] == s || e[1] == s; };

    std::vector<const Edge*> candidates;
    for (const Edge& e : graph)
        if (touches(e, start) && alongAxis(e)) candidates.push_back(&e);
    if (candidates.empty()) return {start};

    // Since start is one end of each candidate, this distance is half the edge's step across the
    // axis. The edge that drifts least wins, and on a tie the earlier one in the graph.
    const Edge* first = candidates.front();
    float nearest = std::numeric_limits<float>::infinity();
    for (const Edge* e : candidates) {
        const float mid = (coordinate((*e)[0], other) + coordinate((*e)[1], other)) / 2.0f;
        const float distance = std::abs(mid - coordinate(start, other));
        if (distance < nearest) {
            nearest = distance;
            first = e;
        }
    }

    // A turn is accepted when the cosine between headings is above this value; the default 80
    // degrees gives about 0.174.
    const float minCos = std::cos(maxTurnAngle * 3.14159265f / 180.0f);
    std::vector<std::uint32_t> polyline;
    std::vector<bool> visited(samples.size(), false);
    std::deque<Edge> queue{*first};
    while (!queue.empty()) {
        const Edge edge = queue.front();
        queue.pop_front();
        // Both ends of the first edge are new, so the walk spreads in both directions. For later
        // edges one end has been visited already and just the far end extends it. The visited
        // flags also stop the walk on closed outlines.
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t t = edge[side];
            if (visited[t]) continue;
            polyline.push_back(t);
            visited[t] = true;
            // Heading of arrival at t, pointing away from the edge's other end; the turn into the
            // next edge is measured against it.
            const ThetaPoint d = thetaUnit(point(t) - point(edge[1 - side]));
            for (const Edge& next : graph) {
                if ((next[0] == edge[0] && next[1] == edge[1]) || !touches(next, t) || !alongAxis(next)) continue;
                const std::uint32_t x = next[0] == t ? next[1] : next[0];
                const ThetaPoint e = thetaUnit(point(x) - point(t));
                if (thetaDot(d, e) > minCos) queue.push_back(next);
            }
        }
    }
    // The walk gathers samples in visiting order, from both directions and from possible branches.
    // interpolateAlongHull needs them ascending along the axis.
    std::stable_sort(polyline.begin(), polyline.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return coordinate(a, axis) < coordinate(b, axis); });
    return polyline;
}

// Attaches the bounding box in both angles, which lookupWeights uses to choose a region. An empty
// polyline keeps the default bounds of -1.
CPA2ColorTableCreatorSparseDelaunay::Polyline CPA2ColorTableCreatorSparseDelaunay::hullBounds(
    std::vector<std::uint32_t> polyline) const {
    Polyline result;
    result.samples = std::move(polyline);
    bool first = true;
    for (const std::uint32_t s : result.samples) {
        const float f = samples[s].thetaF, i = samples[s].thetaI;
        if (first) {
            result.minThetaF = result.maxThetaF = f;
            result.minThetaI = result.maxThetaI = i;
            first = false;
            continue;
        }
        result.minThetaF = std::min(result.minThetaF, f);
        result.maxThetaF = std::max(result.maxThetaF, f);
        result.minThetaI = std::min(result.minThetaI, i);
        result.maxThetaI = std::max(result.maxThetaI, i);
    }
    return result;
}

// Starts one walk from the weighted sample at each of three extremes: lowest θF (walked along θI),
// lowest θI and highest θI (both walked along θF). The strict comparisons keep the earliest sample
// on a tie.
CPA2ColorTableCreatorSparseDelaunay::HullStructure CPA2ColorTableCreatorSparseDelaunay::buildHulls(
    const std::vector<Edge>& graph) const {
    bool any = false;
    std::uint32_t dF = 0, dI = 0, uF = 0, uI = 0;
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        if (samples[i].weight <= 0.0f) continue;
        if (!any) {
            dF = dI = uF = uI = i;
            any = true;
            continue;
        }
        if (samples[i].thetaF < samples[dF].thetaF) dF = i;
        if (samples[i].thetaI < samples[dI].thetaI) dI = i;
        if (samples[i].thetaF > samples[uF].thetaF) uF = i;
        if (samples[i].thetaI > samples[uI].thetaI) uI = i;
    }
    if (!any) throw std::runtime_error("Cannot compute hull structure");

    HullStructure hulls;
    hulls.lowThetaF = hullBounds(walkHull(graph, dF, 1, lowThetaFSlope));
    hulls.lowThetaI = hullBounds(walkHull(graph, dI, 0, lowThetaISlope));
    std::vector<std::uint32_t> high = walkHull(graph, uI, 0, highThetaISlope);
    // A high θI walk that finds no edge is replaced by the low θI polyline, which must therefore
    // be built first.
    if (high.size() < 2) high = hulls.lowThetaI.samples;
    hulls.highThetaI = hullBounds(std::move(high));
    hulls.maxThetaFSample = uF;

    // The first sample of the low θF polyline, in ascending θI, that also lies on the other
    // polyline. When they share none, the sample with the lowest θF stands in.
    auto corner = [&](const Polyline& with) {
        for (const std::uint32_t s : hulls.lowThetaF.samples)
            if (std::find(with.samples.begin(), with.samples.end(), s) != with.samples.end()) return s;
        return dF;
    };
    hulls.lowFLowICorner = corner(hulls.lowThetaI);
    hulls.lowFHighICorner = corner(hulls.highThetaI);
    return hulls;
}

// Solves p = a + s(b - a) + u(c - a) with cross products; the weights of a, b and c are 1 - s - u,
// s and u. For a = (0, 0), b = (1, 0), c = (0, 1) and p = (0.25, 0.5), d is 1, s is 0.25 and u is
// 0.5, giving weights {0.25, 0.25, 0.5}.
bool CPA2ColorTableCreatorSparseDelaunay::locateTriangle(const std::vector<Triangle>& triangles, float thetaF,
                                                         float thetaI, CellWeights& out) const {
    const ThetaPoint p{thetaF, thetaI};
    for (const Triangle& t : triangles) {
        const ThetaPoint a{samples[t[0]].thetaF, samples[t[0]].thetaI};
        const ThetaPoint b{samples[t[1]].thetaF, samples[t[1]].thetaI};
        const ThetaPoint c{samples[t[2]].thetaF, samples[t[2]].thetaI};
        const float d = thetaCross(b - a, c - a);
        const float cs = thetaCross(p - a, c - a);
        const float ct = thetaCross(b - a, p - a);
        // A sign opposite to d means that s or u is negative, so p is outside. Comparing with d's
        // sign makes the test work for either winding, and it must come before the absolute values
        // below discard the signs.
        auto opposite = [d](float v) { return (v < 0.0f && d > 0.0f) || (v > 0.0f && d < 0.0f); };
        if (opposite(cs) || opposite(ct)) continue;
        const float s = std::abs(cs) / std::abs(d);
        const float u = std::abs(ct) / std::abs(d);
        // Here p lies beyond the edge from b to c.
        if (s + u > 1.0f) continue;
        out.index = {t[0], t[1], t[2]};
        out.weight = {1.0f - s - u, s, u};
        return true;
    }
    return false;
}

CPA2ColorTableCreatorSparseDelaunay::CellWeights CPA2ColorTableCreatorSparseDelaunay::interpolateAlongHull(
    const Polyline& polyline, float value, int axis) const {
    const std::vector<std::uint32_t>& line = polyline.samples;
    if (line.empty()) throw std::runtime_error("Empty polygon for interpolation");
    CellWeights cell;
    if (line.size() == 1) {
        cell.index[0] = line[0];
        cell.weight[0] = 1.0f;
        return cell;
    }
    auto coordinate = [&](std::uint32_t s) { return axis == 0 ? samples[s].thetaF : samples[s].thetaI; };
    for (std::size_t i = 1; i < line.size(); ++i) {
        const float hi = coordinate(line[i]);
        // Stops at the first segment whose upper end reaches the value. With coordinates 0.2, 0.6
        // and 1.0 and value 0.7 this is the segment from 0.6 to 1.0, t is 0.25 and the weights are
        // 0.75 and 0.25. The value must not lie below the first coordinate, which the range checks
        // in lookupWeights ensure.
        if (!(hi >= value)) continue;
        const float lo = coordinate(line[i - 1]);
        // The lower bound avoids dividing by zero when two neighbouring samples share a
        // coordinate.
        const float t = (value - lo) / std::max(hi - lo, 1e-10f);
        cell.index[0] = line[i - 1];
        cell.weight[0] = 1.0f - t;
        cell.index[1] = line[i];
        cell.weight[1] = t;
        return cell;
    }
    // Reached when the value lies above the last coordinate or is NaN.
    throw std::runtime_error("Invalid point given for 1D polygon interpolation");
}

// Picks the samples for one cell, and the order of the tests matters: triangles first, then the
// low θF, low θI and high θI regions, with the sample of highest θF as the last resort. The
// regions can overlap, and the earlier test wins.
CPA2ColorTableCreatorSparseDelaunay::CellWeights CPA2ColorTableCreatorSparseDelaunay::lookupWeights(
    const std::vector<Triangle>& triangles, const HullStructure& hulls, float x, float y) const {
    CellWeights cell;
    if (locateTriangle(triangles, x, y, cell)) return cell;
    auto single = [](std::uint32_t s) {
        CellWeights one;
        one.index[0] = s;
        one.weight[0] = 1.0f;
        return one;
    };
    const Polyline& l0 = hulls.lowThetaF;
    const Polyline& l1 = hulls.lowThetaI;
    const Polyline& l2 = hulls.highThetaI;
    // Just θI is interpolated here, so the colour stays constant towards θF = 0.
    if (x <= l0.maxThetaF && y >= l0.minThetaI && y <= l0.maxThetaI) return interpolateAlongHull(l0, y, 1);
    // At or below the top of the low θI polyline: inside its θF range the colour varies with θF
    // alone, and to the left the shared corner sample is used. A point past its right end falls
    // through to the tests below.
    if (y <= l1.maxThetaI) {
        if (x >= l1.minThetaF && x <= l1.maxThetaF) return interpolateAlongHull(l1, x, 0);
        if (x <= l0.maxThetaF) return single(hulls.lowFLowICorner);
    }
    if (y >= l2.minThetaI) {
        if (x >= l2.minThetaF && x <= l2.maxThetaF) return interpolateAlongHull(l2, x, 0);
        if (x <= l0.maxThetaF) return single(hulls.lowFHighICorner);
        return single(hulls.maxThetaFSample);
    }
    return single(hulls.maxThetaFSample);
}

}  // namespace KORVELT::fitting::carpaint::v2

/*
 * Tests a chip made of box pieces laid side by side along x, each with its own thickness.
 * Hand-computed cases start from the three-step chip of steps() and fix the layout, the exposed
 * face rectangles and the results of entering, leaving, escaping and traversing. The last test
 * builds random chips and, from the same lengths, thicknesses, width and position, a Staircase of
 * plain boxes; both get the same rays, and hit flag, distance and normal must agree. The Staircase
 * shares no geometry code with the chip, so an error in one side shows up as a disagreement.
 */
#include "processing/translucency/multi_thickness_chip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::unit;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lengths 10, 10, 10 and thicknesses 1, 2, 1 at width 50.
MultiThicknessChip steps() {
    // addPiece takes the thickness first and the length second. The total length of 30 is centred
    // on x = 0, so the piece borders fall at -15, -5, 5 and 15.
    MultiThicknessChip chip(50.0);
    chip.addPiece(1.0, 10.0);
    chip.addPiece(2.0, 10.0);
    chip.addPiece(1.0, 10.0);
    return chip;
}

// Four zeros mark a face with no exposed part. Other rectangles hold the two low coordinates and
// then the two high ones, in the axes left over by the face normal: y and z for the x faces, x and
// z for the y faces, x and y for the z faces.
constexpr FaceRectangle kHidden{0, 0, 0, 0};

TEST(MultiThicknessChipTest, LaysThePiecesOutAndExposesOnlyTheFacesAboveTheirNeighbours) {
    const MultiThicknessChip chip = steps();
    // Boxes and bounds list the three minima before the three maxima. The width 50 gives y = -25
    // to 25, and the top bound 2 comes from the thickest piece.
    EXPECT_EQ(chip.bounds, (std::array<double, 6>{-15, -25, 0, 15, 25, 2}));
    ASSERT_EQ(chip.pieces.size(), 3u);
    const ChipPiece& first = chip.pieces[0];
    const ChipPiece& middle = chip.pieces[1];
    const ChipPiece& last = chip.pieces[2];
    EXPECT_EQ(first.box, (std::array<double, 6>{-15, -25, 0, -5, 25, 1}));
    EXPECT_EQ(middle.box, (std::array<double, 6>{-5, -25, 0, 5, 25, 2}));
    EXPECT_EQ(middle.size, (std::array<double, 3>{10, 50, 2}));
    EXPECT_EQ(middle.length, 10.0);
    EXPECT_EQ(middle.thickness, 2.0);

    // The middle piece shows both side faces from z = 1 to 2; nothing lies between the outer
    // pieces and the middle one.
    EXPECT_EQ(middle.faces[MinusX], (FaceRectangle{-25, 1, 25, 2}));
    EXPECT_EQ(middle.faces[PlusX], (FaceRectangle{-25, 1, 25, 2}));
    EXPECT_EQ(first.faces[MinusX], (FaceRectangle{-25, 0, 25, 1}));
    // The middle piece is thicker, so it covers this face completely; only the taller side of a
    // junction has anything to show.
    EXPECT_EQ(first.faces[PlusX], kHidden);
    EXPECT_EQ(last.faces[MinusX], kHidden);
    EXPECT_EQ(last.faces[PlusX], (FaceRectangle{-25, 0, 25, 1}));
    EXPECT_EQ(middle.faces[PlusY], (FaceRectangle{-5, 0, 5, 2}));
    EXPECT_EQ(middle.faces[MinusY], (FaceRectangle{-5, 0, 5, 2}));
    EXPECT_EQ(middle.faces[PlusZ], (FaceRectangle{-5, -25, 5, 25}));
    EXPECT_EQ(middle.faces[MinusZ], (FaceRectangle{-5, -25, 5, 25}));

    // An index past the end only lays the chip out again.
    MultiThicknessChip changed = steps();
    changed.setPieceThickness(3, 9.0);
    EXPECT_EQ(changed.bounds, chip.bounds);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(changed.pieces[k].faces, chip.pieces[k].faces) << k;
    // Now the first piece is the taller one: its +x face shows from the neighbour's top at 2 up to
    // 3, and the middle piece's -x face, exposed until now, disappears.
    changed.setPieceThickness(0, 3.0);
    EXPECT_EQ(changed.bounds[5], 3.0);
    EXPECT_EQ(changed.pieces[0].faces[PlusX], (FaceRectangle{-25, 2, 25, 3}));
    EXPECT_EQ(changed.pieces[1].faces[MinusX], kHidden);

    // Width and position both lead to a new layout. x shifts by 1 to -14 and 16, y becomes 2 - 5 =
    // -3 to 2 + 5 = 7, and z runs from 3 to 3 + 3 = 6, the first piece still being 3 thick.
    changed.setWidth(10.0);
    changed.setPosition(1.0, 2.0, 3.0);
    EXPECT_EQ(changed.bounds, (std::array<double, 6>{-14, -3, 3, 16, 7, 6}));
    EXPECT_EQ(changed.pieces[2].box, (std::array<double, 6>{6, -3, 3, 16, 7, 4}));
    // Without pieces the box shrinks to the position in x and z, at 1 and 3, while y keeps the
    // width's span from -3 to 7.
    changed.clearPieces();
    EXPECT_TRUE(changed.pieces.empty());
    EXPECT_EQ(changed.bounds, (std::array<double, 6>{1, -3, 3, 1, 7, 3}));
}

// One ray with its expected outcome. A miss can leave out everything after hits, because the loop
// checks nothing but the untouched distance for it.
struct RayCase {
    const char* what = "";
    Vector3d origin{};
    Vector3d direction{};
    double limit = kInf;
    bool hits = false;
    double distance = 0.0;
    Vector3d position{};
    Vector3d normal{};
    Vector3d tangent{};
    // Offsets of the hit from the low corner of the exposed rectangle, whichever way the tangent
    // points. Entering the middle step at y = 3, z = 1.5 gives u = 3 + 25 = 28 and v = 1.5 - 1 =
    // 0.5, as that rectangle starts at z = 1.
    double u = 0.0;
    double v = 0.0;
};

TEST(MultiThicknessChipTest, EntersThroughTheNearestExposedFace) {
    const MultiThicknessChip chip = steps();
    // Distances are counted from the origin and turn negative when the start lies slightly behind
    // a face: 1e-6 behind still hits, 1e-4 behind no longer does. Along x at z = 1.5 the ray
    // passes over the first piece, which is 1 thick, and meets the middle one after 100 - 5 = 95.
    const RayCase cases[] = {
        {"straight down", {0, 0, 10}, {0, 0, -1}, kInf, true, 8, {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, 5, 25},
        {"limit is strict", {0, 0, 10}, {0, 0, -1}, 8.0, false},
        {"just inside the limit", {0, 0, 10}, {0, 0, -1}, 8.0 + 1e-9, true, 8, {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, 5, 25},
        {"1e-6 behind the face", {0, 0, 2 - 1e-6}, {0, 0, -1}, kInf, true, -1e-6, {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, 5,
         25},
        {"1e-4 behind the face", {0, 0, 2 - 1e-4}, {0, 0, -1}, kInf, false},
        {"along x onto the middle step", {-100, 3, 1.5}, {1, 0, 0}, kInf, true, 95, {-5, 3, 1.5}, {-1, 0, 0},
         {0, -1, 0}, 28, 0.5},
        {"along -x onto the last piece", {100, -5, 0.25}, {-1, 0, 0}, kInf, true, 85, {15, -5, 0.25}, {1, 0, 0},
         {0, 1, 0}, 20, 0.25},
        {"from +y", {2, 40, 1}, {0, -1, 0}, kInf, true, 15, {2, 25, 1}, {0, 1, 0}, {-1, 0, 0}, 7, 1},
        {"from -y", {-10, -30, 0.5}, {0, 1, 0}, kInf, true, 5, {-10, -25, 0.5}, {0, -1, 0}, {1, 0, 0}, 5, 0.5},
        {"from below", {10, 5, -4}, {0, 0, 1}, kInf, true, 4, {10, 5, 0}, {0, 0, -1}, {-1, 0, 0}, 5, 30},
        // Components below 1e-8 never meet the faces normal to them: grazing 1e-7 above the
        // middle step, the top face would otherwise be met at x = 0.
        {"grazing above the top", {-100, 0, 2 + 1e-7}, {1, 0, -1e-9}, kInf, false},
        {"past the chip", {0, 30, 10}, {0, 0, -1}, kInf, false},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceHit hit;
        // A value no case expects, so a write to the distance on a miss is noticed.
        double distance = -99;
        ASSERT_EQ(chip.intersect({c.origin, c.direction}, hit, c.limit, &distance), c.hits);
        if (!c.hits) {
            EXPECT_EQ(distance, -99) << "no distance without a hit";
            continue;
        }
        EXPECT_NEAR(distance, c.distance, 1e-12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(hit.position[i], c.position[i], 1e-12) << i;
            // Normals and tangents are axis vectors and can be compared exactly, unlike the
            // computed positions.
            EXPECT_EQ(hit.normal[i], c.normal[i]) << i;
            EXPECT_EQ(hit.tangent[i], c.tangent[i]) << i;
        }
        EXPECT_NEAR(hit.u, c.u, 1e-12);
        EXPECT_NEAR(hit.v, c.v, 1e-12);
    }
    // The distance is optional.
    SurfaceHit hit;
    EXPECT_TRUE(chip.intersect({{0, 0, 10}, {0, 0, -1}}, hit, kInf, nullptr));
}

TEST(MultiThicknessChipTest, HiddenFacesCatchNoRays) {
    // Raised to z = 3, the chip leaves the line y = z = 0 untouched; the first piece's hidden
    // +x face has the rectangle (0, 0, 0, 0), which must not count as a face at (0, 0).
    MultiThicknessChip chip = steps();
    chip.setPosition(0, 0, 3);
    SurfaceHit hit;
    // Travelling towards -x tests the first piece's hidden +x face; the opposite ray below does
    // the same for the last piece's hidden -x face.
    EXPECT_FALSE(chip.intersect({{100, 0, 0}, {-1, 0, 0}}, hit, kInf, nullptr));
    EXPECT_FALSE(chip.intersect({{-100, 0, 0}, {1, 0, 0}}, hit, kInf, nullptr));
}

TEST(MultiThicknessChipTest, LeavesEscapesAndTraverses) {
    const MultiThicknessChip chip = steps();
    SurfaceHit exit;
    double t = 0;
    // The start is inside the middle piece, 1 below its top. An exit reports the outward normal,
    // which here points along the ray rather than against it.
    ASSERT_TRUE(chip.intersectExit({{0, 0, 1}, {0, 0, 1}}, exit, &t));
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(exit.normal, (Vector3d{0, 0, 1}));
    EXPECT_EQ(exit.tangent, (Vector3d{1, 0, 0}));
    // Low in the middle piece, along +x: through the hidden junction to the last piece's end.
    ASSERT_TRUE(chip.intersectExit({{0, 0, 0.5}, {1, 0, 0}}, exit, &t));
    // The ray passes x = 5, where two pieces touch, without stopping: the distance is the full 15
    // to the end of the chip. Treating pieces as separate solids would give 5.
    EXPECT_EQ(t, 15.0);
    EXPECT_EQ(exit.normal, (Vector3d{1, 0, 0}));
    EXPECT_EQ(exit.tangent, (Vector3d{0, 1, 0}));
    EXPECT_EQ(exit.u, 25.0);
    EXPECT_EQ(exit.v, 0.5);
    EXPECT_FALSE(chip.intersectExit({{0, 0, 1}, {0, 0, 0}}, exit, &t)) << "no direction, no exit";

    // exitDistance is where the straight line to the target first leaves the chip; it is checked
    // even when the line does not escape.
    struct EscapeCase {
        const char* what;
        Vector3d start, target;
        bool escapes;
        double exitDistance;
    };
    // In the last case the line climbs 1 over 5 in x. It leaves the first piece at z = 1 after
    // 0.25 in x and 0.05 in z, a distance of sqrt(0.065), or 0.25 * sqrt(1.04). At x = -5 it has
    // reached z = 1.05, inside the middle piece's exposed -x face, which starts at z = 1.
    const EscapeCase escapes[] = {
        {"out of the middle step's side", {0, 0, 1.5}, {100, 0, 1.5}, true, 5},
        {"out of the top", {0, 0, 1}, {0, 0, 50}, true, 1},
        // Out through the first piece's top, then into the middle piece's -x face.
        {"into the next step", {-5.5, 0, 0.95}, {-0.5, 0, 1.95}, false, 0.25 * std::sqrt(1.04)},
    };
    for (const EscapeCase& c : escapes) {
        SCOPED_TRACE(c.what);
        double d = -1;
        EXPECT_EQ(chip.escapes(c.start, c.target, 1.5f, 1.0f, exit, &d), c.escapes);
        EXPECT_NEAR(d, c.exitDistance, 1e-12);
        // Light connections hand over the exit their own search found.
        SurfaceHit leaving, after;
        double known = -1, reported = -1;
        const Vector3d towards = utils::normalized3(
            {c.target[0] - c.start[0], c.target[1] - c.start[1], c.target[2] - c.start[2]});
        // escapesAfter relies on the exit it is given, so the search has to use the same start and
        // the normalized direction to the same target.
        ASSERT_TRUE(chip.intersectExit({c.start, towards}, leaving, &known));
        EXPECT_EQ(chip.escapesAfter(c.start, c.target, 1.5f, 1.0f, leaving, known, false, after, &reported), c.escapes);
        // Exact equality is intended: handing over a known exit must give the very result of the
        // full search, not one close to it. `exit` still holds what escapes() wrote above.
        EXPECT_EQ(reported, d);
        EXPECT_EQ(after.position, exit.position);
        EXPECT_EQ(after.normal, exit.normal);
    }
    EXPECT_FALSE(chip.escapes({0, 0, 10}, {0, 0, 20}, 1.5f, 1.0f, exit, nullptr)) << "starts outside, never leaves";

    SurfaceHit entry;
    Vector3d direction{};
    double entryDistance = 0;
    double exitDistance = 0;
    // Both distances count from the start point: in at z = 2 after 8, out through the bottom at z
    // = 0 after 10. The path within the chip is their difference, 2.
    ASSERT_TRUE(chip.traverse({0, 0, 10}, {0, 0, -10}, 1.0f, 1.5f, 1.0f, entry, exit, direction, &entryDistance,
                              &exitDistance));
    EXPECT_EQ(direction, (Vector3d{0, 0, -1}));
    EXPECT_EQ(entryDistance, 8.0);
    EXPECT_EQ(entry.normal, (Vector3d{0, 0, 1}));
    EXPECT_EQ(exitDistance, 10.0);
    EXPECT_EQ(exit.normal, (Vector3d{0, 0, -1}));
    // At y = 40 the line runs beside the chip, whose side ends at y = 25, so there is nothing to
    // traverse.
    EXPECT_FALSE(chip.traverse({0, 40, 10}, {0, 40, -10}, 1.0f, 1.5f, 1.0f, entry, exit, direction, nullptr, nullptr));
}

// An independent reference: the pieces as plain boxes, a ray marched through their union by
// the exact distance to the union (outside) or to its complement (inside), and the crossing
// refined by bisection.
class Staircase {
public:
    // Needs as many thicknesses as lengths. The row is centred on position[0] in x, while
    // position[2] is the bottom, not the middle. Each box starts at the x where the one before it
    // ends, which leaves no gap for a marched ray to fall into.
    Staircase(const std::vector<double>& lengths, const std::vector<double>& thicknesses, double width,
              const Vector3d& position) {
        double total = 0;
        for (double l : lengths) total += l;
        double x = position[0] - total / 2;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            boxes.push_back({x, position[1] - width / 2, position[2], x + lengths[k], position[1] + width / 2,
                             position[2] + thicknesses[k]});
            x += lengths[k];
        }
    }

    // The comparisons include the boundary, so a point exactly on the junction of two pieces
    // counts as inside and a ray crossing it sees no change.
    bool inside(const Vector3d& p) const {
        for (const auto& b : boxes)
            if (p[0] >= b[0] && p[0] <= b[3] && p[1] >= b[1] && p[1] <= b[4] && p[2] >= b[2] && p[2] <= b[5])
                return true;
        return false;
    }

    // Outside: the distance to the nearest box.
    double distanceToUnion(const Vector3d& p) const {
        double best = kInf;
        for (const auto& b : boxes) {
            double s = 0;
            for (int i = 0; i < 3; ++i) {
                // The gap along one axis, zero while p lies between the two faces. For a box from
                // -5 to 5 and p = -8 the three terms are 3, 0 and -13, giving 3.
                const double d = std::max({b[i] - p[i], 0.0, p[i] - b[3 + i]});
                s += d * d;
            }
            best = std::min(best, std::sqrt(s));
        }
        return best;
    }

    // Inside: the distance to the outside, made of the slabs beyond the ends, the sides and the
    // bottom, and the space above each piece.
    double distanceToOutside(const Vector3d& p) const {
        // Needs at least one box. The first and last box stand for the two ends of the row, and y
        // and the bottom are the same for all boxes.
        const auto& f = boxes.front();
        double best = std::min({p[1] - f[1], f[4] - p[1], p[2] - f[2], p[0] - f[0], boxes.back()[3] - p[0]});
        for (const auto& b : boxes) {
            // The space above a piece is a region bounded by its x range and its top, so the
            // nearest point may be straight up, sideways or at the corner. In the steps() chip,
            // (-4, 0, 1.5) is 1 from the space above the first piece (dx = 1, dz = 0) and 0.5 from
            // its own top, so 0.5 wins.
            const double dx = std::max({b[0] - p[0], 0.0, p[0] - b[3]});
            const double dz = std::max(b[5] - p[2], 0.0);
            best = std::min(best, std::sqrt(dx * dx + dz * dz));
        }
        return best;
    }

    // The first distance along the ray where being inside changes, or none within `far`.
    std::optional<double> march(const Ray& ray, double far) const {
        auto at = [&](double t) {
            return Vector3d{ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1],
                            ray.origin[2] + t * ray.direction[2]};
        };
        // Where the ray starts decides both which distance drives the steps and which change ends
        // the march, so the one loop finds entries and exits.
        const bool startInside = inside(ray.origin);
        // The last distance known to be on the starting side. Steps are lengths in space added to
        // t, so the direction must be a unit vector; a longer one could carry a step across a thin
        // part.
        double before = 0;
        double t = 0;
        for (int step = 0; step < 10000000; ++step) {
            const Vector3d p = at(t);
            if (inside(p) != startInside) {
                // The crossing lies between these two: lo stays on the starting side and hi on the
                // other through every halving.
                double lo = before, hi = t;
                for (int i = 0; i < 200 && lo < hi; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    // Once the midpoint rounds to one of the ends, the bracket can shrink no
                    // further in double precision.
                    if (mid <= lo || mid >= hi) break;
                    (inside(at(mid)) == startInside ? lo : hi) = mid;
                }
                return 0.5 * (lo + hi);
            }
            // Tested after the crossing check, so a crossing found by the step that overshoots
            // `far` is still returned.
            if (t > far) return std::nullopt;
            before = t;
            // Never a step so short that grazing rays stall; what a step of 1e-7 can skip is
            // far thinner than any random ray meets.
            t += std::max(startInside ? distanceToOutside(p) : distanceToUnion(p), 1e-7);
        }
        // Running out of steps is reported as a test failure, since the empty result alone would
        // pass for a miss.
        ADD_FAILURE() << "march did not finish";
        return std::nullopt;
    }

    // The outward normal at a boundary point, or none at an edge.
    std::optional<Vector3d> normalAt(const Vector3d& q) const {
        // Probes 1e-7 to both sides along each axis; a face shows as a change between inside and
        // outside along exactly one of them.
        std::optional<Vector3d> normal;
        for (int a = 0; a < 3; ++a) {
            Vector3d minus = q, plus = q;
            minus[a] -= 1e-7;
            plus[a] += 1e-7;
            const bool in = inside(minus), out = inside(plus);
            if (in == out) continue;
            // A second axis that changes means an outer edge, where no single normal is right. If
            // no axis changes, the result is empty as well.
            if (normal) return std::nullopt;
            Vector3d n{0, 0, 0};
            // Material on the lower side means the outside is towards larger coordinates, so the
            // normal points that way.
            n[a] = in ? 1.0 : -1.0;
            normal = n;
        }
        return normal;
    }

    // Kept in order of rising x, which distanceToOutside needs for its two ends. The random test
    // also draws points from these boxes.
    std::vector<std::array<double, 6>> boxes;
};

TEST(MultiThicknessChipTest, AgreesWithAMarchedReferenceOnRandomStaircases) {
    // A fixed seed keeps failures repeatable. The standard leaves the algorithm of
    // uniform_real_distribution to the library, so the samples can differ between platforms, and
    // most totals at the end are loose bounds.
    std::mt19937_64 random(20261217);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    int entries = 0, exits = 0, misses = 0, edges = 0, held = 0;
    for (int chipIndex = 0; chipIndex < 25; ++chipIndex) {
        const int count = 1 + static_cast<int>(random() % 5);
        std::vector<double> lengths, thicknesses;
        for (int k = 0; k < count; ++k) {
            lengths.push_back(uniform(1.0, 10.0));
            thicknesses.push_back(uniform(0.3, 3.0));
        }
        const double width = uniform(3.0, 30.0);
        const Vector3d position{uniform(-5, 5), uniform(-5, 5), uniform(-2, 2)};
        MultiThicknessChip chip(width);
        // The chip takes thickness before length, whereas the Staircase constructor takes the
        // lengths first; swapping them here would compare two different shapes.
        for (int k = 0; k < count; ++k) chip.addPiece(thicknesses[k], lengths[k]);
        chip.setPosition(position[0], position[1], position[2]);
        const Staircase reference(lengths, thicknesses, width, position);

        auto pointIn = [&](const std::array<double, 6>& b, double margin) {
            return Vector3d{uniform(b[0] + margin, b[3] - margin), uniform(b[1] + margin, b[4] - margin),
                            uniform(b[2] + margin, b[5] - margin)};
        };
        // Draws from a cube and keeps points within the unit ball, which makes all directions
        // equally likely. Dropping lengths up to 0.1 avoids dividing by a tiny number.
        auto randomDirection = [&] {
            for (;;) {
                const Vector3d d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                const double l = test_support::length(d);
                if (l > 0.1 && l <= 1.0) return Vector3d{d[0] / l, d[1] / l, d[2] / l};
            }
        };
        // ASSERT_EQ returns from this lambda alone, so after a mismatch the loops go on with the
        // next ray. It also requires the lambda to return nothing.
        auto compare = [&](const Ray& ray, bool hit, double t, const SurfaceHit& surface, bool leaving) {
            // Chips are at most 50 by 30 by 3 and rays start within 10 of their bounds, so a
            // crossing lies far nearer than 500 and an empty result means a true miss.
            const std::optional<double> expected = reference.march(ray, 500.0);
            ASSERT_EQ(hit, expected.has_value()) << (leaving ? "exit" : "entry") << " chip " << chipIndex;
            if (!hit) {
                ++misses;
                return;
            }
            EXPECT_NEAR(t, *expected, 1e-9) << (leaving ? "exit" : "entry") << " chip " << chipIndex;
            const std::optional<Vector3d> normal = reference.normalAt(surface.position);
            // Close to an edge, rounding may decide which face is reported, so only the distance
            // is compared there and the ray is counted.
            if (!normal) {
                ++edges;
                return;
            }
            EXPECT_EQ(surface.normal, *normal) << (leaving ? "exit" : "entry") << " chip " << chipIndex;
        };

        for (int r = 0; r < 80; ++r) {
            const auto& b = chip.bounds;
            Vector3d origin;
            // Keeps the start clearly outside. intersect also accepts faces slightly behind the
            // origin, as the 1e-6 case above shows, which the march would not reproduce.
            do {
                origin = {uniform(b[0] - 10, b[3] + 10), uniform(b[1] - 10, b[4] + 10), uniform(b[2] - 10, b[5] + 10)};
            } while (reference.inside(origin) || reference.distanceToUnion(origin) < 0.01);
            Vector3d direction;
            // One ray in four goes anywhere and may miss; the others aim at a point within a piece
            // and have to hit. That makes 1500 aimed rays out of 2000.
            if (r % 4 == 0) {
                direction = randomDirection();
            } else {
                const Vector3d aim = pointIn(reference.boxes[random() % reference.boxes.size()], 0.0);
                direction = unit(aim[0] - origin[0], aim[1] - origin[1], aim[2] - origin[2]);
            }
            SurfaceHit hit;
            double t = 0;
            const bool found = chip.intersect({origin, direction}, hit, kInf, &t);
            compare({origin, direction}, found, t, hit, false);
            entries += found;
        }
        for (int r = 0; r < 80; ++r) {
            Vector3d origin;
            // Ends because each piece is at least 0.3 thick, 1 long and 3 wide, so its centre is
            // 0.15 or more from the outside.
            do {
                origin = pointIn(reference.boxes[random() % reference.boxes.size()], 0.0);
            } while (reference.distanceToOutside(origin) < 0.01);
            const Vector3d direction = randomDirection();
            SurfaceHit hit;
            double t = 0;
            const bool found = chip.intersectExit({origin, direction}, hit, &t);
            ASSERT_TRUE(found) << "every ray from inside leaves";
            compare({origin, direction}, found, t, hit, true);
            ++exits;
            // Flights ask for the exit only beyond what the chip holds: a held segment ends
            // before it.
            const double length = uniform(0.0, 1.5 * t);
            const Vector3d end{origin[0] + length * direction[0], origin[1] + length * direction[1],
                               origin[2] + length * direction[2]};
            // Tested in one direction only: a held segment must end before the exit, but refusing
            // a shorter one is no error.
            if (chip.holdsSegment(origin, end)) {
                ++held;
                EXPECT_LT(length, t) << "chip " << chipIndex;
            }
        }
    }
    // The sample is meant to hit mostly and to meet faces, not edges.
    EXPECT_GT(entries, 1000);
    // 25 chips with 80 rays each; every ray from inside must have left.
    EXPECT_EQ(exits, 2000);
    // Guards the one-sided check above, which a holdsSegment that always said no would pass.
    EXPECT_GT(held, 500);
    EXPECT_GT(misses, 50);
    EXPECT_LT(edges, 10);
}

}  // namespace
}  // namespace KORVELT::translucency

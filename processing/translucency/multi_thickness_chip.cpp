#include "processing/translucency/multi_thickness_chip.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KORVELT::translucency {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Direction components closer to 0 than this never meet a face normal to their axis.
constexpr double kParallel = 1e-8;
// A face this little behind the origin still counts, so that a ray started on a face finds it.
constexpr double kBehind = -1e-5;
// How far past an exit `escapes` restarts, beyond the tolerance above.
constexpr double kPastExit = 2e-5;

// How far inside its piece the end of a segment must lie for holdsSegment, and how far outside
// its start may (a start on a face, rounded): far above the rounding of coordinates of some ten
// millimetres, far below anything a path resolves.
constexpr double kInsideMargin = 1e-9;
constexpr double kOnFace = 1e-12;

constexpr Vector3d kTangents[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};

// The coordinates (u, v) of the faces normal to each axis.
constexpr int kFaceAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};

struct FaceHit {
    double t = kInfinity;
    int face = -1;
    double u = 0.0;
    double v = 0.0;
};

bool hidden(const FaceRectangle& r) { return r[0] == 0.0 && r[1] == 0.0 && r[2] == 0.0 && r[3] == 0.0; }

// The faces a ray can meet, the same for every piece: per axis that the ray does not run along,
// the side that looks against it (entering) or along it (leaving), with 1 / the direction's
// component, one division per axis for all faces of all pieces.
struct FacingSides {
    bool meets[3] = {};
    int face[3] = {};
    // Index of the side's plane in a piece's box.
    int plane[3] = {};
    double inverse[3] = {};
};

FacingSides facingSides(const Ray& ray, bool leaving) {
    FacingSides sides;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = ray.direction[axis];
        bool plusSide;
        if (d < -kParallel) plusSide = !leaving;
        else if (d > kParallel) plusSide = leaving;
        else continue;
        sides.meets[axis] = true;
        sides.face[axis] = 2 * axis + (plusSide ? 0 : 1);
        sides.plane[axis] = plusSide ? 3 + axis : axis;
        sides.inverse[axis] = 1.0 / d;
    }
    return sides;
}

// The piece's face of that axis when the ray meets it in front and nearer than `best`. One
// function per axis, so that the face's coordinates are known where it is compiled.
template <int axis>
bool meetsFace(const ChipPiece& piece, const Ray& ray, const FacingSides& sides, FaceHit& best) {
    if (!sides.meets[axis]) return false;
    const double t = (piece.box[static_cast<std::size_t>(sides.plane[axis])] - ray.origin[axis]) * sides.inverse[axis];
    if (!(t > kBehind) || !(t < best.t)) return false;
    constexpr int a = kFaceAxes[axis][0];
    constexpr int b = kFaceAxes[axis][1];
    const double u = ray.origin[a] + t * ray.direction[a];
    const double v = ray.origin[b] + t * ray.direction[b];
    const FaceRectangle& rect = piece.faces[static_cast<std::size_t>(sides.face[axis])];
    if (u < rect[0] || u > rect[2] || v < rect[1] || v > rect[3]) return false;
    // A hidden face's zero rectangle would otherwise catch rays through (0, 0).
    if (hidden(rect)) return false;
    best = {t, sides.face[axis], u - rect[0], v - rect[1]};
    return true;
}

// The nearest face in front of the ray and nearer than `limit`, pieces in order and in each x
// faces first, then y, then z, a later one only when strictly nearer; with `anyFace` the first
// one found.
FaceHit nearestFaceHit(const std::vector<ChipPiece>& pieces, const Ray& ray, bool leaving, double limit,
                       bool anyFace) {
    const FacingSides sides = facingSides(ray, leaving);
    FaceHit best;
    best.t = limit;
    for (const ChipPiece& piece : pieces) {
        if (meetsFace<0>(piece, ray, sides, best) && anyFace) return best;
        if (meetsFace<1>(piece, ray, sides, best) && anyFace) return best;
        if (meetsFace<2>(piece, ray, sides, best) && anyFace) return best;
    }
    return best;
}

bool nearestFace(const std::vector<ChipPiece>& pieces, const Ray& ray, bool leaving, double limit, SurfaceHit& hit,
                 double* distance) {
    const FaceHit best = nearestFaceHit(pieces, ray, leaving, limit, false);
    if (best.face < 0) return false;
    if (distance != nullptr) *distance = best.t;
    for (int i = 0; i < 3; ++i) hit.position[i] = ray.origin[i] + best.t * ray.direction[i];
    const int axis = best.face / 2;
    hit.normal = {0.0, 0.0, 0.0};
    hit.normal[axis] = best.face % 2 == 0 ? 1.0 : -1.0;
    hit.tangent = kTangents[best.face];
    hit.u = best.u;
    hit.v = best.v;
    return true;
}

Vector3d directionTowards(const Vector3d& start, const Vector3d& target) {
    return utils::normalized3({target[0] - start[0], target[1] - start[1], target[2] - start[2]});
}

// Whether the straight path from start along direction, which leaves the chip at
// leavingDistance, stays out: no face lets it in again, whichever would be nearest.
bool staysOut(const std::vector<ChipPiece>& pieces, const Vector3d& start, const Vector3d& direction,
              double leavingDistance) {
    const double s = leavingDistance + kPastExit;
    const Ray beyond{{start[0] + s * direction[0], start[1] + s * direction[1], start[2] + s * direction[2]},
                     direction};
    return nearestFaceHit(pieces, beyond, false, kInfinity, true).face < 0;
}

}  // namespace

MultiThicknessChip::MultiThicknessChip(double width_) : width(width_) {}

void MultiThicknessChip::update() {
    double length = 0.0;
    double thickness = 0.0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        length += pieces[k].length;
        thickness = k == 0 ? pieces[k].thickness : std::max(thickness, pieces[k].thickness);
    }
    const double x0 = position[0] - length / 2;
    const double y0 = position[1] - width / 2;
    const double y1 = position[1] + width / 2;
    const double z0 = position[2];
    bounds = {x0, y0, z0, position[0] + length / 2, y1, z0 + thickness};

    double start = x0;
    for (ChipPiece& p : pieces) {
        p.box = {start, y0, z0, start + p.length, y1, z0 + p.thickness};
        start += p.length;
        for (int i = 0; i < 3; ++i) p.size[i] = p.box[3 + i] - p.box[i];
        const auto& [minX, minY, minZ, maxX, maxY, maxZ] = p.box;
        p.faces[PlusY] = p.faces[MinusY] = {minX, minZ, maxX, maxZ};
        p.faces[PlusZ] = p.faces[MinusZ] = {minX, minY, maxX, maxY};
    }
    // A side face shows only where it rises above its neighbour.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        ChipPiece& p = pieces[k];
        const double minY = p.box[1], minZ = p.box[2], maxY = p.box[4], maxZ = p.box[5];
        if (k == 0) p.faces[MinusX] = {minY, minZ, maxY, maxZ};
        else if (maxZ > pieces[k - 1].box[5]) p.faces[MinusX] = {minY, pieces[k - 1].box[5], maxY, maxZ};
        else p.faces[MinusX] = {0.0, 0.0, 0.0, 0.0};
        if (k + 1 == pieces.size()) p.faces[PlusX] = {minY, minZ, maxY, maxZ};
        else if (maxZ > pieces[k + 1].box[5]) p.faces[PlusX] = {minY, pieces[k + 1].box[5], maxY, maxZ};
        else p.faces[PlusX] = {0.0, 0.0, 0.0, 0.0};
    }
}

void MultiThicknessChip::addPiece(double thickness, double length) {
    ChipPiece piece;
    piece.length = length;
    piece.thickness = thickness;
    constexpr double big = std::numeric_limits<double>::max();
    piece.box = {big, big, big, -big, -big, -big};
    pieces.push_back(piece);
    update();
}

void MultiThicknessChip::setPieceThickness(std::uint64_t index, double thickness) {
    if (index < pieces.size()) pieces[index].thickness = thickness;
    update();
}

void MultiThicknessChip::setWidth(double width_) {
    width = width_;
    update();
}

void MultiThicknessChip::setPosition(double x, double y, double z) {
    position = {x, y, z};
    update();
}

void MultiThicknessChip::clearPieces() {
    pieces.clear();
    update();
}

bool MultiThicknessChip::intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const {
    return nearestFace(pieces, ray, false, maxDistance, hit, distance);
}

bool MultiThicknessChip::intersectExit(const Ray& ray, SurfaceHit& hit, double* distance) const {
    return nearestFace(pieces, ray, true, kInfinity, hit, distance);
}

bool MultiThicknessChip::holdsSegment(const Vector3d& from, const Vector3d& to) const {
    for (const ChipPiece& piece : pieces) {
        const auto& box = piece.box;
        bool inside = true;
        for (int a = 0; a < 3 && inside; ++a)
            inside = to[a] > box[a] + kInsideMargin && to[a] < box[3 + a] - kInsideMargin;
        if (!inside) continue;
        // The pieces do not overlap: no other one holds `to`.
        for (int a = 0; a < 3; ++a)
            if (!(from[a] >= box[a] - kOnFace && from[a] <= box[3 + a] + kOnFace)) return false;
        return true;
    }
    return false;
}

bool MultiThicknessChip::escapes(const Vector3d& start, const Vector3d& target, float, float, SurfaceHit& exit,
                                 double* exitDistance) const {
    const Vector3d direction = directionTowards(start, target);
    double t = 0.0;
    if (!intersectExit({start, direction}, exit, &t)) return false;
    if (exitDistance != nullptr) *exitDistance = t;
    return staysOut(pieces, start, direction, t);
}

bool MultiThicknessChip::escapesAfter(const Vector3d& start, const Vector3d& target, float, float,
                                      const SurfaceHit& leaving, double leavingDistance, bool clearBeyond,
                                      SurfaceHit& exit, double* exitDistance) const {
    exit = leaving;
    if (exitDistance != nullptr) *exitDistance = leavingDistance;
    return clearBeyond || staysOut(pieces, start, directionTowards(start, target), leavingDistance);
}

bool MultiThicknessChip::traverse(const Vector3d& start, const Vector3d& target, float, float, float,
                                  SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction, double* entryDistance,
                                  double* exitDistance) const {
    direction = directionTowards(start, target);
    return intersect({start, direction}, entry, kInfinity, entryDistance) &&
           intersectExit({start, direction}, exit, exitDistance);
}

}  // namespace KORVELT::translucency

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

// The face of `axis` on the given side, when it lies in front of the ray and nearer than `best`;
// `inverse` holds 1 / the ray's direction, shared by all faces of all pieces.
void testFace(const ChipPiece& piece, const Ray& ray, const Vector3d& inverse, int axis, bool plusSide,
              FaceHit& best) {
    const int face = 2 * axis + (plusSide ? 0 : 1);
    const FaceRectangle& rect = piece.faces[face];
    // A hidden face's zero rectangle would otherwise catch rays through (0, 0).
    if (hidden(rect)) return;
    const double plane = plusSide ? piece.box[3 + axis] : piece.box[axis];
    const double t = (plane - ray.origin[axis]) * inverse[axis];
    if (!(t > kBehind) || !(t < best.t)) return;
    const int a = kFaceAxes[axis][0];
    const int b = kFaceAxes[axis][1];
    const double u = ray.origin[a] + t * ray.direction[a];
    const double v = ray.origin[b] + t * ray.direction[b];
    if (u < rect[0] || u > rect[2] || v < rect[1] || v > rect[3]) return;
    best = {t, face, u - rect[0], v - rect[1]};
}

// Entering through the faces that look against the ray, or leaving through those that look
// along it; x faces first, then y, then z, a later axis only when strictly nearer.
FaceHit testPiece(const ChipPiece& piece, const Ray& ray, const Vector3d& inverse, bool leaving) {
    FaceHit best;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = ray.direction[axis];
        if (d < -kParallel) testFace(piece, ray, inverse, axis, !leaving, best);
        else if (d > kParallel) testFace(piece, ray, inverse, axis, leaving, best);
    }
    return best;
}

bool nearestFace(const std::vector<ChipPiece>& pieces, const Ray& ray, bool leaving, double limit, SurfaceHit& hit,
                 double* distance) {
    // One division per axis for every face of every piece: the divisions' latency made most
    // of a ray test.
    Vector3d inverse{};
    for (int axis = 0; axis < 3; ++axis)
        if (std::abs(ray.direction[axis]) > kParallel) inverse[axis] = 1.0 / ray.direction[axis];
    FaceHit best;
    best.t = limit;
    for (const ChipPiece& piece : pieces) {
        const FaceHit h = testPiece(piece, ray, inverse, leaving);
        if (h.face >= 0 && h.t > kBehind && h.t < best.t) best = h;
    }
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

bool MultiThicknessChip::escapes(const Vector3d& start, const Vector3d& target, float, float, SurfaceHit& exit,
                                 double* exitDistance) const {
    const Vector3d direction = directionTowards(start, target);
    double t = 0.0;
    if (!intersectExit({start, direction}, exit, &t)) return false;
    if (exitDistance != nullptr) *exitDistance = t;
    const double s = t + kPastExit;
    const Ray beyond{{start[0] + s * direction[0], start[1] + s * direction[1], start[2] + s * direction[2]},
                     direction};
    SurfaceHit again;
    return !intersect(beyond, again, kInfinity, nullptr);
}

bool MultiThicknessChip::traverse(const Vector3d& start, const Vector3d& target, float, float, float,
                                  SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction, double* entryDistance,
                                  double* exitDistance) const {
    direction = directionTowards(start, target);
    return intersect({start, direction}, entry, kInfinity, entryDistance) &&
           intersectExit({start, direction}, exit, exitDistance);
}

}  // namespace KORVELT::translucency

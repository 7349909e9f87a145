// The measured sample as the simulator sees it: rectangular pieces of different thickness laid
// side by side along +x, like a staircase seen from the side, all of one width along y and
// standing on z = the chip's position. Lengths are millimetres.
//
// The ray tests only read the chip, so many threads may trace against it at once; the changing
// operations must not run while anyone traces.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/translucency/geometry.h"

namespace KORVELT::translucency {

// (lower u, lower v, upper u, upper v) of a face: faces normal to x use (y, z), faces normal to
// y use (x, z), faces normal to z use (x, y). A face hidden by a neighbour is all zero.
using FaceRectangle = std::array<double, 4>;

enum ChipFace : int { PlusX, MinusX, PlusY, MinusY, PlusZ, MinusZ };

struct ChipPiece {
    double length = 0.0;     // along x
    double thickness = 0.0;  // along z
    // Minimum x, y, z then maximum x, y, z.
    std::array<double, 6> box{};
    std::array<double, 3> size{};
    // In the order of ChipFace.
    std::array<FaceRectangle, 6> faces{};
};

static_assert(sizeof(ChipPiece) == 35 * sizeof(double));

class MultiThicknessChip : public Geometry {
public:
    explicit MultiThicknessChip(double width);

    bool intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const override;
    bool intersectExit(const Ray& ray, SurfaceHit& hit, double* distance) const override;
    // Both ends in one piece, `to` a little away from its faces: a piece is convex, and a ray
    // inside it meets no face of the chip before it leaves the piece.
    bool holdsSegment(const Vector3d& from, const Vector3d& to) const override;
    // The refractive indices and the passed-through value are the scene object's business.
    bool escapes(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside, SurfaceHit& exit,
                 double* exitDistance) const override;
    // With `clearBeyond` no further test: the escape test looks for faces 2e-5 past the exit,
    // a part of what intersect from the exit point met.
    bool escapesAfter(const Vector3d& start, const Vector3d& target, float iorInside, float iorOutside,
                      const SurfaceHit& leaving, double leavingDistance, bool clearBeyond, SurfaceHit& exit,
                      double* exitDistance) const override;
    bool traverse(const Vector3d& start, const Vector3d& target, float iorBefore, float iorInside, float iorOutside,
                  SurfaceHit& entry, SurfaceHit& exit, Vector3d& direction, double* entryDistance,
                  double* exitDistance) const override;
    // Lays the pieces out again: boxes, sizes, exposed faces and the chip's bounds.
    virtual void update();

    void addPiece(double thickness, double length);
    // An index past the end changes no piece but still lays the chip out again.
    void setPieceThickness(std::uint64_t index, double thickness);
    void setWidth(double width);
    void setPosition(double x, double y, double z);
    void clearPieces();

    double width;
    std::vector<ChipPiece> pieces;
    // Minimum x, y, z then maximum x, y, z.
    std::array<double, 6> bounds{};
    // The centre of the chip's footprint in x and y, and its base in z.
    std::array<double, 3> position{};
};

}  // namespace KORVELT::translucency

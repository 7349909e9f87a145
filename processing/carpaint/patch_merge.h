// Quilting lays square patches on a grid of overlapping cells. These pieces hide the overlaps:
// views of texture rectangles, placed patches, the minimum-error seams through the overlaps of a
// new patch with its upper and left neighbours (dynamic programming over the per-pixel colour
// distance), and the paste that writes the new patch on its side of those seams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace ov {
template <class T>
class Image;
}
namespace KORVELT::utils {
template <class T>
class Texture;
}

namespace KORVELT::fitting::carpaint::texsynth {

// An integer rectangle as origin and inclusive extent (width - 1, height - 1).
struct ClosedRect {
    // std::invalid_argument "set cardinality of closed interval must not be less than 1" for a
    // width or height below 1.
    ClosedRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    std::int32_t x;
    std::int32_t y;
    std::int32_t ex;
    std::int32_t ey;
};

// A rectangle of a texture with the seams cut through it. Every pixel read through a view takes
// its coordinates modulo the texture's size, with or without wrap; without wrap the origin is
// moved so that the rectangle lies inside the texture. Copies share the texture.
struct PatchView {
    PatchView(std::shared_ptr<utils::Texture<float>> texture, const ClosedRect& rect, bool wrap);

    std::int32_t width() const { return ex + 1; }
    std::int32_t height() const { return ey + 1; }
    // The pixel (x, y) of the texture, both taken modulo its size.
    const float* pixel(std::int64_t px, std::int64_t py) const;

    std::int32_t x;
    std::int32_t y;
    std::int32_t ex;
    std::int32_t ey;
    std::shared_ptr<utils::Texture<float>> texture;
    std::vector<int> leftSeam;    // per view row: the seam column in the left overlap
    std::vector<int> topSeam;     // per view column: the seam row in the top overlap
    std::vector<int> rightSeam;   // per row, counted from the right edge (of a left neighbour)
    std::vector<int> bottomSeam;  // per column, counted from the bottom edge (of an upper neighbour)
    bool wrap;
};

// A patch at its nominal grid position, which stays the grid position when the view was moved
// inside its texture.
struct PlacedPatch {
    std::int32_t x;
    std::int32_t y;
    PatchView view;
};

class PatchMergeI {
public:
    // n scratch slots, one per concurrent caller.
    virtual void setScratchCount(std::size_t n) = 0;
    // Cuts the new patch's seams against the neighbour above and the one to the left (others are
    // ignored), writes the seam vectors of both views and sets cost to the sum of the seams'
    // costs.
    virtual bool computeSeams(PlacedPatch& newPatch, std::list<PlacedPatch>& neighbours, float& cost,
                              int scratchIndex) = 0;

protected:
    ~PatchMergeI() = default;
};

class PatchMergeMinCut : public PatchMergeI {
public:
    void setScratchCount(std::size_t n) override;
    bool computeSeams(PlacedPatch& newPatch, std::list<PlacedPatch>& neighbours, float& cost,
                      int scratchIndex) override;

    // The seam through `overlap` rows shared by the bottom of the neighbour and the top of the
    // new view; 0 and no seam for no overlap.
    float cutTopSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex);
    // The same through `overlap` columns at the neighbour's right and the new view's left.
    float cutLeftSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex);

private:
    float cutOverlapSeam(PatchView& neighbour, PatchView& view, int overlap, int scratchIndex, bool top);

    // Buffers survive from cell to cell and only grow, so a whole quilt allocates once.
    struct Buffers {
        std::unique_ptr<float[]> cost;
        std::unique_ptr<int[]> step;
        std::size_t capacity = 0;
        void reserve(std::size_t cells);
    };
    struct Scratch {
        Buffers top;
        Buffers left;
    };
    std::vector<Scratch> scratch;
};

// Writes the view into the target with the nominal top-left corner (x, y): pixels beyond the
// target are dropped; inside the overlap, pixels before a seam keep the target, pixels on and
// after it take the patch (both seams must agree in the corner). With featherWidth > 0 pixels near
// a single seam blend. The provenance maps are optional (null when not wanted).
void pastePatch(const std::shared_ptr<utils::Texture<float>>& target, std::int32_t x, std::int32_t y, int overlap,
                float featherWidth, const PatchView& view, const ov::Image<float>* provenanceSource,
                ov::Image<float>* provenanceMap);

}  // namespace KORVELT::fitting::carpaint::texsynth

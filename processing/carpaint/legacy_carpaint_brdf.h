// The BRDF of the first-generation car paint: the parameter text of the legacy chunk file with
// its lobes and colour table (a regular angular grid or two hemisphere direction lists), the
// lookups the lists need, and the colour of the coated lobes for a pair of directions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "processing/utils/hemisphere_lerp_lut.h"
#include "processing/utils/texture.h"

namespace KORVELT::carpaint {

struct CarPaintData;
using Vec3f = std::array<float, 3>;

class CarPaintBRDF {
public:
    bool isGrid = true;
    std::int32_t channels = 0;
    std::int32_t numThetaH = 0;
    std::int32_t numThetaD = 0;
    std::int32_t numPhiD = 0;
    std::int32_t strideThetaH = 0;  // numThetaD * numPhiD
    std::vector<Vec3f> directionsA;
    std::vector<Vec3f> directionsB;
    // Grid: [theta h][theta d][phi d][channel]; lists: [direction a][direction b][channel].
    std::vector<float> colors;
    utils::HemisphereLerpLUT lookupA;
    utils::HemisphereLerpLUT lookupB;

    void clear();

    // Fills the lobe fields of `lobes` and the tables; std::runtime_error on any fault of the
    // text, which never reads past its end. The records are left partly filled.
    static void parse(const std::string& text, CarPaintData& lobes, CarPaintBRDF& tables);

    // Hemisphere lists: both lookups over the projected directions. Grids need none.
    void buildLookups();

    // `channels` values: the table's colour times the coated lobe value times `scale`. A table
    // that holds no colours gives zeros.
    static void evalColor(float* values, float scale, const CarPaintData& lobes, const CarPaintBRDF& tables,
                          const Vec3f& a, const Vec3f& b);

    // numThetaH x numThetaD x numPhiD texels of `channels` halves (rows reversed with `flip`).
    static void createColorTexture(const CarPaintBRDF& tables, utils::Texture<Imath::half>& texture, bool flip);

    // (T1 P1) columns by (T2 P2) rows, one channel: the coated lobe value over the two grids.
    static void createLobeMatrix(const CarPaintData& lobes, utils::Texture<float>& matrix, std::int32_t t1,
                                 std::int32_t p1, std::int32_t t2, std::int32_t p2, bool halfVector);
};

// The lobe value for two directions inside the binder.
float evalBinderLobes(const CarPaintData& lobes, const Vec3f& u, const Vec3f& v);
// The lobe value for two directions in air, refracted into the binder, with the reflectances
// of the two refractions.
float evalCoatedLobes(const CarPaintData& lobes, const Vec3f& a, const Vec3f& b, float& ra, float& rb);

}  // namespace KORVELT::carpaint

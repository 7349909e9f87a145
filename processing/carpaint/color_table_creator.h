// The DodAzuze2 colour table from the few colours a multi-angle instrument measures: each
// sample becomes a point (θF, θI) inside the clear coat with a unit-mean colour, and the table
// over θF x θI is filled from their Delaunay triangulation inside, and outside it along three
// boundary polylines (low θF, low θI, high θI) or from a single corner sample.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/debug_output.h"

namespace KORVELT::utils {
template <class T>
class Texture;
}

namespace KORVELT::fitting::carpaint::v2 {

class CPA2ColorTableCreator : public CarPaintProcessingBase {
public:
    struct InputSample {
        cpa2::Vec3 light;
        cpa2::Vec3 view;
        float weight;
        const float* colors;  // channelCount values
    };

    struct ColorTableSample {
        cpa2::Vec3 light;  // inside the coat when it refracts
        cpa2::Vec3 view;
        float thetaF;
        float thetaI;
        float weight;
        float* color;  // into `colors`
    };

    // Replaces the samples: directions refracted into a coat of index ior (view first, the light
    // only when the view could be refracted), angles, and colours divided by their channel mean.
    // A colour whose mean is 0 or not finite becomes the neutral 1.0 in every channel.
    void setSamples(float ior, bool nonRefractive, const InputSample* input, std::uint64_t count,
                    const cpa2::ColorSpecPtr& spec);

    // Resizes the table to width x height x 1 x channelCount and fills it; columns run with θF,
    // rows with θI, both from 0 to π/2 (exclusive).
    virtual void createColorTable(std::uint64_t width, std::uint64_t height, utils::Texture<float>& table,
                                  utils::ProgressListener* progress) = 0;

    std::uint64_t channelCount = 0;
    std::vector<ColorTableSample> samples;
    std::vector<float> colors;
    cpa2::ColorSpecPtr colorSpec;

protected:
    // Creators are destroyed through their own type.
    ~CPA2ColorTableCreator() = default;
};

class CPA2ColorTableCreatorSparseDelaunay : public CPA2ColorTableCreator {
public:
    using Triangle = std::array<std::uint32_t, 3>;  // sample indices
    using Edge = std::array<std::uint32_t, 2>;

    struct BoundaryTriangle {
        std::uint32_t triangle;  // index into the triangle list
        std::vector<Edge> edges;
    };

    struct Polyline {
        std::vector<std::uint32_t> samples;
        float minThetaF = -1.0f;
        float minThetaI = -1.0f;
        float maxThetaF = -1.0f;
        float maxThetaI = -1.0f;
    };

    struct HullStructure {
        Polyline lowThetaF;
        Polyline lowThetaI;
        Polyline highThetaI;
        std::uint32_t maxThetaFSample = 0;
        std::uint32_t lowFLowICorner = 0;
        std::uint32_t lowFHighICorner = 0;
    };

    // Unused slots hold index 0 and weight 0.
    struct CellWeights {
        std::array<std::uint32_t, 3> index{};
        std::array<float, 3> weight{};
    };

    float maxTriangleAspect = 4.0f;
    float lowThetaFSlope = 4.0f;
    float lowThetaISlope = 0.75f;
    float highThetaISlope = 0.75f;
    float maxTurnAngle = 80.0f;  // degrees

    // No sample: "No color sample given to create color table"; one sample fills the table with
    // its colour whatever its weight. The triangulation's "invalid point set" passes through with
    // two or three valid samples.
    void createColorTable(std::uint64_t width, std::uint64_t height, utils::Texture<float>& table,
                          utils::ProgressListener* progress) override;

    // The stages of createColorTable, on `samples`.
    std::vector<Triangle> triangulate() const;
    std::vector<BoundaryTriangle> findBoundaryTriangles(const std::vector<Triangle>& triangles) const;
    float triangleAspect(const Triangle& triangle) const;
    std::vector<Edge> buildEdgeGraph(const std::vector<Triangle>& triangles) const;
    HullStructure buildHulls(const std::vector<Edge>& graph) const;
    // axis 0 walks along θF, 1 along θI; the polyline comes sorted along the axis.
    std::vector<std::uint32_t> walkHull(const std::vector<Edge>& graph, std::uint32_t start, int axis,
                                        float slope) const;
    Polyline hullBounds(std::vector<std::uint32_t> polyline) const;
    CellWeights lookupWeights(const std::vector<Triangle>& triangles, const HullStructure& hulls, float thetaF,
                              float thetaI) const;
    // The first triangle in list order that holds the point, its edges included; false for none.
    bool locateTriangle(const std::vector<Triangle>& triangles, float thetaF, float thetaI, CellWeights& out) const;
    CellWeights interpolateAlongHull(const Polyline& polyline, float value, int axis) const;
};

}  // namespace KORVELT::fitting::carpaint::v2

// The sample geometry of a measurement as its XML definition describes it: a named geometry
// with rectangles to leave out of the evaluation, each knowing the thickest piece under it.
// The simulator gets its own geometry object made from the definition for a pose.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/translucency/definition_base.h"

namespace KORVELT::translucency {

class Geometry;

// Where a measured sample or backing sits: rotation (3 x 3, stored row by row) and translation.
struct Pose {
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> translation{};
};

// A rectangle in the x-y plane and the largest thickness of a piece overlapping it.
struct ExclusionRegion {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double maxCover = 0.0;
};

class SampleGeometryDefinition : public DefinitionBase {
public:
    // String entry "name", then every "exclude" child with number entries "x", "y", "w", "h"
    // (0 when missing). Failures become "Cannot load geometry \"<name>\": <message>".
    void readXML(const xercesc::DOMElement* element) override;
    // Replaces the "exclude" children; `maxCover` is not written.
    void writeXML(xercesc::DOMElement* element) const override;
    ~SampleGeometryDefinition() override = default;

    virtual std::shared_ptr<Geometry> createGeometry(const Pose& pose) const = 0;
    // Empties the exclusion regions.
    virtual void clear();
    virtual std::uint64_t getPieceCount() const = 0;
    // Minimum x, y, z then maximum x, y, z.
    virtual const double* getBounds() const = 0;
    // Indices below getPieceCount only.
    virtual double getPieceThickness(std::uint64_t index) const = 0;
    virtual const double* getPieceBounds(std::uint64_t index) const = 0;
    // Recomputes every region's `maxCover`; a piece that only touches a region's edge does not
    // count.
    virtual void update();

    std::vector<ExclusionRegion> exclusionRegions;

protected:
    SampleGeometryDefinition() = default;
    SampleGeometryDefinition(const SampleGeometryDefinition&) = default;
    SampleGeometryDefinition& operator=(const SampleGeometryDefinition&) = default;
};

}  // namespace KORVELT::translucency

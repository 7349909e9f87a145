// A measured chip of several thicknesses as its XML definition describes it: the chip layout of
// MultiThicknessChip together with the name, exclusion regions and placement of a sample
// geometry. Always held by a shared pointer.
#pragma once

#include <array>
#include <memory>

#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/sample_geometry_definition.h"

namespace KORVELT::translucency {

class MultiThicknessChipDefinition : public MultiThicknessChip,
                                     public SampleGeometryDefinition,
                                     public std::enable_shared_from_this<MultiThicknessChipDefinition> {
public:
    explicit MultiThicknessChipDefinition(double width);
    // Shares the sample holder; the copy is not yet owned by any shared pointer.
    MultiThicknessChipDefinition(const MultiThicknessChipDefinition& other);

    // After the sample geometry's own entries: number entry "width", every "piece" child (number
    // entries "length" and "thick", appended to the pieces already present), "chip_rotate"
    // (mat33) and "chip_translate" (vec3). Length, thickness and width must be finite and above
    // 0 ("Illegal chip definition"). Failures after the sample geometry's part become
    // "Cannot load chip \"<name>\": <message>".
    void readXML(const xercesc::DOMElement* element) override;
    void writeXML(xercesc::DOMElement* element) const override;

    // A plain chip of this width and these pieces standing at the pose's translation; the
    // rotation is not applied.
    std::shared_ptr<Geometry> createGeometry(const Pose& pose) const override;
    // Identity rotation, zero translation, no pieces, no exclusion regions.
    void clear() override;
    std::uint64_t getPieceCount() const override;
    const double* getBounds() const override;
    double getPieceThickness(std::uint64_t index) const override;
    const double* getPieceBounds(std::uint64_t index) const override;
    // The chip layout, then the exclusion regions' cover.
    void update() override;

    // Its name is written as the "sampleholder" entry; set by the owner.
    std::shared_ptr<const DefinitionBase> sampleHolder;
    // Stored row by row.
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> translation{};
};

}  // namespace KORVELT::translucency

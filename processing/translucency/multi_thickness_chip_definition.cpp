/*
 * Turns a chip's XML entries into a laid-out row of pieces and back, and builds plain chips from
 * the result. Reading goes through the chip base class's setters, which call the virtual update
 * overridden here, so each change of size refreshes the boxes, the bounds and the exclusion
 * regions' cover together. The rotation and translation read are only stored: the layout works
 * from the base class's position instead.
 */
#include "processing/translucency/multi_thickness_chip_definition.h"

#include <cassert>
#include <cmath>
#include <exception>
#include <list>
#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "libs/base/string_conversion.h"
#include "processing/metadata/typed_property_lists.h"

namespace KORVELT::translucency {

namespace {

// Zero, negative and non-finite sizes would give empty or inverted boxes, and a zero width
// divides by zero later on.
bool legalSize(double value) { return std::isfinite(value) && value > 0.0; }

constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

// The base constructor stores the width without laying anything out, so the body does it; both
// bases are complete by then, and this class's own update runs.
MultiThicknessChipDefinition::MultiThicknessChipDefinition(double width) : MultiThicknessChip(width) { update(); }

MultiThicknessChipDefinition::MultiThicknessChipDefinition(const MultiThicknessChipDefinition& other)
    : MultiThicknessChip(other),
      SampleGeometryDefinition(other),
      std::enable_shared_from_this<MultiThicknessChipDefinition>(),
      sampleHolder(other.sampleHolder),
      rotation(other.rotation),
      translation(other.translation) {}

void MultiThicknessChipDefinition::readXML(const xercesc::DOMElement* element) {
    SampleGeometryDefinition::readXML(element);
    try {
        double newWidth = width;
        xml::readNumberEntry(element, L"width", newWidth, false);
        if (!legalSize(newWidth)) throw std::runtime_error("Illegal chip definition");
        setWidth(newWidth);
        std::list<xercesc::DOMElement*> pieceElements;
        xml::findChildElements(element, pieceElements, L"piece");
        for (const xercesc::DOMElement* piece : pieceElements) {
            double length = 0.0;
            double thick = 0.0;
            xml::readNumberEntry(piece, L"length", length, false);
            xml::readNumberEntry(piece, L"thick", thick, false);
            if (!legalSize(length) || !legalSize(thick)) throw std::runtime_error("Illegal chip definition");
            // Each call lays the whole chip out again around its centre: at position 0, a piece of
            // length 4 spans x from -2 to 2, and adding one of length 6 moves it to -5 to -1. An
            // illegal piece later on leaves the earlier ones in place.
            addPiece(thick, length);
        }
        xml::readMat33Entry(element, L"chip_rotate", rotation, false, false);
        xml::readVec3Entry(element, L"chip_translate", translation, false);
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot load chip \"" + ov::to_utf8(name) + "\": " + e.what());
    }
}

void MultiThicknessChipDefinition::writeXML(xercesc::DOMElement* element) const {
    SampleGeometryDefinition::writeXML(element);
    // Pieces are appended below, so without this an element written twice with two pieces would
    // hold four and read back as a longer chip.
    xml::removeChildElements(element, L"piece");
    xml::writeNumberEntry(element, L"width", width);
    for (const ChipPiece& piece : pieces) {
        xercesc::DOMElement* child = xml::appendChildElement(element, L"piece");
        xml::writeNumberEntry(child, L"length", piece.length);
        xml::writeNumberEntry(child, L"thick", piece.thickness);
    }
    if (sampleHolder) xml::writeStringEntry(element, L"sampleholder", sampleHolder->name);
    xml::writeMat33Entry(element, L"chip_rotate", rotation);
    xml::writeVec3Entry(element, L"chip_translate", translation[0], translation[1], translation[2]);
}

std::shared_ptr<Geometry> MultiThicknessChipDefinition::createGeometry(const Pose& pose) const {
    auto chip = std::make_shared<MultiThicknessChip>(width);
    chip->pieces = pieces;
    // Has to follow the copy of the pieces, whose boxes still hold the definition's layout;
    // setPosition computes them anew around the pose's translation.
    chip->setPosition(pose.translation[0], pose.translation[1], pose.translation[2]);
    return chip;
}

void MultiThicknessChipDefinition::clear() {
    rotation = kIdentity;
    translation = {0.0, 0.0, 0.0};
    clearPieces();
    SampleGeometryDefinition::clear();
}

std::uint64_t MultiThicknessChipDefinition::getPieceCount() const { return pieces.size(); }

const double* MultiThicknessChipDefinition::getBounds() const { return bounds.data(); }

double MultiThicknessChipDefinition::getPieceThickness(std::uint64_t index) const {
    assert(index < pieces.size() && "chip piece index past the piece count");
    return pieces[index].thickness;
}

// The pointer leads into the pieces vector, so adding or clearing pieces can invalidate it;
// changing a thickness rewrites the box in place.
const double* MultiThicknessChipDefinition::getPieceBounds(std::uint64_t index) const {
    assert(index < pieces.size() && "chip piece index past the piece count");
    return pieces[index].box.data();
}

void MultiThicknessChipDefinition::update() {
    MultiThicknessChip::update();
    SampleGeometryDefinition::update();
}

}  // namespace KORVELT::translucency

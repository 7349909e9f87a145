/*
 * Reads and writes a geometry's name and exclusion rectangles as XML and finds the thickest piece
 * under each rectangle. That thickness is derived from the pieces the subclass reports, so it is
 * recomputed while reading instead of being stored.
 */
#include "processing/translucency/sample_geometry_definition.h"

#include <algorithm>
#include <exception>
#include <list>
#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "libs/base/string_conversion.h"
#include "processing/metadata/typed_property_lists.h"

namespace KORVELT::translucency {

void SampleGeometryDefinition::readXML(const xercesc::DOMElement* element) {
    try {
        // Read before the regions so that a failure in one of them is reported with the geometry's
        // name.
        xml::readStringEntry(element, L"name", name, false);
        std::list<xercesc::DOMElement*> excludes;
        xml::findChildElements(element, excludes, L"exclude");
        for (const xercesc::DOMElement* exclude : excludes) {
            ExclusionRegion region;
            xml::readNumberEntry(exclude, L"x", region.x, false);
            xml::readNumberEntry(exclude, L"y", region.y, false);
            xml::readNumberEntry(exclude, L"w", region.w, false);
            xml::readNumberEntry(exclude, L"h", region.h, false);
            // Regions join those already in the list; clear empties it.
            exclusionRegions.push_back(region);
            // Uses the pieces known at this moment: if they change later, update has to run again.
            update();
        }
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot load geometry \"" + ov::to_utf8(name) + "\": " + e.what());
    }
}

void SampleGeometryDefinition::writeXML(xercesc::DOMElement* element) const {
    xml::removeChildElements(element, L"exclude");
    xml::writeStringEntry(element, L"name", name);
    for (const ExclusionRegion& region : exclusionRegions) {
        xercesc::DOMElement* exclude = xml::appendChildElement(element, L"exclude");
        xml::writeNumberEntry(exclude, L"x", region.x);
        xml::writeNumberEntry(exclude, L"y", region.y);
        xml::writeNumberEntry(exclude, L"w", region.w);
        xml::writeNumberEntry(exclude, L"h", region.h);
    }
}

void SampleGeometryDefinition::clear() { exclusionRegions.clear(); }

void SampleGeometryDefinition::update() {
    for (ExclusionRegion& region : exclusionRegions) {
        // A region over no piece ends with a cover of 0.
        double cover = 0.0;
        for (std::uint64_t i = 0; i < getPieceCount(); ++i) {
            const double* box = getPieceBounds(i);
            // Overlap in x and y only; z plays no part. The comparisons are strict: a region with
            // x = 2 and w = 3 ends at 5, and a piece starting at x = 5 fails 5 > 5.
            if (region.x + region.w > box[0] && box[3] > region.x && region.y + region.h > box[1] &&
                box[4] > region.y)
                cover = std::max(getPieceThickness(i), cover);
        }
        region.maxCover = cover;
    }
}

}  // namespace KORVELT::translucency

// Chip definitions come from files edited by hand: any bytes must either give a chip or fail
// with an exception. A chip that was read is traced against, and what it writes reads back as
// the same pieces.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/multi_thickness_chip_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tl = KORVELT::translucency;
    KORVELT::XmlDocPtr document;
    try {
        document = KORVELT::xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    auto chip = std::make_shared<tl::MultiThicknessChipDefinition>(50.0);
    try {
        chip->readXML(KORVELT::xml::getRootElement(document));
    } catch (const std::exception&) {
        return 0;
    }

    const auto geometry = chip->createGeometry(tl::Pose{});
    const double* b = chip->getBounds();
    const double centre[3] = {(b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2};
    tl::SurfaceHit hit;
    double t = 0;
    geometry->intersect({{centre[0], centre[1], b[5] + 10}, {0, 0, -1}}, hit, 1e300, &t);
    geometry->intersectExit({{centre[0], centre[1], centre[2]}, {0.6, 0, 0.8}}, hit, &t);
    geometry->escapes({centre[0], centre[1], centre[2]}, {b[3] + 1, centre[1], b[5] + 1}, 1.5f, 1.0f, hit, &t);

    const KORVELT::XmlDocPtr out = KORVELT::xml::createDocument(L"chip");
    chip->writeXML(KORVELT::xml::getRootElement(out));
    auto back = std::make_shared<tl::MultiThicknessChipDefinition>(50.0);
    back->readXML(KORVELT::xml::getRootElement(out));
    if (back->getPieceCount() != chip->getPieceCount()) __builtin_trap();
    for (std::uint64_t k = 0; k < chip->getPieceCount(); ++k)
        if (back->pieces[k].length != chip->pieces[k].length || back->getPieceThickness(k) != chip->getPieceThickness(k))
            __builtin_trap();
    return 0;
}

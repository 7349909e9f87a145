// Material descriptions come from files edited by hand: any bytes must either give a material
// or fail with an exception, and what was read must convert into channel values or be refused,
// never read past its values.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucent_material.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace tl = KORVELT::translucency;
    KORVELT::XmlDocPtr document;
    try {
        document = KORVELT::xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    tl::TranslucentMaterial material;
    try {
        material.readXML(KORVELT::xml::getRootElement(document));
    } catch (const std::exception&) {
    }
    const tl::SpectralConfig configs[] = {{false, 31, 400, 700}, {false, 1, 550, 550}, {true, 3, 0, 0}};
    for (const tl::SpectralConfig& config : configs) {
        for (const auto* color : {&material.sigmaA, &material.sigmaS}) {
            try {
                tl::fromUniformColor(*color, config);
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}

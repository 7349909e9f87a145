// Backing definitions come from files written by other programs and edited by hand: any bytes
// must either give a definition or fail with an exception. A definition that was read writes
// what reads back as the same records, and its simulated backing can be traced.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "processing/metadata/xml_helpers.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/sample_geometry_definition.h"
#include "processing/translucency/spectral_config.h"

namespace {

namespace tl = KORVELT::translucency;

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const Eigen::VectorXf& a, const Eigen::VectorXf& b) {
    if (a.size() != b.size()) return false;
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

bool same(const tl::BackingReflectance& a, const tl::BackingReflectance& b) {
    // A written record without specular values reads its specular spectrum as the diffuse one.
    const ov::Spectrum& specular = a.specularSpectrum.values.size() > 0 ? a.specularSpectrum : a.diffuseSpectrum;
    return same(a.diffuse, b.diffuse) && same(a.specular, b.specular) && same(a.spread, b.spread) &&
           same(a.F0, b.F0) && same(a.diffuseSpectrum.wavelengths, b.diffuseSpectrum.wavelengths) &&
           same(a.diffuseSpectrum.values, b.diffuseSpectrum.values) &&
           same(specular.wavelengths, b.specularSpectrum.wavelengths) &&
           same(specular.values, b.specularSpectrum.values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KORVELT::XmlDocPtr document;
    try {
        document = KORVELT::xml::parseXmlString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    tl::BlackAndWhiteBackingDefinition definition;
    try {
        definition.readXML(KORVELT::xml::getRootElement(document));
    } catch (const std::exception&) {
        return 0;
    }

    const KORVELT::XmlDocPtr out = KORVELT::xml::createDocument(L"backing");
    definition.writeXML(KORVELT::xml::getRootElement(out));
    tl::BlackAndWhiteBackingDefinition back;
    back.readXML(KORVELT::xml::getRootElement(out));
    if (back.name != definition.name || !same(definition.white, back.white) || !same(definition.black, back.black))
        __builtin_trap();

    // The simulated backing of whatever spectra were read, or a conversion error (too few or
    // unordered wavelengths, counts that differ).
    std::shared_ptr<tl::Backing> backing;
    try {
        backing = definition.createBacking(tl::SpectralConfig{false, 5, 400.0f, 700.0f}, tl::Pose{});
    } catch (const std::exception&) {
        return 0;
    }
    tl::SurfaceHit hit;
    for (double y : {-1.0, 1.0}) {
        if (!backing->intersect({{0.5, y, 1.0}, {0.0, 0.0, -1.0}}, hit, 10.0, nullptr)) __builtin_trap();
        double pdf = 0.0;
        backing->evaluate(hit, {0.6, 0.0, -0.8}, 1.0f, {0.0, 0.0, 1.0}, &pdf);
    }
    return 0;
}

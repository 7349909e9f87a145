/*
 * Shades one point of a coated, flaked car paint per call on the CPU and prepares the state for
 * that at load. Both load paths read the paint into data and end in finishLoad, which caches the
 * coat, flake and scale values that eval then reads without changing them. eval adds two parts,
 * each computed in its own channels and then converted to the target's: the lobes coloured by the
 * table, and the flakes. The free helpers for sizes, scales and error text serve the texture
 * decoder as well.
 */
#include "processing/decode/cpa2_cpu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "axf/base_node.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_eval.h"

namespace KORVELT::decode {
namespace {

// sin(0.1°): views and lights closer to the horizon give black.
constexpr float kHorizon = 0.0017453284f;
// The reader's load flags for CPU decoding.
constexpr int kCpuLoadFlags = 7;

// Channel counts come from the file: a fixed buffer, the heap beyond it.
class ChannelBuffer {
public:
    // Zeroes just the first count values; the rest of the fixed array stays unset. A count of 32
    // still fits without allocating, 33 goes to the heap. values points into the object's own
    // storage, so a buffer has to be used where it was built and not copied.
    explicit ChannelBuffer(std::size_t count) {
        if (count > fixed.size()) {
            large.assign(count, 0.0f);
            values = large.data();
        } else {
            std::fill_n(fixed.begin(), count, 0.0f);
        }
    }
    float* data() { return values; }

private:
    std::array<float, 32> fixed;
    std::vector<float> large;
    float* values = fixed.data();
};

// Treats the pixel as a range of length one: the stride is the transform's input count and the end
// lies one stride further. in must hold that many values, and out as many as the transform has
// output channels.
void applyPixel(const ov::ColorTransform& transform, const float* in, float* out) {
    const std::size_t inCount = transform.getInputChannelCount();
    transform.apply(ov::StridedRange<const float*>{in, inCount, in + inCount},
                    ov::StridedOpenRange<float*>{out, transform.getOutputChannelCount()});
}

// The lobes are computed per table channel but read back per transform input, so the buffer takes
// the larger of the two counts.
std::size_t tableChannels(const cpa2::CarPaintData& data, const ov::ColorTransform& transform) {
    return std::max<std::size_t>(data.colorTable.getChannels(), transform.getInputChannelCount());
}

}  // namespace

const std::string& cpa2Key() {
    // Built on the first call, so registries that run during static initialisation can already use
    // the key. The reference stays valid until the program ends.
    static const std::string key = "DodAzuze2";
    return key;
}

boost::shared_ptr<axf::resource::Resource> getCoatingNormalResource(const brdf::CoatingLayer& coating) {
    return coating.getNormalTexture(false);
}

bool hasFlakes(const cpa2::CarpaintBTF& flakes) { return flakes.holdsData() && !flakes.isNeutral(); }

std::wstring loadFailureText(axf::AxFRepresentationNode* node, const std::exception& failure) {
    return L"Cannot load DodAzuze2 representation " + ov::from_utf8(node->getPath()) + L" (AxF version " +
           axf::getRequiredVersion(node).toString(1) + L"): " + ov::from_utf8(failure.what());
}

std::wstring loadFailureText(const RepresentationItemPtr& item, const std::exception& failure) {
    return L"Cannot load DodAzuze2 representation item (AxF version " + item->version.toString(1) + L"): " +
           ov::from_utf8(failure.what());
}

void flakeTextureSize(const cpa2::CarPaintData& data, bool withNormalMap, std::size_t& width, std::size_t& height) {
    const bool flakes = data.flakes.holdsData();
    // The floor of 1 makes a paint without flakes count as a single pixel; Cpa2Textures relies on
    // this when it tests width * height > 1 for spatial variation.
    width = std::max<std::size_t>(flakes ? data.flakes.patches[0].getWidth() : 0, 1);
    height = std::max<std::size_t>(flakes ? data.flakes.patches[0].getHeight() : 0, 1);
    if (!withNormalMap) return;
    if (const auto normal = getCoatingNormalResource(data.coating)) {
        // Each side grows on its own: flakes of 512 x 256 with a map of 300 x 400 give 512 x 400.
        width = std::max<std::size_t>(width, normal->getWidth(0));
        height = std::max<std::size_t>(height, normal->getHeight(0));
    }
}

void uvScaleTo(float widthMM, float heightMM, float sourceWidthMM, float sourceHeightMM, float out[2]) {
    // A sample 100 mm wide over flakes 50 mm wide gives 2, so u from 0 to 1 runs across the flake
    // image twice.
    out[0] = sourceWidthMM > 0.0f ? widthMM / sourceWidthMM : 1.0f;
    out[1] = sourceHeightMM > 0.0f ? heightMM / sourceHeightMM : 1.0f;
}

Cpa2CPU::Cpa2CPU() = default;
Cpa2CPU::~Cpa2CPU() = default;

bool Cpa2CPU::hasClearcoat() const { return data.coating.getItem() != nullptr; }

bool Cpa2CPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return cpa2::CarPaintBase::supportsRepresentation(node);
}

void Cpa2CPU::getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                     int& samples) const {
    fineBrdfTableResolution(nThetaView, nPhiView, nThetaHalf, nPhiHalf, samples);
}

void Cpa2CPU::coatAt(float u, float v, float& ior, float normal[3]) const {
    // The uncoated answer is written first, so the early return below already leaves valid
    // results.
    ior = 1.0f;
    normal[0] = 0.0f;
    normal[1] = 0.0f;
    normal[2] = 1.0f;
    if (!coated) return;
    ior = coatIOR;
    // A sample that fails may have written part of the normal, so all three components are set
    // again.
    if (coatNormal && !coatNormal->sample(normal, 3, u, v, axf::ImageOrigin(), 0, true, true, 0)) {
        normal[0] = 0.0f;
        normal[1] = 0.0f;
        normal[2] = 1.0f;
    }
}

void Cpa2CPU::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
                   void*) const {
    if (alphaOut != nullptr) *alphaOut = 1.0f;
    // Alpha and colour are written before the tests below, so an early return leaves defined black
    // instead of the caller's old values.
    std::fill_n(colorOut, channelCount, 0.0f);
    if (!colorTableTransform || lightDir[2] < kHorizon || viewDir[2] < kHorizon) return;
    const float u = uv != nullptr ? uv[0] : 0.0f, v = uv != nullptr ? uv[1] : 0.0f;
    float ior = 1.0f, normal[3];
    coatAt(u, v, ior, normal);
    const cpa2::Vec3 light{lightDir[0], lightDir[1], lightDir[2]};
    const cpa2::Vec3 view{viewDir[0], viewDir[1], viewDir[2]};
    ChannelBuffer brdf(tableChannels(data, *colorTableTransform));
    cpa2::evalBrdf(brdf.data(), brdfScale, data, transmission, ior, normal, data.colorTable, view, light);
    applyPixel(*colorTableTransform, brdf.data(), colorOut);
    // The flakes have a transform of their own, so they are added after the table colour has been
    // converted; by then both parts are in the target's channels.
    if (withFlakes) addFlakes(colorOut, light, view, u, v, ior, normal);
}

void Cpa2CPU::evalFlakes(float* out, const cpa2::Vec3& light, const cpa2::Vec3& view, float u, float v, float ior,
                         const float normal[3]) const {
    float su = u * flakeUvScale[0], sv = v * flakeUvScale[1];
    // The coat's index and normal are those eval used for the lobes, so both parts see the same
    // coat at this point.
    cpa2::CarpaintBTF::eval(data.flakes, out, light, view, su, sv, &textureOrigin, transmission, ior, normal);
    const std::size_t count = data.flakes.holdsData() ? data.flakes.patches[0].getChannels() : 0;
    const float b = flakeQuadratic;
    if (b > 0.0f) {
        for (std::size_t c = 0; c < count; ++c) {
            // The boost turns x into x + b * x * x: with b = 0.5 a value of 2 becomes 4, and the
            // flake scale follows. Negative values skip it, since the square would push them
            // upwards (-2 would end at 0); they are just scaled.
            if (out[c] >= 0.0f) out[c] += b * out[c] * out[c];
            out[c] *= flakeScale;
        }
    } else if (flakeScale != 1.0f) {
        for (std::size_t c = 0; c < count; ++c) out[c] *= flakeScale;
    }
}

void Cpa2CPU::addFlakes(float* colorOut, const cpa2::Vec3& light, const cpa2::Vec3& view, float u, float v,
                        float ior, const float normal[3]) const {
    // Reading patches[0] relies on withFlakes, which needs holdsData; eval tests it before
    // calling.
    const std::size_t count =
        std::max<std::size_t>(data.flakes.patches[0].getChannels(), flakesTransform->getInputChannelCount());
    ChannelBuffer values(count);
    evalFlakes(values.data(), light, view, u, v, ior, normal);
    const std::size_t outCount = flakesTransform->getOutputChannelCount();
    ChannelBuffer converted(outCount);
    applyPixel(*flakesTransform, values.data(), converted.data());
    // Stops at the smaller count, so neither the converted values nor the caller's colour is
    // overrun.
    for (std::size_t c = 0; c < std::min(outCount, channelCount); ++c) colorOut[c] += converted.data()[c];
}

void Cpa2CPU::evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                      void*) const {
    float r = 0.0f;
    if (!coated) {
        reflection[0] = reflection[1] = reflection[2] = 0.0f;
    } else {
        float ior = 1.0f, n[3];
        coatAt(uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, ior, n);
        const float view[3] = {viewDir != nullptr ? viewDir[0] : 0.0f, viewDir != nullptr ? viewDir[1] : 0.0f,
                               viewDir != nullptr ? viewDir[2] : 0.0f};
        const float c = view[0] * n[0] + view[1] * n[1] + view[2] * n[2];
        // Mirrors the view about the normal, 2(n·v)n - v: a view of (0.6, 0, 0.8) on a flat coat
        // has c = 0.8 and gives (-0.6, 0, 0.8). The same cosine then feeds the Fresnel term.
        for (int i = 0; i < 3; ++i) reflection[i] = 2.0f * c * n[i] - view[i];
        r = clearcoatReflectance(ior, c);
    }
    std::fill(out, out + channelCount, r);
}

// Derives the cached state from data, so it has to run again whenever data is read anew. coated
// comes first because the size, the index and the normal map below depend on it.
void Cpa2CPU::finishLoad() {
    coated = data.coating.getItem() != nullptr;
    flakeTextureSize(data, coated, width, height);
    withFlakes = hasFlakes(data.flakes);
    // Equal widths keep the scale at 1, as do paints without flakes, whose stored size is not
    // consulted.
    if (withFlakes && getWidthMM() != data.flakes.widthMM)
        uvScaleTo(getWidthMM(), getHeightMM(), data.flakes.widthMM, data.flakes.heightMM, flakeUvScale);
    else
        flakeUvScale[0] = flakeUvScale[1] = 1.0f;
    transmission = data.coating.createTransmissionModel();
    coatIOR = coated ? data.coating.getUniformIOR() : 1.0f;
    coatNormal = coated && data.coating.hasNormalMap() ? getCoatingNormalResource(data.coating) : nullptr;
}

bool Cpa2CPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& target,
                           const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (!CPUDecoder::loadFromNode(node, target, origin, progress)) return false;
    try {
        log(2, L"Loading data for representation class " + node->getRepresentationClass(true).wstring());
        // The reader gets the target as the caller passed it; targetColorSpec is adapted to the
        // material afterwards.
        cpa2::validateColorSpecs(*this, node, data, target, kCpuLoadFlags, &textureOrigin, progress);
        if (targetColorSpec) targetColorSpec = targetColorSpec->adaptToMaterial(axf::getOwningMaterial(node), false);
        finishLoad();
        return true;
    } catch (const std::exception& e) {
        log(4, loadFailureText(node, e));
        return false;
    }
}

bool Cpa2CPU::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& target,
                           const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (!item) return false;
    const axf::RepresentationClass cls = item->getRepresentationClass(false);
    // An unset class is rejected before the comparison, so an item that cannot name its class ends
    // in the log line and not further on.
    if (!item->isSupported() || !cls.isSet() || cls != axf::ERepresentationClassBase::DodAzuze2) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    const auto [pixelsWide, pixelsHigh] = item->getMaxResolution();
    const auto [mmWide, mmHigh] = item->getMaxPhysicalSize();
    const int size[2] = {static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh)};
    const float sizeMM[2] = {static_cast<float>(mmWide), static_cast<float>(mmHigh)};
    // An item has no node to take sizes from, so its largest resolution and physical size set up
    // the base decoder. This must precede finishLoad, which reads the width in millimetres.
    if (!initialize(size, sizeMM, target, origin)) return false;
    try {
        log(2, L"Creating CPU decoder for AxF representation: " + cls.wstring());
        cpa2::validateColorSpecs(*this, item, data, target, kCpuLoadFlags, &textureOrigin, progress);
        finishLoad();
        return true;
    } catch (const std::exception& e) {
        log(4, loadFailureText(item, e));
        return false;
    }
}

}  // namespace KORVELT::decode

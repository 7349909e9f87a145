/*
 * Evaluates the car paint for one light and view pair, then takes the result through the colour
 * matrix to the target space. loadFromNode fills data and the image size, and the const evaluation
 * methods read data without changing it. The mirror term of the clear coat is a separate query
 * that skips the colour matrix.
 */
#include "processing/decode/carpaint_cpu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {

const std::string& carPaintKey() {
    static const std::string key = "CarPaint";
    return key;
}

CarPaintCPU::CarPaintCPU() = default;
CarPaintCPU::~CarPaintCPU() = default;

void CarPaintCPU::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                       const float uv[2], void*) const {
    if (alphaOut != nullptr) *alphaOut = 1.0f;
    // The table's channel count comes from the file: a fixed buffer, the heap beyond it.
    const auto channels = static_cast<std::size_t>(std::max(data.brdf.channels, 0));
    // With 16 zeroed values on the stack, a three-channel table costs no allocation per call. A
    // table of 20 channels uses the vector, which has to outlive every use of rgb.
    std::array<float, 16> fixed{};
    std::vector<float> large;
    float* rgb = fixed.data();
    if (channels > fixed.size()) {
        large.assign(channels, 0.0f);
        rgb = large.data();
    }
    const utils::Direction3f view{viewDir[0], viewDir[1], viewDir[2]};
    const utils::Direction3f light{lightDir[0], lightDir[1], lightDir[2]};
    const float position[2] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f};
    const int origin = textureOrigin.isKnownValue() ? static_cast<int>(textureOrigin.value()) : 0;
    carpaint::evaluateCarPaint(*this, data, brdfScale, origin, view, light, position, rgb);
    // Tables of fewer channels leave the rest of the triple 0.
    std::array<float, 3> in{};
    std::copy_n(rgb, std::min<std::size_t>(channels, 3), in.begin());
    // Each row of colorMatrix yields one output channel. The bound on channelCount keeps a shorter
    // colorOut from being overrun.
    for (std::size_t i = 0; i < 3 && i < channelCount; ++i)
        colorOut[i] = colorMatrix[i][0] * in[0] + colorMatrix[i][1] * in[1] + colorMatrix[i][2] * in[2];
}

void CarPaintCPU::evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float*,
                                          void*) const {
    const float n = data.binderIOR;
    float r = 0.0f;
    // An index of exactly 1 means there is no coat, so reflectance and direction are both zero.
    // Neither branch writes reflection[3].
    if (n == 1.0f) {
        reflection[0] = reflection[1] = reflection[2] = 0.0f;
    } else {
        const float x = viewDir != nullptr ? viewDir[0] : 0.0f, y = viewDir != nullptr ? viewDir[1] : 0.0f;
        const float c = viewDir != nullptr ? viewDir[2] : 0.0f;
        // Mirrors about the local z axis: view (0.6, 0, 0.8) gives (-0.6, 0, 0.8). A null view
        // counts as (0, 0, 0).
        reflection[0] = -x;
        reflection[1] = -y;
        reflection[2] = c;
        r = clearcoatReflectance(n, c);
    }
    std::fill(out, out + channelCount, r);
}

void CarPaintCPU::getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                         int& samples) const {
    nThetaView = 16;
    nPhiView = 16;
    nThetaHalf = 128;
    nPhiHalf = 16;
    samples = 1;
}

bool CarPaintCPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return dynamic_cast<axf::AxFCarpaintNode*>(node) != nullptr;
}

bool CarPaintCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& target,
                               const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (!requireTrichromaticTarget(target)) return false;
    {
        // The proxy squeezes the base load into 0 to 0.5 and is destroyed with this block, before
        // 0.5 is reported directly.
        std::unique_ptr<utils::SubProgressListenerProxy> half;
        if (progress != nullptr) half = std::make_unique<utils::SubProgressListenerProxy>(progress, 0.0, 0.5, L"", L"");
        if (!CPUDecoder::loadFromNode(node, target, origin, half.get())) return false;
    }
    if (progress != nullptr) progress->setProgress(0.5);
    log(2, L"Loading data for representation class " + node->getRepresentationClass(true).wstring());
    carpaint::readFromAxF(*this, node, false, data, target.get());
    if (progress != nullptr) progress->setProgress(1.0);
    // An empty image counts as one texel, so neither side is ever 0.
    width = std::max<std::size_t>(data.btf.imageWidth, 1);
    height = std::max<std::size_t>(data.btf.imageHeight, 1);
    return true;
}

}  // namespace KORVELT::decode

#include "processing/brdf/clear_coat_textures.h"

#include <algorithm>
#include <cpuid.h>
#include <cstdint>
#include <immintrin.h>
#include <stdexcept>
#include <vector>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/coating_layer.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::brdf {

namespace {

// OpenGL enumerants; no GL context or header is involved in filling a descriptor.
constexpr std::uint32_t kLinearMipmapLinear = 9987;
constexpr std::uint32_t kLinear = 9729;
constexpr std::uint32_t kRepeat = 10497;

void setArraySampling(utils::TextureStruct& descriptor, const char* name) {
    descriptor.name = name;
    descriptor.arrayTexture = 1;
    descriptor.minFilter = kLinearMipmapLinear;
    descriptor.magFilter = kLinear;
    descriptor.wrapS = kRepeat;
    descriptor.wrapT = kRepeat;
}

}  // namespace

CoatingTextureSet CoatingTextureSet::fromLayer(const CoatingLayer& layer) {
    return {layer.getNormalTexture(true), layer.getIORTexture(true), layer.getTransmissionColorTexture(true),
            layer.getReflectionLobeTexture(true)};
}

void createClearCoatTexture(const CoatingTextureSet& set, utils::TextureStruct& descriptor, const ImageOrigin& origin,
                            const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec) {
    const axf::resource::ResourcePtr entries[4] = {set.normal, set.ior, set.transmissionColor, set.reflectionLobe};
    std::uint64_t width = 0, height = 0;
    double physical[2] = {0.0, 0.0};
    for (const auto& r : entries) {
        if (!r) continue;
        width = std::max(width, r->getWidth(0));
        height = std::max(height, r->getHeight(0));
        physical[0] = std::max(physical[0], r->physicalWidth);
        physical[1] = std::max(physical[1], r->physicalHeight);
    }

    std::vector<axf::resource::Texture> converted(4);
    std::vector<const ov::Image<float>*> images;
    for (int i = 0; i < 4; ++i) {
        const auto& r = entries[i];
        if (!r) continue;
        const bool color = i == 2;
        const std::size_t channels = color ? r->getConvertedChannelCount(colorSpec) : r->getChannelCount();
        const ov::ImageDimensions size(width, height, 1, channels);
        // A texture that cannot be sampled onto the grid stays empty and is refused below.
        r->toImage(&converted[i], origin, 0, true, &size, physical, color ? colorSpec : nullptr, true);
        images.push_back(&converted[i]);
    }

    setArraySampling(descriptor, "clearcoatTex");
    descriptor.byteLevels.clear();
    descriptor.floatLevels.clear();
    descriptor.halfLevels.resize(1);
    descriptor.widthMM = static_cast<float>(physical[0]);
    descriptor.heightMM = static_cast<float>(physical[1]);
    packHalfLayers(width, height, images, descriptor.halfLevels.front());
}

void createClearCoatGaussianTexture(const ov::Image<float>& image, utils::TextureStruct& descriptor) {
    setArraySampling(descriptor, "cc_gaussianTex");
    descriptor.byteLevels.clear();
    descriptor.halfLevels.clear();
    if (!descriptor.floatLevels.empty() && &descriptor.floatLevels.front() == &image) {
        descriptor.floatLevels.resize(1);
        return;
    }
    // Copied before the list is cut: `image` may be one of its later levels.
    utils::Texture<float> copy(image);
    descriptor.floatLevels.clear();
    descriptor.floatLevels.push_back(std::move(copy));
}

namespace {

struct HalfSource {
    const float* first = nullptr;
    std::uint64_t stride = 0;
};

inline float clampedComponent(const HalfSource& s, std::uint64_t j) {
    return s.first == nullptr ? 0.0f : std::clamp(s.first[j * s.stride], -65504.0f, 65504.0f);
}

void packLayerPlain(const HalfSource* quad, std::uint64_t pixels, Imath::half* layer) {
    for (std::uint64_t j = 0; j < pixels; ++j, layer += 4)
        for (std::uint64_t q = 0; q < 4; ++q) layer[q] = Imath::half(clampedComponent(quad[q], j));
}

// The processor's own conversion, four components at a time: rounded to nearest even like
// Imath's. A pixel holding a NaN goes through Imath, which keeps its payload its own way.
__attribute__((target("f16c"))) void packLayerF16c(const HalfSource* quad, std::uint64_t pixels,
                                                   Imath::half* layer) {
    for (std::uint64_t j = 0; j < pixels; ++j, layer += 4) {
        const __m128 x = _mm_setr_ps(clampedComponent(quad[0], j), clampedComponent(quad[1], j),
                                     clampedComponent(quad[2], j), clampedComponent(quad[3], j));
        if (_mm_movemask_ps(_mm_cmpunord_ps(x, x)) != 0) {
            for (std::uint64_t q = 0; q < 4; ++q) layer[q] = Imath::half(clampedComponent(quad[q], j));
            continue;
        }
        const __m128i h = _mm_cvtps_ph(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(layer), h);
    }
}

// F16C instructions are VEX-encoded, so they also need the system to save the AVX registers.
// Asked of cpuid directly: clang's __builtin_cpu_supports does not know "f16c".
bool processorHasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const unsigned osxsave = 1u << 27, avx = 1u << 28, f16c = 1u << 29;
    if ((ecx & (osxsave | avx | f16c)) != (osxsave | avx | f16c)) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
}

}  // namespace

void packHalfLayers(std::uint64_t width, std::uint64_t height, const std::vector<const ov::Image<float>*>& images,
                    ov::Image<Imath::half>& target) {
    std::uint64_t channels = 0;
    for (const ov::Image<float>* image : images) {
        if (image == nullptr) continue;
        // Every image is read at width x height pixels.
        if (image->getWidth() != width || image->getHeight() != height ||
            (image->getDepth() == 0 && width * height != 0))
            throw std::invalid_argument("image does not match the layer size");
        channels += image->getChannels();
    }
    const std::uint64_t layers = (channels + 3) / 4;
    target.resize(ov::ImageDimensions(width, height, layers, 4));

    // Where each component comes from; components past the last channel read 0.
    std::vector<HalfSource> sources;
    sources.reserve(layers * 4);
    for (const ov::Image<float>* image : images) {
        if (image == nullptr) continue;
        const std::uint64_t c = image->getChannels();
        for (std::uint64_t ch = 0; ch < c; ++ch) sources.push_back({image->data() + ch, c});
    }
    sources.resize(layers * 4);

    // A layer's four components are written together, pixel by pixel, in one pass over it.
    const std::uint64_t pixels = width * height;
    static const bool hasF16c = processorHasF16c();
    for (std::uint64_t l = 0; l < layers; ++l) {
        Imath::half* layer = target.data() + l * pixels * 4;
        const HalfSource* quad = sources.data() + l * 4;
        if (hasF16c)
            packLayerF16c(quad, pixels, layer);
        else
            packLayerPlain(quad, pixels, layer);
    }
}

}  // namespace KORVELT::brdf

/*
 * Turns a car paint into what a material shader needs: half-float textures, named parameters and
 * GLSL text. Both load paths meet in readAndSetUp, which reads the paint into a local record and
 * hands it to setupFromData. That describes the model, fills the parameters, builds the textures
 * one by one and assembles the shader text, in this order, because later steps lean on the checks
 * and fields of earlier ones. The flake patches become layers of one array texture with a mip
 * chain computed here, and a table of first layers says where each patch begins.
 */
#include "processing/decode/cpa2_textures.h"

#include <omp.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/coating_layer.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/shader_sources.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

// The reader's load flags: everything for desktop GLSL, the basic record elsewhere.
int loadFlags(int platform) { return platform == ID_KORVELT_GLSL ? 15 : 1; }

// Null progress gives a null proxy, so callers can pass on get() without a test. The caller owns
// the proxy and must keep it alive for as long as the step reports to it.
std::unique_ptr<utils::SubProgressListenerProxy> subRange(utils::ProgressListener* progress, double from, double to) {
    if (progress == nullptr) return nullptr;
    return std::make_unique<utils::SubProgressListenerProxy>(progress, from, to, L"", L"");
}

// "%d" in the classic locale: std::to_string formats no grouping whatever the global locale.
std::string defineLine(const char* name, int value) {
    return std::string("#define ") + name + " " + std::to_string(value) + "\n";
}

// The transform converts the slices itself unless the target is spectral and a matrix the
// shader applies can do it (then the slices keep the flakes' channels).
bool shaderConvertsFlakes(const std::shared_ptr<const ov::ColorTransform>& flakes, const DecoderColorSpecPtr& target) {
    // buildFlakes and getColorTransform both ask this question and must get the same answer:
    // otherwise the flakes would be converted twice or not at all.
    return flakes && target && target->isSpectral() && !flakes->isIdentityTransform() &&
           dynamic_cast<const ov::MatrixColorTransform*>(flakes.get()) != nullptr;
}

// Converts every pixel of a float image: a 3 x 3 matrix directly when the transform is one.
ov::Image<float> convertColors(const ov::Image<float>& in, const ov::ColorTransform& transform) {
    const std::size_t channels = in.getChannels();
    const std::size_t outChannels = transform.getOutputChannelCount();
    const std::uint64_t pixels = in.getWidth() * in.getHeight() * in.getDepth();
    ov::Image<float> out(ov::ImageDimensions(in.getWidth(), in.getHeight(), in.getDepth(), outChannels));
    if (pixels == 0) return out;
    ov::MatrixT<float, 3, 3> m;
    // The direct path needs three channels on both sides and a transform that can state itself as
    // a matrix; anything else goes through apply below.
    if (outChannels == 3 && transform.getInputChannelCount() == 3 && transform.getTrichromaticMatrix(m)) {
        // The transform takes three values although the image may hold fewer per pixel; the loop
        // would then read into the next pixel and past the end.
        if (channels < 3) throw std::runtime_error("Stride of given range is too small");
        const float* s = in.data();
        float* d = out.data();
        for (std::uint64_t p = 0; p < pixels; ++p, s += channels, d += 3)
            for (int i = 0; i < 3; ++i) d[i] = m(i, 0) * s[0] + m(i, 1) * s[1] + m(i, 2) * s[2];
        return out;
    }
    // The stride is the image's own channel count, and the end pointer lies one past the last
    // pixel of the last slice.
    transform.apply(ov::StridedRange<const float*>{in.data(), channels, in.data() + pixels * channels},
                    ov::StridedOpenRange<float*>{out.data(), outChannels});
    return out;
}

// Mirrored border index; a source too small for the mirror fails.
std::uint64_t mirrored(std::int64_t p, std::int64_t n) {
    // The two borders differ: the left one mirrors about pixel 0 without repeating it, the right
    // one repeats the last pixel. With n = 4, -1 becomes 1 and 4 becomes 3.
    if (p < 0) p = -p;
    if (p >= n) p = 2 * n - p - 1;
    if (p < 0 || p >= n)
        throw std::runtime_error("cannot evaluate filter pixel: current filter mode leads to out-of-image pixel access.");
    return static_cast<std::uint64_t>(p);
}

// Where each patch goes in the shared array. Patches with 3, 2 and 4 slices get the offsets 0, 3
// and 5, and layers is 9. It is filled before the parallel loop and just read inside it.
struct FlakeLayout {
    std::vector<std::size_t> offsets;  // first layer of each patch
    std::size_t layers = 0;
    std::uint64_t width = 0, height = 0;
    int levels = 1;
    bool flip = false;
};

// One patch into its layers of every level: converted once, then copied and reduced level by level.
void assembleFlakeSlices(const ov::Image<Imath::half>& patch, const ov::ColorTransform& transform,
                         const FlakeLayout& layout, std::size_t offset, const std::array<float, 9>& kernel,
                         std::vector<utils::Texture<Imath::half>>& levels) {
    ov::Image<float> values = patch.toFloatImage(ov::ValueCastType::Plain);
    // The flip comes before the reduction, which centres on even rows: flipping afterwards would
    // pick other rows of the image. With four rows, 3 and 1 of the stored image are the centres,
    // not 2 and 0.
    if (layout.flip) values.flipVertical();
    values = convertColors(values, transform);
    for (int level = 0; level < layout.levels; ++level) {
        // Half values are made for storage alone; the next level is reduced from the float image,
        // so rounding does not build up from level to level.
        const utils::Texture<Imath::half> half = utils::convertToHalfImage(values);
        utils::Texture<Imath::half>& target = levels[static_cast<std::size_t>(level)];
        const std::size_t layerValues = half.getWidth() * half.getHeight() * half.getChannels();
        // Copies slice by slice to the patch's own layers. Patches have separate layer ranges, so
        // threads working on different patches write to different memory and need no lock here.
        for (std::uint64_t i = 0; i < half.getDepth(); ++i)
            std::copy_n(half.data() + i * layerValues, layerValues,
                        target.data() + (offset + i) * target.getWidth() * target.getHeight() * target.getChannels());
        // Halving level by level, rounded down, gives the same sizes as the shift by which
        // buildFlakes allocates: 25, 12, 6. The last level needs no successor.
        if (level + 1 < layout.levels) values = reduceFlakeLevel(values, kernel);
    }
}

}  // namespace

// The smaller side decides, and the chain stops at a side of 2 or 3, so no level is empty. A side
// of 8 gives three levels (8, 4, 2), and 100 gives six (100, 50, 25, 12, 6, 3).
int flakeMipLevelCount(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t side = std::min(width, height);
    // Sides of 0 and 1 are answered here, because the logarithm of 0 is not finite.
    if (side < 2) return 1;
    return std::max(1, static_cast<int>(std::floor(std::log2(static_cast<double>(side)))));
}

std::array<float, 9> flakeMipKernel() {
    std::array<float, 9> k{};
    float sum = 0.0f;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) sum += k[static_cast<std::size_t>((y + 1) * 3 + x + 1)] = std::exp(-2.0f * float(x * x + y * y));
    // Dividing by the sum, about 1.615, makes the weights add up to 1 (centre about 0.62), so an
    // evenly coloured patch keeps its value through the levels.
    for (float& w : k) w /= sum;
    return k;
}

// Halves width and height, rounded down, and keeps depth and channels. Pixel x gathers the 3 x 3
// source pixels around 2x, so a width of 5 gives two pixels centred on columns 0 and 2. Slices
// belong to different angles and are not mixed.
ov::Image<float> reduceFlakeLevel(const ov::Image<float>& source, const std::array<float, 9>& kernel) {
    const auto w = static_cast<std::int64_t>(source.getWidth()), h = static_cast<std::int64_t>(source.getHeight());
    const std::uint64_t channels = source.getChannels(), depth = source.getDepth();
    ov::Image<float> out(ov::ImageDimensions(static_cast<std::uint64_t>(w / 2), static_cast<std::uint64_t>(h / 2),
                                             depth, channels));
    // A side of 1 halves to 0, which leaves nothing to filter.
    if (out.isEmpty()) return out;
    for (std::uint64_t z = 0; z < depth; ++z)
        for (std::int64_t y = 0; y < h / 2; ++y)
            for (std::int64_t x = 0; x < w / 2; ++x) {
                float* d = out.data() + ((z * static_cast<std::uint64_t>(h / 2) + static_cast<std::uint64_t>(y)) *
                                             static_cast<std::uint64_t>(w / 2) +
                                         static_cast<std::uint64_t>(x)) *
                                            channels;
                for (int b = 0; b < 3; ++b) {
                    // The first row asks for -1, which the mirror turns into 1. At the far side
                    // the highest index is 2 * (h / 2) - 1, which still lies inside the image.
                    const std::uint64_t sy = mirrored(2 * y - 1 + b, h);
                    for (int a = 0; a < 3; ++a) {
                        const std::uint64_t sx = mirrored(2 * x - 1 + a, w);
                        const float weight = kernel[static_cast<std::size_t>(b * 3 + a)];
                        const float* s =
                            source.data() + ((z * static_cast<std::uint64_t>(h) + sy) * static_cast<std::uint64_t>(w) + sx) *
                                                channels;
                        // The weighted values accumulate in place, so the result depends on a new
                        // image starting at zero.
                        for (std::uint64_t c = 0; c < channels; ++c) d[c] += weight * s[c];
                    }
                }
            }
    return out;
}

Cpa2Textures::Cpa2Textures() = default;
Cpa2Textures::~Cpa2Textures() = default;

axf::RepresentationClass Cpa2Textures::getRepresentationClass() const {
    axf::RepresentationClass value;
    value.assign(axf::ERepresentationClassBase::DodAzuze2);
    return value;
}

ov::SmartEnum<brdf::EDiffuseModelBase> Cpa2Textures::getDiffuseModel() const {
    ov::SmartEnum<brdf::EDiffuseModelBase> value;
    value.assign(brdf::EDiffuseModelBase::Lambert);
    return value;
}

ov::SmartEnum<brdf::EFresnelVariantBase> Cpa2Textures::getFresnelVariant() const {
    ov::SmartEnum<brdf::EFresnelVariantBase> value;
    value.assign(brdf::EFresnelVariantBase::Schlick1994);
    return value;
}

// Hands out the matrix that the shader has to apply to the flakes, texture 1, when buildFlakes has
// left them in their own channels. Null means that the stored texels need no further conversion.
std::shared_ptr<const ov::MatrixColorTransform> Cpa2Textures::getColorTransform(int textureIndex) const {
    if (textureIndex != 1 || !shaderConvertsFlakes(flakesTransform, targetColorSpec)) return nullptr;
    return std::dynamic_pointer_cast<const ov::MatrixColorTransform>(flakesTransform);
}

// Decides whether a third texture exists, and with it the clear-coat defines and cc_uv_scale.
// setupFromData and retrieveParameters both ask, so the answer must not change during a setup.
bool Cpa2Textures::usesNormalMap(const cpa2::CarPaintData& data) const {
    if (platform == ID_KORVELT_GLSL) return data.coating.getItem() != nullptr && data.coating.hasNormalMap();
    // Elsewhere a set transmission model asks for the map; a coat without one builds none.
    return hasClearcoat() && getCoatingNormalResource(data.coating) != nullptr;
}

void Cpa2Textures::retrieveParameters(const cpa2::CarPaintData& data) {
    const cpa2::CarpaintBTF& flakes = data.flakes;
    // The slice table needs one entry more than there are patches, for the end mark written below;
    // without this check that write could run past the vector.
    if (flakes.patches.size() > static_cast<std::size_t>(kThetaFISliceLutSize - 1))
        throw std::runtime_error("Internal shader uniform too small");
    // The shader gets maxThetaI as a parameter but finds patches through the slice table, so the
    // two counts have to agree.
    if (flakes.patches.size() != flakes.maxThetaI) throw std::runtime_error("Inconsistent FlakeBTF parameters");
    // Every patch is written into the layers of one shared array: they must agree in size.
    for (const auto& patch : flakes.patches)
        if (patch.getWidth() != flakes.patches[0].getWidth() || patch.getHeight() != flakes.patches[0].getHeight() ||
            patch.getChannels() != flakes.patches[0].getChannels())
            throw std::runtime_error("Inconsistent FlakeBTF parameters");
    std::vector<int> slices(kThetaFISliceLutSize, 0);
    int first = 0;
    for (std::size_t k = 0; k < flakes.patches.size(); ++k) {
        // Running sum of the depths: patches with 3, 2 and 4 slices give 0, 3, 5. These are the
        // same offsets that buildFlakes computes for its layers, and both must count alike or the
        // shader would read another patch's slices.
        slices[k] = first;
        first += static_cast<int>(flakes.patches[k].getDepth());
    }
    // The end mark, 9 in that example: the slices of patch k run from entry k up to, but not
    // including, entry k + 1, and that holds for the last patch too. Unused entries after it stay
    // 0.
    slices[flakes.patches.size()] = first;
    // These platforms are refused before any parameter is stored, and as setupFromData calls this
    // ahead of the textures, none are built for them either.
    if (platform == ID_WEBGL || platform == ID_IOS) throw std::runtime_error("TargetSystem not supported");
    if (platform > ID_IOS) throw std::runtime_error("Not implemented yet");

    const bool full = platform == ID_KORVELT_GLSL;
    std::vector<float> coeffs, f0s, spreads;
    // The clamp keeps the index inside the lobe array whatever count the paint states; a negative
    // count gives empty lists.
    for (int i = 0; i < std::clamp(data.numLobes, 0, cpa2::kMaxLobes); ++i) {
        coeffs.push_back(data.lobes[static_cast<std::size_t>(i)].amount);
        f0s.push_back(data.lobes[static_cast<std::size_t>(i)].f0);
        spreads.push_back(data.lobes[static_cast<std::size_t>(i)].roughness);
    }
    // Without a coat the CPU decoder evaluates index 1: the shader does the same.
    parameters["IOR"] = data.coating.getItem() != nullptr ? data.coating.getUniformIOR() : 1.0f;
    parameters["CT_diffuse"] = data.diffuse;
    parameters["CT_coeffs"] = coeffs;
    parameters["CT_F0s"] = f0s;
    parameters["CT_spreads"] = spreads;
    if (full) {
        parameters["hue_rot"] = hueRotation;
        parameters["clearcoat_scale"] = clearcoatScale;
        parameters["brdf_scale"] = brdfScale;
        parameters["flake_scale"] = flakeScale;
        parameters["btf_flake_boost"] = flakeQuadratic;
        if (usesNormalMap(data)) {
            const auto normal = getCoatingNormalResource(data.coating);
            float scale[2];
            // Ratio of the sample's size to the map's physical size, so the normals keep their
            // real scale: a 100 mm sample over a 25 mm map repeats it four times.
            uvScaleTo(widthMM, heightMM, static_cast<float>(normal->physicalWidth),
                      static_cast<float>(normal->physicalHeight), scale);
            parameters["cc_uv_scale"] = std::vector<float>{scale[0], scale[1]};
        }
    }
    parameters["cc_no_refraction"] = data.coating.isNonRefractive() ? 1 : 0;
    parameters["num_thetaF"] = static_cast<int>(flakes.numThetaF);
    parameters["num_thetaI"] = static_cast<int>(flakes.numThetaI);
    parameters["max_thetaI"] = static_cast<int>(flakes.maxThetaI);
    // Passed at its full fixed length, the value that assembleShader also writes into the shader
    // as THETA_FI_SLICE_LUT_SIZE.
    parameters["thetaFI_sliceLUT"] = slices;
    if (full) {
        float scale[2] = {1.0f, 1.0f};
        // Neutral flakes keep a scale of 1, so their stored size plays no part.
        if (hasFlakes(flakes)) uvScaleTo(widthMM, heightMM, flakes.widthMM, flakes.heightMM, scale);
        parameters["flakes_uv_scale"] = std::vector<float>{scale[0], scale[1]};
        // The squared angular step is computed once here and not per pixel.
        parameters["btf_lightsigma_sqr"] = thetaFStep * thetaFStep;
    }
}

void Cpa2Textures::setupFromData(const cpa2::CarPaintData& data, const float sizeMM[2],
                                 utils::ProgressListener* progress) {
    // Sizes from the flakes alone at first: spatialVariation below must describe the flakes, and a
    // large normal map would make it true for a paint without any. The map is taken into account
    // further down.
    flakeTextureSize(data, false, width, height);
    widthMM = sizeMM[0];
    heightMM = sizeMM[1];
    // Resets what an earlier load left behind; otherwise a plain Cook-Torrance paint could keep
    // the variant of the paint before it.
    specularModel = {};
    specularVariant = {};
    if (data.model == 0) {
        specularModel.assign(brdf::EBrdfModelTypeBase::CookTorrance);
    } else if (data.model == 1) {
        specularModel.assign(brdf::EBrdfModelTypeBase::GGX);
    } else if (data.model == 2) {
        // Kind 2 shares the Cook-Torrance type and differs in the variant. assembleShader has no
        // define for it, so a desktop load of this kind ends there with an exception.
        specularModel.assign(brdf::EBrdfModelTypeBase::CookTorrance);
        specularVariant.assign(brdf::EBrdfModelVariantBase::CpaEllens);
    } else {
        throw std::runtime_error("invalid BRDF model");
    }
    // Must be set before usesNormalMap is asked, which outside desktop GLSL goes by the
    // transmission model.
    transmissionModel = data.coating.getTransmissionModel();
    transmissionVariant = data.coating.getTransmissionVariant();
    spatialVariation = width * height > 1;

    log(2, L"retrieve parameters...");
    parameters.clear();
    // Runs before the textures because it also checks that the patches agree in size and channels,
    // which buildFlakes takes for granted when it sizes all layers by the first patch.
    retrieveParameters(data);

    log(2, L"compute textures...");
    const bool withNormalMap = usesNormalMap(data);
    // The colour table and the flakes are built in either case, the normal map comes third.
    // Texture indices match the cases in getTexture.
    const int count = withNormalMap ? 3 : 2;
    if (withNormalMap) flakeTextureSize(data, true, width, height);
    textures.clear();
    textures.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        {
            // Each texture reports into an equal share of the progress: with three textures the
            // flakes get 1/3 to 2/3. The inner block ends the proxy before the parent is set to
            // the end of that share.
            const auto range = subRange(progress, double(i) / count, double(i + 1) / count);
            getTexture(i, data, textures[static_cast<std::size_t>(i)], parameters, range.get());
        }
        if (progress != nullptr) progress->setProgress(double(std::min(count, i + 1)) / count);
    }

    log(2, L"Assemble shader...");
    assembleShader(data, withNormalMap);
}

// Puts the defines in front of the shared shader text, since the preprocessor must know them
// before it reaches the code that tests them.
void Cpa2Textures::assembleShader(const cpa2::CarPaintData& data, bool withNormalMap) {
    if (platform != ID_KORVELT_GLSL) {
        // Other platforms get a substitute text and no exception, so this step does not fail their
        // load.
        shaderText = unsupportedTargetShaderText();
        return;
    }
    std::string text = defineLine("NUM_LOBES", data.numLobes);
    // spatialVariation is false when the first patch is no larger than one pixel or there is no
    // flake data.
    if (!spatialVariation) text += "#define NO_FLAKES\n";
    if (withNormalMap) text += "#define CLEARCOAT_AXF\n#define CLEARCOAT_AXF_NORMAL_ONLY\n";
    // Written from the same constant that sizes the thetaFI_sliceLUT parameter, so the array
    // declared in the shader and the uploaded values have one length.
    text += defineLine("THETA_FI_SLICE_LUT_SIZE", kThetaFISliceLutSize);
    if (data.model == 0)
        text += "#define MODEL_CT\n";
    else if (data.model == 1)
        text += "#define MODEL_GGX\n";
    else
        throw std::runtime_error("Unsupported BRDF model");
    shaderText = text + cpa2ShaderText();
}

// Lays the slices of all patches behind one another as layers of an array texture, level by level.
// The layout and the memory are finished first; then the patches are converted in parallel. It
// counts on the patches having passed the checks in retrieveParameters.
void Cpa2Textures::buildFlakes(const cpa2::CarPaintData& data, utils::TextureStruct& texture,
                               utils::ProgressListener* progress) const {
    const cpa2::CarpaintBTF& flakes = data.flakes;
    FlakeLayout layout;
    const bool withData = flakes.holdsData();
    layout.width = withData ? flakes.patches[0].getWidth() : 0;
    layout.height = withData ? flakes.patches[0].getHeight() : 0;
    layout.levels = flakeMipLevelCount(layout.width, layout.height);

    std::shared_ptr<const ov::ColorTransform> transform = flakesTransform;
    const std::size_t channels = withData ? flakes.patches[0].getChannels() : 0;
    // An identity of the flakes' own channel count replaces the matrix, so the slices stay in
    // their channels and the shader applies what getColorTransform returns.
    if (shaderConvertsFlakes(flakesTransform, targetColorSpec))
        transform = std::make_shared<ov::IdentityColorTransform>(channels);
    // A paint whose flake colours could not be matched to the target has no transform; failing
    // here avoids a null access in the workers.
    if (!transform) throw std::runtime_error("DodAzuze2 flakes have an invalid color specification");

    for (const auto& patch : flakes.patches) {
        layout.offsets.push_back(layout.layers);
        layout.layers += patch.getDepth();
    }
    // Drops the single level that getTexture prepared and makes one per mip step. Everything is
    // sized before the loop, because resizing a level while threads write to it would pull the
    // memory from under them.
    texture.halfLevels.assign(static_cast<std::size_t>(layout.levels), {});
    for (int level = 0; level < layout.levels; ++level)
        texture.halfLevels[static_cast<std::size_t>(level)].resize(layout.width >> level, layout.height >> level,
                                                                   layout.layers, transform->getOutputChannelCount());
    const std::size_t patchCount = flakes.patches.size();
    if (progress != nullptr) progress->setProgress(1.0 / double(patchCount + 1));
    // The slices are turned upside down when the file's origin and the requested one mirror each
    // other; this is decided once for all patches.
    layout.flip = axf::resource::originsMirror(textureOrigin, flakes.textureOrigin);

    const std::array<float, 9> kernel = flakeMipKernel();
    std::size_t done = 0;
    utils::guardedParallelFor(static_cast<std::int64_t>(patchCount), omp_get_max_threads(), "Assemble Texture",
                              [&](std::int64_t k) {
                                  const auto index = static_cast<std::size_t>(k);
                                  // An empty patch has no slices to write, and it takes no layers
                                  // either because its depth adds nothing to the offsets.
                                  if (flakes.patches[index].isEmpty()) return;
                                  assembleFlakeSlices(flakes.patches[index], *transform, layout, layout.offsets[index],
                                                      kernel, texture.halfLevels);
#pragma omp critical(cpa2_flake_progress)
                                  {
                                      // done and the progress listener are shared by the threads,
                                      // so both are touched inside the critical section alone.
                                      ++done;
                                      if (progress != nullptr)
                                          progress->setProgress(double(done + 1) / double(patchCount + 1));
                                  }
                              });
    texture.minFilter = platform == ID_IOS ? gl::kNearest : gl::kNearestMipmapLinear;
    // Nearest lookup within a level keeps neighbouring flakes from being blended into each other.
    texture.magFilter = gl::kNearest;
    // Repeats because flakes_uv_scale can take the coordinates beyond 1 when the sample is larger
    // than the flake image.
    texture.wrapS = texture.wrapT = gl::kRepeat;
    texture.arrayTexture = 1;
    // A paint without flake data reports a size of 0, which marks it as unmeasured.
    texture.widthMM = withData ? flakes.widthMM : 0.0f;
    texture.heightMM = withData ? flakes.heightMM : 0.0f;
}

// Builds one texture from a coat resource, at level 0 and with its physical size. It writes into
// halfLevels[0], so the caller must have made that entry, as getTexture does.
void Cpa2Textures::buildCoatTexture(const boost::shared_ptr<axf::resource::Resource>& resource,
                                    utils::TextureStruct& texture) const {
    axf::resource::Texture image;
    // A missing resource and one that yields no image fail alike; the exception ends the load in
    // readAndSetUp.
    if (!resource || resource->toImage(&image, axf::ImageOrigin(), 0, true, nullptr, nullptr, nullptr, true) == nullptr)
        throw std::runtime_error("Error retrieving texture");
    utils::Texture<Imath::half> half = utils::convertToHalfImage(image);
    // The image is read with the default origin, and the mirroring is done afterwards by comparing
    // the resource's origin with the requested one.
    if (axf::resource::originsMirror(textureOrigin, resource->textureOrigin)) half.reorient(false, true, false);
    texture.halfLevels[0].swap(half);
    texture.widthMM = static_cast<float>(resource->physicalWidth);
    texture.heightMM = static_cast<float>(resource->physicalHeight);
    texture.minFilter = gl::kLinearMipmapLinear;
    texture.magFilter = gl::kLinear;
    texture.wrapS = texture.wrapT = gl::kRepeat;
}

void Cpa2Textures::getTexture(int index, const cpa2::CarPaintData& data, utils::TextureStruct& texture,
                              ShaderParameterMap&, utils::ProgressListener* progress) const {
    // Starting values for any index; the flake and coat builders change the wrapping to repeat.
    // The colour table keeps the clamp, since its axes are angles and wrapping would blend one end
    // with the other.
    texture.wrapS = texture.wrapT = gl::kClampToEdge;
    texture.arrayTexture = 0;
    // Leaves exactly one half level and no others, so a structure that is used again carries no
    // levels from its last content.
    texture.halfLevels.resize(1);
    texture.byteLevels.clear();
    texture.floatLevels.clear();
    switch (index) {
        case 0: {
            texture.name = "BRDFcolors";
            if (platform == ID_WEBGL || platform == ID_IOS) throw std::runtime_error("TargetSystem not supported for now");
            if (!colorTableTransform)
                throw std::runtime_error("DodAzuze2 color table has an invalid color specification");
            // The table is converted to the target here in every case; unlike the flakes it is not
            // left to the shader.
            const ov::Image<float> converted = convertColors(data.colorTable, *colorTableTransform);
            texture.halfLevels[0] = utils::convertToHalfImage(converted);
            // The table has a single level, so the filter interpolates between entries but asks
            // for no mipmaps.
            texture.minFilter = texture.magFilter = gl::kLinear;
            break;
        }
        case 1:
            // Index 1 is also the number getColorTransform answers to, so the two have to change
            // together.
            texture.name = "BTFflakes";
            buildFlakes(data, texture, progress);
            break;
        case 2:
            texture.name = "ClearcoatNormal";
            buildCoatTexture(getCoatingNormalResource(data.coating), texture);
            break;
        case 3: {
            texture.name = "TransmissionRoughness";
            if (index != platform + 2) throw std::runtime_error("Invalid parameter");
            const auto roughness = data.coating.getTransmissionLobeTexture(false);
            if (!roughness) throw std::runtime_error("Given transmission model has no roughness!");
            buildCoatTexture(roughness, texture);
            break;
        }
        default:
            // An unknown index raises no error and leaves the prepared empty level.
            break;
    }
}

// Shared tail of both load paths. Source is a node or an item, and overloads of validateColorSpecs
// and loadFailureText take care of the difference.
template <class Source>
bool Cpa2Textures::readAndSetUp(const Source& source, const std::wstring& line, const float sizeMM[2],
                                utils::ProgressListener* progress) {
    try {
        log(2, line);
        // The paint lives just for this call: the textures and parameters must hold all that is
        // needed later, as nothing can be read from it afterwards.
        cpa2::CarPaintData data;
        {
            // Reading takes the first 40 percent of the progress and the setup the rest. The block
            // ends this proxy before the next one starts.
            const auto reading = subRange(progress, 0.0, 0.4);
            cpa2::validateColorSpecs(*this, source, data, targetColorSpec, loadFlags(platform), &textureOrigin,
                                     reading.get());
        }
        const auto setup = subRange(progress, 0.4, 1.0);
        setupFromData(data, sizeMM, setup.get());
        return true;
    } catch (const std::exception& e) {
        // Exceptions from reading, parameters, textures and shader text all arrive here.
        // Parameters and textures may be half filled by then, so callers must go by the result.
        log(4, loadFailureText(source, e));
        return false;
    }
}

bool Cpa2Textures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    // The base load comes first and stops the rest when it refuses; readAndSetUp then works with
    // the stored platform, colour target and origin.
    if (!TextureDecoder::loadFromNode(node, colorSpec, origin, newPlatform, progress)) return false;
    const float sizeMM[2] = {node->getWidthMM(), node->getHeightMM()};
    return readAndSetUp(node, L"Loading data for representation class " + node->getRepresentationClass(true).wstring(),
                        sizeMM, progress);
}

bool Cpa2Textures::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& colorSpec,
                                const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    if (!item) return false;
    const axf::RepresentationClass cls = item->getRepresentationClass(false);
    // Also refuses items whose class is known but belongs to another decoder; this happens before
    // any member is changed, so the earlier state survives.
    if (!item->isSupported() || cls != getRepresentationClass()) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    // There is no base load on this path, so the fields that readAndSetUp and the builders read
    // are set by hand. They must be in place before that call.
    platform = newPlatform;
    targetColorSpec = colorSpec;
    // Without a colour target the channel count keeps its former value.
    if (colorSpec) channelCount = colorSpec->getNumChannels();
    textureOrigin = origin;
    // The largest physical size stands for the sample's size in millimetres and ends up in the uv
    // scales of flakes and normal map.
    const auto [mmWide, mmHigh] = item->getMaxPhysicalSize();
    const float sizeMM[2] = {static_cast<float>(mmWide), static_cast<float>(mmHigh)};
    return readAndSetUp(item, L"Creating texture decoder for AxF representation: " + cls.wstring(), sizeMM, progress);
}

}  // namespace KORVELT::decode

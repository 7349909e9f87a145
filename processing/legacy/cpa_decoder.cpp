/*
 * Reads a car-paint file into one data object and serves it in two ways: evaluated on the CPU, or
 * as uniforms, textures and shader text for a renderer. Reading fills the data, parses the XML
 * header found in it and ends with the preparation step, so the other methods expect a completed
 * read. Evaluation from encoded directions converts them to vectors and passes them to the plain
 * evaluation. The renderer methods are const, share the same data and edit parameters, and choose
 * their output by render mode, so one mode should be used for all of them.
 */
#include "processing/legacy/cpa_decoder.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/legacy_shader_texts.h"
#include "processing/carpaint/legacy_carpaint_file.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {

using carpaint::HalfTexture;

namespace {

// Inverse stereographic projection from the unit square, whose coordinates are first stretched to
// -1 to 1. The centre (0.5, 0.5) gives the pole (0, 0, 1), and (1, 0.5) gives a = 1, d = 2 and the
// horizon direction (1, 0, 0). The divisor is at least 1, so it cannot vanish.
cpa::Vector3f fromStereographic(const cpa::Vector2f& p) {
    const float a = 2.0f * (p[0] - 0.5f);
    const float b = 2.0f * (p[1] - 0.5f);
    const float d = a * a + b * b + 1.0f;
    return {2.0f * a / d, 2.0f * b / d, (1.0f - a * a - b * b) / d};
}

// The angle from the pole of the direction that fromStereographic gives for the same point, in
// radians: 0 at the centre, pi/2 at (1, 0.5). The clamp keeps rounding from pushing the quotient
// outside the domain of acos.
float polarAngle(const utils::Point2f& p) {
    const float a = 2.0f * (p[0] - 0.5f);
    const float b = 2.0f * (p[1] - 0.5f);
    return std::acos(std::clamp((1.0f - a * a - b * b) / (1.0f + a * a + b * b), -1.0f, 1.0f));
}

// The integer part, clamped to 0 to 255 (NaN 0): a float-to-byte conversion out of range is undefined.
unsigned char saturatedByte(float value) {
    // Written as a negated comparison because NaN fails every ordering test: `value <= 0` would
    // let it through to the conversion.
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : static_cast<unsigned char>(value);
}

}  // namespace

cpa::~cpa() = default;

// The order matters: the XML text exists only once the car-paint data is read, and prepare works
// on the finished data. Earlier BRDF colours and flakes are cleared first so that a read which
// skips a part does not keep the old one.
void cpa::read(std::istream& in, const std::wstring&, int brdfOnly, utils::ProgressListener* listener,
               bool flakeHeaderOnly) {
    data.brdf.colors.clear();
    data.btf.clear();
    {
        // Reading takes the first 80 percent of the progress range and preparing the rest. The
        // inner scope ends the first proxy before the second is created, and without a listener
        // both stay null.
        std::unique_ptr<utils::SubProgressListenerProxy> reading;
        if (listener != nullptr)
            reading = std::make_unique<utils::SubProgressListenerProxy>(listener, 0.0, 0.8, L"Reading ", L"");
        readCarPaintFile(in, data, flakeHeaderOnly, (brdfOnly & 1) != 0, reading.get());
    }
    header.parseXml(data.xmlHeader, FactorizedBtf::decoderDefaults());
    std::unique_ptr<utils::SubProgressListenerProxy> preparing;
    if (listener != nullptr)
        preparing = std::make_unique<utils::SubProgressListenerProxy>(listener, 0.8, 1.0, L"Preparing ", L"");
    prepare(preparing.get());
}

void cpa::prepare(utils::ProgressListener* listener) {
    carpaint::applyEditParameters(*this, true, data, listener);
}

void cpa::evaluate(float* rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv) const {
    if (alpha != nullptr) *alpha = 1.0f;
    const float position[2] = {uv[0], uv[1]};
    // Image origin top-left; the BRDF and clear-coat scales are the shader's.
    carpaint::evaluateCarPaint(*this, data, 1.0f, 0, view, light, position, rgb);
}

void cpa::evaluateEncoded(float* rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                          bool, int coordinateMode) const {
    Vector3f v{};
    Vector3f l{};
    // Any mode other than 1 and 2 leaves both directions as zero vectors, which still go through
    // evaluate, so alpha is set in that case too.
    if (coordinateMode == 1) {
        v = fromStereographic(view);
        l = fromStereographic(light);
    } else if (coordinateMode == 2) {
        // Element 0 is the angle from the z axis and element 1 the angle around it: (0, phi) is
        // (0, 0, 1) for every phi, and (pi/2, 0) lies along x.
        v = {std::sin(view[0]) * std::cos(view[1]), std::sin(view[0]) * std::sin(view[1]), std::cos(view[0])};
        l = {std::sin(light[0]) * std::cos(light[1]), std::sin(light[0]) * std::sin(light[1]), std::cos(light[0])};
    }
    evaluate(rgb, alpha, v, l, uv);
}

void cpa::setUniforms(ShaderParameterMap& uniforms, int renderMode) const {
    // Modes 0, 1 and 4 receive the complete set, modes 2 and 3 a subset without the patch size and
    // the hue, clear-coat and boost settings, and mode 5 only the IOR and the diffuse value.
    const bool full = renderMode == 0 || renderMode == 1 || renderMode == 4;
    const bool reduced = renderMode == 2 || renderMode == 3;
    if (!full && !reduced && renderMode != 5) throw std::runtime_error("Not implemented yet");
    // A different lobe count is only reported; the uniforms are written all the same.
    if (reduced && data.lobeCount != 3) {
        std::cerr << "error: CPA BRDF has " << data.lobeCount << " lobes, but only 3 are supported." << std::endl;
    }
    uniforms["IOR"] = data.binderIOR;
    uniforms["CT_diffuse"] = data.diffuse;
    if (renderMode == 5) return;
    const carpaint::CarPaintBTF& btf = data.btf;
    // The pointer to member selects which field is gathered from the lobes, so one helper supplies
    // all three uniforms.
    uniforms["CT_coeffs"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::weight);
    uniforms["CT_F0s"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::f0);
    uniforms["CT_spreads"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::roughness);
    uniforms["btf_num_light_dirs"] = static_cast<int>(btf.lights.size());
    uniforms["btf_num_view_dirs"] = static_cast<int>(btf.views.size());
    if (full)
        uniforms["btf_patch_size"] =
            std::vector<int>{static_cast<int>(btf.patchWidth), static_cast<int>(btf.patchHeight)};
    // Counted in patches, not pixels, unlike btf_patch_size above.
    uniforms["btf_synth_size"] = std::vector<int>{carpaint::patchesAcross(btf.imageWidth, btf.patchWidth),
                                                  carpaint::patchesAcross(btf.imageHeight, btf.patchHeight)};
    // The view spacing is measured between the first two views only. With fewer than two, the
    // distances fall back to 1 and views2D[1] is never touched.
    const bool twoViews = btf.views2D.size() >= 2;
    float parabolicDistance = 1.0f;
    if (twoViews)
        parabolicDistance = std::hypot(btf.views2D[1][0] - btf.views2D[0][0], btf.views2D[1][1] - btf.views2D[0][1]);
    if (full) {
        uniforms["btf_rough_scale"] = btf.roughScale;
        uniforms["btf_spatial_scale"] = btf.spatialScale;
        uniforms["hue_rot"] = hueRotation;
        uniforms["clearcoat_scale"] = clearcoatScale;
    }
    uniforms["brdf_scale"] = brdfScale;
    uniforms["flake_scale"] = flakeScale;
    if (full) {
        uniforms["btf_flake_boost"] = flakeBoost ? 1 : 0;
        // The same spacing as an angle, written only for foreshortened data. For views at (0.5,
        // 0.5) and (0.6, 0.5) the distance in the plane is 0.1, while the polar angles differ by
        // about 0.395 radians.
        if (btf.foreshortened)
            uniforms["btf_view_polar_dist"] =
                twoViews ? polarAngle(btf.views2D[1]) - polarAngle(btf.views2D[0]) : 1.0f;
    }
    uniforms["btf_view_parab_dist"] = parabolicDistance;
    if (full) uniforms["btf_lightsigma_sqr"] = lightSpacing * lightSpacing;
}

std::string cpa::getFragmentShaderSource(int renderMode) const {
    if (renderMode == 0) throw std::runtime_error("RENDER_CGFX not supported");
    if (renderMode == 2) throw std::runtime_error("RENDER_WEBGL not supported");
    if (renderMode != 1) return {};
    // The define has to stand ahead of the preamble and the car-paint block, since a preprocessor
    // symbol affects only the text after it.
    std::string text = carpaint::patchesAcross(data.btf.imageWidth, data.btf.patchWidth) < 2 ? "#define NO_FLAKES\n" : "";
    text += shaders::commonPreamble();
    text += shaders::carPaintBlock();
    return text;
}

int cpa::getTextureCount(int renderMode) const { return renderMode == 3 && data.btf.isEmpty() ? 1 : 4; }

namespace {

// OpenGL enumerants in decimal; 9728, for instance, is 0x2600.
constexpr std::uint32_t kNearest = 9728, kLinear = 9729, kNearestMipmapLinear = 9986, kRepeat = 10497,
                        kClampToEdge = 33071;

}  // namespace

void cpa::getTexture(int index, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const {
    texture.wrapS = kClampToEdge;
    texture.wrapT = kClampToEdge;
    texture.arrayTexture = 0;
    // Cases 0 and 3 write into level 0, so it must exist. Case 1 is left out because it sets up
    // its own list of levels. An index out of range returns below with the wrap modes set and no
    // byte levels.
    if (index != 1) texture.halfLevels.resize(1);
    texture.byteLevels.clear();
    if (index < 0 || index > 3) return;
    const bool bytes = renderMode == 2 || renderMode == 3;
    const carpaint::CarPaintBTF& btf = data.btf;
    texture.minFilter = kNearest;
    texture.magFilter = kNearest;
    switch (index) {
        case 0:
            texture.name = "BRDFcolors";
            // The depth axis holds the phid slices, so it repeats while the other two axes clamp.
            texture.wrapR = kRepeat;
            carpaint::CarPaintBRDF::createColorTexture(data.brdf, texture.halfLevels[0], false);
            if (bytes) {
                // The slice count and the bytes are both taken from the half-float texture, so it
                // can be released only after these two lines. The byte form keeps nearest
                // filtering.
                uniforms["BRDFcolors_phid_slices"] = static_cast<float>(texture.halfLevels[0].getDepth());
                texture.byteLevels.push_back(carpaint::colorTableBytes(texture.halfLevels[0]));
                texture.halfLevels.clear();
            } else {
                texture.minFilter = kLinear;
                texture.magFilter = kLinear;
            }
            break;
        case 1:
            texture.name = "BTFpatches";
            if (btf.isEmpty()) {
                // Without flakes the slot still gets a valid image, a single black texel of three
                // channels.
                texture.halfLevels.assign(1, HalfTexture(1, 1, 1, 3));
                std::fill_n(texture.halfLevels[0].data(), 3, Imath::half(0.0f));
            } else {
                btf.createPatchTextures(texture.halfLevels, flakeThreshold, true, false, false, bytes, -1, uniforms);
            }
            if (bytes) {
                uniforms["btf_min"] = -0.03f;
                uniforms["btf_max"] = 1.5f;
                // Only the first level is converted to bytes; any further levels are dropped with
                // the half-float list.
                if (!texture.halfLevels.empty()) texture.byteLevels.push_back(carpaint::patchAtlasBytes(texture.halfLevels[0]));
                texture.halfLevels.clear();
            } else {
                texture.minFilter = kNearestMipmapLinear;
            }
            break;
        case 2:
            texture.name = "BTFsynth";
            // This texture is made of bytes in every render mode, so the half-float level created
            // above is discarded.
            texture.halfLevels.clear();
            texture.byteLevels.resize(1);
            btf.createSynthTexture(texture.byteLevels[0], flakeThreshold, false, false, uniforms);
            break;
        case 3: {
            texture.name = "BTFLightIndicesAndWeights";
            const utils::HemisphereLerpLUT& grid = btf.lightLut;
            // A negative resolution would turn into a huge unsigned size; it is treated as 0, for
            // which the loops below do not run.
            const auto n = static_cast<std::uint64_t>(std::max(grid.resolution, 0));
            HalfTexture& table = texture.halfLevels[0];
            // Two square tables stacked vertically: rows 0 to n - 1 hold the three light indices,
            // rows n to 2n - 1 their weights. The byte form stacks three, as an index needs two
            // bytes.
            table = HalfTexture(n, 2 * n, 1, 3);
            utils::Texture<unsigned char> packed;
            if (bytes) packed = utils::Texture<unsigned char>(n, 3 * n, 1, 3);
            for (std::uint64_t y = 0; y < n; ++y)
                for (std::uint64_t x = 0; x < n; ++x) {
                    // Lookups are made at cell centres, so with n = 32 the first column samples
                    // 0.015625. An empty table yields the default entry for each cell.
                    const auto& entry = grid.entries.empty()
                                            ? grid.defaultEntry
                                            : grid.lookup((static_cast<float>(x) + 0.5f) / static_cast<float>(n),
                                                          (static_cast<float>(y) + 0.5f) / static_cast<float>(n));
                    for (std::uint64_t k = 0; k < 3; ++k) {
                        table.at(x, y, 0, k) = Imath::half(static_cast<float>(entry.indices[k]));
                        table.at(x, y + n, 0, k) = Imath::half(entry.weights[k]);
                        if (!bytes) continue;
                        const auto lightIndex = static_cast<std::uint32_t>(entry.indices[k]);
                        // Low byte in the first square, high byte in the second, weight in the
                        // third. Light 300 is stored as 44 and 1, since 1 x 256 + 44 = 300, and a
                        // weight of 0.5 becomes 127.
                        packed.at(x, y, 0, k) = static_cast<unsigned char>(lightIndex & 0xFF);
                        packed.at(x, y + n, 0, k) = static_cast<unsigned char>((lightIndex >> 8) & 0xFF);
                        packed.at(x, y + 2 * n, 0, k) =
                            saturatedByte(entry.weights[k] * 255.0f);
                    }
                }
            if (bytes) {
                texture.byteLevels.push_back(std::move(packed));
                texture.halfLevels.clear();
            }
            break;
        }
        default: break;
    }
    if (renderMode == 0) texture.name += "Sampler";
}

// No size is passed, so the caller must provide room for every value of the matrix: 8 x 16
// directions on both sides make 128 columns by 128 rows, or 16384 floats.
void cpa::tabulateBrdf(float* table, int t1, int p1, int t2, int p2, bool halfVector) const {
    utils::Texture<float> matrix;
    carpaint::CarPaintBRDF::createLobeMatrix(data, matrix, t1, p1, t2, p2, halfVector);
    std::copy_n(matrix.data(), matrix.getValueCount(), table);
}

}  // namespace KORVELT::legacy::btfdecode

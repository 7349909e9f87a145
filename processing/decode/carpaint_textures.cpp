/*
 * Turns a car paint representation into what a GPU renderer needs: model description, shader
 * parameters, up to four textures and the fragment shader text. loadFromNode runs these steps in
 * order on one local CarPaintData, which is gone when it returns. The platform decides much of the
 * outcome: WebGL and iOS get a shorter parameter set and byte versions of the colour table and
 * flake patches. Building the textures adds entries to the same parameter map, so the map is
 * complete only after the last texture.
 */
#include "processing/decode/carpaint_textures.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/decode/carpaint_cpu.h"
#include "processing/decode/shader_sources.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

// Matches the cases 0 to 3 of getTexture; a further texture needs both a new case and a higher
// count here.
constexpr int kTextureCount = 4;

bool reducedTarget(int platform) { return platform == ID_WEBGL || platform == ID_IOS; }

// Converts a level in place. The stride is the level's own channel count, so a fourth channel is
// stepped over and keeps its value.
template <class Level>
void transformLevel(const float matrix[9], Level& level) {
    Imath::half* values = level.data();
    const std::size_t stride = level.getChannels();
    transformHalfRgb(matrix, {values, stride, values + level.getValueCount()}, {values, stride});
}

}  // namespace

// The matrix is stored by columns: an input of (1, 0, 0) yields (m[0], m[1], m[2]).
void transformHalfRgb(const float m[9], const ov::StridedRange<const Imath::half*>& source,
                      const ov::StridedOpenRange<Imath::half*>& target) {
    ov::detail::checkStrides(source.stride, 3, target.stride, 3);
    const std::size_t count = source.size();
    for (std::size_t p = 0; p < count; ++p) {
        const Imath::half* in = source.begin + p * source.stride;
        // All three inputs are read before the first write, because transformLevel passes the same
        // memory as source and target.
        const float r = in[0], g = in[1], b = in[2];
        Imath::half* out = target.begin + p * target.stride;
        // Imath's float-to-half conversion rounds to the nearest even value.
        for (int i = 0; i < 3; ++i) out[i] = Imath::half(r * m[i] + g * m[i + 3] + b * m[i + 6]);
    }
}

CarPaintTextures::CarPaintTextures() = default;
CarPaintTextures::~CarPaintTextures() = default;

axf::RepresentationClass CarPaintTextures::getRepresentationClass() const {
    axf::RepresentationClass result;
    result.assign(axf::ERepresentationClassBase::CarPaint);
    return result;
}

ov::SmartEnum<brdf::EDiffuseModelBase> CarPaintTextures::getDiffuseModel() const {
    ov::SmartEnum<brdf::EDiffuseModelBase> lambert;
    lambert.assign(brdf::EDiffuseModelBase::Lambert);
    return lambert;
}

// Like the two getters above, this returns a constant and depends on no loaded data.
ov::SmartEnum<brdf::EFresnelVariantBase> CarPaintTextures::getFresnelVariant() const {
    ov::SmartEnum<brdf::EFresnelVariantBase> schlick;
    schlick.assign(brdf::EFresnelVariantBase::Schlick1994);
    return schlick;
}

// Transposes the row-wise colorMatrix into the column order transformHalfRgb expects:
// colorMatrix[0][1] lands in out[3], colorMatrix[1][0] in out[1].
void CarPaintTextures::columnMatrix(float out[9]) const {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) out[3 * k + i] = colorMatrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
}

bool CarPaintTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& target,
                                    const axf::ImageOrigin& origin, int newPlatform,
                                    utils::ProgressListener* progress) {
    if (!requireTrichromaticTarget(target)) return false;
    // The base comes first because it receives newPlatform, and the steps below branch on the
    // platform member. It also runs outside the try block, so an exception from it reaches the
    // caller, while one from the later steps is logged and becomes false.
    if (!TextureDecoder::loadFromNode(node, target, origin, newPlatform, progress)) return false;
    try {
        log(2, L"Loading data for representation class " + node->getRepresentationClass(true).wstring());
        carpaint::CarPaintData data;
        carpaint::readFromAxF(*this, node, true, data, target.get());
        width = std::max<std::size_t>(data.btf.imageWidth, 1);
        height = std::max<std::size_t>(data.btf.imageHeight, 1);
        describeModel(data);
        // Evaluated after the sides are raised to at least 1: a 0 x 0 image becomes 1 x 1, which
        // counts as no variation and makes assembleShader emit NO_FLAKES.
        spatialVariation = width * height > 1;

        log(2, L"retrieve parameters...");
        parameters.clear();
        retrieveParameters(data);

        log(2, L"compute textures...");
        // On iOS a paint without flake data needs just the colour table, texture 0. The other
        // platforms get all four entries even then, so positions in the list stay fixed.
        const int count = platform == ID_IOS && data.btf.isEmpty() ? 1 : kTextureCount;
        textures.assign(static_cast<std::size_t>(count), utils::TextureStruct());
        for (int i = 0; i < count; ++i) {
            getTexture(i, data, textures[static_cast<std::size_t>(i)], parameters);
            if (progress != nullptr) progress->setProgress(static_cast<double>(std::min(count, i + 1)) / count);
        }

        log(2, L"Assemble shader...");
        assembleShader(data);
        return true;
    } catch (const std::exception& e) {
        log(4, ov::from_utf8(e.what()));
        return false;
    }
}

// Models 0 and 2 keep the NoSolidAngleCompression variant, model 1 drops it, and model 2 alone
// sets a BRDF variant. Another number throws, which loadFromNode turns into false.
void CarPaintTextures::describeModel(const carpaint::CarPaintData& data) {
    transmissionModel.assign(brdf::ETransmissionModelBase::RefractiveDirac);
    transmissionVariant.assign(brdf::ETransmissionVariantBase::NoSolidAngleCompression);
    modelType.reset();
    modelVariant.reset();
    switch (data.brdfModel) {
        case 0: modelType.assign(brdf::EBrdfModelTypeBase::CookTorrance); break;
        case 1:
            transmissionVariant.reset();
            modelType.assign(brdf::EBrdfModelTypeBase::CookTorrance);
            break;
        case 2:
            modelType.assign(brdf::EBrdfModelTypeBase::CookTorrance);
            modelVariant.assign(brdf::EBrdfModelVariantBase::CpaEllens);
            break;
        default: throw std::runtime_error("invalid BRDF model");
    }
    // This has to follow the switch, since an index of 1 means no coat and overrides the
    // transmission choice of every model.
    if (data.binderIOR == 1.0f) {
        transmissionModel.reset();
        transmissionVariant.reset();
    }
}

void CarPaintTextures::retrieveParameters(const carpaint::CarPaintData& data) {
    // The comparison relies on the order of the platform constants: each one above ID_IOS is
    // refused, which fails the whole load.
    if (platform > ID_IOS) throw std::runtime_error("Not implemented yet");
    const bool reduced = reducedTarget(platform);
    // Only a message: the load continues with the lobe count as stored.
    if (reduced && data.lobeCount != 3)
        std::cerr << "error: CPA BRDF has " << data.lobeCount << " lobes, but only 3 are supported." << std::endl;
    const carpaint::CarPaintBTF& btf = data.btf;
    const bool empty = btf.isEmpty();
    parameters["IOR"] = data.binderIOR;
    parameters["CT_diffuse"] = data.diffuse;
    parameters["CT_coeffs"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::weight);
    parameters["CT_F0s"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::f0);
    parameters["CT_spreads"] = carpaint::lobeValues(data, &carpaint::CarPaintLobe::roughness);
    parameters["btf_num_light_dirs"] = static_cast<int>(btf.lights.size());
    parameters["btf_num_view_dirs"] = static_cast<int>(btf.views.size());
    // A patch side of 0 has no synthesis grid: (0, 0) rather than a division by zero.
    parameters["btf_synth_size"] =
        empty || btf.patchWidth == 0 || btf.patchHeight == 0
            ? std::vector<int>{0, 0}
            : std::vector<int>{carpaint::patchesAcross(btf.imageWidth, btf.patchWidth),
                               carpaint::patchesAcross(btf.imageHeight, btf.patchHeight)};
    const bool twoViews = btf.views2D.size() >= 2;
    const utils::Point2f gap =
        twoViews ? utils::Point2f{btf.views2D[0][0] - btf.views2D[1][0], btf.views2D[0][1] - btf.views2D[1][1]}
                 : utils::Point2f{};
    // With fewer than two views there is no spacing to measure, so 1 is used in place of a zero
    // gap.
    const float parabolicDistance = twoViews ? utils::vectorLength2(gap) : 1.0f;
    parameters["brdf_scale"] = brdfScale;
    parameters["flake_scale"] = flakeScale;
    parameters["btf_view_parab_dist"] = parabolicDistance;
    // For WebGL and iOS the parameters below are absent from the map, not zero.
    if (reduced) return;
    parameters["btf_patch_size"] = std::vector<int>{static_cast<int>(btf.patchWidth), static_cast<int>(btf.patchHeight)};
    parameters["btf_rough_scale"] = btf.roughScale;
    parameters["btf_spatial_scale"] = btf.spatialScale;
    parameters["hue_rot"] = hueRotation;
    parameters["clearcoat_scale"] = clearcoatScale;
    parameters["btf_flake_boost"] = flakeBoost ? 1 : 0;
    // Present only for foreshortened data. It is the second view's polar angle minus the first's,
    // so 0.1 and 0.3 give 0.2; swapping them would flip the sign.
    if (btf.foreshortened)
        parameters["btf_view_polar_dist"] =
            twoViews ? utils::stereographicToThetaPhi(btf.views2D[1])[0] - utils::stereographicToThetaPhi(btf.views2D[0])[0]
                     : 1.0f;
    parameters["btf_lightsigma_sqr"] = lightSpacing * lightSpacing;
}

void CarPaintTextures::getTexture(int index, const carpaint::CarPaintData& data, utils::TextureStruct& texture,
                                  ShaderParameterMap& map) const {
    texture.wrapS = gl::kClampToEdge;
    texture.wrapT = gl::kClampToEdge;
    texture.arrayTexture = 0;
    texture.byteLevels.clear();
    // Texture 1 is left out because createPatchTextures receives the whole list of levels, while
    // the others start from one empty level.
    if (index != 1) texture.halfLevels.assign(1, carpaint::HalfTexture());
    const bool reduced = reducedTarget(platform);
    // The colour matrix is applied to textures 0 and 1 alone; 2 and 3 hold lookup data, not
    // colours.
    const bool convert = channelCount == 3 && targetColorSpec != nullptr;
    float matrix[9];
    columnMatrix(matrix);
    const carpaint::CarPaintBTF& btf = data.btf;
    switch (index) {
        case 0:
            texture.name = "BRDFcolors";
            texture.minFilter = texture.magFilter = reduced ? gl::kNearest : gl::kLinear;
            if (!reduced) texture.wrapR = gl::kRepeat;
            carpaint::CarPaintBRDF::createColorTexture(data.brdf, texture.halfLevels[0], false);
            if (convert) transformLevel(matrix, texture.halfLevels[0]);
            // The order matters: the bytes are made from values already in the target space, and
            // the slice count has to be read before halfLevels is cleared.
            if (reduced) {
                map["BRDFcolors_phid_slices"] = static_cast<float>(texture.halfLevels[0].getDepth());
                texture.byteLevels.push_back(carpaint::colorTableBytes(texture.halfLevels[0]));
                texture.halfLevels.clear();
            }
            break;
        case 1:
            texture.name = "BTFpatches";
            texture.minFilter = platform == ID_IOS ? gl::kNearest : gl::kNearestMipmapLinear;
            texture.magFilter = gl::kNearest;
            btf.createPatchTextures(texture.halfLevels, flakeThreshold, true, false, false, reduced, -1, map);
            // Each level is converted by itself, and before the byte version is made from the
            // first one.
            if (convert)
                for (carpaint::HalfTexture& level : texture.halfLevels) transformLevel(matrix, level);
            // The published range is fixed at -0.03 to 1.5 whatever the data holds. Only the first
            // level is turned into bytes, and the half-float levels are then dropped; with no
            // levels the entry has no bytes either.
            if (reduced) {
                map["btf_min"] = -0.03f;
                map["btf_max"] = 1.5f;
                if (!texture.halfLevels.empty())
                    texture.byteLevels.push_back(carpaint::patchAtlasBytes(texture.halfLevels[0]));
                texture.halfLevels.clear();
            }
            break;
        case 2:
            texture.name = "BTFsynth";
            texture.minFilter = texture.magFilter = gl::kNearest;
            texture.byteLevels.resize(1);
            texture.halfLevels.clear();
            // Takes the same flakeThreshold as the patches of texture 1, and may add parameters
            // through the map.
            btf.createSynthTexture(texture.byteLevels[0], flakeThreshold, false, false, map);
            break;
        case 3:
            addLookupGridTextures(btf.lightLut, false, texture, false, false);
            // Name and filters are set after the call, so they replace anything it may have put
            // there.
            texture.name = "BTFLightIndicesAndWeights";
            texture.minFilter = texture.magFilter = gl::kNearest;
            break;
        default: break;
    }
}

void CarPaintTextures::assembleShader(const carpaint::CarPaintData& data) {
    shaderSource.clear();
    // A platform without this shader gets the placeholder text, and the load still succeeds.
    if (platform != ID_KORVELT_GLSL) {
        shaderSource = unsupportedTargetShaderText();
        return;
    }
    std::ostringstream out;
    // The classic locale keeps digit grouping of a global locale out of the numbers in the shader
    // text.
    out.imbue(std::locale::classic());
    out << "#define NUM_LOBES " << data.lobeCount << "\n";
    if (!spatialVariation) out << "#define NO_FLAKES\n";
    if (data.btf.foreshortened) out << "#define AREA_FORESHORTENING\n";
    // The switches go ahead of the shader body so that its conditionals see them. Three lobes and
    // a 1 x 1 image without foreshortening give NUM_LOBES 3 followed by NO_FLAKES.
    shaderSource = out.str() + carPaintShaderText();
}

}  // namespace KORVELT::decode

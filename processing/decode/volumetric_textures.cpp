/*
 * Turns a material item into shader inputs in one pass: loadFromItem reads the layers, derives the
 * translucent material and, for ID_KORVELT_GLSL, the multi-flux tables and the colour matrices.
 * Those results sit in members, so fillParameters and computeTextures have to run after them: the
 * first copies them into named parameters, the second lays out the textures, picks the coat flags
 * and calls assembleShader. Exceptions derived from std::exception that these steps throw are
 * logged in loadFromItem and become a false result. kMeans1D serves prepareExtinctionBasis, which
 * shrinks a per-wavelength extinction to four values.
 */
#include "processing/decode/volumetric_textures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>

#include <Eigen/Core>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/clear_coat_textures.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/decode/shader_sources.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

// Progress is optional: a null listener makes this a no-op, so callers report without testing.
void report(utils::ProgressListener* progress, double fraction) {
    if (progress != nullptr) progress->setProgress(fraction);
}

// The matrix is stored row by row, so copying its memory straight would give the transpose in the
// column order GLSL uses for matrices. The rows (1 2) and (3 4) come out as 1, 3, 2, 4.
std::vector<float> columnByColumn(const ov::RowMajorMatrixXf& m) {
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(m.size()));
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r) values.push_back(m(r, c));
    return values;
}

}  // namespace

const std::string& volumetricKey() {
    static const std::string key = "Volumetric";
    return key;
}

// Alternates between labelling each point with its nearest centre and moving each centre to the
// mean of its points. The caller supplies the k starting centres; what the labels hold on entry
// has no influence. With maxIterations = 100, pass 99 is the last: the next attempt returns false
// and leaves the labels and centres of pass 99 in place.
bool kMeans1D(std::size_t count, const float* points, std::size_t k, float* centers, int* labels,
              std::size_t maxIterations) {
    // Has to precede the search for the extremes, because on an empty range minmax_element returns
    // iterators that must not be dereferenced. With k = 0 there would be no centers[0] to compare
    // with.
    if (count == 0 || k == 0) return false;
    const auto [lowest, highest] = std::minmax_element(points, points + count);
    const float minimum = *lowest, maximum = *highest;
    std::vector<double> sums(k);
    std::vector<std::size_t> counts(k);
    // Unassigned at first, so the first pass never counts as converged.
    std::vector<int> previous(count, -1);
    std::mt19937 generator(5489u);
    std::size_t iteration = 0;
    while (true) {
        if (++iteration >= maxIterations) return false;
        std::copy(labels, labels + count, previous.begin());
        if (iteration == 1) std::fill(previous.begin(), previous.end(), -1);
        for (std::size_t j = 0; j < count; ++j) {
            std::size_t best = 0;
            float bestDistance = std::abs(points[j] - centers[0]);
            for (std::size_t i = 1; i < k; ++i) {
                const float d = std::abs(points[j] - centers[i]);
                // The strict comparison gives a tie to the lower index: with centres 0 and 1, a
                // point at 0.5 gets label 0.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            labels[j] = static_cast<int>(best);
        }
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t j = 0; j < count; ++j) {
            sums[static_cast<std::size_t>(labels[j])] += points[j];
            ++counts[static_cast<std::size_t>(labels[j])];
        }
        for (std::size_t i = 0; i < k; ++i) {
            if (counts[i] > 0) {
                centers[i] = static_cast<float>(sums[i] / static_cast<double>(counts[i]));
            } else {
                // Scaling the 32-bit draw by 2^-32 brings it to 0..1, which keeps the new centre
                // between the extremes. A redraw can also happen in the pass that returns true, so
                // a centre without points may hold an arbitrary value on return; no label refers
                // to it.
                const float u = static_cast<float>(generator()) * 0x1p-32f;
                centers[i] = minimum + (maximum - minimum) * u;
            }
        }
        if (std::equal(labels, labels + count, previous.begin())) return true;
    }
}

VolumetricTextures::VolumetricTextures() = default;
VolumetricTextures::~VolumetricTextures() = default;

// loadFromItem compares an item's class with this value, so it also decides which items are
// accepted.
axf::RepresentationClass VolumetricTextures::getRepresentationClass() const {
    axf::RepresentationClass result;
    result.assign(axf::ERepresentationClassBase::Volumetric);
    return result;
}

// Without a coat the enum is returned as constructed, with no model assigned. The flag is set once
// loadFromItem has read the layers, so the answer is meaningful after a load.
ov::SmartEnum<brdf::ETransmissionModelBase> VolumetricTextures::getClearcoatModel() const {
    ov::SmartEnum<brdf::ETransmissionModelBase> model;
    if (clearCoatPresent) model.assign(brdf::ETransmissionModelBase::RefractiveDirac);
    return model;
}

bool VolumetricTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                      const axf::ImageOrigin& origin, int newPlatform,
                                      utils::ProgressListener* progress) {
    if (node == nullptr) return false;
    log(2, L"Loading data for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring());
    const RepresentationItemPtr item = firstItemOfMaterial(node);
    report(progress, 0.25);
    bool result = false;
    {
        // Maps the inner 0..1 onto 0.25..1, so an inner 0.4 shows as 0.25 + 0.75 x 0.4 = 0.55. The
        // final 1.0 is reported after a failed load too.
        utils::SubProgress loading(progress, 0.25, 1.0, L"", L"");
        result = loadFromItem(item, colorSpec, origin, newPlatform, loading.getListener());
    }
    report(progress, 1.0);
    return result;
}

bool VolumetricTextures::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& colorSpec,
                                      const axf::ImageOrigin& origin, int newPlatform,
                                      utils::ProgressListener* progress) {
    if (!item) return false;
    const axf::RepresentationClass cls = item->getRepresentationClass(false);
    if (!item->isSupported() || cls != getRepresentationClass()) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    // Members change from here on, so a null or refused item leaves an earlier load as it was. A
    // failure further down is not rolled back.
    platform = newPlatform;
    targetColorSpec = colorSpec;
    textureOrigin = origin;
    const bool glsl = platform == ID_KORVELT_GLSL;
    // GLSL has the extra multi-flux step. Its marks are 0.2 layers, 0.4 material, 0.6 tables, 0.8
    // parameters and 1.0 textures; other platforms report 0.25, 0.5, 0.75 and 1.0.
    const double steps = glsl ? 5.0 : 4.0;
    log(2, L"Creating texture decoder for AxF representation: " + cls.wstring());
    try {
        brdf::LayeredRepresentation layered;
        {
            utils::SubProgress reading(progress, 0.0, 1.0 / steps, L"", L"");
            layered.readFromItem(item.get(), &reading);
        }
        report(progress, 1.0 / steps);
        translucency::TranslucentMaterial material;
        material.readFromAxFRepresentation(layered);
        report(progress, 2.0 / steps);
        // Null means no coat. This shared pointer keeps the coat alive while the raw pointer is
        // handed to the two methods below.
        const std::shared_ptr<brdf::CoatingLayer> coating = layered.getCoatingLayer();
        clearCoatPresent = coating != nullptr;
        log(2, L"retrieve parameters...");
        double done = 3.0;
        if (glsl) {
            log(2, L"Computing multiflux data on-the-fly...");
            multifluxData.setFromMaterial(material);
            {
                utils::SubProgress computing(progress, 2.0 / steps, 3.0 / steps, L"", L"");
                multifluxData.compute(computing.getListener());
            }
            report(progress, 3.0 / steps);
            // Both calls fill members that fillParameters copies by value, so they have to come
            // before it.
            prepareExtinctionBasis(material, colorSpec);
            prepareMultifluxColorTransform(colorSpec);
            done = 4.0;
        }
        fillParameters(material, coating.get());
        report(progress, done / steps);
        log(2, L"compute textures...");
        computeTextures(material, coating.get());
        report(progress, std::min(steps, done + 1.0) / steps);
        channelCount = colorSpec->getNumChannels();
        return true;
    } catch (const std::exception& e) {
        log(4, ov::from_utf8(e.what()));
        return false;
    }
}

void VolumetricTextures::fillParameters(const translucency::AxFTranslucentMaterial& material,
                                        const brdf::CoatingLayer* coating) {
    parameters["IOR"] = static_cast<float>(material.ior);
    if (platform != ID_KORVELT_GLSL) return;
    if (coating != nullptr) parameters["cc_no_refraction"] = coating->isNonRefractive() ? 1 : 0;
    parameters["SceneDepthUnitScale"] = 1.0f;
    parameters["ExtinctionCoeffInAdaptiveBasis"] = extinctionBasis;
    parameters["AdaptiveBasisToTargetColorSpace"] = basisToTarget;
    parameters["MultifluxThicknessRange"] = multifluxData.thicknessRange;
    parameters["MultifluxColorTransform"] = multifluxColorTransform;
}

// The first three entries have fixed places. The multi-flux tables come last, so their index
// depends on the coat: 3 to 5 without a textured coat, 4 to 6 with one that adds a single texture.
void VolumetricTextures::computeTextures(const translucency::AxFTranslucentMaterial& material,
                                         brdf::CoatingLayer* coating) {
    textures.clear();
    // One texel without physical size is enough for the uniform slab; a coat replaces these values
    // below.
    width = 1;
    height = 1;
    widthMM = 0.0f;
    heightMM = 0.0f;
    textures.resize(3);
    setUniformColorTexture(textures[0], material.sigmaS, "SigmaS");
    setUniformColorTexture(textures[1], material.sigmaA, "SigmaA");
    setUniformScalarTexture(textures[2], static_cast<float>(material.phaseG), "PhaseFuncG");
    if (platform != ID_KORVELT_GLSL) return;

    int flags = 0;
    if (coating != nullptr) {
        // Texel count and size come from the coat's own item.
        const std::uint32_t resolution[2] = {0, 0};
        const double size[2] = {0.0, 0.0};
        coating->setSamplingOptions(15, textureOrigin, resolution, size, targetColorSpec);
        const brdf::PixelSize pixels = coating->getResolution();
        const brdf::PhysicalSize physical = coating->getPhysicalSize();
        width = pixels.first;
        height = pixels.second;
        widthMM = static_cast<float>(physical.first);
        heightMM = static_cast<float>(physical.second);
        flags |= 1;
        const bool ggx = coating->getReflectionModel() == brdf::EBrdfModelTypeBase::GGX;
        // A GGX coat counts as textured even without a normal map. A normal-mapped coat with a
        // transmission colour but no reflection lobe gives 1 + 8 + 2 = 11, which becomes
        // CLEARCOAT_TEXTURE and CLEARCOAT_COLOR.
        if (coating->hasNormalMap() || ggx) {
            const brdf::CoatingTextureSet set = brdf::CoatingTextureSet::fromLayer(*coating);
            if (set.transmissionColor) flags |= 8;
            if (set.reflectionLobe) flags |= 4;
            flags |= 2;
            // This reference must not be used after the next emplace_back, which may move the
            // elements.
            utils::TextureStruct& coat = textures.emplace_back();
            brdf::createClearCoatTexture(set, coat, textureOrigin, targetColorSpec);
            if (set.reflectionLobe) {
                if (clearCoatGaussianTexture.getValueCount() > 0) {
                    brdf::createClearCoatGaussianTexture(clearCoatGaussianTexture, textures.emplace_back());
                } else {
                    log(3, L"Rough coating is missing its Gaussian texture");
                }
            }
        }
    }
    log(2, L"assemble shader...");
    assembleShader(flags);
    if (multifluxData.valid) {
        for (int id = 0; id < 3; ++id) getTextureFromMultifluxData(id, multifluxData, textures.emplace_back());
    }
}

bool VolumetricTextures::assembleShader(int flags) {
    log(2, L"Assemble shader...");
    // Cleared before the platform test, so a refused platform ends with an empty source and not
    // with that of an earlier load.
    shaderSource.clear();
    if (platform != ID_KORVELT_GLSL) {
        log(4, L"VolumetricTextures::assembleShader(): Unsupported target system ID!");
        return false;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if ((flags & 1) != 0) {
        // Roughness and colour count only for a textured coat: flags 1 + 4 = 5 yield just
        // UNIFORM_CLEARCOAT.
        if ((flags & 2) != 0) {
            out << "#define CLEARCOAT_TEXTURE\n";
            if ((flags & 4) != 0) out << "#define CLEARCOAT_ROUGHNESS\n";
            if ((flags & 8) != 0) out << "#define CLEARCOAT_COLOR\n";
        } else {
            out << "#define UNIFORM_CLEARCOAT\n";
        }
    }
    if (!multifluxData.valid) out << "#define DISABLE_MULTIFLUX\n";
    // The defines have to come first, since the preprocessor applies them only to the text that
    // follows.
    out << volumetricShaderText() << btfMainShaderText();
    shaderSource = out.str();
    return true;
}

void VolumetricTextures::getTextureFromMultifluxData(int id, const VolumetricMultifluxData& data,
                                                     utils::TextureStruct& texture) const {
    // Linear filtering blends neighbouring bins, and clamping holds a coordinate beyond either end
    // at the edge entry instead of blending in the opposite end.
    texture.minFilter = gl::kLinear;
    texture.magFilter = gl::kLinear;
    texture.wrapS = gl::kClampToEdge;
    texture.wrapT = gl::kClampToEdge;
    texture.widthMM = 0.0f;
    texture.heightMM = 0.0f;
    texture.byteLevels.clear();
    texture.halfLevels.clear();
    texture.floatLevels.resize(1);
    const utils::Texture<float>* table = nullptr;
    switch (id) {
        case 0: texture.name = "MultifluxR"; table = &data.reflectionTable; break;
        case 1: texture.name = "MultifluxT"; table = &data.transmissionTable; break;
        case 2: texture.name = "MultifluxAngleInterp"; table = &data.angleInterpolationTable; break;
        default:
            log(4, L"VolumetricTextures::getTextureFromMultifluxData(): Encountered unknown texture ID!");
            throw std::runtime_error("Multiflux Texture could not be created!");
    }
    utils::Texture<float>& level = texture.floatLevels.front();
    // If the texture's own level is the table, a resize could discard the values before they are
    // copied.
    if (&level == table) return;
    level.resize(ov::ImageDimensions(table->getWidth(), table->getHeight(), table->getDepth(), table->getChannels()));
    std::copy(table->data(), table->data() + table->getValueCount(), level.data());
}

void VolumetricTextures::prepareMultifluxColorTransform(const DecoderColorSpecPtr& colorSpec) {
    const auto transform = axf::resource::ColorSpec::xyzEConst()->getTransformTo(*colorSpec, 1, 1);
    // The cast gives null both for a missing transform and for one that is not a matrix, so one
    // test covers both.
    const auto matrix = std::dynamic_pointer_cast<const ov::MatrixColorTransform>(transform);
    if (!matrix) throw std::runtime_error("Target color space does not provide a transform matrix");
    const ov::RowMajorMatrixXf m = matrix->getTransformMatrix();
    if (m.rows() != 3 || m.cols() != 3)
        throw std::runtime_error("Target color space from Multiflux data transform matrix has wrong size");
    multifluxColorTransform = columnByColumn(m);
}

// Groups the wavelengths by extinction, the sum of absorption and scattering, into four clusters.
// Each cluster gives one representative extinction and the summed colour weights of its
// wavelengths, so four terms stand in for n. Both members are written after the last check, so an
// exception leaves the previous pair intact.
void VolumetricTextures::prepareExtinctionBasis(const translucency::AxFTranslucentMaterial& material,
                                                const DecoderColorSpecPtr& colorSpec) {
    ov::Spectrum absorption, scattering;
    getCommonSpectra(material.sigmaA, material.sigmaS, absorption, scattering);
    const auto n = static_cast<std::size_t>(absorption.values.size());
    std::vector<float> extinction(n);
    for (std::size_t j = 0; j < n; ++j)
        extinction[j] = absorption.values[static_cast<Eigen::Index>(j)] + scattering.values[static_cast<Eigen::Index>(j)];
    const float lo = *std::min_element(extinction.begin(), extinction.end());
    const float hi = *std::max_element(extinction.begin(), extinction.end());
    float r = hi - lo;
    std::vector<int> labels(n, 0);
    std::vector<float> basis(4, 0.0f);
    // A flat extinction leaves nothing to cluster: the labels stay 0, term 0 carries the full
    // colour weight and the other three get zero rows.
    if (static_cast<double>(r) < 1e-10) {
        basis[0] = (lo + hi) / 2;
    } else {
        // A NaN range fails both comparisons and ends up here.
        if (!(static_cast<double>(r) > 1e-10)) r = 1.0f;
        const float inverse = 1.0f / r;
        std::vector<float> x(n);
        for (std::size_t j = 0; j < n; ++j) {
            const float q = (extinction[j] - lo) * inverse;
            // Clustering on the square root of the normalised extinction spreads out the low
            // values, so they are told apart more finely than the high ones.
            x[j] = q < std::numeric_limits<float>::min() ? 0.0f : std::sqrt(q);
        }
        // Even spacing in the square root is quadratic in extinction: with lo = 1 and hi = 10 the
        // starting centres stand for 1, 2, 5 and 10.
        float centers[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        if (!kMeans1D(n, x.data(), 4, centers, labels.data(), 100))
            log(3, L"VolumetricTextures::prepareExtinctionBasis(): k-means clustering did not converge");
        // Undoes the normalisation. Squaring a mean of roots gives at most the plain mean:
        // normalised values 0.04 and 0.16 have roots 0.2 and 0.4, so the centre 0.3 becomes 0.09,
        // not 0.10.
        for (std::size_t i = 0; i < 4; ++i) basis[i] = centers[i] * centers[i] * r + lo;
    }

    Eigen::MatrixXd membership = Eigen::MatrixXd::Zero(4, static_cast<Eigen::Index>(n));
    // Each column holds a single 1, in the row of its wavelength's cluster, so no wavelength is
    // counted twice or dropped.
    for (std::size_t j = 0; j < n; ++j) membership(labels[j], static_cast<Eigen::Index>(j)) = 1.0;
    const auto transform = colorSpec->getTransformFromSpectra(absorption.wavelengths, 0);
    if (!transform) throw std::runtime_error("Target color space does not provide a from-spectral transform");
    const auto matrix = std::dynamic_pointer_cast<const ov::MatrixColorTransform>(transform);
    if (!matrix) throw std::runtime_error("Target color space does not provide a from-spectral transform matrix");
    const ov::RowMajorMatrixXf s = matrix->getTransformMatrix();
    if (static_cast<std::size_t>(s.rows()) != n || s.cols() != 3)
        throw std::runtime_error("Target color space from-spectral transform matrix has wrong size");
    // Sums the rows of s by cluster. With labels 0, 0, 2, row 0 of b is s0 + s1, row 2 is s2, and
    // rows 1 and 3 are zero, which cancels any arbitrary centre of an empty cluster.
    const Eigen::MatrixXd b = membership * s.cast<double>();
    basisToTarget.clear();
    // Twelve values, the four cluster weights of the first target channel first.
    for (Eigen::Index c = 0; c < 3; ++c)
        for (Eigen::Index i = 0; i < 4; ++i) basisToTarget.push_back(static_cast<float>(b(i, c)));
    extinctionBasis = basis;
}

}  // namespace KORVELT::decode

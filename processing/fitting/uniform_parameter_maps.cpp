/*
 * Turns the plain numbers of a one-pixel fit into texture levels of an svbrdf, and adds two
 * numeric helpers that share no state with that work. The writer first decides from the model, the
 * Fresnel values and the coat index which optional maps exist. For each map a helper creates the
 * level and hands back its storage, which is filled directly or, for colours, through an optional
 * colour transform. The same flags steer the logging, so an optional value is logged exactly when
 * its map is written.
 */
#include "processing/fitting/uniform_parameter_maps.h"

#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>
#include <string>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/image/image.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting {
namespace {

// One 1 x 1 level of `channels` values under the texture type.
float* uniformMap(brdf::svbrdf& target, std::int32_t type, axf::EResourceTypeBase::value_type semantic,
                  const brdffitting::ColorSpecPtr& colorSpec, const char* name, std::size_t channels) {
    axf::ResourceType resourceType;
    resourceType.assign(semantic);
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    brdf::SvbrdfLevels& levels = target.setParameterTexture(type, resourceType, colorSpec, 1, nullptr, origin, name, true);
    // Only level 0 is sized and filled. The pointer returned below points into storage owned by
    // the svbrdf, so callers write through it at once and never free it.
    auto& image = levels.at(0);
    image.resize(ov::ImageDimensions(1, 1, 1, channels));
    return image.data();
}

// Reads one colour of `valueChannels` floats and writes one of `channels` floats; the two counts
// may differ only when there is a transform. Without one, `values` must already hold `channels`
// floats, because that many are copied.
void writeColor(float* out, std::size_t channels, const float* values, std::size_t valueChannels,
                const axf::resource::ColorTransformPtr& transform) {
    if (transform)
        transform->apply(ov::StridedRange<const float*>{values, valueChannels, values + valueChannels},
                         ov::StridedOpenRange<float*>{out, channels});
    else
        std::copy(values, values + channels, out);
}

// The default float format whatever the global locale.
std::wostringstream logStream() {
    std::wostringstream out;
    // A new stream starts with the global locale, which could print 1.5 as "1,5" or group digits,
    // so the classic one is set before anything is written.
    out.imbue(std::locale::classic());
    return out;
}

void logDebug(const std::wstring& text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(1)) << text; }

}  // namespace

void setFittedClearCoating(brdf::svbrdf& target, bool nonRefractive) {
    brdf::svbrdf::CoatingSpecification coating;
    if (nonRefractive) {
        coating.transmissionModel.assign(brdf::ETransmissionModelBase::NonRefractiveDirac);
    } else {
        coating.transmissionModel.assign(brdf::ETransmissionModelBase::RefractiveDirac);
        // A variant is assigned for the refractive model only; the other branch leaves it as the
        // specification was constructed.
        coating.transmissionVariant.assign(brdf::ETransmissionVariantBase::NoSolidAngleCompression);
    }
    coating.fresnelVariant.assign(brdf::EFresnelVariantBase::SimpleFresnel);
    target.setCoating(coating, false);
}

std::wstring valueList(const std::vector<float>& values) {
    // No values give an empty string rather than "[]", so a log line then ends after its label.
    if (values.empty()) return {};
    std::wostringstream out = logStream();
    out << L"[";
    // The separator goes before every value but the first: {0.5, 1} becomes "[0.5 1]".
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? L" " : L"") << values[i];
    out << L"]";
    return out.str();
}

bool writeUniformParameterMaps(brdf::svbrdf& target, const brdffitting::ColorSpecPtr& valueSpec,
                               brdffitting::ColorSpecPtr targetSpec, const float normal[3], float anisotropyRotation,
                               const float* diffuse, const float* specular, const std::vector<float>& lobe,
                               const std::vector<float>& fresnel, float clearCoatIor, bool nonRefractiveCoat) {
    using Type = axf::EResourceTypeBase;
    // `targetSpec` must not be null: its channel count sizes both colour maps, and it is
    // dereferenced again for the transform.
    const std::size_t channels = targetSpec->getNumChannels();
    axf::resource::ColorTransformPtr transform;
    // Holds for a null `valueSpec`, where the colours already have the target's channels;
    // otherwise replaced by the count of the spec they are given in.
    std::size_t valueChannels = channels;
    if (valueSpec) {
        transform = valueSpec->getTransformTo(*targetSpec, 1, 1);
        valueChannels = valueSpec->getNumChannels();
    }
    const auto& model = target.brdfModel;
    // Without a model neither the rotation nor the Fresnel map is written, whatever values were
    // passed.
    const bool anisotropic = model && model->isAnisotropic();
    const bool withFresnel = model && model->hasFresnel() && !fresnel.empty();
    // A NaN index counts as not 1.
    const bool withCoat = !(clearCoatIor == 1.0f);

    std::copy(normal, normal + 3, uniformMap(target, 1, Type::Normal, nullptr, "normal", 3));
    if (anisotropic) *uniformMap(target, 7, Type::AnisoRotation, nullptr, "anisorot", 1) = anisotropyRotation;
    writeColor(uniformMap(target, 0, Type::Color, targetSpec, "diffuse", channels), channels, diffuse, valueChannels,
               transform);
    writeColor(uniformMap(target, 2, Type::Color, targetSpec, "specular", channels), channels, specular, valueChannels,
               transform);
    std::copy(lobe.begin(), lobe.end(), uniformMap(target, 5, Type::Lobe, nullptr, "lobe", lobe.size()));
    if (withFresnel)
        std::copy(fresnel.begin(), fresnel.end(), uniformMap(target, 6, Type::Fresnel, nullptr, "fresnel", fresnel.size()));
    // An index of exactly 1 writes no map and, further down, sets no coating. Both depend on the
    // same flag, so the index map and the coating appear together.
    if (withCoat) *uniformMap(target, 24, Type::IOR, nullptr, "clearcoat_ior", 1) = clearCoatIor;

    {
        std::wostringstream out = logStream();
        out << L"Normal: " << normal[0] << L" " << normal[1] << L" " << normal[2];
        logDebug(out.str());
    }
    if (anisotropic) {
        std::wostringstream out = logStream();
        out << L"Anisorot: " << anisotropyRotation;
        logDebug(out.str());
    }
    logDebug(L"Lobe: " + valueList(lobe));
    if (withFresnel) logDebug(L"Fresnel: " + valueList(fresnel));
    if (withCoat) {
        std::wostringstream out = logStream();
        out << L"ClearcoatIOR: " << clearCoatIor;
        logDebug(out.str());
    }

    if (withCoat) setFittedClearCoating(target, nonRefractiveCoat);
    target.setTargetColorSpec(targetSpec, false);
    return true;
}

ov::Image<float>& makeGaussianKernel(std::size_t size, ov::Image<float>& kernel, double sigma) {
    // An odd size gives the kernel a centre pixel: 4 becomes 5, with the centre at index 2. A size
    // of 0 becomes 1 and ends in the single-pixel case below.
    if (size % 2 == 0) ++size;
    const ov::ImageDimensions dimensions(size, size, 1, 1);
    // An image with counts but no values (as an archive may hold) is allocated afresh.
    if (kernel.getDimensions() != dimensions || kernel.isEmpty()) {
        kernel.clear();
        kernel.resize(dimensions);
    }
    const std::size_t h = size / 2;
    float* values = kernel.data();
    // The coordinates are normalised by h, which a single pixel does not have.
    if (h == 0) {
        values[0] = 1.0f;
        return kernel;
    }
    // The width is in the normalised coordinates, not in pixels. For size 5, h is 2 and the
    // default is 1 * 0.3 + 0.8 = 1.1; for size 3 it is 0.8. A NaN sigma fails the comparison and
    // takes the default too.
    const float s = sigma > 0.0 ? static_cast<float>(sigma) : static_cast<float>(h - 1) * 0.3f + 0.8f;
    const double a = 2.0 * static_cast<double>(s) * static_cast<double>(s);
    const double c = std::sqrt(std::numbers::pi * a);
    double sum = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        // For size 5 the indices 0 to 4 map to -1, -0.5, 0, 0.5 and 1.
        const double u = (static_cast<double>(i) - static_cast<double>(h)) / static_cast<double>(h);
        for (std::size_t j = 0; j < size; ++j) {
            const double v = (static_cast<double>(j) - static_cast<double>(h)) / static_cast<double>(h);
            const double value = std::exp(-(u * u + v * v) / a) / c;
            values[i * size + j] = static_cast<float>(value);
            sum += value;
        }
    }
    // The sum was taken in double before rounding to float, so the pixels add up to 1 within float
    // precision. The constant factor 1 / c cancels here and does not affect the result.
    kernel.scale(1.0 / sum);
    return kernel;
}

bool computeRefraction(const utils::Vector3f& direction, float outsideIndex, float insideIndex,
                       utils::Vector3f& refracted, float& reflectance) {
    utils::Vector3f through{};
    float cosIncidence = 0.0f, cosTransmission = 0.0f;
    if (fresnelRefraction({0.0f, 0.0f, 1.0f}, direction, outsideIndex, insideIndex, through, reflectance, cosIncidence,
                          cosTransmission))
        return true;
    // Only x and y of the computed vector are used; z is rebuilt from the transmission cosine with
    // a minus sign, which puts the result below the plane. `refracted` is assigned only here,
    // after the early return, so it keeps its old value on total internal reflection.
    refracted = {through[0], through[1], -cosTransmission};
    return false;
}

}  // namespace KORVELT::fitting

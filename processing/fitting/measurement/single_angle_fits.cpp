/*
 * Turns very small measurements into uniform parameter maps by direct arithmetic, with no
 * iteration. A single reading is converted to the target colour, corrected in one of three ways
 * (coat removed, known lobe subtracted, or just divided by the emitter flux), clamped and written.
 * The sphere pair runs that path on its specular-excluded reading first, then reads the diffuse
 * map back from the representation to split the specular-included reading. The representation is
 * therefore the shared state, and the diffuse step must come before the specular one. The error
 * measure stands apart: it only renders a finished representation and compares it with the
 * readings.
 */
#include "processing/fitting/measurement/single_angle_fits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/annular_geometry.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/lobe_fresnel.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting {

namespace m = ov::measurement;

namespace {

const utils::Vector3f kNormal{0.0f, 0.0f, 1.0f};

float emitterFlux(const m::Geometry& geometry) {
    return static_cast<float>(geometry.getEmitter()->getIdealLambertianRadiantFlux());
}

// A grazing or lower-side emitter has no positive flux; its reading says nothing about the
// diffuse colour, which stays 0 rather than infinite.
void divideByFlux(std::vector<float>& diffuse, float divisor) {
    // The test is also false for a NaN divisor, so that gives 0 as well.
    for (float& v : diffuse) v = divisor > 0.0f ? v / divisor : 0.0f;
}

// Works in place. The coat's own reflection comes off first, since it never entered the layer
// below; the rest is then divided by the coat transmittance and the emitter flux.
void removeCoat(const m::Geometry& geometry, float ior, std::vector<float>& diffuse) {
    float transmittance = 0.0f;
    if (const auto* sphere = dynamic_cast<const m::SphereGeometry*>(&geometry)) {
        const auto view = sphere->getViewDirection();
        // The normal is +z, so the z component of the view direction serves as the cosine that the
        // Fresnel term needs.
        const float viewZ = static_cast<float>(view[2]);
        const float fv = dielectricFresnel(viewZ, ior);
        // Only a specular-included sphere reading contains the mirror reflection of the coat.
        // Subtracting it from a specular-excluded one would darken the diffuse colour.
        if (sphere->isSpecularIncluded())
            for (float& v : diffuse) v -= fv;
        transmittance = clearCoatTransmittance(*sphere, kNormal, ior);
    } else if (const auto* bidirectional = dynamic_cast<const m::BidirectionalGeometry*>(&geometry)) {
        transmittance = clearCoatTransmittance(*bidirectional, kNormal, ior);
    } else if (const auto* annular = dynamic_cast<const m::AnnularGeometry*>(&geometry)) {
        transmittance = clearCoatTransmittance(*annular, kNormal, ior);
    } else {
        throw std::runtime_error("unsupported measurement geometry for clear coat transmittance");
    }
    if (transmittance > 0.0f) {
        for (float& v : diffuse) v /= transmittance;
        divideByFlux(diffuse, emitterFlux(geometry));
    } else {
        // No light passes the coat in this geometry, so the reading cannot tell the diffuse
        // colour; black stands in for a division by zero.
        std::fill(diffuse.begin(), diffuse.end(), 0.0f);
    }
}

// Treats the reading as a * diffuse + b * specular and solves for diffuse in place. With a reading
// of 0.40, b = 2, specular 0.05 and a = 0.8, the result is (0.40 - 0.10) / 0.8 = 0.375. For a
// sphere geometry the division by a is left out.
void subtractLobe(const m::Geometry& geometry, const brdf::LambertBasedBrdfModel<float>& model,
                  const std::vector<float>& lobe, const std::vector<float>& specular, std::vector<float>& diffuse) {
    // The lobe average takes a spot geometry, so the branches below only decide for geometries
    // that are spots as well.
    const auto* spot = dynamic_cast<const m::SpotGeometry*>(&geometry);
    if (spot == nullptr) throw std::runtime_error("unsupported measurement geometry for specular lobe subtraction");
    const auto [a, b] = averageSpecularLobeOverGeometry(*spot, kNormal, model, lobe, 100);
    bool divide = false;
    if (dynamic_cast<const m::SphereGeometry*>(&geometry) != nullptr) {
        divide = false;
    } else if (dynamic_cast<const m::BidirectionalGeometry*>(&geometry) != nullptr) {
        divide = true;
    } else if (const auto* annular = dynamic_cast<const m::AnnularGeometry*>(&geometry)) {
        if (!annular->isRotationalSymmetric())
            throw std::runtime_error("annular geometry with slanted view not supported for specular lobe subtraction");
        divide = true;
    } else {
        throw std::runtime_error("unsupported measurement geometry for specular lobe subtraction");
    }
    for (std::size_t i = 0; i < diffuse.size(); ++i) {
        diffuse[i] -= b * specular[i];
        // The same guard as the flux division: a lobe with no weight over the geometry says nothing.
        if (divide) diffuse[i] = a > 0.0f ? diffuse[i] / a : 0.0f;
    }
}

}  // namespace

// lobe is both input and output: the caller's list may be lengthened or shortened here. The
// progress argument is not used.
bool fitReflectanceSample(const std::shared_ptr<const m::Sample>& sample, int model, brdf::svbrdf& representation,
                          const brdffitting::ColorSpecPtr& target, float specular, std::vector<float>& lobe,
                          float clearCoatIor, bool nonRefractiveCoat, const utils::Progress&) {
    // Must come first, because the Fresnel and lobe lengths below are asked from the model set
    // here. The shadow model kind is passed back in unchanged.
    representation.setModel(brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(model)), representation.shadowModelKind);
    const brdf::LambertBasedBrdfModel<float>& brdfModel = *representation.brdfModel;

    std::vector<float> diffuse = convertSampleValue(*sample, target);
    const std::size_t channels = target->getNumChannels();
    // Pads missing channels with 0 or drops extra ones, so that later loops can rely on one value
    // per target channel.
    diffuse.resize(channels, 0.0f);
    // An index of exactly 1 means no coat.
    const bool coat = clearCoatIor != 1.0f;

    // The count is clamped before use as a size, since a negative one would wrap to a huge length.
    std::vector<float> fresnel(static_cast<std::size_t>(std::max(brdfModel.getNumFresnelParameters(), 0)), 0.0f);
    if (!fresnel.empty()) brdfModel.getInitialFresnel(fresnel.data(), 0);

    const auto lobeCount = static_cast<std::size_t>(std::max(brdfModel.getNumSpecularLobeParameters(), 0));
    // A coat takes precedence: with one, a given lobe and specular value are not subtracted and
    // the specular colour is written as 0.
    const bool subtract = !lobe.empty() && !coat && specular > 0.0f;
    std::vector<float> specularColor(channels, 0.0f);
    if (subtract) {
        if (lobe.size() != lobeCount)
            throw std::runtime_error("number of specular lobe parameters does not match brdf model");
        std::fill(specularColor.begin(), specularColor.end(), specular);
    } else {
        // Fills only the entries that are missing: an empty list for a two-parameter model becomes
        // {0.5, 0.5}, while values already there are kept.
        lobe.resize(lobeCount, 0.5f);
    }

    const m::Geometry& geometry = sample->getGeometry();
    if (coat)
        removeCoat(geometry, clearCoatIor, diffuse);
    else if (subtract)
        subtractLobe(geometry, brdfModel, lobe, specularColor, diffuse);
    else
        divideByFlux(diffuse, emitterFlux(geometry));

    // The subtractions above can push a channel below zero, which is kept only where the target
    // colour space allows negative values.
    if (!target->canProduceNegativeValues())
        for (float& v : diffuse) v = std::max(v, 0.0f);

    const float normal[3] = {0.0f, 0.0f, 1.0f};
    return writeUniformParameterMaps(representation, nullptr, target, normal, 0.0f, diffuse.data(),
                                     specularColor.data(), lobe, fresnel, clearCoatIor, nonRefractiveCoat);
}

// The root of the summed squared differences over the summed squared readings. A single reading of
// 0.5 rendered as 0.4 gives sqrt(0.01 / 0.25) = 0.2.
std::optional<double> relativeRmsOfReadings(const m::Measurement& measurement, const brdf::svbrdf& representation,
                                            const brdffitting::ColorSpecPtr& target, bool coating) {
    // An even spread of pixels shows a uniform record's distance as well as all of them.
    constexpr std::size_t kSide = 64;
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    // One position serves for all pixels because the maps are taken as uniform; only the light and
    // view directions change between evaluations.
    const double position[2] = {0.0, 0.0};
    std::vector<float> rendered(target->getNumChannels(), 0.0f);
    double difference = 0.0, norm = 0.0;
    // An early return from this lambda ends the current sample only, and terms already added stay
    // in both sums.
    const auto add = [&](const m::Sample& sample) {
        const std::size_t rows = sample.getRows(), columns = sample.getColumns();
        const std::size_t rowStep = std::max<std::size_t>(1, rows / kSide);
        const std::size_t columnStep = std::max<std::size_t>(1, columns / kSide);
        Tuple tuple;
        for (std::size_t r = 0; r < rows; r += rowStep)
            for (std::size_t c = 0; c < columns; c += columnStep) {
                // A sample without a transform to the target is no reading of this fit.
                if (!pixelTuple(sample, r, c, target, tuple)) return;
                representation.evaluate(rendered.data(), rendered.size(), position, origin, false, false, nullptr,
                                        nullptr, tuple.lightDirection.data(), tuple.viewDirection.data(), coating);
                for (std::size_t i = 0; i < rendered.size() && i < tuple.spectrum.size(); ++i) {
                    const double d = static_cast<double>(rendered[i]) - tuple.spectrum[i];
                    difference += d * d;
                    norm += static_cast<double>(tuple.spectrum[i]) * tuple.spectrum[i];
                }
            }
    };
    for (const m::Sample& sample : measurement)
        if (dynamic_cast<const m::ReflectanceSample*>(&sample) != nullptr &&
            dynamic_cast<const m::BidirectionalGeometry*>(&sample.getGeometry()) != nullptr)
            add(sample);
    // Written as a negation so that a NaN norm also ends here, along with no readings and
    // all-black ones.
    if (!(norm > 0.0)) return std::nullopt;
    // A rendering that is not a number renders none of its readings.
    if (!std::isfinite(difference)) return std::numeric_limits<double>::infinity();
    return std::sqrt(difference / norm);
}

// On false the representation may already be changed, since the diffuse fit is written before the
// checks.
bool fitSpherePair(const std::shared_ptr<const m::Sample>& specularIncluded,
                   const std::shared_ptr<const m::Sample>& specularExcluded, brdf::svbrdf& representation,
                   const brdffitting::ColorSpecPtr& target, float lobe, float clearCoatIor, bool nonRefractiveCoat,
                   const utils::Progress& progress) {
    {
        utils::SubProgress sub(progress.getListener(), 0.0, 0.9, L"", L"");
        // An empty lobe list and a specular value of 0 keep the lobe subtraction off, so the whole
        // specular-excluded reading goes into the diffuse colour.
        std::vector<float> noLobe;
        (void)fitReflectanceSample(specularExcluded, brdf::BRDFModel(45), representation, target, 0.0f, noLobe,
                                   clearCoatIor, nonRefractiveCoat, sub);
    }

    std::vector<float> values = convertSampleValue(*specularIncluded, target);
    const std::size_t channels = target->getNumChannels();
    values.resize(channels, 0.0f);
    const auto* sphere = dynamic_cast<const m::SphereGeometry*>(&specularIncluded->getGeometry());
    if (sphere == nullptr) return false;
    const auto view = sphere->getViewDirection();

    // Both stay 0 without a coat, which turns the coat factors below into 1.
    float fv = 0.0f;
    float fa = 0.0f;
    if (clearCoatIor != 1.0f) {
        fv = dielectricFresnel(static_cast<float>(view[2]), clearCoatIor);
        for (float& v : values) v -= fv;
        float weighted = 0.0f;
        float weights = 0.0f;
        // Cosine-weighted mean of the coat's Fresnel reflectance over 100 angles from 0 to 89.1
        // degrees, standing for light that arrives from all around.
        for (int i = 0; i < 100; ++i) {
            const float c = std::cos(static_cast<float>(i) / 100.0f * (std::numbers::pi_v<float> / 2.0f));
            weighted += dielectricFresnel(c, clearCoatIor) * c;
            weights += c;
        }
        fa = weighted / weights;
    }

    auto& diffuseLevels = representation.levelStorage.at("diffuse");
    if (!diffuseLevels || diffuseLevels->empty()) return false;
    const float* diffuse = diffuseLevels->front().data();
    // Removes the diffuse part as seen through the coat: light enters with 1 - fa and leaves with
    // 1 - fv. With diffuse 0.5, fv = 0.04 and fa = 0.1 that part is 0.432, so a value of 0.50
    // leaves 0.068 for the specular lobe.
    for (std::size_t i = 0; i < channels; ++i)
        values[i] = std::max(values[i] - diffuse[i] * (1.0f - fv) * (1.0f - fa), 0.0f);

    auto& lobeLevels = representation.levelStorage.at("lobe");
    if (!lobeLevels || lobeLevels->empty()) return false;
    auto& lobeTexture = lobeLevels->front();
    // Replaces the lobe values that the first step wrote with the given parameter, the same in
    // each channel.
    std::fill(lobeTexture.data(), lobeTexture.data() + lobeTexture.getChannels(), lobe);

    float f0 = 1.0f;
    if (const auto found = representation.levelStorage.find("fresnel");
        found != representation.levelStorage.end() && found->second && !found->second->empty())
        f0 = found->second->front().data()[0];

    const LobeFresnelView v{view[0], view[1], view[2]};
    // The range is collapsed to one value because the table is needed for this lobe alone.
    const LobeParameterRange range{lobe, lobe};
    LobeFresnelTable table;
    if (representation.brdfModel->hasNormalizedFresnel())
        LobeFresnelTable::build<true>(table, v, f0, range, true);
    else
        LobeFresnelTable::build<false>(table, v, f0, range, true);
    const float k = LobeFresnelTable::evaluate(table.atMin, table.atMax, table.curvature, lobe, range);
    float y = 0.0f;
    // Fades the grazing part in with a smoothstep between lobe 0.1 and 0.2, so there is no jump at
    // the threshold: at 0.15, h is 0.5 and the weight is 0.5. The cap at k keeps k - y from going
    // negative.
    if (table.hasGrazing && lobe > 0.1f) {
        const float h = std::clamp((lobe - 0.1f) / 0.1f, 0.0f, 1.0f);
        const float g =
            LobeFresnelTable::evaluate(table.grazingAtMin, table.grazingAtMax, table.grazingCurvature, lobe, range) *
            (3.0f - 2.0f * h) * h * h;
        y = std::min(k, g);
    }
    // What the lobe would reflect for a specular colour of 1, reduced by the coat on the way in
    // and again on the way out.
    const float s = (k - y) * (1.0f - fv) * (1.0f - fv);
    std::vector<float> specular(channels, 0.0f);
    // Dividing by a nearly vanishing s would blow noise up into a huge colour, so the specular
    // colour stays 0 there. Otherwise a remainder of 0.05 with s = 0.5 gives 0.1.
    if (static_cast<double>(s) > 1e-4)
        for (std::size_t i = 0; i < channels; ++i) specular[i] = values[i] / s;

    auto& specularLevels = representation.levelStorage.at("specular");
    if (!specularLevels || specularLevels->empty()) return false;
    std::copy(specular.begin(), specular.end(), specularLevels->front().data());
    return true;
}

}  // namespace KORVELT::fitting

/*
 * Runs a complete SVBRDF fit, from judging the input samples to the finished output textures.
 * fitSvbrdf first lets analyzeInputSamples choose the data method and the number of colour
 * channels, on which the converters, sample sets and parameter maps created later depend. The maps
 * share their storage with the output's textures, so what the fitting steps write there is already
 * in the result. After the steps have run, the fit is checked against its samples, and only then
 * are the maps converted, reduced to single values where they are uniform, or filled outside the
 * mask. The order matters, because the checks need the parameters as they were fitted.
 */
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <Eigen/Core>
#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/running_statistics.h"
#include "processing/utils/console_output.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture_filtering.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using KORVELT::utils::Texture;
using Fitter = SvbrdfFitter<float, KORVELT::minimizer::NormL<2>>;

// Tolerance of the uniformity test, per channel.
constexpr float uniformTolerance = 5e-5f;

axf::ImageOrigin bottomLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    return origin;
}

axf::ResourceType resourceType(axf::EResourceTypeBase::value_type value) {
    axf::ResourceType type;
    type.assign(value);
    return type;
}

// A map that shares the texture's storage and owns nothing: the svbrdf keeps the texture for
// longer than the fit keeps its fitting data.
TexturePtr shareLevel(Texture<float>& level) { return TexturePtr(TexturePtr(), &level); }

// Replaces the slot's resource by one value per channel, keeping its meaning and colour spec.
// The old level storage stays, so fitting-data maps that share it remain valid.
void storeUniformValue(brdf::svbrdf& output, std::int32_t type, const std::vector<float>& values) {
    // The slot is held by reference, so the assignment further down replaces the output's own
    // entry. An empty slot has no meaning to keep and takes the default one of its texture type.
    brdf::SvbrdfResourcePtr& slot = output.parameterResources.at(static_cast<std::size_t>(type));
    const axf::ResourceType semantic = slot ? slot->type : axf::getTextureTypeSemantic(type);
    brdf::SvbrdfResourcePtr uniform = axf::resource::makeUniformResource(values, semantic);
    // Axis names and colour spec are carried over before the slot is overwritten, since the old
    // resource may be released at that point.
    if (slot) {
        uniform->axisNames = slot->axisNames;
        if (slot->getColorSpec()) uniform->setColorSpec(slot->getColorSpec());
    }
    slot = uniform;
    output.sourceItem.reset();
}

// The comparison is exact, unlike the tolerance of isUniformMap. A map with no value or one value
// counts as equal, and a NaN among several values makes the answer false.
bool allValuesEqual(const Texture<float>& map) {
    const std::uint64_t count = map.getValueCount();
    for (std::uint64_t i = 1; i < count; ++i)
        if (!(map.data()[i] == map.data()[0])) return false;
    return true;
}

// An empty map gives minus infinity, so a test such as "largest > 1" fails for it. NaN values are
// passed over, because std::max keeps its first argument when the comparison is false.
float largestValue(const Texture<float>& map) {
    float largest = -std::numeric_limits<float>::infinity();
    const std::uint64_t count = map.getValueCount();
    for (std::uint64_t i = 0; i < count; ++i) largest = std::max(largest, map.data()[i]);
    return largest;
}

// Writes the map into a svbrdf texture created for it and lets the map share that texture.
void exchangeIntoTexture(brdf::svbrdf& output, std::int32_t type, axf::EResourceTypeBase::value_type semantic,
                         const char* name, const double* size, TexturePtr& map) {
    brdf::SvbrdfLevels& levels =
        output.setParameterTexture(type, resourceType(semantic), nullptr, 1, size, bottomLeft(), name, true);
    Texture<float>& level = levels.at(0);
    // The swap moves the fitted values into the output's texture without copying them. Only
    // afterwards is the map pointed at that texture; the other way round, the level would be
    // swapped with itself and the values lost.
    level.swap(*map);
    map = shareLevel(level);
}

std::wstring widen(const std::string& text) {
    return KORVELT::utils::decodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

std::filesystem::path nativePath(const std::wstring& path) {
    return std::filesystem::path(KORVELT::utils::encodeString(path, KORVELT::utils::TextEncoding::Utf8));
}

}  // namespace

Fitter::SvbrdfFitter(const brdffitting::InputColorSpace& inputColorSpace, const SvbrdfFittingOptions& options)
    : rootStep(std::make_unique<MultiStep<float>>()), inputColorSpace(inputColorSpace), options(options) {}

Fitter::~SvbrdfFitter() = default;

// Compares every valid pixel with the first valid one, not with its neighbours, so two pixels can
// differ by almost twice the tolerance: with a reference of 0.5, both 0.49996 and 0.50004 pass. A
// NaN after the reference fails the test. The value is written only on success, so callers can
// reuse one vector for several maps.
bool Fitter::isUniformMap(const Texture<float>& map, const Texture<float>* mask, std::vector<float>& value) {
    const std::uint64_t width = map.getWidth();
    const std::uint64_t height = map.getHeight();
    const std::uint64_t channels = map.getChannels();
    const float* reference = nullptr;
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            if (!isValidPixel(mask, x, y)) continue;
            // The channels are read through one pointer, which relies on a pixel's channels lying
            // next to each other in memory.
            const float* pixel = &map.at(x, y, 0, 0);
            if (reference == nullptr) {
                reference = pixel;
                continue;
            }
            for (std::uint64_t c = 0; c < channels; ++c)
                if (!(std::fabs(pixel[c] - reference[c]) < uniformTolerance)) return false;
        }
    }
    // Without a valid pixel there is nothing a single value could stand for.
    if (reference == nullptr || channels == 0) return false;
    value.assign(reference, reference + channels);
    return true;
}

// The mask only selects pixels here: each selected one counts once, whatever its mask value, so
// two valid pixels of 2 and 4 give 3. Used by the uniform fit to reduce a whole map to one value
// per channel.
std::vector<float> Fitter::maskWeightedMean(const Texture<float>& map, const Texture<float>* mask) {
    const std::uint64_t width = map.getWidth();
    const std::uint64_t height = map.getHeight();
    const std::uint64_t channels = map.getChannels();
    // A mask of another size could be read out of range or select the wrong pixels, so it is
    // dropped and the mean covers the whole map.
    if (mask != nullptr && (mask->isEmpty() || mask->getWidth() != width || mask->getHeight() != height))
        mask = nullptr;
    // Summed in double, since a float sum over millions of pixels would lose the small
    // contributions.
    std::vector<double> sums(channels, 0.0);
    std::uint64_t count = 0;
    const auto accumulate = [&](bool masked) {
        for (std::uint64_t y = 0; y < height; ++y) {
            for (std::uint64_t x = 0; x < width; ++x) {
                if (masked && !isValidPixel(mask, x, y)) continue;
                for (std::uint64_t c = 0; c < channels; ++c) sums[c] += map.at(x, y, 0, c);
                ++count;
            }
        }
    };
    // The sums are still 0 if this pass selects no pixel, so the fallback pass can add to the same
    // sums.
    accumulate(mask != nullptr);
    // A mask that selects nothing would make the mean 0 / 0: take every pixel instead.
    if (count == 0 && mask != nullptr) accumulate(false);
    // A map without pixels keeps the mean at 0 in each channel and avoids the division by a zero
    // count.
    std::vector<float> mean(channels, 0.0f);
    if (count > 0)
        for (std::uint64_t c = 0; c < channels; ++c) mean[c] = static_cast<float>(sums[c] / static_cast<double>(count));
    return mean;
}

// Number of pyramid levels for the hole filling, from the shorter side: floor(log2(side) - 1). A
// 1024 x 2048 map gives 9 and a side of 100 gives floor(5.64) = 5. A side of 2 gives 0, while a
// side of 1 would give -1; fitSvbrdf starts the filling only for masks larger than 1 in both
// directions.
int Fitter::getFillLevelCount(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t side = std::min(width, height);
    // log2(0) is minus infinity, which has no int value to convert to.
    if (side == 0) return 0;
    return static_cast<int>(std::floor(std::log2(static_cast<double>(side)) - 1.0));
}

void Fitter::fitSvbrdf(InputData& input, brdf::svbrdf& output, const KORVELT::utils::Progress& progress) {
    progress.setActionText(std::wstring(L"Fitting SVBRDF model..."));
    // The caller has to choose the model on the output first; here it is only completed with the
    // fitter's own model info.
    if (!output.model.isSet()) throw std::runtime_error("output svbrdf must be initialized beforehand");

    output.assignModelInfo(modelInfo);
    sizeMM = output.physicalSize;
    stepMask = options.useStepMask ? 48 : 0;

    const bool withFresnelTerm = modelInfo.hasFresnel;
    separateColorFitting = withFresnelTerm || options.fitColorSeparately || modelInfo.hasSheen;
    const bool convertFresnel = withFresnelTerm && !modelInfo.normalizeFresnelVariant();

    const std::unique_ptr<Model> model(modelInfo.createModel());

    // Has to run before the steps and the maps are created: it sets dataMethod, fitAssumption and
    // numColorChannels, and it throws when there is nothing to fit.
    analyzeInputSamples(input);

    SvbrdfFittingOptions::OutputFlags& flags = options.outputFlags;
    // For a uniform fit the sample count decides about this regularisation and overwrites the
    // caller's setting. The change is made in the fitter's own options, so it outlasts this call.
    if (flags.uniformFit)
        options.regularizeSpecularLuminance = input.checkSampleCount(options.uniformSampleCount, ColorType::Trichromatic);

    if (options.debugLevel > 0) std::filesystem::create_directories(nativePath(options.debugFolder));

    createFittingSteps(input, model.get());

    FittingData data;
    initParameterMaps(data, output, input, model.get());

    if (options.debugLevel > 1) {
        KORVELT::utils::printConsoleLine("Computing number of valid samples...");
        writeSampleStatistics(input, options.debugFolder);
    }

    statistics.reset();
    rootStep->exec(input, data, progress.getListener());
    statistics = rootStep->getStatistics();

    // A fit far from its samples says so; nothing else changes.
    farFits = findFarFits(input, data, *model);
    const std::string warning = farFitWarning();
    if (!warning.empty()) KORVELT::utils::printConsoleLine("  " + warning);
    // Like the far-fit check above, this has to see the parameters as they were fitted. The
    // Fresnel conversion, the alpha division and the mask filling further down all change the
    // maps, and the model would then be evaluated with other values than the fit used.
    endsAboveTheLimit = findEndsAboveTheLimit(input, data, *model);
    const std::string above = aboveTheLimitWarning();
    if (!above.empty()) KORVELT::utils::printConsoleLine("  " + above);

    if (options.fitClearCoat && data.ccIor && !data.ccIor->isEmpty()) {
        // Tested by exact equality over all pixels, masked ones included. If it holds, the index
        // map shrinks to a single texel, and the value is saved beforehand because the assignment
        // replaces the storage it is read from.
        const bool uniformIor = allValuesEqual(*data.ccIor);
        if (uniformIor) {
            const float value = data.ccIor->data()[0];
            *data.ccIor = Texture<float>(1, 1, 1, 1);
            data.ccIor->data()[0] = value;
        }
        // An index of 1 refracts nothing, so a coat is written only if at least one pixel ends
        // above 1. Otherwise the output gets neither the coat's normal nor its index.
        if (largestValue(*data.ccIor) > 1.0f && data.ccNormal) {
            exchangeIntoTexture(output, axf::ClearCoatNormal, axf::EResourceTypeBase::Normal, "clearcoat_normal",
                                nullptr, data.ccNormal);
            // A uniform index is one value without extent; an earlier image under the name would
            // make it a texture again.
            const double noExtent[2] = {0.0, 0.0};
            if (uniformIor) output.levelStorage.erase("clearcoat_ior");
            exchangeIntoTexture(output, axf::ClearCoatIOR, axf::EResourceTypeBase::IOR, "clearcoat_ior",
                                uniformIor ? noExtent : nullptr, data.ccIor);
            setFittedClearCoating(output, options.clearCoatVariant);
        }
    }

    const Texture<float>* mask = input.getMask();
    // From here on an empty mask is the same as none, which spares the later steps a second test.
    if (mask != nullptr && mask->isEmpty()) mask = nullptr;
    // Slots set to one value here; the uniform fit leaves them as they are.
    std::set<std::int32_t> clean;
    std::vector<float> value;

    if (model->hasFresnel() && model->getNumFresnelParameters() == 1 && data.fresnel && !data.fresnel->isEmpty() &&
        isUniformMap(*data.fresnel, mask, value)) {
        // The map is levelled to the same value that goes into the output, because the conversion
        // below still divides by the map. It can do so after the slot has been replaced, since the
        // old level storage is kept.
        fillTexture(*data.fresnel, value);
        storeUniformValue(output, axf::Fresnel, value);
        clean.insert(axf::Fresnel);
        if (options.debugLevel > 0)
            KORVELT::utils::printConsoleLine(KORVELT::utils::ClassicFormat("  Final uniform F0 = %6.4f") %
                                             static_cast<double>(value[0]));
    }

    // Without the normalised variant F0 is still contained in the specular colour and is divided
    // out: a specular value of 0.02 with F0 0.04 becomes 0.5. This has to come before the
    // uniformity test of the colour maps, which copies the values into a new resource that later
    // changes to the map would not reach.
    if (model->hasFresnel() && convertFresnel && data.specular && data.fresnel) {
        if (options.debugLevel > 0)
            KORVELT::utils::printConsoleLine("  Converting representation to non-normalized Fresnel variant");
        const Texture<float>& fresnel = *data.fresnel;
        // The divisor gets as many channels as the specular map, and the first Fresnel value of a
        // pixel is repeated over them, so that the division runs element by element.
        Texture<float> divisor(fresnel.getWidth(), fresnel.getHeight(), fresnel.getDepth(), data.specular->getChannels());
        const std::uint64_t pixels = fresnel.getWidth() * fresnel.getHeight() * fresnel.getDepth();
        const std::uint64_t channels = divisor.getChannels();
        // A pixel whose fit failed holds F0 0 and specular 0, as its fit left it: it keeps them,
        // where 0 / 0 would write NaN.
        if (fresnel.getChannels() > 0)
            for (std::uint64_t i = 0; i < pixels; ++i) {
                const float f0 = fresnel.data()[i * fresnel.getChannels()];
                std::fill_n(divisor.data() + i * channels, channels, f0 != 0.0f ? f0 : 1.0f);
            }
        KORVELT::utils::divideInPlace(*data.specular, divisor);
    }

    if (output.hasAlphaTexture()) {
        const brdf::SvbrdfResourcePtr& alphaResource = output.parameterResources.at(axf::TransparencyAlpha);
        if (!alphaResource->pieces.empty() && alphaResource->pieces[0] && !alphaResource->pieces[0]->empty()) {
            Texture<float>& alpha = alphaResource->pieces[0]->front();
            // Clamping comes first and in place, so that the division by alpha below already works
            // with the clamped opacities.
            if (flags.clampAlpha) {
                progress.setActionText(std::wstring(L"Clamp alpha opacity..."));
                clampAlphaOpacity(alpha, alpha);
            }
            // Source and target are the same map in both calls, so the premultiplied colours are
            // gone afterwards and a second pass would divide by alpha again.
            if (flags.unpremultiplyDiffuse || flags.unpremultiplySpecular) {
                progress.setActionText(std::wstring(L"Convert pre-multiplied alpha..."));
                if (flags.unpremultiplyDiffuse && data.diffuse)
                    unpremultiplyAlpha(data.diffuse.get(), &alpha, data.diffuse.get(), mask, options.clampEnergy);
                if (flags.unpremultiplySpecular && data.specular)
                    unpremultiplyAlpha(data.specular.get(), &alpha, data.specular.get(), mask, options.clampEnergy);
            }
        }
    }

    const std::pair<const TexturePtr*, std::int32_t> colourMaps[] = {{&data.diffuse, axf::DiffuseColor},
                                                                     {&data.specular, axf::SpecularColor}};
    // Runs after the conversion and the alpha step because the stored value is a copy. Only the
    // output slot is replaced; the fitting data's map keeps its pixels.
    for (const auto& [map, type] : colourMaps) {
        if (*map && !(*map)->isEmpty() && isUniformMap(**map, mask, value)) {
            storeUniformValue(output, type, value);
            clean.insert(type);
        }
    }

    if (flags.uniformFit) {
        // Goes through all the slots of the output, not only those the fit created, so textures
        // that came with it are reduced to one value as well.
        for (std::int32_t type = 0; type < static_cast<std::int32_t>(brdf::kSvbrdfSlotCount); ++type) {
            // The pointer is copied on purpose of lifetime: storeUniformValue replaces the slot,
            // while this copy keeps the old resource alive until the end of the pass.
            const brdf::SvbrdfResourcePtr resource = output.parameterResources.at(static_cast<std::size_t>(type));
            if (!resource || clean.count(type) != 0) continue;
            const axf::ResourceType semantic = axf::getTextureTypeSemantic(type);
            // Normals and rotations are not averaged. The mean of unit normals is shorter than 1,
            // and angles wrap around, so that 1 and 359 degrees would average to 180. The flat
            // normal and the angle 0 take their place.
            if (semantic == axf::EResourceTypeBase::Normal) {
                value = {0.0f, 0.0f, 1.0f};
            } else if (semantic == axf::EResourceTypeBase::AnisoRotation) {
                value = {0.0f};
            } else {
                Texture<float> copy;
                const Texture<float>* image =
                    resource->toImage(&copy, bottomLeft(), 0, false, nullptr, nullptr, nullptr, false);
                // A resource that yields no image has nothing to average and stays as it is.
                if (image == nullptr) continue;
                value = maskWeightedMean(*image, mask);
            }
            storeUniformValue(output, type, value);
            clean.insert(type);
        }
    } else if (mask != nullptr && flags.fillMaskedPixels && mask->getWidth() > 1 && mask->getHeight() > 1) {
        // The filling is skipped when the smallest mask value is 1 or more, since the blend would
        // then give back every map unchanged. An empty mask count is treated the same way, which
        // also keeps min_element from being dereferenced at its end.
        const std::uint64_t count = mask->getValueCount();
        const float smallest = count == 0 ? 1.0f : *std::min_element(mask->data(), mask->data() + count);
        if (smallest < 1.0f) fillInvalidPixels(data, *mask, progress);
    }

    // The maps hold the fit's colour space: evaluating the result gives colours in that space,
    // as the uniform maps of the single-BRDF fits do.
    if (inputColorSpace.colorSpec) output.setTargetColorSpec(inputColorSpace.colorSpec, false);
}

// Returns an empty string if no pixel is far off, which fitSvbrdf takes as nothing to print. The
// fractions are shown as percentages, so a bound of 0.2 reads 20.0 %. The worst value is infinite
// as soon as one fit has failed.
std::string Fitter::farFitWarning() const {
    if (farFits.count == 0) return {};
    std::string warning =
        (KORVELT::utils::ClassicFormat(
             "WARNING: %d pixels fitted with a relative RMS above %.1f %% against their samples (worst %.1f %%)") %
         farFits.count % (100.0 * static_cast<double>(options.farFitBound)) % (100.0 * farFits.worst))
            .str();
    if (farFits.black > 0)
        warning += (KORVELT::utils::ClassicFormat("; %d of them black, rendering 0 where their samples are not") %
                    farFits.black)
                       .str();
    // Failed and black pixels never overlap, because findFarFits leaves a failed pixel before
    // rendering it. Both are part of the total at the start of the message.
    if (farFits.failed > 0)
        warning += (KORVELT::utils::ClassicFormat("; %d of them not fitted, their fit failed") % farFits.failed).str();
    return warning;
}

std::string Fitter::aboveTheLimitWarning() const {
    if (endsAboveTheLimit.count == 0) return {};
    return (KORVELT::utils::ClassicFormat("WARNING: %d pixels end above the energy limit, their ") %
            endsAboveTheLimit.count)
               .str() +
           endsAboveTheLimit.worst.text();
}

// Tests each pixel's diffuse, specular and F0 together against the model's energy limit, counts
// the ones above it and collects their excess for the warning. It only reads the maps. Without a
// diffuse or specular map the result stays empty and no warning appears.
EndsAboveTheLimit Fitter::findEndsAboveTheLimit(const InputData& input, const FittingData& data,
                                                const Model& model) const {
    EndsAboveTheLimit out;
    if (!data.diffuse || !data.specular || data.diffuse->isEmpty() || data.specular->isEmpty()) return out;
    const Texture<float>* mask = input.getMask();
    if (mask != nullptr && mask->isEmpty()) mask = nullptr;
    // The smaller channel count keeps both pixel pointers within their own pixel if the maps
    // differ.
    const std::uint64_t channels = std::min(data.diffuse->getChannels(), data.specular->getChannels());
    const bool fresnel = model.hasFresnel() && data.fresnel && !data.fresnel->isEmpty();
    for (std::uint64_t y = 0; y < data.diffuse->getHeight(); ++y)
        for (std::uint64_t x = 0; x < data.diffuse->getWidth(); ++x) {
            if (mask != nullptr && !(mask->at(x, y, 0, 0) > 0.0f)) continue;
            // A failed pixel has no fitted parameters to hold against the limit; findFarFits
            // reports it instead.
            if (data.failed.contains(x, y)) continue;
            const float* d = &data.diffuse->at(x, y, 0, 0);
            const float* sp = &data.specular->at(x, y, 0, 0);
            // A model without a Fresnel term, or one without its map, is judged with the factor 1.
            const float f0 = fresnel ? data.fresnel->at(x, y, 0, 0) : 1.0f;
            if (!brdffitting::aboveTheEnergyLimit(model, d, sp, f0, channels)) continue;
            ++out.count;
            out.worst.add(brdffitting::energyLimitExcessOf(model, d, sp, f0, channels));
        }
    return out;
}

namespace {

// A pixel's rendering under its parameters against its samples (the colour records where there
// are, else the single-channel ones): its relative RMS, and whether it renders 0 where the samples
// are not. Not judged without samples of weight and value.
struct SampleRendering {
    // While this is false the other two fields only hold their defaults and say nothing about the
    // fit.
    bool judged = false;
    double relativeRms = 0.0;
    bool black = false;
};
// Renders each record as the sum over its lights of BRDF value times light weight and compares
// that with the measured channels. The difference is taken relative to the samples' own size, so
// bright and dark pixels can be held against one bound. Null pointers stand for parameters the
// model does not have.
SampleRendering renderingAgainstSamples(const brdf::LambertBasedBrdfModel<float>& model,
                                        const brdffitting::BrdfInputSamples& samples, const float* normal,
                                        float rotation, const float* diffuse, const float* specular, const float* lobe,
                                        const float* fresnel, const float* sheen, const float* sheenLobe) {
    // The colour records where there are, else the single-channel ones.
    const bool colour = samples.getNumSamples() > 0;
    const std::uint64_t count = colour ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
    const brdffitting::BrdfSampleRecord* record = colour ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
    double difference = 0.0, norm = 0.0, rendered = 0.0;
    std::vector<float> sum, value;
    // The list is followed by count alone, without a test for its end, so the count has to match
    // the list it was chosen with.
    for (std::uint64_t j = 0; j < count; ++j, record = record->next) {
        const std::uint64_t n = record->channelCount;
        // Both buffers are set up again for every record, as the number of channels can change
        // from one to the next; their memory is reused.
        sum.assign(n, 0.0f);
        value.assign(n, 0.0f);
        const brdffitting::BrdfLightSample* lights = record->lights();
        for (std::uint32_t l = 0; l < record->lightCount; ++l) {
            model.evaluateBrdf(value.data(), n, normal, rotation, diffuse, specular, lobe, fresnel, lights[l].direction,
                               record->viewDirection, 1.0f, sheen, sheenLobe);
            for (std::uint64_t c = 0; c < n; ++c) sum[c] += value[c] * lights[l].weight;
        }
        const brdffitting::BrdfChannelSample* channels = record->channels();
        for (std::uint64_t c = 0; c < n; ++c) {
            // The weight only decides whether a channel counts. It does not scale the difference,
            // so a channel of weight 0.1 has the same say as one of weight 1.
            if (!(channels[c].weight > 0.0f)) continue;
            const double d = static_cast<double>(sum[c]) - channels[c].value;
            difference += d * d;
            // Squares are summed so that positive and negative values cannot cancel: the total is
            // 0 only if each rendered value that counted is 0.
            rendered += static_cast<double>(sum[c]) * sum[c];
            norm += static_cast<double>(channels[c].value) * channels[c].value;
        }
    }
    SampleRendering out;
    // Samples that are all 0 leave nothing to relate the difference to, and the division below
    // would be by 0.
    out.judged = norm > 0.0;
    if (!out.judged) return out;
    // Example: samples 0.5 and 0.2 rendered as 0.4 and 0.2 give a difference of 0.01 and a norm of
    // 0.29, so the result is sqrt(0.01 / 0.29), about 0.186 or 18.6 %.
    out.relativeRms = std::sqrt(difference / norm);
    out.black = rendered == 0.0;
    return out;
}

}  // namespace

// Renders every fitted pixel again under its final parameters and counts those too far from their
// samples. Rows run in parallel, and the result is only for reporting: no map is changed. Without
// normal, diffuse, specular or lobe map there is nothing to render, and the result is empty.
FarFits Fitter::findFarFits(const InputData& input, const FittingData& data, const Model& model) const {
    FarFits out;
    if (!data.normal || !data.diffuse || !data.specular || !data.lobe) return out;
    const std::uint64_t width = input.getWidth(), height = input.getHeight();
    const Texture<float>* mask = input.getMask();
    if (mask != nullptr && mask->isEmpty()) mask = nullptr;
    const auto pointer = [](const boost::shared_ptr<Texture<float>>& map, std::uint64_t x, std::uint64_t y) {
        return map && !map->isEmpty() ? &map->at(x, y, 0, 0) : nullptr;
    };
    const bool sheen = model.hasSheenLobe();
    // One entry per row: each row is handled by one thread, which writes only to its own entries,
    // so no lock is needed and the totals are added up after the loop.
    std::vector<std::uint64_t> counts(height, 0), blacks(height, 0), failures(height, 0);
    std::vector<double> worst(height, 0.0);
    KORVELT::utils::guardedParallelFor(
        static_cast<std::int64_t>(height), std::max(1, options.numThreads), "Far fits", [&](std::int64_t row) {
            const auto y = static_cast<std::uint64_t>(row);
            boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
            boost::shared_ptr<Metric> metric;
            boost::shared_ptr<ColorConverter<float>> converter;
            // Sample set, metric and converter are created anew for each row, because setSamples
            // changes the set and two threads must not share one. Only the set is used below.
            createInputSamplesAndMetric(samples, metric, converter);
            std::vector<SampleIndex> indices;
            for (std::uint64_t x = 0; x < width; ++x) {
                if (mask != nullptr && !(mask->at(x, y, 0, 0) > 0.0f)) continue;
                // A pixel without a usable result has none to judge; one whose fit failed (its
                // error +infinity) counts as far, by its cause.
                bool failed = data.failed.contains(x, y);
                if (!failed && data.error && !data.error->isEmpty()) {
                    const float e = data.error->at(x, y, 0, 0);
                    // Sorts the pixels by their error: +infinity and NaN mean failed, minus
                    // infinity and negative values mean that no fit covered the pixel and it is
                    // skipped, and a finite error from 0 up goes on to be rendered.
                    failed = e == std::numeric_limits<float>::infinity() || std::isnan(e);
                    if (!failed && !(std::isfinite(e) && e >= 0.0f)) continue;
                }
                if (failed) {
                    ++counts[y];
                    ++failures[y];
                    // A failed fit has no rendering to measure, so it counts as infinitely far and
                    // dominates the worst value of its row.
                    worst[y] = std::numeric_limits<double>::infinity();
                    continue;
                }
                input.collectPixelSampleIndices(x, y, indices, false, ColorType::Unspecific, LightType::AllLights);
                // The check must not fail a fit: samples its sample set refuses are not judged.
                try {
                    samples->setSamples(input, indices, false);
                } catch (const std::exception&) {
                    // The pixel is left out of the counts, and the next setSamples call starts
                    // with the indices of another pixel.
                    continue;
                }
                const float* rotation = pointer(data.anisorot, x, y);
                const SampleRendering r = renderingAgainstSamples(
                    model, *samples, pointer(data.normal, x, y), rotation != nullptr ? *rotation : 0.0f,
                    pointer(data.diffuse, x, y), pointer(data.specular, x, y), pointer(data.lobe, x, y),
                    pointer(data.fresnel, x, y), sheen ? pointer(data.sheen, x, y) : nullptr,
                    sheen ? pointer(data.sheenLobe, x, y) : nullptr);
                samples->clear();
                if (!r.judged) continue;
                const double rms = r.relativeRms;
                // Written as a negated comparison so that a NaN counts as far too; "rms > bound"
                // would let it pass. With a bound of 0.1, an RMS of 0.12 is counted and exactly
                // the bound is not.
                if (!(rms <= static_cast<double>(options.farFitBound))) {
                    ++counts[y];
                    if (r.black) ++blacks[y];
                }
                // Also updated by pixels within the bound, so the worst value can be above 0 while
                // the count is 0. A NaN is stored as infinity, since a NaN here would be replaced
                // by the next pixel's value.
                if (!(rms <= worst[y])) worst[y] = std::isfinite(rms) ? rms : std::numeric_limits<double>::infinity();
            }
        });
    for (std::uint64_t y = 0; y < height; ++y) {
        out.count += counts[y];
        out.black += blacks[y];
        out.failed += failures[y];
        out.worst = std::max(out.worst, worst[y]);
    }
    return out;
}

// Replaces the parameters outside the mask by values spread from the valid pixels, so that
// filtering across the mask's edge does not pick up start values. Each map is filled on its own
// and in parallel. The maps share the output's textures, so the result appears there without
// further copying.
void Fitter::fillInvalidPixels(FittingData& data, const Texture<float>& mask,
                               const KORVELT::utils::Progress& progress) const {
    progress.setActionText(std::wstring(L"Filling masked pixels..."));

    // A map collapsed to one value (a uniform clear-coat index) has nothing to fill.
    std::vector<std::pair<std::string, TexturePtr>> maps;
    for (const auto& [name, map] : getParameterMaps(data, FittingData::parameterFields))
        if (map && !map->isEmpty() && map->getWidth() == mask.getWidth() && map->getHeight() == mask.getHeight())
            maps.emplace_back(name, map);

    const int levels = getFillLevelCount(mask.getWidth(), mask.getHeight());
    constexpr float threshold = 0.001f;
    Texture<float> kernel;
    // One kernel, threshold and level count serve all the maps; the threads only read them.
    makeGaussianKernel(3, kernel, -1.0);

    const bool dump = options.debugLevel > 0;
    const std::wstring folder = options.debugFolder;
    KORVELT::utils::guardedParallelFor(
        static_cast<std::int64_t>(maps.size()), omp_get_max_threads(), "Filling Textures", [&](std::int64_t i) {
            const std::string& name = maps[static_cast<std::size_t>(i)].first;
            Texture<float>& map = *maps[static_cast<std::size_t>(i)].second;
            // Everything that can throw sits inside the try block, so a map that fails is reported
            // on stderr and keeps its pixels while the others are still filled.
            try {
                Texture<float> filled;
                KORVELT::utils::fillTexture(map, filled, mask, kernel, levels, threshold, 192, 100);
                if (dump) {
                    const KORVELT::utils::ExrHeaderAttributes header;
                    KORVELT::utils::writeTextureOpenEXR(folder + L"/fill-" + widen(name) + L".prefill.exr", map,
                                                        header, true);
                    KORVELT::utils::writeTextureOpenEXR(folder + L"/fill-" + widen(name) + L".postfill.exr", filled,
                                                        header, true);
                }
                const std::uint64_t channels = map.getChannels();
                const std::uint64_t maskChannels = mask.getChannels();
                // The blend below reads all three textures with the same pixel coordinates, so the
                // sizes must agree. The mask may have one channel for all or one per map channel.
                // The exception ends in the handler of this same pass.
                if (filled.getDimensions() != map.getDimensions() || (maskChannels != 1 && maskChannels != channels))
                    throw std::runtime_error("Texture sizes do not match!");
                // Blended into a copy: a failure part way leaves the map as it was.
                Texture<float> blended(map);
                for (std::uint64_t y = 0; y < map.getHeight(); ++y) {
                    for (std::uint64_t x = 0; x < map.getWidth(); ++x) {
                        for (std::uint64_t c = 0; c < channels; ++c) {
                            const float w = mask.at(x, y, 0, maskChannels == 1 ? 0 : c);
                            float& v = blended.at(x, y, 0, c);
                            // The mask value is the share of the fitted value: with w = 0.25, a
                            // filled value of 0.8 and a fitted one of 0.4, the result is 0.75 *
                            // 0.8 + 0.25 * 0.4 = 0.7. A weight of 1 keeps the fit and a weight of
                            // 0 takes the filling.
                            v = (1.0f - w) * filled.at(x, y, 0, c) + w * v;
                        }
                    }
                }
                // The contents are exchanged and the texture object stays the same, so the output
                // that shares it sees the filled pixels.
                map.swap(blended);
            } catch (...) {
                // The line is put together first and written with a single call, so messages from
                // several threads do not break into each other.
                const std::string line =
                    "    ERROR: An unexpected error occured while filling texture " + name + "!\n";
                std::fputs(line.c_str(), stderr);
                std::fflush(stderr);
            }
        });

    // Filling and blending shorten normals: half of (1,0,0) and half of (0,0,1) gives a length of
    // about 0.71. This has to wait until all the maps are done.
    normalizeNormalMaps(data);
}

// Creates every map the steps fit into and gives it its start value. Maps made by create live in
// the output and are only shared with the fitting data; those made by owned are working data that
// do not reach the output by themselves. A parameter the model lacks keeps a null map, which the
// rest of the code uses as the sign that it is absent.
void Fitter::initParameterMaps(FittingData& data, brdf::svbrdf& output, InputData& input, Model* model) {
    using Type = axf::EResourceTypeBase;
    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    const axf::ImageOrigin origin = bottomLeft();

    // One level of W x H x channels under the name, filled with the start values (repeated
    // over the pixels).
    const auto create = [&](std::int32_t type, Type::value_type semantic, bool colour, const char* name,
                            std::uint64_t channels, const std::vector<float>& start) -> TexturePtr {
        brdf::SvbrdfLevels& levels = output.setParameterTexture(
            type, resourceType(semantic), colour ? inputColorSpace.colorSpec : nullptr, 1, nullptr, origin, name, true);
        Texture<float>& level = levels.at(0);
        level.resize(ov::ImageDimensions(width, height, 1, channels));
        std::vector<float> values(channels, 0.0f);
        // A short start list is repeated over the channels, so {0.1} gives 0.1 in all three
        // colours. An empty list leaves zeros and avoids the modulo by 0.
        for (std::uint64_t c = 0; c < channels && !start.empty(); ++c) values[c] = start[c % start.size()];
        fillTexture(level, values);
        return shareLevel(level);
    };
    const auto owned = [&](std::uint64_t channels, const std::vector<float>& start) {
        auto map = boost::make_shared<Texture<float>>(width, height, 1, channels);
        fillTexture(*map, start);
        return map;
    };

    // Set by analyzeInputSamples, which therefore has to run first; a later change would not
    // resize the maps.
    const std::uint64_t colours = numColorChannels;
    // A negative parameter count is taken as 0 before it becomes unsigned, where it would turn
    // into a huge channel number.
    const auto lobeCount = static_cast<std::uint64_t>(std::max(0, model->getNumSpecularLobeParameters()));
    std::vector<float> lobe(lobeCount);
    if (lobeCount > 0) model->initDefaultSpecularLobeParameters(lobe.data());

    data.normal = create(axf::DiffuseNormal, Type::Normal, false, "normal", 3, {0.0f, 0.0f, 1.0f});
    data.diffuse = create(axf::DiffuseColor, Type::Color, true, "diffuse", colours, {0.0f});
    data.lobe = create(axf::SpecularLobes, Type::Lobe, false, "lobe", lobeCount, lobe);
    if (model->isAnisotropic()) data.anisorot = create(axf::AnisoRotation, Type::AnisoRotation, false, "anisorot", 1, {0.0f});
    const int fresnelCount = model->getNumFresnelParameters();
    if (model->hasFresnel() && fresnelCount > 0) {
        // Bound and user value have to be set before the initial Fresnel values are read from the
        // model. A start F0 outside (0, 1] is ignored and the model keeps its own; one above the
        // bound is lowered to it, so 0.2 under a bound of 0.08 starts at 0.08.
        model->setFresnelUpperBound(options.maxF0);
        if (options.initialF0 > 0.0f && options.initialF0 <= 1.0f)
            model->setInitialUserFresnel(std::min(options.maxF0, options.initialF0));
        std::vector<float> fresnel(static_cast<std::size_t>(fresnelCount));
        model->getInitialFresnel(fresnel.data(), 1);
        data.fresnel = create(axf::Fresnel, Type::Fresnel, false, "fresnel", fresnel.size(), fresnel);
    }
    data.specular = create(axf::SpecularColor, Type::Color, true, "specular", colours, {0.01f});
    if (model->isEnergyPreserving()) {
        // One value without extent: the amount is never fitted.
        const double noExtent[2] = {0.0, 0.0};
        output.levelStorage.erase("specular-amount");
        brdf::SvbrdfLevels& levels = output.setParameterTexture(axf::SpecularAmount, resourceType(Type::SpecularAmount),
                                                                nullptr, 1, noExtent, origin, "specular-amount", true);
        levels.at(0) = Texture<float>(1, 1, 1, 1);
        levels.at(0).data()[0] = 1.0f;
    }
    if (model->hasSheenLobe()) {
        data.sheen = create(axf::SheenColor, Type::Color, true, "sheen", colours, {0.1f});
        const auto sheenCount = static_cast<std::uint64_t>(std::max(0, model->getNumSheenLobeParameters()));
        std::vector<float> sheenLobe(sheenCount);
        if (sheenCount > 0) model->initSheenLobeParameters(sheenLobe.data());
        data.sheenLobe = create(axf::SheenLobes, Type::Lobe, false, "sheenlobe", sheenCount, sheenLobe);
    }

    if (options.fitClearCoat) {
        // A start index of 1 or less begins at 1, no refraction. If the fit does not raise it
        // anywhere, fitSvbrdf writes no coat.
        const float initialIor = options.clearCoatSettings.initialIor;
        data.ccNormal = owned(3, {0.0f, 0.0f, 1.0f});
        data.ccIor = owned(1, {initialIor > 1.0f ? initialIor : 1.0f});
    }
    if (options.outputFlags.initBoundsMap) data.bounds = owned(1, {-1.0f});
    data.stats = owned(1, {1.0f});
    if (output.hasAlphaTexture() && options.outputFlags.keepAlphaInFittingData) {
        auto alpha = boost::make_shared<Texture<float>>();
        const Texture<float>* image = output.parameterResources.at(axf::TransparencyAlpha)
                                          ->toImage(alpha.get(), origin, 0, true, nullptr, nullptr, nullptr, false);
        if (image != nullptr) data.alpha = alpha;
    }
    // Starting at +infinity makes findFarFits count a pixel as failed if no step ever writes its
    // error.
    data.error = owned(1, {std::numeric_limits<float>::infinity()});
    data.extraData = options.pairList;
}

// The converter has to fit the data method that analyzeInputSamples chose, 0 for general and 1 for
// trichromatic samples. It is created for each caller, so threads do not share one.
void Fitter::createColorConverter(boost::shared_ptr<ColorConverter<float>>& converter) const {
    switch (dataMethod) {
        case 0: converter = boost::make_shared<ColorConverter<float>>(); return;
        case 1: {
            // Starting from zero leaves the missing entries at 0 if the stored response has fewer
            // than three values.
            LuminanceResponse response = LuminanceResponse::Zero();
            for (std::size_t i = 0; i < std::min<std::size_t>(3, luminanceResponse.size()); ++i)
                response(static_cast<Eigen::Index>(i)) = luminanceResponse[i];
            converter = boost::make_shared<TrichromaticColorConverter<float>>(brdffitting::InputColorSpace(),
                                                                              inputColorSpace, response);
            return;
        }
        case 2: converter = boost::make_shared<FillupColorConverter<float>>(numColorChannels); return;
        default: throw std::runtime_error("Unsupported data method");
    }
}

// Creates the three objects for one data method together, since a trichromatic converter with a
// general sample set would treat the same channels differently. An unknown method throws, already
// in createColorConverter.
void Fitter::createInputSamplesAndMetric(boost::shared_ptr<brdffitting::BrdfInputSamples>& samples,
                                         boost::shared_ptr<Metric>& metric,
                                         boost::shared_ptr<ColorConverter<float>>& converter) const {
    createColorConverter(converter);
    switch (dataMethod) {
        case 0:
        case 2:
            samples = boost::make_shared<brdffitting::BrdfInputSamples>(
                options.inputSamplesSetting1, options.inputSamplesSetting2, options.llsWeightAngle);
            break;
        case 1:
            samples = boost::make_shared<brdffitting::TrichromaticBrdfInputSamples>(
                options.inputSamplesSetting1, options.inputSamplesSetting2, options.llsWeightAngle,
                brdffitting::InputColorSpace());
            break;
        default: throw std::runtime_error("Unsupported data method");
    }
    metric.reset(brdffitting::metrics::createMetric(options.metricType).release());
    // A colour-difference metric needs colour channels, which a luminance step does not have, so
    // the plain metric replaces it. The flag is true only while bindContexts is setting up such a
    // step.
    if (luminanceContexts && dynamic_cast<const brdffitting::metrics::DeltaELinearApproximationMetric<float>*>(metric.get()))
        metric = boost::make_shared<Metric>();
}

void Fitter::bindContexts(BrdfFittingStep<float>& step,
                          const std::function<void(FitterPtr&, SamplesPtr&, MetricPtr&, ConverterPtr&)>& factory) const {
    // The factory has no parameter for the step's colour type, so it travels to
    // createInputSamplesAndMetric through this member. The flag belongs to the whole fitter, so
    // two steps must not be bound at the same time.
    luminanceContexts = step.getSamplingOptions().colorType == ColorType::Luminance;
    try {
        step.initializeThreads(factory);
    } catch (...) {
        // Cleared on failure as well, otherwise the next colour step would be given the plain
        // metric.
        luminanceContexts = false;
        throw;
    }
    luminanceContexts = false;
}

// Builds the set of objects one thread needs to fit a pixel. The fitter receives plain pointers to
// metric and model, which do not keep them alive, so the caller has to hold the returned metric as
// long as the fitter and the model for as long too.
void Fitter::createPixelFitter(const Model* model, boost::shared_ptr<brdffitting::BrdfFitter>& fitter,
                               boost::shared_ptr<brdffitting::BrdfInputSamples>& samples,
                               boost::shared_ptr<Metric>& metric,
                               boost::shared_ptr<ColorConverter<float>>& converter) const {
    createInputSamplesAndMetric(samples, metric, converter);
    fitter = boost::make_shared<brdffitting::BrdfFitter>(metric.get(), model, false);
    addComputeErrorStep(fitter, metric, converter, 0.8);
    fitter->getStatistics().reset();
}

void Fitter::addComputeErrorStep(boost::shared_ptr<brdffitting::BrdfFitter>& fitter,
                                 const boost::shared_ptr<Metric>& metric,
                                 const boost::shared_ptr<ColorConverter<float>>& converter, double weight) const {
    // The weights are requested for the channel count of the fit, so the error step matches the
    // samples the same converter delivers.
    const LuminanceWeights weights = converter->getLuminanceWeights(numColorChannels);
    auto step = boost::make_shared<brdffitting::ComputeFittingErrorStep>(metric.get(), fitter->getModel(), weights);
    step->setClampedFactor(weight);
    fitter->addStep(step, "compute BRDF fitting error");
}

// Decides from the kinds of valid samples how the whole fit works. Trichromatic samples win over
// spectral ones, which are then ignored with a warning. With luminance samples alone the fit is
// monochrome, and the user's choice of assumption is not consulted.
void Fitter::analyzeInputSamples(const InputData& input) {
    const std::uint64_t luminance = input.getNumValidSamples(ColorType::Luminance, LightType::AllLights, true);
    const std::uint64_t trichromatic = input.getNumValidSamples(ColorType::Trichromatic, LightType::AllLights, true);
    const std::uint64_t spectral = input.getNumValidSamples(ColorType::Spectral, LightType::AllLights, true);
    const std::optional<std::vector<float>> wavelengths = input.getWavelengths();
    const std::uint64_t commonWavelengths = wavelengths ? wavelengths->size() : 0;

    if (luminance == 0 && trichromatic == 0 && spectral == 0)
        throw std::runtime_error("no usable input samples available");

    using KORVELT::utils::printConsoleLine;
    std::int32_t method = 0;
    std::int32_t assumption = fitAssumption;
    bool colourSamples = true;
    if (trichromatic > 0) {
        printConsoleLine("  Found trichromatic samples: employing optimized input and metric");
        method = 1;
        if (spectral > 0)
            printConsoleLine(KORVELT::utils::ClassicFormat("  WARNING: Ignoring %d spectral samples") % spectral);
        InputData::ResponseMatrix response;
        input.getSpectralResponse(ColorType::Trichromatic, response);
        // The matrix is flattened in its storage order; createColorConverter later takes the first
        // three values as the luminance response.
        luminanceResponse.assign(response.data(), response.data() + response.size());
    } else {
        printConsoleLine("  Found no trichromatic samples: employing general input and metric");
        if (spectral == 0) {
            printConsoleLine("  Found no color samples at all: employ monochrome fitting");
            assumption = 2;
            colourSamples = false;
        }
    }
    if (colourSamples) {
        // The option's numbers differ from the stored ones: choice 1, dielectric, is stored as 3,
        // and choice 2, conductor, as 1. Anything else is stored as 0 for automatic detection,
        // while 2 is kept for the monochrome case.
        switch (options.fitAssumptionChoice) {
            case 1:
                printConsoleLine("  Enforcing dielectric fitting assumption");
                assumption = 3;
                break;
            case 2:
                printConsoleLine("  Enforcing conductor fitting assumption");
                assumption = 1;
                break;
            default:
                printConsoleLine("  Auto-detecting fitting assumption");
                assumption = 0;
                break;
        }
    }
    // The members are set together at the end, so an input without usable samples throws before
    // any of the three has changed.
    dataMethod = method;
    fitAssumption = assumption;
    // Trichromatic input gives 3 channels and monochrome input 1. Spectral input gives one per
    // common wavelength, such as 31 for 31 of them, and at least 1 if there is no common list.
    numColorChannels = method == 1 ? 3 : (assumption == 2 ? 1 : std::max<std::uint64_t>(commonWavelengths, 1));
}

// Visits every possible sample of every pixel, light and class, which is slow on large inputs;
// fitSvbrdf calls it only above debug level 1. The returned map holds the number of valid samples,
// one channel per class in the order of the table below.
Texture<float> Fitter::writeSampleStatistics(const InputData& input, const std::wstring& folder) const {
    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    Texture<float> counts(width, height, 1, 3);
    std::fill_n(counts.data(), counts.getValueCount(), 0.0f);
    Texture<float> weights(width, height, 1, 4);
    std::fill_n(weights.data(), weights.getValueCount(), -1.0f);

    const std::pair<ColorType, LightType> classes[] = {{ColorType::Luminance, LightType::DirectionalLight},
                                                       {ColorType::Luminance, LightType::SecondaryLight},
                                                       {ColorType::Trichromatic, LightType::DirectionalLight}};
    const std::int32_t lights = input.getNumLights();
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            // One set of statistics runs across all three classes, so the weights map describes
            // the pixel as a whole while the counts stay separate.
            fitting::utils::RunningStatistics<float> running;
            float minimum = -1.0f;
            float maximum = -1.0f;
            for (std::size_t c = 0; c < std::size(classes); ++c) {
                const auto [colorType, lightType] = classes[c];
                // The number of samples depends on the light type, so it is asked for each class.
                const std::uint64_t samples = input.getNumSamples(lightType);
                std::uint64_t count = 0;
                for (std::int32_t l = 0; l < lights; ++l) {
                    for (std::uint64_t s = 0; s < samples; ++s) {
                        const SampleIndex index{x, y, s, static_cast<std::uint64_t>(l), colorType, lightType};
                        if (!input.isValid(index, 1)) continue;
                        ++count;
                        const float w = input.getWeight(index);
                        // Minimum and maximum stay at -1 for a pixel without valid samples. The
                        // first valid one moves them to the ends of the float range, so that any
                        // finite weight replaces both; this has to happen before push raises the
                        // count.
                        if (running.count == 0) {
                            minimum = 3.4028235e38f;
                            maximum = -3.4028235e38f;
                        }
                        running.push(w);
                        minimum = std::min(minimum, w);
                        maximum = std::max(maximum, w);
                    }
                }
                counts.at(x, y, 0, c) = static_cast<float>(count);
            }
            weights.at(x, y, 0, 0) = running.mean;
            weights.at(x, y, 0, 1) = running.variance;
            weights.at(x, y, 0, 2) = minimum;
            weights.at(x, y, 0, 3) = maximum;
        }
    }

    // Without a folder nothing is written, and the counts are still returned.
    if (!folder.empty()) {
        const KORVELT::utils::ExrHeaderAttributes header;
        KORVELT::utils::writeTextureOpenEXR(folder + L"/num-valid-samples.exr", counts, header, true);
        KORVELT::utils::writeTextureOpenEXR(folder + L"/weights-statistics.exr", weights, header, true);
    }
    return counts;
}

}  // namespace KORVELT::fitting::svbrdffitting

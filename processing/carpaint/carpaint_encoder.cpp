/*
 * Turns measured car-paint samples into the record that the AxF writer stores: a fitted BRDF, a
 * colour table and flake textures. fitBrdfWithColorTable filters a copy of the measurement,
 * weights its samples separately for the two purposes, and runs the encoder twice, first for the
 * BRDF and then for the table. Both passes share the encoder's sample store, which is emptied
 * before each of them, and leave their results in carPaintData. synthesizeFlakes then adds the
 * flakes to the same record; it has to come second, because the fit resets the record and with it
 * any flakes.
 */
#include "processing/carpaint/carpaint_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "processing/brdf/coating_layer.h"
#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/color_table_creator.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/sample_preparation.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/utils/logging.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

namespace m = ov::measurement;
using Vector3f = CarPaintEncoder::Vector3f;

// The argument is the bare name of a severity, such as warning, which the macro completes to the
// enumerator.
#define OV_ENCODER_LOG(severity) \
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::severity))

constexpr float kPi = 3.14159265358979323846f;
const float kUp[3] = {0.0f, 0.0f, 1.0f};

// A zero vector comes back unchanged instead of as NaN. This happens for the half vector of two
// exactly opposite directions.
Vector3f normalized(const Vector3f& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vector3f sum(const Vector3f& a, const Vector3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Rounding can push the dot product of two unit vectors slightly beyond 1, for example to
// 1.0000001, where acos would return NaN.
float clampedAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

// Cancellation leaves by exception, so it is tested between the steps, and what earlier steps
// stored in the encoder stays there.
void checkCanceled(const utils::Progress& progress) {
    if (progress.wasCanceled()) throw base::OperationCanceledException();
}

// Numbers distinct directions by first appearance, keyed by (θ, φ) with φ in [0, 2π).
class DirectionNumbers {
public:
    // The map's size before the insertion is the next free number, so the first direction gets 0
    // and a repeated one keeps the number it has. Keys are compared exactly: directions that
    // differ by rounding get different numbers.
    std::int32_t numberOf(const float* d) {
        const float theta = clampedAcos(d[2]);
        float phi = std::atan2(d[1], d[0]);
        // atan2 answers in [-π, π]. A direction along -y has φ = -π/2 and is keyed as 3π/2.
        if (phi < 0.0f) phi += 2.0f * kPi;
        const auto [it, added] = numbers.emplace(std::make_pair(theta, phi), static_cast<std::int32_t>(numbers.size()));
        return it->second;
    }

private:
    std::map<std::pair<float, float>, std::int32_t> numbers;
};

// The companion value counts as well as the channels, because addBrdfInputSamples divides each
// channel by it.
bool isFiniteReading(const brdffitting::BrdfSampleRecord& r) {
    if (!std::isfinite(r.companionValue)) return false;
    for (std::uint32_t c = 0; c < r.channelCount; ++c)
        if (!std::isfinite(r.channels()[c].value)) return false;
    return true;
}

// A reading that is not a finite number would make every start's cost NaN, and the fit would
// end with nothing selected: it is weighted 0, which leaves it out of the fit and the colour
// table alike.
void leaveOutNonFiniteReadings(brdffitting::BrdfInputSamples& set, const std::vector<std::wstring>& names) {
    brdffitting::BrdfSampleRecord* r = set.getMultiChannelHead();
    // The samples form a linked list that is walked by count, and names runs parallel to it by
    // position. A list of names that is too short is tolerated.
    for (std::uint64_t k = 0; k < set.getNumSamples(); ++k, r = r->next) {
        if (isFiniteReading(*r)) continue;
        r->weight = 0.0f;
        const std::wstring name = k < names.size() ? names[k] : std::wstring(L"(unnamed)");
        std::wostringstream values;
        for (std::uint32_t c = 0; c < r->channelCount; ++c) values << (c > 0 ? L" " : L"") << r->channels()[c].value;
        OV_ENCODER_LOG(warning) << L"Left out sample " << k << L" at geometry " << name
                                << L" of the car-paint fit: its reading is not a finite number (" << values.str()
                                << L")";
    }
}

}  // namespace

CarPaintEncoder::CarPaintEncoder(const std::map<std::uint64_t, ColorSpecPtr>& specs, const std::wstring& debugDir)
    : sourceColorSpecs(specs) {
    // An empty directory name turns the debug output off.
    debugOutput.set(!debugDir.empty(), debugDir);
    blockSize = 100000;
    // The specs are keyed by channel count. Without any, three-channel samples are taken as sRGB E
    // and other counts have no entry until addBrdfInputSamples registers one.
    if (sourceColorSpecs.empty()) sourceColorSpecs.emplace(3, axf::resource::ColorSpec::sRgbE());
}

CarPaintEncoder::~CarPaintEncoder() { clearSamples(); }

// A record fitted with GGX lobes cannot be written: the call throws before it changes the
// material.
axf::AxFRepresentationNode* CarPaintEncoder::writeRepresentation(axf::AxFMaterialNode* material,
                                                                 const std::string& processingInfoPath,
                                                                 utils::ProgressListener* progress) const {
    return carPaintData.writeToAxF(material, processingInfoPath, progress);
}

// Frees the blocks that the samples' normalizedColors point into, so neither the samples nor
// records built from them may be used afterwards. With fill position and block size at 0, the next
// addMeasurement opens a new block.
void CarPaintEncoder::clearSamples() {
    pool.clear();
    currentBlockSize = 0;
    fillPosition = 0;
    samples.clear();
}

// Stores one sample and copies its normalized row into the pool, so the caller may reuse the
// values buffer at once. integerData is kept as a bare pointer and has to outlive the sample. The
// angles are computed from the directions inside the coat, while the directions themselves are
// stored as measured outside it.
void CarPaintEncoder::addMeasurement(std::pair<std::int32_t, std::int32_t> numbers, const Vector3f& view,
                                     const Vector3f& light, float referenceValue, const ov::Image<float>& valueTexture,
                                     const float* values, const std::int32_t* integerData,
                                     const ov::Image<float>& secondTexture,
                                     const std::array<std::int64_t, 4>& pixelRegion, float weight) {
    const std::size_t channels = static_cast<std::size_t>(valueTexture.getChannels());
    // A row longer than a block gets a block of its own size rather than overrunning one.
    if (pool.empty() || fillPosition + channels > currentBlockSize) {
        // With blocks of 100000 floats and three channels, 33333 rows fill 99999 places; the next
        // row would end at 100002 and so opens a new block. Earlier blocks stay where they are,
        // which keeps the stored pointers valid.
        currentBlockSize = std::max(blockSize, channels);
        pool.push_back(std::make_unique<float[]>(currentBlockSize));
        fillPosition = 0;
    }
    float* stored = pool.back().get() + fillPosition;
    std::copy(values, values + channels, stored);
    fillPosition += channels;

    Vector3f v = view, l = light;
    if (!carPaintData.coating.isNonRefractive()) {
        const float ior = carPaintData.coating.getUniformIOR();
        for (Vector3f* d : {&v, &l}) {
            // Left as it is under total reflection: the negation below restores it.
            utils::Vector3f refracted = {(*d)[0], (*d)[1], -(*d)[2]};
            float reflectance = 0.0f;
            computeRefraction(*d, 1.0f, ior, refracted, reflectance);
            *d = {refracted[0], refracted[1], -refracted[2]};
        }
    }
    // View and light are added after refraction, so both angles below describe the geometry under
    // the coat. For a non-refractive coat they are the outer angles.
    const Vector3f h = normalized(sum(v, l));
    const Vector3f nl = normalized(l);

    auto sample = std::make_unique<StoredSample>();
    sample->viewDirection = view;
    sample->lightDirection = light;
    sample->halfAngle = clampedAcos(h[2]);
    sample->differenceAngle = clampedAcos(nl[0] * h[0] + nl[1] * h[1] + nl[2] * h[2]);
    sample->value = referenceValue;
    sample->colors = utils::convertToHalfImage(valueTexture);
    sample->normalizedColors = stored;
    sample->integerData = integerData;
    sample->weight = weight;
    sample->viewIndex = numbers.first;
    sample->lightIndex = numbers.second;
    sample->secondTexture = utils::convertToHalfImage(secondTexture);
    sample->pixelRegion = pixelRegion;
    samples.push_back(std::move(sample));
}

// Feeds a sample set into the encoder. It registers the colour spec for the set's channel count,
// replacing an earlier one, and skips samples that have more than one light or no positive weight.
// It does not clear the store, so callers call clearSamples first.
bool addBrdfInputSamples(CarPaintEncoder& encoder, const brdffitting::BrdfInputSamples& set,
                         const CarPaintEncoder::ColorSpecPtr& valueSpec) {
    const std::uint64_t channels = set.getNumChannels();
    const std::uint64_t count = set.getNumSamples();
    encoder.sourceColorSpecs[channels] = valueSpec;

    const auto isFar = [](const brdffitting::BrdfSampleRecord& r) {
        const float* l = r.lights()[0].direction;
        const Vector3f h = normalized(sum({l[0], l[1], l[2]}, {r.viewDirection[0], r.viewDirection[1], r.viewDirection[2]}));
        // 0.866 is the cosine of 30°: a sample is far when its half vector leans more than about
        // 30° from the normal.
        return h[2] < 0.866f;
    };
    const auto weightOf = [](const brdffitting::BrdfSampleRecord& r) {
        return r.channelCount > 0 ? r.channels()[0].weight : 0.0f;
    };

    // Small sets are balanced so that near and far samples weigh the same in total. With 20
    // weighted samples, 5 far and 15 near, a far one is multiplied by 4 and a near one by about
    // 1.33, and each group then counts as 20. From 100 samples on, or when one group is empty,
    // both factors stay 1.
    float nearFactor = 1.0f, farFactor = 1.0f;
    if (count > 0 && count < 100) {
        std::uint64_t weighted = 0, far = 0, near = 0;
        const brdffitting::BrdfSampleRecord* r = set.getMultiChannelHead();
        for (std::uint64_t k = 0; k < count; ++k, r = r->next) {
            // Written as a negated comparison so that a NaN weight is skipped as well.
            if (!(weightOf(*r) > 0.0f)) continue;
            ++weighted;
            if (r->lightCount == 1 && isFar(*r))
                ++far;
            else
                ++near;
        }
        if (far > 0 && near > 0) {
            farFactor = static_cast<float>(weighted) / static_cast<float>(far);
            nearFactor = static_cast<float>(weighted) / static_cast<float>(near);
        }
    }

    ov::Image<float> texture(ov::ImageDimensions(1, 1, 1, channels));
    std::vector<float> scratch(channels, 0.0f);
    DirectionNumbers views, lights;
    const brdffitting::BrdfSampleRecord* r = set.getMultiChannelHead();
    for (std::uint64_t k = 0; k < count; ++k, r = r->next) {
        if (r->lightCount != 1) continue;
        // A sample may have fewer channels than the set. Both buffers are reused between samples,
        // so they are zeroed first and the absent channels read as 0 rather than as the previous
        // sample's values.
        const std::uint64_t n = std::min<std::uint64_t>(channels, r->channelCount);
        std::fill(texture.data(), texture.data() + channels, 0.0f);
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (std::uint64_t c = 0; c < n; ++c) {
            texture.data()[c] = r->channels()[c].value;
            scratch[c] = r->channels()[c].value / r->companionValue;
        }
        const float weight = (isFar(*r) ? farFactor : nearFactor) * weightOf(*r);
        // Numbers are given out before the weight test, so a direction that occurs just in
        // left-out samples takes a number too. The numbers may therefore have gaps among the
        // stored samples.
        const std::int32_t view = views.numberOf(r->viewDirection);
        const std::int32_t light = lights.numberOf(r->lights()[0].direction);
        if (!(weight > 0.0f)) continue;
        const float* l = r->lights()[0].direction;
        encoder.addMeasurement({view, light}, {r->viewDirection[0], r->viewDirection[1], r->viewDirection[2]},
                               {l[0], l[1], l[2]}, r->companionValue, texture, scratch.data(), nullptr, texture,
                               {0, 0, 1, 1}, weight);
    }
    return true;
}

// The first sample with more than one channel decides. If there is none, the count is 1, or 0 for
// an empty store. A count without a registered spec throws.
CarPaintEncoder::ColorSpecPtr CarPaintEncoder::getSourceColorSpec() const {
    std::uint64_t channels = samples.empty() ? 0 : 1;
    for (const auto& s : samples)
        if (s->colors.getChannels() > 1) {
            channels = s->colors.getChannels();
            break;
        }
    const auto found = sourceColorSpecs.find(channels);
    if (found == sourceColorSpecs.end()) throw std::runtime_error("Cannot find correct source color spec in CPA2 encoder");
    return found->second;
}

// Sets up the fitter, runs it on the stored samples and leaves the winning parameters in
// carPaintData. The coating has to be configured and the samples added beforehand, since
// runBrdfFit reads both. More than one lobe takes 1000 starts instead of 200.
void CarPaintEncoder::fitBrdf(float f0, bool fitNormalTilt, std::int32_t model, int numLobes, int norm,
                              utils::ProgressListener* listener) {
    const int lobes = numLobes;
    const unsigned starts = lobes > 1 ? 1000 : 200;
    CarPaintBRDFFitter fitter(model);
    fitter.setMaxIterations(1000);
    fitter.setMaxLobes(lobes);
    fitter.setResidualMode(1);
    fitter.fixedF0 = f0;
    fitter.fitNormalTilt = fitNormalTilt;
    // Seeded afresh for every fit, so that repeated runs give equal results.
    std::mt19937 engine(1);
    const utils::SubProgress progress(listener, 0.0, 1.0, L"", L"");
    const double cost = runBrdfFit(fitter, starts, engine, norm, progress.getListener());
    // A fit without a finite cost selected nothing: its zero lobes would pass for a black paint.
    if (!std::isfinite(cost)) {
        OV_ENCODER_LOG(error) << L"The car-paint BRDF fit found no finite cost (" << cost << L")";
        throw std::runtime_error("The car-paint BRDF fit found no finite cost.");
    }
}

double CarPaintEncoder::runBrdfFit(CarPaintBRDFFitter& fitter, unsigned starts, std::mt19937& engine, int norm,
                                   utils::ProgressListener* listener) {
    // Built in the order of the store, because the peak test below pairs samples[k] with
    // fitter.samples[k].
    std::vector<CarPaintBRDFFitter::Sample> input;
    input.reserve(samples.size());
    for (const auto& s : samples) input.push_back({s->lightDirection, s->viewDirection, s->value, s->weight});
    fitter.setClearCoatSamples(carPaintData.coating.getUniformIOR(), carPaintData.coating.isNonRefractive(),
                               input.data(), static_cast<unsigned>(input.size()));

    // Few samples and no clear highlight peak along any light: no lobe is fitted.
    if (samples.size() < 100) {
        struct Extremes {
            float smallest = 0.0f, largest = 0.0f;
            float smallestValue = 0.0f, largestValue = 0.0f;
            bool seen = false;
        };
        std::map<std::int32_t, Extremes> groups;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const float angle = std::fabs(samples[k]->halfAngle);
            const float value = fitter.samples[k].value;
            // Collects for each light the values at its smallest and largest half angle. The first
            // sample of a light fills both ends, so a light with one sample has equal ends and
            // cannot pass the angle test below.
            Extremes& e = groups[samples[k]->lightIndex];
            if (!e.seen) {
                e = {angle, angle, value, value, true};
                continue;
            }
            if (angle < e.smallest) {
                e.smallest = angle;
                e.smallestValue = value;
            }
            if (angle > e.largest) {
                e.largest = angle;
                e.largestValue = value;
            }
        }
        const float five = 5.0f * kPi / 180.0f, twenty = 20.0f * kPi / 180.0f;
        // The ratio compares the value within 5° of the normal with the value beyond 20°, and the
        // smallest ratio over the lights decides. Values of 1.2 and 1.0 give 1.2, which is under
        // 1.35, so no lobe and no tilt are fitted. If no light covers both ranges the ratio stays
        // infinite and the lobes are kept.
        float lowest = std::numeric_limits<float>::infinity();
        for (const auto& [light, e] : groups)
            if (e.smallest < five && e.largest > twenty)
                lowest = std::min(lowest, e.smallestValue / std::max(e.largestValue, 0.0001f));
        if (lowest < 1.35f) {
            fitter.setMaxLobes(0);
            fitter.fitNormalTilt = false;
        }
    }

    const double cost = fitter.fit(starts, engine, carPaintData, norm, listener);

    cpa2::CarPaintData& data = carPaintData;
    // Fills up the lobe list after the fit with lobes of amount 0. A Cook-Torrance record ends
    // with at least three lobes, so a fit of one lobe gets two of these, and a GGX record ends
    // with at least one.
    const cpa2::CarPaintLobe neutral{0.0f, 0.5f, 1.0f};
    while (data.model == 0 && data.numLobes < 3) data.lobes[static_cast<std::size_t>(data.numLobes++)] = neutral;
    if (data.numLobes == 0) data.lobes[static_cast<std::size_t>(data.numLobes++)] = neutral;

    if (debugOutput.enabled) {
        const cpa2::CoatingModelPtr transmission = data.coating.createTransmissionModel();
        const float ior = data.coating.getUniformIOR();
        std::ostringstream text;
        // The classic locale keeps the decimal point a point, whatever the global locale is. Each
        // line holds the light direction, the view direction, the measured value and the fitted
        // value.
        text.imbue(std::locale::classic());
        text.precision(15);
        for (const auto& s : samples) {
            const float model = cpa2::evalBrdfScalar(data, transmission, ior, kUp, s->viewDirection, s->lightDirection);
            text << s->lightDirection[0] << ' ' << s->lightDirection[1] << ' ' << s->lightDirection[2] << ' '
                 << s->viewDirection[0] << ' ' << s->viewDirection[1] << ' ' << s->viewDirection[2] << ' ' << s->value
                 << ' ' << model << '\n';
        }
        debugOutput.writeText("brdf_fit.txt", text.str());
    }
    return cost;
}

// Fills the 64 x 64 colour table from the stored samples. Samples with a single channel carry no
// colour and are passed over, as are those without positive weight. The records point into the
// sample pool, so the store must stay untouched until the table is made.
void CarPaintEncoder::computeColorTable(utils::ProgressListener* listener) {
    CPA2ColorTableCreatorSparseDelaunay creator;
    const utils::SubProgress progress(listener, 0.0, 1.0, L"", L"");

    std::vector<CPA2ColorTableCreator::InputSample> records;
    for (const auto& s : samples)
        if (!s->colors.isEmpty() && s->colors.getChannels() > 1 && s->weight > 0.0f)
            records.push_back({s->lightDirection, s->viewDirection, s->weight, s->normalizedColors});
    debugOutput.deriveSubDirectory(creator.debugOutput, "color_table");
    const ColorSpecPtr spec = getSourceColorSpec();
    creator.setSamples(carPaintData.coating.getUniformIOR(), carPaintData.coating.isNonRefractive(), records.data(),
                       records.size(), spec);
    creator.createColorTable(64, 64, carPaintData.colorTable, progress.getListener());
    // Stored with the table because the AxF writer takes the spec of the table's values from the
    // record.
    carPaintData.colorTableColorSpec = spec;
    debugOutput.writeImage("colortable.exr", carPaintData.colorTable, spec);
}

// With an index of refraction of exactly 1 the coating is left as it is, so the caller resets the
// record first. Otherwise the light either passes straight through the coat or is refracted, in
// the second case with the variant that has no solid angle compression.
void configureClearCoat(brdf::CoatingLayer& coating, const CarPaintEncoder::ColorSpecPtr& colorTarget, float ior,
                        bool nonRefractiveCoating) {
    if (ior == 1.0f) return;
    brdf::CoatingLayer::Specification spec;
    if (nonRefractiveCoating) {
        spec.transmissionModel = brdf::TransmissionModelEntry(std::wstring(L"NonRefractiveDirac"));
    } else {
        spec.transmissionModel = brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac"));
        spec.transmissionVariant = brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression"));
    }
    spec.fresnelVariant = brdf::FresnelVariantEntry(std::wstring(L"SimpleFresnel"));
    coating.setupFromValues(spec, kUp, ior, 0.0f, 0.0f, nullptr, 0.0f, axf::resource::ColorSpec::sRgbE());
    coating.setColorSpecOverride(colorTarget);
}

// Checks the sample counts before it resets the encoder: when too few samples are left it throws,
// and the encoder keeps its earlier record. A cancellation during the later steps finds the record
// already reset.
void fitBrdfWithColorTable(const m::Measurement& measurement, CarPaintEncoder& encoder,
                           const CarPaintEncoder::ColorSpecPtr& colorTarget, CarPaintEncoder::Parameters parameters,
                           const utils::Progress& progress) {
    checkCanceled(progress);
    utils::ProgressListener* listener = progress.getListener();
    const utils::SubProgress preparation(listener, 0.0, 0.1, L"", L"");
    const utils::SubProgress fit(listener, 0.1, 0.9, L"", L"");
    const utils::SubProgress table(listener, 0.9, 1.0, L"", L"");

    preparation.setActionText(std::wstring(L"Prepare carpaint fitting of BRDF with colortable ..."));
    preparation.setProgress(0.0);
    SampleFilter& filter = parameters.sampleFilter;
    // The filtering changes the measurement, so it works on a copy.
    m::Measurement prepared(measurement);
    prepareMeasurement(prepared, filter);

    const std::size_t n = countColorSamples(prepared);
    if (n < 5) {
        OV_ENCODER_LOG(error) << L"Insufficient number of color samples (" << n
                              << L") for BRDF fit. Maybe an unsuitable comparison target device hint was specified?";
        throw std::runtime_error(
            "Insufficient number of color samples for BRDF fit. Maybe an unsuitable comparison target device hint "
            "was specified?");
    }
    // Tilt fitting needs at least 9 colour samples; with 5 to 8 the fit goes on without it. The
    // parameters came in by value, so switching the flag off does not reach the caller.
    if (filter.fitNormalTilt) {
        if (n > 8) {
            OV_ENCODER_LOG(trace) << L"Fitting BRDF with normal tilt";
        } else {
            filter.fitNormalTilt = false;
            OV_ENCODER_LOG(info) << L"Disabled fitting of normal tilt because of too few (" << n << L") color samples";
        }
    }
    // The reverse case: the heuristic is meant for sparse data and goes off as soon as there are 9
    // samples.
    if (filter.sparseLobeHeuristic && n > 8) {
        filter.sparseLobeHeuristic = false;
        OV_ENCODER_LOG(trace) << L"Disabled sparse lobe fitting heuristic because sufficient color samples (" << n
                              << L") are available";
    }

    preparation.setProgress(0.5);
    std::vector<std::wstring> names;
    brdffitting::BrdfInputTuples<float> brdfSamples =
        makeTupleSamples(prepared, colorTarget, 100.0f, true, false, 1.0f, false, &names);
    leaveOutNonFiniteReadings(brdfSamples, names);
    // Made before the weights are adjusted, because the BRDF fit and the colour table each get
    // their own weighting from here on.
    brdffitting::TrichromaticBrdfInputSamples tableSamples(brdfSamples);
    const bool r15 = measuredWithR15Instrument(prepared);
    adjustWeightsForBrdfFit(brdfSamples, filter, r15, names);
    adjustWeightsForColorTable(tableSamples, filter, r15, names);

    // Counted again after the weighting, since the filter can take samples out that passed the
    // first count.
    const std::uint64_t brdfCount = brdfSamples.getNumWeightedSamples();
    if (brdfCount < 5) {
        OV_ENCODER_LOG(error) << L"Insufficient number of filtered color samples (" << brdfCount << L") for BRDF fit.";
        throw std::runtime_error("Insufficient number of filtered color samples for BRDF fit.");
    }
    const std::uint64_t tableCount = tableSamples.getNumWeightedSamples();
    if (tableCount < 5) {
        OV_ENCODER_LOG(error) << L"Insufficient number of filtered color samples (" << tableCount
                              << L") for color table computation.";
        throw std::runtime_error("Insufficient number of filtered color samples for color table computation.");
    }

    // The reset comes before the coating is configured, as it would discard the coating again. The
    // coating in turn has to be ready before samples are added, because addMeasurement refracts
    // their directions with it.
    encoder.carPaintData.reset();
    encoder.debugOutput.set(!parameters.debugDir.empty(), parameters.debugDir);
    configureClearCoat(encoder.carPaintData.coating, colorTarget, parameters.ior, parameters.nonRefractiveCoating);
    preparation.setProgress(1.0);

    checkCanceled(progress);
    fit.setActionText(std::wstring(L"Fit carpaint BRDF ..."));
    encoder.clearSamples();
    addBrdfInputSamples(encoder, brdfSamples, colorTarget);
    // Specular model 1 becomes the record's model 0, Cook-Torrance, and other values become model
    // 1, GGX. A fitNorm of 1 is passed on as norm 2 and other values as norm 1.
    encoder.fitBrdf(parameters.f0, filter.fitNormalTilt, parameters.specularModel != 1 ? 1 : 0, parameters.numLobes,
                    parameters.fitNorm == 1 ? 2 : 1, fit.getListener());

    checkCanceled(progress);
    table.setActionText(std::wstring(L"Fill carpaint color table ..."));
    // The same geometries go in a second time with the weights for the table, so the samples of
    // the BRDF fit have to go first.
    encoder.clearSamples();
    addBrdfInputSamples(encoder, tableSamples, colorTarget);
    encoder.computeColorTable(table.getListener());
}

// Makes the flake textures from the record's coating and fitted BRDF, so it runs after
// fitBrdfWithColorTable. A texture size below 1 asks for a paint without flakes: the patches are
// cleared and the writer then leaves out the flakes operand.
void synthesizeFlakes(const std::vector<MeasurementPtr>& measurements, CarPaintEncoder& encoder,
                      BTFDataAdaptor& adaptor, const CarPaintEncoder::ColorSpecPtr& colorTarget,
                      CarPaintEncoder::Parameters parameters, const utils::Progress& progress) {
    if (parameters.flakeTextureSize < 1) {
        encoder.carPaintData.flakes.clear();
        return;
    }
    checkCanceled(progress);
    progress.setActionText(std::wstring(L"Synthesize carpaint flakes ..."));

    std::vector<MeasurementPtr> list = measurements;
    // A single measurement is filtered like the one for the fit and gets the virtual flake sample,
    // both on a copy. Several measurements are passed on as they are.
    if (measurements.size() == 1) {
        auto copy = std::make_shared<m::Measurement>(*measurements.front());
        prepareMeasurement(*copy, parameters.sampleFilter);
        addVirtualFlakeSample(*copy, parameters.sampleFilter);
        list = {copy};
    }

    const FlakeParameterDefaults defaults;
    const std::int64_t patchSize = parameters.patchSize;
    FlakePatchSettings patchSettings;
    // Windows are one and a half patches wide and advance by half a patch, so neighbours overlap.
    // A patch size of 16 gives a window of 24 and a step of 8; the integer division rounds down
    // for odd sizes.
    patchSettings.window = patchSize + patchSize / 2;
    patchSettings.step = patchSize / 2;
    patchSettings.uniformityFactor = 100.0f;
    patchSettings.brightFraction = defaults.brightFraction;
    patchSettings.brightNeighbourLimit = defaults.brightNeighbourLimit * 4.0f;
    // Doubles the default window and rounds to the nearest integer, as adding 0.5 before floor
    // does for positive values.
    patchSettings.brightWindow = static_cast<int>(std::floor(static_cast<double>(defaults.brightWindow) * 2.0 + 0.5));
    patchSettings.minPatches = 30;

    CPA2FlakeTextureCreatorHistSimple::Settings settings(parameters.flakeAngularResolution);
    settings.overlap = parameters.patchSize / 2;
    settings.border = parameters.halfPatchSize;
    settings.candidateCount = 1;
    CPA2FlakeTextureCreatorHistSimple creator(settings);
    creator.debugOutput.set(!parameters.debugDir.empty(), parameters.debugDir);

    // The one scale parameter acts on the image in mode 0 and on the resolution in mode 1. In
    // other modes both factors stay 1 and the scale has no effect.
    float imageScale = 1.0f, resolutionFactor = 1.0f;
    if (parameters.flakeScaleMode == 0)
        imageScale = parameters.flakeScale;
    else if (parameters.flakeScaleMode == 1)
        resolutionFactor = parameters.flakeScale;

    cpa2::CarPaintData& data = encoder.carPaintData;
    createFlakeTextures(creator, data.coating, data, adaptor, parameters.flakeTextureSize,
                        {parameters.numThetaF, parameters.numThetaI}, list, colorTarget, patchSettings, imageScale,
                        resolutionFactor, progress.getListener());
}

// Overrides the caller's choices with fixed values: one lobe, fitNorm 0, no tilt and the optional
// sample filters below off. halfPatchSize follows from patchSize, so a value set by the caller is
// lost. The argument itself is not changed.
CarPaintEncoder::Parameters effectiveParameters(const CarPaintEncoder::Parameters& parameters) {
    CarPaintEncoder::Parameters p = parameters;
    p.numLobes = 1;
    p.fitNorm = 0;
    p.halfPatchSize = p.patchSize / 2;
    SampleFilter& f = p.sampleFilter;
    f.keepR15ForColorTable = false;
    f.removeHighlightSamples = false;
    f.reduceNearHighlightReliability = false;
    f.fitNormalTilt = false;
    f.boostR45as45 = false;
    f.excludeR15as80FromColorTable = false;
    f.useVirtualFlakeSample = false;
    return p;
}

// Derives the number of flake angle steps from an angular resolution in degrees. Without
// refraction the step is made 1.5 times coarser.
std::pair<std::uint64_t, std::uint64_t> computeFlakeThetaResolution(float angularResolution, float thetaICompression,
                                                                    bool nonRefractiveCoating, float ior) {
    // A NaN passes the clamps below and would reach the float-to-integer conversions, which are
    // undefined for it: the encoder's defaults stand in.
    const CarPaintEncoder::Parameters defaults;
    if (std::isnan(angularResolution)) angularResolution = defaults.flakeAngularResolution;
    if (std::isnan(thetaICompression))
        thetaICompression = static_cast<float>(defaults.numThetaI) / static_cast<float>(defaults.numThetaF);
    const float factor = (nonRefractiveCoating || ior == 1.0f) ? 1.5f : 1.0f;
    // The bounds of 2° and 90° keep the count for θF between 90 and 2.
    const float step = std::clamp(factor * angularResolution, 2.0f, 90.0f);
    // One slice covers half a step. A resolution of 5° under a refractive coat gives 90 / 2.5 = 36
    // slices for θF, and a compression of 0.5 gives 18 for θI. Without refraction the step is 7.5°
    // and the counts are 24 and 12. Fractions are cut off, and θI never gets more slices than θF
    // because the compression is held at 1 or less.
    const auto numThetaF = static_cast<std::uint64_t>(90.0f / (step * 0.5f));
    const auto numThetaI =
        static_cast<std::uint64_t>(static_cast<float>(numThetaF) * std::clamp(thetaICompression, 0.1f, 1.0f));
    return {numThetaF, numThetaI};
}

}  // namespace KORVELT::fitting::carpaint::v2

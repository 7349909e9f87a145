// The fixed stage chain of the measurement fits and its energy-conservation pass.
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <Eigen/Core>
#include <boost/smart_ptr/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/compute_fitting_error_step.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/dump_steps.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/linear_colour_terms.h"
#include "processing/fitting/brdffitting/linear_model_color_fitting_step.h"
#include "processing/fitting/brdffitting/multi_try_step.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/utils/console_output.h"
#include "processing/utils/logging.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::brdffitting {

namespace {

using MinimizerPtr = boost::shared_ptr<minimizer::NonlinearMinimizer<float>>;

// The lobe fits start the specular amount at no more than the middle of its range. The stage
// before hands on an amount clamped to its bound (the lobe fit with F0 held too low, the F0
// sampling's grid ending at 0.19): from there the fit follows the valley in which the amount
// trades with F0 back onto the bound and stops, far from the minimum inside (under the delta-E
// metric a metal ended at amount 1, F0 0.42 for 0.7 and 0.6, even from an amount just inside).
constexpr float kSpecularStartLimit = 0.5f;


// The lobe fit with the rotation free, from the fit without it and from a few other rotations:
// the rotation an anisotropic lobe's readings show. Every try is kept only where it lowers the
// cost, so the fit without rotation stands where the readings do not tell the rotation.
FittingStepPtr rotationFit(const FittingStepPtr& lobeStep, const brdf::LambertBasedBrdfModel<float>* model) {
    const auto tries = boost::make_shared<MultiTryStep>(
        model, MultiTryStep::Rotation,
        std::vector<float>{0.25f * static_cast<float>(M_PI), 0.5f * static_cast<float>(M_PI),
                           0.75f * static_cast<float>(M_PI)});
    tries->setOwnStartFirst(true);
    tries->addStep(lobeStep);
    return tries;
}

// The channels of a record's colours: every channel of the multi-channel samples, or the one of
// the single-channel ones.
std::size_t colourChannelsOf(const BrdfInputSamples& samples) {
    return samples.getNumSamples() > 0 ? samples.getNumChannels() : 1;
}

}  // namespace

bool fewReadings(const brdf::LambertBasedBrdfModel<float>& model, const BrdfInputSamples& samples) {
    constexpr std::size_t kManyValuesPerParameter = 10;
    const bool multi = samples.getNumSamples() > 0;
    const std::size_t channels = colourChannelsOf(samples);
    const std::size_t values = (multi ? samples.getNumSamples() : samples.getNumSingleChannelSamples()) * channels;
    const std::size_t parameters = 2 * channels + static_cast<std::size_t>(std::max(model.getNumSpecularLobeParameters(), 0)) +
                                   static_cast<std::size_t>(std::max(model.getNumFresnelParameters(), 0)) +
                                   (model.isAnisotropic() ? 1 : 0);
    return values <= kManyValuesPerParameter * parameters;
}

ChainRecord ChainRecord::of(const brdf::LambertBasedBrdfModel<float>& model, const data::FittingData& data,
                            std::size_t channels) {
    ChainRecord r;
    r.diffuse.assign(data.diffuseColor, data.diffuseColor + channels);
    r.specular.assign(data.specularColor, data.specularColor + channels);
    const int lobes = std::max(model.getNumSpecularLobeParameters(), 0);
    if (data.specularLobeParameters != nullptr)
        r.lobe.assign(data.specularLobeParameters, data.specularLobeParameters + lobes);
    const int fresnels = std::max(model.getNumFresnelParameters(), 0);
    if (data.fresnelParameters != nullptr) r.fresnel.assign(data.fresnelParameters, data.fresnelParameters + fresnels);
    std::copy(data.normal, data.normal + 3, r.normal.begin());
    r.rotation = data.rotation;
    return r;
}

ChainRecordStep::ChainRecordStep(const brdf::LambertBasedBrdfModel<float>* model,
                                 std::shared_ptr<ChainRecords> records, bool first)
    : model(model), records(std::move(records)), first(first) {}

void ChainRecordStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    if (first) records->records.clear();
    if (!records->on || data.diffuseColor == nullptr || data.specularColor == nullptr) return;
    records->records.push_back(ChainRecord::of(*model, data, colourChannelsOf(samples)));
}

namespace {

// The last refinement's end, refined again from other starts: an end is taken where it lowers the
// cost by more than float rounding (a share of the cost, or a relative RMS of 3e-6 against
// rendering nothing where the readings are rendered exactly, where another material renders them
// alike and rounding must not pick it). Every start keeps the energy rule of the last refinement:
// with the energy pass never above the limit where the end it replaces lies within it; without
// it, above the limit only where the readings ask for that (the refinement takes an end within
// the limit where one renders them as well, on noisy readings within what their noise explains),
// as for the last refinement's own end, so that the fit's end does not hang on which start first
// went above the limit.
class LowestEnd {
public:
    LowestEnd(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
              const BrdfInputSamples& samples, data::FittingData& data, const LuminanceRow& row,
              const JointRefinementOptions& options)
        : model(model), metric(metric), samples(samples), data(data), row(row), options(options),
          channels(colourChannelsOf(samples)) {
        refuseAbove = options.conserveEnergy && !aboveTheLimit(data);
        best = jointRefinementCost(model, metric, samples, data);
        std::vector<float> zeros(channels, 0.0f);
        data::FittingData nothing = data;
        nothing.diffuseColor = nothing.specularColor = zeros.data();
        size = jointRefinementCost(model, metric, samples, nothing);
    }

    // The end's relative RMS against rendering nothing is at most `share`.
    bool rendersWithin(double share) const { return best <= share * share * size; }
    ChainRecord current() const { return ChainRecord::of(model, data, channels); }

    // The refinement from r, taken where it ends lower (above; true).
    bool refineFrom(ChainRecord r) {
        const double before = best;
        refineInPlace(r);
        return best < before;
    }

    // The same, r receiving the refinement's end; the cost of that end.
    double refineInPlace(ChainRecord& r) {
        data::FittingData start = data;
        const double cost = refined(r, start);
        const double rounding = 9e-12 * size;
        std::copy(start.normal, start.normal + 3, r.normal.begin());
        r.rotation = start.rotation;
        if (!(cost < best - std::max(1e-5 * best, rounding)) || (refuseAbove && aboveTheLimit(start))) return cost;
        best = cost;
        std::copy(r.diffuse.begin(), r.diffuse.end(), data.diffuseColor);
        std::copy(r.specular.begin(), r.specular.end(), data.specularColor);
        if (data.specularLobeParameters != nullptr) std::copy(r.lobe.begin(), r.lobe.end(), data.specularLobeParameters);
        if (data.fresnelParameters != nullptr) std::copy(r.fresnel.begin(), r.fresnel.end(), data.fresnelParameters);
        std::copy(start.normal, start.normal + 3, data.normal);
        data.rotation = start.rotation;
        return cost;
    }

    // The cost of the lowest end so far.
    double cost() const { return best; }

private:
    // Refines `start`, the record with r's values, in place in r; the cost of its end.
    double refined(ChainRecord& r, data::FittingData& start) const {
        start.diffuseColor = r.diffuse.data();
        start.specularColor = r.specular.data();
        start.specularLobeParameters = r.lobe.empty() ? nullptr : r.lobe.data();
        start.fresnelParameters = r.fresnel.empty() ? nullptr : r.fresnel.data();
        std::copy(r.normal.begin(), r.normal.end(), start.normal);
        start.rotation = r.rotation;
        refineJointly(model, metric, row, samples, start, options);
        return jointRefinementCost(model, metric, samples, start);
    }

    bool aboveTheLimit(const data::FittingData& r) const {
        return aboveTheEnergyLimit(model, r.diffuseColor, r.specularColor,
                                   r.fresnelParameters ? r.fresnelParameters[0] : 1.0f, channels);
    }

    const brdf::LambertBasedBrdfModel<float>& model;
    const metrics::FitMetric<float>& metric;
    const BrdfInputSamples& samples;
    data::FittingData& data;
    const LuminanceRow& row;
    const JointRefinementOptions& options;
    std::size_t channels;
    bool refuseAbove = false;
    double best = 0.0, size = 0.0;
};

// Where the last refinement ends with its lobe near a bound of the gloss range (within this share
// of it) or without specular, an end the lobe stages may have led into a false basin (a dark
// sharp GGX height-correlated plastic on six readings ended at the sharp end, its specular four
// times too bright, 1.2e-3 off them), it runs again from lobes spread over that range; the
// lowest end is kept.
constexpr float kNearTheGlossBound = 0.03f;

// Nor does an end render its readings exactly that renders a reading's channel farther than this
// share of its value (of a thousandth of the brightest value, where the channel is darker): one
// bright highlight reading makes the relative RMS small where the others are rendered far off (a
// sharp Cook-Torrance metal on the ZR5F's twelve noisy readings ended at 7.8 x the lowest cost,
// its specular amount 9.7 for 1.16 at F0 0.09, and went without the other starts).
constexpr double kEveryReadingRendered = 1e-3;

// Whether the record renders every channel of every reading within `share` (above).
bool rendersEveryReadingWithin(const brdf::LambertBasedBrdfModel<float>& model, const BrdfInputSamples& samples,
                               const data::FittingData& data, double share) {
    const bool multi = samples.getNumSamples() > 0;
    const BrdfSampleRecord* head = multi ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
    const std::size_t count = multi ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
    const std::size_t channels = colourChannelsOf(samples);
    float brightest = 0.0f;
    const BrdfSampleRecord* record = head;
    for (std::size_t j = 0; j < count; ++j, record = record->next)
        for (std::size_t c = 0; c < channels; ++c) brightest = std::max(brightest, std::abs(record->channels()[c].value));
    std::vector<float> value(channels), sum(channels);
    record = head;
    for (std::size_t j = 0; j < count; ++j, record = record->next) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t l = 0; l < record->lightCount; ++l) {
            model.evaluateBrdf(value.data(), channels, data.normal, data.rotation, data.diffuseColor, data.specularColor,
                               data.specularLobeParameters, data.fresnelParameters, lights[l].direction,
                               record->viewDirection, 1.0f, data.sheenColor, data.sheenLobeParameters);
            for (std::size_t c = 0; c < channels; ++c) sum[c] += value[c] * lights[l].weight;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            const double v = record->channels()[c].value;
            if (!(std::abs(sum[c] - v) <= share * std::max(std::abs(v), 1e-3 * brightest))) return false;
        }
    }
    return true;
}

bool lobeNearAGlossBound(const brdf::LambertBasedBrdfModel<float>& model, const data::FittingData& data,
                         std::size_t channels) {
    const int lobes = model.getNumSpecularLobeParameters();
    bool suspect = std::all_of(data.specularColor, data.specularColor + channels, [](float v) { return v <= 0.0f; });
    const int widths = model.isAnisotropic() ? std::min(lobes, 2) : 1;
    // The whole gloss range, for either width: the bounds' index names a set of bounds, not a width
    // (the GGX and Ward models' set 1 spans roughness 0.095 to 0.35 only, so that a second width
    // anywhere from 0.34 up or 0.1 down counted as on a bound).
    const float lo = model.getGlossLowerBound(0), hi = model.getGlossUpperBound(0);
    for (int k = 0; k < widths; ++k) {
        const float g = model.glossFromLobeParameter(data.specularLobeParameters[k], k);
        suspect = suspect || g <= lo + kNearTheGlossBound * (hi - lo) || g >= hi - kNearTheGlossBound * (hi - lo);
    }
    return suspect;
}

// Whether a colour value of the record lies at 0, within rounding of the kink of its packing.
bool aColourAtZero(const data::FittingData& data, std::size_t channels) {
    constexpr float kAtZero = 1e-4f;
    const auto atZero = [](float v) { return v <= kAtZero; };
    return std::any_of(data.diffuseColor, data.diffuseColor + channels, atZero) ||
           std::any_of(data.specularColor, data.specularColor + channels, atZero);
}

// The end's lobe spread over the gloss range, each from the current end's colours.
void refineFromSpreadLobes(const brdf::LambertBasedBrdfModel<float>& model, LowestEnd& lowest) {
    const int lobes = model.getNumSpecularLobeParameters();
    const int widths = model.isAnisotropic() ? std::min(lobes, 2) : 1;
    for (const float share : {0.15f, 0.5f, 0.85f}) {
        ChainRecord start = lowest.current();
        for (int k = 0; k < widths; ++k) {
            const float lo = model.getGlossLowerBound(k), hi = model.getGlossUpperBound(k);
            start.lobe[static_cast<std::size_t>(k)] = model.lobeParameterFromGloss(lo + share * (hi - lo), k);
        }
        // Without specular the lobe does not move the cost: the start takes the amount back.
        for (float& v : start.specular) v = std::max(v, 0.1f);
        lowest.refineFrom(std::move(start));
    }
}

// The end with F0 on the far side of its range, a metal's for a dielectric's or the reverse, the
// specular amount scaled to keep the reflectance at normal incidence. From an F0 between the two,
// more than twice a dielectric's, the dielectric's runs too: without the energy pass the readings
// may ask for an amount above the limit there (a GGX height-correlated metal on the ZR94's five
// noisy readings ended at F0 0.23 where F0 0.028 with the amount 8 to 21 lies a third lower).
void refineFromTheFarF0(const brdf::LambertBasedBrdfModel<float>& model, LowestEnd& lowest) {
    constexpr float kMetal = 0.9f, kDielectric = 0.04f;
    const ChainRecord end = lowest.current();
    if (end.fresnel.empty()) return;
    const float f0 = end.fresnel[0];
    for (const float far : {kMetal, kDielectric}) {
        if (far == kMetal ? !(f0 < 0.5f) : !(f0 >= 0.5f || f0 > 2.0f * kDielectric)) continue;
        ChainRecord start = end;
        start.fresnel[0] = far;
        if (const float scale = specularScaleAlongTheF0Valley(model, end.fresnel.data(), start.fresnel.data());
            f0 > 0.0f && std::isfinite(scale))
            for (float& v : start.specular) v *= scale;
        lowest.refineFrom(std::move(start));
    }
}

// A sampling of the lobe (both widths and the rotation of an anisotropic one) and F0 over their
// ranges on every channel of the readings, each cell's colours solved for it in the box of the
// energy pass, the lowest cell a start. The stages fit the lobe on luminance with F0 held and F0
// with the lobe held, so on few noisy readings they settle in one of the shallow basins F0 and
// the widths leave, which the refinement from the stages' records does not leave: F0 far along
// the valley where it trades with the specular amount (a GGX metal on three readings at F0 0.98
// where its basin lies at 0.69, 1.58 x the lowest cost), a sharp lobe lost to the diffuse term (a
// Ward plastic's highlight between the ZR5F's readings), an anisotropic width on its rough bound.
class LobeAndF0Sampling {
public:
    LobeAndF0Sampling(const brdf::LambertBasedBrdfModel<float>& model, const BrdfInputSamples& samples)
        : model(model) {
        const bool multi = samples.getNumSamples() > 0;
        head = multi ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
        count = multi ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
        channels = colourChannelsOf(samples);
    }

    // Whether every reading renders d A + s B per channel, A and B of the lobe and F0 alone.
    bool applies() const {
        return count > 0 && (!model.hasFresnel() || !(model.isEnergyPreserving() || model.hasColoredFresnel()));
    }

    // The lowest cell, from `around` (its normal, and where the model has none its rotation and
    // F0, kept).
    ChainRecord lowestCell(const ChainRecord& around) {
        const bool anisotropic = model.isAnisotropic() && model.getNumSpecularLobeParameters() >= 2;
        const std::vector<float> shares =
            anisotropic ? std::vector<float>(std::begin(kAnisotropicShares), std::end(kAnisotropicShares))
                        : std::vector<float>(std::begin(kShares), std::end(kShares));
        const std::vector<float> rotations = anisotropic ? std::vector<float>(std::begin(kRotations), std::end(kRotations))
                                                         : std::vector<float>{around.rotation};
        const std::vector<float> f0s = around.fresnel.empty() ? std::vector<float>{0.0f}
                                                              : std::vector<float>(std::begin(kF0s), std::end(kF0s));
        // Both widths of an anisotropic lobe run over the shares, one of an isotropic one.
        const std::size_t lobes = anisotropic ? shares.size() * shares.size() : shares.size();
        ChainRecord best = around, cell = around;
        double lowest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < lobes; ++i) {
            for (int k = 0; k < (anisotropic ? 2 : 1); ++k) {
                const float lo = model.getGlossLowerBound(k), hi = model.getGlossUpperBound(k);
                const float share = shares[k == 0 ? i % shares.size() : i / shares.size()];
                cell.lobe[static_cast<std::size_t>(k)] = model.lobeParameterFromGloss(lo + share * (hi - lo), k);
            }
            for (const float rotation : rotations) {
                cell.rotation = rotation;
                keepTheLowestOverF0(cell, f0s, lowest, best);
            }
        }
        return best;
    }

    // The lowest cell around an anisotropic end: each width as it is or 2, 4 or 10 times sharper
    // (within the gloss range), the rotation turned by up to 0.3 rad, F0 over the sampling's
    // values. On few noisy readings the lowest basins lie there, a width much sharper, the rotation
    // turned a little and F0 near its low end with the specular amount at its limit, between the
    // cells of the sampling over the whole range (five readings of a GGX plastic ended at F0 0.22,
    // widths 0.6 and 0.051, where F0 0.015, widths 0.6 and 0.003 and the rotation 0.23 rad away
    // lie 4.6 % lower).
    // Beside the lowest cell, the lowest at F0's lowest value: the cells nearest the end's own
    // basin render the readings best as they stand, while the refinement from F0's low end may
    // reach a lower basin (five noisy readings of an anisotropic GGX metal: from the lowest cell,
    // F0 0.65 and the widths as they were, the refinement went back to the end's basin; from F0
    // 0.02 and the first width 4 times sharper, to widths 0.003 and 0.18, 1.3 % lower).
    struct CellsAround {
        ChainRecord lowest, lowestAtTheLowestF0;
    };
    CellsAround lowestCellsAround(const ChainRecord& end) {
        float sharpest[2], roughest[2];
        for (int k = 0; k < 2; ++k) {
            sharpest[k] = model.lobeParameterFromGloss(model.getGlossUpperBound(0), k);
            roughest[k] = model.lobeParameterFromGloss(model.getGlossLowerBound(0), k);
        }
        // A width sharper by a factor: a roughness divided by it, a sharpness multiplied.
        const auto sharper = [&](int k, float factor) {
            const float v = end.lobe[static_cast<std::size_t>(k)];
            const bool roughness = sharpest[k] < roughest[k];
            return roughness ? std::max(v / factor, sharpest[k]) : std::min(v * factor, sharpest[k]);
        };
        const std::vector<float> f0s = end.fresnel.empty() ? std::vector<float>{0.0f}
                                                           : std::vector<float>(std::begin(kF0s), std::end(kF0s));
        CellsAround best{end, end};
        ChainRecord cell = end;
        double lowest = std::numeric_limits<double>::infinity(), lowestAtTheLowestF0 = lowest;
        const std::vector<float> lowestF0(f0s.begin(), f0s.begin() + 1), otherF0s(f0s.begin() + 1, f0s.end());
        for (const float first : kSharper)
            for (const float second : kSharper)
                for (const float turn : kTurns) {
                    cell.lobe[0] = sharper(0, first);
                    cell.lobe[1] = sharper(1, second);
                    cell.rotation = end.rotation + turn;
                    keepTheLowestOverF0(cell, lowestF0, lowestAtTheLowestF0, best.lowestAtTheLowestF0);
                    if (lowestAtTheLowestF0 < lowest) {
                        lowest = lowestAtTheLowestF0;
                        best.lowest = best.lowestAtTheLowestF0;
                    }
                    keepTheLowestOverF0(cell, otherF0s, lowest, best.lowest);
                }
        return best;
    }

    // The end with F0 moved a little along the valley where it trades with the specular amount,
    // each point's colours solved, where one renders the readings better than the end's own F0
    // with its colours solved; none where none does. The refinement stops in that valley short of
    // its lowest point, where the readings hardly tell F0 (a GGX height-correlated metal on the
    // Jyxol2 Alpha's noisy readings ended at F0 0.48 where 0.45 lies 3 % lower).
    std::optional<ChainRecord> lowerAlongTheValley(const ChainRecord& end) {
        if (end.fresnel.empty()) return std::nullopt;
        ChainRecord cell = end;
        double lowest = solveColours(cell);
        std::optional<ChainRecord> out;
        for (const float step : {0.7f, 0.85f, 0.93f, 1.07f, 1.15f, 1.3f}) {
            cell = end;
            cell.fresnel[0] = std::clamp(end.fresnel[0] * step, 0.02f, 0.99f);
            const double cost = solveColours(cell);
            if (cost < lowest) {
                lowest = cost;
                out = cell;
            }
        }
        return out;
    }

private:
    static constexpr float kShares[] = {0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f, 0.95f};
    static constexpr float kAnisotropicShares[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    static constexpr float kRotations[] = {0.0f, 0.25f * static_cast<float>(M_PI), 0.5f * static_cast<float>(M_PI),
                                           0.75f * static_cast<float>(M_PI)};
    static constexpr float kF0s[] = {0.02f, 0.05f, 0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.95f};
    static constexpr float kSharper[] = {1.0f, 2.0f, 4.0f, 10.0f};
    static constexpr float kTurns[] = {0.0f, -0.15f, 0.15f, -0.3f, 0.3f};

    // The cell at each of the F0 values (one, unused, where the model has no F0), its colours
    // solved; the lowest so far kept in `best`.
    void keepTheLowestOverF0(ChainRecord& cell, const std::vector<float>& f0s, double& lowest, ChainRecord& best) {
        for (const float f0 : f0s) {
            if (!cell.fresnel.empty()) cell.fresnel[0] = f0;
            const double cost = solveColours(cell);
            if (cost < lowest) {
                lowest = cost;
                best = cell;
            }
        }
    }

    // The colours of r that render the readings best for its lobe and F0, each channel's diffuse
    // value in [0, 1] and its specular one in [0, the energy pass's limit]; the sum of squares left.
    double solveColours(ChainRecord& r) {
        const float* f = r.fresnel.empty() ? nullptr : r.fresnel.data();
        linearColourTerms(model, head, count, r.normal.data(), r.rotation, r.lobe.data(), f, terms);
        const double ceiling = model.hasNormalizedFresnel() && f != nullptr ? f[0] : 1.0;
        double total = 0.0;
        for (std::size_t c = 0; c < channels; ++c) {
            const ColourSums s = colourSumsOf(terms, head, count, c);
            const auto cost = [&](double d, double sp) { return s.costLessTheReadings(d, sp) + s.yy; };
            // The free minimum where it lies in the box, else the lowest on its edges.
            double bestD = 0.0, bestS = 0.0, best = cost(0.0, 0.0);
            const auto take = [&](double d, double sp) {
                d = std::clamp(std::isfinite(d) ? d : 0.0, 0.0, 1.0);
                sp = std::clamp(std::isfinite(sp) ? sp : 0.0, 0.0, ceiling);
                const double v = cost(d, sp);
                if (v < best) best = v, bestD = d, bestS = sp;
            };
            if (double d = 0.0, sp = 0.0; s.freeMinimum(d, sp)) take(d, sp);
            for (const double d : {0.0, 1.0}) take(d, s.bb > 0.0 ? (s.by - d * s.ab) / s.bb : 0.0);
            for (const double sp : {0.0, ceiling}) take(s.aa > 0.0 ? (s.ay - sp * s.ab) / s.aa : 0.0, sp);
            r.diffuse[c] = static_cast<float>(bestD);
            r.specular[c] = static_cast<float>(bestS);
            total += best;
        }
        return total;
    }

    const brdf::LambertBasedBrdfModel<float>& model;
    const BrdfSampleRecord* head = nullptr;
    std::size_t count = 0, channels = 0;
    std::vector<float> terms;
};

// The last refinement, then the same refinement from other starts where its end is suspect, the
// lowest end kept. Where the end does not render the readings exactly, the stages' path may have
// led it into a shallow basin that the refinement, a local descent, does not leave: on three noisy
// readings of a dark GGX metal the lobe stage, on luminance with F0 held, fits the noise with the
// diffuse near 0, and the refinement from there ended 3.3 x above where it ends from the truth.
// There it runs again from spread lobes, from F0 on the far sides of its range, from the lowest
// cell of a sampling of the lobe and F0 (of an anisotropic lobe, also of one around the end), from
// F0 a little along its valley and from each record the stages left.
class RefinementFromOtherStarts : public JointRefinementStep {
public:
    RefinementFromOtherStarts(const brdf::LambertBasedBrdfModel<float>* model, const metrics::FitMetric<float>* metric,
                              const LuminanceRow& luminance, const JointRefinementOptions& options,
                              std::shared_ptr<const ChainRecords> records)
        : JointRefinementStep(model, metric, luminance, options), model(model), metric(metric), luminance(luminance),
          records(std::move(records)) {}

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override {
        JointRefinementStep::execInternal(samples, data);
        if (model->getNumSpecularLobeParameters() <= 0 || data.specularLobeParameters == nullptr ||
            data.specularColor == nullptr)
            return;
        const bool nearABound = lobeNearAGlossBound(*model, data, colourChannelsOf(samples));
        const bool otherStarts = records->on && fewReadings(*model, samples);
        // An isotropic end with a colour at 0, where the other starts are on (the driver's chains
        // take their part themselves): the refinement stopped on the kink of that colour's packing
        // (below), on many readings too, where no other start runs.
        const bool colourAtZero =
            records->on && !model->isAnisotropic() && aColourAtZero(data, colourChannelsOf(samples));
        if (!nearABound && !otherStarts && !colourAtZero) return;
        // An isotropic lobe that a start's run leaves on a bound of the gloss range starts once
        // more inside it: from a spread lobe the run overshoots a broad lobe onto the bound and
        // stays where the packing's slope vanishes (a broad normalised Blinn-Phong lobe on three
        // noise-free readings: from the spread lobe on the bound, from 10 % inside at the truth,
        // where no other start came). An anisotropic lobe's width stays where its readings leave
        // it, often on a bound: moved inside there, the runs ended in other, higher basins. Only
        // where the other starts run: in the driver's chains a lobe moved inside changed which
        // chain its comparison kept (a noisy Blinn-Phong on three readings ended 3 % higher).
        // Every start's run ends with a descent in the values where one lies on a bound (below).
        JointRefinementOptions options = getOptions();
        options.restartLobesInside = otherStarts && !model->isAnisotropic();
        options.descendInValues = otherStarts;
        options.widenTheSpecularBox = false;
        LowestEnd lowest(*model, *metric, samples, data, luminance, options);
        const bool exact = lowest.rendersWithin(kRenderedExactly) &&
                           (!otherStarts || rendersEveryReadingWithin(*model, samples, data, kEveryReadingRendered));
        if (nearABound) refineFromSpreadLobes(*model, lowest);
        if (exact || !otherStarts) {
            // A colour at 0 sits on the kink of its packing's reflection, where the refinement's
            // difference quotients see no slope: the end runs once more with the descent in the
            // values (240 noisy readings of a dark Cook-Torrance metal stopped with its diffuse Z
            // at 3e-7, 1.1 % above where the descent goes on).
            if (colourAtZero && !exact) {
                JointRefinementOptions descending = options;
                descending.descendInValues = true;
                LowestEnd again(*model, *metric, samples, data, luminance, descending);
                again.refineFrom(again.current());
            }
            return;
        }
        const ChainRecord own = lowest.current();  // the last refinement's end
        if (!nearABound) refineFromSpreadLobes(*model, lowest);
        refineFromTheFarF0(*model, lowest);
        if (LobeAndF0Sampling sampling(*model, samples); sampling.applies()) {
            lowest.refineFrom(sampling.lowestCell(lowest.current()));
            // An anisotropic end: from the lowest cells around it, again around each end they lower
            // (a few rounds at most), then along the F0 valley from the lowest end (the metal above:
            // from F0 0.02 and a width 4 times sharper to widths 0.003 and 0.18, then around that
            // end again, F0 stayed at 0.02 where the refinement from its bound 0.015 ends 2.3 %
            // lower). The walk goes from the last refinement's own end too, whose basin the other
            // starts may have left for a higher floor where the refinement stopped with F0 far up
            // its valley (six noisy readings of a dark anisotropic GGX metal: that end at F0 0.65,
            // widths 0.28 and 0.44, walks down to F0 0.30 and 2.70e-6, 9 % below the end the other
            // starts left at the sampling's F0 0.5). Each walk starts from its end refined again,
            // so that its first step is judged against an end that the descent in values ran on.
            const bool anisotropic = model->isAnisotropic() && model->getNumSpecularLobeParameters() >= 2;
            constexpr int kRounds = 3;
            for (int round = 0; anisotropic && round < kRounds; ++round) {
                const auto cells = sampling.lowestCellsAround(lowest.current());
                bool lower = lowest.refineFrom(cells.lowest);
                if (!(cells.lowestAtTheLowestF0 == cells.lowest))
                    lower = lowest.refineFrom(cells.lowestAtTheLowestF0) || lower;
                if (!lower) break;
            }
            if (anisotropic) {
                const auto refine = [&](ChainRecord& r) { return lowest.refineInPlace(r); };
                const auto walkFrom = [&](ChainRecord r) {
                    const double cost = refine(r);
                    walkTheF0Valley(*model, r, cost, refine);
                };
                walkFrom(lowest.current());
                if (!(own == lowest.current())) walkFrom(own);
            }
            if (auto along = sampling.lowerAlongTheValley(lowest.current())) lowest.refineFrom(*along);
        }
        const std::vector<ChainRecord>& kept = records->records;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // A stage that kept its start leaves the record before it.
            if (i > 0 && kept[i] == kept[i - 1]) continue;
            lowest.refineFrom(kept[i]);
        }
        // The other starts' refinements end with a descent in the values themselves where a value
        // lies on a bound: a colour at 0 sits on the kink of its packing's reflection, where
        // difference quotients see no slope, and ends with a specular channel at 0 stopped there
        // (three noisy readings of a dark normalised Blinn-Phong, 1.9 x the lowest cost). On an
        // anisotropic lobe's few noisy readings the diffuse term often ends with a channel at 0,
        // and runs from nearby starts stopped on that kink up to 3 % apart, so that which start
        // reached the lowest basin was chance. The lowest end, which the first refinement may have
        // left there, runs once more.
        if (options.descendInValues) lowest.refineFrom(lowest.current());
    }

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    const metrics::FitMetric<float>* metric;
    LuminanceRow luminance;
    std::shared_ptr<const ChainRecords> records;
};

}  // namespace

std::optional<ChainRecord> lowestCellAroundAnAnisotropicEnd(const brdf::LambertBasedBrdfModel<float>& model,
                                                          const BrdfInputSamples& samples, const ChainRecord& end) {
    LobeAndF0Sampling sampling(model, samples);
    if (!sampling.applies() || !model.isAnisotropic() || end.lobe.size() < 2) return std::nullopt;
    return sampling.lowestCellsAround(end).lowest;
}

void walkTheF0Valley(const brdf::LambertBasedBrdfModel<float>& model, const ChainRecord& end, double endCost,
                     const std::function<double(ChainRecord&)>& refine) {
    constexpr float kStep = 0.75f;
    constexpr int kSteps = 12;
    if (end.fresnel.empty() || !(end.fresnel[0] > 0.0f)) return;
    // Whether F0's packing holds the value.
    const auto holds = [&](float f0) {
        std::vector<float> value(end.fresnel.size(), f0), packed(value.size()), back(value.size());
        model.prepareFresnelParametersForBoundedOptimization(value.data(), packed.data());
        model.restoreFresnelParametersFromBoundedOptimization(packed.data(), back.data());
        return std::abs(back[0] - f0) <= 1e-5f * f0;
    };
    ChainRecord at = end;
    double last = endCost;
    for (int i = 0; i < kSteps; ++i) {
        ChainRecord next = at;
        // A step, or where it leaves the range, the bound (to float rounding).
        float inside = at.fresnel[0], outside = at.fresnel[0] * kStep;
        if (!holds(inside)) return;
        for (int k = 0; !holds(outside) && k < 20; ++k) {
            const float middle = 0.5f * (inside + outside);
            (holds(middle) ? inside : outside) = middle;
        }
        next.fresnel[0] = holds(outside) ? outside : inside;
        if (!(next.fresnel[0] < (1.0f - 1e-4f) * at.fresnel[0])) return;
        const float scale = specularScaleAlongTheF0Valley(model, at.fresnel.data(), next.fresnel.data());
        if (!std::isfinite(scale)) return;
        for (float& v : next.specular) v *= scale;
        const double cost = refine(next);
        if (!(cost < last)) return;
        last = cost;
        at = std::move(next);
    }
}

namespace {

LuminanceRow firstRow(const LuminanceMatrix& matrix) {
    if (matrix.rows() < 1) return LuminanceRow(0);
    return matrix.row(0);
}


// A saturated reading counts as rendered below its value only past this share of it: the
// fits that take it as a value end that close to it.
constexpr double kShortfallTolerance = 1e-5;

// sqrt(sum of squared differences / sum of squared values) of the model's rendering of the
// records against their values, over the channels of positive weight; a saturated reading
// (tuples, when given) counts by how far the rendering falls below it, whatever its weight.
template <typename Fitted>
double relativeRmsOf(const brdf::LambertBasedBrdfModel<float>& model, const BrdfSampleRecord* record,
                     std::uint64_t count, const Fitted& p, const BrdfInputTuples<float>* tuples,
                     SaturatedReadings* saturated) {
    double difference = 0.0, norm = 0.0;
    std::vector<float> sum, value;
    for (std::uint64_t i = 0; i < count && record != nullptr; ++i, record = record->next) {
        const std::size_t n = record->channelCount;
        sum.assign(n, 0.0f);
        value.assign(n, 0.0f);
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t l = 0; l < record->lightCount; ++l) {
            model.evaluateBrdf(value.data(), static_cast<int>(n), p.normal, p.rotation, p.diffuse, p.specular, p.lobe,
                               p.fresnel, lights[l].direction, record->viewDirection, 1.0f, p.sheen, p.sheenLobe);
            for (std::size_t c = 0; c < n; ++c) sum[c] += value[c] * lights[l].weight;
        }
        const BrdfChannelSample* channels = record->channels();
        const bool bound = tuples != nullptr && tuples->isSaturated(*record);
        double shortfall = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            if (!bound && !(channels[c].weight > 0.0f)) continue;
            double d = static_cast<double>(sum[c]) - channels[c].value;
            if (bound) {
                d = std::min(d, 0.0);
                if (channels[c].value > 0.0f) shortfall = std::max(shortfall, -d / channels[c].value);
            }
            difference += d * d;
            norm += static_cast<double>(channels[c].value) * channels[c].value;
        }
        if (!bound || saturated == nullptr) continue;
        ++saturated->count;
        if (shortfall > kShortfallTolerance) saturated->renderedBelow.push_back(static_cast<std::size_t>(i));
        saturated->largestShortfall = std::max(saturated->largestShortfall, shortfall);
    }
    // A rendering that is not a number renders nothing it was fitted to.
    if (!std::isfinite(difference)) return std::numeric_limits<double>::infinity();
    return norm > 0.0 ? std::sqrt(difference / norm) : 0.0;
}

}  // namespace

void warnOfAFarFit(double relativeRms, float bound) {
    if (!(relativeRms > static_cast<double>(bound))) return;
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
        << utils::decodeString((utils::ClassicFormat("WARNING: the BRDF fit renders its samples with a relative RMS "
                                                     "of %.2f %% (more than %.2f %%)") %
                                (100.0 * relativeRms) % (100.0 * static_cast<double>(bound)))
                                   .str(),
                               utils::TextEncoding::Utf8);
}

bool aboveTheEnergyLimit(const brdf::LambertBasedBrdfModel<float>& model, const float* d, const float* s, float f0,
                         std::size_t channels) {
    std::vector<float> dl(d, d + channels), sl(s, s + channels);
    conserveMeasurementEnergy(model, dl.data(), sl.data(), f0, channels);
    for (std::size_t c = 0; c < channels; ++c)
        if (dl[c] < d[c] * (1.0f - 1e-5f) || sl[c] < s[c] * (1.0f - 1e-5f)) return true;
    return false;
}

EnergyLimitExcess energyLimitExcessOf(const brdf::LambertBasedBrdfModel<float>& model, const float* d,
                                      const float* s, float f0, std::size_t channels) {
    constexpr float kRounding = 1e-5f;
    EnergyLimitExcess e;
    e.normalized = model.hasNormalizedFresnel();
    const float bound = e.normalized ? f0 : 1.0f;
    const float f = e.normalized ? 1.0f : f0;
    for (std::size_t c = 0; c < channels; ++c) {
        const float over = s[c] / bound, reflected = d[c] + f * s[c];
        e.specular = std::max(e.specular, over);
        e.reflected = std::max(e.reflected, reflected);
        e.exceeded += (over > 1.0f + kRounding ? 1 : 0) + (reflected > 1.0f + kRounding ? 1 : 0);
    }
    return e;
}

void EnergyLimitExcess::add(const EnergyLimitExcess& other) {
    specular = std::max(specular, other.specular);
    reflected = std::max(reflected, other.reflected);
    exceeded += other.exceeded;
    normalized = normalized || other.normalized;
}

std::string EnergyLimitExcess::text() const {
    return (utils::ClassicFormat("diffuse + %sspecular up to %.3g, specular amount up to %.3g x its bound") %
            (normalized ? "" : "F0 x ") % static_cast<double>(reflected) % static_cast<double>(specular))
        .str();
}

void warnOfAnEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model, const float* d, const float* s,
                              float f0, std::size_t channels) {
    if (!aboveTheEnergyLimit(model, d, s, f0, channels)) return;
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
        << utils::decodeString("WARNING: the BRDF fit ends above the energy limit, its " +
                                   energyLimitExcessOf(model, d, s, f0, channels).text(),
                               utils::TextEncoding::Utf8);
}

void SaturatedReadings::add(const SaturatedReadings& other) {
    const std::size_t offset = samples;
    count += other.count;
    for (const std::size_t i : other.renderedBelow) renderedBelow.push_back(offset + i);
    largestShortfall = std::max(largestShortfall, other.largestShortfall);
    threshold = other.threshold;
    samples += other.samples;
}

void warnOfSaturatedReadings(const SaturatedReadings& saturated) {
    if (saturated.count == 0) return;
    std::string text = (utils::ClassicFormat("WARNING: %u of the BRDF fit's %u samples lie above the saturation "
                                             "threshold of %g and were fitted as lower bounds; ") %
                        saturated.count % saturated.samples % saturated.threshold)
                           .str();
    if (saturated.renderedBelow.empty())
        text += "the fit renders every one of them at or above its value";
    else
        text += (utils::ClassicFormat("the fit renders %u of them below their values, by up to %.2f %%") %
                 saturated.renderedBelow.size() % (100.0 * saturated.largestShortfall))
                    .str();
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << utils::decodeString(text, utils::TextEncoding::Utf8);
}

template <typename Norm>
SimpleSingleBrdfFitter<Norm>::SimpleSingleBrdfFitter(const Metric* metric, const Model* model,
                                                     const LuminanceMatrix& luminance, std::int32_t maxIterations,
                                                     float tolerance, std::uint32_t flags)
    : BrdfFitter(metric, model, (flags & SimpleFitFlags::DumpSteps) != 0),
      dumpSteps((flags & SimpleFitFlags::DumpSteps) != 0) {
    constexpr int norm = minimizer::detail::NormNumber<Norm>::value;
    const bool colorOnly = (flags & SimpleFitFlags::ColorOnly) != 0;
    const bool fresnelAllowed = model->hasFresnel() && model->getNumFresnelParameters() > 0;
    const bool fitFresnelStage = fresnelAllowed && (flags & SimpleFitFlags::NoFresnel) == 0 && !colorOnly;
    const bool energyClamp = (flags & SimpleFitFlags::NoEnergyConservation) == 0;
    energyPass = energyClamp;
    const LuminanceRow row = firstRow(luminance);

    const auto errorStep = boost::make_shared<ComputeFittingErrorStep>(metric, model, row);
    errorStep->setClampedFactor(0.0);
    // With dumpSteps every stage ends with the shared error step and a labelled dump.
    const auto checkpoint = [&](const char* label) {
        if (!dumpSteps) return;
        addStep(errorStep, "");
        addStep(boost::make_shared<StreamDumpStep>(label, model), "");
    };
    checkpoint("init");

    // A lobe fit of the amounts and the lobe, with F0 too when asked, followed by the colour
    // adjustment: the lobe stage and the last joint stage.
    const auto lobeFitStep = [&](bool withFresnel, bool withRotation) {
        const auto cost = withRotation
                              ? boost::make_shared<SpecularLobeAndAnisotropyFitCostFunction>(model, metric,
                                                                                              withFresnel, false)
                              : boost::make_shared<SpecularLobeFitCostFunction>(model, metric, withFresnel, false);
        cost->setClampSpecular(energyClamp);
        cost->setSpecularStartLimit(kSpecularStartLimit);
        const MinimizerPtr lm(minimizer::createNonlinearMinimizer(norm, cost.get(), cost->getNumParameters(), 1,
                                                                  nullptr,
                                                                  minimizer::NonlinearMinimizerKind::Automatic));
        const auto step = boost::make_shared<NonlinearSpecularLobeFitStep>(
            cost, lm, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
            model->getNumSheenLobeParameters(), tolerance, maxIterations, false, false);
        step->setRestartInsideBounds(true);
        step->setKeepNearlyIsotropicWidths(true);
        return step;
    };
    const auto addLobeFit = [&](bool withFresnel, const char* label, const FittingStepPtr& anisotropicSampling) {
        const auto step = lobeFitStep(withFresnel, false);
        addStep(step, "");
        if (model->isAnisotropic()) addStep(rotationFit(lobeFitStep(withFresnel, true), model), "");
        // From the sampling's isotropic candidate the lobe fit of a sharp anisotropic highlight on
        // few readings (the ZR98's 19) can stay on the candidate with the specular amount near 0
        // or end on a nearly isotropic lobe. Where the readings leave the plane of incidence, so
        // that they determine the rotation, the lobe stage runs again from a sampling of both
        // widths and the rotation, kept where its cost ends clearly lower. In one plane a
        // rotated lobe renders the readings as the unrotated one does and nothing is tried.
        if (anisotropicSampling) {
            const auto again = boost::make_shared<AlternativeRouteStep>(
                model,
                [](const BrdfInputSamples& samples, const data::FittingData&) {
                    return UndeterminedTangents::of(samples).count == 0;
                });
            again->addStep(anisotropicSampling);
            again->addStep(lobeFitStep(withFresnel, false));
            again->addStep(rotationFit(lobeFitStep(withFresnel, true), model));
            addStep(again, "");
        }
        addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
        checkpoint(label);
        return step;
    };

    // The records the stages leave, starts of the last refinement beside the chain's end; only
    // where that refinement runs.
    const bool colorFitted = (flags & SimpleFitFlags::NoColorFit) == 0 && (flags & SimpleFitFlags::LinearModelColor) == 0;
    const bool refined = !colorOnly && colorFitted;
    const auto keepTheRecord = [&](bool first) {
        if (refined) addStep(boost::make_shared<ChainRecordStep>(model, records, first), "");
    };

    FittingStepPtr roughnessStage, lobeStage, fresnelStage, colorStage, anisotropicSampling;
    if (!colorOnly) {
        keepTheRecord(true);
        if ((flags & SimpleFitFlags::WithRoughnessSampling) != 0) {
            LinearCoefficientsFittingStep::Options options;
            options.sampleLobe = true;
            options.solveDiffuse = true;
            options.solveSpecular = true;
            options.nonNegative = true;
            roughnessStage = boost::make_shared<LinearCoefficientsFittingStep>(model, options);
            addStep(roughnessStage, "");
            if (model->isAnisotropic()) {
                options.sampleAnisotropy = options.sampleRotation = true;
                anisotropicSampling = boost::make_shared<LinearCoefficientsFittingStep>(model, options);
            }
        }
        lobeStage = addLobeFit(false, "lobe", anisotropicSampling);
        keepTheRecord(false);
    }

    if (fitFresnelStage) {
        LinearCoefficientsFittingStep::Options options;
        options.sampleFresnel = true;
        options.solveDiffuse = true;
        options.solveSpecular = true;
        options.nonNegative = true;
        addStep(boost::make_shared<LinearCoefficientsFittingStep>(model, options), "");
        addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
        checkpoint("f0sampling");
        const auto cost = boost::make_shared<FresnelFitCostFunction>(model, metric, 0u);
        cost->setClampSpecular(energyClamp);
        const MinimizerPtr lm(minimizer::createNonlinearMinimizer(norm, cost.get(), cost->getNumParameters(), 1,
                                                                  nullptr,
                                                                  minimizer::NonlinearMinimizerKind::Automatic));
        // F0 starts where the sampling left it; silent.
        fresnelStage = boost::make_shared<FresnelFittingStep>(cost, lm, tolerance, maxIterations, 0, 0);
        addStep(fresnelStage, "");
        checkpoint("f0fit");
        keepTheRecord(false);

        // The stages before fit the lobe with F0 held and F0 with the amounts held, once each:
        // F0 and the specular amount trade against each other, so that chain stops short of
        // the minimum (F0 near its sampling grid) even from the exact start. A last joint fit of
        // the amounts, the lobe and F0 reaches it.
        addLobeFit(true, "joint", nullptr);
        keepTheRecord(false);
    }

    if ((flags & SimpleFitFlags::NoColorFit) == 0) {
        if ((flags & SimpleFitFlags::LinearModelColor) != 0) {
            colorStage = boost::make_shared<LinearModelColorFittingStep>(model, row);
        } else {
            const bool nonlinear = (flags & SimpleFitFlags::NonlinearColor) != 0;
            ColorFittingOptions options;
            options.relativeTermThreshold = 0.005;
            options.viewAngleThreshold = 0.0;
            // The linear solve takes as few equations as it has colour values: three readings of
            // three channels give nine for six, which determine them (two per value left the
            // ZR91's Ward fit with the colours of the luminance fit, up to 6 % off its readings).
            options.minEquationsPerParameter = nonlinear ? 3 : 1;
            options.mode = nonlinear ? 2 : 1;
            options.whiteSpecular = 0;
            colorStage = boost::make_shared<ColorFittingStep>(metric, tolerance, model, row, options);
        }
        addStep(colorStage, "");
        checkpoint("color");
        if ((flags & SimpleFitFlags::AdjustColor) != 0) {
            addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
            checkpoint("adjust");
        }
    }

    if (energyClamp) {
        addStep(boost::make_shared<LambdaBasedFittingStep>(
                    [this](const BrdfInputSamples& samples, data::FittingData& data) { conserveEnergy(samples, data); }),
                "");
        checkpoint("enercon");
    }

    // The stages fit the lobe on luminance and the colours after it, each with the others held,
    // and stop short of the minimum where they trade against each other: a last joint fit of
    // every free parameter against every channel reaches it.
    if (refined) {
        JointRefinementOptions joint;
        joint.fitFresnel = fitFresnelStage;
        joint.conserveEnergy = energyClamp;
        joint.limitWhereFree = !energyClamp;
        joint.maxIterations = std::min<std::int32_t>(maxIterations, 200);
        addStep(boost::make_shared<RefinementFromOtherStarts>(model, metric, row, joint, records), "");
        checkpoint("refined");
    }
    addStep(errorStep, "");

    namedSteps["color fitting"] = colorStage;
    namedSteps["fresnel fitting"] = fresnelStage;
    namedSteps["roughness sampling"] = roughnessStage;
    namedSteps["specular lobe fitting"] = lobeStage;
}

template <typename Norm>
SimpleSingleBrdfFitter<Norm>::~SimpleSingleBrdfFitter() = default;

template <typename Norm>
void SimpleSingleBrdfFitter<Norm>::setOtherStarts(bool on) {
    records->on = on;
}

template <typename Norm>
float SimpleSingleBrdfFitter<Norm>::fit(const BrdfInputSamples& samples, float diffuseAmount, float specularAmount,
                                        float error, float diffuseFactor, float* normal, float* rotation,
                                        float* diffuseColor, float* specularColor, float* specularLobeParameters,
                                        float* fresnelParameters, float* lobePenaltyValues, float* auxiliaryValues,
                                        float* auxiliaryVector, float* auxiliaryScalar, const std::wstring& debugName,
                                        float sheenAmount, float* sheenColor, float* sheenLobeParameters) {
    const float result = BrdfFitter::fit(samples, diffuseAmount, specularAmount, error, diffuseFactor, normal,
                                         rotation, diffuseColor, specularColor, specularLobeParameters,
                                         fresnelParameters, lobePenaltyValues, auxiliaryValues, auxiliaryVector,
                                         auxiliaryScalar, debugName, sheenAmount, sheenColor, sheenLobeParameters);
    for (const auto& [name, step] : namedSteps) {
        if (step) statistics.getChild(name).collectFromStep(*step);
    }
    measureTheFit(samples, {normal, *rotation, diffuseColor, specularColor, specularLobeParameters, fresnelParameters,
                            sheenColor, sheenLobeParameters});
    // A reading that is not a number leads the steps to NaN values, and the error to 0.
    if (std::isinf(relativeRms)) throw std::runtime_error("the BRDF fit renders values that are not finite numbers");
    return result;
}

template <typename Norm>
void SimpleSingleBrdfFitter<Norm>::measureTheFit(const BrdfInputSamples& samples, const FittedParameters& fitted) {
    relativeRms = 0.0;
    saturated = {};
    if (fitted.diffuse == nullptr || fitted.specular == nullptr) return;
    const bool multi = samples.getNumSamples() > 0;
    const auto* tuples = dynamic_cast<const BrdfInputTuples<float>*>(&samples);
    saturated.samples = multi ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
    if (tuples != nullptr) saturated.threshold = tuples->getSaturationThreshold();
    relativeRms = relativeRmsOf(*model, multi ? samples.getMultiChannelHead() : samples.getSingleChannelHead(),
                                saturated.samples, fitted, tuples, &saturated);
    warnOfAFarFit(relativeRms, farFitBound);
    if (!energyPass && std::isfinite(farFitBound))
        warnOfAnEndAboveTheLimit(*model, fitted.diffuse, fitted.specular, fitted.fresnel ? fitted.fresnel[0] : 1.0f,
                                 energyChannelsOf(samples));
}

void conserveMeasurementEnergy(const brdf::LambertBasedBrdfModel<float>& model, float* d, float* s, float f0,
                               std::size_t channels) {
    const bool normalized = model.hasNormalizedFresnel();

    std::size_t largest = 0;
    for (std::size_t i = 1; i < channels; ++i) {
        if (s[i] > s[largest]) largest = i;  // ties keep the first channel
    }
    const float m = s[largest];
    const float limit = normalized ? f0 : 1.0f;
    if (m > limit) {
        for (std::size_t i = 0; i < channels; ++i) s[i] = s[i] * limit / m;
    }

    const float f = normalized ? 1.0f : f0;
    bool over = false;
    float h = 1.0f;
    for (std::size_t i = 0; i < channels; ++i) {
        if (f * s[i] + d[i] > 1.0f) {
            over = true;
            h = std::max(h, d[i]);
        }
    }
    if (!over) return;
    for (std::size_t i = 0; i < channels; ++i) d[i] /= h;

    float l = 1.0f;
    for (std::size_t i = 0; i < channels; ++i) {
        const float fs = f * s[i];
        if (d[i] + fs > 1.0f && fs > 1e-5f) {
            const float k = (1.0f - d[i]) / fs;
            if (k < l) l = k;
        }
    }
    for (std::size_t i = 0; i < channels; ++i) s[i] *= l;
}

std::size_t energyChannelsOf(const BrdfInputSamples& samples) {
    const std::size_t n = samples.getNumSamples() > 0 ? samples.getNumChannels() : 0;
    return std::max<std::size_t>(n, 3);
}

template <typename Norm>
void SimpleSingleBrdfFitter<Norm>::conserveEnergy(const BrdfInputSamples& samples, data::FittingData& data) const {
    conserveMeasurementEnergy(*model, data.diffuseColor, data.specularColor,
                              data.fresnelParameters != nullptr ? data.fresnelParameters[0] : 1.0f,
                              energyChannelsOf(samples));
}

template class SimpleSingleBrdfFitter<minimizer::NormL<2>>;

}  // namespace KORVELT::fitting::brdffitting

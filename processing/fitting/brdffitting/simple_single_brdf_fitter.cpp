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

// The last refinement (its own starts: the stages' end and the lowest cells of its lobe and F0
// sampling) and, where the chain keeps its records, the same refinement from each record the
// stages left, the lowest end kept.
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
        if (!records->on || model->getNumSpecularLobeParameters() <= 0 || data.specularLobeParameters == nullptr ||
            data.specularColor == nullptr)
            return;
        JointRefinementOptions options = getOptions();
        options.sampledStarts = 0;
        LowestEnd lowest(*model, *metric, samples, data, luminance, options);
        const std::vector<ChainRecord>& kept = records->records;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // A stage that kept its start leaves the record before it.
            if (i > 0 && kept[i] == kept[i - 1]) continue;
            lowest.refineFrom(kept[i]);
        }
    }

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    const metrics::FitMetric<float>* metric;
    LuminanceRow luminance;
    std::shared_ptr<const ChainRecords> records;
};

}  // namespace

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
        const int halves = (over > 1.0f + kRounding ? 1 : 0) + (reflected > 1.0f + kRounding ? 1 : 0);
        e.exceeded += halves;
        e.exceededChannels += halves > 0 ? 1 : 0;
        e.reached += (over >= 1.0f - kRounding ? 1 : 0) + (reflected >= 1.0f - kRounding ? 1 : 0);
    }
    return e;
}

void EnergyLimitExcess::add(const EnergyLimitExcess& other) {
    specular = std::max(specular, other.specular);
    reflected = std::max(reflected, other.reflected);
    exceeded += other.exceeded;
    exceededChannels += other.exceededChannels;
    reached += other.reached;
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

namespace {

// The stage chain of a SimpleSingleBrdfFitter, appended stage by stage in its order.
class ChainBuilder {
public:
    ChainBuilder(BrdfFitter& fitter, const BrdfFitter::Metric* metric, const BrdfFitter::Model* model,
                 const LuminanceMatrix& luminance, int norm, std::int32_t maxIterations, float tolerance,
                 std::uint32_t flags, bool dumpSteps, std::shared_ptr<ChainRecords> records)
        : fitter(fitter), metric(metric), model(model), luminance(luminance), row(firstRow(luminance)), norm(norm),
          maxIterations(maxIterations), tolerance(tolerance), flags(flags), dumpSteps(dumpSteps),
          colorOnly((flags & SimpleFitFlags::ColorOnly) != 0),
          energyClamp((flags & SimpleFitFlags::NoEnergyConservation) == 0),
          // The records the stages leave, starts of the last refinement beside the chain's end;
          // only where that refinement runs.
          refined(!colorOnly && (flags & SimpleFitFlags::NoColorFit) == 0 &&
                  (flags & SimpleFitFlags::LinearModelColor) == 0),
          records(std::move(records)), errorStep(boost::make_shared<ComputeFittingErrorStep>(metric, model, row)) {
        errorStep->setClampedFactor(0.0);
    }

    bool clampsEnergy() const { return energyClamp; }
    bool fitsColourOnly() const { return colorOnly; }
    bool refines() const { return refined; }

    // With dumpSteps every stage ends with the shared error step and a labelled dump.
    void checkpoint(const char* label) {
        if (!dumpSteps) return;
        fitter.addStep(errorStep, "");
        fitter.addStep(boost::make_shared<StreamDumpStep>(label, model), "");
    }

    void keepTheRecord(bool first) {
        if (refined) fitter.addStep(boost::make_shared<ChainRecordStep>(model, records, first), "");
    }

    // The roughness sampling where asked and the lobe stage; their steps into the arguments.
    void addLobeStages(FittingStepPtr& roughnessStage, FittingStepPtr& lobeStage) {
        FittingStepPtr anisotropicSampling;
        keepTheRecord(true);
        if ((flags & SimpleFitFlags::WithRoughnessSampling) != 0) {
            LinearCoefficientsFittingStep::Options options;
            options.sampleLobe = true;
            options.solveDiffuse = true;
            options.solveSpecular = true;
            options.nonNegative = true;
            roughnessStage = boost::make_shared<LinearCoefficientsFittingStep>(model, options);
            fitter.addStep(roughnessStage, "");
            if (model->isAnisotropic()) {
                options.sampleAnisotropy = options.sampleRotation = true;
                anisotropicSampling = boost::make_shared<LinearCoefficientsFittingStep>(model, options);
            }
        }
        lobeStage = addLobeFit(false, "lobe", anisotropicSampling);
        keepTheRecord(false);
    }

    // The F0 sampling and fit, then the last joint fit of the amounts, the lobe and F0; the F0
    // fit's step returned.
    FittingStepPtr addFresnelStages() {
        LinearCoefficientsFittingStep::Options options;
        options.sampleFresnel = true;
        options.solveDiffuse = true;
        options.solveSpecular = true;
        options.nonNegative = true;
        fitter.addStep(boost::make_shared<LinearCoefficientsFittingStep>(model, options), "");
        fitter.addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
        checkpoint("f0sampling");
        const auto cost = boost::make_shared<FresnelFitCostFunction>(model, metric, 0u);
        cost->setClampSpecular(energyClamp);
        const MinimizerPtr lm(minimizer::createNonlinearMinimizer(norm, cost.get(), cost->getNumParameters(), 1,
                                                                  nullptr,
                                                                  minimizer::NonlinearMinimizerKind::Automatic));
        // F0 starts where the sampling left it; silent.
        const auto fresnelStage = boost::make_shared<FresnelFittingStep>(cost, lm, tolerance, maxIterations, 0, 0);
        fitter.addStep(fresnelStage, "");
        checkpoint("f0fit");
        keepTheRecord(false);

        // The stages before fit the lobe with F0 held and F0 with the amounts held, once each:
        // F0 and the specular amount trade against each other, so that chain stops short of
        // the minimum (F0 near its sampling grid) even from the exact start. A last joint fit of
        // the amounts, the lobe and F0 reaches it.
        addLobeFit(true, "joint", nullptr);
        keepTheRecord(false);
        return fresnelStage;
    }

    // The colour stage and, where asked, the colour adjustment; the colour stage's step, none
    // where the colours are not fitted.
    FittingStepPtr addColourStage() {
        if ((flags & SimpleFitFlags::NoColorFit) != 0) return nullptr;
        FittingStepPtr colorStage;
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
        fitter.addStep(colorStage, "");
        checkpoint("color");
        if ((flags & SimpleFitFlags::AdjustColor) != 0) {
            fitter.addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
            checkpoint("adjust");
        }
        return colorStage;
    }

    // The stages fit the lobe on luminance and the colours after it, each with the others held,
    // and stop short of the minimum where they trade against each other: a last joint fit of
    // every free parameter against every channel reaches it.
    void addRefinement(bool fitFresnel) {
        if (!refined) return;
        JointRefinementOptions joint;
        joint.sampledStarts = kSampledStarts;
        joint.fitFresnel = fitFresnel;
        joint.conserveEnergy = energyClamp;
        joint.limitWhereFree = !energyClamp;
        joint.maxIterations = std::min<std::int32_t>(maxIterations, 200);
        fitter.addStep(boost::make_shared<RefinementFromOtherStarts>(model, metric, row, joint, records), "");
        checkpoint("refined");
    }

    void addTheError() { fitter.addStep(errorStep, ""); }

private:
    // A lobe fit of the amounts and the lobe, with F0 too when asked.
    FittingStepPtr lobeFitStep(bool withFresnel, bool withRotation) const {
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
    }

    // The lobe stage and the last joint stage: the lobe fit, its rotation fit for an anisotropic
    // lobe, followed by the colour adjustment; the lobe fit's step returned.
    FittingStepPtr addLobeFit(bool withFresnel, const char* label, const FittingStepPtr& anisotropicSampling) {
        const auto step = lobeFitStep(withFresnel, false);
        fitter.addStep(step, "");
        if (model->isAnisotropic()) fitter.addStep(rotationFit(lobeFitStep(withFresnel, true), model), "");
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
            fitter.addStep(again, "");
        }
        fitter.addStep(boost::make_shared<AdjustColorByIntegralStep>(luminance), "");
        checkpoint(label);
        return step;
    }

    BrdfFitter& fitter;
    const BrdfFitter::Metric* metric;
    const BrdfFitter::Model* model;
    const LuminanceMatrix& luminance;
    const LuminanceRow row;
    const int norm;
    const std::int32_t maxIterations;
    const float tolerance;
    const std::uint32_t flags;
    const bool dumpSteps, colorOnly, energyClamp, refined;
    const std::shared_ptr<ChainRecords> records;
    const boost::shared_ptr<ComputeFittingErrorStep> errorStep;
};

}  // namespace

template <typename Norm>
SimpleSingleBrdfFitter<Norm>::SimpleSingleBrdfFitter(const Metric* metric, const Model* model,
                                                     const LuminanceMatrix& luminance, std::int32_t maxIterations,
                                                     float tolerance, std::uint32_t flags)
    : BrdfFitter(metric, model, (flags & SimpleFitFlags::DumpSteps) != 0),
      dumpSteps((flags & SimpleFitFlags::DumpSteps) != 0) {
    ChainBuilder chain(*this, metric, model, luminance, minimizer::detail::NormNumber<Norm>::value, maxIterations,
                       tolerance, flags, dumpSteps, records);
    const bool fresnelAllowed = model->hasFresnel() && model->getNumFresnelParameters() > 0;
    const bool fitFresnelStage = fresnelAllowed && (flags & SimpleFitFlags::NoFresnel) == 0 && !chain.fitsColourOnly();
    energyPass = chain.clampsEnergy();
    chain.checkpoint("init");

    FittingStepPtr roughnessStage, lobeStage, fresnelStage;
    if (!chain.fitsColourOnly()) chain.addLobeStages(roughnessStage, lobeStage);
    if (fitFresnelStage) fresnelStage = chain.addFresnelStages();
    const FittingStepPtr colorStage = chain.addColourStage();
    if (energyPass) {
        addStep(boost::make_shared<LambdaBasedFittingStep>(
                    [this](const BrdfInputSamples& samples, data::FittingData& data) { conserveEnergy(samples, data); }),
                "");
        chain.checkpoint("enercon");
    }
    chain.addRefinement(fitFresnelStage);
    chain.addTheError();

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

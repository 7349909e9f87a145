// The joint last refinement of a fit.
#include "processing/fitting/brdffitting/joint_refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Dense>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_cost_function.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/likelihood_ratio_test.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/linear_colour_terms.h"
#include "processing/fitting/brdffitting/normal_and_lobe_fit.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/minimizer/bounded_parameters.h"
#include "processing/minimizer/levenberg_marquardt.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// sin 10 degrees: where the tilt across the plane of every direction is smaller, its starts of
// both signs lie this far out. There the cost changes with the tilt only at second order, so a
// start on the plane never leaves it.
constexpr float kAcrossStart = 0.17364818f;
// sin 20 degrees: the farther starts, for tilts of a sharp lobe whose highlight a start 10
// degrees across does not reach.
constexpr float kFarAcrossStart = 0.34202014f;
// The gloss of the sharp lobe the starts across also take.
constexpr float kSharpAcrossGloss = 0.8f;
// How much better, in relative RMS, a fit tilted across the plane must render the readings, at
// least: ties on noise-free readings differ by rounding only.
constexpr double kTiltedGain = 1e-5;

// The readings the cost walks: the multi-channel records, or the single-channel ones where a set
// has none, with the metric's record of each (its channels' targets), computed once.
struct Readings {
    const BrdfSampleRecord* head = nullptr;
    std::uint64_t count = 0;
    std::uint64_t channels = 0;
    bool multi = false;
    std::uint64_t slot = 0;        // floats per metric record
    std::vector<float> metricData;  // count x slot
    // Per reading, whether it is a saturated tuple's that the fit weighs: a lower bound of what
    // the instrument saw.
    std::vector<char> bound;
    bool anyBound = false;
};

Readings readingsOf(const BrdfInputSamples& samples, const metrics::FitMetric<float>& metric) {
    Readings r;
    r.multi = samples.getNumSamples() > 0;
    r.head = r.multi ? samples.getMultiChannelHead() : samples.getSingleChannelHead();
    r.count = r.multi ? samples.getNumSamples() : samples.getNumSingleChannelSamples();
    r.channels = r.multi ? samples.getNumChannels() : 1;
    r.slot = (metric.getPrecomputeDataSize() + sizeof(float) - 1) / sizeof(float);
    r.metricData.assign(r.count * r.slot, 0.0f);
    const BrdfSampleRecord* record = r.head;
    for (std::uint64_t j = 0; j < r.count && r.slot > 0; ++j, record = record->next)
        metric.precompute(record->channels(), r.channels, r.metricData.data() + j * r.slot);
    if (const auto* tuples = dynamic_cast<const BrdfInputTuples<float>*>(&samples)) {
        r.bound.assign(r.count, 0);
        record = r.head;
        for (std::uint64_t j = 0; j < r.count; ++j, record = record->next) {
            r.bound[j] = tuples->isSaturated(*record) && record->channels()[0].weight > 0.0f;
            r.anyBound = r.anyBound || r.bound[j];
        }
    }
    return r;
}

// A colour's upper bound in the refinement: the colour fit's, widened where the stages leave the
// value beyond it (the linear colour solve bounds no colour from above, and the colour fit none of
// luminance weight 0), so that the box holds the start. A start clamped into a box it lies beyond
// sits on the bound, where F0 is on its floor and the valley along which F0 trades with the
// specular amount leads nowhere; from inside, the run walks that valley down to the readings'
// material. The room keeps the start off the bound, where the bounded form's slope vanishes.
float boundHoldingTheStart(float bound, float start) {
    constexpr float kRoom = 1.5f;
    return std::isfinite(start) && start > bound ? start * kRoom : bound;
}

// One material and normal as the model renders them.
struct Material {
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    std::vector<float> diffuse, specular, lobe, fresnel;
    const float* sheen = nullptr;
    const float* sheenLobe = nullptr;
};

// The residuals of every channel of every reading, `channels` per reading, each channel as the
// colour fit measures it: in the metric's channel order, its reconstruction supplied first.
class Renderer {
public:
    Renderer(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
             Readings& readings)
        : model(model), metric(metric), readings(readings) {
        // Without energy compensation, coloured Fresnel or sheen a reading is linear in the
        // colours: channel c renders d_c A + s_c B, with A and B of the geometry, lobe and F0
        // alone. Steps of a colour alone (most columns of a spectral fit's Jacobian) then cost no
        // evaluation of the model.
        linear = !model.hasFresnel() || !(model.isEnergyPreserving() || model.hasColoredFresnel());
        cielab = dynamic_cast<const metrics::DeltaEMetric<float>*>(&metric);
        sum.resize(readings.channels);
        value.resize(readings.channels);
    }

    // Whether every reading renders d_c A + s_c B in channel c (see above).
    bool isLinear(const Material& m) const { return linear && m.sheen == nullptr; }
    // A and B of every reading (2 per reading) for the geometry, lobe and F0 of m.
    const std::vector<float>& termsOf(const Material& m) {
        if (!sameGeometry(m)) computeTerms(m);
        return terms;
    }

    void residuals(const Material& m, float* out) {
        const std::uint64_t n = readings.channels;
        const bool useTerms = isLinear(m);
        if (useTerms && !sameGeometry(m)) computeTerms(m);
        const BrdfSampleRecord* record = readings.head;
        const float* fresnel = m.fresnel.empty() ? nullptr : m.fresnel.data();
        const std::vector<std::uint64_t> single = {0};
        const std::vector<std::uint64_t>& order = readings.multi ? metric.getChannelOrder() : single;
        for (std::uint64_t j = 0; j < readings.count; ++j, record = record->next) {
            if (useTerms) {
                for (std::uint64_t c = 0; c < n; ++c)
                    sum[c] = m.diffuse[c] * terms[2 * j] + m.specular[c] * terms[2 * j + 1];
            } else {
                std::fill(sum.begin(), sum.end(), 0.0f);
                const BrdfLightSample* lights = record->lights();
                for (std::uint32_t l = 0; l < record->lightCount; ++l) {
                    model.evaluateBrdf(value.data(), n, m.normal, m.rotation, m.diffuse.data(), m.specular.data(),
                                       m.lobe.data(), fresnel, lights[l].direction, record->viewDirection, 1.0f,
                                       m.sheen, m.sheenLobe);
                    for (std::uint64_t c = 0; c < n; ++c) sum[c] += value[c] * lights[l].weight;
                }
            }
            float* r = out + j * n;
            float* slot = readings.slot > 0 ? readings.metricData.data() + j * readings.slot : nullptr;
            const BrdfChannelSample* channels = record->channels();
            // A saturated reading bounds what the instrument saw from below: a rendering above it
            // counts as at its value, so the cost there is one-sided.
            if (readings.anyBound && readings.bound[j])
                for (std::uint64_t c = 0; c < n; ++c) sum[c] = std::min(sum[c], channels[c].value);
            for (const std::uint64_t c : order) {
                if (cielab != nullptr && slot != nullptr) {
                    r[c] = cielab->supplyAndComputeResidual(channels[c], sum[c], c, n, slot);
                    continue;
                }
                if (slot != nullptr) metric.supplyReconstruction(channels[c], c, n, sum[c], slot);
                r[c] = metric.computeResidual(channels[c], sum[c], c, n, slot);
            }
        }
    }

private:
    bool sameGeometry(const Material& m) const {
        return haveTerms && std::equal(m.normal, m.normal + 3, normal) && m.rotation == rotation && m.lobe == lobe &&
               m.fresnel == fresnel;
    }

    // A and B of every reading, summed over its lights with their weights.
    void computeTerms(const Material& m) {
        std::copy_n(m.normal, 3, normal);
        rotation = m.rotation;
        lobe = m.lobe;
        fresnel = m.fresnel;
        haveTerms = true;
        linearColourTerms(model, readings.head, readings.count, m.normal, m.rotation, m.lobe.data(),
                          m.fresnel.empty() ? nullptr : m.fresnel.data(), terms);
    }

    const brdf::LambertBasedBrdfModel<float>& model;
    const metrics::FitMetric<float>& metric;
    // The metric where it is CIELAB's full form, which supplies and computes a residual at once.
    const metrics::DeltaEMetric<float>* cielab = nullptr;
    Readings& readings;
    bool linear = false;
    bool haveTerms = false;
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float rotation = 0.0f;
    std::vector<float> lobe, fresnel, terms, sum, value;
};

// The residuals of saturated readings that m renders at or above their value: 0 whatever the
// values, so they leave the readings' degrees of freedom.
double saturatedResidualsAbove(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                               Readings& readings, const Material& m) {
    if (!readings.anyBound) return 0.0;
    std::vector<float> r(readings.count * readings.channels);
    Renderer(model, metric, readings).residuals(m, r.data());
    std::uint64_t above = 0;
    for (std::uint64_t j = 0; j < readings.count; ++j)
        if (readings.bound[j])
            above += static_cast<std::uint64_t>(
                std::count(r.begin() + j * readings.channels, r.begin() + (j + 1) * readings.channels, 0.0f));
    return static_cast<double>(above);
}

// The degrees of freedom the end m of the fit of `values` values leaves its readings.
double freedomAt(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                 Readings& readings, const Material& m, double values) {
    return residualFreedom(static_cast<double>(readings.count * readings.channels), values,
                           saturatedResidualsAbove(model, metric, readings, m));
}

UndeterminedTangents undeterminedTangentsOf(const Readings& readings) {
    std::vector<float> lights, views;
    const BrdfSampleRecord* record = readings.head;
    for (std::uint64_t j = 0; j < readings.count; ++j, record = record->next) {
        const BrdfLightSample* l = record->lights();
        for (std::uint32_t k = 0; k < record->lightCount; ++k) {
            lights.insert(lights.end(), l[k].direction, l[k].direction + 3);
            views.insert(views.end(), record->viewDirection, record->viewDirection + 3);
        }
    }
    return UndeterminedTangents::of(lights.data(), views.data(), lights.size() / 3);
}

double sumOfSquares(const float* residuals, std::size_t count) {
    double s = 0.0;
    for (std::size_t i = 0; i < count; ++i) s += static_cast<double>(residuals[i]) * residuals[i];
    return s;
}

// One value of a descent in double: its bounds (infinite where it has none) and the size below
// which its difference steps are taken relative to that size rather than to the value. A periodic
// value (the rotation, whose lobe renders alike a half turn on) has no bounds: it is wrapped into
// [lo, hi) at every step, so that it never drifts by turns, where its difference steps, a share of
// the value, would grow ever coarser.
struct DescentSlot {
    double lo, hi, floor;
    bool periodic = false;
};

// v within the slot: clamped into its bounds, or wrapped into them where it is periodic.
double intoSlot(double v, const DescentSlot& s) {
    if (!s.periodic) return std::clamp(v, s.lo, s.hi);
    return minimizer::fromUnboundedParameterDouble(v, s.lo, s.hi, minimizer::BoundMode::Periodic);
}

// Damped Gauss-Newton steps from v in double, each kept where it lowers the cost, until one
// lowers it by less than a relative `stop` or `iterations` have run; returns the end's cost (v
// moves there). `evaluate(x, r)` fills the residuals of x and returns their sum of squares. Steps
// of a value's 1e-3, at least 1e-3 of its floor, wide enough that the residuals' float rounding
// does not swamp the quotient: central, or one-sided into the box on a bound. A value on a bound
// whose step leads out of the box stays there, and the step is solved again without it. Each value
// is damped by the largest curvature it has shown in the run: damped by the current one alone, a
// value whose column nearly vanishes at a colour's bound goes undamped, its step overshoots, and
// the damping climbs until no step is tried.
template <typename Evaluate>
double descendWithinBounds(Evaluate&& evaluate, Eigen::VectorXd& v, const std::vector<DescentSlot>& slots,
                           int iterations, double stop) {
    const Eigen::Index count = v.size();
    Eigen::VectorXd residuals, trialResiduals, up, down;
    double c = evaluate(v, residuals), lambda = 1e-3;
    Eigen::MatrixXd jacobian(residuals.size(), count);
    Eigen::VectorXd scale = Eigen::VectorXd::Zero(count);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        for (Eigen::Index j = 0; j < count; ++j) {
            const DescentSlot& s = slots[static_cast<std::size_t>(j)];
            const double h = 1e-3 * std::max(std::abs(v[j]), s.floor);
            const bool forward = !s.periodic && v[j] - h < s.lo, backward = !s.periodic && v[j] + h > s.hi;
            if (forward && backward) {
                jacobian.col(j).setZero();
                continue;
            }
            Eigen::VectorXd x = v;
            x[j] = v[j] + h;
            if (backward) {
                up = residuals;
            } else {
                evaluate(x, up);
            }
            x[j] = v[j] - h;
            if (forward) {
                down = residuals;
            } else {
                evaluate(x, down);
            }
            jacobian.col(j) = (up - down) / (forward || backward ? h : 2.0 * h);
        }
        if (!jacobian.allFinite()) break;
        const Eigen::MatrixXd a = jacobian.transpose() * jacobian;
        const Eigen::VectorXd g = jacobian.transpose() * residuals;
        scale = scale.cwiseMax(a.diagonal());
        bool lowered = false, improved = false;
        while (lambda < 1e10) {
            std::vector<Eigen::Index> moving;
            for (Eigen::Index j = 0; j < count; ++j) moving.push_back(j);
            Eigen::VectorXd step;
            for (bool held = true; held && !moving.empty();) {
                const Eigen::Index k = static_cast<Eigen::Index>(moving.size());
                Eigen::MatrixXd damped(k, k);
                Eigen::VectorXd gk(k);
                for (Eigen::Index i = 0; i < k; ++i) {
                    const Eigen::Index ji = moving[static_cast<std::size_t>(i)];
                    gk[i] = g[ji];
                    for (Eigen::Index l = 0; l < k; ++l) damped(i, l) = a(ji, moving[static_cast<std::size_t>(l)]);
                    damped(i, i) += lambda * std::max(scale[ji], 1e-12);
                }
                step = damped.ldlt().solve(gk);
                held = false;
                std::vector<Eigen::Index> kept;
                for (Eigen::Index i = 0; i < k; ++i) {
                    const Eigen::Index j = moving[static_cast<std::size_t>(i)];
                    const DescentSlot& s = slots[static_cast<std::size_t>(j)];
                    if (!s.periodic && ((v[j] <= s.lo && step[i] > 0.0) || (v[j] >= s.hi && step[i] < 0.0)))
                        held = true;
                    else
                        kept.push_back(j);
                }
                if (held) moving = kept;
            }
            if (moving.empty()) break;
            Eigen::VectorXd trial = v;
            for (std::size_t i = 0; i < moving.size(); ++i) {
                const Eigen::Index j = moving[i];
                const DescentSlot& s = slots[static_cast<std::size_t>(j)];
                trial[j] = intoSlot(v[j] - step[static_cast<Eigen::Index>(i)], s);
            }
            const double t = trial.allFinite() ? evaluate(trial, trialResiduals) : std::numeric_limits<double>::infinity();
            if (t < c) {
                improved = c - t > stop * c;
                lowered = true;
                v = trial;
                residuals = trialResiduals;
                c = t;
                lambda = std::max(lambda / 4.0, 1e-9);
                break;
            }
            lambda *= 4.0;
        }
        if (!lowered || !improved) break;
    }
    return c;
}

Material materialOf(const brdf::LambertBasedBrdfModel<float>& model, const data::FittingData& record,
                    std::uint64_t channels) {
    Material m;
    std::copy_n(record.normal, 3, m.normal);
    m.rotation = record.rotation;
    m.diffuse.assign(record.diffuseColor, record.diffuseColor + channels);
    m.specular.assign(record.specularColor, record.specularColor + channels);
    const int numLobe = model.getNumSpecularLobeParameters();
    m.lobe.assign(record.specularLobeParameters, record.specularLobeParameters + numLobe);
    if (model.hasFresnel() && record.fresnelParameters != nullptr)
        m.fresnel.assign(record.fresnelParameters, record.fresnelParameters + model.getNumFresnelParameters());
    if (model.hasSheenLobe() && record.sheenColor != nullptr && record.sheenLobeParameters != nullptr) {
        m.sheen = record.sheenColor;
        m.sheenLobe = record.sheenLobeParameters;
    }
    return m;
}

// The energy pass on every channel of m: a bound of the refinement where the chain has the pass,
// so that its end never lies above the limit the pass left it below.
void keepWithinTheEnergyLimit(const brdf::LambertBasedBrdfModel<float>& model, Material& m) {
    conserveMeasurementEnergy(model, m.diffuse.data(), m.specular.data(), m.fresnel.empty() ? 1.0f : m.fresnel[0],
                              m.diffuse.size());
}

// The free parameters in the bounded forms of the stages: colours as the colour fit packs them,
// the lobe and F0 as the lobe fits do, the rotation periodic, the normal's x and y times 10.
class JointRefinementCostFunction : public minimizer::MultiBlockNonlinearCostFunction<float> {
public:
    JointRefinementCostFunction(const brdf::LambertBasedBrdfModel<float>& model,
                                const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                Readings& readings, const JointRefinementOptions& options,
                                const Material& start, int boundsIndex)
        : model(model), metric(metric), readings(readings), options(options), material(start),
          boundsIndex(boundsIndex) {
        const std::uint64_t n = readings.channels;
        fitFresnel = options.fitFresnel && !material.fresnel.empty() && model.getNumFresnelParameters() > 0;
        fitRotation = options.fitRotation && model.isAnisotropic();
        specularLimit = model.getFresnelNormalization(-1.0f);
        diffuseUpper.resize(n);
        specularUpper.resize(n);
        diffuseBound.resize(n);
        specularBound.resize(n);
        for (std::uint64_t c = 0; c < n; ++c) {
            // As the colour fit bounds a channel of luminance weight w; one of weight 0 (X and Z
            // of XYZ) as the luminance itself, since unbounded it ran along the valley where F0
            // trades with the specular colour.
            const double w = c < static_cast<std::uint64_t>(luminance.size()) ? luminance[static_cast<Eigen::Index>(c)]
                                                                              : 0.0;
            const double scale = w > 0.0 ? 1.0 / w : 1.0;
            diffuseBound[c] = static_cast<float>(scale);
            specularBound[c] = static_cast<float>(specularLimit * scale);
            diffuseUpper[c] = boundHoldingTheStart(diffuseBound[c], material.diffuse[c]);
            specularUpper[c] = boundHoldingTheStart(specularBound[c], material.specular[c]);
        }
        whiteSpecularUpper = boundHoldingTheStart(specularLimit, material.specular.empty() ? 0.0f : material.specular[0]);
        // Many channels (a spectral fit's 31) make the solver's dense Jacobian the cost of the fit:
        // where every residual is linear in the colours, they are solved for each geometry
        // instead. Three channels are fitted with the rest, where a colour on a bound of its
        // range can start again inside (solved, it stays on the box's edge).
        project = n > 3 && options.fitDiffuse && options.fitSpecular && !options.whiteSpecular &&
                  renderer.isLinear(material) && affineResiduals();
        const int colours = project ? 0
                                    : (options.fitDiffuse ? static_cast<int>(n) : 0) +
                                          (options.fitSpecular ? (options.whiteSpecular ? 1 : static_cast<int>(n)) : 0);
        numParameters = colours +
                        (options.fitLobe ? model.getNumSpecularLobeParameters() : 0) +
                        (fitFresnel ? model.getNumFresnelParameters() : 0) + (fitRotation ? 1 : 0) +
                        (options.fitNormal ? 2 : 0);
        // The solver needs as many residuals as parameters; zero blocks make up for few readings.
        const std::uint64_t residuals = readings.count * n;
        padding = residuals < static_cast<std::uint64_t>(numParameters)
                      ? (static_cast<std::uint64_t>(numParameters) - residuals + n - 1) / n
                      : 0;
    }

    // From here on the normal moves within the plane whose normal is (ax, ay, 0) only: its tilt
    // across that plane stays 0, and one parameter, the tilt along it, replaces its x and y.
    void holdOnThePlane(float ax, float ay) {
        if (!options.fitNormal || holdAcross) return;
        holdAcross = true;
        alongX = -ay;
        alongY = ax;
        --numParameters;
    }


    // Where `from` lies beyond the colour fit's bounds: `inside`, the same material moved 10 %
    // inside them along the valley where F0 trades with the specular amount (the specular scaled
    // down, F0 up by the same factor, which keeps the reflectance at normal incidence), a second
    // start that a run from beyond the bounds, along that curved valley, may not reach.
    bool insideTheBounds(const Material& from, Material& inside) const {
        const std::uint64_t n = readings.channels;
        double over = 0.0;
        bool beyond = false;
        for (std::uint64_t c = 0; c < n; ++c) {
            const float bound = options.whiteSpecular ? specularLimit : specularBound[c];
            over = std::max(over, static_cast<double>(from.specular[c]) / bound);
            beyond = beyond || from.diffuse[c] > diffuseBound[c];
        }
        if (!(over > 1.0) && !beyond) return false;
        inside = from;
        constexpr double kInside = 0.9;
        const double scale = over > 1.0 ? over / kInside : 1.0;
        for (std::uint64_t c = 0; c < n; ++c) {
            inside.specular[c] = static_cast<float>(from.specular[c] / scale);
            inside.diffuse[c] = std::min(from.diffuse[c], static_cast<float>(kInside * diffuseBound[c]));
        }
        if (fitFresnel && !inside.fresnel.empty())
            inside.fresnel[0] = static_cast<float>(std::min(inside.fresnel[0] * scale, kInside));
        return true;
    }

    int getNumParameters() const { return numParameters; }
    // The values the fit sets: its parameters and the colours solved for each geometry.
    double getNumValues() const {
        return numParameters + (project ? 2.0 * static_cast<double>(readings.channels) : 0.0);
    }
    int getBoundsIndex() const { return boundsIndex; }
    const brdf::LambertBasedBrdfModel<float>& getModel() const { return model; }
    const metrics::FitMetric<float>& getMetric() const { return metric; }
    int getChannels() const { return static_cast<int>(readings.channels); }
    std::uint64_t getNumResiduals() const { return (readings.count + padding) * readings.channels; }

    void pack(const Material& m, float* p) const {
        const std::uint64_t n = readings.channels;
        int k = 0;
        if (project) {
            // The colours are solved, not packed.
        } else if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c) p[k++] = toFreeAmount(m.diffuse[c], diffuseUpper[c]);
        if (options.fitSpecular && !project) {
            if (options.whiteSpecular) {
                p[k++] = toFreeAmount(m.specular[0], whiteSpecularUpper);
            } else {
                for (std::uint64_t c = 0; c < n; ++c) p[k++] = toFreeAmount(m.specular[c], specularUpper[c]);
            }
        }
        if (options.fitLobe) {
            model.prepareSpecularParametersForBoundedOptimization(m.lobe.data(), fitFresnel ? m.fresnel.data() : nullptr,
                                                                  p + k, boundsIndex);
            k += model.getNumSpecularLobeParameters() + (fitFresnel ? model.getNumFresnelParameters() : 0);
        } else if (fitFresnel) {
            model.prepareFresnelParametersForBoundedOptimization(m.fresnel.data(), p + k);
            k += model.getNumFresnelParameters();
        }
        if (fitRotation) p[k++] = toFreeRotation(m.rotation);
        if (options.fitNormal && holdAcross) {
            p[k++] = (m.normal[0] * alongX + m.normal[1] * alongY) * kNormalParameterScale;
        } else if (options.fitNormal) {
            p[k++] = m.normal[0] * kNormalParameterScale;
            p[k++] = m.normal[1] * kNormalParameterScale;
        }
    }

    void unpack(const float* p, Material& m) const {
        const std::uint64_t n = readings.channels;
        int k = 0;
        if (options.fitDiffuse && !project)
            for (std::uint64_t c = 0; c < n; ++c) m.diffuse[c] = fromFreeAmount(p[k++], diffuseUpper[c]);
        if (options.fitSpecular && !project) {
            if (options.whiteSpecular) {
                std::fill(m.specular.begin(), m.specular.end(), fromFreeAmount(p[k++], whiteSpecularUpper));
            } else {
                for (std::uint64_t c = 0; c < n; ++c) m.specular[c] = fromFreeAmount(p[k++], specularUpper[c]);
            }
        }
        if (options.fitLobe) {
            model.restoreParametersFromBoundedOptimization(p + k, m.lobe.data(), fitFresnel ? m.fresnel.data() : nullptr,
                                                           boundsIndex);
            k += model.getNumSpecularLobeParameters() + (fitFresnel ? model.getNumFresnelParameters() : 0);
        } else if (fitFresnel) {
            model.restoreFresnelParametersFromBoundedOptimization(p + k, m.fresnel.data());
            k += model.getNumFresnelParameters();
        }
        if (fitRotation) m.rotation = fromFreeRotation(p[k++]);
        if (options.fitNormal && holdAcross) {
            const float along = p[k] / kNormalParameterScale;
            normalWithinLargestTilt(along * alongX, along * alongY, m.normal);
        } else if (options.fitNormal) {
            normalWithinLargestTilt(p[k] / kNormalParameterScale, p[k + 1] / kNormalParameterScale, m.normal);
        }
        if (project) solveColours(m);
        if (options.conserveEnergy) keepWithinTheEnergyLimit(model, m);
    }

    // Where a run ended with a colour on or within 1 % of its upper bound, or F0 on a bound of its
    // range, it stopped on the reflection's kink, where difference quotients point back over the
    // bound (the specular colour and F0 trade along a valley that ran there from a start 10 %
    // off): the point 10 % inside, F0 from the far side of its range. False where none was.
    bool restartInside(float* p) const {
        const std::uint64_t n = readings.channels;
        bool moved = false;
        const auto inside = [&moved](float& packed, float upper) {
            const float v = fromFreeAmount(packed, upper);
            if (!(v > 0.99f * upper) && v == packed) return;
            packed = toFreeAmount(v > 0.99f * upper ? 0.9f * v : v, upper);
            moved = true;
        };
        int k = 0;
        if (options.fitDiffuse && !project)
            for (std::uint64_t c = 0; c < n; ++c) inside(p[k++], diffuseUpper[c]);
        if (options.fitSpecular && !project) {
            if (options.whiteSpecular) {
                inside(p[k++], whiteSpecularUpper);
            } else {
                for (std::uint64_t c = 0; c < n; ++c) inside(p[k++], specularUpper[c]);
            }
        }
        if (options.fitLobe && options.restartLobesInside) moved = lobesInsideTheirBounds(p + k) || moved;
        if (fitFresnel) {
            float* fresnel = p + k + (options.fitLobe ? model.getNumSpecularLobeParameters() : 0);
            moved = restartFresnelFromTheFarSide(model, fresnel) || moved;
        }
        return moved;
    }

    // A lobe parameter on a bound of the gloss range sits where its packing's slope vanishes, and a
    // run started there stays (a noisy Ward pixel at the Jyxol2 Beta images kept its lobe on the
    // rough bound with almost no specular part, 1.8 x the lowest cost, whose neighbours' lobe 0.19
    // a run from inside reaches): such a parameter moves 10 % of the range inside. False where
    // none lay on a bound. Every parameter is bounded by the packing's set, as in the lobe fit.
    bool lobesInsideTheirBounds(float* packed) const {
        const int numLobe = model.getNumSpecularLobeParameters();
        std::vector<float> lobe(static_cast<std::size_t>(numLobe));
        std::vector<float> fresnel(static_cast<std::size_t>(std::max(model.getNumFresnelParameters(), 1)), 0.0f);
        float* f = fitFresnel ? fresnel.data() : nullptr;
        model.restoreParametersFromBoundedOptimization(packed, lobe.data(), f, boundsIndex);
        const float lo = model.getGlossLowerBound(boundsIndex), hi = model.getGlossUpperBound(boundsIndex);
        const float margin = 1e-3f * std::abs(hi - lo), inside = 0.1f * (hi - lo);
        bool moved = false;
        for (int i = 0; i < numLobe; ++i) {
            float& value = lobe[static_cast<std::size_t>(i)];
            const float gloss = model.glossFromLobeParameter(value, i);
            if (!std::isfinite(gloss) || (gloss > lo + margin && gloss < hi - margin)) continue;
            value = model.lobeParameterFromGloss(gloss <= lo + margin ? lo + inside : hi - inside, i);
            moved = true;
        }
        if (moved) model.prepareSpecularParametersForBoundedOptimization(lobe.data(), f, packed, boundsIndex);
        return moved;
    }

    // Where a value of m lies on a bound: a descent from m in the values themselves, in double,
    // with the specular box widened four times where the options ask (a noisy pixel's specular
    // walks on beyond the colour fit's bounds along the valley where it trades with F0: a
    // Nebulosk pixel's to 2.2 for a box of 1) and every other value in the bounds of its
    // packing. A value on a bound of the packing sits on a kink (the colours' reflection at 0) or
    // a flat (the lobe's clamp, F0 at its turn), where difference quotients of the packed form
    // see no slope and a run stops there. Here a value on a bound takes its one-sided quotient
    // into the box, and stays on the bound only where the step leads out. Damped Gauss-Newton
    // steps held in the box, each kept where it lowers the cost, until one lowers it by less than
    // a relative 1e-9. m and its cost move where the descent went lower (true).
    bool descendInValues(Material& m, double& cost, std::int32_t& evaluations) {
        const float wide = options.widenTheSpecularBox ? 4.0f : 1.0f;
        constexpr int kIterations = 100;
        constexpr double kStop = 1e-9;
        if (project || options.conserveEnergy || !onABound(m)) return false;
        const std::uint64_t n = readings.channels;
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<DescentSlot> slots;
        if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c) slots.push_back({0.0, diffuseUpper[c], 0.1});
        if (options.fitSpecular) {
            if (options.whiteSpecular) {
                slots.push_back({0.0, wide * whiteSpecularUpper, 0.1});
            } else {
                for (std::uint64_t c = 0; c < n; ++c) slots.push_back({0.0, wide * specularUpper[c], 0.1});
            }
        }
        const int numLobe = options.fitLobe ? model.getNumSpecularLobeParameters() : 0;
        for (int i = 0; i < numLobe; ++i) {
            const auto [lo, hi] = packingRange(m, i);
            slots.push_back({lo, hi, 1e-2});
        }
        if (fitFresnel) {
            // F0 enters the readings little beside the specular amount: a step of 1e-5 at its
            // floor drowned in the float residuals' rounding.
            const auto [lo, hi] = packingRange(m, -1);
            slots.push_back({lo, hi, 0.1});
        }
        if (fitRotation) slots.push_back({-0.5 * std::numbers::pi, 0.5 * std::numbers::pi, 0.1, true});
        if (options.fitNormal) {
            slots.push_back({-inf, inf, 0.1});
            if (!holdAcross) slots.push_back({-inf, inf, 0.1});
        }
        const Eigen::Index count = static_cast<Eigen::Index>(slots.size());
        if (count == 0) return false;
        const auto read = [&](const Material& from) {
            Eigen::VectorXd v(count);
            Eigen::Index k = 0;
            if (options.fitDiffuse)
                for (std::uint64_t c = 0; c < n; ++c) v[k++] = from.diffuse[c];
            if (options.fitSpecular) {
                if (options.whiteSpecular) {
                    v[k++] = from.specular[0];
                } else {
                    for (std::uint64_t c = 0; c < n; ++c) v[k++] = from.specular[c];
                }
            }
            for (int i = 0; i < numLobe; ++i) v[k++] = from.lobe[static_cast<std::size_t>(i)];
            if (fitFresnel) v[k++] = from.fresnel[0];
            if (fitRotation) v[k++] = from.rotation;
            if (options.fitNormal && holdAcross) {
                v[k++] = from.normal[0] * alongX + from.normal[1] * alongY;
            } else if (options.fitNormal) {
                v[k++] = from.normal[0];
                v[k++] = from.normal[1];
            }
            for (Eigen::Index j = 0; j < count; ++j) v[j] = intoSlot(v[j], slots[static_cast<std::size_t>(j)]);
            return v;
        };
        const auto write = [&](const Eigen::VectorXd& v) {
            Material out = m;
            Eigen::Index k = 0;
            const auto next = [&]() { return static_cast<float>(v[k++]); };
            if (options.fitDiffuse)
                for (std::uint64_t c = 0; c < n; ++c) out.diffuse[c] = next();
            if (options.fitSpecular) {
                if (options.whiteSpecular) {
                    std::fill(out.specular.begin(), out.specular.end(), next());
                } else {
                    for (std::uint64_t c = 0; c < n; ++c) out.specular[c] = next();
                }
            }
            for (int i = 0; i < numLobe; ++i) out.lobe[static_cast<std::size_t>(i)] = next();
            if (fitFresnel) out.fresnel[0] = next();
            if (fitRotation) out.rotation = next();
            if (options.fitNormal && holdAcross) {
                const float along = next();
                normalWithinLargestTilt(along * alongX, along * alongY, out.normal);
            } else if (options.fitNormal) {
                const float x = next(), y = next();
                normalWithinLargestTilt(x, y, out.normal);
            }
            return out;
        };
        std::vector<float> r(readings.count * n);
        const auto evaluate = [&](const Eigen::VectorXd& v, Eigen::VectorXd& out) {
            renderer.residuals(write(v), r.data());
            ++evaluations;
            out = Eigen::Map<const Eigen::VectorXf>(r.data(), static_cast<Eigen::Index>(r.size())).cast<double>();
            const double c = out.squaredNorm();
            return std::isfinite(c) ? c : inf;
        };
        Eigen::VectorXd v = read(m), residuals;
        const double startCost = evaluate(v, residuals);
        if (!std::isfinite(startCost)) return false;
        const double c = descendWithinBounds(evaluate, v, slots, kIterations, kStop);
        if (!(c < startCost) || !(c < cost)) return false;
        m = write(v);
        cost = c;
        return true;
    }

    // m's valley, where F0 trades with the specular amount, probed: m with F0 at each of `f0s`
    // that the packing holds and the specular scaled to keep the reflection at normal incidence
    // (by the inverse factor, or not at all where the model normalises its Fresnel term by F0),
    // within its box. None where F0 is not free, or is no reflectance in [0, 1].
    std::vector<Material> alongTheF0Valley(const Material& m, std::span<const float> f0s) const {
        std::vector<Material> out;
        if (!fitFresnel || !options.fitSpecular || m.fresnel.empty() || !(m.fresnel[0] > 0.0f)) return out;
        const auto [lo, hi] = packingRange(m, -1);
        if (!(lo >= 0.0 && hi <= 1.0)) return out;
        for (const float f0 : f0s) {
            if (!(f0 > lo && f0 < hi)) continue;
            Material probe = m;
            probe.fresnel[0] = f0;
            const float scale = specularScaleAlongTheF0Valley(model, m.fresnel.data(), probe.fresnel.data());
            if (!std::isfinite(scale)) continue;
            for (std::uint64_t c = 0; c < readings.channels; ++c) {
                const float upper = options.whiteSpecular ? whiteSpecularUpper : specularUpper[c];
                probe.specular[c] = std::min(m.specular[c] * scale, 0.99f * upper);
            }
            out.push_back(probe);
        }
        return out;
    }

    // m moved along the valley where F0 trades with the specular amount until its largest specular
    // value meets the energy limit's bound on the amount (1, or F0 where the Fresnel term is
    // normalised by it): F0 raised, the specular scaled to keep the reflection at normal incidence,
    // F0 within its packing. None where F0 is not free or the amount lies within that bound.
    std::optional<Material> alongTheValleyToTheLimit(const Material& m) const {
        if (!fitFresnel || !options.fitSpecular || m.fresnel.empty() || !(m.fresnel[0] > 0.0f)) return std::nullopt;
        const bool normalized = model.hasNormalizedFresnel();
        const float largest = *std::max_element(m.specular.begin(), m.specular.end());
        const auto bound = [&](float f0) { return normalized ? f0 : 1.0f; };
        if (!(largest > bound(m.fresnel[0]))) return std::nullopt;
        const auto [lo, hi] = packingRange(m, -1);
        if (!(hi > m.fresnel[0])) return std::nullopt;
        Material out = m;
        const auto scaleAt = [&](float f0) {
            out.fresnel[0] = f0;
            return specularScaleAlongTheF0Valley(model, m.fresnel.data(), out.fresnel.data());
        };
        const auto within = [&](float f0) { return largest * scaleAt(f0) <= bound(f0); };
        // The lowest F0 that brings the amount within its bound, or the packing's highest.
        float inside = static_cast<float>(hi), outside = m.fresnel[0];
        if (within(inside))
            for (int k = 0; k < 40; ++k) {
                const float middle = 0.5f * (inside + outside);
                (within(middle) ? inside : outside) = middle;
            }
        const float scale = scaleAt(inside);
        if (!std::isfinite(scale) || !(scale > 0.0f)) return std::nullopt;
        out.fresnel[0] = inside;
        for (float& v : out.specular) v *= scale;
        return out;
    }

    void setParameters(const float* values) override { parameters = values; }
    std::int64_t getNumBlocks() override { return static_cast<std::int64_t>(readings.count + padding); }
    void getBlockResiduals(std::int64_t, float*) override {}
    void getAllResiduals(float* residuals, int) override {
        unpack(parameters, material);
        renderer.residuals(material, residuals);
        std::fill_n(residuals + readings.count * readings.channels, padding * readings.channels, 0.0f);
    }

private:
    // Whether a free value of m lies on a bound of the packing's box: a colour at 0 or within 1 %
    // of its upper bound, a lobe parameter on a bound of the gloss range, F0 on one of its range.
    bool onABound(const Material& m) const {
        constexpr float kAtZero = 1e-4f;
        const auto onBox = [&](float v, float upper) { return v <= kAtZero || v >= 0.99f * upper; };
        for (std::uint64_t c = 0; c < readings.channels; ++c) {
            if (options.fitDiffuse && onBox(m.diffuse[c], diffuseUpper[c])) return true;
            if (options.fitSpecular && onBox(m.specular[c], options.whiteSpecular ? whiteSpecularUpper : specularUpper[c]))
                return true;
        }
        if (fitFresnel && fresnelOnBound(model, m.fresnel.data())) return true;
        if (!options.fitLobe) return false;
        const float lo = model.getGlossLowerBound(boundsIndex), hi = model.getGlossUpperBound(boundsIndex);
        const float margin = 1e-3f * std::abs(hi - lo);
        for (std::size_t i = 0; i < m.lobe.size(); ++i) {
            const float gloss = model.glossFromLobeParameter(m.lobe[i], static_cast<int>(i));
            if (std::isfinite(gloss) && !(gloss > lo + margin && gloss < hi - margin)) return true;
        }
        return false;
    }

    // The range of lobe parameter `index` (F0 where -1) that the packing holds, around m's value:
    // the values that come back from it unchanged, found by bisection.
    std::pair<double, double> packingRange(const Material& m, int index) const {
        const int numLobe = model.getNumSpecularLobeParameters();
        std::vector<float> lobe = m.lobe, fresnel = m.fresnel, packed(static_cast<std::size_t>(numLobe) + 2);
        std::vector<float> backLobe(lobe.size()), backFresnel(std::max<std::size_t>(fresnel.size(), 1));
        float& value = index < 0 ? fresnel[0] : lobe[static_cast<std::size_t>(index)];
        const float at = value;
        const auto holds = [&](double v) {
            value = static_cast<float>(v);
            if (index < 0) {
                model.prepareFresnelParametersForBoundedOptimization(fresnel.data(), packed.data());
                model.restoreFresnelParametersFromBoundedOptimization(packed.data(), backFresnel.data());
                return std::abs(backFresnel[0] - value) <= 1e-5f * std::max(1.0f, std::abs(value));
            }
            model.prepareSpecularParametersForBoundedOptimization(lobe.data(), nullptr, packed.data(), boundsIndex);
            model.restoreParametersFromBoundedOptimization(packed.data(), backLobe.data(), nullptr, boundsIndex);
            const float back = backLobe[static_cast<std::size_t>(index)];
            return std::abs(back - value) <= 1e-5f * std::max(1.0f, std::abs(value));
        };
        // Out to the first value the packing no longer holds, then back to the bound.
        const auto edge = [&](double direction) {
            double inside = at, outside = at;
            double step = std::max(std::abs(static_cast<double>(at)), 1e-2);
            for (int k = 0; k < 40; ++k, step *= 2.0) {
                outside = at + direction * step;
                if (index < 0 && (outside <= 0.0 || outside >= 1.0)) {
                    outside = direction < 0.0 ? 0.0 : 1.0;
                    break;
                }
                if (!holds(outside)) break;
                inside = outside;
            }
            for (int k = 0; k < 40; ++k) {
                const double mid = 0.5 * (inside + outside);
                (holds(mid) ? inside : outside) = mid;
            }
            return inside;
        };
        if (!holds(at)) return {at, at};
        const double lo = edge(-1.0), hi = edge(1.0);
        value = at;
        return {std::min(lo, static_cast<double>(at)), std::max(hi, static_cast<double>(at))};
    }

    // Whether every residual is affine in its reconstruction, r = a x + b (the plain, relative and
    // semi-relative metrics); then a and b of every channel of every reading.
    bool affineResiduals() {
        // A metric with records (the CIELAB ones) couples the channels; a saturated reading's
        // one-sided term is not affine.
        if (readings.slot > 0 || readings.anyBound) return false;
        const std::uint64_t n = readings.channels;
        slope.assign(readings.count * n, 0.0f);
        offset.assign(readings.count * n, 0.0f);
        const BrdfSampleRecord* record = readings.head;
        for (std::uint64_t j = 0; j < readings.count; ++j, record = record->next) {
            const BrdfChannelSample* channels = record->channels();
            for (std::uint64_t c = 0; c < n; ++c) {
                const float x = std::max(std::abs(channels[c].value), 1e-3f);
                float r[3];
                for (int i = 0; i < 3; ++i)
                    r[i] = metric.computeResidual(channels[c], x * static_cast<float>(i), c, n, nullptr);
                const float scale = std::abs(r[0]) + std::abs(r[1]) + std::abs(r[2]);
                if (!(std::abs(r[2] - 2.0f * r[1] + r[0]) <= 1e-4f * scale)) return false;
                slope[j * n + c] = (r[1] - r[0]) / x;
                offset[j * n + c] = r[0];
            }
        }
        return true;
    }

    // The colours that minimise the cost for the geometry, lobe and F0 of m, each channel's
    // diffuse and specular value in their bounds: a convex quadratic in two values, whose
    // minimum lies inside the box or on one of its edges.
    void solveColours(Material& m) const {
        const std::uint64_t n = readings.channels;
        const std::vector<float>& terms = renderer.termsOf(m);
        for (std::uint64_t c = 0; c < n; ++c) {
            double uu = 0.0, uv = 0.0, vv = 0.0, ub = 0.0, vb = 0.0;
            for (std::uint64_t j = 0; j < readings.count; ++j) {
                const double a = slope[j * n + c], b = offset[j * n + c];
                const double u = a * terms[2 * j], v = a * terms[2 * j + 1];
                uu += u * u;
                uv += u * v;
                vv += v * v;
                ub += u * b;
                vb += v * b;
            }
            const double hd = diffuseUpper[c], hs = specularUpper[c];
            const auto f = [&](double d, double sp) {
                return d * d * uu + 2.0 * d * sp * uv + sp * sp * vv + 2.0 * d * ub + 2.0 * sp * vb;
            };
            const auto clampTo = [](double v, double hi) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, hi); };
            double bestD = 0.0, bestS = 0.0, best = std::numeric_limits<double>::infinity();
            const auto take = [&](double d, double sp) {
                const double value = f(d, sp);
                if (value < best) {
                    best = value;
                    bestD = d;
                    bestS = sp;
                }
            };
            const double det = uu * vv - uv * uv;
            if (det > 1e-12 * std::max(uu * vv, 1e-300)) {
                const double d = (-ub * vv + vb * uv) / det, sp = (-vb * uu + ub * uv) / det;
                if (d >= 0.0 && d <= hd && sp >= 0.0 && sp <= hs) take(d, sp);
            }
            if (!std::isfinite(best)) {
                for (const double d : {0.0, hd}) take(d, vv > 0.0 ? clampTo(-(vb + d * uv) / vv, hs) : 0.0);
                for (const double sp : {0.0, hs}) take(uu > 0.0 ? clampTo(-(ub + sp * uv) / uu, hd) : 0.0, sp);
            }
            m.diffuse[c] = static_cast<float>(bestD);
            m.specular[c] = static_cast<float>(bestS);
        }
    }

    const brdf::LambertBasedBrdfModel<float>& model;
    const metrics::FitMetric<float>& metric;
    Readings& readings;
    JointRefinementOptions options;
    Material material;  // the fixed values, and the free ones of the latest evaluation
    int boundsIndex;
    bool fitFresnel = false;
    bool fitRotation = false;
    float specularLimit = 1.0f;
    float whiteSpecularUpper = 1.0f;
    std::vector<float> diffuseUpper, specularUpper;
    std::vector<float> diffuseBound, specularBound;  // the colour fit's, before boundHoldingTheStart
    int numParameters = 0;
    std::uint64_t padding = 0;
    const float* parameters = nullptr;
    mutable Renderer renderer{model, metric, readings};
    bool project = false;  // colours solved for each geometry instead of fitted
    bool holdAcross = false;  // the normal within one plane (holdOnThePlane)
    float alongX = 0.0f, alongY = 0.0f;
    std::vector<float> slope, offset;
};

// One Levenberg-Marquardt run from p; returns the end's sum of squares (p moves there).
double minimizeFrom(JointRefinementCostFunction& cost, std::vector<float>& p, const JointRefinementOptions& options,
                    std::int32_t& evaluations) {
    minimizer::NonlinearMinimizerLevenbergMarquardt<float, minimizer::NormL<2>> lm(
        &cost, cost.getNumParameters(), cost.getChannels(), false, nullptr);
    // As in the joint normal and lobe fit: difference steps relative to at least 1 (a dark colour
    // or a small tilt lies near 0, where a relative step drowns in rounding), the trust region in
    // the parameters' own units and a first trust region of their size.
    lm.setStepMagnitudeFloor(1.0f);
    lm.setUnitScaling(true);
    lm.setInitialStepFactor(1.0f);
    lm.setParameterTolerance(1e-6f);
    lm.setGradientTolerance(0.0f);
    std::vector<float> residuals(cost.getNumResiduals());
    const auto run = [&](std::vector<float>& q) {
        float finalCost = 0.0f;
        evaluations += lm.minimize(q.data(), &finalCost, nullptr, options.tolerance, options.maxIterations);
        cost.setParameters(q.data());
        cost.getAllResiduals(residuals.data(), 1);
        return sumOfSquares(residuals.data(), residuals.size());
    };
    double end = run(p);
    std::vector<float> again = p;
    if (cost.restartInside(again.data())) {
        const double second = run(again);
        if (second < end) {
            end = second;
            p = again;
        }
    }
    return end;
}

// How much worse an end within the energy limit may render the readings than the end above it and
// still be taken: by a share of the cost of float rounding in its sum (1e-5), or by a
// relative RMS of float rounding against the cost of rendering nothing (3e-6) where the readings
// are rendered exactly.
constexpr double kWithinLimitShare = 1e-5;
constexpr double kWithinLimitRounding = 3e-6;

bool withinRoundingOf(double within, double above, double size) {
    const double rounding = above * kWithinLimitShare + kWithinLimitRounding * kWithinLimitRounding * size;
    return within <= above + rounding;
}

// The same, or on noisy readings where they do not ask for the end above: the likelihood-ratio
// test over the halves and channels on which that end lies above the limit, of its `freedom`.
// Then the readings leave the direction between the two ends free: on noisy ones a run above the
// limit otherwise chases the noise there (GGX metals on five noisy readings ended with specular
// amounts above 5 where ends within the limit lay a few noise variances higher).
bool withinTheLimitRendersAsWell(const brdf::LambertBasedBrdfModel<float>& model, const Material& above,
                                 double within, double aboveCost, double size, double freedom) {
    if (withinRoundingOf(within, aboveCost, size)) return true;
    const EnergyLimitExcess excess = energyLimitExcessOf(model, above.diffuse.data(), above.specular.data(),
                                                         above.fresnel.empty() ? 1.0f : above.fresnel[0],
                                                         above.diffuse.size());
    return !readingsAskForTheFreedEnd(within, aboveCost, std::max(excess.exceeded, 1), freedom);
}

double costOfRenderingNothing(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                              Readings& readings, const Material& m) {
    Material nothing = m;
    std::fill(nothing.diffuse.begin(), nothing.diffuse.end(), 0.0f);
    std::fill(nothing.specular.begin(), nothing.specular.end(), 0.0f);
    nothing.sheen = nullptr;
    std::vector<float> residuals(readings.count * readings.channels);
    Renderer(model, metric, readings).residuals(nothing, residuals.data());
    return std::max(sumOfSquares(residuals.data(), residuals.size()), 1e-30);
}

// The relative fall of the cost below which a run is taken to stop at a minimum.
constexpr double kStationary = 1e-6;

// Runs again from `best` while that lowers its cost by more than a relative kStationary: a run
// stops where the solver's damping grew or its float steps round away, not only at a minimum.
void continueWhileItFalls(JointRefinementCostFunction& cost, const JointRefinementOptions& options,
                          std::vector<float>& best, double& bestCost, std::int32_t& evaluations) {
    // Each pass goes on where the last stopped; a valley that needs more passes than this
    // lowers the cost too little to tell from rounding.
    constexpr int kPasses = 20;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<float> q = best;
        const double c = minimizeFrom(cost, q, options, evaluations);
        if (!(c < bestCost)) break;
        const bool stationary = c > (1.0 - kStationary) * bestCost;
        bestCost = c;
        best = q;
        if (stationary) break;
    }
}

// A last descent from `best` in double with central differences: the solver's forward
// differences of float residuals point off along the flat valley where F0 trades with the
// specular amount (or a tilt with the lobe), and it stops there short of the minimum. Damped
// Gauss-Newton steps, each kept where it lowers the cost, until one lowers it by less than a
// relative kStationary.
void descendInDouble(JointRefinementCostFunction& cost, std::vector<float>& best, double& bestCost,
                     std::int32_t& evaluations) {
    constexpr int kIterations = 50;
    const Eigen::Index n = cost.getNumParameters();
    const std::size_t m = cost.getNumResiduals();
    if (n == 0) return;
    std::vector<float> p(best), r(m);
    const auto evaluate = [&](const Eigen::VectorXd& v, Eigen::VectorXd& out) {
        for (Eigen::Index i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = static_cast<float>(v[i]);
        cost.setParameters(p.data());
        cost.getAllResiduals(r.data(), 1);
        ++evaluations;
        out = Eigen::Map<const Eigen::VectorXf>(r.data(), static_cast<Eigen::Index>(m)).cast<double>();
        const double c = out.squaredNorm();
        return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
    };
    Eigen::VectorXd v(n);
    for (Eigen::Index i = 0; i < n; ++i) v[i] = best[static_cast<std::size_t>(i)];
    // Unbounded: the packed forms map every value into the bounds.
    const std::vector<DescentSlot> free(static_cast<std::size_t>(n), {-std::numeric_limits<double>::infinity(),
                                                                      std::numeric_limits<double>::infinity(), 0.1});
    const double c = descendWithinBounds(evaluate, v, free, kIterations, kStationary);
    if (!(c < bestCost)) return;
    bestCost = c;
    for (Eigen::Index i = 0; i < n; ++i) best[static_cast<std::size_t>(i)] = static_cast<float>(v[i]);
}

// The cost at m, q receiving m packed and r its residuals.
double costAt(JointRefinementCostFunction& f, const Material& m, std::vector<float>& q, std::vector<float>& r,
              std::int32_t& evaluations) {
    f.pack(m, q.data());
    f.setParameters(q.data());
    f.getAllResiduals(r.data(), 1);
    ++evaluations;
    return sumOfSquares(r.data(), r.size());
}

// m with each diffuse value lowered to what the limit leaves beside its specular reflection
// (diffuse + F0 x specular at most 1, F0 1 where the Fresnel term is normalised by it).
Material withTheDiffuseWithinTheLimit(const brdf::LambertBasedBrdfModel<float>& model, Material m) {
    const float f = model.hasNormalizedFresnel() || m.fresnel.empty() ? 1.0f : m.fresnel[0];
    for (std::size_t c = 0; c < m.diffuse.size(); ++c)
        m.diffuse[c] = std::clamp(1.0f - f * m.specular[c], 0.0f, m.diffuse[c]);
    return m;
}

// Where `end` lies above the energy limit on some channel: the refinement again with the limit as
// its bound, from `end` brought within it, the lowest end kept. Its end replaces `end` (true) where
// it renders the readings as well (the two constants above): a run along a direction the readings
// leave free (F0 trading with the specular amount) ended above the limit by chance, not because
// they ask for it. The energy pass's way in (the specular amount lowered at its F0, then the
// colours scaled) alone often led the bounded run into a poor basin: noisy GGX metals that ended
// at F0 0.017-0.09 with an amount of 1.7-9 started there at the amount 1, up to 9 times too little
// reflection at normal incidence, and came back far above the lowest end within the limit, so that
// the end above won by more than the noise. Where that run ends above the end by more than
// rounding, the runs start also from `end` moved along F0's valley to the amount's bound, which
// keeps its reflection at normal incidence (the diffuse lowered beside it, or the pass's way),
// and from the refinement's own start `start`, each only where it renders the
// readings better than the lowest end so far (from every start, the drawn Cook-Torrance and
// normalised-Fresnel GGX runs, whose truths often lie above the limit, took 40 % longer); a lower
// end goes on while it falls. An anisotropic lobe takes them alike: from the pass's way alone, a
// noisy anisotropic GGX pixel at F0 0.025 with specular 16.6 stayed above the limit, where the
// end within it along the valley renders its readings better.
bool takeAnEndWithinTheLimit(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                             const LuminanceRow& luminance, Readings& readings, const JointRefinementOptions& options,
                             int boundsIndex, const Material& start, Material& end, double& endCost,
                             std::int32_t& evaluations) {
    Material limited = end;
    keepWithinTheEnergyLimit(model, limited);
    if (limited.diffuse == end.diffuse && limited.specular == end.specular) return false;
    JointRefinementOptions bounded = options;
    bounded.conserveEnergy = true;
    JointRefinementCostFunction cost(model, metric, luminance, readings, bounded, limited, boundsIndex);
    if (cost.getNumParameters() == 0) return false;
    std::vector<float> q(static_cast<std::size_t>(cost.getNumParameters())), best(q.size());
    cost.pack(limited, best.data());
    double c = minimizeFrom(cost, best, bounded, evaluations);
    const double size = costOfRenderingNothing(model, metric, readings, end);
    // The other starts only where the pass's way ends worse than float rounding leaves (not on an
    // end above the limit by rounding, from readings a material on the limit renders).
    if (!withinRoundingOf(c, endCost, size)) {
        std::vector<Material> starts;
        const auto add = [&](Material m) {
            keepWithinTheEnergyLimit(model, m);
            const auto same = [&](const Material& s) {
                return s.diffuse == m.diffuse && s.specular == m.specular && s.fresnel == m.fresnel && s.lobe == m.lobe;
            };
            if (!same(limited) && std::none_of(starts.begin(), starts.end(), same)) starts.push_back(std::move(m));
        };
        if (const std::optional<Material> along = cost.alongTheValleyToTheLimit(end)) {
            add(withTheDiffuseWithinTheLimit(model, *along));
            add(*along);
        }
        add(start);
        std::vector<float> r(cost.getNumResiduals());
        bool lower = false;
        for (const Material& s : starts) {
            if (!(costAt(cost, s, q, r, evaluations) < c)) continue;
            const double e = minimizeFrom(cost, q, bounded, evaluations);
            if (e < c) {
                c = e;
                best = q;
                lower = true;
            }
        }
        if (lower) {
            continueWhileItFalls(cost, bounded, best, c, evaluations);
            descendInDouble(cost, best, c, evaluations);
        }
    }
    const double freedom = freedomAt(model, metric, readings, end, cost.getNumValues());
    if (!withinTheLimitRendersAsWell(model, end, c, endCost, size, freedom)) return false;
    cost.unpack(best.data(), limited);
    end = limited;
    endCost = c;
    return true;
}

// F0 along its range, dielectric to metal, where an end's valley is probed.
constexpr float kValleyF0[] = {0.02f, 0.05f, 0.15f, 0.4f, 0.7f, 0.95f};

// Where F0 trades with the specular amount (together they set the reflection near normal
// incidence, and only readings towards grazing tell them apart), a run in the packed forms may
// stop on the valley's slope far from its low end, with no value on a bound: a noisy pixel at the
// five Zenoflux images ended with F0 0.968, where F0 0.015 with the same reflection at normal
// incidence renders its readings 3 % better. The valley is probed at F0 over its range (one
// evaluation each); where a probe renders the readings better than the end, a run from the best
// of them, kept where it ends lower (true).
bool startAlongTheF0Valley(JointRefinementCostFunction& f, const Material& start, const JointRefinementOptions& options,
                           std::vector<float>& best, double& bestCost, std::int32_t& evaluations) {
    if (!options.probeTheF0Valley) return false;
    Material end = start;
    f.unpack(best.data(), end);
    std::vector<float> r(f.getNumResiduals()), q(best.size()), lowest;
    double lowestCost = bestCost;
    for (const Material& probe : f.alongTheF0Valley(end, kValleyF0)) {
        const double c = costAt(f, probe, q, r, evaluations);
        if (c < lowestCost) {
            lowestCost = c;
            lowest = q;
        }
    }
    if (lowest.empty()) return false;
    const double c = minimizeFrom(f, lowest, options, evaluations);
    if (!(c < bestCost)) return false;
    best = lowest;
    bestCost = c;
    return true;
}

void coloursForTheLobe(Renderer& renderer, const Readings& readings, float specularCeiling, Material& m);

// On readings whose directions lie in one plane: the free fit's end `best` (from the stages'
// result) against ends started tilted across the plane and against the fit held on the plane. The
// tilt renders alike with either sign, and a normal on the plane stays there; with noise a tilt
// across always lowers the cost a little, so a tilted end is kept only where the readings ask
// for it (the likelihood-ratio test of the one tilt, over the residuals the tilted end leaves
// free). Leaves the chosen end in `best` (packed for the function returned) and its cost in
// `bestCost`.
JointRefinementCostFunction* chooseTheTiltAcross(JointRefinementCostFunction& free, JointRefinementCostFunction& plane,
                                                 Readings& readings, const Material& start,
                                                 const UndeterminedTangents& across,
                                                 const JointRefinementOptions& options, std::vector<float>& best,
                                                 double& bestCost, std::int32_t& evaluations) {
    const float ax = across.axes[0][0], ay = across.axes[0][1];
    const auto acrossOf = [&](const Material& m) { return m.normal[0] * ax + m.normal[1] * ay; };
    const auto withAcross = [&](Material m, float target) {
        const float t = acrossOf(m);
        normalWithinLargestTilt(m.normal[0] + (target - t) * ax, m.normal[1] + (target - t) * ay, m.normal);
        return m;
    };
    const auto runFrom = [&](JointRefinementCostFunction& f, const Material& m, std::vector<float>& q) {
        q.resize(static_cast<std::size_t>(f.getNumParameters()));
        f.pack(m, q.data());
        return minimizeFrom(f, q, options, evaluations);
    };
    // Relative RMS is measured against the cost of rendering nothing.
    const double size = costOfRenderingNothing(free.getModel(), free.getMetric(), readings, start);

    // The tilted ends: the free run's from the stages' result, and runs started across the plane,
    // where the cost changes with the tilt only at second order and a start on it never leaves.
    std::vector<float> tilted = best;
    double tiltedCost = bestCost;
    std::vector<std::vector<float>> ends = {best};
    const float t = acrossOf(start);
    const brdf::LambertBasedBrdfModel<float>& model = free.getModel();
    Renderer renderer(model, free.getMetric(), readings);
    std::vector<Material> starts;
    if (std::abs(t) >= kAcrossStart) {
        starts.push_back(withAcross(start, -t));
    } else if (!model.isAnisotropic() && renderer.isLinear(start)) {
        // An isotropic lobe tilted across renders alike with either sign, so one sign is tried, and
        // beside the stages' lobe a sharp one with the colours that suit it: tilted across, a sharp
        // metal's highlight leaves the readings its tail, which the stages render with a broad
        // lobe and little specular, a basin that a start of that lobe tilted across stays in (a
        // dark metal tilted 8.5 degrees across the Jyxol2 Beta images' plane ended there 0.17 %
        // off, on the plane and tilted alike).
        float ceiling = model.getFresnelNormalization(-1.0f);
        for (const float v : start.specular) ceiling = std::max(ceiling, 1.5f * v);
        for (const float target : {kAcrossStart, kFarAcrossStart}) {
            starts.push_back(withAcross(start, target));
            Material sharp = starts.back();
            for (std::size_t i = 0; i < sharp.lobe.size(); ++i)
                sharp.lobe[i] = model.lobeParameterFromGloss(kSharpAcrossGloss, static_cast<int>(i));
            coloursForTheLobe(renderer, readings, ceiling, sharp);
            starts.push_back(sharp);
        }
    } else {
        // An anisotropic lobe tilted the other way is another start: its rotation's sign differs.
        for (const float target : {kAcrossStart, -kAcrossStart, kFarAcrossStart, -kFarAcrossStart})
            starts.push_back(withAcross(start, target));
    }
    for (const Material& from : starts) {
        std::vector<float> q;
        const double c = runFrom(free, from, q);
        ends.push_back(q);
        if (c < tiltedCost) {
            tiltedCost = c;
            tilted = q;
        }
    }
    // On the plane: from the stages' result with its tilt across set to 0, and from the tilted
    // end with its tilt set back, which may owe its lower cost to the valley its run found rather
    // than to the tilt.
    std::vector<float> onPlane;
    double planeCost = runFrom(plane, withAcross(start, 0.0f), onPlane);
    for (const std::vector<float>& e : ends) {
        if (!(tiltedCost < planeCost)) break;
        Material tiltedEnd = start;
        free.unpack(e.data(), tiltedEnd);
        std::vector<float> q;
        const double c = runFrom(plane, withAcross(tiltedEnd, 0.0f), q);
        if (c < planeCost) {
            planeCost = c;
            onPlane = q;
        }
    }
    Material tiltedEnd = start;
    free.unpack(tilted.data(), tiltedEnd);
    const double freedom = freedomAt(model, free.getMetric(), readings, tiltedEnd, free.getNumValues());
    const bool tiltPays = readingsAskForTheFreedEnd(planeCost, tiltedCost, 1, freedom) &&
                          std::sqrt(tiltedCost / size) < std::sqrt(planeCost / size) - kTiltedGain;
    if (tiltPays) {
        best = tilted;
        bestCost = tiltedCost;
        return &free;
    }
    best = onPlane;
    bestCost = planeCost;
    return &plane;
}

// An end that renders the readings worse than this relative RMS against rendering nothing lies
// in another basin, far beyond what 1 % noise leaves (a dark sharp metal tilted across the plane
// of the Jyxol2 Beta images, whose stages ended with the normal 39 degrees within the plane and
// the lobe on its rough bound, rendered its readings 67 % off). Where the readings are no more
// than the parameters, a fit renders even noisy ones exactly, and a far smaller miss is suspect.
constexpr double kSuspectEnd = 0.02;
constexpr double kSuspectEndOfFewReadings = 1e-4;
// The glosses the spread starts take: sharp to rough over the model's range.
constexpr float kSpreadGlosses[] = {0.95f, 0.8f, 0.6f, 0.4f, 0.2f};

// The colours that render the readings best in their own units for the geometry, lobe and F0 of
// m, each channel's diffuse value in [0, 1] and its specular one in [0, `specularCeiling`]: a start
// whose colours suit its lobe (a sharp lobe's highlight is many times a rough one's at the same
// amount). Few readings of a rough lobe make the two terms nearly alike, where the free solution
// runs off to amounts of opposite sign; the lowest of it and either colour alone, in the box.
void coloursForTheLobe(Renderer& renderer, const Readings& readings, float specularCeiling, Material& m) {
    const std::vector<float>& terms = renderer.termsOf(m);
    for (std::uint64_t c = 0; c < readings.channels; ++c) {
        const ColourSums s = colourSumsOf(terms, readings.head, readings.count, c);
        const auto cost = [&](double d, double sp) { return s.costLessTheReadings(d, sp); };
        const auto inBox = [&](double d, double sp) {
            return std::array<double, 2>{std::clamp(d, 0.0, 1.0), std::clamp(sp, 0.0, static_cast<double>(specularCeiling))};
        };
        std::vector<std::array<double, 2>> candidates = {inBox(s.aa > 0.0 ? s.ay / s.aa : 0.0, 0.0),
                                                         inBox(0.0, s.bb > 0.0 ? s.by / s.bb : 0.0)};
        if (double d = 0.0, sp = 0.0; s.freeMinimum(d, sp)) candidates.push_back(inBox(d, sp));
        // A start without a specular part gives the lobe and the normal no slope: the diffuse
        // part alone is the last choice.
        std::array<double, 2> chosen = candidates[1][1] > 0.0 ? candidates[1] : candidates[0];
        for (const auto& k : candidates)
            if (k[1] > 0.0 && cost(k[0], k[1]) < cost(chosen[0], chosen[1])) chosen = k;
        m.diffuse[c] = static_cast<float>(chosen[0]);
        m.specular[c] = static_cast<float>(chosen[1]);
    }
}

// Where the end `best` is suspect (above), runs of `f` from the zenith and from the stages' and the
// end's normals (held on the plane where `f` holds it there, `across` its axis) with lobes spread
// from sharp to rough, each with the colours that suit it, the lowest end kept. True where one
// went lower.
bool spreadStartsWhereTheEndIsSuspect(JointRefinementCostFunction& f, const brdf::LambertBasedBrdfModel<float>& model,
                                      const metrics::FitMetric<float>& metric, Readings& readings,
                                      const Material& start, const float* across,
                                      const JointRefinementOptions& options, std::vector<float>& best,
                                      double& bestCost, std::int32_t& evaluations) {
    if (!options.spreadWhereSuspect || !options.fitLobe || start.lobe.empty()) return false;
    const double size = costOfRenderingNothing(model, metric, readings, start);
    const bool few = readings.count * readings.channels <= static_cast<std::uint64_t>(f.getNumParameters());
    const double suspect = few ? kSuspectEndOfFewReadings : kSuspectEnd;
    if (!(bestCost > suspect * suspect * size)) return false;
    Renderer renderer(model, metric, readings);
    if (!renderer.isLinear(start)) return false;
    // The specular amounts the starts may take: those the stages reached, and at least the
    // model's limit.
    float ceiling = model.getFresnelNormalization(-1.0f);
    for (const float v : start.specular) ceiling = std::max(ceiling, 1.5f * v);
    std::vector<std::array<float, 3>> normals = {{0.0f, 0.0f, 1.0f}};
    const auto addOwn = [&](const float* normal) {
        std::array<float, 3> own = {normal[0], normal[1], normal[2]};
        if (across != nullptr) {
            const float t = own[0] * across[0] + own[1] * across[1];
            normalWithinLargestTilt(own[0] - t * across[0], own[1] - t * across[1], own.data());
        }
        if (!(own[2] < 0.9999f)) return;
        for (const std::array<float, 3>& n : normals)
            if (n[0] * own[0] + n[1] * own[1] + n[2] * own[2] > 0.9999f) return;
        normals.push_back(own);
        // The stages' normal of a tilted pixel often overshoots its tilt (a highlight
        // rendered by a rough lobe tilted farther): halfway back to the zenith too.
        std::array<float, 3> half;
        const float length = std::sqrt(2.0f * (1.0f + own[2]));
        normalWithinLargestTilt(own[0] / length, own[1] / length, half.data());
        normals.push_back(half);
    };
    if (options.fitNormal) {
        addOwn(start.normal);
        // The end's normal too, where the runs moved it: on the three Brumali images tilted
        // height-correlated GGX pixels, from the stages' normal and halfway back from it, ended
        // 0.17-0.44 % off readings the truth renders exactly, and from the end's normal reach them.
        Material end = start;
        f.unpack(best.data(), end);
        addOwn(end.normal);
    }
    bool lower = false;
    for (const std::array<float, 3>& normal : normals)
        for (const float gloss : kSpreadGlosses) {
            Material m = start;
            std::copy(normal.begin(), normal.end(), m.normal);
            for (std::size_t i = 0; i < m.lobe.size(); ++i)
                m.lobe[i] = model.lobeParameterFromGloss(gloss, static_cast<int>(i));
            coloursForTheLobe(renderer, readings, ceiling, m);
            std::vector<float> q(best.size());
            f.pack(m, q.data());
            const double c = minimizeFrom(f, q, options, evaluations);
            if (c < bestCost) {
                bestCost = c;
                best = q;
                lower = true;
            }
        }
    return lower;
}

}  // namespace

float specularScaleAlongTheF0Valley(const brdf::LambertBasedBrdfModel<float>& model, const float* from,
                                    const float* to) {
    if (model.hasNormalizedFresnel()) return 1.0f;
    const float at = model.evaluateFresnel(1.0f, 1.0f, to);
    if (!(at > 0.0f)) return std::numeric_limits<float>::quiet_NaN();
    return model.evaluateFresnel(1.0f, 1.0f, from) / at;
}

double jointRefinementCost(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                           const BrdfInputSamples& samples, const data::FittingData& record) {
    Readings readings = readingsOf(samples, metric);
    if (readings.count == 0) return 0.0;
    const Material m = materialOf(model, record, readings.channels);
    std::vector<float> residuals(readings.count * readings.channels);
    Renderer(model, metric, readings).residuals(m, residuals.data());
    return sumOfSquares(residuals.data(), residuals.size());
}

JointRefinementResult refineJointly(const brdf::LambertBasedBrdfModel<float>& model,
                                    const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                    const BrdfInputSamples& samples, data::FittingData& record,
                                    const JointRefinementOptions& options) {
    JointRefinementResult result;
    Readings readings = readingsOf(samples, metric);
    if (readings.count == 0 || record.diffuseColor == nullptr || record.specularColor == nullptr ||
        record.specularLobeParameters == nullptr)
        return result;
    const Material start = materialOf(model, record, readings.channels);
    JointRefinementCostFunction cost(model, metric, luminance, readings, options, start,
                                     samples.getSampleFlag() ? 1 : 0);
    {
        std::vector<float> residuals(readings.count * readings.channels);
        Renderer(model, metric, readings).residuals(start, residuals.data());
        result.startCost = sumOfSquares(residuals.data(), residuals.size());
    }
    result.endCost = result.startCost;
    if (cost.getNumParameters() == 0 || !std::isfinite(result.startCost)) return result;

    std::vector<float> p(static_cast<std::size_t>(cost.getNumParameters()));
    cost.pack(start, p.data());
    std::vector<float> best = p;
    double bestCost = minimizeFrom(cost, best, options, result.evaluations);
    // A start beyond the colour fit's bounds starts once more inside them.
    Material from = start;
    if (Material inside; cost.insideTheBounds(start, inside)) {
        std::vector<float> q(p.size());
        cost.pack(inside, q.data());
        const double c = minimizeFrom(cost, q, options, result.evaluations);
        if (c < bestCost) {
            bestCost = c;
            best = q;
            from = inside;
        }
    }

    // The function the end is packed for: the free one, or on in-plane readings the one that
    // holds the normal on the plane where a tilt across it lowers the cost by no more than noise.
    JointRefinementCostFunction* chosen = &cost;
    std::optional<JointRefinementCostFunction> onThePlane;
    float acrossAxis[2] = {0.0f, 0.0f};
    if (options.fitNormal) {
        const UndeterminedTangents across = undeterminedTangentsOf(readings);
        if (across.count == 1) {
            acrossAxis[0] = across.axes[0][0];
            acrossAxis[1] = across.axes[0][1];
            onThePlane.emplace(model, metric, luminance, readings, options, start, samples.getSampleFlag() ? 1 : 0);
            onThePlane->holdOnThePlane(across.axes[0][0], across.axes[0][1]);
            chosen = chooseTheTiltAcross(cost, *onThePlane, readings, from, across, options, best, bestCost,
                                         result.evaluations);
        }
    }

    // A run that stops in the valley where F0 trades with the specular colour stops where the
    // solver's damping grew; once more from its end it goes on, while the cost keeps falling by
    // more than a relative 1e-6.
    continueWhileItFalls(*chosen, options, best, bestCost, result.evaluations);
    descendInDouble(*chosen, best, bestCost, result.evaluations);
    if (spreadStartsWhereTheEndIsSuspect(*chosen, model, metric, readings, from, chosen == &cost ? nullptr : acrossAxis,
                                         options, best, bestCost, result.evaluations)) {
        continueWhileItFalls(*chosen, options, best, bestCost, result.evaluations);
        descendInDouble(*chosen, best, bestCost, result.evaluations);
    }
    if (startAlongTheF0Valley(*chosen, start, options, best, bestCost, result.evaluations)) {
        continueWhileItFalls(*chosen, options, best, bestCost, result.evaluations);
        descendInDouble(*chosen, best, bestCost, result.evaluations);
    }

    Material end = start;
    chosen->unpack(best.data(), end);
    if (options.descendInValues) chosen->descendInValues(end, bestCost, result.evaluations);
    const bool limited = options.limitWhereFree && !options.conserveEnergy &&
                         takeAnEndWithinTheLimit(model, metric, luminance, readings, options, cost.getBoundsIndex(),
                                                 from, end, bestCost, result.evaluations);
    if (!limited && !(bestCost < result.startCost)) return result;
    std::copy_n(end.normal, 3, record.normal);
    record.rotation = end.rotation;
    std::copy(end.diffuse.begin(), end.diffuse.end(), record.diffuseColor);
    std::copy(end.specular.begin(), end.specular.end(), record.specularColor);
    std::copy(end.lobe.begin(), end.lobe.end(), record.specularLobeParameters);
    if (!end.fresnel.empty()) std::copy(end.fresnel.begin(), end.fresnel.end(), record.fresnelParameters);
    // The amounts are the colours' luminance, as the colour adjustment keeps them.
    if (luminance.size() == static_cast<Eigen::Index>(readings.channels)) {
        double d = 0.0, s = 0.0;
        for (std::uint64_t c = 0; c < readings.channels; ++c) {
            d += luminance[static_cast<Eigen::Index>(c)] * end.diffuse[c];
            s += luminance[static_cast<Eigen::Index>(c)] * end.specular[c];
        }
        record.diffuseAmount = static_cast<float>(d);
        record.specularAmount = static_cast<float>(s);
    }
    result.endCost = bestCost;
    result.improved = bestCost < result.startCost;
    return result;
}

bool readingsAskForTheEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model,
                                       const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                       const BrdfInputSamples& samples, const data::FittingData& above,
                                       double aboveCost, double withinCost, const JointRefinementOptions& options) {
    Readings readings = readingsOf(samples, metric);
    if (readings.count == 0 || above.diffuseColor == nullptr || above.specularColor == nullptr ||
        above.specularLobeParameters == nullptr)
        return true;
    const Material end = materialOf(model, above, readings.channels);
    const JointRefinementCostFunction cost(model, metric, luminance, readings, options, end,
                                           samples.getSampleFlag() ? 1 : 0);
    const double size = costOfRenderingNothing(model, metric, readings, end);
    const double freedom = freedomAt(model, metric, readings, end, cost.getNumValues());
    return !withinTheLimitRendersAsWell(model, end, withinCost, aboveCost, size, freedom);
}

JointRefinementStep::JointRefinementStep(const brdf::LambertBasedBrdfModel<float>* model,
                                         const metrics::FitMetric<float>* metric, const LuminanceRow& luminance,
                                         const JointRefinementOptions& options)
    : model(model), metric(metric), luminance(luminance), options(options) {}

void JointRefinementStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    last = refineJointly(*model, *metric, luminance, samples, data, options);
    iterations = last.evaluations;
    error = static_cast<float>(std::sqrt(last.endCost));
    addValue("improved", last.improved ? 1.0 : 0.0);
}

}  // namespace KORVELT::fitting::brdffitting

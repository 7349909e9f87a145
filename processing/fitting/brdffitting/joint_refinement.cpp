// The joint last refinement of a fit. The colours enter the rendering linearly for given lobe, F0,
// rotation and normal, so the cost is minimised over those values alone, the colours solved exactly
// at every point (variable projection; where the rendering is not linear in them they are values of
// the same problem). One bounded trust-region run in the values themselves goes from each start to
// a point where the first-order test holds and, where a free normal meets a lobe's grazing cutoff,
// no step across it lowers the cost; the starts (startsOf) are the record as it came, its normal at
// the zenith, halfway there, mirrored through it and where the readings put a glossy lobe's
// highlight or a matte surface's normal, on in-plane readings the record tilted across the plane,
// any other starts given (an SVBRDF pixel's neighbours' ends, with which the multistart also goes
// on from an end of its own) and the lowest cells of a sampling of the lobe and F0 (half of them at
// the zenith where the record is tilted; on in-plane readings each cell at its own lowest tilt
// along the plane), none derived from another run's end; the lowest end is kept, and once one
// renders the readings to float rounding no later one could be, so the later starts are not run. On
// in-plane readings the same starts run held on the plane, with the rotation as the readings see it
// there (foldTheRotation; a GGX lobe's cells sampled there over its means along the plane as well),
// and one test decides whether the readings ask for the tilt across it; where the end lies above
// the energy limit and the fit may keep it only where the readings ask for it, the runs that ended
// above it go on with the limit as a bound from their ends brought within it, the same starts run
// so too (a folded GGX lobe's values there its two means along the plane, meansOfTheWidths), and
// one test decides between the two ends.
#include "processing/fitting/brdffitting/joint_refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/microfacet_terms.h"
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
#include "processing/utils/logging.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// sin 10 degrees: where the tilt across the plane of every direction is smaller, its starts of
// both signs lie this far out. There the cost changes with the tilt only at second order, so a
// start on the plane never leaves it.
constexpr float kAcrossStart = 0.17364818f;
// sin 20 degrees: the farther starts, for tilts of a sharp lobe whose highlight a start 10
// degrees across does not reach.
constexpr float kFarAcrossStart = 0.34202014f;
// How much better, in relative RMS, a fit tilted across the plane must render the readings, at
// least: ties on noise-free readings differ by rounding only.
constexpr double kTiltedGain = 1e-5;

// The cost of float rounding in a fit: a relative RMS of 1e-6, this share of the cost of rendering
// nothing.
constexpr double kRoundingShare = 1e-12;

// How far apart two ends' costs lie within float rounding: a share 1e-5 of the cost, at least
// the cost of rounding itself (`floor`).
double roundingOfAnEnd(double cost, double floor) {
    constexpr double kEndShare = 1e-5;
    return std::max(kEndShare * cost, floor);
}

// The readings the cost walks: the multi-channel records, or the single-channel ones where a set
// has none, with the metric's record of each (its channels' targets), computed once.
struct Readings {
    const BrdfSampleRecord* head = nullptr;
    std::uint64_t count = 0;
    std::uint64_t channels = 0;
    bool multi = false;
    std::uint64_t slot = 0;        // floats per metric record
    std::vector<float> metricData;  // count x slot
    std::vector<const BrdfSampleRecord*> records;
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
    for (const BrdfSampleRecord* record = r.head; r.records.size() < r.count; record = record->next)
        r.records.push_back(record);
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

// One material and normal as the model renders them.
struct Material {
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    std::vector<float> diffuse, specular, lobe, fresnel;
    const float* sheen = nullptr;
    const float* sheenLobe = nullptr;
};

// The normal of m with its tilt toward the unit direction (ax, ay, 0) set to `target`, its tilt
// across that direction kept.
Material withTiltToward(Material m, float ax, float ay, float target) {
    const float t = m.normal[0] * ax + m.normal[1] * ay;
    normalWithinLargestTilt(m.normal[0] + (target - t) * ax, m.normal[1] + (target - t) * ay, m.normal);
    return m;
}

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
        clipped.resize(readings.channels);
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
        for (std::uint64_t j = 0; j < readings.count; ++j, record = record->next) {
            if (useTerms) {
                residualsOfTerms(m, j, terms[2 * j], terms[2 * j + 1], out + j * n);
                continue;
            }
            std::fill(sum.begin(), sum.end(), 0.0f);
            const BrdfLightSample* lights = record->lights();
            for (std::uint32_t l = 0; l < record->lightCount; ++l) {
                model.evaluateBrdf(value.data(), n, m.normal, m.rotation, m.diffuse.data(), m.specular.data(),
                                   m.lobe.data(), fresnel, lights[l].direction, record->viewDirection, 1.0f,
                                   m.sheen, m.sheenLobe);
                for (std::uint64_t c = 0; c < n; ++c) sum[c] += value[c] * lights[l].weight;
            }
            metricResiduals(j, sum.data(), out + j * n);
        }
    }

    // The residuals of reading j where it renders m's colours with the terms a and b (m linear).
    void residualsOfTerms(const Material& m, std::uint64_t j, float a, float b, float* out) {
        const std::uint64_t n = readings.channels;
        if (inDouble()) {
            double x[3];
            for (std::uint64_t c = 0; c < 3; ++c)
                x[c] = static_cast<double>(m.diffuse[c]) * a + static_cast<double>(m.specular[c]) * b;
            cielabResiduals(j, x, out, nullptr);
            return;
        }
        for (std::uint64_t c = 0; c < n; ++c) sum[c] = m.diffuse[c] * a + m.specular[c] * b;
        metricResiduals(j, sum.data(), out);
    }

    // The residuals of reading j where it renders `rendered` (n channels): a saturated reading
    // bounds what the instrument saw from below, so a rendering above it counts as at its value
    // and the cost there is one-sided.
    // Linear: a saturated reading's residual two-sided, and CIELAB in its form linearised around
    // the readings, which is affine in the rendering (a start of the colours' solve).
    void metricResiduals(std::uint64_t j, const float* rendered, float* r, bool linear = false) {
        const std::uint64_t n = readings.channels;
        std::copy_n(rendered, n, clipped.data());
        float* slot = readings.slot > 0 ? readings.metricData.data() + j * readings.slot : nullptr;
        const BrdfChannelSample* channels = readings.records[j]->channels();
        if (inDouble() && !linear) {
            const double x[3] = {rendered[0], rendered[1], rendered[2]};
            cielabResiduals(j, x, r, nullptr);
            return;
        }
        if (readings.anyBound && readings.bound[j] && !linear)
            for (std::uint64_t c = 0; c < n; ++c) clipped[c] = std::min(clipped[c], channels[c].value);
        const std::vector<std::uint64_t>& order = readings.multi ? metric.getChannelOrder() : single;
        for (const std::uint64_t c : order) {
            if (cielab != nullptr && slot != nullptr && linear) {
                const metrics::DeltaELinearApproximationMetric<float>& base = *cielab;
                base.DeltaELinearApproximationMetric<float>::supplyReconstruction(channels[c], c, n, clipped[c], slot);
                r[c] = base.DeltaELinearApproximationMetric<float>::computeResidual(channels[c], clipped[c], c, n, slot);
                continue;
            }
            if (cielab != nullptr && slot != nullptr) {
                r[c] = cielab->supplyAndComputeResidual(channels[c], clipped[c], c, n, slot);
                continue;
            }
            if (slot != nullptr) metric.supplyReconstruction(channels[c], c, n, clipped[c], slot);
            r[c] = metric.computeResidual(channels[c], clipped[c], c, n, slot);
        }
    }

    // metricResiduals of reading j with their slopes on its rendering (n x n, row e the slopes of
    // channel e's residual): a saturated reading rendered above its value, which counts as at its
    // value, has none on that channel.
    void metricResidualsAndSlopes(std::uint64_t j, const float* rendered, float* r, float* slopes) {
        const std::uint64_t n = readings.channels;
        const BrdfChannelSample* channels = readings.records[j]->channels();
        const bool bound = readings.anyBound && readings.bound[j];
        std::copy_n(rendered, n, clipped.data());
        if (bound)
            for (std::uint64_t c = 0; c < n; ++c) clipped[c] = std::min(clipped[c], channels[c].value);
        float* slot = readings.slot > 0 ? readings.metricData.data() + j * readings.slot : nullptr;
        metric.computeResidualsAndSlopes(channels, clipped.data(), n, slot, r, slopes);
        if (!bound) return;
        for (std::uint64_t c = 0; c < n; ++c)
            if (rendered[c] > channels[c].value)
                for (std::uint64_t e = 0; e < n; ++e) slopes[e * n + c] = 0.0f;
    }

    // Whether the residuals are CIELAB's full form of three channels, rendered and computed in
    // double (cielabResiduals): in float the opponent residuals, scaled differences of lightnesses
    // near 100, are rounded by 1e-5 and more, which hides a fit's slope along a flat valley.
    bool inDouble() const { return cielab != nullptr && readings.slot > 0 && readings.channels == 3; }

    // The rendering d_c A_j + s_c B_j of reading j's channel c at m's colours, in double.
    static double renderedInDouble(const Material& m, const std::vector<float>& terms, std::uint64_t j,
                                   std::uint64_t c) {
        return static_cast<double>(m.diffuse[c]) * terms[2 * j] + static_cast<double>(m.specular[c]) * terms[2 * j + 1];
    }
    // The same of reading j's three channels.
    static void renderInDouble(const Material& m, const std::vector<float>& terms, std::uint64_t j, double* x) {
        for (std::uint64_t c = 0; c < 3; ++c) x[c] = renderedInDouble(m, terms, j, c);
    }

    // The residuals of reading j (and their slopes, 3 x 3, where not null) where it renders
    // `rendered`; a saturated reading as metricResidualsAndSlopes takes it.
    void cielabResiduals(std::uint64_t j, const double* rendered, float* r, float* slopes) const {
        const BrdfChannelSample* channels = readings.records[j]->channels();
        const bool bound = readings.anyBound && readings.bound[j];
        double x[3];
        for (int c = 0; c < 3; ++c) x[c] = bound ? std::min<double>(rendered[c], channels[c].value) : rendered[c];
        cielab->residualsAndSlopesInDouble(channels, x, readings.metricData.data() + j * readings.slot, r, slopes);
        if (!bound || slopes == nullptr) return;
        for (int c = 0; c < 3; ++c)
            if (rendered[c] > channels[c].value)
                for (int e = 0; e < 3; ++e) slopes[e * 3 + c] = 0.0f;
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
    std::vector<float> lobe, fresnel, terms, sum, clipped, value;
    const std::vector<std::uint64_t> single = {0};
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

// A rotation within [-pi/2, pi/2): a lobe turned by half a turn renders alike.
template <typename T>
T withinAHalfTurn(T rotation) {
    constexpr T pi = static_cast<T>(3.14159265358979323846);
    return rotation - pi * std::floor((rotation + static_cast<T>(0.5) * pi) / pi);
}

// Every light's direction and its reading's view direction, three floats each.
struct Directions {
    std::vector<float> lights, views;
};

Directions directionsOf(const Readings& readings) {
    Directions out;
    const BrdfSampleRecord* record = readings.head;
    for (std::uint64_t j = 0; j < readings.count; ++j, record = record->next) {
        const BrdfLightSample* l = record->lights();
        for (std::uint32_t k = 0; k < record->lightCount; ++k) {
            out.lights.insert(out.lights.end(), l[k].direction, l[k].direction + 3);
            out.views.insert(out.views.end(), record->viewDirection, record->viewDirection + 3);
        }
    }
    return out;
}

// Whether every direction lies in the plane whose normal is (ax, ay, 0), to float rounding of a
// unit direction.
bool inThePlane(const Directions& d, float ax, float ay) {
    constexpr float kInThePlane = 1e-5f;
    for (const std::vector<float>* v : {&d.lights, &d.views})
        for (std::size_t i = 0; i < v->size(); i += 3)
            if (std::abs((*v)[i] * ax + (*v)[i + 1] * ay) > kInThePlane) return false;
    return true;
}

double sumOfSquares(const float* residuals, std::size_t count) {
    double s = 0.0;
    for (std::size_t i = 0; i < count; ++i) s += static_cast<double>(residuals[i]) * residuals[i];
    return s;
}

// The cost of m on the readings: its residuals' sum of squares.
double costAt(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
              Readings& readings, const Material& m) {
    std::vector<float> residuals(readings.count * readings.channels);
    Renderer(model, metric, readings).residuals(m, residuals.data());
    return sumOfSquares(residuals.data(), residuals.size());
}

// The cost of rendering nothing at m: m with its colours and sheen at 0.
double costOfRenderingNothing(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                              Readings& readings, const Material& m) {
    Material nothing = m;
    std::fill(nothing.diffuse.begin(), nothing.diffuse.end(), 0.0f);
    std::fill(nothing.specular.begin(), nothing.specular.end(), 0.0f);
    nothing.sheen = nullptr;
    return std::max(costAt(model, metric, readings, nothing), 1e-30);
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

// The energy pass on every channel of m.
void keepWithinTheEnergyLimit(const brdf::LambertBasedBrdfModel<float>& model, Material& m) {
    conserveMeasurementEnergy(model, m.diffuse.data(), m.specular.data(), m.fresnel.empty() ? 1.0f : m.fresnel[0],
                              m.diffuse.size());
}

// Each reading's channels summed.
std::vector<double> valuesOf(const Readings& readings) {
    std::vector<double> values(readings.count, 0.0);
    for (std::uint64_t j = 0; j < readings.count; ++j)
        for (std::uint64_t c = 0; c < readings.channels; ++c) values[j] += readings.records[j]->channels()[c].value;
    return values;
}

// m with F0 raised to meet the specular amount's bound (at most `highest`), its specular scaled so
// that the brightest reading's specular term renders as at m, then brought within the limit; none
// where the amount lies within its bound. Where every reading has one half-angle the two render
// alike and the readings see F0 only through the limit; elsewhere it is one more projection of the
// end onto the bound, true to the highlight (keeping F0 x specular, the term at normal incidence,
// loses the rise of a low F0's term towards grazing). Where the Fresnel term is normalised by F0,
// F0 rises to the amount and the specular stays.
std::optional<Material> tradedAlongF0(const brdf::LambertBasedBrdfModel<float>& model, const Readings& readings,
                                      const Material& m, double highest) {
    if (m.fresnel.empty() || m.specular.empty()) return std::nullopt;
    const bool normalized = model.hasNormalizedFresnel();
    const float f0 = m.fresnel[0], largest = *std::max_element(m.specular.begin(), m.specular.end());
    if (!(largest > (normalized ? f0 : 1.0f)) || !(f0 > 0.0f)) return std::nullopt;
    Material t = m;
    if (normalized) {
        const float to = std::min(largest, static_cast<float>(highest));
        if (!(to > f0)) return std::nullopt;
        t.fresnel[0] = to;
        keepWithinTheEnergyLimit(model, t);
        return t;
    }
    const std::vector<double> values = valuesOf(readings);
    const std::size_t brightest =
        static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    // The brightest reading's specular term at F0 x.
    std::vector<float> terms, fresnel = m.fresnel;
    const auto termAt = [&](double x) {
        fresnel[0] = static_cast<float>(x);
        linearColourTerms(model, readings.records[brightest], 1, m.normal, m.rotation, m.lobe.data(), fresnel.data(),
                          terms);
        return static_cast<double>(terms[1]);
    };
    const double at = values.empty() ? 0.0 : termAt(f0), target = largest * at;
    // Where the specular lights no reading, F0 x specular is kept, the term at normal incidence.
    double to = std::min(static_cast<double>(f0) * largest, highest);
    if (target > 0.0 && std::isfinite(target)) {
        // The term rises with F0: the F0 at which the amount's bound renders it, by bisection.
        double lo = f0;
        to = highest;
        if (termAt(to) > target)
            for (int i = 0; i < 40 && to - lo > 1e-7 * to; ++i) {
                const double mid = 0.5 * (lo + to);
                (termAt(mid) < target ? lo : to) = mid;
            }
    }
    if (!(to > f0)) return std::nullopt;
    t.fresnel[0] = static_cast<float>(to);
    const double moved = at > 0.0 ? termAt(to) : 0.0;
    const double scale = moved > 0.0 ? at / moved : f0 / to;
    for (float& v : t.specular) v = static_cast<float>(v * scale);
    keepWithinTheEnergyLimit(model, t);
    return t;
}

// The matrices of a colour problem of at most Max columns (Eigen::Dynamic: any), sized so that
// one of at most Max columns lives on the stack: its bound rows (each colour >= 0 and two energy
// rows per channel) and its KKT system.
template <int Max>
struct ColourProblem {
    static constexpr int kRows = Max == Eigen::Dynamic ? Eigen::Dynamic : 3 * Max;
    static constexpr int kSystem = Max == Eigen::Dynamic ? Eigen::Dynamic : 4 * Max;
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, Max, Max>;
    using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, Max, 1>;
    using Rows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kRows, Max>;
    using Limits = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kRows, 1>;
    using System = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kSystem, kSystem>;
    using SystemVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kSystem, 1>;
    using RowList = Eigen::Matrix<Eigen::Index, Eigen::Dynamic, 1, 0, kRows, 1>;
    using ColumnList = Eigen::Matrix<Eigen::Index, Eigen::Dynamic, 1, 0, Max, 1>;
};

// The ridge added to colour i's diagonal in the colours' normal equations `h`: 1e-10 of that
// diagonal, and 1e-20 of their mean one, so that directions the readings leave undetermined keep
// where the colours start. Of its own diagonal, not of the mean: a colour the readings see faintly
// (a specular colour whose sharp lobe lights them with little, beside a dark diffuse whose steep
// CIELAB slopes give it a diagonal 3e8 times as large) was held a percent toward its start, and
// the solve stopped there with the cost still falling along it.
inline double colourRidgeOf(double diagonal, double meanDiagonal) {
    return 1e-10 * std::max(diagonal, 0.0) + 1e-20 * std::max(meanDiagonal, 1e-280);
}

template <typename Matrix>
double meanDiagonalOf(const Matrix& h) {
    return h.trace() / static_cast<double>(std::max<Eigen::Index>(h.cols(), 1));
}

// h with colourRidgeOf added to its diagonal.
template <typename Matrix>
void addColourRidges(Matrix&& h) {
    const double mean = meanDiagonalOf(h);
    for (Eigen::Index i = 0; i < h.cols(); ++i) h(i, i) += colourRidgeOf(h(i, i), mean);
}

// minimiseWithinRows (below) on a problem whose H has a unit diagonal and whose rows have unit length.
template <int Max>
bool minimiseWithinScaledRows(const typename ColourProblem<Max>::Matrix& h,
                              const typename ColourProblem<Max>::Vector& c, const typename ColourProblem<Max>::Rows& a,
                              const typename ColourProblem<Max>::Limits& b, typename ColourProblem<Max>::Vector& z,
                              const std::vector<Eigen::Index>& warm) {
    using Problem = ColourProblem<Max>;
    const Eigen::Index n = z.size(), rows = a.rows();
    typename Problem::RowList active(rows);
    Eigen::Index k = 0;
    for (const Eigen::Index row : warm) active[k++] = row;
    const auto isActive = [&](Eigen::Index row) {
        for (Eigen::Index i = 0; i < k; ++i)
            if (active[i] == row) return true;
        return false;
    };
    typename Problem::System kkt;
    typename Problem::SystemVector rhs, solution;
    typename Problem::Vector p;
    // After a full step z is the minimum of the active rows, and their multipliers decide; the row
    // left there.
    bool minimal = false;
    Eigen::Index left = -1;
    for (int iteration = 0; iteration < 4 * static_cast<int>(n + rows) + 8; ++iteration) {
        kkt.setZero(n + k, n + k);
        rhs.setZero(n + k);
        kkt.topLeftCorner(n, n) = h;
        rhs.head(n) = -(h * z + c);
        for (Eigen::Index i = 0; i < k; ++i) {
            kkt.block(n + i, 0, 1, n) = a.row(active[i]);
            kkt.block(0, n + i, n, 1) = a.row(active[i]).transpose();
        }
        solution = kkt.fullPivLu().solve(rhs);
        p = solution.head(n);
        if (!p.allFinite()) return false;
        // The step is nothing where it lowers the value by no more than the value's own rounding:
        // the KKT solve leaves a step of its rounding, which need not lie below 1e-13, and the
        // rows it holds would never be weighed for leaving.
        const auto withinRounding = [&] {
            const typename Problem::Vector hz = h * z;
            return 0.5 * p.dot(h * p) <=
                   16.0 * std::numeric_limits<double>::epsilon() * (0.5 * std::abs(z.dot(hz)) + std::abs(c.dot(z)));
        };
        if (minimal || p.norm() <= 1e-13 * std::max(1.0, z.norm()) || withinRounding()) {
            // After a full step the solve's next step is its rounding, which need not shrink from
            // one solve to the next where H is near singular.
            minimal = false;
            // At the minimum of the active rows: done unless a row holds z where leaving it lowers
            // the value. The KKT solution holds the multipliers themselves (H p + A'l = -(Hz + c),
            // so at p = 0 the gradient is -A'l): a negative one is such a row.
            Eigen::Index worst = -1;
            double most = -1e-14;
            for (Eigen::Index i = 0; i < k; ++i)
                if (solution[n + i] < most) {
                    most = solution[n + i];
                    worst = i;
                }
            if (worst < 0) return true;
            left = active[worst];
            for (Eigen::Index i = worst; i + 1 < k; ++i) active[i] = active[i + 1];
            --k;
            continue;
        }
        double step = 1.0;
        Eigen::Index blocking = -1;
        for (Eigen::Index i = 0; i < rows; ++i) {
            if (isActive(i)) continue;
            const double ap = a.row(i).dot(p);
            if (!(ap > 1e-15)) continue;
            const double t = (b[i] - a.row(i).dot(z)) / ap;
            if (t < step) {
                step = std::max(t, 0.0);
                blocking = i;
            }
        }
        // A row left for its negative multiplier is left along a step away from it. A step that
        // meets it again at once (it was tight) shows that sign to be the solve's rounding: z is
        // the minimum. Taken again, the row would be left and met again until the cap.
        if (blocking >= 0 && blocking == left) return true;
        left = -1;
        z += step * p;
        if (blocking >= 0) active[k++] = blocking;
        minimal = blocking < 0;
    }
    return false;
}

// The minimum of 1/2 z'Hz + c'z over the z with a_i'z <= b_i for every row i of (A, b), H positive
// definite, from the feasible z given, the rows `warm` (tight there) active at first (a primal
// active-set method: each step solves the problem with the active rows as equalities, moves as far
// towards its solution as the other rows allow, and drops an active row whose multiplier turns
// negative). z moves to the minimum; false where the iterations ran out first.
template <int Max>
bool minimiseWithinRows(const typename ColourProblem<Max>::Matrix& h, const typename ColourProblem<Max>::Vector& c,
                        const typename ColourProblem<Max>::Rows& a, const typename ColourProblem<Max>::Limits& b,
                        typename ColourProblem<Max>::Vector& z, const std::vector<Eigen::Index>& warm = {}) {
    using Problem = ColourProblem<Max>;
    // Solved in the values scaled to H's unit diagonal, with rows of unit length. The values'
    // scales differ by up to 1e13 within a problem (a flat lobe direction beside colours under
    // CIELAB), and the rows' by as much against H's: solved as they come, the KKT system's
    // rounding turns the sign of a multiplier or the direction of a step along the flat values,
    // and the iterations cycle short of the minimum (or leave the active rows, past the energy
    // limit).
    const Eigen::Index n = z.size();
    typename Problem::Vector d(n);
    for (Eigen::Index i = 0; i < n; ++i) d[i] = h(i, i) > 0.0 ? 1.0 / std::sqrt(h(i, i)) : 1.0;
    const typename Problem::Matrix hs = d.asDiagonal() * h * d.asDiagonal();
    const typename Problem::Vector cs = d.cwiseProduct(c);
    typename Problem::Rows as = a * d.asDiagonal();
    typename Problem::Limits bs = b;
    for (Eigen::Index r = 0; r < as.rows(); ++r) {
        const double length = as.row(r).norm();
        if (!(length > 0.0)) continue;
        as.row(r) /= length;
        bs[r] /= length;
    }
    typename Problem::Vector y = z.cwiseQuotient(d);
    const bool ended = minimiseWithinScaledRows<Max>(hs, cs, as, bs, y, warm);
    z = d.cwiseProduct(y);
    return ended;
}

// The minimum of 1/2 z'Hz + c'z over z >= 0, H positive definite: the minimum without bounds where
// it lies in the box, else Lawson and Hanson's active set (a value is freed where the descent leads
// into the box, and the free values' unconstrained minimum is followed until a value reaches 0).
// z receives the minimum.
template <int Max>
void minimiseNonNegative(const typename ColourProblem<Max>::Matrix& h, const typename ColourProblem<Max>::Vector& c,
                         typename ColourProblem<Max>::Vector& z) {
    using Problem = ColourProblem<Max>;
    const Eigen::Index n = c.size();
    // Convex: where the minimum without bounds lies in the box it is the minimum within it.
    z = h.ldlt().solve(-c);
    if (z.allFinite() && (z.array() >= 0.0).all()) return;
    z.setZero(n);
    typename Problem::ColumnList free = Problem::ColumnList::Zero(n);
    typename Problem::ColumnList f(n);
    typename Problem::Matrix hf;
    typename Problem::Vector cf, sf, s, w;
    const auto solveFree = [&]() {
        Eigen::Index k = 0;
        for (Eigen::Index i = 0; i < n; ++i)
            if (free[i]) f[k++] = i;
        hf.resize(k, k);
        cf.resize(k);
        for (Eigen::Index i = 0; i < k; ++i) {
            cf[i] = c[f[i]];
            for (Eigen::Index j = 0; j < k; ++j) hf(i, j) = h(f[i], f[j]);
        }
        sf = hf.ldlt().solve(-cf);
        s.setZero(n);
        for (Eigen::Index i = 0; i < k; ++i) s[f[i]] = sf[i];
    };
    for (int outer = 0; outer < 3 * static_cast<int>(n) + 3; ++outer) {
        w = -(h * z + c);
        Eigen::Index pick = -1;
        double most = 1e-14 * (std::abs(c.maxCoeff()) + std::abs(c.minCoeff()) + 1e-300);
        for (Eigen::Index i = 0; i < n; ++i)
            if (!free[i] && w[i] > most) {
                most = w[i];
                pick = i;
            }
        if (pick < 0) return;
        free[pick] = 1;
        for (int inner = 0; inner <= static_cast<int>(n); ++inner) {
            solveFree();
            if (!s.allFinite()) return;
            double step = 1.0;
            for (Eigen::Index i = 0; i < n; ++i)
                if (free[i] && s[i] <= 0.0) step = std::min(step, z[i] / (z[i] - s[i]));
            z += step * (s - z);
            if (step >= 1.0) break;
            for (Eigen::Index i = 0; i < n; ++i)
                if (free[i] && z[i] <= 0.0) {
                    free[i] = 0;
                    z[i] = 0.0;
                }
        }
    }
}

// The residuals of every reading at one point of the colours and their linear model there: each
// residual's slope on each channel's rendering (n x n per reading, or one where each channel's
// residual depends on its own rendering alone) and its offset.
struct Linearisation {
    std::vector<float> residuals;
    std::vector<double> slope, offset;
};

// The buffers of the colours' Gauss-Newton steps, kept from one solve to the next: the current
// point and a trial, their colours, and the rendering and metric slopes of one reading.
struct ColourSteps {
    Linearisation at, trialAt;
    std::vector<double> z, trial;
    Material next;
    std::vector<float> x, slopes;
    bool have = false;  // `at` holds the residuals of the latest solve's colours
};

// One value of the outer problem: its bounds (infinite where it has none) and the size below which
// its difference steps are taken relative to that size rather than to the value.
struct ValueSlot {
    double lo, hi, floor;
    bool logarithm = false;  // a log of a sharpness: its size is `floor` wherever it lies
};

// The fit's cost as a function of the values the colours enter nonlinearly: the lobe, F0, the
// rotation of an anisotropic lobe and the normal, in the values themselves. Where the rendering is
// linear in the colours (d_c A + s_c B in channel c, see Renderer) they are solved at every point
// (variable projection): a small least-squares problem within diffuse >= 0, specular >= 0 and, with
// the energy pass, the energy limit, exact in one solve where the metric's residuals are affine in
// the rendering (the plain, relative and linearised CIELAB metrics; under the linearised CIELAB
// metric the three channels' colours are one problem), otherwise (CIELAB itself, a saturated
// reading's one-sided residual) by bounded Gauss-Newton steps from the exact solve of the residuals
// linearised about the readings, the same at every point whatever run reaches it. Directions
// of the colours the readings leave undetermined (a metric that sees only their luminance) keep the
// stages' colours. Where the rendering is not linear in them (energy compensation with Fresnel,
// coloured Fresnel, sheen) the colours are values of the outer problem themselves, within the same
// bounds.
class JointRefinementCostFunction {
public:
    JointRefinementCostFunction(const brdf::LambertBasedBrdfModel<float>& model,
                                const metrics::FitMetric<float>& metric, const LuminanceRow&,
                                Readings& readings, const JointRefinementOptions& options,
                                const Material& start, int boundsIndex)
        : model(model), metric(metric), readings(readings), options(options), material(start),
          boundsIndex(boundsIndex) {
        const std::uint64_t n = readings.channels;
        fitFresnel = options.fitFresnel && !material.fresnel.empty() && model.getNumFresnelParameters() > 0;
        fitRotation = options.fitRotation && model.isAnisotropic();
        project = (options.fitDiffuse || options.fitSpecular) && renderer.isLinear(material);
        lobeCutoff = model.getModelName() == brdf::EBrdfModelTypeBase::CookTorrance ||
                     model.getModelName() == brdf::EBrdfModelTypeBase::GGX;
        if (project) {
            affine = affineResiduals();
            prepareColourSolve();
        }
        if (project && !affine) {
            // The change of the cost when every residual of rendering nothing is rounded by half
            // float's epsilon: what the colours' steps can tell from rounding.
            constexpr double kHalfEpsilon = 0.5 * std::numeric_limits<float>::epsilon();
            colourResolution = kHalfEpsilon * kHalfEpsilon / kRoundingShare * roundingFloor();
        }
        const double inf = std::numeric_limits<double>::infinity();
        if (!project) {
            if (options.fitDiffuse)
                for (std::uint64_t c = 0; c < n; ++c) slots.push_back({0.0, inf, 0.1});
            if (options.fitSpecular)
                for (std::uint64_t c = 0; c < (options.whiteSpecular ? 1 : n); ++c) slots.push_back({0.0, inf, 0.1});
        }
        if (options.fitLobe) lobeSlot = static_cast<int>(slots.size());
        const float glossLo = model.getGlossLowerBound(boundsIndex), glossHi = model.getGlossUpperBound(boundsIndex);
        for (int i = 0; i < model.getNumSpecularLobeParameters(); ++i) {
            const double a = model.lobeParameterFromGloss(glossLo, i), b = model.lobeParameterFromGloss(glossHi, i);
            // A log of the lobe's sharpness (the normalised Phong lobes keep log2 of their
            // exponent), which the rendering turns on by its differences rather than its ratios:
            // the gloss scale is affine in it and rises with it, where a width's falls and an
            // exponent's grows exponentially. Its step of 1 doubles the exponent, as a step of
            // its own size does an exponent's or a width's.
            const double middle = model.lobeParameterFromGloss(0.5f * (glossLo + glossHi), i);
            const bool logarithm = b > a && std::abs(middle - 0.5 * (a + b)) <= 1e-4 * (b - a);
            if (i == 0) logarithmicLobe = logarithm;
            if (options.fitLobe) slots.push_back({std::min(a, b), std::max(a, b), logarithm ? 1.0 : 1e-2, logarithm});
        }
        if (fitFresnel) {
            fresnelSlot = static_cast<int>(slots.size());
            for (int i = 0; i < model.getNumFresnelParameters(); ++i) {
                const auto [lo, hi] = fresnelRange(i);
                slots.push_back({lo, hi, 0.1});
            }
        }
        if (fitRotation) {
            rotationSlot = static_cast<int>(slots.size());
            slots.push_back({-inf, inf, 0.1});
        }
        if (options.fitNormal) {
            normalSlot = static_cast<int>(slots.size());
            slots.push_back({-kLargestNormalTilt, kLargestNormalTilt, 0.1});
            slots.push_back({-kLargestNormalTilt, kLargestNormalTilt, 0.1});
        }
    }

    // From here on the normal moves within the plane whose normal is (ax, ay, 0) only: its tilt
    // across that plane stays 0, and one value, the tilt along it, replaces its x and y.
    void holdOnThePlane(float ax, float ay) {
        if (!options.fitNormal || holdAcross) return;
        holdAcross = true;
        alongX = -ay;
        alongY = ax;
        slots.pop_back();
    }

    // On readings whose every direction lies in the plane whose normal is (ax, ay, 0), with the
    // normal on that plane: every half vector's azimuth there is the plane's, φ, so the rendering
    // sees the rotation only through cos 2(rotation - φ), which replaces it as a value within
    // [-1, 1]. In the rotation itself the readings are even about φ and φ + π/2: the slope
    // vanishes there while a sharp width bends the cost steeply, the Gauss-Newton model sees no
    // curvature, and a run zig-zags across the point with the rest crawling along.
    void foldTheRotation(float ax, float ay) {
        if (!fitRotation || folded) return;
        folded = true;
        foldAzimuth = std::atan2(static_cast<double>(ax), -static_cast<double>(ay));
        slots[static_cast<std::size_t>(rotationSlot)] = {-1.0, 1.0, kFoldFloor};
        // A GGX lobe of its own, with no energy compensation, which sees the widths as they are.
        rendersByTheMeans = model.getModelName() == brdf::EBrdfModelTypeBase::GGX && model.getNumLobes() == 1 &&
                            !model.isEnergyPreserving() && model.getNumSpecularLobeParameters() == 2;
        if (options.conserveEnergy && options.fitLobe && rendersByTheMeans) {
            byTheMeans = true;
            // P keeps the first width's slot: the widths' range.
            slots[static_cast<std::size_t>(lobeSlot + 1)] = {0.0, 1.0, 0.1};
            slots[static_cast<std::size_t>(rotationSlot)] = {0.0, 0.0, kFoldFloor};
        }
    }

    // Folded, a GGX lobe renders the readings through two means of its widths along the plane
    // alone, D's, 1/P^2 = c/ax^2 + (1-c)/ay^2, and the shadowing's, Q^2 = c ax^2 + (1-c) ay^2
    // (c = (1 + u)/2, the plane's share along the first width), and its amount over ax ay. Lobes
    // along the curve of one P and Q render them alike with amounts in proportion to ax ay: the one
    // with the first width on its bound, across the plane, is the one the energy limit admits
    // first. Within the limit, runs in the widths and the rotation crawl along that curve, each
    // straight step gaining less than the cost's float resolution, and stop scattered along it;
    // there the lobe's values are P and w, the second width's place between P and its bound,
    // which reach every P and Q the widths do, and the rest follows. Not in the free runs,
    // where every lobe along the curve renders alike: that member's rotation lies a few thousandths
    // of a radian off across the plane for nearly round lobes, where the model's float rendering of
    // the half vector's share along the sharp width is coarser than a run's steps.
    std::pair<double, double> meansOfTheWidths(const Material& m) const {
        const ValueSlot& widths = slots[static_cast<std::size_t>(lobeSlot)];
        const double lo = widths.lo, hi = widths.hi, l = lo * lo;
        const double along = std::cos(static_cast<double>(m.rotation) - foldAzimuth), c = along * along;
        const double x = static_cast<double>(m.lobe[0]) * m.lobe[0], y = static_cast<double>(m.lobe[1]) * m.lobe[1];
        const double p2 = 1.0 / (c / x + (1.0 - c) / y), q2 = c * x + (1.0 - c) * y;
        const double p = std::clamp(std::sqrt(p2), lo, hi);
        // The member's share and second width: c/l + (1-c)/Y = 1/P^2 and c l + (1-c) Y = Q^2.
        const double den = q2 / l + l / p2 - 2.0;
        const double share = den > 0.0 ? std::clamp((q2 / p2 - 1.0) / den, 0.0, 1.0) : 0.0;
        const double second = share < 1.0 ? std::sqrt(std::max((q2 - share * l) / (1.0 - share), 0.0)) : p;
        return {p, hi > p ? std::clamp((second - p) / (hi - p), 0.0, 1.0) : 0.0};
    }
    void widthsOfTheMeans(double p, double w, Material& m) const {
        const ValueSlot& widths = slots[static_cast<std::size_t>(lobeSlot)];
        const double lo = widths.lo, hi = widths.hi, l = lo * lo;
        const double second = p + w * (hi - p), y = second * second;
        const double share =
            y > l && p > lo ? std::clamp((1.0 / (p * p) - 1.0 / y) / (1.0 / l - 1.0 / y), 0.0, 1.0) : 0.0;
        m.lobe[0] = static_cast<float>(lo);
        m.lobe[1] = static_cast<float>(second);
        m.rotation = static_cast<float>(
            withinAHalfTurn(foldAzimuth + std::atan2(std::sqrt(1.0 - share), std::sqrt(share))));
    }
    bool rotationFolded() const { return folded; }
    // Whether the cells sample the lobe's means along the plane (lowestCells).
    bool samplesTheMeans() const { return rendersByTheMeans && options.fitLobe; }

    // The size a step and a difference of value j of the values `at` are measured against: its
    // magnitude, at least its slot's floor; the folded rotation's, its distance from the nearer
    // fold, for the rendering turns on 1 - |value| against a sharp width's square, and no less
    // than the widths' squared ratio: near a fold the share c shows in D's mean along the plane,
    // c/ax^2 + (1-c)/ay^2, only once it is of that order, so with 1 - |value| alone a run that
    // reached the fold (a width across the plane, Q = P) left it by steps far too small to tell.
    double sizeOf(Eigen::Index j, const Eigen::VectorXd& at) const {
        const ValueSlot& s = slots[static_cast<std::size_t>(j)];
        const double value = at[j];
        if (folded && j == rotationSlot) {
            const double r = widthRatio(at);
            return std::max({1.0 - std::abs(value), s.floor, r * r});
        }
        if (s.logarithm) return s.floor;
        return std::max(std::abs(value), s.floor);
    }
    // The difference step of value j at `at`, a thousandth of its size; the normal's no wider than
    // a thousandth of the lobe's angular width (lobeWidth). A tilt moves a highlight across the
    // readings on that scale whatever the tilt already is: with the tilt's magnitude alone, a
    // sharp lobe's tilted normal takes differences wide enough to be secants across the valley of
    // the lobe and the tilt. The trust region still measures the normal's steps by its size.
    double differenceStepOf(Eigen::Index j, const Eigen::VectorXd& at) const {
        const double size = sizeOf(j, at);
        if (normalSlot < 0 || j < normalSlot) return kDifferenceShare * size;
        return kDifferenceShare * std::min(size, std::max(lobeWidth(at), kFinestNormalSize));
    }
    // The lobe's angular width at the values `at`, its narrower one where it has two: a sharpness
    // n's goes as 2^(-n/2), a roughness is one; infinite without a lobe.
    double lobeWidth(const Eigen::VectorXd& at) const {
        if (material.lobe.empty()) return std::numeric_limits<double>::infinity();
        // Folded onto its means along the plane, the first value is D's mean width.
        const std::size_t widths = !byTheMeans && model.isAnisotropic() && material.lobe.size() >= 2 ? 2 : 1;
        double width = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < widths; ++k) {
            const double v = lobeValueAt(at, k);
            width = std::min(width, logarithmicLobe ? std::exp2(-0.5 * v) : std::abs(v));
        }
        return width;
    }
    // Lobe value k at the values `at`: the fitted one, or the material's where the lobe is held.
    double lobeValueAt(const Eigen::VectorXd& at, std::size_t k) const {
        return options.fitLobe ? at[lobeSlot + static_cast<Eigen::Index>(k)] : static_cast<double>(material.lobe[k]);
    }
    // The lobe's narrower width over its wider at the values `at` (a log2 sharpness n's width goes
    // as 2^(-n/2)); 0 where its values are its means along the plane.
    double widthRatio(const Eigen::VectorXd& at) const {
        if (byTheMeans) return 0.0;
        double a = 0.0, b = 0.0;
        if (options.fitLobe || material.lobe.size() >= 2) {
            a = lobeValueAt(at, 0);
            b = lobeValueAt(at, 1);
        }
        if (logarithmicLobe) return std::exp2(-0.5 * std::abs(a - b));
        a = std::abs(a);
        b = std::abs(b);
        return std::max(a, b) > 0.0 ? std::min(a, b) / std::max(a, b) : 0.0;
    }

    int getNumParameters() const { return static_cast<int>(slots.size()); }
    // The values the fit sets: its parameters and the colours solved at each point.
    double getNumValues() const { return static_cast<double>(slots.size() + (project ? colourCount() : 0)); }
    int getBoundsIndex() const { return boundsIndex; }
    const brdf::LambertBasedBrdfModel<float>& getModel() const { return model; }
    const metrics::FitMetric<float>& getMetric() const { return metric; }
    Readings& getReadings() const { return readings; }
    std::uint64_t getNumResiduals() const { return readings.count * readings.channels; }
    const std::vector<ValueSlot>& getSlots() const { return slots; }
    // Runs of the solver that reached their iteration cap before the first-order test held (or a
    // step's bounded solve its own), and colour solves, by steps or within the energy limit, that
    // reached theirs.
    std::int32_t capped = 0;
    mutable std::int32_t colourCapped = 0;

    // Whether the Jacobian's columns hold the colours of the latest point solved, projected off
    // the colours' own columns, with the solve's response to the move of those columns taken from
    // their linearisation (residualsAndColourColumnsWithColoursHeld): the projected residuals'
    // derivative in the variable projection's full form, as Golub and Pereyra give it. Where the
    // colours are solved by steps, whose solve comes back to its tolerance: a difference of
    // colours solved at each point follows that tolerance, most where the readings tell the
    // diffuse and specular columns apart only a little and the colours swing along the direction
    // they leave loose. Not where a step carries the colours in its model (stepsWithTheColours),
    // whose slopes come from the solve's linearisation, nor within the energy limit, whose bounds
    // move with F0.
    bool holdsColoursInItsJacobian() const {
        return project && !affine && !options.conserveEnergy && solved.have && !stepsWithTheColours();
    }

    // Whether a step takes the colours and their rows into its model: each colour at least 0 and,
    // within the energy limit, the limit's rows, which bound colours that carry the readings (a
    // specular amount near its bound). The colours solved at every point meet a row along a step,
    // the residuals as the values' function bend where they do, and the Gauss-Newton model in the
    // values alone overshoots the bend: the trust region shrinks and the run crawls along the row,
    // short of the minimum (a valley whose floor holds a diffuse channel at 0 as much as one along
    // the limit). The model follows the colours along their slopes on the values and, where that
    // would cross a row, departs from them at the cost the residuals' model gives
    // (takeTheColoursRows), so the step sees the row. The model carries every colour: up to the
    // six of a trichromatic fit; a spectral fit's, two per channel, would make each step's problem
    // as large as its channels.
    bool stepsWithTheColours() const {
        constexpr std::size_t kColoursInTheStep = 6;
        return project && (affine || solved.have) && colourCount() <= kColoursInTheStep;
    }
    // Whether the colours' slopes on the values, and with them the Jacobian, come from the colours'
    // linearisation at the latest point rather than from differences: colours solved by steps come
    // back to their solve's tolerance, and differences of them follow it (a CIELAB fit's step then
    // mispredicted near a row and kept an anisotropic lobe 3 % above its minimum).
    bool coloursSolvedBySteps() const { return project && !affine && solved.have; }
    void latestColours(std::vector<double>& z) const { readColours(material, z); }
    int fresnelIndex() const { return fresnelSlot; }
    int rotationIndex() const { return rotationSlot; }

    // The colours' rows a z <= b at the latest point solved, every channel together in the
    // colours' layout (boundsOf), the room b - a z each leaves and that room's slope on F0.
    void colourRows(Eigen::MatrixXd& a, Eigen::VectorXd& room, Eigen::VectorXd& slopeOnF0) const {
        using Problem = ColourProblem<Eigen::Dynamic>;
        std::vector<double> colours;
        readColours(material, colours);
        const Eigen::Map<const Eigen::VectorXd> z(colours.data(), static_cast<Eigen::Index>(colours.size()));
        Problem::Rows moved;
        Problem::Limits b, bMoved;
        boundsOf<Eigen::Dynamic>(material, 0, readings.channels, a, b);
        room = b - a * z;
        slopeOnF0 = Eigen::VectorXd::Zero(room.size());
        if (material.fresnel.empty()) return;
        // The rows are affine in F0: one difference gives the slope.
        Material m = material;
        m.fresnel[0] += 1e-2f;
        boundsOf<Eigen::Dynamic>(m, 0, readings.channels, moved, bMoved);
        slopeOnF0 = ((bMoved - moved * z) - room) / (static_cast<double>(m.fresnel[0]) - material.fresnel[0]);
    }

    // The material at p with the colours of the latest point solved.
    Material withTheColoursHeld(const float* p) {
        Material m = material;
        holdColours = true;
        unpack(p, m);
        holdColours = false;
        return m;
    }
    // The residuals at p with the colours of the latest point solved.
    void residualsWithColoursHeld(const float* p, std::vector<float>& r) {
        const Material m = withTheColoursHeld(p);
        r.resize(getNumResiduals());
        renderer.residuals(m, r.data());
    }

    // The residuals' slopes on each colour of the latest point solved (every one in the colours'
    // layout, or those its bound does not hold at 0), from the metric's slopes or, where the
    // colours are solved by steps, that solve's linearisation: reading j's channel e renders
    // d_c A_j + s_c B_j in channel c, its residual's slope on that rendering S_j(e, c).
    Eigen::MatrixXd colourColumns(bool every = false) const {
        return colourColumnsOf(material, affine ? slope : solved.at.slope, every);
    }
    // The same at p with the colours of the latest point solved, colours solved by steps: the
    // metric's slopes linearised where they render there; the residuals there into r, as
    // residualsWithColoursHeld gives them. Every colour's column with `every`.
    Eigen::MatrixXd residualsAndColourColumnsWithColoursHeld(const float* p, std::vector<float>& r,
                                                             bool every = false) {
        const Material m = withTheColoursHeld(p);
        linearise(m, renderer.termsOf(m), heldAt);
        r = heldAt.residuals;
        return colourColumnsOf(m, heldAt.slope, every);
    }
    // The columns at the terms of `at` with the metric's slopes `slopes`; the colours the latest
    // point solved holds at 0 left out unless `every`.
    Eigen::MatrixXd colourColumnsOf(const Material& at, const std::vector<double>& slopes, bool every) const {
        const std::uint64_t n = readings.channels;
        const std::vector<float>& terms = renderer.termsOf(at);
        std::vector<std::pair<bool, std::uint64_t>> free;  // specular?, channel
        if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c)
                if (every || material.diffuse[c] > 0.0f) free.emplace_back(false, c);
        if (options.fitSpecular)
            for (std::uint64_t c = 0; c < (options.whiteSpecular ? 1 : n); ++c)
                if (every || material.specular[c] > 0.0f) free.emplace_back(true, c);
        Eigen::MatrixXd out(static_cast<Eigen::Index>(getNumResiduals()), static_cast<Eigen::Index>(free.size()));
        for (std::size_t k = 0; k < free.size(); ++k) {
            const auto [specular, c] = free[k];
            for (std::uint64_t j = 0; j < readings.count; ++j) {
                const double t = terms[2 * j + (specular ? 1 : 0)];
                for (std::uint64_t e = 0; e < n; ++e) {
                    double v = 0.0;
                    if (specular && options.whiteSpecular) {
                        for (std::uint64_t other = 0; other < n; ++other) v += slopeOf(slopes, j, e, other);
                    } else {
                        v = slopeOf(slopes, j, e, c);
                    }
                    out(static_cast<Eigen::Index>(j * n + e), static_cast<Eigen::Index>(k)) = v * t;
                }
            }
        }
        return out;
    }

    // A microfacet lobe (Cook-Torrance, GGX) renders nothing where the view lies within half a
    // degree of the horizon, its cosine below the models' grazing limit, while just inside it
    // renders what a view at grazing sees of a shadowed lobe, which need not be little: the
    // rendering jumps there, and the cost with it. A step's model follows the cost's slopes and
    // never sees across, so where the normal is free a run's end is weighed against the points
    // across each reading's cutoff (acrossTheLobesCutoff), the Jacobian's differences stay on
    // their point's side (sidesKept), and a trial across a cutoff that costs more is
    // brought back to its point's side (keepTheSidesOf). Where the colours are solved at each
    // point.
    bool hasALobeCutoff() const { return lobeCutoff && normalSlot >= 0 && project && renderer.isLinear(material); }

    // Reading j's residuals at the values `to`, which move the normal of the latest point solved
    // alone, with that point's colours, into `out`.
    void residualsWithTheNormalOf(const Eigen::VectorXd& to, std::uint64_t j, float* out) {
        Material m = material;
        normalOf(to, m.normal);
        linearColourTerms(model, readings.records[j], 1, m.normal, m.rotation, m.lobe.data(),
                          m.fresnel.empty() ? nullptr : m.fresnel.data(), oneReading);
        renderer.residualsOfTerms(m, j, oneReading[0], oneReading[1], out);
    }

    // The normal of the values v as unpack makes it, in float.
    void normalOf(const Eigen::VectorXd& v, float* n) const {
        const Eigen::Index k = static_cast<Eigen::Index>(normalSlot);
        if (holdAcross) {
            const float along = static_cast<float>(v[k]);
            normalWithinLargestTilt(along * alongX, along * alongY, n);
        } else {
            normalWithinLargestTilt(static_cast<float>(v[k]), static_cast<float>(v[k + 1]), n);
        }
    }

    bool fitsTheNormal() const { return normalSlot >= 0; }
    // Whether value j is one of the normal's.
    bool movesTheNormal(Eigen::Index j) const {
        return fitsTheNormal() && j >= normalSlot && j < normalSlot + (holdAcross ? 1 : 2);
    }

    // The planes a tilt of the normal takes a direction across, where the rendering has a kink or
    // a jump that a step's model and a difference across it do not see: each reading's view at the
    // lobe's cutoff (hasALobeCutoff), each of its lights at the horizon, where the light's cosine
    // is clamped at 0 (the reading renders nothing beyond it, and a dim reading's lowest cost can
    // lie along it). `visit(direction, limit)` for each, the side n.w >= limit; whether every
    // visit returned true.
    template <typename Visit>
    bool everySide(Visit&& visit) const {
        const bool cutoff = hasALobeCutoff();
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            const BrdfSampleRecord* record = readings.records[j];
            if (cutoff && !visit(record->viewDirection, brdf::grazingCosine)) return false;
            for (std::uint32_t l = 0; l < record->lightCount; ++l)
                if (!visit(record->lights()[l].direction, std::numeric_limits<float>::min())) return false;
        }
        return true;
    }
    static bool onTheSide(const float* n, const float* w, float limit) { return brdf::detail::dot3(n, w) >= limit; }

    // Of v with its value j moved by +h and by -h, which leave every direction on the side of its
    // plane (everySide) it is on at v (bit 1 and bit 2), the normal as unpack makes it in float.
    int sidesKept(const Eigen::VectorXd& v, Eigen::Index j, double h) const {
        const auto moved = [&](double by, float* n) {
            Eigen::VectorXd at = v;
            at[j] += by;
            normalOf(at, n);
        };
        float at[3], up[3], down[3];
        normalOf(v, at);
        moved(h, up);
        moved(-h, down);
        bool forward = true, backward = true;
        everySide([&](const float* w, float limit) {
            const bool side = onTheSide(at, w, limit);
            forward = forward && onTheSide(up, w, limit) == side;
            backward = backward && onTheSide(down, w, limit) == side;
            return forward || backward;
        });
        return (forward ? 1 : 0) | (backward ? 2 : 0);
    }

    // The values v with the normal moved by the least step of its own values that takes reading
    // j's view just across the lobe's cutoff, either way, and leaves every other direction on its
    // side of its plane (everySide); nothing where that step leaves the normal's bounds. Two
    // readings whose views lie near the horizon of the normal cut the cost alike: the least step
    // across one plane can take a view across the other, where its lobe's rendering jumps too,
    // while the point across the one and on the same side of the other lies at the corner of the
    // two planes. Where the least step takes other directions across, the nearest such corner that
    // takes none of them across is the move; where there is none, the least step is.
    std::optional<Eigen::VectorXd> acrossTheLobesCutoff(const Eigen::VectorXd& v, std::uint64_t j) const {
        const float* w = readings.records[j]->viewDirection;
        std::optional<Eigen::VectorXd> to = acrossThePlane(v, w, brdf::grazingCosine);
        if (!to || holdAcross) return to;
        float at[3], moved[3];
        normalOf(v, at);
        // The planes other than j's view's that lie between the normals of v and of `there`, and in
        // `crossesIt` whether j's does.
        const auto crossedBetween = [&](const Eigen::VectorXd& there, bool& crossesIt) {
            normalOf(there, moved);
            std::vector<std::pair<const float*, float>> crossed;
            crossesIt = false;
            everySide([&](const float* u, float limit) {
                if (onTheSide(at, u, limit) == onTheSide(moved, u, limit)) return true;
                if (u == w && limit == brdf::grazingCosine)
                    crossesIt = true;
                else
                    crossed.emplace_back(u, limit);
                return true;
            });
            return crossed;
        };
        bool crossesIt = false;
        const std::vector<std::pair<const float*, float>> others = crossedBetween(*to, crossesIt);
        if (others.empty()) return to;
        std::optional<Eigen::VectorXd> nearest;
        for (const auto& [u, limit] : others) {
            std::optional<Eigen::VectorXd> corner = acrossOneKeepingAnother(v, w, brdf::grazingCosine, u, limit);
            if (!corner || !crossedBetween(*corner, crossesIt).empty() || !crossesIt) continue;
            if (!nearest || (*corner - v).squaredNorm() < (*nearest - v).squaredNorm()) nearest = std::move(corner);
        }
        return nearest ? nearest : to;
    }

    // The values v with the free normal moved to the corner of two planes: just across n.w = wLimit
    // and just on v's side of n.u = uLimit; nothing where the planes meet at too small an angle or
    // the corner leaves the normal's bounds.
    std::optional<Eigen::VectorXd> acrossOneKeepingAnother(const Eigen::VectorXd& v, const float* w, float wLimit,
                                                           const float* u, float uLimit) const {
        float n[3];
        normalOf(v, n);
        const double wTarget = static_cast<double>(wLimit) + (onTheSide(n, w, wLimit) ? -kBeyond : kBeyond);
        const double uTarget = static_cast<double>(uLimit) + (onTheSide(n, u, uLimit) ? kBeyond : -kBeyond);
        const Eigen::Index k = static_cast<Eigen::Index>(normalSlot);
        Eigen::VectorXd to = v;
        double mw = 0.0, mu = 0.0;
        // Newton's steps on both cosines, nearly linear in the normal's values over such a move.
        for (int i = 0; i < 6; ++i) {
            double wx, wy, ux, uy;
            mw = cosineOffAt(to[k], to[k + 1], w, wTarget, wx, wy);
            mu = cosineOffAt(to[k], to[k + 1], u, uTarget, ux, uy);
            const double det = wx * uy - wy * ux;
            if (!(std::abs(det) > 1e-12 * (wx * wx + wy * wy + ux * ux + uy * uy))) return std::nullopt;
            to[k] += (-mw * uy + wy * mu) / det;
            to[k + 1] += (-wx * mu + ux * mw) / det;
            if (!(to[k] * to[k] + to[k + 1] * to[k + 1] < 1.0)) return std::nullopt;
        }
        double gx, gy;
        mw = cosineOffAt(to[k], to[k + 1], w, wTarget, gx, gy);
        mu = cosineOffAt(to[k], to[k + 1], u, uTarget, gx, gy);
        if (!(std::abs(mw) < 0.5 * kBeyond && std::abs(mu) < 0.5 * kBeyond) ||
            !(std::sqrt(to[k] * to[k] + to[k + 1] * to[k + 1]) <= kLargestNormalTilt))
            return std::nullopt;
        return to;
    }
    // The same for the plane n.w = limit.
    std::optional<Eigen::VectorXd> acrossThePlane(const Eigen::VectorXd& v, const float* w, float limit) const {
        float n[3];
        normalOf(v, n);
        const double target = static_cast<double>(limit) + (onTheSide(n, w, limit) ? -kBeyond : kBeyond);
        const Eigen::Index k = static_cast<Eigen::Index>(normalSlot);
        Eigen::VectorXd to = v;
        const auto tiltOf = [&](double& x, double& y) {
            x = holdAcross ? to[k] * alongX : to[k];
            y = holdAcross ? to[k] * alongY : to[k + 1];
        };
        double x = 0.0, y = 0.0;
        // Newton's steps on the cosine, nearly linear in the normal's values over such a move.
        for (int i = 0; i < 4; ++i) {
            tiltOf(x, y);
            if (!(1.0 - x * x - y * y > 0.0)) return std::nullopt;
            double gx, gy;
            const double m = cosineOffAt(x, y, w, target, gx, gy);
            if (holdAcross) {
                const double g = alongX * gx + alongY * gy;
                if (g == 0.0) return std::nullopt;
                to[k] -= m / g;
            } else {
                const double gg = gx * gx + gy * gy;
                if (gg == 0.0) return std::nullopt;
                to[k] -= m * gx / gg;
                to[k + 1] -= m * gy / gg;
            }
        }
        tiltOf(x, y);
        double gx, gy;
        if (!(std::abs(cosineOffAt(x, y, w, target, gx, gy)) < 0.5 * kBeyond) ||
            !(std::sqrt(x * x + y * y) <= kLargestNormalTilt))
            return std::nullopt;
        return to;
    }
    // The cosine of the normal of tilt (x, y) with d, less `target`, and its slopes on x and y.
    static double cosineOffAt(double x, double y, const float* d, double target, double& gx, double& gy) {
        const double z = std::sqrt(std::max(1.0 - x * x - y * y, 0.0));
        gx = d[0] - (z > 0.0 ? d[2] * x / z : 0.0);
        gy = d[1] - (z > 0.0 ? d[2] * y / z : 0.0);
        return x * d[0] + y * d[1] + z * d[2] - target;
    }

    // The values `to` with the normal moved back across each plane (everySide) whose direction lies
    // on its other side at `from` (acrossThePlane); whether any was, and every direction then lies
    // on its side at `from`.
    bool keepTheSidesOf(const Eigen::VectorXd& from, Eigen::VectorXd& to) const {
        float at[3], moved[3];
        normalOf(from, at);
        // Moving back across one plane can take the normal across another: twice over them.
        bool any = false;
        for (int pass = 0; pass < 2; ++pass) {
            const bool kept = everySide([&](const float* w, float limit) {
                normalOf(to, moved);
                if (onTheSide(at, w, limit) == onTheSide(moved, w, limit)) return true;
                std::optional<Eigen::VectorXd> back = acrossThePlane(to, w, limit);
                if (!back) return false;
                to = std::move(*back);
                any = true;
                return true;
            });
            if (!kept) return false;
        }
        normalOf(to, moved);
        const bool kept = everySide(
            [&](const float* w, float limit) { return onTheSide(at, w, limit) == onTheSide(moved, w, limit); });
        return kept && any;
    }

    // The cost of float rounding: a relative RMS of 1e-6 against the cost of rendering nothing.
    double roundingFloor() {
        if (floorCost < 0.0)
            floorCost = std::max(kRoundingShare * costOfRenderingNothing(model, metric, readings, material), 1e-30);
        return floorCost;
    }

    void pack(const Material& m, float* p) const {
        const std::uint64_t n = readings.channels;
        int k = 0;
        if (!project) {
            if (options.fitDiffuse)
                for (std::uint64_t c = 0; c < n; ++c) p[k++] = m.diffuse[c];
            if (options.fitSpecular)
                for (std::uint64_t c = 0; c < (options.whiteSpecular ? 1 : n); ++c) p[k++] = m.specular[c];
        }
        if (options.fitLobe)
            for (const float v : m.lobe) p[k++] = v;
        if (fitFresnel)
            for (const float v : m.fresnel) p[k++] = v;
        if (fitRotation) p[k++] = packedRotation(m.rotation);
        if (options.fitNormal && holdAcross) {
            p[k++] = m.normal[0] * alongX + m.normal[1] * alongY;
        } else if (options.fitNormal) {
            p[k++] = m.normal[0];
            p[k++] = m.normal[1];
        }
        if (byTheMeans) {
            const auto [mean, place] = meansOfTheWidths(m);
            p[lobeSlot] = static_cast<float>(mean);
            p[lobeSlot + 1] = static_cast<float>(place);
        }
        for (int i = 0; i < k; ++i) {
            const ValueSlot& s = slots[static_cast<std::size_t>(i)];
            p[i] = static_cast<float>(std::clamp(static_cast<double>(p[i]), s.lo, s.hi));
        }
    }

    void unpack(const float* p, Material& m) const {
        const std::uint64_t n = readings.channels;
        if (!project) {
            int i = 0;
            if (options.fitDiffuse)
                for (std::uint64_t c = 0; c < n; ++c) m.diffuse[c] = p[i++];
            if (options.fitSpecular) {
                if (options.whiteSpecular) {
                    std::fill(m.specular.begin(), m.specular.end(), p[i++]);
                } else {
                    for (std::uint64_t c = 0; c < n; ++c) m.specular[c] = p[i++];
                }
            }
        }
        const int k = unpackValues(p, m);
        if (options.fitNormal && holdAcross) {
            const float along = p[k];
            normalWithinLargestTilt(along * alongX, along * alongY, m.normal);
        } else if (options.fitNormal) {
            normalWithinLargestTilt(p[k], p[k + 1], m.normal);
        }
        if (project && holdColours) {
            std::copy(material.diffuse.begin(), material.diffuse.end(), m.diffuse.begin());
            std::copy(material.specular.begin(), material.specular.end(), m.specular.begin());
        } else if (project) {
            solveColours(m);
        }
    }

    // v brought into the feasible set: each value within its bounds, the normal's x and y within
    // the largest tilt, the rotation within [-pi/2, pi/2) (folded, within [-1, 1]). A lobe turned
    // by half a turn renders alike, so the rotation is wrapped, never bounded: a run that drifted
    // by turns would take its difference steps, a share of the value, ever coarser.
    void projectIntoBounds(Eigen::VectorXd& v) const {
        for (Eigen::Index i = 0; i < v.size(); ++i) {
            const ValueSlot& s = slots[static_cast<std::size_t>(i)];
            v[i] = std::clamp(v[i], s.lo, s.hi);
        }
        if (rotationSlot >= 0 && !folded) v[rotationSlot] = withinAHalfTurn(v[rotationSlot]);
        if (!project && options.conserveEnergy) keepJoinedColoursWithinTheLimit(v);
        if (normalSlot >= 0 && !holdAcross) {
            const double x = v[normalSlot], y = v[normalSlot + 1], r = std::sqrt(x * x + y * y);
            if (r > kLargestNormalTilt) {
                v[normalSlot] = x * kLargestNormalTilt / r;
                v[normalSlot + 1] = y * kLargestNormalTilt / r;
            }
        }
    }

    // p in the canonical form of its material: an anisotropic lobe's widths in the model's order
    // and its rotation within [-pi/2, pi/2).
    void canonical(float* p) const {
        // The means' widths are in the model's order already.
        if (!fitRotation || !options.fitLobe || byTheMeans) return;
        Material m = material;
        unpackValues(p, m);
        // The model's own form swaps the widths with a quarter turn, and merges nearly equal widths
        // into one, which renders otherwise: only the swap is taken.
        std::vector<float> lobe = m.lobe;
        float rotation = m.rotation;
        model.canonicalizeAnisotropy(lobe.data(), &rotation);
        if (std::is_permutation(lobe.begin(), lobe.end(), m.lobe.begin())) {
            m.lobe = lobe;
            m.rotation = rotation;
        }
        m.rotation = withinAHalfTurn(m.rotation);
        int k = project ? 0 : colourSlots();
        for (const float v : m.lobe) p[k++] = v;
        if (fitFresnel) k += static_cast<int>(m.fresnel.size());
        p[k] = packedRotation(m.rotation);
    }

    // The residuals of p into r, their sum of squares returned.
    // Ranked: where the residuals are not affine in the rendering, the colours of their linear
    // model's solve (a cell's rank in the sampling).
    double residualsAt(const float* p, std::vector<float>& r, bool ranked = false) {
        rankOnly = ranked;
        unpack(p, material);
        rankOnly = false;
        r.resize(getNumResiduals());
        if (project && solved.have) {
            std::copy(solved.at.residuals.begin(), solved.at.residuals.end(), r.begin());
            return sumOfSquares(r.data(), r.size());
        }
        if (!project || !affine) {
            renderer.residuals(material, r.data());
            return sumOfSquares(r.data(), r.size());
        }
        // Affine in the rendering: the residuals from their slopes and offsets.
        const std::uint64_t n = readings.channels;
        const std::vector<float>& terms = renderer.termsOf(material);
        double sum = 0.0;
        for (std::uint64_t j = 0; j < readings.count; ++j)
            for (std::uint64_t e = 0; e < n; ++e) {
                double v = offset[j * n + e];
                for (std::uint64_t c = coupled ? 0 : e; c < (coupled ? n : e + 1); ++c)
                    v += slopeOf(slope, j, e, c) *
                         (static_cast<double>(material.diffuse[c]) * terms[2 * j] +
                          static_cast<double>(material.specular[c]) * terms[2 * j + 1]);
                r[j * n + e] = static_cast<float>(v);
                sum += v * v;
            }
        return sum;
    }

    // The lowest `count` cells of two samplings, each cell with the colours solved for it, no two
    // neighbours on their grid (a neighbour lies in the same basin), the normal and the values not
    // sampled as in `around`: the lobe (both widths and the rotation of an anisotropic one) and F0
    // over their ranges, and for an anisotropic lobe around `around` (each width as it is or 2, 4
    // or 10 times sharper, the rotation turned by up to 0.3 rad, F0 over its range), where the
    // lowest basins of few noisy readings lie between the cells of the first. A lobe that renders
    // through its means along the plane is sampled over those: P over its range and the second
    // width from P to its bound, each cell the member with the first width on its bound
    // (widthsOfTheMeans). Over the widths and the rotation a Q near the rough bound lies only along
    // a narrow curve of the rotation close to the fold, which no cell meets. None where the
    // colours are not solved at each point. On readings in one plane, with `along` the unit
    // direction of the plane's tilts, each cell is ranked and started at its lowest tilt along the
    // plane near around's (lowestTiltAlong): the normal is free, and a sharp lobe ranked at a
    // normal a few degrees off its basin pays for that misfit and ranks below rough lobes that
    // render any normal near it alike.
    std::vector<Material> lowestCells(const Material& around, std::size_t count, std::int32_t& evaluations,
                                      const float* along = nullptr) {
        // Both ends of the range too: a minimum on a bound (a Blinn-Phong exponent of 0 on three
        // readings) can have a basin narrower than half a cell.
        static constexpr float kShares[] = {0.0f,  0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f,
                                            0.65f, 0.75f, 0.85f, 0.95f, 1.0f};
        static constexpr float kAnisotropicShares[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
        static constexpr float kSecondShares[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        static_assert(std::size(kSecondShares) == std::size(kAnisotropicShares));
        // A quarter turn with the widths swapped renders alike: the rotations span one quarter.
        static constexpr float kRotations[] = {0.0f, 0.39269908f, 0.78539816f, 1.17809725f};
        static constexpr float kF0s[] = {0.02f, 0.05f, 0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.95f};
        static constexpr float kSharper[] = {1.0f, 2.0f, 4.0f, 10.0f};
        static constexpr float kTurns[] = {-0.3f, -0.15f, 0.0f, 0.15f, 0.3f};
        std::vector<Material> out;
        if (!project || count == 0 || !options.fitLobe || around.lobe.empty()) return out;
        const bool anisotropic = fitRotation && around.lobe.size() >= 2;
        const std::span<const float> f0s = fitFresnel ? std::span<const float>(kF0s) : std::span<const float>();
        const float glossLo = model.getGlossLowerBound(boundsIndex), glossHi = model.getGlossUpperBound(boundsIndex);
        const auto width = [&](int k, float share) {
            return model.lobeParameterFromGloss(glossLo + share * (glossHi - glossLo), k);
        };
        // A width sharper by a factor: a roughness divided by it, a sharpness multiplied (a log2
        // exponent raised by the factor's log2), within the range.
        const auto sharper = [&](int k, float factor) {
            const float v = around.lobe[static_cast<std::size_t>(k)], sharpest = width(k, 1.0f),
                        roughest = width(k, 0.0f);
            if (sharpest < roughest) return std::max(v / factor, sharpest);
            const bool logarithm = slots[static_cast<std::size_t>(lobeSlot + k)].logarithm;
            return std::min(logarithm ? v + std::log2(factor) : v * factor, sharpest);
        };
        const auto lowestOf = [&](const std::array<std::size_t, 3>& sizes, const auto& place, std::size_t wanted) {
            takeTheLowestCells(around, sizes, anisotropic, place, wanted, out, evaluations, along);
        };
        const std::span<const float> shares = anisotropic ? std::span<const float>(kAnisotropicShares)
                                                          : std::span<const float>(kShares);
        const std::size_t f0Count = std::max<std::size_t>(f0s.size(), 1);
        const auto setF0 = [&](Material& cell, int f) {
            if (!f0s.empty()) cell.fresnel[0] = f0s[static_cast<std::size_t>(f)];
        };
        const std::size_t aroundCount = anisotropic ? count / 3 : 0;
        const bool means = anisotropic && samplesTheMeans();
        lowestOf({shares.size(), anisotropic && !means ? std::size(kRotations) : 1, f0Count},
                 [&](Material& cell, const std::array<int, 4>& at) {
                     const float first = width(0, shares[static_cast<std::size_t>(at[0])]);
                     if (means) {
                         widthsOfTheMeans(first, kSecondShares[at[1]], cell);
                     } else {
                         cell.lobe[0] = first;
                         if (anisotropic) {
                             cell.lobe[1] = width(1, shares[static_cast<std::size_t>(at[1])]);
                             cell.rotation = kRotations[at[2]];
                         }
                     }
                     setF0(cell, at[3]);
                 },
                 count - aroundCount);
        if (aroundCount > 0)
            lowestOf({std::size(kSharper), std::size(kTurns), f0Count},
                     [&](Material& cell, const std::array<int, 4>& at) {
                         cell.lobe[0] = sharper(0, kSharper[at[0]]);
                         cell.lobe[1] = sharper(1, kSharper[at[1]]);
                         cell.rotation = around.rotation + kTurns[at[2]];
                         setF0(cell, at[3]);
                     },
                     aroundCount);
        return out;
    }

private:
    static constexpr double kLargestNormalTilt = 0.98480775;
    // How far a move across a plane n.w = limit goes past it: far more than the float rounding of
    // the cosine the model computes.
    static constexpr double kBeyond = 1e-5;
    static constexpr double kDifferenceShare = 1e-3;
    // The normal's finest width for its difference step: a thousandth of it is still about a
    // hundred float steps of its values.
    static constexpr double kFinestNormalSize = 0.01;

    // The lowest `wanted` cells of one sampling into `out`, no two neighbours on its grid and no
    // two that render the readings alike: cells by grid index (two widths, the second only where
    // `anisotropic`, rotation, F0) of the sizes given, `place` setting a cell's values, each ranked
    // at around's normal or, with `along`, at its lowest tilt along the plane near it. Neighbours
    // are cells whose lobe indices lie within one of each other, whatever their F0: the cost along
    // F0 at one lobe barely changes, so cells of one lobe at other F0s are one basin, and taking
    // them spends the starts a lobe's basin narrower than the cells needs (one lit only by a
    // reading far in the lobe's tail). Cells far apart on the grid render alike on a flat of the
    // cost, where a sharp lobe lights one reading alone and the colours render it exactly whatever
    // the lobe: there every cell ranks at the flat's cost and every run from one stays on it.
    template <typename Place>
    void takeTheLowestCells(const Material& around, const std::array<std::size_t, 3>& sizes, bool anisotropic,
                            const Place& place, std::size_t wanted, std::vector<Material>& out,
                            std::int32_t& evaluations, const float* along) {
        struct Cell {
            double cost;
            std::array<int, 4> at;
            float tilt;
            std::vector<float> residuals;
        };
        std::vector<Cell> cells;
        std::vector<float> q(slots.size()), r;
        Material cell = around;
        const float aroundTilt = along ? around.normal[0] * along[0] + around.normal[1] * along[1] : 0.0f;
        for (std::size_t i = 0; i < sizes[0] * sizes[0]; ++i)
            for (std::size_t t = 0; t < sizes[1]; ++t) {
                std::array<int, 4> at = {static_cast<int>(i % sizes[0]), static_cast<int>(i / sizes[0]),
                                         static_cast<int>(t), static_cast<int>(sizes[2] / 2)};
                if (!anisotropic && at[1] != 0) continue;
                // The lobe decides where its highlight puts the tilt, F0 barely: one tilt for all
                // F0s of a lobe, the middle one's.
                float tilt = aroundTilt;
                if (along) {
                    place(cell, at);
                    lowestTiltAlong(cell, along, tilt, q, r, evaluations);
                }
                for (std::size_t f = 0; f < sizes[2]; ++f) {
                    at[3] = static_cast<int>(f);
                    place(cell, at);
                    pack(along ? withTiltToward(cell, along[0], along[1], tilt) : cell, q.data());
                    const double c = residualsAt(q.data(), r, true);
                    ++evaluations;
                    if (std::isfinite(c)) cells.push_back({c, at, tilt, r});
                }
            }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.cost < b.cost; });
        std::vector<const Cell*> taken;
        for (const Cell& c : cells) {
            if (taken.size() >= wanted) break;
            // Alike: residuals apart by no more than rounding of the lower cost.
            const auto nearOrAlike = [&](const Cell* t) {
                bool near = true;
                for (std::size_t k = 0; k < 3; ++k) near = near && std::abs(t->at[k] - c.at[k]) <= 1;
                if (near) return true;
                double apart = 0.0;
                for (std::size_t k = 0; k < c.residuals.size(); ++k) {
                    const double d = static_cast<double>(c.residuals[k]) - t->residuals[k];
                    apart += d * d;
                }
                return apart <= roundingOfAnEnd(std::min(c.cost, t->cost), roundingFloor());
            };
            if (std::any_of(taken.begin(), taken.end(), nearOrAlike)) continue;
            taken.push_back(&c);
            place(cell, c.at);
            out.push_back(along ? withTiltToward(cell, along[0], along[1], c.tilt) : cell);
        }
    }

    // Sets `tilt` to m's lowest cost over its tilt along the plane (toward `along`), found by a
    // scan of its rank cost: `tilt` and 4 tilts either side 2.5 degrees apart and, where the lobe
    // is sharper, one of as many tilts a fifth of its angular width apart (lobeWidth), each
    // minimum of a scan with the vertex of the parabola through it and its neighbours. A lobe's
    // tail a few widths off a reading changes its light there by a factor e over a tilt of
    // width^2 / angle: the basins where two readings share a sharp lobe's tails are that narrow.
    // Where the residuals are not affine in the rendering the rank is the cost of their form
    // linearised about the readings, which can order two such basins the wrong way round (a
    // sharp lobe's tail lighting one reading or its mirror's, the colours far from the readings'):
    // there the scans' minima are decided on the cost itself.
    void lowestTiltAlong(const Material& m, const float* along, float& tilt, std::vector<float>& q,
                         std::vector<float>& r, std::int32_t& evaluations) {
        static constexpr int kSteps = 4;
        static constexpr double kTiltSpacing = 0.043633231;  // 2.5 degrees
        static constexpr double kWidthShare = 0.2;
        const double largest = std::asin(kLargestNormalTilt);
        const double from = std::asin(std::clamp(static_cast<double>(tilt), -1.0, 1.0));
        const auto costAt = [&](double angle, bool ranked) {
            pack(withTiltToward(m, along[0], along[1], static_cast<float>(std::sin(angle))), q.data());
            ++evaluations;
            const double c = residualsAt(q.data(), r, ranked);
            return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
        };
        // The vertex of the parabola through scan point k and its neighbours where it lies lower.
        const auto vertexOf = [&](const auto& costs, int k, double spacing, std::pair<double, double> best) {
            if (k == 0 || k == 2 * kSteps) return best;
            const double below = costs[static_cast<std::size_t>(k - 1)], above = costs[static_cast<std::size_t>(k + 1)];
            const double bend = below - 2.0 * best.first + above;
            if (std::isfinite(bend) && bend > 0.0) {
                const double angle = best.second + 0.5 * spacing * (below - above) / bend;
                if (const double c = costAt(angle, true); c < best.first) best = {c, angle};
            }
            return best;
        };
        // A scan's lowest rank cost and its tilt's angle; its other minima, each lower than both
        // neighbours, into `others`.
        std::vector<std::pair<double, double>> others;
        const auto lowestOfScan = [&](double spacing) {
            std::array<double, 2 * kSteps + 1> costs;
            costs.fill(std::numeric_limits<double>::infinity());
            int lowest = kSteps;
            for (int k = 0; k <= 2 * kSteps; ++k) {
                const double angle = from + (k - kSteps) * spacing;
                if (std::abs(angle) > largest && k != kSteps) continue;
                costs[static_cast<std::size_t>(k)] = costAt(angle, true);
                if (costs[static_cast<std::size_t>(k)] < costs[static_cast<std::size_t>(lowest)]) lowest = k;
            }
            const auto at = [&](int k) {
                return std::pair<double, double>{costs[static_cast<std::size_t>(k)], from + (k - kSteps) * spacing};
            };
            if (!affine)
                for (int k = 0; k <= 2 * kSteps; ++k) {
                    const double here = costs[static_cast<std::size_t>(k)];
                    const bool belowLower = k > 0 && !(here < costs[static_cast<std::size_t>(k - 1)]);
                    const bool aboveLower = k < 2 * kSteps && !(here < costs[static_cast<std::size_t>(k + 1)]);
                    if (k != lowest && std::isfinite(here) && !belowLower && !aboveLower)
                        others.push_back(vertexOf(costs, k, spacing, at(k)));
                }
            return vertexOf(costs, lowest, spacing, at(lowest));
        };
        std::pair<double, double> best = lowestOfScan(kTiltSpacing);
        pack(m, q.data());
        const double width =
            std::max(lobeWidth(Eigen::Map<const Eigen::VectorXf>(q.data(), static_cast<Eigen::Index>(q.size()))
                                   .cast<double>()),
                     kFinestNormalSize);
        if (kWidthShare * width < kTiltSpacing) best = std::min(best, lowestOfScan(kWidthShare * width));
        if (!others.empty()) {
            double lowest = costAt(best.second, false);
            for (const auto& [rank, angle] : others)
                if (const double c = costAt(angle, false); c < lowest) lowest = c, best.second = angle;
        }
        tilt = static_cast<float>(std::sin(best.second));
    }

    // Colours fitted with the other values brought within the energy limit on every channel:
    // specular <= 1 (F0 where the Fresnel term is normalised by it), then diffuse + F0 x specular
    // <= 1 (diffuse + specular where normalised).
    void keepJoinedColoursWithinTheLimit(Eigen::VectorXd& v) const {
        const bool normalized = model.hasNormalizedFresnel();
        const double f0 = fresnelSlot >= 0 ? v[fresnelSlot] : (material.fresnel.empty() ? 1.0 : material.fresnel[0]);
        const double amount = normalized ? f0 : 1.0, share = normalized ? 1.0 : f0;
        const Eigen::Index n = static_cast<Eigen::Index>(readings.channels);
        const Eigen::Index specular = options.fitDiffuse ? n : 0;
        for (Eigen::Index c = 0; c < n; ++c) {
            double s = material.specular[static_cast<std::size_t>(c)];
            if (options.fitSpecular) {
                double& fitted = v[specular + (options.whiteSpecular ? 0 : c)];
                fitted = std::clamp(fitted, 0.0, std::max(amount, 0.0));
                s = fitted;
            }
            if (options.fitDiffuse) v[c] = std::clamp(v[c], 0.0, std::max(1.0 - share * s, 0.0));
        }
    }

    int colourSlots() const {
        const int n = static_cast<int>(readings.channels);
        return (options.fitDiffuse ? n : 0) + (options.fitSpecular ? (options.whiteSpecular ? 1 : n) : 0);
    }
    std::size_t colourCount() const { return static_cast<std::size_t>(colourSlots()); }

    // The values of p before the normal into m, without solving the colours; returns the normal's
    // slot.
    int unpackValues(const float* p, Material& m) const {
        int k = project ? 0 : colourSlots();
        if (options.fitLobe)
            for (float& v : m.lobe) v = p[k++];
        if (fitFresnel)
            for (float& v : m.fresnel) v = p[k++];
        if (fitRotation) m.rotation = rotationOf(p[k++]);
        if (byTheMeans) widthsOfTheMeans(p[lobeSlot], p[lobeSlot + 1], m);
        return k;
    }

    // The range of Fresnel value `index` that the model's packing holds: the values that come back
    // from it unchanged, found by bisection out from the middle of [0, 1].
    std::pair<double, double> fresnelRange(int index) const {
        std::vector<float> fresnel(material.fresnel.size(), 0.5f), packed(fresnel.size() + 2), back(fresnel.size());
        const auto holds = [&](double v) {
            fresnel[static_cast<std::size_t>(index)] = static_cast<float>(v);
            model.prepareFresnelParametersForBoundedOptimization(fresnel.data(), packed.data());
            model.restoreFresnelParametersFromBoundedOptimization(packed.data(), back.data());
            const float b = back[static_cast<std::size_t>(index)];
            return std::abs(b - static_cast<float>(v)) <= 1e-5f * std::max(1.0f, std::abs(static_cast<float>(v)));
        };
        const double at = 0.5;
        if (!holds(at)) return {0.0, 1.0};
        const auto edge = [&](double outside) {
            double inside = at;
            if (holds(outside)) return outside;
            for (int k = 0; k < 50; ++k) {
                const double mid = 0.5 * (inside + outside);
                (holds(mid) ? inside : outside) = mid;
            }
            return inside;
        };
        return {edge(0.0), edge(1.0)};
    }

    // Whether every residual is affine in the rendering (the plain, relative, semi-relative and
    // linearised CIELAB metrics), probed on every reading; then the residual's slope on each channel
    // (n x n per reading) and offset.
    // The residuals' linear model (Renderer::metricResiduals, linear): each residual's slope on
    // each channel's rendering (n x n per reading) and its offset, probed on every reading; whether
    // the residuals themselves are affine in the rendering and so equal it (the plain, relative,
    // semi-relative and linearised CIELAB metrics without saturated readings).
    bool affineResiduals() {
        const std::uint64_t n = readings.channels;
        // Without the metric's data of a reading each channel's residual depends on that channel's
        // rendering alone (Renderer::metricResiduals): every channel is probed at once and keeps
        // one slope.
        crossSlopes = readings.slot > 0;
        slope.assign(readings.count * n * (crossSlopes ? n : 1), 0.0);
        offset.assign(readings.count * n, 0.0);
        bool affine = !readings.anyBound && cielabOf(metric) == nullptr;
        std::vector<float> x(n), r0(n), r1(n), r2(n);
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            const BrdfChannelSample* channels = readings.records[j]->channels();
            double scale = 1e-3;
            for (std::uint64_t c = 0; c < n; ++c) scale = std::max(scale, static_cast<double>(std::abs(channels[c].value)));
            const float h = static_cast<float>(scale);
            std::fill(x.begin(), x.end(), 0.0f);
            renderer.metricResiduals(j, x.data(), r0.data(), true);
            for (std::uint64_t c = 0; c < n; ++c) offset[j * n + c] = r0[c];
            const auto probe = [&](std::uint64_t e) {
                const double size = std::abs(r0[e]) + std::abs(r1[e]) + std::abs(r2[e]);
                affine = affine && std::abs(r2[e] - 2.0 * r1[e] + r0[e]) <= 1e-4 * size + 1e-30;
                return (static_cast<double>(r1[e]) - r0[e]) / h;
            };
            if (!crossSlopes) {
                std::fill(x.begin(), x.end(), h);
                renderer.metricResiduals(j, x.data(), r1.data(), true);
                std::fill(x.begin(), x.end(), 2.0f * h);
                renderer.metricResiduals(j, x.data(), r2.data(), true);
                for (std::uint64_t e = 0; e < n; ++e) slope[j * n + e] = probe(e);
                continue;
            }
            for (std::uint64_t c = 0; c < n; ++c) {
                x[c] = h;
                renderer.metricResiduals(j, x.data(), r1.data(), true);
                x[c] = 2.0f * h;
                renderer.metricResiduals(j, x.data(), r2.data(), true);
                x[c] = 0.0f;
                for (std::uint64_t e = 0; e < n; ++e) slope[(j * n + e) * n + c] = probe(e);
            }
            // The channels together as their sum predicts.
            std::fill(x.begin(), x.end(), h);
            renderer.metricResiduals(j, x.data(), r1.data(), true);
            // Against the size of the terms summed: a residual that vanishes there is predicted
            // only to their rounding.
            for (std::uint64_t e = 0; e < n; ++e) {
                double predicted = offset[j * n + e], size = std::abs(offset[j * n + e]) + std::abs(r1[e]);
                for (std::uint64_t c = 0; c < n; ++c) {
                    predicted += slope[(j * n + e) * n + c] * h;
                    size += std::abs(slope[(j * n + e) * n + c] * h);
                }
                affine = affine && std::abs(predicted - r1[e]) <= 1e-4 * size + 1e-30;
            }
        }
        return affine;
    }

    // The slope of reading j's residual of channel e on channel c's rendering in `slopes` (laid
    // out as affineResiduals lays out `slope`).
    double slopeOf(const std::vector<double>& slopes, std::uint64_t j, std::uint64_t e, std::uint64_t c) const {
        const std::uint64_t n = readings.channels;
        if (crossSlopes) return slopes[(j * n + e) * n + c];
        return c == e ? slopes[j * n + e] : 0.0;
    }

    static const metrics::DeltaEMetric<float>* cielabOf(const metrics::FitMetric<float>& metric) {
        return dynamic_cast<const metrics::DeltaEMetric<float>*>(&metric);
    }

    void prepareColourSolve() {
        const std::uint64_t n = readings.channels;
        coupled = options.whiteSpecular || crossSlopes;
        startColours.resize(colourCount());
        std::size_t k = 0;
        if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c) startColours[k++] = std::max(material.diffuse[c], 0.0f);
        if (options.fitSpecular)
            for (std::uint64_t c = 0; c < (options.whiteSpecular ? 1 : n); ++c)
                startColours[k++] = std::max(material.specular[c], 0.0f);
    }

    // The rows a z <= b that bound the colours of the `count` channels from `first` (one channel,
    // or all where coupled): every colour >= 0 and, with the energy pass, specular <= 1 (F0 where
    // the Fresnel term is normalised by it) and diffuse + F0 x specular <= 1 (diffuse + specular
    // where normalised).
    template <int Max>
    void boundsOf(const Material& m, std::uint64_t first, std::size_t count, typename ColourProblem<Max>::Rows& a,
                  typename ColourProblem<Max>::Limits& b) const {
        const Eigen::Index width = static_cast<Eigen::Index>(columnsOf(count));
        a.setZero(width + 2 * static_cast<Eigen::Index>(count), width);
        b.setZero(a.rows());
        Eigen::Index rows = 0;
        for (Eigen::Index i = 0; i < width; ++i) a(rows++, i) = -1.0;
        if (options.conserveEnergy) {
            const bool normalized = model.hasNormalizedFresnel();
            const double f0 = m.fresnel.empty() ? 1.0 : m.fresnel[0];
            const double amount = normalized ? f0 : 1.0, share = normalized ? 1.0 : f0;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t channel = first + i;
                const int d = diffuseColumn(i), s = specularColumn(i, count);
                const double fixedDiffuse = d < 0 ? m.diffuse[channel] : 0.0;
                const double fixedSpecular = s < 0 ? m.specular[channel] : 0.0;
                if (s >= 0 && (i == 0 || !options.whiteSpecular)) {
                    a(rows, s) = 1.0;
                    b[rows++] = std::max(amount, 0.0);
                }
                if (d < 0 && s < 0) continue;
                if (d >= 0) a(rows, d) = 1.0;
                if (s >= 0) a(rows, s) += share;
                b[rows++] = std::max(1.0 - fixedDiffuse - share * fixedSpecular, 0.0);
            }
        }
        a.conservativeResize(rows, width);
        b.conservativeResize(rows);
    }

    // The columns of the colours of `count` channels solved together, the diffuse first.
    std::size_t columnsOf(std::size_t count) const {
        return (options.fitDiffuse ? count : 0) + (options.fitSpecular ? (options.whiteSpecular ? 1 : count) : 0);
    }
    int diffuseColumn(std::size_t i) const { return options.fitDiffuse ? static_cast<int>(i) : -1; }
    int specularColumn(std::size_t i, std::size_t count) const {
        if (!options.fitSpecular) return -1;
        return static_cast<int>((options.fitDiffuse ? count : 0) + (options.whiteSpecular ? 0 : i));
    }

    // The colours that minimise the cost for the geometry, lobe and F0 of m, within their bounds:
    // a function of those values alone, whatever point the run came from. Where the residuals are
    // not affine in the rendering, Gauss-Newton steps (descendInColours) from the solve of the
    // residuals linearised about the readings. A saturated reading splits the colours in two: where
    // it renders below its value its residual pulls the colours down, where at or above it costs
    // nothing, and the steps from one side do not cross to the other's minimum (climbing to the
    // value raises the other channels' residuals first). So where that solve renders a saturated
    // reading below its value, the steps also start from its colours raised by the least factor
    // that renders every saturated reading at or above its value (within the limit), and the lower
    // end is kept. The residuals of the end are kept for residualsAt.
    void solveColours(Material& m) const {
        const std::vector<float>& terms = renderer.termsOf(m);
        solved.have = false;
        solveLinearised(m, terms, slope, offset);
        if (affine || rankOnly) return;
        const std::optional<Material> raised = raisedAboveTheSaturated(m, terms);
        double cost = descendInColours(m, terms);
        if (raised) {
            Material other = *raised;
            const Linearisation kept = solved.at;
            if (descendInColours(other, terms) < cost) {
                m = std::move(other);
            } else {
                solved.at = kept;
            }
        }
        solved.have = readings.channels > 0;
    }

    // m's colours scaled up by the least factor at which every saturated reading renders at or
    // above its value in every channel, then brought within the limit; none where m renders every
    // one so already.
    std::optional<Material> raisedAboveTheSaturated(const Material& m, const std::vector<float>& terms) const {
        if (!readings.anyBound) return std::nullopt;
        double factor = 1.0;
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            if (!readings.bound[j]) continue;
            const BrdfChannelSample* channels = readings.records[j]->channels();
            for (std::uint64_t c = 0; c < readings.channels; ++c) {
                const double rendered = Renderer::renderedInDouble(m, terms, j, c);
                if (rendered > 0.0 && rendered < channels[c].value) factor = std::max(factor, channels[c].value / rendered);
            }
        }
        if (!(factor > 1.0) || !std::isfinite(factor)) return std::nullopt;
        Material r = m;
        const auto scale = [factor](float& v) { v = static_cast<float>(v * factor); };
        if (options.fitDiffuse) std::for_each(r.diffuse.begin(), r.diffuse.end(), scale);
        if (options.fitSpecular) std::for_each(r.specular.begin(), r.specular.end(), scale);
        if (options.conserveEnergy) keepWithinTheEnergyLimit(model, r);
        return r;
    }

    // Gauss-Newton steps on m's colours: each solves the problem with the residuals linearised in
    // the rendering at the current colours (the metric's own slopes), cut where it would take a
    // saturated reading's channel from above its value to below it (shareBeforeABoundIsCrossed) and
    // halved until it lowers the cost. A point taken is the next linearisation point, its residuals
    // and slopes those its trial computed. The run stops where the first-order test holds, the
    // linearised problem's minimum lowering the cost by no more than a relative float epsilon and
    // the rounding of the residuals themselves, or where no step lowers it; a run that reaches its
    // cap of steps first is counted (colourCapped). Returns the end's cost, its residuals in
    // solved.at.
    double descendInColours(Material& m, const std::vector<float>& terms) const {
        constexpr int kSteps = 20;
        ColourSteps& w = solved;
        double cost = linearise(m, terms, w.at);
        readColours(m, w.z);
        bool ended = false;
        for (int step = 0; step < kSteps; ++step) {
            w.next = m;
            const double predicted = solveLinearised(w.next, terms, w.at.slope, w.at.offset);
            ended = !(predicted > std::numeric_limits<float>::epsilon() * cost + colourResolution);
            if (ended) break;
            readColours(w.next, w.trial);
            if (const double share = shareBeforeABoundIsCrossed(m, w.next, terms); share < 1.0)
                for (std::size_t i = 0; i < w.trial.size(); ++i) w.trial[i] = w.z[i] + share * (w.trial[i] - w.z[i]);
            double lowered = std::numeric_limits<double>::infinity();
            // A step whose predicted reduction lies within what rounding moves the cost by is not
            // halved where it does not lower the cost: rounding explains it.
            const int halvings = predicted > roundingOfTheCost(cost) ? 8 : 1;
            for (int half = 0; half < halvings; ++half) {
                writeColours(w.trial, w.next);
                const double c = linearise(w.next, terms, w.trialAt);
                if (c < cost) {
                    lowered = c;
                    break;
                }
                for (std::size_t i = 0; i < w.trial.size(); ++i) w.trial[i] = 0.5 * (w.trial[i] + w.z[i]);
            }
            ended = !(lowered < cost);
            if (ended) break;
            writeColours(w.trial, m);
            std::swap(w.z, w.trial);
            std::swap(w.at, w.trialAt);
            cost = lowered;
        }
        if (!ended) ++colourCapped;
        return cost;
    }

    // The share of the step from `from`'s colours to `to`'s that ends just below the value of the
    // first saturated reading's channel it takes from above its value to below it: the linear
    // model has no slope on a channel rendered above (its cost is 0 there), so beyond the
    // crossing it misses that reading's cost and the step lands in another basin. The next model
    // takes the reading in. 1 where no such channel is crossed.
    double shareBeforeABoundIsCrossed(const Material& from, const Material& to, const std::vector<float>& terms) const {
        // Far enough below the value that the channel's rendering in float lies below it.
        constexpr double kBelow = 1e-6;
        if (!readings.anyBound) return 1.0;
        const std::uint64_t n = readings.channels;
        double share = 1.0;
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            if (!readings.bound[j]) continue;
            const BrdfChannelSample* channels = readings.records[j]->channels();
            for (std::uint64_t c = 0; c < n; ++c) {
                const double a = Renderer::renderedInDouble(from, terms, j, c),
                             b = Renderer::renderedInDouble(to, terms, j, c),
                             target = channels[c].value * (1.0 - kBelow);
                if (a > channels[c].value && b < target) share = std::min(share, (a - target) / (a - b));
            }
        }
        return share;
    }

    // How far rounding the residuals to float moves a cost: a relative float epsilon of it, and
    // residuals each off by up to colourResolution's share, (sqrt(cost) + sqrt(resolution))^2 - cost.
    double roundingOfTheCost(double cost) const {
        return std::numeric_limits<float>::epsilon() * cost + 2.0 * std::sqrt(cost * colourResolution) +
               colourResolution;
    }

    // The residuals of every reading at m's colours into `at`, with their linear model there: the
    // metric's slopes on each channel's rendering and the offsets; returns their sum of squares.
    double linearise(const Material& m, const std::vector<float>& terms, Linearisation& at) const {
        const std::uint64_t n = readings.channels;
        at.residuals.resize(readings.count * n);
        at.slope.resize(readings.count * n * (crossSlopes ? n : 1));
        at.offset.resize(readings.count * n);
        solved.x.resize(n);
        solved.slopes.resize(n * n);
        float* x = solved.x.data();
        float* s = solved.slopes.data();
        double sum = 0.0;
        const bool inDouble = renderer.inDouble();
        double rendered[3];
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            float* r = at.residuals.data() + j * n;
            if (inDouble) {
                Renderer::renderInDouble(m, terms, j, rendered);
                renderer.cielabResiduals(j, rendered, r, s);
            } else {
                for (std::uint64_t c = 0; c < n; ++c)
                    x[c] = m.diffuse[c] * terms[2 * j] + m.specular[c] * terms[2 * j + 1];
                renderer.metricResidualsAndSlopes(j, x, r, s);
            }
            const auto renderedIn = [&](std::uint64_t c) { return inDouble ? rendered[c] : static_cast<double>(x[c]); };
            for (std::uint64_t e = 0; e < n; ++e) {
                sum += static_cast<double>(r[e]) * r[e];
                double v = r[e];
                if (crossSlopes) {
                    for (std::uint64_t c = 0; c < n; ++c) {
                        at.slope[(j * n + e) * n + c] = s[e * n + c];
                        v -= static_cast<double>(s[e * n + c]) * renderedIn(c);
                    }
                } else {
                    at.slope[j * n + e] = s[e * n + e];
                    v -= static_cast<double>(s[e * n + e]) * renderedIn(e);
                }
                at.offset[j * n + e] = v;
            }
        }
        return sum;
    }

    // The free colours of m in the start's layout (diffuse, then specular per channel or one).
    void readColours(const Material& m, std::vector<double>& z) const {
        z.clear();
        const std::uint64_t n = readings.channels;
        if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c) z.push_back(m.diffuse[c]);
        if (options.fitSpecular)
            for (std::uint64_t c = 0; c < (options.whiteSpecular ? 1 : n); ++c) z.push_back(m.specular[c]);
    }
    void writeColours(const std::vector<double>& z, Material& m) const {
        const std::uint64_t n = readings.channels;
        std::size_t k = 0;
        if (options.fitDiffuse)
            for (std::uint64_t c = 0; c < n; ++c) m.diffuse[c] = static_cast<float>(z[k++]);
        if (options.fitSpecular) {
            if (options.whiteSpecular) {
                std::fill(m.specular.begin(), m.specular.end(), static_cast<float>(z[k]));
            } else {
                for (std::uint64_t c = 0; c < n; ++c) m.specular[c] = static_cast<float>(z[k++]);
            }
        }
    }

    // The colours that minimise the residuals offset + slope x rendering (n x n slopes per reading),
    // from m's colours into m; returns how much lower the residuals' sum of squares lies there than
    // at the colours m came with.
    double solveLinearised(Material& m, const std::vector<float>& terms, const std::vector<double>& slopes,
                           const std::vector<double>& offsets) const {
        const std::uint64_t n = readings.channels;
        double lowered = 0.0;
        if (!coupled && options.fitDiffuse && options.fitSpecular) {
            for (std::uint64_t c = 0; c < n; ++c) lowered += solveOneChannel(m, terms, c, slopes, offsets);
            return lowered;
        }
        if (coupled) return solveGroup(m, terms, 0, n, slopes, offsets);
        for (std::uint64_t c = 0; c < n; ++c) lowered += solveGroup(m, terms, c, 1, slopes, offsets);
        return lowered;
    }

    // Channel c's diffuse and specular values alone (the metric's residuals of one channel
    // depend on its rendering alone): a convex quadratic in two values, its minimum over the
    // corners, edges and inside of the region its bounds leave.
    double solveOneChannel(Material& m, const std::vector<float>& terms, std::uint64_t c,
                           const std::vector<double>& slope, const std::vector<double>& offset) const {
        const std::uint64_t n = readings.channels;
        double aa = 0.0, ab = 0.0, bb = 0.0, ag = 0.0, bg = 0.0;
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            const double k = slopeOf(slope, j, c, c), o = offset[j * n + c];
            const double u = k * terms[2 * j], w = k * terms[2 * j + 1];
            aa += u * u;
            ab += u * w;
            bb += w * w;
            ag += u * o;
            bg += w * o;
        }
        // Directions the readings leave undetermined keep the stages' colours.
        const double ridge = 1e-10 * std::max(0.5 * (aa + bb), 1e-300);
        const double d0 = startColours[c], s0 = startColours[n + c];
        aa += ridge;
        bb += ridge;
        ag -= ridge * d0;
        bg -= ridge * s0;
        const auto value = [&](double d, double sp) {
            return 0.5 * (aa * d * d + 2.0 * ab * d * sp + bb * sp * sp) + ag * d + bg * sp;
        };
        // The region: d >= 0, s >= 0 and, with the energy pass, s <= amount and d + share s <= 1.
        const bool limit = options.conserveEnergy;
        const bool normalized = model.hasNormalizedFresnel();
        const double f0 = m.fresnel.empty() ? 1.0 : m.fresnel[0];
        const double amount = std::max(normalized ? f0 : 1.0, 0.0), share = normalized ? 1.0 : f0;
        const auto inside = [&](double d, double sp) {
            constexpr double kRoom = 1e-12;
            return d >= -kRoom && sp >= -kRoom && (!limit || (sp <= amount + kRoom && d + share * sp <= 1.0 + kRoom));
        };
        double bestD = 0.0, bestS = 0.0, best = 0.0;
        const auto take = [&](double d, double sp) {
            if (!std::isfinite(d) || !std::isfinite(sp) || !inside(d, sp)) return;
            d = std::max(d, 0.0);
            sp = std::max(sp, 0.0);
            const double v = value(d, sp);
            if (v < best) best = v, bestD = d, bestS = sp;
        };
        const double det = aa * bb - ab * ab;
        take((-ag * bb + bg * ab) / det, (-bg * aa + ag * ab) / det);
        // Along each edge of the region: d = 0, s = 0, s = amount, d = 1 - share s.
        take(0.0, -bg / bb);
        take(-ag / aa, 0.0);
        if (limit) {
            take(-(ag + ab * amount) / aa, amount);
            // d = 1 - share s: the quadratic in s along it.
            const double qa = aa * share * share - 2.0 * ab * share + bb, qb = -aa * share + ab - ag * share + bg;
            if (qa > 0.0) {
                const double sp = -qb / qa;
                take(1.0 - share * sp, sp);
            }
            // The corners.
            take(0.0, amount);
            take(1.0 - share * amount, amount);
            take(1.0, 0.0);
            if (share > 0.0) take(0.0, 1.0 / share);
        }
        const double was = value(m.diffuse[c], m.specular[c]);
        m.diffuse[c] = static_cast<float>(bestD);
        m.specular[c] = static_cast<float>(bestS);
        return 2.0 * (was - best);
    }

    // The least-squares colours of the `count` channels from `first` (one, or all where the
    // channels are coupled), the colours not fitted held, within their bounds, into m. Up to 6
    // columns of at most 6 channels on the stack.
    double solveGroup(Material& m, const std::vector<float>& terms, std::uint64_t first, std::size_t count,
                      const std::vector<double>& slope, const std::vector<double>& offset) const {
        constexpr int kOnTheStack = 6;
        // Three channels together (the CIELAB metrics' readings) with their sums unrolled.
        if (columnsOf(count) <= kOnTheStack && count == 3)
            return solveGroupOf<kOnTheStack, 3>(m, terms, first, count, slope, offset);
        if (columnsOf(count) <= kOnTheStack && count <= kOnTheStack)
            return solveGroupOf<kOnTheStack, Eigen::Dynamic>(m, terms, first, count, slope, offset);
        return solveGroupOf<Eigen::Dynamic, Eigen::Dynamic>(m, terms, first, count, slope, offset);
    }

    template <int Max, int Count>
    double solveGroupOf(Material& m, const std::vector<float>& terms, std::uint64_t first, std::size_t count,
                        const std::vector<double>& slope, const std::vector<double>& offset) const {
        using Problem = ColourProblem<Max>;
        const std::uint64_t n = readings.channels;
        const Eigen::Index width = static_cast<Eigen::Index>(columnsOf(count));
        const auto layoutOf = [&](Eigen::Index column) {
            // The column's place in the colours' layout.
            const std::size_t i = static_cast<std::size_t>(column);
            if (options.fitDiffuse && i < count) return static_cast<std::size_t>(first + i);
            const std::size_t s = i - (options.fitDiffuse ? count : 0);
            return static_cast<std::size_t>((options.fitDiffuse ? n : 0) + (options.whiteSpecular ? 0 : first + s));
        };
        typename Problem::Matrix h;
        typename Problem::Vector g;
        normalEquationsOf<Max, Count>(m, terms, first, count, slope, offset, h, g);
        // Directions the readings leave undetermined keep the stages' colours.
        typename Problem::Vector ridge(width), start(width);
        const double mean = meanDiagonalOf(h);
        for (Eigen::Index i = 0; i < width; ++i) {
            ridge[i] = colourRidgeOf(h(i, i), mean);
            start[i] = startColours[layoutOf(i)];
        }
        h.diagonal() += ridge;
        g -= ridge.cwiseProduct(start);
        typename Problem::Vector z = Problem::Vector::Zero(width);
        if (options.conserveEnergy) {
            typename Problem::Rows a;
            typename Problem::Limits bound;
            boundsOf<Max>(m, first, count, a, bound);
            if (!minimiseWithinRows<Max>(h, g, a, bound, z)) ++colourCapped;
        } else {
            minimiseNonNegative<Max>(h, g, z);
        }
        // The value 1/2 z'Hz + g'z the least squares' sum of squares is twice of, up to a constant.
        typename Problem::Vector was(width);
        for (Eigen::Index i = 0; i < width; ++i) {
            const std::size_t at = layoutOf(i);
            was[i] = options.fitDiffuse && static_cast<std::size_t>(i) < count
                         ? m.diffuse[at]
                         : m.specular[at - (options.fitDiffuse ? n : 0)];
        }
        const auto valueAt = [&](const typename Problem::Vector& v) { return 0.5 * v.dot(h * v) + g.dot(v); };
        const double lowered = 2.0 * (valueAt(was) - valueAt(z));
        for (Eigen::Index i = 0; i < width; ++i) {
            const std::size_t at = layoutOf(i);
            const float v = static_cast<float>(std::max(z[i], 0.0));
            if (options.fitDiffuse && static_cast<std::size_t>(i) < count) {
                m.diffuse[at] = v;
            } else if (options.whiteSpecular) {
                std::fill(m.specular.begin(), m.specular.end(), v);
            } else {
                m.specular[at - (options.fitDiffuse ? n : 0)] = v;
            }
        }
        return lowered;
    }

    // The normal equations of solveGroupOf: h and g of the sum of squares 1/2 z'hz + g'z of the
    // colours z, up to a constant.
    template <int Max, int Count>
    void normalEquationsOf(const Material& m, const std::vector<float>& terms, std::uint64_t first,
                           std::size_t count, const std::vector<double>& slope, const std::vector<double>& offset,
                           typename ColourProblem<Max>::Matrix& h, typename ColourProblem<Max>::Vector& g) const {
        using Problem = ColourProblem<Max>;
        const std::uint64_t n = readings.channels;
        const Eigen::Index width = static_cast<Eigen::Index>(columnsOf(count));
        // The residuals of the group's channels of reading j are offset + S_j x_j, x_j the rendering
        // d_c A_j + s_c B_j of the group's channels and S_j their slopes (diagonal unless coupled),
        // the colours not fitted moved into the offset. The normal equations then are sums over
        // the readings of S_j'S_j and S_j' offset weighted by A_j^2, A_j B_j, B_j^2, A_j and B_j,
        // one block per pair of colour kinds, spread over the columns once.
        const Eigen::Index k = Count == Eigen::Dynamic ? static_cast<Eigen::Index>(count) : Count;
        using Block = std::conditional_t<Count == Eigen::Dynamic, typename Problem::Matrix,
                                         Eigen::Matrix<double, Count, Count>>;
        using Column =
            std::conditional_t<Count == Eigen::Dynamic, typename Problem::Vector, Eigen::Matrix<double, Count, 1>>;
        Block slopes(k, k);
        // Lower triangles: each reading's S_j'S_j is symmetric.
        Block dd = Block::Zero(k, k), ds = Block::Zero(k, k), ss = Block::Zero(k, k);
        Column value(k), gd = Column::Zero(k), gs = Column::Zero(k);
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            const double a = terms[2 * j], b = terms[2 * j + 1];
            for (Eigen::Index e = 0; e < k; ++e) {
                const std::uint64_t channel = first + static_cast<std::uint64_t>(e);
                double v = offset[j * n + channel];
                if (crossSlopes) {
                    const double* row = slope.data() + (j * n + channel) * n + first;
                    for (Eigen::Index c = 0; c < k; ++c) slopes(e, c) = coupled || c == e ? row[c] : 0.0;
                } else {
                    for (Eigen::Index c = 0; c < k; ++c) slopes(e, c) = c == e ? slope[j * n + channel] : 0.0;
                }
                if (!options.fitDiffuse || !options.fitSpecular)
                    for (Eigen::Index c = 0; c < k; ++c) {
                        const std::uint64_t other = first + static_cast<std::uint64_t>(c);
                        if (!options.fitDiffuse) v += slopes(e, c) * a * m.diffuse[other];
                        if (!options.fitSpecular) v += slopes(e, c) * b * m.specular[other];
                    }
                value[e] = v;
            }
            const double aa = a * a, ab = a * b, bb = b * b;
            for (Eigen::Index c1 = 0; c1 < k; ++c1) {
                double p = 0.0;
                for (Eigen::Index e = 0; e < k; ++e) p += slopes(e, c1) * value[e];
                gd[c1] += a * p;
                gs[c1] += b * p;
                for (Eigen::Index c2 = 0; c2 <= c1; ++c2) {
                    double q = 0.0;
                    for (Eigen::Index e = 0; e < k; ++e) q += slopes(e, c1) * slopes(e, c2);
                    dd(c1, c2) += aa * q;
                    ds(c1, c2) += ab * q;
                    ss(c1, c2) += bb * q;
                }
            }
        }
        h = Problem::Matrix::Zero(width, width);
        g = Problem::Vector::Zero(width);
        const auto columnOf = [&](bool specular, Eigen::Index c) -> Eigen::Index {
            if (!specular) return options.fitDiffuse ? c : -1;
            if (!options.fitSpecular) return -1;
            return static_cast<Eigen::Index>(diffuseOffset(count)) + (options.whiteSpecular ? 0 : c);
        };
        for (Eigen::Index c1 = 0; c1 < k; ++c1) {
            const Eigen::Index d1 = columnOf(false, c1), s1 = columnOf(true, c1);
            if (d1 >= 0) g[d1] += gd[c1];
            if (s1 >= 0) g[s1] += gs[c1];
            for (Eigen::Index c2 = 0; c2 < k; ++c2) {
                const Eigen::Index d2 = columnOf(false, c2), s2 = columnOf(true, c2);
                const Eigen::Index hi = std::max(c1, c2), lo = std::min(c1, c2);
                if (d1 >= 0 && d2 >= 0) h(d1, d2) += dd(hi, lo);
                if (d1 >= 0 && s2 >= 0) h(d1, s2) += ds(hi, lo);
                if (s1 >= 0 && d2 >= 0) h(s1, d2) += ds(hi, lo);
                if (s1 >= 0 && s2 >= 0) h(s1, s2) += ss(hi, lo);
            }
        }
    }

    std::size_t diffuseOffset(std::size_t count) const { return options.fitDiffuse ? count : 0; }

    const brdf::LambertBasedBrdfModel<float>& model;
    const metrics::FitMetric<float>& metric;
    Readings& readings;
    JointRefinementOptions options;
    Material material;  // the fixed values, and the free ones of the latest evaluation
    int boundsIndex;
    bool fitFresnel = false;
    bool fitRotation = false;
    std::vector<ValueSlot> slots;
    int lobeSlot = -1;
    int normalSlot = -1;
    int fresnelSlot = -1;
    int rotationSlot = -1;
    // The folded rotation's least size: a few float steps of a value near 1 for its differences.
    static constexpr double kFoldFloor = 1e-4;
    bool folded = false;
    bool rendersByTheMeans = false;  // folded, the lobe renders through its means (meansOfTheWidths)
    bool byTheMeans = false;  // the lobe's values its means along the plane (meansOfTheWidths)
    bool logarithmicLobe = false;  // the lobe's values log2 of its sharpness
    double foldAzimuth = 0.0;

    // The rotation as a value, and back (within [-pi/2, pi/2)).
    float packedRotation(float rotation) const {
        return folded ? static_cast<float>(std::cos(2.0 * (rotation - foldAzimuth))) : rotation;
    }
    float rotationOf(float value) const {
        if (!folded) return value;
        return static_cast<float>(
            withinAHalfTurn(foldAzimuth + 0.5 * std::acos(std::clamp(static_cast<double>(value), -1.0, 1.0))));
    }
    mutable Renderer renderer{model, metric, readings};
    bool project = false;     // colours solved at each point instead of fitted
    bool lobeCutoff = false;  // the lobe renders nothing at grazing views (hasALobeCutoff)
    std::vector<float> oneReading;  // residualsWithTheNormalOf's terms
    bool coupled = false;     // the channels' colours solved as one problem
    bool crossSlopes = false;  // residuals with slopes on other channels' rendering (slopeOf)
    bool affine = false;      // residuals affine in the rendering: slope and offset hold them
    bool rankOnly = false;    // colours of the linear model alone (residualsAt)
    bool holdColours = false;  // colours of the latest point solved (residualsWithColoursHeld)
    bool holdAcross = false;  // the normal within one plane (holdOnThePlane)
    float alongX = 0.0f, alongY = 0.0f;
    std::vector<double> slope, offset;
    std::vector<double> startColours;
    mutable ColourSteps solved;       // solveColours
    Linearisation heldAt;             // residualsAndColourColumnsWithColoursHeld
    double colourResolution = 0.0;    // roundingOfTheCost
    double floorCost = -1.0;
};

// A difference across a lobe's cutoff measures its jump, not a slope, and one across a light's
// horizon a mean of the slopes on its two sides: the normal's difference steps stay on v's side of
// every such plane (everySide), h halved until one side does (down to a 64th: a cutoff nearer than
// that lies at v for the run, and crossALobesCutoff weighs its other side at the end). The sides
// that do (sidesKept), both where neither does at any length, h left as it came.
int sidesWithinThePlanes(const JointRefinementCostFunction& f, const Eigen::VectorXd& v, Eigen::Index j, double& h) {
    constexpr int kHalvings = 6;
    double step = h;
    for (int i = 0; i <= kHalvings; ++i, step *= 0.5)
        if (const int keeps = f.sidesKept(v, j, step); keeps != 0) {
            h = step;
            return keeps;
        }
    return 3;
}

// The Jacobian of f's residuals at v, whose residuals are `residuals`, into `jacobian` (see
// minimizeFrom), v the latest point solved: with the colours solved at each point, or with
// `coloursHeld` the colours of v held; with `colourSlopes`, the slopes on the values of the
// colours solved at each point into it. Each column by central differences where both steps keep
// the bounds and the sides of the planes, else one-sided.
void jacobianAt(JointRefinementCostFunction& f, const Eigen::VectorXd& v, const Eigen::VectorXd& residuals,
                Eigen::MatrixXd& jacobian, std::int32_t& evaluations,
                Eigen::MatrixXd* colourSlopes = nullptr, bool coloursHeld = false,
                Eigen::MatrixXd* columnsTurned = nullptr) {
    const std::vector<ValueSlot>& slots = f.getSlots();
    const Eigen::Index count = v.size();
    std::vector<float> q(static_cast<std::size_t>(count)), r;
    std::vector<double> atV, solved;
    // Held and projected off the colours' own columns (holdsColoursInItsJacobian).
    const bool projectedOff = !coloursHeld && f.holdsColoursInItsJacobian();
    if (colourSlopes != nullptr) {
        f.latestColours(atV);
        colourSlopes->setZero(static_cast<Eigen::Index>(atV.size()), count);
    }
    const Eigen::MatrixXd projected = projectedOff ? f.colourColumns() : Eigen::MatrixXd();
    // The columns' move against the residuals, column j's d(columns)' residuals: the colours'
    // response to it is the solve of that (holdsColoursInItsJacobian); with the colours held, of
    // every colour, into columnsTurned where given (slopesOfTheSolve).
    const bool every = columnsTurned != nullptr && coloursHeld;
    const bool fullForm = every || (projectedOff && projected.cols() > 0);
    Eigen::MatrixXd turned;
    Eigen::VectorXd turnedAtV, turnedUp;
    if (fullForm) {
        const Eigen::MatrixXd atV = every ? f.colourColumns(true) : projected;
        turned.setZero(atV.cols(), count);
        turnedAtV = atV.transpose() * residuals;
    }
    // The residuals, and with colourSlopes the colours solved, with value j moved to v_j + step;
    // with the full form the columns there against v's residuals into turnedUp.
    const auto at = [&](Eigen::Index j, double step, Eigen::VectorXd& out, std::vector<double>& colours) {
        for (Eigen::Index i = 0; i < count; ++i) q[static_cast<std::size_t>(i)] = static_cast<float>(v[i]);
        q[static_cast<std::size_t>(j)] = static_cast<float>(v[j] + step);
        if (fullForm) {
            turnedUp = f.residualsAndColourColumnsWithColoursHeld(q.data(), r, every).transpose() * residuals;
        } else if (coloursHeld || projectedOff) {
            f.residualsWithColoursHeld(q.data(), r);
        } else {
            f.residualsAt(q.data(), r);
        }
        if (colourSlopes != nullptr) f.latestColours(colours);
        ++evaluations;
        out = Eigen::Map<const Eigen::VectorXf>(r.data(), static_cast<Eigen::Index>(r.size())).cast<double>();
    };
    Eigen::VectorXd up, down;
    std::vector<double> below;
    for (Eigen::Index j = 0; j < count; ++j) {
        const ValueSlot& s = slots[static_cast<std::size_t>(j)];
        double h = f.differenceStepOf(j, v);
        const int keeps = f.movesTheNormal(j) ? sidesWithinThePlanes(f, v, j, h) : 3;
        // A forward difference's error in the slope is of the order of the step h times the
        // curvature. Near the floor of a stiff value's valley that outweighs the slope itself: the
        // model then points the step up the valley's wall, the region shrinks until it is
        // narrower than h, and runs that took central differences only there crawled along the
        // valley, their region growing past h and collapsing again. A central difference's error
        // is of order h squared.
        if (v[j] + h <= s.hi && v[j] - h >= s.lo && keeps == 3) {
            at(j, h, up, solved);
            const Eigen::VectorXd turnedAbove = turnedUp;
            at(j, -h, down, below);
            jacobian.col(j) = (up - down) / (2.0 * h);
            if (fullForm) turned.col(j) = (turnedAbove - turnedUp) / (2.0 * h);
            if (colourSlopes != nullptr)
                for (std::size_t i = 0; i < solved.size(); ++i)
                    (*colourSlopes)(static_cast<Eigen::Index>(i), j) = (solved[i] - below[i]) / (2.0 * h);
            continue;
        }
        // Forward, or backward where the forward step leaves the box or crosses a lobe's cutoff.
        const bool forward = v[j] + h <= s.hi && (keeps & 1) != 0, backward = v[j] - h >= s.lo && (keeps & 2) != 0;
        const double step = forward ? h : (backward ? -h : 0.0);
        if (step == 0.0) {
            jacobian.col(j).setZero();
            continue;
        }
        at(j, step, up, solved);
        if (colourSlopes != nullptr)
            for (std::size_t i = 0; i < solved.size(); ++i)
                (*colourSlopes)(static_cast<Eigen::Index>(i), j) = (solved[i] - atV[i]) / step;
        jacobian.col(j) = (up - residuals) / step;
        if (fullForm) turned.col(j) = (turnedUp - turnedAtV) / step;
    }
    if (every) *columnsTurned = std::move(turned);
    // Off the colours as their solve moves them, with its ridge: a direction the ridge holds is one
    // the solve leaves where it starts, and projecting it off would take the part of the residuals
    // along it, which the colours never remove, out of the slopes.
    if (fullForm && !every) {
        Eigen::MatrixXd h = projected.transpose() * projected;
        addColourRidges(h);
        const auto solve = h.ldlt();
        jacobian -= projected * solve.solve(projected.transpose() * jacobian);
        jacobian -= projected * solve.solve(turned);
    }
}

// The slopes on the values of colours solved by steps, from their linearisation at their end: the
// colours' columns jc, the Jacobian with them held jv and the columns' move against the residuals
// `turned` (column j's d(jc)' r), a step dv moves them by the dz that minimises
// |jc dz + jv dv|^2 / 2 + dz' turned dv with every row they meet kept met (a dz equal to its room's
// slope on F0 times dF0): the implicit function's derivative of their solve, whose first-order
// condition moves with its columns as well as with the residuals. Where a row holds a colour that
// carries the readings (a specular amount on the limit), its multiplier is jc' r, and leaving the
// columns' move out tilts the slopes of every value that moves them. The Jacobian of the colours
// solved at each point is then jv + jc dz/dv, and the model the step takes agrees with the slopes
// its rows are given.
Eigen::MatrixXd slopesOfTheSolve(const Eigen::MatrixXd& jc, const Eigen::MatrixXd& jv, const Eigen::MatrixXd& rows,
                                 const Eigen::VectorXd& room, const Eigen::VectorXd& slopeOnF0, int fresnelIndex,
                                 const Eigen::MatrixXd& turned) {
    // A row the float colours meet to their rounding.
    constexpr double kMet = 8.0 * std::numeric_limits<float>::epsilon();
    std::vector<Eigen::Index> met;
    for (Eigen::Index r = 0; r < rows.rows(); ++r)
        if (room[r] <= kMet) met.push_back(r);
    const Eigen::Index nc = jc.cols(), m = static_cast<Eigen::Index>(met.size()), count = jv.cols();
    Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(nc + m, nc + m), rhs = Eigen::MatrixXd::Zero(nc + m, count);
    kkt.topLeftCorner(nc, nc) = jc.transpose() * jc;
    // Colours the readings do not see stay where their solve left them.
    addColourRidges(kkt.topLeftCorner(nc, nc));
    rhs.topRows(nc) = -jc.transpose() * jv - turned;
    for (Eigen::Index i = 0; i < m; ++i) {
        const Eigen::Index r = met[static_cast<std::size_t>(i)];
        kkt.block(nc + i, 0, 1, nc) = rows.row(r);
        kkt.block(0, nc + i, nc, 1) = rows.row(r).transpose();
        if (fresnelIndex >= 0 && fresnelIndex < count) rhs(nc + i, fresnelIndex) = slopeOnF0[r];
    }
    return kkt.completeOrthogonalDecomposition().solve(rhs).topRows(nc);
}

// A bounded trust-region run from p in the values themselves (p moves to its end, written in
// canonical form); returns the end's sum of squares. Each step minimises the Gauss-Newton model of
// the values not held on a bound by the gradient within their bounds and within a box around them
// whose size follows how well the model has predicted the cost (lowerByAStepWithinTheRegion), and
// is kept where it lowers the cost. Jacobians by central differences in double (one-sided where a
// step would leave a bound or cross a plane), steps of 1e-3 of a value's size (sizeOf), the
// normal's no wider than 1e-3 of the lobe's width (differenceStepOf): the colours solved at every
// point leave no valley along which a difference quotient's error leads the step off; where they
// are solved by steps, the columns hold them and are projected off the colours' own, with the
// solve's response to those columns' move (jacobianAt, holdsColoursInItsJacobian); the step's
// model takes the colours and their rows (stepsWithTheColours), and colours solved by steps give
// their slopes and the Jacobian by their linearisation (slopesOfTheSolve). The run ends where the
// first-order test holds, the projected gradient (each value's slope times its size) within
// kGradientTolerance and the Gauss-Newton step's predicted reduction within kPredictedTolerance
// of the cost, each beyond what the residuals' float rounding gives, or where no step lowers the
// cost, and no crossing of a lobe's grazing cutoff does (crossALobesCutoff); a run that reaches its
// iteration cap first is counted.
class BoundedTrustRegion {
public:
    BoundedTrustRegion(JointRefinementCostFunction& f, std::int32_t& evaluations)
        : f(f), slots(f.getSlots()), count(static_cast<Eigen::Index>(slots.size())), evaluations(evaluations) {}

    double run(std::vector<float>& p, int maxIterations) {
        q.resize(p.size());
        v.resize(count);
        for (Eigen::Index i = 0; i < count; ++i) v[i] = p[static_cast<std::size_t>(i)];
        f.projectIntoBounds(v);
        c = evaluate(v, residuals);
        if (count == 0 || !std::isfinite(c)) return c;
        floorCost = f.roundingFloor();
        // A reduction below what float rounding of the rendering (half float's epsilon of every
        // value) changes the cost by cannot be told from rounding.
        constexpr double kHalfEpsilon = 0.5 * std::numeric_limits<float>::epsilon();
        resolution = kHalfEpsilon * kHalfEpsilon / kRoundingShare * floorCost;
        jacobian.resize(residuals.size(), count);
        scale = Eigen::VectorXd::Zero(count);
        bool converged = false;
        for (int iteration = 0; iteration < maxIterations && !converged; ++iteration) {
            const std::optional<bool> ended = iterate();
            if (!ended) break;
            converged = *ended;
        }
        if (!converged) ++f.capped;
        for (Eigen::Index i = 0; i < count; ++i) p[static_cast<std::size_t>(i)] = static_cast<float>(v[i]);
        f.canonical(p.data());
        return c;
    }

private:
    static constexpr double kGradientTolerance = 1e-6, kPredictedTolerance = 1e-9;
    // The first trust region lets each value move by its own size: a run goes on from the start it
    // was given, and the multistart, not a first step along the model's flat directions, decides
    // which basins are tried. The region grows from there as far as the cost bears the model out.
    static constexpr double kFirstRadius = 1.0, kLargestRadius = 1e6, kSmallestRadius = 1e-12;

    double evaluate(const Eigen::VectorXd& at, Eigen::VectorXd& out) {
        for (Eigen::Index i = 0; i < count; ++i) q[static_cast<std::size_t>(i)] = static_cast<float>(at[i]);
        const double cost = f.residualsAt(q.data(), r);
        ++evaluations;
        out = Eigen::Map<const Eigen::VectorXf>(r.data(), static_cast<Eigen::Index>(r.size())).cast<double>();
        return std::isfinite(cost) ? cost : std::numeric_limits<double>::infinity();
    }

    bool negligible(double predicted) const {
        return !(predicted > kPredictedTolerance * (c + floorCost) + resolution);
    }

    // One iteration: whether the run ended at a point where the first-order test holds or no step
    // lowers the cost (true), or took a step (false); nothing where the Jacobian is not finite.
    std::optional<bool> iterate() {
        const std::optional<bool> ends = modelAt();
        if (!ends) return std::nullopt;
        // Where no step lowers the cost, the end is a minimum to float resolution, unless a
        // crossing of a lobe's cutoff lowers it.
        if (!*ends && lowerByAStepWithinTheRegion()) return false;
        return !crossALobesCutoff();
    }

    // At an end, v's model (modelAt) at hand: the crossing of a reading's lobe cutoff
    // (acrossTheLobesCutoff) whose model predicts the largest fall, that reading's residuals there
    // rendered at the crossed normal with v's colours, the others' the step's model along the
    // normal's move; taken where it lowers the cost, the run going on from there as from a start
    // (the region measured how the model held on the other side). Whether one was.
    bool crossALobesCutoff() {
        if (!f.hasALobeCutoff()) return false;
        const Readings& readings = f.getReadings();
        const Eigen::Index n = static_cast<Eigen::Index>(readings.channels);
        // The latest point solved is v: its colours, and the terms of its geometry.
        evaluate(v, trialResiduals);
        std::vector<float> off(static_cast<std::size_t>(n));
        double fall = 0.0;
        Eigen::VectorXd to;
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            std::optional<Eigen::VectorXd> across = f.acrossTheLobesCutoff(v, j);
            if (!across) continue;
            f.residualsWithTheNormalOf(*across, j, off.data());
            Eigen::VectorXd there = residuals + jacobian * (*across - v);
            for (Eigen::Index e = 0; e < n; ++e)
                there[static_cast<Eigen::Index>(j) * n + e] = off[static_cast<std::size_t>(e)];
            const double predicted = c - there.squaredNorm();
            if (predicted > fall) {
                fall = predicted;
                to = std::move(*across);
            }
        }
        if (negligible(fall)) return false;
        const double t = evaluate(to, trialResiduals);
        if (!(t < c)) return false;
        v = to;
        residuals = trialResiduals;
        c = t;
        radius = kFirstRadius;
        return true;
    }

    // The step's model at v; whether the first-order test ends the run there, nothing where the
    // Jacobian is not finite.
    std::optional<bool> modelAt() {
        const bool withColours = f.stepsWithTheColours();
        Eigen::MatrixXd jc, colourRows, colourSlopes;
        Eigen::VectorXd room, slopeOnF0;
        // Of the latest point solved, v: before the Jacobian's points are solved.
        if (withColours) {
            jc = f.colourColumns(true);
            f.colourRows(colourRows, room, slopeOnF0);
        }
        const bool bySteps = withColours && f.coloursSolvedBySteps();
        Eigen::MatrixXd turned;
        jacobianAt(f, v, residuals, jacobian, evaluations, withColours && !bySteps ? &colourSlopes : nullptr, bySteps,
                   bySteps ? &turned : nullptr);
        if (bySteps) {
            colourSlopes = slopesOfTheSolve(jc, jacobian, colourRows, room, slopeOnF0, f.fresnelIndex(), turned);
            jacobian += jc * colourSlopes;
        }
        if (!jacobian.allFinite() || (withColours && !(jc.allFinite() && colourSlopes.allFinite())))
            return std::nullopt;
        const Eigen::MatrixXd a = jacobian.transpose() * jacobian;
        const Eigen::VectorXd g = jacobian.transpose() * residuals;
        flat = takeTheMovingValues(a, g);
        if (moving.empty()) return true;
        const Eigen::Index k = static_cast<Eigen::Index>(moving.size()), nc = withColours ? jc.cols() : 0;
        ak.setZero(k + nc, k + nc);
        gk.resize(k + nc);
        for (Eigen::Index i = 0; i < k; ++i) {
            gk[i] = g[moving[static_cast<std::size_t>(i)]];
            for (Eigen::Index l = 0; l < k; ++l)
                ak(i, l) = a(moving[static_cast<std::size_t>(i)], moving[static_cast<std::size_t>(l)]);
        }
        for (Eigen::Index j = 0; j < count; ++j) scale[j] = std::max(scale[j], a(j, j));
        if (withColours) takeTheColoursRows(jc, colourRows, room, slopeOnF0, colourSlopes);
        takeTheBoundsRows(std::numeric_limits<double>::infinity());
        const Eigen::VectorXd gaussNewton = stepOf();
        return flat && negligible(predicted(gaussNewton));
    }

    // The colours beside the values in the step: their departure dz from where their slopes Z on
    // the values take them, in the Gauss-Newton model of the residuals in both, r + J dv + Jc dz
    // (J the values' columns with the colours moving along Z, Jc the colours' own), and the rows
    // they keep, a (Z dv + dz) - (room's slope on F0) dF0 <= room. The colours solved at every
    // point are their minimum there: Jc'r is the multipliers of the rows they meet, so leaving a
    // colour held at 0 costs what its bound holds back; Jc'J couples a departure with the values'
    // move, most where a row holds a colour along Z, whose departure takes back what its column
    // gave that move. Without either the model saw a fall along a colour held at 0 that the cost
    // does not have, and runs stopped where no trial lowered the cost down to a region of 1e-8.
    void takeTheColoursRows(const Eigen::MatrixXd& jc, const Eigen::MatrixXd& rows, const Eigen::VectorXd& room,
                            const Eigen::VectorXd& slopeOnF0, const Eigen::MatrixXd& colourSlopes) {
        const Eigen::Index k = static_cast<Eigen::Index>(moving.size()), nc = jc.cols();
        ak.bottomRightCorner(nc, nc) = jc.transpose() * jc;
        gk.tail(nc) = jc.transpose() * residuals;
        const Eigen::MatrixXd cross = jc.transpose() * jacobian;
        for (Eigen::Index i = 0; i < k; ++i)
            for (Eigen::Index l = 0; l < nc; ++l) {
                ak(i, k + l) = cross(l, moving[static_cast<std::size_t>(i)]);
                ak(k + l, i) = ak(i, k + l);
            }
        if (colourScale.size() != nc) colourScale.setZero(nc);
        for (Eigen::Index i = 0; i < nc; ++i) colourScale[i] = std::max(colourScale[i], ak(k + i, k + i));
        const Eigen::MatrixXd along = rows * colourSlopes;
        colourStepRows.resize(rows.rows(), k + nc);
        colourStepRows.rightCols(nc) = rows;
        colourTight.clear();
        for (Eigen::Index r = 0; r < rows.rows(); ++r) {
            for (Eigen::Index i = 0; i < k; ++i) {
                const Eigen::Index j = moving[static_cast<std::size_t>(i)];
                colourStepRows(r, i) = along(r, j) - (j == f.fresnelIndex() ? slopeOnF0[r] : 0.0);
            }
            if (room[r] <= 0.0) colourTight.push_back(r);
        }
        colourStepRoom = room.cwiseMax(0.0);
    }

    // The values a bound does not hold (on it with the descent leading out) into `moving`;
    // returns whether the cost is flat there: each free value's slope times its size within the
    // tolerance, or within what the residuals' rounding gives the slope (their resolution along
    // the value's column).
    bool takeTheMovingValues(const Eigen::MatrixXd& a, const Eigen::VectorXd& g) {
        moving.clear();
        bool flat = true;
        for (Eigen::Index j = 0; j < count; ++j) {
            const ValueSlot& s = slots[static_cast<std::size_t>(j)];
            if ((v[j] <= s.lo && g[j] > 0.0) || (v[j] >= s.hi && g[j] < 0.0)) continue;
            moving.push_back(j);
            const double size = f.sizeOf(j, v);
            flat = flat && std::abs(g[j]) * size <=
                               kGradientTolerance * (c + floorCost) + std::sqrt(a(j, j) * resolution) * size;
        }
        return flat;
    }

    // A value's own size, what a step of it is measured against (sizeOf); the rotation's, unless
    // folded, the lobe's narrower width over its wider (a radian where the lobe is round): a turn
    // by that moves an elongated lobe's narrow side by about its width. Where the rendering goes
    // with a turn's square the model misses its curvature, and a larger unit lets every step
    // overshoot the turn's floor while the other values move by the same small share of theirs.
    double unitOf(Eigen::Index j) const {
        if (j == f.rotationIndex() && !f.rotationFolded()) {
            const double r = f.widthRatio(v);
            return r > 0.0 ? r : 1.0;
        }
        return f.sizeOf(j, v);
    }

    // The model's reduction of the cost, the sum of squares, for a step of the moving values (and
    // the colours): gk and ak are half its gradient and Hessian.
    double predicted(const Eigen::VectorXd& step) const { return -(2.0 * gk.dot(step) + step.dot(ak * step)); }

    // The Gauss-Newton model's minimum for the moving values (then the colours) within the step's
    // rows. A ridge of 1e-12 of the largest square norm each Jacobian column has had in the run
    // keeps the system definite along directions the readings leave flat: where the colours solved
    // at each point change their active bounds, a column can be nearly 0 at one point and steep at
    // the next (F0 with a specular amount held at its bound). The colours keep the ridge their
    // solve has.
    Eigen::VectorXd stepOf() const {
        constexpr double kRidge = 1e-12;
        Eigen::MatrixXd damped = ak;
        const Eigen::Index k = static_cast<Eigen::Index>(moving.size()), nc = damped.rows() - k;
        for (Eigen::Index i = 0; i < k; ++i)
            damped(i, i) += kRidge * std::max(scale[moving[static_cast<std::size_t>(i)]], 1e-12) + 1e-300;
        if (nc > 0) {
            const double mean = meanDiagonalOf(ak.bottomRightCorner(nc, nc));
            for (Eigen::Index i = 0; i < nc; ++i)
                damped(k + i, k + i) +=
                    colourRidgeOf(ak(k + i, k + i), mean) + kRidge * std::max(colourScale[i], 1e-300);
        }
        // Convex: where the minimum without the rows keeps them, it is the minimum within them.
        Eigen::VectorXd z = damped.ldlt().solve(-gk);
        if (z.allFinite() && ((stepRows * z).array() <= stepRoom.array()).all()) return z;
        z.setZero();
        if (!minimiseWithinRows<Eigen::Dynamic>(damped, gk, stepRows, stepRoom, z, tight)) ++f.capped;
        return z;
    }

    // The rows a step keeps: each moving value within its bounds and within `within` times its unit
    // (unitOf) of where it is, then the colours'. A step that left the bounds and was projected
    // back would move along a direction its model never weighed.
    void takeTheBoundsRows(double within) {
        const Eigen::Index k = static_cast<Eigen::Index>(moving.size()), nc = gk.size() - k;
        struct Bound {
            Eigen::Index value;
            double sign, room;
        };
        std::vector<Bound> bounds;
        for (Eigen::Index i = 0; i < k; ++i) {
            const Eigen::Index j = moving[static_cast<std::size_t>(i)];
            const ValueSlot& s = slots[static_cast<std::size_t>(j)];
            const double trusted = within * unitOf(j);
            const bool limited = std::isfinite(trusted);
            if (limited || std::isfinite(s.hi)) bounds.push_back({i, 1.0, std::min(s.hi - v[j], trusted)});
            if (limited || std::isfinite(s.lo)) bounds.push_back({i, -1.0, std::min(v[j] - s.lo, trusted)});
        }
        const Eigen::Index bounded = static_cast<Eigen::Index>(bounds.size());
        const Eigen::Index colourRows = nc > 0 ? colourStepRows.rows() : 0;
        stepRows.setZero(bounded + colourRows, k + nc);
        stepRoom.resize(bounded + colourRows);
        tight.clear();
        for (Eigen::Index r = 0; r < bounded; ++r) {
            const Bound& b = bounds[static_cast<std::size_t>(r)];
            stepRows(r, b.value) = b.sign;
            stepRoom[r] = std::max(b.room, 0.0);
            if (!(b.room > 0.0)) tight.push_back(r);
        }
        if (colourRows == 0) return;
        stepRows.bottomRows(colourRows) = colourStepRows;
        stepRoom.tail(colourRows) = colourStepRoom;
        for (const Eigen::Index t : colourTight) tight.push_back(bounded + t);
    }

    // The model's steps within a trust region, a box of `radius` times each value's unit around v
    // (a rectangular trust region), until one lowers the cost; whether one did. The radius follows
    // how well the model predicted the step: a quarter of the step where the cost fell by less
    // than a quarter of the predicted reduction or rose, twice as wide where it fell by more than
    // three quarters of it and the box held the step. A value whose column is nearly flat would
    // otherwise take a step far past where its model holds. The region shrinks whatever the step:
    // in a box far below the model's own step, rounding in the step's solve leaves it a few times
    // outside the box, and a quarter of that step is the same box again.
    bool lowerByAStepWithinTheRegion() {
        const Eigen::Index k = static_cast<Eigen::Index>(moving.size());
        while (radius > kSmallestRadius) {
            takeTheBoundsRows(radius);
            const Eigen::VectorXd step = stepOf();
            const double model = predicted(step);
            // Where the cost is flat, the step's predicted reduction only shrinks with the radius:
            // once it is negligible no step lowers the cost by more than rounding.
            if (flat && negligible(model)) return false;
            // The colours' part of a step is only its model's: the trial solves them exactly.
            Eigen::VectorXd trial = v;
            double reach = 0.0;
            for (Eigen::Index i = 0; i < k; ++i) {
                const Eigen::Index j = moving[static_cast<std::size_t>(i)];
                trial[j] += step[i];
                reach = std::max(reach, std::abs(step[i]) / unitOf(j));
            }
            f.projectIntoBounds(trial);
            // The values are evaluated in float: a step that no longer moves any of them there
            // evaluates the same point again.
            bool moves = false;
            for (Eigen::Index i = 0; i < count && !moves; ++i)
                moves = static_cast<float>(trial[i]) != static_cast<float>(v[i]);
            if (!moves) return false;
            double t =
                trial.allFinite() ? evaluate(trial, trialResiduals) : std::numeric_limits<double>::infinity();
            // A step across a reading's lobe cutoff or a light's horizon leaves the side its model
            // was taken on: the plane bounds the step as the values' bounds do. Where the trial
            // costs more, the trial is the step projected onto that bound, every direction kept on
            // its side (keepTheSidesOf). Where the lowest point lies on a plane (a dim reading's
            // light at the horizon of a tilted normal), the runs go on along it so.
            if (!(t < c) && f.fitsTheNormal()) {
                Eigen::VectorXd kept = trial;
                if (f.keepTheSidesOf(v, kept)) {
                    f.projectIntoBounds(kept);
                    const double keptCost = evaluate(kept, keptResiduals);
                    if (keptCost < t) {
                        trial = std::move(kept);
                        std::swap(trialResiduals, keptResiduals);
                        t = keptCost;
                    }
                }
            }
            const double agreement = model > 0.0 && std::isfinite(t) ? (c - t) / model : 0.0;
            if (agreement < 0.25)
                radius = 0.25 * std::min(reach, radius);
            else if (agreement > 0.75 && reach >= 0.999 * radius)
                radius = std::min(2.0 * radius, kLargestRadius);
            if (t < c) {
                v = trial;
                residuals = trialResiduals;
                c = t;
                return true;
            }
        }
        return false;
    }

    JointRefinementCostFunction& f;
    const std::vector<ValueSlot>& slots;
    const Eigen::Index count;
    std::int32_t& evaluations;
    std::vector<float> q, r;
    Eigen::VectorXd v, residuals, trialResiduals, keptResiduals, scale, gk, colourScale, stepRoom, colourStepRoom;
    Eigen::MatrixXd jacobian, ak, stepRows, colourStepRows;
    std::vector<Eigen::Index> moving, tight, colourTight;
    double c = 0.0, floorCost = 0.0, resolution = 0.0, radius = kFirstRadius;
    bool flat = false;  // the cost flat at v (takeTheMovingValues)
};

double minimizeFrom(JointRefinementCostFunction& f, std::vector<float>& p, const JointRefinementOptions& options,
                    std::int32_t& evaluations) {
    return BoundedTrustRegion(f, evaluations).run(p, options.maxIterations);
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

// The halves and channels of the energy limit the test frees: those the lowest end within the
// limit holds on their bound (the face of the limit it lies on: the fall of the cost from it to a
// nearby end above the limit follows F(k, ν) for that face's k), and no fewer than the channels
// the end above exceeds. The end above's count of exceeded halves would not do: where the
// readings leave a direction free (a specular amount trading with a sharper lobe on readings that
// miss the peak), an end far along it exceeds a channel's second half, diffuse + F0 x specular, by
// following the first, and the count doubles by chance.
int freedHalves(const brdf::LambertBasedBrdfModel<float>& model, const Material& within, const Material& above) {
    const auto excess = [&model](const Material& m) {
        return energyLimitExcessOf(model, m.diffuse.data(), m.specular.data(), m.fresnel.empty() ? 1.0f : m.fresnel[0],
                                   m.diffuse.size());
    };
    return std::max({excess(within).reached, excess(above).exceededChannels, 1});
}

// The same, or on noisy readings where they do not ask for the end above: the likelihood-ratio
// test over the halves and channels it frees (freedHalves), of the end above's `freedom`.
// Then the readings leave the direction between the two ends free: on noisy ones a run above the
// limit otherwise chases the noise there (GGX metals on five noisy readings ended with specular
// amounts above 5 where ends within the limit lay a few noise variances higher).
bool withinTheLimitRendersAsWell(const brdf::LambertBasedBrdfModel<float>& model, const Material& within,
                                 const Material& above, double withinCost, double aboveCost, double size,
                                 double freedom) {
    if (withinRoundingOf(withinCost, aboveCost, size)) return true;
    return !readingsAskForTheFreedEnd(withinCost, aboveCost, freedHalves(model, within, above), freedom);
}


// The one tilt test, on readings whose directions lie in one plane: whether the lowest end tilted
// across it, of cost `tilted`, lowers the cost of the lowest end on it, `plane`, by more than
// noise alone gives (the likelihood-ratio test of the one tilt, of the tilted end's `freedom`)
// and beyond float rounding (in relative RMS against rendering nothing, of cost `size`).
bool readingsAskForTheTilt(double plane, double tilted, double size, double freedom) {
    return readingsAskForTheFreedEnd(plane, tilted, 1, freedom) &&
           std::sqrt(tilted / size) < std::sqrt(plane / size) - kTiltedGain;
}

// The multistart's starts in their order: those listed outright, then the lowest cells of a
// sampling, which are computed on first use: once an end renders the readings to float rounding
// no later end can be kept (lowestEndOf), and the sampling is not needed. A pass held on the
// plane or within the energy limit takes the same starts brought there (broughtBy), the cells
// computed once for all.
class Starts {
public:
    using Bring = std::function<Material(const Material&)>;
    // The cells a function's cost ranks lowest, sampled as the starts ask.
    using Sample = std::function<std::vector<Material>(JointRefinementCostFunction&)>;

    Starts(std::vector<Material> listed, JointRefinementCostFunction& f, Sample sample)
        : listed(std::move(listed)), sample(std::make_shared<Sample>(std::move(sample))) {
        cells.push_back(std::make_shared<Cells>(Cells{&f, std::nullopt}));
    }

    // The same starts, each brought by `next` after what this one brings them by, behind `first`
    // (taken as they are).
    Starts broughtBy(Bring next, std::vector<Material> first = {}) const {
        Starts s = *this;
        s.bring = bring ? Bring([was = bring, next](const Material& m) { return next(was(m)); }) : std::move(next);
        s.first = std::move(first);
        return s;
    }

    // The same starts followed by the cells g's cost ranks lowest, sampled alike: a pass whose
    // cost differs (held within a bound) has basins the first cost's cells do not rank first, and
    // one whose values differ (a GGX lobe's means along the plane) basins they do not meet.
    Starts withCellsOf(JointRefinementCostFunction& g) const {
        Starts s = *this;
        s.cells.push_back(std::make_shared<Cells>(Cells{&g, std::nullopt}));
        return s;
    }

    // Start i, or nothing past the last.
    std::optional<Material> at(std::size_t i) const {
        if (i < first.size()) return first[i];
        i -= first.size();
        if (i < listed.size()) return brought(listed[i]);
        i -= listed.size();
        for (const std::shared_ptr<Cells>& c : cells) {
            if (!c->taken) c->taken = (*sample)(*c->of);
            if (i < c->taken->size()) return brought((*c->taken)[i]);
            i -= c->taken->size();
        }
        return std::nullopt;
    }

private:
    struct Cells {
        JointRefinementCostFunction* of;
        std::optional<std::vector<Material>> taken;
    };

    Material brought(const Material& m) const { return bring ? bring(m) : m; }

    std::vector<Material> first;
    std::vector<Material> listed;
    std::shared_ptr<Sample> sample;
    std::vector<std::shared_ptr<Cells>> cells;
    Bring bring;
};

// Where a glossy lobe puts a tilted normal's highlight: the half-vector of the brightest reading
// (its light of the largest weight and its view), and the readings' half-vectors weighted by how
// far each rises above the dimmest, the highlight's centre between them; none where no reading
// rises above another.
std::vector<std::array<float, 2>> highlightTiltsOf(const Readings& readings) {
    const std::vector<double> values = valuesOf(readings);
    std::vector<std::array<double, 3>> halves(readings.count, {0.0, 0.0, 0.0});
    for (std::uint64_t j = 0; j < readings.count; ++j) {
        const BrdfSampleRecord* record = readings.records[j];
        if (record->lightCount == 0) continue;
        const BrdfLightSample* lights = record->lights();
        std::uint32_t k = 0;
        for (std::uint32_t i = 1; i < record->lightCount; ++i)
            if (lights[i].weight > lights[k].weight) k = i;
        const double light[3] = {lights[k].direction[0], lights[k].direction[1], lights[k].direction[2]};
        const double view[3] = {record->viewDirection[0], record->viewDirection[1], record->viewDirection[2]};
        std::array<double, 3> h{};
        brdf::detail::halfVector(light, view, h.data());
        if (h[2] > 0.0) halves[j] = h;
    }
    std::vector<std::array<float, 2>> out;
    const auto brightest = std::max_element(values.begin(), values.end());
    const auto dimmest = std::min_element(values.begin(), values.end());
    if (brightest == values.end() || !(*brightest > *dimmest)) return out;
    const std::array<double, 3>& top = halves[static_cast<std::size_t>(brightest - values.begin())];
    if (top[2] > 0.0) out.push_back({static_cast<float>(top[0]), static_cast<float>(top[1])});
    std::array<double, 3> centre{};
    for (std::uint64_t j = 0; j < readings.count; ++j)
        for (int i = 0; i < 3; ++i) centre[i] += (values[j] - *dimmest) * halves[j][i];
    const double length = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    if (length > 0.0 && centre[2] > 0.0)
        out.push_back({static_cast<float>(centre[0] / length), static_cast<float>(centre[1] / length)});
    return out;
}

// Where the readings put a matte surface's normal: the diffuse term renders a reading as
// (n . l) ρ/π summed over its lights above the surface, linear in ρ n, so ρ n is the least-squares
// solve over those lights, repeated until the normal lights the ones it was solved over
// (photometric stereo). Directions the lights do not determine (scatterDirectionsOf: across
// in-plane readings) take none of it. None where the solve does not lie above the horizon. It runs
// once per refinement: cold, kept out of the way of the solver's loops.
[[gnu::cold]] std::optional<std::array<float, 2>> matteTiltOf(const Readings& readings) {
    const std::vector<double> values = valuesOf(readings);
    Eigen::Vector3d normal(0.0, 0.0, 1.0);
    std::vector<bool> solvedOver;
    for (std::uint64_t pass = 0; pass <= readings.count; ++pass) {
        Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
        Eigen::Vector3d b = Eigen::Vector3d::Zero();
        std::vector<bool> lit(readings.count, false);
        for (std::uint64_t j = 0; j < readings.count; ++j) {
            const BrdfSampleRecord* record = readings.records[j];
            const BrdfLightSample* lights = record->lights();
            Eigen::Vector3d l = Eigen::Vector3d::Zero();
            for (std::uint32_t k = 0; k < record->lightCount; ++k) {
                const Eigen::Vector3d d(lights[k].direction[0], lights[k].direction[1], lights[k].direction[2]);
                if (normal.dot(d) > 0.0) {
                    l += lights[k].weight * d;
                    lit[j] = true;
                }
            }
            a += l * l.transpose();
            b += values[j] * l;
        }
        if (lit == solvedOver) break;
        solvedOver = lit;
        const ScatterDirections e = scatterDirectionsOf(a);
        if (e.count == 0) return std::nullopt;
        Eigen::Vector3d x = Eigen::Vector3d::Zero();
        for (int i = 0; i < 3; ++i)
            if (e.determined[static_cast<std::size_t>(i)])
                x += e.vectors.col(i) * (e.vectors.col(i).dot(b) / e.values[i]);
        if (!(x.z() > 0.0)) return std::nullopt;
        normal = x.normalized();
    }
    return std::array<float, 2>{static_cast<float>(normal.x()), static_cast<float>(normal.y())};
}

// The multistart's starts, none derived from another's end: the record as it came (the stages'
// end); where the normal is free, the record with its normal at the zenith, halfway there and
// mirrored through it (where it is tilted), at the highlight's tilts (highlightTiltsOf) and at the
// matte surface's normal (matteTiltOf); the other starts given; and the lowest cells of the
// sampling of the lobe and F0 the options ask for, half of them at the zenith where the normal is
// free and the record tilted, and half as many again at each of the readings' tilts where the
// normal is free, each on in-plane readings at its own lowest tilt along the plane near that
// normal. Where the record is an earlier multistart's end, it and the other starts alone.
// On readings whose directions lie in one plane (across it: `across`), the record tilted across it
// too: there the cost changes with that tilt only at second order, so a start on the plane never
// leaves it. An isotropic lobe tilted across renders alike with either sign, an anisotropic one not
// (its rotation's sign differs).
Starts startsOf(JointRefinementCostFunction& f, const Material& start, const float* across,
                std::span<const OtherStart> others, const JointRefinementOptions& options,
                std::int32_t& evaluations) {
    std::vector<Material> starts = {start};
    const auto addOthers = [&] {
        // A start of other sizes is another model's or other channels' values: none of these.
        const auto into = [](const std::vector<float>& from, std::vector<float>& to) {
            if (from.size() < to.size()) return false;
            std::copy_n(from.begin(), to.size(), to.begin());
            return true;
        };
        for (const OtherStart& o : others) {
            Material m = start;
            std::copy_n(o.normal, 3, m.normal);
            m.rotation = o.rotation;
            if (into(o.diffuse, m.diffuse) && into(o.specular, m.specular) && into(o.lobe, m.lobe) &&
                into(o.fresnel, m.fresnel))
                starts.push_back(std::move(m));
        }
    };
    if (options.recordIsAnEnd) {
        addOthers();
        return Starts(std::move(starts), f, [](JointRefinementCostFunction&) { return std::vector<Material>(); });
    }
    // A tilted normal from the stages often overshoots its tilt (a highlight rendered by a rough
    // lobe tilted farther): the zenith and halfway back to it are starts too. Noise can also set
    // its tilt on the wrong side of the zenith, and the basin of a normal just past it (a rougher
    // lobe's) need not reach the zenith: the tilt mirrored through the zenith is a start too, so
    // the starts bracket the zenith, however small the tilt. A sharp lobe's highlight moves across
    // a reading with a fraction of a degree of tilt, and its basins either side of the zenith can
    // lie that close to it.
    const bool tilted = options.fitNormal && start.normal[2] < 0.9999f;
    Material zenith = start;
    normalWithinLargestTilt(0.0f, 0.0f, zenith.normal);
    if (tilted) {
        Material half = start;
        const float length = std::sqrt(2.0f * (1.0f + start.normal[2]));
        normalWithinLargestTilt(start.normal[0] / length, start.normal[1] / length, half.normal);
        starts.push_back(zenith);
        starts.push_back(half);
    }
    if (options.fitNormal && (start.normal[0] != 0.0f || start.normal[1] != 0.0f)) {
        Material mirrored = start;
        normalWithinLargestTilt(-start.normal[0], -start.normal[1], mirrored.normal);
        starts.push_back(mirrored);
    }
    // The stages' normal is fitted where a rough lobe renders the readings alike; a glossy one
    // renders a tilted normal's only with its highlight where the readings put it, often far
    // from there and from the zenith, and a sharp one that lights few readings leaves the tilt to
    // the diffuse, where the readings put a matte surface's normal.
    std::vector<Material> readingsTilts;
    if (options.fitNormal) {
        std::vector<std::array<float, 2>> tilts = highlightTiltsOf(f.getReadings());
        if (const auto matte = matteTiltOf(f.getReadings())) tilts.push_back(*matte);
        for (const auto& t : tilts) {
            Material m = start;
            normalWithinLargestTilt(t[0], t[1], m.normal);
            readingsTilts.push_back(m);
            starts.push_back(std::move(m));
        }
    }
    if (across != nullptr) {
        const float t = start.normal[0] * across[0] + start.normal[1] * across[1];
        const bool anisotropic = f.getModel().isAnisotropic();
        if (std::abs(t) >= kAcrossStart) {
            starts.push_back(withTiltToward(start, across[0], across[1], -t));
        } else {
            for (const float target : {kAcrossStart, kFarAcrossStart}) {
                starts.push_back(withTiltToward(start, across[0], across[1], target));
                if (anisotropic) starts.push_back(withTiltToward(start, across[0], across[1], -target));
            }
        }
    }
    addOthers();
    const std::size_t count = static_cast<std::size_t>(std::max(options.sampledStarts, 0));
    // The cells are ranked at a normal: the stages'. A normal tilted far off by the stages leaves
    // no cell at it near the truth's basin: half the cells are sampled at the zenith. And the
    // lobe, rotation and F0 that render the readings at the highlight's tilts and the matte
    // normal are not those the stages fitted at their normal: half as many cells again are
    // ranked at each.
    std::vector<std::pair<Material, std::size_t>> rankedAt = {{start, tilted ? count - count / 2 : count}};
    if (tilted) rankedAt.emplace_back(zenith, count / 2);
    const auto sameNormal = [](const Material& a, const Material& b) {
        return std::equal(a.normal, a.normal + 3, b.normal);
    };
    for (const Material& h : readingsTilts)
        if (std::none_of(rankedAt.begin(), rankedAt.end(), [&](const auto& r) { return sameNormal(h, r.first); }))
            rankedAt.emplace_back(h, count / 2);
    // On in-plane readings each cell at its own tilt along the plane.
    std::optional<std::array<float, 2>> along;
    if (across != nullptr) along = std::array<float, 2>{-across[1], across[0]};
    return Starts(std::move(starts), f, [rankedAt, along, &evaluations](JointRefinementCostFunction& g) {
        std::vector<Material> cells;
        for (const auto& [at, n] : rankedAt)
            for (Material& m : g.lowestCells(at, n, evaluations, along ? along->data() : nullptr))
                cells.push_back(std::move(m));
        return cells;
    });
}

// One run's end: its values packed for its function and its cost.
struct RunEnd {
    std::vector<float> values;
    double cost = std::numeric_limits<double>::infinity();
};

// Runs of f from every start to its end; the lowest end into `best` (packed for f), its cost
// returned. A later end is lower only by more than float rounding (a share 1e-5 of the cost, at
// least the cost of rounding itself): where the readings leave a direction free (an anisotropic
// lobe's rotation and width across in-plane readings), ends along it render them alike and
// rounding must not pick one; the earlier start's stays. So once an end renders the readings to
// rounding no later end can be kept, and the later starts are not run. A start that packs as an
// earlier one does is that start: its run is not repeated. Where a start's end is already known
// (`known`, per start, an empty value list where not), it is taken as that run's end. The ends of
// the starts run, in their order, into `ends` where given.
double lowestEndOf(JointRefinementCostFunction& f, const Starts& starts, const JointRefinementOptions& options,
                   std::vector<float>& best, std::int32_t& evaluations, std::vector<RunEnd>* ends = nullptr,
                   const std::vector<RunEnd>* known = nullptr) {
    std::vector<std::vector<float>> packed;
    std::vector<RunEnd> all;
    std::optional<std::size_t> lowest;
    // The cost a later end must lie below to be kept; any cost where the lowest is not finite.
    const auto keptBelow = [&] {
        const double c = all[*lowest].cost;
        return std::isfinite(c) ? c - roundingOfAnEnd(c, f.roundingFloor())
                                : std::numeric_limits<double>::infinity();
    };
    for (std::size_t i = 0; !lowest || keptBelow() > 0.0; ++i) {
        const std::optional<Material> s = starts.at(i);
        if (!s) break;
        std::vector<float> q(static_cast<std::size_t>(f.getNumParameters()));
        f.pack(*s, q.data());
        const std::size_t same = static_cast<std::size_t>(std::find(packed.begin(), packed.end(), q) - packed.begin());
        packed.push_back(q);
        if (known != nullptr && i < known->size() && !(*known)[i].values.empty()) {
            all.push_back((*known)[i]);
        } else if (same < i) {
            all.push_back(all[same]);
            continue;
        } else {
            const double c = minimizeFrom(f, q, options, evaluations);
            all.push_back({q, c});
        }
        if (!lowest || !std::isfinite(all[*lowest].cost) || all.back().cost < keptBelow()) lowest = all.size() - 1;
    }
    double cost = std::numeric_limits<double>::infinity();
    if (lowest) {
        best = all[*lowest].values;
        cost = all[*lowest].cost;
    }
    if (ends != nullptr) *ends = std::move(all);
    return cost;
}

// The one energy test's run: where `end` lies above the energy limit on some channel, the
// refinement again with the limit as its bound, from every free run's end above it and every
// start brought within it, the lowest end kept; held on the plane whose normal is `across` where
// the end is (else a start tilted across would leave it without the tilt test). Its end replaces
// `end` (true) where it renders the readings as well: a run along a direction the readings leave
// free (F0 trading with the specular amount) ended above the limit by chance, not because they
// ask for it.
// `ends` are the unlimited runs' ends from `starts`, packed for `free`: where one lies within the
// limit, the bound leaves the cost there as it is and lowers it nowhere, so that end is a minimum
// of the bounded run too and that start's bounded run is not repeated.
bool takeAnEndWithinTheLimit(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                             const LuminanceRow& luminance, Readings& readings, const JointRefinementOptions& options,
                             int boundsIndex, const Starts& starts,
                             const JointRefinementCostFunction& free, const std::vector<RunEnd>& ends,
                             const float* across, const float* foldAcross, Material& end, double& endCost,
                             JointRefinementResult& result) {
    std::int32_t& evaluations = result.evaluations;
    Material limited = end;
    keepWithinTheEnergyLimit(model, limited);
    if (limited.diffuse == end.diffuse && limited.specular == end.specular) return false;
    const double size = costOfRenderingNothing(model, metric, readings, end);
    // The end brought within the limit as it is where that costs no more than rounding of the end's
    // own cost: the lowest end within the limit lies between the two costs. Rounding against what
    // rendering nothing costs would not do: on readings rendered to a relative RMS of a few 1e-6,
    // it takes an end a third above the lowest within the limit.
    if (const double c = costAt(model, metric, readings, limited);
        c <= endCost + roundingOfAnEnd(endCost, kRoundingShare * size)) {
        end = limited;
        endCost = c;
        return true;
    }
    JointRefinementOptions bounded = options;
    bounded.conserveEnergy = true;
    JointRefinementCostFunction cost(model, metric, luminance, readings, bounded, limited, boundsIndex);
    if (across != nullptr) cost.holdOnThePlane(across[0], across[1]);
    if (foldAcross != nullptr) cost.foldTheRotation(foldAcross[0], foldAcross[1]);
    if (cost.getNumParameters() == 0) return false;
    // Each free run that ended above the limit goes on within it from its end brought there, the
    // lowest end first, and from that end brought there along F0 too: not a move around an end,
    // its projection onto the bound the run keeps. A free run's basin within the limit often lies
    // near its end, far from its start.
    const Starts::Bring keptWithin = [&model](const Material& m) {
        Material kept = m;
        keepWithinTheEnergyLimit(model, kept);
        return kept;
    };
    // The free runs' ends: those above the limit to go on from, those within it known ends.
    std::vector<std::pair<double, Material>> above;
    std::vector<std::size_t> withinIt;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].values.empty()) continue;
        Material m = end;
        free.unpack(ends[i].values.data(), m);
        Material kept = keptWithin(m);
        if (kept.diffuse == m.diffuse && kept.specular == m.specular)
            withinIt.push_back(i);
        else if (std::isfinite(ends[i].cost))
            above.emplace_back(ends[i].cost, std::move(kept));
    }
    std::stable_sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Material> fromTheEnds = {limited};
    if (const int f0 = free.fresnelIndex(); f0 >= 0)
        if (std::optional<Material> traded = tradedAlongF0(model, readings, end, free.getSlots()[static_cast<std::size_t>(f0)].hi))
            fromTheEnds.push_back(std::move(*traded));
    for (auto& a : above) fromTheEnds.push_back(std::move(a.second));
    const std::size_t continued = fromTheEnds.size();
    const Starts within = starts.broughtBy(keptWithin, std::move(fromTheEnds)).withCellsOf(cost);
    std::vector<RunEnd> known(ends.size() + continued);
    std::vector<float> r;
    for (const std::size_t i : withinIt) {
        RunEnd& k = known[i + continued];
        k.values = ends[i].values;
        k.cost = cost.residualsAt(k.values.data(), r);
        ++evaluations;
    }
    std::vector<float> best;
    const double c = lowestEndOf(cost, within, bounded, best, evaluations, nullptr, &known);
    result.capped += cost.capped;
    result.colourCapped += cost.colourCapped;
    const double freedom = freedomAt(model, metric, readings, end, cost.getNumValues());
    cost.unpack(best.data(), limited);
    if (!withinTheLimitRendersAsWell(model, limited, end, c, endCost, size, freedom)) return false;
    end = limited;
    endCost = c;
    return true;
}

// On in-plane readings (across them: `across`), the same starts held on the plane (into
// `planeStarts`, their ends into `planeEnds`), and the one tilt test: false where the readings do
// not ask for the free end's tilt across the plane, `best` and `bestCost` then the held
// run's. A free run that ended on the plane, from whatever start: that end is a minimum of the
// held problem too (holding the normal there leaves its cost as it is and lowers it nowhere), and
// it stands for that start's held run, which is not run. A start tilted across the plane is
// brought onto it for its held run, often onto another start, while its free run may have found a
// basin on the plane that no start on it reaches.
bool planeHeldUnlessAsked(JointRefinementCostFunction& free, JointRefinementCostFunction& onThePlane,
                          const float* across, const Material& start, const Starts& starts,
                          const std::vector<RunEnd>& ends, const JointRefinementOptions& options,
                          std::optional<Starts>& planeStarts, std::vector<RunEnd>& planeEnds, std::vector<float>& best,
                          double& bestCost, std::int32_t& evaluations) {
    std::vector<RunEnd> known(ends.size());
    std::vector<float> r;
    const auto onIt = [&](const Material& m) {
        const Material held = withTiltToward(m, across[0], across[1], 0.0f);
        return held.normal[0] == m.normal[0] && held.normal[1] == m.normal[1];
    };
    planeStarts = starts.broughtBy([ax = across[0], ay = across[1]](const Material& m) {
        return withTiltToward(m, ax, ay, 0.0f);
    });
    // A folded GGX lobe's own cells too: they sample its means along the plane, basins of which
    // no cell of the free lobe meets.
    if (onThePlane.samplesTheMeans()) planeStarts = planeStarts->withCellsOf(onThePlane);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].values.empty()) continue;
        Material m = start;
        free.unpack(ends[i].values.data(), m);
        if (!onIt(m)) continue;
        known[i].values.resize(static_cast<std::size_t>(onThePlane.getNumParameters()));
        onThePlane.pack(m, known[i].values.data());
        known[i].cost = onThePlane.residualsAt(known[i].values.data(), r);
        ++evaluations;
    }
    std::vector<float> onPlane;
    const double planeCost =
        lowestEndOf(onThePlane, *planeStarts, options, onPlane, evaluations, &planeEnds, &known);
    const brdf::LambertBasedBrdfModel<float>& model = free.getModel();
    const double size = costOfRenderingNothing(model, free.getMetric(), free.getReadings(), start);
    Material tiltedEnd = start;
    free.unpack(best.data(), tiltedEnd);
    const double freedom = freedomAt(model, free.getMetric(), free.getReadings(), tiltedEnd, free.getNumValues());
    if (readingsAskForTheTilt(planeCost, bestCost, size, freedom)) return true;
    best = onPlane;
    bestCost = planeCost;
    return false;
}

// The end's values into the record; the amounts are the colours' luminance, as the colour
// adjustment keeps them.
void writeInto(const Material& end, const LuminanceRow& luminance, std::uint64_t channels, data::FittingData& record) {
    std::copy_n(end.normal, 3, record.normal);
    record.rotation = end.rotation;
    std::copy(end.diffuse.begin(), end.diffuse.end(), record.diffuseColor);
    std::copy(end.specular.begin(), end.specular.end(), record.specularColor);
    std::copy(end.lobe.begin(), end.lobe.end(), record.specularLobeParameters);
    if (!end.fresnel.empty()) std::copy(end.fresnel.begin(), end.fresnel.end(), record.fresnelParameters);
    if (luminance.size() != static_cast<Eigen::Index>(channels)) return;
    double d = 0.0, s = 0.0;
    for (std::uint64_t c = 0; c < channels; ++c) {
        d += luminance[static_cast<Eigen::Index>(c)] * end.diffuse[c];
        s += luminance[static_cast<Eigen::Index>(c)] * end.specular[c];
    }
    record.diffuseAmount = static_cast<float>(d);
    record.specularAmount = static_cast<float>(s);
}

}  // namespace

bool minimiseQuadraticWithinRows(std::span<const double> h, std::span<const double> c, std::span<const double> a,
                                 std::span<const double> b, std::vector<double>& z) {
    using Problem = ColourProblem<Eigen::Dynamic>;
    using ByRows = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
    const Eigen::Index n = static_cast<Eigen::Index>(c.size()), rows = static_cast<Eigen::Index>(b.size());
    const Problem::Matrix hm = ByRows(h.data(), n, n);
    const Problem::Rows am = ByRows(a.data(), rows, n);
    Problem::Vector zv = Problem::Vector::Zero(n);
    const bool ended = minimiseWithinRows<Eigen::Dynamic>(hm, Eigen::Map<const Eigen::VectorXd>(c.data(), n), am,
                                                          Eigen::Map<const Eigen::VectorXd>(b.data(), rows), zv);
    z.assign(zv.data(), zv.data() + n);
    return ended;
}

double jointRefinementCost(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                           const BrdfInputSamples& samples, const data::FittingData& record) {
    Readings readings = readingsOf(samples, metric);
    if (readings.count == 0) return 0.0;
    return costAt(model, metric, readings, materialOf(model, record, readings.channels));
}

JointRefinementResult refineJointly(const brdf::LambertBasedBrdfModel<float>& model,
                                    const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                    const BrdfInputSamples& samples, data::FittingData& record,
                                    const JointRefinementOptions& options, std::span<const OtherStart> others) {
    JointRefinementResult result;
    Readings readings = readingsOf(samples, metric);
    if (readings.count == 0 || record.diffuseColor == nullptr || record.specularColor == nullptr ||
        record.specularLobeParameters == nullptr)
        return result;
    const Material start = materialOf(model, record, readings.channels);
    JointRefinementCostFunction cost(model, metric, luminance, readings, options, start,
                                     samples.getSampleFlag() ? 1 : 0);
    result.startCost = costAt(model, metric, readings, start);
    result.endCost = result.startCost;
    if (cost.getNumParameters() == 0 || !std::isfinite(result.startCost)) return result;
    if (options.recordIsAnEnd && (others.empty() || result.startCost <= cost.roundingFloor())) return result;

    // On in-plane readings, the axis across the plane of every direction.
    std::optional<JointRefinementCostFunction> onThePlane;
    float acrossAxis[2] = {0.0f, 0.0f};
    const Directions directions = directionsOf(readings);
    const UndeterminedTangents across =
        UndeterminedTangents::of(directions.lights.data(), directions.views.data(), directions.lights.size() / 3);
    if (across.count == 1) {
        acrossAxis[0] = across.axes[0][0];
        acrossAxis[1] = across.axes[0][1];
    }
    const bool planar = across.count == 1 && inThePlane(directions, acrossAxis[0], acrossAxis[1]);
    if (options.fitNormal && across.count == 1) {
        onThePlane.emplace(model, metric, luminance, readings, options, start, samples.getSampleFlag() ? 1 : 0);
        onThePlane->holdOnThePlane(acrossAxis[0], acrossAxis[1]);
        if (planar) onThePlane->foldTheRotation(acrossAxis[0], acrossAxis[1]);
    }
    // A normal held as it came, on the plane: the fit's rotation folds as a held one's does.
    constexpr float kOnThePlane = 1e-7f;
    if (!options.fitNormal && planar &&
        std::abs(start.normal[0] * acrossAxis[0] + start.normal[1] * acrossAxis[1]) < kOnThePlane)
        cost.foldTheRotation(acrossAxis[0], acrossAxis[1]);
    const Starts starts = startsOf(cost, start, onThePlane ? acrossAxis : nullptr, others, options, result.evaluations);
    std::vector<float> best;
    std::vector<RunEnd> ends, planeEnds;
    double bestCost = lowestEndOf(cost, starts, options, best, result.evaluations, &ends);
    // The function the end is packed for: the free one, or the one that holds the normal on the
    // plane unless the readings ask for the tilt across it.
    JointRefinementCostFunction* chosen = &cost;
    std::optional<Starts> planeStarts;
    if (onThePlane && !planeHeldUnlessAsked(cost, *onThePlane, acrossAxis, start, starts, ends, options, planeStarts,
                                            planeEnds, best, bestCost, result.evaluations))
        chosen = &*onThePlane;

    Material end = start;
    chosen->unpack(best.data(), end);
    const bool limited = options.limitWhereFree && !options.conserveEnergy &&
                         takeAnEndWithinTheLimit(model, metric, luminance, readings, options, cost.getBoundsIndex(),
                                                 chosen == &cost ? starts : *planeStarts, *chosen,
                                                 chosen == &cost ? ends : planeEnds,
                                                 chosen == &cost ? nullptr : acrossAxis,
                                                 chosen->rotationFolded() ? acrossAxis : nullptr, end, bestCost, result);
    result.capped += cost.capped + (onThePlane ? onThePlane->capped : 0);
    result.colourCapped += cost.colourCapped + (onThePlane ? onThePlane->colourCapped : 0);
    if (result.capped + result.colourCapped > 0)
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(0))
            << L"joint refinement: " << result.capped << L" run(s) and " << result.colourCapped
            << L" colour solve(s) by steps reached the iteration cap before the first-order test held";
    if (!limited && !(bestCost < result.startCost)) return result;
    writeInto(end, luminance, readings.channels, record);
    result.endCost = bestCost;
    result.improved = bestCost < result.startCost;
    return result;
}

bool readingsAskForTheEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model,
                                       const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                       const BrdfInputSamples& samples, const data::FittingData& above,
                                       double aboveCost, const data::FittingData& within, double withinCost,
                                       const JointRefinementOptions& options) {
    Readings readings = readingsOf(samples, metric);
    const auto complete = [](const data::FittingData& r) {
        return r.diffuseColor != nullptr && r.specularColor != nullptr && r.specularLobeParameters != nullptr;
    };
    if (readings.count == 0 || !complete(above) || !complete(within)) return true;
    const Material end = materialOf(model, above, readings.channels);
    const JointRefinementCostFunction cost(model, metric, luminance, readings, options, end,
                                           samples.getSampleFlag() ? 1 : 0);
    const double size = costOfRenderingNothing(model, metric, readings, end);
    const double freedom = freedomAt(model, metric, readings, end, cost.getNumValues());
    return !withinTheLimitRendersAsWell(model, materialOf(model, within, readings.channels), end, withinCost,
                                        aboveCost, size, freedom);
}

JointRefinementStep::JointRefinementStep(const brdf::LambertBasedBrdfModel<float>* model,
                                         const metrics::FitMetric<float>* metric, const LuminanceRow& luminance,
                                         const JointRefinementOptions& options)
    : model(model), metric(metric), luminance(luminance), options(options) {}

void JointRefinementStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::vector<OtherStart> starts = std::exchange(others, {});
    last = refineJointly(*model, *metric, luminance, samples, data, options, starts);
    iterations = last.evaluations;
    error = static_cast<float>(std::sqrt(last.endCost));
    addValue("improved", last.improved ? 1.0 : 0.0);
    addValue("capped", static_cast<double>(last.capped));
}

}  // namespace KORVELT::fitting::brdffitting

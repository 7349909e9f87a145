// The last refinement of a fit: every free parameter of one BRDF together (the diffuse and
// specular colours, the lobe, Fresnel, the rotation of an anisotropic lobe and, where asked, the
// normal in both of its directions) against every channel of the readings under the fit's
// metric, from the stages' result and kept only where it lowers that cost. The stages fit the
// lobe on luminance and the colours after it, one group with the others held; where the groups
// trade against each other (F0 with the specular amount, a tilt with the lobe, a colour with the
// lobe's width) they stop short of the minimum that a joint fit reaches.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "processing/fitting/brdffitting/fitting_step.h"
#include "processing/fitting/brdffitting/linear_color_fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics

// The lowest cells of the lobe and F0 sampling the fits' last refinement starts from beside the
// stages' end: on few or noisy readings the stages settle in one of the basins that F0 and the
// widths leave.
inline constexpr std::int32_t kSampledStarts = 6;

struct JointRefinementOptions {
    // Which parameters are free; F0 and the rotation only where the model has them.
    bool fitDiffuse = true;
    bool fitSpecular = true;
    bool whiteSpecular = false;  // one specular value for every channel
    bool fitLobe = true;
    bool fitFresnel = true;
    bool fitRotation = true;
    bool fitNormal = false;
    // The colours kept inside the measurement fit's energy rule (its energy-conservation pass) on
    // every channel.
    bool conserveEnergy = false;
    // Without that rule: where the end lies above the limit and an end within it renders the
    // readings as well (they leave F0 free to trade with the specular amount), the latter; on
    // noisy readings as well means where they do not ask for the end above (the likelihood-ratio
    // test of the halves and channels of the limit it frees: those the end within holds on their
    // bound, and no fewer than the channels the end above exceeds).
    bool limitWhereFree = false;
    // How many of the lowest cells of a sampling of the lobe and F0 over their ranges (colours
    // solved for each) are starts beside the record as it came; each runs to its end, the lowest
    // end kept.
    std::int32_t sampledStarts = 0;
    // The record is the end of an earlier refinement of the same readings, whose starts have run:
    // the multistart goes on from the other starts given alone (an SVBRDF pixel's neighbours'
    // ends), the record the lowest end so far. No variant of an end is a start, and where the
    // record renders the readings to float rounding no other end could be kept and none runs.
    bool recordIsAnEnd = false;
    std::int32_t maxIterations = 200;
    float tolerance = 1e-7f;
};

struct JointRefinementResult {
    double startCost = 0.0;  // the cost of the record as it came
    double endCost = 0.0;    // the cost of the record as it leaves (the start's where not improved)
    bool improved = false;
    std::int32_t evaluations = 0;
    // Runs of the solver that reached their iteration cap before the first-order test held (or a
    // step's bounded solve its own), and colour solves by steps (where the residuals are not affine
    // in the rendering) or within the energy limit that reached theirs.
    std::int32_t capped = 0;
    std::int32_t colourCapped = 0;
};

// A material the multistart runs from beside the record's starts: another fit's end of the same
// model and channels (an SVBRDF pixel's neighbours').
struct OtherStart {
    std::vector<float> diffuse, specular, lobe, fresnel;
    float rotation = 0.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f};
};

// The cost the refinement minimises: the sum of squared residuals under the metric over every
// channel of every multi-channel reading (over the single-channel readings where a set has no
// other), of the record's normal, rotation, colours, lobe and Fresnel values. The metric's
// channel order must have been set for the set (initChannelOrder).
double jointRefinementCost(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                           const BrdfInputSamples& samples, const data::FittingData& record);

// The bounded solve the refinement's steps and colours take: the minimum of 1/2 z'Hz + c'z over the
// z with A z <= b (H n x n and A of b's rows, row by row, H positive definite) from z = 0, which
// must hold every row; false where the solve's iterations ran out first.
bool minimiseQuadraticWithinRows(std::span<const double> h, std::span<const double> c, std::span<const double> a,
                                 std::span<const double> b, std::vector<double>& z);

// Refines the record in place: its normal, rotation, colour, lobe and Fresnel arrays are the
// start and receive the result where it lowers the cost (nothing changes otherwise). The
// luminance row weights the channels into luminance and turns the colours into the record's
// amounts. Colours are bounded below by 0 and, with conserveEnergy, by the energy limit; the lobe
// by the model's gloss range and F0 by its range; the rotation is periodic. Where every light and
// view direction lies in one plane the readings tell the normal's tilt across it only by its
// size: the fit keeps a tilted end only where the readings ask for it over the end on the plane
// (the likelihood-ratio test of the one tilt). Sheen values stay. `others` are starts too, after
// the record's own.
JointRefinementResult refineJointly(const brdf::LambertBasedBrdfModel<float>& model,
                                    const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                    const BrdfInputSamples& samples, data::FittingData& record,
                                    const JointRefinementOptions& options, std::span<const OtherStart> others = {});

// Whether the readings ask for `above`, an end above the energy limit of cost `aboveCost`, over
// `within`, the lowest end within the limit, of cost `withinCost`: as the refinement judges its own
// end with `limitWhereFree`, where it lowers the cost by more than float rounding and passes the
// likelihood-ratio test of the halves and channels of the limit that `within` holds on their bound,
// and no fewer than the channels `above` exceeds.
bool readingsAskForTheEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model,
                                       const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                       const BrdfInputSamples& samples, const data::FittingData& above,
                                       double aboveCost, const data::FittingData& within, double withinCost,
                                       const JointRefinementOptions& options);

// refineJointly as a step of a fitter's chain.
class JointRefinementStep : public FittingStep {
public:
    // Model and metric are borrowed and must outlive the step.
    JointRefinementStep(const brdf::LambertBasedBrdfModel<float>* model, const metrics::FitMetric<float>* metric,
                        const LuminanceRow& luminance, const JointRefinementOptions& options);

    const JointRefinementOptions& getOptions() const { return options; }
    // The other starts of the next run alone.
    void setOtherStarts(std::vector<OtherStart> starts) { others = std::move(starts); }
    const JointRefinementResult& getLastResult() const { return last; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    const metrics::FitMetric<float>* metric;
    LuminanceRow luminance;
    JointRefinementOptions options;
    JointRefinementResult last;
    std::vector<OtherStart> others;
};

}  // namespace KORVELT::fitting::brdffitting

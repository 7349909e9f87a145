// The last refinement of a fit: every free parameter of one BRDF together (the diffuse and
// specular colours, the lobe, Fresnel, the rotation of an anisotropic lobe and, where asked, the
// normal in both of its directions) against every channel of the readings under the fit's
// metric, from the stages' result and kept only where it lowers that cost. The stages fit the
// lobe on luminance and the colours after it, one group with the others held; where the groups
// trade against each other (F0 with the specular amount, a tilt with the lobe, a colour with the
// lobe's width) they stop short of the minimum that a joint fit reaches.
#pragma once

#include <cstdint>
#include <vector>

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
    // test of the halves and channels on which it lies above the limit).
    bool limitWhereFree = false;
    // Where the end renders the readings far worse than their noise would leave them: runs again
    // from the zenith, the stages' normal, the end's and halfway from each, with lobes spread from
    // sharp to rough, the lowest end kept (the SVBRDF fits' pixels, whose stages see one pixel's
    // few readings).
    bool spreadWhereSuspect = false;
    // A run that ends with a lobe parameter on a bound of the gloss range starts once more 10 % of
    // the range inside it (the SVBRDF fits' pixels, whose few readings hold a lobe on its rough
    // bound where a lobe inside renders them better).
    bool restartLobesInside = false;
    // Where a value of the end lies on a bound, a last descent in the values themselves (the
    // SVBRDF fits' pixels, whose noisy readings the packed forms stop short of; the BRDF fits'
    // ends with a colour at 0).
    bool descendInValues = false;
    // That descent's specular box widened (the pixels'), or the colour fit's own: beyond it the
    // BRDF fits' noisy ends on the box's edge walked on along F0's valley above the energy limit,
    // about a noise variance lower.
    bool widenTheSpecularBox = true;
    // Where the end's valley along which F0 trades with the specular amount, probed at F0 over its
    // range, renders the readings better elsewhere, a run from there (the SVBRDF fits' pixels,
    // whose few noisy readings leave that valley nearly flat).
    bool probeTheF0Valley = false;
    std::int32_t maxIterations = 200;
    float tolerance = 1e-7f;
};

struct JointRefinementResult {
    double startCost = 0.0;  // the cost of the record as it came
    double endCost = 0.0;    // the cost of the record as it leaves (the start's where not improved)
    bool improved = false;
    std::int32_t evaluations = 0;
};

// The cost the refinement minimises: the sum of squared residuals under the metric over every
// channel of every multi-channel reading (over the single-channel readings where a set has no
// other), of the record's normal, rotation, colours, lobe and Fresnel values. The metric's
// channel order must have been set for the set (initChannelOrder).
double jointRefinementCost(const brdf::LambertBasedBrdfModel<float>& model, const metrics::FitMetric<float>& metric,
                           const BrdfInputSamples& samples, const data::FittingData& record);

// Refines the record in place: its normal, rotation, colour, lobe and Fresnel arrays are the
// start and receive the result where it lowers the cost (nothing changes otherwise). The
// luminance row weights the channels into luminance: it bounds each colour value as the colour
// fit does (widened where the start lies beyond, which also starts once more inside) and turns
// the colours into the record's amounts. Where every light and view direction lies in one plane
// the readings tell the normal's tilt across it only by its size, so the fit starts from both
// signs of that tilt as well, and keeps a tilted end only where the readings ask for it over the
// end on the plane (the likelihood-ratio test of the one tilt). The runs go on until one lowers
// the cost by less than a relative 1e-6. Sheen values stay.
JointRefinementResult refineJointly(const brdf::LambertBasedBrdfModel<float>& model,
                                    const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                    const BrdfInputSamples& samples, data::FittingData& record,
                                    const JointRefinementOptions& options);

// Whether the readings ask for `above`, an end above the energy limit of cost `aboveCost`, over the
// lowest end within the limit, of cost `withinCost`: as the refinement judges its own end with
// `limitWhereFree`, where it lowers the cost by more than float rounding and passes the
// likelihood-ratio test of the halves and channels on which it lies above the limit.
bool readingsAskForTheEndAboveTheLimit(const brdf::LambertBasedBrdfModel<float>& model,
                                       const metrics::FitMetric<float>& metric, const LuminanceRow& luminance,
                                       const BrdfInputSamples& samples, const data::FittingData& above,
                                       double aboveCost, double withinCost, const JointRefinementOptions& options);

// The factor on the specular amount that keeps the reflection at normal incidence where F0 moves
// from `from` to `to` along the valley in which the two trade: the ratio of the model's Fresnel
// values there, 1 where the model normalises its Fresnel term by F0; not finite where the Fresnel
// value at `to` is none.
float specularScaleAlongTheF0Valley(const brdf::LambertBasedBrdfModel<float>& model, const float* from,
                                    const float* to);

// refineJointly as a step of a fitter's chain.
class JointRefinementStep : public FittingStep {
public:
    // Model and metric are borrowed and must outlive the step.
    JointRefinementStep(const brdf::LambertBasedBrdfModel<float>* model, const metrics::FitMetric<float>* metric,
                        const LuminanceRow& luminance, const JointRefinementOptions& options);

    const JointRefinementOptions& getOptions() const { return options; }
    const JointRefinementResult& getLastResult() const { return last; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    const metrics::FitMetric<float>* metric;
    LuminanceRow luminance;
    JointRefinementOptions options;
    JointRefinementResult last;
};

}  // namespace KORVELT::fitting::brdffitting

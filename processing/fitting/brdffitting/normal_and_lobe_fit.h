// The joint fit of the normal with the specular lobe: the amounts, the lobe, Fresnel (when
// fitted), the rotation of an anisotropic lobe and the normal, against the single-channel
// samples of one pixel. Fitted one after the other, the normal and the lobe trade against each
// other (a tilt within the plane of incidence moves the highlight as a wider lobe or another F0
// does), and the alternation stops short of the minimum; fitted together they reach it. The
// normal's tilts that the samples' directions cannot determine stay at the start's.
#pragma once

// The lobe cost function's inline counts read the model.
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"

namespace KORVELT::fitting::brdffitting {

// The unit normal of tangent components (x, y). Beyond sin 80 degrees they are scaled back to
// it: the solver's first steps can reach far beyond the unit disc (a trust region of 100 times
// the parameters), and there the normal stays 80 degrees from the zenith, where the model still
// renders and the step is refused for its cost, rather than in the surface plane, where an
// anisotropic lobe rendered NaN.
void normalWithinLargestTilt(float x, float y, float* normal);

// Where the packed Fresnel values hold an F0 on a bound of its range, which sits on the
// reflection's kink: F0 from the far side of the range instead, a metal's or a dielectric's;
// true when it moved.
bool restartFresnelFromTheFarSide(const brdf::LambertBasedBrdfModel<float>& model, float* packed);

// For models without a sheen lobe. Runs in a NonlinearSpecularLobeFitStep, which writes the
// fitted normal into the record with the rest.
class NormalAndLobeFitCostFunction : public SpecularLobeFitCostFunction {
public:
    NormalAndLobeFitCostFunction(const Model* model, const Metric* metric, bool fitFresnel);

    // The lobe's layout, then the rotation of an anisotropic model, then the normal's x and y
    // times 10.
    void packParameters(const data::FittingData& record, float* parameters) const override;
    void unpackParameters(const float* parameters, float& diffuse, float& specular, float* lobe, float* fresnel,
                          float& rotation, int flag) const override;
    void unpackFurther(const float* parameters, data::FittingData& record) const override;
    // The start's normal and the directions of the samples: no geometry cache, since the normal
    // moves.
    void prepareCache() override;
    void getAllResiduals(float* residuals, int residualsPerBlock) override;
    // The folded amounts, and an F0 fitted down onto its lower bound from a metal's F0 instead.
    bool restartPoint(float* parameters) const override;
    // None: with the normal free, noisy readings of a dielectric leave F0 in a flat valley, where
    // the restart's fits stood for costs lower by as little as 1e-4 of them, and the colour stage
    // ended worse from their F0 (a height-correlated GGX on six images at 1.15 x the truth's cost).
    bool diffuseMetalRestartPoint(float* /*parameters*/) const override { return false; }
    int getNumParameters() override { return normalOffset() + 2; }

    // The normal of the packed parameters, its undetermined tilts at the start's.
    void decodeNormal(const float* parameters, float* normal) const;

private:
    int normalOffset() const;

    float start[3] = {0.0f, 0.0f, 1.0f};
    UndeterminedTangents undetermined;
};

// The joint fit as a lobe step: Levenberg-Marquardt with difference steps relative to at least 1
// and its trust region in the parameters' own units, minimising again from inside the bounds
// where an amount ends beyond one. The normal's tilts and a dark diffuse amount lie near 0, where
// a step relative to the value alone drowns in the residuals' rounding; F0 hardly shows in most
// readings, which under the column-norm scaling sends every trial step into a bound: either way
// the fit stalled where it started.
boost::shared_ptr<NonlinearSpecularLobeFitStep> makeNormalAndLobeFitStep(const brdf::LambertBasedBrdfModel<float>* model,
                                                                         const metrics::FitMetric<float>* metric,
                                                                         bool fitFresnel, float tolerance,
                                                                         std::int32_t maxIterations);

}  // namespace KORVELT::fitting::brdffitting

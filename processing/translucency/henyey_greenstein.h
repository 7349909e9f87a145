// The Henyey-Greenstein phase function, the only one of the simulator, and the factory that
// makes it from a material's phase-function name.
#pragma once

#include <memory>
#include <string>

#include "processing/translucency/phase_function.h"

namespace KORVELT::translucency {

// g is the mean cosine of the scattering angle, held in [-1, 1]. At |g| = 1 the function is a
// delta (all light keeps, or reverses, its direction): sampling gives that direction with
// weight and pdf 1, and evaluation gives 0, since no other sampled direction meets it.
class HenyeyGreenstein : public PhaseFunction {
public:
    explicit HenyeyGreenstein(double g);

    void setG(double g);
    double getG() const { return g; }

    // Equal to its pdf.
    double evaluate(const Vector3d& a, const Vector3d& b, double* pdfOut) const override;
    void sample(PhaseSample& out, const Vector3d& w, PathSampleGenerator& sampler) const override;
    double pdf(const Vector3d& a, const Vector3d& b) const override;
    int sampleDimensions() const override;

private:
    double valueForCosine(double cosine) const;

    double g = 0.0;
    double g2 = 0.0;
    // 0.5 / g, or 0 when g is 0.
    double halfInverseG = 0.0;
    // (1 - g^2) / (4 pi).
    double normalization = 0.0;
};

// "HenyeyGreenstein" in any ASCII letter case; std::runtime_error "Unsupported phase function
// type: " + name for every other name.
std::shared_ptr<PhaseFunction> createPhaseFunction(const std::string& name, double g);

}  // namespace KORVELT::translucency

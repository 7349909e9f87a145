// The angular distribution of light scattered inside a translucent volume.
#pragma once

#include "processing/translucency/material.h"

namespace KORVELT::translucency {

class PhaseFunction {
public:
    virtual ~PhaseFunction() = default;

    // The value for two unit directions; the pdf of sampling b from a when asked for.
    virtual double evaluate(const Vector3d& a, const Vector3d& b, double* pdfOut) const = 0;
    // A new direction around the propagation direction w.
    virtual void sample(PhaseSample& out, const Vector3d& w, PathSampleGenerator& sampler) const = 0;
    virtual double pdf(const Vector3d& a, const Vector3d& b) const = 0;
    virtual int sampleDimensions() const = 0;
};

}  // namespace KORVELT::translucency

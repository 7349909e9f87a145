// The options and the result of BrdfInputSamples::estimateSpecularNormal: the surface normal of
// one BRDF from the highlights that its linear-light-source samples show per view.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/fitting/lls_cost_functions.h"

namespace KORVELT::fitting::brdffitting {

struct LLSNormalEstimationOptions {
    float selectionThreshold = 0.0f;  // samples above it join a view's profile
    float maxNormalError = 0.0f;      // a fit succeeds below it
    float tolerance = 0.0f;           // of both minimizations
    std::int32_t maxIterations = 0;   // of both minimizations
    bool fitGaussians = false;        // without it no view yields a highlight
    std::uint64_t numGaussians = 0;   // components per view
    bool shareCentres = false;        // inner centres counted as shared in the parameter count
    float minWidth = 0.0f;            // start width clamp [minWidth, maxWidth]
    float minWidthBound = 0.0f;       // least lower width bound
    float maxWidth = 0.0f;
    float maxHighlightWidth = 0.0f;  // a highlight needs 0 < σ below it
    std::uint64_t minViews = 0;      // fewest highlights for a normal fit
    float minAzimuthSpread = 0.0f;   // radians; when > 0 two views must lie further apart in azimuth
    float saturationValue = -1.0f;   // value assumed at missing or saturated peaks; < 0 for none
};

struct LLSNormalEstimate {
    std::vector<LLSHighlight> highlights;  // those of the stored normal
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float diffuseAlbedo = 0.0f;
    float error = 0.0f;  // normal error of the stored normal
    float meanFitError = 0.0f;
};

}  // namespace KORVELT::fitting::brdffitting

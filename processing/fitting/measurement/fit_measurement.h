// The one entry of the fitting code for importers: it looks at the instrument of a measurement
// and at the caller's options and runs the matching fit into an SVBRDF representation: the Ward
// fit of the ZR9x family, the analytic sphere-pair or single-sample fit, the global multi-angle
// BRDF fit, or the per-pixel or clustered SVBRDF fitter for imaging multi-angle measurements.
#pragma once

#include <cstdint>
#include <memory>

#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/trichromatic_brdf_input_samples.h"

namespace ov::measurement {
class Measurement;
class Sample;
}  // namespace ov::measurement

namespace KORVELT::brdf {
class svbrdf;
}

namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::fitting::svbrdffitting {
struct ClusterFittingOptions;
struct SvbrdfFittingOptions;
}  // namespace KORVELT::fitting::svbrdffitting

namespace KORVELT::fitting {

// Read only; the caller sets every field it needs.
struct MeasurementFittingOptions {
    // Ward fit: drop samples whose half vector lies in the near-specular cone.
    bool excludeNearSpecular = false;
    // 1.0 means no coat.
    float clearCoatIor = 1.0f;
    // The coat is modelled without refraction; false means a refractive coat.
    bool nonRefractiveCoat = false;
    // Start value of the Fresnel parameter of the multi-angle fit; used only when above 0.
    float initialF0 = -1.0f;
    // Instruments of the ZR9x family take the Ward fit.
    bool instrumentSpecificFit = false;
    // Roughness of the single-sample and sphere fits.
    float specularLobeParameter = 0.04f;
    // Specular value subtracted by the single-sample fit.
    float specularAmount = 0.0f;
    // BRDFModel code of the multi-angle BRDF fit; 45 is isotropic GGX with Schlick Fresnel.
    std::int32_t brdfModel = 45;
    // Fit spatially varying parameters when the measurement has image samples.
    bool spatialFit = false;
    // 0: global BRDF fit with a per-pixel colour refit; 1: per-pixel SVBRDF fitter;
    // 2: clustered SVBRDF fitter.
    std::int32_t spatialFitter = 0;
    // The multi-angle, Ward and single-sample fits log one warning when their fitted rendering
    // ends farther than this relative RMS from the readings; the result does not change.
    float farFitBound = brdffitting::kFarFitBound;
};

struct ReflectanceGlossPair {
    std::shared_ptr<const ov::measurement::Sample> reflectance;  // never null once built
    std::shared_ptr<const ov::measurement::Sample> gloss;        // may be null
};

// Either both are set or both are null.
struct SphereSamplePair {
    std::shared_ptr<const ov::measurement::Sample> specularIncluded;
    std::shared_ptr<const ov::measurement::Sample> specularExcluded;
};

// Whether the chosen fit filled the representation. A measurement without samples is logged as
// an error and gives false, as does an instrument of no known kind, and so does a multi-angle or
// Ward fit left with no reading to fit (no sample converts into the target, or every one is left
// out), which then writes nothing into the representation; other failures of the fit are
// exceptions. alternativeSamples, when set, feeds only the global multi-angle BRDF fit.
bool fitMeasurement(const ov::measurement::Measurement& measurement,
                    const std::shared_ptr<const ov::measurement::Measurement>& alternativeSamples,
                    brdf::svbrdf& representation, const brdffitting::ColorSpecPtr& target,
                    const MeasurementFittingOptions& options, const KORVELT::utils::Progress& progress);

// The last reflectance sample and the last gloss sample, in measurement order.
// std::runtime_error "BRDF to measurement fitting expected a reflectance sample" without a
// reflectance sample.
ReflectanceGlossPair findReflectanceAndGlossSamples(const ov::measurement::Measurement& measurement);

// The last specular-included and the last specular-excluded sphere reading of a sphere
// instrument's measurement; both null unless both exist.
SphereSamplePair findSphereSamplePair(const ov::measurement::Measurement& measurement);

// Runs the SVBRDF fitter (clustered or per pixel) on the image samples; true when it returns.
// std::runtime_error "Spectral clustering is not supported" for a clustered fit into a spectral
// target, before anything is built. Leaves the OpenMP thread count at the processor count and
// nesting on.
bool fitMultiAngleSvbrdf(const ov::measurement::Measurement& measurement, brdf::svbrdf& representation,
                         const brdffitting::ColorSpecPtr& target, bool clustered, const KORVELT::utils::Progress& progress);

// The SVBRDF fitters' options for a target: the defaults with the driver's changes.
svbrdffitting::SvbrdfFittingOptions driverSvbrdfFittingOptions(bool spectralTarget);
svbrdffitting::ClusterFittingOptions driverClusterFittingOptions();

}  // namespace KORVELT::fitting

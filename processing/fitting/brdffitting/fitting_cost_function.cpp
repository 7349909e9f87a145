// The common part of the fitting cost functions.
#include "processing/fitting/brdffitting/fitting_cost_function.h"

#include <algorithm>
#include <stdexcept>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"

namespace KORVELT::fitting::brdffitting {

// The model is queried while the members are initialised, so it must not be null here, whereas the
// metric is only stored. The unit bounds copy the diffuse ones, which relies on the header
// declaring them after the diffuse bounds.
FittingCostFunction::FittingCostFunction(const Model* model, const Metric* metric)
    : model(model),
      metric(metric),
      anisotropicModel(model->isAnisotropic()),
      diffuseLowerBound(toFreeAmount(0.0f, 1.0f)),
      diffuseUpperBound(toFreeAmount(1.0f, 1.0f)),
      specularLowerBound(toFreeAmount(0.0f, model->getFresnelNormalization(-1.0f))),
      unitLowerBound(diffuseLowerBound),
      unitUpperBound(diffuseUpperBound) {}

FittingCostFunction::~FittingCostFunction() = default;

void FittingCostFunction::getBlockResiduals(std::int64_t, float*) {
    throw std::runtime_error("Memory efficient variant not implemented");
}

float FittingCostFunction::getRegularizationWeight(float specular, const float* lobe, const float* fresnel,
                                                   int flag) {
    return model->getSpecularRegularizationWeight(specular, lobe, fresnel, flag);
}

void FittingCostFunction::setSampleSet(const BrdfInputSamples* set) { samples = set; }

// Needs a sample set first, which is why initializeSamples calls setSampleSet before this. Entries
// run across records without gaps: records with 2 and 3 lights fill entries 0 to 1 and 2 to 4. The
// writes rely on n equalling the sum of lightCount over the walked records.
void FittingCostFunction::prepareSampleGeometry() {
    const std::uint64_t n = samples->getNumSingleChannelLightDirections();
    if (viewDirections.size() < 3 * n) {
        viewDirections.resize(3 * n);
        lightDirections.resize(3 * n);
        modelValues.resize(n);
    }
    // After a larger set the arrays keep stale entries past n, so this count, not the vector
    // sizes, tells how many are valid.
    numLightEntries = n;
    std::uint64_t e = 0;
    const BrdfSampleRecord* record = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < samples->getNumSingleChannelSamples(); ++i, record = record->next) {
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t k = 0; k < record->lightCount; ++k, ++e) {
            for (int c = 0; c < 3; ++c) {
                viewDirections[3 * e + c] = record->viewDirection[c];
                lightDirections[3 * e + c] = lights[k].direction[c];
            }
        }
    }
}

void FittingCostFunction::initializeSamples(const BrdfInputSamples* set) {
    setSampleSet(set);
    prepareSampleGeometry();
}

void FittingCostFunction::setLobePenaltyValues(const float* values, std::uint64_t count) {
    if (values == nullptr || count == 0) {
        lobePenaltyValues.clear();
        return;
    }
    lobePenaltyValues.assign(values, values + count);
}

// With an unnormalised Fresnel, factor 1, diffuse 0.9, specular 0.6 and f0 0.5, the total is 0.9 +
// 0.3 = 1.2; the amounts become 0.75 and 0.5, whose total is 1. Clamping alone changes specular
// but does not make the result true.
bool FittingCostFunction::limitEnergy(float& diffuse, float& specular, float f0) const {
    const bool normalized = model->hasNormalizedFresnel();
    if (clampSpecular) specular = std::min(specular, normalized ? f0 : 1.0f);
    const float total = diffuse * diffuseFactor + (normalized ? specular : specular * f0);
    if (total > 1.0f) {
        diffuse = diffuse / total;
        specular = specular / total;
    }
    return total > 1.0f;
}

}  // namespace KORVELT::fitting::brdffitting

// The refinement step that fits the roughness of the chip surface's GGX transmission lobe to the
// edge profiles seen over the border of a black and a white backing: the simulated profiles,
// calibrated on the measured bands, are displaced by the sideways travel of light refracted
// through the lobe's microfacets until their shape matches the measured one.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "processing/translucency/nonlinear_optim_base.h"
#include "processing/translucency/parameter_optimizer.h"

namespace KORVELT::translucency {

struct LobeProfile {
    // Of the chip under the profile.
    double thickness = 0.0;
    // Region centres' y, ascending.
    std::vector<double> positions;
    std::vector<double> simulated;
    std::vector<double> measured;
    // Polar angle of the incoming light, radians.
    double incidenceAngle = 0.0;
};

// One parameter, the roughness alpha (its absolute value, at least minRoughness).
class LobeErrorFn : public NonlinearOptimBase::ErrorFn {
public:
    static constexpr std::size_t pointCount = 10000;

    // The profiles are not copied: they must outlive the function.
    LobeErrorFn(const std::vector<LobeProfile>& profiles, float ior, std::shared_ptr<const Metric> metric,
                int accumulationType, double compensation);

    int getNumParameters() override { return 1; }
    // New microfacet normals and displacements for the roughness.
    void setParameters(const double* p) override;
    void getParameters(double* p) override { p[0] = startRoughness; }
    // Over the profiles, plus (alpha - penaltyRoughness)² above penaltyRoughness.
    double computeError() override;

    // The mean over its points of the metric's error of the displaced simulated profile.
    double profileError(std::size_t index) const;
    // The profile with the displaced simulated values.
    LobeProfile modelProfile(std::size_t index) const;

    float ior;
    const std::vector<LobeProfile>* profiles;
    double startRoughness = 0.0;
    double roughness = 0.0;
    double minRoughness = 0.0001;
    double penaltyRoughness = 5.0;
    double compensation;
    std::shared_ptr<const Metric> metric;
    int accumulationType;
    std::vector<std::array<double, 2>> haltonPoints;
    std::vector<std::array<double, 3>> normals;
    // Per profile and normal; NaN for a total reflection.
    std::vector<std::vector<double>> offsets;

private:
    // The model value of each point of the profile.
    std::vector<double> modelValues(std::size_t index) const;
};

class GGXTransmissionFitter : public ParameterOptimizerStep, public NonlinearOptimBase {
public:
    explicit GGXTransmissionFitter(std::shared_ptr<const Metric> metric);

    void setEdgeBlurSigma(double sigma) { edgeBlurSigma = sigma; }

    // One value, the final error; the roughness goes into the material's transmission lobe.
    // std::runtime_error "Insufficient data to fit GGX transmission lobe" without a measured
    // list of at least 10 regions.
    RefineResult refineParameters(const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material,
                                  utils::ProgressListener* listener) override;
    std::string getName() const override { return "ggx-transmission"; }
    std::wstring getDescription() const override { return L"GGX transmission lobe"; }

    std::shared_ptr<const Metric> metric;
    double minRoughness = 0.0001;
    double penaltyRoughness = 5.0;
    // Of the device blur applied to simulated profiles, mm; 0: none.
    double edgeBlurSigma = 0.0;
};

// The factor on the displacements for a mean scattering coefficient: 29/9 - 20/9 m in [1, 4].
double transmissionCompensation(double meanSigmaS);

// Angle, thickness, point count, then "position measured simulated" per line; std::runtime_error
// "Cannot open file <path>" when it cannot be written.
void writeProfile(const LobeProfile& profile, const std::filesystem::path& path);

}  // namespace KORVELT::translucency

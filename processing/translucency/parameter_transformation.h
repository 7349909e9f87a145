// The optimiser's pair of parameters per channel and the channel's (sigma_a, sigma_s).
#pragma once

#include <memory>
#include <string>

namespace KORVELT::translucency {

class ParameterTransformation {
public:
    virtual ~ParameterTransformation();
    // Optimiser pair in, (sigma_a, sigma_s) out.
    virtual void toPhysical(double out[2], const double in[2]) const = 0;
    // (sigma_a, sigma_s) in, optimiser pair out.
    virtual void fromPhysical(const double in[2], double out[2]) const = 0;
};

// The pair is (sigma_a, sigma_s); negative values the optimiser wanders to become positive.
class IdentityParameterTransformation : public ParameterTransformation {
public:
    void toPhysical(double out[2], const double in[2]) const override;
    void fromPhysical(const double in[2], double out[2]) const override;
};

// The pair is (albedo, sigma_a) with albedo = sigma_s / (sigma_a + sigma_s).
class AlbedoParameterTransformation : public ParameterTransformation {
public:
    void toPhysical(double out[2], const double in[2]) const override;
    void fromPhysical(const double in[2], double out[2]) const override;
};

// "identity" or "albedo" in any ASCII letter case; std::runtime_error "Unsupported parameter
// transformation: " and the name otherwise.
std::shared_ptr<ParameterTransformation> createParameterTransformation(const std::string& name);

}  // namespace KORVELT::translucency

// A slab of homogeneous translucent material as the simulators see it: per-channel absorption
// and scattering, a phase function and a dielectric boundary, smooth or rough (GGX), with an
// optional normal texture and transmission colour texture.
#pragma once

#include <memory>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "libs/image/image.h"
#include "processing/translucency/material.h"
#include "processing/utils/enumerations.h"

namespace axf::resource {
class Resource;
}

namespace KORVELT::translucency {

class PhaseFunction;
struct SpectralConfig;
class TranslucentMaterial;

class HomogeneousTranslucentMaterial : public Material {
public:
    // n channels of zero coefficients; the callers set them before use.
    explicit HomogeneousTranslucentMaterial(int channelCount);
    // The material's coefficients in the configuration's channels, its phase function and
    // textures; ends with update.
    HomogeneousTranslucentMaterial(const TranslucentMaterial& material, const SpectralConfig& config);
    // Copies share the phase function and the textures and copy the colour image.
    HomogeneousTranslucentMaterial(const HomogeneousTranslucentMaterial&) = default;
    HomogeneousTranslucentMaterial& operator=(const HomogeneousTranslucentMaterial&) = default;

    RenderSpectrumT<float> transmittance(double distance) const override;
    int getSampleDimension() const override;
    int getDistanceSampleDimension() const override { return 2; }
    ScatterSample sampleScattering(const SurfaceHit& interaction, const Vector3d& direction, float ior,
                                   PathSampleGenerator& sampler) const override;
    bool isSpecular() const override { return smoothBoundary; }
    RenderSpectrumT<float> evaluate(const SurfaceHit& interaction, const Vector3d& directionA, float ior,
                                    const Vector3d& directionB, double* pdfOut) const override;
    double pdf(const SurfaceHit& interaction, const Vector3d& directionA, const Vector3d& directionB) const override;
    PhaseSample samplePhaseFunction(const Vector3d& direction, PathSampleGenerator& randoms) const override;
    double evaluatePhaseFunction(const Vector3d& direction, const Vector3d& toLight, double* pdfOut) const override;
    DistanceSample sampleDistance(double maxDistance, PathSampleGenerator& sampler) const override;
    DistanceSample sampleFlight(const FlightBound& bound, PathSampleGenerator& sampler) const override;
    double passProbability(double distance) const override;
    void connectThroughBoundary(const Vector3d& inside, SurfaceHit& interaction, const Vector3d& outsidePoint,
                                float ior, RenderSpectrumT<float>& valuesOut, double& pdfOut) const override;
    void connectEntryToExit(float iorEntry, const SurfaceHit& entry, const Vector3d& entryDirection, SurfaceHit& exit,
                            const Vector3d& outsidePoint, float iorExit, RenderSpectrumT<float>& valuesOut,
                            double& pdfOut) const override;
    bool isNonScattering() const override { return !hasScattering; }
    bool isOpaque() const override { return false; }
    // sigmaT, the scatter probability and the boundary flags; std::runtime_error "Unsupported
    // surface layer for translucent material" for two different lobes of which the specular
    // one is not zero.
    void update() override;

    RenderSpectrumT<float> sigmaA;
    RenderSpectrumT<float> sigmaS;
    std::shared_ptr<PhaseFunction> phaseFunction;
    PhaseFunction* phaseFunctionPtr = nullptr;
    boost::shared_ptr<axf::resource::Resource> normalMap;
    // The normal map as update() found it, when it was the flat default (or none): its shading
    // frame is the face's own, and the walk skips building it at every face.
    const axf::resource::Resource* flatNormalMap = nullptr;
    boost::shared_ptr<axf::resource::Resource> transmissionLobe;
    boost::shared_ptr<axf::resource::Resource> specularLobe;
    ov::Image<float> transmissionColor;
    double colorWidth = 0.0;
    double colorHeight = 0.0;
    RenderSpectrumT<float> sigmaT;
    double scatterProbability = 0.0;
    bool hasScattering = true;
    ov::SmartEnum<axf::EImageOriginBase> textureOrigin;
    bool smoothBoundary = true;
    bool noSpecularLobe = true;
    bool sameLobes = true;

private:
    // exp(-sigma_t distance) of each channel: the weight and the pdf of one distance share these,
    // so each is computed once.
    void decayOver(double distance, double* decay) const;
    RenderSpectrumT<float> transmittanceOf(const double* decay) const;
    double passProbabilityOf(const double* decay) const;
    // A free-flight length drawn for one channel picked at random (infinite: no scattering
    // point), and that channel's sigma_t.
    double drawFlight(PathSampleGenerator& sampler, double& sigma) const;
    // The weights and pdf of a flight of that length, ending in a scattering point or at the
    // boundary.
    DistanceSample flightAt(double distance, bool scattered, double sigma) const;
    // values = e^(-sigma_t distance) a b per channel; returns the probability that distance
    // sampling passes that length.
    double attenuation(double distance, float a, float b, RenderSpectrumT<float>& values) const;
    SurfaceHit shadingFrame(const SurfaceHit& interaction) const;
    double roughnessAt(const SurfaceHit& interaction) const;
    void applyTransmissionColor(const SurfaceHit& interaction, RenderSpectrumT<float>& weight) const;
};

}  // namespace KORVELT::translucency

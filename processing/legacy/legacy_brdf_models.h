// The legacy float BRDF models of the legacy SVBRDF files: model type numbers 0 to 20 (21, the
// "VRED Plastic" model, is not supported) and their description in the analytic BRDF
// library's terms, which the conversion to AxF writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVELT::brdf {
struct BrdfModelInfo;
}

namespace KORVELT::legacy::common {

template <class T>
class LambertBasedBrdfModel;

// The root of the single-precision family. The objects hold no data: every operation takes the
// lobe parameters (getNumSpecularLobeParameters floats). Directions are 3 floats in a common
// frame pointing away from the surface; cosL = max(0, n . l) comes from the caller.
template <>
class LambertBasedBrdfModel<float> {
public:
    virtual ~LambertBasedBrdfModel();
    virtual float getSpecularNormalization(const float* params) const = 0;
    virtual float evaluateSpecularLobe(const float* n, const float* params, const float* l, const float* v,
                                       float cosL) const = 0;
    virtual float evaluateNormalizedSpecularLobe(const float* n, const float* params, const float* l,
                                                 const float* v, float cosL) const;
    // l and v hold count directions of 3 floats each.
    virtual void evaluateBatch(const float* n, float diffuse, float specular, const float* params, const float* l,
                               const float* v, float* out, std::size_t count) const;
    virtual float getLobeWidth(const float* params) const = 0;
    virtual float getLobeWidthScaled(const float* params) const;
    virtual unsigned getNumSpecularLobeParameters() const = 0;
    virtual void lobeParametersFromGloss(float* params, float gloss) const;
    virtual void initDefaultSpecularLobeParameters(float* params) const = 0;
    virtual void restoreSpecularParametersFromBoundedOptimization(const float* values, float* params) const;
    virtual void prepareSpecularParametersForBoundedOptimization(const float* params, float* values) const = 0;
    // Bytes of one geometry record (float fields).
    virtual unsigned getGeometryCacheSize() const;
    virtual void precomputeGeometry(const float* n, float weight, const float* l, const float* v,
                                    float* record) const;
    virtual void evaluateFromGeometryCache(float* out, float diffuse, float specular, const float* params,
                                           const float* record) const;

    // diffuse cosL / pi + specular lobe, per channel.
    void evaluateRGB(const float* n, const float* diffuse, const float* specular, const float* params,
                     const float* l, const float* v, float* rgb) const;
};

// A new model for types 0 to 20; null for 21 (not supported) and anything above. The caller
// owns it.
LambertBasedBrdfModel<float>* createLegacyBrdfModel(std::uint32_t type);

// Starts from the default description and sets model, variant, normalisation, anisotropy (with
// the covariance variant) and Fresnel. std::runtime_error "unsupported BRDF model (VRED
// Plastic)" for type 21, "invalid BRDF model" for any type above it.
brdf::BrdfModelInfo legacyBrdfModelInfo(std::uint32_t type);

}  // namespace KORVELT::legacy::common

// Shadow models of an SVBRDF texel: a light-dependent correction of the diffuse reflection for
// self-shadowing that the analytic BRDF cannot express. Construction and per-texel value counts
// live here; the shading and texture filling are those of the legacy BTF shadow models and come
// with them.
#pragma once

#include <Imath/half.h>

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::brdf {

class SVBRDFShadowModel {
public:
    virtual ~SVBRDFShadowModel() = default;
    // Adds the shadow term for light direction `light` to the first `channels` colour values.
    // std::logic_error until the legacy shadow models are part of the build.
    virtual void addShadow(float* color, int channels, const float* light, const float* shadowValues,
                           const float* texel) const;
    virtual int getNumValues(int channels) const = 0;
    // Fills (or clears) the half-float shadow texture of a width x height parameter map.
    // std::logic_error until the legacy shadow models are part of the build.
    virtual void fillShadowTexture(int renderMode, ov::Image<Imath::half>& image, int width, int height,
                                   const float* values, int stride) const;
};

class PTMShadowModel final : public SVBRDFShadowModel {
public:
    int getNumValues(int) const override { return 6; }
};

class CosLobesShadowModel final : public SVBRDFShadowModel {
public:
    explicit CosLobesShadowModel(int lobeCount) : lobeCount(lobeCount) {}
    int getNumValues(int) const override { return 4 * lobeCount; }

    int lobeCount;
};

// An R x R table over the parabolic map of the light hemisphere.
class ExplicitShadowModelBase : public SVBRDFShadowModel {
public:
    ExplicitShadowModelBase(int resolution, int channels)
        : resolution(resolution), maxIndex(static_cast<float>(resolution - 1)), channels(channels) {}
    // The count given at construction holds; the argument is not used.
    int getNumValues(int) const override { return resolution * resolution * channels; }

    int resolution;
    float maxIndex;
    int channels;
};

class ExplicitShadowModelDiffuse final : public ExplicitShadowModelBase {
public:
    explicit ExplicitShadowModelDiffuse(int resolution) : ExplicitShadowModelBase(resolution, 1) {}
};

class ExplicitShadowModelColor final : public ExplicitShadowModelBase {
public:
    ExplicitShadowModelColor(int resolution, int channels) : ExplicitShadowModelBase(resolution, channels) {}
};

}  // namespace KORVELT::brdf

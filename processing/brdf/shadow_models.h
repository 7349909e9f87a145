// Shadow models of an SVBRDF texel: a light-dependent correction of the diffuse reflection for
// self-shadowing that the analytic BRDF cannot express. The legacy SVBRDF decoder uses the same
// classes.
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
    // Adds the shadow term for light direction `light` (surface frame) to the first `channels`
    // colour values; the texel's diffuse values start at its index 3.
    virtual void addShadow(float* color, int channels, const float* light, const float* shadowValues,
                           const float* texel) const = 0;
    virtual int getNumValues(int channels) const = 0;
    // Fills (or clears) the half-float shadow texture of a width x height parameter map; `values`
    // are the shadow values of texel (0, 0), `stride` floats apart.
    virtual void fillShadowTexture(int renderMode, ov::Image<Imath::half>& image, int width, int height,
                                   const float* values, int stride) const = 0;
};

// Polynomial in the light direction; only darkens.
class PTMShadowModel final : public SVBRDFShadowModel {
public:
    void addShadow(float* color, int channels, const float* light, const float* shadowValues,
                   const float* texel) const override;
    int getNumValues(int) const override { return 6; }
    // Leaves the image empty.
    void fillShadowTexture(int renderMode, ov::Image<Imath::half>& image, int width, int height,
                           const float* values, int stride) const override;
};

// Evaluated by the shader only: adds nothing on the CPU.
class CosLobesShadowModel final : public SVBRDFShadowModel {
public:
    explicit CosLobesShadowModel(int lobeCount) : lobeCount(lobeCount) {}
    void addShadow(float*, int, const float*, const float*, const float*) const override {}
    int getNumValues(int) const override { return 4 * lobeCount; }
    // Leaves the image empty.
    void fillShadowTexture(int renderMode, ov::Image<Imath::half>& image, int width, int height,
                           const float* values, int stride) const override;

    int lobeCount;
};

// An R x R table over the parabolic map of the light hemisphere.
class ExplicitShadowModelBase : public SVBRDFShadowModel {
public:
    ExplicitShadowModelBase(int resolution, int channels)
        : resolution(resolution), maxIndex(static_cast<float>(resolution - 1)), channels(channels) {}
    // The count given at construction holds; the argument is not used.
    int getNumValues(int) const override { return resolution * resolution * channels; }
    // Every texel's table as an R x R block of the (width R) x (height R) image.
    void fillShadowTexture(int renderMode, ov::Image<Imath::half>& image, int width, int height,
                           const float* values, int stride) const override;

    int resolution;
    float maxIndex;
    int channels;

protected:
    // The four cells of the bilinear lookup at the parabolic map of `light`: value offsets of
    // their first channel and their weights.
    void lookup(const float* light, int* offsets, float* weights) const;
};

class ExplicitShadowModelDiffuse final : public ExplicitShadowModelBase {
public:
    explicit ExplicitShadowModelDiffuse(int resolution) : ExplicitShadowModelBase(resolution, 1) {}
    void addShadow(float* color, int channels, const float* light, const float* shadowValues,
                   const float* texel) const override;
};

class ExplicitShadowModelColor final : public ExplicitShadowModelBase {
public:
    ExplicitShadowModelColor(int resolution, int channels) : ExplicitShadowModelBase(resolution, channels) {}
    void addShadow(float* color, int channels, const float* light, const float* shadowValues,
                   const float* texel) const override;
};

}  // namespace KORVELT::brdf

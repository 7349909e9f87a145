// The one interface of the legacy appearance file decoders (factorised BTFs, legacy SVBRDF and
// car-paint files): open a file, answer its size, directions and header, evaluate RGB
// reflectance per texel and direction pair on the CPU, and hand GPU resources to an outside
// renderer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/utils/texture.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::utils {
class FactorizedBRDFSampler;
class ProgressListener;
struct FactorMatrix;
}  // namespace KORVELT::utils

namespace KORVELT::legacy {
class MeasurementHeader;
}

namespace KORVELT::legacy::btfdecode {

enum RenderMode : int {
    RENDER_CGFX = 0,
    RENDER_GLSL = 1,
    RENDER_WEBGL = 2,
    RENDER_IOS = 3,
    RENDER_HOST_GLSL = 4,
    RENDER_SIMPLE = 5,
};

using Vector2f = std::array<float, 2>;
using Vector3f = std::array<float, 3>;
using DirectionList = std::vector<std::array<float, 2>>;  // (theta, phi) pairs

class DecodeWrapper {
public:
    virtual ~DecodeWrapper();

    // False when the file is not of this kind or cannot be read; the option is read by no
    // decoder. `listener` may be null.
    virtual bool open(const std::wstring& path, unsigned option, utils::ProgressListener* listener) = 0;
    virtual std::uint32_t getHeight() const = 0;
    virtual std::uint32_t getWidth() const = 0;
    virtual float getPhysicalWidth() const = 0;
    virtual float getPhysicalHeight() const = 0;
    virtual void getNumComponents(std::uint32_t& y, std::uint32_t& u, std::uint32_t& v) const = 0;
    virtual MeasurementHeader* getMeasurementHeader() = 0;
    virtual const std::string* getHeaderXml() const = 0;
    virtual void setHeaderXml(const std::string& text) = 0;
    // Directions as projected (u, v) in coordinate mode 1, as (theta, phi) otherwise; `alpha`
    // may be null and is set to 1.
    virtual void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light,
                                 const Vector2f& uv, bool halfComponents, int coordinateMode) const = 0;
    // Unit vectors, projected and passed on in coordinate mode 1.
    virtual void evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv,
                          bool halfComponents) const = 0;
    // W x H x 1 x 3: pixel (j, i) at texture coordinate (j / W, i / H). Decoders address rows by
    // -v, so image row i shows texture row (H - i) mod H.
    virtual void renderImage(const Vector2f& view, const Vector2f& light, utils::Texture<float>& image) const;
    virtual const DirectionList* getViewDirections() const = 0;
    virtual const DirectionList* getLightDirections() const = 0;
    virtual int getTextureCount(int renderMode) = 0;
    virtual void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) = 0;
    virtual void setUniforms(ShaderParameterMap& uniforms, int renderMode) = 0;
    virtual std::string getFragmentShaderSource(int renderMode) = 0;
    virtual void reservedHook() = 0;
    virtual float sampleDirection(const Vector3f& sample, const Vector3f& view, const Vector2f& uv,
                                  Vector3f& light) = 0;
    virtual float samplePdf(const Vector3f& view, const Vector3f& light, const Vector2f& uv) = 0;
    // Kept in the measurement header, shared with every copy handed out.
    virtual void setBrdfSampler(std::shared_ptr<utils::FactorizedBRDFSampler> sampler);
    virtual std::shared_ptr<utils::FactorizedBRDFSampler> getBrdfSampler();
    // The stored texel a texture coordinate reads, for decoders whose evaluation depends on the
    // coordinate through that texel alone; -1 (the default) where it does not.
    virtual std::int64_t texelOf(const Vector2f& uv) const;
};

// The Monte-Carlo table the handle builds a BRDF sampler from: cosine-weighted luminance over
// 128 random texels, half vectors (rows, nThetaH fastest) by view directions (columns, nPhiV
// fastest), never below 2^-23. Deterministic: its generator is seeded 5489 on every call.
void computeBrdfSamplingTable(const DecodeWrapper& decoder, utils::FactorMatrix& table, int nThetaV = 16,
                              int nPhiV = 16, int nThetaH = 32, int nPhiH = 16);

}  // namespace KORVELT::legacy::btfdecode

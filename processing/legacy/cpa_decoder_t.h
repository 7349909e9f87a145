// The decoder interface over the legacy car-paint decoder: open reads the chunk file, the
// slots forward to it, the direction lists are the flakes' (theta, phi) pairs.
#pragma once

#include "processing/legacy/cpa_decoder.h"
#include "processing/legacy/decoder_t.h"

namespace KORVELT::legacy::btfdecode {

// Specialised because this payload differs from the factorised kinds: it is filled by read instead
// of load, keeps its size and flake directions under data.btf, and can write more than three
// channels. texelOf is not overridden, so it answers -1 and computeBrdfSamplingTable evaluates
// each of its 128 rounds separately.
template <>
class DecoderT<cpa> final : public DecodeWrapper {
public:
    // The path as UTF-8; a path that is no regular file, or any standard exception of the
    // reader, gives false.
    bool open(const std::wstring& path, unsigned option, utils::ProgressListener* listener) override;

    // Width and height are those of the flakes BTF image, so renderImage draws one pixel per flake
    // texel.
    std::uint32_t getHeight() const override { return static_cast<std::uint32_t>(payload.data.btf.imageHeight); }
    std::uint32_t getWidth() const override { return static_cast<std::uint32_t>(payload.data.btf.imageWidth); }
    // Computed from the header on each call, so a changed pixel size shows at once: 400 texels at
    // a pixelSize of 0.05 give 20, in the unit of pixelSize.
    float getPhysicalWidth() const override { return static_cast<float>(getWidth()) * payload.header.pixelSize[0]; }
    float getPhysicalHeight() const override { return static_cast<float>(getHeight()) * payload.header.pixelSize[1]; }
    // Sets all three counts to 0, so the caller's variables never stay unset.
    void getNumComponents(std::uint32_t& y, std::uint32_t& u, std::uint32_t& v) const override { y = u = v = 0; }
    // A mutable pointer into the payload, valid as long as this decoder lives; the BRDF sampler is
    // stored through it.
    MeasurementHeader* getMeasurementHeader() override { return &payload.header; }
    const std::string* getHeaderXml() const override { return &payload.data.xmlHeader; }
    void setHeaderXml(const std::string& text) override;
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const override;
    void evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv,
                  bool halfComponents) const override;
    // Points at this object's own list, which open replaces as a whole: references to single
    // entries do not survive another open.
    const DirectionList* getViewDirections() const override { return &viewDirections; }
    const DirectionList* getLightDirections() const override { return &lightDirections; }
    int getTextureCount(int renderMode) override { return payload.getTextureCount(renderMode); }
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) override {
        payload.getTexture(id, renderMode, texture, uniforms);
    }
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) override { payload.setUniforms(uniforms, renderMode); }
    std::string getFragmentShaderSource(int renderMode) override;
    void reservedHook() override {}
    float sampleDirection(const Vector3f&, const Vector3f&, const Vector2f&, Vector3f&) override { return 0.0f; }
    float samplePdf(const Vector3f&, const Vector3f&, const Vector2f&) override { return 0.0f; }

    cpa payload;

private:
    // Derived from the payload's stereographic points by open; code that changes those points has
    // to rebuild both lists.
    DirectionList viewDirections;
    DirectionList lightDirections;
};

}  // namespace KORVELT::legacy::btfdecode

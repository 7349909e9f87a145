// The decoder interface over the payload of one factorised BTF kind (bwf, dfmf, pvf): open
// reads the file into the payload, every other slot forwards to it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "processing/legacy/btf_directions.h"
#include "processing/legacy/decode_wrapper.h"
#include "processing/legacy/factorized_btf.h"

namespace KORVELT::legacy::btfdecode {

// Each payload has to offer the same members: header, prologue, componentCounts, load,
// evaluateEncoded and the GPU calls. The size is the one place where the kinds are told apart.
// Pointers handed out lead into the payload and live as long as the decoder.
template <class T>
class DecoderT final : public DecodeWrapper {
public:
    // The path as UTF-8; a path that is no regular file fails before a stream is made, and any
    // standard exception of the loader gives false.
    bool open(const std::wstring& path, unsigned option, utils::ProgressListener* listener) override;

    std::uint32_t getHeight() const override {
        // dfmf answers with its output size, which texelOf and renderImage then use as well; if
        // constexpr lets a payload lack the members of the other branch.
        if constexpr (std::is_same_v<T, dfmf>) return payload.outputHeight;
        else return payload.height();
    }
    std::uint32_t getWidth() const override {
        if constexpr (std::is_same_v<T, dfmf>) return payload.outputWidth;
        else return payload.width();
    }
    // Follows the size getWidth reports, so for dfmf it is the output width times the pixel size.
    float getPhysicalWidth() const override { return static_cast<float>(getWidth()) * payload.header.pixelSize[0]; }
    float getPhysicalHeight() const override { return static_cast<float>(getHeight()) * payload.header.pixelSize[1]; }
    void getNumComponents(std::uint32_t& y, std::uint32_t& u, std::uint32_t& v) const override {
        y = payload.componentCounts[0];
        u = payload.componentCounts[1];
        v = payload.componentCounts[2];
    }
    MeasurementHeader* getMeasurementHeader() override { return &payload.header; }
    const std::string* getHeaderXml() const override { return &payload.prologue.xml; }
    void setHeaderXml(const std::string& text) override { payload.setHeaderXml(text); }
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const override {
        payload.evaluateEncoded(rgb, alpha, view, light, uv, halfComponents, coordinateMode);
    }
    // Mode 1 has to go with the projected directions: any other mode would read the same pairs as
    // angles.
    void evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv,
                  bool halfComponents) const override {
        payload.evaluateEncoded(rgb, alpha, utils::projectDirection(view), utils::projectDirection(light), uv,
                                halfComponents, 1);
    }
    const DirectionList* getViewDirections() const override { return &payload.prologue.viewDirections; }
    const DirectionList* getLightDirections() const override { return &payload.prologue.lightDirections; }
    int getTextureCount(int renderMode) override { return payload.getTextureCount(renderMode); }
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) override {
        payload.getTexture(id, renderMode, texture, uniforms);
    }
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) override { payload.setUniforms(uniforms, renderMode); }
    std::string getFragmentShaderSource(int renderMode) override { return payload.getFragmentShaderSource(renderMode); }
    void reservedHook() override {}
    float sampleDirection(const Vector3f&, const Vector3f&, const Vector2f&, Vector3f&) override { return 0.0f; }
    float samplePdf(const Vector3f&, const Vector3f&, const Vector2f&) override { return 0.0f; }
    // Every kind reads the nearest texel of its (output) texture, rows addressed by -v.
    std::int64_t texelOf(const Vector2f& uv) const override {
        const std::uint32_t width = getWidth(), height = getHeight();
        // Without texels there is nothing to wrap onto; -1 tells the caller not to share results.
        if (width == 0 || height == 0) return -1;
        // Computed in 64 bits: a 70000 x 70000 texture has 4.9 billion texels, more than 32 bits
        // can number.
        const std::uint64_t texel =
            static_cast<std::uint64_t>(detail::wrapTexel(-uv[1], height)) * width + detail::wrapTexel(uv[0], width);
        // A number beyond the signed range would turn negative in the cast, so it is reported as
        // -1 outright.
        return texel > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(texel);
    }

    T payload;
};

// Keeps files that include this header from instantiating the template again; the definition of
// open is not visible to them.
extern template class DecoderT<bwf>;
extern template class DecoderT<dfmf>;
extern template class DecoderT<pvf>;

}  // namespace KORVELT::legacy::btfdecode

// The legacy SVBRDF decoder ("!SVBRDFR" files): a per-texel map of one legacy float BRDF model
// (normal, colours, lobe parameters) with an optional shadow model, evaluated and
// importance-sampled on the CPU.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "processing/legacy/btf_file_header.h"
#include "processing/legacy/decode_wrapper.h"
#include "processing/legacy/measurement_header.h"

namespace KORVELT::legacy::common {
template <class T>
class LambertBasedBrdfModel;
}

namespace KORVELT::brdf {
class SVBRDFShadowModel;
}

namespace KORVELT::legacy::btfdecode {

class svbrdf final : public DecodeWrapper {
public:
    svbrdf();
    ~svbrdf() override;
    svbrdf(const svbrdf&) = delete;
    svbrdf& operator=(const svbrdf&) = delete;

    // False for another kind, an unsupported model, a map of zero size or one the file does not
    // hold completely.
    bool open(const std::wstring& path, unsigned option, utils::ProgressListener* listener) override;
    // The reading of open on a stream positioned at the signature; throws on every failure.
    void read(std::istream& in);

    std::uint32_t getHeight() const override { return header.height; }
    std::uint32_t getWidth() const override { return header.width; }
    float getPhysicalWidth() const override;
    float getPhysicalHeight() const override;
    void getNumComponents(std::uint32_t& y, std::uint32_t& u, std::uint32_t& v) const override { y = u = v = 0; }
    MeasurementHeader* getMeasurementHeader() override { return &measurementHeader; }
    const std::string* getHeaderXml() const override { return &header.xml; }
    void setHeaderXml(const std::string& text) override;
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const override;
    void evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv,
                  bool halfComponents) const override;
    const DirectionList* getViewDirections() const override { return &header.viewDirections; }
    const DirectionList* getLightDirections() const override { return &header.lightDirections; }
    // The viewer's resources: mode 1 one half-float array texture of the shader floats, mode 3
    // one texture per four of them, plus the shadow texture of the explicit shadow models;
    // other modes none and an empty shader text.
    int getTextureCount(int renderMode) override;
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) override;
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) override;
    std::string getFragmentShaderSource(int renderMode) override;
    void reservedHook() override {}
    // Without a model or map: light (0, 0, 1) and density 0.
    float sampleDirection(const Vector3f& sample, const Vector3f& view, const Vector2f& uv, Vector3f& light) override;
    float samplePdf(const Vector3f& view, const Vector3f& light, const Vector2f& uv) override;

    // Replaces model and shadow model unless both types stay the same.
    void configure(int newModelType, int newShadowType, int newChannels, int levels);
    // std::runtime_error "invalid map level" outside the maps vector.
    std::shared_ptr<utils::Texture<float>> createMapLevel(int level);
    static void exaggerateNormal(Vector3f& normal, float k);

    BtfFileHeader header;
    MeasurementHeader measurementHeader;
    int modelType = 22;
    std::unique_ptr<common::LambertBasedBrdfModel<float>> model;
    std::unique_ptr<brdf::SVBRDFShadowModel> shadowModel;
    int shadowType = 0;
    int channels = 0;
    int texelSize = 0;
    int brdfFloatCount = 0;
    int shaderFloatCount = 0;
    std::vector<std::shared_ptr<utils::Texture<float>>> maps;
    int numGaussians = 3;
    int numGaussianAngles = 3;
    float normalExaggeration = 0.0f;
    bool hasShadowTexture = false;
    Vector3f diffuseColor{0.5f, 0.5f, 0.5f};
    Vector3f specularColor{1.0f, 1.0f, 1.0f};

private:
    // Null without a model or map.
    const float* lookupTexel(const Vector2f& uv) const;
    // Normal, colours and lobe parameters of a texel.
    void texelShading(const float* texel, Vector3f& normal, Vector3f& diffuse, Vector3f& specular) const;
    // Diffuse and specular choice probabilities.
    void choiceProbabilities(const Vector3f& diffuse, const Vector3f& specular, float& pd, float& ps) const;
};

}  // namespace KORVELT::legacy::btfdecode

// The texture decoder of "Volumetric" representations: a homogeneous translucent slab under an
// optional clear coat. For desktop GLSL it bakes the coefficient textures, the coat textures,
// the multi-flux tables of reflected and transmitted light, the extinction reduced to four terms
// and the assembled shader; for other platforms only the coefficient textures and "IOR".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "processing/decode/texture_decoder.h"
#include "processing/decode/volumetric_multiflux.h"

namespace KORVELT::brdf {
class CoatingLayer;
}

namespace KORVELT::translucency {
class AxFTranslucentMaterial;
}

namespace KORVELT::decode {

const std::string& volumetricKey();

// One-dimensional k-means on `count` points with `k` centres, updated in place, for fewer than
// maxIterations assignment passes. Empty centres are re-drawn between the points' extremes from
// a generator seeded alike on every call, so equal input gives equal output. True when no label
// changed in a pass after the first.
bool kMeans1D(std::size_t count, const float* points, std::size_t k, float* centers, int* labels,
              std::size_t maxIterations);

class VolumetricTextures : public TextureDecoder {
public:
    VolumetricTextures();
    ~VolumetricTextures() override;

    std::string getFragmentShaderSource() const override { return shaderSource; }
    axf::RepresentationClass getRepresentationClass() const override;
    bool isVolumetric() const override { return true; }
    bool hasClearcoat() const override { return clearCoatPresent; }
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override;
    bool getClassFlag() const override { return true; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    // Flags: 1 a coat, 2 a textured coat, 4 with roughness, 8 with colour. False off desktop GLSL.
    bool assembleShader(int flags);
    // 0 "MultifluxR", 1 "MultifluxT", 2 "MultifluxAngleInterp"; std::runtime_error "Multiflux
    // Texture could not be created!" for another identifier.
    void getTextureFromMultifluxData(int id, const VolumetricMultifluxData& data, utils::TextureStruct& texture) const;
    // Four representative extinctions and the 4 x 3 matrix from their terms to the target
    // colour space, column by column.
    void prepareExtinctionBasis(const translucency::AxFTranslucentMaterial& material,
                                const DecoderColorSpecPtr& colorSpec);

    const VolumetricMultifluxData& getMultifluxData() const { return multifluxData; }
    const std::vector<float>& getExtinctionBasis() const { return extinctionBasis; }
    const std::vector<float>& getBasisToTarget() const { return basisToTarget; }
    const std::vector<float>& getMultifluxColorTransform() const { return multifluxColorTransform; }

private:
    void prepareMultifluxColorTransform(const DecoderColorSpecPtr& colorSpec);
    void fillParameters(const translucency::AxFTranslucentMaterial& material, const brdf::CoatingLayer* coating);
    void computeTextures(const translucency::AxFTranslucentMaterial& material, brdf::CoatingLayer* coating);

    VolumetricMultifluxData multifluxData;
    std::vector<float> multifluxColorTransform;
    std::string shaderSource;
    std::vector<float> basisToTarget;
    std::vector<float> extinctionBasis;
    bool clearCoatPresent = false;
    // Nothing fills it yet: a rough textured coat logs that its Gaussian texture is missing.
    ov::Image<float> clearCoatGaussianTexture;
};

}  // namespace KORVELT::decode

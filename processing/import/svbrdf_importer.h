// The material importer of everything that ends as an SVBRDF representation: derived importers
// fill its SVBRDF record with parameter textures taken from images (resource maps), choose the
// BRDF model, may derive a normal map from a height map, and this importer writes the record.
//
// The resource names given to the record ("diffuse", "specular", ...) are stored in files.
#pragma once

#include <memory>
#include <string>

#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/svbrdf.h"
#include "processing/import/material_importer.h"
#include "processing/utils/enumerations.h"

namespace ov {
template <class T>
class Image;
}  // namespace ov

namespace KORVELT::import {

class SvbrdfImporter : public MaterialImporter {
public:
    explicit SvbrdfImporter(const std::wstring& materialName);
    ~SvbrdfImporter() override;

    // Writes the record as a new representation of the material, in the AxF version its content
    // needs. A std::runtime_error is logged and answered with false; filter and progress are
    // not used.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

protected:
    // The maps: the image is stored unchanged as the one level of the texture type's resource.
    // extent is width and height in mm; null keeps the record's default extent. A grey colour
    // map over a uniform colour keeps that colour as the record's colour factor.
    void setDiffuseColorMap(const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                            const axf::ImageOrigin& origin, const double* extent);
    void setSpecularColorMap(const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                             const axf::ImageOrigin& origin, const double* extent);
    void setNormalMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);
    void setHeightMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);
    void setFresnelMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);
    void setLobeParametersMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);
    void setClearCoatNormalMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);
    void setClearCoatIorMap(const ov::Image<float>& image, const axf::ImageOrigin& origin, const double* extent);

    // The normal map of the height map, over the height map's own extent. std::runtime_error
    // "Faild to compute Normal from Height resource" without a usable height map.
    void computeNormalMapFromHeight(const axf::ImageOrigin& origin, const double* extent);

    // std::runtime_error "invalid BRDF model" for a code without a model.
    void setBrdfModel(brdf::BRDFModel model);
    bool hasLayeredFeatures() const;

    // Whether the texture type's entry is set; std::out_of_range on a table too short for it.
    bool hasDiffuseColorMap() const;
    bool hasNormalMap() const;
    bool hasSpecularColorMap() const;
    bool hasLobeParametersMap() const;
    bool hasFresnelMap() const;
    bool hasHeightMap() const;

    brdf::svbrdf svbrdf;

private:
    void setColorMap(axf::AxFTextureType type, const char* name, const ov::Image<float>& image,
                     const brdf::SvbrdfColorSpecPtr& colorSpec, const axf::ImageOrigin& origin, const double* extent);
    void storeMap(axf::AxFTextureType type, axf::EResourceTypeBase::value_type resourceType, const char* name,
                  const ov::Image<float>& image, const brdf::SvbrdfColorSpecPtr& colorSpec,
                  const axf::ImageOrigin& origin, const double* extent);
    bool hasMap(axf::AxFTextureType type) const;
};

// A copy decoded from non-linear sRGB with the D65 white into linear "sRGB,E" values: how
// colour images taken from picture files enter the record.
ov::Image<float> decodedSrgb(const ov::Image<float>& image);

// Normals of the first channel of the height image into the first three channels of the normal
// image (same width and height): central differences inside, one-sided differences doubled at
// the borders, n = (-dx * scale, dy * scale, 2 * pixelSize) normalised unless its length is 0.
// std::invalid_argument when the normal image does not fit.
void computeNormalsFromHeight(const ov::Image<float>& height, ov::Image<float>& normals, float scale, float pixelSize);

}  // namespace KORVELT::import

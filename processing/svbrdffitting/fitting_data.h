// What an SVBRDF fit has estimated so far: one parameter image per BRDF parameter group, the
// per-pixel error, two bookkeeping images and the current iteration, selected by a field mask.
// Steps read the images and replace or refine them in place; the record also travels through
// AxF files (snapshots of a fit, image dumps) and carries the small image operations used
// around them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/utils/texture.h"

namespace axf::resource {
class ColorSpec;
}

namespace KORVELT::brdf {
struct BrdfModelInfo;
}

namespace KORVELT::fitting::svbrdffitting {

using TexturePtr = boost::shared_ptr<KORVELT::utils::Texture<float>>;

// The pixels whose fit failed: their error is +infinity and their maps hold what the failed fit
// left. The fitting steps after the failure leave them out, so that no later step starts from
// what the failure left and writes it back as a fitted result.
class FailedPixels {
public:
    // Marks pixel (x, y) of images of this width and height.
    void add(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);
    bool contains(std::uint64_t x, std::uint64_t y) const {
        return x < width && y * width + x < marks.size() && marks[y * width + x] != 0;
    }
    bool empty() const { return count == 0; }
    std::uint64_t size() const { return count; }
    void clear();

private:
    std::uint64_t width = 0;
    std::vector<std::uint8_t> marks;
    std::uint64_t count = 0;
};

// The fitting step framework names this record FittingStep<float>::FittingData.
struct FittingData {
    // Bits of the field mask.
    enum Field : std::uint32_t {
        CcNormal = 0x0001,
        CcIor = 0x0002,
        Normal = 0x0004,
        Anisorot = 0x0008,
        Diffuse = 0x0010,
        Specular = 0x0020,
        Lobe = 0x0040,
        Fresnel = 0x0080,
        Sheen = 0x0100,
        SheenLobe = 0x0200,
        Error = 0x0400,
        Bounds = 0x0800,
        Stats = 0x1000,
        Alpha = 0x2000,
    };
    using FieldMask = std::uint32_t;
    static constexpr FieldMask allFields = 0xFFFF;
    // Every parameter image: all but error, bounds and stats.
    static constexpr FieldMask parameterFields = 0x23FF;

    TexturePtr normal;
    TexturePtr anisorot;
    TexturePtr diffuse;
    TexturePtr specular;
    TexturePtr lobe;
    TexturePtr fresnel;
    TexturePtr sheen;
    TexturePtr sheenLobe;
    // Negative or non-finite where a pixel has no usable result.
    TexturePtr error;
    TexturePtr ccNormal;
    TexturePtr ccIor;
    TexturePtr bounds;
    TexturePtr stats;
    TexturePtr alpha;
    // Of the innermost running iterating step; 0 before any.
    std::uint32_t iteration = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> extraData;
    // Not copied with the images: only the fit's own record keeps them.
    FailedPixels failed;

    // Copies the selected images into target and always the iteration. Without a mask the
    // target gets a deep copy (or is emptied with the source). With a mask, pixels whose mask
    // value is at most the threshold are copied and an empty source leaves the target alone.
    // std::runtime_error "Texture sizes do not match!" before anything is copied when a masked
    // copy meets images of another width or height than the mask, or a source with fewer
    // channels than its target; "Empty target texture not allowed in masked copy!" for a
    // source without target (the fields before it are copied).
    void copyMasked(FittingData& target, FieldMask fields, const KORVELT::utils::Texture<float>* mask, float threshold) const;

    // Releases every image but bounds and stats, sets iteration 0 and empties extraData and
    // failed.
    void reset();

    // sqrt of the mean square of the valid errors (finite, >= 0); -1.0 with both outputs 0 when
    // there is none.
    double computeErrorRMSE(double& minError, double& maxError) const;

    // The selected images in the byte order of their keys.
    std::vector<TexturePtr> getParameterMapList(FieldMask fields) const;

    // Fills the record's existing images from the SVBRDF representation of the material (the
    // first when the name is empty); false when the material, the representation or one of the
    // textures is missing or of another size (a 1 x 1 texture fills every pixel). With
    // multiplyDiffuseByAlpha each diffuse pixel is scaled by its alpha. `path` is UTF-8.
    bool readFromAxF(const std::string& path, const std::string& materialName, int representationIndex,
                     bool multiplyDiffuseByAlpha);
};

// key -> image of every selected field, keys "alpha", "anisorot", "bounds", "cc-ior",
// "cc-normal", "diffuse", "error", "fresnel", "lobe", "normal", "sheen", "sheen-lobe",
// "specular", "stats".
std::map<std::string, TexturePtr> getParameterMaps(const FittingData& data, FittingData::FieldMask fields);

// Writes the record as an SVBRDF representation into a new AxF file (UTF-8 path) with its
// "default" preview; with a mask, every image is stored as the mean over the mask's positive
// pixels. The colour textures are labelled with colorSpec, the space the data hold ("sRGB,E"
// without one). False without a model description (or with an unset model), when the
// representation cannot be written, or when its preview cannot be computed or stored.
bool writeFittingDataToAxF(const FittingData& data, const std::string& path, const std::string& materialName,
                           const std::array<double, 2>& sizeMM, const brdf::BrdfModelInfo* model,
                           const KORVELT::utils::Texture<float>* alphaOverride, const KORVELT::utils::Texture<float>* mask,
                           bool unpremultiplyDiffuse,
                           const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec = {});

// out = color / alpha with a smooth blend of 1 / (a + 0.05) towards 1 / a, where the mask is
// positive (or everywhere without one); limitToOne scales pixels whose largest value exceeds 1
// back to 1. False, with nothing written, when an image is missing or alpha is not one channel
// of color's width and height. out may be color.
bool unpremultiplyAlpha(const KORVELT::utils::Texture<float>* color, const KORVELT::utils::Texture<float>* alpha,
                        KORVELT::utils::Texture<float>* out, const KORVELT::utils::Texture<float>* mask, bool limitToOne);

// Snaps opacities near 0 and 1 to fully transparent and fully opaque, continuously.
float clampOpacity(float x);
void clampAlphaOpacity(const KORVELT::utils::Texture<float>& in, KORVELT::utils::Texture<float>& out);

// Normal and clear-coat normal to unit length per pixel; zero vectors stay.
void normalizeNormalMaps(FittingData& data);

// Per-channel mean of image over the pixels where mask > 0, into out (one value per channel).
// False, with out untouched, when no pixel is selected.
bool computeMaskedMean(float* out, const KORVELT::utils::Texture<float>& image, const KORVELT::utils::Texture<float>& mask);

// Copies the values into the first channels of every pixel. std::invalid_argument for more
// values than the texture has channels.
void fillTexture(KORVELT::utils::Texture<float>& texture, const std::vector<float>& values);

}  // namespace KORVELT::fitting::svbrdffitting

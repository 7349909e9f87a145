// What the CPU and texture decoders of the first-generation car paint share once a car paint
// is loaded: the scales and colour matrix they apply, the edit parameters that set them, and
// the reading of an edit preset's values.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "processing/utils/hemisphere_lerp_lut.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFPresetNode;
class AxFRepresentationNode;
namespace resource {
class ColorSpec;
}
}  // namespace axf
namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::carpaint {

struct CarPaintData;
struct CarPaintLobe;

class CarPaintBase {
public:
    virtual ~CarPaintBase();

    float lightSpacing = 1.0f;  // mean angle between the lights enclosing the zenith
    float brdfScale = 1.0f;
    float flakeScale = 1.0f;
    float clearcoatScale = 1.0f;
    bool flakeBoost = false;
    float hueRotation = 0.0f;
    float flakeThreshold = 0.0f;
    std::array<std::array<float, 3>, 3> colorMatrix{};
};

// Reads a "Carpaint" representation node (std::invalid_argument for another node) and prepares
// it for decoding: flakes, tabulated BRDF, diffuse colour with its matrix into `target` (the
// identity for a null target), lobes and the default preset's values; std::runtime_error for
// what the file lacks or holds damaged. A light grid stored in the representation is used,
// else the one built is stored when the file takes writes. What was read before an error
// stays in `base` and `data`.
void readFromAxF(CarPaintBase& base, axf::AxFRepresentationNode* node, bool buildMipLevels, CarPaintData& data,
                 const axf::resource::ColorSpec* target);

// Builds the BRDF lookups, prepares the flakes and applies "Rough_Scale", "Spatial_Scale",
// "Hue_Rot", "BRDF_Scale" and "Flake_Scale" (ASCII letter case ignored); a matching key that
// holds no float throws std::bad_variant_access. `progress` may be null.
void applyEditParameters(CarPaintBase& base, bool buildMipLevels, CarPaintData& data, utils::ProgressListener* progress);

// The hue of (r, g, b) turned by `degrees` in HSV. A negative turn is wrapped into [0, 360) (C's
// fmod keeps its sign); a hue that is not finite (a NaN value) gives black.
void rotateHue(float* rgb, float degrees);

// The loaded car paint for a view and a light (unit vectors, z along the normal) at the texture
// position uv, one value per channel of the colour table into `rgb`: black less than 0.1 degrees
// above the horizon, else the coated lobes times the table times `brdfScale`, plus the flakes
// (image origin `origin`) with the base's boost and scale, turned in hue for three channels.
// Flake channels beyond the table's are ignored. Allocates nothing for up to 16 flake channels.
void evaluateCarPaint(const CarPaintBase& base, const CarPaintData& data, float brdfScale, int origin,
                      const utils::Direction3f& view, const utils::Direction3f& light, const float uv[2], float* rgb);

// The 8-bit values of the reduced (web and iOS) textures: a colour 0 to 3 onto 0 to 255, a flake
// patch value -0.03 to 1.5 through a square root onto 0 to 255; both clamped, NaN giving 0.
unsigned char colorByte(float value);
unsigned char patchByte(float value);
// The colour table in such bytes, its layers stacked vertically into one layer.
utils::Texture<unsigned char> colorTableBytes(const utils::Texture<Imath::half>& table);
// The patch atlas (its first layer) in such bytes, three channels.
utils::Texture<unsigned char> patchAtlasBytes(const utils::Texture<Imath::half>& atlas);
// One field of every lobe, in lobe order (at most the record's maximum).
std::vector<float> lobeValues(const CarPaintData& data, float CarPaintLobe::*field);
// Whole patches across a texture side; a patch side of 0 (an empty BTF) gives 0.
int patchesAcross(std::uint64_t size, std::uint64_t patch);

// One preset dataset: a scalar as int or float, a one-dimensional list as vector of int or of
// float. Other shapes and types throw std::runtime_error.
void readPresetProperty(const axf::AxFPresetNode* preset, const std::string& name, VariantType& value);

}  // namespace KORVELT::carpaint

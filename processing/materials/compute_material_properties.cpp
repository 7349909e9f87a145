/*
 * Derives summary properties of a material from its first supported representation: physical size,
 * displacement range, deviating map sizes and a dominant colour. A CPU decoder is built for the
 * representation with XYZ as target colour space; size and colour come from any such decoder,
 * while the displacement and map sizes need the SVBRDF model behind it. The size must be known
 * first, because the map sizes are compared with it and the colour samples are placed by it. When
 * a step before the decoder fails, the result holds only the name.
 */
#include "processing/materials/compute_material_properties.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numbers>
#include <vector>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/tree_view_item.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/scene/vector_math.h"

namespace Libraries::Materials {

namespace {

using KORVELT::utils::Matrix3f;
using KORVELT::utils::Vector3f;

constexpr int kGridSide = 32;  // the square root of the 1024 samples
// The directions are 360 / 128 = 2.8125 degrees apart.
constexpr int kDirectionCount = 128;
constexpr float kRegionSide = 20.0f;  // millimetres

// (max - min) x 1000 over every sample of the first level of the first piece; nothing for a
// resource without one.
std::optional<float> heightRange(const axf::resource::Resource* resource) {
    if (resource == nullptr || resource->pieces.empty() || !resource->pieces.front() ||
        resource->pieces.front()->empty())
        return std::nullopt;
    const axf::resource::Texture& level = resource->pieces.front()->front();
    const float* first = level.data();
    const std::size_t count = level.getValueCount();
    // An empty level counts as flat. Without this, minmax_element would return the end pointer and
    // the line after it would dereference that.
    if (count == 0) return 0.0f;
    const auto [low, high] = std::minmax_element(first, first + count);
    return (*high - *low) * 1000.0f;
}

// Sizes as floats against the material's; NaN counts as different.
bool differs(float a, float b) { return !(a == b); }

// The record's map sizes where a slot holds an image of another size than the material.
void readMapSizes(const KORVELT::brdf::svbrdf& model, MaterialProperties& properties) {
    const struct {
        MaterialProperties::Map map;
        axf::AxFTextureType type;
    } slots[] = {{MaterialProperties::Diffuse, axf::DiffuseColor},
                 {MaterialProperties::Specular, axf::SpecularColor},
                 {MaterialProperties::Normal, axf::DiffuseNormal},
                 {MaterialProperties::Displacement, axf::DisplacementHeight},
                 {MaterialProperties::Alpha, axf::TransparencyAlpha},
                 {MaterialProperties::Roughness, axf::SpecularLobes}};
    for (const auto& slot : slots) {
        const auto& resource = model.parameterResources.at(static_cast<std::size_t>(slot.type));
        // Slots that hold no texture, such as an empty one, have no map size to report.
        if (!resource || !resource->isTexture) continue;
        const float w = static_cast<float>(resource->physicalWidth);
        const float h = static_cast<float>(resource->physicalHeight);
        if (differs(w, properties.width) || differs(h, properties.height)) properties.mapSizes[slot.map] = {w, h};
    }
}

// d_i = Rz(phi_i) Rx(45 degrees) (0, 0, 1), phi_i = i x 360 / 128 degrees.
std::array<Vector3f, kDirectionCount> incidentDirections() {
    const float xAxis[3] = {1.0f, 0.0f, 0.0f};
    const float zAxis[3] = {0.0f, 0.0f, 1.0f};
    const Matrix3f rx = KORVELT::utils::axisAngleRotation(xAxis, 0.7853982f);
    // The third column of the row-major matrix is the image of (0, 0, 1), so no full product is
    // needed. Its z is cos 45 degrees, about 0.7071.
    const Vector3f tilted = {rx[2], rx[5], rx[8]};
    std::array<Vector3f, kDirectionCount> directions{};
    for (int i = 0; i < kDirectionCount; ++i) {
        // The angle in units of pi, in single precision; the product with pi in double.
        const float halfTurns = static_cast<float>(i) * 360.0f * 0.0078125f / 180.0f;
        // Turning about z leaves the z component alone, so each direction keeps z near 0.7071 and
        // the later division by it cannot hit zero. For i = 32, halfTurns is 32 x 360 / 128 / 180
        // = 0.5, a turn of 90 degrees.
        const Matrix3f rz =
            KORVELT::utils::axisAngleRotation(zAxis, static_cast<float>(halfTurns * std::numbers::pi));
        for (int r = 0; r < 3; ++r)
            directions[i][r] = rz[3 * r] * tilted[0] + rz[3 * r + 1] * tilted[1] + rz[3 * r + 2] * tilted[2];
    }
    return directions;
}

// The mean of pi f(d_i, up) / d_i.z over the ring of directions and a 32 x 32 grid of the
// central 20 x 20 mm (or the whole material when it is smaller).
MaterialProperties::Color dominantColor(const KORVELT::decode::CPUDecoderInterface& decoder, float width,
                                        float height) {
    float x0 = 0.0f, y0 = 0.0f, extentX = width, extentY = height;
    // Both sides must exceed 20 mm for the crop. A material of 100 x 60 mm is sampled from x0 = 40
    // and y0 = 20 over 20 x 20 mm; one of 100 x 10 mm is sampled over its whole area.
    if (width > kRegionSide && height > kRegionSide) {
        x0 = width / 2.0f - kRegionSide / 2.0f;
        y0 = height / 2.0f - kRegionSide / 2.0f;
        extentX = extentY = kRegionSide;
    }
    // The decoder takes positions in units of its patch.
    const auto toPatch = [](float mm, float side) { return side != 0.0f ? mm / side : 0.0f; };
    const std::array<Vector3f, kDirectionCount> directions = incidentDirections();
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const auto spec = decoder.getTargetColorSpec();
    // The decoder gets room for each channel of its colour spec, and the buffer has at least three
    // values because the loop below reads three even when no spec is given.
    std::vector<float> color(std::max<std::size_t>(3, spec ? spec->getNumChannels() : 0));
    std::array<double, 3> sum{};
    for (const Vector3f& d : directions) {
        std::array<double, 3> directionSum{};
        for (int j = 0; j < kGridSide; ++j) {
            for (int k = 0; k < kGridSide; ++k) {
                // Samples sit at the start of each cell: over 20 mm they run from x0 to x0 + 31 /
                // 32 x 20 = x0 + 19.375. The far edge is left out, so a whole-material grid does
                // not sample both ends of a repeating patch.
                const float x = x0 + static_cast<float>(k) / kGridSide * extentX;
                const float y = y0 + static_cast<float>(j) / kGridSide * extentY;
                const float uv[2] = {toPatch(x, width), toPatch(y, height)};
                float alpha = 0.0f;
                decoder.eval(color.data(), &alpha, d.data(), up, uv, nullptr);
                // The factor undoes the scale of a diffuse reflection: a result of a / pi x d.z
                // comes out as a.
                for (int c = 0; c < 3; ++c) directionSum[c] += color[c] * std::numbers::pi / d[2];
            }
        }
        // Averages the 1024 positions of one direction; the mean over the 128 directions follows
        // after the loop. The sums are kept in double to limit rounding over 131072 samples.
        for (int c = 0; c < 3; ++c) sum[c] += directionSum[c] / (kGridSide * kGridSide);
    }
    MaterialProperties::Color out{};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(sum[c] * (1.0 / kDirectionCount));
    return out;
}

}  // namespace

// Uses the shared decoder registry; the overload below does the work and accepts another registry.
MaterialProperties computeMaterialProperties(const std::optional<std::wstring>& name,
                                             const std::shared_ptr<axf::resource::TreeViewMaterialItem>& item) {
    return computeMaterialProperties(KORVELT::decode::CPUDecoderRegistry::instance(), name, item);
}

// The name is stored before anything can fail, so it is present in every result. Without an item,
// a supported representation or a usable decoder, the other properties keep their defaults.
MaterialProperties computeMaterialProperties(const KORVELT::decode::CPUDecoderRegistry& registry,
                                             const std::optional<std::wstring>& name,
                                             const std::shared_ptr<axf::resource::TreeViewMaterialItem>& item) {
    MaterialProperties properties;
    properties.materialName = name;
    if (!item) return properties;
    axf::resource::AxFRepresentationItem* first = item->findFirstSupportedChild();
    if (first == nullptr) return properties;
    // The representation lives as long as the material item that owns it.
    const std::shared_ptr<axf::resource::AxFRepresentationItem> representation(item, first);
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    const std::unique_ptr<KORVELT::decode::CPUDecoderInterface> made = KORVELT::decode::createCPUDecoderFromItem(
        registry, representation, axf::resource::ColorSpec::xyzE(), origin, nullptr);
    // The cast also yields null when no decoder was created, so one check covers both cases. The
    // pointer borrows from `made`, which must stay alive until the end of the function.
    const auto* decoder = dynamic_cast<const KORVELT::decode::CPUDecoder*>(made.get());
    if (decoder == nullptr) return properties;

    // Another kind of decoder leaves `model` null; displacement and map sizes are then skipped,
    // but size and colour are still computed.
    const auto* svbrdfDecoder = dynamic_cast<const KORVELT::decode::SvbrdfCPU*>(decoder);
    const KORVELT::brdf::svbrdf* model = svbrdfDecoder != nullptr ? svbrdfDecoder->getModel().get() : nullptr;
    if (model != nullptr) {
        const auto& height = model->parameterResources.at(static_cast<std::size_t>(axf::DisplacementHeight));
        // The displacement unit is set only together with a value, so a material without a height
        // map carries neither.
        if (const std::optional<float> range = heightRange(height.get())) {
            properties.displacementUnit.assign(ELengthUnitBase::um);
            properties.displacementMaxValue = range;
        }
    }
    properties.sizeUnit.assign(ELengthUnitBase::mm);
    // Width and height have to be filled in before the next two steps, which both read them from
    // `properties`.
    properties.width = decoder->getWidthMM();
    properties.height = decoder->getHeightMM();
    if (model != nullptr) readMapSizes(*model, properties);
    properties.dominantColor = dominantColor(*decoder, properties.width, properties.height);
    return properties;
}

}  // namespace Libraries::Materials

#include "processing/carpaint/legacy_carpaint_base.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "axf/base_node.h"
#include "axf/data_type.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/ascii.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::carpaint {

CarPaintBase::~CarPaintBase() = default;

namespace {

float angleBetweenGridPoints(const utils::Point2f& a, const utils::Point2f& b) {
    std::vector<utils::Direction3f> directions;
    utils::pointsToDirections({a, b}, 1, directions);
    const utils::Direction3f& u = directions[0];
    const utils::Direction3f& v = directions[1];
    return std::acos(std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0f, 1.0f));
}

// The mean angle between the three lights the grid blends at the zenith. The indices come from
// the file (LIPL or a stored grid): without the points they name, 0.
float lightSpacingOf(const CarPaintBTF& btf) {
    if (btf.isEmpty()) return 0.0f;
    const utils::HemisphereLerpLUT& grid = btf.lightLut;
    std::array<std::int32_t, 3> indices{0, 0, 0};
    if (!grid.entries.empty()) indices = grid.lookup(0.5f, 0.5f).indices;
    for (const std::int32_t index : indices)
        if (index < 0 || static_cast<std::size_t>(index) >= grid.samples.size()) return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum += angleBetweenGridPoints(grid.samples[indices[k]], grid.samples[indices[(k + 1) % 3]]);
    return sum / 3.0f;
}

}  // namespace

void applyEditParameters(CarPaintBase& base, bool buildMipLevels, CarPaintData& data, utils::ProgressListener* progress) {
    data.brdf.buildLookups();
    data.btf.prepareDecoding(buildMipLevels, progress);
    for (const auto& [key, value] : data.parameterMap) {
        float* target = nullptr;
        if (ov::equals_ignoring_ascii_case(key, "Rough_Scale"))
            target = &data.btf.roughScale;
        else if (ov::equals_ignoring_ascii_case(key, "Spatial_Scale"))
            target = &data.btf.spatialScale;
        else if (ov::equals_ignoring_ascii_case(key, "Hue_Rot"))
            target = &base.hueRotation;
        else if (ov::equals_ignoring_ascii_case(key, "BRDF_Scale"))
            target = &base.brdfScale;
        else if (ov::equals_ignoring_ascii_case(key, "Flake_Scale"))
            target = &base.flakeScale;
        if (target != nullptr) *target = std::get<float>(value);
    }
    base.lightSpacing = lightSpacingOf(data.btf);
    if (progress != nullptr) progress->setProgress(1.0);
}

void readPresetProperty(const axf::AxFPresetNode* preset, const std::string& name, VariantType& value) {
    std::vector<std::uint64_t> extents;
    preset->getDatasetDims(name, extents);
    if (extents.size() > 1) throw std::runtime_error("CarpaintBase: property not supported yet");
    const axf::AxFScalarType type = preset->getDatasetScalarType(name, false);
    const bool integer = type == axf::AxFScalarType::integer;
    const bool floating = type == axf::AxFScalarType::floating || type == axf::AxFScalarType::half;
    if (!integer && !floating) throw std::runtime_error("CarpaintBase: scalar type not supported yet");
    if (extents.size() == 1 && extents[0] != 1) {
        if (integer) {
            std::vector<std::int32_t> values;
            if (!preset->readIntVector(name, values)) values.clear();
            value = std::vector<int>(values.begin(), values.end());
        } else {
            std::vector<float> values;
            if (!preset->readFloatVector(name, values)) values.clear();
            value = values;
        }
        return;
    }
    if (integer) {
        std::int32_t v = 0;
        preset->readDataset(name, &v, 1, H5T_NATIVE_INT32);
        value = static_cast<int>(v);
    } else {
        float v = 0.0f;
        preset->readFloatOrHalf(name, &v, 1);
        value = v;
    }
}

}  // namespace KORVELT::carpaint

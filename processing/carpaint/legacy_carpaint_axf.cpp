// Reading a first-generation car paint ("Carpaint" representation) from AxF: flakes, the
// tabulated BRDF under the clear coat, diffuse colour and lobes, the default edit preset, and
// the light grid, which is kept in the file for the next load when the file can be written.
#include <hdf5.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/base_node.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/carpaint/detail/carpaint_common.h"
#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/utils/axf_records.h"
#include "processing/utils/enumerations.h"

namespace KORVELT::carpaint {
namespace {

[[noreturn]] void refuse(const char* text) { throw std::runtime_error(text); }

constexpr std::uint64_t kInt32Max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

void readClearCoat(axf::AxFClearCoatFilterNode* filter, CarPaintData& data) {
    float ior = 1.0f;
    if (!filter->readFloatOrHalf("BinderIOR", &ior, 1)) ior = 1.0f;
    data.binderIOR = ior;
    std::uint8_t compression = 0;
    const bool compressed = filter->readDataset("UseSolidAngleCompression", &compression, 1, H5T_NATIVE_UINT8) &&
                            compression != 0;
    data.brdfModel = compressed ? 1 : 0;
}

// [theta h][theta d][phi d][channel]. The extents come from the file: they size the colours
// and the 32-bit grid fields, so they are checked before anything is allocated.
void readTabulatedBrdf(axf::AxFTabulatedBrdfNode* table, CarPaintBRDF& brdf) {
    using Parametrization = KORVELT::brdf::EFlakesParametrizationBase;
    const auto type = cpa2::readFlakesParametrization(table);
    if (!(type.isSet() && type == Parametrization::HalfDiffIsotropicNonreciprocal))
        refuse("Incompatible TabulatedBrdf Node");
    std::vector<std::uint64_t> extents;
    if (!table->getDatasetDims("Data", extents) || extents.size() != 4) refuse("Corrupt TabulatedBrdf Node");
    std::uint64_t count = 1;
    for (const std::uint64_t e : extents) {
        if (e > kInt32Max || (e != 0 && count > std::numeric_limits<std::uint64_t>::max() / e))
            refuse("Corrupt TabulatedBrdf Node");
        count *= e;
    }
    const std::uint64_t stride = extents[1] * extents[2];
    if (stride > kInt32Max || !axf::isPlausibleValueCount(table, count, sizeof(float)))
        refuse("Corrupt TabulatedBrdf Node");
    brdf.numThetaH = static_cast<std::int32_t>(extents[0]);
    brdf.numThetaD = static_cast<std::int32_t>(extents[1]);
    brdf.numPhiD = static_cast<std::int32_t>(extents[2]);
    brdf.channels = static_cast<std::int32_t>(extents[3]);
    brdf.strideThetaH = static_cast<std::int32_t>(stride);
    brdf.colors.assign(count, 0.0f);
    if (count != 0 && !table->readFloatOrHalf("Data", brdf.colors.data(), count)) refuse("Corrupt TabulatedBrdf Node");
}

void readDiffuse(axf::AxFCarpaintNode* paint, CarPaintBase& base, CarPaintData& data,
                 const axf::resource::ColorSpec* target) {
    axf::AxFLambertDiffuseModelNode* model = paint->getDiffuseModel(false);
    axf::AxFUniformNode* colour = cpa2::getUniformAt(axf::getDiffuseColorLookup(model, false), 0);
    float value = 0.0f;
    if (colour == nullptr || !colour->readFloatOrHalf("Data", &value, 1)) refuse("Diffuse color could not be read.");
    data.diffuse = value;
    // Without a working colour space there is nothing to convert into.
    const ov::MatrixT<float, 3, 3> m = target != nullptr
                                           ? axf::resource::ColorSpec::getTrichromaticMatrix(colour->getColorSpec(false), *target)
                                           : ov::MatrixT<float, 3, 3>::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) base.colorMatrix[r][c] = m(r, c);
}

void readLobes(axf::AxFCarpaintNode* paint, CarPaintData& data) {
    const int count = paint->getLobeCount();
    if (count > CarPaintData::kMaxLobes) refuse("Corrupt SVBRDF Node");
    data.lobeCount = count;
    for (int i = 0; i < count; ++i) {
        CarPaintLobe& lobe = data.lobes[static_cast<std::size_t>(i)];
        if (!paint->getLobe(i, lobe.weight, lobe.roughness, lobe.f0)) refuse("Corrupt SVBRDF Node");
    }
}

// The edit node's "DefaultPreset" names the preset among its children.
void readDefaultPreset(axf::AxFCarpaintNode* paint, CarPaintData& data) {
    auto* edit = paint->getChild<axf::AxFKorveltEditNode>("korvelt.edit");
    if (edit == nullptr) return;
    const std::string name = edit->readStringOr("DefaultPreset", "");
    auto* preset = name.empty() ? nullptr : edit->getChild<axf::AxFPresetNode>(name);
    if (preset == nullptr) return;
    std::vector<std::string> names;
    preset->getDatasetNames(names, false);
    for (const std::string& key : names) readPresetProperty(preset, key, data.parameterMap[key]);
}

// A stored grid is used as it is; otherwise the one decoding builds is stored, when the file
// takes writes, so that the next load skips building it.
void prepareWithLightGrid(axf::AxFCarpaintNode* paint, CarPaintBase& base, bool buildMipLevels, CarPaintData& data) {
    static const std::string kGrid = "FlakesLightInterp";
    axf::AxFHemisphereLUTCollectionNode* grids = paint->getHemisphereLUTs(false);
    if (auto* stored = grids != nullptr ? grids->getChild<axf::AxFHemisphereLUTNode>(kGrid) : nullptr) {
        utils::readLookupTable(stored, data.btf.lightLut);
        applyEditParameters(base, buildMipLevels, data, nullptr);
        return;
    }
    applyEditParameters(base, buildMipLevels, data, nullptr);
    if (grids == nullptr || grids->isReadOnly()) return;
    if (auto* created = grids->createChild<axf::AxFHemisphereLUTNode>(kGrid, false))
        utils::writeLookupTable(data.btf.lightLut, created);
}

}  // namespace

void readFromAxF(CarPaintBase& base, axf::AxFRepresentationNode* node, bool buildMipLevels, CarPaintData& data,
                 const axf::resource::ColorSpec* target) {
    auto* paint = dynamic_cast<axf::AxFCarpaintNode*>(node);
    if (paint == nullptr) throw std::invalid_argument("readFromAxF: not a Carpaint representation node");

    cpa2::detail::logInfo(L"get flakes...");
    // A grid indexes the lights it was built over: one left from an earlier representation
    // must neither decode nor be stored with these flakes.
    utils::HemisphereLerpLUT& grid = data.btf.lightLut;
    grid.lines.clear();
    grid.entries.clear();
    grid.samples.clear();
    data.btf.readFromAxF(paint->getFlakes(false));

    cpa2::detail::logInfo(L"get BRDF...");
    if (axf::AxFClearCoatFilterNode* filter = paint->getClearCoatFilter(false)) readClearCoat(filter, data);
    axf::AxFTabulatedBrdfNode* table = paint->getTabulatedBrdf(false);
    if (table == nullptr) refuse("Incompatible TabulatedBrdf Node");
    readTabulatedBrdf(table, data.brdf);
    const auto model = readBrdfModel(paint, {});
    if (model.isSet() && model == KORVELT::brdf::EBrdfModelVariantBase::CpaEllens) data.brdfModel = 2;

    readDiffuse(paint, base, data, target);
    readLobes(paint, data);
    readDefaultPreset(paint, data);
    prepareWithLightGrid(paint, base, buildMipLevels, data);
}

}  // namespace KORVELT::carpaint

// A first-generation car paint written through the car-paint nodes into a new AxF file of a
// temporary folder, without flakes unless added, for the CarPaint decoders' tests and benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/legacy_carpaint_btf.h"

namespace KORVELT::decode::test {

// weight, roughness, F0
using LobeValues = std::array<float, 3>;

// Clear coat of index `ior`; the half/difference table of `extents` (theta h, theta d, phi d,
// channels) holding `values`; a uniform diffuse `diffuse` in sRGB; the lobes in order.
struct CarPaintRepresentationFile {
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFCarpaintNode* paint = nullptr;

    CarPaintRepresentationFile(float ior, const std::vector<std::uint64_t>& extents, const std::vector<float>& values,
                               float diffuse, const std::vector<LobeValues>& lobes) {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "paint.axf").string()), true, false, false);
        auto* material = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
        paint = material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
        axf::AxFClearCoatFilterNode* filter = paint->getClearCoatFilter(true);
        filter->writeFloatValue("BinderIOR", ior);
        const std::uint8_t no = 0;
        filter->writeBooleanDataset("UseSolidAngleCompression", &no, 0, nullptr);
        axf::AxFTabulatedBrdfNode* table = paint->getTabulatedBrdf(true);
        table->setType(ov::SmartEnum<brdf::EFlakesParametrizationBase>(std::wstring(L"HalfDiffIsotropicNonreciprocal")));
        table->writeFloatArray("Data", values.data(), extents);
        axf::AxFResourceLookupOperatorNode* lookup = axf::getDiffuseColorLookup(paint->getDiffuseModel(true), true);
        lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"CarPaint1/Diffuse"});
        axf::ResourceLocationType kind;
        kind.assign(axf::EResourceLocationTypeBase::Default);
        auto* uniform = lookup->createResourceForLocation<axf::AxFUniformNode>(0, false, kind);
        uniform->writeFloatValue("Data", diffuse);
        const axf::AxFColorSpecNode* spec =
            axf::resource::ColorSpec::sRgbE()->writeToFile(file.get(), axf::AxFVersion(1, 0, 0));
        uniform->writeLink("ColorSpec", uniform->getReferencePath(spec, false, true));
        for (const LobeValues& lobe : lobes) paint->addLobe(lobe[0], lobe[1], lobe[2], false);
    }

    void addFlakes(const carpaint::CarPaintBTF& flakes) { flakes.writeSynthMap(paint->getFlakes(true)); }
};

// `viewCount` views (1 or 2), five lights around the zenith, 8 x 8 texels of 4 x 4 patches of 3
// channels, each patch's texels `texel` unless that is empty, else a ramp.
inline carpaint::CarPaintBTF smallFlakes(std::size_t viewCount, const std::vector<float>& texel = {}) {
    carpaint::CarPaintBTF btf;
    const std::uint64_t patch[2] = {4, 4}, image[2] = {8, 8};
    btf.initialize(3, patch, image, 10.0f, false);
    btf.views = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}};
    btf.views.resize(viewCount);
    btf.lights2D = {{0.5f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.8f}, {0.2f, 0.5f}, {0.5f, 0.2f}};
    utils::pointsToDirections(btf.lights2D, 1, btf.lights);
    std::vector<carpaint::HalfTexture> patches;
    for (int p = 0; p < 3; ++p) {
        carpaint::HalfTexture t(4, 4, 1, 3);
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i)
            t.data()[i] = Imath::half(texel.empty() ? 0.1f * static_cast<float>(p + 1) + static_cast<float>(i) / 64.0f
                                                    : texel[i % texel.size()]);
        patches.push_back(t);
    }
    std::vector<std::uint32_t> indices(viewCount * 5 * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i % 3);
    btf.setPatches(patches, indices);
    return btf;
}

inline axf::ImageOrigin topLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    return origin;
}

}  // namespace KORVELT::decode::test

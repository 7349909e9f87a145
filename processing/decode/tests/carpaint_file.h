// A first-generation car paint without flakes written through the car-paint nodes into a new
// AxF file of a temporary folder, for the CarPaint decoder's tests and benchmark.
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
};

inline axf::ImageOrigin topLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    return origin;
}

}  // namespace KORVELT::decode::test

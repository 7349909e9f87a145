// A fixture writing SVBRDF records with the record's writer into a fresh AxF file of one
// material "m", read back read-only, with the "decode" channel's log captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode::test {

using brdf::svbrdf;

// An energy-preserving GGX record with coloured Fresnel over 4 x 2 texels.
inline svbrdf energyPreservingRecord() {
    brdf::BrdfModelInfo d = brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    d.energyCompensation = true;
    d.specularCompensationVariant =
        brdf::test::key<ov::SmartEnum<brdf::EEnergyCompensationVariantBase>>(L"KullaConty2017");
    d.diffuseCompensationVariant = d.specularCompensationVariant;
    svbrdf s;
    s.setModel(d, 0);
    s.parameterResources[axf::DiffuseColor] = brdf::test::texture(3, 0.2f);
    s.parameterResources[axf::SpecularColor] = brdf::test::texture(3, 0.4f);
    s.parameterResources[axf::SpecularLobes] = brdf::test::texture(1, 0.3f, L"Lobe");
    s.parameterResources[axf::Fresnel] = brdf::test::constant({0.04f}, L"Fresnel");
    s.parameterResources[axf::SpecularAmount] = brdf::test::constant({0.8f}, L"SpecularAmount");
    return s;
}


class SvbrdfFileTest : public ::testing::Test {
protected:
    SvbrdfFileTest() : capture(((void)utils::globalLogger(), L"decode")) {}

    // Writes the records as representations 0, 1, ... of material "m" and opens the file again.
    void write(std::vector<svbrdf> records) {
        {
            axf::AxFFile out(ov::from_utf8(path), false, false, false);
            ASSERT_TRUE(out.isOpen());
            auto* m = out.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            ASSERT_NE(m, nullptr);
            for (svbrdf& s : records) {
                std::int32_t index = -1;
                ASSERT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0));
            }
        }
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        ASSERT_NE(material, nullptr);
    }

    axf::AxFRepresentationNode* representation(std::uint64_t index) { return material->getRepresentationByIndex(index); }

    ov::test::TempFolder folder;
    std::string path = (folder / "decoders.axf").string();
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
    utils::test::LogCapture capture;
};

}  // namespace KORVELT::decode::test

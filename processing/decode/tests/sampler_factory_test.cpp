// createSampler's choice over SVBRDF decoders of AxF files, and the factorised sampler stored
// in the file (read back with h5py and by loadFromNode).
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "axf/axf_file.h"
#include "axf/nodes/ggx_sampler_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/cpu_samplers.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using brdf::svbrdf;

// The records built here share one set of parameter maps and a constant Fresnel of 0.04, so what
// separates them is the model description passed in.
svbrdf recordOf(const brdf::BrdfModelInfo& info) {
    svbrdf s = brdf::test::record(nullptr);
    s.setModel(info, 0);
    s.parameterResources[axf::Fresnel] = brdf::test::constant({0.04f}, L"Fresnel");
    return s;
}

// The extents of F and G of the first representation's sampler, as h5py reads them.
std::string factorExtentsByH5py(const std::string& path) {
    // A string attribute may reach h5py as bytes or as str, so the text lambda turns both into
    // plain text. Indexing with [()] reads a scalar dataset as a value. The print ends with a
    // newline, which the expected string has to include.
    static const char* script = R"(import sys, h5py
f = h5py.File(sys.argv[1], "r")
s = f["com.orvane.Materials"]["m"]["com.orvane.Representations"]["0"]["com.orvane.Sampler"]
text = lambda v: v.decode() if isinstance(v, bytes) else str(v)
print(text(s.attrs["axf.type"]), s["F"].shape, s["G"].shape, int(s["NumThetaH"][()]), int(s["K"][()]),
      "axf.datatype" in s["F"].attrs)
)";
    return brdf::test::h5pyOutput(script, path);
}

// A uniform grey material of the base decoder's table resolution.
class GreyDecoder : public CPUDecoder {
public:
    GreyDecoder() {
        const int size[2] = {1, 1};
        const float mm[2] = {0, 0};
        (void)initialize(size, mm, ColorSpec::sRgbE(), test::origin(test::kTopLeft));
    }
    // The result depends on neither direction nor position, and a caller may pass null for alpha.
    void eval(float* colorOut, float* alphaOut, const float*, const float*, const float*, void*) const override {
        std::fill_n(colorOut, 3, 0.3f);
        if (alphaOut != nullptr) *alphaOut = 1.0f;
    }
    // Refusing every node does not matter to the test, which hands this decoder to createSampler
    // directly and never looks it up by representation.
    bool supportsRepresentation(axf::AxFRepresentationNode*) const override { return false; }
};

class SamplerFactoryTest : public ::testing::Test {
protected:
    SamplerFactoryTest() { (void)utils::globalLogger(); }

    // The folder has to stay declared before path: members are initialised in declaration order
    // and path is built from it.
    ov::test::TempFolder folder;
    std::string path = (folder / "samplers.axf").string();
};

TEST_F(SamplerFactoryTest, RegistryRowsAndTheChoiceByModel) {
    const auto& creators = SamplerRegistry::instance().creators;
    // Together with the three key checks below, the size pins the registry to exactly these
    // entries, so registering a further sampler fails here until the test is extended.
    ASSERT_EQ(creators.size(), 3u);
    for (const std::string& key : {axf::AxFFactorizedSamplerNode::getTypeName(), axf::AxFWardSamplerNode::getTypeName(),
                                   axf::AxFGGXSamplerNode::getTypeName()})
        EXPECT_EQ(creators.count(key), 1u) << key;

    struct Row {
        const char* what;
        brdf::BrdfModelInfo info;
        // std::type_info cannot be copied, so the row holds a reference. The objects typeid refers
        // to live until the program ends.
        const std::type_info& sampler;
    };
    // Row order matters: the rows are written in this order and read back by the same index.
    // Cook-Torrance stands for a model with no sampler class of its own and gets the factorised
    // one.
    const Row rows[] = {
        {"GGX", brdf::test::describe(L"GGX", nullptr, L"Schlick1994"), typeid(GGXSamplerCPU)},
        {"Ward", brdf::test::describe(L"Ward", L"Ward1992", nullptr), typeid(WardSamplerCPU)},
        {"Cook-Torrance", brdf::test::describe(L"CookTorrance", nullptr, L"Schlick1994"), typeid(FactorizedSamplerCPU)},
    };
    {
        // The enclosing block destroys this writing file before the same path is opened again for
        // reading below.
        axf::AxFFile file(ov::from_utf8(path), false, false, false);
        auto* m = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        for (const Row& row : rows) {
            std::int32_t index = -1;
            svbrdf s = recordOf(row.info);
            ASSERT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0)) << row.what;
        }
    }
    axf::AxFFile file(ov::from_utf8(path), false, true, false);
    auto* m = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        axf::AxFRepresentationNode* node = m->getRepresentationByIndex(i);
        auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr);
        ASSERT_NE(decoder, nullptr);
        auto sampler = createSampler(node, *decoder, nullptr);
        ASSERT_NE(sampler, nullptr);
        // On a reference to a polymorphic object typeid gives the dynamic type, so the comparison
        // demands the exact class, where a dynamic_cast would also let a derived one through.
        const SamplerInterface& made = *sampler;
        EXPECT_EQ(typeid(made), rows[i].sampler);
    }
    auto decoder = createCPUDecoder(m->getRepresentationByIndex(0), ColorSpec::sRgbE(), test::origin(0), nullptr);
    // A null node yields a null sampler even though the decoder is valid.
    EXPECT_EQ(createSampler(nullptr, *decoder, nullptr), nullptr);

    // A decoder that is no SVBRDF decoder, even over a GGX representation.
    GreyDecoder grey;
    // Representation 0 gave a GGXSamplerCPU in the loop above. The same node with another decoder
    // now gives the factorised sampler, so the choice depends on the decoder as well as on the
    // node.
    auto sampler = createSampler(m->getRepresentationByIndex(0), grey, nullptr);
    ASSERT_NE(sampler, nullptr);
    EXPECT_NE(dynamic_cast<FactorizedSamplerCPU*>(sampler.get()), nullptr);
}

TEST_F(SamplerFactoryTest, FactorizedSamplerIsStoredAndReadBack) {
    {
        axf::AxFFile file(ov::from_utf8(path), false, false, false);
        auto* m = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        std::int32_t index = -1;
        svbrdf s = recordOf(brdf::test::describe(L"CookTorrance", nullptr, L"Schlick1994"));
        ASSERT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0));
    }
    // All three vectors have unit length. The first wi is wo mirrored about the normal (x and y
    // negated), the second lies well away from it.
    const float wo[3] = {0.3f, -0.1f, 0.94868326f}, wi[][3] = {{-0.3f, 0.1f, 0.94868326f}, {0.0f, 0.6f, 0.8f}};
    float stored[2];
    {
        // This file is opened for writing because loadFromCPUDecoder also stores the sampler it
        // makes under the node. The block closes the file before h5py reads it.
        axf::AxFFile file(ov::from_utf8(path), false, false, false);
        axf::AxFRepresentationNode* node =
            file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationByIndex(0);
        auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr);
        ASSERT_NE(decoder, nullptr);
        FactorizedSamplerCPU sampler;
        ASSERT_TRUE(sampler.loadFromCPUDecoder(node, *decoder, nullptr));
        for (int k = 0; k < 2; ++k) stored[k] = sampler.pdf(wi[k], wo, nullptr, nullptr);
        EXPECT_GT(stored[0], 0.0f);
        // With a cache of the caller's the same.
        SamplerCache cache;
        // The cache is prepared for one wo, so the calls that receive it must pass that same wo.
        sampler.prepareCache(wo, cache);
        EXPECT_EQ(sampler.pdf(wi[0], wo, nullptr, &cache), stored[0]);
        float drawn[3];
        // Both calls use the same three random numbers, so the returned densities must be
        // identical. The second call overwrites drawn, and the directions are not compared.
        const float p = sampler.sample(0.3f, 0.4f, 0.5f, wo, nullptr, drawn, &cache);
        EXPECT_EQ(p, sampler.sample(0.3f, 0.4f, 0.5f, wo, nullptr, drawn, nullptr));
    }
    // The second extent of F is 256 = 16 x 16, and the first of G is 2048 = 16 x 128, where 128 is
    // also the NumThetaH printed after it. The closing False says that F carries no axf.datatype
    // attribute.
    EXPECT_EQ(factorExtentsByH5py(path), "com.orvane.FactorizedSampler (4, 256) (2048, 4) 128 1 False\n");

    axf::AxFFile file(ov::from_utf8(path), false, true, false);
    axf::AxFRepresentationNode* node =
        file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationByIndex(0);
    FactorizedSamplerCPU read;
    // No decoder is passed, so these densities rest on what the file holds and show that the
    // stored factors are enough to rebuild the sampler.
    ASSERT_TRUE(read.loadFromNode(node, nullptr));
    for (int k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(read.pdf(wi[k], wo, nullptr, nullptr), stored[k]);
    EXPECT_FALSE(WardSamplerCPU().loadFromNode(node, nullptr)) << "a factorised sampler node";

    // A read-only file is left alone and the sampler still made.
    auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr);
    FactorizedSamplerCPU again;
    EXPECT_TRUE(again.loadFromCPUDecoder(node, *decoder, nullptr));
    EXPECT_FLOAT_EQ(again.pdf(wi[0], wo, nullptr, nullptr), stored[0]);
}

}  // namespace
}  // namespace KORVELT::decode

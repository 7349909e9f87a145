// The transmissive layered decoder's base sub-decoder: its shader compiled and linked for real on
// the surfaceless Mesa context (the layered decoder itself has none).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/coat_test_support.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/svbsdf_textures.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/tests/gl_preamble.h"
#include "processing/scene/tests/gl_test_context.h"

namespace KORVELT::decode {
namespace {

class LayeredShadersGL : public quenvo::test_support::GLTest {};

TEST_F(LayeredShadersGL, TheBaseSubDecoderSourceCompilesAndLinks) {
    brdf::LayeredRepresentation layered;
    // The shared pointer takes over the raw pointer that buildRepresentationItem() returns; the
    // same holds for `item` below.
    layered.baseLayer = std::shared_ptr<axf::resource::AxFRepresentationItem>(
        brdf::test::record(L"Schlick1994").buildRepresentationItem(false));
    auto layer = std::make_shared<brdf::CoatingLayer>();
    layer->setup(brdf::test::makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel"), nullptr,
                 brdf::test::constant({1.5f}, L"IOR"), nullptr, nullptr, nullptr, nullptr,
                 axf::resource::ColorSpec::sRgbE());
    // A single refractive coat with a constant IOR of 1.5 lies over the base.
    layered.layers = {layer};
    const std::shared_ptr<axf::resource::AxFRepresentationItem> item(layered.createRepresentationItem());

    TransmissiveLayeredTextures d;
    ASSERT_TRUE(d.loadFromItem(item, axf::resource::ColorSpec::sRgbE(), test::origin(test::kTopLeft), ID_KORVELT_GLSL,
                               nullptr));
    // The layered decoder gives an empty source, so the shader to test has to come from a
    // sub-decoder.
    EXPECT_EQ(d.getFragmentShaderSource(), "");
    // With this one coat, index 1 is the base.
    const std::unique_ptr<TextureDecoderInterface> base = d.getSubDecoder(1, nullptr);
    ASSERT_NE(base, nullptr);
    const std::string source = base->getFragmentShaderSource();
    // Stops early on an empty source, which would otherwise show up as a link error about
    // shade_btf.
    ASSERT_NE(source, "");
    // The preamble declares shade_btf and calls it from main, so linking succeeds only if the
    // source defines it. With no defines passed, the light counts keep their default of 1.
    EXPECT_EQ(test::linkFailure(test::shadingPreamble("") + source), "");
}

}  // namespace
}  // namespace KORVELT::decode

// The DodAzuze2 CPU decoder on representations written by the DodAzuze2 writer: loading from the
// node and from the item through the factories, eval against the car paint's own BRDF, colour
// transforms and flake term called directly, the paint without flakes or without coat, the
// horizon, the flake boost, the model the evaluation refuses and the clear coat's reflection.
#include "processing/decode/cpa2_cpu.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/cpa2_test_support.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using cpa2::Vec3;

// Writes DodAzuze2 records into a file, loads them through Cpa2CPU and compares its eval with the
// same BRDF, transform and flake functions called one by one. What is tested is therefore the
// decoder's wiring (order of steps, scales, texture coordinates, normal) and not the formulas
// themselves. A test first writes the record, then loads, then adjusts the decoder's public scales
// or, through a subclass, its record, and evaluates last. Directions are unit vectors with z along
// the surface normal, built here from polar and azimuth angles in degrees.
cpa2::Vec3 direction(float thetaDegrees, float phiDegrees) {
    const float t = thetaDegrees * std::numbers::pi_v<float> / 180.0f;
    const float p = phiDegrees * std::numbers::pi_v<float> / 180.0f;
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

// The ranges take their strides from the transform's own channel counts. The callers pass arrays
// of three floats, so only transforms between three-channel spaces fit.
void apply(const ov::ColorTransform& transform, const float* in, float* out) {
    const std::size_t n = transform.getInputChannelCount();
    transform.apply(ov::StridedRange<const float*>{in, n, in + n},
                    ov::StridedOpenRange<float*>{out, transform.getOutputChannelCount()});
}

// Opens the decoder's state that eval reads, for the cases a file cannot hold.
class OpenCpa2CPU : public Cpa2CPU {
public:
    // Gives write access to the record that eval reads, so changes made here take effect without
    // another load and without the checks of a load.
    cpa2::CarPaintData& record() { return data; }
    // The writer always writes a coat; a tree without one reads as a reset coating.
    void dropCoat() {
        data.coating.reset();
        // Has to follow the reset, so that what the decoder derives from its record is worked out
        // again for a paint without a coat.
        finishLoad();
    }
};

class Cpa2CPUTest : public cpa2::test::CarPaintFile {
protected:
    // A record of `model`, three lobes, with or without flakes, as representation 0.
    axf::AxFRepresentationNode* write(int model, bool flakes) {
        // Starts over on each call, so a test that writes several paints in a loop still finds
        // each of them as representation 0, the index that the failure line at the end of the file
        // expects.
        fresh();
        cpa2::test::fillRecord(written, model, 3, flakes);
        return cpa2::test::writeRecord(written, material);
    }
    std::shared_ptr<axf::resource::AxFRepresentationItem> itemOf(axf::AxFRepresentationNode* node) {
        return std::make_shared<axf::resource::AxFRepresentationItem>(node, nullptr);
    }

    // A member rather than a local, so that a test can change the filled record before writing it,
    // as the normal-map test does with the coat.
    cpa2::CarPaintData written;
};

TEST_F(Cpa2CPUTest, LoadsFromNodeAndItemThroughTheFactories) {
    // Cook-Torrance: the writer marks several GGX lobes with a version no reader supports.
    axf::AxFRepresentationNode* node = write(0, true);
    const std::unique_ptr<CPUDecoderInterface> fromNode =
        createCPUDecoder(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr);
    const std::unique_ptr<CPUDecoderInterface> fromItem =
        createCPUDecoderFromItem(itemOf(node), ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr);
    ASSERT_NE(fromNode, nullptr);
    ASSERT_NE(fromItem, nullptr);
    for (const CPUDecoderInterface* made : {fromNode.get(), fromItem.get()}) {
        // The factories return only the interface. The cast checks that they picked this decoder
        // for the node, and it also opens the members that the interface lacks.
        const auto* decoder = dynamic_cast<const Cpa2CPU*>(made);
        ASSERT_NE(decoder, nullptr);
        EXPECT_TRUE(decoder->supportsRepresentation(node));
        EXPECT_TRUE(decoder->supportsItems());
        EXPECT_TRUE(decoder->hasClearcoat());
        // The patches are 2 x 3 pixels.
        EXPECT_EQ(decoder->getWidth(), 2u);
        EXPECT_EQ(decoder->getHeight(), 3u);
        // A quarter circle in 8 steps, about 0.19635. It is computed in double and narrowed once;
        // the exact comparison would notice a different rounding order.
        EXPECT_EQ(decoder->thetaFStep, static_cast<float>(std::numbers::pi / 2.0 / 8.0));
        EXPECT_EQ(decoder->getData().flakes.patches.size(), 2u);
        int table[5];
        decoder->getBrdfTableResolution(table[0], table[1], table[2], table[3], table[4]);
        EXPECT_EQ(std::vector<int>(table, table + 5), (std::vector<int>{16, 16, 128, 16, 1}));
    }

    // A first-generation car-paint node is not read.
    utils::test::LogCapture capture(L"decode");
    auto* carpaint = material->getRepresentationsNode(true)->appendChild<axf::AxFCarpaintNode>();
    EXPECT_FALSE(Cpa2CPU().supportsRepresentation(carpaint));
    Cpa2CPU refused;
    // A null item must come back as a failed load, not as an exception or a crash.
    EXPECT_FALSE(refused.loadFromItem(nullptr, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
}

TEST_F(Cpa2CPUTest, EvalIsTheBrdfTransformAndFlakeTermCalledDirectly) {
    struct Row {
        const char* what;
        int model;
        float boost, flakeScale, brdfScale;
        int origin;
    };
    // The rows cover both models, boost off, above 1 and below 1, each scale away from 1, and both
    // image origins. Mixing the scales with the boost is what exposes a wrong order of the steps.
    const Row rows[] = {
        {"Cook-Torrance", 0, 0.0f, 1.0f, 1.0f, test::kTopLeft},
        {"GGX, scaled", 1, 0.0f, 0.5f, 2.0f, test::kTopLeft},
        {"boost 3", 0, 3.0f, 1.0f, 1.0f, test::kTopLeft},
        {"boost 0.5, scaled, bottom-left", 1, 0.5f, 2.0f, 1.0f, test::kBottomLeft},
    };
    // XYZ makes both transforms real matrices.
    const auto target = ColorSpec::xyzE();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        axf::AxFRepresentationNode* node = write(row.model, true);
        Cpa2CPU decoder;
        ASSERT_TRUE(decoder.loadFromNode(node, target, test::origin(row.origin), nullptr));
        // These three are set after the load and take effect at the next eval, with no need to
        // load again.
        decoder.flakeQuadratic = row.boost;
        decoder.flakeScale = row.flakeScale;
        decoder.brdfScale = row.brdfScale;
        const cpa2::CarPaintData& data = decoder.getData();
        const auto model = data.coating.createTransmissionModel();
        ASSERT_TRUE(model);
        const float ior = data.coating.getUniformIOR();
        // This paint's coat has no normal map, so the normal is the surface's own at every texture
        // coordinate.
        const float up[3] = {0.0f, 0.0f, 1.0f};
        const axf::ImageOrigin origin = test::origin(row.origin);
        for (const auto& [light, view] : {std::pair{direction(30, 0), direction(20, 180)},
                                          std::pair{direction(60, 45), direction(10, 100)},
                                          std::pair{direction(5, 270), direction(70, 90)}}) {
            for (const auto& uv : {std::array<float, 2>{0.1f, 0.2f}, std::array<float, 2>{0.7f, 0.55f}}) {
                float brdf[3], want[3], flakes[3], flakeColor[3];
                cpa2::evalBrdf(brdf, row.brdfScale, data, model, ior, up, data.colorTable, view, light);
                apply(*decoder.colorTableTransform, brdf, want);
                // Only the flake lookup uses scaled coordinates, which turn the coordinates of the
                // material into those of the flake texture.
                float u = uv[0] * decoder.getFlakeUvScale()[0], v = uv[1] * decoder.getFlakeUvScale()[1];
                cpa2::CarpaintBTF::eval(data.flakes, flakes, light, view, u, v, &origin, model, ior, up);
                for (float& f : flakes) {
                    // The boost comes before the scale and skips negative values, whose square
                    // would push them upwards. With boost 0.5 and scale 2, a flake value of 0.2
                    // gives (0.2 + 0.5 x 0.04) x 2 = 0.44; scaling first would give 0.4 + 0.5 x
                    // 0.16 = 0.48.
                    if (f >= 0.0f) f += row.boost * f * f;
                    f *= row.flakeScale;
                }
                apply(*decoder.flakesTransform, flakes, flakeColor);
                float got[3], alpha = 0.0f;
                decoder.eval(got, &alpha, light.data(), view.data(), uv.data(), nullptr);
                EXPECT_EQ(alpha, 1.0f);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_FLOAT_EQ(got[c], want[c] + flakeColor[c]) << c;
                    // Guards the comparison above: if the flakes were black, an eval that left
                    // them out would still pass.
                    EXPECT_GT(flakeColor[c], 0.0f);
                }
            }
        }
    }
}

TEST_F(Cpa2CPUTest, PaintWithoutFlakesOrCoat) {
    for (const bool coat : {true, false}) {
        SCOPED_TRACE(coat ? "coat" : "no coat");
        axf::AxFRepresentationNode* node = write(0, false);
        OpenCpa2CPU decoder;
        ASSERT_TRUE(decoder.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
        if (!coat) decoder.dropCoat();
        // With neither flakes nor a normal map there is no image to take a size from, so the
        // decoder reports a single texel rather than 0.
        EXPECT_EQ(decoder.getWidth(), 1u);
        EXPECT_EQ(decoder.getHeight(), 1u);
        EXPECT_EQ(decoder.thetaFStep, 1.0f);
        // Compares the pointers: without flakes the decoder shares one transform instead of
        // leaving this one null.
        EXPECT_EQ(decoder.flakesTransform, decoder.colorTableTransform);
        EXPECT_EQ(decoder.getFlakeUvScale()[0], 1.0f);
        EXPECT_EQ(decoder.getFlakeUvScale()[1], 1.0f);
        EXPECT_EQ(decoder.hasClearcoat(), coat);
        const cpa2::CarPaintData& data = decoder.getData();
        // Without a coat: index 1 and the surface normal.
        const auto model = coat ? data.coating.createTransmissionModel() : nullptr;
        const float ior = coat ? data.coating.getUniformIOR() : 1.0f;
        const float up[3] = {0.0f, 0.0f, 1.0f};
        const Vec3 light = direction(40, 10), view = direction(25, 200);
        float want[3], got[3];
        // No transform is applied to the expected value, unlike in the XYZ test, because the sRGB
        // target leaves the table's colours as they are.
        cpa2::evalBrdf(want, 1.0f, data, model, ior, up, data.colorTable, view, light);
        const float uv[2] = {0.3f, 0.4f};
        // Alpha is optional: a null pointer is accepted and the colour is still written.
        decoder.eval(got, nullptr, light.data(), view.data(), uv, nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(got[c], want[c]);

        // The starting values cannot be results, so the zeros expected without a coat have to be
        // written by the call and cannot be leftovers.
        float reflectance[3] = {-1, -1, -1}, mirrored[4] = {9, 9, 9, 9};
        decoder.evalClearcoatReflection(reflectance, view.data(), mirrored, uv, nullptr);
        if (coat) {
            // The coat has index 1.5 and an untilted normal, so the mirrored direction is the view
            // with x and y negated and z kept.
            EXPECT_FLOAT_EQ(reflectance[0], clearcoatReflectance(1.5f, view[2]));
            EXPECT_NEAR(mirrored[0], -view[0], 1e-6f);
            EXPECT_NEAR(mirrored[1], -view[1], 1e-6f);
            EXPECT_NEAR(mirrored[2], view[2], 1e-6f);
        } else {
            EXPECT_EQ(reflectance[0], 0.0f);
            EXPECT_EQ(std::vector<float>(mirrored, mirrored + 3), std::vector<float>(3, 0.0f));
        }
    }
}

TEST_F(Cpa2CPUTest, ClearCoatAtNormalViewAndGrazing) {
    axf::AxFRepresentationNode* node = write(0, false);
    Cpa2CPU decoder;
    ASSERT_TRUE(decoder.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
    // The grazing view has a cosine of 0.0045, where the Fresnel equations for index 1.5 give
    // about 0.974. The exact 1 expected below therefore shows that such views are treated as full
    // reflection.
    const float normal[3] = {0.0f, 0.0f, 1.0f}, grazing[3] = {0.99999f, 0.0f, 0.0045f};
    float r[3], mirrored[4];
    // Without a normal map the texture coordinates are not needed, so null is accepted for them.
    decoder.evalClearcoatReflection(r, normal, mirrored, nullptr, nullptr);
    EXPECT_NEAR(r[0], 0.04f, 1e-6f);  // ((1.5 - 1) / (1.5 + 1))^2
    decoder.evalClearcoatReflection(r, grazing, mirrored, nullptr, nullptr);
    EXPECT_EQ(r[2], 1.0f);
}

TEST_F(Cpa2CPUTest, HorizonAndRefusedModel) {
    axf::AxFRepresentationNode* node = write(0, true);
    OpenCpa2CPU decoder;
    ASSERT_TRUE(decoder.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
    // At 89.95 degrees the cosine is about 0.0009, still above 0 but close enough to the horizon
    // to count as black. The light is the low one in the first call and the view in the second,
    // since either alone must be enough.
    const Vec3 up = direction(0, 0), low = direction(89.95f, 0);
    // The colour starts at 1, so the black has to be written and not merely left alone. Alpha
    // becomes 1 even there.
    float color[3] = {1, 1, 1}, alpha = 0;
    decoder.eval(color, &alpha, low.data(), up.data(), nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(color, color + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(alpha, 1.0f);
    decoder.eval(color, &alpha, up.data(), low.data(), nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(color, color + 3), std::vector<float>(3, 0.0f));

    decoder.record().model = 2;
    // Both directions stand 30 degrees from the normal, so the black result at the horizon cannot
    // take the place of the exception expected below.
    const Vec3 light = direction(30, 0), view = direction(30, 180);
    try {
        decoder.eval(color, nullptr, light.data(), view.data(), nullptr, nullptr);
        ADD_FAILURE() << "model 2 evaluated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid model");
    }
}

TEST_F(Cpa2CPUTest, CoatNormalMapTiltsTheCoat) {
    // The steps of write() are spelled out here because the coat must be replaced after the record
    // is filled and before it is written.
    fresh();
    cpa2::test::fillRecord(written, 0, 3, true);
    test::setNormalMapCoat(written);
    axf::AxFRepresentationNode* node = written.writeToAxF(material, "", nullptr);
    Cpa2CPU decoder;
    ASSERT_TRUE(decoder.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
    // Grown to the 4 x 2 map from the 2 x 3 patches.
    EXPECT_EQ(decoder.getWidth(), 4u);
    // The larger extent is taken for each axis separately: max(2, 4) = 4 for the width and max(3,
    // 2) = 3 for the height, a size that neither image has.
    EXPECT_EQ(decoder.getHeight(), 3u);
    const cpa2::CarPaintData& data = decoder.getData();
    ASSERT_TRUE(data.coating.hasNormalMap());
    const auto model = data.coating.createTransmissionModel();
    const float ior = data.coating.getUniformIOR();
    const Vec3 light = direction(40, 10), view = direction(25, 200);
    for (const auto& uv : {std::array<float, 2>{0.1f, 0.2f}, std::array<float, 2>{0.8f, 0.7f}}) {
        float normal[3];
        // The normal is sampled at the unscaled coordinates, whereas the flakes further down use
        // the scaled ones. Swapping the two would go unnoticed only where the flake scale is 1.
        data.coating.sampleNormal(normal, uv[0], uv[1]);
        // A tilt is needed for the test to mean anything: with an upright normal, a decoder that
        // ignored the map would pass.
        ASSERT_NE(normal[0], 0.0f);
        float brdf[3], flakes[3], got[3];
        cpa2::evalBrdf(brdf, 1.0f, data, model, ior, normal, data.colorTable, view, light);
        float u = uv[0] * decoder.getFlakeUvScale()[0], v = uv[1] * decoder.getFlakeUvScale()[1];
        const axf::ImageOrigin origin = test::origin(test::kTopLeft);
        cpa2::CarpaintBTF::eval(data.flakes, flakes, light, view, u, v, &origin, model, ior, normal);
        decoder.eval(got, nullptr, light.data(), view.data(), uv.data(), nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(got[c], brdf[c] + flakes[c]) << c;

        float r[3], mirrored[4];
        decoder.evalClearcoatReflection(r, view.data(), mirrored, uv.data(), nullptr);
        const float cosine = view[0] * normal[0] + view[1] * normal[1] + view[2] * normal[2];
        EXPECT_FLOAT_EQ(r[0], clearcoatReflectance(ior, cosine));
        // The view mirrored about the tilted normal, 2 (n . v) n - v. With n = (0, 0, 1) it
        // reduces to the (-x, -y, z) of the untilted coat.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mirrored[i], 2.0f * cosine * normal[i] - view[i], 1e-6f);
    }
}

// Sizes of the source in millimetres that are not positive scale by 1, not by infinity.
TEST(Cpa2UvScale, ComponentsOfUnmeasuredSourcesAreOne) {
    struct Row {
        float width, height, sourceWidth, sourceHeight, u, v;
    };
    // Each axis is worked out alone: 10 / 2 = 5 and 20 / 4 = 5, and a bad size on one axis leaves
    // the other at 5. The NaN row matters because NaN fails every ordered comparison, so a test
    // for sizes at or below 0 would let it through.
    const Row rows[] = {
        {10.0f, 20.0f, 2.0f, 4.0f, 5.0f, 5.0f},
        {10.0f, 20.0f, 0.0f, 4.0f, 1.0f, 5.0f},
        {10.0f, 20.0f, 2.0f, -1.0f, 5.0f, 1.0f},
        {10.0f, 20.0f, std::nanf(""), 0.0f, 1.0f, 1.0f},
    };
    for (const Row& row : rows) {
        float out[2];
        uvScaleTo(row.width, row.height, row.sourceWidth, row.sourceHeight, out);
        EXPECT_EQ(out[0], row.u) << row.sourceWidth;
        EXPECT_EQ(out[1], row.v) << row.sourceHeight;
    }
}

// The readers keep nothing of what they read: after both have read a paint the first decoder
// load takes it. A load that fails says which representation, the AxF version its tree needs
// and what could not be read.
TEST_F(Cpa2CPUTest, LoadAfterTheReadersAndTheFailureLine) {
    axf::AxFRepresentationNode* node = write(0, true);
    cpa2::CarPaintData byNode, byItem;
    // Both readers run before any decoder does, so if either took something away from the tree or
    // marked it as used, the load below would fail.
    byNode.readFromAxF(node, ColorSpec::sRgbE(), 0, nullptr, nullptr);
    byItem.readFromItem(itemOf(node), ColorSpec::sRgbE(), 0, nullptr, nullptr);
    Cpa2CPU first;
    utils::test::LogCapture capture(L"decode");
    EXPECT_TRUE(first.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr)) << capture.dump();

    // The clear coat is the top node and the flakes are an operand of the sum beneath it. The
    // table is removed from the tree itself, and the item wraps the same node, so both ways of
    // loading meet the same defect.
    axf::findOperandOfClass<axf::AxFFlakesBtfNode>(
        cpa2::getInputSummation(dynamic_cast<axf::AxFClearCoatFilterNode*>(node), false))
        ->removeDataset("PatchesLookupTable");
    const std::wstring reason = L"Missing or malformed flakes lookup table \"PatchesLookupTable\" (int32, rank 2)";
    Cpa2CPU fromNode, fromItem;
    EXPECT_FALSE(fromNode.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
    EXPECT_FALSE(fromItem.loadFromItem(itemOf(node), ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
    const std::wstring representation = ov::from_utf8(cpa2::test::kMaterialPath) + L"/0";
    // The line for a node names the representation by its path and index; the line for an item
    // carries no path. The reason at the end is the same text in both, so it can be searched for
    // whichever way the paint was loaded.
    EXPECT_TRUE(capture.has(L"error", L"Cannot load DodAzuze2 representation " + representation +
                                          L" (AxF version 1.2.0): " + reason))
        << capture.dump();
    EXPECT_TRUE(capture.has(L"error", L"Cannot load DodAzuze2 representation item (AxF version 1.2.0): " + reason))
        << capture.dump();
}

}  // namespace
}  // namespace KORVELT::decode

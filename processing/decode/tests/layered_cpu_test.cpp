// The layered CPU decoder over AxF files: stripes of u, averaged sizes, dropped texel
// parameters and the refusals, self-reference included.
#include "processing/decode/layered_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using brdf::svbrdf;

// A Ward record whose diffuse colour is a w x 1 texture of the value over the size in mm.
svbrdf stripeRecord(float value, std::uint64_t w, double mm) {
    svbrdf s = brdf::test::record(nullptr);
    // The height in mm is half the width, so 10 mm gives a 10 x 5 mm texture and 0 mm gives 0 x 0.
    // The size test relies on both.
    const double size[2] = {mm, mm / 2};
    auto r = boost::make_shared<axf::resource::Resource>(1, axf::ResourceType(std::wstring(L"Color")), size,
                                                         axf::ImageOrigin());
    auto levels = boost::make_shared<axf::resource::Levels>(1, axf::resource::Texture(w, 1, 1, 3));
    // One value fills all texels and channels, so a colour seen in a test identifies the record it
    // came from, but not the texel.
    std::fill_n(levels->front().data(), levels->front().getValueCount(), value);
    r->addPiece(levels, {}, {});
    r->setColorSpec(ColorSpec::sRgbE());
    s.parameterResources[axf::DiffuseColor] = r;
    // The specular colour is the same constant in these records, which leaves the diffuse value to
    // tell two operands apart.
    s.parameterResources[axf::SpecularColor] = brdf::test::constant({0.1f, 0.1f, 0.1f});
    return s;
}

class LayeredCpuTest : public ::testing::Test {
protected:
    // The comma expression makes the globalLogger() call run before the capture is constructed;
    // its result is dropped and L"decode" alone is passed on.
    LayeredCpuTest() : capture(((void)utils::globalLogger(), L"decode")) {}

    // Representations 0 and 1 are the records; then `build` adds nodes to the collection.
    template <class Build>
    void write(std::vector<svbrdf> records, Build build) {
        {
            // The inner block ends the writing file's life before the same path is opened again
            // below. The ASSERT_ macros return from write() alone and need it to return void.
            axf::AxFFile out(ov::from_utf8(path), false, false, false);
            ASSERT_TRUE(out.isOpen());
            auto* m = out.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            for (svbrdf& s : records) {
                // The records are written in order and take the names "0", "1" and so on, which
                // the link targets and the tests use.
                std::int32_t index = -1;
                ASSERT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0));
            }
            build(m->getRepresentationsNode(false));
        }
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
        ASSERT_TRUE(file->isOpen());
        // A raw pointer obtained through `file`, usable as long as that file stays open.
        reps = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationsNode(false);
        ASSERT_NE(reps, nullptr);
    }

    // Needs a finished write(), which sets `reps`.
    axf::AxFRepresentationNode* node(const char* name) { return reps->getChild<axf::AxFRepresentationNode>(name); }

    // Declared first because `path` is built from it. Members are destroyed in reverse order, so
    // the file is closed before the folder object goes.
    ov::test::TempFolder folder;
    std::string path = (folder / "layered.axf").string();
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFRepresentationEnumerationNode* reps = nullptr;
    utils::test::LogCapture capture;
};

// The operands list of a representation node, created.
axf::AxFRepresentationEnumerationNode* operandsOf(axf::AxFRepresentationNode* node) {
    // The child is created by its type name and comes back as a general node, hence the cast; a
    // node of another type would give null.
    return dynamic_cast<axf::AxFRepresentationEnumerationNode*>(
        node->createChild("com.orvane.Operands", axf::AxFRepresentationEnumerationNode::getTypeName(), true));
}

// A layered node `name` whose operands look up the given representations.
void addLayered(axf::AxFRepresentationEnumerationNode* reps, const char* name, const std::vector<std::string>& targets) {
    // Links are written as plain paths and the target is not looked up here. A target may
    // therefore be the node itself, one that is added later, or one that does not exist; the
    // refusal cases depend on this.
    auto* layered = reps->createChild<axf::AxFLayeredNode>(name, false);
    ASSERT_NE(layered, nullptr);
    // Returning before operandsOf() leaves a layered node with no operands list at all, which is
    // the "empty" refusal case.
    if (targets.empty()) return;
    auto* operands = operandsOf(layered);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Operands are named by their position, so the order of `targets` is the order of the
        // stripes.
        auto* lookup = operands->createChild<axf::AxFRepresentationLookupNode>(axf::indexToName(i), false);
        ASSERT_NE(lookup, nullptr);
        lookup->writeLink("LookupDestination", reps->getPath() + "/" + targets[i]);
    }
}

TEST_F(LayeredCpuTest, StripesOfUChooseTheOperand) {
    write({stripeRecord(0.2f, 4, 10.0), stripeRecord(0.5f, 4, 10.0), stripeRecord(0.8f, 4, 10.0)},
          [](axf::AxFRepresentationEnumerationNode* reps) {
              addLayered(reps, "two", {"0", "1"});
              addLayered(reps, "three", {"0", "1", "2"});
          });
    struct Row {
        const char* layered;
        float u;
        std::size_t operand;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For u from 0 up, the expected operand is the whole part of frac(u) times the operand count:
    // 0.75 * 2 = 1.5 gives 1, and 0.7 * 3 = 2.1 gives 2 for u = 1.7. A negative u is not wrapped:
    // -0.25 expects 0, where wrapping to 0.75 would give 1. As a float 3e38 has no fraction, so it
    // lands in stripe 0, and NaN is expected there too.
    const Row rows[] = {
        {"two", 0.25f, 0}, {"two", 0.5f, 1},  {"two", 0.75f, 1},   {"two", 1.0f, 0},
        {"two", -0.25f, 0}, {"three", 1.7f, 2}, {"three", nan, 0}, {"three", 3e38f, 0},
    };
    std::unique_ptr<CPUDecoderInterface> two = createCPUDecoder(node("two"), ColorSpec::sRgbE(),
                                                                test::origin(test::kTopLeft), nullptr);
    std::unique_ptr<CPUDecoderInterface> three = createCPUDecoder(node("three"), ColorSpec::sRgbE(),
                                                                  test::origin(test::kTopLeft), nullptr);
    ASSERT_NE(two, nullptr) << capture.dump();
    ASSERT_NE(three, nullptr) << capture.dump();
    // The tests need getOperand(), which is reached here through LayeredCPU. The reference cast
    // throws if the registry chose a different decoder.
    const auto& layered2 = dynamic_cast<const LayeredCPU&>(*two);
    const auto& layered3 = dynamic_cast<const LayeredCPU&>(*three);
    ASSERT_EQ(layered3.getOperandCount(), 3u);
    // Both directions have unit length: 0.36 + 0.64 = 1 for the light.
    const float light[3] = {0.0f, 0.6f, 0.8f}, view[3] = {0.0f, 0.0f, 1.0f};
    // A block of NaN: texel parameters must never reach an operand.
    std::vector<float> garbage(4096, nan);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.layered << " u=" << row.u);
        const LayeredCPU& layered = std::string(row.layered) == "two" ? layered2 : layered3;
        const float uv[2] = {row.u, 0.3f};
        // Alpha starts at -1 so that the later check for 1 proves eval() wrote it.
        float got[3], expected[3], alpha = -1.0f;
        layered.eval(got, &alpha, light, view, uv, garbage.data());
        // Replaces u by 0 for the NaN row; 3e38 is finite and passes through unchanged.
        const float safeUv[2] = {std::isfinite(row.u) ? row.u : 0.0f, 0.3f};
        layered.getOperand(row.operand)->eval(expected, nullptr, light, view, std::isfinite(row.u) ? uv : safeUv,
                                              nullptr);
        // The NaN row skips the colour comparison, but its alpha and its transmission are still
        // checked.
        if (std::isfinite(row.u)) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], expected[c]);
        }
        EXPECT_EQ(alpha, 1.0f);
        // The operands differ, so the comparison tells them apart.
        float other[3];
        // The next operand, wrapping round at the end: for "three" and operand 2 this is (2 + 1) %
        // 3 = 0.
        layered.getOperand((row.operand + 1) % layered.getOperandCount())
            ->eval(other, nullptr, light, view, safeUv, nullptr);
        if (std::isfinite(row.u)) {
            EXPECT_NE(got[0], other[0]);
        }
        float transmitted[3], expectedTransmission[3];
        // Transmission is asked at safeUv, so the NaN row is tested at u = 0 here, which belongs
        // to the operand 0 that the row expects.
        layered.evalTransmission(transmitted, view, safeUv, garbage.data());
        layered.getOperand(row.operand)->evalTransmission(expectedTransmission, view, safeUv, nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(transmitted[c], expectedTransmission[c]);
    }
}

TEST_F(LayeredCpuTest, SizesAreAveragesOverAllOperands) {
    // The operands are 100 x 1 px at 10 x 5 mm and 60 x 1 px with no physical size. The sums are
    // divided by two either way.
    write({stripeRecord(0.2f, 100, 10.0), stripeRecord(0.5f, 60, 0.0)},
          [](axf::AxFRepresentationEnumerationNode* reps) { addLayered(reps, "2", {"0", "1"}); });
    LayeredCPU decoder;
    ASSERT_TRUE(decoder.loadFromNode(node("2"), ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr))
        << capture.dump();
    ASSERT_EQ(decoder.getOperand(0)->getWidth(), 100u);
    ASSERT_EQ(decoder.getOperand(1)->getWidthMM(), 0.0f);
    // (100 + 0) / 2 = 50; counting the 60 px as well would give 80.
    EXPECT_EQ(decoder.getWidth(), 50u) << "60 px at 0 mm add nothing but count";
    EXPECT_FLOAT_EQ(decoder.getWidthMM(), 5.0f);
    EXPECT_EQ(decoder.getHeight(), 0u) << "(1 + nothing) / 2";
    // The heights in mm are half the widths, so (5 + 0) / 2 = 2.5. Unlike the pixel height, this
    // is not cut to a whole number.
    EXPECT_FLOAT_EQ(decoder.getHeightMM(), 2.5f);
    EXPECT_TRUE(capture.has(L"info", L"Loading data for AxF representation 2: Layered")) << capture.dump();
}

TEST_F(LayeredCpuTest, Refusals) {
    write({stripeRecord(0.2f, 4, 10.0)}, [](axf::AxFRepresentationEnumerationNode* reps) {
        addLayered(reps, "self", {"0", "self"});
        // A circle of two: "a" leads to "b", whose second operand leads back to "a". The first
        // operand of "b" is valid, so the load gets past it before it meets the circle.
        addLayered(reps, "a", {"b"});
        addLayered(reps, "b", {"0", "a"});
        addLayered(reps, "empty", {});
        addLayered(reps, "dangling", {"0", "missing"});
        // The operand "0" is a bare SVBRDF node in place of a lookup, with no record written into
        // it.
        auto* other = operandsOf(reps->createChild<axf::AxFLayeredNode>("plain", false));
        other->createChild<axf::AxFSvbrdfNode>("0", false);
        // An SVBRDF node that merely carries the class name Layered, to show that the name does
        // not replace the type key.
        reps->createChild<axf::AxFSvbrdfNode>("classed", false)->writeWStringDataset("RepresentationClass", L"Layered");
    });
    struct Row {
        const char* node;
        std::wstring line;
    };
    const std::wstring prefix = L"Corrupt AxF structure: decoder for referenced representation ";
    const std::wstring repsPath = ov::from_utf8(reps->getPath());
    // For operands reached through a lookup the message gives the full path of the target; for the
    // direct operand of "plain" it gives just the name "0". In the circle, the line looked for
    // names "a", the node met for the second time.
    const Row rows[] = {
        {"self", prefix + repsPath + L"/self could not be created"},
        {"a", prefix + repsPath + L"/a could not be created"},
        {"empty", L"Corrupt AxF structure: no operands in empty"},
        {"dangling", prefix + repsPath + L"/missing could not be created"},
        {"plain", prefix + L"0 could not be created"},
        {"classed", L"Corrupt AxF structure: expected TypeKey com.orvane.Layered not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.node);
        ASSERT_NE(node(row.node), nullptr);
        LayeredCPU decoder;
        // Support does not depend on the operands: the broken layered nodes are accepted here and
        // refused when loaded. "classed" is turned down at both steps.
        EXPECT_EQ(decoder.supportsRepresentation(node(row.node)), std::string(row.node) != "classed");
        EXPECT_FALSE(decoder.loadFromNode(node(row.node), ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr));
        // A failed load keeps no partial result, even where operand 0 was valid, as in "self" and
        // "dangling".
        EXPECT_EQ(decoder.getOperandCount(), 0u);
        // The capture is not emptied between rows, so each row looks for a line of its own.
        EXPECT_TRUE(capture.has(L"error", row.line)) << capture.dump();
        EXPECT_EQ(createCPUDecoder(node(row.node), ColorSpec::sRgbE(), test::origin(test::kTopLeft), nullptr),
                  nullptr);
    }
}

}  // namespace
}  // namespace KORVELT::decode

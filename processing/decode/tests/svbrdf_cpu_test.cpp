// The SVBRDF-family decoders on AxF files written by the SVBRDF record's writer: evaluation
// against the record itself, the class rules, the transmissive layered support test, default
// textures, origin refusal and evaluation from several threads.
#include "processing/decode/svbrdf_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/tests/svbrdf_file_test.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/texture.h"

namespace KORVELT::decode {
namespace {

using brdf::svbrdf;
using brdf::test::constant;
using brdf::test::describe;
using brdf::test::key;
using brdf::test::makeSpec;
using brdf::test::record;
using brdf::test::texture;
using axf::resource::ColorSpec;

using test::kBottomLeft;
using test::kTopLeft;
using test::kUnset;
using test::origin;

// A GGX record of 4 x 2 texels over 10 x 5 mm.
svbrdf ggxRecord() { return record(L"Schlick1994"); }

// The GGX record under a rough clear coat, stored as a transmissive layered representation.
svbrdf roughCoatedRecord() {
    svbrdf s = ggxRecord();
    // The coat is added to the finished GGX record, so the base layer keeps the parameters it has
    // in the uncoated tests.
    s.setCoating(makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel"), true);
    auto& slots = s.coatingParameterResources;
    // Both normal slots share one flat normal and both IOR slots share 1.5, so reflection and
    // transmission describe the same coat surface.
    slots[axf::TransmissionNormal] = slots[axf::SpecularNormal] = constant({0.0f, 0.0f, 1.0f}, L"Normal");
    slots[axf::TransmissionIOR] = slots[axf::SpecularIOR] = constant({1.5f}, L"IOR");
    slots[axf::SpecularLobes] = constant({0.2f}, L"Lobe");
    slots[axf::TransmissionColor] = constant({0.9f, 0.8f, 0.7f});
    slots[axf::InternalReflectionAmount] = constant({0.3f}, L"SpecularAmount");
    return s;
}

// Each test calls write() first and only then asks for representation(i), which refers to the file
// just written.
class SvbrdfCpuTest : public test::SvbrdfFileTest {};

// Decoder and record agree on a grid of positions and direction pairs, with and without a
// fetched block.
void expectSameAsRecord(const CPUDecoderInterface& decoder, const svbrdf& reference) {
    // The directions have unit length, for example 0.09 + 0.04 + 0.87 = 1 for the second light.
    // Each set starts with the normal itself.
    const float lights[][3] = {{0.0f, 0.0f, 1.0f}, {0.3f, -0.2f, 0.9327379f}, {-0.6f, 0.1f, 0.7937254f}};
    const float views[][3] = {{0.0f, 0.0f, 1.0f}, {-0.4f, 0.3f, 0.8660254f}};
    std::vector<unsigned char> block(decoder.getTexelParameterSize());
    // With an empty block, data() may be null and the fetched evaluation would merely repeat the
    // unfetched one. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GT(block.size(), 0u);
    for (int gu = 0; gu < 5; ++gu) {
        for (int gv = -2; gv < 3; ++gv) {
            // u runs from 0 to 0.92 and v from -0.62 to 0.62, so positions below zero are covered
            // too.
            const float uv[2] = {0.23f * static_cast<float>(gu), 0.31f * static_cast<float>(gv)};
            // The decoder takes fractions of the material's extent, the record takes millimetres.
            // On the 10 x 5 mm sample, uv (0.92, -0.62) becomes (9.2, -3.1) mm.
            const double mm[2] = {decoder.getWidthMM() * uv[0], decoder.getHeightMM() * uv[1]};
            decoder.fetchTexelParameters(uv, block.data());
            for (const auto& l : lights) {
                for (const auto& v : views) {
                    // The two alphas start at different values, so the comparison below fails if
                    // neither side writes its alpha.
                    float got[3], fetched[3], expected[3], alpha = -1.0f, expectedAlpha = -2.0f;
                    decoder.eval(got, &alpha, l, v, uv, nullptr);
                    decoder.eval(fetched, nullptr, l, v, uv, block.data());
                    // The record is given the decoder's own texture origin, so both address the
                    // same texels. The last argument follows the record's features, which lets
                    // this helper serve plain and coated records alike.
                    reference.evaluate(expected, 3, mm, decoder.getTextureOrigin(), true, true, nullptr,
                                       &expectedAlpha, l, v, reference.hasLayeredFeatures());
                    for (int c = 0; c < 3; ++c) {
                        // Direct evaluation must match bit for bit. Evaluation from a fetched
                        // block may differ by 1e-6, taken as an absolute bound up to a value of 1
                        // and as a relative one above it.
                        ASSERT_EQ(got[c], expected[c]) << gu << "," << gv << " channel " << c;
                        ASSERT_NEAR(fetched[c], expected[c], 1e-6f * std::max(1.0f, expected[c]));
                    }
                    ASSERT_EQ(alpha, expectedAlpha);
                }
            }
        }
    }
}

TEST_F(SvbrdfCpuTest, EvalEqualsTheRecordAtPositionsInMillimetres) {
    write({ggxRecord()});
    auto decoder = createCPUDecoder(representation(0), ColorSpec::sRgbE(), origin(kBottomLeft), nullptr);
    ASSERT_NE(decoder, nullptr) << capture.dump();
    EXPECT_NE(dynamic_cast<SvbrdfCPU*>(decoder.get()), nullptr);
    // This second cast rules out the energy-preserving class, which the first cast would accept as
    // well if it derives from SvbrdfCPU.
    EXPECT_EQ(dynamic_cast<EPSvbrdfCPU*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->getWidth(), 4u);
    EXPECT_EQ(decoder->getHeight(), 2u);
    EXPECT_FLOAT_EQ(decoder->getWidthMM(), 10.0f);
    EXPECT_FLOAT_EQ(decoder->getHeightMM(), 5.0f);
    EXPECT_FALSE(decoder->hasAlpha() || decoder->hasTransmission() || decoder->hasClearcoat());
    int a, b, c, d, n;
    decoder->getBrdfTableResolution(a, b, c, d, n);
    EXPECT_EQ(std::vector<int>({a, b, c, d, n}), std::vector<int>({16, 16, 128, 16, 1}));
    EXPECT_TRUE(capture.has(L"info", L"Loading data for AxF representation 0: SVBRDF (" +
                                         representation(0)->getDescription() + L")"))
        << capture.dump();

    svbrdf reference;
    // The reference is read from the same node with the same colour space but without a decoder,
    // so anything the writer changes affects both sides equally and only the decoder's evaluation
    // is tested.
    brdf::loadSvbrdfFromMaterial(reference, representation(0), ColorSpec::sRgbE(), nullptr);
    expectSameAsRecord(*decoder, reference);

    // A null direction is the zero vector.
    const float uv[2] = {0.3f, 0.4f}, zero[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    float withNull[3], withZero[3];
    decoder->eval(withNull, nullptr, nullptr, up, uv, nullptr);
    decoder->eval(withZero, nullptr, zero, up, uv, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(withNull[k], withZero[k]);
}

TEST_F(SvbrdfCpuTest, EnergyPreservingNodesLoadIntoBothClasses) {
    write({test::energyPreservingRecord()});
    axf::AxFRepresentationNode* node = representation(0);
    // The class name stored in the file is checked first, because the choice of decoder below
    // depends on it.
    ASSERT_EQ(node->getRepresentationClass(true).wstring(), L"EnergyPreservingSVBRDF");
    auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), origin(0), nullptr);
    ASSERT_NE(decoder, nullptr) << capture.dump();
    EXPECT_NE(dynamic_cast<EPSvbrdfCPU*>(decoder.get()), nullptr);
    SvbrdfCPU plain;
    // Loading directly skips the factory's choice: the plain class accepts the energy-preserving
    // node too and must give the very same colours.
    ASSERT_TRUE(plain.loadFromNode(node, ColorSpec::sRgbE(), origin(0), nullptr));
    const float uv[2] = {0.4f, 0.6f}, l[3] = {0.3f, 0.0f, 0.9539392f}, v[3] = {0.0f, 0.2f, 0.9797959f};
    float x[3], y[3];
    decoder->eval(x, nullptr, l, v, uv, nullptr);
    plain.eval(y, nullptr, l, v, uv, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], y[k]);

    // From items: the item's own class chooses.
    auto item = std::make_shared<axf::resource::AxFRepresentationItem>(node, nullptr);
    auto fromItem = createCPUDecoderFromItem(item, ColorSpec::sRgbE(), origin(0), nullptr);
    ASSERT_NE(fromItem, nullptr) << capture.dump();
    EXPECT_NE(dynamic_cast<EPSvbrdfCPU*>(fromItem.get()), nullptr);
    // y is reused here, so the decoder made from the item is compared with x, the result of the
    // decoder made from the node.
    fromItem->eval(y, nullptr, l, v, uv, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], y[k]);
}

TEST_F(SvbrdfCpuTest, RefusalsAreLoggedAndFalse) {
    write({ggxRecord()});
    // The attempt on the read-only file must give null, which is why the file is closed and opened
    // for writing to add the node.
    auto* carpaint = material->getRepresentationsNode(false)->createChild<axf::AxFCarpaintNode>("9", false);
    ASSERT_EQ(carpaint, nullptr) << "the file is read-only";
    file.reset();
    {
        axf::AxFFile out(ov::from_utf8(path), false, false, false);
        auto* m = out.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        ASSERT_NE(m->getRepresentationsNode(false)->createChild<axf::AxFCarpaintNode>("9", false), nullptr);
    }
    // The earlier material pointer belonged to the file that was closed, so both file and material
    // are set again before any node is looked up.
    file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
    material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    auto* node = material->getRepresentationsNode(false)->getChild<axf::AxFRepresentationNode>("9");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getRepresentationClass(true).wstring(), L"CarPaint");

    SvbrdfCPU decoder;
    EXPECT_FALSE(decoder.supportsRepresentation(node));
    EXPECT_FALSE(decoder.loadFromNode(node, ColorSpec::sRgbE(), origin(0), nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Unsupported representation class!")) << capture.dump();

    // The origin of index 2 (unset) makes adoptModel refuse.
    EXPECT_EQ(createCPUDecoder(representation(0), ColorSpec::sRgbE(), origin(2), nullptr), nullptr);
    // The count is exactly one, so the refusal must be logged once and not repeated by a caller
    // further up.
    EXPECT_EQ(capture.count(L"Invalid value for texture origin argument"), 1) << capture.dump();
    auto filled = boost::make_shared<svbrdf>();
    brdf::loadSvbrdfFromMaterial(*filled, representation(0), ColorSpec::sRgbE(), nullptr);
    // The default-constructed origin is refused and must leave the decoder without a model. The
    // same record is accepted two lines later with a valid origin, which shows that the origin
    // caused the refusal.
    EXPECT_FALSE(decoder.adoptModel(filled, axf::ImageOrigin()));
    EXPECT_EQ(decoder.getModel(), nullptr) << "nothing kept";
    EXPECT_TRUE(decoder.adoptModel(filled, origin(0)));

    // An item of another class, and an SVBRDF item refused by the transmissive layered decoder.
    auto item = std::make_shared<axf::resource::AxFRepresentationItem>(representation(0), nullptr);
    TransmissiveLayeredCPU layered;
    // The item is a readable SVBRDF, so the refusal comes from its class. The expected message is
    // put together from the item's own version.
    EXPECT_FALSE(layered.loadFromItem(item, ColorSpec::sRgbE(), origin(0), nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Unsupported representation (class SVBRDF, version " +
                                          item->version.toString(1) + L")!"))
        << capture.dump();
    EXPECT_FALSE(layered.loadFromNode(representation(0), ColorSpec::sRgbE(), origin(0), nullptr));

    // An exception while reading is logged with its text.
    auto empty = std::make_shared<axf::resource::AxFRepresentationItem>(axf::AxFRepresentationKind::LayeringOperator,
                                                                        axf::AxFVersion(1, 9, 0));
    // The item is built from a kind and a version alone, with no node behind it. Assigning the
    // class makes isSupported() true, so loading gets past the class check and fails only while
    // reading.
    empty->representationClass.assign(axf::ERepresentationClassBase::TransmissiveLayered);
    ASSERT_TRUE(empty->isSupported());
    const std::size_t before = capture.lines().size();
    EXPECT_FALSE(layered.loadFromItem(empty, ColorSpec::sRgbE(), origin(0), nullptr));
    // At least two new lines are required, and the last must be the error. For example, with 10
    // lines before, 12 or more are needed now.
    ASSERT_GT(capture.lines().size(), before + 1);
    EXPECT_EQ(capture.lines().back().severity, L"error") << capture.dump();
    EXPECT_EQ(layered.getModel(), nullptr);
}

TEST_F(SvbrdfCpuTest, TransmissiveLayeredLoadsAndNeedsAnSvbrdfLastOperand) {
    write({roughCoatedRecord()});
    axf::AxFRepresentationNode* node = representation(0);
    ASSERT_EQ(node->getRepresentationClass(true).wstring(), L"TransmissiveLayered");
    // The probe never loads anything: supportsRepresentation works on an empty decoder and is used
    // again below on the nodes with unsuitable operands.
    TransmissiveLayeredCPU probe;
    EXPECT_TRUE(probe.supportsRepresentation(node));
    EXPECT_FALSE(SvbrdfCPU().supportsRepresentation(node));

    auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), origin(kBottomLeft), nullptr);
    ASSERT_NE(decoder, nullptr) << capture.dump();
    EXPECT_NE(dynamic_cast<TransmissiveLayeredCPU*>(decoder.get()), nullptr);
    EXPECT_TRUE(decoder->hasClearcoat());
    brdf::LayeredRepresentation layered;
    // The reference takes the layered route: the layers are read from the material first and then
    // turned into one record, which must evaluate like the decoder built from the node.
    layered.readFromMaterial(material, nullptr);
    svbrdf reference;
    brdf::loadLayeredSvbrdf(reference, layered, ColorSpec::sRgbE(), false, nullptr);
    expectSameAsRecord(*decoder, reference);

    // Layering operators without operands, or with another class last, are refused.
    file.reset();
    {
        axf::AxFFile out(ov::from_utf8(path), false, false, false);
        auto* reps = out.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationsNode(false);
        // This node has the right class name but no operands, so the name alone must not be
        // enough.
        auto* bare = reps->createChild<axf::AxFLayeringOperatorNode>("1", false);
        bare->writeWStringDataset("RepresentationClass", L"TransmissiveLayered");
        // Here the layering operator sits inside a summation, as its operand 0. Its own operands
        // are an SVBRDF followed by a volumetric node, so a test that looked only at the first
        // would wrongly accept it.
        auto* other = reps->createChild<axf::AxFSummationOperatorNode>("2", false);
        other->writeWStringDataset("RepresentationClass", L"TransmissiveLayered");
        auto* layering = other->getOperands(true)->createChild<axf::AxFLayeringOperatorNode>("0", false);
        auto* operands = layering->getOperands(true);
        operands->createChild<axf::AxFSvbrdfNode>("0", false)->writeWStringDataset("RepresentationClass", L"SVBRDF");
        operands->createChild<axf::AxFVolumetricRepresentationNode>("1", false)
            ->writeWStringDataset("RepresentationClass", L"Volumetric");
    }
    // The nodes were added through a separate writable file, so the fixture's file is opened again
    // to see them. Pointers taken before it was closed, such as node, must not be used from here
    // on.
    file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
    auto* reps = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationsNode(false);
    EXPECT_FALSE(probe.supportsRepresentation(reps->getChild<axf::AxFRepresentationNode>("1"))) << "no operands";
    EXPECT_FALSE(probe.supportsRepresentation(reps->getChild<axf::AxFRepresentationNode>("2")))
        << "a volumetric last operand";
}

TEST_F(SvbrdfCpuTest, ParameterTexturesOrTheirDefaults) {
    write({ggxRecord()});
    SvbrdfCPU decoder;
    ASSERT_TRUE(decoder.loadFromNode(representation(0), ColorSpec::sRgbE(), origin(0), nullptr));
    struct Row {
        const char* what;
        std::int32_t type;
        std::uint64_t width, channels;
        // An empty list means that only the width and channel count are checked, as for the
        // diffuse colour, whose texels come from the record.
        std::vector<float> first;
    };
    const Row rows[] = {
        {"normal: (0, 0, 1)", axf::DiffuseNormal, 1, 3, {0.0f, 0.0f, 1.0f}},
        {"anisotropic rotation", axf::AnisoRotation, 1, 1, {0.0f}},
        {"transmission colour", axf::TransmissionColor, 1, 3, {0.0f, 0.0f, 0.0f}},
        {"the record's diffuse colour", axf::DiffuseColor, 4, 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<utils::Texture<float>> out;
        // The null size leaves a default at a width of one texel, while the diffuse colour keeps
        // the record's width of 4.
        decoder.getParameterTexture(out, row.type, origin(0), nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->getWidth(), row.width);
        EXPECT_EQ(out->getChannels(), row.channels);
        for (std::size_t k = 0; k < row.first.size(); ++k) EXPECT_EQ(out->data()[k], row.first[k]);
    }
    // A requested size sizes the default.
    std::shared_ptr<utils::Texture<float>> sized;
    // 3 x 2 x 1 texels with 3 channels make 18 floats. Index 17 is 5 * 3 + 2, the z of the last
    // texel, so a value of 1 there shows that the default normal reaches the end of the texture.
    const ov::ImageDimensions size(3, 2, 1, 3);
    decoder.getParameterTexture(sized, axf::DiffuseNormal, origin(0), &size);
    ASSERT_EQ(sized->getValueCount(), 18u);
    EXPECT_EQ(sized->data()[17], 1.0f);
}

TEST_F(SvbrdfCpuTest, OneDecoderServesSeveralThreads) {
    write({ggxRecord()});
    auto decoder = createCPUDecoder(representation(0), ColorSpec::sRgbE(), origin(kBottomLeft), nullptr);
    ASSERT_NE(decoder, nullptr);
    const int size[2] = {48, 48};
    const float mm[2] = {25.0f, 25.0f};
    // Every call has its own output, table and random engine, so the decoder is the only thing the
    // threads share that does any work.
    const auto renderOnce = [&](std::vector<float>& out) {
        out.assign(48 * 48 * 3, 0.0f);
        decoder->renderImage(PixelOutRange{out.data(), 3}, PixelOutRange{}, true, size, mm, origin(0));
        utils::FactorMatrix table;
        // The engine is seeded anew with 7 in each call, so every run draws the same sequence and
        // differences cannot come from the random numbers.
        std::mt19937 engine(7);
        decoder->generateBrdfTable(table, engine);
        // The table is appended behind the 48 * 48 * 3 = 6912 image values, so one vector
        // comparison covers both results.
        out.insert(out.end(), table.values.begin(), table.values.end());
    };
    std::vector<float> alone;
    renderOnce(alone);
    // The vector has its final size before the first thread starts, because each thread keeps a
    // reference to its element and a reallocation would leave that reference dangling.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&renderOnce, &r] { renderOnce(r); });
    // All threads are joined before the comparison reads their results.
    for (auto& t : threads) t.join();
    // Equality is exact: each threaded run must reproduce the single-threaded values bit for bit,
    // with no tolerance for a different order of work.
    for (const auto& r : results) EXPECT_EQ(r, alone);
}

}  // namespace
}  // namespace KORVELT::decode

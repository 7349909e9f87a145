// The matrix-factorised BTF decoders on AxF files built here with the node types: evaluation
// against the products formed by hand, texel addressing, the measured images, the component
// count rule and the refusals of damaged files.
#include "processing/decode/btf_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/tests/btf_file_test.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using test::BtfFile;
using test::kTopLeft;
using test::origin;

// The XYZ target leaves the file's own transform as the last colour step, and the top-left origin
// leaves flipV false; the expected values below count on both.
template <class Decoder>
bool load(Decoder& decoder, axf::AxFChunkedDataNode* node) {
    return decoder.loadFromNode(node, ColorSpec::xyzE(), origin(kTopLeft), nullptr);
}

// The value formed from the records directly: Y with all components, chroma with 4 (DFMF).
float dfmfChannel(const DfmfCPU& d, int c, std::uint64_t row, std::uint64_t s) {
    const auto& r = d.records[static_cast<std::size_t>(c)];
    // Index 3 exists for chroma because loading refuses chroma records with fewer than 4
    // components.
    const std::uint64_t n = c == 0 ? r.componentCount : 4;
    float sum = 0;
    // The stride is the stored component count even where 4 terms are summed: with 6 components,
    // angular row 12 starts at 72 and chroma reads 72 to 75.
    for (std::uint64_t m = 0; m < n; ++m) sum += r.angular[row * r.componentCount + m] * r.spatial[s * r.componentCount + m];
    return sum;
}

// The rule is not a minimum: the requested count is used if at least that many are stored,
// otherwise the count drops to 4. So 6 stored of 36 requested gives 4 and not 6, while 40 stored
// gives 36. Fewer than 4 stored throws.
TEST(MatFac, RenderComponentCount) {
    struct Case {
        std::uint64_t stored, requested, expected;
    };
    const Case cases[] = {{6, 36, 4}, {36, 36, 36}, {40, 36, 36}, {8, 8, 8}, {9, 4, 4}};
    for (const Case& c : cases) {
        MatFac::ComponentMatrices record;
        record.componentCount = c.stored;
        EXPECT_EQ(MatFac::getRenderComponentCount(record, c.requested), c.expected) << c.stored << " " << c.requested;
    }
    MatFac::ComponentMatrices three;
    three.componentCount = 3;
    // Caught by hand so that the message can be compared; reaching ADD_FAILURE means that nothing
    // was thrown.
    try {
        MatFac::getRenderComponentCount(three, 36);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Less than 4 components not allowed");
    }
}

TEST(DfmfCPU, EvalFormsTheNineWeightedSamples) {
    // The arguments are the per-view flag, width, height, views, lights and components: 8 texels
    // and 6 * 5 = 30 angular rows here.
    BtfFile f(false, 4, 2, 6, 5, 6);
    DfmfCPU decoder;
    ASSERT_TRUE(load(decoder, f.btf));
    ASSERT_EQ(decoder.records.size(), 3u);
    EXPECT_EQ(decoder.viewCount, 6u);
    EXPECT_EQ(decoder.lightCount, 5u);
    EXPECT_FALSE(decoder.viewGrid.entries.empty());
    EXPECT_FALSE(decoder.viewGrid.interpolationToZero);
    EXPECT_TRUE(decoder.lightGrid.interpolationToZero);
    EXPECT_FALSE(decoder.flipV);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so this expects the identity. The
    // expected colours below can therefore leave the transform out.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(decoder.transform[static_cast<std::size_t>(i)], i % 4 == 0 ? 1 : 0, 1e-5f);

    const float light[3] = {0.3f, 0.2f, 0.93f}, view[3] = {-0.2f, 0.4f, 0.89f}, uv[2] = {0.6f, 0.3f};
    float color[3], alpha = 0;
    decoder.eval(color, &alpha, light, view, uv, nullptr);
    EXPECT_EQ(alpha, 1.0f);
    // Grid coordinates come from the stereographic projection x / (1 + z), moved from [-1, 1] to
    // [0, 1]. The zenith lands on (0.5, 0.5); this view lands near (0.447, 0.606).
    const auto& ve = decoder.viewGrid.lookup(view[0] / (1 + view[2]) * 0.5f + 0.5f, view[1] / (1 + view[2]) * 0.5f + 0.5f);
    const auto& le =
        decoder.lightGrid.lookup(light[0] / (1 + light[2]) * 0.5f + 0.5f, light[1] / (1 + light[2]) * 0.5f + 0.5f);
    const std::uint64_t s = 1 * 4 + 2;  // trunc(0.6 * 4 + 0.5) = 2, trunc(0.3 * 2 + 0.5) = 1
    EXPECT_EQ(decoder.spatialRow(uv), s);
    double expected[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Lights run fastest within the angular rows, with 5 lights per view: view 2 and light
            // 3 give row 13.
            const std::uint64_t row = static_cast<std::uint64_t>(ve.indices[a]) * 5 + static_cast<std::uint64_t>(le.indices[b]);
            // Three view samples times three light samples make nine terms. The sum is not divided
            // by the total weight, so weights that fade out darken the colour.
            for (int c = 0; c < 3; ++c) expected[c] += ve.weights[a] * le.weights[b] * dfmfChannel(decoder, c, row, s);
        }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(color[c], expected[c], 1e-5) << c;
    // Kept because the SqrtY evaluation overwrites color, while the numpy comparison at the end
    // needs this first result.
    const float plain[3] = {color[0], color[1], color[2]};
    // Builds Python source: the texel and the nine (row, weight) pairs are put in front of the
    // script below, so numpy uses the same samples without repeating the grid lookup.
    std::string samples = "s = " + std::to_string(s) + "\nsamples = [";
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            samples += "(" + std::to_string(ve.indices[a] * 5 + le.indices[b]) + ", " +
                       std::to_string(static_cast<double>(ve.weights[a]) * le.weights[b]) + "), ";
    samples += "]\n";

    // The grids were cached on the node and are read back with their flags.
    auto* luts = f.btf->getHemisphereLUTs(false);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(luts, nullptr);
    ASSERT_NE(luts->getChild<axf::AxFHemisphereLUTNode>("ViewHemisphere"), nullptr);
    // A second decoder on the same node has to give the same colour from the stored grids, which
    // also shows that the first load wrote them completely.
    DfmfCPU again;
    ASSERT_TRUE(load(again, f.btf));
    EXPECT_EQ(again.viewGrid.entries.size(), decoder.viewGrid.entries.size());
    EXPECT_FALSE(again.viewGrid.interpolationToZero);
    float color2[3];
    again.eval(color2, nullptr, light, view, uv, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(color2[c], color[c]);

    // SqrtY: each sample becomes (Y^2, Y^2 U, Y^2 V) before weighting.
    decoder.variant = &MatFac::sqrtY();
    decoder.eval(color, nullptr, light, view, uv, nullptr);
    double decoded[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const std::uint64_t row = static_cast<std::uint64_t>(ve.indices[a]) * 5 + static_cast<std::uint64_t>(le.indices[b]);
            // Squaring has to happen per sample: Y values of 0 and 1 at weight 0.5 give 0.5,
            // whereas squaring their weighted sum would give 0.25.
            const float y = dfmfChannel(decoder, 0, row, s);
            const double w = ve.weights[a] * le.weights[b];
            decoded[0] += w * y * y;
            decoded[1] += w * y * y * dfmfChannel(decoder, 1, row, s);
            decoded[2] += w * y * y * dfmfChannel(decoder, 2, row, s);
        }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(color[c], decoded[c], 1e-5) << c;

    // The cached grids as another reader sees them: views not faded, lights faded.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // Lets go of the file before another process opens it. The code below uses the path alone and
    // no longer touches f.btf.
    f.file.reset();
    // A failed assert makes Python exit with a non-zero code. The dictionary is compared as a
    // whole, so a grid missing from the file fails as well as a wrong flag.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
found = {}
def visit(name, item):
    for grid in ("ViewHemisphere", "LightHemisphere"):
        if name.endswith(grid + "/InterpolationToZero"):
            found[grid] = int(item[()].reshape(-1)[0])
        if name.endswith(grid + "/Lines"):
            assert item.shape[0] == 512 * 3, item.shape
h5py.File(sys.argv[1], "r").visititems(visit)
assert found == {"ViewHemisphere": 0, "LightHemisphere": 1}, found
)", (f.folder / "btf.axf").string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();

    // The plain colour formed by numpy from the file's matrices and transform, with the same rows
    // and weights: Y over all components, chroma over the first four.
    const std::string script = samples + R"(
import sys, h5py, numpy as np
data = {}
h5py.File(sys.argv[1], "r").visititems(lambda n, o: data.__setitem__(n, o[()]) if isinstance(o, h5py.Dataset) else None)
def dataset(suffix):
    return np.asarray([v for k, v in data.items() if k.endswith(suffix)][0], dtype=np.float64)
out = np.zeros(3)
for c in range(3):
    U, S = dataset("c%d_0/MatrixU" % c), dataset("c%d_0/MatrixSxV" % c)
    n = U.shape[1] if c == 0 else 4
    out[c] = sum(w * np.dot(U[r, :n], S[s, :n]) for r, w in samples)
print(" ".join("%.9g" % v for v in dataset("DecorrelatingTransform").reshape(3, 3) @ out))
)";
    // The script works in float64 and applies the file's own transform, so it checks the decoder
    // without using its matrix code. Nine significant digits are enough to carry a 32-bit float
    // through text.
    std::istringstream numpy(brdf::test::h5pyOutput(script.c_str(), (f.folder / "btf.axf").string()));
    for (int c = 0; c < 3; ++c) {
        double value = NAN;
        // Stops at the first number that cannot be read, such as when the script printed nothing,
        // and shows the text received.
        ASSERT_TRUE(numpy >> value) << numpy.str();
        EXPECT_NEAR(plain[c], value, 1e-5) << c;
    }
}

// Every sample (Y, U, V) = (0.5, 0.2, 0.4) decodes under SqrtY to (0.25, 0.05, 0.1), so the
// weighted colour is that times the grids' total weight.
TEST(DfmfCPU, SqrtYWorkedValues) {
    BtfFile f(false, 4, 2, 6, 5, 6);
    DfmfCPU decoder;
    ASSERT_TRUE(load(decoder, f.btf));
    const float sample[3] = {0.5f, 0.2f, 0.4f};
    for (int c = 0; c < 3; ++c) {
        // Overwrites the loaded matrices so that one component carries the value: the first
        // angular column is 1, the first spatial column is the sample and the rest is 0. With 6
        // components these are the indices 0, 6, 12 and so on. Each product is then the same for
        // any row and texel, so uv does not matter.
        auto& r = decoder.records[static_cast<std::size_t>(c)];
        for (std::size_t i = 0; i < r.angular.size(); ++i) r.angular[i] = i % r.componentCount == 0 ? 1.0f : 0.0f;
        for (std::size_t i = 0; i < r.spatial.size(); ++i) r.spatial[i] = i % r.componentCount == 0 ? sample[c] : 0.0f;
    }
    decoder.variant = &MatFac::sqrtY();
    const float zenith[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.3f, 0.6f};
    float color[3];
    decoder.eval(color, nullptr, zenith, zenith, uv, nullptr);
    // The zenith (0, 0, 1) projects to 0 / 2 * 0.5 + 0.5 = 0.5 on both axes.
    const auto& ve = decoder.viewGrid.lookup(0.5f, 0.5f);
    const auto& le = decoder.lightGrid.lookup(0.5f, 0.5f);
    double total = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) total += static_cast<double>(ve.weights[a]) * le.weights[b];
    // With a total near zero, a black result would pass the comparison below, so the weights must
    // first be shown to be substantial.
    ASSERT_GT(total, 0.5);
    // Y is squared and scales the chroma: 0.5 * 0.5 = 0.25, 0.25 * 0.2 = 0.05 and 0.25 * 0.4 =
    // 0.1.
    const double decoded[3] = {0.25, 0.05, 0.1};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(color[c], decoded[c] * total, 1e-6) << c;
}

TEST(DfmfCPU, TexelAddressingAndMeasuredImages) {
    BtfFile f(false, 8, 4, 3, 10, 4);
    DfmfCPU decoder;
    ASSERT_TRUE(load(decoder, f.btf));
    const float a[2] = {1.25f, -0.25f}, b[2] = {0.25f, 0.75f};
    EXPECT_EQ(decoder.spatialRow(a), decoder.spatialRow(b));
    const float c[2] = {0.4f, 0.3f}, mirrored[2] = {0.4f, 0.7f};
    const std::uint64_t plain = decoder.spatialRow(c);
    decoder.flipV = true;
    EXPECT_EQ(decoder.spatialRow(mirrored), plain);
    const float nan[2] = {std::nanf(""), INFINITY};
    // NaN and infinity have no meaningful texel, but the row must stay below 8 * 4 = 32 or the
    // spatial matrix would be read out of bounds.
    EXPECT_LT(decoder.spatialRow(nan), 32u);

    // CameraID 2, LampID 3 of 10 lights: angular row 12.
    std::vector<float> image(32 * 3);
    // The IDs count from 1, so the row is (2 - 1) * 10 + (3 - 1) = 12. The lower-case "cameraid"
    // shows that key names are matched without regard to case.
    ASSERT_TRUE(decoder.evalMeasurementGeometry(image.data(), nullptr, {{"cameraid", 2}, {"LampID", 3}}));
    for (std::uint64_t j = 0; j < 32; ++j)
        for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(image[j * 3 + static_cast<std::size_t>(ch)], dfmfChannel(decoder, ch, 12, j));
    // One step outside at both ends: the cameras run from 1 to 3 and the lamps from 1 to 10, so 0,
    // 4 and 11 must be refused and not clamped.
    for (const auto& [camera, lamp] : std::vector<std::pair<double, double>>{{0, 1}, {4, 1}, {1, 11}, {1, 0}})
        EXPECT_FALSE(decoder.evalMeasurementGeometry(image.data(), nullptr, {{"CameraID", camera}, {"LampID", lamp}}));
}

TEST(DfmfCPU, TileSynthesisMap) {
    BtfFile f(false, 128, 128, 3, 4, 4);
    // Two tiles side by side and one line of them, 64 x 64 texels each: the stored tiles take up
    // 128 x 64 of the 128 x 128 texture.
    for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
             {"NumTilesX", 2}, {"NumTilesY", 1}, {"TileWidthPixel", 64}, {"TileHeightPixel", 64}})
        BtfFile::writeInt(f.btf, name, value);
    auto* op = f.btf->getLookupOperator(axf::SynthLUT, true);
    auto* map = f.resources->createChild<axf::AxFDataNode>("synth", true);
    // Writes the 2 x 2 map line by line, so {0, 1, 1, 0} puts tiles 0 and 1 in the first line and
    // 1 and 0 in the second. It is called again below to replace the map.
    const auto writeMap = [map](std::vector<std::int32_t> values) {
        const std::uint64_t dims[2] = {2, 2};
        map->writeDataset("Data", values.data(), axf::nativeTypeId(axf::NativeType::int32), 4, 2, dims, nullptr);
    };
    writeMap({0, 1, 1, 0});

    // A first location that is empty: no synthesis.
    op->writeStringArray("ResourceLocations", std::vector<std::string>{""});
    DfmfCPU plain;
    ASSERT_TRUE(load(plain, f.btf));
    EXPECT_EQ(plain.synthMap.getValueCount(), 0u);
    EXPECT_EQ(plain.patchWidth, 128u);

    op->writeStringArray("ResourceLocations", std::vector<std::string>{"synth"});
    DfmfCPU decoder;
    ASSERT_TRUE(load(decoder, f.btf));
    // The patch is the area of the stored tiles, 2 * 64 by 1 * 64. The width equals that of the
    // plain decoder, so the height is what shows the map in use.
    EXPECT_EQ(decoder.patchWidth, 128u);
    EXPECT_EQ(decoder.patchHeight, 64u);
    const auto row = [&decoder](int x, int y) {
        const float uv[2] = {static_cast<float>(x) / 128.0f, static_cast<float>(y) / 128.0f};
        return decoder.spatialRow(uv);
    };
    EXPECT_EQ(row(10, 10), 10u * 128 + 10);  // tile (0, 0) shows stored tile 0
    EXPECT_EQ(row(70, 10), 10u * 128 + 70);  // (1, 0) shows tile 1
    EXPECT_EQ(row(10, 70), 6u * 128 + 74);   // (0, 1) shows tile 1
    EXPECT_EQ(row(70, 70), 6u * 128 + 6);    // (1, 1) shows tile 0

    writeMap({0, 1, 2, 0});  // only tiles 0 and 1 are stored
    // Tile 2 would lie outside the stored patch, so the load must fail instead of leaving a bad
    // address for evaluation.
    DfmfCPU refused;
    EXPECT_FALSE(load(refused, f.btf));
}

TEST(MatFac, DirectionTablesAndDefaultTransform) {
    BtfFile f(false, 2, 2, 0, 0, 4);
    std::vector<float> theta, phi;
    // Six directions on one ring, 60 degrees (1.0471976 radians) apart. The count of 6 tells this
    // table from the one with 3 rows written later.
    for (int i = 0; i < 6; ++i) {
        theta.push_back(0.5f);
        phi.push_back(1.0471976f * static_cast<float>(i));
    }
    const axf::AxFTable table = {{"Theta", theta}, {"Phi", phi}};
    utils::HemisphereLerpLUT grid;
    grid.resolution = 16;
    // A missing table is no error: the call returns normally and leaves the grid empty.
    buildHemisphereLUTFromTable(f.btf, "Views", grid, nullptr);
    EXPECT_TRUE(grid.entries.empty());  // no table anywhere
    auto* info = f.btf->getOrCreateChild<axf::AxFRepresentationInfoNode>("com.orvane.MetaData", true);
    ASSERT_TRUE(info->writeTable("Views", table));
    buildHemisphereLUTFromTable(f.btf, "Views", grid, nullptr);
    EXPECT_EQ(grid.samples.size(), 6u);
    ASSERT_TRUE(f.btf->writeTable("views", {{"Theta", std::vector<float>(3, 0.4f)}, {"Phi", std::vector<float>{0, 2, 4}}}));
    // The same grid is filled again, so 3 samples also show that the earlier 6 were replaced and
    // not added to.
    buildHemisphereLUTFromTable(f.btf, "Views", grid, nullptr);
    EXPECT_EQ(grid.samples.size(), 3u) << "the lower-case table comes before the metadata child";

    // Without tables the grids stay empty and every evaluation reads view 0 and light 0.
    BtfFile g(false, 2, 2, 0, 0, 4);
    // Removing the dataset forces the built-in transform that the rest of this test checks.
    g.btf->removeDataset("DecorrelatingTransform");
    DfmfCPU decoder;
    ASSERT_TRUE(load(decoder, g.btf));
    EXPECT_TRUE(decoder.viewGrid.entries.empty());
    const float light[3] = {0.3f, 0.2f, 0.93f}, uv[2] = {0.2f, 0.2f};
    float color[3];
    decoder.eval(color, nullptr, light, light, uv, nullptr);
    // The uv (0.2, 0.2) on 2 x 2 texels gives trunc(0.2 * 2 + 0.5) = 0 on both axes, hence texel
    // 0. The values are used unscaled, so an empty grid has to count with full weight.
    const float yuv[3] = {dfmfChannel(decoder, 0, 0, 0), dfmfChannel(decoder, 1, 0, 0), dfmfChannel(decoder, 2, 0, 0)};
    // Without "DecorrelatingTransform": Rec. 709 luma-chroma to sRGB (equal-energy white), to XYZ.
    const ov::MatrixT<float, 3, 3>& s = axf::resource::sRgbEqualEnergyColorSpace().toXYZ;
    // With zero chroma the three channels equal Y, and the equal-energy white then takes that grey
    // to XYZ values of about (Y, Y, Y).
    const float rgb[3] = {yuv[0] + 1.28033f * yuv[2], yuv[0] - 0.21482f * yuv[1] - 0.38059f * yuv[2],
                          yuv[0] + 2.12798f * yuv[1]};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(color[i], s(i, 0) * rgb[0] + s(i, 1) * rgb[1] + s(i, 2) * rgb[2], 1e-4f) << i;
}

TEST(DpvfCPU, RecordsPerViewAndMeasuredImages) {
    BtfFile f(true, 4, 2, 4, 5, 8);
    DpvfCPU decoder;
    ASSERT_TRUE(load(decoder, f.btf));
    // This format keeps a record for each view and channel, 4 * 3 = 12, where DFMF has three in
    // total. Record 7 is therefore view 2, channel 1.
    ASSERT_EQ(decoder.records.size(), 12u);
    // Chunk j of channel c lands in record j * 3 + c.
    EXPECT_EQ(decoder.records[7].angular[0], BtfFile::angularValue(1, 2, 0));

    // CameraID 2, LampID 3: records 3, 4, 5, angular row 2.
    std::vector<float> image(8 * 3), alpha(8, 0);
    // The view selects the records, so the angular row is the light index alone: camera 2 is view
    // 1 with records 3 to 5, and lamp 3 is row 2.
    ASSERT_TRUE(decoder.evalMeasurementGeometry(image.data(), alpha.data(), {{"CameraID", 2}, {"LampID", 3}}));
    // Y takes 8 components and chroma 4, as in the DFMF images. Alpha started at 0, so the 1
    // checked afterwards was written by the call.
    for (std::uint64_t j = 0; j < 8; ++j)
        for (std::size_t ch = 0; ch < 3; ++ch)
            EXPECT_FLOAT_EQ(image[j * 3 + ch], decoder.records[3 + ch].product(2, j, ch == 0 ? 8 : 4));
    EXPECT_EQ(alpha[7], 1.0f);

    const float light[3] = {0.1f, -0.3f, 0.95f}, view[3] = {0.5f, 0.1f, 0.86f}, uv[2] = {0.1f, 0.9f};
    float color[3];
    decoder.eval(color, nullptr, light, view, uv, nullptr);
    const auto& ve = decoder.viewGrid.lookup(view[0] / (1 + view[2]) * 0.5f + 0.5f, view[1] / (1 + view[2]) * 0.5f + 0.5f);
    const auto& le =
        decoder.lightGrid.lookup(light[0] / (1 + light[2]) * 0.5f + 0.5f, light[1] / (1 + light[2]) * 0.5f + 0.5f);
    const std::uint64_t s = decoder.spatialRow(uv);
    double expected[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const auto& r = decoder.records[static_cast<std::size_t>(ve.indices[a]) * 3 + ch];
                // Unlike the measured images above, interpolated evaluation sums all 8 components
                // for chroma too.
                expected[ch] += ve.weights[a] * le.weights[b] * r.product(static_cast<std::uint64_t>(le.indices[b]), s, 8);
            }
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(color[ch], expected[ch], 1e-5) << ch;
}

// Each case damages one property of an otherwise valid file and names part of the message it must
// cause, so a refusal for a different reason fails as well. The files have 8 texels, 5 views, 6
// lights and 4 components, hence 30 direction pairs.
TEST(BtfCPU, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        bool perView;
        std::function<void(BtfFile&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"not PCA data", false,
         [](BtfFile& f) {
             // The replacement keeps the name, so the location still resolves but leads to a node
             // of the wrong type.
             f.resources->removeChild("c1_0");
             f.resources->createChild<axf::AxFDataNode>("c1_0", true);
         },
         "expected PCA compressed data"},
        {"MatrixU of rank 1", false,
         [](BtfFile& f) {
             const float v[4] = {1, 2, 3, 4};
             auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c0_0");
             d->removeDataset("MatrixU");
             d->writeFloatArray("MatrixU", v, {4});
         },
         "expected 2D dataset 'MatrixU'"},
        {"MatrixSxV columns differ", false,
         [](BtfFile& f) {
             // The 8 rows still match the texels; the 3 columns against 4 in 'MatrixU' are the one
             // mismatch.
             std::vector<float> v(8 * 3);
             auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c0_0");
             d->removeDataset("MatrixSxV");
             d->writeFloatArray("MatrixSxV", v.data(), {8, 3});
         },
         "differ in components"},
        {"chroma of 3 components", false,
         [](BtfFile& f) {
             // Both matrices shrink to 3 columns. Changing one of them would trigger the column
             // comparison and hide the chroma rule.
             std::vector<float> u(30 * 3), s(8 * 3);
             auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c2_0");
             d->removeDataset("MatrixU");
             d->removeDataset("MatrixSxV");
             d->writeFloatArray("MatrixU", u.data(), {30, 3});
             d->writeFloatArray("MatrixSxV", s.data(), {8, 3});
         },
         "chroma with fewer than 4 components"},
        {"too few angular rows", false,
         [](BtfFile& f) {
             // One row short of the 5 * 6 = 30 direction pairs, so the last pair would read past
             // the matrix.
             std::vector<float> u(29 * 4);
             auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c0_0");
             d->removeDataset("MatrixU");
             d->writeFloatArray("MatrixU", u.data(), {29, 4});
         },
         "sampled directions beyond 'MatrixU'"},
        {"too few texels", false,
         [](BtfFile& f) {
             // One row short of the 4 * 2 = 8 texels.
             std::vector<float> s(7 * 4);
             auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c1_0");
             d->removeDataset("MatrixSxV");
             d->writeFloatArray("MatrixSxV", s.data(), {7, 4});
         },
         "texels beyond 'MatrixSxV'"},
        {"width 0", false,
         [](BtfFile& f) {
             BtfFile::writeInt(f.resources->getChild<axf::AxFPcaCompressedDataNode>("c0_0"), "WidthPixel", 0);
         },
         "texture size 0"},
        {"DPVF chunk beyond the views", true,
         [](BtfFile& f) {
             // Views 0 to 4 exist, so chunks 5 and 6 are both outside, and the larger one comes
             // first. They reuse the valid location c0_0, which leaves the chunk number as the
             // sole defect. Locations and pairs are parallel lists and must grow together.
             auto* op = axf::getChunkedDataNode(f.btf, false);
             std::vector<std::string> locations;
             std::vector<axf::ChannelChunkPair> pairs;
             op->getChannelChunkPairs(locations, pairs);
             locations.push_back("c0_0");
             pairs.push_back({0, 6});
             locations.push_back("c0_0");
             pairs.push_back({0, 5});
             op->writeChannelChunkPairs(locations, pairs);
         },
         "beyond the view count"},
        {"DPVF of two channels", true,
         [](BtfFile& f) {
             auto* op = axf::getChunkedDataNode(f.btf, false);
             std::vector<std::string> locations;
             std::vector<axf::ChannelChunkPair> pairs;
             op->getChannelChunkPairs(locations, pairs);
             // Dropping channel 2 leaves two records per view, 10 instead of 15. Both lists are
             // filtered by the same index so that they stay parallel.
             std::vector<std::string> kept;
             std::vector<axf::ChannelChunkPair> keptPairs;
             for (std::size_t i = 0; i < pairs.size(); ++i)
                 if (pairs[i].channel < 2) {
                     kept.push_back(locations[i]);
                     keptPairs.push_back(pairs[i]);
                 }
             op->writeChannelChunkPairs(kept, keptPairs);
         },
         "fewer than 3 records per view"},
    };
    for (const Case& c : cases) {
        BtfFile f(c.perView, 4, 2, 5, 6, 4);
        c.damage(f);
        // The comma expression calls globalLogger() before the capture is constructed, and the
        // extra parentheses keep it a single argument. The capture begins after the damage and
        // before the load.
        utils::test::LogCapture capture(((void)utils::globalLogger(), L""));
        bool loaded = true;
        if (c.perView) {
            DpvfCPU decoder;
            loaded = load(decoder, f.btf);
        } else {
            DfmfCPU decoder;
            loaded = load(decoder, f.btf);
        }
        EXPECT_FALSE(loaded) << c.what;
        bool logged = false;
        // Finding the prefix with rfind at position 0 means that the line starts with it. The
        // message is widened character by character, which is enough for plain ASCII text.
        for (const auto& line : capture.lines())
            logged = logged || (line.text.rfind(L"Corrupt AxF structure: ", 0) == 0 &&
                                line.text.find(std::wstring(c.message, c.message + std::strlen(c.message))) !=
                                    std::wstring::npos);
        EXPECT_TRUE(logged) << c.what << "\n" << capture.dump();
    }
}

// Writes a small DFMF and DPVF file into $OV_WRITE_SEEDS, the fuzz targets' seeds.
TEST(BtfCPU, DISABLED_WriteFuzzSeeds) {
    const char* folder = std::getenv("OV_WRITE_SEEDS");
    // An ASSERT, because building a path from a null pointer further down would be undefined. The
    // DISABLED_ prefix keeps this out of normal runs, where the variable need not be set.
    ASSERT_NE(folder, nullptr);
    for (const bool perView : {false, true}) {
        BtfFile f(perView, 4, 2, 3, 2, 4);
        const std::filesystem::path written = f.folder / "btf.axf";
        // The file is let go before copying, so that the copy does not miss data still held in
        // memory.
        f.file.reset();
        std::filesystem::copy_file(written, std::filesystem::path(folder) / (perView ? "dpvf.axf" : "dfmf.axf"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace KORVELT::decode

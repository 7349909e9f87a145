// The handle over the decoder kinds: which kind accepts a file, what a refused path reports,
// and the BRDF sampler it computes (or leaves alone) for the decoder.
#include "processing/legacy/btf_interface.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::legacy::btfdecode {
namespace {

namespace fs = std::filesystem;
using test::FileShape;
using test::RecordingProgress;

using Handle = std::unique_ptr<BtfInterfaceSimple, BtfInterfaceSimple::Deleter>;

// Gives each test its own folder of files and turns their names into the wide paths that the
// decoders take.
class BtfInterface : public ::testing::Test {
protected:
    std::wstring write(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return ov::from_utf8(path.string());
    }

    // Must stay declared before `folder`, whose initialiser calls temp.path(); members are
    // initialised in the order of declaration.
    ov::test::TempFolder temp;
    fs::path folder = temp.path();
};

const std::wstring kComputeLine = L"Compute BrdfSampler on the fly...\n";

TEST_F(BtfInterface, EachKindIsTakenByItsOwnDecoder) {
    const struct {
        std::string name;
        std::string bytes;
        int kind;  // 0 BWF, 1 DFMF, 2 DPVF
    } rows[] = {
        {"a.bwf", test::bwfFile(FileShape{}), 0},
        {"b.dfmf", test::dfmfFile(FileShape{}), 1},
        // The DFMF and BWF decoders refuse it on its signature, before any progress.
        {"\xc3\xa9t\xc3\xa9.dpvf", test::dpvfFile(FileShape{}), 2},
    };
    // The comma expression calls globalLogger() before the capture is constructed and then passes
    // the empty text as its argument.
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    for (const auto& row : rows) {
        RecordingProgress progress;
        const Handle handle(BtfInterfaceSimple::open(write(row.name, row.bytes), 0, &progress));
        // Fatal, because the next line dereferences the handle.
        ASSERT_NE(handle, nullptr) << row.name;
        DecodeWrapper* decoder = handle->decoder.get();
        // The three casts are compared with the expected kind one by one, so a file taken by the
        // wrong decoder fails on two of them.
        EXPECT_EQ(dynamic_cast<DecoderT<bwf>*>(decoder) != nullptr, row.kind == 0) << row.name;
        EXPECT_EQ(dynamic_cast<DecoderT<dfmf>*>(decoder) != nullptr, row.kind == 1) << row.name;
        EXPECT_EQ(dynamic_cast<DecoderT<pvf>*>(decoder) != nullptr, row.kind == 2) << row.name;
        EXPECT_FALSE(handle->isSvbrdf);
        EXPECT_NE(decoder->getBrdfSampler(), nullptr);
        // The BWF loader leaves the folder unset.
        EXPECT_EQ(decoder->getMeasurementHeader()->sourceDirectory, row.kind == 0 ? "" : folder.string());
        if (row.kind == 2) {
            ASSERT_FALSE(progress.fractions.empty());
            // The first fraction is 0.8 / 3 * 0.9 = 0.24. A report from one of the two decoders
            // that refused the file earlier would stand in front of it and break this check.
            EXPECT_NEAR(progress.fractions.front(), 0.8 / 3 * 0.9, 1e-12);
            EXPECT_NEAR(progress.fractions.back(), 0.9, 1e-12);
        }
        if (row.kind == 0) {
            EXPECT_TRUE(progress.fractions.empty());
        }
    }
    // One line for each of the three files: none of them has a sampler in its XML, so each one is
    // computed, and no more than once.
    EXPECT_EQ(log.count(kComputeLine), 3) << log.dump();
    EXPECT_TRUE(log.has(L"info", kComputeLine));
}

TEST_F(BtfInterface, RefusedPathsGiveNullWithTheListenerAtTheEnd) {
    // Three ways to fail: a path that does not exist, a path that is a folder, and a readable file
    // whose signature belongs to none of the kinds.
    const std::wstring paths[] = {ov::from_utf8((folder / "missing.dfmf").string()), ov::from_utf8(folder.string()),
                                  write("foreign.btf", "!SVBRDFR and something else")};
    for (const std::wstring& path : paths) {
        RecordingProgress progress;
        EXPECT_EQ(Handle(BtfInterfaceSimple::open(path, 0, &progress)), nullptr);
        ASSERT_FALSE(progress.fractions.empty());
        // The listener is brought to 1.0 even on failure, so a progress display does not hang at a
        // partial value. The same path is then opened without a listener, which must give the same
        // null result.
        EXPECT_EQ(progress.fractions.back(), 1.0);
        EXPECT_EQ(Handle(BtfInterfaceSimple::open(path, 0, nullptr)), nullptr);
        EXPECT_EQ(createDecoder(path, 0, nullptr), nullptr);
    }
    // A decoder of one kind refuses the others' files.
    DecoderT<bwf> decoder;
    // Opening a foreign kind directly on a decoder reports false and does not throw, which lets
    // several kinds be tried in turn on one file.
    EXPECT_FALSE(decoder.open(write("b.dfmf", test::dfmfFile(FileShape{})), 0, nullptr));
}

TEST_F(BtfInterface, AHeaderSamplerIsKeptAndNothingIsComputed) {
    FileShape shape;
    // The smallest complete sampler: one bin on each axis, one component, and 1 x 1 matrices for G
    // and F.
    shape.xml = R"(<measurement><brdfsampler thetao="1" phio="1" thetah="1" phih="1" K="1">
        <matrix name="G" M="1" N="1">1</matrix><matrix name="F" M="1" N="1">1</matrix></brdfsampler></measurement>)";
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    const Handle handle(BtfInterfaceSimple::open(write("s.dfmf", test::dfmfFile(shape)), 0, nullptr));
    ASSERT_NE(handle, nullptr);
    const auto sampler = handle->decoder->getBrdfSampler();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->getNumThetaH(), 1);
    // Compares pointers, not contents: the decoder must hand out the very object parsed from the
    // header. A recomputed sampler would be a different object, and its log line would be counted
    // below.
    EXPECT_EQ(sampler, handle->decoder->getMeasurementHeader()->brdfSampler);
    EXPECT_EQ(log.count(kComputeLine), 0) << log.dump();
}

TEST_F(BtfInterface, TheSamplingTableIsRepeatableAndNeverBelowEpsilon) {
    DecoderT<dfmf> decoder;
    ASSERT_TRUE(decoder.open(write("t.dfmf", test::dfmfFile(FileShape{})), 0, nullptr));
    // A decoder opened directly has no sampler. The earlier tests got one through
    // BtfInterfaceSimple::open, which adds it after loading.
    EXPECT_EQ(decoder.getBrdfSampler(), nullptr);
    utils::FactorMatrix first, second;
    computeBrdfSamplingTable(decoder, first);
    computeBrdfSamplingTable(decoder, second);
    // The default size: a row for each half-vector bin and a column for each view bin, 512 x 256
    // entries.
    ASSERT_EQ(first.rows, 512);
    ASSERT_EQ(first.cols, 256);
    ASSERT_EQ(first.values.size(), 512u * 256u);
    EXPECT_EQ(first.values, second.values);
    float largest = 0.0f;
    for (const float value : first.values) {
        ASSERT_GE(value, 1.1920929e-7f);
        largest = std::max(largest, value);
    }
    // Guards against a table that passes the lower bound only because it holds epsilon everywhere.
    EXPECT_GT(largest, 1e-3f);
    // A half vector near the horizon reflects a view near the normal below the surface.
    EXPECT_EQ(first.values[0], 1.1920929e-7f);
}

// The table is filled in parallel, and rounds that draw the same stored texel share their
// evaluations: whatever the thread count and the texture size, every entry must be the float
// sum of its rounds in round order, with the texels (r2, r1) drawn r1 first from MT19937 seeded
// 5489. The reference below follows that description one entry at a time, evaluating every
// round, on a small table.
TEST_F(BtfInterface, TheSamplingTableIsTheSameOnAnyThreadCount) {
    // Four different small sizes, so swapped axes change the order of the entries. The table has 6
    // * 3 = 18 rows and 4 * 5 = 20 columns, and the reference calls evaluate 360 * 128 = 46080
    // times for each file.
    constexpr int nThetaV = 4, nPhiV = 5, nThetaH = 6, nPhiH = 3;
    constexpr float pi = 3.14159265358979323846f;
    const auto sized = [](std::uint32_t width, std::uint32_t height) {
        FileShape shape;
        shape.width = width;
        shape.height = height;
        return shape;
    };
    // 4 x 2 texels: 128 rounds on 8 texels; 1 x 1: every round the same; 16 x 8: as many texels
    // as rounds, some drawn more than once.
    const struct {
        std::string name;
        std::string bytes;
    } files[] = {{"t.bwf", test::bwfFile(FileShape{})},         {"t.dfmf", test::dfmfFile(FileShape{})},
                 {"t.dpvf", test::dpvfFile(FileShape{})},       {"one.dpvf", test::dpvfFile(sized(1, 1))},
                 {"one.bwf", test::bwfFile(sized(1, 1))},       {"wide.dpvf", test::dpvfFile(sized(16, 8))},
                 {"wide.dfmf", test::dfmfFile(sized(16, 8))},   {"wide.bwf", test::bwfFile(sized(16, 8))}};
    // Remembered because omp_set_num_threads changes the setting for later code too.
    const int maxThreads = omp_get_max_threads();
    for (const auto& file : files) {
        const std::unique_ptr<DecodeWrapper> decoder = createDecoder(write(file.name, file.bytes), 0, nullptr);
        ASSERT_NE(decoder, nullptr) << file.name;

        // The 128 texels are drawn once and shared by all entries, so the reference does not
        // depend on the order in which entries are visited.
        std::mt19937 generator(5489u);
        std::vector<Vector2f> texels;
        for (int r = 0; r < 128; ++r) {
            // The draws are two separate statements since their order matters: r1 takes the first
            // number and r2 the second, though the pair is stored as (r2, r1). Scaling is done in
            // double and rounded to float once.
            const float r1 = static_cast<float>(static_cast<double>(generator()) * 0x1p-32);
            const float r2 = static_cast<float>(static_cast<double>(generator()) * 0x1p-32);
            texels.push_back({r2, r1});
        }
        std::vector<float> reference(static_cast<std::size_t>(nThetaH * nPhiH * nThetaV * nPhiV));
        for (int j = 0; j < nThetaV; ++j)
            for (int k = 0; k < nPhiV; ++k) {
                // Bins are sampled at their centres: with four bins over 90 degrees, j = 0 stands
                // for 11.25 degrees.
                const float thetaV = (static_cast<float>(j) + 0.5f) / nThetaV * (pi / 2.0f);
                const float phiV = (static_cast<float>(k) + 0.5f) / nPhiV * (2.0f * pi);
                const Vector3f v{std::sin(thetaV) * std::cos(phiV), std::sin(thetaV) * std::sin(phiV), std::cos(thetaV)};
                for (int p = 0; p < nPhiH; ++p)
                    for (int m = 0; m < nThetaH; ++m) {
                        // The azimuth of the half vector is counted from that of the view. Both
                        // parts are below 2 pi, so the single subtraction on the next line brings
                        // the sum back into one turn.
                        float phiH = (static_cast<float>(p) + 0.5f) / nPhiH * (2.0f * pi) + phiV;
                        if (phiH > 2.0f * pi) phiH -= 2.0f * pi;
                        // Bins are even in the cosine, not in the angle, and run from the horizon
                        // up: m = 0 gives acos(0.5 / 6), about 85 degrees, and m = 5 about 24
                        // degrees.
                        const float thetaH = std::acos((static_cast<float>(m) + 0.5f) / nThetaH);
                        Vector3f h{std::sin(thetaH) * std::cos(phiH), std::sin(thetaH) * std::sin(phiH), std::cos(thetaH)};
                        float d = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
                        // Turns h to the side of the view. The mirrored direction below stays the
                        // same, since d and h both change sign and cancel in the product.
                        if (d < 0.0f) {
                            h = {-h[0], -h[1], -h[2]};
                            d = -d;
                        }
                        Vector3f l{2.0f * d * h[0] - v[0], 2.0f * d * h[1] - v[1], 2.0f * d * h[2] - v[2]};
                        const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                        // The test for zero keeps a degenerate vector from being divided into NaN.
                        if (length != 0.0f) l = {l[0] / length, l[1] / length, l[2] / length};
                        float sum = 0.0f;
                        for (const Vector2f& uv : texels) {
                            Vector3f rgb{};
                            decoder->evaluate(rgb, nullptr, v, l, uv, false);
                            const float y = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
                            // A light below the horizon adds epsilon whatever evaluate returned.
                            // If that holds for all rounds, the sum is 128 * epsilon and the final
                            // factor 0.0078125, which is 1 / 128, gives exactly epsilon back.
                            sum += l[2] > 0.0f ? std::max(1.1920929e-7f, l[2] * y) : 1.1920929e-7f;
                        }
                        // Row-major index with phiH outermost in the row and thetaV in the column:
                        // p = 1, m = 2, j = 3, k = 4 gives (1 * 6 + 2) * 20 + 3 * 5 + 4 = 179.
                        reference[static_cast<std::size_t>((p * nThetaH + m) * nThetaV * nPhiV + j * nPhiV + k)] =
                            sum * 0.0078125f;
                    }
            }

        for (const int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            utils::FactorMatrix table;
            computeBrdfSamplingTable(*decoder, table, nThetaV, nPhiV, nThetaH, nPhiH);
            // Restored before the assertions, because a failing ASSERT leaves the test at once and
            // would keep the changed thread count for the tests after it.
            omp_set_num_threads(maxThreads);
            ASSERT_EQ(table.rows, nThetaH * nPhiH);
            ASSERT_EQ(table.cols, nThetaV * nPhiV);
            // Bit for bit: the same sums in the same order.
            EXPECT_EQ(table.values, reference) << file.name << " on " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode

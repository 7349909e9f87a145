// Spectralizers over chart patches and small hand-made bases: rank completion, the round trip
// back to "XYZ,E", the lookup's choice of basis row, and the failures of construction.
#include "processing/fitting/utils/spectralizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/LU>
#include <Eigen/SVD>

#include "axf/resource/color_spec.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace KORVELT::fitting::utils {
namespace {

using axf::resource::ColorSpec;
using Triple = std::array<float, 3>;

// Built on the first call and kept until the program ends, so the reference stays valid and the
// helpers below can call this inside loops without loading the chart again.
const ov::SpectrumArray& chart() {
    static const ov::SpectrumArray patches = ov::getFundasyClassic();
    return patches;
}

// Chart patches `indices`, each times its `scales` entry (1 when there are fewer scales).
ov::SpectrumArray patches(const std::vector<int>& indices, const std::vector<float>& scales = {}) {
    // Rows follow the order of `indices`, and repeats are allowed: {3, 3, 3} with scales {1, 0.5,
    // 0.25} gives three rows of different brightness but one chromaticity.
    ov::SpectrumArray out(chart().wavelengths, indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        out.values.row(static_cast<Eigen::Index>(i)) =
            chart().values.row(indices[i]) * (i < scales.size() ? scales[i] : 1.0f);
    return out;
}

// Projects each row to its "XYZ,E" triple, in row order. A failed projection is recorded as a test
// failure but does not stop the caller, because the helper has to return a value.
std::vector<Triple> colorsOf(const ov::SpectrumArray& spectra) {
    std::vector<Eigen::VectorXf> colors;
    EXPECT_TRUE(axf::resource::spectraToColors(spectra, *ColorSpec::xyzE(), colors, 1));
    std::vector<Triple> out;
    for (const Eigen::VectorXf& c : colors) out.push_back({c[0], c[1], c[2]});
    return out;
}

// Runs one colour or spectrum through `transform`. The output is sized from the transform's own
// channel count first, because apply writes into memory that the caller provides.
std::vector<float> applied(const ov::ColorTransform& transform, const std::vector<float>& in) {
    std::vector<float> out(transform.getOutputChannelCount());
    transform.apply({in.data(), in.size(), in.data() + in.size()}, {out.data(), out.size()});
    return out;
}

// The spectrum for `xyz` when the transform is built from an empty basis. The lookup tests use it
// as the expected value for whatever part of a colour no basis row covers.
std::vector<float> fallbackOf(const Eigen::VectorXf& wavelengths, const Triple& xyz) {
    return applied(*makeXyzToSpectralTransform(ov::SpectrumArray(), wavelengths), {xyz[0], xyz[1], xyz[2]});
}

// Copies the row into a vector of its own first, so that data() runs over adjacent values whatever
// the storage order of the matrix.
std::vector<float> rowOf(const ov::SpectrumArray& spectra, Eigen::Index row) {
    const Eigen::VectorXf v = spectra.values.row(row).transpose();
    return std::vector<float>(v.data(), v.data() + v.size());
}

// Rank of the colours' Gram matrix, by singular values in double (independent of the LU).
int colorRank(const ov::SpectrumArray& spectra) {
    // The sum of v * v^T over all colours has the same rank as the set of colours, and it stays 3
    // by 3 however many rows the basis has.
    Eigen::Matrix3d gram = Eigen::Matrix3d::Zero();
    for (const Triple& c : colorsOf(spectra)) {
        const Eigen::Vector3d v(c[0], c[1], c[2]);
        gram += v * v.transpose();
    }
    // Singular values come sorted from largest to smallest, so s[0] is the scale for the
    // threshold. They are squares of the colours' own singular values: 1e-6 here means a ratio of
    // 1e-3 between colours. With only black rows s[0] is 0, the strict comparison fails and the
    // rank is 0.
    const Eigen::Vector3d s = Eigen::JacobiSVD<Eigen::Matrix3d>(gram).singularValues();
    return static_cast<int>((s.array() > 1e-6 * s[0]).count());
}

// The chart patch of which `row` is a positive multiple, -1 when there is none.
template <class Row>
int patchOf(const Row& row) {
    for (Eigen::Index p = 0; p < chart().values.rows(); ++p) {
        // If the row is k times the patch, the ratio of the sums is that k: a patch scaled by 0.25
        // gives k = 0.25 and a difference near 0. A black row gives k = 0 and is refused by the
        // test below, which otherwise takes the first patch that fits.
        const float k = row.sum() / chart().values.row(p).sum();
        if (k > 0.0f && (row - k * chart().values.row(p)).cwiseAbs().maxCoeff() <= 1e-5f * row.maxCoeff())
            return static_cast<int>(p);
    }
    return -1;
}

// The tolerance is a fraction of the largest expected value, not of each sample, so samples close
// to zero are not held to a precision that floats cannot give. If all expected values are zero,
// the match must be exact.
void expectSpectraNear(const std::vector<float>& actual, const std::vector<float>& expected, float relative) {
    // Leaves this helper on a size mismatch, which keeps the loop below from reading past the end
    // of `expected`.
    ASSERT_EQ(actual.size(), expected.size());
    float scale = 0.0f;
    for (float v : expected) scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], relative * scale) << i;
}

// ---------------------------------------------------------------------------------------------
// Rank completion

struct CompletionCase {
    // Becomes part of the test's name through the generator at the instantiation, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    std::vector<int> indices;
    std::vector<float> scales;
    // 3 minus the rank of the basis colours, since each added patch raises the rank by one.
    int addedRows;
};

class CompletionTest : public testing::TestWithParam<CompletionCase> {};

// Checks four things in turn: the measured rows come first and unchanged, the grid is the same,
// the colours reach rank 3, and the added rows are scaled chart patches with the right total.
TEST_P(CompletionTest, KeepsTheMeasuredRowsAndAddsAQuarterOfTheirTotal) {
    const CompletionCase& c = GetParam();
    const ov::SpectrumArray basis = patches(c.indices, c.scales);
    const std::optional<ov::SpectrumArray> completed = completeSpectralBasisRank(basis, 1);
    ASSERT_TRUE(completed);
    const Eigen::Index n = basis.values.rows();
    ASSERT_EQ(completed->values.rows(), n + c.addedRows);
    EXPECT_EQ(completed->wavelengths, basis.wavelengths);
    EXPECT_EQ(completed->values.topRows(n), basis.values);
    EXPECT_EQ(colorRank(*completed), 3);
    // With nothing added, the sum of the added rows would be 0 and could not equal a quarter of
    // the basis, so the remaining checks apply only to completed bases.
    if (c.addedRows == 0) return;

    const auto added = completed->values.bottomRows(c.addedRows);
    // Summed in double, as many floats are added up. For a basis with a total of 8, the added rows
    // must sum to 2 within 8e-5.
    EXPECT_NEAR(added.cast<double>().sum(), 0.25 * basis.values.cast<double>().sum(), 1e-5 * basis.values.sum());
    for (Eigen::Index r = 0; r < added.rows(); ++r) EXPECT_GE(patchOf(added.row(r)), 0) << "added row " << r;
}

// The last row added makes the Gram matrix invertible: it is the chart patch with the best
// reciprocal condition, here computed exactly from the inverse in double.
TEST(SpectralizerTest, CompletionTakesTheBestConditionedPatch) {
    // Two patches of different chromaticity have rank 2, so exactly one row is added and a single
    // search over the chart can predict it.
    const ov::SpectrumArray basis = patches({1, 14});
    const std::optional<ov::SpectrumArray> completed = completeSpectralBasisRank(basis, 1);
    ASSERT_TRUE(completed);
    ASSERT_EQ(completed->values.rows(), 3);

    Eigen::Matrix3d gram = Eigen::Matrix3d::Zero();
    for (const Triple& c : colorsOf(basis)) gram += Eigen::Vector3d(c[0], c[1], c[2]) * Eigen::Vector3d(c[0], c[1], c[2]).transpose();
    // The largest absolute column sum, the norm in which the reciprocal condition below is
    // measured.
    const auto norm1 = [](const Eigen::Matrix3d& m) { return m.cwiseAbs().colwise().sum().maxCoeff(); };
    int best = -1;
    double bestRcond = 0.0;
    const std::vector<Triple> candidates = colorsOf(chart());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Eigen::Vector3d v(candidates[i][0], candidates[i][1], candidates[i][2]);
        // Candidates enter at full size although the completed basis holds a scaled patch. The
        // final check is not affected, because patchOf finds the patch index whatever the scale.
        const Eigen::Matrix3d grown = gram + v * v.transpose();
        const double rcond = 1.0 / (norm1(grown) * norm1(grown.inverse()));
        // A candidate that leaves the matrix nearly singular has a reciprocal condition near 0 and
        // loses to a better one. The strict comparison keeps the earlier of two equal patches.
        if (rcond > bestRcond) {
            bestRcond = rcond;
            best = static_cast<int>(i);
        }
    }
    EXPECT_EQ(patchOf(completed->values.row(2)), best);
}

// The number of added rows depends on the colours' rank and not on the row count: three scaled
// copies of patch 3 need as many additions as one copy, while patches 1 and 14 need one.
INSTANTIATE_TEST_SUITE_P(Spectralizer, CompletionTest,
                         testing::Values(CompletionCase{"rank3_unchanged", {0, 5, 14}, {}, 0},
                                         CompletionCase{"one_spectrum", {3}, {}, 2},
                                         CompletionCase{"one_chromaticity", {3, 3, 3}, {1.0f, 0.5f, 0.25f}, 2},
                                         CompletionCase{"two_chromaticities", {1, 14}, {}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpectralizerTest, BasesThatCannotBeCompleted) {
    ov::SpectrumArray infrared = patches({3});
    infrared.wavelengths.array() += 700.0f;
    const struct {
        const char* name;
        ov::SpectrumArray basis;
        int candidateSet;
    } cases[] = {
        {"no rows", ov::SpectrumArray(chart().wavelengths, 0), 1},
        {"black rows (rank 0)", ov::SpectrumArray(chart().wavelengths, 2), 1},
        {"no candidates", patches({3}), 0},
        {"no projection for the grid", infrared, 1},
    };
    // Failure is reported as an empty optional, unlike the constructors of the spectralizers,
    // which throw.
    for (const auto& c : cases) EXPECT_FALSE(completeSpectralBasisRank(c.basis, c.candidateSet)) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Rank-completing spectralizer

TEST(SpectralizerTest, RankCompletingSpectraProjectBackToTheirColour) {
    // The reconstruction is derived on the 5 nm grid of the colour-matching functions: on a grid
    // at least that fine it is a right inverse of the projection up to float rounding; on the
    // chart's own 10 nm grid its resampling costs up to 0.4 %.
    const Eigen::VectorXf fine = ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{5.0f});
    // `relative` is the allowed error as a fraction of the target's largest component. The
    // single-patch cases pass only if the constructor completes the basis itself.
    const struct {
        const char* name;
        ov::SpectrumArray basis;
        float relative;
    } cases[] = {
        {"chart, 5 nm", ov::resampled(chart(), fine), 1e-5f},
        {"one patch, 5 nm", ov::resampled(patches({3}), fine), 1e-5f},
        {"chart, 10 nm", chart(), 5e-3f},
        {"one patch, 10 nm", patches({3}), 5e-3f},
    };
    // All 27 combinations are tried, including unbalanced ones such as {0.9, 0.02, 0.02}, so the
    // check does not rest on near-grey targets.
    const std::vector<float> levels = {0.02f, 0.3f, 0.9f};
    for (const auto& c : cases) {
        const RankCompletingSpectralizer spectralizer(c.basis);
        const auto& spec = spectralizer.getColorSpec();
        ASSERT_TRUE(spec);
        EXPECT_TRUE(spec->isSpectral());
        EXPECT_EQ(spec->getName(), "spectral");
        EXPECT_EQ(spec->getNumChannels(), static_cast<std::size_t>(c.basis.wavelengths.size()));

        // The way back comes from the colour spec and not from the spectralizer, so an error in
        // the reconstruction cannot cancel itself out.
        const auto toXyz = ColorSpec::xyzE()->getTransformFromSpectra(c.basis.wavelengths, 1);
        ASSERT_TRUE(toXyz);
        for (float x : levels)
            for (float y : levels)
                for (float z : levels) {
                    const std::vector<float> spectrum = spectralizer.spectralize({x, y, z});
                    ASSERT_EQ(spectrum.size(), static_cast<std::size_t>(c.basis.wavelengths.size()));
                    const std::vector<float> back = applied(*toXyz, spectrum);
                    // For {0.02, 0.3, 0.9} at 1e-5 each component may be off by 9e-6, the small
                    // one included.
                    const float tolerance = c.relative * std::max({x, y, z});
                    EXPECT_NEAR(back[0], x, tolerance) << c.name;
                    EXPECT_NEAR(back[1], y, tolerance) << c.name;
                    EXPECT_NEAR(back[2], z, tolerance) << c.name;
                }
    }
}

// ---------------------------------------------------------------------------------------------
// Lookup spectralizer

TEST(SpectralizerTest, LookupGivesEachRowBackForItsOwnColour) {
    // Exact equality is intended. A row's own colour selects that row with factor 1 and leaves a
    // residual of exactly 0, so nothing is added to the row.
    const LookupSpectralizer spectralizer(chart());
    EXPECT_EQ(spectralizer.getColorSpec()->getNumChannels(), static_cast<std::size_t>(chart().wavelengths.size()));
    const std::vector<Triple> colors = colorsOf(chart());
    for (std::size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(spectralizer.spectralize(colors[i]), rowOf(chart(), static_cast<Eigen::Index>(i))) << "patch " << i;
}

// The factor f starts from a limit of 1 / rowMax, but at least 1, and is lowered to the smallest
// target-to-row ratio. Any part above 1 is then halved: with rowMax 0.4 and a target of 3 times
// the colour, the limit 2.5 binds and f = 1 + 1.5 / 2 = 1.75.
TEST(SpectralizerTest, LookupScalesTheRowAsFarAsTheTargetAllows) {
    // One row scaled to `rowMax`; the target is `times` its colour, component by component.
    const struct {
        const char* name;
        float rowMax;
        Triple times;
        float f;
    } cases[] = {
        // Limit 2.5, cut to 2 by the colour test, then half the excess: half the colour is left.
        {"worked example", 0.4f, {2, 2, 2}, 1.5f},
        {"limit binds", 0.4f, {3, 3, 3}, 1.75f},
        // X cuts f to 0.5; the later tests start from 0.5, which Y and Z allow.
        {"tests chain", 0.4f, {0.5f, 0.9f, 0.9f}, 0.5f},
        {"last component cuts", 0.4f, {2, 2, 0.5f}, 0.5f},
        // A maximum above 1 allows no scaling up.
        {"bright row", 2.0f, {3, 3, 3}, 1.0f},
    };
    for (const auto& c : cases) {
        ov::SpectrumArray basis = patches({7});
        // The row must be scaled before its colour is taken below, because the target is a
        // multiple of the scaled row's colour.
        basis.values *= c.rowMax / basis.values.maxCoeff();
        ASSERT_FLOAT_EQ(basis.values.maxCoeff(), c.rowMax) << c.name;
        const Triple color = colorsOf(basis)[0];
        Triple target, residual;
        for (int k = 0; k < 3; ++k) {
            target[k] = c.times[k] * color[k];
            // The part of the target that the scaled row leaves open. For the chained case this is
            // 0 in X and 0.4 times the colour in Y and Z.
            residual[k] = target[k] - c.f * color[k];
        }
        // The expected spectrum is the fallback for the residual plus f times the row, the two
        // parts the lookup has to add up.
        std::vector<float> expected = fallbackOf(basis.wavelengths, residual);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] += c.f * basis.values(0, static_cast<Eigen::Index>(i));
        SCOPED_TRACE(c.name);
        expectSpectraNear(LookupSpectralizer(basis).spectralize(target), expected, 1e-6f);
    }
}

TEST(SpectralizerTest, LookupSendsTargetsWithoutPositiveComponentsToTheFallback) {
    const LookupSpectralizer spectralizer(chart());
    const Triple grey = colorsOf(patches({19}))[0];
    // One component at or below zero is enough, and there is no tolerance: -1e-6 in Z counts as
    // much as -0.1 in X. The result must equal the fallback exactly, with no share of a chart row.
    const Triple targets[] = {
        {grey[0], 0.0f, grey[2]},
        {-0.1f, grey[1], grey[2]},
        {grey[0], grey[1], -1e-6f},
        {0.0f, 0.0f, 0.0f},
    };
    for (const Triple& t : targets)
        EXPECT_EQ(spectralizer.spectralize(t), fallbackOf(chart().wavelengths, t)) << t[0] << " " << t[1] << " " << t[2];
}

TEST(SpectralizerTest, LookupKeepsTheEarlierOfEqualResiduals) {
    // Two metamers: the same values where the colour-matching functions are defined, different
    // values beyond them, so both leave the same residual for their common colour.
    const Eigen::VectorXf grid = ov::getRegularWavelengths(360.0f, 900.0f, ov::WavelengthInterval{1.0f});
    // Resampled once, and both rows of the pair are copied from this result, so they agree bit for
    // bit up to 850 nm.
    const ov::SpectrumArray onGrid = ov::resampled(patches({11}), grid);
    ov::SpectrumArray pair(grid, 2);
    pair.values.row(0) = onGrid.values.row(0);
    pair.values.row(1) = onGrid.values.row(0);
    for (Eigen::Index i = 0; i < grid.size(); ++i)
        if (grid[i] > 850.0f) pair.values(1, i) = 0.05f;
    const std::vector<Triple> colors = colorsOf(pair);
    // The tie must be exact, or one row would win by rounding. The next check makes sure the rows
    // still differ, as otherwise the result could not show which one was chosen.
    ASSERT_EQ(colors[0], colors[1]);
    ASSERT_NE(rowOf(pair, 0), rowOf(pair, 1));

    // Both orders are run, so the winner has to follow the position in the basis: row 0 is
    // expected each time, whichever of the two spectra it holds.
    const struct {
        const char* name;
        std::vector<Eigen::Index> order;
    } cases[] = {{"plain first", {0, 1}}, {"extended first", {1, 0}}};
    for (const auto& c : cases) {
        ov::SpectrumArray basis(grid, 2);
        for (std::size_t i = 0; i < 2; ++i) basis.values.row(static_cast<Eigen::Index>(i)) = pair.values.row(c.order[i]);
        EXPECT_EQ(LookupSpectralizer(basis).spectralize(colors[0]), rowOf(basis, 0)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

template <class Spectralizer>
void expectSpectralizationFailed(const ov::SpectrumArray& basis, const char* name) {
    // Only std::runtime_error with this exact text passes. A constructor that succeeds is reported
    // as a failure, and an exception of another type leaves the helper and fails the test.
    try {
        Spectralizer s(basis);
        ADD_FAILURE() << name;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "spectralization failed") << name;
    }
}

TEST(SpectralizerTest, ConstructionFailsWithoutATransform) {
    ov::SpectrumArray nanGrid = patches({1, 2, 3});
    // One NaN among the wavelengths is enough to make both constructors fail, although the spectra
    // themselves are valid.
    nanGrid.wavelengths[4] = std::nanf("");
    expectSpectralizationFailed<RankCompletingSpectralizer>(nanGrid, "NaN in the grid");
    expectSpectralizationFailed<LookupSpectralizer>(nanGrid, "NaN in the grid");
    // The default reconstruction onto an infrared grid exists, but its rows have no colour.
    ov::SpectrumArray infrared = patches({1, 2, 3});
    infrared.wavelengths.array() += 700.0f;
    expectSpectralizationFailed<RankCompletingSpectralizer>(infrared, "infrared grid");
    expectSpectralizationFailed<LookupSpectralizer>(infrared, "infrared grid");
}

TEST(SpectralizerTest, ColoursMustBeTriples) {
    EXPECT_EQ(detail::toTriples({Eigen::Vector3f(1, 2, 3)}), (std::vector<Triple>{{1, 2, 3}}));
    // The wrong size is placed second, after a valid triple, so the conversion has to check each
    // entry and not just the first. Both a shorter and a longer vector must be refused.
    for (const Eigen::Index size : {2, 4}) {
        try {
            detail::toTriples({Eigen::Vector3f(1, 2, 3), Eigen::VectorXf::Zero(size)});
            ADD_FAILURE() << size;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Dynamic Eigen Matrix columns do not match the conversion template");
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::utils

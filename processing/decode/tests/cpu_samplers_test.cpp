// The CPU samplers: branch choices, the lobe walk, texel lookup and flip, the densities'
// agreement with sample, the parameters taken from SVBRDF decoders, the stored factorised
// sampler, the registry and createSampler.
#include "processing/decode/cpu_samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/ggx_sampler_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/logging.h"
#include "processing/utils/tangent_frame.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using brdf::svbrdf;

// Samplers whose settings and parameter image a test sets directly.
template <class Base>
class Configured : public Base {
public:
    // Records of `channels` floats, width x height, all alike until changed.
    void setTexels(std::uint64_t width, std::uint64_t height, const std::vector<float>& record) {
        // The records are interleaved, float after float with no gap, and the image has a depth of
        // 1. The this-> is needed because Base is a template parameter, so plain name lookup does
        // not find its members.
        this->parameters = ov::Image<float>(ov::ImageDimensions(width, height, 1, record.size()));
        for (std::uint64_t k = 0; k < width * height; ++k)
            std::copy(record.begin(), record.end(), this->parameters.data() + k * record.size());
    }
    // Texels are stored row by row: in a 4 x 2 image with 6 channels, column 2 of row 1 starts at
    // float (1 * 4 + 2) * 6 = 36. Neither index is checked, and setTexels replaces the image, so
    // fetch the pointer again after calling it.
    float* texel(std::uint64_t column, std::uint64_t row) {
        return this->parameters.data() + (row * this->parameters.getWidth() + column) * this->parameters.getChannels();
    }
    // Nothing here derives this flag from the record length, so a test has to keep the two in
    // step. Single-lobe isotropic records have 6 floats, anisotropic ones 8: alpha along x, alpha
    // along y and the frame's angle follow pd and ps.
    void setAnisotropic(bool value) { this->anisotropic = value; }
};

// A class rather than an alias like TestWard, because it needs one more setter. With more than one
// lobe, a record holds a pair of alpha and weight per lobe after ps.
class TestGGX : public Configured<GGXSamplerCPU> {
public:
    void setLobeCount(int n) { lobeCount = n; }
};
using TestWard = Configured<WardSamplerCPU>;

const float kUp[3] = {0.0f, 0.0f, 1.0f};
// Which texel this picks makes no difference in the tests that use it: their images are empty, 1 x
// 1 or filled with one record.
const float kUv[2] = {0.3f, 0.6f};

// Divides by the length without a test for zero, so the vector must not be null. The caller below
// guarantees that by keeping z at 0.05 or more.
void unit(float* v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= n;
}

// The diffuse branch's direction for (xi1, xi2) with normal (0, 0, 1): the frame's b is -y.
void cosineExpected(float xi1, float xi2, float* wi) {
    // Taking the root of xi1 as the radius spreads the points evenly over the unit disc, and
    // lifting them onto the hemisphere then gives a cosine density. For xi1 = 0.4 and xi2 = 0.15:
    // r = 0.6325, phi = 0.9425 and wi = (0.372, -0.512, 0.775).
    const float r = std::sqrt(xi1), phi = 6.28318530717959f * xi2;
    wi[0] = r * std::cos(phi);
    wi[1] = -r * std::sin(phi);
    wi[2] = std::sqrt(std::max(0.0f, 1.0f - r * r));
}

TEST(TangentFrame, BuildsTheFrameAsSpecified) {
    struct Row {
        float n[3];
        float angle;
        float t[3], b[3];
    };
    // In the rows with normal (0, 0, 1), b equals t x n, so the frame is left-handed. A quarter
    // turn moves t to where b was and b to the opposite of the old t. For a normal along y two
    // zero vectors are expected; NaN would fail the comparison.
    const Row rows[] = {
        {{0, 0, 1}, 0.0f, {1, 0, 0}, {0, -1, 0}},
        {{0, 1, 0}, 0.7f, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, 1.5707964f, {0, -1, 0}, {-1, 0, 0}},
    };
    for (const Row& row : rows) {
        float t[3], b[3];
        utils::buildTangentFrame(row.n, row.angle, t, b);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(t[i], row.t[i], 1e-6f);
            EXPECT_NEAR(b[i], row.b[i], 1e-6f);
        }
    }
}

TEST(TexelSamplers, BranchChoiceIsStrictForWardAndGGX) {
    // Ward record: normal, pd, ps, alpha; GGX record: normal, pd, ps, alpha.
    const float wo[3] = {0.2f, 0.1f, 0.97467943f};
    struct Row {
        float xi0;
        bool diffuse;
    };
    TestWard ward;
    ward.setTexels(1, 1, {0, 0, 1, 0.3f, 0.7f, 0.2f});
    TestGGX ggx;
    ggx.setTexels(1, 1, {0, 0, 1, 0.3f, 0.7f, 0.2f});
    // pd is 0.3 in both records and the diffuse branch needs xi0 < pd: 0.29 takes it, while 0.3
    // itself already goes to the lobe. A comparison with <= would fail on the middle row.
    for (const Row& row : {Row{0.2f, true}, Row{0.3f, false}, Row{0.29f, true}}) {
        SCOPED_TRACE(row.xi0);
        float expected[3];
        cosineExpected(0.4f, 0.15f, expected);
        for (SamplerInterface* s : {static_cast<SamplerInterface*>(&ward), static_cast<SamplerInterface*>(&ggx)}) {
            float wi[3];
            EXPECT_GT(s->sample(row.xi0, 0.4f, 0.15f, wo, kUv, wi, nullptr), 0.0f);
            // Only x and y are compared, since unit length fixes z for a direction above the
            // horizon. The lobe turns the same xi1 and xi2 into another direction, so a match
            // tells the branch without a look inside the sampler.
            const bool cosine = std::fabs(wi[0] - expected[0]) < 1e-6f && std::fabs(wi[1] - expected[1]) < 1e-6f;
            EXPECT_EQ(cosine, row.diffuse);
        }
    }
}

TEST(TexelSamplers, GGXLobeWalkChoosesByWeight) {
    // Three lobes of weights 0.2, 0.3, 0.5 and pd = 0; xi0 = 0.1 gives x = 0.3: lobe 1.
    TestGGX three;
    three.setLobeCount(3);
    // After ps come the pairs of alpha and weight: (0.05, 0.2), (0.4, 0.3), (0.9, 0.5). The
    // running sums are 0.2, 0.5 and 1.0, so x = 0.3 passes lobe 0 and stops at lobe 1.
    three.setTexels(1, 1, {0, 0, 1, 0.0f, 1.0f, 0.05f, 0.2f, 0.4f, 0.3f, 0.9f, 0.5f});
    TestGGX one;
    // The reference keeps the default single lobe, whose record ends with alpha and carries no
    // weight. Its alpha of 0.4 equals that of lobe 1.
    one.setTexels(1, 1, {0, 0, 1, 0.0f, 1.0f, 0.4f});
    const float wo[3] = {0.3f, 0.0f, 0.9539392f};
    float a[3], b[3];
    const float pa = three.sample(0.1f, 0.35f, 0.6f, wo, kUv, a, nullptr);
    const float pb = one.sample(0.1f, 0.35f, 0.6f, wo, kUv, b, nullptr);
    ASSERT_GT(pb, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(a[i], b[i]) << "the alpha of lobe 1 drew the direction";
    // The returned density covers the chosen lobe alone, not the sum over all three: ps * weight =
    // 1 * 0.3 times what the single-lobe sampler returns. The tolerance scales with pb.
    EXPECT_NEAR(pa, 0.3f * pb, 1e-6f * pb) << "ps times the chosen lobe's weighted density";
}

TEST(TexelSamplers, LookupRoundsThenWrapsAndFlipsUntilTold) {
    // pd = column / 10 (ps 0), so the pdf of a direction tells the column; 4 x 2 texels.
    TestWard ward;
    ward.setTexels(4, 2, {0, 0, 1, 0, 0, 0.3f});
    // Row 0 gets pd = 0.1 to 0.4 and row 1 gets 0.6 to 0.9, so the eight texels all differ and
    // 0.55 separates the rows.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 2; ++r) ward.texel(c, r)[3] = 0.1f * static_cast<float>(c + 1) + (r == 1 ? 0.5f : 0.0f);
    const auto texelOf = [&](float u, float v) {
        const float uv[2] = {u, v};
        // Along the normal the cosine density is pd / pi, so the factor gives pd back. Column 2 of
        // row 1 yields 0.8, which is above 0.55, hence row 1, and then (0.8 - 0.5) * 10 - 1 = 2.
        // Rounding absorbs the float error.
        const float p = ward.pdf(kUp, kUp, uv, nullptr) * 3.14159265f;
        const int row = p > 0.55f ? 1 : 0;
        return std::make_pair(static_cast<int>(std::lround((p - 0.5f * row) * 10.0f)) - 1, row);
    };
    EXPECT_TRUE(ward.isFlipped()) << "a new sampler flips v";
    // 0.999 * 4 = 3.996 rounds to 4 and wraps to column 0, where truncation would give 3. In the
    // next check -0.25 * 4 = -1 wraps to 3, so the wrap has to cope with negative indices, and 0.3
    // * 4 = 1.2 gives 1.
    EXPECT_EQ(texelOf(0.999f, 0.0f).first, 0) << "rounding, then wrap";
    EXPECT_EQ(texelOf(-0.25f, 0.0f).first, 3);
    EXPECT_EQ(texelOf(0.3f, 0.0f).first, 1);
    // v = 0.25: row 1 unflipped, row 0 flipped.
    EXPECT_EQ(texelOf(0.0f, 0.25f).second, 0);
    struct Row {
        int origin;
        bool flipped;
    };
    // The order of the rows matters. The sampler starts out flipped, so the first row shows that a
    // top-left origin clears the flag, and the unset origin comes after the bottom-left one has
    // set it again.
    for (const Row& row : {Row{test::kTopLeft, false}, Row{test::kBottomLeft, true}, Row{test::kUnset, false}}) {
        SCOPED_TRACE(row.origin);
        ward.setTextureOrigin(test::origin(row.origin));
        EXPECT_EQ(ward.isFlipped(), row.flipped);
        // Unflipped, 0.25 * 2 = 0.5 rounds up to row 1. Flipped, (1 - 0.25) * 2 = 1.5 rounds to 2
        // and wraps to row 0.
        EXPECT_EQ(texelOf(0.0f, 0.25f).second, row.flipped ? 0 : 1);
    }
    ward.setTextureOrigin(axf::ImageOrigin());
    EXPECT_FALSE(ward.isFlipped()) << "a default (unset) origin clears it";
}

TEST(TexelSamplers, SampleDensityEqualsPdfAndFailsBelowTheHemisphere) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    struct Row {
        const char* what;
        bool ggx, anisotropic;
        std::vector<float> record;
    };
    // The normals lean by 0.1 along x or y, so a mix-up of the shading frame and the world axes
    // shows, which a normal of (0, 0, 1) could hide. The anisotropic records also turn the frame
    // by 0.6.
    const Row rows[] = {
        {"Ward isotropic", false, false, {0.1f, 0.0f, 0.99498744f, 0.3f, 0.7f, 0.25f}},
        {"Ward anisotropic", false, true, {0.0f, 0.1f, 0.99498744f, 0.3f, 0.7f, 0.15f, 0.4f, 0.6f}},
        {"GGX isotropic", true, false, {0.1f, 0.0f, 0.99498744f, 0.3f, 0.7f, 0.25f}},
        {"GGX anisotropic", true, true, {0.0f, 0.1f, 0.99498744f, 0.3f, 0.7f, 0.15f, 0.4f, 0.6f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestWard ward;
        TestGGX ggx;
        // Both samplers exist in each round and the row selects one; the cast gives the two
        // branches of the conditional a common type.
        SamplerInterface& s = row.ggx ? static_cast<SamplerInterface&>(ggx) : ward;
        (row.ggx ? ggx.setTexels(2, 2, row.record) : ward.setTexels(2, 2, row.record));
        ward.setAnisotropic(row.anisotropic);
        ggx.setAnisotropic(row.anisotropic);
        int drawn = 0;
        for (int k = 0; k < 2000; ++k) {
            float wo[3] = {u(rng) - 0.5f, u(rng) - 0.5f, u(rng) + 0.05f};
            unit(wo);
            float wi[3];
            // The order in which call arguments are evaluated is unspecified, so compilers may
            // hand the three draws over differently. Nothing here relies on particular draws, and
            // new checks should not either.
            const float p = s.sample(u(rng), u(rng), u(rng), wo, kUv, wi, nullptr);
            // Zero is the failure value and comes together with wi.z = -1, so a caller can
            // recognise a failed draw from either. Some failures are normal, since a mirrored
            // direction can end up below the horizon.
            if (p == 0.0f) {
                ASSERT_EQ(wi[2], -1.0f);
                continue;
            }
            ++drawn;
            ASSERT_GT(wi[2], 0.0f);
            // pdf is not told which branch produced wi, so agreement means that sample returns the
            // density of both branches combined, not just that of the one it took. The bound is
            // 0.2 percent plus a small absolute part for densities near zero.
            const float expected = s.pdf(wi, wo, kUv, nullptr);
            ASSERT_NEAR(p, expected, 2e-3f * expected + 1e-5f) << k;
        }
        // Failed draws skip the comparison, so without this floor the loop would also pass if
        // every draw failed.
        EXPECT_GT(drawn, 1500);
        // The ends of the unit interval: a finite draw or a failure, never NaN.
        for (float xi1 : {0.0f, 1.0f})
            for (float xi2 : {0.0f, 0.99999994f, 1.0f}) {
                float wi[3];
                // xi0 = 0.9 is above pd = 0.3, so these draws go through the lobe. 0.99999994 is
                // the largest float below 1.
                const float p = s.sample(0.9f, xi1, xi2, kUp, kUv, wi, nullptr);
                EXPECT_TRUE(std::isfinite(p) && std::isfinite(wi[0]) && std::isfinite(wi[1]) && std::isfinite(wi[2]))
                    << xi1 << " " << xi2;
                EXPECT_EQ(p > 0.0f, wi[2] > 0.0f) << xi1 << " " << xi2;
            }
        // Below the shading hemisphere: sample fails, pdf is 0 even for the mirror direction.
        const float below[3] = {0.0f, 0.0f, -1.0f}, mirror[3] = {0.3f, 0.0f, -0.9539392f};
        // Preset to 1, so that the -1 checked below must have been written by the failing call.
        float wi[3] = {1, 1, 1};
        EXPECT_EQ(s.sample(0.5f, 0.5f, 0.5f, below, kUv, wi, nullptr), 0.0f);
        EXPECT_EQ(wi[2], -1.0f);
        const float wo[3] = {-0.3f, 0.0f, 0.9539392f};
        // The two directions are exact opposites, so wi + wo is the null vector and has no
        // normalised half vector. The result must still be exactly 0; NaN would fail the
        // comparison.
        EXPECT_EQ(s.pdf(mirror, wo, kUv, nullptr), 0.0f);
    }
}

TEST(TexelSamplers, EmptyImagesAndShortRecordsAreRefused) {
    TestWard ward;
    float wi[3] = {1, 1, 1};
    EXPECT_EQ(ward.sample(0.5f, 0.5f, 0.5f, kUp, kUv, wi, nullptr), 0.0f) << "no parameters: no modulo by zero";
    EXPECT_EQ(wi[2], -1.0f);
    EXPECT_EQ(ward.pdf(kUp, kUp, kUv, nullptr), 0.0f);
    const float nanUv[2] = {std::nanf(""), 0.0f};
    // With a valid uv this record has a positive density along the normal, so the 0 can only come
    // from the NaN coordinate. Converting NaN to an integer index is undefined in C++, so it has
    // to be caught before the lookup.
    ward.setTexels(2, 2, {0, 0, 1, 0.5f, 0.5f, 0.2f});
    EXPECT_EQ(ward.pdf(kUp, kUp, nanUv, nullptr), 0.0f);

    ov::test::TempFolder folder;
    const std::string path = (folder / "samplers.axf").string();
    axf::AxFFile file(ov::from_utf8(path), false, false, false);
    auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
    auto* reps = material->getRepresentationsNode(true);
    struct Row {
        const char* what;
        const std::string* type;
        const char* dataset;
        std::uint64_t channels;
        // ward selects the sampler that loads, whatever the node's type. In the last two rows
        // sampler and dataset name fit each other and only the node type differs, so a matching
        // dataset alone must not be enough.
        bool ward, loads;
    };
    const std::string& wardType = axf::AxFWardSamplerNode::getTypeName();
    const std::string& ggxType = axf::getGGXSamplerTypeName();
    const Row rows[] = {
        {"Ward, 6 channels", &wardType, "ndsa", 6, true, true},
        {"Ward, 5 channels", &wardType, "ndsa", 5, true, false},
        {"GGX, 6 channels", &ggxType, "ndsaf", 6, false, true},
        {"GGX, 4 channels", &ggxType, "ndsaf", 4, false, false},
        {"GGX data under a Ward node", &wardType, "ndsaf", 6, false, false},
        {"Ward data under a GGX node", &ggxType, "ndsa", 6, true, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a representation of its own, so a sampler node from an earlier row cannot
        // be picked up.
        auto* rep = reps->createChild<axf::AxFSvbrdfNode>(axf::indexToName(static_cast<std::uint64_t>(index++)), false);
        axf::AxFAbstractSamplerNode* node = rep->createSamplerNode(*row.type);
        ASSERT_NE(node, nullptr);
        std::vector<float> data(3 * 2 * row.channels, 0.25f);
        // The slowest dimension comes first: 2 rows, 3 columns, then the channels. Width and
        // height differ, so swapping them would show in the size checks below.
        const std::uint64_t extent[3] = {2, 3, row.channels};
        node->writeFloatDataset(row.dataset, data.data(), 3, extent);
        TestWard w;
        TestGGX g;
        SamplerInterface& s = row.ward ? static_cast<SamplerInterface&>(w) : g;
        EXPECT_EQ(s.loadFromNode(rep, nullptr), row.loads);
        const ov::Image<float>& image = row.ward ? w.getParameters() : g.getParameters();
        EXPECT_EQ(image.getWidth(), row.loads ? 3u : 0u);
        EXPECT_EQ(image.getHeight(), row.loads ? 2u : 0u);
    }
}

TEST(TexelSamplers, GGXSamplerNodeRoundTripsThroughTheNodeRegistry) {
    std::unique_ptr<axf::AxFBaseNode> made(axf::AxFNodeRegistry::instance().create("com.orvane.GGXSampler"));
    ASSERT_NE(dynamic_cast<axf::AxFGGXSamplerNode*>(made.get()), nullptr);
    EXPECT_EQ(made->typeName(), axf::getGGXSamplerTypeName());
    // The addresses are compared: both functions must return the same string object, not just
    // equal text.
    EXPECT_EQ(&axf::AxFGGXSamplerNode::getTypeName(), &axf::getGGXSamplerTypeName());
}

// An independent check of the densities, with numpy: the pdf on a fine grid of incident
// directions (cos theta, phi midpoints) is integrated, the samples are binned, and the histogram
// is compared with the cell integrals of the density the draws follow by chi-square. GGX draws
// half vectors by D cos theta_h while its pdf is D / (4 wo.h), so its draws follow pdf times
// cos theta_h. Prints per case: name integral ward_share chi2_per_dof.
const char* const kDensityCheck = R"(import sys
import numpy as np


def ward_share(alpha_x, alpha_y, wo, n=800):
    """The Ward half-vector density integrated over the half vectors whose mirror of wo lies
    above the horizon."""
    mu = (np.arange(n) + 0.5) / n
    phi = (np.arange(2 * n) + 0.5) / (2 * n) * 2 * np.pi
    M, P = np.meshgrid(mu, phi, indexing="ij")
    s = np.sqrt(1 - M * M)
    h = np.stack([s * np.cos(P), s * np.sin(P), M], axis=-1)
    tan2 = (1 - M * M) / (M * M)
    e = np.clip(-tan2 * ((np.cos(P) / alpha_x) ** 2 + (np.sin(P) / alpha_y) ** 2), -30, 30)
    density = np.exp(e) / (np.pi * alpha_x * alpha_y * M ** 3)
    d = h @ wo
    wi_z = 2 * d * h[..., 2] - wo[2]
    mask = (wi_z > 0) & (d > 0)
    return float(np.sum(density * mask) * (1.0 / n) * (2 * np.pi / (2 * n)))


def main(path):
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines) and lines[i]:
        name, kind, ax, ay, wox, woy, woz, nmu, nphi, sub, nsamples = lines[i].split()
        ax, ay = float(ax), float(ay)
        wo = np.array([float(wox), float(woy), float(woz)])
        nmu, nphi, sub, nsamples = int(nmu), int(nphi), int(sub), int(nsamples)
        pdf = np.array(lines[i + 1].split(), dtype=float).reshape(nmu * sub, nphi * sub)
        samples = np.array(lines[i + 2].split(), dtype=float).reshape(-1, 3) if nsamples else np.zeros((0, 3))
        drawn = int(lines[i + 3])
        i += 4
        dmu, dphi = 1.0 / (nmu * sub), 2 * np.pi / (nphi * sub)
        integral = float(pdf.sum() * dmu * dphi)
        # The density the samples follow: the pdf, times cos theta_h for GGX.
        mu = (np.arange(nmu * sub) + 0.5) * dmu
        phi = (np.arange(nphi * sub) + 0.5) * dphi
        M, P = np.meshgrid(mu, phi, indexing="ij")
        s = np.sqrt(1 - M * M)
        wi = np.stack([s * np.cos(P), s * np.sin(P), M], axis=-1)
        h = wi + wo
        h /= np.linalg.norm(h, axis=-1, keepdims=True)
        follow = pdf * (h[..., 2] if kind == "ggx" else 1.0)
        cell = follow.reshape(nmu, sub, nphi, sub).sum(axis=(1, 3)) * dmu * dphi
        expected = cell * drawn
        mu_s = samples[:, 2]
        phi_s = np.mod(np.arctan2(samples[:, 1], samples[:, 0]), 2 * np.pi)
        observed, _, _ = np.histogram2d(mu_s, phi_s, bins=[nmu, nphi], range=[[0, 1], [0, 2 * np.pi]])
        keep = expected >= 5
        chi2 = float(np.sum((observed[keep] - expected[keep]) ** 2 / expected[keep]))
        dof = max(int(keep.sum()) - 1, 1)
        share = ward_share(ax, ay, wo) if kind == "ward" else 0.0
        print(name, "%.5f" % integral, "%.5f" % share, "%.3f" % (chi2 / dof))

main(sys.argv[1])
)";

TEST(TexelSamplers, DensitiesIntegrateToTheirShareAndDrawsFollowThem) {
    struct Row {
        const char* name;
        bool ggx, anisotropic;
        float ax, ay;
    };
    const Row rows[] = {
        {"ward_iso", false, false, 0.25f, 0.25f},
        {"ward_aniso", false, true, 0.2f, 0.45f},
        {"ggx_iso", true, false, 0.3f, 0.3f},
        {"ggx_aniso", true, true, 0.2f, 0.5f},
    };
    const float wo[3] = {0.4f, 0.2f, 0.89442719f};
    // The script bins the draws into 8 x 16 = 128 cells of cos theta and phi. Each cell's integral
    // is summed from 8 x 8 pdf values, so the grid written below is 64 x 128.
    constexpr int kMu = 8, kPhi = 16, kSub = 8, kDraws = 40000;
    ov::test::TempFolder folder;
    const std::string path = (folder / "densities.txt").string();
    {
        // The stream lives in this inner block so that it is flushed and closed before the script
        // opens the file.
        std::ofstream out(path);
        out.precision(7);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (const Row& row : rows) {
            // pd = 0, ps = 1; the frame's angle is 0.
            std::vector<float> record = {0, 0, 1, 0.0f, 1.0f, row.ax};
            if (row.anisotropic) record.insert(record.end(), {row.ay, 0.0f});
            TestWard ward;
            TestGGX ggx;
            SamplerInterface& s = row.ggx ? static_cast<SamplerInterface&>(ggx) : ward;
            (row.ggx ? ggx.setTexels(1, 1, record) : ward.setTexels(1, 1, record));
            ward.setAnisotropic(row.anisotropic);
            ggx.setAnisotropic(row.anisotropic);
            std::vector<float> samples;
            for (int k = 0; k < kDraws; ++k) {
                float wi[3];
                // Failed draws are not written but still count in kDraws. A cell's expected count
                // is its integral times all draws; scaling by the successes alone would set it too
                // high whenever part of the lobe lies below the horizon.
                if (s.sample(u(rng), u(rng), u(rng), wo, kUv, wi, nullptr) > 0.0f) samples.insert(samples.end(), wi, wi + 3);
            }
            // Each case takes four lines, in the order the script reads them: this header, the pdf
            // grid, the samples and the number of draws. The script advances by four, so the
            // samples line has to be there even when it is empty.
            out << row.name << ' ' << (row.ggx ? "ggx" : "ward") << ' ' << row.ax << ' ' << row.ay << ' ' << wo[0]
                << ' ' << wo[1] << ' ' << wo[2] << ' ' << kMu << ' ' << kPhi << ' ' << kSub << ' '
                << samples.size() / 3 << '\n';
            // Equal steps in cos theta and phi cover equal solid angles, so the plain sum times
            // the step sizes is the integral. mu varies slowest, as the script's reshape expects.
            // Midpoints keep mu off the horizon: the first is 0.5 / 64 = 0.0078.
            for (int i = 0; i < kMu * kSub; ++i) {
                for (int j = 0; j < kPhi * kSub; ++j) {
                    const float mu = (static_cast<float>(i) + 0.5f) / (kMu * kSub);
                    const float phi = (static_cast<float>(j) + 0.5f) / (kPhi * kSub) * 6.28318530717959f;
                    const float sine = std::sqrt(1.0f - mu * mu);
                    const float wi[3] = {sine * std::cos(phi), sine * std::sin(phi), mu};
                    out << s.pdf(wi, wo, kUv, nullptr) << ' ';
                }
            }
            out << '\n';
            for (float v : samples) out << v << ' ';
            out << '\n' << kDraws << '\n';
        }
    }
    std::istringstream lines(brdf::test::h5pyOutput(kDensityCheck, path));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name;
        double integral = 0, share = 0, chi2 = 1e9;
        ASSERT_TRUE(lines >> name >> integral >> share >> chi2) << lines.str();
        EXPECT_EQ(name, row.name);
        // The value is chi-square per degree of freedom, near 1 when draws and density agree.
        // Cells that expect fewer than 5 draws do not enter it.
        EXPECT_LT(chi2, 2.0) << "the draws follow the density";
        // The script prints a share of 0 for GGX, so only the Ward rows have a value to compare
        // the integral with.
        if (!row.ggx) {
            EXPECT_GT(share, 0.6);
            EXPECT_NEAR(integral, share, 0.02 * share) << "the pdf integrates to the lobe's share above the horizon";
        }
    }
}

// SVBRDF decoders over in-memory records with constant colours.
std::unique_ptr<SvbrdfCPU> decoderOf(const brdf::BrdfModelInfo& info, float diffuse, float specular,
                                     std::vector<float> lobe) {
    auto s = boost::make_shared<svbrdf>();
    s->setModel(info, 0);
    s->parameterResources[axf::DiffuseColor] = brdf::test::constant({diffuse, diffuse, diffuse});
    s->parameterResources[axf::SpecularColor] = brdf::test::constant({specular, specular, specular});
    s->parameterResources[axf::SpecularLobes] = brdf::test::constant(std::move(lobe), L"Lobe");
    if (info.hasFresnel) s->parameterResources[axf::Fresnel] = brdf::test::constant({0.04f}, L"Fresnel");
    auto decoder = std::make_unique<SvbrdfCPU>();
    // A refused model yields a null decoder, which the caller has to check before use.
    if (!decoder->adoptModel(s, test::origin(test::kBottomLeft))) return nullptr;
    return decoder;
}

TEST(TexelSamplers, SelectionSharesFromSvbrdfDecoders) {
    (void)utils::globalLogger();
    const brdf::BrdfModelInfo ward = brdf::test::describe(L"Ward", L"Ward1992", nullptr);
    const brdf::BrdfModelInfo ggx = brdf::test::describe(L"GGX", nullptr, L"Schlick1994");
    struct Row {
        const char* what;
        bool isWard;
        float d, s;
        float pd, ps;
    };
    // The shares are d / (d + s) and s / (d + s). For Ward, s = 0.05 is raised to 0.1, which makes
    // the sum 1.05 and the shares about 0.905 and 0.095. The floor does not act when both colours
    // are 0, or ps would come out as 1. GGX has no floor: 0.6 / 0.8 = 0.75.
    const Row rows[] = {
        {"Ward d = s = 0", true, 0.0f, 0.0f, 1.0f, 0.0f},
        {"Ward 0.95 / 0.05 with the 0.1 floor", true, 0.95f, 0.05f, 0.95f / 1.05f, 0.1f / 1.05f},
        {"GGX d = s = 0", false, 0.0f, 0.0f, 0.5f, 0.5f},
        {"GGX plain shares", false, 0.6f, 0.2f, 0.75f, 0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto decoder = decoderOf(row.isWard ? ward : ggx, row.d, row.s, {0.3f});
        ASSERT_NE(decoder, nullptr);
        WardSamplerCPU w;
        GGXSamplerCPU g;
        TexelSamplerCPU& s = row.isWard ? static_cast<TexelSamplerCPU&>(w) : g;
        ASSERT_TRUE(s.loadFromCPUDecoder(nullptr, *decoder, nullptr));
        EXPECT_TRUE(s.isFlipped()) << "the decoder's bottom-left origin";
        const float* texel = s.getParameters().data();
        EXPECT_EQ(s.getParameters().getChannels(), 6u);
        EXPECT_FLOAT_EQ(texel[3], row.pd);
        EXPECT_FLOAT_EQ(texel[4], row.ps);
        EXPECT_EQ(texel[2], 1.0f) << "a 1 x 1 decoder has the normal (0, 0, 1)";
        const float lobe = 0.3f;
        // The Ward sampler stores the width as the decoder's model scales it, the GGX sampler the
        // plain alpha. Asking the model for the expected value keeps the test independent of the
        // scaling formula.
        EXPECT_FLOAT_EQ(texel[5], row.isWard ? decoder->getModel()->brdfModel->getLobeWidthScaled(&lobe) : lobe);
    }
    // A decoder that is not an SVBRDF decoder is refused silently.
    TransmissiveLayeredCPU other;
    EXPECT_FALSE(WardSamplerCPU().loadFromCPUDecoder(nullptr, other, nullptr));
    EXPECT_FALSE(GGXSamplerCPU().loadFromCPUDecoder(nullptr, other, nullptr));
}

}  // namespace
}  // namespace KORVELT::decode

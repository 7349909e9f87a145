// The per-texel parameter block of the SVBRDF record: layout, size, defaults and sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/gaussian_brdf_model.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::key;
using test::describe;
using test::setPixel;

// The tests count this text in the captured log, so it has to match what the record writes. They
// expect 0 hits while sampling succeeds and 1 after a failed sampling, however often the block is
// filled.
constexpr const wchar_t* kResourceWarning =
    L"Invalid resources for given SVBRDF representation (e.g. wrong number of channels)! Ignoring respective "
    L"resources.";

// Owns the buffer a record writes its parameters into. The constructor sizes it once, from bytes
// to floats, so the model and coating objects must be in place before a Block is made. No test
// expects the start value -7, so a checked slot that evaluateParameters leaves unwritten shows up.
// The record is held by reference and must outlive the Block.
struct Block {
    explicit Block(svbrdf& s) : record(s), values(s.getParameterBlockSize() / 4, -7.0f) {}
    // The returned layout points into values, so its pointers stay usable after the layout object
    // is gone, but not after the Block is. The 3 is the number of colour channels and must agree
    // with the record's target colour spec. A second call overwrites the same buffer.
    SvbrdfParameterLayout fill(bool coating = false) {
        const double position[2] = {0.5, 0.5};
        record.evaluateParameters(position, axf::ImageOrigin(), values.data(), true, true, coating, false);
        return computeParameterBlockLayout(values.data(), *record.brdfModel, record.coatingReflection.get(),
                                           record.coatingTransmission.get(), 3);
    }
    svbrdf& record;
    std::vector<float> values;
};

class SvbrdfParameterBlock : public ::testing::Test {
protected:
    // The comma expression calls globalLogger() before the capture is constructed, so the logger
    // already exists when capturing starts.
    SvbrdfParameterBlock() : capture(((void)utils::globalLogger(), L"")) {}
    utils::test::LogCapture capture;
};

TEST_F(SvbrdfParameterBlock, GgxDefaultsWithoutResources) {
    svbrdf s;
    EXPECT_EQ(s.getParameterBlockSize(), 0u) << "no model object";
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    Block block(s);
    const SvbrdfParameterLayout b = block.fill();
    ASSERT_EQ(s.targetColorSpec->getNumChannels(), 3u);
    // A new record carries the refractive coat model, whose transmission colour takes part.
    ASSERT_TRUE(s.coatingTransmission->usesTransmissionColor());
    // Sizes are in bytes, hence the factor 4. The 4 * 3 stands for the diffuse, specular,
    // transmission and coating transmission colours with three channels each.
    ASSERT_EQ(s.getParameterBlockSize(), 4u * (11 + b.L + b.G + b.F + b.S + 4 * 3));
    EXPECT_EQ(b.coatingTransmissionColor + 3, block.values.data() + block.values.size());
    EXPECT_EQ(*b.alpha, 1.0f);
    EXPECT_EQ(b.normal[0], 0.0f);
    EXPECT_EQ(b.normal[1], 0.0f);
    EXPECT_EQ(b.normal[2], 1.0f);
    EXPECT_EQ(*b.anisotropyRotation, 0.0f);
    EXPECT_EQ(*b.specularAmount, 1.0f);
    EXPECT_EQ(*b.clearCoatIOR, 1.0f);
    for (int i = 0; i < b.L; ++i) EXPECT_EQ(b.specularLobe[i], 0.5f);
    // Without this the loop below would pass unchecked for a model that has no Fresnel parameters.
    ASSERT_GT(b.F, 0);
    for (int i = 0; i < b.F; ++i) EXPECT_EQ(b.fresnel[i], 1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.diffuseColor[i], 0.0f);
        EXPECT_EQ(b.specularColor[i], 1.0f);
        EXPECT_EQ(b.transmissionColor[i], 0.0f);
    }
    EXPECT_EQ(b.sheenLobe, nullptr);
    EXPECT_EQ(b.coatingTransmissionColor[0], 1.0f);
    EXPECT_EQ(b.coatingRoughness, nullptr);
    EXPECT_EQ(capture.count(kResourceWarning), 0);
}

TEST_F(SvbrdfParameterBlock, SpecularColourFromFresnelUnlessNormalised) {
    struct Case {
        const wchar_t* fresnel;
        float specular;
    };
    // With no specular colour resource, the default 1 is divided by the Fresnel value: 1 / 0.04 =
    // 25. The normalised variant leaves it at 1.
    for (const Case c : {Case{L"Schlick1994", 25.0f}, Case{L"Schlick1994Normalized", 1.0f}}) {
        svbrdf s;
        s.setModel(describe(L"GGX", c.fresnel), 0);
        setPixel(s, axf::Fresnel, {0.04f});
        Block block(s);
        const SvbrdfParameterLayout b = block.fill();
        EXPECT_FLOAT_EQ(b.fresnel[0], 0.04f);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(b.specularColor[i], c.specular) << c.fresnel;
    }
}

TEST_F(SvbrdfParameterBlock, SampledParts) {
    svbrdf s;
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    setPixel(s, axf::DiffuseColor, {0.25f, 0.5f, 0.75f});
    // A single value is spread over the three colour channels, which is why channel 1 is checked
    // below. The transmission colour is treated alike and checked in channel 2.
    setPixel(s, axf::SpecularColor, {0.5f});
    setPixel(s, axf::AnisoRotation, {0.3f});
    setPixel(s, axf::SpecularNormal, {0.0f, 0.0f, 2.0f});
    setPixel(s, axf::TransmissionColor, {0.125f});
    Block block(s);
    const SvbrdfParameterLayout b = block.fill();
    EXPECT_NEAR(b.diffuseColor[0], 0.25f, 1e-5f);
    EXPECT_NEAR(b.diffuseColor[2], 0.75f, 1e-5f);
    EXPECT_FLOAT_EQ(b.specularColor[1], 0.5f) << "a specular colour resource is not divided by Fresnel";
    EXPECT_FLOAT_EQ(*b.anisotropyRotation, 0.3f);
    EXPECT_FLOAT_EQ(b.normal[2], 1.0f) << "the specular normal stands in and is normalised";
    EXPECT_FLOAT_EQ(b.transmissionColor[2], 0.125f);
}

TEST_F(SvbrdfParameterBlock, AlphaIsClamped) {
    for (const auto& [value, expected] : {std::pair{1.7f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.4f, 0.4f}}) {
        svbrdf s;
        s.setModel(describe(L"GGX", L"Schlick1994"), 0);
        setPixel(s, axf::TransparencyAlpha, {value});
        Block block(s);
        EXPECT_FLOAT_EQ(*block.fill().alpha, expected) << value;
    }
}

TEST_F(SvbrdfParameterBlock, NormalExaggeration) {
    const float azimuth = 0.5f;
    const float tilt = 0.785398163f;
    const std::vector<float> normal = {std::cos(azimuth) * std::sin(tilt), std::sin(azimuth) * std::sin(tilt),
                                       std::cos(tilt)};
    struct Case {
        float exaggeration;
        float degrees;
    };
    // The normal starts 45 degrees off the z axis. An exaggeration of 0.5 gives 45 * 1.41421 =
    // 63.6396, which fits a factor of 2 to the power of the exaggeration; 0 then gives the factor
    // 1.
    for (const Case c : {Case{0.5f, 63.6396f}, Case{0.0f, 45.0f}}) {
        svbrdf s;
        s.setModel(describe(L"GGX", L"Schlick1994"), 0);
        s.normalExaggeration = c.exaggeration;
        setPixel(s, axf::DiffuseNormal, normal);
        Block block(s);
        const float* n = block.fill().normal;
        EXPECT_NEAR(std::acos(n[2]) * 180.0 / 3.14159265358979, c.degrees, 1e-3) << c.exaggeration;
        EXPECT_NEAR(std::atan2(n[1], n[0]), azimuth, 1e-5) << "the azimuth stays";
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
}

TEST_F(SvbrdfParameterBlock, BrokenNormalKeepsTheFlatNormal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The zero vector has no direction to normalise, and a NaN would spread to the other
    // components through the length. Both must end as exactly (0, 0, 1), with and without the
    // exaggeration step.
    for (const std::vector<float>& normal : {std::vector<float>{0.0f, 0.0f, 0.0f}, std::vector<float>{nan, 0.0f, 1.0f}}) {
        for (const float exaggeration : {0.0f, 0.5f}) {
            svbrdf s;
            s.setModel(describe(L"GGX", L"Schlick1994"), 0);
            s.normalExaggeration = exaggeration;
            setPixel(s, axf::DiffuseNormal, normal);
            Block block(s);
            const float* n = block.fill().normal;
            EXPECT_EQ(n[0], 0.0f);
            EXPECT_EQ(n[1], 0.0f);
            EXPECT_EQ(n[2], 1.0f);
        }
    }
}

TEST_F(SvbrdfParameterBlock, SizeWithSheenColouredAndRoughCoating) {
    svbrdf s;
    s.setModel(test::describeWithSheen(), 0);
    ASSERT_TRUE(s.brdfModel->hasSheenLobe());
    s.coatingTransmission = std::make_shared<RefractiveCCTModel>();
    s.coatingReflection = std::make_shared<RoughClearCoatReflectionAxF18>();
    const std::size_t L = static_cast<std::size_t>(s.brdfModel->getNumSpecularLobeParameters());
    const std::size_t F = static_cast<std::size_t>(s.brdfModel->getNumFresnelParameters());
    const std::size_t S = static_cast<std::size_t>(s.brdfModel->getNumSheenLobeParameters());
    // Two additions against the plain block: one float for the coating roughness, 11 + 1 = 12, and
    // the sheen colour as the fifth colour.
    EXPECT_EQ(s.getParameterBlockSize(), 4 * (12 + L + F + S + 5 * 3));

    setPixel(s, axf::SheenColor, {0.2f});
    s.coatingParameterResources[axf::TransmissionColor] = axf::resource::makeUniformResource(0.9f);
    s.coatingParameterResources[axf::SpecularLobes] = axf::resource::makeUniformResource(0.3f);
    s.coatingParameterResources[axf::TransmissionIOR] = axf::resource::makeUniformResource(1.5f);
    Block block(s);
    const SvbrdfParameterLayout b = block.fill(true);
    ASSERT_NE(b.coatingRoughness, nullptr);
    EXPECT_EQ(b.coatingRoughness + 1, block.values.data() + block.values.size()) << "the block ends with it";
    EXPECT_FLOAT_EQ(*b.coatingRoughness, 0.3f);
    EXPECT_FLOAT_EQ(b.coatingTransmissionColor[2], 0.9f);
    EXPECT_FLOAT_EQ(*b.clearCoatIOR, 1.5f);
    EXPECT_FLOAT_EQ(b.sheenColor[1], 0.2f);
    EXPECT_EQ(b.sheenLobe[0], 0.5f);

    // Without coating parameters the coating parts keep only their defaults.
    const SvbrdfParameterLayout plain = block.fill(false);
    // The buffer still held 0.3 and 1.5 from the fill before, so these checks also show that the
    // defaults are written anew.
    EXPECT_EQ(*plain.coatingRoughness, 0.0f);
    EXPECT_EQ(*plain.clearCoatIOR, 1.0f);
}

class GaussianLobes : public SvbrdfParameterBlock {
protected:
    // setModel has to come first because it installs its own model object. That object is then
    // replaced by a Gaussian one with 2 * 4 = 8 lobe values.
    GaussianLobes() {
        s.setModel(describe(L"GGX", L"Schlick1994"), 0);
        s.brdfModel = std::make_shared<GaussianBrdfModel<float, 1>>(2, 4, std::vector<float>{0.0f});
    }
    // The values name their place: layer z, channel c holds z + 0.1 * c, so layer 3, channel 1 is
    // 3.1. The four texels of a layer are equal, so the sampling position does not matter.
    void setLobes(std::uint64_t channels, std::uint64_t depth) {
        ov::Image<float> lobes(ov::ImageDimensions(2, 2, depth, channels));
        for (std::uint64_t z = 0; z < depth; ++z)
            for (std::uint64_t y = 0; y < 2; ++y)
                for (std::uint64_t x = 0; x < 2; ++x)
                    for (std::uint64_t c = 0; c < channels; ++c)
                        lobes.data()[((z * 2 + y) * 2 + x) * channels + c] = static_cast<float>(z) + 0.1f * static_cast<float>(c);
        s.setParameterImage(axf::SpecularGaussianLobes, lobes, axf::ImageOrigin(), false);
    }
    svbrdf s;
};

TEST_F(GaussianLobes, TooFewLayersWarnOnceAndKeepDefaults) {
    ASSERT_EQ(s.brdfModel->getNumGaussianLobeParameters(), 8);
    // Three layers where the model needs four: the sampling fails as a whole, and the layers that
    // do exist are not used either.
    setLobes(2, 3);
    Block block(s);
    SvbrdfParameterLayout b = block.fill();
    EXPECT_EQ(capture.count(L"Invalid GaussianLobe resource"), 1) << capture.dump();
    EXPECT_EQ(capture.count(kResourceWarning), 1);
    EXPECT_TRUE(s.resourceWarningIssued);
    for (int i = 0; i < b.G; ++i) EXPECT_EQ(b.gaussianLobe[i], 0.5f);
    b = block.fill();
    EXPECT_EQ(capture.count(L"Invalid GaussianLobe resource"), 1);
    EXPECT_EQ(capture.count(kResourceWarning), 1);
}

// Decoders evaluate one record from several threads: the record's warning still comes once.
TEST_F(GaussianLobes, ThreadsSharingARecordWarnOnce) {
    setLobes(2, 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            // The buffer is private to the thread; the record and its warning flag are shared. 8 *
            // 20 = 160 failing fills must give one warning.
            Block block(s);
            for (int i = 0; i < 20; ++i) block.fill();
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(capture.count(kResourceWarning), 1) << capture.dump();
    EXPECT_TRUE(s.resourceWarningIssued);
    const svbrdf copy(s);
    EXPECT_TRUE(copy.resourceWarningIssued);
}

TEST_F(GaussianLobes, LayersFillTheLobeTable) {
    setLobes(2, 4);
    Block block(s);
    const SvbrdfParameterLayout b = block.fill();
    ASSERT_EQ(b.gaussianLobe, b.specularLobe + b.L);
    for (int k = 0; k < 4; ++k) {
        // Entry 2 * k + c is parameter c of layer k: for k = 3, entries 6 and 7 must be 3.0 and
        // 3.1.
        EXPECT_NEAR(b.gaussianLobe[2 * k], static_cast<float>(k), 1e-5f) << k;
        EXPECT_NEAR(b.gaussianLobe[2 * k + 1], static_cast<float>(k) + 0.1f, 1e-5f) << k;
    }
    EXPECT_FALSE(s.resourceWarningIssued);
}

TEST_F(GaussianLobes, ResourceWithoutChannelsIsAFailedSampling) {
    auto empty = boost::make_shared<axf::resource::Resource>();
    s.parameterResources[axf::SpecularGaussianLobes] = empty;
    Block block(s);
    const SvbrdfParameterLayout b = block.fill();
    for (int i = 0; i < b.G; ++i) EXPECT_EQ(b.gaussianLobe[i], 0.5f);
    EXPECT_EQ(capture.count(kResourceWarning), 1);
}

}  // namespace
}  // namespace KORVELT::brdf

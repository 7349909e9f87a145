// The legacy SVBRDF decoder: the model word, the texel lookup, evaluation against the models
// it holds, sampling against its density, damaged files, and the handle over it.
#include "processing/legacy/svbrdf_decoder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/legacy/btf_interface.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/legacy/tests/btf_test_writer.h"
#include "processing/utils/brdf_sampler.h"

namespace KORVELT::legacy::btfdecode {
namespace {

// A map whose texel (column c, row r) has the normal (0, 0, 1), diffuse and specular values from
// `colour(c, r)` in every channel and lobe parameters `params`; `extra` floats per texel follow.
std::string svbrdfFile(std::uint32_t raw, std::uint32_t width, std::uint32_t height, int channels,
                       const std::vector<float>& params, int extra = 0, std::size_t cut = 0) {
    // The result is prologue, model word, then texels row by row. Callers pass the raw word
    // separately from `channels` and `params`, so they have to agree with it themselves, or differ
    // from it on purpose.
    test::Prologue prologue;
    prologue.signature = "!SVBRDFR";
    prologue.width = width;
    prologue.height = height;
    prologue.views = test::testDirections();
    prologue.lights = test::testDirections();
    std::string out = prologue.bytes();
    test::putU32(out, raw);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            for (float n : {0.0f, 0.0f, 1.0f}) test::putF32(out, n);
            // The diffuse value identifies the texel: in a map four wide, column 1 of row 75 has
            // index 301 and holds 3.01 + 0.1 = 3.11. The lookup test finds out from it which texel
            // was read.
            for (int ch = 0; ch < channels; ++ch) test::putF32(out, 0.01f * static_cast<float>(r * width + c) + 0.1f);
            // The specular values 0.5, 0.6 and 0.7 depend on the channel alone and repeat in every
            // texel.
            for (int ch = 0; ch < channels; ++ch) test::putF32(out, 0.5f + 0.1f * static_cast<float>(ch));
            for (float p : params) test::putF32(out, p);
            // A zero or negative `extra` writes nothing; it does not take floats away.
            for (int e = 0; e < extra; ++e) test::putF32(out, -0.5f);
        }
    // `cut` counts bytes from the end, so 4 removes one float and 1 leaves a float incomplete. It
    // must not exceed the size, as the unsigned subtraction would wrap.
    out.resize(out.size() - cut);
    return out;
}

// The raw word of a model, shadow and channel word w.
std::uint32_t rawOf(std::uint32_t type, std::uint32_t shadow, std::uint32_t channels) {
    // The model takes the low 12 bits, the shadow type the next four, the channels the rest. The
    // stored word is 6 less, with wraparound: model 0 with one channel is 0x10000, stored as
    // 0xFFFA.
    return (type | shadow << 12 | channels << 16) - 6u;
}

bool readInto(svbrdf& decoder, const std::string& bytes) {
    // Any standard exception counts as a refusal, whatever its message. After one, the tests do
    // not look at the decoder's fields.
    std::istringstream in(bytes);
    try {
        decoder.read(in);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(SvbrdfDecoder, ModelWordDecodesTypeShadowAndChannels) {
    // brdfFloats is 3 for the normal, two colours and the lobe parameters, so model 10 with three
    // channels has 3 + 6 + 3 = 12. texelSize adds the shadow values to that. A channel word of 0,
    // as in the first row, is read as three channels.
    const struct {
        std::uint32_t raw;
        int type, shadow, channels, texelSize, brdfFloats;
        bool loads;
    } rows[] = {
        {0, 6, 0, 3, 10, 10, true},                     // w = 6
        {rawOf(6, 8, 3), 6, 1, 3, 16, 10, true},         // 8 reads as the PTM model
        {rawOf(17, 0, 1), 17, 0, 1, 7, 7, true},
        {rawOf(10, 4, 3), 10, 4, 3, 12 + 75, 12, true},
        {rawOf(3, 3, 1), 3, 3, 1, 6 + 25, 6, true},
        {rawOf(1, 2, 3), 1, 2, 3, 10 + 8, 10, true},
        {rawOf(21, 0, 3), 21, 0, 3, 0, 0, true},         // no model: B = 0
        {rawOf(22, 0, 3), 22, 0, 0, 0, 0, false},        // "unsupported BRDF model!"
        {0xFFFFFFFAu, 0, 0, 3, 10, 10, true},           // w wraps to 0
    };
    for (const auto& row : rows) {
        svbrdf decoder;
        // Rows without BRDF floats need the special case, since 0 - 3 - 6 would be a negative
        // vector size. Model 21 then still gets its nine normal and colour floats per texel, and
        // loads although its texel size is 0.
        const int floats = row.brdfFloats == 0 ? 0 : row.brdfFloats - 3 - 2 * row.channels;
        const int extra = row.texelSize - row.brdfFloats;
        EXPECT_EQ(readInto(decoder, svbrdfFile(row.raw, 2, 2, row.channels, std::vector<float>(floats, 0.3f), extra)),
                  row.loads)
            << row.raw;
        // A refused file has no decoded state worth comparing.
        if (!row.loads) continue;
        EXPECT_EQ(decoder.modelType, row.type) << row.raw;
        EXPECT_EQ(decoder.shadowType, row.shadow) << row.raw;
        EXPECT_EQ(decoder.channels, row.channels) << row.raw;
        EXPECT_EQ(decoder.texelSize, row.texelSize) << row.raw;
        EXPECT_EQ(decoder.brdfFloatCount, row.brdfFloats) << row.raw;
        // From shadow type 3 on, the shadow values are kept apart as a texture, so the shader's
        // count stops at the BRDF floats. Types 1 and 2 stay within the texel: 10 + 6 = 16 for the
        // PTM row.
        EXPECT_EQ(decoder.shaderFloatCount, row.shadow >= 3 ? row.brdfFloats : row.texelSize) << row.raw;
        EXPECT_EQ(decoder.hasShadowTexture, row.shadow >= 3) << row.raw;
        // Every shadow type of the table turns on the normal exaggeration, and without a shadow it
        // is zero.
        EXPECT_FLOAT_EQ(decoder.normalExaggeration, row.shadow != 0 ? 0.2f : 0.0f) << row.raw;
    }
}

TEST(SvbrdfDecoder, DamagedFilesAreRefused) {
    // The first row lacks 4 of its 4 x 3 x 40 = 480 texel bytes. The second stops halfway through
    // the four-byte model word, which its zero size leaves as the last thing in the file.
    const struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"map one float short", svbrdfFile(0, 4, 3, 3, {0.3f}, 0, 4)},
        {"model word cut", svbrdfFile(0, 0, 0, 3, {}).substr(0, svbrdfFile(0, 0, 0, 3, {}).size() - 2)},
        {"width 0", svbrdfFile(0, 0, 5, 3, {0.3f})},
        {"height 0", svbrdfFile(0, 5, 0, 3, {0.3f})},
        // 65535 x 65535 texels of 10 floats: far beyond the bytes of the file.
        {"huge map", svbrdfFile(0, 0, 0, 3, {})},
    };
    for (const auto& row : rows) {
        svbrdf decoder;
        std::string bytes = row.bytes;
        if (std::string(row.what) == "huge map") {
            // This file is put together by hand because svbrdfFile writes every texel of the size
            // it is given. The 64 bytes after the model word hold one texel of 40 bytes and not a
            // second.
            test::Prologue p;
            p.signature = "!SVBRDFR";
            p.width = 0xFFFFFFFFu;
            p.height = 0xFFFFFFFFu;
            bytes = p.bytes();
            test::putU32(bytes, 0);
            bytes += std::string(64, '\0');
        }
        EXPECT_FALSE(readInto(decoder, bytes)) << row.what;
    }
    svbrdf other;
    // Bytes of another legacy format must be refused too, not read as an odd SVBRDF.
    EXPECT_FALSE(readInto(other, test::dfmfFile(test::FileShape{})));
}

TEST(SvbrdfDecoder, TexelLookupWrapsAndCountsRowsFromMinusV) {
    svbrdf decoder;
    ASSERT_TRUE(readInto(decoder, svbrdfFile(rawOf(0, 0, 1), 4, 100, 1, {4})));
    decoder.specularColor = {0, 0, 0};  // the colour is the diffuse term alone
    // View and light both lie along the normal, so the cosine is 1 and drops out of the result.
    const Vector3f n{0, 0, 1};
    const auto diffuseAt = [&](float u, float v) {
        Vector3f rgb;
        float alpha = 0;
        decoder.evaluate(rgb, &alpha, n, n, {u, v}, false);
        EXPECT_EQ(alpha, 1.0f);
        // diffuse colour 0.5 times the texel factor, times cosL / pi with cosL = 1
        return rgb[0] * 3.1415927f / 0.5f;
    };
    // This repeats the diffuse formula of svbrdfFile for a width of 4; the two have to change
    // together.
    const auto factor = [](int column, int row) { return 0.01f * static_cast<float>(row * 4 + column) + 0.1f; };
    // The lookup takes the nearest texel and wraps. For u = 0.9, 3.6 rounds to 4 and wraps to
    // column 0. Rows count from -v: v = 0.25 becomes 0.75 and gives row 75, v = 0.01 gives row 99,
    // and v = 0.999 lands at 0.1 and gives row 0.
    const struct {
        float u, v;
        int column, row;
    } rows[] = {
        {0.25f, 0.25f, 1, 75}, {1.25f, 0.25f, 1, 75}, {0.0f, 0.01f, 0, 99}, {0.0f, 0.5f, 0, 50},
        {0.0f, 0.0f, 0, 0},    {0.0f, 0.999f, 0, 0},  {-0.25f, 0.0f, 3, 0}, {0.9f, -0.25f, 0, 25},
    };
    for (const auto& row : rows) EXPECT_NEAR(diffuseAt(row.u, row.v), factor(row.column, row.row), 1e-5f) << row.u << " " << row.v;
}

TEST(SvbrdfDecoder, EvaluatesTheModelAndShadowOfTheTexel) {
    // Both directions have unit length: 0.09 + 0.01 + 0.9 and 0.16 + 0.04 + 0.8. Their z is the
    // cosine to the normal (0, 0, 1).
    const Vector3f view{0.3f, 0.1f, 0.9486833f}, light{-0.4f, 0.2f, 0.8944272f};
    const float lcos = light[2];
    // Three channels, isotropic Ward92: the texel's colours and the model's evaluateRGB.
    {
        svbrdf decoder;
        ASSERT_TRUE(readInto(decoder, svbrdfFile(rawOf(6, 0, 3), 2, 2, 3, {0.3f})));
        Vector3f rgb;
        // In a 2 x 2 map, u = 0.5 is column 1 and v = 0 is row 0, so the texel has index 1 and the
        // diffuse value 0.01 + 0.1 = 0.11.
        decoder.evaluate(rgb, nullptr, view, light, {0.5f, 0.0f}, false);
        const std::unique_ptr<common::LambertBasedBrdfModel<float>> m(common::createLegacyBrdfModel(6));
        // Three-channel colours go into the model as stored. The factor 0.5 of the lookup test
        // applies to the one-channel map there.
        const float n[3] = {0, 0, 1}, kd[3] = {0.11f, 0.11f, 0.11f}, ks[3] = {0.5f, 0.6f, 0.7f}, p[1] = {0.3f};
        float expected[3];
        // The model takes light before view, the reverse of the decoder's evaluate.
        m->evaluateRGB(n, kd, ks, p, light.data(), view.data(), expected);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], expected[c], 1e-6f) << c;
        // The encoded form: spherical angles, and the parabolic code (0.5, 0.5) for the pole.
        Vector3f encoded;
        decoder.evaluateEncoded(encoded, nullptr, {std::acos(view[2]), std::atan2(view[1], view[0])},
                                {std::acos(light[2]), std::atan2(light[1], light[0])}, {0.5f, 0.0f}, false, 0);
        // The tolerance is wider than above because the directions have gone through angles and
        // back.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(encoded[c], expected[c], 1e-5f) << c;
        Vector3f pole, parabolic;
        const Vector3f up{0, 0, 1};
        decoder.evaluate(pole, nullptr, up, up, {0.5f, 0.0f}, false);
        decoder.evaluateEncoded(parabolic, nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.0f}, false, 1);
        // At theta 0 the azimuth has no meaning, so the arbitrary values 2 and 5 must give the
        // same colour as the pole.
        decoder.evaluateEncoded(encoded, nullptr, {0.0f, 2.0f}, {0.0f, 5.0f}, {0.5f, 0.0f}, false, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(parabolic[c], pole[c]);
            EXPECT_FLOAT_EQ(encoded[c], pole[c]);
        }
    }
    // PTM shadow (all coefficients -0.5 but c5): the term is added, with the normal exaggerated.
    {
        svbrdf decoder;
        // The six extra floats are the shadow coefficients of the texel, each -0.5.
        ASSERT_TRUE(readInto(decoder, svbrdfFile(rawOf(19, 1, 3), 1, 1, 3, {0.3f, 0.04f}, 6)));
        Vector3f rgb;
        decoder.evaluate(rgb, nullptr, view, light, {0, 0}, false);
        const std::unique_ptr<common::LambertBasedBrdfModel<float>> m(common::createLegacyBrdfModel(19));
        const float n[3] = {0, 0, 1}, kd[3] = {0.1f, 0.1f, 0.1f}, ks[3] = {0.5f, 0.6f, 0.7f}, p[2] = {0.3f, 0.04f};
        float expected[3];
        m->evaluateRGB(n, kd, ks, p, light.data(), view.data(), expected);  // (0, 0, 1) stays under exaggeration
        // The polynomial is taken in the x and y of the light direction.
        const float x = light[0], y = light[1];
        // Here the bracket is 0.16 + 0.04 - 0.08 - 0.4 + 0.2 + 1 = 0.92, so the value is -0.46.
        // The upper limit of zero means the term can darken the result but not brighten it.
        const float poly = std::min(-0.5f * (x * x + y * y + x * y + x + y + 1.0f), 0.0f);
        // The polynomial is scaled by cosine times diffuse, at least 0.002. Here that is about
        // 0.0894, which lowers each channel by about 0.041.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], expected[c] + std::max(lcos * 0.1f, 0.002f) * poly, 1e-5f);
    }
    // Model 21: black with alpha 1; no sampling.
    {
        svbrdf decoder;
        ASSERT_TRUE(readInto(decoder, svbrdfFile(rawOf(21, 0, 3), 2, 2, 3, {}, -9)));
        // The colour starts white and alpha at 0, so the expected values can only come from the
        // call having written them.
        Vector3f rgb{1, 1, 1}, wi{};
        float alpha = 0;
        decoder.evaluate(rgb, &alpha, view, light, {0, 0}, false);
        EXPECT_EQ(rgb, (Vector3f{0, 0, 0}));
        EXPECT_EQ(alpha, 1.0f);
        // A density of 0 tells the caller there is no sample; the direction is still set, to the
        // pole.
        EXPECT_EQ(decoder.sampleDirection({0.5f, 0.5f, 0.5f}, view, {0, 0}, wi), 0.0f);
        EXPECT_EQ(wi, (Vector3f{0, 0, 1}));
        EXPECT_EQ(decoder.samplePdf(view, light, {0, 0}), 0.0f);
    }
    // A decoder that has read nothing evaluates to black instead of failing, and takes a null
    // alpha pointer.
    svbrdf empty;
    Vector3f rgb{1, 1, 1};
    empty.evaluate(rgb, nullptr, view, light, {0, 0}, false);
    EXPECT_EQ(rgb, (Vector3f{0, 0, 0}));
}

TEST(SvbrdfDecoder, ExaggerateNormalBendsTowardsTheHorizon) {
    // The polar angle becomes (theta / (pi/2))^(1 - strength) x pi/2. Zero stays zero under that
    // power, so the pole does not move.
    Vector3f n{0.0f, 0.0f, 1.0f};
    svbrdf::exaggerateNormal(n, 0.2f);
    EXPECT_FLOAT_EQ(n[2], 1.0f);
    const float s = std::sqrt(0.5f);
    n = {s, 0.0f, s};  // theta = pi/4 -> (1/2)^0.8 * pi/2
    svbrdf::exaggerateNormal(n, 0.2f);
    // 0.5^0.8 is about 0.574, so 45 degrees becomes about 51.7, with the azimuth unchanged.
    const float t = std::pow(0.5f, 0.8f) * 1.5707964f;
    EXPECT_NEAR(n[0], std::sin(t), 1e-6f);
    EXPECT_NEAR(n[2], std::cos(t), 1e-6f);
    n = {0.0f, -s, s};
    Vector3f same = n;
    svbrdf::exaggerateNormal(same, 0.0f);
    // With strength 0 the comparison is exact, so not even a rounding difference from a trip
    // through angles is allowed.
    EXPECT_EQ(same, n);
}

TEST(SvbrdfDecoder, DrawsFollowTheDensity) {
    // Ward, a = 0.3, texel diffuse 0.1 and specular about 0.6: both choices occur.
    svbrdf decoder;
    ASSERT_TRUE(readInto(decoder, svbrdfFile(rawOf(6, 0, 3), 1, 1, 3, {0.3f})));
    const Vector3f view{0.5f, 0.0f, 0.8660254f};
    // The fixed seed gives the same draws on every run with the same standard library, so the
    // tolerances below do not fail at random.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr int kBins = 8, kDraws = 400000;
    // Bins over (cos theta, phi) of the upper hemisphere; each bin's expected share is the
    // density integrated over it (a midpoint grid), its observed share from the draws.
    std::vector<double> observed(kBins * kBins, 0.0);
    int upper = 0;
    for (int i = 0; i < kDraws; ++i) {
        Vector3f wi;
        const Vector3f xi{unit(rng), unit(rng), unit(rng)};
        const float density = decoder.sampleDirection(xi, view, {0, 0}, wi);
        // Draws below the horizon are left out of the bins but stay in kDraws, so the shares may
        // add up to less than 1.
        if (wi[2] <= 0.0f) continue;
        ++upper;
        // A direction straight up has z = 1 and would give bin 8, one past the end, hence the
        // limit. The same holds for an azimuth that rounds up to a full turn.
        const int a = std::min(kBins - 1, static_cast<int>(wi[2] * kBins));
        float phi = std::atan2(wi[1], wi[0]);
        if (phi < 0) phi += 6.2831853f;
        const int b = std::min(kBins - 1, static_cast<int>(phi / 6.2831853f * kBins));
        observed[a * kBins + b] += 1.0;
        // The density of a diffusely drawn direction is the one samplePdf gives (Pd = 0.1 / 0.7).
        if (xi[0] < 0.1f / 0.7f && i % 16 == 0) {
            // The comparison is limited to diffuse draws, and to every sixteenth of the 400000,
            // which leaves about 3600 checks.
            EXPECT_NEAR(density, decoder.samplePdf(view, wi, {0, 0}), 1e-3f * density + 1e-5f) << i;
            // One mismatch is enough; the break spares the log thousands of repeats.
            if (::testing::Test::HasFailure()) break;
        }
    }
    double total = 0;
    std::vector<double> expected(kBins * kBins, 0.0);
    constexpr int kSub = 24;
    for (int a = 0; a < kBins; ++a)
        for (int b = 0; b < kBins; ++b) {
            double sum = 0;
            for (int i = 0; i < kSub; ++i)
                for (int j = 0; j < kSub; ++j) {
                    // Midpoints keep the grid off the exact horizon and pole: the lowest z is 0.5
                    // / 24 / 8, about 0.0026.
                    const double z = (a + (i + 0.5) / kSub) / kBins;
                    const double phi = (b + (j + 0.5) / kSub) / kBins * 2 * std::numbers::pi;
                    const double r = std::sqrt(1 - z * z);
                    const Vector3f wi{static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
                                      static_cast<float>(z)};
                    sum += decoder.samplePdf(view, wi, {0, 0});
                }
            // Solid angle of a (cos theta, phi) cell: dz dphi.
            expected[a * kBins + b] = sum / (kSub * kSub) * (1.0 / kBins) * (2 * std::numbers::pi / kBins);
            total += expected[a * kBins + b];
        }
    for (int k = 0; k < kBins * kBins; ++k) {
        const double share = observed[k] / kDraws;
        // The relative part allows for noise and grid error in full bins. The absolute part, 0.002
        // or 800 draws, keeps nearly empty bins from failing on a handful of draws.
        EXPECT_NEAR(share, expected[k], 0.1 * expected[k] + 2e-3) << "bin " << k;
    }
    EXPECT_GT(upper, kDraws / 2);
    // The density integrates over the upper hemisphere to the share of draws that land there.
    EXPECT_NEAR(total, static_cast<double>(upper) / kDraws, 0.02);
}

TEST(SvbrdfDecoder, BlackTexelDrawsDiffusely) {
    svbrdf decoder;
    std::string bytes = svbrdfFile(rawOf(6, 0, 1), 1, 1, 1, {0.3f});
    ASSERT_TRUE(readInto(decoder, bytes));
    // Zeroing the decoder's colours turns the one-channel texel black, so the diffuse and specular
    // weights are both 0 and their ratio cannot decide between the two choices.
    decoder.diffuseColor = {0, 0, 0};
    decoder.specularColor = {0, 0, 0};
    const Vector3f view{0, 0, 1};
    Vector3f wi;
    // Even 0.9 as the first number must pick the diffuse draw. The second then gives z = sqrt(1 -
    // 0.25), about 0.866, with density z / pi, about 0.276.
    const float density = decoder.sampleDirection({0.9f, 0.25f, 0.0f}, view, {0, 0}, wi);
    EXPECT_NEAR(wi[2], std::sqrt(0.75f), 1e-6f);
    EXPECT_NEAR(density, std::sqrt(0.75f) / 3.1415927f, 1e-6f);
    EXPECT_NEAR(decoder.samplePdf(view, wi, {0, 0}), density, 1e-6f);
}

class SvbrdfHandle : public ::testing::Test {
protected:
    // `temp` has to stay declared before `folder`, whose initializer calls it; members are
    // initialized in declaration order.
    ov::test::TempFolder temp;
    std::filesystem::path folder = temp.path();
};

TEST_F(SvbrdfHandle, OpensAsSvbrdfWithoutSampler) {
    const auto path = folder / "a.svbrdf";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened below. Binary mode keeps the bytes free of newline translation.
    std::ofstream(path, std::ios::binary) << svbrdfFile(0, 3, 2, 3, {0.3f});
    std::unique_ptr<BtfInterfaceSimple> handle(BtfInterfaceSimple::open(ov::from_utf8(path.string()), 0, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->isSvbrdf);
    ASSERT_NE(dynamic_cast<svbrdf*>(handle->decoder.get()), nullptr);
    // The decoder offers no separate sampler object; the tests above sample through its own
    // sampleDirection and samplePdf.
    EXPECT_EQ(handle->decoder->getBrdfSampler(), nullptr);
    EXPECT_EQ(handle->decoder->getWidth(), 3u);
    EXPECT_FLOAT_EQ(handle->decoder->getPhysicalWidth(), 3 * 0.05615234375f);
    // The counts start at 1 so that a call that leaves them untouched fails the check for 0.
    std::uint32_t y = 1, u = 1, v = 1;
    handle->decoder->getNumComponents(y, u, v);
    EXPECT_EQ(y + u + v, 0u);
    // A damaged file is refused by every kind.
    const auto bad = folder / "b.svbrdf";
    std::ofstream(bad, std::ios::binary) << svbrdfFile(0, 3, 2, 3, {0.3f}, 0, 1);
    // Here a damaged file, one byte short, yields a null pointer, where reading directly through
    // the decoder throws.
    EXPECT_EQ(createDecoder(ov::from_utf8(bad.string()), 0, nullptr), nullptr);
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode

// Evaluating the SVBRDF record at one position: the BRDF, the diffuse colour and the mirror
// reflection of a smooth coating.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"

namespace KORVELT::brdf {
namespace {

using test::key;
using test::describe;
using test::setPixel;

const double kPosition[2] = {0.25, 0.75};
const axf::ImageOrigin kOrigin;

// Scales to unit length. The input must not be the zero vector, which would divide by zero.
std::vector<float> normalised(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// Returns the text of the runtime_error thrown by the call, so that the tests can tell the two
// argument errors apart. An exception of another type is not caught and fails the test.
std::string message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(SvbrdfEvaluation, WithoutModelGivesZerosAndOpaqueAlpha) {
    svbrdf s;
    const float light[3] = {0, 0, 1};
    // The buffers start with values that differ from the expected result, so a call that returned
    // early without writing would be noticed.
    std::vector<float> values(3, 7.0f);
    float alpha = -1.0f;
    s.evaluate(values.data(), 3, kPosition, kOrigin, true, true, nullptr, &alpha, light, light, true);
    EXPECT_EQ(values, std::vector<float>(3, 0.0f));
    EXPECT_EQ(alpha, 1.0f);
    values.assign(3, 7.0f);
    // This overload takes one direction and no alpha and gives the diffuse colour. It has to clear
    // the output in the same way when there is no model.
    s.evaluate(values.data(), 3, kPosition, kOrigin, true, true, nullptr, light, false);
    EXPECT_EQ(values, std::vector<float>(3, 0.0f));
}

TEST(SvbrdfEvaluation, OutputChecksComeFirst) {
    svbrdf s;
    // A model is set so that the shortcut for records without one cannot explain the results.
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    const float dir[3] = {0, 0, 1};
    // Four channels against a colour spec of three. The buffer really has four entries, so even a
    // call that missed the check would stay inside it.
    std::vector<float> four(4, 7.0f);
    float alpha = -1.0f;
    float out[3] = {7, 7, 7};
    const std::string wrongCount = "Number of color channels does not match target color spec";
    const std::string null = "Invalid output argument (null pointer)";
    EXPECT_EQ(message([&] { s.evaluate(four.data(), 4, kPosition, kOrigin, true, true, nullptr, &alpha, dir, dir, false); }),
              wrongCount);
    EXPECT_EQ(message([&] { s.evaluate(four.data(), 4, kPosition, kOrigin, true, true, nullptr, dir, false); }), wrongCount);
    EXPECT_EQ(message([&] { s.evaluateMirrorReflection(four.data(), 4, kPosition, kOrigin, true, true, nullptr, dir, out); }),
              wrongCount);
    EXPECT_EQ(four, std::vector<float>(4, 7.0f)) << "nothing written";
    EXPECT_EQ(alpha, -1.0f);
    // The count is right from here on, so the pointer check alone can raise the error.
    EXPECT_EQ(message([&] { s.evaluate(nullptr, 3, kPosition, kOrigin, true, true, nullptr, &alpha, dir, dir, false); }), null);
    EXPECT_EQ(message([&] { s.evaluate(nullptr, 3, kPosition, kOrigin, true, true, nullptr, dir, false); }), null);
    EXPECT_EQ(message([&] { s.evaluateMirrorReflection(nullptr, 3, kPosition, kOrigin, true, true, nullptr, dir, out); }), null);
    // The mirror form has two outputs, and a null direction is refused just like null colour
    // values.
    EXPECT_EQ(message([&] { s.evaluateMirrorReflection(four.data(), 3, kPosition, kOrigin, true, true, nullptr, dir, nullptr); }),
              null);
    // None of the refused calls may have written the direction.
    EXPECT_EQ(out[0], 7.0f);
}

// A GGX record with known values for each parameter. The tests get their reference by filling a
// parameter block and calling the model directly, then compare it with what the record returns.
class SvbrdfGgx : public ::testing::Test {
protected:
    SvbrdfGgx() {
        s.setModel(describe(L"GGX", L"Schlick1994"), 0);
        setPixel(s, axf::DiffuseColor, {0.2f, 0.4f, 0.6f});
        setPixel(s, axf::SpecularColor, {0.5f});
        setPixel(s, axf::SpecularLobes, {0.3f});
        setPixel(s, axf::Fresnel, {0.04f});
        setPixel(s, axf::TransparencyAlpha, {0.8f});
        // The size is given in bytes, hence the division by 4 for floats. It depends on the model,
        // so it can be asked for only after setModel.
        block.resize(s.getParameterBlockSize() / 4);
    }
    // Writes the parameters at the test position into block and returns pointers into it. They
    // hold only until block is resized or filled again. The coating models given to the layout
    // must match the coating flag used for writing, otherwise the offsets would not fit the data.
    SvbrdfParameterLayout fill(bool coating) {
        s.evaluateParameters(kPosition, kOrigin, block.data(), true, true, coating, false);
        return computeParameterBlockLayout(block.data(), *s.brdfModel, coating ? s.coatingReflection.get() : nullptr,
                                           coating ? s.coatingTransmission.get() : nullptr, 3);
    }
    svbrdf s;
    std::vector<float> block;
    const std::vector<float> light = normalised(0.3f, 0.1f, 1.0f);
    const std::vector<float> view = normalised(-0.2f, 0.2f, 1.0f);
};

TEST_F(SvbrdfGgx, BatchFormIsTheModelWithTheBlock) {
    const SvbrdfParameterLayout b = fill(false);
    float expected[3];
    // The last two null pointers are the sheen colour and sheen lobe, which this model does not
    // have.
    s.brdfModel->evaluateBrdf(expected, 3, b.normal, *b.anisotropyRotation, b.diffuseColor, b.specularColor,
                              b.specularLobe, b.fresnel, light.data(), view.data(), *b.specularAmount, nullptr,
                              nullptr);
    // With a null block the record looks up the parameters itself; with a filled one it uses
    // those. Both must give the same values. The casts give the list one element type, which could
    // not be deduced from the bare arguments.
    for (const float* given : {static_cast<const float*>(nullptr), static_cast<const float*>(block.data())}) {
        float values[3];
        float alpha = 0.0f;
        s.evaluate(values, 3, kPosition, kOrigin, true, true, given, &alpha, light.data(), view.data(), false);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(values[i], expected[i]);
        EXPECT_FLOAT_EQ(alpha, 0.8f);
    }
}

// Rebuilds the coated result by hand: reflection of the coat, bent directions, the layer below
// evaluated with those, then the factors of the coat. Each step uses the previous one's output, so
// the order matters.
TEST_F(SvbrdfGgx, CoatingFiltersTheLayerBelow) {
    s.coatingReflection = std::make_shared<RoughClearCoatReflectionAxF18>();
    s.coatingTransmission = std::make_shared<RefractiveCCTModel>();
    s.coatingReflectionModel = key<BrdfModelEntry>(L"GGX");
    s.coatingParameterResources[axf::TransmissionColor] = axf::resource::makeUniformResource(0.9f);
    s.coatingParameterResources[axf::SpecularLobes] = axf::resource::makeUniformResource(0.2f);
    s.coatingParameterResources[axf::TransmissionIOR] = axf::resource::makeUniformResource(1.5f);
    s.coatingParameterResources[axf::InternalReflectionAmount] = axf::resource::makeUniformResource(0.25f);
    ASSERT_TRUE(s.needsInternalReflectionAmount());
    // The coating adds parameters to the block, so the size computed in the fixture no longer
    // fits. Filling before this resize would write past the end.
    block.resize(s.getParameterBlockSize() / 4);
    const SvbrdfParameterLayout b = fill(true);
    ASSERT_FLOAT_EQ(*b.internalReflectionAmount, 0.25f);

    const float r = s.coatingReflection->evaluate(b.clearCoatNormal, 1.5f, 0.2f, light.data(), view.data());
    // Copies, because the two-way transmittance replaces both directions by their refracted ones
    // in place. The reflection above needs the original directions and the model below the bent
    // ones.
    std::vector<float> l = light, v = view;
    const float t = s.coatingTransmission->transmittanceTwoWay(b.clearCoatNormal, 1.5f, l.data(), v.data());
    ASSERT_NE(l, light) << "the coat refracts";
    float below[3];
    s.brdfModel->evaluateBrdf(below, 3, b.normal, *b.anisotropyRotation, b.diffuseColor, b.specularColor,
                              b.specularLobe, b.fresnel, l.data(), v.data(), *b.specularAmount, nullptr, nullptr);
    float values[3];
    s.evaluate(values, 3, kPosition, kOrigin, true, true, nullptr, nullptr, light.data(), view.data(), true);
    // The coat colour is passed twice, on the way in and out, so 0.9 * 0.9 = 0.81. Internal
    // reflection adds its amount to one, 1 + 0.25 = 1.25. The reflection r comes on top
    // unfiltered, as that light never entered the coat.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], below[i] * 0.81f * 1.25f * t + r, 1e-6f) << i;

    // The diffuse form: the coloured coat once and the one-way transmittance of the direction.
    float diffuse[3];
    s.evaluate(diffuse, 3, kPosition, kOrigin, true, true, nullptr, view.data(), true);
    float plain[3];
    // The same call without the coat serves as the reference, so the comparison isolates the
    // coat's factors: 0.9 once and the one-way transmittance, with neither internal reflection nor
    // r.
    s.evaluate(plain, 3, kPosition, kOrigin, true, true, nullptr, view.data(), false);
    const float oneWay = s.coatingTransmission->transmittance(b.clearCoatNormal, 1.5f, view.data());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(diffuse[i], plain[i] * 0.9f * oneWay, 1e-6f) << i;
}

TEST_F(SvbrdfGgx, DiffuseEnergyIsOneCommonFactorForPlainFresnel) {
    // The two conditions for the common factor. With a coloured Fresnel term each channel gets its
    // own, as the next test shows.
    ASSERT_FALSE(s.brdfModel->hasColoredFresnel());
    ASSERT_FALSE(s.brdfModel->hasNormalizedFresnel());
    float values[3];
    const float normal[3] = {0, 0, 1};
    s.evaluate(values, 3, kPosition, kOrigin, true, true, nullptr, normal, false);
    EXPECT_NEAR(values[0], 0.2f, 1e-6f) << "at normal incidence the Fresnel term is F0: no loss";
    EXPECT_NEAR(values[2], 0.6f, 1e-6f);
    // The cosine is about 0.1, where Schlick's term with F0 = 0.04 has risen to about 0.61, so the
    // diffuse part must lose energy but not all of it.
    const std::vector<float> grazing = normalised(1.0f, 0.0f, 0.1f);
    s.evaluate(values, 3, kPosition, kOrigin, true, true, nullptr, grazing.data(), false);
    EXPECT_LT(values[0], 0.2f);
    EXPECT_GT(values[0], 0.0f);
    // The diffuse colour is 0.2, 0.4, 0.6. Ratios of 2 and 3 survive only if each channel is
    // scaled by the same number.
    EXPECT_NEAR(values[1] / values[0], 2.0f, 1e-5f) << "one factor for every channel";
    EXPECT_NEAR(values[2] / values[0], 3.0f, 1e-5f);
}

TEST(SvbrdfEvaluation, DiffuseEnergyWithColouredFresnelPerChannel) {
    svbrdf s;
    s.setModel(describe(L"GGX", L"Schlick1994Colored"), 0);
    ASSERT_TRUE(s.brdfModel->hasColoredFresnel());
    // One value serves for all three channels, so any difference between the results comes from
    // the Fresnel term alone.
    setPixel(s, axf::DiffuseColor, {0.5f});
    setPixel(s, axf::SpecularColor, {0.1f, 0.5f, 0.9f});
    const std::vector<float> dir = normalised(1.0f, 0.0f, 0.3f);
    std::vector<float> block(s.getParameterBlockSize() / 4);
    s.evaluateParameters(kPosition, kOrigin, block.data(), true, true, false, false);
    const SvbrdfParameterLayout b = computeParameterBlockLayout(block.data(), *s.brdfModel, nullptr, nullptr, 3);
    float values[3];
    s.evaluate(values, 3, kPosition, kOrigin, true, true, nullptr, dir.data(), false);
    for (int i = 0; i < 3; ++i) {
        // The z component serves as the cosine because the shading normal is the z axis. The
        // channel's specular colour takes the place of F0.
        const float f = s.brdfModel->evaluateFresnel(dir[2], b.specularColor[i], b.fresnel);
        // The reflected part F is removed from the diffuse colour channel by channel, and the
        // difference is cut at 0 so that a term above 1 cannot give negative light.
        EXPECT_NEAR(values[i], 0.5f * std::max(0.0f, 1.0f - f), 1e-6f) << i;
    }
}

TEST(SvbrdfEvaluation, MirrorReflectionOfASmoothCoating) {
    svbrdf s;
    s.setModel(describe(L"GGX", L"Schlick1994"), 0);
    const float up[3] = {0, 0, 1};
    float values[3];
    float out[3] = {7, 7, 7};
    // Without a smooth coating nothing is mirrored: the colour and the returned direction are both
    // written as zeros, so callers must not take the direction for a unit vector.
    s.evaluateMirrorReflection(values, 3, kPosition, kOrigin, true, true, nullptr, up, out);
    EXPECT_EQ(values[0], 0.0f) << "no coating";
    EXPECT_EQ(out[2], 0.0f);

    // Giving the record a clear coat index of refraction is what makes it count as smoothly
    // coated.
    setPixel(s, axf::ClearCoatIOR, {1.5f});
    ASSERT_TRUE(s.hasSmoothCoating());
    s.evaluateMirrorReflection(values, 3, kPosition, kOrigin, true, true, nullptr, up, out);
    // At normal incidence the Fresnel reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2 = 0.04.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], 0.04f, 1e-6f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);

    struct Case {
        float cosine;
        bool formula;
    };
    // Pins the limit at a cosine of 0.008. Below it the reflectance is set to exactly 1; from the
    // limit itself the formula applies and stays below 1.
    for (const Case c : {Case{0.0079f, false}, Case{0.008f, true}, Case{0.5f, true}}) {
        // A unit vector in the xz plane with the wanted cosine. For 0.5 it is (0.866, 0, 0.5), and
        // its mirror direction is (-0.866, 0, 0.5).
        const float view[3] = {std::sqrt(1.0f - c.cosine * c.cosine), 0.0f, c.cosine};
        s.evaluateMirrorReflection(values, 3, kPosition, kOrigin, true, true, nullptr, view, out);
        if (c.formula)
            EXPECT_LT(values[0], 1.0f) << c.cosine;
        else
            EXPECT_EQ(values[0], 1.0f) << c.cosine;
        EXPECT_NEAR(out[0], -view[0], 1e-6f);
        EXPECT_NEAR(out[2], view[2], 1e-6f);
    }
}

// The record keeps the counts of its block layout between calls: a new model object or colour
// spec, set either way, must be seen at once, by copies and by threads sharing the record.
TEST_F(SvbrdfGgx, KeptLayoutFollowsTheModelAndTheColourSpec) {
    // Computes the expected values with a layout derived afresh from the current model, then asks
    // the record for the same. If the record still used old counts, it would read its parameters
    // from the wrong offsets and the values would differ.
    const auto expectModel = [&](const svbrdf& r, std::size_t channels) {
        std::vector<float> own(r.getParameterBlockSize() / 4);
        r.evaluateParameters(kPosition, kOrigin, own.data(), true, true, false, false);
        const SvbrdfParameterLayout b =
            computeParameterBlockLayout(own.data(), *r.brdfModel, nullptr, nullptr, channels);
        std::vector<float> expected(channels), values(channels);
        r.brdfModel->evaluateBrdf(expected.data(), channels, b.normal, *b.anisotropyRotation, b.diffuseColor,
                                  b.specularColor, b.specularLobe, b.fresnel, light.data(), view.data(),
                                  *b.specularAmount, b.sheenColor, b.sheenLobe);
        float alpha = 0.0f;
        r.evaluate(values.data(), channels, kPosition, kOrigin, true, true, own.data(), &alpha, light.data(),
                   view.data(), false);
        // Exact equality is possible because both sides evaluate the same model on the same block.
        EXPECT_EQ(values, expected);
        EXPECT_FLOAT_EQ(alpha, 0.8f);
    };
    expectModel(s, 3);

    // A sheen lobe adds entries to the block, so the layout kept from the call before no longer
    // fits.
    s.setModel(test::describeWithSheen(), 0);
    setPixel(s, axf::SheenColor, {0.3f, 0.2f, 0.1f});
    expectModel(s, 3);

    // A model object put in place directly, with other lobe and Fresnel counts.
    BrdfModelInfo ward = describe(L"Ward", L"Ward1992", L"Schlick1994", true);
    ward.anisotropyVariant = key<ov::SmartEnum<EAnisotropyVariantBase>>(L"Covariance");
    // The model is replaced without setModel, so the record gets no call in which it could drop
    // its kept counts; it has to notice the new object by itself at the next evaluation.
    s.brdfModel.reset(ward.createModel());
    // Makes sure that the counts really differ. With equal counts an outdated layout would pass
    // unnoticed.
    ASSERT_NE(s.brdfModel->getNumSpecularLobeParameters(), 1);
    expectModel(s, 3);
    const svbrdf copy(s);
    expectModel(copy, 3);

    // Four channels: the kept count of three must not survive.
    s.targetColorSpec = axf::resource::ColorSpec::createSpectral(std::vector<float>{400, 500, 600, 700}, "four");
    float three[3];
    // Three channels were right until the line above and must be refused now, which shows that the
    // check uses the current spec.
    EXPECT_EQ(message([&] {
                  s.evaluate(three, 3, kPosition, kOrigin, true, true, nullptr, nullptr, light.data(), view.data(),
                             false);
              }),
              "Number of color channels does not match target color spec");
    // The fixture's diffuse colour has three values, made for the old spec; a single value fits
    // any number of channels.
    setPixel(s, axf::DiffuseColor, {0.2f});
    expectModel(s, 4);
}

TEST_F(SvbrdfGgx, ThreadsSharingAFreshRecordAgree) {
    const SvbrdfParameterLayout b = fill(false);
    float expected[3];
    s.brdfModel->evaluateBrdf(expected, 3, b.normal, *b.anisotropyRotation, b.diffuseColor, b.specularColor,
                              b.specularLobe, b.fresnel, light.data(), view.data(), *b.specularAmount, nullptr,
                              nullptr);
    // No evaluation has run on this copy yet, so the first calls in the threads are the ones that
    // meet while its layout is being set up.
    const svbrdf fresh(s);
    // One counter per thread, so that no two threads write the same element.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                float values[3];
                fresh.evaluate(values, 3, kPosition, kOrigin, true, true, block.data(), nullptr, light.data(),
                               view.data(), false);
                // Mismatches are counted here and judged after the join. Each of the 200 rounds
                // can add up to 3, and a single wrong value in any round is enough to fail.
                for (int k = 0; k < 3; ++k) mismatches[t] += values[k] != expected[k];
            }
        });
    // The counters may be read only after all joins; before that the threads could still be
    // writing them.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace KORVELT::brdf

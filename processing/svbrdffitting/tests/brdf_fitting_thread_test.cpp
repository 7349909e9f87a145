/*
 * Drives a fitting thread over 4 x 1 maps with a stub fitter whose answers are fixed, so the
 * values written can be worked out by hand. A fixture holds the input, the starting maps and the
 * fitter, and must be attached to a thread before a pixel is fitted. Values run from the starting
 * maps through the thread's initial parameters into the stub, whose results come back through
 * pointers and end up in the thread's own maps. Further tests cover joining threads, refused calls
 * and the averaging of 200 pixels without a fitter.
 */
#include "processing/svbrdffitting/brdf_fitting_thread.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using test::GridInput;
using Tex = KORVELT::utils::Texture<float>;
using Thread = BrdfFittingThread<float>;

// Returns fixed values and records what it was started from; throws when asked to.
class StubFitter : public brdffitting::BrdfFitter {
public:
    StubFitter() : BrdfFitter(nullptr, nullptr, false) {}

    float error = 0.25f;
    float outRotation = 0.5f;
    bool fail = false;
    // Seen on entry.
    float seenAlpha = 0.0f, seenRotation = 0.0f, seenIor = 0.0f;
    float seenNormal[3] = {}, seenCoat[3] = {};
    std::vector<float> seenDiffuse, seenLobe;

    // Normal, rotation, diffuse colour and lobe carry start values in and results out through the
    // same pointers, so they are recorded before the first write. Alpha arrives by value as
    // diffuseFactor and cannot be returned from here; AlphaThread sets it instead.
    float fit(const brdffitting::BrdfInputSamples&, float, float, float, float diffuseFactor, float* normal,
              float* rotation, float* diffuseColor, float* specularColor, float* lobe, float* fresnelParameters,
              float*, float*, float* auxiliaryVector, float* auxiliaryScalar, const std::wstring&, float, float*,
              float*) override {
        if (fail) throw std::runtime_error("stub failure");
        seenAlpha = diffuseFactor;
        seenRotation = *rotation;
        seenIor = *auxiliaryScalar;
        for (int c = 0; c < 3; ++c) {
            seenNormal[c] = normal[c];
            seenCoat[c] = auxiliaryVector[c];
        }
        seenDiffuse.assign(diffuseColor, diffuseColor + 3);
        seenLobe.assign(lobe, lobe + 2);
        // A unit vector (0.36 + 0.64 = 1) unlike the +z start, so normalising it changes nothing
        // and a normal left at its start would show.
        normal[0] = 0.0f;
        normal[1] = 0.6f;
        normal[2] = 0.8f;
        *rotation = outRotation;
        for (int c = 0; c < 3; ++c) {
            diffuseColor[c] = 0.1f * static_cast<float>(c + 1);
            specularColor[c] = 0.2f;
        }
        lobe[0] = 0.3f;
        lobe[1] = 0.4f;
        if (fresnelParameters) fresnelParameters[0] = 0.05f;
        return error;
    }
};

// A thread whose alpha the test sets after the fit's initial values.
class AlphaThread : public Thread {
public:
    float forcedAlpha = 0.0f;
    // The base call sets alpha itself (1 without an alpha map), so the forced value has to be
    // written after it.
    void computeInitialParameters() override {
        Thread::computeInitialParameters();
        alpha = forcedAlpha;
    }
};

TexturePtr texture(std::uint64_t w, std::uint64_t h, std::uint64_t channels, float value) {
    auto t = boost::make_shared<Tex>(w, h, 1, channels);
    std::fill(t->data(), t->data() + t->getValueCount(), value);
    return t;
}

// 4 x 1 maps of known values: diffuse 0.5, lobe (0.2, 0.9), normal +z, error 7, alpha present
// when asked.
FittingData knownMaps(bool withAlpha) {
    FittingData fd;
    fd.normal = texture(4, 1, 3, 0.0f);
    for (std::uint64_t x = 0; x < 4; ++x) fd.normal->at(x, 0, 0, 2) = 1.0f;
    fd.diffuse = texture(4, 1, 3, 0.5f);
    fd.specular = texture(4, 1, 3, 0.1f);
    fd.lobe = texture(4, 1, 2, 0.2f);
    for (std::uint64_t x = 0; x < 4; ++x) fd.lobe->at(x, 0, 0, 1) = 0.9f;
    fd.fresnel = texture(4, 1, 1, 0.04f);
    fd.anisorot = texture(4, 1, 1, 0.0f);
    fd.error = texture(4, 1, 1, 7.0f);
    if (withAlpha) fd.alpha = texture(4, 1, 1, 1.0f);
    return fd;
}

GridInput oneSampleInput() {
    GridInput input(4, 1, 1);
    for (auto& p : input.pixels) p.push_back({{0.5f}, 1.0f, {0.0f, 0.0f, 1.0f}, false});
    return input;
}

// One index is enough to pass the check for an empty sample set; members not set here keep their
// defaults.
std::vector<SampleIndex> samplesOf(std::uint64_t x) {
    SampleIndex i;
    i.x = x;
    i.colorType = ColorType::Luminance;
    return {i};
}

struct Fixture {
    GridInput input = oneSampleInput();
    FittingData fd;
    boost::shared_ptr<StubFitter> fitter = boost::make_shared<StubFitter>();

    explicit Fixture(bool withAlpha = false) : fd(knownMaps(withAlpha)) {}

    // The thread receives raw pointers to input and fd, so the fixture has to stay alive while the
    // thread works. Samples and converter are new for each thread, but the fitter is shared:
    // changing the stub changes it for every thread attached to this fixture. Tests with their own
    // output mask set it before this call.
    void attach(Thread& thread) {
        thread.setFitter(fitter);
        thread.setSamples(boost::make_shared<brdffitting::BrdfInputSamples>(0.0f, 0.0f, 0.0f));
        thread.setConverter(boost::make_shared<ColorConverter<float>>());
        thread.initialize(&input, &fd);
    }
    // Replaces the pixel list, so each call fits exactly one pixel; the weight scales what that
    // fit contributes to the maps.
    void fitPixel(Thread& thread, std::uint64_t x, float weight) {
        thread.getPixels() = {{x, 0, weight}};
        thread.fit(samplesOf(x), nullptr, 1);
    }
};

TEST(BrdfFittingThreadTest, OnePixelStartsFromItsValuesAndWritesTheResultsByWeight) {
    // At weight 0.5 the error 0.25 is stored as 0.125, while the start values stay the same: a
    // weighted mean over one pixel divides its weight out again, 0.5 * 0.5 / 0.5 = 0.5.
    for (const float weight : {1.0f, 0.5f}) {
        SCOPED_TRACE(weight);
        Fixture f;
        Thread thread;
        f.attach(thread);
        f.fitPixel(thread, 1, weight);

        EXPECT_FLOAT_EQ(f.fitter->seenDiffuse[0], 0.5f);
        EXPECT_FLOAT_EQ(f.fitter->seenLobe[1], 0.9f);
        EXPECT_FLOAT_EQ(f.fitter->seenNormal[2], 1.0f);
        EXPECT_FLOAT_EQ(f.fitter->seenAlpha, 1.0f);  // no alpha map

        const FittingData& m = thread.getMaps();
        EXPECT_FLOAT_EQ(m.error->at(1, 0, 0, 0), 0.25f * weight);
        EXPECT_FLOAT_EQ(m.diffuse->at(1, 0, 0, 2), 0.3f * weight);
        EXPECT_FLOAT_EQ(m.specular->at(1, 0, 0, 0), 0.2f * weight);
        EXPECT_FLOAT_EQ(m.lobe->at(1, 0, 0, 1), 0.4f * weight);
        EXPECT_FLOAT_EQ(m.fresnel->at(1, 0, 0, 0), 0.05f * weight);
        // The normal is weighted like the other maps and not normalised again: at weight 0.5 its y
        // is 0.3.
        EXPECT_FLOAT_EQ(m.normal->at(1, 0, 0, 1), 0.6f * weight);
        EXPECT_FLOAT_EQ(m.anisorot->at(1, 0, 0, 0), 0.5f * weight);
        // Other pixels were zeroed and stay so.
        EXPECT_EQ(m.diffuse->at(0, 0, 0, 0), 0.0f);
        EXPECT_EQ(m.error->at(2, 0, 0, 0), 0.0f);
        // The step's maps are untouched.
        EXPECT_EQ(f.fd.diffuse->at(1, 0, 0, 0), 0.5f);
    }
}

TEST(BrdfFittingThreadTest, AnisotropyIsWrappedIntoHalfTurns) {
    // Angles a half turn apart describe the same axis, so values outside -pi/2 to pi/2 move by pi:
    // 1.6 lies just above 1.5708 and becomes about -1.5416, while 1.5 stays.
    const struct {
        float fitted;
        float stored;
    } cases[] = {{1.6f, 1.6f - 3.1415927f}, {-1.6f, -1.6f + 3.1415927f}, {1.5f, 1.5f}, {-1.5f, -1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fitted);
        Fixture f;
        f.fitter->outRotation = c.fitted;
        Thread thread;
        f.attach(thread);
        f.fitPixel(thread, 0, 1.0f);
        EXPECT_FLOAT_EQ(thread.getMaps().anisorot->at(0, 0, 0, 0), c.stored);
    }
}

TEST(BrdfFittingThreadTest, AlphaIsClampedIntoUnitRange) {
    const struct {
        float alpha;
        float stored;
    } cases[] = {{1.7f, 1.0f}, {-0.3f, 0.0f}, {0.4f, 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        Fixture f(true);
        AlphaThread thread;
        thread.forcedAlpha = c.alpha;
        thread.setOutputMask(Thread::defaultOutputMask | FittingData::Alpha);
        f.attach(thread);
        f.fitPixel(thread, 0, 1.0f);
        EXPECT_FLOAT_EQ(thread.getMaps().alpha->at(0, 0, 0, 0), c.stored);
    }
}

TEST(BrdfFittingThreadTest, ErrorMapFollowsSignMaskAndFailures) {
    {
        SCOPED_TRACE("negative error");
        Fixture f;
        f.fitter->error = -3.0f;
        Thread thread;
        f.attach(thread);
        f.fitPixel(thread, 2, 0.5f);
        // The fitted -3 at weight 0.5 is stored as -1, neither scaled to -1.5 nor kept: a negative
        // error acts as a mark, not as an amount.
        EXPECT_EQ(thread.getMaps().error->at(2, 0, 0, 0), -1.0f);
    }
    {
        SCOPED_TRACE("without the error bit the previous error");
        Fixture f;
        f.fd.error->at(3, 0, 0, 0) = 4.5f;
        Thread thread;
        thread.setOutputMask(Thread::defaultOutputMask & ~std::uint32_t(FittingData::Error));
        f.attach(thread);
        f.fitPixel(thread, 3, 1.0f);
        EXPECT_EQ(thread.getMaps().error->at(3, 0, 0, 0), 4.5f);
        // Pixel 2 was not fitted, so its previous error of 7 is not carried over.
        EXPECT_EQ(thread.getMaps().error->at(2, 0, 0, 0), 0.0f);
    }
    {
        SCOPED_TRACE("a failed fit is infinite, also after combine");
        Fixture f;
        Thread failing, other;
        f.attach(failing);
        f.attach(other);
        // One stub serves both threads, so the flag is set only around the failing fit.
        f.fitter->fail = true;
        EXPECT_EQ(test::errorOf([&] { f.fitPixel(failing, 1, 1.0f); }), "stub failure");
        f.fitter->fail = false;
        f.fitPixel(other, 2, 1.0f);
        // Adding infinity to the 0 that this thread holds at pixel 1 gives infinity, so the
        // failure survives the sum; at pixel 2 the failed thread adds 0.
        other.combine(failing);
        EXPECT_EQ(other.getMaps().error->at(1, 0, 0, 0), std::numeric_limits<float>::infinity());
        EXPECT_FLOAT_EQ(other.getMaps().error->at(2, 0, 0, 0), 0.25f);
        EXPECT_FLOAT_EQ(other.getMaps().diffuse->at(2, 0, 0, 0), 0.1f);
    }
}

TEST(BrdfFittingThreadTest, CombineAddsResultsJoinsErrorsAndChecksSizes) {
    Fixture f;
    Thread a, b;
    f.attach(a);
    f.attach(b);
    // The threads fit different pixels, so each sum has one non-zero part and equals a single
    // fit's result.
    f.fitPixel(a, 0, 1.0f);
    f.fitPixel(b, 3, 1.0f);
    a.setErrorText("first");
    b.setErrorText("second");
    a.combine(b);
    EXPECT_EQ(a.getErrorText(), "first\nsecond");
    for (const std::uint64_t x : {0u, 3u}) {
        EXPECT_FLOAT_EQ(a.getMaps().lobe->at(x, 0, 0, 0), 0.3f);
        EXPECT_FLOAT_EQ(a.getMaps().error->at(x, 0, 0, 0), 0.25f);
    }
    EXPECT_EQ(a.getMaps().lobe->at(1, 0, 0, 0), 0.0f);

    Thread empty;
    empty.combine(b);  // no maps: nothing to add
    EXPECT_EQ(empty.getErrorText(), "second");

    FittingData small = knownMaps(false);
    // Only the lobe map is 2 wide; one map of a different size is enough to refuse the join.
    small.lobe = texture(2, 1, 2, 0.0f);
    GridInput input = oneSampleInput();
    Thread mismatched;
    mismatched.initialize(&input, &small);
    EXPECT_EQ(test::errorOf([&] { a.combine(mismatched); }), "Texture sizes do not match!");
}

TEST(BrdfFittingThreadTest, FitRefusesUninitializedContextsAndEmptySampleSets) {
    Thread thread;
    // The sample set is empty in both calls of this test, so this message shows that the check for
    // initialisation comes first.
    EXPECT_EQ(test::errorOf([&] { thread.fit({}, nullptr, 1); }), "this fitting thread has not been initialized!");

    Fixture f;
    f.attach(thread);
    thread.getPixels() = {{1, 0, 1.0f}};
    EXPECT_EQ(test::errorOf([&] { thread.fit({}, nullptr, 1); }),
              "Encountered an empty sample set in BrdfFittingThread, that should never happen!");
    // The call throws but still marks the listed pixel, so the maps show that it has no valid fit.
    EXPECT_EQ(thread.getMaps().error->at(1, 0, 0, 0), std::numeric_limits<float>::infinity());
}

TEST(BrdfFittingThreadTest, InitialParametersAreWeightedMeansClampedToThePixelRange) {
    // 200 pixels of clear-coat IOR 1.5 and normal +x: the fitter gets 1.5 and a unit normal.
    FittingData fd;
    fd.normal = texture(200, 1, 3, 0.0f);
    fd.diffuse = texture(200, 1, 3, 0.0f);
    fd.specular = texture(200, 1, 3, 0.0f);
    fd.lobe = texture(200, 1, 2, 0.0f);
    fd.ccIor = texture(200, 1, 1, 1.5f);
    fd.ccNormal = texture(200, 1, 3, 0.0f);
    fd.bounds = texture(200, 1, 1, 0.0f);
    fd.stats = texture(200, 1, 2, 0.0f);
    for (std::uint64_t x = 0; x < 200; ++x) {
        fd.ccNormal->at(x, 0, 0, 0) = 1.0f;
        // The first hundred pixels weigh 3 and the others 1, 400 in all, so the lobe mean is (100
        // * 3 * 0.1 + 100 * 1 * 0.3) / 400 = 0.15.
        fd.diffuse->at(x, 0, 0, 0) = x < 100 ? 1.0f : 3.0f;
        fd.lobe->at(x, 0, 0, 0) = x < 100 ? 0.1f : 0.3f;
        // Bounds run from 2 to 201 and stats from 0 to 199. The expected results 2 and 199 are
        // ends of these ranges; weighted means would be 76.5 and 74.5.
        fd.bounds->at(x, 0, 0, 0) = static_cast<float>(x) + 2.0f;
        fd.stats->at(x, 0, 0, 0) = static_cast<float>(x);
    }
    GridInput input(200, 1, 1);
    Thread thread;
    thread.initialize(&input, &fd);
    for (std::uint64_t x = 0; x < 200; ++x) thread.getPixels().push_back({x, 0, x < 100 ? 3.0f : 1.0f});
    thread.computeInitialParameters();
    // Summing 200 rounded products can leave a mean slightly outside the values it came from,
    // which a clamp to their range prevents.
    EXPECT_FLOAT_EQ(thread.getClearCoatIor(), 1.5f);
    EXPECT_FLOAT_EQ(thread.getClearCoatNormal()[0], 1.0f);
    EXPECT_FLOAT_EQ(thread.getDiffuse()[0], 1.5f);          // (300 + 300) / 400
    EXPECT_NEAR(thread.getLobeParameters()[0], 0.15f, 1e-6f);  // inside [0.1, 0.3]
    EXPECT_EQ(thread.getLobeLowerBound()[0], 2.0f);
    EXPECT_EQ(thread.getAuxiliary()[0], 199.0f);
    EXPECT_EQ(thread.getAuxiliary()[1], 0.0f);
    EXPECT_EQ(thread.getAlpha(), 1.0f);

    // No pixels: zeros, not the inverted range of an empty clamp.
    thread.getPixels().clear();
    // Without pixels the sum of weights is 0, so a plain division would give NaN.
    thread.computeInitialParameters();
    EXPECT_EQ(thread.getLobeParameters()[0], 0.0f);
    EXPECT_EQ(thread.getClearCoatIor(), 0.0f);
    // Infinity is where a minimum over no values starts, and an empty pixel list leaves it there.
    EXPECT_EQ(thread.getLobeLowerBound()[0], std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting

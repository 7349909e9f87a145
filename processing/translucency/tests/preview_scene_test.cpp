// The preview of a translucent material: the chip steps and their extent, the scene around
// them, the channel set the material's spectra give, and rendered previews checked against the
// light a clear chip lets through from the backing.
#include "processing/translucency/preview_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/uniform_color.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/camera.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {
namespace {

using axf::resource::ColorSpec;
using axf::resource::UniformColor;
using test_support::expectRuntimeError;
using test_support::kPi;

// The last value is first + step * (count - 1), so grid(400, 10, 31) runs from 400 to 700. Each
// value comes from its index, so rounding does not build up along the grid.
std::vector<float> grid(float first, float step, int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.push_back(first + step * i);
    return out;
}

// Repeats one value at each wavelength, so the number of values matches the spec it is paired
// with.
UniformColor spectral(const std::vector<float>& wavelengths, float value) {
    return UniformColor(std::vector<float>(wavelengths.size(), value), ColorSpec::createSpectral(wavelengths, "spectral"));
}

// Clear by default: no absorption, no scattering, index 1.
TranslucentMaterial materialOf(const UniformColor& sigmaA, const UniformColor& sigmaS, double ior = 1.0) {
    TranslucentMaterial m;
    m.sigmaA = sigmaA;
    m.sigmaS = sigmaS;
    m.ior = ior;
    return m;
}

TEST(PreviewSceneTest, SettingsStartWithThePreviewDefaults) {
    const TranslucentMaterial material;
    SimulatorSettings s(material);
    // The settings hold the material's address, so the material has to outlive them.
    EXPECT_EQ(s.material, &material);
    EXPECT_EQ(s.geometryType, 0);
    EXPECT_EQ(s.chipThickness, 6.0);
    EXPECT_EQ(s.chipOffset, 0.0);
    EXPECT_EQ(s.backingType, 1);
    EXPECT_EQ(s.checkerSize, 0.0);
    EXPECT_EQ(s.whiteReflectance, 0.8);
    EXPECT_EQ(s.blackReflectance, 0.04);
    const EngineSettings& e = s.engineSettings;
    EXPECT_EQ(e.engineType, 2);
    EXPECT_EQ(e.numSamples, 0);
    EXPECT_EQ(e.numSamplesMax, 100000);
    EXPECT_EQ(e.maxRayDepth, 100);
    EXPECT_EQ(e.minRRDepth, 20);
    EXPECT_EQ(e.minVertexProb, 0.001);
    EXPECT_EQ(e.minPathProb, 1e-7);
    EXPECT_EQ(e.accuracy, 0.01);

    // The decoders' preview.
    s.setBacking(0, 10.0, 0.7, 0.1, 30.0);
    s.setGeometry(2, 3.0, 0.5);
    // The values go in by position: the third is numSamplesMax and the seventh minPathProb, as the
    // checks below show.
    EngineSettings decoder{2, 0, 40000, 100, 10, 0.0, 1e-8, 0.02};
    s.setEngineSettings(decoder);
    EXPECT_EQ(s.backingType, 0);
    EXPECT_EQ(s.checkerSize, 10.0);
    EXPECT_EQ(s.whiteReflectance, 0.7);
    EXPECT_EQ(s.blackReflectance, 0.1);
    EXPECT_EQ(s.backingRotation, 30.0);
    EXPECT_EQ(s.geometryType, 2);
    EXPECT_EQ(s.chipThickness, 3.0);
    EXPECT_EQ(s.chipOffset, 0.5);
    EXPECT_EQ(s.engineSettings.numSamplesMax, 40000);
    EXPECT_EQ(s.engineSettings.minPathProb, 1e-8);
}

TEST(PreviewSceneTest, ChipStepsSpanTheSizeAlongOneImageAxis) {
    constexpr double a = 12.0, t = 6.0;
    struct Case {
        const char* name;
        int type;
        double angleDegrees;
        double width;
        std::vector<std::pair<double, double>> pieces;  // thickness, length
        double extent;
    };
    const double r2 = std::sqrt(2.0);
    // The row at -45 degrees expects the same as the one at 45: the outline depends on the sizes
    // of sine and cosine, not on their signs. In the last row the width alone has to cover 12, so
    // the length becomes 12 / (2/3) = 18 and each step is 6 long.
    const std::vector<Case> cases{
        {"flat at 0", 2, 0.0, a, {{t, a}}, a},
        {"flat at 45", 2, 45.0, a / r2, {{t, a / r2}}, a},
        {"flat at -45", 2, -45.0, a / r2, {{t, a / r2}}, a},
        {"three steps at 0", 0, 0.0, 2 * a / 3, {{t, a / 3}, {2 * t / 3, a / 3}, {t / 3, a / 3}}, 2 * a / 3},
        {"two steps at 0", 1, 0.0, 2 * a / 3, {{t, a / 2}, {t / 2, a / 2}}, 2 * a / 3},
        // L = a / (2/3 sin + cos) at 90 degrees: the chip's length runs along the image's axis.
        {"three steps at 90", 0, 90.0, a, {{t, 1.5 * a / 3}, {2 * t / 3, 1.5 * a / 3}, {t / 3, 1.5 * a / 3}}, 1.5 * a},
    };
    const TranslucentMaterial material;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorSettings s(material);
        s.setGeometry(c.type, t, 0.25);
        // The size and the angle, in radians here, come from the caller, while type, thickness and
        // offset come from the settings. buildScene below takes its angle in degrees.
        const auto [chip, extent] = s.createChip(a, c.angleDegrees * kPi / 180.0);
        ASSERT_NE(chip, nullptr);
        EXPECT_NEAR(chip->width, c.width, 1e-12);
        EXPECT_NEAR(extent, c.extent, 1e-12);
        ASSERT_EQ(chip->pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_NEAR(chip->pieces[i].thickness, c.pieces[i].first, 1e-12) << i;
            EXPECT_NEAR(chip->pieces[i].length, c.pieces[i].second, 1e-12) << i;
            // Every piece stands on the chip's base.
            EXPECT_NEAR(chip->pieces[i].box[2], 0.25, 1e-12) << i;
        }
        EXPECT_EQ(chip->position[2], 0.25);
    }
    SimulatorSettings s(material);
    // setGeometry accepts an unknown type without an error; the failure comes only when createChip
    // has to use it.
    s.setGeometry(3, t, 0.0);
    expectRuntimeError([&] { s.createChip(a, 0.0); }, "Unsupported geometry type");
}

TEST(PreviewSceneTest, BackingsAreTheTwoColourOrCheckerboardPlaneTurnedAboutZ) {
    const TranslucentMaterial material;
    SimulatorSettings s(material);
    // The fields are the tristimulus flag, the channel count and the first and last wavelength:
    // five channels from 400 to 800.
    const SpectralConfig five{false, 5, 400.0f, 800.0f};
    s.setBacking(1, 0.0, 0.8, 0.04, 90.0);
    // createBacking returns a general pointer, and the cast gives null for another kind of
    // backing, so this also checks which class type 1 selects.
    const auto halves = std::dynamic_pointer_cast<PlanarDiffuseTwoColorBack>(s.createBacking(five));
    ASSERT_NE(halves, nullptr);
    // The matrix takes world points onto the backing's (u, v): turned by 90 degrees, the white
    // half (v < 0) lies at x < 0.
    const auto seenAt = [&](double x) {
        SurfaceHit hit;
        double distance = 0.0;
        // reflectanceAt reads its position from the hit, so the downward ray has to fill it first.
        EXPECT_TRUE(halves->intersect(Ray{{x, 0.0, 5.0}, {0.0, 0.0, -1.0}}, hit, 1e9, &distance));
        return halves->reflectanceAt(hit);
    };
    const RenderSpectrumT<float> white = seenAt(-3.0);
    const RenderSpectrumT<float> black = seenAt(3.0);
    ASSERT_EQ(white.count, 5);
    ASSERT_EQ(black.count, 5);
    // The reflectances are single numbers in the settings and are expected unchanged in each of
    // the five channels.
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(white.values[k], 0.8f);
        EXPECT_FLOAT_EQ(black.values[k], 0.04f);
    }

    s.setBacking(0, 2.5, 0.8, 0.04, 0.0);
    EXPECT_NE(std::dynamic_pointer_cast<CheckerboardBacking>(s.createBacking(five)), nullptr);

    // The backing is made before the chip: its failure comes first.
    s.setBacking(2, 0.0, 0.8, 0.04, 0.0);
    // Type 7 is unsupported too, so both parts would fail, and the message from buildScene tells
    // which one was made first.
    s.setGeometry(7, 6.0, 0.0);
    const HomogeneousTranslucentMaterial chipMaterial(3);
    expectRuntimeError([&] { s.createBacking(five); }, "Unsupported backing type");
    expectRuntimeError([&] { s.buildScene(five, 64, 0, 10.0, 0.0, chipMaterial); }, "Unsupported backing type");
}

TEST(PreviewSceneTest, SceneHasTheLightAtFourSizesAndTheCameraAbove) {
    const TranslucentMaterial material;
    SimulatorSettings s(material);
    s.setGeometry(2, 6.0, 0.0);
    // A tristimulus set has three channels and no wavelength range, so both wavelengths are 0.
    const SpectralConfig three{true, 3, 0.0f, 0.0f};
    const HomogeneousTranslucentMaterial chipMaterial(3);
    constexpr double c = 23.0;
    const double deg = kPi / 180.0;
    // The light stands at distance 4c = 92 from the origin, tilted 30 degrees from the z axis and
    // turned 45 degrees about it. That gives x = y = 92 * 0.5 * 0.707 = 32.5 and z = 92 * 0.866 =
    // 79.7.
    const Vector3d light{4 * c * std::sin(30 * deg) * std::cos(45 * deg), 4 * c * std::sin(45 * deg) * std::sin(30 * deg),
                         4 * c * std::cos(30 * deg)};

    {
        SCOPED_TRACE("height 0: the flat chip at 0 degrees gives a square image");
        // An image height of 0 asks for one derived from the chip's extent. The flat chip covers
        // the same length both ways at 0 degrees, so 64 columns give 64 rows.
        const auto container = s.buildScene(three, 64, 0, c, 0.0, chipMaterial);
        const SimulatorScene& scene = *container->scene;
        EXPECT_EQ(scene.camera.imageWidth, 64u);
        EXPECT_EQ(scene.camera.imageHeight, 64u);
        EXPECT_EQ(container->width, c);
        EXPECT_NEAR(container->height, c, 1e-12);
        EXPECT_EQ(scene.camera.position, (Vector3d{0.0, 0.0, 4 * c}));
        EXPECT_EQ(scene.camera.forward, (Vector3d{0.0, 0.0, -1.0}));
        // From 4c above, half the width c / 2 is seen under atan(1 / 8), so the view is about
        // 14.25 degrees wide and spans exactly c at z = 0.
        EXPECT_NEAR(scene.camera.fovX, 2.0 * std::atan2(c / 2, 4 * c), 1e-15);
        const auto* lamp = dynamic_cast<const PointLight*>(scene.light);
        ASSERT_NE(lamp, nullptr);
        // The scene refers to the light, and below to its objects, by plain pointers into the
        // container, so the scene can be used only while the container lives.
        EXPECT_EQ(lamp, container->light.get());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(lamp->getPosition()[k], light[k], 1e-12) << k;
        // Intensity 100000 in every channel: seen from 1 mm below the light.
        LightSample sample;
        // At distance 1 the division by the squared distance changes nothing, so the sampled value
        // is the intensity itself.
        const Vector3d below{light[0], light[1], light[2] - 1.0};
        test_support::RandomSampler randoms(1);
        lamp->sample(sample, below, randoms);
        ASSERT_EQ(sample.value.count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(sample.value.values[k], 100000.0f);
        // The backing first, then the chip of the given material, each kept by the container.
        ASSERT_EQ(scene.objects.size(), 2u);
        EXPECT_EQ(scene.objects[0], container->backingObject.get());
        EXPECT_EQ(scene.objects[1], container->chipObject.get());
        // One backing object serves as both geometry and material. The casts name the base being
        // compared, as the two base parts of one object can have different addresses.
        EXPECT_EQ(container->backingObject->geometry, static_cast<const Geometry*>(container->backing.get()));
        EXPECT_EQ(container->backingObject->material, static_cast<const Material*>(container->backing.get()));
        EXPECT_EQ(container->chipObject->geometry, static_cast<const Geometry*>(container->chip.get()));
        // The chip's material belongs to the caller: the scene keeps the address it was given and
        // makes no copy, so the material must live as long as the scene.
        EXPECT_EQ(container->chipObject->material, static_cast<const Material*>(&chipMaterial));
        EXPECT_EQ(container->extraObject, nullptr);
        EXPECT_TRUE(container->chipObject->neighbours.empty());
    }
    {
        SCOPED_TRACE("a given height, a turned view");
        // With both pixel counts given, the physical height follows from their ratio and not from
        // the chip: 40 / 80 * 23 = 11.5.
        const auto container = s.buildScene(three, 80, 40, c, 30.0, chipMaterial);
        const Camera& camera = container->scene->camera;
        EXPECT_EQ(camera.imageHeight, 40u);
        EXPECT_NEAR(container->height, 0.5 * c, 1e-12);
        EXPECT_NEAR(camera.up[0], std::sin(30 * deg), 1e-12);
        EXPECT_NEAR(camera.up[1], std::cos(30 * deg), 1e-12);
        // The chip turns the other way, -30 degrees: its length follows from |sin| and |cos|.
        EXPECT_NEAR(container->chip->width, (c / 1.15) / (std::sin(30 * deg) + std::cos(30 * deg)), 1e-12);
    }
    {
        SCOPED_TRACE("three steps at 0 degrees: the height follows the extent");
        // Fresh settings keep geometry type 0, the three steps, whose extent at 0 degrees is two
        // thirds of the length: 90 columns give 60 rows, and 23 gives a height of 15.33.
        SimulatorSettings steps(material);
        const auto container = steps.buildScene(three, 90, 0, c, 0.0, chipMaterial);
        EXPECT_EQ(container->scene->camera.imageHeight, 60u);
        EXPECT_NEAR(container->height, 2.0 * c / 3.0, 1e-12);
    }
    {
        SCOPED_TRACE("a given camera is used unchanged; the light stays at 4c");
        // Size, direction and angle all differ from what the other arguments would give, so a
        // camera rebuilt from 64 pixels and c would fail the checks. The light still follows c.
        const Camera given({1.0, 2.0, 50.0}, {0.0, 0.1, -1.0}, {1.0, 0.0, 0.0}, 33, 17, 0.3);
        const auto container = s.buildScene(three, 64, 0, c, 0.0, chipMaterial, &given);
        const Camera& camera = container->scene->camera;
        EXPECT_EQ(camera.position, given.position);
        EXPECT_EQ(camera.forward, given.forward);
        EXPECT_EQ(camera.up, given.up);
        EXPECT_EQ(camera.imageWidth, 33u);
        EXPECT_EQ(camera.imageHeight, 17u);
        EXPECT_EQ(camera.fovX, 0.3);
        const auto* lamp = dynamic_cast<const PointLight*>(container->scene->light);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(lamp->getPosition()[k], light[k], 1e-12) << k;
    }
}

TEST(PreviewSceneTest, ChannelsAreTheWavelengthsTheMaterialSpectraShare) {
    struct Case {
        const char* name;
        UniformColor sigmaA;
        UniformColor sigmaS;
        boost::shared_ptr<axf::resource::Resource> color;
        SpectralConfig expected;
    };
    const auto spectralTexture = [](const std::vector<float>& wavelengths) {
        // The two textures are built alike and differ only in the colour spec set on the next
        // line, so that spec is what changes the channels.
        auto r = axf::resource::makeResourceFromValues(1, axf::EResourceTypeBase::Color, nullptr, 0);
        r->setColorSpec(ColorSpec::createSpectral(wavelengths, "spectral"));
        return r;
    };
    const auto xyzTexture = [] {
        auto r = axf::resource::makeResourceFromValues(1, axf::EResourceTypeBase::Color, nullptr, 0);
        r->setColorSpec(ColorSpec::xyzE());
        return r;
    }();
    const UniformColor xyz(0.1f, 0.2f, 0.3f, ColorSpec::xyzE());
    // The expected counts are range / interval + 1. In the second row the grids run 400 to 700 by
    // 10 and 500 to 680 by 20, giving 180 / 10 + 1 = 19 channels. The spectral texture runs 450 to
    // 800 by 50, which cuts the range to 450 to 700 and gives 250 / 10 + 1 = 26. One tristimulus
    // colour among them is enough to turn the whole set into three channels.
    const std::vector<Case> cases{
        {"same grids", spectral(grid(400, 10, 31), 1), spectral(grid(400, 10, 31), 2), nullptr, {false, 31, 400, 700}},
        // Where neither grid lies within the other, their overlap at the finer interval.
        {"overlapping grids", spectral(grid(400, 10, 31), 1), spectral(grid(500, 20, 10), 2), nullptr,
         {false, 19, 500, 680}},
        {"spectral sigma_a, tristimulus sigma_s", spectral(grid(400, 10, 31), 1), xyz, nullptr, {true, 3, 0, 0}},
        {"tristimulus sigma_a", xyz, spectral(grid(400, 10, 31), 1), nullptr, {true, 3, 0, 0}},
        {"tristimulus transmission colour", spectral(grid(400, 10, 31), 1), spectral(grid(400, 10, 31), 1),
         xyzTexture, {true, 3, 0, 0}},
        {"spectral transmission colour narrows", spectral(grid(400, 10, 31), 1), spectral(grid(400, 10, 31), 1),
         spectralTexture(grid(450, 50, 8)), {false, 26, 450, 700}},
        {"non-colour texture passes",
         spectral(grid(400, 10, 31), 1), spectral(grid(400, 10, 31), 1),
         axf::resource::makeUniformResource(0.5f), {false, 31, 400, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranslucentMaterial m = materialOf(c.sigmaA, c.sigmaS);
        // A null colour puts no limit on the channels, so those rows depend on the two
        // coefficients alone.
        m.transmissionColor = c.color;
        const SpectralConfig config = SimulatorSettings(m).determineSpectralConfig();
        EXPECT_EQ(config.isTristimulus, c.expected.isTristimulus);
        EXPECT_EQ(config.channelCount, c.expected.channelCount);
        EXPECT_EQ(config.firstWavelength, c.expected.firstWavelength);
        EXPECT_EQ(config.lastWavelength, c.expected.lastWavelength);
    }

    {
        SCOPED_TRACE("no shared wavelength");
        // The grids end at 440 and start at 500, so the overlap is empty, which is an error and
        // not a set of zero channels.
        const TranslucentMaterial m = materialOf(spectral(grid(400, 10, 5), 1), spectral(grid(500, 10, 5), 1));
        expectRuntimeError([&] { SimulatorSettings(m).determineSpectralConfig(); },
                           "Material spectra share no wavelength");
    }
    {
        SCOPED_TRACE("5 nm spectra exceed the 36 channels of the simulation");
        // The finer grid sets the interval even though the other has only 31 values: 300 / 5 + 1 =
        // 61 channels.
        const TranslucentMaterial m = materialOf(spectral(grid(400, 5, 61), 1), spectral(grid(400, 10, 31), 1));
        expectRuntimeError([&] { SimulatorSettings(m).determineSpectralConfig(); },
                           "Too many spectral channels (61 > 36)");
        // Exactly 36 channels, 380 to 730 by 10, are still accepted.
        const TranslucentMaterial fits = materialOf(spectral(grid(380, 10, 36), 1), spectral(grid(380, 10, 36), 1));
        EXPECT_EQ(SimulatorSettings(fits).determineSpectralConfig().channelCount, 36);
    }
}

// Reports progress; cancels at the first report when asked to.
class PreviewListener : public utils::ProgressListener {
public:
    explicit PreviewListener(bool cancel_) : cancel(cancel_) {}
    void log(const std::wstring&) override {}
    void setActionText(const std::wstring&) override {}
    // Turns true only after a report has come in, so a cancelled render has always started its
    // work. The counter is atomic, so reports from several threads are all counted.
    bool wasCanceled() override { return cancel && reports > 0; }
    void setProgress(double) override { ++reports; }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(4, 0); }

    bool cancel;
    std::atomic<int> reports{0};
};

TEST(PreviewSceneTest, PreviewIsAColourTextureOfTheSceneSizeOrNullWhenCancelled) {
    const TranslucentMaterial m = materialOf(spectral(grid(400, 50, 7), 0.2f), spectral(grid(400, 50, 7), 3.0f), 1.4);
    SimulatorSettings s(m);
    s.setBacking(1, 10.0, 0.8, 0.04, 0.0);
    s.setGeometry(0, 6.0, 0.0);
    // The second value fixes the samples at 4 for each pixel, which keeps the render short; the
    // checks below look at the form of the result, not at its noise.
    s.setEngineSettings(EngineSettings{2, 4, 400, 20, 10, 0.0, 1e-8, 0.05});
    constexpr double c = 30.0;

    PreviewListener listener(false);
    const utils::Progress progress(&listener);
    const auto preview = renderPreview(s, ColorSpec::sRgbE(), 64, 64, c, 0.0, &progress);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isTexture);
    EXPECT_EQ(preview->type, axf::EResourceTypeBase::Color);
    EXPECT_EQ(preview->textureOrigin, axf::EImageOriginBase::TOP_LEFT);
    EXPECT_EQ(preview->getColorSpec(), ColorSpec::sRgbE());
    // The size is expected after a round trip through float, which 30 survives exactly.
    EXPECT_EQ(preview->physicalWidth, static_cast<double>(static_cast<float>(c)));
    EXPECT_EQ(preview->physicalHeight, static_cast<double>(static_cast<float>(c)));
    ASSERT_EQ(preview->pieces.size(), 1u);
    const ov::ImageDimensions extent = preview->getLevelExtent(0);
    EXPECT_EQ(extent.width, 64u);
    EXPECT_EQ(extent.height, 64u);
    EXPECT_EQ(extent.channels, 3u);
    // The 64 x 64 image gives 64 reports, not one for each pixel. The cancelling listener below
    // depends on at least one arriving.
    EXPECT_EQ(listener.reports.load(), 64);
    float maximum = 0.0f;
    // Walks the 64 * 64 * 3 interleaved floats; an image that is black throughout would pass the
    // checks before this one.
    for (std::uint64_t i = 0; i < 64 * 64 * 3; ++i) maximum = std::max(maximum, preview->pieces[0]->front().data()[i]);
    EXPECT_GT(maximum, 0.0f);

    {
        SCOPED_TRACE("a cancelling reporter gives no preview");
        PreviewListener cancelling(true);
        const utils::Progress cancelled(&cancelling);
        EXPECT_EQ(renderPreview(s, ColorSpec::sRgbE(), 64, 64, c, 0.0, &cancelled), nullptr);
    }
    {
        SCOPED_TRACE("tristimulus channels into XYZ");
        const TranslucentMaterial mixed =
            materialOf(spectral(grid(400, 50, 7), 0.2f), UniformColor(1.0f, 1.0f, 1.0f, ColorSpec::xyzE()), 1.4);
        SimulatorSettings t(mixed);
        t.setEngineSettings(EngineSettings{2, 4, 400, 20, 10, 0.0, 0.0, 0.05});
        // A null progress is accepted, and the height of 0 is derived from the default three-step
        // chip.
        const auto xyz = renderPreview(t, ColorSpec::xyzE(), 16, 0, c, 0.0, nullptr);
        ASSERT_NE(xyz, nullptr);
        EXPECT_EQ(xyz->getLevelExtent(0).channels, 3u);
        EXPECT_EQ(xyz->getLevelExtent(0).height, 10u) << "three steps: 16 x 2/3, truncated";
    }
}

// The camera ray through (x + u, y + v) of the preview's default camera meets the plane z = 0.
Vector3d backingPointOf(const Camera& camera, double x, double y) {
    // Pixel coordinates run from 0 to the image size, so the middle of the image gives 0 and the
    // edges give half the plane's size either way.
    const double a = (x / camera.imageWidth - 0.5) * camera.planeWidth;
    const double b = (y / camera.imageHeight - 0.5) * camera.planeHeight;
    Vector3d d;
    for (int k = 0; k < 3; ++k) d[k] = camera.forward[k] + a * camera.right[k] + b * camera.up[k];
    // Solves position z + t * d z = 0. The direction needs no unit length, as its scale cancels
    // out in t * d, but it must not be parallel to the plane.
    const double t = -camera.position[2] / d[2];
    return {camera.position[0] + t * d[0], camera.position[1] + t * d[1], 0.0};
}

TEST(PreviewSceneTest, ClearChipOfIndexOneShowsTheLitBacking) {
    // No absorption, no scattering, index 1: the chip changes nothing on the way.
    const std::vector<float> wavelengths = grid(500, 100, 2);
    const TranslucentMaterial m = materialOf(spectral(wavelengths, 0.0f), spectral(wavelengths, 0.0f), 1.0);
    SimulatorSettings s(m);
    s.setBacking(1, 0.0, 0.8, 0.04, 0.0);
    s.setGeometry(0, 2.0, 0.0);
    constexpr int kSamples = 16;
    s.setEngineSettings(EngineSettings{2, kSamples, 400, 20, 10, 0.0, 0.0, 0.05});
    constexpr double c = 10.0;
    constexpr int kSize = 32;

    const SpectralConfig config = s.determineSpectralConfig();
    ASSERT_EQ(config.channelCount, 2);
    // The target is the material's own spec: no conversion changes the values.
    const auto preview = renderPreview(s, config.getColorSpec(), kSize, kSize, c, 0.0, nullptr);
    ASSERT_NE(preview, nullptr);
    const auto& image = preview->pieces.at(0)->front();

    const HomogeneousTranslucentMaterial unused(2);
    // Built with the same settings, size and angle as the render, so the camera and the light
    // match those behind the image. The material only fills the parameter, since nothing is traced
    // through it.
    const auto container = s.buildScene(config, kSize, kSize, c, 0.0, unused);
    const Camera& camera = container->scene->camera;
    const Vector3d lamp = container->light->getPosition();
    // Light leaving a diffuse surface: reflectance / pi times intensity * cosine / squared
    // distance, with dz / distance as the cosine because the backing faces up. At the origin the
    // light is 40 away and 34.64 up, so the value is 0.8 / pi * 100000 * 0.866 / 1600 = 13.78.
    const auto radiance = [&](const Vector3d& p) {
        const double dx = lamp[0] - p[0], dy = lamp[1] - p[1], dz = lamp[2];
        const double d2 = dx * dx + dy * dy + dz * dz;
        return 0.8 / kPi * 100000.0 * (dz / std::sqrt(d2)) / d2;
    };

    // Per white-half pixel: the mean and spread of the closed form over its area; the mean of
    // kSamples is within three standard errors of the pixel's mean.
    double sum = 0.0, expectedSum = 0.0, variance = 0.0;
    int pixels = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            constexpr int n = 8;
            double mean = 0.0, squares = 0.0, maxY = -1e300;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // The midpoints of an 8 x 8 grid stand in for the pixel's area, giving the
                    // mean and the mean square of the closed form.
                    const Vector3d p = backingPointOf(camera, x + (i + 0.5) / n, y + (j + 0.5) / n);
                    maxY = std::max(maxY, p[1]);
                    const double v = radiance(p);
                    mean += v / (n * n);
                    squares += v * v / (n * n);
                }
            // The white half lies at y < 0; pixels on the line see both.
            if (maxY > -0.05) continue;
            // The spread of a mean of 16 samples is the pixel's variance over 16. Rounding can
            // push the difference just below zero where the light hardly varies, and the square
            // root would then give NaN.
            const double pixelVariance = std::max(0.0, squares - mean * mean) / kSamples;
            for (int k = 0; k < 2; ++k) {
                const double value = image.data()[(y * kSize + x) * 2 + k];
                // The limit is five standard errors for a single value, because among 480 pixels
                // with two channels a few are likely to pass three by chance. The relative term
                // covers float rounding.
                EXPECT_NEAR(value, mean, 5.0 * std::sqrt(pixelVariance) + 1e-5 * mean) << x << ", " << y;
                sum += value;
                expectedSum += mean;
                variance += pixelVariance;
            }
            ++pixels;
        }
    // Without this count, a test that skipped every pixel would pass. 15 full rows of 32 make 480,
    // above the limit of 341.
    ASSERT_GT(pixels, kSize * kSize / 3);
    // Random errors largely cancel in the sum, so this tighter check finds a small constant bias
    // that the wide limits for single pixels let through.
    EXPECT_NEAR(sum, expectedSum, 3.0 * std::sqrt(variance) + 1e-6 * expectedSum);
}

}  // namespace
}  // namespace KORVELT::translucency

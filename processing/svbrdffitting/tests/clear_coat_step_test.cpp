// The clear-coat step run whole on rendered linear-light-source samples: a dielectric coat of
// known normals and index over a Lambertian base, seen by six views of a tube light.
#include "processing/svbrdffitting/clear_coat_fitting_step.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/fitting/tests/lls_samples.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using Step = ClearCoatFittingStep<float>;
using Input = testing::FakeSvbrdfInput<float>;
using Vec3d = std::array<double, 3>;
using Pixel = std::pair<std::uint64_t, std::uint64_t>;
using KORVELT::utils::Texture;

// Renders a synthetic coat into a fake input, runs the fitting step on it and compares what comes
// out with the known normals, index and coated pixels. A scene fills the input with directional
// samples of the base and tube samples of the highlight; an options struct with defaults is turned
// into a step, and exec then works on the input and the coat maps. Results are read from four
// places: the coating and sample-mask calls the input recorded, the maps changed in place, the
// texts and progress a listener collected, and the files dumped into a temporary folder. Tests
// that change the OpenMP thread count or the working folder put the old value back.
constexpr double coatStepPi = 3.14159265358979323846;

// The vector must not have zero length: the division has no guard and would give NaN components.
Vec3d unit(const Vec3d& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}
// The polar angle is measured from +z, the direction of a flat surface normal. A negative polar
// angle is allowed and lands on the opposite azimuth, which the clean-up test relies on.
Vec3d polar(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * coatStepPi / 180.0, p = phiDegrees * coatStepPi / 180.0;
    return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
std::array<float, 3> toFloat(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The tube angle at which the mirror ray of the view about the normal meets the tube.
double mirrorAngle(const Vec3d& normal, const Vec3d& view) {
    // The mirror ray is r = 2(n . v)n - v, and only its x and z enter the angle. For a flat normal
    // and a view 35 degrees towards +x, r is about (-0.574, 0, 0.819), so the result is +35:
    // positive tube angles go with mirror rays leaning towards -x.
    const double nv = 2.0 * dot(normal, view);
    return std::atan2(-(nv * normal[0] - view[0]), nv * normal[2] - view[2]) * 180.0 / coatStepPi;
}

// The Lambertian base under the tube: albedo / pi times the weighted cosines of its directions.
double tubeDiffuse(double albedo, double angle) {
    // The same tubeLights call builds the lights of the rendered samples, so this base matches the
    // geometry stored with them. Changing the tube in one place only would leave a residue that
    // looks like highlight.
    const LightList<float> lights = testing::tubeLights(static_cast<float>(angle));
    double sum = 0.0;
    for (std::size_t l = 0; l < lights.directions.size(); ++l)
        sum += lights.intensities[l] * std::max(0.0, static_cast<double>(lights.directions[l][2]));
    // Directions below the horizon were clamped to a cosine of zero in the sum, so they add
    // nothing instead of darkening the base.
    return albedo / coatStepPi * sum;
}

// Views outside the skipped band of 12.5 to 30 degrees, spread in azimuth.
const Vec3d coatViews[] = {polar(5, 0), polar(35, -40), polar(45, 40), polar(55, -20), polar(65, 20), polar(72, 0)};
// These lights give the base its own evidence: their samples carry no highlight even on coated
// pixels, so the diffuse level can be told apart from the coat.
const Vec3d pointLights[] = {polar(20, 0), polar(30, 90), polar(40, 180), polar(50, 270), polar(25, 45), polar(35, 225)};

// A coat whose highlight peaks, less the base, follow scale * F(n . v) for the index; the peak of
// each view's profile sits on a sample.
struct CoatScene {
    std::uint64_t width = 6;
    std::uint64_t height = 6;
    // Decides per pixel whether the highlight is added. Tests replace it to punch holes; pixels it
    // rejects still get the same number of samples, so they differ from coated ones in brightness
    // only.
    std::function<bool(std::uint64_t, std::uint64_t)> coated = [](std::uint64_t, std::uint64_t) { return true; };
    double albedo = 0.5;
    // Brightness of the highlight per unit of Fresnel reflectance. At index 1.5 the reflectance is
    // 0.04 facing the surface, giving 200 * 0.04 = 8, and about 0.2 at 72 degrees, giving about
    // 40, so the steep views clear the default peak limit of 8 by a wide margin.
    double scale = 200.0;
    float eta = 1.5f;

    Vec3d normalAt(std::uint64_t x, std::uint64_t y) const {
        // The tilt stays below about 5.7 degrees, since sqrt(0.08^2 + 0.06^2) / 1 = 0.1. The
        // unsigned coordinates become doubles before the subtraction, so the cosine's argument may
        // go negative without wrapping round.
        return unit({0.08 * std::sin(0.7 * x + 0.3 * y), 0.06 * std::cos(0.5 * x - 0.4 * y), 1.0});
    }

    // Each pixel receives 6 directional samples and 6 * 41 = 246 tube samples, coated or not. The
    // expected log text of the recovery test is built from these two numbers, so changing the
    // views, lights or sample steps here means changing it there.
    void render(Input& input) const {
        input.width = width;
        input.height = height;
        for (std::uint64_t y = 0; y < height; ++y) {
            for (std::uint64_t x = 0; x < width; ++x) {
                for (const Vec3d& l : pointLights) {
                    testing::FakeSample<float> sample;
                    sample.lights = testing::pointLight(toFloat(l));
                    const float v = static_cast<float>(albedo / coatStepPi * l[2]);
                    // Directional samples hold both colour types although they are registered
                    // under luminance; the tube samples below hold luminance alone.
                    sample.values[ColorType::Luminance] = {v};
                    sample.values[ColorType::Trichromatic] = {v, v, v};
                    input.addToPixel(sample, x, y, ColorType::Luminance, LightType::DirectionalLight);
                }
                const Vec3d n = normalAt(x, y);
                for (const Vec3d& view : coatViews) {
                    const double c = dot(n, view);
                    const double centre = mirrorAngle(n, view);
                    const double fresnel = dielectricFresnel(static_cast<float>(c), eta);
                    // Chosen so that the sample at the centre, base plus peak, equals c * (scale *
                    // F + albedo / pi). Dividing by c = n . v and taking off albedo / pi then
                    // leaves scale * F, the curve over the view angle from which the index can be
                    // recovered.
                    const double peak = c * (scale * fresnel + albedo / coatStepPi) - tubeDiffuse(albedo, centre);
                    // The steps run from 10 degrees before the mirror angle to 10 after it.
                    // Because j passes through 0, one sample falls exactly on the peak, and no
                    // error from sampling beside it enters the recovered normal or index.
                    for (int j = -20; j <= 20; ++j) {
                        const double angle = centre + 0.5 * j;
                        // Offset in units of the highlight's width, a Gaussian with a standard
                        // deviation of 1.5 degrees. At j = 3 the offset is 1.5 degrees, u is 1 and
                        // the highlight is down to 0.61 of its peak; at j = 20 it has practically
                        // vanished.
                        const double u = 0.5 * j / 1.5;
                        double value = tubeDiffuse(albedo, angle);
                        if (coated(x, y)) value += peak * std::exp(-0.5 * u * u);
                        testing::FakeSample<float> sample;
                        sample.view = toFloat(view);
                        sample.lights = testing::tubeLights(static_cast<float>(angle));
                        sample.values[ColorType::Luminance] = {static_cast<float>(value)};
                        input.addToPixel(sample, x, y, ColorType::Luminance, LightType::SecondaryLight);
                    }
                }
            }
        }
    }
};

// Coat maps as the fitter creates them: flat normals and index 1.
FittingData coatMaps(std::uint64_t width, std::uint64_t height, float index = 1.0f) {
    FittingData data;
    data.ccNormal = boost::make_shared<Texture<float>>(width, height, 1, 3);
    // Only z is written; x and y count on a new texture starting at zero, as the all-zero mask
    // further down does too.
    for (std::uint64_t p = 0; p < width * height; ++p) data.ccNormal->data()[p * 3 + 2] = 1.0f;
    data.ccIor = boost::make_shared<Texture<float>>(width, height, 1, 1);
    // An index of 1 doubles as the mark of a pixel without a coat: tests look for it to show that
    // a pixel was left as it was.
    data.ccIor->fill(index);
    return data;
}

struct StepOptions {
    // The peak of a pixel must lie at least this far above its diffuse level; the limit itself
    // passes.
    float minPeakAboveDiffuse = 8.0f;
    // An albedo of 0.1 over pi, about 0.032. It serves pixels without directional samples; with
    // them the level follows the measured base, as the peak test shows.
    float defaultDiffuseLevel = 0.1f / 3.1415927f;
    // Smallest share of tested pixels that counts as a coat. The limit is inclusive: 10 of 100
    // pass at 0.1, 9 do not.
    float minCoatFraction = 0.1f;
    // Holes are filled only when the detected pixels number more than the rounded-down share. At
    // 0.1 and 100 pixels that is 11 or more, and at 1.0 it cannot happen.
    float holeFillFraction = 0.1f;
    float sampleRemovalAngle = 15.0f;
    // Takes the index from the map handed in instead of fitting it, which also drops one of the
    // three progress phases.
    bool iorGiven = false;
    bool levelNormals = false;
    // While this is empty no file is written, whatever the two dump flags below say.
    std::wstring dumpPrefix;
    bool dumpImages = false;
    bool dumpPixelTexts = false;
    bool fillHolesWithMean = false;
};

boost::shared_ptr<Step> makeStep(const StepOptions& o) {
    // The arguments are positional, and neighbours often share a type, so two swapped floats or
    // flags would still compile. The bare numbers are the settings that no test varies.
    return boost::make_shared<Step>(o.minPeakAboveDiffuse, 1e9f, 3.0f, o.defaultDiffuseLevel, o.minCoatFraction,
                                    o.holeFillFraction, o.sampleRemovalAngle, o.iorGiven, o.levelNormals, 1.3f, 1.6f,
                                    o.dumpPrefix, o.dumpImages, o.dumpPixelTexts, 1, 15.0f, o.fillHolesWithMean);
}

// Keeps logged lines and action texts apart, because tests check that a message arrived by the
// right one of the two. Progress values stay in the order received, so that a step backwards
// shows.
class RecordingListener : public KORVELT::utils::ProgressListener {
public:
    std::vector<std::wstring> lines;
    std::vector<std::wstring> texts;
    std::vector<double> reported;
    void log(const std::wstring& text) override { lines.push_back(text); }
    // A run is thus never ended early by a cancel.
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { reported.push_back(fraction); }
    void setActionText(const std::wstring& text) override { texts.push_back(text); }
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount(1, 0); }
    bool hasText(const std::wstring& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

// Repeated calls for one pixel collapse into one entry. Comparing the size of this set with the
// number of calls therefore shows whether a pixel was set twice.
std::set<Pixel> coatedPixels(const Input& input) {
    std::set<Pixel> pixels;
    for (const auto& call : input.coatingCalls) pixels.emplace(call.x, call.y);
    return pixels;
}

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string that outlives the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "clear-coat-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    // The result is a folder plus the start of a file name; the step appends the rest, as in
    // clearcoat_ppmask.exr.
    std::wstring prefix() const { return (path / "clearcoat_").wstring(); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename().string());
        return names;
    }
    std::filesystem::path path;
};

double angleBetween(const float* a, const Vec3d& b) {
    // The angle is in radians, so the tests' limit of 0.01 is about 0.57 degrees. Rounding can
    // lift the dot product of two equal directions just above 1, where acos would return NaN; the
    // minimum prevents that. Only the first vector is normalised here, so the second must already
    // have unit length.
    return std::acos(std::min(1.0, dot(unit({a[0], a[1], a[2]}), b)));
}

struct RecoveryRun {
    std::set<Pixel> coated;
    // Stays 0 when no pixel was found, which no index comparison in these tests would accept.
    float ior = 0.0f;
};

// 12 x 12 pixels, eight of them without a coat; no hole filling, so the coating calls are the
// detected pixels.
RecoveryRun recoverRenderedCoat(RecordingListener* listener) {
    CoatScene scene;
    scene.width = scene.height = 12;
    const std::set<Pixel> bare = {{0, 0}, {3, 7}, {11, 11}, {5, 5}, {6, 5}, {9, 2}, {2, 10}, {7, 0}};
    scene.coated = [&](std::uint64_t x, std::uint64_t y) { return bare.count({x, y}) == 0; };
    Input input;
    scene.render(input);
    FittingData data = coatMaps(12, 12);
    StepOptions options;
    // The count of detected pixels cannot exceed the whole image, so no hole is filled. With
    // filling, the bare pixels would receive coating calls as well and the check for false
    // detections would fail.
    options.holeFillFraction = 1.0f;
    makeStep(options)->exec(input, data, listener);

    RecoveryRun run;
    run.coated = coatedPixels(input);
    std::size_t found = 0;
    for (const Pixel& p : run.coated) {
        EXPECT_EQ(bare.count(p), 0u) << p.first << " " << p.second;
        found += bare.count(p) == 0;
        const float* n = &data.ccNormal->at(p.first, p.second, 0, 0);
        EXPECT_LT(angleBetween(n, scene.normalAt(p.first, p.second)), 0.01) << p.first << " " << p.second;
        // One index holds for the whole image, so the map and the calls to the input must agree
        // exactly, not just closely.
        EXPECT_EQ(data.ccIor->at(p.first, p.second, 0, 0), input.coatingCalls.front().ior);
    }
    // A few misses are tolerated but false detections are not. Of 144 - 8 = 136 coated pixels, 90%
    // is 122.4, so at least 123 must be found.
    EXPECT_GE(found, 0.9 * (144 - bare.size()));
    for (const Pixel& p : bare) EXPECT_EQ(data.ccIor->at(p.first, p.second, 0, 0), 1.0f);
    run.ior = input.coatingCalls.empty() ? 0.0f : input.coatingCalls.front().ior;
    return run;
}

TEST(ClearCoatStep, RecoversTheNormalsAndIndexOfARenderedCoat) {
    RecordingListener listener;
    const RecoveryRun run = recoverRenderedCoat(&listener);
    EXPECT_NEAR(run.ior, 1.5f, 0.02f);
    // Every coated pixel loses its 246 secondary samples; its 6 directional ones are candidates
    // and none is an outlier.
    const std::size_t n = run.coated.size();
    // The total is the secondary samples plus the outliers, here 246n + 0. If all 136 coated
    // pixels are found, it reads 33456 removed and 0 of 816 candidates. The comparison stops at
    // "Reweighted" because that count depends on how the lights happen to lie around each normal.
    const std::wstring removed = L"Removed " + std::to_wstring(246 * n) + L" samples (" + std::to_wstring(246 * n) +
                                 L", 0 / " + std::to_wstring(6 * n) + L" (0%)); Reweighted ";
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines[0].substr(0, removed.size()), removed);
    EXPECT_EQ(listener.lines[0].back(), L'\n');
    EXPECT_TRUE(listener.hasText(L"Generate binder IOR model..."));
    // Three phases: the detection's rows within the first third, then index and storing.
    const std::vector<double>& r = listener.reported;
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    EXPECT_EQ(r.front(), 0.0);
    // The search compares doubles exactly, so the step has to report each phase boundary as
    // precisely 1/3 and 2/3.
    EXPECT_NE(std::find(r.begin(), r.end(), 1.0 / 3.0), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), 2.0 / 3.0), r.end());
    EXPECT_EQ(r.back(), 1.0);
}

TEST(ClearCoatStep, OneAndFourThreadsFindTheSameCoat) {
    // The thread count outlives the test, so the old value is kept and restored for the tests that
    // follow.
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const RecoveryRun one = recoverRenderedCoat(nullptr);
    omp_set_num_threads(4);
    const RecoveryRun four = recoverRenderedCoat(nullptr);
    omp_set_num_threads(before);
    EXPECT_EQ(one.coated, four.coated);
    // Exact equality is intended: the fitted index must not depend on the order in which threads
    // hand in their pixels. The null listener also shows that a run needs none.
    EXPECT_EQ(one.ior, four.ior);
}


// One pixel of flat linear-light-source samples at `value`, one per half degree from -45.
void addFlatSecondary(Input& input, std::uint64_t x, std::uint64_t y, int count, float value) {
    for (int i = 0; i < count; ++i) {
        testing::FakeSample<float> sample;
        // With 180 samples the angles run from -45 to 44.5 degrees, and sample 90 sits at -45 +
        // 0.5 * 90 = 0. The peak test replaces exactly that one.
        sample.lights = testing::tubeLights(-45.0f + 0.5f * i);
        sample.values[ColorType::Luminance] = {value};
        input.addToPixel(sample, x, y, ColorType::Luminance, LightType::SecondaryLight);
    }
}

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Stands for a call that returned normally, so a table can list success and failure texts in
    // one column.
    return "no error";
}

TEST(ClearCoatStep, FailsWithoutCoatMapsOrEnoughSecondarySamples) {
    const std::string tooFew = "LLS sampling too low for reliable Clear-coat fitting";
    struct Case {
        bool normals, ior;
        int secondary;
        std::string error;
    };
    // The order of the checks shows in the second row: with both maps absent the normal map is
    // reported first. The sample limit is 180, which just passes, while 179 fails.
    const Case cases[] = {
        {false, true, 180, "Clear-coat fitting invoked but no clear-coat normal map present"},
        {false, false, 180, "Clear-coat fitting invoked but no clear-coat normal map present"},
        {true, false, 180, "Clear-coat fitting invoked but no clear-coat IOR map present"},
        {true, true, 179, tooFew},
        {true, true, 0, tooFew},  // as the multi-angle input, which has no secondary samples
        {true, true, 180, "no error"},
    };
    for (const Case& c : cases) {
        Input input;
        // A flat 0.01 is far below the peak limit, so the successful case finds no coat. It still
        // counts as an execution and reports progress.
        addFlatSecondary(input, 0, 0, c.secondary, 0.01f);
        FittingData data = coatMaps(1, 1);
        if (!c.normals) data.ccNormal.reset();
        if (!c.ior) data.ccIor.reset();
        RecordingListener listener;
        const auto step = makeStep({});
        EXPECT_EQ(errorOf([&] { step->exec(input, data, &listener); }), c.error) << c.secondary;
        // The checks come before the timer and any progress.
        const bool failed = c.error != "no error";
        EXPECT_EQ(step->getStatistics().executions, failed ? 0u : 1u);
        EXPECT_EQ(listener.reported.empty(), failed);
    }
}

// A failure inside the detection ends the step with its own text; the step's time is booked.
class BrokenPixelInput : public Input {
public:
    void collectPixelSampleIndices(std::uint64_t x, std::uint64_t y, std::vector<SampleIndex>& out, bool flag,
                                   ColorType colorType, LightType lightType) const override {
        // An exception must not leave an OpenMP parallel region, or the program ends. The step
        // therefore has to carry it out of the detection and throw it again with the text intact;
        // the test demands this with one thread and with three.
        if (x == 1 && y == 2) throw std::runtime_error("pixel (1, 2) is unreadable");
        Input::collectPixelSampleIndices(x, y, out, flag, colorType, lightType);
    }
};

TEST(ClearCoatStep, ADetectionFailureEndsTheStepWithItsText) {
    for (const int threads : {1, 3}) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        BrokenPixelInput input;
        input.width = input.height = 3;
        for (std::uint64_t y = 0; y < 3; ++y)
            for (std::uint64_t x = 0; x < 3; ++x) addFlatSecondary(input, x, y, 180, 0.01f);
        FittingData data = coatMaps(3, 3);
        const auto step = makeStep({});
        EXPECT_EQ(errorOf([&] { step->exec(input, data, nullptr); }), "pixel (1, 2) is unreadable");
        omp_set_num_threads(before);
        // Unlike the failed checks for maps and sample count, which leave the counter at 0, this
        // failure happens after timing has begun.
        EXPECT_EQ(step->getStatistics().executions, 1u);
        EXPECT_TRUE(input.coatingCalls.empty());
    }
}

// The pixel's samples reach the coat-normal fit only when the brightest lies at least 8 above
// the diffuse level; with a protocol folder the fit leaves its protocol.
TEST(ClearCoatStep, OnlyPeaksEightAboveTheDiffuseLevelAreFitted) {
    // Has to equal the default in the options, as the first two cases are built around it.
    const float level = 0.1f / 3.1415927f;
    // The smallest float peak whose difference to the level is 8.
    float atEight = level + 8.0f;
    while (atEight - level < 8.0f) atEight = std::nextafter(atEight, FLT_MAX);
    struct Case {
        const char* what;
        // Samples from a bright base raise the diffuse level. The same peak that passes against
        // the default level is rejected in the third case for that reason alone.
        float directionalAlbedo;  // 0: no directional samples
        float peak;
        bool fitted;
    };
    const Case cases[] = {
        {"7.9 above the default level", 0.0f, level + 7.9f, false},
        {"8.0 above the default level", 0.0f, atEight, true},
        {"8.0 above the default level, below a bright albedo", 2.0f, atEight, false},
        {"8.5 above a bright albedo", 2.0f, 10.5f, true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Input input;
        addFlatSecondary(input, 0, 0, 180, 0.01f);
        // The peak at tube angle 0, where the brightness is the value itself.
        input.samples[input.pixelSamples.begin()->second[90]].values[ColorType::Luminance] = {c.peak};
        if (c.directionalAlbedo > 0.0f) {
            for (const Vec3d& l : pointLights) {
                testing::FakeSample<float> sample;
                sample.lights = testing::pointLight(toFloat(l));
                sample.values[ColorType::Luminance] = {static_cast<float>(c.directionalAlbedo / coatStepPi * l[2])};
                input.addToPixel(sample, 0, 0, ColorType::Luminance, LightType::DirectionalLight);
            }
        }
        FittingData data = coatMaps(1, 1);
        StepOptions options;
        options.dumpPrefix = folder.prefix();
        options.dumpPixelTexts = true;
        makeStep(options)->exec(input, data, nullptr);
        EXPECT_EQ(folder.files().count("clearcoat_pix_0000_0000.txt"), c.fitted ? 1u : 0u) << c.what;
    }
}

// 10 x 10 pixels, the first `coated` of them in row order with a coat.
struct CoverageRun {
    Input input;
    FittingData data = coatMaps(10, 10);
    RecordingListener listener;

    // The coordinates are flattened as y * 10 + x, so 11 coated pixels are the whole first row and
    // the pixel (0, 1).
    explicit CoverageRun(std::uint64_t coated) {
        CoatScene scene;
        scene.width = scene.height = 10;
        scene.coated = [coated](std::uint64_t x, std::uint64_t y) { return y * 10 + x < coated; };
        scene.render(input);
        StepOptions options;
        options.sampleRemovalAngle = 0.0f;
        makeStep(options)->exec(input, data, &listener);
    }
};

TEST(ClearCoatStep, CoverageDecidesBetweenNoCoatACoatAndFilledHoles) {
    struct Case {
        std::uint64_t coated;
        const wchar_t* text;  // logged or shown
        // With filling, the holes get calls of their own: 11 detected pixels and 89 holes make
        // 100. A full coat also gives 100 calls, but has nothing to fill.
        std::size_t coatingCalls;
        bool filled;
    };
    const Case cases[] = {
        {9, L"No clear coat found (9/100 = 9.0%)", 0, false},
        {10, L"Clear coat detected (10/100 = 10.0%)... ", 10, false},  // 10 is not above floor(100 * 0.1)
        {11, L"Clear coat detected (11/100 = 11.0%)... ", 100, true},
        {100, L"Clear coat detected (100/100 = 100.0%)... ", 100, false},
    };
    for (const Case& c : cases) {
        CoverageRun run(c.coated);
        const RecordingListener& l = run.listener;
        if (c.coatingCalls == 0) {
            // Comparing the whole list also shows that no line about removed samples follows when
            // no coat is found.
            EXPECT_EQ(l.lines, std::vector<std::wstring>{c.text});
            EXPECT_EQ(l.reported.back(), 1.0);
        } else {
            EXPECT_TRUE(l.hasText(c.text)) << c.coated;
        }
        EXPECT_EQ(run.input.coatingCalls.size(), c.coatingCalls) << c.coated;
        EXPECT_EQ(l.hasText(L"Filling holes in clear coat..."), c.filled) << c.coated;
        if (c.coatingCalls == 0) {
            // No coat: the maps keep what the fitter put there.
            for (std::uint64_t p = 0; p < 100; ++p) EXPECT_EQ(run.data.ccIor->data()[p], 1.0f);
            EXPECT_EQ(run.data.ccNormal->at(4, 4, 0, 2), 1.0f);
        } else {
            // The first calls are the detected pixels in the order found; a fill gives every pixel
            // the index.
            std::set<Pixel> first;
            for (std::size_t i = 0; i < c.coated; ++i)
                first.emplace(run.input.coatingCalls[i].x, run.input.coatingCalls[i].y);
            // A smaller set would mean that a detected pixel was reported twice, or that a hole's
            // call came in among the first ones.
            EXPECT_EQ(first.size(), c.coated);
            for (const auto& [x, y] : first) EXPECT_LT(y * 10 + x, c.coated);
            const float index = run.input.coatingCalls.front().ior;
            for (std::uint64_t p = 0; p < 100; ++p)
                EXPECT_EQ(run.data.ccIor->data()[p], p < c.coated || c.filled ? index : 1.0f) << c.coated << " " << p;
        }
        EXPECT_EQ(run.data.ccIor->getWidth(), 10u);
    }
}

TEST(ClearCoatStep, AnAllZeroMaskFindsNoCoat) {
    Input input;
    CoatScene scene;
    scene.width = scene.height = 2;
    scene.render(input);
    // All four pixels were rendered with a coat, so the zeros of this new texture are the only
    // reason for finding none.
    Texture<float> mask(2, 2, 1, 1);
    // The input holds only a pointer, so the mask has to live until the step has run.
    input.mask = &mask;
    FittingData data = coatMaps(2, 2);
    RecordingListener listener;
    StepOptions options;
    options.minCoatFraction = 0.0f;  // 0 of 0 would pass any fraction
    makeStep(options)->exec(input, data, &listener);
    // With no pixel to test, the share is printed as 0.0% and not as the NaN that 0 / 0 would
    // give.
    EXPECT_EQ(listener.lines, std::vector<std::wstring>{L"No clear coat found (0/0 = 0.0%)"});
    EXPECT_TRUE(input.coatingCalls.empty());
    EXPECT_FALSE(listener.hasText(L"Generate binder IOR model..."));
    EXPECT_EQ(data.ccIor->at(1, 1, 0, 0), 1.0f);
}

// 6 x 6 pixels: (3, 3) masked out although coated, (5, 5) and (0, 4) without a coat.
TEST(ClearCoatStep, MaskedPixelsAreNeverTestedAndHolesFillAsTheVariantSays) {
    struct Case {
        bool mean;
        bool maskedPixelCoated;  // receives setCoating
    };
    // The two variants differ in reach: the mean goes only to holes inside the mask, the other one
    // also fills the masked pixel.
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        TempFolder folder;
        Input input;
        CoatScene scene;
        scene.coated = [](std::uint64_t x, std::uint64_t y) { return !(x == 5 && y == 5) && !(x == 0 && y == 4); };
        scene.render(input);
        Texture<float> mask(6, 6, 1, 1);
        mask.fill(1.0f);
        mask.at(3, 3, 0, 0) = 0.0f;
        input.mask = &mask;
        FittingData data = coatMaps(6, 6);
        StepOptions options;
        options.fillHolesWithMean = c.mean;
        options.dumpPrefix = folder.prefix();
        options.dumpPixelTexts = true;
        RecordingListener listener;
        makeStep(options)->exec(input, data, &listener);

        // The mask takes one of 36 pixels out of the test, leaving 35, and two of those have no
        // coat: 33 / 35 = 94.3%. That is well above the fill limit, so both variants go on to
        // fill.
        EXPECT_TRUE(listener.hasText(L"Clear coat detected (33/35 = 94.3%)... "));
        const std::set<std::string> files = folder.files();
        // A pixel's text file is written only when its samples reach the fit, so its absence shows
        // that the mask was applied before the fit and not to the result.
        EXPECT_EQ(files.count("clearcoat_pix_0003_0003.txt"), 0u);
        EXPECT_EQ(files.count("clearcoat_pix_0002_0003.txt"), 1u);
        const std::set<Pixel> coated = coatedPixels(input);
        EXPECT_EQ(coated.count({3, 3}), c.maskedPixelCoated ? 1u : 0u) << c.mean;
        EXPECT_EQ(coated.size(), c.maskedPixelCoated ? 36u : 35u) << c.mean;
        EXPECT_EQ(input.coatingCalls.size(), coated.size());
        const auto& hole = *std::find_if(input.coatingCalls.begin(), input.coatingCalls.end(),
                                         [](const auto& call) { return call.x == 5 && call.y == 5; });
        const float length = std::sqrt(hole.normal[0] * hole.normal[0] + hole.normal[1] * hole.normal[1] +
                                       hole.normal[2] * hole.normal[2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f);
        // The rendered normals tilt by at most 5.7 degrees, whose cosine is 0.995. A normal
        // blended from them must stay as upright.
        EXPECT_GT(hole.normal[2], 0.99f);
        EXPECT_FLOAT_EQ(data.ccNormal->at(5, 5, 0, 2), hole.normal[2]);
        if (c.mean) {
            // One mean normal for every hole.
            const auto& other = *std::find_if(input.coatingCalls.begin(), input.coatingCalls.end(),
                                              [](const auto& call) { return call.x == 0 && call.y == 4; });
            EXPECT_EQ(other.normal, hole.normal);
        }
    }
}

TEST(ClearCoatStep, AGivenIndexIsTheMeanOfTheIndexMapUnlessItIsZero) {
    // The value 1.4 differs from the rendered 1.5, so a step that fitted the index after all would
    // be caught. A map of zeros yields 1.5 without any fitting, as the absent model text shows.
    for (const float given : {0.0f, 1.4f}) {
        Input input;
        CoatScene scene;
        scene.render(input);
        FittingData data = coatMaps(6, 6, given);
        StepOptions options;
        options.iorGiven = true;
        RecordingListener listener;
        makeStep(options)->exec(input, data, &listener);
        const float expected = given == 0.0f ? 1.5f : given;
        ASSERT_EQ(input.coatingCalls.size(), 36u);
        EXPECT_FLOAT_EQ(input.coatingCalls[0].ior, expected);
        EXPECT_FLOAT_EQ(data.ccIor->at(2, 3, 0, 0), expected);
        EXPECT_FALSE(listener.hasText(L"Generate binder IOR model..."));
        // Two phases: detection, then storing.
        EXPECT_NE(std::find(listener.reported.begin(), listener.reported.end(), 0.5), listener.reported.end());
    }
}

TEST(ClearCoatStep, LevellingTurnsTheMeanCoatNormalUp) {
    Input input;
    CoatScene scene;
    scene.render(input);
    FittingData data = coatMaps(6, 6);
    StepOptions options;
    options.levelNormals = true;
    makeStep(options)->exec(input, data, nullptr);
    const ov::ChannelValues mean = data.ccNormal->channelMean();
    // Dividing by z compares directions only; the mean of unit normals that differ is shorter than
    // 1.
    EXPECT_NEAR(mean[0] / mean[2], 0.0f, 1e-5f);
    EXPECT_NEAR(mean[1] / mean[2], 0.0f, 1e-5f);
    // The input learnt the normals before they were levelled.
    const auto& call = input.coatingCalls.front();
    EXPECT_LT(angleBetween(call.normal.data(), scene.normalAt(call.x, call.y)), 0.01);
}

TEST(ClearCoatStep, DebugFilesOnlyWithAPrefix) {
    struct Case {
        bool prefix, images, texts;
        std::set<std::string> expected;
    };
    const std::set<std::string> images = {
        "clearcoat_max_diffuse_map.exr", "clearcoat_gaussian_dbg.exr", "clearcoat__gaussian_dbg_000.exr",
        "clearcoat__gaussian_dbg_001.exr", "clearcoat__gaussian_dbg_002.exr", "clearcoat__gaussian_dbg_003.exr",
        "clearcoat__gaussian_dbg_004.exr", "clearcoat__gaussian_dbg_005.exr", "clearcoat_ccior.prefill.exr",
        "clearcoat_ccn.prefill.exr", "clearcoat_ppmask.exr", "clearcoat_ccior.pp.exr", "clearcoat_ccn.pp.exr"};
    std::set<std::string> withTexts = images;
    // One text file is expected for each of the 35 coated pixels, with x before y in the name. The
    // padding of three zeros is right only for single-digit coordinates.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            if (!(x == 5 && y == 5)) withTexts.insert("clearcoat_pix_000" + std::to_string(x) + "_000" + std::to_string(y) + ".txt");
    const Case cases[] = {
        {false, true, true, {}},
        {true, false, false, {}},
        {true, true, false, images},
        {true, true, true, withTexts},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // The working folder belongs to the whole process. It moves into the temporary folder so
        // that files written without a prefix would be listed there and fail the comparison.
        const std::filesystem::path before = std::filesystem::current_path();
        // Without a prefix, names would land in the working folder.
        std::filesystem::current_path(folder.path);
        Input input;
        CoatScene scene;
        scene.coated = [](std::uint64_t x, std::uint64_t y) { return !(x == 5 && y == 5); };
        scene.render(input);
        FittingData data = coatMaps(6, 6);
        StepOptions options;
        if (c.prefix) options.dumpPrefix = folder.prefix();
        options.dumpImages = c.images;
        options.dumpPixelTexts = c.texts;
        makeStep(options)->exec(input, data, nullptr);
        // Moving back comes before the checks and before the temporary folder is deleted at the
        // end of the pass, so the process does not stay in a removed folder.
        std::filesystem::current_path(before);
        // Each of the six views dumps its ratios, named by its polar angle.
        std::set<std::string> files = folder.files();
        std::size_t views = 0;
        // The view files are taken out and counted because their names contain a printed angle.
        // erase returns the next entry, so the iterator advances by itself only when nothing was
        // removed.
        for (auto it = files.begin(); it != files.end();) {
            if (it->rfind("clearcoat_ccior_view_000", 0) == 0) {
                ++views;
                it = files.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(files, c.expected) << c.prefix << c.images << c.texts;
        const bool dumped = c.prefix && c.images;
        EXPECT_EQ(views, dumped ? 6u : 0u);
        // One full name is still checked: view 1 is the one at 35 degrees, counting from 0.
        EXPECT_EQ(folder.files().count("clearcoat_ccior_view_0001_35.000000.exr"), dumped ? 1u : 0u);
    }
}

TEST(ClearCoatStep, StatisticsChildrenOfDetectionAndIndex) {
    Input input;
    CoatScene scene;
    scene.render(input);
    FittingData data = coatMaps(6, 6);
    const auto step = makeStep({});
    step->exec(input, data, nullptr);
    step->exec(input, data, nullptr);
    const StepStatistics& s = step->getStatistics();
    EXPECT_EQ(s.executions, 2u);
    // A second run adds to the existing entries: there are still two children, each with two
    // executions, rather than four.
    ASSERT_EQ(s.children.size(), 2u);
    EXPECT_EQ(s.children[0].first, "Clear coat detection");
    EXPECT_EQ(s.children[0].second.executions, 2u);
    EXPECT_GT(s.children[0].second.subTime, 0.0);
    EXPECT_EQ(s.children[1].first, "Clear Coat IOR fitting");
    EXPECT_EQ(s.children[1].second.executions, 2u);
}

// One coated pixel of hand-made samples: three secondary ones, and directional ones whose half
// vector lies 7.5, 16 and 40 degrees from the coat normal, one of them far brighter.
TEST(ClearCoatStep, CleanUpDisablesSecondaryAndOutlierSamplesAndReweightsMirrorOnes) {
    Input input;
    addFlatSecondary(input, 0, 0, 3, 0.01f);
    // Light and view mirrored about a half vector `half` degrees from z, 30 degrees apart.
    const auto add = [&](double half, double phi, float value) {
        testing::FakeSample<float> sample;
        // Both directions lie in one plane, at half + 15 and half - 15 degrees from z. For half =
        // 7.5 the light is at 22.5 and the view at 7.5 on the other side; for half = 40 the view's
        // angle is -25, which puts it at 25 degrees on the light's side.
        const Vec3d light = polar(half + 15.0, phi), view = polar(15.0 - half, phi + 180.0);
        sample.view = toFloat(view);
        sample.lights = testing::pointLight(toFloat(light));
        // The cosine of the light is multiplied in, so samples at different light angles stand for
        // the same brightness once it is divided out. Without it the steeper lights would look
        // darker and shift the mean.
        const float v = value * static_cast<float>(light[2]);
        sample.values[ColorType::Luminance] = {v};
        sample.values[ColorType::Trichromatic] = {v, v, v};
        return input.addToPixel(sample, 0, 0, ColorType::Luminance, LightType::DirectionalLight);
    };
    const SampleIndex mirror = add(7.5, 0.0, 1.0f);
    // Just past the removal angle of 15 degrees, so this sample must keep its weight, and at
    // brightness 1 it is no outlier either.
    const SampleIndex beyond = add(16.0, 90.0, 1.0f);
    for (const double phi : {10.0, 100.0, 200.0, 300.0}) add(40.0, phi, 1.0f);
    // The mean covers the seven directional samples: (6 * 1 + 10) / 7 = 2.29. Only the value 10
    // lies above the threshold.
    const SampleIndex outlier = add(40.0, 45.0, 10.0f);  // mean 2.29, threshold 4.86

    Texture<float> normals(1, 1, 1, 3);
    normals.at(0, 0, 0, 2) = 1.0f;
    const auto step = makeStep({});
    // Working lists owned by the caller and passed in again for the second call below.
    std::vector<SampleIndex> secondary, all;
    Step::RemovalCounts counts;
    step->removeCoatSamples(input, normals, 0, 0, secondary, all, counts);

    EXPECT_EQ(counts.secondaryRemoved, 3u);
    EXPECT_EQ(counts.candidates, 7u);
    // An outlier counts once per sample although both its colour types are disabled, whereas the
    // reweighted count goes by colour type.
    EXPECT_EQ(counts.outliersRemoved, 1u);
    EXPECT_EQ(counts.reweighted, 2u);  // the mirror sample in both colour types
    std::vector<std::tuple<LightType, std::uint64_t, ColorType, float>> calls;
    for (const auto& [index, value] : input.sampleMaskCalls)
        calls.emplace_back(index.lightType, index.sample, index.colorType, value);
    // Three secondary, two reweighted and two outlier calls, in that order. The checks below go by
    // position, so reordering the clean-up's passes breaks them even if the final weights are the
    // same.
    ASSERT_EQ(calls.size(), 3u + 2u + 2u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i], std::make_tuple(LightType::SecondaryLight, std::uint64_t(i), ColorType::Luminance, 0.0f));
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(std::get<1>(calls[i]), mirror.sample);
        // The mirror sample is weakened, not removed: at 7.5 of 15 degrees its weight is 0.25,
        // which equals (7.5 / 15)^2.
        EXPECT_NEAR(std::get<3>(calls[i]), 0.25f, 1e-4f);
    }
    EXPECT_EQ(std::get<2>(calls[3]), ColorType::Trichromatic);
    EXPECT_EQ(std::get<2>(calls[4]), ColorType::Luminance);
    EXPECT_EQ(calls[5], std::make_tuple(LightType::DirectionalLight, outlier.sample, ColorType::Luminance, 0.0f));
    EXPECT_EQ(calls[6], std::make_tuple(LightType::DirectionalLight, outlier.sample, ColorType::Trichromatic, 0.0f));
    // The light type is compared along with the number, because the secondary calls carry sample
    // numbers 0 to 2 of their own.
    for (const auto& call : calls) EXPECT_NE(std::get<1>(call) == beyond.sample && std::get<0>(call) == LightType::DirectionalLight, true);

    // A pixel outside the input mask is left alone.
    Texture<float> mask(1, 1, 1, 1);
    input.mask = &mask;
    // Clears the seven earlier calls, so that anything found afterwards comes from the masked run.
    input.sampleMaskCalls.clear();
    step->removeCoatSamples(input, normals, 0, 0, secondary, all, counts);
    EXPECT_TRUE(input.sampleMaskCalls.empty());
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting

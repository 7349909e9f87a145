#include "processing/fitting/lls_normal_estimation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/lls_samples.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting {
namespace llsestimatetest {

using testing::FakeSvbrdfInput;
using testing::LlsSample;
using Vec3d = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr float kNorm = 0.3989423f;

Vec3d unit(Vec3d v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// View at `elevation` from z and `azimuth` from x, in degrees.
Vec3d viewAt(double elevation, double azimuth) {
    const double a = elevation * kPi / 180.0;
    const double p = azimuth * kPi / 180.0;
    return {std::sin(a) * std::cos(p), std::sin(a) * std::sin(p), std::cos(a)};
}

// The tube angle at which the view's mirror ray about `normal` meets the tube.
double mirrorAngle(const Vec3d& normal, const Vec3d& view) {
    const double nv = 2.0 * (normal[0] * view[0] + normal[1] * view[1] + normal[2] * view[2]);
    const Vec3d r = {nv * normal[0] - view[0], nv * normal[1] - view[1], nv * normal[2] - view[2]};
    return std::atan2(-r[0], r[2]) * 180.0 / kPi;
}

std::array<float, 3> toFloat(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

double angleBetween(const float (&a)[3], const Vec3d& b) {
    const Vec3d u = unit({a[0], a[1], a[2]});
    const double c = u[0] * b[0] + u[1] * b[1] + u[2] * b[2];
    return std::acos(std::min(1.0, c));
}

struct Profile {
    Vec3d view;
    double centre;      // degrees
    double width = 2.0;  // degrees
    double peak = 5.0;   // value at the centre
    double diffuse = 0.0;  // albedo of a Lambertian floor, lit by the tube's directions
    double from = -10.0;
    double to = 80.0;
    double step = 0.5;
    double noise = 1e-4;  // relative, uniform
    double clipAbove = -1.0;  // samples above it are left out (a hole), when positive
};

// Lambertian value ρ/π · Σ w_l max(0, n · l) of the tube at `angle`.
double diffuseValue(double albedo, const Vec3d& normal, float angle) {
    const svbrdffitting::LightList<float> lights = testing::tubeLights(angle);
    double sum = 0.0;
    for (std::size_t l = 0; l < lights.directions.size(); ++l) {
        const auto& d = lights.directions[l];
        const double c = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
        sum += lights.intensities[l] * std::max(0.0, c);
    }
    return albedo / kPi * sum;
}

std::vector<LlsSample> render(const std::vector<Profile>& profiles, const Vec3d& normal, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unitNoise(-1.0, 1.0);
    std::vector<LlsSample> samples;
    for (const Profile& p : profiles) {
        const int count = static_cast<int>(std::lround((p.to - p.from) / p.step)) + 1;
        for (int i = 0; i < count; ++i) {
            const double angle = p.from + p.step * i;
            const double u = (angle - p.centre) / p.width;
            const double specular = p.peak * std::exp(-0.5 * u * u);
            if (p.clipAbove > 0.0 && specular > p.clipAbove) {
                continue;
            }
            const double value = (specular + diffuseValue(p.diffuse, normal, static_cast<float>(angle))) *
                                 (1.0 + p.noise * unitNoise(random));
            samples.push_back({toFloat(p.view), static_cast<float>(angle), static_cast<float>(value), 1.0f});
        }
    }
    return samples;
}

LLSNormalEstimationOptions baseOptions() {
    LLSNormalEstimationOptions o;
    o.selectionThreshold = 0.0f;
    o.maxNormalError = 0.01f;
    o.tolerance = 1e-7f;
    o.maxIterations = 1000;
    o.fitGaussians = true;
    o.numGaussians = 1;
    o.shareCentres = true;
    o.minWidth = 1.0f;
    o.minWidthBound = 0.0f;
    o.maxWidth = std::numeric_limits<float>::infinity();
    o.maxHighlightWidth = 3.0f;
    o.minViews = 2;
    o.minAzimuthSpread = 0.7853982f;
    o.saturationValue = -1.0f;
    return o;
}

// One estimation over freshly rendered samples.
struct Estimation {
    explicit Estimation(const std::vector<LlsSample>& samples, bool globalFlag = false) {
        input.globalFlag = globalFlag;
        testing::fillLlsSamples(set, input, samples);
    }
    bool estimate(const LLSNormalEstimationOptions& options, const std::wstring& log = L"") {
        return set.estimateSpecularNormal(options, result, log, debug);
    }
    FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0.0f, 0.0f, -1.0f};
    LLSNormalEstimate result;
    utils::Texture<float> debug;
};

const Vec3d kNormal = unit({0.06, -0.04, 1.0});

// Five views at 40 degrees from z, spread over 125 degrees of azimuth; the map keys order them
// by x, which is the order of the debug rows.
std::vector<Profile> spreadViews(double diffuse = 0.0) {
    std::vector<Profile> profiles;
    for (const double azimuth : {-60.0, -25.0, 0.0, 30.0, 65.0}) {
        Profile p;
        p.view = viewAt(40.0, azimuth);
        p.centre = mirrorAngle(kNormal, p.view);
        p.diffuse = diffuse;
        profiles.push_back(p);
    }
    return profiles;
}

// A temporary folder of the test's own, removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lls-normal-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LLSNormalEstimationTest, RecoversTheNormalAndEachViewsGaussian) {
    const std::vector<Profile> profiles = spreadViews();
    Estimation run(render(profiles, kNormal));
    TempFolder folder;
    // Debug rows 2k and 2k + 1 per view; column 1 of row 2k holds the highlight centre.
    run.debug = utils::Texture<float>(360, 2 * profiles.size(), 1, 3);
    ASSERT_TRUE(run.estimate(baseOptions(), (folder.path / "fit.txt").wstring()));

    EXPECT_LT(angleBetween(run.result.normal, kNormal), 1e-3);
    EXPECT_LT(run.result.error, 1e-3f);
    EXPECT_EQ(run.result.diffuseAlbedo, 0.0f);  // one Gaussian collects no off-highlight samples
    ASSERT_EQ(run.result.highlights.size(), profiles.size());

    std::vector<Profile> byX = profiles;
    std::sort(byX.begin(), byX.end(), [](const Profile& a, const Profile& b) { return a.view[0] < b.view[0]; });
    for (std::size_t k = 0; k < byX.size(); ++k) {
        const Profile& p = byX[k];
        const LLSHighlight& h = run.result.highlights[k];
        EXPECT_NEAR(h.viewDirection[0], p.view[0], 1e-6);
        ASSERT_EQ(h.widths.size(), 1u);
        const double amplitude = p.peak * p.width / kNorm;
        EXPECT_NEAR(h.widths[0], p.width, 1e-3 * p.width) << "view " << k;
        EXPECT_NEAR(h.amplitudes[0], amplitude, 1e-3 * amplitude) << "view " << k;
        EXPECT_NEAR(run.debug.at(1, 2 * k, 0, 0), p.centre, 1e-3 * std::fabs(p.centre)) << "view " << k;
        EXPECT_NEAR(run.debug.at(1, 2 * k, 0, 2), std::acos(p.view[2]) * 180.0 / kPi, 1e-3);
        // The light segment: along the tube, through the tube's line at the highlight angle.
        EXPECT_NEAR(h.lightDirection[1], 1.0f, 1e-6f);
        const Vec3d c = testing::tubeCentre(p.centre);
        EXPECT_NEAR(h.lightPoint[0], c[0], 1e-4);
        EXPECT_NEAR(h.lightPoint[2], c[2], 1e-4);
        EXPECT_NEAR(h.lightPoint[1], -testing::kLlsHalfLength, 1e-6);
        EXPECT_GT(h.weight, 0.0f);
    }
}

TEST(LLSNormalEstimationTest, DiffuseAlbedoFromTheSamplesOffTheHighlights) {
    const double albedo = 0.4;
    struct Case {
        std::uint64_t components;
        bool share;
    };
    // Unshared, three components leave the last parameter unread.
    for (const Case& c : {Case{2, true}, Case{3, true}, Case{3, false}}) {
        Estimation run(render(spreadViews(albedo), kNormal));
        LLSNormalEstimationOptions options = baseOptions();
        options.numGaussians = c.components;
        options.shareCentres = c.share;
        ASSERT_TRUE(run.estimate(options)) << c.components << " shared " << c.share;
        EXPECT_LT(angleBetween(run.result.normal, kNormal), 1e-3);
        // Off the highlight by 4 widths the specular tail is below 2e-3 of the peak.
        EXPECT_NEAR(run.result.diffuseAlbedo, albedo, 0.01 * albedo);
        ASSERT_FALSE(run.result.highlights.empty());
        const LLSHighlight& h = run.result.highlights[0];
        ASSERT_EQ(h.widths.size(), c.components);
        EXPECT_TRUE(std::is_sorted(h.widths.begin(), h.widths.end()));
        EXPECT_GE(h.widths.back(), 20.0f);
    }
}

TEST(LLSNormalEstimationTest, ViewsThatYieldNoHighlight) {
    const Vec3d view = viewAt(40.0, 0.0);
    struct Case {
        const char* name;
        double centre, from, to;
        std::size_t highlights;
    };
    const Case cases[] = {
        {"peak inside the range", 40.0, 20.0, 60.0, 1},
        {"peak at the first sample", 40.0, 40.0, 70.0, 0},
        {"peak at the last sample", 40.0, 10.0, 40.0, 0},
        {"highlight at 78 degrees", 78.0, 60.0, 89.0, 1},
        {"highlight beyond 80 degrees: weight 0", 82.0, 60.0, 89.0, 0},
    };
    for (const Case& c : cases) {
        Profile p;
        p.view = view;
        p.centre = c.centre;
        p.from = c.from;
        p.to = c.to;
        Estimation run(render({p}, kNormal));
        LLSNormalEstimationOptions options = baseOptions();
        options.minViews = 1;
        options.minAzimuthSpread = 0.0f;
        run.estimate(options);
        EXPECT_EQ(run.result.highlights.size(), c.highlights) << c.name;
    }
}

TEST(LLSNormalEstimationTest, TooFewOrTooNarrowlySpreadViewsGiveFalse) {
    struct Case {
        const char* name;
        std::vector<double> azimuths;
        std::uint64_t minViews;
        bool fitted;
    };
    const Case cases[] = {
        {"azimuths 10 degrees apart", {0.0, 10.0}, 2, false},
        {"azimuths 60 degrees apart", {0.0, 60.0}, 2, true},
        {"wrapped: -170 and 170 degrees", {-170.0, 170.0}, 2, false},
        {"fewer highlights than minViews", {0.0, 60.0}, 3, false},
    };
    for (const Case& c : cases) {
        std::vector<Profile> profiles;
        for (const double azimuth : c.azimuths) {
            Profile p;
            p.view = viewAt(40.0, azimuth);
            p.centre = mirrorAngle(kNormal, p.view);
            profiles.push_back(p);
        }
        Estimation run(render(profiles, kNormal));
        LLSNormalEstimationOptions options = baseOptions();
        options.minViews = c.minViews;
        options.minAzimuthSpread = 0.5f;
        EXPECT_EQ(run.estimate(options), c.fitted) << c.name;
        // A normal fit stores its highlights; the early refusals store none.
        EXPECT_EQ(run.result.highlights.empty(), !c.fitted) << c.name;
    }
}

TEST(LLSNormalEstimationTest, TheWorstViewIsDroppedAndTheBetterNormalKept) {
    // Two views of the normal, one rendered about another normal.
    std::vector<Profile> profiles;
    for (const double azimuth : {0.0, 60.0}) {
        Profile p;
        p.view = viewAt(40.0, azimuth);
        p.centre = mirrorAngle(kNormal, p.view);
        profiles.push_back(p);
    }
    Profile outlier;
    outlier.view = viewAt(35.0, -60.0);
    outlier.centre = mirrorAngle(unit({-0.3, 0.2, 1.0}), outlier.view);
    profiles.push_back(outlier);
    Estimation run(render(profiles, kNormal));
    LLSNormalEstimationOptions options = baseOptions();
    options.minAzimuthSpread = 0.0f;

    // Any error passes: the fit of all three stays.
    options.maxNormalError = 1e9f;
    ASSERT_TRUE(run.estimate(options));
    const LLSNormalEstimate all = run.result;
    ASSERT_EQ(all.highlights.size(), 3u);
    ASSERT_GT(all.error, 1e-3f);
    // Its residuals, independently of the estimation: the tube is 2 · 3 long.
    LLSNormalFitCostFunction<float> cost(all.highlights, 6.0f);
    const float p[2] = {all.normal[0], all.normal[1]};
    cost.setParameters(p);
    float residuals[3];
    cost.getAllResiduals(residuals, 1);
    const std::size_t worst = static_cast<std::size_t>(std::max_element(residuals, residuals + 3) - residuals);

    // Above the limit: the worst goes, the two left fit better, and minViews ends the removal.
    options.maxNormalError = all.error / 2.0f;
    ASSERT_TRUE(run.estimate(options));
    ASSERT_EQ(run.result.highlights.size(), 2u);
    for (const LLSHighlight& h : run.result.highlights) {
        EXPECT_NE(h.viewDirection[1], all.highlights[worst].viewDirection[1]);
    }
    EXPECT_LT(run.result.error, all.error);
    EXPECT_EQ(run.result.meanFitError, all.meanFitError);  // of the highlights before the removal

    // A limit no fit reaches: false, with the best fit stored.
    options.maxNormalError = 0.0f;
    EXPECT_FALSE(run.estimate(options));
    EXPECT_EQ(run.result.highlights.size(), 2u);
    EXPECT_LT(run.result.error, all.error);
}

TEST(LLSNormalEstimationTest, AHoleAtThePeakIsBridgedAtTheSaturationValue) {
    struct Case {
        float saturation;
        bool bridged;
    };
    for (const Case& c : {Case{6.0f, true}, Case{0.0f, false}}) {
        std::vector<Profile> profiles = spreadViews();
        for (Profile& p : profiles) {
            p.peak = 10.0;
            p.clipAbove = 6.0;
        }
        Estimation run(render(profiles, kNormal));
        LLSNormalEstimationOptions options = baseOptions();
        options.saturationValue = c.saturation;
        run.estimate(options);
        ASSERT_EQ(run.result.highlights.size(), profiles.size()) << c.saturation;
        for (const LLSHighlight& h : run.result.highlights) {
            if (c.bridged) {
                // K = max(peak sample, saturation value); the fit reaches over the hole.
                EXPECT_EQ(h.peakValue, 6.0f);
                EXPECT_NEAR(h.amplitudes[0], 10.0 * 2.0 / kNorm, 1e-2 * 10.0 * 2.0 / kNorm);
            } else {
                EXPECT_LT(h.peakValue, 6.0f);
            }
        }
        if (c.bridged) {
            EXPECT_LT(angleBetween(run.result.normal, kNormal), 1e-3);
        }
    }
}

TEST(LLSNormalEstimationTest, DebugWritesStayInsideTheTexture) {
    // Samples up to 90 degrees (column 360 of a 360-wide texture) and three views for two rows.
    std::vector<Profile> profiles;
    for (const double azimuth : {-50.0, 0.0, 50.0}) {
        Profile p;
        p.view = viewAt(40.0, azimuth);
        p.centre = mirrorAngle(kNormal, p.view);
        p.from = 0.0;
        p.to = 90.0;
        profiles.push_back(p);
    }
    Estimation run(render(profiles, kNormal));
    run.debug = utils::Texture<float>(360, 2, 1, 3);
    std::fill(run.debug.data(), run.debug.data() + 360 * 2 * 3, -7.0f);
    TempFolder folder;
    ASSERT_TRUE(run.estimate(baseOptions(), (folder.path / "log.txt").wstring()));
    // Row 0 is the first view (smallest x): its value at 45 degrees, its fit error, its centre.
    std::sort(profiles.begin(), profiles.end(), [](const Profile& a, const Profile& b) { return a.view[0] < b.view[0]; });
    const Profile& first = profiles.front();
    const double u = (45.0 - first.centre) / first.width;
    EXPECT_NEAR(run.debug.at(270, 0, 0, 0), first.peak * std::exp(-0.5 * u * u), 1e-3);
    EXPECT_NEAR(run.debug.at(270, 0, 0, 2), run.debug.at(270, 0, 0, 0), 0.0f);
    EXPECT_EQ(run.debug.at(0, 0, 0, 0), 0.0f);
    EXPECT_NEAR(run.debug.at(1, 0, 0, 0), first.centre, 1e-2);
    // Row 1: the fitted highlight at the samples' columns.
    EXPECT_NEAR(run.debug.at(270, 1, 0, 0), first.peak * std::exp(-0.5 * u * u), 1e-2);

    // An empty texture and one without channels receive nothing.
    Estimation empty(render(profiles, kNormal));
    EXPECT_TRUE(empty.estimate(baseOptions(), (folder.path / "empty.txt").wstring()));
    empty.debug = utils::Texture<float>(360, 2, 1, 0);
    EXPECT_TRUE(empty.estimate(baseOptions(), (folder.path / "empty.txt").wstring()));
}

TEST(LLSNormalEstimationTest, WithoutALogPathNothingIsWritten) {
    Estimation run(render(spreadViews(), kNormal));
    run.debug = utils::Texture<float>(360, 10, 1, 3);
    std::fill(run.debug.data(), run.debug.data() + 360 * 10 * 3, 0.0f);
    TempFolder folder;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    EXPECT_TRUE(run.estimate(baseOptions()));
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
    for (std::size_t i = 0; i < 360 * 10 * 3; ++i) {
        ASSERT_EQ(run.debug.data()[i], 0.0f) << i;
    }
}

TEST(LLSNormalEstimationTest, SamplesAtOneAngleMakeNoHoleAndNoInfiniteStep) {
    std::vector<LlsSample> samples = render(spreadViews(), kNormal);
    // Repeat every sample near each peak: steps of 0 between them.
    std::vector<LlsSample> doubled;
    for (const LlsSample& s : samples) {
        doubled.push_back(s);
        if (s.value > 1.0f) {
            doubled.push_back(s);
        }
    }
    Estimation run(doubled);
    LLSNormalEstimationOptions options = baseOptions();
    options.saturationValue = 20.0f;  // a hole, if one were found, would pull the peak up to it
    options.minWidthBound = 0.1f;
    ASSERT_TRUE(run.estimate(options));
    EXPECT_LT(angleBetween(run.result.normal, kNormal), 1e-3);
    for (const LLSHighlight& h : run.result.highlights) {
        EXPECT_LT(h.peakValue, 6.0f);
    }
}

// A decimal-comma locale of our own, built with localedef into a temporary LOCPATH folder.
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const std::filesystem::path& folder) {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return;
        }
        setenv("LOCPATH", folder.c_str(), 1);
        try {
            locale = std::locale("de_DE.UTF-8");
            available = true;
        } catch (const std::runtime_error&) {
        }
    }
    ~DecimalCommaLocale() { unsetenv("LOCPATH"); }
    bool available = false;
    std::locale locale;
};

TEST(LLSNormalEstimationTest, LogOfANonAsciiPathIsTheSameInADecimalCommaLocale) {
    const std::vector<Profile> profiles = spreadViews();
    Estimation run(render(profiles, kNormal));
    TempFolder folder;
    const std::filesystem::path classicPath = folder.path / ov::to_utf8(L"protokoll_\u00fc\u65e5.txt");
    ASSERT_TRUE(run.estimate(baseOptions(), ov::from_utf8(classicPath.string())));
    const std::string classic = readFile(classicPath);
    ASSERT_FALSE(classic.empty());
    EXPECT_EQ(classic.rfind("View ", 0), 0u);
    EXPECT_EQ(classic.find('\r'), std::string::npos);
    EXPECT_EQ(classic.find(','), std::string::npos);
    EXPECT_NE(classic.find('.'), std::string::npos);
    // A view line, its profile line, the start line, the fit line and the highlight line.
    EXPECT_EQ(std::count(classic.begin(), classic.end(), '\n'), static_cast<std::ptrdiff_t>(5 * profiles.size()));

    std::filesystem::create_directories(folder.path / "locales");
    DecimalCommaLocale german(folder.path / "locales");
    if (!german.available) {
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    std::ostringstream probe;
    probe.imbue(german.locale);
    probe << 0.5f;
    ASSERT_EQ(probe.str(), "0,5");

    // The global C++ locale alone: it is what streams take by default.
    const std::locale previous = std::locale::global(german.locale);
    const std::filesystem::path commaPath = folder.path / ov::to_utf8(L"protokoll_\u00fc\u65e5_2.txt");
    const bool fitted = run.estimate(baseOptions(), ov::from_utf8(commaPath.string()));
    std::locale::global(previous);
    EXPECT_TRUE(fitted);
    EXPECT_EQ(readFile(commaPath), classic);
}

}  // namespace llsestimatetest
}  // namespace KORVELT::fitting::brdffitting

// glibc's newlocale never frees the list it splits LOCPATH into; the leak checker of the
// sanitizer build would report it at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

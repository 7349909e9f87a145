// Recovery of known surfaces: small images rendered with our own models from known per-pixel
// parameters go through the multi-angle input and both fitters; the fitted svbrdf, evaluated at
// every reading, must give the readings back, and the parameters that the readings determine
// must come back themselves. Normals the readings cannot move stay at their start.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "axf/nodes/texture_types.h"
#include <boost/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/svbrdf_fitter.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::utils::Texture;
using test::slotImage;
using test::SyntheticMeasurement;

enum class Fitter { PerPixel, KMeans, MeanShift, Image };

const char* nameOf(Fitter f) {
    switch (f) {
        case Fitter::PerPixel: return "per pixel";
        case Fitter::KMeans: return "k-means";
        case Fitter::MeanShift: return "mean shift";
        case Fitter::Image: return "image clustering";
    }
    return "";
}

struct Fitted {
    brdf::svbrdf out;
    Texture<float> normal, diffuse, specular, lobe, fresnel, rotation;
};

// The driver's clustering options with the clustering algorithm of `f`; image clustering takes
// `labels`, one value per pixel.
ClusterFittingOptions clusterOptions(Fitter f, const std::vector<int>& labels, std::uint64_t width,
                                     std::uint64_t height, bool fresnelPerCluster) {
    ClusterFittingOptions o;
    o.fresnelPerCluster = fresnelPerCluster;
    o.refineSpecularPerPixel = false;
    o.scaleColorByIntegral = false;
    if (f == Fitter::MeanShift) o.integralClustering.algorithm = 1;
    if (f == Fitter::Image) {
        o.integralClustering.algorithm = 2;
        o.integralClustering.clusterImage = boost::make_shared<Texture<float>>(width, height, 1, 1);
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                o.integralClustering.clusterImage->at(x, y, 0, 0) = static_cast<float>(labels[y * width + x]);
    }
    return o;
}

void fit(const SyntheticMeasurement& truth, const std::vector<int>& labels, Fitter f, int threads, Fitted& result,
         bool fresnelPerCluster = false) {
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    result.out.setModel(truth.modelInfo, 0);
    result.out.physicalSize = {10.0, 10.0};
    const SvbrdfFittingOptions options = SyntheticMeasurement::fitOptions(threads);
    std::unique_ptr<SvbrdfFitterL2> fitter;
    if (f == Fitter::PerPixel)
        fitter = std::make_unique<SvbrdfFitterL2>(brdffitting::InputColorSpace(), options);
    else
        fitter = std::make_unique<ClusterSvbrdfFitterL2>(brdffitting::InputColorSpace(), options,
                                                         clusterOptions(f, labels, truth.width, truth.height, fresnelPerCluster));
    const int previous = omp_get_max_threads();
    omp_set_num_threads(std::max(1, threads));
    testing::internal::CaptureStdout();
    fitter->fitSvbrdf(input, result.out, KORVELT::utils::Progress());
    testing::internal::GetCapturedStdout();
    omp_set_num_threads(previous);
    result.normal = slotImage(result.out, axf::DiffuseNormal);
    result.diffuse = slotImage(result.out, axf::DiffuseColor);
    result.specular = slotImage(result.out, axf::SpecularColor);
    result.lobe = slotImage(result.out, axf::SpecularLobes);
    result.fresnel = slotImage(result.out, axf::Fresnel);
    result.rotation = slotImage(result.out, axf::AnisoRotation);
}

// A uniform result is stored as one value: the value of every pixel.
float pixel(const Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    if (map.isEmpty()) return std::nanf("");
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}

double degreesBetween(const std::array<float, 3>& a, const std::array<double, 3>& b) {
    double dot = 0.0, na = 0.0, nb = 0.0;
    for (int c = 0; c < 3; ++c) {
        dot += a[c] * b[c];
        na += a[c] * a[c];
        nb += b[c] * b[c];
    }
    return std::acos(std::clamp(dot / std::sqrt(na * nb), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

std::array<float, 3> normalAt(const Fitted& r, std::uint64_t x, std::uint64_t y) {
    return {pixel(r.normal, x, y, 0), pixel(r.normal, x, y, 1), pixel(r.normal, x, y, 2)};
}

// The relative RMS of the fitted svbrdf's evaluation against the readings, over all pixels and
// geometries, each reading rendered again from the truth without noise and with it.
struct Residual {
    double againstTruth = 0.0;
    double againstReadings = 0.0;
};

Residual residualOf(const SyntheticMeasurement& truth, const brdf::svbrdf& out) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(truth.modelInfo.createModel());
    SyntheticMeasurement noisy = truth;
    double sumTruth = 0.0, sumReadings = 0.0, sumSquares = 0.0;
    std::mt19937 random(truth.noiseSeed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    for (const auto& [light, view] : truth.geometries) {
        const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
        const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])};
        // The rendering walks rows from the top: the noise is drawn in the same order.
        for (std::uint64_t row = 0; row < truth.height; ++row)
            for (std::uint64_t x = 0; x < truth.width; ++x) {
                const std::uint64_t y = truth.height - 1 - row;
                const SyntheticMeasurement::Pixel& p = truth.at(x, y);
                float want[3];
                const float f0 = p.f0 < 0.0f ? truth.f0 : p.f0;
                const std::array<float, 2> lobes = p.lobes();
                model->evaluateBrdf(want, 3, p.normal.data(), p.rotation, p.diffuse.data(), p.specular.data(),
                                    lobes.data(), &f0, l, v, 1.0f, nullptr, nullptr);
                float reading[3];
                for (int c = 0; c < 3; ++c)
                    reading[c] = truth.noise > 0.0f ? want[c] * (1.0f + truth.noise * gauss(random)) : want[c];
                const double position[2] = {(x + 0.5) * 10.0 / truth.width, (y + 0.5) * 10.0 / truth.height};
                float got[3], alpha = 0.0f;
                out.evaluate(got, 3, position, origin, false, false, nullptr, &alpha, l, v, false);
                for (int c = 0; c < 3; ++c) {
                    sumTruth += (got[c] - want[c]) * (got[c] - want[c]);
                    sumReadings += (got[c] - reading[c]) * (got[c] - reading[c]);
                    sumSquares += want[c] * want[c];
                }
            }
    }
    return {std::sqrt(sumTruth / sumSquares), std::sqrt(sumReadings / sumSquares)};
}

struct Region {
    std::array<float, 3> diffuse, specular;
    float lobe;
    float f0 = -1.0f;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    float lobeAcross = -1.0f;  // set in any region: an anisotropic model for the surface
    float rotation = 0.0f;
};

// Vertical stripes of the regions; labels[y * width + x] is the region of a pixel.
SyntheticMeasurement stripes(std::uint64_t width, std::uint64_t height, const std::vector<Region>& regions,
                             std::vector<SyntheticMeasurement::Geometry> geometries, float noise,
                             std::vector<int>& labels) {
    const bool anisotropic =
        std::any_of(regions.begin(), regions.end(), [](const Region& r) { return r.lobeAcross >= 0.0f; });
    SyntheticMeasurement s = SyntheticMeasurement::empty(width, height, anisotropic);
    s.geometries = std::move(geometries);
    s.noise = noise;
    s.pixels.resize(width * height);
    labels.resize(width * height);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            const auto r = std::min<std::size_t>(x * regions.size() / width, regions.size() - 1);
            const Region& g = regions[r];
            s.pixels[y * width + x] = {g.normal, g.diffuse, g.specular, g.lobe, g.f0, g.lobeAcross, g.rotation};
            labels[y * width + x] = static_cast<int>(r);
        }
    s.render();
    return s;
}

// The three regions of the clustered fit's end-to-end test, with GGX lobes and F0 0.04.
const std::vector<Region>& threeRegions() {
    static const std::vector<Region> regions = {{{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f},
                                                {{0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f},
                                                {{0.20f, 0.25f, 0.20f}, {0.60f, 0.60f, 0.65f}, 0.361f}};
    return regions;
}

// The largest relative error of a map's channels against the truth over the pixels.
template <typename Want>
double worstRelative(const SyntheticMeasurement& truth, const Texture<float>& map, int channels, Want want) {
    double worst = 0.0;
    for (std::uint64_t y = 0; y < truth.height; ++y)
        for (std::uint64_t x = 0; x < truth.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double w = want(truth.at(x, y), c);
                const double got = pixel(map, x, y, static_cast<std::uint64_t>(c));
                worst = std::max(worst, std::isfinite(got) ? std::fabs(got / w - 1.0) : 1e9);
            }
    return worst;
}

// The parameters of one pixel that its readings determine, by the measure of the BRDF recovery
// check: a 1 % step of the parameter changes the rendering by more than 1e-3 relative RMS beyond
// what the best change of the others undoes. Colours are judged on their own channel.
struct Determined {
    std::array<bool, 3> diffuse{}, specular{};
    bool lobe = false, f0 = false, lobeAcross = false, rotation = false;
};

Determined determinedAt(const SyntheticMeasurement& truth, const SyntheticMeasurement::Pixel& p) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(truth.modelInfo.createModel());
    const auto render = [&](SyntheticMeasurement::Pixel q) {
        std::vector<std::vector<float>> out;
        if (q.f0 < 0.0f) q.f0 = truth.f0;
        for (const auto& [light, view] : truth.geometries) {
            const float l[3] = {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
            const float v[3] = {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])};
            std::vector<float> value(3);
            const std::array<float, 2> lobes = q.lobes();
            model->evaluateBrdf(value.data(), 3, q.normal.data(), q.rotation, q.diffuse.data(), q.specular.data(),
                                lobes.data(), &q.f0, l, v, 1.0f, nullptr, nullptr);
            out.push_back(value);
        }
        return out;
    };
    SyntheticMeasurement::Pixel base = p;
    if (base.f0 < 0.0f) base.f0 = truth.f0;
    base.lobeAcross = base.lobes()[1];
    // Columns: diffuse 0-2, specular 0-2, lobe, F0; an anisotropic model's second width and
    // rotation.
    const int count = truth.modelInfo.anisotropic ? 10 : 8;
    const auto parameter = [](SyntheticMeasurement::Pixel& q, int j) -> float& {
        return j < 3 ? q.diffuse[j] : j < 6 ? q.specular[j - 3] : j == 6 ? q.lobe : j == 7 ? q.f0 : j == 8 ? q.lobeAcross : q.rotation;
    };
    const auto rendered = render(base);
    brdffitting::test::Sensitivity s;
    s.columns = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(rendered.size() * 3), count);
    for (int j = 0; j < count; ++j) {
        SyntheticMeasurement::Pixel changed = base;
        parameter(changed, j) *= 1.01f;
        const auto r = render(changed);
        for (std::size_t i = 0; i < r.size(); ++i)
            for (int c = 0; c < 3; ++c)
                s.columns(static_cast<Eigen::Index>(i * 3 + c), j) = static_cast<double>(r[i][c]) - rendered[i][c];
        s.channels.push_back(j < 3 ? j : j < 6 ? j - 3 : -1);
    }
    const auto determined = [&](int j) { return brdffitting::test::unexplainedChange(s, j, rendered) > 1e-3; };
    Determined d;
    for (int c = 0; c < 3; ++c) {
        d.diffuse[c] = determined(c);
        d.specular[c] = determined(3 + c);
    }
    d.lobe = determined(6);
    d.f0 = determined(7);
    if (count == 10) {
        d.lobeAcross = determined(8);
        d.rotation = determined(9);
    }
    return d;
}

struct Errors {
    double diffuse = 0.0, specular = 0.0, lobe = 0.0, f0 = 0.0, normalDegrees = 0.0;
    double rotationDegrees = 0.0;  // of anisotropic lobes' axes
};

// An anisotropic lobe compares in canonical axes (the narrower width first), both widths, and
// its rotation modulo a half turn where the truth is anisotropic. A fit turned by a quarter
// against the truth compares with its widths swapped back.
void anisotropicErrors(const SyntheticMeasurement& truth, const Fitted& r, Errors& e) {
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(truth.modelInfo.createModel());
    const double half = std::numbers::pi;
    e.lobe = 0.0;
    for (std::uint64_t y = 0; y < truth.height; ++y)
        for (std::uint64_t x = 0; x < truth.width; ++x) {
            const auto& p = truth.at(x, y);
            std::array<float, 2> want = p.lobes(), got = {pixel(r.lobe, x, y, 0), pixel(r.lobe, x, y, 1)};
            float wantRotation = p.rotation, gotRotation = pixel(r.rotation, x, y, 0);
            if (!std::isfinite(gotRotation)) gotRotation = 0.0f;
            model->canonicalizeAnisotropy(want.data(), &wantRotation);
            model->canonicalizeAnisotropy(got.data(), &gotRotation);
            double turn = std::remainder(static_cast<double>(gotRotation) - wantRotation, half);
            if (std::abs(std::abs(turn) - half / 2.0) < 1e-3) {
                std::swap(got[0], got[1]);
                turn = 0.0;
            }
            for (int k = 0; k < 2; ++k)
                e.lobe = std::max(e.lobe, std::isfinite(got[k]) ? std::fabs(got[k] / want[k] - 1.0) : 1e9);
            if (want[0] != want[1]) e.rotationDegrees = std::max(e.rotationDegrees, std::fabs(turn) * 180.0 / half);
        }
}

Errors errorsOf(const SyntheticMeasurement& truth, const Fitted& r) {
    Errors e;
    e.diffuse = worstRelative(truth, r.diffuse, 3, [](const auto& p, int c) { return p.diffuse[c]; });
    e.specular = worstRelative(truth, r.specular, 3, [](const auto& p, int c) { return p.specular[c]; });
    e.lobe = worstRelative(truth, r.lobe, 1, [](const auto& p, int) { return p.lobe; });
    e.f0 = worstRelative(truth, r.fresnel, 1, [&](const auto& p, int) { return p.f0 < 0.0f ? truth.f0 : p.f0; });
    for (std::uint64_t y = 0; y < truth.height; ++y)
        for (std::uint64_t x = 0; x < truth.width; ++x) {
            const auto& n = truth.at(x, y).normal;
            e.normalDegrees = std::max(e.normalDegrees, degreesBetween(normalAt(r, x, y), {n[0], n[1], n[2]}));
        }
    if (truth.modelInfo.anisotropic) anisotropicErrors(truth, r, e);
    return e;
}

// A fit on two threads of `truth`, its rendering against the readings and its parameters
// against the truth.
struct Outcome {
    Fitted fitted;
    Residual residual;
    Errors errors;
};

Outcome fitAndCompare(const SyntheticMeasurement& truth, const std::vector<int>& labels, Fitter f,
                      bool fresnelPerCluster = false) {
    Outcome o;
    fit(truth, labels, f, 2, o.fitted, fresnelPerCluster);
    o.residual = residualOf(truth, o.fitted.out);
    o.errors = errorsOf(truth, o.fitted);
    return o;
}

// The clustered fit's colour-outlier step desaturates a specular colour of a hue contrary to the
// diffuse one (region 3's bluish specular over a greenish diffuse), 0.8 % in its blue: the rendering
// of a noise-free clustered fit is off by that much.
double residualBound(Fitter f) { return f == Fitter::PerPixel ? 1e-3 : 2.5e-3; }

// The fitters on the three regions, without noise and with 1 % noise. Without noise the fit
// renders the readings again and gives the parameters back; with noise it stays within the
// noise.
TEST(SvbrdfRecovery, ThreeGgxRegionsWithEveryFitter) {
    const struct {
        Fitter fitter;
        std::uint64_t size;
        float noise;
    } cases[] = {
        {Fitter::PerPixel, 8, 0.0f},
        {Fitter::PerPixel, 8, 0.01f},
        {Fitter::KMeans, 12, 0.0f},
        {Fitter::KMeans, 12, 0.01f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.fitter)) + ", " + std::to_string(c.size) + " pixels, noise " +
                     std::to_string(c.noise));
        std::vector<int> labels;
        const SyntheticMeasurement truth =
            stripes(c.size, c.size, threeRegions(), SyntheticMeasurement::fivePlanes(), c.noise, labels);
        const auto [r, residual, e] = fitAndCompare(truth, labels, c.fitter);
        std::printf("| %s | 3 GGX regions, %llu x %llu, noise %.2f | %.3g (readings %.3g) | %.4f | %.4f | %.4f | %.4f |"
                    " %.3f deg |\n",
                    nameOf(c.fitter), static_cast<unsigned long long>(c.size), static_cast<unsigned long long>(c.size),
                    c.noise, residual.againstTruth, residual.againstReadings, e.diffuse, e.specular, e.lobe, e.f0,
                    e.normalDegrees);
        if (c.noise == 0.0f) {
            EXPECT_LT(residual.againstTruth, residualBound(c.fitter));
            EXPECT_LT(e.diffuse, 0.01);
            EXPECT_LT(e.specular, 0.01);
            EXPECT_LT(e.lobe, 0.01);
            EXPECT_LT(e.f0, 0.01);
            EXPECT_LT(e.normalDegrees, 1.0);
        } else {
            EXPECT_LT(residual.againstReadings, 1.5 * c.noise);
            EXPECT_LT(e.normalDegrees, 2.0);
        }
    }
}

// Regions the three-region surface does not have: normals tilted away from the zenith, and a
// metal beside a dielectric, whose F0s the clustered fit tells apart only cluster by cluster.
const std::vector<Region>& tiltedRegions() {
    static const std::vector<Region> regions = [] {
        std::vector<Region> r = threeRegions();
        const float a = 10.0f * std::numbers::pi_v<float> / 180.0f, b = 6.0f * std::numbers::pi_v<float> / 180.0f;
        r[1].normal = {std::sin(a), 0.0f, std::cos(a)};
        r[2].normal = {0.0f, std::sin(b), std::cos(b)};
        return r;
    }();
    return regions;
}

const std::vector<Region>& metalAndDielectric() {
    static const std::vector<Region> regions = {{{0.02f, 0.02f, 0.02f}, {0.90f, 0.75f, 0.50f}, 0.20f, 0.9f},
                                                {{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.272f, 0.04f}};
    return regions;
}

const std::vector<Region>& metals() {
    static const std::vector<Region> regions = {{{0.02f, 0.02f, 0.02f}, {0.90f, 0.75f, 0.50f}, 0.20f, 0.9f},
                                                {{0.03f, 0.03f, 0.03f}, {0.95f, 0.93f, 0.88f}, 0.30f, 0.9f}};
    return regions;
}

// Noise-free; every fit keeps the normals within 1 degree, renders the readings again and gives
// the parameters back. The clustered fit gets even a metal's faint diffuse colour back, which by
// the determined measure its readings do not fix.
TEST(SvbrdfRecovery, TiltedNormalsAndAMetal) {
    const struct {
        const char* surface;
        const std::vector<Region>& regions;
        Fitter fitter;
        bool fresnelPerCluster;
        std::uint64_t size;
        double residual;
        bool parameters;
    } cases[] = {
        {"tilted normals", tiltedRegions(), Fitter::PerPixel, false, 6, 1e-3, true},
        {"tilted normals", tiltedRegions(), Fitter::KMeans, false, 8, 2.5e-3, true},
        {"metal and dielectric", metalAndDielectric(), Fitter::PerPixel, false, 6, 1e-3, true},
        {"metal and dielectric", metalAndDielectric(), Fitter::KMeans, true, 8, 1e-3, true},
        {"metals", metals(), Fitter::KMeans, false, 12, 1e-3, true},
        // The wider metal's highlight, seen from the photometric albedo, once pulled the
        // per-pixel diffuse amount to the energy limit.
        {"metals", metals(), Fitter::PerPixel, false, 6, 1e-3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.surface) + ", " + nameOf(c.fitter));
        std::vector<int> labels;
        const std::uint64_t size = c.size;
        const SyntheticMeasurement truth =
            stripes(size, size, c.regions, SyntheticMeasurement::fivePlanes(), 0.0f, labels);
        const auto [r, residual, e] = fitAndCompare(truth, labels, c.fitter, c.fresnelPerCluster);
        std::printf("| %s%s | %s, %llu x %llu | %.3g | %.4f | %.4f | %.4f | %.4f | %.3f deg |\n", nameOf(c.fitter),
                    c.fresnelPerCluster ? ", F0 per cluster" : "", c.surface, static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(size), residual.againstTruth, e.diffuse, e.specular, e.lobe, e.f0,
                    e.normalDegrees);
        EXPECT_LT(residual.againstTruth, c.residual);
        EXPECT_LT(e.normalDegrees, 1.0);
        if (!c.parameters) continue;
        EXPECT_LT(e.diffuse, 0.01);
        EXPECT_LT(e.specular, 0.01);
        EXPECT_LT(e.lobe, 0.01);
        EXPECT_LT(e.f0, 0.01);
    }
}

struct FitterAndNoise {
    Fitter fitter;
    float noise;
};

// The per-pixel fit without and with 1 % noise, and the clustered one without.
constexpr FitterAndNoise perPixelWithNoiseAndKMeans[] = {
    {Fitter::PerPixel, 0.0f}, {Fitter::PerPixel, 0.01f}, {Fitter::KMeans, 0.0f}};

// An anisotropic GGX region (widths 0.2 and 0.4, axes turned by 30 degrees) beside an isotropic
// one, fitted with the anisotropic model: noise-free, the per-pixel fit gives both widths, the
// rotation and the colours back, and so does the clustered one. With 1 % noise the per-pixel fit
// renders the readings within the noise.
TEST(SvbrdfRecovery, AnisotropicRegion) {
    const float turn = 30.0f * std::numbers::pi_v<float> / 180.0f;
    const std::vector<Region> regions = {
        {{0.30f, 0.12f, 0.06f}, {0.50f, 0.45f, 0.40f}, 0.20f, -1.0f, {0.0f, 0.0f, 1.0f}, 0.40f, turn},
        {{0.06f, 0.15f, 0.35f}, {0.35f, 0.40f, 0.45f}, 0.331f}};
    for (const FitterAndNoise& c : perPixelWithNoiseAndKMeans) {
        SCOPED_TRACE(std::string(nameOf(c.fitter)) + ", noise " + std::to_string(c.noise));
        std::vector<int> labels;
        const SyntheticMeasurement truth =
            stripes(6, 6, regions, SyntheticMeasurement::fivePlanes(), c.noise, labels);
        const auto [r, residual, e] = fitAndCompare(truth, labels, c.fitter);
        std::printf("| %s | anisotropic and isotropic GGX, 6 x 6, noise %.2f | %.3g (readings %.3g) | %.4f | %.4f |"
                    " %.4f | %.4f | %.3f deg | rotation %.3f deg\n",
                    nameOf(c.fitter), c.noise, residual.againstTruth, residual.againstReadings, e.diffuse, e.specular,
                    e.lobe, e.f0, e.normalDegrees, e.rotationDegrees);
        if (c.noise > 0.0f) {
            EXPECT_LT(residual.againstReadings, 1.5 * c.noise);
            EXPECT_LT(e.normalDegrees, 2.0);
            continue;
        }
        EXPECT_LT(residual.againstTruth, 1e-3);
        EXPECT_LT(e.normalDegrees, 1.0);
        EXPECT_LT(e.rotationDegrees, 1.0);
        EXPECT_LT(e.diffuse, 0.01);
        EXPECT_LT(e.specular, 0.01);
        EXPECT_LT(e.lobe, 0.01);
        EXPECT_LT(e.f0, 0.01);
    }
}

// Six readings in one plane of incidence: the tilt across the plane cannot be seen, so a flat
// sample's normal stays at its start, the zenith, instead of running to the horizon or to the
// light. Noise-free, both fits render the readings again and give back what they determine (the
// per-pixel lobe fit once started from F0 on its bound and stopped 4 % off; the clustered lobe
// fit once saw only the one grazing reading a Fresnel weight keeps, and stayed 3 % off); with
// 1 % noise the per-pixel fit stays within the noise.
TEST(SvbrdfRecovery, InPlaneReadingsKeepAFlatNormal) {
    for (const FitterAndNoise& c : perPixelWithNoiseAndKMeans) {
        SCOPED_TRACE(std::string(nameOf(c.fitter)) + ", noise " + std::to_string(c.noise));
        std::vector<int> labels;
        const SyntheticMeasurement truth = stripes(2, 2, {{{0.2f, 0.2f, 0.2f}, {0.9f, 0.9f, 0.9f}, 0.08f}},
                                                   SyntheticMeasurement::inPlane(), c.noise, labels);
        Fitted r;
        fit(truth, labels, c.fitter, 1, r);
        const Residual residual = residualOf(truth, r.out);
        // The normal's worst angle across the plane (y), and to the zenith.
        double across = 0.0, tilt = 0.0;
        for (std::uint64_t y = 0; y < 2; ++y)
            for (std::uint64_t x = 0; x < 2; ++x) {
                const auto n = normalAt(r, x, y);
                across = std::max<double>(across, std::fabs(std::asin(std::clamp(n[1], -1.0f, 1.0f))));
                tilt = std::max(tilt, degreesBetween(n, {0.0, 0.0, 1.0}));
            }
        across *= 180.0 / std::numbers::pi;
        const Errors e = errorsOf(truth, r);
        std::printf("| %s | flat GGX, 2 x 2, 6 in-plane, noise %.2f | %.3g (readings %.3g) | %.4f | %.4f | %.4f | %.4f |"
                    " %.3f deg, across the plane %.3f deg |\n",
                    nameOf(c.fitter), c.noise, residual.againstTruth, residual.againstReadings, e.diffuse, e.specular,
                    e.lobe, e.f0, tilt, across);
        EXPECT_LT(across, 1.0);
        if (c.noise == 0.0f) {
            EXPECT_LT(tilt, 1.0);
        }
        if (c.noise == 0.0f) {
            EXPECT_LT(residual.againstTruth, 1e-3);
        } else if (c.fitter == Fitter::PerPixel) {
            EXPECT_LT(residual.againstReadings, 1.5 * c.noise);
        }
        if (c.noise > 0.0f) continue;
        for (std::uint64_t y = 0; y < 2; ++y)
            for (std::uint64_t x = 0; x < 2; ++x) {
                // Every reading lies in the highlight's tail, where lobe, amount and F0 trade
                // against each other: the readings determine the diffuse colour only.
                const Determined d = determinedAt(truth, truth.at(x, y));
                const auto& want = truth.at(x, y);
                for (std::uint64_t k = 0; k < 3; ++k) {
                    if (d.diffuse[k]) {
                        EXPECT_NEAR(pixel(r.diffuse, x, y, k), want.diffuse[k], 0.01 * want.diffuse[k]);
                    }
                    if (d.specular[k]) {
                        EXPECT_NEAR(pixel(r.specular, x, y, k), want.specular[k], 0.01 * want.specular[k]);
                    }
                }
                if (d.lobe) {
                    EXPECT_NEAR(pixel(r.lobe, x, y, 0), want.lobe, 0.01 * want.lobe);
                }
                if (d.f0) {
                    EXPECT_NEAR(pixel(r.fresnel, x, y, 0), truth.f0, 0.01 * truth.f0);
                }
                EXPECT_TRUE(d.diffuse[0] && d.diffuse[1] && d.diffuse[2]);
                if (x == 0 && y == 0)
                    std::printf("%s, in-plane: determined diffuse %d%d%d, specular %d%d%d, lobe %d, F0 %d;"
                                " diffuse %.4f, specular %.4f, lobe %.4f, F0 %.4f\n",
                                nameOf(c.fitter), d.diffuse[0], d.diffuse[1], d.diffuse[2], d.specular[0],
                                d.specular[1], d.specular[2], d.lobe, d.f0, pixel(r.diffuse, x, y, 0),
                                pixel(r.specular, x, y, 0), pixel(r.lobe, x, y, 0), pixel(r.fresnel, x, y, 0));
            }
    }
}

// numThreads below 1 means one thread for both fitters: the fit runs and gives the maps of one.
TEST(SvbrdfRecovery, ThreadCountsBelowOneFitOnOneThread) {
    std::vector<int> labels;
    const SyntheticMeasurement truth =
        stripes(6, 6, threeRegions(), SyntheticMeasurement::fivePlanes(), 0.0f, labels);
    for (const Fitter f : {Fitter::PerPixel, Fitter::KMeans}) {
        Fitted one;
        fit(truth, labels, f, 1, one);
        for (const int threads : {0, -1}) {
            SCOPED_TRACE(std::string(nameOf(f)) + ", " + std::to_string(threads) + " threads");
            Fitted r;
            fit(truth, labels, f, threads, r);
            for (const auto& [a, b] : {std::pair{&r.diffuse, &one.diffuse}, std::pair{&r.specular, &one.specular},
                                       std::pair{&r.lobe, &one.lobe}, std::pair{&r.normal, &one.normal}}) {
                ASSERT_EQ(a->getValueCount(), b->getValueCount());
                EXPECT_TRUE(std::equal(a->data(), a->data() + a->getValueCount(), b->data()));
            }
        }
    }
}

// The clustered fit with the driver's options, once per clustering branch, end to end: the
// parameters come back within 1 %, one F0 for the surface.
TEST(SvbrdfRecovery, ClusteredBranchesRunEndToEnd) {
    std::vector<int> labels;
    const SyntheticMeasurement truth = stripes(6, 6, threeRegions(), SyntheticMeasurement::fivePlanes(), 0.0f, labels);
    for (const Fitter f : {Fitter::KMeans, Fitter::MeanShift, Fitter::Image}) {
        SCOPED_TRACE(nameOf(f));
        const auto [r, residual, e] = fitAndCompare(truth, labels, f);
        std::printf("| %s | 3 GGX regions, 6 x 6, 25 in 5 planes | %.3g | %.4f | %.4f | %.4f | %.4f | %.3f deg |\n",
                    nameOf(f), residual.againstTruth, e.diffuse, e.specular, e.lobe, e.f0, e.normalDegrees);
        EXPECT_LT(residual.againstTruth, residualBound(f));
        EXPECT_LT(e.diffuse, 0.01);
        EXPECT_LT(e.specular, 0.01);
        EXPECT_LT(e.lobe, 0.01);
        EXPECT_LT(e.f0, 0.01);
        EXPECT_LT(e.normalDegrees, 1.0);
        ASSERT_FALSE(r.fresnel.isEmpty());
        EXPECT_EQ(r.fresnel.getWidth() * r.fresnel.getHeight(), 1u);
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting

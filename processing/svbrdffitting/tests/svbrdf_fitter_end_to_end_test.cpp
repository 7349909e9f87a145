// The per-pixel SVBRDF fit end to end: a multi-angle image measurement rendered from known
// per-pixel parameters with the fit's own model goes through the multi-angle input and
// fitSvbrdf, and the svbrdf's textures give those parameters back, on one thread and on four;
// a pixel whose fit fails stays failed through the later stages.
#include "processing/svbrdffitting/svbrdf_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/fitting_step.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::utils::Texture;
using test::slotImage;
using test::SyntheticMeasurement;

struct FitResult {
    Texture<float> normal, diffuse, specular, lobe;
};

FitResult fitWithThreads(const SyntheticMeasurement& truth, int threads) {
    ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
    brdf::svbrdf out;
    out.setModel(truth.modelInfo, 0);
    out.physicalSize = {10.0, 10.0};
    SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), SyntheticMeasurement::fitOptions(threads));
    testing::internal::CaptureStdout();
    fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
    testing::internal::GetCapturedStdout();
    return {slotImage(out, axf::DiffuseNormal), slotImage(out, axf::DiffuseColor), slotImage(out, axf::SpecularColor),
            slotImage(out, axf::SpecularLobes)};
}

// A uniform result is stored as one value: the value of every pixel.
float pixel(const Texture<float>& map, std::uint64_t x, std::uint64_t y, std::uint64_t c) {
    return map.getWidth() == 1 && map.getHeight() == 1 ? map.at(0, 0, 0, c) : map.at(x, y, 0, c);
}

TEST(SvbrdfFitterEndToEnd, MultiAngleMeasurementGivesItsParametersBack) {
    const SyntheticMeasurement truth = SyntheticMeasurement::make(16, 16, 11);
    const FitResult one = fitWithThreads(truth, 1);
    ASSERT_EQ(one.normal.getWidth(), 16u);
    ASSERT_EQ(one.diffuse.getChannels(), 3u);
    ASSERT_GE(one.lobe.getChannels(), 1u);

    double worstAngle = 0.0, worstDiffuse = 0.0, worstSpecular = 0.0, worstLobe = 0.0;
    for (std::uint64_t y = 0; y < 16; ++y) {
        for (std::uint64_t x = 0; x < 16; ++x) {
            const SyntheticMeasurement::Pixel& p = truth.at(x, y);
            double dot = 0.0;
            for (int c = 0; c < 3; ++c) dot += pixel(one.normal, x, y, c) * p.normal[c];
            worstAngle = std::max(worstAngle, std::acos(std::min(1.0, dot)) * 180.0 / std::numbers::pi);
            for (int c = 0; c < 3; ++c) {
                worstDiffuse = std::max(worstDiffuse, std::fabs(pixel(one.diffuse, x, y, c) / p.diffuse[c] - 1.0));
                worstSpecular =
                    std::max(worstSpecular, std::fabs(pixel(one.specular, x, y, c) / p.specular[c] - 1.0));
            }
            worstLobe = std::max(worstLobe, static_cast<double>(std::fabs(pixel(one.lobe, x, y, 0) - p.lobe)));
        }
    }
    EXPECT_LT(worstAngle, 2.0);
    EXPECT_LT(worstDiffuse, 0.03);
    EXPECT_LT(worstSpecular, 0.03);
    EXPECT_LT(worstLobe, 0.02);

    // The work items are independent: more threads give the same maps.
    const FitResult four = fitWithThreads(truth, 4);
    const auto same = [](const Texture<float>& a, const Texture<float>& b) {
        return a.getDimensions() == b.getDimensions() &&
               std::equal(a.data(), a.data() + a.getValueCount(), b.data());
    };
    EXPECT_TRUE(same(one.normal, four.normal));
    EXPECT_TRUE(same(one.diffuse, four.diffuse));
    EXPECT_TRUE(same(one.specular, four.specular));
    EXPECT_TRUE(same(one.lobe, four.lobe));
}

// Keeps the fit's error map as the chain ends, where the svbrdf holds none.
template <typename Base>
class ErrorKeepingFitter : public Base {
public:
    using Base::Base;
    Texture<float> error;

protected:
    class Keep : public FittingStep<float> {
    public:
        explicit Keep(Texture<float>& error) : error(error) {}
        StepStatistics& getStatistics() override { return statistics; }

    protected:
        void execInternal(InputData&, FittingData& data, KORVELT::utils::ProgressListener*) override {
            if (data.error) error = *data.error;
        }
        Texture<float>& error;
        StepStatistics statistics;
    };
    void createFittingSteps(typename Base::InputData& input, typename Base::Model* model) override {
        Base::createFittingSteps(input, model);
        this->rootStep->addStep(boost::make_shared<Keep>(error), "", 0.0);
    }
};

// A pixel whose readings are NaN, which no fit renders, fails at the first stage and stays
// failed through every later one, per pixel and clustered: its error +infinity, its maps the zeros
// of a failed work item, no NaN anywhere, counted by the far-fit warning, while its neighbours fit.
TEST(SvbrdfFitterEndToEnd, APixelWhoseFitFailsStaysFailedWhileItsNeighboursFit) {
    SyntheticMeasurement truth = SyntheticMeasurement::empty(4, 4);
    truth.pixels = SyntheticMeasurement::make(4, 4, 11).pixels;
    truth.alter = [](std::size_t, std::uint64_t x, std::uint64_t y, float* value) {
        if (x == 1 && y == 1) std::fill_n(value, 3, std::nanf(""));
    };
    truth.render();
    for (const bool clustered : {false, true}) {
        SCOPED_TRACE(clustered ? "clustered" : "per pixel");
        ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
        brdf::svbrdf out;
        out.setModel(truth.modelInfo, 0);
        out.physicalSize = {10.0, 10.0};
        SvbrdfFittingOptions options = SyntheticMeasurement::fitOptions(1);
        options.farFitBound = 1e-3f;
        std::unique_ptr<SvbrdfFitterL2> fitter;
        Texture<float>* error = nullptr;
        if (clustered) {
            auto f = std::make_unique<ErrorKeepingFitter<ClusterSvbrdfFitterL2>>(brdffitting::InputColorSpace(),
                                                                                  options, ClusterFittingOptions());
            error = &f->error;
            fitter = std::move(f);
        } else {
            auto f = std::make_unique<ErrorKeepingFitter<SvbrdfFitterL2>>(brdffitting::InputColorSpace(), options);
            error = &f->error;
            fitter = std::move(f);
        }
        testing::internal::CaptureStdout();
        fitter->fitSvbrdf(input, out, KORVELT::utils::Progress());
        const std::string console = testing::internal::GetCapturedStdout();

        // It fails once, at the first stage; the later ones leave it out.
        const std::string failure = "failed to fit BRDF to sample 5";
        const std::size_t first = console.find(failure);
        EXPECT_NE(first, std::string::npos) << console;
        EXPECT_EQ(console.find(failure, first + 1), std::string::npos) << console;
        EXPECT_NE(console.find("WARNING: 1 pixels fitted with a relative RMS above 0.1 %"), std::string::npos)
            << console;
        EXPECT_NE(console.find("; 1 of them not fitted, their fit failed"), std::string::npos) << console;
        EXPECT_EQ(fitter->getFarFits().failed, 1u);
        ASSERT_EQ(error->getWidth(), 4u);
        for (std::uint64_t y = 0; y < 4; ++y)
            for (std::uint64_t x = 0; x < 4; ++x) {
                const float e = error->at(x, y, 0, 0);
                if (x == 1 && y == 1)
                    EXPECT_EQ(e, std::numeric_limits<float>::infinity());
                else
                    EXPECT_TRUE(std::isfinite(e) && e >= 0.0f) << x << "," << y << ": " << e;
            }
        for (const int slot : {axf::DiffuseColor, axf::SpecularColor, axf::SpecularLobes, axf::Fresnel,
                               axf::DiffuseNormal}) {
            const Texture<float> map = slotImage(out, slot);
            EXPECT_TRUE(std::all_of(map.data(), map.data() + map.getValueCount(), [](float v) { return std::isfinite(v); }))
                << "slot " << slot;
            for (std::uint64_t c = 0; c < map.getChannels(); ++c)
                EXPECT_EQ(pixel(map, 1, 1, c), 0.0f) << "slot " << slot << ", channel " << c;
        }
    }
}

// Pixels whose readings ask for an end above the energy limit keep it, and the fit warns once with
// their count and the worst excess of each half of the limit: a GGX material reflecting 1.6 times
// the light beside its diffuse, its specular 2 at the measurement's F0 (twice the bound of 1 on
// the amount), noise-free; the same material within the limit warns of nothing.
TEST(SvbrdfFitterEndToEnd, PixelsAboveTheEnergyLimitAreCountedInOneWarning) {
    for (const float specular : {2.0f, 0.5f}) {
        SCOPED_TRACE("specular " + std::to_string(specular));
        SyntheticMeasurement truth = SyntheticMeasurement::empty(2, 2);
        truth.pixels.assign(4, {{0.0f, 0.0f, 1.0f}, {0.6f, 0.5f, 0.4f}, {specular, specular, specular}, 0.3f});
        truth.render();
        ZRKSvbrdfInputData<float> input(truth.measurement, ZRKSvbrdfInputOptions{});
        brdf::svbrdf out;
        out.setModel(truth.modelInfo, 0);
        out.physicalSize = {10.0, 10.0};
        SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), SyntheticMeasurement::fitOptions(1));
        testing::internal::CaptureStdout();
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        const std::string console = testing::internal::GetCapturedStdout();
        const std::string head = "WARNING: 4 pixels end above the energy limit, their diffuse + ";
        const std::size_t at = console.find(head);
        if (specular > 1.0f) {
            ASSERT_NE(at, std::string::npos) << console;
            EXPECT_EQ(console.find("pixels end above the energy limit", at + head.size()), std::string::npos) << console;
            EXPECT_EQ(fitter.getEndsAboveTheLimit().count, 4u);
            // 0.6 + 0.04 x 2 = 0.68 on the first channel; the amount twice its bound (the fit's
            // Fresnel term is normalised by F0: its specular 0.08, its bound F0).
            EXPECT_NEAR(fitter.getEndsAboveTheLimit().worst.reflected, 0.68f, 0.02f);
            EXPECT_NEAR(fitter.getEndsAboveTheLimit().worst.specular, 2.0f, 0.06f);
            EXPECT_NE(console.find(", specular amount up to ", at), std::string::npos) << console;
        } else {
            EXPECT_EQ(console.find("above the energy limit"), std::string::npos) << console;
            EXPECT_EQ(fitter.getEndsAboveTheLimit().count, 0u);
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting

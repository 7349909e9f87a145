// Named runs beside the drawn check: materials whose fits once stopped short of their readings,
// each a row rendered noise-free at its instrument's readings and fitted by the measurement
// driver. A sharp anisotropic Ward at the ZR98's 19 readings came back or not by the fifth digit
// of its values; as given and rounded to 2, 3, 4 and 6 significant digits it must render its
// readings within 1e-3 relative RMS with both widths inside the model's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/tests/instrument_readings.h"
#include "processing/utils/progress.h"

namespace KORVELT::fitting::named_runs {
namespace {

namespace m = ov::measurement;
namespace test = brdffitting::test;
using test::Material;
using Rendering = std::vector<std::vector<float>>;

constexpr double kRenderBound = 1e-3;

std::vector<float> mapOf(const brdf::svbrdf& s, const std::string& name) {
    const auto found = s.levelStorage.find(name);
    if (found == s.levelStorage.end()) return {};
    const auto& image = found->second->at(0);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

// The driver's multi-angle fit (XYZ target, default options, the model given) of the set's
// readings `samples`; its representation rendered at the set's directions into `rendered`.
Material fitByTheDriver(const test::SampleSet& set, const Rendering& samples, int code, Rendering& rendered) {
    m::Measurement measurement(set.instrument, L"id", L"m");
    m::Measurement::SampleList list;
    for (std::size_t i = 0; i < set.geometries.size(); ++i) {
        const std::vector<float>& v = samples[i];
        list.push_back(std::make_shared<const m::ReflectanceSample>(
            ov::MatrixT<float, 3, 1>(v[0], v[1], v[2]), ov::MatrixT<float, 3, 3>::identity(), set.readings[i]));
    }
    measurement.addSamples(list);
    MeasurementFittingOptions options;
    options.brdfModel = code;
    brdf::svbrdf s;
    EXPECT_TRUE(fitMeasurement(measurement, nullptr, s, axf::resource::ColorSpec::xyzE(), options, utils::Progress()));
    Material out;
    out.diffuse = mapOf(s, "diffuse");
    out.specular = mapOf(s, "specular");
    out.lobe = mapOf(s, "lobe");
    const std::vector<float> rotation = mapOf(s, "anisorot");
    out.rotation = rotation.empty() ? 0.0f : rotation.front();
    const double position[2] = {0.0, 0.0};
    rendered.clear();
    for (const test::Geometry& g : set.geometries) {
        std::vector<float> value(3);
        float alpha = 0.0f;
        s.evaluate(value.data(), value.size(), position, axf::ImageOrigin(), false, true, nullptr, &alpha,
                   g.light.data(), g.view.data(), false);
        rendered.push_back(value);
    }
    return out;
}

// v rounded to `digits` significant digits.
float rounded(float v, int digits) {
    if (v == 0.0f) return v;
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::abs(v)))));
    return static_cast<float>(std::round(v * scale) / scale);
}

Material roundedMaterial(Material m, int digits) {
    for (std::vector<float>* values : {&m.diffuse, &m.specular, &m.lobe})
        for (float& v : *values) v = rounded(v, digits);
    m.rotation = rounded(m.rotation, digits);
    return m;
}

std::string describe(const Material& m) {
    std::string out;
    const auto list = [&](const char* name, const std::vector<float>& v) {
        out += std::string(out.empty() ? "" : "; ") + name;
        for (const float x : v) {
            char text[32];
            std::snprintf(text, sizeof text, " %.9g", x);
            out += text;
        }
    };
    list("diffuse", m.diffuse);
    list("specular", m.specular);
    list("lobe", m.lobe);
    list("rotation", {m.rotation});
    return out;
}

TEST(NamedRunsTest, SharpAnisotropicWardAtTheZr98ComesBackAtEveryRounding) {
    const int code = 12;
    const std::unique_ptr<brdf::LambertBasedBrdfModel<float>> model(
        brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(code)).createModel());
    const std::vector<test::SampleSet> sets = test::instrumentSets(0);
    const auto zr98 = std::find_if(sets.begin(), sets.end(), [](const test::SampleSet& s) { return s.name == "ZR98"; });
    ASSERT_NE(zr98, sets.end());
    Material ward;
    ward.diffuse = {0.0191950481f, 0.00595939718f, 0.0025040172f};
    ward.specular = {0.716360688f, 0.940095901f, 0.899678528f};
    ward.lobe = {0.0248324908f, 0.359373152f};
    ward.rotation = 0.433528066f;
    // 0: as given.
    for (const int digits : {0, 2, 3, 4, 6}) {
        const Material truth = digits == 0 ? ward : roundedMaterial(ward, digits);
        SCOPED_TRACE("digits " + std::to_string(digits) + ": " + describe(truth));
        Rendering readings;
        for (const test::Geometry& g : zr98->geometries) readings.push_back(test::renderChannels(*model, truth, g));
        Rendering rendered;
        const Material fit = fitByTheDriver(*zr98, readings, code, rendered);
        EXPECT_LE(test::relativeRms(rendered, readings), kRenderBound) << "fit " << describe(fit);
        ASSERT_EQ(fit.lobe.size(), 2u);
        for (const float width : fit.lobe) {
            const float gloss = model->glossFromLobeParameter(width, 0);
            EXPECT_TRUE(gloss >= model->getGlossLowerBound(0) && gloss <= model->getGlossUpperBound(0))
                << "a width outside the model's range: " << describe(fit);
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::named_runs

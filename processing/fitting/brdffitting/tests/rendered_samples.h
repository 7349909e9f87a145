// Single-channel sample sets for the linear-fit and cost-function tests: measurements listed by
// hand or rendered here from a model with known parameters over 25 bidirectional geometries
// (five view and five light directions at spread azimuths), filled through the sample-set
// tests' fake input.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting::test {

using testing::FakeSample;
using testing::FakeSvbrdfInput;

struct Measurement {
    std::array<float, 3> view;
    std::vector<std::array<float, 3>> lights;  // equal shares of one intensity
    float value = 0.0f;
    float weight = 1.0f;
};

inline std::array<float, 3> direction(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * M_PI / 180.0, p = phiDegrees * M_PI / 180.0;
    return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
            static_cast<float>(std::cos(t))};
}

// Point-light records, in the order given.
inline void fillSamples(BrdfInputSamples& set, FakeSvbrdfInput<float>& input, const std::vector<Measurement>& list) {
    std::vector<svbrdffitting::SampleIndex> indices;
    for (const Measurement& m : list) {
        FakeSample<float> sample;
        sample.view = m.view;
        for (const auto& l : m.lights) {
            sample.lights.directions.push_back(l);
            sample.lights.intensities.push_back(1.0f / static_cast<float>(m.lights.size()));
        }
        sample.values[svbrdffitting::ColorType::Luminance] = {m.value};
        sample.weight = m.weight;
        indices.push_back(input.add(sample, svbrdffitting::ColorType::Luminance,
                                    m.lights.size() == 1 ? svbrdffitting::LightType::DirectionalLight
                                                         : svbrdffitting::LightType::SecondaryLight));
    }
    set.setSamples(input, indices, false);
}

// The 25 geometries: views at 0 to 60 degrees, lights at 10 to 70 degrees on the other side.
inline std::vector<Measurement> bidirectionalGeometries() {
    std::vector<Measurement> list;
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 5; ++l) {
            Measurement m;
            m.view = direction(15.0 * v, 20.0 * v + 7.0 * l);
            m.lights = {direction(10.0 + 15.0 * l, 180.0 + 20.0 * v - 9.0 * l + 5.0 * v * l)};
            list.push_back(m);
        }
    return list;
}

struct RenderParameters {
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    float diffuse = 0.0f;
    float specular = 0.0f;
    std::vector<float> lobe;
    std::vector<float> fresnel;  // empty for none
};

// Every measurement's value becomes the model's one-channel value, summed over its lights with
// their shares.
inline void render(const brdf::LambertBasedBrdfModel<float>& model, const RenderParameters& p,
                   std::vector<Measurement>& list) {
    for (Measurement& m : list) {
        double sum = 0.0;
        for (const auto& l : m.lights) {
            float value = 0.0f;
            model.evaluateBrdf(&value, 1, p.normal.data(), p.rotation, &p.diffuse, &p.specular, p.lobe.data(),
                               p.fresnel.empty() ? nullptr : p.fresnel.data(), l.data(), m.view.data(), 1.0f, nullptr,
                               nullptr);
            sum += static_cast<double>(value) / static_cast<double>(m.lights.size());
        }
        m.value = static_cast<float>(sum);
    }
}

// Isotropic GGX with Schlick Fresnel, the model of the independent checks.
inline std::unique_ptr<brdf::LambertBasedBrdfModel<float>> ggxWithSchlickFresnel() {
    return std::unique_ptr<brdf::LambertBasedBrdfModel<float>>(
        brdf::BrdfModelInfo(static_cast<brdf::BRDFModel>(45)).createModel());
}

// The 25 geometries rendered with a GGX lobe and F0 0.04.
inline std::vector<Measurement> renderedGgxGeometries(const brdf::LambertBasedBrdfModel<float>& model, float diffuse,
                                                      float specular, float lobe,
                                                      std::array<float, 3> normal = {0.0f, 0.0f, 1.0f}) {
    RenderParameters p;
    p.normal = normal;
    p.diffuse = diffuse;
    p.specular = specular;
    p.lobe = {lobe};
    p.fresnel = {0.04f};
    std::vector<Measurement> list = bidirectionalGeometries();
    render(model, p, list);
    return list;
}

inline std::vector<const BrdfSampleRecord*> singleChannelRecords(const BrdfInputSamples& set) {
    std::vector<const BrdfSampleRecord*> records;
    const BrdfSampleRecord* r = set.getSingleChannelHead();
    for (std::uint64_t i = 0; i < set.getNumSingleChannelSamples(); ++i, r = r->next) records.push_back(r);
    return records;
}

}  // namespace KORVELT::fitting::brdffitting::test

// Single-channel sample sets for the linear-fit and cost-function tests: measurements listed by
// hand or rendered here from a model with known parameters over 25 bidirectional geometries
// (five view and five light directions at spread azimuths), filled through the sample-set
// tests' fake input.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"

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

// One light and one view direction.
struct Geometry {
    std::array<float, 3> light;
    std::array<float, 3> view;
};

// count light and view directions spread over the hemisphere, up to 80 degrees from the normal:
// each on its own golden-angle spiral, the views rotated against the lights, so that the half
// vectors cover the mirror region, the grazing angles and back-scattering.
inline std::vector<Geometry> hemisphereGeometries(int count) {
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    const double zMin = std::cos(80.0 * M_PI / 180.0);
    auto spiral = [&](int i, double offset, double turn) {
        const double z = 1.0 - (1.0 - zMin) * (static_cast<double>(i) + offset) / static_cast<double>(count);
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z)), phi = golden * i * turn;
        return std::array<float, 3>{static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
                                    static_cast<float>(z)};
    };
    std::vector<Geometry> list;
    for (int i = 0; i < count; ++i) list.push_back({spiral(i, 0.5, 1.0), spiral((i * 7 + 3) % count, 0.25, -1.0)});
    return list;
}

// The light and view directions of the bidirectional image geometries that an instrument's
// description installs, in its order (its diffuse and annular images have no such pair).
inline std::vector<Geometry> instrumentImageGeometries(const ov::measurement::FixedGeometryDeviceDescription& instrument) {
    std::vector<Geometry> out;
    const auto toArray = [](const ov::MatrixT<double, 3, 1>& v) {
        return std::array<float, 3>{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    };
    for (const auto& g : instrument.getGeometries())
        if (const auto* image = dynamic_cast<const ov::measurement::BidirectionalImageGeometry*>(g.get().get()))
            out.push_back({toArray(image->getLightDirection()), toArray(image->getViewDirection())});
    return out;
}

// The same for its bidirectional spot geometries: where a spot instrument reads, an image can too.
inline std::vector<Geometry> instrumentSpotGeometries(const ov::measurement::FixedGeometryDeviceDescription& instrument) {
    std::vector<Geometry> out;
    const auto toArray = [](const ov::MatrixT<double, 3, 1>& v) {
        return std::array<float, 3>{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    };
    for (const auto& g : instrument.getGeometries())
        if (const auto* spot = dynamic_cast<const ov::measurement::BidirectionalSpotGeometry*>(g.get().get()))
            out.push_back({toArray(spot->getLightDirection()), toArray(spot->getViewDirection())});
    return out;
}

// count light and view pairs over the hemisphere as a dense image set sees it: every third pair
// within 12 degrees of the mirror direction, every eighth with the view beyond 75 degrees, the
// others from the spread of hemisphereGeometries. Fixed, without a random generator.
inline std::vector<Geometry> denseHemisphereGeometries(int count) {
    const std::vector<Geometry> spread = hemisphereGeometries(count);
    const auto polar = [](double theta, double phi) {
        return std::array<float, 3>{static_cast<float>(std::sin(theta) * std::cos(phi)),
                                    static_cast<float>(std::sin(theta) * std::sin(phi)),
                                    static_cast<float>(std::cos(theta))};
    };
    const double golden = M_PI * (3.0 - std::sqrt(5.0)), degree = M_PI / 180.0;
    std::vector<Geometry> out;
    for (int i = 0; i < count; ++i) {
        Geometry g = spread[static_cast<std::size_t>(i)];
        const double lightTheta = std::acos(static_cast<double>(g.light[2]));
        const double lightPhi = std::atan2(static_cast<double>(g.light[1]), static_cast<double>(g.light[0]));
        const double t = static_cast<double>(i) / static_cast<double>(count);
        if (i % 3 == 0) {
            // Off the mirror direction by up to 12 degrees, turning around it.
            const double off = 12.0 * degree * std::fmod(t * 7.0, 1.0), turn = golden * i;
            const double theta = std::min(std::abs(lightTheta + off * std::cos(turn)), 85.0 * degree);
            g.view = polar(theta, lightPhi + M_PI + off * std::sin(turn) / std::max(std::sin(theta), 0.2));
        } else if (i % 8 == 1) {
            g.view = polar((75.0 + 10.0 * std::fmod(t * 5.0, 1.0)) * degree, lightPhi + M_PI * std::fmod(t * 3.0, 1.0));
        }
        out.push_back(g);
    }
    return out;
}

// A material of one model: colours of any channel count, at any rotation.
struct Material {
    std::vector<float> diffuse;
    std::vector<float> specular;
    std::vector<float> lobe;
    std::vector<float> fresnel;  // empty for none
    float rotation = 0.0f;
};

// The model's value (BRDF times the light cosine) of every channel for one geometry.
inline std::vector<float> renderChannels(const brdf::LambertBasedBrdfModel<float>& model, const Material& m,
                                         const Geometry& g) {
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    std::vector<float> out(m.diffuse.size());
    model.evaluateBrdf(out.data(), out.size(), normal, m.rotation, m.diffuse.data(), m.specular.data(), m.lobe.data(),
                       m.fresnel.empty() ? nullptr : m.fresnel.data(), g.light.data(), g.view.data(), 1.0f, nullptr,
                       nullptr);
    return out;
}

inline std::vector<const BrdfSampleRecord*> singleChannelRecords(const BrdfInputSamples& set) {
    std::vector<const BrdfSampleRecord*> records;
    const BrdfSampleRecord* r = set.getSingleChannelHead();
    for (std::uint64_t i = 0; i < set.getNumSingleChannelSamples(); ++i, r = r->next) records.push_back(r);
    return records;
}

}  // namespace KORVELT::fitting::brdffitting::test

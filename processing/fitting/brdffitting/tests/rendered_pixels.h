// Samples of many pixels for the Fresnel fit's checks and benchmark: every pixel its own
// diffuse, specular and GGX lobe values, seen in the first geometries of the 25 and rendered
// with the common F0 0.04, with the per-pixel input parameters that belong to them.
#pragma once

#include <boost/smart_ptr/make_shared.hpp>

#include <vector>

#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting::test {

// Builds one row of count pixels, writing their parameters into textures and their rendered values
// into the fake input, then fills the sample set and the per-pixel parameters from the same index
// list. The model must accept one lobe value and one Fresnel value. F0 enters the rendered values
// but is stored in no texture here.
inline void renderPixels(const brdf::LambertBasedBrdfModel<float>& model, std::uint64_t count,
                         std::size_t samplesPerPixel, FakeSvbrdfInput<float>& input, BrdfInputSamples& set,
                         BrdfInputParameters<float>& parameters) {
    svbrdffitting::FittingData images;
    images.diffuse = boost::make_shared<utils::Texture<float>>(count, 1, 1, 1);
    images.specular = boost::make_shared<utils::Texture<float>>(count, 1, 1, 1);
    images.lobe = boost::make_shared<utils::Texture<float>>(count, 1, 1, 1);
    std::vector<BrdfInputParameters<float>::SpatialIndex> pixels;
    std::vector<svbrdffitting::SampleIndex> indices;
    for (std::uint64_t x = 0; x < count; ++x) {
        // The remainders vary the three values at different periods, so a combination repeats only
        // after 1050 pixels. Pixel 37 gets diffuse 0.05 + 0.015 * 7 = 0.155, specular 0.2 + 0.12 +
        // 0.01 = 0.33 and roughness 0.15 + 0.01 = 0.16.
        const float diffuse = 0.05f + 0.015f * float(x % 10);
        const float specular = 0.2f + 0.04f * float((x / 10) % 5) + 0.01f * float(x % 3);
        const float roughness = 0.15f + 0.005f * float(x % 7);
        images.diffuse->at(x, 0, 0, 0) = diffuse;
        images.specular->at(x, 0, 0, 0) = specular;
        images.lobe->at(x, 0, 0, 0) = roughness;
        pixels.push_back({x, 0, 1.0f});
        std::vector<Measurement> list = renderedGgxGeometries(model, diffuse, specular, roughness);
        // Must not exceed 25: beyond that, resize appends measurements without lights and
        // lights[0] below would not exist. Geometries come view by view with five lights each, so
        // 5 keeps just the perpendicular view.
        list.resize(samplesPerPixel);
        for (const Measurement& m : list) {
            FakeSample<float> s;
            s.view = m.view;
            s.lights = testing::pointLight(m.lights[0]);
            s.values[svbrdffitting::ColorType::Luminance] = {m.value};
            // The sample is filed under the pixel's own coordinates, matching the texel that holds
            // its parameters.
            indices.push_back(input.add(s, svbrdffitting::ColorType::Luminance,
                                        svbrdffitting::LightType::DirectionalLight, x, 0));
        }
    }
    set.setSamples(input, indices, false);
    parameters.setFromFittingData(images, pixels, indices, boost::make_shared<svbrdffitting::ColorConverter<float>>());
}

}  // namespace KORVELT::fitting::brdffitting::test

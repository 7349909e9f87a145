// Renders an image whose only object faults on its first ray test (a read through a null
// pointer), so that the simulator test can check what the crash guard of the row loop reports.
// Prints "rendered" only if the rendering came back.
#include <cstdio>

#include "processing/translucency/backing.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/translucency_simulator.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace {

using namespace KORVELT::translucency;

volatile int* volatile gNull = nullptr;

// The fault must reach the guard as a fault, so the undefined-behaviour checks stay out.
__attribute__((noinline, no_sanitize("undefined"))) int readNull() { return *gNull; }

class FaultingGeometry : public Geometry {
public:
    bool intersect(const Ray&, SurfaceHit&, double, double* distance) const override {
        *distance = readNull();
        return false;
    }
};

RenderSpectrumT<float> grey() {
    RenderSpectrumT<float> out;
    out.count = 1;
    out.values[0] = 0.5f;
    return out;
}

}  // namespace

int main() {
    const double unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    PlanarDiffuseTwoColorBack material(grey(), grey(), unrotated);
    FaultingGeometry geometry;
    SceneObject object(&material, &geometry);
    PointLight lamp({0.0, 0.0, 4.0}, grey());
    SimulatorScene scene;
    scene.camera = Camera({0.0, 0.0, 10.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 4, 4, 0.4);
    scene.light = &lamp;
    scene.addObject(&object);

    HaltonSampleGenerator generator(false);
    TranslucencySimulator simulator(SpectralConfig{false, 1, 550.0f, 550.0f});
    EngineSettings settings;
    settings.numSamples = 4;
    simulator.setEngineSettings(settings);
    simulator.setScene(&scene);
    simulator.setSampleGenerator(&generator);
    KORVELT::utils::Texture<float> image;
    simulator.renderImage(image, KORVELT::utils::Progress());
    std::puts("rendered");
    return 0;
}

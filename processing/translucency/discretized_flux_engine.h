// The deterministic engine: the chip under a region is an infinite homogeneous slab of the
// region's thickness, and the discretised flux solver gives its reflectance on the backing (lit
// from the camera's side) or its transmittance (no backing, lit from the other side). Only the
// integrating-sphere light is supported.
//
// The solvers set themselves up again for every new refractive index, so one engine renders
// from one thread at a time.
#pragma once

#include <memory>

#include "processing/translucency/engine.h"

class DiscretizedFluxSolver;

namespace KORVELT::translucency {

class HomogeneousTranslucentMaterial;
class LambertianSphereLight;
class MultiThicknessChip;
class PointLightBase;
class SceneObject;
struct SimulatorScene;

class DiscretizedFluxEngine : public Engine {
public:
    // std::runtime_error "Cannot find chip object with homogeneous material" or "Cannot find
    // compatible light source" for a scene it cannot simulate. The scene's objects must outlive
    // the engine.
    DiscretizedFluxEngine(const SpectralConfig& spectralConfig, const EngineSettings& settings,
                          const SimulatorScene& scene);
    ~DiscretizedFluxEngine() override;

    void findSetUp(const SimulatorScene& scene);

    // The statistics are not filled: nothing is sampled.
    void render(const std::array<Vector3d, 4>& corners, float* out, RegionStats* stats) const override;

    // The backing's scene object (its geometry and material), or null.
    const SceneObject* backing = nullptr;
    const MultiThicknessChip* chip = nullptr;
    const HomogeneousTranslucentMaterial* material = nullptr;
    const PointLightBase* pointLight = nullptr;
    const LambertianSphereLight* sphereLight = nullptr;
    Vector3d cameraPosition{};
    bool frontLit = false;
    bool inContact = false;
    std::unique_ptr<DiscretizedFluxSolver> solverSpecular;
    std::unique_ptr<DiscretizedFluxSolver> solverDiffuse;
};

}  // namespace KORVELT::translucency

// The set-up both engines of the simulator model: a thick scattering chip (sigma_a t = 0.1,
// sigma_s t = 10, isotropic, n = 1.5) lying on a Lambertian back, under the upper hemisphere of
// a wide sphere of radiance 1 in one channel, seen straight from above.
#pragma once

#include <memory>

#include "processing/translucency/backing.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency::test_support {

inline constexpr double kFlat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr double kChipThickness = 1.0;
inline constexpr float kBackAlbedo = 0.5f;
inline const SpectralConfig kOneBand{false, 1, 550.0f, 550.0f};

// sigma_a t = 0.1, sigma_s t = 10, isotropic, n = 1.5, 60 mm wide so that light spreading
// sideways never reaches an edge; the back touches the chip's underside.
struct ThickChipOnBack {
    ThickChipOnBack()
        : chip(60.0),
          material(1),
          back(channels({kBackAlbedo}), channels({kBackAlbedo}), kFlat),
          chipObject(&material, &chip),
          backObject(&back, &back) {
        chip.addPiece(kChipThickness, 60.0);
        chip.update();
        material.sigmaA = channels({float(0.1 / kChipThickness)});
        material.sigmaS = channels({float(10.0 / kChipThickness)});
        material.ior = 1.5f;
        material.phaseFunction = std::make_shared<HenyeyGreenstein>(0.0);
        material.phaseFunctionPtr = material.phaseFunction.get();
        material.update();
        back.setHeight(0.0);
        chipObject.addNeighbour(backObject);

        // The upper hemisphere of a wide sphere around the chip: radiance 1 from every
        // direction above, as the flux solver assumes. Power = pi L times the cap's area.
        const double radius = 1000.0;
        const double capArea = 2.0 * kPi * radius * radius;
        light = std::make_unique<LambertianSphereLight>(Vector3d{0.0, 0.0, 0.0}, Vector3d{0.0, 0.0, 1.0}, radius,
                                                        kPi / 2.0, channels({float(kPi * capArea)}));
        scene.camera.position = {0.0, 0.0, 100.0};
        scene.light = light.get();
        scene.addObject(&backObject);
        scene.addObject(&chipObject);
    }

    MultiThicknessChip chip;
    HomogeneousTranslucentMaterial material;
    PlanarDiffuseTwoColorBack back;
    SceneObject chipObject;
    SceneObject backObject;
    std::unique_ptr<LambertianSphereLight> light;
    SimulatorScene scene;
};

}  // namespace KORVELT::translucency::test_support

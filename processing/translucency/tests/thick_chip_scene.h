// The set-up both engines of the simulator model: a homogeneous chip lying on a Lambertian back,
// under the upper hemisphere of a wide sphere of radiance 1, seen straight from above.
#pragma once

#include <memory>

#include "processing/translucency/backing.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency::test_support {

inline constexpr double kFlat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr double kChipThickness = 1.0;
inline constexpr float kBackAlbedo = 0.5f;
inline const SpectralConfig kOneBand{false, 1, 550.0f, 550.0f};

// A chip of one thickness (1 mm) lying on a Lambertian back of one reflectance, under the upper
// hemisphere of a wide sphere of radiance 1 in one channel, seen straight from above. 60 mm wide
// so that light spreading sideways never reaches an edge; the back touches the chip's underside.
struct ChipOnBack {
    struct Slab {
        // Optical thicknesses of absorption and scattering.
        double tauA = 0.1;
        double tauS = 10.0;
        double g = 0.0;
        double ior = 1.5;
        double backAlbedo = kBackAlbedo;
    };

    explicit ChipOnBack(const Slab& slab)
        : chip(60.0),
          material(1),
          back(channels({float(slab.backAlbedo)}), channels({float(slab.backAlbedo)}), kFlat),
          chipObject(&material, &chip),
          backObject(&back, &back) {
        chip.addPiece(kChipThickness, 60.0);
        chip.update();
        material.sigmaA = channels({float(slab.tauA / kChipThickness)});
        material.sigmaS = channels({float(slab.tauS / kChipThickness)});
        material.ior = float(slab.ior);
        material.phaseFunction = std::make_shared<HenyeyGreenstein>(slab.g);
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

// sigma_a t = 0.1, sigma_s t = 10, isotropic, n = 1.5, on the half-grey back.
struct ThickChipOnBack : ChipOnBack {
    ThickChipOnBack() : ChipOnBack(Slab{}) {}
};

}  // namespace KORVELT::translucency::test_support

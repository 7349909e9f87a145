/*
 * Renders a chip region as one slab problem per channel. Construction scans the scene once for
 * chip, backing and light, and which side the light is on, then builds two solvers from what it
 * found. Each render reduces the quadrilateral to its centre, takes the thickness of the chip
 * piece there and multiplies the material's coefficients by it. With a backing, one of the solvers
 * gives a reflectance; without one, the diffuse solver gives the transmitted response. Either is
 * scaled by the light's radiance in that channel.
 */
#include "processing/translucency/discretized_flux_engine.h"

#include <stdexcept>
#include <vector>

#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/sphere_light.h"
#include "processing/utils/vector_operations.h"

namespace KORVELT::translucency {

namespace {

constexpr double kPiEngine = 3.14159265358979323846;

double dot(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Only these two kinds count as a backing: a scene with any other kind leaves `backing` null, and
// render then takes the transmission branch.
bool isTwoColorBacking(const Geometry* geometry) {
    return dynamic_cast<const MeasuredBRDFTwoColorBack*>(geometry) != nullptr ||
           dynamic_cast<const PlanarDiffuseTwoColorBack*>(geometry) != nullptr;
}

}  // namespace

DiscretizedFluxEngine::DiscretizedFluxEngine(const SpectralConfig& spectralConfig_, const EngineSettings& settings_,
                                             const SimulatorScene& scene)
    : Engine(spectralConfig_, settings_) {
    // Must come before the solvers are made, since it sets inContact, which chooses their mode. A
    // scene without a backing gets mode 2, as does a backing that does not touch the chip.
    findSetUp(scene);
    const int mode = inContact ? 0 : 2;
    solverSpecular = std::make_unique<DiscretizedFluxSolver>(mode, 1.5, -1.0);
    solverDiffuse = std::make_unique<DiscretizedFluxSolver>(mode, 1.5, 0.0);
}

DiscretizedFluxEngine::~DiscretizedFluxEngine() = default;

void DiscretizedFluxEngine::findSetUp(const SimulatorScene& scene) {
    cameraPosition = scene.camera.position;
    backing = nullptr;
    chip = nullptr;
    material = nullptr;
    const SceneObject* chipObject = nullptr;
    // With several chips or backings the last one in the scene's list wins. The material is taken
    // from the same object as the chip, and is null if it is not a homogeneous one, which the
    // check below refuses.
    for (const SceneObject* object : scene.objects) {
        if (isTwoColorBacking(object->geometry)) backing = object;
        if (const auto* c = dynamic_cast<const MultiThicknessChip*>(object->geometry)) {
            chip = c;
            chipObject = object;
            material = dynamic_cast<const HomogeneousTranslucentMaterial*>(object->material);
        }
    }
    if (chip == nullptr || material == nullptr)
        throw std::runtime_error("Cannot find chip object with homogeneous material");

    pointLight = dynamic_cast<const PointLightBase*>(scene.light);
    sphereLight = dynamic_cast<const LambertianSphereLight*>(scene.light);
    if (pointLight == nullptr && sphereLight == nullptr) throw std::runtime_error("Cannot find compatible light source");

    // The sign of the dot product tells whether light and camera are on the same side of the
    // origin: camera (0, 0, 10) and light (0, 0, 5) give 50, front lit; light (0, 0, -5) gives
    // -50, back lit. Exactly 0 counts as back lit.
    const Vector3d& v = pointLight != nullptr ? pointLight->getPosition() : sphereLight->getAxis();
    frontLit = dot(v, cameraPosition) > 0.0;
    inContact = backing != nullptr && chipObject->isNeighbour(backing);
}

void DiscretizedFluxEngine::render(const std::array<Vector3d, 4>& corners, float* out, RegionStats*) const {
    Vector3d m{};
    for (const Vector3d& c : corners)
        for (int k = 0; k < 3; ++k) m[k] += 0.25 * c[k];
    const Vector3d d = utils::normalized3({m[0] - cameraPosition[0], m[1] - cameraPosition[1], m[2] - cameraPosition[2]});

    // Negative means no piece found yet. Only x and y are compared with the piece's box, bounds
    // included, so a centre on an edge shared by two pieces takes the thickness of the later one.
    double t = -1.0;
    for (const ChipPiece& piece : chip->pieces)
        if (m[0] >= piece.box[0] && m[0] <= piece.box[3] && m[1] >= piece.box[1] && m[1] <= piece.box[4])
            t = piece.thickness;
    if (t < 0.0) throw std::runtime_error("Cannot find chip piece for given region");

    const int channels = spectralConfig.channelCount;
    const double n = material->ior;
    if (backing != nullptr) {
        if (!frontLit) throw std::runtime_error("Cannot compute reflection with back lighting");

        // Looks from the region's centre straight along z for the backing, to learn which of its
        // colours lies behind this region: along +z from a centre below z = 0, otherwise along -z.
        const Ray down{m, {0.0, 0.0, m[2] < 0.0 ? 1.0 : -1.0}};
        SurfaceHit hit;
        double distance = 0.0;
        if (!backing->geometry->intersect(down, hit, 1e10, &distance))
            throw std::runtime_error("Cannot determine backing albedo");
        // Both kinds of two-colour backing are planes.
        const Vector3d& normal = dynamic_cast<const IdealPlanarBacking&>(*backing->geometry).normal;
        // Both directions given to the material lie along the plane's normal, so the BRDF is taken
        // perpendicular to the backing.
        const Vector3d towardsPlane{-normal[0], -normal[1], -normal[2]};
        const RenderSpectrumT<float> brdf = backing->material->evaluate(hit, towardsPlane, 1.0f, normal, nullptr);

        // The constructor accepts a point light, so it is refused here; past this check
        // sphereLight is not null.
        if (pointLight != nullptr)
            throw std::runtime_error("Directional lighting currently not supported in the DiscretizedFluxEngine");

        RenderSpectrumT<float> seen;
        SurfaceHit lightHit;
        // Flipping z mirrors the viewing ray at a horizontal surface: (0.6, 0, -0.8) becomes (0.6,
        // 0, 0.8). If the light emits in any channel along that direction, the camera sees its
        // mirror image and the specular solver is used.
        sphereLight->emitted(seen, Ray{m, {d[0], d[1], -d[2]}}, lightHit, nullptr);
        bool specular = false;
        for (int k = 0; k < seen.count; ++k) specular = specular || seen.values[k] != 0.0f;

        const RenderSpectrumT<float>& radiance = sphereLight->getRadiance();
        DiscretizedFluxSolver& solver = specular ? *solverSpecular : *solverDiffuse;
        for (int k = 0; k < channels; ++k) {
            // The slab's parameters are backing albedo, absorption and scattering thickness. A
            // diffuse BRDF times pi is its albedo, so 1/pi gives 1; a coefficient of 0.5 and a
            // thickness of 2 give an optical thickness of 1.
            const double params[3] = {brdf.values[k] * kPiEngine, material->sigmaA.values[k] * t,
                                      material->sigmaS.values[k] * t};
            out[k] = static_cast<float>(static_cast<double>(radiance.values[k]) * solver.computeReflectance(params, n));
        }
        return;
    }

    if (frontLit) throw std::runtime_error("Cannot compute transmission with front lighting");
    if (pointLight != nullptr)
        throw std::runtime_error("Directional lighting currently not supported in the DiscretizedFluxEngine");
    const RenderSpectrumT<float>& radiance = sphereLight->getRadiance();
    for (int k = 0; k < channels; ++k) {
        // The albedo is 0 because nothing lies behind the chip.
        const double params[3] = {0.0, material->sigmaA.values[k] * t, material->sigmaS.values[k] * t};
        const std::vector<double> response = solverDiffuse->computeAngularResponse(params, n);
        out[k] = static_cast<float>(static_cast<double>(radiance.values[k]) * response[1]);
    }
}

}  // namespace KORVELT::translucency

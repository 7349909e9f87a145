// The opaque surfaces under a simulated chip: planes that are at once a scene object's geometry
// and its material. The diffuse ones reflect by Lambert's law with a reflectance looked up at
// the hit; the round-hole mask lets rays through its holes. Every render thread traces the same
// backing, so after placement every query is const and allocates nothing.
#pragma once

#include <array>
#include <vector>

#include "processing/translucency/material.h"
#include "processing/translucency/plane_base.h"

namespace KORVELT::translucency {

// What every backing shares: opaque, no volume, no phase function, no way through.
class Backing : public Geometry, public Material {
public:
    // A zero spectrum with the backing's channel count.
    RenderSpectrumT<float> transmittance(double distance) const override;
    int getDistanceSampleDimension() const override { return 0; }
    PhaseSample samplePhaseFunction(const Vector3d& direction, PathSampleGenerator& randoms) const override;
    double evaluatePhaseFunction(const Vector3d& direction, const Vector3d& toLight, double* pdfOut) const override;
    DistanceSample sampleDistance(double maxDistance, PathSampleGenerator& sampler) const override;
    double passProbability(double) const override { return 0.0; }
    void connectThroughBoundary(const Vector3d&, SurfaceHit&, const Vector3d&, float, RenderSpectrumT<float>&,
                                double&) const override {}
    void connectEntryToExit(float, const SurfaceHit&, const Vector3d&, SurfaceHit&, const Vector3d&, float,
                            RenderSpectrumT<float>&, double&) const override {}
    bool isNonScattering() const override { return false; }
    bool isOpaque() const override { return true; }
    void update() override {}

protected:
    Backing(float ior_, int channelCount_) : Material(ior_, channelCount_) {}

    // The result for a ray that reaches the backing from behind: nothing is reflected.
    ScatterSample fromBehind() const;
};

// A backing plane whose hits carry texture coordinates: (x, y, w) = M · (u, v, 1), then
// (x / w, y / w).
class IdealPlanarBacking : public Backing, public PlaneBase {
public:
    // The plane z = height facing +z. More channels than a render spectrum holds are refused
    // with "Too many spectral channels (n > 36)" before any spectrum is made.
    IdealPlanarBacking(int channelCount_, double height);

    // A hit farther than maxDistance is none, and then neither the hit nor the distance is
    // written.
    bool intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const override;

    void setHeight(double height);

    // Row-major 3 × 3.
    double textureTransform[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

protected:
    // Whether the ray meets the plane ahead within maxDistance, at t; most tests end here,
    // before any hit record is touched.
    bool reaches(const Ray& ray, double maxDistance, double& t) const;
    // The plane hit at that t with texture coordinates, before any test of a subclass.
    bool texturedHitAt(const Ray& ray, double t, SurfaceHit& hit) const;
};

// Lambertian reflection with the reflectance a subclass looks up at the hit.
class DiffusePlanarBacking : public IdealPlanarBacking {
public:
    explicit DiffusePlanarBacking(int channelCount_);

    void setTextureTransform(const double (&m)[9]);

    virtual const RenderSpectrumT<float>& reflectanceAt(const SurfaceHit& hit) const = 0;
    // The reflectance divided by pi.
    virtual const RenderSpectrumT<float>& brdfAt(const SurfaceHit& hit) const = 0;

    int getSampleDimension() const override { return 2; }
    // A cosine-distributed direction; its weight is the reflectance itself, as the BRDF's
    // cos / pi and the pdf cancel.
    ScatterSample sampleScattering(const SurfaceHit& hit, const Vector3d& incoming, float ior,
                                   PathSampleGenerator& sampler) const override;
    bool isSpecular() const override { return false; }
    // brdf · max(0, -n · light); the pdf out is taken from the light direction too.
    RenderSpectrumT<float> evaluate(const SurfaceHit& hit, const Vector3d& lightDirection, float ior,
                                    const Vector3d& viewDirection, double* pdfOut) const override;
    double pdf(const SurfaceHit& hit, const Vector3d& ignored, const Vector3d& direction) const override;
};

// One reflectance on each side of the u axis: N where v < 0, P elsewhere.
class PlanarDiffuseTwoColorBack : public DiffusePlanarBacking {
public:
    PlanarDiffuseTwoColorBack(const RenderSpectrumT<float>& colorN, const RenderSpectrumT<float>& colorP,
                              const double (&transform)[9]);

    const RenderSpectrumT<float>& reflectanceAt(const SurfaceHit& hit) const override;
    const RenderSpectrumT<float>& brdfAt(const SurfaceHit& hit) const override;

    RenderSpectrumT<float> colorA;
    RenderSpectrumT<float> colorB;
    RenderSpectrumT<float> brdfA;
    RenderSpectrumT<float> brdfB;
};

// A checkerboard of cells (sx, sy): the cell holding (0+, 0+) and every second one from it
// show N, the others P.
class CheckerboardBacking : public DiffusePlanarBacking {
public:
    CheckerboardBacking(const RenderSpectrumT<float>& colorN, const RenderSpectrumT<float>& colorP,
                        const double (&cellSize_)[2], const double (&transform)[9]);

    const RenderSpectrumT<float>& reflectanceAt(const SurfaceHit& hit) const override;
    const RenderSpectrumT<float>& brdfAt(const SurfaceHit& hit) const override;

    RenderSpectrumT<float> colorA;
    RenderSpectrumT<float> colorB;
    RenderSpectrumT<float> brdfA;
    RenderSpectrumT<float> brdfB;
    double cellSize[2] = {0.0, 0.0};
    double halfInverseCellU = 0.0;
    double halfInverseCellV = 0.0;

private:
    bool isCellP(const SurfaceHit& hit) const;
};

// A mask of one reflectance with a circular hole; its rim still belongs to the mask.
class RoundHoleMaskBacking : public DiffusePlanarBacking {
public:
    RoundHoleMaskBacking(const double (&centre)[2], double radius_, const RenderSpectrumT<float>& reflectance_);

    // Another hole of the same radius, centred at (u, v).
    void addHole(const double (&centre)[2]);

    bool intersect(const Ray& ray, SurfaceHit& hit, double maxDistance, double* distance) const override;
    const RenderSpectrumT<float>& reflectanceAt(const SurfaceHit&) const override { return reflectance; }
    const RenderSpectrumT<float>& brdfAt(const SurfaceHit&) const override { return brdf; }

    RenderSpectrumT<float> reflectance;
    RenderSpectrumT<float> brdf;
    // (u, v) of each hole; a ray through any of them passes the mask.
    std::vector<std::array<double, 2>> holeCentres;
    double radius = 0.0;
    double radiusSquared = 0.0;
};

// A reflection about the hit's frame drawn from two of the sampler's numbers with density
// cos / pi; its weight is left to the caller, the cosine goes to `cosine`.
ScatterSample sampleCosineReflection(const SurfaceHit& hit, PathSampleGenerator& sampler, double& cosine);

// max(0, n · d) / pi: the cosine-weighted density about the hit's normal.
double cosinePdf(const SurfaceHit& hit, const Vector3d& d);

}  // namespace KORVELT::translucency

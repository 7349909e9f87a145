// The angular integrals of the flux solver's set-up: a composite Simpson rule over one of two
// integrands, the cosine-weighted Fresnel reflectance of the slab's interface and the azimuthal
// integral of a facet-slope kernel, with the Fresnel terms and the facet distribution they rest
// on. Angles are in radians.
#pragma once

// c0 .. c6, filled by the caller. Integrand 0 reads c0 (index on the side of incidence) and c1
// (index beyond); integrand 1 reads c0, c1 (the two streams' cosines), c4 = c0 c1, c5 (the
// product of their sines) and c6 (the width of the slope distribution).
struct IntegrandParameters {
    double c0 = 0;
    double c1 = 0;
    double c2 = 0;
    double c3 = 0;
    double c4 = 0;
    double c5 = 0;
    double c6 = 0;
};

// Simpson's rule for the selected integrand (0 Fresnel, 1 facet) from a to b over `panels`
// panels, a fractional count rounded up; the panel midpoints are the odd nodes. Another selector
// is EngineException code 3, raised before anything is evaluated.
double NumericalIntegration(double a, double b, double panels, const IntegrandParameters& p, int selector);

// FresnelReflectance(nIn, nOut, t) cos t sin t.
double FresnelIntegrand(double nIn, double nOut, double t);
// The facet kernel at the azimuth difference phi between the two streams of p.
double FacetIntegrand(double phi, const IntegrandParameters& p);

// Unpolarised reflectance (Rs^2 + Rp^2) / 2 of light arriving at angle t from index nIn.
double FresnelReflectance(double nIn, double nOut, double t);
// Amplitude coefficients for s- and p-polarised light. Beyond the critical angle the sine of the
// refraction angle is clamped to 1 (both are then 1), with a line on standard output when it lay
// more than 1e-9 beyond.
double Fresnel_Rs(double nIn, double nOut, double t);
double Fresnel_Rp(double nIn, double nOut, double t);

// exp((1 - x^-2) / (2 s^2)) / (s^2 x^3): a Gaussian in the slope of a facet whose normal has the
// cosine x, of width s.
double FacetDistribution(double x, double s);

// The phase functions of the multi-flux slab engine: what share of the flux one angular channel
// scatters into another, as the coupling matrix the engine's transport matrix is built from.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace KORVELT::multiflux {

class Channels;

class PhaseFunction {
public:
    virtual ~PhaseFunction() = default;
    // Element (i, j) of the coupling matrix: from sending channel j into receiving channel i.
    virtual double getCoupling(const Channels& channels, std::size_t i, std::size_t j) const = 0;
};

class IsotropicPhaseFunction : public PhaseFunction {
public:
    ~IsotropicPhaseFunction() override = default;
    // -1/|mu_i| on the diagonal; evaluate(mu_i, mu_j) Omega_i / (|mu_j| 4 pi) elsewhere.
    double getCoupling(const Channels& channels, std::size_t i, std::size_t j) const override;
    // The azimuth-averaged phase function for two polar cosines, isotropic average 1.
    virtual double evaluate(double mu1, double mu2) const;
};

// A phase function of the scattering angle's cosine, expanded in six Legendre polynomials and
// normalised to isotropic average 1 whatever the functor's own normalisation.
class LegendrePhaseFunction : public IsotropicPhaseFunction {
public:
    // Throws std::invalid_argument "Phase function cannot be normalised" when the expansion's
    // first coefficient is not finite and positive (a Henyey-Greenstein g of +-1 or beyond);
    // an empty functor raises std::bad_function_call.
    explicit LegendrePhaseFunction(std::function<double(double)> functor);
    ~LegendrePhaseFunction() override = default;
    double evaluate(double mu1, double mu2) const override;

    const std::vector<double>& getCoefficients() const { return coefficients; }

private:
    std::vector<double> coefficients;
};

// beta_0 .. beta_{count-1} of f over [-1, 1] by the 100-interval midpoint rule.
std::vector<double> computeLegendreCoefficients(std::function<double(double)> functor, std::size_t count);

// The Henyey-Greenstein phase function of the cosine without its 1/(4 pi): its integral over the
// sphere is 4 pi for |g| < 1.
class PhaseFunctorHenyeyGreenstein {
public:
    explicit PhaseFunctorHenyeyGreenstein(double g) : g(g) {}
    double operator()(double mu) const;

private:
    double g;
};

}  // namespace KORVELT::multiflux

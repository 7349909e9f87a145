/*
 * Works out how a layer treats light from its K and S. Reflectance comes straight from a formula,
 * while transmittance scales K and S by the thickness and hands them to a flux solver. That solver
 * sits in an opaque buffer which callers create once and pass back, so repeated evaluations share
 * it. The transform at the end uses no solver and only rescales the two coefficients.
 */
#include "processing/translucency/kubelka_munk.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "processing/radiative_transfer/discretized_flux_solver.h"

namespace KORVELT::translucency {

namespace {

// Below this a coefficient counts as absent.
constexpr double negligible = 1e-6;
constexpr double slabIndex = 1.5;

// The slab count is kept for the caller; the solver's own grid decides the result.
class TransmittanceComputeBufferImpl : public KubelkaMunk::TransmittanceComputeBuffer {
public:
    explicit TransmittanceComputeBufferImpl(int slabCount_) : solver(2, slabIndex, 0.0), slabCount(slabCount_) {}

    DiscretizedFluxSolver solver;
    int slabCount;
};

}  // namespace

namespace KubelkaMunk {

TransmittanceComputeBuffer::~TransmittanceComputeBuffer() = default;

double Parameters::reflectance(double backing, double thickness) const {
    if (S < negligible) return backing * std::exp(-2.0 * K * thickness);
    // S was tested first, so K / S below cannot divide by zero. Without this branch K = 0 would
    // give rInf = 1 and turn the closed form into 0 / 0. Here S * thickness = 1 over a black
    // backing gives t = 1 and a reflectance of 0.5.
    if (K < negligible) {
        const double t = S * thickness * (1.0 - backing);
        return (t + backing) / (t + 1.0);
    }
    const double a = 1.0 + K / S;
    const double rInf = a - std::sqrt(a * a - 1.0);
    const double growth = std::exp(S * thickness * (1.0 / rInf - rInf));
    // A layer so thick that the exponential overflows is at its limit, not inf / inf.
    if (std::isinf(growth)) return rInf;
    const double e = growth * (backing - 1.0 / rInf);
    return ((backing - rInf) / rInf - e * rInf) / (backing - rInf - e);
}

double Parameters::transmittance(double thickness, const std::shared_ptr<TransmittanceComputeBuffer>& buffer) const {
    // The buffer must not be null; one of another subclass throws std::bad_cast.
    auto& impl = dynamic_cast<TransmittanceComputeBufferImpl&>(*buffer);
    const double params[3] = {0.0, K * thickness / 2.0, S * thickness};
    return impl.solver.computeAngularResponse(params, slabIndex)[1];
}

double Parameters::transmittance(double thickness, int slabCount) const {
    return transmittance(thickness, createTransmittanceComputeBuffer(slabCount));
}

}  // namespace KubelkaMunk

std::shared_ptr<KubelkaMunk::TransmittanceComputeBuffer> createTransmittanceComputeBuffer(int slabCount) {
    return std::make_shared<TransmittanceComputeBufferImpl>(slabCount);
}

std::pair<double, double> transformKubelkaMunk(const KubelkaMunk::Parameters& km, int type, bool variant) {
    switch (type) {
        case 0:
            return {km.K / 2.0, km.S};
        case 1:
        case 2: {
            const double b = variant ? 1.0 : 2.0;
            double sigmaA = km.K / b;
            double sigmaS = 2.0 * km.S / b;
            // Each pass starts again from K and S, so u does not compound. For type 1 with K =
            // 0.5, S = 1 and b = 2, the pair (0.25, 1) gives u = 2 and becomes (0.125, 0.5); the
            // ratio is still 4, so u stays 2.
            for (int i = 0; i < 10; ++i) {
                double u = 1.0;
                if (type == 1) {
                    if (sigmaS >= sigmaA) u = sigmaA < negligible ? 1e10 : std::sqrt(sigmaS / sigmaA);
                } else if (sigmaA >= negligible || sigmaS >= negligible) {
                    u = std::pow(sigmaS * sigmaS / (sigmaA * sigmaA + sigmaA * sigmaS), 0.25);
                }
                sigmaA = km.K / (b * u);
                sigmaS = 2.0 * km.S / (b * u);
            }
            return {sigmaA, sigmaS};
        }
        case 3:
            return {km.K / 2.0, km.S / 0.75};
        case 4: {
            const double c = variant ? 4.8446 : 4.0;
            // With c = 4 the factor is 16 / 12, the same as type 3; with 4.8446 it is about 1.956.
            return {km.K / 2.0, km.S * 0.5 / (6.0 / (c * c))};
        }
        default:
            throw std::runtime_error("Unsupported Kubelka-Munk transform type");
    }
}

}  // namespace KORVELT::translucency

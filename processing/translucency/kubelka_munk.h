// The Kubelka-Munk description that starts an estimation: reflectance of a layer over a backing
// in closed form, its transmittance through the discretised flux solver, and the transforms from
// the model's K and S to the absorption and scattering coefficients of the transport material.
#pragma once

#include <memory>
#include <utility>

namespace KORVELT::translucency {

namespace KubelkaMunk {

// Solver state for transmittances; one thread at a time, since the solver rebuilds its tables
// for every new refractive index.
class TransmittanceComputeBuffer {
public:
    virtual ~TransmittanceComputeBuffer();
};

// Per unit of the chip thickness.
struct Parameters {
    double K = 0.0;
    double S = 0.0;

    // Of a layer of the thickness over a backing of the reflectance.
    double reflectance(double backing, double thickness) const;
    // The flux solver's hemispherical transmittance of the layer at index 1.5.
    double transmittance(double thickness, const std::shared_ptr<TransmittanceComputeBuffer>& buffer) const;
    // With a buffer of its own for the call.
    double transmittance(double thickness, int slabCount) const;
};

}  // namespace KubelkaMunk

std::shared_ptr<KubelkaMunk::TransmittanceComputeBuffer> createTransmittanceComputeBuffer(int slabCount);

// (sigma_a, sigma_s) of (K, S): type 0 (K/2, S); 1 and 2 a path-length factor iteration; 3
// (K/2, S/0.75); 4 (K/2, S c²/12) with c = 4.8446 for the variant, else 4. Other types:
// std::runtime_error "Unsupported Kubelka-Munk transform type".
std::pair<double, double> transformKubelkaMunk(const KubelkaMunk::Parameters& km, int type, bool variant);

}  // namespace KORVELT::translucency

// The multi-flux slab engine: one eigen-decomposition of the 26-channel transport matrix per
// call, then the boundary conditions of each set-up solved by one QR factorisation, and one solve
// per measurement. Includes Eigen's decompositions; only code that creates an engine needs it.
#pragma once

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include <cstddef>
#include <memory>
#include <vector>

#include "processing/radiative_transfer/multiflux_engine.h"

namespace KORVELT::multiflux {

class Channels;

class MultiFluxEngineImpl : public MultiFluxEngine {
public:
    // Boundaries and illumination sources are read here once: later changes to them are not seen.
    MultiFluxEngineImpl(std::shared_ptr<const Channels> channels, double refractiveIndex,
                        std::shared_ptr<PhaseFunction> phaseFunction, const std::vector<MeasurementSetup>& setups);

    const std::vector<MeasurementSetup>& getSetups() const override { return setups; }
    std::size_t getNumberOfOutputs() const override;
    // When the eigen solver does not converge, or a mode is complex (an imaginary part above
    // 1e-8 times the largest |lambda|, whose real part alone is no solution), every output is NaN.
    void evaluate(double absorption, double scattering, double thickness, double* outputs) override;
    void setPhaseFunction(std::shared_ptr<PhaseFunction> phaseFunction) override;

private:
    struct SetupData {
        Eigen::MatrixXd boundaryCoupling;    // B, N x N
        std::vector<Eigen::VectorXd> sources;  // one per measurement
    };

    std::shared_ptr<const Channels> channels;
    [[maybe_unused]] double refractiveIndex;  // kept; the faces' optics come from the channels and boundaries
    std::vector<MeasurementSetup> setups;
    std::vector<SetupData> setupData;
    std::shared_ptr<PhaseFunction> phaseFunction;
    Eigen::MatrixXd coupling;
    Eigen::EigenSolver<Eigen::MatrixXd> eigenSolver;
    Eigen::MatrixXd eigenvectors;
    Eigen::VectorXd eigenvalues;
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr;
    // Scratch of evaluate, sized once.
    Eigen::MatrixXd transport;
    Eigen::MatrixXd slab;
    Eigen::VectorXd solution;
};

}  // namespace KORVELT::multiflux

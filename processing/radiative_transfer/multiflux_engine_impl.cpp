/*
 * Solves light transport through a slab as fluxes in discrete angular channels, the first half
 * travelling to greater depth and the second half back. The constructor stores what depends on the
 * set-ups and setPhaseFunction what depends on the phase function, so evaluate adds only
 * absorption, scattering and thickness. It diagonalises the transport matrix once, fits the mode
 * amplitudes to the boundaries of each set-up and hands them to the pickups. Since evaluate
 * overwrites member matrices, one engine cannot serve two calls at the same time.
 */
#include "processing/radiative_transfer/multiflux_engine_impl.h"

#include <cmath>
#include <limits>
#include <utility>

#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"
#include "processing/radiative_transfer/multiflux_phase_function.h"

namespace KORVELT::multiflux {

namespace {

// Beyond this t * lambda a mode is solved for as c exp(t lambda), so no factor exceeds exp(30).
constexpr double kGrowingExponent = 30;

Eigen::Index channelCount(const Channels& channels) { return static_cast<Eigen::Index>(channels.inner.size()); }

}  // namespace

// Members are initialised in declaration order, so channels is set before the two solvers take
// their size from it; channelSet has been moved from by then. It must not be null, and both
// reflection matrices have to be half by half. setupData runs parallel to setups, and sources to
// the measurements, because evaluate indexes them together.
MultiFluxEngineImpl::MultiFluxEngineImpl(std::shared_ptr<const Channels> channelSet, double index,
                                         std::shared_ptr<PhaseFunction> phase,
                                         const std::vector<MeasurementSetup>& setupList)
    : channels(std::move(channelSet)),
      refractiveIndex(index),
      setups(setupList),
      eigenSolver(channelCount(*channels)),
      qr(channelCount(*channels), channelCount(*channels)) {
    const Eigen::Index n = channelCount(*channels), half = n / 2;
    setupData.reserve(setups.size());
    for (const MeasurementSetup& setup : setups) {
        SetupData data;
        // Light reaching a face in one channel comes back in its mirror channel.
        const Eigen::MatrixXd& top = setup.top->getReflectionMatrix();
        const Eigen::MatrixXd& bottom = setup.bottom->getReflectionMatrix();
        data.boundaryCoupling = Eigen::MatrixXd::Zero(n, n);
        // Column c of the top matrix lands on channel n - 1 - c: with 26 channels, column 0 reads
        // channel 25 and column 12 reads channel 13.
        data.boundaryCoupling.block(0, half, half, half) = top.rowwise().reverse();
        // Here the rows are reversed, since the returning light is in the second half: row 0 of
        // the bottom matrix feeds channel 25 of 26.
        data.boundaryCoupling.block(half, 0, half, half) = bottom.colwise().reverse();
        data.sources.reserve(setup.measurements.size());
        for (const auto& measurement : setup.measurements)
            data.sources.push_back(measurement.second->getSourceVector());
        setupData.push_back(std::move(data));
    }
    setPhaseFunction(std::move(phase));
}

std::size_t MultiFluxEngineImpl::getNumberOfOutputs() const {
    std::size_t count = 0;
    for (const MeasurementSetup& setup : setups)
        for (const auto& measurement : setup.measurements) count += measurement.first->getNumberOfOutputs();
    return count;
}

// The coupling holds no material values, so it stays valid for every evaluate call until the phase
// function is replaced. The new one must not be null, as it is read at once.
void MultiFluxEngineImpl::setPhaseFunction(std::shared_ptr<PhaseFunction> phase) {
    phaseFunction = std::move(phase);
    const Eigen::Index n = channelCount(*channels);
    coupling.resize(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            coupling(i, j) = phaseFunction->getCoupling(*channels, static_cast<std::size_t>(i), static_cast<std::size_t>(j));
}

void MultiFluxEngineImpl::evaluate(double absorption, double scattering, double thickness, double* outputs) {
    const Eigen::Index n = channelCount(*channels), half = n / 2;

    // Each column's scattering is taken off its diagonal, so the discretised scattering neither
    // creates nor destroys flux whatever the phase function's quadrature error.
    transport.resize(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        double scattered = 0;
        for (Eigen::Index k = 0; k < n; ++k) {
            if (k == j) continue;
            transport(k, j) = scattering * coupling(k, j);
            scattered += transport(k, j);
        }
        // With absorption 0 the column now adds up to zero; the sign flip below ends that, so it
        // has to come afterwards.
        transport(j, j) = absorption * coupling(j, j) - scattered;
    }
    transport.bottomRows(n - half) *= -1;  // these channels travel towards decreasing depth

    eigenSolver.compute(transport, true);
    bool usable = eigenSolver.info() == Eigen::Success;
    if (usable) {
        const Eigen::VectorXcd& values = eigenSolver.eigenvalues();
        const double largest = values.cwiseAbs().maxCoeff();
        usable = (values.imag().cwiseAbs().array() <= 1e-8 * largest).all();
    }
    if (!usable) {
        const std::size_t count = getNumberOfOutputs();
        for (std::size_t i = 0; i < count; ++i) outputs[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    eigenvalues = eigenSolver.eigenvalues().real();
    eigenvectors = eigenSolver.eigenvectors().real();

    std::size_t offset = 0;
    for (std::size_t s = 0; s < setups.size(); ++s) {
        const SetupData& data = setupData[s];
        // Each column is a mode less its reflected part. The first half of the rows is matched to
        // the source at depth 0, the second at the full thickness, which is why only the second
        // takes an exponential.
        slab = eigenvectors - data.boundaryCoupling * eigenvectors;
        for (Eigen::Index k = 0; k < n; ++k) {
            const double exponent = thickness * eigenvalues(k);
            if (exponent > kGrowingExponent) {
                // Solved for c_k exp(t lambda_k): the far-face rows keep their factor 1 and the
                // lit-face rows, where the mode is negligible, drop out.
                slab.col(k).head(half).setZero();
            } else {
                slab.col(k).tail(n - half) *= std::exp(exponent);
            }
        }
        qr.compute(slab);
        const MeasurementSetup& setup = setups[s];
        for (std::size_t m = 0; m < setup.measurements.size(); ++m) {
            solution = qr.solve(data.sources[m]);
            for (Eigen::Index k = 0; k < n; ++k) {
                const double exponent = thickness * eigenvalues(k);
                // The pickups get plain amplitudes c_k, so this test must match the one that
                // scaled the columns: at exponent 40 the solver returned c_k exp(40).
                if (exponent > kGrowingExponent) solution(k) /= std::exp(exponent);
            }
            const Pickup& pickup = *setup.measurements[m].first;
            pickup.evaluate(eigenvalues, eigenvectors, solution, thickness, outputs + offset);
            offset += pickup.getNumberOfOutputs();
        }
    }
}

}  // namespace KORVELT::multiflux

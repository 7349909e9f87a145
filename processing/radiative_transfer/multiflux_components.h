// The boundaries, illuminations and pickups of the multi-flux slab engine: the reflection matrix
// of a face, the flux entering each channel, and how the solution becomes output values. Their
// interfaces carry Eigen matrices, so only code that builds or drives an engine includes this.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "processing/radiative_transfer/multiflux_channels.h"

namespace KORVELT::multiflux {

class BoundaryCondition {
public:
    explicit BoundaryCondition(std::shared_ptr<const Channels> channels) : channels(std::move(channels)) {}
    virtual ~BoundaryCondition() = default;
    // H x H; row and column i are inner channel i arriving at the face.
    virtual const Eigen::MatrixXd& getReflectionMatrix() const = 0;

protected:
    std::shared_ptr<const Channels> channels;
};

// A smooth interface with air: each inward channel reflects its mean Fresnel reflectance.
class SmoothFresnelBoundary : public BoundaryCondition {
public:
    explicit SmoothFresnelBoundary(std::shared_ptr<const Channels> channels);
    ~SmoothFresnelBoundary() override = default;
    const Eigen::MatrixXd& getReflectionMatrix() const override { return reflection; }

private:
    Eigen::MatrixXd reflection;
};

class Illumination {
public:
    explicit Illumination(std::shared_ptr<const Channels> channels) : channels(std::move(channels)) {}
    virtual ~Illumination() = default;
    // N values: the flux entering each inner channel.
    virtual const Eigen::VectorXd& getSourceVector() const = 0;

protected:
    std::shared_ptr<const Channels> channels;
};

// Light from one outside direction, entering the inner channel its outside channel refracts into.
class DirectionalIllumination : public Illumination {
public:
    explicit DirectionalIllumination(std::shared_ptr<const Channels> channels);
    ~DirectionalIllumination() override = default;
    const Eigen::VectorXd& getSourceVector() const override { return source; }
    // Outside polar angle in radians; replaces the whole source vector.
    void setAngle(double angle);

private:
    Eigen::VectorXd source;
};

class Pickup {
public:
    explicit Pickup(std::shared_ptr<const Channels> channels) : channels(std::move(channels)) {}
    virtual ~Pickup() = default;
    virtual std::size_t getNumberOfOutputs() const = 0;
    // The solution F(z) = sum_k c_k V(:, k) exp(lambda_k z) of a slab of thickness t; writes
    // getNumberOfOutputs values at out.
    virtual void evaluate(const Eigen::VectorXd& eigenvalues, const Eigen::MatrixXd& eigenvectors,
                          const Eigen::VectorXd& coefficients, double thickness, double* out) const = 0;

protected:
    std::shared_ptr<const Channels> channels;
};

// The fluxes inside the medium at the faces: H reflected ones at the lit face, then (with
// transmission) H transmitted ones at the far face.
class DirectionalPickup : public Pickup {
public:
    explicit DirectionalPickup(std::shared_ptr<const Channels> channels) : Pickup(std::move(channels)) {}
    ~DirectionalPickup() override = default;
    std::size_t getNumberOfOutputs() const override;
    void evaluate(const Eigen::VectorXd& eigenvalues, const Eigen::MatrixXd& eigenvectors,
                  const Eigen::VectorXd& coefficients, double thickness, double* out) const override;

    std::vector<std::uint64_t> selection;
    bool transmission = true;
};

}  // namespace KORVELT::multiflux

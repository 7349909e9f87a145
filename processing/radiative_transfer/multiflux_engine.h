// The multi-flux slab engine's interface: how light entering a homogeneous slab through its lit
// face leaves it again through either face, per angular channel, for measurement set-ups of
// boundaries, pickups and illuminations. Callers that only evaluate an engine include this.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace KORVELT::multiflux {

class BoundaryCondition;
class Illumination;
class PhaseFunction;
class Pickup;

struct MeasurementSetup {
    std::shared_ptr<BoundaryCondition> top;     // the lit face
    std::shared_ptr<BoundaryCondition> bottom;  // the far face
    // Pickup first; several pairs may share one pickup.
    std::vector<std::pair<std::shared_ptr<Pickup>, std::shared_ptr<Illumination>>> measurements;
};

class MultiFluxEngine {
public:
    virtual const std::vector<MeasurementSetup>& getSetups() const = 0;
    // Over all set-ups and measurements, the pickup's count once per measurement.
    virtual std::size_t getNumberOfOutputs() const = 0;
    // Coefficients per unit length, thickness in that unit; writes exactly getNumberOfOutputs
    // values: set-ups in order, measurements in order, each block as its pickup writes it.
    virtual void evaluate(double absorption, double scattering, double thickness, double* outputs) = 0;
    virtual void setPhaseFunction(std::shared_ptr<PhaseFunction> phaseFunction) = 0;
    // Engines are held as shared pointers to this interface.
    virtual ~MultiFluxEngine() = default;
};

}  // namespace KORVELT::multiflux

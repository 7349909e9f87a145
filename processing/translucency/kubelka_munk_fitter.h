// The per-channel Kubelka-Munk fit that starts an estimation: K and S of one channel fitted to
// reflectances over known backings and to transmittances, from many random starts of the
// downhill simplex run on all OpenMP threads, the best one kept.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "processing/translucency/canonical_random.h"
#include "processing/translucency/kubelka_munk.h"
#include "processing/translucency/nonlinear_optim_base.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

class Metric;

class KubelkaMunkFitter : public NonlinearOptimBase {
public:
    // One observation of one channel.
    struct Sample {
        double thickness = 0.0;
        double measured = 0.0;
        // Reflectance samples only.
        double backing = 0.0;
        bool isTransmittance = false;
    };

    // The simplex, stopping at the metric's stop threshold.
    KubelkaMunkFitter(std::shared_ptr<const Metric> metric, int accumulationType);

    // The best (K, S) of all tries (absolute values) and its error. The tries' starting points
    // come from one generator seeded alike for every call, in the order of the tries; of tries
    // with the same error the first counts, so the result does not depend on the threads or
    // their timing. A failing try ends the others:
    // std::runtime_error "Kubelka Munk Fitting: " and the tries' messages; a best error above the
    // metric's largest acceptable one: "Error too high in initializer, data seems to be broken".
    std::pair<KubelkaMunk::Parameters, double> fitKubelkaMunk(const std::vector<Sample>& samples,
                                                              utils::ProgressListener* progress) const;

    int slabCount = 100;
    int triesReflectance = 100;
    // Used as soon as one sample is a transmittance: each evaluation then runs the flux solver.
    int triesTransmittance = 20;
    double minCoefficient = 1e-4;
    double maxCoefficient = 2.0;
    std::shared_ptr<const Metric> metric;
    int accumulationType;
};

// Parameters (K, S); negative values the minimizer wanders to count as their absolute values.
class KubelkaMunkErrorFn : public NonlinearOptimBase::ErrorFn {
public:
    KubelkaMunkErrorFn(const std::vector<KubelkaMunkFitter::Sample>& samples,
                       std::shared_ptr<KubelkaMunk::TransmittanceComputeBuffer> buffer,
                       std::shared_ptr<const Metric> metric, int accumulationType, double K0, double S0);

    int getNumParameters() override { return 2; }
    void setParameters(const double* p) override;
    void getParameters(double* p) override;
    double computeError() override;

private:
    const std::vector<KubelkaMunkFitter::Sample>* samples;
    KubelkaMunk::Parameters current;
    double K0;
    double S0;
    std::shared_ptr<KubelkaMunk::TransmittanceComputeBuffer> buffer;
    std::shared_ptr<const Metric> metric;
    int accumulationType;
};

}  // namespace KORVELT::translucency

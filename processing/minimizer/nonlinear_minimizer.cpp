/*
 * Turns a norm number and a minimizer kind given at run time into a concrete minimizer object. The
 * two exported functions fix the scalar type, create settles an automatic choice and maps the norm
 * to its policy type, and createForNorm constructs the object. The automatic choice has to be
 * settled first, because the construction switch has no case for it.
 */
#include "processing/minimizer/nonlinear_minimizer.h"

#include "processing/minimizer/downhill_simplex.h"
#include "processing/minimizer/levenberg_marquardt.h"
#include "processing/minimizer/trust_region.h"

namespace KORVELT::minimizer {

namespace {

template <typename T, typename Norm>
NonlinearMinimizer<T>* createForNorm(NonlinearCostFunction<T>* costFunction, int numParameters,
                                     int residualsPerBlock, NonlinearCallback<T>* callback, int kind) {
    switch (kind) {
        case NonlinearMinimizerKind::LevenbergMarquardt:
            // The constructor refuses a simple cost function with too few residuals.
            return new NonlinearMinimizerLevenbergMarquardt<T, Norm>(costFunction, numParameters, residualsPerBlock,
                                                                     false, callback);
        case NonlinearMinimizerKind::TrustRegionQuasiNewton:
            return new TrustRegionQuasiNewtonMinimizer<T, Norm>(costFunction, numParameters, residualsPerBlock,
                                                                callback, T(0.05), T(1.0), T(1e-5));
        // The simplex takes no norm policy, so norms 1 and 2 build the same type here.
        case NonlinearMinimizerKind::DownhillSimplex:
            return new DownhillSimplex<T>(costFunction, numParameters, residualsPerBlock, callback);
        default:
            return nullptr;
    }
}

// Resolves Automatic before the norm is checked, so the cost function may be queried even when the
// norm then yields null.
template <typename T>
NonlinearMinimizer<T>* create(int norm, NonlinearCostFunction<T>* costFunction, int numParameters,
                              int residualsPerBlock, NonlinearCallback<T>* callback, int kind) {
    if (kind == NonlinearMinimizerKind::Automatic) {
        // A simple cost function has a single block, so residualsPerBlock is its whole residual
        // count: 1 residual for 3 parameters selects the trust region. With several blocks a small
        // block says nothing about the total, and norm 2 selects Levenberg-Marquardt.
        if (norm == 1 || (costFunction->isSimple() && residualsPerBlock < numParameters))
            kind = NonlinearMinimizerKind::TrustRegionQuasiNewton;
        else
            kind = NonlinearMinimizerKind::LevenbergMarquardt;
    }
    if (norm == 1) return createForNorm<T, NormL<1>>(costFunction, numParameters, residualsPerBlock, callback, kind);
    if (norm == 2) return createForNorm<T, NormL<2>>(costFunction, numParameters, residualsPerBlock, callback, kind);
    return nullptr;
}

}  // namespace

NonlinearMinimizer<float>* createNonlinearMinimizer(int norm, NonlinearCostFunction<float>* costFunction,
                                                    int numParameters, int residualsPerBlock,
                                                    NonlinearCallback<float>* callback, int kind) {
    return create(norm, costFunction, numParameters, residualsPerBlock, callback, kind);
}

NonlinearMinimizer<double>* createNonlinearMinimizerDouble(int norm, NonlinearCostFunction<double>* costFunction,
                                                           int numParameters, int residualsPerBlock,
                                                           NonlinearCallback<double>* callback, int kind) {
    return create(norm, costFunction, numParameters, residualsPerBlock, callback, kind);
}

}  // namespace KORVELT::minimizer

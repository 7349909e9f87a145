/*
 * Checks which minimizer the two factory functions build for a norm, a cost function and a kind,
 * and how the built objects measure cost and handle failures. The table tests are templates over
 * the scalar type and the factory, so float and double go through the same rows. A row's result is
 * reduced to one enum value: make() calls the factory and catches its refusal, and classify()
 * finds the concrete type. Further tests cover the norms, the defaults of the cost function base
 * class and exceptions thrown during a minimization.
 */
#include "processing/minimizer/nonlinear_minimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "processing/minimizer/downhill_simplex.h"
#include "processing/minimizer/levenberg_marquardt.h"
#include "processing/minimizer/tests/test_problems.h"
#include "processing/minimizer/trust_region.h"

namespace KORVELT::minimizer {
namespace {

using testing::BlockCost;
using testing::OneResidualCost;

// The factories turn a request down in two ways, which the table keeps apart: a null pointer or a
// std::invalid_argument.
enum class Made { Null, LevenbergMarquardt, TrustRegion, Downhill, InvalidArgument };

// N is part of the type that the casts look for, so a minimizer of the right kind built with the
// wrong norm matches neither of the first two casts.
template <typename T, int N>
Made classify(NonlinearMinimizer<T>* m) {
    if (m == nullptr) return Made::Null;
    if (dynamic_cast<NonlinearMinimizerLevenbergMarquardt<T, NormL<N>>*>(m) != nullptr) return Made::LevenbergMarquardt;
    if (dynamic_cast<TrustRegionQuasiNewtonMinimizer<T, NormL<N>>*>(m) != nullptr) return Made::TrustRegion;
    if (dynamic_cast<DownhillSimplex<T>*>(m) != nullptr) return Made::Downhill;
    // Needed besides the return value: a row that expects Null would otherwise pass with an
    // unknown type.
    ADD_FAILURE() << "unexpected minimizer type";
    return Made::Null;
}

// T comes first and is given by the caller, while Create is deduced. *message is written only on a
// refusal and otherwise keeps the caller's value. Any exception other than std::invalid_argument
// passes through and fails the test.
template <typename T, typename Create>
Made make(Create create, int norm, NonlinearCostFunction<T>* costFunction, int numParameters, int perBlock, int kind,
          std::string* message) {
    try {
        std::unique_ptr<NonlinearMinimizer<T>> m(create(norm, costFunction, numParameters, perBlock, nullptr, kind));
        if (m) {
            EXPECT_EQ(m->costThreshold, T(0));
        }
        // Norms other than 1 and 2 also take the second branch; the table expects a null pointer
        // for them, which classify() reports before N matters.
        return norm == 1 ? classify<T, 1>(m.get()) : classify<T, 2>(m.get());
    } catch (const std::invalid_argument& e) {
        *message = e.what();
        return Made::InvalidArgument;
    }
}

const char* const lmRefusal = "Levenberg Marquardt minimizer requires at least as many residuals as parameters";
const char* const downhillRefusal = "Downhill simplex minimizer expects a simple cost function with a single residual";

template <typename T, typename Create>
void checkFactoryTable(Create create) {
    OneResidualCost<T> simple(2, [](const T* x) { return x[0] + x[1]; });
    // One residual for two parameters, just like simple, but delivered through blocks. Rows that
    // differ only in these two show that the choice depends on the kind of cost function and not
    // on the number of residuals.
    BlockCost<T> multi(2, 1, 1, [](const T* x, T* r) { r[0] = x[0] + x[1]; });
    // Four residuals, two to a block, so two blocks.
    BlockCost<T> twoPerBlock(2, 4, 2, [](const T* x, T* r) {
        for (int i = 0; i < 4; ++i) r[i] = x[0] * T(i) + x[1];
    });
    struct Row {
        const char* name;
        int norm;
        NonlinearCostFunction<T>* costFunction;
        int perBlock;
        int kind;
        Made made;
        const char* message;
    };
    // Automatic gives the trust region method except for norm 2 with a multi-block function, which
    // gets Levenberg-Marquardt. That method refuses simple, with 1 residual for 2 parameters, but
    // accepts multi with the same counts. Unknown norms and kinds give null and no exception.
    const Row rows[] = {
        {"automatic, norm 1, simple", 1, &simple, 1, NonlinearMinimizerKind::Automatic, Made::TrustRegion, nullptr},
        {"automatic, norm 1, multi-block", 1, &multi, 1, NonlinearMinimizerKind::Automatic, Made::TrustRegion, nullptr},
        {"automatic, norm 2, simple", 2, &simple, 1, NonlinearMinimizerKind::Automatic, Made::TrustRegion, nullptr},
        {"automatic, norm 2, multi-block", 2, &multi, 1, NonlinearMinimizerKind::Automatic, Made::LevenbergMarquardt,
         nullptr},
        {"LM, simple, too few residuals", 2, &simple, 1, NonlinearMinimizerKind::LevenbergMarquardt,
         Made::InvalidArgument, lmRefusal},
        {"LM, norm 1, simple", 1, &simple, 1, NonlinearMinimizerKind::LevenbergMarquardt, Made::InvalidArgument,
         lmRefusal},
        {"LM, multi-block not tested", 2, &multi, 1, NonlinearMinimizerKind::LevenbergMarquardt,
         Made::LevenbergMarquardt, nullptr},
        {"trust region", 2, &multi, 1, NonlinearMinimizerKind::TrustRegionQuasiNewton, Made::TrustRegion, nullptr},
        {"downhill, simple, norm 1", 1, &simple, 1, NonlinearMinimizerKind::DownhillSimplex, Made::Downhill, nullptr},
        {"downhill, simple, norm 2", 2, &simple, 1, NonlinearMinimizerKind::DownhillSimplex, Made::Downhill, nullptr},
        {"downhill, multi-block", 2, &multi, 1, NonlinearMinimizerKind::DownhillSimplex, Made::InvalidArgument,
         downhillRefusal},
        {"downhill, two residuals per block", 2, &simple, 2, NonlinearMinimizerKind::DownhillSimplex,
         Made::InvalidArgument, downhillRefusal},
        {"norm 3", 3, &multi, 1, NonlinearMinimizerKind::LevenbergMarquardt, Made::Null, nullptr},
        {"norm 0, automatic", 0, &multi, 1, NonlinearMinimizerKind::Automatic, Made::Null, nullptr},
        {"kind 4", 2, &multi, 1, 4, Made::Null, nullptr},
        {"kind -1", 1, &multi, 1, -1, Made::Null, nullptr},
        {"two per block, LM", 2, &twoPerBlock, 2, NonlinearMinimizerKind::Automatic, Made::LevenbergMarquardt, nullptr},
    };
    for (const Row& row : rows) {
        std::string message;
        // The 2 is the number of parameters, which all three cost functions above share.
        EXPECT_EQ(make<T>(create, row.norm, row.costFunction, 2, row.perBlock, row.kind, &message), row.made)
            << row.name;
        if (row.message != nullptr) {
            EXPECT_EQ(message, row.message) << row.name;
        }
    }
}

TEST(NonlinearMinimizerFactoryTest, ChoosesBuildsAndRefusesAsTabled) {
    checkFactoryTable<float>(&createNonlinearMinimizer);
    checkFactoryTable<double>(&createNonlinearMinimizerDouble);
}

template <typename T, typename Create>
void checkRmsError(Create create) {
    // The parameter is ignored, so the residuals are 3 and -4 at any point. Norm 2 gives sqrt(9 +
    // 16) = 5 and an RMS error of 5 / sqrt(2); norm 1 gives 3 + 4 = 7 and 7 / 2 = 3.5.
    BlockCost<T> cost(1, 2, 1, [](const T*, T* r) {
        r[0] = 3;
        r[1] = -4;
    });
    struct Row {
        int norm;
        int kind;
        T cost;
        T rms;
    };
    const Row rows[] = {
        {2, NonlinearMinimizerKind::LevenbergMarquardt, T(5), T(5) / std::sqrt(T(2))},
        {2, NonlinearMinimizerKind::TrustRegionQuasiNewton, T(5), T(5) / std::sqrt(T(2))},
        {1, NonlinearMinimizerKind::LevenbergMarquardt, T(7), T(3.5)},
        {1, NonlinearMinimizerKind::TrustRegionQuasiNewton, T(7), T(3.5)},
    };
    const T x = 0;
    for (const Row& row : rows) {
        std::unique_ptr<NonlinearMinimizer<T>> m(create(row.norm, &cost, 1, 1, nullptr, row.kind));
        T residuals[2] = {0, 0};
        EXPECT_FLOAT_EQ(m->evaluateRmsError(&x, residuals), row.rms) << row.norm << " " << row.kind;
        // The caller's buffer receives the residuals with their sign, before any norm is applied.
        EXPECT_EQ(residuals[1], T(-4));
        // The residual output is optional: null yields the same cost.
        EXPECT_FLOAT_EQ(m->evaluateCost(&x, nullptr), row.cost) << row.norm << " " << row.kind;
    }
}

TEST(NonlinearMinimizerFactoryTest, RmsErrorDividesByTheResidualCount) {
    checkRmsError<float>(&createNonlinearMinimizer);
    checkRmsError<double>(&createNonlinearMinimizerDouble);
}

TEST(NonlinearMinimizerTest, NormsOfResiduals) {
    const float r[] = {3, -4, 0.5f};
    // The count decides how much is read: two entries give 5 and leave out the 0.5, which the next
    // line includes as 3 + 4 + 0.5.
    EXPECT_FLOAT_EQ(NormL<2>::cost(r, 2), 5);
    EXPECT_FLOAT_EQ(NormL<1>::cost(r, 3), 7.5f);
    EXPECT_EQ(NormL<2>::cost(r, 0), 0.0f);
    // With a count of zero the pointer is not read, so null is allowed.
    EXPECT_EQ(NormL<1>::cost(static_cast<const double*>(nullptr), 0), 0.0);
}

TEST(NonlinearMinimizerTest, DefaultDerivativesAreRefused) {
    BlockCost<double> cost(1, 1, 1, [](const double*, double* r) { r[0] = 0; });
    NonlinearCostFunction<double>& base = cost;
    double jacobian = 0, x = 0, gradient = 0;
    try {
        // The qualified name calls the base version directly. A virtual call would reach
        // BlockCost's override, whose empty std::function throws another type of exception.
        base.NonlinearCostFunction<double>::getBlockJacobian(0, &jacobian, &x, 1e-5);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Derivatives not implemented for this cost function");
    }
    EXPECT_FALSE(base.computeCostGradient(2, &gradient, &x, 1e-5));
    EXPECT_FALSE(base.hasDerivatives());
    EXPECT_FALSE(base.isSimple());
}

// The cost function's exceptions leave through the minimizer, which stays usable.
TEST(NonlinearMinimizerTest, CostFunctionExceptionsPassThrough) {
    bool fail = true;
    // The lambda holds fail by reference, so the cost function can be repaired between two calls
    // on the same minimizer. The constant second residual keeps the cost above zero at the
    // solution without moving it away from x = 1.
    BlockCost<double> cost(1, 2, 1, [&fail](const double* x, double* r) {
        if (fail && x[0] > 0.5) throw std::domain_error("outside");
        r[0] = x[0] * x[0] - 1;
        r[1] = 0.5;
    });
    for (const int kind : {NonlinearMinimizerKind::LevenbergMarquardt, NonlinearMinimizerKind::TrustRegionQuasiNewton}) {
        fail = true;
        std::unique_ptr<NonlinearMinimizer<double>> m(createNonlinearMinimizerDouble(2, &cost, 1, 1, nullptr, kind));
        // The way from 0.2 to the solution at 1 has to pass 0.5, so the first call must meet the
        // exception.
        double x = 0.2;
        EXPECT_THROW(m->minimize(&x, nullptr, nullptr, 1e-10, 100), std::domain_error) << kind;
        // The caller's start value is left as it was, so the second call begins from the same
        // point.
        EXPECT_EQ(x, 0.2) << kind;
        fail = false;
        m->minimize(&x, nullptr, nullptr, 1e-10, 100);
        EXPECT_NEAR(x, 1, 1e-3) << kind;
    }
}

}  // namespace
}  // namespace KORVELT::minimizer

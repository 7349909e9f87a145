// The functors through which Eigen's Levenberg-Marquardt solver sees a cost function: residuals
// (sqrt(|r|) for the L1 norm), and Jacobians either from the cost function or by forward
// differences. Only the minimizer and its tests include this.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "processing/minimizer/levenberg_marquardt.h"

namespace KORVELT::minimizer {

template <typename T, typename Norm>
class LevenbergMarquardtCostFunctorBase : public LevenbergMarquardtNS<T> {
public:
    using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
    using Jacobian = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    static constexpr bool isL1 = detail::NormNumber<Norm>::value == 1;

    LevenbergMarquardtCostFunctorBase(NonlinearCostFunction<T>* costFunction, int numParameters,
                                      int residualsPerBlock, NonlinearCallback<T>* callback)
        : costFunction_(costFunction),
          numParameters_(numParameters),
          blockResiduals_(residualsPerBlock),
          callback_(callback) {}
    virtual ~LevenbergMarquardtCostFunctorBase() = default;

    virtual void setGradientStep(T step) = 0;
    // Forward differences step relative to at least this magnitude (0: to the parameter's own).
    virtual void setStepMagnitudeFloor(T /*floor*/) {}
    // Rows from 2 on, as Eigen's storage-saving variant asks for them; returns n + 1 or 0.
    virtual int df(const Vector& x, Vector& jacobianRow, Eigen::Index rowNumber) = 0;
    // Returns n + 1: the solver then counts every Jacobian as n + 1 function evaluations.
    virtual int df(const Vector& x, Jacobian& jacobian) = 0;

    int operator()(const Vector& x, Vector& fvec) {
        costFunction_->setParameters(x.data());
        costFunction_->getAllResiduals(fvec.data(), residualsPerBlock());
        if constexpr (isL1)
            for (Eigen::Index i = 0; i < fvec.size(); ++i) fvec[i] = std::sqrt(std::abs(fvec[i]));
        return 0;
    }

    Eigen::Index values() { return static_cast<Eigen::Index>(residualsPerBlock()) * costFunction_->getNumBlocks(); }

    // The norm of the untransformed residuals at x.
    T cost(const Vector& x) {
        costFunction_->setParameters(x.data());
        const std::size_t count = static_cast<std::size_t>(residualsPerBlock() * costFunction_->getNumBlocks());
        std::vector<T> residuals(count);
        costFunction_->getAllResiduals(residuals.data(), residualsPerBlock());
        return Norm::cost(residuals.data(), count);
    }

    NonlinearCostFunction<T>* costFunction() const { return costFunction_; }
    int numParameters() const { return numParameters_; }
    int residualsPerBlock() const { return static_cast<int>(blockResiduals_.size()); }
    unsigned callbackCount() const { return callbackCount_; }

protected:
    // Rows are numbered from 2; the first one of a Jacobian reports to the callback.
    void startRow(const Vector& x, Eigen::Index rowNumber, std::int64_t& block, Eigen::Index& index) {
        if (rowNumber == 2) report(x);
        block = (rowNumber - 2) / residualsPerBlock();
        index = (rowNumber - 2) % residualsPerBlock();
    }

    // Once per Jacobian; the count runs on across runs of the minimizer.
    void report(const Vector& x) {
        if (callback_ == nullptr) return;
        callback_->onIteration(static_cast<int>(callbackCount_), cost(x), x.data());
        ++callbackCount_;
    }

    NonlinearCostFunction<T>* costFunction_;
    int numParameters_;
    Vector blockResiduals_;
    NonlinearCallback<T>* callback_;
    unsigned callbackCount_ = 0;
};

template <typename T, typename Norm>
class LevenbergMarquardtCostFunctorWithDerivatives : public LevenbergMarquardtCostFunctorBase<T, Norm> {
    using Base = LevenbergMarquardtCostFunctorBase<T, Norm>;

public:
    using typename Base::Jacobian;
    using typename Base::Vector;

    LevenbergMarquardtCostFunctorWithDerivatives(NonlinearCostFunction<T>* costFunction, int numParameters,
                                                 int residualsPerBlock, NonlinearCallback<T>* callback)
        : Base(costFunction, numParameters, residualsPerBlock, callback),
          blockJacobian_(residualsPerBlock, numParameters) {}

    void setGradientStep(T step) override { gradientStep_ = step; }

    int df(const Vector& x, Vector& jacobianRow, Eigen::Index rowNumber) override {
        std::int64_t block;
        Eigen::Index index;
        this->startRow(x, rowNumber, block, index);
        this->costFunction_->setParameters(x.data());
        this->costFunction_->getBlockJacobian(block, blockJacobian_.data(), x.data(), gradientStep_);
        jacobianRow = blockJacobian_.row(index).transpose();
        return 0;
    }

    int df(const Vector& x, Jacobian& jacobian) override {
        this->report(x);
        this->costFunction_->setParameters(x.data());
        const int perBlock = this->residualsPerBlock();
        for (std::int64_t block = 0; (block + 1) * perBlock <= jacobian.rows(); ++block) {
            this->costFunction_->getBlockJacobian(block, blockJacobian_.data(), x.data(), gradientStep_);
            jacobian.middleRows(block * perBlock, perBlock) = blockJacobian_;
        }
        return static_cast<int>(x.size()) + 1;
    }

private:
    Jacobian blockJacobian_;
    T gradientStep_ = 0;
};

template <typename T, typename Norm>
class LevenbergMarquardtCostFunctorWithNumericalDiff : public LevenbergMarquardtCostFunctorBase<T, Norm> {
    using Base = LevenbergMarquardtCostFunctorBase<T, Norm>;

public:
    using typename Base::Jacobian;
    using typename Base::Vector;

    using Base::Base;

    // The square of the step is MINPACK's epsfcn, so the relative step becomes max(|step|, sqrt(eps)).
    void setGradientStep(T step) override { epsfcn_ = step * step; }
    void setStepMagnitudeFloor(T floor) override { floor_ = floor; }

    int df(const Vector& x, Vector& jacobianRow, Eigen::Index rowNumber) override {
        std::int64_t block;
        Eigen::Index index;
        this->startRow(x, rowNumber, block, index);
        const T h0 = relativeStep();
        const T f0 = blockResidual(x, block, index);
        Vector shifted = x;
        jacobianRow.resize(x.size());
        for (Eigen::Index j = 0; j < x.size(); ++j) {
            const T h = stepFor(h0, x[j], floor_);
            shifted[j] = x[j] + h;
            const T f1 = blockResidual(shifted, block, index);
            shifted[j] = x[j];
            jacobianRow[j] = (f1 - f0) / h;
        }
        return static_cast<int>(x.size()) + 1;
    }

    int df(const Vector& x, Jacobian& jacobian) override {
        this->report(x);
        const T h0 = relativeStep();
        Vector f0(jacobian.rows());
        Vector f1(jacobian.rows());
        (*this)(x, f0);
        Vector shifted = x;
        for (Eigen::Index j = 0; j < x.size(); ++j) {
            const T h = stepFor(h0, x[j], floor_);
            shifted[j] = x[j] + h;
            (*this)(shifted, f1);
            shifted[j] = x[j];
            jacobian.col(j) = (f1 - f0) / h;
        }
        return static_cast<int>(x.size()) + 1;
    }

private:
    T relativeStep() const { return std::sqrt(std::max(epsfcn_, std::numeric_limits<T>::epsilon())); }

    static T stepFor(T h0, T value, T floor) {
        const T h = h0 * std::max(std::abs(value), floor);
        return h == 0 ? h0 : h;
    }

    T blockResidual(const Vector& x, std::int64_t block, Eigen::Index index) {
        this->costFunction_->setParameters(x.data());
        this->costFunction_->getBlockResiduals(block, this->blockResiduals_.data());
        const T r = this->blockResiduals_[index];
        if constexpr (Base::isL1) return std::sqrt(std::abs(r));
        return r;
    }

    T epsfcn_ = 0;
    T floor_ = 0;
};

}  // namespace KORVELT::minimizer

// Linear maps that estimate spectra from the values of an m-channel colour space: the
// correlation of training spectra times the projection, pseudo-inverted. Wavelengths are
// floats in nm; sets of spectra hold one spectrum per row.
#pragma once

#include <Eigen/Core>

namespace axf::resource {

// Set 0 or any number outside 1 to 5 gives an empty matrix.
Eigen::MatrixXd trainingSpectra(const Eigen::VectorXf& wavelengths, int set);
Eigen::MatrixXd spectraProducts(const Eigen::MatrixXd& first, const Eigen::MatrixXd& second);
// Writes M+ (cols x rows); returns the largest over the smallest singular value.
double pseudoInverse(const Eigen::MatrixXd& m, double tolerance, Eigen::MatrixXd& inverse);
// R = C A^T (A C A^T)+ with C = X X^T; returns the condition number of A C A^T.
double correlationReconstruction(const Eigen::MatrixXd& a, const Eigen::MatrixXd& x, double tolerance,
                                 Eigen::MatrixXd& r);
Eigen::MatrixXd appendWeightedSpectra(const Eigen::MatrixXd& t, const Eigen::MatrixXd& u, double factor);
Eigen::MatrixXd reconstructionMatrixWeighted(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& a,
                                             const Eigen::MatrixXd& t, const Eigen::MatrixXd& w, int set);
Eigen::MatrixXd reconstructionMatrix(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& a,
                                     const Eigen::MatrixXd& t, int set);
Eigen::MatrixXd reconstructedXYZMatrix(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& p,
                                       const Eigen::MatrixXd& s, int set);
Eigen::MatrixXd cieXYZWeights(const Eigen::VectorXf& wavelengths);

}  // namespace axf::resource

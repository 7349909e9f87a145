/*
 * Builds matrices that turn colour channel values back into spectra, or straight into XYZ, by
 * fitting them to training spectra. The callers' projection has one row per channel and one column
 * per wavelength; its columns must match the wavelengths and the training spectra.
 * reconstructionMatrixWeighted does the central work: it picks the training set, runs
 * correlationReconstruction, and repeats it once with extra spectra if the system is badly
 * conditioned. reconstructionMatrix and reconstructedXYZMatrix differ only in the weights and the
 * grid they pass to it. Results are transposed at the end, so they hold one row per channel.
 */
#include "axf/resource/reconstruction_matrices.h"

#include <cmath>
#include <vector>

#include <Eigen/SVD>

#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace {

Eigen::MatrixXd widened(const ov::SpectrumArray& spectra) { return spectra.values.cast<double>(); }

// One row per illuminant, in the order given, each resampled to the caller's wavelengths so that
// rows can be multiplied with chart spectra column by column.
Eigen::MatrixXd illuminants(const Eigen::VectorXf& wavelengths, std::initializer_list<ov::CIEIlluminant> which) {
    Eigen::MatrixXd out(static_cast<Eigen::Index>(which.size()), wavelengths.size());
    Eigen::Index row = 0;
    for (const ov::CIEIlluminant illuminant : which) {
        const ov::Spectrum s = ov::resampled(ov::getCIEIlluminantSpectrum(illuminant), wavelengths);
        out.row(row++) = s.values.cast<double>().transpose();
    }
    return out;
}

Eigen::MatrixXd illuminantSet(const Eigen::VectorXf& wavelengths, bool five) {
    using I = ov::CIEIlluminant;
    return five ? illuminants(wavelengths, {I::D65, I::D50, I::A, I::F4, I::F12})
                : illuminants(wavelengths, {I::D65, I::D50, I::A});
}

Eigen::MatrixXd chart(const Eigen::VectorXf& wavelengths) {
    return widened(ov::resampled(ov::getFundasyClassic(), wavelengths));
}

}  // namespace

Eigen::MatrixXd trainingSpectra(const Eigen::VectorXf& wavelengths, int set) {
    switch (set) {
        case 1: return chart(wavelengths);
        case 2: return illuminantSet(wavelengths, false);
        case 3: return illuminantSet(wavelengths, true);
        // Each chart spectrum under each illuminant: n chart rows give 3n rows here and 5n in set
        // 5.
        case 4: return spectraProducts(chart(wavelengths), illuminantSet(wavelengths, false));
        case 5: return spectraProducts(chart(wavelengths), illuminantSet(wavelengths, true));
        default: return Eigen::MatrixXd();
    }
}

// Both sets need the same columns. The second index runs fastest: with three rows in the second
// set, output row 7 is row 2 of the first times row 1 of the second.
Eigen::MatrixXd spectraProducts(const Eigen::MatrixXd& first, const Eigen::MatrixXd& second) {
    Eigen::MatrixXd out(first.rows() * second.rows(), first.cols());
    for (Eigen::Index i = 0; i < first.rows(); ++i)
        for (Eigen::Index j = 0; j < second.rows(); ++j)
            out.row(i * second.rows() + j) = first.row(i).cwiseProduct(second.row(j));
    return out;
}

double pseudoInverse(const Eigen::MatrixXd& m, double tolerance, Eigen::MatrixXd& inverse) {
    // The full U and V are needed because the diagonal matrix below is cols x rows, not square.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXd& s = svd.singularValues();
    const double largest = s.size() > 0 ? s.cwiseAbs().maxCoeff() : 0.0;
    // The cut-off grows with the size and scale of the matrix: for 3 x 3, tolerance 1e-9 and a
    // largest value of 2 it is 6e-9. Singular values at or below it contribute zero, as their
    // reciprocals would swamp the result.
    const double threshold = static_cast<double>(std::max(m.rows(), m.cols())) * tolerance * largest;
    Eigen::MatrixXd diagonal = Eigen::MatrixXd::Zero(m.cols(), m.rows());
    for (Eigen::Index i = 0; i < s.size(); ++i)
        if (s[i] > threshold) diagonal(i, i) = 1.0 / s[i];
    inverse = svd.matrixV() * diagonal * svd.matrixU().transpose();
    if (s.size() == 0) return std::nan("");
    // Eigen sorts singular values in decreasing order, so first over last is the condition number.
    // It ignores the cut-off: a smallest value of zero gives infinity, an all-zero matrix NaN, and
    // the caller's isfinite test catches both.
    return s[0] / s[s.size() - 1];
}

double correlationReconstruction(const Eigen::MatrixXd& a, const Eigen::MatrixXd& x, double tolerance,
                                 Eigen::MatrixXd& r) {
    // Here the training spectra are the columns of x, hence the transpose at the call. For m
    // channels and n wavelengths c is n x n, g only m x m, and r n x m.
    const Eigen::MatrixXd c = x * x.transpose();
    const Eigen::MatrixXd g = a * c * a.transpose();
    Eigen::MatrixXd gInverse;
    const double kappa = pseudoInverse(g, tolerance, gInverse);
    r = c * a.transpose() * gInverse;
    return kappa;
}

Eigen::MatrixXd appendWeightedSpectra(const Eigen::MatrixXd& t, const Eigen::MatrixXd& u, double factor) {
    // Scales u so that its sum is factor times the sum of t, whatever their units and row counts.
    // With t of mean 0.5 and 10 rows, u of mean 50 and 100 rows and factor 0.25, w is 0.25 * 0.01
    // * 0.1 = 0.00025. The mean of u must not be zero.
    const double w = factor * (t.mean() / u.mean()) * (static_cast<double>(t.rows()) / static_cast<double>(u.rows()));
    Eigen::MatrixXd out(t.rows() + u.rows(), t.cols());
    out << t, u * w;
    return out;
}

Eigen::MatrixXd reconstructionMatrixWeighted(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& a,
                                             const Eigen::MatrixXd& t, const Eigen::MatrixXd& w, int set) {
    Eigen::MatrixXd training = t;
    if (training.rows() == 0) {
        // With neither spectra nor a set there is nothing to correlate, so the plain
        // pseudo-inverse of the projection is used.
        if (set == 0) {
            Eigen::MatrixXd aInverse;
            pseudoInverse(a, 1e-9, aInverse);
            return (w * aInverse).transpose();
        }
        training = trainingSpectra(wavelengths, set);
    }
    Eigen::MatrixXd r;
    for (int pass = 0; pass < 2; ++pass) {
        const double kappa = correlationReconstruction(a, training.transpose(), 1e-9, r);
        // A condition number above 1e6, infinite or NaN asks for a second pass with more spectra.
        // The second result is taken whatever its condition, and set 0 never gets one.
        if ((std::isfinite(kappa) && kappa <= 1e6) || set == 0 || pass == 1) break;
        const Eigen::MatrixXd extra = trainingSpectra(wavelengths, set);
        if (extra.rows() == 0) break;  // a set outside 1 to 5 has nothing to add
        training = appendWeightedSpectra(training, extra, 0.25);
    }
    return (w * r).transpose();
}

Eigen::MatrixXd reconstructionMatrix(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& a,
                                     const Eigen::MatrixXd& t, int set) {
    // Identity weights leave the spectrum as it is, so each row of the result is a channel's full
    // spectrum.
    return reconstructionMatrixWeighted(wavelengths, a, t, Eigen::MatrixXd::Identity(a.cols(), a.cols()), set);
}

Eigen::MatrixXd cieXYZWeights(const Eigen::VectorXf& wavelengths) {
    const ov::SpectrumArray cmf = ov::resampled(ov::getCIEXYZ_1931(), wavelengths);
    Eigen::MatrixXd w = widened(cmf);
    // Row 1 is the y curve; dividing by its sum gives a constant spectrum of 1 a Y of 1.
    return w / w.row(1).sum();
}

Eigen::MatrixXd reconstructedXYZMatrix(const Eigen::VectorXf& wavelengths, const Eigen::MatrixXd& p,
                                       const Eigen::MatrixXd& s, int set) {
    const Eigen::VectorXf grid = ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{2.0f});
    const ov::SpectrumResampler resampler(wavelengths, grid);
    // Moves each row from the caller's wavelengths to the grid. A set without rows stays without
    // rows, so the choice of a training set still works.
    auto onGrid = [&](const Eigen::MatrixXd& m) {
        Eigen::MatrixXd out(m.rows(), grid.size());
        for (Eigen::Index r = 0; r < m.rows(); ++r) {
            const Eigen::VectorXf row = m.row(r).transpose().cast<float>();
            out.row(r) = resampler.resample(row).cast<double>().transpose();
        }
        return out;
    };
    return reconstructionMatrixWeighted(grid, onGrid(p), onGrid(s), cieXYZWeights(grid), set);
}

}  // namespace axf::resource

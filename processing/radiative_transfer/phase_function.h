// Stream-to-stream matrices of the facet-slope scattering kernel, integrated over the azimuth
// difference of the two streams, for the multi-angle configuration of the flux solver.
#pragma once

#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// The raw N x N matrix of the kernel of width g over the stream rows omega (solid angles), mu
// (signed cosines) and sigma (sines): row k receives, column l is the source. A stream never feeds
// itself; the second hemisphere's rows mirror the first's with the sign flipped. Only type 0
// exists; the type is not looked at here.
EngineMatrix<double> PhaseFunctionMatrix(const EngineMatrix<double>& omega, const EngineMatrix<double>& mu,
                                         const EngineMatrix<double>& sigma, unsigned type, double g);

// One matrix per entry of the row G, each column normalised to an absolute sum of 1 and divided by
// the absolute cosine of its source stream. A type other than 0 is EngineException code 0.
std::vector<EngineMatrix<double>> PhaseFunctionMatrices(const EngineMatrix<double>& omega,
                                                        const EngineMatrix<double>& mu,
                                                        const EngineMatrix<double>& sigma, int type,
                                                        const EngineMatrix<double>& G);

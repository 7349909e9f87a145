#pragma once

namespace ov::bench {
class RatioReporter;
}

// The rows of the multi-angle measurement fits register themselves; this prints the stage
// statistics of one global fit, the lobe stage's ratio against Ceres and the per-pixel
// stage's texels per second after the run.
void printMeasurementFitResults(ov::bench::RatioReporter& reporter);

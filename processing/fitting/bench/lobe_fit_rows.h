#pragma once

namespace ov::bench {
class RatioReporter;
}

// The per-texel lobe fit rows register themselves; this prints their ratio and the largest
// parameter difference between the two sides after the run.
void printLobeFitResults(ov::bench::RatioReporter& reporter);

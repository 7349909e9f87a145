#pragma once

namespace ov::bench {
class RatioReporter;
}

// The Fresnel fit rows register themselves; this prints their ratios and fitted F0 after the run.
void printFresnelFitResults(ov::bench::RatioReporter& reporter);

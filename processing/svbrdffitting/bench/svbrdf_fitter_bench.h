// The per-pixel SVBRDF fit rows of the SVBRDF benchmark program: printed after its run.
#pragma once

#include "libs/base/bench/ratio_reporter.h"

void printSvbrdfFitterRates(const ov::bench::RatioReporter& reporter);

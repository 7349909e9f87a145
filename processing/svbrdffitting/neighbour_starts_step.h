// After the per-pixel fit (and the clustered fit's per-pixel refinement), every pixel's
// refinement goes on from the ends of its eight neighbours, its own normal kept, and keeps the
// lowest end: where the readings leave several basins (a sharp lobe for a rough one, F0 traded
// far along the specular amount, a lobe traded with a tilt, a pixel clustered with another
// material), a pixel whose own starts all end in a higher one reaches the lower one from a
// neighbour of the same material whose starts did. The neighbours' ends are those of the step
// before, so the result does not depend on the order the pixels are fitted in.
#pragma once

#include <cstddef>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/brdf_fitting_step.h"

namespace KORVELT::fitting::svbrdffitting {

// The step over one-pixel work items: its contexts' fitters run the last refinement only, with
// recordIsAnEnd (the initializer sets them up as for any BrdfFittingStep).
boost::shared_ptr<BrdfFittingStep<float>> makeNeighbourStartsStep(std::size_t numThreads, std::string debugPrefix,
                                                                   std::wstring name);

}  // namespace KORVELT::fitting::svbrdffitting

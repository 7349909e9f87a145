// After the per-pixel fit (and the clustered fit's per-pixel refinement), a pixel whose end lies
// well above one of its four neighbours' ends (another basin of its readings: a sharp lobe for a
// rough one, F0 traded far along the specular amount) refines once more from the materials of
// those neighbours, its own normal kept, and keeps the lowest end. Every other pixel keeps its
// values as they are, without a run.
#pragma once

#include <cstddef>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/brdf_fitting_step.h"

namespace KORVELT::fitting::svbrdffitting {

// A pixel is suspect where its cost (its error squared) exceeds this many times the lowest of
// its neighbours' costs; a neighbour's start is kept where its end lies below the pixel's own.
inline constexpr float kSuspectCostRatio = 1.5f;
// The same for the clustered fit's pixels, whose refinement starts from their cluster's material:
// an end in another basin (a pixel of a cluster that holds two materials) lies far above its
// neighbours', while noise alone leaves two ends at their minima this far apart in few pixels.
inline constexpr float kClusteredSuspectCostRatio = 4.0f;
// ... and its residual exceeds this part of its readings' size under the metric.
inline constexpr double kSuspectResidual = 1e-3;

// The step over one-pixel work items: its contexts' fitters run the last refinement only (the
// initializer sets them up as for any BrdfFittingStep). With `everyNeighbour`, where the starts
// from the 4-neighbours of lower cost leave a suspect pixel's end still above the residual bound,
// it starts from its other neighbours of the eight too: a neighbour's cost is that of its own readings, which a highlight
// makes bright, and a clustered pixel's end from a cluster that mixes two materials may lie in a
// basin that the neighbours of lower cost share (a dark metal's pixel tilted across the plane of
// the readings, clustered with the other dark metal, stopped 0.4 % off and reached the readings
// from a neighbour of higher cost; another only from a diagonal one).
boost::shared_ptr<BrdfFittingStep<float>> makeNeighbourStartsStep(std::size_t numThreads, std::string debugPrefix,
                                                                   std::wstring name,
                                                                   float suspectRatio = kSuspectCostRatio,
                                                                   bool everyNeighbour = false);

}  // namespace KORVELT::fitting::svbrdffitting

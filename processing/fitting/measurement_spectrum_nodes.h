// The spectra of a measurement stored as AxF spectrum nodes, for the importers that keep the
// measured data beside the fitted representation.
#pragma once

#include <memory>

namespace axf {
class AxFResourceCollectionNode;
class AxFResourceNode;
}  // namespace axf

namespace ov::measurement {
class Measurement;
}

namespace KORVELT::fitting {

// Under `node`, a new resource collection named after the measurement (made unique with "_")
// with one spectrum node per spectral sample of a distinct name: its wavelengths and its
// values at pixel (0, 0). Null when a node cannot be created; what was written stays.
axf::AxFResourceCollectionNode* writeMeasurementSpectra(const std::shared_ptr<const ov::measurement::Measurement>& measurement,
                                                        axf::AxFResourceNode* node);

}  // namespace KORVELT::fitting

// Filters that drop samples from a measurement before it is fitted or encoded: those too close
// to the specular direction, and those an instrument being emulated does not have.
#pragma once

#include <cstddef>

namespace ov::measurement {
class FixedGeometryDeviceDescription;
class Measurement;
}  // namespace ov::measurement

namespace KORVELT::fitting {

// Keeps the bidirectional samples whose aspecular angle exceeds minAspecularAngle (degrees)
// in magnitude; returns how many samples were removed.
std::size_t removeHighlightSamples(ov::measurement::Measurement& measurement, double minAspecularAngle);

// Keeps the image and bidirectional spot samples whose geometry name the device has for a
// geometry of the same kind; returns how many samples were removed.
std::size_t keepSamplesOfDevice(ov::measurement::Measurement& measurement,
                                const ov::measurement::FixedGeometryDeviceDescription& device);

}  // namespace KORVELT::fitting

// The legacy car-paint chunk file ("CPAC"): a little-endian chunk file holding the BRDF text,
// the sampled directions, synthesis maps, flake patches, a light grid and edit parameters of a
// first-generation car paint. Read only.
#pragma once

#include <iosfwd>

namespace KORVELT::carpaint {
struct CarPaintData;
}
namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::legacy {

// Reads one file from the stream's position into `data`; std::runtime_error on any format
// error, leaving `data` partly filled. A stream that ends before the file does ends the
// reading quietly, without using what could not be read. `progress` may be null. The caller
// opens a regular file.
void readCarPaintFile(std::istream& in, carpaint::CarPaintData& data, bool skipPatches, bool withoutFlakes,
                      utils::ProgressListener* progress);

}  // namespace KORVELT::legacy

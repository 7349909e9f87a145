// The spectral data file of the Xembrat camera spectrophotometers ("spectra.csv" in a
// measurement folder): a header line of wavelengths and one line of reflectance factors per
// measurement geometry, read into a measurement of the ZRK12 model.
#pragma once

#include <memory>
#include <string>

namespace ov::measurement {
class Measurement;
}

namespace KORVELT::import {

// One reflectance sample per geometry line, in byte order of the geometry names (a later line
// of the same name wins), in a measurement named after the folder that holds the file. Numbers
// are read as the C library's atof reads them in the classic locale, whatever the process
// locale is. std::runtime_error "Cannot read Xembrat data header line", "Invalid Xembrat data
// header line", "Cannot read Xembrat data line", "Invalid Xembrat data line" or "Unknown
// specral geometry name: <name>"; a file that fails gives no measurement at all.
std::shared_ptr<ov::measurement::Measurement> readXembratDataFile(const std::wstring& path);

}  // namespace KORVELT::import

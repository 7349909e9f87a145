// Importing the scanner's measurement header into an open AxF file: the material's metadata
// and example spectra, a device spec, a processing info and the system colour spec; with the
// header's built-in metadata definitions, the material name it gives and the checked setting
// of a field.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

namespace axf {
class AxFDocument;
class AxFDocEntry;
class AxFFile;
namespace resource {
class ColorSpec;
struct RgbColorSpace;
}  // namespace resource
}  // namespace axf

namespace KORVELT::xml {

// Channel count -> the input colour spec the header declares for it.
using InputColorSpecs = std::map<std::size_t, boost::shared_ptr<const axf::resource::ColorSpec>>;

// Writes the header `xmlText` into `file`: false, with an error line, when the file is null or
// not open; every other failure raises (std::runtime_error with the header's messages, and the
// errors of the XML parser and the value readers), leaving what was written before. The
// material is `materialName` (a stored node name) or the one the header names. `procInfoPath`
// receives the "$(MATERIAL)/..." path of the processing info; `inputColorSpecs` and
// `pixelSize` (two floats, millimetres per pixel) may be null. The process locale is never
// touched: numbers are read locale-free.
bool importMeasurementXml(const std::string& xmlText, axf::AxFFile* file, const std::string& materialName,
                          std::string& procInfoPath, InputColorSpecs* inputColorSpecs, bool adaptToExampleSpectra,
                          float* pixelSize, bool createCustomMetaData);

// The colour spec of `space` named "custom" (or by the space's own name when it has one).
boost::shared_ptr<const axf::resource::ColorSpec> customColorSpec(const axf::resource::RgbColorSpace& space);

// The definition file compiled into the program, NUL-terminated, byte-order mark first.
const char16_t* builtInMetaDataDefinitions();

// The definitions document read from the built-in text; throws std::runtime_error
// "Loading of Metadatadefinitions failed" when it gives no document with entries.
boost::shared_ptr<axf::AxFDocument> loadBuiltInMetaDataDefinitions();

// The node-name escape of the value of the first "meta"/"entry" named "Name" (any case), or
// empty. Parser errors pass to the caller.
std::string materialNameFromXml(const std::string& xmlText);

// Sets `fieldName` of the group entry `groupName` (a path below `definitionsRoot`) to the text
// `value` unless it holds a different non-empty text; false, with an error line, when the
// group is missing or the texts differ.
bool setMetaDataChecked(axf::AxFDocEntry* definitionsRoot, const std::string& groupName,
                        const std::wstring& fieldName, const std::wstring& value);

}  // namespace KORVELT::xml

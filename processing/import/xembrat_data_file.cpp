// The "spectra.csv" reader.
#include "processing/import/xembrat_data_file.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/import/folder_paths.h"
#include "processing/scene/split_string.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {

namespace {

namespace m = ov::measurement;

// The instrument writes its wavelength grid up to 710 nm but may leave that column out of the
// geometry lines.
constexpr float kOptionalLastWavelength = 710.0f;

// What atof makes of a field: leading white space skipped, the longest number at its start,
// 0 without one. Read in the classic locale, so a process locale with a decimal comma (Qt sets
// the user's) changes nothing. A value that is not finite (nan, inf, or one beyond the float
// range) refuses the file with its line and column.
float fieldNumber(const std::string& field, std::size_t line, std::size_t column) {
    double value = 0.0;
    if (ov::detail::parse_number(field, value).ec == std::errc::invalid_argument) return 0.0f;
    const auto narrowed = static_cast<float>(value);
    return utils::requireFinite(narrowed, ov::from_utf8(field),
                                L"line " + std::to_wstring(line) + L", column " + std::to_wstring(column + 1));
}

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

}  // namespace

std::shared_ptr<m::Measurement> readXembratDataFile(const std::wstring& path) {
    const std::filesystem::path file = nativePath(path);
    std::ifstream in;
    // A folder opens as a stream on Linux; it is no data file.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) in.open(file, std::ios::binary);
    in.imbue(std::locale::classic());

    std::string line;
    if (!std::getline(in, line)) fail("Cannot read Xembrat data header line");
    const std::vector<std::string> header = utils::splitString(line, ";");
    if (header.size() < 4) fail("Invalid Xembrat data header line");
    std::vector<float> wavelengths;
    for (std::size_t i = 2; i < header.size(); ++i) wavelengths.push_back(fieldNumber(header[i], 1, i));
    std::vector<float> values(wavelengths.size());

    std::map<std::string, ov::Spectrum> spectra;
    std::size_t lineNumber = 1;
    while (!in.eof()) {
        // A read that fails before the end is an I/O error, reported even when nothing of the
        // line arrived; at the end an empty read is the empty line that ends the file.
        if (!std::getline(in, line) && !in.eof()) fail("Cannot read Xembrat data line");
        if (line.empty()) break;
        ++lineNumber;
        const std::vector<std::string> fields = utils::splitString(line, ";");
        if (fields.size() != wavelengths.size() + 2) {
            if (fields.size() != wavelengths.size() + 1 || wavelengths.empty() ||
                wavelengths.back() != kOptionalLastWavelength)
                fail("Invalid Xembrat data line");
            // From this line on the file goes without the 710 nm column.
            wavelengths.pop_back();
            values.pop_back();
        }
        for (std::size_t i = 2; i < fields.size(); ++i) values[i - 2] = fieldNumber(fields[i], lineNumber, i);
        ov::Spectrum spectrum;
        spectrum.assign(wavelengths, values);
        spectra[fields.front()] = std::move(spectrum);
    }

    const auto device = std::make_shared<const m::ZRK12DeviceDescription>(L"unknown");
    auto measurement = std::make_shared<m::Measurement>(device, widePath(file.parent_path().filename()));
    for (const auto& [name, spectrum] : spectra) {
        // Invalid UTF-8 decodes to replacement characters, which no geometry is named with.
        std::shared_ptr<const m::SpotGeometry> geometry = device->getSpectralGeometry(ov::from_utf8(name));
        if (!geometry) throw std::runtime_error("Unknown specral geometry name: " + name);
        measurement->addSample(m::ReflectanceSample::fromReflectanceFactor(
            spectrum, ov::not_null<std::shared_ptr<const m::SpotGeometry>>(std::move(geometry))));
    }
    return measurement;
}

}  // namespace KORVELT::import

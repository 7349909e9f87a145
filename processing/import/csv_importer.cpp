/*
 * Reads a measurement CSV into a map from sample name to measurement, which the spectro importer
 * then takes by index. The first line fixes where the geometry and wavelength columns are, and
 * each later line is one spectrum for the sample it names. CsvParse keeps that column layout and
 * writes straight into the reader's map, so readHeader has to accept the header before readRow may
 * run. Rows that are too short are logged and skipped, while malformed numbers and unusable
 * wavelengths throw and leave the map empty.
 */
#include "processing/import/csv_importer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/import/csv_text.h"
#include "processing/utils/console_output.h"
#include "processing/utils/logging.h"

namespace KORVELT::import {

namespace m = ov::measurement;

namespace {

constexpr int kWarning = 3;
constexpr int kError = 4;
// The visible range, where the colours of the fits and previews come from.
constexpr float kVisibleFrom = 400.0f, kVisibleTo = 700.0f;
// Both characters separate, even within one line, so numbers need a decimal point: "12,5" would be
// cut into the fields "12" and "5".
constexpr const wchar_t* kSeparators = L",;";
// The largest index there is, which no real column reaches; it marks a column not found yet.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool beginsWithIgnoringCase(const std::wstring& text, std::wstring_view start) {
    return text.size() >= start.size() &&
           ov::equals_ignoring_ascii_case(std::wstring_view(text).substr(0, start.size()), start);
}

bool endsWithIgnoringCase(const std::wstring& text, std::wstring_view end) {
    // The length test has to come first: the difference of the sizes is unsigned and would wrap
    // for a text shorter than `end`.
    return text.size() >= end.size() &&
           ov::equals_ignoring_ascii_case(std::wstring_view(text).substr(text.size() - end.size()), end);
}

void logError(const std::wstring& text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(kError)) << text; }

// One file being read: the header's columns, then the rows into the map.
class CsvParse {
public:
    CsvParse(CSVReader::MeasurementMap& measurements_,
             std::shared_ptr<const m::FixedGeometryDeviceDescription> instrument_, const std::wstring& path_)
        : measurements(measurements_), instrument(std::move(instrument_)), path(path_) {}

    // False when the header has no geometry column; a wavelength that is no number throws, and
    // so do wavelengths that make no spectrum (see checkWavelengths).
    bool readHeader(const std::wstring& line) {
        const std::vector<std::wstring> fields = splitAt(line, kSeparators);
        std::vector<std::size_t> columns;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // The unit at the end marks a wavelength column and the number is read from the start,
            // so "400nm" and "400 nm" both give 400. A heading that ends in "nm" without a leading
            // number throws.
            if (endsWithIgnoringCase(fields[k], L"nm")) {
                wavelengths.push_back(parseFinitePrefix(fields[k], columnPlace(k)));
                columns.push_back(k);
                if (firstWavelength == kNone) firstWavelength = k;
            } else if (geometryColumn == kNone && ov::equals_ignoring_ascii_case(fields[k], L"MeasurementGeometry")) {
                // The first such heading wins; a repeated one is passed over like an unknown
                // column.
                geometryColumn = k;
            }
        }
        if (geometryColumn == kNone) return false;
        checkWavelengths(fields, columns);
        warnOfANarrowRange();
        return true;
    }

    void readRow(const std::wstring& line, std::size_t lineNumber) {
        const std::vector<std::wstring> fields = splitAt(line, kSeparators);
        // Guards the indexing below. With the geometry in column index 1 and 31 wavelengths from
        // index 2 on, a row needs at least 2 + 31 = 33 fields. Without wavelength columns
        // `firstWavelength` is still kNone, larger than any field count, so the second test must
        // not run then. A blank line splits into one empty field and is skipped here too.
        if (fields.size() <= geometryColumn ||
            (!wavelengths.empty() && fields.size() < firstWavelength + wavelengths.size())) {
            logError(L"Line " + std::to_wstring(lineNumber) +
                     L" has fewer fields than the header needs and is skipped");
            return;
        }
        const std::wstring& name = fields[0];
        const std::wstring& geometryName = fields[geometryColumn];
        std::vector<float> values;
        values.reserve(wavelengths.size());
        for (std::size_t i = 0; i < wavelengths.size(); ++i) {
            const std::wstring& field = fields[firstWavelength + i];
            const std::wstring place = L"line " + std::to_wstring(lineNumber) + L", " + columnPlace(firstWavelength + i);
            // The file holds percent and the samples take factors: 45.2 becomes 0.452. This runs
            // before the geometry is looked up, so a malformed number throws even in a row whose
            // geometry is not supported.
            values.push_back(parseFinitePrefix(field, place) * 0.01f);
        }

        // Stays null both for an unknown geometry name and for a geometry that is no spot
        // geometry; the two cases share the branch below.
        std::shared_ptr<const m::SpotGeometry> spot;
        if (const std::shared_ptr<const m::Geometry> geometry = instrument->getGeometry(geometryName))
            spot = m::sharedGeometryCast<m::SpotGeometry>(*geometry);
        if (!spot) {
            const std::wstring text =
                L"Geometry " + geometryName + L" is not supported by device " + instrument->getName();
            logError(text);
            // Replaces whatever the sample's earlier rows had gathered: one unsupported geometry
            // turns the whole sample into a placeholder.
            measurements[name] = std::make_shared<m::UnsupportedMeasurement>(name, text);
            return;
        }

        // A new name gets an empty entry here, filled at once; a known name gives the measurement
        // that its earlier rows began.
        std::shared_ptr<m::AnyMeasurement>& entry = measurements[name];
        if (!entry)
            entry = std::make_shared<m::Measurement>(
                ov::not_null<std::shared_ptr<const m::DeviceDescription>>(instrument), name);
        // A placeholder drops the sample's later rows.
        auto* measurement = dynamic_cast<m::Measurement*>(entry.get());
        if (measurement == nullptr) return;
        ov::Spectrum spectrum;
        spectrum.assign(wavelengths, values);
        const ov::not_null<std::shared_ptr<const m::SpotGeometry>> spotGeometry(spot);
        measurement->addSample(m::ReflectanceSample::fromReflectanceFactor(spectrum, spotGeometry).get());
    }

private:
    static std::wstring columnPlace(std::size_t k) { return L"column " + std::to_wstring(k + 1); }

    // Every spectrum of the system is an ascending grid of at least two wavelengths; a header
    // that gives anything else would import as a material of nonsense colours. No wavelength
    // column at all is allowed: the spectra then hold no values.
    void checkWavelengths(const std::vector<std::wstring>& fields, const std::vector<std::size_t>& columns) const {
        // `i` counts wavelengths, not columns, and `columns` leads back to the header field: with
        // two columns before the first wavelength, i = 1 is reported as "column 4".
        const auto refuse = [&](std::size_t i, const wchar_t* why) {
            throw std::runtime_error(ov::to_utf8(L"Wavelength \"" + fields[columns[i]] + L"\" in " +
                                                 columnPlace(columns[i]) + L" " + why));
        };
        if (wavelengths.size() == 1) refuse(0, L"is the only one: a spectrum needs at least two wavelengths");
        // Equal neighbours are refused as well as falling ones: 400, 400 fails just like 710, 700.
        for (std::size_t i = 1; i < wavelengths.size(); ++i)
            if (!(wavelengths[i] > wavelengths[i - 1])) refuse(i, L"does not rise above the one before it");
    }

    // Spectra that miss part of the visible range import all the same, as colours of what they
    // cover: columns of 700-830 nm alone make a bright magenta.
    void warnOfANarrowRange() const {
        // The first and last values are the ends of the range only because checkWavelengths has
        // run before. 380-780 nm passes silently, 410-700 nm gets the warning.
        if (wavelengths.empty() || (wavelengths.front() <= kVisibleFrom && wavelengths.back() >= kVisibleTo)) return;
        const auto nm = [](float v) {
            return ov::from_utf8((utils::ClassicFormat("%g") % static_cast<double>(v)).str());
        };
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(kWarning))
            << L"WARNING: the wavelength columns of \"" << path << L"\" cover " << nm(wavelengths.front()) << L"-"
            << nm(wavelengths.back()) << L" nm, less than the visible range of " << nm(kVisibleFrom) << L"-"
            << nm(kVisibleTo) << L" nm: the colours imported from them can be far off";
    }

    // The reader's own map, filled in place, so it has to outlive the parse.
    CSVReader::MeasurementMap& measurements;
    const std::shared_ptr<const m::FixedGeometryDeviceDescription> instrument;
    const std::wstring path;
    std::vector<float> wavelengths;
    std::size_t firstWavelength = kNone;
    std::size_t geometryColumn = kNone;
};

}  // namespace

bool CSVReader::read(const std::wstring& path) {
    return read(path, std::make_shared<m::ZR98DeviceDescription>(L"CSVImported"));
}

bool CSVReader::read(const std::wstring& path,
                     const std::shared_ptr<const m::FixedGeometryDeviceDescription>& instrument) {
    measurements.clear();
    try {
        return readRows(path, instrument);
    } catch (...) {
        // Rows read before the exception would otherwise stay and be counted as the result of a
        // complete file.
        measurements.clear();
        throw;
    }
}

bool CSVReader::readRows(const std::wstring& path,
                         const std::shared_ptr<const m::FixedGeometryDeviceDescription>& instrument) {
    CsvParse parse(measurements, instrument, path);
    std::size_t lineNumber = 0;
    bool accepted = false;
    const bool opened = forEachLine(path, [&](const std::wstring& line) {
        ++lineNumber;
        if (lineNumber > 1) {
            parse.readRow(line, lineNumber);
            return true;
        }
        accepted = beginsWithIgnoringCase(line, L"SampleName") && parse.readHeader(line);
        return accepted;
    });
    // forEachLine also gives true when the header was refused or the file is empty, so `accepted`
    // has to be asked as well.
    return opened && accepted;
}

std::size_t CSVReader::getMeasurementCount() { return measurements.size(); }

std::shared_ptr<m::AnyMeasurement> CSVReader::getMeasurement(std::size_t index) {
    if (index >= measurements.size()) throw std::out_of_range("invalid measurement index");
    // Map iterators cannot jump, so this takes `index` steps from the first name.
    return std::next(measurements.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

std::shared_ptr<SpectroImporter::FileMeasurementSource> CSV_importer::createMeasurementSource(
    const std::wstring& path) {
    auto reader = std::make_shared<CSVReader>();
    if (!reader->read(path)) return nullptr;
    return reader;
}

}  // namespace KORVELT::import

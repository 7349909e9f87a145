// The front end of measurement CSV files: each row after the header holds the spectrum of one
// sample under one named geometry of a ZR98, in percent; the rows of one sample name make one
// measurement, and the spectro importer turns the measurements into materials.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "processing/import/spectro_importer.h"

namespace ov::measurement {
class FixedGeometryDeviceDescription;
}  // namespace ov::measurement

namespace KORVELT::import {

class CSVReader : public SpectroImporter::FileMeasurementSource {
public:
    // Names are Latin-1 here, so the map's code point order is the order of their UTF-16 units.
    using MeasurementMap = std::map<std::wstring, std::shared_ptr<ov::measurement::AnyMeasurement>>;

    // Empties the map and fills it from the file, all measurements referring to one ZR98 with
    // the serial number "CSVImported". False when the file cannot be opened, is empty, its
    // first line does not begin with "SampleName" (any ASCII case) or the header has no
    // "MeasurementGeometry" column. A field that is not a number throws the number rule's
    // exception. A sample with a geometry that is not a spot geometry of the instrument (or
    // that the instrument does not know) becomes an UnsupportedMeasurement, after an error on
    // the global logger; a row without a field at the geometry column or at every wavelength
    // column is skipped after an error naming its line.
    bool read(const std::wstring& path);

    std::size_t getMeasurementCount() override;
    // In map order; an index not below the count throws std::out_of_range "invalid measurement index".
    std::shared_ptr<ov::measurement::AnyMeasurement> getMeasurement(std::size_t index) override;

protected:
    // The same with the instrument given, which the geometry names are resolved against.
    bool read(const std::wstring& path,
              const std::shared_ptr<const ov::measurement::FixedGeometryDeviceDescription>& instrument);

private:
    bool readRows(const std::wstring& path,
                  const std::shared_ptr<const ov::measurement::FixedGeometryDeviceDescription>& instrument);

    MeasurementMap measurements;
};

class CSV_importer : public SpectroImporter {
public:
    std::wstring getName() const override { return L"CSV"; }
    std::wstring getDefaultExtension() const override { return L"csv"; }

    // A new reader over the file; null when its read gives false. The number rule's
    // exceptions pass through.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) override;
};

}  // namespace KORVELT::import

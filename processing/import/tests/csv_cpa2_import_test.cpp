// A measurement CSV file of a multi-angle car paint under every geometry of the ZR98, imported
// through the CSV front end and the spectro DodAzuze2 source into an AxF file, read back with
// h5py and loaded through the DodAzuze2 CPU decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "processing/import/csv_importer.h"
#include "processing/import/spectro_cpa2_importer.h"
#include "processing/import/tests/cpa2_import_support.h"

namespace KORVELT::import {
namespace {

using namespace test;

// The variable exists to make the registration run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kStartupFolder = ::testing::AddGlobalTestEnvironment(new DefinitionsStartupFolder);

// A red metallic: a reddish base that rises towards the specular direction, in percent.
std::string paintFile() {
    // Used for its geometry names alone; the CSV reader makes a ZR98 of its own with the serial
    // number CSVImported, which is what the script finds in the stored metadata.
    const ov::measurement::ZR98DeviceDescription zr98(L"any");
    std::string text = "SampleName;MeasurementGeometry";
    for (int wavelength = 400; wavelength <= 700; wavelength += 10) text += ";" + std::to_string(wavelength) + "nm";
    text += "\r\n";
    int row = 0;
    for (const auto& geometry : zr98.getGeometries()) {
        // The factor falls with the row, from 7 in row 0 to about 2.42 in row 18. At 400 nm this
        // gives 42 percent down to about 14.5, and above 590 nm it starts at 210 percent, a
        // reflectance factor above 1. As no two rows share a factor, the sorted first columns tell
        // the samples apart.
        const double gloss = 1.0 + 6.0 * std::exp(-0.08 * row++);
        text += "Red Paint;" + ov::to_utf8(geometry->getName());
        for (int wavelength = 400; wavelength <= 700; wavelength += 10)
            text += ";" + std::to_string((wavelength > 590 ? 30.0 : 6.0) * gloss);
        text += "\r\n";
    }
    return text;
}

TEST(CsvCpa2Import, AMultiAnglePaintFromACsvFileIntoAnAxFFileReadBackWithH5py) {
    const ov::test::TempFolder folder;
    const std::wstring csv = folder.write("paint.csv", paintFile()).wstring();
    CSV_importer front;
    KindFilter all;
    const auto sources = front.getMaterialSources(csv, &all, nullptr, nullptr);
    // One measurement yields two sources, one per kind of material, in this order; the index below
    // depends on it.
    ASSERT_EQ(sources.size(), 2u) << "SVBRDF and DodAzuze2";
    const auto source = std::dynamic_pointer_cast<SpectroCPA2MaterialSource>(sources[1]);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getName(), L"Red Paint");
    const auto& measurement = *source->getMeasurement();
    ASSERT_EQ(measurement.getNumSamples(), 19u);

    const std::filesystem::path path = folder / "paint.axf";
    // A fatal failure inside the helper returns from the helper alone; this macro stops the test
    // as well, before the checks read a file that was not finished.
    ASSERT_NO_FATAL_FAILURE(importIntoNewFile(path, *source, &all));
    expectStoredPreviewAndCpa2Decoder(path);

    // The skip stands after the checks that need no Python, so the import and the decoder are
    // tested on machines without h5py too.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // The example spectra hold the samples' stored values; compared as sorted first columns.
    std::vector<float> first;
    for (std::size_t i = 0; i < measurement.getNumSamples(); ++i)
        first.push_back(measurement.getSample(i).getValue(0, 0)[0]);
    // Both sides are sorted, here and in the script, so the comparison does not depend on the
    // order in which the file stores the spectra.
    std::sort(first.begin(), first.end());
    std::ostringstream firstText;
    // Nine significant digits are enough to bring a float back unchanged from text.
    firstText.precision(9);
    for (std::size_t i = 0; i < first.size(); ++i) firstText << (i == 0 ? "" : ",") << first[i];
    // The script gets the file as argv[1] and the expected values as argv[2]. A failed assert ends
    // Python with a non-zero exit code and prints the values, which the last check shows. The
    // shape (19, 31) is 19 geometries by the wavelengths 400 to 700 in steps of 10. It also guards
    // the comparison: zip would stop at the shorter list, but both have 19 entries by then.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
text = lambda v: v.decode() if isinstance(v, bytes) else v
m = f["com.orvane.Materials/Red Paint"]
r = m["com.orvane.Representations/0"]
assert text(r["RepresentationClass"][()]) == "DodAzuze2", list(r.keys())
e = m["ExampleReflectanceSpectra"]
assert list(e["Wavelengths"][()]) == list(range(400, 701, 10)), e["Wavelengths"][()]
assert e["Data"].shape == (19, 31) and e["Data"].dtype == "float32", e["Data"].shape
expected = [float(v) for v in sys.argv[2].split(",")]
stored = sorted(float(v) for v in e["Data"][:, 0])
assert all(abs(a - b) <= 1e-5 * max(1.0, abs(b)) for a, b in zip(stored, expected)), (stored, expected)
meta = m["com.orvane.MetaData/com.orvane"]
values = dict((k, text(meta[k][()])) for k in ("ProcessingOptions/ProcessingMaterialClass",
    "ProcessingOptions/ProcessingCPAFormat", "MeasuringDevice/DeviceModel", "MeasuringDevice/DeviceSerialNumber"))
assert values == {"ProcessingOptions/ProcessingMaterialClass": "Carpaint",
    "ProcessingOptions/ProcessingCPAFormat": "Format2", "MeasuringDevice/DeviceModel": "ZR98", "MeasuringDevice/DeviceSerialNumber": "CSVImported"}, values
)",
                                                      path.string(), firstText.str()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
}  // namespace KORVELT::import

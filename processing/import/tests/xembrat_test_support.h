// "spectra.csv" files as the Xembrat instruments write them, for the reader's and the
// importers' tests: a header of wavelengths from 400 nm in steps of 10 and one line per ZRK12
// geometry, whose reflectance factors follow a red paint with one highlight lobe.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KORVELT::import::test {

inline std::string header(int first, int last) {
    std::string text = "Geometry;Info";
    for (int w = first; w <= last; w += 10) text += ";" + std::to_string(w);
    return text;
}

// The paint's factor at the geometry ("r<theta>as<aspecular>") and the wavelength index.
inline float paintFactor(const std::string& geometry, std::size_t index) {
    const std::size_t as = geometry.find("as");
    const double aspecular = as == std::string::npos ? 90.0 : std::atof(geometry.c_str() + as + 2);
    const double lobe = 0.03 + 1.2 * std::exp(-(aspecular / 25.0) * (aspecular / 25.0));
    const double red = 0.2 + 0.6 * static_cast<double>(index) / 31.0;
    return static_cast<float>(lobe * red);
}

inline std::vector<float> factorsOf(const std::string& geometry, std::size_t count) {
    std::vector<float> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(paintFactor(geometry, i));
    return out;
}

// Nine significant digits: the float read back is the float written.
inline std::string joined(const std::vector<float>& numbers) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(9);
    for (std::size_t i = 0; i < numbers.size(); ++i) out << (i == 0 ? "" : ";") << numbers[i];
    return out.str();
}

inline std::string values(std::size_t count) { return joined(std::vector<float>(count, 0.25f)); }

inline std::string dataLine(const std::string& geometry, std::size_t count) {
    return geometry + ";x;" + joined(factorsOf(geometry, count));
}

// A header up to 710 nm and a full line for each geometry.
inline std::string spectraFile(const std::vector<std::string>& geometries) {
    std::string text = header(400, 710) + "\n";
    for (const std::string& g : geometries) text += dataLine(g, 32) + "\n";
    return text;
}

inline const std::vector<std::string>& zrk12Geometries() {
    static const std::vector<std::string> names = {"r15as-15", "r15as15",  "r15as-30", "r15as-45",
                                                   "r15as45",  "r15as80",  "r45as-15", "r45as110",
                                                   "r45as15",  "r45as25",  "r45as45",  "r45as75"};
    return names;
}

// "spectra.csv" in the folder, which is made first.
inline std::filesystem::path writeSpectraFile(const std::filesystem::path& folder, const std::string& text) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "spectra.csv";
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// One of the reader's five failure texts.
inline bool isDataFileText(const std::string& text) {
    static const char* const prefix = "Unknown specral geometry name: ";
    return text == "Cannot read Xembrat data header line" || text == "Invalid Xembrat data header line" ||
           text == "Cannot read Xembrat data line" || text == "Invalid Xembrat data line" ||
           text.rfind(prefix, 0) == 0 ||
           (text.rfind("Value \"", 0) == 0 && text.size() > 23 &&
            text.compare(text.size() - 23, 23, " is not a finite number") == 0);
}

}  // namespace KORVELT::import::test

// Camera images and measurement folders as the Xembrat measuring application writes them, for
// the folder and the CxF-with-EXR tests and fuzz seeds: OpenEXR files written by the project's
// image writer, whose pixels are the paint's reflectance factor at the geometry (with sparse
// bright flakes when asked), and listings that show whether a reading wrote anything.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "libs/imageio/exr_writer.h"
#include "processing/import/tests/xembrat_test_support.h"

namespace KORVELT::import::test {

// The red channel of a camera pixel without flakes; green and blue are fixed fractions of it.
inline float cameraFactor(const std::string& geometry) { return paintFactor(geometry, 20); }

inline ov::Image<float> cameraImage(const std::string& geometry, std::size_t width, std::size_t height,
                                    std::size_t channels = 3, bool flakes = false) {
    ov::Image<float> image(ov::ImageDimensions(width, height, 1, channels));
    std::mt19937 rng(static_cast<unsigned>(geometry.size()));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float base = cameraFactor(geometry);
    for (std::size_t p = 0; p < width * height; ++p) {
        const float flake = flakes && unit(rng) < 0.03f ? 3.0f * base * unit(rng) : 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            image.data()[p * channels + c] = (base + flake) * (c == 0 ? 1.0f : c == 1 ? 0.7f : 0.5f);
    }
    return image;
}

// The image at the path, its folder made first: ZIP-compressed FLOAT channels R, G, B (and A
// for a fourth).
inline std::filesystem::path writeCameraImage(const std::filesystem::path& file, const std::string& geometry,
                                              std::size_t width = 480, std::size_t height = 360,
                                              std::size_t channels = 3, bool flakes = false) {
    std::filesystem::create_directories(file.parent_path());
    ov::ImageWriterOpenEXR writer;
    if (!writer.writeImage(cameraImage(geometry, width, height, channels, flakes), file, ov::ImageFormat::Exr))
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

// The camera images of the ZRK12 that the tests use, in file-name byte order.
inline const std::vector<std::string>& zrk12Images() {
    static const std::vector<std::string> names = {"r15as-15", "r15as-45", "r15as15", "r15as45", "r15as80", "r15d"};
    return names;
}

// A measurement folder: "spectra.csv" of the twelve ZRK12 geometries and 480 x 360 images of
// the names in the folder itself (or in "images_0").
inline std::filesystem::path writeXemAppFolder(const std::filesystem::path& folder,
                                               const std::vector<std::string>& images, bool inImages0 = false,
                                               bool flakes = false) {
    writeSpectraFile(folder, spectraFile(zrk12Geometries()));
    for (const std::string& name : images)
        writeCameraImage((inImages0 ? folder / "images_0" : folder) / (name + ".exr"), name, 480, 360, 3, flakes);
    return folder;
}

inline std::wstring wide(const std::filesystem::path& path) { return ov::from_utf8(path.string()); }

// The text of what the call throws, "no error" when it returns.
inline std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Every path below the folder (links not followed), to show that nothing was added.
inline std::set<std::string> listing(const std::filesystem::path& folder) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        out.insert(it->path().lexically_relative(folder).string());
    return out;
}

}  // namespace KORVELT::import::test

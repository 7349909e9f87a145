// Where the car-paint stages put their debug files: a switch and a folder that the encoder
// hands down to every processing object it runs. Nothing is written while it is off.
#pragma once

#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace axf::resource {
class ColorSpec;
}
namespace ov {
template <class T>
class Image;
}

namespace KORVELT::fitting::carpaint {

struct DebugOutput {
    bool enabled = false;
    std::wstring directory;

    // Stores both; when enabled, creates the folder (one level) if it is missing. A folder that
    // cannot be created throws the file-system library's error, the settings already stored.
    void set(bool enable, const std::wstring& folder);
    // Gives `other` this switch and this folder extended by `name` (UTF-8), through its `set`.
    void deriveSubDirectory(DebugOutput& other, const std::string& name) const;

    // The folder extended by a UTF-8 file name.
    std::wstring filePath(const std::string& fileName) const;

    // Replaces the file with the text; a file that cannot be opened loses the text silently.
    void writeText(const std::string& fileName, const std::string& text) const;
    // A half-float OpenEXR file. With a colour spec of no more channels than the image that
    // converts into "sRGB,E", the pixels are written converted, else as they are. False when off,
    // for an image without pixels, or when the file was not written.
    bool writeImage(const std::string& fileName, const ov::Image<float>& image,
                    const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec) const;
};

// The common part of the car-paint processing objects: their own debug output, which the
// encoder configures before it runs them.
class CarPaintProcessingBase {
public:
    DebugOutput debugOutput;
};

}  // namespace KORVELT::fitting::carpaint

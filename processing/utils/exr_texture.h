// OpenEXR textures together with what their header said, so that a texture read from a file is
// processed as float values and written back with the same metadata and precision: typed
// header attributes, layers, pixel size, chromaticities, adopted neutral and channel names.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>
#include <OpenEXR/ImfChromaticities.h>

#include "libs/imageio/exr_reader.h"
#include "libs/imageio/exr_writer.h"

namespace KORVELT::utils {

// One header attribute. The standard attributes that have a text form here (boxes, line
// order, compression, channel list) are read-only: kept for display, never written back.
struct ExrAttributeValue {
    using Value = std::variant<std::string, int, float, double, Imath::V2i, Imath::V2f, Imath::V3i, Imath::V3f,
                               Imath::M33f, Imath::M44f>;
    Value value;
    bool readOnly = false;
};

// ASCII letter case ignored.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct ExrHeaderAttributes {
    bool allChannelsHalf = false;  // every channel of the file read was HALF
    bool noColorLayer = false;     // the layer map has no "color" entry
    std::map<std::string, ExrAttributeValue, CaseInsensitiveLess> attributes;
    std::optional<Imath::V2f> pixelSizeMM;  // millimetres per pixel (x, y)
    std::optional<Imf::Chromaticities> chromaticities;
    std::optional<Imath::V2f> adoptedNeutral;
    std::vector<std::string> channelNames;  // in image channel order
    std::map<std::string, std::pair<std::size_t, std::size_t>> layers;  // [first, end) channel indices
};

// The layers of channel names: the text before the last dot (not a leading one); a leading run
// of single colour letters (R, G, B, A, Y, L, or a dot and one of them) becomes "color" when no
// name has a layer dot and there is no "color" key yet.
std::map<std::string, std::pair<std::size_t, std::size_t>> exrLayerMap(const std::vector<std::string>& names);

class ImageWithHeaderReaderOpenEXR : public ov::ImageReaderOpenEXR {
public:
    // true: the header record is present (a default record); false: none.
    void setReadHeader(bool read);
    const std::optional<ExrHeaderAttributes>& getHeaderAttributes() const { return header_; }
    std::optional<ExrHeaderAttributes> takeHeaderAttributes() { return std::exchange(header_, std::nullopt); }

protected:
    std::unique_ptr<ov::ImageBase> readInput(Imf::InputFile& file) override;

private:
    std::optional<ExrHeaderAttributes> header_;
};

class ImageWithHeaderWriterOpenEXR : public ov::ImageWriterOpenEXR {
public:
    void setHeaderAttributes(std::optional<ExrHeaderAttributes> header) { header_ = std::move(header); }

protected:
    // With a record: its channel names (std::runtime_error "number of channels and names not
    // identical" for another count; defaults when it has none), its writable attributes that the
    // header lacks, pixel size, chromaticities and adopted neutral.
    bool writeOutput(Imf::OStream& stream, Imf::Header& header, const ov::ImageBase& image,
                     const std::vector<std::string>& names) override;
    using ov::ImageWriterOpenEXR::writeOutput;

private:
    std::optional<ExrHeaderAttributes> header_;
};

// Reads the file as float values into the image and, when `header` is given, its record. False,
// with image and record unchanged, when the file gives no float image; "Failed to open file"
// and OpenEXR's errors propagate.
bool readTextureOpenEXR(const std::wstring& path, ov::Image<float>& image, ExrHeaderAttributes* header);
bool readTextureFromHeaderReader(const std::wstring& path, ov::Image<float>& image, ExrHeaderAttributes* header);

// Any image with the record, ZIP or no compression; depth above 1 throws "Saving 3D textures
// using OpenEXR is not supported yet".
bool writeImageOpenEXR(const std::wstring& path, const ov::ImageBase& image, const ExrHeaderAttributes& header,
                       bool zip);
// HALF when the record says the file read was all HALF, else FLOAT.
bool writeTextureOpenEXR(const std::wstring& path, const ov::Image<float>& image, const ExrHeaderAttributes& header,
                         bool zip);

}  // namespace KORVELT::utils

/*
 * Carries an OpenEXR file's header along with its pixels, so that both can be written again. On
 * reading, readInput sorts the attributes into typed fields or a name-keyed table, lets the base
 * reader load the pixels, then asks it for the channel names and primaries. On writing,
 * writeOutput puts the record into the new header before the base writer runs. The record's half
 * flag links the two directions: it is set from the file's channel types and later decides whether
 * float data is converted to half.
 */
#include "processing/utils/exr_texture.h"

#include <Imath/half.h>
#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfChannelListAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfLineOrderAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"

namespace KORVELT::utils {

namespace {


// On POSIX systems the narrow path constructor takes the bytes as they are, so the name on disk
// does not depend on the process locale.
std::filesystem::path nativePath(const std::wstring& path) { return std::filesystem::path(ov::to_utf8(path)); }

template <class T>
std::string joined(std::initializer_list<T> values) {
    std::ostringstream out;
    // The classic locale keeps digit grouping and decimal commas out of the text: 1920 never
    // becomes "1,920".
    out.imbue(std::locale::classic());
    bool first = true;
    for (const T& v : values) {
        if (!first) out << ' ';
        out << v;
        first = false;
    }
    return out.str();
}

std::string lineOrderText(Imf::LineOrder order) {
    switch (order) {
        case Imf::INCREASING_Y: return "INCREASING_Y";
        case Imf::DECREASING_Y: return "DECREASING_Y";
        case Imf::RANDOM_Y: return "RANDOM_Y";
        // A value without a name here is shown as its number instead of being dropped.
        default: return joined({static_cast<int>(order)});
    }
}

std::string compressionText(Imf::Compression compression) {
    // Indexed by the enum's numeric value, so the order must follow Imf::Compression from 0 to 7.
    // Later values such as DWAA_COMPRESSION (8) fail the range test below and come out as "8".
    static const char* const names[] = {"NO_COMPRESSION",  "RLE_COMPRESSION",   "ZIPS_COMPRESSION",
                                        "ZIP_COMPRESSION", "PIZ_COMPRESSION",   "PXR24_COMPRESSION",
                                        "B44_COMPRESSION", "B44A_COMPRESSION"};
    const int value = static_cast<int>(compression);
    if (value >= 0 && value < 8) return names[value];
    return joined({value});
}

// The attribute as a record value; nothing for a type outside the tables.
std::optional<ExrAttributeValue> toValue(const Imf::Attribute& attribute) {
    using namespace Imf;
    // Each cast matches one attribute type, and the value goes into the variant alternative of the
    // same type. That exact type matters later, because insertAttribute picks the attribute type
    // to write from it.
    if (const auto* a = dynamic_cast<const StringAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const IntAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const FloatAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const DoubleAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const V2iAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const V2fAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const V3iAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const V3fAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const M33fAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const M44fAttribute*>(&attribute)) return ExrAttributeValue{a->value(), false};
    if (const auto* a = dynamic_cast<const Box2iAttribute*>(&attribute)) {
        const Imath::Box2i& b = a->value();
        // Corners as "minX minY maxX maxY". OpenEXR's integer windows include the maximum, so a
        // 1920 by 1080 window at the origin reads "0 0 1919 1079".
        return ExrAttributeValue{joined({b.min.x, b.min.y, b.max.x, b.max.y}), true};
    }
    if (const auto* a = dynamic_cast<const Box2fAttribute*>(&attribute)) {
        const Imath::Box2f& b = a->value();
        return ExrAttributeValue{joined({b.min.x, b.min.y, b.max.x, b.max.y}), true};
    }
    if (const auto* a = dynamic_cast<const LineOrderAttribute*>(&attribute))
        return ExrAttributeValue{lineOrderText(a->value()), true};
    if (const auto* a = dynamic_cast<const CompressionAttribute*>(&attribute))
        return ExrAttributeValue{compressionText(a->value()), true};
    if (const auto* a = dynamic_cast<const ChannelListAttribute*>(&attribute)) {
        std::string text;
        // Every name is quoted and followed by a space, the last one too: channels B, G and R give
        // "B" "G" "R" with a trailing blank.
        for (auto it = a->value().begin(); it != a->value().end(); ++it) text += "\"" + std::string(it.name()) + "\" ";
        return ExrAttributeValue{text, true};
    }
    // The caller logs the type and leaves the attribute out of the record, so it is not written
    // back either.
    return std::nullopt;
}

void insertAttribute(Imf::Header& header, const std::string& name, const ExrAttributeValue::Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // T is the alternative the variant holds, so an int is stored as an int attribute and
            // a double as a double one. Header::insert throws when the name exists with another
            // type; writeOutput avoids that by checking for the name first.
            header.insert(name, Imf::TypedAttribute<T>(v));
        },
        value);
}

bool isColourLetter(const std::string& name) {
    const std::string letter = (name.size() == 2 && name[0] == '.') ? name.substr(1) : name;
    // strchr also finds the terminating zero of its string, so a name consisting of one zero
    // character needs the last test to be refused.
    return letter.size() == 1 && std::strchr("RGBAYL", letter[0]) != nullptr && letter[0] != '\0';
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        // Names equal but for case are less in neither direction, which makes them one key in the
        // attribute map.
        const auto x = static_cast<unsigned char>(ov::ascii_upper(a[i]));
        const auto y = static_cast<unsigned char>(ov::ascii_upper(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Works in two passes. The first groups by the text before the last dot: diffuse.R, diffuse.G,
// diffuse.B, Z gives diffuse [0, 3) and Z [3, 4). The second merges plain colour channels: R, G,
// B, Z first gives four entries of one channel each, then color [0, 3) and Z [3, 4).
std::map<std::string, std::pair<std::size_t, std::size_t>> exrLayerMap(const std::vector<std::string>& names) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> layers;
    bool layerDot = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t dot = names[i].rfind('.');
        // A leading dot separates nothing: ".R" stays a whole name and can still count as a colour
        // letter.
        const bool hasLayer = dot != std::string::npos && dot != 0;
        layerDot = layerDot || hasLayer;
        const std::string key = hasLayer ? names[i].substr(0, dot) : names[i];
        const auto it = layers.find(key);
        if (it == layers.end())
            layers.emplace(key, std::make_pair(i, i + 1));
        else
            it->second.second = i + 1;
    }
    std::size_t d = 0;
    while (d < names.size() && isColourLetter(names[d])) ++d;
    // The one-channel entries stay as they are when a name has a real layer, when the first name
    // is not a colour letter, or when "color" is already taken.
    if (layerDot || d == 0 || layers.count("color") != 0) return layers;
    std::map<std::string, std::pair<std::size_t, std::size_t>> result;
    result.emplace("color", std::make_pair(std::size_t{0}, d));
    // Entries that start inside the leading run are now covered by "color"; those starting at d or
    // later keep their ranges.
    for (const auto& [key, range] : layers)
        if (range.first >= d) result.emplace(key, range);
    return result;
}

// Passing true also discards an earlier record and starts with a default one. Whether a record is
// present is what readInput tests to decide if it collects the header.
void ImageWithHeaderReaderOpenEXR::setReadHeader(bool read) {
    if (read)
        header_ = ExrHeaderAttributes();
    else
        header_.reset();
}

std::unique_ptr<ov::ImageBase> ImageWithHeaderReaderOpenEXR::readInput(Imf::InputFile& file) {
    if (!header_) return ov::ImageReaderOpenEXR::readInput(file);
    ExrHeaderAttributes& record = *header_;
    record.allChannelsHalf = false;
    record.noColorLayer = false;
    record.attributes.clear();

    const Imf::Header& header = file.header();
    for (auto it = header.begin(); it != header.end(); ++it) {
        const std::string name = it.name();
        const Imf::Attribute& attribute = it.attribute();
        const std::string type = attribute.typeName();
        // The type name is checked as well, because the static_cast relies on it. An xDensity of
        // another type falls through to the general table.
        if (ov::equals_ignoring_ascii_case(name, "xDensity") && type == Imf::FloatAttribute::staticTypeName()) {
            // Density is in pixels per inch and an inch has 25.4 mm: 254 gives 0.1 mm. The aspect
            // ratio is pixel width over height, so a ratio of 2 makes the height 0.05 mm.
            const float x = 25.4f / static_cast<const Imf::FloatAttribute&>(attribute).value();
            record.pixelSizeMM = Imath::V2f(x, x / header.pixelAspectRatio());
            continue;
        }
        if (ov::equals_ignoring_ascii_case(name, "adoptedNeutral") && type == Imf::V2fAttribute::staticTypeName()) {
            record.adoptedNeutral = static_cast<const Imf::V2fAttribute&>(attribute).value();
            continue;
        }
        if (ov::equals_ignoring_ascii_case(name, "chromaticities") && type == Imf::ChromaticitiesAttribute::staticTypeName())
            continue;  // the base reader's primaries and white point below
        std::optional<ExrAttributeValue> value = toValue(attribute);
        if (!value) {
            std::cout << "Unknown attribute type: " << type << std::endl;
            continue;
        }
        // A name equal but for letter case overwrites the value under the first spelling.
        record.attributes[name] = std::move(*value);
    }

    // Taken from the file's own channel types, since the image handed out may have been converted
    // to float and no longer shows them. A file without channels counts as all half.
    bool allHalf = true;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
        allHalf = allHalf && it.channel().type == Imf::HALF;
    record.allChannelsHalf = allHalf;

    std::unique_ptr<ov::ImageBase> image = ov::ImageReaderOpenEXR::readInput(file);

    // These getters are asked only after the base reader has processed this file.
    record.channelNames = getChannelNames();
    record.layers = exrLayerMap(record.channelNames);
    const auto primaries = getPrimaries();
    const auto white = getWhitePoint();
    // Both are needed, as Imf::Chromaticities holds the three primaries and the white point
    // together. Rows are red, green and blue; columns are x and y.
    if (primaries && white) {
        Imf::Chromaticities c;
        c.red = Imath::V2f((*primaries)[0][0], (*primaries)[0][1]);
        c.green = Imath::V2f((*primaries)[1][0], (*primaries)[1][1]);
        c.blue = Imath::V2f((*primaries)[2][0], (*primaries)[2][1]);
        c.white = Imath::V2f((*white)[0], (*white)[1]);
        record.chromaticities = c;
    }
    record.noColorLayer = record.layers.count("color") == 0;
    return image;
}

bool ImageWithHeaderWriterOpenEXR::writeOutput(Imf::OStream& stream, Imf::Header& header, const ov::ImageBase& image,
                                               const std::vector<std::string>& names) {
    if (!header_) return ov::ImageWriterOpenEXR::writeOutput(stream, header, image, names);
    const ExrHeaderAttributes& record = *header_;
    const std::size_t channels = static_cast<std::size_t>(image.getChannels());
    std::vector<std::string> chosen;
    // With a record, the names passed in are not used. A record without names asks for the
    // defaults, and noColorLayer tells that call whether colour naming applies.
    if (record.channelNames.empty())
        chosen = getDefaultChannelNames(channels, !record.noColorLayer);
    else if (record.channelNames.size() != channels)
        throw std::runtime_error("number of channels and names not identical");
    else
        chosen = record.channelNames;

    // Attributes the header already has (the standard ones among them) are never replaced.
    for (const auto& [name, value] : record.attributes)
        if (!value.readOnly && header.find(name) == header.end()) insertAttribute(header, name, value.value);
    // Reverses the reader's calculation: 0.1 by 0.05 mm gives an aspect ratio of 2 and a density
    // of 254. The ratio is assigned directly because every Imf::Header already has that attribute,
    // so the loop above skips it.
    if (record.pixelSizeMM) {
        header.pixelAspectRatio() = record.pixelSizeMM->x / record.pixelSizeMM->y;
        header.insert("xDensity", Imf::FloatAttribute(25.4f / record.pixelSizeMM->x));
    }
    if (record.chromaticities) Imf::addChromaticities(header, *record.chromaticities);
    if (record.adoptedNeutral) Imf::addAdoptedNeutral(header, *record.adoptedNeutral);
    return ov::ImageWriterOpenEXR::writeOutput(stream, header, image, chosen);
}

bool readTextureOpenEXR(const std::wstring& path, ov::Image<float>& image, ExrHeaderAttributes* header) {
    ImageWithHeaderReaderOpenEXR reader;
    reader.setForceReadingAsHalf(true);
    reader.setForceReadingAsFloat(true);
    if (header != nullptr) reader.setReadHeader(true);
    if (!reader.readFile(nativePath(path))) return false;
    std::unique_ptr<ov::ImageBase> read = reader.releaseImage();
    // Both outputs are assigned only after this check, so a false result leaves the caller's image
    // and record untouched.
    auto* floats = dynamic_cast<ov::Image<float>*>(read.get());
    if (floats == nullptr) return false;
    image.swap(*floats);
    if (header != nullptr) *header = reader.takeHeaderAttributes().value_or(ExrHeaderAttributes());
    return true;
}

bool readTextureFromHeaderReader(const std::wstring& path, ov::Image<float>& image, ExrHeaderAttributes* header) {
    return readTextureOpenEXR(path, image, header);
}

bool writeImageOpenEXR(const std::wstring& path, const ov::ImageBase& image, const ExrHeaderAttributes& header,
                       bool zip) {
    // Checked before the writer gets the path, so a refused image does not touch an existing file.
    if (image.getDepth() > 1) throw std::runtime_error("Saving 3D textures using OpenEXR is not supported yet");
    ImageWithHeaderWriterOpenEXR writer;
    writer.setCompression(zip ? ov::ImageWriterOpenEXR::ZIP_COMPRESSION : ov::ImageWriterOpenEXR::NO_COMPRESSION);
    // The image's own value type is meant to set the precision; writeTextureOpenEXR chooses it by
    // passing a half or a float image.
    writer.setForceWritingAsHalf(false);
    writer.setHeaderAttributes(header);
    return writer.writeImage(image, nativePath(path), ov::ImageFormat::Exr);
}

bool writeTextureOpenEXR(const std::wstring& path, const ov::Image<float>& image, const ExrHeaderAttributes& header,
                         bool zip) {
    if (!header.allChannelsHalf) return writeImageOpenEXR(path, image, header, zip);
    ov::Image<Imath::half> halves(image.getDimensions());
    const std::uint64_t n = image.getValueCount();
    // Values that came unchanged from a half file convert back exactly. Others are rounded to 11
    // significant bits, and magnitudes from 65520 upwards become infinity.
    for (std::uint64_t i = 0; i < n; ++i) halves.data()[i] = Imath::half(image.data()[i]);
    return writeImageOpenEXR(path, halves, header, zip);
}

}  // namespace KORVELT::utils

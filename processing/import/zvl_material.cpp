/*
 * Builds a textured GGX material from one folder. Control starts in the source's createImporter,
 * which makes an importer, scans the folder for a CSV and texture paths, parses the CSV and then
 * loads the images; the results stay in the importer's contents and description. collectResources
 * reads that state later, so it must be filled first. It turns the images into colour, normal and
 * roughness maps and sets the remaining parameters from single numbers. A folder without a CSV, or
 * a CSV line reported as failed, yields a null importer, whereas a texture that cannot be loaded
 * is merely left out.
 */
#include "processing/import/zvl_material.h"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include <boost/regex.hpp>

#include "axf/node_names.h"
#include "axf/resource/color_spec.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/import/csv_text.h"
#include "processing/import/folder_paths.h"
#include "processing/import/import_helpers.h"
#include "processing/utils/console_output.h"
#include "processing/utils/freeimage_texture.h"

namespace KORVELT::import {

namespace fs = std::filesystem;

namespace {

constexpr int kInfo = 2, kWarning = 3, kError = 4;

// GGX, isotropic, Fresnel of Schlick's kind, no variant.
constexpr brdf::BRDFModel kGgxSchlick = static_cast<brdf::BRDFModel>(45);

constexpr const wchar_t* kWhiteSpace = L" \t\n\v\f\r";

std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    // Text of nothing but white space has to leave here, because substr throws for a start
    // position of npos.
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::wstring asciiLower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Perl syntax; the names are matched after ASCII lower-casing, so no locale folds other letters.
const boost::wregex& descriptionPattern() {
    // Used with regex_match, so the whole name must fit: "data.csv" does, "data.csv.bak" does not.
    static const boost::wregex pattern(L".*csv", boost::regex_constants::perl);
    return pattern;
}
const boost::wregex& texturePattern() {
    // Also matched against the whole name: "normal_texture.tif" fits, "normal_texture.tiff" and
    // "normal.tif" do not.
    static const boost::wregex pattern(L".*texture\\.tif", boost::regex_constants::perl);
    return pattern;
}
const boost::wregex& sizePattern() {
    // Searched for anywhere in the stem, which is not lower-cased first, so the "x" and "mm_" must
    // be in lower case. Both numbers need their decimal point: "10.0x20.5mm_" is found, "10x20mm_"
    // is not.
    static const boost::wregex pattern(L"[0-9]*\\.[0-9]*x[0-9]*\\.[0-9]*mm_", boost::regex_constants::perl);
    return pattern;
}

axf::ImageOrigin topLeft() {
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    return origin;
}

}  // namespace

// --- the folder scan ----------------------------------------------------------------------------

bool ZVLFolderContents::scanFolder(const std::wstring& folder_, const ZVLMaterialImporter& importer) {
    *this = ZVLFolderContents();
    folder = folder_;
    const fs::path absolute = fs::absolute(nativePath(folder));
    for (const fs::directory_entry& entry : listFolderByName(absolute)) {
        std::error_code error;
        // The error code overload keeps an entry that cannot be examined from throwing; such an
        // entry is then judged by its name like a file.
        if (entry.is_directory(error)) continue;
        const std::wstring file = widePath(entry.path().filename());
        const std::wstring folded = asciiLower(file);
        if (boost::regex_match(folded, descriptionPattern())) {
            // The first match in listing order wins, and a further CSV is passed over without a
            // log line.
            if (descriptionFile.empty()) {
                descriptionFile = widePath(entry.path());
                importer.log(kInfo, L"CSV found: " + quotedPath(file));
            }
        } else if (boost::regex_match(folded, texturePattern())) {
            textureFiles.push_back(widePath(entry.path()));
            importer.log(kInfo, L"Texture found: " + quotedPath(file));
        }
    }
    // Textures alone make no material, so the scan fails even when some were found.
    if (descriptionFile.empty()) {
        importer.log(kError, L"No CSV file found in directory " + quotedPath(widePath(absolute)));
        return false;
    }
    return true;
}

// --- the description ----------------------------------------------------------------------------

ZVLMaterialDescription::ZVLMaterialDescription() {
    // readDescriptionFile skips a bracketed word that is not in this set without a message. A new
    // keyword therefore needs an entry here and a branch there; with the entry alone it ends in
    // the "not handled yet" warning.
    for (const wchar_t* key : {L"Name", L"Material", L"DiffuseColorSpec", L"DiffuseColorLRGB", L"SpecularColorSpec",
                               L"SpecularColorLRGB", L"Roughness", L"RoughnessMin", L"RoughnessMax", L"Reflectivity"})
        keywords.insert(key);
    reset();
}

// These values also stand for keywords the file leaves out. The range 0 to 1, for example, passes
// a roughness texture through unscaled, since r * 1 + 0 is r.
void ZVLMaterialDescription::reset() {
    name.clear();
    diffuseSpectrum = ov::Spectrum();
    diffuseRgb = {0.0f, 0.0f, 0.0f};
    specularSpectrum = ov::Spectrum();
    specularRgb = {0.0f, 0.0f, 0.0f};
    roughness = 0.0f;
    roughnessMin = 0.0f;
    roughnessMax = 1.0f;
    reflectivity = 1.0f;
    for (ZVLTexture* slot : {&normalTexture, &diffuseColorTexture, &specularColorTexture, &roughnessTexture})
        *slot = ZVLTexture();
}

// The text holds start, step, count and then the values: "400 10 3 0.1 0.2 0.3" gives 0.1 at 400,
// 0.2 at 410 and 0.3 at 420. Tokens beyond the count are ignored, and a refused text leaves the
// spectrum empty.
bool parseSpectrumValue(const std::wstring& text, ov::Spectrum& spectrum, const std::wstring& place) {
    spectrum = ov::Spectrum();
    const std::vector<std::wstring> tokens = splitAt(trimmed(text), L" ");
    // Three leading numbers and at least one value; this also makes the fixed indices below valid.
    if (tokens.size() < 4) return false;
    const std::int64_t start = parseInt(tokens[0]);
    const std::int64_t step = parseInt(tokens[1]);
    const std::int64_t count = parseInt(tokens[2]);
    // In 64 bits, so that neither a count near the int maximum nor large wavelengths overflow.
    if (count < 1 || count + 3 > static_cast<std::int64_t>(tokens.size())) return false;
    std::vector<float> wavelengths, values;
    wavelengths.reserve(static_cast<std::size_t>(count));
    values.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        wavelengths.push_back(static_cast<float>(start + i * step));
        values.push_back(parseFinitePrefix(tokens[static_cast<std::size_t>(i + 3)],
                                           place + L", value " + std::to_wstring(i + 1)));
    }
    spectrum.assign(wavelengths, values);
    return !spectrum.isEmpty();
}

// Needs exactly three tokens. With any other number the caller's colour stays as it was.
bool parseColorTriple(const std::wstring& text, std::array<float, 3>& rgb, const std::wstring& place) {
    const std::vector<std::wstring> tokens = splitAt(text, L" ");
    if (tokens.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = parseFinitePrefix(tokens[i], place + L", value " + std::to_wstring(i + 1));
    return true;
}

// A line such as "[Roughness];0.3" splits into the bracketed keyword and its value. The callback's
// result goes to forEachLine only, so a failure is carried out to the caller in the flag.
bool ZVLMaterialDescription::readDescriptionFile(const std::wstring& path, const ZVLMaterialImporter& importer) {
    bool good = true;
    forEachLine(path, [&](const std::wstring& line) {
        const std::wstring stripped = trimmed(line);
        if (!stripped.empty() && stripped.front() == L'#') return true;
        const std::vector<std::wstring> fields = splitAt(line, L",;");
        if (fields.empty() || fields.front().empty()) return true;
        const std::wstring first = trimmed(fields.front());
        // The length is tested first because front() and back() are undefined on an empty string,
        // and a first field of blanks trims to nothing.
        if (first.size() < 2 || first.front() != L'[' || first.back() != L']') return true;
        const std::wstring keyword = first.substr(1, first.size() - 2);
        if (keywords.find(keyword) == keywords.end()) return true;

        // False for every key when the line has no second field. That is what allows the branches
        // below to dereference the value pointer unchecked; a known keyword without a value falls
        // through to the warning.
        const auto is = [&](const wchar_t* key) {
            return fields.size() >= 2 && ov::equals_ignoring_ascii_case(keyword, key);
        };
        const auto fail = [&](const std::wstring& text) {
            importer.log(kError, text);
            good = false;
            return false;
        };
        const std::wstring* value = fields.size() >= 2 ? &fields[1] : nullptr;
        if (is(L"Name")) {
            name = *value;
        } else if (is(L"Material")) {
            // The type is checked but not stored, because collectResources sets the same GGX model
            // for every folder.
            if (!ov::equals_ignoring_ascii_case(trimmed(*value), L"GGXLambert"))
                return fail(L"Unsupport material type: " + first);
        } else if (is(L"DiffuseColorSpec")) {
            if (!parseSpectrumValue(*value, diffuseSpectrum, first)) return fail(L"Failed to load " + first);
        } else if (is(L"DiffuseColorLRGB")) {
            if (!parseColorTriple(*value, diffuseRgb, first)) return fail(L"Failed to load " + first);
        } else if (is(L"SpecularColorSpec")) {
            if (!parseSpectrumValue(*value, specularSpectrum, first)) return fail(L"Failed to load " + first);
        } else if (is(L"SpecularColorLRGB")) {
            if (!parseColorTriple(*value, specularRgb, first)) return fail(L"Failed to load " + first);
        } else if (is(L"Roughness")) {
            roughness = parseFinitePrefix(*value, first);
        } else if (is(L"RoughnessMax")) {
            roughnessMax = parseFinitePrefix(*value, first);
        } else if (is(L"RoughnessMin")) {
            roughnessMin = parseFinitePrefix(*value, first);
        } else if (is(L"Reflectivity")) {
            reflectivity = parseFinitePrefix(*value, first);
        } else {
            importer.log(kWarning, L"Keyword " + first + L" not handled yet");
        }
        return true;
    });
    return good;
}

void ZVLMaterialDescription::readTextures(const std::vector<std::wstring>& paths, const ZVLMaterialImporter& importer) {
    for (const std::wstring& path : paths) {
        const fs::path file = nativePath(path);
        std::error_code error;
        // A file that has vanished since the scan, or that fails to load, is skipped, and its slot
        // keeps what it had.
        if (!fs::exists(file, error)) continue;
        ZVLTexture texture;
        if (!utils::loadTextureFreeImage(path, texture.image, true, nullptr)) continue;
        const std::wstring stem = widePath(file.stem());

        boost::wsmatch size;
        if (boost::regex_search(stem, size, sizePattern())) {
            const std::wstring text = size.str();
            utils::printConsoleLine(ov::to_utf8(text));
            // For "10.0x20.5mm_" the split is at index 4: "10.0" gives 10, and the prefix parse of
            // "20.5mm_" stops after 20.5.
            const std::size_t x = text.find(L'x');
            texture.sizeX = parseFloatPrefix(text.substr(0, x));
            texture.sizeY = parseFloatPrefix(text.substr(x + 1));
        } else {
            // A name without a size gets an extent of 1 by 1.
            texture.sizeX = texture.sizeY = 1.0;
        }

        // The first matching word decides, so a stem with both "roughness" and "normal" goes to
        // the roughness slot. When two files fit the same slot, the later one replaces the
        // earlier.
        const std::wstring folded = asciiLower(stem);
        if (contains(folded, L"diffusecolor")) {
            diffuseColorTexture = std::move(texture);
        } else if (contains(folded, L"specularcolor")) {
            specularColorTexture = std::move(texture);
        } else if (contains(folded, L"roughness")) {
            roughnessTexture = std::move(texture);
        } else if (contains(folded, L"normal")) {
            // The decode works on consecutive triples; another count is no normal map.
            if (texture.image.getChannels() != 3)
                importer.log(kWarning, L"Texture " + quotedPath(stem) + L" does not have three channels");
            else
                normalTexture = std::move(texture);
        } else if (contains(folded, L"bump")) {
            importer.log(kWarning, L"Texture " + quotedPath(stem) + L" not handled yet");
        } else {
            importer.log(kWarning, L"Texture " + quotedPath(stem) + L" unknown");
        }
    }
}

bool ZVLMaterialDescription::readFromFolder(const ZVLFolderContents& contents, const ZVLMaterialImporter& importer) {
    // The images are loaded only once the description has been accepted, which spares that work
    // for a folder that is refused anyway.
    if (!readDescriptionFile(contents.descriptionFile, importer)) return false;
    readTextures(contents.textureFiles, importer);
    return true;
}

// --- the importer and its source -----------------------------------------------------------------

ZVLMaterialImporter::ZVLMaterialImporter(const std::wstring& materialName) : SvbrdfImporter(materialName) {}

bool ZVLMaterialImporter::fillMetaData(axf::AxFDocEntry*, MetaDataImportCallback&) {
    log(kWarning, L"Migration of ZVL_CSV metadata into Orvane AxF metadata definition not implemented yet");
    return true;
}

bool ZVLMaterialImporter::collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) {
    svbrdf.clearModel();
    setBrdfModel(kGgxSchlick);
    const axf::ImageOrigin origin = topLeft();
    const brdf::SvbrdfColorSpecPtr srgb = axf::resource::ColorSpec::sRgbE();
    // The map setters take a pointer to two doubles. Each caller stores the array in a local
    // first, so that it is alive during the call.
    const auto extent = [](const ZVLTexture& slot) { return std::array<double, 2>{slot.sizeX, slot.sizeY}; };

    // An image without values means that no texture filled the slot; no map is set then. The same
    // test guards the other slots.
    if (description.diffuseColorTexture.image.getValueCount() != 0) {
        const auto size = extent(description.diffuseColorTexture);
        setDiffuseColorMap(decodedSrgb(description.diffuseColorTexture.image), srgb, origin, size.data());
    }
    if (description.specularColorTexture.image.getValueCount() != 0) {
        const auto size = extent(description.specularColorTexture);
        setSpecularColorMap(decodedSrgb(description.specularColorTexture.image), srgb, origin, size.data());
    }
    if (description.normalTexture.image.getValueCount() != 0) {
        ov::Image<float> normals(description.normalTexture.image);
        float* values = normals.data();
        const std::size_t count = normals.getValueCount();
        // Moves stored components to signed ones: 0 becomes -1, 0.5 becomes 0 and 1 stays 1, so a
        // stored (0.5, 0.5, 1) is the direction (0, 0, 1).
        for (std::size_t i = 0; i < count; ++i) values[i] = 2.0f * values[i] - 1.0f;
        // Each triple is one pixel, because readTextures admits only three-channel images to this
        // slot.
        for (std::size_t i = 0; i + 3 <= count; i += 3) {
            const float length = std::sqrt(values[i] * values[i] + values[i + 1] * values[i + 1] +
                                           values[i + 2] * values[i + 2]);
            // A stored (0.5, 0.5, 0.5) decodes to the zero vector. Dividing by its length would
            // give NaN, so it stays zero.
            if (length == 0.0f) continue;
            for (std::size_t k = 0; k < 3; ++k) values[i + k] /= length;
        }
        const auto size = extent(description.normalTexture);
        setNormalMap(normals, origin, size.data());
    }
    if (description.roughnessTexture.image.getValueCount() != 0) {
        const ov::Image<float>& source = description.roughnessTexture.image;
        const std::size_t channels = source.getChannels();
        // The result has one channel whatever the source has; its value count is therefore the
        // number of pixels, which the loop below relies on.
        ov::Image<float> lobe(ov::ImageDimensions(source.getWidth(), source.getHeight(), source.getDepth(), 1));
        if (channels != 1 && channels != 3)
            log(kWarning, L"Textures doesn't have expected number of channels - using just the first channel");
        const float low = description.roughnessMin;
        const float range = description.roughnessMax - description.roughnessMin;
        const float* in = source.data();
        float* out = lobe.data();
        // The input steps by a whole pixel while the output steps by one value, which keeps both
        // aligned for any channel count.
        for (std::size_t i = 0; i < lobe.getValueCount(); ++i, in += channels) {
            // The weights add up to 32, so a grey pixel keeps its value: 0.5 in all three channels
            // gives (5.5 + 8 + 2.5) / 32 = 0.5.
            const float r = channels == 3 ? (11.0f * in[0] + 16.0f * in[1] + 5.0f * in[2]) / 32.0f : in[0];
            // The texture value is scaled into the described range and then squared. With a range
            // of 0.2 to 0.6, a pixel of 0.5 gives 0.5 * 0.4 + 0.2 = 0.4, and 0.16 is stored.
            const float alpha = r * range + low;
            out[i] = alpha * alpha;
        }
        const auto size = extent(description.roughnessTexture);
        setLobeParametersMap(lobe, origin, size.data());
    } else {
        // Without a roughness texture the single value applies to the whole surface, and the
        // minimum and maximum play no part.
        svbrdf.setUniformParameter(axf::SpecularLobes, description.roughness);
    }
    svbrdf.setUniformParameter(axf::Fresnel, description.reflectivity);
    return true;
}

ZVLMaterialSource::ZVLMaterialSource(std::wstring name, std::wstring folder_)
    : MaterialSource(std::move(name)), folder(std::move(folder_)) {}

// Every call makes a new importer and reads the folder again, so edits to the files between two
// calls are picked up. The result is null when the scan or the description fails, and callers have
// to check for that.
std::shared_ptr<MaterialImporter> ZVLMaterialSource::createImporter(MaterialSourceFilter*) {
    auto importer = std::make_shared<ZVLMaterialImporter>(getName());
    if (!importer->contents.scanFolder(folder, *importer)) return nullptr;
    const bool read = importer->description.readFromFolder(importer->contents, *importer);
    // The name comes from the file's "Name" line and is escaped because it serves as a node name.
    // It is separate from the material name passed to the importer above.
    importer->setLinkName(axf::escapeNodeName(importer->description.name));
    if (!read) return nullptr;
    return importer;
}

}  // namespace KORVELT::import

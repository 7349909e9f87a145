// The customer package's material: its texture files become the SVBRDF's maps by the suffix of
// their names, its CxF colour is stored and fitted, its metadata give roughness, anisotropy,
// Fresnel value, coating and the height map's depth, and selected values go back into the
// metadata.
#include "processing/import/customer_package.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/resource_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/image/image.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/text_conversion.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/measurement_spectrum_nodes.h"
#include "processing/import/folder_paths.h"
#include "processing/import/import_helpers.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/freeimage_texture.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {

namespace {

constexpr const wchar_t* kText = L"XML2AXF.text";

// Picture files without a stored resolution count as 150 dots per inch.
constexpr std::uint32_t kDefaultDotsPerMeter = 5905;

// Wraps the bare enum value in the object the map setters take, so a call site can name a corner
// in one expression.
axf::ImageOrigin origin(axf::EImageOriginBase::value_type value) {
    axf::ImageOrigin o;
    o.assign(value);
    return o;
}

// Works on its own copy and folds only A to Z, so the result does not depend on the locale;
// letters outside ASCII stay as they are.
std::wstring asciiLower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Both sides are folded, so either may hold capitals. A non-ASCII character such as the micro sign
// has to match exactly.
bool equalsIgnoringCase(const std::wstring& a, const wchar_t* b) { return asciiLower(a) == asciiLower(b); }

// A single pixel with one channel per value: three values make a colour, one value makes a scalar
// map. It stands for a map that is the same everywhere, which is why its callers pass no extent.
ov::Image<float> constantImage(std::initializer_list<float> values) {
    ov::Image<float> image(ov::ImageDimensions(1, 1, 1, values.size()));
    std::copy(values.begin(), values.end(), image.data());
    return image;
}

std::wstring number(float value) { return ov::from_utf8(ov::toString(value)); }

// The entry's text value, none when it has none.
std::optional<axf::AxFDocValue> entryValue(axf::AxFDocument& document, const std::string& path) {
    // A document without a root, an unknown path and an entry without the text dataset all end the
    // same way, so callers need only one test.
    axf::AxFDocBaseNode* entry = document.root != nullptr ? document.root->findByPath(path) : nullptr;
    if (entry == nullptr || !entry->hasValue(kText)) return std::nullopt;
    return entry->getValue(kText);
}

}  // namespace

namespace velk {

// Only the part from the last underscore on counts, compared in lower case: "Wood_Oak_DIF" gives
// "_dif" and so "diffuse". An empty result covers both a stem without an underscore and an unknown
// suffix; loadTexture tells the two apart in its log by looking for the underscore itself.
std::string textureType(const std::wstring& stem) {
    static const std::map<std::wstring, std::string> types = {
        {L"_d", "diffuse"}, {L"_dif", "diffuse"}, {L"_s", "specular"},  {L"_a", "alpha"},      {L"_n", "normal"},
        {L"_ccn", "cc_normal"}, {L"_h", "height"}, {L"_height", "height"}, {L"_r", "lobe"},
    };
    const std::size_t underscore = stem.rfind(L'_');
    if (underscore == std::wstring::npos) return {};
    const auto found = types.find(asciiLower(stem.substr(underscore)));
    return found != types.end() ? found->second : std::string();
}

// Takes the height map's depth in millimetres from a number of micrometres inside the stem.
// "Oak_500um_h" and "Oak_500_um_h" both give 0.5. When no number can be had, the depth passed in
// comes back unchanged, so a value from the metadata survives.
float depthFromStem(const std::wstring& stem, float depth, const VelkMaterialImporter& importer) {
    // The form with an underscore before the unit has to be tried first. In "Oak_500_um_h" a
    // search for "um_" alone would stop after the second underscore and leave empty text in place
    // of "500".
    std::size_t unit = stem.rfind(L"_um_");
    if (unit == std::wstring::npos) unit = stem.rfind(L"um_");
    // The search for the underscore before the number starts one character ahead of the unit. With
    // the unit at position 0 that index would wrap round to npos and search the whole stem, so
    // this case counts as not found.
    const std::size_t underscore =
        unit == std::wstring::npos || unit == 0 ? std::wstring::npos : stem.rfind(L'_', unit - 1);
    if (underscore == std::wstring::npos) {
        importer.log(severity::warning, L"Measured maximum depth could not be inferred from filename " + stem +
                                            L" assume default value of " + number(depth) + L" mm");
        return depth;
    }
    float micrometres = 0.0f;
    const ov::detail::from_string_result result = parseFloat(stem.substr(underscore + 1, unit - underscore - 1), micrometres);
    // A depth that is no finite number would scale the whole map into nonsense.
    if (result.ec != std::errc{} || !result.complete || !std::isfinite(micrometres)) {
        importer.log(severity::error, L"Problem with filename parsing: " + stem);
        return depth;
    }
    // Micrometres become millimetres, the unit of maxDepth.
    return micrometres / 1000.0f;
}

// Physical size in millimetres from pixel counts and pixels per metre, worked out for each axis by
// itself. 1000 pixels at the default 5905 give 1000 * 1000 / 5905, rounded to 169.348 mm.
std::array<double, 2> textureExtent(std::uint64_t width, std::uint64_t height, const std::uint32_t dotsPerMeter[2]) {
    const auto millimetres = [](std::uint64_t pixels, std::uint32_t resolution) {
        // A resolution of zero means the file states none; replacing it here also keeps the
        // division below from dividing by zero.
        if (resolution == 0) resolution = kDefaultDotsPerMeter;
        const float size = static_cast<float>(pixels) * 1000.0f / static_cast<float>(resolution);
        // Rounds to a thousandth of a millimetre while still in float, then widens.
        return static_cast<double>(std::round(size * 1000.0f) / 1000.0f);
    };
    return {millimetres(width, dotsPerMeter[0]), millimetres(height, dotsPerMeter[1])};
}

}  // namespace velk

// Overwrites only those parameters for which the metadata hold a usable value; the others keep
// what the caller put in. False means the metadata node is missing and nothing was changed, so
// collectResources can carry on with its defaults.
bool VelkMaterialImporter::readMaterialParameters(axf::AxFMaterialNode* material,
                                                  VelkMaterialParameters& parameters) const {
    axf::AxFMetaDataNode* node = material != nullptr ? material->getMetaDataEntry(metaDataNodeName, false) : nullptr;
    if (node == nullptr) {
        log(severity::error, L"Expected metadata node " + toWString(metaDataNodeName) + L" not found");
        return false;
    }
    axf::AxFDocument document(node, nullptr, false);
    // Metadata come from the customer's description: a value that is no finite number is left
    // out rather than carried into the maps.
    const auto readFloat = [&](const std::string& path) -> std::optional<float> {
        // An absent entry and text that does not convert give none without a message; only a
        // number that converts but is infinite or NaN is logged.
        const std::optional<axf::AxFDocValue> value = entryValue(document, path);
        float out = 0.0f;
        if (!value || !value->toFloat(out, 0.0f)) return std::nullopt;
        if (!std::isfinite(out)) {
            log(severity::warning, L"Metadata value " + toWString(path) + L" is not a finite number and is ignored");
            return std::nullopt;
        }
        return out;
    };

    // The group gives a first Fresnel value: 0.5 for solid lacquer, 0.75 for the metallic,
    // pearlescent and heliochrome ones, 0.25 for any other text. Without the entry the value stays
    // as it came in. It has to run before the Fresnel0 tag is read, since that tag may replace it.
    if (const std::optional<axf::AxFDocValue> group = entryValue(document, "Material/VisualMaterialGroup")) {
        std::wstring text;
        group->toText(text);
        if (equalsIgnoringCase(text, L"vmg_Lacquer_Solid"))
            parameters.fresnel = 0.5f;
        else if (equalsIgnoringCase(text, L"vmg_Lacquer_Metallic") || equalsIgnoringCase(text, L"vmg_Lacquer_Pearlescent") ||
                 equalsIgnoringCase(text, L"vmg_Lacquer_Heliochrome"))
            parameters.fresnel = 0.75f;
        else
            parameters.fresnel = 0.25f;
    }
    // The tag can only switch the coat on or confirm that there is none; a material already marked
    // as coated is not asked again.
    if (!parameters.coated)
        if (const std::optional<axf::AxFDocValue> coated = entryValue(document, "Tags/Coated")) {
            bool value = false;
            if (coated->toBool(value, false)) parameters.coated = value;
        }
    if (const std::optional<float> roughness = readFloat("Tags/Roughness")) parameters.roughness = *roughness;
    if (const std::optional<float> anisotropy = readFloat("Tags/Anisotropy")) parameters.anisotropy = *anisotropy;
    // Depends on the coat flag settled above: a coated material keeps the value from its group.
    // For an uncoated one the tag wins only above 0.1, so solid lacquer with a tag of 0.08 stays
    // at 0.5, while a tag of 0.9 replaces it.
    if (!parameters.coated)
        if (const std::optional<float> f0 = readFloat("Tags/Fresnel0"); f0 && *f0 > 0.1f) parameters.fresnel = *f0;

    // The height is used only when a unit entry stands beside it, because the number alone does
    // not tell its scale.
    const std::optional<axf::AxFDocValue> unit = entryValue(document, "Measurement/MaxHeight/Unit");
    if (unit && entryValue(document, "Measurement/MaxHeight/Height")) {
        std::wstring text;
        // Factor from the stated unit to millimetres. A height of 250 in micrometres becomes 0.25.
        // Text that matches none of the units below leaves the factor at 1, so the number is read
        // as millimetres.
        float factor = 1.0f;
        if (unit->toText(text)) {
            if (equalsIgnoringCase(text, L"nm"))
                factor = 0.000001f;
            else if (equalsIgnoringCase(text, L"\u00B5m") || equalsIgnoringCase(text, L"um") ||
                     equalsIgnoringCase(text, L"?m"))
                factor = 0.001f;
            else if (equalsIgnoringCase(text, L"cm"))
                factor = 10.0f;
        }
        // Zero is treated like a missing height: it would flatten the height map, which is scaled
        // to this depth.
        if (const std::optional<float> height = readFloat("Measurement/MaxHeight/Height"); height && *height != 0.0f)
            parameters.maxDepth = *height * factor;
    }
    return true;
}

// Stores the spectra of one CxF measurement under the material's resources and, if asked, fits the
// SVBRDF to them. The return value is the resource path of the stored spectra, or an empty string
// when one of the handled failures occurred; collectResources chooses the BRDF model by whether it
// is empty.
std::string VelkMaterialImporter::importCxFColour(axf::AxFMaterialNode* material, const std::wstring& path, bool fit) {
    axf::AxFResourceCollectionNode* resources = material != nullptr ? material->getResourcesNode(true) : nullptr;
    if (resources == nullptr) {
        log(severity::warning, L"Failed to retrieve the resource root node");
        return {};
    }
    try {
        const std::unique_ptr<cxf::CxFReadAdaptor> reader = cxf::createCxFReadAdaptor(path);
        if (!reader) {
            log(severity::warning, L"Failed to open CxF file " + path);
            return {};
        }
        std::uint64_t index = 0;
        // A lone measurement is taken whatever it is called. Otherwise the one named like the
        // material is looked for, first by the unescaped node name and then by its plain ASCII
        // form, and without a match nothing is imported.
        if (reader->getNumMeasurements() != 1) {
            log(severity::warning, L"Multiple colors found");
            const std::wstring name = axf::unescapeNodeName(material->getName());
            std::optional<std::uint64_t> found = findNamedIndex(*reader, name);
            if (!found) found = findNamedIndex(*reader, utils::toPlainAsciiString(name));
            if (!found) {
                log(severity::warning, L"No measurement found in CxF file " + path);
                return {};
            }
            index = *found;
        }
        // The call to get waits for the reader to deliver the measurement, so an exception raised
        // while reading surfaces here, inside the try block.
        const std::shared_ptr<ov::measurement::AnyMeasurement> any = reader->getMeasurement(index).get();
        if (any->getNumSamples() == 0) {
            log(severity::warning, L"No appropriate measurement samples found in CxF file " + path);
            return {};
        }
        if (const auto measurement = std::dynamic_pointer_cast<ov::measurement::Measurement>(any)) {
            // The spectra are written before the fit, so a measurement that cannot be stored never
            // reaches the SVBRDF.
            axf::AxFResourceCollectionNode* stored = fitting::writeMeasurementSpectra(measurement, resources);
            if (stored == nullptr) {
                log(severity::error, L"Measurement " + measurement->getName() + L" from " + path +
                                         L" could not be stored in AxF");
                return {};
            }
            const std::string resourcePath = stored->getResourcePath();
            if (fit) {
                // A single-sample GGX fit without coat; ZR9x instruments take their Ward fit.
                const fitting::MeasurementFittingOptions options{.excludeNearSpecular = false,
                                                                 .clearCoatIor = 1.0f,
                                                                 .nonRefractiveCoat = false,
                                                                 .initialF0 = -1.0f,
                                                                 .instrumentSpecificFit = true,
                                                                 .specularLobeParameter = 0.04f,
                                                                 .specularAmount = 0.0f,
                                                                 .brdfModel = 45,
                                                                 .spatialFit = false,
                                                                 .spatialFitter = 2};
                (void)fitting::fitMeasurement(*measurement, nullptr, svbrdf, axf::resource::ColorSpec::sRgbE(), options,
                                              utils::Progress());
            }
            return resourcePath;
        }
        if (const auto unsupported = std::dynamic_pointer_cast<ov::measurement::UnsupportedMeasurement>(any)) {
            log(severity::warning, L"Cannot read measurement " + std::to_wstring(index) + L"\"" +
                                       unsupported->getName() + L"\" in CxF file " + path + L": " +
                                       unsupported->getErrorMessage());
            return {};
        }
        log(severity::error,
            L"Unknown measurement type for measurement " + std::to_wstring(index) + L"in CxF file " + path);
        return {};
    } catch (const std::runtime_error& e) {
        // Only runtime_error and the types derived from it become a log entry and an empty result;
        // other exceptions leave the method.
        log(severity::error, L"Error during import of " + path + L": " + ov::from_utf8(e.what()));
        return {};
    }
}

// Turns one picture file into the map its suffix names. A file that cannot be used is logged and
// skipped, so the remaining textures are still loaded. A height map may also change
// parameters.maxDepth, which writeBackParameters later puts into the metadata.
void VelkMaterialImporter::loadTexture(const std::wstring& path, VelkMaterialParameters& parameters) {
    ov::Image<float> image;
    std::uint32_t dotsPerMeter[2] = {0, 0};
    // A picture without pixels is as unusable as one that does not load.
    if (!utils::loadTextureFreeImage(path, image, true, dotsPerMeter) || image.getValueCount() == 0) {
        log(severity::error, L"Failed to load texture file " + path);
        return;
    }
    if (image.getDepth() >= 2) {
        log(severity::warning, L"No 3D textures supported yet: " + path);
        return;
    }
    const std::wstring stem = widePath(nativePath(path).stem());
    if (stem.find(L'_') == std::wstring::npos) {
        log(severity::warning, L"Invalid filename pattern (texture type could no be deduced): " + stem);
        return;
    }
    const std::string type = velk::textureType(stem);
    if (type.empty()) {
        log(severity::warning, L"Texturetype of file " + stem + L" not recognized");
        return;
    }
    const std::array<double, 2> extent = velk::textureExtent(image.getWidth(), image.getHeight(), dotsPerMeter);
    const axf::ImageOrigin topLeft = origin(axf::EImageOriginBase::TOP_LEFT);
    // Normals are stored in pictures as 0 to 1 and needed as -1 to 1: 0 becomes -1, 0.5 becomes 0
    // and 1 stays 1. The image is changed in place, so this may run only once per image.
    const auto toSignedUnit = [&image] {
        float* values = image.data();
        for (std::size_t i = 0, n = image.getValueCount(); i < n; ++i) values[i] = 2.0f * values[i] - 1.0f;
    };

    if (type == "normal") {
        toSignedUnit();
        setNormalMap(image, topLeft, extent.data());
    } else if (type == "cc_normal") {
        toSignedUnit();
        setClearCoatNormalMap(image, topLeft, extent.data());
    } else if (type == "diffuse") {
        setDiffuseColorMap(decodedSrgb(image), axf::resource::ColorSpec::sRgbE(), topLeft, extent.data());
    } else if (type == "specular") {
        setSpecularColorMap(decodedSrgb(image), axf::resource::ColorSpec::sRgbE(), topLeft, extent.data());
    } else if (type == "lobe") {
        setLobeParametersMap(image, topLeft, extent.data());
    } else if (type == "height") {
        // A height map has a single channel. If the picture has more, the first of each pixel is
        // taken, hence the step of channels in the source index.
        ov::Image<float> height(ov::ImageDimensions(image.getWidth(), image.getHeight(), 1, 1));
        const std::size_t channels = image.getChannels();
        const std::size_t pixels = height.getValueCount();
        // Starting at minus infinity lets any real height replace it. A NaN height never does,
        // because std::max keeps its first argument when the comparison with NaN fails.
        float largest = -INFINITY;
        for (std::size_t i = 0; i < pixels; ++i) {
            height.data()[i] = image.data()[i * channels];
            largest = std::max(largest, height.data()[i]);
        }
        // A depth in the file name takes precedence over the one from the metadata, which is
        // passed in as the fallback.
        parameters.maxDepth = velk::depthFromStem(stem, parameters.maxDepth, *this);
        if (largest > 0.0f && std::isfinite(largest)) {
            // Makes the largest height equal to the depth. With a largest value of 0.8 and a depth
            // of 0.5 mm the scale is 0.625, and a pixel of 0.4 becomes 0.25 mm.
            const float scale = parameters.maxDepth / largest;
            for (std::size_t i = 0; i < pixels; ++i) height.data()[i] *= scale;
        } else {
            // No largest value to scale by: the heights are kept as the file has them.
            log(severity::warning, L"Height map " + path + L" has no positive largest value and is not scaled");
        }
        setHeightMap(height, topLeft, extent.data());
        log(severity::info, L"Loaded map " + stem + L" successfully (" + number(static_cast<float>(extent[0])) + L" x " +
                                number(static_cast<float>(extent[1])) + L" mm)");
    } else {
        log(severity::warning, L"Import of map " + stem + L" not supported yet");
    }
}

// Puts the values the import ended up with back into the metadata: the coat flag, the roughness
// and the maximum depth. The material must not be null here; a missing metadata node simply means
// there is nothing to update.
void VelkMaterialImporter::writeBackParameters(axf::AxFMaterialNode* material,
                                               const VelkMaterialParameters& parameters) const {
    axf::AxFMetaDataNode* node = material->getMetaDataEntry(metaDataNodeName, false);
    if (node == nullptr) return;
    const std::string dataset = ov::to_utf8(kText);
    // Only values the metadata already hold are replaced; nothing is added.
    const auto existing = [&](const std::string& path) -> axf::AxFBaseNode* {
        axf::AxFBaseNode* entry = node->getNodeByPath(path);
        return entry != nullptr && entry->hasDataset(dataset) ? entry : nullptr;
    };
    const auto writeFloat = [&](axf::AxFBaseNode* entry, float value) {
        entry->writeFloatValue(dataset, value);
        entry->clearDatasetDataType(dataset);
    };
    if (axf::AxFBaseNode* coated = existing("Tags/Coated")) {
        const std::uint8_t value = parameters.coated ? 1 : 0;
        coated->writeBooleanDataset(dataset, &value, 0, nullptr);
    }
    if (axf::AxFBaseNode* roughness = existing("Tags/Roughness")) writeFloat(roughness, parameters.roughness);
    axf::AxFBaseNode* height = existing("Measurement/MaxHeight/Height");
    axf::AxFBaseNode* unit = existing("Measurement/MaxHeight/Unit");
    // Height and unit are handled as a pair, as when reading. The depth is held in millimetres and
    // converted back to the unit already stated: 0.25 mm is written as 0.025 for cm, 250 for
    // micrometres and 250000 for nm.
    if (height != nullptr && unit != nullptr) {
        std::wstring text;
        unit->readWString(dataset, text);
        float depth = parameters.maxDepth;
        if (equalsIgnoringCase(text, L"cm")) {
            depth *= 0.1f;
        } else if (equalsIgnoringCase(text, L"\u00B5m") || equalsIgnoringCase(text, L"um")) {
            depth *= 1000.0f;
        } else if (equalsIgnoringCase(text, L"nm")) {
            depth *= 1000000.0f;
        } else {
            // For any other unit text the depth goes out in millimetres and the unit is set to
            // match. That includes "?m", which is read as micrometres: both entries change
            // together, so the stated height keeps its size.
            unit->writeWStringDataset(dataset, L"mm");
        }
        writeFloat(height, depth);
    }
}

// Builds the whole SVBRDF for one material. The order matters: metadata first, then the colour fit
// or the model choice, then constant maps that depend on that model, then the textures, then
// fallbacks for what is still absent, and last the write-back. Single textures or colours that
// fail are only logged, so true comes back even when fallbacks had to fill in.
bool VelkMaterialImporter::collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter*,
                                            utils::ProgressListener*) {
    // The same importer serves the package's own material and its children. Entry names are held
    // in the escaped form in which nodes are named, so they can be compared directly.
    const std::string& name = material->getName();
    VelkPackageEntry entry;
    if (name == package.name) {
        entry = package;
    } else {
        const auto child = std::find_if(children.begin(), children.end(),
                                        [&](const VelkPackageEntry& c) { return c.name == name; });
        if (child == children.end()) throw std::runtime_error("Original resources not found");
        entry = *child;
    }
    const brdf::SvbrdfColorSpecPtr target = axf::resource::ColorSpec::sRgbE();
    const axf::ImageOrigin bottomLeft = origin(axf::EImageOriginBase::BOTTOM_LEFT);

    VelkMaterialParameters parameters;
    (void)readMaterialParameters(material, parameters);

    // The first CxF file in scan order is used. validatePackage holds the package itself to one
    // such file, but does not count those of a child.
    const bool fitted = !entry.cxfFiles.empty() && !importCxFColour(material, entry.cxfFiles.front(), true).empty();
    if (!fitted) {
        const int anisotropic = parameters.anisotropy > 0.0f ? 1 : 0;
        const int fresnel = parameters.fresnel > 0.0f ? 1 : 0;
        // The model number is a sum: 8 as the base, 4 more with anisotropy and 15 more with a
        // Fresnel value. The possible results are 8, 12, 23 and 27. Changing the enum's numbering
        // would silently change the model chosen here.
        setBrdfModel(static_cast<brdf::BRDFModel>(8 + 4 * anisotropic + 15 * fresnel));
    }

    // Has to follow the model choice, since svbrdf.anisotropic decides the number of channels. The
    // second lobe value is a product: roughness 0.4 with anisotropy 0.5 gives 0.4 and 0.2.
    if (!hasLobeParametersMap())
        setLobeParametersMap(svbrdf.anisotropic
                                 ? constantImage({parameters.roughness, parameters.anisotropy * parameters.roughness})
                                 : constantImage({parameters.roughness}),
                             bottomLeft, nullptr);
    // A positive value is not enough: the model in use must have a Fresnel term, and a map that is
    // already there is kept.
    if (parameters.fresnel > 0.0f && !hasFresnelMap() && svbrdf.hasFresnel)
        setFresnelMap(constantImage({parameters.fresnel}), bottomLeft, nullptr);
    if (parameters.coated && !hasLayeredFeatures()) setClearCoatIorMap(constantImage({1.4f}), bottomLeft, nullptr);

    for (const std::wstring& path : entry.textures) loadTexture(path, parameters);

    // Only after all textures are read is it known whether the package brings a normal map of its
    // own, which is preferred to a derived one.
    if (hasHeightMap() && !hasNormalMap()) computeNormalMapFromHeight(bottomLeft, nullptr);
    // A fixed orange fills in when neither the fit nor a texture gave a diffuse colour. It is
    // written as 8-bit sRGB values and decoded like a texture.
    if (!hasDiffuseColorMap())
        setDiffuseColorMap(decodedSrgb(constantImage({242.0f / 255.0f, 139.0f / 255.0f, 32.0f / 255.0f})), target,
                           bottomLeft, nullptr);
    // Estimates a grey specular colour from the diffuse one, so the diffuse map, real or fallback,
    // must already be set. At a roughness of 1 or more no estimate is made.
    if (!hasSpecularColorMap() && parameters.roughness < 1.0f) {
        axf::resource::Texture diffuse;
        const brdf::SvbrdfResourcePtr& resource = svbrdf.parameterResources.at(axf::DiffuseColor);
        const axf::resource::Texture* image =
            resource ? resource->toImage(&diffuse, bottomLeft, 0, true, nullptr, nullptr, nullptr, true) : nullptr;
        const double mean = image != nullptr ? utils::imageMean(*image) : NAN;
        // Without diffuse values to average there is no estimate to make.
        if (!std::isnan(mean)) {
            // What the diffuse part does not reflect is given to the specular part: a mean of 0.3
            // gives a grey of 0.7. Limiting the mean to 0 to 1 first keeps the grey in that range
            // too.
            const float grey = 1.0f - static_cast<float>(std::min(std::max(mean, 0.0), 1.0));
            setSpecularColorMap(constantImage({grey, grey, grey}), target, bottomLeft, nullptr);
        }
    }

    // Comes after the textures because a height map's file name may have replaced the maximum
    // depth.
    writeBackParameters(material, parameters);
    return true;
}

}  // namespace KORVELT::import

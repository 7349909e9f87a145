// The material importer core.
#include "processing/import/material_importer.h"

#include <chrono>
#include <cstdint>

#include <boost/filesystem/operations.hpp>
#include <boost/log/keywords/channel.hpp>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "processing/constants/constants.h"
#include "processing/decode/previews.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/metadata/xml_metadata_definition.h"
#include "processing/utils/application.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"

namespace KORVELT::import {

namespace {

// In importMaterial, kError marks a failure that ends the import and kWarning the metadata stage
// it can go on without.
constexpr int kWarning = 3, kError = 4;

// Definition files come from outside and are read whole into memory before parsing; real ones
// are a few hundred kilobytes.
constexpr std::uintmax_t kMaxDefinitionsFileSize = 16u << 20;

// Counts 100-nanosecond ticks since the epoch of system_clock, 1970-01-01 UTC: 1.5 seconds after
// it gives 15,000,000.
std::int64_t ticksNow() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A definitions file is read only when it is a regular file of a bounded size.
bool readableDefinitionsFile(const boost::filesystem::path& path) {
    // The error_code overloads report a missing or unreadable path as false instead of throwing.
    // The size is compared only after the error test, because file_size returns no usable size on
    // failure. The limit is inclusive: 16,777,216 bytes still pass.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error) || error) return false;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    return !error && size <= kMaxDefinitionsFileSize;
}

}  // namespace

// Escaping here lets linkName serve directly as the node name in the file; importMaterial
// unescapes it again for its log texts.
MaterialImporter::MaterialImporter(const std::wstring& materialName)
    : linkName(axf::escapeNodeName(materialName.empty() ? std::wstring(L"NO NAME") : materialName)),
      m_logger(boost::log::keywords::channel = utils::LogChannel()) {
    utils::loggingCore();
}

MaterialImporter::~MaterialImporter() = default;

std::optional<std::pair<std::int32_t, std::int32_t>> MaterialImporter::getSizeHint() const { return std::nullopt; }

std::vector<std::shared_ptr<const ov::measurement::Measurement>> MaterialImporter::getUsedMeasurements() const {
    return {};
}

// importMaterial asks for this twice, once to end the import range and once to start the preview
// range, so an override must return the same value both times, between 0 and 1.
double MaterialImporter::previewProgressFraction() const { return 0.05; }

std::wstring MaterialImporter::metaDataDefinitionsFileName() const { return L"OrvaneMetaDataDefinitions.xml"; }

// The name is stored as given, so the caller passes it already escaped. The address test skips the
// copy when the argument is this importer's own getLinkName().
void MaterialImporter::setLinkName(const std::string& name) {
    if (&name != &linkName) linkName = name;
}

void MaterialImporter::log(int severity, const std::wstring& text) const {
    BOOST_LOG_SEV(m_logger, utils::logSeverity(severity)) << text;
}

// Up to the point where an existing material is set aside, errors return directly, since nothing
// has been replaced yet. After that, every failing stage has to leave through `fail`, which undoes
// the work on the material node.
bool MaterialImporter::importMaterial(axf::AxFFile& file, bool overwrite, bool preview, MaterialSourceFilter* filter,
                                      utils::ProgressListener* progress) {
    // Passing true creates the groups that do not exist yet, so the later stages can rely on all
    // three.
    if (file.getMaterialsNode(true) == nullptr || file.getColorSpecsNode(true) == nullptr ||
        file.getDeviceSpecsNode(true) == nullptr) {
        log(kError, L"Creation of default nodes failed");
        return false;
    }
    const std::wstring name = axf::unescapeNodeName(linkName);
    // A failed import leaves the file as it found it: a material it replaces is set aside under
    // a name no escaped material name takes, and is removed only once the new one is imported.
    std::string setAside;
    if (axf::AxFMaterialCollectionNode* materials = file.getMaterialsNode(false);
        materials != nullptr && materials->hasChild(linkName)) {
        if (!overwrite) {
            log(kError, L"Material " + name + L" exists already in axf file");
            return false;
        }
        setAside = axf::makeUniqueNameAmong(linkName + ".replaced", materials->getChildNames("", false), ".");
        if (materials->moveChild(linkName, materials, setAside, false, false) == nullptr) {
            setAside.clear();
            materials->removeChild(linkName);
        }
    }
    axf::AxFMaterialCollectionNode* materials = file.getMaterialsNode(true);
    // The new node has to go first: the old material can move back only once its name is free. An
    // empty setAside means there is nothing to move back.
    const auto fail = [&] {
        if (materials != nullptr) {
            materials->removeChild(linkName);
            if (!setAside.empty()) (void)materials->moveChild(setAside, materials, linkName, false, false);
        }
        return false;
    };
    auto* material = materials != nullptr ? materials->createChild<axf::AxFMaterialNode>(linkName, false) : nullptr;
    if (material == nullptr) {
        log(kError, L"Creation of material " + name + L" in axf file failed");
        return fail();
    }

    try {
        if (!importMetaData(material)) log(kWarning, L"No medadata imported");

        // With the default share of 0.05 and previews on, the import covers 0 to 0.95 of the
        // caller's range: resources run from 0.0475 to 0.665 and the representation from there to
        // 0.95. Without previews p is 0 and the import takes the whole range.
        const double p = preview ? previewProgressFraction() : 0.0;
        // The order of declaration matters: the last two proxies point to `import`, and reverse
        // destruction removes them before it. Without a listener all three stay null, and the
        // stages receive null.
        std::unique_ptr<utils::SubProgressListenerProxy> import, resources, representation;
        if (progress != nullptr) {
            import = std::make_unique<utils::SubProgressListenerProxy>(progress, 0.0, 1.0 - p, L"", L"");
            resources = std::make_unique<utils::SubProgressListenerProxy>(import.get(), 0.05, 0.7, L"", L"");
            representation = std::make_unique<utils::SubProgressListenerProxy>(import.get(), 0.7, 1.0, L"", L"");
        }
        if (!collectResources(material, filter, resources.get())) {
            log(kError, L"Collection of resources failed");
            return fail();
        }
        if (!importRepresentation(material, filter, representation.get())) {
            log(kError, L"Import of representation failed");
            return fail();
        }
    } catch (...) {
        // An exception from a derived stage needs the same rollback as a false result before it
        // passes to the caller.
        fail();
        throw;
    }
    // From here on the new material stands. The previews run outside the try block, so an
    // exception from them reaches the caller without bringing the old material back.
    if (!setAside.empty()) materials->removeChild(setAside);

    if (preview) {
        const double p = previewProgressFraction();
        std::unique_ptr<utils::SubProgressListenerProxy> previews;
        if (progress != nullptr)
            previews = std::make_unique<utils::SubProgressListenerProxy>(progress, 1.0 - p, 1.0, L"", L"");
        // A material without previews is still imported.
        (void)decode::computeMaterialPreviews(decode::PreviewImageParameters(), material,
                                              constants::previewCreatorStamp(), previews.get());
    }
    return true;
}

bool MaterialImporter::importMetaData(axf::AxFMaterialNode* material) {
    const std::vector<boost::filesystem::path> folders = {"Data/AxF/Definitions", "Data/AxF",
                                                          "Quarvel/Data/AxF/Definitions"};
    const std::wstring fileName = metaDataDefinitionsFileName();
    const boost::filesystem::path path = utils::resolveFilePath(folders, utils::toPath(fileName));
    if (path.empty()) {
        log(kError, L"Metadata definitions file " + fileName + L" could not be found");
        return false;
    }

    // Declared before the handler, which holds a pointer to it, so that it is destroyed after the
    // handler.
    AxFXmlMetaDataDefinition definition;
    definition.identifiersToSkip.push_back(L"VelkApproval");
    // The file test comes first, so openFile never gets a file over the size limit.
    if (!readableDefinitionsFile(path) || !definition.openFile(utils::pathToWString(path))) {
        log(kError, L"Metadata definitions file " + utils::pathToWString(path) + L" could not be read");
        return false;
    }

    MetaDataImportHandler handler(&definition);
    if (handler.getRootEntry() == nullptr) {
        log(kError, L"Initial creation of metadata failed");
        return false;
    }
    using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;
    // An empty property name means the definition has no entry for the key; the value is then left
    // out and the import goes on.
    if (const std::wstring property = handler.propertyNameOfKey(metaDataKey(Key::EncoderVersion)); !property.empty())
        handler.setValue(property, Libraries::Basics::applicationVersion());
    if (const std::wstring property = handler.propertyNameOfKey(metaDataKey(Key::CreationTimeStamp)); !property.empty())
        handler.setTime(property, ticksNow());
    // An imported material never carries an approval.
    if (const std::wstring property = handler.propertyNameOfKey(metaDataKey(Key::Approved)); !property.empty())
        handler.setValue(property, std::optional<MetaDataValue>());

    (void)fillMetaData(handler.getRootEntry(), handler);
    // Runs after the fixed values and those of the derived importer are set, so that dependencies
    // are worked out from the complete document, and before it is written.
    handler.applyDependencies();

    // The node is requested only once the document is complete, so the earlier returns leave the
    // material without a metadata node from this call.
    axf::AxFBaseNode* node = material != nullptr ? material->getMetaDataNode(true) : nullptr;
    if (node == nullptr) {
        log(kError, L"Cannot create metadata collection in AxF");
        return false;
    }
    return handler.writeToNode(node);
}

}  // namespace KORVELT::import

/*
 * Turns a directory into an importable material package. A scan sorts the directory's files by
 * name into the lists of a package entry; validation then limits how those files may be combined,
 * checks the XML description and gathers the child materials it names from subfolders. The data
 * source scans and validates once to decide whether to offer the directory, and the material
 * source does both again when its importer is created, so the importer works on the folder as it
 * is then. A table from material codes to group names is built once per data source and shared
 * with its sources and importers.
 */
#include "processing/import/customer_package.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <boost/log/sources/record_ostream.hpp>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/material_node.h"
#include "processing/import/customer_xml.h"
#include "processing/import/folder_paths.h"
#include "processing/import/metadata_import_handler.h"

namespace KORVELT::import {

namespace fs = std::filesystem;

namespace {

// The first whole-name match decides a file's kind; ASCII case is ignored.
const std::vector<std::pair<std::wregex, int>>& fileKinds() {
    // Built on the first call and kept, since compiling the expressions for every file would be
    // costly.
    static const std::vector<std::pair<std::wregex, int>> kinds = [] {
        std::vector<std::pair<std::wregex, int>> k;
        // The position in this list is the kind, and scan uses it as an index into its messages
        // and its lists. All three must keep the same order and length.
        const wchar_t* patterns[] = {L".*xml", L".*_(dif|d|h|height|n|s|a|ccn)\\.tif", L".*cxf", L".*btf", L".*cpa",
                                     L".*axf"};
        for (int i = 0; i < 6; ++i) {
            std::wregex expression;
            // The locale must be set before the pattern: imbue discards an expression already
            // assigned. The classic locale keeps the case folding independent of the global one.
            expression.imbue(std::locale::classic());
            expression.assign(patterns[i], std::regex::ECMAScript | std::regex::icase);
            k.emplace_back(std::move(expression), i);
        }
        return k;
    }();
    return kinds;
}

}  // namespace

void VelkPackageEntry::clear() { *this = VelkPackageEntry(); }

// The XML description does not count as a resource: a package with nothing else can pass only
// through its children.
bool VelkPackageEntry::hasResources() const {
    return !textures.empty() || !axfFiles.empty() || !btfFiles.empty() || !cpaFiles.empty() || !cxfFiles.empty();
}

// Refills the entry from the files directly inside the directory. The arguments must not refer to
// the entry's own fields, because clear empties those before they are copied. The importer is
// needed only for its log.
void VelkPackageEntry::scan(const std::wstring& directory_, const std::string& name_,
                            const VelkMaterialImporter& importer) {
    clear();
    directory = directory_;
    name = name_;
    static const wchar_t* const found[] = {L"XML found: ", L"Texture found: ", L"CxF found: ",
                                           L"BTF found: ", L"CPA found: ",     L"AxF found: "};
    // The slot for kind 0 is null because a package has one XML path rather than a list; the
    // branch for that kind must therefore stay ahead of the push_back.
    std::vector<std::wstring>* lists[] = {nullptr, &textures, &cxfFiles, &btfFiles, &cpaFiles, &axfFiles};
    for (const fs::directory_entry& entry : listFolderByName(nativePath(directory))) {
        if (entry.is_directory()) continue;
        const std::wstring file = widePath(entry.path().filename());
        for (const auto& [expression, kind] : fileKinds()) {
            // The whole name has to match: "Oak_d.tif" is taken as a texture, while "Oak_d.tiff"
            // gets no kind and is passed over without a message.
            if (!std::regex_match(file, expression)) continue;
            if (kind == 0) {
                // The first XML file in listing order is kept; later ones are neither stored nor
                // logged.
                if (xmlFile.empty()) {
                    xmlFile = widePath(entry.path());
                    importer.log(severity::info, found[kind] + quotedPath(file));
                }
            } else {
                lists[kind]->push_back(widePath(entry.path()));
                importer.log(severity::info, found[kind] + quotedPath(file));
            }
            // Ends the search at the first match, so a file lands in one list at most.
            break;
        }
    }
}

namespace {

// Rule 4: one material with one SVBRDF representation. Empty when the file passes.
std::optional<std::wstring> axfFileProblem(const std::wstring& path) {
    axf::AxFFile file(path, false, true, true);
    // The store reports a file it cannot open by leaving it closed; that is no package either.
    if (!file.isOpen()) return L"Cannot open *.axf file " + quotedPath(path);
    // A file without a materials node passes; the checks below concern only what such a node
    // holds.
    axf::AxFMaterialCollectionNode* materials = file.findMaterialsNode();
    if (materials == nullptr) return std::nullopt;
    if (materials->getChildCount() > 1) return L"Multiple materials per *.axf file not supported";
    axf::AxFMaterialNode* material = file.getMaterialByIndex(0, true);
    if (material == nullptr || material->findRepresentationsNode() == nullptr ||
        material->getRepresentationCount() == 0)
        return L"No representations found";
    if (material->getRepresentationCount() > 1) return L"Multiple representations per *.axf file not supported";
    if (!(material->getRepresentationClass(0) == axf::ERepresentationClassBase::SVBRDF))
        return L"Only Svbrdf representations supported";
    return std::nullopt;
}

}  // namespace

// Decides whether a scanned entry can be imported. On the way it fills in tile sizes from the XML
// files and appends the accepted children to the vector, which is not emptied first. Broken
// combination rules stop it at once, while a missing child is only logged and counts in the final
// decision.
bool validatePackage(const VelkMaterialImporter& importer, VelkPackageEntry& entry,
                     std::vector<VelkPackageEntry>& children) {
    const auto refuse = [&](const std::wstring& text) {
        importer.log(severity::error, text);
        return false;
    };
    // The AxF, BTF and CPA files together may number at most one. With one BTF and one CPA the sum
    // is 2, which exceeds the single BTF, so the package is refused.
    const std::size_t measurements = entry.axfFiles.size() + entry.btfFiles.size() + entry.cpaFiles.size();
    if (entry.cxfFiles.size() > 1) return refuse(L"More than a single *.cxf file per directory is not supported");
    if (!entry.btfFiles.empty()) {
        if (entry.btfFiles.size() > 1) return refuse(L"Multiple *.btf files per directory not supported");
        if (measurements > entry.btfFiles.size())
            return refuse(L"Multiple measurement files (*.btf, *.cpa, *.axf) not supported");
    }
    if (!entry.cpaFiles.empty()) {
        if (entry.cpaFiles.size() > 1) return refuse(L"Multiple *.cpa files per directory not supported");
        if (measurements > entry.cpaFiles.size())
            return refuse(L"Multiple measurement files (*.btf, *.cpa, *.axf) not supported");
    }
    // No comparison with the sum is needed here: an AxF beside a BTF or CPA file has already been
    // refused by the branches above.
    if (!entry.axfFiles.empty()) {
        if (entry.axfFiles.size() > 1) return refuse(L"Multiple *.axf files per directory not supported");
        if (!entry.xmlFile.empty()) return refuse(L"Having both *.axf *.xml files not supported");
        if (const std::optional<std::wstring> problem = axfFileProblem(entry.axfFiles.front())) return refuse(*problem);
    }

    bool childrenComplete = false;
    if (!entry.xmlFile.empty()) {
        std::vector<std::wstring> names;
        if (!checkXMLFile(importer, entry.xmlFile, &entry.tileSize, &names, nullptr, nullptr))
            return refuse(L"Found XML file not valid for import!");
        if (!names.empty()) {
            for (const fs::directory_entry& sub : listFolderByName(nativePath(entry.directory))) {
                if (!sub.is_directory()) continue;
                // Folder names are compared with the names from the XML exactly, including case,
                // and before escaping; the child entry itself gets the escaped form that
                // collectResources looks for.
                const std::wstring stem = widePath(sub.path().filename());
                const auto named = std::find(names.begin(), names.end(), stem);
                if (named == names.end()) continue;
                VelkPackageEntry child;
                child.scan(widePath(sub.path()), axf::escapeNodeName(stem), importer);
                // A child without an XML file must bring resources. One with an XML file is judged
                // by that file alone, and no names of further children are asked for, so nesting
                // ends at this level.
                const bool acceptable = child.xmlFile.empty()
                                            ? child.hasResources()
                                            : checkXMLFile(importer, child.xmlFile, &child.tileSize, nullptr, nullptr,
                                                           nullptr);
                // A rejected child keeps its name in the list and is therefore reported as not
                // found below.
                if (!acceptable) continue;
                importer.log(severity::info, L"Found child material " + stem);
                children.push_back(std::move(child));
                // Names still in the list after the loop are the missing ones. If the XML names A
                // and B and only A is accepted, B is logged and the children are incomplete.
                names.erase(named);
            }
            for (const std::wstring& missing : names) importer.log(severity::error, L"Child material " + missing + L" not found");
            childrenComplete = names.empty();
        }
    }
    const bool resources = entry.hasResources();
    if (!resources) importer.log(severity::warning, L"No resources found for " + toWString(entry.name));
    // Resources of its own are enough even when children are missing. Without them, every child
    // the XML names must have been found.
    return resources || childrenComplete;
}

// --- the importer, the source and the front end ------------------------------------------------

VelkMaterialImporter::VelkMaterialImporter(const std::wstring& materialName,
                                           std::shared_ptr<const MaterialCodeTable> materialCodes_)
    : SvbrdfImporter(materialName), materialCodes(std::move(materialCodes_)) {}

VelkMaterialSource::VelkMaterialSource(std::wstring name, std::wstring path_,
                                       std::shared_ptr<const MaterialCodeTable> materialCodes_)
    : MaterialSource(std::move(name)), path(std::move(path_)), materialCodes(std::move(materialCodes_)) {}

// Scans the folder anew, because the importer used in getMaterialSources lived only for the check.
// The package gets the importer's link name, which collectResources later compares with the
// material's node name. Null means the folder does not pass validation.
std::shared_ptr<MaterialImporter> VelkMaterialSource::createImporter(MaterialSourceFilter*) {
    auto importer = std::make_shared<VelkMaterialImporter>(getName(), materialCodes);
    importer->package.scan(path, importer->getLinkName(), *importer);
    if (validatePackage(*importer, importer->package, importer->children)) return importer;
    importer->package.clear();
    return nullptr;
}

VELK_DataSource::VELK_DataSource() : materialCodes(std::make_shared<const MaterialCodeTable>(buildMaterialCodeTable())) {}

// Yields one source or none, as a directory is one package. The item count is written only when a
// source is found; otherwise the caller's value stays untouched.
std::vector<std::shared_ptr<MaterialSource>> VELK_DataSource::getMaterialSources(const std::wstring& path,
                                                                                 MaterialSourceFilter*, void*,
                                                                                 std::size_t* itemCount) {
    std::vector<std::shared_ptr<MaterialSource>> sources;
    const fs::path absolute = fs::absolute(nativePath(path));
    std::error_code error;
    if (!fs::is_directory(absolute, error)) {
        BOOST_LOG_SEV(logger(), utils::logSeverity(severity::error))
            << L"Path " << quotedPath(widePath(absolute)) << L" is not a valid directory";
        return sources;
    }
    // A path that ends in a separator has an empty file name, so the name comes from its parent
    // path: "/data/Oak/" and "/data/Oak" both give "Oak".
    const std::wstring stem = widePath(absolute.filename().empty() ? absolute.parent_path().filename()
                                                                 : absolute.filename());
    {
        // This importer serves only for the scan, the check and their log entries, and is
        // destroyed at the end of the block.
        VelkMaterialImporter importer(stem, materialCodes);
        importer.package.scan(path, importer.getLinkName(), importer);
        if (validatePackage(importer, importer.package, importer.children)) {
            sources.push_back(std::make_shared<VelkMaterialSource>(stem, path, materialCodes));
            if (itemCount != nullptr) *itemCount = 1;
        }
    }
    return sources;
}

// Flattens the groups into lines of text and parses those lines into the table. Codes are
// separated by spaces, so a code can contain neither a space nor a semicolon.
MaterialCodeTable buildMaterialCodeTable() {
    struct Group {
        const wchar_t* group;
        const wchar_t* codes;
    };
    static const Group groups[] = {
        {L"Alcantara", L"BVD BVZ"},
        {L"Alu", L"AL- ALD VCR"},
        {L"Binding", L"BBD BBK"},
        {L"Carpet", L"TDD TDF TDJ TDU TDV TFA TFB TFC TFD TFH TFV TTF TTV W--"},
        {L"Chrome", L"CR- EZP SNP"},
        {L"Cloth", L"FVB FVV TPA TPB TPD TPG TPH TPJ TPM TPZ"},
        {L"Designmuster", L"DES"},
        {L"Film", L"FDN FGH FGM FGZ FKP FSB FSH FSL FSW HPA PCA"},
        {L"Flag", L"TBT"},
        {L"Keder", L"BKE KKB TBE"},
        {L"Lacquer", L"L--"},
        {L"Leather", L"FGU YBS YCA YCK YCR YCU YDA YDK YDR YDU YEA YEB YEC YEJ YFF YGJ YMT YNS YSA YSC YSF YSH"},
        {L"Leatherette", L"BAH BAU BAV BBU BCH BCW BDU BDV BFE BKC BKH BKN BKP BKX BKZ BLX BME BMF BMH BMT BMV BMX "
                         L"BPE BPF BPH BPR BSK BSN BSU BSV BSX BVH FAM FAT FAU FAV FCX FDG FGV FGX"},
        {L"Net", L"GKA GKB N--"},
        {L"Plastic", L"FDY FGN FGT FKL K-- K08 K09 K11 K1Z K24 K25 K29 K2G K2K K30 K31 K32 K36 K3A K3D K3R K40 K41 "
                     L"K43 K45 K47 K4L K4T K50 K55 K56 K57 K63 K64 K69 K77 K85 K8A K97 K98 K9A KGH KHH KHP KHU KHV "
                     L"KHX KHY KJK KJT KJV KU- L09 L29 L2G L2K L30 L31 L36 L3A L43 L4L L4T L64 L9A PMM R-- RAL"},
        {L"Rubber", L"FWT GU- VLZ"},
        {L"Seatbelt", L"TBG TBS TGB TGY"},
        {L"Thread", L"TBK TGA TGE TGK TGM TGN TGP TGS TGX"},
        {L"Wood", L"HLK"},
    };
    // The table's text form: "code;group" lines.
    std::wstring text;
    for (const Group& g : groups) {
        std::wistringstream codes(g.codes);
        std::wstring code;
        while (codes >> code) text += code + L";" + g.group + L"\n";
    }

    MaterialCodeTable table;
    std::wistringstream lines(text);
    std::wstring line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::vector<std::wstring> fields;
        std::wistringstream split(line);
        std::wstring field;
        while (std::getline(split, field, L';')) fields.push_back(field);
        // Reading fields with getline yields no empty field after a final semicolon, so "AL-;Alu;"
        // would also count as two fields. The test of the last character rejects such a line.
        if (fields.size() != 2 || line.back() == L';') continue;
        table[fields[0]] = fields[1];
        // A code with dashes is also entered with underscores in their place: "L--" and "L__" both
        // lead to "Lacquer", and "KU-" can be found as "KU_".
        if (fields[0].find(L'-') != std::wstring::npos) {
            std::wstring underscored = fields[0];
            std::replace(underscored.begin(), underscored.end(), L'-', L'_');
            table[underscored] = fields[1];
        }
    }
    return table;
}

}  // namespace KORVELT::import

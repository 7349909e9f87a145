/*
 * Carries one car-paint file from front end to source to importer, where the legacy decoder does
 * both the reading and the conversion. The importer's `cpa` member links the two steps:
 * collectResources fills it and importRepresentation writes it out, so the first has to run before
 * the second. A file that cannot be opened, loaded or converted gives false after an error line.
 */
#include "processing/import/cpa_importer.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <system_error>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "libs/base/string_conversion.h"
#include "processing/import/folder_paths.h"
#include "processing/import/single_file_sources.h"
#include "processing/legacy/cpa_decoder.h"

namespace KORVELT::import {

namespace {

constexpr int kCpaInfo = 2, kCpaWarning = 3, kCpaError = 4;

}  // namespace

std::vector<std::shared_ptr<MaterialSource>> CPAImporter::getMaterialSources(const std::wstring& path,
                                                                             MaterialSourceFilter*, void*,
                                                                             std::size_t* itemCount) {
    return singleFileSources<CPAMaterialSource>(path, logger(), itemCount);
}

CPAMaterialSource::CPAMaterialSource(std::wstring name, std::wstring path_)
    : MaterialSource(std::move(name)), path(std::move(path_)) {}

std::shared_ptr<MaterialImporter> CPAMaterialSource::createImporter(MaterialSourceFilter*) {
    return std::make_shared<CPAMaterialImporter>(getName(), path);
}

CPAMaterialImporter::CPAMaterialImporter(const std::wstring& materialName, std::wstring path_)
    : MaterialImporter(materialName), path(std::move(path_)) {}

CPAMaterialImporter::~CPAMaterialImporter() = default;

bool CPAMaterialImporter::fillMetaData(axf::AxFDocEntry*, MetaDataImportCallback&) {
    log(kCpaWarning, L"Migration of *.cpa metadata into Orvane AxF metadata definition not implemented yet");
    // True all the same, so the absent migration counts as a warning and not as a failed step.
    return true;
}

bool CPAMaterialImporter::collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) {
    // Each call starts from a new decoder, so nothing of an earlier load can mix with this one.
    cpa = std::make_shared<legacy::btfdecode::cpa>();
    // A directory opens as a stream on Linux; only a regular file is a car-paint file.
    std::error_code error;
    const std::filesystem::path native = nativePath(path);
    std::ifstream in;
    // With `error` passed, a failed status query gives false and does not throw; the stream then
    // stays closed and the test below reports it like any file that does not open.
    if (std::filesystem::is_regular_file(native, error)) in.open(native, std::ios::binary);
    if (!in.is_open()) {
        log(kCpaError, L"Cannot open file " + path);
        return false;
    }
    in.imbue(std::locale::classic());
    cpa->read(in, path, 0, nullptr, false);
    // The colour table decides whether the load succeeded: an empty one counts as a failure.
    if (cpa->data.brdf.colors.empty()) {
        log(kCpaError, L"Loading the CPA file failed: " + path);
        return false;
    }
    log(kCpaInfo, L"Loaded CPA file " + path);
    return true;
}

bool CPAMaterialImporter::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter*,
                                               utils::ProgressListener*) {
    if (cpa == nullptr || material == nullptr) return false;
    try {
        (void)legacy::btfdecode::cpa::writeToAxF(*material->getFile(), cpa->data, material->getName(), true, nullptr);
    } catch (const std::runtime_error& e) {
        // Only a std::runtime_error gets its text into the log; other exceptions end in the
        // catch-all below.
        log(kCpaError, L"Caught exception " + ov::from_utf8(e.what()) + L" during CPA conversion");
        return false;
    } catch (...) {
        log(kCpaError, L"Caught unknown exception during CPA conversion");
        return false;
    }
    log(kCpaInfo, L"Import finished.");
    return true;
}

}  // namespace KORVELT::import

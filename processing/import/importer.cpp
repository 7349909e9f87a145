#include "processing/import/importer.h"

#include <array>
#include <stdexcept>

#include <boost/log/keywords/channel.hpp>

namespace KORVELT::import {

Importer::Importer() : m_logger(boost::log::keywords::channel = utils::LogChannel(L"import")) {
    utils::loggingCore();
}

Importer::~Importer() = default;

namespace {

// One row per importer, in the order they register; each importer adds its row here when it
// joins the library.
constexpr std::array<ImporterRegistration, 0> kImporters{};

}  // namespace

ImporterRegistry::ImporterRegistry() : ImporterRegistry(kImporters) {}

ImporterRegistry::ImporterRegistry(std::span<const ImporterRegistration> registrations) {
    for (const ImporterRegistration& registration : registrations)
        if (!registerImporter(registration.name, registration.factory))
            throw std::invalid_argument("name already registered");
}

bool ImporterRegistry::registerImporter(const std::string& name, ImporterFactory factory) {
    return m_importers.emplace(name, factory).second;
}

namespace {

// Filled by the static initialiser of this unit; the library is an object library, so this
// unit is part of every program that links it and the registry is full before main.
const ImporterRegistry gImporterRegistry;

}  // namespace

const ImporterRegistry& importerRegistry() { return gImporterRegistry; }

}  // namespace KORVELT::import

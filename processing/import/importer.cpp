/*
 * Sets up the logger of each importer and fills the registry, where the constructor turns a
 * refused registration into an exception.
 */
#include "processing/import/importer.h"

#include <stdexcept>

#include <boost/log/keywords/channel.hpp>

namespace KORVELT::import {

Importer::Importer() : m_logger(boost::log::keywords::channel = utils::LogChannel(L"import")) {
    utils::loggingCore();
}

Importer::~Importer() = default;

ImporterRegistry::ImporterRegistry(std::span<const ImporterRegistration> registrations) {
    for (const ImporterRegistration& registration : registrations)
        if (!registerImporter(registration.name, registration.factory))
            throw std::invalid_argument("name already registered");
}

bool ImporterRegistry::registerImporter(const std::string& name, ImporterFactory factory) {
    // emplace inserts only when the key is absent, so the first factory under a name stays.
    return m_importers.emplace(name, factory).second;
}

}  // namespace KORVELT::import

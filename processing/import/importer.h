// The front ends of the appearance inputs. An importer lists the materials it finds at a path
// as material sources; the registry maps each importer's registry name to a factory and is
// filled once, before main, by the static initialiser of the registry library (importer_registry.cpp),
// which lies above the importers it names.
//
// Nothing in this system looks a name up: the import steps build material sources and material
// importers directly. The registry exists for programs that embed the library.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "processing/utils/logging.h"

namespace KORVELT::import {

class MaterialSource;

// Which kinds of material source a caller wants; asked by the spectro importers with a
// source-kind name.
class MaterialSourceFilter {
public:
    virtual ~MaterialSourceFilter() = default;
    virtual bool accepts(const std::string& sourceKind) const = 0;
};

class Importer {
public:
    // Every importer logs on the channel "import", a value outside the channel enumerators.
    Importer();
    virtual ~Importer();

    // The registry name.
    virtual std::wstring getName() const = 0;
    // The material sources at `path`, in the order found. `filter` may be null; `reserved` is
    // read by no importer; `itemCount`, when not null, receives the number of input items
    // examined. Failures are logged, and the sources that could be built are returned.
    virtual std::vector<std::shared_ptr<MaterialSource>> getMaterialSources(const std::wstring& path,
                                                                            MaterialSourceFilter* filter,
                                                                            void* reserved,
                                                                            std::size_t* itemCount) = 0;
    // Whether the input path names a folder rather than a file.
    virtual bool hasFolderInput() const { return false; }
    virtual bool secondCapability() const { return true; }
    // Without a dot; empty when the importer reads no single kind of file.
    virtual std::wstring getDefaultExtension() const { return {}; }

protected:
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Thread-safe: the logger serialises its records.
    utils::GlobalLogger& logger() const { return m_logger; }

private:
    mutable utils::GlobalLogger m_logger;
};

// Makes one new importer of a fixed class; the caller owns it.
using ImporterFactory = Importer* (*)();

struct ImporterRegistration {
    const char* name;
    ImporterFactory factory;
};

class ImporterRegistry {
public:
    using Map = std::map<std::string, ImporterFactory>;

    // The importers of this system, in registration order; defined with the process-wide
    // registry, in the library above them.
    ImporterRegistry();
    // Registers the rows in order; a name already present throws std::invalid_argument
    // "name already registered".
    explicit ImporterRegistry(std::span<const ImporterRegistration> registrations);

    // False, leaving the existing entry as it is, when the name is present already.
    bool registerImporter(const std::string& name, ImporterFactory factory);

    // Keys in byte order (on a common prefix the shorter first).
    const Map& getImporters() const { return m_importers; }

private:
    Map m_importers;
};

// The process-wide registry, filled before main and not changed afterwards; programs that use it
// link processing-import-registry.
const ImporterRegistry& importerRegistry();

}  // namespace KORVELT::import

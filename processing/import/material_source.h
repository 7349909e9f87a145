// One material found in an input: its name, the settings that parameterise its import (the
// source is its own settings store) and the knowledge of which material importer writes it.
#pragma once

#include <memory>
#include <string>

#include "processing/import/importer_settings.h"

namespace KORVELT::import {

class MaterialImporter;
class MaterialSourceFilter;

class MaterialSource : public ImporterSettings {
public:
    explicit MaterialSource(std::wstring name) : m_name(std::move(name)) {}
    // Virtual so that a source may also be deleted through this base.
    virtual ~MaterialSource();

    // Whether this source can be imported with those settings.
    virtual bool acceptsSettings(const ImporterSettings& settings) const = 0;
    // The importer of this material; null when the source declines. `filter` may be null.
    virtual std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) = 0;

    const std::wstring& getName() const { return m_name; }

protected:
    MaterialSource(const MaterialSource&) = default;
    MaterialSource& operator=(const MaterialSource&) = default;

    std::wstring m_name;
};

}  // namespace KORVELT::import

// The permissive, older reader of metadata definition files: it fills a definitions document
// whose entries sit at the definitions' AxF node paths, keeps tables by identifier and the
// dependencies between values, and applies those to a filled-in document. The importers use it
// to prefill material metadata; the device XML import reads its built-in definitions with it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include "axf/document_value.h"
#include "libs/base/utf16_units.h"

namespace axf {
class AxFDocument;
class AxFDocEntry;
}  // namespace axf

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace KORVELT {

class AxFXmlMetaDataDefinition {
public:
    template <class T>
    using WMap = std::map<std::wstring, T, ov::Utf16Less>;

    struct SourceValueProperties {
        std::wstring sourceValue;
        std::vector<std::pair<std::wstring, axf::AxFDocValue>> dependentValues;
    };
    struct Dependency {
        std::wstring sourceId;
        WMap<std::shared_ptr<SourceValueProperties>> sourceValues;
    };

    AxFXmlMetaDataDefinition();
    ~AxFXmlMetaDataDefinition();

    // Reads the whole file and parses it; false (with an error line) when it cannot be opened
    // or is no definition file.
    bool openFile(const std::wstring& path);
    bool parse(const std::string& text);

    // Walks `entry` and its children, applying the dependent values of every source whose
    // current "XML2AXF.text" matches a source value. Targets in `targetsToKeep` change only
    // while empty; sources in `sourcesToIgnore` apply nothing.
    void applyDependencies(axf::AxFDocEntry* entry, const std::vector<std::wstring>& sourcesToIgnore,
                           const std::vector<std::wstring>& targetsToKeep);

    std::wstring getPropertyName(const std::wstring& id) const;
    std::wstring getDedicatedPropertyId(const std::wstring& elementName) const;
    axf::AxFDocEntry* getEntry(const std::wstring& id) const;

    std::wstring identifier;
    std::wstring displayName;
    std::wstring version;
    std::wstring xmlEncoding;
    std::wstring xmlNode;
    std::string axfNode;
    boost::shared_ptr<axf::AxFDocument> document;
    WMap<std::shared_ptr<Dependency>> dependencies;
    WMap<std::wstring> dedicatedProperties;
    WMap<axf::AxFDocEntry*> entries;
    WMap<std::wstring> propertyNames;
    std::vector<std::wstring> identifiersToSkip;
    std::string nodeType;

private:
    bool readRoot(const xercesc::DOMElement* root);
    void readDefinitions(const xercesc::DOMElement* element, const std::vector<std::string>& inheritedPath);
    void readDependencies(const xercesc::DOMElement* element);
    void readDedicatedProperties(const xercesc::DOMElement* element);
};

}  // namespace KORVELT

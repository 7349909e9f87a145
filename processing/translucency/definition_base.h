// The base of every definition of the translucency estimation that is described in XML
// (translucent material, sample geometry, backings): one identifying text and the two XML
// operations.
#pragma once

#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace KORVELT {

// The definition's identifying text: a sample geometry's "name", a backing's "serial".
class XMLSettingsBase {
public:
    std::wstring name;
};

namespace translucency {

class DefinitionBase : public XMLSettingsBase {
public:
    DefinitionBase() = default;

    // Fills the object from the element; what the element does not mention keeps its value.
    virtual void readXML(const xercesc::DOMElement* element) = 0;
    virtual void writeXML(xercesc::DOMElement* element) const = 0;
    virtual ~DefinitionBase() = default;

protected:
    DefinitionBase(const DefinitionBase&) = default;
    DefinitionBase& operator=(const DefinitionBase&) = default;
};

}  // namespace translucency
}  // namespace KORVELT

// Material descriptions that arrive as XML, mapped onto an AxF property document: every element
// becomes an entry, its text the typed value "XML2AXF.text", its attributes typed values of their
// own names and its comments the entry's description. Converting builds a fresh subtree;
// updating brings an existing one up to date and collects unknown elements below
// "Tag_Marked_Deprecated".
#pragma once

#include <map>
#include <string>
#include <utility>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace axf {
class AxFDocEntry;
}

namespace KORVELT::xml {

// XML tag (Latin-1) -> entry name, whole and case-sensitive.
using XmlTagMap = std::map<std::string, std::string>;

// (entry name by bytes, value by UTF-16 code unit).
struct XmlValueKeyLess {
    bool operator()(const std::pair<std::string, std::wstring>& left,
                    const std::pair<std::string, std::wstring>& right) const;
};
// (entry name, value) -> the value stored instead.
using XmlValueMap = std::map<std::pair<std::string, std::wstring>, std::wstring, XmlValueKeyLess>;

// "XML2AXF.text", the property that holds an element's text.
std::wstring xml2axfTextChannel();

// `nodeType` is the type of the entries made directly below `entry`; deeper ones are
// "com.orvane.MetaData". A null entry does nothing.
void convertXmlToDocument(const xercesc::DOMElement* element, axf::AxFDocEntry* entry, const XmlTagMap& tags,
                          const XmlValueMap& values, const std::string& nodeType);

// Changes only values that differ, adds no attribute the entry lacks, never touches
// "XMLVersion"; elements the entry does not know go below "Tag_Marked_Deprecated" when
// `nodeType` is not empty. A null entry does nothing.
void updateDocumentFromXml(const xercesc::DOMElement* element, axf::AxFDocEntry* entry, const XmlTagMap& tags,
                           const XmlValueMap& values, const std::string& nodeType);

}  // namespace KORVELT::xml

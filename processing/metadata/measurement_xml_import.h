// The first steps of importing the scanner's measurement header into AxF: its built-in
// metadata definitions, the material name it gives and the checked setting of a field.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace axf {
class AxFDocument;
class AxFDocEntry;
}  // namespace axf

namespace KORVELT::xml {

// The definition file compiled into the program, NUL-terminated, byte-order mark first.
const char16_t* builtInMetaDataDefinitions();

// The definitions document read from the built-in text; throws std::runtime_error
// "Loading of Metadatadefinitions failed" when it gives no document with entries.
boost::shared_ptr<axf::AxFDocument> loadBuiltInMetaDataDefinitions();

// The node-name escape of the value of the first "meta"/"entry" named "Name" (any case), or
// empty. Parser errors pass to the caller.
std::string materialNameFromXml(const std::string& xmlText);

// Sets `fieldName` of the group entry `groupName` (a path below `definitionsRoot`) to the text
// `value` unless it holds a different non-empty text; false, with an error line, when the
// group is missing or the texts differ.
bool setMetaDataChecked(axf::AxFDocEntry* definitionsRoot, const std::string& groupName,
                        const std::wstring& fieldName, const std::wstring& value);

}  // namespace KORVELT::xml
